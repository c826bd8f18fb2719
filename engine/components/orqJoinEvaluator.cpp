// orqJoinEvaluator: the node evaluators of a hash join and the join evaluator's walk (see
// orqJoinAnalysis.h for the ways of matching and the rows each join type yields).
//
// The walk. The evaluator has a driving provider, walked row by row, and a matched provider,
// positioned on each partner of the current driving row in turn. For every driving row:
//   - hash mode: the row's key is looked up in every comparison's hash, the lists are combined
//     (AND intersects, OR unites) into the master list, and the hashed table's cursor is moved to
//     each address of it;
//   - expression loop over one table: the condition with the driving row's values becomes the
//     table's extra filter, and the table's rows through that filter are the partners;
//   - expression loop over a join, or a cross join: the matched side is walked and each pair
//     whose condition holds is a partner.
// When a driving row found no partner and its join type keeps it (left, right, full), one row
// with the matched side forced to NULL follows. Pass 2 (full and union joins) walks the inner
// side with the outer side forced to NULL: a full join skips the inner rows recorded as matched
// in pass 1, a union join takes them all; there is nothing to match in pass 2.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

#include "engine/components/orqJoinAnalysis.h"
#include "engine/components/orqJoinKey.h"
#include "engine/components/orqJoinOrder.h"
#include "engine/components/orqQueryAnalyser.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqHash.h"
#include "engine/storage/orqLogger.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/db/IndexDefs.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// TJoinExprNodeEvaluator

TJoinExprNodeEvaluator::TJoinExprNodeEvaluator(TJoinExprNode* Node) : FNode(Node) {}

TJoinExprNodeEvaluator::~TJoinExprNodeEvaluator() = default;

void TJoinExprNodeEvaluator::Prepare(TOrqNonJoinDataProvider* Provider, bool Carry) {
    Assert(FNode != nullptr, "TJoinExprNodeEvaluator - source node is not assigned");
    Assert(Provider != nullptr, "TJoinExprNodeEvaluator - InnerProvider is not assigned");
    TInternalFieldItem* field = nullptr;
    if (FNode->RightProvider == Provider) {
        field = FNode->RightSourceField;
        FHashedRight = true;
    } else if (FNode->LeftProvider == Provider) {
        field = FNode->LeftSourceField;
        FHashedRight = false;
    }
    Assert(field != nullptr, "Hash table SourceFieldName could not be set");
    TOrqDatasetBridge& bridge = *Provider->DataBridge();
    bridge.OpenBridge();
    TJoinKeyList keys;
    std::function<void(uint32_t, const uint8_t*)> carry;
    if (Carry) carry = [Provider](uint32_t Address, const uint8_t* Record) { Provider->CarryRow(Address, Record); };
    const bool fixed = JoinKeyFixed(field->DataType());
    // Keys of 8 bytes of a column the carried rows hold are read from those rows once they are
    // loaded: a list of the keys beside them would take 12 bytes a row more while the table is
    // built.
    const bool fromCarried = Carry && fixed && Provider->CarriesField(field->FieldNo());
    bridge.LoadJoinKeys(field->FieldNo(), keys, FFilterList, FFilterActive, carry, !fromCarried);
    // Rows that outgrew their budget while loading are not kept: the keys are listed after all.
    if (fromCarried && !Provider->CarriesRows())
        bridge.LoadJoinKeys(field->FieldNo(), keys, FFilterList, FFilterActive, {}, true);
    // Without a filter the list of every row is not asked.
    if (!FFilterActive) std::vector<uint32_t>().swap(FFilterList);
    FHash.reset();
    FTable.Clear();
    FByKey = nullptr;
    if (fixed && fromCarried && Provider->CarriesRowsByKey()) {
        // The carried rows are found by the key's number.
        FByKey = Provider;
        FTableUsed = true;
    } else if (fixed && fromCarried && Provider->CarriesRows()) {
        BuildTableFromCarriedRows(*Provider, field->FieldNo());
        FTableUsed = true;
    } else if (fixed) {
        // Keys of 8 bytes each: the flat table.
        FTable.Build(keys.Addresses.size(), keys.Bytes.data(), keys.Addresses.data());
        FTableUsed = true;
    } else {
        // Sized from the keys loaded, so the hash cannot run full.
        const int n = keys.Count() + 10;
        FHash = std::make_unique<TOrqBaseHash>(2 * n, n, std::max(keys.MaxKeySize, 1));
        FHash->SetSourceFieldName(field->FieldName());
        FHash->SetDataType(field->DataType());
        uint32_t begin = 0;
        for (int i = 0; i < keys.Count(); ++i) {
            const uint32_t end = keys.Ends[size_t(i)];
            FHash->Add(keys.Bytes.data() + begin, int(end - begin), keys.Addresses[size_t(i)]);
            begin = end;
        }
        FTableUsed = false;
    }
    FMatchList.clear();
    FPrepared = true;
}

