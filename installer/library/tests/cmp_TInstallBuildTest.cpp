// The build of a distribution ("-b"), the self-extracting setup and its trailer, the loading
// program that unpacks and starts the setup program, and the copy onto floppy disks ("-f").
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "installer/library/SelfExtract.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TFrnmCompress.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TNetInstallLocation.h"
#include "installer/library/tests/support/LoopbackServers.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/tests/support/ArchiveFixture.h"
#include "installer/library/tests/support/InstallRun.h"
#include "platform/Machine.h"
#include "platform/Process.h"

using namespace ostra;
using namespace ostra::test;

namespace {

std::string WinRead(const std::string& path) { return ReadAll(WinToNative(path)); }

// A project with BUILD.INF naming C:\Out and, unless empty, one file. Its setup program is a few
// bytes, or, when the loader is to start it, the fixture program.
struct BuildProject {
    // Loading with "-b" runs the whole build inside the constructor, so C:\Out\setup.exe and its
    // parts already exist once the object is made; the tests read them straight away.
    explicit BuildProject(bool withFile = true, bool runnable = false) {
        InstallLibraryFolder(OSTRA_LOADER_PATH);
        const std::string program =
            runnable ? ReadAll(FixturePath("ostra_installer_fixture_program")) : std::string(5000, 'p');
        run.SetProgram("C:\\Dev\\setup.exe", program);
        PutWinFile("C:\\Dev\\BUILD.INF", "C:\\Out\r\n");
        PutWinFile("C:\\Src\\readme.txt", "Read me first.");
        PutWinFile("C:\\Src\\helper.dll", std::string(3000, 'h'));
        run.SetParameters({"-b"});
        run.Load([&](TCustomForm& form, TInstall& install) {
            // helper.dll goes into setup.1 beside the setup program, and the loader later unpacks
            // it and lists it after setup.exe.
            install.PresetupFiles()->Add("C:\\Src\\helper.dll");
            if (!withFile) return;
            auto* file = CreateComponent<TInstallFile>(&form);
            file->SetName("Readme");
            file->SetIncludeFromDir("C:\\Src");
            file->SetFileName("readme.txt");
            file->SetContainer(&install);
        });
    }
    FixtureMachine fixtures;  // before the run: the machine of the run is the last one made
    InstallRunFixture run;
};

TEST(InstallBuild, BuildInfWritesASelfExtractingSetup) {
    BuildProject project;
    EXPECT_TRUE(project.run.services.Messages().empty()) << project.run.services.Messages()[0].Msg;
    EXPECT_EQ(project.run.terminateRequests, 1);  // a build always ends the program
    const std::string exe = WinRead("C:\\Out\\setup.exe");
    const std::string setup1 = WinRead("C:\\Out\\setup.1"), files1 = WinRead("C:\\Out\\files.1");
    const std::string loader = ReadAll(OSTRA_LOADER_PATH);
    ASSERT_FALSE(setup1.empty());
    ASSERT_FALSE(files1.empty());
    // The built file is the loader, then setup.1, then files.1, then the trailer, each placed end
    // to end with no gap.
    ASSERT_EQ(exe.size(), loader.size() + setup1.size() + files1.size() + SelfExtractTrailerSize);
    // The trailer is a 16-byte marker (a length byte of 14, the 14 marker letters, a zero), four
    // int32 offsets and 24 zero bytes, so SelfExtractTrailerSize is 56. End offsets are inclusive:
    // with a 1000-byte loader and a 300-byte setup.1, setup runs 1000 to 1299 and files start at
    // 1300.
    const std::string trailer = exe.substr(exe.size() - SelfExtractTrailerSize);
    EXPECT_EQ(trailer.substr(0, 16), std::string("\x0ESELFEXTRACTING", 15) + '\0');
    EXPECT_EQ(GetInt32(trailer, 16), static_cast<int32_t>(loader.size()));
    EXPECT_EQ(GetInt32(trailer, 20), static_cast<int32_t>(loader.size() + setup1.size() - 1));
    EXPECT_EQ(GetInt32(trailer, 24), static_cast<int32_t>(loader.size() + setup1.size()));
    EXPECT_EQ(GetInt32(trailer, 28), static_cast<int32_t>(exe.size() - SelfExtractTrailerSize - 1));
    EXPECT_EQ(trailer.substr(32), std::string(24, '\0'));
    EXPECT_TRUE(exe.substr(0, loader.size()) == loader);
    // The project's archive settings are back after the build.
    EXPECT_EQ(project.run.install->ArchiveFile(), "");
    // The build changes the archive name only for its own use; the full name falls back to files.1
    // beside the setup program in C:\Dev.
    EXPECT_EQ(project.run.install->GetFullArchiveFile(), "C:\\Dev\\files.1");
}

// With no install files there is no files.1 to write, and the trailer marks the missing part with
// a start and end of 0.
TEST(InstallBuild, AnEmptyProjectHasNoFilesArchive) {
    BuildProject project(false);
    const TSelfExtractInfo info = ReadSelfExtractTrailer("C:\\Out\\setup.exe");
    EXPECT_EQ(info.FilesStart, 0);
    EXPECT_EQ(info.FilesEnd, 0);
    EXPECT_FALSE(WinFileExists("C:\\Out\\files.1"));
}

TEST(InstallBuild, BuildFailuresAreShownAndWriteNothing) {
    InstallRunFixture run;
    InstallLibraryFolder(OSTRA_LOADER_PATH);
    struct Case {
        std::function<void()> Prepare;
        const char* Message;
    };
    const Case cases[] = {
        {[] {}, "Need to have a BUILD.INF file in this directory with the first line specifying the build directory"},
        {[] { PutWinFile("C:\\Dev\\BUILD.INF", ""); }, "Must be 1 line in BUILD.INF. This line should specify the build directory"},
        {[] {
             PutWinFile("C:\\Dev\\BUILD.INF", "C:\\Out\r\n");
             WinDeleteFile("C:\\Fernmoor\\FernmoorLoadProgram.exe");
         },
         "The loader program C:\\Fernmoor\\FernmoorLoadProgram.exe was not found"},
    };
    run.SetParameters({"-b"});
    for (const Case& c : cases) {
        // Each case's Prepare builds on the state left by the earlier ones: the third rewrites the
        // BUILD.INF that the second left empty, then removes the loader.
        c.Prepare();
        run.services.ClearLog();
        run.Load();
        // Each failing build shows exactly one message, and ClearLog keeps earlier cases' messages
        // out of the count.
        ASSERT_EQ(run.services.Messages().size(), 1u);
        EXPECT_EQ(run.services.Messages()[0].Msg, c.Message);
    }
    EXPECT_FALSE(WinFileExists("C:\\Out\\setup.exe"));

    // A stand-alone build needs the loading program: refused before anything is written.
    run.SetParameters({"-sC:\\Setup"});
    run.Load();
    run.install->SetUseLoadingProgram(false);
    // The refusal must come before any output, which is why the check is that C:\Out2 was never
    // created.
    EXPECT_THROW(run.install->Build("C:\\Dev\\setup.exe", "C:\\Out2", true), IEInstall);
    EXPECT_FALSE(WinDirectoryExists("C:\\Out2"));
}

TEST(InstallBuild, TrailersAreCheckedBeforeTheirOffsetsAreUsed) {
    TestMachine machine;
    const std::string body(1000, 'x');
    // The marker argument overwrites bytes 1 to 14, leaving the length byte and the offsets as
    // encoded. With a 1000-byte body, every valid offset lies in 0 to 999.
    auto write = [&](const std::string& marker, int32_t s1, int32_t e1, int32_t s2, int32_t e2) {
        std::string trailer = EncodeSelfExtractTrailer(true, {s1, e1, s2, e2});
        trailer.replace(1, 14, marker);
        PutWinFile("C:\\Out\\setup.exe", body + trailer);
    };
    write("SELFEXTRACTING", 100, 199, 200, 999);
    EXPECT_EQ(ReadSelfExtractTrailer("C:\\Out\\setup.exe").FilesEnd, 999);
    // Offsets 0 and 0 for the files part mean no files.1, and setup.1 may then run to the last
    // body byte.
    write("SELFEXTRACTING", 100, 999, 0, 0);  // without files.1
    EXPECT_EQ(ReadSelfExtractTrailer("C:\\Out\\setup.exe").SetupEnd, 999);

    struct Case {
        const char* Marker;
        int32_t S1, E1, S2, E2;
    };
    // In order: a wrong marker, a marker off by one letter, a negative start, an end before its
    // start, files starting inside setup.1, a files end past the body, a setup end past the body,
    // and a files part with a zero start but a nonzero end.
    const Case bad[] = {
        {"NOTSELFEXTRACT", 100, 199, 200, 999}, {"SELFEXTRACTINX", 100, 199, 200, 999},
        {"SELFEXTRACTING", -1, 199, 200, 999},  {"SELFEXTRACTING", 200, 100, 200, 999},
        {"SELFEXTRACTING", 100, 199, 150, 999}, {"SELFEXTRACTING", 100, 199, 200, 1000},
        {"SELFEXTRACTING", 100, 1000, 0, 0},    {"SELFEXTRACTING", 100, 199, 0, 999},
    };
    for (const Case& c : bad) {
        write(c.Marker, c.S1, c.E1, c.S2, c.E2);
        try {
            ReadSelfExtractTrailer("C:\\Out\\setup.exe");
            ADD_FAILURE() << c.Marker << " " << c.S1 << " " << c.E1 << " " << c.S2 << " " << c.E2;
        } catch (const IEInstall& e) {
            EXPECT_STREQ(e.what(), "The extraction info at the end of C:\\Out\\setup.exe is not valid: the file is not a "
                                   "complete self extracting setup");
        }
    }
    // 55 bytes is one short of a trailer. The short file and the missing file fail on reading,
    // with a different message from the invalid trailers above.
    PutWinFile("C:\\Out\\short.exe", std::string(55, '\0'));
    for (const char* path : {"C:\\Out\\short.exe", "C:\\Out\\missing.exe"}) {
        try {
            ReadSelfExtractTrailer(path);
            ADD_FAILURE() << path;
        } catch (const IEInstall& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Could not read the extraction info from the archive file ") +
                                                 path + " when trying to find the correct offset into the self extracting file");
        }
    }
}

