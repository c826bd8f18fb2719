// File containers: the three passes, the pass totals, the information codes of the files and the
// container's folder specifier.
#include "installer/library/cmp_TFileContainer.h"

#include <cmath>

#include "host/PropertyRegistry.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

// Both registrations run once at static initialisation; the && means the TpsFileContainer property
// is published only if the TFileContainer one reports success.
[[maybe_unused]] const bool kTFileContainerPublished =
    Publish<TFileContainer, TFileRelated>().String("Description", &TFileContainer::Description,
                                                   &TFileContainer::SetDescription) &&
    Publish<TpsFileContainer, TComponent>().Component("FileContainer", &TpsFileContainer::FileContainer,
                                                      &TpsFileContainer::SetFileContainer);

int RoundedPercent(int64_t part, int64_t whole) {
    if (whole == 0) return 0;
    return static_cast<int>(std::lround(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
}

// Sets the current action for a pass and clears it at the end, also on failure.
class ActionScope {
public:
    // Holds a reference to the container's own FCurrentAction, so the scope must not outlive that
    // container.
    ActionScope(uint8_t& action, uint8_t value) : FAction(action) { FAction = value; }
    // Resets to 0 whatever value was there before the scope began.
    ~ActionScope() { FAction = 0; }

private:
    uint8_t& FAction;
};

// Announces the end of a pass (dialog code -996), also on failure.
struct EndPass {
    // Not owned; the container whose pass is ending.
    TFileContainer* self;
    // The container is both sender and subject of the dcStepEnded code.
    ~EndPass() { SendDialogCode(self, self, dcStepEnded, nullptr); }
};

}  // namespace

// ---------------------------------------------------------------- TpsFileContainer

TpsFileContainer::~TpsFileContainer() = default;

// The old container's free notification is dropped and the new one's registered, so Notification
// can clear FFileContainer when that container is destroyed. Passing the current value removes and
// then re-adds the same registration.
void TpsFileContainer::SetFileContainer(TFileContainer* value) {
    if (FFileContainer) FFileContainer->RemoveFreeNotification(this);
    FFileContainer = value;
    if (value) value->FreeNotification(this);
}

// Throws for any TFileContainer, including groups and directories derived from it, and for any
// install file. A path into a container is never handed to such a component.
void TpsFileContainer::ValidateUser(TComponent* Component) {
    if (dynamic_cast<TFileContainer*>(Component) || dynamic_cast<TCustomInstallFile*>(Component))
        throw IEPathSpecifier("A file container cannot reference another file container or group");
}

// With no container set, this text and GetShortCaption's are the same.
std::string TpsFileContainer::GetDescription() const {
    if (!FFileContainer) return "Path specifier for unknown file container";
    return "Path into which " + FFileContainer->Description() + " will be installed";
}

std::string TpsFileContainer::GetShortCaption() const {
    if (!FFileContainer) return "Path specifier for unknown file container";
    return "<" + FFileContainer->Description() + ">";
}

// ValidateUser runs first, so a refused component throws even when no container is set. An unset
// container yields an empty path.
std::string TpsFileContainer::GetPath(TComponent* Component) {
    ValidateUser(Component);
    return FFileContainer ? FFileContainer->GetFullDestDir() : std::string();
}

// After streaming, the named container takes this specifier as its own. AdoptSpecifier then
// deletes the one the container made, if that one still pointed at the container.
void TpsFileContainer::Loaded() {
    TCustomPathSpecifier::Loaded();
    if (FFileContainer && FFileContainer->OwnSpecifier() != this) FFileContainer->AdoptSpecifier(this);
}

void TpsFileContainer::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomPathSpecifier::Notification(AComponent, Operation);
    // Clearing the pointer makes later GetPath calls return an empty path instead of using a
    // destroyed container.
    if (Operation == opRemove && AComponent == FFileContainer) FFileContainer = nullptr;
}

