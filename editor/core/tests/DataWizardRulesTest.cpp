// The text import wizard without a display, on real text files and a real table: page flow,
// splitting (delimited, CSV, fixed width), mapping, value conversion, the preview, the import
// with its exact log lines and summary, bad input, progress and cancel on a long file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "editor/core/DataWizardRules.h"
#include "editor/core/osTextImportFile.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "testsupport/FileOpCounter.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

namespace {

using Strings = std::vector<std::string>;

std::vector<std::string> LogLines(const TStrings& Log) {
    std::vector<std::string> lines;
    for (int i = 0; i < Log.Count(); ++i) lines.push_back(Log.Strings(i));
    return lines;
}

// A database with the table "People": NAME string, AGE integer, PAY currency, BORN datetime.
class DataWizard : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase.SetDataBaseName(Dir.File("wizard.orq"));
        DataBase.CreateDatabase();
        DataBase.SetConnected(true);
        Table.SetDataBase(&DataBase);
        Table.SetTableName("People");
        Table.FieldDefs().Add("NAME", ftString, 20);
        Table.FieldDefs().Add("AGE", ftInteger);
        Table.FieldDefs().Add("PAY", ftCurrency);
        Table.FieldDefs().Add("BORN", ftDateTime);
        Table.CreateTable();
        Table.Open();
    }
    std::string Write(const std::string& Name, const std::string& Bytes) {
        std::ofstream(Dir.File(Name), std::ios::binary) << Bytes;
        return Dir.File(Name);
    }
    // Every record of the table as its fields' display texts, in table order.
    std::vector<Strings> Rows() {
        std::vector<Strings> rows;
        Table.First();
        while (!Table.Eof()) {
            Strings row;
            for (int f = 0; f < Table.FieldCount(); ++f) row.push_back(Table.Fields()[f]->DisplayText());
            rows.push_back(row);
            Table.Next();
        }
        return rows;
    }

    TFormatSettingsScope Locale{TFormatSettings{}};
    platform::TLocalTimeSourceScope Clock{[] { return platform::LocalTime{2026, 12, 11, 9, 30, 0, 0}; }};
    TempDir Dir;
    TOrqDataBase DataBase{nullptr};
    TOrqTable Table{nullptr};
    TStringList Log;
};

}  // namespace

TEST(DataWizardPages, NextPriorAndStatusTexts) {
    struct Case { int Page; bool Fixed; int Next; int Prior; };
    for (const Case& c : {Case{0, false, 2, 0}, Case{0, true, 1, 0}, Case{1, true, 2, 0}, Case{2, false, 3, 0},
                          Case{2, true, 3, 1}, Case{3, false, 4, 2}, Case{4, true, 4, 3}}) {
        EXPECT_EQ(DataWizardNextPage(c.Page, c.Fixed), c.Next) << c.Page << c.Fixed;
        EXPECT_EQ(DataWizardPriorPage(c.Page, c.Fixed), c.Prior) << c.Page << c.Fixed;
    }
    EXPECT_EQ(DataWizardStatusText(0), "Data Import assistant");
    EXPECT_EQ(DataWizardStatusText(3), "Map import data fields from the pull down list to the target table's fields");
    EXPECT_EQ(DataWizardStatusText(4), "Sample processed data using the current import settings");
}

