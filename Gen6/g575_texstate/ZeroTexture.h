// Zero textures (one per target and row, kept by the shared group) and a context's antialiased-point
// texture, each over a framework texture state the plug-in owns (the record's private buffer).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDSharedRec;
struct GLDContextRec;
struct GLDTextureRec;

enum : uint32_t
{
    kGLRPointTextureBytes = 5461, // 64 x 64 + 32 x 32 + ... + 1 x 1 alpha bytes
};

// A 1 x 1 texture of (0, 0, 0, 255) (depthRow: depth 0) for a framework target index 0..10, dirty 7.
GLDTextureRec* glrCreateZeroTexture(GLDSharedRec* shared, uint32_t depthRow, uint32_t target);
// The seven levels of the point texture, level after level.
const uint8_t* z840aaPointTexture();
// Makes the context's point texture once; it loads all seven levels on first use.
extern "C" GLD_EXPORT void glrKorvaGenerateAAPointTexture(GLDContextRec* context);

const char* OGLCullToString(uint16_t value);
const char* OGLLogicOpToString(uint16_t value);
const char* OGLFilterModeToString(uint16_t value);
const char* OGLAddressModeToString(uint16_t value);
