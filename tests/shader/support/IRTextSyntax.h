// The listing syntax shared by the test-only IR assembler and dumper: register-file prefixes,
// comparison suffixes, channel letters and the opcode-token bits the named fields cover.
#pragma once

#include <cstdint>
#include <string>

#include "GHAL3D/shader/ShaderTokens.h"

namespace shadertest::irtext
{
struct SFileName
{
    const char* Prefix;
    unsigned File;
    bool Bracketed;
};

inline constexpr SFileName kFiles[] = {
    {"cb", GHAL3D::SHADER_FILE_CONSTANT_BUFFER, true}, {"prim", GHAL3D::SHADER_FILE_PRIMITIVE_ID, false},
    {"r", GHAL3D::SHADER_FILE_TEMPORARY, false},       {"v", GHAL3D::SHADER_FILE_INPUT, false},
    {"o", GHAL3D::SHADER_FILE_OUTPUT, false},          {"s", GHAL3D::SHADER_FILE_SAMPLER, false},
    {"t", GHAL3D::SHADER_FILE_RESOURCE, false},        {"c", GHAL3D::SHADER_FILE_CONSTANT_REGISTER, true},
    {"p", GHAL3D::SHADER_FILE_PREDICATE, false},
};

inline constexpr const char* kComparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};

inline constexpr char kChannels[] = "xyzw";

// The opcode-token bits that the attributes and the named fields do not cover.
inline constexpr uint32_t kNamedOpcodeBits =
    0xFFu | (7u << 8) | (3u << 11) | (1u << 13) | (1u << 14) | (1u << 15) | (1u << 20);

// One immediate value (decimal, 0x hex, or a float for float opcodes); false when any text is left.
bool ParseValue(const std::string& text, bool isFloat, uint32_t& v);

} // namespace shadertest::irtext
