/*
 * Decodes depth and stencil state into an SDepthTest and applies it to the depth buffer in model
 * memory. ReadDepthTest fills the test and face fields first, then has ReadDepthBuffer add format,
 * base, pitch and size, because that step checks the format against the stencil flag already set.
 * DepthTest then runs per pixel on the finished struct, reading and rewriting one value in place.
 * The clear path decodes the same buffer command but runs no test: it stores one value in the
 * pixels Rasterize reports as covered.
 */
#include "tools/GpuModel/Depth.h"

#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Raster.h"

#include <string.h>

#include <cmath>

namespace gpuModel
{

namespace
{

constexpr uint32_t kD32Float = 1, kD24UnormS8 = 2, kD24UnormX8 = 3, kD16Unorm = 5;
constexpr uint32_t kSurface2D = 1, kSurfaceNull = 7;

} // namespace

// The 0 matters beyond size: ReadDepthBufferOn refuses a format because of it. A format added here
// would therefore be let through, and DepthTest would treat it as a 24-bit code unless given a
// branch of its own.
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

bool CountsDepth(const SContextState& state)
{
    // A windower command too short to hold dword 4 counts nothing, the same as an absent one.
    auto wm = state.commands.find(StateKey(0x78140000u));
    return wm != state.commands.end() && wm->second.size() > 4 && (wm->second[4] & (1u << 31)) != 0;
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
    // Dword 2: bit 31 depth test, 29:27 function, 26 depth write.
    t.enabled = (d2 & (1u << 31)) != 0;
    t.function = Bits(d2, 29, 27);
    // Writes do not depend on the test: with the test off every pixel passes and writes.
    t.write = (d2 & (1u << 26)) != 0;
    // Dword 0: bit 31 stencil test, 30:28 function, 27:25 fail, 24:22 depth fail, 21:19 pass, 18 stencil
    // write, 15 two-sided, 14:3 the same four of the back face; dword 1: test and write masks, front
    // then back; colour calculator dword 0: references, 31:24 front, 23:16 back.
    t.stencil = (d0 & (1u << 31)) != 0;
    if (t.stencil)
    {
        if (!state.colorCalculatorValid[2])
        {
            throw CModelFault(where + "a stencil test without colour-calculator state");
        }
        const uint32_t d1 = memory.Read32(at + 4, what);
        const uint32_t cc0 = memory.Read32(state.dynamicBase + state.colorCalculator, where + "colour-calculator state");
        t.stencilWrite = (d0 & (1u << 18)) != 0;
        const bool twoSided = (d0 & (1u << 15)) != 0;
        for (uint32_t f = 0; f < 2; ++f)
        {
            // Back-face fields lie 16 bits below the front's: the function moves from 30:28 to
            // 14:12, the pass operation from 21:19 to 5:3. Without two-sided stencil the shift
            // stays 0 and face 1 becomes a copy of face 0, so DepthTest can pick a face by facing
            // alone.
            const uint32_t shift = f == 1 && twoSided ? 16 : 0;
            SDepthTest::SFace& face = t.faces[f];
            face.function = Bits(d0, 30 - shift, 28 - shift);
            face.fail = Bits(d0, 27 - shift, 25 - shift);
            face.depthFail = Bits(d0, 24 - shift, 22 - shift);
            face.pass = Bits(d0, 21 - shift, 19 - shift);
            // The masks of a face sit together in 16 bits of dword 1, but the references are
            // adjacent bytes, hence the steps of 16 and 8. The back face's test mask is 15:8, its
            // write mask 7:0 and its reference 23:16.
            const uint32_t byte = f == 1 && twoSided ? 1 : 0;
            face.testMask = Bits(d1, 31 - 16 * byte, 24 - 16 * byte);
            face.writeMask = Bits(d1, 23 - 16 * byte, 16 - 16 * byte);
            face.reference = Bits(cc0, 31 - 8 * byte, 24 - 8 * byte);
        }
    }
    // Returning here leaves the size at 0 x 0 and needs no depth buffer at all. DepthTest begins
    // with the same condition, and the two must stay alike: otherwise its bounds check would fail
    // every pixel against that empty size.
    if (!t.enabled && !t.write && !t.stencil)
    {
        return t;
    }
    auto db = state.commands.find(StateKey(0x79050000u));
    if (db == state.commands.end())
    {
        throw CModelFault(where + "a depth or stencil test or depth write without depth-buffer state");
    }
    ReadDepthBuffer(db->second, memory, t, where, &state);
    return t;
}

namespace
{

void ReadDepthBufferOn(const std::vector<uint32_t>& dw, const CGpuMemory& memory, SDepthTest& t,
                       const std::string& where, const std::map<uint64_t, std::vector<uint32_t>>* commands);

} // namespace

void ReadDepthBuffer(const std::vector<uint32_t>& dw, const CGpuMemory& memory, SDepthTest& t,
                     const std::string& where, const SContextState* state)
{
    // A null state gives null commands, and then the hierarchical depth and separate stencil bits
    // are refused outright, since their companion buffers cannot be looked up.
    ReadDepthBufferOn(dw, memory, t, where, state ? &state->commands : nullptr);
}

void ReadDepthBuffer(const std::vector<uint32_t>& dw, const CGpuMemory& memory, SDepthTest& t,
                     const std::string& where, const std::map<uint64_t, std::vector<uint32_t>>& commands)
{
    ReadDepthBufferOn(dw, memory, t, where, &commands);
}

namespace
{

// Reads `t.stencil` as an input, so the caller sets it beforehand; the enables, functions and
// faces are left untouched. The fields of `t` may be partly written when a fault is thrown.
void ReadDepthBufferOn(const std::vector<uint32_t>& dw, const CGpuMemory& memory, SDepthTest& t,
                       const std::string& where, const std::map<uint64_t, std::vector<uint32_t>>* commands)
{
    const std::string buffer = where + "depth buffer";
    if (dw.size() < 6)
    {
        throw CModelFault(buffer + ": a depth-buffer command of " + std::to_string(dw.size()) + " dwords");
    }
    const uint32_t type = Bits(dw[1], 31, 29);
    t.format = Bits(dw[1], 20, 18);
    if (type == kSurfaceNull || type != kSurface2D)
    {
        throw CModelFault(buffer + ": a depth test on a surface of type " + std::to_string(type));
    }
    // Hierarchical depth (bit 22) and separate stencil (bit 21) with their buffers' state: the
    // hierarchical depth buffer is a resolve-free companion (the depth buffer always holds the depth,
    // and the model neither reads nor writes the companion); a stencil test on the separate buffer is
    // not modelled.
    const uint32_t companions = dw[1] & 0x00600000u;
    if (commands && companions != 0)
    {
        // A companion counts as present only if its command reaches dword 2 and that dword is not
        // zero.
        const auto has = [&](uint32_t key)
        {
            const auto c = commands->find(StateKey(key));
            return c != commands->end() && c->second.size() >= 3 && c->second[2] != 0;
        };
        if ((companions & (1u << 22)) != 0 && !has(0x790F0000u))
        {
            throw CModelFault(buffer + ": hierarchical depth without a hierarchical depth buffer");
        }
        if ((companions & (1u << 21)) != 0 && t.stencil)
        {
            throw CModelFault(buffer + ": a stencil test on the separate stencil buffer is not modelled");
        }
    }
    // With commands at hand bits 22 and 21 were judged above, so only bit 27 is still refused;
    // without them all three are.
    if ((dw[1] & (commands ? 0x08000000u : 0x08600000u)) != 0 || DepthBytes(t.format) == 0)
    {
        throw CModelFault(buffer + " " + Hex(dw[1]) + ": tiling, separate stencil, hierarchical depth and format " +
                          std::to_string(t.format) + " are not modelled");
    }
    if (Bits(dw[3], 5, 2) != 0 || dw[4] != 0 || dw[5] != 0)
    {
        throw CModelFault(buffer + " dwords " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": levels, arrays and coordinate offsets are not modelled");
    }
    if (t.stencil && t.format != kD24UnormS8)
    {
        throw CModelFault(buffer + ": a stencil test on depth format " + std::to_string(t.format) +
                          ", which has no stencil");
    }
    t.base = dw[2];
    // Pitch, width and height are stored less one: a width field of 639 means 640 pixels, which at
    // 4 bytes each need a pitch field of at least 2559.
    t.pitch = Bits(dw[1], 16, 0) + 1;
    t.width = Bits(dw[3], 18, 6) + 1;
    t.height = Bits(dw[3], 31, 19) + 1;
    if (t.pitch < t.width * DepthBytes(t.format))
    {
        throw CModelFault(buffer + ": pitch " + std::to_string(t.pitch) + " is less than a row of " +
                          std::to_string(t.width) + " values");
    }
    // The pointer is dropped; the call asks for the whole extent before any pixel is touched. The
    // last row counts only up to its width: 640 x 480 at 4 bytes with pitch 4096 is 4096 * 479 +
    // 2560 = 1964544 bytes.
    memory.Bytes(t.base, uint64_t(t.pitch) * (t.height - 1) + uint64_t(t.width) * DepthBytes(t.format), buffer);
}

// Doubles hold 24-bit codes, floats and stencil bytes exactly, so one function serves all three
// and equality is exact. The incoming value is the left operand: function 2 passes when the pixel
// is nearer 0 than the buffer.
bool Compare(uint32_t function, double source, double stored)
{
    switch (function)
    {
    case 0: return true;
    case 1: return false;
    case 2: return source < stored;
    case 3: return source == stored;
    case 4: return source <= stored;
    case 5: return source > stored;
    case 6: return source != stored;
    default: return source >= stored;
    }
}

// Saturating and wrapping operations differ only at the ends: 255 incremented stays 255 under 3
// and becomes 0 under 5; 0 decremented stays 0 under 4, while under 6 the unsigned wrap masked to
// a byte gives 255.
uint32_t StencilOperation(uint32_t operation, uint32_t value, uint32_t reference)
{
    switch (operation)
    {
    case 0: return value;
    case 1: return 0;
    case 2: return reference;
    case 3: return value < 0xFF ? value + 1 : value;
    case 4: return value > 0 ? value - 1 : value;
    case 5: return (value + 1) & 0xFF;
    case 6: return (value - 1) & 0xFF;
    default: return ~value & 0xFF;
    }
}

} // namespace

bool DepthTest(const SDepthTest& t, const CGpuMemory& memory, uint32_t x, uint32_t y, float z, bool backFacing)
{
    if (!t.enabled && !t.write && !t.stencil)
    {
        return true;
    }
    // Must come before the address is formed: an x past the width would otherwise land in row
    // padding or in the next row.
    if (x >= t.width || y >= t.height)
    {
        return false;
    }
    const uint32_t bytes = DepthBytes(t.format);
    uint8_t* p = memory.Bytes(t.base + uint64_t(y) * t.pitch + uint64_t(x) * bytes, bytes, "depth buffer");
    // The comparison is ordered so that a NaN fails `z > 0` and becomes 0.
    const float clamped = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    // Values compared as the buffer keeps them: UNORM codes, or floats.
    double source, stored;
    // Zeroed because a 16-bit format fills only two of the four bytes.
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
        // The product is taken in double, where a float times a 24-bit maximum is exact before
        // rounding. For 16 bits, z 0.5 gives 32767.5, which rounds to 32768.
        code = uint32_t(std::lround(double(clamped) * max));
        source = code;
        // The mask drops the top byte, so stencil bits never enter a 24-bit depth comparison.
        stored = raw & max;
    }
    // The stencil test (reference and value both masked by the test mask), then the depth test.
    bool stencilPass = true;
    uint32_t value = raw;
    const SDepthTest::SFace& face = t.faces[backFacing ? 1 : 0];
    const uint32_t stencil = raw >> 24;
    if (t.stencil)
    {
        stencilPass = Compare(face.function, face.reference & face.testMask, stencil & face.testMask);
    }
    // A failed stencil test also makes this false, so the choice of operation below has to ask
    // about the stencil first.
    const bool depthPass = stencilPass && (!t.enabled || Compare(t.function, source, stored));
    if (t.stencil && t.stencilWrite)
    {
        const uint32_t operation = !stencilPass ? face.fail : !depthPass ? face.depthFail : face.pass;
        const uint32_t next = StencilOperation(operation, stencil, face.reference);
        // Only bits set in the write mask change: stored 0xA5, result 0x3C and mask 0x0F give
        // 0xAC. This happens for failing pixels too, which is why it does not depend on
        // `depthPass`.
        const uint32_t written = (stencil & ~face.writeMask) | (next & face.writeMask);
        value = (value & 0x00FFFFFFu) | (written << 24);
    }
    if (depthPass && t.write)
    {
        // The stencil byte of a 24-bit depth value stays.
        const uint32_t keep = t.format == kD24UnormS8 || t.format == kD24UnormX8 ? value & 0xFF000000u : 0u;
        // `keep` comes from `value`, not `raw`, so a stencil byte updated just above survives the
        // depth write.
        value = keep | code;
    }
    if (value != raw)
    {
        memcpy(p, &value, bytes);
    }
    return depthPass;
}