// Runs the built setup.exe as a program and waits for its end; its exit code.
int RunSetupExe(const std::vector<std::string>& arguments) {
    // Returns -1 when the process cannot start and -2 when it runs past 60 seconds, so a test can
    // tell these from a real exit code.
    platform::Process process;
    int error = 0, exitCode = -1;
    if (!process.Start(WinToNative("C:\\Out\\setup.exe"), arguments, platform::ShowWindow::Normal, error)) return -1;
    return process.WaitForExit(60000, exitCode) ? exitCode : -2;
}

TEST(InstallBuild, TheLoaderUnpacksAndStartsTheSetupProgram) {
    // Here the setup program is the fixture program, which writes its arguments and a "start" line
    // to the fixture log.
    BuildProject project(true, true);
    ASSERT_EQ(RunSetupExe({"*TODISK"}), 0);
    const std::string log = project.fixtures.Log();
    // The loader passes the folder of setup.exe as -s and its name as -e, then -c and -f, then the
    // caller's own arguments.
    EXPECT_NE(log.find("arg -sC:\\Out\narg -esetup.exe\narg -c\narg -f\narg *TODISK\n"), std::string::npos) << log;
    // It ran from a new folder of the temporary folder, which holds the loader's list.
    const size_t cwd = log.find("start");
    ASSERT_NE(cwd, std::string::npos);
    const std::string temp = RemoveBackslash(WinTempDir());
    std::vector<std::string> folders;
    // The loader unpacks into a folder of the temporary folder whose name starts with FRN; exactly
    // one must remain after the run.
    for (const std::string& entry : WinFolderEntries(temp))
        if (entry.rfind("FRN", 0) == 0) folders.push_back(entry);
    ASSERT_EQ(folders.size(), 1u);
    const std::string folder = temp + "\\" + folders[0];
    // The loader's list names the setup program first, then each file in setup.1, with a CRLF
    // after each.
    EXPECT_EQ(WinRead(folder + "\\" + LoaderListFileName), "setup.exe\r\nhelper.dll\r\n");
    EXPECT_EQ(WinRead(folder + "\\helper.dll"), std::string(3000, 'h'));
    EXPECT_TRUE(WinRead(folder + "\\setup.exe") == ReadAll(FixturePath("ostra_installer_fixture_program")));
}

