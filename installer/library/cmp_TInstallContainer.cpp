// The install component tree: child order, the processing step, the dialog-code dispatch, the
// list of live install containers and the loading rules of Container and DestDirType.
#include "installer/library/cmp_TInstallContainer.h"

#include <algorithm>
#include <cmath>

#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "installer/library/cmp_TFileContainer.h"
#include "installer/library/cmp_TPathSpecifier.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_UninstallRecord.h"

namespace ostra {

namespace {

// Names used by the published OS set property, in the order given to Publish.
const char* const OSNames[] = {"os31win32", "oswin95", "oswinNT", "oswinNT351", "osUnidentified",
                               "osLinux",   "oswin2K", "oswin98", "oswinME",    "oswinXP"};

// The two registrations are joined with && so that both run during static initialisation and one
// constant holds the result; TInstallObject adds Container, DestDir and DestDirType to the
// TInstallContainer properties.
[[maybe_unused]] const bool kTInstallContainerPublished =
    Publish<TInstallContainer, TComponent>()
        .Boolean("Include", &TInstallContainer::Include, &TInstallContainer::SetInclude)
        .Default(true)
        .Set("InstallTypes", &TInstallContainer::InstallTypes, &TInstallContainer::SetInstallTypes, InstallTypeNames)
        .Default(TInstallTypeSet{itFull, itDefault, itCompact, itCustom})
        .Set("OS", &TInstallContainer::OS, &TInstallContainer::SetOS, OSNames)
        .Boolean("Uninstall", &TInstallContainer::Uninstall, &TInstallContainer::SetUninstall)
        .Default(true) &&
    Publish<TInstallObject, TInstallContainer>()
        .Component("Container", &TInstallObject::Container, &TInstallObject::SetContainer)
        .String("DestDir", &TInstallContainer::DestDir, &TInstallContainer::SetDestDir)
        .Component("DestDirType", &TInstallContainer::DestDirType, &TInstallContainer::SetDestDirType);

// A function-local static, built on first use, so containers created during static initialisation
// still find an existing list.
std::vector<TInstallContainer*>& LiveContainers() {
    static std::vector<TInstallContainer*> list;
    return list;
}

IInstallRoot* gCurrentInstall = nullptr;

}  // namespace

// The run-record key lives in a function-local static so it exists before any caller reads it.
std::string& RunRecordKeyValue() {
    static std::string key;
    return key;
}
const std::string& RunRecordKey() { return RunRecordKeyValue(); }
void SetRunRecordKey(const std::string& key) { RunRecordKeyValue() = key; }

IInstallRoot* CurrentInstall() { return gCurrentInstall; }
void SetCurrentInstall(IInstallRoot* root) { gCurrentInstall = root; }
bool IsInstallRoot(const TInstallContainer* container) {
    // True only for the root container of the current install; false when there is no current
    // install or no container.
    return container && gCurrentInstall && gCurrentInstall->RootContainer() == container;
}

const std::vector<TInstallContainer*>& InstallComponents() { return LiveContainers(); }

bool IsDesigning(const TComponent* component) {
    return component && component->ComponentState().Contains(csDesigning);
}
TDistributeType CurrentDistributeType() {
    // With no current install, traditional-net is the default distribution type.
    return gCurrentInstall ? gCurrentInstall->DistributeType() : dtTraditionalNet;
}
bool InstallRunning() { return gCurrentInstall && gCurrentInstall->Running(); }

// On Linux only Linux is selected by default; elsewhere the listed Windows versions, without the
// older and unidentified entries.
OSSet DefaultOSSet() {
    if (GetWindowsVersionCode() == osLinux) return OSSet{osLinux};
    return OSSet{oswin95, oswinNT, oswin2K, oswin98, oswinME, oswinXP};
}

// Rounds to the nearest percent: 512 of 2048 gives 25 and 1 of 3 gives 33; nothing known gives 0,
// and reaching or passing the size gives 100.
int DownloadPercent(int64_t totalBytes, int64_t fileSize) {
    if (fileSize <= 0 || totalBytes <= 0) return 0;
    if (totalBytes >= fileSize) return 100;
    return static_cast<int>(std::lround(static_cast<double>(totalBytes) * 100.0 / static_cast<double>(fileSize)));
}

// ---------------------------------------------------------------- TInstallContainer

TInstallContainer::TInstallContainer(TComponent* AOwner, int ARegisteredType)
    : TComponent(AOwner), FRegisteredType(ARegisteredType), FOS(DefaultOSSet()) {
    // A component placed on a form brings the standard path specifiers that are still missing.
    if (AOwner) StandardPathSpecifiers().CreateStandardSpecifiers(this, AOwner, true);
    // Every container joins the live list so that others can drop their references to it when it
    // is destroyed.
    LiveContainers().push_back(this);
}

TInstallContainer::~TInstallContainer() {
    auto& list = LiveContainers();
    // Asks each other live container to drop this one; the size check guards against the list
    // changing while RemoveReferences runs.
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(list.size()) && list[i] != this) list[i]->RemoveReferences(this);
    if (FDestDirType) FDestDirType->RemoveFreeNotification(this);
    // Only the list of child pointers is emptied here; the children themselves are not destroyed.
    FChildren.clear();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TInstallContainer* TInstallContainer::Children(int index) const {
    // Out-of-range indexes throw instead of reading past the list.
    if (index < 0 || index >= ChildCount())
        throw IEInstallContainer(
            "Tried to reference a helper component in the following component: %s. The following index was used: %d",
            {Name(), index});
    return FChildren[index];
}

// Always throws; reports the index and type count passed to Comp.
void TInstallContainer::CompError(int index, int count) const {
    throw IEInstallContainer(
        "Bad call to the Comp procedure which returns a TInstallObject for a TInstallContainer component. The "
        "parameters are probably reversed. Index: %d, ComponentType: %d",
        {index, count});
}

void TInstallContainer::AddObject(TInstallContainer* Child) {
    if (!Child) throw IEInstallContainer("Cannot add a blank base helper component to %s", {Name()});
    if (Child == this) throw IEInstallContainer("Circular reference");
    // Walks up through the Container links from this component; finding the child among the
    // ancestors would create a loop.
    for (TInstallContainer* up = this; up;) {
        if (up == Child) throw IEInstallContainer("Circular reference");
        auto* object = dynamic_cast<TInstallObject*>(up);
        up = object ? object->Container() : nullptr;
    }
    const int type = Child->RegisteredType();
    // Children stay ordered by registered type: the new child goes before the first one of equal
    // or higher type, so [2,5,5,9] plus a 5 puts it at index 1; duplicates are not checked.
    auto at = std::find_if(FChildren.begin(), FChildren.end(),
                           [type](TInstallContainer* c) { return c->RegisteredType() >= type; });
    // A TINSTALLBDE child always goes to the front, whatever its registered type.
    if (SameText(Child->ClassName(), "TINSTALLBDE")) at = FChildren.begin();
    FChildren.insert(at, Child);
}

// Removes only the first occurrence; a null or unknown child is ignored.
void TInstallContainer::RemoveObject(TInstallContainer* Child) {
    if (!Child) return;
    auto it = std::find(FChildren.begin(), FChildren.end(), Child);
    if (it != FChildren.end()) FChildren.erase(it);
}

void TInstallContainer::RemoveReferences(TComponent* AComponent) {
    // Called from the destructor of AComponent, whose dynamic type is then TInstallContainer.
    if (auto* object = dynamic_cast<TInstallContainer*>(AComponent)) RemoveObject(object);
}

// Zero means no type was declared, and asking for it throws.
int TInstallContainer::RegisteredType() const {
    if (FRegisteredType) return FRegisteredType;
    throw IEInstallContainer("Class must declare a registered type");
}

void TInstallContainer::Process() {
    // A container whose OS set excludes the running system is switched off for good, and the
    // before-events still fire for it.
    if (!FOS.Contains(GetWindowsVersionCode())) FInclude = false;
    try {
        if (OnBeforeProcess) OnBeforeProcess(this);
        SendDialogCode(this, this, dcBeforeProcess, nullptr);
        if (!FInclude) return;
        SendDialogCode(this, this, dcProcessIncluded, nullptr);
        // Custom installs take every included container; other install types need the container to
        // list that type.
        if (FSelectedInstallType != itCustom && !FInstallTypes.Contains(FSelectedInstallType)) return;
        InstallObjects();
        FProcessed = true;
        // The uninstall record is written only when uninstalling is on and there is a current
        // install.
        if (const std::string record = UninstallRecordOfRun(); !record.empty()) WriteUninstallInfo(record);
        if (OnAfterProcess) OnAfterProcess(this);
        SendDialogCode(this, this, dcAfterProcess, nullptr);
    } catch (const EAbort&) {
        // A silent abort ends this component's step only.
    }
}

// Empty when there is no current install or uninstall is off.
std::string TInstallContainer::UninstallRecordOfRun() const {
    return gCurrentInstall && FUninstall ? UninstallRecordKey(gCurrentInstall->ProductName()) : std::string();
}

void TInstallContainer::InstallObjects() {
    // Set before the children run, because TInstallObject::Process of a child waits for its
    // container to be marked processed while an install runs.
    FProcessed = true;
    // A child may leave the list while it is processed: work on a copy and skip those gone.
    const std::vector<TInstallContainer*> children = FChildren;
    for (TInstallContainer* child : children)
        if (std::find(FChildren.begin(), FChildren.end(), child) != FChildren.end() && child->FProcessedByContainer)
            child->Process();
}

bool TInstallContainer::IsSelected() const {
    if (!FInclude) return false;
    return FSelectedInstallType == itCustom || FInstallTypes.Contains(FSelectedInstallType);
}

// Propagates depth-first, so a whole subtree shares one selected install type.
void TInstallContainer::SetSelectedInstallType(TInstallType value) {
    for (TInstallContainer* child : FChildren) child->SetSelectedInstallType(value);
    FSelectedInstallType = value;
}

void TInstallContainer::ShowStatusText(const std::string& text) {
    TMessageParameter parameter(text);
    SendDialogCode(this, this, dcShowStatusText, &parameter);
}

void TInstallContainer::HideStatusText() { SendDialogCode(this, this, dcHideStatusText, nullptr); }

void TInstallContainer::SetDestDirType(TCustomPathSpecifier* value) {
    // Marked as assigned even when the value is unchanged, so that Loaded knows the stream set it.
    FDestDirTypeAssigned = true;
    // Validation runs only outside loading, when the chosen specifier may reject this user.
    if (!Loading() && value) value->ValidateUser(this);
    if (FDestDirType == value) return;
    if (FDestDirType) FDestDirType->RemoveFreeNotification(this);
    FDestDirType = value;
    // The free notification lets Notification clear the pointer when the specifier is destroyed.
    if (value) value->FreeNotification(this);
}

std::string TInstallContainer::GetFullDestDir() {
    // The specifier's path and DestDir are joined as they are, with no separator added, and any
    // trailing backslash is removed.
    if (FDestDirType) return RemoveBackslash(FDestDirType->GetPath(this) + FDestDir);
    return RemoveBackslash(FDestDir);
}

void TInstallContainer::Loaded() {
    TComponent::Loaded();
    // A default installed by the design-time constructor is cleared when loading did not assign
    // DestDirType.
    if (FDefaultDestDirTypePending && !FDestDirTypeAssigned) SetDestDirType(nullptr);
    FDefaultDestDirTypePending = false;
}

void TInstallContainer::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDestDirType) FDestDirType = nullptr;
}

