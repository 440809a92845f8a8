/*
 * Models the texture sampler: it decodes a sampler message, reads the surface and sampler state
 * from modelled memory, and returns filtered texels as raw float bits. Control runs from a
 * responder set by InstallSampler to AnswerSampleMessage, which works out a level of detail for
 * each pixel and hands over to Filter, FilterVolume or FilterCube. Those narrow the surface with
 * Slice and Level, map coordinates with Wrap, and fetch through ReadTexel or BorderColour. What
 * the model does not cover is raised as a CModelFault, which the responder turns into an error
 * string.
 */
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

// Surface type codes as they stand in bits 31:29 of surface dword 0. Slice rewrites the type to
// kSurface2D once one slice or face has been picked.
constexpr uint32_t kSurface2D = 1, kSurface3D = 2, kSurfaceCube = 3;
constexpr uint32_t kRenderCore = 8;

// The formats sampled: code, name, bytes a texel or 4 x 4 block, compressed.
constexpr SSampledFormat kFormats[] = {
    {0x000, "R32G32B32A32_FLOAT", 16, false}, {0x084, "R16G16B16A16_FLOAT", 8, false},
    {0x0C0, "B8G8R8A8_UNORM", 4, false},      {0x0C7, "R8G8B8A8_UNORM", 4, false},
    {0x0E9, "B8G8R8X8_UNORM", 4, false},      {0x0EB, "R8G8B8X8_UNORM", 4, false},
    {0x0D8, "R32_FLOAT", 4, false},           {0x0D9, "R24_UNORM_X8_TYPELESS", 4, false},
    {0x0E0, "I24X8_UNORM", 4, false},         {0x0E1, "L24X8_UNORM", 4, false},
    {0x0E2, "A24X8_UNORM", 4, false},         {0x0E3, "I32_FLOAT", 4, false},
    {0x0E4, "L32_FLOAT", 4, false},           {0x0E5, "A32_FLOAT", 4, false},
    {0x100, "B5G6R5_UNORM", 2, false},        {0x102, "B5G5R5A1_UNORM", 2, false},
    {0x104, "B4G4R4A4_UNORM", 2, false},      {0x112, "L16_UNORM", 2, false},
    {0x114, "L8A8_UNORM", 2, false},
    {0x144, "A8_UNORM", 1, false},            {0x145, "I8_UNORM", 1, false},
    {0x146, "L8_UNORM", 1, false},            {0x186, "BC1_UNORM", 8, true},
    {0x187, "BC2_UNORM", 16, true},           {0x188, "BC3_UNORM", 16, true},
    {0x191, "DXT1_RGB", 8, true},
};

