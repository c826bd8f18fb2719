// The removal steps and their sequence, without a window: shared counts and questions, ActiveX
// unregistration with the fixture servers, INI entries, the database engine, folders deepest
// first, recorded registry keys, the record itself and the uninstaller's own file; hostile records
// whose paths leave the machine's drives, climb out with ".." or lead through links.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "installer/library/MachineRestart.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Exceptions.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/Machine.h"
#include "platform/Registry.h"
#include "testsupport/TestFiles.h"
#include "uninstaller/RemovalArea.h"
#include "uninstaller/Uninstaller.h"
#include "uninstaller/WinBde.h"
#include "uninstaller/tests/support/UninstallFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// The record every Removal below works on; InstallFile and the AddUninstall helpers write their
// entries under this key, and most tests expect it gone once Run has finished.
const std::string Record = UninstallRecordKey("Ostra");
// Kept with its trailing backslash so paths are built as Dir + name; the folder noted for such
// files appears uppercased and without that backslash, "C:\PROGRAM FILES\OSTRA", in the Folders()
// checks below.
const std::string Dir = "C:\\Program Files\\Ostra\\";
// The engine's configuration file that InstallBde writes and the engine tests check; when the
// engine goes, its folder is the one noted for removal.
const std::string ConfigPath = "C:\\Program Files\\Common Files\\Borland Shared\\BDE\\IDAPI32.CFG";

// The exact question asked before a file whose shared count reached zero is deleted; tests compare
// whole lists of these, so the order of the questions is checked as well.
std::string Question(const std::string& path) {
    return "Uninstall has determined that the file " + path +
           " is no longer used by an application. Is it o.k. to delete it?";
}

// Only the text of each message, in the order the headless services received them, so one
// comparison covers questions and final notices alike.
std::vector<std::string> MessageTexts(const THeadlessUIServices& ui) {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.Msg);
    return texts;
}

// A key counts as present when its registry text is not empty, which the negative checks below
// rely on for keys that were deleted.
bool KeyExists(const std::string& key) { return !MachineKeyText(key).empty(); }

// A headless removal of the product "Ostra" with scripted answers.
struct Removal {
    // Scope is built from Ui in the initializer list; this works because Ui is declared first and
    // so is constructed first, and members are destroyed in reverse, so the uninstaller ends
    // before its view and its UI services.
    explicit Removal(std::initializer_list<int> answers, const std::string& programPath = "") : Scope(Ui) {
        // Answers are used one per question in the order asked: with {mrNo, mrYes, mrYes} the
        // first file that reaches zero is kept and the next two are deleted.
        for (int answer : answers) Ui.ScriptAnswer(answer);
        // A removal needs the product's record, be it empty.
        if (!KeyExists(Record)) WriteRegistryString(LocalMachine, Record, "DisplayName", "Ostra");
        // The view is passed by address, so the uninstaller reports its start, done and progress
        // events to it; tests that pass nullptr get no events at all.
        Uninstaller = std::make_unique<TUninstaller>(std::vector<std::string>{"Ostra"}, programPath, &View);
    }
    THeadlessUIServices Ui;
    // Declared after Ui, so it is made from a finished Ui and lasts exactly as long as the
    // Removal.
    TUIServicesScope Scope;
    RecordingView View;
    // A pointer so the uninstaller can be built in the constructor body, after the record it needs
    // has been written.
    std::unique_ptr<TUninstaller> Uninstaller;
};

}  // namespace

TEST(Uninstaller, TheProductNameIsTheCommandLineJoined) {
    TestMachine machine;
    WriteRegistryString(LocalMachine, UninstallRecordKey("Ostra Database Engine"), "DisplayName", "Ostra Database Engine");
    // The words are joined with single blanks into "Ostra Database Engine", and the record key is
    // the Uninstall list with that name appended.
    TUninstaller removal({"Ostra", "Database", "Engine"}, "", nullptr);
    EXPECT_EQ(removal.ProductName(), "Ostra Database Engine");
    EXPECT_EQ(removal.RecordKey(), "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostra Database Engine");
    try {
        // An empty command line is refused in the constructor itself, before any step runs, with
        // the text that points the user to Add/Remove Programs.
        TUninstaller none({}, "", nullptr);
        FAIL() << "a removal without a product name";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Please remove this software from the Add/Remove Programs from the Control Panel");
    }
}

TEST(Uninstaller, FilesGoByTheirSharedCounts) {
    TestMachine machine;
    InstallFile(Record, Dir + "plain.txt");          // no count: goes without a question
    InstallFile(Record, Dir + "three.dll", 3);       // counted down, stays
    InstallFile(Record, Dir + "kept.dll", 1);        // asked: No
    InstallFile(Record, Dir + "gone.dll", 1);        // asked: Yes
    InstallFile(Record, Dir + "shared lib.dll");     // counted under its short path, asked: Yes
    // The blank in the name makes the short path differ from the long one; the shared count is set
    // only under the short path, so the removal must look there for it.
    const std::string shortPath = GetShortPath(Dir + "shared lib.dll");
    ASSERT_NE(shortPath, Dir + "shared lib.dll");
    SetSharedCount(shortPath, 0);

    // The three answers match the three files whose count reaches zero, in the record's order:
    // kept.dll (No), gone.dll (Yes), the short path (Yes); three.dll only drops from 3 to 2 and
    // plain.txt has no count, so neither asks.
    Removal removal({mrNo, mrYes, mrYes});
    removal.Uninstaller->RemoveFiles();

    EXPECT_EQ(MessageTexts(removal.Ui),
              (std::vector<std::string>{Question(Dir + "kept.dll"), Question(Dir + "gone.dll"), Question(shortPath)}));
    EXPECT_FALSE(WinFileExists(Dir + "plain.txt"));
    EXPECT_TRUE(WinFileExists(Dir + "three.dll"));
    EXPECT_EQ(SharedCount(Dir + "three.dll"), 2);
    EXPECT_TRUE(WinFileExists(Dir + "kept.dll"));
    // Answering No leaves both the file and its count of 1 as they were.
    EXPECT_EQ(SharedCount(Dir + "kept.dll"), 1);
    EXPECT_FALSE(WinFileExists(Dir + "gone.dll"));
    // A deleted file loses its count as well, which SharedCount reads back as -1.
    EXPECT_EQ(SharedCount(Dir + "gone.dll"), -1);
    EXPECT_FALSE(WinFileExists(Dir + "shared lib.dll"));
    EXPECT_EQ(SharedCount(shortPath), -1);
    // One report per file: with five files the k-th is k*100/4, giving 0, 25, 50, 75, 100; the
    // Files2 test below shows that a single file reports only 0.
    EXPECT_EQ(removal.View.Events, (std::vector<std::string>{"progress 0", "progress 25", "progress 50", "progress 75", "progress 100"}));
    // Folders are noted by text, uppercased and once each in first-seen order, so the short path's
    // folder, spelled differently from Dir, is a second entry.
    EXPECT_EQ(removal.Uninstaller->Folders(),
              (std::vector<std::string>{"C:\\PROGRAM FILES\\OSTRA", UpperCase(shortPath.substr(0, shortPath.rfind('\\')))}));
    // The record's Files subkey is deleted once the step has gone through it.
    EXPECT_FALSE(KeyExists(Record + "\\Files"));
}

