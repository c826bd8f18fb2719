// The table structure editor's working state.
#include "editor/core/TableEditorRules.h"

#include <algorithm>

#include "engine/components/orqDataBase.h"
#include "engine/storage/orqErrors.h"
#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

// Sixteen type names in alphabetical order for the data type column. FieldTypeFromText reads them
// back ignoring case.
const std::array<const char*, 16> CFieldTypePickList = {
    "AutoInc", "Blob",   "Boolean", "Bytes",   "Currency", "Date",     "DateTime", "Float",
    "FmtMemo", "Graphic", "Integer", "Memo",   "SmallInt", "String",   "Time",     "Word"};

namespace {

// The one memory table that both components open under this name.
constexpr char CFieldEditor[] = "FieldEditor";
// FieldID is an auto-increment identity for each row, and the edit indexes name their key fields
// by it. FieldNo is the display order. SourceFieldName is the field of the existing table a row
// came from, empty for a new field.
constexpr char CFieldID[] = "FieldID";
constexpr char CFieldNo[] = "FieldNo";
constexpr char CSourceFieldName[] = "SourceFieldName";

// The names of a ";"-separated list, in order (empty parts dropped).
std::vector<std::string> SplitList(const std::string& List) {
    std::vector<std::string> parts;
    size_t start = 0;
    // A final part is still taken when the text has no closing ';', because find's npos is clamped
    // to the size. Example: "a;;b;" gives a and b.
    while (start <= List.size()) {
        const size_t end = std::min(List.find(';', start), List.size());
        if (end > start) parts.push_back(List.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}
std::string JoinList(const std::vector<std::string>& Parts) {
    std::string joined;
    // Separators go only between parts, so an empty list joins to "".
    for (const std::string& part : Parts) joined += (joined.empty() ? "" : ";") + part;
    return joined;
}
bool InList(const std::string& List, const std::string& Item) {
    const std::vector<std::string> parts = SplitList(List);
    // Identifiers are compared exactly.
    return std::find(parts.begin(), parts.end(), Item) != parts.end();
}

// A count with a comma between each group of three digits ("9,900").
std::string Thousands(int Value) {
    // The value is widened to 64 bits before negating, so the lowest int does not overflow.
    // Example: -1234567 gives "1234567", commas are inserted at 4 and then 1, and the result is
    // "-1,234,567".
    std::string digits = std::to_string(Value < 0 ? -int64_t(Value) : int64_t(Value));
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return (Value < 0 ? "-" : "") + digits;
}

// A field type as the user names it: "Integer", "String(2)".
std::string TypeText(TFieldType Type, int Size) {
    const std::string name = FieldTypeName(Type);
    // Only String, WideString and Bytes carry a size in the text. Example: ftString with size 20
    // gives the type name followed by "(20)".
    return Type == ftString || Type == ftWideString || Type == ftBytes ? name + "(" + std::to_string(Size) + ")" : name;
}

// The text of an engine error the user reads: the error's own detail without the engine's frame
// (its code and row message), else its message.
std::string EngineErrorDetail(const EOrqDatabaseError& E) {
    const std::string message = E.Message();
    const size_t code = message.find("(error code #");
    const size_t dash = code == std::string::npos ? std::string::npos : message.find(") - ", code);
    // Example: a message "... (error code #5) - Key violation" gives "Key violation". Without the
    // code marker, or the ") - " after it, the error's ErrorMessage is used instead of the full
    // message.
    return dash == std::string::npos ? E.ErrorMessage : message.substr(dash + 4);
}

}  // namespace

TFieldType FieldTypeFromText(const std::string& Text) {
    // Type codes are tried in order, ignoring case. Unknown text gives ftUnknown, which CheckField
    // rejects.
    for (int code = 0; code < C_FIELDTYPECOUNT; ++code)
        if (SameText(Text, FieldTypeNames[code])) return TFieldType(code);
    return ftUnknown;
}

bool FieldTypeCanBeKey(TFieldType Type) {
    // Blob, memo, byte and structured types cannot be keys, and every other type can.
    // IndexDialogLists and BuildRestructureDefs both rely on this list.
    switch (Type) {
        case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
        case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT: case ftArray:
        case ftReference: case ftDataSet:
            return false;
        default:
            return true;
    }
}

TTableEditorControls TableEditorControls(int Mode, bool UseEncryption) {
    TTableEditorControls controls;
    // Every mode other than view edits. Borrowing and encryption belong only to a new table, and
    // the reset options belong only to a restructure.
    const bool editing = Mode != temView;
    controls.GridReadOnly = !editing;
    controls.EditButtons = editing;
    controls.Borrow = Mode == temNew;
    controls.SaveCaption = editing ? "Save" : "Done";
    controls.ResetOptions = Mode == temRestructure;
    controls.BlobAndSort = editing;
    controls.Encryption = Mode == temNew && UseEncryption;
    return controls;
}

std::string RestructureResultText(int Result, const TCopyTotals& Totals) {
    // The short text is used only when the restructure returned 0 and the totals report nothing
    // lost.
    if (Result == 0 && !Totals.AnythingLost()) return "The table has been restructured";
    std::string text = "The table has been restructured, with data conversion errors reported.\n\n";
    // Example: Records 10000 and Stored 9900 give "Records copied: 9,900 of 10,000" followed by
    // the count not copied.
    if (Totals.Records > 0 || Totals.AnythingLost()) {
        text += "Records copied: " + Thousands(Totals.Stored) + " of " + Thousands(Totals.Records) +
                " (not copied: " + Thousands(Totals.RecordsNotCopied()) + ")\n";
        text += "Values cut to fit: " + Thousands(Totals.ValuesCut) + "\n";
        text += "Values left empty (not convertible): " + Thousands(Totals.ValuesEmptied) + "\n\n";
    }
    if (!Totals.BackupFile.empty())
        text += "The table as it was is kept in the backup copy:\n" + FileNameToAnsi(Totals.BackupFile) + "\n\n";
    return text + "Detailed error messages can be found in the log";
}

// ---------------------------------------------------------------------------------------------
// Construction

TTableEditorData::TTableEditorData()
    : FEditDataBase(std::make_unique<TOrqDataBase>(nullptr)),
      FFieldTable(std::make_unique<TOrqTable>(nullptr)),
      FLookupTable(std::make_unique<TOrqTable>(nullptr)),
      FEditIndexes(std::make_unique<TRestructureIndexDefs>()),
      FRestructureIndexes(std::make_unique<TRestructureIndexDefs>()),
      FRestructureFields(std::make_unique<TRestructureFieldDefs>()) {
    // The editor's rows live in a memory database, connected here so the table can be created
    // below.
    FEditDataBase->SetDataBaseName(C_MEMORYDATABASENAME);
    FEditDataBase->SetConnected(true);
    // Both components open the same memory table. FFieldTable is the edited cursor in field order.
    // FLookupTable is a second cursor on the primary index, so rows can be found by FieldID
    // without moving the row being edited.
    for (TOrqTable* table : {FFieldTable.get(), FLookupTable.get()}) {
        table->SetDataBase(FEditDataBase.get());
        table->SetTableName(CFieldEditor);
        table->SetMemory(true);
    }
    // The name columns hold the longest name the engine allows, so no name is cut.
    TFieldDefs& fields = FFieldTable->FieldDefs();
    fields.Add(CFieldID, ftAutoInc);
    fields.Add(CFieldNo, ftInteger);
    // Both name columns are sized to CMaxFieldNameLength so a name is never cut on storage.
    fields.Add(CFieldColumnNames[fcName], ftString, CMaxFieldNameLength);
    fields.Add(CFieldColumnNames[fcDataType], ftString, 15);
    fields.Add(CFieldColumnNames[fcSize], ftInteger);
    fields.Add(CFieldColumnNames[fcRequired], ftBoolean);
    fields.Add(CSourceFieldName, ftString, CMaxFieldNameLength);
    // "primary" serves FindRow lookups by FieldID. "fieldorder" gives the edited cursor its
    // display order by FieldNo.
    FFieldTable->IndexDefs().Add("primary", CFieldID, TIndexOptions{ixPrimary, ixUnique});
    FFieldTable->IndexDefs().Add("fieldorder", CFieldNo, TIndexOptions{});
    FFieldTable->CreateTable();
    FFieldTable->SetIndexName("fieldorder");
    // Every post runs CheckField. A row that fails raises and stays in edit or insert state, so no
    // invalid row is ever posted.
    FFieldTable->BeforePost = [this](TDataSet*) { CheckField(); };
    FFieldTable->Open();
    // The lookup cursor can open only after CreateTable has made the table.
    FLookupTable->SetIndexName("primary");
    FLookupTable->Open();
    // Both index lists get the same key limits, so the edit list and the restructure list are
    // checked alike.
    for (TRestructureIndexDefs* list : {FEditIndexes.get(), FRestructureIndexes.get()}) {
        list->SetMaximumKeySize(500);
        list->SetMaximumKeyFieldCount(32);
    }
}

TTableEditorData::~TTableEditorData() {
    try {
        // An unposted row is cancelled before closing. The catch below keeps a failing close from
        // escaping the destructor.
        if (FFieldTable->State() != dsBrowse && FFieldTable->Active()) FFieldTable->Cancel();
        FFieldTable->Close();
        FLookupTable->Close();
        FEditDataBase->SetConnected(false);
    } catch (...) {
    }
}

TOrqTable& TTableEditorData::RequireSource() {
    // Creating and restructuring both need the source table component, and raise without it.
    if (!FSourceTable) throw Exception("No source table is assigned");
    return *FSourceTable;
}

// ---------------------------------------------------------------------------------------------
// Loading definitions

void TTableEditorData::SetupEditor(TFieldDefs* FieldDefs, TIndexDefs* IndexDefs) {
    // The existing definitions are kept for validation and for detecting dropped fields in
    // RestructureQuestion.
    FExistingFields = FieldDefs;
    FExistingIndexes = IndexDefs;
    FRestructureFields->SetFieldDefs(FieldDefs);
    // The rows are loaded only when both lists are given. Otherwise the field table keeps its
    // content.
    if (FieldDefs && IndexDefs) LoadDefinitions(*FieldDefs, *IndexDefs, true);
    FFieldTable->First();
}

void TTableEditorData::LoadDefinitions(const TFieldDefs& Fields, const TIndexDefs& Indexes, bool Existing) {
    // An unposted row is dropped first, since the table is emptied anyway.
    if (FFieldTable->State() != dsBrowse) FFieldTable->Cancel();
    FFieldTable->EmptyTable();
    FEditIndexes->Clear();
    // Maps each field name to the FieldID its new row received. Indexes store FieldIDs instead of
    // names, so renaming a field in the grid does not break them.
    std::vector<std::pair<std::string, int>> map;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TFieldDef& def = *Fields.Items(i);
        FFieldTable->Append();
        FFieldTable->FieldByName(CFieldColumnNames[fcName])->SetAsString(def.Name());
        FFieldTable->FieldByName(CFieldColumnNames[fcDataType])->SetAsString(FieldTypeName(def.DataType()));
        FFieldTable->FieldByName(CFieldColumnNames[fcSize])->SetAsInteger(def.Size());
        FFieldTable->FieldByName(CFieldColumnNames[fcRequired])->SetAsBoolean(def.Required());
        // Only fields of the table being restructured get a source. Borrowed fields are new fields
        // of the new table.
        if (Existing) FFieldTable->FieldByName(CSourceFieldName)->SetAsString(def.Name());
        FFieldTable->Post();
        // After Post, the current record holds the FieldID the auto-increment assigned.
        map.emplace_back(def.Name(), FFieldTable->FieldByName(CFieldID)->AsInteger());
    }
    for (int i = 0; i < Indexes.Count(); ++i) {
        TIndexDef& def = *Indexes.Items(i);
        TRestructureIndexDef& index = *FEditIndexes->AddIndexDef();
        index.SetName(def.Name());
        index.SetOptions(def.Options());
        // Example: fields "Name;City" with Name at 1 and City at 2 become "1;2".
        index.SetFields(NamesToIdentifiers(def.Fields(), map));
        index.SetCaseInsFields(NamesToIdentifiers(def.CaseInsFields(), map));
        index.SetDescFields(NamesToIdentifiers(def.DescFields(), map));
        // Only indexes of the table itself keep their source definition, so borrowed indexes count
        // as new.
        index.SetSourceIndexDef(Existing ? &def : nullptr);
    }
    FFieldTable->First();
}

void TTableEditorData::BorrowStructure(TOrqDataBase& DataBase, const std::string& TableName) {
    const bool wasReadOnly = DataBase.ReadOnly();
    const bool wasConnected = DataBase.Connected();
    TOrqTable table(nullptr);
    // A closed database is opened read-only just for this read. A connected one is used as it is.
    if (!wasConnected) {
        DataBase.SetReadOnly(true);
        DataBase.SetConnected(true);
    }
    try {
        table.SetDataBase(&DataBase);
        table.SetTableName(TableName);
        table.Open();
        LoadDefinitions(table.FieldDefs(), table.IndexDefs(), false);
        table.Close();
    } catch (...) {
        table.Close();
        if (!wasConnected) {
            DataBase.SetConnected(false);
            DataBase.SetReadOnly(wasReadOnly);
        }
        throw;
    }
    if (!wasConnected) {
        DataBase.SetConnected(false);
        DataBase.SetReadOnly(wasReadOnly);
    }
}

// Names are matched ignoring case, taking the first match. A name with no row is dropped from the
// list.
std::string TTableEditorData::NamesToIdentifiers(const std::string& Names,
                                                 const std::vector<std::pair<std::string, int>>& Map) const {
    std::vector<std::string> ids;
    for (const std::string& name : SplitList(Names))
        for (const auto& [known, id] : Map)
            if (SameText(known, name)) {
                ids.push_back(std::to_string(id));
                break;
            }
    return JoinList(ids);
}

// Example: "1;x;2" with rows 1 Name and 2 City gives "Name;City". Text that is not a number, and
// unknown identifiers, are dropped. FindRow moves the lookup cursor.
std::string TTableEditorData::IdentifiersToNames(const std::string& Identifiers) {
    std::vector<std::string> names;
    for (const std::string& id : SplitList(Identifiers)) {
        int value = 0;
        if (TryStrToInt(id, value) && FindRow(value))
            names.push_back(FLookupTable->FieldByName(CFieldColumnNames[fcName])->AsString());
    }
    return JoinList(names);
}

// ---------------------------------------------------------------------------------------------
// Field rows

void TTableEditorData::CheckField() {
    TOrqTable& t = *FFieldTable;
    // A new row without a number takes the current record count, which puts it after the last row.
    // Example: rows 0, 1 and 2 give the new row FieldNo 3. DeleteField keeps the numbers dense, so
    // this number is never already taken.
    if (t.State() == dsInsert && t.FieldByName(CFieldNo)->IsNull())
        t.FieldByName(CFieldNo)->SetAsInteger(t.RecordCount());
    const TFieldType type = FieldTypeFromText(t.FieldByName(CFieldColumnNames[fcDataType])->AsString());
    if (type == ftUnknown) throw Exception("Invalid/Unknown field type specified");
    TField& size = *t.FieldByName(CFieldColumnNames[fcSize]);
    // String sizes run from 1 to 255 and WideString sizes from 1 to 127, with both ends accepted.
    // Example: String with size 300, or with no size, raises.
    if (type == ftString || type == ftWideString) {
        const int limit = type == ftString ? 255 : 127;
        if (size.IsNull() || size.AsInteger() < 1 || size.AsInteger() > limit)
            throw Exception("Invalid field size specified (Valid range: 0 < Size < " + std::to_string(limit) + ")");
    } else if (type != ftBytes && type != ftVarBytes) {
        // Byte fields keep their size: the engine stores them at that size, and a size of 0
        // would lose their data on a restructure (the engine checks the size itself).
        size.SetAsInteger(0);
    }
    // Every check here raises before the post, so the row stays in hand for correction.
    const std::string name = t.FieldByName(CFieldColumnNames[fcName])->AsString();
    if (name.empty()) throw Exception("A field name is required (0 < Length < 40)");
    if (int(name.size()) > CMaxFieldNameLength)
        throw Exception("Field name is greater than the maximum length allowed (0 < Length < " +
                        std::to_string(CMaxFieldNameLength) + ")");
    // Names differ ignoring case, as the engine looks fields up.
    const int self = t.State() == dsInsert ? 0 : t.FieldByName(CFieldID)->AsInteger();
    for (const TFieldRow& row : Rows())
        if (row.FieldID != self && AnsiSameText(row.Name, name))
            throw Exception("Another field is named '" + row.Name + "' already: each field needs a name of its own");
}

// Moves the lookup cursor to the row of FieldID and returns whether it was found. Callers read the
// row from FLookupTable afterwards.
bool TTableEditorData::FindRow(int FieldID) { return FLookupTable->FindKey({Variant(FieldID)}); }

std::vector<TFieldRow> TTableEditorData::Rows() {
    std::vector<TFieldRow> rows;
    TOrqTable& t = *FLookupTable;
    // Every posted row is read through the lookup cursor, which leaves the edited cursor where it
    // is.
    t.First();
    while (!t.Eof()) {
        TFieldRow row;
        row.FieldID = t.FieldByName(CFieldID)->AsInteger();
        row.FieldNo = t.FieldByName(CFieldNo)->AsInteger();
        row.Name = t.FieldByName(CFieldColumnNames[fcName])->AsString();
        row.DataType = t.FieldByName(CFieldColumnNames[fcDataType])->AsString();
        row.Size = t.FieldByName(CFieldColumnNames[fcSize])->AsInteger();
        row.Required = t.FieldByName(CFieldColumnNames[fcRequired])->AsBoolean();
        row.SourceFieldName = t.FieldByName(CSourceFieldName)->AsString();
        rows.push_back(row);
        t.Next();
    }
    // Display order is by FieldNo, with FieldID breaking any tie.
    std::stable_sort(rows.begin(), rows.end(), [](const TFieldRow& A, const TFieldRow& B) {
        return A.FieldNo != B.FieldNo ? A.FieldNo < B.FieldNo : A.FieldID < B.FieldID;
    });
    // A row in edit state shows what was typed into it (the lookup cursor sees it as posted).
    if (FFieldTable->State() == dsEdit) {
        const int id = CurrentFieldID();
        for (TFieldRow& row : rows)
            if (row.FieldID == id) {
                const TFieldRow typed = TypedRow();
                row.Name = typed.Name;
                row.DataType = typed.DataType;
                row.Size = typed.Size;
                row.Required = typed.Required;
            }
    }
    return rows;
}

// Pending covers only a new row. Unposted covers new and edited rows alike.
bool TTableEditorData::Pending() const { return FFieldTable->State() == dsInsert; }

bool TTableEditorData::Unposted() const { return FFieldTable->State() != dsBrowse; }

TFieldRow TTableEditorData::PendingRow() const { return Pending() ? TypedRow() : TFieldRow(); }

// Only the cells the user types are filled in. FieldID, FieldNo and SourceFieldName are left at
// their defaults.
TFieldRow TTableEditorData::TypedRow() const {
    TFieldRow row;
    const TOrqTable& t = *FFieldTable;
    row.Name = t.FieldByName(CFieldColumnNames[fcName])->AsString();
    row.DataType = t.FieldByName(CFieldColumnNames[fcDataType])->AsString();
    row.Size = t.FieldByName(CFieldColumnNames[fcSize])->AsInteger();
    row.Required = t.FieldByName(CFieldColumnNames[fcRequired])->AsBoolean();
    return row;
}

int TTableEditorData::CurrentFieldID() const {
    // 0 means no existing row: the table is empty, or a new row is in hand.
    if (FFieldTable->State() == dsInsert || FFieldTable->IsEmpty()) return 0;
    return FFieldTable->FieldByName(CFieldID)->AsInteger();
}

void TTableEditorData::PostPending() {
    // The post runs CheckField. When it raises, the row stays unposted and the caller's step after
    // it does not happen.
    if (FFieldTable->State() != dsBrowse) FFieldTable->Post();
}

void TTableEditorData::SelectField(int FieldID) {
    PostPending();
    // Posting first applies the checks of the row being left.
    if (FieldID != CurrentFieldID()) FFieldTable->Locate(CFieldID, Variant(FieldID), {});
}

void TTableEditorData::AddField() {
    PostPending();
    // The new row's FieldNo is set when it is posted, by CheckField.
    FFieldTable->Append();
}

void TTableEditorData::SetFieldValue(int FieldID, TFieldColumn Column, const std::string& Text) {
    // A name is checked before it is written: the column would otherwise cut it.
    if (Column == fcName && int(Text.size()) > CMaxFieldNameLength)
        throw Exception("Field name is greater than the maximum length allowed (0 < Length < " +
                        std::to_string(CMaxFieldNameLength) + ")");
    // FieldID 0 addresses the pending new row. Without one, the value is dropped.
    if (FieldID != 0) {
        // The row stays in hand until it is left: its checks wait for the cells after this one.
        if (FFieldTable->State() != dsEdit || FieldID != CurrentFieldID()) SelectField(FieldID);
        if (FFieldTable->State() == dsBrowse) FFieldTable->Edit();
    } else if (!Pending()) {
        return;
    }
    TField& field = *FFieldTable->FieldByName(CFieldColumnNames[Column]);
    if (Column == fcSize)
        Text.empty() ? field.Clear() : field.SetAsInteger(StrToInt(Text));
    else if (Column == fcRequired)
        field.SetAsBoolean(SameText(Text, "True"));
    else
        field.SetAsString(Text);
}

void TTableEditorData::DeleteField() {
    TOrqTable& t = *FFieldTable;
    // A row not yet posted is just dropped. It has no identifier in any index.
    if (t.State() == dsInsert) return t.Cancel();
    if (t.State() == dsEdit) t.Cancel();  // the row goes: what was typed into it goes too
    if (t.IsEmpty()) return;
    const int id = t.FieldByName(CFieldID)->AsInteger();
    const int no = t.FieldByName(CFieldNo)->AsInteger();
    // The index definitions hold FieldIDs, so the field's identifier text is taken out of them
    // before its row goes.
    FEditIndexes->DeleteField(std::to_string(id));
    t.Delete();
    // The rows after it close the gap, so a new row's number (the row count) is never taken.
    std::vector<int> later;
    // Example: with FieldNo 0 to 3, deleting 1 renumbers rows 2 and 3 to 1 and 2.
    for (const TFieldRow& row : Rows())
        if (row.FieldNo > no) later.push_back(row.FieldID);
    for (int laterID : later) {
        FindRow(laterID);
        FLookupTable->Edit();
        FLookupTable->FieldByName(CFieldNo)->SetAsInteger(FLookupTable->FieldByName(CFieldNo)->AsInteger() - 1);
        FLookupTable->Post();
    }
    // The renumbering went through the lookup cursor, so the edited cursor is refreshed to show
    // it.
    t.Refresh();
}

void TTableEditorData::MoveField(bool Up) {
    PostPending();
    TOrqTable& t = *FFieldTable;
    if (t.IsEmpty()) return;
    const int id = t.FieldByName(CFieldID)->AsInteger();
    const int n = t.FieldByName(CFieldNo)->AsInteger();
    // The first row cannot move up and the last cannot move down, so both calls do nothing.
    if ((Up && n == 0) || (!Up && n >= t.RecordCount() - 1)) return;
    const int other = Up ? n - 1 : n + 1;
    int otherID = 0;
    for (const TFieldRow& row : Rows())
        if (row.FieldNo == other) otherID = row.FieldID;
    auto renumber = [this](int FieldID, int No) {
        FindRow(FieldID);
        FLookupTable->Edit();
        FLookupTable->FieldByName(CFieldNo)->SetAsInteger(No);
        FLookupTable->Post();
    };
    // Example: moving FieldNo 2 up gives the row at 1 number 2 and the moved row number 1.
    if (otherID != 0) renumber(otherID, n);
    renumber(id, other);
    t.Refresh();
    // The edited cursor returns to the moved row.
    t.Locate(CFieldID, Variant(id), {});
}

// ---------------------------------------------------------------------------------------------
// Indexes

std::vector<std::string> TTableEditorData::IndexCaptions() const {
    std::vector<std::string> captions;
    for (int i = 0; i < FEditIndexes->Count(); ++i) {
        const std::string& name = FEditIndexes->GetItems(i)->Name();
        // An unnamed index is listed under CUnnamedIndex, and FindIndex maps that caption back to
        // the empty name.
        captions.push_back(name.empty() ? CUnnamedIndex : name);
    }
    return captions;
}

TRestructureIndexDef* TTableEditorData::FindIndex(const std::string& Caption) const {
    return FEditIndexes->Find(Caption == CUnnamedIndex ? std::string() : Caption);
}

std::vector<TIndexDetail> TTableEditorData::IndexDetails(const std::string& Caption) {
    PostPending();  // the details show the row in hand as typed
    std::vector<TIndexDetail> details;
    const TRestructureIndexDef* index = FindIndex(Caption);
    if (!index) return details;
    // Each key identifier gives the field's name and whether it is in the case-insensitive and the
    // descending lists. An identifier with no row raises, naming the row the lookup cursor is on.
    for (const std::string& id : SplitList(index->Fields())) {
        if (!FindRow(StrToIntDef(id, -1)))
            throw Exception("FieldID not found: " + id + " : " +
                            (FLookupTable->IsEmpty() ? std::string() : FLookupTable->FieldByName(CFieldID)->AsString()));
        details.push_back({FLookupTable->FieldByName(CFieldColumnNames[fcName])->AsString(),
                           InList(index->CaseInsFields(), id), InList(index->DescFields(), id)});
    }
    return details;
}

TIndexDialogLists TTableEditorData::IndexDialogLists(TRestructureIndexDef* Index) {
    PostPending();
    TIndexDialogLists lists;
    std::vector<std::string> keyIDs = Index ? SplitList(Index->Fields()) : std::vector<std::string>();
    for (const std::string& id : keyIDs) {
        if (!FindRow(StrToIntDef(id, -1))) throw Exception("FieldID not found: " + id);
        lists.IndexFields.push_back(FLookupTable->FieldByName(CFieldColumnNames[fcName])->AsString());
    }
    // Fields that are already keys, and fields whose type cannot be a key, are left out. The rest
    // are sorted by their upper-case names.
    for (const TFieldRow& row : Rows())
        if (FieldTypeCanBeKey(FieldTypeFromText(row.DataType)) &&
            std::find(keyIDs.begin(), keyIDs.end(), std::to_string(row.FieldID)) == keyIDs.end())
            lists.AvailableFields.push_back(row.Name);
    std::sort(lists.AvailableFields.begin(), lists.AvailableFields.end(),
              [](const std::string& A, const std::string& B) { return UpperCase(A) < UpperCase(B); });
    return lists;
}

TRestructureIndexDef* TTableEditorData::ApplyIndexChoice(TRestructureIndexDef* Index, const TIndexChoice& Choice) {
    std::vector<std::pair<std::string, int>> map;
    for (const TFieldRow& row : Rows()) map.emplace_back(row.Name, row.FieldID);
    std::vector<std::string> ids;
    for (const std::string& name : Choice.Fields) {
        // Chosen names must equal a row's name exactly, case included. The dialog's lists come
        // from these rows.
        auto found = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == name; });
        Assert(found != map.end(), "Assertion failed: the chosen field is not a field row (frmTableEditor)");
        ids.push_back(std::to_string(found->second));
    }
    // A null Index adds a new definition to the edit list.
    if (!Index) Index = FEditIndexes->AddIndexDef();
    Index->SetName(Choice.Name);
    const std::string keys = JoinList(ids);
    Index->SetFields(keys);
    // The options are rebuilt from the choice, so any option not chosen is removed.
    TIndexOptions options;
    if (Choice.Unique) options.Include(ixUnique);
    if (Choice.Primary) options.Include(ixPrimary);
    if (Choice.CaseInsensitive) options.Include(ixCaseInsensitive);
    if (Choice.Descending) options.Include(ixDescending);
    Index->SetOptions(options);
    // An option that is off leaves no field list behind.
    Index->SetCaseInsFields(Choice.CaseInsensitive ? keys : std::string());
    Index->SetDescFields(Choice.Descending ? keys : std::string());
    return Index;
}

