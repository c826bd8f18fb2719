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

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "platform/LastError.h"

namespace ostra {

namespace {

struct TDocFree {
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};
struct TStylesheetFree {
    void operator()(xsltStylesheet* Style) const { xsltFreeStylesheet(Style); }
};
struct TContextFree {
    void operator()(xsltTransformContext* Context) const { xsltFreeTransformContext(Context); }
};
struct TPrefsFree {
    void operator()(xsltSecurityPrefs* Prefs) const { xsltFreeSecurityPrefs(Prefs); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// Collects the messages libxml2 and libxslt report while it lives, instead of printing them.
class TErrorCapture {
public:
    TErrorCapture() {
        // The first use of the parser sets its default handlers: it must come first.
        xmlInitParser();
        xmlSetGenericErrorFunc(this, &Collect);
        xmlSetStructuredErrorFunc(this, &CollectStructured);
        xsltSetGenericErrorFunc(this, &Collect);
    }
    ~TErrorCapture() {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    TErrorCapture(const TErrorCapture&) = delete;
    TErrorCapture& operator=(const TErrorCapture&) = delete;

    // The first line reported, or Fallback when nothing was.
    std::string Reason(const std::string& Fallback) const {
        std::string text = FText.substr(0, FText.find('\n'));
        return text.empty() ? Fallback : Utf8ToAnsi(text);
    }

private:
    static void Collect(void* Self, const char* Format, ...) {
        char buffer[1024];
        va_list args;
        va_start(args, Format);
        std::vsnprintf(buffer, sizeof buffer, Format, args);
        va_end(args);
        static_cast<TErrorCapture*>(Self)->FText += buffer;
    }
    static void CollectStructured(void* Self, xmlErrorPtr Error) {
        if (Error && Error->message) static_cast<TErrorCapture*>(Self)->FText += Error->message;
    }
    std::string FText;
};

[[noreturn]] void RaiseCreateError(const std::string& FileName) {
    throw EFCreateError("Cannot create file \"" + Utf8ToAnsi(FileName) + "\". " + platform::SysErrorMessage(errno));
}

}  // namespace

void ExportDatasetToXml(const std::string& FileName, TDataSet& DataSet, bool MetadataOnly,
                        const TDisplayColumns* DisplayColumns, const TIndexDefs* IndexDefs) {
    TDoc document(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNodePtr root = document ? xmlNewDocNode(document.get(), nullptr, reinterpret_cast<const xmlChar*>("DATAPACKET"), nullptr) : nullptr;
    if (!root) throw Exception(SUnableToCreatePacket);
    xmlDocSetRootElement(document.get(), root);
    xmlSetProp(root, reinterpret_cast<const xmlChar*>("Version"), reinterpret_cast<const xmlChar*>("2.0"));

    TOrqDatasetXmlMapper mapper;
    mapper.SourceDataSet = &DataSet;
    mapper.DisplayColumns = DisplayColumns;
    mapper.SourceIndexDefs = IndexDefs;
    mapper.MemoWidth = 300;
    mapper.DisplayMode = true;
    mapper.WriteDataPacket(document.get(), MetadataOnly);

    TErrorCapture errors;
    errno = 0;
    if (xmlSaveFormatFileEnc(FileName.c_str(), document.get(), "UTF-8", 0) < 0) RaiseCreateError(FileName);
}

void TransformXmlFile(const std::string& XmlFile, const std::string& XslFile, const std::string& OutFile) {
    TErrorCapture errors;
    const std::string style = "The stylesheet \"" + Utf8ToAnsi(XslFile) + "\" cannot be used: ";
    TDoc styleDoc(xmlReadFile(XslFile.c_str(), nullptr, XML_PARSE_NONET));
    if (!styleDoc) throw Exception(style + errors.Reason("it cannot be read"));
    std::unique_ptr<xsltStylesheet, TStylesheetFree> stylesheet(xsltParseStylesheetDoc(styleDoc.get()));
    if (!stylesheet) throw Exception(style + errors.Reason("it is no stylesheet"));
    styleDoc.release();  // the stylesheet owns its document now

    TDoc packet(xmlReadFile(XmlFile.c_str(), nullptr, XML_PARSE_NONET));
    if (!packet) throw Exception("The data packet \"" + Utf8ToAnsi(XmlFile) + "\" cannot be read: " + errors.Reason("it is no XML"));

    std::unique_ptr<xsltSecurityPrefs, TPrefsFree> prefs(xsltNewSecurityPrefs());
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    std::unique_ptr<xsltTransformContext, TContextFree> context(xsltNewTransformContext(stylesheet.get(), packet.get()));
    if (!context) throw Exception(style + errors.Reason("out of memory"));
    xsltSetCtxtSecurityPrefs(prefs.get(), context.get());
    TDoc result(xsltApplyStylesheetUser(stylesheet.get(), packet.get(), nullptr, nullptr, nullptr, context.get()));
    if (!result || context->state != XSLT_STATE_OK) throw Exception(style + errors.Reason("the transform failed"));

    xmlChar* text = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&text, &length, result.get(), stylesheet.get()) < 0) throw Exception(style + errors.Reason("no output"));
    std::string html(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(length));
    xmlFree(text);

    std::string lines;
    lines.reserve(html.size() + html.size() / 32);
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '\r') {
            if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
            lines += "\r\n";
        } else if (html[i] == '\n') {
            lines += "\r\n";
        } else {
            lines += html[i];
        }
    }
    if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
    errno = 0;
    std::FILE* out = std::fopen(OutFile.c_str(), "wb");
    if (!out) RaiseCreateError(OutFile);
    const bool written = std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(OutFile.c_str());
        RaiseCreateError(OutFile);
    }
}

}  // namespace ostra
