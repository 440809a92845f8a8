// The program text printer's instructions: labels of branch and call targets, nesting and
// indentation, and each instruction line by the class of its opcode.
#include <algorithm>
#include <string.h>

#include "Gen6/statistics/ProgramTextPrinter.h"
#include "kstd/GfxMem.h"

namespace
{

// Groups opcodes by operand layout. WriteInstruction switches on it, so the class decides both the
// text and how many stream units the instruction uses up.
enum class OpClass : uint8_t
{
    OneSource,
    TwoSources,
    ThreeSources,
    Swizzle,
    Texture,
    AddressLoad,
    BranchOrCall,
    ReturnOrBreak,
    Kill,
    IfOrSwitch,
    Loop,   // LOOP, REP, POPA, PUSHA: one source
    Select, // VRL, CASE: one or two sources
    Nothing,
};

// Values of the opcode field, bits 6 to 13 of an instruction's first word. They also index
// ppstreamOpString, so they must stay in step with that table.
enum : uint32_t
{
    kOpFTR = 78,
    kOpARL = 72,
    kOpARA = 74,
    kOpRET = 77,
    kOpKIL = 79,
    kOpDP2 = 82,
    kOpDP2A = 83,
    kOpBRK = 84,
    kOpIF = 85,
    kOpLOOP = 86,
    kOpREP = 87,
    kOpELSE = 88,
    kOpENDIF = 89,
    kOpENDLOOP = 90,
    kOpENDREP = 91,
    kOpPOPA = 96,
    kOpPUSHA = 97,
    kOpX2D = 104,
    kOpRFR = 105,
    kOpWHILE = 107,
    kOpENDWHILE = 108,
    kOpDSL = 110,
    kOpNOOP = 111,
    kOpTARGBRA = 114,
    kOpTARGCONT = 115,
    kOpTARGBRK = 116,
    kOpOUTERPRODUCT = 118,
    kOpVRL = 121,
    kOpBDL = 122,
    kOpAND = 125,
    kOpSHR = 129,
    kOpDISTANCE = 133,
    kOpFUNC_START = 135,
    kOpFUNC_END = 136,
    kOpSWITCH = 142,
    kOpCASE = 143,
    kOpDEFAULT = 144,
    kOpENDSWITCH = 145,
};

// Classifies by ranges first, then single opcodes. Whatever matches nothing counts as one-source,
// so a new opcode with another layout needs its own entry here or its operands will be misread.
OpClass ClassOf(uint32_t op)
{
    if (op <= 58 && op >= 31)
        return OpClass::TwoSources;
    if (op >= 59 && op <= 64)
        return OpClass::ThreeSources;
    if (op == PPSTREAM_SWZ)
        return OpClass::Swizzle;
    if (ppstreamIsTextureOpcode(op))
        return OpClass::Texture;
    if (op >= kOpARL && op <= kOpARA)
        return OpClass::AddressLoad;
    switch (op)
    {
    case kOpFTR:
    case kOpDP2:
    case kOpDSL:
    case kOpOUTERPRODUCT:
    case kOpBDL:
    case kOpDISTANCE:
        return OpClass::TwoSources;
    case kOpDP2A:
    case kOpX2D:
    case kOpRFR:
    case PPSTREAM_UBO_LOAD:
        return OpClass::ThreeSources;
    case PPSTREAM_BRA:
    case PPSTREAM_CAL:
        return OpClass::BranchOrCall;
    case kOpRET:
    case kOpBRK:
        return OpClass::ReturnOrBreak;
    case kOpKIL:
        return OpClass::Kill;
    case kOpIF:
    case kOpSWITCH:
        return OpClass::IfOrSwitch;
    case kOpLOOP:
    case kOpREP:
    case kOpPOPA:
    case kOpPUSHA:
        return OpClass::Loop;
    case kOpVRL:
    case kOpCASE:
        return OpClass::Select;
    case kOpELSE:
    case kOpWHILE:
    case kOpENDIF:
    case kOpENDLOOP:
    case kOpENDREP:
    case PPSTREAM_CONT:
    case kOpENDWHILE:
    case kOpNOOP:
    case kOpTARGBRA:
    case kOpTARGCONT:
    case kOpTARGBRK:
    case 119: // EMITVERTEX
    case 120: // ENDPRIMITIVE
    case kOpFUNC_START:
    case kOpFUNC_END:
    case kOpDEFAULT:
    case kOpENDSWITCH:
        return OpClass::Nothing;
    default:
        break;
    }
    if (op >= kOpAND && op <= kOpSHR)
        return OpClass::TwoSources;
    return OpClass::OneSource; // 0-30 and the remaining one-source opcodes
}

// ELSE is listed both here and in OpensBlock: it steps back to the level of its IF for its own
// line and then indents the lines after it.
bool ClosesBlock(uint32_t op)
{
    return op == kOpELSE || op == kOpENDIF || op == kOpENDLOOP || op == kOpENDREP || op == kOpENDWHILE ||
           op == kOpENDSWITCH;
}

// Each opener needs its closing opcode in ClosesBlock, otherwise m_Level drifts for the rest of
// the program.
bool OpensBlock(uint32_t op)
{
    return op == kOpIF || op == kOpSWITCH || op == kOpLOOP || op == kOpREP || op == kOpELSE || op == kOpWHILE;
}

// Flow comments of shader mode: 2 "# Target: t Index: i", 1 "# Index: i", 0 none.
int FlowComment(uint32_t op)
{
    switch (op)
    {
    case PPSTREAM_BRA:
    case PPSTREAM_CAL:
    case kOpRET:
    case kOpBRK:
    case kOpIF:
    case kOpLOOP:
    case kOpREP:
    case kOpELSE:
    case kOpENDLOOP:
    case kOpENDREP:
    case PPSTREAM_CONT:
    case kOpWHILE:
    case kOpENDWHILE:
    case kOpSWITCH:
    case kOpCASE:
    case kOpDEFAULT:
    case kOpENDSWITCH:
        return 2;
    case kOpENDIF:
    case kOpNOOP:
    case kOpTARGBRA:
    case kOpTARGCONT:
    case kOpTARGBRK:
    case kOpFUNC_START:
    case kOpFUNC_END:
        return 1;
    default:
        return 0;
    }
}

// Two spaces per level, at most 50 levels, none at 0 or below.
char* Indent(char* out, int32_t level)
{
    // The cap limits indentation to 100 bytes, the share that kInstructionTextBytes allows for it;
    // m_Level itself may go higher, so closing blocks still balance.
    for (int32_t i = 0; i < std::min(level, 50); ++i)
    {
        *out++ = ' ';
        *out++ = ' ';
    }
    return out;
}

// The address destination of ARL, ARR and ARA.
char* WriteAddressDestination(char* out, const _PPStreamToken& unit, bool shaderMode)
{
    const uint32_t a = unit.Lo();
    // For another register type no name is written, but the write mask below still is.
    if (ppstreamBits(a, 12, 3) == kPPStreamRegisterAddress)
    {
        out = glpWriteText(out, "adr");
        out = glpWriteUnsigned(out, ppstreamBits(unit.Hi(), 16, 16));
    }
    const uint32_t mask = ppstreamBits(a, 15, 4); // x 8, y 4, z 2, w 1
    // A full mask is the default and gets no suffix, whatever the size field says.
    if (mask == 0xFu)
    {
        return out;
    }
    *out++ = '.';
    // Shader mode stores the component count less one, and mask bits beyond it are dropped: with a
    // field of 1 the size is 2, so mask 0xE prints the first two letters and not the third.
    const uint32_t size = shaderMode ? ppstreamBits(a, 21, 2) + 1 : 4;
    for (uint32_t c = 0; c < 4; ++c)
    {
        if ((mask & (8u >> c)) && size > c)
        {
            *out++ = glpSelectorLetter(c);
        }
    }
    return out;
}

} // namespace

