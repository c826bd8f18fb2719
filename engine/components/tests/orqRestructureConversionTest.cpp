// What a restructure does to the values of a field whose type or size changes, on real database
// files through the table component: every pair of the sixteen field types a table can hold (and
// smaller, equal and larger String and Bytes sizes) over typical, boundary and NULL values, each
// value checked against the pair's rule (kept, converted, cut and counted, emptied and counted, or
// the change refused before anything is written), with the record count, the copy's totals and the
// backup copy; the records a key change drops, counted; and a refused restructure that leaves the
// table component's definitions as they were, so that the corrected one goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/SysUtils.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "platform/File.h"
#include "support/orqCursorTest.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

// The sixteen types, in the order of the table below.
const TFieldType kTypes[] = {ftString, ftSmallint, ftInteger, ftWord,   ftBoolean, ftFloat, ftCurrency, ftDate,
                             ftTime,   ftDateTime, ftBytes,   ftAutoInc, ftBlob,   ftMemo,  ftGraphic,  ftFmtMemo};
constexpr int kTypeCount = 16;

// What each change of type does to the values, from the type of the row to the type of the column:
//   '=' the same type: kept (a String or Bytes made smaller cuts its longer values, counted);
//   'c' converted: between blob types the bytes; String and blob types the text's bytes (into a
//       String up to the first zero byte); Bytes with Blob and Graphic the bytes, zero-padded or cut;
//       otherwise through the value's text or number: a text that does not read (into Boolean:
//       other than "True" or "False") or a number out of range leaves the field empty (counted), a
//       text too long, a fraction rounded away or a date-time's other part is cut (counted), a
//       NULL stays NULL;
//   'x' refused when the structure is saved, before anything is written.
//                         to: Str SmI Int Wrd Boo Flt Cur Dat Tim DTm Byt AIn Blb Mem Grf Fmt
const char* const kPairs[kTypeCount] = {/* String   */ "=   c   c   c   c   c   c   c   c   c   x   c   c   c   c   c",
                                        /* SmallInt */ "c   =   c   c   c   c   c   c   c   c   x   c   x   c   x   c",
                                        /* Integer  */ "c   c   =   c   c   c   c   c   c   c   x   c   x   c   x   c",
                                        /* Word     */ "c   c   c   =   c   c   c   c   c   c   x   c   x   c   x   c",
                                        /* Boolean  */ "c   c   c   c   =   c   c   x   x   x   x   c   x   c   x   c",
                                        /* Float    */ "c   c   c   c   c   =   c   c   c   c   x   c   x   c   x   c",
                                        /* Currency */ "c   c   c   c   c   c   =   c   c   c   x   c   x   c   x   c",
                                        /* Date     */ "c   c   c   c   x   c   c   =   x   c   x   c   x   c   x   c",
                                        /* Time     */ "c   c   c   c   x   c   c   x   =   c   x   c   x   c   x   c",
                                        /* DateTime */ "c   c   c   c   x   c   c   c   c   =   x   c   x   c   x   c",
                                        /* Bytes    */ "x   x   x   x   x   x   x   x   x   x   =   x   c   x   c   x",
                                        /* AutoInc  */ "c   c   c   c   c   c   c   c   c   c   x   =   x   c   x   c",
                                        /* Blob     */ "c   x   x   x   x   x   x   x   x   x   c   x   =   c   c   c",
                                        /* Memo     */ "c   c   c   c   c   c   c   c   c   c   x   c   c   =   c   c",
                                        /* Graphic  */ "c   x   x   x   x   x   x   x   x   x   c   x   c   c   =   c",
                                        /* FmtMemo  */ "c   c   c   c   c   c   c   c   c   c   x   c   c   c   c   ="};

char PairRule(int From, int To) { return kPairs[From][To * 4]; }

// Sizes of the sized types in the source table, and the sizes each is changed to.
constexpr int kStringSize = 10, kBytesSize = 8;
const int kStringSizes[] = {5, 10, 20};
const int kBytesSizes[] = {4, 8, 16};

