// The pieces of a disassembly line: predicate, mnemonic, conditional modifiers, saturate, execution
// size, destination and source operands (regions, swizzles, types), three-source operands, the math
// function and the options block. Values without a spelling print "ERROR". Included by the printers'
// file only, so that the pieces inline into the printers.
#pragma once

#include "GHAL3D/isa/EUDisassembler.h"

#include <concepts>
#include <cstring>
#include <stdarg.h>
#include <stdio.h>
#include <string_view>

namespace GHAL3D
{
namespace Disassembler
{

using namespace G4HDL;

namespace detail
{

// The string_view form goes through the checked append, while kErrorSpelling below is the padded
// form that Spell can return by reference.
inline constexpr std::string_view kError = "ERROR";

// A spelling padded with zeros to the line's padded width, appended as one fixed-size copy; a gap
// (no spelling) prints "ERROR".
struct SSpelling
{
    // Not zero-terminated when all 16 bytes are used; size tells where the spelling ends.
    char text[CDisassemblyLine::kPadded] = {};
    uint8_t size = 0;
    bool gap = true;

    // An empty {} in a spelling table picks this constructor and so leaves a gap at that index.
    constexpr SSpelling() = default;
    // Implicit, so that the tables can be written as plain literals. A literal of more than 16
    // characters would write past text, which a constexpr table turns into a compile error.
    constexpr SSpelling(const char* s) : gap(false)
    {
        while (s[size] != 0)
        {
            text[size] = s[size];
            ++size;
        }
    }
};
static_assert(sizeof("ERROR") <= CDisassemblyLine::kPadded, "the error spelling is padded too");

inline constexpr SSpelling kErrorSpelling("ERROR");

// A template restricted to SSpelling itself, so that no conversion to it is considered. With a
// plain parameter, a const char* such as the result of x ? "x" : "" could become either an
// SSpelling or a string_view, and the call would be ambiguous.
template <class S>
    requires std::same_as<S, SSpelling>
__attribute__((always_inline)) inline CDisassemblyLine& operator+=(CDisassemblyLine& text, const S& s)
{
    text.AppendPadded(s.text, s.size);
    return text;
}

// Lookup for fields that can hold values without a spelling. Both an index past the table and a
// gap give "ERROR": kWidth has five entries, so a width code of 5 prints "ERROR".
template <size_t N>
inline const SSpelling& Spell(const SSpelling (&table)[N], uint32_t value)
{
    return value < N && !table[value].gap ? table[value] : kErrorSpelling;
}

// Indexed by the predicate control, whose meaning depends on the access mode: 2 is "x" here but
// "anyv" in the Align1 table. Index 0 is a gap that Predicate doesn't reach, as it returns early
// for 0.
inline constexpr SSpelling kPredicateAlign16[] = {{},          "xyzw   ) ", "x      ) ", "y      ) ",
                                           "z      ) ", "w      ) ", "any4h  ) ", "all4h  ) "};
inline constexpr SSpelling kPredicateAlign1[] = {{},          "xyzw   ) ", "anyv   ) ", "allv   ) ",
                                          "any2h  ) ", "all2h  ) ", "any4h  ) ", "all4h  ) ",
                                          "any8h  ) ", "all8h  ) ", "any16h ) ", "all16h ) "};
// Printed before the flag register "f<n>.<sub>".
inline constexpr SSpelling kConditionalModifier[] = {{},      ".z.f",  ".nz.f", ".g.f", ".ge.f",
                                              ".l.f",  ".le.f", ".r.f",  ".o.f", ".u.f"};
// Ends at code 8, so code 9, which kConditionalModifier spells ".u.f", comes out as "ERROR"
// through Spell.
inline constexpr SSpelling kFlowConditionalModifier[] = {{},     ".z  ", ".nz ", ".g  ", ".ge ",
                                                  ".l  ", ".le ", ".r  ", ".o  "};
// The index is the base-2 logarithm of the channel count: code 3 is 8 channels and code 4 is 16.
// The blanks keep every spelling six characters wide.
inline constexpr SSpelling kExecSize[] = {"  (1) ", "  (2) ", "  (4) ", "  (8) ", " (16) ", " (32) "};
// Indexed without Spell by the operand printers, so it needs an entry for every value the type
// field can hold.
inline constexpr SSpelling kRegisterType[] = {":ud ", ":d  ", ":uw ",  ":w  ",
                                       ":ub ", ":b  ", ":df  ", ":f  "};
// Immediates read some type codes differently from registers: 5 and 6 are the packed vectors ":vf"
// and ":v" here, but ":b" and ":df" in kRegisterType, and 4 has no immediate form.
inline constexpr SSpelling kImmediateType[] = {":ud ", ":d  ", ":uw ", ":w  ", {}, ":vf ", ":v  ", ":f  "};
// Code 0 is a stride of 0 and code n above it is 1 << (n - 1), so 3 prints as 4. The source and
// vertical stride tables count the same way.
inline constexpr SSpelling kHorzStride[] = {"<0>", "<1>", "<2>", "<4>"};
// Holds just the opening of a region; SrcRegion adds the separator or the closing bracket
// according to the access mode.
inline constexpr SSpelling kVertStride[] = {"<0",  "<1",  "<2",  "<4",   "<8",
                                     "<16", "<32", "<64", "<128", "<256"};
inline constexpr SSpelling kWidth[] = {"1,", "2,", "4,", "8,", "16,"};
inline constexpr SSpelling kSrcHorzStride[] = {"0>", "1>", "2>", "4>"};
// Three-source instructions number their types differently: 0 is ":f" here and ":ud" in
// kRegisterType, so the tables can't be swapped.
inline constexpr SSpelling kTernaryType[] = {":f  ", ":d  ", ":ud ", ":df  "};
inline const char* const kChannel = "xyzw";

// Element size of a printed sub-register: 4 for UD, D, DF, F; 2 for UW, W; 1 for the others.
__attribute__((always_inline)) inline unsigned PrintElementSize(uint32_t type)
{
    const unsigned size = EUElementSize(type);
    // The size is used as a divisor in PrintedSubReg, so a type without an element size counts as
    // one byte.
    return size == 0 ? 1 : size;
}

// The access mode decides how much of an operand is read and printed: the unit of the
// sub-register, the form of the region, whether a write mask or swizzle follows, and which
// predicate table applies.
__attribute__((always_inline)) inline bool IsAlign16(const CGen4EUInstructionDecoder& d)
{
    return d.Read(EUField::AccessMode) != 0;
}

// prefix, the flag register as "<n>.<sub>", suffix.
template <class D, class Prefix, class Suffix>
inline void Flag(const D& d, const Prefix& prefix, const Suffix& suffix, CDisassemblyLine& text)
{
    // The number counts sub-registers, two to a flag register, so 3 prints as "1.1". Room is the
    // caller's duty, as this is a part of its piece.
    const unsigned flag = d.GetFlagRegisterNumber();
    text += prefix;
    AppendDecimal(text, int(flag / 2));
    text += '.';
    AppendDecimal(text, int(flag & 1));
    text += suffix;
}

inline std::string_view ArchitectureName(uint32_t kind)
{
    switch (kind)
    {
    case EU_ARCHITECTURE_REGISTER_NULL:
        return "null";
    case EU_ARCHITECTURE_REGISTER_ADDRESS:
        return "a";
    case EU_ARCHITECTURE_REGISTER_ACCUMULATOR:
        return "acc";
    case EU_ARCHITECTURE_REGISTER_FLAG:
        return "f";
    case EU_ARCHITECTURE_REGISTER_STATE:
        return "sr";
    case EU_ARCHITECTURE_REGISTER_CONTROL:
        return "cr";
    case EU_ARCHITECTURE_REGISTER_NOTIFICATION_COUNT:
        return "n";
    case EU_ARCHITECTURE_REGISTER_IP:
        return "ip";
    default:
        // Mask kinds and unknown kinds give an empty name here; ArchitectureOperand then writes
        // the mask's own name or "ERROR".
        return "";
    }
}

// Name of a mask, mask-stack or mask-stack-depth register by its byte sub-register.
inline std::string_view MaskName(uint32_t kind, uint32_t byteSubReg)
{
    // Works on the byte offset and not on the printed sub-register, so that the result doesn't
    // depend on the operand's type: byte 2 of the mask register is "imask" even for a dword type.
    if (kind == EU_ARCHITECTURE_REGISTER_MASK)
    {
        switch (byteSubReg)
        {
        case 0:
            return "amask";
        case 2:
            return "imask";
        case 4:
            return "lmask";
        case 6:
            return "cmask";
        default:
            return kError;
        }
    }
    if (kind == EU_ARCHITECTURE_REGISTER_MASK_STACK)
    {
        return byteSubReg == 0 ? "istack" : byteSubReg == 16 ? "lstack" : kError;
    }
    // Reached for the mask-stack-depth kind, the last of the three kinds that ArchitectureOperand
    // passes in.
    return byteSubReg == 0 ? "imsd" : byteSubReg == 2 ? "lmsd" : kError;
}

// One operand as the printers see it, read once from the instruction.
struct SOperand
{
    // These are raw field values. For an architecture register, reg packs two things: the kind in
    // the bits above the low four, and the register number in the low four. The direct and
    // indirect fields are both filled in, and indirect tells which of them apply.
    uint32_t file, type, reg, byteSubReg, indirect, addrSubReg, addrImm;
};

__attribute__((always_inline)) inline SOperand ReadDestination(const CGen4EUInstructionDecoder& d)
{
    const bool align16 = IsAlign16(d);
    SOperand op;
    op.file = d.Read(EUField::DstRegFile);
    op.type = d.Read(EUField::DstType);
    op.reg = d.Read(EUField::DstRegNum);
    // Align16 encodes the sub-register in 16-byte halves, Align1 in bytes. Scaling here gives one
    // unit to all later code: half 1 becomes byte 16, which prints as sub-register 4 for a float.
    op.byteSubReg = align16 ? d.Read(EUField::DstSubRegHalf) * 16 : d.Read(EUField::DstSubReg);
    op.indirect = d.Read(EUField::DstAddrMode);
    op.addrSubReg = d.Read(EUField::DstIndirectAddrSubReg);
    op.addrImm = align16 ? d.Read(EUField::DstIndirectImm16) : d.Read(EUField::DstIndirectImm);
    return op;
}

// The register file and type have separate fields for each source, while the rest are found
// through SrcField by operand index. The scaling of the sub-register is the same as for a
// destination.
__attribute__((always_inline)) inline SOperand ReadSource(const CGen4EUInstructionDecoder& d, unsigned index)
{
    const bool align16 = IsAlign16(d);
    SOperand op;
    op.file = d.Read(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile);
    op.type = d.Read(index == 0 ? EUField::Src0Type : EUField::Src1Type);
    op.reg = d.Read(EUField::SrcField(index, EUField::Src::RegNum));
    op.byteSubReg = align16 ? d.Read(EUField::SrcField(index, EUField::Src::SubRegHalf)) * 16
                            : d.Read(EUField::SrcField(index, EUField::Src::SubReg));
    op.indirect = d.Read(EUField::SrcField(index, EUField::Src::AddrMode));
    op.addrSubReg = d.Read(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg));
    op.addrImm =
        d.Read(EUField::SrcField(index, align16 ? EUField::Src::IndirectImm16 : EUField::Src::IndirectImm));
    return op;
}

__attribute__((always_inline)) inline unsigned PrintedSubReg(const SOperand& op)
{
    // Turns bytes into elements of the operand's type: byte 12 is sub-register 3 for a float and 6
    // for a word.
    return op.byteSubReg / PrintElementSize(op.type);
}

// Indirect form, for example "[a0.1,16]" for address sub-register 1 and an offset of 16. It takes
// the place of the register number and sub-register.
__attribute__((always_inline)) inline void Address(const SOperand& op, CDisassemblyLine& text)
{
    text += "[a0.";
    AppendDecimal(text, int(op.addrSubReg));
    text += ',';
    AppendDecimal(text, int(op.addrImm));
    text += ']';
}

__attribute__((always_inline)) inline void DstRegion(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    // Align16 destinations show a write mask in place of a stride, so DstRegion and WriteMask can
    // be called one after the other and just one of them prints.
    if (!IsAlign16(d))
    {
        text += kHorzStride[d.Read(EUField::DstHorzStride)];
    }
}

__attribute__((always_inline)) inline void WriteMask(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    if (IsAlign16(d))
    {
        const uint32_t mask = d.Read(EUField::DstWriteMask);
        // The dot is written before the channels are looked at, so an empty mask leaves a lone "."
        // in the line. Bit 0 is x: a mask of 0b1011 prints ".xyw".
        text += '.';
        for (unsigned c = 0; c < 4; ++c)
        {
            if (mask & (1u << c))
            {
                text += kChannel[c];
            }
        }
    }
}

__attribute__((always_inline)) inline void SrcRegion(const CGen4EUInstructionDecoder& d, unsigned index, CDisassemblyLine& text)
{
    // Codes 0 to 9 are strides and 15 means that no vertical stride is given. In Align1, codes 4,
    // 3 and 1 for vertical stride, width and horizontal stride print "<8;8,1>"; with 15 in the
    // first place the result is "<8,1>".
    const uint32_t vstride = d.Read(EUField::SrcField(index, EUField::Src::VertStride));
    const bool align16 = IsAlign16(d);
    // Align16: "<v>" (or "<>"); Align1: "<v;w,h>" (or "<w,h>").
    if (vstride == 15)
    {
        if (align16)
        {
            text += "<>";
        }
        else
        {
            text += '<';
        }
    }
    else if (vstride < 10)
    {
        text += kVertStride[vstride];
        text += align16 ? '>' : ';';
    }
    else
    {
        // Codes 10 to 14 have no spelling. In Align1 the width and horizontal stride still follow
        // the error text.
        text += kError;
    }
    if (align16)
    {
        return;
    }
    text += Spell(kWidth, d.Read(EUField::SrcField(index, EUField::Src::Width)));
    text += kSrcHorzStride[d.Read(EUField::SrcField(index, EUField::Src::HorzStride))];
}

__attribute__((always_inline)) inline void Swizzle(const CGen4EUInstructionDecoder& d, unsigned index, CDisassemblyLine& text)
{
    if (IsAlign16(d))
    {
        text += '.';
        // All four selects are printed, even when they are the plain ".xyzw" or repeat one
        // channel.
        text += kChannel[d.Read(EUField::SrcField(index, EUField::Src::ChanX))];
        text += kChannel[d.Read(EUField::SrcField(index, EUField::Src::ChanY))];
        text += kChannel[d.Read(EUField::SrcField(index, EUField::Src::ChanZ))];
        text += kChannel[d.Read(EUField::SrcField(index, EUField::Src::ChanW))];
    }
}

__attribute__((always_inline)) inline void SourceModifier(bool negate, bool abs, CDisassemblyLine& text)
{
    // A blank is written in either case, which parts the source from what stands before it. The
    // minus precedes "(abs)" because the negation applies to the absolute value.
    text += negate ? " -" : " ";
    if (abs)
    {
        text += "(abs)";
    }
}

} // namespace detail

using namespace detail;

// Hand-written forms of the formats printed most: a decimal as "%d" prints it, a hexadecimal of at
// least digits digits as "%0<digits>X" prints it, a name right-aligned as "%9s" prints it.
inline void AppendDecimalLong(CDisassemblyLine& text, int value)
{
    // Two digits get a path of their own with a fixed-size reservation. AppendDecimal has already
    // dealt with 0 to 9, so what is left below is negative or at least 100.
    if (value >= 10 && value < 100)
    {
        char8_t* at = text.Reserve(2);
        at[0] = char8_t('0' + value / 10);
        at[1] = char8_t('0' + value % 10);
        return;
    }
    // The longest value, -2147483648, takes 11 characters.
    char digits[12];
    unsigned n = 0;
    // Negating in unsigned arithmetic is defined for the smallest int too, where -value would
    // overflow.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do
    {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
    {
        digits[n++] = '-';
    }
    // Digits were produced from the lowest up, with the sign last, so they are copied out in
    // reverse. Reserve makes no check and relies on the caller's Room().
    char8_t* at = text.Reserve(n);
    for (unsigned i = 0; i < n; ++i)
    {
        at[i] = char8_t(digits[n - 1 - i]);
    }
}

inline void AppendHex(CDisassemblyLine& text, uint32_t value, unsigned digits)
{
    // Counts the hex digits the value needs; the | 1 avoids __builtin_clz(0), which is undefined,
    // and gives one digit for zero. For 0x100 there are 23 leading zeros, and (35 - 23) / 4 is 3.
    const unsigned needed = (35 - unsigned(__builtin_clz(value | 1u))) / 4;
    const unsigned n = needed > digits ? needed : digits;
    char8_t* at = text.Reserve(n + 2);
    at[0] = u8'0';
    at[1] = u8'x';
    for (unsigned i = 0; i < n; ++i)
    {
        // Fills from the right end. Positions from the ninth digit on get a plain '0', because
        // shifting a 32-bit value by 32 or more is undefined.
        at[n + 1 - i] = i < 8 ? char8_t("0123456789ABCDEF"[(value >> (4 * i)) & 0xF]) : u8'0';
    }
}

inline void AppendRightAligned(CDisassemblyLine& text, const char* name, size_t width)
{
    static constexpr char kBlanks[CDisassemblyLine::kPadded] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const size_t length = std::strlen(name);
    // Blanks go out in steps of at most 16, the width of one padded copy, with room asked for
    // before each step. A name as long as the width or longer gets no blanks and is not cut.
    for (size_t pad = length < width ? width - length : 0; pad != 0;)
    {
        text.Room();
        const size_t n = pad < CDisassemblyLine::kPadded ? pad : CDisassemblyLine::kPadded;
        text.AppendPadded(kBlanks, n);
        pad -= n;
    }
    text.append(name, length);
}

inline void AppendFormatted(CDisassemblyLine& text, const char* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so the count is limited to the
    // 63 characters that fit the buffer. An error or an empty result appends nothing.
    if (n > 0)
    {
        text.append(buffer, size_t(n) < sizeof(buffer) ? size_t(n) : sizeof(buffer) - 1);
    }
}

// An architecture register other than null after its name: number and sub-register, mask name or
// number as the kind has them; region appends the operand's region and write mask or swizzle.
template <class Region>
void ArchitectureOperand(uint32_t kind, const SOperand& op, CDisassemblyLine& text, const Region& region)
{
    // The caller has already printed ArchitectureName for this kind. The region callback runs
    // between the number and the type, and the state, control, notification-count and ip kinds
    // don't call it, as their lines show no region.
    switch (kind)
    {
    case EU_ARCHITECTURE_REGISTER_ADDRESS:
    case EU_ARCHITECTURE_REGISTER_ACCUMULATOR:
    case EU_ARCHITECTURE_REGISTER_FLAG:
        AppendDecimal(text, int(op.reg & 0xF));
        text += '.';
        AppendDecimal(text, int(PrintedSubReg(op)));
        region();
        text += kRegisterType[op.type];
        break;
    case EU_ARCHITECTURE_REGISTER_MASK:
    case EU_ARCHITECTURE_REGISTER_MASK_STACK:
    case EU_ARCHITECTURE_REGISTER_MASK_STACK_DEPTH:
        text += MaskName(kind, op.byteSubReg);
        region();
        text += kRegisterType[op.type];
        break;
    case EU_ARCHITECTURE_REGISTER_STATE:
    case EU_ARCHITECTURE_REGISTER_CONTROL:
        AppendDecimal(text, int(op.reg & 0xF));
        text += kRegisterType[op.type];
        break;
    case EU_ARCHITECTURE_REGISTER_NOTIFICATION_COUNT:
        AppendDecimal(text, int(op.reg & 0xF));
        break;
    case EU_ARCHITECTURE_REGISTER_IP:
        text += kRegisterType[op.type];
        break;
    default:
        text += kError;
        break;
    }
}

template <class D>
inline void Predicate(const D& d, CDisassemblyLine& text)
{
    text.Room();
    // Control 0 means the instruction isn't predicated, and the line then starts with the
    // mnemonic. An inverted predicate on flag 1 with control 1 prints "(-f0.1.xyzw   ) ".
    const uint32_t mode = d.Read(EUField::PredicateControl);
    if (mode == 0)
    {
        return;
    }
    Flag(d, d.Read(EUField::PredicateInverse) ? "(-f" : "(+f", ".", text);
    text += IsAlign16(d) ? Spell(kPredicateAlign16, mode) : Spell(kPredicateAlign1, mode);
}

// An opcode as its lines print it: the table entry and the mnemonic right-aligned to nine columns as
// "%9s" prints it (a gap when that is wider than the padded width).
struct SOpcodeLine
{
    // Points into the opcode table and isn't a copy, so the table must outlive the line; null
    // means there is no entry.
    const DisassemblerOpcodeInfo* info = nullptr;
    SSpelling name;
};

// Done once per opcode when the index is built: "add" becomes six blanks and the three letters,
// size 9. A name of more than 16 characters leaves the gap set, and Name then takes the slower
// path.
inline SOpcodeLine MakeOpcodeLine(const DisassemblerOpcodeInfo* info)
{
    SOpcodeLine line;
    line.info = info;
    const size_t length = std::strlen(info->name);
    const size_t pad = length < 9 ? 9 - length : 0;
    if (pad + length <= CDisassemblyLine::kPadded)
    {
        for (size_t i = 0; i < pad; ++i)
        {
            line.name.text[i] = ' ';
        }
        std::memcpy(line.name.text + pad, info->name, length);
        line.name.size = uint8_t(pad + length);
        line.name.gap = false;
    }
    return line;
}

inline void Name(const SOpcodeLine& op, CDisassemblyLine& text)
{
    text.Room();
    // A gap here means "too long for the padded copy" and not "no spelling", so this doesn't go
    // through Spell, which would print "ERROR".
    if (!op.name.gap)
    {
        text += op.name;
        return;
    }
    AppendRightAligned(text, op.info->name, 9);
}

template <class D>
inline void ConditionalModifier(const D& d, CDisassemblyLine& text)
{
    text.Room();
    const uint32_t modifier = d.Read(EUField::ConditionalModifier);
    if (modifier == 0)
    {
        return;
    }
    // The table ends at code 9, so this check keeps the direct index below in range. Code 2 on
    // flag 0 prints ".nz.f0.0  "; an invalid code prints no flag at all.
    if (modifier > 9)
    {
        text += kError;
        return;
    }
    Flag(d, kConditionalModifier[modifier], "  ", text);
}

// Flow-control form of the modifier: the comparison alone, without a flag register after it.
inline void FlowConditionalModifier(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    text.Room();
    const uint32_t modifier = d.Read(EUField::ConditionalModifier);
    if (modifier != 0)
    {
        text += Spell(kFlowConditionalModifier, modifier);
    }
}

inline void Saturate(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    text.Room();
    // Both spellings are five characters wide, so the columns that follow stay aligned.
    text += d.Read(EUField::Saturate) ? ".sat " : "     ";
}

inline void ExecSize(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    text.Room();
    text += Spell(kExecSize, d.Read(EUField::ExecSize));
}

inline void Destination(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    text.Room();
    const SOperand op = ReadDestination(d);
    // General and message registers share one form: letter, number or address, region or write
    // mask, type. Other files are dealt with below.
    if (op.file == EU_REGISTER_FILE_GRF || op.file == EU_REGISTER_FILE_MRF)
    {
        text += op.file == EU_REGISTER_FILE_GRF ? "r" : "m";
        if (op.indirect)
        {
            Address(op, text);
        }
        else
        {
            // The direct form prints the DstRegNumLow field and not op.reg, whose full value
            // serves the architecture registers below.
            AppendDecimal(text, int(d.Read(EUField::DstRegNumLow)));
            text += '.';
            AppendDecimal(text, int(PrintedSubReg(op)));
        }
        DstRegion(d, text);
        WriteMask(d, text);
        text += kRegisterType[op.type];
        return;
    }
    // An immediate can't be written to, so the file value has no destination spelling.
    if (op.file == EU_REGISTER_FILE_IMM)
    {
        text += kError;
        return;
    }
    // Splits the packed number: 0x31 is kind 3, register 1.
    const uint32_t kind = op.reg >> 4;
    text += ArchitectureName(kind);
    if (kind != EU_ARCHITECTURE_REGISTER_NULL)
    {
        ArchitectureOperand(kind, op, text, [&] {
            DstRegion(d, text);
            WriteMask(d, text);
        });
        return;
    }
    // The null register keeps its sub-register, region and type in a destination, but gets no
    // write mask in Align16.
    text += '.';
    AppendDecimal(text, int(PrintedSubReg(op)));
    DstRegion(d, text);
    text += kRegisterType[op.type];
}

// Source operand index (0 or 1, known to each printer, so that the operand's fields are fixed
// positions). isSend: the immediate is a message descriptor (no type printed; bit 31 cleared when the
// generation has an extended descriptor).
template <unsigned index, class D>
void Source(const D& d, bool isSend, CDisassemblyLine& text)
{
    text.Room();
    const SOperand op = ReadSource(d, index);
    if (op.file == EU_REGISTER_FILE_IMM)
    {
        // An immediate stands in place of a register, so this path returns before any modifier,
        // region or swizzle is read.
        uint32_t value = d.Read(EUField::Immediate);
        if (isSend && d.HasExtendedMessageDescriptor())
        {
            value &= 0x7FFFFFFFu;
        }
        if (op.type == EU_REGISTER_TYPE_UW || op.type == EU_REGISTER_TYPE_W)
        {
            // Word immediates use the low 16 bits of the field: 0x12341234 prints as "0x1234".
            AppendHex(text, value & 0xFFFFu, 4);
        }
        else if (op.type == EU_REGISTER_TYPE_UB)
        {
            text += kError;
        }
        else
        {
            AppendHex(text, value, 8);
        }
        if (!isSend)
        {
            text += Spell(kImmediateType, op.type);
        }
        return;
    }
    const bool negate = d.Read(EUField::SrcField(index, EUField::Src::Negate)) != 0;
    const bool abs = d.Read(EUField::SrcField(index, EUField::Src::Abs)) != 0;
    SourceModifier(negate, abs, text);
    // An indirect operand takes this path whatever its file. One in the architecture file has no
    // letter and starts directly with "[a0.".
    if (op.file == EU_REGISTER_FILE_GRF || op.file == EU_REGISTER_FILE_MRF || op.indirect)
    {
        if (op.file != EU_REGISTER_FILE_ARF)
        {
            text += op.file == EU_REGISTER_FILE_GRF ? "r" : "m";
        }
        if (op.indirect)
        {
            Address(op, text);
        }
        else
        {
            AppendDecimal(text, int(op.reg));
            text += '.';
            AppendDecimal(text, int(PrintedSubReg(op)));
        }
        SrcRegion(d, index, text);
        Swizzle(d, index, text);
        text += kRegisterType[op.type];
        return;
    }
    const uint32_t kind = op.reg >> 4;
    text += ArchitectureName(kind);
    if (kind != EU_ARCHITECTURE_REGISTER_NULL)
    {
        ArchitectureOperand(kind, op, text, [&] {
            SrcRegion(d, index, text);
            Swizzle(d, index, text);
        });
        return;
    }
    // A null source is just its name and a blank, without the sub-register, region and type that a
    // null destination shows.
    text += ' ';
}

inline void MathFunction(const CGen4EUInstructionDecoder& d, CDisassemblyLine& text)
{
    text.Room();
    const uint32_t function = d.Read(EUField::MathFunction);
    // Codes 0, 9 and those above 13 have no function to print. Valid codes appear as numbers, for
    // example " 0x01" for 1.
    if ((function >= 1 && function <= 8) || (function >= 10 && function <= 13))
    {
        text += ' ';
        AppendHex(text, function, 2);
    }
    else
    {
        text += kError;
    }
}

template <class D>
inline void TernaryDestination(const D& d, CDisassemblyLine& text)
{
    text.Room();
    const EU_REGISTER_FILE file = d.GetTernaryDstRegisterFile();
    if (file != EU_REGISTER_FILE_GRF && file != EU_REGISTER_FILE_MRF)
    {
        text += kError;
        return;
    }
    const bool x = d.GetTernaryDstChannelWriteMaskX(), y = d.GetTernaryDstChannelWriteMaskY();
    const bool z = d.GetTernaryDstChannelWriteMaskZ(), w = d.GetTernaryDstChannelWriteMaskW();
    // With no channel enabled nothing is written, so the operand prints as null and its register
    // number is left out.
    if (!x && !y && !z && !w)
    {
        text += " null ";
        return;
    }
    text += file == EU_REGISTER_FILE_GRF ? "r" : "m";
    AppendDecimal(text, int(d.GetTernaryDstRegisterNumber()));
    text += '.';
    AppendDecimal(text, int(d.GetTernaryDstSubRegisterNumber()));
    text += '.';
    // A disabled channel appends an empty string, so a mask of x, y and z on register 5 gives
    // "r5.0.xyz" before the type.
    text += x ? "x" : "";
    text += y ? "y" : "";
    text += z ? "z" : "";
    text += w ? "w" : "";
    text += kTernaryType[d.Read(EUField::Ternary::DstType)];
}

template <unsigned src, class D>
void TernarySource(const D& d, CDisassemblyLine& text)
{
    text.Room();
    // Three-source operands are printed from general registers alone; another file gives "ERROR"
    // and none of the operand's other fields.
    if (d.GetTernarySrcRegisterFile(src) != EU_REGISTER_FILE_GRF)
    {
        text += kError;
        return;
    }
    SourceModifier(d.GetTernarySrcModifierNegate(src), d.GetTernarySrcModifierAbsolute(src), text);
    text += 'r';
    AppendDecimal(text, int(d.GetTernarySrcRegisterNumber(src)));
    text += '.';
    AppendDecimal(text, int(d.GetTernarySrcSubRegisterNumber(src)));
    // This value sets both the region and what follows it. A scalar prints "<0>.r", one replicated
    // channel, while the other two forms print four channel selects.
    const uint32_t replicate = d.GetTernarySrcMathboxDataType(src);
    text += replicate == EU_MATHBOX_DATA_TYPE_VECTOR   ? "<4>"
            : replicate == EU_MATHBOX_DATA_TYPE_SCALAR ? "<0>"
                                                       : "<0;1,0>";
    if (replicate == EU_MATHBOX_DATA_TYPE_SCALAR)
    {
        text += ".r";
    }
    else
    {
        text += '.';
        // The mask keeps each select inside the four letters of kChannel.
        text += kChannel[d.GetTernarySrcChannelSelectX(src) & 3];
        text += kChannel[d.GetTernarySrcChannelSelectY(src) & 3];
        text += kChannel[d.GetTernarySrcChannelSelectZ(src) & 3];
        text += kChannel[d.GetTernarySrcChannelSelectW(src) & 3];
    }
    text += kTernaryType[d.Read(EUField::Ternary::SrcType)];
}

template <class D>
inline void Options(const D& d, CDisassemblyLine& text)
{
    text.Room();
    text += IsAlign16(d) ? " { Align16" : " { Align1";
    const uint32_t exec = d.Read(EUField::ExecSize);
    // Two encodings of which channels an instruction covers: decoders without SupportsTR use the
    // compression control, the others a quarter number whose spelling depends on the execution
    // size.
    if (!d.SupportsTR())
    {
        switch (d.Read(EUField::CompressionControl))
        {
        case 1:
            text += ", SecHalf";
            break;
        case 2:
            // Compr4 applies to message-register destinations, so the extra bit counts only
            // together with that file.
            text += d.Read(EUField::DstRegFile) == EU_REGISTER_FILE_MRF && d.Read(EUField::DstCompr4)
                        ? ", Compr4"
                        : ", Compr";
            break;
        case 3:
            text += kError;
            break;
        default:
            break;
        }
    }
    else
    {
        const uint32_t quarter = d.GetQtrControl();
        // Size code 4 is 16 channels, which cover two quarters, so just quarters 0 and 2 can start
        // a half. Codes 2 and 3, 4 and 8 channels, name the quarter itself, counted from 1. Other
        // sizes print nothing.
        if (exec == 4)
        {
            text += quarter == 0 ? ", H1" : quarter == 2 ? ", H2" : kError;
        }
        else if (exec == 2 || exec == 3)
        {
            text += ", Q";
            AppendDecimal(text, int(quarter + 1));
            if (d.Read(EUField::DstType) == EU_REGISTER_TYPE_DF ||
                d.Read(EUField::Src0Type) == EU_REGISTER_TYPE_DF)
            {
                text += ", N";
                // Counts nibbles across the whole instruction, two to a quarter and from 1:
                // quarter 1 with nibble bit 1 gives 1 + 2 + 1, printed ", Q2, N4".
                AppendDecimal(text, int(d.Read(EUField::NibControl) + 2 * quarter + 1));
            }
        }
    }
    if (d.Read(EUField::Compacted))
    {
        text += ", Compacted";
    }
    // Both fields are two bits wide.
    static constexpr std::string_view kThreadControl[] = {{}, ", Atomic", ", Switch", "ERROR"};
    static constexpr std::string_view kDependencyControl[] = {{}, ", NoDDClr", ", NoDDChk", ", NoDDClr, NoDDChk"};
    text += kThreadControl[d.Read(EUField::ThreadControl)];
    text += kDependencyControl[d.Read(EUField::DependencyControl)];
    // A decoder reports either a mask control or a write-enable control. Value 1 prints ", NoMask"
    // for both, but 2 is ", NoCMask" in the first and an error in the second.
    if (d.HasMaskControl())
    {
        const uint32_t mask = d.GetMaskControl();
        text += mask == 1 ? ", NoMask" : mask == 2 ? ", NoCMask" : mask == 3 ? kError : "";
    }
    else
    {
        const uint32_t wrEn = d.GetWrEnControl();
        text += wrEn == 1 ? ", NoMask" : wrEn != 0 ? kError : "";
    }
    if (d.HasAccWrControl())
    {
        const uint32_t accWr = d.GetAccWrControl();
        text += accWr == 1 ? ", AccWrEn" : accWr != 0 ? kError : "";
    }
    if (d.Read(EUField::Breakpoint))
    {
        text += ", Breakpoint";
    }
    // Closes the block opened with the alignment; the newline is left to PrintLine.
    text += " }";
}

} // namespace Disassembler
} // namespace GHAL3D
