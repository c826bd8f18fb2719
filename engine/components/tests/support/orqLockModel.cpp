// orqLockModel: the model of the seeded lock test (see orqLockModel.h).
#include "orqLockModel.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace ostra::componentstest::lockmodel {

// ---------------------------------------------------------------------------------------------
// Texts

std::string TStep::Text() const {
    std::ostringstream text;
    text << Conn << ' ' << char(Kind) << ' ' << CTableNames[Table] << ' ' << Key << ' ' << Key2 << ' ' << Name << ' '
         << Val;
    return text.str();
}

TStep TStep::Parse(const std::string& Text) {
    std::istringstream text(Text);
    TStep step;
    char kind = 0;
    std::string table;
    text >> step.Conn >> kind >> table >> step.Key >> step.Key2 >> step.Name >> step.Val;
    step.Kind = TStepKind(kind);
    step.Table = table == CTableNames[1] ? 1 : 0;
    return step;
}

std::string TLockState::Text() const {
    std::ostringstream text;
    for (uint8_t level : Table) text << int(level) << ' ';
    for (bool held : Trans) text << int(held) << ' ';
    for (uint8_t level : Claim) text << int(level) << ' ';
    text << OtherTableLocks << ' ' << RecordLocks << ' ' << int(InTransaction);
    return text.str();
}

TLockState TLockState::Parse(const std::string& Text) {
    std::istringstream text(Text);
    TLockState state;
    int value = 0;
    for (uint8_t& level : state.Table) text >> value, level = uint8_t(value);
    for (bool& held : state.Trans) text >> value, held = value != 0;
    for (uint8_t& level : state.Claim) text >> value, level = uint8_t(value);
    text >> state.OtherTableLocks >> state.RecordLocks >> value;
    state.InTransaction = value != 0;
    return state;
}

std::string TLockState::Summary() const {
    std::string text;
    for (int i = 0; i <= CTables; ++i)
        text += std::string(i == 0 ? "header" : CTableNames[i - 1]) + " " + std::to_string(Table[size_t(i)]) +
                (Trans[size_t(i)] ? "+T " : " ");
    text += "claims " + std::to_string(Claim[0]) + " " + std::to_string(Claim[1]);
    if (OtherTableLocks) text += " other " + std::to_string(OtherTableLocks);
    if (RecordLocks) text += " records " + std::to_string(RecordLocks);
    return text + (InTransaction ? " in transaction" : "");
}

std::string TOutcome::Text() const {
    auto line = [](std::string Value) {
        std::replace(Value.begin(), Value.end(), '\n', ' ');
        return Value + "\n";
    };
    return std::to_string(Code) + "\n" + line(Error) + line(Data) + Locks.Text() + "\n";
}

TOutcome TOutcome::Parse(const std::string& Text) {
    std::istringstream text(Text);
    TOutcome outcome;
    std::string line;
    std::getline(text, line);
    outcome.Code = line.empty() ? -1 : std::stoi(line);
    std::getline(text, outcome.Error);
    std::getline(text, outcome.Data);
    std::getline(text, line);
    outcome.Locks = TLockState::Parse(line);
    return outcome;
}

std::string RowsText(const TRows& Rows) {
    std::string text;
    for (const auto& [id, row] : Rows) {
        if (!text.empty()) text += ',';
        text += std::to_string(id) + ':' + row.Name + ':' + std::to_string(row.Val);
    }
    return text;
}

