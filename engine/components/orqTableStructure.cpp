// orqTableStructure: the table component's structure operations (indexes added and deleted,
// restructure, rebuild, re-index) and the import of another dataset's records.
//
// The change logs of a restructure's validation and the import's lines go to the global logger
// under its line limit. An import logs its field mapping, each record that failed and its totals
// once at the end: its progress is the progress handler's, so a copy of any size adds a handful
// of lines, not lines per record.
#include <algorithm>
#include <exception>
#include <optional>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqLogger.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/Collation.h"
#include "host/SysUtils.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

namespace {

constexpr int32_t C_MINBLOBBLOCKSIZE = 64;
constexpr int32_t C_MAXBLOBBLOCKSIZE = 65536;

// Appends lines to the global logger, together and under its line limit.
void AppendToLog(const std::string& Caller, const TStrings& Lines) {
    if (TDBLogger* logger = GDBLogger()) logger->LogItems(Caller, Lines);
}

void AppendToLog(const std::string& Caller, const std::string& Line) {
    if (TDBLogger* logger = GDBLogger()) logger->LogItem(Caller, Line);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Restructure definitions

void TOrqTable::ReadDefinitionsForRestructure() {
    // A closed table that never reported its definitions reads them now (the index definitions
    // come with the fields). Once a restructure list exists it refers to the definitions, which
    // must then stay as they are.
    if (!Active() && !FRestructureFieldDefs && !FRestructureIndexDefs && FieldDefs().Count() == 0) InitFieldDefs();
}

TRestructureFieldDefs& TOrqTable::GetRestructureFieldDefs() {
    if (!FRestructureFieldDefs) {
        ReadDefinitionsForRestructure();
        auto defs = std::make_unique<TRestructureFieldDefs>();
        defs->Assign(&FieldDefs());
        defs->SetFieldDefs(&FieldDefs());
        FRestructureFieldDefs = std::move(defs);
    }
    return *FRestructureFieldDefs;
}

TRestructureIndexDefs& TOrqTable::GetRestructureIndexDefs() {
    if (!FRestructureIndexDefs) {
        ReadDefinitionsForRestructure();
        auto defs = std::make_unique<TRestructureIndexDefs>();
        defs->Assign(&IndexDefs());
        FRestructureIndexDefs = std::move(defs);
    }
    return *FRestructureIndexDefs;
}

// ---------------------------------------------------------------------------------------------
// Indexes

template <class TChange>
void TOrqTable::ChangeIndexes(const std::string& DroppedIndex, const TChange& Change) {
    const bool wasActive = Active();
    DisableControls();
    TBookmark bookmark;
    std::exception_ptr failure;
    try {
        if (wasActive)
            bookmark = Bookmark();
        else
            Open();
        Change();
        Close();
        TRestructureRecord record;
        RestructureTable(record);
        if (!DroppedIndex.empty() && AnsiCompareText(TOrqDataSet::IndexName(), DroppedIndex) == 0) {
            SetIndexName("");
            bookmark.clear();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The table is left open exactly when it was open before, at its record when that is still
    // there; the controls come back whatever happened.
    try {
        if (wasActive && !Active()) Open();
        if (!wasActive && Active()) Close();
        UpdateIndexDefs();
        if (Active() && !bookmark.empty() && BookmarkValid(bookmark)) GotoBookmark(bookmark);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    EnableControls();
    if (failure) std::rethrow_exception(failure);
}

void TOrqTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
    ChangeIndexes("", [&] {
        TRestructureIndexDefs& indexes = GetRestructureIndexDefs();
        indexes.AddAndSetIndexDef(Name, Fields, Options);
        indexes.ValidateNewIndexDefs(&GetRestructureFieldDefs());
        indexes.ValidateAgainstOriginalDefs(&IndexDefs(), &GetRestructureFieldDefs());
    });
}

void TOrqTable::DeleteIndex(const std::string& Name) {
    ChangeIndexes(Name, [&] {
        auto missing = [&] { OrqDatabaseErrorFmt(9997, "TOrqTable.DeleteIndex", SorqIndexFmt, {Name}, this); };
        if (IndexDefs().Count() == 0 || !FindIndexDefByName(Name)) missing();
        TRestructureIndexDefs& indexes = GetRestructureIndexDefs();
        TRestructureIndexDef* item = indexes.Find(Name);
        if (!item) missing();
        indexes.DeleteItem(item->Index());
    });
}

// ---------------------------------------------------------------------------------------------
// Restructure, rebuild, re-index

int TOrqTable::RestructureTable(const TRestructureRecord& Record) {
    const char* caller = "TOrqTable.RestructureTable";
    CheckInactive();
    if (Memory()) OrqDatabaseError(10766, caller, "", this);
    TOrqDataBase* database = DataBase();
    if (!database) OrqDatabaseError(10112, caller, "", this);
    if (database->InTransaction()) OrqDatabaseError(10122, caller, "", this);
    if (database->Connected() && database->GetLocalConnectedUserCountReleasingIdle(TableName()) > 0)
        OrqDatabaseError(10031, caller, "", this);
    SetMemory(false);

    TRestructureFieldDefs fields;
    fields.Assign(&GetRestructureFieldDefs());
    fields.SetFieldDefs(&FieldDefs());
    TRestructureIndexDefs indexes;
    indexes.Assign(&GetRestructureIndexDefs());
    TStringList changeLog;
    fields.SetChangeLog(&changeLog);
    indexes.SetChangeLog(&changeLog);
    struct TLogOnExit {
        const TStringList& Lines;
        std::string Caller;
        ~TLogOnExit() { AppendToLog(Caller, Lines); }
    } logOnExit{changeLog, caller};

    fields.ValidateAgainstOriginalDefs(&FieldDefs());
    indexes.ValidateAgainstOriginalDefs(&IndexDefs(), &fields);
    if (Record.ResetBlobSize &&
        (Record.BlobBlockSize < C_MINBLOBBLOCKSIZE || Record.BlobBlockSize > C_MAXBLOBBLOCKSIZE))
        OrqDatabaseErrorFmt(10029, caller, "%s is not a valid value (min. length %d, max. length %d) bytes",
                            {std::to_string(Record.BlobBlockSize), C_MINBLOBBLOCKSIZE, C_MAXBLOBBLOCKSIZE}, this);

    // The new definitions are made apart from the table's own, which take them only once the
    // table has them: a refused, failed or cancelled restructure leaves FieldDefs and IndexDefs
    // (and the lists and editors that refer to their items) as they were.
    TFieldDefs newFields(nullptr);
    TIndexDefs newIndexes(nullptr);
    TInternalRestructureRecord request;
    request.NewFieldDefs = &fields;
    request.NewIndexDefs = &indexes;
    request.DestFieldDefs = &newFields;
    request.DestIndexDefs = &newIndexes;
    request.ResetAutoInc = Record.ResetAutoInc;
    request.AutoIncValue = Record.AutoIncValue;
    request.ResetBlobSize = Record.ResetBlobSize;
    request.BlobBlockSize = Record.BlobBlockSize;
    request.ChangeBlobCompression = true;
    request.NewBlobCompression = true;
    request.ChangeSortOrder = Record.ChangeSortOrder;
    request.NewSortOrder = Record.NewSortOrder;
    request.KeepEveryRecord = Record.KeepEveryRecord;
    if (Record.ResetAutoInc || Record.ResetBlobSize || Record.ChangeSortOrder) fields.SetChangeStatus(dcDataChange);
    const int failures = InternalRestructureTable(request);
    if (MaintenanceCancelled()) return failures;
    // FieldDefs and IndexDefs now describe the new structure: lists made from the old one would
    // refer to definitions that are gone.
    FieldDefs().Assign(&newFields);
    IndexDefs().Assign(&newIndexes);
    FRestructureFieldDefs.reset();
    FRestructureIndexDefs.reset();
    return failures;
}

bool TOrqTable::ReIndex(bool Flag) {
    TOrqDataBase* database = DataBase();
    if (!database) OrqDatabaseError(10112, "TOrqTable.ReIndex", "", this);
    database->QueryOpenStatus(true, true);
    CheckActive();
    InternalReIndex(Flag);
    ReapplyFilter();
    First();
    return true;
}

bool TOrqTable::RebuildTable() {
    CheckInactive();
    if (Memory()) OrqDatabaseError(10766, "TOrqTable.RebuildTable", "", this);
    InternalRebuildTable();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Import

int TOrqTable::ImportData(TDataSet& Source) {
    CheckActive();
    Source.CheckBrowseMode();
    if (!FRestructureFieldDefs) OrqDatabaseError(8576, "TOrqTable.ImportData", "FRestructureFieldDefs", this);
    const std::string caller = TableName() + ".DataImport";
    AppendToLog(caller, "Matching fields");

    // The source field of each of this table's fields (null: none).
    std::vector<TField*> sources(size_t(FieldCount()), nullptr);
    for (int i = 0; i < FieldCount() && i < FRestructureFieldDefs->Count(); ++i) {
        const TRestructureFieldDef& def = *FRestructureFieldDefs->GetItems(i);
        const std::string& name = def.SourceFieldName().empty() ? def.Name() : def.SourceFieldName();
        TField* source = Source.FindField(name);
        if (source) {
            sources[size_t(i)] = source;
            AppendToLog(caller, Format("Source field [%s] mapped to Field [%s]", {source->FieldName(), def.Name()}));
        } else {
            AppendToLog(caller, Format("No Source field set for Field [%s]", {def.Name()}));
        }
    }

    // Values of encrypted tables (this one, or an engine table read from) stay out of the log,
    // and so do error texts, which may quote them.
    const auto* engineSource = dynamic_cast<const TOrqDataSet*>(&Source);
    const bool hideValues =
        EncryptionLevel() != encNone || (engineSource != nullptr && engineSource->EncryptionLevel() != encNone);
    const auto shown = [hideValues](const std::string& Text) { return hideValues ? std::string("(not shown)") : Text; };

    const int sourceCount = Source.RecordCount();
    const int step = sourceCount > 0 ? sourceCount / 20 : 0;
    int counter = 0, errors = 0, inserted = 0;
    int64_t progress = 0;
    bool cancel = false;
    // The records are committed in batches of about MaintenanceStepBytes, each batch one automatic
    // transaction: a post alone would commit (and flush) every record. A record that fails is
    // undone by its post inside the batch; a failure that ends the import takes back only the
    // batch it was in.
    const size_t batchRecords = std::max<size_t>(1, MaintenanceStepBytes() / size_t(std::max(RecordBufferSize(), 1)));
    std::optional<TAutoCommitScope> batch;
    size_t inBatch = 0;
    Source.First();
    AppendToLog(caller, "Starting import");
    while (!Source.Eof() && !cancel) {
        if (!batch) batch.emplace(*this);
        try {
            Insert();
            for (size_t i = 0; i < sources.size(); ++i) {
                TField* dest = Fields().Fields(int(i));
                if (!sources[i] || dest->ReadOnly()) continue;
                // An auto-increment field takes the source's number, so a copied record keeps
                // it (and the counter moves past the highest); without one the counter numbers.
                if (dest->DataType() == ftAutoInc && sources[i]->IsNull()) continue;
                try {
                    dest->SetAsVariant(sources[i]->AsVariant());
                } catch (const Exception& E) {
                    std::string value;
                    try {
                        if (!hideValues) value = sources[i]->AsString();
                    } catch (const Exception&) {
                    }
                    AppendToLog(caller,
                                Format("   Record %d  Source field \"%-10s\" could not be converted to Destination "
                                       "field \"%-10s\". Source value \"%s\"   Error: %s",
                                       {counter, sources[i]->FieldName(), dest->FieldName(), shown(value),
                                        shown(E.Message())}));
                    ++errors;
                }
            }
            Post();
            Source.Next();
            ++inserted;
            ++counter;
            progress += 100;
            if (OnUpdateProgress() && step != 0 && counter % step == 0)
                OnUpdateProgress()(int(progress / (sourceCount > 0 ? sourceCount : 1)), cancel);
        } catch (const Exception& E) {
            AppendToLog(caller, Format("Record %d could not be added. Error: %s", {counter, shown(E.Message())}));
            try {
                Cancel();
            } catch (const Exception&) {
            }
            Source.Next();
            ++counter;
            ++errors;
        }
        if (++inBatch == batchRecords || Source.Eof() || cancel) {
            inBatch = 0;
            batch->Commit();
            batch.reset();
        }
    }
    AppendToLog(caller, "Errors detected = " + std::to_string(errors));
    AppendToLog(caller, "Records inserted = " + std::to_string(inserted));
    return inserted;
}

}  // namespace ostra