bool IsBlob(TFieldType T) { return T == ftBlob || T == ftMemo || T == ftGraphic || T == ftFmtMemo; }
bool IsText(TFieldType T) { return T == ftString || T == ftMemo || T == ftFmtMemo; }
bool HoldsBytes(TFieldType T) { return IsBlob(T) || T == ftString || T == ftBytes; }

// A value of the source table: NULL, bytes (text, Bytes and blob types) or a number (the others;
// a date's day number, a truth value's 1 or 0).
struct TValue {
    bool Null = true;
    std::string Bytes;
    double Number = 0;
};
TValue B(std::string Bytes) { return {false, std::move(Bytes), 0}; }
TValue N(double Number) { return {false, "", Number}; }
const TValue Nil{};
constexpr int kRows = 6;

// Typical, boundary and NULL values of each type, one per row.
std::map<TFieldType, std::vector<TValue>> SourceValues() {
    using namespace std::string_literals;
    return {
        {ftString, {B("hello"), B("0123456789"), B("42"), B("-2.5"), B(""), Nil}},
        {ftSmallint, {N(-32768), N(32767), N(0), N(7), N(300), Nil}},
        {ftInteger, {N(2147483647), N(-2147483648.0), N(0), N(42), N(70000), Nil}},
        {ftWord, {N(0), N(65535), N(300), N(7), N(1), Nil}},
        {ftBoolean, {N(1), N(0), N(1), N(0), N(1), Nil}},
        {ftFloat, {N(2.5), N(-1e300), N(1e-5), N(3.0), N(0.0), Nil}},
        {ftCurrency, {N(12.3456), N(-99999.99), N(0.0), N(1.0), N(7.5), Nil}},
        {ftDate, {N(45000), N(0), N(-5), N(2958465), N(1), Nil}},
        {ftTime, {N(0.5), N(86399.0 / 86400), N(0.0), N(0.25), N(0.75), Nil}},
        {ftDateTime, {N(45000.75), N(0.25), N(45000.0), N(-1.5), N(10.125), Nil}},
        {ftBytes, {B("abcdefgh"), B("ab\0\0\0\0\0\0"s), B(std::string(8, '\0')), B("\x01\x02\x03\x04\x05\x06\x07\x08"),
                   B("xyz\0\0\0\0\0"s), Nil}},
        {ftAutoInc, {N(1), N(2), N(3), N(100000), N(70000), N(6)}},
        {ftBlob, {B("\x01\x00\x02"s), B("hello blob"), B(std::string(3000, 'b')), Nil, B("12"), B("x")}},
        {ftMemo, {B("short text"), B(std::string(3000, 'm')), B("12"), B("True"), Nil, B("line1\r\nline2")}},
        {ftGraphic, {B("GIF89a\x00\x01"s), B("pic"), B(std::string(3000, 'g')), Nil, B("7"), B("z")}},
        {ftFmtMemo, {B("{\\rtf1 x}"), Nil, B("8"), B(std::string(3000, 'f')), B("rich"), B("False")}},
    };
}

std::string FieldOf(TFieldType T) { return std::string("F_") + FieldTypeName(T); }
int SizeOf(TFieldType T) { return T == ftString ? kStringSize : T == ftBytes ? kBytesSize : 0; }

// The variant the cursor reads for a value of a number, truth value or date type.
Variant AsVariant(TFieldType Type, const TValue& V) {
    if (V.Null) return Null();
    switch (Type) {
        case ftSmallint: return Variant(short(V.Number));
        case ftWord: return Variant(static_cast<unsigned short>(V.Number));
        case ftInteger: case ftAutoInc: return Variant(int(V.Number));
        case ftBoolean: return Variant(V.Number != 0);
        case ftDate: case ftTime: case ftDateTime: return VarFromDateTime(V.Number);
        default: return HoldsBytes(Type) ? Variant(V.Bytes) : Variant(V.Number);
    }
}