void TJoinExprNodeEvaluator::BuildTableFromCarriedRows(const TOrqNonJoinDataProvider& Provider, int FieldNo) {
    // The key field's NULL flag and value among a carried row's bytes (a key of 8 bytes is a
    // value of fixed size); each key is read there whenever the table asks for it.
    const TInternalFieldItem& field = *Provider.DataBridge()->GetInternalFields().GetField(FieldNo);
    const int nullAt = Provider.CarriedOffsetOf(field.NullFlagOffset());
    const int dataAt = Provider.CarriedOffsetOf(field.DataOffset());
    Assert(nullAt >= 0 && dataAt >= 0 && !field.IsVariable(), "The key field is not among the carried fields");
    std::string key;
    auto keyOfRow = [&](size_t Row, uint64_t& Bits) {
        const uint8_t* bytes = Provider.CarriedRowBytes(Row);
        if (bytes[nullAt] == C_FIELDISNULL || !BuildJoinKey(field.DataType(), bytes + dataAt, field.FieldSize(), key) ||
            key.size() != sizeof Bits)
            return false;
        std::memcpy(&Bits, key.data(), sizeof Bits);
        return true;
    };
    // The rows with a key, listed only once a row without one (a NULL) is met.
    const size_t rows = Provider.CarriedRowCount();
    std::vector<uint32_t> keyed;
    bool gap = false;
    uint64_t bits = 0;
    for (size_t row = 0; row < rows; ++row) {
        const bool has = keyOfRow(row, bits);
        if (!has && !gap) {
            gap = true;
            keyed.reserve(rows);
            for (size_t before = 0; before < row; ++before) keyed.push_back(uint32_t(before));
        } else if (has && gap) {
            keyed.push_back(uint32_t(row));
        }
    }
    const auto rowOf = [&](size_t I) { return gap ? size_t(keyed[I]) : I; };
    const size_t count = gap ? keyed.size() : rows;
    FTable.Build(
        count,
        [&](size_t I) {
            uint64_t b = 0;
            keyOfRow(rowOf(I), b);
            return b;
        },
        [&](size_t I) { return Provider.CarriedAddress(rowOf(I)); });
}

void TJoinExprNodeEvaluator::SetSourceKey(const char* Key, int Length, bool IsNull) {
    FMatchList.clear();
    if (IsNull) return;
    if (FByKey != nullptr) {
        double number;
        if (Length != int(sizeof number)) return;
        std::memcpy(&number, Key, sizeof number);
        if (!(number >= -2147483648.0 && number <= 2147483647.0) || number != std::floor(number)) return;
        if (const uint32_t row = FByKey->KeyedRow(int64_t(number)); row != 0) FMatchList.push_back(row);
        return;
    }
    if (FTableUsed) {
        FTable.Find(Key, Length, FMatchList);  // ascending already
        return;
    }
    if (!FHash) return;
    FHash->GetMatchValues(Key, Length, FMatchList);
    std::sort(FMatchList.begin(), FMatchList.end());
}

void TJoinExprNodeEvaluator::LoadSourceKeyFromDrivingRow() {
    TOrqBaseJoinDataProvider* provider = FHashedRight ? FNode->LeftProvider : FNode->RightProvider;
    const TInternalFieldItem* field = FHashedRight ? FNode->LeftSourceField : FNode->RightSourceField;
    Assert(provider != nullptr && field != nullptr, "Source field no was not found in InternalResetHashTables");
    provider->GetRawFieldData(field->FieldNo(), FHolder);
    if (FHolder.IsNull || FHolder.UsesStream || !BuildJoinKey(field->DataType(), FHolder.Data, FHolder.Length, FKey)) {
        SetSourceKey(nullptr, 0, true);
        return;
    }
    SetSourceKey(FKey.data(), int(FKey.size()), false);
}

bool TJoinExprNodeEvaluator::CheckRecordInExpr(uint32_t Addr) const {
    return !FFilterActive || std::binary_search(FFilterList.begin(), FFilterList.end(), Addr);
}

// ---------------------------------------------------------------------------------------------
// TJoinEvaluator: preparation

TJoinEvaluator::TJoinEvaluator() = default;
TJoinEvaluator::~TJoinEvaluator() = default;

void TJoinEvaluator::Clear() {
    if (FJoinAnalyser)
        for (const auto& node : FJoinAnalyser->Nodes()) node->Evaluator = nullptr;
    if (FHashedProvider) FHashedProvider->ClearCarriedRows();
    FNodeEvaluators.clear();
    FHashedProvider = nullptr;
    FPairEvaluator.reset();
    FDrivingCheck.Clear();
    FPairCheck.Clear();
    FMasterList.clear();
    FCombined.clear();
    FBatched = false;
    FBatch = TProbeBatch();
}