// Runs over the whole instruction list before any line is written, because a branch may lead
// forward or backward and label numbers depend on the complete set of targets.
bool ProgramTextPrinter::CollectLabels()
{
    const uint32_t count = Field(kPPStreamHeaderInstructionCount);
    uint32_t position = Field(kPPStreamHeaderInstructionOffset);
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const _PPStreamToken& op = Unit(position);
        const uint32_t opcode = ppstreamBits(op.Lo(), 6, 8);
        if (opcode == PPSTREAM_BRA || opcode == PPSTREAM_CAL)
        {
            if (m_LabelCount == capacity)
            {
                // Capacity doubles from 16, so the copying stays proportional to the number of
                // branches.
                const uint32_t grown = capacity ? 2 * capacity : 16;
                uint32_t* const labels =
                    static_cast<uint32_t*>(gfxAllocMem(uint64_t(grown) * sizeof(uint32_t), __FILE__, __LINE__));
                if (!labels)
                {
                    // The old array is still held by m_Labels at this point, so a failed
                    // allocation loses no ownership.
                    return false;
                }
                // On the first growth there is no old array, and memcpy must not be given a null
                // source.
                if (m_LabelCount)
                {
                    memcpy(labels, m_Labels, m_LabelCount * sizeof(uint32_t));
                }
                gfxFreeMem(m_Labels, __FILE__, __LINE__);
                m_Labels = labels;
                capacity = grown;
            }
            // The target is the upper 18 bits of the second word, an instruction number counted
            // from 1 like the index passed to WriteInstruction.
            m_Labels[m_LabelCount++] = ppstreamBits(op.Hi(), 14, 18);
        }
        // An instruction takes its own unit, the destination or condition unit and as many more as
        // its low three bits say: a count of 1 moves on by 3.
        position += ppstreamBits(op.Lo(), 0, 3) + 2;
    }
    // Sorting has to come first, since unique removes only neighbouring duplicates. The place in
    // the result is the label number: targets 9, 4, 9 become {4, 9}, so label_0 stands at
    // instruction 4 and label_1 at 9.
    std::sort(m_Labels, m_Labels + m_LabelCount);
    m_LabelCount = uint32_t(std::unique(m_Labels, m_Labels + m_LabelCount) - m_Labels);
    return true;
}

