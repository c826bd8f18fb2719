// The install component and its run: creation rules, the run from the form's first activation,
// the wizard's cancel and errors handled inside a page, the restart request, the install phases,
// the files run after the install and the clean-up of the loader's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/ComponentText.h"
#include "installer/library/InstallTheme.h"
#include "installer/library/InstallerClasses.h"
#include "installer/library/MachineRestart.h"
#include "installer/library/SelfExtract.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/cmp_TInstallRegistry.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/InstallRun.h"
#include "platform/Machine.h"

using namespace ostra;
using namespace ostra::test;

namespace {

constexpr int HKLM = 4, HKCU = 2;

// A dialog that does something when it hears one code.
class TActingDialog : public TTestDialog {
public:
    using TTestDialog::TTestDialog;
    void DoDialogEvent(TInstallContainer* Sender, int Code, TObject* Parameter) override {
        TTestDialog::DoDialogEvent(Sender, Code, Parameter);
        if (Code == OnCode && Action) Action();
    }
    int OnCode = 0;
    std::function<void()> Action;
};

TActingDialog* AddActingDialog(InstallRunFixture& run, int code, std::function<void()> action) {
    auto* dialog = CreateComponent<TActingDialog>(run.form.get());
    dialog->SetName("Dlg");
    dialog->SetContainer(run.install);
    dialog->OnCode = code;
    dialog->Action = std::move(action);
    return dialog;
}

TEST(Install, CreationRefusesASecondInstallAndOwnersThatAreNoForm) {
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    try {
        CreateComponent<TInstall>(run.form.get());
        ADD_FAILURE();
    } catch (const IEInstall& e) {
        EXPECT_STREQ(e.what(), "The TInstall component does not currently support the use of 2 TInstall components in the same project");
    }
    run.Unload();
    TComponent plain(nullptr);
    EXPECT_THROW(CreateComponent<TInstall>(&plain), IEInstall);
    TDataModule module(nullptr);
    auto* install = CreateComponent<TInstall>(&module);
    EXPECT_EQ(CurrentInstall(), install);
    EXPECT_EQ(install->DestDir(), "\\MyApplication");
    delete install;
    EXPECT_EQ(CurrentInstall(), nullptr);
}

TEST(Install, ThemePictureAndFileContainers) {
    RegisterInstallerClasses();
    InstallRunFixture run;
    TDataModule module(nullptr);
    auto* install = CreateComponent<TInstall>(&module);
    install->SetName("Install1");
    // The library's own picture: a PNG of 117 x 290 pixels.
    const std::string& png = install->DialogThemeBitmap()->Data();
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x75\0\0\x01\x22", 8));
    EXPECT_EQ(png, DefaultDialogTheme());
    // Assigned by copying, and kept in the form.
    TPicture own;
    own.SetData(std::string("BM\0\x01picture", 11));
    install->SetDialogThemeBitmap(&own);
    own.SetData("changed");
    EXPECT_EQ(install->DialogThemeBitmap()->Data(), std::string("BM\0\x01picture", 11));
    install->SetRunAutomatic(false);  // read back below without running
    const std::string text = ComponentToText(&module);
    delete install;
    TDataModule again(nullptr);
    TextToComponent(text, &again);
    auto* read = dynamic_cast<TInstall*>(again.FindComponent("Install1"));
    ASSERT_NE(read, nullptr) << text;
    EXPECT_EQ(read->DialogThemeBitmap()->Data(), std::string("BM\0\x01picture", 11));

    // Containers: the children that are file containers, in child order.
    auto* folder = CreateComponent<TInstallDirectory>(&again);
    folder->SetContainer(read);
    auto* file = CreateComponent<TInstallFile>(&again);
    file->SetContainer(read);
    auto* group = CreateComponent<TInstallGroup>(&again);
    group->SetContainer(read);
    ASSERT_EQ(read->ChildCount(), 3);
    ASSERT_EQ(read->ContainerCount(), 2);
    std::vector<TFileContainer*> containers {read->Containers(0), read->Containers(1)};
    EXPECT_NE(std::find(containers.begin(), containers.end(), folder), containers.end());
    EXPECT_NE(std::find(containers.begin(), containers.end(), group), containers.end());
    EXPECT_THROW(read->Containers(2), IEInstallContainer);
    EXPECT_EQ(folder->ContainerCount(), 0);
}

TEST(Install, AGoodRunFromTheFirstActivation) {
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    int activations = 0;
    run.Load([&](TCustomForm& form, TInstall&) { form.OnActivate = [&](TObject*) { ++activations; }; });
    run.AddDialog("Dlg");
    std::vector<std::string> events;
    run.install->OnAfterInitialized = [&](TObject*) { events.push_back("initialized"); };
    run.install->OnAfterInstallObjects = [&](TInstallContainer*, bool aborted) {
        events.push_back(aborted ? "after objects (aborted)" : "after objects");
    };
    EXPECT_EQ(run.Codes("Dlg"), std::vector<int>{});  // nothing before the activation
    run.form->Activate();
    EXPECT_EQ(activations, 1);  // the form's own handler still runs
    EXPECT_EQ(run.form->WindowState, wsMaximized);
    EXPECT_EQ(run.Codes("Dlg"),
              (std::vector<int>{dcBeforeReadArchiveInfo, dcShowStatusText, dcHideStatusText, dcAfterReadArchiveInfo,
                                dcAfterInitialized, dcBeforeInstallWizard, dcBeforeProcess, dcProcessIncluded,
                                dcContainerStarts, dcStepEnded, dcAfterProcess, dcGoodInstall, dcGoodInstallWizard}));
    EXPECT_EQ(events, (std::vector<std::string>{"initialized", "after objects"}));
    EXPECT_TRUE(run.install->Processed());
    EXPECT_FALSE(run.install->Running());
    EXPECT_EQ(TestMachine::RegistryText(HKLM, "\\SOFTWARE\\Tegu"), "");  // the run record went
    EXPECT_EQ(run.terminateRequests, 1);
    // The hook ran once: a second activation is the form's own.
    run.form->Activate();
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(run.Codes("Dlg").size(), 13u);
}

TEST(Install, WithoutSourceFolderTheRunFailsAtOnce) {
    InstallRunFixture run;
    run.Load();
    run.AddDialog("Dlg");
    run.form->Activate();
    EXPECT_EQ(run.Codes("Dlg"), (std::vector<int>{dcBadInstall, dcBadInstallWizard}));
    ASSERT_EQ(run.services.Exceptions().size(), 1u);
    EXPECT_EQ(run.services.Exceptions()[0].Message.rfind("The path of the loading program was not passed correctly.", 0), 0u);
    EXPECT_EQ(run.terminateRequests, 1);
    EXPECT_TRUE(run.install->Stopped());

    // "-d" without a folder is refused while loading.
    run.SetParameters({"-d"});
    EXPECT_THROW(run.Load(), IEInstall);
}

TEST(Install, ACancelledWizardRemovesTheRecordAndInstallsNothing) {
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    AddActingDialog(run, dcBeforeInstallWizard, [] { throw EAIUserAbort(); });
    run.form->Activate();
    EXPECT_EQ(run.Codes("Dlg"), (std::vector<int>{dcBeforeReadArchiveInfo, dcShowStatusText, dcHideStatusText,
                                                  dcAfterReadArchiveInfo, dcAfterInitialized, dcBeforeInstallWizard,
                                                  dcBadInstall, dcBadInstallWizard}));
    EXPECT_FALSE(run.install->Processed());
    EXPECT_TRUE(run.services.Exceptions().empty());  // a user abort shows no message
    EXPECT_EQ(TestMachine::RegistryText(HKLM, "\\SOFTWARE\\Tegu"), "");
    EXPECT_EQ(run.terminateRequests, 1);
}

TEST(Install, AnErrorHandledInsideAPageEndsTheRun) {
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    // A page's own message loop caught an error and handed it to the application's report.
    AddActingDialog(run, dcBeforeInstallWizard, [&] {
        try {
            throw IEInstall("The disk is not ready");
        } catch (...) {
            ApplicationHandleException(run.install);
        }
    });
    bool ranFiles = false, cleaned = false;
    run.install->OnBeforeRunFile = [&](TCustomInstall*, TCustomInstallFile*, bool&) { ranFiles = true; };
    run.install->OnBeforeCleanup = [&](TCustomInstall*, bool&) { cleaned = true; };
    run.form->Activate();
    const std::vector<int> codes = run.Codes("Dlg");
    EXPECT_EQ(std::vector<int>(codes.end() - 3, codes.end()),
              (std::vector<int>{dcBeforeInstallWizard, dcBadInstall, dcBadInstallWizard}));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), dcGoodInstall), 0);
    EXPECT_FALSE(run.install->Processed());
    EXPECT_FALSE(ranFiles || cleaned);
    ASSERT_EQ(run.services.Exceptions().size(), 1u);
    EXPECT_EQ(run.services.Exceptions()[0].Message, "The disk is not ready");
    EXPECT_EQ(run.install->ExitCode(), 1);
    // No restart needs the record.
    EXPECT_EQ(TestMachine::RegistryText(HKLM, "\\SOFTWARE\\Tegu"), "");
}

