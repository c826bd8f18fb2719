// Reading the dates and times of an imported text: a date in a chosen order of day, month and
// year, with numbers or the locale's names, and a time with an optional AM/PM. The names, the
// century of two-digit years and the default parts come from the locale settings
// (host/FormatSettings.h) and the clock (platform/Clock.h) in force.
#pragma once
#include <string>

#include "host/DateTime.h"

namespace ostra {

// Reads a date from Text at the 1-based position Start (blanks skipped): three parts, each a run
// of ASCII letters and digits, stored by the letters of Order (three of D, M, Y). A day or month
// of one or two characters is a number, a longer one a name (DayFromName, MonthFromName); a year
// of 0-99 falls in the current century. Returns the position after the date (after the
// separators that follow it), or -1 with Date unwritten when fewer than three parts are found.
// Raises Exception "<Text> is not a valid date" when the parts make no date, and EConvertError
// when a part that must be a number is not one.
int TextToDate(const std::string& Text, const std::string& Order, int Start, TDateTime& Date);
// Reads a time from Text at the 1-based position Start (blanks skipped): up to three groups of
// digits (hour, minute, second) separated by anything else; a "PM" anywhere in the text adds 12
// to an hour below 12, an "AM" makes hour 12 into 0. Returns the position reached, or -1 with
// Time unwritten when nothing follows Start. Raises Exception "<Text> is not a valid time" for
// anything else that makes no time.
int TextToTime(const std::string& Text, int Start, TDateTime& Time);
// The weekday (1 Sunday .. 7) whose long name contains Text capitalised ("mon", "MONDAY"), or -1.
int DayFromName(const std::string& Text);
// The month (1-12) whose long name contains Text capitalised ("jan", "Janu", "JANUARY"), or -1.
int MonthFromName(const std::string& Text);

}  // namespace ostra
