// Dialog managers, the page flow and screen placement (see the header).
#include "installer/library/dlgcmp_TDialogManager.h"

#include <cmath>

#include "host/PropertyRegistry.h"
#include "installer/library/cmp_TTranslator.h"

namespace ostra {

// Names of the TManagerType values as the published ManagerType property spells them; the Enum
// registration below takes this table together with the field.
const char* const ManagerTypeNames[8] = {"dmBeforeInstall", "dmAfterGoodInstall", "dmAfterBadInstall",
                                         "dmDuringCopyFiles", "dmChangeDisk",    "dmReboot",
                                         "dmRegistration",  "dmUninstall"};
// Names of the TFernmoorDialogPosition values for the published Position property, handed to its
// Enum registration below.
const char* const DialogPositionNames[9] = {"fdpCenterLeft", "fdpCenter",      "fdpCenterRight",
                                            "fdpBottomLeft", "fdpBottomCenter", "fdpBottomRight",
                                            "fdpTopLeft",    "fdpTopCenter",   "fdpTopRight"};

namespace {

// Builds a setter from a pointer to an int member, so each Integer property below needs no lambda
// of its own.
template <class T, int T::*Field>
void SetField(T& object, int value) {
    object.*Field = value;
}

// Registers the published properties of TDialogManager with their defaults: a 478 by 395 dialog,
// centred, zero offsets, shown before the installation. The flag exists only so that this chain
// runs during static initialisation.
[[maybe_unused]] const bool kTDialogManagerPublished =
    Publish<TDialogManager, TInstallObject>()
        .Integer("Height", &TDialogManager::Height, &SetField<TDialogManager, &TDialogManager::Height>)
        .Default(395)
        .Enum("ManagerType", &TDialogManager::ManagerType,
              [](TDialogManager& m, TManagerType v) { m.ManagerType = v; }, ManagerTypeNames)
        .Default(dmBeforeInstall)
        .Enum("Position", &TDialogManager::Position,
              [](TDialogManager& m, TFernmoorDialogPosition v) { m.Position = v; }, DialogPositionNames)
        .Default(fdpCenter)
        .Integer("RelativeLeftOffset", &TDialogManager::RelativeLeftOffset,
                 &SetField<TDialogManager, &TDialogManager::RelativeLeftOffset>)
        .Default(0)
        .Integer("RelativeTopOffset", &TDialogManager::RelativeTopOffset,
                 &SetField<TDialogManager, &TDialogManager::RelativeTopOffset>)
        .Default(0)
        .Integer("Width", &TDialogManager::Width, &SetField<TDialogManager, &TDialogManager::Width>)
        .Default(478);

// While this stays null, ShowPages, ShowChangeDisk and the copy status events validate their input
// but show nothing.
IDialogStageDisplay* gDisplay = nullptr;
// Set by TCurrentDialogManagerScope for the span of a ShowPages or ShowChangeDisk call. A
// manager's destructor clears it when that manager is still current.
TDialogManager* gCurrentManager = nullptr;

// Start coordinate that centres size on screen. With screen 1024 and size 477 the centre is 512 -
// 238.5 = 273.5. HalfEven uses nearbyint, which gives 274 under the default rounding mode; the
// other choice truncates to 273.
int CentreOf(int screen, int size, TCentreRounding rounding) {
    double centre = screen / 2.0 - size / 2.0;
    return rounding == TCentreRounding::HalfEven ? static_cast<int>(std::nearbyint(centre))
                                                 : static_cast<int>(std::trunc(centre));
}
}  // namespace

// The first switch picks the column and the second the row. Right and bottom positions count their
// offsets inward from the far edge, and the bottom row also leaves room for CaptionHeight. On
// 1024x768 with caption 20, a 478x395 dialog at fdpBottomRight with zero offsets gets Left 546 and
// Top 353; at fdpCenter it gets Left 273 and Top 186 (186.5 rounded either way).
TScreenPoint PlaceOnScreen(TFernmoorDialogPosition Position, int ScreenWidth, int ScreenHeight, int CaptionHeight,
                           int Width, int Height, int LeftOffset, int TopOffset, TCentreRounding Rounding) {
    TScreenPoint p;
    switch (Position) {
        case fdpCenter: case fdpBottomCenter: case fdpTopCenter:
            p.Left = CentreOf(ScreenWidth, Width, Rounding) + LeftOffset;
            break;
        case fdpCenterLeft: case fdpBottomLeft: case fdpTopLeft:
            p.Left = LeftOffset;
            break;
        // Right column (fdpCenterRight, fdpBottomRight, fdpTopRight) and any value not listed
        // above.
        default:
            p.Left = ScreenWidth - Width - LeftOffset;
    }
    switch (Position) {
        case fdpCenterLeft: case fdpCenter: case fdpCenterRight:
            p.Top = CentreOf(ScreenHeight, Height, Rounding) + TopOffset;
            break;
        case fdpTopLeft: case fdpTopCenter: case fdpTopRight:
            p.Top = TopOffset;
            break;
        // Bottom row and any value not listed above.
        default:
            p.Top = ScreenHeight - CaptionHeight - Height - TopOffset;
    }
    return p;
}

// --- TPageFlow

bool TPageFlow::ShowPageAt(int index, bool forward) {
    // Walks from index in the chosen direction and shows the first page that SkipPage does not
    // reject, making it current. It returns false when the walk leaves 0..Count()-1, and FCurrent
    // is then left unchanged.
    int n = Count();
    for (; index >= 0 && index < n; index += forward ? 1 : -1) {
        if (SkipPage && SkipPage(index)) continue;
        FCurrent = index;
        if (Show) Show(index);
        return true;
    }
    return false;
}

// The backward walk from 0 can only test page 0. When that page is skipped, the forward walk finds
// the first page that is not. The result is false only when every page is skipped or there are
// none.
bool TPageFlow::Start() { return ShowPageAt(0, false) || ShowPageAt(0, true); }

// After the current page n, it first looks forward from n+1. When nothing follows, it walks back
// from n+1, which shows page n again if n is not skipped. FFinished is set once the current page
// stays n, and this method only ever sets it.
bool TPageFlow::NextPage() {
    int n = FCurrent;
    if (!ShowPageAt(n + 1, true)) ShowPageAt(n + 1, false);
    if (FCurrent == n) FFinished = true;
    return FFinished;
}

// When no earlier page qualifies, the forward walk from FCurrent-1 reaches the current page again
// and re-shows it. On page 0 both walks fail at once and nothing is shown.
void TPageFlow::PreviousPage() {
    if (!ShowPageAt(FCurrent - 1, false)) ShowPageAt(FCurrent - 1, true);
}

// True when every page before the current one is skipped, so a skipped page 0 does not stop page 1
// from counting as first.
bool TPageFlow::IsFirstPage() const {
    for (int i = 0; i < FCurrent; ++i)
        if (!SkipPage || !SkipPage(i)) return false;
    return true;
}

// Goes by index alone, so a current page followed only by skipped pages does not count as last.
bool TPageFlow::IsLastPage() const { return FCurrent == Count() - 1; }

// --- the stage display and the current manager

IDialogStageDisplay* DialogStageDisplay() { return gDisplay; }
// Only stores the pointer; managers later call into whatever display is set here.
void SetDialogStageDisplay(IDialogStageDisplay* display) { gDisplay = display; }

TDialogManager* CurrentDialogManager() { return gCurrentManager; }
// The destructor sets null rather than the manager that was current before, so when an inner scope
// ends inside an outer one, no manager is current.
TCurrentDialogManagerScope::TCurrentDialogManagerScope(TDialogManager* manager) { gCurrentManager = manager; }
TCurrentDialogManagerScope::~TCurrentDialogManagerScope() { gCurrentManager = nullptr; }

// Returns the first component that is a TDialogManager of the type and sits directly in the
// current install's root container. With no current install, only managers without a container
// match; null when none matches.
TDialogManager* FindDialogManager(TManagerType type) {
    IInstallRoot* root = CurrentInstall();
    TInstallContainer* rootContainer = root ? root->RootContainer() : nullptr;
    for (TInstallContainer* c : InstallComponents())
        if (auto* m = dynamic_cast<TDialogManager*>(c))
            if (m->ManagerType == type && m->Container() == rootContainer) return m;
    return nullptr;
}

// Checks in order that Parameter is a TParameterPair holding an install file and a TDiskParameter.
// The first failing check raises; only the first three messages go through translation.
TDiskParameter* CheckChangeDiskParameter(TObject* Parameter) {
    if (!Parameter)
        throw Exception(TranslateMessageText(
            "The ParameterObject is Nil in the TDialogManager. Cannot show the change disk form"));
    auto* pair = dynamic_cast<TParameterPair*>(Parameter);
    if (!pair) throw Exception(TranslateMessageText("TChangeDiskDlg--PO is not a TList object"));
    if (!pair->File || !pair->Parameter)
        throw Exception(TranslateMessageText("TChangeDiskDlg--Not engouh parameters for status event"));
    auto* file = dynamic_cast<TInstallContainer*>(pair->File);
    if (!file || file->RegisteredType() != rtInstallFile)
        throw Exception("TChangeDiskDlg says bad first parameter");
    auto* disk = dynamic_cast<TDiskParameter*>(pair->Parameter);
    if (!disk) throw Exception("TChangeDiskDlg says bad second parameter");
    // The file is tagged only after every check has passed, so a rejected parameter leaves its tag
    // as it was.
    file->SetTag(1);
    return disk;
}

// --- TDialogManager

TDialogManager::TDialogManager(TComponent* AOwner) : TInstallObject(AOwner, rtDialog) {}

// Removes the manager from both globals: it stops being current, and the display is told to Forget
// it.
TDialogManager::~TDialogManager() {
    if (gCurrentManager == this) gCurrentManager = nullptr;
    if (gDisplay) gDisplay->Forget(this);
}

// A null dialog raises an error naming this manager. The same dialog added twice is stored twice.
void TDialogManager::AddDialog(TInstallContainer* Dialog) {
    if (!Dialog)
        throw Exception(Format(TranslateMessageText("Cannot add a NIL Dialog to the Dialog Manager %s"), {Name()}));
    FDialogs.push_back(Dialog);
}

// Removes only the first occurrence; a dialog not in the list is ignored.
void TDialogManager::RemoveDialog(TInstallContainer* Dialog) {
    for (auto it = FDialogs.begin(); it != FDialogs.end(); ++it)
        if (*it == Dialog) {
            FDialogs.erase(it);
            return;
        }
}

// Removes every occurrence of the component. A component that is no TInstallContainer casts to
// null, and AddDialog keeps null out of the list, so nothing is removed then.
void TDialogManager::RemoveReferences(TComponent* AComponent) {
    TInstallObject::RemoveReferences(AComponent);
    std::erase(FDialogs, static_cast<TInstallContainer*>(dynamic_cast<TInstallContainer*>(AComponent)));
}

// The scope keeps this manager current for the whole display call and clears it even when the call
// throws.
void TDialogManager::ShowPages() {
    TCurrentDialogManagerScope scope(this);
    if (gDisplay) gDisplay->ShowPages(this);
}

void TDialogManager::ShowChangeDisk(TObject* Parameter) {
    TCurrentDialogManagerScope scope(this);
    if (gDisplay) gDisplay->ShowChangeDisk(this, Parameter);
}

// The base handler runs first. After that, each manager type acts only on its own event code, and
// every other code is ignored. copyStatus raises when the status parameter is missing or of the
// wrong class, naming this manager.
void TDialogManager::DoDialogEvent(TInstallContainer* Sender, int Code, TObject* Parameter) {
    TInstallObject::DoDialogEvent(Sender, Code, Parameter);
    auto copyStatus = [&](auto* typed, const char* className) {
        if (!Parameter) throw IException("%s got a nil PO parameter", {Name()});
        if (!typed)
            throw IException(std::string("The PO object passed to %s is not a ") + className + " object", {Name()});
    };
    switch (ManagerType) {
        case dmBeforeInstall:
            if (Code == dcBeforeInstallWizard) ShowPages();
            break;
        case dmAfterGoodInstall:
            if (Code == dcGoodInstallWizard) ShowPages();
            break;
        case dmAfterBadInstall:
            if (Code == dcBadInstallWizard) ShowPages();
            break;
        case dmRegistration:
            if (Code == dcRegistration) ShowPages();
            break;
        case dmReboot:
            if (Code == dcReboot) ShowPages();
            break;
        case dmDuringCopyFiles:
            // The parameter is validated before the display is consulted, so a bad status
            // parameter raises even when no display is set.
            if (Code == dcFileStatus) {
                auto* file = dynamic_cast<TFileStatusParameter*>(Parameter);
                copyStatus(file, "TFileStatusParameter");
                if (gDisplay) gDisplay->UpdateCopyForms(this, file, nullptr);
            } else if (Code == dcDownloadStatus) {
                auto* download = dynamic_cast<TDownloadStatusParameter*>(Parameter);
                copyStatus(download, "TDownloadStatusParameter");
                if (gDisplay) gDisplay->UpdateCopyForms(this, nullptr, download);
            } else if (Code == dcStepEnded) {
                if (gDisplay) gDisplay->CloseCopyForms(this);
            }
            break;
        case dmChangeDisk:
            // The raw parameter goes to the display unchecked here.
            if (Code == dcNewDisk) ShowChangeDisk(Parameter);
            break;
        default:
            break;
    }
}

}  // namespace ostra