namespace {

TOrqNonJoinDataProvider* AsSingle(TOrqBaseJoinDataProvider* P) { return dynamic_cast<TOrqNonJoinDataProvider*>(P); }

// Both join indexes give ranges of the same values: one key type, one collation.
bool RangesComparable(const TJoinExprAnalysis& Inner, const TJoinExprAnalysis& Outer) {
    auto* inner = AsSingle(Inner.DataProvider);
    auto* outer = AsSingle(Outer.DataProvider);
    if (!inner || !outer || !Inner.SourceIndexDef || !Outer.SourceIndexDef) return false;
    const TInternalFieldItem* innerField = inner->ProviderFields().GetField(Inner.SourceFieldNo);
    const TInternalFieldItem* outerField = outer->ProviderFields().GetField(Outer.SourceFieldNo);
    return innerField->DataType() == outerField->DataType() &&
           inner->DataBridge()->SortOrder() == outer->DataBridge()->SortOrder();
}

}  // namespace

void TJoinEvaluator::AnalyseAndOpenJoin() {
    Assert(FJoinAnalyser != nullptr, "The join analyser is not assigned");
    TJoinAnalyser& analyser = *FJoinAnalyser;
    Clear();
    FPlan = TJoinPlan();
    analyser.CreateAnalyserTree();
    TOrqBaseJoinDataProvider* inner = analyser.InnerProvider();
    TOrqBaseJoinDataProvider* outer = analyser.OuterProvider();
    const TOrqJoinType joinType = analyser.JoinType();
    // Only an inner join may choose its sides: the others keep the rows of a given side.
    bool swapAllowed = joinType == jtInnerJoin;

    TJoinExprAnalysis first, second;
    const bool analysed = analyser.AnalyseJoin(first, second) && first.AnalysisPossible && second.AnalysisPossible &&
                          AsSingle(inner) && AsSingle(outer);
    if (analysed) {
        const bool firstIsInner = first.DataProvider == inner;
        const TJoinExprAnalysis& innerAnalysis = firstIsInner ? first : second;
        const TJoinExprAnalysis& outerAnalysis = firstIsInner ? second : first;
        FPlan.IndexedJoin = first.IndexedJoin && second.IndexedJoin;
        FPlan.OuterExprExists = outer->JoinSelectExprRoot() != nullptr;
        FPlan.InnerExprExists = inner->JoinSelectExprRoot() != nullptr;
        FPlan.OuterProviderName = outer->ProviderName();
        FPlan.InnerProviderName = inner->ProviderName();
        FPlan.OuterExprOptLevel = outerAnalysis.ExprOptimizationLevel;
        FPlan.InnerExprOptLevel = innerAnalysis.ExprOptimizationLevel;
        // The range goes on the matched side only (a driving side must keep all its rows).
        const bool rangeAllowed = joinType == jtInnerJoin || joinType == jtLeftOuterJoin;
        bool ranged = false;
        if (innerAnalysis.ExprOptimizationLevel == olNone && FPlan.IndexedJoin && rangeAllowed &&
            RangesComparable(innerAnalysis, outerAnalysis)) {
            // The bounds come from the outer's index ends, so the outer side keeps its own
            // order (usually its storage order, which reads its records in turn).
            outer->SetSelectExpr(false, "");
            SetInnerProviderRange(innerAnalysis, outerAnalysis);
            inner->SetSelectExpr(true, innerAnalysis.SourceIndexDef->Name());
            ranged = FPlan.InnerRangeOn;
        }
        if (!ranged) {
            outer->SetSelectExpr(false, "");
            inner->SetSelectExpr(false, "");
        }
    } else {
        outer->SetSelectExpr(false, "");
        inner->SetSelectExpr(false, "");
    }
    ChooseAccess(swapAllowed);
    if (FPlan.InnerRangeOn && (analyser.InnerProvider() != inner || FReversed)) {
        // The ranged side drives after all: it is walked whole, in its own order (the range
        // only ever held the rows that can have a partner).
        auto* single = AsSingle(inner);
        single->DataBridge()->ClearBridgeIndexRange();
        single->SetSelectExpr(false, "");
        FPlan.InnerRangeOn = false;
        FPlan.OuterRangeOn = false;
    }
    if (TDBLogger* logger = GDBLogger(); logger != nullptr && analysed) {
        TStringList lines;
        FPlan.DisplayPlan(lines);
        logger->AddLines(lines);
    }
    Prepare();
}

