// orqDataSetFields: single field values of cursor buffers (raw, by reference, as variants), blob
// values as streams, and the description of the cursor's fields and indexes for the framework.
//
// A field is addressed by its FieldIndex in the record layout (its "field number", from 0).
// Values are read and written in the stored form of orqRecordLayout.h; a value never runs past
// its field: a length above the field's writeable size is refused before anything is written.
#include <algorithm>
#include <cstring>

#include "engine/components/orqDataSet.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/DateTime.h"
#include "host/Collation.h"
#include "host/StringList.h"
#include "host/db/CustomConnection.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// Field description

int TOrqDataSet::GetInternalFieldCount() const {
    // With the internal buffers active the count comes from the record manager's layout; otherwise
    // from the table definition's fields, so a closed cursor still answers.
    return FInternalActive ? FRecordMgr->Fields().Count() : FTableDef->InternalFields()->Count();
}

TInternalFields& TOrqDataSet::GetInternalFields() const {
    // The record manager's layout exists only while the internal buffers are active, so this
    // raises on an inactive cursor instead of returning a layout.
    CheckInternalActive();
    return FRecordMgr->Fields();
}

int TOrqDataSet::GetFieldNo(const std::string& Name) const {
    // The layout is chosen as in GetInternalFieldCount. An unknown name gives -1, which callers
    // such as CopyRawTableData take to mean the field has no source.
    const TInternalFields& layout = FInternalActive ? FRecordMgr->Fields() : *FTableDef->InternalFields();
    const TInternalFieldItem* field = layout.FindField(Name);
    return field ? field->FieldIndex() : -1;
}

int TOrqDataSet::GetFieldDataOffset(int FieldNo) const { return Field(FieldNo).DataOffset(); }

int TOrqDataSet::GetFieldNullOffset(int FieldNo) const { return Field(FieldNo).NullFlagOffset(); }

int TOrqDataSet::GetFieldLength(int FieldNo) const {
    CheckInternalActive();
    // Measures the value held in the cursor's own record buffer, FRecBuf.
    return InternalGetFieldLength(FieldNo, FRecBuf.data());
}

int TOrqDataSet::InternalGetFieldLength(int FieldNo, const uint8_t* Buf) const {
    const TInternalFieldItem& field = Field(FieldNo);
    const bool hasValue = Buf[field.NullFlagOffset()] != C_FIELDISNULL;
    // A blob's slot holds its 32-bit address at the data offset and its 32-bit length 4 bytes
    // later; the length is read from the second word. A null blob counts as 0.
    if (IsBlobFieldType(field.DataType())) return hasValue ? int(Load32(Buf + field.DataOffset() + 4)) : 0;
    // A fixed-size field always reports its full FieldSize, whether or not it is null.
    if (!field.IsVariable()) return field.FieldSize();
    // A variable field must have a length marker inside the record; without one (offset below 1)
    // error 10000 names the field's type.
    if (field.SizeMarkerOffset() < 1)
        OrqDatabaseError(10000, "TOrqDataSet.InternalGetFieldLength", FieldTypeName(field.DataType()),
                         const_cast<TOrqDataSet*>(this));
    // A stored marker longer than the field is read as the whole field.
    return hasValue ? std::min<int>(Load16(Buf + field.SizeMarkerOffset()), field.FieldSize()) : 0;
}

void TOrqDataSet::GetFieldDef(int FieldNo, TFieldDef& FieldDef) const {
    const TInternalFieldItem& field = Field(FieldNo);
    FieldDef.SetDataType(field.DataType());
    FieldDef.SetName(field.FieldName());
    FieldDef.SetRequired(field.Required());
    // Variable fields report the size a caller may write; fixed ftBytes fields report their stored
    // size. Every other type leaves FieldDef's size unchanged.
    if (field.IsVariable())
        FieldDef.SetSize(field.GetWriteableFieldSize());
    else if (field.DataType() == ftBytes)
        FieldDef.SetSize(field.FieldSize());
}

bool TOrqDataSet::IsFieldBlob(int FieldNo) const { return IsBlobFieldType(Field(FieldNo).DataType()); }