void TTableEditorData::DeleteIndex(const std::string& Caption) {
    // A caption with no index does nothing.
    if (TRestructureIndexDef* index = FindIndex(Caption)) FEditIndexes->DeleteItem(index->Index());
}

// ---------------------------------------------------------------------------------------------
// Save

void TTableEditorData::BuildRestructureDefs() {
    // Posting the row in hand runs its checks, and they may raise before anything is built.
    PostPending();
    TRestructureFieldDefs& fields = *FRestructureFields;
    fields.Clear();
    // The status starts from dcNoChange. RestructureQuestion reads it after this runs.
    fields.SetChangeStatus(dcNoChange);
    // Field definitions follow the display order, each one carrying its source field so its data
    // can be copied.
    for (const TFieldRow& row : Rows()) {
        TRestructureFieldDef& def = *fields.AddFieldDef();
        def.SetName(row.Name);
        def.SetDataType(FieldTypeFromText(row.DataType));
        def.SetSize(row.Size);
        def.SetRequired(row.Required);
        def.SetSourceFieldName(row.SourceFieldName);
    }
    TRestructureIndexDefs& indexes = *FRestructureIndexes;
    indexes.Clear();
    for (int i = 0; i < FEditIndexes->Count(); ++i) {
        const TRestructureIndexDef& edit = *FEditIndexes->GetItems(i);
        TRestructureIndexDef& def = *indexes.AddIndexDef();
        def.SetName(edit.Name());
        // The FieldIDs are turned back into the current field names.
        def.SetFields(IdentifiersToNames(edit.Fields()));
        def.SetCaseInsFields(IdentifiersToNames(edit.CaseInsFields()));
        def.SetDescFields(IdentifiersToNames(edit.DescFields()));
        def.SetOptions(edit.Options());
        def.SetSourceIndexDef(edit.SourceIndexDef());
        // A field retyped to a memo, blob or bytes type can no longer be a key.
        for (const std::string& key : SplitList(def.Fields()))
            if (const TRestructureFieldDef* field = fields.Find(key); field && !FieldTypeCanBeKey(field->DataType()))
                throw Exception("The field '" + field->Name() + "' is a " + FieldTypeName(field->DataType()) +
                                " field, which cannot be a key of the index '" +
                                (def.Name().empty() ? std::string(CUnnamedIndex) : def.Name()) +
                                "': remove it from the index or choose another type");
    }
    // The engine's refusals (two fields of one name, a type its values cannot take, the key
    // limits) in the user's words.
    try {
        // Engine errors from the validation are raised again as plain exceptions carrying only
        // their detail.
        fields.ValidateAgainstOriginalDefs(FExistingFields);
        indexes.ValidateAgainstOriginalDefs(FExistingIndexes, &fields);
    } catch (const EOrqDatabaseError& E) {
        throw Exception(EngineErrorDetail(E));
    }
}

