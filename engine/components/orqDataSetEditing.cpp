// orqDataSetEditing: the cursor's table and record locks, adding, updating and deleting records
// with every index kept in step, blob values written with their record, raw record transfer and
// the blob cache.
//
// Record and keys stay consistent: every check that can refuse a change (duplicate keys, a record
// changed by another writer, keys that must or must not exist) runs before anything is written,
// and a write that fails part-way is undone (keys inserted or deleted so far, the record added,
// the blob chains created), so a failure leaves the table as it was. Every operation runs under
// the table write lock, taken for it when the cursor does not hold one; outside a transaction it
// is also one automatic transaction of the disk manager (TAutoCommitScope), committed whole before
// the lock goes, so a crash leaves all of it or none.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/components/orqDataSet.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqKeyDeleteBatch.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "engine/storage/orqRecordSlotSet.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Streams.h"

namespace ostra {

TOrqDataSet::TIndexUndo& TOrqDataSet::PushUndo(TIndexItem& Index, const uint8_t* Key, size_t KeySize, uint32_t Address,
                                               bool Reinsert) {
    if (FUndoCount == FUndo.size()) FUndo.emplace_back();
    TIndexUndo& entry = FUndo[FUndoCount++];
    entry.Index = &Index;
    entry.Address = Address;
    entry.Reinsert = Reinsert;
    if (Key)
        entry.Key.assign(Key, Key + KeySize);
    else
        entry.Key.assign(KeySize, 0);
    return entry;
}

void TOrqDataSet::UndoIndexChanges() noexcept {
    // A failed write may have left a tree's cached page ahead of the stored one: every tree reads
    // its pages again, so the undo works on what is stored. Each step is made only where needed
    // (the key is absent / present), so a change that never reached the file is no harm.
    try {
        FIndexMgr->InvalidateInternalBuffers();
    } catch (...) {
    }
    for (size_t i = FUndoCount; i-- > 0;) {
        const TIndexUndo& step = FUndo[i];
        try {
            step.Index->CopyKeyBuffer(step.Key.data(), nullptr);
            if (step.Reinsert)
                step.Index->InsertKey(step.Address);  // refuses a key that is still there
            else if (step.Index->FullIndexSearch(stEQ) == 0)
                step.Index->DeleteKey();
        } catch (...) {
        }
    }
    FUndoCount = 0;
    FTreeCursorsStale = true;
}

void TOrqDataSet::CheckWritable(const char* Caller) {
    if (FReadOnly) OrqDatabaseError(10763, Caller, FTableName, this);
}

// ---------------------------------------------------------------------------------------------
// Locks

void TOrqDataSet::InternalSetReadLock() { InternalSetLock(CReadLock); }

void TOrqDataSet::InternalSetWriteLock() { InternalSetLock(CWriteLock); }

void TOrqDataSet::InternalSetLock(uint8_t LockType) {
    CheckConnected();
    // A lock asked for under an unlocked hold is taken fresh, with the header read under it.
    if (FUnlockedHold) GiveUnlockedHoldBack();
    FLockUncounted = false;
    FDataBase->LockTable(FTableDef.get(), LockType);
    FTableLocked = true;
    if (LockType == CWriteLock) FWriteLocked = true;
    try {
        ReadTableHeader();
    } catch (...) {
        // The header could not be read: the lock goes back.
        try {
            FDataBase->UnLockTable(FTableDef.get());
        } catch (...) {
        }
        FTableLocked = FWriteLocked = false;
        throw;
    }
}

void TOrqDataSet::InternalReleaseLock() { GiveLockBack(true); }

void TOrqDataSet::GiveLockBack(bool Counted) {
    if (FUnlockedHold) {
        GiveUnlockedHoldBack();
        return;
    }
    if (Counted) CheckConnected();
    FLockUncounted = false;
    std::exception_ptr failure;
    if (FWriteLocked) {
        // What the cursor changed goes into the header.
        try {
            WriteTableHeader();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (Counted) {
        try {
            FDataBase->UnLockTable(FTableDef.get());
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    FTableLocked = FWriteLocked = false;
    ForgetFirstEmpties(false);
    if (failure) std::rethrow_exception(failure);
}

void TOrqDataSet::InternalReturnToReadLock() {
    CheckConnected();
    FLockUncounted = false;
    WriteTableHeader();
    FWriteLocked = false;
}

bool TOrqDataSet::LockHeldForTransaction(bool Write) const {
    // The conditions under which ReadTableHeader takes only the first-free addresses under a
    // lock's proof, with that proof the disk manager's present one and the lock held throughout.
    if (FTableLocked || FHeaderSyncProof == 0 || FHeaderStale || FIndexMgrGeneration != FHeaderSyncGeneration)
        return false;
    TBaseIOInterface* records = FTableDef->RecordInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    if (!disk || !disk->IsTransactionActive()) return false;
    const TTableHeader* header = FTableDef->TableHeader();
    if (!header || header->Proof() != FHeaderSyncProof || header->Dirty() || header->Forgotten()) return false;
    const uint16_t tableID = uint16_t(FTableDef->TableID());
    // A write also needs what a write takes inside the transaction: the table's transaction lock,
    // which keeps every other transaction's writer away until this one ends.
    return disk->HeaderProofHeldForTransaction(tableID, Write) == FHeaderSyncProof;
}

bool TOrqDataSet::MemoryHeaderInSync() const {
    // A table in memory storage is this connection's own: its locks ask nothing of anyone
    // (TOrqDataBase::LockTable), so a read lock is only the header read, and a header whose block
    // still holds the stamp of this cursor's last full read gives nothing but the first-free
    // addresses (ReadTableHeader).
    if (!FTableDef->Memory() || FHeaderSyncStamp == 0 || FHeaderStale || FIndexMgrGeneration != FHeaderSyncGeneration)
        return false;
    const TTableHeader* header = FTableDef->TableHeader();
    return header && header->Stamp() == FHeaderSyncStamp && header->StoredUnderStamp();
}

void TOrqDataSet::InternalSetScopeReadLock() {
    CheckConnected();
    if (FTableDef->Memory()) {
        // The connection's own table: its lock would ask the database nothing, so only the
        // header is read (when its stamp moved since this cursor's last full read).
        if (!MemoryHeaderInSync()) {
            FTableLocked = true;
            FLockUncounted = true;
            try {
                ReadTableHeader();
            } catch (...) {
                FTableLocked = FLockUncounted = false;
                throw;
            }
            return;
        }
    } else if (!LockHeldForTransaction(false)) {
        if (!TakeUnlockedHold()) InternalSetReadLock();
        return;
    }
    TakeLockUncounted();
}

bool TOrqDataSet::TakeUnlockedHold() {
    // The conditions under which ReadTableHeader takes only the first-free addresses, checked
    // before the hold: a header this cursor took everything from, under the proof the table's
    // last lock ended with, neither written nor dropped since.
    if (FHeaderSyncProof == 0 || FHeaderStale || FIndexMgrGeneration != FHeaderSyncGeneration) return false;
    TBaseIOInterface* records = FTableDef->RecordInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    if (!disk || !disk->UnlockedReadsAllowed()) return false;
    TTableHeader* header = FTableDef->TableHeader();
    if (!header || header->Proof() != FHeaderSyncProof || header->Dirty() || header->Forgotten()) return false;
    // The hold stands on the proof of the table's last lock: when that is the header's, a header
    // read would find the header as it is (TTableHeader::ReadHeader) and nothing new for the
    // cursor (ReadTableHeader); else the lock is taken as usual.
    if (!disk->TakeUnlockedReadAlone(uint16_t(FTableDef->TableID()), FHeaderSyncProof)) return false;
    FTableLocked = true;
    FUnlockedHold = true;
    FPrevHeaderCounter = FHeaderCounter;
    TakeFirstEmpties(*header);
    return true;
}

void TOrqDataSet::GiveUnlockedHoldBack() {
    FTableLocked = FUnlockedHold = false;
    TBaseIOInterface* records = FTableDef->RecordInterface();
    if (TDiskMgr* disk = records ? records->DiskMgr() : nullptr; disk && disk->IsOpen())
        disk->ReleaseTableLock(uint16_t(FTableDef->TableID()));
    ForgetFirstEmpties(false);
}

void TOrqDataSet::InternalSetScopeWriteLock() {
    CheckConnected();
    if (FTableDef->Memory() || !LockHeldForTransaction(true)) {
        InternalSetWriteLock();
        return;
    }
    TakeLockUncounted();
    FWriteLocked = true;
    // As after a counted write lock's header read: the trees may change before the header is
    // written, so no proof is kept while the lock is held.
    FHeaderSyncProof = 0;
}

void TOrqDataSet::TakeLockUncounted() {
    FTableLocked = true;
    FLockUncounted = true;
    FPrevHeaderCounter = FHeaderCounter;
    TakeFirstEmpties(*FTableDef->TableHeader());
}

void TOrqDataSet::InternalReleaseScopeLock() {
    if (FUnlockedHold)
        GiveUnlockedHoldBack();
    else
        GiveLockBack(!FLockUncounted);
}

bool TOrqDataSet::LockTable() {
    InternalSetWriteLock();
    return true;
}

bool TOrqDataSet::ReadLockTable() {
    InternalSetReadLock();
    return true;
}

bool TOrqDataSet::UnlockTable() {
    InternalReleaseLock();
    return true;
}

void TOrqDataSet::ReadHeaderChangedMeanwhile() {
    if (FTableDef->Memory()) {
        // Another cursor of the connection may have written the table under this cursor's read
        // lock: its header block then holds another stamp than the one this cursor read. (Under
        // its own write lock the cursor's trees may be ahead of the header until it writes it.)
        if (!FWriteLocked && !MemoryHeaderInSync()) ReadTableHeader();
        return;
    }
    const TTableHeader* header = FTableDef->TableHeader();
    const TBaseIOInterface* records = FTableDef->RecordInterface();
    const TBaseIOInterface* blobs = FTableDef->UsesBlobs() ? FTableDef->BlobInterface() : nullptr;
    if (FHeaderStale || (header && header->GetModifiedFlag() != FHeaderCounter) ||
        (records && !records->FirstEmptyValid()) || (blobs && !blobs->FirstEmptyValid()))
        ReadTableHeader();
}

void TOrqDataSet::InternalSetRecordLock(uint32_t Address) {
    CheckConnected();
    FDataBase->LockRecord(FTableDef.get(), Address);
    FRecordLockAddress = Address;
}

void TOrqDataSet::CoverRecordsForChanges(size_t Rows) {
    CheckConnected();
    FRecordsCovered = Rows > 0 && FDataBase->CoverRecords(FTableDef.get(), Rows);
}

void TOrqDataSet::InternalReleaseRecordLock(uint32_t Address) {
    CheckConnected();
    if (FRecordLockAddress == Address) FRecordLockAddress = 0;
    FDataBase->UnLockRecord(FTableDef.get(), Address);
}

// ---------------------------------------------------------------------------------------------
// One change outside a transaction

TOrqDataSet::TAutoCommitScope::TAutoCommitScope(TOrqDataSet& Cursor) : FCursor(Cursor) {
    TBaseIOInterface* records = Cursor.FTableDef ? Cursor.FTableDef->RecordInterface() : nullptr;
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    FInTransaction = disk && disk->IsOpen() && disk->IsTransactionActive();
    if (!disk || !disk->IsOpen() || disk->IsTransactionActive() || disk->AutoTransactionActive()) return;
    disk->StartAutoTransaction();
    FDisk = disk;
}

TOrqDataSet::TAutoCommitScope::~TAutoCommitScope() {
    if (!FDisk) return;
    TDiskMgr* disk = FDisk;
    FDisk = nullptr;
    if (disk->File().PendingWrites().empty()) {
        // Refused before anything was written: nothing to undo, and the caches stay.
        try {
            disk->CommitAutoTransaction();
            return;
        } catch (...) {
        }
    }
    disk->RollbackAutoTransaction();
    FCursor.AfterRollback();
}

void TOrqDataSet::TAutoCommitScope::Commit() {
    // Under a write lock the caller holds, the change writes the table's header at once, inside
    // the connection's transaction too: the connection's other cursors take the table's header,
    // index roots and free chains from there when they lock it. A statement that holds the lock
    // over its rows, with nothing else reading the table, has it written once at the release.
    if (FCursor.FWriteLocked && (FDisk || (FInTransaction && !FCursor.FHeaderWrittenAtUnlock)))
        FCursor.WriteTableHeader();
    if (!FDisk) return;
    TDiskMgr* disk = FDisk;
    FDisk = nullptr;
    try {
        disk->CommitAutoTransaction();
    } catch (...) {
        FCursor.AfterRollback();
        throw;
    }
}

void TOrqDataSet::KeepLockLeftByTransaction(uint8_t Kind) {
    if (Kind == CWriteLock || !FTableLocked) return;
    FWriteLocked = false;
    if (Kind != CNoLock) return;
    FTableLocked = false;
    FLockUncounted = false;
    ForgetFirstEmpties(false);
}

void TOrqDataSet::ForgetFirstEmpties(bool EvenUnderALock) {
    // The storages are the table's, shared by the connection's cursors: while the connection
    // still holds a lock on the table (another cursor's, or one a transaction keeps to its end),
    // no other connection can move the free chains, and a cursor writing under that lock goes on
    // from where they stand.
    TBaseIOInterface* records = FTableDef->RecordInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    if (!EvenUnderALock && disk && disk->IsOpen() &&
        disk->QueryTableLockStatus(uint16_t(FTableDef->TableID())) != CNoLock)
        return;
    // Read again from the header under the next lock.
    if (records) records->SetFirstEmptyValid(false);
    if (TBaseIOInterface* blobs = FTableDef->BlobInterface()) blobs->SetFirstEmptyValid(false);
}

void TOrqDataSet::AfterRollback() noexcept {
    DumpInternalCaches();
    ForgetFirstEmpties(true);
    if (!FTableLocked) return;
    try {
        ReadTableHeader();
    } catch (...) {
        // Read again at the next lock; the cursor's views are gone already.
    }
}

// ---------------------------------------------------------------------------------------------
// Record buffers

void TOrqDataSet::InitializeNewRecord(uint8_t* Buf, bool SetKeyMarkers) {
    std::memset(Buf, 0, size_t(FRecBufSize));
    if (!SetKeyMarkers || !FCurrentIndex) return;
    const TKeyFields& keys = *FCurrentIndex->KeyFields();
    for (int k = 0; k < keys.Count(); ++k)
        if (keys.GetIndex(k)->PhysicalFieldNo() >= 0) Buf[keys.GetIndex(k)->NullFlagOffset()] = C_FIELDLOWEST;
    Store32(Buf + FRecordSize + C_TRAILERMARKEROFFSET, C_FIELDLOWEST);
}

void TOrqDataSet::ClearRecord(uint8_t* Buf) {
    uint8_t* target = Buf ? Buf : FRecBuf.data();
    std::memset(target, 0, size_t(FRecBufSize));
    if (target != FRecBuf.data()) return;
    FRecordMgr->BlobMgr().InvalidateStreams();
    FBufferState = 2;
}

bool TOrqDataSet::InternalCheckRecordValid(const uint8_t* Buf) const {
    return Buf[C_RECINUSEOFFSET] == 1 && Load32(Buf + C_RECOWNEROFFSET) == FRecordOwnerTag;
}

bool TOrqDataSet::InternalCheckRecordFlags(const uint8_t* Buf1, const uint8_t* Buf2, bool CheckValid,
                                           bool CheckModFlag) const {
    if (CheckValid &&
        (Buf1[C_RECINUSEOFFSET] != 1 || Buf2[C_RECINUSEOFFSET] != 1 || Load32(Buf1 + C_RECOWNEROFFSET) != FRecordOwnerTag ||
         Load32(Buf1 + C_RECLOGICALNOOFFSET) != Load32(Buf2 + C_RECLOGICALNOOFFSET)))
        return false;
    return !CheckModFlag || Load32(Buf1 + C_RECMODCOUNTOFFSET) == Load32(Buf2 + C_RECMODCOUNTOFFSET);
}

void TOrqDataSet::InternalCheckFilterStatus(bool ExternalLock, TUpdateStatus Status) {
    if (!FFilterMgr->Active() || !ExternalLock) return;
    const std::vector<uint8_t> saved(FRecBuf);
    FFilterMgr->ResetFilter();
    FRecBuf = saved;
}

void TOrqDataSet::AfterRecordWritten(uint32_t Address, bool ExternalLock, TUpdateStatus Status, bool Positioned) {
    FRangeCached[0] = FRangeCached[1] = false;
    RefreshDataSetIndex(Address, Positioned);
    SetTrailer(FRecBuf.data(), Address, FCurrentIndex->GetRecordNo());
    FTreeCursorsStale = false;
    ValidateRecBufPostDataChange();
    InternalCheckFilterStatus(ExternalLock, Status);
    InvalidateReadAhead(true);
}

// ---------------------------------------------------------------------------------------------
// Adding, updating, deleting

void TOrqDataSet::RaiseKeyViolation(const char* Caller, const TIndexItem& Index, const uint8_t* Record) {
    std::string text = Index.IndexName().empty() ? std::string("The primary index")
                                                 : Format(SorqIndexFmt, {Index.IndexName()});
    text += " of table " + FTableName;
    if (Record != nullptr) {
        std::string key;
        const TKeyFields& fields = *Index.KeyFields();
        for (int k = 0; k < fields.Count(); ++k) {
            const TKeyFieldItem& keyField = *fields.GetIndex(k);
            if (keyField.Hidden()) continue;
            int no = 0;
            while (size_t(no) < FFields.size() && !AnsiSameText(FFields[size_t(no)]->FieldName(), keyField.FieldName()))
                ++no;
            if (size_t(no) == FFields.size()) continue;
            Variant value;
            DataSetGetFieldDataFromRecBufAsVariant(Record, no, value);
            const std::string shown = VarIsNull(value)                ? std::string("NULL")
                                      : VarType(value) == varString ? "'" + value.AsString() + "'"
                                                                      : VarToStr(value);
            key += (key.empty() ? "" : ", ") + keyField.FieldName() + " = " + shown;
        }
        if (!key.empty()) text += ": another record holds the key " + key;
    }
    OrqDatabaseError(9729, Caller, text, this);
}

void TOrqDataSet::CheckChangeAllowed(const char* Caller, int32_t Privilege) {
    CheckInternalActive();
    CheckWritable(Caller);
    CheckPrivilegePresent(FTableDef->PrivilegeFlags(), Privilege);
}

void TOrqDataSet::AddRecord(bool UseAutoInc) {
    CheckChangeAllowed("TOrqDataSet.AddRecord", C_PRIVINSERT);
    CheckState(!FRecBuf.empty(), "Add record. RecBuf not assigned");
    const bool externalLock = FWriteLocked;
    FTreeCursorsStale = true;
    TAutoCommitScope change(*this);
    TWriteLockScope lock(*this);
    uint8_t* rec = FRecBuf.data();
    TTableHeader& header = *FTableDef->TableHeader();
    // Kept to give the caller's buffer back as it was when the add fails.
    FScratchHoldsAddress = 0;
    std::memcpy(FScratchBuf.data(), rec, size_t(FRecBufSize));

    const int autoIncField = FRecordMgr->Fields().AutoIncFieldNo();
    uint32_t autoInc = 0;
    if (autoIncField >= 0) {
        const TInternalFieldItem& field = Field(autoIncField);
        const uint32_t next = header.GetRecordAutoIncVal() + 1;
        if (UseAutoInc) {
            rec[field.NullFlagOffset()] = C_FIELDNOTNULL;
            Store32(rec + field.DataOffset(), next);
            autoInc = next;
        } else {
            // An explicit value at or above the next one raises the counter past it.
            const int32_t value = int32_t(Load32(rec + field.DataOffset()));
            autoInc = value >= int32_t(next) ? uint32_t(value) : next - 1;
        }
    }
    const uint32_t logicalNo = header.GetLogicalRecordNo() + 1;
    Store32(rec + C_RECLOGICALNOOFFSET, logicalNo);
    Store32(rec + C_RECOWNEROFFSET, FRecordOwnerTag);
    rec[C_RECINUSEOFFSET] = 1;

    // Every key that could repeat is checked before anything is written. (The keys of the other
    // indexes end in the new logical record number, which no stored record has.)
    const int indexCount = FIndexMgr->Count();
    for (int i = 0; i < indexCount; ++i) {
        TIndexItem& index = *FIndexMgr->GetItems(i);
        // A deferred index finds a repeated key when its tree is built.
        if (!index.KeysCanCollide() || (!FDeferredIndexes.empty() && FDeferredIndexes[size_t(i)])) continue;
        index.CreateKeyBuffer(rec, nullptr);
        if (index.FullIndexSearch(stEQ) == 0) {
            // The key is told from the record as given, before the buffer is restored.
            std::vector<uint8_t> given(rec, rec + FRecBufSize);
            std::memcpy(rec, FScratchBuf.data(), size_t(FRecBufSize));
            RaiseKeyViolation("TOrqDataSet.AddRecord", index, given.data());
        }
    }

    std::vector<uint32_t> newChains;
    BeginUndo();
    uint32_t address = 0;
    // Whether inserting into the current index left its cursor on the new key.
    bool positioned = false;
    try {
        WriteBlobs(false, &newChains);
        // A record the bulk build stores later has a provisional address until then.
        address = FPlaceRecordsLater ? ++FProvisionalAddress : FRecordMgr->AddRecord(rec);
        CheckState(address != 0, "Add record. RecAddr = 0");
        FTreeCursorsStale = true;
        for (int i = 0; i < indexCount; ++i) {
            // A raw copy may leave this index to its bulk build at the end.
            if (!FDeferredIndexes.empty() && FDeferredIndexes[size_t(i)]) continue;
            TIndexItem& index = *FIndexMgr->GetItems(i);
            // A checked index still holds the key and the place its search found.
            if (!index.KeysCanCollide()) index.CreateKeyBuffer(rec, nullptr);
            // The key to take out again on a failure: the search key just made from the record.
            PushUndo(index, index.Tree().SearchKey(), size_t(index.Tree().MaximumKeySize()) + 1, address, false);
            if (index.InsertKey(address) != 0) {
                DropUndo();  // the key refused is another record's
                OrqDatabaseErrorFmt(8581, "TOrqDataSet.AddRecord", std::string("Failed to add key to ") + SorqIndexFmt,
                                    {index.IndexName()}, this);
            }
            if (&index == FCurrentIndex) positioned = index.InsertLeftCursorOnKey();
        }
        if (!FDeferredIndexes.empty()) CollectDeferredKeys(rec, address);
    } catch (...) {
        // Undo: the keys inserted, the record, the chains created; the caller's buffer back.
        UndoIndexChanges();
        if (address != 0 && !FPlaceRecordsLater) {
            try {
                FRecordMgr->DeleteRecord(address);
            } catch (...) {
            }
        }
        for (uint32_t chain : newChains) {
            try {
                FBlobInterface->DeleteBlob(chain, 0);
            } catch (...) {
            }
        }
        std::memcpy(rec, FScratchBuf.data(), size_t(FRecBufSize));
        throw;
    }

    // The values written belong to this record now; the next record starts without them.
    FRecordMgr->BlobMgr().InvalidateStreams();
    if (autoIncField >= 0) header.SetRecordAutoIncVal(autoInc);
    FLastAddedAddress = address;
    header.SetLogicalRecordNo(logicalNo);
    header.SetDirty(true);
    FBufferState = 1;
    if (FBulkAdding && !FFilterMgr->Active()) {
        // A raw copy adds record after record and reads none of them back: the cursor is not
        // positioned on each (a search in the current index); it has no current record after.
        FRangeCached[0] = FRangeCached[1] = false;
        FBufferState = 0;
        InvalidateReadAhead(true);
    } else {
        AfterRecordWritten(address, externalLock, usInserted, positioned);
    }
    lock.Release();
    change.Commit();
}

uint32_t TOrqDataSet::LastLogicalRecordNo() const {
    CheckInternalActive();
    return FTableDef->TableHeader()->GetLogicalRecordNo();
}

void TOrqDataSet::SetLastLogicalRecordNo(uint32_t No) {
    CheckInternalActive();
    TTableHeader& header = *FTableDef->TableHeader();
    header.SetLogicalRecordNo(No);
    header.SetDirty(true);
}

bool TOrqDataSet::RecordsReplaceableInPlace() const {
    if (!FInternalActive) return false;
    // The indexes and fields of an open cursor stay until its index manager is made anew (which
    // moves the generation): a yes holds for the generation it was found in.
    if (FReplaceableKnown && FReplaceableGeneration == FIndexMgrGeneration) return true;
    FReplaceableKnown = FIndexMgr->Count() == 1 && FIndexMgr->GetItems(0)->IndexName() == C_LOGICALRECNOINDEXNAME &&
                        FRecordMgr->Fields().AutoIncFieldNo() < 0 && !FRecordMgr->Fields().UsesBlobs();
    FReplaceableGeneration = FIndexMgrGeneration;
    return FReplaceableKnown;
}

void TOrqDataSet::ReplaceRecordAt(uint32_t Address, uint32_t LogicalNo) {
    CheckChangeAllowed("TOrqDataSet.ReplaceRecordAt", C_PRIVINSERT);
    CheckState(RecordsReplaceableInPlace() && Address != 0, "Replace record. Records not replaceable");
    FTreeCursorsStale = true;
    TAutoCommitScope change(*this);
    TWriteLockScope lock(*this);
    uint8_t* rec = FRecBuf.data();
    // The record as AddRecord stores it: its key in the logical-record-number index (in-use flag
    // and logical number) is the replaced record's.
    Store32(rec + C_RECLOGICALNOOFFSET, LogicalNo);
    Store32(rec + C_RECOWNEROFFSET, FRecordOwnerTag);
    rec[C_RECINUSEOFFSET] = 1;
    FRecordMgr->UpdateRecord(Address, rec);
    FRecordMgr->BlobMgr().InvalidateStreams();
    TTableHeader& header = *FTableDef->TableHeader();
    header.SetLogicalRecordNo(LogicalNo);
    header.SetDirty(true);
    FBufferState = 0;
    FRangeCached[0] = FRangeCached[1] = false;
    // No key changed: the record count kept stays.
    InvalidateReadAhead(false);
    lock.Release();
    change.Commit();
}

namespace {

// Whether two record buffers hold the same bytes everywhere a key of Keys is made from (each key
// field's null flag, size marker and stored value): their keys are then the same, without making
// them. False only means the keys must be made and compared.
bool SameKeyBytes(const TKeyFields& Keys, const uint8_t* A, const uint8_t* B) {
    for (int k = 0; k < Keys.Count(); ++k) {
        const TKeyFieldItem& field = *Keys.GetIndex(k);
        if (A[field.NullFlagOffset()] != B[field.NullFlagOffset()]) return false;
        const int32_t marker = field.SizeMarkerOffset();
        if (marker > 0 && std::memcmp(A + marker, B + marker, 2) != 0) return false;
        if (std::memcmp(A + field.RecBufOffset(), B + field.RecBufOffset(), size_t(field.FieldSize())) != 0) return false;
    }
    return true;
}

}  // namespace

void TOrqDataSet::UpdateRecord() {
    CheckChangeAllowed("TOrqDataSet.UpdateRecord", C_PRIVUPDATE);
    if (FBufferState == 0) OrqDatabaseError(8710, "TOrqDataSet.UpdateRecord", "", this);
    uint8_t* rec = FRecBuf.data();
    uint32_t lockAddress = TrailerAddress(rec);
    // A record the transaction covers needs no lock of its own (0: none taken or given back).
    if (FRecordsCovered && lockAddress != FRecordLockAddress && FDataBase->RecordCovered(FTableDef.get(), lockAddress))
        lockAddress = 0;
    const bool externalLock = FWriteLocked;
    std::exception_ptr failure;
    bool stored = false;
    try {
        // The record lock: the editor that started this edit holds it; otherwise it is taken here,
        // so that a record another editor holds is not written under it.
        if (lockAddress != 0 && FRecordLockAddress != lockAddress) InternalSetRecordLock(lockAddress);
        TAutoCommitScope change(*this);
        TWriteLockScope lock(*this);
        TTableHeader& header = *FTableDef->TableHeader();
        try {
            InternalUpdateRecord(externalLock);
        } catch (...) {
            header.SetDirty(true);
            throw;
        }
        header.SetDirty(true);
        lock.Release();
        change.Commit();
        stored = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (lockAddress != 0) {
        try {
            InternalReleaseRecordLock(lockAddress);
        } catch (...) {
            // A stored change reports success: the lock goes with the connection at the latest.
            if (!failure && !stored) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TOrqDataSet::InternalUpdateRecord(bool ExternalLock) {
    FTreeCursorsStale = true;
    const uint32_t kept = std::exchange(FScratchHoldsAddress, 0);
    uint8_t* rec = FRecBuf.data();
    uint8_t* stored = FScratchBuf.data();
    // The stored record, found by its key as it was read (or at the address it was read from),
    // must still be the record read.
    uint32_t address = 0;
    if (FUpdatingByAddress && TrailerAddress(rec) != 0) {
        address = TrailerAddress(rec);
        // Read again unless it was read under the write lock held since (the bytes are kept).
        if (!ExternalLock || kept != address) ReadRecordAt(address, stored, false);
    } else {
        address = RefreshDataSet(stEQ, stored);
    }
    if (address == 0 || !InternalCheckRecordValid(stored) || !InternalCheckRecordFlags(rec, stored, true, true))
        OrqDatabaseError(8708, "TOrqDataSet.UpdateRecord", "", this);

    // The indexes whose key the update changes; a new key another record holds is refused.
    struct TChange {
        TIndexItem* Index;
        std::vector<uint8_t> OldKey;
        std::vector<uint8_t> NewKey;
    };
    std::vector<TChange> changes;
    for (int i = 0; i < FIndexMgr->Count(); ++i) {
        TIndexItem& index = *FIndexMgr->GetItems(i);
        if (SameKeyBytes(*index.KeyFields(), stored, rec)) continue;
        const size_t keySize = size_t(index.MaximumKeySize()) + 1;
        TChange change{&index, std::vector<uint8_t>(keySize, 0), std::vector<uint8_t>(keySize, 0)};
        index.CreateTempKeyBuffer(stored, change.OldKey.data(), nullptr);
        index.CreateTempKeyBuffer(rec, change.NewKey.data(), nullptr);
        if (index.CompareKeyBuffers(change.OldKey.data(), change.NewKey.data(), nullptr, nullptr) == 0) continue;
        if (index.KeysCanCollide()) {
            index.CopyKeyBuffer(change.NewKey.data(), nullptr);
            if (index.FullIndexSearch(stEQ) == 0 && index.GetRecordAddress() != address)
                RaiseKeyViolation("TOrqDataSet.UpdateRecord", index, rec);
        }
        changes.push_back(std::move(change));
    }
    auto indexText = [](const TChange& Change, size_t Position) {
        return Change.Index->IndexName() + ". Index " + std::to_string(Position);
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i].Index->CopyKeyBuffer(changes[i].OldKey.data(), nullptr);
        if (changes[i].Index->FullIndexSearch(stEQ) != 0)
            OrqDatabaseError(8581, "TOrqDataSet.UpdateRecord", "Key not found in Index - " + indexText(changes[i], i), this);
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i].Index->CopyKeyBuffer(changes[i].NewKey.data(), nullptr);
        if (changes[i].Index->FullIndexSearch(stEQ) == 0)
            OrqDatabaseError(8581, "TOrqDataSet.UpdateRecord",
                             "Unexpected key violation on update- Index " + indexText(changes[i], i), this);
    }

    // The undo below puts back keys, not chains: inside a transaction, whatever the chains' work
    // reads or locks comes first, while nothing is written.
    PrepareBlobWrites(false);
    // Everything is checked: the keys, then the blobs and the record are written; a failure
    // undoes the key changes and gives the caller's buffer back.
    const std::vector<uint8_t> before(rec, rec + FRecBufSize);
    Store32(rec + C_RECMODCOUNTOFFSET, Load32(rec + C_RECMODCOUNTOFFSET) + 1);
    BeginUndo();
    try {
        // Each step is entered for undo before it is made: a step whose write failed may be
        // half made.
        for (size_t i = 0; i < changes.size(); ++i) {
            TIndexItem& index = *changes[i].Index;
            FTreeCursorsStale = true;
            PushUndo(index, changes[i].OldKey.data(), changes[i].OldKey.size(), address, true);
            index.CopyKeyBuffer(changes[i].OldKey.data(), nullptr);
            if (index.FullIndexSearch(stEQ) != 0 || index.DeleteKey() != 0)
                OrqDatabaseError(8581, "TOrqDataSet.UpdateRecord",
                                 "Failed to delete key from Index " + indexText(changes[i], i), this);
        }
        for (size_t i = 0; i < changes.size(); ++i) {
            TIndexItem& index = *changes[i].Index;
            PushUndo(index, changes[i].NewKey.data(), changes[i].NewKey.size(), address, false);
            index.CopyKeyBuffer(changes[i].NewKey.data(), nullptr);
            if (index.InsertKey(address) != 0) {
                DropUndo();
                OrqDatabaseError(8581, "TOrqDataSet.UpdateRecord",
                                 "Failed to add key to index - Index " + indexText(changes[i], i), this);
            }
        }
        WriteBlobs(false, nullptr);
        FRecordMgr->UpdateRecord(address, rec);
    } catch (...) {
        UndoIndexChanges();
        std::memcpy(rec, before.data(), before.size());
        throw;
    }

    FRecordMgr->BlobMgr().InvalidateStreams();
    if (FUpdatingByAddress && !FFilterMgr->Active()) {
        // The statement goes on to the next address: no search for this record's place.
        FRangeCached[0] = FRangeCached[1] = false;
        FBufferState = 0;
        InvalidateReadAhead(true);
    } else {
        FBufferState = 1;
        AfterRecordWritten(address, ExternalLock, usModified);
    }
    ClearBlobCache();
}

int TOrqDataSet::DeleteRecord(const uint8_t* Buf, bool Reposition) {
    CheckChangeAllowed("TOrqDataSet.DeleteRecord", C_PRIVDELETE);
    CheckState(!FRecBuf.empty(), "Delete record. RecBuf not assigned");
    const bool externalLock = FWriteLocked;
    FTreeCursorsStale = true;
    TAutoCommitScope change(*this);
    TWriteLockScope lock(*this);
    uint8_t* rec = FRecBuf.data();
    if (HasTableHeaderChanged() && TrailerAddress(rec) != 0) ReadRecordAt(TrailerAddress(rec), rec, false);
    if (Buf && !InternalCheckRecordFlags(rec, Buf, true, false)) {
        lock.Release();
        change.Commit();
        return -1;
    }

    // Every index must hold the record's key; the keys are kept to undo a failed delete.
    const int indexCount = FIndexMgr->Count();
    std::vector<std::vector<uint8_t>> keys(static_cast<size_t>(indexCount));
    for (int i = 0; i < indexCount; ++i) {
        TIndexItem& index = *FIndexMgr->GetItems(i);
        keys[size_t(i)].assign(size_t(index.MaximumKeySize()) + 1, 0);
        index.CreateTempKeyBuffer(rec, keys[size_t(i)].data(), nullptr);
        index.CreateKeyBuffer(rec, nullptr);
        if (index.FullIndexSearch(stEQ) != 0)
            OrqDatabaseErrorFmt(8708, "TOrqDataSet.DeleteRecord", SorqIndexFmt, {index.IndexName()}, this);
    }
    const uint32_t address = FIndexMgr->GetItems(0)->GetRecordAddress();
    // The chains are freed after the record: a failure there would leave it deleted in the
    // transaction although the delete raised. (Outside one, the automatic transaction is rolled
    // back whole.)
    PrepareBlobWrites(true);
    BeginUndo();
    try {
        for (int i = 0; i < indexCount; ++i) {
            TIndexItem& index = *FIndexMgr->GetItems(i);
            FTreeCursorsStale = true;
            PushUndo(index, keys[size_t(i)].data(), keys[size_t(i)].size(), address, true);
            if (index.DeleteKey() != 0)
                OrqDatabaseErrorFmt(8581, "TOrqDataSet.DeleteRecord", std::string("Failed to delete key from ") + SorqIndexFmt,
                                    {index.IndexName()}, this);
        }
        FRecordMgr->DeleteRecord(address);
    } catch (...) {
        UndoIndexChanges();
        throw;
    }
    FTableDef->TableHeader()->SetDirty(true);
    // The record and its keys are gone; its blob chains go after it.
    WriteBlobsToInterface(true);

    FBufferState = 0;
    FRangeCached[rmRangeEnd] = false;
    FReadAheadDirection = rdNone;
    InvalidateReadAhead(true);
    ClearBlobCache();
    if (Reposition && (InternalFind(stGE, FIndexName, nullptr) || InternalFind(stLE, FIndexName, nullptr)))
        ValidateRecBufPostDataChange();
    InternalCheckFilterStatus(externalLock, usDeleted);
    lock.Release();
    change.Commit();
    return 0;
}

void TOrqDataSet::DeleteRecords(TRecordSlotSet& Rows, const std::function<void()>& Kept,
                                const std::function<void()>& Deleted) {
    if (Rows.Empty()) return;
    CheckChangeAllowed("TOrqDataSet.DeleteRecord", C_PRIVDELETE);
    CheckState(!FRecBuf.empty(), "Delete record. RecBuf not assigned");
    const bool externalLock = FWriteLocked;
    FTreeCursorsStale = true;
    TAutoCommitScope change(*this);
    TWriteLockScope lock(*this);

    // Every record read, its entries taken and its blob chains prepared (their locks and reads
    // come before anything is written) while nothing has changed yet.
    TKeyDeleteBatch keys(*FIndexMgr, RecordsEncrypted());
    Rows.Visit([&](uint32_t Address) {
        DataSetSetToUnorderedRecord(Address);
        PrepareBlobWrites(true);
        keys.Add(FRecBuf.data(), Address);
        Kept();
    });
    const bool blobs = FRecordMgr->BlobMgr().Count() > 0;
    uint64_t firstKept = 0;    // the records deleted lie below this address (address order)
    uint32_t deleting = 0;     // the record being deleted, while inDelete
    bool inDelete = false;
    try {
        keys.DeleteAll([this](TIndexItem& Index, bool Missing) {
            if (Missing) OrqDatabaseErrorFmt(8708, "TOrqDataSet.DeleteRecord", SorqIndexFmt, {Index.IndexName()}, this);
            OrqDatabaseErrorFmt(8581, "TOrqDataSet.DeleteRecord", std::string("Failed to delete key from ") + SorqIndexFmt,
                                {Index.IndexName()}, this);
        });
        Rows.Visit([&](uint32_t Address) {
            // The record's blob chains go after it, read from the record as it was stored.
            deleting = Address;
            inDelete = true;
            if (blobs) DataSetSetToUnorderedRecord(Address);
            FRecordMgr->DeleteRecord(Address);
            inDelete = false;
            firstKept = uint64_t(Address) + 1;
            Deleted();
            FTableDef->TableHeader()->SetDirty(true);
            if (blobs) WriteBlobsToInterface(true);
        });
    } catch (...) {
        // A record whose delete raised after it was gone counts as deleted.
        if (inDelete) {
            try {
                DataSetSetToUnorderedRecord(deleting);
                if (FRecBuf[C_RECINUSEOFFSET] == 0) {
                    firstKept = uint64_t(deleting) + 1;
                    Deleted();
                }
            } catch (...) {
            }
        }
        keys.Restore(firstKept);
        FTreeCursorsStale = true;
        throw;
    }
    FBufferState = 0;
    FRangeCached[rmRangeEnd] = false;
    FReadAheadDirection = rdNone;
    InvalidateReadAhead(true);
    ClearBlobCache();
    InternalCheckFilterStatus(externalLock, usDeleted);
    lock.Release();
    change.Commit();
}

void TOrqDataSet::TransferRecord(uint8_t* RecBuf, TInternalFields* SourceFields, int BufNo, int BufCount,
                                 bool& Continue) {
    if (!RecBuf) return;
    Continue = true;
    CheckInternalActive();
    CheckWritable("TOrqDataSet.TransferRecord");
    if (RecBuf[C_RECINUSEOFFSET] == 0) return;
    const TInternalFields& source = SourceFields ? *SourceFields : FRecordMgr->Fields();
    uint8_t* rec = FRecBuf.data();
    std::memset(rec, 0, size_t(FRecordSize));
    std::memcpy(rec, RecBuf, C_RECORDPREFIXSIZE);
    const TInternalFields& layout = FRecordMgr->Fields();
    for (int i = 0; i < layout.Count(); ++i) {
        const TInternalFieldItem& field = *layout.GetIndex(i);
        const TInternalFieldItem* from = source.FindField(field.SourceField());
        if (!from || RecBuf[from->NullFlagOffset()] == C_FIELDISNULL) continue;
        rec[field.NullFlagOffset()] = C_FIELDNOTNULL;
        int length = from->FieldSize();
        if (field.SizeMarkerOffset() > 0) {
            if (from->SizeMarkerOffset() > 0) length = Load16(RecBuf + from->SizeMarkerOffset());
            // A value never runs past the field that receives it.
            length = std::min(length, std::min(from->FieldSize(), field.GetWriteableFieldSize()));
            Store16(rec + field.SizeMarkerOffset(), uint16_t(length));
        }
        length = std::min(length, field.FieldSize());
        std::memcpy(rec + field.DataOffset(), RecBuf + from->DataOffset(), size_t(length));
    }
    ReadTableHeader();
    FRecordMgr->AddRecord(rec);
    // The header's counters stay above every number stored, so that later inserts never repeat
    // a logical record number (the hidden key of non-unique indexes relies on it) or an
    // auto-increment value.
    TTableHeader& header = *FTableDef->TableHeader();
    const uint32_t logicalNo = Load32(rec + C_RECLOGICALNOOFFSET);
    if (logicalNo > header.GetLogicalRecordNo()) header.SetLogicalRecordNo(logicalNo);
    const int autoIncField = layout.AutoIncFieldNo();
    if (autoIncField >= 0) {
        const TInternalFieldItem& field = Field(autoIncField);
        const int32_t value = int32_t(Load32(rec + field.DataOffset()));
        if (rec[field.NullFlagOffset()] == C_FIELDNOTNULL && value > int32_t(header.GetRecordAutoIncVal()))
            header.SetRecordAutoIncVal(uint32_t(value));
    }
    WriteTableHeader();
}

// ---------------------------------------------------------------------------------------------
// Blobs

void TOrqDataSet::WriteBlobsToInterface(bool DeleteAll) { WriteBlobs(DeleteAll, nullptr); }

void TOrqDataSet::WriteBlobs(bool DeleteAll, std::vector<uint32_t>* Created) {
    uint8_t* rec = FRecBuf.data();
    TBlobMgr& blobs = FRecordMgr->BlobMgr();
    struct TWrite {
        TBlob* Entry;
        uint8_t* Value;  // the field's stored chain address and length in the record buffer
        uint32_t Address;
        TBlobInterface::TEdit Edit;
    };
    std::vector<TWrite> writes;
    for (int i = 0; i < blobs.Count(); ++i) {
        TBlob* entry = blobs.FindBlob(0, blobs.GetItems(i)->FieldNo());
        if (!entry) OrqDatabaseError(8581, "TOrqDataSet.WriteBlobsToInterface", "Blob field not found", this);
        if (DeleteAll) {
            entry->Stream().Clear();
            entry->SetState(bsModified);
        }
        if (entry->State() != bsModified) continue;
        const TInternalFieldItem& field = Field(entry->FieldNo());
        uint8_t* value = rec + field.DataOffset();
        entry->Stream().SetPosition(0);
        writes.push_back({entry, value, rec[field.NullFlagOffset()] != C_FIELDISNULL ? Load32(value) : 0, {}});
    }

    // First what may fail while every stored chain is as it was: new chains, and the new tails
    // of longer values. A failure gives them back, so that a record whose second value fails
    // does not keep its first rewritten.
    std::vector<uint32_t> made;
    try {
        for (TWrite& write : writes) {
            TMemoryStream& stream = write.Entry->Stream();
            if (stream.Size() == 0) continue;
            if (write.Address == 0) {
                write.Address = FBlobInterface->InsertBlob(stream);
                made.push_back(write.Address);
            } else {
                FBlobInterface->BeginEdit(write.Address, stream, write.Edit);
            }
        }
    } catch (...) {
        for (TWrite& write : writes) FBlobInterface->AbandonEdit(write.Edit);
        for (uint32_t chain : made) {
            try {
                FBlobInterface->DeleteBlob(chain, 0);
            } catch (...) {
            }
        }
        throw;
    }
    if (Created) Created->insert(Created->end(), made.begin(), made.end());

    // Then the stored chains rewritten, shortened or deleted, and the record buffer told.
    for (TWrite& write : writes) {
        TMemoryStream& stream = write.Entry->Stream();
        const uint32_t size = uint32_t(stream.Size());
        if (size == 0) {
            FBlobInterface->DeleteBlob(write.Address, 0);
            write.Address = 0;
        } else if (!write.Edit.Chain.empty()) {
            FBlobInterface->FinishEdit(stream, write.Edit);
        }
        Store32(write.Value, write.Address);
        Store32(write.Value + 4, size);
        rec[Field(write.Entry->FieldNo()).NullFlagOffset()] = size != 0 ? C_FIELDNOTNULL : C_FIELDISNULL;
    }
}

void TOrqDataSet::PrepareBlobWrites(bool DeleteAll) {
    TBaseIOInterface* records = FTableDef->RecordInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    if (!disk || !disk->IsTransactionActive()) return;
    const uint8_t* rec = FRecBuf.data();
    TBlobMgr& blobs = FRecordMgr->BlobMgr();
    for (int i = 0; i < blobs.Count(); ++i) {
        const int fieldNo = blobs.GetItems(i)->FieldNo();
        int64_t size = 0;  // the value to be written (a delete writes none)
        if (!DeleteAll) {
            TBlob* entry = blobs.FindBlob(0, fieldNo);
            if (!entry || entry->State() != bsModified) continue;
            size = entry->Stream().Size();
        }
        const TInternalFieldItem& field = Field(fieldNo);
        FBlobInterface->PrepareEdit(rec[field.NullFlagOffset()] != C_FIELDISNULL ? Load32(rec + field.DataOffset()) : 0, size);
    }
}

void TOrqDataSet::ClearBlobCache() {
    // (Every header change clears it: an empty map's clear would still wipe its buckets.)
    if (!FBlobCacheIndex.empty()) FBlobCacheIndex.clear();
    FBlobCache->Clear();
}

namespace {

uint64_t BlobCacheKey(uint32_t Address, int FieldNo) { return uint64_t(Address) << 32 | uint32_t(FieldNo); }

}  // namespace

bool TOrqDataSet::GetBlobCacheData(const uint8_t* Buf, int FieldNo, TStream& Stream) {
    if (!FUseBlobCache || State() != dsBrowse) return false;
    const uint32_t address = TrailerAddress(Buf);
    if (address == 0) return false;
    const auto it = FBlobCacheIndex.find(BlobCacheKey(address, FieldNo));
    if (it == FBlobCacheIndex.end()) return false;
    it->second->Stream().SetPosition(0);
    Stream.CopyFrom(it->second->Stream(), 0);
    return true;
}

void TOrqDataSet::SetBlobCacheData(const uint8_t* Buf, int FieldNo, TStream* Stream) {
    if (!FUseBlobCache || State() != dsBrowse) return;
    const uint32_t address = TrailerAddress(Buf);
    if (address == 0) return;
    TBlob*& entry = FBlobCacheIndex[BlobCacheKey(address, FieldNo)];
    if (entry) {
        entry->Stream().Clear();
    } else {
        entry = FBlobCache->Add();
        entry->SetRecID(address);
        entry->SetFieldNo(FieldNo);
    }
    if (Stream) entry->Stream().CopyFrom(*Stream, 0);
}

}  // namespace ostra
