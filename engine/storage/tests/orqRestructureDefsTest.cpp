// Restructure requests: the change classification of fields and indexes against an existing
// table, the data-loss table, index validation texts, the change log, field renames and drops
// inside index requests, and copying to and from the framework's definitions.
#include "engine/storage/orqRestructureDefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexDefs.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "support/orqLayoutFixture.h"

using namespace ostra;

namespace {

// Copies the log's strings in order into a vector, so that a whole log can be compared with
// EXPECT_EQ and a mismatch prints every line.
std::vector<std::string> Lines(const TStringList& log) {
    std::vector<std::string> v;
    for (int i = 0; i < log.Count(); ++i) v.push_back(log.Strings(i));
    return v;
}

// The existing table: ID Integer required, NAME String(20), QTY Integer, SMALL Smallint,
// NOTES Memo; indexes PK (primary, ID), ixName (case-insensitive, NAME), ixQty (QTY;ID).
struct Table {
    TFieldDefs fields{nullptr};
    TIndexDefs indexes{nullptr};
    // The field order matters to the tests below: ID, NAME, QTY, SMALL and NOTES sit at positions
    // 0 to 4. Deleting QTY therefore moves SMALL and NOTES up one place each, and swapping
    // positions 1 and 2 exchanges NAME and QTY.
    Table() {
        fields.Add("ID", ftInteger, 0, true);
        fields.Add("NAME", ftString, 20);
        fields.Add("QTY", ftInteger);
        fields.Add("SMALL", ftSmallint);
        fields.Add("NOTES", ftMemo);
        indexes.Add("PK", "ID", {ixPrimary});
        // The case-insensitive list is set on its own here. The classification cases can then
        // change it apart from the key fields and see the old text "NAME" in the logged line.
        TIndexDef* ix = indexes.Add("ixName", "NAME", {ixCaseInsensitive});
        ix->SetCaseInsFields("NAME");
        // A two-field key with no options, so it is neither unique nor primary. The "key fields"
        // case narrows it to QTY alone, and dropping QTY leaves ID.
        indexes.Add("ixQty", "QTY;ID", {});
    }
};

// A request that starts as a copy of the table, with its own log.
struct Request {
    // Members are destroyed in the reverse of their declaration order, so the table outlives the
    // request lists that link to its definitions after validation.
    Table table;
    TRestructureFieldDefs fields;
    TRestructureIndexDefs indexes;
    TStringList log;
    // Both lists write to the same log, so field lines and index lines land in one list in the
    // order the validations run.
    Request() {
        fields.Assign(&table.fields);
        indexes.Assign(&table.indexes);
        fields.SetChangeLog(&log);
        indexes.SetChangeLog(&log);
    }
    // Lookups by name ignore case, as ListOperations shows with Find("c"). A missing name gives
    // nullptr, which the classification loops assert against.
    TRestructureFieldDef* F(const std::string& name) { return fields.Find(name); }
    TRestructureIndexDef* I(const std::string& name) { return indexes.Find(name); }
    // The first call also links the request to the table's field definitions. A later call against
    // other definitions keeps that link.
    void ValidateFields() { fields.ValidateAgainstOriginalDefs(&table.fields); }
    // The log is cleared between the two validations, so the index tests see only index lines. The
    // indexes are checked against the request's fields, which means new names and dropped fields
    // count there.
    void ValidateAll() {
        ValidateFields();
        log.Clear();
        indexes.ValidateAgainstOriginalDefs(&table.indexes, &fields);
    }
};

// Runs `action`, which must raise 9996 with `custom` as its custom text.
void ExpectInvalidModifyRequest(const std::function<void()>& action, const std::string& custom) {
    // If the action returns, the test fails with the expected text. An exception of any other type
    // is not caught here and fails the test on its own.
    try {
        action();
        ADD_FAILURE() << "no error, expected: " << custom;
    } catch (const EOrqDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode, 9996);
        EXPECT_EQ(e.ErrorMessage, "Invalid modify request");
        // The full message is rebuilt from the error format with the fixed text, code 9996 and the
        // custom part, so a change in any of the three is caught.
        EXPECT_EQ(e.Message(), Format(SorqErrorAnonCustomMsg, {"Invalid modify request", 9996, custom}));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field classification

// The class of a change comes from the table of conversions the copy applies: a pair may lose
// exactly when the copy may cut or empty its values, whatever their types' kinds.
TEST(DataLossPossible, ComesFromTheCopysTableOfPairs) {
    struct Row {
        TFieldType newType, oldType;
        bool loss;
    };
    // Each row lists the new type first, then the old one, the same order DataLossPossible takes
    // its arguments. Pairs are grouped by why they keep or lose data, not by the kind of type.
    const Row rows[] = {
        // Kept whole: a wider number, a truth value's 1 or 0, a blob's or text's bytes, a number's
        // exact text, a date as a time stamp.
        {ftInteger, ftSmallint, false}, {ftFloat, ftInteger, false},  {ftCurrency, ftFloat, false},
        {ftInteger, ftBoolean, false},  {ftBlob, ftMemo, false},      {ftGraphic, ftFmtMemo, false},
        {ftMemo, ftString, false},      {ftBlob, ftBytes, false},     {ftMemo, ftFloat, false},
        {ftDateTime, ftDate, false},    {ftDate, ftSmallint, false},  {ftString, ftString, false},
        // Cut or emptied: a narrower number, a fraction, a text read as a value, a value's text in
        // a String, a part of a date, a day out of the calendar, a date's text.
        {ftSmallint, ftInteger, true},  {ftInteger, ftFloat, true},   {ftAutoInc, ftDateTime, true},
        {ftBoolean, ftSmallint, true},  {ftString, ftInteger, true},  {ftString, ftBlob, true},
        {ftFloat, ftString, true},      {ftDate, ftMemo, true},       {ftBytes, ftGraphic, true},
        {ftMemo, ftDateTime, true},     {ftDate, ftAutoInc, true},
        // ... also where each type's kind alone would not say so: keys changed so drop records.
        {ftInteger, ftString, true},    {ftCurrency, ftMemo, true},   {ftWord, ftSmallint, true},
        {ftSmallint, ftWord, true},     {ftDate, ftDateTime, true},   {ftTime, ftInteger, true},
        {ftDateTime, ftFloat, true},
        // Refused pairs and types a table cannot hold convert nothing: nothing to lose.
        {ftBytes, ftInteger, false},    {ftString, ftWideString, false},
    };
    // The failure text prints the pair as "new <- old", so a wrong row can be found by its type
    // names.
    for (const Row& r : rows)
        EXPECT_EQ(DataLossPossible(r.newType, r.oldType), r.loss)
            << FieldTypeName(r.newType) << " <- " << FieldTypeName(r.oldType);
}

TEST(TRestructureFieldDefs, ClassifiesEachKindOfFieldChange) {
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
        const char* field;  // the entry to check, by its new name
        TDefChangeType expected;
    };
    // Each case gets a fresh Request, so no change carries over into the next classification.
    const Case cases[] = {
        {"nothing", [](Request&) {}, "NAME", dcNoChange},
        {"String(20) -> (10)", [](Request& r) { r.F("NAME")->SetSize(10); }, "NAME", dcDataLoss},
        {"String(20) -> (30)", [](Request& r) { r.F("NAME")->SetSize(30); }, "NAME", dcDataChange},
        {"rename", [](Request& r) { r.F("NAME")->SetName("FULLNAME"); }, "FULLNAME", dcDefOnlyChange},
        {"rename in case only", [](Request& r) { r.F("NAME")->SetName("Name"); }, "Name", dcDefOnlyChange},
        {"required flag", [](Request& r) { r.F("ID")->SetRequired(false); }, "ID", dcDefOnlyChange},
        {"Integer -> Smallint", [](Request& r) { r.F("QTY")->SetDataType(ftSmallint); }, "QTY", dcDataLoss},
        {"Smallint -> Integer", [](Request& r) { r.F("SMALL")->SetDataType(ftInteger); }, "SMALL",
         dcDataChange},
        {"Integer -> String(10)",
         [](Request& r) {
             // Both the type and the size are set before validation, giving an Integer read into
             // String(10), which the pair table marks as a possible loss.
             r.F("QTY")->SetDataType(ftString);
             r.F("QTY")->SetSize(10);
         },
         "QTY", dcDataLoss},
        {"Memo -> Blob", [](Request& r) { r.F("NOTES")->SetDataType(ftBlob); }, "NOTES", dcDataChange},
        {"Integer -> Float", [](Request& r) { r.F("QTY")->SetDataType(ftFloat); }, "QTY", dcDataChange},
        {"new field", [](Request& r) { r.fields.AddAndSetFieldDef("EXTRA", ftInteger, 0); }, "EXTRA",
         dcAdded},
        {"moved", [](Request& r) { r.fields.SwapDefs(1, 2); }, "NAME", dcDefOnlyChange},
    };
    // Only one entry is changed per case, apart from the swap, which moves NAME and QTY alike. The
    // list's status therefore equals the checked entry's status in every case.
    for (const Case& c : cases) {
        Request r;
        c.change(r);
        r.ValidateFields();
        ASSERT_NE(r.F(c.field), nullptr) << c.what;
        EXPECT_EQ(r.F(c.field)->ChangeStatus(), c.expected) << c.what;
        EXPECT_EQ(r.fields.ChangeStatus(), c.expected) << c.what << ": the list takes its worst entry";
    }
}

// The log holds one line per remaining entry in its new order, then a "Prior" line for each
// dropped field, then the list status. NAME keeps position 1 but shrinks, so it reads as Data
// Loss. SMALL goes from 3 to 2 and NOTES from 4 to 3 because QTY was removed.
TEST(TRestructureFieldDefs, ChangeLogNamesEveryEntryTheDroppedFieldsAndTheListStatus) {
    Request r;
    r.F("NAME")->SetSize(10);
    // DeleteItem takes a position, so the entry's own Index() is used rather than a fixed number.
    r.fields.DeleteItem(r.F("QTY")->Index());
    r.fields.AddAndSetFieldDef("EXTRA", ftInteger, 0);
    r.ValidateFields();
    EXPECT_EQ(Lines(r.log), (std::vector<std::string>{
                                "Field Def: ID status: Unchanged Item",
                                "Field Def: NAME status: Data Loss Possible",
                                "Field Def: SMALL status: Definition Only Changed",  // moved up one place
                                "Field Def: NOTES status: Definition Only Changed",
                                "Field Def: EXTRA status: New Item",
                                "Prior Field Def: QTY status: Deleted Item",
                                "FieldDefs: Change status is - Data Loss Possible",
                            }));
}

// Dropping the last field moves no other entry, so every remaining entry stays unchanged. The drop
// alone raises the list to dcDataChange.
TEST(TRestructureFieldDefs, ADroppedFieldMakesTheListADataChange) {
    Request r;
    r.fields.DeleteItem(r.fields.Count() - 1);  // NOTES
    r.ValidateFields();
    EXPECT_EQ(r.fields.ChangeStatus(), dcDataChange);
    // The dropped field's line comes just before the closing status line.
    EXPECT_EQ(r.log.Strings(r.log.Count() - 2), "Prior Field Def: NOTES status: Deleted Item");
    EXPECT_EQ(r.log.Strings(r.log.Count() - 1), "FieldDefs: Change status is - Data Requirements Changed");
    EXPECT_TRUE(r.fields.CheckIfFieldsDeleted());
}

// With no original definitions, every entry is dcAdded. No per-entry lines are logged, only the
// list status, and nothing is linked, so FindSourceDef finds nothing.
TEST(TRestructureFieldDefs, ANewTableAddsEveryEntryAndLogsOnlyTheListStatus) {
    TRestructureFieldDefs defs;
    TStringList log;
    defs.SetChangeLog(&log);
    defs.AddAndSetFieldDef("A", ftString, 10);
    defs.AddAndSetFieldDef("B", ftInteger, 0);
    defs.ValidateAgainstOriginalDefs(nullptr);
    EXPECT_EQ(defs.GetItems(0)->ChangeStatus(), dcAdded);
    EXPECT_EQ(defs.GetItems(1)->ChangeStatus(), dcAdded);
    EXPECT_EQ(defs.ChangeStatus(), dcAdded);
    EXPECT_EQ(Lines(log), std::vector<std::string>{"FieldDefs: Change status is - New Item"});
    EXPECT_EQ(defs.FieldDefs(), nullptr);
    EXPECT_FALSE(defs.CheckIfFieldsDeleted());
    EXPECT_EQ(defs.FindSourceDef("A"), nullptr);
}

TEST(TRestructureFieldDefs, ASourceFieldThatDoesNotExistIsAnAssertion) {
    Request r;
    // The source name points at a field the table does not have. The handler checks the
    // assertion's text and rethrows, so EXPECT_THROW still sees the exception type.
    r.F("NAME")->SetSourceFieldName("GONE");
    EXPECT_THROW(
        {
            try {
                r.ValidateFields();
            } catch (const EAssertionFailed& e) {
                EXPECT_EQ(e.Message(), "Source Def not found");
                throw;
            }
        },
        EAssertionFailed);
}

// Before validation nothing is linked, so CheckIfFieldsDeleted is false even though it has nothing
// to compare against.
TEST(TRestructureFieldDefs, ValidationLinksTheExistingDefinitionsOnce) {
    Request r;
    EXPECT_EQ(r.fields.FieldDefs(), nullptr);
    EXPECT_FALSE(r.fields.CheckIfFieldsDeleted()) << "nothing linked yet";
    r.ValidateFields();
    EXPECT_EQ(r.fields.FieldDefs(), &r.table.fields);
    // Source lookup ignores case: "name" finds NAME at position 1.
    EXPECT_EQ(r.fields.FindSourceDef("name"), r.table.fields.Items(1));
    EXPECT_EQ(r.fields.FindSourceDef("NOPE"), nullptr);
    EXPECT_FALSE(r.fields.CheckIfFieldsDeleted());
    // CheckIfFieldsDeleted goes by name, so renaming NAME leaves the old name without an entry and
    // counts as a deletion.
    r.F("NAME")->SetName("FULLNAME");
    EXPECT_TRUE(r.fields.CheckIfFieldsDeleted()) << "a renamed field counts as deleted by name";

    Table other;
    // Validating again against another table's fields leaves the first link in place.
    r.fields.ValidateAgainstOriginalDefs(&other.fields);
    EXPECT_EQ(r.fields.FieldDefs(), &r.table.fields) << "an existing link stays";
}

TEST(TRestructureFieldDefs, ListOperations) {
    TRestructureFieldDefs defs;
    defs.AddAndSetFieldDef("A", ftString, 10)->SetSourceFieldName("A");
    defs.AddAndSetFieldDef("B", ftInteger, 0)->SetRequired(true);
    // Insert(1) adds a blank entry at position 1 and pushes B to position 2.
    TRestructureFieldDef* ins = defs.Insert(1);
    EXPECT_EQ(ins->Name(), "");
    EXPECT_EQ(defs.GetItems(2)->Name(), "B");
    ins->SetName("C");
    EXPECT_EQ(defs.Find("c"), ins);
    EXPECT_EQ(defs.Find("D"), nullptr);

    // The swap moves whole entries, carrying size, required flag and source name with the names.
    defs.SwapDefs(0, 2);
    EXPECT_EQ(defs.GetItems(0)->Name(), "B");
    EXPECT_TRUE(defs.GetItems(0)->Required());
    EXPECT_EQ(defs.GetItems(2)->Name(), "A");
    EXPECT_EQ(defs.GetItems(2)->Size(), 10);
    EXPECT_EQ(defs.GetItems(2)->SourceFieldName(), "A");
    // With three entries, 3 and -1 are out of range. Each bad pair must throw an Exception with
    // the SwapDefs text; returning normally is reported with the pair.
    for (auto [i, j] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 0}}) {
        try {
            defs.SwapDefs(i, j);
            ADD_FAILURE() << i << "," << j;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Field Def Index in SwapDefs");
        }
    }
    // After the swap the order is B, C, A, so position 1 is C, and removing it leaves two entries.
    defs.DeleteItem(1);
    EXPECT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.Find("C"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Copying

TEST(TRestructureFieldDefs, CopiesToAndFromTheFrameworkDefinitions) {
    Table t;
    TRestructureFieldDefs defs;
    // Assigning from framework definitions sets each entry's source name to its own name, so the
    // copy starts out unchanged.
    defs.Assign(&t.fields);
    ASSERT_EQ(defs.Count(), 5);
    const TRestructureFieldDef* id = defs.GetItems(0);
    EXPECT_EQ(id->Name(), "ID");
    EXPECT_EQ(id->DataType(), ftInteger);
    EXPECT_TRUE(id->Required());
    EXPECT_EQ(id->SourceFieldName(), "ID");
    EXPECT_EQ(defs.GetItems(1)->Size(), 20);

    defs.GetItems(1)->SetName("FULLNAME");
    defs.GetItems(1)->SetSize(40);
    defs.GetItems(2)->SetPrecision(3);
    // Position 4 is NOTES, so four definitions go back out.
    defs.DeleteItem(4);
    TFieldDefs out(nullptr);
    // The stale definition shows that Assign replaces the target's contents rather than adding to
    // them.
    out.Add("STALE", ftBoolean);
    out.Assign(&defs);
    ASSERT_EQ(out.Count(), 4);
    EXPECT_EQ(out.Items(1)->Name(), "FULLNAME");
    EXPECT_EQ(out.Items(1)->DataType(), ftString);
    EXPECT_EQ(out.Items(1)->Size(), 40);
    EXPECT_EQ(out.Items(2)->Precision(), 3);
    EXPECT_TRUE(out.Items(0)->Required());
    EXPECT_EQ(out.FindDef("STALE"), nullptr);

    // A single definition assigned from a framework field also takes that field's name as its
    // source. Copying it back overwrites SMALL at position 3 with NAME's name and size.
    TRestructureFieldDef one(nullptr);
    one.Assign(t.fields.Items(1));
    EXPECT_EQ(one.SourceFieldName(), "NAME");
    TFieldDef* target = out.Items(3);
    target->Assign(&one);
    EXPECT_EQ(target->Name(), "NAME");
    EXPECT_EQ(target->Size(), 20);
}

// A copy of a request carries the entry statuses, source names and the auto-increment reset
// request. It keeps its own change log and gets no link to the table's definitions.
TEST(TRestructureFieldDefs, ACopyOfARequestCarriesStatusesAndTheAutoIncRequest) {
    Request r;
    r.F("NAME")->SetSize(10);
    r.ValidateFields();
    r.fields.SetResetAutoIncValue(true);
    r.fields.SetAutoIncResetValue(1000);

    TRestructureFieldDefs copy;
    TStringList otherLog;
    copy.SetChangeLog(&otherLog);
    copy.Assign(&r.fields);
    EXPECT_EQ(copy.Count(), r.fields.Count());
    EXPECT_EQ(copy.ChangeStatus(), dcDataLoss);
    EXPECT_EQ(copy.Find("NAME")->ChangeStatus(), dcDataLoss);
    EXPECT_EQ(copy.Find("NAME")->SourceFieldName(), "NAME");
    EXPECT_TRUE(copy.ResetAutoIncValue());
    EXPECT_EQ(copy.AutoIncResetValue(), 1000);
    EXPECT_EQ(copy.ChangeLog(), &otherLog);
    EXPECT_EQ(copy.FieldDefs(), nullptr);
    // Assigning an index definition into a field definition is refused with EConvertError.
    EXPECT_THROW(copy.GetItems(0)->Assign(r.I("PK")), EConvertError);
}

TEST(TRestructureIndexDefs, CopiesToAndFromTheFrameworkDefinitions) {
    Table t;
    TRestructureIndexDefs defs;
    defs.Assign(&t.indexes);
    ASSERT_EQ(defs.Count(), 3);
    const TRestructureIndexDef* ix = defs.GetItems(1);
    EXPECT_EQ(ix->Name(), "ixName");
    EXPECT_EQ(ix->Fields(), "NAME");
    EXPECT_EQ(ix->CaseInsFields(), "NAME");
    EXPECT_EQ(ix->Options(), TIndexOptions{ixCaseInsensitive});
    // Each copied entry keeps a pointer to the framework definition it came from. FindSourceDef
    // maps that pointer back to the entry and gives nullptr for a null pointer.
    EXPECT_EQ(ix->SourceIndexDef(), t.indexes.Items(1));
    EXPECT_EQ(defs.FindSourceDef(t.indexes.Items(2)), defs.GetItems(2));
    EXPECT_EQ(defs.FindSourceDef(nullptr), nullptr);

    // With ixDescending, the key fields are also copied into the descending list, as the later
    // AddAndSetIndexDef test shows, so DescFields comes back as "QTY".
    defs.AddAndSetIndexDef("ixDesc", "QTY", {ixDescending, ixUnique});
    TIndexDefs out(nullptr);
    out.Assign(&defs);
    ASSERT_EQ(out.Count(), 4);
    EXPECT_EQ(out.Items(3)->Name(), "ixDesc");
    EXPECT_EQ(out.Items(3)->DescFields(), "QTY");
    EXPECT_EQ(out.Items(3)->Options(), (TIndexOptions{ixDescending, ixUnique}));
    EXPECT_EQ(out.Items(1)->CaseInsFields(), "NAME");

    // The copy takes the lowered limits, the entry status set by hand and the source pointer along
    // with the entries.
    TRestructureIndexDefs copy;
    defs.SetMaximumKeySize(100);
    defs.SetMaximumKeyFieldCount(4);
    defs.GetItems(0)->SetChangeStatus(dcDataChange);
    copy.Assign(&defs);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.MaximumKeySize(), 100);
    EXPECT_EQ(copy.MaximumKeyFieldCount(), 4);
    EXPECT_EQ(copy.GetItems(0)->ChangeStatus(), dcDataChange);
    EXPECT_EQ(copy.GetItems(0)->SourceIndexDef(), t.indexes.Items(0));
}