void TTableEditorData::CreateNewTable(const std::string& Name, const TTableOptionsInput& Options) {
    // The source component becomes a new table on disk, under Name.
    TOrqTable& table = RequireSource();
    table.SetTableName(Name);
    table.SetMemory(false);
    BuildRestructureDefs();
    table.FieldDefs().Assign(FRestructureFields.get());
    table.IndexDefs().Assign(FRestructureIndexes.get());
    if (Options.BlobSizeModified) table.SetBlobBlockSize(StrToInt(Options.BlobSizeText));
    if (Options.SortOrderChanged) table.SetSortOrder(Options.SortOrderIndex == 1 ? soASCII : soANSI);
    // The encryption index is clamped to 0..2, so any value picks a level. Example: 5 gives
    // encStrong and -1 gives encNone. Sort order index 1 means ASCII, and any other value means
    // ANSI.
    const TEncryptionLevel levels[] = {encNone, encWeak, encStrong};
    table.SetEncryptionLevel(levels[std::clamp(Options.EncryptionIndex, 0, 2)]);
    table.CreateTable();
}

std::string TTableEditorData::RestructureQuestion() {
    // An empty result means no question is needed.
    RequireSource();
    BuildRestructureDefs();
    const TDefChangeType fields = FRestructureFields->ChangeStatus();
    const TDefChangeType indexes = FRestructureIndexes->ChangeStatus();
    auto either = [&](TDefChangeType Status) { return fields == Status || indexes == Status; };
    // A dropped field raises the list only to "data changed", yet its values are lost: it is
    // asked about as a loss.
    bool dropped = false;
    // An existing field counts as dropped when no row takes it as its source, ignoring case.
    // Example: existing A and B with row sources "A" and "" means B is dropped.
    for (int i = 0; FExistingFields && i < FExistingFields->Count(); ++i) {
        bool taken = false;
        for (int j = 0; j < FRestructureFields->Count() && !taken; ++j)
            taken = SameText(FRestructureFields->GetItems(j)->SourceFieldName(), FExistingFields->Items(i)->Name());
        dropped = dropped || !taken;
    }
    if (dropped || either(dcDeleted) || either(dcDataLoss)) {
        // The loss question lists the unique keys that may repeat, when there are any.
        const std::vector<std::string> drops = RecordsThatMayBeDropped();
        if (drops.empty()) return "Restructure may involve a loss of data. Proceed?";
        std::string question = "Restructure may involve a loss of data.\n";
        for (const std::string& line : drops) question += "\n" + line;
        return question + "\n\nProceed?";
    }
    if (either(dcDataChange)) return "Restructure may involve a change of data. Proceed?";
    return "";
}

