// The install component and its run: creation, loading (the mode choice), the activation hook,
// the installation run, the install phases, the good- and bad-install codes, the error handler,
// the files run after the install, the clean-up of the loader's folder and the restart.
//
// Clean-up ("-c"): the setup program asks to remove the folder it was started from, which the
// loading program filled. Only a folder that is the loader's own is touched: it lies in the
// machine's temporary folder and holds the loader's list (SelfExtract.h); then the files the
// list names go, the folder goes when empty, and the batch that removes the rest once the
// program has ended is written. A setup program started from anywhere else deletes nothing.
#include "installer/library/cmp_TInstall.h"

#include <algorithm>

#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "installer/library/InstallTheme.h"
#include "installer/library/SelfExtract.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TNetInstallLocation.h"
#include "installer/library/cmp_TPathSpecifier.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_ExpandPaths.h"
#include "installer/library/routines_Reboot.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_UninstallRecord.h"

namespace ostra {

namespace {

// Display names of the published DistributeType, in the order of the enum's values: the Enum
// publication below maps a value to the name at its position, so a new value needs its name
// inserted at the same place.
const char* const DistributeTypeNames[] = {"dtTraditional", "dtWeb", "dtTraditionalNet"};

// Makes the setter for a published string that its class stores as a plain field with no setter
// method; the lambda captures the member pointer and assigns through it.
template <class T>
auto StringField(std::string T::*field) {
    return [field](T& o, const std::string& v) { o.*field = v; };
}

// Registers the published properties of the three classes during static initialisation; the value
// is only there to force the registration and is never read. The chained && evaluates the builders
// left to right and stops at the first that converts to false. The defaults given here match what
// the constructor sets, for example DestDir "\MyApplication".
[[maybe_unused]] const bool kTInstallPublished =
    Publish<TInstallInformation, TPersistent>()
        .String("CompanyName", &TInstallInformation::CompanyName, StringField(&TInstallInformation::CompanyName))
        .String("ProductName", &TInstallInformation::ProductName, StringField(&TInstallInformation::ProductName))
        .String("Version", &TInstallInformation::Version, StringField(&TInstallInformation::Version)) &&
    Publish<TControlPanelExtensionInformation, TPersistent>()
        .String("Comments", &TControlPanelExtensionInformation::Comments,
                StringField(&TControlPanelExtensionInformation::Comments))
        .String("Contact", &TControlPanelExtensionInformation::Contact,
                StringField(&TControlPanelExtensionInformation::Contact))
        .String("HelpLink", &TControlPanelExtensionInformation::HelpLink,
                StringField(&TControlPanelExtensionInformation::HelpLink))
        .String("HelpTelephone", &TControlPanelExtensionInformation::HelpTelephone,
                StringField(&TControlPanelExtensionInformation::HelpTelephone))
        .String("ProductID", &TControlPanelExtensionInformation::ProductID,
                StringField(&TControlPanelExtensionInformation::ProductID))
        .String("URLInfoAbout", &TControlPanelExtensionInformation::URLInfoAbout,
                StringField(&TControlPanelExtensionInformation::URLInfoAbout))
        .String("URLUpdateInfo", &TControlPanelExtensionInformation::URLUpdateInfo,
                StringField(&TControlPanelExtensionInformation::URLUpdateInfo)) &&
    Publish<TInstall, TFileContainer>()
        .String("DestDir", &TCustomInstall::DestDir, &TCustomInstall::SetDestDir)
        .Default(std::string("\\MyApplication"))
        .Component("DestDirType", &TCustomInstall::DestDirType, &TCustomInstall::SetDestDirType)
        .Boolean("AutoMaximizeWindow", &TCustomInstall::AutoMaximizeWindow, &TCustomInstall::SetAutoMaximizeWindow)
        .Default(true)
        .Object("DialogThemeBitmap", &TCustomInstall::DialogThemeBitmapObject)
        .Enum("DistributeType", &TCustomInstall::DistributeType, &TCustomInstall::SetDistributeType,
              DistributeTypeNames)
        .Default(dtTraditional)
        .Boolean("HideMainForm", &TCustomInstall::HideMainForm, &TCustomInstall::SetHideMainForm)
        .Default(false)
        .Object("Information", &TCustomInstall::Information)
        .Object("win2KExtendedInformation", &TCustomInstall::win2KExtendedInformation)
        .Set("InstallTypes", &TCustomInstall::InstallTypes, &TCustomInstall::SetInstallTypes, InstallTypeNames)
        .Boolean("NoUninstall", &TCustomInstall::NoUninstall, &TCustomInstall::SetNoUninstall)
        .Default(false)
        .Object("PresetupFiles", &TCustomInstall::PresetupFiles)
        .Boolean("Reboot", &TCustomInstall::Reboot, &TCustomInstall::SetReboot)
        .Default(false)
        .Boolean("RunAutomatic", &TCustomInstall::RunAutomatic, &TCustomInstall::SetRunAutomatic)
        .Default(true)
        .Boolean("UseLoadingProgram", &TCustomInstall::UseLoadingProgram, &TCustomInstall::SetUseLoadingProgram)
        .Default(true);

// When the current run's Process began; stays 0 until the first run and is read through
// InstallRunStartTime.
TDateTime gRunStart = 0;

// The install phases after the files: registered type and status text.
struct TInstallPhase {
    // Compared with each install component's RegisteredType() by InstallObjectsOfType.
    int Type;
    // Shown while the phase runs; a blank text shows no status at all.
    const char* Status;
};
// Processed strictly in this order after the files and the deferred ActiveX registrations; a phase
// with no component of its type does nothing and shows no text.
constexpr TInstallPhase InstallPhases[] = {
    {2750, "Installing ODBC drivers..."},
    {2875, "Installing ODBC sources..."},
    {3000, "Installing Borland Database Engine aliases..."},
    {7000, "Installing shell links..."},
    {8000, "Installing shell links..."},
    {4000, "Installing INI files..."},
    {8500, "Installing registry keys..."},
    {8700, ""},
    {9052, ""},
    {9050, ""},
    {9054, ""},
};

}  // namespace

// Answers 0 before any run has started.
TDateTime InstallRunStartTime() { return gRunStart; }

// ---------------------------------------------------------------- TBuildInfo

void TBuildInfo::Assign(const TPersistent* Source) {
    // A TBuildInfo source is copied member by member, with assignment to itself skipped; any other
    // source goes to the base class's Assign.
    if (auto* other = dynamic_cast<const TBuildInfo*>(Source)) {
        if (other != this) *this = *other;
        return;
    }
    TPersistent::Assign(Source);
}

// ---------------------------------------------------------------- the exception report

// Stands in front of the application's exception report while the component lives, so that
// whatever a dialog's loop or the activation hook could not handle reaches HandleInstallError.
class TCustomInstall::TErrorServices : public TUIServices {
public:
    // Keeps a reference to the services it stands in front of; the destructor puts them back, so
    // they must outlive this object.
    TErrorServices(TCustomInstall& install, TUIServices& previous) : FInstall(install), FPrevious(previous) {}
    // Everything except HandleException is passed unchanged to the previous services.
    int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override {
        return FPrevious.MessageDlg(Msg, DlgType, Buttons, HelpCtx);
    }
    // The one redirected call: an exception no loop handled reaches the install's error handler.
    void HandleException(TObject* Sender, const std::exception& E) override { FInstall.HandleInstallError(Sender, E); }
    void ProcessMessages() override { FPrevious.ProcessMessages(); }
    bool LoginDialog(TLoginRequest& Request) override { return FPrevious.LoginDialog(Request); }
    // Lets HandleInstallError report through the previous services without coming back to itself,
    // and lets the destructor restore them.
    TUIServices& Previous() { return FPrevious; }

private:
    TCustomInstall& FInstall;
    TUIServices& FPrevious;
};

// ---------------------------------------------------------------- life

TCustomInstall::TCustomInstall(TComponent* AOwner)
    : TFileContainer(AOwner, rtFileContainer, false),
      FBuildInfo(std::make_unique<TBuildInfo>()),
      FDialogThemeBitmap(std::make_unique<TPicture>()),
      FInformation(std::make_unique<TInstallInformation>()),
      FExtended(std::make_unique<TControlPanelExtensionInformation>()),
      FRegistration(std::make_unique<TRegistrationInformation>()),
      FPresetupFiles(std::make_unique<TStringList>()) {
    // Only one install component may be current at a time; the same component may be constructed
    // again only if it is already the current one.
    if (CurrentInstall() && CurrentInstall() != this)
        throw IEInstall("The TInstall component does not currently support the use of 2 TInstall components in the same project");
    // Loaded relies on the owner as the form to hook or the module that holds the install, so any
    // other owner is refused.
    if (!dynamic_cast<TCustomForm*>(AOwner) && !dynamic_cast<TDataModule*>(AOwner))
        throw IEInstall(
            "The Owner of the TInstall component must either be a class of type TCustomForm (Delphi 3) or TForm "
            "(Delphi 2.0,C++Builder 1.0)");
    // Sets the built-in dialog theme bitmap until a streamed DialogThemeBitmap replaces it.
    FDialogThemeBitmap->SetData(DefaultDialogTheme());
    // The install raises OnAfterInstallObjects itself, once after the install phases.
    FRaiseAfterInstallObjects = false;
    // Registers this component as the current install before the setters below, which may consult
    // it.
    SetCurrentInstall(this);
    SetDescription("TInstall component");
    SetDestDir("\\MyApplication");
    SetDestDirType(&StandardPathSpecifiers().Find<TpsProgramFiles>());
    SetArchiveFileType(&StandardPathSpecifiers().Find<TpsMainArchiveFile>());
    // At design time a form without a translator gets one named "MainTranslator"; Loaded deletes
    // it again when the streamed form brings its own.
    if (IsDesigning(AOwner)) {
        bool hasTranslator = false;
        // The OR short-circuits, so components after the first translator found are no longer
        // cast.
        for (int i = 0; i < AOwner->ComponentCount(); ++i)
            hasTranslator = hasTranslator || dynamic_cast<TTranslator*>(AOwner->Components(i));
        if (!hasTranslator) CreateComponent<TTranslator>(AOwner)->SetName("MainTranslator");
    } else {
        // At run time every unhandled exception is routed to HandleInstallError through the error
        // services installed here.
        FErrorServices = std::make_unique<TErrorServices>(*this, UIServices());
        SetUIServices(FErrorServices.get());
    }
}

// Raises OnBeforeDestroy first, so the handler still sees a fully working component.
TCustomInstall::~TCustomInstall() {
    if (OnBeforeDestroy) OnBeforeDestroy(this);
    // Puts the form's own OnActivate back only while the hook is still installed and the form is
    // not being destroyed; Notification clears FMainFormComponent when the form goes first.
    if (FHookedActivation && FMainFormComponent && !FMainFormComponent->ComponentState().Contains(csDestroying))
        FMainForm->OnActivate = FSavedOnActivate;
    // Frees the current-install slot only if it still points at this component.
    if (CurrentInstall() == this) SetCurrentInstall(nullptr);
    // The batch Cleanup wrote is started hidden; a failure to start it is swallowed so the
    // destruction always completes.
    if (!FCleanupBatch.empty()) {
        // The batch removes what the running program kept in use; it runs after this program.
        try {
            TProgramLauncher launcher(nullptr);
            launcher.SetFileName(FCleanupBatch);
            launcher.SetShowMode(smHide);
            launcher.Execute();
        } catch (const std::exception&) {
        }
    }
    // Restores the previous services only if ours are still the current ones; services installed
    // later on top are left in place.
    if (FErrorServices && &UIServices() == FErrorServices.get()) SetUIServices(&FErrorServices->Previous());
}

// ---------------------------------------------------------------- properties

void TCustomInstall::SetAutoMaximizeWindow(bool value) {
    // Outside streaming, AutoMaximizeWindow and HideMainForm exclude each other: turning one on
    // clears the other. While loading, both keep the values read.
    FAutoMaximizeWindow = value;
    if (!Loading() && value) FHideMainForm = false;
}

void TCustomInstall::SetHideMainForm(bool value) {
    FHideMainForm = value;
    if (!Loading() && value) FAutoMaximizeWindow = false;
}

// Accepted unchecked while streaming; otherwise only at design time, and any type but
// dtTraditional needs a net location first.
void TCustomInstall::SetDistributeType(TDistributeType value) {
    if (!Loading()) {
        if (!IsDesigning(this)) throw IEInstall("DistributeType can only be set at design-time");
        if (value != dtTraditional && !NetLocation())
            throw IEInstallNetLocNil(
                "Must assign a net location via the NetLocation property before you can set the distribute type");
    }
    FDistributeType = value;
}

// Removing the net location also falls back to the traditional distribution, which needs none.
void TCustomInstall::SetNetLocation(TCustomNetInstallLocation* value) {
    TFileContainer::SetNetLocation(value);
    SetDefaultNetLocation(value);
    if (!value) FDistributeType = dtTraditional;
}

// Whether the removed component is the net location is decided before the base class runs, because
// the base may clear NetLocation and the comparison would then fail.
void TCustomInstall::Notification(TComponent* AComponent, TOperation Operation) {
    const bool wasLocation = Operation == opRemove && AComponent == NetLocation() && AComponent;
    TFileContainer::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FMainFormComponent) {
        FMainForm = nullptr;
        FMainFormComponent = nullptr;
    }
    if (wasLocation) {
        if (DefaultNetLocation() == AComponent) SetDefaultNetLocation(nullptr);
        FDistributeType = dtTraditional;
    }
}

