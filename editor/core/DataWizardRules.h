// The text import wizard without a display: its page flow, how one line is cut into values
// (delimited or fixed width), the mapping of text fields to table fields, the conversion of one
// value into a table field, the preview, and the import with its log and summary. The wizard's
// window (editor/ui frmDataWizard) only shows what these decide.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ostra {

class TDataSet;
class TField;
class TStrings;
class TTextImportFile;

// ---- Pages

// The wizard's pages in the page control's order.
enum TDataWizardPage { wpText = 0, wpFixedWidth = 1, wpFormat = 2, wpMapping = 3, wpOutput = 4 };

// The page that Next leads to from Page (the fixed-width page only for fixed-width fields).
int DataWizardNextPage(int Page, bool FixedWidth);
// The page that Prior leads to from Page (the format page of delimited fields goes back to 0).
int DataWizardPriorPage(int Page, bool FixedWidth);
// The status-bar text shown on Page.
std::string DataWizardStatusText(int Page);

// ---- Settings and splitting

// What the format pages say about the file.
struct TTextImportSettings {
    bool FixedWidth = false;                // RG1: fixed width fields
    std::string FieldDelimiter = "[Comma]"; // FldDelimCB's text
    std::string TextQualifier = "\"";       // StrDelimCB's text
    bool FirstRowIsData = false;            // FirstRowCB
    std::string DateOrder = "MDY";          // DateFormatCB's text
    std::vector<std::string> Widths;        // FixedWidthSG's width cells, row 1 first
    int DefaultWidth = 40;                  // SpinEdit1
    bool Csv = false;                       // the file's extension is ".CSV"
};

// The delimiter character a text of FldDelimCB stands for ("[Tab]" a Tab; nothing typed ",").
char FieldDelimiterChar(const std::string& BoxText);
// The qualifier a text of StrDelimCB stands for ("(none)" and nothing typed: 0).
char TextQualifierChar(const std::string& BoxText);

// One value of a fixed-width line with the width that cut it.
struct TFixedWidthValue {
    std::string Text;
    int Width;
};
// Cuts Line into runs of the widths of Widths (row n feeds value n; an empty cell or a missing
// row takes DefaultWidth), each trimmed of blanks, until the line is consumed. Raises
// EConvertError when a width cell is not an integer, and Exception "Field width <w> in row <n> is
// not valid: a width must be 1 or more" for a width below 1 (which would never consume the line).
std::vector<TFixedWidthValue> SplitFixedWidth(const std::string& Line, const std::vector<std::string>& Widths,
                                              int DefaultWidth);
// The values of Line under Settings. A ".CSV" file is split at commas with the double quote as
// qualifier whatever the boxes say. With StripQualifier (import and preview), a fixed-width value
// loses one qualifier character at each end.
std::vector<std::string> SplitImportLine(const std::string& Line, const TTextImportSettings& Settings,
                                         bool StripQualifier);
// Whether Line has a quoted value whose closing qualifier is missing under Settings (its value
// then runs to the end of the line).
bool HasUnterminatedQualifier(const std::string& Line, const TTextImportSettings& Settings);

// ---- Mapping

// The mapping grid's text for "no field".
inline const std::string NoFieldText = "no field";
// The labels of the text fields: "Field <i> {<value>}" or "Field <i> {no data}".
std::vector<std::string> TextFieldLabels(const std::vector<std::string>& Values);
// The line the labels are made from (1 when the first row is data, else 2), or empty when the
// file has no such line.
std::string LabelLine(const TTextImportFile& File, const TTextImportSettings& Settings);
// Column 0 of the mapping grid by default: the label at the table field's position, else
// "no field".
std::vector<std::string> DefaultMapping(const std::vector<std::string>& Labels, int TableFieldCount);
// The mapping of each table field: the position of its column-0 text among the labels (0 the
// first), negative for "no field" and texts that are no label.
std::vector<int> BuildMapping(const std::vector<std::string>& Column0, const std::vector<std::string>& Labels);

// ---- Conversion, preview and import

// Converts Value into Field as the import does and returns the field's display text: thousand
// separators and trailing blanks dropped for Integer, Float and Currency; an integer field takes
// decimal digits only (the framework's "$1F" and "0x1F" raise its invalid-integer error); a "$"
// of a currency blanked; a DateTime read with TextToDate in DateOrder and TextToTime (no date: null); any
// other type assigned as text. Raises what the conversion raises.
std::string ConvertValue(TField& Field, const std::string& Value, const std::string& DateOrder);

// The output grid of the preview: one row per first line of the file shown (line r - 1 with the
// first row as data, else r), one cell per table field with the field's display text after the
// conversion; no mapping, no value or a conversion error give an empty cell. The table is put in
// edit state and the edit cancelled (also on failure), so nothing changes.
std::vector<std::vector<std::string>> PreviewImport(TDataSet& Table, const TTextImportFile& File,
                                                    const TTextImportSettings& Settings,
                                                    const std::vector<int>& Mapping);

// What an import did.
struct TImportResult {
    int Errors = 0;    // what was lost or not converted (a cancel is none)
    int Inserted = 0;  // records stored
    bool Cancelled = false;
    bool Failed = false;  // a failure ended the import before the end of the file
    int Notes = 0;        // remarks logged that lost nothing (an unclosed qualifier)
};

// Called once before the first line with 0 and after every line handled with the percentage done
// (lines handled × 100 / lines of the file); setting Cancel stops the import after the line in
// hand.
using TImportProgress = std::function<void(int Percent, bool& Cancel)>;

// The records of one batch of an import: this many of the table's MaintenanceStepBytes (2 MiB by
// default) of record buffers.
constexpr size_t ImportBatchSteps = 8;

// Appends one record per line of File to Table (from line 1 with the first row as data, else line
// 2; a blank line adds none), mapped by Mapping (one entry per table field) and converted by
// ConvertValue, and fills Log: its heading, then per line a value that does not convert (the
// field left empty, the record posted), a text cut to the size of its string field, a line that
// could not be inserted (the record cancelled), a line with more than ExpectedValues values (when
// ExpectedValues > 0: values no field takes) or an unterminated qualifier (the record posted).
// Each of these counts one error but the unterminated qualifier, whose last value is kept whole to
// the end of the line: it counts one note. A line with fewer values is neither. The records are committed in
// batches of ImportBatchSteps steps of the table's MaintenanceStepBytes, each one transaction of
// its database (none when the caller's transaction is active: the records are then the
// caller's), so a crash loses at most the batch in hand. A cancel commits what was posted and logs where it stopped. A
// failure that ends the import (the file cannot be read, a commit fails) takes back the batch in
// hand, is logged with the line after which it stopped and the lines taken back, counts one
// error and sets Failed. Inserted counts the records stored. The table's controls are disabled
// for the run.
TImportResult ImportText(TDataSet& Table, TTextImportFile& File, const TTextImportSettings& Settings,
                         const std::vector<int>& Mapping, int ExpectedValues, TStrings& Log,
                         const TImportProgress& Progress);
// The status-bar text during an import: "Importing data ..." + Percent + "%".
std::string ImportProgressText(int Percent);
// Whether the summary offers the log: it holds errors, notes or where a cancel stopped.
bool ImportOffersLog(const TImportResult& Result);
// The summary box's text: complete, cancelled or stopped by an error, the errors and the records
// stored; when it offers the log it asks whether to see it.
std::string ImportSummaryText(const TImportResult& Result);
// The log window's text: "Data Log", an empty line, then Log.
std::string DataLogText(const TStrings& Log);

}  // namespace ostra
