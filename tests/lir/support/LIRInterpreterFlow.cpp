// Flow-control meanings for the LIR interpreter (see LIRInterpreterFlow.h).
#include "tests/lir/support/LIRInterpreterFlow.h"

#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"

#include <cstring>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

using ECondition = SLIRFlowMeaning::ECondition;

// A missing immediate reads as 0, so a form that carries no label gets target 0, the same as the
// default in SLIRFlowMeaning, and no read goes past m_ImmediateCount.
uint32_t Immediate(const CGen4LIRInstruction& i, unsigned int k)
{
    return k < i.m_ImmediateCount ? i.m_pImmediates[k] : 0;
}

// Condition, inverse and target are filled for every opcode before the switch picks the kind, so
// they are set even when the result is false. ipForm stays false, which leaves if and else to be
// matched by nesting.
bool DescribeGen4(const CGen4CommonFlowControlInstruction& i, SLIRFlowMeaning& m)
{
    // The flag source count decides this, not the opcode: BREAK and BREAK_F share one kind and
    // differ here only by whether the instruction carries a flag source.
    m.condition = i.m_FlagSourceCount != 0 ? ECondition::Flag : ECondition::Always;
    m.inverse = i.GetPredicateInverse();
    m.target = Immediate(i, 0);
    switch (i.GetOpcode())
    {
    case GEN4_COMMONIL_IF_F:
        m.kind = EFlowKind::If;
        return true;
    case GEN4_COMMONIL_ELSE:
        m.kind = EFlowKind::Else;
        return true;
    case GEN4_COMMONIL_ENDIF:
        m.kind = EFlowKind::EndIf;
        return true;
    case GEN4_COMMONIL_LOOP:
        m.kind = EFlowKind::Do;
        return true;
    case GEN4_COMMONIL_ENDLOOP:
    case GEN4_COMMONIL_ENDLOOP_F:
        m.kind = EFlowKind::While;
        return true;
    case GEN4_COMMONIL_BREAK:
    case GEN4_COMMONIL_BREAK_F:
        m.kind = EFlowKind::Break;
        return true;
    case GEN4_COMMONIL_CONTINUE:
    case GEN4_COMMONIL_CONTINUE_F:
        m.kind = EFlowKind::Continue;
        return true;
    case GEN4_COMMONIL_JMPI:
        m.kind = EFlowKind::Jmpi;
        return true;
    default:
        return false;
    }
}

