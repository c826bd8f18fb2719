// The XML data packet writer.
#include "editor/core/orqXmlMapper.h"

#include <libxml/tree.h>

#include <algorithm>
#include <set>

#include "host/AnsiCodec.h"
#include "host/DateTime.h"
#include "host/FormatSettings.h"
#include "host/SysUtils.h"
#include "host/db/DataSet.h"
#include "host/db/Field.h"
#include "host/db/Fields.h"
#include "host/db/IndexDefs.h"

namespace ostra {

namespace {

// clang-format off
// fieldtype and SUBTYPE by field type; displayfieldtype is the framework's type name.
constexpr const char* kTypeWords[C_FIELDTYPECOUNT][2] = {
    {"unknown", ""}, {"string", ""}, {"i2", ""}, {"i4", ""}, {"i2", ""}, {"boolean", ""}, {"r8", ""},
    {"r8", "Money"}, {"fixed", ""}, {"date", ""}, {"time", ""}, {"datetime", ""}, {"bin.hex", ""},
    {"bin.hex", "Binary"}, {"i4", "Autoinc"}, {"bin.hex", "Binary"}, {"bin.hex", "Text"},
    {"bin.hex", "Graphics"}, {"bin.hex", "Formatted"}, {"unknown", ""}, {"unknown", ""}, {"unknown", ""},
    {"unknown", ""}, {"string", ""}, {"string", ""}, {"unknown", ""}, {"unknown", ""}, {"unknown", ""},
    {"unknown", ""}, {"unknown", ""}, {"unknown", ""}, {"unknown", ""}, {"unknown", ""}, {"unknown", ""},
    {"unknown", ""}, {"unknown", ""}, {"unknown", ""}, {"unknown", ""}};
// clang-format on

constexpr const char* CBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both memo types get the shared memo width in DISPLAY and are the only columns marked
// canwrap="true".
bool IsMemoType(TFieldType Type) { return Type == ftMemo || Type == ftFmtMemo; }

// libxml2 takes its strings as unsigned xmlChar, so every name and value is cast here without
// copying.
const xmlChar* X(const char* Text) { return reinterpret_cast<const xmlChar*>(Text); }

// Windows-1252 text as UTF-8 that XML 1.0 can hold: control characters other than Tab, LF and CR
// become U+FFFD.
std::string XmlText(const std::string& Text) {
    std::string clean;
    clean.reserve(Text.size());
    // Each byte is converted on its own, which holds for Windows-1252 since every character is one
    // byte. A control byte becomes the three UTF-8 bytes of U+FFFD, so a value with a stray NUL or
    // escape still gives a packet that parses.
    for (char c : Text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            clean += "\xEF\xBF\xBD";
        else
            clean += AnsiToUtf8(std::string(1, c));
    }
    return clean;
}

// The child has no namespace and no text content; an element made with no text, such as an
// attribute-only ROW, is saved as an empty element.
xmlNodePtr AddChild(xmlNodePtr Parent, const char* Name) { return xmlNewChild(Parent, nullptr, X(Name), nullptr); }

// Only the value goes through XmlText; names come from BuildAttrNames or fixed words. xmlSetProp
// replaces an attribute of the same name, so setting it twice keeps the last value.
void SetAttr(xmlNodePtr Node, const std::string& Name, const std::string& Value) {
    xmlSetProp(Node, X(Name.c_str()), X(XmlText(Value).c_str()));
}

// A false flag writes nothing, so readers must treat an absent attribute as false.
void SetTrue(xmlNodePtr Node, const char* Name, bool Set) {
    if (Set) SetAttr(Node, Name, "true");
}

// Left-pads with zeros, for example Digits(7, 2) gives "07"; a longer number is kept whole, so
// Digits(12345, 4) gives "12345".
std::string Digits(int Value, int Width) {
    std::string text = std::to_string(Value);
    return std::string(text.size() < static_cast<size_t>(Width) ? Width - text.size() : 0, '0') + text;
}

std::string DateText(TDateTime Value) {
    int y, m, d;
    DecodeDate(Value, y, m, d);
    return Digits(y, 4) + Digits(m, 2) + Digits(d, 2);
}

std::string TimeText(TDateTime Value) {
    int h, n, s, z;
    DecodeTime(Value, h, n, s, z);
    const char sep = FormatSettings().TimeSeparator;
    // The milliseconds follow the seconds with no separator, so 09:05:03.042 gives "09:05:03042"
    // when the separator is ":".
    return Digits(h, 2) + sep + Digits(n, 2) + sep + Digits(s, 2) + Digits(z, 3);
}

// A field is a data field when it is neither calculated nor looked up.
bool IsDataField(const TField& Field) { return Field.FieldKind() == fkData; }

}  // namespace

// Controls go off before the bookmark is taken, so nothing bound to the dataset redraws while the
// walk moves it.
TWalkGuard::TWalkGuard(TDataSet& DataSet) : FDataSet(DataSet) {
    FDataSet.DisableControls();
    FBookmark = FDataSet.GetBookmark();
}

TWalkGuard::~TWalkGuard() {
    try {
        // An empty bookmark or one the dataset no longer accepts skips the repositioning. Any
        // exception is swallowed here because a throwing destructor would end the program during
        // unwinding, and EnableControls below must always run.
        if (!FBookmark.empty() && FDataSet.BookmarkValid(FBookmark)) FDataSet.GotoBookmark(FBookmark);
    } catch (...) {
        // The record is gone or cannot be reached: the dataset stays where the walk left it.
    }
    FDataSet.EnableControls();
}

TFieldTypeWords GetFieldTypeWords(TFieldType Type) {
    // Any value at or past C_FIELDTYPECOUNT falls back to row 0, so the table is never indexed out
    // of range.
    const int t = static_cast<int>(Type) < C_FIELDTYPECOUNT ? static_cast<int>(Type) : 0;
    return {kTypeWords[t][0], kTypeWords[t][1], FieldTypeNames[t]};
}

bool IsDisplayableType(TFieldType Type) {
    switch (Type) {
        case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
        case ftTypedBinary: case ftCursor: case ftADT: case ftArray: case ftReference: case ftDataSet:
            return false;
        default:
            // Values outside the enumeration count as not displayable.
            return static_cast<int>(Type) < C_FIELDTYPECOUNT;
    }
}

std::string EncodeBase64(const std::string& Value) {
    std::string out;
    // Every 3 input bytes, or part of 3, become 4 characters, so 4 bytes reserve 8.
    out.reserve((Value.size() + 2) / 3 * 4);
    for (size_t i = 0; i < Value.size(); i += 3) {
        const size_t n = std::min<size_t>(3, Value.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(Value[i + k]) : 0u);
        // With n input bytes in the group, n + 1 characters are taken and the rest are "=". For
        // example "M" (0x4D) makes the group 0x4D0000 and gives "TQ==".
        for (size_t k = 0; k < 4; ++k) out += k <= n ? CBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// The set is case-sensitive, so "ID" and "Id" keep their own names.
std::vector<std::string> BuildAttrNames(const std::vector<std::string>& Names) {
    std::vector<std::string> result;
    std::set<std::string> taken;
    for (const std::string& name : Names) {
        std::string attr = name;
        for (char& c : attr)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
        // For example "1st" gives "_1st", "XmlId" gives "_XmlId", an empty name gives "_", and
        // "Order Date" gives "Order_Date".
        if (attr.empty() || (attr[0] >= '0' && attr[0] <= '9') || LowerCase(attr.substr(0, 3)) == "xml")
            attr = "_" + attr;
        std::string unique = attr;
        // A repeat tries "_2", "_3", … until one is free, so "Order Date" and "Order-Date" give
        // "Order_Date" and "Order_Date_2".
        for (int n = 2; taken.count(unique); ++n) unique = attr + "_" + std::to_string(n);
        taken.insert(unique);
        result.push_back(unique);
    }
    return result;
}

std::string TOrqDatasetXmlMapper::AttrNameOf(const TField& Field) const {
    const TFields& fields = SourceDataSet->Fields();
    // Fields are matched by address, not by name, against the names WriteMetadata built. The bound
    // also holds if fields were added after the metadata was written.
    for (int i = 0; i < fields.Count() && static_cast<size_t>(i) < FAttrNames.size(); ++i)
        if (fields[i] == &Field) return FAttrNames[static_cast<size_t>(i)];
    return "";
}

std::string TOrqDatasetXmlMapper::FieldValueText(const TField& Field) const {
    const TFieldType type = Field.DataType();
    // Display mode never formats dates itself; it uses the field's own text.
    if (DisplayMode) return IsDisplayableType(type) ? Field.AsString() : "[...]";
    switch (type) {
        case ftDate: return DateText(Field.AsDateTime());
        case ftTime: return TimeText(Field.AsDateTime());
        case ftDateTime: {
            const TDateTime value = Field.AsDateTime();
            const std::string date = DateText(value);
            int h, n, s, z;
            DecodeTime(value, h, n, s, z);
            // Only an exact midnight drops the time, so 2024-05-01 00:00:00.000 gives "20240501",
            // and one millisecond later gives "20240501T00:00:00001" when the separator is ":".
            return h == 0 && n == 0 && s == 0 && z == 0 ? date : date + "T" + TimeText(value);
        }
        // Binary values are base64 so any byte can sit in an attribute; other types use the
        // field's text.
        default: return IsDisplayableType(type) ? Field.AsString() : EncodeBase64(Field.AsString());
    }
}

void TOrqDatasetXmlMapper::WriteDataPacket(_xmlDoc* Document, bool MetadataOnly) {
    if (!SourceDataSet) return;
    xmlNodePtr root = xmlDocGetRootElement(Document);
    // The guard is made before the metadata, so an exception from any later step still puts the
    // dataset back and turns its controls on.
    TWalkGuard guard(*SourceDataSet);
    WriteMetadata(root);
    if (MetadataOnly) return;
    xmlNodePtr rows = AddChild(root, "ROWDATA");
    // The walk always starts at First, whatever record was current.
    for (SourceDataSet->First(); !SourceDataSet->Eof(); SourceDataSet->Next()) WriteRow(rows);
}

void TOrqDatasetXmlMapper::WriteMetadata(_xmlNode* Root) {
    std::vector<std::string> names;
    for (int i = 0; i < SourceDataSet->Fields().Count(); ++i) names.push_back(SourceDataSet->Fields()[i]->FieldName());
    // The attribute names must exist before FIELDS, DISPLAY and the shown columns are written,
    // because all of them index FAttrNames.
    FAttrNames = BuildAttrNames(names);

    xmlNodePtr metadata = AddChild(Root, "METADATA");
    WriteFields(metadata);
    if (SourceIndexDefs) WriteIndexes(metadata);
    if (DisplayColumns) WriteDisplay(metadata);
    // The CUSTOM element is added even when WriteCustom leaves it empty.
    if (WriteCustomSection) WriteCustom(*SourceDataSet, AddChild(metadata, "CUSTOM"));
    // Cleared so that a second call does not keep the columns of the first.
    FShownColumns.clear();
    if (DisplayMode && DisplayColumns)
        for (const TDisplayColumn& column : *DisplayColumns) {
            const TField* field = SourceDataSet->FieldByName(column.FieldName);
            // Only displayable fields are kept, in the display columns' order, so WriteDisplayRow
            // never meets a binary type.
            if (IsDisplayableType(field->DataType())) FShownColumns.emplace_back(field, AttrNameOf(*field));
        }
}

_xmlNode* TOrqDatasetXmlMapper::WriteRow(_xmlNode* Parent) { return DisplayMode ? WriteDisplayRow(Parent) : WriteDataRow(Parent); }

void TOrqDatasetXmlMapper::WriteFields(_xmlNode* Parent) {
    xmlNodePtr fields = AddChild(Parent, "FIELDS");
    for (int i = 0; i < SourceDataSet->Fields().Count(); ++i) {
        const TField& field = *SourceDataSet->Fields()[i];
        const TFieldTypeWords words = GetFieldTypeWords(field.DataType());
        xmlNodePtr node = AddChild(fields, "FIELD");
        SetAttr(node, "fieldname", field.FieldName());
        const std::string& attr = FAttrNames[static_cast<size_t>(i)];
        // The comparison ignores case, so a field named "Name" whose attribute name is "Name" gets
        // no attrname.
        if (!SameText(attr, field.FieldName())) SetAttr(node, "attrname", attr);
        SetAttr(node, "fieldtype", words.FieldType);
        SetAttr(node, "displayfieldtype", words.DisplayFieldType);
        if (*words.SubType) SetAttr(node, "SUBTYPE", words.SubType);
        SetTrue(node, "readonly", field.ReadOnly());
        SetTrue(node, "required", field.Required());
        if (field.Size() > 0) SetAttr(node, "WIDTH", IntToStr(field.Size()));
    }
}

void TOrqDatasetXmlMapper::WriteIndexes(_xmlNode* Parent) {
    xmlNodePtr indexes = AddChild(Parent, "INDEXES");
    for (int i = 0; i < SourceIndexDefs->Count(); ++i) {
        const TIndexDef& def = *SourceIndexDefs->Items(i);
        xmlNodePtr node = AddChild(indexes, "INDEX");
        SetAttr(node, "indexname", def.Name());
        SetAttr(node, "fields", def.Fields());
        SetAttr(node, "caseinsfields", def.CaseInsFields());
        SetAttr(node, "descfields", def.DescFields());
        SetTrue(node, "primary", def.Options().Contains(ixPrimary));
        SetTrue(node, "unique", def.Options().Contains(ixUnique));
        SetTrue(node, "descending", def.Options().Contains(ixDescending));
        SetTrue(node, "caseinsensitive", def.Options().Contains(ixCaseInsensitive));
    }
}

void TOrqDatasetXmlMapper::WriteDisplay(_xmlNode* Parent) {
    xmlNodePtr display = AddChild(Parent, "DISPLAY");
    int64_t total = 0, memoColumns = 0;
    std::vector<const TField*> fields;
    for (const TDisplayColumn& column : *DisplayColumns) {
        const TField* field = SourceDataSet->FieldByName(column.FieldName);
        // The vector keeps one entry per display column, hidden ones too, so fields[i] matches
        // (*DisplayColumns)[i] in the second loop.
        fields.push_back(field);
        if (!IsDisplayableType(field->DataType())) continue;
        if (IsMemoType(field->DataType()))
            ++memoColumns;
        else
            total += column.Width;
    }
    // Take widths 100 and 200 plus one memo column with MemoWidth 0. The memo width is 300 / 4 =
    // 75 and the total is 375.
    const int64_t memoWidth = MemoWidth >= 1 ? MemoWidth : total / 4;
    total += memoWidth * memoColumns;
    // If nothing has width, a total of 1 avoids dividing by zero and every column gets "0%".
    if (total == 0) total = 1;
    for (size_t i = 0; i < DisplayColumns->size(); ++i) {
        const TField& field = *fields[i];
        if (!IsDisplayableType(field.DataType())) continue;
        const bool memo = IsMemoType(field.DataType());
        xmlNodePtr col = AddChild(display, "COL");
        SetAttr(col, "fieldname", field.FieldName());
        const std::string attr = AttrNameOf(field);
        if (!attr.empty()) SetAttr(col, "attrname", attr);
        const int64_t width = memo ? memoWidth : (*DisplayColumns)[i].Width;
        // The integer division truncates: 100, 200 and 75 out of 375 give 26%, 53% and 20%, so the
        // sum can fall below 100.
        SetAttr(col, "width", IntToStr(width * 100 / total) + "%");
        SetAttr(col, "canwrap", memo ? "true" : "false");
    }
}

_xmlNode* TOrqDatasetXmlMapper::WriteDisplayRow(_xmlNode* Parent) {
    xmlNodePtr row = AddChild(Parent, "ROW");
    for (const auto& [field, attr] : FShownColumns) {
        // In display mode a null value still writes an empty attribute, so every shown column
        // appears on every row. A non-null calculated or lookup field is left out.
        if (field->IsNull())
            SetAttr(row, attr, "");
        else if (IsDataField(*field))
            SetAttr(row, attr, FieldValueText(*field));
    }
    return row;
}

_xmlNode* TOrqDatasetXmlMapper::WriteDataRow(_xmlNode* Parent) {
    xmlNodePtr row = AddChild(Parent, "ROW");
    for (int i = 0; i < SourceDataSet->Fields().Count(); ++i) {
        const TField& field = *SourceDataSet->Fields()[i];
        // Null values and calculated or lookup fields get no attribute in data mode.
        if (!field.IsNull() && IsDataField(field)) SetAttr(row, FAttrNames[static_cast<size_t>(i)], FieldValueText(field));
    }
    return row;
}

}  // namespace ostra
