// The install run's own theme picture: the artwork the wizard pages show on their left when a
// project sets none of its own. Drawn by code (no resource files in this library) and kept as the
// bytes of a PNG file, the form a TPicture holds.
#pragma once
#include <string>

namespace ostra {

inline constexpr int DialogThemeWidth = 117;   // pixels
inline constexpr int DialogThemeHeight = 290;  // pixels

// The PNG bytes of the default theme picture (117 x 290, 24-bit colour); made once.
const std::string& DefaultDialogTheme();

}  // namespace ostra
