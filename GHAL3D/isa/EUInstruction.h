// G4HDL::SEUInstruction, the 16-byte EU instruction word (8 bytes when compacted), with accessors by
// instruction bit number, the positions of its fields per access mode and generation, the element
// sizes used for sub-register conversion, and the initial words of the encoders.
#pragma once

#include "GHAL3D/isa/EUEnumerations.h"

#include <stddef.h>
#include <stdint.h>
#include <type_traits>

namespace G4HDL
{

// A field given by its lowest and highest instruction bit (0 to 127, inclusive, at most 32 wide).
// Bit n is bit n mod 32 of word n / 32.
struct SEUField
{
    uint8_t lo;
    uint8_t hi;

    constexpr unsigned Width() const { return unsigned(hi) - unsigned(lo) + 1; }
    constexpr uint32_t Mask() const { return Width() >= 32 ? 0xFFFFFFFFu : ((1u << Width()) - 1u); }
};

constexpr SEUField Field(unsigned lo, unsigned hi)
{
    return SEUField{uint8_t(lo), uint8_t(hi)};
}
constexpr SEUField Bit(unsigned n)
{
    return SEUField{uint8_t(n), uint8_t(n)};
}

struct SEUInstruction
{
    uint32_t DW[4];

    // Reads a field; a field may straddle two words. Only the words the field lies in are read, so a
    // read right after a write of the neighbouring word does not wait on it.
    __attribute__((always_inline)) constexpr uint32_t Get(SEUField f) const
    {
        const unsigned word = f.lo / 32, shift = f.lo % 32;
        uint32_t v = DW[word] >> shift;
        if (f.hi / 32 != word)
        {
            v |= DW[word + 1] << (32 - shift);
        }
        return v & f.Mask();
    }
    // Writes a field; the value is masked to the field's width.
    __attribute__((always_inline)) constexpr void Set(SEUField f, uint32_t value)
    {
        const unsigned word = f.lo / 32, shift = f.lo % 32;
        const uint32_t mask = f.Mask();
        value &= mask;
        DW[word] = (DW[word] & ~(mask << shift)) | (value << shift);
        if (f.hi / 32 != word)
        {
            DW[word + 1] = (DW[word + 1] & ~(mask >> (32 - shift))) | (value >> (32 - shift));
        }
    }
    // A copy of word with a field that lies inside one word (bit numbers within that word) written:
    // several fields of one word are put together in a register and stored once.
    __attribute__((always_inline)) static constexpr uint32_t Placed(uint32_t word, SEUField inWord, uint32_t value)
    {
        const uint32_t mask = inWord.Mask() << inWord.lo;
        return (word & ~mask) | ((value << inWord.lo) & mask);
    }
    __attribute__((always_inline)) constexpr uint32_t Get(unsigned lo, unsigned hi) const { return Get(Field(lo, hi)); }
    __attribute__((always_inline)) constexpr void Set(unsigned lo, unsigned hi, uint32_t value) { Set(Field(lo, hi), value); }
    __attribute__((always_inline)) constexpr bool GetBit(unsigned n) const { return ((DW[n / 32] >> (n % 32)) & 1u) != 0; }
    __attribute__((always_inline)) constexpr void SetBit(unsigned n, bool on)
    {
        DW[n / 32] = on ? (DW[n / 32] | (1u << (n % 32))) : (DW[n / 32] & ~(1u << (n % 32)));
    }
};

static_assert(sizeof(SEUInstruction) == 16, "an EU instruction is 16 bytes");
static_assert(offsetof(SEUInstruction, DW) == 0, "word 0 at the lowest address");
static_assert(std::is_trivially_copyable<SEUInstruction>::value, "instructions are copied as bytes");
static_assert(std::is_standard_layout<SEUInstruction>::value, "instructions are exchanged as bytes");

constexpr unsigned EU_INSTRUCTION_SIZE = 16;
constexpr unsigned EU_COMPACTED_INSTRUCTION_SIZE = 8;

// Field positions. Names without a generation hold on every generation; the Gen6 ones reuse bits
// that the older generations give another meaning.
namespace EUField
{
// Word 0: instruction control.
constexpr SEUField Opcode = Field(0, 6);
constexpr SEUField AccessMode = Bit(8);
constexpr SEUField MaskControl = Bit(9); // generations 4 to 5.75: NoMask
constexpr SEUField WrEnControl = Bit(9); // generation 6
constexpr SEUField DependencyControl = Field(10, 11);
constexpr SEUField CompressionControl = Field(12, 13); // generations 4 to 5.75
constexpr SEUField QtrControl = Field(12, 13);         // generation 6
constexpr SEUField ThreadControl = Field(14, 15);
constexpr SEUField PredicateControl = Field(16, 19);
constexpr SEUField PredicateInverse = Bit(20);
constexpr SEUField ExecSize = Field(21, 23);
constexpr SEUField ConditionalModifier = Field(24, 27);
constexpr SEUField MessageRegister = Field(24, 27);      // send, generations 4 to 5.75
constexpr SEUField Gen6SharedFunctionId = Field(24, 27); // send, generation 6
constexpr SEUField MathFunction = Field(24, 27);         // math, generation 6
constexpr SEUField MaskControlNoCMask = Bit(28);         // generations 4 to 5.75
constexpr SEUField AccWrControl = Bit(28);               // generation 6
constexpr SEUField Compacted = Bit(29);
constexpr SEUField Breakpoint = Bit(30);
constexpr SEUField Saturate = Bit(31);

// Word 1: operand files and types, destination.
constexpr SEUField DstRegFile = Field(32, 33);
constexpr SEUField DstType = Field(34, 36);
constexpr SEUField Src0RegFile = Field(37, 38);
constexpr SEUField Src0Type = Field(39, 41);
constexpr SEUField Src1RegFile = Field(42, 43);
constexpr SEUField Src1Type = Field(44, 46);
constexpr SEUField NibControl = Bit(47);
constexpr SEUField DstSubReg = Field(48, 52);    // Align1, bytes
constexpr SEUField DstWriteMask = Field(48, 51); // Align16, bit 48 = x
constexpr SEUField DstSubRegHalf = Bit(52);      // Align16, byte offset 0 or 16
constexpr SEUField DstRegNum = Field(53, 60);
constexpr SEUField DstRegNumLow = Field(53, 59); // printed register number of GRF/MRF
constexpr SEUField DstCompr4 = Bit(60);          // MRF with compression 2: "Compr4"
constexpr SEUField DstHorzStride = Field(61, 62);
constexpr SEUField DstAddrMode = Bit(63);
constexpr SEUField DstIndirectImm = Field(48, 57);   // Align1, bytes
constexpr SEUField DstIndirectImm16 = Field(52, 57); // Align16, 16-byte units
constexpr SEUField DstIndirectAddrSubReg = Field(58, 60);
constexpr SEUField Gen6JIP = Field(48, 63); // if, else, endif, case, while, fork

// Words 2 and 3 beyond the source fields.
constexpr SEUField FlagSubRegNum = Bit(89);
constexpr SEUField FlagRegNum = Bit(90);
constexpr SEUField Gen5_75SharedFunctionId = Field(92, 95);
constexpr SEUField Immediate = Field(96, 127);
constexpr SEUField MessageDescriptor = Field(96, 127);
constexpr SEUField EndOfThread = Bit(127);
constexpr SEUField Gen4SharedFunctionId = Field(120, 123); // inside the descriptor
constexpr SEUField JumpCount = Field(96, 111);             // generations 4 to 5.75
constexpr SEUField PopCount = Field(112, 127);             // generations 4 to 5.75
constexpr SEUField Gen6BreakJIP = Field(96, 111);
constexpr SEUField Gen6BreakUIP = Field(112, 127);

// Source fields, as offsets within the source's word (source 0 word 2, source 1 word 3).
namespace Src
{
constexpr SEUField SubReg = Field(0, 4); // Align1, bytes
constexpr SEUField ChanX = Field(0, 1);  // Align16
constexpr SEUField ChanY = Field(2, 3);  // Align16
constexpr SEUField SubRegHalf = Bit(4);  // Align16
constexpr SEUField RegNum = Field(5, 12);
constexpr SEUField Abs = Bit(13);
constexpr SEUField Negate = Bit(14);
constexpr SEUField AddrMode = Bit(15);
constexpr SEUField HorzStride = Field(16, 17); // Align1
constexpr SEUField ChanZ = Field(16, 17);      // Align16
constexpr SEUField Width = Field(18, 20);      // Align1
constexpr SEUField ChanW = Field(18, 19);      // Align16
constexpr SEUField VertStride = Field(21, 24);
constexpr SEUField IndirectImm = Field(0, 9);   // Align1, bytes
constexpr SEUField IndirectImm16 = Field(4, 9); // Align16, 16-byte units
constexpr SEUField IndirectAddrSubReg = Field(10, 12);
} // namespace Src

// The instruction position of a source field; index 0 or 1.
constexpr SEUField SrcField(unsigned index, SEUField offset)
{
    return Field(64 + 32 * index + offset.lo, 64 + 32 * index + offset.hi);
}

// Generation 6 three-source layout (Align16; word 0 as usual).
namespace Ternary
{
constexpr SEUField DstRegFile = Bit(32); // 0 GRF, 1 MRF
constexpr SEUField FlagSubRegNum = Bit(33);
constexpr SEUField SrcType = Field(42, 43); // 0 F, 1 D, 2 UD, 3 DF
constexpr SEUField DstType = Field(44, 45);
constexpr SEUField DstWriteMask = Field(49, 52);
constexpr SEUField DstSubReg = Field(53, 55); // 4-byte units
constexpr SEUField DstRegNum = Field(56, 63);
constexpr SEUField SrcAbs(unsigned src)
{
    return Bit(36 + 2 * src);
}
constexpr SEUField SrcNegate(unsigned src)
{
    return Bit(37 + 2 * src);
}
constexpr SEUField SrcReplicate(unsigned src)
{
    return Bit(64 + 21 * src);
}
constexpr SEUField SrcChan(unsigned src, unsigned channel)
{
    return Field(65 + 21 * src + 2 * channel, 66 + 21 * src + 2 * channel);
}
constexpr SEUField SrcSubReg(unsigned src)
{
    return Field(73 + 21 * src, 75 + 21 * src);
} // 4-byte units
constexpr SEUField SrcRegNum(unsigned src)
{
    return Field(76 + 21 * src, 83 + 21 * src);
}
} // namespace Ternary

// The 8-byte compacted form.
namespace Compact
{
constexpr SEUField Opcode = Field(0, 6);
constexpr SEUField Breakpoint = Bit(7);
constexpr SEUField ControlIndex = Field(8, 12);
constexpr SEUField DataTypeIndex = Field(13, 17);
constexpr SEUField SubRegIndex = Field(18, 22);
constexpr SEUField NativeBit28 = Bit(23);
constexpr SEUField ConditionalModifier = Field(24, 27);
constexpr SEUField FlagSubRegNum = Bit(28);
constexpr SEUField Compacted = Bit(29);
constexpr SEUField Src0IndexLow = Field(30, 31);
constexpr SEUField Src0IndexHigh = Field(32, 34);
constexpr SEUField Src1Index = Field(35, 39);
constexpr SEUField ImmediateHigh = Field(35, 39); // generation 6 with an immediate: bits 8-12
constexpr SEUField DstRegNum = Field(40, 47);
constexpr SEUField Src0RegNum = Field(48, 55);
constexpr SEUField Src1RegNum = Field(56, 63);
constexpr SEUField ImmediateLow = Field(56, 63); // generation 6 with an immediate: bits 0-7
} // namespace Compact
} // namespace EUField

// Element size in bytes for sub-register conversion: 4 for UD, D, DF, F; 2 for UW, W; 1 for UB, B;
// 0 for anything else (the sub-register is then 0).
constexpr unsigned EUElementSize(uint32_t type)
{
    switch (type)
    {
    case EU_REGISTER_TYPE_UD:
    case EU_REGISTER_TYPE_D:
    case EU_REGISTER_TYPE_DF:
    case EU_REGISTER_TYPE_F:
        return 4;
    case EU_REGISTER_TYPE_UW:
    case EU_REGISTER_TYPE_W:
        return 2;
    case EU_REGISTER_TYPE_UB:
    case EU_REGISTER_TYPE_B:
        return 1;
    default:
        return 0;
    }
}

constexpr uint32_t EUSubRegToBytes(uint32_t elements, uint32_t type)
{
    return elements * EUElementSize(type);
}
constexpr uint32_t EUSubRegToElements(uint32_t bytes, uint32_t type)
{
    return EUElementSize(type) == 0 ? 0 : bytes / EUElementSize(type);
}

// Execution-size code (bits 21-23) of a channel count 1 to 32; 0xFFFFFFFF for any other count.
constexpr uint32_t EUExecSizeCode(uint32_t channels)
{
    switch (channels)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 5;
    default:
        return 0xFFFFFFFFu;
    }
}

