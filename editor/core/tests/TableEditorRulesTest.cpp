// The structure editor's working state without a display: the field checks with their messages
// (a table of cases), numbering, moves and deletes of rows, index details and the index choice,
// the index dialog's checks and list moves, and the controls per mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "editor/core/IndexDefRules.h"
#include "editor/core/TableEditorRules.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/Exceptions.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "testsupport/Raised.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using ostra::test::Raised;

namespace {

// Adds a field row through the pending row, as the grid does.
void AddRow(TTableEditorData& Data, const std::string& Name, const std::string& Type, const std::string& Size = "") {
    Data.AddField();
    Data.SetFieldValue(0, fcName, Name);
    Data.SetFieldValue(0, fcDataType, Type);
    if (!Size.empty()) Data.SetFieldValue(0, fcSize, Size);
    Data.PostPending();
}

std::vector<std::string> Names(TTableEditorData& Data) {
    std::vector<std::string> names;
    for (const TFieldRow& row : Data.Rows()) names.push_back(row.Name + "#" + std::to_string(row.FieldNo));
    return names;
}

}  // namespace

TEST(TableEditorRules, FieldChecksRefuseWithTheirMessages) {
    const std::string sizeMessage = "Invalid field size specified (Valid range: 0 < Size < ";
    struct TCase {
        std::string Name, Type, Size, Message;  // Message empty: accepted
    };
    const TCase cases[] = {
        {"A", "String", "255", ""},
        {"A", "String", "1", ""},
        {"A", "String", "256", sizeMessage + "255)"},
        {"A", "String", "0", sizeMessage + "255)"},
        {"A", "String", "", sizeMessage + "255)"},
        {"A", "WideString", "127", ""},
        {"A", "WideString", "128", sizeMessage + "127)"},
        {"A", "integer", "", ""},  // any letter case
        {"A", "LargeInt", "", ""}, // typed, not in the pick list
        {"A", "Bytes", "16", ""},
        {"A", "Text", "", "Invalid/Unknown field type specified"},
        {"A", "", "", "Invalid/Unknown field type specified"},
        {"", "Integer", "", "A field name is required (0 < Length < 40)"},
        {std::string(40, 'n'), "Integer", "", ""},
        {std::string(41, 'n'), "Integer", "",
         "Field name is greater than the maximum length allowed (0 < Length < 40)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name + "/" + c.Type + "/" + c.Size);
        TTableEditorData data;
        EXPECT_EQ(Raised([&] { AddRow(data, c.Name, c.Type, c.Size); }), c.Message);
        if (c.Message.empty()) {
            ASSERT_EQ(data.Rows().size(), 1u);
            EXPECT_EQ(data.Rows()[0].Name, c.Name);  // 40 characters kept whole
        } else {
            EXPECT_TRUE(data.Rows().empty());
        }
    }
    // The size of a type without one becomes 0.
    TTableEditorData data;
    AddRow(data, "N", "Integer", "99");
    EXPECT_EQ(data.Rows()[0].Size, 0);
    AddRow(data, "Raw", "Bytes", "16");
    EXPECT_EQ(data.Rows()[1].Size, 16);  // kept, unlike the Part's other types
    // A posted row typed cell by cell stays in hand until it is posted or left: retyped to String,
    // its size is not asked for before it could be typed, and a refused post keeps what was typed.
    const int id = data.Rows()[0].FieldID;
    const int other = data.Rows()[1].FieldID;
    data.SetFieldValue(id, fcDataType, "String");
    EXPECT_EQ(Raised([&] { data.SelectField(other); }), sizeMessage + "255)");
    EXPECT_EQ(data.CurrentFieldID(), id);  // the user stays on the row
    EXPECT_EQ(data.Rows()[0].DataType, "String");
    data.SetFieldValue(id, fcSize, "30");
    data.SelectField(other);
    EXPECT_EQ(data.Rows()[0].DataType, "String");
    EXPECT_EQ(data.Rows()[0].Size, 30);
    data.SetFieldValue(id, fcName, "");
    EXPECT_EQ(Raised([&] { data.PostPending(); }), "A field name is required (0 < Length < 40)");
    EXPECT_EQ(Raised([&] { data.SetFieldValue(id, fcSize, "x"); }), "'x' is not a valid integer value");
    EXPECT_EQ(data.Rows()[0].Size, 30);  // a text that does not convert changes nothing
    data.SetFieldValue(id, fcName, "N");
    data.PostPending();
    EXPECT_EQ(data.Rows()[0].Name, "N");
}

TEST(TableEditorRules, RowsKeepUniqueNumbersThroughDeletesAndMoves) {
    TTableEditorData data;
    for (const char* name : {"A", "B", "C", "D"}) AddRow(data, name, "Integer");
    EXPECT_EQ(Names(data), (std::vector<std::string>{"A#0", "B#1", "C#2", "D#3"}));
    // Moving the first up or the last down does nothing.
    data.SelectField(data.Rows()[0].FieldID);
    data.MoveField(true);
    data.SelectField(data.Rows()[3].FieldID);
    data.MoveField(false);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"A#0", "B#1", "C#2", "D#3"}));
    data.MoveField(true);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"A#0", "B#1", "D#2", "C#3"}));
    EXPECT_EQ(data.CurrentFieldID(), data.Rows()[2].FieldID);  // still on D
    // A delete closes the gap, so the next row gets a number of its own.
    data.SelectField(data.Rows()[1].FieldID);
    data.DeleteField();
    AddRow(data, "E", "Integer");
    EXPECT_EQ(Names(data), (std::vector<std::string>{"A#0", "D#1", "C#2", "E#3"}));
    data.SelectField(data.Rows()[3].FieldID);
    data.MoveField(true);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"A#0", "D#1", "E#2", "C#3"}));
    // Deleting a pending row drops it.
    data.AddField();
    data.DeleteField();
    EXPECT_FALSE(data.Pending());
    EXPECT_EQ(data.Rows().size(), 4u);
}

