// The uninstall record: its layout as written, the numbered lists with the fall-back of "Files",
// the top values, the reader, and the shared-file use counts under short and long paths.
#include <gtest/gtest.h>

#include "host/DateTime.h"
#include "host/SysUtils.h"

#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Exceptions.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/Registry.h"

using namespace ostra;
using ostra::test::PutWinFile;
using ostra::test::TestMachine;

namespace {

// The root number the registry routines take; the dump below prints it as HKEY_LOCAL_MACHINE,
// while root 2 elsewhere in these tests is a different hive.
constexpr int LocalMachine = 4;
// The key begins with a backslash, as the expected text at 476 shows, which is why RecordText
// drops the first character before handing it to the dump.
const std::string Record = UninstallRecordKey("Ostra Database Engine");

// Dumps the record key, or one of its subkeys, with every subkey below it and its values in
// creation order, so one comparison checks the whole layout.
std::string RecordText(const std::string& subkey = "") {
    return TestMachine::RegistryText(LocalMachine, Record.substr(1) + subkey);
}

}  // namespace

// Each list is a subkey of numbered "FileN" values with an "Entries" count. An ActiveX value is
// "path;kind", where the kind is 0 for the .ocx and 1 for the .EXE, so the extension is matched
// without regard to case.
TEST(UninstallRecord, ActiveXAndPlainFilesGoToTheirLists) {
    TestMachine machine;
    AddUninstallActiveX(Record, "C:\\WINDOWS\\system32\\Grid.ocx", ActiveXKindOf("Grid.ocx"));
    AddUninstallActiveX(Record, "C:\\Program Files\\Ostra\\Server.exe", ActiveXKindOf("server.EXE"));
    AddUninstallFile(Record, "C:\\Program Files\\Ostra\\readme.txt");
    // "Entries" sits between File1 and File2 because it is created with the first file and only
    // rewritten after that, and the dump keeps creation order.
    EXPECT_EQ(RecordText(),
              "key HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostra Database Engine\n"
              "key HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostra Database Engine\\ActiveX\n"
              "  sz \"File1\" \"C:\\\\WINDOWS\\\\system32\\\\Grid.ocx;0\"\n"
              "  sz \"Entries\" \"2\"\n"
              "  sz \"File2\" \"C:\\\\Program Files\\\\Ostra\\\\Server.exe;1\"\n"
              "key HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostra Database Engine\\Files\n"
              "  sz \"File1\" \"C:\\\\Program Files\\\\Ostra\\\\readme.txt\"\n"
              "  sz \"Entries\" \"1\"\n");
    EXPECT_EQ(ActiveXKindOf("Types.tlb"), axTypeLibrary);
    // The kind follows the extension of the last name only: ".exe" on a folder makes no server,
    // and a name without an extension counts as in-process.
    EXPECT_EQ(ActiveXKindOf("C:\\dir.exe\\lib"), axInProcessServer);
}

