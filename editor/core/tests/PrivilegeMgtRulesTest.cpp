// The group privileges dialog's state and its field chooser on a real secured database, with the
// questions scripted: loading and showing, ticking rows, adding and deleting tables (whole names
// ignoring case), field lists of any length stored and read back, the consistency check and its
// question, and the save question of a dialog closed with changes.
#include <gtest/gtest.h>

#include "editor/core/PrivilegeMgtRules.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "host/UIServices.h"
#include "host/db/Field.h"
#include "editor/core/tests/support/SecuredDatabase.h"
#include "testsupport/TestFiles.h"

using namespace ostra;

namespace {

constexpr int CWideFields = 60;
std::string WideField(int i) { return "FIELD_NUMBER_" + std::to_string(100 + i); }

class PrivilegeMgtRules : public ::testing::Test {
protected:
    void SetUp() override {
        test::CreateSecuredDatabase(Db, Dir.File("secure.orq"), true);
        Db.SecurityManager().AddGroup("clerks");
        Create("Order", {"ID", "NAME", "NOTE"});
        Create("Orders", {"ID", "NAME"});
        std::vector<std::string> wide;
        for (int i = 0; i < CWideFields; ++i) wide.push_back(WideField(i));
        Create("wide", wide);
    }
    void Create(const std::string& Name, const std::vector<std::string>& Fields) {
        TOrqTable table(nullptr);
        table.SetDataBase(&Db);
        table.SetTableName(Name);
        for (const std::string& field : Fields) table.FieldDefs().Add(field, ftString, 20);
        table.CreateTable();
    }
    // A fresh state on the group's stored privileges.
    std::unique_ptr<TPrivilegeMgtState> Open(bool ReadOnly = false) {
        auto state = std::make_unique<TPrivilegeMgtState>(Db, "clerks", ReadOnly);
        state->Load();
        return state;
    }
    static int Row(const TPrivilegeMgtState& State, const std::string& Name) {
        for (size_t i = 0; i < State.Rows().size(); ++i)
            if (State.Rows()[i] == Name) return int(i);
        return -1;
    }
    static int PrivilegeRow(TObjectPrivilegeType Type) {
        for (size_t i = 0; i < CObjectPrivilegeRows.size(); ++i)
            if (CObjectPrivilegeRows[i] == Type) return int(i);
        return -1;
    }
    // Ticks Type on table Name (added to the list first when needed).
    static void Grant(TPrivilegeMgtState& State, const std::string& Name, TObjectPrivilegeType Type) {
        if (Row(State, Name) < 0) State.AddTables({Name});
        State.SelectRow(Row(State, Name));
        State.SelectPrivilege(PrivilegeRow(Type));
        State.SetObjectPrivilege(PrivilegeRow(Type), true);
    }
    std::vector<std::string> Messages() const { return Ui.MessageTexts(); }

    test::TempDir Dir;
    THeadlessUIServices Ui;
    TUIServicesScope UiScope{Ui};
    TOrqDataBase Db{nullptr};
};

}  // namespace

TEST_F(PrivilegeMgtRules, AGroupWithoutPrivilegesShowsOnlyTheDefaultsUnticked) {
    auto state = Open();
    EXPECT_EQ(state->Rows(), std::vector<std::string>{CDefaultTableRow});
    const TTablePrivilegeView view = state->TableView();
    EXPECT_FALSE(view.CreateObject);
    EXPECT_TRUE(view.CreateObjectEnabled);
    for (bool checked : view.Checked) EXPECT_FALSE(checked);
    const TPrivilegeButtons buttons = state->Buttons();
    EXPECT_TRUE(buttons.AddTable);
    EXPECT_FALSE(buttons.DeleteTable);  // "<default>" stays
    EXPECT_FALSE(buttons.DeletePrivilege);
    EXPECT_FALSE(buttons.Apply);
}

