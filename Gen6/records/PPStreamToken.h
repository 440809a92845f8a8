// The framework's program token stream: 64-bit words, the header offsets, the declaration and
// instruction word fields and the opcode numbering. Read only; the reader is PPStreamReader.h.
#pragma once

#include <cstdint>

struct _PPStreamToken
{
    uint64_t Value;

    uint32_t Lo() const { return uint32_t(Value); }
    uint32_t Hi() const { return uint32_t(Value >> 32); }
};
static_assert(sizeof(_PPStreamToken) == 8);

// Field of a 32-bit half: bits first..first+count-1.
inline uint32_t ppstreamBits(uint32_t half, unsigned first, unsigned count)
{
    return (half >> first) & ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1u));
}

// Header: 32-bit fields at byte offsets.
enum : uint32_t
{
    kPPStreamHeaderTarget = 0x00,
    kPPStreamHeaderFlags = 0x08,
    kPPStreamHeaderTemporaryCount = 0x20,
    kPPStreamHeaderTemporaryOffset = 0x24,
    kPPStreamHeaderAddressCount = 0x28,
    kPPStreamHeaderAddressOffset = 0x2c,
    kPPStreamHeaderInputCount = 0x30,
    kPPStreamHeaderInputOffset = 0x34,
    kPPStreamHeaderParameterCount = 0x38,
    kPPStreamHeaderParameterOffset = 0x3c,
    kPPStreamHeaderOutputCount = 0x40,
    kPPStreamHeaderOutputOffset = 0x44,
    kPPStreamHeaderParameterArrayCount = 0x48,
    kPPStreamHeaderParameterArrayOffset = 0x4c,
    kPPStreamHeaderTemporaryArrayCount = 0x50,
    kPPStreamHeaderTemporaryArrayOffset = 0x54,
    kPPStreamHeaderOptionCount = 0x60,
    kPPStreamHeaderOptionOffset = 0x64,
    kPPStreamHeaderInstructionCount = 0x68,
    kPPStreamHeaderInstructionOffset = 0x6c,
    kPPStreamHeaderLiteralOffset = 0x8c,
    kPPStreamHeaderBytes = 0x90,
};

// GL targets of GLSL programs.
enum : uint32_t
{
    kPPStreamTargetGLSLFragment = 0x8B30,
    kPPStreamTargetGLSLVertex = 0x8B31,
    kPPStreamTargetGLSLGeometry = 0x8DD9,
};

// Program flags (header word at 0x08).
enum : uint32_t
{
    kPPStreamFlagReadsPointCoord = 1u << 10,
    kPPStreamFlagOriginUpperLeft = 1u << 13,
    kPPStreamFlagPixelCenterInteger = 1u << 14,
};

// Register kinds of destination words (lo bits 12-14) and source words (lo bits 6-8).
enum PPStreamRegisterKind : uint32_t
{
    kPPStreamRegisterInput = 0,
    kPPStreamRegisterTemporary = 1,
    kPPStreamRegisterParameter = 2,
    kPPStreamRegisterOutput = 3,
    kPPStreamRegisterAddress = 4,
};

enum : uint32_t
{
    kPPStreamParameterLiteral = 18,
    kPPStreamTextureTargetCount = 18, // CUBE .. SHADOWARRAYCUBE
    kPPStreamOptionKindCount = 14,
};

// Opcodes (instruction header lo bits 6-13).
enum PPStreamOpcode : uint32_t
{
    PPSTREAM_MOV = 0,
    PPSTREAM_SWZ = 65,
    PPSTREAM_TEX = 66,
    PPSTREAM_TXP = 67,
    PPSTREAM_TXB = 68,
    PPSTREAM_TXPB = 69,
    PPSTREAM_TXL = 70,
    PPSTREAM_TXPL = 71,
    PPSTREAM_BRA = 75,
    PPSTREAM_CAL = 76,
    PPSTREAM_TXD = 98,
    PPSTREAM_TXPD = 99,
    PPSTREAM_CONT = 106,
    PPSTREAM_TEXEL_FETCH = 130,
    PPSTREAM_TEXTURE_SIZE = 131,
    PPSTREAM_UBO_LOAD = 154,
};
constexpr uint32_t kPPStreamOpcodeCount = 155;

// Names of the opcodes, as the framework's program text printer writes them.
extern const char* const ppstreamOpString[kPPStreamOpcodeCount];
// Names of the option kinds (null for kind 7).
extern const char* const ppstreamOptionString[kPPStreamOptionKindCount];
// Names of the texture targets.
extern const char* const ppstreamTextureTargetString[kPPStreamTextureTargetCount];

inline bool ppstreamIsTextureOpcode(uint32_t op)
{
    return (op >= PPSTREAM_TEX && op <= PPSTREAM_TXPL) || op == PPSTREAM_TXD || op == PPSTREAM_TXPD ||
           op == PPSTREAM_TEXEL_FETCH || op == PPSTREAM_TEXTURE_SIZE;
}

// Opcodes whose header hi bits 14-31 name a target instruction (its number plus one).
inline bool ppstreamHasTarget(uint32_t op)
{
    return op == PPSTREAM_BRA || op == PPSTREAM_CAL || op == PPSTREAM_CONT;
}
