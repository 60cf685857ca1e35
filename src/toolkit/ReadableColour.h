#pragma once

namespace toolkit {

// A colour with sRGB channels from 0 to 1.
struct TColour {
    double red = 0, green = 0, blue = 0;
};

// WCAG's contrast ratio of two colours, from 1:1 to 21:1.
double ContrastRatio(TColour first, TColour second);

// What normal text needs: 4.5:1.
inline constexpr double ReadableContrast = 4.5;

// `text` itself where it reads against `background`; else the same hue
// mixed toward white (on a dark background) or black (on a light one) just
// enough to reach ReadableContrast, with 8-bit channels (n / 255).
TColour ReadableOn(TColour text, TColour background);

} // namespace toolkit