// Little-endian read of 1 to 4 bytes. More than 4 would shift past the 32-bit result, which is why
// the 48 alpha index bits of a block are read in two halves.
uint32_t Le(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Maps 0 to 0.0 and the all-ones value to exactly 1.0, so 8-bit 128 becomes 128 / 255, about
// 0.502. The division is done in double because a float cannot hold every 32-bit integer before
// rounding.
float Unorm(uint32_t v, uint32_t bits)
{
    return float(double(v) / double((1ull << bits) - 1));
}

float Half(uint32_t h)
{
    // Exponent 0 is zero or a subnormal, mantissa times 2^-24, and exponent 31 is infinity or NaN.
    // Otherwise the hidden bit 0x400 is added: 0x3C00 has exponent 15 and mantissa 0, giving 1024
    // * 2^(15 - 25) = 1.0.
    const uint32_t sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    double v;
    if (exponent == 0)
        v = std::ldexp(double(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? std::nan("") : INFINITY;
    else
        v = std::ldexp(double(mantissa | 0x400), int(exponent) - 25);
    return float(sign ? -v : v);
}

// A 5:6:5 colour of a compressed block, its channels widened by repeating their high bits.
std::array<double, 3> Rgb565(uint32_t c)
{
    // The results stay on a 0 to 255 scale, so BlockTexel can interpolate first and divide by 255
    // once at the end. Repeating the high bits makes full scale exact: red 31 gives 248 | 7 = 255.
    const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return {double((r << 3) | (r >> 2)), double((g << 2) | (g >> 4)), double((b << 3) | (b >> 2))};
}

// Texel x, y (0..3) of a BC1, BC2, BC3 or DXT1_RGB block, RGBA in [0, 1]: DXT1_RGB decodes as BC1
// with every alpha 1.
std::array<float, 4> BlockTexel(uint32_t format, const uint8_t* block, uint32_t x, uint32_t y)
{
    if (format == 0x191)
    {
        // Decoding as BC1 keeps the three-colour mode, so index 3 with c0 <= c1 is still black
        // here, but the forced alpha makes it opaque.
        std::array<float, 4> t = BlockTexel(0x186, block, x, y);
        t[3] = 1.0f;
        return t;
    }
    // Texels are numbered along rows and each has a 2-bit colour index, lowest bits first: x = 1,
    // y = 2 is texel 9, whose index sits in bits 19:18 of the index word.
    const uint32_t k = 4 * y + x;
    // BC1 is 8 bytes of colour alone, while BC2 and BC3 put 8 bytes of alpha before the colour
    // half.
    const uint8_t* colour = format == 0x186 ? block : block + 8;
    const uint32_t c0 = Le(colour, 2), c1 = Le(colour + 2, 2), index = (Le(colour + 4, 4) >> (2 * k)) & 3;
    const std::array<double, 3> e0 = Rgb565(c0), e1 = Rgb565(c1);
    std::array<double, 3> rgb{};
    double alpha = 1.0;
    // BC1 with c0 <= c1: three colours and transparent black; the others (and BC2, BC3) four colours.
    const bool three = format == 0x186 && c0 <= c1;
    for (uint32_t c = 0; c < 3; ++c)
    {
        switch (index)
        {
        case 0: rgb[c] = e0[c]; break;
        case 1: rgb[c] = e1[c]; break;
        case 2: rgb[c] = three ? (e0[c] + e1[c]) / 2 : (2 * e0[c] + e1[c]) / 3; break;
        default: rgb[c] = three ? 0.0 : (e0[c] + 2 * e1[c]) / 3; break;
        }
    }
    if (three && index == 3)
        alpha = 0.0;
    // BC2 stores 4 bits of alpha a texel, two texels to a byte with the even one in the low half.
    // Dividing by 15 makes 0xF exactly 1.
    if (format == 0x187)
        alpha = double((Le(block + k / 2, 1) >> (4 * (k % 2))) & 0xF) / 15.0;
    // BC3 stores two alpha endpoints and a 3-bit index a texel. The order of the endpoints selects
    // the palette: with a0 = 200, a1 = 100, index 2 is (6 * 200 + 100) / 7, about 185.7. With a0 =
    // 100, a1 = 200 it is (4 * 100 + 200) / 5 = 120, and indices 6 and 7 become 0 and 255.
    if (format == 0x188)
    {
        const double a0 = block[0], a1 = block[1];
        // The 48 index bits start at byte 2. They are joined from two 24-bit reads, as Le returns
        // only 32 bits.
        const uint64_t bits = uint64_t(Le(block + 2, 3)) | uint64_t(Le(block + 5, 3)) << 24;
        const uint32_t i = uint32_t(bits >> (3 * k)) & 7;
        double a;
        if (i == 0)
            a = a0;
        else if (i == 1)
            a = a1;
        else if (a0 > a1)
            a = ((8 - i) * a0 + (i - 1) * a1) / 7;
        else if (i < 6)
            a = ((6 - i) * a0 + (i - 1) * a1) / 5;
        else
            a = i == 6 ? 0.0 : 255.0;
        alpha = a / 255.0;
    }
    return {float(rgb[0] / 255.0), float(rgb[1] / 255.0), float(rgb[2] / 255.0), float(alpha)};
}

// Rounds v up to a multiple of a, which must not be 0 but need not be a power of two: Align(5, 4)
// = 8, and Align(8, 4) stays 8.
uint32_t Align(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

// A signed fixed-point field of `bits` bits with `fraction` fraction bits.
float Fixed(uint32_t field, uint32_t bits, uint32_t fraction, bool isSigned)
{
    // The field must already be cut down to its width. For a signed one, a set top bit subtracts
    // 2^bits: 11 bits with 6 of fraction turn 0x7C0 = 1984 into 1984 - 2048 = -64, which is -1.0.
    int32_t v = int32_t(field);
    if (isSigned && (field >> (bits - 1)) != 0)
        v -= int32_t(1u << bits);
    return float(v) / float(1u << fraction);
}

// GL's texel index of integer i on an axis of n texels under the address mode.
int32_t Wrap(int32_t i, int32_t n, uint32_t mode)
{
    // n must be above 0. Only the border mode gives -1; the other modes return 0 to n - 1, so
    // callers test for a negative index before they read a texel.
    switch (mode)
    {
    case kAddressWrap:
        // The remainder of a negative number is negative or zero in C++, so n is added and the
        // remainder taken again: i = -1, n = 4 gives (-1 + 4) % 4 = 3.
        return ((i % n) + n) % n;
    case kAddressMirror:
    {
        // The pattern repeats every 2n texels, the second half reversed, with the edge texel
        // doubled. For n = 4, i = 4 gives m = 0 and index 3, i = 5 gives index 2, and i = -1 gives
        // m = 3 and index 0.
        const int32_t m = ((i % (2 * n)) + 2 * n) % (2 * n) - n;
        return (n - 1) - (m >= 0 ? m : -(1 + m));
    }
    case kAddressBorder: // -1: the border colour
        return i < 0 || i >= n ? -1 : i;
    default: // clamp
        return i < 0 ? 0 : i >= n ? n - 1 : i;
    }
}

} // namespace

// Returns a pointer into the constant table, valid for the whole run, or null for an unlisted
// code. A new table entry also needs its cases in ReadTexel and BorderColour: the default of
// ReadTexel decodes whatever is left as 0x146.
const SSampledFormat* SampledFormat(uint32_t code)
{
    for (const SSampledFormat& f : kFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

// Describes one mip level as a surface of its own with the same pitch. The format must be in the
// table, since the lookup is not tested here; ReadSampledSurface has refused other formats by
// then. Take a Slice first and its Level second, because Slice measures its step from the full
// height.
STexture Level(const STexture& texture, uint32_t level)
{
    const SSampledFormat* f = SampledFormat(texture.format);
    const bool compressed = f->compressed;
    // Levels are aligned to 4 columns and 2 or 4 rows (4 x 4 for the block formats).
    const uint32_t across = 4, down = compressed || texture.fourRowAlignment ? 4 : 2;
    auto extent = [](uint32_t n, uint32_t l) { return std::max<uint32_t>(1, l < 32 ? n >> l : 0); };
    // Level 1 lies below level 0, level 2 to the right of level 1, and later ones below level 2.
    // For a 64 x 64 uncompressed surface aligned to 2 rows, level 1 starts at (0, 64), level 2 at
    // (32, 64) and level 3 at (32, 80).
    uint32_t x = 0, y = 0;
    if (level >= 1)
        y = Align(texture.height, down);
    if (level >= 2)
        x = Align(extent(texture.width, 1), across);
    for (uint32_t l = 2; l < level; ++l)
        y += Align(extent(texture.height, l), down);
    STexture t = texture;
    t.width = extent(texture.width, level);
    t.height = extent(texture.height, level);
    // For block formats the pitch spans one row of 4 x 4 blocks, so texel positions are divided by
    // 4. The alignment to 4 makes that division exact.
    t.base = texture.base + (compressed ? uint64_t(y / 4) * texture.pitch + uint64_t(x / 4) * f->bytes
                                        : uint64_t(y) * texture.pitch + uint64_t(x) * f->bytes);
    t.firstLevel = 0;
    t.levels = 1;
    return t;
}

// Moves the base to slice z of a 3D surface or face z of a cube, and turns the result into a 2D
// surface. For a 2D surface rows stays 0 and the base does not move.
STexture Slice(const STexture& texture, uint32_t z)
{
    const SSampledFormat* f = SampledFormat(texture.format);
    const uint32_t down = f->compressed || texture.fourRowAlignment ? 4 : 2;
    // 3D slices are one aligned height apart. Cube faces are spaced by the aligned heights of
    // levels 0 and 1 plus 11 alignment units, even though cubes have just one level here: height
    // 16 with 2-row alignment gives 16 + 8 + 22 = 46 rows a face.
    uint32_t rows = 0;
    if (texture.type == kSurface3D)
        rows = z * Align(texture.height, down);
    else if (texture.type == kSurfaceCube)
        rows = z * (Align(texture.height, down) + Align(std::max<uint32_t>(1, texture.height >> 1), down) + 11 * down);
    STexture t = texture;
    t.base = texture.base + (f->compressed ? uint64_t(rows / 4) * texture.pitch : uint64_t(rows) * texture.pitch);
    t.type = kSurface2D;
    t.depth = 1;
    return t;
}

// Decodes six dwords of surface state and refuses each feature that the filters do not handle, so
// that a wrong image is not returned quietly. The order counts: the format is looked up before its
// texel size is used, and the pitch is checked before the level extents.
STexture ReadSampledSurface(const CGpuMemory& memory, uint64_t gpu, const std::string& where)
{
    const std::string what = where + "sampled surface state at " + Hex(gpu);
    uint32_t dw[6];
    for (uint32_t i = 0; i < 6; ++i)
        dw[i] = memory.Read32(gpu + 4 * i, what);
    const uint32_t type = Bits(dw[0], 31, 29), format = Bits(dw[0], 26, 18);
    if (type != kSurface2D && type != kSurface3D && type != kSurfaceCube)
    {
        throw CModelFault(what + ": surface type " + std::to_string(type) + " is not modelled for sampling");
    }
    // A cube samples its six faces (d0 5:0 the face enables); its corner mode (bit 9) changes nothing
    // where a face is clamped at its edges.
    if (type == kSurfaceCube && (dw[0] & 0x3Fu) != 0x3Fu)
    {
        throw CModelFault(what + ": a cube with face enables " + Hex(dw[0] & 0x3Fu) + " is not modelled");
    }
    if (type != kSurface2D && Bits(dw[2], 5, 2) != 0)
    {
        throw CModelFault(what + ": mip levels of 3D and cube surfaces are not modelled for sampling");
    }
    // A 3D surface's depth minus one in d3 31:21.
    const uint32_t slices = type == kSurface3D ? Bits(dw[3], 31, 21) + 1 : 1;
    // The depth field has been saved in slices, so it is cleared here. Otherwise the check below,
    // which refuses a nonzero depth on other types, would refuse each 3D surface deeper than one
    // slice.
    if (type == kSurface3D)
        dw[3] &= ~(0x7FFu << 21);
    const SSampledFormat* f = SampledFormat(format);
    if (!f)
    {
        throw CModelFault(what + ": sampled format " + Hex(format) + " is not modelled");
    }
    if ((dw[3] & 2u) != 0)
    {
        throw CModelFault(what + ": sampling tiled surfaces is not modelled");
    }
    // Dword 0: mip layout to the right (10), vertical line stride and offset (12, 11); dword 3: depth
    // (31:21); dword 4: first array element (27:17), multisampling (6:4); dword 5: x and y offsets.
    // A 4-sample surface (dword 4 bits 6:4 = 2, its position palette in 2:0) of one level is sampled as the
    // image of its samples: each pixel's 2 x 2 samples, twice the width and height.
    const bool fourSamples = Bits(dw[4], 6, 4) == 2 && Bits(dw[2], 5, 2) == 0 && Bits(dw[4], 31, 28) == 0;
    // Bit 24 of dword 5 is left out of its mask because it is the four-row alignment flag, used
    // below. The multisampling bits are let through only for the single-level 4-sample case.
    if ((dw[0] & 0x1C00u) != 0 || Bits(dw[3], 31, 21) != 0 || (dw[4] & (fourSamples ? 0x0FFE0000u : 0x0FFE0070u)) != 0 ||
        (dw[5] & 0xFEF00000u) != 0)
    {
        throw CModelFault(what + " dwords " + Hex(dw[0]) + " " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": the right mip layout, line strides, depth, array elements, multisampling and offsets "
                          "are not modelled for sampling");
    }
    // Width, height, pitch, depth and level count are stored minus one, so a field of 0 means 1
    // and none of these sizes can be 0.
    STexture t;
    t.base = dw[1];
    t.width = Bits(dw[2], 18, 6) + 1;
    t.height = Bits(dw[2], 31, 19) + 1;
    t.pitch = Bits(dw[3], 19, 3) + 1;
    // Doubling comes before the pitch check, so the pitch has to cover the rows of samples: 64 x
    // 32 pixels are treated as 128 x 64 texels.
    if (fourSamples)
    {
        t.width *= 2;
        t.height *= 2;
    }
    t.format = format;
    t.firstLevel = Bits(dw[4], 31, 28);
    t.levels = Bits(dw[2], 5, 2) + 1;
    t.fourRowAlignment = (dw[5] & (1u << 24)) != 0;
    t.type = type;
    t.depth = slices;
    // A block format counts whole blocks, a partial one included: a width of 10 at 8 bytes a block
    // needs 3 * 8 = 24 bytes.
    const uint32_t rowBytes = f->compressed ? (t.width + 3) / 4 * f->bytes : t.width * f->bytes;
    if (t.pitch < rowBytes)
    {
        throw CModelFault(what + ": pitch " + std::to_string(t.pitch) + " is less than a row of " +
                          std::to_string(t.width) + " texels of " + f->name);
    }
    // Asks memory for the texels of each level up front, so that a bad extent shows here with the
    // level's number rather than in the middle of a filter. The last face or slice is used because
    // it lies at the highest address.
    for (uint32_t l = 0; l < t.firstLevel + t.levels; ++l)
    {
        const uint32_t last = t.type == kSurfaceCube ? 5 : t.depth - 1;
        const STexture level = Level(Slice(t, last), l);
        const uint64_t rows = f->compressed ? (level.height + 3) / 4 : level.height;
        const uint64_t bytes = f->compressed ? (level.width + 3) / 4 * f->bytes : uint64_t(level.width) * f->bytes;
        // The last row counts only its own texels, not a full pitch: 16 x 4 texels of 4 bytes at
        // pitch 256 span 256 * 3 + 64 = 832 bytes.
        memory.Bytes(level.base, t.pitch * (rows - 1) + bytes, what + " texels of level " + std::to_string(l));
    }
    return t;
}

// Decodes four dwords of sampler state. The border pointer is relative to borderBase and is only
// stored here; the colour itself is read when an address mode asks for it.
SSamplerState ReadSamplerState(const CGpuMemory& memory, uint64_t gpu, const std::string& where,
                               uint64_t borderBase)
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
    // Both filters are checked even if the level of detail later picks just one, so a state is
    // accepted or refused whatever the coordinates are.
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
    // The bias is signed and the two limits are unsigned, each with 6 fraction bits, so a step is
    // 1/64 of a level. A 10-bit limit reaches 1023 / 64, just under 16.
    s.bias = Fixed(Bits(dw[0], 13, 3), 11, 6, true);
    s.maxLod = Fixed(Bits(dw[1], 21, 12), 10, 6, false);
    s.minLod = Fixed(Bits(dw[1], 31, 22), 10, 6, false);
    s.addressU = Bits(dw[1], 8, 6);
    s.addressV = Bits(dw[1], 5, 3);
    s.addressR = Bits(dw[1], 2, 0);
    for (uint32_t a : {s.addressU, s.addressV, s.addressR})
    {
        if (a != kAddressWrap && a != kAddressMirror && a != kAddressClamp && a != kAddressBorder)
        {
            throw CModelFault(what + ": address mode " + std::to_string(a) + " is not modelled");
        }
    }
    s.prefilter = Bits(dw[0], 2, 0);
    // Dword 2: the border-colour pointer (31:5).
    s.border = borderBase + (dw[2] & ~0x1Fu);
    return s;
}

std::array<float, 4> BorderColour(const CGpuMemory& memory, uint64_t block, uint32_t format)
{
    // The block holds the same colour in several encodings: 8-bit UNORM at byte 0, 32-bit floats
    // at 4, half floats at 20 and 16-bit UNORM at 28. The format selects which copy is read.
    const uint8_t* b = memory.Bytes(block, 48, "border colour");
    switch (format)
    {
    // 32-bit float channels, and the 24-bit UNORM depth channels that no narrower entry holds, read
    // the 32-bit float entry.
    case 0x0D8:
    case 0x0D9:
    case 0x0E0:
    case 0x0E1:
    case 0x0E2:
    case 0x0E3:
    case 0x0E4:
    case 0x0E5:
    case 0x000:
        return {std::bit_cast<float>(Le(b + 4, 4)), std::bit_cast<float>(Le(b + 8, 4)),
                std::bit_cast<float>(Le(b + 12, 4)), std::bit_cast<float>(Le(b + 16, 4))};
    case 0x084:
        return {Half(Le(b + 20, 2)), Half(Le(b + 22, 2)), Half(Le(b + 24, 2)), Half(Le(b + 26, 2))};
    case 0x112:
        return {Unorm(Le(b + 28, 2), 16), Unorm(Le(b + 30, 2), 16), Unorm(Le(b + 32, 2), 16),
                Unorm(Le(b + 34, 2), 16)};
    case 0x0C0:
    case 0x0C7:
    case 0x0E9:
    case 0x0EB:
    case 0x100:
    case 0x102:
    case 0x104:
    case 0x114:
    case 0x144:
    case 0x145:
    case 0x146:
    case 0x186:
    case 0x187:
    case 0x188:
    case 0x191:
        // The channels are stored as red, green, blue, alpha even for the formats whose texels
        // start with blue, so nothing is swapped here.
        return {Unorm(b[0], 8), Unorm(b[1], 8), Unorm(b[2], 8), Unorm(b[3], 8)};
    default:
        throw CModelFault("the border colour of sampled format " + Hex(format) + " is not modelled");
    }
}

// Fetches one texel as RGBA, filling in the channels the format lacks. x and y must be inside the
// level; the filters see to that with Wrap.
std::array<float, 4> ReadTexel(const CGpuMemory& memory, const STexture& texture, uint32_t x, uint32_t y)
{
    const SSampledFormat* f = SampledFormat(texture.format);
    if (!f)
    {
        throw CModelFault("sampled format " + Hex(texture.format) + " is not modelled");
    }
    if (f->compressed)
    {
        const uint8_t* block =
            memory.Bytes(texture.base + uint64_t(y / 4) * texture.pitch + uint64_t(x / 4) * f->bytes, f->bytes,
                         "texel block");
        // The address picks the 4 x 4 block and the remainders pick the texel in it: x = 6, y = 1
        // is block 1 of the first block row, texel (2, 1).
        return BlockTexel(f->code, block, x % 4, y % 4);
    }
    const uint8_t* p = memory.Bytes(texture.base + uint64_t(y) * texture.pitch + uint64_t(f->bytes) * x, f->bytes,
                                    "texel");
    // Holds the whole texel for formats of up to 4 bytes. The wider formats read their channels
    // straight from p instead.
    const uint32_t v = Le(p, std::min<uint32_t>(f->bytes, 4));
    switch (f->code)
    {
    case 0x000:
        return {std::bit_cast<float>(Le(p, 4)), std::bit_cast<float>(Le(p + 4, 4)),
                std::bit_cast<float>(Le(p + 8, 4)), std::bit_cast<float>(Le(p + 12, 4))};
    case 0x084:
        return {Half(Le(p, 2)), Half(Le(p + 2, 2)), Half(Le(p + 4, 2)), Half(Le(p + 6, 2))};
    case 0x0C0:
    case 0x0E9:
        // Blue is the lowest byte in memory, so red comes from byte 2. The X8 form ignores its
        // fourth byte and reports alpha 1.
        return {Unorm(p[2], 8), Unorm(p[1], 8), Unorm(p[0], 8), f->code == 0x0E9 ? 1.0f : Unorm(p[3], 8)};
    case 0x0C7:
    case 0x0EB:
        return {Unorm(p[0], 8), Unorm(p[1], 8), Unorm(p[2], 8), f->code == 0x0EB ? 1.0f : Unorm(p[3], 8)};
    case 0x0D8:
        return {std::bit_cast<float>(v), 0.0f, 0.0f, 1.0f};
    case 0x0D9:
        // Only the low 24 bits are depth; the top byte is masked off so that its contents cannot
        // change the result.
        return {Unorm(v & 0xFFFFFF, 24), 0.0f, 0.0f, 1.0f};
    case 0x0E0:
    case 0x0E3:
    {
        const float d = f->code == 0x0E0 ? Unorm(v & 0xFFFFFF, 24) : std::bit_cast<float>(v);
        return {d, d, d, d};
    }
    case 0x0E1:
    case 0x0E4:
    {
        const float d = f->code == 0x0E1 ? Unorm(v & 0xFFFFFF, 24) : std::bit_cast<float>(v);
        return {d, d, d, 1.0f};
    }
    case 0x0E2:
    case 0x0E5:
        return {0.0f, 0.0f, 0.0f, f->code == 0x0E2 ? Unorm(v & 0xFFFFFF, 24) : std::bit_cast<float>(v)};
    case 0x100:
        return {Unorm(v >> 11, 5), Unorm((v >> 5) & 0x3F, 6), Unorm(v & 0x1F, 5), 1.0f};
    case 0x102:
        // v has just 16 bits here, so the shift leaves the single alpha bit, 0 or 1.
        return {Unorm((v >> 10) & 0x1F, 5), Unorm((v >> 5) & 0x1F, 5), Unorm(v & 0x1F, 5), float(v >> 15)};
    case 0x104:
        return {Unorm((v >> 8) & 0xF, 4), Unorm((v >> 4) & 0xF, 4), Unorm(v & 0xF, 4), Unorm(v >> 12, 4)};
    case 0x112:
        return {Unorm(v, 16), Unorm(v, 16), Unorm(v, 16), 1.0f};
    case 0x114:
        return {Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[1], 8)};
    case 0x144:
        return {0.0f, 0.0f, 0.0f, Unorm(p[0], 8)};
    case 0x145:
        return {Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[0], 8)};
    default: // 0x146
        return {Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[0], 8), 1.0f};
    }
}

// Replaces the depth channels of a texel with 1 for a pass or 0 for a failure and leaves the
// others alone, so R32_FLOAT keeps green 0, blue 0 and alpha 1. Formats without depth channels are
// refused.
std::array<float, 4> CompareTexel(std::array<float, 4> texel, uint32_t format, uint32_t prefilter, float reference)
{
    // The channels that carry the depth: red of R24X8 and R32, every channel of the intensity forms,
    // red to blue of the luminance forms, alpha of the alpha forms.
    uint32_t channels = 0;
    switch (format)
    {
    case 0x0D8:
    case 0x0D9: channels = 0x1; break;
    case 0x0E0:
    case 0x0E3: channels = 0xF; break;
    case 0x0E1:
    case 0x0E4: channels = 0x7; break;
    case 0x0E2:
    case 0x0E5: channels = 0x8; break;
    default: throw CModelFault("the comparison of sampled format " + Hex(format) + " is not modelled");
    }
    // The depth is the same in each channel named by the mask, so one is enough: alpha for the
    // alpha forms, red for the rest.
    const float d = texel[channels == 0x8 ? 3 : 0], r = reference;
    bool fails = false;
    // The codes name the condition under which the test fails, not the one under which it passes.
    // With code 4, depth 0.5 and reference 0.5, d <= r holds and the result is 0; code 0 always
    // fails and code 1 never does.
    switch (prefilter & 7)
    {
    case 0: fails = true; break;
    case 1: fails = false; break;
    case 2: fails = d < r; break;
    case 3: fails = d == r; break;
    case 4: fails = d <= r; break;
    case 5: fails = d > r; break;
    case 6: fails = d != r; break;
    default: fails = d >= r; break;
    }
    for (uint32_t c = 0; c < 4; ++c)
        if ((channels >> c) & 1u)
            texel[c] = fails ? 0.0f : 1.0f;
    return texel;
}

// Filters one 2D level, nearest or bilinear. The texture must already be narrowed by Level, since
// its base, width and height are used as they are. A null reference means no comparison.
std::array<float, 4> Filter(const CGpuMemory& memory, const STexture& texture, const SSamplerState& sampler,
                            uint32_t filter, float u, float v, int offsetU, int offsetV, const float* reference)
{
    // The comparison is applied to each texel before weighting. Linear filtering thus averages
    // passes and failures, for example 0.75 when three equally weighted texels pass, instead of
    // comparing an averaged depth.
    auto compared = [&](std::array<float, 4> t)
    { return reference ? CompareTexel(t, texture.format, sampler.prefilter, *reference) : t; };
    const int32_t w = int32_t(texture.width), h = int32_t(texture.height);
    const double x = double(u) * w + offsetU, y = double(v) * h + offsetV;
    // The range limit keeps the conversions to int32_t below, and the i0 + 1 after them, from
    // overflowing. Offsets are whole texels, so they are added after scaling by the size.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9)
    {
        throw CModelFault("texture coordinates " + std::to_string(u) + ", " + std::to_string(v) +
                          " are not modelled");
    }
    if (filter == kFilterNearest)
    {
        const int32_t i = Wrap(int32_t(std::floor(x)), w, sampler.addressU);
        const int32_t j = Wrap(int32_t(std::floor(y)), h, sampler.addressV);
        return compared(i < 0 || j < 0 ? BorderColour(memory, sampler.border, texture.format)
                                       : ReadTexel(memory, texture, uint32_t(i), uint32_t(j)));
    }
    // Texel centres lie at half integers, so taking off 0.5 gives the lower neighbour and its
    // fraction. With w = 4 and u = 0.5, x = 2 and xs = 1.5, so texels 1 and 2 count half each.
    const double xs = x - 0.5, ys = y - 0.5;
    const int32_t i0 = int32_t(std::floor(xs)), j0 = int32_t(std::floor(ys));
    const double a = xs - std::floor(xs), b = ys - std::floor(ys);
    // Each neighbour is wrapped by itself, so a pair can straddle an edge: on 4 texels in wrap
    // mode, i0 = 3 pairs with texel 0.
    const int32_t is[2] = {Wrap(i0, w, sampler.addressU), Wrap(i0 + 1, w, sampler.addressU)};
    const int32_t js[2] = {Wrap(j0, h, sampler.addressV), Wrap(j0 + 1, h, sampler.addressV)};
    std::array<float, 4> out{};
    // Bit 0 of k selects the column and bit 1 the row. The four weights add up to 1, and a border
    // colour takes part with its weight like a texel.
    for (uint32_t k = 0; k < 4; ++k)
    {
        const double weight = (k % 2 ? a : 1 - a) * (k / 2 ? b : 1 - b);
        const int32_t i = is[k % 2], j = js[k / 2];
        const std::array<float, 4> t =
            compared(i < 0 || j < 0 ? BorderColour(memory, sampler.border, texture.format)
                                    : ReadTexel(memory, texture, uint32_t(i), uint32_t(j)));
        for (uint32_t c = 0; c < 4; ++c)
            out[c] += float(weight * t[c]);
    }
    return out;
}

// Filters along r over results of the 2D filter: one slice for nearest, two for linear, which
// makes eight texels in all. Comparison happens inside each slice, before the blend.
std::array<float, 4> FilterVolume(const CGpuMemory& memory, const STexture& texture, const SSamplerState& sampler,
                                  uint32_t filter, float u, float v, float r, const float* reference)
{
    const int32_t d = int32_t(texture.depth);
    const double z = double(r) * d;
    if (!std::isfinite(z) || std::fabs(z) > 1e9)
        throw CModelFault("texture coordinate r " + std::to_string(r) + " is not modelled");
    // The slices the filter reads along r (-1: the border), each filtered in two dimensions.
    auto slice = [&](int32_t k) -> std::array<float, 4>
    {
        // Slices obey the address mode of r in the same way texels do. A slice outside under the
        // border mode is wholly border colour, so u and v are not used for it.
        const int32_t z0 = Wrap(k, d, sampler.addressR);
        if (z0 < 0)
        {
            const std::array<float, 4> b = BorderColour(memory, sampler.border, texture.format);
            return reference ? CompareTexel(b, texture.format, sampler.prefilter, *reference) : b;
        }
        return Filter(memory, Level(Slice(texture, uint32_t(z0)), 0), sampler, filter, u, v, 0, 0, reference);
    };
    if (filter == kFilterNearest)
        return slice(int32_t(std::floor(z)));
    // Slice centres are at half integers too: depth 4 and r = 0.5 give zs = 1.5, an equal blend of
    // slices 1 and 2.
    const double zs = z - 0.5, c = zs - std::floor(zs);
    const int32_t k0 = int32_t(std::floor(zs));
    const std::array<float, 4> a = slice(k0), b = slice(k0 + 1);
    std::array<float, 4> out{};
    for (uint32_t k = 0; k < 4; ++k)
        out[k] = float((1 - c) * a[k] + c * b[k]);
    return out;
}

std::array<float, 4> FilterCube(const CGpuMemory& memory, const STexture& texture, const SSamplerState& sampler,
                                uint32_t filter, float x, float y, float z, const float* reference)
{
    // The face of the major axis (x before y before z where they tie) and its coordinates:
    // +X (-z, -y), -X (z, -y), +Y (x, z), -Y (x, -z), +Z (x, -y), -Z (-x, -y), each over |major|.
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    // The sum is finite only if all three components are. The zero direction is refused because it
    // has no major axis and the division by ma would fail.
    if (!std::isfinite(ax + ay + az) || std::max({ax, ay, az}) == 0)
        throw CModelFault("cube direction " + std::to_string(x) + ", " + std::to_string(y) + ", " +
                          std::to_string(z) + " is not modelled");
    // The face numbers are also the order of the faces in memory, as Slice takes them as its
    // index.
    uint32_t face = 0;
    double sc = 0, tc = 0, ma = 0;
    if (ax >= ay && ax >= az)
        face = x >= 0 ? 0 : 1, sc = x >= 0 ? -z : z, tc = -y, ma = ax;
    else if (ay >= az)
        face = y >= 0 ? 2 : 3, sc = x, tc = y >= 0 ? z : -z, ma = ay;
    else
        face = z >= 0 ? 4 : 5, sc = z >= 0 ? x : -x, tc = -y, ma = az;
    // Dividing by the major axis gives -1 to 1, then moved to 0 to 1. Direction (2, 1, 0) picks
    // face 0 with s = 0.5 and t = (-1 / 2 + 1) / 2 = 0.25. Only that face is filtered, so texels
    // past its edge follow the sampler's address modes, not the neighbouring face.
    const float s = float((sc / ma + 1) / 2), t = float((tc / ma + 1) / 2);
    return Filter(memory, Level(Slice(texture, face), 0), sampler, filter, s, t, 0, 0, reference);
}

void AnswerSampleMessage(const SContextState& state, const CGpuMemory& memory, const eutest::SEUSend& send,
                         std::vector<uint32_t>& response, const std::string& where)
{
    // Builds the tables from the current state at each message, using slot 2 of both per-stage
    // arrays. The sampler count is not set here and keeps the default of SSamplerTables.
    SSamplerTables tables;
    tables.renderCore = kRenderCore;
    tables.surfaceBase = state.surfaceBase;
    tables.bindingTable = state.surfaceBase + state.bindingTables[2];
    tables.samplers = state.dynamicBase + state.samplers[2];
    tables.borderBase = state.dynamicBase;
    AnswerSampleMessage(tables, memory, send, response, where);
}

// Answers one message for all its enabled pixels. The response is written at the very end, so a
// fault raised by the checks or filters here leaves it without a partial result.
void AnswerSampleMessage(const SSamplerTables& tables, const CGpuMemory& memory, const eutest::SEUSend& send,
                         std::vector<uint32_t>& response, const std::string& where)
{
    eutest::SEUSamplerMessage m;
    const std::string refused = eutest::ReadSamplerMessage(tables.renderCore, send, m);
    if (!refused.empty())
    {
        throw CModelFault(where + refused);
    }
    // Indexed by the numeric value of m.form, so the order of the strings must match the
    // enumeration. Only the error message below uses them.
    const char* names[] = {"sample", "sample with a LOD bias", "sample at a LOD", "sample with a comparison",
                           "texel load", "size query", "compare with a LOD bias", "compare at a LOD",
                           "sample with gradients"};
    const bool compare = m.form == eutest::EEUSampleForm::Compare || m.form == eutest::EEUSampleForm::BiasCompare ||
                         m.form == eutest::EEUSampleForm::LodCompare;
    const bool bias = m.form == eutest::EEUSampleForm::Bias || m.form == eutest::EEUSampleForm::BiasCompare;
    const bool atLod = m.form == eutest::EEUSampleForm::Lod || m.form == eutest::EEUSampleForm::LodCompare;
    if (m.simd4x2 || m.killPixel || (m.form != eutest::EEUSampleForm::Sample && !bias && !atLod && !compare))
    {
        throw CModelFault(where + "sampler message " + Hex(send.Descriptor) + ": " +
                          (m.simd4x2 ? std::string("SIMD4x2 messages")
                           : m.killPixel ? std::string("the pixel-kill sample")
                                         : std::string(names[int(m.form)]) + " messages") +
                          " are not modelled");
    }
    const std::string entry = "pixel binding-table entry " + std::to_string(m.bindingTable);
    // Checked before the state is read, as an index past the end would decode unrelated memory as
    // a sampler state.
    if (m.sampler >= tables.samplerCount)
    {
        throw CModelFault(where + "pixel sampler " + std::to_string(m.sampler) + " is beyond the " +
                          std::to_string(tables.samplerCount) + " sampler states of the stage");
    }
    // Binding-table entries are 4 bytes and hold offsets from the surface base; sampler states are
    // 16 bytes each.
    const uint32_t offset = memory.Read32(tables.bindingTable + 4ull * m.bindingTable, where + entry);
    if ((offset & 0x1Fu) != 0)
    {
        throw CModelFault(where + entry + " " + Hex(offset) + " is not 32-byte aligned");
    }
    const STexture texture = ReadSampledSurface(memory, tables.surfaceBase + offset, where + entry + ": ");
    const SSamplerState sampler = ReadSamplerState(memory, tables.samplers + 16ull * m.sampler,
                                                   where + "pixel sampler " + std::to_string(m.sampler) + ": ",
                                                   tables.borderBase);

    // Starts at zero, so channels that are masked off reach WriteSamplerResponse as zeros.
    std::vector<std::array<uint32_t, 4>> texels(m.channels, std::array<uint32_t, 4>{});
    // Pixels are handled in 2 x 2 groups, so m.channels has to be a multiple of 4. A group is
    // skipped only if all four pixels are off; with one on, the coordinates of pixels 0, 1 and 2
    // still feed the differences.
    for (uint32_t first = 0; first < m.channels; first += 4)
    {
        if (((send.ChannelMask >> (send.ChannelOffset + first)) & 0xFu) == 0)
            continue;
        // The subspan's level of detail from its pixels' differences (pixels 0, 1 the upper pair).
        auto coordinate = [&](uint32_t c, uint32_t k) { return std::bit_cast<float>(m.coordinates[first + c][k]); };
        // The first level sets the scale, so level of detail 0 means one texel of that level a
        // pixel. A step of 1/32 in u over a width of 64 is 2 texels, and log2(2) = 1 selects the
        // next level.
        const STexture base = Level(texture, texture.firstLevel);
        const double dudx = (coordinate(1, 0) - coordinate(0, 0)) * double(base.width);
        const double dvdx = (coordinate(1, 1) - coordinate(0, 1)) * double(base.height);
        const double dudy = (coordinate(2, 0) - coordinate(0, 0)) * double(base.width);
        const double dvdy = (coordinate(2, 1) - coordinate(0, 1)) * double(base.height);
        const double rho = std::max(std::sqrt(dudx * dudx + dvdx * dvdx), std::sqrt(dudy * dudy + dvdy * dvdy));
        for (uint32_t c = first; c < first + 4; ++c)
        {
            if (((send.ChannelMask >> (send.ChannelOffset + c)) & 1u) == 0)
                continue;
            // A plain compare carries its reference in the extra slot; the others their bias or level.
            const float extra = std::bit_cast<float>(m.extra[c]);
            const float reference = m.form == eutest::EEUSampleForm::Compare ? extra
                                    : compare                                ? m.reference.at(c)
                                                                             : 0.0f;
            const float* compared = compare ? &reference : nullptr;
            // Equal coordinates make rho 0 and its logarithm minus infinity, which the clamp
            // raises to minLod. The upper limit is applied last, so maxLod wins if the two limits
            // cross.
            double lod = atLod ? double(extra) : std::log2(rho);
            lod += sampler.bias + (bias ? double(extra) : 0.0);
            lod = std::min(std::max(lod, double(sampler.minLod)), double(sampler.maxLod));
            // The level of detail chooses between the filters, then the levels: none the first, nearest
            // the level nearest it, linear the two about it by its fraction; none beyond the last.
            const uint32_t filter = lod > 0 ? sampler.minFilter : sampler.magFilter;
            // The filter above is chosen from the unlimited level, while d is held to the levels
            // present. A one-level texture seen from afar therefore still uses minFilter.
            const double top = double(texture.levels - 1), d = std::max(0.0, std::min(lod, top));
            uint32_t near = 0, far = 0;
            double fraction = 0.0;
            if (lod > 0 && sampler.mipFilter == kMipNearest)
                near = far = uint32_t(std::ceil(d + 0.5) - 1);
            else if (lod > 0 && sampler.mipFilter == kMipLinear)
            {
                // With d = 1.25 the levels are 1 and 2 and the fraction 0.25. At the last level
                // far equals near, and the second filter pass below is skipped.
                near = uint32_t(std::floor(d));
                far = std::min(near + 1, texture.levels - 1);
                fraction = d - std::floor(d);
            }
            const float u = std::bit_cast<float>(m.coordinates[c][0]), v = std::bit_cast<float>(m.coordinates[c][1]);
            const float r = std::bit_cast<float>(m.coordinates[c][2]);
            // Refused because FilterVolume and FilterCube take no offsets and pass zeros to
            // Filter, so they would be dropped silently.
            if (texture.type != kSurface2D && (m.offsets[0] != 0 || m.offsets[1] != 0 || m.offsets[2] != 0))
                throw CModelFault(where + "texel offsets on 3D and cube surfaces are not modelled");
            std::array<float, 4> rgba = texture.type == kSurface3D
                                            ? FilterVolume(memory, texture, sampler, filter, u, v, r, compared)
                                        : texture.type == kSurfaceCube
                                            ? FilterCube(memory, texture, sampler, filter, u, v, r, compared)
                                            : Filter(memory, Level(texture, texture.firstLevel + near), sampler,
                                                     filter, u, v, m.offsets[0], m.offsets[1], compared);
            // Only 2D surfaces get here: 3D and cube surfaces with more than one level are refused
            // when read, which keeps near and far both 0. With fraction 0 the far level has no
            // weight, so its reads are saved.
            if (far != near && fraction > 0)
            {
                const std::array<float, 4> next = Filter(memory, Level(texture, texture.firstLevel + far), sampler,
                                                         filter, u, v, m.offsets[0], m.offsets[1], compared);
                for (uint32_t k = 0; k < 4; ++k)
                    rgba[k] = float((1 - fraction) * rgba[k] + fraction * next[k]);
            }
            for (uint32_t k = 0; k < 4; ++k)
                texels[c][k] = AsBits(rgba[k]);
        }
    }
    eutest::WriteSamplerResponse(m, send, texels, response);
}

// Copies the tables and the prefix into the responder but keeps a reference to memory, which must
// outlive the responder. Later changes to the caller's tables have no effect.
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
                                 // A model fault becomes an error string and a false return. Other
                                 // exception types are not caught here and pass through to the
                                 // machine.
                                 error = fault.what();
                                 return false;
                             }
                         });
}

// Unlike the overload taking tables, this one holds the state by reference: each message sees its
// bases as they are at that moment, and both state and memory must live as long as the responder.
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
