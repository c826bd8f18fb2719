// Copying tables between two database files: definitions, indexes and every value; unchecked and
// copied sources skipped; a name that exists ends the run; a failed copy leaves no table behind.
#include <gtest/gtest.h>

#include <stdexcept>

#include "editor/core/TableImportRules.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqLogger.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "platform/FileFault.h"
#include "testsupport/FileOpCounter.h"
#include "testsupport/HeapBytes.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

namespace {

class TableCopy : public ::testing::Test {
protected:
    void SetUp() override {
        for (TOrqDataBase* db : {&Source, &Target}) {
            db->SetDataBaseName(Dir.File(db == &Source ? "source.orq" : "target.orq"));
            db->CreateDatabase();
            db->SetConnected(true);
        }
        MakeTable("Orders", 300);
        MakeTable("Parts", 20);
        MakeTable("Empty", 0);
        Source.SetConnected(false);
        Source.SetReadOnly(true);
        Source.SetConnected(true);
    }
    void MakeTable(const std::string& Name, int Rows) {
        TOrqTable t(nullptr);
        t.SetDataBase(&Source);
        t.SetTableName(Name);
        t.FieldDefs().Add("ID", ftAutoInc);
        t.FieldDefs().Add("NAME", ftString, 30, true);
        t.FieldDefs().Add("QTY", ftSmallint);
        t.FieldDefs().Add("PRICE", ftCurrency);
        t.FieldDefs().Add("WHEN", ftDateTime);
        t.FieldDefs().Add("OK", ftBoolean);
        t.FieldDefs().Add("NOTE", ftMemo);
        t.FieldDefs().Add("RAW", ftBlob);
        t.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        auto* byName = t.IndexDefs().Add("ByName", "NAME;QTY", TIndexOptions{ixCaseInsensitive, ixDescending});
        byName->SetDescFields("QTY");
        byName->SetCaseInsFields("NAME");
        t.CreateTable();
        t.Open();
        for (int i = 1; i <= Rows; ++i) {
            t.Append();
            t.FieldByName("NAME")->SetAsString("name \xE9 " + std::to_string(i));
            if (i % 7 != 0) {  // every seventh row holds nulls
                t.FieldByName("QTY")->SetAsInteger(i % 300 - 150);
                t.FieldByName("PRICE")->SetAsFloat(i * 1.25);
                t.FieldByName("WHEN")->SetAsDateTime(EncodeDate(2000 + i % 20, 1 + i % 12, 1 + i % 28) + i / 1000.0);
                t.FieldByName("OK")->SetAsBoolean(i % 2 == 0);
                t.FieldByName("NOTE")->SetAsString(std::string(i, 'n'));
                t.FieldByName("RAW")->SetAsString(std::string("\x00\xFF", 2) + std::to_string(i));
            }
            t.Post();
        }
        // Numbers with gaps: a copy keeps each record's number.
        t.First();
        while (!t.Eof()) {
            if (t.FieldByName("ID")->AsInteger() % 10 == 0)
                t.Delete();
            else
                t.Next();
        }
    }
    // Opens the source table Name for the copier.
    TDataSet& Open(const std::string& Name) {
        SourceTable.SetDataBase(&Source);
        OpenDatabaseSource(SourceTable, Name);
        return SourceTable;
    }
    // Every value of table Name in both databases, compared field by field in primary-key order.
    void ExpectSameTable(const std::string& Name) {
        TOrqTable a(nullptr), b(nullptr);
        a.SetDataBase(&Source);
        b.SetDataBase(&Target);
        a.SetTableName(Name);
        b.SetTableName(Name);
        a.Open();
        b.Open();
        ASSERT_EQ(a.FieldCount(), b.FieldCount());
        for (int f = 0; f < a.FieldCount(); ++f) {
            const TFieldDef* da = a.FieldDefs()[f];
            const TFieldDef* db = b.FieldDefs()[f];
            EXPECT_EQ(da->Name(), db->Name());
            EXPECT_EQ(da->DataType(), db->DataType());
            EXPECT_EQ(da->Size(), db->Size());
            EXPECT_EQ(da->Required(), db->Required());
        }
        a.IndexDefs().Update();
        b.IndexDefs().Update();
        ASSERT_EQ(a.IndexDefs().Count(), b.IndexDefs().Count());
        for (int i = 0; i < a.IndexDefs().Count(); ++i) {
            EXPECT_EQ(a.IndexDefs()[i]->Name(), b.IndexDefs()[i]->Name());
            EXPECT_EQ(a.IndexDefs()[i]->Fields(), b.IndexDefs()[i]->Fields());
            EXPECT_TRUE(a.IndexDefs()[i]->Options() == b.IndexDefs()[i]->Options());
            EXPECT_EQ(a.IndexDefs()[i]->DescFields(), b.IndexDefs()[i]->DescFields());
            EXPECT_EQ(a.IndexDefs()[i]->CaseInsFields(), b.IndexDefs()[i]->CaseInsFields());
        }
        ASSERT_EQ(a.RecordCount(), b.RecordCount());
        for (int pass = 0; pass < 2; ++pass) {  // in primary order, then in the secondary index's
            a.SetIndexName(pass ? "ByName" : "");
            b.SetIndexName(pass ? "ByName" : "");
            a.First();
            b.First();
            while (!a.Eof()) {
                for (int f = 0; f < a.FieldCount(); ++f) {
                    EXPECT_EQ(a.Fields()[f]->IsNull(), b.Fields()[f]->IsNull()) << Name << " " << f;
                    EXPECT_EQ(a.Fields()[f]->AsString(), b.Fields()[f]->AsString()) << Name << " " << f;
                }
                a.Next();
                b.Next();
            }
            EXPECT_TRUE(b.Eof());
        }
    }
    std::vector<std::string> TargetTables() {
        TStringList names;
        Target.GetTableNames(&names, false);
        std::vector<std::string> out;
        for (int i = 0; i < names.Count(); ++i) out.push_back(names.Strings(i));
        return out;
    }

