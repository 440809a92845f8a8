// The disassembler's opcode tables (mnemonic, opcode, printer kind) for generations 4 to 5.75 and for
// generation 6, each ended by an entry with a null name, and the printer kinds.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

struct DisassemblerOpcodeInfo
{
    const char* name;
    uint32_t opcode;
    uint32_t kind;
};

// Printer kinds: indices into the disassembler's printer table.
enum DISASSEMBLER_KIND : uint32_t
{
    DISASSEMBLER_KIND_UNARY = 0,
    DISASSEMBLER_KIND_BINARY_ACC = 1,
    DISASSEMBLER_KIND_BINARY = 2,
    DISASSEMBLER_KIND_SEND = 3,
    DISASSEMBLER_KIND_BRANCH = 4,
    DISASSEMBLER_KIND_MISC = 5,
    DISASSEMBLER_KIND_SYNC = 6,
    DISASSEMBLER_KIND_STACK = 7,
    DISASSEMBLER_KIND_GEN6_CONDITIONAL_BRANCH = 8,
    DISASSEMBLER_KIND_GEN6_BREAK = 9,
    DISASSEMBLER_KIND_GEN6_CALL = 10,
    DISASSEMBLER_KIND_GEN6_RET = 11,
    DISASSEMBLER_KIND_GEN6_MATH = 12,
    DISASSEMBLER_KIND_GEN6_TERNARY = 13,
    DISASSEMBLER_KIND_COUNT = 14,
};

// 52 entries plus the terminator.
extern const DisassemblerOpcodeInfo opcodeInfoTable[53];
// 56 entries plus the terminator.
extern const DisassemblerOpcodeInfo opcodeInfoTableGen6[57];

} // namespace GHAL3D
