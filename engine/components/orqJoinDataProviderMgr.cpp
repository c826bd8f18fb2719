// orqJoinDataProviderMgr: TOrqJoinDataProviderMgr, the owner of a statement's providers and
// bridges, and the walk of the root with the residual condition.
#include <algorithm>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqJoinOrder.h"
#include "host/Exceptions.h"

namespace ostra {

// The residual-condition evaluator exists from construction on, so SetDBStringCompare, Clear and
// PrepareJoinExprEvaluator can call it without a null check. It starts with whatever
// FDBStringCompare holds at this point.
TOrqJoinDataProviderMgr::TOrqJoinDataProviderMgr() : FJoinExprEvaluator(std::make_unique<TExprEvaluator>()) {
    FJoinExprEvaluator->SetDBStringCompare(FDBStringCompare);
}

TOrqJoinDataProviderMgr::~TOrqJoinDataProviderMgr() { Clear(); }

// The manager owns both the new provider and its new bridge until Clear, and the returned pointer
// stays valid until then. SetDataBridge runs before SetProviderName because the provider passes
// its name on to an attached bridge as the table name.
TOrqNonJoinDataProvider* TOrqJoinDataProviderMgr::GetNonJoinProvider(const std::string& TableName,
                                                                    const std::string& CorrelationName, bool Memory) {
    Assert(FDatabase != nullptr, "Database is not assigned");
    auto provider = std::make_unique<TOrqNonJoinDataProvider>();
    auto bridge = std::make_unique<TOrqDatasetBridge>();
    provider->SetDataBridge(bridge.get());
    bridge->SetDataBase(FDatabase);
    bridge->SetMemory(Memory);
    provider->SetProviderName(TableName);
    provider->SetCorrelationName(CorrelationName);
    FBridges.push_back(std::move(bridge));
    FNonJoinProviders.push_back(std::move(provider));
    return FNonJoinProviders.back().get();
}

// A join provider gets no bridge of its own, since it reads through its two sides. It is still
// owned here, like the single-table providers.
TOrqStdJoinDataProvider* TOrqJoinDataProviderMgr::GetStdJoinProvider() {
    Assert(FDatabase != nullptr, "Database is not assigned");
    FJoinProviders.push_back(std::make_unique<TOrqStdJoinDataProvider>());
    return FJoinProviders.back().get();
}

// The value is kept for a later PrepareJoinExprEvaluator, which sets it again after clearing the
// evaluator.
void TOrqJoinDataProviderMgr::SetDBStringCompare(TDBStringCompareFunction Value) {
    FDBStringCompare = Value;
    FJoinExprEvaluator->SetDBStringCompare(Value);
}

// Returns false only when no root is set. Spare bridges are the still-active ones that Clear kept.
// Any spare that is not taken over is destroyed before the tree opens.
bool TOrqJoinDataProviderMgr::OpenProviders() {
    if (FRootProvider == nullptr) return false;
    // A provider over a table that a spare bridge still holds open takes that bridge.
    for (const auto& provider : FNonJoinProviders) {
        TOrqDatasetBridge* fresh = provider->DataBridge();
        if (fresh == nullptr || fresh->Active()) continue;
        // A spare qualifies only if it is active and has the same database, memory flag and table
        // name as the provider's fresh bridge.
        const auto spare = std::find_if(FSpareBridges.begin(), FSpareBridges.end(), [&](const auto& B) {
            return B->Active() && B->DataBase() == fresh->DataBase() && B->Memory() == fresh->Memory() &&
                   B->TableName() == fresh->TableName();
        });
        if (spare == FSpareBridges.end()) continue;
        // Only a bridge this manager owns is swapped out, so the ownership in FBridges stays in
        // step with what the providers point at.
        const auto owned = std::find_if(FBridges.begin(), FBridges.end(), [&](const auto& B) { return B.get() == fresh; });
        if (owned == FBridges.end()) continue;
        (*spare)->PrepareForReuse();
        provider->SetDataBridge(spare->get());
        // After the swap, FBridges owns the reused spare and the spare list holds the unused fresh
        // bridge, which the erase then destroys.
        owned->swap(*spare);
        FSpareBridges.erase(spare);
    }
    FSpareBridges.clear();
    OrderInnerJoinChain(*this);
    // The root has no parent, so NullsForced on it looks only at its own flag.
    FRootProvider->SetParentProvider(nullptr);
    FRootProvider->OpenProvider();
    static const std::string noOrderIndex;
    // Only a single-table root gets its filter applied here, with no enforced order and no order
    // index.
    if (FRootProvider->AsNonJoin()) FRootProvider->SetSelectExpr(false, noOrderIndex);
    // The residual condition resolves its fields against the tree as it is now open.
    if (FJoinExpr && FJoinExpr->FirstNode()) {
        // Any preparation against an earlier tree is dropped before the new one.
        FJoinExprEvaluator->Clear();
        FJoinExprEvaluator->SetExcludeRelopNulls(true);
        FJoinExprEvaluator->Prepare(FRootProvider, FJoinExpr->FirstNode());
    }
    return true;
}

// A null root leaves the current condition and evaluator untouched. The tree is cloned, so the
// caller's nodes may go away. If the root is not open yet, OpenProviders prepares the evaluator
// later.
void TOrqJoinDataProviderMgr::PrepareJoinExprEvaluator(const TOrqExprNode* Root) {
    if (Root == nullptr) return;
    FJoinExpr = std::make_unique<TOrqExpr>();
    FJoinExpr->CloneFromTree(Root);
    FJoinExprEvaluator->Clear();
    FJoinExprEvaluator->SetDBStringCompare(FDBStringCompare);
    FJoinExprEvaluator->SetExcludeRelopNulls(true);
    if (FRootProvider != nullptr && FRootProvider->IsOpen())
        FJoinExprEvaluator->Prepare(FRootProvider, FJoinExpr->FirstNode());
}

// Each row the root finds is tested against the residual condition while the evaluator is
// prepared. A rejected row is skipped by advancing the root. The result is false once the root
// runs out of rows.
bool TOrqJoinDataProviderMgr::SkipRejected(bool Found) {
    while (Found && FJoinExprEvaluator->IsPrepared()) {
        FJoinExprEvaluator->Reset();
        if (FJoinExprEvaluator->Evaluate()) break;
        Found = FRootProvider->NextProviderRecord();
    }
    return Found;
}

// Without a root this returns false, whereas NextProviderRecord asserts that a root is set.
bool TOrqJoinDataProviderMgr::FirstProviderRecord() {
    if (FRootProvider == nullptr) return false;
    return SkipRejected(FRootProvider->FirstProviderRecord());
}

bool TOrqJoinDataProviderMgr::NextProviderRecord() {
    Assert(FRootProvider != nullptr, "Root provider is not assigned");
    return SkipRejected(FRootProvider->NextProviderRecord());
}

TOrqBaseJoinDataProvider* TOrqJoinDataProviderMgr::FindJoinProvider(const std::string& Name) const {
    return FRootProvider ? FRootProvider->FindJoinProvider(Name) : nullptr;
}

// Takes a scope read lock on every active bridge that is not already table-locked, and notes each
// one so the destructor can undo it. If any lock throws, those already taken are released before
// the exception goes on. Bridges that were locked beforehand are never noted, so they are not
// released here.
TOrqJoinDataProviderMgr::TWalkLocks::TWalkLocks(TOrqJoinDataProviderMgr& Mgr) {
    try {
        for (const auto& bridge : Mgr.FBridges) {
            if (!bridge->InternalActive() || bridge->TableLocked()) continue;
            // Inside a transaction that holds the table's lock to its end, with the header
            // current, the lock is only counted on the cursor (InternalSetScopeReadLock).
            bridge->InternalSetScopeReadLock();
            Note(bridge.get());
        }
    } catch (...) {
        Release();
        throw;
    }
}

TOrqJoinDataProviderMgr::TWalkLocks::~TWalkLocks() { Release(); }

// The first FFew.size() bridges go into the fixed array, and any further ones go into FMore.
void TOrqJoinDataProviderMgr::TWalkLocks::Note(TOrqDatasetBridge* Bridge) {
    if (FFewCount < FFew.size())
        FFew[FFewCount++] = Bridge;
    else
        FMore.push_back(Bridge);
}

// Each noted bridge is released only if it is still active and still locked. A failing release is
// swallowed so the remaining bridges are still released and the destructor does not throw. The
// counters are reset, so a second call releases nothing.
void TOrqJoinDataProviderMgr::TWalkLocks::Release() noexcept {
    auto release = [](TOrqDatasetBridge* Bridge) {
        if (!Bridge->InternalActive() || !Bridge->TableLocked()) return;
        try {
            Bridge->InternalReleaseScopeLock();
        } catch (...) {
        }
    };
    for (size_t i = 0; i < FFewCount; ++i) release(FFew[i]);
    for (TOrqDatasetBridge* bridge : FMore) release(bridge);
    FFewCount = 0;
    FMore.clear();
}

void TOrqJoinDataProviderMgr::Clear() {
    // The evaluator is cleared before the expression it was prepared on is freed.
    FRootProvider = nullptr;
    FJoinExprEvaluator->Clear();
    FJoinExpr.reset();
    // Providers first (join providers refer to the others), then the bridges they read.
    FJoinProviders.clear();
    FNonJoinProviders.clear();
    // An active bridge moves to the spare list, where the next OpenProviders can hand it to a
    // provider over the same table. An inactive bridge is destroyed along with FBridges.
    for (auto& bridge : FBridges)
        if (bridge->Active()) FSpareBridges.push_back(std::move(bridge));
    FBridges.clear();
}

// Unlike Clear, this also destroys the spare bridges, so no bridge is kept for a later statement.
void TOrqJoinDataProviderMgr::ReleaseTables() {
    Clear();
    FSpareBridges.clear();
}

}  // namespace ostra
