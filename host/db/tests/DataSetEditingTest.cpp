// Editing through TDataSet: the states and their events in order, insert/append/edit/post/cancel/
// delete, required fields, the error events, calculated and lookup fields, and filtering through
// OnFilterRecord with the find operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/db/FieldClasses.h"
#include "host/db/NumericFields.h"
#include "host/db/StringField.h"
#include "host/UIServices.h"
#include "host/db/tests/support/TestLinks.h"
#include "host/db/tests/support/VectorDataSet.h"

namespace ostra::test {
namespace {

// Fixture for the editing tests: five people rows shown through Source with one recording link.
// Record() installs the logging handlers only when a test wants them.
class Editing : public ::testing::Test {
protected:
    void SetUp() override {
        AddPeople(DS, 5);
        Source.SetDataSet(&DS);
        Link.SetDataSource(&Source);
    }

    // Logs every dataset event and the data source's notices into Log.
    void Record() {
        // on("X") makes a dataset handler that appends the literal "X". The name is a pointer to a
        // string literal, so it stays valid for as long as the handler lives.
        auto on = [this](const char* name) { return [this, name](TDataSet*) { Log.push_back(name); }; };
        DS.BeforeInsert = on("BeforeInsert");
        DS.AfterInsert = on("AfterInsert");
        DS.BeforeEdit = on("BeforeEdit");
        DS.AfterEdit = on("AfterEdit");
        DS.BeforePost = on("BeforePost");
        DS.AfterPost = on("AfterPost");
        DS.BeforeCancel = on("BeforeCancel");
        DS.AfterCancel = on("AfterCancel");
        DS.BeforeDelete = on("BeforeDelete");
        DS.AfterDelete = on("AfterDelete");
        DS.BeforeScroll = on("BeforeScroll");
        DS.AfterScroll = on("AfterScroll");
        DS.OnNewRecord = on("OnNewRecord");
        // Logs the source's state by its identifier, for example "State dsInsert".
        Source.OnStateChange = [this](TObject*) { Log.push_back(std::string("State ") + DataSetStateIdents[Source.State()]); };
        // A null field means the whole record changed, which is logged as "*".
        Source.OnDataChange = [this](TObject*, TField* f) { Log.push_back("DataChange " + (f ? f->FieldName() : "*")); };
    }

    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(Log);
        return taken;
    }

    int ActiveId() { return DS.FieldByName("ID")->AsInteger(); }

    TVectorDataSet DS{nullptr};
    TDataSource Source{nullptr};
    TRecordingLink Link;
    std::vector<std::string> Log;
};

TEST_F(Editing, InsertPostFiresItsEventsInOrderAndStoresBeforeTheActiveRecord) {
    DS.Open();
    // Moves to ID 2 (row index 1), so the insert lands before it.
    DS.Next();
    Record();
    DS.FieldByName("Name")->OnChange = [this](TField*) { Log.push_back("OnChange"); };
    DS.FieldByName("Name")->OnValidate = [this](TField* f) { Log.push_back("OnValidate " + f->AsString()); };

    DS.Insert();
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "State dsInsert", "OnNewRecord",
                                                "DataChange *", "AfterInsert", "AfterScroll"}));
    // A fresh insert is unmodified until a field is written.
    EXPECT_FALSE(DS.Modified());
    DS.FieldByName("ID")->SetAsInteger(42);
    DS.FieldByName("Name")->SetAsString("Eve");
    EXPECT_TRUE(DS.Modified());
    // ID has no handlers, so it logs only DataChange ID. Name's OnValidate sees the new value
    // "Eve" before the data-change notice, and OnChange comes after it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"DataChange ID", "OnValidate Eve", "DataChange Name", "OnChange"}));

    DS.Post();
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforePost", "State dsBrowse", "DataChange *", "AfterPost"}));
    EXPECT_EQ(ActiveId(), 42);
    EXPECT_EQ(DS.RowValue(1, "ID").AsInteger(), 42);
    EXPECT_EQ(DS.RowValue(1, "Name").AsString(), "Eve");
    EXPECT_EQ(DS.RowValue(2, "ID").AsInteger(), 2);
    // The row is stored at index 1, where the active record was, and pushes ID 2 to index 2. There
    // are now six rows.
    EXPECT_EQ(DS.RecordCount(), 6);
}

