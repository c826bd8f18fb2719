// The setup program's main form (see the header).
#include "installer/setup/frmMain.h"

#include "host/ClassRegistry.h"
#include "host/Collation.h"
#include "host/ComponentText.h"
#include "host/SysUtils.h"
#include "installer/library/InstallRoot.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/ui/InstallDialogUnits.h"

namespace ostra {

namespace {

TMainForm* gMainForm = nullptr;

const char* const ProductKey = "\\Software\\Veltra Software\\Ostra";
const char* const ProductName = "Ostra Database Engine";
const char* const CompanyName = "Veltra Software";
const char* const ProductVersion = "143";
// The engine's help file in the Help folder, linked into the environments' help indexes.
const char* const EngineHelpFile = "ostra.html";
// The run record's value that keeps the product choice for the completion run after a restart.
const char* const ChoiceValue = "DelphiProducts";
// The settings file the editor writes beside itself (its recent databases, editor/core's
// UEditorDataStore.h): the product made it, so its removal takes it too.
const char* const EditorSettingsFile = "ostred.ini";

// The product's database files: the user may have changed them.
bool IsUserDataFile(const TCustomInstallFile& file) { return SameText(ExtractFileExt(file.FileName()), ".orq"); }

// True when the file at path is the one the setup brings, as the installation left it: its size
// and its date (to the 2 seconds of file stamps).
bool IsUnchangedCopy(const std::string& path, const TCustomInstallFile& file) {
    return IsFileAsInstalled(path, file.Size(), file.SourceDate());
}

}  // namespace

TMainForm* MainForm() { return gMainForm; }

void RegisterSetupClasses() {
    static const bool registered = [] {
        InitializeInstallDialogUnits();
        RegisterClass<TTranslator>();
        return true;
    }();
    (void)registered;
}

TMainForm::TMainForm(TComponent* AOwner) : TCustomForm(AOwner) {
    SetName("MainForm");
    Width = 560;
    Height = 484;
    gMainForm = this;
    SetApplicationMainForm(this);
    RegisterSetupClasses();
    TextToComponent(MainFormStream, this);
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
    if (ApplicationMainForm() == this) SetApplicationMainForm(nullptr);
    if (gMainForm == this) gMainForm = nullptr;
    // The components go while the form is still a main form of its own kind.
    DestroyComponents();
}

TInstallDirectory* TMainForm::Folder(const std::string& name) const {
    return dynamic_cast<TInstallDirectory*>(FindComponent(name));
}

void TMainForm::Loaded() {
    TCustomForm::Loaded();
    Install1 = dynamic_cast<TInstall*>(FindComponent("Install1"));
    InstallRegistry = dynamic_cast<TInstallRegistry*>(FindComponent("InstallRegistry"));
    MainDir = Folder("MainDir");
    HelpDir = Folder("HelpDir");
    for (int i = 0; i < ProductCount; ++i) ProductFolders[i] = Folder(ProductTraits(i).FolderName);
    if (!Install1 || !InstallRegistry || !MainDir || !HelpDir)
        throw Exception("The setup project is incomplete");
    Install1->OnAfterInitialized = [this](TObject* Sender) { Install1AfterInitialized(Sender); };
    Install1->OnBeforeNotifyGoodInstall = [this](TObject* Sender) { Install1BeforeNotifyGoodInstall(Sender); };
    Install1->OnBeforeReboot = [this](TCustomInstall* Sender, bool& Continue) { Install1BeforeReboot(Sender, Continue); };
    Install1->OnBeforeNotifyBadInstall = [this](TObject* Sender) { Install1BeforeNotifyBadInstall(Sender); };
    Install1->OnAfterUndo = [this](TCustomInstall* Sender, const std::vector<std::string>& lines) {
        Install1AfterUndo(Sender, lines);
    };
    for (TCustomInstallFile* file : InstallFiles())
        if (file->Owner() == this && IsUserDataFile(*file)) {
            file->OnBeforeInstall = [this](TCustomInstallFile* InstallFile) { KeepUsersDataFile(InstallFile); };
            file->SetHoldsUserData(true);
        }
    // The completion run after a restart starts inside the install component's Loaded, which comes
    // after this one: it finishes the files of the installation's own folder, so that folder is
    // put back first, as the installation itself found it.
    // A command line the install component refuses is refused there, in its own Loaded.
    if (ParseInstallCommandLine(ApplicationParameters(), true).Has(ioReboot)) ApplyEarlierInstallPath();
}

void TMainForm::FormCreate() {
    LogLine(std::string("Commencing Installation - ") + ProductName);
    SaveInstallLog();
    if (!FPackageInstaller) FPackageInstaller = std::make_unique<TPackageInstaller>();
    InstallRegistry->SetKey(ProductKey);
    Install1->Information()->CompanyName = CompanyName;
    Install1->Information()->ProductName = ProductName;
    Install1->Information()->Version = ProductVersion;
    // "Ver" holds the product's version.
    for (int i = 0; i < InstallRegistry->Entries()->Count(); ++i) {
        TRegistryEntry* entry = InstallRegistry->Entries()->Items(i);
        if (SameText(entry->Ident(), "Ver")) entry->SetText(ProductVersion);
    }
    Install1->SetDestDir("\\Ostra");
    FProductLabelCaption = ProductName;
    SaveInstallLog();
}

void TMainForm::FormDestroy() { FPackageInstaller.reset(); }

void TMainForm::ApplyEarlierInstallPath() {
    const std::string path = Trim(ReadRegistryString(hkLocalMachine, ProductKey, "InstallPath", ""));
    if (path.empty()) return;
    FEarlierInstallPath = path;
    Install1->SetDestDirType(nullptr);
    Install1->SetDestDir(path);
}

void TMainForm::Install1AfterInitialized(TObject*) {
    ApplyEarlierInstallPath();
    LogLine("Install1AfterInitialized. Moving Dir to: " + Install1->GetFullDestDir());
    SaveInstallLog();
    LogLine("Install1AfterInitialized");
    SaveInstallLog();
}

void TMainForm::Install1BeforeNotifyGoodInstall(TObject*) {
    // A completion run after a restart finishes the installation in a new process, before the
    // form's create handler: the choice comes from the run record, the environments are found now.
    if (!FChoiceMade && !RunRecordKey().empty()) {
        const int32_t bits = ReadRegistryInteger(hkLocalMachine, RunRecordKey(), ChoiceValue, -1);
        if (bits >= 0) {
            std::array<bool, ProductCount> choices{};
            for (int i = 0; i < ProductCount; ++i) choices[i] = (bits >> i) & 1;
            SelectProducts(choices);
        }
    }
    if (FChoiceMade && !FPackageInstaller) FPackageInstaller = std::make_unique<TPackageInstaller>();
    TStringList classes;
    SplitToList("TOrqDatabase,TOrqTable, TOrqQuery", ',', classes);
    auto installProduct = [&](int index, const std::string& folder, const TStrings& packageNames) {
        const std::string name = ProductTraits(index).Name;
        LogLine("Installing product. Product - " + name + " Starting");
        FPackageInstaller->AddToPalette(index, "Data Access", classes);
        // An installation into another folder replaces the earlier one's place on the path.
        std::string replaced;
        if (!FEarlierInstallPath.empty() && ProductFolders[index])
            replaced = RemoveBackslash(FEarlierInstallPath) + ProductFolders[index]->DestDir();
        if (AnsiSameText(RemoveBackslash(replaced), RemoveBackslash(folder))) replaced.clear();
        FPackageInstaller->InstallPackage(index, AddBackslash(folder) + DesignPackageName(index), packageNames,
                                          ProductName, replaced);
        if (HelpDir->FileCount() > 0) FPackageInstaller->AddHelp(index, EngineHelpFile);
        LogLine("Installing product. Product - " + name + " Done");
    };
    for (int index : ProductWalkOrder) {
        const std::string name = ProductTraits(index).Name;
        const bool bracketed = index != piDelphi5 && index != piDelphi6;
        if (bracketed) LogLine("Installing product. Pre: " + name);
        TInstallDirectory* folder = ProductFolders[index];
        if (FChoices[index] && folder && folder->Include() && FPackageInstaller) {
            TStringList names;
            SplitToList(std::string(ProductTraits(index).OldPackageNames) + "," + DesignPackageName(index), ',', names);
            installProduct(index, folder->GetFullDestDir(), names);
        }
        if (bracketed) LogLine("Installing product. Post: " + name);
    }
    MoveInstallLogTo(Install1->GetFullDestDir());
    const std::string record = UninstallRecordKey(Install1->ProductName());
    AddInstallLogToUninstallRecord(record);
    if (TInstallDirectory* utils = Folder("UtilsDir"); utils && utils->Include()) {
        try {
            AddUninstallFile(record, AddBackslash(utils->GetFullDestDir()) + EditorSettingsFile);
        } catch (const std::exception&) {
            // The installation stands without it.
        }
    }
}

void TMainForm::Install1BeforeNotifyBadInstall(TObject*) {
    LogLine(Install1->Cancelled() ? "Installation cancelled by the user"
                                  : "Installation failed: " + Install1->EndReason());
    SaveInstallLog();
}

void TMainForm::Install1AfterUndo(TCustomInstall*, const std::vector<std::string>& lines) {
    LogLine(lines.empty() ? "Undid the changes of the incomplete installation"
                          : "Undid the changes of the incomplete installation:");
    for (const std::string& line : lines) LogLine("  " + line);
    SaveInstallLog();
}

bool TMainForm::FolderHasFiles(int index) const {
    return index >= 0 && index < ProductCount && ProductFolders[index] && ProductFolders[index]->FileCount() > 0;
}

int TMainForm::FoldersWithFiles() const {
    int count = 0;
    for (int i = 0; i < ProductCount; ++i) count += FolderHasFiles(i) ? 1 : 0;
    return count;
}

bool TMainForm::CheckComponentSupportVersion(int index) {
    const bool supported = FolderHasFiles(index);
    const std::string name = index >= 0 && index < ProductCount ? ProductTraits(index).Name : std::to_string(index);
    LogLine("CheckComponentSupportVersion " + name + ": " + (supported ? "True" : "False"));
    SaveInstallLog();
    return supported;
}

int TMainForm::GetComponentInstallationCount() {
    const int count = FoldersWithFiles();
    LogLine("GetComponentInstallationCount " + std::to_string(count));
    SaveInstallLog();
    return count;
}

bool TMainForm::IsAnyProductPresent() const {
    if (!FPackageInstaller) return false;
    for (int index : ProductWalkOrder)
        if (FolderHasFiles(index) && FPackageInstaller->GetProductInfo(index).Found) return true;
    return false;
}

void TMainForm::SelectProducts(const std::array<bool, ProductCount>& choices) {
    FChoices = choices;
    FChoiceMade = true;
    for (int i = 0; i < ProductCount; ++i)
        if (ProductFolders[i]) ProductFolders[i]->SetInclude(choices[i] && FolderHasFiles(i));
}

void TMainForm::KeepUsersDataFile(TCustomInstallFile* file) {
    const std::string folder = AddBackslash(file->GetFullDestDir());
    const std::string target = folder + file->DestName();
    if (!WinFileExists(target) || IsUnchangedCopy(target, *file)) return;
    // The first name beside it that is free or holds this setup's file unchanged.
    const std::string ext = ExtractFileExt(file->DestName());
    std::string beside;
    for (int n = 1; n < 1000; ++n) {
        beside = ChangeFileExt(file->DestName(), (n == 1 ? std::string(".new") : ".new" + std::to_string(n)) + ext);
        if (!WinFileExists(folder + beside) || IsUnchangedCopy(folder + beside, *file)) break;
    }
    file->SetDestName(beside);
    LogLine("Kept " + target + ", which may hold your changes; the new " + file->FileName() + " is " + folder + beside);
    SaveInstallLog();
}

void TMainForm::Install1BeforeReboot(TCustomInstall*, bool&) {
    if (!FChoiceMade || RunRecordKey().empty()) return;
    int32_t bits = 0;
    for (int i = 0; i < ProductCount; ++i) bits |= FChoices[i] ? 1 << i : 0;
    WriteRegistryInteger(hkLocalMachine, RunRecordKey(), ChoiceValue, bits);
}

bool TMainForm::VersionPageSkipped() {
    const bool skip = FoldersWithFiles() <= 1 && IsAnyProductPresent();
    if (skip) SelectProducts({true, true, true, true, true, true});
    if (FLoggedSkip != static_cast<int>(skip)) {
        FLoggedSkip = skip;
        LogLine(std::string("Delphi Ver Dlg skip - ") + (skip ? "True" : "False"));
        SaveInstallLog();
    }
    return skip;
}

void TMainForm::FillConfirmMemo(TStrings& memo) {
    memo.Clear();
    memo.Add(" ");
    memo.Add(Install1->Information()->ProductName + " V" + Install1->Information()->Version);
    memo.Add(std::string("Demonstration") + " version");
    memo.Add(" ");
    memo.Add("Product Versions to install:");
    for (int index : ProductWalkOrder)
        if (ProductFolders[index] && ProductFolders[index]->Include())
            memo.Add(std::string("     ") + ProductTraits(index).Name);
    memo.Add(" ");
    memo.Add("Installation directory:");
    memo.Add(Install1->GetFullDestDir());
    LogLine("Installation Settings");
    for (int i = 0; i < memo.Count(); ++i) LogLine(memo.Strings(i));
    LogLine("  ");
}

}  // namespace ostra
