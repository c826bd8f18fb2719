// The print command without a display: a window's data written as a data packet into a temporary
// file, turned into an HTML page with the program's stylesheet "datadisp1.xsl", and handed to a
// preview (the Qt window, editor/ui/frmBrowserWnd, shows it and prints it).
//
// The two temporary files of a run are created exclusively (O_EXCL, owner-only) under names no
// other user can guess ("ovq" + random letters + ".xml" / ".html"), so nobody can plant a file or
// link there first, and they are deleted on every path: after the preview, after an error and
// when the user declines or cancels.
#pragma once
#include <functional>
#include <string>

#include "editor/core/orqXmlMapper.h"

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

// ExportData of the table and query windows: asks as ConfirmPrintRecordCount does, then writes
// DataSet's rows in display mode with Columns (grid order, widths in pixels) and IndexDefs (null
// for a query) to FileName. False when the user declined (nothing written).
bool ExportDataForPrint(const std::string& FileName, TDataSet& DataSet, const TDisplayColumns& Columns,
                        const TIndexDefs* IndexDefs);

// One print run: makes the temporary files in Folder, lets Export write the packet to the packet
// file (false: the user declined, the run ends silently), transforms it with XslFile into the page
// and hands the page's path to Preview. Both files are gone when this returns or raises.
void RunPrint(const std::function<bool(const std::string& XmlFile)>& Export, const std::string& XslFile,
              const std::function<void(const std::string& HtmlFile)>& Preview,
              const std::string& Folder = GetPrintTempFolder());

}  // namespace ostra
