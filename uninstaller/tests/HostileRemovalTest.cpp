// Removals that a hostile command line or file system tries to lead astray: product names that
// are registry paths, links on the way to what the record lists (the drive's own folder among
// them), and a folder of the installation swapped for a link by another thread while the removal
// runs. Nothing outside the installation may change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/Exceptions.h"
#include "host/UIServices.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/Machine.h"
#include "testsupport/TestFiles.h"
#include "uninstaller/RemovalArea.h"
#include "uninstaller/Uninstaller.h"
#include "uninstaller/tests/support/UninstallFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {

const std::string List = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The names of the files in a native folder, with their contents.
std::vector<std::string> Contents(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string() + "=" + ReadAll(entry.path().string()));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A name that is no single key below the list of records must not make the list, or another
// product's record, the record to remove; a name without a record (a typo, a wildcard, blanks at
// its ends, a product that is not installed) must not start a removal either.
TEST(HostileRemoval, NamesThatAreRegistryPathsOrHaveNoRecordAreRefused) {
    TestMachine machine;
    for (const char* product : {"Keep1", "Keep2"}) {
        InstallFile(UninstallRecordKey(product), std::string("C:\\Program Files\\") + product + "\\app.exe");
        WriteRegistryString(LocalMachine, UninstallRecordKey(product), "DisplayName", product);
    }
    const std::string before = MachineKeyText(List);
    const std::vector<std::vector<std::string>> names = {
        {"\\"}, {".."}, {"."}, {"Keep1\\.."}, {"Keep1\\"}, {"\\Keep1"}, {"Keep1\\Files"}, {" "}, {"Keep1", "\\"}, {"", ""},
        {"Keep"}, {"Keep3"}, {"*"}, {"Keep1 "}, {" Keep1"}, {"Keep1", ""}, {"Veltra", "Report", "Writer"},
    };
    for (const auto& words : names) {
        THeadlessUIServices ui;
        TUIServicesScope scope(ui);
        try {
            TUninstaller removal(words, "C:\\Program Files\\Keep1\\uninstall.exe", nullptr);
            removal.Run();
            ADD_FAILURE() << "a removal of \"" << removal.ProductName() << "\"";
        } catch (const Exception& e) {
            std::string joined;
            for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
            EXPECT_EQ(e.Message(), "\"" + joined + "\" is not the name of an installed product");
        }
        EXPECT_EQ(MachineKeyText(List), before) << words[0];
    }
    EXPECT_TRUE(WinFileExists("C:\\Program Files\\Keep1\\app.exe"));
    EXPECT_TRUE(WinFileExists("C:\\Program Files\\Keep2\\app.exe"));
}

// Links on the way to a recorded file or folder, from the drive's own folder down: the check
// refuses them, and so does the removal through folder handles when the link came after the
// check. The link and what it leads to stay.
TEST(HostileRemoval, LinksOnTheWayStopTheRemoval) {
    TestMachine machine;
    TempDir outside;
    WriteAll(outside.File("secret.txt"), "outside");
    ASSERT_TRUE(WinForceDirectories("C:\\Ostra\\Real"));
    const std::string ostra = WinToNative("C:\\Ostra");
    struct Case {
        const char* Name;
        std::function<void()> Link;  // puts the link in place
        std::string Path;            // the recorded path
        bool Folder;                 // removed as an (empty) folder
        std::string Link_;           // the native link, which must stay
    };
    const std::vector<Case> cases = {
        {"the drive's folder", [&] { ASSERT_EQ(symlink(outside.Path().c_str(), platform::DriveFolder('D').c_str()), 0); },
         "D:\\secret.txt", false, platform::DriveFolder('D')},
        {"a folder on the way", [&] { ASSERT_EQ(symlink(outside.Path().c_str(), (ostra + "/Data").c_str()), 0); },
         "C:\\Ostra\\Data\\secret.txt", false, ostra + "/Data"},
        {"the file itself", [&] { ASSERT_EQ(symlink(outside.File("secret.txt").c_str(), (ostra + "/readme.txt").c_str()), 0); },
         "C:\\Ostra\\readme.txt", false, ostra + "/readme.txt"},
        {"the folder itself", [&] { ASSERT_EQ(symlink(outside.Path().c_str(), (ostra + "/Empty").c_str()), 0); },
         "C:\\Ostra\\Empty", true, ostra + "/Empty"},
    };
    for (const Case& c : cases) {
        c.Link();
        EXPECT_NE(RemovalRefusal(c.Path).find("symbolic link"), std::string::npos) << c.Name;
        std::string refusal;
        EXPECT_FALSE(c.Folder ? RemoveFolderInArea(c.Path, refusal) : RemoveFileInArea(c.Path, refusal)) << c.Name;
        EXPECT_NE(refusal.find("symbolic link"), std::string::npos) << c.Name << ": " << refusal;
        EXPECT_TRUE(std::filesystem::is_symlink(c.Link_)) << c.Name;
        EXPECT_EQ(Contents(outside.Path()), std::vector<std::string>{"secret.txt=outside"}) << c.Name;
    }
    // The same ways without links are removed.
    ASSERT_TRUE(PutWinFile("C:\\Ostra\\Real\\file.txt", "x"));
    std::string refusal;
    EXPECT_TRUE(RemoveFileInArea("c:\\ostra\\real\\FILE.TXT", refusal)) << refusal;
    EXPECT_TRUE(RemoveFolderInArea("C:\\Ostra\\Real", refusal)) << refusal;
    EXPECT_FALSE(WinDirectoryExists("C:\\Ostra\\Real"));
}

// A folder of the installation is swapped for a link to a folder outside, and back, again and again
// by a second thread while the removal runs over its files. Every file outside stays.
TEST(HostileRemoval, AFolderSwappedForALinkDuringTheRemovalLeadsNowhere) {
    TestMachine machine;
    TempDir outside;
    constexpr int Files = 300;
    const std::string record = UninstallRecordKey("Ostra");
    for (int i = 0; i < Files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        WriteAll(outside.File(name), "outside");
        InstallFile(record, "C:\\Ostra\\Data\\" + name);
    }
    const std::string data = WinToNative("C:\\Ostra\\Data"), aside = WinToNative("C:\\Ostra") + "/Data.real";
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    // Each state (the folder, the link) holds for a moment, as long as a few files take.
    std::thread swapper([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (std::rename(data.c_str(), aside.c_str()) != 0) continue;
            if (symlink(outside.Path().c_str(), data.c_str()) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                unlink(data.c_str());
            }
            std::rename(aside.c_str(), data.c_str());
            ++swaps;
        }
    });
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    TUninstaller removal({"Ostra"}, "", nullptr);
    removal.RemoveFiles();
    stop = true;
    swapper.join();

    EXPECT_GT(swaps.load(), 0);
    std::vector<std::string> expected;
    for (int i = 0; i < Files; ++i) expected.push_back("f" + std::to_string(i) + ".txt=outside");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Contents(outside.Path()), expected);
    // The files of the installation went while the folder was its own; a link met was logged.
    ASSERT_TRUE(std::filesystem::is_directory(data) && !std::filesystem::is_symlink(data));
    EXPECT_LT(Contents(data).size(), static_cast<size_t>(Files));
    for (const std::string& line : removal.Log())
        EXPECT_NE(line.find("symbolic link C:\\Ostra\\Data"), std::string::npos) << line;
}
