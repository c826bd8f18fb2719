// Archive bytes by hand.
#include "installer/library/tests/support/ArchiveFixture.h"

#include <cstring>

namespace ostra::test {

// Writes the four bytes lowest first, shifting through uint32_t so a negative value brings in no
// sign bits; 0x01020304 becomes 04 03 02 01. bytes must already hold at+4 characters, since
// operator[] does not grow the string.
void PutInt32(std::string& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// Reverses PutInt32: each char is widened through uint8_t first, so a byte above 0x7F adds no sign
// bits to the higher bytes.
int32_t GetInt32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

std::string HeaderBytes(const HeaderFields& f) {
    // Starts as 176 zero bytes, so every gap between fields and the unused tail of each string
    // stays zero.
    std::string h(176, '\0');
    PutInt32(h, 0, f.HeaderIndex);
    PutInt32(h, 4, static_cast<int32_t>(f.FileMode));
    // FileDate goes in as its 8 raw bytes in the host's byte order, not through PutInt32.
    std::memcpy(h.data() + 8, &f.FileDate, 8);
    h[16] = static_cast<char>(f.LastVolume);
    PutInt32(h, 20, f.LastDataByte);
    // A string field is a length byte followed by the characters; the size is cut to one byte.
    h[24] = static_cast<char>(f.SourcePath.size());
    h.replace(25, f.SourcePath.size(), f.SourcePath);
    PutInt32(h, 128, f.NextHeader);
    PutInt32(h, 132, f.FileSize);
    PutInt32(h, 136, f.DataStart);
    PutInt32(h, 140, f.CompressedSize);
    h[144] = static_cast<char>(f.FirstVolume);
    PutInt32(h, 148, f.FileID);
    h[152] = static_cast<char>(f.FileVersion.size());
    h.replace(153, f.FileVersion.size(), f.FileVersion);
    return h;
}

std::string WithSourcePath(std::string archive, size_t header, const std::string& path) {
    archive[header + 24] = static_cast<char>(path.size());
    // Clears all 100 characters first, so a shorter path leaves no tail of the old one.
    archive.replace(header + 25, 100, 100, '\0');
    archive.replace(header + 25, path.size(), path);
    return archive;
}

std::string ArchiveStartBytes(int32_t count, bool multiVolume) {
    // Five bytes: the int32 count at 0 and the flag byte at 4.
    std::string s(5, '\0');
    PutInt32(s, 0, count);
    s[4] = multiVolume ? 1 : 0;
    return s;
}

}  // namespace ostra::test
