// The query window's decisions without a display (see the header).
#include "editor/core/QueryFormRules.h"

#include <charconv>

#include "engine/components/orqDataBase.h"
#include "host/Exceptions.h"
#include "host/UIServices.h"

namespace ostra {

std::array<std::string, 5> QueryStatusPanels(const TQueryRunState& State) {
    // When the statement is not prepared, all five panels are empty strings.
    if (!State.Prepared) return {};
    std::array<std::string, 5> panels;
    panels[0] = "Prepared";
    panels[1] = "Prepare " + std::to_string(State.PrepareTime) + "ms";
    panels[2] = "Execute " + std::to_string(State.ExecuteTime) + "ms";
    if (State.Select) {
        panels[3] = State.ReadOnly ? "Select" : "Select (live)";
        // The record count shows only while the result is open. A closed select leaves the fifth
        // panel empty.
        if (State.Active) panels[4] = std::to_string(State.RecordCount) + " records";
    } else {
        panels[3] = "Executable";
        panels[4] = std::to_string(State.RowsAffected) + " recs affected";
    }
    return panels;
}

int32_t MaxRecordsFromText(const std::string& Text) {
    // An integer as the framework reads one: optional blanks around, an optional sign, digits.
    const auto first = Text.find_first_not_of(' ');
    const auto last = Text.find_last_not_of(' ');
    // Empty text, or text of blanks only, gives 0. Only spaces count as blanks.
    if (first == std::string::npos) return 0;
    const char* begin = Text.data() + first;
    const char* end = Text.data() + last + 1;
    // from_chars does not take '+', so one leading plus is skipped. A minus stays with the digits,
    // and "+-5" gives 0.
    if (*begin == '+') ++begin;
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Trailing characters ("12a") and values beyond int32 ("99999999999") both give 0.
    if (ec != std::errc() || ptr != end) return 0;
    return value;
}

void CheckQueryDatabaseOpen(const TOrqDataBase* DataBase) {
    if (!DataBase || !DataBase->Connected()) throw Exception(SQueryDatabaseClosed);
}

bool CanDiscardQueryText(bool Modified, const std::function<bool()>& Save) {
    if (!Modified) return true;
    const int answer = MessageDlg(CQueryModifiedQuestion, mtWarning, TMsgDlgButtons{mbYes, mbNo});
    if (answer == mrNo) return true;
    // Closing the question without Yes or No keeps the text. An exception from Save reaches the
    // caller.
    if (answer != mrYes) return false;
    return Save();
}

}  // namespace ostra
