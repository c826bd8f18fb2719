// orqDataSetScopes: the table-lock scopes and the consistency check the units of the engine cursor
// share (orqDataSet.h). Internal to the cursor's .cpp files.
//
// An operation that needs a table lock takes it only when the cursor does not hold one already,
// and gives back exactly what it took on every exit: Release() on the success path lets a
// failure of the release (writing the table header) reach the caller; the destructor releases
// on failure paths and drops the release's own failure, so the first error is the one reported.
#pragma once
#include "engine/components/orqDataSet.h"

namespace ostra {

class TDiskMgr;

// A consistency check: raises EAssertionFailed with Text when Condition is false. Unlike Assert it
// builds no string unless it fails, so it costs nothing on the cursor's inner loops.
inline void CheckState(bool Condition, const char* Text) {
    if (!Condition) throw EAssertionFailed(Text);
}

// A table read lock, taken unless the cursor holds a table lock (or when not Wanted). Inside a
// transaction that holds the table's lock to its end, with the header current, it is only counted
// on the cursor (TOrqDataSet::InternalSetScopeReadLock). Under a lock the cursor holds, the header
// is read again when another cursor of the connection wrote it meanwhile (a statement, another
// component): the index trees' roots may have moved, and a search from the old ones misses keys.
class TOrqDataSet::TReadLockScope {
public:
    explicit TReadLockScope(TOrqDataSet& Cursor, bool Wanted = true) : FCursor(Cursor) {
        if (!Wanted) return;
        if (Cursor.FTableLocked) {
            Cursor.ReadHeaderChangedMeanwhile();
            return;
        }
        Cursor.InternalSetScopeReadLock();
        FTook = true;
    }
    ~TReadLockScope() {
        if (!FTook) return;
        try {
            FCursor.InternalReleaseScopeLock();
        } catch (...) {
        }
    }
    TReadLockScope(const TReadLockScope&) = delete;
    TReadLockScope& operator=(const TReadLockScope&) = delete;

    // Gives the lock back now (when this scope took it).
    void Release() {
        if (!FTook) return;
        FTook = false;
        FCursor.InternalReleaseScopeLock();
    }

private:
    TOrqDataSet& FCursor;
    bool FTook = false;
};

// A table write lock, taken unless the cursor holds one (on a cursor that holds no lock, inside a
// transaction that holds all a write lock would take, only counted on the cursor:
// TOrqDataSet::InternalSetScopeWriteLock). A read lock the caller held is taken
// again after the write lock is released, so the caller's lock stays held; inside the connection's
// transaction the write lock is not released but turned back into the caller's read lock
// (InternalReturnToReadLock), so a read lock held since before the transaction still outlasts
// it. Under a write lock the
// cursor holds, the table header is read again when another cursor of the connection changed the
// table or dropped its free-chain heads meanwhile (ReadHeaderChangedMeanwhile): the cursors share
// the table's storages and header, not their index trees.
class TOrqDataSet::TWriteLockScope {
public:
    explicit TWriteLockScope(TOrqDataSet& Cursor) : FCursor(Cursor) {
        if (Cursor.FWriteLocked) {
            Cursor.ReadHeaderChangedMeanwhile();
            return;
        }
        FHadReadLock = Cursor.FTableLocked;
        if (FHadReadLock)
            Cursor.InternalSetWriteLock();
        else
            Cursor.InternalSetScopeWriteLock();
        FTook = true;
    }
    ~TWriteLockScope() {
        if (!FTook) return;
        try {
            Restore();
        } catch (...) {
        }
    }
    TWriteLockScope(const TWriteLockScope&) = delete;
    TWriteLockScope& operator=(const TWriteLockScope&) = delete;

    // Gives the write lock back now (when this scope took it): the table header is written.
    void Release() {
        if (!FTook) return;
        FTook = false;
        Restore();
    }

private:
    void Restore() {
        if (FHadReadLock && FCursor.FDataBase && FCursor.FDataBase->InTransaction() && !FCursor.FTableDef->Memory()) {
            FCursor.InternalReturnToReadLock();
            return;
        }
        FCursor.InternalReleaseScopeLock();
        if (FHadReadLock) FCursor.InternalSetReadLock();
    }

    TOrqDataSet& FCursor;
    bool FTook = false;
    bool FHadReadLock = false;
};

// One change made outside a transaction (a record added, updated or deleted, its blobs, keys and
// the table header), committed atomically on its own: an automatic transaction of the disk
// manager (TDiskMgr::StartAutoTransaction) holds every write until Commit, which writes the table
// header (when the cursor holds the write lock, which is not given back before the commit) and
// commits through the journal. So a crash or a failure leaves the whole change or none of it.
// Nothing is started inside a transaction, inside another scope's automatic transaction (the
// outermost scope commits), or for a table in memory. Made before the operation's table-lock
// scope, so the lock that scope gives back stays held until the commit; a read lock the caller
// held, taken again by that scope, is answered by the write lock, which the caller keeps until it
// gives its lock back.
class TOrqDataSet::TAutoCommitScope {
public:
    explicit TAutoCommitScope(TOrqDataSet& Cursor);
    // Without Commit (a failure): a transaction that wrote nothing ends as it is; one that wrote
    // is rolled back and the cursor drops its views of the table (AfterRollback).
    ~TAutoCommitScope();
    TAutoCommitScope(const TAutoCommitScope&) = delete;
    TAutoCommitScope& operator=(const TAutoCommitScope&) = delete;

    // The change is complete: the table header written (also inside the connection's
    // transaction, under a write lock the caller holds), everything committed. A failure has
    // rolled the change back (the file is as before) and is raised.
    void Commit();

private:
    TOrqDataSet& FCursor;
    TDiskMgr* FDisk = nullptr;  // set while this scope's automatic transaction runs
    bool FInTransaction = false;  // the change runs in the connection's transaction
};

}  // namespace ostra
