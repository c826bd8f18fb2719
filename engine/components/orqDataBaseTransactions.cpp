// orqDataBaseTransactions: transactions of the connection, the header lock held on purpose, and
// the table and record locks that cursors take through the connection (counted per cursor, see
// orqDataBase.h).
#include <algorithm>
#include <exception>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqDataBaseScopes.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqTableMgrUnit.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// Transactions

void TOrqDataBase::StartTransaction() {
    CheckConnected(false);
    // A query that runs outside query mode reads without the per-table transaction locks.
    if (FDiskMgr) FDiskMgr->DiskStartTransaction(FQueryActive && !FQueryMode);
}

void TOrqDataBase::Commit() {
    if (!FDiskMgr) return;
    const bool active = InTransaction();
    // A cursor that holds a write lock writes its table's header only when it gives the lock
    // back: the commit would hold the table's new records and keys under the header as it was.
    // (A failure here leaves the transaction running.)
    if (active)
        ForEachCursor([](TOrqDataSet& Cursor) {
            if (Cursor.WriteLocked() && !Cursor.TableDefinition().Memory()) Cursor.WriteTableHeader();
        });
    try {
        FDiskMgr->DiskCommit();
    } catch (...) {
        // The disk manager has rolled the transaction back: what the cursors hold of it goes.
        if (active) AfterRollback();
        throw;
    }
    if (active) KeepLocksLeftByTransaction();
}

void TOrqDataBase::Rollback() {
    const bool active = InTransaction();
    try {
        if (FDiskMgr) FDiskMgr->DiskRollback();
    } catch (...) {
        // Rolled back, and then a step after it failed (the header read again): the cursors
        // still learn what the rollback took back and which locks it left.
        if (active && !InTransaction()) AfterRollback();
        throw;
    }
    AfterRollback();
}

template <class TAction>
void TOrqDataBase::ForEachCursor(const TAction& Action) {
    for (TOrqDataSet* cursor : {FUserMaster.get(), FSystemMaster.get(), FGeneratorTable.get(),
                                static_cast<TOrqDataSet*>(FObjectIDTable.get()), static_cast<TOrqDataSet*>(FGroupsTable.get()),
                                static_cast<TOrqDataSet*>(FUsersTable.get()), static_cast<TOrqDataSet*>(FObjPrivTable.get()),
                                static_cast<TOrqDataSet*>(FSysPrivTable.get())})
        if (cursor && cursor->InternalActive()) Action(*cursor);
    for (int i = 0; i < DataSetCount(); ++i)
        if (auto* cursor = dynamic_cast<TOrqDataSet*>(DataSets(i)); cursor && cursor->InternalActive()) Action(*cursor);
}

void TOrqDataBase::KeepLocksLeftByTransaction() {
    // The transaction's end released the locks taken during it and kept those held since before
    // it (TDiskMgr::DiskCommit). A cursor whose lock went, or whose write lock was taken inside
    // the transaction on a table read-locked before it, holds what is left, and knows it.
    FLocked = FLocked && FDiskMgr && FDiskMgr->HeaderWriteLocked();
    if (!FDiskMgr || !FDiskMgr->UsesLockFile()) return;  // nothing was locked
    for (size_t i = 0; i < FDefLocks.size();) {
        auto& [def, kind] = FDefLocks[i];
        const uint16_t tableID = uint16_t(def->TableID());
        const uint8_t held = FDiskMgr->QueryTableLockStatus(tableID);
        const uint8_t left = held == CNoLock ? CNoLock : std::min(kind, held);
        if (left == kind) {
            ++i;
            continue;
        }
        TTableLocks& table = FTableLocks[tableID];
        --(kind == CWriteLock ? table.Writers : table.Readers);
        const TTableDef* lost = def;
        ForEachCursor([lost, left](TOrqDataSet& Cursor) {
            if (&Cursor.TableDefinition() == lost) Cursor.KeepLockLeftByTransaction(left);
        });
        if (left == CNoLock) {
            FDefLocks[i] = FDefLocks.back();
            FDefLocks.pop_back();
            continue;
        }
        ++table.Readers;
        kind = left;
        ++i;
    }
}