// A database the record lists with its size and date as installed stays when the user changed it
// (other size or date), said in the log; as installed, or not listed so, it goes.
TEST(Uninstaller, ADataFileThatHoldsChangesIsKept) {
    TestMachine machine;
    const std::string demo = Dir + "Demo\\";
    struct Case {
        const char* Name;
        std::function<void(const std::string&)> Change;
        bool Kept;
    };
    const std::vector<Case> cases = {
        {"as installed.orq", [](const std::string&) {}, false},
        {"grown.orq", [](const std::string& path) { ASSERT_TRUE(PutWinFile(path, ReadAll(WinToNative(path)) + " rows")); }, true},
        {"same size.orq",
         [](const std::string& path) {
             TDateTime date = 0;
             ASSERT_TRUE(WinGetLastWriteTime(path, date));
             ASSERT_TRUE(WinSetLastWriteTime(path, date + 1.0 / 24));
         },
         true},
        {"gone.orq", [](const std::string& path) { ASSERT_TRUE(WinDeleteFile(path)); }, false},
    };
    for (const Case& c : cases) {
        const std::string path = demo + c.Name;
        // Size and date are recorded right after the install and before Change runs, so they
        // describe the file as installed.
        InstallFile(Record, path);
        TDateTime date = 0;
        ASSERT_TRUE(WinGetLastWriteTime(path, date));
        AddUninstallDataFile(Record, path, static_cast<int64_t>(ReadAll(WinToNative(path)).size()), date);
        c.Change(path);
    }
    // plain.orq is changed too, but has no data-file entry with size and date, so it goes like any
    // other file.
    InstallFile(Record, demo + "plain.orq");
    ASSERT_TRUE(PutWinFile(demo + "plain.orq", "changed, but not listed as the user's"));
    Removal removal({});
    removal.Uninstaller->RemoveFiles();
    for (const Case& c : cases) EXPECT_EQ(WinFileExists(demo + c.Name), c.Kept) << c.Name;
    EXPECT_FALSE(WinFileExists(demo + "plain.orq"));
    // One line per kept file, in the order the cases were recorded; the deleted gone.orq and the
    // unchanged file give none.
    EXPECT_EQ(removal.Uninstaller->Log(), (std::vector<std::string>{"Kept " + demo + "grown.orq: it holds changes",
                                                                    "Kept " + demo + "same size.orq: it holds changes"}));
    EXPECT_NE(ReadAll(WinToNative(demo + "grown.orq")).find(" rows"), std::string::npos);
}

TEST(Uninstaller, FilesSubkeysAreReadWhileTheNextOneExists) {
    TestMachine machine;
    // key + 1 skips the backslash, so the files are named Files.txt and Files2.txt.
    for (const char* key : {"\\Files", "\\Files2"}) {
        ASSERT_TRUE(PutWinFile(Dir + (key + 1) + ".txt", "x"));
        WriteRegistryString(LocalMachine, Record + key, "File1", Dir + (key + 1) + ".txt");
    }
    Removal removal({});
    // Files is read, Files1 does not exist, so the walk stops there and Files2 is never reached.
    removal.Uninstaller->RemoveFiles();
    EXPECT_FALSE(WinFileExists(Dir + "Files.txt"));
    EXPECT_TRUE(WinFileExists(Dir + "Files2.txt"));
    // One file read gives the single report "progress 0".
    EXPECT_EQ(removal.View.Events, std::vector<std::string>{"progress 0"});
    EXPECT_FALSE(KeyExists(Record + "\\Files"));
    EXPECT_TRUE(KeyExists(Record + "\\Files2"));

    // With Files1 in place the second run reaches Files2 through it, although Files is gone by
    // then and Files1.txt was never created.
    WriteRegistryString(LocalMachine, Record + "\\Files1", "File1", Dir + "Files1.txt");
    removal.Uninstaller->RemoveFiles();
    EXPECT_FALSE(WinFileExists(Dir + "Files2.txt"));
    EXPECT_FALSE(KeyExists(Record + "\\Files2"));
}