// A stored value as the test compares it: nullopt for NULL; bytes as they are; numbers, dates and
// truth values as the decimal text of their number.
using TCell = std::optional<std::string>;
std::string NumberText(double Value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", Value);
    return text;
}

TCell ReadCell(TOrqDataSet& Cursor, const std::string& Field, TFieldType Type) {
    const int no = Cursor.GetFieldNo(Field);
    if (IsBlob(Type)) {
        TMemoryStream stream;
        bool isNull = false;
        Cursor.DataSetGetFieldStream(no, isNull, stream);
        if (isNull || stream.Size() == 0) return std::nullopt;
        return std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    }
    if (Type == ftBytes) {
        bool isNull = false;
        const uint8_t* data = nullptr;
        int length = 0;
        Cursor.DataSetGetFieldDataByReferenceFromRecBuf(no, isNull, data, length);
        if (isNull) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(data), size_t(length));
    }
    const Variant value = GetValue(Cursor, Field);
    if (VarIsNull(value)) return std::nullopt;
    if (Type == ftString) return value.AsString();
    return NumberText(value.AsDouble());
}

// What a value of type From becomes in a field of type To and size Size: the rule of the pair,
// stated apart from the engine's code (the text and number readings are the host's variant rules).
struct TExpect {
    TCell Cell;
    bool Cut = false, Emptied = false;
};

TExpect Expect(TFieldType From, const TValue& V, TFieldType To, int Size) {
    if (V.Null) return {};
    const Variant value = AsVariant(From, V);
    if (IsBlob(To)) {
        const std::string bytes = HoldsBytes(From) ? V.Bytes : VarToStr(value);
        return {bytes.empty() ? TCell() : TCell(bytes)};
    }
    if (To == ftBytes) {
        std::string bytes = V.Bytes;
        const bool cut = bytes.size() > size_t(Size) && bytes.find_first_not_of('\0', size_t(Size)) != std::string::npos;
        bytes.resize(size_t(Size), '\0');
        return {bytes, cut};
    }
    if (To == ftString) {
        const std::string text = HoldsBytes(From) ? V.Bytes : VarToStr(value);
        const size_t kept = std::min(strnlen(text.data(), text.size()), size_t(Size));
        return {text.substr(0, kept), kept < text.size()};
    }
    if (IsText(From) && V.Bytes.empty()) return {};
    double exact = 0;
    bool hasNumber = true;
    try {
        exact = value.AsDouble();
    } catch (const Exception&) {
        hasNumber = false;
    }
    try {
        switch (To) {
            case ftBoolean: {
                // A text is a truth value only as "True" or "False" (any case).
                if (IsText(From) && !SameText(Trim(V.Bytes), "True") && !SameText(Trim(V.Bytes), "False"))
                    return {std::nullopt, false, true};
                const bool truth = IsText(From) ? SameText(Trim(V.Bytes), "True") : value.AsBoolean();
                return {NumberText(truth ? 1 : 0), !IsText(From) && exact != (truth ? 1 : 0)};
            }
            case ftDate: case ftTime: case ftDateTime: {
                const double day = value.AsDateTime();
                if (!(day >= -693593 && day < 2958466)) return {std::nullopt, false, true};
                const double kept = To == ftDate ? std::trunc(day) : To == ftTime ? std::fabs(day - std::trunc(day)) : day;
                return {NumberText(kept), kept != day};
            }
            case ftFloat: case ftCurrency:
                return {NumberText(value.AsDouble())};
            default: {
                const double kept = To == ftSmallint ? VarAsType(value, varSmallint).AsInteger()
                                    : To == ftWord   ? VarAsType(value, varWord).AsInteger()
                                                     : value.AsInteger();
                return {NumberText(kept), hasNumber && kept != exact};
            }
        }
    } catch (const Exception&) {
        return {std::nullopt, false, true};
    }
}

