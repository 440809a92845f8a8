// CGen4ChannelSerialShaderDecomposer: conditional flow control. A condition is computed per pixel
// into F (flag slot 0 of the first pass) by a comparison of first-pass registers, or copied there from
// a predicate register; an if, continue, break or conditional loop end on F follows, emitted once.
#include "GHAL3D/decomposer/ChannelSerialDecomposerFlow.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{
namespace cslowering
{

namespace
{

// Builds conditional flow control from two kinds of pieces: steps that load operands and leave a
// condition in F, and labels or flow instructions that carry a target number and read F. Handlers
// string these together in a CChain, so a failed step keeps later ones from being emitted. Whether
// a pixel acts on F set or F clear is decided by the inverse bit of the flow instruction, not by
// changing the comparison. A loop end also places the continue and break labels, and drops the
// loop's labels only after that.
RETVAL Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list)
{
    // Labels and flow instructions get the initial flags whatever flags their condition used, so
    // the NoCMask of a loop end stays on the load and the comparison.
    instruction->m_Flags = g_cInitGen4LIRInstructionFlags;
    if (list == nullptr)
    {
        // Without a list nothing would take the new instruction, so it's released here.
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

// The jump target or label number as immediate 0, marked.
RETVAL SetTarget(CGen4LIRInstruction& instruction, unsigned int target)
{
    instruction.m_pImmediates[0] = target;
    // Marking the source can run out of memory. The instruction is then released at once, so after
    // a failure the caller must not touch it again.
    if (!instruction.m_ImmediateSources.SetGrowing(0))
    {
        instruction.Release();
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL EmitLabel(CGen4ChannelSerialShaderDecomposer& decomposer, unsigned int label, CGen4LIRInstructionList* list)
{
    CGen4LabelInstruction* instruction = nullptr;
    RETVAL result = CGen4LabelInstruction::Create(decomposer.GetPlatform(), instruction);
    if (Succeeded(result))
    {
        result = SetTarget(*instruction, label);
    }
    // A failed Create or SetTarget leaves nothing to clean up, so only the status is passed on.
    return Succeeded(result) ? Append(instruction, list) : result;
}

RETVAL EmitFlow(CGen4ChannelSerialShaderDecomposer& decomposer, GEN4_COMMONIL_OPCODE opcode, unsigned int target,
                  bool inverse, CGen4LIRInstructionList* list)
{
    const CGen4ChannelSerialShaderSymbolTable* table = decomposer.GetChannelSerialSymbolTable();
    CGen4CommonFlowControlInstruction* flow = nullptr;
    // Without a symbol table the instruction is created with one register per channel.
    RETVAL result = CGen4CommonFlowControlInstruction::Create(decomposer.GetPlatform(), opcode,
                                                              decomposer.GetExecutionSize(),
                                                              table != nullptr ? table->m_RegistersPerChannel : 1, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    // Opcodes without a flag source skip this block, and `inverse` has no effect on them.
    if (flow->m_FlagSourceCount != 0)
    {
        // The slot is reached through the operand's first-slot index. It gets flag slot 0 of pass
        // 0, the one the comparisons in this file write with flagDest 0; another slot would make
        // the jump read a stale condition.
        flow->m_pSourceSlots[flow->m_pSourceFirstSlot[0]] = table != nullptr ? table->m_FlagRegisters[0][0] : 0;
        flow->SetPredicateInverse(inverse);
    }
    if (flow->m_ImmediateCount != 0)
    {
        result = SetTarget(*flow, target);
    }
    return Succeeded(result) ? Append(flow, list) : result;
}

RETVAL EmitInPass(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                  const SStep& step, unsigned int pass, CGen4LIRInstructionList* list)
{
    // The emitter is new on each call, so its result speaks for this one step.
    CStepEmitter emitter(decomposer, instruction, list);
    emitter.Emit(step, pass);
    return emitter.Result();
}

SStep CompareWithZero(const SOperand& left, uint32_t comparison, uint8_t flagByte)
{
    SStep step = Step(EFamily::Compare, GEN4_CSIL_CMP_D);
    step.comparison = comparison;
    step.flagDest = 0;
    step.source[0] = left;
    step.source[1] = Imm(0);
    step.flagByte = flagByte;
    return step;
}

} // namespace cslowering

using namespace cslowering;

namespace
{

// The condition of a one-source form into F: where the value is non-zero (its 32-bit pattern compared
// as a signed integer, so -0.0 counts), or the predicate's x component.
RETVAL LoadCondition(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                     const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    // A predicate is already a flag, so it's copied into F without a comparison.
    if (source.GetFile() == SHADER_FILE_PREDICATE)
    {
        return decomposer.LoadPredicateSourceRegister(flags, instruction, 0, 0, list);
    }
    // The load uses the same flags as the comparison below. If only the comparison ran under
    // NoCMask, a pixel that had continued would be tested on a register that wasn't loaded for it.
    const RETVAL result = decomposer.LoadSourceRegister(flags, instruction, 0, 0, list);
    if (!Succeeded(result))
    {
        return result;
    }
    // The modifiers go on the operand of the integer comparison. For a plain source, 1.0 is
    // 0x3F800000 and sets F, 0.0 is 0 and leaves it clear, and -0.0 is 0x80000000 and sets it.
    const SOperand value = Modified(Src(0, 0), source.GetNegate(), source.GetAbsolute());
    return EmitInPass(decomposer, instruction, CompareWithZero(value, SHADER_COMPARISON_NE, flags.Value), 0, list);
}

} // namespace

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeUnaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                CGen4LIRInstructionList* list)
{
    const unsigned int test = instruction.GetHeader().GetTest();
    // Any other test value is refused before anything is emitted.
    if (test != SHADER_TEST_ZERO && test != SHADER_TEST_NONZERO)
    {
        return RETVAL_FAILURE;
    }
    // F holds where the value is non-zero; the zero test acts where it does not.
    const bool invert = test == SHADER_TEST_ZERO;
    CChain chain;
    // The end of a do loop jumps back, so its inverse is the opposite of the one used by if,
    // continue and break. With the non-zero test `invert` is false and the jump is inverted: a
    // value of 3 sets F and the pixel leaves, while 0 leaves F clear and the pixel goes round
    // again.
    if (instruction.GetOpcode() == SHADER_OPCODE_ENDDO)
    {
        // The condition follows the continue label and runs under NoCMask, so that a pixel that
        // continued is tested on its own value. The loop repeats where the condition does not hold.
        chain.Then([&] { return EmitLabel(*this, GetContinueLabel(), list); })
            .Then([&] { return LoadCondition(*this, instruction, LoopEndFlags(), list); })
            .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), !invert, list); })
            .Then([&] { return EmitLabel(*this, GetBreakLabel(), list); });
        // Last in the chain, because the steps before it still ask for the loop's labels. Each
        // step runs only when reached, so after a failure the labels aren't popped.
        return chain.Then([&] { return PopLoopLabels(); }).Result();
    }
    chain.Then([&] { return LoadCondition(*this, instruction, g_cInitGen4LIRInstructionFlags, list); });
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_IF:
        // An if has no label of its own here, so the target is 0.
        return chain.Then([&] { return EmitFlow(*this, GEN4_COMMONIL_IF_F, 0, invert, list); }).Result();
    case SHADER_OPCODE_CONTINUEC:
        // The target is the label that ENDDO emits ahead of its condition, so in a do loop a
        // continuing pixel still takes part in the loop test.
        return chain.Then([&] { return EmitFlow(*this, GEN4_COMMONIL_CONTINUE_F, GetContinueLabel(), invert, list); })
            .Result();
    case SHADER_OPCODE_BREAKC:
        return chain.Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), invert, list); })
            .Result();
    default:
        // RETC and the rest: refused after the condition.
        return chain.Then([] { return RETVAL_FAILURE; }).Result();
    }
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeBinaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                 CGen4LIRInstructionList* list)
{
    CChain chain;
    chain.Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, 0, list); })
        .Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 1, 0, list); });
    const unsigned int opcode = instruction.GetOpcode();
    // The float comparison is the default and serves both BREAK_CMP and IF_CMP; only the integer
    // ifs replace it.
    GEN4_CSIL_OPCODE compare = GEN4_CSIL_CMP_F;
    switch (opcode)
    {
    case SHADER_OPCODE_BREAK_CMP:
    case SHADER_OPCODE_IF_CMP: break;
    case SHADER_OPCODE_IF_ICMP: compare = GEN4_CSIL_CMP_D; break;
    case SHADER_OPCODE_IF_UCMP: compare = GEN4_CSIL_CMP_UD; break;
    // Both operands are already loaded by now, so a load error is reported in preference to the
    // unsupported opcode.
    default: return chain.Then([] { return RETVAL_FAILURE; }).Result();
    }
    CStepEmitter emitter(*this, instruction, list);
    SStep step = Step(EFamily::Compare, compare);
    step.comparison = instruction.GetHeader().GetComparison();
    step.flagDest = 0;
    for (unsigned int s = 0; s < 2; ++s)
    {
        // The break compares as it stands; the ifs leave the modifiers that the source load applied.
        step.source[s] = opcode == SHADER_OPCODE_BREAK_CMP ? emitter.AsStands(Src(s, 0), s)
                                                           : emitter.WithModifiers(Src(s, 0), s);
    }
    // Filling in `step` emitted nothing. It goes out only here, inside the chain, and therefore
    // not when a load has failed.
    chain.Then([&] {
        emitter.Emit(step, 0);
        return emitter.Result();
    });
    // The relation itself is in the comparison, so neither exit is inverted: with a less-than
    // test, 1 against 2 sets F and the pixel breaks or enters the if.
    return opcode == SHADER_OPCODE_BREAK_CMP
               ? chain.Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), false, list); })
                     .Result()
               : chain.Then([&] { return EmitFlow(*this, GEN4_COMMONIL_IF_F, 0, false, list); }).Result();
}

