// The sampler of the pixel stage: the sample messages of a kernel (plain, with a LOD bias, with a LOD;
// SIMD8 and SIMD16) answered from the surface state of the binding-table entry and the sampler state
// they name. Linear 2D surfaces of the UNORM, float and block-compressed formats of SampledFormat, with
// their mip levels laid out below level 0; nearest and linear filters and mip filters; the wrap, mirror
// and clamp address modes; the level of detail of each subspan from its coordinates' differences,
// choosing the minification or magnification filter and the levels. What is not modelled is a
// CModelFault naming it.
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

// A sampled 2D surface, or one level of it: level 0's (or the level's) base, size and pitch; the
// hardware surface format; the levels from the surface's minimum LOD and the mip count.
struct STexture
{
    uint64_t base = 0;
    uint32_t width = 0, height = 0, pitch = 0; // pitch in bytes
    uint32_t format = 0x0C7;                   // R8G8B8A8_UNORM
    uint32_t firstLevel = 0, levels = 1;
    bool fourRowAlignment = false;             // levels' heights aligned to 4 rows, else 2
    uint32_t type = 1;                         // surface type: 1 2D, 2 3D, 3 cube
    uint32_t depth = 1;                        // a 3D surface's slices at level 0
};

// Slice `z` of level 0 of a 3D surface (slices one below another, each the level's aligned height
// apart), or face `z` of a cube surface (faces +X, -X, +Y, -Y, +Z, -Z one below another, h0 + h1 + 11 j
// rows apart with h0, h1 the first two levels' heights aligned to the alignment j), as a 2D texture
// of its levels.
STexture Slice(const STexture& texture, uint32_t z);

// What a sampled format's texels hold: bytes a texel (a 4 x 4 block for the compressed formats).
struct SSampledFormat
{
    uint32_t code;
    const char* name;
    uint32_t bytes;
    bool compressed;
};
// The row of a hardware surface format the sampler models, or null.
const SSampledFormat* SampledFormat(uint32_t code);

// Level `level` of the surface (counted from level 0 of its layout) as a one-level texture: its base at
// its place in the layout below level 0 (level 1 under level 0, level 2 right of level 1, each later
// level under the one before), its size halved per level.
STexture Level(const STexture& texture, uint32_t level);

// Sampler-state address modes and filters.
enum : uint32_t
{
    kAddressWrap = 0,
    kAddressMirror = 1,
    kAddressClamp = 2,
    kAddressBorder = 4,
    kMipNone = 0,
    kMipNearest = 1,
    kMipLinear = 3,
    kFilterNearest = 0,
    kFilterLinear = 1,
};

struct SSamplerState
{
    uint32_t magFilter = kFilterNearest, minFilter = kFilterNearest, mipFilter = 0;
    uint32_t addressU = kAddressClamp, addressV = kAddressClamp, addressR = kAddressClamp;
    float bias = 0.0f, minLod = 0.0f, maxLod = 0.0f;
    uint64_t border = 0; // the 48-byte border-colour block, for the border mode
    // The prefilter (shadow) operation of d0 2:0: the condition, texel OP reference, under which a
    // compared texel fails (0.0); 0 always, 1 never, 2 less, 3 equal, 4 less or equal, 5 greater,
    // 6 not equal, 7 greater or equal. Read by the compare messages only.
    uint32_t prefilter = 0;
};

// The texel of a depth format after the comparison with `reference`: the channels that hold the
// depth become 1.0 when the prefilter condition fails, else 0.0; a CModelFault for other formats.
std::array<float, 4> CompareTexel(std::array<float, 4> texel, uint32_t format, uint32_t prefilter, float reference);

// The border colour a surface of the format samples: the entry of the 48-byte block at `block` for
// its kind of channel (UNORM8 for the 8-bit and narrower UNORM and block formats, UNORM16, 16- and
// 32-bit float; the 32-bit float entry for the 24-bit UNORM and 32-bit float depth formats), RGBA, as
// given whatever channels the format has; a CModelFault for other formats.
std::array<float, 4> BorderColour(const CGpuMemory& memory, uint64_t block, uint32_t format);

// The surface state at `gpu` read for sampling; a CModelFault for what it cannot sample.
STexture ReadSampledSurface(const CGpuMemory& memory, uint64_t gpu, const std::string& where);
// The 16-byte sampler state at `gpu` (its border-colour pointer from `borderBase`); a CModelFault for
// what it does not model.
SSamplerState ReadSamplerState(const CGpuMemory& memory, uint64_t gpu, const std::string& where,
                               uint64_t borderBase = 0);

// Texel x, y of the surface: RGBA in [0, 1].
std::array<float, 4> ReadTexel(const CGpuMemory& memory, const STexture& texture, uint32_t x, uint32_t y);

// The filtered value at normalized u, v with the filter given (texel offsets added in texels).
// With a reference, each texel (and the border colour) is compared before it is filtered.
std::array<float, 4> Filter(const CGpuMemory& memory, const STexture& texture, const SSamplerState& sampler,
                            uint32_t filter, float u, float v, int offsetU = 0, int offsetV = 0,
                            const float* reference = nullptr);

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
    uint64_t borderBase = 0; // what the sampler states' border-colour pointers are from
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
