// A start that the engine's memory runs short of, at every step of a level's
// start (the engine, the world, the start screen's pictures): it ends with a
// message that says memory ran out, or by std::bad_alloc (the shell's "Out of
// memory while starting."), or it starts. It never blames the data ("refused",
// "damaged", "cannot be used as written") nor stops without a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "framework/framework.h"
#include "framework/testing/configbuilder.h"
#include "framework/tests/frameworktesting.h"
#include "graphics/shared/skel/win/shellengine.h"

namespace {

// Blocks the engine may still have (-1: no limit).
long gBlocksLeft = -1;

// Whether one more block may be handed out (and counts it).
bool TakeBlock()
{
    if (gBlocksLeft == 0) {
        return false;
    }
    gBlocksLeft -= gBlocksLeft > 0 ? 1 : 0;
    return true;
}

void* Allocate(size_t size, uint32_t)
{
    return TakeBlock() ? std::malloc(size ? size : 1) : nullptr;
}

void* Reallocate(void* block, size_t size, uint32_t)
{
    return TakeBlock() ? std::realloc(block, size) : nullptr;
}

void* AllocateZeroed(size_t count, size_t size, uint32_t)
{
    return TakeBlock() ? std::calloc(count, size) : nullptr;
}

const MemoryTable kLimitedMemory = {Allocate, std::free, Reallocate, AllocateZeroed};

bool SaysMemoryRanOut(const std::string& box)
{
    return box.find("out of memory") != std::string::npos || box.find("Out of memory") != std::string::npos ||
           box.find("Cannot allocate memory") != std::string::npos;
}

class ConfigOutOfMemory : public SoftwareFrameworkTest
{
};

TEST_F(ConfigOutOfMemory, EveryStepNamesTheMemoryThatRanOut)
{
    ConfigBuilder config;
    config.Open("Config")
        .Open("Worlds")
        .Element("World", {{"filename", "world/level.bsp"}, {"name", "l"}, {"flags", "0"}})
        .Close();
    config.Open("Camera", {{"nearClip", "0.1"}, {"farClip", "500"}, {"fov", "45"}}).Close();
    config.Open("Hud").Close();
    RecordingApplication::EngineMemory() = &kLimitedMemory;
    int shortOfMemory = 0;
    bool started = false;
    for (long blocks = 0; !started && blocks < 10000000;
         blocks = blocks < 200 ? blocks + 20 : blocks * 3 / 2) {
        Boxes().clear();
        Framework().halt = false;
        gBlocksLeft = blocks;
        bool ranOut = false;
        std::string why;
        try {
            const ::testing::AssertionResult result = Start(config.Text());
            started = result && !Framework().halt;
            why = result.message();
        } catch (const std::bad_alloc&) {
            ranOut = true;
        }
        gBlocksLeft = -1;
        Stop();
        // A start the engine refused is named by the shell (the demo shows
        // it as "Error: Error initializing Ombrelight: <why>.").
        if (const std::string failure = ShellStartFailure(); !failure.empty()) {
            EXPECT_TRUE(SaysMemoryRanOut(failure)) << "with " << blocks << " engine blocks: " << failure;
            ranOut = ranOut || SaysMemoryRanOut(failure);
        }
        for (const std::string& box : Boxes()) {
            EXPECT_TRUE(SaysMemoryRanOut(box)) << "with " << blocks << " engine blocks: " << box;
            ranOut = ranOut || SaysMemoryRanOut(box);
        }
        EXPECT_TRUE(started || ranOut)
            << "with " << blocks << " engine blocks the start failed without a word: " << why;
        shortOfMemory += ranOut ? 1 : 0;
    }
    EXPECT_TRUE(started);
    EXPECT_GT(shortOfMemory, 5) << "the limits reached too few steps of the start";
}

} // namespace
