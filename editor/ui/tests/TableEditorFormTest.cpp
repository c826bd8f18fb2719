// The table structure editor driven through its controls as a user does, opened from the
// Database window on real database files: a new table, a restructure that renames, resizes and
// retypes fields, adds and drops fields and indexes (the data checked field by field afterwards),
// the questions, a restructure cancelled through the progress panel, a key cut shorter (what it
// drops said before and counted after), a refused Save followed by the corrected one, Borrow
// Structure through the picker, the controls per mode, and screenshots of a table with several
// indexes and of the restructure's boxes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>

#include "editor/core/TableEditorRules.h"
#include "editor/ui/frmIndexDef.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmTableEditor.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "host/ui/QtUIServices.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Rows of the "orders" table: a restructure copies every one of them, checked field by field.
constexpr int CRows = 50000;
// A field name of 38 characters: longer than the 30 the editor's name column once held.
const std::string CLongName = "a_rather_long_field_name_of_38_chars__";

std::string Code(int I) { return "C" + std::to_string((I * 7919) % 100003); }
int Amount(int I) { return (I * 31) % 1000 - 500; }
double Price(int I) { return I * 0.25; }
bool Flag(int I) { return I % 3 == 0; }
std::string Note(int I) { return I % 100 == 0 ? "note " + std::to_string(I) : std::string(); }
std::string Long(int I) { return "L" + std::to_string(I); }

// "orders": ID (PK), CODE String(20), AMOUNT Integer, PRICE Float, FLAG Boolean, NOTE Memo and
// the long-named String(12); indexes PK, ixCode, ixAmount (descending), ixCodeAmt (CODE
// case-insensitive).
void MakeOrders(const std::string& Path, int Rows) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.CreateDatabase();
    db.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName("orders");
    TFieldDefs& f = table.FieldDefs();
    f.Add("ID", ftInteger, 0, true);
    f.Add("CODE", ftString, 20);
    f.Add("AMOUNT", ftInteger);
    f.Add("PRICE", ftFloat);
    f.Add("FLAG", ftBoolean);
    f.Add("NOTE", ftMemo);
    f.Add(CLongName, ftString, 12);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    table.IndexDefs().Add("ixCode", "CODE", {});
    table.IndexDefs().Add("ixAmount", "AMOUNT", TIndexOptions{ixDescending});
    TIndexDef* both = table.IndexDefs().Add("ixCodeAmt", "CODE;AMOUNT", TIndexOptions{ixCaseInsensitive});
    both->SetCaseInsFields("CODE");
    table.CreateTable();
    table.Open();
    db.StartTransaction();
    for (int i = 1; i <= Rows; ++i) {
        table.Append();
        table.FieldByName("ID")->SetAsInteger(i);
        table.FieldByName("CODE")->SetAsString(Code(i));
        table.FieldByName("AMOUNT")->SetAsInteger(Amount(i));
        table.FieldByName("PRICE")->SetAsFloat(Price(i));
        table.FieldByName("FLAG")->SetAsBoolean(Flag(i));
        if (!Note(i).empty()) table.FieldByName("NOTE")->SetAsString(Note(i));
        table.FieldByName(CLongName)->SetAsString(Long(i));
        table.Post();
    }
    db.Commit();
}

// Adds to Path the table Table of Rows records, keyed by a unique primary key: "ID" (Integer, 0 to
// Rows - 1), or with TextKey "CODE" (String(10), "c0" on); and "NAME" (String(10), "n0" on).
void MakeKeyed(const std::string& Path, const std::string& Table, bool TextKey, int Rows) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName(Table);
    const std::string key = TextKey ? "CODE" : "ID";
    if (TextKey)
        table.FieldDefs().Add(key, ftString, 10);
    else
        table.FieldDefs().Add(key, ftInteger, 0, true);
    table.FieldDefs().Add("NAME", ftString, 10);
    table.IndexDefs().Add("PK", key, TIndexOptions{ixPrimary, ixUnique});
    table.CreateTable();
    table.Open();
    db.StartTransaction();
    for (int i = 0; i < Rows; ++i) {
        table.Append();
        if (TextKey)
            table.FieldByName(key)->SetAsString("c" + std::to_string(i));
        else
            table.FieldByName(key)->SetAsInteger(i);
        table.FieldByName("NAME")->SetAsString("n" + std::to_string(i));
        table.Post();
    }
    db.Commit();
}

