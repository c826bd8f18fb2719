// Install files built into an archive and installed from it into the machine: every overwrite
// mode against missing, older and newer targets, the totals and codes of the container's pass, a
// target in use placed under a numbered name and moved at the restart (on both Windows
// families), the property rules, and the bound on the number of files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "host/ComponentText.h"
#include "host/Streams.h"
#include "host/UIServices.h"
#include "installer/library/InstallerClasses.h"
#include "installer/library/MachineRestart.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TUninstallEXE.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/FileInstall.h"
#include "installer/library/tests/support/PeFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Target folder of the test project: files added to project.root are installed here, and a
// folder's DestDir such as "\\bin" places its files below it.
const std::string Dest = "C:\\Program Files\\Ostra\\";

// Builds a versioned PE image whose file version is major.0, then appends major copies of 'v'.
// Files of different versions therefore also differ in content and length: Pe(2) ends in "vv" and
// Pe(3) in "vvv".
std::string Pe(uint32_t major) {
    PeVersion v;
    v.FileVersionMS = VersionMS(major, 0);
    v.StringTables = {{"040904E4", {{"FileVersion", std::to_string(major) + ".0"}}}};
    v.Translations = {0x04E40409};
    return BuildPeFile(v) + std::string(major, 'v');
}

// Sources are dated Day(10), so a targetDay of 1 makes the target older by date and 20 makes it
// newer.
TDateTime Day(int d) { return EncodeDate(2020, 1, d); }

TEST(InstallFile, OverwriteModesAgainstTheTarget) {
    // Older, Same and Newer hold PE versions 1, 2 and 3 against the source's version 2. Text holds
    // no version at all.
    enum Target { None, Older, Same, Newer, Text };
    struct Row {
        TOverwriteType mode;
        bool versioned;  // the source is lib.dll (version 2.0) rather than plain.txt (no version)
        Target target;
        int targetDay;   // the target's date against the source's (day 10)
        // Zero means no answer is scripted; only the owAsk rows set one.
        int answer;      // the answer to the question of owAsk
        // Whether the target ends up holding the source's bytes after the pass.
        bool written;
    } rows[] = {
        {owAlways, true, Newer, 20, 0, true},
        {owNever, true, None, 0, 0, true},
        {owNever, true, Older, 1, 0, false},
        {owVersion, true, Older, 20, 0, true},
        {owVersion, true, Newer, 1, 0, false},
        {owVersion, true, Same, 1, 0, false},
        {owVersion, false, None, 0, 0, true},  // a file without version and no target: written
        {owVersion, false, Text, 1, 0, false},
        {owDate, false, Text, 1, 0, true},
        {owDate, false, Text, 20, 0, false},
        {owDate, false, None, 0, 0, true},
        {owVersionDate, true, Same, 1, 0, true},
        {owVersionDate, true, Same, 20, 0, false},
        {owVersionDate, true, Older, 20, 0, true},
        {owAsk, false, None, 0, mrNo, false},
        {owAsk, false, Text, 20, mrYes, true},
    };
    // Each row builds its own UI, project and archive, so no row sees another's target, codes or
    // uninstall record.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " target " << row.target << " day " << row.targetDay);
        THeadlessUIServices ui;
        TUIServicesScope scope(ui);
        if (row.answer) ui.ScriptAnswer(row.answer);
        FileProject project;
        const std::string name = row.versioned ? "lib.dll" : "plain.txt";
        const std::string source = row.versioned ? Pe(2) : "new text";
        TCustomInstallFile* file = project.AddFile(name, source, project.root);
        // The source is dated day 10 before the build, and each row's targetDay is measured
        // against that date.
        WinSetLastWriteTime("C:\\Src\\" + name, Day(10));
        file->SetOverwriteMode(row.mode);
        file->SetUpdateDLLCounter(false);
        project.Build();
        const std::string target = Dest + name;
        std::string old;
        switch (row.target) {
            case None: break;
            case Older: old = Pe(1); break;
            // Same has the source's version but different bytes, so the content read back shows
            // whether the target was overwritten.
            case Same: old = Pe(2) + "old"; break;
            case Newer: old = Pe(3); break;
            case Text: old = "old text"; break;
        }
        if (row.target != None) {
            ASSERT_TRUE(PutWinFile(target, old));
            WinSetLastWriteTime(target, Day(row.targetDay));
        }
        project.root->Process();
        // A target that was never created reads back as "<missing>". For example, the owAsk row
        // answered mrNo with no target expects "<missing>", while owNever against an Older target
        // expects Pe(1) unchanged.
        EXPECT_EQ(FileProject::Read(target), row.written ? source : (row.target == None ? "<missing>" : old));
        EXPECT_EQ(file->ReplaceTarget(), row.written);
        // owAsk asks its question even when there is no target, as the mrNo row with target None
        // shows. Every other mode asks nothing.
        EXPECT_EQ(ui.Messages().size(), row.mode == owAsk ? 1u : 0u);
        // A kept file still reports itself done and lands in the record.
        const auto& codes = project.root->Codes;
        // A kept target adds exactly one icTargetKept, yet the file still reports icFileInstalled
        // once. Its target is listed in the record even when nothing was written.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), icTargetKept), row.written ? 0 : 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), icFileInstalled), 1);
        EXPECT_EQ(ReadUninstallRecord(UninstallRecordKey("Ostra")).Files, std::vector<std::string>{target});
    }
}

