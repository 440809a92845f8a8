// Placement of a texture's faces, layers, slices and levels in its one 2D GPU surface, the padded
// extent of that surface, and the per-slice transfer count that sizes a kernel object's layout block.
// Sizes are in pixels, or in 4x4 blocks for compressed rows; samples is 1 or 4.
#pragma once

#include <stdint.h>

struct GLDTextureStateRec;

void glrLevelOffsetXY(const GLDTextureStateRec* state, int width, int height, int depth, int compressed,
                      int level, int face, int slice, int samples, int* x, int* y);
void glrComputeBufferWidthHeight(const GLDTextureStateRec* state, int* width, int* height, int depth,
                                 int faces, int levels, int compressed, int samples);
void compute2DBufferWidthHeight(int* width, int* height, int levels, int compressed, int samples);
uint32_t numberOfBlitTransfers(uint32_t depth, bool halveDepth, uint32_t firstLevel, uint32_t lastLevel,
                               uint32_t faces);