TEST(UninstallRecord, FilesFallBackToTheNumberedSubkeys) {
    TestMachine machine;
    // A non-numeric count makes "Files" unusable, so the two files below go to "Files1" as File1
    // and File2 with a count of 2.
    WriteRegistryString(LocalMachine, Record + "\\Files", "Entries", "many");
    AddUninstallFile(Record, "C:\\a.txt");
    AddUninstallFile(Record, "C:\\b.txt");
    EXPECT_EQ(ReadRegistryString(LocalMachine, Record + "\\Files1", "File2", ""), "C:\\b.txt");
    EXPECT_EQ(ReadRegistryString(LocalMachine, Record + "\\Files1", "Entries", ""), "2");

    // A subkey that cannot take the value passes the entry on; at the limit the failure stands.
    platform::ScopedRegistryFaultHook hook([](platform::RegistryOp op, int, const std::string& path, const std::string&) -> long {
        auto endsWith = [&](const std::string& tail) { return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail; };
        bool full = endsWith("\\Files1") || endsWith("\\Files2");
        return op == platform::RegistryOp::SetValue && full ? platform::regIoFailed : platform::regOk;
    });
    AddUninstallFile(Record, "C:\\c.txt");
    EXPECT_EQ(ReadRegistryString(LocalMachine, Record + "\\Files3", "File1", ""), "C:\\c.txt");
    // Refusing every value write leaves no subkey that can take d.txt.
    platform::ScopedRegistryFaultHook broken([](platform::RegistryOp op, int, const std::string&, const std::string&) -> long {
        return op == platform::RegistryOp::SetValue ? platform::regIoFailed : platform::regOk;
    });
    EXPECT_THROW(AddUninstallFile(Record, "C:\\d.txt"), EIRCannotWriteValue);

    // The other lists do not fall back.
    platform::ScopedRegistryFaultHook off({});
    WriteRegistryString(LocalMachine, Record + "\\ActiveX", "Entries", "x");
    // For "ActiveX" a non-numeric count is a conversion error instead of a reason to move on to a
    // numbered subkey.
    EXPECT_THROW(AddUninstallActiveX(Record, "C:\\e.ocx", axInProcessServer), EConvertError);
}

