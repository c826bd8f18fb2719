// The table structure editor's working state without a display (TTableEditorForm of editor/ui
// only shows it): the fields as rows of the in-memory table "FieldEditor" with the field checks,
// moves and deletes; the indexes being edited, whose key lists name fields by their row
// identifiers ("FieldID" as decimal text joined by ";") so that a rename in the grid keeps them;
// and, at Save, the engine's restructure definitions built from both and handed to the table.
//
// Field rows are numbered 0, 1, 2 ... ("FieldNo") in the order the user sees them; a delete
// renumbers the rows after it, so the numbers stay unique and a move always swaps two neighbours.
// A row added by "Add Field" stays pending (the table in insert state), and a posted row whose
// cells are typed stays in edit state, until it is posted: by leaving it, by another command or
// by Save. The field checks run at every post, so a row typed cell by cell left to right is
// checked whole (a String's size is not asked for before its cell was reached); a refused post
// keeps the row in hand with everything typed.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/orqTable.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/db/DBTypes.h"
#include "host/db/FieldType.h"

namespace ostra {

class TFieldDefs;
class TIndexDefs;
class TOrqDataBase;

inline constexpr const char* CTableEditorCaption = "Table Editor";
inline constexpr int CMaxFieldNameLength = 40;
inline constexpr const char* CUnnamedIndex = "<unnamed>";
// The editor's modes, as the opener passes them.
enum TTableEditMode { temView = 0, temNew = 1, temRestructure = 2 };

// The "Data Type" pick list: the 16 types offered, sorted ignoring case.
extern const std::array<const char*, 16> CFieldTypePickList;
// The type whose framework name is Text (ignoring case, first in code order); ftUnknown when none.
TFieldType FieldTypeFromText(const std::string& Text);
// False for the types that cannot be index keys (bytes, blobs, memos and the object types).
bool FieldTypeCanBeKey(TFieldType Type);

// The enabling SetEditMode (and SetupEditor, for encryption) gives the form's controls.
struct TTableEditorControls {
    bool GridReadOnly = false;
    bool EditButtons = false;   // btnAddIndex, btnDeleteIndex, btnUp, btnDown, btnAddField, btnDeleteField
    bool Borrow = false;        // btnBorrowStructure
    std::string SaveCaption;    // "Done" or "Save"
    bool ResetOptions = false;  // cbResetAutoInc, ebResetAutoInc, cbResetBlob
    bool BlobAndSort = false;   // ebBlobBlockSize, cbSortOrder
    bool Encryption = false;    // cbEncryption
};
// Encryption is offered for a new table of a database that uses encryption only: a restructure
// never changes a table's encryption level, so its choice is not offered there.
TTableEditorControls TableEditorControls(int Mode, bool UseEncryption);

// One field row as the grid shows it.
struct TFieldRow {
    int FieldID = 0;
    int FieldNo = 0;
    std::string Name, DataType;
    int Size = 0;
    bool Required = false;
    std::string SourceFieldName;
};
// The grid's visible columns, in order.
enum TFieldColumn { fcName, fcDataType, fcSize, fcRequired };
inline constexpr const char* CFieldColumnNames[] = {"Field Name", "Data Type", "Size", "Required"};

// One line of an index's details: a key field and whether it is case-insensitive / descending.
struct TIndexDetail {
    std::string FieldName;
    bool CaseInsensitive = false;
    bool Descending = false;
};

// What the index dialog is filled with for an index: the key field names in key order and the
// other key-able fields, sorted.
struct TIndexDialogLists {
    std::vector<std::string> IndexFields, AvailableFields;
};

// What the user chose in the index dialog.
struct TIndexChoice {
    std::string Name;
    std::vector<std::string> Fields;  // key field names, in key order
    bool Unique = false, Primary = false, CaseInsensitive = false, Descending = false;
};

// The table options of the Fields page, as their controls hold them.
struct TTableOptionsInput {
    bool ResetAutoInc = false;
    std::string AutoIncText;
    bool ResetBlob = false;
    bool BlobSizeModified = false;
    std::string BlobSizeText;
    bool SortOrderChanged = false;
    int SortOrderIndex = 0;   // 0 soANSI, 1 soASCII
    int EncryptionIndex = 0;  // 0 encNone, 1 encWeak, 2 encStrong
};

class TTableEditorData {
public:
    // FormCreate: the edit database "MEMORY", the table "FieldEditor" made and opened on index
    // "fieldorder", the lookup cursor on index "primary", the edit index list.
    TTableEditorData();
    ~TTableEditorData();
    TTableEditorData(const TTableEditorData&) = delete;
    TTableEditorData& operator=(const TTableEditorData&) = delete;

    int Mode() const { return FMode; }
    void SetMode(int Value) { FMode = Value; }
    TOrqTable* SourceTable() const { return FSourceTable; }
    void SetSourceTable(TOrqTable* Value) { FSourceTable = Value; }
    TOrqTable& FieldTable() { return *FFieldTable; }
    TRestructureIndexDefs& EditIndexes() { return *FEditIndexes; }
    TRestructureFieldDefs& RestructureFields() { return *FRestructureFields; }
    TRestructureIndexDefs& RestructureIndexes() { return *FRestructureIndexes; }