TEST(InstallBuild, TheLoaderRefusesADamagedSetup) {
    BuildProject project;
    std::string exe = WinRead("C:\\Out\\setup.exe");
    // Byte 23 is the top byte of the setup end read at trailer offset 20, so that end becomes at
    // least 0x7F000000.
    exe[exe.size() - SelfExtractTrailerSize + 23] = 0x7F;  // setup.1 would end far beyond the file
    PutWinFile("C:\\Out\\setup.exe", exe);
    // Exit code 1, an empty fixture log and no FRN folder show that the loader stopped before
    // unpacking anything or starting the program.
    EXPECT_EQ(RunSetupExe({}), 1);
    EXPECT_EQ(project.fixtures.Log(), "");
    for (const std::string& entry : WinFolderEntries(RemoveBackslash(WinTempDir())))
        EXPECT_NE(entry.rfind("FRN", 0), 0u) << entry;
}

TEST(InstallBuild, TheLoaderUnpacksNothingOutsideItsFolder) {
    BuildProject project(true, true);
    const std::string built = WinRead("C:\\Out\\setup.exe");
    const TSelfExtractInfo info = ReadSelfExtractTrailer("C:\\Out\\setup.exe");
    // setup.1 holds the setup program and helper.dll; helper.dll's header gets a hostile name.
    const size_t helper = static_cast<size_t>(info.SetupStart + GetInt32(built, info.SetupStart + 5 + 128));
    // The header keeps the name's length at byte 24 and the name from byte 25. This check makes
    // sure the offset really found helper.dll before its name is replaced.
    ASSERT_NE(built.substr(helper + 25, built[helper + 24]).find("helper.dll"), std::string::npos);
    const std::string temp = RemoveBackslash(WinTempDir());
    // Parent-folder steps, a drive-rooted path, a bare ".." and a path that ends by stepping up
    // must all be refused.
    for (const std::string hostile : {"../../escape.txt", "../escape.txt", "C:/escape.txt", "..", "C:\\Src\\.."}) {
        SCOPED_TRACE(hostile);
        PutWinFile("C:\\Out\\setup.exe", WithSourcePath(built, helper, hostile));
        // In the library ...
        std::string folder;
        try {
            UnpackSelfExtractingSetup("C:\\Out\\setup.exe", folder);
            ADD_FAILURE() << "unpacked";
        } catch (const EFrnmCompress& e) {
            // The library refuses with EFrnmCompress, and the message quotes the stored name
            // between angle brackets.
            EXPECT_NE(std::string(e.what()).find("<" + hostile + "> does not name a file inside the folder"),
                      std::string::npos)
                << e.what();
        }
        // ... and through the loading program, which ends with 1 and starts nothing.
        EXPECT_EQ(RunSetupExe({}), 1);
        EXPECT_EQ(project.fixtures.Log(), "");
        // No file named escape may appear anywhere the fixtures can see, so a partial write before
        // the refusal would also fail the test.
        EXPECT_EQ(project.fixtures.FilesNamed("escape").size(), 0u);
        for (const std::string& entry : WinFolderEntries(temp)) EXPECT_NE(entry.rfind("FRN", 0), 0u) << entry;
    }
}

