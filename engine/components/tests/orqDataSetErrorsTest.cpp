// Every error the engine cursor raises, in one table of cases: the code and the custom text each
// failure reports, on a database file with one small table.
#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/orqErrors.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "support/orqCursorTest.h"

namespace ostra::componentstest {
namespace {

// Each case in the test below runs against this one fixture in table order, so whatever one case
// leaves behind is still there for the cases after it: the filter text, the table privileges, the
// renamed NAME value and the Secret table.
class CursorErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase = MakeDataBase(Dir.File("errors.orq"));
        // Table T has an integer primary unique key ID, a 10-character NAME and a memo NOTE; the
        // cases that seek, duplicate and read rely on this exact shape.
        CreateTable(*DataBase, "T", {{"ID", ftInteger}, {"NAME", ftString, 10}, {"NOTE", ftMemo}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
        Cursor = OpenCursor(*DataBase, "T", false);
        // Rows 1 and 2 are needed later: Seek(1) must find row 1, and inserting ID 2 again must
        // collide on PK.
        Insert(*Cursor, {{"ID", 1}, {"NAME", "one"}});
        Insert(*Cursor, {{"ID", 2}, {"NAME", "two"}});
    }
    // A table definition requested from Fields and Indexes (SetTableDef).
    void Define(const std::string& Name, const std::vector<TFieldShape>& Fields, int IndexCount = 0,
                const std::string& IndexFields = "ID") {
        // This cursor is never opened; SetTableDef alone checks the requested definition, which is
        // where the limit errors are raised.
        TOrqDataSet cursor(nullptr);
        cursor.SetDataBase(DataBase.get());
        cursor.SetTableName(Name);
        TFieldDefs fields(nullptr);
        for (const TFieldShape& field : Fields) fields.Add(field.Name, field.Type, field.Size);
        TIndexDefs indexes(nullptr);
        // Every index is named ix0, ix1 and so on, and all of them cover the same IndexFields, so
        // only their count or key fields vary between cases.
        for (int i = 0; i < IndexCount; ++i) indexes.Add("ix" + std::to_string(i), IndexFields, {});
        cursor.SetTableDef(false, fields, indexes);
    }
    std::vector<TFieldShape> ManyFields(int Count) {
        std::vector<TFieldShape> fields;
        for (int i = 0; i < Count; ++i) fields.push_back({"F" + std::to_string(i), ftInteger});
        return fields;
    }
    bool Seek(int ID) {
        // Clearing the record buffer first leaves ID as the only set value, so Find with stEQ on
        // PK matches on that key alone.
        Cursor->InitializeNewRecord(Cursor->RecordBuffer(), false);
        SetValue(*Cursor, "ID", ID);
        return Cursor->Find(stEQ, "PK", nullptr);
    }

    test::TempDir Dir;
    std::unique_ptr<TTestDataBase> DataBase;
    std::unique_ptr<TOrqDataSet> Cursor;
};

TEST_F(CursorErrorsTest, RaisesEachErrorWithItsText) {
    struct Case {
        int Code;
        const char* Text;  // a part of the message ("" when only the code counts)
        std::function<void()> Action;
    };
    const Case cases[] = {
        {10112, "There is no connection to a database engine",
         [&] {
             // No database is ever set here, so opening reports 10112 instead of a missing table.
             TOrqDataSet cursor(nullptr);
             cursor.SetTableName("T");
             cursor.DataSetOpen();
         }},
        {10024, "No such table", [&] { OpenCursor(*DataBase, "", false); }},
        {10024, "Missing", [&] { OpenCursor(*DataBase, "Missing", false); }},
        {10031, "Table is open", [&] { Cursor->InternalOpenDataSet(); }},
        {8577, "Operation is not valid on this object",
         [&] {
             TOrqDataSet cursor(nullptr);
             // With neither a database nor a table name set, Open fails earlier with 8577.
             cursor.Open();
         }},
        {9997, "Index nope", [&] { Cursor->Find(stEQ, "nope", nullptr); }},
        {9997, "NAME;ID", [&] { Cursor->FindIndexForFields("NAME;ID"); }},
        {9729, "Index PK", [&] { Insert(*Cursor, {{"ID", 2}}); }},
        {8710, "Record was not found",
         [&] {
             auto fresh = OpenCursor(*DataBase, "T", false);
             // A freshly opened cursor has no current record to update, which yields 8710.
             fresh->UpdateRecord();
         }},
        {8708, "Record Deleted/Key Modified",
         [&] {
             // Both cursors sit on row 1. The other one changes NAME to "uno" and updates first,
             // so the stale update through Cursor is rejected with 8708.
             ASSERT_TRUE(Seek(1));
             auto other = OpenCursor(*DataBase, "T", false);
             other->InitializeNewRecord(other->RecordBuffer(), false);
             SetValue(*other, "ID", 1);
             ASSERT_TRUE(other->Find(stEQ, "PK", nullptr));
             SetValue(*other, "NAME", "uno");
             other->UpdateRecord();
             Cursor->UpdateRecord();
         }},
        {8581, "Invalid address of 0 for SetToRecord", [&] { Cursor->SetToRecord(0, nullptr, false, true); }},
        {10116, "NOPE", [&] { Define("U", {{"ID", ftInteger}}, 1, "NOPE"); }},
        {10000, "Memo", [&] { GetValue(*Cursor, "NOTE"); }},
        {10753, "NAME", [&] { Cursor->DataSetSetFieldStream(Cursor->GetFieldNo("NAME"), false, nullptr); }},
        {10051, "Invalid filter",
         [&] {
             // The expression is cut off after the operator; the error appears only when
             // InternalSetFilter parses it.
             Cursor->SetFilterText("ID = ");
             Cursor->InternalSetFilter();
         }},
        {10624, "You do not have the privilege/s required to perform this function",
         [&] {
             // Privilege set 2048 is applied before the new cursor opens, and that cursor's insert
             // is refused with 10624.
             DataBase->SetTablePrivileges("T", 2048);
             auto reader = OpenCursor(*DataBase, "T", false);
             Insert(*reader, {{"ID", 3}});
         }},
        {10763, "Table is read only",
         [&] {
             auto reader = std::make_unique<TOrqDataSet>(nullptr);
             reader->SetDataBase(DataBase.get());
             reader->SetTableName("T");
             // Read-only has to be set before DataSetOpen, so the insert afterwards fails with
             // 10763 rather than succeeding.
             reader->SetReadOnly(true);
             reader->DataSetOpen();
             Insert(*reader, {{"ID", 3}});
         }},
        {8961, "The encrpytion key is not valid or corrupted",
         [&] {
             CreateTable(*DataBase, "Secret", {{"ID", ftInteger}}, {}, false, encWeak);
             // The table is created with encWeak, and then its stored definition is rewritten with
             // a different alt name. Opening the table afterwards reports 8961.
             RewriteDefinition(*DataBase, "Secret", [](TTableDef& Def) { Def.SetAltName("Sekret"); });
             OpenCursor(*DataBase, "Secret", false);
         }},
        // The limits of a new table's definition.
        {10039, "Invalid table name", [&] { Define(std::string(41, 'n'), {{"ID", ftInteger}}); }},
        {10039, " is not a valid value (min. length 1, max. length 40)", [&] { Define("", {{"ID", ftInteger}}); }},
        {10041, "Table: all", [&] { Define("all", {{"ID", ftInteger}}); }},
        {10041, "Field: All", [&] { Define("U", {{"All", ftInteger}}); }},
        {10041, "Table: ,ALL", [&] { Define(",ALL", {{"ID", ftInteger}}); }},
        {9492, "0 is not a valid value (min. 1, max. 255)", [&] { Define("U", {}); }},
        {9492, "256 is not a valid value (min. 1, max. 255)", [&] { Define("U", ManyFields(256)); }},
        {9606, "S is not a valid value (min. length 1, max. length 255)", [&] { Define("U", {{"S", ftString, 256}}); }},
        {9606, "The field length is invalid", [&] { Define("U", {{"B", ftBytes, 1}}); }},
        {10038, "Invalid field name", [&] { Define("U", {{std::string(41, 'f'), ftInteger}}); }},
        {9604, "Maximum allowed is 32", [&] { Define("U", {{"ID", ftInteger}}, 33); }},
        {9602, "ix0 has not been set or is out of range", [&] { Define("U", {{"S", ftString, 255}, {"T", ftString, 255}}, 1, "S;T"); }},
    };
    for (const Case& c : cases) {
        std::string text;
        // The handler copies the message and rethrows, so the same exception still reaches
        // ErrorCode, which supplies the code compared below.
        const int code = ErrorCode([&] {
            try {
                c.Action();
            } catch (const EOrqDatabaseError& e) {
                text = e.Message();
                throw;
            }
        });
        // Each failure message carries the other half of the case, so a mismatch shows both the
        // expected text and the actual message.
        EXPECT_EQ(code, c.Code) << c.Text;
        EXPECT_NE(text.find(c.Text), std::string::npos) << c.Code << ": " << text;
    }
    // The limits themselves are accepted.
    Define(std::string(40, 'n'), {{"S", ftString, 255}, {"B", ftBytes, 2}, {std::string(40, 'f'), ftInteger}}, 32, "S");
    // Taken with the line above, these mark the accepted bounds: names of 40 characters, a string
    // of 255, a 2-byte bytes field, 32 indexes and 255 fields. One step past any of them fails in
    // the table of cases.
    Define("U", ManyFields(255));
}

}  // namespace
}  // namespace ostra::componentstest
