// The archive component: compression, extraction, volume copies, plain copies and listing.
#include "installer/library/cmp_TFrnmCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/Collation.h"
#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Exceptions.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

// Buffer sizes: compressed output per write while compressing; archive input and file output
// while inflating; one chunk of a volume copy or a plain copy.
constexpr int64_t kCompressBuffer = 65536;
// Inflation reads large archive blocks but writes small file blocks, so progress is reported every
// 4096 output bytes.
constexpr int64_t kInflateInput = 65536;
constexpr int64_t kInflateOutput = 4096;
constexpr int64_t kCopyChunk = 8192;

// Offsets and sizes in the headers are int32, so no archive position may pass 2147483647.
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();
constexpr int kMaxVolume = 255;  // a volume number is one byte of the header

const char* const kHeadersUnreadable =
    "Could not read the file headers for the compressed file. The Archive file could possible be corrupt";

const char* const CompressionLevelNames[] = {"colNone", "colFastest", "colDefault", "colMax"};

// Registers the published properties and their defaults for the component's property system.
[[maybe_unused]] const bool kTFrnmCompressPublished =
    Publish<TFrnmCompress, TComponent>()
        .Boolean("Abort", &TFrnmCompress::Abort, &TFrnmCompress::SetAbort)
        .Default(false)
        .String("CompressedFile", &TFrnmCompress::CompressedFile, &TFrnmCompress::SetCompressedFile)
        .Enum("CompressionLevel", &TFrnmCompress::CompressionLevel, &TFrnmCompress::SetCompressionLevel,
              CompressionLevelNames)
        .Default(colMax)
        .String("ExtractDirectory", &TFrnmCompress::ExtractDirectory, &TFrnmCompress::SetExtractDirectory)
        .Object("FilesToProcess", &TFrnmCompress::FilesToProcess)
        .Integer("Offset", &TFrnmCompress::Offset, &TFrnmCompress::SetOffset)
        .Default(0)
        .Enum("Overwrite", &TFrnmCompress::Overwrite, &TFrnmCompress::SetOverwrite, OverwriteNames)
        .Default(owAlways);

// colMax, and any value outside the enum, gives zlib's highest level, 9.
int ZlibLevel(TCompressionLevel level) {
    switch (level) {
        case colNone: return 0;
        case colFastest: return 1;
        case colDefault: return Z_DEFAULT_COMPRESSION;
        case colMax: break;
    }
    return 9;
}

// part of whole in percent, rounded to the nearest integer (ties to even); 0 for a zero whole.
uint8_t PercentOf(int64_t part, int64_t whole) {
    if (whole == 0) return 0;
    // Example: 1 of 3 is 33.33, which gives 33. A part larger than the whole, such as 3 of 1,
    // gives 300, which is clamped to 255.
    double percent = std::nearbyint(100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return static_cast<uint8_t>(std::clamp(percent, 0.0, 255.0));
}

// The record's fields of one header: name, sizes, ratio, the header itself; counters at 0.
void FillFromHeader(TlzhFileStats& stats, const TFileHeaderRecord& header) {
    stats.FileName = header.SourcePath;
    stats.Size = header.FileSize;
    stats.BytesDone = 0;
    stats.Percent = 0;
    stats.Compressed = header.CompressedSize;
    stats.Done = false;
    // Example: 40 compressed bytes of 100 give a ratio of 40.
    stats.Ratio = PercentOf(stats.Compressed, stats.Size);
    stats.Header = header;
}

// The totals of all headers, nothing done yet.
void SetTotals(TlzhFileStats& stats, const TFileHeaders& headers) {
    stats.TotalSize = 0;
    stats.TotalCompressed = 0;
    for (int i = 0; i < headers.Count(); ++i) {
        stats.TotalSize += headers.GetFileHeaders(i).Header.FileSize;
        stats.TotalCompressed += headers.GetFileHeaders(i).Header.CompressedSize;
    }
    // The total ratio is computed from the sums, not as an average of the per-file ratios.
    stats.TotalRatio = PercentOf(stats.TotalCompressed, stats.TotalSize);
    stats.TotalBytesDone = 0;
    stats.TotalPercent = 0;
    stats.Done = false;
}

// Used for zlib init and stream-state failures, which say nothing about the archive contents.
[[noreturn]] void StreamDamaged() { throw Exception("error"); }

// A stored stream that does not inflate: the archive was damaged (a broken download).
[[noreturn]] void ArchiveDamaged(const std::string& archive, const std::string& file) {
    // Chosen when inflate rejects the data or it ends early, so the user is told to download
    // again.
    throw EFrnmCompress(Format("The setup file %s is damaged: %s could not be read from it. Please download the setup "
                               "again.",
                               {archive, file}));
}

// The mode an extracted or copied file gets from the mode its header recorded: the source's read
// and execute bits, write for the owner only, and always read and write for the owner, so that
// the installer can replace the file and the uninstaller remove it.
uint32_t InstalledMode(uint32_t recorded) { return (recorded & 0755) | 0600; }

// Runs a clean-up when it goes out of scope, also on failure.
template <class F>
struct TFinally {
    F Cleanup;
    // The destructor runs the cleanup on normal exit and on an exception alike.
    ~TFinally() { Cleanup(); }
};
// The deduction guide lets TFinally {lambda} be written without naming the lambda's type.
template <class F>
TFinally(F) -> TFinally<F>;

// Ends a zlib stream when it goes out of scope.
struct TDeflateEnd {
    z_stream& Z;
    // Frees zlib's state on every exit path from CompressFile.
    ~TDeflateEnd() { deflateEnd(&Z); }
};
struct TInflateEnd {
    z_stream& Z;
    // The counterpart of TDeflateEnd for Inflate.
    ~TInflateEnd() { inflateEnd(&Z); }
};

}  // namespace

