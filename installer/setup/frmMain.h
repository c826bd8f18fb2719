// The setup program's main form: the whole install project of the Ostra Database Engine as
// components read from the form's stream (frmMain.form.in), the product identity, the move to an
// earlier installation's folder, the choice of development environments that the pages make, and
// the registration of the engine in the chosen environments after a good installation.
//
// The project: Install1 (the run and root container) with the folders MainDir (Help, Delphi3 to
// Delphi7, Builder6, Demo, Utils, Sys, Source) and idMiscellaneous (the uninstaller item), their
// files, the registry entries "Ver" and "InstallPath" under HKEY_LOCAL_MACHINE
// "\Software\Veltra Software\Ostra", six dialog managers with the standard dialog components and
// the translator. The six product folders are the units of the development-environment choice: a
// product folder with no install file is not supported by this setup.
//
// Reading the stream ends with Loaded: the form first (it wires the install component's events
// and, for a completion run after a restart, puts the install path of the installation back),
// then the install component, which chooses the mode ("-b", "-f", "-r" or an installation at the
// form's first activation). Then FormCreate sets the identity and detects the environments.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/Forms.h"
#include "host/StringList.h"
#include "installer/library/cmp_TFileContainer.h"
#include "installer/library/cmp_TInstall.h"
#include "installer/library/cmp_TInstallRegistry.h"
#include "installer/setup/VCLInstall.h"

namespace ostra {

class TMainForm : public TCustomForm {
public:
    // Reads the project from the form's stream (the setup's classes are registered first) and
    // runs FormCreate. The form becomes the global main form and the application's main form.
    explicit TMainForm(TComponent* AOwner = nullptr);
    // FormDestroy.
    ~TMainForm() override;

    // --- handlers
    void FormCreate();
    void FormDestroy();
    // Moves the destination to the folder of an earlier installation ("InstallPath").
    void Install1AfterInitialized(TObject* Sender);
    // Registers the engine in each chosen development environment; a completion run after a restart
    // takes the choice from the run record. The log then moves into the installation's folder,
    // and the uninstall record lists it and the settings file the installed editor writes beside
    // itself ("ostred.ini", which the editor keeps in its program folder), so that the removal
    // leaves none of the product's folders behind.
    void Install1BeforeNotifyGoodInstall(TObject* Sender);
    // A run that ends before the installation is complete: the log says why (the cancel or the
    // failure and its message) and, after the undo, what was restored or could not be undone.
    void Install1BeforeNotifyBadInstall(TObject* Sender);
    void Install1AfterUndo(TCustomInstall* Sender, const std::vector<std::string>& lines);
    // Before a restart: keeps the product choice in the run record ("DelphiProducts", a bit per
    // product index), since the registration waits for the completion run.
    void Install1BeforeReboot(TCustomInstall* Sender, bool& Continue);
    // Before a database file of the product (".orq") is installed: when the file there may hold
    // the user's changes (it is not the one this setup brings: another size or date), it is kept,
    // and the new one goes beside it under the first free name "<name>.new.orq", "<name>.new2.orq"
    // ...; the log says so. An open database is thus never replaced at the next restart either.
    void KeepUsersDataFile(TCustomInstallFile* file);

    // --- the product choice and the page texts (indexes: VCLInstall.h)
    // True when the product folder of that index holds an install file; logs and saves.
    bool CheckComponentSupportVersion(int index);
    // The number of product folders holding install files; logs and saves.
    int GetComponentInstallationCount();
    // True when a detected product has a folder with files (order Delphi 3, 4, 5, 6, 7, Builder 6).
    bool IsAnyProductPresent() const;
    // Stores the six choices (index order) and includes exactly the chosen folders with files.
    void SelectProducts(const std::array<bool, ProductCount>& choices);
    // The confirmation lines: identity, edition, the included products, the destination; logs them.
    void FillConfirmMemo(TStrings& memo);
    std::string GetProductCaption() const { return "Ostra evaluation version for Delphi 6"; }
    // The skip rule of the version page: skip when at most one product folder holds files and a
    // product is present; a skip chooses every product. The same answer every time it is asked; it
    // logs its answer once, through the guarded save.
    bool VersionPageSkipped();

    // --- the project
    TInstall* Install1 = nullptr;
    TInstallRegistry* InstallRegistry = nullptr;
    TInstallDirectory* MainDir = nullptr;
    TInstallDirectory* HelpDir = nullptr;
    // The product folders by product index.
    std::array<TInstallDirectory*, ProductCount> ProductFolders{};
    TInstallDirectory* Folder(const std::string& name) const;
    TPackageInstaller* PackageInstaller() const { return FPackageInstaller.get(); }
    bool ProductChoice(int index) const { return FChoices.at(index); }
    // The caption of the product label on the backdrop.
    const std::string& ProductLabelCaption() const { return FProductLabelCaption; }

    void Loaded() override;

private:
    bool FolderHasFiles(int index) const;
    int FoldersWithFiles() const;
    // The earlier installation's folder, when the registry names one: no specifier, that folder.
    void ApplyEarlierInstallPath();

    std::array<bool, ProductCount> FChoices{};
    bool FChoiceMade = false;
    std::unique_ptr<TPackageInstaller> FPackageInstaller;
    std::string FProductLabelCaption;
    // The folder of the earlier installation that ApplyEarlierInstallPath found ("" for none).
    std::string FEarlierInstallPath;
    int FLoggedSkip = -1;  // the skip answer logged (-1: none yet)
};

// The setup program's main form while one exists; null otherwise.
TMainForm* MainForm();

// Registers the classes the main form's stream names (the library's, the standard dialogs', the
// translator) once.
void RegisterSetupClasses();

// The form's stream, as the build made it (frmMain.form.in with the runtime package's headers).
extern const char* const MainFormStream;

}  // namespace ostra