// Copies only lines that are not blank after trimming; a null list leaves the list empty.
void TCustomInstall::SetPresetupFiles(const TStrings* value) {
    FPresetupFiles->Clear();
    if (!value) return;
    for (int i = 0; i < value->Count(); ++i)
        if (!Trim(value->Strings(i)).empty()) FPresetupFiles->Add(value->Strings(i));
}

// Turning on the loading program outside streaming resets the archive to the main archive file
// with no explicit name.
void TCustomInstall::SetUseLoadingProgram(bool value) {
    FUseLoadingProgram = value;
    if (!Loading() && value) {
        SetArchiveFileType(&StandardPathSpecifiers().Find<TpsMainArchiveFile>());
        SetArchiveFile("");
    }
}

// Before Loaded sets FInstallSource, and when no source was passed, this is the folder of the
// running setup program.
std::string TCustomInstall::InstallSourceFolder() const {
    if (!FInstallSource.empty()) return FInstallSource;
    return RemoveBackslash(ExtractFileDir(SetupProgramPath()));
}

std::string TCustomInstall::SetupProgramPath() const { return NativeToWin(ApplicationExeName()); }

// Answers true (quit) when no OnUserAbort handler is set; a handler may set it to false.
bool TCustomInstall::ConfirmUserAbort() {
    bool quitOut = true;
    if (OnUserAbort) OnUserAbort(this, quitOut);
    return quitOut;
}

