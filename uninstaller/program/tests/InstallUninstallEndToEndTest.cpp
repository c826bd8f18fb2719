// A product's whole life on a fresh machine, as a user lives it: two products built from projects
// with a program, two data files, a file shared between them and the uninstaller (the built
// `uninstall` program) into self-extracting setups with "-b", unpacked the way the loader does it
// and installed; then each product's record "UninstallString" started through the machine tool
// ("OstraMachine run"), the uninstaller's window answered by a script; then a restart. The files
// keep their execute bit through the archives, so the installed uninstaller starts from its record.
#include <gtest/gtest.h>


#include "installer/library/SelfExtract.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TPathSpecifier.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/cmp_TUninstallEXE.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/InstallRun.h"
#include "platform/Process.h"
#include "uninstaller/tests/support/UninstallFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {

const std::string Shared = "C:\\Program Files\\Common Files\\Ostra\\shared.dll";

std::string Folder(const std::string& product) { return "C:\\Program Files\\" + product + "\\"; }

// The project of one product: its files from C:\Src into "\<product>" of Program Files, the shared
// file into Common Files with its shared count.
std::function<void(TCustomForm&, TInstall&)> Project(const std::string& product) {
    return [product](TCustomForm& form, TInstall& install) {
        install.Information()->CompanyName = "Veltra Software";
        install.Information()->ProductName = product;
        install.Information()->Version = "1.4";
        install.SetDestDir("\\" + product);
        auto add = [&](TCustomInstallFile* file, const char* name, const char* fileName) {
            file->SetName(name);
            file->SetIncludeFromDir("C:\\Src");
            file->SetFileName(fileName);
            file->SetContainer(&install);
            return file;
        };
        add(CreateComponent<TInstallFile>(&form), "Program", "program.exe");
        add(CreateComponent<TInstallFile>(&form), "Data1", "data1.txt");
        add(CreateComponent<TInstallFile>(&form), "Data2", "data2.orq");
        TCustomInstallFile* shared = add(CreateComponent<TInstallFile>(&form), "Shared", "shared.dll");
        shared->SetDestDirType(&StandardPathSpecifiers().Find<TpsCommonFiles>());
        shared->SetDestDir("\\Ostra");
        shared->SetUpdateDLLCounter(true);
        add(CreateComponent<TUninstallEXE>(&form), "Uninstaller", "uninstall.exe");
    };
}

// Builds the product's self-extracting setup with "-b" and installs it as the loader would start
// it: unpacked into a temporary folder, run with the loader's parameters.
void BuildAndInstall(InstallRunFixture& run, const std::string& product, const std::string& dev) {
    // The setup program is only unpacked here, never started: a few bytes stand for it.
    run.SetProgram(dev + "\\setup.exe", std::string(5000, 'p'));
    PutWinFile(dev + "\\BUILD.INF", dev + "\\Out\r\n");
    run.SetParameters({"-b"});
    run.Load(Project(product));
    ASSERT_TRUE(run.services.Messages().empty()) << run.services.Messages()[0].Msg;
    run.Unload();
    const std::string setup = dev + "\\Out\\setup.exe";
    std::string loaderFolder;
    const std::string program = UnpackSelfExtractingSetup(setup, loaderFolder);
    SetApplicationExeName(WinToNative(program));
    run.SetParameters(platform::SplitCommandLineArguments(LoaderSetupParameters(setup, {})));
    run.Load(Project(product));
    run.form->Activate();
    EXPECT_TRUE(run.services.Exceptions().empty()) << run.services.Exceptions()[0].Message;
    run.Unload();
    // The distribution has done its work; its tens of megabytes go.
    for (const char* file : {"setup.exe", "setup.1", "files.1"}) WinDeleteFile(dev + "\\Out\\" + file);
}

// Starts the product's record command and returns what its window said (UninstallFixture.h).
std::string UninstallFromRecord(InstallRunFixture& run, const std::string& product, const std::string& script) {
    EXPECT_EQ(ReadRegistryString(LocalMachine, UninstallRecordKey(product), "UninstallString", ""),
              Folder(product) + "uninstall.exe " + product);
    return ostra::test::UninstallFromRecord(product, script, run.machine.Root());
}

}  // namespace

