// Windows-1252 text and QString.
#include "host/ui/QtText.h"

#include <QFile>

#include "host/AnsiCodec.h"

namespace ostra {

QString ToQString(const std::string& text) {
    const std::u16string utf16 = AnsiToUtf16(text);
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

std::string FromQString(const QString& text) {
    // The QString's UTF-16 units are copied as they stand, one per character, and Utf16ToAnsi
    // turns each into one byte.
    return Utf16ToAnsi(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

// Round trip: a character without a byte comes back as '?', which differs from the original unless
// that was '?' itself, so the comparison is false exactly when something was lost.
bool FitsWindows1252(const QString& text) { return ToQString(FromQString(text)) == text; }

QString FileNameToQString(const std::string& Name) { return QFile::decodeName(QByteArray::fromStdString(Name)); }

std::string FileNameFromQString(const QString& Name) { return QFile::encodeName(Name).toStdString(); }

}  // namespace ostra