// ---------------------------------------------------------------- loading

void TCustomInstall::Loaded() {
    // The mode choice below runs once, after streaming, and only at run time.
    TFileContainer::Loaded();
    if (IsDesigning(this)) {
        // The loaded form brings its own translator.
        if (auto* made = dynamic_cast<TTranslator*>(Owner() ? Owner()->FindComponent("MainTranslator") : nullptr);
            made && CurrentTranslator() != made)
            delete made;
        return;
    }
    // When parsing fails, the command line is parsed again with true as the second argument so
    // that Cleanup can still see a "-c"; the original exception then passes on.
    try {
        ParseCommandLine();
    } catch (const std::exception&) {
        // The loading program's folder goes all the same when its "-c" came with the bad parameter.
        FCommandLine = ParseInstallCommandLine(ApplicationParameters(), true);
        Cleanup();
        throw;
    }
    // A debug run needs a source folder, and a source option must name a non-blank folder.
    if ((FCommandLine.Has(ioDebug) && !FCommandLine.Has(ioSource)) ||
        (FCommandLine.Has(ioSource) && Trim(FCommandLine.Value(ioSource)).empty()))
        throw IEInstall(
            "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d \"-sC:\\My Build\"");
    FInstallSource = FCommandLine.Has(ioSource) ? FCommandLine.Value(ioSource)
                                                : RemoveBackslash(ExtractFileDir(SetupProgramPath()));
    // The run record key is replaced again in Process.
    SetRunRecordKey(RegisterInstallRun(false));
    std::string recorded;
    if (FindRecordedLocalFile(recorded)) SetLocalArchive(recorded);

    // Falls back to the owner when the application has no main form yet; a free notification is
    // asked only for a form other than the owner.
    FMainForm = ApplicationMainForm();
    if (!FMainForm) FMainForm = dynamic_cast<TCustomForm*>(Owner());
    FMainFormComponent = FMainForm;
    if (FMainForm && FMainForm != Owner()) FMainForm->FreeNotification(this);
    if (!FMainForm && FRunAutomatic)
        throw IEInstall(
            "Application.MainForm is undefined and the TInstall is not on a form. Therefore, therefore the TInstall "
            "can't run the installation automatically");

    const TInstallTypeSet types = InstallTypes();
    // The first available install type of default, compact and full is selected, in that order.
    SetSelectedInstallType(types.Contains(itDefault) ? itDefault : types.Contains(itCompact) ? itCompact : itFull);

    // Exactly one mode runs: building, copying to floppies, the completion run after a restart, or
    // hooking the form's activation so that the install starts when the form first shows.
    if (FCommandLine.Has(ioBuild)) {
        BuildFromBuildInf();
    } else if (FCommandLine.Has(ioFloppy)) {
        TransferToFloppies("a:");
    } else if (FCommandLine.Has(ioReboot)) {
        // The completion run fails as a run does: through the error handler.
        try {
            FinishAfterReboot();
        } catch (...) {
            ApplicationHandleException(this);
        }
    } else if (FMainForm) {
        FSavedOnActivate = FMainForm->OnActivate;
        FMainForm->OnActivate = [this](TObject* Sender) { ActivationHook(Sender); };
        FHookedActivation = true;
        // The form is moved off screen by twice its own size, so it stays active but is not seen.
        if (FHideMainForm) {
            FMainForm->Left = -2 * FMainForm->Width;
            FMainForm->Top = -2 * FMainForm->Height;
        }
    }
}

