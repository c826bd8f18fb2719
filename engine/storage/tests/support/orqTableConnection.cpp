// Test helper: a connection to a database file with its user-table manager (see
// orqTableConnection.h).
#include "orqTableConnection.h"

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqGlobalHdr.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqMapPageMgr.h"
#include "engine/storage/orqRecordMgr.h"
#include "engine/storage/orqTableHeader.h"

namespace ostra::testing {

TableConnection::TableConnection(const std::string& Path, uint32_t PageSize)
    : Disk(disktest::OpenDatabase(Path, disktest::SharedRW, 3, PageSize)) {
    // The key is set on the disk manager before the header storage and the manager open on top of
    // it.
    Disk->SetCryptKey("master key");
    Headers.SetDiskMgr(Disk.get());
    Headers.SetBlockSize(CTableHeaderBlockSize);
    Headers.SetUsage(CUsageSystem);
    Headers.SetTableID(0);
    Headers.SetAccessFlags(0);
    Headers.SetIOMode(iomDiskFixedSize);
    Headers.SetGlobalFirstEmptyOffset(CHdrTableHeadersFirstEmpty);
    Headers.SetFirstEmptyValid(false);
    Headers.Open();
    // The manager works through Headers, so Headers must already be open. The destructor closes
    // the two in reverse order.
    Mgr.SetHdrDiskInterface(&Headers);
    Mgr.SetBaseDefMgrAddress(3 * PageSize);
    Mgr.SetSystemTableMgr(false);
    Mgr.Open();
}

// Close errors are swallowed because a destructor must not throw. Disk, declared first, is
// destroyed after Headers and Mgr.
TableConnection::~TableConnection() {
    try {
        Mgr.Close();
    } catch (...) {
    }
    Headers.Close();
}

std::vector<uint32_t> TableConnection::Owned(int32_t TableID, uint16_t Usage) {
    std::vector<uint32_t> pages;
    // The map is read under the header read lock, which is released once the list is built.
    Disk->SetHeaderReadLock();
    // TableID is narrowed to 16 bits.
    Disk->MapMgr()->ListPagesUsedByOwner(uint16_t(TableID), Usage, true, pages);
    Disk->ReleaseHeaderLock();
    return pages;
}

std::unique_ptr<TTableDef> MakeTableDef(const std::string& Name, const std::vector<FieldShape>& Shapes,
                                        const std::vector<TIndexRequest>& Requests, bool Memory,
                                        TEncryptionLevel Level) {
    auto def = std::make_unique<TTableDef>(nullptr);
    def->SetTableName(Name);
    def->SetAltName(Name);
    def->SetMemory(Memory);
    def->SetEncryptionLevel(Level);
    def->SetEncrypted(Level != encNone);
    std::unique_ptr<TInternalFields> layout = MakeLayout(Shapes);
    def->InternalFields()->Assign(layout.get());
    def->SetRecordSize(layout->RecordSize());
    def->SetUsesBlobs(layout->UsesBlobs());
    // Indexes are derived in the order of Requests, so their positions in the definition follow
    // that order.
    for (const TIndexRequest& request : Requests)
        DeriveIndexDef(request, false, Memory, *def->InternalFields(), *def->KeyFields(),
                       *def->InternalIndexDefs(), SorqIndexFmt, "Test", nullptr);
    return def;
}

void OpenTableIndexes(TIndexManager& Indexes, TTableDef& Def) {
    // The compare function, index definitions and key fields are all set before the storage, the
    // header and Open.
    Indexes.SetDBStringCompareFunction(DBANSICompareStrings);
    Indexes.Assign(Def.InternalIndexDefs());
    Indexes.AssignKeyFields(*Def.KeyFields());
    Indexes.SetIOInterface(Def.IndexInterface());
    Indexes.SetTableHeader(Def.TableHeader());
    Indexes.Open();
}

void OpenTableRecords(TRecordMgr& Records, TBlobInterface& Blobs, TTableDef& Def) {
    // The layout and record size are given before Open, which binds the manager to the table's
    // record storage.
    Records.Fields().Assign(Def.InternalFields());
    Records.SetRecordSize(Def.RecordSize());
    Records.Open(Def.RecordInterface());
    // The blob block size comes from the definition's default and is set before the storage is
    // attached and opened.
    Blobs.SetBlobBlockSize(uint32_t(Def.DefaultBlobSize()));
    Blobs.SetIOInterface(Def.BlobInterface());
    Blobs.Open();
}

}  // namespace ostra::testing
