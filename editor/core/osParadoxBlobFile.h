// The ".MB" file of a Paradox table: where the values of memo, formatted memo, blob and graphic
// fields lie that do not fit in their record. It is read here rather than by pxlib, whose blob
// reader is not safe on this system, and as hostile input: every read is checked against the
// file's size before it is made, every value is as long as its record says and no longer than
// the file, and every structure it passes is checked against the record that points to it.
//
// A blob field of Size bytes in a record (Size 10 to 255):
//   0          Size - 10 bytes: the value's leader, its first bytes (the whole value when it fits)
//   Size - 10  u32  where the value lies: the offset of its block in the blob file (a multiple of
//                   256, in the upper 24 bits) and, in the low byte, its slot in a block of small
//                   values, or 0xFF for a block of its own
//   Size - 6   u32  the value's length in bytes
//   Size - 2   u16  modification number
// All Size bytes zero: no value. A value no longer than its leader is the leader's first bytes.
//
// The blob file is made of 4096-byte blocks; block 0 is the file's header. A block of its own
// (type 2), at the offset the record gives:
//   +0 u8 type (2)   +1 u16 its 4096-byte blocks   +3 u32 the value's length   +7 u16 modification
//   +9 the value's bytes
// A block of small values (type 3), 4096 bytes: +0 u8 type (3), +1 u16 blocks (1), then from +12
// 64 slots of 5 bytes:
//   +0 u8 the value's offset in the block / 16   +1 u8 its length / 16, rounded up
//   +2 u16 modification   +4 u8 its length - 16 x (the rounded count - 1)
// A graphic value begins with 8 bytes that come before the picture and are not part of it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace ostra {

class TStream;

// The blob file of one Paradox table, or the lack of one.
class TParadoxBlobFile {
public:
    // Name names the file in messages; Stream holds its bytes (owned), or is null when the table
    // has no blob file: values that fit in their records still read.
    TParadoxBlobFile(std::string Name, std::unique_ptr<TStream> Stream);
    ~TParadoxBlobFile();
    TParadoxBlobFile(const TParadoxBlobFile&) = delete;
    TParadoxBlobFile& operator=(const TParadoxBlobFile&) = delete;

    // The blob file beside TableFile: the same name with the extension ".mb" in any letter case
    // (".MB" first, then ".mb", then any other); a table without one gets a null stream.
    static std::unique_ptr<TParadoxBlobFile> Beside(const std::string& TableFile);

    // The value of the blob field whose Size record bytes are at Field (all of them zero: no
    // value, an empty string); Graphic drops the 8 bytes before the picture. Raises Exception
    // "<name> is not a readable Paradox blob file: <reason>" when the record points at something
    // the file does not hold as it says.
    std::string Value(const char* Field, int Size, bool Graphic);

private:
    // Reads Count bytes at Offset after checking that they lie inside the file.
    void ReadAt(uint64_t Offset, void* Buffer, uint64_t Count);
    [[noreturn]] void Fail(const std::string& Reason) const;

    std::string FName;
    std::unique_ptr<TStream> FStream;
    uint64_t FSize = 0;
};

}  // namespace ostra