TEST(TableEditorRules, IndexesNameFieldsByRowSoRenamesAndDeletesFollow) {
    TTableEditorData data;
    // Identifiers 1 .. 11: the details of an index over 1 and 11 flag field 1 only where 1 is listed.
    for (int i = 1; i <= 11; ++i) AddRow(data, "F" + std::to_string(i), i == 5 ? "Memo" : "Integer");
    TIndexChoice choice;
    choice.Name = "ix";
    choice.Fields = {"F11", "F1"};
    choice.Descending = true;
    TRestructureIndexDef* index = data.ApplyIndexChoice(nullptr, choice);
    EXPECT_EQ(index->Fields(), "11;1");
    index->SetCaseInsFields("11");
    std::vector<TIndexDetail> details = data.IndexDetails("ix");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].FieldName, "F11");
    EXPECT_TRUE(details[0].CaseInsensitive);
    EXPECT_FALSE(details[1].CaseInsensitive);
    EXPECT_TRUE(details[1].Descending);
    // The dialog's lists: the key fields in key order; the others sorted, without the memo.
    TIndexDialogLists lists = data.IndexDialogLists(index);
    EXPECT_EQ(lists.IndexFields, (std::vector<std::string>{"F11", "F1"}));
    EXPECT_EQ(lists.AvailableFields.size(), 8u);
    EXPECT_EQ(lists.AvailableFields.front(), "F10");
    // Unticking an option drops its field list.
    choice.Descending = false;
    data.ApplyIndexChoice(index, choice);
    EXPECT_EQ(index->DescFields(), "");
    EXPECT_EQ(index->CaseInsFields(), "");
    // A rename in the grid shows in the details; deleting the key fields deletes the index.
    data.SetFieldValue(11, fcName, "Renamed");
    EXPECT_EQ(data.IndexDetails("ix")[0].FieldName, "Renamed");
    data.SelectField(11);
    data.DeleteField();
    EXPECT_EQ(index->Fields(), "1");
    data.SelectField(1);
    data.DeleteField();
    EXPECT_TRUE(data.IndexCaptions().empty());
    // An unnamed index is captioned "<unnamed>" and found by that caption.
    choice.Name = "";
    choice.Fields = {"F2"};
    data.ApplyIndexChoice(nullptr, choice);
    EXPECT_EQ(data.IndexCaptions(), std::vector<std::string>{"<unnamed>"});
    EXPECT_EQ(data.IndexDetails("<unnamed>").size(), 1u);
}

