// Data sources and data links: the notifications links receive, the window a link sees, enabling
// and replacing sources, circular links, and master-detail through TMasterDataLink.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/db/tests/support/TestLinks.h"
#include "host/db/tests/support/VectorDataSet.h"

namespace ostra::test {
namespace {

// Fixture for the link tests: ten people rows whose IDs start at 1 (a MoveBy(5) from the first
// lands on ID 6), shown through Source, with one recording link attached. The dataset starts
// closed, so each test's Open is what the link first hears.
class Links : public ::testing::Test {
protected:
    void SetUp() override {
        AddPeople(DS, 10);
        Source.SetDataSet(&DS);
        Link.SetDataSource(&Source);
    }

    // Members are destroyed in reverse order, so Link leaves Source before Source and DS are
    // destroyed.
    TVectorDataSet DS{nullptr};
    TDataSource Source{nullptr};
    TRecordingLink Link;
};

TEST_F(Links, LinksHearRecordScrollDataSetAndActiveChanges) {
    // A window of three records. The link reports each move as "scrolled N", where N is how far
    // the records in the window shifted.
    Link.SetBufferCount(3);
    DS.Open();
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"active 1"}));
    // Every move first asks the links to finish their edits ("check").
    DS.Next();
    DS.Next();
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"check", "scrolled 0", "check", "scrolled 0"}));
    // Fetching past the ring moves the records up by one: the window follows them.
    DS.Next();
    // Trace: Open puts ID 1 in slot 0, and the first two Next calls reach slots 1 and 2 with no
    // shift. The third Next fetches ID 4 past the three slots, so the records move up one
    // ("scrolled 1") and the active record stays in the last slot, 2.
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"check", "scrolled 1"}));
    EXPECT_EQ(Link.ActiveRecord(), 2);
    // Last jumps beyond the buffered window and refills it, so the link hears "changed" rather
    // than a scroll.
    DS.Last();
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"check", "changed"}));

    DS.Edit();
    // Entering edit reports the state ("editing 1") and then a whole-record change, logged with
    // "*" because no field is named.
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"check", "editing 1", "record *"}));
    DS.FieldByName("Name")->SetAsString("X");
    // A single field write reports only that field's name.
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"record Name"}));
    DS.Post();
    // Post first asks links to write their data back ("update"), then runs the usual check. It
    // leaves the editing state and reports the record as changed.
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"update", "check", "editing 0", "changed"}));
    DS.DataEvent(deLayoutChange, 0);
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"layout"}));
    DS.Close();
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"active 0"}));
}

// A control that writes its text into a field when asked to update.
class TEditLink : public TRecordingLink {
public:
    // The value this control writes into Name when the dataset asks it to update.
    std::string Text;

protected:
    // Runs during Post, in the "update" step. The field write made here is the one the test checks
    // the writing link does not hear back.
    void UpdateData() override {
        TRecordingLink::UpdateData();
        DataSet()->FieldByName("Name")->SetAsString(Text);
    }
};

TEST_F(Links, AControlDoesNotHearItsOwnWrite) {
    TEditLink edit;
    edit.SetDataSource(&Source);
    DS.Open();
    // With the source's settings left as the fixture made them, a link may start editing, and the
    // dataset goes to dsEdit.
    EXPECT_TRUE(edit.Edit());
    EXPECT_EQ(DS.State(), dsEdit);
    edit.Text = "Typed";
    // Clears both logs so that only what Post causes is counted.
    Link.Take();
    edit.Take();
    DS.Post();
    EXPECT_EQ(DS.RowValue(0, "Name").AsString(), "Typed");
    std::vector<std::string> own = edit.Take();
    // No "record Name" reaches the link whose UpdateData made the write, while the plain Link
    // hears it exactly once.
    EXPECT_EQ(std::count(own.begin(), own.end(), "record Name"), 0);
    std::vector<std::string> other = Link.Take();
    EXPECT_EQ(std::count(other.begin(), other.end(), "record Name"), 1);
}