// The form's own OnActivate runs first. With RunAutomatic the hook removes itself before Process,
// so a later activation cannot start a second run; without it the hook stays and only records
// activation.
void TCustomInstall::ActivationHook(TObject* Sender) {
    if (FSavedOnActivate) FSavedOnActivate(Sender);
    FActivated = true;
    if (FAutoMaximizeWindow && FMainForm) {
        FMainForm->WindowState = wsMaximized;
        FMainForm->Repaint();
    }
    if (!FRunAutomatic) return;
    if (FMainForm && !FMainForm->Destroying()) FMainForm->OnActivate = FSavedOnActivate;
    FHookedActivation = false;
    Process();
}

// ---------------------------------------------------------------- the run

void TCustomInstall::Process() {
    // The run's flags are reset, so one component can run again after an earlier run.
    FStopped = false;
    gRunStart = Now();
    // Deferred registration lasts for the file pass of this run only, however the run ends.
    struct DeferredRegistrationScope {
        DeferredRegistrationScope() { SetDeferredRegistration(true); }
        ~DeferredRegistrationScope() { SetDeferredRegistration(false); }
    } deferred;
    DeferredActiveXFiles().clear();
    FUnfinishedCount = 0;
    FCleanupBatch.clear();
    FRestartRegistered = false;
    FInRun = true;

    if (FUseLoadingProgram && !FCommandLine.Has(ioSource))
        throw IEInstall(
            "The path of the loading program was not passed correctly. If you are running your install project in the "
            "IDE, then you need to add two command line parameters. In Run | Parameters | \"Run Parameters\", type in: "
            "-d \"-sBUILDPATH\" where BUILDPATH is the path into which you built the distributables. Example: -d "
            "\"-sC:\\My Build\".");
    // With ioNewRun, ClearUnfinished runs once before the run record key is replaced; it always
    // runs once after.
    if (FCommandLine.Has(ioNewRun)) ClearUnfinished();
    SetRunRecordKey(RegisterInstallRun(true));
    ClearUnfinished();
    // A self-extracting setup carries its archive after the program, so the shared archive
    // component reads from the trailer's FilesStart before any information is read.
    if (FCommandLine.Has(ioSelfExtract))
        GlobalArchiveComponent().SetOffset(ReadSelfExtractTrailer(GetFullArchiveFile()).FilesStart);
    ReadInfoFromArchive();

    if (OnAfterInitialized) OnAfterInitialized(this);
    SendDialogCode(this, this, dcAfterInitialized, nullptr);
    SendDialogCode(this, this, dcBeforeInstallWizard, nullptr);
    // An error that a page's own loop handled went through the error handler, which showed the
    // bad-install pages and ended the run: nothing more happens.
    if (FStopped) return;

    // Raised exactly once, on success and on failure, with the shared archive component's Abort
    // state.
    auto afterInstallObjects = [this] {
        if (OnAfterInstallObjects) OnAfterInstallObjects(this, GlobalArchiveComponent().Abort());
    };
    // Until the installation is complete every change is noted, so that a cancel or a failure can
    // undo it; the product's uninstall record as a whole, as the installation adds to it.
    FJournal.Start();
    FJournal.NoteRegistryTree(4, UninstallRecordKey(ProductName()));
    FInstalling = true;
    // Deferral is turned off before the deferred files register, so their registration happens
    // now. The list is copied because registering may change it.
    try {
        TFileContainer::Process();
        SetDeferredRegistration(false);
        const std::vector<TCustomInstallFile*> waiting = DeferredActiveXFiles();
        for (TCustomInstallFile* file : waiting) file->RegisterActiveX();
        for (const TInstallPhase& phase : InstallPhases) InstallObjectsOfType(phase.Type, phase.Status);
    } catch (...) {
        FInstalling = false;
        afterInstallObjects();
        throw;
    }
    FInstalling = false;
    afterInstallObjects();
    // An error handled inside a window while the files went in (its own loop) stopped the run, which
    // went on to the end of the phases: everything they changed goes again.
    if (FStopped) {
        if (FJournal.Active()) UndoJournal();
        return;
    }
    // Completing the journal keeps every noted change.
    FJournal.Finish();

    // A restart is registered when files were left unfinished, even if no reboot was asked for.
    if (FUnfinishedCount > 0 || FReboot) RegisterRunOnReboot();
    // Captured before OnBeforeReboot can clear FReboot; the run ends without good-install pages
    // even when the restart is vetoed.
    const bool restartRequested = FReboot;
    if (FReboot) {
        // The translator's language is written to the run record, so the completion run can use
        // it.
        if (TTranslator* translator = CurrentTranslator(); translator && !RunRecordKey().empty())
            WriteRegistryInteger(4, RunRecordKey(), "Language", static_cast<int32_t>(translator->TranslateIntoLanguage()));
        SendDialogCode(this, this, dcReboot, nullptr);
        bool proceed = FReboot;
        if (OnBeforeReboot) OnBeforeReboot(this, proceed);
        FReboot = proceed;
        // ApplicationTerminate follows whether or not RestartWindows succeeded.
        if (FReboot) {
            RestartWindows();
            ApplicationTerminate();
        }
    }
    if (restartRequested) {
        // The completion run after the restart shows the good-install pages and cleans up.
        FInRun = false;
        ApplicationTerminate();
        return;
    }
    FinishGoodRun();
}

