// orqDataSet: the cursor's structure, opening and closing, the table header and privileges.
#include "engine/components/orqDataSet.h"

#include <cstring>

#include "engine/components/orqDataSetScopes.h"
#include "engine/components/orqFilterMgr.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqCrypt.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqKeyOrderSpread.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Collation.h"
#include "host/StringList.h"
#include "host/db/CustomConnection.h"
#include "host/db/DBConsts.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// The check value of an encrypted table read back: the check value transformed by the weak XOR
// routine, up to its first zero byte.
std::string DecodeCheckValue(const std::string& AltName) {
    std::string decoded(AltName.size(), '\0');
    if (!AltName.empty())
        XORCryptBuf(AltName.data(), decoded.data(), OrqWeakCryptKey, int(AltName.size()), OrqWeakCryptKeyLength, 0);
    return decoded.substr(0, decoded.find('\0'));
}

}  // namespace

TOrqDataSet::TOrqDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FRecordMgr(std::make_unique<TRecordMgr>()),
      FReadAheadBuffer(std::make_unique<TReadAheadBuffer>()),
      FTableDef(std::make_unique<TTableDef>(nullptr)),
      FFilterMgr(std::make_unique<TFilterMgr>()),
      FIndexMgr(std::make_unique<TIndexManager>()),
      FBlobInterface(std::make_unique<TBlobInterface>()),
      FBlobCache(std::make_unique<TBlobMgr>()) {
    FOwnFilterMgr = dynamic_cast<TFilterMgr*>(FFilterMgr.get());
}

TOrqDataSet::~TOrqDataSet() {
    Destroying();
    try {
        DataSetClose();
    } catch (...) {
    }
    if (FDataBase && FClientRegistered) FDataBase->Connection().UnRegisterClient(this);
}

// ---------------------------------------------------------------------------------------------
// Framework slots a bare cursor does not serve

TGetResult TOrqDataSet::GetRecord(TRecordBuffer, TGetMode, bool) {
    OrqDatabaseError(8577, "TOrqDataSet.GetRecord", "", this);
}
void TOrqDataSet::InternalClose() { OrqDatabaseError(8577, "TOrqDataSet.InternalClose", "", this); }
void TOrqDataSet::InternalHandleException() {
    OrqDatabaseError(8577, "TOrqDataSet.InternalHandleException", "", this);
}
void TOrqDataSet::InternalInitFieldDefs() {
    OrqDatabaseError(8577, "TOrqDataSet.InternalInitFieldDefs", "", this);
}
void TOrqDataSet::InternalOpen() { OrqDatabaseError(8577, "TOrqDataSet.InternalOpen", "", this); }
bool TOrqDataSet::IsCursorOpen() const {
    OrqDatabaseError(8577, "TOrqDataSet.IsCursorOpen", "", const_cast<TOrqDataSet*>(this));
}

void TOrqDataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TDataSet::Notification(AComponent, Operation);
    if (Operation != opRemove || !FDataBase || AComponent != FDataBaseComponent) return;
    // The database is going: nothing of it may be touched any more.
    if (FInternalActive) {
        try {
            InternalCloseDataSet();
        } catch (...) {
        }
        FReadAheadBuffer->Close();
        FTableLocked = FWriteLocked = FUnlockedHold = false;
    }
    FDataBase = nullptr;
    FDataBaseComponent = nullptr;
    FClientRegistered = false;
}

// ---------------------------------------------------------------------------------------------
// Checks

void TOrqDataSet::CheckConnected() const {
    if (!FDataBase) OrqDatabaseError(10112, "TOrqDataSet.CheckConnected", "", const_cast<TOrqDataSet*>(this));
}

void TOrqDataSet::CheckInternalActive() const {
    if (!FInternalActive) DatabaseError(SDataSetClosed, this);
}

void TOrqDataSet::CheckInternalInactive() const {
    if (FInternalActive) DatabaseError(SDataSetOpen, this);
}

void TOrqDataSet::CheckPrivilegePresent(int32_t Flags, int32_t Bit) const {
    if (GetSystemTable() || (Flags & Bit) != 0) return;
    OrqDatabaseError(10624, "TOrqDataSet.CheckPrivilegePresent", "", const_cast<TOrqDataSet*>(this));
}

