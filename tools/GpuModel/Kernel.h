// What the shader stages share: a kernel loaded from GPU memory into the EU interpreter, and the push
// constants a stage's constant command names.
#pragma once

#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;

// The kernel at `gpu` loaded into a machine of the render core (8 or 7): the words up to the first that
// does not decode (at most 64 KiB). A CModelFault (prefixed by `fail`) when none loads. Each call gives a
// new machine; the decode is kept and reused while the bytes of that range are unchanged.
std::unique_ptr<eutest::CEUMachine> LoadKernel(const CGpuMemory& memory, uint64_t gpu, const std::string& fail,
                                               uint32_t renderCore = 8);

// The 256-bit rows of the valid buffers of the push-constant command with header key `key` (buffers in
// order, each from the dynamic-state base); none without the command.
std::vector<std::array<uint32_t, 8>> PushConstants(const SContextState& state, uint32_t key,
                                                   const CGpuMemory& memory, const std::string& fail);

} // namespace gpuModel