// Reads the bytes of one header's stream in order, from its first volume to its last, never past
// its recorded last byte; opens the following volumes as it reaches the end of one.
class TFrnmCompress::TStreamReader {
public:
    // Volume numbers below 1 are treated as 1. FEnd is exclusive: the base of the last volume plus
    // LastDataByte plus 1. The first volume is opened right away.
    TStreamReader(TFrnmCompress& owner, const TFileHeaderRecord& header, TWinFileStream& archive, std::string& path,
                  bool multiVolume)
        : FOwner(owner), FArchive(archive), FPath(path), FMultiVolume(multiVolume),
          FVolume(std::max<int>(1, header.FirstVolume)), FLast(std::max<int>(1, header.LastVolume)),
          FPosition(owner.VolumeBase(FVolume) + header.DataStart),
          FEnd(owner.VolumeBase(FLast) + static_cast<int64_t>(header.LastDataByte) + 1) {
        // May call OnNewDisk if the volume file is missing.
        FOwner.OpenVolume(FArchive, FVolume, false, FPath, FMultiVolume);
    }

    // The volume being read.
    int Volume() const { return FVolume; }

    // Up to count of the stream's next bytes; 0 at its end.
    int64_t Read(void* buffer, int64_t count) {
        // Only the last volume is capped at FEnd; earlier volumes are read until their file ends.
        // Example: LastDataByte 99 and position 90 give a limit of 10 for a count of 8192.
        for (;;) {
            int64_t limit = count;
            if (FVolume == FLast) limit = std::min(count, FEnd - FPosition);
            if (limit > 0) {
                FArchive.Seek(FPosition, soFromBeginning);
                int64_t n = FArchive.Read(buffer, limit);
                if (n > 0) {
                    FPosition += n;
                    return n;
                }
            }
            // An empty read on an earlier volume moves to the next one at position 0. On the last
            // volume it means the stream has ended.
            if (FVolume >= FLast) return 0;
            ++FVolume;
            FOwner.OpenVolume(FArchive, FVolume, false, FPath, FMultiVolume);
            FPosition = 0;
        }
    }

private:
    TFrnmCompress& FOwner;
    TWinFileStream& FArchive;
    // Shared with the caller. OpenVolume rewrites it to each volume's path, so afterwards the
    // caller knows where the stream ended.
    std::string& FPath;
    bool FMultiVolume;
    int FVolume, FLast;
    int64_t FPosition, FEnd;
};

TFrnmCompress::TFrnmCompress(TComponent* AOwner)
    : TComponent(AOwner), FFilesToProcess(std::make_unique<TStringList>()), FHeaders(std::make_unique<TFileHeaders>()) {
    // Entry -1 means that no file carries that ID.
    FArchiveIDIndex.fill(-1);
}

TFrnmCompress::~TFrnmCompress() = default;

void TFrnmCompress::SetCompressedFile(const std::string& value) {
    // Names are compared without regard to case.
    if (AnsiSameText(value, FCompressedFile)) return;
    // Volumes of one set (x.1, x.2) keep the loaded headers.
    if (FHeadersLoaded && !AnsiSameText(ChangeFileExt(value, ".1"), ChangeFileExt(FCompressedFile, ".1")))
        FHeadersLoaded = false;
    FCompressedFile = value;
}

void TFrnmCompress::SetFilesToProcess(const TStrings& value) {
    // Blank entries are dropped, so every name in the list is a real request.
    FFilesToProcess->Clear();
    for (int i = 0; i < value.Count(); ++i)
        if (!Trim(value.Strings(i)).empty()) FFilesToProcess->Add(value.Strings(i));
}

template <class Body>
void TFrnmCompress::RunOperation(bool quietOnSilentAbort, Body body) {
    // EfcAborted, raised by CheckAbort, ends the operation quietly after OnAborted. A silent
    // EAbort may also end quietly if asked. Every other failure sets FAbort and propagates.
    try {
        body();
    } catch (const EfcAborted&) {
        if (OnAborted) OnAborted(this);
    } catch (const EAbort&) {
        if (quietOnSilentAbort) return;
        FAbort = true;
        throw;
    } catch (...) {
        FAbort = true;
        throw;
    }
}

