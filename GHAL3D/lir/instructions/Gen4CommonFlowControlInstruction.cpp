// CGen4CommonFlowControlInstruction: layouts and conversion into the structured EU flow instructions.
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Turns one structured flow-control instruction into a single EU instruction word and appends it
// to the program. Create checks the render core and has Initialize derive from the opcode how many
// flag sources and immediates exist; Convert later relies on that layout when it reads operands.
// Predicated opcodes share an Align16 path, while the others use an Align1 word that either works
// on ip or, for the endif and the loop start, names null registers. The encoders are shared
// through the context, so each path begins its own word, fills it and appends it before returning.
bool IsGen4FlowCore(uint32_t renderCore)
{
    // Both bounds are inclusive, and core 5 is refused although it lies between them: 4 and 6
    // pass, 5 and 8 do not.
    return renderCore >= GFXCORE_GEN4_0 && renderCore <= GFXCORE_GEN5_75 && renderCore != 5;
}

} // namespace

// FinishCreate receives the new object together with the Initialize step to run on it. A refused
// core returns before anything is allocated, with out already null.
RETVAL CGen4CommonFlowControlInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                 unsigned int executionSize, unsigned int unused,
                                                 CGen4CommonFlowControlInstruction*& out)
{
    out = nullptr;
    if (!IsGen4FlowCore(platform.RenderCore))
    {
        // The out-of-memory code also stands for an unsupported core here, so a caller cannot read
        // it as a shortage of memory alone.
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(
        new CGen4CommonFlowControlInstruction(opcode, executionSize),
        [unused](CGen4CommonFlowControlInstruction& i) { return i.Initialize(unused); }, out);
}

// Holds the same opcodes as the switch in Convert, and the two must grow together: an opcode added
// only here would initialize and then fail to convert.
bool CGen4CommonFlowControlInstruction::IsFamilyOpcode(GEN4_COMMONIL_OPCODE opcode)
{
    switch (opcode)
    {
    case GEN4_COMMONIL_IF_F:
    case GEN4_COMMONIL_ELSE:
    case GEN4_COMMONIL_ENDIF:
    case GEN4_COMMONIL_LOOP:
    case GEN4_COMMONIL_ENDLOOP:
    case GEN4_COMMONIL_CONTINUE:
    case GEN4_COMMONIL_CONTINUE_F:
    case GEN4_COMMONIL_BREAK:
    case GEN4_COMMONIL_BREAK_F:
    case GEN4_COMMONIL_ENDLOOP_F:
    case GEN4_COMMONIL_JMPI:
        return true;
    default:
        return false;
    }
}

// The layout follows from the opcode alone. BREAK_F gets one flag source and one immediate, BREAK
// only the immediate, IF_F only the flag source, and ELSE neither.
RETVAL CGen4CommonFlowControlInstruction::Initialize(unsigned int)
{
    if (!IsFamilyOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    const bool flag = m_Opcode == GEN4_COMMONIL_IF_F || m_Opcode == GEN4_COMMONIL_CONTINUE_F ||
                      m_Opcode == GEN4_COMMONIL_BREAK_F || m_Opcode == GEN4_COMMONIL_ENDLOOP_F;
    // The label is decided by exclusion, so an opcode newly added to the family gets an immediate
    // unless it is also named here.
    const bool label = m_Opcode != GEN4_COMMONIL_IF_F && m_Opcode != GEN4_COMMONIL_ELSE &&
                       m_Opcode != GEN4_COMMONIL_ENDIF && m_Opcode != GEN4_COMMONIL_LOOP;
    m_FlagSourceCount = flag ? 1 : 0;
    m_ImmediateCount = label ? 1 : 0;
    // The counts above have to be final before this call, because the arrays are allocated for
    // them.
    const RETVAL result = AllocateSizeArrays();
    return Succeeded(result) ? AllocateOperandArrays() : result;
}

// Dispatches on the opcode and appends one word on success. Plain continue and break need no
// method of their own, as they differ from the other Align1 jumps only in opcode and size.
RETVAL CGen4CommonFlowControlInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_IF_F:
        return Convert_IF_F(context);
    case GEN4_COMMONIL_ELSE:
        return Convert_ELSE(context);
    case GEN4_COMMONIL_ENDIF:
        return Convert_ENDIF(context);
    case GEN4_COMMONIL_LOOP:
        return Convert_LOOP(context);
    case GEN4_COMMONIL_ENDLOOP:
        return Convert_ENDLOOP(context);
    case GEN4_COMMONIL_CONTINUE_F:
        return Convert_CONTINUE_F(context);
    case GEN4_COMMONIL_BREAK_F:
        return Convert_BREAK_F(context);
    case GEN4_COMMONIL_ENDLOOP_F:
        return Convert_ENDLOOP_F(context);
    case GEN4_COMMONIL_JMPI:
        return Convert_JMPI(context);
    case GEN4_COMMONIL_CONTINUE:
        // Always sixteen channels, whatever the instruction's size.
        return ConvertAlign1Jump(context, EU_OPCODE_CONT, 16, false);
    case GEN4_COMMONIL_BREAK:
        // Sixteen channels here too, so a break of size 8 is still encoded with 16; BREAK_F
        // instead keeps the size of the instruction.
        return ConvertAlign1Jump(context, EU_OPCODE_BREAK, 16, false);
    default:
        return RETVAL_FAILURE;
    }
}