TEST_F(PrivilegeMgtRules, TickedRowsAreStoredAndShownAgain) {
    auto state = Open();
    state->SetCreateObject(true);
    state->SetCreateObject(false);  // ticked and cleared again: no create privilege
    state->SelectPrivilege(PrivilegeRow(opExecuteObj));
    state->SetObjectPrivilege(PrivilegeRow(opExecuteObj), true);
    Grant(*state, "Orders", opExecuteObj);
    Grant(*state, "Orders", opReadData);
    EXPECT_TRUE(state->Buttons().EditFields);
    EXPECT_TRUE(state->Buttons().Apply);
    state->SetSystemPrivilege(spViewUsers, true);
    state->Apply();
    EXPECT_FALSE(state->Modified());
    EXPECT_TRUE(Messages().empty());

    auto again = Open();
    EXPECT_EQ(again->Rows(), (std::vector<std::string>{CDefaultTableRow, "Orders"}));
    EXPECT_FALSE(again->TableView().CreateObject);
    EXPECT_TRUE(again->TableView().Checked[PrivilegeRow(opExecuteObj)]);
    again->SelectRow(1);
    const TTablePrivilegeView orders = again->TableView();
    EXPECT_TRUE(orders.Checked[PrivilegeRow(opReadData)]);
    EXPECT_EQ(orders.Fields[PrivilegeRow(opReadData)], "ALL");
    EXPECT_FALSE(orders.Checked[PrivilegeRow(opUpdateData)]);
    EXPECT_FALSE(orders.CreateObjectEnabled);
    EXPECT_TRUE(again->HasSystemPrivilege(spViewUsers));
    EXPECT_FALSE(again->HasSystemPrivilege(spEditGroups));
}

TEST_F(PrivilegeMgtRules, TablesAreMatchedAsWholeNamesIgnoringCase) {
    auto state = Open();
    // "Orders" listed does not hide "Order"; "ORDERS" is "Orders".
    state->AddTables({"Orders"});
    state->AddTables({"Order", "ORDERS"});
    EXPECT_EQ(state->Rows(), (std::vector<std::string>{CDefaultTableRow, "Orders", "Order"}));
    EXPECT_EQ(state->SelectedRow(), "Order");
    Grant(*state, "Order", opExecuteObj);
    Grant(*state, "Orders", opExecuteObj);
    Grant(*state, "Orders", opDeleteData);
    // A privilege named in another case is found by the row (one case rule everywhere).
    TObjectPrivilege& odd = *const_cast<TPrivileges&>(state->WorkPrivileges()).ObjectPrivileges()->Add();
    odd.SetObjectType(doTable);
    odd.SetObjectName("ORDERS");
    odd.SetPrivilegeType(opInsertData);
    odd.SetFields("ALL");
    state->SelectRow(Row(*state, "Orders"));
    EXPECT_TRUE(state->TableView().Checked[PrivilegeRow(opInsertData)]);
    state->SetObjectPrivilege(PrivilegeRow(opInsertData), false);
    EXPECT_FALSE(state->TableView().Checked[PrivilegeRow(opInsertData)]);
    // Deleting "Orders" leaves "Order" and its privilege; the row above is selected.
    state->SelectRow(Row(*state, "Orders"));
    state->DeleteTable();
    EXPECT_EQ(state->Rows(), (std::vector<std::string>{CDefaultTableRow, "Order"}));
    EXPECT_EQ(state->SelectedRow(), CDefaultTableRow);
    state->SelectRow(1);
    EXPECT_TRUE(state->TableView().Checked[PrivilegeRow(opExecuteObj)]);
    EXPECT_THROW(state->AddTables({}), Exception);
    // After the picker ran on the three tables and all are listed, "Add table" is disabled.
    EXPECT_EQ(state->DatabaseTables().size(), 3u);
    EXPECT_TRUE(state->Buttons().AddTable);
    state->AddTables({"Orders", "wide"});
    EXPECT_FALSE(state->Buttons().AddTable);
}

