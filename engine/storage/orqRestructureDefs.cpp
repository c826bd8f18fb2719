// orqRestructureDefs: copying restructure requests to and from the framework's definitions,
// the conversion table's answers, index validation against the key limits, and the classification of
// field and index entries against the existing table.
#include "engine/storage/orqRestructureDefs.h"

#include <algorithm>
#include <vector>

#include "engine/storage/orqCommon.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqFieldConversion.h"
#include "engine/storage/orqIndexDefs.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

namespace {

// The source name that every error raised by ValidateNewIndexDefs reports.
constexpr char CValidateNewIndexDefs[] = "TRestructureIndexDefs.ValidateNewIndexDefs";
// The error code passed with every refused field or index request in this file.
constexpr int32_t CInvalidModifyRequest = 9996;

// Indexes CChangeTypeNames by the enum's underlying value, so that table must list the names in
// enum order.
const char* StatusName(TDefChangeType Status) {
    return CChangeTypeNames[static_cast<int>(Status)];
}

// Compares by enum order, so the later status wins. The collections fold each item's status into
// their own status this way, which can only raise it.
TDefChangeType MaxStatus(TDefChangeType A, TDefChangeType B) {
    return A > B ? A : B;
}

// Empties a collection and fills it again inside one update bracket, closing the bracket when
// the fill throws.
template <class Collection, class Fill>
void RefillUnderUpdate(Collection& Target, Fill FillItems) {
    // The catch ends the update bracket before rethrowing, so a failing fill does not leave the
    // collection inside BeginUpdate. Items added before the throw stay in the collection.
    Target.BeginUpdate();
    try {
        Target.Clear();
        FillItems();
    } catch (...) {
        Target.EndUpdate();
        throw;
    }
    Target.EndUpdate();
}

// The ";"-separated names of a field list.
std::vector<std::string> SplitNames(const std::string& Names) {
    // ConvertFieldNamesToList does the splitting; the names come back in list order.
    TStringList list;
    ConvertFieldNamesToList(Names, &list);
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) result.push_back(list.Strings(i));
    return result;
}

// The size and the field count of the key entries of an index over Fields, measured as the key
// derivation measures them (DeriveIndexDef, orqIndexDefs.h), so that a request passing here
// cannot fail there: the entry header, each field's key form (a String stores its declared
// length + 1 bytes, a WideString two bytes a character), the hidden logical-record-number
// field of an index that is neither unique nor primary, and the null-flag bytes. A field type
// without a key form raises the Exception of CalculateCoreDataSize.
void MeasureKeyEntry(const std::vector<const TRestructureFieldDef*>& Fields, bool HiddenField, int64_t& Size,
                     int64_t& FieldCount) {
    // Sizes far beyond any key limit are capped, so that the sum cannot overflow.
    constexpr int64_t CSizeCap = 1 << 20;
    // The fields are assembled as a real TKeyFields, so CalculateMaximumKeySize measures them
    // exactly as the key derivation will.
    TKeyFields keys;
    for (const TRestructureFieldDef* field : Fields) {
        TKeyFieldItem* key = keys.Add();
        key->SetDataType(field->DataType());
        // Only String and WideString get a size here; every other type keeps whatever SetDataType
        // gives it. A String of 20 measures 21 bytes and a WideString of 10 measures 20. The cap
        // keeps each value within int32_t.
        if (field->DataType() == ftString)
            key->SetFieldSize(int32_t(std::min<int64_t>(int64_t(field->Size()) + 1, CSizeCap)));
        else if (field->DataType() == ftWideString)
            key->SetFieldSize(int32_t(std::min<int64_t>(2 * int64_t(field->Size()), CSizeCap)));
    }
    // The hidden record-number field is measured as an ftInteger appended after the named fields.
    if (HiddenField) keys.Add()->SetDataType(ftInteger);
    FieldCount = keys.Count();
    // The null-flag part is FieldCount / 8 + 1 bytes: 3 fields add 1 byte, and 8 fields add 2.
    Size = int64_t(CalculateMaximumKeySize(keys)) + FieldCount / 8 + 1;
}

