// CGen6CommonFlowControlInstruction: layouts, destination labels and the conversion into the
// instruction-pointer flow instructions with their JIP and UIP label ids.
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Channel selects of an Align16 source from the two-bit fields of a swizzle.
const EU_CHANNEL g_cConvertSwizzle[4] = {EU_CHANNEL_X, EU_CHANNEL_Y, EU_CHANNEL_Z, EU_CHANNEL_W};

// Operand counts of one opcode, filled by position in Layout: {1, 0, 2} means one flag source, no
// register source and two immediates. Reordering the fields would silently change every row there.
struct SLayout
{
    unsigned int flags;
    unsigned int registers;
    unsigned int immediates;
};

// Returns false and leaves `layout` unwritten for an opcode outside the family, so a caller must
// test the result before reading the counts. Initialize sizes the operands from these counts, and
// the converters index sources and immediates on the strength of them.
bool Layout(GEN4_COMMONIL_OPCODE opcode, SLayout& layout)
{
    switch (opcode)
    {
    // The predicated forms take their condition from the flag source, and the single immediate is
    // the destination label.
    case GEN4_COMMONIL_IF_F:
    case GEN4_COMMONIL_ENDLOOP_F:
    case GEN4_COMMONIL_LOOP_F:
        layout = {1, 0, 1};
        return true;
    // Both compared values are registers. The destination label is immediate 0 here, unlike in the
    // constant forms below.
    case GEN4_COMMONIL_IF_F_CMP_REG:
    case GEN4_COMMONIL_IF_D_CMP_REG:
    case GEN4_COMMONIL_IF_UD_CMP_REG:
    case GEN4_COMMONIL_LOOP_D_CMP_REG:
        layout = {0, 2, 2};
        return true;
    // Immediate 0 is the constant compared with the register and immediate 1 is the destination
    // label.
    case GEN4_COMMONIL_IF_F_CMP_IMM:
    case GEN4_COMMONIL_IF_D_CMP_IMM:
    case GEN4_COMMONIL_IF_UD_CMP_IMM:
    case GEN4_COMMONIL_ENDLOOP_D_CMP_IMM:
    case GEN4_COMMONIL_CASE_D_CMP_IMM:
    case GEN4_COMMONIL_LOOP_D_CMP_IMM:
        layout = {0, 1, 2};
        return true;
    case GEN4_COMMONIL_ELSE:
    case GEN4_COMMONIL_ENDIF:
    case GEN4_COMMONIL_ENDLOOP:
        layout = {0, 0, 1};
        return true;
    // Pure markers without operands or labels: Convert succeeds on them and appends no
    // instruction.
    case GEN4_COMMONIL_LOOP:
    case GEN4_COMMONIL_ENDFORK:
        layout = {0, 0, 0};
        return true;
    // Continue and break hold two labels, JIP then UIP. Fork also has two immediates, but its
    // first is a selector and only its second is a label.
    case GEN4_COMMONIL_CONTINUE:
    case GEN4_COMMONIL_BREAK:
    case GEN4_COMMONIL_FORK:
        layout = {0, 0, 2};
        return true;
    case GEN4_COMMONIL_CONTINUE_F:
    case GEN4_COMMONIL_BREAK_F:
    case GEN4_COMMONIL_FORK_F:
        layout = {1, 0, 2};
        return true;
    default:
        return false;
    }
}

// Source 0 and source 1 of the conditional branches: the null register, a register source or the
// constant in immediate 0.
enum class EBranchOperand
{
    Null,
    Register,
    Immediate,
};

} // namespace

// Another render core yields the out-of-memory code with `out` null. Register sources get size 1
// here, whereas CreateCS lets the caller choose it; the two also pass opposite values for the last
// constructor argument.
RETVAL CGen6CommonFlowControlInstruction::CreateCP(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                   unsigned int executionSize,
                                                   CGen6CommonFlowControlInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(
        new CGen6CommonFlowControlInstruction(opcode, executionSize, true),
        [](CGen6CommonFlowControlInstruction& i) { return i.Initialize(1); }, out);
}

