// The index buffers of stream-output targets: a zero-filled buffer of per-thread 32-bit write counters,
// viewed as a buffer state of format 27, that a target's resource (or, for a copy, its parent) records.
// Every surface state of the resource shares the one buffer; the record counts them, each later user takes a
// reference on the buffer that its delete gives back, and the last to go hands the buffer to the resource
// manager, which frees it once the GPU is done with it.
#pragma once

#include "GHAL3D/base/Result.h"

#include <stdint.h>

namespace GHAL3D
{

class CBufferState;
class CContext;
class CResource;
class CSurfaceState;

class CStreamOutputIndexBuffers
{
public:
    // One more user of the surface's index buffer, made with 'size' bytes when the resource has none.
    // Success, with nothing made, for a surface without a resource.
    static RETVAL Create(CContext* context, CSurfaceState* state, uint32_t size);
    // The index buffer's resource recorded by the resource or its parent; null without one.
    static CResource* Get(CResource* resource);
    // The buffer state over that index buffer; null without one.
    static CBufferState* GetState(CResource* resource);
    // One user fewer; the last one clears the field that held the record and gives the buffer back.
    static void Delete(CContext* context, CSurfaceState* state);
};

} // namespace GHAL3D