TEST(InstallBuild, FloppyTransferCutsTheSetupApart) {
    BuildProject project;
    PutWinFile("C:\\Out\\copy\\setup.exe", WinRead("C:\\Out\\setup.exe"));
    // Started from the self-extracting setup with "-f".
    project.run.SetParameters({"-sC:\\Out\\copy", "-esetup.exe", "-f"});
    // The A: drive's folder must exist for the copy to have somewhere to go.
    std::filesystem::create_directories(platform::DriveFolder('A'));
    project.run.services.ClearLog();
    project.run.Load();
    EXPECT_TRUE(project.run.services.Messages().empty()) << project.run.services.Messages()[0].Msg;
    const std::string loader = ReadAll(OSTRA_LOADER_PATH);
    // The floppy setup.exe is the loader with a trailer holding no offsets; setup.1 and files.1 go
    // beside it as separate files.
    EXPECT_TRUE(WinRead("A:\\setup.exe") == loader + EncodeSelfExtractTrailer(false, {}));
    EXPECT_TRUE(WinRead("A:\\setup.1") == WinRead("C:\\Out\\setup.1"));
    EXPECT_TRUE(WinFileExists("A:\\files.1"));

    // Without "-e" there is nothing to cut apart.
    project.run.SetParameters({"-sC:\\Out\\copy", "-f"});
    project.run.services.ClearLog();
    project.run.Load();
    ASSERT_EQ(project.run.services.Messages().size(), 1u);
    // Without "-e" the run does not know which file to cut apart, so it shows a single message and
    // copies nothing.
    EXPECT_EQ(project.run.services.Messages()[0].Msg.rfind("Sorry... You can only transfer", 0), 0u);
}

}  // namespace