    TFormatSettingsScope Locale{TFormatSettings{}};
    TempDir Dir;
    TOrqDataBase Source{nullptr}, Target{nullptr};
    TOrqTable SourceTable{nullptr};
};

}  // namespace

TEST(TableImportNames, KindsAndNames) {
    EXPECT_EQ(ImportSourceKind("/d/x.ORQ", skParadox), skDatabase);
    EXPECT_EQ(ImportSourceKind("/d/CUSTOMER.DB", skDatabase), skParadox);
    EXPECT_EQ(ImportSourceKind("/d/orders.db", skDatabase), skParadox);
    EXPECT_EQ(ImportSourceKind("/d.orq/notes", skParadox), skParadox);  // another extension keeps the kind
    EXPECT_EQ(ImportSourceKind("/d/a.txt", skDatabase), skDatabase);
    EXPECT_EQ(ImportTableName("/d/CUSTOMER.DB", skParadox), "CUSTOMER");
    EXPECT_EQ(ImportTableName("/d/sales.2004.db", skParadox), "sales.2004");
    EXPECT_EQ(ImportTableName("orders.old", skDatabase), "orders.old");
}

TEST_F(TableCopy, CheckedTablesAreCopiedWithDefinitionsIndexesAndEveryValue) {
    TTableCopier copier(Target);
    std::vector<std::string> status;
    std::vector<int> progress;
    copier.OnStatus = [&](const std::string& Text) { status.push_back(Text); };
    copier.OnProgress = [&](int Percent, bool&) { progress.push_back(Percent); };
    TStringList names;
    Source.GetTableNames(&names, false);
    std::vector<std::string> sources;
    for (int i = 0; i < names.Count(); ++i) sources.push_back(names.Strings(i));
    ASSERT_EQ(sources, (std::vector<std::string>{"Empty", "Orders", "Parts"}));
    std::vector<bool> checked{true, true, false};
    test::FileOpCounter counter(Dir.File("target.orq"),
                                platform::FileOp::Flush);  // a commit flushes the file once
    {
        platform::ScopedFileFaultInjector counting(counter);
        copier.CopyTables(
            sources, checked, skDatabase, [&](const std::string& N) -> TDataSet& { return Open(N); },
            &Source);
    }
    EXPECT_LT(counter.Count, 10);  // the tables made, and the records in batches: not one commit a record
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(status, (std::vector<std::string>{"Creating table Empty", "Importing data for table Empty",
                                                "Creating table Orders", "Importing data for table Orders",
                                                "Import Complete"}));
    // Each table goes from 0 to 100, the empty one too (its import reports no steps).
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0], 0);
    EXPECT_EQ(progress[1], 100);
    EXPECT_EQ(progress[2], 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(TargetTables(), (std::vector<std::string>{"Empty", "Orders"}));
    ExpectSameTable("Orders");
    ExpectSameTable("Empty");
    // The copy's counter goes on after the highest number copied.
    TOrqTable orders(nullptr);
    orders.SetDataBase(&Target);
    orders.SetTableName("Orders");
    orders.Open();
    orders.Append();
    orders.FieldByName("NAME")->SetAsString("new");
    orders.Post();
    EXPECT_EQ(orders.FieldByName("ID")->AsInteger(),
              300);  // 300 was deleted in the source: 299 is the highest
    orders.Close();

    // A second press copies nothing more; checking Parts again copies it alone.
    copier.CopyTables(sources, checked, skDatabase, [&](const std::string& N) -> TDataSet& { return Open(N); }, &Source);
    checked[2] = true;
    copier.CopyTables(sources, checked, skDatabase, [&](const std::string& N) -> TDataSet& { return Open(N); }, &Source);
    ExpectSameTable("Parts");

    // A table that exists ends the run with the engine's error; the tables before it stay copied.
    checked = {true, true, true};
    EXPECT_THROW(copier.CopyTables({"Orders", "Parts"}, checked, skDatabase,
                                   [&](const std::string& N) -> TDataSet& { return Open(N); }, &Source),
                 EDatabaseError);
    EXPECT_TRUE(checked[0]);
}

