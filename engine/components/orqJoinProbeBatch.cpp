// orqJoinProbeBatch: the batched walk of a join's index searches (TJoinEvaluator; see
// BatchedProbeUsable in orqJoinAnalysis.h). The driving rows are read ahead a batch at a time,
// their keys searched in the matched index in ascending order, and the rows given back in the
// walk's order with their matches, so the rows, their order and every value read are those of
// a search per row.
#include <algorithm>

#include "engine/components/orqJoinAnalysis.h"

namespace ostra {

namespace {

// The rows of the first batch: a batch grows from a few rows, so a walk that stops early reads
// little ahead.
constexpr size_t CFirstBatchRows = 64;
// The bytes a batch holds at most, its rows' records and their matches. A larger batch sweeps
// the matched index fewer times (each leaf read about once a batch where the index outgrows the
// page cache), but all of it is resident while the batch lasts: at 2 MiB a million rows of two
// matches each sweep it twelve times.
constexpr size_t CMaxBatchBytes = size_t(2) << 20;
// A row's record: 4 bytes of address, 8 of range of matches (its key until its search), 4 in
// the sorted searches, and 4 of rank where the steps give ranks; each match takes 4 more.
constexpr size_t CRowBytes = sizeof(uint32_t) + sizeof(std::pair<uint32_t, uint32_t>) + sizeof(uint32_t);
// Past this many rows a batch takes at once the room of the largest one: memory given back as
// the arrays doubled would stay resident beside them.
constexpr size_t CGrownRows = 4096;

}  // namespace

void TJoinEvaluator::TProbeBatch::Clear() {
    Rows.clear();
    Ranks.clear();
    Matches.clear();
    Addresses.clear();
    Waiting.clear();
    Count = 0;
    Next = 0;
    Ended = false;
}

bool TJoinEvaluator::BatchedProbeUsable() {
    if (FJoinModeType != jmtIndexProbe || FJoinAnalyser->JoinType() != jtInnerJoin || FPass != 1 || FReversed ||
        FHashedProvider == nullptr)
        return false;
    TOrqNonJoinDataProvider* driving = FDrivingProvider->AsNonJoin();
    if (driving == nullptr || driving->NullsForced() || driving->DataBridge() == nullptr ||
        !driving->DataBridge()->StorageOrderSteps())
        return false;
    const TJoinExprNode& node = *FJoinAnalyser->Root();
    const TInternalFieldItem* field = FProbeMatchedRight ? node.LeftSourceField : node.RightSourceField;
    return (FProbeMatchedRight ? node.LeftProvider : node.RightProvider) == driving && field != nullptr &&
           field->DataType() != ftFloat;
}

void TJoinEvaluator::FillProbeBatch(bool Restart) {
    TOrqNonJoinDataProvider& driving = *FDrivingProvider->AsNonJoin();
    TOrqDatasetBridge& bridge = *driving.DataBridge();
    TOrqDatasetBridge& matched = *FHashedProvider->DataBridge();
    const TJoinExprNode& node = *FJoinAnalyser->Root();
    const TInternalFieldItem& field = *(FProbeMatchedRight ? node.LeftSourceField : node.RightSourceField);
    const bool ranked = !bridge.StorageOrderByValue();
    const size_t rowBytes = CRowBytes + (ranked ? sizeof(uint32_t) : 0);
    // Twice the last batch's rows, as many as the bytes allow at the last batch's matches a row.
    size_t limit = CFirstBatchRows, addresses = 0;
    if (!Restart && FBatch.Limit != 0) {
        const double matches = FBatch.Count > 0 ? double(FBatch.Addresses.size()) / double(FBatch.Count) : 0;
        const double bytes = double(rowBytes) + double(sizeof(uint32_t)) * matches;
        limit = std::min(FBatch.Limit * 2, std::max(CFirstBatchRows, size_t(double(CMaxBatchBytes) / bytes)));
        addresses = size_t(double(limit) * matches * 1.125);
    }
    FBatch.Limit = limit;
    FBatch.Clear();
    const size_t rows = limit <= CGrownRows ? limit : CMaxBatchBytes / rowBytes;
    FBatch.Rows.reserve(rows);
    if (ranked) FBatch.Ranks.reserve(rows);
    FBatch.Matches.reserve(rows);
    FBatch.Waiting.reserve(rows);
    FBatch.Addresses.reserve(addresses);
    auto search = [&](const Variant& Value, size_t Row) {
        const auto first = uint32_t(FBatch.Addresses.size());
        matched.ProbeKey(Value, FBatch.Addresses);
        FBatch.Matches[Row] = {first, uint32_t(FBatch.Addresses.size())};
    };
    bool found = Restart ? driving.FirstProviderRecord() : driving.NextProviderRecord();
    while (found) {
        const size_t row = FBatch.Count++;
        FBatch.Rows.push_back(bridge.GetRecAddr());
        if (ranked) FBatch.Ranks.push_back(bridge.StepRank());
        FBatch.Matches.emplace_back(0, 0);
        // An integer of 32 bits or fewer waits for the sorted searches; anything else (NULL,
        // which finds nothing, a wider integer) is searched at once.
        double number = 0;
        if (driving.GetFieldNumber(field.FieldNo(), number)) {
            FBatch.Matches[row].first = uint32_t(int32_t(number)) ^ 0x80000000u;
            FBatch.Waiting.push_back(uint32_t(row));
        } else {
            search(driving.GetDataAsVariant(field.FieldNo()), row);
        }
        if (FBatch.Count == FBatch.Limit) break;
        found = driving.NextProviderRecord();
    }
    FBatch.Ended = !found;
    // Ascending keys (rows of equal keys in the walk's order): neighbouring searches read
    // neighbouring leaves. Rows with equal keys share one search's matches.
    auto keyOf = [&](uint32_t Row) { return FBatch.Matches[Row].first; };
    std::sort(FBatch.Waiting.begin(), FBatch.Waiting.end(), [&](uint32_t X, uint32_t Y) {
        const uint32_t x = keyOf(X), y = keyOf(Y);
        return x < y || (x == y && X < Y);
    });
    uint32_t last = 0;
    for (size_t i = 0; i < FBatch.Waiting.size(); ++i) {
        const uint32_t row = FBatch.Waiting[i], key = keyOf(row);
        if (i > 0 && key == last) {
            FBatch.Matches[row] = FBatch.Matches[FBatch.Waiting[i - 1]];
            continue;
        }
        last = key;
        search(Variant(int(int32_t(key ^ 0x80000000u))), row);
    }
}

bool TJoinEvaluator::NextBatchedDrivingRow(bool Restart) {
    TOrqDatasetBridge& bridge = *FDrivingProvider->AsNonJoin()->DataBridge();
    if (Restart) {
        FBatch.Clear();
        FBatch.Limit = 0;
    }
    if (Restart || FBatch.Next == FBatch.Count) {
        if (!Restart && FBatch.Ended) {
            // The walk is over: its memory goes back before the rows it gave are put together.
            FBatch = TProbeBatch();
            FBatch.Ended = true;
            bridge.RestoreEnd();
            return false;
        }
        FillProbeBatch(Restart);
        // No row: the walk left the bridge at its end.
        if (FBatch.Count == 0) return false;
    }
    const size_t row = FBatch.Next++;
    bridge.RestoreStep(FBatch.Rows[row], FBatch.Ranks.empty() ? 0 : FBatch.Ranks[row]);
    const auto [first, last] = FBatch.Matches[row];
    FMasterList.assign(FBatch.Addresses.begin() + first, FBatch.Addresses.begin() + last);
    FMatchPosition = -1;
    ++FBatchedRows;
    return true;
}

}  // namespace ostra