namespace {

// The column of Node on Provider's side; null when Provider is on neither side.
TInternalFieldItem* SideField(const TJoinExprNode& Node, const TOrqBaseJoinDataProvider* Provider) {
    if (Node.RightProvider == Provider) return Node.RightSourceField;
    if (Node.LeftProvider == Provider) return Node.LeftSourceField;
    return nullptr;
}

// True when Node's column on Provider's side has a unique index of its own.
bool UniqueColumn(const TJoinExprNode& Node, const TOrqBaseJoinDataProvider* Provider) {
    const TIndexDef* index = Node.RightProvider == Provider  ? Node.RightIndexDef
                             : Node.LeftProvider == Provider ? Node.LeftIndexDef
                                                             : nullptr;
    return index != nullptr && (index->Options().Contains(ixUnique) || index->Options().Contains(ixPrimary));
}

// True when the tree Node holds a subquery.
bool HoldsSubquery(const TOrqExprNode* Node) {
    if (Node == nullptr) return false;
    if (Node->Kind() == enkSubquery) return true;
    for (const TOrqExprNode* arg : Node->Args())
        if (HoldsSubquery(arg)) return true;
    return HoldsSubquery(Node->Left()) || HoldsSubquery(Node->Right());
}

bool IntegerOrFloat(TFieldType Type) {
    return Type == ftSmallint || Type == ftWord || Type == ftInteger || Type == ftAutoInc || Type == ftFloat;
}

}  // namespace

TOrqNonJoinDataProvider* TJoinEvaluator::GroupingTable(TOrqBaseJoinDataProvider* Provider) {
    if (Provider == nullptr) return nullptr;
    if (auto* single = AsSingle(Provider)) return single->RowsAreGroups() ? single : nullptr;
    TOrqNonJoinDataProvider* outer = GroupingTable(Provider->OuterProvider());
    return outer != nullptr ? outer : GroupingTable(Provider->InnerProvider());
}

double TJoinEvaluator::EstimateRows(TOrqBaseJoinDataProvider* Provider) {
    if (auto* single = AsSingle(Provider)) return std::max(0, single->GetRecordCount());
    if (auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(Provider)) return join->JoinEvaluator().EstimatedRows();
    return 0;
}

bool TJoinEvaluator::ProbeUsable(TOrqBaseJoinDataProvider* Driving, TOrqNonJoinDataProvider* Matched) {
    // One comparison, whose matched column leads an index of integer keys, with a number on the
    // driving side; the matched table without a condition of its own, which the probe would not
    // apply (its rows are read by their addresses).
    TJoinExprNode* root = FJoinAnalyser->Root();
    if (root == nullptr || !root->IsComparison() || Matched->JoinSelectExprRoot() != nullptr) return false;
    const TInternalFieldItem* matchedField = SideField(*root, Matched);
    const TInternalFieldItem* drivingField =
        matchedField == nullptr ? nullptr : (matchedField == root->RightSourceField ? root->LeftSourceField : root->RightSourceField);
    if (matchedField == nullptr || drivingField == nullptr || !IntegerOrFloat(drivingField->DataType())) return false;
    if (!InProviderTree(Driving, root->LeftProvider == Matched ? root->RightProvider : root->LeftProvider)) return false;
    for (const TOrqExprNode* term : FJoinAnalyser->Remainder())
        if (HoldsSubquery(term)) return false;
    bool unique = false;
    Matched->DataBridge()->OpenBridge();
    return Matched->DataBridge()->FindProbeIndex(matchedField->FieldName(), unique);
}

