// The label style, the layout of a rotated 3-D caption and the label that paints it.
#include "installer/ui/cmp_Rotate3DLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cmath>

#include "host/PropertyRegistry.h"
#include "installer/ui/QtEdge.h"

namespace ostra {

namespace {

// These are the stream names of the four 3-D effects, given to the AStyle3D enum property when it
// is published.
const char* const Effect3DNames[] = {"A3dNormal", "A3dResit", "A3dRaised", "A3dShadowed"};

// The light shade's default in a stream is True, so a stored False is written out.
[[maybe_unused]] const bool kRotate3DLabelPublished =
    Publish<TLabelStyle, TPersistent>()
        .Integer("Angle", &TLabelStyle::Angle, &TLabelStyle::SetAngle)
        .Default(0)
        .Enum("AStyle3D", &TLabelStyle::AStyle3D, &TLabelStyle::SetAStyle3D, Effect3DNames)
        .Default(A3dRaised)
        .Integer("AShadeRightBottom", &TLabelStyle::AShadeRightBottom, &TLabelStyle::SetAShadeRightBottom)
        .Default(clGray)
        .Integer("AShadeLeftTop", &TLabelStyle::AShadeLeftTop, &TLabelStyle::SetAShadeLeftTop)
        .Default(clWhite)
        .Boolean("AShadeLTSet", &TLabelStyle::AShadeLTSet, &TLabelStyle::SetAShadeLTSet)
        .Default(true)
        .Integer("AHShadeOffSet", &TLabelStyle::AHShadeOffSet, &TLabelStyle::SetAHShadeOffSet)
        .Default(5)
        .Integer("AVShadeOffSet", &TLabelStyle::AVShadeOffSet, &TLabelStyle::SetAVShadeOffSet)
        .Default(-5);

// This truncates toward zero, not down: -2.7 gives -2. So the layout's sums round toward the
// centre on both sides of it.
int Trunc(double value) { return static_cast<int>(value); }

}  // namespace

// ---- TLabelStyle

void TLabelStyle::Changed() {
    // The label sets this handler to a repaint, so every notified change redraws it.
    if (OnChange) OnChange(this);
}

void TLabelStyle::SetAngle(int value) {
    if (value == FAngle) return;
    // An angle outside 0..359 is set to 0, not wrapped: both 360 and -90 become 0.
    FAngle = value < 0 || value >= 360 ? 0 : value;
    Changed();
}

void TLabelStyle::SetAStyle3D(T3DEffectShort value) {
    if (value == FStyle3D) return;
    FStyle3D = value;
    Changed();
}

void TLabelStyle::SetAShadeRightBottom(TColor value) {
    if (value == FShadeRightBottom) return;
    FShadeRightBottom = value;
    Changed();
}

void TLabelStyle::SetAShadeLeftTop(TColor value) {
    // While AShadeLTSet is on, the left-top shade is pinned to white and any new value is ignored.
    if (FShadeLTSet || value == FShadeLeftTop) return;
    FShadeLeftTop = value;
    Changed();
}

// Switching on saves the current left-top shade and forces white. It notifies only when the effect
// uses that shade (resit or raised) and the saved colour was not already white. Switching off
// restores the saved shade without calling Changed.
void TLabelStyle::SetAShadeLTSet(bool value) {
    if (value == FShadeLTSet) return;
    FShadeLTSet = value;
    if (value) {
        FSavedShadeLeftTop = FShadeLeftTop;
        FShadeLeftTop = clWhite;
        if ((FStyle3D == A3dResit || FStyle3D == A3dRaised) && FSavedShadeLeftTop != clWhite) Changed();
    } else {
        FShadeLeftTop = FSavedShadeLeftTop;
    }
}

void TLabelStyle::SetAHShadeOffSet(int value) {
    if (value == FHShadeOffSet) return;
    FHShadeOffSet = value;
    // The offsets only move the shadowed effect's single pass, so only in that effect does a
    // change notify.
    if (FStyle3D == A3dShadowed) Changed();
}

void TLabelStyle::SetAVShadeOffSet(int value) {
    if (value == FVShadeOffSet) return;
    FVShadeOffSet = value;
    if (FStyle3D == A3dShadowed) Changed();
}

// A source that is not a TLabelStyle goes to the base Assign. Fields are copied directly, so the
// setters' angle check and the saved left-top shade are not applied. Exactly one Changed fires at
// the end.
void TLabelStyle::Assign(const TPersistent* Source) {
    const auto* style = dynamic_cast<const TLabelStyle*>(Source);
    if (!style) return TPersistent::Assign(Source);
    FAngle = style->FAngle;
    FStyle3D = style->FStyle3D;
    FShadeRightBottom = style->FShadeRightBottom;
    FShadeLeftTop = style->FShadeLeftTop;
    FShadeLTSet = style->FShadeLTSet;
    FHShadeOffSet = style->FHShadeOffSet;
    FVShadeOffSet = style->FVShadeOffSet;
    Changed();
}

// ---- The layout of one paint

TRotate3DLayout LayoutRotate3DLabel(const TLabelStyle& style, TAlignment alignment, bool transparent, int width,
                                    int height, int textWidth, int textHeight, TColor fontColor) {
    const double angle = style.Angle() * TRotate3DLabel::DegToRad;
    const double c = std::cos(angle), s = std::sin(angle);
    const int cx = width / 2, cy = height / 2;
    TRotate3DLayout layout;
    switch (alignment) {
        case taLeftJustify: layout.Origin.X = 0; break;
        case taRightJustify: layout.Origin.X = width - textWidth; break;
        // Centred text puts the rotated text box's centre on the widget's centre. Example: angle
        // 0, width 100, textWidth 40 gives cx 50 and X = 50 - 20 - 0 = 30. Left and right
        // justification ignore the angle.
        case taCenter: layout.Origin.X = cx - Trunc(textWidth / 2.0 * c) - Trunc(textHeight / 2.0 * s); break;
    }
    // Y is centred for every alignment. Example: angle 0, height 20, textHeight 10 gives cy 10 and
    // Y = 0 + 10 - 5 = 5.
    layout.Origin.Y = Trunc(textWidth / 2.0 * s) + cy - Trunc(textHeight / 2.0 * c);

    if (!transparent) {
        // The opaque plate is the text box padded by 10 pixels in width and 7 in height, with its
        // four corners rotated about the widget's centre. Example: textWidth 40, textHeight 10
        // gives a = 25 and b = 8.5, which truncates to 8 at angle 0.
        const double a = (textWidth + 10) / 2.0, b = (textHeight + 7) / 2.0;
        layout.HasPlate = true;
        layout.Plate = {TPoint {cx - Trunc(a * c) - Trunc(b * s), Trunc(a * s) + cy - Trunc(b * c)},
                        TPoint {Trunc(a * c) + cx - Trunc(b * s), cy - Trunc(a * s) - Trunc(b * c)},
                        TPoint {Trunc(a * c) + cx + Trunc(b * s), cy + Trunc(b * c) - Trunc(a * s)},
                        TPoint {cx + Trunc(b * s) - Trunc(a * c), Trunc(a * s) + cy + Trunc(b * c)}};
    }

    const T3DEffectShort effect = style.AStyle3D();
    // Raised puts the light shade one pixel up-left (-1) and the dark shade one pixel down-right.
    // Resit swaps them. Other effects get no such offset.
    const int light = effect == A3dRaised ? -1 : effect == A3dResit ? 1 : 0;
    const int dark = -light;
    const TPoint& o = layout.Origin;
    if (effect == A3dResit || effect == A3dRaised) {
        layout.Passes.push_back({{o.X + light, o.Y + light}, style.AShadeLeftTop()});
        layout.Passes.push_back({{o.X + dark, o.Y + dark}, style.AShadeRightBottom()});
    } else if (effect == A3dShadowed) {
        // Shadowed adds one dark pass at the set offsets, by default 5 right and 5 up.
        layout.Passes.push_back({{o.X + style.AHShadeOffSet(), o.Y + style.AVShadeOffSet()}, style.AShadeRightBottom()});
    }
    // Passes are painted in order, so the caption in the font's own colour always goes last, on
    // top of the shades.
    layout.Passes.push_back({o, fontColor});
    return layout;
}

// ---- TRotate3DLabel

TRotate3DLabel::TRotate3DLabel(QWidget* parent)
    : QWidget(parent), FFont(std::make_unique<TFont>()), FLabelStyle(std::make_unique<TLabelStyle>()),
      FAlign(new TAlignKeeper(this)) {
    // A new label defaults to bold Arial. Changes to the font or the style repaint the label
    // through their OnChange handlers.
    FFont->SetName("Arial");
    FFont->SetStyle(TFontStyles {fsBold});
    FFont->OnChange = [this](TObject*) { update(); };
    FLabelStyle->OnChange = [this](TObject*) { update(); };
}

TRotate3DLabel::~TRotate3DLabel() = default;

void TRotate3DLabel::SetCaption(const std::string& value) {
    if (value == FCaption) return;
    FCaption = value;
    update();
}

void TRotate3DLabel::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    update();
}

