// The depth test and depth write of the pixels a triangle covers, before they are shaded (the model
// fails on kernels that kill pixels or compute depth, so the early test is the test): the
// depth-stencil state's function and write enable on the depth buffer its command describes (linear
// 16-bit UNORM, 24-bit UNORM and 32-bit float depth); with the test off a write enable writes every pixel.
#pragma once

#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <string>

namespace gpuModel
{

struct SContextState;

struct SDepthTest
{
    bool enabled = false;
    bool write = false;
    uint32_t function = 0; // 0 always, 1 never, 2 less, 3 equal, 4 less or equal, 5 greater, 6 not equal, 7 greater or equal
    uint64_t base = 0;
    uint32_t width = 0, height = 0, pitch = 0, format = 0;
};

// The test the state gives; a CModelFault for stencil testing, a depth format, tiling or field the
// model does not implement, or a depth test without a depth buffer.
SDepthTest ReadDepthTest(const SContextState& state, const CGpuMemory& memory, const std::string& where);

// Tests the window depth z (0 to 1) of pixel x, y and, when it passes and writes are on, stores it. A
// pixel outside the depth buffer fails.
bool DepthTest(const SDepthTest& test, const CGpuMemory& memory, uint32_t x, uint32_t y, float z);

// The bytes of a depth value of the format; 0 for a format the model does not implement.
uint32_t DepthBytes(uint32_t format);

} // namespace gpuModel
