// The data grid's model on real tables: a large table scrolled end to end in a view without
// reading every row, random edits, inserts, deletes, posts and cancels against a plain map, and a
// second process holding the lock of the record the grid edits.
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <map>
#include <random>

#include "editor/ui/DBGridModel.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Rows of the scrolled table. A million rows take too long to make in the sanitizer build; the
// bench (bench/bench_grid.cpp) walks a million.
constexpr int CLargeRows = 100000;

TTestDatabaseOptions Rows(int Count) {
    TTestDatabaseOptions options;
    options.Rows = Count;
    return options;
}

// A connection and the table "items" of a database made by MakeTestDatabase.
struct TItems {
    explicit TItems(const std::string& Path, bool Exclusive = false) : Db(nullptr), Table(nullptr), Source(nullptr) {
        Db.SetDataBaseName(Path);
        Db.SetExclusive(Exclusive);
        Db.SetConnected(true);
        Table.SetDataBase(&Db);
        Table.SetTableName("items");
        Source.SetDataSet(&Table);
        Table.Open();
    }
    TOrqDataBase Db;
    TOrqTable Table;
    TDataSource Source;
};

std::string Cell(const TDBGridModel& Model, int Row, int Column) {
    return Model.data(Model.index(Row, Column)).toString().toStdString();
}

class DBGridModel : public TEditorTest {};

}  // namespace

TEST_F(DBGridModel, ALargeTableScrollsToTheEndAndBackReadingOnlyTheRowsOnScreen) {
    MakeTestDatabase(File("big.orq"), Rows(CLargeRows));
    TItems items(File("big.orq"));
    TDBGridModel model(items.Source);
    ASSERT_EQ(model.rowCount(), CLargeRows);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdString(), "ID");

    QTableView view;
    view.resize(500, 400);
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(Cell(model, 0, 0), "1");
    view.scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(Cell(model, CLargeRows - 1, 0), std::to_string(CLargeRows));
    // The view's last visible row is the table's last record.
    EXPECT_EQ(view.rowAt(view.viewport()->height() - 2), CLargeRows - 1);
    view.scrollToTop();
    QApplication::processEvents();
    // Dragging the scroll bar through the middle reads only the rows passed on screen.
    for (int step = 1; step < 10; ++step) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() * step / 10);
        QApplication::processEvents();
    }
    view.scrollToTop();
    QApplication::processEvents();
    EXPECT_EQ(Cell(model, 5, 0), "6");
    RecordProperty("RowsRead", std::to_string(model.RowsRead()));
    EXPECT_LT(model.RowsRead(), 40 * TDBGridModel::CBlockRows) << "rows read of " << CLargeRows;
    // The table stayed on its first record: the window's "Record 1 of n" is not disturbed.
    EXPECT_EQ(items.Table.RecNo(), 1);
    EXPECT_EQ(model.CurrentRow(), 0);
}

