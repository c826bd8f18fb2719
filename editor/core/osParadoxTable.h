// Paradox ".db" tables as sources of the copy-tables dialog. A Paradox file a user picks is
// hostile input: its header and block chain are checked here, against the file's length, before
// pxlib reads a byte of it, so that a damaged file is refused with a clear error instead of
// crashing or running on in the library. Records are then read with pxlib; the values of memo,
// formatted memo, blob and graphic fields with the blob-file reader of osParadoxBlobFile (pxlib's
// blob reader is not safe on this system).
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

#include "editor/core/osParadoxBlobFile.h"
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
// currency; OLE is ftParadoxOle, which the engine refuses as an invalid field type).
TFieldType ParadoxFieldType(int PxType);

// The value of the 17-byte BCD field at Data: the first byte holds the sign (0x80 set: positive,
// else every digit is stored as 15 minus it) and the decimals (low 6 bits); 32 digits follow, four
// bits each, the last of them after the point.
double ParadoxBcdValue(const char* Data);

// Checks the header and the block chain of the Paradox table in Bytes; raises Exception
// "<name> is not a readable Paradox table: <reason>" at the first fault.
void CheckParadoxHeader(const std::string& Bytes, const std::string& Name);

// The table file that the user chose, read whole after the check, with its blob file.
class TParadoxTable {
public:
    // Reads and checks FileName and finds its blob file (TParadoxBlobFile::Beside); raises the
    // file error or the header check's error.
    explicit TParadoxTable(const std::string& FileName);
    // The same on the file's bytes as read already and the blob file (null: none).
    TParadoxTable(const std::string& FileName, std::string Bytes,
                  std::unique_ptr<TParadoxBlobFile> Blobs = nullptr);
    ~TParadoxTable();

    const std::vector<TParadoxField>& Fields() const { return FFields; }
    int RecordCount() const { return FRecordCount; }
    // Makes the in-memory table Name on DataBase with the table's fields (BCD as currency of
    // precision 0, AutoInc as AutoInc with the table's values) and fills it with every record,
    // blob values read from the blob file; Table is left open on it. A field type the engine
    // cannot hold (OLE) raises its "Invalid field type" error; a blob value the blob file does
    // not hold as its record says raises the blob file's error.
    void FillMemoryTable(TOrqDataBase& DataBase, TOrqTable& Table, const std::string& Name);

private:
    std::string FFileName;
    std::string FBytes;
    std::unique_ptr<TParadoxBlobFile> FBlobs;
    std::vector<TParadoxField> FFields;
    int FRecordCount = 0;
};

}  // namespace ostra