void TFrnmCompress::Status() {
    if (OnStatus) OnStatus(this, FStats);
}

void TFrnmCompress::CheckAbort() const {
    // FAbort may be set by a handler or by SetAbort while messages are processed. The next step
    // then stops the operation.
    if (FAbort) throw EfcAborted("Operation aborted by user");
}

void TFrnmCompress::ProgressStep(int64_t bytes, int64_t fileWhole, int64_t totalWhole) {
    // Checked before processing messages, so an abort requested in an earlier step stops the work
    // before any more counting.
    CheckAbort();
    ApplicationProcessMessages();
    FStats.BytesDone += bytes;
    FStats.TotalBytesDone += bytes;
    // The wholes are passed in because a volume copy measures progress in compressed bytes, while
    // the other operations use file sizes.
    FStats.Percent = PercentOf(FStats.BytesDone, fileWhole);
    FStats.TotalPercent = PercentOf(FStats.TotalBytesDone, totalWhole);
    Status();
}

void TFrnmCompress::DoFullDisk() {
    // With a handler, the caller carries on after the handler returns; without one, a full disk is
    // an error.
    if (!OnFullDisk) throw EfcDiskFull("The disk is full");
    OnFullDisk(this);
}

// ---- Headers

void TFrnmCompress::LoadHeaders() {
    TWinFileStream archive;
    if (!WinFileExists(FCompressedFile) ||
        !archive.Open(FCompressedFile, platform::FileAccess::Read, platform::FileShare::DenyNone,
                      platform::FileCreate::OpenExisting))
        throw EFrnmCompress(Format("Cannot open the compressed file %s", {FCompressedFile}));
    // Cleared before reading, so a failed read leaves the headers marked as not loaded.
    FHeadersLoaded = false;
    FArchiveIDIndex.fill(-1);
    try {
        // Headers are read starting at FOffset.
        FHeaders->ReadHeaders(archive, FOffset);
    } catch (const Exception&) {
        throw EFrnmCompress(kHeadersUnreadable);
    }
    for (int i = 0; i < FHeaders->Count(); ++i) {
        int32_t id = FHeaders->GetFileHeaders(i).Header.FileID;
        // IDs outside the table are ignored. When IDs repeat, the later file wins.
        if (id >= 0 && id < static_cast<int32_t>(FArchiveIDIndex.size())) FArchiveIDIndex[id] = i;
    }
    FHeadersLoaded = true;
}

void TFrnmCompress::LoadHeadersIfNeeded() {
    // While compressing, the list in memory is the one being written.
    if (FOperation != opCompressing && !FHeadersLoaded) LoadHeaders();
}

int TFrnmCompress::GetFileCount() {
    LoadHeadersIfNeeded();
    return FHeaders->Count();
}

void TFrnmCompress::ListFiles() {
    LoadHeadersIfNeeded();
    // FStats is reused: the totals are set once, then each handler sees the fields of the next
    // file.
    SetTotals(FStats, *FHeaders);
    for (int i = 0; i < FHeaders->Count(); ++i) {
        FillFromHeader(FStats, FHeaders->GetFileHeaders(i).Header);
        if (OnListing) OnListing(this, FStats);
    }
}

TlzhFileStats TFrnmCompress::GetFileStats(int position) {
    LoadHeadersIfNeeded();
    if (position < 0 || position >= FHeaders->Count())
        throw EFrnmCompress(Format("Tried to access the %dth file. This file is not defined", {position}));
    // Works on a separate record, so the running FStats is left untouched.
    TlzhFileStats stats;
    SetTotals(stats, *FHeaders);
    FillFromHeader(stats, FHeaders->GetFileHeaders(position).Header);
    return stats;
}

// Returns -1 for an ID out of range or not present.
int TFrnmCompress::IndexOfID(int id) {
    LoadHeadersIfNeeded();
    if (id < 0 || id >= static_cast<int>(FArchiveIDIndex.size())) return -1;
    return FArchiveIDIndex[id];
}

// ---- Compression

