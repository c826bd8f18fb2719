// orqDataSet: TOrqDataSet, the engine cursor over one table.
//
// Every road from the components and from query execution into storage passes through the
// cursor: the dataset face and the table and query components derive from it, the database opens
// its system tables as plain cursors, and query execution opens cursors over its sources and
// result sets. It owns the objects an open table needs (record manager, index manager, blob
// interface, read-ahead buffer, blob cache, filter manager, the table definition) and reaches the
// database only through IOrqDataBase (orqDataBaseIntf.h).
//
// The cursor derives from the framework's TDataSet so that its descendants inherit the
// framework's properties and events; a bare TOrqDataSet cannot be opened as a framework dataset
// (those operations raise 8577). Its own operations, named DataSet... or Internal..., open and
// close the table, move, search, read and write records, fields and blobs, and build table
// definitions. The implementation is split by subject:
//   orqDataSet.cpp            structure, open and close, the table header, privileges
//   orqDataSetNavigation.cpp  the current index, moves, key searches, record numbers, read-ahead,
//                             locating
//   orqDataSetEditing.cpp     locks, adding, updating and deleting records, blobs, the blob cache
//   orqDataSetFields.cpp      field values, blob streams, index metadata
//   orqDataSetRanges.cpp      ranges, record lists, the filter hooks
//   orqDataSetTableDef.cpp    table definitions from requested structures, table creation
//   orqDataSetMaintenance.cpp emptying, reindexing, rebuilding and restructuring a table, the raw
//                             record copy between two cursors
//
// The record buffer. Every cursor buffer (the record buffer, the filter buffer, the two range
// buffers and the callers' search buffers) is a record of the table's layout (orqRecordLayout.h)
// followed by a 12-byte trailer:
//
//   | Offset          | Size | Content                                                         |
//   |-----------------|------|-----------------------------------------------------------------|
//   | 0               | 1    | status: 1 = record in use                                       |
//   | 2               | 4    | record-owner tag: table id * 16 + 9                             |
//   | 6               | 4    | logical record number, given on insert, never reused            |
//   | 10              | 4    | modification counter, + 1 on every update                       |
//   | 14              | n    | null flags, one per field: 0 null, 1 value; in search, range   |
//   |                 |      | and key buffers also 2 (lowest value) and 4 (highest value)     |
//   | RecordSize + 0  | 4    | address of the record (its block); 0 when none                  |
//   | RecordSize + 4  | 4    | record number: the record's position in the current index, from 1|
//   | RecordSize + 8  | 4    | key marker of a search buffer: 2 lowest, 4 highest, 0 none      |
//
// A record is valid for the cursor when its status is 1 and its owner tag is the cursor's.
// Bookmarks are 8 bytes: the record address, then the logical record number.
//
// States:
//   closed   after construction and DataSetClose: the setters work; no buffers, no current index.
//   open     between DataSetOpen (or InternalOpenDataSet) and DataSetClose: the table's storages
//            are borrowed from its definition manager; buffers, ranges and the current index
//            exist. The buffer-state says what the record buffer holds: 0 nothing, 1 a stored
//            record as read, 2 a record the caller changed.
// Table locks are held only inside single operations, or between LockTable/ReadLockTable and
// UnlockTable. An operation that needs a lock takes it only when the cursor holds none (a read
// lock) or no write lock (a write lock) and gives back what it took on every exit.
//
// Invariants while open:
//   - every buffer is RecordSize + 12 bytes;
//   - the write-lock flag implies the table-lock flag;
//   - the header counter is the table header's modification counter as last read or written by
//     this cursor; a lock that finds another value drops every cached view of the table
//     (read-ahead records and count, blob cache, range-end caches, the index pages each tree
//     keeps, the filter result), so nothing read under an earlier lock is trusted;
//   - after an insert or a delete in a tree, and after such a drop, the tree cursors are not
//     trusted for stepping: the next move searches its key again.
//
// One thread at a time; the cursor takes no in-process lock.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/components/orqDataBaseIntf.h"
#include "engine/components/orqFilterMgrIntf.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqBTree.h"
#include "engine/storage/orqChangeCounter.h"
#include "engine/storage/orqCommon.h"
#include "engine/storage/orqKeyEntry.h"
#include "engine/storage/orqRecordMgr.h"
#include "engine/storage/orqSearchKey.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Variant.h"
#include "host/db/DataSet.h"

namespace ostra {

class TMemoryStream;
class TBlobInterface;
class TCompoundList;
class TFieldDef;
class TFieldDefs;
class TFilterMgr;
class TIndexDef;
class TIndexDefs;
class TIndexItem;
class TIndexManager;
class TInternalFields;
class TList;
class TOrqBaseHash;
class TReadAheadBuffer;
class TRecordSlotSet;
class TKeyOrderSpread;
class TRestructureFieldDefs;
class TRestructureIndexDefs;
class TSearchFields;
class TStream;
class TStrings;
class TTableDef;
class TTableHeader;

// The most characters of a field name (a longer one is refused with 10038).
inline constexpr int C_MAXFIELDNAMELENGTH = 40;

// What became of one value the record copy carried into a field of another type or size: kept
// whole (or converted without loss), or cut to fit (shortened, rounded, a part of a date-time
// dropped). A value that cannot be converted at all leaves the field empty.
enum TValueCopy { vcKept, vcCut };
// What the last raw copy into a cursor did: the records it read and stored, the values it cut to
// fit and the values it left empty (not convertible), and the backup file a rebuild or restructure
// of the table copied from ("" when none).
struct TCopyTotals {
    int Records = 0;
    int Stored = 0;
    int ValuesCut = 0;
    int ValuesEmptied = 0;
    std::string BackupFile;
    int RecordsNotCopied() const { return Records - Stored; }
    bool AnythingLost() const { return Stored < Records || ValuesCut > 0 || ValuesEmptied > 0; }
};
// The per-record test of a dataset filter: true when the record in RecBuf passes.
using TRecordFilterProc = std::function<bool(uint8_t* RecBuf)>;
// The record-block callback of raw record copies: RecBuf a record block, SourceFields its layout
// (null: the receiver's own), BufNo and BufCount its place in the copy; clearing Continue stops
// the copy.
using TRecordTransferProc =
    std::function<void(uint8_t* RecBuf, TInternalFields* SourceFields, int BufNo, int BufCount, bool& Continue)>;

// Read-ahead mode: inactive; asked for (the next move that searches a key activates it); active
// (moves reposition by record-number difference instead of searching).
enum TReadAheadMode : uint8_t { raReadAheadInactive, raReadAheadUninitialized, raReadAheadActive };
// The two ends of a range.
enum TRangeMode : uint8_t { rmRangeStart, rmRangeEnd };
// Where a move through a filter starts.
enum TSeekPosition : uint8_t { spFromStart, spFromCurrent, spFromEnd };

// Record trailer: 4-byte address + 4-byte record number + 4-byte key marker.
inline constexpr int C_RECTRAILERSIZE = 12;
inline constexpr int C_TRAILERADDROFFSET = 0;
inline constexpr int C_TRAILERRECNOOFFSET = 4;
inline constexpr int C_TRAILERMARKEROFFSET = 8;
// Bookmark: 4-byte record address + 4-byte logical record number.
inline constexpr int C_BOOKMARKSIZE = 8;
// The bytes of a range key buffer: the largest key entry.
inline constexpr int C_RANGEKEYBUFSIZE = 500;
// The name of the index of a table created without indexes: the insertion order.
inline constexpr char C_LOGICALRECNOINDEXNAME[] = "_LogicalRecNo";
// The privilege bits the cursor tests (orqPrivileges.h).
inline constexpr int32_t C_PRIVINSERT = 256;
inline constexpr int32_t C_PRIVDELETE = 1024;
inline constexpr int32_t C_PRIVREAD = 2048;
inline constexpr int32_t C_PRIVUPDATE = 4096;
// The create-object privilege asked for before a table is created.
inline constexpr int32_t C_PRIVCREATE = 2;
// The alter-object privilege asked for before a table is restructured.
inline constexpr int32_t C_PRIVALTER = 16;
// The most entries a move steps the tree cursor instead of searching a key.
inline constexpr int C_MAXTREESTEPS = 64;
// How long read-ahead records are trusted, in milliseconds.
inline constexpr uint32_t C_READAHEADVALIDFOR = 10000;
// A walk that has used up a read-ahead fill lists twice as many entries at the next (from
// ReadAheadBufferSize), up to this many records and this many bytes of record buffers: each fill
// is one table lock, so a long walk takes a lock per few hundred records instead of per ten.
inline constexpr int C_MAXREADAHEADBATCH = 1024;
inline constexpr int C_READAHEADBATCHBYTES = 256 * 1024;
// Over a table on disk whose records outgrow the page cache, stored in an order other than the
// index's, each fill reads its records page by page in storage order past the cache: a fill
// then costs a pass over the pages its records lie on, so the fills go on growing up to this
// many records and bytes of pooled items (record and key buffers with the item), and at most
// half the table's record bytes.
inline constexpr int C_MAXWALKBATCH = 1 << 17;
inline constexpr int C_WALKBATCHBYTES = 6 << 20;
// Inside a range the fills grow up to this many records only.
inline constexpr int C_MAXRANGEBATCH = 8 * C_MAXREADAHEADBATCH;
// Such a walk with more than three of those fills left spreads its records once by position
// into a temporary file (FillFromSpread) in buckets of about this many record bytes: each fill
// after that reads one bucket instead of the record pages.
inline constexpr int C_SPREADBUCKETBYTES = 1 << 20;

// The table check value (TTableDef::AltName) of a table named Name: the name itself, or for an
// encrypted table the name transformed by the weak XOR routine, every byte kept (a zero byte
// too). An encrypted table opens only when its check value gives back its name, so the value
// follows the name at every rename.
std::string TableCheckValue(const std::string& Name, bool Encrypted);

// The engine cursor over one table (see the file comment).
class TOrqDataSet : public TDataSet {
public:
    // Creates the owned objects: record manager, read-ahead buffer, table definition, filter
    // manager (a TFilterMgr), index manager, blob interface and blob cache.
    explicit TOrqDataSet(TComponent* AOwner);
    // Closes the cursor (DataSetClose, failures dropped), unregisters from the database.
    ~TOrqDataSet() override;

    // ===== Structure, open and close (orqDataSet.cpp)

