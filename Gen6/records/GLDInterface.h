// The plug-in's exported GLD entry points (C linkage) as the framework calls them, and the
// marker that exports them. Everything else in the plug-in is hidden.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDRecords.h"

#define GLD_EXPORT __attribute__((visibility("default")))

extern "C" GLD_EXPORT void* gldInitializeLibrary(const uint32_t* services, const uint8_t* sharedFlags,
                                                 uint32_t displayMask, GLDSurfaceFlushFunc surfaceFlush,
                                                 GLDDrawableFunc drawable, uint32_t unused);
extern "C" GLD_EXPORT void gldTerminateLibrary(void);
extern "C" GLD_EXPORT uint32_t gldGetVersion(uint32_t* major, uint32_t* minor, uint32_t* sub,
                                             uint32_t* renderer);
extern "C" GLD_EXPORT GLDError gldGetRendererInfo(GLDRendererInfoRec* info, uint32_t displayMask);
extern "C" GLD_EXPORT const char* gldGetString(uint32_t displayMask, uint32_t name);

extern "C" GLD_EXPORT GLDError gldChoosePixelFormat(GLDPixelFormatRec** formats, const uint32_t* attributes);
extern "C" GLD_EXPORT GLDError gldDestroyPixelFormat(GLDPixelFormatRec* formats);

extern "C" GLD_EXPORT int32_t gldCreateComputeContext(void);
extern "C" GLD_EXPORT int32_t gldDestroyComputeContext(void);