TEST_F(Editing, EditPostCancelAndDeleteFireTheirEvents) {
    DS.Open();
    Record();
    DS.Edit();
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforeEdit", "State dsEdit", "DataChange *", "AfterEdit"}));
    DS.FieldByName("Name")->SetAsString("Ann");
    DS.Post();
    // The earlier DataChange Name comes from the field write. Post itself adds BeforePost, the
    // state change, a whole-record notice and AfterPost.
    EXPECT_EQ(Take(), (std::vector<std::string>{"DataChange Name", "BeforePost", "State dsBrowse", "DataChange *",
                                                "AfterPost"}));
    EXPECT_EQ(DS.RowValue(0, "Name").AsString(), "Ann");

    DS.Edit();
    DS.FieldByName("Name")->SetAsString("Bob");
    Take();
    DS.Cancel();
    // Cancelling an edit fires no scroll events, and the field reads the posted value again.
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforeCancel", "State dsBrowse", "DataChange *", "AfterCancel"}));
    EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Ann");

    DS.Insert();
    Take();
    DS.Cancel();
    // Cancelling an insert leaves the inserted position, so it adds a scroll pair. The current
    // record goes back to ID 1.
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforeCancel", "BeforeScroll", "State dsBrowse", "DataChange *",
                                                "AfterCancel", "AfterScroll"}));
    EXPECT_EQ(ActiveId(), 1);

    DS.Delete();
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "DataChange *", "AfterDelete",
                                                "AfterScroll"}));
    EXPECT_EQ(ActiveId(), 2);
    EXPECT_EQ(DS.RowCount(), 4);
    // Cancel and Post outside an editing state change nothing.
    DS.Cancel();
    // Cancel in dsBrowse is silent, while Post throws; neither logs an event.
    EXPECT_THROW(DS.Post(), EDatabaseError);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Editing, AppendAddsAfterTheLastRecordAndDeleteOfTheLastMovesBack) {
    // A two-record window, so Append has to move the window to the end.
    Link.SetBufferCount(2);
    DS.Open();
    DS.Append();
    DS.FieldByName("ID")->SetAsInteger(6);
    DS.Post();
    EXPECT_EQ(ActiveId(), 6);
    // The appended row is stored after the last one, at index 5.
    EXPECT_EQ(DS.RowValue(5, "ID").AsInteger(), 6);
    DS.Delete();
    // Deleting the last record makes the new last record, ID 5, current.
    EXPECT_EQ(ActiveId(), 5);
    // Delete while inserting only cancels the insert.
    DS.Insert();
    DS.Delete();
    // Delete during an insert only cancels it, so the row count stays five.
    EXPECT_EQ(DS.State(), dsBrowse);
    EXPECT_EQ(DS.RowCount(), 5);
}

TEST_F(Editing, EditOnAnEmptyDataSetInserts) {
    TVectorDataSet empty(nullptr);
    empty.AddColumn("ID", ftInteger);
    empty.Open();
    empty.Edit();
    // With no record to edit, Edit starts an insert instead.
    EXPECT_EQ(empty.State(), dsInsert);
    empty.FieldByName("ID")->SetAsInteger(1);
    empty.Post();
    EXPECT_EQ(empty.RowCount(), 1);
    EXPECT_FALSE(empty.IsEmpty());
}

