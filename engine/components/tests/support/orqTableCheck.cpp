/*
 * Checks a component table's storage after crash and stress runs, and creates and opens the
 * "Stock" table those tests write. CheckTableStructure first runs the file-level map checks, then
 * takes a table read lock and works through three passes. It lists the record blocks the table
 * owns and keeps the in-use ones as live records, checked against the record free chain. It walks
 * the live records' blob chains against the blob free chain, and then walks each index through the
 * cursor and compares it with the live addresses. Every problem goes into one TProblems, whose
 * text is returned.
 */
#include "orqTableCheck.h"

#include <set>

#include "engine/components/orqDataSet.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqRecordMgr.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "engine/storage/tests/support/CrashHarness.h"
#include "engine/storage/tests/support/orqTableFixture.h"
#include "orqCursorFixture.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {

namespace {

// The fixed blocks the disk manager holds for TableID under Usage, at IO's block size; turning the
// list into a set drops any duplicate addresses.
std::set<uint32_t> OwnedBlocks(TDiskMgr& Disk, TBaseIOInterface& IO, uint16_t TableID, uint16_t Usage) {
    std::vector<uint32_t> list;
    Disk.ListAllocatedFixedBlocks(IO.BlockSize(), TableID, Usage, list);
    return {list.begin(), list.end()};
}

// Free and Used must be disjoint and make up All.
void CheckPartition(const std::set<uint32_t>& All, const std::set<uint32_t>& Free, const std::set<uint32_t>& Used,
                    const char* What, tabletest::TProblems& Problems) {
    // If the union is smaller than the two sizes added, some block is in both sets; e.g. Free
    // {3,5} and Used {5,7} give a union of 3 against a sum of 4, so it is reported.
    std::set<uint32_t> both = Free;
    both.insert(Used.begin(), Used.end());
    if (both.size() != Free.size() + Used.size()) Problems.Add(std::string(What) + " blocks both used and free");
    // Comparing the union with All catches blocks that are in neither set, and also blocks that
    // lie outside All.
    if (both != All)
        Problems.Add(std::string(What) + " blocks neither used nor free: " + std::to_string(All.size()) + " held, " +
                     std::to_string(Used.size()) + " used, " + std::to_string(Free.size()) + " free");
}

}  // namespace

