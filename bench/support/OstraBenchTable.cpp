// OstraBenchTable: the benchmarks' temporary folder and their table connection.
#include "bench/support/OstraBenchTable.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqGlobalHdr.h"
#include "engine/storage/orqIndexDefs.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableHeader.h"

namespace ostra::bench {
namespace {

// Used when the file is created and every time it is opened; Open also places the table-definition
// area three of these pages into the file.
constexpr uint32_t PageSize = 4096;
// The single table this file holds: its ID goes into each record's owner word and names the lock
// that BeginWrite and BeginRead take.
constexpr int32_t TableID = 1;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOstraBenchTable

std::unique_ptr<TTableDef> TOstraBenchTable::MakeDef() const {
    // The definition is built only from FFieldList and FIndexList, so every call yields the same
    // shape; Open relies on this when it rebuilds FDef after the definition was stored.
    auto def = std::make_unique<TTableDef>(nullptr);
    def->SetTableName(FTableName);
    for (std::size_t i = 0; i < FFieldList.size(); ++i) {
        const TBenchField& shape = FFieldList[i];
        TInternalFieldItem* field = def->InternalFields()->Add();
        field->SetFieldName(shape.Name);
        field->SetDataType(shape.Type);
        // Field number and field index both equal the position in FFieldList, which is the Field
        // argument the Set and Get methods take.
        field->SetFieldNo(int32_t(i));
        field->SetFieldIndex(int32_t(i));
        if (shape.Type == ftString) {
            field->SetFieldSize(shape.Size);
            field->SetIsVariable(true);
        }
    }
    // Offsets are laid out only after every field has been added, and the record size is then read
    // from that layout.
    def->InternalFields()->SetDefaultOffsets();
    def->SetRecordSize(def->InternalFields()->RecordSize());
    bool primary = true;
    for (const TBenchIndex& shape : FIndexList) {
        TIndexRequest request;
        request.IndexName = shape.Name;
        request.Fields = shape.Fields;
        request.Unique = shape.Unique;
        // The first unique index becomes the primary one, and later unique indexes are unique but
        // not primary; for [non-unique A, unique B, unique C], primary stays true past A, B gets
        // Primary, and C does not.
        request.Primary = shape.Unique && primary;
        primary = primary && !shape.Unique;
        DeriveIndexDef(request, false, false, *def->InternalFields(), *def->KeyFields(), *def->InternalIndexDefs(),
                       SorqIndexFmt, "bench", nullptr);
    }
    return def;
}

TOstraBenchTable::TOstraBenchTable(const std::string& Path, const std::string& TableName,
                                   const std::vector<TBenchField>& Fields, const std::vector<TBenchIndex>& Indexes,
                                   int32_t CachePages)
    : FPath(Path), FTableName(TableName), FFieldList(Fields), FIndexList(Indexes), FCachePages(CachePages) {
    {
        // The creator goes out of scope before Open, so the new file is closed again before FDisk
        // opens the same path.
        TDiskMgr creator;
        creator.SetFileName(Path);
        creator.SetPageSize(PageSize);
        creator.CreateNewFile(true);
    }
    Open(true);
}

TOstraBenchTable::~TOstraBenchTable() { Close(); }

void TOstraBenchTable::Reopen() {
    // Drops FDef and all open objects, then opens the file again without writing the definition a
    // second time.
    Close();
    Open(false);
}

void TOstraBenchTable::Open(bool Create) {
    // Each step sets up what the next one needs: the disk, the header store on it, the definition
    // manager on that store, then the table's records and indexes through FDef's interfaces.
    FDisk.SetFileName(FPath);
    FDisk.SetPageSize(PageSize);
    FDisk.SetOpenFlags(fmOpenReadWrite | fmShareDenyNone);
    FDisk.File().SetCachePages(FCachePages);
    FDisk.Open();
    FHeaders.SetDiskMgr(&FDisk);
    FHeaders.SetBlockSize(CTableHeaderBlockSize);
    FHeaders.SetUsage(1);
    FHeaders.SetTableID(0);
    FHeaders.SetAccessFlags(0);
    FHeaders.SetIOMode(iomDiskFixedSize);
    FHeaders.SetGlobalFirstEmptyOffset(CHdrTableHeadersFirstEmpty);
    FHeaders.Open();
    FMgr.SetHdrDiskInterface(&FHeaders);
    FMgr.SetBaseDefMgrAddress(3 * PageSize);
    FMgr.Open();
    // The definition written at creation comes from a temporary MakeDef that is freed at once;
    // FDef is always a fresh MakeDef with TableID set.
    if (Create) FMgr.CreateTableDef(FTableName, MakeDef().get());
    FDef = MakeDef();
    FDef->SetTableID(TableID);
    FMgr.OpenTableDefConnection(FTableName, FDef.get());
    FRecords.Fields().Assign(FDef->InternalFields());
    FRecords.SetRecordSize(FDef->RecordSize());
    FRecords.Open(FDef->RecordInterface());
    // Each field's data, null-flag and size-marker offsets are cached by field number for the Set
    // and Get methods.
    FOffsets.clear();
    for (int i = 0; i < FRecords.Fields().Count(); ++i) {
        const TInternalFieldItem* field = FRecords.Fields().GetIndex(i);
        FOffsets.push_back({std::size_t(field->DataOffset()), std::size_t(field->NullFlagOffset()),
                            std::size_t(field->SizeMarkerOffset())});
    }
    FIndexes.SetDBStringCompareFunction(DBANSICompareStrings);
    FIndexes.Assign(FDef->InternalIndexDefs());
    FIndexes.AssignKeyFields(*FDef->KeyFields());
    FIndexes.SetIOInterface(FDef->IndexInterface());
    FIndexes.SetTableHeader(FDef->TableHeader());
    FIndexes.Open();
}

void TOstraBenchTable::Close() {
    // Closes in the reverse order of Open, indexes first and the disk last; the destructor relies
    // on this.
    FIndexes.Close();
    FRecords.Close();
    FMgr.CloseTableDefConnection(TableID);
    FMgr.Close();
    FHeaders.Close();
    FDisk.Close();
    FDef.reset();
}

void TOstraBenchTable::BeginWrite() {
    // The header and index headers are read again after the write lock is taken, so changes
    // another process committed are seen, and the record free-list start comes from the header.
    FDisk.DiskStartTransaction(false);
    FDisk.SetTableLock(TableID, CWriteLock);
    Header().ReadHeader();
    FIndexes.ReadIndexHeaders(true);
    FDef->RecordInterface()->SetFirstEmpty(Header().GetRecordFirstEmpty());
    FDef->RecordInterface()->SetFirstEmptyValid(true);
}

void TOstraBenchTable::Commit() {
    // The free-list start is put back into the header before the index headers are written; the
    // header itself is written only when dirty, and the disk transaction commits last.
    Header().SetRecordFirstEmpty(FDef->RecordInterface()->FirstEmpty());
    FIndexes.WriteIndexHeaders();
    if (Header().Dirty()) Header().WriteHeader();
    FDisk.DiskCommit();
}

void TOstraBenchTable::BeginRead() {
    // Takes a read lock and rereads the headers; EndRead releases the lock.
    FDisk.SetTableLock(TableID, CReadLock);
    Header().ReadHeader();
    FIndexes.ReadIndexHeaders(true);
}

void TOstraBenchTable::EndRead() { FDisk.ReleaseTableLock(TableID); }

// Zero-filled and the size of one record; fields that are never set keep zero bytes.
std::vector<uint8_t> TOstraBenchTable::NewRecord() const { return std::vector<uint8_t>(std::size_t(FDef->RecordSize()), 0); }

void TOstraBenchTable::SetInteger(std::vector<uint8_t>& Rec, int Field, int32_t Value) const {
    const TFieldOffsets& at = FOffsets[std::size_t(Field)];
    // The value is copied in host byte order, and the field's null flag is set to not-null.
    std::memcpy(&Rec[at.Data], &Value, 4);
    Rec[at.NullFlag] = C_FIELDNOTNULL;
}

void TOstraBenchTable::SetFloat(std::vector<uint8_t>& Rec, int Field, double Value) const {
    const TFieldOffsets& at = FOffsets[std::size_t(Field)];
    std::memcpy(&Rec[at.Data], &Value, 8);
    Rec[at.NullFlag] = C_FIELDNOTNULL;
}

void TOstraBenchTable::SetString(std::vector<uint8_t>& Rec, int Field, std::string_view Value) const {
    const TFieldOffsets& at = FOffsets[std::size_t(Field)];
    // The length goes into the field's two-byte size marker, and Value's bytes are copied to the
    // data area.
    const uint16_t length = uint16_t(Value.size());
    std::memcpy(&Rec[at.SizeMarker], &length, 2);
    std::memcpy(&Rec[at.Data], Value.data(), Value.size());
    Rec[at.NullFlag] = C_FIELDNOTNULL;
}

int32_t TOstraBenchTable::GetInteger(const uint8_t* Rec, int Field) const {
    int32_t value;
    std::memcpy(&value, Rec + FOffsets[std::size_t(Field)].Data, 4);
    return value;
}

double TOstraBenchTable::GetFloat(const uint8_t* Rec, int Field) const {
    double value;
    std::memcpy(&value, Rec + FOffsets[std::size_t(Field)].Data, 8);
    return value;
}

uint32_t TOstraBenchTable::Insert(std::vector<uint8_t>& Rec) {
    // The header's logical counter is advanced and stored back; a counter of 41 gives this record
    // 42.
    const uint32_t logical = Header().GetLogicalRecordNo() + 1;
    Header().SetLogicalRecordNo(logical);
    // The owner word is the table ID shifted left four bits with C_RECORDUSAGE in the low bits.
    const uint32_t owner = uint32_t(TableID) << 4 | C_RECORDUSAGE;
    Rec[C_RECINUSEOFFSET] = 1;
    std::memcpy(&Rec[C_RECOWNEROFFSET], &owner, 4);
    std::memcpy(&Rec[C_RECLOGICALNOOFFSET], &logical, 4);
    // Every index, unique or not, is searched for an equal key before anything is written, so an
    // equal key throws while the record has not yet been added.
    for (int i = 0; i < FIndexes.Count(); ++i) {
        TIndexItem& index = Index(i);
        index.CreateKeyBuffer(Rec.data(), nullptr);
        if (index.FullIndexSearch(stEQ) == 0) throw std::runtime_error("duplicate key in " + index.IndexName());
    }
    // Keys can be inserted only once AddRecord has returned the record's address; a refusal throws
    // after the record and any earlier keys are stored.
    const uint32_t address = FRecords.AddRecord(Rec.data());
    for (int i = 0; i < FIndexes.Count(); ++i)
        if (Index(i).InsertKey(address) != 0) throw std::runtime_error("insert refused by " + Index(i).IndexName());
    return address;
}

void TOstraBenchTable::Delete(uint32_t Address, const uint8_t* Rec) {
    // Keys are built from Rec, so Rec must hold the record stored at Address; each index must find
    // the key pointing at Address. The record is deleted only after every key has been removed.
    for (int i = 0; i < FIndexes.Count(); ++i) {
        TIndexItem& index = Index(i);
        index.CreateKeyBuffer(Rec, nullptr);
        if (index.FullIndexSearch(stEQ) != 0 || index.GetRecordAddress() != Address)
            throw std::runtime_error("key not found in " + index.IndexName());
        if (index.DeleteKey() != 0) throw std::runtime_error("delete refused by " + index.IndexName());
    }
    FRecords.DeleteRecord(Address);
}

}  // namespace ostra::bench