// ---------------------------------------------------------------- TFileContainer

TFileContainer::TFileContainer(TComponent* AOwner, int ARegisteredType, bool ownSpecifier)
    : TFileRelated(AOwner, ARegisteredType), FMakesOwnSpecifier(ownSpecifier) {
    // Does nothing unless ownSpecifier was passed and the container has an owner.
    CreateOwnSpecifier();
}

// The specifier is a sibling owned by the container's owner and gets the first free name. With
// psFileContainer and psFileContainer1 taken, the loop tries psFileContainer1 (n becomes 2), then
// psFileContainer2 (n becomes 3), which is free.
void TFileContainer::CreateOwnSpecifier() {
    TComponent* owner = Owner();
    if (!FMakesOwnSpecifier || !owner) return;
    FOwnSpecifier = CreateComponent<TpsFileContainer>(owner);
    std::string name = "psFileContainer";
    for (int n = 1; owner->FindComponent(name); ++n) name = "psFileContainer" + std::to_string(n);
    FOwnSpecifier->SetName(name);
    FOwnSpecifier->SetFileContainer(this);
    // Each side watches the other: the specifier through SetFileContainer, the container here.
    // Whichever is destroyed first leaves the survivor with no dangling pointer.
    FOwnSpecifier->FreeNotification(this);
}

// Adopting the current specifier is a no-op. The old one is deleted only if it still names this
// container; a specifier already serving another container is left alone.
void TFileContainer::AdoptSpecifier(TpsFileContainer* specifier) {
    TpsFileContainer* old = FOwnSpecifier;
    if (old == specifier) return;
    // The notification is dropped and FOwnSpecifier replaced before the delete, so the deletion
    // cannot clear the newly adopted pointer.
    if (old) old->RemoveFreeNotification(this);
    FOwnSpecifier = specifier;
    if (specifier) specifier->FreeNotification(this);
    if (old && old->FileContainer() == this) delete old;
}

void TFileContainer::Loaded() {
    TFileRelated::Loaded();
    // A form reader gives a streamed specifier the component of its name: the one this container
    // made may now name another container.
    if (FOwnSpecifier && FOwnSpecifier->FileContainer() != this) {
        // The streamed specifier now belongs to another container, so it is only forgotten, not
        // deleted, before a fresh one is made.
        FOwnSpecifier->RemoveFreeNotification(this);
        FOwnSpecifier = nullptr;
        CreateOwnSpecifier();
    }
}

// Install files are freed first. The specifier is deleted only if it is not already being
// destroyed, as happens when its owner frees all its components.
TFileContainer::~TFileContainer() {
    ClearFiles();
    if (FOwnSpecifier && !FOwnSpecifier->ComponentState().Contains(csDestroying)) {
        TpsFileContainer* specifier = FOwnSpecifier;
        // Nulled before the delete so the resulting Notification finds nothing left to clear.
        FOwnSpecifier = nullptr;
        delete specifier;
    }
}

void TFileContainer::Notification(TComponent* AComponent, TOperation Operation) {
    TFileRelated::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FOwnSpecifier) FOwnSpecifier = nullptr;
}

// Counts and indexes run over install-file children only; Files(i) is the i-th file, not the i-th
// child.
int TFileContainer::FileCount() const { return CountOfClass<TCustomInstallFile>(); }
TCustomInstallFile* TFileContainer::Files(int index) const { return Comp<TCustomInstallFile>(index); }
void TFileContainer::ClearFiles() { FreeChildrenOfClass<TCustomInstallFile>(); }

// Returns the first file whose full source path matches path under SameText, or nullptr.
TCustomInstallFile* TFileContainer::FindFileBySource(const std::string& path) const {
    for (int i = 0; i < FileCount(); ++i)
        if (SameText(Files(i)->FullSourcePath(), path)) return Files(i);
    return nullptr;
}

