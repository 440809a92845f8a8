// CGen4ChannelSerialShaderDecomposer::Decompose and DecomposeMathInstruction: the two routers. Decompose
// reads one IR instruction and routes it by opcode to its handler slot, keeping the if and loop depths
// (whose maxima go to the parent) and the stacks of open for and while loops, whose closers get their
// opening instruction read again from the list. The math router splits the math opcodes further.
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/decomposer/ChannelSerialDecomposerFlow.h"
#include "GHAL3D/decomposer/PredicatedCallLowering.h"

#include "GHAL3D/shader/ShaderInstructionList.h"

namespace GHAL3D
{

namespace
{

// The instruction at `index`, or an empty one (opcode 0, status 1) when the list has none there.
RETVAL ReadIRInstruction(const CShaderInstructionList* instructions, unsigned int index, CShaderInstruction& out)
{
    // The bound is tested before the pointer is fetched, so in a list of 5 instructions index 5
    // never reaches GetInstructionPointer. A missing instruction still reads as success, so
    // callers can't tell it from the result and have to look at the opcode: Decompose ends in its
    // last failure return, and breakAfterContinue checks for FOR.
    const uint8_t* token = instructions != nullptr && index < instructions->GetInstructionCount()
                               ? instructions->GetInstructionPointer(index)
                               : nullptr;
    return token != nullptr ? out.ReadFromStream(token) : RETVAL_SUCCESS;
}

} // namespace

// The depths, the two stacks and m_Loops carry over from one call to the next, so instructions
// have to come in program order, each once and from the same list. Most of this state changes
// before the handler runs and isn't undone when the handler fails. A handler's result is passed
// back unchanged.
RETVAL CGen4ChannelSerialShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                                     CGen4LIRInstructionList* list)
{
    CShaderInstruction instruction;
    const RETVAL read = ReadIRInstruction(instructions, index, instruction);
    if (!Succeeded(read))
    {
        return read;
    }
    // Opening a for or while loop: one level deeper, reported, and its index kept before the handler.
    const auto open = [&](CIndexStack& stack) -> bool {
        // For and while share this counter with LOOP and DO, so mixed nesting adds up. The maximum
        // is taken after the increment: a single loop reports 1, and a while inside a for reports
        // 2. A false result means the push failed, which the callers turn into
        // RETVAL_OUT_OF_MEMORY.
        ++m_LoopDepth;
        TrackMaxLoopDepth(m_LoopDepth);
        return stack.Push(index);
    };
    // Closing one: one level up; the innermost open loop of the kind is read again as the opener.
    const auto close = [&](CIndexStack& stack, CShaderInstruction& opening) -> RETVAL {
        --m_LoopDepth;
        // A closer without an open loop of its own kind fails here, before Top is asked of an
        // empty stack.
        if (stack.IsEmpty())
        {
            return RETVAL_FAILURE;
        }
        // The stack holds list indices rather than instructions, so the index is copied out before
        // the pop and looked up again in `instructions`.
        const unsigned int opener = stack.Top();
        stack.Pop();
        return ReadIRInstruction(instructions, opener, opening);
    };
    // A break that may follow a continue of the same iteration of its loop: its own lowering.
    const auto breakAfterContinue = [&](RETVAL& result) -> bool {
        // Returns true when the break has been lowered here, successfully or not, with the outcome
        // in `result`. On false nothing was emitted, `result` is untouched and the caller goes on
        // with the plain lowering.
        unsigned int forIndex = 0;
        uint32_t leaveMark = 0;
        if (UsesIPBasedFlowControl())
        {
            return false;
        }
        // The marked form is asked first and needs no opening instruction, hence the null
        // argument. Only when it doesn't apply is an enclosing for loop looked up by its index.
        if (m_Loops.MarkedAfterContinue(leaveMark))
        {
            result = DecomposeBreakAfterContinue(instruction, nullptr, leaveMark, list);
            return true;
        }
        if (!m_Loops.ForAfterContinue(forIndex))
        {
            return false;
        }
        CShaderInstruction forInstruction;
        result = ReadIRInstruction(instructions, forIndex, forInstruction);
        if (Succeeded(result))
        {
            // The opcode is checked because a read past the list succeeds with an empty
            // instruction, which must not pass for the loop's opener.
            result = forInstruction.GetOpcode() == SHADER_OPCODE_FOR
                         ? DecomposeBreakAfterContinue(instruction, &forInstruction, m_Loops.LeaveMark(), list)
                         : RETVAL_FAILURE;
        }
        return true;
    };
    // Holds a meaningful value only after breakAfterContinue has returned true; the cases below
    // read it in that situation alone.
    RETVAL lowered = RETVAL_SUCCESS;
    // The listed cases return from inside the switch. Only the default leaves it, to reach the
    // opcode ranges tested after it.
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ACOS:
    case SHADER_OPCODE_ASIN:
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
    case SHADER_OPCODE_SINCOS:
    case SHADER_OPCODE_SQRT:
    case SHADER_OPCODE_TAN:
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        return DecomposeMathInstruction(instruction, list);
    case SHADER_OPCODE_SWZ:
        return DecomposeSWZInstruction(instruction, list);
    case SHADER_OPCODE_MOV:
    case SHADER_OPCODE_FRC:
    case SHADER_OPCODE_ROUND_NI:
    case SHADER_OPCODE_DDX:
    case SHADER_OPCODE_DDY:
    case 67:
    case SHADER_OPCODE_FTOI:
    case SHADER_OPCODE_FTOU:
    case SHADER_OPCODE_ITOF:
    case SHADER_OPCODE_UTOF:
    case SHADER_OPCODE_NOT:
        return DecomposeUnarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_ROUND_NE:
    case SHADER_OPCODE_ROUND_PI:
    case SHADER_OPCODE_ROUND_Z:
        return DecomposeFRNDInstruction(instruction, list);
    case SHADER_OPCODE_LRP:
        return DecomposeFLERPInstruction(instruction, list);
    case SHADER_OPCODE_FSGN:
        return DecomposeFSGNInstruction(instruction, list);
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
    case SHADER_OPCODE_ISETP:
    case SHADER_OPCODE_USETP:
        return DecomposeBinarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_IMUL:
    case SHADER_OPCODE_UMUL:
        return DecomposeBinaryTwoLValueInstruction(instruction, list);
    case SHADER_OPCODE_MOVCND:
    case SHADER_OPCODE_MAD:
    case SHADER_OPCODE_IMAD:
    case SHADER_OPCODE_UMAD:
        return DecomposeTernarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_MOVC:
    case SHADER_OPCODE_IMOVC:
    case SHADER_OPCODE_UMOVC:
        return DecomposeQuaternarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_NRM2:
    case SHADER_OPCODE_NRM3:
    case SHADER_OPCODE_NRM4:
        return DecomposeUnaryVectorInstruction(instruction, list);
    case SHADER_OPCODE_XPD:
    case SHADER_OPCODE_DP2:
    case SHADER_OPCODE_DP3:
    case SHADER_OPCODE_DP4:
    case SHADER_OPCODE_DPH:
        return DecomposeBinaryVectorInstruction(instruction, list);
    case SHADER_OPCODE_MAX:
    case SHADER_OPCODE_MIN:
    case SHADER_OPCODE_IMAX:
    case SHADER_OPCODE_IMIN:
    case SHADER_OPCODE_UMAX:
    case SHADER_OPCODE_UMIN:
        return DecomposeMinMaxInstruction(instruction, list);
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_BREAK:
        // The mark is set before the continue is lowered, so that a later break in the same loop
        // finds it through breakAfterContinue. A predicated continue sets it too, since some
        // pixels may take it. A break skips this test because the opcode comparison comes first in
        // the condition.
        if (instruction.GetOpcode() == SHADER_OPCODE_CONTINUE && !m_Loops.MarkContinued())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // Tried before the predicated path, so a predicated break that follows a continue also
        // goes to the special lowering and isn't given a second exit below.
        if (instruction.GetOpcode() == SHADER_OPCODE_BREAK && breakAfterContinue(lowered))
        {
            return lowered;
        }
        // A predicated loop exit leaves the loop only where its predicate holds: the predicate's
        // component into F, then the exit on F (generation 6 does the same in its own form).
        if (instruction.GetHeader().IsPredicated() && !UsesIPBasedFlowControl())
        {
            // Only two opcodes reach this case, so anything that isn't a break is a continue, and
            // the flag opcode and the label are both chosen from this one value.
            const bool isBreak = instruction.GetOpcode() == SHADER_OPCODE_BREAK;
            const RETVAL result = LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, 0, list);
            // The exit is emitted only if F was loaded. A negated predicate doesn't change F; it
            // sets the inverse of the flow instruction instead. With a negated predicate that is
            // true for a pixel, F is set, the inverted exit doesn't act and the pixel stays in the
            // loop.
            return Succeeded(result)
                       ? cslowering::EmitFlow(*this, isBreak ? GEN4_COMMONIL_BREAK_F : GEN4_COMMONIL_CONTINUE_F,
                                              isBreak ? GetBreakLabel() : GetContinueLabel(),
                                              instruction.GetPredicateRegister().GetNegate(), list)
                       : result;
        }
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_CALL:
    case SHADER_OPCODE_RET:
        if (callowering::NeedsLowering(instruction, m_ReturnIfs))
        {
            // Switches are counted with the loops for this call: inside one loop that holds two
            // nested switches the argument is 1 + 2 = 3. The if depth is passed separately.
            return callowering::LowerIn(*this, instruction, instructions, m_IfDepth, m_LoopDepth + m_SwitchDepth,
                                        m_ReturnIfs, list);
        }
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ELSE:
    case SHADER_OPCODE_LABEL:
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDIF:
        // Only the current depth falls; the reported maximum stays. Two ifs in a row give depths
        // 1, 0, 1, 0 and a maximum of 1, while an if inside another gives 2.
        --m_IfDepth;
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_LOOP:
    case SHADER_OPCODE_DO:
        ++m_LoopDepth;
        TrackMaxLoopDepth(m_LoopDepth);
        // These loops keep no index on the for or while stack, because their closers are lowered
        // without the opening instruction. They are still entered in m_Loops, so that continues
        // and breaks in their bodies are tracked, and this has to happen before the body is read.
        if (!EnterLoop(index, instructions))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDLOOP:
        --m_LoopDepth;
        // Matches the EnterLoop of the opener. Each loop closer makes this call, or later marks
        // would be set on a loop that has ended.
        m_Loops.Leave();
        return DecomposeSimpleFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_CONTINUEC:
        // A conditional continue marks the loop just as a plain one does: it's enough that some
        // pixels may have continued.
        if (!m_Loops.MarkContinued())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_BREAKC:
        // The condition is evaluated before either branch, so `lowered` is already written when
        // it's read.
        return breakAfterContinue(lowered) ? lowered : DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_RETC:
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_IF:
        // The comparing ifs below count in the same way, and all of them are balanced by the
        // single ENDIF case.
        ++m_IfDepth;
        TrackMaxIfDepth(m_IfDepth);
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDDO:
        --m_LoopDepth;
        // Read before Leave, while the loop being closed is still the current one; afterwards the
        // answer would no longer be about this loop.
        m_EndAfterContinue = m_Loops.Continued();
        m_Loops.Leave();
        return DecomposeUnaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_BREAK_CMP:
        return breakAfterContinue(lowered) ? lowered : DecomposeBinaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_IF_CMP:
    case SHADER_OPCODE_IF_ICMP:
    case SHADER_OPCODE_IF_UCMP:
        ++m_IfDepth;
        TrackMaxIfDepth(m_IfDepth);
        return DecomposeBinaryFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_FOR:
        // The order matters: the index is pushed first, then the loop is entered, and the handler
        // runs only if both worked. The extra `true` is passed for for loops alone; the other
        // openers use the default.
        return open(m_ForStack) && EnterLoop(index, instructions, true)
                   ? DecomposeForFlowControlInstruction(instruction, list)
                   : RETVAL_OUT_OF_MEMORY;
    case SHADER_OPCODE_ENDFOR:
    {
        m_Loops.Leave();
        CShaderInstruction opening;
        // Succeeds only if an open for was found and its instruction could be read. The handler
        // then gets both ends of the loop, the closer and its opener.
        const RETVAL closed = close(m_ForStack, opening);
        return Succeeded(closed) ? DecomposeEndForFlowControlInstruction(instruction, opening, list) : closed;
    }
    case SHADER_OPCODE_WHILE:
        return open(m_WhileStack) && EnterLoop(index, instructions)
                   ? DecomposeWhileFlowControlInstruction(instruction, list)
                   : RETVAL_OUT_OF_MEMORY;
    case SHADER_OPCODE_ENDWHILE:
    {
        m_Loops.Leave();
        CShaderInstruction opening;
        // Each kind has its own stack, so a closer finds the innermost opener of its kind. With a
        // for at index 3 and a while at index 7 inside it, ENDWHILE takes 7 and ENDFOR later takes
        // 3.
        const RETVAL closed = close(m_WhileStack, opening);
        return Succeeded(closed) ? DecomposeEndWhileFlowControlInstruction(instruction, opening, list) : closed;
    }
    case SHADER_OPCODE_SWITCH:
        // Counted apart from the loops and not reported as a loop depth; in this function it only
        // enters the sum handed to the call lowering.
        ++m_SwitchDepth;
        return DecomposeSwitchFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_CASE:
        return DecomposeCaseFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_DEFAULT:
        return DecomposeDefaultFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_ENDSWITCH:
        --m_SwitchDepth;
        return DecomposeEndSwitchFlowControlInstruction(instruction, list);
    case SHADER_OPCODE_LD:
    case SHADER_OPCODE_LD_MS:
        return DecomposeLoadInstruction(instruction, list);
    case SHADER_OPCODE_SAMPLE:
    case SHADER_OPCODE_SAMPLE_B:
    case SHADER_OPCODE_SAMPLE_L:
    case 138:
    case SHADER_OPCODE_SAMPLE_C:
    case 143:
    case 144:
    case 145:
    case 155:
    case 156:
    case 199:
    case 200:
    case 201:
        return DecomposeSampleInstruction(instruction, list);
    case SHADER_OPCODE_SAMPLE_D:
        // The gradient lowering opens an if of its own.
        TrackMaxIfDepth(m_IfDepth + 1);
        // Only the maximum was raised. At if depth 2 it becomes at least 3 while m_IfDepth stays
        // 2, because no ENDIF of the IR will follow to lower it again.
        return DecomposeSampleInstructionGradient(instruction, list);
    case 140:
    case SHADER_OPCODE_SAMPLE_C_B:
    case SHADER_OPCODE_SAMPLE_C_L:
    case 146:
    case 147:
        return DecomposeSampleInstructionSIMD8(instruction, list);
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
    case SHADER_OPCODE_DISCARD:
        return DecomposeUnaryDiscardInstruction(instruction, list);
    case SHADER_OPCODE_DISCARD_CMP:
    case SHADER_OPCODE_DISCARD_ICMP:
    case SHADER_OPCODE_DISCARD_UCMP:
        return DecomposeBinaryDiscardInstruction(instruction, list);
    case SHADER_OPCODE_LD_RAW:
    case SHADER_OPCODE_LD_STRUCTURED:
        return DecomposeLdRawOrStructuredInstruction(instruction, list);
    case SHADER_OPCODE_LD_UAV_TYPED:
        return DecomposeLdUAVTypedInstruction(instruction, list);
    case SHADER_OPCODE_STORE_RAW:
    case SHADER_OPCODE_STORE_STRUCTURED:
        return DecomposeStoreRawOrStructuredInstruction(instruction, list);
    case SHADER_OPCODE_STORE_UAV_TYPED:
        return DecomposeStoreUAVTypedInstruction(instruction, list);
    case SHADER_OPCODE_END:
        // Emits nothing. `read` is known to be a success here, so its exact status is what the
        // caller gets.
        return read;
    default:
        break;
    }
    // The three ranges below adjoin without a gap or overlap: 186 falls in the first, 187 and 188
    // in the second, 189 in the third. Opcodes 199 to 201 never get here, since the sample cases
    // have taken them.
    const unsigned int opcode = instruction.GetOpcode();
    if (opcode >= 178 && opcode <= 186)
    {
        return DecomposeAtomicInstruction(instruction, list);
    }
    if (opcode == 187 || opcode == 188)
    {
        return DecomposeImmAtomicAllocOrConsumeInstruction(instruction, list);
    }
    if (opcode >= 189 && opcode <= 198)
    {
        return DecomposeImmAtomicInstruction(instruction, list);
    }
    // Opcode 0 (no instruction), 208 and above, and the opcodes without a channel-serial form (CLAMP,
    // the geometry opcodes CUT and EMIT, interface calls, the evaluation and synchronisation opcodes of
    // the pixel stage and the unnamed ones).
    return RETVAL_FAILURE;
}

