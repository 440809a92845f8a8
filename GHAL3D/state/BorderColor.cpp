// The sampler border-colour block: per component the float, the half float and the four normalised
// forms, packed as the samplers read them.
#include "GHAL3D/state/BorderColor.h"

#include "kstd/HalfFloat.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Converts one colour into a 48-byte block by building it in a local buffer and copying it out
// whole. ConvertBorderColor runs each component through the UNORM and SNORM helpers at 8 and 16
// bits, and both helpers use IsNaN to turn NaN into 0 before they clamp.
bool IsNaN(float c)
{
    uint32_t bits;
    std::memcpy(&bits, &c, sizeof(bits));
    // NaN has all exponent bits set and a non-zero mantissa. Infinity has a zero mantissa, so it
    // passes on to the clamps.
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

void Put(uint8_t* out, unsigned offset, uint32_t word)
{
    std::memcpy(out + offset, &word, sizeof(word));
}

} // namespace

uint32_t BorderColorUnorm(float c, uint32_t scale)
{
    // NaN fails both clamp comparisons and would reach the integer cast, which is undefined for
    // it.
    if (IsNaN(c))
    {
        return 0;
    }
    const float v = c > 1.0f ? 1.0f : (c < 0.0f ? 0.0f : c);
    // Adding 0.5 rounds to nearest: 0.5 at scale 255 gives 127.5, then 128.
    return static_cast<uint32_t>(v * static_cast<float>(scale) + 0.5f);
}

uint32_t BorderColorSnorm(float c, uint32_t scale, uint32_t signBit)
{
    if (IsNaN(c))
    {
        return 0;
    }
    const float v = (c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c)) * static_cast<float>(scale);
    if (v >= 0.0f)
    {
        return static_cast<uint32_t>(v + 0.5f);
    }
    // Rounds away from zero, then adds the sign: -0.5 at scale 127 gives -63.5, magnitude 64, and
    // with bit 7 the byte 0xC0.
    return static_cast<uint32_t>(-(v - 0.5f)) | (1u << signBit);
}

unsigned ConvertBorderColor(const SColor& colour, void* out, unsigned size)
{
    if (size != kBorderColorBlockSize || out == nullptr)
    {
        return kBorderColorBlockSize;
    }
    const float c[4] = {colour.Red, colour.Green, colour.Blue, colour.Alpha};
    uint8_t block[kBorderColorBlockSize] = {};
    uint32_t unorm8 = 0, snorm8 = 0;
    for (unsigned i = 0; i < 4; ++i)
    {
        // Red lands in the lowest byte and alpha in the highest.
        unorm8 |= BorderColorUnorm(c[i], 255) << (8 * i);
        snorm8 |= BorderColorSnorm(c[i], 127, 7) << (8 * i);
        const uint16_t half = kSTD::Float32ToFloat16(c[i]);
        std::memcpy(block + 20 + 2 * i, &half, sizeof(half));
    }
    std::memcpy(block + 4, &colour, sizeof(SColor)); // the floats bit for bit
    Put(block, 0, unorm8);
    Put(block, 28, BorderColorUnorm(c[0], 65535) | BorderColorUnorm(c[1], 65535) << 16);
    Put(block, 32, BorderColorUnorm(c[2], 65535) | BorderColorUnorm(c[3], 65535) << 16);
    Put(block, 36, BorderColorSnorm(c[0], 32767, 15) | BorderColorSnorm(c[1], 32767, 15) << 16);
    Put(block, 40, BorderColorSnorm(c[2], 32767, 15) | BorderColorSnorm(c[3], 32767, 15) << 16);
    Put(block, 44, snorm8);
    std::memcpy(out, block, sizeof(block));
    return kBorderColorBlockSize;
}

} // namespace GHAL3D