// Two files, one in the root and one in a subfolder, are packed into a single archive and
// installed in one pass.
TEST(InstallFile, FoldersInstallFromTheOneArchiveWithContinuousTotals) {
    FileProject project;
    auto* bin = CreateComponent<TInstallDirectory>(&project.form);
    bin->SetName("BinDir");
    bin->SetContainer(project.root);
    bin->SetDestDir("\\bin");
    project.AddFile("readme.txt", std::string(3000, 'r'), project.root);
    project.AddFile("tool.dat", std::string(7000, 't'), bin);
    project.Build();
    // A compression that ran to its end leaves no abort behind.
    EXPECT_FALSE(GlobalArchiveComponent().Abort());
    std::vector<int> totals;
    project.root->OnStatus = [&](TCustomInstallFile*, int, int total) { totals.push_back(total); };
    bool afterRaised = false;
    // The flag becomes true only when the event is raised with aborted false.
    bin->OnAfterInstallObjects = [&](TInstallContainer*, bool aborted) { afterRaised = !aborted; };
    project.root->Process();
    EXPECT_EQ(FileProject::Read(Dest + "readme.txt"), std::string(3000, 'r'));
    EXPECT_EQ(FileProject::Read(Dest + "bin\\tool.dat"), std::string(7000, 't'));
    ASSERT_FALSE(totals.empty());
    // The totals never go down across the change from the root's file to the bin folder's file,
    // and they end at 100. The progress therefore spans the whole pass, not each folder on its
    // own.
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    EXPECT_EQ(totals.back(), 100);
    EXPECT_TRUE(afterRaised);
    // 3000 bytes of readme.txt plus 7000 of tool.dat gives 10000.
    EXPECT_EQ(project.root->PassTotal(), 10000);
    EXPECT_EQ(project.root->CurrentAction(), 0);
    // A status outside a pass is neither handled nor passed on.
    project.root->Codes.clear();
    TFileStatusParameter status;
    TParameterPair pair(bin->Files(0), &status);
    // Sends an icInstallStatus by hand while no Process pass is running.
    bin->DoInformationEventControl(bin->Files(0), icInstallStatus, &pair);
    EXPECT_TRUE(project.root->Codes.empty());
}