void TCustomInstall::UndoJournal() {
    const std::vector<std::string> lines = FJournal.Undo();
    if (OnAfterUndo) OnAfterUndo(this, lines);
}

// The order matters: the good-install pages first, then removal of the loader's folder and the
// registry record, then the shutdown request, and only then the programs run after the install.
void TCustomInstall::FinishGoodRun() {
    NotifyGoodInstall();
    Cleanup();
    CleanupRegistry();
    if (FRunAutomatic) Shutdown();
    RunFilesAfterInstall();
    FInRun = false;
}

// Works on a snapshot of the components and skips any that an earlier component's Process removed
// from the live list. The status text is shown once, before the first matching component, and
// hidden on both the normal and the exception path.
void TCustomInstall::InstallObjectsOfType(int type, const std::string& statusText) {
    bool shown = false;
    try {
        const std::vector<TInstallContainer*> components = InstallComponents();
        for (TInstallContainer* component : components) {
            const auto& live = InstallComponents();
            if (std::find(live.begin(), live.end(), component) == live.end()) continue;
            if (component->RegisteredType() != type) continue;
            if (!shown && !Trim(statusText).empty()) {
                shown = true;
                ShowStatusText(statusText);
            }
            component->Process();
        }
    } catch (...) {
        if (shown) HideStatusText();
        throw;
    }
    if (shown) HideStatusText();
}