// Works in two steps: the opcode settles the condition and the operand type, then the
// instruction's own predicates settle the kind and which label becomes the target. Each false
// return sets error first.
bool DescribeGen6(const CGen6CommonFlowControlInstruction& i, SLIRFlowMeaning& m, std::string& error)
{
    m.ipForm = true;
    m.inverse = i.GetPredicateInverse();
    m.comparison = i.GetComparison();
    const auto compare = [&](uint32_t type, bool immediate)
    {
        m.condition = ECondition::Compare;
        m.type = type;
        m.immediate = immediate;
    };
    // Opcodes not listed keep the Always condition that DescribeFlow's reset put there, so the
    // default is no failure; an opcode without a meaning is turned down at the end instead.
    switch (i.GetOpcode())
    {
    case GEN4_COMMONIL_IF_F:
    case GEN4_COMMONIL_ENDLOOP_F:
    case GEN4_COMMONIL_LOOP_F:
    case GEN4_COMMONIL_BREAK_F:
    case GEN4_COMMONIL_CONTINUE_F:
        m.condition = ECondition::Flag;
        break;
    case GEN4_COMMONIL_IF_F_CMP_REG:
        compare(G4HDL::EU_REGISTER_TYPE_F, false);
        break;
    case GEN4_COMMONIL_IF_D_CMP_REG:
    case GEN4_COMMONIL_LOOP_D_CMP_REG:
        compare(G4HDL::EU_REGISTER_TYPE_D, false);
        break;
    case GEN4_COMMONIL_IF_UD_CMP_REG:
        compare(G4HDL::EU_REGISTER_TYPE_UD, false);
        break;
    case GEN4_COMMONIL_IF_F_CMP_IMM:
        compare(G4HDL::EU_REGISTER_TYPE_F, true);
        break;
    case GEN4_COMMONIL_IF_D_CMP_IMM:
    case GEN4_COMMONIL_ENDLOOP_D_CMP_IMM:
    case GEN4_COMMONIL_LOOP_D_CMP_IMM:
    case GEN4_COMMONIL_CASE_D_CMP_IMM:
        compare(G4HDL::EU_REGISTER_TYPE_D, true);
        break;
    case GEN4_COMMONIL_IF_UD_CMP_IMM:
        compare(G4HDL::EU_REGISTER_TYPE_UD, true);
        break;
    default:
        break;
    }
    // CompareWords answers false for a missing comparison, so without this check such a branch
    // would run as one whose condition never holds.
    if (m.condition == ECondition::Compare && m.comparison == SHADER_COMPARISON_NONE)
    {
        error = "a comparing branch without a comparison";
        return false;
    }
    // Tested before label 0 is read below, because these two kinds take their target from label 1.
    if (i.IsBreakInstruction() || i.IsContinueInstruction())
    {
        // Channels that leave go to the UIP label; the JIP only says where the others meet again.
        m.kind = i.IsBreakInstruction() ? EFlowKind::Break : EFlowKind::Continue;
        m.target = i.GetDestinationLabel(1);
        return true;
    }
    // Label 0 serves all the remaining kinds; the count is checked first, and an instruction
    // without labels gets 0.
    m.target = i.GetNumDestinationLabels() != 0 ? i.GetDestinationLabel(0) : 0;
    // A CASE is an if on its comparison: a channel it does not match goes to its JIP label.
    if ((i.IsIfStartInstruction() && i.GetOpcode() != GEN4_COMMONIL_FORK && i.GetOpcode() != GEN4_COMMONIL_FORK_F) ||
        i.IsCaseInstruction())
    {
        m.kind = EFlowKind::If;
        return true;
    }
    if (i.IsElseInstruction())
    {
        m.kind = EFlowKind::Else;
        return true;
    }
    if (i.GetOpcode() == GEN4_COMMONIL_ENDIF)
    {
        m.kind = EFlowKind::EndIf;
        return true;
    }
    if (i.IsLoopStartInstruction())
    {
        // A conditional loop start skips the loop, to its label, when the condition fails.
        m.kind = EFlowKind::Do;
        return true;
    }
    if (i.IsLoopEndInstruction())
    {
        m.kind = EFlowKind::While;
        return true;
    }
    error = "a generation 6 flow-control instruction the interpreter does not run";
    return false;
}

} // namespace

// On success error is empty. On failure meaning may be partly filled, so the result must be
// checked before meaning is used.
bool DescribeFlow(const CGen4LIRInstruction& instruction, SLIRFlowMeaning& meaning, std::string& error)
{
    // The helpers set only what differs from the defaults, so a reused object would otherwise
    // carry over ipForm or a Compare condition from the instruction before.
    meaning = SLIRFlowMeaning();
    error.clear();
    if (const auto* test = dynamic_cast<const CTestFlowControlInstruction*>(&instruction))
    {
        if (test->GetNumDestinationLabels() != 0 || test->Kind() == EFlowKind::Case ||
            test->Kind() == EFlowKind::Other)
        {
            error = "flow control the interpreter does not know";
            return false;
        }
        meaning.kind = test->Kind();
        meaning.condition = test->m_FlagSourceCount != 0 ? ECondition::Flag : ECondition::Always;
        meaning.inverse = test->GetPredicateInverse();
        meaning.target = Immediate(*test, 0);
        return true;
    }
    if (const auto* gen4 = dynamic_cast<const CGen4CommonFlowControlInstruction*>(&instruction))
    {
        if (!DescribeGen4(*gen4, meaning))
        {
            error = "a generation 4 flow-control instruction the interpreter does not run";
            return false;
        }
        return true;
    }
    if (const auto* gen6 = dynamic_cast<const CGen6CommonFlowControlInstruction*>(&instruction))
    {
        return DescribeGen6(*gen6, meaning, error);
    }
    error = "flow control the interpreter does not know";
    return false;
}