// Works on a word that has already been begun, and reads flag source 0 without a check, so the
// caller must have made sure that one exists.
void CGen4CommonFlowControlInstruction::SetPredicate(CGen4EUInstructionEncoder& encoder) const
{
    SEUInstruction& word = encoder.Instruction();
    encoder.SetFlagRegisterNumber(m_pSourceSlots[m_pSourceFirstSlot[0]]);
    word.Set(EUField::PredicateControl, LIRFlow::PredicateControlOfSwizzle(m_pSwizzle[0]));
    // The inverse bit swaps which channels pass the predicate; it stays 0 unless
    // SetPredicateInverse was called with true.
    word.Set(EUField::PredicateInverse, m_PredicateInverse != 0 ? 1 : 0);
}

RETVAL CGen4CommonFlowControlInstruction::ConvertPredicatedAlign16(CGen4CodeGeneratorContext& context,
                                                                   uint32_t euOpcode, bool label) const
{
    CGen4EUInstructionEncoder_Align16* encoder = context.m_pAlign16Encoder;
    // SetPredicate reads the first flag source and its swizzle, so a layout without one has to be
    // turned away before the word is begun.
    if (encoder == nullptr || m_FlagSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    LIRFlow::Begin(*encoder, euOpcode, m_ExecutionSize);
    SEUInstruction& word = encoder->Instruction();
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D, true);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D);
    // An if has no immediates allocated, so immediate 0 may be read only when the caller passes
    // label as true.
    LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_D, label ? m_pImmediates[0] : 0);
    SetPredicate(*encoder);
    return LIRFlow::Append(context, *encoder);
}

// Encodes an operation on ip with the label id as the second source. The size is a parameter
// because plain break and continue do not use the size of the instruction.
RETVAL CGen4CommonFlowControlInstruction::ConvertAlign1Jump(CGen4CodeGeneratorContext& context,
                                                            uint32_t euOpcode, uint32_t executionSize,
                                                            bool noMask) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    LIRFlow::Begin(*encoder, euOpcode, executionSize);
    SEUInstruction& word = encoder->Instruction();
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D, false);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D);
    // Region 0;1,0 repeats one element for every channel, which fits ip as a single scalar value.
    LIRFlow::SetRegion(word, 0, 0, 1, 0);
    // An else arrives here with no immediate and therefore gets 0, while while, cont, break and
    // jmpi carry their label id.
    LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_D, m_ImmediateCount != 0 ? m_pImmediates[0] : 0);
    if (noMask)
    {
        // Without the channel mask the jump does not depend on which channels are enabled; only
        // jmpi asks for this.
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    }
    return LIRFlow::Append(context, *encoder);
}

RETVAL CGen4CommonFlowControlInstruction::Convert_IF_F(CGen4CodeGeneratorContext& context) const
{
    // The jump field is left 0 for the kernel library to fill.
    return ConvertPredicatedAlign16(context, EU_OPCODE_IF, false);
}

RETVAL CGen4CommonFlowControlInstruction::Convert_ELSE(CGen4CodeGeneratorContext& context) const
{
    return ConvertAlign1Jump(context, EU_OPCODE_ELSE, m_ExecutionSize, false);
}

// Unlike else, this word names the null register instead of ip and always has 0 as its immediate,
// so it carries no label.
RETVAL CGen4CommonFlowControlInstruction::Convert_ENDIF(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    LIRFlow::Begin(*encoder, EU_OPCODE_ENDIF, m_ExecutionSize);
    SEUInstruction& word = encoder->Instruction();
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D, false);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D);
    LIRFlow::SetRegion(word, 0, 0, 1, 0);
    LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_D, 0);
    return LIRFlow::Append(context, *encoder);
}

RETVAL CGen4CommonFlowControlInstruction::Convert_LOOP(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    LIRFlow::Begin(*encoder, EU_OPCODE_DO, m_ExecutionSize);
    SEUInstruction& word = encoder->Instruction();
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D, false);
    // The loop start has no jump field to fill: both sources are null registers, and their regions
    // follow the execution size.
    for (unsigned int source = 0; source < 2; ++source)
    {
        LIRFlow::SetSource(word, source, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D);
        LIRFlow::SetRegionBySize(word, source, m_ExecutionSize);
    }
    return LIRFlow::Append(context, *encoder);
}

RETVAL CGen4CommonFlowControlInstruction::Convert_ENDLOOP(CGen4CodeGeneratorContext& context) const
{
    return ConvertAlign1Jump(context, EU_OPCODE_WHILE, m_ExecutionSize, false);
}

RETVAL CGen4CommonFlowControlInstruction::Convert_CONTINUE_F(CGen4CodeGeneratorContext& context) const
{
    return ConvertPredicatedAlign16(context, EU_OPCODE_CONT, true);
}

RETVAL CGen4CommonFlowControlInstruction::Convert_BREAK_F(CGen4CodeGeneratorContext& context) const
{
    return ConvertPredicatedAlign16(context, EU_OPCODE_BREAK, true);
}

// Closes the loop under a predicate, with the label passed on as in the unpredicated form;
// IsLoopEndInstruction accepts both.
RETVAL CGen4CommonFlowControlInstruction::Convert_ENDLOOP_F(CGen4CodeGeneratorContext& context) const
{
    return ConvertPredicatedAlign16(context, EU_OPCODE_WHILE, true);
}

// The only jump here that is encoded without the channel mask, at the size given when the
// instruction was created.
RETVAL CGen4CommonFlowControlInstruction::Convert_JMPI(CGen4CodeGeneratorContext& context) const
{
    return ConvertAlign1Jump(context, EU_OPCODE_JMPI, m_ExecutionSize, true);
}

} // namespace GHAL3D