void TJoinEvaluator::ChooseAccess(bool SwapAllowed) {
    FProbe = false;
    FReversed = false;
    TJoinAnalyser& analyser = *FJoinAnalyser;
    const TOrqJoinType joinType = analyser.JoinType();
    TOrqBaseJoinDataProvider* driving = joinType == jtRightOuterJoin ? analyser.InnerProvider() : analyser.OuterProvider();
    TOrqBaseJoinDataProvider* matched = joinType == jtRightOuterJoin ? analyser.OuterProvider() : analyser.InnerProvider();
    TJoinExprNode* root = analyser.Root();
    if (joinType == jtCrossJoin || joinType == jtUnionJoin || !analyser.CanHashJoin() || !AsSingle(matched)) {
        const double d = EstimateRows(driving), m = EstimateRows(matched);
        FEstimatedRows = joinType == jtCrossJoin || joinType == jtUnionJoin ? d * std::max(1.0, m) + m : std::max(d, m);
        // A left or right join whose kept side is one table and whose other side is a join:
        // the join is walked once and looks its partners up in a hash of the kept table, whose
        // rows that found none come afterwards (FReversed). Driven by the kept table, the join
        // would be walked again for every one of its rows.
        FReversed = (joinType == jtLeftOuterJoin || joinType == jtRightOuterJoin) && analyser.CanHashJoin() &&
                    AsSingle(driving) != nullptr && AsSingle(matched) == nullptr;
        return;
    }
    // Each way the join may run: which side drives, and whether the matched side is hashed or
    // searched through its index for each driving row. The matches are read by their
    // addresses either way; the cost of those reads depends on whether the matched table's
    // rows fit in the page cache.
    struct TWay {
        bool Swap = false;
        bool Probe = false;
        double Cost = 0;
        double Rows = 0;
        bool Reversed = false;
    };
    std::vector<TWay> ways;
    // A table of this join whose rows are the statement's groups: the groups come together when
    // it drives.
    TOrqNonJoinDataProvider* groups = GroupingTable(analyser.Provider());
    auto consider = [&](TOrqBaseJoinDataProvider* Driving, TOrqBaseJoinDataProvider* Matched, bool Swap) {
        TOrqNonJoinDataProvider* m = AsSingle(Matched);
        if (m == nullptr) return;
        const double d = EstimateRows(Driving);
        const double mRows = EstimateRows(Matched);
        // The joined rows: a unique column on one side keeps at most one partner per row of the
        // other side, in the share of that side's table its condition leaves.
        double rows = std::max(d, mRows);
        if (root != nullptr && root->IsComparison()) {
            const double mTotal = std::max(1, m->DataBridge()->GetTotalBridgeRecordCount());
            if (UniqueColumn(*root, m)) {
                rows = d * std::min(1.0, mRows / mTotal);
            } else if (auto* other = AsSingle(root->LeftProvider == m ? root->RightProvider : root->LeftProvider);
                       other != nullptr && UniqueColumn(*root, other) && other->DataBridge() != nullptr) {
                const double oTotal = std::max(1, other->DataBridge()->GetTotalBridgeRecordCount());
                rows = mRows * std::min(1.0, d / oTotal);
            }
        }
        const double recordBytes = m->DataBridge() != nullptr ? m->DataBridge()->RecordBufferSize() : 0;
        const double total = m->DataBridge() != nullptr ? std::max(1, m->DataBridge()->GetTotalBridgeRecordCount()) : 1;
        const double held =
            groups != nullptr && DrivingSingleProvider(Driving) != groups ? JoinCosts::CHeldGroup * EstimateRows(groups) : 0;
        ways.push_back({Swap, false, JoinCosts::Hash(d, mRows, total, rows, recordBytes) + held, rows});
        if (ProbeUsable(Driving, m)) ways.push_back({Swap, true, JoinCosts::Probe(d, total, rows, recordBytes) + held, rows});
    };
    consider(driving, matched, false);
    // Only an inner join of two tables may choose its driving side.
    if (SwapAllowed && AsSingle(driving)) consider(matched, driving, true);
    // A left join of two tables may find its outer rows' partners from the inner side, hashing
    // the outer table, and walk the outer rows that found none afterwards (FReversed).
    if (joinType == jtLeftOuterJoin && AsSingle(driving) && AsSingle(matched)) {
        const size_t before = ways.size();
        consider(matched, driving, false);
        for (size_t i = before; i < ways.size(); ++i) {
            ways[i].Reversed = true;
            ways[i].Cost += JoinCosts::CWalkRow * EstimateRows(driving);
        }
    }
    const TWay* best = &ways.front();
    for (const TWay& way : ways)
        if (way.Cost < best->Cost) best = &way;
    if (best->Swap) analyser.SwapRoles();
    FProbe = best->Probe;
    FReversed = best->Reversed;
    FEstimatedRows = best->Rows;
}

void TJoinEvaluator::SetInnerProviderRange(const TJoinExprAnalysis& Inner, const TJoinExprAnalysis& Outer) {
    auto* inner = AsSingle(Inner.DataProvider);
    auto* outer = AsSingle(Outer.DataProvider);
    if (!inner || !outer) return;
    // The lowest and highest key of the outer's join index bound every key the inner can match.
    Variant low, high;
    if (!outer->DataBridge()->GetIndexKeyBounds(Outer.SourceIndexDef->Name(), Outer.SourceFieldNo, low, high)) return;
    inner->DataBridge()->SetBridgeIndexRange(Inner.SourceIndexDef->Name(), low, high);
    FPlan.OuterRangeOn = true;
    FPlan.InnerRangeOn = true;
}

void TJoinEvaluator::SetFirstPassRoles() {
    FPass = 1;
    // A right join walks the inner side and looks partners up in the outer one, and so does a
    // left join that finds its outer rows' partners from the inner side; a right join that finds
    // its inner rows' partners from the outer side walks the outer one (FReversed).
    const bool right = (FJoinAnalyser->JoinType() == jtRightOuterJoin) != FReversed;
    FDrivingProvider = right ? FJoinAnalyser->InnerProvider() : FJoinAnalyser->OuterProvider();
    FMatchedProvider = right ? FJoinAnalyser->OuterProvider() : FJoinAnalyser->InnerProvider();
}

void TJoinEvaluator::Prepare() {
    FJoinModeType = jmtJoinExpr;
    FDrivingRowsWalked = 0;
    FBatchedRows = 0;
    Clear();
    FMatchedRecords.clear();
    SetFirstPassRoles();
    InternalPrepare();
    if (FJoinAnalyser->JoinType() == jtUnionJoin) FMatchedProvider->SetForceToNullValues(true);
}

