// Fuzz target: a Paradox table file as the copy-tables dialog reads it. The input is the file's
// bytes: the header check, pxlib's reading of the fields and every record into an in-memory table.
// A refusal is an Exception (the check's or pxlib's, or an engine error on a field name that the
// engine does not take); a table that reads holds as many records as the header counts.
#include "fuzz/ParadoxFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    ostra::fuzz::ReadParadox(ostra::fuzz::AsText(Data, Size), nullptr);
    return 0;
}