TEST(Uninstaller, ActiveXServersAreUnregisteredByTheirKind) {
    FixtureMachine machine;
    const std::string inProcess = "C:\\WINDOWS\\system32\\OstraFix.dll";
    const std::string local = Dir + "FixServer.exe";
    const std::string broken = Dir + "Broken.exe";
    const std::string typeLibrary = Dir + "Types.tlb";
    const std::string shared = "C:\\WINDOWS\\system32\\Shared.ocx";
    const std::string kept = "C:\\WINDOWS\\system32\\Kept.ocx";
    // Each InstallActiveX puts a fixture server at the path and records it, so unregistering it
    // really calls into the fixture.
    InstallActiveX(Record, inProcess, FixturePath("libostra_installer_fixture_server.so"));
    InstallActiveX(Record, local, FixturePath("ostra_installer_fixture_program"));
    ASSERT_TRUE(PutWinFile(broken, "not a program"));
    // A local server that cannot start: it is asked about and deleted, but no unregistration is
    // logged for it.
    AddUninstallActiveX(Record, broken, axLocalServer);
    ASSERT_TRUE(PutWinFile(typeLibrary, "OSTRA-TYPELIB 1\n"));
    AddUninstallActiveX(Record, typeLibrary, axTypeLibrary);
    // A count of 2 is only counted down to 1, so this file asks nothing and stays.
    InstallActiveX(Record, shared, FixturePath("libostra_installer_fixture_server.so"), 2);
    InstallActiveX(Record, kept, FixturePath("libostra_installer_fixture_server.so"));
    const std::string clsid = "\\CLSID\\{0F57A000-0000-0000-0000-000000000001}";
    // Points the class's LocalServer32 at the local server; after that server runs with
    // /UNREGSERVER the class key is expected to be empty.
    WriteRegistryString(0, clsid + "\\LocalServer32", "", local);

    // Five answers for the five files asked about in record order; the shared server is never
    // asked, and the last answer, No, keeps Kept.ocx.
    Removal removal({mrYes, mrYes, mrYes, mrYes, mrNo});
    removal.Uninstaller->RemoveActiveXComponents();

    EXPECT_EQ(MessageTexts(removal.Ui), (std::vector<std::string>{Question(inProcess), Question(local), Question(broken),
                                                                  Question(typeLibrary), Question(kept)}));
    for (const std::string& gone : {inProcess, local, broken, typeLibrary}) EXPECT_FALSE(WinFileExists(gone)) << gone;
    EXPECT_TRUE(WinFileExists(shared));
    EXPECT_EQ(SharedCount(shared), 1);
    EXPECT_TRUE(WinFileExists(kept));
    // One in-process unregistration, one local server started with the switch, nothing for the
    // type library or the server that could not start.
    const std::string log = machine.Log();
    // The first and last position of the name agree only when it occurs at most once; the next
    // line makes sure it occurs at all.
    EXPECT_EQ(log.find("DllUnregisterServer"), log.rfind("DllUnregisterServer"));
    EXPECT_NE(log.find("DllUnregisterServer"), std::string::npos);
    EXPECT_NE(log.find("arg /UNREGSERVER\n"), std::string::npos);
    EXPECT_EQ(TestMachine::RegistryText(0, clsid.substr(1)), "");
    // Six entries give the k-th report at k*100/5, the same rule as for files.
    EXPECT_EQ(removal.View.EventsOf("progress"),
              (std::vector<std::string>{"progress 0", "progress 20", "progress 40", "progress 60", "progress 80", "progress 100"}));
    // system32 comes first because the first recorded server lies there; each folder appears once
    // however many servers it held.
    EXPECT_EQ(removal.Uninstaller->Folders(), (std::vector<std::string>{"C:\\WINDOWS\\SYSTEM32", "C:\\PROGRAM FILES\\OSTRA"}));
    EXPECT_FALSE(KeyExists(Record + "\\ActiveX"));
}

TEST(Uninstaller, IniEntriesGoByWholeKeysAndEmptiedFilesGoWithTheirFolders) {
    TestMachine machine;
    const std::string shared = "C:\\WINDOWS\\ostra.ini";
    const std::string own = Dir + "Config\\demo.ini";
    // Only PATH in [Paths] is recorded, so only that line goes: the comment, the other keys and
    // the PATH of [Other] stay.
    InstallIniEntries(Record, "1", shared,
                      "[Paths]\r\n; where Ostra looks\r\nPATH=C:\\Ostra\r\nLIBPATH=C:\\Lib\r\nEXTRA=1\r\n[Other]\r\nPATH=keep\r\n",
                      "Paths", {"PATH"});
    // Both keys of demo.ini are recorded, so the file is left without entries and is deleted, and
    // its Config folder is noted and removed once empty.
    InstallIniEntries(Record, "2", own, "[Demo]\r\nKEY=1\r\nNAME=x\r\n", "Demo", {"KEY", "NAME"});
    // An entry without FilePath is passed over without an error and without touching any file.
    WriteRegistryString(LocalMachine, Record + "\\INIFiles\\3\\Entries\\S", "K", "");  // no FilePath: skipped

    Removal removal({});
    removal.Uninstaller->RemoveINIEntries();

    EXPECT_EQ(ReadAll(WinToNative(shared)),
              "[Paths]\r\n; where Ostra looks\r\nLIBPATH=C:\\Lib\r\nEXTRA=1\r\n[Other]\r\nPATH=keep\r\n");
    EXPECT_FALSE(WinFileExists(own));
    EXPECT_FALSE(WinDirectoryExists(Dir + "Config"));
    EXPECT_TRUE(WinDirectoryExists(Dir));
    // Only the emptied file's folder is noted; the folder of the shared file, which still holds
    // entries, is not.
    EXPECT_EQ(removal.Uninstaller->Folders(), std::vector<std::string>{"C:\\PROGRAM FILES\\OSTRA\\CONFIG"});
    EXPECT_FALSE(KeyExists(Record + "\\INIFiles"));
}

TEST(Uninstaller, AnIniFileThatCannotBeWrittenEndsTheStep) {
    TestMachine machine;
    const std::string path = "C:\\WINDOWS\\ostra.ini";
    InstallIniEntries(Record, "1", path, "[S]\r\nK=1\r\nL=2\r\n", "S", {"K"});
    Removal removal({});
    // Holding the file open makes the write fail, so the step throws instead of going on.
    FileHolder holder(path);
    try {
        removal.Uninstaller->RemoveINIEntries();
        FAIL() << "the write succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to C:\\WINDOWS\\ostra.ini");
    }
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(ReadAll(WinToNative(path)), "[S]\r\nK=1\r\nL=2\r\n");
    // The step ended before its cleanup, so the file is unchanged and the record's INIFiles key is
    // still there.
    EXPECT_TRUE(KeyExists(Record + "\\INIFiles"));
}

TEST(Uninstaller, AliasesGoThroughTheDatabaseEngine) {
    TestMachine machine;
    WriteRegistryString(LocalMachine, Record + "\\Aliases\\OSTRADEMO", "", "");
    {
        Removal removal({});
        // Without an installed engine the step does nothing, so the recorded alias stays in the
        // record.
        removal.Uninstaller->RemoveAliases();  // no engine: nothing happens
        EXPECT_TRUE(KeyExists(Record + "\\Aliases\\OSTRADEMO"));
    }
    // The engine holds three aliases; the record lists OSTRADEMO and the third one, so only
    // DBDEMOS, which the record never named, survives.
    InstallBde(ConfigPath, "1", {"DBDEMOS", "OSTRADEMO", "\xC4sthetik"});
    WriteRegistryString(LocalMachine, Record + "\\Aliases\\\xC4sthetik", "", "");
    Removal removal({});
    removal.Uninstaller->RemoveAliases();
    EXPECT_EQ(BdeAliases(ConfigPath), std::vector<std::string>{"DBDEMOS"});
    EXPECT_FALSE(KeyExists(Record + "\\Aliases"));
    // After the step the engine reports that it is not initialized, which shows that the step
    // closed the session it opened.
    EXPECT_EQ(DbiExit(), dbiNotInitialized);  // the step ended its session
}

