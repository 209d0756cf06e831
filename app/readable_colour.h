#pragma once

namespace tarvik {

// The window's few fixed text colours against whatever palette the desktop has.
struct Rgb {
    int r;
    int g;
    int b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// Relative luminance (0 black to 1 white) and the contrast ratio of two colours (1 to
// 21), as accessibility guidelines define them for sRGB.
double RelativeLuminance(Rgb c);
double ContrastRatio(Rgb a, Rgb b);

// The contrast the fixed colours are kept at on a dark palette.
constexpr double kMinimumTextContrast = 4.5;

// The colour to draw a fixed text colour in on a window of this palette: exactly the
// colour where the window is lighter than its text; on a dark palette the same hue
// mixed with white, no more than it takes to reach kMinimumTextContrast with the
// window (white when no mixture reaches it).
Rgb TextColourOn(Rgb colour, Rgb window, Rgb windowText);

// `colour` mixed toward `toward`, no more than it takes to reach kMinimumTextContrast
// with `background` (`toward` itself when no mixture reaches it).
Rgb MixedUntilReadable(Rgb colour, Rgb background, Rgb toward);

// The colour of bytes shown as \xHH in a field: a grey set apart from the field's
// text, moved toward that text only as far as it takes to be read on the field.
Rgb EscapedBytesColourOn(Rgb base, Rgb text);

// The background of a disabled edit: the palette's own unless it is the enabled
// one's, then the window's, so that an edit that cannot be typed into looks it.
Rgb DisabledFieldBackground(Rgb base, Rgb disabledBase, Rgb window);

}  // namespace tarvik