int32_t ProgramTextPrinter::LabelNumber(uint32_t target) const
{
    const uint32_t* const end = m_Labels + m_LabelCount;
    // The binary search relies on the order made by CollectLabels. A target that is not in the
    // list yields -1.
    const uint32_t* const at = std::lower_bound(static_cast<const uint32_t*>(m_Labels), end, target);
    return (at != end && *at == target) ? int32_t(at - m_Labels) : -1;
}

bool ProgramTextPrinter::WriteInstructions()
{
    if (!CollectLabels())
    {
        return false;
    }
    const uint32_t count = Field(kPPStreamHeaderInstructionCount);
    uint32_t position = Field(kPPStreamHeaderInstructionOffset);
    // Instructions are counted from 1 to match the branch targets. The test against 0 ends the
    // loop if k wraps around at the largest possible count.
    for (uint32_t k = 1; k <= count && k != 0; ++k)
    {
        // The line is built aside and the buffer grows before it when it is longer than the room.
        char line[kInstructionTextBytes];
        uint32_t units = 0;
        const size_t length = size_t(WriteInstruction(line, position, k, units) - line);
        // Must precede the copy: a line can be far longer than the 256 bytes of reserve.
        if (!Reserve(length))
        {
            return false;
        }
        memcpy(m_Cursor, line, length);
        m_Cursor += length;
        if (!Adjust())
        {
            return false;
        }
        // WriteInstruction reports the units it used, so the walk depends on each operand class
        // advancing correctly.
        position += units;
    }
    // A branch may lead just past the last instruction, where no line would carry its label: with
    // 10 instructions, target 11 is placed here. The 64-bit sum keeps count + 1 from wrapping to
    // 0.
    if (m_NextLabel < m_LabelCount && uint64_t(m_Labels[m_NextLabel]) == uint64_t(count) + 1)
    {
        Write("  label_");
        WriteUnsigned(m_NextLabel);
        Write(":\n");
    }
    return Adjust();
}

