// The archive's header layout, its encoding and the header list.
#include "installer/library/cmp_TFileHeaders.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/Collation.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TVersion.h"
#include "installer/library/routines_Exceptions.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

// Shared by the negative-count check and every per-header check.
const char* const kHeadersUnreadable =
    "Could not read the file headers for the compressed file. The Archive file could possible be corrupt";

// Field offsets within the 176-byte header (see the table in the header file).
enum : int {
    oHeaderIndex = 0, oFileMode = 4, oFileDate = 8, oLastVolume = 16, oLastDataByte = 20, oSourcePath = 24, oNextHeader = 128,
    oFileSize = 132, oDataStart = 136, oCompressedSize = 140, oFirstVolume = 144, oFileID = 148, oFileVersion = 152
};

// Writes little-endian whatever the host order is. 0x01020304 becomes 04 03 02 01, and -1 becomes
// FF FF FF FF through the unsigned cast.
void PutInt32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// A length-prefixed text of at most room characters.
void PutShortString(uint8_t* p, const std::string& text, size_t room) {
    // A 120-character path stores length byte 100 and its first 100 characters. The room after the
    // text is left as it was, which EncodeFileHeader has zeroed.
    size_t length = std::min(text.size(), room);
    p[0] = static_cast<uint8_t>(length);
    std::memcpy(p + 1, text.data(), length);
}

bool GetShortString(const uint8_t* p, size_t room, std::string& text) {
    // The length byte can hold up to 255, so any value beyond the room (100 or 20) marks a damaged
    // header.
    if (p[0] > room) return false;
    text.assign(reinterpret_cast<const char*>(p + 1), p[0]);
    return true;
}

// A header that no writer of the layout produces: sizes and positions that cannot be, a path that
// holds a zero byte, or a NextHeader that does not move past the header itself.
bool Damaged(const TFileHeaderRecord& h, int64_t headerPosition) {
    // LastDataByte may be -1 but no lower. A header at position 5 needs a NextHeader of at least
    // 181, which makes the chain strictly advance.
    return h.FileSize < 0 || h.CompressedSize < 0 || h.DataStart < 0 || h.LastDataByte < -1 ||
           h.SourcePath.find('\0') != std::string::npos || h.FileVersion.find('\0') != std::string::npos ||
           h.NextHeader < headerPosition + kFileHeaderSize;
}

// A header filled from the file name names (its first ";" field).
std::unique_ptr<TFileHeader> HeaderFromFile(const std::string& name) {
    auto header = std::make_unique<TFileHeader>();
    // The first ";" field is the full path read from disk; the stored path is the same field cut
    // to 100 characters.
    header->SourceFile = GetDelimitedField(name, 1, ';');
    header->Header.SourcePath = StoredSourcePath(name);
    if (Trim(header->Header.SourcePath).empty()) throw EFrnmCompress("Tried to add an invalid file header");
    TWinFileStream file;
    if (!file.Open(header->SourceFile, platform::FileAccess::Read, platform::FileShare::DenyNone,
                   platform::FileCreate::OpenExisting))
        throw EFrnmCompress(Format("Cannot open the file %s", {header->SourceFile}));
    int64_t size = file.Size();
    // A file of 3 GB is refused, since the layout stores sizes as int32.
    if (size > std::numeric_limits<int32_t>::max())
        throw EFrnmCompress(Format("Cannot add the file %s: an archive holds files of at most 2147483647 bytes",
                                   {header->SourceFile}));
    header->Header.FileSize = static_cast<int32_t>(size);
    WinGetLastWriteTime(header->SourceFile, header->Header.FileDate);
    // The mode travels with the file, so that a program installed from the archive can run.
    if (uint32_t mode = 0; WinGetFileMode(header->SourceFile, mode)) header->Header.FileMode = kFileModeRecorded | mode;
    file.Close();
    // The shared version resource is pointed at the source file before its FileVersion is read and
    // cut to 20 characters.
    TVersionResource& version = SharedVersionResource();
    version.SetFileName(header->SourceFile);
    header->Header.FileVersion = version.VersionInfo()->FileVersion.substr(0, kMaxFileVersion);
    return header;
}

}  // namespace