TEST_F(Links, AGridReadsItsRowsThroughTheWindow) {
    TRecordingLink grid;
    // Four slots, so after the move the window holds four consecutive records.
    grid.SetBufferCount(4);
    grid.SetDataSource(&Source);
    DS.Open();
    // From ID 1, moving by 5 lands on ID 6. With four slots the window holds IDs 3 to 6, and the
    // current record is in slot 3.
    DS.MoveBy(5);
    ASSERT_EQ(grid.RecordCount(), 4);
    int active = grid.ActiveRecord();
    std::vector<int> rows;
    for (int i = 0; i < grid.RecordCount(); ++i) {
        // Changing the link's active slot makes the dataset's fields read that buffered row,
        // without a fetch or a scroll.
        grid.SetActiveRecord(i);
        rows.push_back(DS.FieldByName("ID")->AsInteger());
    }
    // Restores the slot. Without this the fields would keep reading the last row visited, and the
    // checks below that expect ID 6 and slot 3 would fail.
    grid.SetActiveRecord(active);
    EXPECT_EQ(rows, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 6);
    EXPECT_EQ(grid.ActiveRecord(), 3);
    // Slots run from 0 to RecordCount()-1, so slot 4 in a four-slot window is out of range.
    EXPECT_THROW(grid.SetActiveRecord(4), EListError);
    // The link's MoveBy moves the dataset and returns the distance moved. Going from slot 3 to
    // slot 0 stays inside the window, so FirstRecord is still 0.
    EXPECT_EQ(grid.MoveBy(-3), -3);
    EXPECT_EQ(grid.ActiveRecord(), 0);
    EXPECT_EQ(grid.FirstRecord(), 0);
}

TEST_F(Links, DisablingOrReplacingTheSourceDeactivatesItsLinks) {
    DS.Open();
    Link.Take();
    int stateChanges = 0;
    Source.OnStateChange = [&](TObject*) { ++stateChanges; };
    // Disabling makes the source report dsInactive even though DS is still open, and the link goes
    // inactive.
    Source.SetEnabled(false);
    EXPECT_EQ(Source.State(), dsInactive);
    EXPECT_FALSE(Link.Active());
    DS.Next();
    // The move adds nothing for a disabled source; the only entry is the "active 0" logged by
    // SetEnabled(false).
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"active 0"}));
    Source.SetEnabled(true);
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"active 1"}));
    // One state-change notice for disabling and one for enabling again.
    EXPECT_EQ(stateChanges, 2);

    TVectorDataSet other(nullptr);
    other.AddColumn("X", ftInteger);
    Source.SetDataSet(&other);
    // A closed replacement dataset leaves the link inactive until that dataset opens.
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"active 0"}));
    other.Open();
    EXPECT_EQ(Link.Take(), (std::vector<std::string>{"active 1"}));
    EXPECT_EQ(Link.DataSet(), &other);
    // Points the source back at DS before the local dataset other goes out of scope.
    Source.SetDataSet(&DS);

    // A link fixed to its source refuses another.
    TDataSource second(nullptr);
    Link.SetDataSourceFixed(true);
    // While the link is fixed, moving it to another source throws EDatabaseError.
    EXPECT_THROW(Link.SetDataSource(&second), EDatabaseError);
    Link.SetDataSourceFixed(false);
}

TEST_F(Links, AutoEditAndReadOnlyLinksDecideWhetherALinkMayEdit) {
    DS.Open();
    Source.SetAutoEdit(false);
    // With AutoEdit off, a link cannot start editing; Edit returns false and the dataset stays in
    // dsBrowse.
    EXPECT_FALSE(Link.Edit());
    EXPECT_EQ(DS.State(), dsBrowse);
    Source.SetAutoEdit(true);
    Link.SetReadOnly(true);
    // A read-only link is refused even when AutoEdit allows editing.
    EXPECT_FALSE(Link.Edit());
    Link.SetReadOnly(false);
    EXPECT_TRUE(Link.Edit());
    // Leaves the edit state that the successful Edit entered.
    DS.Cancel();
}

// A link that, hearing a layout change, detaches Victim from its source and attaches Newcomer.
class TRewiringLink : public TRecordingLink {
public:
    // Neither pointer is owned; the test sets both before the layout event.
    TDataLink* Victim = nullptr;
    TDataLink* Newcomer = nullptr;

protected:
    // Logs first, then changes the source's link list while that source is still delivering the
    // same event to its links.
    void LayoutChanged() override {
        TRecordingLink::LayoutChanged();
        TDataSource* source = DataSource();
        Victim->SetDataSource(nullptr);
        Newcomer->SetDataSource(source);
    }
};