namespace {

TEST(InstallBuild, NetDistributionWritesTheFileListAndTheRunReadsIt) {
    InstallRunFixture run;
    InstallLibraryFolder(OSTRA_LOADER_PATH);
    LoopbackHttpServer server;
    PutWinFile("C:\\Src\\readme.txt", "Read me first.");
    run.SetParameters({"-sC:\\Out"});
    // Each load makes new components, so readme always points at the file of the latest run.
    TCustomInstallFile* readme = nullptr;
    auto load = [&] {
        run.Load([&](TCustomForm& form, TInstall& install) {
            auto* location = CreateComponent<TNetInstallLocation>(&form);
            location->LoginInformation()->SetHostname(server.Host());
            location->LoginInformation()->SetDirectory("pub");
            readme = CreateComponent<TInstallFile>(&form);
            readme->SetName("Readme");
            readme->SetIncludeFromDir("C:\\Src");
            readme->SetFileName("readme.txt");
            readme->SetContainer(&install);
            install.SetDesigning(true, false);
            install.SetNetLocation(location);
            install.SetDistributeType(dtWeb);
            install.SetDesigning(false, false);
        });
    };
    load();
    // The third argument false lets the net build proceed, and its setup.exe carries an
    // offset-free trailer like the floppy copy.
    run.install->Build("C:\\Dev\\setup.exe", "C:\\Out", false);
    const std::string exe = WinRead("C:\\Out\\setup.exe");
    EXPECT_EQ(exe.substr(exe.size() - SelfExtractTrailerSize), EncodeSelfExtractTrailer(false, {}));
    std::string list = WinRead("C:\\Out\\" + run.install->NetFolderName() + "\\filelist.lst");
    // The list is an int32 count, then one 80-byte record per file: the size at record byte 0, the
    // name from byte 16 and the version from byte 56, both zero-terminated.
    ASSERT_EQ(list.size(), 4u + 80u);
    EXPECT_EQ(GetInt32(list, 0), 1);
    EXPECT_EQ(GetInt32(list, 4), 14);  // the size of readme.txt
    EXPECT_EQ(std::string(list.c_str() + 20), "Readme");

    // The run takes size and version from the list on the server.
    list.replace(4, 4, std::string("\x09\x03\0\0", 4));  // 777
    list.replace(60, 4, std::string("5.1\0", 4));
    server.Serve("/pub/filelist.lst", list);
    load();
    // ReadInfoFromArchive fetches filelist.lst from the location's host and folder, then sets each
    // file's size and version from the record with its name.
    run.install->ReadInfoFromArchive();
    EXPECT_EQ(readme->Size(), 777);
    EXPECT_EQ(readme->SourceVersion(), "5.1");

    // A list cut short is refused, and its downloaded copy goes.
    server.Serve("/pub/filelist.lst", list.substr(0, 50));
    load();
    try {
        run.install->ReadInfoFromArchive();
        ADD_FAILURE();
    } catch (const IEInstall& e) {
        const std::string prefix = "Cannot read the remote list of files: ";
        ASSERT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        // The message ends with the path of the downloaded copy, which must be deleted by the time
        // the error is thrown.
        EXPECT_FALSE(WinFileExists(std::string(e.what()).substr(prefix.size())));
    }
}

}  // namespace