std::vector<std::string> TTableEditorData::RecordsThatMayBeDropped() const {
    // A unique or primary index drops every record whose key repeats one copied before it: a key
    // field whose values the change may cut or empty, or a new one without values, makes keys
    // repeat.
    std::vector<std::string> lines;
    for (int i = 0; i < FRestructureIndexes->Count(); ++i) {
        const TRestructureIndexDef& index = *FRestructureIndexes->GetItems(i);
        // Only unique and primary indexes drop records.
        if (!index.Options().Contains(ixUnique) && !index.Options().Contains(ixPrimary)) continue;
        for (const std::string& key : SplitList(index.Fields())) {
            const TRestructureFieldDef* field = FRestructureFields->Find(key);
            if (!field) continue;
            std::string change;
            // A key field is reported when it is new (it has no source) or when it loses data and
            // its old definition is found. Other key fields are skipped.
            if (field->SourceFieldName().empty()) {
                change = "is new and has no values";
            } else if (field->ChangeStatus() == dcDataLoss && FExistingFields) {
                const TFieldDef* old = FExistingFields->FindDef(field->SourceFieldName());
                if (!old) continue;
                change = "changes from " + TypeText(old->DataType(), old->Size()) + " to " +
                         TypeText(field->DataType(), field->Size()) + ", which may cut or empty its values";
            } else {
                continue;
            }
            lines.push_back("The key field '" + field->Name() + "' of the unique index '" + index.Name() + "' " +
                            change + ": a record whose key then repeats another's is not copied (the first of each "
                            "key is kept; the backup copy keeps them all).");
        }
    }
    return lines;
}