// The scripted services, but every message and error box is also shown as the program's own Qt
// box, so that a dialog step can take its screenshot; the answers stay the scripted ones.
struct TBoxesShown : THeadlessUIServices {
    int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override {
        const int answer = THeadlessUIServices::MessageDlg(Msg, DlgType, Buttons, HelpCtx);
        TQtUIServices().MessageDlg(Msg, DlgType, Buttons, HelpCtx);
        return answer;
    }
    void HandleException(TObject* Sender, const std::exception& E) override {
        THeadlessUIServices::HandleException(Sender, E);
        TQtUIServices().HandleException(Sender, E);
    }
};

// The structure of a table as "NAME:Type:Size" and "index:fields:caseins:desc", read through the
// editor's own connection (the database is open exclusive).
struct TStructure {
    std::vector<std::string> Fields, Indexes;
};
TStructure StructureOf(TOrqDataBase& db, const std::string& Name) {
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName(Name);
    table.Open();
    TStructure s;
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        const TFieldDef& def = *table.FieldDefs().Items(i);
        s.Fields.push_back(def.Name() + ":" + FieldTypeName(def.DataType()) + ":" + std::to_string(def.Size()));
    }
    for (int i = 0; i < table.IndexDefs().Count(); ++i) {
        const TIndexDef& def = *table.IndexDefs().Items(i);
        s.Indexes.push_back(def.Name() + ":" + def.Fields() + ":" + def.CaseInsFields() + ":" + def.DescFields());
    }
    return s;
}

// Walks every row of "orders" by ID and calls Check with the table on it; the row count.
template <class F>
int EveryRow(TOrqDataBase& db, F Check) {
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName("orders");
    table.SetIndexName("PK");
    table.Open();
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        ++rows;
        Check(table, table.FieldByName("ID")->AsInteger());
    }
    return rows;
}

// Every field of every row as MakeOrders wrote it; the number of rows that differ.
int UnchangedRowsDiffer(TOrqDataBase& Db) {
    int differ = 0;
    const int rows = EveryRow(Db, [&](TOrqTable& t, int i) {
        if (t.FieldByName("CODE")->AsString() != Code(i) || t.FieldByName("AMOUNT")->AsInteger() != Amount(i) ||
            t.FieldByName("PRICE")->AsFloat() != Price(i) || t.FieldByName("FLAG")->AsBoolean() != Flag(i) ||
            t.FieldByName("NOTE")->AsString() != Note(i) || t.FieldByName(CLongName)->AsString() != Long(i))
            ++differ;
    });
    return rows == CRows ? differ : CRows;
}

class TableEditorForm : public TEditorTest {
protected:
    static void SetUpTestSuite() {
        Shared = new TempDir;
        MakeOrders(Shared->File("shop.orq"), CRows);
    }
    static void TearDownTestSuite() {
        delete Shared;
        Shared = nullptr;
    }
    void SetUp() override {
        TEditorTest::SetUp();
        std::filesystem::copy_file(Shared->File("shop.orq"), File("shop.orq"));
    }
    // Opens shop.orq so and selects "orders" in the Database window.
    TOpenDataBaseForm& OpenShop(bool Exclusive) {
        TMainEditorForm& form = Form();
        Ui.ScriptFileName(true, File("shop.orq"));
        (Exclusive ? form.Open1 : form.Openshared1)->trigger();
        Settle();
        TOpenDataBaseForm* window = form.FindDatabaseWindow();
        EXPECT_NE(window, nullptr);
        window->ListView1->setCurrentRow(0);
        return *window;
    }
    // The next dialog is the structure editor: Step works in it.
    void InEditor(std::function<void(TTableEditorForm&)> Step) {
        Answer([Step](QDialog& Dialog) {
            auto& editor = dynamic_cast<TTableEditorForm&>(Dialog);
            Step(editor);
            return Dialog.result();
        });
    }
    // The next dialog is the index dialog: named Name, with Fields moved right one by one.
    void IndexDialog(const std::string& Name, const std::vector<std::string>& Fields, bool CaseInsensitive = false) {
        Answer([=](QDialog& Dialog) {
            auto& index = dynamic_cast<TIndexDefForm&>(Dialog);
            index.ebIndexName->setText(QString::fromStdString(Name));
            for (const std::string& field : Fields) {
                index.SrcList->clearSelection();
                const auto found = index.SrcList->findItems(QString::fromStdString(field), Qt::MatchExactly);
                EXPECT_EQ(found.size(), 1) << field;
                if (found.isEmpty()) continue;
                found.front()->setSelected(true);
                index.IncludeBtn->click();
            }
            index.cbCaseInsens->setChecked(CaseInsensitive);
            return Press(Dialog, "BitBtn2");
        });
    }
    static int RowOf(TTableEditorForm& Editor, const std::string& Name) {
        for (int r = 0; r < Editor.DBGrid1->rowCount(); ++r)
            if (Editor.DBGrid1->item(r, fcName)->text().toStdString() == Name) return r;
        ADD_FAILURE() << "no row " << Name;
        return 0;
    }
    static void SetCell(TTableEditorForm& Editor, const std::string& Row, TFieldColumn Column, const std::string& Text) {
        Editor.DBGrid1->item(RowOf(Editor, Row), Column)->setText(QString::fromStdString(Text));
    }
    static void SelectRow(TTableEditorForm& Editor, const std::string& Row) {
        Editor.DBGrid1->setCurrentCell(RowOf(Editor, Row), 0);
    }
    // The next dialog is a message box: it is shown and saved as the screenshot Name.
    void Shot(const std::string& Name) {
        Answer([Name](QDialog& Dialog) {
            auto& box = dynamic_cast<QMessageBox&>(Dialog);
            box.show();
            Settle();
            std::printf("%s\n", SaveShot(box, Name).c_str());
            box.hide();
            return int(QMessageBox::AcceptRole);
        });
    }
    static std::vector<std::string> Captions(QTreeWidget* Tree) {
        std::vector<std::string> captions;
        for (int i = 0; i < Tree->topLevelItemCount(); ++i) captions.push_back(Tree->topLevelItem(i)->text(0).toStdString());
        return captions;
    }
    static TempDir* Shared;
};
TempDir* TableEditorForm::Shared = nullptr;

}  // namespace