// ---------------------------------------------------------------------------------------------
// Index validation

TEST(TRestructureIndexDefs, StartsWithTheKeyLimits) {
    // A new list starts at a key size of 500 bytes and 32 key fields.
    TRestructureIndexDefs defs;
    EXPECT_EQ(defs.MaximumKeySize(), 500);
    EXPECT_EQ(defs.MaximumKeyFieldCount(), 32);
}

TEST(TRestructureIndexDefs, EachValidationErrorHasItsText) {
    // Fields: S495 String(495), S479 String(479), S478 String(478), W String(240) wide, ID
    // Integer, F1..F33 Smallint. Key sizes are those of the key entries (10-byte header, a
    // String's declared length + 1 after its 2-byte length, the hidden 4-byte field of an index
    // that is neither unique nor primary, one null-flag byte per 8 key fields begun).
    TRestructureFieldDefs fields;
    fields.AddAndSetFieldDef("S495", ftString, 495);
    fields.AddAndSetFieldDef("S479", ftString, 479);
    fields.AddAndSetFieldDef("S478", ftString, 478);
    fields.AddAndSetFieldDef("W", ftWideString, 240);
    fields.AddAndSetFieldDef("ID", ftInteger, 0);
    // After the loop, f32 is "F1;...;F32" and f33 is ";F33". Prefixing f32 then gives the 33 names
    // "F1;...;F32;F33".
    std::string f32, f33;
    for (int i = 1; i <= 33; ++i) {
        fields.AddAndSetFieldDef("F" + IntToStr(i), ftSmallint, 0);
        (i <= 32 ? f32 : f33) += (i > 1 ? ";F" : "F") + IntToStr(i);
    }
    f33 = f32 + f33;

    struct Case {
        const char* what;
        std::function<void(TRestructureIndexDefs&)> build;
        // An empty text means the case must pass validation.
        std::string custom;  // empty: passes
    };
    // Worked sizes: S495;ID costs 10 + 2 + 496 + 4 + 4 + 1 = 517, and S479;ID costs 501, both over
    // 500. S478;ID costs exactly 500 and passes, so the limit is inclusive. Unique S479;ID drops
    // the hidden 4 bytes to reach 497. "s478;id" passing shows that names match ignoring case. For
    // field counts, 32 unique fields pass, while 32 plain fields plus the hidden one make 33.
    const Case cases[] = {
        {"two primary indexes",
         [](TRestructureIndexDefs& d) {
             d.AddAndSetIndexDef("P1", "ID", {ixPrimary});
             d.AddAndSetIndexDef("P2", "S478", {ixPrimary});
         },
         "Only one primary index is permitted per table"},
        {"no fields", [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "", {}); },
         "Field not found: "},
        {"unknown key field", [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "ID;NOPE", {}); },
         "The field 'NOPE' in index 'IX' was not found in the table field definitions."},
        {"unknown case-insensitive field",
         [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "ID", {})->SetCaseInsFields("Nope"); },
         "The field 'Nope' in index 'IX' was not found in the table field definitions."},
        {"10 + (2 + 496) + 4 + 4 + 1 bytes",
         [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "S495;ID", {}); },
         "The Index 'IX' with fields 'S495;ID' has exceeded the maximum key size of 500"},
        {"10 + (2 + 480) + 4 + 4 + 1 bytes",
         [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "S479;ID", {}); },
         "The Index 'IX' with fields 'S479;ID' has exceeded the maximum key size of 500"},
        {"10 + (2 + 479) + 4 + 4 + 1 bytes",
         [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "s478;id", {}); }, ""},
        {"a unique index has no hidden field: 10 + (2 + 480) + 4 + 1 bytes",
         [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "S479;ID", {ixUnique}); }, ""},
        {"wide string counts twice: 10 + (2 + 480) + 4 + 2 + 4 + 1 bytes",
         [](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", "W", {})->SetDescFields("W;ID;F1"); },
         "The Index 'IX' with fields 'W;ID;F1' has exceeded the maximum key size of 500"},
        {"32 fields, unique", [&](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", f32, {ixUnique}); },
         ""},
        {"32 fields and the hidden one",
         [&](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", f32, {}); },
         "The Index 'IX' with fields '" + f32 + "' has exceeded the maximum key field count of 32"},
        {"33 fields", [&](TRestructureIndexDefs& d) { d.AddAndSetIndexDef("IX", f33, {}); },
         "The Index 'IX' with fields '" + f33 + "' has exceeded the maximum key field count of 32"},
        {"lowered limits",
         [](TRestructureIndexDefs& d) {
             // Lowering the field limit to 1 makes the two-field key ID;F1 fail, and the text
             // names the lowered limit.
             d.SetMaximumKeyFieldCount(1);
             d.AddAndSetIndexDef("IX", "ID;F1", {});
         },
         "The Index 'IX' with fields 'ID;F1' has exceeded the maximum key field count of 1"},
    };
    // A fresh list and log per case means a failure in one case cannot leave entries behind for
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRestructureIndexDefs defs;
        TStringList log;
        defs.SetChangeLog(&log);
        c.build(defs);
        if (c.custom.empty()) {
            // A passing validation logs exactly one line.
            EXPECT_NO_THROW(defs.ValidateNewIndexDefs(&fields));
            EXPECT_EQ(Lines(log), std::vector<std::string>{"IndexDefs: Validation OK"});
        } else {
            ExpectInvalidModifyRequest([&] { defs.ValidateNewIndexDefs(&fields); }, c.custom);
            // A refused validation logs nothing before it throws.
            EXPECT_EQ(log.Count(), 0);
        }
    }
}