bool TOrqDataSet::IsFieldTextBlob(int FieldNo) const {
    const TFieldType type = Field(FieldNo).DataType();
    // Only memo and formatted memo count as text blobs; other blob types are binary here.
    return type == ftMemo || type == ftFmtMemo;
}

bool TOrqDataSet::GetIsFieldNullFromRecBuf(const uint8_t* Buf, int FieldNo) const {
    // Takes any record buffer laid out like the cursor's, not only FRecBuf.
    return Buf[Field(FieldNo).NullFlagOffset()] == C_FIELDISNULL;
}

// ---------------------------------------------------------------------------------------------
// Reading values

const TInternalFieldItem& TOrqDataSet::NonBlobField(int FieldNo, const char* Caller) const {
    const TInternalFieldItem& field = Field(FieldNo);
    // This guard is shared by the raw and by-reference readers. Blobs are reached only through the
    // stream methods, so a blob field raises 8581 naming Caller and the field number.
    if (IsBlobFieldType(field.DataType()))
        OrqDatabaseError(8581, Caller, "Unable to use this method to access blob fields. Field : " + std::to_string(FieldNo),
                         const_cast<TOrqDataSet*>(this));
    return field;
}

void TOrqDataSet::DataSetGetFieldDataFromRecBuf(int FieldNo, bool& IsNull, void* Dest, const uint8_t* Buf) const {
    const TInternalFieldItem& field = NonBlobField(FieldNo, "TOrqDataSet.DataSetGetFieldDataFromRecBuf");
    IsNull = Buf[field.NullFlagOffset()] == C_FIELDISNULL;
    // A null Dest lets a caller learn only whether the field is null. A null value leaves Dest
    // untouched.
    if (!Dest || IsNull) return;
    const int length = InternalGetFieldLength(FieldNo, Buf);
    // Dest must hold FieldSize bytes. For a variable field of size 20 whose marker says 5, all 20
    // bytes are zeroed and then 5 are copied. The length never exceeds FieldSize, because
    // InternalGetFieldLength clamps it.
    if (length < field.FieldSize()) std::memset(Dest, 0, size_t(field.FieldSize()));
    std::memcpy(Dest, Buf + field.DataOffset(), size_t(length));
}

void TOrqDataSet::DataSetGetFieldData(int FieldNo, bool& IsNull, void* Dest) const {
    CheckInternalActive();
    DataSetGetFieldDataFromRecBuf(FieldNo, IsNull, Dest, FRecBuf.data());
}

void TOrqDataSet::DataSetGetFieldDataByReference(const uint8_t* Buf, int FieldNo, bool& IsNull, const uint8_t*& Data,
                                                 int& Len) const {
    const TInternalFieldItem& field = NonBlobField(FieldNo, "TOrqDataSet.DataSetGetFieldDataByReference");
    IsNull = Buf[field.NullFlagOffset()] == C_FIELDISNULL;
    // Data points into Buf itself, not into a copy, so it is valid only while Buf is unchanged.
    Data = IsNull ? nullptr : Buf + field.DataOffset();
    Len = IsNull ? 0 : InternalGetFieldLength(FieldNo, Buf);
}

void TOrqDataSet::DataSetGetFieldDataByReferenceFromRecBuf(int FieldNo, bool& IsNull, const uint8_t*& Data,
                                                           int& Len) const {
    CheckInternalActive();
    DataSetGetFieldDataByReference(FRecBuf.data(), FieldNo, IsNull, Data, Len);
}

