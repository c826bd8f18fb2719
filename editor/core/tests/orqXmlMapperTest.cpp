// The XML data packet on real tables and queries of every field type the engine stores, read back
// with libxml2; the words of the 38 field types; attribute names that stay valid and distinct; and
// the print transform through the shipped stylesheet, rendered by a Qt text browser.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>
#include <map>
#include <random>

#include "editor/core/orqDataToXml.h"
#include "editor/core/orqXmlMapper.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSQL.h"
#include "engine/components/orqTable.h"
#include "host/AnsiCodec.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "platform/File.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

namespace {

// An element of a packet read back: its name, its attributes in document order and its children.
struct TXmlNode {
    // Attributes are kept as pairs in document order, so a test can compare order and find names
    // that repeat; AttrMap below gives up both.
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attrs;
    std::vector<TXmlNode> Children;

    // Returns the first child with that name. A missing child throws, and the uncaught exception
    // fails the running test instead of yielding an empty node.
    const TXmlNode& Child(const std::string& ChildName) const {
        for (const TXmlNode& c : Children)
            if (c.Name == ChildName) return c;
        throw std::runtime_error("no " + ChildName + " in " + Name);
    }
    // The same linear scan as Child, for tests that expect an element to be absent.
    bool Has(const std::string& ChildName) const {
        for (const TXmlNode& c : Children)
            if (c.Name == ChildName) return true;
        return false;
    }
    // Built with the range constructor of std::map, so if a name repeats, only its first value is
    // kept.
    std::map<std::string, std::string> AttrMap() const { return {Attrs.begin(), Attrs.end()}; }
    // Names in document order, for checking that no attribute beyond the listed ones was written.
    std::vector<std::string> AttrNames() const {
        std::vector<std::string> names;
        for (const auto& a : Attrs) names.push_back(a.first);
        return names;
    }
};

// Copies a libxml2 element recursively into a TXmlNode, so every name and value is an owned
// std::string that outlives the freed document.
TXmlNode ToNode(xmlNodePtr Node) {
    TXmlNode node{reinterpret_cast<const char*>(Node->name), {}, {}};
    for (xmlAttrPtr a = Node->properties; a; a = a->next) {
        // The third argument substitutes entity references, so "&lt;" comes back as '<'. The value
        // is converted from UTF-8 with Utf8ToAnsi so it compares byte for byte with the table's
        // strings, and a null result counts as an empty value.
        xmlChar* value = xmlNodeListGetString(Node->doc, a->children, 1);
        node.Attrs.emplace_back(reinterpret_cast<const char*>(a->name), Utf8ToAnsi(value ? reinterpret_cast<const char*>(value) : ""));
        xmlFree(value);
    }
    // Only element children are kept; text, whitespace and comment nodes between elements are
    // skipped.
    for (xmlNodePtr c = Node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) node.Children.push_back(ToNode(c));
    return node;
}

// The packet file read with libxml2 (fails the test when it is no well-formed XML).
TXmlNode ReadPacket(const std::string& Path) {
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. A missing or
    // malformed file gives a null document.
    xmlDocPtr doc = xmlReadFile(Path.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc) throw std::runtime_error("the packet does not read back");
    // The tree is copied before xmlFreeDoc, because the libxml2 names and values die with the
    // document.
    TXmlNode root = ToNode(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return root;
}

// The packet of a mapper written into a fresh document, read back through a file.
TXmlNode MapperPacket(TOrqDatasetXmlMapper& Mapper, const std::string& Path, bool MetadataOnly = false) {
    // WriteDataPacket expects a document whose root DATAPACKET already exists.
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("DATAPACKET"), nullptr);
    xmlDocSetRootElement(doc, root);
    Mapper.WriteDataPacket(doc, MetadataOnly);
    // Saving with format 0 adds no indentation text. Reading the saved file back checks what a
    // reader of the file would get, not the in-memory tree.
    xmlSaveFormatFileEnc(Path.c_str(), doc, "UTF-8", 0);
    xmlFreeDoc(doc);
    return ReadPacket(Path);
}

// A database file with the table "Orders" holding a field of every type the engine stores, an
// index on two fields, and three rows: full values, nulls, and texts with control characters.
class DataPacket : public ::testing::Test {
protected:
    // The database is created and connected before the table is bound to it, since CreateTable and
    // Open need a live database.
    void SetUp() override {
        DataBase.SetDataBaseName(Dir.File("packet.orq"));
        DataBase.CreateDatabase();
        DataBase.SetConnected(true);
        Table.SetDataBase(&DataBase);
        Table.SetTableName("Orders");
        TFieldDefs& f = Table.FieldDefs();
        // Seventeen fields, one per stored type. "Order No" and "Order-No" share one attribute
        // name once cleaned, and "1st" starts with a digit, so the packet must rename both.
        f.Add("ID", ftAutoInc);
        // The only required field, with width 20; it holds a value in every appended row.
        f.Add("Order No", ftString, 20, true);
        f.Add("Order-No", ftString, 10);
        f.Add("1st", ftSmallint);
        f.Add("Qty", ftInteger);
        f.Add("Bin", ftWord);
        f.Add("Paid", ftBoolean);
        f.Add("Price0", ftFloat);
        f.Add("Amount", ftCurrency);
        f.Add("Day", ftDate);
        f.Add("At", ftTime);
        f.Add("Stamp", ftDateTime);
        f.Add("Raw", ftBytes, 4);
        f.Add("Data", ftBlob);
        f.Add("Note", ftMemo);
        f.Add("Pic", ftGraphic);
        f.Add("Fmt", ftFmtMemo);
        Table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        // The index is descending and case-insensitive, and its field lists narrow each option to
        // one field. The packet writes the options and both lists.
        auto* byNo = Table.IndexDefs().Add("ixNo", "Order No;Qty", TIndexOptions{ixDescending, ixCaseInsensitive});
        byNo->SetDescFields("Qty");
        byNo->SetCaseInsFields("Order No");
        Table.CreateTable();
        Table.Open();
        // Row 1 sets every field, so data mode writes all 17 values.
        Table.Append();
        // XML special characters, a quote and a byte above 0x7F test escaping and the encoding
        // round trip.
        Set("Order No", "A-1 <&> \"\xE9\"");
        Set("Order-No", "dup");
        Table.FieldByName("1st")->SetAsInteger(-7);
        Table.FieldByName("Qty")->SetAsInteger(123456);
        Table.FieldByName("Bin")->SetAsInteger(65535);
        Table.FieldByName("Paid")->SetAsBoolean(true);
        Table.FieldByName("Price0")->SetAsFloat(2.5);
        Table.FieldByName("Amount")->SetAsFloat(19.99);
        Table.FieldByName("Day")->SetAsDateTime(EncodeDate(2004, 3, 3));
        Table.FieldByName("At")->SetAsDateTime(EncodeTime(7, 5, 9, 0));
        Table.FieldByName("Stamp")->SetAsDateTime(EncodeDate(2026, 12, 11) + EncodeTime(23, 59, 58, 0));
        // Built with an explicit length so the leading NUL byte is kept. Base64 gives "AP8QgA==".
        Set("Raw", std::string("\x00\xFF\x10\x80", 4));
        Set("Data", std::string("\x01\x02\x03\xFE", 4));
        Set("Note", "line one\r\nline\ttwo");
        Set("Pic", "GIF89a");
        Set("Fmt", "{\\rtf1 x}");
        Table.Post();
        Table.Append();  // nulls everywhere but the required field
        Set("Order No", "B");
        Table.Post();
        Table.Append();
        // Explicit length 8 keeps the 0x07 byte, which the packet turns into '?'.
        Set("Order No", std::string("bell\x07nul", 8));
        // Two control bytes other than tab, CR and LF, so both become '?'.
        Set("Note", std::string("esc\x1B form\x0C", 10));
        Table.FieldByName("Stamp")->SetAsDateTime(EncodeDate(2000, 1, 1));  // midnight
        Table.Post();
    }
    // Every string, memo, bytes and blob value here is set as a string.
    void Set(const std::string& Field, const std::string& Value) { Table.FieldByName(Field)->SetAsString(Value); }