TEST(InstallFile, ATargetInUseIsReplacedAtTheRestart) {
    // Runs once as an NT-family machine and once as a 9x machine, which record the pending move at
    // the restart in different ways.
    for (const char* windows : {"XP", "98"}) {
        SCOPED_TRACE(windows);
        FileProject project;
        project.machine.SetWindowsVersion(windows);
        TCustomInstallFile* file = project.AddFile("tool.dll", "new tool", project.root, "ToolFile");
        file->SetOverwriteMode(owAlways);
        file->SetUpdateDLLCounter(true);
        project.Build();
        ASSERT_TRUE(PutWinFile(Dest + "tool.dll", "old tool"));
        // A stranger's tool.1 already exists, so the numbered name has to skip it.
        ASSERT_TRUE(PutWinFile(Dest + "tool.1", "someone else's"));
        // Holds the target open, which puts it in use so it cannot be replaced now.
        auto holder = std::make_unique<FileHolder>(Dest + "tool.dll");
        project.root->Process();
        EXPECT_TRUE(file->InstalledUnderNumberedName());
        // The numbered name is the target's base name with the first free number: tool.1 is taken,
        // so the result is tool.2. DestName keeps the real name.
        EXPECT_EQ(file->NumberedName(), "tool.2");
        EXPECT_EQ(file->DestName(), "tool.dll");
        EXPECT_EQ(FileProject::Read(Dest + "tool.2"), "new tool");
        EXPECT_EQ(FileProject::Read(Dest + "tool.1"), "someone else's");
        EXPECT_TRUE(project.root->RebootFlag);
        // The entry is the file's name and an index, and it is left for the completion run after
        // the restart.
        EXPECT_EQ(project.root->Unfinished, std::vector<std::string>{"ToolFile:0"});
        // Record, count and everything else concern the real target.
        EXPECT_EQ(ReadUninstallRecord(UninstallRecordKey("Ostra")).Files, std::vector<std::string>{Dest + "tool.dll"});
        std::string valueName;
        int32_t count = 0;
        ASSERT_TRUE(LookUpSharedCount(Dest + "tool.dll", valueName, count));
        EXPECT_EQ(count, 1);
        // On 9x the move is written to WININIT.INI as a line "short target=short numbered file",
        // with both paths in the same short folder.
        if (std::string(windows) == "98") {
            std::string wininit = FileProject::Read("C:\\WINDOWS\\WININIT.INI");
            EXPECT_NE(wininit.find(GetShortPath(Dest + "tool.dll") + "=" +
                                   ExtractFilePath(GetShortPath(Dest + "tool.dll")) + "tool.2"),
                      std::string::npos)
                << wininit;
        }
        // The holder must be released before the restart, or the move at the restart could not
        // replace the target.
        EXPECT_EQ(holder->Release(), 0);
        TRestartReport report = PerformMachineRestart();
        EXPECT_FALSE(report.Failed);
        EXPECT_EQ(FileProject::Read(Dest + "tool.dll"), "new tool");
        // After the restart the new bytes sit under the real name, and the numbered file is gone.
        EXPECT_EQ(FileProject::Read(Dest + "tool.2"), "<missing>");
    }
}

// An upper-case .OCX extension is enough to make a file ActiveX and a system-wide DLL. Such a file
// gets the DLL counter, owVersionDate and the system specifier, so its path resolves to system32
// with its case kept.
TEST(InstallFile, PropertyRules) {
    FileProject project;
    TCustomInstallFile* ocx = project.AddFile("Foo.OCX", "x", project.root);
    EXPECT_EQ(ocx->DestName(), "Foo.OCX");
    EXPECT_TRUE(ocx->ActiveX());
    EXPECT_EQ(ocx->FileType(), iftSystemWideDLL);
    EXPECT_TRUE(ocx->UpdateDLLCounter());
    EXPECT_EQ(ocx->OverwriteMode(), owVersionDate);
    EXPECT_EQ(ocx->DestDir(), "");
    EXPECT_NE(dynamic_cast<TpsSystem*>(ocx->DestDirType()), nullptr);
    EXPECT_EQ(ocx->FullDestPath(), "C:\\WINDOWS\\system32\\Foo.OCX");
    EXPECT_TRUE(project.AddFile("manual.hlp", "h", project.root)->RegisterAsHelp());
    auto* twin = CreateComponent<TInstallFile>(&project.form);
    // "c:\\src" and "foo.ocx" differ only in case from the source C:\Src\Foo.OCX that AddFile
    // used. The twin is therefore a duplicate, and the failed SetContainer leaves it without a
    // container.
    twin->SetIncludeFromDir("c:\\src");
    twin->SetFileName("foo.ocx");
    EXPECT_THROW(twin->SetContainer(project.root), IEfcDuplicateFile);
    EXPECT_EQ(twin->Container(), nullptr);
    auto* group = CreateComponent<TInstallGroup>(&project.form);
    auto* folder = CreateComponent<TInstallDirectory>(&project.form);
    folder->SetContainer(project.root);
    EXPECT_THROW(group->SetContainer(folder), IEInstallGroup);
    // A folder's own specifier refuses to give a path for a file that is not in that folder.
    EXPECT_THROW(folder->OwnSpecifier()->GetPath(ocx), IEPathSpecifier);
}