// A link's handler changes the source's links while the event goes round: the link it detached
// does not hear it (only its own detaching), the one it attached neither, and every other link
// hears it once. With few
// links and with more than a walk keeps on the stack.
TEST_F(Links, ALinkThatRewiresItsSourceMidEventLeavesTheOthersHearingItOnce) {
    DS.Open();
    for (const int count : {4, 12}) {
        // A fresh source per pass, so the link count checked at the end covers only this pass's
        // links.
        TDataSource source(nullptr);
        source.SetDataSet(&DS);
        TRewiringLink first;
        first.SetDataSource(&source);
        std::vector<std::unique_ptr<TRecordingLink>> others;
        for (int i = 1; i < count; ++i) {
            others.push_back(std::make_unique<TRecordingLink>());
            others.back()->SetDataSource(&source);
        }
        TRecordingLink newcomer;
        // The victim is the second of the other links, so it sits among the links still waiting to
        // hear the event.
        first.Victim = others[1].get();
        first.Newcomer = &newcomer;
        // Discards the attach notices so that only the layout event's effects are compared.
        first.Take();
        for (auto& link : others) link->Take();
        DS.DataEvent(deLayoutChange, 0);
        EXPECT_EQ(first.Take(), (std::vector<std::string>{"layout"})) << count;
        for (size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(others[i]->Take(), std::vector<std::string>{i == 1 ? "active 0" : "layout"})
                << count << " links, link " << i + 1;
        EXPECT_EQ(newcomer.Take(), (std::vector<std::string>{"active 1"})) << count;
        // The count is unchanged. For count 4 there are 1 + 3 links, minus the victim, plus the
        // newcomer, which is still 4.
        EXPECT_EQ(source.DataLinkCount(), count);
    }
}

TEST_F(Links, FreeingASourceOrADataSetDetachesTheOtherSide) {
    auto source = std::make_unique<TDataSource>(nullptr);
    TRecordingLink link;
    link.SetDataSource(source.get());
    auto ds = std::make_unique<TVectorDataSet>(nullptr);
    ds->AddColumn("X", ftInteger);
    source->SetDataSet(ds.get());
    ds->Open();
    EXPECT_TRUE(link.Active());
    // Destroying the dataset clears the source's pointer to it and deactivates the link.
    ds.reset();
    EXPECT_EQ(source->DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    // Destroying the source clears the link's pointer to it, so the link outlives both without
    // dangling.
    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
}

// ---- Master-detail -------------------------------------------------------------------------------------

class MasterDetail : public ::testing::Test {
protected:
    // Orders has IDs 1 to 3. Lines holds two rows for order 1 (apple, plum) and one each for
    // orders 2 (pear) and 3 (fig).
    void SetUp() override {
        Orders.AddColumn("ID", ftInteger);
        Orders.AddColumn("Customer", ftString, 10);
        for (int i = 1; i <= 3; ++i) Orders.AppendRow({i, "C" + IntToStr(i)});
        Lines.AddColumn("OrderID", ftInteger);
        Lines.AddColumn("Item", ftString, 10);
        Lines.AppendRow({1, "apple"});
        Lines.AppendRow({2, "pear"});
        Lines.AppendRow({1, "plum"});
        Lines.AppendRow({3, "fig"});
        OrdersSource.SetDataSet(&Orders);
        // The detail's OrderID is matched against the master's ID through OrdersSource;
        // SetMasterSource is what hooks the detail to the master.
        Lines.SetDetailFields("OrderID");
        Lines.SetMasterFields("ID");
        Lines.SetMasterSource(&OrdersSource);
        // Log the link's events and then let the detail react.
        TMasterDataLink& link = Lines.MasterLink();
        // Copies of the handlers the detail installed are captured by value, so each wrapper can
        // log and then call the original.
        auto change = link.OnMasterChange;
        auto disable = link.OnMasterDisable;
        link.OnMasterChange = [this, change](TObject* s) {
            Log.push_back("change");
            change(s);
        };
        link.OnMasterDisable = [this, disable](TObject* s) {
            Log.push_back("disable");
            disable(s);
        };
    }

    // Walks the detail from First to Eof and returns to First. Callers therefore always start the
    // next check from the first visible detail record.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        Lines.First();
        while (!Lines.Eof()) {
            items.push_back(Lines.FieldByName("Item")->AsString());
            Lines.Next();
        }
        Lines.First();
        return items;
    }

    // Hands over the log and leaves it empty, so each check sees only the events since the last
    // Take.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(Log);
        return taken;
    }

    // Declared first: the link still logs while the members below are destroyed.
    std::vector<std::string> Log;
    TVectorDataSet Orders{nullptr};
    TVectorDataSet Lines{nullptr};
    // Destroyed first, in reverse order, so the master link is cut before either dataset goes.
    TDataSource OrdersSource{nullptr};
};