TEST_F(Editing, NavigationPostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
    DS.Open();
    DS.Edit();
    DS.FieldByName("Name")->SetAsString("Zed");
    DS.Next();
    EXPECT_EQ(DS.State(), dsBrowse);
    // Moving off a modified record posts it before the move.
    EXPECT_EQ(DS.RowValue(0, "Name").AsString(), "Zed");

    Record();
    DS.Edit();
    Take();
    DS.Next();
    // Moving off an unmodified edit cancels it, and the cancel events come before the scroll pair.
    EXPECT_EQ(Take(), (std::vector<std::string>{"BeforeCancel", "State dsBrowse", "DataChange *", "AfterCancel",
                                                "BeforeScroll", "DataChange *", "AfterScroll"}));
    // The links hear that the dataset leaves the editing state.
    EXPECT_EQ(ActiveId(), 3);
}

TEST_F(Editing, RequiredFieldsMustHaveAValue) {
    DS.Open();
    DS.Append();
    DS.FieldByName("Name")->SetAsString("NoId");
    Link.Take();
    try {
        DS.Post();
        FAIL() << "posted without the required ID";
    } catch (const EDatabaseError& e) {
        // The message fills SFieldRequired with the field's name, and the dataset stays in
        // dsInsert.
        EXPECT_EQ(std::string(e.what()), Format(SFieldRequired, {"ID"}));
    }
    EXPECT_EQ(DS.State(), dsInsert);
    std::vector<std::string> heard = Link.Take();
    // The dataset asks its links to focus the missing field.
    EXPECT_NE(std::find(heard.begin(), heard.end(), "focus ID"), heard.end());
    // The message names the display label.
    DS.FieldByName("ID")->SetDisplayLabel("Identifier");
    EXPECT_THROW(
        {
            try {
                DS.Post();
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(std::string(e.what()), Format(SFieldRequired, {"Identifier"}));
                // Rethrows after checking the message, so EXPECT_THROW still sees the
                // EDatabaseError.
                throw;
            }
        },
        EDatabaseError);
    // A read-only required field is the dataset's to fill.
    DS.FieldByName("ID")->SetReadOnly(true);
    // A read-only field is exempt from the required check, so the post succeeds with six rows.
    DS.Post();
    EXPECT_EQ(DS.RowCount(), 6);
}

TEST_F(Editing, PostErrorEventsRetryAbortOrFail) {
    DS.Open();
    int calls = 0;
    DS.OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
        ++calls;
        EXPECT_STREQ(e.what(), "post failed");
        action = calls == 1 ? daRetry : (calls == 2 ? daAbort : daFail);
    };
    // The next post fails once. The handler answers daRetry on its first call, the second attempt
    // succeeds, and there is one call.
    DS.PostFailures = 1;
    DS.Edit();
    DS.FieldByName("Name")->SetAsString("Retried");
    DS.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DS.RowValue(0, "Name").AsString(), "Retried");

    DS.PostFailures = 2;
    DS.Edit();
    DS.FieldByName("Name")->SetAsString("Aborted");
    // With two failures queued, call 2 answers daAbort. Post then throws EAbort and leaves the
    // record in dsEdit.
    EXPECT_THROW(DS.Post(), EAbort);
    EXPECT_EQ(DS.State(), dsEdit);
    // The second queued failure reaches call 3, which answers daFail, so the original
    // EDatabaseError is thrown.
    EXPECT_THROW(DS.Post(), EDatabaseError);
    EXPECT_EQ(calls, 3);
    DS.Cancel();
    EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Retried");

    DS.DeleteFailures = 1;
    DS.OnDeleteError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daRetry; };
    // One delete failure followed by a retry still deletes, leaving four rows.
    DS.Delete();
    EXPECT_EQ(DS.RowCount(), 4);
}