TEST_F(TableEditorForm, RestructureRenamesResizesRetypesAddsAndDropsWithTheDataKept) {
    TOpenDataBaseForm& window = OpenShop(true);
    const size_t before = Messages().size();
    InEditor([&](TTableEditorForm& editor) {
        EXPECT_EQ(editor.windowTitle(), "Table Editor");
        EXPECT_EQ(editor.btnSave->text(), "Save");
        EXPECT_EQ(editor.DBGrid1->rowCount(), 7);
        EXPECT_EQ(editor.DBGrid1->item(6, fcName)->text().toStdString(), CLongName);
        EXPECT_EQ(editor.ebBlobBlockSize->text(), "512");
        EXPECT_EQ(editor.ebResetAutoInc->text(), "1");
        SetCell(editor, "CODE", fcName, "REF");
        SetCell(editor, "REF", fcSize, "30");
        SetCell(editor, "AMOUNT", fcDataType, "Float");
        SelectRow(editor, "FLAG");
        editor.btnDeleteField->click();
        SelectRow(editor, CLongName);
        editor.btnUp->click();  // before NOTE
        editor.btnAddField->click();
        SetCell(editor, "", fcName, "EXTRA");
        editor.DBGrid1->item(editor.DBGrid1->rowCount() - 1, fcDataType)->setText("Integer");
        editor.PageControl1->setCurrentWidget(editor.tsIndexes);
        EXPECT_EQ(Captions(editor.tvIndexes), (std::vector<std::string>{"PK", "ixCode", "ixAmount", "ixCodeAmt"}));
        editor.tvIndexes->setCurrentItem(editor.tvIndexes->topLevelItem(2));
        editor.btnDeleteIndex->click();
        IndexDialog("ixPrice", {"PRICE", "EXTRA"});
        editor.btnAddIndex->click();
        EXPECT_EQ(Captions(editor.tvIndexes), (std::vector<std::string>{"PK", "ixCode", "ixCodeAmt", "ixPrice"}));
        EXPECT_EQ(editor.lvIndexDetails->topLevelItemCount(), 2);

        // No to the question: nothing happens and the editor stays open.
        Ui.ScriptAnswer(mrNo);
        editor.btnSave->click();
        ASSERT_EQ(Messages().size(), before + 1);
        EXPECT_EQ(Messages().back(), "Restructure may involve a loss of data. Proceed?");
        EXPECT_EQ(editor.result(), 0);
        EXPECT_EQ(UnchangedRowsDiffer(FForm->DataBase()), 0);
        Ui.ScriptAnswer(mrYes);
        editor.btnSave->click();
        EXPECT_EQ(Messages().back(), "The table has been restructured");
        EXPECT_EQ(editor.result(), QDialog::Accepted);
    });
    window.btnRestructure->click();
    Settle();
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});

    const TStructure s = StructureOf(FForm->DataBase(), "orders");
    EXPECT_EQ(s.Fields, (std::vector<std::string>{"ID:Integer:0", "REF:String:30", "AMOUNT:Float:0", "PRICE:Float:0",
                                                  CLongName + ":String:12", "NOTE:Memo:0", "EXTRA:Integer:0"}));
    EXPECT_EQ(s.Indexes, (std::vector<std::string>{"PK:ID::", "ixCode:REF::", "ixCodeAmt:REF;AMOUNT:REF:",
                                                   "ixPrice:PRICE;EXTRA::"}));
    int differ = 0;
    const int rows = EveryRow(FForm->DataBase(), [&](TOrqTable& t, int i) {
        if (t.FieldByName("REF")->AsString() != Code(i) || t.FieldByName("AMOUNT")->AsFloat() != Amount(i) ||
            t.FieldByName("PRICE")->AsFloat() != Price(i) || t.FieldByName("NOTE")->AsString() != Note(i) ||
            t.FieldByName(CLongName)->AsString() != Long(i) || !t.FieldByName("EXTRA")->IsNull())
            ++differ;
    });
    EXPECT_EQ(rows, CRows);
    EXPECT_EQ(differ, 0);
}