// Emits only the condition and leaves the exit to the caller, who learns from `onFlag` whether to
// test F and from `inverse` which state of F leaves the loop. Both are set on entry, so they're
// defined even when the call fails.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadBreakCondition(const CShaderInstruction& instruction, bool& onFlag,
                                                              bool& inverse, CGen4LIRInstructionList* list)
{
    onFlag = true;
    inverse = false;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_BREAK:
        if (!instruction.GetHeader().IsPredicated())
        {
            // An unpredicated break applies to every active pixel. Nothing is emitted and F isn't
            // to be read.
            onFlag = false;
            return RETVAL_SUCCESS;
        }
        inverse = instruction.GetPredicateRegister().GetNegate();
        return LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, 0, list);
    case SHADER_OPCODE_BREAKC:
    {
        const unsigned int test = instruction.GetHeader().GetTest();
        if (test != SHADER_TEST_ZERO && test != SHADER_TEST_NONZERO)
        {
            return RETVAL_FAILURE;
        }
        // With the zero test, a value of 0 leaves F clear, and the inverse makes that pixel leave.
        inverse = test == SHADER_TEST_ZERO;
        return LoadCondition(*this, instruction, g_cInitGen4LIRInstructionFlags, list);
    }
    case SHADER_OPCODE_BREAK_CMP:
    {
        CChain chain;
        chain.Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, 0, list); })
            .Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 1, 0, list); });
        CStepEmitter emitter(*this, instruction, list);
        SStep step = Step(EFamily::Compare, GEN4_CSIL_CMP_F);
        step.comparison = instruction.GetHeader().GetComparison();
        step.flagDest = 0;
        for (unsigned int s = 0; s < 2; ++s)
        {
            // The operands are taken as in the BREAK_CMP path of
            // DecomposeBinaryFlowControlInstruction. The two have to agree, or the same break
            // would decide differently depending on whether a continue came before it.
            step.source[s] = emitter.AsStands(Src(s, 0), s);
        }
        return chain
            .Then([&] {
                emitter.Emit(step, 0);
                return emitter.Result();
            })
            .Result();
    }
    default:
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D