    // Opens the table: 10112 without database, 10024 for an empty TableName; the database opens
    // the table's definition (its errors pass on); an encrypted table whose check value does not
    // give back its name: 8961 with SorqCorruptEncryptionKey; then InternalOpenDataSet and the
    // read-ahead buffer. A failure leaves the cursor closed and the table's open undone with the
    // database.
    void DataSetOpen();
    // Closes the table (locks released, storages and buffers let go, the database told); nothing
    // when closed.
    void DataSetClose();
    // The storage part of opening, for a definition already filled and opened with the database:
    // 10031 when open. Under a table read lock: the definition validated, the record manager, the
    // buffers, the indexes and the blob interface set up, the current index chosen. A failure
    // releases the lock and undoes what was set up.
    void InternalOpenDataSet();
    // The storage part of closing: the indexes, blob interface and record manager closed, the
    // buffers freed, range, filter and state cleared.
    void InternalCloseDataSet();

    // 10112 "There is no connection to a database engine" without database.
    void CheckConnected() const;
    // The framework's closed-dataset / open-dataset error unless the cursor is open / closed.
    void CheckInternalActive() const;
    void CheckInternalInactive() const;
    // 10624 unless the table is internal or Flags holds Bit.
    void CheckPrivilegePresent(int32_t Flags, int32_t Bit) const;
    // True when the table's flags hold none of the insert, delete and update bits.
    bool CheckReadOnlyPrivileges() const;
    // Framework fields of cursor fields without the read bit become invisible (and not
    // required: nothing may ask whether they hold a value), without the update bit read-only.
    // False when the layout grants every field reading and updating (no field was changed).
    bool DataSetSetFieldPrivileges();
    // 10624 with the field's name unless the logged-on group may read the cursor's field
    // FieldNo (every field of an internal or in-memory table may be read).
    void CheckFieldReadable(int FieldNo) const {
        if ((Field(FieldNo).PrivilegeFlags() & C_PRIVREAD) == 0) RefuseUnreadableField(FieldNo);
    }
    // 10624 with the field's name unless the logged-on group may give the cursor's field FieldNo
    // a value (the update bit: the table component makes such fields read-only for inserts and
    // edits alike).
    void CheckFieldWritable(int FieldNo) const;
    // True when the database lists TableName (among its in-memory tables when Memory), ignoring
    // case; false without database.
    bool GetExists();
    // The table definition's internal-table flag.
    bool GetSystemTable() const;

    // Re-reads the table header (see the file comment for what a changed counter drops).
    void ReadTableHeader();
    // The storages' first-free addresses from Header, valid until the lock goes (none in memory
    // storage, which keeps no free chains).
    void TakeFirstEmpties(const TTableHeader& Header);
    // Writes the storages' first-free addresses and the index roots into the header and, when
    // changed, the header itself; only for an open cursor that is not ReadOnly.
    void WriteTableHeader();
    // True when the last header read found another counter than the one before it.
    bool HasTableHeaderChanged() const { return FHeaderCounter != FPrevHeaderCounter; }

    // The index manager's status lines.
    void DumpInternalStatus(TStrings& Lines);
    // Drops every cached view of the table (the database calls it after a rollback, and after a
    // commit that failed and so rolled back): index pages, read-ahead records and count, blob
    // cache, range-end caches; the next lock reads the header as new.
    void DumpInternalCaches();
    // A rollback took back what the cursor read (the connection's transaction, or the automatic
    // one of this cursor's change): every cached view of the table goes (DumpInternalCaches) with
    // the first-free addresses, and the header is read again when the cursor still holds a table
    // lock (one held since before the transaction outlasts it).
    void AfterRollback() noexcept;
    // The connection's transaction ended and left this cursor's table lock as Kind: a write lock
    // taken inside it as the read lock held since before it, a lock taken inside it as none. The
    // cursor acts as holding no more than that: it writes no header for a write lock it lost,
    // and its next operation takes the lock it needs.
    void KeepLockLeftByTransaction(uint8_t Kind);
    // A closed dataset that keeps tables open for its next run (a prepared query) answers true;
    // ReleaseIdleTables then closes them, and the next run opens them again. The database asks
    // before a table is dropped, renamed, rebuilt or restructured.
    virtual bool HoldsIdleTables() const { return false; }
    virtual void ReleaseIdleTables() {}
    // A cursor a statement only reads through (its sources, the lookups of its parse).
    virtual bool StatementReader() const { return false; }
    // The pages the database file manager holds for the table (disk tables only).
    void DebugListPagesOwned(std::vector<uint32_t>& List);