class RestructureConversionTest : public ::testing::Test {
protected:
    // "Kinds": ID (primary key) and one field F_<type> of each of the sixteen types, six rows.
    static void SetUpTestSuite() {
        Pristine = new test::TempDir;
        auto db = MakeDataBase(Pristine->File("kinds.orq"));
        std::vector<TFieldShape> fields{{"ID", ftInteger}};
        for (TFieldType type : kTypes) fields.push_back({FieldOf(type), type, SizeOf(type)});
        CreateTable(*db, "Kinds", fields, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
        auto kinds = OpenCursor(*db, "Kinds", false);
        const auto values = SourceValues();
        for (int row = 0; row < kRows; ++row) {
            kinds->InitializeNewRecord(kinds->RecordBuffer(), false);
            SetValue(*kinds, "ID", row);
            for (TFieldType type : kTypes) {
                const TValue& v = values.at(type)[size_t(row)];
                if (v.Null) continue;
                const int no = kinds->GetFieldNo(FieldOf(type));
                if (IsBlob(type)) {
                    TStringStream stream(v.Bytes);
                    kinds->DataSetSetFieldStream(no, false, &stream);
                } else if (type == ftBytes) {
                    kinds->DataSetSetFieldData(no, int(v.Bytes.size()), false, v.Bytes.data());
                } else {
                    SetValue(*kinds, FieldOf(type), AsVariant(type, v));
                }
            }
            kinds->AddRecord(false);
        }
    }
    static void TearDownTestSuite() {
        delete Pristine;
        Pristine = nullptr;
    }
    // A fresh copy of the source database, connected exclusively, without a backup beside it.
    std::unique_ptr<TTestDataBase> Fresh() {
        std::filesystem::copy_file(Pristine->File("kinds.orq"), Dir.File("work.orq"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(Dir.File("work.orx"));
        return ConnectExclusive(Dir.File("work.orq"));
    }
    std::unique_ptr<TOrqTable> Kinds(TOrqDataBase& Db) {
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(&Db);
        table->SetTableName("Kinds");
        return table;
    }
    // The cells of every row of Table in Db, field by field, with the types and sizes given.
    static std::vector<std::vector<TCell>> Rows(TTestDataBase& Db, const std::vector<std::pair<std::string, TFieldType>>& Fields) {
        std::vector<std::vector<TCell>> rows;
        auto cursor = OpenCursor(Db, "Kinds", false, "PK");
        for (bool more = cursor->DataSetFirst(); more; more = cursor->DataSetNext()) {
            rows.emplace_back();
            for (const auto& [name, type] : Fields) rows.back().push_back(ReadCell(*cursor, name, type));
        }
        return rows;
    }
    // The source table as it was: every value of every field.
    static std::vector<std::vector<TCell>> Originals() {
        const auto values = SourceValues();
        std::vector<std::vector<TCell>> rows(kRows);
        for (int row = 0; row < kRows; ++row)
            for (TFieldType type : kTypes)
                rows[size_t(row)].push_back(Expect(type, values.at(type)[size_t(row)], type, SizeOf(type)).Cell);
        return rows;
    }
    static std::vector<std::pair<std::string, TFieldType>> SourceFields() {
        std::vector<std::pair<std::string, TFieldType>> fields;
        for (TFieldType type : kTypes) fields.emplace_back(FieldOf(type), type);
        return fields;
    }

    static test::TempDir* Pristine;
    test::TempDir Dir;
};
test::TempDir* RestructureConversionTest::Pristine = nullptr;

std::string Shown(const TCell& Cell) {
    if (!Cell) return "NULL";
    std::string shown;
    for (unsigned char c : Cell->substr(0, 24)) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        shown += c >= 32 && c < 127 ? std::string(1, char(c)) : std::string(escaped);
    }
    return "'" + shown + (Cell->size() > 24 ? "...'" : "'");
}

// Per target type (and size), one restructure changes every field whose values can go there; the
// fields of the refused pairs stay as they are. Each value must be what the pair's rule makes of
// it, the copy must count what it cut and emptied, every record must arrive, and the backup copy
// must hold the table as it was.
TEST_F(RestructureConversionTest, EveryTypePairKeepsConvertsCutsOrRefusesEachValue) {
    const auto values = SourceValues();
    std::vector<std::string> wrong;
    struct TTarget {
        TFieldType Type;
        int Size;
    };
    std::vector<TTarget> targets;
    for (TFieldType type : kTypes) {
        if (type == ftString)
            for (int size : kStringSizes) targets.push_back({type, size});
        else if (type == ftBytes)
            for (int size : kBytesSizes) targets.push_back({type, size});
        else
            targets.push_back({type, 0});
    }
    for (const TTarget& target : targets) {
        const int to = int(std::find(std::begin(kTypes), std::end(kTypes), target.Type) - std::begin(kTypes));
        const std::string targetName = FieldTypeName(target.Type) + (target.Size ? "(" + std::to_string(target.Size) + ")" : "");
        auto db = Fresh();
        auto table = Kinds(*db);
        TRestructureFieldDefs& fields = table->GetRestructureFieldDefs();
        int expectedCut = 0, expectedEmptied = 0;
        std::vector<std::pair<std::string, TFieldType>> readAs{{"ID", ftInteger}};
        std::vector<std::vector<TExpect>> expected(kRows);
        for (int from = 0; from < kTypeCount; ++from) {
            const TFieldType type = kTypes[from];
            const bool changes = PairRule(from, to) != 'x';
            if (changes) {
                TRestructureFieldDef* field = fields.Find(FieldOf(type));
                field->SetDataType(target.Type);
                field->SetSize(target.Size);
            }
            readAs.emplace_back(FieldOf(type), changes ? target.Type : type);
            for (int row = 0; row < kRows; ++row) {
                const TValue& v = values.at(type)[size_t(row)];
                const TExpect e = changes ? Expect(type, v, target.Type, target.Size) : Expect(type, v, type, SizeOf(type));
                expectedCut += e.Cut;
                expectedEmptied += e.Emptied;
                expected[size_t(row)].push_back(e);
            }
        }
        int result = -1;
        try {
            result = table->RestructureTable(TRestructureRecord{});
        } catch (const std::exception& E) {
            wrong.push_back("to " + targetName + ": refused: " + E.what());
            continue;
        }
        const TCopyTotals totals = table->CopyTotals();
        if (totals.Records != kRows || totals.Stored != kRows || totals.ValuesCut != expectedCut ||
            totals.ValuesEmptied != expectedEmptied || result != expectedCut + expectedEmptied)
            wrong.push_back(Format("to %s: result %d, records %d/%d, cut %d (want %d), emptied %d (want %d)",
                                   {targetName, result, totals.Stored, totals.Records, totals.ValuesCut, expectedCut,
                                    totals.ValuesEmptied, expectedEmptied}));
        const auto rows = Rows(*db, readAs);
        if (rows.size() != size_t(kRows)) {
            wrong.push_back("to " + targetName + ": " + std::to_string(rows.size()) + " rows");
            continue;
        }
        for (int row = 0; row < kRows; ++row)
            for (int from = 0; from < kTypeCount; ++from) {
                const TCell& got = rows[size_t(row)][size_t(from) + 1];
                const TExpect& want = expected[size_t(row)][size_t(from)];
                if (got != want.Cell)
                    wrong.push_back(Format("%s -> %s, row %d: %s, want %s", {std::string(FieldTypeName(kTypes[from])),
                                                                            targetName, row, Shown(got), Shown(want.Cell)}));
            }
        // The backup copy holds the table as it was.
        table.reset();
        db.reset();
        auto backup = ConnectExclusive(Dir.File("work.orx"));
        if (Rows(*backup, SourceFields()) != Originals()) wrong.push_back("to " + targetName + ": the backup differs");
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// A change that no value could survive is refused when the structure is saved, naming the field
// and both types, before the backup is made or the table touched.
TEST_F(RestructureConversionTest, APairThatCannotConvertIsRefusedBeforeAnythingIsWritten) {
    auto db = Fresh();
    std::vector<std::string> wrong;
    int refused = 0;
    for (int from = 0; from < kTypeCount; ++from)
        for (int to = 0; to < kTypeCount; ++to) {
            if (PairRule(from, to) != 'x') continue;
            ++refused;
            auto table = Kinds(*db);
            TRestructureFieldDef* field = table->GetRestructureFieldDefs().Find(FieldOf(kTypes[from]));
            field->SetDataType(kTypes[to]);
            field->SetSize(SizeOf(kTypes[to]));
            const std::string text = ErrorText([&] { table->RestructureTable(TRestructureRecord{}); });
            const std::string want = "The field '" + FieldOf(kTypes[from]) + "' cannot be changed from " +
                                     FieldTypeName(kTypes[from]) + " to " + FieldTypeName(kTypes[to]);
            if (text.find(want) == std::string::npos) wrong.push_back(want + ": " + text);
            // The table component's definitions are as they were.
            if (table->FieldDefs().Find(FieldOf(kTypes[from]))->DataType() != kTypes[from])
                wrong.push_back(want + ": the definitions changed");
        }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(refused, 74);
    EXPECT_FALSE(platform::FileExists(Dir.File("work.orx")));
    std::vector<std::pair<std::string, TFieldType>> fields = SourceFields();
    EXPECT_EQ(Rows(*db, fields), Originals());
}

// An integer key cut to two characters keeps the first record of each of the 100 keys left; the
// copy counts the 9,900 records it could not copy and the values it cut in the records it copied
// (a record not copied is counted once, as such), and names the backup copy, which holds every
// record.
TEST_F(RestructureConversionTest, AKeyCutShorterCountsTheRecordsNotCopied) {
    auto db = MakeDataBase(Dir.File("keys.orq"));
    db->SetConnected(false);
    db->SetExclusive(true);
    db->SetConnected(true);
    CreateTable(*db, "Keys", {{"ID", ftInteger}, {"NAME", ftString, 10}}, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}},
                false);
    {
        auto keys = OpenCursor(*db, "Keys", false);
        db->StartTransaction();
        keys->LockTable();
        for (int i = 0; i < 10000; ++i) Insert(*keys, {{"ID", i}, {"NAME", "n" + std::to_string(i)}});
        keys->UnlockTable();
        db->Commit();
    }
    TOrqTable table(nullptr);
    table.SetDataBase(db.get());
    table.SetTableName("Keys");
    table.GetRestructureFieldDefs().Find("ID")->SetDataType(ftString);
    table.GetRestructureFieldDefs().Find("ID")->SetSize(2);
    table.GetRestructureFieldDefs().Find("NAME")->SetSize(2);
    // Logged: 9,900 keys and 9,990 names cut ("n10" on), 9,900 records not stored.
    EXPECT_EQ(table.RestructureTable(TRestructureRecord{}), 9900 + 9990 + 9900);
    const TCopyTotals& totals = table.CopyTotals();
    EXPECT_EQ(totals.Records, 10000);
    EXPECT_EQ(totals.Stored, 100);
    EXPECT_EQ(totals.RecordsNotCopied(), 9900);
    EXPECT_EQ(totals.ValuesCut, 90) << "the names of the records 10 to 99";
    EXPECT_EQ(totals.ValuesEmptied, 0);
    EXPECT_EQ(totals.BackupFile, Dir.File("keys.orx"));
    auto keys = OpenCursor(*db, "Keys", false, "PK");
    const std::vector<Variant> names = Walk(*keys, "NAME");
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names.front().AsString(), "n0");  // "0"
    EXPECT_EQ(names.back().AsString(), "n9");  // "99" (its name cut): 990-999 and 9900-9999 repeat it
    keys.reset();
    db.reset();
    auto backup = ConnectExclusive(Dir.File("keys.orx"));
    EXPECT_EQ(Walk(*OpenCursor(*backup, "Keys", false, "PK"), "ID").size(), 10000u);
}

// Numbers, times and time stamps written as text read back as the same values (the digits that
// give the number back, the milliseconds kept), and only "True" and "False" become truth values:
// into Memo and into String(40) and back to their types, every boundary value comes back and
// nothing is counted; the texts that are no truth value are left empty and counted.
TEST_F(RestructureConversionTest, BoundaryValuesWrittenAsTextReadBackAndOnlyTruthTextsBecomeTruthValues) {
    const std::vector<double> floats{0.30000000000000004, 123456789.12345679, 1.7976931348623157e308, 5e-324,
                                     -0.1, 1.0 / 3};
    const std::vector<double> currencies{922337203685.4775, -922337203685.4775, 0.0001, 12.3456, -0.01, 1e9};
    const std::vector<double> times{EncodeTime(23, 59, 58, 963), EncodeTime(0, 0, 0, 1), EncodeTime(12, 0, 0, 1),
                                    EncodeTime(23, 59, 59, 999), EncodeTime(0, 0, 0, 500), 0.0};
    const std::vector<double> stamps{EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 678),
                                     EncodeDate(1600, 1, 1) + EncodeTime(0, 0, 0, 1),
                                     EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999),
                                     EncodeDate(1899, 12, 30), EncodeDate(2000, 1, 1) + EncodeTime(0, 0, 1, 0),
                                     EncodeDate(1970, 1, 1) + EncodeTime(12, 0, 0, 0)};
    const std::vector<std::string> texts{"12", "-7", "2.5", " 42", "True", "false"};
    const std::pair<TFieldType, int> targets[] = {{ftMemo, 0}, {ftString, 40}};
    for (const auto& [target, size] : targets) {
        SCOPED_TRACE(FieldTypeName(target));
        const std::string path = Dir.File(std::string("round-") + FieldTypeName(target) + ".orq");
        auto db = MakeDataBase(path);
        db->SetConnected(false);
        db->SetExclusive(true);
        db->SetConnected(true);
        CreateTable(*db, "Kinds",
                    {{"ID", ftInteger}, {"F", ftFloat}, {"C", ftCurrency}, {"T", ftTime}, {"DT", ftDateTime},
                     {"B", ftString, 10}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
        {
            auto kinds = OpenCursor(*db, "Kinds", false);
            for (size_t i = 0; i < texts.size(); ++i)
                Insert(*kinds, {{"ID", int(i)},
                                {"F", floats[i]},
                                {"C", currencies[i]},
                                {"T", VarFromDateTime(times[i])},
                                {"DT", VarFromDateTime(stamps[i])},
                                {"B", texts[i]}});
        }
        auto restructure = [&](const std::vector<std::pair<std::string, TFieldType>>& Changes, int Size) {
            TOrqTable table(nullptr);
            table.SetDataBase(db.get());
            table.SetTableName("Kinds");
            for (const auto& [field, type] : Changes) {
                table.GetRestructureFieldDefs().Find(field)->SetDataType(type);
                table.GetRestructureFieldDefs().Find(field)->SetSize(type == ftString ? Size : 0);
            }
            const int result = table.RestructureTable(TRestructureRecord{});
            const TCopyTotals totals = table.CopyTotals();
            return std::make_pair(result, totals);
        };
        const auto [written, there] =
            restructure({{"F", target}, {"C", target}, {"T", target}, {"DT", target}, {"B", ftBoolean}}, size);
        EXPECT_EQ(there.ValuesCut, 0);
        EXPECT_EQ(there.ValuesEmptied, 4) << "\"12\", \"-7\", \"2.5\" and \" 42\" are no truth values";
        EXPECT_EQ(written, 4);
        const std::vector<Variant> truths = Walk(*OpenCursor(*db, "Kinds", false, "PK"), "B");
        ASSERT_EQ(truths.size(), texts.size());
        for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(VarIsNull(truths[i])) << texts[i];
        EXPECT_TRUE(truths[4].AsBoolean());
        EXPECT_FALSE(truths[5].AsBoolean());

        const auto [read, back] =
            restructure({{"F", ftFloat}, {"C", ftCurrency}, {"T", ftTime}, {"DT", ftDateTime}}, 0);
        EXPECT_EQ(read, 0);
        EXPECT_EQ(back.ValuesCut + back.ValuesEmptied, 0);
        auto cursor = OpenCursor(*db, "Kinds", false, "PK");
        auto same = [&](const std::string& Field, const std::vector<double>& Expected, double Tolerance) {
            const std::vector<Variant> got = Walk(*cursor, Field);
            ASSERT_EQ(got.size(), Expected.size()) << Field;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i].AsDouble(), Expected[i], Tolerance) << Field << " row " << i;
        };
        same("F", floats, 0);
        same("C", currencies, 0);
        // A time stamp's text keeps it to the millisecond.
        same("T", times, 0.5 / 86400000);
        same("DT", stamps, 0.5 / 86400000);
    }
}