TEST_F(MasterDetail, TheDetailFollowsTheMastersRecord) {
    Lines.Open();
    // A closed master sends nothing, and the unlinked detail shows all four lines.
    EXPECT_TRUE(Take().empty()) << "no events while the master is closed";
    EXPECT_EQ(Items().size(), 4u);
    Orders.Open();
    // Opening the master fires one change, which narrows the detail to order 1's lines.
    EXPECT_EQ(Take(), (std::vector<std::string>{"change"}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"apple", "plum"}));
    Orders.Next();
    EXPECT_EQ(Take(), (std::vector<std::string>{"change"}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"pear"}));

    // A new detail record takes the master's key.
    Lines.Append();
    // A new detail record takes its key, 2, from the master's current record.
    EXPECT_EQ(Lines.FieldByName("OrderID")->AsInteger(), 2);
    Lines.FieldByName("Item")->SetAsString("kiwi");
    // The master leaving its record posts the detail first.
    Orders.Next();
    EXPECT_EQ(Lines.State(), dsBrowse);
    // Moving the master posted the new line. It is stored as row index 4, after the four rows
    // added in SetUp.
    EXPECT_EQ(Lines.RowValue(4, "Item").AsString(), "kiwi");
    Orders.Prior();
    EXPECT_EQ(Items(), (std::vector<std::string>{"pear", "kiwi"}));
    Take();

    // Editing a linked master field changes the detail; another field does not.
    Orders.Edit();
    Take();
    Orders.FieldByName("Customer")->SetAsString("Other");
    // Customer is not a master field, so changing it fires no change.
    EXPECT_TRUE(Take().empty());
    Orders.FieldByName("ID")->SetAsInteger(3);
    // Changing the linked ID fires a change at once, before any post, and the detail now shows
    // order 3's lines.
    EXPECT_EQ(Take(), (std::vector<std::string>{"change"}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"fig"}));
    // Cancel restores the master's ID; Take discards whatever it caused.
    Orders.Cancel();
    Take();

    Orders.Close();
    EXPECT_EQ(Take(), (std::vector<std::string>{"disable"}));
    // With the master closed the link is disabled, and the detail shows all five lines unfiltered.
    EXPECT_EQ(Items().size(), 5u);
}

TEST_F(MasterDetail, DisablingTheSourceOrDroppingTheFieldsDisablesTheLink) {
    Orders.Open();
    Lines.Open();
    Take();
    OrdersSource.SetEnabled(false);
    // Disabling the master's source disables the link, and enabling it again fires a change.
    EXPECT_EQ(Take(), (std::vector<std::string>{"disable"}));
    OrdersSource.SetEnabled(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"change"}));
    Lines.SetMasterFields("");
    // Empty master fields disable the link.
    EXPECT_EQ(Take(), (std::vector<std::string>{"disable"}));
    // An unknown master field throws and leaves the field list empty, as the previous call had set
    // it.
    EXPECT_THROW(Lines.SetMasterFields("NoSuchField"), EDatabaseError);
    EXPECT_TRUE(Lines.MasterLink().Fields().empty());
    Lines.SetMasterFields("ID");
    EXPECT_EQ(Lines.MasterLink().Fields().size(), 1u);
}

TEST_F(MasterDetail, CircularLinksAreRefused) {
    // OrdersSource shows Orders, not Lines, while a source that shows Lines itself counts as
    // linked.
    EXPECT_FALSE(Lines.IsLinkedTo(&OrdersSource));
    TDataSource linesSource(nullptr);
    linesSource.SetDataSet(&Lines);
    EXPECT_TRUE(Lines.IsLinkedTo(&linesSource));
    // Orders as a detail of its own detail would close a circle.
    try {
        // Lines is already a detail of Orders, so making Orders a detail of Lines is refused and
        // MasterSource stays null.
        Orders.SetMasterSource(&linesSource);
        FAIL() << "a circle of links was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), SCircularDataLink);
    }
    EXPECT_EQ(Orders.MasterSource(), nullptr);
    // So would the master's source showing the detail.
    OrdersSource.SetName("OrdersSource");
    try {
        OrdersSource.SetDataSet(&Lines);
        FAIL() << "a circle of links was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("OrdersSource: ") + SCircularDataLink);
    }
    // The refused SetDataSet leaves the source on Orders.
    EXPECT_EQ(OrdersSource.DataSet(), &Orders);
}

}  // namespace
}  // namespace ostra::test
