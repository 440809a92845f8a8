// Texel loads and size queries answered from a fake texture.
#include "tests/decomposer/support/FakeTextureAnswers.h"

#include <gtest/gtest.h>

#include <bit>

using namespace GHAL3D;

namespace decomposertest
{

// ADD_FAILURE does not end the test, so a bad level or coordinate is reported and the load then
// returns four zero words, without reading the texel array.
std::array<uint32_t, 4> FakeTexelLoad(const shadertest::SIRTexture& t, const int64_t (&xyz)[3], int32_t level,
                                      unsigned int opcode)
{
    if (level < 0 || size_t(level) >= t.levels.size())
    {
        ADD_FAILURE() << "texel load " << opcode << " from level " << level;
        return {};
    }
    const shadertest::SIRTextureLevel& l = t.levels[size_t(level)];
    // Array layers are bounded by depth, like the slices of a 3D texture.
    const int64_t limits[3] = {l.width, l.height, l.depth};
    for (unsigned int c = 0; c < 3; ++c)
    {
        if (xyz[c] < 0 || xyz[c] >= limits[c])
        {
            ADD_FAILURE() << "texel load " << opcode << " at (" << xyz[0] << ", " << xyz[1] << ", " << xyz[2]
                          << ") outside level " << level;
            return {};
        }
    }
    // Texels are stored by row, then slice, with four words per sample, and the first sample is
    // read. For width 4, height 2, one sample and (1, 1, 1), the index is ((1 * 2 + 1) * 4 + 1) *
    // 4 = 52.
    const size_t at = ((size_t(xyz[2]) * l.height + size_t(xyz[1])) * l.width + size_t(xyz[0])) * t.samples * 4;
    return {l.texels[at], l.texels[at + 1], l.texels[at + 2], l.texels[at + 3]};
}

std::array<uint32_t, 4> FakeTextureSize(const shadertest::SIRTexture& t, uint32_t level, bool asFloats)
{
    const unsigned int type = t.type;
    // These zeros remain for a level out of range, while the level count is still reported.
    uint32_t s[3] = {0, 0, 0};
    if (level < t.levels.size())
    {
        const shadertest::SIRTextureLevel& l = t.levels[level];
        s[0] = l.width;
        s[1] = type != SHADER_RESOURCE_BUFFER && type != SHADER_RESOURCE_1D ? l.height : 0;
        s[2] = type == SHADER_RESOURCE_2D_ARRAY || type == SHADER_RESOURCE_3D ? l.depth : 0;
    }
    const uint32_t levels = uint32_t(t.levels.size());
    if (!asFloats)
    {
        return {s[0], s[1], s[2], levels};
    }
    // Each word holds the bits of the float, so a width of 64 becomes 0x42800000.
    return {std::bit_cast<uint32_t>(float(s[0])), std::bit_cast<uint32_t>(float(s[1])),
            std::bit_cast<uint32_t>(float(s[2])), std::bit_cast<uint32_t>(float(levels))};
}

} // namespace decomposertest