TEST(UninstallRecord, TopValuesAndTheUninstallString) {
    TestMachine machine;
    const std::string key = UninstallRecordKey(" Ostra ");
    // The key keeps the name exactly as given, leading and trailing spaces included.
    EXPECT_EQ(key, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ Ostra ");
    TUninstallTopValues top;
    top.DisplayName = "Ostra";
    // The product name is trimmed before it is appended, giving "...uninstall.exe Ostra".
    top.UninstallString = MakeUninstallString("C:\\Program Files\\Ostra\\Uninstall\\uninstall.exe", " Ostra ");
    top.DisplayVersion = "1.43";
    top.Publisher = "Veltra Software";
    WriteUninstallTopValues(key, top);
    // Only the four fields that were set appear, in a fixed order; the fields left empty are not
    // written at all.
    EXPECT_EQ(TestMachine::RegistryText(LocalMachine, key.substr(1)),
              "key HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ Ostra \n"
              "  sz \"DisplayName\" \"Ostra\"\n"
              "  sz \"UninstallString\" \"C:\\\\Program Files\\\\Ostra\\\\Uninstall\\\\uninstall.exe Ostra\"\n"
              "  sz \"DisplayVersion\" \"1.43\"\n"
              "  sz \"Publisher\" \"Veltra Software\"\n");
}

TEST(UninstallRecord, TheReaderReadsEveryPart) {
    TestMachine machine;
    TUninstallTopValues top;
    top.DisplayName = "Ostra Database Engine";
    top.Comments = "c";
    WriteUninstallTopValues(Record, top);
    AddUninstallFile(Record, "C:\\a.txt");
    AddUninstallFile(Record, "C:\\b.txt");
    WriteRegistryString(LocalMachine, Record + "\\Files2", "File1", "C:\\not read.txt");
    AddUninstallActiveX(Record, "C:\\t.tlb", axTypeLibrary);
    // Only the value names are recorded, not the data: "Version" with empty data is still listed.
    AddUninstallRegistryKey(Record, "\\SOFTWARE\\Veltra\\Ostra", 4, {{"Path", "C:\\Ostra"}, {"Version", ""}});
    AddUninstallRegistryKey(Record, "\\SOFTWARE\\Veltra", 2, {});
    // A third entry with a root but no key path reads back as not valid.
    WriteRegistryInteger(LocalMachine, Record + "\\RegistryKeys\\RegistryKey3", "Root", 7);
    // The INI, alias and BDE parts are written by hand. The INI file path goes in subkey "1" and
    // its sections under "Entries", each value name being one entry; each alias is a subkey name.
    WriteRegistryString(LocalMachine, Record + "\\INIFiles\\1", "FilePath", "C:\\WINDOWS\\app.ini");
    WriteRegistryString(LocalMachine, Record + "\\INIFiles\\1\\Entries\\Settings", "PATH", "");
    WriteRegistryString(LocalMachine, Record + "\\Aliases\\OSTRADEMO", "", "");
    WriteRegistryString(LocalMachine, Record + "\\BDE", "Entries", "1");

    TUninstallRecord record = ReadUninstallRecord(Record);
    ASSERT_TRUE(record.Exists);
    EXPECT_EQ(record.Top.DisplayName, "Ostra Database Engine");
    EXPECT_EQ(record.Top.Comments, "c");
    EXPECT_EQ(record.Files, (std::vector<std::string>{"C:\\a.txt", "C:\\b.txt"}));  // no "Files1": "Files2" is not read
    ASSERT_EQ(record.ActiveX.size(), 1u);
    EXPECT_EQ(record.ActiveX[0].Path, "C:\\t.tlb");
    // A type library's kind reads back as the text "2", beside 0 and 1 from the first test.
    EXPECT_EQ(record.ActiveX[0].Kind, "2");
    ASSERT_EQ(record.RegistryKeys.size(), 3u);
    EXPECT_TRUE(record.RegistryKeys[0].Valid);
    EXPECT_EQ(record.RegistryKeys[0].Key, "\\SOFTWARE\\Veltra\\Ostra");
    EXPECT_EQ(record.RegistryKeys[0].Root, 4);
    EXPECT_EQ(record.RegistryKeys[0].ValueNames, (std::vector<std::string>{"Path", "Version"}));
    EXPECT_EQ(record.RegistryKeys[1].Root, 2);
    EXPECT_FALSE(record.RegistryKeys[2].Valid);
    ASSERT_EQ(record.IniFiles.size(), 1u);
    EXPECT_EQ(record.IniFiles[0].FilePath, "C:\\WINDOWS\\app.ini");
    ASSERT_EQ(record.IniFiles[0].Sections.size(), 1u);
    EXPECT_EQ(record.IniFiles[0].Sections[0].second, std::vector<std::string>{"PATH"});
    EXPECT_EQ(record.Aliases, std::vector<std::string>{"OSTRADEMO"});
    EXPECT_TRUE(record.HasBde);
    EXPECT_EQ(record.BdeEntries, 1);

    // A key that was never written gives Exists false and empty lists, not an error.
    TUninstallRecord none = ReadUninstallRecord(UninstallRecordKey("Nothing"));
    EXPECT_FALSE(none.Exists);
    EXPECT_TRUE(none.Files.empty());
}

// A second installation of the product writes into the same record: nothing it lists already is
// listed again, so the record stays as one installation left it.
TEST(UninstallRecord, ARepeatedInstallationListsNothingTwice) {
    TestMachine machine;
    auto install = [](const std::string& file, const std::string& server, TActiveXKind kind) {
        AddUninstallFile(Record, file);
        AddUninstallActiveX(Record, server, kind);
        AddUninstallRegistryKey(Record, "\\Software\\Veltra Software\\Ostra", 4, {{"Ver", "143"}});
        AddUninstallCreatedKeys(Record, 4, {"\\Software\\Veltra Software"});
        AddUninstallFolder(Record, "C:\\Program Files\\Ostra");
    };
    // The second call differs from the first only in letter case, so every match below ignores
    // case.
    install("C:\\Program Files\\Ostra\\readme.txt", "C:\\Program Files\\Ostra\\Grid.ocx", axInProcessServer);
    const std::string once = RecordText();
    install("c:\\program files\\ostra\\README.TXT", "C:\\PROGRAM FILES\\Ostra\\Grid.ocx", axInProcessServer);
    EXPECT_EQ(RecordText(), once);

    // What is new is added; a listed key gains the names of new values, a listed server its kind.
    AddUninstallFile(Record, "C:\\Program Files\\Ostra\\licence.txt");
    // The same server in other case keeps its single entry and takes the new kind, which becomes
    // "2".
    AddUninstallActiveX(Record, "C:\\Program Files\\Ostra\\grid.ocx", axTypeLibrary);
    // Without the leading backslash and with a trailing one, this is still the first key of root
    // 4, so it gains "InstallPath" instead of a new entry.
    AddUninstallRegistryKey(Record, "Software\\Veltra Software\\Ostra\\", 4, {{"InstallPath", "C:\\Ostra"}});
    AddUninstallRegistryKey(Record, "\\Software\\Veltra Software\\Ostra", 2, {});  // another root
    AddUninstallFolder(Record, "C:\\Program Files\\Ostra\\Help");
    const TUninstallRecord record = ReadUninstallRecord(Record);
    EXPECT_EQ(record.Files, (std::vector<std::string>{"C:\\Program Files\\Ostra\\readme.txt",
                                                      "C:\\Program Files\\Ostra\\licence.txt"}));
    ASSERT_EQ(record.ActiveX.size(), 1u);
    EXPECT_EQ(record.ActiveX[0].Kind, "2");
    // The three entries are the Ostra key, the created key (with no value names), and the same
    // path under root 2.
    ASSERT_EQ(record.RegistryKeys.size(), 3u);
    EXPECT_EQ(record.RegistryKeys[0].ValueNames, (std::vector<std::string>{"Ver", "InstallPath"}));
    EXPECT_TRUE(record.RegistryKeys[1].ValueNames.empty());
    EXPECT_EQ(record.RegistryKeys[2].Root, 2);
    EXPECT_TRUE(record.HasFolders);
    EXPECT_EQ(record.Folders, (std::vector<std::string>{"C:\\Program Files\\Ostra", "C:\\Program Files\\Ostra\\Help"}));
    EXPECT_TRUE(UninstallRecordListsFile(Record, "C:\\PROGRAM FILES\\OSTRA\\LICENCE.TXT"));
    // Grid.ocx is only in the ActiveX list, so the check covers that list as well as "Files", and
    // it ignores case.
    EXPECT_TRUE(UninstallRecordListsFile(Record, "C:\\Program Files\\Ostra\\Grid.ocx"));
    EXPECT_FALSE(UninstallRecordListsFile(Record, "C:\\Program Files\\Ostra\\other.txt"));
    EXPECT_FALSE(ReadUninstallRecord(UninstallRecordKey("Older")).HasFolders);
}

// "DataFiles": the size and date of a file as installed, read back to the second; a path noted
// again takes the new ones; a text that is no entry is left out. IsFileAsInstalled compares a file
// with them.
TEST(UninstallRecord, DataFilesKeepTheSizeAndDateAsInstalled) {
    TestMachine machine;
    // The path holds a ';'. The entry text is "size;date;path", as at 588, so a path placed last
    // survives this split.
    const std::string demo = "C:\\Program Files\\Ostra\\Demo\\Orq;Demo.orq";
    ASSERT_TRUE(PutWinFile(demo, "shipped"));
    const TDateTime shipped = 40000.5;
    ASSERT_TRUE(WinSetLastWriteTime(demo, shipped));
    AddUninstallDataFile(Record, demo, 7, shipped - 1);
    AddUninstallDataFile(Record, "C:\\Program Files\\Ostra\\Demo\\Other.orq", 3, shipped);
    AddUninstallDataFile(Record, UpperCase(demo), 7, shipped);  // the same file: new size and date
    WriteRegistryString(LocalMachine, Record + "\\DataFiles", "File9", "7;not a date;C:\\x.orq");
    const TUninstallRecord record = ReadUninstallRecord(Record);
    ASSERT_EQ(record.DataFiles.size(), 2u);
    EXPECT_EQ(record.DataFiles[0].Path, UpperCase(demo));
    EXPECT_EQ(record.DataFiles[0].Size, 7);
    // Half a second of slack, since dates are kept only to the second.
    EXPECT_NEAR(record.DataFiles[0].Date, shipped, 0.5 / SecsPerDay);
    EXPECT_EQ(record.DataFiles[1].Size, 3);
    EXPECT_EQ(ReadRegistryString(LocalMachine, Record + "\\DataFiles", "Entries", ""), "2");

    EXPECT_TRUE(IsFileAsInstalled(demo, 7, record.DataFiles[0].Date));
    EXPECT_TRUE(IsFileAsInstalled(demo, 7, shipped + 1.0 / SecsPerDay));  // file stamps are 2 seconds apart
    EXPECT_FALSE(IsFileAsInstalled(demo, 8, shipped));
    // Three seconds off is beyond the 2-second stamp step, so the file counts as changed.
    EXPECT_FALSE(IsFileAsInstalled(demo, 7, shipped + 3.0 / SecsPerDay));
    // The record entry matches, but a file that is not on disk is never as installed.
    EXPECT_FALSE(IsFileAsInstalled("C:\\Program Files\\Ostra\\Demo\\Other.orq", 3, shipped));  // not there
}

TEST(UninstallRecord, MissingKeysAreWhatAWriteWouldCreate) {
    TestMachine machine;
    WriteRegistryString(LocalMachine, "\\Software\\Veltra", "x", "");
    // Listed from the outside in, beginning below the deepest key that exists,
    // "\\Software\\Veltra".
    EXPECT_EQ(MissingRegistryKeys(LocalMachine, "\\Software\\Veltra\\Ostra\\Settings"),
              (std::vector<std::string>{"\\Software\\Veltra\\Ostra", "\\Software\\Veltra\\Ostra\\Settings"}));
    // Case, a missing leading backslash and a trailing one do not hide that this key exists.
    EXPECT_EQ(MissingRegistryKeys(LocalMachine, "SOFTWARE\\VELTRA\\"), std::vector<std::string>{});
    EXPECT_EQ(MissingRegistryKeys(2, "\\Software\\Veltra"), (std::vector<std::string>{"\\Software\\Veltra"}));
}

TEST(SharedCounts, ShortPathFirstThenLongPath) {
    TestMachine machine;
    const std::string shared = "C:\\Program Files\\Common Files\\Veltra\\shared lib.dll";
    ASSERT_TRUE(PutWinFile(shared, "x"));
    const std::string shortPath = GetShortPath(shared);
    ASSERT_NE(shortPath, shared);
    // A count already kept under the short name is the one that is raised: 3 becomes 4 and no
    // long-name value is created.
    WriteRegistryInteger(LocalMachine, SharedDllsKey, shortPath, 3);
    ASSERT_TRUE(IncrementSharedCount(shared));
    EXPECT_EQ(ReadRegistryInteger(LocalMachine, SharedDllsKey, shortPath, 0), 4);
    EXPECT_EQ(ReadRegistryInteger(LocalMachine, SharedDllsKey, shared, -1), -1);

    const std::string fresh = "C:\\Program Files\\Common Files\\Veltra\\new lib.dll";
    ASSERT_TRUE(PutWinFile(fresh, "y"));
    // With no value under either name, a new count of 1 is written under the long path.
    ASSERT_TRUE(IncrementSharedCount(fresh));
    EXPECT_EQ(ReadRegistryInteger(LocalMachine, SharedDllsKey, fresh, 0), 1);
    std::string name;
    int32_t count = 0;
    // The lookup reports which name holds the count: the short one for the shared file, the long
    // one for the fresh file.
    ASSERT_TRUE(LookUpSharedCount(shared, name, count));
    EXPECT_EQ(name, shortPath);
    EXPECT_EQ(count, 4);
    ASSERT_TRUE(LookUpSharedCount(fresh, name, count));
    EXPECT_EQ(name, fresh);
    EXPECT_FALSE(LookUpSharedCount("C:\\missing.dll", name, count));

    // Refusing to create or open the SharedDLLs key makes the increment return false instead of
    // throwing.
    platform::ScopedRegistryFaultHook hook([](platform::RegistryOp op, int, const std::string& path, const std::string&) -> long {
        return op == platform::RegistryOp::CreateKey && path.find("SharedDLLs") != std::string::npos ? platform::regAccessDenied
                                                                                                     : platform::regOk;
    });
    EXPECT_FALSE(IncrementSharedCount(fresh));
}