bool TOrqDataBase::InTransaction() const { return FDiskMgr && FDiskMgr->IsTransactionActive(); }

void TOrqDataBase::AfterRollback() {
    // Each step for each dataset is tried; a failure is logged and passed over.
    TStepFailures steps("TOrqDataBase.Rollback");
    auto attempt = [&steps](const auto& Action) { steps.Run(Action); };
    attempt([this] { KeepLocksLeftByTransaction(); });
    for (TOrqDataSet* cursor : {FUserMaster.get(), FSystemMaster.get(), FGeneratorTable.get()})
        if (cursor && cursor->InternalActive()) cursor->AfterRollback();
    std::vector<TDataSet*> datasets;
    for (int i = 0; i < DataSetCount(); ++i) datasets.push_back(DataSets(i));
    // A step may free other datasets of the list (a query's refresh prepares it again and frees
    // the cursors of its last plan): each is looked for again before it is touched.
    auto registered = [this](const TDataSet* Dataset) {
        for (int i = 0; i < DataSetCount(); ++i)
            if (DataSets(i) == Dataset) return true;
        return false;
    };
    for (TDataSet* dataset : datasets)
        if (auto* cursor = dynamic_cast<TOrqDataSet*>(dataset))
            attempt([cursor] {
                if (cursor->InternalActive()) cursor->AfterRollback();
            });
    for (TDataSet* dataset : datasets)
        if (registered(dataset) && (dataset->State() == dsInsert || dataset->State() == dsEdit))
            attempt([dataset] { dataset->Cancel(); });
    for (TDataSet* dataset : datasets)
        if (registered(dataset) && dataset->Active()) attempt([dataset] { dataset->Refresh(); });
    // Tables registered inside the transaction may no longer exist.
    for (TDiskTableDefMgr* registry : {FSystemTableMgr.get(), FUserTableMgr.get()})
        if (registry) attempt([registry] { registry->ForgetUnusedTables(); });
}

void TOrqDataBase::ActivateQueryMode(bool Value) {
    FQueryActive = Value;
    FQueryMode = Value;
}

// ---------------------------------------------------------------------------------------------
// The header lock

void TOrqDataBase::SetLocked(bool Value) {
    if (Value != FLocked && FDiskMgr) {
        CheckConnected(false);
        if (Value)
            FDiskMgr->SetHeaderWriteLock();
        else
            FDiskMgr->ReleaseHeaderLock();
    }
    FLocked = Value;
}

// ---------------------------------------------------------------------------------------------
// Table and record locks

namespace {

template <class TLocks>
auto FindDefLock(TLocks& Locks, const TTableDef* Def) {
    return std::find_if(Locks.begin(), Locks.end(), [Def](const auto& Entry) { return Entry.first == Def; });
}

}  // namespace