char* ProgramTextPrinter::WriteModifiers(char* out, uint32_t opcodeWord, uint32_t flowWord,
                                         bool precisionLetter) const
{
    if (precisionLetter)
    {
        const uint32_t precision = ppstreamBits(opcodeWord, 19, 3);
        // Values 1, 2 and 3 map to R, H and X; the others print no letter.
        if (precision >= 1 && precision <= 3)
        {
            *out++ = "RHX"[precision - 1];
        }
    }
    // Suffix order is fixed by the sequence of tests: precision 2 with bits 9 and 11 set gives
    // "HC_SAT". Bit 10 counts only together with bit 9.
    if (flowWord & (1u << 9))
    {
        *out++ = 'C';
        if (flowWord & (1u << 10))
        {
            *out++ = '1';
        }
    }
    if (flowWord & (1u << 11))
    {
        out = glpWriteText(out, "_SAT");
    }
    if (m_ShaderMode)
    {
        out = glpWriteSizeType(out, ppstreamBits(flowWord, 4, 2), ppstreamBits(flowWord, 2, 2),
                               ppstreamBits(flowWord, 6, 3));
    }
    *out++ = ' ';
    return out;
}

char* ProgramTextPrinter::WriteSource(char* out, uint32_t position, uint32_t unit, bool extendedSwizzle) const
{
    // The temporaries' map is passed in shader mode only, the one mode in which WriteTemporaries
    // builds it.
    return glpWriteSourceOperand(&Unit(position), out, &m_Parameters, m_ShaderMode ? &m_Temporaries : nullptr, unit,
                                 m_ShaderMode, extendedSwizzle);
}

