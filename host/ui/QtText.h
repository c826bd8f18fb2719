// The one converter between the system's 8-bit text (Windows-1252) and QString, for everything
// that hands engine or framework text to Qt or takes it back, and the one pair for file names. It rests on host/AnsiCodec.h, so
// every byte value 0x00-0xFF turns into one UTF-16 unit and back into itself; a character that
// Windows-1252 cannot hold comes back as '?'.
#pragma once
#include <string>

#include <QString>

namespace ostra {

// Windows-1252 text as a QString (one UTF-16 unit per byte).
QString ToQString(const std::string& text);
// A QString as Windows-1252 text; characters without a byte become '?'.
std::string FromQString(const QString& text);
// True when every character of the text has its byte in Windows-1252, so FromQString loses nothing.
bool FitsWindows1252(const QString& text);

// File names are the operating system's bytes wherever they name a file (see FileNameToAnsi in
// host/AnsiCodec.h). These two are the only conversions between such a name and Qt: a name shown
// in a window or given to a Qt dialog, and the name a dialog or an edit gives back (Qt's own file
// name codec, so that the bytes name the file the dialog listed). Never FromQString for a file name:
// Windows-1252 bytes name another file, and a letter beyond Windows-1252 would be lost.
QString FileNameToQString(const std::string& Name);
std::string FileNameFromQString(const QString& Name);

}  // namespace ostra