TEST(Uninstaller, TheDatabaseEngineGoesWhenNothingElseUsesIt) {
    struct Case {
        const char* name;
        bool recorded;         // the record has "BDE" with "Entries" "1"
        const char* useCount;  // as a text; null writes the integer 1
        bool otherVendorKey;   // "\Software\Borland\Delphi" exists
        int answer;            // mrNone: no question expected
        const char* useCountAfter;  // its line in the registry text; "" when the engine's key is gone
    };
    const Case cases[] = {
        {"used by others: counted down, as a text", true, "3", false, mrNone, "  sz \"UseCount\" \"2\""},
        {"not recorded: nothing", false, "1", false, mrNone, "  sz \"UseCount\" \"1\""},
        {"the last use, No", true, nullptr, false, mrNo, "  dword \"UseCount\" 1"},
        {"the last use, Yes", true, "1", false, mrYes, ""},
        {"the last use, Yes, the vendor key has more", true, "1", true, mrYes, ""},
    };
    for (const Case& c : cases) {
        TestMachine machine;
        // A null count installs an empty text that the next line replaces with the integer 1, so
        // the "dword" case keeps its type.
        InstallBde(ConfigPath, c.useCount ? c.useCount : "", {"DBDEMOS"});
        if (!c.useCount) WriteRegistryInteger(LocalMachine, BdeEngineKey, BdeUseCountValue, 1);
        // Written in every case; this key is expected to go with the engine and to stay when the
        // engine stays.
        WriteRegistryString(LocalMachine, "\\Software\\Borland\\BLW32", "BLAPIPATH", "C:\\x");
        // A second subkey under the vendor key keeps that key alive after the engine's own keys
        // go.
        if (c.otherVendorKey) WriteRegistryString(LocalMachine, "\\Software\\Borland\\Delphi\\7.0", "RootDir", "C:\\D7");
        if (c.recorded) WriteRegistryString(LocalMachine, Record + "\\BDE", "Entries", "1");

        Removal removal({});
        // Only the last-use cases script an answer, since Removal({}) scripts none; a question
        // asked in another case would take the default.
        if (c.answer != mrNone) removal.Ui.ScriptAnswer(c.answer);
        removal.Uninstaller->RemoveBDE();

        EXPECT_EQ(removal.Ui.Messages().size(), c.answer != mrNone ? 1u : 0u) << c.name;
        // line ends empty when no line of the engine's text mentions UseCount, which is what a
        // case with "" expects once the engine's key is gone.
        std::string engine = MachineKeyText(BdeEngineKey), line;
        std::istringstream lines(engine);
        while (std::getline(lines, line) && line.find("UseCount") == std::string::npos) line.clear();
        EXPECT_EQ(line, c.useCountAfter) << c.name;
        // The engine counts as gone when the expected UseCount line is empty; the configuration
        // file and the second vendor key must then be gone too.
        bool gone = *c.useCountAfter == 0;
        EXPECT_EQ(WinFileExists(ConfigPath), !gone) << c.name;
        EXPECT_EQ(KeyExists("\\Software\\Borland\\BLW32"), !gone) << c.name;
        EXPECT_EQ(KeyExists("\\Software\\Borland"), !gone || c.otherVendorKey) << c.name;
        if (gone) {
            EXPECT_EQ(removal.Uninstaller->Folders(),
                      std::vector<std::string>{"C:\\PROGRAM FILES\\COMMON FILES\\BORLAND SHARED\\BDE"}) << c.name;
        }
    }
}

TEST(Uninstaller, FoldersAreRemovedDeepestFirst) {
    TestMachine machine;
    for (const char* folder : {"C:\\Ostra\\Data\\Demo\\Shop", "C:\\Keep"}) ASSERT_TRUE(WinForceDirectories(folder));
    ASSERT_TRUE(PutWinFile("C:\\Keep\\note.txt", "x"));
    Removal removal({});
    TUninstaller& u = *removal.Uninstaller;
    // NoteFolder takes a file path and notes its folder uppercased; the lowercase "c:\ostra" file
    // below is dropped as a duplicate of the first.
    u.NoteFolder("C:\\Ostra\\readme.txt");
    u.NoteFolder("C:\\Ostra\\Data\\Demo\\Shop\\shop.orq");
    u.NoteFolder("c:\\ostra\\other.txt");  // noted already
    u.NoteFolder("C:\\Keep\\note.txt");
    u.NoteFolder("C:\\Ostra\\Data\\Demo\\orders.orq");
    // First-seen order; the removal itself must reorder these, deepest first.
    EXPECT_EQ(u.Folders(), (std::vector<std::string>{"C:\\OSTRA", "C:\\OSTRA\\DATA\\DEMO\\SHOP", "C:\\KEEP",
                                                     "C:\\OSTRA\\DATA\\DEMO"}));
    // SHOP then DEMO go; DATA was never noted, so it stays and keeps C:\OSTRA from being empty,
    // while KEEP still holds note.txt.
    u.RemoveEmptyFolders();
    // "C:\Ostra\Data" was never noted: it stays, and keeps "C:\Ostra".
    EXPECT_FALSE(WinDirectoryExists("C:\\Ostra\\Data\\Demo"));
    EXPECT_TRUE(WinDirectoryExists("C:\\Ostra\\Data"));
    EXPECT_TRUE(WinDirectoryExists("C:\\Keep"));

    // Noting DATA now lets it go, and then C:\OSTRA, still among the noted folders, is empty and
    // goes too.
    u.NoteFolder("C:\\Ostra\\Data\\x.orq");
    u.RemoveEmptyFolders();
    EXPECT_FALSE(WinDirectoryExists("C:\\Ostra"));
}