// Counts a net file whether or not it is included.
bool TFileContainer::HasNetFiles() const {
    for (int i = 0; i < FileCount(); ++i)
        if (Files(i)->Net()) return true;
    return false;
}

// Never true under the traditional distribution type. Otherwise true for an included net file that
// has no NetLocation of its own.
bool TFileContainer::NeedsNetFiles() const {
    if (CurrentDistributeType() == dtTraditional) return false;
    for (int i = 0; i < FileCount(); ++i) {
        TCustomInstallFile* f = Files(i);
        if (f->Net() && f->Include() && !f->NetLocation()) return true;
    }
    return false;
}

// With all false, an unselected child is skipped, and for a sub-container that drops its whole
// subtree. Sub-containers are counted only with withContainers. Children that are neither files
// nor file containers add nothing.
int64_t TFileContainer::GetSize(bool all, bool withContainers) {
    int64_t total = 0;
    for (int i = 0; i < ChildCount(); ++i) {
        TInstallContainer* child = Children(i);
        if (!all && !child->IsSelected()) continue;
        if (auto* file = dynamic_cast<TCustomInstallFile*>(child))
            total += file->Size();
        else if (auto* container = dynamic_cast<TFileContainer*>(child); container && withContainers)
            total += container->GetTotalSize(all);
    }
    return total;
}

// Unlike GetSize, this always recurses into sub-containers.
int64_t TFileContainer::GetCompressedSize(bool all) {
    int64_t total = 0;
    for (int i = 0; i < ChildCount(); ++i) {
        TInstallContainer* child = Children(i);
        if (!all && !child->IsSelected()) continue;
        if (auto* file = dynamic_cast<TCustomInstallFile*>(child))
            total += file->CompressedSize();
        else if (auto* container = dynamic_cast<TFileContainer*>(child))
            total += container->GetCompressedSize(all);
    }
    return total;
}

std::string TFileContainer::GetLocalArchivePath() {
    // The blank test uses the trimmed text, but the untrimmed LocalArchive is returned.
    if (!Trim(LocalArchive()).empty()) return LocalArchive();
    std::string recorded;
    if (FindRecordedLocalFile(recorded)) return recorded;
    throw IEFileContainer(
        "%s has not yet downloaded the archive file and therefore cannot retrieve the path of the archive file",
        {Name()});
}

// Depth first: this container's files, then each sub-container's whole subtree. An exception
// leaves FInfoRead as it was, so the flag is set only after the full walk succeeds.
void TFileContainer::ReadInfoFromArchive() {
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* file = dynamic_cast<TCustomInstallFile*>(Children(i))) file->ReadInfoFromArchive();
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* container = dynamic_cast<TFileContainer*>(Children(i))) container->ReadInfoFromArchive();
    FInfoRead = true;
}

void TFileContainer::ReadFileInfo() {
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* file = dynamic_cast<TCustomInstallFile*>(Children(i))) file->ReadFileInfo();
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* container = dynamic_cast<TFileContainer*>(Children(i))) container->ReadFileInfo();
}

// Codes outside 1 to 4 are ignored. FCurrentAction ends at 0 in every case, so information events
// after the action are not handled.
void TFileContainer::DoAction(uint8_t action) {
    switch (action) {
        case 1: Compress(0); break;
        case 2: Process(); break;
        case 3: CopyFiles(); break;
        case 4: {
            // Reflecting needs the run's reflect handler, which the run installs; without one the
            // action only marks the pass.
            ActionScope scope(FCurrentAction, 4);
            break;
        }
        default: break;
    }
    FCurrentAction = 0;
}

