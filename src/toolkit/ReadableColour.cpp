#include "toolkit/ReadableColour.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(TColour colour)
{
    return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) + 0.0722 * Linear(colour.blue);
}

} // namespace

double ContrastRatio(TColour first, TColour second)
{
    const double a = Luminance(first), b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TColour ReadableOn(TColour text, TColour background)
{
    if (ContrastRatio(text, background) >= ReadableContrast)
        return text;
    // Where white and black stand out equally, luminance 0.179.
    const double target = Luminance(background) < 0.179 ? 1.0 : 0.0;
    // In the 8 bits a channel is drawn with, so the contrast is the one shown.
    const auto mixed = [&](double share) {
        const auto mix = [&](double channel) { return std::round((channel + (target - channel) * share) * 255) / 255; };
        return TColour{mix(text.red), mix(text.green), mix(text.blue)};
    };
    // The contrast grows with the share: the smallest share that is enough.
    double low = 0, high = 1;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (ContrastRatio(mixed(middle), background) >= ReadableContrast ? high : low) = middle;
    }
    return mixed(high);
}

} // namespace toolkit