// A failure after the run registered its completion run for the restart keeps the record and the
// loader's folder that the completion run starts from.
TEST(Install, AFailureAfterTheRestartWasRegisteredKeepsWhatTheRestartNeeds) {
    InstallRunFixture run;
    const std::string folder = RemoveBackslash(WinTempDir()) + "\\FRN00002";
    run.SetProgram(folder + "\\setup.exe", "setup program 02");
    PutWinFile(folder + "\\" + LoaderListFileName, "setup.exe\r\n");
    run.SetParameters({"-sC:\\Setup", "-c"});
    run.Load();
    run.install->OnAfterInstallObjects = [&](TInstallContainer*, bool) { run.install->AddUnfinished("Tool", 0); };
    run.install->SetReboot(true);
    run.install->OnBeforeReboot = [](TCustomInstall*, bool&) { throw IEInstall("The restart page failed"); };
    run.form->Activate();
    ASSERT_EQ(run.services.Exceptions().size(), 1u);
    EXPECT_EQ(run.install->ExitCode(), 1);
    EXPECT_EQ(ReadRegistryString(HKLM, "\\SOFTWARE\\Tegu\\Install\\Install0\\Unfinished", "Tool", ""), "0");
    EXPECT_NE(ReadRegistryString(HKCU, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "FernmoorUnfinished", ""), "");
    EXPECT_TRUE(WinFileExists(folder + "\\setup.exe"));
    EXPECT_EQ(run.install->CleanupBatchPath(), "");
}