    // Remembers the table's definitions as the existing ones and loads them (source names and
    // index links kept), then moves to the first row.
    void SetupEditor(TFieldDefs* FieldDefs, TIndexDefs* IndexDefs);
    // Empties the rows and the edit indexes and loads Fields and Indexes; Existing keeps each
    // field's own name as its source and links each index to its definition.
    void LoadDefinitions(const TFieldDefs& Fields, const TIndexDefs& Indexes, bool Existing);
    // Borrow Structure: loads the definitions of TableName in DataBase (connected read-only for
    // the time when it was not connected), not as existing ones.
    void BorrowStructure(TOrqDataBase& DataBase, const std::string& TableName);

    // ---- Field rows
    // The posted rows in field order.
    std::vector<TFieldRow> Rows();
    // True while a row added by AddField is not posted; PendingRow is its content.
    bool Pending() const;
    TFieldRow PendingRow() const;
    // True while a row is in hand: pending, or a posted row with typed cells not yet posted.
    bool Unposted() const;
    // The row the field table stands on (0 when none, the pending row's 0 too).
    int CurrentFieldID() const;
    // Posts the row in hand (the field checks may refuse it; it stays in hand then).
    void PostPending();
    // Makes the row FieldID current (posting a pending row first).
    void SelectField(int FieldID);
    // Starts a new pending row at the end (posting a pending row first).
    void AddField();
    // Writes Text into Column of the row FieldID (0: the pending row), which stays in hand until
    // it is left or posted (another row in hand is posted first). A text that does not convert
    // changes nothing. Required takes "True"/"False".
    void SetFieldValue(int FieldID, TFieldColumn Column, const std::string& Text);
    // Deletes the current row (a pending one is dropped, typed cells are dropped with their row),
    // removes it from every edit index
    // (an index left without fields goes) and renumbers the rows after it.
    void DeleteField();
    // Moves the current row one place up or down; nothing at either end.
    void MoveField(bool Up);

    // ---- Indexes
    // The tree's captions, in list order ("<unnamed>" for an empty name).
    std::vector<std::string> IndexCaptions() const;
    // The edit index a caption stands for; null when none.
    TRestructureIndexDef* FindIndex(const std::string& Caption) const;
    // The key fields of the index with their flags (the row in hand posted first); "FieldID not
    // found: " for a missing row.
    std::vector<TIndexDetail> IndexDetails(const std::string& Caption);
    // The lists the index dialog shows for Index (null: a new index).
    TIndexDialogLists IndexDialogLists(TRestructureIndexDef* Index);
    // Applies the dialog's choice to Index (null: adds a new one); the index changed.
    TRestructureIndexDef* ApplyIndexChoice(TRestructureIndexDef* Index, const TIndexChoice& Choice);
    void DeleteIndex(const std::string& Caption);

    // ---- Save
    // Builds the restructure fields and indexes from the rows and edit indexes and validates
    // them against the existing definitions (the engine's errors on a bad request).
    void BuildRestructureDefs();
    // New mode: creates the table Name from the definitions with the options.
    void CreateNewTable(const std::string& Name, const TTableOptionsInput& Options);
    // Restructure mode, before the work: builds and validates, and returns the question to ask
    // ("" when none).
    std::string RestructureQuestion();
    // The restructure record of the options (integer texts are converted, else EConvertError).
    static TRestructureRecord RestructureRecordOf(const TTableOptionsInput& Options);
    // Hands the built definitions to the source table and restructures it; the engine's result.
    // A refusal or failure of the engine raises an Exception in the user's words, saying that the
    // table is as it was.
    int RunRestructure(const TRestructureRecord& Record);
    // What the last restructure's copy did (records, values cut and emptied, the backup file).
    const TCopyTotals& LastCopyTotals() { return RequireSource().CopyTotals(); }
    // True when the last restructure was cancelled from the progress handler (nothing changed).
    bool LastRestructureCancelled() { return RequireSource().MaintenanceCancelled(); }

private:
    // The lines of the loss question that name records the restructure may drop, known before it
    // runs: key fields of unique indexes whose values may be cut or emptied.
    std::vector<std::string> RecordsThatMayBeDropped() const;
    // The BeforePost checks of the field table.
    void CheckField();
    // The visible cells of the field table's record buffer (the row in hand as typed).
    TFieldRow TypedRow() const;
    // The row of FieldID on the lookup cursor; false when there is none.
    bool FindRow(int FieldID);
    std::string NamesToIdentifiers(const std::string& Names, const std::vector<std::pair<std::string, int>>& Map) const;
    std::string IdentifiersToNames(const std::string& Identifiers);
    TOrqTable& RequireSource();

    std::unique_ptr<TOrqDataBase> FEditDataBase;
    std::unique_ptr<TOrqTable> FFieldTable, FLookupTable;
    std::unique_ptr<TRestructureIndexDefs> FEditIndexes, FRestructureIndexes;
    std::unique_ptr<TRestructureFieldDefs> FRestructureFields;
    TFieldDefs* FExistingFields = nullptr;
    TIndexDefs* FExistingIndexes = nullptr;
    TOrqTable* FSourceTable = nullptr;
    int FMode = temView;
};

// The message after a restructure that ran to its end: Result the engine's count of values and
// records not copied whole, Totals what its copy did. When anything was lost it names the records
// not copied, the values cut and emptied, and the backup copy that holds the table as it was.
std::string RestructureResultText(int Result, const TCopyTotals& Totals);
// The message after a restructure cancelled from the progress panel.
inline constexpr const char* CRestructureCancelled = "The restructure was cancelled: the table is as it was";

}  // namespace ostra