TEST(InstallFile, TheTwoThousandAndFirstFileIsRefused) {
    TComponent form{nullptr};
    // Files already created elsewhere count toward the bound, so the loop fills only up to
    // MaxInstallFiles.
    const size_t before = InstallFiles().size();
    std::vector<TInstallFile*> files;
    for (size_t i = before; i < static_cast<size_t>(MaxInstallFiles); ++i)
        files.push_back(CreateComponent<TInstallFile>(&form));
    EXPECT_THROW(CreateComponent<TInstallFile>(&form), IECustomInstallFile);
    // The identifier of a deleted file is free again, and the next new file takes it.
    const int freed = files[7]->UniqueID();
    delete files[7];
    EXPECT_EQ(CreateComponent<TInstallFile>(&form)->UniqueID(), freed);
}

}  // namespace

namespace {

// The record is a fixed 80 bytes: an int32 size at offset 0, a double date at 8, the name at 16
// and the version at 56. Bytes 4 to 7 are not checked.
TEST(InstallFile, FileListRecords) {
    TComponent form{nullptr};
    auto* file = CreateComponent<TInstallFile>(&form);
    file->SetName("Readme");
    file->SetSourceInfo(1234, 44000.5, "1.2.3");
    TMemoryStream stream;
    WriteFileListRecord(*file, stream);
    ASSERT_EQ(stream.Size(), 80);
    const auto* bytes = static_cast<const char*>(stream.Memory());
    int32_t size = 0;
    double date = 0;
    std::memcpy(&size, bytes, 4);
    std::memcpy(&date, bytes + 8, 8);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(date, 44000.5);
    EXPECT_STREQ(bytes + 16, "Readme");
    EXPECT_STREQ(bytes + 56, "1.2.3");
    // Forty characters plus the terminator do not fit in the 40 bytes between offsets 16 and 56.
    // The write throws before anything reaches the stream, which stays at 80 bytes.
    file->SetName(std::string(40, 'N'));
    EXPECT_THROW(WriteFileListRecord(*file, stream), IECustomInstallFile);
    EXPECT_EQ(stream.Size(), 80);
}

}  // namespace

namespace {

// Each folder's own specifier is named psFileContainer, and later ones get a number: the second
// folder's is psFileContainer1.
TEST(FileContainer, BuildOptionsAndTheCopyPass) {
    FileProject project;
    auto* tools = CreateComponent<TInstallDirectory>(&project.form);
    tools->SetName("Tools");
    tools->SetContainer(project.root);
    tools->SetDestDir("\\tools");
    EXPECT_EQ(tools->OwnSpecifier()->Name(), "psFileContainer");
    auto* extra = CreateComponent<TInstallDirectory>(&project.form);
    extra->SetName("Extra");
    extra->SetContainer(project.root);
    EXPECT_EQ(extra->OwnSpecifier()->Name(), "psFileContainer1");
    TCustomInstallFile* hidden = project.AddFile("hidden.txt", "h", tools);
    hidden->SetInclude(false);
    project.AddFile("shown.txt", "s", tools);
    // Forcing files both local and onto the net is contradictory. The build throws, and
    // CurrentAction is back at 0 afterwards.
    EXPECT_THROW(project.root->Compress(coForceNetFilesLocal | coForceFilesNet), IEFileContainer);
    EXPECT_EQ(project.root->CurrentAction(), 0);

    // Excluded files stay out of the archive unless the build asks for them.
    project.Build();
    TFrnmCompress reader(nullptr);
    reader.SetCompressedFile("C:\\Setup\\files.1");
    // Only shown.txt is packed; hidden.txt is excluded and the root holds no file.
    EXPECT_EQ(reader.GetFileCount(), 1);
    project.root->Compress(coForceNetFilesLocal | coIncludeExcluded);
    // Pointing the reader at another name and back makes the second count read the rewritten
    // archive.
    reader.SetCompressedFile("C:\\Other.1");
    reader.SetCompressedFile("C:\\Setup\\files.1");
    EXPECT_EQ(reader.GetFileCount(), 2);
    // coIncludeExcluded packs the file without changing its Include setting.
    EXPECT_FALSE(hidden->Include());
    EXPECT_NE(dynamic_cast<TpsContainerArchiveFile*>(hidden->ArchiveFileType()), nullptr);

    // An excluded folder is skipped by the copy pass after its OnBeforeProcess.
    int before = 0;
    // The excluded folder still raises OnBeforeProcess once, and only then is it skipped.
    extra->OnBeforeProcess = [&](TInstallContainer*) { ++before; };
    extra->SetInclude(false);
    project.AddFile("extra.txt", "e", extra);
    project.root->CopyFiles();
    EXPECT_EQ(FileProject::Read(Dest + "tools\\shown.txt"), "s");
    EXPECT_EQ(FileProject::Read(Dest + "tools\\hidden.txt"), "<missing>");
    EXPECT_EQ(FileProject::Read(Dest + "extra.txt"), "<missing>");
    EXPECT_EQ(before, 1);
}

}  // namespace

