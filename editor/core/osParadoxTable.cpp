// Reading a Paradox table: the header and block chain checked by hand, the records through pxlib
// from the checked bytes in memory.
#include "editor/core/osParadoxTable.h"

#include "editor/core/osParadoxBlobFile.h"

extern "C" {
#include <paradox.h>  // pxlib declares no C linkage of its own
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_set>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/AnsiCodec.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/SysUtils.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"

namespace ostra {

namespace {

// Days from 1 January of year 1 (day 1) to the framework's day 0, 30 December 1899.
constexpr double ParadoxDayZero = 693594;
constexpr double MsPerDay = 86400000.0;
// 31 December 9999, the last day the framework's dates hold.
constexpr long MaxParadoxDay = 3652059;

unsigned U8(const std::string& B, size_t At) { return static_cast<unsigned char>(B[At]); }
unsigned U16(const std::string& B, size_t At) { return U8(B, At) | (U8(B, At + 1) << 8); }
uint32_t U32(const std::string& B, size_t At) { return U16(B, At) | (static_cast<uint32_t>(U16(B, At + 2)) << 16); }

// Where the field types start: 0x78 in files of version 5 and up, else 0x58.
size_t FieldInfoOffset(const std::string& B) { return U8(B, 0x39) >= 5 ? 0x78 : 0x58; }

bool KnownType(int T) {
    return T == pxfAlpha || T == pxfDate || T == pxfShort || T == pxfLong || T == pxfCurrency || T == pxfNumber ||
           T == pxfLogical || T == pxfMemoBLOb || T == pxfBLOb || T == pxfFmtMemoBLOb || T == pxfOLE ||
           T == pxfGraphic || T == pxfTime || T == pxfTimestamp || T == pxfAutoInc || T == pxfBCD || T == pxfBytes;
}

// Whether a field of type T may take Size bytes of the record: the numbers have their fixed sizes
// (pxlib copies that many bytes into a number of that size, so another size would overrun it),
// texts and bytes 1 to 255, memo and blob fields their 10-byte reference and more.
bool SizeFitsType(int T, unsigned Size) {
    switch (T) {
        case pxfShort: return Size == 2;
        case pxfLong:
        case pxfDate:
        case pxfTime:
        case pxfAutoInc: return Size == 4;
        case pxfNumber:
        case pxfCurrency:
        case pxfTimestamp: return Size == 8;
        case pxfLogical: return Size == 1;
        case pxfBCD: return Size == 17;
        case pxfMemoBLOb:
        case pxfBLOb:
        case pxfFmtMemoBLOb:
        case pxfOLE:
        case pxfGraphic: return Size >= 10 && Size <= 255;
        default: return Size >= 1 && Size <= 255;
    }
}

// pxlib's memory hooks: every block it takes belongs to the arena of the document in hand, which
// frees what is left when the document goes. pxlib frees some blocks twice when it refuses a file
// (and leaves others): a block that is not live is ignored, and nothing outlives the document.
struct TPxArena {
    std::unordered_set<void*> Live;
};
thread_local TPxArena* CurrentArena = nullptr;

void* PxAlloc(pxdoc_t*, size_t Size, const char*) {
    void* mem = std::calloc(1, Size ? Size : 1);
    if (mem && CurrentArena) CurrentArena->Live.insert(mem);
    return mem;
}
void* PxRealloc(pxdoc_t* Doc, void* Mem, size_t Size, const char* Caller) {
    if (!Mem || !CurrentArena || !CurrentArena->Live.count(Mem)) return PxAlloc(Doc, Size, Caller);
    CurrentArena->Live.erase(Mem);
    void* mem = std::realloc(Mem, Size ? Size : 1);
    CurrentArena->Live.insert(mem ? mem : Mem);
    return mem;
}
void PxFree(pxdoc_t*, void* Mem) {
    if (Mem && CurrentArena && CurrentArena->Live.erase(Mem)) std::free(Mem);
}
void PxError(pxdoc_t*, int, const char* Msg, void* Data) {
    auto* text = static_cast<std::string*>(Data);
    if (text && text->empty() && Msg) *text = Msg;
}

// One pxlib document over a memory copy of the checked file; closed and freed at the end.
class TPxDoc {
public:
    TPxDoc(std::string& Bytes, const std::string& Name) : FName(Name) {
        FFile = fmemopen(Bytes.data(), Bytes.size(), "rb");
        if (!FFile) throw Exception("Cannot read the Paradox table " + Name);
        FSavedArena = CurrentArena;
        CurrentArena = &FArena;
        FDoc = PX_new3(PxError, PxAlloc, PxRealloc, PxFree, &FError);
        if (!FDoc || PX_open_fp(FDoc, FFile) < 0) {
            // pxlib's state after a refused open is not safe to close: the arena takes it all.
            const std::string error = FError;
            Release();
            throw Exception(FName + " is not a readable Paradox table: " + (error.empty() ? "pxlib refused it" : error));
        }
    }
    ~TPxDoc() {
        if (FDoc) {
            PX_close(FDoc);
            PX_delete(FDoc);
        }
        Release();
    }
    TPxDoc(const TPxDoc&) = delete;
    TPxDoc& operator=(const TPxDoc&) = delete;
    pxdoc_t* Doc() const { return FDoc; }
    // Frees what the document's arena still holds and closes the memory file.
    void Release() {
        for (void* mem : FArena.Live) std::free(mem);
        FArena.Live.clear();
        CurrentArena = FSavedArena;
        if (FFile) std::fclose(FFile);
        FFile = nullptr;
    }
    [[noreturn]] void Fail() const {
        throw Exception(FName + " is not a readable Paradox table: " + (FError.empty() ? "pxlib refused it" : FError));
    }

private:
    std::string FName, FError;
    FILE* FFile = nullptr;
    pxdoc_t* FDoc = nullptr;
    TPxArena FArena;
    TPxArena* FSavedArena = nullptr;
};

// Whether the Size bytes at Data are all zero: the stored form of an empty field.
bool AllZero(const char* Data, int Size) {
    for (int i = 0; i < Size; ++i)
        if (Data[i] != 0) return false;
    return true;
}

}  // namespace

double ParadoxBcdValue(const char* Data) {
    const auto first = static_cast<unsigned char>(Data[0]);
    const bool negative = (first & 0x80) == 0;
    const int decimals = first & 0x3F;
    double value = 0;
    for (int n = 0; n < 32; ++n) {
        unsigned nibble = (static_cast<unsigned char>(Data[1 + n / 2]) >> (n % 2 ? 0 : 4)) & 0x0F;
        if (negative) nibble = 0x0F - nibble;
        value = value * 10 + (nibble > 9 ? 9 : nibble);
    }
    return (negative ? -value : value) / std::pow(10.0, decimals > 32 ? 32 : decimals);
}

TFieldType ParadoxFieldType(int PxType) {
    switch (PxType) {
        case pxfAlpha: return ftString;
        case pxfDate: return ftDate;
        case pxfShort: return ftSmallint;
        case pxfLong: return ftInteger;
        case pxfCurrency: return ftCurrency;
        case pxfNumber: return ftFloat;
        case pxfLogical: return ftBoolean;
        case pxfTime: return ftTime;
        case pxfTimestamp: return ftDateTime;
        case pxfAutoInc: return ftAutoInc;
        case pxfBCD: return ftBCD;
        case pxfBytes: return ftBytes;
        case pxfMemoBLOb: return ftMemo;
        case pxfFmtMemoBLOb: return ftFmtMemo;
        case pxfBLOb: return ftBlob;
        case pxfGraphic: return ftGraphic;
        case pxfOLE: return ftParadoxOle;
        default: return ftUnknown;
    }
}

void CheckParadoxHeader(const std::string& B, const std::string& Name) {
    auto fail = [&](const std::string& Reason) {
        throw Exception(Name + " is not a readable Paradox table: " + Reason);
    };
    const size_t length = B.size();
    if (length < 0x58) fail("the file is shorter than a table header");
    const unsigned recordSize = U16(B, 0x00), headerSize = U16(B, 0x02), fileType = U8(B, 0x04);
    const unsigned blockKB = U8(B, 0x05), fileBlocks = U16(B, 0x0C), firstBlock = U16(B, 0x0E);
    const unsigned lastBlock = U16(B, 0x10), fieldCount = U16(B, 0x21);
    const uint32_t recordCount = U32(B, 0x06);
    if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB) fail("the file is no table");
    if (recordSize == 0) fail("the record size is 0");
    if (blockKB < 1 || blockKB > 32) fail("the block size is not valid");
    const size_t blockSize = static_cast<size_t>(blockKB) * 1024;
    if (headerSize < FieldInfoOffset(B) || headerSize > length) fail("the header size does not fit the file");
    if (recordSize + 6 > blockSize) fail("a record does not fit a block");
    if (fieldCount == 0 || fieldCount > 255 || FieldInfoOffset(B) + 2 * fieldCount > headerSize)
        fail("the field count does not fit the header");
    unsigned sum = 0;
    for (unsigned f = 0; f < fieldCount; ++f) {
        const int type = static_cast<int>(U8(B, FieldInfoOffset(B) + 2 * f));
        // A BCD field's size byte holds its decimals; it takes 17 bytes of the record.
        const unsigned size = type == pxfBCD ? 17 : U8(B, FieldInfoOffset(B) + 2 * f + 1);
        if (!KnownType(type) || !SizeFitsType(type, size))
            fail("field " + IntToStr(f + 1) + " has an unknown type or a size its type cannot have");
        sum += size;
    }
    if (sum != recordSize) fail("the fields do not make up the record size");
    if (static_cast<uint64_t>(fileBlocks) * blockSize > length - headerSize) fail("the blocks run past the end of the file");
    if (firstBlock > fileBlocks || lastBlock > fileBlocks) fail("the first or last block lies outside the file");
    const size_t perBlock = (blockSize - 6) / recordSize;
    if (recordCount > static_cast<uint64_t>(fileBlocks) * perBlock) fail("the record count does not fit the blocks");
    // The chain of data blocks: inside the file, no block twice, the records in it as counted.
    uint64_t records = 0;
    std::set<unsigned> seen;
    // Walked even when no record is counted: the reader follows the chain whatever the count says.
    for (unsigned block = firstBlock; block != 0;) {
        if (block > fileBlocks || !seen.insert(block).second) fail("the chain of data blocks is broken");
        const size_t at = headerSize + (block - 1) * blockSize;
        const int used = static_cast<int16_t>(U16(B, at + 4));
        if (used >= 0) {
            if (static_cast<size_t>(used) + recordSize > blockSize - 6 || used % recordSize != 0)
                fail("a data block holds more than it can");
            records += static_cast<unsigned>(used) / recordSize + 1;
        }
        block = U16(B, at);
    }
    if (records != recordCount) fail("the record count does not match the data blocks");
}

namespace {

std::string ReadTableFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = stream.Size();
    if (size > 256 * 1024 * 1024)
        throw Exception(FileNameToAnsi(FileName) + " is not a readable Paradox table: the file is too large");
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(bytes.data(), size);
    return bytes;
}

}  // namespace