// Joins with ';' and adds no trailing separator; an empty vector gives an empty string.
std::string JoinNames(const std::vector<std::string>& Names) {
    std::string result;
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (i > 0) result += ';';
        result += Names[i];
    }
    return result;
}

}  // namespace

// Answers from the conversion table's MayLose flag for the pair (new type, old type).
bool DataLossPossible(TFieldType NewType, TFieldType OldType) { return FieldConversion(NewType, OldType).MayLose; }

// Any pair whose conversion way is not fcwRefused counts as convertible, including conversions
// that may lose data.
bool FieldValuesConvertible(TFieldType NewType, TFieldType OldType) {
    return FieldConversion(NewType, OldType).Way != fcwRefused;
}

// --- TRestructureFieldDef --------------------------------------------------------------------

void TRestructureFieldDef::Assign(const TPersistent* Source) {
    // A copy from another restructure def carries every member, including the change status and
    // the source field name.
    if (auto* src = dynamic_cast<const TRestructureFieldDef*>(Source)) {
        FChangeStatus = src->FChangeStatus;
        FRequired = src->FRequired;
        FSize = src->FSize;
        FName = src->FName;
        FDataType = src->FDataType;
        FPrecision = src->FPrecision;
        FSourceFieldName = src->FSourceFieldName;
        return;
    }
    // A copy from a framework TFieldDef sets the source name to the def's own name, which links
    // this def to that existing field. The change status is left as it was.
    if (auto* src = dynamic_cast<const TFieldDef*>(Source)) {
        FName = src->Name();
        FDataType = src->DataType();
        FSize = src->Size();
        FPrecision = src->Precision();
        FRequired = src->Required();
        FSourceFieldName = src->Name();
        return;
    }
    // Any other source goes to the base class.
    TCollectionItem::Assign(Source);
}