void TJoinEvaluator::InternalPrepare() {
    FDrivingProvider->SetForceToNullValues(false);
    FMatchedProvider->SetForceToNullValues(false);
    const TOrqJoinType joinType = FJoinAnalyser->JoinType();
    if (joinType == jtUnionJoin) return;
    if (joinType != jtCrossJoin && FJoinAnalyser->CanHashJoin() && AsSingle(FMatchedProvider)) {
        FHashedProvider = AsSingle(FMatchedProvider);
        FProbe = FProbe && PrepareProbe();
        if (FProbe) {
            PrepareRemainder();
            FJoinModeType = jmtIndexProbe;
            return;
        }
        // Before the hash loads: the matched table's own terms of the condition filter its rows.
        PrepareRemainder();
        InternalPrepareNodeEvaluators();
        FJoinModeType = jmtHashJoin;
        return;
    }
    // The expression loop over a join evaluates the condition over each pair.
    const TOrqExprNode* root = FJoinAnalyser->JoinExprRoot();
    if (joinType != jtCrossJoin && root != nullptr && !AsSingle(FMatchedProvider)) {
        FPairEvaluator = std::make_unique<TExprEvaluator>();
        FPairEvaluator->SetExcludeRelopNulls(true);
        FPairEvaluator->SetDBStringCompare(FJoinAnalyser->Provider()->DBStringCompare());
        FPairEvaluator->Prepare(FJoinAnalyser->Provider(), root);
    }
}

void TJoinEvaluator::InternalPrepareNodeEvaluators() {
    std::vector<TJoinExprNode*> comparisons;
    FJoinAnalyser->HashComparisons(comparisons);
    // The first load keeps the bytes of the fields the statement reads, so that the matches are
    // not read again by their addresses.
    // A unique integer key of the hashed table, its values close together (ids), keeps the rows
    // by key: no key table, and no bytes of the key beside the rows.
    const TInternalFieldItem* key = nullptr;
    int64_t low = 0, high = -1;
    if (!comparisons.empty()) {
        const TJoinExprNode& first = *comparisons.front();
        const TInternalFieldItem* field = first.RightProvider == FHashedProvider  ? first.RightSourceField
                                          : first.LeftProvider == FHashedProvider ? first.LeftSourceField
                                                                                  : nullptr;
        if (field != nullptr && FHashedProvider->ReadsField(field->FieldName()) &&
            FHashedProvider->DataBridge()->UniqueKeyBounds(field->FieldName(), low, high))
            key = FHashedProvider->DataBridge()->GetInternalFields().FindField(field->FieldName());
    }
    // The rows kept by key go without their addresses where nothing after the hash asks for
    // them: the result needs none (grouped or aggregated), the one comparison's list is not
    // combined with another's addresses, and no matched rows are recorded for a second pass.
    // A read of a field not carried, or of the row's address, finds the row by its key.
    const bool keepAddresses = !FHashedProvider->RowAddressesUnused() || comparisons.size() != 1 || RecordsMatches();
    bool carry = !comparisons.empty() &&
                 FHashedProvider->PrepareCarriedRows(int(EstimateRows(FHashedProvider)), key, low, high, keepAddresses);
    for (TJoinExprNode* node : comparisons) {
        FNodeEvaluators.push_back(std::make_unique<TJoinExprNodeEvaluator>(node));
        node->Evaluator = FNodeEvaluators.back().get();
        node->Evaluator->Prepare(FHashedProvider, carry);
        carry = false;
    }
}

void TJoinEvaluator::TCheck::Prepare(TOrqStdJoinDataProvider* Provider) {
    if (!Expr) return;
    Evaluator = std::make_unique<TExprEvaluator>();
    Evaluator->SetExcludeRelopNulls(true);
    Evaluator->SetDBStringCompare(Provider->DBStringCompare());
    Evaluator->Prepare(Provider, Expr->FirstNode());
}

bool TJoinEvaluator::TCheck::Holds() {
    if (!Evaluator) return true;
    Evaluator->Reset();
    return Evaluator->Evaluate();
}

void TJoinEvaluator::TCheck::Clear() {
    Evaluator.reset();
    Expr.reset();
}

bool TJoinEvaluator::PrepareProbe() {
    TJoinExprNode* root = FJoinAnalyser->Root();
    if (root == nullptr || !root->IsComparison() || !ProbeUsable(FDrivingProvider, FHashedProvider)) return false;
    FProbeMatchedRight = root->RightProvider == FHashedProvider;
    return true;
}

