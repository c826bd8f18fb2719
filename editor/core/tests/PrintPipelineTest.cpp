// The print pipeline's files and steps without a window: temporary files created exclusively with
// unpredictable names and deleted after the preview, after an error and when the user declines;
// the folder of the files; the question above 1,000 records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "editor/core/EditorProgram.h"
#include "editor/core/PrintPipeline.h"
#include "host/Exceptions.h"
#include "host/Forms.h"
#include "host/Streams.h"
#include "host/UIServices.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

namespace {

std::vector<std::string> FilesIn(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
    return names;
}

const char* CPacket =
    "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS>"
    "<DISPLAY><COL attrname=\"NAME\" width=\"100\" canwrap=\"false\"/></DISPLAY></METADATA>"
    "<ROWDATA><ROW NAME=\"first row\"/></ROWDATA></DATAPACKET>";

}  // namespace

TEST(PrintPipeline, FilesAreExclusiveUnpredictableAndGoneAfterTheRun) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        TPrintFiles files(folder);
        EXPECT_EQ(files.XmlFile().rfind(folder + "ovq", 0), 0u);
        EXPECT_EQ(files.HtmlFile(), files.XmlFile().substr(0, files.XmlFile().size() - 4) + ".html");
        struct stat info {};
        ASSERT_EQ(lstat(files.XmlFile().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(lstat(files.HtmlFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        names.insert(files.XmlFile());
    }
    EXPECT_EQ(names.size(), 20u);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    EXPECT_THROW({ TPrintFiles files(dir.File("missing") + "/"); }, EFCreateError);
}

TEST(PrintPipeline, NoFileRemainsAfterPreviewErrorOrDecline) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    const auto writePacket = [](const std::string& XmlFile) {
        std::ofstream(XmlFile) << CPacket;
        return true;
    };
    // Preview: the page holds the row while it is shown.
    std::string page;
    RunPrint(writePacket, OSTRA_DATADISP_XSL, [&](const std::string& HtmlFile) {
        std::ifstream in(HtmlFile);
        page.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(FilesIn(dir.Path()).size(), 2u);
    }, folder);
    EXPECT_NE(page.find("first row"), std::string::npos);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    // A missing stylesheet: the error passes on, the files go.
    EXPECT_THROW(RunPrint(writePacket, dir.File("none.xsl"), [](const std::string&) { FAIL(); }, folder), Exception);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    // The export fails, or the preview (a cancelled or failed print) raises: the files go.
    EXPECT_THROW(RunPrint([](const std::string&) -> bool { throw Exception("read error"); }, OSTRA_DATADISP_XSL,
                          [](const std::string&) {}, folder),
                 Exception);
    EXPECT_THROW(RunPrint(writePacket, OSTRA_DATADISP_XSL, [](const std::string&) { throw EAbort("cancelled"); }, folder),
                 EAbort);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    // Declined: no preview, no files.
    RunPrint([](const std::string&) { return false; }, OSTRA_DATADISP_XSL, [](const std::string&) { FAIL(); }, folder);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(PrintPipeline, TheTemporaryFolderOrElseTheProgramFolder) {
    TempDir dir;
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(GetPrintTempFolder(), dir.Path() + "/");
    setenv("TMPDIR", dir.File("no such folder").c_str(), 1);
    SetApplicationExeName(dir.File("OstraEditor"));
    const std::string fallback = GetPrintTempFolder();
    SetApplicationExeName("");
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_EQ(fallback, dir.Path() + "/");
}

TEST(PrintPipeline, MoreThanAThousandRecordsAsk) {
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    EXPECT_TRUE(ConfirmPrintRecordCount(0));
    EXPECT_TRUE(ConfirmPrintRecordCount(1000));
    EXPECT_TRUE(ui.Messages().empty());
    ui.ScriptAnswer(mrNo);
    EXPECT_FALSE(ConfirmPrintRecordCount(1001));
    ui.ScriptAnswer(mrYes);
    EXPECT_TRUE(ConfirmPrintRecordCount(1001));
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_EQ(ui.Messages()[0].Msg, CPrintLargeQuestion);
    EXPECT_EQ(ui.Messages()[0].DlgType, mtWarning);
}