// Region codes; 0xFFFFFFFF when the value has no code.
constexpr uint32_t EUVertStrideCode(uint32_t stride)
{
    switch (stride)
    {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    case 16:
        return 5;
    case 32:
        return 6;
    case 64:
        return 7;
    case 128:
        return 8;
    case 256:
        return 9;
    default:
        return 0xFFFFFFFFu;
    }
}

constexpr uint32_t EUWidthCode(uint32_t width)
{
    switch (width)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return 0xFFFFFFFFu;
    }
}

constexpr uint32_t EUHorzStrideCode(uint32_t stride)
{
    switch (stride)
    {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return 0xFFFFFFFFu;
    }
}

constexpr uint32_t EU_NO_CODE = 0xFFFFFFFFu;

// Initial words.
constexpr SEUInstruction g_cInitEUInstruction_Align1 = {{0x0000007E, 0, 0, 0}};
constexpr SEUInstruction g_cInitEUInstruction_Align16 = {{0x0080017E, 0x000F0000, 0x000E0004, 0x000E0004}};
constexpr SEUInstruction g_cInitEUSendInstruction_Align1 = {{0x00000031, 0x00000421, 0, 0}};
constexpr SEUInstruction g_cInitEUSendInstruction_Align16 = {{0x00000131, 0x000F0421, 0x000E0004, 0}};
constexpr SEUInstruction g_cInitEUTernaryInstruction_Align16 = {{0, 0x001E0000, 0, 0}};

// Word 0 of the compacted no-operation used as padding (nenop with bit 29).
constexpr uint32_t EU_COMPACTED_NENOP_DW0 = 0x2000007D;

} // namespace G4HDL
