// TFileRelated: archive settings, the net location lookups, the run-record value of a downloaded
// archive and the download itself.
#include "installer/library/cmp_TFileRelated.h"

#include <cmath>

#include "host/PropertyRegistry.h"
#include "installer/library/Registry.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TFileContainer.h"
#include "installer/library/cmp_TNetInstallLocation.h"
#include "installer/library/cmp_TPathSpecifier.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

// The display names of the AddToArchive values, in the order of the enum, so that index 0 is
// lzcOverwrite, the published default.
const char* const LzhCommandNames[] = {"lzcOverwrite", "lzcOnlyAdd"};

// The constant exists only so that the Publish chain runs during static initialization and
// registers the four published properties with their getters and setters.
[[maybe_unused]] const bool kTFileRelatedPublished =
    Publish<TFileRelated, TInstallObject>()
        .Enum("AddToArchive", &TFileRelated::AddToArchive, &TFileRelated::SetAddToArchive, LzhCommandNames)
        .Default(lzcOverwrite)
        .String("ArchiveFile", &TFileRelated::ArchiveFile, &TFileRelated::SetArchiveFile)
        .Component("ArchiveFileType", &TFileRelated::ArchiveFileType, &TFileRelated::SetArchiveFileType)
        .Component("NetLocation", &TFileRelated::NetLocation, &TFileRelated::SetNetLocation);

}  // namespace

// Builds one registry subkey per component name under the run record key; AddBackslash puts
// exactly one separator between the two parts.
std::string LocalFileRecordKey(const std::string& componentName) {
    return AddBackslash(RunRecordKey()) + componentName;
}

// FDefaultContainerPending comes from TInstallObject. When it is set, the container archive
// specifier becomes a provisional ArchiveFileType. FDefaultArchiveTypePending lets Loaded drop
// that default again if streaming never assigns a type.
TFileRelated::TFileRelated(TComponent* AOwner, int ARegisteredType) : TInstallObject(AOwner, ARegisteredType) {
    // Marks this object as one whose files the container handles.
    FProcessedByContainer = true;
    if (FDefaultContainerPending) {
        FArchiveFileType = &StandardPathSpecifiers().Find<TpsContainerArchiveFile>();
        // The free notification makes Notification clear the pointer if the specifier is destroyed
        // first.
        FArchiveFileType->FreeNotification(this);
        FDefaultArchiveTypePending = true;
    }
}

// Returns true for the two specifiers whose path is the archive itself; with either of them
// ArchiveFile must stay empty. A null specifier gives false.
bool TFileRelated::NamesArchiveItself(const TCustomPathSpecifier* specifier) {
    return dynamic_cast<const TpsContainerArchiveFile*>(specifier) ||
           dynamic_cast<const TpsMainArchiveFile*>(specifier);
}

// Outside loading, a value is dropped while the type names the archive itself. During loading the
// stored value is taken as it stands, because ArchiveFileType may not have been streamed in yet.
void TFileRelated::SetArchiveFile(const std::string& value) {
    if (!Loading() && NamesArchiveItself(FArchiveFileType))
        FArchiveFile.clear();
    else
        FArchiveFile = value;
}

void TFileRelated::SetArchiveFileType(TCustomPathSpecifier* value) {
    // Set before anything else, even for null or an unchanged value, so that Loaded keeps a
    // streamed choice instead of clearing the constructor's default.
    FArchiveTypeAssigned = true;
    if (!Loading() && value) {
        value->ValidateUser(this);
        if (NamesArchiveItself(value)) FArchiveFile.clear();
    }
    // The validation and the clearing above still run when the same specifier is assigned again;
    // only the notification bookkeeping is skipped.
    if (value == FArchiveFileType) return;
    // The free notification moves from the old specifier to the new one, so exactly the current
    // one can clear the pointer through Notification.
    if (FArchiveFileType) FArchiveFileType->RemoveFreeNotification(this);
    FArchiveFileType = value;
    if (value) value->FreeNotification(this);
}

// Follows the same rule as SetArchiveFileType: the object stays registered for free notification
// only with the current location.
void TFileRelated::SetNetLocation(TCustomNetInstallLocation* value) {
    if (value == FNetLocation) return;
    if (FNetLocation) FNetLocation->RemoveFreeNotification(this);
    FNetLocation = value;
    if (value) value->FreeNotification(this);
}

void TFileRelated::Notification(TComponent* AComponent, TOperation Operation) {
    TInstallObject::Notification(AComponent, Operation);
    // Only removals matter. Each pointer that refers to the departing component is cleared so it
    // never dangles.
    if (Operation != opRemove) return;
    if (AComponent == FNetLocation) FNetLocation = nullptr;
    if (AComponent == FArchiveFileType) FArchiveFileType = nullptr;
}

