// The parts of a Windows-form file name ("C:\Program Files\Ostra\files.1"): its folder, its name
// and its extension, cut at the last "\" or ":" as the host framework's file-name routines cut
// them. Pure text operations; nothing here touches a file.
#pragma once
#include <string>

namespace ostra {

// The folder part with its trailing backslash ("C:\a\" of "C:\a\b.txt", "C:" of "C:b.txt"); ""
// for a bare name.
std::string ExtractFilePath(const std::string& fileName);
// The folder part without a trailing backslash, except for a root ("C:\a" of "C:\a\b.txt",
// "C:\" of "C:\b.txt").
std::string ExtractFileDir(const std::string& fileName);
// The name after the folder part ("b.txt" of "C:\a\b.txt").
std::string ExtractFileName(const std::string& fileName);
// The extension with its dot (".txt"); "" when the name has none.
std::string ExtractFileExt(const std::string& fileName);
// The file name with its extension replaced by extension (which carries its own dot; "" removes
// the extension).
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
// True when name is one plain file name that Windows could hold and that stays in the folder it is
// joined to: not empty, not only dots and blanks (so neither "." nor ".."), no "\", "/" or ":"
// (no folder, no drive), no control character and none of < > " | ? *.
bool IsPlainFileName(const std::string& name);
// True when Windows takes the name for a device rather than a file or folder: CON, PRN, AUX, NUL,
// COM0 to COM9, LPT0 to LPT9 and COM or LPT with a superscript 1, 2 or 3 (Windows-1252), in any
// case, alone or with an extension ("lpt1.txt"), blanks before the dot or the end included
// ("NUL .txt").
bool IsWindowsDeviceName(const std::string& name);

}  // namespace ostra