std::string CheckTableStructure(TOrqDataSet& Cursor, const std::string& Path, TLiveRecords* Live) {
    tabletest::TProblems problems;
    // The whole file's bytes are checked with 4096 as the block size, before any cursor work.
    if (std::string maps = crashtest::CheckStorageStructure(test::ReadAll(Path), 4096); !maps.empty())
        problems.Add(maps);
    TTableDef& def = Cursor.TableDefinition();
    TBaseIOInterface& recordIO = *def.RecordInterface();
    TDiskMgr& disk = *recordIO.DiskMgr();
    if (std::string status = disk.DebugCheckStatus(); !status.empty()) problems.Add(status);
    // The lock is released at the end, after the catch, so a std::exception raised by the reads
    // still reaches the unlock.
    Cursor.ReadLockTable();
    try {
        const uint16_t tableID = uint16_t(def.TableID());
        TTableHeader& header = *def.TableHeader();

        // Records: live or free.
        const std::set<uint32_t> recordBlocks = OwnedBlocks(disk, recordIO, tableID, C_RECORDUSAGE);
        TLiveRecords live;
        std::vector<uint8_t> rec(recordIO.BlockSize());
        for (uint32_t address : recordBlocks) {
            recordIO.ReadBlock(address, recordIO.BlockSize(), rec.data());
            // A block counts as live only when its in-use byte is exactly 1; any other value
            // leaves it to be found on the free chain.
            if (rec[C_RECINUSEOFFSET] == 1) live[address] = rec;
        }
        std::set<uint32_t> used;
        for (const auto& entry : live) used.insert(entry.first);
        CheckPartition(recordBlocks,
                       tabletest::FreeBlocks(recordIO, header.GetRecordFirstEmpty(), recordBlocks, "record", problems),
                       used, "record", problems);

        // Blobs: in one live record's chain, or free.
        if (TBaseIOInterface* blobIO = def.UsesBlobs() ? def.BlobInterface() : nullptr) {
            const std::set<uint32_t> blobBlocks = OwnedBlocks(disk, *blobIO, tableID, C_BLOBUSAGE);
            std::set<uint32_t> chains;
            const TInternalFields& fields = Cursor.RecordMgr().Fields();
            for (const auto& [address, bytes] : live)
                for (int f = 0; f < fields.Count(); ++f) {
                    const TInternalFieldItem& field = *fields.GetIndex(f);
                    if (!IsBlobFieldType(field.DataType()) || bytes[field.NullFlagOffset()] == C_FIELDISNULL) continue;
                    // A non-null blob field holds its chain's first block at DataOffset, each
                    // block's 4-byte header links to the next, and 0 ends the chain. A block that
                    // is not the table's, or that was already seen in this chain or another, is
                    // reported and stops the walk, so a looping chain cannot run forever.
                    for (uint32_t block = Load32(bytes.data() + field.DataOffset()); block != 0;) {
                        if (!blobBlocks.count(block) || !chains.insert(block).second) {
                            problems.Add("the blob of record " + std::to_string(address) + " has a bad chain");
                            break;
                        }
                        uint8_t link[4];
                        blobIO->ReadBlockHeader(block, 4, link);
                        block = Load32(link);
                    }
                }
            CheckPartition(blobBlocks,
                           tabletest::FreeBlocks(*blobIO, header.GetBlobFirstEmpty(), blobBlocks, "blob", problems),
                           chains, "blob", problems);
        }

        // Every index: each live record once.
        TIndexManager& indexes = Cursor.IndexMgr();
        std::vector<std::string> names;
        for (int i = 0; i < indexes.Count(); ++i) names.push_back(indexes.GetItems(i)->IndexName());
        for (const std::string& name : names) {
            Cursor.InternalSetIndexName(name);
            std::multiset<uint32_t> reached;
            // The walk stops after one more record than live holds, so a looping index still ends.
            // The multiset keeps duplicates, so a record reached twice differs from used.
            for (bool more = Cursor.DataSetFirst(); more && reached.size() <= live.size(); more = Cursor.DataSetNext())
                reached.insert(Cursor.DatasetGetRecAddr());
            if (reached != std::multiset<uint32_t>(used.begin(), used.end()))
                problems.Add("index " + name + " reaches " + std::to_string(reached.size()) + " records, not the " +
                             std::to_string(live.size()) + " live ones");
            if (Cursor.GetTotalRecordCount() != int(live.size()))
                problems.Add("index " + name + " counts " + std::to_string(Cursor.GetTotalRecordCount()) + " records");
        }
        // Leaves the cursor on the first index, as callers expect.
        if (!names.empty()) Cursor.InternalSetIndexName(names.front());
        // Live is filled only when every pass finished without raising.
        if (Live) *Live = std::move(live);
    } catch (const std::exception& E) {
        problems.Add(std::string("the check raised: ") + E.what());
    }
    Cursor.UnlockTable();
    return problems.Text();
}

// Builds through a bare data set: the fields and indexes are given by SetTableDef, then
// InternalCreateTable writes the table. A BlobBlockSize of 0 leaves the data set's own setting.
void CreateStockTable(TOrqDataBase& DataBase, TEncryptionLevel Level, int32_t BlobBlockSize) {
    TOrqDataSet creator(nullptr);
    creator.SetDataBase(&DataBase);
    creator.SetTableName("Stock");
    creator.SetEncryptionLevel(Level);
    if (BlobBlockSize != 0) creator.SetBlobBlockSize(BlobBlockSize);
    TFieldDefs fields(nullptr);
    fields.Add("ID", ftInteger);
    fields.Add("CODE", ftString, 12);
    fields.Add("NAME", ftString, 12);
    fields.Add("QTY", ftInteger);
    fields.Add("NOTE", ftMemo);
    TIndexDefs indexes(nullptr);
    indexes.Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    indexes.Add("ixCode", "CODE", TIndexOptions{ixUnique});
    indexes.Add("ixName", "NAME", {});
    indexes.Add("ixQty", "QTY", TIndexOptions{ixDescending});
    creator.SetTableDef(false, fields, indexes);
    creator.InternalCreateTable();
}

// The caller owns the returned table, already open on PK.
std::unique_ptr<TOrqTable> OpenStockTable(TOrqDataBase& DataBase) {
    auto table = std::make_unique<TOrqTable>(nullptr);
    table->SetDataBase(&DataBase);
    table->SetTableName("Stock");
    table->SetIndexName("PK");
    table->Open();
    return table;
}

}  // namespace ostra::componentstest