TEST(InstallUninstallEndToEnd, TwoProductsInstalledAndRemovedFromTheirRecords) {
    InstallRunFixture run;
    InstallLibraryFolder(OSTRA_LOADER_PATH);
    PutWinFile("C:\\Src\\program.exe", "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(WinSetFileMode("C:\\Src\\program.exe", 0755));
    PutWinFile("C:\\Src\\data1.txt", "first data file");
    PutWinFile("C:\\Src\\data2.orq", std::string(5000, 'd'));
    PutWinFile("C:\\Src\\shared.dll", "shared library");
    ASSERT_TRUE(WinCopyFile(NativeToWin(OSTRA_UNINSTALL_PROGRAM), "C:\\Src\\uninstall.exe", false));

    BuildAndInstall(run, "Ostra Demo", "C:\\DevDemo");
    BuildAndInstall(run, "Ostra Tools", "C:\\DevTools");

    // Installed: the files (programs runnable), the records, the shared count of 2.
    for (const std::string product : {"Ostra Demo", "Ostra Tools"}) {
        SCOPED_TRACE(product);
        const std::string dir = Folder(product);
        EXPECT_EQ(ReadAll(WinToNative(dir + "data1.txt")), "first data file");
        EXPECT_TRUE(ReadAll(WinToNative(dir + "data2.orq")) == std::string(5000, 'd'));
        for (const char* program : {"program.exe", "uninstall.exe"}) {
            uint32_t mode = 0;
            ASSERT_TRUE(WinGetFileMode(dir + program, mode)) << program;
            EXPECT_EQ(mode & 0111, 0111u) << program;
        }
        EXPECT_EQ(ReadRegistryString(LocalMachine, UninstallRecordKey(product), "DisplayName", ""), product);
    }
    EXPECT_EQ(ReadAll(WinToNative(Shared)), "shared library");
    EXPECT_EQ(SharedCount(Shared), 2);

    // The first product goes: the shared file stays for the other, without a question.
    const std::string first = UninstallFromRecord(run, "Ostra Demo", "click StartBtn\n");
    EXPECT_EQ(first, "click StartBtn\nmessage OK The uninstallation program for Ostra Demo will be removed after you "
                     "reboot your computer.\n");
    EXPECT_EQ(MachineKeyText(UninstallRecordKey("Ostra Demo")), "");
    for (const char* gone : {"program.exe", "data1.txt", "data2.orq"})
        EXPECT_FALSE(WinFileExists(Folder("Ostra Demo") + gone)) << gone;
    EXPECT_TRUE(WinFileExists(Folder("Ostra Tools") + "program.exe"));
    EXPECT_TRUE(WinFileExists(Shared));
    EXPECT_EQ(SharedCount(Shared), 1);

    // The second: the shared file is used by nothing more, and goes after its question.
    const std::string second = UninstallFromRecord(run, "Ostra Tools", "answer Yes\nclick StartBtn\n");
    EXPECT_EQ(second, "click StartBtn\nmessage Yes Uninstall has determined that the file " + Shared +
                          " is no longer used by an application. Is it o.k. to delete it?\n"
                          "message OK The uninstallation program for Ostra Tools will be removed after you "
                          "reboot your computer.\n");
    EXPECT_EQ(MachineKeyText(UninstallRecordKey("Ostra Tools")), "");
    for (const char* gone : {"program.exe", "data1.txt", "data2.orq"})
        EXPECT_FALSE(WinFileExists(Folder("Ostra Tools") + gone)) << gone;
    EXPECT_FALSE(WinFileExists(Shared));
    EXPECT_EQ(SharedCount(Shared), -1);

    // The restart takes the two uninstallers, which were in use while they ran.
    EXPECT_TRUE(WinFileExists(Folder("Ostra Demo") + "uninstall.exe"));
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);
    EXPECT_FALSE(WinFileExists(Folder("Ostra Demo") + "uninstall.exe"));
    EXPECT_FALSE(WinFileExists(Folder("Ostra Tools") + "uninstall.exe"));
}
