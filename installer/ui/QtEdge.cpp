// Colours, fonts and texts at the Qt edge.
#include "installer/ui/QtEdge.h"

#include <algorithm>


namespace ostra {

// ColorToRGB first turns a system colour into a plain RGB value, so the Qt colour gets the
// resolved components. The alpha is left opaque.
QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

// A Height of -13 and a Height of 13 both give a 13-pixel font. A zero height is raised to 1
// pixel, because Qt takes no pixel size below 1.
QFont ToQFont(const TFont& font) {
    QFont qfont(ToQString(font.Name()));
    // A negative height is the character height in pixels, a positive one the cell height.
    qfont.setPixelSize(std::max(1, font.Height() < 0 ? -font.Height() : font.Height()));
    qfont.setBold(font.Style().Contains(fsBold));
    qfont.setItalic(font.Style().Contains(fsItalic));
    qfont.setUnderline(font.Style().Contains(fsUnderline));
    qfont.setStrikeOut(font.Style().Contains(fsStrikeOut));
    return qfont;
}

// A font given only in points is rounded to the nearest whole point, so 9.5 becomes 10. The style
// set is built from empty, so any style the TFont had before is dropped.
void FromQFont(const QFont& qfont, int charset, TFont& font) {
    font.SetName(FromQString(qfont.family()));
    if (qfont.pixelSize() > 0)
        font.SetHeight(-qfont.pixelSize());
    else
        font.SetSize(static_cast<int>(qfont.pointSizeF() + 0.5));
    TFontStyles style;
    if (qfont.bold()) style.Include(fsBold);
    if (qfont.italic()) style.Include(fsItalic);
    if (qfont.underline()) style.Include(fsUnderline);
    if (qfont.strikeOut()) style.Include(fsStrikeOut);
    font.SetStyle(style);
    font.SetCharset(charset);
}

// loadFromData detects the format from the bytes. If that fails, the pixmap stays null, just as it
// does for an empty picture.
QPixmap ToQPixmap(const TPicture& picture) {
    QPixmap pixmap;
    if (!picture.Empty())
        pixmap.loadFromData(reinterpret_cast<const uchar*>(picture.Data().data()), static_cast<uint>(picture.Data().size()));
    return pixmap;
}

}  // namespace ostra
