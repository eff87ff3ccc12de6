// The animation registry: a fixed table of shared, counted ".anm" entries.
#include "framework/animationfile.h"

#include <strings.h>

#include <cstdio>

#include "framework/engineerror.h"
#include "graphics/animation/animation.h"
#include "graphics/shared/skel/win/shellpath.h"

namespace {

struct Registry
{
    CAnimationFile* slots[kMaxAnimations] = {};
    // One past the highest slot handed out, not the number of live entries, so slots below it may
    // be null.
    int32_t used = 0;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

CAnimationFile* GetAnimation(const char* fileName)
{
    Registry& registry = TheRegistry();
    if (registry.used >= kMaxAnimations) {
        ReportEngineError("Too much animations ; please increase __OLAIGE_ANIMATION_MAX_ANIMATIONS value");
        return nullptr;
    }
    if (!fileName)
        return nullptr;
    for (int32_t i = 0; i < registry.used; ++i) {
        CAnimationFile* entry = registry.slots[i];
        // The null test skips slots emptied by ReleaseAnimation. Names are compared as given,
        // before any path conversion, so two spellings of one path make two entries.
        if (entry && strcasecmp(entry->fileName, fileName) == 0) {
            ++entry->referenceCount;
            return entry;
        }
    }
    // The count starts at 1 in the member initialiser, which is this caller's reference.
    auto* entry = new CAnimationFile();
    std::snprintf(entry->fileName, sizeof entry->fileName, "%s", fileName);
    char* path = ShellMakeNativePath(fileName);
    // Without a converted path the name is tried as it was given.
    entry->animation = AnimationReadFile(path ? path : fileName);
    ShellFreePath(path);
    if (!entry->animation) {
        // Nothing has been stored yet, so a failed read uses up no slot and a later call tries the
        // file again.
        delete entry;
        return nullptr;
    }
    registry.slots[registry.used++] = entry;
    return entry;
}

void ReleaseAnimation(CAnimationFile* entry)
{
    Registry& registry = TheRegistry();
    for (int32_t i = 0; entry && i < registry.used; ++i) {
        // The pointer is compared with the slots before it is dereferenced, so an entry the
        // registry does not hold is not read.
        if (registry.slots[i] != entry)
            continue;
        if (--entry->referenceCount <= 0) {
            AnimationDestroy(entry->animation);
            delete entry;
            // The slot is emptied but used stays, because the other entries keep their places.
            registry.slots[i] = nullptr;
        }
        return;
    }
}

int32_t AnimationSlotsUsed()
{
    return TheRegistry().used;
}

void ResetAnimationRegistry()
{
    Registry& registry = TheRegistry();
    // Counts are ignored here, so entry pointers still held elsewhere, such as in animation
    // commands, dangle after this call.
    for (int32_t i = 0; i < registry.used; ++i) {
        if (registry.slots[i]) {
            AnimationDestroy(registry.slots[i]->animation);
            delete registry.slots[i];
            registry.slots[i] = nullptr;
        }
    }
    registry.used = 0;
}