void TFrnmCompress::Compress(bool Append, int ID) {
    FAbort = false;
    FOperation = opCompressing;
    // The archive being written is read back from position 0, so any offset set earlier no longer
    // applies.
    FOffset = 0;
    TWinFileStream archive;
    // The in-memory list may hold unwritten entries, so the next use reloads the headers from
    // disk. The file list is cleared even on failure.
    TFinally finish {[&] {
        FOperation = opNone;
        FHeadersLoaded = false;
        FFilesToProcess->Clear();
    }};
    RunOperation(true, [&] {
            std::string folder = ExtractFileDir(FCompressedFile);
            if (!folder.empty() && !WinDirectoryExists(folder)) WinForceDirectories(folder);
            int32_t stored = 0;
            // A new archive's first file starts right after the archive start area.
            int64_t end = kArchiveStartSize;
            auto openArchive = [&](platform::FileCreate create) {
                if (!archive.Open(FCompressedFile, platform::FileAccess::ReadWrite, platform::FileShare::DenyWrite,
                                  create))
                    throw EFrnmCompress(Format("Cannot create the file %s", {FCompressedFile}));
            };
            if (Append && WinFileExists(FCompressedFile)) {
                openArchive(platform::FileCreate::OpenExisting);
                FHeaders->ReadHeaders(archive, 0);
                if (FHeaders->MultiVolume())
                    throw EFrnmCompress(
                        Format("Cannot add files to the multi-volume archive %s", {FCompressedFile}));
                stored = FHeaders->Count();
                // NextHeader of the last stored file is the byte after its stream, where the next
                // file goes.
                if (stored > 0) end = FHeaders->GetFileHeaders(stored - 1).Header.NextHeader;
                FHeaders->AddFiles(*FFilesToProcess, true);
                // Whatever an earlier, broken-off compression left after the last complete file goes.
                archive.SetSize(end);
            } else {
                FHeaders->SetMultiVolume(false);
                FHeaders->AddFiles(*FFilesToProcess, false);
                openArchive(platform::FileCreate::CreateAlways);
            }
            // Only stored files are indexed here; CompressFile adds each new one as it completes.
            FArchiveIDIndex.fill(-1);
            for (int i = 0; i < stored; ++i) {
                int32_t id = FHeaders->GetFileHeaders(i).Header.FileID;
                if (id >= 0 && id < static_cast<int32_t>(FArchiveIDIndex.size())) FArchiveIDIndex[id] = i;
            }
            // The count written is that of complete files, so an archive cut off later still lists
            // only whole files.
            FHeaders->WriteArchiveStart(archive, stored);
            archive.Seek(end, soFromBeginning);
            SetTotals(FStats, *FHeaders);
            // TotalCompressed grows file by file instead of summing the headers' stale sizes.
            FStats.TotalCompressed = 0;
            for (int i = 0; i < FHeaders->Count(); ++i) {
                TFileHeader& header = FHeaders->GetFileHeaders(i);
                // Files already in the archive are skipped; only the newly added ones are
                // compressed.
                if (!header.Stored) CompressFile(archive, header, ID, i, stored);
            }
    });
}

