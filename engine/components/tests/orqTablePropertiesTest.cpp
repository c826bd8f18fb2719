// The table component's published properties in component text (written in their order with
// their defaults, read back into a new component), and NextAutoIncValue after inserts and deletes,
// without an auto-increment field, and after another process added records to the same file.
#include <gtest/gtest.h>

#include "engine/components/orqTable.h"
#include "host/ComponentText.h"
#include "host/Exceptions.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "support/orqCursorFixture.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

// Each test gets a fresh fixture with its own temporary folder and a new database file holding two
// tables: Counted, whose ID is an auto-increment field under the unique primary index PK, and
// Plain, which has no auto-increment field.
class TablePropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase = MakeDataBase(Dir.File("t.orq"));
        CreateTable(*DataBase, "Counted", {{"ID", ftAutoInc}, {"NAME", ftString, 10}}, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
        CreateTable(*DataBase, "Plain", {{"NAME", ftString, 10}}, {}, false);
    }
    // Returns a table component bound to the fixture's database and naming one table, but not yet
    // opened; the caller owns it and must call Open before using it.
    std::unique_ptr<TOrqTable> Table(const std::string& Name) {
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(DataBase.get());
        table->SetTableName(Name);
        return table;
    }
    // Sets only NAME, so the table assigns any auto-increment ID; the tests then read the ID from
    // the component, which they expect to stay on the posted row.
    static void Add(TOrqTable& T, const std::string& Name) {
        T.Append();
        T.FieldByName("NAME")->SetAsString(Name);
        T.Post();
    }

    test::TempDir Dir;
    std::unique_ptr<TTestDataBase> DataBase;
};

// The lines of component text without their line breaks.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text ended by CR LF becomes a line, so anything after the last CR LF is dropped:
    // "a\r\nb\r\n" gives {"a", "b"}, while "a\r\nb" gives {"a"}.
    for (size_t end; (end = Text.find("\r\n", start)) != std::string::npos; start = end + 2) lines.push_back(Text.substr(start, end - start));
    return lines;
}

}  // namespace

TEST_F(TablePropertiesTest, NextAutoIncValueFollowsInsertsAndDeletes) {
    auto counted = Table("Counted");
    EXPECT_THROW(counted->NextAutoIncValue(), EDatabaseError);  // closed
    counted->Open();
    EXPECT_EQ(counted->NextAutoIncValue(), 1);
    for (const char* name : {"a", "b", "c"}) Add(*counted, name);
    // The three rows took IDs 1, 2 and 3, so the next value is 4.
    EXPECT_EQ(counted->NextAutoIncValue(), 4);
    EXPECT_EQ(counted->FieldByName("ID")->AsInteger(), 3);
    counted->Last();
    // Removes the row with ID 3; the expectation below requires the counter to stay at 4.
    counted->Delete();
    EXPECT_EQ(counted->NextAutoIncValue(), 4) << "a delete gives no value back";
    // An explicit value above the counter moves it.
    counted->Append();
    // Setting 10 explicitly is above the counter of 4, so the next assigned ID is 11 and the next
    // value after that is 12.
    counted->FieldByName("ID")->SetAsInteger(10);
    counted->FieldByName("NAME")->SetAsString("x");
    counted->Post();
    Add(*counted, "y");
    EXPECT_EQ(counted->FieldByName("ID")->AsInteger(), 11);
    EXPECT_EQ(counted->NextAutoIncValue(), 12);
    // Asking changes nothing.
    EXPECT_EQ(counted->NextAutoIncValue(), 12);

    auto plain = Table("Plain");
    plain->Open();
    Add(*plain, "a");
    Add(*plain, "b");
    // Two posted rows still give 1, because Plain has no auto-increment field.
    EXPECT_EQ(plain->NextAutoIncValue(), 1);
}

// Row 1 is this process's; the child appends IDs 2 to 6 through its own connection to the same
// file, so both sides must report 7.
TEST_F(TablePropertiesTest, NextAutoIncValueSeesAnotherProcesssRecords) {
    auto counted = Table("Counted");
    counted->Open();
    Add(*counted, "mine");
    EXPECT_EQ(counted->NextAutoIncValue(), 2);
    const std::string path = Dir.File("t.orq");
    // The child reports its own check as 'y' or 'n'. It then blocks on Receive, keeping its
    // connection open until the parent has made its own check and sends a byte.
    test::Child other([&](test::Child& self) {
        auto database = ConnectDataBase(path, 100);
        TOrqTable table(nullptr);
        table.SetDataBase(database.get());
        table.SetTableName("Counted");
        table.Open();
        for (int i = 0; i < 5; ++i) {
            table.Append();
            table.FieldByName("NAME")->SetAsString("theirs");
            table.Post();
        }
        self.Send(table.NextAutoIncValue() == 7 ? 'y' : 'n');
        self.Receive();
        return 0;
    });
    EXPECT_EQ(other.Receive(), 'y');
    // This component only posted ID 1 itself, so a result of 7 shows it read the counter from the
    // file.
    EXPECT_EQ(counted->NextAutoIncValue(), 7);
    other.Send('x');
    EXPECT_EQ(other.Wait(), 0);
    Add(*counted, "mine again");
    // The parent's next insert takes 7, after the child's rows, not 2.
    EXPECT_EQ(counted->FieldByName("ID")->AsInteger(), 7);
    EXPECT_EQ(counted->NextAutoIncValue(), 8);
}

