// The channel-parallel sampler messages of the LIR interpreter, answered by a fake sampler. Each
// message is decoded by its instruction's definition (per opcode: which register holds the
// coordinates, level of detail, reference and gradients), handed per channel to the setup's sampler
// function, and its answer written to the destination through the masks and the predicate:
// - sources read register 0 through their swizzle; the address modifiers apply to the coordinates
//   (float for samples, integer for texel loads and size queries), but never to the level of detail
//   in w of 90 and 91 when the coordinates are negated; the reference modifiers to the reference;
// - 90 and 101: integer coordinates, level in w; 91: level in w; 93: the reference replaces w;
//   94: x gradients in source 1, y gradients in source 2; 102: the level in source 1's x; 103: the
//   gradients (du/dx, du/dy, dv/dx, dv/dy) in source 1; 104: those and (dr/dx, dr/dy) in source 2;
//   105: the reference in source 1's x, the level in its y; 97 to 99: the level in w (the generation
//   4 message layout), 106: in x;
// - 96 (SIMD8): each of a vertex's four sub-channels is one message with the vertex's x, y, z, the
//   level in w and the reference of its own component of source 1; destination register c holds
//   component c of the four answers (the default channel mask only);
// - a message of size 2 (two registers per value: two header and two destination registers) writes
//   its answer into both destination registers; 96 takes size 1 only; other sizes, replicated
//   sources and a missing sampler function fail;
// - the render core 8 messages and buffer loads as LIRInterpreterSampling.cpp gives them.
#pragma once

#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/LIRInterpreterCPArithmetic.h"

#include <array>
#include <functional>

namespace lirtest
{

// One sampler message of one channel, as the sampler receives it.
struct SLIRSampleMessage
{
    unsigned int opcode = 0, channel = 0, resource = 0, sampler = 0;
    unsigned int subChannel = 0; // of the SIMD8 form
    CLIRWords coordinates{};     // w as the message carries it (the level, or 93's reference)
    bool hasLevel = false, hasReference = false, hasGradients = false;
    SLIRWord level, reference;
    std::array<SLIRWord, 3> ddx{}, ddy{};
    int64_t offsets[3] = {0, 0, 0};
    bool killPixel = false; // a channel-serial pixel-kill sample (the setup's killBit answers its bit)
};

// The sampler's answer: four words (x to w).
using LIRSampler = std::function<std::array<uint32_t, 4>(const SLIRSampleMessage&)>;

// Runs `i` when it is a channel-parallel sampler message; false (nothing done) otherwise.
bool ExecuteCPSample(const GHAL3D::CGen4LIRInstruction& i, ICPArithmeticMachine& machine, const LIRSampler& sampler,
                     unsigned int channel);

// Runs `i` when it is a channel-parallel raw or structured buffer load, reading `buffer` (resource,
// dword index); false (nothing done) otherwise. A run-time resource index, an address with a
// swizzle, modifiers or replication, and a missing buffer fail the run.
bool ExecuteCPLoad(const GHAL3D::CGen4LIRInstruction& i, ICPArithmeticMachine& machine,
                   const std::function<uint32_t(unsigned int, uint32_t)>& buffer);

} // namespace lirtest