void TFrnmCompress::CompressFile(TWinFileStream& archive, TFileHeader& header, int ID, int position,
                                 int32_t& stored) {
    TWinFileStream source;
    if (!source.Open(header.SourceFile, platform::FileAccess::Read, platform::FileShare::DenyNone,
                     platform::FileCreate::OpenExisting))
        throw EFrnmCompress(Format("Cannot open the file %s", {header.SourceFile}));
    TFileHeaderRecord& h = header.Header;
    const int64_t headerPosition = archive.Position();
    if (headerPosition + kFileHeaderSize > kMaxPosition)
        throw EFrnmCompress(Format("The archive %s cannot grow beyond 2147483647 bytes", {FCompressedFile}));
    // The stream starts right after the file's own header.
    h.DataStart = static_cast<int32_t>(headerPosition + kFileHeaderSize);
    // Reserves the header's space; it is written again at the end, once the sizes and positions
    // are known.
    WriteFileHeader(archive, h);
    FillFromHeader(FStats, h);
    FStats.Compressed = 0;
    if (OnBeforeAdding) OnBeforeAdding(this, FStats);

    z_stream z {};
    if (deflateInit(&z, ZlibLevel(FCompressionLevel)) != Z_OK) StreamDamaged();
    TDeflateEnd end {z};
    std::vector<uint8_t> in(kCompressBuffer), out(kCompressBuffer);
    int64_t written = 0;
    // Enforces the growth limit, treats a short write as a full disk, and hands the emptied buffer
    // back to zlib.
    auto writeOut = [&](int64_t count) {
        if (archive.Position() + count > kMaxPosition)
            throw EFrnmCompress(Format("The archive %s cannot grow beyond 2147483647 bytes", {FCompressedFile}));
        if (archive.Write(out.data(), count) != count) throw EfcDiskFull("The disk is full");
        written += count;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
    };
    auto addStatus = [&] {
        FStats.Compressed = written;
        // The step is the input consumed since the last report, which is total_in minus BytesDone.
        ProgressStep(static_cast<int64_t>(z.total_in) - FStats.BytesDone, FStats.Size, FStats.TotalSize);
    };
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        int64_t n = source.Read(in.data(), static_cast<int64_t>(in.size()));
        // Checked before the block is fed, so a file that would pass the int32 limit is refused
        // before anything of it is written.
        if (static_cast<int64_t>(z.total_in) + n > kMaxPosition)
            throw EFrnmCompress(Format("Cannot add the file %s: an archive holds files of at most 2147483647 bytes",
                                       {header.SourceFile}));
        // An empty read marks the end of the source and switches deflate to finishing.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        int ret;
        // Runs until all input is taken. When finishing, it continues until deflate reports the
        // stream's end. Each full output buffer is written at once.
        do {
            ret = deflate(&z, flush);
            if (ret == Z_STREAM_ERROR) StreamDamaged();
            if (z.avail_out == 0) {
                writeOut(static_cast<int64_t>(out.size()));
                addStatus();
            }
        } while (z.avail_in > 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    // The final, partly filled buffer.
    writeOut(static_cast<int64_t>(out.size() - z.avail_out));
    FStats.Compressed = written;
    FStats.Ratio = PercentOf(written, FStats.Size);
    FStats.Done = true;
    // Done is true only for this final report of the file, then reset for the next file.
    addStatus();
    FStats.Done = false;

    const int64_t streamEnd = archive.Position();
    h.FileSize = static_cast<int32_t>(z.total_in);  // the bytes actually read, should the file have changed
    // Example: a stream spanning bytes 1000 to 1499 leaves the archive at 1500, so LastDataByte is
    // 1499 and NextHeader is 1500.
    h.LastDataByte = static_cast<int32_t>(streamEnd - 1);
    h.NextHeader = static_cast<int32_t>(streamEnd);
    h.CompressedSize = static_cast<int32_t>(written);
    h.FileID = ID;
    if (ID >= 0 && ID < static_cast<int>(FArchiveIDIndex.size())) FArchiveIDIndex[ID] = position;
    FStats.TotalCompressed += written;
    // Goes back to rewrite the header in place with its final fields.
    archive.Seek(headerPosition, soFromBeginning);
    WriteFileHeader(archive, h);
    header.Stored = true;
    // The file counts only now that its header and stream are complete.
    FHeaders->WriteArchiveStart(archive, ++stored);
    // Returns to the stream's end, where the next file's header will go.
    archive.Seek(streamEnd, soFromBeginning);
    if (OnAfterAdding) OnAfterAdding(this, FStats);
}

// ---- Extraction

void TFrnmCompress::Extract() {
    FAbort = false;
    FOperation = opExtracting;
    // The file list and the extract name are cleared even when extraction fails.
    TFinally finish {[&] {
        FFilesToProcess->Clear();
        FExtractName.clear();
        FOperation = opNone;
    }};
    RunOperation(true, [&] {
        LoadHeadersIfNeeded();
        FCurrentVolume = 0;
        SetTotals(FStats, *FHeaders);
        std::vector<std::string> names;
        for (int i = 0; i < FFilesToProcess->Count(); ++i) names.push_back(FFilesToProcess->Strings(i));
        // Every file's target is checked before the first is written, so that an archive naming
        // a file outside the folder writes nothing at all. (Handlers may still rename a file; its
        // target is checked again then.)
        for (size_t i = 0; i < names.size(); ++i) {
            // Unknown names are skipped in this check; ExtractOne rejects them with a message.
            int index = FHeaders->IndexOfName(names[i]);
            if (index < 0) continue;
            // A preset FExtractName renames only the first file in the list.
            const bool renamed = i == 0 && !Trim(FExtractName).empty();
            ExtractTarget(renamed ? FExtractName : FHeaders->GetFileHeaders(index).Header.SourcePath);
        }
        for (const std::string& name : names) ExtractOne(name);
    });
}

void TFrnmCompress::ExtractOne(const std::string& name) {
    // Handlers may set FSkipFile to leave this file out.
    FSkipFile = false;
    int index = FHeaders->IndexOfName(name);
    if (index < 0)
        throw EFrnmCompress(Format("The file <%s> was not found in the archive <%s>", {name, FCompressedFile}));
    // Copied, so that handler calls which reload the header list cannot invalidate it.
    const TFileHeaderRecord header = FHeaders->GetFileHeaders(index).Header;
    FillFromHeader(FStats, header);
    // Without a preset name, the file keeps the last part of its stored path.
    if (Trim(FExtractName).empty()) FExtractName = ExtractFileName(header.SourcePath);
    if (OnBeforeExtracting) OnBeforeExtracting(this, FStats);
    // Computed after OnBeforeExtracting, because that handler may change the name.
    std::string target = ExtractTarget(FExtractName);
    // An existing target is replaced only if the version and date comparison, and DecideOverwrite,
    // allow it.
    bool write = !WinFileExists(target) || DecideOverwrite(target, [&] {
        return IsFileNewerByInfo(header.FileVersion, target, FOverwrite, header.FileDate);
    });
    if (write && !FSkipFile) {
        TWinFileStream archive;
        std::string path = FCompressedFile;
        TStreamReader reader(*this, header, archive, path, FHeaders->MultiVolume());
        FCurrentVolume = reader.Volume();
        WriteTarget(target, header.FileDate, header.FileMode, [&](TStream& out) {
            Inflate(header, reader, out);
            FCurrentVolume = reader.Volume();
            FStats.Done = true;
            Status();
            // Catches a stream that ended short; Inflate itself catches one that runs long.
            if (out.Size() != header.FileSize)
                throw EFrnmCompress(Format(
                    "The decompressed file's size does not match with the actual size of the file.  The file is %s",
                    {header.SourcePath}));
            return true;
        });
        // The volume where the file ended is where the next one is looked for.
        FCompressedFile = path;
    } else {
        // A skipped file still reports that it is done, so the handlers see every requested file.
        FStats.Done = true;
        Status();
    }
    if (OnAfterExtracting) OnAfterExtracting(this, FStats);
    // Cleared so that the next file falls back to its own stored name.
    FExtractName.clear();
}

void TFrnmCompress::Inflate(const TFileHeaderRecord& header, TStreamReader& reader, TStream& target) {
    z_stream z {};
    if (inflateInit(&z) != Z_OK) StreamDamaged();
    TInflateEnd end {z};
    std::vector<uint8_t> in(kInflateInput), out(kInflateOutput);
    int64_t produced = 0;
    bool ended = false;
    // Each outer pass fills one output buffer, then writes it and reports progress.
    while (!ended) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        while (z.avail_out > 0 && !ended) {
            if (z.avail_in == 0) {
                int64_t n = reader.Read(in.data(), static_cast<int64_t>(in.size()));
                // No more input: the inner loop ends. If nothing was produced, the check below
                // reports damage.
                if (n == 0) break;
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(n);
            }
            int ret = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means that no progress was possible with the current buffers, so it
            // is not treated as damage.
            if (ret == Z_STREAM_END)
                ended = true;
            else if (ret != Z_OK && ret != Z_BUF_ERROR)
                ArchiveDamaged(FCompressedFile, ExtractFileName(header.SourcePath));
        }
        int64_t have = static_cast<int64_t>(out.size() - z.avail_out);
        // The input ran out before the stream's end.
        if (have == 0 && !ended) ArchiveDamaged(FCompressedFile, ExtractFileName(header.SourcePath));
        produced += have;
        // Beyond the recorded size nothing more is written; the rest of the stream is still
        // inflated, so that a damaged stream (its check fails) says so rather than a size.
        if (produced > header.FileSize) continue;
        int64_t written = target.Write(out.data(), have);
        // If the handler returns, the lost bytes are not written again, and the size check after
        // inflation fails.
        if (written < have) DoFullDisk();
        ProgressStep(written, FStats.Size, FStats.TotalSize);
    }
    if (produced > header.FileSize)
        throw EFrnmCompress(
            Format("The decompressed file's size does not match with the actual size of the file.  The file is %s",
                   {header.SourcePath}));
}