// Validation measures keys as the key derivation does: every request it passes derives without
// 9602 / 9603, and every request it refuses for size or field count would fail there.
TEST(TRestructureIndexDefs, ValidationAgreesWithKeyDerivationAtTheLimits) {
    // The sweep crosses both limits. With one plain field the key costs L + 18 bytes, so
    // String(482) passes and String(483) does not. A unique key costs L + 14, so String(486) is
    // the last to pass. At 32 fields a plain index goes over the field count through its hidden
    // field, while a unique one does not.
    for (int length = 470; length <= 490; ++length)
        for (int fieldCount : {1, 30, 31, 32})
            for (bool unique : {false, true}) {
                SCOPED_TRACE(
                    Format("String(%d) + %d Smallint, unique %d", {length, fieldCount - 1, int(unique)}));
                // The layout shapes mirror the requested fields one for one, so validation and
                // derivation measure the same fields.
                std::vector<ostra::testing::FieldShape> shapes{{"S", ftString, length}};
                TRestructureFieldDefs requested;
                requested.AddAndSetFieldDef("S", ftString, length);
                std::string names = "S";
                for (int i = 1; i < fieldCount; ++i) {
                    shapes.push_back({"F" + IntToStr(i), ftSmallint});
                    requested.AddAndSetFieldDef("F" + IntToStr(i), ftSmallint, 0);
                    names += ";F" + IntToStr(i);
                }
                TRestructureIndexDefs defs;
                defs.AddAndSetIndexDef("IX", names, unique ? TIndexOptions{ixUnique} : TIndexOptions{});
                // Any refusal must be 9996. Only whether it was refused is kept for the
                // comparison.
                bool validated = true;
                try {
                    defs.ValidateNewIndexDefs(&requested);
                } catch (const EOrqDatabaseError& e) {
                    EXPECT_EQ(e.ErrorCode, 9996);
                    validated = false;
                }

                std::unique_ptr<TInternalFields> layout = ostra::testing::MakeLayout(shapes);
                TKeyFields keys;
                TInternalIndexDefs indexes;
                TIndexRequest request;
                request.IndexName = "IX";
                request.Fields = names;
                request.Unique = unique;
                bool derived = true;
                try {
                    // Derivation refuses a key with 9602 or 9603. Any other database error code
                    // fails the expectation inside the catch.
                    DeriveIndexDef(request, false, false, *layout, keys, indexes, SorqIndexFmt, "Test",
                                   nullptr);
                } catch (const EOrqDatabaseError& e) {
                    EXPECT_TRUE(e.ErrorCode == 9602 || e.ErrorCode == 9603) << e.ErrorCode;
                    derived = false;
                }
                // The two must agree in both directions: no request passes validation that
                // derivation refuses, and none is refused that derivation takes.
                EXPECT_EQ(validated, derived);
            }
}