// The expected text sets the order in which properties are written, not the order the setters ran.
// Single quotes inside Filter are doubled within the quoted value, and Version and Memory appear
// even though this test never sets them.
TEST_F(TablePropertiesTest, ComponentTextHoldsThePublishedPropertiesInOrder) {
    auto table = Table("Counted");
    table->SetName("Orders");
    table->SetIndexName("PK");
    table->SetFilter("NAME = 'a'");
    table->SetFilterOptions(TFilterOptions{foCaseInsensitive});
    table->SetReadOnly(true);
    table->SetMasterFields("ID");
    // A reference to a database outside the written component could not be read back.
    table->SetDataBase(nullptr);
    const std::string text = ComponentToText(table.get());
    EXPECT_EQ(Lines(text), (std::vector<std::string>{"object Orders: TOrqTable", "  ReadOnly = True",
                                                      "  Filter = 'NAME = ''a'''", "  FilterOptions = [foCaseInsensitive]",
                                                      "  Version = '1.43.02'", "  Memory = False", "  TableName = 'Counted'",
                                                      "  IndexName = 'PK'", "  MasterFields = 'ID'", "end"}))
        << text;

    TOrqTable copy(nullptr);
    // Reading the text into a new component restores every property that was set; Version is not
    // checked.
    TextToComponent(text, &copy);
    EXPECT_EQ(copy.Name(), "Orders");
    EXPECT_TRUE(copy.ReadOnly());
    EXPECT_EQ(copy.Filter(), "NAME = 'a'");
    EXPECT_TRUE(copy.FilterOptions().Contains(foCaseInsensitive));
    EXPECT_EQ(copy.TableName(), "Counted");
    EXPECT_EQ(copy.IndexName(), "PK");
    EXPECT_EQ(copy.MasterFields(), "ID");
    EXPECT_FALSE(copy.Memory());
}

// Adding definitions turns StoreDefs on, and FieldDefs and IndexDefs are written only while it is
// true.
TEST_F(TablePropertiesTest, DefinitionsAreStreamedOnlyWhenSetInTheComponent) {
    TOrqTable table(nullptr);
    table.SetTableName("New");
    EXPECT_EQ(ComponentToText(&table).find("FieldDefs"), std::string::npos);
    table.FieldDefs().Add("ID", ftInteger);
    table.FieldDefs().Add("NAME", ftString, 20);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    EXPECT_TRUE(table.StoreDefs());
    const std::string text = ComponentToText(&table);
    EXPECT_NE(text.find("FieldDefs = <"), std::string::npos) << text;
    EXPECT_NE(text.find("IndexDefs = <"), std::string::npos) << text;
    EXPECT_NE(text.find("StoreDefs = True"), std::string::npos) << text;
    // Both definition lists come before ReadOnly, with FieldDefs first.
    EXPECT_LT(text.find("FieldDefs = <"), text.find("IndexDefs = <"));
    EXPECT_LT(text.find("IndexDefs = <"), text.find("ReadOnly = False"));

    TOrqTable copy(nullptr);
    TextToComponent(text, &copy);
    ASSERT_EQ(copy.FieldDefs().Count(), 2);
    // Index 1 is the second field added, so its size of 20 must survive the round trip.
    EXPECT_EQ(copy.FieldDefs()[1]->Name(), "NAME");
    EXPECT_EQ(copy.FieldDefs()[1]->Size(), 20);
    ASSERT_EQ(copy.IndexDefs().Count(), 1);
    EXPECT_EQ(copy.IndexDefs()[0]->Fields(), "ID");
    EXPECT_TRUE(copy.StoreDefs());

    // The definitions stay in the component, but with StoreDefs false they are no longer written.
    table.SetStoreDefs(false);
    EXPECT_EQ(ComponentToText(&table).find("FieldDefs"), std::string::npos);
}

}  // namespace ostra::componentstest
