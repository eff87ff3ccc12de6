// How well text reads over a rendered frame, as an image viewer shows the
// frame: every pixel is first laid over a white page by its alpha.
#pragma once

#include <cstdint>
#include <vector>

namespace d3d9test {

/// The contrast ratio of two 0xAARRGGBB colours, each laid over white by its
/// alpha: (L1 + 0.05) / (L2 + 0.05) of their relative sRGB luminances, L1 the
/// lighter. 1 for equal colours, 21 for black on white; text reads from
/// about 3 (large letters) and 4.5 (small ones).
double ContrastRatio(uint32_t a, uint32_t b);

/// The contrast of text with what lies behind it in a frame (0xAARRGGBB words,
/// row by row, `width` a row): the pixels of rows top to bottom - 1 that
/// `isText` picks are the letters; the background is the rest of their
/// bounding box, less the letters' smoothed edges (the pixels within 2 of a
/// letter). The answer is the ratio of the letters' mean colour with the
/// background at its lower quartile: three in four background pixels contrast
/// at least this much. 0 when the rows hold no letter or no background.
double TextContrast(const std::vector<uint32_t>& pixels, uint32_t width, int top, int bottom,
                    bool (*isText)(uint32_t));

} // namespace d3d9test