TEST_F(TableEditorForm, CancelThroughTheProgressPanelKeepsTheTableAsItWas) {
    TOpenDataBaseForm& window = OpenShop(true);
    TMainEditorForm& form = *FForm;
    bool panelSeen = false;
    std::string caption;
    QTimer probe;
    probe.setInterval(0);
    TTableEditorForm* shown = nullptr;
    // While the work runs the user clicks Cancel (dropped), tries to close the editor (refused)
    // and presses Esc, which cancels.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!form.pnlProgress->isVisible() || !shown) return;
        panelSeen = true;
        caption = form.lblProgressCaption->text().toStdString();
        EXPECT_FALSE(form.StatusBar1->isVisible());
        EXPECT_TRUE(form.lblProgressHint->isVisible());
        QTest::mouseClick(shown->BitBtn7, Qt::LeftButton);
        EXPECT_FALSE(shown->close());
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    InEditor([&](TTableEditorForm& editor) {
        SetCell(editor, "AMOUNT", fcDataType, "Float");
        SetCell(editor, "CODE", fcName, "REF");
        Ui.ScriptAnswer(mrYes);
        int cancelClicks = 0;
        QObject::connect(editor.BitBtn7, &QPushButton::clicked, [&] { ++cancelClicks; });
        shown = &editor;
        probe.start();
        editor.btnSave->click();
        probe.stop();
        EXPECT_EQ(cancelClicks, 0);
        EXPECT_EQ(Messages().back(), CRestructureCancelled);
        EXPECT_NE(editor.result(), QDialog::Accepted);  // the editor stays open with its state
        EXPECT_EQ(editor.DBGrid1->item(1, fcName)->text(), "REF");
        return editor.BitBtn7->click();
    });
    window.btnRestructure->click();
    Settle();
    EXPECT_TRUE(panelSeen);
    EXPECT_EQ(caption, " Restructuring table orders");
    EXPECT_FALSE(form.pnlProgress->isVisible());
    EXPECT_FALSE(form.lblProgressHint->isVisible());
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});
    const TStructure s = StructureOf(FForm->DataBase(), "orders");
    EXPECT_EQ(s.Fields[1], "CODE:String:20");
    EXPECT_EQ(s.Fields[2], "AMOUNT:Integer:0");
    EXPECT_EQ(s.Indexes.size(), 4u);
    EXPECT_EQ(UnchangedRowsDiffer(FForm->DataBase()), 0);
}