// A restructure the engine refuses leaves the table component's field and index definitions as
// they were (the same items, which the editor's lists point into), so a corrected request that
// refers to them goes through.
TEST_F(RestructureConversionTest, ARefusedRestructureLeavesTheDefinitionsAndTheCorrectedOneGoesThrough) {
    auto db = MakeDataBase(Dir.File("people.orq"));
    db->SetConnected(false);
    db->SetExclusive(true);
    db->SetConnected(true);
    CreateTable(*db, "People", {{"ID", ftInteger}, {"NAME", ftString, 10}, {"CITY", ftString, 10}},
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
    {
        auto people = OpenCursor(*db, "People", false);
        for (int i = 0; i < 4; ++i) Insert(*people, {{"ID", i}, {"NAME", "n" + std::to_string(i)}, {"CITY", "Rome"}});
    }
    TOrqTable table(nullptr);
    table.SetDataBase(db.get());
    table.SetTableName("People");
    TRestructureFieldDefs& fields = table.GetRestructureFieldDefs();
    TRestructureIndexDefs& indexes = table.GetRestructureIndexDefs();
    const TFieldDef* nameDef = table.FieldDefs().FindDef("NAME");
    const TIndexDef* pkDef = table.IndexDefs().Items(0);
    auto unchanged = [&] {
        EXPECT_EQ(table.FieldDefs().Count(), 3);
        EXPECT_EQ(table.FieldDefs().FindDef("NAME"), nameDef);
        EXPECT_EQ(table.IndexDefs().Count(), 1);
        EXPECT_EQ(table.IndexDefs().Items(0), pkDef);
    };
    // Two fields of one name: refused before the backup.
    fields.Find("NAME")->SetName("FULLNAME");
    fields.Find("CITY")->SetName("FullName");
    EXPECT_EQ(ErrorCode([&] { table.RestructureTable(TRestructureRecord{}); }), 9996);
    EXPECT_FALSE(platform::FileExists(Dir.File("people.orx")));
    unchanged();
    // A renamed field and a unique index over a repeated value: the engine refuses the index.
    fields.GetItems(2)->SetName("CITY");
    indexes.AddAndSetIndexDef("UCITY", "CITY", TIndexOptions{ixUnique});
    EXPECT_EQ(ErrorCode([&] { table.RestructureTable(TRestructureRecord{}); }), 9729);
    unchanged();
    // Corrected: the index is not unique; the rename goes through with it.
    indexes.Find("UCITY")->SetOptions({});
    EXPECT_EQ(table.RestructureTable(TRestructureRecord{}), 0);
    EXPECT_NE(table.FieldDefs().FindDef("FULLNAME"), nullptr);
    EXPECT_EQ(table.IndexDefs().Count(), 2);
    EXPECT_EQ(Walk(*OpenCursor(*db, "People", false, "UCITY"), "FULLNAME").size(), 4u);
}

}  // namespace
}  // namespace ostra::componentstest
