// orqLockModelConnection: the connections of the seeded lock test (see orqLockModelConnection.h).
#include "orqLockModelConnection.h"

#include <unistd.h>

#include <set>

#include "engine/components/orqTable.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "orqCursorFixture.h"
#include "orqQueryTest.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest::lockmodel {

// Builds the two model tables and runs the model's steps against them. CreateModelTables creates A
// and B with their three indexes and the starting rows. TLocalConnection opens its own database
// connection with short or patient lock waits and keeps a table component open on each table on
// PK. Its Run performs one step, turns any exception into a code and message, returns the table
// component to browse state on PK, and then reads the locks the connection holds. TChildConnection
// runs a non-patient TLocalConnection in a child process and passes steps and outcomes through two
// files, signalled by one-character messages: 'r' ready, 's' step, 'd' done, 'q' quit.
void CreateModelTables(const std::string& Path, const TRows& Rows) {
    auto database = MakeDataBase(Path);
    for (const char* name : CTableNames) {
        CreateTable(*database, name, {{"ID", ftInteger}, {"NAME", ftString, 8}, {"VAL", ftInteger}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}},
                     {"ixName", "NAME", {}},
                     {"ixVal", "VAL", TIndexOptions{ixDescending}}},
                    false);
        auto cursor = OpenCursor(*database, name, false);
        for (const auto& [id, row] : Rows) Insert(*cursor, {{"ID", id}, {"NAME", row.Name}, {"VAL", row.Val}});
    }
}

namespace {

class TLocalConnection : public TModelConnection {
public:
    // The lock waits are set before the tables are opened, so opening them already uses those
    // waits. Non-patient gives two attempts 1 ms apart on both lock managers.
    TLocalConnection(const std::string& Path, bool Patient) {
        FDataBase = ConnectDataBase(Path, Patient ? 10 : 2);
        FDataBase->SetLockRetryInterval(Patient ? 20 : 1);
        // The transaction locks wait longer by default (twenty attempts about 100 ms apart).
        TBaseLockMgr* trans = FDataBase->DiskMgr()->TransactionLockMgr();
        trans->SetLockRetryCount(Patient ? 20 : 2);
        // (Drawn from the process id: forked children share the parent's random state.)
        trans->SetLockRetryInterval(Patient ? 8 + int(getpid() % 5) : 1);
        // A transaction covers a table's rows from its third row on, so that the steps' few rows
        // reach the cover.
        if (!Patient) FDataBase->DiskMgr()->SetRecordLocksBeforeCover(2);
        for (int t = 0; t < CTables; ++t) {
            FTables[t] = std::make_unique<TOrqTable>(nullptr);
            FTables[t]->SetDataBase(FDataBase.get());
            FTables[t]->SetTableName(CTableNames[t]);
            FTables[t]->SetIndexName("PK");
            FTables[t]->Open();
            // The table ids are kept so that Locks can query these tables' entries in the lock
            // managers.
            FTableIDs[t] = uint32_t(FTables[t]->TableDefinition().TableID());
        }
    }

    // The table components hold FDataBase.get() as a raw pointer, so they are released before the
    // database.
    ~TLocalConnection() override {
        for (auto& table : FTables) table.reset();
        FDataBase.reset();
    }

    TOutcome Run(const TStep& Step) override {
        TOutcome outcome;
        TOrqTable& table = *FTables[Step.Table];
        try {
            outcome.Data = Perform(Step, table);
        } catch (const EOrqDatabaseError& E) {
            // An engine error keeps its own code. The exception is 9645 whose message contains
            // "#10249", which is reported as 10249, the lock refusal the model expects.
            outcome.Code = E.ErrorCode;
            outcome.Error = E.what();
            // A statement reports a lock it could not get inside its SQL error.
            if (E.ErrorCode == 9645 && outcome.Error.find("#10249") != std::string::npos) outcome.Code = 10249;
        } catch (const std::exception& E) {
            outcome.Code = -1;
            outcome.Error = E.what();
        }
        // A failed Post or Edit can leave the table in insert or edit state. Cancelling returns it
        // to browse for the next step. A failed cancel only adds to Error and leaves Code
        // unchanged.
        if (table.State() != dsBrowse) {
            try {
                table.Cancel();
            } catch (const std::exception& E) {
                outcome.Error += std::string(" (and the cancel failed: ") + E.what() + ")";
            }
        }
        // A WalkName that throws part way leaves ixName selected. Errors from switching back are
        // ignored, because Code already tells the model the step's fate.
        if (table.IndexName() != "PK") {
            try {
                table.SetIndexName("PK");
            } catch (const std::exception&) {
            }
        }
        // The locks are read after the cleanup, so they describe the state the next step starts
        // from.
        outcome.Locks = Locks();
        return outcome;
    }

private:
    static std::string RowText(TOrqTable& Table) {
        return Table.FieldByName("ID")->AsString() + ":" + Table.FieldByName("NAME")->AsString() + ":" +
               Table.FieldByName("VAL")->AsString();
    }

