// The grid of the key range and key search dialogs.
#include "editor/ui/frmKeyGrid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include "engine/components/orqTable.h"
#include "host/db/Field.h"
#include "host/ui/Application.h"
#include "host/ui/QtText.h"

namespace ostra {

// The grid starts with one row, the headers, and one column per header. BindTable adds one row per
// key field later.
TKeyGridDialog::TKeyGridDialog(QWidget* Parent, const std::vector<const char*>& Headers, int ColumnWidth)
    : QDialog(Parent) {
    sgRange = new QTableWidget(1, int(Headers.size()), this);
    sgRange->setObjectName("sgRange");
    sgRange->horizontalHeader()->hide();
    sgRange->verticalHeader()->hide();
    sgRange->horizontalHeader()->setDefaultSectionSize(ColumnWidth);
    // Each row is the font height plus 4 pixels, with a floor of 16. Example: a 13-pixel font
    // gives rows of 17 pixels.
    sgRange->verticalHeader()->setDefaultSectionSize(std::max(16, sgRange->fontMetrics().height() + 4));
    sgRange->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgRange->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fixed width is the columns plus the always-shown vertical scroll bar plus both frame
    // edges, so the columns fit without horizontal scrolling. Example: three 100-pixel columns, a
    // 17-pixel bar and a 1-pixel frame give 319.
    sgRange->setFixedWidth(ColumnWidth * int(Headers.size()) + sgRange->verticalScrollBar()->sizeHint().width() +
                           2 * sgRange->frameWidth());
    // The headers go in through SetCellText, which makes every row-0 item read-only and shaded.
    for (int column = 0; column < int(Headers.size()); ++column) SetCellText(0, column, Headers[column]);
}

std::string TKeyGridDialog::CellText(int Row, int Column) const {
    const QTableWidgetItem* item = sgRange->item(Row, Column);
    return item ? FromQString(item->text()) : std::string();
}

void TKeyGridDialog::SetCellText(int Row, int Column, const std::string& Text) {
    QTableWidgetItem* item = sgRange->item(Row, Column);
    // Items are created on first write, and the read-only flags and shading are set only then. A
    // cell's kind is therefore fixed by where it is first written.
    if (!item) {
        item = new QTableWidgetItem;
        // The fixed row and column: headers and key field names, shaded and not editable.
        if (Row == 0 || Column == 0) {
            item->setFlags(Qt::ItemIsEnabled);
            item->setBackground(sgRange->palette().button());
        }
        sgRange->setItem(Row, Column, item);
    }
    item->setText(ToQString(Text));
}

void TKeyGridDialog::ClearCells(bool WithNames) {
    // Row 0 is never touched, so the headers stay. Column 0, the key names, is emptied only when
    // WithNames is set.
    for (int row = 1; row < sgRange->rowCount(); ++row)
        for (int column = WithNames ? 0 : 1; column < sgRange->columnCount(); ++column) SetCellText(row, column, "");
}

void TKeyGridDialog::BindTable(TOrqTable* Table) {
    FTable = Table;
    // A null table gives zero key rows, which leaves only the header row.
    const int count = Table ? Table->IndexFieldCount() : 0;
    // Rows beyond count + 1 are dropped together with their items. New rows have no items until
    // ClearCells writes them.
    sgRange->setRowCount(count + 1);
    ClearCells(true);
    for (int row = 1; row <= count; ++row) SetCellText(row, 0, Table->GetIndexField(row - 1)->FieldName());
}

void TKeyGridDialog::ReadKeys(const std::function<void()>& Read) {
    // Without an open table, Read is not run and LeaveKeyState is not called.
    if (!FTable || !FTable->Active()) return;
    try {
        Read();
    } catch (...) {
        LeaveKeyState();
        throw;
    }
    LeaveKeyState();
}

void TKeyGridDialog::done(int Result) {
    CallHandled([this] {
        // Only a table still in dsSetKey is taken out of it; in any other state, closing leaves
        // the table alone.
        if (FTable && FTable->Active() && FTable->State() == dsSetKey) LeaveKeyState();
    });
    QDialog::done(Result);
}

void TKeyGridDialog::ReadKeyValues(int Column) {
    // Row r shows key field r - 1, in the key order that BindTable laid out.
    for (int row = 1; row < sgRange->rowCount(); ++row)
        SetCellText(row, Column, FTable->GetIndexField(row - 1)->AsString());
}

int TKeyGridDialog::LastFilledRow(int Column) const {
    // Empty cells between filled ones do not stop the search. Example: with rows 1 to 3 holding
    // "A", "" and "C", the result is 3.
    for (int row = sgRange->rowCount() - 1; row >= 1; --row)
        if (!CellText(row, Column).empty()) return row;
    return 0;
}

void TKeyGridDialog::AssignKeyValues(int Column) {
    // Key fields below the last filled row keep their values, and an empty cell above it assigns
    // an empty string. Example: "A", "B", "" assigns fields 0 and 1 only.
    const int last = LastFilledRow(Column);
    for (int row = 1; row <= last; ++row) FTable->GetIndexField(row - 1)->SetAsString(CellText(row, Column));
}

}  // namespace ostra