void TRestructureFieldDef::AssignTo(TPersistent* Dest) const {
    if (auto* dst = dynamic_cast<TFieldDef*>(Dest)) {
        CopyTo(*dst);
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

void TRestructureFieldDef::CopyTo(TFieldDef& Dest) const {
    Dest.SetName(FName);
    Dest.SetDataType(FDataType);  // resets size and precision, so it goes first
    Dest.SetSize(FSize);
    Dest.SetPrecision(FPrecision);
    Dest.SetRequired(FRequired);
}

// --- TRestructureFieldDefs -------------------------------------------------------------------

TRestructureFieldDef* TRestructureFieldDefs::AddAndSetFieldDef(const std::string& Name, TFieldType DataType,
                                                               int32_t Size) {
    // Precision and Required keep the values AddFieldDef gives them.
    TRestructureFieldDef* def = AddFieldDef();
    def->SetName(Name);
    def->SetDataType(DataType);
    def->SetSize(Size);
    return def;
}

// A linear, case-insensitive search that returns the first def with that name.
TRestructureFieldDef* TRestructureFieldDefs::Find(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(GetItems(i)->Name(), Name)) return GetItems(i);
    return nullptr;
}

// Looks in the existing table's definitions, if any are attached; with no FFieldDefs the answer is
// null.
TFieldDef* TRestructureFieldDefs::FindSourceDef(const std::string& Name) const {
    if (!FFieldDefs) return nullptr;
    return FFieldDefs->FindDef(Name);
}

// Matches existing names against the defs' current names, not their source names. A renamed field
// therefore also makes this true.
bool TRestructureFieldDefs::CheckIfFieldsDeleted() const {
    if (!FFieldDefs) return false;
    for (int i = 0; i < FFieldDefs->Count(); ++i)
        if (!Find(FFieldDefs->Items(i)->Name())) return true;
    return false;
}

// Exchanges the two items' contents, including change status and source name, through a detached
// copy. Both items keep their positions in the collection.
void TRestructureFieldDefs::SwapDefs(int I, int J) {
    if (I < 0 || J < 0 || I >= Count() || J >= Count())
        throw Exception("Invalid Field Def Index in SwapDefs");
    if (I == J) return;
    // The temporary belongs to no collection, so it is not added to this one.
    TRestructureFieldDef temp(nullptr);
    temp.Assign(GetItems(I));
    GetItems(I)->Assign(GetItems(J));
    GetItems(J)->Assign(&temp);
}

void TRestructureFieldDefs::Assign(const TPersistent* Source) {
    // The self-assignment guard keeps TCollection::Assign from copying the collection onto itself.
    // The collection-level members are copied after the items.
    if (auto* src = dynamic_cast<const TRestructureFieldDefs*>(Source)) {
        if (src == this) return;
        TCollection::Assign(Source);
        FChangeStatus = src->FChangeStatus;
        FResetAutoIncValue = src->FResetAutoIncValue;
        FAutoIncResetValue = src->FAutoIncResetValue;
        return;
    }
    if (auto* src = dynamic_cast<const TFieldDefs*>(Source)) {
        // Each item is built from an existing TFieldDef, so its source name equals its name and
        // its change status is left at the value AddFieldDef gives it.
        RefillUnderUpdate(*this, [&] {
            for (int i = 0; i < src->Count(); ++i) AddFieldDef()->Assign(src->Items(i));
        });
        return;
    }
    TCollection::Assign(Source);
}

void TRestructureFieldDefs::AssignTo(TPersistent* Dest) const {
    if (auto* dst = dynamic_cast<TFieldDefs*>(Dest)) {
        // The framework collection is emptied and refilled from these defs in collection order,
        // using CopyTo for each item.
        RefillUnderUpdate(*dst, [&] {
            for (int i = 0; i < Count(); ++i) GetItems(i)->CopyTo(*dst->AddFieldDef());
        });
        return;
    }
    TCollection::AssignTo(Dest);
}

void TRestructureFieldDefs::Log(const std::string& Line) const {
    // With no change log attached, lines are dropped.
    if (FChangeLog) FChangeLog->Add(Line);
}

void TRestructureFieldDefs::ValidateAgainstOriginalDefs(TFieldDefs* ExistingDefs) {
    // The status starts at dcNoChange, and each later step can only raise it through MaxStatus.
    FChangeStatus = dcNoChange;
    // Two fields of one name could not both be stored: refused before anything is written.
    for (int i = 0; i < Count(); ++i)
        for (int j = 0; j < i; ++j)
            if (AnsiSameText(GetItems(i)->Name(), GetItems(j)->Name()))
                OrqDatabaseErrorFmt(CInvalidModifyRequest, "TRestructureFieldDefs.ValidateAgainstOriginalDefs",
                                    "The field name '%s' is given to more than one field", {GetItems(i)->Name()},
                                    nullptr);
    // Without an existing table, every field is new.
    if (!ExistingDefs) {
        for (int i = 0; i < Count(); ++i) GetItems(i)->SetChangeStatus(dcAdded);
        FChangeStatus = dcAdded;
    } else {
        // An FFieldDefs already attached is kept; ExistingDefs is adopted only when none is set.
        if (!FFieldDefs) FFieldDefs = ExistingDefs;
        // The count comparison sets only the starting status. A per-field status ranked higher
        // replaces it.
        if (Count() > ExistingDefs->Count())
            FChangeStatus = dcAdded;
        else if (Count() < ExistingDefs->Count())
            FChangeStatus = dcDeleted;

        for (int i = 0; i < Count(); ++i) {
            TRestructureFieldDef* def = GetItems(i);
            TDefChangeType status;
            // A def with no source field has no existing values and is therefore new.
            if (def->SourceFieldName().empty()) {
                status = dcAdded;
            } else {
                const TFieldDef* src = ExistingDefs->FindDef(def->SourceFieldName());
                // A non-empty source name must name a field of the existing table.
                Assert(src != nullptr, "Source Def not found");
                // An unconvertible type change is reported before the field is classified.
                if (!FieldValuesConvertible(def->DataType(), src->DataType()))
                    OrqDatabaseErrorFmt(CInvalidModifyRequest, "TRestructureFieldDefs.ValidateAgainstOriginalDefs",
                                        "The field '%s' cannot be changed from %s to %s: its values cannot be converted",
                                        {def->Name(), std::string(FieldTypeName(src->DataType())),
                                         std::string(FieldTypeName(def->DataType()))},
                                        nullptr);
                const bool sameType = def->DataType() == src->DataType();
                // Worked cases: the same type with a smaller size, or any conversion that may lose
                // data, gives dcDataLoss. The same type and size with the same name, position and
                // Required flag gives dcNoChange. A change to only the Required flag gives
                // dcDefOnlyChange. A larger size of the same type, or a lossless type change,
                // gives dcDataChange.
                if (DataLossPossible(def->DataType(), src->DataType()) ||
                    (sameType && def->Size() < src->Size()))
                    status = dcDataLoss;
                else if (sameType && def->Size() == src->Size())
                    status = (src->Name() == def->Name() && src->Index() == i &&
                              src->Required() == def->Required())
                                 ? dcNoChange
                                 : dcDefOnlyChange;
                else
                    status = dcDataChange;
            }
            def->SetChangeStatus(status);
            FChangeStatus = MaxStatus(FChangeStatus, status);
            // The log names the def's current name, which may differ from its source field.
            Log("Field Def: " + def->Name() + " status: " + StatusName(status));
        }

        // Existing fields that no def claims as its source are dropped. They are logged as deleted
        // but raise the status only to dcDataChange.
        for (int i = 0; i < ExistingDefs->Count(); ++i) {
            const std::string& name = ExistingDefs->Items(i)->Name();
            bool taken = false;
            for (int j = 0; j < Count() && !taken; ++j)
                taken = AnsiSameText(GetItems(j)->SourceFieldName(), name);
            if (taken) continue;
            FChangeStatus = MaxStatus(FChangeStatus, dcDataChange);
            Log("Prior Field Def: " + name + " status: " + StatusName(dcDeleted));
        }
    }
    Log(std::string("FieldDefs: Change status is - ") + StatusName(FChangeStatus));
}

// --- TRestructureIndexDef --------------------------------------------------------------------

namespace {

// Removes the first name of the ";"-separated List that equals Name ignoring case, with its
// separator; false when no name matches.
bool RemoveFieldName(std::string& List, const std::string& Name) {
    // The list is rebuilt from the remaining names, joined with ';'.
    std::vector<std::string> names = SplitNames(List);
    auto it =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return AnsiSameText(n, Name); });
    if (it == names.end()) return false;
    names.erase(it);
    List = JoinNames(names);
    return true;
}