void TOrqDataSet::DataSetGetFieldDataFromRecBufAsVariant(const uint8_t* Buf, int FieldNo, Variant& Value) const {
    // Starting from Null means every null field returns a Null variant without a separate branch.
    Value = Null();
    const TInternalFieldItem& field = Field(FieldNo);
    const uint8_t* data = Buf + field.DataOffset();
    const bool isNull = Buf[field.NullFlagOffset()] == C_FIELDISNULL;
    double number = 0;
    switch (field.DataType()) {
        case ftString:
            if (!isNull) {
                const char* text = reinterpret_cast<const char*>(data);
                // strnlen stops at FieldSize, so a text that fills the field without a terminator
                // is not read past its end. A size-10 field holding "abc" followed by zeros yields
                // "abc".
                Value = std::string(text, strnlen(text, size_t(field.FieldSize())));
            }
            return;
        case ftSmallint:
            // The int16_t cast restores the sign, so stored bytes 0xFFFF read as -1 here, while
            // ftWord below reads the same bytes as 65535.
            if (!isNull) Value = short(int16_t(Load16(data)));
            return;
        case ftWord:
            if (!isNull) Value = static_cast<unsigned short>(Load16(data));
            return;
        case ftInteger:
        case ftAutoInc:
            if (!isNull) Value = int(int32_t(Load32(data)));
            return;
        case ftBoolean:
            if (!isNull) Value = data[0] != 0;
            return;
        case ftFloat:
        case ftCurrency:
            if (!isNull) {
                // Integers are decoded through Load16/Load32, but a double is copied byte for byte
                // from the record.
                std::memcpy(&number, data, sizeof number);
                Value = number;
            }
            return;
        case ftDate:
        case ftTime:
        case ftDateTime:
            if (!isNull) {
                std::memcpy(&number, data, sizeof number);
                // Date, time and datetime values are all stored as one double and returned through
                // VarFromDateTime.
                Value = VarFromDateTime(number);
            }
            return;
        default:
            // Any other type, blobs included, raises 10000 naming the type; Value is then still
            // Null.
            OrqDatabaseError(10000, "TOrqDataSet.DataSetGetFieldDataFromRecBufAsVariant", FieldTypeName(field.DataType()),
                             const_cast<TOrqDataSet*>(this));
    }
}

bool TOrqDataSet::GetFieldNumberFromRecBuf(const uint8_t* Buf, int FieldNo, double& Value) const {
    const TInternalFieldItem& field = Field(FieldNo);
    // Returns false, and leaves Value untouched, for a null field and for any non-numeric type;
    // booleans and dates are not numbers here.
    if (Buf[field.NullFlagOffset()] == C_FIELDISNULL) return false;
    const uint8_t* data = Buf + field.DataOffset();
    switch (field.DataType()) {
        case ftSmallint:
            Value = int16_t(Load16(data));
            return true;
        case ftWord:
            Value = Load16(data);
            return true;
        case ftInteger:
        case ftAutoInc:
            Value = int32_t(Load32(data));
            return true;
        case ftFloat:
        case ftCurrency:
            std::memcpy(&Value, data, sizeof Value);
            return true;
        default:
            return false;
    }
}

bool TOrqDataSet::GetFieldTextFromRecBuf(const uint8_t* Buf, int FieldNo, const char*& Text, size_t& Length) const {
    const TInternalFieldItem& field = Field(FieldNo);
    // Only a non-null ftString gives text. Text points into Buf and need not be terminated; Length
    // is its bound.
    if (field.DataType() != ftString || Buf[field.NullFlagOffset()] == C_FIELDISNULL) return false;
    Text = reinterpret_cast<const char*>(Buf + field.DataOffset());
    Length = strnlen(Text, size_t(field.FieldSize()));
    return true;
}

void TOrqDataSet::DataSetGetFieldDataAsVariant(int FieldNo, Variant& Value) const {
    CheckInternalActive();
    DataSetGetFieldDataFromRecBufAsVariant(FRecBuf.data(), FieldNo, Value);
}

// ---------------------------------------------------------------------------------------------
// Writing values

void TOrqDataSet::DataSetSetFieldData(int FieldNo, int Len, bool SetNull, const void* Data) {
    CheckInternalActive();
    // Writing through the cursor needs the field's update privilege. The ToRecBuf variants check
    // no privilege.
    CheckPrivilegePresent(Field(FieldNo).PrivilegeFlags(), C_PRIVUPDATE);
    DataSetSetFieldDataToRecBuf(FieldNo, Len, SetNull, FRecBuf.data(), Data);
    // Marks the cursor's buffer as changed. The RecBuf-level writers leave FBufferState alone.
    FBufferState = 2;
}