// The cases repeat the list of math opcodes in Decompose and have to be kept in step with it: an
// opcode added there but not here ends in RETVAL_FAILURE. Several go back to the general handlers
// that Decompose also uses directly, so a change to one of those affects math and plain
// instructions alike.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeMathInstruction(const CShaderInstruction& instruction,
                                                                    CGen4LIRInstructionList* list)
{
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ACOS:
    case SHADER_OPCODE_ASIN:
        return DecomposeInverseSinCosInstruction(instruction, list);
    case SHADER_OPCODE_ATAN:
        return DecomposeInverseTanInstruction(instruction, list);
    case SHADER_OPCODE_COS:
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP:
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN:
    case SHADER_OPCODE_RCP:
    case SHADER_OPCODE_RSQ:
    case SHADER_OPCODE_SIN:
    case SHADER_OPCODE_SQRT:
        return DecomposeUnarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_POW:
        return DecomposeBinarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_SCS:
        return DecomposeScalarUnaryInstruction(instruction, list);
    case SHADER_OPCODE_SINCOS:
        return DecomposeUnaryTwoLValueInstruction(instruction, list);
    case SHADER_OPCODE_TAN:
        return DecomposeUnaryFTANInstruction(instruction, list);
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        // The integer divisions share the handler for two destinations with IMUL and UMUL.
        return DecomposeBinaryTwoLValueInstruction(instruction, list);
    default:
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D
