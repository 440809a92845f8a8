// What the loader and the kernel-object makers read of a texture's framework state: the first stored
// level (size without the border, format and type) and the face and level counts of its object.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDRecords.h"

struct GLRStoredLevel
{
    uint32_t width, height, depth;
    uint32_t format, type;
    uint32_t rowLength;
};

struct GLRLoadCounts
{
    uint32_t faces;
    uint32_t first;
    uint32_t levels;
};

GLRStoredLevel glrFirstStoredLevel(const GLDTextureStateRec* state);
// Rectangle textures keep one level from level 0.
GLRLoadCounts glrLoadCounts(const GLDTextureStateRec* state);