TEST(TableEditorRules, IndexDialogChecksInTheirOrder) {
    TRestructureIndexDefs indexes;
    indexes.AddAndSetIndexDef("", "1", {});
    TRestructureIndexDef* primary = indexes.AddAndSetIndexDef("PK", "2", TIndexOptions{ixPrimary});
    TRestructureIndexDef* other = indexes.AddAndSetIndexDef("ByName", "3", {});
    struct TCase {
        const TRestructureIndexDef* Self;
        std::string Name;
        bool HasFields, Primary;
        std::string Message;
    };
    const TCase cases[] = {
        {nullptr, "", true, false, "An index named '' already exists"},  // a second unnamed index
        {nullptr, "pk", true, false, "An index named 'pk' already exists"},
        {other, "BYNAME", true, false, ""},  // its own name, any case
        {other, "ByName", false, false, "No fields have been specified for this index"},
        {nullptr, "pk", false, true, "An index named 'pk' already exists"},  // the name is checked first
        {other, "ByName", true, true, "Another index (Name: PK) has been specified as the primary index"},
        {primary, "PK", true, true, ""},
        {nullptr, "New", true, false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Raised([&] {
                      ValidateIndexDef(c.Name, OtherIndexNames(indexes, c.Self), c.HasFields, c.Primary, indexes,
                                       c.Self);
                  }),
                  c.Message);
    }
}