void TOrqDataSet::DataSetSetFieldDataToRecBuf(int FieldNo, int Len, bool SetNull, uint8_t* Buf, const void* Data) const {
    PutFieldData(Field(FieldNo), Len, SetNull, Buf, Data);
}

void TOrqDataSet::PutFieldData(const TInternalFieldItem& Field, int Len, bool SetNull, uint8_t* Buf,
                               const void* Data) const {
    auto* self = const_cast<TOrqDataSet*>(this);
    if (IsBlobFieldType(Field.DataType()))
        OrqDatabaseError(8581, "TOrqDataSet.DataSetSetFieldData", "Unable to use this method to access blob fields",
                         self);
    uint8_t* value = Buf + Field.DataOffset();
    const int size = Field.FieldSize();
    // Setting null zeroes the whole data area so that no stale bytes remain; the length marker is
    // left as it was.
    if (SetNull) {
        Buf[Field.NullFlagOffset()] = C_FIELDISNULL;
        std::memset(value, 0, size_t(size));
        return;
    }
    // The length is refused before any byte is written, so a refused write leaves the record
    // unchanged. A negative Len passes this test and is handled below.
    if (Len > Field.GetWriteableFieldSize())
        OrqDatabaseError(8581, "TOrqDataSet.DataSetSetFieldData", "Field data length is out of range", self);
    int length = Len;
    // A variable field records Len in its marker, so a negative length is refused here rather than
    // wrapping in the uint16_t store.
    if (Field.SizeMarkerOffset() > 0) {
        CheckState(Len >= 0, "Invalid data length in set field");
        Store16(Buf + Field.SizeMarkerOffset(), uint16_t(Len));
    } else if (Len < 0) {
        // For a fixed field, a negative Len means the whole field.
        length = size;
    }
    Buf[Field.NullFlagOffset()] = C_FIELDNOTNULL;
    // For a field of size 8 and Len 3, all 8 bytes are zeroed and then 3 are copied, so the tail
    // is always zero.
    if (length < size) std::memset(value, 0, size_t(size));
    // With Len 0 the field becomes a non-null empty value and Data is never read.
    if (length > 0) std::memcpy(value, Data, size_t(length));
}

void TOrqDataSet::DataSetSetFieldDataToRecBufAsVariant(uint8_t* Buf, int FieldNo, const Variant& Value) const {
    PutFieldVariant(Field(FieldNo), Buf, Value);
}

void TOrqDataSet::PutFieldVariant(const TInternalFieldItem& Field, uint8_t* Buf, const Variant& Value) const {
    // A Null variant goes through the SetNull path of PutFieldData: flag set, value zeroed.
    if (VarIsNull(Value)) {
        PutFieldData(Field, 0, true, Buf, nullptr);
        return;
    }
    // Eight zeroed bytes hold the widest stored number, a double; narrower types use its first
    // bytes.
    uint8_t bytes[8] = {};
    switch (Field.DataType()) {
        case ftString: {
            // A text goes in as it is kept; any other kind as its text.
            if (const std::string* kept = Value.StringValue()) {
                // A variant that holds a string is written without conversion; an over-long text
                // is refused by PutFieldData's length check.
                PutFieldData(Field, int(kept->size()), false, Buf, kept->data());
                return;
            }
            const std::string text = Value.AsString();
            PutFieldData(Field, int(text.size()), false, Buf, text.data());
            return;
        }
        // Integers keep their range: a value the field cannot hold raises the variant overflow.
        case ftSmallint: Store16(bytes, uint16_t(VarAsType(Value, varSmallint).AsInteger())); break;
        case ftWord: Store16(bytes, uint16_t(VarAsType(Value, varWord).AsInteger())); break;
        case ftInteger:
        // Integer and autoinc values are taken with AsInteger and stored as 32 bits.
        case ftAutoInc: Store32(bytes, uint32_t(Value.AsInteger())); break;
        // A boolean is stored as exactly 1 or 0, whatever nonzero integer the variant holds.
        case ftBoolean: bytes[0] = Value.AsInteger() != 0 ? 1 : 0; break;
        case ftFloat:
        case ftCurrency:
        case ftDate:
        case ftTime:
        case ftDateTime: {
            // Dates are written as the variant's double; the reader turns them back with
            // VarFromDateTime.
            const double number = Value.AsDouble();
            std::memcpy(bytes, &number, sizeof number);
            break;
        }
        default:
            OrqDatabaseError(10000, "TOrqDataSet.DataSetSetFieldDataToRecBufAsVariant", FieldTypeName(Field.DataType()),
                             const_cast<TOrqDataSet*>(this));
    }
    // The length written is the type's default size, which PutFieldData checks against the field's
    // writeable size.
    PutFieldData(Field, DefaultFieldSize(Field.DataType()), false, Buf, bytes);
}