// An older record says nothing of the folders the installation made: the folders of the files
// that went are removed when empty, but never one of the machine's own, however empty it became.
TEST(Uninstaller, TheMachinesOwnFoldersNeverGo) {
    TestMachine machine;
    std::string desktopFolder;
    ASSERT_TRUE(WinGetSpecialFolderPath(csidlDesktopDirectory, desktopFolder));
    // The system folder, the root of drive D, the desktop folder and the temporary folder: each
    // gets a recorded file, so each is noted and later emptied.
    const std::vector<std::string> own = {WinSystemDir(), "D:", desktopFolder, WinTempDir()};
    // Creates the native folder behind D: so that "D:" exists as a folder.
    ASSERT_TRUE(std::filesystem::create_directory(platform::DriveFolder('D')));
    for (const std::string& folder : own) {
        // Each must start empty, so that after the removal nothing but the rule for machine
        // folders can keep it.
        ASSERT_TRUE(WinFolderEntries(folder).empty()) << folder;
        InstallFile(Record, folder + "\\ostra.tmp");
    }
    // An ordinary folder: once its file goes it is empty and removed, while C:\Tools above it was
    // never noted and stays.
    InstallFile(Record, "C:\\Tools\\Ostra\\tool.exe");
    Removal removal({});
    removal.Uninstaller->RemoveFiles();
    removal.Uninstaller->RemoveEmptyFolders();
    for (const std::string& folder : own) {
        EXPECT_TRUE(WinDirectoryExists(folder + "\\")) << folder;
        // The log names the folder in the uppercased form in which it was noted.
        const std::string line = "Kept " + UpperCase(folder) + ": it is one of the machine's own folders";
        EXPECT_NE(std::find(removal.Uninstaller->Log().begin(), removal.Uninstaller->Log().end(), line),
                  removal.Uninstaller->Log().end()) << line;
    }
    EXPECT_FALSE(WinDirectoryExists("C:\\Tools\\Ostra"));
    // The check ignores case and a trailing backslash; the product's own folder under Program
    // Files is not a machine folder.
    EXPECT_TRUE(WinIsMachineFolder("c:\\program files\\"));
    EXPECT_TRUE(WinIsMachineFolder("C:\\Documents and Settings"));
    EXPECT_FALSE(WinIsMachineFolder("C:\\Program Files\\Ostra"));
}

// A record that lists the folders its installation created: exactly those go once empty, deepest
// first, also one that never held a file; a folder that was there before stays, even empty, and so
// does a listed machine folder. What the user put into a folder of the installation keeps it, and
// the log says so. The folders that hold the uninstaller go after it at the restart as long as
// nothing else is in them.
TEST(Uninstaller, OnlyTheFoldersTheInstallationCreatedGo) {
    TestMachine machine;
    const std::string ostra = "C:\\Program Files\\Ostra";
    const std::string program = ostra + "\\Uninstall\\uninstall.exe";
    // Exists before the install and is not listed as created, so it stays after its file goes.
    ASSERT_TRUE(WinForceDirectories("C:\\Tools"));
    InstallFile(Record, "C:\\Tools\\ostra.cmd");
    InstallFile(Record, ostra + "\\Data\\demo.orq");
    InstallFile(Record, ostra + "\\Utils\\editor.exe");
    ASSERT_TRUE(WinForceDirectories(ostra + "\\Include\\Engine\\Storage"));
    InstallFile(Record, ostra + "\\Include\\Engine\\Storage\\orqDisk.h");
    ASSERT_TRUE(PutWinFile(program, "program"));
    // The folders the record lists as created; the system folder is listed as well, but stays as a
    // machine folder.
    for (const std::string& folder : {ostra, ostra + "\\Data", ostra + "\\Utils", ostra + "\\Include",
                                      ostra + "\\Include\\Engine", ostra + "\\Include\\Engine\\Storage",
                                      ostra + "\\Uninstall", WinSystemDir()})
        AddUninstallFolder(Record, folder);
    // A file the installation never recorded, which keeps Utils from being emptied.
    ASSERT_TRUE(PutWinFile(ostra + "\\Utils\\ostred.ini", "[RECENTFILES]\r\n"));  // the editor's settings

    // The program path tells the uninstaller which file is its own; holding that file open keeps
    // it from being deleted now, so its deletion waits for the restart.
    Removal removal({}, program);
    FileHolder holder(program);
    removal.Uninstaller->Run();
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_TRUE(WinDirectoryExists("C:\\Tools"));
    EXPECT_TRUE(WinDirectoryExists(WinSystemDir()));
    for (const char* gone : {"\\Data", "\\Include"}) EXPECT_FALSE(WinDirectoryExists(ostra + gone)) << gone;
    EXPECT_EQ(ReadAll(WinToNative(ostra + "\\Utils\\ostred.ini")), "[RECENTFILES]\r\n");
    const std::vector<std::string> log = removal.Uninstaller->Log();
    // Exactly two log lines: Utils is kept with the name of the file it still holds, and the
    // system folder is kept as a machine folder.
    EXPECT_EQ(log, (std::vector<std::string>{"Kept " + ostra + "\\Utils: it still holds ostred.ini",
                                             "Kept " + WinSystemDir() + ": it is one of the machine's own folders"}));
    // The uninstaller's folder follows it; the product's folder holds the user's settings.
    EXPECT_EQ(PerformMachineRestart().Lines,
              (std::vector<std::string>{"deleted " + program, "deleted " + ostra + "\\Uninstall"}));
    // The restart deleted the program and then its Uninstall folder, but left the product's folder
    // because Utils is still in it.
    EXPECT_EQ(WinFolderEntries(ostra), std::vector<std::string>{"Utils"});

    // With nothing of the user's, every folder goes after the uninstaller at the restart.
    WinDeleteFile(ostra + "\\Utils\\ostred.ini");
    WinRemoveDir(ostra + "\\Utils");
    ASSERT_TRUE(PutWinFile(program, "program"));
    AddUninstallFolder(Record, ostra);
    AddUninstallFolder(Record, ostra + "\\Uninstall");
    Removal again({}, program);
    FileHolder holder2(program);
    again.Uninstaller->Run();
    EXPECT_EQ(holder2.Release(), 0);
    // Child before parent: the program, its Uninstall folder, then the product's folder, which is
    // empty once Utils is gone.
    EXPECT_EQ(PerformMachineRestart().Lines, (std::vector<std::string>{"deleted " + program, "deleted " + ostra + "\\Uninstall",
                                                                       "deleted " + ostra}));
    EXPECT_FALSE(WinDirectoryExists(ostra));
    // Never listed as created, so it stays.
    EXPECT_TRUE(WinDirectoryExists("C:\\Program Files"));
}