    // ----- Properties
    IOrqDataBase* DataBase() const { return FDataBase; }
    // On a closed cursor: leaves the old database, registers with the new one (unless the table
    // is internal) and takes its DefaultSortOrder.
    void SetDataBase(IOrqDataBase* Value);
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value);
    const std::string& IndexName() const { return FIndexName; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool Memory() const { return FMemory; }
    void SetMemory(bool Value);
    bool InternalActive() const { return FInternalActive; }
    const std::string& TableOwner() const { return FTableOwner; }
    void SetTableOwner(const std::string& Value);
    const std::string& Version() const { return FVersion; }
    // Ignores its value.
    void SetVersion(const std::string& Value) {}
    TEncryptionLevel EncryptionLevel() const { return FEncryptionLevel; }
    void SetEncryptionLevel(TEncryptionLevel Value);
    // The table's records are stored encrypted (the table's own encryption, or its storage's):
    // what is spilled of them to a temporary file is encrypted too.
    bool RecordsEncrypted() const;
    TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(TSortOrder Value);
    TDBStringCompareFunction StringCompare() const { return FStringCompare; }
    int32_t BlobBlockSize() const { return FBlobBlockSize; }
    void SetBlobBlockSize(int32_t Value);
    bool GetBlobCompression() const { return FBlobCompression; }
    void SetBlobCompression(bool Value);
    const TUpdateProgressProc& OnUpdateProgress() const { return FOnUpdateProgress; }
    void SetOnUpdateProgress(TUpdateProgressProc Value) { FOnUpdateProgress = std::move(Value); }
    // A rebuild or restructure that builds its new table beside the old one commits after about
    // this many bytes of records (2 MiB by default): each commit of the live file is a durable
    // one, and a step's pages stay a few megabytes whatever the size of the table.
    size_t MaintenanceStepBytes() const { return FMaintenanceStepBytes; }
    void SetMaintenanceStepBytes(size_t Value) { FMaintenanceStepBytes = std::max<size_t>(Value, 1); }
    // A raw copy into this cursor's empty table builds the indexes whose keys cannot collide
    // (neither unique nor primary) at the end, bottom-up from the keys sorted, instead of one
    // insert per record. Until then those indexes lack the keys of the records copied, so it is
    // done only where nobody sees the table before the copy is complete: when the copy runs in
    // the caller's transaction (it commits nothing in between), or when this is set (a rebuild's
    // new table or new database file, which a crash throws away).
    bool BuildIndexesAtEnd() const { return FBuildIndexesAtEnd; }
    // A raw copy into this open cursor that starts its own transaction commits after about
    // MaintenanceStepBytes of records (true) instead of after every 100 records (false, the
    // default): for a target nobody sees before the copy ends, where the cadence only bounds
    // the memory of the transaction.
    void SetCopyInSteps(bool Value);
    void SetBuildIndexesAtEnd(bool Value) { FBuildIndexesAtEnd = Value; }
    // With BuildIndexesAtEnd, the unique and primary indexes too wait for the end of the copy
    // (for a target that can be emptied and copied again key by key when a key repeats). A
    // repeated key then fails the copy with 9729, as AddRecord refuses it, and UniqueKeyRepeated
    // is true; the key-by-key copy instead skips, logs and counts each later record of the key.
    void SetBuildUniqueIndexesAtEnd(bool Value) { FBuildUniqueIndexesAtEnd = Value; }
    bool UniqueKeyRepeated() const { return FUniqueKeyRepeated; }
    // The progress handler cancelled the last copy into this cursor or reindex of it.
    bool MaintenanceCancelled() const { return FMaintenanceCancelled; }
    // The memory the keys of those indexes take while the copy runs (4 MiB by default), shared
    // among them, and up to about as much again to sort one index's share at a time; past it a
    // sorted run of keys goes to a temporary file.
    size_t MaintenanceSortBytes() const { return FMaintenanceSortBytes; }
    void SetMaintenanceSortBytes(size_t Value) { FMaintenanceSortBytes = std::max<size_t>(Value, 1); }
    TStrings* DebugStrings() const { return FDebugStrings; }
    void SetDebugStrings(TStrings* Value) { FDebugStrings = Value; }
    bool InQuery() const { return FInQuery; }
    // Passes Value to the filter manager and stores it.
    void SetInQuery(bool Value);
    bool UseReadAheadBuffer() const { return FUseReadAheadBuffer; }
    void SetUseReadAheadBuffer(bool Value) { FUseReadAheadBuffer = Value; }
    int ReadAheadBufferSize() const { return FReadAheadBufferSize; }
    void SetReadAheadBufferSize(int Value) { FReadAheadBufferSize = Value; }
    bool UseBlobCache() const { return FUseBlobCache; }
    void SetUseBlobCache(bool Value) { FUseBlobCache = Value; }

    // ----- Owned objects
    TTableDef& TableDefinition() const { return *FTableDef; }
    TRecordMgr& RecordMgr() const { return *FRecordMgr; }
    TIndexManager& IndexMgr() const { return *FIndexMgr; }
    TReadAheadBuffer& ReadAheadBuffer() const { return *FReadAheadBuffer; }
    // A walk's records are spread by position for its fills (FillFromSpread) at the moment, or
    // kept after a walk that went through them for the next walk over the same table.
    bool WalkSpread() const { return FSpreadIndex != nullptr; }
    TBlobMgr& BlobCache() const { return *FBlobCache; }
    IOrqFilterMgr& FilterMgr() const { return *FFilterMgr; }
    // The filter manager as the engine's TFilterMgr; null when another one was put in.
    TFilterMgr* OwnFilterMgr() const { return FOwnFilterMgr; }
    // Replaces the filter manager of a closed cursor (a TFilterMgr by default; tests put their
    // own in).
    void SetFilterMgr(std::unique_ptr<IOrqFilterMgr> Value);

    // ----- The record buffer
    uint8_t* RecordBuffer() const { return FRecBuf.empty() ? nullptr : const_cast<uint8_t*>(FRecBuf.data()); }
    uint8_t* FilterBuffer() const { return FFilterBuf.empty() ? nullptr : const_cast<uint8_t*>(FFilterBuf.data()); }
    // RecordSize + 12 while open; 0 when closed.
    int RecordBufferSize() const { return FRecBufSize; }
    uint8_t BufferState() const { return FBufferState; }
    bool TableLocked() const { return FTableLocked; }
    bool WriteLocked() const { return FWriteLocked; }
    uint32_t RecordOwnerTag() const { return FRecordOwnerTag; }
    // The record whose lock this cursor took for an edit; 0 when none.
    uint32_t RecordLockAddress() const { return FRecordLockAddress; }

    // ===== Navigation, key search and read-ahead (orqDataSetNavigation.cpp)

    // IndexName := Name, the index manager's current index := Name; the read-ahead buffer opened
    // again for the new index's key size.
    void InternalSetIndexName(const std::string& Name);
    // First, last, next, prior: through the filter when one is active, else by the index (and
    // range). True when a record was reached (it is in the record buffer).
    bool DataSetFirst();
    bool DataSetLast();
    bool DataSetNext();
    bool DataSetPrior();
    bool DataSetInternalFirst();
    bool DataSetInternalLast();
    bool DataSetInternalNext();
    bool DataSetInternalPrior();
    // The first (First) or last key of the current index (the tree's SearchEnd), restricted
    // by the filter as Find restricts; not found leaves the end's key flags in the buffer.
    bool DataSetMoveToEnd(bool First);
    // Does nothing and returns 0.
    int DataSetMoveBy(int Distance) { return 0; }
    // Clears Buf and marks every field lowest (2) / highest (4), the trailer marker too.
    void SetKeyFlagsToBOF(uint8_t* Buf);
    void SetKeyFlagsToEOF(uint8_t* Buf);
    // Marks field FieldNo of the record buffer highest (4), the trailer marker too.
    void SetFieldKeyFlagToMax(int FieldNo);

    // Key search by SearchType of the record buffer's key in the index IndexName (9997 when none),
    // reading the found record with its number in the current index; see the .cpp. CheckHeader
    // false: the caller holds the table lock and its own read-lock scope checked the header just
    // before this call, with nothing run in between, so this one's scope need not look again.
    bool InternalFind(TIndexSearchType SearchType, const std::string& IndexName, const TSearchModifier* Modifier,
                      bool CheckHeader = true);
    // InternalFind restricted by the range and the filter.
    bool Find(TIndexSearchType SearchType, const std::string& IndexName, const TSearchModifier* Modifier);
    // Copies Buf into the record buffer and runs Find; when nothing was found and
    // RefreshIfNotFound, moves to the nearest record. InScope: called first thing inside the
    // caller's read-lock scope (its header check stands; see InternalFind's CheckHeader).
    bool FindBuf(const uint8_t* Buf, TIndexSearchType SearchType, const std::string& IndexName,
                 const TSearchModifier* Modifier, bool RefreshIfNotFound, bool InScope = false);
    // FindBuf's exact search under a filter, after the index's first record with the key was one
    // the filter hides: the first passing record at or after the key in the cursor's order (the
    // current index), taken when it holds the searched key (Buf, over the key fields Modifier
    // names). False leaves the record buffer as the failed search left it.
    bool FindPassingEqual(const uint8_t* Buf, const std::string& IndexName, const TSearchModifier* Modifier);
    // Positions only the index IndexName on Buf's key; 0 when positioned. No lock, no read.
    int InternalSearchOnly(const uint8_t* Buf, TIndexSearchType SearchType, const std::string& IndexName,
                           const TSearchModifier* Modifier);
    // Locates the record whose FieldNames (';'-separated) values equal those in SearchBuf; the
    // record goes to ResultBuf and, with SyncCursor, becomes the cursor's record.
    bool DoLocate(const std::string& IndexName, uint8_t* SearchBuf, uint8_t* ResultBuf, const std::string& FieldNames,
                  TLocateOptions Options, bool UseNamedIndex, bool SyncCursor);
    // Scans the index from its position for a record equal to SearchBuf over SearchFields that
    // the cursor shows (LocateSees); 0 when found (then the record is in ResultBuf).
    int InternalSequentialSearch(const uint8_t* SearchBuf, uint8_t* ResultBuf, TSearchFields& SearchFields,
                                 TIndexItem& Index, bool CaseInsensitive, bool Partial);
    // Whether the cursor shows the record Rec read from Address: inside the current index's range
    // (checked here only when Index is another index: a scan of the current index stops at the
    // range's end) and passing the filter.
    bool LocateSees(TIndexItem& Index, const uint8_t* Rec, uint32_t Address);
    // Compares two buffers over Fields in order; DiffIndex the first differing position (-1).
    int InternalCompareRecords(const uint8_t* Buf1, const uint8_t* Buf2, TSearchFields& Fields, bool CaseInsensitive,
                               bool Partial, int& DiffIndex);
    // The index that the index manager finds for the ';'-separated field names; 9997 when none.
    std::string FindIndexForFields(const std::string& FieldNames);

    // Moves to the record at Address (8581 for 0); see the .cpp.
    bool SetToRecord(uint32_t Address, const uint8_t* Buf, bool CheckBuffer, bool Reposition);
    // SetToRecord on Buf's trailer address; address 0 without Reposition moves to the first record
    // and gives false. A null Buf gives false.
    bool SetToRecordBuffer(const uint8_t* Buf, bool CheckBuffer, bool Reposition);
    // Moves to the bookmarked record; false for a null bookmark and on any error.
    bool DataSetSetToBookmark(const uint8_t* Bookmark);
    // Moves to the record at Address and requires its modification counter to be ModFlag; the
    // record is copied into the framework's active buffer. Otherwise 8708.
    bool DataSetSetToFlags(uint32_t Address, uint32_t ModFlag);
    // Reads the record at Address into the record buffer without touching the index.
    void DataSetSetToUnorderedRecord(uint32_t Address);
    // Reads the record at Address into Buf (the record buffer when null) without a copy.
    void ReadRecordBuffer(uint32_t Address, uint8_t* Buf);
    // Copies the whole record buffer (RecordSize + 12 bytes) to Dest.
    void GetRecordBuffer(uint8_t* Dest) const;
    // Copies Size bytes of Src into the record buffer; buffer-state 2.
    void SetRecordBuffer(const uint8_t* Src, int Size);

    // Record numbers: the trailer's; relative to the range start when a range is on.
    int InternalGetRecordNoFromBuf(const uint8_t* Buf) const;
    int DataSetGetRecordNoFromBuf(const uint8_t* Buf);
    int DataSetGetRecordNo();
    // Moves to record RecNo (relative to the range); its address, or -1.
    int64_t DataSetSetRecordNo(int RecNo);
    int InternalGetRecordSize() const;
    // The records of the current index (0 when closed).
    int GetTotalRecordCount();
    // The records the cursor reaches: through the filter, or within the range.
    int GetCurrentRecordCount();
    void GetBookMarkFromBuf(const uint8_t* Buf, uint8_t* Bookmark) const;
    void SetBookMarkToBuf(uint8_t* Buf, const uint8_t* Bookmark) const;
    // True when the bookmark's address holds a record with the bookmark's logical number.
    bool CheckBookMarkValid(const uint8_t* Bookmark);
    uint32_t DatasetGetRecAddr() const;
    uint32_t DataSetGetRecordModFlag() const;
    bool CheckBufferWritten(const uint8_t* Buf) const;

    // Repositions on the record kept by the record manager; its address or 0.
    uint32_t RefreshDataSet(TIndexSearchType SearchType, uint8_t* Buf);
    // Re-finds the record buffer's key in the current index after a write (8708 when missing);
    // nothing to find when the write left the index's cursor on the key (Positioned).
    void RefreshDataSetIndex(uint32_t Address, bool Positioned = false);
    // Under a read lock: read-ahead dropped, RefreshDataSet exact (stEQ) or nearest (stLEG).
    bool DataSetRefresh(uint8_t* Buf, bool Exact);

    // Read-ahead mode nests: the outermost Set chooses the mode, the last Release ends it.
    void SetReadAheadMode(TReadAheadMode Mode) {
        if (FReadAheadCount == 0) FReadAheadMode = Mode;
        ++FReadAheadCount;
    }
    void ReleaseReadAheadMode() {
        if (FReadAheadCount <= 0) return;
        if (--FReadAheadCount == 0) FReadAheadMode = raReadAheadInactive;
    }
    void ClearReadAheadMode();
    TReadAheadMode ReadAheadMode() const { return FReadAheadMode; }
    TReadAheadDirection ReadAheadDirection() const { return FReadAheadDirection; }
    // AtRangeStart: the cursor stands on the entry a search for the range's start found.
    void FillReadAheadBuffer(int Count, TReadAheadDirection Direction, bool AtRangeStart = false);
    // Under the lock of a First inside a range: reads the records after the first ahead.
    void ReadRangeAhead();
    // A First inside a range reads the range ahead (ReadRangeAhead) under these conditions.
    bool RangeReadsAhead() const;
    // The First of a range under a read lock (a scope's), and the disk manager a First may read
    // without the lock through (none inside a transaction, under a lock held, or in memory).
    bool RangeFirst();
    // The range's first record taken from the head of a fill that began there
    // (FReadAheadRangeStart), with no search; false when there is none. Under RangeFirst's lock
    // (Unlocked null) the fill is proved by it (ReadAheadProved); else by Unlocked's change
    // counter: nobody has written the file since the fill's lock was taken (ReadUnwrittenSince).
    bool TakeRangeStartFromFill(TDiskMgr* Unlocked);
    TDiskMgr* UnlockedReadDisk() const;
    // True when the read-ahead fill is the table's as it stands, under the table lock this
    // cursor holds now (for the duration of a move or longer).
    bool ReadAheadProved();
    // The fill's own conditions of ReadAheadProved: of the index, not a filter's, still valid,
    // and this connection's storage as it was at the fill.
    bool ReadAheadHolds();
    // Drops the items of a fill (in the index's order) that lie outside the range.
    // HeadInRange: the first item is known at or after the range's start; LastPastEnd: the last
    // one is known past its end.
    void KeepRangeItems(TReadAheadBuffer& Buffer, bool HeadInRange, bool LastPastEnd);
    bool GetFromReadAheadBuffer(TReadAheadDirection Direction);
    // The entries the next fill of a step forwards (Forward) or backwards lists: twice those of
    // the fill before when the step leaves that fill's last record in its direction (a walk going
    // on), else ReadAheadBufferSize.
    int NextReadAheadBatch(bool Forward);
    // The most records a fill may list: C_MAXREADAHEADBATCH and C_READAHEADBATCHBYTES, or for a
    // table on disk with more record bytes than half its page cache, C_MAXWALKBATCH and
    // C_WALKBATCHBYTES.
    int ReadAheadBatchLimit();
    // The pages a range's fills ask the page cache to hold (TRecordMgr::ReadRecords): about the
    // table's record pages, when they outgrow half the cache (below that the fills' pages stay
    // cached anyway) but fit in it; else 0. Ranges one after the other each
    // read records from a good part of those pages, which the cache then holds instead of each
    // fill reading its pages again past it.
    int32_t RangeHeldPages();
    // Lists up to Count passing records of the active filter from Address (the current record,
    // included) in the walk's direction into the read-ahead buffer, with their filter record
    // numbers, and reads them; the following moves through the filter are served from it.
    void FillFilterReadAhead(uint32_t Address, bool Forward, int Count);
    // Reads the records of the read-ahead buffer's items into their buffers (page by page through
    // the record manager for a table on disk) and notes under which lock they were read; with
    // SkipKept not those FReadAheadKept marks (copied from the filter's kept records).
    void ReadReadAheadRecords(bool SkipKept = false);
    // A forward fill of Count entries from the current record served from the walk's spread
    // (orqKeyOrderSpread.h) instead of the record pages: the spread is made at the first fill of
    // a walk past the page cache over records out of the index's order, when enough of the walk
    // is left for it to pay, and serves the fills that start on one of its buckets while the table
    // stays as it was (SpreadCurrent); after the walk's last bucket it is kept and serves the next
    // walk whose fill starts on one of its buckets, while the table stays as it was. False when it
    // does not serve: the caller fills as usual.
    bool FillFromSpread(int Count);
    // The table is as it was when the spread was made (ContentStamp).
    bool SpreadCurrent() const;
    // Frees the spread; Refuse: none is made again before the walk starts again (First/Last).
    void DropSpread(bool Refuse);
    // True when the read-ahead records may serve the next move as far as locks go: a fill made
    // under a table lock the caller held serves only while this connection has changed nothing
    // (ChangeCount of the disk manager): no other connection could change the table meanwhile,
    // so those records are what a step of the tree cursor would read. Other fills: true.
    bool ReadAheadCurrent() const;
    // The disk manager's ChangeCount for the cursor's table; 0 for a table in memory.
    uint64_t StorageChangeCount() const;
    // What proves that the table's records are as they were (TContentStamp): the stored header's
    // change counter and generation (0 and 0 without a header, or with one a rollback made
    // forgotten) and StorageChangeCount.
    TContentStamp ContentStamp() const;
    // A step of Offset (1 or -1) through the filter from the records read ahead, when they hold
    // the filter list's next record as the list is now; false (nothing moved) otherwise.
    bool ServeFilterStep(int Offset);
    // Moves through the active filter: from its first or last record or the current one, Offset
    // records on; false when there is no such record.
    bool InternalMoveToFilterRecord(TSeekPosition Position, int Offset);

    // Re-reads the framework's buffers inside read-ahead mode and one read lock.
    void Resync(TResyncMode Mode) override;
    // True exactly when no filter is active.
    bool IsSequenced() override;

    // ===== Editing, locks and blobs (orqDataSetEditing.cpp)

    // Inserts the record buffer as a new record; see the .cpp for the steps and errors.
    void AddRecord(bool UseAutoInc);
    // The address of the record the last AddRecord added (0 before the first).
    uint32_t LastAddedAddress() const { return FLastAddedAddress; }
    // The header's last logical record number: AddRecord gives the next record this plus one.
    // A fill that adds its rows in another order than their numbers sets it before each add (every
    // number given once) and to the greatest number at its end. Under the table's write lock.
    uint32_t LastLogicalRecordNo() const;
    void SetLastLogicalRecordNo(uint32_t No);
    // True when the table can take ReplaceRecordAt: its one index is the logical-record-number
    // index, and it has no auto-increment and no blob field.
    bool RecordsReplaceableInPlace() const;
    // Stores the record buffer, as AddRecord would store a record with logical number LogicalNo,
    // over the record at Address, which must be the table's record of that logical number (the
    // caller knows it): the key of the one index (RecordsReplaceableInPlace, 8581 otherwise)
    // stays as it is, and the header's last logical number becomes LogicalNo. The cursor has no
    // current record afterwards.
    void ReplaceRecordAt(uint32_t Address, uint32_t LogicalNo);
    // Writes the record buffer over the stored record it was read from.
    void UpdateRecord();
    // Deletes the record buffer's record: 0, or -1 when Buf shows that the record changed.
    // Afterwards the cursor stands on the next record (else the previous one), unless not
    // Reposition (the caller positions it itself).
    int DeleteRecord(const uint8_t* Buf, bool Reposition = true);
    // Deletes the records of Rows (records of this table) as DeleteRecord would one after the
    // other, standing on no record afterwards. First every record is read into the record buffer
    // in turn, in address order, and Kept called (before anything changes: the caller keeps what
    // it needs to put the record back); then the index entries of all of them go, index by index
    // in that index's key order; then the records in address order, Deleted called after each. On failure the entries of the records not deleted are put back before the error goes
    // on, so the records Deleted counted are the only change left (outside a transaction on
    // disk, the automatic transaction is rolled back whole instead).
    void DeleteRecords(TRecordSlotSet& Rows, const std::function<void()>& Kept, const std::function<void()>& Deleted);
    // Zero-fills Buf with an empty trailer; with SetKeyMarkers the current index's key fields are
    // marked lowest.
    void InitializeNewRecord(uint8_t* Buf, bool SetKeyMarkers);
    // Zero-fills Buf, or the record buffer when null (its blob entries then invalid, state 2).
    void ClearRecord(uint8_t* Buf);
    bool InternalCheckRecordValid(const uint8_t* Buf) const;
    bool InternalCheckRecordFlags(const uint8_t* Buf1, const uint8_t* Buf2, bool CheckValid, bool CheckModFlag) const;
    // With an active filter and ExternalLock, the filter is reset around a saved record buffer.
    void InternalCheckFilterStatus(bool ExternalLock, TUpdateStatus Status);
    // Appends a stored record of another layout (a TRecordTransferProc); no lock, no keys.
    void TransferRecord(uint8_t* RecBuf, TInternalFields* SourceFields, int BufNo, int BufCount, bool& Continue);

    void InternalSetReadLock();
    void InternalSetWriteLock();
    void InternalReleaseLock();
    // Inside the connection's transaction, after a change under a write lock taken over the
    // cursor's read lock: the table header is written and the cursor holds its read lock again,
    // with nothing given back (nothing is released before the transaction's end, and a lock given
    // back inside it would not outlast it). The connection counts the write lock to the end,
    // which leaves the cursor what it held before (TOrqDataBase::KeepLocksLeftByTransaction).
    void InternalReturnToReadLock();
    // The read lock of one operation (TReadLockScope): inside a transaction whose table lock this
    // connection holds to its end, with the header known current under that lock, or on a table
    // in memory whose header is under the stamp of this cursor's last read, nothing is asked of
    // the database or the disk (the lock would be no lock, the header no read): the cursor counts
    // as locked and takes what such a lock takes from the header. A table in memory whose header
    // moved on has its header read, still without asking the database (its locks ask nothing).
    // A disk table while unlocked reads are allowed (a range's First), with the header as this
    // cursor last took everything from it under the table's last lock: the disk manager holds
    // the table without a lock for this cursor alone (TakeUnlockedHold), without the database's
    // count or a header read. Otherwise InternalSetReadLock. InternalReleaseScopeLock gives back
    // what it took.
    void InternalSetScopeReadLock();
    // The write lock of one operation (TWriteLockScope) on a cursor that holds no lock: inside a
    // transaction that holds the table's lock and its transaction lock to its end, with the header
    // known current under that lock, the database's count is not asked either (a write lock asked
    // again would change nothing below it): the cursor counts as write-locked and takes the
    // first-free addresses from the header. Giving it back writes the header as any write lock's
    // release does. Otherwise InternalSetWriteLock.
    void InternalSetScopeWriteLock();
    void InternalReleaseScopeLock();
    // Gives the cursor's lock back: the header written when write-locked, the database's count
    // lowered when Counted (a lock that was only counted on the cursor asks nothing of it). A
    // failure of either is raised after the lock is gone from the cursor.
    void GiveLockBack(bool Counted);
    // The cursor holds no lock and the table's lock is held by this connection to the end of its
    // transaction with the header as this cursor last took or wrote it (the disk manager's
    // present proof): a lock would ask nothing new. Write: a write lock would not either (the
    // table's transaction lock held too, TDiskMgr::HeaderProofHeldForTransaction).
    bool LockHeldForTransaction(bool Write) const;
    // The cursor counts as read-locked without the database's count and takes what a lock takes
    // from a header known current.
    void TakeLockUncounted();
    // The unlocked hold of InternalSetScopeReadLock: true when taken (the cursor counts as
    // read-locked, FUnlockedHold), false when a lock must be taken; GiveUnlockedHoldBack ends it.
    bool TakeUnlockedHold();
    void GiveUnlockedHoldBack();
    // Under the cursor's write lock: when another cursor of the connection changed the table
    // meanwhile (the shared header was written since this cursor last read or wrote it) or, giving
    // its own lock back, marked the shared free-chain heads not valid, the header is read again
    // (it holds every change made under the lock), with the index roots and the views it drops.
    void ReadHeaderChangedMeanwhile();
    // The table is in memory storage and its header is as this cursor last took everything from
    // it (the same stamp and index trees): its read lock would read nothing new.
    bool MemoryHeaderInSync() const;
    bool LockTable();
    bool ReadLockTable();
    bool UnlockTable();
    void InternalSetRecordLock(uint32_t Address);
    void InternalReleaseRecordLock(uint32_t Address);

    // Writes the modified blob values of the record buffer's record (DeleteAll: deletes them all).
    void WriteBlobsToInterface(bool DeleteAll);
    void ClearBlobCache();
    bool GetBlobCacheData(const uint8_t* Buf, int FieldNo, TStream& Stream);
    void SetBlobCacheData(const uint8_t* Buf, int FieldNo, TStream* Stream);

    // ===== Field data, blob streams and index metadata (orqDataSetFields.cpp)

    int GetInternalFieldCount() const;
    TInternalFields& GetInternalFields() const;
    int GetFieldNo(const std::string& Name) const;
    int GetFieldDataOffset(int FieldNo) const;
    int GetFieldNullOffset(int FieldNo) const;
    int GetFieldLength(int FieldNo) const;
    int InternalGetFieldLength(int FieldNo, const uint8_t* Buf) const;
    void GetFieldDef(int FieldNo, TFieldDef& FieldDef) const;
    bool IsFieldBlob(int FieldNo) const;
    bool IsFieldTextBlob(int FieldNo) const;
    bool GetIsFieldNullFromRecBuf(const uint8_t* Buf, int FieldNo) const;

    void DataSetGetFieldDataFromRecBuf(int FieldNo, bool& IsNull, void* Dest, const uint8_t* Buf) const;
    void DataSetGetFieldData(int FieldNo, bool& IsNull, void* Dest) const;
    void DataSetGetFieldDataByReference(const uint8_t* Buf, int FieldNo, bool& IsNull, const uint8_t*& Data,
                                        int& Len) const;
    void DataSetGetFieldDataByReferenceFromRecBuf(int FieldNo, bool& IsNull, const uint8_t*& Data, int& Len) const;
    void DataSetGetFieldDataFromRecBufAsVariant(const uint8_t* Buf, int FieldNo, Variant& Value) const;
    // Value := the field's value in Buf as a double, for a non-null field whose variant is an
    // integer of 32 bits or fewer or a Double (the double holds it exactly); false for Null and
    // every other kind.
    bool GetFieldNumberFromRecBuf(const uint8_t* Buf, int FieldNo, double& Value) const;
    // Text/Length := the characters of a non-null String field in Buf (as its variant holds
    // them); false for Null and every other kind.
    bool GetFieldTextFromRecBuf(const uint8_t* Buf, int FieldNo, const char*& Text, size_t& Length) const;
    void DataSetGetFieldDataAsVariant(int FieldNo, Variant& Value) const;

    void DataSetSetFieldData(int FieldNo, int Len, bool SetNull, const void* Data);
    void DataSetSetFieldDataToRecBuf(int FieldNo, int Len, bool SetNull, uint8_t* Buf, const void* Data) const;
    void DataSetSetFieldDataToRecBufAsVariant(uint8_t* Buf, int FieldNo, const Variant& Value) const;
    void DataSetSetFieldDataAsVariant(int FieldNo, const Variant& Value);
    // The two above for a field descriptor the caller holds (Field(FieldNo)), without its look-up.
    void PutFieldData(const TInternalFieldItem& Field, int Len, bool SetNull, uint8_t* Buf, const void* Data) const;
    void PutFieldVariant(const TInternalFieldItem& Field, uint8_t* Buf, const Variant& Value) const;

    void DataSetGetFieldStreamFromRecBuf(const uint8_t* Buf, int FieldNo, bool& IsNull, TStream& Stream);
    void DataSetGetFieldStream(int FieldNo, bool& IsNull, TStream& Stream);
    void DataSetSetFieldStreamFromRecBuf(const uint8_t* Buf, int FieldNo, bool SetNull, TStream* Stream);
    void DataSetSetFieldStream(int FieldNo, bool SetNull, TStream* Stream);

    int InternalGetIndexCount() const;
    void CheckIndexesPresent() const;
    int GetIndexFieldCount() const;
    void GetIndexDef(int Index, TIndexDef& IndexDef) const;
    std::string GetIndexFieldsFromKeyFields(const std::string& IndexName, const TKeyFields& KeyFields) const;
    void GetIndexNames(TStrings& List);
    void GetIndexFieldNamesList(TStrings& List);

    // ===== Ranges, record lists and filter hooks (orqDataSetRanges.cpp)

    void InitializeRangeBuffers(TRangeMode Mode);
    uint8_t* GetRangeRecBuf(TRangeMode Mode) const;
    void SetRangeOn(bool Value);
    void DataSetClearRange();
    bool RangeOn() const { return FRangeOn; }
    bool RangeValid() const { return FRangeValid; }
    bool CheckKeyBufInRange(const uint8_t* KeyBuf, TRangeMode Mode);
    // Notes FRangeLead for Index from the range's key buffers and markers just built.
    void NoteRangeLead(TIndexItem& Index);
    // After SetRangeOn built the keys for Index: notes FRangeKeyShape when both ends bound the
    // leading integer alone (what ConstructKeyBufFromRecBuf reads: the first key field's flag
    // alone "not null"), else clears it.
    void NoteRangeKeyShape(TIndexItem& Index);
    // A range of FRangeKeyShape's shape for Index: its two leading values are written into the
    // key buffers, FRangeLead follows (true); false when the keys must be built.
    bool RenewRangeKeys(TIndexItem& Index);
    // Filled: given for a First that reads the range ahead (RangeFirst): the first record is read
    // by the range's fill with the records after it (one read of their page) and *Filled is set.
    bool MoveToRangeEnd(TRangeMode Mode, bool* Filled = nullptr);
    int GetRangeEndRecNo(TRangeMode Mode);
    bool ValidateRecBufPostDataChange();
    void SetNullIndexFieldsToRangeEnd(uint8_t* Buf, const std::string& IndexName, TRangeMode Mode,
                                      const TStrings* FieldNames);

    // Fills List with the (address, record number) pairs of the range (or the whole current
    // index) in index order; returns the record number of the first (0 when none). No lock.
    int InternalPrepareMasterRecordList(TCompoundList& List);
    // Calls Visit with the address and record number of every record of the whole current
    // index (no range) in index order, until Visit returns False. Lists nothing. No lock.
    void VisitCursorOrder(const std::function<bool(uint32_t, int)>& Visit);
    // Under a read lock: the addresses of InternalPrepareMasterRecordList into List.
    void LoadCompleteListOfRecords(TList& List);
    // Fills Hash with one field's values and their records' addresses (a join's hash table).
    void LoadHashListOfRecords(TOrqBaseHash& Hash, TList* List, bool OuterJoin);

    void InternalSetFilter();
    void InternalClearFilter();
    void SetFilterEventHandler(TRecordFilterProc Handler) { FFilterHandler = std::move(Handler); }
    bool HasFilterEventHandler() const { return static_cast<bool>(FFilterHandler); }
    bool PassFilterEvent(uint32_t Address);
    // Someone else (a filter's index scans) moved the index trees' cursors: the next move
    // searches its key again.
    void InvalidateTreeCursors() { FTreeCursorsStale = true; }
    // Changes whenever the index manager opens or closes (its trees are new then): what holds
    // the cursor's trees is valid while this stays the same.
    uint32_t IndexMgrGeneration() const { return FIndexMgrGeneration; }

    // ===== Table maintenance (orqDataSetMaintenance.cpp)

    // Removes every record and every key of the open table under a write lock (and the database
    // header lock when the database is not Locked). The auto-increment counter stays; logical
    // record numbers restart.
    void DataSetEmptyTable();
    // As DataSetEmptyTable, but a table of at most MaxRecords records loses them one by one: its
    // index trees stay where they are, so emptying a small table costs its records, not new trees.
    void DataSetEmptyTableInPlace(int MaxRecords);
    // Before a rebuild copies records in: the record storage of the open table emptied, the record
    // buffer initialised (write lock taken unless held).
    void InitializeRebuild();
    // After a rebuild copied records in: the indexes rebuilt, InternalReIndex(true) (write lock
    // taken unless held).
    void FinalizeRebuild();
    // Rebuilds every index of the open table from its stored records, reporting progress through
    // OnUpdateProgress. A record whose key a unique or primary index already holds, or whose key
    // an index cannot take, stays stored but out of every index with IgnoreDuplicates; without
    // it the pass fails with 9729 (the repeated key) or 8581.
    // On a disk table that the caller holds in no transaction the pass is a transaction of its
    // own: a failure or a cancel from the progress handler leaves the indexes as they were.
    // Without one (in memory, in the caller's transaction) a failure puts the indexes back by
    // indexing again the records they held; a cancel is not honoured there, since only the
    // caller can undo the pass.
    void InternalReIndex(bool IgnoreDuplicates);
    // On a closed cursor of a connected, exclusive database: copies the database to its backup
    // file (Directory + DataBaseName with the extension ".orx") and fills the table again from
    // the backup's copy of it; the cursor is closed afterwards. Outside a transaction the new
    // table is built beside the old one and committed in steps of MaintenanceStepBytes (its
    // memory stays bounded), then takes the old one's place in one atomic step; inside the
    // caller's transaction the table is emptied and filled again there. Either way a failure, a
    // cancel from the progress handler or a crash leaves the table as it was or as rebuilt.
    void InternalRebuildTable();
    // On a closed cursor: fills the table again from the table of the same name in the database
    // file SourceFile, by the road InternalRebuildTable takes after its backup copy (beside the
    // table and swapped in, or emptied and refilled in one transaction). The number of records
    // that failed to copy (0 after a cancel, which leaves the table as it was).
    int RebuildFromFile(const std::string& SourceFile);
    // On a closed cursor of a connected, exclusive database: applies the restructure request
    // (a rename only, an index change, or a full copy of the data through the backup file).
    // Without the alter privilege on the table: 10624; a request without its lists: 8576, both
    // before the backup is made. The change is one transaction: a failure, a crash or a cancel
    // from the progress handler leaves the table as it was. Returns the copy's count of values and
    // records not copied whole (values cut or left empty, records refused; 0 when no data was
    // copied); CopyTotals tells them apart.
    int InternalRestructureTable(const TInternalRestructureRecord& RestructureDetails);
    // Copies every stored record of this open cursor into Dest, mapping Dest's fields to this
    // cursor's by their source field names and converting a value whose field changed type or
    // size (CopyFieldValue); a value cut to fit, a value that cannot be converted and a record
    // that cannot be added are logged, counted (Dest's CopyTotals) and skipped. Returns the
    // number of them. Where this table has a primary index the records go in its key order
    // (Dest stores them so: its key-order walks read its pages in order), the records no entry
    // of it reaches after them in storage order; without one, in storage order.
    int CopyRawTableData(TOrqDataSet& Dest);
    // After a copy of Source's records into this table (both open): this table's header takes
    // Source's generators and its auto-increment counter, when higher, so that a number given
    // to a record deleted before the copy is not given again.
    void TakeHeaderCounters(TOrqDataSet& Source);
    // What the last raw copy into this cursor did (a restructure's or rebuild's, with the backup
    // file it copied from); zeros after a restructure that copied no records.
    const TCopyTotals& CopyTotals() const { return FCopyTotals; }

    // ===== Table definitions and table creation (orqDataSetTableDef.cpp)

    void SetTableDef(bool Memory, const TFieldDefs& FieldDefs, const TIndexDefs& IndexDefs);
    void SetTableDefFromRSDefs(bool Memory, const TRestructureFieldDefs& FieldDefs,
                               const TRestructureIndexDefs& IndexDefs);
    void ValidateObjectName(const std::string& Name, const std::string& Kind) const;
    void InternalCreateTable();

protected:
    // The version text until an open reads the table's (the dataset face starts with its own).
    void InitVersion(const std::string& Value) { FVersion = Value; }
    // ----- Framework slots: a bare cursor is no framework dataset (8577).
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    void InternalClose() override;
    void InternalHandleException() override;
    void InternalInitFieldDefs() override;
    void InternalOpen() override;
    bool IsCursorOpen() const override;
    // The inherited fetches, inside read-ahead mode.
    bool GetNextRecord() override;
    bool GetPriorRecord() override;
    int GetNextRecords() override;
    int GetPriorRecords() override;
    // True when the framework's window of records holds all it can (the fetches then do nothing).
    bool WindowFull();
    // Drops the database when it is destroyed.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // ----- Helpers shared by the units of the cursor
    // The index named Name; 9997 with "Index %s" and Caller when none.
    TIndexItem& RequireIndex(const std::string& Name, const char* Caller) const;
    // The current index; 9997 with "Index %s" of IndexName when none.
    TIndexItem& CurrentIndex(const char* Caller) const;
    // Reads the record at Address into Buf (RecordSize bytes); with KeepCopy the record manager
    // keeps it as the last record read. An address that no longer holds a block of an in-memory
    // table reads as a deleted (all-zero) record.
    void ReadRecordAt(uint32_t Address, uint8_t* Buf, bool KeepCopy);
    // The key-marker list of a search buffer for Index (from the null flags and the trailer
    // marker).
    TKeyMarkerList MarkerList(const TIndexItem& Index, const uint8_t* Buf) const;
    // Builds Index's search key from Buf: plainly when its trailer marker is below 1, else with
    // the marker list.
    void BuildSearchKey(TIndexItem& Index, const uint8_t* Buf);
    // Runs SearchType (stLEG: stGE, else stLE) on Index's search key; true when positioned.
    bool SearchIndex(TIndexItem& Index, TIndexSearchType SearchType, const TSearchModifier* Modifier);
    // Puts the current index's record number and Address into Buf's trailer.
    void SetTrailer(uint8_t* Buf, uint32_t Address, int32_t RecNo) const {
        uint8_t* trailer = Buf + FRecordSize;
        if constexpr (std::endian::native == std::endian::little) {
            // The trailer's little-endian words written at once (every step writes them).
            const uint32_t words[3] = {Address, uint32_t(RecNo), 0};
            static_assert(C_TRAILERADDROFFSET == 0 && C_TRAILERRECNOOFFSET == 4 && C_TRAILERMARKEROFFSET == 8);
            std::memcpy(trailer, words, sizeof words);
        } else {
            Store32(trailer + C_TRAILERADDROFFSET, Address);
            Store32(trailer + C_TRAILERRECNOOFFSET, uint32_t(RecNo));
            Store32(trailer + C_TRAILERMARKEROFFSET, 0);
        }
    }
    // The address / record number / key marker of Buf's trailer (read on every move: inline).
    uint32_t TrailerAddress(const uint8_t* Buf) const { return Load32(Buf + FRecordSize + C_TRAILERADDROFFSET); }
    int32_t TrailerRecNo(const uint8_t* Buf) const { return int32_t(Load32(Buf + FRecordSize + C_TRAILERRECNOOFFSET)); }
    uint32_t TrailerMarker(const uint8_t* Buf) const { return Load32(Buf + FRecordSize + C_TRAILERMARKEROFFSET); }
    // The read-ahead records (and, with Count, the record count kept with them) are dropped.
    void InvalidateReadAhead(bool Count);
    // True when the table is in memory storage and its index storage has not changed since this
    // cursor's index pages (and the record count it keeps) were last known to be the stored ones.
    bool IndexPagesCurrent() const;
    // The raw copy's carrying of field From of this cursor's record buffer into field To of Dest's,
    // converted to its type and size (orqDataSetFieldCopy.cpp). Value holds what was read, for the
    // log. A value that cannot be converted raises, and the field stays empty.
    TValueCopy CopyFieldValue(int From, TOrqDataSet& Dest, int To, Variant& Value, TMemoryStream& Stream);
    // The field descriptor of FieldNo (FieldIndex); the layout's assertion for a bad number.
    TInternalFieldItem& Field(int FieldNo) const {
        if (FInternalActive && FieldNo >= 0 && size_t(FieldNo) < FFields.size()) return *FFields[size_t(FieldNo)];
        return ClosedOrBadField(FieldNo);
    }
    // Field(FieldNo) for a closed cursor (looked up in the definition) or a bad number.
    TInternalFieldItem& ClosedOrBadField(int FieldNo) const;
    // 10624 with the name of the field FieldNo, which the logged-on group may not read.
    [[noreturn]] void RefuseUnreadableField(int FieldNo) const;
    // Field(FieldNo), refusing a blob field (8581: values of blobs are read as streams).
    const TInternalFieldItem& NonBlobField(int FieldNo, const char* Caller) const;

    // A table read lock for the life of the object, taken only when the cursor holds no table
    // lock; Release gives it back early (errors pass on), the destructor on failure paths.
    class TReadLockScope;
    // The same for a write lock, taken only when the cursor holds no write lock.
    class TWriteLockScope;
    // One change outside a transaction, committed atomically on its own through an automatic
    // transaction of the disk manager (orqDataSetScopes.h).
    class TAutoCommitScope;
    // The filter manager evaluates under the cursor's read-lock scope.
    friend class TFilterMgr;

    // While on, AddRecord leaves the cursor unpositioned (no search of the current index for the
    // record added; no current record afterwards): for writers that add record after record and
    // read none of them back. Turning it off makes the next move search again.
    void SetBulkAdding(bool Value) {
        FBulkAdding = Value;
        if (!Value) FTreeCursorsStale = true;
    }
    // While on, UpdateRecord takes the record it changes from the address in the record buffer's
    // trailer (read at that address just before, under the caller's transaction) instead of
    // finding it by its key in the current index, and leaves the cursor unpositioned afterwards
    // (no current record): for a statement that visits the records it changes by their
    // addresses. The stored record is still checked against the one read (8708). Turning it off
    // makes the next move search again.
    void SetUpdatingByAddress(bool Value) {
        FUpdatingByAddress = Value;
        if (!Value) FTreeCursorsStale = true;
    }
    // While on, a change made under a write lock the caller holds inside the connection's
    // transaction leaves the table header to the giving back of that lock instead of writing it
    // at once: for a statement changing many rows while nothing else of the connection reads the
    // table (each write of the header cost more than the row's change).
    void SetHeaderWrittenAtUnlock(bool Value) { FHeaderWrittenAtUnlock = Value; }
    // For a statement about to change Rows records inside the connection's transaction: where the
    // transaction covers the table's records (IOrqDataBase::CoverRecords), UpdateRecord takes no
    // record lock for a covered record until EndCoveredChanges.
    void CoverRecordsForChanges(size_t Rows);
    void EndCoveredChanges() { FRecordsCovered = false; }
    // The bulk build of a raw copy or a query result (see SetBuildIndexesAtEnd): BeginBulkIndexes
    // defers the indexes whose keys cannot collide (every index with FBuildUniqueIndexesAtEnd)
    // when the table is empty; AddRecord hands their keys to CollectDeferredKeys; SpillDeferredKeys
    // bounds their memory; FinishBulkIndexes builds their trees and stops deferring (a key that
    // repeats in a unique index: 9729 as AddRecord raises it, and FUniqueKeyRepeated);
    // AbandonBulkIndexes only stops (after a failure, which the caller rolls back or discards).
    // RecordOrder names the index of an in-memory table with no other index in whose key order
    // the records are stored when it is built: AddRecord stores nothing and gives a provisional
    // address; the record goes through the sort with its key, and the build stores each record
    // as its entry comes, the entry taking the record's address (a result read in that order
    // then reads its storage and its slots from start to end). Only while bulk adding (nothing
    // reads a record before the build); a build that fails leaves no record stored.
    // SourceEncrypted: the records come from encrypted data, so the sort's runs that go to
    // temporary files are encrypted (as they are for an encrypted table's own keys).
    void BeginBulkIndexes(const std::string& RecordOrder = "", bool SourceEncrypted = false);
    void CollectDeferredKeys(const uint8_t* Rec, uint32_t Address);
    void SpillDeferredKeys();
    void FinishBulkIndexes();
    void AbandonBulkIndexes();

private:
    // Raises 9729 for a key Index already holds: the text names the index, the table and, when
    // Record is given, the key's values ("Index PK of table EMP: the key ID = 1 is in use").
    [[noreturn]] void RaiseKeyViolation(const char* Caller, const TIndexItem& Index, const uint8_t* Record);
    // Frees the buffers and resets the open state (the end of InternalCloseDataSet and of a
    // failed InternalOpenDataSet).
    void FreeOpenState();
    // Chooses the current index after an open (the rules of InternalOpenDataSet step 14).
    void ChooseCurrentIndex();
    // After a record was written: both range-end caches cleared, the current index repositioned on
    // Address (already there when Positioned: the write left its cursor on the record's key), the
    // range check after a change, the filter status; read-ahead dropped.
    void AfterRecordWritten(uint32_t Address, bool ExternalLock, TUpdateStatus Status, bool Positioned = false);
    // The record at Index's tree cursor becomes the record buffer's, with its number in the
    // current index (SteppedRecNo when known, else looked up); false when the cursor stands on
    // no record. Record: that record when the caller read it already (else it is read). The
    // rest of InternalFind after its search.
    bool TakeFoundEntry(TIndexItem& Index, int32_t SteppedRecNo, const uint8_t* Record = nullptr);
    // Found after Find's search by SearchType, restricted by the range and the filter (the
    // cursor may move to the nearest record inside them).
    bool RestrictFound(bool Found, TIndexSearchType SearchType);
    // Builds SearchFields for DoLocate from FieldNames and Index.
    void BuildLocateSearchFields(TIndexItem& Index, std::vector<std::string>& FieldNames, bool CaseInsensitive,
                                 bool Partial, TSearchFields& SearchFields);
    // What DoLocate makes of one index, field list, case and partial option (orqDataSetNavigation.cpp):
    // built at the first locate with them and kept until the indexes are opened again, so a run
    // of locates on the same fields parses and matches the names once.
    struct TLocatePlan;
    struct TLocatePlanDelete {
        void operator()(TLocatePlan* Plan) const;
    };
    TLocatePlan& LocatePlan(TIndexItem& Index, const std::string& FieldNames, bool CaseInsensitive, bool Partial);
    // One change made to an index, with what undoes it: re-insert Key for Address (a deleted key)
    // or delete Key (an inserted one).
    struct TIndexUndo {
        TIndexItem* Index = nullptr;
        std::vector<uint8_t> Key;
        uint32_t Address = 0;
        bool Reinsert = false;
    };
    // The undo log of the running edit (entries reused from edit to edit): BeginUndo empties it,
    // PushUndo enters a change before it is made (its key, KeySize bytes, filled by the caller when
    // Key is null), DropUndo takes the last entry back, UndoIndexChanges undoes every entry, last
    // first, trying each step.
    void BeginUndo() { FUndoCount = 0; }
    TIndexUndo& PushUndo(TIndexItem& Index, const uint8_t* Key, size_t KeySize, uint32_t Address, bool Reinsert);
    void DropUndo() { --FUndoCount; }
    void UndoIndexChanges() noexcept;
    // LockTable of the database (a read or write lock), then the table header read; a failed
    // read gives the lock back.
    void InternalSetLock(uint8_t LockType);
    // The storages' first-free addresses are not to be trusted any more: read again from the
    // header under the next lock. Unless EvenUnderALock, they stay while the connection still
    // holds a lock on the disk table.
    void ForgetFirstEmpties(bool EvenUnderALock);
    // 10763 "Table is read only" for a ReadOnly cursor.
    void CheckWritable(const char* Caller);
    // Before a change of records: the cursor open, the table writable (raised as Caller) and the
    // user holding Privilege (one of the C_PRIV flags).
    void CheckChangeAllowed(const char* Caller, int32_t Privilege);
    // UpdateRecord's work under the locks it took.
    void InternalUpdateRecord(bool ExternalLock);
    // WriteBlobsToInterface, recording the chains it creates in Created (when given). New chains
    // and the new tails of longer values are all written before a stored chain changes; a
    // failure among them gives them back and leaves the stored chains as they were.
    void WriteBlobs(bool DeleteAll, std::vector<uint32_t>* Created);
    // Before a delete (DeleteAll) or an edit inside the connection's transaction writes
    // anything: every blob chain WriteBlobs(DeleteAll) will change is read and checked and the
    // locks its releases and new blocks need are taken (TBlobInterface::PrepareEdit), so that a
    // failure there comes while the record, its keys and its chains are still whole.
    void PrepareBlobWrites(bool DeleteAll);
    // The step that reaches the next (Forward) or prior record, for DataSetInternalNext/Prior.
    bool InternalStep(bool Forward);
    // After a move to the first or last entry of the current index (DataSetMoveToEnd): notes
    // when that entry is the index's only one, in memory storage, outside a range and a filter.
    void NoteLoneEntry();
    // True while the entry NoteLoneEntry noted is still the current index's only one: no page of
    // the table's indexes written since, the same index, no range or filter.
    bool LoneEntryStays() const;
    // LoneEntryStays, with the cursor on that entry: a step either way then finds nothing.
    bool StandsOnLoneEntry() const;
    // True when the record buffer holds the last record of the range that the read-ahead fill
    // listed to the range's end, the fill still serving and this connection having changed
    // nothing since: a forward step finds nothing.
    bool StandsOnRangeEnd() const;
    // A move to an end of an index whose only entry stays (LoneEntryStays): the cursor takes that
    // entry's record without a search; false when the move must search.
    bool TakeLoneEntryAgain();
    // Reaches the record after (stGT) or before (stLT) the record buffer's, or the record itself
    // (stEQ), by steps of Index's tree cursor when that cursor is known to stand at most
    // C_MAXTREESTEPS entries from the record buffer's record; false (nothing moved that matters)
    // when it is not, and the caller searches the key. Found: whether the step found a record.
    bool StepTreeCursor(TIndexItem& Index, TIndexSearchType SearchType, bool& Found);
    // The positions in Addresses (the record storage's blocks in storage order) in the order the
    // raw copy visits them: the blocks of the primary index's entries in key order, then every
    // other one in storage order; all of them in storage order without a primary index, or when
    // the index cannot be read (a rebuild also mends a file whose indexes are damaged).
    std::vector<uint32_t> CopyOrder(const std::vector<uint32_t>& Addresses);
    // The raw copy's source records step by step in CopyOrder's order, a disk table's read in
    // storage order (orqDataSetMaintenance.cpp).
    class TCopySource;
    // Empties the index storage when asked, creates every index anew and opens the index
    // manager on the fresh trees (the current index chosen again).
    void RecreateIndexes(bool EmptyStorage);
    // Inserts the keys of the record buffer's record (at Address) into every index (see
    // InternalReIndex); false when it was left out as a duplicate.
    bool IndexRecord(uint32_t Address, bool IgnoreDuplicates);
    // The full-copy way of a restructure (see InternalRestructureTable), inside the caller's
    // transaction: the table's storage is restructured and the records copied back into it.
    int RestructureByCopy(const TInternalRestructureRecord& Request, const std::string& BackupFile);
    // True when a rebuild or full-copy restructure builds the new table beside the old one: a
    // disk user table and no transaction of the caller's.
    bool BuildsBesideTheTable() const;
    // Rebuild and full-copy restructure outside a transaction: the new table (the request's
    // definition, or the stored one when Request is null) is built beside the old one under a
    // name of its own ("~restructure-new-<CRC of the name>"), filled from the table of the same
    // name in BackupFile and committed in steps, and takes the old one's place, name and
    // identity in one atomic step at the end; a cancel or a failure drops it and leaves the table
    // as it was. What a crash left of an earlier run is dropped first. The counters of the table
    // header go on. The number of records that failed to copy.
    int RebuildIntoNewTable(const TInternalRestructureRecord* Request, const std::string& BackupFile);
    // Writes the header's auto-increment counter and generators in a transaction of its own,
    // under the table write lock (the table is open).
    void WriteHeaderCounters(uint32_t AutoInc, uint32_t Generator1, uint32_t Generator2);
    // The cursor's definition made from the request (read from the stored one and the request's
    // lists, generator identifiers carried over by source field).
    void BuildRestructuredDef(const TInternalRestructureRecord& Request);
    // Opens the cursor, maps its fields to their sources (the request's, else each field's own
    // name) and copies the records of SourceTable in BackupFile into it; closes it again. The
    // number of records that failed to copy.
    int CopyFromBackup(const TInternalRestructureRecord* Request, const std::string& BackupFile,
                       const std::string& SourceTable);
    // Stores the cursor's new definition as the table's: the table manager restructures the
    // storage (a temporary definition of the table is opened for it).
    void CommitNewTableDef(const TInternalRestructureRecord& Request, bool ReadHeader);
    // The definition-only way of a restructure: names, positions and required flags.
    void RestructureDefinitionOnly(const TInternalRestructureRecord& Request);
    // The common part of SetTableDef and SetTableDefFromRSDefs.
    struct TRequestedField;
    struct TRequestedIndex;
    template <class TFieldList, class TIndexList>
    void BuildTableDefFrom(bool Memory, const TFieldList& FieldDefs, const TIndexList& IndexDefs, bool CheckNames,
                           const char* KeySizeFmt, const char* Caller);
    void BuildTableDef(bool Memory, const std::vector<TRequestedField>& Fields,
                       const std::vector<TRequestedIndex>& Indexes, bool CheckNames, const char* KeySizeFmt,
                       const char* Caller);

    // ----- Owned objects
    std::unique_ptr<TRecordMgr> FRecordMgr;
    std::unique_ptr<TReadAheadBuffer> FReadAheadBuffer;
    std::unique_ptr<TTableDef> FTableDef;
    std::unique_ptr<IOrqFilterMgr> FFilterMgr;
    TFilterMgr* FOwnFilterMgr = nullptr;  // FFilterMgr when it is a TFilterMgr
    std::unique_ptr<TIndexManager> FIndexMgr;
    std::unique_ptr<TBlobInterface> FBlobInterface;
    std::unique_ptr<TBlobMgr> FBlobCache;
    std::unique_ptr<TLocatePlan, TLocatePlanDelete> FLocatePlan;  // dropped whenever the index manager opens or closes
    uint32_t FIndexMgrGeneration = 0;  // counts the index manager's opens and closes
    // RecordsReplaceableInPlace's answer, known for the index manager generation it was found in.
    mutable bool FReplaceableKnown = false;
    mutable uint32_t FReplaceableGeneration = 0;

    // ----- Settings
    IOrqDataBase* FDataBase = nullptr;
    // The database's component, kept to recognise its free notification (by then the database
    // itself can no longer be asked).
    TComponent* FDataBaseComponent = nullptr;
    bool FClientRegistered = false;
    std::string FTableName;
    std::string FIndexName;
    bool FReadOnly = false;
    bool FMemory = false;
    bool FInternalActive = false;
    std::string FTableOwner;
    std::string FVersion;
    TEncryptionLevel FEncryptionLevel = encNone;
    TSortOrder FSortOrder = soANSI;
    TDBStringCompareFunction FStringCompare = DBANSICompareStrings;
    int32_t FBlobBlockSize = 512;
    bool FBlobCompression = false;
    TUpdateProgressProc FOnUpdateProgress;
    TStrings* FDebugStrings = nullptr;
    bool FInQuery = false;
    TRecordFilterProc FFilterHandler;
    bool FUseBlobCache = false;
    // The blob cache's entries by (record address << 32 | field number).
    std::unordered_map<uint64_t, TBlob*> FBlobCacheIndex;

    // ----- Locks and the header counter
    bool FTableLocked = false;
    bool FWriteLocked = false;
    // FTableLocked was set by InternalSetScopeReadLock or InternalSetScopeWriteLock without a lock
    // of the database's count; any lock taken for real clears it.
    bool FLockUncounted = false;
    // FTableLocked stands for an unlocked hold of the disk manager taken for this cursor alone
    // (TakeUnlockedHold), outside the database's count.
    bool FUnlockedHold = false;
    uint32_t FHeaderCounter = 0;
    uint32_t FPrevHeaderCounter = 1;
    // The next header read counts as a change whatever the counter says (DumpInternalCaches).
    bool FHeaderStale = false;
    // The in-memory header stamp (TTableHeader::Stamp) and index manager generation under which
    // the last header read took everything from the header (0: none): a read under both again
    // takes only the first-free addresses.
    uint64_t FHeaderSyncStamp = 0;
    // The same for a disk header: its lock proof (TTableHeader::Proof, unique in the process) when
    // the last header read under a read lock took everything from it (0: none).
    uint64_t FHeaderSyncProof = 0;
    uint32_t FHeaderSyncGeneration = 0;
    // The index storage's ContentChanges when this cursor's index pages last were known to be
    // the stored ones (0: not known): a header read that finds the table changed while the index
    // storage stayed (records rewritten in place by another cursor) keeps them.
    uint64_t FIndexPagesSeen = 0;
    // The index storage's ContentChanges and the index manager generation when this cursor last
    // wrote the header, with its index slots holding this cursor's roots (0: none).
    uint64_t FIndexRootsStored = 0;
    uint32_t FIndexRootsGeneration = 0;
    // The record lock this cursor took for an edit (0: none).
    uint32_t FRecordLockAddress = 0;
    // The address of the record the last AddRecord added.
    uint32_t FLastAddedAddress = 0;

    // The progress handler cancelled the last maintenance pass (a copy into this cursor, a
    // reindex); a restructure sets FCancelTakenBack while a cancel inside it will be rolled back.
    bool FMaintenanceCancelled = false;
    bool FCancelTakenBack = false;
    TCopyTotals FCopyTotals;
    // A restructure runs: the stored indexes are not those of the cursor's definition, so a
    // reindex that fails cannot put them back (the restructure's transaction does, on disk).
    bool FRestructuring = false;
    // A raw copy into this cursor that starts its own transaction commits after every this many
    // records (0: the usual cadence).
    size_t FCopyCommitRecords = 0;
    size_t FMaintenanceStepBytes = size_t(2) << 20;
    // A raw copy into this cursor runs: AddRecord leaves the cursor unpositioned.
    bool FBulkAdding = false;
    // A statement updates the records it visits by address (SetUpdatingByAddress).
    bool FUpdatingByAddress = false;
    // Changes under the caller's write lock leave the header to its release (SetHeaderWrittenAtUnlock).
    bool FHeaderWrittenAtUnlock = false;
    // The transaction covers the table's records for the statement under way (CoverRecordsForChanges).
    bool FRecordsCovered = false;
    // The address of the record whose stored bytes FScratchBuf holds as DataSetSetToUnorderedRecord
    // read it under a write lock, for the update by address that follows (0: none).
    uint32_t FScratchHoldsAddress = 0;
    bool FBuildIndexesAtEnd = false;
    // See SetBuildUniqueIndexesAtEnd: the last bulk build stopped on a repeated unique key.
    bool FBuildUniqueIndexesAtEnd = false;
    bool FUniqueKeyRepeated = false;
    size_t FMaintenanceSortBytes = size_t(4) << 20;
    // While a raw copy builds indexes at the end: per index, whether AddRecord leaves its key to
    // the bulk build (empty when none does), and the keys collected (orqDataSetMaintenance.cpp).
    class TBulkIndexes;
    struct TBulkIndexesDeleter {
        void operator()(TBulkIndexes* Value) const;
    };
    std::vector<bool> FDeferredIndexes;
    std::unique_ptr<TBulkIndexes, TBulkIndexesDeleter> FBulkIndexes;
    // AddRecord stores no record: the bulk load carries them (RecordOrder); the provisional
    // address of the last record added.
    bool FPlaceRecordsLater = false;
    uint32_t FProvisionalAddress = 0;

    // ----- The undo log of index upkeep
    std::vector<TIndexUndo> FUndo;
    size_t FUndoCount = 0;

    // ----- Open state
    uint32_t FRecordOwnerTag = 0;
    int FRecordSize = 0;
    int FRecBufSize = 0;
    std::vector<uint8_t> FRecBuf;
    std::vector<uint8_t> FFilterBuf;
    std::vector<uint8_t> FScratchBuf;  // a record buffer for one operation's stored copy
    uint8_t FBufferState = 0;
    TIndexItem* FCurrentIndex = nullptr;  // the index manager's current index while open
    std::vector<TInternalFieldItem*> FFields;  // the record layout's fields by FieldIndex while open
    std::vector<int> FNullFlagOffsets;          // their null-flag bytes in a record buffer
    // Sets the null-flag byte of every field of Buf to Flag (the bytes of the values stay).
    void SetAllNullFlags(uint8_t* Buf, uint8_t Flag) const {
        for (const int offset : FNullFlagOffsets) Buf[offset] = Flag;
    }
    // The current index's tree cursor is not known to stand on a record this cursor reached (a
    // search moved it elsewhere or failed, a tree changed, a lock dropped the trees' pages): the
    // next move searches its key instead of stepping.
    bool FTreeCursorsStale = true;

    // ----- Range state (index rmRangeStart, rmRangeEnd)
    std::vector<uint8_t> FRangeRecBuf[2];
    std::vector<uint8_t> FRangeKeyBuf[2];
    TKeyMarkerList FRangeMarkers[2];
    // The range's ends compared by their leading 32-bit integer alone (CheckKeyBufInRange): for
    // Index, when its comparison takes that field in place and an end holds it not null without
    // a marker, Usable with the end's Value and the comparison's sign on a tie of the values
    // (Tie: the next field's marker, or 0 for a key of one field). Set by SetRangeOn.
    struct TRangeLead {
        const TIndexItem* Index = nullptr;
        int Offset = 0;
        bool Usable[2] = {false, false};
        int32_t Value[2] = {0, 0};
        int Tie[2] = {0, 0};
    } FRangeLead;
    // The range's key buffers and markers as SetRangeOn built them last for Index, when each end
    // held the leading integer alone (every other key field forced lowest at the start, highest
    // at the end) and Lead was noted for them: the null-flag bytes the keys and markers were
    // built from (Count offsets into the range record buffers, each end's bytes there) and where
    // the leading value lies in those buffers. Range record buffers with the same bytes there
    // give keys that differ in that value only (RenewRangeKeys). Kept across DataSetClearRange,
    // which leaves the key buffers alone; dropped at open and close, which set the key fields.
    struct TRangeKeyShape {
        static constexpr int Room = 8;
        const TIndexItem* Index = nullptr;
        TRangeLead Lead;
        int ValueOffset = 0;
        int Count = 0;
        int32_t Offsets[Room] = {};
        uint8_t Flags[2][Room] = {};
    } FRangeKeyShape;
    bool FRangeCached[2] = {false, false};
    bool FRangeOn = false;
    bool FRangeValid = false;

    // ----- Read-ahead state
    bool FUseReadAheadBuffer = false;
    int FReadAheadBufferSize = 10;
    TReadAheadMode FReadAheadMode = raReadAheadInactive;
    int32_t FReadAheadCount = 0;
    TReadAheadDirection FReadAheadDirection = rdCenter;
    // The entries the next fill lists: ReadAheadBufferSize, or more while a walk goes on.
    int FReadAheadBatch = 0;
    // The records the last fill read from disk, and how often the next of them in the fill's
    // order lay on another page than the one before.
    int FReadAheadListed = 0;
    int FReadAheadPageChanges = 0;
    // The read-ahead buffer holds records of the filter in its order (FillFilterReadAhead), not
    // of the current index: only moves through the filter use them.
    bool FReadAheadOfFilter = false;
    // The fill was read under a table lock the caller held, when this connection's storage
    // change count was FReadAheadChanges (ReadAheadCurrent).
    bool FReadAheadLocked = false;
    uint64_t FReadAheadChanges = 0;
    // The moment the lock the fill was read under proves (TDiskMgr::HeldReadMoment; a Quiet of
    // 0: none, as for a fill read without a lock or in memory).
    TCounterMoment FReadAheadMoment;
    // In memory: the table header's stamp the fill was read under (0: none, the fill serves
    // nothing), so that a change of the table by any cursor drops it (ReadAheadCurrent).
    uint64_t FReadAheadStamp = 0;
    // StorageChangeCount at the last step (InternalStep).
    uint64_t FStepChanges = 0;
    // The last record of a forward fill inside the range that listed the range to its end (0:
    // the fill stopped before it): a step past it finds nothing, with no lock or search, while
    // the fill serves (StandsOnRangeEnd).
    uint32_t FReadAheadRangeEnd = 0;
    // The range's first record when the fill begins there, as the range's First found it (0:
    // not known): a First again takes it from the fill without a search while the fill serves
    // (TakeRangeStartFromFill).
    uint32_t FReadAheadRangeStart = 0;
    // The only entry of the current index the cursor reached by a move to an end (0: none), the
    // index, its manager's generation and the index storage's change count at the time
    // (NoteLoneEntry). A result of one row is read through it without a search past its row.
    uint32_t FLoneEntryAddress = 0;
    const TIndexItem* FLoneEntryIndex = nullptr;
    uint32_t FLoneEntryGeneration = 0;
    uint64_t FLoneEntryChanges = 0;
    // The fill's record addresses and the buffers they are read into (kept between fills).
    std::vector<uint32_t> FReadAheadAddresses;
    std::vector<uint8_t*> FReadAheadTargets;
    // Per item of a filter's fill: 1 when its record came from the filter's kept records.
    std::vector<uint8_t> FReadAheadKept;
    // The walk's spread (FillFromSpread), the index it was made on, its first entry's position
    // in that index and the table it saw: header counter, generation and StorageChangeCount.
    std::unique_ptr<TKeyOrderSpread> FSpread;
    const TIndexItem* FSpreadIndex = nullptr;
    int32_t FSpreadFirstRecNo = 0;
    TContentStamp FSpreadStamp;
    // A spread of this walk was dropped (or could not be made): none again until First or Last.
    bool FSpreadRefused = false;
    // The spread served its last bucket: a walk went through it, and the next may start on it.
    bool FSpreadKept = false;
};

}  // namespace ostra