RETVAL CGen6CommonFlowControlInstruction::CreateCS(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                   unsigned int executionSize, unsigned int size,
                                                   CGen6CommonFlowControlInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(
        new CGen6CommonFlowControlInstruction(opcode, executionSize, false),
        [size](CGen6CommonFlowControlInstruction& i) { return i.Initialize(size); }, out);
}

// Membership is defined by Layout alone, so adding an opcode there also makes
// GetNumDestinationLabels report one label for it and Convert send it to the conditional branch
// path, unless those switches name it.
bool CGen6CommonFlowControlInstruction::IsFamilyOpcode(GEN4_COMMONIL_OPCODE opcode)
{
    SLayout layout;
    return Layout(opcode, layout);
}

// Fails before any allocation when the opcode has no layout. The steps depend on their order: the
// counts come first, AllocateSizeArrays then has to succeed before m_pSourceSize can be written,
// and the operand arrays follow once the sizes are in place.
RETVAL CGen6CommonFlowControlInstruction::Initialize(unsigned int size)
{
    SLayout layout;
    if (!Layout(m_Opcode, layout))
    {
        return RETVAL_FAILURE;
    }
    m_FlagSourceCount = layout.flags;
    m_RegSourceCount = layout.registers;
    m_ImmediateCount = layout.immediates;
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    // Only register sources receive `size`. RegSource turns a register source number into its
    // index in the arrays shared with the flag source, so the flag's own entry is not touched.
    for (unsigned int k = 0; k < m_RegSourceCount; ++k)
    {
        m_pSourceSize[RegSource(k)] = size;
    }
    return AllocateOperandArrays();
}

// An index of kModifiedSources or above is ignored without an error. `source` counts register
// sources, and the value reaches the instruction only through SetRegisterSource, which skips it
// for unsigned comparisons.
void CGen6CommonFlowControlInstruction::SetSourceNegate(unsigned int source, bool on)
{
    if (source < kModifiedSources)
    {
        m_SourceNegate[source] = on ? 1 : 0;
    }
}

void CGen6CommonFlowControlInstruction::SetSourceAbsolute(unsigned int source, bool on)
{
    if (source < kModifiedSources)
    {
        m_SourceAbsolute[source] = on ? 1 : 0;
    }
}

// Success with a null key is the normal outcome for flow control, so a caller has to test the
// pointer and not just the result.
RETVAL CGen6CommonFlowControlInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    key = nullptr;
    return RETVAL_SUCCESS;
}

bool CGen6CommonFlowControlInstruction::IsIfStartInstruction() const
{
    // The range test relies on the enumerators from IF_F to IF_UD_CMP_IMM being contiguous: an
    // opcode inserted between them would count as the start of an if. Forks are listed separately.
    return (m_Opcode >= GEN4_COMMONIL_IF_F && m_Opcode <= GEN4_COMMONIL_IF_UD_CMP_IMM) ||
           m_Opcode == GEN4_COMMONIL_FORK || m_Opcode == GEN4_COMMONIL_FORK_F;
}

// Covers the bare marker, which emits nothing, as well as the conditional loop starts, which
// ConvertConditionalBranch encodes with the IF opcode.
bool CGen6CommonFlowControlInstruction::IsLoopStartInstruction() const
{
    return m_Opcode == GEN4_COMMONIL_LOOP || m_Opcode == GEN4_COMMONIL_LOOP_D_CMP_IMM ||
           m_Opcode == GEN4_COMMONIL_LOOP_F || m_Opcode == GEN4_COMMONIL_LOOP_D_CMP_REG;
}

bool CGen6CommonFlowControlInstruction::IsLoopEndInstruction() const
{
    return m_Opcode == GEN4_COMMONIL_ENDLOOP || m_Opcode == GEN4_COMMONIL_ENDLOOP_F ||
           m_Opcode == GEN4_COMMONIL_ENDLOOP_D_CMP_IMM;
}

// Counts labels, not immediates: IF_D_CMP_IMM has two immediates but one label, because the other
// is its constant. The result is the number of `k` values that are meaningful for
// GetDestinationLabel.
unsigned int CGen6CommonFlowControlInstruction::GetNumDestinationLabels() const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_CONTINUE:
    case GEN4_COMMONIL_CONTINUE_F:
    case GEN4_COMMONIL_BREAK:
    case GEN4_COMMONIL_BREAK_F:
        return 2;
    case GEN4_COMMONIL_LOOP:
    case GEN4_COMMONIL_JMPI:
    case GEN4_COMMONIL_ENDFORK:
        return 0;
    default:
        return IsFamilyOpcode(m_Opcode) ? 1 : 0;
    }
}