// Random edits, inserts, deletes, posts and cancels through the model against a map of ID to
// NAME; after each step the rows shown equal the map in key order.
TEST_F(DBGridModel, RandomEditingAgreesWithAPlainMap) {
    constexpr int CRows = 700;  // more than the cache holds in blocks, so rows are read again
    MakeTestDatabase(File("edit.orq"), Rows(CRows));
    TItems items(File("edit.orq"));
    TDBGridModel model(items.Source);
    std::map<int, std::string> expected;
    for (int i = 1; i <= CRows; ++i) expected[i] = "item " + std::to_string((i * 7919) % 100003);
    int changes = 0;
    model.OnDataChange = [&] { ++changes; };

    std::mt19937 random(45);
    int nextId = CRows + 1;
    auto check = [&](int step) {
        ASSERT_EQ(model.rowCount(), int(expected.size())) << "step " << step;
        // A sample of rows: the first, the last and a few in between (every row at the end).
        std::vector<int> rows = {0, model.rowCount() - 1};
        for (int i = 0; i < 5; ++i) rows.push_back(int(random() % expected.size()));
        for (int row : rows) {
            auto it = std::next(expected.begin(), row);
            ASSERT_EQ(Cell(model, row, 0), std::to_string(it->first)) << "step " << step << " row " << row;
            ASSERT_EQ(Cell(model, row, 1), it->second) << "step " << step << " row " << row;
        }
    };
    for (int step = 0; step < 150; ++step) {
        const int row = int(random() % expected.size());
        const int id = std::next(expected.begin(), row)->first;
        const std::string name = "name " + std::to_string(step);
        switch (random() % 5) {
            case 0:  // edit a NAME in the cell, then post by moving to another row
            case 1: {
                ASSERT_TRUE(model.setData(model.index(row, 1), QString::fromStdString(name)));
                EXPECT_EQ(items.Table.State(), dsEdit);
                EXPECT_EQ(Cell(model, row, 1), name);
                model.SetCurrentRow(row == 0 ? 1 : 0);
                EXPECT_EQ(items.Table.State(), dsBrowse);
                expected[id] = name;
                break;
            }
            case 2: {  // edit and cancel
                ASSERT_TRUE(model.setData(model.index(row, 1), QString::fromStdString(name)));
                items.Table.Cancel();
                break;
            }
            case 3: {  // insert a record before the current row, then post or cancel it
                model.SetCurrentRow(row);
                const int rows = model.rowCount();
                items.Table.Insert();
                ASSERT_EQ(model.rowCount(), rows + 1);
                ASSERT_EQ(model.CurrentRow(), row);
                ASSERT_TRUE(model.setData(model.index(row, 0), QString::number(nextId)));
                ASSERT_TRUE(model.setData(model.index(row, 1), QString::fromStdString(name)));
                EXPECT_EQ(Cell(model, row, 1), name);
                if (random() % 2) {
                    items.Table.Post();
                    expected[nextId] = name;
                    EXPECT_EQ(model.CurrentRow(), int(expected.size()) - 1);  // keyed last
                } else {
                    items.Table.Cancel();
                }
                ++nextId;
                break;
            }
            case 4: {  // delete
                if (expected.size() < 2) break;
                model.SetCurrentRow(row);
                items.Table.Delete();
                expected.erase(id);
                break;
            }
        }
        check(step);
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        auto it = std::next(expected.begin(), row);
        ASSERT_EQ(Cell(model, row, 1), it->second) << row;
    }
    EXPECT_GT(changes, 150);
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}

// A second process edits a record: the grid's edit of it is refused with the engine's message in
// the exception report, the grid keeps showing the stored value, and once the other process has
// posted, its value shows and nothing of it is lost.
TEST_F(DBGridModel, ARecordAnotherProcessEditsIsRefusedWithTheEnginesMessage) {
    MakeTestDatabase(File("shared.orq"), Rows(10));
    const std::string path = File("shared.orq");
    Child other([&](Child& Self) {
        TItems items(path);
        items.Table.First();
        items.Table.MoveBy(2);
        items.Table.Edit();
        items.Table.FieldByName("NAME")->SetAsString("theirs");
        Self.Send('e');
        if (Self.Receive() != 'p') return 1;
        items.Table.Post();
        Self.Send('d');
        return 0;
    });
    ASSERT_EQ(other.Receive(), 'e');
    TItems items(path);
    TDBGridModel model(items.Source);
    const std::string stored = Cell(model, 2, 1);
    EXPECT_FALSE(model.setData(model.index(2, 1), "mine"));
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find("lock"), std::string::npos) << Exceptions()[0];
    EXPECT_EQ(items.Table.State(), dsBrowse);
    EXPECT_EQ(Cell(model, 2, 1), stored);
    // A cell editor opening on it is refused the same way, before anything is typed.
    EXPECT_FALSE(model.EditRow(2));
    ASSERT_EQ(Exceptions().size(), 2u);
    EXPECT_EQ(Exceptions()[1], Exceptions()[0]);
    EXPECT_EQ(items.Table.State(), dsBrowse);
    // Another record is free to edit meanwhile.
    EXPECT_TRUE(model.setData(model.index(4, 1), "mine"));
    items.Table.Post();

    other.Send('p');
    ASSERT_EQ(other.Receive(), 'd');
    ASSERT_EQ(other.Wait(), 0);
    items.Table.Refresh();
    EXPECT_EQ(Cell(model, 2, 1), "theirs");
    EXPECT_EQ(Cell(model, 4, 1), "mine");
    // The edit that was refused can be made now.
    EXPECT_TRUE(model.setData(model.index(2, 1), "mine too"));
    items.Table.Post();
    EXPECT_EQ(Cell(model, 2, 1), "mine too");
}