    static std::string WalkText(TOrqTable& Table) {
        std::string text;
        // Rows are joined by commas in index order; an empty table gives "".
        for (Table.First(); !Table.Eof(); Table.Next()) text += (text.empty() ? "" : ",") + RowText(Table);
        return text;
    }

    std::string Perform(const TStep& Step, TOrqTable& Table) {
        const std::string name = CTableNames[Step.Table];
        auto setFields = [&] {
            Table.FieldByName("NAME")->SetAsString(Step.Name);
            Table.FieldByName("VAL")->SetAsInteger(Step.Val);
        };
        switch (Step.Kind) {
            case TStepKind::ReadLock: Table.ReadLockTable(); return "";
            case TStepKind::WriteLock: Table.LockTable(); return "";
            case TStepKind::Unlock: Table.UnlockTable(); return "";
            case TStepKind::Start: FDataBase->StartTransaction(); return "";
            case TStepKind::Commit: FDataBase->Commit(); return "";
            case TStepKind::Rollback: FDataBase->Rollback(); return "";
            case TStepKind::Select:
            case TStepKind::SelectName: {
                std::string sql = "SELECT ID, NAME, VAL FROM " + name;
                if (Step.Kind == TStepKind::SelectName) sql += " WHERE NAME = '" + Step.Name + "'";
                std::string text;
                for (std::string row : SelectRows(*FDataBase, sql + " ORDER BY ID")) {
                    // SelectRows separates the columns with '|'. Replacing each with ':' gives the
                    // "id:name:val" form that RowsText produces.
                    std::replace(row.begin(), row.end(), '|', ':');
                    text += (text.empty() ? "" : ",") + row;
                }
                return text;
            }
            case TStepKind::Update:
                // The result is the number of rows affected, as text. Key 3 and Key2 5 select IDs
                // 3, 4 and 5; a Key above Key2 matches no row and gives "0".
                return std::to_string(ExecSql(*FDataBase, "UPDATE " + name + " SET NAME = '" + Step.Name +
                                                              "', VAL = VAL + " + std::to_string(Step.Val) +
                                                              " WHERE ID >= " + std::to_string(Step.Key) +
                                                              " AND ID <= " + std::to_string(Step.Key2)));
            case TStepKind::Insert:
                Table.Append();
                Table.FieldByName("ID")->SetAsInteger(Step.Key);
                setFields();
                Table.Post();
                return "";
            case TStepKind::Edit:
            case TStepKind::Delete:
                // A key that is not found is reported as "missing", not as an error, and neither
                // Edit nor Delete is attempted.
                if (!Table.FindKey({Variant(Step.Key)})) return "missing";
                if (Step.Kind == TStepKind::Delete) {
                    Table.Delete();
                    return "";
                }
                Table.Edit();
                setFields();
                Table.Post();
                return "";
            case TStepKind::Walk: return WalkText(Table);
            case TStepKind::WalkName: {
                // The walk runs on ixName and PK is selected again afterwards. If the walk throws,
                // Run restores PK.
                Table.SetIndexName("ixName");
                std::string text = WalkText(Table);
                Table.SetIndexName("PK");
                return text;
            }
            case TStepKind::Find: return Table.FindKey({Variant(Step.Key)}) ? RowText(Table) : "missing";
        }
        // This is reached only for a kind outside the enumeration.
        return "";
    }