// Replaces every name of the ";"-separated List that equals OldName ignoring case by NewName.
void RenameFieldName(std::string& List, const std::string& OldName, const std::string& NewName) {
    // The list is rewritten only when a name matched, so a list with no match keeps its exact
    // text.
    std::vector<std::string> names = SplitNames(List);
    bool changed = false;
    for (std::string& n : names)
        if (AnsiSameText(n, OldName)) {
            n = NewName;
            changed = true;
        }
    if (changed) List = JoinNames(names);
}

}  // namespace

// The case-insensitive and descending lists are edited only when the name was in the key field
// list.
void TRestructureIndexDef::DeleteField(const std::string& Name) {
    if (Name.empty()) return;
    if (!RemoveFieldName(FFields, Name)) return;
    RemoveFieldName(FCaseInsFields, Name);
    RemoveFieldName(FDescFields, Name);
}

void TRestructureIndexDef::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TRestructureIndexDef*>(Source)) {
        // The pointer to the existing index is copied, so both defs stay linked to the same
        // existing index.
        FSourceIndexDef = src->FSourceIndexDef;
        FChangeStatus = src->FChangeStatus;
        FCaseInsFields = src->FCaseInsFields;
        FName = src->FName;
        FFields = src->FFields;
        FDescFields = src->FDescFields;
        FOptions = src->FOptions;
        return;
    }
    // Copying from a framework TIndexDef records that index as the source, which FindSourceDef and
    // ClassifyIndexDef later match by pointer.
    if (auto* src = dynamic_cast<const TIndexDef*>(Source)) {
        FOptions = src->Options();
        FFields = src->Fields();
        FCaseInsFields = src->CaseInsFields();
        FDescFields = src->DescFields();
        FName = src->Name();
        FSourceIndexDef = const_cast<TIndexDef*>(src);
        return;
    }
    TCollectionItem::Assign(Source);
}

