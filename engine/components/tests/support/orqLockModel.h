// orqLockModel: a small model of two or three connections sharing the tables A and B of one
// database file, for the seeded lock test (orqLockModelTest.cpp): the steps a connection takes
// (table locks, transactions, statements, table-component edits, walks and key searches), what a
// step reported (its outcome, and the locks its connection holds afterwards), and the model that
// knows who holds what and what each connection must see, checks every outcome against that and
// draws the next step.
//
// The model holds for each connection the table lock its table component claims on each table,
// the lock the connection really holds (a claim, or a lock kept to its transaction's end), the
// tables its open transaction changed and its view of them; and the rows committed. A refusal is
// accepted only where another connection holds a conflicting lock (or, for a wait the model
// cannot foresee, where another open transaction that changed a table may hold the file header);
// a lock request that meets a conflicting lock must be refused, and so must a change of a table
// another connection holds any lock on. Every read must show the connection's view; the locks a
// connection reports must be the ones the model says it holds.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ostra::componentstest::lockmodel {

// The two tables of the model: "A" and "B", each ID (primary key PK), NAME (ixName), VAL (ixVal).
inline constexpr int CTables = 2;
inline constexpr const char* CTableNames[CTables] = {"A", "B"};
// Keys are drawn from 1..CKeyRange, names from n0..n(CNames - 1).
inline constexpr int CKeyRange = 24;
inline constexpr int CNames = 6;

// Lock levels as the lock managers answer them.
inline constexpr uint8_t CNone = 0;
inline constexpr uint8_t CRead = 1;
inline constexpr uint8_t CWrite = 4;

enum class TStepKind : char {
    ReadLock = 'r',    // the table component's ReadLockTable
    WriteLock = 'w',   // LockTable
    Unlock = 'u',      // UnlockTable
    Start = 's',       // the connection's StartTransaction
    Commit = 'c',
    Rollback = 'x',
    Select = 'q',      // SELECT ID, NAME, VAL FROM t ORDER BY ID
    SelectName = 'n',  // ... WHERE NAME = Name ORDER BY ID
    Update = 'p',      // UPDATE t SET NAME = Name, VAL = VAL + Val WHERE ID BETWEEN Key AND Key2
    Insert = 'i',      // Append, ID Key, NAME, VAL, Post
    Edit = 'e',        // FindKey Key, Edit, NAME, VAL, Post
    Delete = 'd',      // FindKey Key, Delete
    Walk = 'k',        // First to Eof on PK
    WalkName = 'm',    // First to Eof on ixName
    Find = 'f',        // FindKey Key
};

// One step of one connection. Text: "<conn> <kind> <table> <key> <key2> <name> <val>".
struct TStep {
    int Conn = 0;
    TStepKind Kind = TStepKind::Walk;
    int Table = 0;
    int Key = 0;
    int Key2 = 0;
    std::string Name = "n0";
    int Val = 0;

    std::string Text() const;
    static TStep Parse(const std::string& Text);
};

// What a connection holds after a step, as its lock managers and table components answer.
// Ids: [0] the file header (table lock id 0), [1 + t] table t.
struct TLockState {
    std::array<uint8_t, 1 + CTables> Table{};   // table lock level
    std::array<bool, 1 + CTables> Trans{};      // the table's transaction lock
    std::array<uint8_t, CTables> Claim{};       // the table component's lock (0, 1 or 4)
    int OtherTableLocks = 0;                    // table and transaction locks on other ids
    int RecordLocks = 0;
    bool InTransaction = false;

    std::string Text() const;
    static TLockState Parse(const std::string& Text);
    // For a person: "header 1+T A 4 B 0 claims 4 0 other 1 records 0 in transaction" (+T: the
    // transaction lock too).
    std::string Summary() const;
};

// The outcome of a step. Code 0: success; 10249: refused for a lock (also when a statement's
// 9645 carries it); otherwise the engine's error code (-1 for an error that is not the engine's).
// Data: a read's rows ("id:name:val" joined by ","), "missing" for a key not found, a statement's
// rows affected.
struct TOutcome {
    int Code = 0;
    std::string Error;
    std::string Data;
    TLockState Locks;

    std::string Text() const;
    static TOutcome Parse(const std::string& Text);
};

// A row of a table: NAME and VAL by ID.
struct TRow {
    std::string Name;
    int Val = 0;
    bool operator==(const TRow&) const = default;
};
using TRows = std::map<int, TRow>;

// The rows of a table in the outcome text of a walk or a select ("id:name:val,...").
std::string RowsText(const TRows& Rows);

class TLockModel {
public:
    // Connections 0..Connections-1; both tables hold Initial.
    TLockModel(int Connections, const std::array<TRows, CTables>& Initial);

    // A step that fits the present state, drawn from Random.
    TStep Next(std::mt19937& Random) const;
    // Checks Outcome of Step against the model and moves the model on; the faults found ("" when
    // none).
    std::string Apply(const TStep& Step, const TOutcome& Outcome);
    // The rows committed to table t.
    const TRows& Committed(int Table) const { return FCommitted[Table]; }
    bool InTransaction(int Conn) const { return FConns[Conn].InTx; }

private:
    struct TConn {
        bool InTx = false;
        std::array<uint8_t, CTables> Claim{};      // the table component's lock
        std::array<uint8_t, CTables> Outside{};    // the part of Claim taken outside a transaction
        std::array<uint8_t, CTables> Held{};       // the lock the connection holds
        std::array<uint8_t, CTables> HeldAtStart{};  // ... when its transaction began
        std::set<int> Changed;                     // tables its transaction changed
        std::array<TRows, CTables> View;           // its rows of the tables in Changed
        TLockState Seen;                           // the locks it reported last
    };

    const TRows& ViewOf(int Conn, int Table) const;
    // Another connection than Conn holds a lock on Table of at least Level.
    bool OtherHolds(int Conn, int Table, uint8_t Level) const;
    // Another connection's open transaction holds Table's transaction lock (as it reported), or
    // certainly holds it (it changed the table).
    bool OtherTransLock(int Conn, int Table) const;
    bool OtherChanged(int Conn, int Table) const;
    // Another connection's open transaction changed a table and holds a lock of the file's own
    // (the header's, or one of a system table): a page allocation or a commit may have to wait
    // for it.
    bool OtherHeaderBusy(int Conn) const;
    // The end of Conn's transaction (committed or not): claims as the table components report
    // them (a lock taken outside the transaction must still be claimed), holds as claimed.
    std::string EndTransaction(int Conn, const TLockState& Locks);
    // The locks Conn reported against what the model says it holds.
    std::string CheckLocks(int Conn, const TLockState& Locks) const;

    std::vector<TConn> FConns;
    std::array<TRows, CTables> FCommitted;
};

}  // namespace ostra::componentstest::lockmodel
