// Reading an import's text file line by line through a fixed buffer.
#include "editor/core/osTextImportFile.h"

#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Streams.h"

namespace ostra {

namespace {
// Each read fills at most 64 KB, so a line longer than this is gathered over several reads.
constexpr size_t BufferSize = 64 * 1024;
}

TTextImportFile::TTextImportFile(const std::string& FileName)
    : FFileName(FileName),
      FStream(std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite)),
      FBuffer(BufferSize) {
    Rewind();
    std::string line;
    while (ReadLine(line)) {
        if (FLineCount < KeptLineCount) FFirstLines.push_back(line);
        ++FLineCount;
    }
    // When the name holds no '/', rfind gives npos and adding 1 wraps to 0, so the whole name is
    // shown.
    if (FLineCount == 0) throw Exception("The file " + FileNameToAnsi(FileName.substr(FileName.rfind('/') + 1)) + " holds no text to import");
    Rewind();
}

TTextImportFile::~TTextImportFile() = default;

std::string TTextImportFile::KeptLine(int Index) const {
    return Index >= 0 && Index < static_cast<int>(FFirstLines.size()) ? FFirstLines[Index] : std::string();
}

void TTextImportFile::Rewind() {
    FStream->Seek(0, soFromBeginning);
    FPos = FLen = 0;
    FillBuffer();
    FUtf8 = FLen >= 3 && static_cast<unsigned char>(FBuffer[0]) == 0xEF &&
            static_cast<unsigned char>(FBuffer[1]) == 0xBB && static_cast<unsigned char>(FBuffer[2]) == 0xBF;
    if (FUtf8) FPos = 3;
}

bool TTextImportFile::FillBuffer() {
    FPos = 0;
    FLen = static_cast<size_t>(FStream->Read(FBuffer.data(), static_cast<int64_t>(FBuffer.size())));
    return FLen > 0;
}

bool TTextImportFile::ReadLine(std::string& Line) {
    Line.clear();
    if (FPos >= FLen && !FillBuffer()) return false;
    for (;;) {
        size_t start = FPos;
        while (FPos < FLen && FBuffer[FPos] != '\n' && FBuffer[FPos] != '\r') ++FPos;
        Line.append(FBuffer.data() + start, FPos - start);
        // If the buffer ran out before a line end, the loop refills and appends, joining the
        // line's pieces.
        if (FPos < FLen) break;
        if (!FillBuffer()) {  // the last line has no end
            if (FUtf8) Line = Utf8ToAnsi(Line);
            return true;
        }
    }
    // Consume the line end: CR LF, LF or a lone CR (the LF may start the next buffer).
    if (FBuffer[FPos++] == '\r') {
        // A CR can end a buffer: 65535 bytes then CR fill all 65536, so the next buffer must be
        // read to find a following LF.
        if (FPos >= FLen) FillBuffer();
        if (FPos < FLen && FBuffer[FPos] == '\n') ++FPos;
    }
    // Conversion comes after the whole line is gathered, so a UTF-8 sequence split between two
    // buffers is converted in one piece.
    if (FUtf8) Line = Utf8ToAnsi(Line);
    return true;
}

}  // namespace ostra