uint64_t DepthClear(const SContextState& state, const std::vector<SSetupTriangle>& triangles,
                    const SPixelRect& bounds, const CGpuMemory& memory, const std::string& where)
{
    const std::string fail = where + "depth clear: ";
    const auto wm = state.commands.find(StateKey(0x78140000u));
    if (wm == state.commands.end() || (wm->second[5] & (1u << 19)) != 0)
    {
        throw CModelFault(fail + "a depth clear with thread dispatch is not modelled");
    }
    return WriteDepthClear(state.commands, triangles, bounds, memory, fail);
}

uint64_t WriteDepthClear(const std::map<uint64_t, std::vector<uint32_t>>& commands,
                         const std::vector<SSetupTriangle>& triangles, const SPixelRect& bounds,
                         const CGpuMemory& memory, const std::string& fail)
{
    const auto db = commands.find(StateKey(0x79050000u));
    if (db == commands.end())
    {
        throw CModelFault(fail + "no depth-buffer state");
    }
    if ((db->second[1] & (1u << 22)) == 0)
    {
        throw CModelFault(fail + "a depth clear without hierarchical depth is not modelled");
    }
    SDepthTest t;
    // `t` is fresh with its stencil flag off, so a separate stencil buffer raises no fault here.
    // Passing the commands is what lets the hierarchical depth bit, required above, be accepted.
    ReadDepthBuffer(db->second, memory, t, fail, commands);
    const auto cp = commands.find(StateKey(0x79100000u));
    if (cp == commands.end() || (cp->second[0] & (1u << 15)) == 0)
    {
        throw CModelFault(fail + "no valid depth clear value in the clear parameters");
    }
    const uint32_t bytes = DepthBytes(t.format);
    const uint32_t value = cp->second[1];
    // A larger value would spill into the kept top byte or be cut to 16 bits. For the float format
    // the dword is stored as it is, as the float's bit pattern.
    if (t.format != kD32Float && value > (t.format == kD16Unorm ? 0xFFFFu : 0xFFFFFFu))
    {
        throw CModelFault(fail + "clear value " + Hex(value) + " does not fit depth format " + std::to_string(t.format));
    }
    uint64_t written = 0;
    for (const SSetupTriangle& triangle : triangles)
    {
        for (const SSubspan& s : Rasterize(triangle, bounds))
        {
            for (uint32_t k = 0; k < 4; ++k)
            {
                // Bit k of the coverage belongs to one pixel of a 2 x 2 block: k = 1 is (x + 1, y)
                // and k = 2 is (x, y + 1).
                const uint32_t x = uint32_t(s.x) + k % 2, y = uint32_t(s.y) + k / 2;
                if ((s.covered >> k & 1u) == 0 || x >= t.width || y >= t.height)
                    continue;
                uint8_t* p = memory.Bytes(t.base + uint64_t(y) * t.pitch + uint64_t(x) * bytes, bytes, fail);
                uint32_t raw = 0;
                memcpy(&raw, p, bytes);
                const uint32_t keep = bytes == 4 && t.format != kD32Float ? raw & 0xFF000000u : 0u;
                const uint32_t next = keep | value;
                memcpy(p, &next, bytes);
                // Counts stores, not distinct pixels: one covered by two triangles adds 2.
                ++written;
            }
        }
    }
    return written;
}

} // namespace gpuModel
