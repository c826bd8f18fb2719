// The editor end to end, as a new user drives it: the start dialog, the menus, the toolbar and the
// windows' buttons only, typing where a user types, the prompter answering the input boxes, the
// message boxes and the file dialogs, and the modal hook showing each dialog as its run would.
// The engine's login dialog is installed as the program installs it at start-up.
//
// The road: "Create a new database" in the start dialog; the properties dialog with encryption and
// user management ticked (an existing database cannot be secured later, so it is secured here) and
// the administrator's logon in the login dialog; a table defined in the structure editor; rows
// typed into the table window's grid; a SELECT and an UPDATE in a query window; a CSV file
// imported through the text wizard; the query's result printed to a PDF file through the preview
// and the print dialog; a group with read-only rights and a user of it added in the security
// windows; the database reopened as that user, whose edit the engine refuses. Each step's window
// is kept as artefacts/screenshots/EditorEndToEnd.<nn>-<step>.png, and the file is checked through
// the engine at the end.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "editor/ui/frmDataWizard.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSQL.h"
#include "editor/ui/frmTableData.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSQL.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/ui/orqPasswordDialog.h"
#include "host/db/Field.h"

using namespace ostra;
using namespace ostra::test;

namespace {

constexpr char CKey[] = "tidewater";
constexpr char CReader[] = "rita";
constexpr char CReaderPassword[] = "rita-reads";

// The named child of Root; a missing one ends the test.
template <class T>
T& Control(const QObject& Root, const char* Name) {
    T* child = Root.findChild<T*>(Name);
    if (!child) throw std::runtime_error("no " + std::string(Name) + " in " + Root.objectName().toStdString());
    return *child;
}

// Types Text over the text of Edit.
void TypeInto(QLineEdit& Edit, const char* Text) {
    Edit.setFocus();
    QTest::keyClick(&Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&Edit, Text);
}

// A click on the cell (unless it is the current one), F2, Text typed over the cell's text and
// Enter; false when no cell editor opened.
bool TypeInCell(QAbstractItemView& View, int Row, int Column, const char* Text) {
    const QModelIndex index = View.model()->index(Row, Column);
    View.scrollTo(index);
    if (View.currentIndex() != index)
        QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, View.visualRect(index).center());
    QTest::keyClick(&View, Qt::Key_F2);
    QWidget* editor = View.indexWidget(index);
    if (!editor) return false;
    auto* box = qobject_cast<QComboBox*>(editor);
    QLineEdit* line = box ? box->lineEdit() : qobject_cast<QLineEdit*>(editor);
    if (!line) throw std::runtime_error("a cell editor without a text to type into");
    TypeInto(*line, Text);
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view commits and closes its editor after the key
    return true;
}

// Opens the menu MenuName of Window as a click on its title does, then chooses its command Action.
void Choose(QWidget& Window, const char* MenuName, const char* Action) {
    auto& menu = Control<QMenu>(Window, MenuName);
    emit menu.aboutToShow();
    for (QAction* command : menu.actions())
        if (command->objectName() == Action) {
            EXPECT_TRUE(command->isEnabled()) << Action;
            return command->trigger();
        }
    throw std::runtime_error("no " + std::string(Action) + " in " + std::string(MenuName));
}

// A click on the title bar of the child window that holds Form, in the active main window (as
// the user's window is; the test's display has no window manager to make it so).
void Activate(QWidget& Form) {
    QApplication::setActiveWindow(Form.window());
    QWidget& child = *Form.parentWidget();
    QTest::mouseClick(&child, Qt::LeftButton, {}, QPoint(child.width() / 2, Form.geometry().top() / 2));
}

// The rows of "items" by ID as "ID NAME", read by a connection of the administrator.
std::vector<std::string> ItemsAsAdministrator(const std::string& Path) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    LogOnWith(db, C_AdministratorUser, CAdminPassword, CKey);
    db.SetConnected(true);
    TOrqQuery query(nullptr);
    query.SetDatabase(&db);
    query.SQL()->SetText("SELECT ID, NAME FROM items ORDER BY ID");
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next())
        rows.push_back(query.Fields()[0]->AsString() + " " + query.Fields()[1]->AsString());
    return rows;
}