// A key change that drops records says so before and after the work: the question names the key
// (records whose keys then repeat are not copied), and the result box counts the records not
// copied and the values cut and emptied in the records copied, and names the backup copy, which
// holds them all. An integer key cut to two characters keeps 100 of 10,000 records (the keys
// kept fit, nothing of them is cut); a text key made an Integer keeps one, since no code reads as
// a number and every empty key repeats the first.
TEST_F(TableEditorForm, AKeyChangeThatDropsRecordsSaysSoBeforeAndAfter) {
    MakeKeyed(File("shop.orq"), "keys", false, 10000);
    MakeKeyed(File("shop.orq"), "codes", true, 10000);
    TOpenDataBaseForm& window = OpenShop(true);
    struct TCase {
        const char *Table, *Field, *Type, *Size, *Shots, *Change;
        std::vector<std::string> Result;
    };
    const TCase cases[] = {
        {"keys", "ID", "String", "2", "TableEditorKeyCut", "Integer to String(2)",
         {"Records copied: 100 of 10,000 (not copied: 9,900)", "Values cut to fit: 0",
          "Values left empty (not convertible): 0"}},
        {"codes", "CODE", "Integer", "", "TableEditorTextKey", "String(10) to Integer",
         {"Records copied: 1 of 10,000 (not copied: 9,999)", "Values cut to fit: 0",
          "Values left empty (not convertible): 1"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        const auto items = window.ListView1->findItems(c.Table, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        window.ListView1->setCurrentItem(items.front());
        TBoxesShown ui;
        TUIServicesScope scope(ui);
        InEditor([&](TTableEditorForm& editor) {
            SetCell(editor, c.Field, fcDataType, c.Type);
            if (*c.Size) SetCell(editor, c.Field, fcSize, c.Size);
            ui.ScriptAnswer(mrYes);
            Shot(std::string(c.Shots) + "Question");
            Shot(std::string(c.Shots) + "Result");
            editor.btnSave->click();
            EXPECT_EQ(editor.result(), QDialog::Accepted);
        });
        window.btnRestructure->click();
        Settle();
        const std::vector<std::string> messages = ui.MessageTexts();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], std::string("Restructure may involve a loss of data.\n\nThe key field '") + c.Field +
                                   "' of the unique index 'PK' changes from " + c.Change +
                                   ", which may cut or empty its values: a record whose key then repeats another's is "
                                   "not copied (the first of each key is kept; the backup copy keeps them all)."
                                   "\n\nProceed?");
        std::vector<std::string> lines = c.Result;
        lines.insert(lines.begin(), "The table has been restructured, with data conversion errors reported.");
        lines.push_back("The table as it was is kept in the backup copy:\n" + File("shop.orx"));
        lines.push_back("Detailed error messages can be found in the log");
        for (const std::string& line : lines) EXPECT_NE(messages[1].find(line), std::string::npos) << line << "\n" << messages[1];
        EXPECT_EQ(ui.Exceptions().size(), 0u);
        EXPECT_EQ(CountRows(File("shop.orx"), c.Table), 10000);
    }
}

// Refusals in the user's words, and a refused Save that leaves everything as it was: a name given
// twice is refused when its row is left; a unique index over repeated values is refused by the
// engine at Save, after which the corrected structure (the index not unique) saves, with the
// field renamed in the same Save.
TEST_F(TableEditorForm, ARefusedSaveLeavesTheTableAndTheCorrectedSaveGoesThrough) {
    TOpenDataBaseForm& window = OpenShop(true);
    TBoxesShown ui;
    TUIServicesScope scope(ui);
    InEditor([&](TTableEditorForm& editor) {
        SetCell(editor, "CODE", fcName, "REF");
        SetCell(editor, "AMOUNT", fcName, "ref");
        Shot("TableEditorDuplicateName");
        SelectRow(editor, "PRICE");  // leaving the row posts it: refused, the row stays as typed
        ASSERT_EQ(ui.Exceptions().size(), 1u);
        EXPECT_EQ(ui.Exceptions()[0].Message, "Another field is named 'REF' already: each field needs a name of its own");
        SetCell(editor, "ref", fcName, "AMOUNT");
        IndexDialog("uFlag", {"FLAG"});
        editor.btnAddIndex->click();
        Answer([](QDialog& Dialog) {
            dynamic_cast<TIndexDefForm&>(Dialog).cbUnique->setChecked(true);
            return Press(Dialog, "BitBtn2");
        });
        editor.PageControl1->setCurrentWidget(editor.tsIndexes);
        editor.tvIndexes->setCurrentItem(editor.tvIndexes->findItems("uFlag", Qt::MatchExactly).front());
        editor.tvIndexesDblClick();
        EXPECT_TRUE(editor.cbUnique->isChecked());
        Shot("TableEditorRefusedSave");
        editor.btnSave->click();
        EXPECT_NE(editor.result(), QDialog::Accepted);
        ASSERT_EQ(ui.Exceptions().size(), 2u);
        EXPECT_EQ(ui.Exceptions()[1].Message,
                  "The table could not be restructured and is as it was: records repeat a key of the unique index "
                  "'uFlag'.\nMake the index not unique, or keep its fields as they are.");
        EXPECT_EQ(StructureOf(FForm->DataBase(), "orders").Fields[1], "CODE:String:20");
        // Corrected: the index is not unique.
        Answer([](QDialog& Dialog) {
            dynamic_cast<TIndexDefForm&>(Dialog).cbUnique->setChecked(false);
            return Press(Dialog, "BitBtn2");
        });
        editor.tvIndexesDblClick();
        Answer([](QDialog&) { return int(QMessageBox::AcceptRole); });  // the result box
        editor.btnSave->click();
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"The table has been restructured"});
        EXPECT_EQ(editor.result(), QDialog::Accepted);
    });
    window.btnRestructure->click();
    Settle();
    EXPECT_EQ(ui.Exceptions().size(), 2u);
    const TStructure s = StructureOf(FForm->DataBase(), "orders");
    EXPECT_EQ(s.Fields[1], "REF:String:20");
    EXPECT_EQ(s.Indexes.back(), "uFlag:FLAG::");
    int differ = 0;
    EXPECT_EQ(EveryRow(FForm->DataBase(), [&](TOrqTable& t, int i) { differ += t.FieldByName("REF")->AsString() != Code(i); }),
              CRows);
    EXPECT_EQ(differ, 0);
}