TParadoxTable::TParadoxTable(const std::string& FileName)
    : TParadoxTable(FileName, ReadTableFile(FileName), TParadoxBlobFile::Beside(FileName)) {}

TParadoxTable::TParadoxTable(const std::string& FileName, std::string Bytes, std::unique_ptr<TParadoxBlobFile> Blobs)
    : FFileName(FileName), FBytes(std::move(Bytes)), FBlobs(std::move(Blobs)) {
    // The name as the messages show it.
    const std::string name = FileNameToAnsi(FileName.substr(FileName.rfind('/') + 1));
    if (!FBlobs) FBlobs = std::make_unique<TParadoxBlobFile>(name.substr(0, name.rfind('.')) + ".MB", nullptr);
    CheckParadoxHeader(FBytes, name);
    std::string copy = FBytes;
    TPxDoc doc(copy, name);
    const int count = PX_get_num_fields(doc.Doc());
    pxfield_t* fields = PX_get_fields(doc.Doc());
    if (count <= 0 || !fields) doc.Fail();
    for (int i = 0; i < count; ++i) {
        FFields.push_back({fields[i].px_fname ? fields[i].px_fname : "", fields[i].px_ftype,
                           fields[i].px_ftype == pxfBCD ? 17 : fields[i].px_flen, fields[i].px_fdc});
    }
    FRecordCount = PX_get_num_records(doc.Doc());
}