bool TFrnmCompress::DecideOverwrite(std::string& Target, const std::function<int()>& compare) {
    int decision;
    try {
        // Exceptions from the comparison are replaced with one fixed message.
        decision = compare();
    } catch (const std::exception&) {
        throw EFrnmCompress("Error comparing file versions in TFrnmCompress");
    }
    // 1 same, 3 keep the existing file; every other answer overwrites.
    if (decision == 1 || decision == 3) return false;
    // OnReplace may rename the file, so the target is recomputed from FExtractName.
    if (OnReplace) {
        OnReplace(this, FStats);
        Target = ExtractTarget(FExtractName);
    }
    return true;
}

std::string TFrnmCompress::ExtractTarget(const std::string& name) const {
    // Only the last path part is used. Example: "sub\a.txt" gives "a.txt" inside
    // FExtractDirectory.
    const std::string fileName = ExtractFileName(name);
    if (!IsPlainFileName(fileName))
        throw EFrnmCompress(Format("The name <%s> does not name a file inside the folder %s, so it is not extracted",
                                   {name, FExtractDirectory}));
    std::string target = AddBackslash(FExtractDirectory) + fileName;
    // An existing symbolic link at the target is refused instead of written through.
    if (WinIsSymbolicLink(target))
        throw EFrnmCompress(Format("%s is a symbolic link: an extracted file never replaces one", {target}));
    return target;
}