void TOrqDataSet::RefuseUnreadableField(int FieldNo) const {
    OrqDatabaseError(10624, "TOrqDataSet.CheckFieldReadable", Field(FieldNo).FieldName(), const_cast<TOrqDataSet*>(this));
}

void TOrqDataSet::CheckFieldWritable(int FieldNo) const {
    if ((Field(FieldNo).PrivilegeFlags() & C_PRIVUPDATE) == 0)
        OrqDatabaseError(10624, "TOrqDataSet.CheckFieldWritable", Field(FieldNo).FieldName(),
                         const_cast<TOrqDataSet*>(this));
}

bool TOrqDataSet::CheckReadOnlyPrivileges() const {
    return (FTableDef->PrivilegeFlags() & (C_PRIVINSERT | C_PRIVDELETE | C_PRIVUPDATE)) == 0;
}

bool TOrqDataSet::DataSetSetFieldPrivileges() {
    const TInternalFields& layout = *FTableDef->InternalFields();
    // A layout that grants reading and updating every field (a query's result table, a table
    // without column privileges) changes no field: nothing to match.
    bool restricted = false;
    for (int i = 0; !restricted && i < layout.Count(); ++i) {
        const int32_t flags = layout.GetIndex(i)->PrivilegeFlags();
        restricted = (flags & C_PRIVREAD) == 0 || (flags & C_PRIVUPDATE) == 0;
    }
    if (!restricted) return false;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields().Fields(i);
        if (field->FieldNo() <= 0) continue;
        // Fields mostly stand in the layout's order: the item at the same place is tried first
        // (names are unique in a layout).
        const TInternalFieldItem* item = i < layout.Count() ? layout.GetIndex(i) : nullptr;
        if (!item || (item->FieldName() != field->FieldName() && AnsiCompareText(item->FieldName(), field->FieldName()) != 0))
            item = layout.FindField(field->FieldName());
        if (!item) continue;
        if (!GetSystemTable() && (item->PrivilegeFlags() & C_PRIVREAD) == 0) {
            field->SetVisible(false);
            field->SetRequired(false);
        }
        if (!field->ReadOnly() && !GetSystemTable() && (item->PrivilegeFlags() & C_PRIVUPDATE) == 0)
            field->SetReadOnly(true);
    }
    return true;
}

bool TOrqDataSet::GetExists() {
    if (!FDataBase) return false;
    TStringList names;
    FDataBase->GetTableNames(&names, FMemory);
    for (int i = 0; i < names.Count(); ++i)
        if (AnsiCompareText(names.Strings(i), FTableName) == 0) return true;
    return false;
}

bool TOrqDataSet::GetSystemTable() const { return FTableDef->InternalTable(); }

// ---------------------------------------------------------------------------------------------
// Properties

void TOrqDataSet::SetDataBase(IOrqDataBase* Value) {
    CheckInternalInactive();
    if (FDataBase && FClientRegistered) FDataBase->Connection().UnRegisterClient(this);
    FClientRegistered = false;
    FDataBase = Value;
    FDataBaseComponent = Value ? &Value->Connection() : nullptr;
    if (!Value) return;
    if (!FTableDef->InternalTable()) {
        Value->Connection().RegisterClient(this);
        Value->Connection().FreeNotification(this);
        FClientRegistered = true;
    }
    FSortOrder = Value->DefaultSortOrder();
    FStringCompare = FSortOrder == soASCII ? DBASCIICompareStrings : DBANSICompareStrings;
    DataEvent(dePropertyChange, 0);
}

void TOrqDataSet::SetTableName(const std::string& Value) {
    CheckInternalInactive();
    if (Value == FTableName) return;
    FTableName = Value;
    DataEvent(dePropertyChange, 0);
}

void TOrqDataSet::SetReadOnly(bool Value) {
    CheckInternalInactive();
    FReadOnly = Value;
}

void TOrqDataSet::SetMemory(bool Value) {
    CheckInternalInactive();
    FMemory = Value;
}

