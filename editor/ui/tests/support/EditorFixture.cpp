// The editor window tests' fixture.
#include "editor/ui/tests/support/EditorFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <cstdlib>
#include <regex>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "host/Forms.h"
#include "host/db/Field.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "platform/File.h"

namespace ostra::test {

// The lambda copies User, Password and Key, so the strings outlive the caller's arguments; each
// later connect of Db fills the logon fields from these copies.
void LogOnWith(TOrqDataBase& Db, const std::string& User, const std::string& Password, const std::string& Key) {
    Db.BeforeLogin = [=](TObject*, std::string& UserName, std::string& UserPassword, std::string& MasterKey) {
        UserName = User;
        UserPassword = Password;
        MasterKey = Key;
    };
}

// The database options and master key are set before CreateDatabase, and the exclusive flag and
// administrator logon before SetConnected.
void MakeTestDatabase(const std::string& Path, const TTestDatabaseOptions& Options) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    if (Options.Secured) db.SetEnforceSecurity(true);
    if (Options.Encrypted) db.SetUseEncryption(true);
    db.SetMasterKey(Options.MasterKey);
    db.CreateDatabase();
    db.SetExclusive(true);
    // On a secured database this is the first logon, which chooses the administrator's password.
    LogOnWith(db, C_AdministratorUser, CAdminPassword, Options.MasterKey);
    db.SetConnected(true);
    // Only a secured database gets the group "clerks" and the clerk user in it; the user is added
    // after connecting.
    if (Options.Secured) {
        db.SecurityManager().AddGroup("clerks");
        db.SecurityManager().AddUser(CClerk, CClerkPassword, "clerks");
    }
    // Every table made here has the same layout: an integer ID with the primary, unique index
    // "PK", and a 30-character NAME with the index "ixName".
    auto create = [&db](const std::string& Name) {
        TOrqTable table(nullptr);
        table.SetDataBase(&db);
        table.SetTableName(Name);
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("NAME", ftString, 30);
        table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        table.IndexDefs().Add("ixName", "NAME", {});
        table.CreateTable();
    };
    create("items");
    // The extra tables stay empty; with no MoreTables only "items" exists.
    for (const std::string& name : Options.MoreTables) create(name);
    TOrqTable items(nullptr);
    items.SetDataBase(&db);
    items.SetTableName("items");
    items.Open();
    // All rows go in under one transaction, committed once at the end; with Rows at 0 or below the
    // empty transaction is still committed.
    db.StartTransaction();
    for (int i = 1; i <= Options.Rows; ++i) {
        items.Append();
        items.FieldByName("ID")->SetAsInteger(i);
        // The names are spread out rather than in ID order: i = 1 gives "item 7919", i = 20 gives
        // 158380 % 100003 = "item 58377".
        items.FieldByName("NAME")->SetAsString("item " + std::to_string((i * 7919) % 100003));
        items.Post();
    }
    db.Commit();
}

void Disconnect(TOrqDataBase& Db) { Db.SetConnected(false); }

// A separate read-only connection, so the count reflects what has been written to the file; the
// table's destructor closes it on return.
int CountRows(const std::string& Path, const std::string& Table) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.SetReadOnly(true);
    db.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName(Table);
    table.Open();
    return table.RecordCount();
}

// A missing file reads as an empty string and counts 0 pages.
int PdfPages(const std::string& Path) {
    const std::string pdf = platform::FileExists(Path) ? ReadAll(Path) : std::string();
    // The character after "/Page" must not be 's', so "/Type /Pages" tree nodes are not counted,
    // only the page objects.
    const std::regex page("/Type\\s*/Page[^s]");
    return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

std::string SaveShot(QWidget& Widget, const std::string& Name) {
    QDir().mkpath(OSTRA_SCREENSHOT_DIR);
    const std::string path = std::string(OSTRA_SCREENSHOT_DIR) + "/" + Name + ".png";
    // A failed save is a non-fatal test failure that names the path; the path is returned either
    // way.
    EXPECT_TRUE(Widget.grab().save(QString::fromStdString(path))) << path;
    return path;
}

std::vector<std::string> Clipped(QWidget& Root) {
    std::vector<std::string> clipped;
    for (QLabel* label : Root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() &&
            label->fontMetrics().horizontalAdvance(label->buddy() ? QString(label->text()).remove('&') : label->text()) >
                label->contentsRect().width())
            clipped.push_back(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
    for (QAbstractButton* button : Root.findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        auto* tool = qobject_cast<QToolButton*>(button);
        // An icon-only tool button with an icon shows no text and cannot clip it.
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) continue;
        // A check box or radio button needs its indicator beside the text (its size hint); a push
        // or tool button its text and icon with a little room on each side.
        int needed = button->sizeHint().width();
        if (!qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) {
            // For example, text 50 pixels wide needs 56, and with a 16-pixel icon 76.
            needed = button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')) + 6;
            if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
        }
        if (button->width() < needed)
            clipped.push_back(button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"");
    }
    return clipped;
}

int Press(QDialog& Dialog, const char* Name) {
    auto* button = Dialog.findChild<QAbstractButton*>(Name);
    // A missing button fails the test and answers Rejected without touching the dialog.
    if (!button) {
        ADD_FAILURE() << "no button " << Name << " in " << Dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    button->click();
    // The result is read after the click, so it is whatever the click left; a click that does not
    // end the dialog leaves the earlier result.
    return Dialog.result();
}

void TEditorTest::SetUp() {
    EnsureTestApplication();
    SetUIServices(&Ui);
    SetApplicationExeName(Dir.File("OstraEditor"));
    // Each modal dialog takes the step at the front of the queue; the step is moved out and popped
    // before it runs, so a dialog it opens gets the next step. With no step queued the test fails
    // and the dialog is rejected.
    FHook = std::make_unique<TModalRunHookScope>([this](QDialog& Dialog) {
        if (FDialogs.empty()) {
            ADD_FAILURE() << "an unexpected dialog: " << Dialog.objectName().toStdString();
            return int(QDialog::Rejected);
        }
        auto step = std::move(FDialogs.front());
        FDialogs.pop_front();
        return step(Dialog);
    });
}

void TEditorTest::TearDown() {
    // The form is freed and its events settled while the hook is still installed, so dialogs and
    // deferred deletes from its teardown still meet the script.
    FForm.reset();
    Settle();
    EXPECT_TRUE(FDialogs.empty()) << FDialogs.size() << " scripted dialogs were not shown";
    FHook.reset();
    // The globals are reset in the reverse order of SetUp.
    SetApplicationExeName("");
    SetUIServices(nullptr);
}

TMainEditorForm& TEditorTest::Form(bool WithStartDialog) {
    // Any earlier form is destroyed when the new one replaces it.
    FForm = std::make_unique<TMainEditorForm>();
    FForm->SetStartDialogShown(!WithStartDialog);
    FForm->show();
    Settle();
    return *FForm;
}

void TEditorTest::CloseForm() {
    // Expects a form from Form(); closing before reset lets its close handling run.
    FForm->close();
    FForm.reset();
    Settle();
}

void TEditorTest::Settle() {
    QCoreApplication::processEvents();
    // processEvents leaves posted deferred deletes pending, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<std::string> TEditorTest::Messages() const { return Ui.MessageTexts(); }

std::vector<std::string> TEditorTest::Exceptions() const {
    std::vector<std::string> texts;
    // Only each report's message text, in the order recorded.
    for (const auto& call : Ui.Exceptions()) texts.push_back(call.Message);
    return texts;
}

}  // namespace ostra::test