TEST(DataWizardSplitting, BoxesCsvAndFixedWidths) {
    EXPECT_EQ(FieldDelimiterChar("[Tab]"), '\t');
    EXPECT_EQ(FieldDelimiterChar("[Space]"), ' ');
    EXPECT_EQ(FieldDelimiterChar("|"), '|');
    EXPECT_EQ(FieldDelimiterChar(""), ',');
    EXPECT_EQ(TextQualifierChar("(none)"), 0);
    EXPECT_EQ(TextQualifierChar("'"), '\'');

    TTextImportSettings s;
    s.FieldDelimiter = "[Semicolon]";
    s.TextQualifier = "(none)";
    EXPECT_EQ(SplitImportLine("a;\"b;c\"", s, true), (Strings{"a", "\"b", "c\""}));
    s.Csv = true;  // a CSV file: comma and double quote whatever the boxes say
    EXPECT_EQ(SplitImportLine("a;x,\"b,c\"", s, true), (Strings{"a;x", "b,c"}));

    // Fixed widths 2 and 1 on abc; the default width for rows without a cell; qualifiers stripped.
    std::vector<TFixedWidthValue> v = SplitFixedWidth("abc", {"2", "1"}, 40);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].Text, "ab");
    EXPECT_EQ(v[0].Width, 2);
    EXPECT_EQ(v[1].Text, "c");
    TTextImportSettings f;
    f.FixedWidth = true;
    f.Widths = {"5", ""};
    f.DefaultWidth = 3;
    EXPECT_EQ(SplitImportLine(" \"ab\"xyzuv", f, true), (Strings{"ab", "xyz", "uv"}));
    EXPECT_EQ(SplitImportLine(" \"ab\"xyzuv", f, false), (Strings{"\"ab\"", "xyz", "uv"}));

    // A width of 0 or less would never consume the line: refused. A width that is no number too.
    for (const char* bad : {"0", "-3"}) {
        try {
            SplitFixedWidth("abc", {"1", bad}, 40);
            FAIL() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Field width ") + bad + " in row 2 is not valid: a width must be 1 or more");
        }
    }
    EXPECT_THROW(SplitFixedWidth("abc", {}, 0), Exception);
    EXPECT_THROW(SplitFixedWidth("abc", {"x"}, 40), EConvertError);

    TTextImportSettings q;
    EXPECT_TRUE(HasUnterminatedQualifier("a,\"b,c", q));
    EXPECT_TRUE(HasUnterminatedQualifier("a,\"b\"\"", q));
    EXPECT_FALSE(HasUnterminatedQualifier("a,\"b\"\"c\",d", q));
    EXPECT_FALSE(HasUnterminatedQualifier("a,b\",c", q));  // a qualifier inside a value opens nothing
}

TEST_F(DataWizard, MappingLabelsAndOneLineFiles) {
    TTextImportFile file(Write("two.txt", "name,age\r\nAnn,,7\r\n"));
    TTextImportSettings s;
    const Strings labels = TextFieldLabels(SplitImportLine(LabelLine(file, s), s, false));
    EXPECT_EQ(labels, (Strings{"Field 1 {Ann}", "Field 2 {no data}", "Field 3 {7}"}));
    const Strings column0 = DefaultMapping(labels, 4);
    EXPECT_EQ(column0, (Strings{"Field 1 {Ann}", "Field 2 {no data}", "Field 3 {7}", "no field"}));
    EXPECT_EQ(BuildMapping({"Field 3 {7}", "no field", "typed", "Field 1 {Ann}"}, labels), (std::vector<int>{2, -1, -1, 0}));

    // A one-line file: the sample is that line; without the first row as data there is nothing to
    // label and nothing to import.
    TTextImportFile one(Write("one.txt", "Bob,40"));
    EXPECT_EQ(one.SampleLine(), "Bob,40");
    EXPECT_EQ(one.LineCount(), 1);
    EXPECT_TRUE(TextFieldLabels(SplitImportLine(LabelLine(one, s), s, false)).empty());
    EXPECT_EQ(DefaultMapping({}, 2), (Strings{"no field", "no field"}));
    const TImportResult r = ImportText(Table, one, s, {0, 1, -1, -1}, 0, Log, nullptr);
    EXPECT_EQ(r.Inserted, 0);
    EXPECT_EQ(Table.RecordCount(), 0);
}

TEST_F(DataWizard, EmptyAndUnreadableFilesAreRefusedAtSetUp) {
    try {
        TTextImportFile file(Write("empty.txt", ""));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The file empty.txt holds no text to import");
    }
    EXPECT_THROW(TTextImportFile(Dir.File("missing.txt")), EFOpenError);
}

TEST_F(DataWizard, ConvertValueIntoEachKindOfField) {
    Table.Append();
    TField& age = *Table.FieldByName("AGE");
    TField& pay = *Table.FieldByName("PAY");
    TField& born = *Table.FieldByName("BORN");
    struct Case { TField* Field; const char* Text; const char* Order; double Expected; };
    const TDateTime dec31 = EncodeDate(2001, 12, 31);
    for (const Case& c : {Case{&pay, "1,234.50", "MDY", 1234.5}, Case{&pay, "$12.00", "MDY", 12},
                          Case{&pay, "12.00  ", "MDY", 12}, Case{&age, "1,234 ", "MDY", 1234},
                          Case{&born, "12/31/01 10:30 PM", "MDY", dec31 + EncodeTime(22, 30, 0, 0)},
                          Case{&born, "31.12.2001", "DMY", dec31}}) {
        ConvertValue(*c.Field, c.Text, c.Order);
        EXPECT_DOUBLE_EQ(c.Field->AsFloat(), c.Expected) << c.Text;
    }
    // Only "$" is stripped: a hexadecimal-looking text is no number.
    EXPECT_THROW(ConvertValue(pay, "0x12.00", "MDY"), Exception);
    // Two parts make no date: the field is left empty.
    ConvertValue(born, "12/31", "MDY");
    EXPECT_TRUE(born.IsNull());
    try {
        ConvertValue(born, "2004-13-01", "YMD");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "2004-13-01 is not a valid date");
    }
    EXPECT_EQ(ConvertValue(*Table.FieldByName("NAME"), " x y ", "MDY"), " x y ");
    Table.Cancel();
}