TEST(Uninstaller, RecordedRegistryKeysGoLongestFirst) {
    TestMachine machine;
    // The parent is recorded before its child, so only the sorted walk can empty it in time.
    WriteRegistryString(LocalMachine, "\\Software\\Veltra\\Ostra", "Path", "C:\\Ostra");
    // Each entry records a root, a key and the values that belong to the installation.
    AddUninstallRegistryKey(Record, "\\Software\\Veltra\\Ostra", 4, {{"Path", "C:\\Ostra"}});
    WriteRegistryString(LocalMachine, "\\Software\\Veltra\\Ostra\\Settings", "Entries", "5");
    WriteRegistryInteger(LocalMachine, "\\Software\\Veltra\\Ostra\\Settings", "Grid", 1);
    AddUninstallRegistryKey(Record, "\\Software\\Veltra\\Ostra\\Settings", 4, {{"Entries", "5"}, {"Grid", ""}});
    // A key under root 2 holding a value the record does not name; only the recorded Name goes, so
    // the key stays with "Other".
    WriteRegistryString(2, "\\Software\\Veltra\\Shared", "Name", "x");
    WriteRegistryString(2, "\\Software\\Veltra\\Shared", "Other", "not ours");
    AddUninstallRegistryKey(Record, "\\Software\\Veltra\\Shared", 2, {{"Name", "x"}});
    // An entry with root 7, which the step does not accept; the key it names is left alone and the
    // step reports failure.
    WriteRegistryInteger(LocalMachine, Record + "\\RegistryKeys\\RegistryKey4", "Root", 7);
    WriteRegistryString(LocalMachine, Record + "\\RegistryKeys\\RegistryKey4", "Key", "\\Software\\Veltra");

    Removal removal({});
    // false because of that entry, although every valid entry was removed.
    EXPECT_FALSE(removal.Uninstaller->RemoveRegistryEntries());
    EXPECT_FALSE(KeyExists("\\Software\\Veltra\\Ostra"));
    EXPECT_TRUE(KeyExists("\\Software\\Veltra"));  // recorded only under the invalid entry
    EXPECT_EQ(TestMachine::RegistryText(2, "Software\\Veltra\\Shared"),
              "key HKEY_CURRENT_USER\\Software\\Veltra\\Shared\n  sz \"Other\" \"not ours\"\n");
    // The record's RegistryKeys subkey is deleted even when the step fails.
    EXPECT_FALSE(KeyExists(Record + "\\RegistryKeys"));

    Removal nothing({});
    // A record without RegistryKeys gives nothing to fail, so the step returns true.
    EXPECT_TRUE(nothing.Uninstaller->RemoveRegistryEntries());
}

TEST(Uninstaller, AnEmptyRecordRunsEveryStepAndGoes) {
    TestMachine machine;
    const std::string program = Dir + "uninstall.exe";
    ASSERT_TRUE(PutWinFile(program, "program"));
    WriteRegistryString(LocalMachine, Record, "DisplayName", "Ostra");
    Removal removal({}, program);
    removal.Uninstaller->Run();
    // The order of the steps: aliases, ActiveX, files, INI entries, engine, registry; ActiveX and
    // Files are each wrapped in "progress on" and "progress off", and the window is repainted at
    // the end.
    EXPECT_EQ(removal.View.Events,
              (std::vector<std::string>{"start Aliases", "done Aliases", "progress on", "start ActiveX", "progress off",
                                        "done ActiveX", "progress on", "start Files", "progress off", "done Files",
                                        "start INIFiles", "done INIFiles", "start BDE", "done BDE", "start Registry",
                                        "done Registry", "repaint"}));
    EXPECT_EQ(MessageTexts(removal.Ui), std::vector<std::string>{"Ostra has finished removing itself"});
    EXPECT_FALSE(KeyExists(Record));
    // Nothing holds the program file here, so it is deleted at once and not at a restart.
    EXPECT_FALSE(WinFileExists(program));
}

// The checks every recorded path passes before anything is done with it.
TEST(Uninstaller, RecordedPathsMustStayOnTheMachinesDrivesWithoutClimbingOrLinks) {
    TestMachine machine;
    TempDir host;
    ASSERT_TRUE(WinForceDirectories(Dir + "Real"));
    const std::string install = WinToNative(Dir);
    // A folder link inside the installation that leads to the host folder, and below it a file
    // link to a file on the host.
    ASSERT_EQ(symlink(host.Path().c_str(), (install + "/Data").c_str()), 0);
    ASSERT_EQ(symlink((host.Path() + "/x.txt").c_str(), (install + "/readme.txt").c_str()), 0);
    const std::string onHost = NativeToWin(host.File("x.txt"));
    // Paths on the host's own file system map to drive Z:.
    ASSERT_EQ(onHost.substr(0, 3), "Z:\\");
    struct Case {
        std::string Path;
        std::string Refusal;  // a part of the reason; "" when the path may go
    };
    // Forward slashes and any case pass; ".." is refused even when it still ends on C:; relative,
    // root-relative, drive-relative and UNC paths are not full paths; a link on the way is named
    // in the case it has on disk, even when the path says DATA.
    const std::vector<Case> cases = {
        {Dir + "app.exe", ""},
        {"c:/program files/ostra/real/app.dll", ""},
        {Dir + "Real\\..\\..\\Other\\x.dll", "\"..\""},
        {"C:\\..\\x.dll", "\"..\""},
        {onHost, "host's own file system"},
        {"Program Files\\Ostra\\app.exe", "not a full path"},
        {"\\Program Files\\Ostra\\app.exe", "not a full path"},
        {"C:app.exe", "not a full path"},
        {"\\\\server\\share\\x.dll", "not a full path"},
        {Dir + "Data\\x.txt", "symbolic link C:\\Program Files\\Ostra\\Data"},
        {Dir + "DATA\\Deeper\\x.txt", "symbolic link C:\\Program Files\\Ostra\\Data"},
        {Dir + "readme.txt", "symbolic link C:\\Program Files\\Ostra\\readme.txt"},
    };
    for (const Case& c : cases) {
        const std::string refusal = RemovalRefusal(c.Path);
        if (c.Refusal.empty())
            EXPECT_EQ(refusal, "") << c.Path;
        else
            EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << c.Path << ": " << refusal;
    }
    // The host's drive counts only when the user allows it.
    setenv("OSTRA_UNINSTALL_HOST_DRIVE", "1", 1);
    EXPECT_EQ(RemovalRefusal(onHost), "");
    unsetenv("OSTRA_UNINSTALL_HOST_DRIVE");
}