bool TFrnmCompress::WriteTarget(const std::string& Target, TDateTime date, uint32_t mode,
                                const std::function<bool(TStream&)>& fill) {
    // The file is written to a temporary file in the target's folder and then moved over the
    // target, so the target is never left half-written.
    std::string folder = ExtractFileDir(Target);
    if (!folder.empty() && !WinDirectoryExists(folder)) WinForceDirectories(folder);
    std::string temporary;
    if (!MakeRunTempFile(ExtractFileDir(Target), temporary))
        throw EFrnmCompress(Format("Cannot create the file %s", {Target}));
    TWinFileStream out;
    try {
        // MakeRunTempFile has already created the file, so it is opened as an existing one.
        if (!out.Open(temporary, platform::FileAccess::Write, platform::FileShare::DenyWrite,
                      platform::FileCreate::OpenExisting))
            throw EFrnmCompress(Format("Cannot create the file %s", {Target}));
        // A fill that declines leaves the target unchanged and removes the temporary file.
        if (!fill(out)) {
            out.Close();
            WinDeleteFile(temporary);
            return false;
        }
        out.Close();
        // Date and mode are set on the temporary file before the move, so the target appears
        // complete.
        if (!WinSetLastWriteTime(temporary, date))
            throw EFrnmCompress("Cannot set the date of the file just extracted.");
        if ((mode & kFileModeRecorded) && !WinSetFileMode(temporary, InstalledMode(mode)))
            throw EFrnmCompress(Format("Cannot set the mode of the file %s", {Target}));
        if (!WinMoveFileEx(temporary, Target, WinMoveReplaceExisting))
            throw EFrnmCompress(Format("Cannot create the file %s", {Target}));
    } catch (...) {
        // Any failure removes the temporary file and leaves the target as it was.
        out.Close();
        WinDeleteFile(temporary);
        throw;
    }
    return true;
}

// Makes up to 4 attempts. For a multi-volume archive, the extension is the volume number; for
// example, "setup.1" for volume 3 becomes "setup.3". A missing file asks OnNewDisk, which may
// change the folder.
void TFrnmCompress::OpenVolume(TWinFileStream& stream, int volume, bool write, std::string& path, bool multiVolume) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        stream.Close();
        if (multiVolume) path = ChangeFileExt(path, "." + IntToStr(volume));
        if (WinFileExists(path)) {
            if (!stream.Open(path, write ? platform::FileAccess::ReadWrite : platform::FileAccess::Read,
                             write ? platform::FileShare::DenyWrite : platform::FileShare::DenyNone,
                             platform::FileCreate::OpenExisting))
                throw EFrnmCompress(Format("Cannot open the compressed file %s", {path}));
            return;
        }
        if (!OnNewDisk) throw EFrnmCompress(Format("Could not open the correct disk file %d", {volume}));
        std::string folder = RemoveBackslash(ExtractFilePath(path));
        OnNewDisk(this, volume, folder);
        path = AddBackslash(folder) + ExtractFileName(path);
    }
    throw EFrnmCompress(Format("Cannot open the compressed file %s", {path}));
}

// ---- Volume copies

void TFrnmCompress::CopyToVolumes(const std::string& Folder, const std::string& Name) {
    // Unlike Compress and Extract, even a silent EAbort sets FAbort and propagates.
    FAbort = false;
    TWinFileStream source, target;
    RunOperation(false, [&] {
        LoadHeadersIfNeeded();
        FCurrentVolume = 1;
        SetTotals(FStats, *FHeaders);
        if (!WinFileExists(FCompressedFile) ||
            !source.Open(FCompressedFile, platform::FileAccess::Read, platform::FileShare::DenyNone,
                         platform::FileCreate::OpenExisting))
            throw EFrnmCompress(Format("Cannot open the compressed file %s", {FCompressedFile}));
        // Volume 1 carries the extension ".1", where extraction looks for it.
        const std::string volumeName = ChangeFileExt(ExtractFileName(Name), ".1");
        std::string targetPath = AddBackslash(Folder) + volumeName;
        auto create = [&] {
            std::string folder = ExtractFileDir(targetPath);
            if (!folder.empty() && !WinDirectoryExists(folder)) WinForceDirectories(folder);
            if (!target.Open(targetPath, platform::FileAccess::ReadWrite, platform::FileShare::DenyWrite,
                             platform::FileCreate::CreateAlways))
                throw EFrnmCompress(Format("Cannot create the file %s", {targetPath}));
        };
        create();
        // The volumes' headers: copies, so that the loaded ones still describe the source.
        TFileHeaders volumes;
        // The copies are marked multi-volume, so the written headers describe a volume set.
        volumes.SetMultiVolume(true);
        for (int i = 0; i < FHeaders->Count(); ++i) {
            // The copies keep the loaded headers describing the source, which the stream readers
            // still need.
            auto copy = std::make_unique<TFileHeader>(FHeaders->GetFileHeaders(i));
            volumes.Add(std::move(copy));
        }
        // Reserves the header space at the start of volume 1; the headers are written again at the
        // end with their volume fields.
        volumes.WriteHeaders(target);

        // Writes a chunk, going on to the next disk when this one is full.
        auto writeChunk = [&](const uint8_t* data, int64_t count) {
            // A short write closes the volume and asks for the next disk, up to 255 volumes. The
            // rest of the chunk must fit on the fresh volume, or the copy fails.
            int64_t written = target.Write(data, count);
            if (written == count) return;
            target.Close();
            if (++FCurrentVolume > kMaxVolume)
                throw EFrnmCompress("An archive cannot be spread over more than 255 disks");
            std::string folder = RemoveBackslash(ExtractFilePath(targetPath));
            if (!OnNewDisk)
                throw EFrnmCompress(
                    "There was no event handler for the OnNewDisk event, therefore no new disk could be inserted");
            OnNewDisk(this, FCurrentVolume, folder);
            // Example: Name "setup.exe" on volume 2 gives "setup.2".
            targetPath = AddBackslash(folder) + ChangeFileExt(ExtractFileName(Name), "." + IntToStr(FCurrentVolume));
            create();
            if (target.Write(data + written, count - written) != count - written)
                throw EFrnmCompress("There is too little space on this disk to operate");
        };

        std::string sourcePath = FCompressedFile;
        std::vector<uint8_t> chunk(kCopyChunk);
        for (int i = 0; i < volumes.Count(); ++i) {
            TFileHeaderRecord& h = volumes.GetFileHeaders(i).Header;
            // A copy of the source header, because h is the volume copy being rewritten in this
            // loop.
            const TFileHeaderRecord stored = FHeaders->GetFileHeaders(i).Header;
            FillFromHeader(FStats, stored);
            TStreamReader reader(*this, stored, source, sourcePath, FHeaders->MultiVolume());
            // The volume in use before the file's first byte is written; writeChunk may move on to
            // later volumes.
            h.FirstVolume = static_cast<uint8_t>(FCurrentVolume);
            h.DataStart = static_cast<int32_t>(target.Position());
            for (;;) {
                CheckAbort();
                int64_t n = reader.Read(chunk.data(), kCopyChunk);
                if (n == 0) break;
                ApplicationProcessMessages();
                writeChunk(chunk.data(), n);
                // Progress counts compressed bytes, since the streams are copied as they are.
                ProgressStep(n, FStats.Compressed, FStats.TotalCompressed);
            }
            // The file's end position and volume are wherever the last chunk landed.
            h.LastDataByte = static_cast<int32_t>(target.Position() - 1);
            h.LastVolume = static_cast<uint8_t>(FCurrentVolume);
        }
        target.Close();
        // Volume 1 is reopened for writing, possibly asking for its disk again, so its headers can
        // be rewritten with the volume fields.
        OpenVolume(target, 1, true, targetPath, true);
        volumes.WriteHeaders(target);
    });
}