void TOrqDataSet::DataSetSetFieldDataAsVariant(int FieldNo, const Variant& Value) {
    CheckInternalActive();
    DataSetSetFieldDataToRecBufAsVariant(FRecBuf.data(), FieldNo, Value);
    FBufferState = 2;
}

// ---------------------------------------------------------------------------------------------
// Blob streams

void TOrqDataSet::DataSetGetFieldStreamFromRecBuf(const uint8_t* Buf, int FieldNo, bool& IsNull, TStream& Stream) {
    CheckInternalActive();
    const TInternalFieldItem& field = Field(FieldNo);
    if (!IsBlobFieldType(field.DataType()))
        OrqDatabaseError(8581, "TOrqDataSet.DataSetGetFieldStreamFromRecBuf",
                         "Unable to use this method to access non-blob fields", this);
    // Each blob field has an entry in the blob manager (group 0); without one, error 8581 names
    // the field.
    TBlob* entry = FRecordMgr->BlobMgr().FindBlob(0, FieldNo);
    if (!entry)
        OrqDatabaseError(8581, "TOrqDataSet.DataSetGetFieldStreamFromRecBuf",
                         "Blob field can not be found " + std::to_string(FieldNo), this);
    // An entry in any state but bsInvalid holds the current value. An empty in-memory stream is
    // reported as null.
    if (entry->State() != bsInvalid) {
        // The value was changed in memory: that is the value.
        entry->Stream().SaveToStream(Stream);
        IsNull = entry->Stream().Size() == 0;
        return;
    }
    IsNull = Buf[field.NullFlagOffset()] == C_FIELDISNULL;
    // On null, Stream receives nothing, not even a reset.
    if (IsNull) return;
    // The address and the length come from the file: a record that disagrees with its blob chain
    // is a damaged file (8963), and the length is not trusted to size anything before the chain
    // has been read.
    static constexpr char Caller[] = "TOrqDataSet.DataSetGetFieldStreamFromRecBuf";
    constexpr int32_t CBlobFileCorrupt = 8963;  // "Memo file corrupted"
    const uint32_t address = Load32(Buf + field.DataOffset());
    const uint32_t length = Load32(Buf + field.DataOffset() + 4);
    // A non-null blob with address 0 cannot be read, so it is treated as a damaged file.
    if (address == 0) OrqDatabaseError(CBlobFileCorrupt, Caller, "GetFieldStream. Blob address = 0", this);
    // The blob file is read under the cursor's read lock.
    TReadLockScope lock(*this);
    // A memory stream is emptied first, so the number of bytes read can be compared with the
    // record's length. Other stream kinds receive the blob without this check.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) {
        memory->SetSize(0);
        memory->SetPosition(0);
        if (FBlobInterface->ReadBlob(address, *memory) != int64_t(length))
            OrqDatabaseErrorFmt(CBlobFileCorrupt, Caller, "Blob at %u holds %d bytes, its record says %u",
                                {address, int64_t(memory->Size()), length}, this);
    } else {
        FBlobInterface->ReadBlob(address, Stream);
    }
}