TEST_F(TableEditorForm, NewTableIsCreatedUnderTheNameAskedAtSave) {
    TOpenDataBaseForm& window = OpenShop(false);
    InEditor([&](TTableEditorForm& editor) {
        EXPECT_TRUE(editor.btnBorrowStructure->isEnabled());
        EXPECT_FALSE(editor.cbResetAutoInc->isEnabled());
        EXPECT_TRUE(editor.cbSortOrder->isEnabled());
        EXPECT_FALSE(editor.cbEncryption->isEnabled());  // the database does not encrypt
        EXPECT_EQ(editor.DBGrid1->rowCount(), 0);
        editor.btnAddField->click();
        SetCell(editor, "", fcName, "PartNo");
        editor.DBGrid1->item(0, fcDataType)->setText("AutoInc");
        editor.btnAddField->click();  // posts the first row
        EXPECT_EQ(editor.DBGrid1->rowCount(), 2);
        editor.DBGrid1->item(1, fcName)->setText("Name");
        editor.DBGrid1->item(1, fcDataType)->setText("String");
        // A refused post keeps the row pending with its message.
        editor.btnAddField->click();
        EXPECT_EQ(Exceptions().back(), "Invalid field size specified (Valid range: 0 < Size < 255)");
        editor.DBGrid1->item(1, fcSize)->setText("40");
        IndexDialog("PK", {"PartNo"});
        editor.btnAddIndex->click();
        // PK gets the primary option by editing it (a double click on its node).
        Answer([](QDialog& Dialog) {
            dynamic_cast<TIndexDefForm&>(Dialog).cbPrimary->setChecked(true);
            return Press(Dialog, "BitBtn2");
        });
        editor.PageControl1->setCurrentWidget(editor.tsIndexes);
        editor.tvIndexes->setCurrentItem(editor.tvIndexes->topLevelItem(0));
        editor.tvIndexesDblClick();
        EXPECT_TRUE(editor.cbPrimary->isChecked());
        Answer([](QDialog& Dialog) {  // a second primary index is refused and the dialog stays
            auto& index = dynamic_cast<TIndexDefForm&>(Dialog);
            index.ebIndexName->setText("ixName");
            index.IncAllBtn->click();
            EXPECT_FALSE(index.IncludeBtn->isEnabled());
            EXPECT_TRUE(index.ExcludeBtn->isEnabled());
            index.cbPrimary->setChecked(true);
            Press(Dialog, "BitBtn2");
            EXPECT_NE(Dialog.result(), QDialog::Accepted);
            index.cbPrimary->setChecked(false);
            return Press(Dialog, "BitBtn2");
        });
        editor.btnAddIndex->click();
        editor.ebBlobBlockSize->setText("1024");
        emit editor.ebBlobBlockSize->textEdited("1024");

        Ui.ScriptInput(false);  // cancelled: nothing made, the editor open
        editor.btnSave->click();
        EXPECT_NE(editor.result(), QDialog::Accepted);
        Ui.ScriptInput(true, "parts");
        editor.btnSave->click();
        EXPECT_EQ(Messages().back(), "The table has been created");
    });
    window.btnNew->click();
    Settle();
    EXPECT_EQ(Exceptions(), (std::vector<std::string>{"Invalid field size specified (Valid range: 0 < Size < 255)",
                                                      "Another index (Name: PK) has been specified as the primary index"}));
    ASSERT_EQ(Ui.Inputs().size(), 2u);
    EXPECT_EQ(Ui.Inputs()[0].Caption, "New table name");
    EXPECT_EQ(Ui.Inputs()[0].Prompt, "Enter a name for the table");
    const TStructure s = StructureOf(FForm->DataBase(), "parts");
    EXPECT_EQ(s.Fields, (std::vector<std::string>{"PartNo:AutoInc:0", "Name:String:40"}));
    EXPECT_EQ(s.Indexes, (std::vector<std::string>{"PK:PartNo::", "ixName:Name;PartNo::"}));
    // The Database window lists the new table.
    EXPECT_EQ(window.ListView1->count(), 2);
}