TColor TRotate3DLabel::Color() const {
    // With ParentColor on, the colour follows the parent's window colour. SetColor switches
    // ParentColor off.
    if (FParentColor && parentWidget()) return FromQColor(parentWidget()->palette().color(QPalette::Window));
    return FColor;
}

void TRotate3DLabel::SetColor(TColor value) {
    FColor = value;
    FParentColor = false;
    update();
}

void TRotate3DLabel::SetParentColor(bool value) {
    FParentColor = value;
    update();
}

void TRotate3DLabel::SetLabelStyle(const TLabelStyle& value) {
    FLabelStyle->Assign(&value);
    update();
}

void TRotate3DLabel::SetMyTransparent(bool value) {
    if (value == FMyTransparent) return;
    FMyTransparent = value;
    // Becoming opaque freezes the current colour (possibly the parent's) into FColor, so the plate
    // keeps it.
    if (!value) SetColor(Color());
    update();
}

void TRotate3DLabel::Assign(const TRotate3DLabel& source) {
    // The caption is copied directly, without SetCaption's comparison; the update() at the end
    // repaints once.
    FCaption = source.FCaption;
    FLabelStyle->Assign(source.FLabelStyle.get());
    FFont->Assign(source.FFont.get());
    SetAlign(source.Align());
    setGeometry(source.geometry());
    SetMyTransparent(source.FMyTransparent);
    update();
}