// ---------------------------------------------------------------- TInstallObject

TInstallObject::TInstallObject(TComponent* AOwner, int ARegisteredType) : TInstallContainer(AOwner, ARegisteredType) {
    // Only at design time with a current root: a new object joins the root, takes the container
    // destination specifier with an empty DestDir, and marks both defaults as pending for Loaded.
    if (IsDesigning(AOwner) && gCurrentInstall && gCurrentInstall->RootContainer()) {
        TInstallContainer* root = gCurrentInstall->RootContainer();
        TCustomPathSpecifier* folder = &StandardPathSpecifiers().Find<TpsContainerDestDir>();
        root->AddObject(this);
        FContainer = root;
        FDestDirType = folder;
        FDestDirType->FreeNotification(this);
        SetDestDir("");
        FDefaultContainerPending = true;
        FDefaultDestDirTypePending = true;
    }
}

void TInstallObject::SetContainer(TInstallContainer* value) {
    FContainerAssigned = true;
    if (value == FContainer) return;
    // Found before anything changes, so that a missing specifier leaves the object where it was.
    TCustomPathSpecifier* folder =
        value && !Loading() ? &StandardPathSpecifiers().Find<TpsContainerDestDir>() : nullptr;
    // Joins the new container before leaving the old one; AddObject throws on a loop, leaving the
    // old link untouched.
    if (value) value->AddObject(this);
    if (FContainer) FContainer->RemoveObject(this);
    FContainer = value;
    if (Loading()) return;
    if (value) {
        SetDestDirType(folder);
        SetDestDir("");
    } else if (dynamic_cast<TpsContainerDestDir*>(FDestDirType)) {
        FDestDirType->RemoveFreeNotification(this);
        FDestDirType = nullptr;
    }
}

