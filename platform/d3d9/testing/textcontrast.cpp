/*
 * Measures how readable text is in a frame from the luminance of its pixels. TextContrast first
 * finds the letters and their bounding box, then rates the background inside that box against the
 * letters' mean luminance. It shares the luminance and ratio helpers with ContrastRatio, so both
 * give values on the same scale.
 */
#include "platform/d3d9/testing/textcontrast.h"

#include <algorithm>
#include <cmath>

namespace d3d9test {

namespace {

/// The reach of a letter's smoothed edge, in pixels.
constexpr int kEdge = 2;

/// Relative luminance of the colour laid over white.
double Luminance(uint32_t argb)
{
    const double alpha = double(argb >> 24) / 255.0;
    const auto linear = [alpha](uint32_t channel) {
        // The channel is blended with white while still sRGB encoded, and only then made linear.
        // Half-transparent black, 0x80000000, gives c of about 0.498 and a luminance near 0.21.
        const double c = (double(channel & 0xFF) * alpha + 255.0 * (1.0 - alpha)) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(argb >> 16) + 0.7152 * linear(argb >> 8) + 0.0722 * linear(argb);
}

double Ratio(double a, double b)
{
    // Sorting the two makes the argument order irrelevant. White and black give 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

double ContrastRatio(uint32_t a, uint32_t b)
{
    return Ratio(Luminance(a), Luminance(b));
}

double TextContrast(const std::vector<uint32_t>& pixels, uint32_t width, int top, int bottom,
                    bool (*isText)(uint32_t))
{
    const int w = int(width);
    const int rows = w > 0 ? int(pixels.size() / width) : 0;
    top = std::max(top, 0);
    bottom = std::min(bottom, rows);
    // The box starts inside out, so the first letter pixel sets all four sides.
    int x0 = w, x1 = -1, y0 = bottom, y1 = -1;
    double letters = 0.0;
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < w; ++x)
            if (const uint32_t c = pixels[size_t(y) * width + size_t(x)]; isText(c)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                letters += Luminance(c);
                ++count;
            }
    if (count == 0)
        return 0.0;
    letters /= double(count);
    // Tests the 5 x 5 square around a pixel, cut to the rows and columns in use. The square
    // includes its centre, so letter pixels are excluded from the background too.
    const auto nearALetter = [&](int x, int y) {
        for (int v = std::max(y - kEdge, top); v <= std::min(y + kEdge, bottom - 1); ++v)
            for (int u = std::max(x - kEdge, 0); u <= std::min(x + kEdge, w - 1); ++u)
                if (isText(pixels[size_t(v) * width + size_t(u)]))
                    return true;
        return false;
    };
    std::vector<double> contrasts;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!nearALetter(x, y))
                contrasts.push_back(Ratio(letters, Luminance(pixels[size_t(y) * width + size_t(x)])));
    if (contrasts.empty())
        return 0.0;
    // With 8 contrasts this is index 2: after nth_element the two before it are no larger and the
    // five after it no smaller. A full sort is not needed.
    const auto quartile = contrasts.begin() + std::ptrdiff_t(contrasts.size() / 4);
    std::nth_element(contrasts.begin(), quartile, contrasts.end());
    return *quartile;
}

} // namespace d3d9test