void EncodeFileHeader(const TFileHeaderRecord& h, uint8_t (&bytes)[kFileHeaderSize]) {
    // Zeroing the whole buffer first makes the alignment bytes and unused text room zero, as the
    // layout requires.
    std::memset(bytes, 0, sizeof bytes);
    PutInt32(bytes + oHeaderIndex, h.HeaderIndex);
    PutInt32(bytes + oFileMode, static_cast<int32_t>(h.FileMode));
    std::memcpy(bytes + oFileDate, &h.FileDate, 8);
    bytes[oLastVolume] = h.LastVolume;
    PutInt32(bytes + oLastDataByte, h.LastDataByte);
    PutShortString(bytes + oSourcePath, h.SourcePath, kMaxSourcePath);
    PutInt32(bytes + oNextHeader, h.NextHeader);
    PutInt32(bytes + oFileSize, h.FileSize);
    PutInt32(bytes + oDataStart, h.DataStart);
    PutInt32(bytes + oCompressedSize, h.CompressedSize);
    bytes[oFirstVolume] = h.FirstVolume;
    PutInt32(bytes + oFileID, h.FileID);
    PutShortString(bytes + oFileVersion, h.FileVersion, kMaxFileVersion);
}

// Every numeric field is filled even when false is returned, because the texts are checked last.
bool DecodeFileHeader(const uint8_t (&bytes)[kFileHeaderSize], TFileHeaderRecord& h) {
    h.HeaderIndex = GetInt32(bytes + oHeaderIndex);
    h.FileMode = static_cast<uint32_t>(GetInt32(bytes + oFileMode));
    std::memcpy(&h.FileDate, bytes + oFileDate, 8);
    h.LastVolume = bytes[oLastVolume];
    h.LastDataByte = GetInt32(bytes + oLastDataByte);
    h.NextHeader = GetInt32(bytes + oNextHeader);
    h.FileSize = GetInt32(bytes + oFileSize);
    h.DataStart = GetInt32(bytes + oDataStart);
    h.CompressedSize = GetInt32(bytes + oCompressedSize);
    h.FirstVolume = bytes[oFirstVolume];
    h.FileID = GetInt32(bytes + oFileID);
    return GetShortString(bytes + oSourcePath, kMaxSourcePath, h.SourcePath) &&
           GetShortString(bytes + oFileVersion, kMaxFileVersion, h.FileVersion);
}

void WriteFileHeader(TStream& stream, const TFileHeaderRecord& header) {
    uint8_t bytes[kFileHeaderSize];
    EncodeFileHeader(header, bytes);
    if (stream.Write(bytes, kFileHeaderSize) != kFileHeaderSize)
        throw EFrnmCompress("Could not write the file headers for the compressed file");
}

// Given "C:\a\b.txt;extra", returns "C:\a\b.txt", cut to 100 characters.
std::string StoredSourcePath(const std::string& name) {
    return GetDelimitedField(name, 1, ';').substr(0, kMaxSourcePath);
}

// ---- TFileHeaders

void TFileHeaders::ReadHeaders(TStream& stream, int64_t offset) {
    // Clearing first makes the read replace the list rather than append to it.
    Clear();
    try {
        uint8_t start[kArchiveStartSize];
        stream.Seek(offset, soFromBeginning);
        if (stream.Read(start, kArchiveStartSize) != kArchiveStartSize)
            throw EFrnmCompress("Could not read the file header count for the compressed file");
        // Any nonzero flag byte counts as multi-volume.
        int32_t count = GetInt32(start);
        if (count < 0) throw EFrnmCompress(kHeadersUnreadable);
        FMultiVolume = start[4] != 0;
        // Positions are kept relative to the archive start, which is why offset is added at each
        // seek.
        int64_t position = kArchiveStartSize;
        // Every header lies beyond the one before it, so a damaged count or chain runs into the end
        // of the stream after at most size / 176 headers.
        for (int32_t i = 0; i < count; ++i) {
            uint8_t bytes[kFileHeaderSize];
            stream.Seek(offset + position, soFromBeginning);
            auto header = std::make_unique<TFileHeader>();
            if (stream.Read(bytes, kFileHeaderSize) != kFileHeaderSize || !DecodeFileHeader(bytes, header->Header) ||
                Damaged(header->Header, position))
                throw EFrnmCompress(kHeadersUnreadable);
            header->Stored = true;
            // The Damaged check guarantees this position moves past the header just read, so the
            // loop cannot revisit a header.
            position = header->Header.NextHeader;
            Add(std::move(header));
        }
    } catch (...) {
        Clear();
        throw;
    }
}

