#include "tools/GpuModel/Depth.h"

#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <cmath>

namespace gpuModel
{

namespace
{

constexpr uint32_t kD32Float = 1, kD24UnormS8 = 2, kD24UnormX8 = 3, kD16Unorm = 5;
constexpr uint32_t kSurface2D = 1, kSurfaceNull = 7;

} // namespace

uint32_t DepthBytes(uint32_t format)
{
    switch (format)
    {
    case kD32Float:
    case kD24UnormS8:
    case kD24UnormX8:
        return 4;
    case kD16Unorm:
        return 2;
    default:
        return 0;
    }
}

SDepthTest ReadDepthTest(const SContextState& state, const CGpuMemory& memory, const std::string& where)
{
    SDepthTest t;
    if (!state.colorCalculatorValid[1])
    {
        throw CModelFault(where + "no depth-stencil state");
    }
    const std::string what = where + "depth-stencil state";
    const uint64_t at = state.dynamicBase + state.depthStencil;
    const uint32_t d0 = memory.Read32(at, what), d2 = memory.Read32(at + 8, what);
    if ((d0 & (1u << 31)) != 0)
    {
        throw CModelFault(what + " " + Hex(d0) + ": the stencil test is not modelled");
    }
    // Dword 2: bit 31 depth test, 29:27 function, 26 depth write.
    t.enabled = (d2 & (1u << 31)) != 0;
    t.function = Bits(d2, 29, 27);
    // Writes do not depend on the test: with the test off every pixel passes and writes.
    t.write = (d2 & (1u << 26)) != 0;
    if (!t.enabled && !t.write)
    {
        return t;
    }
    auto db = state.commands.find(StateKey(0x79050000u));
    if (db == state.commands.end())
    {
        throw CModelFault(where + "a depth test or write without depth-buffer state");
    }
    const std::vector<uint32_t>& dw = db->second;
    const std::string buffer = where + "depth buffer";
    const uint32_t type = Bits(dw[1], 31, 29);
    t.format = Bits(dw[1], 20, 18);
    if (type == kSurfaceNull || type != kSurface2D)
    {
        throw CModelFault(buffer + ": a depth test on a surface of type " + std::to_string(type));
    }
    if ((dw[1] & 0x08600000u) != 0 || DepthBytes(t.format) == 0)
    {
        throw CModelFault(buffer + " " + Hex(dw[1]) + ": tiling, separate stencil, hierarchical depth and format " +
                          std::to_string(t.format) + " are not modelled");
    }
    if (Bits(dw[3], 5, 2) != 0 || dw[4] != 0 || dw[5] != 0)
    {
        throw CModelFault(buffer + " dwords " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": levels, arrays and coordinate offsets are not modelled");
    }
    t.base = dw[2];
    t.pitch = Bits(dw[1], 16, 0) + 1;
    t.width = Bits(dw[3], 18, 6) + 1;
    t.height = Bits(dw[3], 31, 19) + 1;
    if (t.pitch < t.width * DepthBytes(t.format))
    {
        throw CModelFault(buffer + ": pitch " + std::to_string(t.pitch) + " is less than a row of " +
                          std::to_string(t.width) + " values");
    }
    memory.Bytes(t.base, uint64_t(t.pitch) * (t.height - 1) + uint64_t(t.width) * DepthBytes(t.format), buffer);
    return t;
}

bool DepthTest(const SDepthTest& t, const CGpuMemory& memory, uint32_t x, uint32_t y, float z)
{
    if (!t.enabled && !t.write)
    {
        return true;
    }
    if (x >= t.width || y >= t.height)
    {
        return false;
    }
    const uint32_t bytes = DepthBytes(t.format);
    uint8_t* p = memory.Bytes(t.base + uint64_t(y) * t.pitch + uint64_t(x) * bytes, bytes, "depth buffer");
    const float clamped = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    // Values compared as the buffer keeps them: UNORM codes, or floats.
    double source, stored;
    uint32_t raw = 0, code = 0;
    memcpy(&raw, p, bytes);
    if (t.format == kD32Float)
    {
        float f;
        memcpy(&f, &raw, 4);
        stored = f;
        source = clamped;
        memcpy(&code, &clamped, 4);
    }
    else
    {
        const uint32_t max = t.format == kD16Unorm ? 0xFFFFu : 0xFFFFFFu;
        code = uint32_t(std::lround(double(clamped) * max));
        source = code;
        stored = raw & max;
    }
    bool pass = !t.enabled;
    switch (t.enabled ? t.function : 0)
    {
    case 0: pass = true; break;
    case 1: pass = false; break;
    case 2: pass = source < stored; break;
    case 3: pass = source == stored; break;
    case 4: pass = source <= stored; break;
    case 5: pass = source > stored; break;
    case 6: pass = source != stored; break;
    default: pass = source >= stored; break;
    }
    if (pass && t.write)
    {
        // The stencil byte of a 24-bit depth value stays.
        const uint32_t keep = t.format == kD24UnormS8 || t.format == kD24UnormX8 ? raw & 0xFF000000u : 0u;
        const uint32_t value = keep | code;
        memcpy(p, &value, bytes);
    }
    return pass;
}

} // namespace gpuModel
