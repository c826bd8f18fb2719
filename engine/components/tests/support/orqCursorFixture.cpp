// orqCursorFixture: tables, cursors and records for the cursor tests (see orqCursorFixture.h).
#include "orqCursorFixture.h"

#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {

namespace {

// Builds and connects a test database: an empty Path selects C_MEMORYDATABASENAME, lock retries
// wait 10 between attempts up to RetryMaximum, and connecting comes last so every setting is in
// place first.
std::unique_ptr<TTestDataBase> NewDataBase(const std::string& Path, bool Create, int32_t RetryMaximum = 3) {
    auto database = std::make_unique<TTestDataBase>();
    database->SetDataBaseName(Path.empty() ? C_MEMORYDATABASENAME : Path);
    database->SetLockRetryMaximum(RetryMaximum);
    database->SetLockRetryInterval(10);
    // A file is created only when Create is set and a path is given, so a memory database is never
    // created here.
    if (Create && !Path.empty()) database->CreateDatabase();
    database->SetConnected(true);
    return database;
}

}  // namespace

std::unique_ptr<TTestDataBase> MakeDataBase(const std::string& Path) { return NewDataBase(Path, true); }

// Connects to an existing database without creating it, and passes RetryMaximum through to the
// lock retry limit.
std::unique_ptr<TTestDataBase> ConnectDataBase(const std::string& Path, int32_t RetryMaximum) {
    return NewDataBase(Path, false, RetryMaximum);
}

// Sets exclusive mode before connecting; unlike NewDataBase it does not map an empty path to the
// memory name or set lock retry values.
std::unique_ptr<TTestDataBase> ConnectExclusive(const std::string& Path) {
    auto database = std::make_unique<TTestDataBase>();
    database->SetDataBaseName(Path);
    database->SetExclusive(true);
    database->SetConnected(true);
    return database;
}

// Reads the whole file, decodes the definition record at its start, applies Change, re-encodes it
// with EncodeChecked and writes the file back.
void RewriteDefinitionRecord(const std::string& Path, const std::function<void(TDBDefRecord&)>& Change) {
    std::string bytes = test::ReadAll(Path);
    TDBDefRecord record;
    record.Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    Change(record);
    uint8_t encoded[CDBDefRecordSize];
    record.EncodeChecked(encoded);
    // Only the first CDBDefRecordSize bytes are overwritten, so the rest of the file stays byte
    // for byte the same.
    bytes.replace(0, sizeof encoded, reinterpret_cast<const char*>(encoded), sizeof encoded);
    test::WriteAll(Path, bytes);
}

void RewriteDefinition(TOrqDataBase& DataBase, const std::string& Name, const std::function<void(TTableDef&)>& Change) {
    TTableDef def(nullptr);
    DataBase.InternalGetTableDef(Name, &def);
    Change(def);
    // The update uses the name read from def after Change has run.
    DataBase.InternalUpdateTableDef(def.TableName(), &def, false);
}

// Uses an unopened cursor as the vehicle for creating the table from field and index shapes, with
// the memory flag and encryption level applied first.
void CreateTable(TTestDataBase& DataBase, const std::string& Name, const std::vector<TFieldShape>& Fields,
                 const std::vector<TIndexShape>& Indexes, bool Memory, TEncryptionLevel Level) {
    TOrqDataSet cursor(nullptr);
    cursor.SetDataBase(&DataBase);
    cursor.SetTableName(Name);
    cursor.SetMemory(Memory);
    cursor.SetEncryptionLevel(Level);
    TFieldDefs fields(nullptr);
    for (const TFieldShape& field : Fields) fields.Add(field.Name, field.Type, field.Size, field.Required);
    TIndexDefs indexes(nullptr);
    for (const TIndexShape& shape : Indexes) {
        TIndexDef* index = indexes.Add(shape.Name, shape.Fields, shape.Options);
        // Descending and case-insensitive field lists are set on each index after it is added.
        index->SetDescFields(shape.DescFields);
        index->SetCaseInsFields(shape.CaseInsFields);
    }
    cursor.SetTableDef(Memory, fields, indexes);
    cursor.InternalCreateTable();
}

std::unique_ptr<TOrqDataSet> OpenCursor(TTestDataBase& DataBase, const std::string& Name, bool Memory,
                                        const std::string& IndexName) {
    auto cursor = std::make_unique<TOrqDataSet>(nullptr);
    cursor->SetDataBase(&DataBase);
    cursor->SetTableName(Name);
    cursor->SetMemory(Memory);
    cursor->DataSetOpen();
    // The index is switched after opening; an empty IndexName keeps the order the cursor opened
    // with.
    if (!IndexName.empty()) cursor->InternalSetIndexName(IndexName);
    return cursor;
}

Variant GetValue(const TOrqDataSet& Cursor, const std::string& Field) {
    Variant value;
    Cursor.DataSetGetFieldDataAsVariant(Cursor.GetFieldNo(Field), value);
    return value;
}

void SetValue(TOrqDataSet& Cursor, const std::string& Field, const Variant& Value) {
    Cursor.DataSetSetFieldDataAsVariant(Cursor.GetFieldNo(Field), Value);
}

void Insert(TOrqDataSet& Cursor, const std::vector<std::pair<std::string, Variant>>& Values, bool UseAutoInc) {
    // The buffer is reset first, so fields missing from Values keep their initialized values.
    Cursor.InitializeNewRecord(Cursor.RecordBuffer(), false);
    for (const auto& [field, value] : Values) SetValue(Cursor, field, value);
    Cursor.AddRecord(UseAutoInc);
}

std::vector<Variant> Walk(TOrqDataSet& Cursor, const std::string& Field, bool Forward) {
    std::vector<Variant> values;
    // Starts at the first or last record and keeps moving while the move reports success, so a
    // move that fails at the start yields an empty vector.
    for (bool more = Forward ? Cursor.DataSetFirst() : Cursor.DataSetLast(); more;
         more = Forward ? Cursor.DataSetNext() : Cursor.DataSetPrior())
        values.push_back(GetValue(Cursor, Field));
    return values;
}

std::vector<Variant> Ints(const std::vector<int>& Values) {
    std::vector<Variant> result;
    for (int value : Values) result.emplace_back(value);
    return result;
}

}  // namespace ostra::componentstest