void TFileRelated::SetContainer(TInstallContainer* value) {
    // Recorded even when the container does not change.
    FContainerAssigned = true;
    if (value == Container()) return;
    // Found before anything changes, so that a missing specifier leaves the object where it was.
    const bool intoArchive =
        !Loading() && (dynamic_cast<TFileRelated*>(value) || dynamic_cast<TCustomInstallGroup*>(value));
    // A container that is itself file-related or an install group means this object's files go
    // into that container's archive.
    TCustomPathSpecifier* archive = intoArchive ? &StandardPathSpecifiers().Find<TpsContainerArchiveFile>() : nullptr;
    TInstallObject::SetContainer(value);
    // While loading, the streamed ArchiveFileType and ArchiveFile are kept untouched.
    if (Loading()) return;
    if (intoArchive) {
        SetArchiveFileType(archive);
        FArchiveFile.clear();
    } else if (dynamic_cast<TpsContainerArchiveFile*>(FArchiveFileType)) {
        FArchiveFileType->RemoveFreeNotification(this);
        FArchiveFileType = nullptr;
    }
}

void TFileRelated::Loaded() {
    // If streaming never assigned ArchiveFileType, the provisional default from the constructor is
    // removed.
    if (FDefaultArchiveTypePending && !FArchiveTypeAssigned) SetArchiveFileType(nullptr);
    FDefaultArchiveTypePending = false;
    TInstallObject::Loaded();
    std::string recorded;
    // A local archive recorded by an earlier run, whose file still exists, is adopted without
    // downloading again.
    if (FindRecordedLocalFile(recorded)) FLocalArchive = recorded;
}

std::string TFileRelated::GetFullArchiveFile() {
    // The specifier's path for this object followed by ArchiveFile, without a trailing backslash.
    // With a self-naming type, ArchiveFile is empty, so the result is the specifier's path alone.
    if (FArchiveFileType) return RemoveBackslash(FArchiveFileType->GetPath(this) + FArchiveFile);
    return RemoveBackslash(FArchiveFile);
}

TCustomNetInstallLocation* TFileRelated::FindNetLocation() {
    if (FNetLocation) return FNetLocation;
    // An install file inside a container asks that container, which may in turn ask its own. A
    // container that is not a TFileContainer yields null and does not fall back to the default
    // location.
    if (RegisteredType() == rtInstallFile && Container()) {
        if (auto* container = dynamic_cast<TFileContainer*>(Container())) return container->FindNetLocation();
        return nullptr;
    }
    return DefaultNetLocation();
}

std::string TFileRelated::NetFolderName() {
    TCustomNetInstallLocation* location = FindNetLocation();
    // Example: host "h" with an empty directory over FTP gives "h\FTP Root directory". Any other
    // protocol gives "HTTP Root directory".
    if (!location) throw IEFileRel_NoNetLocation("Could not find a net install location for %s", {Name()});
    const TCustomLoginInformation& login = *location->LoginInformation();
    // A folder per server, and in it one per server folder.
    if (Trim(login.Directory()).empty())
        return MakeValidFileName(login.Hostname()) + "\\" +
               (login.Protocol() == ipFTP ? "FTP Root directory" : "HTTP Root directory");
    return MakeValidFileName(login.Hostname()) + "\\" + MakeValidFileName(login.Directory());
}

bool TFileRelated::HasLocalArchive() {
    // The in-memory path is trusted as it stands; only the recorded path is checked for existence.
    if (!Trim(FLocalArchive).empty()) return true;
    std::string path;
    return FindRecordedLocalFile(path);
}

bool TFileRelated::FindRecordedLocalFile(std::string& path) const {
    // Returns false, with path untouched, for an unnamed object, an empty run record key, a failed
    // read, an empty value or a file that no longer exists.
    if (Trim(Name()).empty() || RunRecordKey().empty()) return false;
    std::string value;
    try {
        value = ReadRegistryString(LocalMachineIndex, LocalFileRecordKey(Name()), "LocalFile", "");
    } catch (const std::exception&) {
        return false;
    }
    if (Trim(value).empty() || !WinFileExists(value)) return false;
    path = value;
    return true;
}