TEST_F(PrivilegeMgtRules, FieldListsOfAnyLengthAreStoredAndReadBack) {
    struct TCase {
        std::string Table;
        std::vector<int> Include;  // indexes into the available list, in one move
        std::string Stored;        // the fields shown after the save
    };
    std::vector<int> most;
    for (int i = 0; i < CWideFields - 1; ++i) most.push_back(i);
    std::string mostNames;  // moved last selected first: the included list is in reverse order
    for (int i = CWideFields - 2; i >= 0; --i) mostNames += (mostNames.empty() ? "" : ",") + WideField(i);
    std::string sortedMost;
    for (int i = 0; i < CWideFields - 1; ++i) sortedMost += (sortedMost.empty() ? "" : ",") + WideField(i);
    const TCase cases[] = {
        {"Order", {0, 1}, "ID,NAME"},      // two of three
        {"Order", {0, 1, 2}, "ALL"},       // every field
        {"wide", most, sortedMost},        // 59 identifiers: too long for the short column
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table + " " + c.Stored);
        auto state = Open();
        Grant(*state, c.Table, opExecuteObj);
        Grant(*state, c.Table, opUpdateData);
        TFieldChooserState chooser;
        chooser.Load(state->PrivilegeFields(), state->TableFieldNames());
        EXPECT_TRUE(chooser.Available().empty());
        chooser.ExcludeAll();
        EXPECT_THROW(chooser.Result(), Exception);  // "No fields were selected"
        chooser.Include(c.Include);
        if (c.Table == "wide") EXPECT_EQ(chooser.Result(), mostNames);
        state->SetPrivilegeFields(chooser.Result());
        state->Apply();

        auto again = Open();
        again->SelectRow(Row(*again, c.Table));
        EXPECT_EQ(again->TableView().Fields[PrivilegeRow(opUpdateData)], c.Stored);
        // A second save of the list read back keeps it (the long column is read and written).
        again->SelectPrivilege(PrivilegeRow(opUpdateData));
        again->SetPrivilegeFields(again->PrivilegeFields());
        again->Apply();
        auto third = Open();
        third->SelectRow(Row(*third, c.Table));
        EXPECT_EQ(third->TableView().Fields[PrivilegeRow(opUpdateData)], c.Stored);
        Db.SecurityManager().RevokePrivileges("clerks");
    }
}

TEST_F(PrivilegeMgtRules, TheFieldChooserMovesSelectionsAndSelectsTheNextItem) {
    TFieldChooserState chooser;
    chooser.Load("NOTE", {"ID", "NAME", "NOTE", "AMOUNT"});
    EXPECT_EQ(chooser.Available(), (std::vector<std::string>{"AMOUNT", "ID", "NAME"}));
    EXPECT_EQ(chooser.Included(), std::vector<std::string>{"NOTE"});
    EXPECT_FALSE(chooser.FieldsChanged());
    EXPECT_EQ(chooser.Include({2, 0}), 0);  // AMOUNT and NAME; ID is now at 0
    EXPECT_EQ(chooser.Included(), (std::vector<std::string>{"NOTE", "NAME", "AMOUNT"}));
    EXPECT_TRUE(chooser.FieldsChanged());
    EXPECT_EQ(chooser.Include({0}), -1);  // the list is empty
    EXPECT_EQ(chooser.Result(), "ALL");
    EXPECT_EQ(chooser.Exclude({3}), 2);  // ID back, clamped to the last item
    EXPECT_EQ(chooser.Available(), std::vector<std::string>{"ID"});
    EXPECT_EQ(chooser.Result(), "NOTE,NAME,AMOUNT");
    // Names with a space or comma are quoted in the comma text and come back whole.
    chooser.Load("\"Order No\",NAME", {"ID", "NAME", "Order No"});
    EXPECT_EQ(chooser.Included(), (std::vector<std::string>{"Order No", "NAME"}));
    chooser.Include({0});
    chooser.Exclude({2});
    EXPECT_EQ(chooser.Result(), "\"Order No\",NAME");
}

TEST_F(PrivilegeMgtRules, DataPrivilegesWithoutTheTablesOwnOpenPrivilegeAskBeforeSaving) {
    auto state = Open();
    state->SelectPrivilege(PrivilegeRow(opExecuteObj));
    state->SetObjectPrivilege(PrivilegeRow(opExecuteObj), true);  // the defaults do not count
    Grant(*state, "Orders", opInsertData);
    Grant(*state, "Orders", opReadData);
    Grant(*state, "Order", opExecuteObj);
    Grant(*state, "Order", opDeleteData);
    const std::string question =
        "There are possible inconsistancies in privilege allocations: \r\n"
        "Orders: Insert data privilege allocated without Open object privilege\r\n"
        "Orders: Read data privilege allocated without Open object privilege\r\n"
        "Proceed?";
    Ui.ScriptAnswer(mrNo);
    state->Apply();
    EXPECT_EQ(Messages().back(), question);
    EXPECT_TRUE(state->Modified());
    EXPECT_EQ(Open()->Rows().size(), 1u);  // nothing stored
    Ui.ScriptAnswer(mrYes);
    state->Apply();
    EXPECT_FALSE(state->Modified());
    EXPECT_EQ(Open()->Rows().size(), 3u);
}

