// The print pipeline without a display (see the header).
#include "editor/core/PrintPipeline.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "editor/core/EditorProgram.h"
#include "editor/core/orqDataToXml.h"
#include "host/AnsiCodec.h"
#include "host/Streams.h"
#include "host/UIServices.h"
#include "host/db/DataSet.h"

namespace ostra {

std::string GetPrintTempFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // Falling back to the program folder covers both an error and a temporary path that is not a
    // directory.
    if (error || !std::filesystem::is_directory(folder, error)) return GetProgramFolder();
    std::string text = folder.string();
    // A trailing "/" is added unless one is already there, because TPrintFiles appends the file
    // names directly to the folder.
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

TPrintFiles::TPrintFiles(const std::string& Folder) {
    // The packet's name comes from mkstemps (random, created with O_EXCL); the page takes the same
    // stem and is created exclusively too, or both are dropped and another name is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string xml = Folder + "ovqXXXXXX.xml";
        // The suffix length 4 keeps ".xml" out of the six X characters that mkstemps replaces. Any
        // failure here stops the attempts, leaving mkstemps's errno for the message.
        const int fd = mkstemps(xml.data(), 4);
        if (fd < 0) break;
        close(fd);
        std::string html = xml.substr(0, xml.size() - 4) + ".html";
        // O_EXCL with O_NOFOLLOW refuses an existing file or link under the page's name.
        const int page = open(html.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (page >= 0) {
            close(page);
            FXmlFile = std::move(xml);
            FHtmlFile = std::move(html);
            return;
        }
        // errno is saved before unlink can change it. Only a name clash (EEXIST) draws another
        // name. After 100 clashes, the message reports EEXIST.
        const int reason = errno;
        unlink(xml.c_str());
        if (reason != EEXIST) {
            errno = reason;
            break;
        }
    }
    // Reaching this line means no pair was kept. The constructor raises, so the destructor never
    // runs, but any packet file already made has been unlinked.
    throw EFCreateError("Cannot create a temporary print file in \"" + FileNameToAnsi(Folder) + "\". " + std::strerror(errno));
}

TPrintFiles::~TPrintFiles() {
    // Both names are always set once construction succeeds, because every failure path throws.
    unlink(FXmlFile.c_str());
    unlink(FHtmlFile.c_str());
}

bool ConfirmPrintRecordCount(int RecordCount) {
    if (RecordCount <= CPrintQuestionLimit) return true;
    return MessageDlg(CPrintLargeQuestion, mtWarning, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

TPrintPages::TPrintPages(const TPrintFiles& Files, const TPrintData& Data, const std::string& XslFile)
    : FStylesheet(std::make_unique<TPrintStylesheet>(XslFile)) {
    // The count is taken once at the start, so RecordCount stays fixed while pages are made.
    FRecordCount = Data.DataSet->RecordCount();
    FPageFile = std::make_unique<TAppendFile>(Files.HtmlFile());
    FPacket = std::make_unique<TDataPacketWriter>(Files.XmlFile(), *Data.DataSet, false, &Data.Columns, Data.IndexDefs);
}

TPrintPages::~TPrintPages() = default;

void TPrintPages::MakePage() {
    if (FComplete) return;
    // Each call writes one slice of rows, and the whole packet document so far is then transformed
    // into this page's HTML.
    FPacket->WriteRows(CPacketSliceRows, CPacketSliceBytes);
    const std::string html = FStylesheet->Transform(FPacket->Document());
    // The page's place is the file's size before the append, so the pages lie back to back.
    FPages.emplace_back(FPageFile->Size(), html.size());
    FPageFile->Append(html);
    // Finish and Flush run only after the last slice, and FComplete stops any further call.
    if (!FPacket->AtEnd()) return;
    FPacket->Finish();
    FPageFile->Flush();
    FComplete = true;
}

std::string TPrintPages::PageHtml(int Index) {
    // at() raises std::out_of_range for an index outside the pages made so far.
    const auto& [place, length] = FPages.at(static_cast<size_t>(Index));
    return FPageFile->Read(place, length);
}

int TPrintPages::RecordsDone() const { return FPacket->RecordsWritten(); }

void RunPrint(const TPrintData& Data, const std::string& XslFile, const std::function<void(TPrintPages& Pages)>& Preview,
              const std::string& Folder) {
    if (!ConfirmPrintRecordCount(Data.DataSet->RecordCount())) return;
    TPrintFiles files(Folder);
    // pages is declared after files, so it is destroyed first. Its open files are closed before
    // TPrintFiles unlinks them.
    TPrintPages pages(files, Data, XslFile);
    pages.MakePage();
    // Only the first page exists when Preview starts. Preview must call MakePage for the rest, and
    // cannot keep pages after it returns.
    Preview(pages);
}

}  // namespace ostra
