// The install file: identifiers, the property rules, the overwrite decision, the replacement of a
// target in use, extraction, compression, plain copies and the file's information.
#include "installer/library/cmp_TInstallFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/PropertyRegistry.h"
#include "host/UIServices.h"
#include "installer/library/InstallJournal.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/routines_ActiveX.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_FileSystem.h"
#include "installer/library/routines_Reboot.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_UninstallRecord.h"
#include "platform/VersionResource.h"

namespace ostra {

namespace {

// Stream names of the FileType values, taken by position by the Enum registration below, so their
// order has to follow the order of TInstallFileType.
const char* const FileTypeNames[] = {"iftNormal", "iftJustADLL", "iftApplicationSpecificDLL", "iftVendorSharedDLL",
                                     "iftSystemWideDLL"};
// Stream names of the members of the InstallAttributes set, also taken by position.
const char* const AttributeNames[] = {"ffaArchive", "ffaCompressed", "ffaDirectory", "ffaHidden", "ffaNormal",
                                      "ffaOffline", "ffaReadOnly",   "ffaSystem",    "ffaTemporary"};

// The registration runs once, during static initialization. The bool only holds the result. The &&
// joins two chains: the properties every TCustomInstallFile streams, then those that TInstallFile
// adds on top of them.
[[maybe_unused]] const bool kTInstallFilePublished =
    Publish<TCustomInstallFile, TFileRelated>()
        .String("DestName", &TCustomInstallFile::DestName, &TCustomInstallFile::SetDestName)
        .String("FileName", &TCustomInstallFile::FileName, &TCustomInstallFile::SetFileName)
        .Enum("FileType", &TCustomInstallFile::FileType, &TCustomInstallFile::SetFileType, FileTypeNames)
        .Default(iftNormal)
        .String("IncludeFromDir", &TCustomInstallFile::IncludeFromDir, &TCustomInstallFile::SetIncludeFromDir)
        .Enum("OverwriteMode", &TCustomInstallFile::OverwriteMode, &TCustomInstallFile::SetOverwriteMode,
              OverwriteNames)
        .Default(owAlways)
        .Boolean("UpdateDLLCounter", &TCustomInstallFile::UpdateDLLCounter, &TCustomInstallFile::SetUpdateDLLCounter)
        .Default(false)
        .Integer("UniqueID", &TCustomInstallFile::UniqueID, &TCustomInstallFile::SetUniqueID) &&
    // What a project's files publish beyond the uninstaller item.
    Publish<TInstallFile, TCustomInstallFile>()
        .Boolean("ActiveX", &TCustomInstallFile::ActiveX, &TCustomInstallFile::SetActiveX)
        .Default(false)
        .Set("InstallAttributes", &TCustomInstallFile::InstallAttributes, &TCustomInstallFile::SetInstallAttributes,
             AttributeNames)
        .Default(TFrnmFileAttributesSet{})
        .Boolean("Net", &TCustomInstallFile::Net, &TCustomInstallFile::SetNet)
        .Default(false)
        .Boolean("RegisterAsHelp", &TCustomInstallFile::RegisterAsHelp, &TCustomInstallFile::SetRegisterAsHelp)
        .Default(false)
        .Boolean("RunAfterInstall", &TCustomInstallFile::RunAfterInstall, &TCustomInstallFile::SetRunAfterInstall)
        .Default(false);

// The identifiers in use, and whether the table was reset after the first file read from a form.
struct IdentifierTable {
    // One flag for each identifier in 0..MaxInstallFiles-1. It is true while some live file holds
    // that identifier.
    std::array<bool, MaxInstallFiles> Used{};
    // Set by the first Loaded. Later Loaded calls only mark their own identifier and do not
    // rebuild the table again.
    bool Reset = false;
};
// A function-local static, so the table exists before the first file constructor runs, whatever
// order static initialization takes.
IdentifierTable& Identifiers() {
    static IdentifierTable table;
    return table;
}

// Every constructed TCustomInstallFile until its destructor runs, in creation order. Loaded scans
// it to rebuild the identifier table.
std::vector<TCustomInstallFile*>& LiveFiles() {
    static std::vector<TCustomInstallFile*> list;
    return list;
}

// Only read and written through DeferredRegistration and SetDeferredRegistration below.
bool gDeferredRegistration = false;

// Removes every occurrence of `file`. Does nothing when it is absent.
void Erase(std::vector<TCustomInstallFile*>& list, TCustomInstallFile* file) {
    list.erase(std::remove(list.begin(), list.end(), file), list.end());
}

// Upper-cased extension with its dot, e.g. "Help.hlp" gives ".HLP", which is the form ApplyRules
// compares against.
std::string UpperExt(const std::string& name) { return UpperCase(ExtractFileExt(name)); }

// False for a null specifier. Otherwise it asks `cls` whether the specifier is one of its
// instances.
bool IsStandard(const TCustomPathSpecifier* specifier, const TPathSpecifierClass& cls) {
    return specifier && cls.IsInstance(specifier);
}

}  // namespace

const std::vector<TCustomInstallFile*>& InstallFiles() { return LiveFiles(); }
bool DeferredRegistration() { return gDeferredRegistration; }
void SetDeferredRegistration(bool value) { gDeferredRegistration = value; }
// The destructor takes a file out of this list, so the list never keeps a pointer to a destroyed
// file.
std::vector<TCustomInstallFile*>& DeferredActiveXFiles() {
    static std::vector<TCustomInstallFile*> list;
    return list;
}

// ---------------------------------------------------------------- life

TCustomInstallFile::TCustomInstallFile(TComponent* AOwner) : TFileRelated(AOwner, rtInstallFile) {
    // Takes the lowest free identifier. For example, with 0 and 2 in use the new file gets 1.
    IdentifierTable& table = Identifiers();
    auto free = std::find(table.Used.begin(), table.Used.end(), false);
    // Two files with one identifier would share their data in the archives: refuse the file.
    if (free == table.Used.end())
        throw IECustomInstallFile("No more than %d install files can exist at once", {MaxInstallFiles});
    // The iterator's distance from the start of the table is the identifier.
    FUniqueID = static_cast<int>(free - table.Used.begin());
    *free = true;
    // Marks the file as one that its container's InstallObjects processes.
    FProcessedByContainer = true;
    SetInclude(true);
    SetNet(false);
    LiveFiles().push_back(this);
}

// Leaves both lists and frees the identifier, so a later constructor can take it again. The range
// test skips an identifier outside the table.
TCustomInstallFile::~TCustomInstallFile() {
    Erase(DeferredActiveXFiles(), this);
    Erase(LiveFiles(), this);
    if (FUniqueID >= 0 && FUniqueID < MaxInstallFiles) Identifiers().Used[static_cast<size_t>(FUniqueID)] = false;
}

// Splits the path, e.g. "C:\Src\App.exe" gives IncludeFromDir "C:\Src" and FileName "App.exe". The
// folder is set first, so that SetFileName's rules read the attributes of the full source path and
// not of the name alone.
TCustomInstallFile* TCustomInstallFile::CreateFromFile(TComponent* AOwner, const std::string& fullSourcePath) {
    auto* file = CreateComponent<TInstallFile>(AOwner);
    file->SetIncludeFromDir(RemoveBackslash(ExtractFilePath(fullSourcePath)));
    file->SetFileName(ExtractFileName(fullSourcePath));
    return file;
}

// The container is assigned last. By then the source path is complete, so ApplyRules checks the
// container for a duplicate of the real source.
TCustomInstallFile* TCustomInstallFile::CreateInContainer(TComponent* AOwner, TInstallContainer* container,
                                                          const std::string& fullSourcePath) {
    TCustomInstallFile* file = CreateFromFile(AOwner, fullSourcePath);
    file->SetContainer(container);
    return file;
}

// Raises for values outside 0..MaxInstallFiles-1. Otherwise it frees the old identifier in the
// table and marks the new one.
void TCustomInstallFile::SetUniqueID(int value) {
    if (value < 0 || value >= MaxInstallFiles)
        throw IECustomInstallFile("The identifier %d of %s lies outside 0..1999", {value, Name()});
    IdentifierTable& table = Identifiers();
    if (FUniqueID >= 0) table.Used[static_cast<size_t>(FUniqueID)] = false;
    FUniqueID = value;
    table.Used[static_cast<size_t>(value)] = true;
}

// While a form is read, each file's constructor reserves the lowest free identifier before the
// stream sets the real one. The first file to finish loading therefore rebuilds the table from the
// files that are not loading. Each loaded file then marks its own identifier at the end of this
// method.
void TCustomInstallFile::Loaded() {
    TFileRelated::Loaded();
    IdentifierTable& table = Identifiers();
    if (!table.Reset) {
        // Identifiers reserved by constructors while the form was read are released: the form's
        // own identifiers count.
        table.Used.fill(false);
        // Files still loading are skipped here. Each of them marks its own identifier in its own
        // Loaded.
        for (TCustomInstallFile* file : LiveFiles())
            if (file != this && !file->Loading() && file->FUniqueID >= 0) table.Used[static_cast<size_t>(file->FUniqueID)] = true;
        table.Reset = true;
    }
    table.Used[static_cast<size_t>(FUniqueID)] = true;
}

// ---------------------------------------------------------------- property rules

TCustomInstallFile::Values TCustomInstallFile::Current() const {
    // The snapshot lists the fields in the order of the Values struct.
    return {Container(), FIncludeFromDir, FFileName, FDestName, DestDir(), DestDirType(), FFileType, FActiveX};
}

// Every setter outside loading goes through here with the full set of intended values. The two
// tests that raise come first, before any field changes. Then the dependent properties are
// derived, the specifier and the container are applied, the file type's fixed folder is set, and
// the remaining fields are stored last.
void TCustomInstallFile::ApplyRules(Values next) {
    Values now = Current();
    // A container is optional. A non-null one must be a TFileContainer, because FindFileBySource
    // below needs that type.
    if (next.Container && !dynamic_cast<TFileContainer*>(next.Container))
        throw IECustomInstallFile(
            "The following TInstallFile component %s requires the Container property to be a component descended "
            "from the TFileContainer component",
            {Name()});
    // The comparison ignores case. Renaming "app.exe" to "App.exe" is therefore no change, and
    // DestName and the attributes stay as they are.
    const bool fileChanged = !SameText(next.FileName, now.FileName);
    const bool dirChanged = !SameText(next.IncludeFromDir, now.IncludeFromDir);
    // Checked only when the container, name or folder changes. A hit on this file itself is
    // allowed. Any other file with the same source in the target container raises.
    if (next.Container && (next.Container != now.Container || fileChanged || dirChanged)) {
        std::string source = AddBackslash(next.IncludeFromDir) + next.FileName;
        TCustomInstallFile* other = static_cast<TFileContainer*>(next.Container)->FindFileBySource(source);
        if (other && other != this) throw IEfcDuplicateFile("There is already a file with the name :%s", {source});
    }
    // A new, non-blank name also becomes the destination name, and the attributes are re-read from
    // the new source file.
    if (fileChanged && !Trim(next.FileName).empty()) {
        next.DestName = next.FileName;
        GetFileAttributesSet(AddBackslash(next.IncludeFromDir) + next.FileName, FInstallAttributes);
    }
    // Both flags are recomputed from the new source. For example, "Lib.ocx" turns ActiveX on and
    // "App.hlp" turns RegisterAsHelp on. A failing self-registration test, such as a missing file,
    // counts as not self-registering.
    if (fileChanged || dirChanged) {
        std::string ext = UpperExt(next.FileName);
        FRegisterAsHelp = ext == ".HLP" || ext == ".CNT";
        bool selfRegistering = false;
        try {
            selfRegistering = FileIsSelfRegistering(AddBackslash(next.IncludeFromDir) + next.FileName);
        } catch (const std::exception&) {
        }
        next.ActiveX = ext == ".TLB" || ext == ".OCX" || selfRegistering;
    }
    // Only a switch from off to on forces the system-wide type. The type change then sets the
    // counter and the overwrite mode below.
    if (next.ActiveX && !now.ActiveX) next.FileType = iftSystemWideDLL;
    // Only for .DLL, .OCX, .BLL and .EXE. For example, "App.dll" moved to the window folder's
    // specifier gets owVersionDate, and moved to the system folder's specifier it becomes
    // iftSystemWideDLL.
    if (next.DestDirType != now.DestDirType) {
        std::string ext = UpperExt(next.FileName);
        if (ext.size() == 4 && (ext == ".DLL" || ext == ".OCX" || ext == ".BLL" || ext == ".EXE")) {
            if (IsStandard(next.DestDirType, PathSpecifierClassOf<TpsWindow>()) ||
                IsStandard(next.DestDirType, PathSpecifierClassOf<TpsBDEDLL>()))
                FOverwriteMode = owVersionDate;
            else if (IsStandard(next.DestDirType, PathSpecifierClassOf<TpsSystem>()))
                next.FileType = iftSystemWideDLL;
        }
    }
    // The shared types also turn on UpdateDLLCounter. All four DLL types compare version and date
    // before overwriting.
    if (next.FileType != now.FileType) {
        if (next.FileType == iftJustADLL || next.FileType == iftApplicationSpecificDLL) FOverwriteMode = owVersionDate;
        if (next.FileType == iftVendorSharedDLL || next.FileType == iftSystemWideDLL) {
            FUpdateDLLCounter = true;
            FOverwriteMode = owVersionDate;
        }
    }
    // The caller's specifier is applied first. A container change after it replaces the specifier
    // with whatever SetContainer leaves.
    if (next.DestDirType != now.DestDirType) TInstallContainer::SetDestDirType(next.DestDirType);
    if (next.Container != now.Container) {
        // After the move, `next` takes the specifier and DestDir that SetContainer left, so the
        // stores at the end do not undo them.
        TFileRelated::SetContainer(next.Container);
        // A new container brings its own folder specifier; keep what the caller asked for.
        next.DestDirType = DestDirType();
        next.DestDir = DestDir();
    }
    // Runs on every call, not only when the type changes, so these three types always keep their
    // fixed folder. It overrides the container's specifier and the caller's. For example,
    // iftVendorSharedDLL always ends under the common-files specifier with DestDir "\System".
    switch (next.FileType) {
        case iftApplicationSpecificDLL:
            next.DestDir = "\\System";
            TInstallContainer::SetDestDirType(&StandardPathSpecifiers().Find<TpsMainInstall>());
            break;
        case iftVendorSharedDLL:
            next.DestDir = "\\System";
            TInstallContainer::SetDestDirType(&StandardPathSpecifiers().Find<TpsCommonFiles>());
            break;
        case iftSystemWideDLL:
            next.DestDir.clear();
            TInstallContainer::SetDestDirType(&StandardPathSpecifiers().Find<TpsSystem>());
            break;
        default: break;
    }
    // Fields that no step above stored are written last. They only change after both tests have
    // passed.
    FIncludeFromDir = next.IncludeFromDir;
    FFileName = next.FileName;
    TInstallContainer::SetDestDir(next.DestDir);
    FDestName = next.DestName;
    FFileType = next.FileType;
    FActiveX = next.ActiveX;
}

// While loading, only the given member is stored, so the stream's property order triggers no
// rules. Otherwise the macro copies the current values, replaces one field and runs ApplyRules on
// the result.
#define OSTRA_FILE_SETTER(Field, Member, Type)           \
    if (Loading()) {                                     \
        Member;                                          \
        return;                                          \
    }                                                    \
    Values next = Current();                             \
    next.Field = value;                                  \
    ApplyRules(next)

void TCustomInstallFile::SetFileName(const std::string& value) { OSTRA_FILE_SETTER(FileName, FFileName = value, std::string); }
void TCustomInstallFile::SetDestName(const std::string& value) { OSTRA_FILE_SETTER(DestName, FDestName = value, std::string); }
void TCustomInstallFile::SetIncludeFromDir(const std::string& value) {
    OSTRA_FILE_SETTER(IncludeFromDir, FIncludeFromDir = value, std::string);
}
void TCustomInstallFile::SetFileType(TInstallFileType value) { OSTRA_FILE_SETTER(FileType, FFileType = value, int); }
void TCustomInstallFile::SetActiveX(bool value) { OSTRA_FILE_SETTER(ActiveX, FActiveX = value, bool); }
void TCustomInstallFile::SetDestDir(const std::string& value) {
    OSTRA_FILE_SETTER(DestDir, TInstallContainer::SetDestDir(value), std::string);
}
void TCustomInstallFile::SetDestDirType(TCustomPathSpecifier* value) {
    OSTRA_FILE_SETTER(DestDirType, TInstallContainer::SetDestDirType(value), int);
}
void TCustomInstallFile::SetContainer(TInstallContainer* value) {
    OSTRA_FILE_SETTER(Container, TFileRelated::SetContainer(value), int);
}
#undef OSTRA_FILE_SETTER

// Runs the operation that matches `value`. Reset puts FState back to ifsNone on every exit, also
// when the operation raises. Any other value only resets the state.
void TCustomInstallFile::SetState(TInstallFileState value) {
    struct Reset {
        TInstallFileState& state;
        ~Reset() { state = ifsNone; }
    } reset{FState};
    switch (value) {
        case ifsCompress: Compress(); break;
        case ifsInstall: Process(); break;
        case ifsCopying: CopyFile(); break;
        default: break;
    }
}

// The version keeps at most 20 characters, the width of its field in the file list record.
void TCustomInstallFile::SetSourceInfo(int64_t size, TDateTime date, const std::string& version) {
    FSize = size;
    FSourceDate = date;
    FSourceVersion = version.substr(0, 20);
}

// ---------------------------------------------------------------- paths

std::string TCustomInstallFile::FullSourcePath() const { return AddBackslash(FIncludeFromDir) + FFileName; }
// The destination folder plus DestName, with exactly one backslash between them.
std::string TCustomInstallFile::FullDestPath() { return AddBackslash(GetFullDestDir()) + FDestName; }

// True for a net location or for a mode that compares version or date. Extract and
// ReadInfoFromArchive then use the file's own archive instead of its container's.
bool TCustomInstallFile::HasOwnArchive() const {
    return NetLocation() || FOverwriteMode == owVersion || FOverwriteMode == owDate || FOverwriteMode == owVersionDate;
}

// For web distribution, or for a net file outside traditional distribution, the source depends on
// the state. During an install it is the file's own local archive (the set one, or else the
// recorded one), or else the container's local archive. During ifsReflect it is an empty path. In
// every other case the inherited path is used.
std::string TCustomInstallFile::GetFullArchiveFile() {
    const TDistributeType type = CurrentDistributeType();
    if (type == dtWeb || (type != dtTraditional && Net())) {
        if (FState == ifsInstall) {
            if (HasOwnArchive() && HasLocalArchive()) {
                if (!Trim(LocalArchive()).empty()) return LocalArchive();
                std::string recorded;
                FindRecordedLocalFile(recorded);
                return recorded;
            }
            if (auto* container = dynamic_cast<TFileContainer*>(Container()); container && container->HasLocalArchive())
                return container->GetLocalArchivePath();
        }
        if (FState == ifsReflect) return {};
    }
    return TFileRelated::GetFullArchiveFile();
}

// Raises before any work when the full destination folder is blank or only spaces.
void TCustomInstallFile::CheckDestDir() {
    if (Trim(GetFullDestDir()).empty())
        throw IECustomInstallFile(
            "Cannot compress,copy, or install the following file because it's destination directory is blank. File "
            "is :%s",
            {Name()});
}

// Without a root there is nothing to compare against, so nothing is checked. Otherwise the folders
// between the root's destination and this file's destination are tested, and the first symbolic
// link found raises.
void TCustomInstallFile::CheckNoLinkOnTheWay() {
    IInstallRoot* root = CurrentInstall();
    TInstallContainer* top = root ? root->RootContainer() : nullptr;
    if (!top) return;
    const std::string link = SymbolicLinkOnTheWay(top->GetFullDestDir(), GetFullDestDir());
    if (!link.empty())
        throw IECustomInstallFile(
            "Setup cannot install %s: %s is a symbolic link, and Setup writes nothing through a link. Please remove "
            "the link or install into another folder.",
            {FullDestPath(), link});
}

// Always raises.
void TCustomInstallFile::ArchiveBlank() {
    throw IECustomInstallFile(
        "Cannot either compress or decompress the following file because it's archive file property is blank. File "
        "is :%s",
        {FFileName});
}

// Raises the user-abort exception. SetUpArchive installs this as the archive's abort handler, so a
// cancel inside the archive ends the file's step.
void TCustomInstallFile::Abort() { throw EAIUserAbort(); }

// ---------------------------------------------------------------- install

int TCustomInstallFile::OverwriteDecision() {
    // Returns 2 to write, 3 to keep the target and 4 to ask. For example, owAsk always asks, even
    // when no target exists.
    const std::string target = FullDestPath();
    if (FOverwriteMode == owAlways) return 2;
    if (FOverwriteMode == owAsk) return 4;
    // A target that is not there is always written, whatever the mode compares.
    if (Trim(FDestName).empty() || !WinFileExists(target)) return 2;
    // With a comparing mode, results 1 and 3 keep the target, 4 asks, and every other result
    // writes.
    switch (IsFileNewerByInfo(FSourceVersion, target, FOverwriteMode, FSourceDate)) {
        case 1:
        case 3: return 3;
        case 4: return 4;
        default: return 2;
    }
}

void TCustomInstallFile::InstallObjects() {
    // The numbered-name state is cleared for each run, so a name chosen earlier does not carry
    // over.
    FInstalledUnderNumberedName = false;
    FNumberedName.clear();
    try {
        Inform(icBeforeInstall, this);
        if (OnBeforeInstall) OnBeforeInstall(this);
    } catch (const EAbort&) {
        Inform(icFileSkipped, this);
        return;
    }
    CheckDestDir();
    CheckNoLinkOnTheWay();
    // Temporary files that an earlier run, stopped before its end, left in this folder.
    RemoveLeftRunTempFiles(GetFullDestDir());
    // ReplaceLockedFile sets this again when the file is to be written.
    FReplaceTarget = false;
    int decision = OverwriteDecision();
    // Asking turns into write on Yes and keep on No.
    if (decision == 4)
        decision = MessageDlg(Format(TranslateMessageText("Copy This File %s?"), {FFileName}), mtConfirmation,
                              TMsgDlgButtons{mbYes, mbNo}) == mrYes
                       ? 2
                       : 3;
    if (decision == 2) {
        try {
            ReplaceLockedFile();
        } catch (const EAbort&) {
            // A silent abort from the replace handlers keeps the target instead of writing it.
            decision = 3;
        }
    }
    // A kept target still gets the after-install steps, the handler, icFileInstalled and the
    // children's processing, so to the container it looks installed.
    if (decision != 2) {
        Inform(icTargetKept, this);
        AfterInstallSteps();
        if (OnAfterInstall) OnAfterInstall(this);
        Inform(icFileInstalled, this);
        TInstallContainer::InstallObjects();
        return;
    }
    std::string recorded;
    // A local archive recorded earlier becomes LocalArchive before extraction, so
    // GetFullArchiveFile finds it.
    if (FindRecordedLocalFile(recorded)) SetLocalArchive(recorded);
    Extract();
}

// The handlers and the replace notifications run first. FReplaceTarget is set even when no target
// exists, and in that case nothing more is done.
void TCustomInstallFile::ReplaceLockedFile() {
    if (OnReplacing) OnReplacing(this);
    SendDialogCode(this, this, dcReplaceFile, this);
    Inform(icReplacing, this);
    FReplaceTarget = true;
    const std::string target = FullDestPath();
    if (!WinFileExists(target)) return;
    // Whether the target can be replaced now is tried by moving it aside and back: nothing is lost
    // when the extraction fails afterwards.
    std::string aside;
    // If the temporary name cannot be made, the probe is skipped and the target is treated as in
    // use.
    if (MakeRunTempFile(GetFullDestDir(), aside)) {
        const bool movable = WinMoveFileEx(target, aside, WinMoveReplaceExisting);
        if (movable) {
            WinMoveFileEx(aside, target, WinMoveReplaceExisting);
            return;
        }
        // The target could not be moved, so it is in use. The empty temporary file is removed.
        WinDeleteFile(aside);
    }
    FInstalledUnderNumberedName = true;
    const std::string folder = AddBackslash(GetFullDestDir());
    for (int n = 1;; ++n) {
        // The extension is replaced by a counter. For example, "App.exe" becomes "App.1", or
        // "App.2" when "App.1" already exists.
        FNumberedName = ChangeFileExt(FDestName, "." + std::to_string(n));
        if (!WinFileExists(folder + FNumberedName)) break;
    }
    // Extract writes to the numbered name. This call arranges for that file to replace the target
    // at the next start.
    ScheduleMoveAtRestart(target, folder + FNumberedName);
}

// Three ways are tried in turn: a rename entry in WININIT.INI on the Win9x family, a delayed move
// on other versions, and a run-once batch file when the delayed move fails. Short paths are used
// for the first and the last.
void TCustomInstallFile::ScheduleMoveAtRestart(const std::string& target, const std::string& numbered) {
    const std::string shortTarget = GetShortPath(target);
    // The numbered file's short form is built from the target's short folder plus the numbered
    // long name, since both files lie in one folder.
    const std::string shortNumbered = ExtractFilePath(shortTarget) + ExtractFileName(numbered);
    IInstallRoot* root = CurrentInstall();
    // A run that does not complete withdraws the move with the rest of its changes.
    TInstallJournal* journal = ActiveInstallJournal();
    // The journal notes WININIT.INI before it changes, so an incomplete run can take the entry
    // back.
    if (Win9xFamily.Contains(GetWindowsVersionCode())) {
        if (journal) journal->NoteFile(WinWindowsDir() + "\\WININIT.INI");
        SetWininitRename(shortTarget, shortNumbered);
        if (root) root->SetReboot(true);
        return;
    }
    // The reboot flag is set before the move is tried, so it is also set when the batch fallback
    // is needed.
    if (root) root->SetReboot(true);
    if (WinMoveFileEx(numbered, target, WinMoveReplaceExisting | WinMoveDelayUntilReboot)) {
        if (journal) journal->NotePendingMove(numbered, target);
        return;
    }
    // Without a root nothing can record the batch file, and the method returns without raising.
    if (!root) return;
    // The delayed move could not be recorded: a batch run once at the next start moves the file.
    const std::string batch = ChangeFileExt(GetTempFilePath(false), ".bat");
    const std::string text = "erase " + shortTarget + "\r\nmove " + shortNumbered + " " + shortTarget + "\r\n";
    TWinFileStream out;
    bool written = out.Open(batch, platform::FileAccess::Write, platform::FileShare::Exclusive,
                            platform::FileCreate::CreateAlways) &&
                   out.Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
    out.Close();
    // Only a fully written batch is registered as unfinished. A short write, or a failed run-once
    // entry, raises.
    if (written) root->AddUnfinished(batch, 1);
    if (!written || !WriteRunOnceEntry("FernmoorBatFile", batch, true))
        throw IECustomInstallFile(
            "%s cannot register a routine in the register to move the files after the computer is reboot", {Name()});
}

// The archive's abort, status and disk handlers all call into this file. The file's source path is
// the only entry it processes.
void TCustomInstallFile::SetUpArchive(TFrnmCompress& archive) {
    archive.OnAborted = [this](TObject*) { Abort(); };
    archive.OnStatus = [this](TFrnmCompress* a, const TlzhFileStats& stats) { ArchiveStatus(a, stats); };
    archive.OnNewDisk = [this](TFrnmCompress* a, int disk, std::string& path) { ArchiveNewDisk(a, disk, path); };
    TStringList files;
    files.Add(FullSourcePath());
    archive.SetFilesToProcess(files);
}

// Detaching the handlers keeps a shared archive from calling this file after its step has ended.
void TCustomInstallFile::ClearArchiveHandlers(TFrnmCompress& archive) {
    archive.OnAborted = nullptr;
    archive.OnStatus = nullptr;
    archive.OnNewDisk = nullptr;
}

void TCustomInstallFile::Extract() {
    // The archive component: a new one for net files and for archives other than the run's.
    TFrnmCompress* archive = nullptr;
    std::unique_ptr<TFrnmCompress> own;
    const TDistributeType type = CurrentDistributeType();
    // ifsInstall makes GetFullArchiveFile choose the local archives. EndState resets the state on
    // every exit, raising or not.
    FState = ifsInstall;
    struct EndState {
        TInstallFileState& state;
        ~EndState() { state = ifsNone; }
    } endState{FState};
    // Outside traditional distribution, a net file or a web run first fetches its archive: its
    // own, or the container's when that is not yet local.
    if (type != dtTraditional && (Net() || type == dtWeb)) {
        if (HasOwnArchive())
            DownloadArchive();
        else if (auto* container = dynamic_cast<TFileContainer*>(Container()); container && !container->HasLocalArchive())
            container->DownloadArchive();
    } else if (IInstallRoot* root = CurrentInstall()) {
        auto* rootArchive = dynamic_cast<IFileRelated*>(root->RootContainer());
        if (rootArchive && SameText(rootArchive->GetFullArchiveFile(), GetFullArchiveFile()))
            archive = &GlobalArchiveComponent();
    }
    if (!archive) {
        own = std::make_unique<TFrnmCompress>(nullptr);
        archive = own.get();
    }
    // The numbered name applies when ReplaceLockedFile found the target in use.
    const std::string extractName = FInstalledUnderNumberedName ? FNumberedName : FDestName;
    // The journal notes the destination before it is written, so an incomplete run can withdraw
    // it.
    if (TInstallJournal* journal = ActiveInstallJournal()) journal->NoteFile(AddBackslash(GetFullDestDir()) + extractName);
    // The folders made for the file are the installation's: the record lists them for removal.
    const std::vector<std::string> created = ForceFoldersNotingCreated(GetFullDestDir());
    // Folders are added to the uninstall record only when the component has one, i.e. when
    // Uninstall is set.
    if (const std::string record = UninstallRecordOfRun(); !record.empty())
        for (const std::string& folder : created) AddUninstallFolder(record, folder);
    const std::string archiveFile = GetFullArchiveFile();
    if (Trim(archiveFile).empty()) ArchiveBlank();
    // Runs on both paths. It detaches the handlers, passes an abort on to the global archive, and
    // sends the step-ended code. If a receiver raises, the abort flag is set and that exception
    // goes on.
    auto finish = [&] {
        ClearArchiveHandlers(*archive);
        archive->OnAborted = nullptr;
        // A cancel in an own archive would otherwise not reach the run's shared archive.
        if (archive->Abort()) GlobalArchiveComponent().SetAbort(true);
        try {
            SendDialogCode(this, this, dcStepEnded, nullptr);
        } catch (...) {
            archive->SetAbort(true);
            throw;
        }
    };
    // Extraction and the after-install work form one unit: any exception still runs finish before
    // it propagates.
    try {
        archive->SetCompressedFile(archiveFile);
        archive->SetExtractDirectory(GetFullDestDir());
        archive->SetExtractName(extractName);
        archive->SetOverwrite(FOverwriteMode);
        SetUpArchive(*archive);
        archive->Extract();
        AfterInstallSteps();
        if (OnAfterInstall) OnAfterInstall(this);
        Inform(icFileInstalled, this);
        TInstallContainer::InstallObjects();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // A cancel that came while the file was finishing takes effect now that it is complete.
    if (archive->Abort()) Abort();
}

// Byte counts are narrowed to int for the parameter. The information code is chosen by the current
// state, and a state outside the three operations sends none.
void TCustomInstallFile::ArchiveStatus(TFrnmCompress*, const TlzhFileStats& stats) {
    TFileStatusParameter parameter;
    parameter.FileBytesDone = static_cast<int>(stats.BytesDone);
    parameter.FilePercent = stats.Percent;
    parameter.FileName = FFileName;
    parameter.FileStats = stats;
    parameter.TotalBytesDone = static_cast<int>(stats.TotalBytesDone);
    parameter.TotalPercent = stats.TotalPercent;
    if (OnStatus) OnStatus(this, stats.Percent, stats.TotalPercent);
    SendDialogCode(this, this, dcFileStatus, &parameter);
    // The pair carries this file and the parameter object, which both live until the method
    // returns.
    TParameterPair pair(this, &parameter);
    switch (FState) {
        case ifsCompress: Inform(icCompressStatus, &pair); break;
        case ifsInstall: Inform(icInstallStatus, &pair); break;
        case ifsCopying: Inform(icCopyStatus, &pair); break;
        default: break;
    }
}

// Tag serves as a handled mark. When no OnNewDisk handler exists and no receiver of the codes has
// made Tag non-zero, the user is asked, and Cancel aborts the archive.
void TCustomInstallFile::ArchiveNewDisk(TFrnmCompress* archive, int disk, std::string& path) {
    SetTag(0);
    TDiskParameter parameter;
    parameter.DiskNumber = disk;
    // The suggested path starts as the archive's own folder. The handler and the receivers may
    // change it.
    parameter.Path = RemoveBackslash(ExtractFilePath(GetFullArchiveFile()));
    TParameterPair pair(this, &parameter);
    if (OnNewDisk) OnNewDisk(this, disk, parameter.Path);
    SendDialogCode(this, this, dcNewDisk, &pair);
    Inform(icNewDisk, &pair);
    if (!OnNewDisk && Tag() == 0 &&
        MessageDlg(Format(TranslateMessageText("Please insert disk #%d"), {disk}), mtInformation,
                   TMsgDlgButtons{mbOK, mbCancel}) == mrCancel)
        archive->SetAbort(true);
    // The final path goes back to the archive and becomes the main archive specifier's folder for
    // later disks. A failed lookup of that specifier is ignored.
    path = RemoveBackslash(parameter.Path);
    try {
        StandardPathSpecifiers().Find<TpsMainArchiveFile>().ArchiveFolder = path;
    } catch (const std::exception&) {
    }
    SetTag(0);
}

// ---------------------------------------------------------------- build side

void TCustomInstallFile::RunBuildStep(TInstallFileState state, const std::function<void()>& body) {
    // Sets the state, then runs the body. On every exit End resets the state, detaches the
    // handlers and sends the step-ended code, ignoring errors from its receivers.
    FState = state;
    TFrnmCompress& archive = GlobalArchiveComponent();
    struct End {
        TCustomInstallFile* self;
        TFrnmCompress& archive;
        ~End() {
            self->FState = ifsNone;
            self->ClearArchiveHandlers(archive);
            // The abort flag stays as the operation left it: set only when it was aborted or failed.
            try {
                SendDialogCode(self, self, dcStepEnded, nullptr);
            } catch (...) {
            }
        }
    } end{this, archive};
    // An EAbort ends the step quietly. Any other exception propagates after End has run.
    try {
        body();
    } catch (const EAbort&) {
        // A handler's silent abort, or an excluded file, skips the step.
    }
}

// The before-handlers and the notification run before the Include test, so they are called even
// for an excluded file. The exclusion then skips the step through EAbort.
void TCustomInstallFile::Compress() {
    RunBuildStep(ifsCompress, [this] {
        TFrnmCompress& archive = GlobalArchiveComponent();
        if (OnBeforeCompress) OnBeforeCompress(this);
        Inform(icBeforeCompress, this);
        const std::string archiveFile = GetFullArchiveFile();
        if (Trim(archiveFile).empty()) ArchiveBlank();
        if (!Include()) throw EAbort("");
        WinForceDirectories(ExtractFileDir(archiveFile));
        archive.SetCompressedFile(archiveFile);
        SetUpArchive(archive);
        // The entry is stored under FUniqueID, which ReadInfoFromArchive later looks up with
        // IndexOfID.
        archive.Compress(AddToArchive() == lzcOnlyAdd, FUniqueID);
        FCompressState = 2;
        if (OnAfterCompress) OnAfterCompress(this);
        Inform(icAfterCompress, this);
    });
}

// Only the status handler is hooked for a copy. The archive's abort and new-disk handlers are not
// set here.
void TCustomInstallFile::CopyFile() {
    RunBuildStep(ifsCopying, [this] {
        TFrnmCompress& archive = GlobalArchiveComponent();
        if (OnBeforeCopy) OnBeforeCopy(this);
        Inform(icBeforeCopy, this);
        if (!Include()) throw EAbort("");
        CheckDestDir();
        WinForceDirectories(GetFullDestDir());
        archive.OnStatus = [this](TFrnmCompress* a, const TlzhFileStats& stats) { ArchiveStatus(a, stats); };
        archive.SetOverwrite(FOverwriteMode);
        archive.CopyFile(FullSourcePath(), FullDestPath());
        if (OnAfterCopy) OnAfterCopy(this);
        Inform(icAfterCopy, this);
    });
}

// The size comes from opening the source, which raises when that fails. The date starts at 0. The
// version is cut to 20 characters.
void TCustomInstallFile::ReadFileInfo() {
    const std::string path = FullSourcePath();
    TWinFileStream in;
    if (!in.Open(path, platform::FileAccess::Read, platform::FileShare::DenyNone, platform::FileCreate::OpenExisting))
        throw IECustomInstallFile(
            "Could not open or find the following file when trying to read the Size, Date, and Version :%s", {path});
    FSize = in.Size();
    in.Close();
    TDateTime date = 0;
    WinGetLastWriteTime(path, date);
    FSourceDate = date;
    TVersionResource& reader = SharedVersionResource();
    reader.SetFileName(path);
    FSourceVersion = reader.VersionInfo()->FileVersion.substr(0, 20);
}

// During a run the information is read at most once. The archive is chosen by the same rules as in
// GetFullArchiveFile.
void TCustomInstallFile::ReadInfoFromArchive() {
    if (InstallRunning() && FInfoRead) return;
    const TDistributeType type = CurrentDistributeType();
    std::string archiveFile;
    if (type == dtTraditional || (type == dtTraditionalNet && !Net())) {
        archiveFile = GetFullArchiveFile();
    } else if (HasOwnArchive() && HasLocalArchive()) {
        archiveFile = LocalArchive();
        if (Trim(archiveFile).empty()) FindRecordedLocalFile(archiveFile);
    } else if (auto* container = dynamic_cast<TFileContainer*>(Container())) {
        // A container archive that is not yet local gives no information, and the method returns
        // without raising.
        if (!container->HasLocalArchive()) return;
        archiveFile = container->GetLocalArchivePath();
    } else {
        throw IECustomInstallFile(
            "%s cannot perform ReadInfoFromArchive because either no container is assigned or the container is not "
            "TFileContainer",
            {Name()});
    }
    if (Trim(archiveFile).empty()) ArchiveBlank();
    TFrnmCompress* archive = nullptr;
    std::unique_ptr<TFrnmCompress> own;
    if (IInstallRoot* root = CurrentInstall())
        if (auto* rootArchive = dynamic_cast<IFileRelated*>(root->RootContainer());
            rootArchive && SameText(rootArchive->GetFullArchiveFile(), archiveFile))
            archive = &GlobalArchiveComponent();
    if (!archive) {
        own = std::make_unique<TFrnmCompress>(nullptr);
        archive = own.get();
    }
    archive->SetCompressedFile(archiveFile);
    int position = archive->IndexOfID(FUniqueID);
    // When no entry has this identifier, nothing changes and FInfoRead stays false.
    if (position < 0) return;
    const TFileHeaderRecord& header = archive->GetFileStats(position).Header;
    FCompressedSize = header.CompressedSize;
    SetSourceInfo(header.FileSize, header.FileDate, header.FileVersion);
    FInfoRead = true;
}

// The record is 80 bytes: the size as 32 bits at 0, the date at 8, the name at 16 (at most 39
// bytes, so at least one zero follows it), and up to 20 version bytes at 56. Values are copied in
// the machine's byte order, and unused bytes stay zero.
void WriteFileListRecord(TCustomInstallFile& file, TStream& stream) {
    if (file.Name().size() >= 40)
        throw IECustomInstallFile("The name of %s is too long for the file list (at most 39 characters)",
                                  {file.Name()});
    char record[80] = {};
    const int32_t size = static_cast<int32_t>(file.Size());
    const TDateTime date = file.SourceDate();
    std::memcpy(record, &size, 4);
    std::memcpy(record + 8, &date, 8);
    std::memcpy(record + 16, file.Name().data(), file.Name().size());
    std::memcpy(record + 56, file.SourceVersion().data(), std::min<size_t>(file.SourceVersion().size(), 20));
    stream.WriteBuffer(record, sizeof record);
}

}  // namespace ostra
