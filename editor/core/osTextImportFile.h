// The text file of an import, read as lines without holding the file: the set-up counts the
// lines and keeps the first few for the wizard's pages; the import reads the lines once more,
// one at a time, so a file of any length imports in bounded memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostra {

class TFileStream;

// One text file of an import. Lines end at CR LF, LF or a lone CR; a last line without an end
// counts. A file that starts with the UTF-8 byte-order mark is read as UTF-8 and each line is
// handed on in Windows-1252 (characters it cannot hold become "?"); any other file is
// Windows-1252 as it stands.
class TTextImportFile {
public:
    // How many of the first lines are kept for the pages (the first-lines grid shows 5).
    static constexpr int KeptLineCount = 5;

    // Opens FileName and reads it through once. Raises the framework's file error when it cannot
    // be read, and Exception "The file <name> holds no text to import" when it has no line.
    explicit TTextImportFile(const std::string& FileName);
    ~TTextImportFile();

    const std::string& FileName() const { return FFileName; }
    // The number of lines of the file.
    int LineCount() const { return FLineCount; }
    // The first lines, at most KeptLineCount.
    const std::vector<std::string>& FirstLines() const { return FFirstLines; }
    // The sample line of the fixed-width page: line 2 when there is one, else line 1.
    const std::string& SampleLine() const { return FFirstLines[FFirstLines.size() > 1 ? 1 : 0]; }
    // The line at the 0-based Index when it is among the kept lines, else empty.
    std::string KeptLine(int Index) const;
    // Whether the file is read as UTF-8 (it starts with the byte-order mark).
    bool IsUtf8() const { return FUtf8; }

    // Starts reading the lines from the first one again.
    void Rewind();
    // The next line into Line (false at the end of the file). Reads 64 KB at a time.
    bool ReadLine(std::string& Line);

private:
    bool FillBuffer();

    std::string FFileName;
    std::unique_ptr<TFileStream> FStream;
    std::vector<char> FBuffer;
    size_t FPos = 0, FLen = 0;
    bool FUtf8 = false;
    int FLineCount = 0;
    std::vector<std::string> FFirstLines;
};

}  // namespace ostra