class EditorEndToEnd : public TEditorTest {
protected:
    void SetUp() override {
        TEditorTest::SetUp();
        FSavedLogin = SetLoginDialogProc({});
        InstallOrqLoginDialog();
        // The print stylesheet beside the program (the test's program folder).
        std::filesystem::copy_file(std::filesystem::path(OSTRA_EDITOR_PROGRAM).parent_path() / "datadisp1.xsl",
                                   File("datadisp1.xsl"));
    }
    void TearDown() override {
        TEditorTest::TearDown();
        SetLoginDialogProc(FSavedLogin);
    }
    // The next dialog is shown as its run shows it and answered by Step.
    void Shown(std::function<int(QDialog&)> Step) {
        Answer([Step](QDialog& Dialog) {
            Dialog.show();
            Settle();
            const int result = Step(Dialog);
            Dialog.hide();
            return result;
        });
    }
    // Saves the picture of Window as step Number; nothing in it may be cut off.
    static void Shot(QWidget& Window, const char* Number, const char* Step) {
        Settle();
        EXPECT_EQ(Clipped(Window), std::vector<std::string>{}) << Step;
        std::printf("%s\n", SaveShot(Window, std::string("EditorEndToEnd.") + Number + "-" + Step).c_str());
    }
    // The next dialog is the login dialog: the three values typed, then OK.
    void LogOnAs(const char* User, const char* Password, const char* Number, const char* Step) {
        Shown([=](QDialog& Dialog) {
            EXPECT_EQ(Dialog.windowTitle().toStdString(), "Database Login - shop.orq");
            auto& key = Control<QLineEdit>(Dialog, "ebMasterKey");
            if (key.isEnabled()) TypeInto(key, CKey);  // a database just created knows its key
            TypeInto(Control<QLineEdit>(Dialog, "ebUsername"), User);
            TypeInto(Control<QLineEdit>(Dialog, "ebPassword"), Password);
            Shot(Dialog, Number, Step);
            return Press(Dialog, "OKButton");
        });
    }
    // The active child window of the main window as T.
    template <class T>
    T* Active() const {
        QMdiSubWindow* child = FForm->ClientArea->activeSubWindow();
        return child ? dynamic_cast<T*>(child->widget()) : nullptr;
    }
    std::string LastException() const { return Exceptions().empty() ? "" : Exceptions().back(); }

    TLoginDialogProc FSavedLogin;
};

}  // namespace