// Action 2 makes DoInformationEventControl handle the children's progress events for the length of
// the pass.
void TFileContainer::InstallObjects() {
    ActionScope scope(FCurrentAction, 2);
    // Runs on both success and failure: it reads the abort flag, ends the step, and fires
    // OnAfterInstallObjects only when FRaiseAfterInstallObjects is set.
    auto finish = [&] {
        bool aborted = GlobalArchiveComponent().Abort();
        SendDialogCode(this, this, dcStepEnded, nullptr);
        if (FRaiseAfterInstallObjects && OnAfterInstallObjects) OnAfterInstallObjects(this, aborted);
    };
    try {
        std::string recorded;
        // A recorded local archive found on disk replaces LocalArchive before the archive info is
        // read.
        if (FindRecordedLocalFile(recorded)) SetLocalArchive(recorded);
        ReadInfoFromArchive();
        SendDialogCode(this, this, dcContainerStarts, nullptr);
        Inform(icPassStarts, nullptr);
        // The total covers selected children only. FPassDone starts at 0, so percentages count
        // from the beginning of this pass.
        FPassTotal = GetTotalSize(false);
        FPassDone = 0;
        if (OnBeforeInstallObjects) OnBeforeInstallObjects(this);
        // During the base install, children report through DoInformationEventControl, which
        // advances FPassDone.
        TInstallContainer::InstallObjects();
        Inform(icPassEnded, nullptr);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The two force options contradict each other: one keeps net files local, the other sends every
// file to the net archive.
void TFileContainer::Compress(uint8_t options) {
    if ((options & coForceNetFilesLocal) && (options & coForceFilesNet))
        throw IEFileContainer("Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress");
    ActionScope scope(FCurrentAction, 1);
    EndPass endPass{this};
    // An excluded container returns at once; EndPass still sends the step-end code, but no
    // icPassEnded is informed.
    if (!StartBuildPass((options & coIncludeExcluded) != 0)) return;
    const std::string archiveFolder = RemoveBackslash(ExtractFilePath(GetFullArchiveFile()));
    std::string netArchive = LocalArchive();
    try {
        netArchive = archiveFolder + "\\" + NetFolderName() + "\\" + Name() + ".1";
        SetLocalArchive(netArchive);
    } catch (const IEFileRel_NoNetLocation&) {
        // With coForceNetFilesLocal, a missing net location is tolerated: netFile is then false
        // for every child, so no file is sent to netArchive.
        if (!(options & coForceNetFilesLocal)) throw;
    }
    // A missing archive is no error; an existing one that cannot be deleted raises.
    auto deleteArchive = [&](const std::string& path) {
        if (WinFileExists(path) && !WinDeleteFile(path))
            throw IEFileContainer("%s cannot delete the archive file %s", {Name(), path});
    };
    // In overwrite mode, the .1 volume beside the archive file is removed before anything is
    // added.
    if (AddToArchive() == lzcOverwrite) deleteArchive(ChangeFileExt(GetFullArchiveFile(), ".1"));
    // The net archive is emptied when a file is net, or when every file is forced net and there is
    // at least one file.
    if (HasNetFiles() || ((options & coForceFilesNet) && FileCount() > 0)) deleteArchive(netArchive);

    // The loop walks the children as they were before compressing began, even if a child's
    // compression changes the child list.
    const std::vector<TInstallContainer*> children = [&] {
        std::vector<TInstallContainer*> list;
        for (int i = 0; i < ChildCount(); ++i) list.push_back(Children(i));
        return list;
    }();
    for (TInstallContainer* child : children) {
        auto* related = dynamic_cast<TFileRelated*>(child);
        // Only TFileRelated children take part; other children are skipped.
        if (!related) continue;
        auto* file = dynamic_cast<TCustomInstallFile*>(child);
        // coForceNetFilesLocal overrides both a file's Net flag and coForceFilesNet. Non-file
        // children are never net.
        const bool netFile = file && !(options & coForceNetFilesLocal) && (file->Net() || (options & coForceFilesNet));
        // The four saved settings are restored after each child, whether it succeeded or threw, so
        // the pass leaves no child redirected.
        const TlzhCommand savedAdd = related->AddToArchive();
        const std::string savedFile = related->ArchiveFile();
        TCustomPathSpecifier* const savedType = related->ArchiveFileType();
        const bool savedInclude = related->Include();
        // The settings of this pass are stored as they are, without the setters' rules.
        auto redirect = [&](TlzhCommand add, TCustomPathSpecifier* type, const std::string& archive) {
            related->SetAddToArchive(add);
            related->SetArchiveFileType(nullptr);
            related->SetArchiveFileType(type);
            related->SetArchiveFile(archive);
        };
        // The saved file name is set while the type is cleared, and the type is set last. This is
        // the reverse of redirect's order.
        auto restore = [&] {
            related->SetAddToArchive(savedAdd);
            related->SetArchiveFileType(nullptr);
            related->SetArchiveFile(savedFile);
            related->SetArchiveFileType(savedType);
            related->SetInclude(savedInclude);
        };
        try {
            // coIncludeExcluded includes an excluded child for this pass only; restore puts back
            // its old Include.
            if ((options & coIncludeExcluded) && !related->Include()) related->SetInclude(true);
            // The first matching case wins. A net file with its own NetLocation overwrites its own
            // archive. Another net file is added to its own per-file archive or the shared
            // netArchive. Then come cleared child archives, only-add for container archive types,
            // root-relative install sources, and finally relocation under archiveFolder.
            if (netFile && file->NetLocation())
                redirect(lzcOverwrite, nullptr, archiveFolder + "\\" + file->NetFolderName() + "\\" + file->Name() + ".1");
            else if (netFile)
                redirect(lzcOnlyAdd, nullptr,
                         file->HasOwnArchive()
                             ? archiveFolder + "\\" + file->NetFolderName() + "\\" + file->Name() + ".1"
                             : netArchive);
            else if (options & coClearChildArchives)
                redirect(lzcOnlyAdd, nullptr, "");
            else if (dynamic_cast<TpsContainerArchiveFile*>(savedType))
                related->SetAddToArchive(lzcOnlyAdd);
            else if (dynamic_cast<TpsInstallSource*>(savedType)) {
                // Falls back to this container's folder unless there is a current install whose
                // root container is an IFileRelated. For a folder C:\Setup and a saved file
                // sub\x.arc, the archive becomes C:\Setup\sub\x.arc.
                std::string folder = archiveFolder;
                if (IInstallRoot* root = CurrentInstall())
                    if (auto* rootArchive = dynamic_cast<IFileRelated*>(root->RootContainer()))
                        folder = RemoveBackslash(ExtractFilePath(rootArchive->GetFullArchiveFile()));
                redirect(lzcOverwrite, nullptr, AddBackslash(folder) + savedFile);
            } else if (options & coRelocateArchives)
                redirect(lzcOverwrite, nullptr, archiveFolder + StripDrive(related->GetFullArchiveFile()));
            // A sub-container runs its own full pass with the same options, with its own action
            // scope and step-end code.
            if (auto* container = dynamic_cast<TFileContainer*>(child))
                container->Compress(options);
            else if (file)
                file->Compress();
        } catch (...) {
            restore();
            throw;
        }
        restore();
    }
    // Reached only when every child compressed without throwing.
    if (OnAfterProcess) OnAfterProcess(this);
    Inform(icPassEnded, nullptr);
}

// OnBeforeProcess fires even for an excluded container, which then gets no pass start. The total
// is taken after ReadFileInfo has refreshed the files' info.
bool TFileContainer::StartBuildPass(bool all) {
    if (OnBeforeProcess) OnBeforeProcess(this);
    if (!Include()) return false;
    Inform(icPassStarts, nullptr);
    ReadFileInfo();
    FPassTotal = GetTotalSize(all);
    FPassDone = 0;
    return true;
}

// This container's files are copied before any sub-container's, each of which runs its own pass.
void TFileContainer::CopyFiles() {
    ActionScope scope(FCurrentAction, 3);
    EndPass endPass{this};
    if (!StartBuildPass(false)) return;
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* file = dynamic_cast<TCustomInstallFile*>(Children(i))) file->CopyFile();
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* container = dynamic_cast<TFileContainer*>(Children(i))) container->CopyFiles();
    if (OnAfterProcess) OnAfterProcess(this);
    Inform(icPassEnded, nullptr);
}