// A record that names files on the host's root drive, a path that climbs out of the install
// folder, files behind a link inside it (a folder link and a file link), an ActiveX server and an
// INI file behind the link and an engine configuration on the host: nothing outside is touched,
// no link is followed or removed, the product's own file goes, and the log names every skipped
// path.
TEST(Uninstaller, AHostileRecordTouchesNothingOutsideAndLogsEverySkippedPath) {
    TestMachine machine;
    TempDir host;
    // NativeToWin turns the host files into Z: paths, so these writes go through the same mapping
    // the hostile record uses.
    ASSERT_TRUE(PutWinFile(NativeToWin(host.File("only/secret.txt")), "host secret"));
    ASSERT_TRUE(PutWinFile(NativeToWin(host.File("link.txt")), "linked secret"));
    ASSERT_TRUE(PutWinFile(NativeToWin(host.File("server.dll")), "not a server"));
    ASSERT_TRUE(PutWinFile(NativeToWin(host.File("win.ini")), "[Ostra]\r\nPath=x\r\n"));
    const std::string config = "OSTRA-BDE-CONFIG 1\r\n[OSTRADEMO]\r\nTYPE=STANDARD\r\n";
    ASSERT_TRUE(PutWinFile(NativeToWin(host.File("IDAPI32.CFG")), config));
    // Another product's file, reached only by climbing with ".." out of the installation.
    ASSERT_TRUE(PutWinFile("C:\\Other\\theirs.dll", "another product's"));
    InstallFile(Record, Dir + "app.exe");
    const std::string install = WinToNative(Dir);
    ASSERT_EQ(symlink(host.Path().c_str(), (install + "/Data").c_str()), 0);
    ASSERT_EQ(symlink(host.File("link.txt").c_str(), (install + "/readme.txt").c_str()), 0);
    const std::vector<std::string> hostile = {
        NativeToWin(host.File("only/secret.txt")), Dir + "..\\..\\Other\\theirs.dll", Dir + "Data\\only\\secret.txt",
        Dir + "readme.txt"};
    // Records the four hostile paths: a host file, a climb, a file through the folder link, and
    // the file link itself.
    for (const std::string& path : hostile) AddUninstallFile(Record, path);
    AddUninstallActiveX(Record, Dir + "Data\\server.dll", ActiveXKindOf("server.dll"));
    WriteRegistryString(LocalMachine, Record + "\\INIFiles\\Win", "FilePath", Dir + "Data\\win.ini");
    WriteRegistryString(LocalMachine, Record + "\\INIFiles\\Win\\Entries\\Ostra", "Path", "");
    // The engine's configuration lies on the host, and the record claims the engine with a use
    // count of 1, so both the aliases step and the engine step meet the host path.
    WriteRegistryString(LocalMachine, BdeEngineKey, BdeUseCountValue, "1");
    WriteRegistryString(LocalMachine, BdeEngineKey, BdeConfigFileValue, NativeToWin(host.File("IDAPI32.CFG")));
    WriteRegistryString(LocalMachine, Record + "\\BDE", "Entries", "1");
    WriteRegistryString(LocalMachine, Record + "\\Aliases\\OSTRADEMO", "", "");
    const std::string program = Dir + "uninstall.exe";
    ASSERT_TRUE(PutWinFile(program, "program"));

    // The one answer is for the engine's question; every hostile path is skipped without asking.
    Removal removal({mrYes}, program);  // yes to the engine's question
    removal.Uninstaller->Run();

    EXPECT_FALSE(WinFileExists(Dir + "app.exe"));
    EXPECT_EQ(ReadAll(host.File("only/secret.txt")), "host secret");
    EXPECT_EQ(ReadAll(host.File("link.txt")), "linked secret");
    EXPECT_EQ(ReadAll(host.File("server.dll")), "not a server");
    EXPECT_EQ(ReadAll(host.File("win.ini")), "[Ostra]\r\nPath=x\r\n");
    EXPECT_EQ(ReadAll(host.File("IDAPI32.CFG")), config);
    EXPECT_TRUE(WinFileExists("C:\\Other\\theirs.dll"));
    EXPECT_TRUE(std::filesystem::is_symlink(install + "/Data"));
    EXPECT_TRUE(std::filesystem::is_symlink(install + "/readme.txt"));
    // Only the install's own folder was noted: nothing of the host's.
    EXPECT_EQ(removal.Uninstaller->Folders(), std::vector<std::string>{"C:\\PROGRAM FILES\\OSTRA"});

    // In the order of the steps: aliases, ActiveX, files, INI entries, the engine.
    std::vector<std::string> skipped = {NativeToWin(host.File("IDAPI32.CFG")), Dir + "Data\\server.dll"};
    skipped.insert(skipped.end(), hostile.begin(), hostile.end());
    skipped.push_back(Dir + "Data\\win.ini");
    skipped.push_back(NativeToWin(host.File("IDAPI32.CFG")));
    const auto& log = removal.Uninstaller->Log();
    // Every log line is also written to the log file, prefixed with "Ostra: " and ended with CR
    // LF.
    const std::string logFile = ReadAll(WinToNative(TUninstaller::LogFilePath()));
    ASSERT_EQ(log.size(), skipped.size());
    for (size_t i = 0; i < skipped.size(); ++i) {
        EXPECT_EQ(log[i].rfind("Skipped " + skipped[i] + ": ", 0), 0u) << log[i];
        EXPECT_NE(logFile.find("Ostra: " + log[i] + "\r\n"), std::string::npos) << log[i];
    }
    // Skipped paths do not keep the record; it goes as at the end of any removal.
    EXPECT_FALSE(KeyExists(Record));
}

TEST(Uninstaller, AFailedCountEndsTheSequenceAndKeepsTheRecord) {
    TestMachine machine;
    InstallFile(Record, Dir + "three.dll", 3);
    // A valid entry with root 4 plus one with root 9, which the registry step does not accept.
    AddUninstallRegistryKey(Record, "\\Software\\Veltra", 4, {});
    WriteRegistryInteger(LocalMachine, Record + "\\RegistryKeys\\RegistryKey2", "Root", 9);
    Removal removal({});
    {
        // Fails only the writes of values under a SharedDLLs path, so the count of three.dll
        // cannot be lowered and every other registry call succeeds.
        platform::ScopedRegistryFaultHook hook([](platform::RegistryOp op, int, const std::string& path, const std::string&) -> long {
            return op == platform::RegistryOp::SetValue && path.find("SharedDLLs") != std::string::npos ? platform::regIoFailed
                                                                                                        : platform::regOk;
        });
        try {
            removal.Uninstaller->Run();
            FAIL() << "the count was written";
        } catch (const EIRCannotWriteValue& e) {
            // The exception carries the key it could not write, and it leaves Run without the
            // later steps or the final message.
            EXPECT_EQ(e.Message(), SharedDllsKey);
        }
    }
    // The Files step switched progress off before the exception passed on, but never reported
    // "done Files".
    EXPECT_EQ(removal.View.Events.back(), "progress off");
    EXPECT_TRUE(removal.View.EventsOf("done Files").empty());
    EXPECT_TRUE(removal.Ui.Messages().empty());
    // The failure ends the sequence before the record is touched, so its Files and RegistryKeys
    // subkeys stay.
    EXPECT_TRUE(KeyExists(Record + "\\Files"));
    EXPECT_TRUE(KeyExists(Record + "\\RegistryKeys"));

    // The registry step's failure is only a message.
    Removal again({});
    again.Uninstaller->Run();
    EXPECT_EQ(MessageTexts(again.Ui)[0], "Some or all of the registry keys could not could not be removed");
    // Counted down once: the write in the first run failed.
    EXPECT_EQ(SharedCount(Dir + "three.dll"), 2);
    EXPECT_FALSE(KeyExists(Record));
}