TEST(Install, ARestartRequestEndsTheProgramWithoutTheGoodInstallPages) {
    InstallRunFixture run;
    TTranslator translator(nullptr);
    translator.SetTranslateIntoLanguage(flFrench);
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    run.AddDialog("Dlg");
    run.install->OnAfterInstallObjects = [&](TInstallContainer*, bool) { run.install->AddUnfinished("Tool", 0); };
    run.install->SetReboot(true);
    run.install->OnBeforeReboot = [](TCustomInstall*, bool& proceed) { proceed = false; };
    platform::ClearRestartRequests();
    run.form->Activate();
    const std::vector<int> codes = run.Codes("Dlg");
    EXPECT_EQ(codes.back(), dcReboot);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), dcGoodInstall), 0);
    EXPECT_EQ(platform::RestartRequestCount(), 0);  // the handler said no
    EXPECT_EQ(run.terminateRequests, 1);
    EXPECT_EQ(ReadRegistryString(HKCU, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "FernmoorUnfinished", ""),
              "\"C:\\Dev\\setup.exe\" -r \"-sC:\\Setup\"");
    EXPECT_EQ(ReadRegistryString(HKLM, "\\SOFTWARE\\Tegu\\Install\\Install0\\Unfinished", "Tool", ""), "0");
    EXPECT_EQ(ReadRegistryInteger(HKLM, "\\SOFTWARE\\Tegu\\Install\\Install0", "Language", -1), flFrench);

    // Without a handler the machine is asked to restart.
    run.Load();
    run.install->SetReboot(true);
    run.form->Activate();
    EXPECT_EQ(platform::RestartRequestCount(), 1);
}

