// The table of field type conversions (see the header).
#include "engine/storage/orqFieldConversion.h"

#include <cstring>
#include <iterator>

namespace ostra {

namespace {

// The sixteen types a table can hold, in the order of the table's rows and columns.
constexpr TFieldType kTypes[] = {ftString, ftSmallint, ftInteger, ftWord,   ftBoolean, ftFloat, ftCurrency, ftDate,
                                 ftTime,   ftDateTime, ftBytes,   ftAutoInc, ftBlob,   ftMemo,  ftGraphic,  ftFmtMemo};
constexpr int kTypeCount = int(std::size(kTypes));

// From the type of the row into the type of the column, one TFieldConversionWay letter each.
// The ranges behind the number and date entries: SmallInt -32768..32767, Word 0..65535, Integer
// and AutoInc 32-bit, Float and Currency any double; a date is a whole day from the year 1 to
// 9999, a time a fraction of a day.
//                         to: Str SmI Int Wrd Boo Flt Cur Dat Tim DTm Byt AIn Blb Mem Grf Fmt
const char* const kWays[kTypeCount] = {/* String   */ "=   t   t   t   t   t   t   t   t   t   x   t   b   b   b   b",
                                       /* SmallInt */ "s   =   w   n   B   w   w   d   D   d   x   w   x   m   x   m",
                                       /* Integer  */ "s   n   =   n   B   w   w   D   D   D   x   w   x   m   x   m",
                                       /* Word     */ "s   n   w   =   B   w   w   d   D   d   x   w   x   m   x   m",
                                       /* Boolean  */ "s   w   w   w   =   w   w   x   x   x   x   w   x   m   x   m",
                                       /* Float    */ "s   n   n   n   B   =   w   D   D   D   x   n   x   m   x   m",
                                       /* Currency */ "s   n   n   n   B   w   =   D   D   D   x   n   x   m   x   m",
                                       /* Date     */ "s   n   w   n   x   w   w   =   x   d   x   w   x   M   x   M",
                                       /* Time     */ "s   n   n   n   x   w   w   x   =   d   x   n   x   M   x   M",
                                       /* DateTime */ "s   n   n   n   x   w   w   D   D   =   x   n   x   M   x   M",
                                       /* Bytes    */ "x   x   x   x   x   x   x   x   x   x   =   x   b   x   b   x",
                                       /* AutoInc  */ "s   n   w   n   B   w   w   D   D   D   x   =   x   m   x   m",
                                       /* Blob     */ "s   x   x   x   x   x   x   x   x   x   p   x   =   b   b   b",
                                       /* Memo     */ "s   t   t   t   t   t   t   t   t   t   x   t   b   =   b   b",
                                       /* Graphic  */ "s   x   x   x   x   x   x   x   x   x   p   x   b   b   =   b",
                                       /* FmtMemo  */ "s   t   t   t   t   t   t   t   t   t   x   t   b   b   b   ="};

int TypeIndex(TFieldType Type) {
    for (int i = 0; i < kTypeCount; ++i)
        if (kTypes[i] == Type) return i;
    return -1;
}

// The ways that may cut, empty or (in a key) repeat values.
bool WayMayLose(TFieldConversionWay Way) { return std::strchr("psMtnBD", Way) != nullptr; }

}  // namespace

TFieldConversion FieldConversion(TFieldType NewType, TFieldType OldType) {
    const int from = TypeIndex(OldType), to = TypeIndex(NewType);
    if (from < 0 || to < 0) return {NewType == OldType ? fcwSame : fcwRefused, false};
    const auto way = static_cast<TFieldConversionWay>(kWays[from][to * 4]);
    return {way, WayMayLose(way)};
}

}  // namespace ostra