TEST_F(DataWizard, PreviewConvertsTheFirstLinesAndLeavesTheTableAsItWas) {
    TTextImportFile file(Write("p.csv", "NAME,AGE\nAnn,\"1,200\"\nBob,x\n"));
    TTextImportSettings s;
    s.Csv = true;
    const auto grid = PreviewImport(Table, file, s, {0, 1, -1, 0});
    ASSERT_EQ(grid.size(), 3u);  // one row per line of the first-lines grid
    EXPECT_EQ(grid[0], (Strings{"Ann", "1200", "", ""}));  // a name into BORN gives no date: empty
    EXPECT_EQ(grid[1], (Strings{"Bob", "", "", ""}));      // x is no integer: empty cell
    EXPECT_EQ(grid[2], (Strings{"", "", "", ""}));         // no line 4
    EXPECT_EQ(Table.State(), dsBrowse);
    EXPECT_EQ(Table.RecordCount(), 0);
}

// Delimited, CSV and fixed-width files imported; bad input of each kind logged with its line.
TEST_F(DataWizard, ImportLogsEveryProblemWithItsLine) {
    const std::string utf16("N\0a\0m\0e\0\n\0", 10);
    struct Case {
        const char* Name;
        std::string Text;
        TTextImportSettings Settings;
        std::vector<Strings> Rows;
        Strings Log;
        int Errors, Inserted, Notes = 0;
    };
    TTextImportSettings tab;
    tab.FieldDelimiter = "[Tab]";
    tab.FirstRowIsData = true;
    TTextImportSettings csv;
    csv.Csv = true;
    csv.FieldDelimiter = "[Semicolon]";
    TTextImportSettings fixed;
    fixed.FixedWidth = true;
    fixed.Widths = {"6", "3", "8", "0"};  // the fourth width is never reached on these lines
    fixed.DateOrder = "DMY";
    const std::vector<Case> cases = {
        {"tab.txt",
         "Ann\t30\t$1,000.25\t12/31/01 10:30 PM\nBob\t\t7\t2.5\t1/2/2003\n",
         tab,  // runs of tabs are one
         {{"Ann", "30", "$1,000.25", "12/31/2001 10:30:00 PM"}, {"Bob", "7", "$2.50", "1/2/2003"}},
         {},
         0,
         2},
        {"data.csv",
         "NAME,AGE,PAY\n\"Smith, J\",41,\"1,234.50\"\nLee,old,3\nRay,5\nPat,9, \n\"Kim,7,1\n",
         csv,
         {{"Smith, J", "41", "$1,234.50", ""},
          {"Lee", "", "$3.00", ""},
          {"Ray", "5", "", ""},
          {"Pat", "9", "", ""},
          {"Kim,7,1", "", "", ""}},  // a comma at the end: an empty last value
         {"   Line 3  Input string old could not be converted. Error: 'old' is not a valid integer value for "
          "field 'AGE'",
          "   Line 6  A text qualifier is not closed: the last value runs to the end of the line"},
         1,  // the unclosed qualifier loses nothing: a note, no error
         5,
         1},
        {"fixed.txt",
         "header line\nAnn   30 31.12.01\n\"Bo\"  9  xx\n",
         fixed,
         {{"Ann", "30", "", "12/31/2001"}, {"Bo", "9", "", ""}},
         {"   Line 3  Input string xx could not be converted. Error: 'xx' is not a valid integer value"},
         1,
         2},
        {"wide.txt",
         "\xFF\xFE" + utf16 + utf16,
         tab,
         {},
         {"Line 1  could not be inserted. Error: The line holds NUL bytes: the file is not 8-bit text (it "
          "may be UTF-16)",
          "Line 2  could not be inserted. Error: The line holds NUL bytes: the file is not 8-bit text (it "
          "may be UTF-16)",
          "Line 3  could not be inserted. Error: The line holds NUL bytes: the file is not 8-bit text (it "
          "may be UTF-16)"},
         3,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Table.First();
        while (!Table.Eof()) Table.Delete();
        TTextImportFile file(Write(c.Name, c.Text));
        const std::vector<int> mapping = c.Settings.FixedWidth ? std::vector<int>{0, 1, -1, 2}
                                                                : std::vector<int>{0, 1, 2, 3};
        const int expected = static_cast<int>(SplitImportLine(LabelLine(file, c.Settings), c.Settings, false).size());
        const TImportResult r = ImportText(Table, file, c.Settings, c.Settings.FixedWidth ? mapping : std::vector<int>{0, 1, 2, c.Settings.Csv ? -1 : 3},
                                           c.Settings.Csv ? expected : 0, Log, nullptr);
        Strings log{"The following problems were encountered during data insertion"};
        log.insert(log.end(), c.Log.begin(), c.Log.end());
        EXPECT_EQ(LogLines(Log), log);
        EXPECT_EQ(r.Errors, c.Errors);
        EXPECT_EQ(r.Notes, c.Notes);
        EXPECT_EQ(r.Inserted, c.Inserted);
        EXPECT_EQ(Rows(), c.Rows);
    }
    EXPECT_EQ(ImportSummaryText({1, 2, false}),
              "Data import complete\n\rErrors detected = 1\n\rRecords inserted = 2\r\nWould you like to see the error log?");
    EXPECT_EQ(ImportSummaryText({0, 2, false}), "Data import complete\n\rErrors detected = 0\n\rRecords inserted = 2");
    // A cancel or a note alone offers the log too: it says where the import stopped, or what it met.
    EXPECT_EQ(ImportSummaryText({0, 2, true}),
              "Data import cancelled\n\rErrors detected = 0\n\rRecords inserted = 2\r\nWould you like to see the "
              "import log?");
    EXPECT_EQ(ImportSummaryText({0, 2, false, false, 1}),
              "Data import complete\n\rErrors detected = 0\n\rRecords inserted = 2\r\nWould you like to see the "
              "import log?");
    EXPECT_FALSE(ImportOffersLog({0, 2, false}));
    EXPECT_EQ(ImportSummaryText({1, 0, false, true}),
              "Data import stopped by an error\n\rErrors detected = 1\n\rRecords inserted = 0\r\nWould you "
              "like to see the error log?");
    Log.Clear();
    Log.Add("x");
    EXPECT_EQ(DataLogText(Log), "Data Log\r\n\r\nx\r\n");
}

// Value by value: what is stored, what is logged (each logged line counts one error) and what is
// not an error at all. One CSV file, a line per case after the label line.
TEST_F(DataWizard, ValueCasesStoredLoggedOrLeftEmpty) {
    struct Case {
        const char* Line;
        Strings Row;      // the record stored (none for a blank line)
        std::string Log;  // the logged problem after "   Line <n>  ", or none
    };
    const std::string notInteger =
        " could not be converted. Error: '%s' is not a valid integer value for field 'AGE'";
    const std::vector<Case> cases = {
        {"Ann,$12,,", {"Ann", "", "", ""}, "Input string $12" + Format(notInteger, {"$12"})},
        {"Bob,0x1F", {"Bob", "", "", ""}, "Input string 0x1F" + Format(notInteger, {"0x1F"})},
        {"Cy,+12 ,$12.00", {"Cy", "12", "$12.00", ""}, ""},  // the money rule stays
        {"Di,\"1,234\",\"1,234.50\"", {"Di", "1234", "$1,234.50", ""}, ""},
        {"Ed,7", {"Ed", "7", "", ""}, ""},      // fewer values than fields: the rest stay empty
        {"Flo,8,,", {"Flo", "8", "", ""}, ""},  // trailing commas: empty values
        {"", {}, ""},                           // a blank line adds no record
        {"Gus,9,1,1/2/2003,extra", {"Gus", "9", "$1.00", "1/2/2003"}, "has 5 values where 4 were expected"},
        {"Hannah Montgomery-Smithson,3",
         {"Hannah Montgomery-Sm", "3", "", ""},
         "Input string Hannah Montgomery-Smithson was cut to the 20 characters of field NAME"},
        {"Ida,-4", {"Ida", "-4", "", ""}, ""},
    };
    std::string text = "NAME,AGE,PAY,BORN\r\n";
    Strings log{"The following problems were encountered during data insertion"};
    std::vector<Strings> rows;
    for (size_t i = 0; i < cases.size(); ++i) {
        text += std::string(cases[i].Line) + "\r\n";
        if (!cases[i].Log.empty())
            log.push_back(Format("   Line %d  ", {static_cast<int>(i) + 2}) + cases[i].Log);
        if (!cases[i].Row.empty()) rows.push_back(cases[i].Row);
    }
    TTextImportFile file(Write("cases.csv", text));
    TTextImportSettings s;
    s.Csv = true;
    const TImportResult r = ImportText(Table, file, s, {0, 1, 2, 3}, 4, Log, nullptr);
    EXPECT_EQ(LogLines(Log), log);
    EXPECT_EQ(r.Errors, static_cast<int>(log.size()) - 1);
    EXPECT_EQ(r.Inserted, static_cast<int>(rows.size()));
    EXPECT_EQ(Rows(), rows);
    EXPECT_FALSE(r.Cancelled || r.Failed);
}

// The records inserted are the posts that succeeded, not a change of the record count: a filter
// that hides the new records does not hide them from the summary.
TEST_F(DataWizard, RecordsInsertedCountsPostsUnderAFilter) {
    Table.SetFilter("AGE < 0");
    Table.SetFiltered(true);
    TTextImportSettings s;
    s.FirstRowIsData = true;
    TTextImportFile file(Write("f.txt", "a,1\nb,2\n"));
    const TImportResult r = ImportText(Table, file, s, {0, 1, -1, -1}, 0, Log, nullptr);
    EXPECT_EQ(r.Inserted, 2);
    EXPECT_EQ(Table.RecordCount(), 0);
    Table.SetFiltered(false);
    EXPECT_EQ(Table.RecordCount(), 2);
}

// A long file on a database on disk streams through a fixed buffer (the file object keeps five
// lines whatever its length) and is committed in batches of the table's step, not a commit per
// record; progress comes before the first line and rises to 100; a cancel in the middle commits
// what was posted and says where it stopped. OSTRA_IMPORT_TEST_LINES runs a longer file.
TEST_F(DataWizard, LongFileCommitsInBatchesWithProgressAndCancel) {
    const char* env = std::getenv("OSTRA_IMPORT_TEST_LINES");
    const int lines = env && *env ? std::atoi(env) : 3000;
    {
        std::ofstream out(Dir.File("long.txt"), std::ios::binary);
        for (int i = 1; i <= lines; ++i) out << "n" << i << ',' << i << "\r\n";
    }
    TTextImportFile file(Dir.File("long.txt"));
    EXPECT_EQ(file.LineCount(), lines);
    EXPECT_EQ(file.FirstLines().size(), static_cast<size_t>(TTextImportFile::KeptLineCount));
    const int batch = lines / 30 / ImportBatchSteps * ImportBatchSteps;  // records of a batch
    Table.SetMaintenanceStepBytes(static_cast<size_t>(Table.RecordBufferSize()) * batch / ImportBatchSteps);

    TTextImportSettings s;
    s.FirstRowIsData = true;
    std::vector<int> seen;
    test::FileOpCounter counter(Dir.File("wizard.orq"),
                                platform::FileOp::Flush);  // a commit flushes the file once
    TImportResult r;
    {
        platform::ScopedFileFaultInjector counting(counter);
        r = ImportText(Table, file, s, {0, 1, -1, -1}, 2, Log, [&](int Percent, bool& Cancel) {
            if (seen.empty() || seen.back() != Percent) seen.push_back(Percent);
            Cancel = Percent == 50;
        });
    }
    const int stop = lines / 2;  // the first line at 50 %
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 50);
    EXPECT_EQ(seen.size(), 51u);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Errors, 0);  // a cancel is no error
    EXPECT_EQ(r.Inserted, stop);
    EXPECT_EQ(Table.RecordCount(), stop);
    EXPECT_EQ(counter.Count, (stop + batch - 1) / batch);  // the last batch cut short by the cancel
    EXPECT_EQ(LogLines(Log).back(),
              Format("Import cancelled after line %d of %d: lines %d to %d were not imported",
                     {stop, lines, stop + 1, lines}));
    EXPECT_EQ(ImportSummaryText(r), "Data import cancelled\n\rErrors detected = 0\n\rRecords inserted = " +
                                        std::to_string(stop) + "\r\nWould you like to see the import log?");

    // The whole file, the records checked at the ends; a second connection sees them all.
    Table.First();
    while (!Table.Eof()) Table.Delete();
    counter.Count = 0;
    {
        platform::ScopedFileFaultInjector counting(counter);
        r = ImportText(Table, file, s, {0, 1, -1, -1}, 2, Log, nullptr);
    }
    EXPECT_EQ(r.Inserted, lines);
    EXPECT_EQ(r.Errors, 0);
    EXPECT_EQ(counter.Count, (lines + batch - 1) / batch);
    TOrqDataBase other(nullptr);
    other.SetDataBaseName(Dir.File("wizard.orq"));
    other.SetConnected(true);
    TOrqTable seen2(nullptr);
    seen2.SetDataBase(&other);
    seen2.SetTableName("People");
    seen2.Open();
    EXPECT_EQ(seen2.RecordCount(), lines);
    seen2.Last();
    EXPECT_EQ(seen2.FieldByName("NAME")->AsString(), "n" + std::to_string(lines));
    EXPECT_EQ(seen2.FieldByName("AGE")->AsInteger(), lines);
}