TEST(Install, PhasesShowTheirStatusTextOnlyWhenTheyHaveComponents) {
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    std::vector<TTestObject*> keys;
    run.Load([&](TCustomForm& form, TInstall& install) {
        for (const char* name : {"Keys1", "Keys2"}) {
            keys.push_back(CreateComponent<TTestObject>(&form, 8500));
            keys.back()->SetName(name);
            keys.back()->SetContainer(&install);
        }
    });
    run.AddDialog("Dlg");
    run.form->Activate();
    std::vector<std::string> shown;
    for (const std::string& line : TreeLog())
        if (line.rfind("Dlg -974", 0) == 0) shown.push_back(line);
    EXPECT_EQ(shown, (std::vector<std::string>{"Dlg -974 from Install1 'Reading file information...'",
                                               "Dlg -974 from Install1 'Installing registry keys...'"}));
    EXPECT_TRUE(keys[0]->Processed() && keys[1]->Processed());
}

TEST(Install, FilesRunAfterTheInstallInListOrderWithTheirOwnParameters) {
    FixtureMachine fixtures;
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    std::vector<TCustomInstallFile*> files;
    for (const char* name : {"first.exe", "second.exe", "skipped.exe"}) {
        auto* file = CreateComponent<TInstallFile>(run.form.get());
        file->SetFileName(name);
        file->SetContainer(run.install);
        file->SetRunAfterInstall(true);
        WinForceDirectories(file->GetFullDestDir());
        ASSERT_TRUE(WinCopyFile(NativeToWin(FixturePath("ostra_installer_fixture_program")), file->FullDestPath(), false));
        files.push_back(file);
    }
    files[0]->RunParameters = "--idle one";
    files[1]->RunParameters = "--idle";
    run.install->OnBeforeRunFile = [&](TCustomInstall*, TCustomInstallFile* file, bool& defaultAction) {
        defaultAction = file != files[2];
    };
    run.install->RunFilesAfterInstall();
    ASSERT_TRUE(fixtures.WaitForLog("end 0\nstart", 20000));
    ASSERT_TRUE(fixtures.WaitForLog("arg --idle\nshow normal", 20000));
    const std::string log = fixtures.Log();
    const size_t second = log.find("start", 1);
    EXPECT_NE(log.substr(0, second).find("arg one"), std::string::npos);
    EXPECT_EQ(log.substr(second).find("arg one"), std::string::npos);
    EXPECT_EQ(log.find("start", second + 1), std::string::npos);  // the third file did not start
}