TEST_F(PrivilegeMgtRules, ClosingWithChangesAsksWhetherToSave) {
    struct TCase {
        std::vector<int> Answers;  // the save question, then the consistency question
        bool Closes;
        bool Stored;
    };
    const TCase cases[] = {
        {{mrCancel}, false, false},
        {{mrNo}, true, false},
        {{mrYes}, true, true},
        {{mrYes, mrNo}, false, false},  // the consistency check refused: the dialog stays
        {{mrYes, mrYes}, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Answers));
        Db.SecurityManager().RevokePrivileges("clerks");
        auto state = Open();
        Grant(*state, "Orders", c.Answers.size() > 1 ? opReadData : opExecuteObj);
        Ui.ClearLog();
        for (int answer : c.Answers) Ui.ScriptAnswer(answer);
        EXPECT_EQ(state->ConfirmClose(), c.Closes);
        EXPECT_EQ(Messages().front(), CSaveChangesQuestion);
        EXPECT_EQ(Messages().size(), c.Answers.size());
        EXPECT_EQ(Open()->Rows().size(), c.Stored ? 2u : 1u);
    }
    // Unchanged: closes without a question; Cancel discards.
    auto state = Open();
    Ui.ClearLog();
    EXPECT_TRUE(state->ConfirmClose());
    Grant(*state, "Orders", opExecuteObj);
    state->DiscardChanges();
    EXPECT_TRUE(state->ConfirmClose());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PrivilegeMgtRules, TheReadOnlyViewChangesNothing) {
    auto state = Open(true);
    const TPrivilegeButtons buttons = state->Buttons();
    EXPECT_FALSE(buttons.AddTable || buttons.DeleteTable || buttons.DeletePrivilege || buttons.EditFields ||
                 buttons.Apply);
    EXPECT_FALSE(state->TableView().CreateObjectEnabled);
    state->SetObjectPrivilege(0, true);
    state->SetCreateObject(true);
    state->SetSystemPrivilege(spEditUsers, true);
    EXPECT_FALSE(state->Modified());
    EXPECT_EQ(state->WorkPrivileges().ObjectPrivileges()->Count(), 0);
    EXPECT_THROW(state->AddTables({"Orders"}), Exception);
}

TEST_F(PrivilegeMgtRules, EngineErrorsLeaveTheWorkingCopyAndTheModifiedFlag) {
    // "administrators" cannot be changed: 10123 on saving, the working copy kept.
    TPrivilegeMgtState admins(Db, C_AdministratorsGroup, false);
    admins.Load();
    EXPECT_TRUE(admins.TableView().Checked[PrivilegeRow(opReadData)]);
    admins.SelectPrivilege(PrivilegeRow(opReadData));
    admins.SetObjectPrivilege(PrivilegeRow(opReadData), false);
    const int count = admins.WorkPrivileges().ObjectPrivileges()->Count();
    try {
        admins.Apply();
        ADD_FAILURE() << "saved";
    } catch (const EOrqDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode, 10123);
    }
    EXPECT_TRUE(admins.Modified());
    EXPECT_EQ(admins.WorkPrivileges().ObjectPrivileges()->Count(), count);
    // Fields of a privilege that is not there: the dialog's own error.
    auto state = Open();
    state->AddTables({"Orders"});
    state->SelectPrivilege(PrivilegeRow(opReadData));
    try {
        state->PrivilegeFields();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Internal error - Object privilege could not be found");
    }
    EXPECT_FALSE(state->DeletePrivilege());
    EXPECT_EQ(Messages().back(), "The object privilege could not be found");
}