TEST(Uninstaller, TheProgramFileInUseGoesAtTheNextRestart) {
    const std::string program = Dir + "Uninstall\\uninstall.exe";
    for (const char* version : {"XP", "98"}) {
        TestMachine machine;
        machine.SetWindowsVersion(version);
        ASSERT_TRUE(PutWinFile(program, "program"));
        Removal removal({}, program);
        // Holding the program file open keeps it from being deleted now, so RemoveProgramFile
        // schedules its deletion and returns the notice.
        FileHolder holder(program);
        EXPECT_EQ(removal.Uninstaller->RemoveProgramFile(),
                  "The uninstallation program for Ostra will be removed after you reboot your computer.");
        EXPECT_EQ(holder.Release(), 0);
        EXPECT_TRUE(WinFileExists(program)) << version;
        if (std::string(version) == "98")
            EXPECT_EQ(ReadAll(WinToNative("C:\\WINDOWS\\WININIT.INI")), "[RENAME]\r\nNul=" + GetShortPath(program) + "\r\n");
        else
            EXPECT_EQ(PendingOperations().size(), 1u);
        PerformMachineRestart();
        EXPECT_FALSE(WinFileExists(program)) << version;
    }
}

// The uninstaller that goes at the end is the one the record's command starts. Started for
// another product's record, the program stays and deletes that product's own copy instead (and
// the folder the installation made for it), but leaves a program that is no copy of it; a program
// that another product's record still names stays in any case, so that product's command runs.
TEST(Uninstaller, TheProgramThatGoesIsTheOneTheRecordNames) {
    const std::string own = Dir + "Uninstall\\uninstall.exe";
    const std::string copy = "C:\\Program Files\\Other\\Uninstall\\uninstall.exe";
    struct Case {
        const char* Name;
        // The program path is the first part of the command; the program running here is own.
        std::string Command;    // the record's "UninstallString"
        std::string Content;    // of the program it names, when that is not this one
        bool OtherNamesOwn;     // the record of another product names this program
        std::string Said;
        bool OwnStays, CopyStays;
    } cases[] = {
        {"its own record", own + " Ostra", "", false, "Ostra has finished removing itself", false, true},
        {"a copy's record", copy + " Ostra", "program", false, "Ostra has finished removing itself", true, false},
        {"another program", copy + " Ostra", "another program", false, "Ostra has been removed. Its uninstallation program stays.", true, true},
        {"its own, still named", own + " Ostra", "", true, "Ostra has been removed. Its uninstallation program stays: Shop uses it.", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestMachine machine;
        ASSERT_TRUE(PutWinFile(own, "program"));
        ASSERT_TRUE(PutWinFile(copy, c.Content.empty() ? "program" : c.Content));
        AddUninstallFolder(Record, "C:\\Program Files\\Other");
        AddUninstallFolder(Record, "C:\\Program Files\\Other\\Uninstall");
        WriteRegistryString(LocalMachine, Record, "UninstallString", c.Command);
        // Another product's record still names this program, so it stays and the notice names that
        // product.
        if (c.OtherNamesOwn) WriteRegistryString(LocalMachine, UninstallRecordKey("Shop"), "UninstallString", own + " Shop");
        Removal removal({}, own);
        removal.Uninstaller->Run();
        EXPECT_EQ(MessageTexts(removal.Ui), std::vector<std::string>{c.Said});
        EXPECT_EQ(WinFileExists(own), c.OwnStays);
        EXPECT_EQ(WinFileExists(copy), c.CopyStays);
        // The folders listed as created go only together with the copy; while the copy stays, so
        // does its folder.
        EXPECT_EQ(WinDirectoryExists("C:\\Program Files\\Other"), c.CopyStays);
        EXPECT_FALSE(KeyExists(Record));
    }
}

// Temporary files that install runs stopped before their end left in the folders of the record
// go (logged); those of a run that still works stay.
TEST(Uninstaller, LeftTemporaryFilesOfStoppedSetupsGo) {
    TestMachine machine;
    // A temporary file name carrying the mark of a run that has ended.
    const std::string left = "frn" + EndedProcessMark() + "-A.tmp";
    ASSERT_TRUE(PutWinFile("C:\\WINDOWS\\system32\\" + left, "the runtime package on its way"));
    ASSERT_TRUE(PutWinFile(Dir + "Data\\" + left, "a data file on its way"));
    std::string running;
    // A temporary file of a run that still works, this process, which must survive the removal.
    ASSERT_TRUE(MakeRunTempFile("C:\\WINDOWS\\system32", running));
    // A count of 2 keeps shared.dll, yet its folder is still searched for left temporary files.
    InstallFile(Record, "C:\\WINDOWS\\system32\\shared.dll", 2);
    InstallFile(Record, Dir + "readme.txt");
    // Listed as created, so Data goes once the left file in it is removed.
    AddUninstallFolder(Record, Dir + "Data");
    Removal removal({}, "");
    removal.Uninstaller->Run();
    EXPECT_EQ(WinFolderEntries("C:\\WINDOWS\\system32"), (std::vector<std::string>{ExtractFileName(running), "shared.dll"}));
    EXPECT_FALSE(WinDirectoryExists(Dir + "Data"));
    // One log line per removed temporary file, in the order their folders were searched.
    EXPECT_EQ(removal.Uninstaller->Log(),
              (std::vector<std::string>{"Removed C:\\WINDOWS\\system32\\" + left + ": a setup stopped before its end left it",
                                        "Removed " + Dir + "Data\\" + left + ": a setup stopped before its end left it"}));
}