namespace {

// The streamed specifiers point crosswise: psFileContainer names Extra. Each container must adopt
// the specifier that names it, rather than create another, so two specifiers remain.
TEST(FileContainer, StreamedSpecifiersBecomeTheirContainersOwn) {
    RegisterInstallerClasses();
    TestMachine machine;
    TComponent form{nullptr};
    TextToComponent(
        "object Form: TComponent\n"
        "  object Tools: TInstallDirectory\n"
        "    Description = 'Tools'\n"
        "  end\n"
        "  object Extra: TInstallDirectory\n"
        "    Description = 'Extra'\n"
        "  end\n"
        "  object psFileContainer: TpsFileContainer\n"
        "    FileContainer = Extra\n"
        "  end\n"
        "  object psFileContainer1: TpsFileContainer\n"
        "    FileContainer = Tools\n"
        "  end\n"
        "end\n",
        &form);
    auto* tools = static_cast<TInstallDirectory*>(form.FindComponent("Tools"));
    auto* extra = static_cast<TInstallDirectory*>(form.FindComponent("Extra"));
    ASSERT_TRUE(tools && extra);
    EXPECT_EQ(tools->OwnSpecifier(), form.FindComponent("psFileContainer1"));
    EXPECT_EQ(extra->OwnSpecifier(), form.FindComponent("psFileContainer"));
    // The caption is the container's text in angle brackets.
    EXPECT_EQ(tools->OwnSpecifier()->GetShortCaption(), "<Tools>");
    int specifiers = 0;
    for (int i = 0; i < form.ComponentCount(); ++i)
        specifiers += dynamic_cast<TpsFileContainer*>(form.Components(i)) != nullptr;
    EXPECT_EQ(specifiers, 2);
}

}  // namespace

