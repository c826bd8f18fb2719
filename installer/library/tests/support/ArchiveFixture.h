// Archive bytes written by hand from the layout (not through the encoder under test), for the
// tests of the archive format and the archive component.
#pragma once
#include <cstdint>
#include <string>

#include "installer/library/cmp_TFileHeaders.h"

namespace ostra::test {

using HeaderFields = TFileHeaderRecord;

// Stores a little-endian int32 at bytes[at].
void PutInt32(std::string& bytes, size_t at, int32_t value);
// The little-endian int32 at bytes[at].
int32_t GetInt32(const std::string& bytes, size_t at);
// The 176 bytes of a header, laid out field by field here rather than by EncodeFileHeader: every
// field at its offset, alignment bytes zero.
std::string HeaderBytes(const HeaderFields& fields);
// The archive with the SourcePath of the header at byte header replaced by path (at most 100
// characters): how a hostile archive names its files.
std::string WithSourcePath(std::string archive, size_t header, const std::string& path);
// The archive start: the count and the layout flag.
std::string ArchiveStartBytes(int32_t count, bool multiVolume);

}  // namespace ostra::test
