// What the generation 6 emission passes and their size functions share: the groups of direct-state word 0
// bits that gate each part of a pass, the register numbers of the workaround writes, and the entry of a
// depth resource's per-level companion table that names its stencil and hierarchical-depth buffers.
#pragma once

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/state/Gen6StateProcessorContext.h"

#include <stdint.h>

namespace GHAL3D
{

constexpr uint64_t G6Bit(uint32_t bit)
{
    return 1ull << bit;
}
constexpr bool G6Has(uint64_t word, uint32_t bit)
{
    return ((word >> bit) & 1u) != 0;
}
// Bits 0 .. n - 1.
constexpr uint64_t G6LowMask(uint32_t n)
{
    return n >= 64 ? ~0ull : G6Bit(n) - 1;
}

// Direct word 0 groups. Group 1: the fixed-function parameters and register write 1; group 2:
// multisampling and register write 2; group 4: depth, stencil and hierarchical depth.
constexpr uint64_t kGen6Group1 = G6Bit(0) | G6Bit(2) | G6Bit(3) | G6Bit(4) | G6Bit(5) | G6Bit(6) | G6Bit(14) | G6Bit(15) |
                                 G6Bit(16) | G6Bit(17) | G6Bit(19) | G6Bit(20) | G6Bit(23) | G6Bit(40);
constexpr uint64_t kGen6Group2 = G6Bit(13) | G6Bit(18) | G6Bit(41);
constexpr uint64_t kGen6Group4 = G6Bit(1) | G6Bit(7) | G6Bit(37) | G6Bit(38);
// The commands the GPU does not pipeline: a sync that writes one asks for a command-streamer stall.
constexpr uint64_t kGen6NonPipelined = 0x60001BFFFFull;
// The register writes (bits 40-43), and the unit and pointer commands after which a pass may end with a tag.
constexpr uint64_t kGen6RegisterWriteBits = 0xF0000000000ull;
constexpr uint64_t kGen6TaggedBits = 0xF1FCF000000ull;
// Direct word 1: one bit per vertex buffer.
constexpr uint64_t kGen6VertexBufferBits = 0x1FFFFFFFFull;
// Pending-flush bits that make the sync pass open with a pipe control: the caches and the two stalls.
constexpr uint32_t kGen6PendingFlushMask = 0x30003Fu;

constexpr uint32_t kGen6Register2090 = 0x2090; // before strips-and-fans state
constexpr uint32_t kGen6Register2124 = 0x2124; // before depth-buffer state
constexpr uint32_t kGen6HazardStores = 8;      // store-data-immediate writes after a read-after-write hazard
constexpr uint32_t kGen6UrbFenceVertexEntries = 24;

// One level's entry of a depth resource's companion table (CResource::GetDepthStencilData): the
// hierarchical-depth and separate-stencil resources, and whether each is present.
struct SGen6DepthCompanion
{
    CResource* HierDepth;
    CResource* Stencil;
    uint8_t HierDepthPresent;
    uint8_t StencilPresent;
    uint8_t Reserved[64 - 2 * sizeof(CResource*) - 2];
};
static_assert(sizeof(SGen6DepthCompanion) == 64, "64-byte entries in both data models");

} // namespace GHAL3D