// `k` matters only for continue and break, where 0 gives the JIP label and 1 the UIP label; the
// other opcodes return their one label whatever `k` is. The choice of immediate has to match the
// one the converters make, or flow analysis and the emitted jump would disagree.
uint32_t CGen6CommonFlowControlInstruction::GetDestinationLabel(unsigned int k) const
{
    unsigned int immediate = 0;
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_IF_F:
    case GEN4_COMMONIL_IF_F_CMP_REG:
    case GEN4_COMMONIL_IF_D_CMP_REG:
    case GEN4_COMMONIL_IF_UD_CMP_REG:
    case GEN4_COMMONIL_ELSE:
    case GEN4_COMMONIL_ENDIF:
    case GEN4_COMMONIL_ENDLOOP:
    case GEN4_COMMONIL_ENDLOOP_F:
    case GEN4_COMMONIL_LOOP_F:
    case GEN4_COMMONIL_LOOP_D_CMP_REG:
        immediate = 0;
        break;
    case GEN4_COMMONIL_IF_F_CMP_IMM:
    case GEN4_COMMONIL_IF_D_CMP_IMM:
    case GEN4_COMMONIL_IF_UD_CMP_IMM:
    case GEN4_COMMONIL_ENDLOOP_D_CMP_IMM:
    case GEN4_COMMONIL_CASE_D_CMP_IMM:
    case GEN4_COMMONIL_LOOP_D_CMP_IMM:
    case GEN4_COMMONIL_FORK:
    case GEN4_COMMONIL_FORK_F:
        immediate = 1;
        break;
    case GEN4_COMMONIL_CONTINUE:
    case GEN4_COMMONIL_CONTINUE_F:
    case GEN4_COMMONIL_BREAK:
    case GEN4_COMMONIL_BREAK_F:
        immediate = k;
        break;
    default:
        return 0;
    }
    // The bound covers `k` of 2 or more on a break, which gives 0. Since opcodes without a label
    // also give 0, check GetNumDestinationLabels first instead of reading 0 as "no label".
    return immediate < m_ImmediateCount ? m_pImmediates[immediate] : 0;
}

// Equality maps to the zero modifier and inequality to the not-zero one. A comparison outside the
// six gives no modifier.
EU_CONDITIONAL_MODIFIER CGen6CommonFlowControlInstruction::GetCondModifier() const
{
    switch (m_Comparison)
    {
    case SHADER_COMPARISON_GT:
        return EU_CONDITIONAL_MODIFIER_G;
    case SHADER_COMPARISON_EQ:
        return EU_CONDITIONAL_MODIFIER_Z;
    case SHADER_COMPARISON_GE:
        return EU_CONDITIONAL_MODIFIER_GE;
    case SHADER_COMPARISON_LT:
        return EU_CONDITIONAL_MODIFIER_L;
    case SHADER_COMPARISON_NE:
        return EU_CONDITIONAL_MODIFIER_NZ;
    case SHADER_COMPARISON_LE:
        return EU_CONDITIONAL_MODIFIER_LE;
    default:
        return EU_CONDITIONAL_MODIFIER_NONE;
    }
}

