// The text import wizard's decisions and its import, on the dataset framework only.
#include "editor/core/DataWizardRules.h"

#include <algorithm>

#include "editor/core/VeltraUtils.h"
#include "editor/core/osDataImportRoutines.h"
#include "editor/core/osTextImportFile.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/DataSet.h"
#include "host/db/Field.h"

namespace ostra {

// ---- Pages

int DataWizardNextPage(int Page, bool FixedWidth) {
    if (Page == wpText) return FixedWidth ? wpFixedWidth : wpFormat;
    return std::min(Page + 1, static_cast<int>(wpOutput));
}

int DataWizardPriorPage(int Page, bool FixedWidth) {
    if (Page == wpFormat && !FixedWidth) return wpText;
    return std::max(Page - 1, static_cast<int>(wpText));
}

std::string DataWizardStatusText(int Page) {
    switch (Page) {
        case wpText: return "Data Import assistant";
        case wpFixedWidth: return "Field width separating fields in the import text";
        case wpFormat: return "Formatting information used to process the import text data";
        case wpMapping: return "Map import data fields from the pull down list to the target table's fields";
        default: return "Sample processed data using the current import settings";
    }
}

// ---- Settings and splitting

char FieldDelimiterChar(const std::string& BoxText) {
    if (BoxText == "[Comma]") return ',';
    if (BoxText == "[Tab]") return '\t';
    if (BoxText == "[Semicolon]") return ';';
    if (BoxText == "[Space]") return ' ';
    return BoxText.empty() ? ',' : BoxText[0];
}

char TextQualifierChar(const std::string& BoxText) {
    if (BoxText.empty() || BoxText == "(none)") return 0;
    return BoxText[0];
}

std::vector<TFixedWidthValue> SplitFixedWidth(const std::string& Line, const std::vector<std::string>& Widths,
                                              int DefaultWidth) {
    std::vector<TFixedWidthValue> values;
    size_t pos = 0;
    while (pos < Line.size()) {
        const size_t row = values.size();
        int width = DefaultWidth;
        if (row < Widths.size() && !Widths[row].empty()) width = StrToInt(Widths[row]);
        if (width < 1)
            throw Exception("Field width " + IntToStr(width) + " in row " + IntToStr(static_cast<int64_t>(row) + 1) +
                            " is not valid: a width must be 1 or more");
        values.push_back({Trim(Line.substr(pos, static_cast<size_t>(width))), width});
        pos += static_cast<size_t>(width);
    }
    return values;
}

namespace {

// The delimiter and qualifier in force (a ".CSV" file: comma and double quote).
void DelimitedChars(const TTextImportSettings& Settings, char& Delimiter, char& Qualifier) {
    Delimiter = Settings.Csv ? ',' : FieldDelimiterChar(Settings.FieldDelimiter);
    Qualifier = Settings.Csv ? '"' : TextQualifierChar(Settings.TextQualifier);
}

}  // namespace

std::vector<std::string> SplitImportLine(const std::string& Line, const TTextImportSettings& Settings,
                                         bool StripQualifier) {
    std::vector<std::string> values;
    if (Settings.FixedWidth) {
        const char q = TextQualifierChar(Settings.TextQualifier);
        for (TFixedWidthValue& v : SplitFixedWidth(Line, Settings.Widths, Settings.DefaultWidth)) {
            if (StripQualifier && q != 0) {
                if (!v.Text.empty() && v.Text.front() == q) v.Text.erase(0, 1);
                if (!v.Text.empty() && v.Text.back() == q) v.Text.pop_back();
            }
            values.push_back(std::move(v.Text));
        }
        return values;
    }
    char delimiter, qualifier;
    DelimitedChars(Settings, delimiter, qualifier);
    TStringList list;
    SplitDelimitedLine(list, delimiter, qualifier, Line);
    values.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) values.push_back(list.Strings(i));
    return values;
}