void TJoinEvaluator::ProbeDrivingRow() {
    FMatchPosition = -1;
    FMasterList.clear();
    const TJoinExprNode& node = *FJoinAnalyser->Root();
    TOrqBaseJoinDataProvider* provider = FProbeMatchedRight ? node.LeftProvider : node.RightProvider;
    const TInternalFieldItem* field = FProbeMatchedRight ? node.LeftSourceField : node.RightSourceField;
    TOrqDatasetBridge& bridge = *FHashedProvider->DataBridge();
    bridge.ProbeKey(provider->GetDataAsVariant(field->FieldNo()), FMasterList);
    // The matches are read by their addresses unless carried rows hold them (NextHashMatch).
    if (!FHashedProvider->CarriesRows()) bridge.WillReadRecords(FMasterList);
}

void TJoinEvaluator::PrepareRemainder() {
    std::unique_ptr<TOrqExpr> matchedOnly;
    TOrqBaseJoinDataProvider* outer = FJoinAnalyser->OuterProvider();
    TOrqBaseJoinDataProvider* inner = FJoinAnalyser->InnerProvider();
    for (const TOrqExprNode* term : FJoinAnalyser->Remainder()) {
        std::vector<TOrqBaseJoinDataProvider*> providers;
        const bool known = CollectTermProviders(term, outer, inner, providers) && !providers.empty();
        auto all = [&](auto Test) { return known && std::all_of(providers.begin(), providers.end(), Test); };
        if (!FProbe && all([this](TOrqBaseJoinDataProvider* P) { return P == FHashedProvider; }))
            AndIntoExpr(matchedOnly, term);  // a condition of the matched table alone
        else if (all([this](TOrqBaseJoinDataProvider* P) { return InProviderTree(FDrivingProvider, P); }))
            AndIntoExpr(FDrivingCheck.Expr, term);
        else
            AndIntoExpr(FPairCheck.Expr, term);
    }
    // A row of the matched table that fails its own terms is no partner of any driving row.
    if (matchedOnly) FHashedProvider->SetExtraSelectExpRoot(matchedOnly->FirstNode());
    FDrivingCheck.Prepare(FJoinAnalyser->Provider());
    FPairCheck.Prepare(FJoinAnalyser->Provider());
}

// ---------------------------------------------------------------------------------------------
// TJoinEvaluator: matching

void TJoinEvaluator::InternalGetNextMatchList() {
    FMatchPosition = -1;
    for (const auto& evaluator : FNodeEvaluators) evaluator->LoadSourceKeyFromDrivingRow();
    InternalCombineRecordLists(FJoinAnalyser->Root());
    TJoinExprNode* root = FJoinAnalyser->Root();
    FMasterList.swap(root->IsComparison() ? root->Evaluator->MatchList() : FCombined[root]);
}

void TJoinEvaluator::InternalCombineRecordLists(TJoinExprNode* Node) {
    if (Node == nullptr || Node->IsComparison()) return;
    InternalCombineRecordLists(Node->Left);
    InternalCombineRecordLists(Node->Right);
    auto listOf = [this](TJoinExprNode* N) -> std::vector<uint32_t>& {
        return N->IsComparison() ? N->Evaluator->MatchList() : FCombined[N];
    };
    std::vector<uint32_t>& result = FCombined[Node];
    result.clear();
    const std::vector<uint32_t>& left = listOf(Node->Left);
    const std::vector<uint32_t>& right = listOf(Node->Right);
    switch (Node->ExprNode->Operator()) {
        case oeoAND:
            std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(result));
            break;
        case oeoOR:
            std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(result));
            break;
        default:
            OrqDatabaseError(8581, "TJoinEvaluator.InternalCombineRecordLists", "Invalid operator", nullptr);
    }
    // A hash can list one record twice for one key only if it was loaded twice; keep each once.
    result.erase(std::unique(result.begin(), result.end()), result.end());
}

bool TJoinEvaluator::NextHashMatch() {
    while (++FMatchPosition < int32_t(FMasterList.size())) {
        const uint32_t address = FMasterList[size_t(FMatchPosition)];
        // Without addresses the list holds the carried rows' handles, which only they place.
        const bool moved = FHashedProvider->MoveToCarriedRow(address) ||
                           (FHashedProvider->CarriesAddresses() && FHashedProvider->DataBridge()->MoveToRecAddr(address));
        if (moved && FPairCheck.Holds())
            return true;
    }
    return false;
}

bool TJoinEvaluator::PairMatches() {
    if (!FPairEvaluator) return true;
    FPairEvaluator->Reset();
    return FPairEvaluator->Evaluate();
}

bool TJoinEvaluator::NextLoopMatch() {
    bool found;
    if (!FMatchedPositioned) {
        FMatchedPositioned = true;
        found = FMatchedProvider->FirstProviderRecord();
    } else {
        found = FMatchedProvider->NextProviderRecord();
    }
    while (found && !PairMatches()) found = FMatchedProvider->NextProviderRecord();
    return found;
}

bool TJoinEvaluator::NullRowDue() const {
    return FPass == 1 && IsOuterJoinType(FJoinAnalyser->JoinType()) && !FReversed;
}

