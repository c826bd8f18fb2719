// The default theme picture: a deep sea-blue gradient with an open shell and its pearl, encoded
// as a PNG file (zlib's deflate and CRC-32, which the archives use already).
#include "installer/library/InstallTheme.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ostra {

namespace {

struct TRgb {
    double R, G, B;
};

TRgb Mix(const TRgb& a, const TRgb& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// How much of a pixel an edge at signed distance d (negative inside) covers: a one-pixel ramp.
double Coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

// The colour of the pixel whose centre is (x, y).
TRgb ThemePixel(double x, double y) {
    const double w = DialogThemeWidth, h = DialogThemeHeight;
    // The sea: light at the top, deep below.
    TRgb colour = Mix({38, 120, 160}, {8, 30, 68}, y / h);
    // Light rays from the surface.
    for (double ray : {0.22, 0.55, 0.83}) {
        const double along = ray * w + (y - 0) * 0.18;
        const double strength = std::max(0.0, 1.0 - std::abs(x - along) / 9.0) * std::max(0.0, 1.0 - y / (h * 0.7));
        colour = Mix(colour, {150, 210, 230}, 0.22 * strength);
    }
    // Bubbles rising.
    const struct {
        double X, Y, R;
    } bubbles[] = {{30, 60, 5}, {40, 38, 3.5}, {86, 92, 4}, {78, 120, 2.5}, {24, 140, 3}};
    for (const auto& b : bubbles) {
        const double d = std::hypot(x - b.X, y - b.Y);
        colour = Mix(colour, {190, 230, 240}, 0.8 * Coverage(std::abs(d - b.R) - 0.6));
    }
    // The shell: a half-disc with ridges, and its lid above it.
    const double cx = w / 2, cy = h * 0.78, rx = 46, ry = 30;
    const double e = std::hypot((x - cx) / rx, (y - cy) / ry);
    if (y >= cy) {
        const double edge = (e - 1.0) * std::min(rx, ry);
        const double ridge = 0.5 + 0.5 * std::cos(std::atan2(y - cy, x - cx) * 14.0);
        const TRgb shell = Mix({222, 196, 170}, {168, 132, 110}, 0.35 * ridge + 0.4 * e);
        colour = Mix(colour, shell, Coverage(edge));
    }
    const double lidY = cy - 4, lid = std::hypot((x - cx) / rx, (y - lidY) / (ry * 0.9));
    if (y < lidY) {
        const double edge = (lid - 1.0) * std::min(rx, ry * 0.9);
        const double inside = std::max(0.0, 1.0 - std::abs(lid - 0.82) * 4.0);
        const TRgb shell = Mix({200, 170, 150}, {240, 220, 205}, inside);
        colour = Mix(colour, shell, Coverage(edge) * (y > lidY - ry * 0.9 ? 1.0 : 0.0));
    }
    // The pearl, with a highlight.
    const double px = cx, py = cy - 1, pr = 11;
    const double pd = std::hypot(x - px, y - py);
    const TRgb pearl = Mix({250, 248, 240}, {200, 200, 215}, pd / pr);
    colour = Mix(colour, pearl, Coverage(pd - pr));
    colour = Mix(colour, {255, 255, 255}, 0.9 * Coverage(std::hypot(x - px + 4, y - py + 4) - 2.5));
    // The sand.
    const double sand = h - 22 + 4 * std::sin(x / 14.0);
    colour = Mix(colour, Mix({120, 104, 80}, {84, 72, 58}, (y - sand) / 22), Coverage(sand - y));
    return colour;
}

void PutBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// One PNG chunk: length, type, data, CRC-32 of type and data.
void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string EncodeTheme() {
    // Rows of filter byte 0 and RGB triples, each pixel the mean of 3 x 3 samples.
    std::string raw;
    for (int y = 0; y < DialogThemeHeight; ++y) {
        raw += '\0';
        for (int x = 0; x < DialogThemeWidth; ++x) {
            TRgb sum {0, 0, 0};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    const TRgb c = ThemePixel(x + (sx + 0.5) / 3, y + (sy + 0.5) / 3);
                    sum = {sum.R + c.R, sum.G + c.G, sum.B + c.B};
                }
            for (double v : {sum.R, sum.G, sum.B}) raw += static_cast<char>(std::lround(std::clamp(v / 9, 0.0, 255.0)));
        }
    }
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);

    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    PutBig32(header, DialogThemeWidth);
    PutBig32(header, DialogThemeHeight);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace

const std::string& DefaultDialogTheme() {
    static const std::string png = EncodeTheme();
    return png;
}

}  // namespace ostra
