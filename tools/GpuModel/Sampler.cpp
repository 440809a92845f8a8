#include "tools/GpuModel/Sampler.h"

#include "tools/EuInterpreter/EUSamplerMessage.h"
#include "tools/GpuModel/GpuModel.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace gpuModel
{

namespace
{

constexpr uint32_t kSurface2D = 1;
constexpr uint32_t kB8G8R8A8Unorm = 0x0C0, kR8G8B8A8Unorm = 0x0C7;
constexpr uint32_t kRenderCore = 8;

// A signed fixed-point field of `bits` bits with `fraction` fraction bits.
float Fixed(uint32_t field, uint32_t bits, uint32_t fraction, bool isSigned)
{
    int32_t v = int32_t(field);
    if (isSigned && (field >> (bits - 1)) != 0)
        v -= int32_t(1u << bits);
    return float(v) / float(1u << fraction);
}

// GL's texel index of integer i on an axis of n texels under the address mode.
int32_t Wrap(int32_t i, int32_t n, uint32_t mode)
{
    switch (mode)
    {
    case kAddressWrap:
        return ((i % n) + n) % n;
    case kAddressMirror:
    {
        const int32_t m = ((i % (2 * n)) + 2 * n) % (2 * n) - n;
        return (n - 1) - (m >= 0 ? m : -(1 + m));
    }
    default: // clamp
        return i < 0 ? 0 : i >= n ? n - 1 : i;
    }
}

} // namespace

STexture ReadSampledSurface(const CGpuMemory& memory, uint64_t gpu, const std::string& where)
{
    const std::string what = where + "sampled surface state at " + Hex(gpu);
    uint32_t dw[6];
    for (uint32_t i = 0; i < 6; ++i)
        dw[i] = memory.Read32(gpu + 4 * i, what);
    const uint32_t type = Bits(dw[0], 31, 29), format = Bits(dw[0], 26, 18);
    if (type != kSurface2D)
    {
        throw CModelFault(what + ": surface type " + std::to_string(type) + " is not modelled for sampling");
    }
    if (format != kB8G8R8A8Unorm && format != kR8G8B8A8Unorm)
    {
        throw CModelFault(what + ": sampled format " + Hex(format) + " is not modelled");
    }
    if ((dw[3] & 2u) != 0)
    {
        throw CModelFault(what + ": sampling tiled surfaces is not modelled");
    }
    // Dword 0: vertical line stride and offset (12, 11); dword 3: depth (31:21); dword 4: minimum LOD
    // (31:28), first array element (27:17), multisampling (6:4); dword 5: x and y offsets.
    if ((dw[0] & 0x1800u) != 0 || Bits(dw[3], 31, 21) != 0 || (dw[4] & 0xFFFE0070u) != 0 ||
        (dw[5] & 0xFEF00000u) != 0)
    {
        throw CModelFault(what + " dwords " + Hex(dw[0]) + " " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": line strides, depth, array elements, a minimum LOD, multisampling and offsets are "
                          "not modelled for sampling");
    }
    STexture t;
    t.base = dw[1];
    t.width = Bits(dw[2], 18, 6) + 1;
    t.height = Bits(dw[2], 31, 19) + 1;
    t.pitch = Bits(dw[3], 19, 3) + 1;
    t.bgra = format == kB8G8R8A8Unorm;
    if (Bits(dw[2], 5, 2) != 0)
    {
        throw CModelFault(what + ": " + std::to_string(Bits(dw[2], 5, 2) + 1) +
                          " mip levels are not modelled for sampling");
    }
    if (t.pitch < 4 * t.width)
    {
        throw CModelFault(what + ": pitch " + std::to_string(t.pitch) + " is less than a row of " +
                          std::to_string(t.width) + " texels");
    }
    memory.Bytes(t.base, uint64_t(t.pitch) * (t.height - 1) + 4ull * t.width, what + " texels");
    return t;
}

SSamplerState ReadSamplerState(const CGpuMemory& memory, uint64_t gpu, const std::string& where)
{
    const std::string what = where + "sampler state at " + Hex(gpu);
    uint32_t dw[4];
    for (uint32_t i = 0; i < 4; ++i)
        dw[i] = memory.Read32(gpu + 4 * i, what);
    if ((dw[0] & (1u << 31)) != 0)
    {
        throw CModelFault(what + ": the sampler is disabled");
    }
    SSamplerState s;
    s.mipFilter = Bits(dw[0], 21, 20);
    s.magFilter = Bits(dw[0], 19, 17);
    s.minFilter = Bits(dw[0], 16, 14);
    for (uint32_t f : {s.magFilter, s.minFilter})
    {
        if (f != kFilterNearest && f != kFilterLinear)
        {
            throw CModelFault(what + ": map filter " + std::to_string(f) + " is not modelled");
        }
    }
    if (s.mipFilter == 2)
    {
        throw CModelFault(what + ": mip filter 2 is not a mip filter");
    }
    if (Bits(dw[0], 26, 22) != 0)
    {
        throw CModelFault(what + ": base mip level " + std::to_string(Bits(dw[0], 26, 22)) + " is not modelled");
    }
    // Dword 3: chroma key (25).
    if ((dw[3] & (1u << 25)) != 0)
    {
        throw CModelFault(what + ": chroma keying is not modelled");
    }
    s.bias = Fixed(Bits(dw[0], 13, 3), 11, 6, true);
    s.maxLod = Fixed(Bits(dw[1], 21, 12), 10, 6, false);
    s.minLod = Fixed(Bits(dw[1], 31, 22), 10, 6, false);
    s.addressU = Bits(dw[1], 8, 6);
    s.addressV = Bits(dw[1], 5, 3);
    for (uint32_t a : {s.addressU, s.addressV})
    {
        if (a != kAddressWrap && a != kAddressMirror && a != kAddressClamp)
        {
            throw CModelFault(what + ": address mode " + std::to_string(a) + " is not modelled");
        }
    }
    return s;
}

std::array<float, 4> ReadTexel(const CGpuMemory& memory, const STexture& texture, uint32_t x, uint32_t y)
{
    const uint8_t* p = memory.Bytes(texture.base + uint64_t(y) * texture.pitch + 4ull * x, 4, "texel");
    std::array<float, 4> rgba;
    for (uint32_t c = 0; c < 4; ++c)
        rgba[c] = float(p[c]) / 255.0f;
    if (texture.bgra)
        std::swap(rgba[0], rgba[2]);
    return rgba;
}

std::array<float, 4> Filter(const CGpuMemory& memory, const STexture& texture, const SSamplerState& sampler,
                            uint32_t filter, float u, float v, int offsetU, int offsetV)
{
    const int32_t w = int32_t(texture.width), h = int32_t(texture.height);
    const double x = double(u) * w + offsetU, y = double(v) * h + offsetV;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9)
    {
        throw CModelFault("texture coordinates " + std::to_string(u) + ", " + std::to_string(v) +
                          " are not modelled");
    }
    if (filter == kFilterNearest)
    {
        const int32_t i = Wrap(int32_t(std::floor(x)), w, sampler.addressU);
        const int32_t j = Wrap(int32_t(std::floor(y)), h, sampler.addressV);
        return ReadTexel(memory, texture, uint32_t(i), uint32_t(j));
    }
    const double xs = x - 0.5, ys = y - 0.5;
    const int32_t i0 = int32_t(std::floor(xs)), j0 = int32_t(std::floor(ys));
    const double a = xs - std::floor(xs), b = ys - std::floor(ys);
    const int32_t is[2] = {Wrap(i0, w, sampler.addressU), Wrap(i0 + 1, w, sampler.addressU)};
    const int32_t js[2] = {Wrap(j0, h, sampler.addressV), Wrap(j0 + 1, h, sampler.addressV)};
    std::array<float, 4> out{};
    for (uint32_t k = 0; k < 4; ++k)
    {
        const double weight = (k % 2 ? a : 1 - a) * (k / 2 ? b : 1 - b);
        const std::array<float, 4> t = ReadTexel(memory, texture, uint32_t(is[k % 2]), uint32_t(js[k / 2]));
        for (uint32_t c = 0; c < 4; ++c)
            out[c] += float(weight * t[c]);
    }
    return out;
}