bool TJoinEvaluator::UpdateInnerProviderCursor() {
    FDrivingMatched = false;
    FNullRowDelivered = false;
    FMatchedPositioned = false;
    if (FPass == 2 || FJoinAnalyser->JoinType() == jtUnionJoin) return true;
    FMatchedProvider->SetForceToNullValues(false);
    if (FJoinModeType == jmtHashJoin || FJoinModeType == jmtIndexProbe) {
        if (FJoinModeType == jmtHashJoin)
            InternalGetNextMatchList();
        else if (!FBatched)  // the batched walk listed the row's matches
            ProbeDrivingRow();
        // A driving row that fails the condition's terms on its own side has no partner.
        if (!FDrivingCheck.Holds()) FMasterList.clear();
        return true;
    }
    const TOrqExprNode* root = FJoinAnalyser->JoinExprRoot();
    if (AsSingle(FMatchedProvider) && root != nullptr && FJoinAnalyser->JoinType() != jtCrossJoin)
        FJoinAnalyser->Provider()->ParseJoinExpr(root,
                                                 FMatchedProvider == FJoinAnalyser->Provider()->InnerProvider());
    return true;
}

bool TJoinEvaluator::NextMatch() {
    // Nothing to match: the driving row once, with the matched side NULL.
    if (FPass == 2 || FJoinAnalyser->JoinType() == jtUnionJoin) {
        if (FNullRowDelivered) return false;
        FNullRowDelivered = true;
        return true;
    }
    if (FNullRowDelivered) return false;
    const bool found = FJoinModeType == jmtJoinExpr ? NextLoopMatch() : NextHashMatch();
    if (found) {
        FDrivingMatched = true;
        return true;
    }
    if (!FDrivingMatched && NullRowDue()) {
        FNullRowDelivered = true;
        FMatchedProvider->SetForceToNullValues(true);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TJoinEvaluator: the walk

bool TJoinEvaluator::RecordsMatches() const {
    return FJoinAnalyser->JoinType() == jtFullOuterJoin || FReversed;
}

void TJoinEvaluator::CheckAddRecID() {
    if (FPass != 1 || !RecordsMatches() || FMatchedProvider->NullsForced()) return;
    const std::string id = FMatchedProvider->CurrentRecordIDAsString();
    if (!id.empty()) FMatchedRecords.insert(id);
}

bool TJoinEvaluator::CheckPassRecID() {
    if (FPass != 2 || !RecordsMatches()) return true;
    return FMatchedRecords.count(FDrivingProvider->CurrentRecordIDAsString()) == 0;
}

bool TJoinEvaluator::CheckNextPass() {
    const TOrqJoinType joinType = FJoinAnalyser->JoinType();
    if (FPass != 1 || (joinType != jtUnionJoin && joinType != jtFullOuterJoin && !FReversed)) return false;
    FPass = 2;
    // The side matched in pass 1 is walked now with its own condition only, the other reads as
    // NULL: the inner side of a full or union join, the kept side of a reversed left or right
    // join.
    if (auto* single = AsSingle(FMatchedProvider)) single->SetExtraSelectExpRoot(nullptr);
    FDrivingProvider->SetForceToNullValues(false);
    std::swap(FDrivingProvider, FMatchedProvider);
    FDrivingProvider->SetForceToNullValues(false);
    FMatchedProvider->SetForceToNullValues(true);
    return true;
}

bool TJoinEvaluator::Walk(bool Restart) {
    for (;;) {
        if (!FDrivingPositioned) {
            if (Restart) FBatched = BatchedProbeUsable();
            auto next = [this](bool First) {
                if (FBatched) return NextBatchedDrivingRow(First);
                return First ? FDrivingProvider->FirstProviderRecord() : FDrivingProvider->NextProviderRecord();
            };
            bool found = next(Restart);
            Restart = false;
            while (found && !CheckPassRecID()) found = next(false);
            if (!found) {
                if (!CheckNextPass()) return false;
                Restart = true;
                continue;
            }
            FDrivingPositioned = true;
            ++FDrivingRowsWalked;
            UpdateInnerProviderCursor();
        }
        if (NextMatch()) {
            CheckAddRecID();
            return true;
        }
        FDrivingPositioned = false;
    }
}

bool TJoinEvaluator::FirstRecord() {
    Assert(FDrivingProvider != nullptr && FMatchedProvider != nullptr, "The join is not prepared");
    // Back to pass 1 with its roles (a walk may be started again, as an expression loop over a
    // join does for every row of its own driving side).
    if (FPass != 1) SetFirstPassRoles();
    FDrivingProvider->SetForceToNullValues(false);
    FMatchedProvider->SetForceToNullValues(FJoinAnalyser->JoinType() == jtUnionJoin);
    FMatchedRecords.clear();
    FDrivingPositioned = false;
    return Walk(true);
}

bool TJoinEvaluator::NextRecord() { return Walk(false); }

}  // namespace ostra