void TInstallObject::Process() {
    // While an install runs, an object with a container waits until that container has been
    // processed; otherwise it processes at once.
    if (!InstallRunning() || !FContainer || FContainer->Processed()) TInstallContainer::Process();
}

void TInstallObject::RemoveReferences(TComponent* AComponent) {
    TInstallContainer::RemoveReferences(AComponent);
    // Destroying the container detaches this object through SetContainer.
    if (AComponent == FContainer) SetContainer(nullptr);
}

void TInstallObject::Loaded() {
    // The container default is settled first, then the base class settles DestDirType.
    if (FDefaultContainerPending && !FContainerAssigned) SetContainer(nullptr);
    FDefaultContainerPending = false;
    TInstallContainer::Loaded();
}

// Only direct children with a registered type of rtInstallFile or above receive the code; it does
// not go deeper, and a null container does nothing.
void SendDialogCode(TInstallContainer* Container, TInstallContainer* Sender, int Code, TObject* Parameter) {
    if (!Container) return;
    for (int i = 0; i < Container->ChildCount(); ++i) {
        TInstallContainer* child = Container->Children(i);
        if (child->RegisteredType() >= rtInstallFile) child->DoDialogEvent(Sender, Code, Parameter);
    }
}

// Counts the children that are file containers; Containers indexes among those children only.
int TInstallContainer::ContainerCount() const { return CountOfClass<TFileContainer>(); }

TFileContainer* TInstallContainer::Containers(int index) const { return Comp<TFileContainer>(index); }

}  // namespace ostra