TEST(TRestructureIndexDefs, AnIndexOnAFieldWithoutAKeyFormIsRefused) {
    Request r;
    // NOTES is a Memo, which has no key form, so validating an index over it throws.
    r.indexes.AddAndSetIndexDef("ixNotes", "NOTES", {});
    EXPECT_THROW(r.indexes.ValidateNewIndexDefs(&r.fields), Exception);
}

// ---------------------------------------------------------------------------------------------
// Index classification

TEST(TRestructureIndexDefs, ClassifiesEachKindOfIndexChange) {
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
        const char* index;
        TDefChangeType expected;
        const char* reason;  // the line logged before the status line; empty for none
    };
    // Unlike a field, an index renamed only in case is unchanged and logs no reason line. Renaming
    // a key field together with ReplaceFieldName also leaves the index unchanged. The doubled
    // space in "from  to ID" comes from an empty old descending list.
    const Case cases[] = {
        {"nothing", [](Request&) {}, "ixName", dcNoChange, ""},
        {"renamed", [](Request& r) { r.I("ixName")->SetName("ixFullName"); }, "ixFullName", dcDefOnlyChange,
         "Index Def: ixFullName - Name changed"},
        {"renamed in case only", [](Request& r) { r.I("ixName")->SetName("IXNAME"); }, "IXNAME", dcNoChange,
         ""},
        {"options", [](Request& r) { r.I("ixQty")->SetOptions({ixUnique}); }, "ixQty", dcDataChange,
         "Index Def: ixQty - Options or position changed"},
        {"position", [](Request& r) { r.I("ixQty")->SetIndex(1); }, "ixQty", dcDataChange,
         "Index Def: ixQty - Options or position changed"},
        {"key field widened", [](Request& r) { r.F("NAME")->SetSize(30); }, "ixName", dcDataChange,
         "Index Def: ixName - Changed field: NAME"},
        {"key field renamed with the index",
         [](Request& r) {
             r.F("NAME")->SetName("FULLNAME");
             r.indexes.ReplaceFieldName("NAME", "FULLNAME");
         },
         "ixName", dcNoChange, ""},
        {"key fields", [](Request& r) { r.I("ixQty")->SetFields("QTY"); }, "ixQty", dcDataChange,
         "Index Def fields changed: ixQty from QTY;ID to QTY"},
        {"case-insensitive fields", [](Request& r) { r.I("ixName")->SetCaseInsFields(""); }, "ixName",
         dcDataChange, "Index Def case insensitive fields changed: ixName from NAME to "},
        {"descending fields", [](Request& r) { r.I("ixQty")->SetDescFields("ID"); }, "ixQty", dcDataChange,
         "Index Def descending fields changed: ixQty from  to ID"},
        {"new index", [](Request& r) { r.indexes.AddAndSetIndexDef("ixSmall", "SMALL", {}); }, "ixSmall",
         dcAdded, "New Index Def: ixSmall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request r;
        c.change(r);
        // ValidateAll clears the field lines, so the log starts with "IndexDefs: Validation OK"
        // and then the index lines.
        r.ValidateAll();
        const TRestructureIndexDef* ix = r.I(c.index);
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->ChangeStatus(), c.expected);
        EXPECT_EQ(r.indexes.ChangeStatus(), c.expected) << "the other indexes are unchanged";
        // The expected status line is built from the name table indexed by the expected change
        // type, so it tracks that table's texts.
        const std::string statusLine =
            "Index Def: '" + std::string(c.index) + "' status: " + CChangeTypeNames[c.expected];
        std::vector<std::string> lines = Lines(r.log);
        auto at = std::find(lines.begin(), lines.end(), statusLine);
        ASSERT_NE(at, lines.end()) << statusLine;
        // When a reason is expected, it must be the line right before the status line. Otherwise
        // the line before is either the validation line, meaning this is the first status line, or
        // another index's status line.
        if (*c.reason)
            EXPECT_EQ(*(at - 1), c.reason);
        else
            EXPECT_TRUE(at == lines.begin() + 1 || (at - 1)->rfind("Index Def: '", 0) == 0) << *(at - 1);
    }
}