TRestructureRecord TTableEditorData::RestructureRecordOf(const TTableOptionsInput& Options) {
    TRestructureRecord record;
    record.ResetAutoInc = Options.ResetAutoInc;
    // The text is read only for the options that are set. StrToInt raises on text that is not a
    // number.
    if (record.ResetAutoInc) record.AutoIncValue = StrToInt(Options.AutoIncText);
    record.ResetBlobSize = Options.ResetBlob;
    if (record.ResetBlobSize) record.BlobBlockSize = StrToInt(Options.BlobSizeText);
    record.ChangeSortOrder = Options.SortOrderChanged;
    if (record.ChangeSortOrder) record.NewSortOrder = Options.SortOrderIndex == 1 ? soASCII : soANSI;
    return record;
}

int TTableEditorData::RunRestructure(const TRestructureRecord& Record) {
    TOrqTable& table = RequireSource();
    // The definitions come from an earlier BuildRestructureDefs, which RestructureQuestion runs.
    table.GetRestructureFieldDefs().Assign(FRestructureFields.get());
    table.GetRestructureIndexDefs().Assign(FRestructureIndexes.get());
    try {
        return table.RestructureTable(Record);
    } catch (const EOrqDatabaseError& E) {
        // A refused or failed restructure changes nothing: the engine takes its work back.
        std::string reason = EngineErrorDetail(E);
        // For this engine code, the engine's text is rewritten in terms of a repeated key.
        if (E.ErrorCode == 9729) {
            // The engine names the index as "Index <name> of table <table>" (the primary index
            // as "The primary index of table <table>"), and maybe the key.
            if (reason.rfind("Index ", 0) == 0) {
                // Example: "Index ByName of table Orders" gives "ByName".
                std::string name = reason.substr(6);
                if (const size_t table = name.find(" of table "); table != std::string::npos) name.resize(table);
                reason = "records repeat a key of the unique index '" + name +
                         "'.\nMake the index not unique, or keep its fields as they are.";
            } else {
                reason = "records repeat a key of the primary index.\nKeep its fields as they are.";
            }
        }
        // Every engine error is raised as a plain exception with this prefix. Other exceptions
        // pass through unchanged.
        throw Exception("The table could not be restructured and is as it was: " + reason);
    }
}

}  // namespace ostra
