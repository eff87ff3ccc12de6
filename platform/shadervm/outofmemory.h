// Memory that runs out inside the device libraries (shadervm, d3dx9, d3d9) is
// told by the result of the call that ran out, as Direct3D 9 and D3DX tell it
// (E_OUTOFMEMORY, D3DERR_OUTOFVIDEOMEMORY, a null program): no std::bad_alloc
// leaves their entry points. The lowest of the three holds the one helper.
#pragma once

#include <new>

/// Runs `work` and returns what it returns; `outOfMemory` when an allocation in
/// it fails. `work` must leave its object as it found it when it runs out
/// (allocate first, then change), so that the caller can go on after the failure.
template <typename Result, typename Work> Result UnlessOutOfMemory(Result outOfMemory, Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    }
}