// Width 16 is compressed whether or not the second-half flag is set; the flag counts only at width
// 8, where it selects the upper eight channels. Narrower instructions get no control.
EU_COMPRESSION_CONTROL CGen6CommonFlowControlInstruction::GetComprCtrl() const
{
    if (m_ExecutionSize == 16)
    {
        return EU_COMPRESSION_CONTROL_COMPRESSED;
    }
    if (m_ExecutionSize == 8 && (m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0)
    {
        return EU_COMPRESSION_CONTROL_SECHALF;
    }
    return EU_COMPRESSION_CONTROL_NONE;
}

// These are exactly the opcodes to which Layout gives a flag source. SetPredicate reads source 0
// as that flag, so an opcode added to only one of the two lists would either lose its predicate or
// read a source that is not a flag.
bool CGen6CommonFlowControlInstruction::IsPredicatedOpcode() const
{
    return m_Opcode == GEN4_COMMONIL_IF_F || m_Opcode == GEN4_COMMONIL_ENDLOOP_F ||
           m_Opcode == GEN4_COMMONIL_LOOP_F || m_Opcode == GEN4_COMMONIL_CONTINUE_F ||
           m_Opcode == GEN4_COMMONIL_BREAK_F || m_Opcode == GEN4_COMMONIL_FORK_F;
}

// Dispatches by operand shape: break and continue need two labels, fork needs a selector, and the
// remaining family members share the conditional branch form with one label.
RETVAL CGen6CommonFlowControlInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_LOOP:
    case GEN4_COMMONIL_ENDFORK:
        return RETVAL_SUCCESS;
    case GEN4_COMMONIL_CONTINUE:
    case GEN4_COMMONIL_CONTINUE_F:
    case GEN4_COMMONIL_BREAK:
    case GEN4_COMMONIL_BREAK_F:
        return Convert_BREAK(context);
    case GEN4_COMMONIL_FORK:
    case GEN4_COMMONIL_FORK_F:
        return Convert_FORK(context);
    default:
        return IsFamilyOpcode(m_Opcode) && m_Opcode != GEN4_COMMONIL_JMPI ? ConvertConditionalBranch(context)
                                                                          : RETVAL_FAILURE;
    }
}

// Must follow LIRFlow::Begin, because it reads the access mode from the instruction being built.
// The flag's slot value is used directly as the flag register number, without the physical
// register lookup that SetRegisterSource makes. In Align16 the swizzle of source 0 picks the
// predicate control; in Align1 it is the normal one.
void CGen6CommonFlowControlInstruction::SetPredicate(CGen4EUInstructionEncoder& encoder) const
{
    SEUInstruction& word = encoder.Instruction();
    encoder.SetFlagRegisterNumber(m_pSourceSlots[m_pSourceFirstSlot[0]]);
    const bool align16 = word.Get(EUField::AccessMode) != 0;
    word.Set(EUField::PredicateControl, align16 ? LIRFlow::PredicateControlOfSwizzle(m_pSwizzle[0])
                                                : uint32_t(EU_PREDICATE_CONTROL_ALIGN1_NORMAL));
    word.Set(EUField::PredicateInverse, m_PredicateInverse != 0 ? 1 : 0);
}

// `index` is the operand position in the instruction and `source` the register source number.
// Slots and swizzles are looked up through RegSource, while the replicate settings and modifiers
// are indexed by `source` itself, so the two indices must not be exchanged.
void CGen6CommonFlowControlInstruction::SetRegisterSource(CGen4CodeGeneratorContext& context,
                                                          CGen4EUInstructionEncoder& encoder,
                                                          unsigned int index, unsigned int source,
                                                          uint32_t type, bool modifiers) const
{
    SEUInstruction& word = encoder.Instruction();
    const unsigned int k = RegSource(source);
    const uint32_t reg = m_pSourceSlots[m_pSourceFirstSlot[k]];
    // Counted in 32-bit components and scaled to bytes in the next call: subregister 2 with
    // replicated component 1 gives 3, hence byte offset 12.
    const uint32_t sub = context.GetPhysicalSubRegister(reg) + m_pReplicatedComponent[source];
    LIRFlow::SetSource(word, index, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg), 4 * sub, type);
    if (modifiers)
    {
        word.Set(EUField::SrcField(index, EUField::Src::Negate), GetSourceNegate(source) ? 1 : 0);
        word.Set(EUField::SrcField(index, EUField::Src::Abs), GetSourceAbsolute(source) ? 1 : 0);
    }
    const bool scalar = m_pReplicateScalar[source] != 0;
    if (word.Get(EUField::AccessMode) != 0)
    {
        // A vertical stride of 0 makes each group of four channels reread the same four
        // components; a stride of 4 advances to the next group.
        const bool replicated = scalar || m_pReplicateVector[source] != 0;
        word.Set(EUField::SrcField(index, EUField::Src::VertStride), EUVertStrideCode(replicated ? 0 : 4));
        // Two bits per channel, X lowest. For 0xE4 the fields are 0, 1, 2 and 3, which selects X,
        // Y, Z, W unchanged.
        const uint32_t swizzle = m_pSwizzle[k];
        word.Set(EUField::SrcField(index, EUField::Src::ChanX), g_cConvertSwizzle[swizzle & 3u]);
        word.Set(EUField::SrcField(index, EUField::Src::ChanY), g_cConvertSwizzle[(swizzle >> 2) & 3u]);
        word.Set(EUField::SrcField(index, EUField::Src::ChanZ), g_cConvertSwizzle[(swizzle >> 4) & 3u]);
        word.Set(EUField::SrcField(index, EUField::Src::ChanW), g_cConvertSwizzle[(swizzle >> 6) & 3u]);
    }
    else if (scalar)
    {
        // Region <0;1,0> feeds the one component to every channel.
        LIRFlow::SetRegion(word, index, 0, 1, 0);
    }
    else
    {
        LIRFlow::SetRegionBySize(word, index, m_ExecutionSize);
    }
}