TParadoxTable::~TParadoxTable() = default;

void TParadoxTable::FillMemoryTable(TOrqDataBase& DataBase, TOrqTable& Table, const std::string& Name) {
    const std::string name = FFileName.substr(FFileName.rfind('/') + 1);
    Table.Close();
    Table.SetDataBase(&DataBase);
    Table.SetMemory(true);
    Table.SetTableName(Name);
    Table.FieldDefs().Clear();
    Table.IndexDefs().Clear();
    for (const TParadoxField& f : FFields) {
        TFieldType type = ParadoxFieldType(f.Type);
        if (type == ftBCD) type = ftCurrency;
        Table.FieldDefs().Add(f.Name, type, type == ftString || type == ftBytes ? f.Size : 0);
    }
    Table.CreateTable();
    Table.Open();
    std::string copy = FBytes;
    TPxDoc doc(copy, name);
    std::vector<char> record(static_cast<size_t>(PX_get_recordsize(doc.Doc())) + 1);
    for (int r = 0; r < FRecordCount; ++r) {
        if (PX_get_record(doc.Doc(), r, record.data()) == nullptr) doc.Fail();
        Table.Append();
        char* data = record.data();
        for (const TParadoxField& f : FFields) {
            if (!AllZero(data, f.Size)) {  // a field of zero bytes is empty
                TField& field = *Table.FieldByName(f.Name);
                long l = 0;
                short s = 0;
                double d = 0;
                char c = 0;
                char* text = nullptr;
                switch (f.Type) {
                    case pxfAlpha:
                        if (PX_get_data_alpha(doc.Doc(), data, f.Size, &text) > 0 && text) field.SetAsString(text);
                        break;
                    case pxfBytes:
                        if (PX_get_data_bytes(doc.Doc(), data, f.Size, &text) > 0 && text)
                            field.SetAsString(std::string(text, static_cast<size_t>(f.Size)));
                        break;
                    case pxfBCD:
                        if (!AllZero(data, f.Size)) field.SetAsFloat(ParadoxBcdValue(data));
                        break;
                    case pxfShort:
                        if (PX_get_data_short(doc.Doc(), data, f.Size, &s) > 0) field.SetAsInteger(s);
                        break;
                    case pxfLong:
                    case pxfAutoInc:
                        if (PX_get_data_long(doc.Doc(), data, f.Size, &l) > 0) field.SetAsInteger(static_cast<int>(l));
                        break;
                    // Dates and times outside what they can mean (a damaged value) stay empty.
                    case pxfDate:
                        if (PX_get_data_long(doc.Doc(), data, f.Size, &l) > 0 && l >= 1 && l <= MaxParadoxDay)
                            field.SetAsDateTime(l - ParadoxDayZero);
                        break;
                    case pxfTime:
                        if (PX_get_data_long(doc.Doc(), data, f.Size, &l) > 0 && l >= 0 && l < MsPerDay)
                            field.SetAsDateTime(l / MsPerDay);
                        break;
                    case pxfTimestamp:
                        if (PX_get_data_double(doc.Doc(), data, f.Size, &d) > 0 && d >= MsPerDay &&
                            d < (MaxParadoxDay + 1) * MsPerDay)
                            field.SetAsDateTime(d / MsPerDay - ParadoxDayZero);
                        break;
                    case pxfCurrency:
                    case pxfNumber:
                        if (PX_get_data_double(doc.Doc(), data, f.Size, &d) > 0) field.SetAsFloat(d);
                        break;
                    case pxfLogical:
                        if (PX_get_data_byte(doc.Doc(), data, f.Size, &c) > 0) field.SetAsBoolean(c != 0);
                        break;
                    case pxfMemoBLOb:
                    case pxfFmtMemoBLOb:
                    case pxfBLOb:
                    case pxfGraphic:
                        if (std::string value = FBlobs->Value(data, f.Size, f.Type == pxfGraphic); !value.empty())
                            field.SetAsString(value);
                        break;
                }
                PxFree(nullptr, text);
            }
            data += f.Size;
        }
        Table.Post();
    }
    Table.First();
}

}  // namespace ostra
