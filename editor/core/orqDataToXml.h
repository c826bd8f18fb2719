// Writing a dataset to a data packet file (orqXmlMapper.h) and turning a packet into an HTML page
// with an XSLT stylesheet (libxslt): the two steps of the print command.
//
// The packet is streamed: the writer keeps the metadata and one slice of rows as a document and
// appends each row's text to the file as it is made, so a table of any size is written in the
// memory of one slice. The print command transforms each slice on its own (PrintPipeline.h); the
// packet file still holds the whole dataset, byte for byte the document that one DOM of all the
// rows would save.
#pragma once
#include <memory>
#include <string>

#include "editor/core/orqXmlMapper.h"
#include "platform/File.h"

struct _xsltStylesheet;
struct _xsltSecurityPrefs;

namespace ostra {

// The text of a packet that cannot be made.
inline constexpr const char* SUnableToCreatePacket = "Unable to create xml data packet for transform";

// A slice of a packet's rows held in memory at once: this many records, fewer when their rows'
// text reaches CPacketSliceBytes first. The print command transforms one slice into one page, so a
// dataset of at most CPacketSliceRows short records makes one page.
inline constexpr int CPacketSliceRows = 1000;
inline constexpr size_t CPacketSliceBytes = size_t{1} << 20;

// A file written from its start by appends and read back anywhere, through the platform's file
// layer (the print command's packet and page files). Appends are gathered and written in blocks.
// A write error raises EFCreateError "Cannot create file "<FileName>". <reason>".
class TAppendFile {
public:
    // Creates or empties the native path FileName; a link or another kind of file is refused.
    explicit TAppendFile(const std::string& FileName);
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    void Append(const char* Data, size_t Size);
    void Append(const std::string& Text) { Append(Text.data(), Text.size()); }
    // The bytes appended so far.
    int64_t Size() const { return FWritten + static_cast<int64_t>(FBuffer.size()); }
    // Writes what is gathered.
    void Flush();
    // Count bytes from Position (written first when gathered).
    std::string Read(int64_t Position, size_t Count);
    // Flushes and closes the file.
    void Close();

private:
    [[noreturn]] void RaiseWriteError(int Error) const;
    std::string FFileName;
    platform::File FFile;
    std::string FBuffer;
    int64_t FWritten = 0;
};

// A data packet in display mode (memo columns counted 300 pixels wide) written to a file while the
// dataset is walked in slices. Made, it has written the packet's head and METADATA, switched the
// dataset's controls off and noted its record; Finish, or the writer's end, puts the dataset back
// on that record with its controls on. Between two calls the dataset may be moved by others: the
// walk goes on from the record after the last one it wrote (by its bookmark).
class TDataPacketWriter {
public:
    // Opens the native path FileName (created or emptied; a link or another kind of file is
    // refused) with the columns DisplayColumns and the indexes IndexDefs (none for a query).
    // Raises Exception SUnableToCreatePacket when no document can be made and EFCreateError
    // "Cannot create file "<FileName>". <reason>" when the file cannot be written.
    TDataPacketWriter(const std::string& FileName, TDataSet& DataSet, bool MetadataOnly,
                      const TDisplayColumns* DisplayColumns, const TIndexDefs* IndexDefs);
    ~TDataPacketWriter();
    TDataPacketWriter(const TDataPacketWriter&) = delete;
    TDataPacketWriter& operator=(const TDataPacketWriter&) = delete;

    // Writes the next slice of records, the first ones at the first call: MaxRows records, fewer
    // when their rows' text reaches MaxBytes first (one record at least) or the dataset ends.
    // The slice's ROW elements stay under the document's ROWDATA until the next call. Returns the
    // records written; 0 once AtEnd. Raises what reading the dataset raises and EFCreateError.
    int WriteRows(int MaxRows, size_t MaxBytes);
    // True once every record has been written (at once with MetadataOnly).
    bool AtEnd() const { return FAtEnd; }
    // Records written so far.
    int RecordsWritten() const { return FRecordsWritten; }
    // Ends the packet (the rows still unwritten are left out), closes the file and gives the
    // dataset back. Raises EFCreateError when the file could not be written.
    void Finish();
    // DATAPACKET with METADATA and ROWDATA holding the last slice (no ROWDATA with MetadataOnly).
    _xmlDoc* Document() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
    bool FAtEnd = false;
    int FRecordsWritten = 0;
};

// The print stylesheet, read once and applied to any number of packet documents. The stylesheet
// may read nothing but its input and write no file.
class TPrintStylesheet {
public:
    // Reads XslFile (a native path). Raises Exception "The stylesheet "<XslFile>" cannot be used:
    // <reason>" when it is missing or broken.
    explicit TPrintStylesheet(const std::string& XslFile);
    ~TPrintStylesheet();
    TPrintStylesheet(const TPrintStylesheet&) = delete;
    TPrintStylesheet& operator=(const TPrintStylesheet&) = delete;

    // The page made of Packet, in UTF-8, each line ended by CR LF. Raises the stylesheet's
    // exception above when it fails on the packet.
    std::string Transform(_xmlDoc* Packet) const;

private:
    std::string FXslFile;
    _xsltStylesheet* FStylesheet = nullptr;
    _xsltSecurityPrefs* FPrefs = nullptr;
};

// Writes DataSet as a data packet in display mode (memo columns counted 300 pixels wide) to the
// native path FileName in UTF-8, with the columns DisplayColumns and the indexes IndexDefs (none
// for a query): TDataPacketWriter over every record. Raises as the writer does.
void ExportDatasetToXml(const std::string& FileName, TDataSet& DataSet, bool MetadataOnly,
                        const TDisplayColumns* DisplayColumns, const TIndexDefs* IndexDefs);
// Transforms the packet XmlFile with the stylesheet XslFile and writes the result to OutFile (all
// native paths) in UTF-8, each line ended by CR LF: the whole packet is read at once. Raises
// the stylesheet's exception (TPrintStylesheet), "The data packet "<XmlFile>" cannot be read:
// <reason>" for a missing or broken packet, and EFCreateError when OutFile cannot be written.
void TransformXmlFile(const std::string& XmlFile, const std::string& XslFile, const std::string& OutFile);

}  // namespace ostra