bool HasUnterminatedQualifier(const std::string& Line, const TTextImportSettings& Settings) {
    if (Settings.FixedWidth) return false;
    char delimiter, qualifier;
    DelimitedChars(Settings, delimiter, qualifier);
    if (qualifier == 0) return false;
    // Walk the line as the splitter does: a value that starts with the qualifier must meet a single
    // closing qualifier before the line ends.
    auto blank = [](unsigned char c) { return c >= 1 && c <= 32; };
    size_t i = 0, n = Line.find('\0') == std::string::npos ? Line.size() : Line.find('\0');
    while (i < n && blank(static_cast<unsigned char>(Line[i]))) ++i;
    while (i < n) {
        if (Line[i] == qualifier) {
            ++i;
            for (;;) {
                if (i >= n) return true;
                if (Line[i] == qualifier) {
                    if (i + 1 < n && Line[i + 1] == qualifier) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else {
            while (i < n && static_cast<unsigned char>(Line[i]) >= 32 && Line[i] != delimiter) ++i;
        }
        while (i < n && blank(static_cast<unsigned char>(Line[i]))) ++i;
        if (i < n && Line[i] == delimiter) {
            ++i;
            while (i < n && blank(static_cast<unsigned char>(Line[i]))) ++i;
        }
    }
    return false;
}

// ---- Mapping

std::vector<std::string> TextFieldLabels(const std::vector<std::string>& Values) {
    std::vector<std::string> labels;
    for (size_t i = 0; i < Values.size(); ++i)
        labels.push_back("Field " + IntToStr(static_cast<int64_t>(i) + 1) + " {" +
                         (Values[i].empty() ? std::string("no data") : Values[i]) + "}");
    return labels;
}

std::string LabelLine(const TTextImportFile& File, const TTextImportSettings& Settings) {
    return File.KeptLine(Settings.FirstRowIsData ? 0 : 1);
}

std::vector<std::string> DefaultMapping(const std::vector<std::string>& Labels, int TableFieldCount) {
    std::vector<std::string> column0;
    for (int i = 0; i < TableFieldCount; ++i)
        column0.push_back(i < static_cast<int>(Labels.size()) ? Labels[static_cast<size_t>(i)] : NoFieldText);
    return column0;
}

std::vector<int> BuildMapping(const std::vector<std::string>& Column0, const std::vector<std::string>& Labels) {
    std::vector<int> mapping;
    for (const std::string& text : Column0) {
        auto it = std::find(Labels.begin(), Labels.end(), text);
        mapping.push_back(it == Labels.end() ? -1 : static_cast<int>(it - Labels.begin()));
    }
    return mapping;
}

// ---- Conversion, preview and import

std::string ConvertValue(TField& Field, const std::string& Value, const std::string& DateOrder) {
    std::string text = Value;
    const TFieldType type = Field.DataType();
    if (type == ftInteger || type == ftFloat || type == ftCurrency) {
        const char sep = FormatSettings().ThousandSeparator;
        if (sep != 0) text.erase(std::remove(text.begin(), text.end(), sep), text.end());
        text = TrimRight(text);
    }
    if (type == ftCurrency) {
        std::replace(text.begin(), text.end(), '$', ' ');
        Field.SetAsString(text);
    } else if (type == ftDateTime) {
        TDateTime date = 0;
        const int pos = TextToDate(text, DateOrder, 1, date);
        if (pos < 1) {
            Field.Clear();
        } else {
            TDateTime time = 0;
            if (TextToTime(text, pos, time) < 0) time = 0;
            Field.SetAsDateTime(date < 0 ? date - time : date + time);
        }
    } else {
        Field.SetAsString(text);
    }
    return Field.DisplayText();
}

std::vector<std::vector<std::string>> PreviewImport(TDataSet& Table, const TTextImportFile& File,
                                                    const TTextImportSettings& Settings,
                                                    const std::vector<int>& Mapping) {
    const int rows = static_cast<int>(File.FirstLines().size());
    std::vector<std::vector<std::string>> grid;
    Table.Edit();
    try {
        for (int r = 1; r <= rows; ++r) {
            std::vector<std::string> cells(static_cast<size_t>(Table.FieldCount()));
            const int index = Settings.FirstRowIsData ? r - 1 : r;
            if (index < rows) {
                std::vector<std::string> values;
                try {
                    values = SplitImportLine(File.KeptLine(index), Settings, true);
                } catch (const Exception&) {
                    values.clear();  // a line that cannot be split shows empty cells
                }
                for (int f = 0; f < Table.FieldCount() && f < static_cast<int>(Mapping.size()); ++f) {
                    const int m = Mapping[static_cast<size_t>(f)];
                    if (m < 0 || m >= static_cast<int>(values.size()) || values[static_cast<size_t>(m)].empty()) continue;
                    try {
                        cells[static_cast<size_t>(f)] =
                            ConvertValue(*Table.Fields()[f], values[static_cast<size_t>(m)], Settings.DateOrder);
                    } catch (const Exception&) {
                        cells[static_cast<size_t>(f)].clear();
                    }
                }
            }
            grid.push_back(std::move(cells));
        }
    } catch (...) {
        Table.Cancel();
        throw;
    }
    Table.Cancel();
    return grid;
}

namespace {

// Whether the line holds a NUL byte: text in UTF-16 or another wide encoding, or no text at all.
bool HoldsNul(const std::string& Line) { return Line.find('\0') != std::string::npos; }

// The number of values Line holds for the ragged-line check: a delimiter at the end of a delimited
// line stands for an empty last value, which the splitter does not list.
int ValueCount(const std::string& Line, const std::vector<std::string>& Values, const TTextImportSettings& Settings) {
    int count = static_cast<int>(Values.size());
    if (Settings.FixedWidth) return count;
    char delimiter, qualifier;
    DelimitedChars(Settings, delimiter, qualifier);
    if (static_cast<unsigned char>(delimiter) <= 32) return count;
    size_t end = Line.size();
    while (end > 0 && static_cast<unsigned char>(Line[end - 1]) >= 1 && static_cast<unsigned char>(Line[end - 1]) <= 32) --end;
    if (end > 0 && Line[end - 1] == delimiter && !HasUnterminatedQualifier(Line, Settings)) ++count;
    return count;
}

}  // namespace

TImportResult ImportText(TDataSet& Table, TTextImportFile& File, const TTextImportSettings& Settings,
                         const std::vector<int>& Mapping, int ExpectedValues, TStrings& Log,
                         const TImportProgress& Progress) {
    TImportResult result;
    Log.Clear();
    Log.Add("The following problems were encountered during data insertion");
    const int total = File.LineCount();
    const int first = Settings.FirstRowIsData ? 1 : 2;
    int lastPercent = 0;
    Table.DisableControls();
    try {
        File.Rewind();
        std::string line;
        int number = 0;
        while (File.ReadLine(line)) {
            ++number;
            if (number < first) continue;
            try {
                if (HoldsNul(line))
                    throw Exception("The line holds NUL bytes: the file is not 8-bit text (it may be UTF-16)");
                Table.Insert();
                const std::vector<std::string> values = SplitImportLine(line, Settings, true);
                if (HasUnterminatedQualifier(line, Settings)) {
                    Log.Add(Format("   Line %d  A text qualifier is not closed: the last value runs to the end of the line",
                                   {number}));
                    ++result.Errors;
                }
                const int count = ValueCount(line, values, Settings);
                if (ExpectedValues > 0 && count != ExpectedValues) {
                    Log.Add(Format("   Line %d  has %d values where %d were expected", {number, count, ExpectedValues}));
                    ++result.Errors;
                }
                for (int f = 0; f < Table.FieldCount() && f < static_cast<int>(Mapping.size()); ++f) {
                    const int m = Mapping[static_cast<size_t>(f)];
                    if (m < 0 || m >= static_cast<int>(values.size()) || values[static_cast<size_t>(m)].empty()) continue;
                    TField& field = *Table.Fields()[f];
                    try {
                        ConvertValue(field, values[static_cast<size_t>(m)], Settings.DateOrder);
                    } catch (const Exception& e) {
                        Log.Add(Format("   Line %d  Input string %s could not be converted. Error: %s",
                                       {number, values[static_cast<size_t>(m)], std::string(e.what())}));
                        ++result.Errors;
                        field.Clear();
                    }
                }
                Table.Post();
                ++result.Inserted;
            } catch (const Exception& e) {
                Log.Add(Format("Line %d  could not be inserted. Error: %s", {number, std::string(e.what())}));
                if (Table.State() == dsInsert || Table.State() == dsEdit) Table.Cancel();
                ++result.Errors;
            }
            const int percent = static_cast<int>(100LL * number / total);
            if (percent != lastPercent && Progress) {
                lastPercent = percent;
                bool cancel = false;
                Progress(percent, cancel);
                if (cancel && number < total) {
                    result.Cancelled = true;
                    Log.Add(Format("Import cancelled after line %d of %d: the records of the lines before it stay in the table",
                                   {number, total}));
                    ++result.Errors;
                    break;
                }
            }
        }
    } catch (...) {
        if (Table.State() == dsInsert || Table.State() == dsEdit) Table.Cancel();
        Table.EnableControls();
        throw;
    }
    Table.EnableControls();
    return result;
}

std::string ImportProgressText(int Percent) { return "Importing data ..." + IntToStr(Percent) + "%"; }

std::string ImportSummaryText(const TImportResult& Result) {
    std::string text = std::string(Result.Cancelled ? "Data import cancelled" : "Data import complete") +
                       "\n\rErrors detected = " + IntToStr(Result.Errors) +
                       "\n\rRecords inserted = " + IntToStr(Result.Inserted);
    if (Result.Errors > 0) text += "\r\nWould you like to see the error log?";
    return text;
}

std::string DataLogText(const TStrings& Log) {
    std::string text = "Data Log\r\n\r\n";
    for (int i = 0; i < Log.Count(); ++i) text += Log.Strings(i) + "\r\n";
    return text;
}

}  // namespace ostra