namespace {

// The rows of a walk or select text, by ID; false when an ID comes twice.
bool ParseRows(const std::string& Text, TRows& Rows, std::vector<std::string>* Names = nullptr) {
    std::istringstream text(Text);
    for (std::string item; std::getline(text, item, ',');) {
        const size_t first = item.find(':'), second = item.rfind(':');
        if (first == std::string::npos || second == first) return false;
        const int id = std::stoi(item.substr(0, first));
        TRow row{item.substr(first + 1, second - first - 1), std::stoi(item.substr(second + 1))};
        if (Names) Names->push_back(row.Name);
        if (!Rows.emplace(id, row).second) return false;
    }
    return true;
}

const char* LevelName(uint8_t Level) { return Level == CWrite ? "write" : Level == CRead ? "read" : "no"; }

std::string ConnName(int Conn) { return "connection " + std::to_string(Conn); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The model

TLockModel::TLockModel(int Connections, const std::array<TRows, CTables>& Initial)
    : FConns(size_t(Connections)), FCommitted(Initial) {}

const TRows& TLockModel::ViewOf(int Conn, int Table) const {
    const TConn& conn = FConns[size_t(Conn)];
    return conn.InTx && conn.Changed.count(Table) ? conn.View[Table] : FCommitted[Table];
}

bool TLockModel::OtherHolds(int Conn, int Table, uint8_t Level) const {
    for (size_t d = 0; d < FConns.size(); ++d)
        if (int(d) != Conn && FConns[d].Held[Table] >= Level) return true;
    return false;
}

bool TLockModel::OtherTransLock(int Conn, int Table) const {
    // Held in a transaction, or kept after one with a read lock held across it.
    for (size_t d = 0; d < FConns.size(); ++d)
        if (int(d) != Conn && (FConns[d].Seen.Trans[1 + Table] || (FConns[d].InTx && FConns[d].Changed.count(Table))))
            return true;
    return false;
}

bool TLockModel::OtherChanged(int Conn, int Table) const {
    for (size_t d = 0; d < FConns.size(); ++d)
        if (int(d) != Conn && FConns[d].InTx && FConns[d].Changed.count(Table)) return true;
    return false;
}

bool TLockModel::OtherHeaderBusy(int Conn) const {
    for (size_t d = 0; d < FConns.size(); ++d) {
        const TConn& other = FConns[d];
        if (int(d) != Conn && other.InTx && !other.Changed.empty() &&
            (other.Seen.Table[0] != CNone || other.Seen.Trans[0] || other.Seen.OtherTableLocks > 0))
            return true;
    }
    return false;
}

TStep TLockModel::Next(std::mt19937& Random) const {
    TStep step;
    step.Conn = int(Random() % FConns.size());
    step.Table = int(Random() % CTables);
    const TConn& conn = FConns[size_t(step.Conn)];
    const bool claimed = conn.Claim[step.Table] != CNone;
    const std::vector<std::pair<TStepKind, int>> weights = {
        {TStepKind::Start, conn.InTx ? 0 : 6},    {TStepKind::Commit, conn.InTx ? 12 : 0},
        {TStepKind::Rollback, conn.InTx ? 4 : 0}, {TStepKind::ReadLock, 4},
        {TStepKind::WriteLock, 4},                {TStepKind::Unlock, claimed ? 25 : 1},
        {TStepKind::Select, 6},                   {TStepKind::SelectName, 3},
        {TStepKind::Update, 6},                   {TStepKind::Insert, 8},
        {TStepKind::Edit, 7},                     {TStepKind::Delete, 5},
        {TStepKind::Walk, 5},                     {TStepKind::WalkName, 2},
        {TStepKind::Find, 7}};
    int total = 0;
    for (const auto& entry : weights) total += entry.second;
    int pick = int(Random() % unsigned(total));
    for (const auto& [kind, weight] : weights) {
        if (pick < weight) {
            step.Kind = kind;
            break;
        }
        pick -= weight;
    }
    // Mostly a key the connection sees, so that edits and deletes find their row.
    const TRows& view = ViewOf(step.Conn, step.Table);
    step.Key = 1 + int(Random() % CKeyRange);
    if (step.Kind != TStepKind::Insert && !view.empty() && Random() % 4 != 0)
        step.Key = std::next(view.begin(), long(Random() % view.size()))->first;
    step.Key2 = step.Key + int(Random() % 5);
    step.Name = "n" + std::to_string(Random() % CNames);
    step.Val = step.Kind == TStepKind::Update ? 1 + int(Random() % 9) : int(Random() % 100);
    return step;
}

std::string TLockModel::Apply(const TStep& Step, const TOutcome& Outcome) {
    TConn& conn = FConns[size_t(Step.Conn)];
    const int t = Step.Table;
    const std::string table = std::string("table ") + CTableNames[t];
    std::string faults;
    auto fault = [&faults](const std::string& Text) { faults += (faults.empty() ? "" : "; ") + Text; };
    const bool ok = Outcome.Code == 0;
    const bool refused = Outcome.Code == 10249;
    const std::string error = std::to_string(Outcome.Code) + " " + Outcome.Error;
    // Who holds what now, for the messages.
    auto holders = [&](uint8_t Level) {
        std::string text;
        for (size_t d = 0; d < FConns.size(); ++d)
            if (int(d) != Step.Conn && FConns[d].Held[t] >= Level)
                text += " " + ConnName(int(d)) + " holds a " + LevelName(FConns[d].Held[t]) + " lock on " + table + ";";
        return text;
    };
    // A refusal where Allowed, required where Must.
    auto judge = [&](bool Allowed, bool Must, const std::string& What) {
        if (refused && !Allowed) fault(What + " refused although no other connection holds a conflicting lock: " + error);
        if (ok && Must) fault(What + " succeeded although another connection holds a conflicting lock:" + holders(CRead));
        if (!ok && !refused) fault(What + " failed: " + error);
    };
    // A change of the connection's view of the table.
    auto change = [&](const std::function<void(TRows&)>& Change) {
        if (conn.InTx) {
            if (conn.Changed.insert(t).second) conn.View[t] = FCommitted[t];
            Change(conn.View[t]);
        } else {
            Change(FCommitted[t]);
        }
    };
    const TRows view = ViewOf(Step.Conn, t);
    const bool otherWrite = OtherHolds(Step.Conn, t, CWrite);
    const bool otherAny = OtherHolds(Step.Conn, t, CRead);
    const bool otherTrans = OtherTransLock(Step.Conn, t);
    const bool otherChanged = OtherChanged(Step.Conn, t);
    const bool headerBusy = OtherHeaderBusy(Step.Conn);
    const uint8_t heldBefore = conn.Held[t];
    // Reads of a table another connection write-locks wait and fail. Inside a transaction every
    // read (a SELECT's as a table component's) takes the table's transaction lock too, so another
    // connection that holds it (its open transaction read or changed the table, or it kept the lock
    // with a read lock held across a transaction) may stop it; unless the connection held the
    // table when its transaction began.
    const bool readMayFail = otherWrite || (conn.InTx && otherTrans && conn.HeldAtStart[t] == CNone);
    bool touched = false;  // the step reached the table inside a transaction: its lock stays held

    switch (Step.Kind) {
        case TStepKind::Start:
            if (!ok) fault("StartTransaction failed: " + error);
            conn.InTx = ok;
            conn.Changed.clear();
            conn.HeldAtStart = conn.Held;
            break;
        case TStepKind::Commit:
        case TStepKind::Rollback: {
            const bool commit = Step.Kind == TStepKind::Commit;
            bool mustFail = false, mayFail = false;
            std::string blocked;
            for (int changed : conn.Changed) {
                if (OtherHolds(Step.Conn, changed, CRead)) {
                    mustFail = true;
                    blocked += std::string(" ") + CTableNames[changed];
                }
            }
            mayFail = commit && !conn.Changed.empty() && (mustFail || OtherHeaderBusy(Step.Conn));
            mustFail = commit && mustFail;
            if (refused && !mayFail)
                fault(std::string(commit ? "Commit" : "Rollback") + " refused although nobody holds a table it changed: " +
                      error);
            if (ok && mustFail) fault("Commit succeeded although another connection holds a lock on" + blocked);
            if (!ok && !refused) fault(std::string(commit ? "Commit" : "Rollback") + " failed: " + error);
            if (ok && commit)
                for (int changed : conn.Changed) FCommitted[changed] = conn.View[changed];
            const std::string ended = EndTransaction(Step.Conn, Outcome.Locks);
            if (!ended.empty()) fault(ended);
            break;
        }
        case TStepKind::ReadLock:
            judge(readMayFail, otherWrite, "ReadLockTable of " + table);
            if (ok) {
                conn.Claim[t] = std::max(conn.Claim[t], CRead);
                if (!conn.InTx) conn.Outside[t] = conn.Claim[t];
                conn.Held[t] = std::max(conn.Held[t], CRead);
            }
            break;
        case TStepKind::WriteLock:
            if (!conn.InTx) {
                judge(otherAny, otherAny, "LockTable of " + table);
                if (ok) conn.Claim[t] = conn.Outside[t] = conn.Held[t] = CWrite;
            } else {
                // Inside a transaction the write lock is a read lock and the table's transaction
                // lock until the commit.
                judge(otherWrite || otherTrans, otherWrite || otherChanged, "LockTable of " + table);
                if (ok) {
                    conn.Claim[t] = CWrite;
                    conn.Held[t] = std::max(conn.Held[t], CRead);
                }
            }
            break;
        case TStepKind::Unlock:
            if (!ok) fault("UnlockTable of " + table + " failed: " + error);
            conn.Claim[t] = conn.Outside[t] = CNone;
            // Inside a transaction what the connection holds stays to the end.
            if (!conn.InTx) conn.Held[t] = CNone;
            break;
        case TStepKind::Select:
        case TStepKind::SelectName:
        case TStepKind::Walk:
        case TStepKind::WalkName:
        case TStepKind::Find: {
            judge(readMayFail, otherWrite, "a read of " + table);
            if (!ok) break;
            touched = true;
            if (Step.Kind == TStepKind::Find) {
                const auto row = view.find(Step.Key);
                const std::string expected =
                    row == view.end() ? "missing" : RowsText(TRows{{row->first, row->second}});
                if (Outcome.Data != expected)
                    fault("FindKey " + std::to_string(Step.Key) + " on " + table + " gave " + Outcome.Data + ", expected " +
                          expected);
                break;
            }
            TRows expected = view;
            if (Step.Kind == TStepKind::SelectName)
                std::erase_if(expected, [&](const auto& Entry) { return Entry.second.Name != Step.Name; });
            TRows seen;
            std::vector<std::string> names;
            const bool whole = ParseRows(Outcome.Data, seen, &names);
            if (Step.Kind == TStepKind::WalkName && !std::is_sorted(names.begin(), names.end()))
                fault("the walk of " + table + " on ixName is out of order: " + Outcome.Data);
            if (!whole || seen != expected)
                fault("a read of " + table + " saw " + Outcome.Data + ", expected " + RowsText(expected));
            break;
        }
        case TStepKind::Insert:
        case TStepKind::Edit:
        case TStepKind::Delete: {
            const bool present = view.count(Step.Key) != 0;
            const bool effective = Step.Kind == TStepKind::Insert ? !present : present;
            const bool holdsWrite = conn.Claim[t] == CWrite;
            const std::string what = std::string(Step.Kind == TStepKind::Insert ? "an insert into "
                                                 : Step.Kind == TStepKind::Edit ? "an edit of "
                                                                                : "a delete from ") +
                                     table;
            bool mayFail, mustFail;
            if (!conn.InTx) {
                mayFail = (!holdsWrite && otherAny) || headerBusy;
                mustFail = effective && !holdsWrite && otherAny;
            } else {
                mayFail = otherWrite || otherTrans || headerBusy;
                mustFail = effective && (otherWrite || otherChanged);
            }
            // Outside a transaction a change under a read lock of the caller keeps the write lock
            // it took until the caller gives its lock back (also when the change was refused
            // under it).
            const bool keepsWrite = !conn.InTx && conn.Claim[t] == CRead;
            if (Step.Kind == TStepKind::Insert && Outcome.Code == 9729) {
                if (!present) fault(what + ": key " + std::to_string(Step.Key) + " refused as a duplicate");
                touched = true;
                if (keepsWrite) conn.Held[t] = CWrite;
                break;
            }
            judge(mayFail, mustFail, what);
            if (!ok) break;
            touched = true;
            if (!effective) {
                if (Step.Kind == TStepKind::Insert)
                    fault(what + ": the duplicate key " + std::to_string(Step.Key) + " was accepted");
                else if (Outcome.Data != "missing")
                    fault(what + ": key " + std::to_string(Step.Key) + " found although it is not there");
                break;
            }
            if (Outcome.Data == "missing") {
                fault(what + ": key " + std::to_string(Step.Key) + " not found");
                break;
            }
            change([&](TRows& Rows) {
                if (Step.Kind == TStepKind::Delete)
                    Rows.erase(Step.Key);
                else
                    Rows[Step.Key] = {Step.Name, Step.Val};
            });
            if (keepsWrite) conn.Held[t] = CWrite;
            break;
        }
        case TStepKind::Update: {
            int rows = 0;
            for (const auto& [id, row] : view) rows += id >= Step.Key && id <= Step.Key2;
            bool mayFail, mustFail;
            if (!conn.InTx) {
                // Its own transaction: the table's transaction lock, and the write lock at commit.
                mayFail = otherAny || otherTrans || headerBusy;
                mustFail = rows > 0 && otherAny;
            } else {
                mayFail = otherWrite || otherTrans || headerBusy;
                mustFail = rows > 0 && (otherWrite || otherChanged);
            }
            judge(mayFail, mustFail, "an UPDATE of " + table);
            if (!ok) break;
            touched = true;
            if (Outcome.Data != std::to_string(rows))
                fault("an UPDATE of " + table + " affected " + Outcome.Data + " rows, expected " + std::to_string(rows));
            if (rows > 0)
                change([&](TRows& Rows) {
                    for (auto& [id, row] : Rows)
                        if (id >= Step.Key && id <= Step.Key2) row = {Step.Name, row.Val + Step.Val};
                });
            break;
        }
    }

    if (conn.InTx && Step.Kind != TStepKind::Start) {
        if (touched) conn.Held[t] = std::max(conn.Held[t], CRead);
        // A step that failed part-way inside a transaction may have taken the table's lock before
        // it failed; it stays to the end.
        if (!ok && Step.Kind != TStepKind::Unlock && Step.Kind != TStepKind::Commit &&
            Step.Kind != TStepKind::Rollback && Outcome.Locks.Table[1 + t] > heldBefore &&
            Outcome.Locks.Table[1 + t] <= CRead)
            conn.Held[t] = Outcome.Locks.Table[1 + t];
    }
    const std::string locks = CheckLocks(Step.Conn, Outcome.Locks);
    if (!locks.empty()) fault(locks);
    conn.Seen = Outcome.Locks;
    return faults;
}

std::string TLockModel::EndTransaction(int Conn, const TLockState& Locks) {
    TConn& conn = FConns[size_t(Conn)];
    std::string faults;
    conn.InTx = false;
    conn.Changed.clear();
    for (int t = 0; t < CTables; ++t) {
        conn.View[t].clear();
        // A lock the table component took outside the transaction stays held after it; one it
        // took inside ends with it or stays, as long as the component says what it holds.
        if (Locks.Claim[t] < conn.Outside[t])
            faults += std::string(faults.empty() ? "" : "; ") + "the " + LevelName(conn.Outside[t]) +
                      " lock on table " + CTableNames[t] + " taken before the transaction is gone after its end";
        // What the connection held of a lock kept from before the transaction stays as it was
        // then (a write lock kept under a read claim after a change made under it, too).
        const bool kept = Locks.Claim[t] != CNone && Locks.Claim[t] <= conn.Outside[t];
        conn.Held[t] = kept ? std::max(conn.HeldAtStart[t], Locks.Claim[t]) : Locks.Claim[t];
        conn.Claim[t] = conn.Outside[t] = Locks.Claim[t];
    }
    return faults;
}

std::string TLockModel::CheckLocks(int Conn, const TLockState& Locks) const {
    const TConn& conn = FConns[size_t(Conn)];
    std::string faults;
    auto fault = [&faults](const std::string& Text) { faults += (faults.empty() ? "" : "; ") + Text; };
    for (int t = 0; t < CTables; ++t) {
        const std::string table = std::string("table ") + CTableNames[t];
        if (Locks.Claim[t] != conn.Claim[t])
            fault("the table component claims a " + std::string(LevelName(Locks.Claim[t])) + " lock on " + table +
                  ", the model a " + LevelName(conn.Claim[t]) + " lock");
        if (Locks.Table[1 + t] != conn.Held[t])
            fault(ConnName(Conn) + " holds a " + LevelName(Locks.Table[1 + t]) + " lock on " + table + ", the model says " +
                  LevelName(conn.Held[t]));
        // A table changed in a transaction is held for it by its transaction lock, unless the
        // connection holds its write lock from before.
        // A transaction lock comes with the table's lock (or a record lock); one kept alone, after
        // a request that failed, would stop other transactions' writers of the table for nothing.
        if (Locks.Trans[1 + t] && Locks.Table[1 + t] == CNone && Locks.RecordLocks == 0)
            fault(ConnName(Conn) + " holds the transaction lock of " + table + " without any lock on it");
        if (conn.InTx && conn.Changed.count(t) && conn.Held[t] != CWrite && !Locks.Trans[1 + t])
            fault(ConnName(Conn) + " changed " + table + " in its transaction without holding its transaction lock");
    }
    if (Locks.InTransaction != conn.InTx)
        fault(ConnName(Conn) + (Locks.InTransaction ? " is" : " is not") + " in a transaction, the model says otherwise");
    if (!conn.InTx) {
        if (Locks.Table[0] != CNone) fault(ConnName(Conn) + " holds the header lock between operations");
        // A transaction lock taken in a transaction stays after it only with a lock on the table
        // held across it (from a read lock claimed before it).
        for (int id = 0; id <= CTables; ++id)
            if (Locks.Trans[id] && (id == 0 || Locks.Table[id] == CNone || conn.Outside[id - 1] == CNone))
                fault(ConnName(Conn) + " holds a transaction lock outside a transaction");
        if (Locks.OtherTableLocks != 0)
            fault(ConnName(Conn) + " holds " + std::to_string(Locks.OtherTableLocks) + " locks of other tables");
        if (Locks.RecordLocks != 0)
            fault(ConnName(Conn) + " holds " + std::to_string(Locks.RecordLocks) + " record locks between operations");
    }
    return faults;
}

}  // namespace ostra::componentstest::lockmodel
