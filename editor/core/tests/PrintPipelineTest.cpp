// The print pipeline's files and steps without a window: temporary files created exclusively with
// unpredictable names and deleted after the preview, after an error, when the user declines and
// when the run is cancelled between two pages; the folder of the files; the question above 1,000
// records; the pages, a slice of records each, and the memory of the XML libraries, which holds
// one slice whatever the count of records.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "editor/core/EditorProgram.h"
#include "editor/core/PrintPipeline.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/Exceptions.h"
#include "host/Forms.h"
#include "host/Streams.h"
#include "host/UIServices.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "platform/FileFault.h"
#include "testsupport/DiskFull.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

namespace {

std::vector<std::string> FilesIn(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
    return names;
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
    size_t count = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++count;
    return count;
}

// A database with the table "items" (ID, NAME, NOTE memo) in a temporary folder, and a folder
// "tmp" for the print files.
class PrintRun : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase.SetDataBaseName(Dir.File("print.orq"));
        DataBase.CreateDatabase();
        DataBase.SetConnected(true);
        Table.SetDataBase(&DataBase);
        Table.SetTableName("items");
        Table.FieldDefs().Add("ID", ftInteger);
        Table.FieldDefs().Add("NAME", ftString, 30);
        Table.FieldDefs().Add("NOTE", ftMemo);
        Table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        Table.CreateTable();
        Table.Open();
        std::filesystem::create_directory(Folder());
    }
    // Appends Rows records numbered on from the last, each with a note of NoteBytes letters.
    void Fill(int Rows, size_t NoteBytes = 0) {
        DataBase.StartTransaction();
        for (int i = 0; i < Rows; ++i) {
            const int id = ++FRows;
            Table.Append();
            Table.FieldByName("ID")->SetAsInteger(id);
            Table.FieldByName("NAME")->SetAsString("item " + std::to_string(id));
            if (NoteBytes) Table.FieldByName("NOTE")->SetAsString(std::string(NoteBytes, 'n'));
            Table.Post();
        }
        DataBase.Commit();
    }
    void Empty() {
        Table.EmptyTable();
        FRows = 0;
    }
    TPrintData Data() { return {&Table, {{"ID", 40}, {"NAME", 100}, {"NOTE", 100}}, &Table.IndexDefs()}; }
    std::string Folder() const { return Dir.File("tmp") + "/"; }
    bool FolderEmpty() const { return FilesIn(Folder()).empty(); }

    TempDir Dir;
    TOrqDataBase DataBase{nullptr};
    TOrqTable Table{nullptr};
    THeadlessUIServices Ui;
    TUIServicesScope UiScope{Ui};

private:
    int FRows = 0;
};

// The bytes libxml2 and libxslt hold while this lives: the most they held above what they held
// at its start. Counted through the libraries' allocator hooks, so it holds in every build.
class TXmlMemoryPeak {
public:
    TXmlMemoryPeak() {
        xmlInitParser();
        xmlMemGet(&FFree, &FMalloc, &FRealloc, &FStrdup);
        Held() = Top() = 0;
        xmlMemSetup(&Free, &Malloc, &Realloc, &Strdup);
    }
    ~TXmlMemoryPeak() { xmlMemSetup(FFree, FMalloc, FRealloc, FStrdup); }
    TXmlMemoryPeak(const TXmlMemoryPeak&) = delete;
    TXmlMemoryPeak& operator=(const TXmlMemoryPeak&) = delete;
    int64_t Peak() const { return Top(); }

private:
    static int64_t& Held() {
        static int64_t held = 0;
        return held;
    }
    static int64_t& Top() {
        static int64_t top = 0;
        return top;
    }
    static void Count(int64_t Bytes) {
        Held() += Bytes;
        Top() = std::max(Top(), Held());
    }
    static void* Malloc(size_t Size) {
        void* block = malloc(Size);
        if (block) Count(static_cast<int64_t>(malloc_usable_size(block)));
        return block;
    }
    static void Free(void* Block) {
        if (Block) Count(-static_cast<int64_t>(malloc_usable_size(Block)));
        free(Block);
    }
    static void* Realloc(void* Block, size_t Size) {
        const auto before = static_cast<int64_t>(Block ? malloc_usable_size(Block) : 0);
        void* moved = realloc(Block, Size);
        if (moved) Count(static_cast<int64_t>(malloc_usable_size(moved)) - before);
        return moved;
    }
    static char* Strdup(const char* Text) {
        const size_t size = strlen(Text) + 1;
        auto* copy = static_cast<char*>(Malloc(size));
        if (copy) memcpy(copy, Text, size);
        return copy;
    }
    xmlFreeFunc FFree;
    xmlMallocFunc FMalloc;
    xmlReallocFunc FRealloc;
    xmlStrdupFunc FStrdup;
};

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