    // What this connection holds, as its lock managers and table components answer.
    TLockState Locks() const {
        // Slot 0 is the file header, lock id 0, and slot 1 + t is table t's id. The table level is
        // the raw lock type. The transaction entry records only whether any lock is held.
        TLockState state;
        TDiskMgr* disk = FDataBase->DiskMgr();
        TBaseLockMgr* tables = disk->TableLockMgr();
        TBaseLockMgr* trans = disk->TransactionLockMgr();
        std::set<uint32_t> known{0};
        for (int i = 0; i <= CTables; ++i) {
            const uint32_t id = i == 0 ? 0 : FTableIDs[i - 1];
            known.insert(id);
            state.Table[i] = uint8_t(tables->QueryLockType(id));
            state.Trans[i] = trans->QueryLockType(id) != CLockTypeNone;
        }
        // These are the distinct ids, in either manager, other than the header and the two tables.
        // An id locked in both managers counts once.
        std::set<uint32_t> others;
        for (TBaseLockMgr* manager : {tables, trans})
            for (int i = 0; i < manager->Locks().Count(); ++i)
                if (const uint32_t id = manager->Locks().LockItems(i)->RqID(); !known.count(id)) others.insert(id);
        state.OtherTableLocks = int(others.size());
        state.RecordLocks = disk->RecordLockMgr()->GetLockCount();
        for (int t = 0; t < CTables; ++t)
            state.Claim[t] = FTables[t]->WriteLocked() ? CWrite : FTables[t]->TableLocked() ? CRead : CNone;
        state.InTransaction = FDataBase->InTransaction();
        return state;
    }

    std::unique_ptr<TTestDataBase> FDataBase;
    std::unique_ptr<TOrqTable> FTables[CTables];
    uint32_t FTableIDs[CTables] = {};
};

// The parent's side of a connection in a child process: a step goes out as a file and a message
// ('s'), its outcome comes back as a file and a message ('d').
class TChildConnection : public TModelConnection {
public:
    // FStepFile and FOutcomeFile are declared before FChild, so they are built before the lambda
    // copies them. Reordering the members would hand the child empty paths.
    TChildConnection(const std::string& Path, const std::string& Folder, int Number)
        : FStepFile(Folder + "/step" + std::to_string(Number)),
          FOutcomeFile(Folder + "/outcome" + std::to_string(Number)),
          FChild([Path, steps = FStepFile, outcomes = FOutcomeFile](test::Child& Self) {
              TLocalConnection connection(Path, false);
              Self.Send('r');
              // Each 's' runs the step read from the step file and writes its outcome before
              // answering 'd'. Any other message, such as 'q', ends the loop, and the child
              // returns 0.
              for (char message = Self.Receive(); message == 's'; message = Self.Receive()) {
                  test::WriteAll(outcomes, connection.Run(TStep::Parse(test::ReadAll(steps))).Text());
                  Self.Send('d');
              }
              return 0;
          }) {
        // The constructor waits until the child has connected and opened its tables.
        if (FChild.Receive() != 'r') throw std::runtime_error("the child connection did not start");
    }

    // 'q' ends the child's loop, and Wait joins it before the files' names go away.
    ~TChildConnection() override {
        FChild.Send('q');
        FChild.Wait();
    }

    TOutcome Run(const TStep& Step) override {
        test::WriteAll(FStepFile, Step.Text());
        FChild.Send('s');
        // If the reply is not 'd', the outcome has code -1 and empty locks; the outcome file is
        // not read.
        if (FChild.Receive() != 'd') return TOutcome{-1, "the child connection died", "", {}};
        return TOutcome::Parse(test::ReadAll(FOutcomeFile));
    }

private:
    std::string FStepFile, FOutcomeFile;
    test::Child FChild;
};

}  // namespace

// The connection runs in the calling process and shares nothing with the other connections except
// the database file Path.
std::unique_ptr<TModelConnection> LocalConnection(const std::string& Path, bool Patient) {
    return std::make_unique<TLocalConnection>(Path, Patient);
}

// Number has to differ between the child connections sharing Folder, or their step and outcome
// files collide.
std::unique_ptr<TModelConnection> ChildConnection(const std::string& Path, const std::string& Folder, int Number) {
    return std::make_unique<TChildConnection>(Path, Folder, Number);
}

}  // namespace ostra::componentstest::lockmodel