TEST_F(Editing, ReadOnlyDataSetsAndFieldsRefuseChanges) {
    DS.Open();
    DS.FieldByName("Name")->SetReadOnly(true);
    DS.Edit();
    try {
        DS.FieldByName("Name")->SetAsString("x");
        FAIL() << "wrote a read-only field";
    } catch (const EDatabaseError& e) {
        // The message names the read-only field.
        EXPECT_EQ(std::string(e.what()), Format(SFieldReadOnly, {"Name"}));
    }
    DS.Cancel();
    try {
        DS.FieldByName("Amount")->SetAsFloat(1);
        FAIL() << "wrote a field while browsing";
    } catch (const EDatabaseError& e) {
        // Writing any field while browsing throws SNotEditing.
        EXPECT_STREQ(e.what(), SNotEditing);
    }
    DS.Close();
    DS.SetReadOnly(true);
    DS.Open();
    // A read-only dataset reports that it cannot be modified, refuses Edit and Insert, and its
    // fields report the same.
    EXPECT_FALSE(DS.CanModify());
    EXPECT_THROW(DS.Edit(), EDatabaseError);
    EXPECT_THROW(DS.Insert(), EDatabaseError);
    EXPECT_EQ(DS.State(), dsBrowse);
    EXPECT_FALSE(DS.FieldByName("ID")->CanModify());
}

TEST_F(Editing, OnNewRecordSetsDefaultsAndAFailureUndoesTheInsert) {
    DS.Open();
    DS.OnNewRecord = [](TDataSet* d) { d->FieldByName("Amount")->SetAsFloat(9.5); };
    DS.Insert();
    EXPECT_EQ(DS.FieldByName("Amount")->AsFloat(), 9.5);
    // Values set in OnNewRecord do not set Modified.
    EXPECT_FALSE(DS.Modified()) << "defaults do not count as changes";
    DS.Cancel();

    DS.Next();
    DS.OnNewRecord = [](TDataSet*) { throw EDatabaseError("no new records"); };
    // A throwing OnNewRecord makes Insert throw. The dataset returns to dsBrowse on ID 2 with a
    // single buffered record.
    EXPECT_THROW(DS.Insert(), EDatabaseError);
    EXPECT_EQ(DS.State(), dsBrowse);
    EXPECT_EQ(ActiveId(), 2);
    EXPECT_EQ(DS.BufferedCount(), 1);
}

TEST_F(Editing, ClearFieldsEmptiesTheEditedRecord) {
    DS.Open();
    // ClearFields needs an editing state.
    EXPECT_THROW(DS.ClearFields(), EDatabaseError);
    DS.Edit();
    DS.ClearFields();
    EXPECT_TRUE(DS.FieldByName("Name")->IsNull());
    DS.Cancel();
    // Cancel brings back the stored name after ClearFields.
    EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Name1");
}

// ---- Calculated and lookup fields -------------------------------------------------------------------

// Makes persistent fields for the people columns so that calculated fields can join them.
void AddPersistentPeopleFields(TVectorDataSet& ds) {
    // The fields are owned by the dataset. ID is required, and Name is given size 20.
    auto* id = CreateComponent<TIntegerField>(&ds);
    id->SetFieldName("ID");
    id->SetRequired(true);
    id->SetDataSet(&ds);
    auto* name = CreateComponent<TStringField>(&ds);
    name->SetFieldName("Name");
    name->SetSize(20);
    name->SetDataSet(&ds);
    auto* amount = CreateComponent<TFloatField>(&ds);
    amount->SetFieldName("Amount");
    amount->SetDataSet(&ds);
}

