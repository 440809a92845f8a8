// The answers of a fake texture (the IR interpreter's SIRTexture) to texel loads and size queries,
// shared by the lowered runs' samplers:
// - a texel load reads texel (x, y, z) of a level: the coordinates the type has (the array layer
//   included, others 0) plus the offsets; a level or texel outside the texture fails the test,
//   naming the message;
// - a size query of a level gives (width, height unless a buffer or 1D, depth or layers of a 2D
//   array or 3D, the level count), as integers or as floats; a level past the last gives zero sizes.
#pragma once

#include "tests/shader/support/IRInterpreter.h"

#include <array>
#include <cstdint>

namespace decomposertest
{

std::array<uint32_t, 4> FakeTexelLoad(const shadertest::SIRTexture& texture, const int64_t (&xyz)[3], int32_t level,
                                      unsigned int opcode);

std::array<uint32_t, 4> FakeTextureSize(const shadertest::SIRTexture& texture, uint32_t level, bool asFloats);

} // namespace decomposertest