// Without a handler, the parameter is untouched and the file's tag stays as it was. The handler
// may change the path, which is written back.
void TFileContainer::DoNewDisk(TCustomInstallFile* file, TDiskParameter* parameter) {
    if (!OnNewDisk) return;
    std::string path = parameter->Path;
    OnNewDisk(file, parameter->DiskNumber, path);
    file->SetTag(1);
    parameter->Path = path;
}

void TFileContainer::DoReplacing(TCustomInstallFile* file) {
    if (OnReplacing) OnReplacing(file);
    // The handler runs before the dialog code is sent.
    SendDialogCode(this, file, dcReplaceFile, file);
}

void TFileContainer::DoStatus(TCustomInstallFile* file, TFileStatusParameter* parameter) {
    if (OnStatus) OnStatus(file, parameter->FilePercent, parameter->TotalPercent);
    SendDialogCode(this, file, dcFileStatus, parameter);
}

// FPassDone counts only finished files, so the running file's bytes are added. With a total of
// 1000, 400 done and 150 bytes of the current file, TotalBytesDone is 550 and TotalPercent 55.
void TFileContainer::FillTotals(TFileStatusParameter& parameter) {
    parameter.TotalBytesDone = static_cast<int>(FPassDone + parameter.FileBytesDone);
    parameter.TotalPercent = RoundedPercent(FPassDone + parameter.FileBytesDone, FPassTotal);
}