TEST_F(Editing, CalculatedFieldsFollowEachRecordAndEdits) {
    AddPersistentPeopleFields(DS);
    auto* twice = CreateComponent<TFloatField>(&DS);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(&DS);
    int calcs = 0;
    // Counts calls and doubles Amount. The handler runs with the dataset in dsCalcFields.
    DS.OnCalcFields = [&](TDataSet* d) {
        ++calcs;
        EXPECT_EQ(d->State(), dsCalcFields);
        d->FieldByName("Twice")->SetAsFloat(d->FieldByName("Amount")->AsFloat() * 2);
    };
    Link.SetBufferCount(2);
    DS.Open();
    EXPECT_EQ(DS.CalcFieldsSize(), 9);
    // A calculated field has no column, so its FieldNo is -1.
    EXPECT_EQ(twice->FieldNo(), -1);
    // Amount is 1.5 times ID in these rows: ID 1 gives 3.0, and after MoveBy(3), ID 4 gives 12.0.
    EXPECT_EQ(twice->AsFloat(), 3.0);
    DS.MoveBy(3);
    EXPECT_EQ(twice->AsFloat(), 12.0);
    EXPECT_TRUE(DS.FindField("Born") == nullptr) << "persistent fields replace the default ones";

    DS.Edit();
    DS.FieldByName("Amount")->SetAsFloat(10);
    // With AutoCalcFields on, a field write recalculates at once.
    EXPECT_EQ(twice->AsFloat(), 20.0);
    DS.SetAutoCalcFields(false);
    calcs = 0;
    DS.FieldByName("Amount")->SetAsFloat(11);
    // With AutoCalcFields off, writes do not run OnCalcFields, and Twice keeps its old value, 20.
    EXPECT_EQ(calcs, 0);
    EXPECT_EQ(twice->AsFloat(), 20.0);
    DS.Post();
    EXPECT_EQ(twice->AsFloat(), 22.0) << "a fetched record is always calculated";
    // Post stores 11 at row 3, and the record fetched afterwards is recalculated to 22.
    EXPECT_EQ(DS.RowValue(3, "Amount").AsDouble(), 11.0);
}

TEST_F(Editing, ACalculatedFieldMustHaveAValueType) {
    AddPersistentPeopleFields(DS);
    auto* blob = CreateComponent<TStringField>(&DS);
    blob->SetFieldName("Calc");
    blob->SetFieldKind(fkCalculated);
    blob->SetDataSet(&DS);
    DS.Open();
    DS.Close();
    auto* bytes = CreateFieldOfType(ftBytes, &DS);
    bytes->SetFieldName("Raw");
    bytes->SetFieldKind(fkCalculated);
    bytes->SetDataSet(&DS);
    try {
        DS.Open();
        FAIL() << "a Bytes field cannot be calculated";
    } catch (const EDatabaseError& e) {
        // A string field can be calculated, but a Bytes field makes Open throw SInvalidCalcType
        // naming the field.
        EXPECT_EQ(std::string(e.what()), Format(SInvalidCalcType, {"Raw"}));
    }
}

TEST_F(Editing, LookupFieldsTakeTheResultOfTheLookupDataSet) {
    TVectorDataSet countries(nullptr);
    countries.AddColumn("Code", ftInteger);
    countries.AddColumn("Country", ftString, 20);
    countries.AppendRow({1, "Norway"});
    countries.AppendRow({2, "Chile"});

    TVectorDataSet people(nullptr);
    people.AddColumn("ID", ftInteger);
    people.AddColumn("CountryCode", ftInteger);
    people.AppendRow({1, 2});
    people.AppendRow({2, 1});
    people.AppendRow({3, 7});
    for (const char* name : {"ID", "CountryCode"}) {
        auto* f = CreateComponent<TIntegerField>(&people);
        f->SetFieldName(name);
        f->SetDataSet(&people);
    }
    auto* country = CreateComponent<TStringField>(&people);
    country->SetFieldName("Country");
    country->SetFieldKind(fkLookup);
    country->SetDataSet(&people);

    // Incomplete lookup information refuses the open.
    try {
        people.Open();
        FAIL() << "opened with incomplete lookup information";
    } catch (const EDatabaseError& e) {
        // A lookup field with no lookup dataset, keys or result field makes Open throw
        // SLookupInfoError naming it.
        EXPECT_EQ(std::string(e.what()), Format(SLookupInfoError, {"Country"}));
    }
    country->SetLookupDataSet(&countries);
    country->SetKeyFields("CountryCode");
    country->SetLookupKeyFields("Code");
    country->SetLookupResultField("Country");
    people.Open();
    EXPECT_TRUE(countries.Active()) << "binding opens the lookup dataset";
    // Code 2 maps to Chile and code 1 to Norway, while code 7 has no match and gives null.
    EXPECT_EQ(country->AsString(), "Chile");
    people.Next();
    EXPECT_EQ(country->AsString(), "Norway");
    people.Next();
    EXPECT_TRUE(country->IsNull()) << "no country with code 7";

    people.Edit();
    people.FieldByName("CountryCode")->SetAsInteger(2);
    // Changing the key during an edit re-runs the lookup at once.
    EXPECT_EQ(country->AsString(), "Chile");
    people.Cancel();
    // The lookup itself does not move the lookup dataset.
    EXPECT_EQ(countries.FieldByName("Code")->AsInteger(), 1);
    // Lookup returns one value per requested field. ID 2 has code 1, so index 1 (Country) is
    // Norway.
    EXPECT_EQ(people.Lookup("ID", 2, "CountryCode;Country")[1].AsString(), "Norway");
    people.Close();
    country->SetLookupDataSet(&people);
    // A field that looks up in its own dataset makes Open throw.
    EXPECT_THROW(people.Open(), EDatabaseError) << "a dataset cannot look up in itself";
}

