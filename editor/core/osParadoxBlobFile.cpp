// Reading the values of a Paradox table's blob file, every read checked against the file first.
#include "editor/core/osParadoxBlobFile.h"

#include <filesystem>
#include <system_error>

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// The size of one blob-file block. It bounds a small value's place in its block, and a value with
// a block of its own must fit the blocks that block's head counts.
constexpr uint64_t BlobBlockSize = 4096;
constexpr unsigned SmallValueSlots = 64;
// 12 + 64 × 5 = 332. A small value's offset is a multiple of 16, so the lowest one that passes is
// 336.
constexpr unsigned SlotTableEnd = 12 + SmallValueSlots * 5;  // the first byte a small value may take
constexpr size_t GraphicPrefix = 8;

// These read little-endian values byte by byte, so they do not depend on the host's alignment or
// byte order.
unsigned U8(const void* B, size_t At) {
    return static_cast<const unsigned char*>(B)[At];
}
unsigned U16(const void* B, size_t At) {
    return U8(B, At) | (U8(B, At + 1) << 8);
}
uint32_t U32(const void* B, size_t At) {
    return U16(B, At) | (static_cast<uint32_t>(U16(B, At + 2)) << 16);
}

}  // namespace

TParadoxBlobFile::TParadoxBlobFile(std::string Name, std::unique_ptr<TStream> Stream)
    : FName(std::move(Name)), FStream(std::move(Stream)) {
    // A negative stream size counts as 0. With no stream, FSize stays 0, so any ReadAt of one byte
    // or more fails.
    if (FStream) FSize = static_cast<uint64_t>(std::max<int64_t>(FStream->Size(), 0));
}

TParadoxBlobFile::~TParadoxBlobFile() = default;

std::unique_ptr<TParadoxBlobFile> TParadoxBlobFile::Beside(const std::string& TableFile) {
    namespace fs = std::filesystem;
    const fs::path table(TableFile);
    const std::string stem = table.stem().string();
    const fs::path folder = table.has_parent_path() ? table.parent_path() : fs::path(".");
    // The lambda and the directory walk share this error code. A failed regular-file check during
    // the walk ends the walk.
    std::error_code error;
    // Only a regular file is opened: a FIFO of that name would hold the reader forever.
    auto regular = [&](const fs::path& Path) { return fs::is_regular_file(Path, error); };
    fs::path found;
    for (const char* ext : {".MB", ".mb"})
        if (found.empty() && regular(folder / (stem + ext))) found = folder / (stem + ext);
    if (found.empty()) {
        // Comparing lower-cased names also finds mixed-case names such as "T.Mb" on a
        // case-sensitive file system.
        const std::string wanted = LowerCase(stem + ".mb");
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (LowerCase(it->path().filename().string()) == wanted && regular(it->path())) {
                found = it->path();
                break;
            }
    }
    // The blob file's name as its messages show it.
    if (found.empty()) return std::make_unique<TParadoxBlobFile>(FileNameToAnsi(stem + ".MB"), nullptr);
    return std::make_unique<TParadoxBlobFile>(
        FileNameToAnsi(found.filename().string()),
        std::make_unique<TFileStream>(found.string(), fmOpenRead | fmShareDenyWrite));
}

void TParadoxBlobFile::Fail(const std::string& Reason) const {
    throw Exception(FName + " is not a readable Paradox blob file: " + Reason);
}

void TParadoxBlobFile::ReadAt(uint64_t Offset, void* Buffer, uint64_t Count) {
    // Offset is tested first, so FSize - Offset cannot wrap, and Offset + Count is never formed.
    // Example: FSize 4096, Offset 4000, Count 200 gives 200 > 96, which fails.
    if (Offset > FSize || Count > FSize - Offset) Fail("a value runs past the end of the file");
    FStream->Seek(static_cast<int64_t>(Offset), soFromBeginning);
    FStream->ReadBuffer(Buffer, static_cast<int64_t>(Count));
}

std::string TParadoxBlobFile::Value(const char* Field, int Size, bool Graphic) {
    // This must come before the leader's length is computed, which would otherwise wrap below
    // zero.
    if (Size < 10) Fail("a blob field is shorter than its 10-byte reference");
    bool empty = true;
    for (int i = 0; i < Size && empty; ++i) empty = Field[i] == 0;
    if (empty) return {};
    // Example: Size 20 gives a 10-byte leader, the position at bytes 10–13 and the length at
    // 14–17.
    const size_t leader = static_cast<size_t>(Size) - 10;
    const uint32_t where = U32(Field, leader);
    const uint32_t length = U32(Field, leader + 4);
    std::string value;
    // Such a value needs no blob file, so it reads even when the stream is null.
    if (length <= leader) {
        value.assign(Field, length);
    } else {
        if (!FStream) Fail("the file is missing, and a value lies in it");
        // Example: where = 0x1203 gives block 0x1200 (4608) and slot 3.
        const uint64_t block = where & 0xFFFFFF00u;
        const unsigned slot = where & 0xFFu;
        if (block == 0) Fail("a value points into the file's header");
        // This is checked before any resize, so a damaged length cannot make a buffer larger than
        // the file.
        if (length > FSize) Fail("a value is longer than the file");
        if (slot == 0xFF) {
            unsigned char head[9];
            ReadAt(block, head, sizeof head);
            if (head[0] != 2) Fail("a value's block is not a block of its own, as its record says");
            if (U32(head, 3) != length) Fail("a value's block gives another length than its record");
            // Example: 1 block with a length of 4090 needs 9 + 4090 = 4099 bytes, more than 4096,
            // so it fails.
            if (U16(head, 1) * BlobBlockSize < sizeof head + length) Fail("a value runs past its blocks");
            value.resize(length);
            ReadAt(block + sizeof head, value.data(), length);
        } else {
            if (slot >= SmallValueSlots) Fail("a value's slot lies outside its block's slots");
            unsigned char type = 0, entry[5];
            ReadAt(block, &type, 1);
            if (type != 3) Fail("a value's block is not a block of small values, as its record says");
            ReadAt(block + 12 + slot * 5, entry, sizeof entry);
            // Example: a 40-byte value stores 3 and 8, since (3 − 1) × 16 + 8 = 40. A stored 0
            // would wrap the subtraction, so it is refused first.
            if (entry[1] == 0 || (entry[1] - 1u) * 16u + entry[4] != length)
                Fail("a value's slot gives another length than its record");
            const uint64_t at = entry[0] * 16u;
            // The value must start after the slot table and end within its 4096-byte block.
            if (at < SlotTableEnd || at + length > BlobBlockSize) Fail("a value lies outside its block");
            value.resize(length);
            ReadAt(block + at, value.data(), length);
        }
    }
    // The prefix is cut after the value is read, whether it came from the leader or from the file.
    if (Graphic) {
        if (value.size() < GraphicPrefix)
            Fail("a graphic value is shorter than the 8 bytes before its picture");
        value.erase(0, GraphicPrefix);
    }
    return value;
}

}  // namespace ostra
