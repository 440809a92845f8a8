// Draw kernels: follows the state of a submitted batch to the kernels it points at and lists each one
// from the simulated driver's GPU memory. The state base address holds no heap address of its own (the
// kernel driver patches it in): its token's patch-list entry names the heaps' kernel objects, the
// first the general-state heap, whose GPU address is the general-state base on render core 7 and the
// instruction base on render core 8. Render core 7 (the generation 4 family): the pipelined state pointers
// name the vertex, geometry, clipper, strips-and-fans (setup) and windower unit states there, whose dword 0
// holds the kernel start pointer (the windower's kernels 1 to 3 in dwords 8 to 10); the geometry and clipper
// pointers carry their unit enable in bit 0, the vertex unit its enable in dword 6 bit 0. Render core 8
// (generation 6): the vertex-, geometry-shader and windower state commands hold the kernel start
// pointers relative to the instruction base (windower kernels 0, 1, 2 in dwords 1, 7, 8). All
// pointers are general-state or instruction-base offsets in bits 6-31. The windower's 8-, 16- and
// 32-pixel dispatch enables say which of its kernels runs which width; a width without a kernel pointer
// (the rest state without a pixel shader) is not listed.
#pragma once

#include "platform/sim/Driver.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/KernelListing/KernelListing.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace drawKernels
{

// A submitted buffer decoded, with the command area behind the commands.
struct SBatch
{
    std::vector<uint8_t> area; // the command area (the buffer after its 64-byte header)
    std::vector<cmdDecode::SCommand> commands;
    std::vector<uint32_t> patchList; // the entry dwords of its patch segments

    // Decodes a buffer as the client handed it over; false when its token chain leaves the buffer.
    bool Decode(const ksim::SubmittedBuffer& buffer, cmdDecode::EGeneration generation);
    // The patch-list entry of the token at the command area's byte offset (opcode, length, token index,
    // payload); empty when there is none.
    std::vector<uint32_t> PatchEntry(uint32_t tokenOffset) const;
    // Dword i of the command; 0 beyond the area.
    uint32_t Dw(const cmdDecode::SCommand& c, uint32_t i) const;
    // The first command of the name; null when none.
    const cmdDecode::SCommand* Find(const std::string& name) const;
    std::vector<const cmdDecode::SCommand*> Primitives() const;
};

struct SKernel
{
    std::string unit;                      // "vertex", "geometry", "clipper", "setup", "pixel"
    uint32_t width = 0;                    // pixel kernels: 8, 16 or 32 pixels a dispatch
    std::string source;                    // where the pointer was read, e.g. "Windower dword 8"
    uint32_t pointer = 0;                  // as the state holds it: offset from the base
    uint64_t address = 0;                  // base + pointer
    kernelListing::SKernelListing listing; // from GPU memory at the address
};

struct SDrawKernels
{
    uint32_t renderCore = 0;
    uint64_t base = 0; // general-state base (7) or instruction base (8)
    bool dispatch8 = false, dispatch16 = false, dispatch32 = false; // the windower's width enables
    bool threadDispatch = false;  // the windower starts pixel threads at all
    std::vector<SKernel> kernels; // in pipeline order; pixel kernels by width
    std::string error;            // a link of the chain that could not be followed; empty when all were

    // The kernel of the unit (and width); null when the state points at none.
    const SKernel* Find(const std::string& unit, uint32_t width = 0) const;
};

// The kernels the state in force at the batches' first primitive points at (the last state commands
// of each kind before it, across the batches in order), read from GPU memory at once.
SDrawKernels FindKernels(const std::vector<SBatch>& batches, uint32_t renderCore);

} // namespace drawKernels