void AnswerSampleMessage(const SContextState& state, const CGpuMemory& memory, const eutest::SEUSend& send,
                         std::vector<uint32_t>& response, const std::string& where)
{
    SSamplerTables tables;
    tables.renderCore = kRenderCore;
    tables.surfaceBase = state.surfaceBase;
    tables.bindingTable = state.surfaceBase + state.bindingTables[2];
    tables.samplers = state.dynamicBase + state.samplers[2];
    AnswerSampleMessage(tables, memory, send, response, where);
}

void AnswerSampleMessage(const SSamplerTables& tables, const CGpuMemory& memory, const eutest::SEUSend& send,
                         std::vector<uint32_t>& response, const std::string& where)
{
    eutest::SEUSamplerMessage m;
    const std::string refused = eutest::ReadSamplerMessage(tables.renderCore, send, m);
    if (!refused.empty())
    {
        throw CModelFault(where + refused);
    }
    const char* names[] = {"sample", "sample with a LOD bias", "sample at a LOD", "sample with a comparison",
                           "texel load", "size query", "compare with a LOD bias", "compare at a LOD",
                           "sample with gradients"};
    if (m.simd4x2 || m.killPixel ||
        (m.form != eutest::EEUSampleForm::Sample && m.form != eutest::EEUSampleForm::Bias &&
         m.form != eutest::EEUSampleForm::Lod))
    {
        throw CModelFault(where + "sampler message " + Hex(send.Descriptor) + ": " +
                          (m.simd4x2 ? std::string("SIMD4x2 messages")
                           : m.killPixel ? std::string("the pixel-kill sample")
                                         : std::string(names[int(m.form)]) + " messages") +
                          " are not modelled");
    }
    const std::string entry = "pixel binding-table entry " + std::to_string(m.bindingTable);
    if (m.sampler >= tables.samplerCount)
    {
        throw CModelFault(where + "pixel sampler " + std::to_string(m.sampler) + " is beyond the " +
                          std::to_string(tables.samplerCount) + " sampler states of the stage");
    }
    const uint32_t offset = memory.Read32(tables.bindingTable + 4ull * m.bindingTable, where + entry);
    if ((offset & 0x1Fu) != 0)
    {
        throw CModelFault(where + entry + " " + Hex(offset) + " is not 32-byte aligned");
    }
    const STexture texture = ReadSampledSurface(memory, tables.surfaceBase + offset, where + entry + ": ");
    const SSamplerState sampler = ReadSamplerState(memory, tables.samplers + 16ull * m.sampler,
                                                   where + "pixel sampler " + std::to_string(m.sampler) + ": ");

    std::vector<std::array<uint32_t, 4>> texels(m.channels, std::array<uint32_t, 4>{});
    for (uint32_t first = 0; first < m.channels; first += 4)
    {
        if (((send.ChannelMask >> (send.ChannelOffset + first)) & 0xFu) == 0)
            continue;
        // The subspan's level of detail from its pixels' differences (pixels 0, 1 the upper pair).
        auto coordinate = [&](uint32_t c, uint32_t k) { return std::bit_cast<float>(m.coordinates[first + c][k]); };
        const double dudx = (coordinate(1, 0) - coordinate(0, 0)) * double(texture.width);
        const double dvdx = (coordinate(1, 1) - coordinate(0, 1)) * double(texture.height);
        const double dudy = (coordinate(2, 0) - coordinate(0, 0)) * double(texture.width);
        const double dvdy = (coordinate(2, 1) - coordinate(0, 1)) * double(texture.height);
        const double rho = std::max(std::sqrt(dudx * dudx + dvdx * dvdx), std::sqrt(dudy * dudy + dvdy * dvdy));
        for (uint32_t c = first; c < first + 4; ++c)
        {
            if (((send.ChannelMask >> (send.ChannelOffset + c)) & 1u) == 0)
                continue;
            const float extra = std::bit_cast<float>(m.extra[c]);
            double lod = m.form == eutest::EEUSampleForm::Lod ? double(extra) : std::log2(rho);
            lod += sampler.bias + (m.form == eutest::EEUSampleForm::Bias ? double(extra) : 0.0);
            lod = std::min(std::max(lod, double(sampler.minLod)), double(sampler.maxLod));
            // One level: the level of detail only chooses between the filters.
            const uint32_t filter = lod > 0 ? sampler.minFilter : sampler.magFilter;
            const std::array<float, 4> rgba =
                Filter(memory, texture, sampler, filter, std::bit_cast<float>(m.coordinates[c][0]),
                       std::bit_cast<float>(m.coordinates[c][1]), m.offsets[0], m.offsets[1]);
            for (uint32_t k = 0; k < 4; ++k)
                texels[c][k] = AsBits(rgba[k]);
        }
    }
    eutest::WriteSamplerResponse(m, send, texels, response);
}

void InstallSampler(eutest::CEUMachine& machine, const SSamplerTables& tables, const CGpuMemory& memory,
                    const std::string& where)
{
    constexpr unsigned kSampler = 2;
    machine.SetResponder(kSampler,
                         [tables, &memory, where](const eutest::SEUSend& send, std::vector<uint32_t>& response,
                                                  std::string& error)
                         {
                             try
                             {
                                 AnswerSampleMessage(tables, memory, send, response, where);
                                 return true;
                             }
                             catch (const CModelFault& fault)
                             {
                                 error = fault.what();
                                 return false;
                             }
                         });
}

void InstallSampler(eutest::CEUMachine& machine, const SContextState& state, const CGpuMemory& memory,
                    const std::string& where)
{
    constexpr unsigned kSampler = 2;
    machine.SetResponder(kSampler,
                         [&state, &memory, where](const eutest::SEUSend& send, std::vector<uint32_t>& response,
                                                  std::string& error)
                         {
                             try
                             {
                                 AnswerSampleMessage(state, memory, send, response, where);
                                 return true;
                             }
                             catch (const CModelFault& fault)
                             {
                                 error = fault.what();
                                 return false;
                             }
                         });
}

} // namespace gpuModel