// Leaving the good-install pages with a user abort is swallowed, so OnAfterNotifyGoodInstall is
// still raised.
void TCustomInstall::NotifyGoodInstall() {
    if (OnBeforeNotifyGoodInstall) OnBeforeNotifyGoodInstall(this);
    try {
        SendDialogCode(this, this, dcGoodInstall, nullptr);
        SendDialogCode(this, this, dcGoodInstallWizard, nullptr);
    } catch (const EAIUserAbort&) {
        // Leaving the pages of a complete installation is no failure.
    }
    if (OnAfterNotifyGoodInstall) OnAfterNotifyGoodInstall(this);
}

void TCustomInstall::NotifyBadInstall() {
    if (OnBeforeNotifyBadInstall) OnBeforeNotifyBadInstall(this);
    SendDialogCode(this, this, dcBadInstall, nullptr);
    SendDialogCode(this, this, dcBadInstallWizard, nullptr);
    if (OnAfterNotifyBadInstall) OnAfterNotifyBadInstall(this);
}

// Reports through the previous services to avoid coming back here. Outside a run the exception is
// only reported. Inside one, the flags are set first, so an exception raised while handling is
// reported plainly; a failure during handling is swallowed and ends the application when
// RunAutomatic.
void TCustomInstall::HandleInstallError(TObject* Sender, const std::exception& E) {
    TUIServices& report = FErrorServices ? FErrorServices->Previous() : UIServices();
    if (!FInRun) {
        report.HandleException(Sender, E);
        return;
    }
    FInRun = false;
    FStopped = true;
    FFailed = true;
    // A user abort counts as a cancellation; its end reason is a fixed text instead of the
    // exception's message.
    FCancelled = dynamic_cast<const EAIUserAbort*>(&E) != nullptr;
    FEndReason = FCancelled ? "Cancelled by the user" : E.what();
    try {
        // Nothing of an incomplete installation stays behind where no uninstall would find it (an
        // error handled while the files still go in leaves the undo to the run's end).
        if (FJournal.Active() && !FInstalling) UndoJournal();
        if (FCancelled) {
            NotifyBadInstall();
            Cleanup();
            CleanupRegistry();
            if (FRunAutomatic) Shutdown();
        } else {
            // The reason first, then the pages that say the software is not installed.
            report.HandleException(Sender, E);
            NotifyBadInstall();
            // The completion run after a restart started from here, with this record.
            if (!FRestartRegistered && !FCommandLine.Has(ioReboot)) {
                Cleanup();
                CleanupRegistry();
            }
            // An error always asks to shut down, even without RunAutomatic; the cancel path asks
            // only with RunAutomatic.
            Shutdown();
        }
    } catch (...) {
        if (FRunAutomatic) ApplicationTerminate();
    }
}