TEST_F(Editing, ADestroyedLookupDataSetIsForgotten) {
    auto countries = std::make_unique<TVectorDataSet>(nullptr);
    auto* field = CreateComponent<TStringField>(&DS);
    field->SetLookupDataSet(countries.get());
    countries.reset();
    // Destroying the lookup dataset clears the field's pointer to it.
    EXPECT_EQ(field->LookupDataSet(), nullptr);
}

TEST_F(Editing, ALookupDataSetOfTheFieldsOwnerIsForgottenThroughTheOwnersNotice) {
    // Siblings are not linked: the field hears of the lookup dataset going only because its
    // owner passes the notice on, which it skips for fields without a lookup.
    TComponent owner(nullptr);
    auto* field = CreateComponent<TStringField>(&owner);
    auto* bystander = CreateComponent<TIntegerField>(&owner);
    auto* countries = CreateComponent<TVectorDataSet>(&owner);
    field->SetLookupDataSet(countries);
    // The field is not registered for free notifications itself, so only the owner's notice can
    // reach it.
    ASSERT_FALSE(field->HasFreeNotifications());
    delete countries;
    EXPECT_EQ(field->LookupDataSet(), nullptr);
    // A field without a lookup is untouched by the notice.
    EXPECT_EQ(bystander->LookupDataSet(), nullptr);
    // Forgotten once, the field is skipped again; a new lookup is heard as the first was.
    auto* regions = CreateComponent<TVectorDataSet>(&owner);
    field->SetLookupDataSet(regions);
    delete regions;
    // After being cleared, the field still hears the owner's notice for a new lookup dataset.
    EXPECT_EQ(field->LookupDataSet(), nullptr);
}

// ---- Filtering and finding ----------------------------------------------------------------------------

