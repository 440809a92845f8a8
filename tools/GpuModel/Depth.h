// The stencil and depth tests and writes of a pixel: the depth-stencil state's functions, operations
// of both faces, masks and write enables, the colour calculator's references, on the depth buffer its
// command describes (linear 16-bit UNORM, 24-bit UNORM and 32-bit float depth; the stencil in the top
// byte of 24-bit depth with stencil); with the depth test off a depth write enable writes every pixel
// the stencil test passes.
#pragma once

#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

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
    // Stencil: faces 0 front, 1 back (the front's without two-sided stencil).
    bool stencil = false, stencilWrite = false;
    struct SFace
    {
        uint32_t function = 0, fail = 0, depthFail = 0, pass = 0; // operations: 0 keep, 1 zero, 2 replace,
        uint32_t testMask = 0, writeMask = 0, reference = 0;      // 3 and 4 saturating increment and
    };                                                            // decrement, 5 and 6 wrapping, 7 invert
    SFace faces[2];
};

// The test the state gives; a CModelFault for a depth format, tiling or field the model does not
// implement, a depth or stencil test or depth write without a depth buffer, or a stencil test on a
// format without stencil.
SDepthTest ReadDepthTest(const SContextState& state, const CGpuMemory& memory, const std::string& where);

// The depth buffer of a depth-buffer command (its dwords, header first) into `t`: the same faults.
// With `state` (render core 8) hierarchical depth and separate stencil are taken when their buffers'
// state is there: the hierarchical depth buffer as a resolve-free companion (never read or written; the
// depth buffer holds the depth), a stencil test on the separate stencil buffer a fault.
void ReadDepthBuffer(const std::vector<uint32_t>& command, const CGpuMemory& memory, SDepthTest& t,
                     const std::string& where, const SContextState* state = nullptr);
// The same with the state commands of a context of either core (render core 7's too): hierarchical
// depth and separate stencil taken as above.
void ReadDepthBuffer(const std::vector<uint32_t>& command, const CGpuMemory& memory, SDepthTest& t,
                     const std::string& where, const std::map<uint64_t, std::vector<uint32_t>>& commands);

// A depth clear (windower state dword 4 bit 30) of render core 8: every pixel the triangles cover
// inside `bounds` takes the clear parameters' value in the depth buffer (the stencil byte of a 24-bit
// format kept); no test runs. It needs hierarchical depth on, a valid clear value and no thread
// dispatch; anything else is a CModelFault. Answers the pixels written.
struct SPixelRect;
struct SSetupTriangle;
uint64_t DepthClear(const SContextState& state, const std::vector<SSetupTriangle>& triangles,
                    const SPixelRect& bounds, const CGpuMemory& memory, const std::string& where);
// The depth writes of a depth clear of either core, on the state commands given (the windower checked
// by the caller): the depth buffer with hierarchical depth on, the clear parameters' valid value into
// every covered pixel. Answers the pixels written.
uint64_t WriteDepthClear(const std::map<uint64_t, std::vector<uint32_t>>& commands,
                         const std::vector<SSetupTriangle>& triangles, const SPixelRect& bounds,
                         const CGpuMemory& memory, const std::string& fail);

// Tests the stencil and then the window depth z (clamped to 0 to 1) of pixel x, y for the face, applies
// the stencil operation of the outcome and, when both pass (a depth test that is off passes) and the
// depth write is on, stores the depth. A pixel outside the depth buffer fails.
bool DepthTest(const SDepthTest& test, const CGpuMemory& memory, uint32_t x, uint32_t y, float z,
               bool backFacing = false);

// Whether the pixels that pass the depth test add to the depth count: the windower state's statistics
// enable (dword 4 bit 31); without a windower state nothing is counted.
bool CountsDepth(const SContextState& state);

// The bytes of a depth value of the format; 0 for a format the model does not implement.
uint32_t DepthBytes(uint32_t format);

} // namespace gpuModel