// Entries that remain are logged first in list order, each added one with its "New" line before
// its status. The dropped index follows as a "Prior" line, then the list status.
TEST(TRestructureIndexDefs, ChangeLogOfADroppedAndAnAddedIndex) {
    Request r;
    r.indexes.DeleteItem(r.I("ixQty")->Index());
    r.indexes.AddAndSetIndexDef("ixSmall", "SMALL", {});
    r.ValidateAll();
    EXPECT_EQ(Lines(r.log), (std::vector<std::string>{
                                "IndexDefs: Validation OK",
                                "Index Def: 'PK' status: Unchanged Item",
                                "Index Def: 'ixName' status: Unchanged Item",
                                "New Index Def: ixSmall",
                                "Index Def: 'ixSmall' status: New Item",
                                "Prior Index Def: ixQty status: Deleted Item",
                                "IndexDefs: Change status is - Data Requirements Changed",
                            }));
    // No remaining index changed, yet the dropped one makes the list a data change.
    EXPECT_EQ(r.indexes.ChangeStatus(), dcDataChange);
}

TEST(TRestructureIndexDefs, ANewTableAddsEveryIndex) {
    TRestructureFieldDefs fields;
    fields.AddAndSetFieldDef("A", ftInteger, 0);
    // The fields are validated as new first, so the indexes are checked against fields that are
    // all dcAdded.
    fields.ValidateAgainstOriginalDefs(nullptr);
    TRestructureIndexDefs defs;
    TStringList log;
    defs.SetChangeLog(&log);
    // An unnamed primary index is accepted when the table is new.
    defs.AddAndSetIndexDef("", "A", {ixPrimary});
    defs.AddAndSetIndexDef("ixA", "A", {ixDescending});
    defs.ValidateAgainstOriginalDefs(nullptr, &fields);
    EXPECT_EQ(defs.GetItems(0)->ChangeStatus(), dcAdded);
    EXPECT_EQ(defs.GetItems(1)->ChangeStatus(), dcAdded);
    EXPECT_EQ(defs.ChangeStatus(), dcAdded);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"IndexDefs: Validation OK",
                                                    "IndexDefs: Change status is - New Item"}));
}