// Rows typed from the keyboard left to right, Tab after each cell: a row's checks run when it is
// left or posted, never before its Size cell was reached, and every cell typed stays: a new row,
// and a posted row retyped to String.
TEST_F(TableEditorForm, ARowTypedLeftToRightKeepsItsSize) {
    TOpenDataBaseForm& window = OpenShop(false);
    InEditor([&](TTableEditorForm& editor) {
        editor.show();
        editor.activateWindow();
        Settle();
        // Each key goes where the focus is, as typing does: the first one opens the cell's editor.
        auto typeCell = [](const std::string& Text) {
            for (char c : Text) QTest::keyClick(QApplication::focusWidget(), c);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            Settle();
        };
        auto typeRow = [&](const std::vector<std::string>& Cells) {
            editor.btnAddField->click();
            editor.DBGrid1->setFocus();
            for (const std::string& cell : Cells) typeCell(cell);
        };
        typeRow({"Title", "String", "40"});
        typeRow({"Year", "Integer"});
        editor.btnAddField->click();  // posts Year
        editor.btnDeleteField->click();
        EXPECT_EQ(Exceptions(), std::vector<std::string>{});
        // Year retyped to String: its size is typed after the type and kept.
        editor.DBGrid1->setCurrentCell(1, fcDataType);
        editor.DBGrid1->setFocus();
        typeCell("String");
        typeCell("4");
        EXPECT_EQ(Exceptions(), std::vector<std::string>{});
        EXPECT_EQ(editor.DBGrid1->item(1, fcDataType)->text(), "String");
        EXPECT_EQ(editor.DBGrid1->item(1, fcSize)->text(), "4");
        std::printf("%s\n", SaveShot(editor, "TableEditorRowTypedLeftToRight").c_str());
        // A size left out is refused when the row is posted, and the row stays as typed.
        typeRow({"Notes", "String"});
        editor.btnSave->click();
        EXPECT_EQ(Exceptions(), std::vector<std::string>{"Invalid field size specified (Valid range: 0 < Size < 255)"});
        ASSERT_EQ(editor.DBGrid1->rowCount(), 3);
        EXPECT_EQ(editor.DBGrid1->item(2, fcName)->text(), "Notes");
        EXPECT_EQ(editor.DBGrid1->item(2, fcDataType)->text(), "String");
        editor.DBGrid1->item(2, fcSize)->setText("200");
        Ui.ScriptInput(true, "books");
        editor.btnSave->click();
        editor.hide();
    });
    window.btnNew->click();
    Settle();
    EXPECT_EQ(StructureOf(FForm->DataBase(), "books").Fields,
              (std::vector<std::string>{"Title:String:40", "Year:String:4", "Notes:String:200"}));
}

TEST_F(TableEditorForm, BorrowStructureReplacesTheListOnlyWithAChosenTable) {
    TOpenDataBaseForm& window = OpenShop(false);
    InEditor([&](TTableEditorForm& editor) {
        editor.btnAddField->click();
        SetCell(editor, "", fcName, "Mine");
        editor.DBGrid1->item(0, fcDataType)->setText("Integer");
        Answer([](QDialog& Dialog) { return Press(Dialog, "btnClose"); });  // closed without a choice
        editor.btnBorrowStructure->click();
        EXPECT_EQ(editor.DBGrid1->rowCount(), 1);
        EXPECT_EQ(editor.DBGrid1->item(0, fcName)->text(), "Mine");
        Answer([](QDialog& Dialog) {
            Dialog.findChild<QListWidget*>("ListView1")->setCurrentRow(0);
            return Press(Dialog, "btnOpen");
        });
        editor.btnBorrowStructure->click();
        EXPECT_EQ(editor.DBGrid1->rowCount(), 7);
        EXPECT_EQ(editor.DBGrid1->item(1, fcName)->text(), "CODE");
        EXPECT_EQ(Captions(editor.tvIndexes), (std::vector<std::string>{"PK", "ixCode", "ixAmount", "ixCodeAmt"}));
        for (const TFieldRow& row : editor.Data().Rows()) EXPECT_EQ(row.SourceFieldName, "");
        editor.BitBtn7->click();
    });
    window.btnNew->click();
    Settle();
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(window.ListView1->count(), 1);  // cancelled: nothing made
}