void TRotate3DLabel::paintEvent(QPaintEvent*) {
    // The cosine and sine are recomputed on every paint. Reading the angle before the effect is
    // forced to normal below is harmless, since only FStyle3D is changed and no Changed is sent.
    const int angle = FLabelStyle->Angle();
    FCosAngle = std::cos(angle * DegToRad);
    FSinAngle = std::sin(angle * DegToRad);
    // An opaque label has no 3-D effect.
    if (!FMyTransparent) FLabelStyle->FStyle3D = A3dNormal;

    QPainter painter(this);
    const QFont font = ToQFont(*FFont);
    const QFontMetrics metrics(font);
    const QString caption = ToQString(FCaption);
    const TRotate3DLayout layout = LayoutRotate3DLabel(*FLabelStyle, FAlignment, FMyTransparent, width(), height(),
                                                       metrics.horizontalAdvance(caption), metrics.height(),
                                                       FFont->Color());
    if (layout.HasPlate) {
        QPolygon plate;
        for (const TPoint& p : layout.Plate) plate << QPoint(p.X, p.Y);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(Color()));
        painter.drawPolygon(plate);
    }
    painter.setFont(font);
    for (const TCaptionPass& pass : layout.Passes) {
        // The caption's unrotated top-left corner goes to the pass's point; the text turns about it.
        painter.save();
        painter.translate(pass.At.X, pass.At.Y);
        // In Qt's y-down coordinates a positive rotate turns clockwise, so -angle turns the text
        // counter-clockwise.
        painter.rotate(-angle);
        painter.setPen(ToQColor(pass.Color));
        // drawText's y is the baseline, so the ascent puts the text's top edge on the pass point.
        painter.drawText(0, metrics.ascent(), caption);
        painter.restore();
    }
}

}  // namespace ostra