RETVAL CGen6CommonFlowControlInstruction::ConvertConditionalBranch(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder* encoder =
        m_ChannelParallel != 0 ? static_cast<CGen4EUInstructionEncoder*>(context.m_pAlign16Encoder)
                               : static_cast<CGen4EUInstructionEncoder*>(context.m_pAlign1Encoder);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The defaults describe an IF comparing two signed integer registers, and each case below
    // changes only what differs. A conditional loop start therefore keeps the IF opcode.
    uint32_t euOpcode = EU_OPCODE_IF;
    EBranchOperand first = EBranchOperand::Register;
    EBranchOperand second = EBranchOperand::Register;
    uint32_t type0 = EU_REGISTER_TYPE_D;
    uint32_t type1 = EU_REGISTER_TYPE_D;
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_ELSE:
        euOpcode = EU_OPCODE_ELSE;
        first = second = EBranchOperand::Null;
        break;
    case GEN4_COMMONIL_ENDIF:
        euOpcode = EU_OPCODE_ENDIF;
        first = second = EBranchOperand::Null;
        break;
    // Both loop ends become WHILE with null operands; what separates them is the predicate added
    // near the end for the flag form.
    case GEN4_COMMONIL_ENDLOOP:
    case GEN4_COMMONIL_ENDLOOP_F:
        euOpcode = EU_OPCODE_WHILE;
        first = second = EBranchOperand::Null;
        break;
    case GEN4_COMMONIL_IF_F:
    case GEN4_COMMONIL_LOOP_F:
        first = second = EBranchOperand::Null;
        break;
    case GEN4_COMMONIL_IF_F_CMP_REG:
        type0 = type1 = EU_REGISTER_TYPE_F;
        break;
    case GEN4_COMMONIL_IF_UD_CMP_REG:
        type0 = type1 = EU_REGISTER_TYPE_UD;
        break;
    case GEN4_COMMONIL_IF_D_CMP_REG:
    case GEN4_COMMONIL_LOOP_D_CMP_REG:
        break;
    case GEN4_COMMONIL_IF_F_CMP_IMM:
        type0 = type1 = EU_REGISTER_TYPE_F;
        second = EBranchOperand::Immediate;
        break;
    case GEN4_COMMONIL_IF_UD_CMP_IMM:
        type0 = type1 = EU_REGISTER_TYPE_UD;
        second = EBranchOperand::Immediate;
        break;
    case GEN4_COMMONIL_ENDLOOP_D_CMP_IMM:
        euOpcode = EU_OPCODE_WHILE;
        second = EBranchOperand::Immediate;
        break;
    case GEN4_COMMONIL_CASE_D_CMP_IMM:
        euOpcode = EU_OPCODE_CASE;
        second = EBranchOperand::Immediate;
        break;
    case GEN4_COMMONIL_IF_D_CMP_IMM:
    case GEN4_COMMONIL_LOOP_D_CMP_IMM:
        second = EBranchOperand::Immediate;
        break;
    default:
        return RETVAL_FAILURE;
    }
    // The UD comparisons carry no source modifiers.
    const bool modifiers = type0 != EU_REGISTER_TYPE_UD;

    LIRFlow::Begin(*encoder, euOpcode, m_ExecutionSize);
    SetCompressionOrQtrControl(*encoder, GetComprCtrl());
    SEUInstruction& word = encoder->Instruction();
    if (first == EBranchOperand::Null)
    {
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D);
    }
    else
    {
        SetRegisterSource(context, *encoder, 0, 0, type0, modifiers);
    }
    word.Set(EUField::ConditionalModifier, GetCondModifier());
    // Where the label lies depends on source 1. With immediates {5, 12}, a constant form compares
    // against 5 and jumps to label 12, while a register or null form would take immediate 0 as the
    // label.
    uint32_t jip = 0;
    if (second == EBranchOperand::Null)
    {
        LIRFlow::SetSource(word, 1, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D);
        jip = m_pImmediates[0];
    }
    else if (second == EBranchOperand::Register)
    {
        SetRegisterSource(context, *encoder, 1, 1, type1, modifiers);
        jip = m_pImmediates[0];
    }
    else
    {
        LIRFlow::SetImmediate1(word, type1, m_pImmediates[0]);
        jip = m_pImmediates[1];
    }
    encoder->SetConditionalBranchJIP(jip);
    if (IsPredicatedOpcode())
    {
        SetPredicate(*encoder);
    }
    return LIRFlow::Append(context, *encoder);
}