// A commit that fails ends the import: the batch in hand is taken back, the batches before it
// stay, and the log says after which line it stopped and which lines were taken back.
TEST_F(DataWizard, AFailedCommitStopsTheImportAndSaysWhere) {
    {
        std::ofstream out(Dir.File("f.txt"), std::ios::binary);
        for (int i = 1; i <= 100; ++i) out << "n" << i << ',' << i << "\n";
    }
    TTextImportFile file(Dir.File("f.txt"));
    Table.SetMaintenanceStepBytes(static_cast<size_t>(Table.RecordBufferSize()) * 32 / ImportBatchSteps);
    TTextImportSettings s;
    s.FirstRowIsData = true;
    // Batches of 32 records; the third commit's flush of the database file fails: lines 65 to 96 go.
    platform::NthCallFault fault(platform::FileOps(platform::FileOp::Flush), 3, {EIO}, false, "wizard.orq");
    TImportResult r;
    {
        platform::ScopedFileFaultInjector failing(fault);
        r = ImportText(Table, file, s, {0, 1, -1, -1}, 2, Log, nullptr);
    }
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(r.Errors, 1);
    EXPECT_EQ(r.Inserted, 64);
    Strings log = LogLines(Log);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].substr(0, 35), "Import stopped after line 96 of 100");
    EXPECT_EQ(log[2],
              "   The 32 records of lines 65 to 96 were taken back; the lines before line 65 were imported");
    EXPECT_EQ(Table.RecordCount(), 64);
    Table.Last();
    EXPECT_EQ(Table.FieldByName("AGE")->AsInteger(), 64);
}