// Every folder and file below the machine's drive C:, a line each: a file with its size and the
// hash of its content.
std::vector<std::string> DriveFiles() {
    std::vector<std::string> files;
    const std::filesystem::path drive = WinToNative("C:\\");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive)) {
        const std::string content = entry.is_directory() ? "" : ReadAll(entry.path().string());
        files.push_back(NativeToWin(entry.path().string()) +
                        (entry.is_directory() ? "\\"
                                              : " " + std::to_string(content.size()) + " " +
                                                    std::to_string(std::hash<std::string>()(content))));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A project that changes the machine in every way a run undoes: files in new folders, a file that
// replaces an earlier one, a shared file with its count, a help file, registry entries and its
// uninstall record; its archive built from C:\Src into the run's "C:\Setup\files.1".
struct JournalProject {
    JournalProject() {
        PutWinFile("C:\\Src\\readme.txt", "Read me first.");
        std::string large;
        for (int i = 0; i < 40000; ++i) large += static_cast<char>('a' + (i * 7919) % 26);
        PutWinFile("C:\\Src\\large.dat", large);
        PutWinFile("C:\\Src\\tool.dll", "tool version 2");
        PutWinFile("C:\\Src\\guide.hlp", "help");
        run.SetParameters({"-sC:\\Setup"});
        run.Load([&](TCustomForm& form, TInstall& install) {
            install.Information()->ProductName = "Ostra";
            install.SetDestDir("\\Ostra");
            auto* folder = CreateComponent<TInstallDirectory>(&form);
            folder->SetName("Deep");
            folder->SetDestDir("\\Sub\\Deep");
            folder->SetContainer(&install);
            auto add = [&](const char* name, const char* fileName, TInstallContainer* container) {
                auto* file = CreateComponent<TInstallFile>(&form);
                file->SetName(name);
                file->SetIncludeFromDir("C:\\Src");
                file->SetFileName(fileName);
                file->SetContainer(container);
                return file;
            };
            files.push_back(add("Readme", "readme.txt", &install));
            files.push_back(add("Large", "large.dat", folder));
            files.push_back(add("Tool", "tool.dll", &install));
            files.back()->SetUpdateDLLCounter(true);
            files.push_back(add("Guide", "guide.hlp", folder));
            files.back()->SetRegisterAsHelp(true);
            registry = CreateComponent<TInstallRegistry>(&form);
            registry->SetKey("\\Software\\Veltra Software\\Ostra");
            for (const char* ident : {"Ver", "InstallPath"}) {
                TRegistryEntry* entry = registry->Entries()->Add();
                entry->SetIdent(ident);
                entry->SetText("1.4");
            }
            registry->SetContainer(&install);
        });
        run.install->SetArchiveFileType(nullptr);
        run.install->SetArchiveFile("C:\\Setup\\files.1");
        run.install->Compress(46);  // as the build compresses a traditional distribution
        // An earlier installation of the product: its file and its record, and another program's
        // count of the shared file.
        PutWinFile("C:\\Program Files\\Ostra\\readme.txt", "Read me (version 1).");
        WriteRegistryString(HKLM, UninstallRecordKey("Ostra") + "\\Files", "Entries", "1");
        WriteRegistryString(HKLM, UninstallRecordKey("Ostra") + "\\Files", "File1", "C:\\Program Files\\Ostra\\readme.txt");
        WriteRegistryInteger(HKLM, SharedDllsKey, "C:\\Program Files\\Ostra\\tool.dll", 1);
    }
    InstallRunFixture run;
    std::vector<TCustomInstallFile*> files;
    TInstallRegistry* registry = nullptr;
};

// A run that ends before the installation is complete leaves the machine as it found it, every
// byte of an earlier installation's file it replaced included: a cancel in the middle of a file, a
// cancel that came while a file was finishing, a failure in the registry phase after its first
// entry, a failure that a window handled while the files went in, and that failure after a file in
// use was put off to the restart (its move withdrawn, on the NT family and on Windows 98). A user
// abort ends without a message; a failure shows its message before the bad-install pages. Either
// way the exit code is 1 and the run record goes; the undo reports what it restored.
TEST(Install, AnIncompleteRunLeavesTheMachineAsItFoundIt) {
    enum TEnd {
        CancelInAFile,
        CancelAsAFileEnds,
        FailureInTheRegistryPhase,
        FailureHandledInAWindow,
        FileInUseThenFailure,
        FileInUseOn98ThenFailure
    };
    for (TEnd end : {CancelInAFile, CancelAsAFileEnds, FailureInTheRegistryPhase, FailureHandledInAWindow,
                     FileInUseThenFailure, FileInUseOn98ThenFailure}) {
        SCOPED_TRACE(end);
        JournalProject project;
        InstallRunFixture& run = project.run;
        const std::string readme = "C:\\Program Files\\Ostra\\readme.txt";
        std::unique_ptr<FileHolder> holder;
        if (end == FileInUseOn98ThenFailure) run.machine.SetWindowsVersion("98");
        if (end == FileInUseThenFailure || end == FileInUseOn98ThenFailure) holder = std::make_unique<FileHolder>(readme);
        std::vector<std::string> undone;
        run.install->OnAfterUndo = [&](TCustomInstall*, const std::vector<std::string>& lines) { undone = lines; };
        size_t messagesAtBadInstall = 99;
        AddActingDialog(run, dcBadInstall, [&] { messagesAtBadInstall = run.services.Exceptions().size(); });
        switch (end) {
            case CancelInAFile:
                project.files[1]->OnStatus = [](TCustomInstallFile*, int, int) { GlobalArchiveComponent().SetAbort(true); };
                break;
            case CancelAsAFileEnds:
                // A file of one block: no check of the abort flag follows in its extraction.
                project.files[2]->OnStatus = [](TCustomInstallFile*, int, int) { GlobalArchiveComponent().SetAbort(true); };
                break;
            case FailureInTheRegistryPhase:
            case FileInUseThenFailure:
            case FileInUseOn98ThenFailure:
                project.registry->OnBeforeWriteEntry = [](TCustomInstallRegistry*, TRegistryEntry* entry, bool&) {
                    if (entry->Ident() == "InstallPath") throw IEInstall("The registry is full");
                };
                break;
            case FailureHandledInAWindow:
                // A window's own loop handed the error to the report while the files went in; the
                // run goes on to the end of its phases, then undoes all of it.
                project.files[1]->OnStatus = [&run](TCustomInstallFile*, int, int) {
                    if (!run.install->Stopped()) try {
                            throw IEInstall("The registry is full");
                        } catch (...) {
                            ApplicationHandleException(run.install);
                        }
                };
                break;
        }
        std::vector<std::string> installed;
        for (TCustomInstallFile* file : project.files)
            file->OnAfterInstall = [&](TCustomInstallFile* f) { installed.push_back(f->Name()); };
        // Loading looked for the run record and made its parent key, which the run's end removes.
        DeleteRegistryKeyTree(HKLM, "\\SOFTWARE\\Tegu");
        std::vector<std::string> filesBefore = DriveFiles();
        const std::string registryBefore = TestMachine::RegistryText(HKLM, "") + TestMachine::RegistryText(HKCU, "");
        run.form->Activate();
        if (holder) {
            EXPECT_EQ(holder->Release(), 0);
        }
        EXPECT_EQ(DriveFiles(), filesBefore);
        EXPECT_EQ(ReadAll(WinToNative(readme)), "Read me (version 1).");
        EXPECT_EQ(TestMachine::RegistryText(HKLM, "") + TestMachine::RegistryText(HKCU, ""), registryBefore);
        const bool readmeInstalled = end == FailureInTheRegistryPhase || end == FailureHandledInAWindow;
        EXPECT_EQ(std::count(undone.begin(), undone.end(), "Restored " + readme), readmeInstalled ? 1 : 0);
        if (end == FileInUseThenFailure) {
            EXPECT_NE(std::find(undone.begin(), undone.end(),
                                "Withdrew the move of C:\\Program Files\\Ostra\\readme.1 to " + readme +
                                    " at the next restart"),
                      undone.end())
                << undone.size();
        }
        // Nothing waits for the restart.
        EXPECT_FALSE(PerformMachineRestart(1000).Failed);
        EXPECT_EQ(DriveFiles(), filesBefore);
        const std::vector<std::vector<std::string>> installedBeforeTheEnd = {
            {"Guide"}, {"Guide", "Large", "Tool"}, {"Guide", "Large", "Tool", "Readme"},
            {"Guide", "Large", "Tool", "Readme"}, {"Guide", "Large", "Tool", "Readme"},
            {"Guide", "Large", "Tool", "Readme"}};
        EXPECT_EQ(installed, installedBeforeTheEnd[end]);
        EXPECT_EQ(run.install->ExitCode(), 1);
        EXPECT_EQ(run.terminateRequests, 1);
        const std::vector<int> codes = run.Codes("Dlg");
        EXPECT_EQ(std::count(codes.begin(), codes.end(), dcBadInstallWizard), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), dcGoodInstall), 0);
        if (end != CancelInAFile && end != CancelAsAFileEnds) {
            ASSERT_EQ(run.services.Exceptions().size(), 1u);
            EXPECT_EQ(run.services.Exceptions()[0].Message, "The registry is full");
            EXPECT_EQ(messagesAtBadInstall, 1u);  // the reason came first
        } else {
            EXPECT_TRUE(run.services.Exceptions().empty());
        }
    }
}

