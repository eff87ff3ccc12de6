// bench_dxt_compare [rounds]: a 2048 x 2048 "DXT1" level of pseudo-random
// blocks decoded to RGBA by DxtDecodeLevel and by Mesa's OSMesa (llvmpipe,
// on the calling thread unless LP_NUM_THREADS says otherwise): the level
// uploaded once as a GL_COMPRESSED_RGBA_S3TC_DXT1_EXT texture, each decode
// a glGetTexImage of it as RGBA bytes, which decodes and copies. Interleaved
// rounds of at least 0.2 s of thread processor time a side, as one row of
// figure, ours, peer and ratio (decoded megapixels per second), then the
// share of pixels whose channels differ by more than 1 (the two interpolate
// the block colours with their own rounding) and by more than 8.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/compare_row.h"
#include "bench/process_clock.h"
#include "graphics/d3d9/dxt.h"

namespace {

constexpr uint32_t kSide = 2048;
constexpr double kRoundSeconds = 0.2;

/// Pixels (of RGBA bytes) whose largest channel difference exceeds `tolerance`.
size_t PixelsApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    size_t apart = 0;
    for (size_t p = 0; p + 3 < a.size(); p += 4) {
        int widest = 0;
        for (size_t c = 0; c < 4; ++c)
            widest = std::max(widest, std::abs(int(a[p + c]) - int(b[p + c])));
        apart += widest > tolerance;
    }
    return apart;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (argc > 2 || rounds < 1 || rounds > 1000) {
        std::fprintf(stderr, "usage: bench_dxt_compare [rounds]\n");
        return 2;
    }
    setenv("LP_NUM_THREADS", "0", 0);
    std::vector<uint8_t> blocks(DxtLevelSize(kFourCCDXT1, kSide, kSide));
    uint32_t seed = 12345;
    for (uint8_t& byte : blocks) {
        seed = seed * 1103515245u + 12345u; // the blocks of bench_dxt
        byte = uint8_t(seed >> 16);
    }
    std::vector<uint8_t> ours(size_t(kSide) * kSide * 4), peer(ours.size());
    std::vector<uint8_t> target(4 * 16 * 16);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 0, 0, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, target.data(), GL_UNSIGNED_BYTE, 16, 16)) {
        std::fprintf(stderr, "bench_dxt_compare: OSMesa gave no context\n");
        return 1;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kSide, kSide, 0,
                           GLsizei(blocks.size()), blocks.data());
    if (glGetError() != GL_NO_ERROR) {
        std::fprintf(stderr, "bench_dxt_compare: OSMesa refused the DXT1 texture\n");
        OSMesaDestroyContext(context);
        return 1;
    }
    auto decodeOurs = [&] {
        DxtDecodeLevel(kFourCCDXT1, kSide, kSide, ours.data(), kSide * 4, blocks.data(), nullptr);
    };
    auto decodePeer = [&] { glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, peer.data()); };
    std::vector<double> oursRates, peerRates;
    const double megapixels = double(kSide) * kSide / 1e6;
    for (int r = 0; r < rounds; ++r) {
        oursRates.push_back(megapixels / ThreadSecondsPerCall(decodeOurs, kRoundSeconds));
        peerRates.push_back(megapixels / ThreadSecondsPerCall(decodePeer, kRoundSeconds));
    }
    std::printf("DXT1 decode of a %u x %u level of pseudo-random blocks, one thread, %d interleaved rounds\n",
                kSide, kSide, rounds);
    PrintCompareHeader();
    PrintCompareRow("DXT1 decode, 2048 x 2048 (Mpix/s)", MedianOf(oursRates),
                    "Mesa llvmpipe glGetTexImage (decode and copy)", MedianOf(peerRates), rounds);
    const double pixels = double(kSide) * kSide;
    std::printf("  DXT1 pictures: pixels apart by more than 1 in a channel %.2f %%, by more than 8 %.2f %%\n",
                100.0 * double(PixelsApart(ours, peer, 1)) / pixels,
                100.0 * double(PixelsApart(ours, peer, 8)) / pixels);
    glDeleteTextures(1, &texture);
    OSMesaDestroyContext(context);
    return 0;
}
