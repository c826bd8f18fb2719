// orqDataBase: the connection's properties, its definition record, connecting and disconnecting,
// creating a database file, and the services on the file as a whole.
#include "engine/components/orqDataBase.h"

#include "engine/components/orqDataBaseScopes.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"

#include <exception>
#include <tuple>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqGlobalHdr.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqLogger.h"
#include "engine/storage/orqPrivileges.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/DateTime.h"
#include "host/PropertyRegistry.h"
#include "host/Streams.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "platform/File.h"

namespace ostra {

namespace {

// The longest master key; the shortest non-empty one.
constexpr int CMinMasterKeyLength = 4;
constexpr int CMaxMasterKeyLength = 100;
// The login modes of a connection.
constexpr int CLoginNone = 0, CLoginMasterKey = 1, CLoginUser = 2, CLoginAll = 3;

// Registers the published properties with their getters and setters during static initialization;
// the value exists only to run that registration, and Connected is published with a default of
// false.
[[maybe_unused]] const bool kDataBasePublished =
    Publish<TOrqDataBase, TCustomConnection>()
        .Boolean("Exclusive", &TOrqDataBase::Exclusive, &TOrqDataBase::SetExclusive)
        .Boolean("ReadOnly", &TOrqDataBase::ReadOnly, &TOrqDataBase::SetReadOnly)
        .String("Directory", &TOrqDataBase::Directory, &TOrqDataBase::SetDirectory)
        .NoDefault()
        .String("DataBaseName", &TOrqDataBase::DataBaseName, &TOrqDataBase::SetDataBaseName)
        .NoDefault()
        .Enum("DefaultSortOrder", &TOrqDataBase::DefaultSortOrder, &TOrqDataBase::SetDefaultSortOrder,
              {"soANSI", "soASCII"})
        .String("Version", &TOrqDataBase::Version, &TOrqDataBase::SetVersion)
        .NoDefault()
        .Integer("LockRetryMaximum", &TOrqDataBase::LockRetryMaximum, &TOrqDataBase::SetLockRetryMaximum)
        .Integer("LockRetryInterval", &TOrqDataBase::LockRetryInterval, &TOrqDataBase::SetLockRetryInterval)
        .Boolean("Connected", [](const TOrqDataBase& D) { return D.Connected(); }, &TOrqDataBase::SetConnected)
        .Default(false);

// The (major, minor, release) numbers of this engine.
std::tuple<int, int, int> EngineVersion() {
    int major = 0, minor = 0, release = 0;
    // Parsed again from CEngineVersion on each call; the three numbers start at zero.
    ParseVersionText(CEngineVersion, major, minor, release);
    return {major, minor, release};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

TOrqDataBase::TOrqDataBase(TComponent* AOwner)
    : TCustomConnection(AOwner),
      FPrivileges(std::make_unique<TPrivileges>()),
      FSecurityManager(std::make_unique<TSecurityManager>()),
      FMemoryTableMgr(std::make_unique<TMemoryTableDefMgr>()) {
    // The definition record starts with this engine's defaults; the disk objects are made only
    // when a connection or a creation needs them.
    InitDBDef();
}

TOrqDataBase::~TOrqDataBase() {
    try {
        // A destructor may not let the failure escape, so it is logged instead.
        SetConnected(false);
    } catch (...) {
        LogCurrentFailure("TOrqDataBase.Destroy");
    }
    // The table managers go before the header interfaces they point to, and those before the disk
    // manager they all point to.
    FMemoryTableMgr.reset();
    FSystemTableMgr.reset();
    FUserTableMgr.reset();
    FSystemHdrDiskInterface.reset();
    FTableHdrDiskInterface.reset();
    FDiskMgr.reset();
    FSecurityManager.reset();
    FPrivileges.reset();
}

// Meant to be called inside a catch block, since it reports the exception in flight; without a
// logger nothing happens.
void LogCurrentFailure(const char* Caller) noexcept {
    if (TDBLogger* log = GDBLogger()) log->LogItem(Caller, CurrentExceptionMessage());
}

// ---------------------------------------------------------------------------------------------
// Properties

void TOrqDataBase::SetExclusive(bool Value) {
    // Like the other setters that call this, it raises error 10120 while connected; the value
    // takes effect on the next connection.
    CheckNotConnected();
    FExclusive = Value;
}

void TOrqDataBase::SetReadOnly(bool Value) {
    CheckNotConnected();
    FReadOnly = Value;
}

void TOrqDataBase::SetDirectory(const std::string& Value) {
    CheckNotConnected();
    // The directory is stored with a trailing separator, so the file name can be appended to it
    // directly.
    FDirectory = OrqIncludeTrailingBackslash(Value);
}

void TOrqDataBase::SetDataBaseName(const std::string& Value) {
    CheckNotConnected();
    // A path before the last '/' becomes the directory: "data/shop" sets the name "shop" and the
    // directory "data/".
    const std::size_t slash = Value.find_last_of('/');
    std::string name = slash == std::string::npos ? Value : Value.substr(slash + 1);
    // Any spelling of the in-memory name is stored in its canonical spelling, which InMemory
    // compares against.
    if (SameText(name, C_MEMORYDATABASENAME)) name = C_MEMORYDATABASENAME;
    FDataBaseName = name;
    if (slash != std::string::npos) SetDirectory(Value.substr(0, slash + 1));
}

void TOrqDataBase::SetDefaultSortOrder(TSortOrder Value) {
    CheckNotConnected();
    FDefaultSortOrder = Value;
}

void TOrqDataBase::SetLockRetryMaximum(int32_t Value) {
    // These two may change while connected; an open disk manager takes the value at once, and
    // otherwise it is handed over when the file is opened.
    FLockRetryMaximum = Value;
    if (FDiskMgr) FDiskMgr->SetLockRetryCount(Value);
}

void TOrqDataBase::SetLockRetryInterval(int32_t Value) {
    FLockRetryInterval = Value;
    if (FDiskMgr) FDiskMgr->SetLockRetryInterval(Value);
}

void TOrqDataBase::SetMasterKey(const std::string& Value) {
    CheckNotConnected();
    const int length = int(Value.size());
    // The code stays 9602 for both limits (callers test it); the text says which one was broken.
    if (length != 0 && (length < CMinMasterKeyLength || length > CMaxMasterKeyLength))
        OrqDatabaseErrorFmt(9602, "TOrqDataBase.SetMasterKey",
                            std::string(SorqStringInvalidFmt) +
                                (length < CMinMasterKeyLength ? ": the key is too short" : ": the key is too long"),
                            {Value, CMinMasterKeyLength, CMaxMasterKeyLength}, this);
    FMasterKey = Value;
}

void TOrqDataBase::SetUseEncryption(bool Value) {
    CheckNotConnected();
    // Security implies encryption, so encryption cannot be turned off while security is on; set
    // EnforceSecurity to false first.
    if (!Value && FEnforceSecurity)
        OrqDatabaseError(10766, "TOrqDataBase.SetUseEncryption",
                         "This operation can not be performed on this database/table", this);
    FUseEncryption = Value;
}

void TOrqDataBase::SetEnforceSecurity(bool Value) {
    CheckNotConnected();
    FEnforceSecurity = Value;
    // Turning security off leaves encryption as it was.
    if (Value) FUseEncryption = true;
}

void TOrqDataBase::SetDBOwner(const std::string& Value) {
    CheckNotConnected();
    // Longer owner names are cut to CDBDefNameRoom - 1 characters.
    FDBDef.Owner = Value.substr(0, CDBDefNameRoom - 1);
}

// Empty while disconnected, although FDBDef then holds this engine's version from InitDBDef.
std::string TOrqDataBase::DataFileVersion() const { return FConnected ? FDBDef.Version : std::string(); }

std::unique_ptr<TStringList> TOrqDataBase::GetLog(int MaxLines) const {
    TDBLogger* log = GDBLogger();
    // Without a logger there is no snapshot and nullptr is returned; the caller owns the list.
    return log ? log->LogSnapshot(MaxLines) : nullptr;
}

void TOrqDataBase::ClearLog() {
    if (TDBLogger* log = GDBLogger()) log->Clear();
}

// ---------------------------------------------------------------------------------------------
// Checks

void TOrqDataBase::CheckConnected(bool AllowMemory) const {
    // The error helpers take a non-const component, hence the casts in these checks.
    auto* self = const_cast<TOrqDataBase*>(this);
    if (!FConnected) OrqDatabaseError(10113, "TOrqDataBase.CheckConnected", "", self);
    // AllowMemory lets the in-memory database pass; otherwise it fails with 10880, since it has no
    // file to serve.
    if (InMemory() && !AllowMemory) OrqDatabaseError(10880, "TOrqDataBase.CheckConnected", "", self);
}

void TOrqDataBase::CheckNotConnected() const {
    if (FConnected)
        OrqDatabaseError(10120, "TOrqDataBase.CheckNotConnected", "", const_cast<TOrqDataBase*>(this));
}

void TOrqDataBase::CheckExclusive() const {
    if (!FExclusive) OrqDatabaseError(10121, "TOrqDataBase.CheckExclusive", "", const_cast<TOrqDataBase*>(this));
}

void TOrqDataBase::QueryOpenStatus(bool MustBeConnected, bool MustBeExclusive) const {
    if (MustBeConnected)
        CheckConnected(false);
    else
        CheckNotConnected();
    if (MustBeExclusive) CheckExclusive();
}

void TOrqDataBase::SetTempPrivilegeStatus(int32_t Value) {
    // Turning all privileges on for the session is refused while disconnected and on a database
    // with user security; any other value is taken as it is.
    if (Value == C_ALLPRIVILEGES && (!FConnected || FDBDef.SecurityLevel >= CSecurityUsers))
        OrqDatabaseError(10624, "TOrqDataBase.SetTempPrivilegeStatus",
                         "the privilege checks of a secured database cannot be switched off", this);
    FTempPrivilegeStatus = Value;
}

bool TOrqDataBase::NeedSecurity() const {
    // The temporary all-privileges status switches the security checks off.
    return FDBDef.SecurityLevel >= CSecurityUsers && FTempPrivilegeStatus != C_ALLPRIVILEGES;
}

// ---------------------------------------------------------------------------------------------
// The definition record

void TOrqDataBase::InitDBDef() {
    FDBDef = TDBDefRecord();
    FDBDef.Name = FDataBaseName;
    FDBDef.OSDescription = GetOSDetails();
    FDBDef.DateCreated = Now();
    FDBDef.Owner = GetCurrentUser();
    FDBDef.Version = CEngineVersion;
    // The version text is also split into the major, minor and release numbers that the version
    // checks compare.
    ParseVersionText(FDBDef.Version, FMajorVersion, FMinorVersion, FReleaseVersion);
}

bool TOrqDataBase::ValidateDBDef(const uint8_t* Bytes) const {
    TDBDefRecord stored;
    stored.Decode(Bytes);
    // The record is valid when the check value computed over the bytes read equals the check value
    // stored in them.
    return DBDefCheckValue(Bytes) == stored.CheckValue;
}

void TOrqDataBase::ReadDBDef() {
    uint8_t bytes[CDBDefRecordSize];
    // The definition record sits at offset 0 of the file.
    FDiskMgr->ReadCustomSize(0, CDBDefRecordSize, 0, 0, bytes);
    if (!ValidateDBDef(bytes)) OrqDatabaseError(8961, "TOrqDataBase.DoConnect", "", this);
    FDBDef.Decode(bytes);
    // Sort order 1 on disk is ASCII and anything else is ANSI; the security level sets both flags,
    // as the reverse of the mapping CreateDatabase writes.
    FDefaultSortOrder = FDBDef.SortOrder == 1 ? soASCII : soANSI;
    FEnforceSecurity = FDBDef.SecurityLevel >= CSecurityUsers;
    FUseEncryption = FDBDef.SecurityLevel >= CSecurityEncryption;
    ParseVersionText(FDBDef.Version, FMajorVersion, FMinorVersion, FReleaseVersion);
}

void TOrqDataBase::WriteDBDef() {
    uint8_t bytes[CDBDefRecordSize];
    // The check value is computed as the record is encoded, so ValidateDBDef will accept it when
    // read back.
    FDBDef.EncodeChecked(bytes);
    FDiskMgr->WriteCustomSize(0, CDBDefRecordSize, 0, 0, bytes);
    ParseVersionText(FDBDef.Version, FMajorVersion, FMinorVersion, FReleaseVersion);
}

void TOrqDataBase::ResetDBHeader() {
    CheckConnected(false);
    CheckExclusive();
    // The header is rewritten under the exclusive header lock, on an exclusive connection only.
    THeaderLock lock(*FDiskMgr, true);
    WriteDBDef();
    lock.Release();
}

// ---------------------------------------------------------------------------------------------
// The disk objects

void TOrqDataBase::InternalCreateDiskInterfaces() {
    static constexpr const char* Caller = "TOrqDataBase.InternalCreateDiskInterfaces";
    // Each disk object may be made only once; one that exists already raises 8580 with its name.
    if (FDiskMgr) OrqDatabaseError(8580, Caller, "TDiskMgr", this);
    if (FSystemHdrDiskInterface) OrqDatabaseError(8580, Caller, "FSystemHdrDiskInterface", this);
    if (FTableHdrDiskInterface) OrqDatabaseError(8580, Caller, "FTableHdrDiskInterface", this);
    if (FSystemTableMgr) OrqDatabaseError(8580, Caller, "FSystemTableMgr", this);
    if (FUserTableMgr) OrqDatabaseError(8580, Caller, "FUserTableMgr", this);
    FDiskMgr = std::make_unique<TDiskMgr>();
    FDiskMgr->SetPageSize(CPageSize);
    // Both header stores read fixed-size blocks through the shared disk manager; they differ only
    // in where their first-empty marker is kept.
    auto headers = [this](int32_t FirstEmptyOffset) {
        auto storage = std::make_unique<TDiskIOInterface>();
        storage->SetBlockSize(CTableHeaderBlockSize);
        storage->SetGlobalFirstEmptyOffset(FirstEmptyOffset);
        storage->SetDiskMgr(FDiskMgr.get());
        storage->SetTableID(0);
        storage->SetAccessFlags(0);
        storage->SetUsage(1);
        storage->SetIOMode(iomDiskFixedSize);
        return storage;
    };
    FSystemHdrDiskInterface = headers(CHdrSystemHeadersFirstEmpty);
    FTableHdrDiskInterface = headers(CHdrTableHeadersFirstEmpty);
    FSystemTableMgr = std::make_unique<TDiskTableDefMgr>();
    FSystemTableMgr->SetHdrDiskInterface(FSystemHdrDiskInterface.get());
    // The system table definitions start at page 1 and the user table definitions at page 3.
    FSystemTableMgr->SetBaseDefMgrAddress(1 * CPageSize);
    FSystemTableMgr->SetSystemTableMgr(true);
    FUserTableMgr = std::make_unique<TDiskTableDefMgr>();
    FUserTableMgr->SetHdrDiskInterface(FTableHdrDiskInterface.get());
    FUserTableMgr->SetBaseDefMgrAddress(3 * CPageSize);
    FUserTableMgr->SetSystemTableMgr(false);
}

void TOrqDataBase::InternalOpenDiskConnections() {
    const std::string path = FileName();
    // Connecting never creates a file; a missing file raises 9988 with its path.
    if (!platform::FileExists(path)) OrqDatabaseError(9988, "TOrqDataBase.InternalOpenDiskConnections", path, this);
    FDiskMgr->SetPageSize(CPageSize);
    FDiskMgr->SetFileName(path);
    FDiskMgr->SetOpenFlags((FReadOnly ? fmOpenRead : fmOpenReadWrite) | (FExclusive ? fmShareExclusive : fmShareDenyNone));
    FDiskMgr->SetLockRetryCount(FLockRetryMaximum);
    FDiskMgr->SetLockRetryInterval(FLockRetryInterval);
    FDiskMgr->File().SetCachePages(FFileCachePages);
    // The disk manager opens first, then each header store before the table manager that reads
    // through it.
    FDiskMgr->Open();
    // The first-empty marker is flagged not valid before each header store is opened.
    FSystemHdrDiskInterface->SetFirstEmptyValid(false);
    FSystemHdrDiskInterface->Open();
    FSystemTableMgr->Open();
    FTableHdrDiskInterface->SetFirstEmptyValid(false);
    FTableHdrDiskInterface->Open();
    FUserTableMgr->Open();
}

void TOrqDataBase::InternalCloseDiskConnections() {
    // Every object that exists gets its close step even when an earlier one fails; the first
    // failure is raised after all of them.
    TStepFailures steps("TOrqDataBase.InternalCloseDiskConnections");
    if (FSystemTableMgr) steps.Run([this] { FSystemTableMgr->Close(); });
    if (FSystemHdrDiskInterface) steps.Run([this] { FSystemHdrDiskInterface->Close(); });
    if (FUserTableMgr) steps.Run([this] { FUserTableMgr->Close(); });
    if (FTableHdrDiskInterface) steps.Run([this] { FTableHdrDiskInterface->Close(); });
    if (FDiskMgr) steps.Run([this] { FDiskMgr->Close(); });
    steps.RaiseFirst();
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TOrqDataBase::DoConnect() {
    static constexpr const char* Caller = "TOrqDataBase.DoConnect";
    if (FConnected) return;
    // An empty name raises 10118 with the file name.
    if (FDataBaseName.empty()) OrqDatabaseError(10118, Caller, FileName(), this);
    // The memory table manager is opened for disk databases as well; the in-memory database needs
    // nothing else and has no security.
    FMemoryTableMgr->Open();
    if (InMemory()) {
        InitDBDef();
        FEnforceSecurity = false;
        FDatabasePrivileges = C_ALLPRIVILEGES;
        FConnected = true;
        return;
    }
    try {
        if (!FDiskMgr) InternalCreateDiskInterfaces();
        InternalOpenDiskConnections();
    } catch (...) {
        // Nothing is connected yet: whatever was opened is closed again.
        try {
            InternalCloseDiskConnections();
        } catch (...) {
        }
        try {
            FMemoryTableMgr->Close();
        } catch (...) {
        }
        throw;
    }
    // Set before ConnectDisk so that, on failure, DoDisconnect does not return early and undoes
    // every part that opened.
    FConnected = true;
    try {
        ConnectDisk();
    } catch (...) {
        try {
            DoDisconnect();
        } catch (...) {
            LogCurrentFailure(Caller);
        }
        throw;
    }
}

void TOrqDataBase::ConnectDisk() {
    static constexpr const char* Caller = "TOrqDataBase.DoConnect";
    std::string key = FMasterKey, user, password;
    // The definition record must be read first: the version and security level checked below come
    // from it.
    ReadDBDef();
    // A file of a later engine may hold what this one cannot read: refused whatever part of the
    // version is higher; earlier versions are read as they are.
    if (std::make_tuple(FMajorVersion, FMinorVersion, FReleaseVersion) > EngineVersion())
        OrqDatabaseErrorFmt(12041, Caller, SorqDBFileVersionFmt, {FDBDef.Version}, this);

    int mode = CLoginNone;
    // Security always asks for a user, and for the master key as well when none is set; an
    // encrypted file without a key asks for the key only.
    if (NeedSecurity())
        mode = FMasterKey.empty() ? CLoginAll : CLoginUser;
    else if (FUseEncryption && FMasterKey.empty())
        mode = CLoginMasterKey;
    if (mode != CLoginNone) {
        // An assigned BeforeLogin event supplies the values instead of the dialog; cancelling the
        // dialog raises 10015.
        if (BeforeLogin)
            BeforeLogin(this, user, password, key);
        else if (!ExecuteLoginDialog(mode, user, password, key))
            OrqDatabaseError(10015, Caller, "", this);
        // A user-only login keeps the master key already set.
        if (mode != CLoginUser) FMasterKey = key;
    }
    FDiskMgr->SetCryptKey(FMasterKey);
    if (FUseEncryption || NeedSecurity()) {
        try {
            FDiskMgr->ReadSecurityHeader(FSecurityHeader);
        } catch (...) {
            // A key that cannot read the security header is forgotten, so the next attempt asks
            // for it again.
            FMasterKey.clear();
            throw;
        }
    }
    InternalOpenSystemTables();
    if (NeedSecurity()) {
        // The logon runs after the system tables are open; the name and password it used are kept
        // for CurrentLogon.
        InternalLogon(user, password, key);
        FLogonUserName = user;
        FLogonPassword = password;
    }
    InternalSetDatabasePrivileges();
}

TOrqDataBase::TLogon TOrqDataBase::CurrentLogon() const {
    TLogon logon;
    // Empty while disconnected.
    if (!FConnected) return logon;
    logon.FMasterKey = FMasterKey;
    logon.FUserName = FLogonUserName;
    logon.FPassword = FLogonPassword;
    return logon;
}

void TOrqDataBase::Reconnect(bool Exclusive, const TLogon& Logon) {
    SetConnected(false);
    SetExclusive(Exclusive);
    // SetMasterKey applies its length rules here, so a stored key outside 4 to 100 characters
    // fails before connecting.
    SetMasterKey(Logon.FMasterKey);
    // The values are handed over as the login event would: a connection that needs a login is
    // given them instead of the dialog, and a wrong one fails instead of asking.
    TBeforeLoginEvent own = BeforeLogin;
    // With neither a key nor a user name to give, the connection uses the assigned event or the
    // dialog as usual.
    if (!Logon.FMasterKey.empty() || !Logon.FUserName.empty())
        BeforeLogin = [&Logon](TObject*, std::string& UserName, std::string& Password, std::string& MasterKey) {
            UserName = Logon.FUserName;
            Password = Logon.FPassword;
            MasterKey = Logon.FMasterKey;
        };
    try {
        SetConnected(true);
    } catch (...) {
        BeforeLogin = std::move(own);
        throw;
    }
    BeforeLogin = std::move(own);
}

bool TOrqDataBase::ExecuteLoginDialog(int Mode, std::string& UserName, std::string& Password, std::string& Key) {
    TLoginRequest request{FDataBaseName, Mode, Key, UserName, Password};
    // A cancelled dialog returns false and leaves all three values as they were.
    if (!UIServices().LoginDialog(request)) return false;
    Key = request.MasterKey;
    UserName = request.UserName;
    Password = request.Password;
    return true;
}

void TOrqDataBase::InternalLogon(std::string& UserName, std::string& Password, std::string& Key) {
    static constexpr const char* Caller = "TOrqDataBase.DoConnect";
    // The values given first are tried once; after a failure, each pass shows the failure's
    // message and asks again. A logon that succeeded is never repeated.
    for (bool logged = false; !logged;) {
        try {
            FSecurityManager->Logon(UserName, Password, FDataBaseName);
            logged = true;
        } catch (const std::exception& E) {
            // With a login event nothing can be asked again, so its failure ends the connection.
            if (BeforeLogin) throw;
            MessageDlg(E.what(), mtError, TMsgDlgButtons{mbOK});
            if (!ExecuteLoginDialog(CLoginUser, UserName, Password, Key)) OrqDatabaseError(10015, Caller, "", this);
        }
    }
    // The privileges of the logged-on user's group, for tables in general, are loaded for the
    // privilege checks.
    FPrivileges->SetGroupName(FSecurityManager->GroupName());
    FSecurityManager->GetPrivileges(doTable, "", *FPrivileges);
}

void TOrqDataBase::InternalSetDatabasePrivileges() {
    if (InMemory()) {
        FDatabasePrivileges = C_ALLPRIVILEGES;
        return;
    }
    FDatabasePrivileges = 0;
    // Each of the four user and group privileges the group holds adds its own bit; one it lacks
    // adds nothing.
    for (TSystemPrivilegeType type : {spViewUsers, spEditUsers, spViewGroups, spEditGroups})
        if (FPrivileges->SystemPrivileges()->FindPrivilege(type)) FDatabasePrivileges |= MapSystemPrivTypeToConst(type);
}

// ---------------------------------------------------------------------------------------------
// Disconnecting

void TOrqDataBase::DoDisconnect() {
    if (!FConnected) return;
    TStepFailures steps("TOrqDataBase.DoDisconnect");
    // A header lock held by this connection is released first, while the disk manager is still
    // open.
    if (FLocked && FDiskMgr && FDiskMgr->IsOpen()) steps.Run([this] { FDiskMgr->ReleaseHeaderLock(); });
    FLocked = false;
    // Every bound dataset, as the framework sees it and as a cursor.
    std::vector<TDataSet*> datasets;
    // The bound datasets are collected before any is closed.
    for (int i = 0; i < DataSetCount(); ++i) datasets.push_back(DataSets(i));
    for (TDataSet* dataset : datasets) {
        if (dataset->Active()) steps.Run([dataset] { dataset->Close(); });
        // Besides the framework's close, a dataset of this engine has its cursor closed.
        if (auto* cursor = dynamic_cast<TOrqDataSet*>(dataset)) steps.Run([cursor] { cursor->DataSetClose(); });
    }
    if (!InMemory()) {
        // A transaction still open ends as rolled back: nothing of it reaches the file.
        if (FDiskMgr && FDiskMgr->IsOpen() && FDiskMgr->IsTransactionActive())
            steps.Run([this] { FDiskMgr->DiskRollback(); });
        steps.Run([this] { InternalCloseSystemTables(); });
        steps.Run([this] { InternalCloseDiskConnections(); });
    }
    // The memory table manager closes for both kinds of database, as DoConnect opened it for both.
    steps.Run([this] { FMemoryTableMgr->Close(); });
    FDefLocks.clear();
    FTableLocks.clear();
    FRecordLocks.clear();
    FPrivileges->ClearPrivileges();
    FDatabasePrivileges = 0;
    FTempPrivilegeStatus = 0;
    // The key and the logon are forgotten, so the next connection asks for them again.
    FMasterKey.clear();
    FLogonUserName.clear();
    FLogonPassword.clear();
    // The definition record returns to this engine's defaults before the state reads as
    // disconnected.
    InitDBDef();
    // Disconnected even when a step failed; the first failure is raised only after the whole state
    // is reset.
    FConnected = false;
    steps.RaiseFirst();
}

// ---------------------------------------------------------------------------------------------
// Creating a database

void TOrqDataBase::CreateDatabase() {
    static constexpr const char* Caller = "TOrqTable.CreateDatabase";
    CheckNotConnected();
    if (FDataBaseName.empty()) OrqDatabaseError(10118, Caller, FileName(), this);
    // A file of that name could never be connected: the name means the in-memory database.
    if (InMemory()) OrqDatabaseError(10880, Caller, "", this);
    // An encrypted database needs a master key of at least the minimum length; an empty key fails
    // here with 10015.
    if (FUseEncryption && int(FMasterKey.size()) < CMinMasterKeyLength)
        OrqDatabaseErrorFmt(10015, Caller, SorqStringInvalidFmt, {FMasterKey, CMinMasterKeyLength, CMaxMasterKeyLength},
                            this);
    {
        // A separate disk manager makes the file; it is destroyed at the end of the block, before
        // the connection's own disk manager opens the file.
        TDiskMgr creator;
        creator.SetPageSize(CPageSize);
        creator.SetFileName(FileName());
        // A key the file cannot take is refused before anything is written.
        creator.SetCryptKey(FMasterKey);
        try {
            creator.CreateNewFile(true);
        } catch (...) {
            // A file the creation could not finish is no database.
            platform::DeleteFile(FileName(), platform::FileLinks::Refuse);
            throw;
        }
    }
    // Owner is not set here: it keeps what InitDBDef or SetDBOwner left.
    FDBDef.Format = 1;
    FDBDef.Name = FDataBaseName;
    FDBDef.OSDescription = GetOSDetails();
    FDBDef.DateCreated = Now();
    FDBDef.Reserved = 0;
    FDBDef.SortOrder = FDefaultSortOrder == soASCII ? 1 : 0;
    FDBDef.Version = CEngineVersion;
    // User security implies encryption; encryption alone gets its own level, and otherwise there
    // is none.
    FDBDef.SecurityLevel = FEnforceSecurity ? CSecurityUsers : FUseEncryption ? CSecurityEncryption : CSecurityNone;
    FDBDef.CheckValue = 0;

    // Marked connected so the steps below can run on the new file; the flag is cleared again
    // whatever happens.
    FConnected = true;
    TStepFailures steps(Caller);
    steps.Run([this] {
        if (!FDiskMgr) InternalCreateDiskInterfaces();
        InternalOpenDiskConnections();
        FDiskMgr->SetCryptKey(FMasterKey);
        THeaderLock lock(*FDiskMgr, true);
        // WriteDBDef also parses this engine's version into the version numbers, which the
        // minor-version test below reads.
        WriteDBDef();
        if (FUseEncryption) FDiskMgr->WriteSecurityHeader(FSecurityHeader);
        FSystemHdrDiskInterface->GetGlobalFirstEmpty();
        CreateMasterTables();
        // The system master table is opened after the master tables exist and is kept in
        // FSystemMaster.
        FSystemMaster = OpenMasterTable(C_SYSTEMMASTERTABLE, C_SYSTEMMASTERTABLEID);
        if (FMinorVersion > 1) CreateSystemTables();
        if (FDBDef.SecurityLevel >= CSecurityUsers) CreateSecurityTables();
        lock.Release();
    });
    // Closed whatever happened; a failure here means the file may lack its last writes.
    steps.Run([this] { InternalCloseSystemTables(); });
    steps.Run([this] { InternalCloseDiskConnections(); });
    FConnected = false;
    // A half-made database is no database: nothing of it stays.
    if (steps.Failed()) platform::DeleteFile(FileName(), platform::FileLinks::Refuse);
    steps.RaiseFirst();
}

// ---------------------------------------------------------------------------------------------
// The file as a whole

void TOrqDataBase::GetCurrentUsers(TStrings* List) {
    CheckConnected(false);
    // These file services need a disk connection; the in-memory database fails the check.
    FDiskMgr->GetCurrentUsers(List);
}

uint32_t TOrqDataBase::DatabaseSize() {
    CheckConnected(false);
    return FDiskMgr->GetFileSize();
}

void TOrqDataBase::FlushBuffers() {
    CheckConnected(false);
    FDiskMgr->ForceToDisk();
}

void TOrqDataBase::TransferRecordBuffers(int32_t TableID, int32_t BlockSize, const TRecordTransferProc& Callback,
                                         TEncryptionLevel Level) {
    static constexpr const char* Caller = "TOrqDataBase.TransferRecordBuffers";
    CheckNotConnected();
    // The size is checked before the table number, and the error names the first bad one; table
    // numbers run from 1 to 2047.
    if (BlockSize <= 0 || TableID <= 0 || TableID >= 2048)
        OrqDatabaseErrorFmt(8581, Caller, SorqValueInvalidFmt, {BlockSize <= 0 ? "BlockSize" : "TableID"}, this);
    TDiskMgr disk;
    disk.SetPageSize(CPageSize);
    disk.SetFileName(FileName());
    // The file is opened read-only and exclusive by a disk manager of its own, so no connection
    // may be open.
    disk.SetOpenFlags(fmOpenRead | fmShareExclusive);
    disk.SetCryptKey(FMasterKey);
    disk.Open();
    std::vector<uint32_t> blocks;
    disk.SetTableLock(0, CReadLock);
    try {
        disk.ListAllocatedFixedBlocks(uint32_t(BlockSize), uint16_t(TableID), C_RECORDUSAGE, blocks);
        // One buffer is reused for every block; a callback that needs the bytes after it returns
        // must copy them.
        std::vector<uint8_t> buffer(static_cast<size_t>(BlockSize));
        const uint32_t flags = TableAccessFlags(Level);
        bool goOn = true;
        for (size_t i = 0; i < blocks.size() && goOn; ++i) {
            disk.ReadCustomSize(blocks[i], uint32_t(BlockSize), uint32_t(TableID), flags, buffer.data());
            // The callback gets the block's position and the total count and can set goOn to false
            // to stop before the next block.
            Callback(buffer.data(), nullptr, int(i), int(blocks.size()), goOn);
        }
    } catch (...) {
        try {
            disk.Close();
        } catch (...) {
        }
        throw;
    }
    disk.ReleaseTableLock(0);
    disk.Close();
}

}  // namespace ostra