RETVAL CGen6CommonFlowControlInstruction::Convert_BREAK(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder* encoder =
        m_ChannelParallel != 0 ? static_cast<CGen4EUInstructionEncoder*>(context.m_pAlign16Encoder)
                               : static_cast<CGen4EUInstructionEncoder*>(context.m_pAlign1Encoder);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool cont = m_Opcode == GEN4_COMMONIL_CONTINUE || m_Opcode == GEN4_COMMONIL_CONTINUE_F;
    LIRFlow::Begin(*encoder, cont ? EU_OPCODE_CONT : EU_OPCODE_BREAK, m_ExecutionSize);
    SetCompressionOrQtrControl(*encoder, GetComprCtrl());
    SEUInstruction& word = encoder->Instruction();
    const bool align16 = m_ChannelParallel != 0;
    // Break and continue use the instruction pointer as destination and as source 0, and have no
    // comparison operands.
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_UD, align16);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_UD);
    if (align16)
    {
        // Stride 0 here and region <0;1,0> below say the same thing in the two access modes: the
        // instruction pointer is read as a scalar.
        word.Set(EUField::SrcField(0, EUField::Src::VertStride), EUVertStrideCode(0));
    }
    else
    {
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
    }
    // Has to precede the two label calls, since the jump field of this instruction shares its bits
    // with the source 1 immediate.
    LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_D, 0);
    encoder->SetBreakJIP(m_pImmediates[0]);
    encoder->SetBreakUIP(m_pImmediates[1]);
    if (IsPredicatedOpcode())
    {
        SetPredicate(*encoder);
    }
    return LIRFlow::Append(context, *encoder);
}

// Uses the Align1 encoder whatever m_ChannelParallel says, unlike the other two converters, so
// SetPredicate takes its Align1 branch here.
RETVAL CGen6CommonFlowControlInstruction::Convert_FORK(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Not a label: 0 selects the null register, and 1 to 4 select a byte of the state register at
    // 6 + 2 * selector, so 1 reads byte 8 and 4 reads byte 14.
    const uint32_t selector = m_pImmediates[0];
    if (selector > 4)
    {
        return RETVAL(0);
    }
    LIRFlow::Begin(*encoder, EU_OPCODE_FORK, m_ExecutionSize);
    SetCompressionOrQtrControl(*encoder, EU_COMPRESSION_CONTROL_NONE);
    SEUInstruction& word = encoder->Instruction();
    if (selector == 0)
    {
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD);
    }
    else
    {
        // The state register's bytes 8, 10, 12 and 14.
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kState, 6 + 2 * selector,
                           EU_REGISTER_TYPE_UB);
    }
    LIRFlow::SetRegion(word, 0, 16, 16, 1);
    // The label is immediate 1 because the selector occupies immediate 0, in agreement with
    // GetDestinationLabel.
    encoder->SetConditionalBranchJIP(m_pImmediates[1]);
    if (m_Opcode == GEN4_COMMONIL_FORK_F)
    {
        SetPredicate(*encoder);
    }
    return LIRFlow::Append(context, *encoder);
}

} // namespace GHAL3D
