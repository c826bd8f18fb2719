// The query window's memo side (see frmSQL.h): the memo widget with the SQL styler and the memo
// operations the window uses. No engine header may be included here.
#include "controls/memo/PyxMemoWidget.h"
#include "controls/memo/pyxmsqls.h"
#include "editor/ui/QueryResultModel.h"
#include "editor/ui/frmSQL.h"
#include "host/ui/FormHelpers.h"

namespace ostra {

void TQueryForm::TStylerDeleter::operator()(TPyxSQLMemoStyler* Styler) const { delete Styler; }

QWidget* TQueryForm::CreateMemo() {
    PyxSQLMemoStyler1.reset(new TPyxSQLMemoStyler(nullptr));
    pmSQL = Named(new TPyxMemoWidget, "pmSQL");
    pmSQL->Memo().SetGutterWidth(20);
    pmSQL->Memo().SetSyntaxStyles(PyxSQLMemoStyler1.get());
    return pmSQL;
}

TQueryForm::~TQueryForm() {
    FModel->SetDataSet(nullptr);
    // The memo is freed with the window's children, after the styler: it lets go of it first.
    pmSQL->Memo().SetSyntaxStyles(nullptr);
}

TStrings& TQueryForm::SqlLines() const { return pmSQL->Memo().Lines(); }

bool TQueryForm::SqlModified() const { return pmSQL->Memo().Modified(); }

void TQueryForm::SetSqlNotModified() { pmSQL->Memo().SetModified(false); }

void TQueryForm::ClearSql() { pmSQL->Memo().Clear(); }

void TQueryForm::LoadSql(const std::string& FileName) { pmSQL->Memo().Lines().LoadFromFile(FileName); }

}  // namespace ostra