void TRestructureIndexDef::AssignTo(TPersistent* Dest) const {
    if (auto* dst = dynamic_cast<TIndexDef*>(Dest)) {
        CopyTo(*dst);
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

void TRestructureIndexDef::CopyTo(TIndexDef& Dest) const {
    Dest.SetName(FName);
    Dest.SetOptions(FOptions);
    Dest.SetFields(FFields);
    Dest.SetCaseInsFields(FCaseInsFields);
    Dest.SetDescFields(FDescFields);
}

// --- TRestructureIndexDefs -------------------------------------------------------------------

TRestructureIndexDef* TRestructureIndexDefs::AddAndSetIndexDef(const std::string& Name,
                                                               const std::string& Fields,
                                                               TIndexOptions Options) {
    TRestructureIndexDef* def = AddIndexDef();
    def->SetName(Name);
    def->SetFields(Fields);
    def->SetOptions(Options);
    // With the whole-index option set, the full key list also becomes the case-insensitive or
    // descending list.
    if (Options.Contains(ixCaseInsensitive)) def->SetCaseInsFields(Fields);
    if (Options.Contains(ixDescending)) def->SetDescFields(Fields);
    return def;
}

TRestructureIndexDef* TRestructureIndexDefs::Find(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(GetItems(i)->Name(), Name)) return GetItems(i);
    return nullptr;
}

// Matches by pointer identity, not by name.
TRestructureIndexDef* TRestructureIndexDefs::FindSourceDef(const TIndexDef* IndexDef) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItems(i)->SourceIndexDef() == IndexDef) return GetItems(i);
    return nullptr;
}

void TRestructureIndexDefs::DeleteField(const std::string& Name) {
    // The loop runs backwards, so Delete(i) cannot shift items not yet visited. Only an index that
    // this call empties is removed; one that already had no fields stays.
    for (int i = Count() - 1; i >= 0; --i) {
        TRestructureIndexDef* def = GetItems(i);
        const bool hadFields = !def->Fields().empty();
        def->DeleteField(Name);
        if (hadFields && def->Fields().empty()) Delete(i);
    }
}

void TRestructureIndexDefs::ReplaceFieldName(const std::string& OldName, const std::string& NewName) {
    for (int i = 0; i < Count(); ++i) {
        TRestructureIndexDef* def = GetItems(i);
        // Each list is copied, edited and written back, even when nothing in it matched.
        std::string fields = def->Fields(), caseIns = def->CaseInsFields(), desc = def->DescFields();
        RenameFieldName(fields, OldName, NewName);
        RenameFieldName(caseIns, OldName, NewName);
        RenameFieldName(desc, OldName, NewName);
        def->SetFields(fields);
        def->SetCaseInsFields(caseIns);
        def->SetDescFields(desc);
    }
}

// True only when more than one index carries ixPrimary.
bool TRestructureIndexDefs::CheckForDuplicatePrimaryIndexes() const {
    int primaries = 0;
    for (int i = 0; i < Count(); ++i)
        if (GetItems(i)->Options().Contains(ixPrimary)) ++primaries;
    return primaries > 1;
}

void TRestructureIndexDefs::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TRestructureIndexDefs*>(Source)) {
        if (src == this) return;
        // Items are copied first, then the change status and the key limits.
        TCollection::Assign(Source);
        FChangeStatus = src->FChangeStatus;
        FMaximumKeySize = src->FMaximumKeySize;
        FMaximumKeyFieldCount = src->FMaximumKeyFieldCount;
        return;
    }
    if (auto* src = dynamic_cast<const TIndexDefs*>(Source)) {
        RefillUnderUpdate(*this, [&] {
            // Each item is linked to its source TIndexDef by this Assign.
            for (int i = 0; i < src->Count(); ++i) AddIndexDef()->Assign(src->Items(i));
        });
        return;
    }
    TCollection::Assign(Source);
}