TEST_F(Editing, OnFilterRecordHidesRejectedRecords) {
    // Accepts even IDs.
    DS.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 2 == 0; });
    DS.Open();
    EXPECT_EQ(DS.RecordCount(), 5) << "not filtered yet";
    DS.SetFiltered(true);
    // Once filtered, only IDs 2 and 4 remain, and ID 2 is current.
    EXPECT_EQ(DS.RecordCount(), 2);
    EXPECT_EQ(ActiveId(), 2);
    DS.Next();
    EXPECT_EQ(ActiveId(), 4);
    DS.Next();
    EXPECT_TRUE(DS.Eof());

    // A new handler applies at once.
    DS.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() > 3; });
    // The current ID 4 still passes the new handler, so it stays current. IDs 4 and 5 make the
    // count 2.
    EXPECT_EQ(ActiveId(), 4);
    EXPECT_EQ(DS.RecordCount(), 2);

    // A failing handler does not stop the scan: the application hears of it, the record keeps
    // the answer it had.
    THeadlessUIServices ui;
    // Exceptions reported to the application go to the headless UI for the scope's lifetime.
    TUIServicesScope scope(ui);
    DS.SetOnFilterRecord([](TDataSet* d, bool& accept) {
        if (d->FieldByName("ID")->AsInteger() == 3) throw EDatabaseError("bad record");
        accept = false;
    });
    EXPECT_EQ(DS.RecordCount(), 1);
    ASSERT_FALSE(ui.Exceptions().empty());
    EXPECT_EQ(ui.Exceptions()[0].Message, "bad record");
    EXPECT_EQ(ui.Exceptions()[0].Sender, &DS);
    // The handler throws on ID 3 before writing accept, so ID 3 is the only record kept. ID 4 is
    // rejected, which moves the dataset to ID 3.
    EXPECT_EQ(ActiveId(), 3);

    DS.SetFiltered(false);
    // Turning the filter off shows all five rows again.
    EXPECT_EQ(DS.RecordCount(), 5);
}

TEST_F(Editing, FindFirstAndNextHonourTheFilterHandlerWithoutFiltering) {
    DS.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 2 == 1; });
    DS.Open();
    DS.Next();
    EXPECT_TRUE(DS.FindFirst());
    // The Find operations use the odd-ID handler even though Filtered is off. FindFirst gives 1,
    // FindNext 3, FindLast 5 and FindPrior 3.
    EXPECT_EQ(ActiveId(), 1);
    EXPECT_TRUE(DS.FindNext());
    EXPECT_EQ(ActiveId(), 3);
    EXPECT_TRUE(DS.FindLast());
    EXPECT_EQ(ActiveId(), 5);
    EXPECT_TRUE(DS.FindPrior());
    EXPECT_EQ(ActiveId(), 3);
    EXPECT_TRUE(DS.Found());
    EXPECT_FALSE(DS.Filtered());
    EXPECT_EQ(DS.RecordCount(), 5);
    DS.Last();
    EXPECT_FALSE(DS.FindNext());
    // No accepted record follows the last one, so FindNext fails, clears Found and stays on ID 5.
    EXPECT_FALSE(DS.Found());
    EXPECT_EQ(ActiveId(), 5);
}

TEST_F(Editing, LocateMovesAndLookupDoesNot) {
    Link.SetBufferCount(3);
    DS.Open();
    EXPECT_TRUE(DS.Locate("Name", "name4", {loCaseInsensitive}));
    EXPECT_EQ(ActiveId(), 4);
    // Locate with loCaseInsensitive matches "Name4". In a three-record window the found record
    // sits in the middle slot, 1.
    EXPECT_EQ(DS.ActiveRecord(), 1) << "the found record is centred";
    // Without loCaseInsensitive the match is case-sensitive, so "name4" is not found.
    EXPECT_FALSE(DS.Locate("Name", "name4", {}));
    // Several fields are separated by ";" and matched against an array holding one value per
    // field.
    EXPECT_TRUE(DS.Locate("ID;Name", VarArrayOf({2, "Name2"}), {}));
    EXPECT_EQ(ActiveId(), 2);
    EXPECT_EQ(DS.Lookup("ID", 5, "Amount").AsDouble(), 7.5);
    EXPECT_TRUE(VarIsNull(DS.Lookup("ID", 99, "Amount")));
    // Lookup returned ID 5's Amount of 7.5, and null for an ID that is absent, without moving off
    // ID 2.
    EXPECT_EQ(ActiveId(), 2);
    // Several field names give an array in the same order, so index 1 is Name.
    EXPECT_EQ(DS.GetFieldValue("ID;Name")[1].AsString(), "Name2");
}

}  // namespace
}  // namespace ostra::test
