// Paradox ".db" tables as sources of the copy-tables dialog. A Paradox file a user picks is
// hostile input: its header and block chain are checked here, against the file's length, before
// pxlib reads a byte of it, so that a damaged file is refused with a clear error instead of
// crashing or running on in the library. Records are then read with pxlib. Memo, blob and
// graphic fields (kept in the ".mb" file) are left out with a note: pxlib's blob reader is not
// safe on this system.
//
// Header layout (little-endian) as far as it is checked:
//   0x00 u16 record size        0x02 u16 header size        0x04 u8 file type (0 or 2: a table)
//   0x05 u8 block size in KB    0x06 u32 record count        0x0C u16 blocks in use
//   0x0E u16 first data block   0x10 u16 last data block     0x21 u16 field count
//   0x39 u8 file version        field types and sizes: 2 bytes per field at 0x78 for version 5
//                               and up, else at 0x58 (a BCD field: its decimals; it takes 17)
// Data block n (from 1) starts at header size + (n - 1) x block size:
//   u16 next block, u16 previous block, s16 bytes in use - record size, then the records.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/db/FieldType.h"

namespace ostra {

class TOrqDataBase;
class TOrqTable;

// One field of a Paradox table: its name, pxlib type code and size in the record.
struct TParadoxField {
    std::string Name;
    int Type = 0;
    int Size = 0;      // bytes in the record
    int Decimals = 0;  // digits after the point (BCD)
};

// The framework field type a Paradox field type reads as (BCD stays BCD here; the copy makes it
// currency), or ftUnknown for a type that is not read (memo, blob, formatted memo, OLE, graphic).
TFieldType ParadoxFieldType(int PxType);

// The value of the 17-byte BCD field at Data: the first byte holds the sign (0x80 set: positive,
// else every digit is stored as 15 minus it) and the decimals (low 6 bits); 32 digits follow, four
// bits each, the last of them after the point.
double ParadoxBcdValue(const char* Data);

// Checks the header and the block chain of the Paradox table in Bytes; raises Exception
// "<name> is not a readable Paradox table: <reason>" at the first fault.
void CheckParadoxHeader(const std::string& Bytes, const std::string& Name);

// The table file that the user chose, read whole after the check.
class TParadoxTable {
public:
    // Reads and checks FileName; raises the file error or the header check's error.
    explicit TParadoxTable(const std::string& FileName);
    // The same on the file's bytes as read already.
    TParadoxTable(const std::string& FileName, std::string Bytes);
    ~TParadoxTable();

    const std::vector<TParadoxField>& Fields() const { return FFields; }
    int RecordCount() const { return FRecordCount; }
    // The fields left out (memo and blob kinds), one note per field.
    const std::vector<std::string>& Notes() const { return FNotes; }
    // Makes the in-memory table Name on DataBase with the fields that are read (BCD as currency
    // of precision 0) and fills it with every record; Table is left open on it.
    void FillMemoryTable(TOrqDataBase& DataBase, TOrqTable& Table, const std::string& Name);

private:
    std::string FFileName;
    std::string FBytes;
    std::vector<TParadoxField> FFields;
    int FRecordCount = 0;
    std::vector<std::string> FNotes;
};

}  // namespace ostra
