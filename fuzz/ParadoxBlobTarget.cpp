// Fuzz target: a Paradox table with its blob file, as the copy-tables dialog reads them. The input
// is a 4-byte little-endian length n, then the table file's n bytes, then the blob file's bytes
// (an input too short for its length is the table alone, without a blob file). The table goes
// through the header check and pxlib, every record into an in-memory table with the values of its
// memo, formatted memo, blob and graphic fields read from the blob file. A refusal is an
// Exception; a table that reads holds as many records as its header counts.
#include "editor/core/osParadoxBlobFile.h"
#include "fuzz/ParadoxFuzz.h"
#include "host/Streams.h"

using namespace ostra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string input = fuzz::AsText(Data, Size);
    size_t length = 0;
    for (size_t i = 0; i < 4 && i < Size; ++i) length |= static_cast<size_t>(Data[i]) << (8 * i);
    std::unique_ptr<TParadoxBlobFile> blobs;
    if (Size >= 4 && length <= Size - 4)
        blobs = std::make_unique<TParadoxBlobFile>("fuzz.mb",
                                                   std::make_unique<TStringStream>(input.substr(4 + length)));
    fuzz::ReadParadox(Size < 4 ? std::string() : input.substr(4, length), std::move(blobs));
    return 0;
}