TEST_F(PrintRun, NoFileRemainsAfterPreviewErrorDeclineOrCancel) {
    Fill(3);
    Table.First();
    Table.Next();
    // Preview: the page holds the rows while it is shown; afterwards the table is where it stood.
    std::string page;
    RunPrint(Data(), OSTRA_DATADISP_XSL, [&](TPrintPages& Pages) {
        ASSERT_TRUE(Pages.Complete());
        ASSERT_EQ(Pages.PageCount(), 1);
        page = Pages.PageHtml(0);
        EXPECT_EQ(FilesIn(Folder()).size(), 2u);
    }, Folder());
    EXPECT_NE(page.find("item 3"), std::string::npos);
    EXPECT_TRUE(FolderEmpty());
    EXPECT_EQ(Table.RecNo(), 2);
    EXPECT_FALSE(Table.ControlsDisabled());
    // A missing stylesheet: the error passes on before the table is read, the files go.
    EXPECT_THROW(RunPrint(Data(), Dir.File("none.xsl"), [](TPrintPages&) { FAIL(); }, Folder()), Exception);
    EXPECT_TRUE(FolderEmpty());
    // The preview (a cancelled or failed print) raises: the files go.
    EXPECT_THROW(RunPrint(Data(), OSTRA_DATADISP_XSL, [](TPrintPages&) { throw EAbort("cancelled"); }, Folder()), EAbort);
    EXPECT_TRUE(FolderEmpty());
    EXPECT_FALSE(Table.ControlsDisabled());
    // Declined above 1,000 records: no preview, no files.
    Fill(1000);
    Ui.ScriptAnswer(mrNo);
    RunPrint(Data(), OSTRA_DATADISP_XSL, [](TPrintPages&) { FAIL(); }, Folder());
    EXPECT_EQ(Ui.Messages().back().Msg, CPrintLargeQuestion);
    EXPECT_TRUE(FolderEmpty());
    // Cancelled between two pages (the preview ends before the last page): the files go and the
    // table is back on its record with its controls on.
    Table.Last();
    Ui.ScriptAnswer(mrYes);
    RunPrint(Data(), OSTRA_DATADISP_XSL, [&](TPrintPages& Pages) {
        EXPECT_FALSE(Pages.Complete());
        EXPECT_TRUE(Table.ControlsDisabled());
    }, Folder());
    EXPECT_TRUE(FolderEmpty());
    EXPECT_EQ(Table.FieldByName("ID")->AsInteger(), 1003);
    EXPECT_FALSE(Table.ControlsDisabled());
}

TEST_F(PrintRun, ADiskFullWhileThePagesAreMadeIsReportedAndLeavesNoFile) {
    Fill(3000);
    for (const char* file : {".xml", ".html"}) {
        test::DiskFull full(file, 2);
        platform::ScopedFileFaultInjector inject(full);
        Ui.ScriptAnswer(mrYes);
        try {
            RunPrint(Data(), OSTRA_DATADISP_XSL, [](TPrintPages& Pages) {
                while (!Pages.Complete()) Pages.MakePage();
            }, Folder());
            ADD_FAILURE() << file << ": no error";
        } catch (const EFCreateError& e) {
            EXPECT_NE(std::string(e.what()).find(file + std::string("\". No space left on device")), std::string::npos) << e.what();
        }
        EXPECT_TRUE(FolderEmpty()) << file;
        EXPECT_FALSE(Table.ControlsDisabled()) << file;
    }
}