// ---- Plain copies

void TFrnmCompress::CopyFile(const std::string& Source, const std::string& Dest) {
    FAbort = false;
    FOffset = 0;
    FSkipFile = false;
    // DecideOverwrite recomputes the target from these two fields, so Dest is kept unless a
    // handler renames the file.
    FExtractDirectory = ExtractFileDir(Dest);
    FExtractName = ExtractFileName(Dest);
    std::string target = Dest;
    bool write = !WinFileExists(Dest) || DecideOverwrite(target, [&] {
        return TVersionResource::IsFileNewerByName(Source, Dest, FOverwrite);
    });
    // Nothing is copied when overwriting is declined or a handler skips the file.
    if (!write || FSkipFile) return;
    FStats = TlzhFileStats {};
    FStats.FileName = Source;
    TWinFileStream source;
    if (!source.Open(Source, platform::FileAccess::Read, platform::FileShare::DenyNone,
                     platform::FileCreate::OpenExisting))
        throw EFrnmCompress(Format("Cannot open the file %s", {Source}));
    FStats.Size = source.Size();
    TDateTime date = 0;
    WinGetLastWriteTime(Source, date);
    uint32_t mode = 0;
    // The flag records that a mode was actually read; WriteTarget sets a mode only when it is
    // there.
    if (WinGetFileMode(Source, mode)) mode |= kFileModeRecorded;
    WriteTarget(target, date, mode, [&](TStream& out) {
        std::vector<uint8_t> block(kCopyChunk);
        int64_t copied = 0;
        for (;;) {
            // An abort ends the copy quietly; the target stays as it was.
            if (FAbort) return false;
            int64_t n = source.Read(block.data(), kCopyChunk);
            int64_t written = out.Write(block.data(), n);
            if (written < n) DoFullDisk();
            copied += written;
            FStats.BytesDone += n;
            FStats.TotalBytesDone += n;
            // With a single file, its percentage and the total percentage are the same.
            FStats.Percent = FStats.TotalPercent = PercentOf(FStats.BytesDone, FStats.Size);
            Status();
            ApplicationProcessMessages();
            // A short read ends the copy. Example: 20000 bytes are read as 8192, 8192 and 3616;
            // exactly 16384 bytes need a final empty read.
            if (n < kCopyChunk) break;
        }
        // A full disk whose handler returned lost bytes: the copy is not the file.
        if (copied != FStats.BytesDone) throw EfcDiskFull("The disk is full");
        FStats.Done = true;
        Status();
        return true;
    });
}

TFrnmCompress& GlobalArchiveComponent() {
    // Created on the first call with no owner, and shared by every caller afterwards.
    static TFrnmCompress* component = new TFrnmCompress(nullptr);
    return *component;
}

}  // namespace ostra
