// The print command without a display: a window's data written as a data packet into a temporary
// file, turned into HTML pages with the program's stylesheet "datadisp1.xsl", and handed to a
// preview (the Qt window, editor/ui/frmBrowserWnd, shows them and prints them).
//
// Pages: the rows are read, written to the packet and transformed one slice at a time
// (CPacketSliceRows records, fewer when they are long: orqDataToXml.h), each slice into a page
// of its own, so a print of any size holds one page in memory. The pages lie back to back in the
// page file; a dataset that fits in one slice makes one page, as one transform of the whole packet
// would. The preview gets the pages once the first one is made and makes the others while it
// shows it, a page per step, so the work can be cancelled between any two pages.
//
// The two temporary files of a run are created exclusively (O_EXCL, owner-only) under names no
// other user can guess ("ovq" + random letters + ".xml" / ".html"), so nobody can plant a file or
// link there first, and they are deleted on every path: after the preview, after an error and
// when the user declines or cancels.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/core/orqDataToXml.h"

namespace ostra {

class TDataSet;
class TIndexDefs;

// Records above this count ask before the packet is made.
inline constexpr int CPrintQuestionLimit = 1000;
inline constexpr const char* CPrintLargeQuestion =
    "The table contains a lot of data, which may take a long time to prepare - do you want to continue?";
inline constexpr const char* SNoActiveWindowToPrint = "No active window to print data";
inline constexpr const char* SQueryNotActive = "Query is not active";
inline constexpr const char* SCannotPrintActiveWindow = "Cannot print the active window";
inline constexpr const char* CPrintStylesheet = "datadisp1.xsl";
// Said when a print into a file stopped before its end, followed by the file's name: the
// unfinished file is removed.
inline constexpr const char* SPrintToFileCancelled =
    "The printing was cancelled before its end, so the unfinished file was removed: ";

// The folder of temporary print files, ending with "/": the system's temporary folder (TMPDIR or
// /tmp); the program folder when that is no folder.
std::string GetPrintTempFolder();

// The packet and page files of one print run, both created empty in Folder when made (the page
// has the packet's name with ".html") and deleted when this goes out of scope. Raises
// EFCreateError naming the folder when they cannot be created.
class TPrintFiles {
public:
    explicit TPrintFiles(const std::string& Folder);
    ~TPrintFiles();
    TPrintFiles(const TPrintFiles&) = delete;
    TPrintFiles& operator=(const TPrintFiles&) = delete;
    const std::string& XmlFile() const { return FXmlFile; }
    const std::string& HtmlFile() const { return FHtmlFile; }

private:
    std::string FXmlFile, FHtmlFile;
};

// True when RecordCount records may be exported: at most CPrintQuestionLimit, or the user
// answered Yes to CPrintLargeQuestion (warning, Yes and No).
bool ConfirmPrintRecordCount(int RecordCount);

// What a window prints: its dataset with the grid's columns in grid order (widths in pixels) and
// the table's indexes (none for a query).
struct TPrintData {
    TDataSet* DataSet = nullptr;
    TDisplayColumns Columns;
    const TIndexDefs* IndexDefs = nullptr;
};

// The pages of one print run, made one at a time into the run's files: the packet file receives
// every record, the page file every page. While pages remain to be made the dataset's controls
// are off and its record noted; once the last page is made, or when this ends before, the dataset
// is back on that record with its controls on.
class TPrintPages {
public:
    // Reads the stylesheet XslFile (raising its error before the dataset is touched) and begins
    // the packet. Files must outlive this.
    TPrintPages(const TPrintFiles& Files, const TPrintData& Data, const std::string& XslFile);
    ~TPrintPages();
    TPrintPages(const TPrintPages&) = delete;
    TPrintPages& operator=(const TPrintPages&) = delete;

    // Makes the next page; nothing when Complete. An empty dataset makes one page without rows.
    // Raises what reading the dataset, the stylesheet or writing the files raises.
    void MakePage();
    bool Complete() const { return FComplete; }
    // Pages made so far.
    int PageCount() const { return static_cast<int>(FPages.size()); }
    // The HTML of page Index (0-based, below PageCount).
    std::string PageHtml(int Index);
    // Records on the pages made so far, and the dataset's record count when the run began.
    int RecordsDone() const;
    int RecordCount() const { return FRecordCount; }

private:
    std::unique_ptr<TPrintStylesheet> FStylesheet;
    std::unique_ptr<TDataPacketWriter> FPacket;
    std::unique_ptr<TAppendFile> FPageFile;
    std::vector<std::pair<int64_t, size_t>> FPages;  // place and length in the page file
    int FRecordCount = 0;
    bool FComplete = false;
};

// One print run of Data: asks as ConfirmPrintRecordCount does (declined: nothing happens), makes
// the temporary files in Folder and the first page from XslFile, and hands the pages to Preview,
// which may make the rest. Both files are gone, and the dataset is back on its record with its
// controls on, when this returns or raises.
void RunPrint(const TPrintData& Data, const std::string& XslFile, const std::function<void(TPrintPages& Pages)>& Preview,
              const std::string& Folder = GetPrintTempFolder());

}  // namespace ostra
