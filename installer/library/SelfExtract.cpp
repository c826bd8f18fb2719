// The self-extract trailer and the loading program's unpacking (see the header).
#include "installer/library/SelfExtract.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "host/StringList.h"
#include "host/SysUtils.h"
#include "installer/library/InstallRoot.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TFrnmCompress.h"
#include "installer/library/routines_ExpandPaths.h"
#include "installer/library/routines_Strings.h"
#include "platform/Process.h"

namespace ostra {

namespace {

// Writes value into the four bytes from at, lowest byte first, as the trailer's little-endian
// layout requires; 0x01020304 becomes the bytes 04 03 02 01. The caller keeps at + 4 within bytes.
void PutInt32(std::string& bytes, size_t at, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads back what PutInt32 wrote. Each byte goes through uint8_t first, so a byte of 0x80 or more
// adds only its own eight bits instead of a sign-extended run of ones.
int32_t GetInt32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

// Every way the trailer cannot be read at all (no open, a file too short, a short read) ends here,
// so all of them give the same message with the path.
[[noreturn]] void Unreadable(const std::string& path) {
    throw IEInstall(
        "Could not read the extraction info from the archive file %s when trying to find the correct offset into "
        "the self extracting file",
        {path});
}

}  // namespace

// Every byte not set below stays zero, which gives the zero byte at 15 and the 24 zero bytes at
// the end. Byte 0 holds the marker's length (14 for both markers), and the marker follows from
// byte 1.
std::string EncodeSelfExtractTrailer(bool selfExtracting, const TSelfExtractInfo& info) {
    std::string bytes(SelfExtractTrailerSize, '\0');
    const char* marker = selfExtracting ? SelfExtractMarker : NotSelfExtractMarker;
    bytes[0] = static_cast<char>(std::strlen(marker));
    std::memcpy(&bytes[1], marker, std::strlen(marker));
    // A "NOTSELFEXTRACT" trailer keeps all four offsets at zero, whatever info holds.
    if (selfExtracting) {
        PutInt32(bytes, 16, info.SetupStart);
        PutInt32(bytes, 20, info.SetupEnd);
        PutInt32(bytes, 24, info.FilesStart);
        PutInt32(bytes, 28, info.FilesEnd);
    }
    return bytes;
}

TSelfExtractInfo ReadSelfExtractTrailer(const std::string& path) {
    TWinFileStream file;
    if (!file.Open(path, platform::FileAccess::Read, platform::FileShare::DenyNone, platform::FileCreate::OpenExisting))
        Unreadable(path);
    int64_t size = file.Size();
    // The size check comes before the seek, so size - SelfExtractTrailerSize is never negative.
    if (size < SelfExtractTrailerSize) Unreadable(path);
    std::string bytes(SelfExtractTrailerSize, '\0');
    file.Seek(size - SelfExtractTrailerSize, soFromBeginning);
    // A short read is refused as well, so the offsets below never come from a partly filled
    // buffer.
    if (file.Read(bytes.data(), SelfExtractTrailerSize) != SelfExtractTrailerSize) Unreadable(path);

    TSelfExtractInfo info{GetInt32(bytes, 16), GetInt32(bytes, 20), GetInt32(bytes, 24), GetInt32(bytes, 28)};
    // Everything the offsets name must lie before the trailer, setup.1 before files.1.
    const int64_t payloadEnd = size - SelfExtractTrailerSize;
    // Byte 0 must be 14 and the marker must follow it, so a "NOTSELFEXTRACT" trailer is refused
    // here just as a foreign file is.
    const bool marked = bytes.compare(0, 15, std::string(1, '\x0E') + SelfExtractMarker) == 0;
    const bool setupFits = info.SetupStart >= 0 && info.SetupStart <= info.SetupEnd && info.SetupEnd < payloadEnd;
    const bool noFiles = info.FilesStart == 0 && info.FilesEnd == 0;
    // Example with a 1000-byte file (payloadEnd 944): setup at 500..700 and files at 701..943
    // pass. FilesEnd 944 would reach into the trailer and FilesStart 700 would overlap setup, so
    // both are refused. Both offsets 0 means no "files.1" and skips these checks.
    const bool filesFit = info.FilesStart > info.SetupEnd && info.FilesStart <= info.FilesEnd && info.FilesEnd < payloadEnd;
    if (!marked || !setupFits || !(noFiles || filesFit))
        throw IEInstall("The extraction info at the end of %s is not valid: the file is not a complete self extracting setup",
                        {path});
    return info;
}

std::string UnpackSelfExtractingSetup(const std::string& setupExe, std::string& folder) {
    const TSelfExtractInfo info = ReadSelfExtractTrailer(setupExe);
    const std::string temp = RemoveBackslash(WinTempDir());
    // Creates the temporary folder and any missing folder above it before anything is looked for
    // or made there.
    WinForceDirectories(temp);
    // The folders of earlier setups that were stopped before they could empty them go first.
    RemoveLeftLoaderFolders(temp);
    // folder stays empty on every failure before the new folder exists, so the caller can tell
    // that there is nothing to remove.
    folder.clear();
    if (!MakeRunTempFolder(temp, folder)) {
        folder.clear();
        throw IEInstall("Cannot create a temporary folder for the setup program");
    }

    std::vector<std::string> names;
    try {
        TFrnmCompress archive(nullptr);
        archive.SetCompressedFile(setupExe);
        // The headers are read from SetupStart within the setup file, the position that the
        // checked trailer gave.
        archive.SetOffset(info.SetupStart);
        archive.LoadHeaders();
        TStringList sources;
        // Every file of the archive is extracted. names keeps them in archive order, so
        // names.front() is the setup program and is also the first line of the list.
        for (int i = 0; i < archive.GetFileCount(); ++i) {
            const std::string source = archive.GetFileStats(i).Header.SourcePath;
            sources.Add(source);
            names.push_back(ExtractFileName(source));
        }
        if (names.empty()) throw IEInstall("The self extracting file %s holds no setup program", {setupExe});
        archive.SetFilesToProcess(sources);
        archive.SetExtractDirectory(folder);
        archive.Extract();
        std::string list;
        // Example: an archive of setup.exe and setup.dat gives the list
        // "setup.exe\r\nsetup.dat\r\n".
        for (const std::string& name : names) list += name + "\r\n";
        TWinFileStream out;
        const std::string listPath = JoinPath(folder, LoaderListFileName);
        // CreateAlways with exclusive sharing replaces any list already there. A short write is a
        // failure, just like a failed open.
        if (!out.Open(listPath, platform::FileAccess::Write, platform::FileShare::Exclusive,
                      platform::FileCreate::CreateAlways) ||
            out.Write(list.data(), static_cast<int64_t>(list.size())) != static_cast<int64_t>(list.size()))
            throw IEInstall("Cannot write %s", {listPath});
    } catch (...) {
        // Only the entries directly in the folder are deleted, then the folder itself. The
        // exception is raised again, so the caller sees the first failure.
        for (const std::string& entry : WinFolderEntries(folder)) WinDeleteFile(JoinPath(folder, entry));
        WinRemoveDir(folder);
        throw;
    }
    // The setup program must be runnable where it lies, also from a setup built before archives
    // recorded modes.
    const std::string program = JoinPath(folder, names.front());
    const std::string native = WinToNative(program);
    struct stat st {};
    // Execute bits for owner, group and others are added to the mode the file already has. When
    // stat fails, the mode is left as it is.
    if (stat(native.c_str(), &st) == 0) chmod(native.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
    return program;
}

std::string LoaderSetupParameters(const std::string& setupExe, const std::vector<std::string>& loaderArguments) {
    // Example: setupExe "C:\Dist\setup.exe" with no loader arguments gives "\"-sC:\Dist\"
    // \"-esetup.exe\" -c".
    std::string parameters = "\"-s" + RemoveBackslash(ExtractFileDir(setupExe)) + "\" \"-e" + ExtractFileName(setupExe) + "\" -c";
    for (const std::string& argument : loaderArguments) {
        // "*TODISK" matches in any case. "-f" goes before it, and the argument itself is still
        // passed on, quoted by QuoteCommandLineArgument.
        if (SameText(argument, "*TODISK")) parameters += " -f";
        parameters += " " + platform::QuoteCommandLineArgument(argument);
    }
    return parameters;
}

}  // namespace ostra
