// Colour resolution, the font description and its published properties, rectangle helpers.
#include "host/Graphics.h"

#include <algorithm>
#include <cmath>

#include "host/Filer.h"
#include "host/PropertyRegistry.h"

namespace ostra {

namespace {

// The classic desktop scheme, by system colour index (0x80000000 + index).
TColor SystemColorRGB(int Index) {
    // Indexes not listed below fall to the default, the same grey as clSilver.
    switch (Index) {
        case 0: return RGB(0xC8, 0xC8, 0xC8);   // scroll bar
        case 4: return RGB(0xD4, 0xD0, 0xC8);   // menu
        case 5: return RGB(0xFF, 0xFF, 0xFF);   // window
        case 8: return RGB(0x00, 0x00, 0x00);   // window text
        case 13: return RGB(0x0A, 0x24, 0x6A);  // highlight
        case 14: return RGB(0xFF, 0xFF, 0xFF);  // highlight text
        case 15: return RGB(0xD4, 0xD0, 0xC8);  // button face
        case 24: return RGB(0xFF, 0xFF, 0xE1);  // tooltip background
        default: return RGB(0xC0, 0xC0, 0xC0);
    }
}

// Evaluated during static initialisation, so TFont's properties are registered before any stream
// reads a font. Size is not published: it is derived from Height, so a form stores Height alone.
// Default is chained right after Style, the property added last.
[[maybe_unused]] const bool kFontPublished = Publish<TFont, TPersistent>()
    .Integer("Charset", &TFont::Charset, &TFont::SetCharset)
    .Integer("Color", &TFont::Color, &TFont::SetColor)
    .Integer("Height", &TFont::Height, &TFont::SetHeight)
    .String("Name", &TFont::Name, &TFont::SetName)
    .Set("Style", &TFont::Style, &TFont::SetStyle, FontStyleIdents)
    .Default(TFontStyles{});

}  // namespace

// The order must match the TFontStyle ordinals: index 0 is fsBold and index 3 is fsStrikeOut.
const char* const FontStyleIdents[4] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

TColor ColorToRGB(TColor Color) {
    // This check must come first because both markers have bit 31 clear. Without it, clDefault
    // (0x20000000) would reach the last step and mask to black.
    if (Color == clNone || Color == clDefault) return clWhite;
    // Bit 31 marks a system colour and the low byte is its index. clBtnFace (0x8000000F) gives
    // index 15, so the result is RGB(0xD4, 0xD0, 0xC8), which is 0xC8D0D4.
    if (Color & clSystemColor) return SystemColorRGB(Color & 0xFF);
    return Color & 0xFFFFFF;
}

TRect UnionRect(const TRect& a, const TRect& b) {
    // An empty rectangle adds nothing: {0,0,0,0} with {5,5,10,10} gives {5,5,10,10}, not
    // {0,0,10,10}.
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

// ---- TFont

void TFont::Changed() {
    if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed();
}

void TFont::SetHeight(int Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}

int TFont::Size() const {
    // A Height of -11 gives 11 * 72 / 96 = 8.25, which rounds to 8 points. A positive Height gives
    // a negative Size.
    return static_cast<int>(std::lround(-FHeight * 72.0 / kScreenPixelsPerInch));
}

void TFont::SetSize(int Value) {
    // Size 8 gives 8 * 96 / 72 = 10.67, which rounds to 11 and is negated to -11. Going through
    // SetHeight means OnChange fires only when Height actually changes.
    SetHeight(-static_cast<int>(std::lround(Value * static_cast<double>(kScreenPixelsPerInch) / 72.0)));
}

void TFont::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Changed();
}

void TFont::SetStyle(TFontStyles Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Changed();
}

void TFont::SetCharset(int Value) {
    if (Value == FCharset) return;
    FCharset = Value;
    Changed();
}

bool TFont::SameAs(const TFont& Other) const {
    return FName == Other.FName && FHeight == Other.FHeight && FColor == Other.FColor && FStyle == Other.FStyle &&
           FCharset == Other.FCharset;
}

void TFont::Assign(const TPersistent* Source) {
    if (const auto* font = dynamic_cast<const TFont*>(Source)) {
        // Assigning itself or an equal font fires no OnChange.
        if (font == this || SameAs(*font)) return;
        // The fields are set directly rather than through the setters, which would each fire
        // OnChange once per changed value.
        FName = font->FName;
        FHeight = font->FHeight;
        FColor = font->FColor;
        FStyle = font->FStyle;
        FCharset = font->FCharset;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::Assign(const TPersistent* Source) {
    if (!Source) {
        FData.clear();
        return;
    }
    if (const auto* picture = dynamic_cast<const TPicture*>(Source)) {
        FData = picture->FData;
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::DefineProperties(TFiler* Filer) {
    // The last argument is true only when the picture holds bytes.
    Filer->DefineProperty(
        "Data", [this](TReader& Reader) { FData = Reader.ReadString(); },
        [this](TWriter& Writer) { Writer.WriteString(FData); }, !FData.empty());
}

}  // namespace ostra
