// The host's shared memory surfaces: a surface of planes with their bytes per element, and the calls
// that bind a surface (or one plane) to the GPU device before it samples or writes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/IOKit.h"

struct IOSurfaceObject;
typedef IOSurfaceObject* IOSurfaceRef;

#ifdef __cplusplus
extern "C"
{
#endif

    // 0 for an unknown surface or plane.
    size_t IOSurfaceGetBytesPerElementOfPlane(IOSurfaceRef surface, size_t plane);
    uint32_t IOSurfaceGetID(IOSurfaceRef surface);
    kern_return_t IOSurfaceBindAccel(IOSurfaceRef surface, uint32_t acceleratorId, uint32_t word);
    kern_return_t IOSurfaceBindAccelOnPlane(IOSurfaceRef surface, uint32_t acceleratorId, uint32_t word,
                                            uint32_t plane);

#ifdef __cplusplus
}
#endif