// Once the installation is complete, a cancel on its last pages only closes them: no bad-install
// pages, exit code 0, and the run ends as a good run does.
TEST(Install, ACancelOnThePagesAfterACompleteInstallationIsNoFailure) {
    InstallRunFixture run;
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    AddActingDialog(run, dcGoodInstallWizard, [] { throw EAIUserAbort(); });
    bool after = false;
    run.install->OnAfterNotifyGoodInstall = [&](TObject*) { after = true; };
    run.form->Activate();
    const std::vector<int> codes = run.Codes("Dlg");
    EXPECT_EQ(codes.back(), dcGoodInstallWizard);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), dcBadInstall), 0);
    EXPECT_TRUE(after);
    EXPECT_FALSE(run.install->Stopped());
    EXPECT_EQ(run.install->ExitCode(), 0);
    EXPECT_EQ(TestMachine::RegistryText(HKLM, "\\SOFTWARE\\Tegu"), "");
    EXPECT_EQ(run.terminateRequests, 1);
}

// The loader's temporary folder with the setup program in it, as the loader leaves it.
std::string LoaderFolder(InstallRunFixture& run) {
    const std::string folder = RemoveBackslash(WinTempDir()) + "\\FRN00001";
    run.SetProgram(folder + "\\setup.exe", "setup program 01");
    PutWinFile(folder + "\\extra.dll", "extra");
    PutWinFile(folder + "\\" + LoaderListFileName, "setup.exe\r\nextra.dll\r\n..\\outside.txt\r\n");
    PutWinFile(folder + "\\..\\outside.txt", "not the loader's");
    return folder;
}