// Outside a pass, events are neither handled nor forwarded. Inside one, they are handled here and
// then passed to the parent, which applies its own pass totals.
void TFileContainer::DoInformationEventControl(TInstallContainer* Child, int Code, TObject* Parameter) {
    if (FCurrentAction == 0) return;
    // Both helpers throw when the parameter is not of the expected class, so every case below
    // works on checked types.
    auto fileOf = [&](TObject* p, const char* message) {
        auto* file = dynamic_cast<TCustomInstallFile*>(p);
        if (!file) throw IEFileContainer(message);
        return file;
    };
    auto pairOf = [&](TObject* p) {
        auto* pair = dynamic_cast<TParameterPair*>(p);
        if (!pair) throw IEFileContainer("DoInformationEventControl--PO is not a TList object");
        return pair;
    };
    switch (Code) {
        case icReplacing:
            if (!Parameter) throw IEFileContainer("%s got a nil PO parameter", {Name()});
            DoReplacing(fileOf(Parameter, "DoInformationEventControl parameter is not TInstallFile"));
            break;
        case icInstallStatus:
        case icCompressStatus:
        case icCopyStatus: {
            if (!Parameter) throw IEFileContainer("%s got a nil PO parameter", {Name()});
            TParameterPair* pair = pairOf(Parameter);
            TCustomInstallFile* file = fileOf(pair->File, "DoInformationEventControl says bad first parameter");
            auto* status = dynamic_cast<TFileStatusParameter*>(pair->Parameter);
            if (!status) throw IEFileContainer("DoInformationEventControl says bad second parameter");
            FillTotals(*status);
            DoStatus(file, status);
            // Totals are filled and the status sent before the finished file is added. Its final
            // report of 150 bytes reads 400 + 150 = 550, and FPassDone then becomes 550, so the
            // file is not counted twice.
            if (status->FileStats.Done) FPassDone += status->FileStats.Size;
            break;
        }
        case icNewDisk: {
            if (!Parameter) throw IEFileContainer("%s got a nil PO parameter", {Name()});
            TParameterPair* pair = pairOf(Parameter);
            TCustomInstallFile* file = dynamic_cast<TCustomInstallFile*>(pair->File);
            // The %d argument says which half of the pair, 1 for the file or 2 for the disk
            // parameter, had the wrong class.
            if (!file) throw IEFileContainer("DoInformationEventControl says bad %d parameter", {1});
            auto* disk = dynamic_cast<TDiskParameter*>(pair->Parameter);
            if (!disk) throw IEFileContainer("DoInformationEventControl says bad %d parameter", {2});
            DoNewDisk(file, disk);
            SendDialogCode(this, file, dcNewDisk, pair);
            break;
        }
        case icDownloadBlock: {
            if (!Parameter) throw IEFileContainer("%s got a nil PO parameter", {Name()});
            auto* download = dynamic_cast<TDownloadStatusParameter*>(Parameter);
            if (!download)
                throw IEFileContainer("The PO object passed to %s is not a TDownloadStatusParameter object", {Name()});
            // The handler is called before the download dialog code is sent.
            if (OnDataReceived)
                OnDataReceived(this, download->FileName, download->Bytes, download->TotalBytes, download->FileSize,
                               nullptr);
            SendDialogCode(this, this, dcDownloadStatus, download);
            break;
        }
        // A skipped or kept file is reported as 100% done with its full size, so the pass totals
        // still reach the end.
        case icFileSkipped:
        case icTargetKept: {
            if (!Parameter) throw IEFileContainer("%s got a nil PO parameter", {Name()});
            TCustomInstallFile* file = fileOf(Parameter, "DoInformationEventControl says bad first parameter");
            TFileStatusParameter status;
            status.FileBytesDone = static_cast<int>(file->Size());
            status.FilePercent = 100;
            status.FileName = file->FileName();
            FillTotals(status);
            DoStatus(file, &status);
            FPassDone += file->Size();
            break;
        }
        default: break;
    }
    // Forwarding happens after handling, so the parent sees the same event after this container
    // has updated its totals.
    if (Container()) Container()->DoInformationEventControl(Child, Code, Parameter);
}