void TOrqDataSet::SetTableOwner(const std::string& Value) {
    CheckInternalInactive();
    FTableOwner = Value;
}

void TOrqDataSet::SetEncryptionLevel(TEncryptionLevel Value) {
    CheckInternalInactive();
    FEncryptionLevel = Value;
}

bool TOrqDataSet::RecordsEncrypted() const {
    const TBaseIOInterface* records = FRecordMgr ? FRecordMgr->IOInterface() : nullptr;
    return FEncryptionLevel != encNone || (records && (records->AccessFlags() & (OrqAccessXOR | OrqAccessBlowfish)) != 0);
}

void TOrqDataSet::SetSortOrder(TSortOrder Value) {
    CheckInternalInactive();
    FSortOrder = Value;
    FStringCompare = Value == soASCII ? DBASCIICompareStrings : DBANSICompareStrings;
}

void TOrqDataSet::SetBlobBlockSize(int32_t Value) {
    CheckInternalInactive();
    FBlobBlockSize = Value;
}

void TOrqDataSet::SetBlobCompression(bool Value) {
    CheckInternalInactive();
    FBlobCompression = Value;
}

void TOrqDataSet::SetInQuery(bool Value) {
    FFilterMgr->SetQueryActive(Value);
    FInQuery = Value;
}

