// CGen4ChannelParallelShaderDecomposer::Decompose: reads one IR instruction and routes it by opcode to
// its handler, keeping the if and loop depths (whose maxima go to the parent) and the stacks of open
// for and while loops, whose closers get their opening instruction read again from the list.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/PredicatedCallLowering.h"

#include "GHAL3D/lir/LIRTypes.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"

namespace GHAL3D
{

namespace
{

// The instruction at `index`, or an empty one (opcode 0) when the list has none there.
RETVAL ReadInstruction(const CShaderInstructionList* instructions, unsigned int index, CShaderInstruction& out)
{
    const uint8_t* packed =
        instructions != nullptr && index < instructions->GetInstructionCount() ? instructions->GetInstructionPointer(index)
                                                                               : nullptr;
    return packed != nullptr ? out.ReadFromStream(packed) : RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4ChannelParallelShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                                       CGen4LIRInstructionList* list)
{
    CShaderInstruction instruction;
    RETVAL result = ReadInstruction(instructions, index, instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int opcode = instruction.GetOpcode();
    // Closing a for or while loop: the opening instruction comes off its stack and is read again.
    const auto close = [&](CIndexStack& stack, bool isFor) -> RETVAL {
        if (stack.IsEmpty())
        {
            return RETVAL_FAILURE;
        }
        const unsigned int opener = stack.Top();
        stack.Pop();
        CShaderInstruction opening;
        const RETVAL read = ReadInstruction(instructions, opener, opening);
        if (!Succeeded(read))
        {
            return read;
        }
        return isFor ? DecomposeEndForFlowControlInstruction(instruction, opening, list)
                     : DecomposeEndWhileFlowControlInstruction(instruction, opening, list);
    };
    // Opening a for or while loop: its index goes on the stack before the handler runs.
    const auto open = [&](CIndexStack& stack, bool isFor) -> RETVAL {
        ++m_LoopDepth;
        TrackMaxLoopDepth(m_LoopDepth);
        if (!stack.Push(index) || !EnterLoop(index, instructions, isFor))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return isFor ? DecomposeForFlowControlInstruction(instruction, list)
                     : DecomposeWhileFlowControlInstruction(instruction, list);
    };
    // A break that may follow a continue of the same iteration of its loop: its own lowering.
    const auto breakAfterContinue = [&](RETVAL& lowered) -> bool {
        unsigned int forIndex = 0;
        uint32_t leaveMark = 0;
        if (UsesIPBasedFlowControl())
        {
            return false;
        }
        if (m_Loops.MarkedAfterContinue(leaveMark))
        {
            lowered = DecomposeBreakAfterContinue(instruction, nullptr, leaveMark, list);
            return true;
        }
        if (!m_Loops.ForAfterContinue(forIndex))
        {
            return false;
        }
        CShaderInstruction forInstruction;
        lowered = ReadInstruction(instructions, forIndex, forInstruction);
        if (Succeeded(lowered))
        {
            lowered = forInstruction.GetOpcode() == SHADER_OPCODE_FOR
                          ? DecomposeBreakAfterContinue(instruction, &forInstruction, m_Loops.LeaveMark(), list)
                          : RETVAL_FAILURE;
        }
        return true;
    };
    switch (opcode)
    {
    case SHADER_OPCODE_MOV:
    case SHADER_OPCODE_FRC:
    case 67:
    case SHADER_OPCODE_FTOI:
    case 86:
    case SHADER_OPCODE_ITOF:
    case SHADER_OPCODE_UTOF:
    case SHADER_OPCODE_NOT:
        return DecomposeUnarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_MOVC:
    case SHADER_OPCODE_IMOVC:
    case SHADER_OPCODE_UMOVC:
        return DecomposeQuaternarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_MOVCND:
        return DecomposeMOVCNDInstruction(instruction, list);
    case SHADER_OPCODE_SWZ:
        return DecomposeMOVSWZInstruction(instruction, list);
    case SHADER_OPCODE_ADD:
    case SHADER_OPCODE_DIV:
    case SHADER_OPCODE_MUL:
    case SHADER_OPCODE_IADD:
    case SHADER_OPCODE_AND:
    case SHADER_OPCODE_OR:
    case SHADER_OPCODE_ISHR:
    case SHADER_OPCODE_SHL:
    case SHADER_OPCODE_USHR:
    case SHADER_OPCODE_XOR:
    case SHADER_OPCODE_SETP:
    case 99:
    case 100:
        return DecomposeBinarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_ACOS:
    case 12:
    case SHADER_OPCODE_ATAN:
    case SHADER_OPCODE_COS:
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP:
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN:
    case SHADER_OPCODE_POW:
    case SHADER_OPCODE_RCP:
    case SHADER_OPCODE_RSQ:
    case SHADER_OPCODE_SIN:
    case SHADER_OPCODE_SCS:
    case 50:
    case SHADER_OPCODE_SQRT:
    case 52:
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        return DecomposeMathInstruction(instruction, list);
    case SHADER_OPCODE_CLAMP:
        return DecomposeCLAMPInstruction(instruction, list);
    case SHADER_OPCODE_XPD:
    case SHADER_OPCODE_DP2:
    case SHADER_OPCODE_DP3:
    case SHADER_OPCODE_DP4:
    case SHADER_OPCODE_DPH:
        return DecomposeBinaryVectorInstruction(instruction, list);
    case SHADER_OPCODE_LRP:
        return DecomposeFLERPInstruction(instruction, list);
    case SHADER_OPCODE_MAD:
    case 63:
    case 69:
        return DecomposeTernarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_MAX:
    case SHADER_OPCODE_MIN:
    case SHADER_OPCODE_IMAX:
    case SHADER_OPCODE_IMIN:
    case SHADER_OPCODE_UMAX:
    case SHADER_OPCODE_UMIN:
        return DecomposeMinMaxInstruction(instruction, list);
    case SHADER_OPCODE_NRM2:
    case 38:
    case SHADER_OPCODE_NRM4:
        return DecomposeUnaryVectorInstruction(instruction, list);
    case SHADER_OPCODE_ROUND_NE:
    case SHADER_OPCODE_ROUND_NI:
    case 44:
    case SHADER_OPCODE_ROUND_Z:
        return DecomposeFRNDInstruction(instruction, list);
    case SHADER_OPCODE_FSGN:
        return DecomposeFSGNInstruction(instruction, list);
    case SHADER_OPCODE_IMUL:
    case 72:
        return DecomposeBinaryTwoLValueInstruction(instruction, list);
    case 102:
    case 103:
    case 104:
        ++m_IfDepth;
        TrackMaxIfDepth(m_IfDepth);
        return DecomposeBinaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_IF:
        ++m_IfDepth;
        TrackMaxIfDepth(m_IfDepth);
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_BREAK:
        if (opcode == SHADER_OPCODE_CONTINUE && !m_Loops.MarkContinued())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (opcode == SHADER_OPCODE_BREAK && breakAfterContinue(result))
        {
            return result;
        }
        // A predicated loop exit leaves the loop only where its predicate holds: the predicate into
        // the flag, then the exit on the flag (generation 6 does the same in its own form).
        if (instruction.GetHeader().IsPredicated() && !UsesIPBasedFlowControl())
        {
            const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
            RETVAL result = LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list);
            const bool isBreak = instruction.GetOpcode() == SHADER_OPCODE_BREAK;
            return Succeeded(result)
                       ? EmitFlowOnFlag(isBreak ? GEN4_COMMONIL_BREAK_F : GEN4_COMMONIL_CONTINUE_F,
                                        isBreak ? GetBreakLabel() : GetContinueLabel(), predicate.GetSwizzle().Value,
                                        predicate.GetNegate(), list)
                       : result;
        }
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_CALL:
    case SHADER_OPCODE_RET:
        if (callowering::NeedsLowering(instruction, m_ReturnIfs))
        {
            return callowering::LowerIn(*this, instruction, instructions, m_IfDepth, m_LoopDepth + m_SwitchDepth,
                                        m_ReturnIfs, list);
        }
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ELSE:
    case 117:
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDIF:
        --m_IfDepth;
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_LOOP:
    case 126:
        ++m_LoopDepth;
        TrackMaxLoopDepth(m_LoopDepth);
        if (!EnterLoop(index, instructions))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDLOOP:
        --m_LoopDepth;
        m_Loops.Leave();
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case 111:
        if (!m_Loops.MarkContinued())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case 113:
        return breakAfterContinue(result) ? result : DecomposeUnaryFlowControlInstruction(instruction, list);
    case 114:
        return breakAfterContinue(result) ? result : DecomposeBinaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_SWITCH:
        ++m_SwitchDepth;
        return DecomposeSwitchFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_CASE:
        return DecomposeCaseFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_DEFAULT:
        return DecomposeDefaultFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDSWITCH:
        --m_SwitchDepth;
        return DecomposeEndSwitchFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_WHILE:
        return open(m_WhileStack, false);
    case SHADER_OPCODE_ENDWHILE:
        --m_LoopDepth;
        m_EndAfterContinue = m_Loops.Continued();
        m_Loops.Leave();
        return close(m_WhileStack, false);
    case 127:
        --m_LoopDepth;
        m_EndAfterContinue = m_Loops.Continued();
        m_Loops.Leave();
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_FOR:
        return open(m_ForStack, true);
    case SHADER_OPCODE_ENDFOR:
        --m_LoopDepth;
        m_Loops.Leave();
        return close(m_ForStack, true);
    case SHADER_OPCODE_LD:
    case SHADER_OPCODE_SAMPLE_L:
    case 140:
    case 145:
    case 155:
    case 199:
    case 200:
    case 201:
        return DecomposeSampleInstruction(instruction, list);
    case SHADER_OPCODE_SAMPLE_D:
        TrackMaxIfDepth(m_IfDepth + 1);
        return DecomposeSampleInstructionGradient(instruction, list);
    case SHADER_OPCODE_SAMPLE_C_L:
    case 147:
    case SHADER_OPCODE_LD_MS:
        return DecomposeSampleInstructionSimd8(instruction, list);
    case 148:
    case SHADER_OPCODE_RESINFO:
    case 150:
    case 157:
        return DecomposeResinfoInstruction(instruction, list);
    case 151:
    case 152:
        return DecomposeSampleinfoInstruction(instruction, list);
    case SHADER_OPCODE_SAMPLEPOS:
        return DecomposeSampleposInstruction(instruction, list);
    case 174:
    case 175:
        return DecomposeLdRawOrStructuredInstruction(instruction, list);
    case 207:
        return RETVAL_SUCCESS;
    default:
        // Opcode 0 (no instruction), 208 and above, and every opcode without a lowering here.
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D