namespace {

TEST(InstallFile, AUserAbortEndsTheRunAndLeavesTheTarget) {
    FileProject project;
    TCustomInstallFile* file = project.AddFile("big.dat", std::string(200000, 'n'), project.root);
    project.Build();
    ASSERT_TRUE(PutWinFile(Dest + "big.dat", "old"));
    // The first status raises the global abort, which stops the copy before the target is touched.
    file->OnStatus = [](TCustomInstallFile*, int, int) { GlobalArchiveComponent().SetAbort(true); };
    EXPECT_THROW(project.root->Process(), EAIUserAbort);
    EXPECT_TRUE(GlobalArchiveComponent().Abort());
    EXPECT_EQ(FileProject::Read(Dest + "big.dat"), "old");
    EXPECT_EQ(file->State(), ifsNone);
    EXPECT_EQ(project.root->CurrentAction(), 0);
    // The abort flag stays set after the throw, so it is cleared here so that later tests do not
    // see it.
    GlobalArchiveComponent().SetAbort(false);
}

// Before a file is installed, the temporary files that a run stopped before its end left in its
// folder go (this run's own stay). Nothing is written through a symbolic link below the
// installation's folder: a folder there that is a link to another place fails the file before
// anything is written, and the place keeps what it held.
TEST(InstallFile, LeftTemporaryFilesGoAndNoFileIsWrittenThroughALink) {
    FileProject project;
    auto* bin = CreateComponent<TInstallDirectory>(&project.form);
    bin->SetName("BinDir");
    bin->SetContainer(project.root);
    bin->SetDestDir("\\bin");
    project.AddFile("readme.txt", "read me", project.root);
    project.AddFile("tool.dat", "new tool", bin);
    project.Build();
    // A temporary name carrying the mark of an ended process, which the pass removes from each
    // folder it installs into.
    const std::string left = "frn" + EndedProcessMark() + "-7.tmp";
    for (const std::string& folder : {Dest, Dest + "bin\\"}) ASSERT_TRUE(PutWinFile(folder + left, "a stopped run's"));
    std::string own;
    // A temporary file of this run, which must survive the cleanup.
    ASSERT_TRUE(MakeRunTempFile(Dest + "bin", own));
    project.root->Process();
    // The stale file is gone from bin, and only this run's temporary file and the installed file
    // remain.
    EXPECT_EQ(WinFolderEntries(Dest + "bin"), (std::vector<std::string>{ExtractFileName(own), "tool.dat"}));
    EXPECT_FALSE(WinFileExists(Dest + left));

    ASSERT_TRUE(PutWinFile("C:\\Other\\tool.dat", "another program's tool"));
    // bin is replaced by a symbolic link to C:\Other, which already holds a different tool.dat.
    std::filesystem::remove_all(WinToNative(Dest + "bin"));
    ASSERT_EQ(symlink(WinToNative("C:\\Other").c_str(), WinToNative(Dest + "bin").c_str()), 0);
    try {
        project.root->Process();
        ADD_FAILURE() << "installed through the link";
    } catch (const IECustomInstallFile& e) {
        EXPECT_EQ(e.Message(), "Setup cannot install " + Dest + "bin\\tool.dat: " + Dest +
                                   "bin is a symbolic link, and Setup writes nothing through a link. Please remove the "
                                   "link or install into another folder.");
    }
    // The linked place keeps exactly its own file, with its bytes unchanged.
    EXPECT_EQ(WinFolderEntries("C:\\Other"), std::vector<std::string>{"tool.dat"});
    EXPECT_EQ(FileProject::Read("C:\\Other\\tool.dat"), "another program's tool");
}

}  // namespace

namespace {

TEST(InstallFile, StreamedIdentifiersAreKeptAndTheOthersStayFree) {
    RegisterInstallerClasses();
    TestMachine machine;
    TComponent form{nullptr};
    // The check fails if any file from an earlier test is still alive, since identifiers come from
    // that shared list.
    ASSERT_TRUE(InstallFiles().empty());
    TextToComponent(
        "object Form: TComponent\n"
        "  object Readme: TInstallFile\n"
        "    FileName = 'readme.txt'\n"
        "    UniqueID = 5\n"
        "  end\n"
        "  object Uninstaller: TUninstallEXE\n"
        "    FileName = 'uninstall.exe'\n"
        "    UniqueID = 7\n"
        "  end\n"
        "end\n",
        &form);
    auto* item = static_cast<TUninstallEXE*>(form.FindComponent("Uninstaller"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Net());
    EXPECT_EQ(item->UniqueID(), 7);
    std::vector<int> fresh;
    for (int i = 0; i < 6; ++i) fresh.push_back(CreateComponent<TInstallFile>(&form)->UniqueID());
    // New files take the lowest free identifiers and skip the streamed 5 and 7, which gives 0 to 4
    // and then 6.
    EXPECT_EQ(fresh, (std::vector<int>{0, 1, 2, 3, 4, 6}));
    const std::string text = ComponentToText(&form);
    EXPECT_NE(text.find("UniqueID = 7"), std::string::npos);
    // A streamed UniqueID is written back out, and no ActiveX property is written.
    EXPECT_EQ(text.find("ActiveX"), std::string::npos);
}

}  // namespace
