// The texture-level decoder: a surface's pixels as A8R8G8B8 words, which the
// samplers, the span routines, the draws and present read. A file of its own
// beside the pixel formats it decodes (format.h), so that those readers do
// not depend on the resources' file and, through it, on the device.
#include <algorithm>

#include "platform/d3d9/format.h"
#include "platform/d3d9/resources.h"

namespace d3d9sw {

const uint32_t* Surface::Argb(const uint32_t* palette, uint32_t paletteStamp)
{
    if (format == D3DFMT_A8R8G8B8)
        return reinterpret_cast<const uint32_t*>(bits.data());
    if (Decoded(paletteStamp))
        return decoded_.data();
    decoded_.resize(size_t(width) * height);
    if (info.block) {
        DecodeDxt(format, bits.data(), width, height, decoded_.data());
    } else if (info.depth) {
        for (size_t i = 0; i < decoded_.size(); ++i) {
            uint32_t l = uint32_t(std::clamp(depth[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            decoded_[i] = 0xFF000000u | l << 16 | l << 8 | l;
        }
    } else {
        for (UINT y = 0; y < height; ++y)
            DecodeRow(format, bits.data() + y * pitch, decoded_.data() + size_t(y) * width, width, palette);
    }
    decodedVersion_ = version_;
    decodedPalette_ = paletteStamp;
    return decoded_.data();
}

} // namespace d3d9sw