TEST(TRestructureIndexDefs, AKeyFieldMissingFromTheRequestFailsBeforeClassification) {
    Request r;
    // QTY is dropped from the fields but still sits in ixQty's key, so the index check fails on
    // the missing field before any status is set.
    r.fields.DeleteItem(r.F("QTY")->Index());
    r.ValidateFields();
    r.log.Clear();
    ExpectInvalidModifyRequest(
        [&] { r.indexes.ValidateAgainstOriginalDefs(&r.table.indexes, &r.fields); },
        "The field 'QTY' in index 'ixQty' was not found in the table field definitions.");
    // The same drop, with the key lists brought along, passes and rebuilds nothing else.
    r.indexes.DeleteField("QTY");
    r.indexes.ValidateAgainstOriginalDefs(&r.table.indexes, &r.fields);
    EXPECT_EQ(r.I("ixQty")->Fields(), "ID");
    EXPECT_EQ(r.I("ixQty")->ChangeStatus(), dcDataChange);
}

// ---------------------------------------------------------------------------------------------
// Field renames and drops inside index requests

TEST(TRestructureIndexDefs, AddAndSetIndexDefCopiesTheFieldsByOption) {
    // The case-insensitive option copies the key fields into the case-insensitive list, and the
    // descending option copies them into the descending list. Find ignores case.
    TRestructureIndexDefs defs;
    const TRestructureIndexDef* ci = defs.AddAndSetIndexDef("IX", "A;B", {ixCaseInsensitive});
    EXPECT_EQ(ci->CaseInsFields(), "A;B");
    EXPECT_EQ(ci->DescFields(), "");
    const TRestructureIndexDef* desc = defs.AddAndSetIndexDef("IY", "A", {ixDescending});
    EXPECT_EQ(desc->CaseInsFields(), "");
    EXPECT_EQ(desc->DescFields(), "A");
    EXPECT_EQ(defs.Find("iy"), desc);
    EXPECT_EQ(defs.Find("IZ"), nullptr);
}