// ---------------------------------------------------------------- TInstallDirectory

TInstallDirectory::TInstallDirectory(TComponent* AOwner) : TFileContainer(AOwner) {
    // Included by default. At design time, the description is numbered by the count of file
    // containers among the install's components; with two counted, it is "Install Directory 2".
    SetInclude(true);
    if (IsDesigning(AOwner)) {
        int containers = 0;
        for (TInstallContainer* c : InstallComponents()) containers += dynamic_cast<TFileContainer*>(c) != nullptr;
        SetDescription("Install Directory " + std::to_string(containers));
    }
}

// Walks backwards so that deleting a file does not shift the indexes of files not yet checked.
void TInstallDirectory::RemoveMissingFiles() {
    for (int i = FileCount() - 1; i >= 0; --i)
        if (!WinFileExists(Files(i)->FullSourcePath())) delete Files(i);
}

// ---------------------------------------------------------------- TCustomInstallGroup

TCustomInstallGroup::TCustomInstallGroup(TComponent* AOwner)
    : TFileContainer(AOwner, rtInstallGroup), FOptions(std::make_unique<TInstallGroupDialogOptions>()) {}

void TCustomInstallGroup::SetContainer(TInstallContainer* value) {
    // A null container becomes the current install's root container; with no current install, it
    // stays null.
    if (!value && CurrentInstall()) value = CurrentInstall()->RootContainer();
    // The root-or-group rule is skipped while loading, so streamed values are accepted as they
    // are.
    if (value && !Loading() && !IsInstallRoot(value) && !dynamic_cast<TCustomInstallGroup*>(value))
        throw IEInstallGroup(
            "A TInstallGroup component can only be contained by a TInstall, or another TInstallGroup component");
    TFileContainer::SetContainer(value);
}

}  // namespace ostra