TEST(TableEditorRules, IndexDialogMovesSelectedFieldsFromTheLast) {
    std::vector<std::string> source{"A", "B", "C", "D"}, dest;
    EXPECT_EQ(MoveSelectedItems(source, {false, true, true, false}, dest), 1);
    EXPECT_EQ(dest, (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(source, (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(MoveSelectedItems(source, {false, true}, dest), 0);  // the last: past the end
    EXPECT_EQ(MoveSelectedItems(source, {false}, dest), 0);         // none selected
    EXPECT_EQ(MoveSelectedItems(source, {true}, dest), -1);         // empty
    MoveAllItems(dest, source);
    EXPECT_EQ(source, (std::vector<std::string>{"C", "B", "D", "A"}));
    EXPECT_TRUE(dest.empty());
}

TEST(TableEditorRules, ControlsPerMode) {
    struct TCase {
        int Mode;
        bool Encryption;
        bool ReadOnly, Edit, Borrow;
        std::string Save;
        bool Reset, BlobSort, Encrypt;
    };
    const TCase cases[] = {
        {temView, true, true, false, false, "Done", false, false, false},
        {temNew, false, false, true, true, "Save", false, true, false},
        {temNew, true, false, true, true, "Save", false, true, true},
        {temRestructure, false, false, true, false, "Save", true, true, false},
        {temRestructure, true, false, true, false, "Save", true, true, false},  // never changes encryption
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        const TTableEditorControls controls = TableEditorControls(c.Mode, c.Encryption);
        EXPECT_EQ(controls.GridReadOnly, c.ReadOnly);
        EXPECT_EQ(controls.EditButtons, c.Edit);
        EXPECT_EQ(controls.Borrow, c.Borrow);
        EXPECT_EQ(controls.SaveCaption, c.Save);
        EXPECT_EQ(controls.ResetOptions, c.Reset);
        EXPECT_EQ(controls.BlobAndSort, c.BlobSort);
        EXPECT_EQ(controls.Encryption, c.Encrypt);
    }
}

TEST(TableEditorRules, TypeNamesAndResultTexts) {
    EXPECT_EQ(FieldTypeFromText("WIDESTRING"), ftWideString);
    EXPECT_EQ(FieldTypeFromText("Unknown"), ftUnknown);
    EXPECT_FALSE(FieldTypeCanBeKey(ftBlob));
    EXPECT_FALSE(FieldTypeCanBeKey(ftBytes));
    EXPECT_TRUE(FieldTypeCanBeKey(ftString));
    EXPECT_EQ(RestructureResultText(0, {4, 4, 0, 0, "shop.orx"}), "The table has been restructured");
    // What was lost is counted in the box, with the backup that keeps every record.
    EXPECT_EQ(RestructureResultText(19800, {10000, 100, 9900, 0, "/data/shop.orx"}),
              "The table has been restructured, with data conversion errors reported.\n\n"
              "Records copied: 100 of 10,000 (not copied: 9,900)\n"
              "Values cut to fit: 9,900\n"
              "Values left empty (not convertible): 0\n\n"
              "The table as it was is kept in the backup copy:\n/data/shop.orx\n\n"
              "Detailed error messages can be found in the log");
}

// Save refuses in the user's words, before the engine restructures anything: a name given twice
// (ignoring case) when its row is posted, a type the field's values cannot take, a key field made
// a memo.
TEST(TableEditorRules, SaveRefusalsAreInTheUsersWords) {
    TFieldDefs fields(nullptr);
    fields.Add("ID", ftInteger, 0, true);
    fields.Add("PIC", ftGraphic);
    fields.Add("NOTE", ftMemo);
    TIndexDefs indexes(nullptr);
    indexes.Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    struct TCase {
        std::string Field;
        TFieldColumn Column;
        std::string Text, Message;
    };
    const TCase cases[] = {
        {"NOTE", fcName, "id", "Another field is named 'ID' already: each field needs a name of its own"},
        {"PIC", fcDataType, "Integer", "The field 'PIC' cannot be changed from Graphic to Integer: its values cannot be converted"},
        {"ID", fcDataType, "Memo",
         "The field 'ID' is a Memo field, which cannot be a key of the index 'PK': remove it from the index or choose "
         "another type"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        TTableEditorData data;
        data.SetupEditor(&fields, &indexes);
        int id = 0;
        for (const TFieldRow& row : data.Rows())
            if (row.Name == c.Field) id = row.FieldID;
        data.SetFieldValue(id, c.Column, c.Text);
        EXPECT_EQ(Raised([&] { data.BuildRestructureDefs(); }), c.Message);
    }
}

TEST(TableEditorRules, SaveErrorsLeaveTheEditorsStateAsItWas) {
    TTableEditorData data;
    AddRow(data, "A", "String", "255");
    AddRow(data, "B", "String", "255");
    EXPECT_EQ(Raised([&] { data.CreateNewTable("t", {}); }), "No source table is assigned");
    EXPECT_EQ(Raised([&] { data.RestructureQuestion(); }), "No source table is assigned");
    // An index over both fields is longer than a key may be: the engine's validation refuses it.
    TIndexChoice choice;
    choice.Name = "ix";
    choice.Fields = {"A", "B"};
    data.ApplyIndexChoice(nullptr, choice);
    EXPECT_NE(Raised([&] { data.BuildRestructureDefs(); }).find("has exceeded the maximum key size of 500"),
              std::string::npos);
    EXPECT_EQ(data.Rows().size(), 2u);
    EXPECT_EQ(data.IndexCaptions(), std::vector<std::string>{"ix"});
    // Integer texts of the options are converted only when their box is ticked.
    TTableOptionsInput options;
    options.AutoIncText = "x";
    EXPECT_EQ(TTableEditorData::RestructureRecordOf(options).ResetAutoInc, false);
    options.ResetAutoInc = true;
    EXPECT_NE(Raised([&] { TTableEditorData::RestructureRecordOf(options); }), "");
    options.AutoIncText = "70";
    options.ResetBlob = true;
    options.BlobSizeText = "1024";
    options.SortOrderChanged = true;
    options.SortOrderIndex = 1;
    const TRestructureRecord record = TTableEditorData::RestructureRecordOf(options);
    EXPECT_EQ(record.AutoIncValue, 70);
    EXPECT_EQ(record.BlobBlockSize, 1024);
    EXPECT_EQ(record.NewSortOrder, soASCII);
}

// The table of pairs on a unique key holding values that collide once converted: for every change
// of the key's type, the question before the restructure names the key exactly when the pair may
// cut, empty or repeat its values; a memo made a number and a key by a new unique index is named
// the same way. The pairs a user found dropping records after the question of a mere change are
// restructured: each drops records, and each was named.
TEST(TableEditorRules, TheLossQuestionNamesEveryUniqueKeyWhoseChangeMayDropRecords) {
    test::TempDir dir;
    struct TSource {
        TFieldType Type;
        int Size;
        std::vector<Variant> Values;  // none: the auto-increment numbers 1 to 3
    };
    const TSource sources[] = {
        {ftString, 10, {"1", "01", "x", "y", "True", "true"}},
        {ftSmallint, 0, {short(-1), short(-2), short(1), short(2)}},
        {ftInteger, 0, {1, 2, 2147483647, 2147483646, -1, -2}},
        {ftWord, 0, {static_cast<unsigned short>(1), static_cast<unsigned short>(2), static_cast<unsigned short>(65535),
                     static_cast<unsigned short>(65534)}},
        {ftBoolean, 0, {true, false}},
        {ftFloat, 0, {1.25, 1.375, 2.25, 1e300, 2e300}},
        {ftCurrency, 0, {1.25, 1.375, 2.25, 1e300, 2e300}},
        {ftDate, 0, {VarFromDateTime(1), VarFromDateTime(2), VarFromDateTime(100000), VarFromDateTime(100001)}},
        {ftTime, 0, {VarFromDateTime(0.25), VarFromDateTime(0.5), VarFromDateTime(0.75)}},
        {ftDateTime, 0, {VarFromDateTime(1.25), VarFromDateTime(1.5), VarFromDateTime(2.25)}},
        {ftAutoInc, 0, {}},
        {ftMemo, 0, {"1", "01", "x", "y"}},
        {ftFmtMemo, 0, {"1", "01", "x", "y"}},
    };
    const TFieldType targets[] = {ftString,   ftSmallint, ftInteger, ftWord,     ftBoolean, ftFloat,
                                  ftCurrency, ftDate,     ftTime,    ftDateTime, ftAutoInc};
    // The pairs whose keys a user found dropped after the question of a mere change.
    const std::set<std::pair<TFieldType, TFieldType>> reported = {
        {ftAutoInc, ftTime},    {ftCurrency, ftDate},   {ftCurrency, ftDateTime}, {ftCurrency, ftTime},
        {ftDateTime, ftDate},   {ftDateTime, ftTime},   {ftFloat, ftDate},        {ftFloat, ftDateTime},
        {ftFloat, ftTime},      {ftFmtMemo, ftAutoInc}, {ftFmtMemo, ftCurrency},  {ftFmtMemo, ftInteger},
        {ftMemo, ftAutoInc},    {ftMemo, ftCurrency},   {ftMemo, ftInteger},      {ftString, ftAutoInc},
        {ftString, ftCurrency}, {ftString, ftInteger},  {ftInteger, ftDate},      {ftInteger, ftDateTime},
        {ftInteger, ftTime},    {ftSmallint, ftTime},   {ftSmallint, ftWord},     {ftWord, ftSmallint},
        {ftWord, ftTime},
    };
    std::vector<std::string> wrong;
    int reportedSeen = 0;
    for (const TSource& source : sources) {
        const bool key = FieldTypeCanBeKey(source.Type);
        const std::string pristine = dir.File(std::string("pristine-") + FieldTypeName(source.Type) + ".orq");
        {
            TOrqDataBase db(nullptr);
            db.SetDataBaseName(pristine);
            db.CreateDatabase();
            db.SetConnected(true);
            TOrqTable table(nullptr);
            table.SetDataBase(&db);
            table.SetTableName("K");
            table.FieldDefs().Add("ID", ftInteger);
            table.FieldDefs().Add("V", source.Type, source.Size);
            if (key) table.IndexDefs().Add("PK", "V", TIndexOptions{ixPrimary, ixUnique});
            table.CreateTable();
            table.Open();
            const size_t rows = source.Values.empty() ? 3 : source.Values.size();
            for (size_t i = 0; i < rows; ++i) {
                table.Append();
                table.FieldByName("ID")->SetAsInteger(int(i));
                if (!source.Values.empty()) table.FieldByName("V")->SetAsVariant(source.Values[i]);
                table.Post();
            }
        }
        // The editor's state over table K of Db, its field V changed to Target (a memo made a key).
        auto prepare = [&](TOrqDataBase& Db, TOrqTable& Table, TTableEditorData& Data, TFieldType Target) {
            Table.SetDataBase(&Db);
            Table.SetTableName("K");
            Data.SetMode(temRestructure);
            Data.SetSourceTable(&Table);
            Table.Open();
            Data.SetupEditor(&Table.FieldDefs(), &Table.IndexDefs());
            Table.Close();
            int id = 0;
            for (const TFieldRow& row : Data.Rows())
                if (row.Name == "V") id = row.FieldID;
            Data.SetFieldValue(id, fcDataType, FieldTypeName(Target));
            if (Target == ftString) Data.SetFieldValue(id, fcSize, "1");
            Data.PostPending();
            if (key) return;
            TIndexChoice index;
            index.Name = "UV";
            index.Fields = {"V"};
            index.Unique = true;
            Data.ApplyIndexChoice(nullptr, index);
        };
        TOrqDataBase db(nullptr);
        db.SetDataBaseName(pristine);
        db.SetExclusive(true);
        db.SetConnected(true);
        for (TFieldType target : targets) {
            if (target == source.Type || !FieldValuesConvertible(target, source.Type)) continue;
            const std::string pair = std::string(FieldTypeName(source.Type)) + " -> " + FieldTypeName(target);
            TOrqTable table(nullptr);
            TTableEditorData data;
            prepare(db, table, data, target);
            const std::string question = data.RestructureQuestion();
            const bool named = question.find("The key field 'V' of the unique index") != std::string::npos;
            if (named != DataLossPossible(target, source.Type))
                wrong.push_back(pair + (named ? ": named, though every value is kept" : ": not named:\n" + question));
            if (!reported.count({source.Type, target})) continue;
            ++reportedSeen;
            if (!named) wrong.push_back(pair + ": a reported pair is not named");
            if (!key) continue;  // a new unique index over repeated keys is refused, nothing left out
            // The restructure on a copy of the table leaves records out.
            const std::string path = dir.File("work.orq");
            std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
            TOrqDataBase work(nullptr);
            work.SetDataBaseName(path);
            work.SetExclusive(true);
            work.SetConnected(true);
            TOrqTable workTable(nullptr);
            TTableEditorData workData;
            prepare(work, workTable, workData, target);
            workData.RestructureQuestion();
            workData.RunRestructure(TRestructureRecord{});
            if (workData.LastCopyTotals().RecordsNotCopied() == 0) wrong.push_back(pair + ": no record left out");
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(reportedSeen, int(reported.size()));
}
