// Packet files and their transform to HTML.
#include "editor/core/orqDataToXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/db/DataSet.h"
#include "platform/LastError.h"

namespace ostra {

namespace {

// Deleter that lets a unique_ptr free a parsed document with xmlFreeDoc.
struct TDocFree {
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};
// Deleter that frees a transform context when Transform leaves, whether it returns or throws.
struct TContextFree {
    void operator()(xsltTransformContext* Context) const { xsltFreeTransformContext(Context); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// Collects the messages libxml2 and libxslt report while it lives, instead of printing them.
class TErrorCapture {
public:
    // The parser and stylesheet handlers are process-wide, so while a capture lives, every message
    // goes into its FText.
    TErrorCapture() {
        // The first use of the parser sets its default handlers: it must come first.
        xmlInitParser();
        xmlSetGenericErrorFunc(this, &Collect);
        xmlSetStructuredErrorFunc(this, &CollectStructured);
        xsltSetGenericErrorFunc(this, &Collect);
    }
    // Clears all three handlers by passing null; any handler set before the capture is not put
    // back.
    ~TErrorCapture() {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    TErrorCapture(const TErrorCapture&) = delete;
    TErrorCapture& operator=(const TErrorCapture&) = delete;

    // The first line reported, or Fallback when nothing was.
    std::string Reason(const std::string& Fallback) const {
        // Keeps only the text up to the first newline. For example, "bad tag\nline 3" gives "bad
        // tag". The text is UTF-8 and is turned into Windows-1252 for the message.
        std::string text = FText.substr(0, FText.find('\n'));
        return text.empty() ? Fallback : Utf8ToAnsi(text);
    }

private:
    // Formats one message into a fixed 1024-byte buffer, so a longer message is cut short; each
    // piece is appended to FText.
    static void Collect(void* Self, const char* Format, ...) {
        char buffer[1024];
        va_list args;
        va_start(args, Format);
        std::vsnprintf(buffer, sizeof buffer, Format, args);
        va_end(args);
        static_cast<TErrorCapture*>(Self)->FText += buffer;
    }
    // Structured errors carry a ready message; a null error or message adds nothing.
    static void CollectStructured(void* Self, xmlErrorPtr Error) {
        if (Error && Error->message) static_cast<TErrorCapture*>(Self)->FText += Error->message;
    }
    std::string FText;
};

// Builds the "Cannot create file" message from the native name and the system error number; used
// by TAppendFile for both open and write failures.
[[noreturn]] void RaiseCreateError(const std::string& FileName, int Error) {
    throw EFCreateError("Cannot create file \"" + FileNameToAnsi(FileName) + "\". " + platform::SysErrorMessage(Error));
}

// The packet's text before METADATA: what the document serializer writes for the root element
// DATAPACKET Version="2.0" with content, in UTF-8.
constexpr const char* CPacketHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATAPACKET Version=\"2.0\">";
// Closes the root element that CPacketHead opened; written last by Finish.
constexpr const char* CPacketTail = "</DATAPACKET>\n";

// Text with every line ended by CR LF, a last line included.
std::string CrLfLines(const std::string& Text) {
    // Reserves about 1/32 more room for the CR bytes that may be added.
    std::string lines;
    lines.reserve(Text.size() + Text.size() / 32);
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            // A CR LF pair counts as one line end, so "a\r\nb" gives "a\r\nb\r\n" and not two line
            // ends.
            if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
            lines += "\r\n";
        } else if (Text[i] == '\n') {
            lines += "\r\n";
        } else {
            lines += Text[i];
        }
    }
    // Text that does not end in a line end gets one. Empty text stays empty.
    if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TAppendFile

namespace {
// Buffered bytes are written once they reach 65536.
constexpr size_t CAppendBlock = 1 << 16;
}

// CreateAlways empties an existing file, and a link under the name is refused. A failed open
// raises EFCreateError with the system reason.
TAppendFile::TAppendFile(const std::string& FileName) : FFileName(FileName) {
    if (!FFile.Open(FileName, platform::FileAccess::ReadWrite, platform::FileShare::DenyNone,
                    platform::FileCreate::CreateAlways, platform::FileLinks::Refuse))
        RaiseWriteError(platform::GetLastError());
}

// Data only collects in FBuffer until it reaches CAppendBlock, so many small appends cost few
// writes.
void TAppendFile::Append(const char* Data, size_t Size) {
    FBuffer.append(Data, Size);
    if (FBuffer.size() >= CAppendBlock) Flush();
}

// Writes at offset FWritten, the count of bytes already on disk, so each block lands right after
// the last. A short write raises and leaves FBuffer as it was.
void TAppendFile::Flush() {
    if (FBuffer.empty()) return;
    const auto count = static_cast<int64_t>(FBuffer.size());
    if (FFile.Write(FWritten, FBuffer.data(), count) != count) RaiseWriteError(platform::GetLastError());
    FWritten += count;
    FBuffer.clear();
}

// Flushes first, so Position may reach bytes that were still buffered. Anything other than exactly
// Count bytes read raises EFOpenError.
std::string TAppendFile::Read(int64_t Position, size_t Count) {
    Flush();
    std::string text(Count, '\0');
    const int64_t read = FFile.Read(Position, text.data(), static_cast<int64_t>(Count));
    if (read != static_cast<int64_t>(Count))
        throw EFOpenError("Cannot read file \"" + FileNameToAnsi(FFileName) + "\". " +
                          platform::SysErrorMessage(platform::GetLastError()));
    return text;
}

// The last partial block reaches the file only here or in an explicit Flush.
void TAppendFile::Close() {
    Flush();
    FFile.Close();
}

void TAppendFile::RaiseWriteError(int Error) const { RaiseCreateError(FFileName, Error); }

// ---------------------------------------------------------------------------------------------
// TDataPacketWriter

struct TDataPacketWriter::TState {
    // The file is opened, and emptied, as soon as the state is made, before any document is built.
    TState(const std::string& FileName, TDataSet& Source) : File(FileName), DataSet(Source) {}
    TAppendFile File;
    TDataSet& DataSet;
    TOrqDatasetXmlMapper Mapper;
    // The document owns the whole node tree, Root and Rows included; they are freed with it.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> Document{nullptr, &xmlFreeDoc};
    xmlNodePtr Root = nullptr;
    xmlNodePtr Rows = nullptr;  // ROWDATA once the rows are begun
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> Text{xmlBufferCreate(), &xmlBufferFree};
    // Created in the constructor before the metadata is read and reset in Finish, so it spans the
    // whole walk over the dataset.
    std::optional<TWalkGuard> Walk;
    TBookmark Next;  // the record the next slice starts with
    bool MetadataOnly = false;
    bool RowsOpened = false;  // "<ROWDATA>" written

    // Appends the element's text to the file; its length.
    size_t Write(xmlNodePtr Node) {
        xmlBufferEmpty(Text.get());
        if (xmlNodeDump(Text.get(), Document.get(), Node, 0, 0) < 0) throw Exception(SUnableToCreatePacket);
        const auto length = static_cast<size_t>(xmlBufferLength(Text.get()));
        File.Append(reinterpret_cast<const char*>(xmlBufferContent(Text.get())), length);
        return length;
    }
};

// Builds the DATAPACKET root in memory and has the mapper add the metadata under it. The file then
// gets CPacketHead followed by the root's first child. Rows follow in later WriteRows calls, and
// the closing text only in Finish.
TDataPacketWriter::TDataPacketWriter(const std::string& FileName, TDataSet& DataSet, bool MetadataOnly,
                                     const TDisplayColumns* DisplayColumns, const TIndexDefs* IndexDefs)
    : F(std::make_unique<TState>(FileName, DataSet)) {
    F->Document.reset(xmlNewDoc(BAD_CAST "1.0"));
    F->Root = F->Document ? xmlNewDocNode(F->Document.get(), nullptr, BAD_CAST "DATAPACKET", nullptr) : nullptr;
    if (!F->Root || !F->Text) throw Exception(SUnableToCreatePacket);
    xmlDocSetRootElement(F->Document.get(), F->Root);
    xmlSetProp(F->Root, BAD_CAST "Version", BAD_CAST "2.0");
    // Values are UTF-8 and written as they are, as when the document is saved in UTF-8.
    F->Document->encoding = xmlStrdup(BAD_CAST "UTF-8");
    F->MetadataOnly = MetadataOnly;

    TOrqDatasetXmlMapper& mapper = F->Mapper;
    mapper.SourceDataSet = &DataSet;
    mapper.DisplayColumns = DisplayColumns;
    mapper.SourceIndexDefs = IndexDefs;
    mapper.MemoWidth = 300;
    mapper.DisplayMode = true;
    F->Walk.emplace(DataSet);
    mapper.WriteMetadata(F->Root);
    F->File.Append(CPacketHead);
    F->Write(F->Root->children);
    // A metadata-only writer is at its end at once, so WriteRows adds no rows.
    FAtEnd = MetadataOnly;
}

TDataPacketWriter::~TDataPacketWriter() = default;

_xmlDoc* TDataPacketWriter::Document() const { return F->Document.get(); }

// Frees the previous slice's row nodes first, so the tree holds the metadata and at most the
// current slice; Document() shows only that.
int TDataPacketWriter::WriteRows(int MaxRows, size_t MaxBytes) {
    if (F->Rows) {
        xmlFreeNodeList(F->Rows->children);
        F->Rows->children = F->Rows->last = nullptr;
    }
    if (FAtEnd) return 0;
    TDataSet& ds = F->DataSet;
    // The first call adds ROWDATA to the tree only; its opening tag goes to the file separately,
    // below. It also starts the walk at the first record.
    if (!F->Rows) {
        F->Rows = xmlNewChild(F->Root, nullptr, BAD_CAST "ROWDATA", nullptr);
        ds.First();
    } else if (ds.Eof() || ds.Bookmark() != F->Next) {
        // Something moved the dataset since the last slice (a grid reading its rows), possibly
        // onto the right record but with the end marked (Last).
        ds.GotoBookmark(F->Next);
    }
    // Written once, and only when there is a record. An empty dataset gets "<ROWDATA/>" from
    // Finish instead.
    if (!F->RowsOpened && !ds.Eof()) {
        F->File.Append("<ROWDATA>");
        F->RowsOpened = true;
    }
    int count = 0;
    // Always writes one row when any remain, even one larger than MaxBytes. With MaxBytes 1000 and
    // rows of 300 bytes, the loop stops after 4 rows (1200 bytes).
    for (size_t bytes = 0; !ds.Eof() && count < MaxRows && (count == 0 || bytes < MaxBytes); ++count) {
        bytes += F->Write(F->Mapper.WriteRow(F->Rows));
        ds.Next();
    }
    FRecordsWritten += count;
    FAtEnd = ds.Eof();
    // Remembers where the next slice starts, so a dataset moved in between can be put back.
    if (!FAtEnd) F->Next = ds.Bookmark();
    return count;
}

// Must follow the last WriteRows: nothing else writes the closing tags or flushes the last block.
// A metadata-only packet gets no ROWDATA element.
void TDataPacketWriter::Finish() {
    if (!F->MetadataOnly) F->File.Append(F->RowsOpened ? "</ROWDATA>" : "<ROWDATA/>");
    F->File.Append(CPacketTail);
    F->File.Close();
    F->Walk.reset();
}

// Writes the packet in slices of at most CPacketSliceRows rows, or until a slice reaches
// CPacketSliceBytes, until the dataset is exhausted.
void ExportDatasetToXml(const std::string& FileName, TDataSet& DataSet, bool MetadataOnly,
                        const TDisplayColumns* DisplayColumns, const TIndexDefs* IndexDefs) {
    TDataPacketWriter writer(FileName, DataSet, MetadataOnly, DisplayColumns, IndexDefs);
    while (!writer.AtEnd()) writer.WriteRows(CPacketSliceRows, CPacketSliceBytes);
    writer.Finish();
}

// ---------------------------------------------------------------------------------------------
// TPrintStylesheet

TPrintStylesheet::TPrintStylesheet(const std::string& XslFile) : FXslFile(XslFile) {
    TErrorCapture errors;
    const std::string style = "The stylesheet \"" + FileNameToAnsi(XslFile) + "\" cannot be used: ";
    // XML_PARSE_NONET keeps the parser from fetching anything over the network.
    TDoc styleDoc(xmlReadFile(XslFile.c_str(), nullptr, XML_PARSE_NONET));
    if (!styleDoc) throw Exception(style + errors.Reason("it cannot be read"));
    FStylesheet = xsltParseStylesheetDoc(styleDoc.get());
    if (!FStylesheet) throw Exception(style + errors.Reason("it is no stylesheet"));
    // Released only after the parse succeeded; on failure, styleDoc still frees the document.
    styleDoc.release();  // the stylesheet owns its document now
    FPrefs = xsltNewSecurityPrefs();
    if (!FPrefs) {
        xsltFreeStylesheet(FStylesheet);
        throw Exception(style + errors.Reason("out of memory"));
    }
    // Forbids these five file, directory and network operations in every transform that uses
    // FPrefs.
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(FPrefs, option, xsltSecurityForbid);
}

// Frees the preferences and the stylesheet, whose freeing takes the parsed style document with it.
TPrintStylesheet::~TPrintStylesheet() {
    xsltFreeSecurityPrefs(FPrefs);
    xsltFreeStylesheet(FStylesheet);
}

std::string TPrintStylesheet::Transform(_xmlDoc* Packet) const {
    TErrorCapture errors;
    const std::string style = "The stylesheet \"" + FileNameToAnsi(FXslFile) + "\" cannot be used: ";
    // A new context for each call, so each transform gets FPrefs and its own state.
    std::unique_ptr<xsltTransformContext, TContextFree> context(xsltNewTransformContext(FStylesheet, Packet));
    if (!context) throw Exception(style + errors.Reason("out of memory"));
    xsltSetCtxtSecurityPrefs(FPrefs, context.get());
    TDoc result(xsltApplyStylesheetUser(FStylesheet, Packet, nullptr, nullptr, nullptr, context.get()));
    // A result whose context state is not XSLT_STATE_OK still counts as a failure.
    if (!result || context->state != XSLT_STATE_OK) throw Exception(style + errors.Reason("the transform failed"));

    xmlChar* text = nullptr;
    int length = 0;
    // Serializes the result with the stylesheet's own output settings.
    if (xsltSaveResultToString(&text, &length, result.get(), FStylesheet) < 0) throw Exception(style + errors.Reason("no output"));
    // A null text with length 0 gives an empty string; the buffer is freed once copied.
    std::string html(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(length));
    xmlFree(text);
    return CrLfLines(html);
}

// The stylesheet is loaded first, so a bad stylesheet fails before the packet is read or the
// output file is created.
void TransformXmlFile(const std::string& XmlFile, const std::string& XslFile, const std::string& OutFile) {
    const TPrintStylesheet stylesheet(XslFile);
    TDoc packet;
    {
        TErrorCapture errors;
        packet.reset(xmlReadFile(XmlFile.c_str(), nullptr, XML_PARSE_NONET));
        if (!packet) throw Exception("The data packet \"" + FileNameToAnsi(XmlFile) + "\" cannot be read: " + errors.Reason("it is no XML"));
    }
    const std::string html = stylesheet.Transform(packet.get());
    // Creating the output empties any file already under that name.
    TAppendFile out(OutFile);
    try {
        out.Append(html);
        out.Close();
    } catch (const EFCreateError&) {
        // A failed write removes the partial output before the error is raised again.
        std::remove(OutFile.c_str());
        throw;
    }
}

}  // namespace ostra