// Answers true when OnBeforeShutdown vetoed the termination.
bool TCustomInstall::Shutdown() {
    bool quitOut = true;
    if (OnBeforeShutdown) OnBeforeShutdown(this, quitOut);
    if (quitOut) ApplicationTerminate();
    return !quitOut;
}

// RunAfterInstall is tested again after OnBeforeRunFile, because the handler may change it as well
// as veto the default action.
void TCustomInstall::RunFilesAfterInstall() {
    const std::vector<TCustomInstallFile*> files = InstallFiles();
    for (TCustomInstallFile* file : files) {
        if (!file->RunAfterInstall()) continue;
        bool defaultAction = true;
        if (OnBeforeRunFile) OnBeforeRunFile(this, file, defaultAction);
        if (!file->RunAfterInstall() || !defaultAction) continue;
        TProgramLauncher launcher(nullptr);
        launcher.SetFileName(file->FullDestPath());
        if (!file->RunParameters.empty()) launcher.SetParameters(file->RunParameters);
        launcher.SetShowMode(smNormal);
        launcher.Execute();
    }
}

// Works only when a loading program is used, "-c" was passed, this is not a debug run and not
// design time; OnBeforeCleanup may veto it.
void TCustomInstall::Cleanup() {
    if (!FUseLoadingProgram || FCommandLine.Has(ioDebug) || !FCommandLine.Has(ioCleanup) || IsDesigning(this)) return;
    bool proceed = true;
    if (OnBeforeCleanup) OnBeforeCleanup(this, proceed);
    if (!proceed) return;
    const std::string program = SetupProgramPath();
    const std::string folder = RemoveBackslash(ExtractFileDir(program));
    const std::string temp = AddBackslash(RemoveBackslash(WinExpandFileName(WinTempDir())));
    const std::string list = JoinPath(folder, LoaderListFileName);
    // Only the loader's own temporary folder is emptied, and of it only what the loader unpacked.
    const std::string inside = AddBackslash(WinExpandFileName(folder));
    // The folder must lie strictly inside the temporary folder, compared case-insensitively with
    // trailing backslashes, and must hold the loader's list. Example: with temp "C:\Temp\", folder
    // "C:\Temp\L1" gives "C:\Temp\L1\", which is longer and shares the prefix, so cleanup goes on;
    // folder "C:\Temp" gives a string of equal length and is left alone.
    if (inside.size() <= temp.size() || !SameText(inside.substr(0, temp.size()), temp) || !WinFileExists(list)) return;
    TStringList names;
    LoadWinTextFile(list, names);
    for (int i = 0; i < names.Count(); ++i)
        if (IsPlainFileName(Trim(names.Strings(i)))) WinDeleteFile(JoinPath(folder, Trim(names.Strings(i))));
    WinDeleteFile(list);
    // The folder is removed only if it is empty; while the program still runs from it, the batch
    // removes the rest.
    WinRemoveDir(folder);

    // The running program and the folder go once the program has ended.
    const std::string batch = ChangeFileExt(GetTempFilePath(false), ".bat");
    const std::string text = "ERASE " + program + "\r\nDELTREE /Y " + folder + "\r\nERASE " +
                             ChangeFileExt(batch, ".PIF") + "\r\nERASE " + batch + "\r\n";
    TWinFileStream out;
    if (out.Open(batch, platform::FileAccess::Write, platform::FileShare::Exclusive, platform::FileCreate::CreateAlways) &&
        out.Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()))
        FCleanupBatch = batch;
}

// Answers false when the restart request fails, after OnFailedReboot or a translated error
// message.
bool TCustomInstall::RestartWindows() {
    if (RequestWindowsRestart()) return true;
    if (OnFailedReboot)
        OnFailedReboot(this);
    else
        MessageDlg(TranslateMessageText("Could not reboot windows. Please manually reboot windows."), mtError, {mbOK});
    return false;
}

}  // namespace ostra
