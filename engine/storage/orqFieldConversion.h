// orqFieldConversion: the one table of what a restructure does to the values of a field whose
// type changes. The record copy converts each value by the pair's way (orqDataSetFieldCopy.cpp),
// and the request's classification (orqRestructureDefs) takes from the same entry whether the
// change may lose data: so the question a user is asked before a restructure and what the copy
// then cuts or empties can never disagree.
//
// The table covers the sixteen types a table can hold; a pair with any other type converts only
// to itself.
#pragma once
#include "host/db/FieldType.h"

namespace ostra {

// The ways a value goes from one field type into another.
enum TFieldConversionWay : char {
    fcwRefused = 'x',    // no value converts: the change is refused before anything is written
    fcwSame = '=',       // the same type: the value (a smaller String or Bytes size cuts it)
    fcwBytes = 'b',      // into a blob type: the bytes of a blob, a Bytes field or a String, as they are
    fcwPadBytes = 'p',   // a blob's bytes into Bytes: zero-padded, or cut to the size
    fcwString = 's',     // into a String: a text or blob's bytes up to the first zero byte, or the
                         // value's text; cut to the size
    fcwText = 'm',       // a number's or truth value's text into a memo: numbers with the digits that
                         // read back as the same number
    fcwDayText = 'M',    // a date's or time's text into a memo, to the millisecond: a value the text
                         // does not give back to the millisecond (a date out of the locale's years)
                         // is cut
    fcwReadText = 't',   // a text read as a number, truth value ("True" or "False") or date: a text
                         // that does not read as one is left empty; an empty text gives no value
    fcwNumber = 'w',     // into a number that holds every value of the old type
    fcwNarrow = 'n',     // into a number that may not: out of range is left empty, a fraction that
                         // an integer type rounds away is cut
    fcwTruth = 'B',      // a number into Boolean: 1 and 0 are kept, any other number is cut to True
    fcwDay = 'd',        // into a date or time type that holds every value of the old type
    fcwDayPart = 'D',    // into a date or time type that may not: the part the new type has no room
                         // for (a time of day, a date) is cut; a day outside the years 1 to 9999 is
                         // left empty
};

// The entry of one pair: its way and whether the change may cut, empty or (in a key) repeat values.
struct TFieldConversion {
    TFieldConversionWay Way = fcwRefused;
    bool MayLose = false;
};

// The entry for values of OldType going into a field of NewType (sizes aside: a smaller String or
// Bytes of the same type is the caller's to judge).
TFieldConversion FieldConversion(TFieldType NewType, TFieldType OldType);

}  // namespace ostra