void TRestructureIndexDefs::AssignTo(TPersistent* Dest) const {
    if (auto* dst = dynamic_cast<TIndexDefs*>(Dest)) {
        RefillUnderUpdate(*dst, [&] {
            // The framework index collection is emptied and refilled in collection order, using
            // CopyTo for each item.
            for (int i = 0; i < Count(); ++i) GetItems(i)->CopyTo(*dst->AddIndexDef());
        });
        return;
    }
    TCollection::AssignTo(Dest);
}

void TRestructureIndexDefs::Log(const std::string& Line) const {
    // With no change log attached, lines are dropped.
    if (FChangeLog) FChangeLog->Add(Line);
}

void TRestructureIndexDefs::ValidateNewIndexDefs(const TRestructureFieldDefs* FieldDefs) {
    if (CheckForDuplicatePrimaryIndexes())
        OrqDatabaseError(CInvalidModifyRequest, CValidateNewIndexDefs, SorqOnlySinglePrimaryIndexAllowed,
                         this);
    // Every index must have key fields, and each of its three lists must name known fields and fit
    // the limits.
    for (int i = 0; i < Count(); ++i) {
        const TRestructureIndexDef* def = GetItems(i);
        if (def->Fields().empty())
            OrqDatabaseError(CInvalidModifyRequest, CValidateNewIndexDefs, "Field not found: ", this);
        // Each list is measured as a key of its own. An empty case-insensitive or descending list
        // measures only the header, the null flags and any hidden field.
        for (const std::string* list : {&def->Fields(), &def->CaseInsFields(), &def->DescFields()}) {
            const std::vector<std::string> names = SplitNames(*list);
            std::vector<const TRestructureFieldDef*> fields;
            for (const std::string& name : names) {
                // Without FieldDefs, every name is reported as not found.
                const TRestructureFieldDef* field = FieldDefs ? FieldDefs->Find(name) : nullptr;
                if (!field)
                    OrqDatabaseErrorFmt(
                        CInvalidModifyRequest, CValidateNewIndexDefs,
                        "The field '%s' in index '%s' was not found in the table field definitions.",
                        {name, def->Name()}, this);
                fields.push_back(field);
            }
            int64_t keySize = 0;
            int64_t keyFieldCount = 0;
            // The hidden record-number field is added only for an index that is neither unique nor
            // primary, as in the key derivation.
            MeasureKeyEntry(fields, !def->Options().Contains(ixUnique) && !def->Options().Contains(ixPrimary),
                            keySize, keyFieldCount);
            if (keySize > FMaximumKeySize)
                OrqDatabaseErrorFmt(CInvalidModifyRequest, CValidateNewIndexDefs,
                                    "The Index '%s' with fields '%s' has exceeded the maximum key size of %d",
                                    {def->Name(), *list, FMaximumKeySize}, this);
            if (keyFieldCount > FMaximumKeyFieldCount)
                OrqDatabaseErrorFmt(
                    CInvalidModifyRequest, CValidateNewIndexDefs,
                    "The Index '%s' with fields '%s' has exceeded the maximum key field count of %d",
                    {def->Name(), *list, FMaximumKeyFieldCount}, this);
        }
        // The status rises by each def's current change status. ValidateAgainstOriginalDefs resets
        // it right after this call.
        FChangeStatus = MaxStatus(FChangeStatus, def->ChangeStatus());
    }
    Log("IndexDefs: Validation OK");
}

