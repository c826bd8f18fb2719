// orqTableCheck: the structure check of a disk table as a fresh connection finds it, through an
// open cursor and the storage the cursor reads: what crash and stress tests of the components run
// after killing processes in the middle of their writes; and the table those tests write.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/orqCommon.h"

namespace ostra {
class TOrqDataBase;
class TOrqDataSet;
class TOrqTable;
}

namespace ostra::componentstest {

// The live records of a table by address, as stored.
using TLiveRecords = std::map<uint32_t, std::vector<uint8_t>>;

// Checks the disk table of the open cursor under a table read lock (taken and given back here)
// and returns the problems found ("" when none), with Live the records in use: the database
// file's maps (CheckStorageStructure, DebugCheckStatus); every record block is a live record or on
// the free chain, never both; every blob block belongs to exactly one live record's chain or to
// the blob free chain; every index reaches exactly the live records, each once, and counts them.
// The cursor is left on its first index.
std::string CheckTableStructure(TOrqDataSet& Cursor, const std::string& Path, TLiveRecords* Live = nullptr);

// Creates the table "Stock" in DataBase: ID (primary key PK), CODE string of 12 (unique ixCode),
// NAME string of 12 (ixName), QTY (descending ixQty), NOTE a memo; its pages encrypted as Level
// says, its blob blocks BlobBlockSize bytes (0: the default).
void CreateStockTable(TOrqDataBase& DataBase, TEncryptionLevel Level = encNone, int32_t BlobBlockSize = 0);
// A table component on "Stock", open on PK.
std::unique_ptr<TOrqTable> OpenStockTable(TOrqDataBase& DataBase);

}  // namespace ostra::componentstest