// Inside a transaction of the user's the import commits nothing: its records are the user's to
// commit or roll back.
TEST_F(DataWizard, InsideTheUsersTransactionNothingIsCommitted) {
    TTextImportFile file(Write("t.txt", "a,1\nb,2\nc,3\n"));
    Table.SetMaintenanceStepBytes(1);  // a batch of every record, were batches committed
    TTextImportSettings s;
    s.FirstRowIsData = true;
    test::FileOpCounter counter(Dir.File("wizard.orq"), platform::FileOp::Flush);
    DataBase.StartTransaction();
    {
        platform::ScopedFileFaultInjector counting(counter);
        EXPECT_EQ(ImportText(Table, file, s, {0, 1, -1, -1}, 0, Log, nullptr).Inserted, 3);
    }
    EXPECT_EQ(counter.Count, 0);
    EXPECT_TRUE(DataBase.InTransaction());
    DataBase.Rollback();
    EXPECT_EQ(Table.RecordCount(), 0);
}

// A file with a UTF-8 byte-order mark is read as UTF-8; line ends of every kind split lines, also
// across the reader's 64 KB buffer.
TEST_F(DataWizard, Utf8FilesAndLineEnds) {
    TTextImportFile utf8(Write("u.txt", "\xEF\xBB\xBFJos\xC3\xA9,1\r\n\xE2\x82\xAC,2"));
    EXPECT_TRUE(utf8.IsUtf8());
    EXPECT_EQ(utf8.FirstLines(), (Strings{"Jos\xE9,1", "\x80,2"}));
    std::string big(65535, 'a');
    TTextImportFile ends(Write("e.txt", big + "\r\nb\rc\n\nd"));
    EXPECT_EQ(ends.LineCount(), 5);
    EXPECT_EQ(ends.FirstLines(), (Strings{big, "b", "c", "", "d"}));
}