TDefChangeType TRestructureIndexDefs::ClassifyIndexDef(const TRestructureIndexDef* Def,
                                                       const TRestructureFieldDefs* FieldDefs) const {
    // The order of the checks decides the result. No source gives dcAdded. Changed options or
    // position give dcDataChange. A name change alone gives dcDefOnlyChange, and the key checks
    // below can still raise that to dcDataChange.
    const TIndexDef* src = Def->SourceIndexDef();
    const std::string& name = Def->Name();
    if (!src) {
        Log("New Index Def: " + name);
        return dcAdded;
    }
    if (Def->Options() != src->Options() || Def->Index() != src->Index()) {
        Log("Index Def: " + name + " - Options or position changed");
        return dcDataChange;
    }
    TDefChangeType status = dcNoChange;
    // Names are compared ignoring case, so a change of case alone is no rename.
    if (!AnsiSameText(name, src->Name())) {
        Log("Index Def: " + name + " - Name changed");
        status = dcDefOnlyChange;
    }

    // The key fields must exist; a new or converted key field means the keys are rebuilt.
    std::vector<const TRestructureFieldDef*> keyFields;
    // A key field missing from FieldDefs throws rather than returning a status.
    for (const std::string& field : SplitNames(Def->Fields())) {
        const TRestructureFieldDef* def = FieldDefs ? FieldDefs->Find(field) : nullptr;
        if (!def)
            throw Exception(
                Format("The field '%s' in index '%s' was not found in the table field definitions - %s",
                       {field, name, Def->Fields()}));
        keyFields.push_back(def);
    }
    // Any key field whose status is dcAdded or later in the enum forces the keys to be rebuilt.
    for (const TRestructureFieldDef* def : keyFields)
        if (def->ChangeStatus() >= dcAdded) {
            Log("Index Def: " + name + " - Changed field: " + def->Name());
            return dcDataChange;
        }

    // The key lists, written with the names the fields have in the existing table.
    auto sourceNames = [&](const std::string& List) {
        std::vector<std::string> names = SplitNames(List);
        for (std::string& n : names) {
            const TRestructureFieldDef* def = FieldDefs ? FieldDefs->Find(n) : nullptr;
            if (!def) throw Exception("The field definition cannot be found " + n);
            n = def->SourceFieldName();
        }
        return JoinNames(names);
    };
    // The mapped lists are compared ignoring case against the existing index's lists.
    if (!AnsiSameText(sourceNames(Def->Fields()), src->Fields())) {
        Log("Index Def fields changed: " + name + " from " + src->Fields() + " to " + Def->Fields());
        return dcDataChange;
    }
    if (!AnsiSameText(sourceNames(Def->CaseInsFields()), src->CaseInsFields())) {
        Log("Index Def case insensitive fields changed: " + name + " from " + src->CaseInsFields() + " to " +
            Def->CaseInsFields());
        return dcDataChange;
    }
    if (!AnsiSameText(sourceNames(Def->DescFields()), src->DescFields())) {
        Log("Index Def descending fields changed: " + name + " from " + src->DescFields() + " to " +
            Def->DescFields());
        return dcDataChange;
    }
    return status;
}

void TRestructureIndexDefs::ValidateAgainstOriginalDefs(TIndexDefs* ExistingDefs,
                                                        const TRestructureFieldDefs* FieldDefs) {
    // Validation runs first, so a def over the key limits is reported before any classification.
    ValidateNewIndexDefs(FieldDefs);
    FChangeStatus = dcNoChange;
    if (!ExistingDefs) {
        for (int i = 0; i < Count(); ++i) GetItems(i)->SetChangeStatus(dcAdded);
        FChangeStatus = dcAdded;
    } else {
        // The count comparison sets only the starting status. Each classified def can raise it.
        if (Count() > ExistingDefs->Count())
            FChangeStatus = dcAdded;
        else if (Count() < ExistingDefs->Count())
            FChangeStatus = dcDeleted;
        for (int i = 0; i < Count(); ++i) {
            TRestructureIndexDef* def = GetItems(i);
            const TDefChangeType status = ClassifyIndexDef(def, FieldDefs);
            def->SetChangeStatus(status);
            Log("Index Def: '" + def->Name() + "' status: " + StatusName(status));
            FChangeStatus = MaxStatus(FChangeStatus, status);
        }
        // Existing indexes that no def links to by pointer are dropped. They are logged as deleted
        // but raise the status only to dcDataChange.
        for (int i = 0; i < ExistingDefs->Count(); ++i) {
            const TIndexDef* existing = ExistingDefs->Items(i);
            if (FindSourceDef(existing)) continue;
            FChangeStatus = MaxStatus(FChangeStatus, dcDataChange);
            Log("Prior Index Def: " + existing->Name() + " status: " + StatusName(dcDeleted));
        }
    }
    // The final line records the combined status of the whole index collection.
    Log(std::string("IndexDefs: Change status is - ") + StatusName(FChangeStatus));
}

}  // namespace ostra