// With both modifiers the result is minus the absolute value: as F, 0x40000000 (2.0) becomes
// 0xC0000000 (-2.0); as D, 0xFFFFFFFB (-5) becomes 5 and then 0xFFFFFFFB again.
uint32_t ModifiedWord(uint32_t value, uint32_t type, bool negate, bool absolute)
{
    if (type == G4HDL::EU_REGISTER_TYPE_F)
    {
        // Only the sign bit changes, so the payload of a NaN is kept and a zero can become
        // negative zero.
        value = absolute ? (value & 0x7FFFFFFFu) : value;
        return negate ? (value ^ 0x80000000u) : value;
    }
    if (type == G4HDL::EU_REGISTER_TYPE_D)
    {
        // Subtracting as unsigned wraps instead of overflowing: 0x80000000, which has no positive
        // counterpart, stays 0x80000000.
        value = absolute && static_cast<int32_t>(value) < 0 ? 0u - value : value;
        return negate ? 0u - value : value;
    }
    return value;
}

// Both words are first reduced to one order value by type, so the switch below serves every type
// alike. The same bits can order differently: 0xFFFFFFFF against 1 is less as D (-1) but greater
// as UD.
bool CompareWords(SHADER_COMPARISON comparison, uint32_t type, uint32_t a, uint32_t b)
{
    int order = 0; // -1: a < b, 0: equal, 1: a > b, 2: unordered
    if (type == G4HDL::EU_REGISTER_TYPE_F)
    {
        float x = 0, y = 0;
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        // A NaN on either side fails all three tests and gives 2, while +0 and -0 compare equal.
        order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
    }
    else if (type == G4HDL::EU_REGISTER_TYPE_D)
    {
        const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    else
    {
        // Every type other than F and D is compared as unsigned.
        order = a < b ? -1 : a > b ? 1 : 0;
    }
    switch (comparison)
    {
    case SHADER_COMPARISON_GT:
        return order == 1;
    case SHADER_COMPARISON_EQ:
        return order == 0;
    case SHADER_COMPARISON_GE:
        // Spelled as two accepted orders, not as "not less", so that an unordered pair fails; LE
        // does the same.
        return order == 1 || order == 0;
    case SHADER_COMPARISON_LT:
        return order == -1;
    case SHADER_COMPARISON_NE:
        // The one comparison that holds for an unordered pair, since 2 is not 0.
        return order != 0;
    case SHADER_COMPARISON_LE:
        return order == -1 || order == 0;
    default:
        return false;
    }
}

// The casts pick the family and the opcode is appended in decimal; an empty result tells the
// caller that none of the four families matched.
std::string FamilyName(const CGen4LIRInstruction& instruction)
{
    if (const auto* gen4 = dynamic_cast<const CGen4CommonFlowControlInstruction*>(&instruction))
    {
        return "generation 4 flow control " + std::to_string(gen4->GetOpcode());
    }
    if (const auto* gen6 = dynamic_cast<const CGen6CommonFlowControlInstruction*>(&instruction))
    {
        return "generation 6 flow control " + std::to_string(gen6->GetOpcode());
    }
    if (const auto* gen4 = dynamic_cast<const CGen4CommonFunctionInstruction*>(&instruction))
    {
        return "generation 4 function " + std::to_string(gen4->GetOpcode());
    }
    if (const auto* gen6 = dynamic_cast<const CGen6CommonFunctionInstruction*>(&instruction))
    {
        return "generation 6 function " + std::to_string(gen6->GetOpcode());
    }
    return "";
}

// Both function families are tested against the same opcode constant; an instruction of any other
// class gives false.
bool IsStackSetup(const CGen4LIRInstruction& instruction)
{
    if (const auto* gen4 = dynamic_cast<const CGen4CommonFunctionInstruction*>(&instruction))
    {
        return gen4->GetOpcode() == GEN4_COMMONIL_SETIPSTACK;
    }
    if (const auto* gen6 = dynamic_cast<const CGen6CommonFunctionInstruction*>(&instruction))
    {
        return gen6->GetOpcode() == GEN4_COMMONIL_SETIPSTACK;
    }
    return false;
}

} // namespace lirtest
