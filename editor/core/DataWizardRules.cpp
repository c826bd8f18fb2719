// The text import wizard's decisions and its import, on the dataset framework only.
#include "editor/core/DataWizardRules.h"

#include <algorithm>

#include "editor/core/VeltraUtils.h"
#include "editor/core/osDataImportRoutines.h"
#include "editor/core/osTextImportFile.h"
#include "engine/components/orqDataBaseIntf.h"
#include "engine/components/orqDataSet.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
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

namespace {

bool IsIntegerType(TFieldType Type) {
    return Type == ftSmallint || Type == ftInteger || Type == ftWord || Type == ftAutoInc ||
           Type == ftLargeint;
}

// Whether Text (blanks around it aside) is a whole number in decimal digits with an optional sign:
// the framework's own reading also takes "$1F" and "0x1F" as hexadecimal, which a text file means
// as no number.
bool IsDecimalInteger(const std::string& Text) {
    const std::string s = Trim(Text);
    size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

namespace {

// ConvertValue without the display text (which formats every number again).
void AssignValue(TField& Field, const std::string& Value, const std::string& DateOrder) {
    std::string text = Value;
    const TFieldType type = Field.DataType();
    if (type == ftInteger || type == ftFloat || type == ftCurrency) {
        const char sep = FormatSettings().ThousandSeparator;
        if (sep != 0) text.erase(std::remove(text.begin(), text.end(), sep), text.end());
        text = TrimRight(text);
    }
    if (IsIntegerType(type) && !Trim(text).empty() && !IsDecimalInteger(text))
        DatabaseErrorFmt(SInvalidIntegerValue, {text, Field.DisplayName()}, nullptr);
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
}

}  // namespace

std::string ConvertValue(TField& Field, const std::string& Value, const std::string& DateOrder) {
    AssignValue(Field, Value, DateOrder);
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

// The records of an import committed in batches, each batch one transaction of the table's
// database holding about ImportBatchSteps x MaintenanceStepBytes of records: a post outside a
// transaction would be a durable commit of its own (a journal and its flushes per record), and
// one transaction for the whole file would hold all of it until the end. A commit rewrites the
// index pages the batch changed, which for keys in no order are most of them, so a batch is
// several steps long; the engine's dirty budget bounds a batch's memory whatever its length. A
// crash loses at most the batch in hand. Inside a transaction of the caller's, or for a table
// that is no engine table on disk, nothing is started or committed here: the records are the
// caller's.
class TImportBatches {
public:
    explicit TImportBatches(TDataSet& Table) {
        auto* cursor = dynamic_cast<TOrqDataSet*>(&Table);
        IOrqDataBase* database = cursor ? cursor->DataBase() : nullptr;
        if (!database || cursor->Memory() || database->InTransaction()) return;
        FDataBase = database;
        FLimit = std::max<size_t>(1, ImportBatchSteps * cursor->MaintenanceStepBytes() /
                                         static_cast<size_t>(std::max(cursor->RecordBufferSize(), 1)));
    }
    ~TImportBatches() {
        try {
            Rollback();
        } catch (...) {
        }
    }
    // Before a line is handled: a batch is open.
    void Begin() {
        if (FDataBase && !FOpen) {
            FDataBase->StartTransaction();
            FOpen = true;
        }
    }
    // After a line was handled (Posted: its record was stored). True when its batch was committed.
    bool LineDone(bool Posted) {
        if (Posted) ++FPending;
        if (!FOpen || ++FLines < FLimit) return false;
        Commit();
        return true;
    }
    // Commits the batch in hand; a failed commit has taken the batch back and raises.
    void Commit() {
        if (FOpen) {
            FOpen = false;
            FLines = 0;
            FDataBase->Commit();
        }
        FCommitted += FPending;
        FPending = 0;
    }
    // Takes the batch in hand back (after a failure that ends the import).
    void Rollback() {
        FPending = 0;
        FLines = 0;
        if (FOpen) {
            FOpen = false;
            FDataBase->Rollback();
        }
    }
    // Whether batches are committed here (an engine table outside a transaction of the caller's).
    bool Batching() const { return FDataBase != nullptr; }
    // The records stored and committed (or, inside the caller's transaction, posted).
    int Committed() const { return FCommitted; }
    // The records posted since the last commit.
    int Pending() const { return FPending; }

private:
    IOrqDataBase* FDataBase = nullptr;
    size_t FLimit = 0, FLines = 0;
    bool FOpen = false;
    int FPending = 0, FCommitted = 0;
};

// Whether the text was cut when it was assigned to Field: a string field holds its size.
bool CutByField(const TField& Field, const std::string& Value) {
    return Field.DataType() == ftString && Field.Size() > 0 &&
           Value.size() > static_cast<size_t>(Field.Size());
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
    Table.DisableControls();
    TImportBatches batches(Table);
    int number = 0;              // the line in hand
    int batchFirstLine = first;  // the first line of the batch in hand
    try {
        bool cancel = false;
        if (Progress) Progress(0, cancel);
        File.Rewind();
        std::string line;
        std::vector<std::string> values;
        while (!cancel && File.ReadLine(line)) {
            ++number;
            if (number < first) continue;
            batches.Begin();
            bool posted = false;
            try {
                if (HoldsNul(line))
                    throw Exception("The line holds NUL bytes: the file is not 8-bit text (it may be UTF-16)");
                values = SplitImportLine(line, Settings, true);
                if (!values.empty()) {  // a blank line holds nothing to insert
                    Table.Insert();
                    if (HasUnterminatedQualifier(line, Settings)) {
                        // Nothing is lost: the last value holds the rest of the line.
                        Log.Add(
                            Format("   Line %d  A text qualifier is not closed: the last value runs to the "
                                   "end of the line",
                                   {number}));
                        ++result.Notes;
                    }
                    // Fewer values than the label line leave the last fields empty, as the mapping
                    // shows; more are values no field can take.
                    const int count = ValueCount(line, values, Settings);
                    if (ExpectedValues > 0 && count > ExpectedValues) {
                        Log.Add(Format("   Line %d  has %d values where %d were expected",
                                       {number, count, ExpectedValues}));
                        ++result.Errors;
                    }
                    for (int f = 0; f < Table.FieldCount() && f < static_cast<int>(Mapping.size()); ++f) {
                        const int m = Mapping[static_cast<size_t>(f)];
                        if (m < 0 || m >= static_cast<int>(values.size()) ||
                            values[static_cast<size_t>(m)].empty())
                            continue;
                        TField& field = *Table.Fields()[f];
                        const std::string& value = values[static_cast<size_t>(m)];
                        try {
                            AssignValue(field, value, Settings.DateOrder);
                        } catch (const Exception& e) {
                            Log.Add(Format("   Line %d  Input string %s could not be converted. Error: %s",
                                           {number, value, std::string(e.what())}));
                            ++result.Errors;
                            field.Clear();
                            continue;
                        }
                        if (CutByField(field, value)) {
                            Log.Add(
                                Format("   Line %d  Input string %s was cut to the %d characters of field %s",
                                       {number, value, field.Size(), field.FieldName()}));
                            ++result.Errors;
                        }
                    }
                    Table.Post();
                    posted = true;
                }
            } catch (const Exception& e) {
                Log.Add(Format("Line %d  could not be inserted. Error: %s", {number, std::string(e.what())}));
                if (Table.State() == dsInsert || Table.State() == dsEdit) Table.Cancel();
                ++result.Errors;
            }
            if (batches.LineDone(posted)) batchFirstLine = number + 1;
            if (Progress) Progress(static_cast<int>(100LL * number / total), cancel);
        }
        batches.Commit();
        result.Inserted = batches.Committed();
        if (cancel && number < total) {
            result.Cancelled = true;
            Log.Add(Format("Import cancelled after line %d of %d: lines %d to %d were not imported",
                           {number, total, number + 1, total}));
        }
    } catch (const std::exception& e) {
        // A failure that ends the import (the file cannot be read further, a batch cannot be
        // committed): the batch in hand is taken back, the batches before it stay.
        try {
            if (Table.State() == dsInsert || Table.State() == dsEdit) Table.Cancel();
        } catch (const std::exception&) {
        }
        const int lost = batches.Pending();
        result.Failed = true;
        ++result.Errors;
        Log.Add(Format("Import stopped after line %d of %d: %s", {number, total, std::string(e.what())}));
        if (batches.Batching()) {
            try {
                batches.Rollback();
            } catch (const std::exception&) {
            }
            if (number >= batchFirstLine)
                Log.Add(
                    Format("   The %d records of lines %d to %d were taken back; the lines before line %d "
                           "were imported",
                           {lost, batchFirstLine, number, batchFirstLine}));
        } else {
            batches.Commit();  // nothing to commit here: the records posted stay with the caller
        }
        result.Inserted = batches.Committed();
    }
    Table.EnableControls();
    return result;
}

std::string ImportProgressText(int Percent) { return "Importing data ..." + IntToStr(Percent) + "%"; }

bool ImportOffersLog(const TImportResult& Result) {
    return Result.Errors > 0 || Result.Notes > 0 || Result.Cancelled || Result.Failed;
}

std::string ImportSummaryText(const TImportResult& Result) {
    const char* heading = Result.Failed      ? "Data import stopped by an error"
                          : Result.Cancelled ? "Data import cancelled"
                                             : "Data import complete";
    std::string text = std::string(heading) + "\n\rErrors detected = " + IntToStr(Result.Errors) +
                       "\n\rRecords inserted = " + IntToStr(Result.Inserted);
    if (Result.Errors > 0)
        text += "\r\nWould you like to see the error log?";
    else if (ImportOffersLog(Result))
        text += "\r\nWould you like to see the import log?";
    return text;
}

std::string DataLogText(const TStrings& Log) {
    std::string text = "Data Log\r\n\r\n";
    for (int i = 0; i < Log.Count(); ++i) text += Log.Strings(i) + "\r\n";
    return text;
}

}  // namespace ostra
