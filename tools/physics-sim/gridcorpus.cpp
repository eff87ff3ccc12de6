/*
 * Builds four small grids, packs each into a data block and writes the blocks as seed files.
 * WriteGridCorpus runs a table of maker functions; each maker returns an unbuilt grid that the
 * caller builds, packs and destroys. The order matters: the cells are set up first, then
 * OlpGridBuild runs, and only then is the block sized and packed.
 */
#include "tools/physics-sim/gridcorpus.h"

#include <cstdio>
#include <random>
#include <vector>

#include "physics/core/volume/box.h"
#include "physics/core/volume/dispatch.h"
#include "physics/core/volume/griddata.h"
#include "physics/core/volume/sphere.h"
#include "tools/common/toolfiles.h"

namespace {

Matrix Translation(V3d position)
{
    Matrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = position;
    m.flags = kMatrixFlagsOrthonormal;
    return m;
}

OlpVolume* OneCell()
{
    OlpVolume* grid = OlpGridCreate(1);
    OlpSphereInit(OlpGridGetCell(grid, 0), 1.0f);
    return grid;
}

OlpVolume* ScatteredWithHugeBox()
{
    const uint32_t small = 200;
    OlpVolume* grid = OlpGridCreate(small + 1);
    // The fixed seed gives the same scatter on each run with the same standard library.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    for (uint32_t i = 0; i < small; ++i) {
        OlpVolume* cell = OlpSphereInit(OlpGridGetCell(grid, i), 0.3f);
        Matrix frame = Translation({coordinate(random), coordinate(random), coordinate(random)});
        OlpVolumeSetFrame(cell, &frame);
    }
    V3d huge = {9, 1, 9};
    OlpBoxInit(OlpGridGetCell(grid, small), &huge);
    return grid;
}

// At -50000 neighbouring floats are 1/256 (about 0.0039) apart, wider than the 0.001 step in x.
// Offsets 0 and 0.001 therefore both round to -50000, and 0.002 rounds to about -49999.9961, so
// cells coincide in x while y and z keep their spacing.
OlpVolume* TinyCellsFarAway()
{
    OlpVolume* grid = OlpGridCreate(27);
    V3d half = {0.0005f, 0.0005f, 0.0005f};
    for (uint32_t i = 0; i < 27; ++i) {
        OlpVolume* cell = OlpBoxInit(OlpGridGetCell(grid, i), &half);
        Matrix frame = Translation(
            {-50000.0f + 0.001f * float(i % 3), 0.001f * float(i / 3 % 3), 0.001f * float(i / 9)});
        OlpVolumeSetFrame(cell, &frame);
    }
    return grid;
}

// The five cells are left as OlpGridCreate made them; no shape is put in.
OlpVolume* WithoutBoxes()
{
    return OlpGridCreate(5);
}

} // namespace

int WriteGridCorpus(const std::string& folder)
{
    const struct
    {
        const char* name;
        OlpVolume* (*make)();
        float minimumCellSize;
    } seeds[] = {
        {"one-cell.bin", OneCell, 0.0f},
        {"scattered.bin", ScatteredWithHugeBox, 0.0f},
        {"far-away.bin", TinyCellsFarAway, 0.001f},
        {"no-boxes.bin", WithoutBoxes, 0.0f},
    };
    for (const auto& seed : seeds) {
        OlpVolume* grid = seed.make();
        OlpGridBuild(grid, seed.minimumCellSize);
        std::vector<uint8_t> block(OlpGridDataSize(grid));
        // The packer must report exactly the size asked for; an empty block or another count is
        // treated as a failure.
        bool packed = !block.empty() && OlpGridPackData(grid, block.data(), block.size()) == block.size();
        OlpVolumeDestroy(grid);
        std::string path = folder + "/" + seed.name;
        // This text is printed when packing fails, because the short circuit then skips
        // ToolWriteFile. The first failure ends the run and leaves earlier files in place.
        std::string error = path + ": the grid cannot be packed";
        if (!packed || !ToolWriteFile(path, block.data(), block.size(), &error)) {
            std::fprintf(stderr, "physics-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s (%zu bytes)\n", path.c_str(), block.size());
    }
    return 0;
}