TEST_F(EditorEndToEnd, ScreenshotsOfANewUserFromANewSecuredDatabaseToARefusedEdit) {
    const std::string path = File("shop.orq");
    const std::string pdf = File("items.pdf");

    // ----- A new secured database, through the start dialog and the properties dialog.
    Shown([](QDialog& Dialog) {
        Control<QRadioButton>(Dialog, "rbNewDB").click();
        Shot(Dialog, "01", "StartDialog");
        return Press(Dialog, "btnOK");
    });
    Shown([](QDialog& Dialog) {
        TypeInto(Control<QLineEdit>(Dialog, "ebDBName"), "shop");
        auto& pages = Control<QTabWidget>(Dialog, "PageControl1");
        pages.setCurrentWidget(&Control<QWidget>(Dialog, "TabSheet1"));
        Control<QCheckBox>(Dialog, "cbEncryption").click();
        TypeInto(Control<QLineEdit>(Dialog, "ebMasterKey1"), CKey);
        TypeInto(Control<QLineEdit>(Dialog, "ebMasterKey2"), CKey);
        Control<QCheckBox>(Dialog, "cbPasswordAccess").click();
        Shot(Dialog, "02", "NewSecuredDatabase");
        return Press(Dialog, "btnCreate");
    });
    Ui.ScriptFileName(true, path);
    LogOnAs(C_AdministratorUser, CAdminPassword, "03", "AdministratorLogon");
    TMainEditorForm& form = Form(true);
    ASSERT_TRUE(form.IsDatabaseOpen()) << LastException();
    EXPECT_TRUE(form.DataBase().UseEncryption());
    EXPECT_TRUE(form.DataBase().EnforceSecurity());
    auto& database = Control<QWidget>(form, "OpenDataBaseForm");
    Shot(form, "04", "NewDatabase");

    // ----- The table "items" in the structure editor: ID (Integer, primary key) and NAME.
    Shown([&](QDialog& Dialog) {
        auto& grid = Control<QTableWidget>(Dialog, "DBGrid1");
        Control<QToolButton>(Dialog, "btnAddField").click();
        EXPECT_TRUE(TypeInCell(grid, 0, 0, "ID"));
        EXPECT_TRUE(TypeInCell(grid, 0, 1, "Integer"));
        Control<QToolButton>(Dialog, "btnAddField").click();
        EXPECT_TRUE(TypeInCell(grid, 1, 0, "NAME"));
        EXPECT_TRUE(TypeInCell(grid, 1, 1, "String"));
        EXPECT_TRUE(TypeInCell(grid, 1, 2, "30"));
        Shown([](QDialog& Index) {
            TypeInto(Control<QLineEdit>(Index, "ebIndexName"), "PK");
            Control<QListWidget>(Index, "SrcList").item(0)->setSelected(true);
            Control<QToolButton>(Index, "IncludeBtn").click();
            Control<QCheckBox>(Index, "cbPrimary").click();
            Shot(Index, "05", "PrimaryIndex");
            return Press(Index, "BitBtn2");
        });
        Control<QToolButton>(Dialog, "btnAddIndex").click();
        Control<QTabWidget>(Dialog, "PageControl1").setCurrentIndex(0);
        Shot(Dialog, "06", "TableEditor");
        Ui.ScriptInput(true, "items");
        return Press(Dialog, "btnSave");
    });
    Control<QPushButton>(database, "btnNew").click();
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(Messages().back(), "The table has been created");
    ASSERT_EQ(Control<QListWidget>(database, "ListView1").count(), 1);

    // ----- Three rows typed into the table window's grid.
    Control<QListWidget>(database, "ListView1").setCurrentRow(0);
    Control<QPushButton>(database, "btnOpen").click();
    Settle();
    auto* table = Active<TTableDataForm>();
    ASSERT_NE(table, nullptr);
    auto& grid = Control<QTableView>(*table, "DBGrid1");
    const char* typed[][2] = {{"1", "anchor"}, {"2", "buoy"}, {"3", "cleat"}};
    for (const auto& row : typed) {
        Control<QAction>(*table, "nbInsert").trigger();
        const int at = grid.currentIndex().row();
        EXPECT_TRUE(TypeInCell(grid, at, 0, row[0]));
        EXPECT_TRUE(TypeInCell(grid, at, 1, row[1]));
        Control<QAction>(*table, "nbPost").trigger();
    }
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(grid.model()->rowCount(), 3);
    Shot(form, "07", "RowsTyped");

    // ----- A SELECT and an UPDATE in a query window.
    Control<QToolButton>(form, "btnSQL").click();
    Settle();
    auto* query = Active<TQueryForm>();
    ASSERT_NE(query, nullptr);
    // Types Sql into the query window's memo and runs it.
    auto run = [&](const char* Sql) {
        QTest::keyClicks(&Control<QWidget>(*query, "pmSQL"), Sql);
        Control<QToolButton>(*query, "SpeedButton2").click();
        Settle();
    };
    run("SELECT ID, NAME FROM items WHERE ID >= 2");
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(Control<QTableView>(*query, "DBGrid1").model()->rowCount(), 2);
    Shot(form, "08", "Select");
    Ui.ScriptAnswer(mrNo);  // "New": the text is not saved
    Control<QToolButton>(*query, "btnNew").click();
    run("UPDATE items SET NAME = 'bollard' WHERE ID = 2");
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(Messages().back(), "Query completed");
    EXPECT_EQ(Control<QLabel>(*query, "StatusPanel4").text().toStdString(), "1 recs affected");
    Shot(form, "09", "Update");

    // ----- A CSV file imported into the table through the text wizard.
    std::ofstream(File("more-items.csv"), std::ios::binary) << "ID,NAME\r\n4,davit\r\n5,\"eye, splice\"\r\n";
    Activate(*table);
    ASSERT_EQ(Active<TTableDataForm>(), table);
    Ui.ScriptFileName(true, File("more-items.csv"));
    Shown([](QDialog& Dialog) {
        auto& wizard = static_cast<TDataConvertForm&>(Dialog);
        Press(Dialog, "NextBtn");
        Press(Dialog, "NextBtn");
        EXPECT_EQ(wizard.Page(), wpMapping);
        Shot(Dialog, "10", "ImportMapping");
        Press(Dialog, "NextBtn");
        EXPECT_EQ(wizard.Page(), wpOutput);
        Shot(Dialog, "11", "ImportPreview");
        return Press(Dialog, "FinishBtn");
    });
    Choose(form, "ImportData1", "Importintoexistingtables1");
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_EQ(Messages().back(), "Data import complete\n\rErrors detected = 0\n\rRecords inserted = 2");
    EXPECT_EQ(grid.model()->rowCount(), 5);
    Shot(form, "12", "Imported");

    // ----- The query's result printed to a PDF file: preview, Print, the print dialog.
    Activate(*query);
    ASSERT_EQ(Active<TQueryForm>(), query);
    Ui.ScriptAnswer(mrNo);
    Control<QToolButton>(*query, "btnNew").click();
    run("SELECT ID, NAME FROM items ORDER BY ID");
    ASSERT_EQ(Control<QTableView>(*query, "DBGrid1").model()->rowCount(), 5);
    Shown([&](QDialog& Preview) {
        Shot(Preview, "13", "PrintPreview");
        Shown([&](QDialog& Print) {
            auto& printers = Control<QComboBox>(Print, "printers");
            const int toFile = printers.findText("Print to File (PDF)");
            EXPECT_GE(toFile, 0);
            printers.setCurrentIndex(toFile);
            auto& name = Control<QLineEdit>(Print, "filename");
            TypeInto(name, pdf.c_str());
            Shot(Print, "14", "PrintDialog");
            Print.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return Print.result();
        });
        Control<QPushButton>(Preview, "BitBtn1").click();
        Preview.reject();  // the window's close box
        return Preview.result();
    });
    Choose(form, "File1", "Print1");
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});
    EXPECT_GT(PdfPages(pdf), 0);

    // ----- A group "readers" that may open and read every table, and its user.
    Shown([&](QDialog& Groups) {
        Ui.ScriptInput(true, "readers");
        Press(Groups, "btnAddGroup");
        EXPECT_EQ(Control<QListWidget>(Groups, "lbGroups").currentItem()->text(), "readers");
        Shown([](QDialog& User) {
            TypeInto(Control<QLineEdit>(User, "ebUsername"), CReader);
            TypeInto(Control<QLineEdit>(User, "ebPassword1"), CReaderPassword);
            TypeInto(Control<QLineEdit>(User, "ebPassword2"), CReaderPassword);
            Shot(User, "15", "NewUser");
            return Press(User, "BitBtn2");
        });
        Press(Groups, "btnAddUser");
        Shown([](QDialog& Privileges) {
            auto& tables = Control<QListWidget>(Privileges, "lvTables");
            EXPECT_EQ(tables.currentItem()->text(), "<default>");
            auto& rights = Control<QTreeWidget>(Privileges, "lvObjPrivileges");
            for (const char* right : {"Open object", "Read data"})
                rights.findItems(right, Qt::MatchExactly).front()->setCheckState(0, Qt::Checked);
            Press(Privileges, "btnApply");
            Shot(Privileges, "16", "ReadOnlyRights");
            return Press(Privileges, "BitBtn1");
        });
        Press(Groups, "btnViewGroup");
        Shot(Groups, "17", "GroupsAndUsers");
        return Press(Groups, "BitBtn1");
    });
    Choose(form, "DatabaseSecurity1", "ManageGroupsandUsers1");
    ASSERT_EQ(Exceptions(), std::vector<std::string>{});

    // ----- Reopened as the reader: the table is read-only and an UPDATE is refused.
    Ui.ScriptAnswer(mrNo);  // the query window's text is not saved
    Control<QToolButton>(form, "btnClose").click();
    Settle();
    ASSERT_FALSE(form.IsDatabaseOpen());
    Ui.ScriptFileName(true, path);
    LogOnAs(CReader, CReaderPassword, "18", "ReaderLogon");
    Choose(form, "File1", "Openshared1");
    ASSERT_TRUE(form.IsDatabaseOpen()) << LastException();
    Settle();
    EXPECT_EQ(Control<QLabel>(form, "StatusPanel4").text().toStdString(), CReader);
    auto& reopened = Control<QWidget>(form, "OpenDataBaseForm");
    Control<QListWidget>(reopened, "ListView1").setCurrentRow(0);
    Control<QPushButton>(reopened, "btnOpen").click();
    Settle();
    table = Active<TTableDataForm>();
    ASSERT_NE(table, nullptr);
    auto& readOnly = Control<QTableView>(*table, "DBGrid1");
    EXPECT_EQ(readOnly.model()->rowCount(), 5);
    // The table opens read-only for the group: the grid opens no cell editor and the navigator
    // offers no change.
    EXPECT_FALSE(TypeInCell(readOnly, 0, 1, "changed"));
    for (const char* command : {"nbInsert", "nbEdit", "nbDelete"})
        EXPECT_FALSE(Control<QAction>(*table, command).isEnabled()) << command;
    Shot(form, "19", "ReaderTable");
    // An UPDATE in a query window: the engine refuses it with its message, naming the statement.
    Control<QToolButton>(form, "btnSQL").click();
    Settle();
    query = Active<TQueryForm>();
    ASSERT_NE(query, nullptr);
    run("UPDATE items SET NAME = 'changed' WHERE ID = 1");
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(Exceptions()[0],
              "The Ostra database engine raised an error\r\n You do not have the privilege/s required to perform "
              "this function (error code #10624) - NAME\r\n Statement: UPDATE items SET NAME = 'changed' WHERE ID = 1");
    Shot(form, "20", "ReaderUpdateRefused");
    Ui.ScriptAnswer(mrNo);  // the query window's text is not saved
    CloseForm();

    // ----- What the engine holds: the typed rows with the UPDATE applied, the imported rows, and
    // nothing the reader tried.
    EXPECT_EQ(ItemsAsAdministrator(path),
              (std::vector<std::string>{"1 anchor", "2 bollard", "3 cleat", "4 davit", "5 eye, splice"}));
}