TEST(Install, CleanUpEmptiesOnlyTheLoadersFolder) {
    InstallRunFixture run;
    const std::string folder = LoaderFolder(run);
    // Without "-c", or when the handler says no, nothing goes.
    for (bool withC : {false, true}) {
        run.SetParameters(withC ? std::vector<std::string>{"-sC:\\Setup", "-c"} : std::vector<std::string>{"-sC:\\Setup"});
        run.Load();
        run.install->OnBeforeCleanup = [](TCustomInstall*, bool& proceed) { proceed = false; };
        run.install->Cleanup();
        EXPECT_TRUE(WinFileExists(folder + "\\extra.dll"));
    }
    run.install->OnBeforeCleanup = nullptr;
    run.install->Cleanup();
    EXPECT_FALSE(WinFileExists(folder + "\\extra.dll"));
    EXPECT_FALSE(WinFileExists(folder + "\\setup.exe"));
    EXPECT_TRUE(WinFileExists(folder + "\\..\\outside.txt"));  // only plain names of the list
    const std::string batch = run.install->CleanupBatchPath();
    ASSERT_FALSE(batch.empty());
    EXPECT_EQ(ReadAll(WinToNative(batch)), "ERASE " + folder + "\\setup.exe\r\nDELTREE /Y " + folder + "\r\nERASE " +
                                               ChangeFileExt(batch, ".PIF") + "\r\nERASE " + batch + "\r\n");
    run.Unload();  // the batch runs hidden once the component goes, and erases itself last
    for (int i = 0; i < 400 && WinFileExists(batch); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(WinFileExists(batch));
    EXPECT_FALSE(WinDirectoryExists(folder));
}

TEST(Install, CleanUpLeavesAnyOtherFolderAlone) {
    InstallRunFixture run;
    // A setup program started from a folder of the user's, even one holding a list like the
    // loader's: "-c" deletes nothing there.
    run.SetProgram("C:\\Users\\Setup\\setup.exe", "setup program 01");
    PutWinFile("C:\\Users\\Setup\\document.txt", "the user's");
    PutWinFile(std::string("C:\\Users\\Setup\\") + LoaderListFileName, "document.txt\r\n");
    run.SetParameters({"-sC:\\Users\\Setup", "-c"});
    run.Load();
    run.install->Cleanup();
    EXPECT_TRUE(WinFileExists("C:\\Users\\Setup\\document.txt"));
    EXPECT_TRUE(WinFileExists("C:\\Users\\Setup\\setup.exe"));
    EXPECT_EQ(run.install->CleanupBatchPath(), "");
}

}  // namespace