// A copy of 50,000 records: the log keeps its line limit (the copy's progress is the progress
// handler's; the log gets the field mapping and the totals), and once both databases are closed
// the process holds the heap it held before the copy.
TEST(TableCopyOfManyRecords, KeepsTheLogWithinItsLimitAndGivesItsMemoryBack) {
    constexpr int CRows = 50000;
    TempDir dir;
    {
        TOrqDataBase source(nullptr), target(nullptr);
        source.SetDataBaseName(dir.File("source.orq"));
        source.CreateDatabase();
        source.SetConnected(true);
        TOrqTable big(nullptr);
        big.SetDataBase(&source);
        big.SetTableName("Big");
        big.FieldDefs().Add("ID", ftInteger);
        big.FieldDefs().Add("NAME", ftString, 24);
        big.FieldDefs().Add("QTY", ftInteger);
        big.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        big.CreateTable();
        big.Open();
        source.StartTransaction();
        for (int i = 1; i <= CRows; ++i) {
            big.Append();
            big.FieldByName("ID")->SetAsInteger(i);
            big.FieldByName("NAME")->SetAsString("name " + std::to_string(i));
            big.FieldByName("QTY")->SetAsInteger(i % 977);
            big.Post();
        }
        source.Commit();
        target.SetDataBaseName(dir.File("target.orq"));
        target.CreateDatabase();
    }
    TDBLogger& log = *GDBLogger();
    log.Clear();
    std::vector<int> progress;
    progress.reserve(64);
    const size_t before = test::AllocatedBytes();
    {
        TOrqDataBase source(nullptr), target(nullptr);
        source.SetDataBaseName(dir.File("source.orq"));
        source.SetReadOnly(true);
        source.SetConnected(true);
        target.SetDataBaseName(dir.File("target.orq"));
        target.SetConnected(true);
        TOrqTable from(nullptr);
        from.SetDataBase(&source);
        TTableCopier copier(target);
        copier.OnProgress = [&](int Percent, bool&) { progress.push_back(Percent); };
        std::vector<bool> checked{true};
        copier.CopyTables(
            {"Big"}, checked, skDatabase,
            [&](const std::string& Name) -> TDataSet& {
                OpenDatabaseSource(from, Name);
                return from;
            },
            &source);
    }
    const size_t after = test::AllocatedBytes();
    EXPECT_LE(log.LogCount(), log.MaxLogItemCount());
    std::unique_ptr<TStringList> lines = log.LogSnapshot();
    ASSERT_GE(lines->Count(), 2);
    EXPECT_NE(lines->Strings(lines->Count() - 1).find("Big.DataImport : Records inserted = 50000"), std::string::npos);
    EXPECT_LT(after, before + 4 * 1024 * 1024) << "held after the copy: " << (after - before) / 1024 << " KiB";
    EXPECT_EQ(progress.size(), 22u) << "0, each twentieth, and the table done";
    EXPECT_EQ(progress.back(), 100);

    TOrqDataBase target(nullptr);
    target.SetDataBaseName(dir.File("target.orq"));
    target.SetConnected(true);
    TOrqTable copy(nullptr);
    copy.SetDataBase(&target);
    copy.SetTableName("Big");
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), CRows);
}

// An import that fails after its table was made takes the table away again (exclusive database)
// and leaves the source checked, so that pressing the button once more copies it; on a shared
// database the table stays, the source is unchecked and the error says so.
TEST_F(TableCopy, AFailedCopyLeavesNoTableOrSaysSo) {
    TTableCopier copier(Target);
    int calls = 0;
    copier.OnProgress = [&](int Percent, bool&) {
        if (Percent > 0 && ++calls % 3 == 0) throw std::runtime_error("disk full");  // escapes the per-record catch
    };
    auto open = [&](const std::string& N) -> TDataSet& { return Open(N); };
    std::vector<bool> checked{true};
    try {
        copier.CopyTables({"Orders"}, checked, skDatabase, open, &Source);
        FAIL();
    } catch (const ETableCopyIncomplete& e) {
        EXPECT_EQ(std::string(e.what()),
                  "disk full\nThe table Orders was made but its records were not all copied; it stays in the database.");
    }
    EXPECT_FALSE(checked[0]);
    EXPECT_EQ(TargetTables(), std::vector<std::string>{"Orders"});

    Target.SetConnected(false);
    Target.SetExclusive(true);
    Target.SetConnected(true);
    Target.DeleteTable("Orders", false);
    checked[0] = true;
    EXPECT_THROW(copier.CopyTables({"Orders"}, checked, skDatabase, open, &Source), std::runtime_error);
    EXPECT_TRUE(checked[0]);
    EXPECT_TRUE(TargetTables().empty());
    copier.OnProgress = nullptr;
    copier.CopyTables({"Orders"}, checked, skDatabase, open, &Source);
    EXPECT_FALSE(checked[0]);
    ExpectSameTable("Orders");
}