TEST_F(TableEditorForm, ControlsPerModeAndViewWritesNothing) {
    TOpenDataBaseForm& window = OpenShop(true);
    struct TExpect {
        QPushButton* Button;
        bool Edit, Borrow, Reset, BlobSort;
        const char* Save;
    };
    const TExpect modes[] = {{window.btnViewStructure, false, false, false, false, "Done"},
                             {window.btnNew, true, true, false, true, "Save"},
                             {window.btnRestructure, true, false, true, true, "Save"}};
    for (const TExpect& m : modes) {
        SCOPED_TRACE(m.Save);
        InEditor([&](TTableEditorForm& editor) {
            EXPECT_EQ(editor.btnSave->text(), m.Save);
            EXPECT_EQ(editor.DBGrid1->editTriggers() == QAbstractItemView::NoEditTriggers, !m.Edit);
            for (QToolButton* b : {editor.btnAddIndex, editor.btnDeleteIndex, editor.btnUp, editor.btnDown,
                                   editor.btnAddField, editor.btnDeleteField})
                EXPECT_EQ(b->isEnabled(), m.Edit) << b->objectName().toStdString();
            EXPECT_EQ(editor.btnBorrowStructure->isEnabled(), m.Borrow);
            if (editor.DBGrid1->rowCount() > 0)  // the Required box takes clicks only where the grid edits
                EXPECT_EQ(bool(editor.DBGrid1->item(0, fcRequired)->flags() & Qt::ItemIsUserCheckable), m.Edit);
            EXPECT_EQ(editor.cbResetAutoInc->isEnabled(), m.Reset);
            EXPECT_EQ(editor.cbResetBlob->isEnabled(), m.Reset);
            EXPECT_EQ(editor.ebResetAutoInc->isEnabled(), m.Reset);
            EXPECT_EQ(editor.cbSortOrder->isEnabled(), m.BlobSort);
            EXPECT_EQ(editor.ebBlobBlockSize->isEnabled(), m.BlobSort);
            EXPECT_FALSE(editor.cbEncryption->isEnabled());
            EXPECT_FALSE(editor.gbOptions->isEnabled());
            if (m.Reset) {  // a click on a reset box enables its edit exactly when it is ticked
                editor.cbResetAutoInc->click();
                EXPECT_TRUE(editor.ebResetAutoInc->isEnabled());
                editor.cbResetAutoInc->click();
                EXPECT_FALSE(editor.ebResetAutoInc->isEnabled());
                editor.cbResetBlob->click();
                editor.cbResetBlob->click();
                EXPECT_FALSE(editor.ebBlobBlockSize->isEnabled());
            }
            if (m.Edit) return editor.BitBtn7->click();
            editor.btnSave->click();  // "Done" closes and writes nothing
            EXPECT_EQ(editor.result(), QDialog::Accepted);
        });
        m.Button->click();
        Settle();
    }
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(UnchangedRowsDiffer(FForm->DataBase()), 0);
}

TEST_F(TableEditorForm, ScreenshotOfATableWithSeveralIndexes) {
    TOpenDataBaseForm& window = OpenShop(true);
    InEditor([&](TTableEditorForm& editor) {
        editor.show();
        Settle();
        EXPECT_EQ(Clipped(editor), std::vector<std::string>{});
        std::printf("%s\n", SaveShot(editor, "TableEditorFields").c_str());
        editor.PageControl1->setCurrentWidget(editor.tsIndexes);
        editor.tvIndexes->setCurrentItem(editor.tvIndexes->topLevelItem(3));
        Settle();
        EXPECT_EQ(editor.lvIndexDetails->topLevelItemCount(), 2);
        EXPECT_EQ(editor.lvIndexDetails->topLevelItem(0)->text(1), "Yes");
        EXPECT_EQ(Clipped(editor), std::vector<std::string>{});
        std::printf("%s\n", SaveShot(editor, "TableEditorIndexes").c_str());
        editor.hide();
        editor.BitBtn7->click();
    });
    window.btnRestructure->click();
    Settle();
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});
}