char* ProgramTextPrinter::WriteInstruction(char* out, uint32_t position, uint32_t count, uint32_t& units)
{
    const _PPStreamToken* const ins = &Unit(position);
    const uint32_t lo = ins[0].Lo(), hi = ins[0].Hi();
    const uint32_t n = ppstreamBits(lo, 0, 3);
    const uint32_t op = ppstreamBits(lo, 6, 8);

    // Happens before the indentation, so a closing opcode lines up with the one that opened the
    // block.
    if (ClosesBlock(op))
    {
        --m_Level;
    }
    if (lo & (1u << 14))
    {
        out = glpWriteText(out, "main:\n");
    }
    // Labels are sorted and instructions arrive in ascending order, so comparing with the next
    // label alone is enough and no search is needed.
    if (m_NextLabel < m_LabelCount && m_Labels[m_NextLabel] == count)
    {
        // One level further out than the instruction, so at the base level of 1 a label starts in
        // the first column.
        out = Indent(out, m_Level - 1);
        out = glpWriteText(out, "label_");
        out = glpWriteUnsigned(out, m_NextLabel);
        out = glpWriteText(out, ":\n");
        ++m_NextLabel;
    }
    out = Indent(out, m_Level);
    if (op < kPPStreamOpcodeCount)
    {
        out = glpWriteText(out, ppstreamOpString[op]);
    }
    if (lo & (1u << 18))
    {
        out = glpWriteText(out, " OFFSET");
    }
    if (op >= kPPStreamOpcodeCount)
    {
        units = 1;
        return glpWriteText(out, ";\n");
    }

    // Sources from unit 2 on; the destination or condition unit is always consumed.
    uint32_t u = 2;
    // Writes the operand at unit u and moves past it. An extended swizzle operand takes two units,
    // so the calls must follow stream order.
    auto source = [&](bool extended = false)
    {
        out = WriteSource(out, position, u, extended);
        u += extended ? 2 : 1;
    };
    auto destination = [&]() { out = glpWriteDestinationOperand(ins, out, &m_Temporaries, m_ShaderMode); };
    // Unit 1 serves as destination or condition depending on the opcode.
    const uint32_t condition = ins[1].Lo();

    switch (ClassOf(op))
    {
    case OpClass::OneSource:
    case OpClass::TwoSources:
    case OpClass::ThreeSources:
    {
        const OpClass c = ClassOf(op);
        // A one-source opcode still prints a second operand when its unit count is 2; the other
        // classes have fixed operand numbers and ignore the count.
        const uint32_t sources = c == OpClass::OneSource ? (n == 2 ? 2 : 1) : c == OpClass::TwoSources ? 2 : 3;
        out = WriteModifiers(out, lo, hi, true);
        destination();
        for (uint32_t s = 0; s < sources; ++s)
        {
            out = glpWriteText(out, ", ");
            source();
        }
        break;
    }
    case OpClass::Swizzle:
        out = WriteModifiers(out, lo, hi, false);
        destination();
        out = glpWriteText(out, ", ");
        source(true);
        break;
    case OpClass::Texture:
    {
        out = WriteModifiers(out, lo, hi, false);
        destination();
        out = glpWriteText(out, ", ");
        // Trailing units that are not plain sources: one, or two when bit 17 is set. With n = 3
        // that leaves two leading operands or one.
        const uint32_t skipped = (lo & (1u << 17)) ? 2 : 1;
        // Adding on the left avoids n - skipped, which would wrap to a huge unsigned number for a
        // small n.
        for (uint32_t s = 0; s + skipped < n; ++s)
        {
            source();
            out = glpWriteText(out, ", ");
        }
        out = glpWriteText(out, "texture[");
        if (m_ShaderMode)
        {
            source();
        }
        else
        {
            // Outside shader mode the texture number is read directly from the unit that also
            // holds the target, so u is not advanced between the two reads.
            out = glpWriteUnsigned(out, ins[u].Hi() & 127);
        }
        // Has to be read after the operand above, because in shader mode source() has moved u on
        // by one.
        const uint32_t target = ins[u].Lo() & 31;
        ++u;
        out = glpWriteText(out, "], ");
        if (target < kPPStreamTextureTargetCount)
        {
            out = glpWriteText(out, ppstreamTextureTargetString[target]);
        }
        break;
    }
    case OpClass::AddressLoad:
        if (m_ShaderMode)
        {
            out = glpWriteSizeType(out, ppstreamBits(hi, 4, 2), ppstreamBits(hi, 2, 2), ppstreamBits(hi, 6, 3));
        }
        *out++ = ' ';
        out = WriteAddressDestination(out, ins[1], m_ShaderMode);
        out = glpWriteText(out, ", ");
        source();
        break;
    case OpClass::BranchOrCall:
        out = glpWriteText(out, " label_");
        // ncpy returns the length written, not the new end, hence the addition.
        out += ncpy(out, LabelNumber(ppstreamBits(hi, 14, 18)));
        out = glpWriteCondition(out, condition, true);
        break;
    case OpClass::ReturnOrBreak:
        out = glpWriteCondition(out, condition, true);
        break;
    case OpClass::Kill:
        // Without source units the kill depends on the condition in unit 1; otherwise it tests one
        // or two operands.
        if (n == 0)
        {
            out = glpWriteCondition(out, condition, false);
            break;
        }
        *out++ = ' ';
        source();
        if (n == 2)
        {
            out = glpWriteText(out, ", ");
            source();
        }
        break;
    case OpClass::IfOrSwitch:
        // The two modes encode the test differently: a condition in unit 1 here, a typed source
        // operand from unit 2 in shader mode.
        if (!m_ShaderMode)
        {
            out = glpWriteCondition(out, condition, false);
            break;
        }
        out = glpWriteSizeType(out, ppstreamBits(hi, 4, 2), ppstreamBits(hi, 2, 2), ppstreamBits(hi, 6, 3));
        *out++ = ' ';
        source();
        break;
    case OpClass::Loop:
        *out++ = ' ';
        source();
        break;
    case OpClass::Select:
        *out++ = ' ';
        source();
        if (n == 2)
        {
            out = glpWriteText(out, ", ");
            source();
        }
        break;
    case OpClass::Nothing:
        break;
    }
    // Without operands u is still 2, which accounts for the instruction unit and unit 1.
    units = u;

    *out++ = ';';
    // Lets a reader match branches by number: a branch at instruction 5 to 12 ends in "# Target:
    // 12 Index: 5".
    if (m_ShaderMode && FlowComment(op) != 0)
    {
        if (FlowComment(op) == 2)
        {
            out = glpWriteText(out, "    # Target: ");
            out = glpWriteUnsigned(out, ppstreamBits(hi, 14, 18));
            out = glpWriteText(out, " Index: ");
        }
        else
        {
            out = glpWriteText(out, "    # Index: ");
        }
        out = glpWriteUnsigned(out, count);
    }
    *out++ = '\n';

    // Raised only after the line is complete, so the opener keeps the outer level and just the
    // following lines move in.
    if (OpensBlock(op))
    {
        ++m_Level;
    }
    return out;
}