    // Members are destroyed in reverse order, so the table goes before its database and both go
    // before the temporary directory.
    TempDir Dir;
    TOrqDataBase DataBase{nullptr};
    TOrqTable Table{nullptr};
    // Default format settings for the fixture's life, so dates, times and numbers print in a fixed
    // form.
    TFormatSettingsScope Locale{TFormatSettings{}};
};

// What the packet holds for a control character.
std::string Replaced(const std::string& Text) {
    // Bytes below 0x20 become '?', except tab, LF and CR, which XML can hold. The cast keeps bytes
    // 0x80 and above (negative as char) from counting as controls. Example: "bell\x07nul" gives
    // "bell?nul".
    std::string out;
    for (char c : Text) out += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? std::string("?") : std::string(1, c);
    return out;
}

}  // namespace

// One case per field type. The array is sized by C_FIELDTYPECOUNT, and each case checks the packet
// words, the display name and whether the type can be shown. The display name labels any failure.
TEST(DataPacketWords, TheThirtyEightFieldTypes) {
    struct Case {
        TFieldType type;
        const char *fieldType, *subType, *display;
        bool shown;
    };
    // clang-format off
    const Case cases[C_FIELDTYPECOUNT] = {
        {ftUnknown, "unknown", "", "Unknown", true},        {ftString, "string", "", "String", true},
        {ftSmallint, "i2", "", "SmallInt", true},           {ftInteger, "i4", "", "Integer", true},
        {ftWord, "i2", "", "Word", true},                   {ftBoolean, "boolean", "", "Boolean", true},
        {ftFloat, "r8", "", "Float", true},                 {ftCurrency, "r8", "Money", "Currency", true},
        {ftBCD, "fixed", "", "BCD", true},                  {ftDate, "date", "", "Date", true},
        {ftTime, "time", "", "Time", true},                 {ftDateTime, "datetime", "", "DateTime", true},
        {ftBytes, "bin.hex", "", "Bytes", false},           {ftVarBytes, "bin.hex", "Binary", "VarBytes", false},
        {ftAutoInc, "i4", "Autoinc", "AutoInc", true},      {ftBlob, "bin.hex", "Binary", "Blob", false},
        {ftMemo, "bin.hex", "Text", "Memo", true},          {ftGraphic, "bin.hex", "Graphics", "Graphic", false},
        {ftFmtMemo, "bin.hex", "Formatted", "FmtMemo", true}, {ftParadoxOle, "unknown", "", "ParadoxOle", false},
        {ftDBaseOle, "unknown", "", "dBaseOle", false},     {ftTypedBinary, "unknown", "", "TypedBinary", false},
        {ftCursor, "unknown", "", "Cursor", false},         {ftFixedChar, "string", "", "FixedChar", true},
        {ftWideString, "string", "", "WideString", true},   {ftLargeint, "unknown", "", "LargeInt", true},
        {ftADT, "unknown", "", "ADT", false},               {ftArray, "unknown", "", "Array", false},
        {ftReference, "unknown", "", "Reference", false},   {ftDataSet, "unknown", "", "DataSet", false},
        {ftOraBlob, "unknown", "", "HugeBlob", true},       {ftOraClob, "unknown", "", "HugeClob", true},
        {ftVariant, "unknown", "", "Variant", true},        {ftInterface, "unknown", "", "Interface", true},
        {ftIDispatch, "unknown", "", "Dispatch", true},     {ftGuid, "unknown", "", "Guid", true},
        {ftTimeStamp, "unknown", "", "SQLTimeStamp", true}, {ftFMTBcd, "unknown", "", "FMTBcdField", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        const TFieldTypeWords words = GetFieldTypeWords(c.type);
        EXPECT_STREQ(words.FieldType, c.fieldType) << c.display;
        EXPECT_STREQ(words.SubType, c.subType) << c.display;
        EXPECT_STREQ(words.DisplayFieldType, c.display) << c.display;
        // Per the table, bytes, blob, graphic, OLE and structured types are not shown, while memos
        // and formatted memos are.
        EXPECT_EQ(IsDisplayableType(c.type), c.shown) << c.display;
    }
}

TEST(DataPacketWords, AttributeNamesAreValidAndDistinct) {
    // Spaces, hyphens, periods and the byte 0xDF become '_'. A leading digit, "xmlns" and the
    // empty name get a leading '_'. Repeats are numbered in order: "Order No" gives "Order_No",
    // "Order-No" gives "Order_No_2", and "Order_No" gives "Order_No_3".
    EXPECT_EQ(BuildAttrNames({"Order No", "ID", "Price0", "Order-No", "1st", "xmlns", "", "Stra\xDF" "e", "Order_No", "a.b"}),
              (std::vector<std::string>{"Order_No", "ID", "Price0", "Order_No_2", "_1st", "_xmlns", "_", "Stra_e", "Order_No_3", "a_b"}));
    // A suffix can clash with a name already taken. "X_2" claims that name first, so "X 2" becomes
    // "X_2_2" and "X-2" becomes "X_2_3".
    EXPECT_EQ(BuildAttrNames({"X_2", "X 2", "X-2"}), (std::vector<std::string>{"X_2", "X_2_2", "X_2_3"}));
}

TEST(DataPacketWords, Base64) {
    // Padding by input length modulo 3: one byte gives two characters and "==", two give three and
    // "=", and three give four with no padding. The last case shows the '/' and '+' of the
    // alphabet.
    const std::pair<std::string, std::string> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}, {std::string("\x00\xFF\xFE", 3), "AP/+"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(EncodeBase64(in), out) << in;
}

TEST_F(DataPacket, DisplayModeOfATableReadsBackWithTheTablesValues) {
    const TDisplayColumns columns = {{"ID", 40}, {"Order No", 100}, {"Order-No", 60}, {"1st", 30}, {"Qty", 50},
                                     {"Bin", 30}, {"Paid", 30}, {"Price0", 50}, {"Amount", 60}, {"Day", 70},
                                     {"At", 60}, {"Stamp", 120}, {"Raw", 40}, {"Data", 40}, {"Note", 200},
                                     {"Pic", 40}, {"Fmt", 90}};
    // Field 5, Bin, is made read-only so its FIELD element must carry readonly="true".
    Table.FieldByName("Bin")->SetReadOnly(true);
    // The cursor stands on record 2 before the export, and the export must leave it there.
    Table.First();
    Table.Next();
    const std::string packetFile = Dir.File("ovq1.xml");
    ExportDatasetToXml(packetFile, Table, false, &columns, &Table.IndexDefs());
    EXPECT_EQ(Table.RecNo(), 2) << "the table is back on its record";
    EXPECT_FALSE(Table.ControlsDisabled());

    const TXmlNode packet = ReadPacket(packetFile);
    EXPECT_EQ(packet.Name, "DATAPACKET");
    EXPECT_EQ(packet.AttrMap().at("Version"), "2.0");
    const TXmlNode& metadata = packet.Child("METADATA");
    EXPECT_FALSE(metadata.Has("CUSTOM"));

    // FIELDS: one per field in order, attributes in their order and only where they apply.
    const TXmlNode& fields = metadata.Child("FIELDS");
    ASSERT_EQ(fields.Children.size(), 17u);
    using A = std::vector<std::pair<std::string, std::string>>;
    // "ID" is already a valid name, so no attrname is written. SUBTYPE comes last.
    EXPECT_EQ(fields.Children[0].Attrs, (A{{"fieldname", "ID"}, {"fieldtype", "i4"}, {"displayfieldtype", "AutoInc"},
                                           {"SUBTYPE", "Autoinc"}}));
    EXPECT_EQ(fields.Children[5].AttrMap().at("readonly"), "true");
    // attrname follows fieldname only when the name had to change; required and WIDTH appear only
    // where they apply.
    EXPECT_EQ(fields.Children[1].Attrs, (A{{"fieldname", "Order No"}, {"attrname", "Order_No"}, {"fieldtype", "string"},
                                           {"displayfieldtype", "String"}, {"required", "true"}, {"WIDTH", "20"}}));
    EXPECT_EQ(fields.Children[2].AttrMap().at("attrname"), "Order_No_2");
    EXPECT_EQ(fields.Children[3].AttrMap().at("attrname"), "_1st");
    // Price0 is a valid name of a float field with no subtype, width or flag, so only the three
    // base attributes appear.
    EXPECT_EQ(fields.Children[7].AttrNames(), (std::vector<std::string>{"fieldname", "fieldtype", "displayfieldtype"}));
    EXPECT_EQ(fields.Children[8].AttrMap().at("SUBTYPE"), "Money");
    EXPECT_EQ(fields.Children[14].AttrMap().at("SUBTYPE"), "Text");
    // Every FIELD element is cross-checked against the table's own field type.
    for (const TXmlNode& f : fields.Children) {
        const auto a = f.AttrMap();
        const TFieldType type = Table.FieldByName(a.at("fieldname"))->DataType();
        EXPECT_EQ(a.at("fieldtype"), GetFieldTypeWords(type).FieldType);
        EXPECT_EQ(a.at("displayfieldtype"), FieldTypeName(type));
    }

    // INDEXES: the four lists always, the options only when set.
    const TXmlNode& indexes = metadata.Child("INDEXES");
    ASSERT_EQ(indexes.Children.size(), 2u);
    // The two field lists are written even when empty; primary and unique appear because they are
    // set.
    EXPECT_EQ(indexes.Children[0].Attrs, (A{{"indexname", "PK"}, {"fields", "ID"}, {"caseinsfields", ""}, {"descfields", ""},
                                            {"primary", "true"}, {"unique", "true"}}));
    EXPECT_EQ(indexes.Children[1].Attrs, (A{{"indexname", "ixNo"}, {"fields", "Order No;Qty"}, {"caseinsfields", "Order No"},
                                            {"descfields", "Qty"}, {"descending", "true"}, {"caseinsensitive", "true"}}));

    // DISPLAY: binary columns left out; the memo columns count 300 pixels each and wrap.
    const TXmlNode& display = metadata.Child("DISPLAY");
    std::vector<std::string> shown;
    for (const TXmlNode& col : display.Children) shown.push_back(col.AttrMap().at("fieldname"));
    // Raw, Data and Pic are left out because their types are not shown. Note and Fmt stay.
    EXPECT_EQ(shown, (std::vector<std::string>{"ID", "Order No", "Order-No", "1st", "Qty", "Bin", "Paid", "Price0", "Amount",
                                               "Day", "At", "Stamp", "Note", "Fmt"}));
    // Note (200) and Fmt (90) each count as 300. The total is 700 + 600 = 1300, so Order No gets
    // 100*100/1300 = 7% and Note 300*100/1300 = 23%, with integer division.
    const int total = 40 + 100 + 60 + 30 + 50 + 30 + 30 + 50 + 60 + 70 + 60 + 120 + 300 + 300;
    EXPECT_EQ(display.Children[1].Attrs, (A{{"fieldname", "Order No"}, {"attrname", "Order_No"},
                                            {"width", std::to_string(100 * 100 / total) + "%"}, {"canwrap", "false"}}));
    EXPECT_EQ(display.Children[12].AttrMap().at("width"), std::to_string(300 * 100 / total) + "%");
    EXPECT_EQ(display.Children[12].AttrMap().at("canwrap"), "true");

    // ROWDATA: the shown columns' values as the table gives them; nulls as empty values; control
    // characters replaced.
    const TXmlNode& rows = packet.Child("ROWDATA");
    ASSERT_EQ(rows.Children.size(), 3u);
    int r = 0;
    for (Table.First(); !Table.Eof(); Table.Next(), ++r) {
        const auto values = rows.Children[static_cast<size_t>(r)].AttrMap();
        // In display mode, even the row of nulls holds all 14 shown columns, as empty values.
        EXPECT_EQ(values.size(), 14u);
        for (const TXmlNode& col : display.Children) {
            const auto c = col.AttrMap();
            // The attribute name is attrname when the field was renamed, otherwise fieldname.
            const std::string attr = c.count("attrname") ? c.at("attrname") : c.at("fieldname");
            const TField* field = Table.FieldByName(c.at("fieldname"));
            std::string expected = field->IsNull() ? "" : field->AsString();
            // U+FFFD has no Windows-1252 byte: it reads back as '?'.
            EXPECT_EQ(values.at(attr), Replaced(expected)) << "row " << r << " " << attr;
        }
    }
    EXPECT_EQ(rows.Children[0].AttrMap().at("Note"), "line one\r\nline\ttwo");
    // Reading back undoes the escaping of <, &, > and the quote, and converts the high byte back
    // from UTF-8.
    EXPECT_EQ(rows.Children[0].AttrMap().at("Order_No"), "A-1 <&> \"\xE9\"");
    // A null in display mode is an empty value, not a missing attribute.
    EXPECT_EQ(rows.Children[1].AttrMap().at("Qty"), "");
}

TEST_F(DataPacket, DataModeWritesEveryNonNullValueInTheExchangeFormats) {
    // A '.' time separator shows that data-mode times take the separator from the format settings;
    // the query test gets ':' under the defaults.
    TFormatSettings dots;
    dots.TimeSeparator = '.';
    TFormatSettingsScope scope(dots);
    // A bare mapper writes data mode: no INDEXES, no DISPLAY, and every field of the dataset.
    TOrqDatasetXmlMapper mapper;
    mapper.SourceDataSet = &Table;
    const TXmlNode packet = MapperPacket(mapper, Dir.File("data.xml"));
    EXPECT_FALSE(packet.Child("METADATA").Has("INDEXES"));
    EXPECT_FALSE(packet.Child("METADATA").Has("DISPLAY"));
    const TXmlNode& rows = packet.Child("ROWDATA");
    ASSERT_EQ(rows.Children.size(), 3u);
    const auto full = rows.Children[0].AttrMap();
    EXPECT_EQ(full.size(), 17u);
    // Dates as yyyymmdd.
    EXPECT_EQ(full.at("Day"), "20040303");
    // hh, mm and ss with the separator, then three digits of milliseconds with no separator.
    EXPECT_EQ(full.at("At"), "07.05.09000");
    // Date, 'T', then the time in the same form as a time field.
    EXPECT_EQ(full.at("Stamp"), "20261211T23.59.58000");
    EXPECT_EQ(full.at("Raw"), "AP8QgA==");
    EXPECT_EQ(full.at("Data"), "AQID/g==");
    // Bytes, blobs and graphics are base64, while Fmt and Note keep their text.
    EXPECT_EQ(full.at("Pic"), EncodeBase64("GIF89a"));
    EXPECT_EQ(full.at("Fmt"), "{\\rtf1 x}");
    EXPECT_EQ(full.at("Note"), "line one\r\nline\ttwo");
    EXPECT_EQ(full.at("Paid"), "True");
    // Nulls are left out; a midnight date-time is its date alone.
    const auto nulls = rows.Children[1].AttrMap();
    // Data mode leaves nulls out: only the AutoInc ID and the required Order No remain.
    EXPECT_EQ(nulls.size(), 2u);
    EXPECT_TRUE(nulls.count("ID") && nulls.count("Order_No"));
    EXPECT_EQ(rows.Children[2].AttrMap().at("Stamp"), "20000101");

    // Only the metadata.
    EXPECT_FALSE(MapperPacket(mapper, Dir.File("meta.xml"), true).Has("ROWDATA"));

    // A descendant fills CUSTOM when asked to.
    struct TCustomMapper : TOrqDatasetXmlMapper {
        // Node is the CUSTOM element; the NOTE child shows that the override ran.
        void WriteCustom(TDataSet& DataSet, _xmlNode* Node) override {
            xmlNewChild(Node, nullptr, reinterpret_cast<const xmlChar*>("NOTE"), nullptr);
        }
    } custom;
    custom.SourceDataSet = &Table;
    EXPECT_FALSE(MapperPacket(custom, Dir.File("c0.xml"), true).Child("METADATA").Has("CUSTOM"));
    custom.WriteCustomSection = true;
    EXPECT_TRUE(MapperPacket(custom, Dir.File("c1.xml"), true).Child("METADATA").Child("CUSTOM").Has("NOTE"));
}

TEST_F(DataPacket, RandomTextsReadBackAsTheTableHoldsThem) {
    // Model: every byte but NUL in strings and memos comes back as written, except the control
    // characters that XML cannot hold, which come back as '?' (U+FFFD has no Windows-1252 byte).
    TOrqTable texts(nullptr);
    texts.SetDataBase(&DataBase);
    texts.SetTableName("Texts");
    texts.FieldDefs().Add("NAME", ftString, 40);
    texts.FieldDefs().Add("NOTE", ftMemo);
    texts.CreateTable();
    texts.Open();
    // A fixed seed makes each run produce the same 150 rows.
    std::mt19937 random(1211);
    auto text = [&](size_t Length) {
        std::string s;
        // Bytes 1 to 255: NUL is excluded, as the model above says.
        for (size_t i = 0; i < Length; ++i) s += static_cast<char>(1 + random() % 255);
        return s;
    };
    // Name lengths run from 0 to 40, within the field's width of 40; note lengths run from 0 to
    // 299.
    for (int i = 0; i < 150; ++i) {
        texts.Append();
        texts.FieldByName("NAME")->SetAsString(text(random() % 41));
        texts.FieldByName("NOTE")->SetAsString(text(random() % 300));
        texts.Post();
    }
    const TDisplayColumns columns = {{"NAME", 100}, {"NOTE", 100}};
    ExportDatasetToXml(Dir.File("texts.xml"), texts, false, &columns, nullptr);
    const TXmlNode rows = ReadPacket(Dir.File("texts.xml")).Child("ROWDATA");
    ASSERT_EQ(rows.Children.size(), 150u);
    size_t r = 0;
    for (texts.First(); !texts.Eof(); texts.Next(), ++r) {
        const auto values = rows.Children[r].AttrMap();
        // ASSERT stops at the first mismatch so one broken row does not flood the output.
        ASSERT_EQ(values.at("NAME"), Replaced(texts.FieldByName("NAME")->AsString())) << "row " << r;
        ASSERT_EQ(values.at("NOTE"), Replaced(texts.FieldByName("NOTE")->AsString())) << "row " << r;
    }
}

TEST_F(DataPacket, ColumnWidthsOfTheExamples) {
    TOrqDatasetXmlMapper mapper;
    mapper.SourceDataSet = &Table;
    mapper.DisplayMode = true;
    // Note is a memo and counts 300. The total is 3*100 + 300 = 600, giving 100*100/600 = 16% and
    // 300*100/600 = 50%.
    mapper.MemoWidth = 300;
    const TDisplayColumns strings = {{"Order No", 100}, {"Order-No", 100}, {"Qty", 100}, {"Note", 100}};
    mapper.DisplayColumns = &strings;
    std::vector<std::pair<std::string, std::string>> widths;
    const TXmlNode four = MapperPacket(mapper, Dir.File("w.xml"), true);
    for (const TXmlNode& col : four.Child("METADATA").Child("DISPLAY").Children)
        widths.emplace_back(col.AttrMap().at("width"), col.AttrMap().at("canwrap"));
    EXPECT_EQ(widths, (std::vector<std::pair<std::string, std::string>>{
                          {"16%", "false"}, {"16%", "false"}, {"16%", "false"}, {"50%", "true"}}));

    // Memo width below 1: a quarter of the other columns' total.
    mapper.MemoWidth = 0;
    const TXmlNode quarter = MapperPacket(mapper, Dir.File("q.xml"), true).Child("METADATA").Child("DISPLAY");
    // The other columns total 300, so the memo counts 300/4 = 75 of a total of 375: 75*100/375 =
    // 20%.
    EXPECT_EQ(quarter.Children[3].AttrMap().at("width"), std::to_string(75 * 100 / 375) + "%");

    // Only a blob column: an empty DISPLAY, and rows without values.
    const TDisplayColumns blob = {{"Data", 80}};
    mapper.DisplayColumns = &blob;
    // Rows are still written, because MetadataOnly keeps its default; each row is empty since no
    // column is shown.
    const TXmlNode packet = MapperPacket(mapper, Dir.File("b.xml"));
    EXPECT_TRUE(packet.Child("METADATA").Child("DISPLAY").Children.empty());
    EXPECT_TRUE(packet.Child("ROWDATA").Children.at(0).Attrs.empty());
}

TEST_F(DataPacket, QueriesAndEmptyDatasets) {
    // A query over the same table, so its fields and values can be compared with the fixture's.
    TOrqQuery query(nullptr);
    query.SetDataBase(&DataBase);
    query.SQL()->SetText("SELECT * FROM Orders");
    query.Open();
    // Every stored type comes through a query (fixed bytes included) with its value.
    TOrqDatasetXmlMapper data;
    data.SourceDataSet = &query;
    // Data mode through a query: the fixed-size bytes come out as the same base64 as from the
    // table.
    const auto first = MapperPacket(data, Dir.File("querydata.xml")).Child("ROWDATA").Children.at(0).AttrMap();
    EXPECT_EQ(first.at("Raw"), "AP8QgA==");
    EXPECT_EQ(first.at("Data"), "AQID/g==");
    // The default settings give ':' as the time separator.
    EXPECT_EQ(first.at("Stamp"), "20261211T23:59:58000");
    const TDisplayColumns columns = {{"ID", 40}, {"Qty", 50}, {"Note", 200}, {"Stamp", 70}, {"Raw", 40}};
    // Raw is in the columns but is left out of the display, like the blobs of the table.
    ExportDatasetToXml(Dir.File("query.xml"), query, false, &columns, nullptr);
    const TXmlNode packet = ReadPacket(Dir.File("query.xml"));
    // No index definitions were passed, so no INDEXES element is written.
    EXPECT_FALSE(packet.Child("METADATA").Has("INDEXES"));
    const TXmlNode& fields = packet.Child("METADATA").Child("FIELDS");
    ASSERT_EQ(fields.Children.size(), 17u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(fields.Children[static_cast<size_t>(i)].AttrMap().at("displayfieldtype"), FieldTypeName(query.Fields()[i]->DataType()));
    const TXmlNode& rows = packet.Child("ROWDATA");
    ASSERT_EQ(static_cast<int>(rows.Children.size()), query.RecordCount());
    int r = 0;
    for (query.First(); !query.Eof(); query.Next(), ++r)
        for (const char* name : {"ID", "Qty", "Note", "Stamp"})
            EXPECT_EQ(rows.Children[static_cast<size_t>(r)].AttrMap().at(name), Replaced(query.FieldByName(name)->AsString()));

    // The filter is set while the table is closed. No row has Qty -1, since row 1 holds 123456 and
    // the others hold null.
    Table.Close();
    Table.SetFilter("Qty = -1");
    Table.SetFiltered(true);
    Table.Open();
    ExportDatasetToXml(Dir.File("empty.xml"), Table, false, &columns, &Table.IndexDefs());
    const TXmlNode empty = ReadPacket(Dir.File("empty.xml"));
    // An empty dataset still gets an empty ROWDATA element.
    EXPECT_TRUE(empty.Has("ROWDATA"));
    EXPECT_TRUE(empty.Child("ROWDATA").Children.empty());
}

TEST_F(DataPacket, AFileThatCannotBeWrittenIsReported) {
    const TDisplayColumns columns = {{"ID", 40}};
    // The folder does not exist, so the file cannot be created.
    const std::string file = Dir.File("no/such/folder/p.xml");
    try {
        ExportDatasetToXml(file, Table, false, &columns, nullptr);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        // rfind with position 0 tests that the message starts with the given text.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + file + "\". ", 0), 0u) << e.what();
    }
}

TEST_F(DataPacket, TheStylesheetMakesAPageThatATextBrowserShows) {
    const TDisplayColumns columns = {{"Order No", 100}, {"Order-No", 100}, {"Qty", 100}, {"Note", 100}};
    ExportDatasetToXml(Dir.File("p.xml"), Table, false, &columns, &Table.IndexDefs());
    // The columns match ColumnWidthsOfTheExamples, and the default memo width also gives 16% and
    // 50%.
    TransformXmlFile(Dir.File("p.xml"), OSTRA_DATADISP_XSL, Dir.File("p.html"));
    const std::string html = test::ReadAll(Dir.File("p.html"));
    EXPECT_NE(html.find("width=\"16%\""), std::string::npos);
    EXPECT_NE(html.find("width=\"50%\""), std::string::npos);
    // The HTML keeps the special characters escaped.
    EXPECT_NE(html.find("A-1 &lt;&amp;&gt;"), std::string::npos);
    // Every line feed in the page follows a carriage return.
    for (size_t i = html.find('\n'); i != std::string::npos; i = html.find('\n', i + 1)) ASSERT_EQ(html[i - 1], '\r');

    // The Qt application must exist before any widget is made.
    test::OffscreenApp();
    QTextBrowser browser;
    browser.resize(800, 600);
    browser.setSource(QUrl::fromLocalFile(QString::fromStdString(Dir.File("p.html"))));
    QTextDocument* document = browser.document();
    QTextTable* table = nullptr;
    // Walks the blocks until one lies inside a table; the first table found is the data table.
    for (QTextBlock b = document->begin(); b.isValid() && !table; b = b.next())
        table = qobject_cast<QTextTable*>(QTextCursor(b).currentTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 4);  // header and three records
    EXPECT_EQ(table->columns(), 4);
    EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().block().text(), "Order No");
    // The first record's Order No is given to Qt as UTF-8 bytes, since QString holds Unicode.
    EXPECT_EQ(table->cellAt(1, 0).firstCursorPosition().block().text(), QString::fromUtf8("A-1 <&> \"\xC3\xA9\""));
    // The percentage widths of the page become the column constraints of Qt's table.
    const auto widths = table->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 4);
    EXPECT_EQ(widths[3].type(), QTextLength::PercentageLength);
    EXPECT_EQ(widths[3].rawValue(), 50);
    // A white image with something drawn on it shows that the page rendered visible content.
    QImage image(browser.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    browser.render(&image);
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(inked);
}

TEST_F(DataPacket, AMissingOrBrokenStylesheetIsAnErrorThatNamesIt) {
    const TDisplayColumns columns = {{"Order No", 100}};
    ExportDatasetToXml(Dir.File("p.xml"), Table, false, &columns, nullptr);
    // Cut off inside an element, so it is not well-formed.
    test::WriteAll(Dir.File("broken.xsl"), "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template");
    // Well-formed XML but no stylesheet.
    test::WriteAll(Dir.File("noxsl.xsl"), "<html><body/></html>");
    // Each bad stylesheet must throw an Exception whose message starts by naming the file.
    for (const std::string name : {"missing.xsl", "broken.xsl", "noxsl.xsl"}) {
        try {
            TransformXmlFile(Dir.File("p.xml"), Dir.File(name), Dir.File("p.html"));
            ADD_FAILURE() << name;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The stylesheet \"" + Dir.File(name) + "\" cannot be used: ", 0), 0u) << e.what();
        }
    }
    // A missing input file is also refused.
    EXPECT_THROW(TransformXmlFile(Dir.File("missing.xml"), OSTRA_DATADISP_XSL, Dir.File("p.html")), Exception);
    // A stylesheet may not write files.
    test::WriteAll(Dir.File("writes.xsl"),
                   "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                   "<xsl:template match=\"/\"><xsl:document href=\"" + Dir.File("written.txt") + "\">x</xsl:document></xsl:template>"
                   "</xsl:stylesheet>");
    EXPECT_THROW(TransformXmlFile(Dir.File("p.xml"), Dir.File("writes.xsl"), Dir.File("p.html")), Exception);
    EXPECT_FALSE(platform::FileExists(Dir.File("written.txt")));
}
