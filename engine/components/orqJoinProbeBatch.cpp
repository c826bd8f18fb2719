// orqJoinProbeBatch: the batched walk of a join's index searches (TJoinEvaluator; see
// BatchedProbeUsable in orqJoinAnalysis.h). The driving rows are read ahead a batch at a time,
// their keys searched in the matched index in ascending order, and the rows given back in the
// walk's order with their matches, so the rows, their order and every value read are those of
// a search per row.
#include <algorithm>

#include "engine/components/orqJoinAnalysis.h"

namespace ostra {

namespace {

// The rows of the first batch and of the largest (24 bytes a row and 4 a match): a batch
// grows from a few rows, so a walk that stops early reads little ahead.
constexpr size_t CFirstBatchRows = 64;
constexpr size_t CMaxBatchRows = 131072;

}  // namespace

void TJoinEvaluator::TProbeBatch::Clear() {
    Rows.clear();
    Matches.clear();
    Addresses.clear();
    Keys.clear();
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
    FBatch.Limit = Restart || FBatch.Limit == 0 ? CFirstBatchRows : std::min(FBatch.Limit * 2, CMaxBatchRows);
    FBatch.Clear();
    FBatch.Rows.reserve(FBatch.Limit);
    FBatch.Matches.reserve(FBatch.Limit);
    FBatch.Keys.reserve(FBatch.Limit);
    auto search = [&](const Variant& Value, size_t Row) {
        const auto first = uint32_t(FBatch.Addresses.size());
        matched.ProbeKey(Value, FBatch.Addresses);
        FBatch.Matches[Row] = {first, uint32_t(FBatch.Addresses.size())};
    };
    bool found = Restart ? driving.FirstProviderRecord() : driving.NextProviderRecord();
    while (found) {
        const size_t row = FBatch.Count++;
        FBatch.Rows.emplace_back(bridge.GetRecAddr(), bridge.StepRank());
        FBatch.Matches.emplace_back(0, 0);
        // An integer of 32 bits or fewer waits for the sorted searches; anything else (NULL,
        // which finds nothing, a wider integer) is searched at once.
        double number = 0;
        if (driving.GetFieldNumber(field.FieldNo(), number))
            FBatch.Keys.push_back(uint64_t(uint32_t(int32_t(number)) ^ 0x80000000u) << 32 | row);
        else
            search(driving.GetDataAsVariant(field.FieldNo()), row);
        if (FBatch.Count == FBatch.Limit) break;
        found = driving.NextProviderRecord();
    }
    FBatch.Ended = !found;
    // Ascending keys: neighbouring searches read neighbouring leaves. Rows with equal keys share
    // one search's matches.
    std::sort(FBatch.Keys.begin(), FBatch.Keys.end());
    for (size_t i = 0; i < FBatch.Keys.size(); ++i) {
        const uint32_t key = uint32_t(FBatch.Keys[i] >> 32), row = uint32_t(FBatch.Keys[i]);
        if (i > 0 && uint32_t(FBatch.Keys[i - 1] >> 32) == key) {
            FBatch.Matches[row] = FBatch.Matches[uint32_t(FBatch.Keys[i - 1])];
            continue;
        }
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
            bridge.RestoreEnd();
            return false;
        }
        FillProbeBatch(Restart);
        // No row: the walk left the bridge at its end.
        if (FBatch.Count == 0) return false;
    }
    const size_t row = FBatch.Next++;
    bridge.RestoreStep(FBatch.Rows[row].first, FBatch.Rows[row].second);
    const auto [first, last] = FBatch.Matches[row];
    FMasterList.assign(FBatch.Addresses.begin() + first, FBatch.Addresses.begin() + last);
    FMatchPosition = -1;
    ++FBatchedRows;
    return true;
}

}  // namespace ostra