// Rows read before another process deleted records are no longer the records at their places:
// an edit or a move on such a row never acts on the record now at that place; the rows are read
// again instead, and the next edit goes to the record the row then shows.
TEST_F(DBGridModel, RowsReadBeforeAnotherProcessDeletedRecordsAreReadAgainNotActedOn) {
    MakeTestDatabase(File("shared.orq"), Rows(10));
    const std::string path = File("shared.orq");
    TItems items(path);
    TDBGridModel model(items.Source);
    ASSERT_EQ(Cell(model, 3, 0), "4");
    auto removeInOtherProcess = [&](int Id) {
        Child other([&](Child&) {
            TItems theirs(path);
            if (!theirs.Table.FindKey({Variant(Id)})) return 1;
            theirs.Table.Delete();
            return 0;
        });
        ASSERT_EQ(other.Wait(), 0);
    };
    auto id = [&] { return items.Table.FieldByName("ID")->AsString(); };

    removeInOtherProcess(2);
    EXPECT_FALSE(model.setData(model.index(3, 1), "mine")) << "the row showed 4, the place holds 5 now";
    EXPECT_EQ(items.Table.State(), dsBrowse);
    EXPECT_TRUE(Exceptions().empty());
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(Cell(model, 3, 0), "5");
    EXPECT_TRUE(model.setData(model.index(3, 1), "mine"));
    items.Table.Post();
    EXPECT_EQ(id(), "5");

    ASSERT_EQ(Cell(model, 0, 0), "1");
    removeInOtherProcess(1);
    EXPECT_FALSE(model.SetCurrentRow(0)) << "the row showed 1, the place holds 3 now";
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(Cell(model, model.CurrentRow(), 0), id());
    EXPECT_TRUE(model.EditRow(model.CurrentRow()));
    items.Table.Cancel();

    items.Table.Close();
    TItems check(path);
    ASSERT_TRUE(check.Table.FindKey({Variant(5)}));
    EXPECT_EQ(check.Table.FieldByName("NAME")->AsString(), "mine");
    ASSERT_TRUE(check.Table.FindKey({Variant(4)}));
    EXPECT_NE(check.Table.FieldByName("NAME")->AsString(), "mine");
}

// Under a filter the table numbers records by their place in the whole index: the rows are the
// records that pass, in order, and the active record's row follows the table's moves.
TEST_F(DBGridModel, AFilteredTableShowsThePassingRecordsInOrder) {
    MakeTestDatabase(File("filter.orq"), Rows(3000));
    TItems items(File("filter.orq"));
    TDBGridModel model(items.Source);
    items.Table.SetFilter("ID > 1000");
    items.Table.SetFiltered(true);
    ASSERT_EQ(model.rowCount(), 2000);
    EXPECT_EQ(model.CurrentRow(), 0);
    for (int row : {0, 999, 1999, 40, 1500})
        EXPECT_EQ(Cell(model, row, 0), std::to_string(1001 + row)) << row;
    model.SetCurrentRow(700);
    EXPECT_EQ(items.Table.FieldByName("ID")->AsInteger(), 1701);
    EXPECT_EQ(model.CurrentRow(), 700);
    items.Table.Next();
    EXPECT_EQ(model.CurrentRow(), 701);
    items.Table.Last();
    EXPECT_EQ(model.CurrentRow(), 1999);
    EXPECT_EQ(Cell(model, 1999, 0), "3000");
    items.Table.SetFiltered(false);
    EXPECT_EQ(model.rowCount(), 3000);
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}