void TOrqDataSet::SetFilterMgr(std::unique_ptr<IOrqFilterMgr> Value) {
    CheckInternalInactive();
    CheckState(Value != nullptr, "Filter manager is not assigned");
    FFilterMgr = std::move(Value);
    FOwnFilterMgr = dynamic_cast<TFilterMgr*>(FFilterMgr.get());
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TOrqDataSet::DataSetOpen() {
    CheckConnected();
    if (FTableName.empty()) OrqDatabaseError(10024, "TOrqDataSet.DataSetOpen", "", this);
    CheckInternalInactive();
    FTableDef->Clear();
    FTableDef->SetMemory(FMemory);
    FDataBase->OpenTable(FTableName, FTableDef.get());
    // From here on the database counts this cursor as a user of the table: a failure gives that
    // open back, so that the table can be deleted or renamed afterwards.
    try {
        if (FTableDef->Encrypted() && DecodeCheckValue(FTableDef->AltName()) != FTableDef->TableName())
            OrqDatabaseError(8961, "TOrqDataSet.DataSetOpen", SorqCorruptEncryptionKey, this);
        FReadOnly = FReadOnly || (FDataBase->ReadOnly() && !FMemory);
        InternalOpenDataSet();
        try {
            // A record read ahead is copied without its trailer (the cursor's buffer has its own).
            FReadAheadBuffer->Open(FRecordSize, FCurrentIndex->MaximumKeySize(), C_READAHEADVALIDFOR);
        } catch (...) {
            InternalCloseDataSet();
            throw;
        }
    } catch (...) {
        try {
            FDataBase->CloseTable(FTableDef.get());
        } catch (...) {
        }
        FTableDef->InternalClose();
        FTableDef->SetTableHeader(nullptr);
        throw;
    }
    // In memory too: a walk outside a lock takes one lock per batch of records instead of one
    // per record (a query result read front to back), the batch serving while the table's
    // header is unchanged (ReadAheadCurrent).
    FUseReadAheadBuffer = true;
    FReadAheadDirection = rdCenter;
}

// A key is built from the bytes of the record that its fields name: a stored definition whose
// key field lies (wholly or in part) outside the record is damaged, and refused before any key is
// built from it.
static void CheckKeyFieldsInRecord(const TKeyFields& KeyFields, int RecordSize) {
    for (int i = 0; i < KeyFields.Count(); ++i) {
        const TKeyFieldItem& field = *KeyFields.GetIndex(i);
        const int64_t value = int64_t(field.RecBufOffset()) + (field.DataType() == ftBoolean ? 1 : field.FieldSize());
        const bool inside = field.RecBufOffset() >= 0 && field.FieldSize() >= 0 && value <= RecordSize &&
                            field.NullFlagOffset() >= 0 && field.NullFlagOffset() < RecordSize &&
                            (field.SizeMarkerOffset() == 0 ||
                             (field.SizeMarkerOffset() > 0 && field.SizeMarkerOffset() + 2 <= RecordSize));
        if (!inside)
            OrqDatabaseErrorFmt(8581, "TOrqDataSet.InternalOpenDataSet", SorqValueInvalidFmt, {"KeyOffset"}, nullptr);
    }
}

void TOrqDataSet::InternalOpenDataSet() {
    if (FInternalActive) OrqDatabaseError(10031, "TOrqDataSet.InternalOpenDataSet", "", this);
    CheckConnected();
    FHeaderSyncStamp = 0;
    FHeaderSyncProof = 0;
    InternalSetReadLock();
    try {
        TTableDef& def = *FTableDef;
        def.Validate();
        FEncryptionLevel = def.EncryptionLevel();
        FHeaderCounter = 0;
        FPrevHeaderCounter = 1;
        TInternalFields& layout = *def.InternalFields();
        layout.NameSourcesByFields();

        if (def.RecordSize() == 0)
            OrqDatabaseErrorFmt(8581, "TOrqDataSet.InternalOpenDataSet", SorqValueInvalidFmt, {"RecordSize"}, this);
        FRecordMgr->Fields().Assign(&layout);
        FRecordMgr->SetRecordSize(def.RecordSize());
        FRecordMgr->Open(def.RecordInterface());
        FFields.assign(size_t(FRecordMgr->Fields().Count()), nullptr);
        for (int i = 0; i < FRecordMgr->Fields().Count(); ++i) {
            TInternalFieldItem* field = FRecordMgr->Fields().GetIndex(i);
            FFields[size_t(field->FieldIndex())] = field;
        }
        FNullFlagOffsets.clear();
        for (const TInternalFieldItem* field : FFields) FNullFlagOffsets.push_back(field->NullFlagOffset());

        FRecordSize = def.RecordSize();
        FRecBufSize = FRecordSize + C_RECTRAILERSIZE;
        FRecBuf.assign(size_t(FRecBufSize), 0);
        FFilterBuf.assign(size_t(FRecBufSize), 0);
        FScratchBuf.assign(size_t(FRecBufSize), 0);
        FScratchHoldsAddress = 0;
        for (int mode = 0; mode < 2; ++mode) {
            FRangeRecBuf[mode].assign(size_t(FRecBufSize), 0);
            FRangeKeyBuf[mode].assign(C_RANGEKEYBUFSIZE, 0);
            FRangeMarkers[mode].clear();
            FRangeCached[mode] = false;
        }
        FRecordOwnerTag = (uint32_t(def.TableID()) << 4) | C_RECORDUSAGE;
        FRangeOn = FRangeValid = false;
        FRangeLead = {};
        FRangeKeyShape = {};
        InitializeRangeBuffers(rmRangeStart);
        InitializeRangeBuffers(rmRangeEnd);

        FSortOrder = def.SortOrder();
        FStringCompare = FSortOrder == soASCII ? DBASCIICompareStrings : DBANSICompareStrings;
        FIndexMgr->SetDBStringCompareFunction(FStringCompare);
        FIndexMgr->Assign(def.InternalIndexDefs());
        CheckKeyFieldsInRecord(*def.KeyFields(), FRecordSize);
        for (int i = 0; i < def.InternalIndexDefs()->Count(); ++i) {
            // A stored key size outside what an index page can hold is a damaged definition.
            const int size = def.InternalIndexDefs()->GetItems(i)->MaximumKeySize();
            if (size <= C_KEYHEADERSIZE || size > C_MAXKEYSIZE)
                OrqDatabaseErrorFmt(8581, "TOrqDataSet.InternalOpenDataSet", SorqValueInvalidFmt, {"MaximumKeySize"},
                                    this);
        }
        FIndexMgr->AssignKeyFields(*def.KeyFields());
        FIndexMgr->SetIOInterface(def.IndexInterface());
        FIndexMgr->SetTableHeader(def.TableHeader());
        FLocatePlan.reset();
        ++FIndexMgrGeneration;
        FIndexMgr->Open();

        if (FRecordMgr->Fields().UsesBlobs() && (!def.UsesBlobs() || def.DefaultBlobSize() == 0))
            OrqDatabaseErrorFmt(8581, "TOrqDataSet.InternalOpenDataSet", SorqValueInvalidFmt, {"DefaultBlobSize"},
                                this);
        FBlobInterface->SetIOInterface(def.BlobInterface());
        if (def.UsesBlobs()) {
            FBlobInterface->SetBlobBlockSize(uint32_t(def.DefaultBlobSize()));
            FBlobInterface->SetCompressionMode(def.BlobCompression() ? dcZLib : dcNone);
            FBlobInterface->Open();
        }
        FBlobBlockSize = def.DefaultBlobSize();
        FBlobCompression = def.BlobCompression();

        CheckState(FIndexMgr->Count() > 0, "No indexes exist");
        ChooseCurrentIndex();
        FVersion = def.Version();
        FTreeCursorsStale = true;
        FInternalActive = true;
        InternalReleaseLock();
    } catch (...) {
        if (FTableLocked) {
            try {
                InternalReleaseLock();
            } catch (...) {
            }
        }
        FInternalActive = false;
        try {
            InternalCloseDataSet();
        } catch (...) {
        }
        throw;
    }
}

void TOrqDataSet::ChooseCurrentIndex() {
    TIndexItem* chosen = nullptr;
    if (FIndexMgr->Count() == 1 && FIndexMgr->GetItems(0)->IndexName() == C_LOGICALRECNOINDEXNAME)
        chosen = FIndexMgr->GetItems(0);
    if (!chosen) chosen = FIndexMgr->FindIndex(FIndexName);
    if (!chosen) {
        for (int i = 0; i < FIndexMgr->Count() && !chosen; ++i)
            if (!FIndexMgr->GetItems(i)->Hidden()) chosen = FIndexMgr->GetItems(i);
    }
    if (chosen) FIndexName = chosen->IndexName();
    FIndexMgr->SetCurrentIndexName(FIndexName);
    FCurrentIndex = FIndexMgr->FindIndex(FIndexName);
}

void TOrqDataSet::DataSetClose() {
    if (!FInternalActive) return;
    // Everything is let go even when a step fails; the first failure is raised afterwards.
    std::exception_ptr failure;
    auto step = [&failure](const auto& Action) {
        try {
            Action();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    if (FTableLocked) step([this] { InternalReleaseLock(); });
    if (FRecordLockAddress != 0) step([this] { InternalReleaseRecordLock(FRecordLockAddress); });
    FRecordLockAddress = 0;
    step([this] { InternalCloseDataSet(); });
    DropSpread(false);
    FReadAheadBuffer->Close();
    FUseReadAheadBuffer = false;
    if (FDataBase) step([this] { FDataBase->CloseTable(FTableDef.get()); });
    // The table's storages may be gone with its last open: the definition forgets them.
    FTableDef->InternalClose();
    FTableDef->SetTableHeader(nullptr);
    FBufferState = 0;
    if (failure) std::rethrow_exception(failure);
}

void TOrqDataSet::InternalCloseDataSet() {
    std::exception_ptr failure;
    try {
        FLocatePlan.reset();
        ++FIndexMgrGeneration;
        FIndexMgr->Close();
    } catch (...) {
        failure = std::current_exception();
    }
    FIndexMgr->SetIOInterface(nullptr);
    FIndexMgr->SetTableHeader(nullptr);
    FBlobInterface->Close();
    FRecordMgr->Close();
    FRecordMgr->SetRecordSize(0);
    FreeOpenState();
    try {
        InternalClearFilter();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

void TOrqDataSet::FreeOpenState() {
    FRecBuf.clear();
    FRecBuf.shrink_to_fit();
    FFilterBuf.clear();
    FFilterBuf.shrink_to_fit();
    FScratchBuf.clear();
    FScratchBuf.shrink_to_fit();
    FScratchHoldsAddress = 0;
    for (int mode = 0; mode < 2; ++mode) {
        FRangeRecBuf[mode].clear();
        FRangeKeyBuf[mode].clear();
        FRangeMarkers[mode].clear();
        FRangeCached[mode] = false;
    }
    FRangeLead = {};
    FRangeKeyShape = {};
    FRecBufSize = 0;
    FRecordSize = 0;
    FRecordOwnerTag = 0;
    FFields.clear();
    FNullFlagOffsets.clear();
    FRangeOn = FRangeValid = false;
    FInternalActive = false;
    FBufferState = 0;
    FTableOwner.clear();
    FReadAheadCount = 0;
    FReadAheadMode = raReadAheadInactive;
    FCurrentIndex = nullptr;
    FBlobCacheIndex.clear();
    FBlobCache->Clear();
}

// ---------------------------------------------------------------------------------------------
// The table header

void TOrqDataSet::ReadTableHeader() {
    TTableHeader* header = FTableDef->TableHeader();
    CheckState(header != nullptr, "Table header is not assigned");
    header->ReadHeader();
    // Nothing in the header changed since this cursor last took everything from it, with the same
    // index trees: an in-memory header still under that stamp (a query result read row by row),
    // or a disk header still under that lock proof, neither written nor read again since (a
    // statement run again in a transaction, whose table lock is held throughout; a row written
    // after row, whose header write at each release leaves its trees and the header in step).
    // A cursor that write-locks keeps no proof while it holds the lock: its trees may change
    // before the header is written.
    if (FIndexMgrGeneration == FHeaderSyncGeneration && !FHeaderStale &&
        ((header->Stamp() != 0 && header->Stamp() == FHeaderSyncStamp) ||
         (FHeaderSyncProof != 0 && header->Proof() == FHeaderSyncProof && !header->Dirty() && !header->Forgotten()))) {
        FPrevHeaderCounter = FHeaderCounter;
        TakeFirstEmpties(*header);
        if (FWriteLocked) FHeaderSyncProof = 0;
        return;
    }
    FHeaderSyncStamp = 0;
    FHeaderSyncProof = 0;
    const uint32_t counter = header->GetModifiedFlag();
    if (counter != FHeaderCounter || FHeaderStale) FRangeCached[0] = FRangeCached[1] = false;
    FPrevHeaderCounter = FHeaderStale ? counter + 1 : FHeaderCounter;
    FHeaderCounter = counter;
    // In memory storage the index storage counts its changes: while it stays where it was when
    // this cursor's index pages last matched it, the table changed only in its records (a query
    // result refilled in place by its fill cursor), so the trees' pages, roots and the record
    // count stay. A stale header (DumpInternalCaches) or another index manager keeps nothing.
    const TBaseIOInterface* indexStorage = FTableDef->IndexInterface();
    const uint64_t indexChanges = indexStorage ? indexStorage->ContentChanges() : 0;
    const bool indexSeen = IndexPagesCurrent();
    FHeaderStale = false;
    const bool changed = HasTableHeaderChanged();
    const bool treesKept = changed && indexSeen;
    // Kept trees have the roots and depths the header holds: no index page changed since.
    if (FIndexMgr->Count() > 0 && !treesKept) FIndexMgr->ReadIndexHeaders(changed);
    // The pages held match the storage now when they were dropped or kept by the rule above; a
    // read that found no change keeps them as they are, known only while the storage stayed.
    FIndexPagesSeen = changed || indexSeen ? indexChanges : 0;
    TakeFirstEmpties(*header);
    if (changed) {
        InvalidateReadAhead(!treesKept);
        ClearBlobCache();
        FTreeCursorsStale = true;
        if (FInternalActive && FFilterMgr->Active()) FFilterMgr->ResetFilter();
    }
    FHeaderSyncStamp = header->Stamp();
    FHeaderSyncProof = FWriteLocked || header->Dirty() ? 0 : header->Proof();
    FHeaderSyncGeneration = FIndexMgrGeneration;
}

bool TOrqDataSet::IndexPagesCurrent() const {
    const TBaseIOInterface* indexStorage = FTableDef ? FTableDef->IndexInterface() : nullptr;
    return indexStorage && FIndexPagesSeen != 0 && indexStorage->ContentChanges() == FIndexPagesSeen &&
           !FHeaderStale && FIndexMgrGeneration == FHeaderSyncGeneration;
}

void TOrqDataSet::TakeFirstEmpties(const TTableHeader& Header) {
    // Memory storages keep no free chains: their first-free addresses are neither read nor written.
    if (FTableDef->Memory()) return;
    if (TBaseIOInterface* records = FTableDef->RecordInterface()) {
        records->SetFirstEmpty(Header.GetRecordFirstEmpty());
        records->SetFirstEmptyValid(true);
    }
    if (FTableDef->UsesBlobs()) {
        if (TBaseIOInterface* blobs = FTableDef->BlobInterface()) {
            blobs->SetFirstEmpty(Header.GetBlobFirstEmpty());
            blobs->SetFirstEmptyValid(true);
        }
    }
}

void TOrqDataSet::WriteTableHeader() {
    if (!FInternalActive || FReadOnly) return;
    TTableHeader* header = FTableDef->TableHeader();
    CheckState(header != nullptr, "Table header is not assigned");
    // Another cursor of the connection wrote the header since this one last took it in (a
    // statement beside a table component that holds the table's lock across transactions): its
    // trees may have split or grown a level and moved their pages. This cursor changed nothing
    // since (each of its changes first takes in the header and writes it at the end), so its own
    // roots, depths and counter are older than the header's: it takes the header in before it
    // writes, or its stale depth would go into the header and its kept pages would count as
    // current.
    if (!FTableDef->Memory() && (FHeaderStale || header->GetModifiedFlag() != FHeaderCounter)) ReadTableHeader();
    if (!FTableDef->Memory()) {
        if (TBaseIOInterface* records = FTableDef->RecordInterface()) header->SetRecordFirstEmpty(records->FirstEmpty());
        if (FTableDef->UsesBlobs())
            if (TBaseIOInterface* blobs = FTableDef->BlobInterface()) header->SetBlobFirstEmpty(blobs->FirstEmpty());
    }
    // The header's index slots hold this cursor's roots and depths since its last write while no
    // index page changed since (in memory storage: a root or depth changes only with its pages).
    const TBaseIOInterface* indexStorage = FTableDef->IndexInterface();
    const uint64_t indexChanges = indexStorage ? indexStorage->ContentChanges() : 0;
    if (indexChanges == 0 || indexChanges != FIndexRootsStored || FIndexMgrGeneration != FIndexRootsGeneration)
        FIndexMgr->WriteIndexHeaders();
    if (!header->Dirty()) {
        FIndexRootsStored = indexChanges;
        FIndexRootsGeneration = FIndexMgrGeneration;
        return;
    }
    // Written under a stamp this cursor took everything from, an in-memory header holds this
    // cursor's view of the table once written (its trees, counter and first-free addresses): the
    // stamp of the write is then its own, and its next lock reads nothing new unless another
    // cursor writes the header meanwhile. A failed write keeps no stamp.
    const bool inSync = header->Stamp() != 0 && header->Stamp() == FHeaderSyncStamp && !FHeaderStale &&
                        FIndexMgrGeneration == FHeaderSyncGeneration;
    // On disk, a write under this cursor's write lock from the trees it took from the header
    // (both since its last full read) leaves header and trees in step under the write's proof:
    // the next lock of the same transaction finds them so unless another cursor wrote meanwhile.
    const bool treesInStep = FWriteLocked && !FTableDef->Memory() && !FHeaderStale &&
                             FIndexMgrGeneration == FHeaderSyncGeneration;
    FHeaderSyncStamp = 0;
    FHeaderSyncProof = 0;
    header->WriteHeader(true);
    FIndexRootsStored = indexChanges;
    FIndexRootsGeneration = FIndexMgrGeneration;
    if (inSync) FHeaderSyncStamp = header->Stamp();
    if (treesInStep) FHeaderSyncProof = header->Proof();
    // This cursor's own write is no news to it; another counter at the next lock is (another
    // writer, or a commit that failed and took this write back).
    FHeaderCounter = header->GetModifiedFlag();
    InvalidateReadAhead(false);
    ClearBlobCache();
}

void TOrqDataSet::DumpInternalStatus(TStrings& Lines) { FIndexMgr->DumpInternalStatus(Lines); }

void TOrqDataSet::DumpInternalCaches() {
    FIndexMgr->InvalidateInternalBuffers();
    InvalidateReadAhead(true);
    ClearBlobCache();
    FRangeCached[0] = FRangeCached[1] = false;
    FTreeCursorsStale = true;
    FHeaderStale = true;
}

void TOrqDataSet::DebugListPagesOwned(std::vector<uint32_t>& List) {
    List.clear();
    TBaseIOInterface* records = FTableDef->RecordInterface();
    if (!records || records->IOMode() == iomMemory || !records->DiskMgr()) return;
    records->DiskMgr()->DebugListOwnedPages(uint16_t(FTableDef->TableID()), List);
}

// ---------------------------------------------------------------------------------------------
// Helpers shared by the cursor's units

TIndexItem& TOrqDataSet::RequireIndex(const std::string& Name, const char* Caller) const {
    TIndexItem* index = FIndexMgr->FindIndex(Name);
    if (!index) OrqDatabaseErrorFmt(9997, Caller, SorqIndexFmt, {Name}, const_cast<TOrqDataSet*>(this));
    return *index;
}

TIndexItem& TOrqDataSet::CurrentIndex(const char* Caller) const {
    if (!FCurrentIndex) OrqDatabaseErrorFmt(9997, Caller, SorqIndexFmt, {FIndexName}, const_cast<TOrqDataSet*>(this));
    return *FCurrentIndex;
}

void TOrqDataSet::ReadRecordAt(uint32_t Address, uint8_t* Buf, bool KeepCopy) {
    TBaseIOInterface* records = FRecordMgr->IOInterface();
    if (records && records->IOMode() == iomMemory && !records->CheckBlockAddressValid(Address)) {
        // A deleted in-memory record has no block any more: it reads as a deleted record.
        std::memset(Buf, 0, size_t(FRecordSize));
        if (KeepCopy) FRecordMgr->KeepCopy(Buf);
        return;
    }
    FRecordMgr->ReadRecord(Address, Buf, KeepCopy);
}

TKeyMarkerList TOrqDataSet::MarkerList(const TIndexItem& Index, const uint8_t* Buf) const {
    return BuildKeyMarkerList(*Index.KeyFields(), Buf, uint8_t(TrailerMarker(Buf)));
}

void TOrqDataSet::BuildSearchKey(TIndexItem& Index, const uint8_t* Buf) {
    if (TrailerMarker(Buf) < 1) {
        Index.CreateKeyBuffer(Buf, nullptr);
        return;
    }
    const TKeyMarkerList markers = MarkerList(Index, Buf);
    Index.CreateKeyBuffer(Buf, &markers);
}

bool TOrqDataSet::SearchIndex(TIndexItem& Index, TIndexSearchType SearchType, const TSearchModifier* Modifier) {
    if (SearchType == stLEG)
        return Index.PartialIndexSearch(stGE, Modifier) == 0 || Index.PartialIndexSearch(stLE, Modifier) == 0;
    return Index.PartialIndexSearch(SearchType, Modifier) == 0;
}

void TOrqDataSet::InvalidateReadAhead(bool Count) {
    FReadAheadBuffer->Invalidate();
    FReadAheadRangeEnd = FReadAheadRangeStart = 0;
    if (Count) FReadAheadBuffer->SetRecordCountValid(false);
}

TInternalFieldItem& TOrqDataSet::ClosedOrBadField(int FieldNo) const {
    if (FInternalActive) {
        CheckState(FieldNo >= 0 && size_t(FieldNo) < FFields.size(), "Invalid field index in GetField");
        return *FFields[size_t(FieldNo)];
    }
    // A closed cursor's definition has no field-index map: look the field up by its index.
    const TInternalFields& layout = *FTableDef->InternalFields();
    for (int i = 0; i < layout.Count(); ++i)
        if (layout.GetIndex(i)->FieldIndex() == FieldNo) return *layout.GetIndex(i);
    throw EAssertionFailed("Invalid field index in GetField");
}

}  // namespace ostra