TEST_F(PrintRun, EachPageHoldsASliceOfTheRecordsAndThePacketHoldsThemAll) {
    struct Case {
        int Rows;
        size_t NoteBytes;
        std::vector<int> PageRows;  // the records of each page
    };
    const Case cases[] = {
        {0, 0, {0}},                     // an empty table: one page without rows
        {CPacketSliceRows, 0, {CPacketSliceRows}},
        {2 * CPacketSliceRows + 1, 0, {CPacketSliceRows, CPacketSliceRows, 1}},
        // Long records end a page once its rows' text reaches the slice's bytes.
        {5, CPacketSliceBytes / 3 + 1, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rows);
        Empty();
        Fill(c.Rows, c.NoteBytes);
        Ui.ScriptAnswer(mrYes);
        std::vector<std::string> pages;
        std::string packetFile;
        RunPrint(Data(), OSTRA_DATADISP_XSL, [&](TPrintPages& Pages) {
            EXPECT_EQ(Pages.RecordCount(), c.Rows);
            while (!Pages.Complete()) {
                // A grid reading its rows between two pages moves the table: the next page goes on
                // from where the last one ended all the same.
                Table.Last();
                Pages.MakePage();
            }
            for (int i = 0; i < Pages.PageCount(); ++i) pages.push_back(Pages.PageHtml(i));
            const auto files = FilesIn(Folder());
            packetFile = Folder() + (files[0].ends_with(".xml") ? files[0] : files[1]);
            std::filesystem::copy_file(packetFile, Dir.File("packet.xml"), std::filesystem::copy_options::overwrite_existing);
        }, Folder());
        ASSERT_EQ(pages.size(), c.PageRows.size());
        int first = 1;
        for (size_t p = 0; p < pages.size(); ++p) {
            // A whole page of its own: the header row and the page's records, in order.
            const std::string& html = pages[p];
            EXPECT_EQ(Occurrences(html, "<html>"), 1u);
            EXPECT_EQ(Occurrences(html, "<tr>"), static_cast<size_t>(1 + c.PageRows[p]));
            const int last = first + c.PageRows[p] - 1;
            if (c.PageRows[p] > 0) {
                EXPECT_NE(html.find(">item " + std::to_string(first) + "<"), std::string::npos);
                EXPECT_NE(html.find(">item " + std::to_string(last) + "<"), std::string::npos);
            }
            EXPECT_EQ(html.find(">item " + std::to_string(last + 1) + "<"), std::string::npos);
            first = last + 1;
        }
        // The packet: every record, read back whole.
        xmlDocPtr packet = xmlReadFile(Dir.File("packet.xml").c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        ASSERT_NE(packet, nullptr);
        xmlNodePtr rowData = xmlDocGetRootElement(packet)->last;
        EXPECT_STREQ(reinterpret_cast<const char*>(rowData->name), "ROWDATA");
        EXPECT_EQ(xmlChildElementCount(rowData), static_cast<unsigned long>(c.Rows));
        xmlFreeDoc(packet);
    }
}

TEST_F(PrintRun, TheXmlLibrariesHoldOneSliceWhateverTheRecordCount) {
    // The most libxml2 and libxslt hold while a table of one slice is written, and while one of
    // ten slices is: the same, give or take, for the packet alone and for the print's pages.
    const TDisplayColumns columns = Data().Columns;
    auto peaks = [&]() {
        std::pair<int64_t, int64_t> peak;
        {
            TXmlMemoryPeak memory;
            ExportDatasetToXml(Dir.File("p.xml"), Table, false, &columns, &Table.IndexDefs());
            peak.first = memory.Peak();
        }
        TXmlMemoryPeak memory;
        Ui.ScriptAnswer(mrYes);
        RunPrint(Data(), OSTRA_DATADISP_XSL, [](TPrintPages& Pages) {
            while (!Pages.Complete()) Pages.MakePage();
        }, Folder());
        peak.second = memory.Peak();
        return peak;
    };
    Fill(CPacketSliceRows);
    const auto one = peaks();
    Fill(9 * CPacketSliceRows);
    const auto ten = peaks();
    EXPECT_GT(one.first, 0);
    EXPECT_LT(ten.first, one.first * 3 / 2) << "packet: " << one.first << " bytes for one slice";
    EXPECT_LT(ten.second, one.second * 3 / 2) << "pages: " << one.second << " bytes for one slice";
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