void TFileHeaders::WriteArchiveStart(TStream& stream, int32_t count) {
    uint8_t start[kArchiveStartSize];
    PutInt32(start, count);
    start[4] = FMultiVolume ? 1 : 0;
    // The count and flag are written at the stream's start, not at an archive offset.
    stream.Seek(0, soFromBeginning);
    if (stream.Write(start, kArchiveStartSize) != kArchiveStartSize)
        throw EFrnmCompress("Could not write the file headers for the compressed file");
}

void TFileHeaders::WriteHeaders(TStream& stream) {
    WriteArchiveStart(stream, Count());
    // In the single-volume layout, only the count and flag are written here.
    if (!FMultiVolume) return;
    for (auto& header : FHeaders) {
        // After the 5 start bytes, the first header sits at 5 with NextHeader 181; the second sits
        // at 181 with NextHeader 357.
        header->Header.NextHeader = static_cast<int32_t>(stream.Position() + kFileHeaderSize);
        WriteFileHeader(stream, header->Header);
    }
}

void TFileHeaders::AddFiles(const TStrings& names, bool keep) {
    // Headers are built into a separate list, so a failure on any name leaves the existing list
    // untouched.
    std::vector<std::unique_ptr<TFileHeader>> added;
    for (int i = 0; i < names.Count(); ++i) {
        auto header = HeaderFromFile(names.Strings(i));
        // HeaderIndex is the place within this batch, not within the whole list.
        header->Header.HeaderIndex = i + 1;
        auto alike = [&](const std::unique_ptr<TFileHeader>& other) {
            return AnsiSameText(other->Header.SourcePath, header->Header.SourcePath);
        };
        auto refuse = [&](const TFileHeader& other) {
            throw EFrnmCompress(Format("Cannot add the file %s: the archive already holds a file stored as %s",
                                       {header->SourceFile, other.Header.SourcePath}));
        };
        // Stored paths are compared ignoring case: against the kept list when keep is set, and
        // always against this batch. Two names that differ only after character 100 are refused.
        if (keep)
            if (auto other = std::find_if(FHeaders.begin(), FHeaders.end(), alike); other != FHeaders.end())
                refuse(**other);
        if (auto other = std::find_if(added.begin(), added.end(), alike); other != added.end()) refuse(**other);
        added.push_back(std::move(header));
    }
    // The old list is cleared only after every new header has been built.
    if (!keep) Clear();
    for (auto& header : added) Add(std::move(header));
}

void TFileHeaders::Add(std::unique_ptr<TFileHeader> header) {
    if (Trim(header->Header.SourcePath).empty()) throw EFrnmCompress("Tried to add an invalid file header");
    FHeaders.push_back(std::move(header));
}

int TFileHeaders::IndexOfName(const std::string& name) const {
    std::string stored = StoredSourcePath(name);
    // Uses the same cut as adding, so a name longer than 100 characters still finds its header.
    for (size_t i = 0; i < FHeaders.size(); ++i)
        if (AnsiSameText(FHeaders[i]->Header.SourcePath, stored)) return static_cast<int>(i);
    return -1;
}

// The returned reference is owned by the list and is invalid after Clear or ReadHeaders.
TFileHeader& TFileHeaders::GetFileHeaders(int position) const {
    if (position < 0 || position >= Count())
        throw EFrnmCompress(Format("%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders", {position}));
    return *FHeaders[position];
}

}  // namespace ostra