TEST(TRestructureIndexDefs, DeleteFieldRemovesWholeNamesAndEmptiedIndexes) {
    struct Row {
        std::string fields, caseIns, name, expFields, expCaseIns;
    };
    // Each row gives the key fields, the case-insensitive list, the name to drop, and the expected
    // key fields and other list. Whole names are matched ignoring case, so dropping ID leaves
    // CUSTID, and dropping 1 leaves 12. A name not in the key leaves the other lists alone, and an
    // empty name changes nothing.
    const Row rows[] = {
        {"A;B;C", "B", "B", "A;C", ""},
        {"A;B", "A;B", "B", "A", "A"},
        {"A;B", "", "A", "B", ""},
        {"a;b", "B", "B", "a", ""},                    // names compare ignoring case
        {"CUSTID;NAME", "", "ID", "CUSTID;NAME", ""},  // not a part of another name
        {"CUSTID;ID", "ID", "ID", "CUSTID", ""},
        {"12;1", "12;1", "1", "12", "12"},  // the designer's field row numbers
        {"A", "B", "B", "A", "B"},          // not a key field: the other lists stay
        {"A;B", "", "", "A;B", ""},
    };
    for (const Row& r : rows) {
        TRestructureIndexDefs defs;
        TRestructureIndexDef* def = defs.AddAndSetIndexDef("IX", r.fields, {});
        def->SetCaseInsFields(r.caseIns);
        // The descending list is given the same text as the case-insensitive one, so one expected
        // column checks both.
        def->SetDescFields(r.caseIns);
        def->DeleteField(r.name);
        EXPECT_EQ(def->Fields(), r.expFields) << r.fields << " - " << r.name;
        EXPECT_EQ(def->CaseInsFields(), r.expCaseIns) << r.fields << " - " << r.name;
        EXPECT_EQ(def->DescFields(), r.expCaseIns) << r.fields << " - " << r.name;
    }

    TRestructureIndexDefs defs;
    defs.AddAndSetIndexDef("I1", "B", {});
    defs.AddAndSetIndexDef("I2", "A;B", {});
    defs.AddAndSetIndexDef("I3", "B", {});
    defs.AddAndSetIndexDef("I4", "C", {});
    // I1 and I3 key on B alone and are removed once emptied. I2 keeps A, and I4 is untouched, so
    // two indexes remain in their old order.
    defs.DeleteField("B");
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.GetItems(0)->Name(), "I2");
    EXPECT_EQ(defs.GetItems(0)->Fields(), "A");
    EXPECT_EQ(defs.GetItems(1)->Name(), "I4");
}