void TFileRelated::SaveLocalFile(const std::string& path) {
    // The same conditions that make FindRecordedLocalFile give up make this write nothing.
    if (Trim(Name()).empty() || Trim(path).empty() || RunRecordKey().empty()) return;
    try {
        TfrnmRegistry registry;
        SetRegistryRootByIndex(registry, LocalMachineIndex);
        // The key is created if missing, so a first run can record its file.
        if (registry.OpenKey(LocalFileRecordKey(Name()), true)) {
            registry.WriteString("LocalFile", path);
            registry.CloseKey();
        }
    } catch (const std::exception&) {
        // The record is a help for a repeated run; the download itself succeeded.
    }
}

namespace {

// A new local file for a download: a kept temporary file reserves a name, its ".1" form is taken
// when no file has it yet (and created empty to hold it), and the reserving file goes again.
std::string NewLocalArchiveName() {
    // Up to 100 reserved names are tried. A name is taken only if no file has its ".1" form and
    // the copy succeeds. The reserving file is deleted either way, and after the last failure an
    // exception is thrown.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string reserved = GetTempFilePath(true);
        std::string local = ChangeFileExt(reserved, ".1");
        bool free = !WinFileExists(local) && WinCopyFile(reserved, local, true);
        WinDeleteFile(reserved);
        if (free) return local;
    }
    throw EAPIRoutines("Cannot create a temporary file");
}

}  // namespace

void TFileRelated::DownloadArchive() {
    std::string recorded;
    // A file kept from an earlier run replaces the download entirely.
    if (FindRecordedLocalFile(recorded)) {
        FLocalArchive = recorded;
        return;
    }
    TCustomNetInstallLocation* location = FindNetLocation();
    if (!location) throw Exception(Format("Could not find a net install location for %s", {Name()}));
    if (!location->LoginInformation()->IsFilledIn()) {
        // The message names where the missing login data belongs: the object's own NetLocation, or
        // the TInstall component's defaults.
        if (FNetLocation)
            throw IEFileRelated(
                "%s could not install itself because the TNetLocation component's properties, in the NetLocation "
                "property, have not been filled in",
                {Name()});
        throw IEFileRelated(
            "%s could not install itself because the LoginInformation property of the TInstall component has not "
            "been properly filled in",
            {Name()});
    }
    FLocalArchive = NewLocalArchiveName();
    // Forwards each received block to DoDataReceived, reordering the arguments to bytes, total and
    // file size.
    location->OnOwnerDataReceived = [this](TCustomNetInstallLocation* sender, const std::string& remote,
                                           const char* buffer, int64_t fileSize, int64_t total, int64_t bytes) {
        DoDataReceived(sender, remote, static_cast<int>(bytes), static_cast<int>(total), static_cast<int>(fileSize),
                       buffer);
    };
    // Always detaches the handler so the location no longer calls into this object. On a net abort
    // it deletes the local file and answers true.
    auto finish = [&] {
        location->OnOwnerDataReceived = nullptr;
        if (NetAbort()) {
            WinDeleteFile(FLocalArchive);
            FLocalArchive.clear();
            return true;
        }
        return false;
    };
    try {
        // The remote name is the component name with extension ".1"; for example, "Main" gives
        // "Main.1".
        location->Download(ChangeFileExt(Name(), ".1"), FLocalArchive);
    } catch (...) {
        // A failed download leaves no local file behind.
        std::string partial = FLocalArchive;
        // A user abort outranks the download's own error. The path is saved first because finish
        // may clear FLocalArchive.
        if (finish()) throw EAIUserAbort();
        WinDeleteFile(partial);
        FLocalArchive.clear();
        throw;
    }
    if (finish()) throw EAIUserAbort();
    // The run record is written only at run time, never at design time.
    if (!IsDesigning(this)) SaveLocalFile(FLocalArchive);
}

void TFileRelated::DoDataReceived(TObject* Sender, const std::string& FileName, int Bytes, int TotalBytes,
                                  int FileSize, const char* Buffer) {
    TDownloadStatusParameter parameter;
    parameter.Bytes = Bytes;
    parameter.FileName = FileName;
    parameter.FileSize = FileSize;
    parameter.TotalBytes = TotalBytes;
    // The status first goes to the OnDataReceived handler, then to the dialog, then to the
    // container, in that order.
    parameter.Percent = DownloadPercent(TotalBytes, FileSize);
    if (OnDataReceived) OnDataReceived(this, FileName, Bytes, TotalBytes, FileSize, Buffer);
    SendDialogCode(this, this, dcDownloadStatus, &parameter);
    Inform(icDownloadBlock, &parameter);
}

void TFileRelated::Inform(int Code, TObject* Parameter) {
    // Without a container the information goes nowhere.
    if (Container()) Container()->DoInformationEventControl(this, Code, Parameter);
}

}  // namespace ostra