void TOrqDataSet::DataSetGetFieldStream(int FieldNo, bool& IsNull, TStream& Stream) {
    CheckInternalActive();
    DataSetGetFieldStreamFromRecBuf(FRecBuf.data(), FieldNo, IsNull, Stream);
}

void TOrqDataSet::DataSetSetFieldStreamFromRecBuf(const uint8_t* Buf, int FieldNo, bool SetNull, TStream* Stream) {
    CheckInternalActive();
    const TInternalFieldItem& field = Field(FieldNo);
    // Writing a blob value is an insert for a new record and an update for a stored one.
    const bool editing = State() == dsEdit || (State() != dsInsert && TrailerAddress(Buf) != 0);
    CheckPrivilegePresent(field.PrivilegeFlags(), editing ? C_PRIVUPDATE : C_PRIVINSERT);
    if (!IsBlobFieldType(field.DataType()))
        OrqDatabaseError(10753, "TOrqDataSet.DataSetSetFieldStreamFromRecBuf", field.FieldName(), this);
    // A blob is taken as stored when its flag is not null and its address is nonzero.
    const bool stored = Buf[field.NullFlagOffset()] != C_FIELDISNULL && Load32(Buf + field.DataOffset()) != 0;
    TBlob* entry = FRecordMgr->BlobMgr().FindBlob(0, FieldNo);
    if (!entry) OrqDatabaseError(10753, "TOrqDataSet.DataSetSetFieldStreamFromRecBuf", field.FieldName(), this);
    // A non-empty stream becomes the new value and waits in the entry, marked modified.
    if (!SetNull && Stream && Stream->Size() > 0) {
        entry->Stream().LoadFromStream(*Stream);
        entry->SetState(bsModified);
    } else if (stored || entry->State() == bsModified) {
        // Null or empty: a stored value, or one set in memory before, is to go.
        entry->Stream().Clear();
        // When there is no stored value and none was set before, a null or empty write changes
        // nothing and the entry keeps its state.
        entry->SetState(bsModified);
    }
}

void TOrqDataSet::DataSetSetFieldStream(int FieldNo, bool SetNull, TStream* Stream) {
    CheckInternalActive();
    DataSetSetFieldStreamFromRecBuf(FRecBuf.data(), FieldNo, SetNull, Stream);
}

// ---------------------------------------------------------------------------------------------
// Index metadata

int TOrqDataSet::InternalGetIndexCount() const { return FIndexMgr->VisibleIndexCount(); }

void TOrqDataSet::CheckIndexesPresent() const {
    // Raises 9997 when the cursor has no visible index, hidden ones not counting.
    if (FIndexMgr->VisibleIndexCount() == 0)
        OrqDatabaseError(9997, "TOrqDataSet.CheckIndexesPresent", "", const_cast<TOrqDataSet*>(this));
}

int TOrqDataSet::GetIndexFieldCount() const {
    // Without an active cursor or a current index the count is 0. Key fields that name no table
    // field (PhysicalFieldNo below 0) are left out.
    if (!FInternalActive || !FCurrentIndex) return 0;
    const TKeyFields& keys = *FCurrentIndex->KeyFields();
    int count = 0;
    for (int k = 0; k < keys.Count(); ++k)
        if (keys.GetIndex(k)->PhysicalFieldNo() >= 0) ++count;
    return count;
}

