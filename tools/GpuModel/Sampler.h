// The sampler of the pixel stage: the sample messages of a kernel (plain, with a LOD bias, with a LOD;
// SIMD8 and SIMD16) answered from the surface state of the binding-table entry and the sampler state
// they name. Linear 2D surfaces of 8-bit RGBA and BGRA UNORM; nearest and linear filters; the wrap,
// mirror and clamp address modes; the level of detail of each subspan from its coordinates' differences,
// choosing the minification or magnification filter. What is not modelled is a CModelFault naming it.
#pragma once

#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;

// A sampled 2D surface: its one level.
struct STexture
{
    uint64_t base = 0;
    uint32_t width = 0, height = 0, pitch = 0; // pitch in bytes
    bool bgra = false;                         // blue in byte 0
};

// Sampler-state address modes and filters.
enum : uint32_t
{
    kAddressWrap = 0,
    kAddressMirror = 1,
    kAddressClamp = 2,
    kFilterNearest = 0,
    kFilterLinear = 1,
};

struct SSamplerState
{
    uint32_t magFilter = kFilterNearest, minFilter = kFilterNearest, mipFilter = 0;
    uint32_t addressU = kAddressClamp, addressV = kAddressClamp; // the r mode does not reach 2D
    float bias = 0.0f, minLod = 0.0f, maxLod = 0.0f;
};

// The surface state at `gpu` read for sampling; a CModelFault for what it cannot sample.
STexture ReadSampledSurface(const CGpuMemory& memory, uint64_t gpu, const std::string& where);
// The 16-byte sampler state at `gpu`; a CModelFault for what it does not model.
SSamplerState ReadSamplerState(const CGpuMemory& memory, uint64_t gpu, const std::string& where);

// Texel x, y of the surface: RGBA in [0, 1].
std::array<float, 4> ReadTexel(const CGpuMemory& memory, const STexture& texture, uint32_t x, uint32_t y);

// The filtered value at normalized u, v with the filter given (texel offsets added in texels).
std::array<float, 4> Filter(const CGpuMemory& memory, const STexture& texture, const SSamplerState& sampler,
                            uint32_t filter, float u, float v, int offsetU = 0, int offsetV = 0);

// Answers a sampler message of a pixel kernel of render core 8 into `response` (its words, as the
// message's response registers): the binding table and sampler pointers of the pixel stage in `state`.
void AnswerSampleMessage(const SContextState& state, const CGpuMemory& memory, const eutest::SEUSend& send,
                         std::vector<uint32_t>& response, const std::string& where);

// Where a stage's sampler messages find their states: the render core the messages are read for, the
// surface-state base, the stage's binding table and sampler states (GPU addresses) and the number of
// sampler states (a message naming one beyond is a CModelFault).
struct SSamplerTables
{
    uint32_t renderCore = 8;
    uint64_t surfaceBase = 0, bindingTable = 0, samplers = 0;
    uint32_t samplerCount = 16;
};
void AnswerSampleMessage(const SSamplerTables& tables, const CGpuMemory& memory, const eutest::SEUSend& send,
                         std::vector<uint32_t>& response, const std::string& where);
void InstallSampler(eutest::CEUMachine& machine, const SSamplerTables& tables, const CGpuMemory& memory,
                    const std::string& where);

// Makes the machine's sampler answer with AnswerSampleMessage; a fault becomes the machine's fault
// with the CModelFault's text.
void InstallSampler(eutest::CEUMachine& machine, const SContextState& state, const CGpuMemory& memory,
                    const std::string& where);

} // namespace gpuModel
