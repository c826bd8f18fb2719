// The installer's controls at the Qt edge: colours, fonts and 8-bit texts turned into their Qt forms
// and back. The controls keep their values in the host library's terms (host/Graphics.h, Windows-1252
// text) and convert only here.
#pragma once
#include <string>

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include "host/Graphics.h"
#include "host/ui/QtText.h"

namespace ostra {

// The Qt colour of a TColor (system colours resolved); and back.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
// The Qt font of a font description: face, pixel size from Height, styles. Qt has no character
// sets: the charset stays with the TFont.
QFont ToQFont(const TFont& font);
// The description of a Qt font, with the given character set.
void FromQFont(const QFont& qfont, int charset, TFont& font);
// The pixmap of a picture's image bytes; a null pixmap for an empty picture or bytes that are no
// image Qt can read.
QPixmap ToQPixmap(const TPicture& picture);

}  // namespace ostra
