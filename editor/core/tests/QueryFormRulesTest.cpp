// The query window's decisions without a display: the status panels for each run state, the Max
// Records edit, the discard question with the save a Yes asks for, and the refusal to run while
// the database is closed.
#include <gtest/gtest.h>

#include "editor/core/QueryFormRules.h"
#include "engine/components/orqDataBase.h"
#include "host/Exceptions.h"
#include "host/UIServices.h"

using namespace ostra;

TEST(QueryFormRules, StatusPanelsForEachRunState) {
    struct Case {
        TQueryRunState State;
        std::array<std::string, 5> Panels;
    };
    const Case cases[] = {
        {{}, {"", "", "", "", ""}},
        // Prepare alone on a select: no execute time, no count.
        {{true, true, true, false, 0, 0, 16, 0}, {"Prepared", "Prepare 16ms", "Execute 0ms", "Select", ""}},
        {{true, true, true, true, 12, 0, 16, 5}, {"Prepared", "Prepare 16ms", "Execute 5ms", "Select", "12 records"}},
        {{true, true, false, true, 100000, 0, 3, 1200},
         {"Prepared", "Prepare 3ms", "Execute 1200ms", "Select (live)", "100000 records"}},
        {{true, false, true, false, 0, 7, 2, 9}, {"Prepared", "Prepare 2ms", "Execute 9ms", "Executable", "7 recs affected"}},
    };
    for (const Case& c : cases) EXPECT_EQ(QueryStatusPanels(c.State), c.Panels);
}

TEST(QueryFormRules, MaxRecordsIsTheIntegerOrNoLimit) {
    const std::pair<const char*, int> cases[] = {{"0", 0},   {"25", 25},  {" 25 ", 25}, {"+7", 7},      {"-3", -3},
                                                 {"abc", 0}, {"12a", 0},  {"", 0},      {"99999999999", 0}};
    for (const auto& [text, value] : cases) EXPECT_EQ(MaxRecordsFromText(text), value) << text;
}

TEST(QueryFormRules, YesSavesBeforeDiscardingAndAFailedSaveKeepsTheText) {
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    int saves = 0;
    // Not modified: no question, no save.
    EXPECT_TRUE(CanDiscardQueryText(false, [&] { return ++saves, true; }));
    EXPECT_TRUE(ui.Messages().empty());
    // No: discarded without saving.
    ui.ScriptAnswer(mrNo);
    EXPECT_TRUE(CanDiscardQueryText(true, [&] { return ++saves, true; }));
    EXPECT_EQ(saves, 0);
    // Yes: saved, then discarded.
    ui.ScriptAnswer(mrYes);
    EXPECT_TRUE(CanDiscardQueryText(true, [&] { return ++saves, true; }));
    EXPECT_EQ(saves, 1);
    // Yes and the save cancelled: kept.
    ui.ScriptAnswer(mrYes);
    EXPECT_FALSE(CanDiscardQueryText(true, [&] { return false; }));
    // Yes and the save failing: the error passes on, nothing is discarded.
    ui.ScriptAnswer(mrYes);
    EXPECT_THROW(CanDiscardQueryText(true, []() -> bool { throw Exception("disk full"); }), Exception);
    ASSERT_EQ(ui.Messages().size(), 4u);
    EXPECT_EQ(ui.Messages()[0].Msg, CQueryModifiedQuestion);
    EXPECT_EQ(ui.Messages()[0].DlgType, mtWarning);
}

TEST(QueryFormRules, RunningNeedsAConnectedDatabase) {
    TOrqDataBase db(nullptr);
    try {
        CheckQueryDatabaseOpen(&db);
        FAIL() << "ran on a closed database";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), SQueryDatabaseClosed);
    }
    EXPECT_THROW(CheckQueryDatabaseOpen(nullptr), Exception);
    EXPECT_FALSE(db.Connected());
}
