#include "app/readable_colour.h"

#include <cmath>

namespace tarvik {

namespace {
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int Toward(int channel, int to, int step) {
    return channel + static_cast<int>(std::lround((to - channel) * step / 255.0));
}
}  // namespace

double RelativeLuminance(Rgb c) {
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

Rgb MixedUntilReadable(Rgb colour, Rgb background, Rgb toward) {
    // Mixing moves every channel by the same share of its distance to `toward`, which
    // keeps the hue when `toward` is white or black.
    for (int step = 0; step <= 255; ++step) {
        const Rgb mixed{Toward(colour.r, toward.r, step), Toward(colour.g, toward.g, step),
                        Toward(colour.b, toward.b, step)};
        if (ContrastRatio(mixed, background) >= kMinimumTextContrast) {
            return mixed;
        }
    }
    return toward;
}

Rgb TextColourOn(Rgb colour, Rgb window, Rgb windowText) {
    if (RelativeLuminance(window) >= RelativeLuminance(windowText)) {
        return colour;
    }
    return MixedUntilReadable(colour, window, Rgb{255, 255, 255});
}

Rgb EscapedBytesColourOn(Rgb base, Rgb text) {
    return MixedUntilReadable(Rgb{120, 120, 120}, base, text);
}

Rgb DisabledFieldBackground(Rgb base, Rgb disabledBase, Rgb window) {
    return disabledBase != base ? disabledBase : window;
}

}  // namespace tarvik