bool TOrqDataBase::LockTable(TTableDef* Def, uint8_t LockType) {
    if (Def->Memory()) return false;
    CheckConnected(false);
    const uint16_t tableID = uint16_t(Def->TableID());
    const auto own = FindDefLock(FDefLocks, Def);
    const uint8_t held = own == FDefLocks.end() ? CNoLock : own->second;
    const uint8_t wanted = std::max(held, LockType);
    TTableLocks& table = FTableLocks[tableID];
    // The table's one lock must serve every cursor that holds one: never weaker than a write
    // lock another cursor holds.
    const uint8_t asked = table.Writers > 0 ? CWriteLock : wanted;
    uint8_t result = CNoLock;
    try {
        // Inside a transaction every read takes the table's transaction lock as a change does,
        // whatever road reads (a query, a table component, a walk), since a change may follow: two
        // transactions that read a table and then change it take turns at the first read rather
        // than both holding it read-locked while each waits for the other. Only the master tables,
        // which every open reads and no transaction changes but a schema change, take none, so an
        // open transaction stops no other connection's opens. (A statement outside a transaction
        // runs in its own, which takes no transaction lock for what it reads.)
        const bool sharedRead = tableID == C_USERMASTERTABLEID || tableID == C_SYSTEMMASTERTABLEID;
        result = FDiskMgr->SetTableLock(tableID, asked, sharedRead);
    } catch (...) {
        if (table.Readers == 0 && table.Writers == 0) FTableLocks.erase(tableID);
        throw;
    }
    if (result == CNoLock) {
        if (table.Readers == 0 && table.Writers == 0) FTableLocks.erase(tableID);
        return false;
    }
    if (held == CReadLock) --table.Readers;
    if (held == CWriteLock) --table.Writers;
    if (wanted == CWriteLock)
        ++table.Writers;
    else
        ++table.Readers;
    // Looked for again: the list may have changed while the lock was waited for.
    if (const auto entry = FindDefLock(FDefLocks, Def); entry != FDefLocks.end())
        entry->second = wanted;
    else
        FDefLocks.emplace_back(Def, wanted);
    return true;
}

bool TOrqDataBase::ReleaseLockOf(const TTableDef* Def) {
    const auto own = FindDefLock(FDefLocks, Def);
    if (own == FDefLocks.end()) return false;
    const uint16_t tableID = uint16_t(Def->TableID());
    TTableLocks& table = FTableLocks[tableID];
    if (own->second == CWriteLock)
        --table.Writers;
    else
        --table.Readers;
    *own = FDefLocks.back();
    FDefLocks.pop_back();
    if (table.Readers > 0 || table.Writers > 0) return true;
    if (FDiskMgr && FDiskMgr->IsOpen()) FDiskMgr->ReleaseTableLock(tableID);
    return true;
}

bool TOrqDataBase::UnLockTable(TTableDef* Def) {
    if (Def->Memory() || !FDiskMgr) return false;
    return ReleaseLockOf(Def);
}

bool TOrqDataBase::TableLockExists(TTableDef* Def, uint8_t LockType) {
    if (Def->Memory()) return false;
    CheckConnected(false);
    return FDiskMgr->QueryTableLockStatus(uint16_t(Def->TableID())) == LockType;
}

void TOrqDataBase::LockRecord(TTableDef* Def, uint32_t Address) {
    if (Def->Memory()) return;
    CheckConnected(false);
    FDiskMgr->SetRecordLock(Address, uint16_t(Def->TableID()));
    ++FRecordLocks[Address];
}

void TOrqDataBase::UnLockRecord(TTableDef* Def, uint32_t Address) {
    if (Def->Memory() || !FDiskMgr) return;
    const auto holders = FRecordLocks.find(Address);
    if (holders == FRecordLocks.end()) return;
    if (--holders->second > 0) return;
    FRecordLocks.erase(holders);
    if (FDiskMgr->IsOpen()) FDiskMgr->ReleaseRecordLock(Address);
}

bool TOrqDataBase::CoverRecords(TTableDef* Def, size_t Rows) {
    if (Def->Memory() || !FDiskMgr) return false;
    CheckConnected(false);
    return FDiskMgr->CoverRecords(uint16_t(Def->TableID()), Rows);
}

bool TOrqDataBase::RecordCovered(TTableDef* Def, uint32_t Address) {
    return !Def->Memory() && FDiskMgr && FDiskMgr->RecordCovered(Address, uint16_t(Def->TableID()));
}

bool TOrqDataBase::RecordLockExists(TTableDef* Def, uint32_t Address) {
    if (Def->Memory()) return false;
    CheckConnected(false);
    return FDiskMgr->QueryRecordLockStatus(Address, uint16_t(Def->TableID())) == CWriteLock;
}

}  // namespace ostra
