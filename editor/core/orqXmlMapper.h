// The XML data packet of a dataset: a DATAPACKET document with the dataset's metadata and its rows,
// written with libxml2. The print command turns it into HTML with a stylesheet (orqDataToXml.h).
//
//   DATAPACKET Version="2.0"
//     METADATA
//       FIELDS    FIELD per field: fieldname, attrname (only when it differs from the field name
//                 ignoring case), fieldtype, displayfieldtype, SUBTYPE (only where the type has
//                 one), readonly / required ("true", only when set), WIDTH (only when above 0)
//       INDEXES   (only with SourceIndexDefs) INDEX per definition: indexname, fields,
//                 caseinsfields, descfields, then primary, unique, descending, caseinsensitive
//                 ("true", only when set)
//       DISPLAY   (only with DisplayColumns) COL per shown column: fieldname, attrname, width
//                 ("<percent>%"), canwrap
//       CUSTOM    (only with WriteCustomSection: WriteCustom fills it)
//     ROWDATA     (unless only the metadata is asked for) ROW per record, one attribute per value,
//                 named by the field's attribute name
//
// A field's attribute name is its name with every character other than an ASCII letter or digit
// replaced by "_". Since the names must be XML names that tell the fields apart, a name that
// would begin with a digit or with "xml" (any case), or be empty, gets a leading "_", and a name
// already taken by an earlier field gets "_2", "_3", ... . Values are written in UTF-8; the
// characters XML 1.0 cannot hold (the control characters other than Tab, LF and CR) are written
// as U+FFFD, so the packet always reads back.
//
// Display mode writes what a grid shows: the display columns only, every value as its text, and
// binary types ("not shown": Bytes, VarBytes, Blob, Graphic, the OLE and binary types, ADT, Array,
// Reference, DataSet) left out. Data mode writes every non-null data field: dates as "YYYYMMDD",
// times as "HH:MM:SSZZZ" (the locale's time separator), date-times as the date and, when the time
// of day is not zero, "T" and the time, binary types as base64.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "host/db/FieldType.h"

struct _xmlDoc;
struct _xmlNode;

namespace ostra {

class TDataSet;
class TField;
class TIndexDefs;

// One shown column: the field's name and the column's width in pixels.
struct TDisplayColumn {
    std::string FieldName;
    int Width = 0;
};
using TDisplayColumns = std::vector<TDisplayColumn>;

// The words written for a field type.
struct TFieldTypeWords {
    const char* FieldType;         // fieldtype
    const char* SubType;           // SUBTYPE, empty when none
    const char* DisplayFieldType;  // displayfieldtype
};
// The words of Type; those of ftUnknown for a value outside the enumeration.
TFieldTypeWords GetFieldTypeWords(TFieldType Type);
// Whether display mode shows values of Type (false for the binary types).
bool IsDisplayableType(TFieldType Type);
// Value in base64 (standard alphabet, "=" padding, no line breaks).
std::string EncodeBase64(const std::string& Value);
// The attribute names of Names in order, made as the file comment says.
std::vector<std::string> BuildAttrNames(const std::vector<std::string>& Names);

// The walk of a dataset: its controls off and its record noted while this lives; at the end it
// is put back on that record (when it still exists) with its controls on, also on failure.
class TWalkGuard {
public:
    explicit TWalkGuard(TDataSet& DataSet);
    ~TWalkGuard();
    TWalkGuard(const TWalkGuard&) = delete;
    TWalkGuard& operator=(const TWalkGuard&) = delete;

private:
    TDataSet& FDataSet;
    std::string FBookmark;
};

// Writes a dataset into a data packet document: TOrqDatasetXmlMapper.
class TOrqDatasetXmlMapper {
public:
    virtual ~TOrqDatasetXmlMapper() = default;

    TDataSet* SourceDataSet = nullptr;
    const TIndexDefs* SourceIndexDefs = nullptr;       // none: no INDEXES
    const TDisplayColumns* DisplayColumns = nullptr;   // none: no DISPLAY
    int MemoWidth = 0;                                 // below 1: a quarter of the other columns
    bool DisplayMode = false;
    bool WriteCustomSection = false;

    // Writes METADATA and, unless MetadataOnly, ROWDATA under the root element of Document; the
    // dataset is walked from its first record with its controls off and put back on its record
    // with its controls on afterwards, also on failure. Nothing without a dataset.
    void WriteDataPacket(_xmlDoc* Document, bool MetadataOnly);
    // The two halves of WriteDataPacket for a writer that walks the dataset itself: METADATA under
    // Root (and the attribute names and shown columns the rows need), then one ROW under Parent
    // for the dataset's current record; the new element is returned.
    void WriteMetadata(_xmlNode* Root);
    _xmlNode* WriteRow(_xmlNode* Parent);
    // The text of Field's value in the current mode.
    std::string FieldValueText(const TField& Field) const;

protected:
    // Fills the CUSTOM element; nothing here.
    virtual void WriteCustom(TDataSet& DataSet, _xmlNode* Node) {}

private:
    void WriteFields(_xmlNode* Parent);
    void WriteIndexes(_xmlNode* Parent);
    void WriteDisplay(_xmlNode* Parent);
    _xmlNode* WriteDisplayRow(_xmlNode* Parent);
    _xmlNode* WriteDataRow(_xmlNode* Parent);
    // The attribute name of the field with the number FieldNo; empty when unknown.
    std::string AttrNameOf(const TField& Field) const;

    std::vector<std::string> FAttrNames;  // by field index
    // The display columns display mode writes in each row, with their attribute names.
    std::vector<std::pair<const TField*, std::string>> FShownColumns;
};

}  // namespace ostra