void TOrqDataSet::GetIndexDef(int Index, TIndexDef& IndexDef) const {
    // Index is a position among all indexes, hidden ones included; a hidden one is refused, not
    // skipped.
    CheckState(Index >= 0 && Index < FIndexMgr->Count(), "Index item not found");
    const TIndexItem& item = *FIndexMgr->GetItems(Index);
    CheckState(!item.Hidden(), "Attempting to access a hidden index");
    std::string fields, caseIns, desc;
    // Names are joined with ';'. Appending "A" and then "B" gives "A;B".
    auto append = [](std::string& List, const std::string& Name) { List += (List.empty() ? "" : ";") + Name; };
    const TKeyFields& keys = *item.KeyFields();
    for (int k = 0; k < keys.Count(); ++k) {
        const TKeyFieldItem& key = *keys.GetIndex(k);
        if (key.PhysicalFieldNo() < 0) continue;
        append(fields, key.FieldName());
        // For keys Name (case-insensitive) and Id, this yields fields "Name;Id" and caseIns
        // "Name", so the options include ixCaseInsensitive.
        if (key.CaseInsensitive()) append(caseIns, key.FieldName());
        if (key.Descending()) append(desc, key.FieldName());
    }
    TIndexOptions options;
    if (item.Unique()) options.Include(ixUnique);
    if (item.Primary()) options.Include(ixPrimary);
    if (!caseIns.empty()) options.Include(ixCaseInsensitive);
    if (!desc.empty()) options.Include(ixDescending);
    IndexDef.SetName(item.IndexName());
    IndexDef.SetFields(fields);
    IndexDef.SetCaseInsFields(caseIns);
    IndexDef.SetDescFields(desc);
    IndexDef.SetOptions(options);
}

std::string TOrqDataSet::GetIndexFieldsFromKeyFields(const std::string& IndexName, const TKeyFields& KeyFields) const {
    std::string names;
    for (int k = 0; k < KeyFields.Count(); ++k) {
        const TKeyFieldItem& key = *KeyFields.GetIndex(k);
        // KeyFields holds the key fields of every index. Only those whose index name matches,
        // compared without case, and that are physical and not hidden are kept. No match gives "".
        if (AnsiCompareText(key.IndexName(), IndexName) != 0 || key.PhysicalFieldNo() < 0 || key.Hidden()) continue;
        names += (names.empty() ? "" : ";") + key.FieldName();
    }
    return names;
}

namespace {

// Calls Each(name, key fields) for every visible index of the cursor, or, at design time with a
// database, of the stored definition of its table (connecting the database for the call).
template <class TEach>
void ForEachVisibleIndex(TOrqDataSet& Cursor, const TEach& Each) {
    IOrqDataBase* database = Cursor.DataBase();
    // Outside design time, or with no database, only an active cursor's own indexes are listed; an
    // inactive cursor lists nothing.
    if (!Cursor.ComponentState().Contains(csDesigning) || !database) {
        if (!Cursor.InternalActive()) return;
        TIndexManager& indexes = Cursor.IndexMgr();
        for (int i = 0; i < indexes.Count(); ++i)
            if (!indexes.GetItems(i)->Hidden())
                Each(indexes.GetItems(i)->IndexName(), *Cursor.TableDefinition().KeyFields());
        return;
    }
    TCustomConnection& connection = database->Connection();
    const bool connected = connection.Connected();
    // The connection is opened only when it was closed, and only in that case is it closed again
    // afterwards.
    if (!connected) connection.SetConnected(true);
    try {
        // A temporary definition with the cursor's memory flag receives the stored definition; the
        // cursor's own definition is left alone.
        TTableDef def(nullptr);
        def.SetMemory(Cursor.Memory());
        database->InternalGetTableDef(Cursor.TableName(), &def);
        const TInternalIndexDefs& defs = *def.InternalIndexDefs();
        for (int i = 0; i < defs.Count(); ++i)
            if (!defs.GetItems(i)->Hidden()) Each(defs.GetItems(i)->IndexName(), *def.KeyFields());
    } catch (...) {
        // On failure the connection goes back to its earlier state before the error is passed on.
        if (!connected) connection.SetConnected(false);
        throw;
    }
    if (!connected) connection.SetConnected(false);
}

}  // namespace

void TOrqDataSet::GetIndexNames(TStrings& List) {
    // Names are appended; entries already in List stay.
    ForEachVisibleIndex(*this, [&List](const std::string& Name, const TKeyFields&) { List.Add(Name); });
}

void TOrqDataSet::GetIndexFieldNamesList(TStrings& List) {
    ForEachVisibleIndex(*this, [this, &List](const std::string& Name, const TKeyFields& Keys) {
        // Each visible index adds one entry, in the same order as GetIndexNames, so the two lists
        // correspond by position.
        List.Add(GetIndexFieldsFromKeyFields(Name, Keys));
    });
}

}  // namespace ostra
