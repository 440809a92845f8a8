#include "tools/GpuModel/RenderTarget.h"

#include "tools/GpuModel/GpuModel.h"

#include <cmath>

namespace gpuModel
{

namespace
{

constexpr uint32_t kSurface2D = 1;
constexpr uint32_t kB8G8R8A8Unorm = 0x0C0, kR8G8B8A8Unorm = 0x0C7;

uint8_t Unorm8(float f)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return uint8_t(std::lround(f * 255.0f));
}

} // namespace

uint32_t RenderTargetPixelBytes(uint32_t format)
{
    return format == kB8G8R8A8Unorm || format == kR8G8B8A8Unorm ? 4 : 0;
}

SSurface ReadSurfaceState(const CGpuMemory& memory, uint64_t gpu, const std::string& where)
{
    const std::string what = where + "surface state at " + Hex(gpu);
    uint32_t dw[6];
    for (uint32_t i = 0; i < 6; ++i)
    {
        dw[i] = memory.Read32(gpu + 4 * i, what);
    }
    const uint32_t type = Bits(dw[0], 31, 29);
    SSurface s;
    s.format = Bits(dw[0], 26, 18);
    if (type != kSurface2D)
    {
        throw CModelFault(what + ": surface type " + std::to_string(type) + " is not modelled as a render target");
    }
    if (RenderTargetPixelBytes(s.format) == 0)
    {
        throw CModelFault(what + ": render-target format " + Hex(s.format) + " is not modelled");
    }
    if ((dw[3] & 2u) != 0)
    {
        throw CModelFault(what + ": tiled surfaces are not modelled");
    }
    // Dword 5: the x and y offsets (bits 31:25 and 23:20); its vertical alignment (24) and cache control
    // (19:16) do not change a single level's layout.
    if (Bits(dw[2], 5, 2) != 0 || Bits(dw[3], 31, 21) != 0 || dw[4] != 0 || (dw[5] & 0xFEF0FFFFu) != 0)
    {
        throw CModelFault(what + " dwords " + Hex(dw[2]) + " " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": mip levels, depth, array elements, multisampling and offsets are not modelled");
    }
    s.base = dw[1];
    s.width = Bits(dw[2], 18, 6) + 1;
    s.height = Bits(dw[2], 31, 19) + 1;
    s.pitch = Bits(dw[3], 19, 3) + 1;
    s.bgra = s.format == kB8G8R8A8Unorm;
    const uint64_t bytes = uint64_t(s.pitch) * (s.height - 1) + uint64_t(s.width) * RenderTargetPixelBytes(s.format);
    if (s.pitch < s.width * RenderTargetPixelBytes(s.format))
    {
        throw CModelFault(what + ": pitch " + std::to_string(s.pitch) + " is less than a row of " +
                          std::to_string(s.width) + " pixels");
    }
    memory.Bytes(s.base, bytes, what + " surface");
    return s;
}

SSurface RenderTargetSurface(const SContextState& state, const CGpuMemory& memory, uint32_t index,
                             const std::string& where)
{
    const uint32_t entry =
        memory.Read32(state.surfaceBase + state.bindingTables[2] + 4ull * index,
                      where + "pixel binding-table entry " + std::to_string(index));
    if ((entry & 0x1Fu) != 0)
    {
        throw CModelFault(where + "pixel binding-table entry " + std::to_string(index) + " " + Hex(entry) +
                          " is not 32-byte aligned");
    }
    return ReadSurfaceState(memory, state.surfaceBase + entry, where);
}

SColorOutput ReadColorOutput(const SContextState& state, const CGpuMemory& memory, uint32_t index,
                             const std::string& where)
{
    if (!state.colorCalculatorValid[0])
    {
        throw CModelFault(where + "no blend state");
    }
    const uint64_t at = state.dynamicBase + state.blend + 8ull * index;
    const std::string what = where + "blend state " + std::to_string(index);
    const uint32_t d0 = memory.Read32(at, what), d1 = memory.Read32(at + 4, what);
    // Dword 0 bit 31 colour blend; dword 1: bit 31 alpha to coverage, 30 alpha to one, 22 logic op,
    // 16 alpha test.
    if ((d0 & (1u << 31)) != 0 || (d1 & 0xC0410000u) != 0)
    {
        throw CModelFault(what + " " + Hex(d0) + " " + Hex(d1) +
                          ": blending, logic operations, alpha test and alpha coverage are not modelled");
    }
    SColorOutput out;
    // Write disables: 27 alpha, 26 red, 25 green, 24 blue.
    out.write = {(d1 & (1u << 26)) == 0, (d1 & (1u << 25)) == 0, (d1 & (1u << 24)) == 0, (d1 & (1u << 27)) == 0};
    return out;
}

std::array<float, 4> ReadPixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y)
{
    const uint8_t* p = memory.Bytes(surface.base + uint64_t(y) * surface.pitch + 4ull * x, 4, "render target");
    std::array<float, 4> rgba;
    for (uint32_t c = 0; c < 4; ++c)
    {
        rgba[c] = float(p[c]) / 255.0f;
    }
    if (surface.bgra)
    {
        std::swap(rgba[0], rgba[2]);
    }
    return rgba;
}

void WritePixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y,
                const std::array<float, 4>& rgba, const SColorOutput& output)
{
    uint8_t* p = memory.Bytes(surface.base + uint64_t(y) * surface.pitch + 4ull * x, 4, "render target");
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (output.write[c])
        {
            p[surface.bgra && c < 3 ? 2 - c : c] = Unorm8(rgba[c]);
        }
    }
}

SImage ReadImage(const CGpuMemory& memory, const SSurface& surface)
{
    SImage image;
    image.width = surface.width;
    image.height = surface.height;
    image.pixels.resize(size_t(surface.width) * surface.height);
    for (uint32_t y = 0; y < surface.height; ++y)
    {
        for (uint32_t x = 0; x < surface.width; ++x)
        {
            const uint8_t* p =
                memory.Bytes(surface.base + uint64_t(y) * surface.pitch + 4ull * x, 4, "render target");
            std::array<uint8_t, 4>& out = image.pixels[size_t(y) * surface.width + x];
            out = {p[0], p[1], p[2], p[3]};
            if (surface.bgra)
            {
                std::swap(out[0], out[2]);
            }
        }
    }
    return image;
}

} // namespace gpuModel