TEST(TRestructureIndexDefs, ReplaceFieldNameRenamesWholeNamesInEveryList) {
    TRestructureIndexDefs defs;
    TRestructureIndexDef* a = defs.AddAndSetIndexDef("IA", "CUSTID;ID", {ixCaseInsensitive});
    a->SetDescFields("id");
    TRestructureIndexDef* b = defs.AddAndSetIndexDef("IB", "IDX;NAME", {});
    // Only whole names are replaced, ignoring case, in the key, case-insensitive and descending
    // lists alike. CUSTID and IDX stay, while the lowercase "id" in the descending list becomes
    // KEY.
    defs.ReplaceFieldName("ID", "KEY");
    EXPECT_EQ(a->Fields(), "CUSTID;KEY");
    EXPECT_EQ(a->CaseInsFields(), "CUSTID;KEY");
    EXPECT_EQ(a->DescFields(), "KEY");
    EXPECT_EQ(b->Fields(), "IDX;NAME");
}

TEST(TRestructureIndexDefs, DuplicatePrimaryCheck) {
    TRestructureIndexDefs defs;
    defs.AddAndSetIndexDef("P1", "A", {ixPrimary});
    defs.AddAndSetIndexDef("U", "B", {ixUnique});
    // A unique index does not count as primary. Only a second ixPrimary makes the check true.
    EXPECT_FALSE(defs.CheckForDuplicatePrimaryIndexes());
    defs.AddAndSetIndexDef("P2", "B", {ixPrimary, ixUnique});
    EXPECT_TRUE(defs.CheckForDuplicatePrimaryIndexes());
}

TEST(TRestructureDefs, ValidationWithoutAChangeLogDropsTheLines) {
    Request r;
    // Without a change log, validation still sets every status. NAME is ixName's key field, so
    // shrinking it makes the indexes a data change while no line is written anywhere.
    r.fields.SetChangeLog(nullptr);
    r.indexes.SetChangeLog(nullptr);
    r.F("NAME")->SetSize(10);
    r.ValidateAll();
    EXPECT_EQ(r.fields.ChangeStatus(), dcDataLoss);
    EXPECT_EQ(r.indexes.ChangeStatus(), dcDataChange);
    EXPECT_EQ(r.log.Count(), 0);
}
