// Lane-model handlers (LIRInterpreterLanes.h) for the channel-serial dot products and pixel discards,
// from the instruction definitions:
// - CSIL 55 and 56: the sum of three or four products, source 2k times source 2k + 1, each source F
//   with its modifiers; the first product, then each further product added to the running sum, every
//   step rounded to single precision (MachineAdd, MachineMultiply); saturate
//   clamps to [0, 1] (NaN to 0).
// - The pixel mask is one 16-bit word of the header register named by the discard: the low half of
//   dword 0 on render cores up to 7, of dword 7 (byte 28) on render cores 8 and 9; bit b is lane b of
//   the pass, pixel 8q + lane of a quarter-q instruction giving bit (8q + lane) mod 16. The upper half
//   of the dword is kept. An undefined mask word fails the run.
// - CSIL 26, 27, 28 compare sources 0 and 1 (F, D, UD; operand 1 may be an immediate), clear the mask
//   bit of every active lane where the comparison holds, and write the flag destination 1 where it
//   fails (the pixels kept). The mask is the last register source.
// - CSIL 30 clears the mask bit (register source 0) of every active lane where flag source 0 is set
//   and flag source 1, the predicate, is set (clear with the predicate inverse); dword 0 of its
//   scratch destination becomes undefined.
// - CSIL 29 takes the mask (register source 0) and a kill mask (register source 1) whose word 0 (the
//   low half of dword 0) holds one bit per pixel of an eight-pixel half in its low byte: on the
//   second half (flag bit 1) the kill word is shifted left by 8 and or-ed with 0x00FF, else or-ed
//   with 0xFF00, and written back; then the mask word is and-ed with it. One channel, no channel
//   mask: every pixel of the half whose bit is clear leaves the mask, active or not. An undefined
//   kill word fails the run.
// A lane is active below the execution size and, under flow control, for a pixel on the active mask
// (the comparison leaves the other pixels' bits set, the mask update itself has no channel mask). An
// undefined operand or flag of an active lane fails the run, naming the instruction.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "tests/lir/support/LIRInterpreterCSArithmetic.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRLaneCSOperands.h"

#include <cmath>
#include <cstdlib>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

using cs_arithmetic::AsFloat;
using cs_arithmetic::AsWord;
using cs_lanes::EType;

// Fails the run with the instruction's name, `what` and, unless ~0u, a number.
[[noreturn]] void Fail(ILIRLaneMachine& m, const CGen4LIRInstruction& i, const char* what, unsigned int number = ~0u)
{
    std::string text = LaneName(i);
    text += what;
    if (number != ~0u)
    {
        text += std::to_string(number);
    }
    m.FailRun(text);
    std::abort(); // FailRun does not return
}

bool RunDotProduct(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    const auto& alu = static_cast<const CGen4CSALUInstruction&>(i);
    const unsigned int pairs = alu.GetOpcode() == GEN4_CSIL_FDP3 ? 3 : 4;
    if (i.m_RegSourceCount != 2 * pairs || i.m_RegDestCount != 1)
    {
        Fail(m, i, ": register sources other than the pairs, pairs ", pairs);
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        float sum = 0.0f;
        bool defined = true;
        for (unsigned int k = 0; k < pairs; ++k)
        {
            const SLIRWord a = cs_lanes::Read(i, m, 2 * k, lane, EType::F);
            const SLIRWord b = cs_lanes::Read(i, m, 2 * k + 1, lane, EType::F);
            defined = defined && a.defined && b.defined;
            const float product = MachineMultiply(AsFloat(a.value), AsFloat(b.value));
            sum = k == 0 ? product : MachineAdd(sum, product);
        }
        if (alu.GetDestinationSaturate(0))
        {
            sum = !(sum > 0.0f) ? 0.0f : sum > 1.0f ? 1.0f : sum;
        }
        m.Write(i, 0, lane, defined ? SLIRWord{AsWord(sum), true} : SLIRWord{});
    }
    return true;
}

// The header register of a discard and its mask word.
struct SMask
{
    uint32_t reg = 0;
    unsigned int lane = 0;
    CLIRLanes lanes{};
};

SMask MaskOf(const CGen4LIRInstruction& i, unsigned int source, ILIRLaneMachine& m)
{
    const unsigned int k = i.RegSource(source);
    if (i.m_pSourceSize[k] != 1)
    {
        Fail(m, i, ": the pixel mask is not one register");
    }
    SMask mask;
    mask.reg = i.m_pSourceSlots[i.m_pSourceFirstSlot[k]];
    mask.lane = m.RenderCore() >= 8 ? 7 : 0;
    mask.lanes = m.Register(mask.reg);
    if (!mask.lanes[mask.lane].defined)
    {
        Fail(m, i, ": undefined pixel mask word in r", mask.reg);
    }
    return mask;
}

void ClearPixel(const CGen4LIRInstruction& i, unsigned int lane, SMask& mask)
{
    const unsigned int bit = (8 * i.m_QuarterControl + lane) % 16;
    mask.lanes[mask.lane].value &= ~(1u << bit);
}

bool RunDiscardComparison(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    const auto& compare = static_cast<const CGen4CSComparisonInstruction&>(i);
    const uint32_t op = compare.GetOpcode();
    const EType type = op == GEN4_CSIL_DISCARD_CMP_D ? EType::D : op == GEN4_CSIL_DISCARD_CMP_UD ? EType::UD : EType::F;
    if (i.m_RegSourceCount < 2 || i.m_FlagDestCount != 1)
    {
        Fail(m, i, " lacks its sources or its flag destination");
    }
    SMask mask = MaskOf(i, i.m_RegSourceCount - 1, m);
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        if (!m.LaneActive(i, lane))
        {
            continue;
        }
        const SLIRWord a = cs_lanes::Read(i, m, 0, lane, type), b = cs_lanes::Read(i, m, 1, lane, type);
        bool holds = false;
        if (!cs_lanes::Compare(compare.GetComparison(), type, a.value, b.value, holds))
        {
            Fail(m, i, " with comparison ", unsigned(compare.GetComparison()));
        }
        if (!a.defined || !b.defined)
        {
            Fail(m, i, " compares an undefined word in lane ", lane);
        }
        if (holds)
        {
            ClearPixel(i, lane, mask);
        }
        m.WriteFlag(i, 0, lane, {holds ? 0u : 1u, true});
    }
    m.SetRegister(mask.reg, mask.lanes);
    return true;
}

bool RunPredicatedKill(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    const auto& kill = static_cast<const CGen4CSComparisonInstruction&>(i);
    if (i.m_FlagSourceCount != 2 || i.m_RegSourceCount != 1 || i.m_RegDestCount != 1)
    {
        Fail(m, i, " needs two flag sources, the mask and a scratch destination");
    }
    SMask mask = MaskOf(i, 0, m);
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        if (!m.LaneActive(i, lane))
        {
            continue;
        }
        const SLIRWord discard = m.FlagSource(i, 0, lane), predicate = m.FlagSource(i, 1, lane);
        if (!discard.defined || !predicate.defined)
        {
            Fail(m, i, " reads an undefined flag in lane ", lane);
        }
        const bool selected = (predicate.value != 0) != kill.GetPredicateInverse();
        if (discard.value != 0 && selected)
        {
            ClearPixel(i, lane, mask);
        }
    }
    m.SetRegister(mask.reg, mask.lanes);
    const uint32_t scratch = i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)]];
    if (scratch != mask.reg)
    {
        CLIRLanes lanes = m.Register(scratch);
        lanes[0] = SLIRWord{};
        m.SetRegister(scratch, lanes);
    }
    return true;
}

bool RunKillMask(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    if (i.m_RegSourceCount != 2 || i.m_pSourceSize[i.RegSource(1)] != 1)
    {
        Fail(m, i, " needs the pixel mask and a one-register kill mask");
    }
    SMask mask = MaskOf(i, 0, m);
    const uint32_t killReg = i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(1)]];
    CLIRLanes kill = killReg == mask.reg ? mask.lanes : m.Register(killReg);
    if (!kill[0].defined)
    {
        Fail(m, i, ": undefined kill mask word in r", killReg);
    }
    uint32_t word = kill[0].value & 0xFFFFu;
    word = (i.m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0 ? ((word << 8) | 0x00FFu) & 0xFFFFu
                                                                           : word | 0xFF00u;
    kill[0].value = (kill[0].value & 0xFFFF0000u) | word;
    m.SetRegister(killReg, kill);
    if (killReg == mask.reg)
    {
        mask.lanes = kill;
    }
    mask.lanes[mask.lane].value &= 0xFFFF0000u | word;
    m.SetRegister(mask.reg, mask.lanes);
    return true;
}

[[maybe_unused]] const bool kRegistered =
    AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_FDP3, &RunDotProduct) &&
    AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_FDP4, &RunDotProduct) &&
    AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_DISCARD_CMP_F, &RunDiscardComparison) &&
    AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_DISCARD_CMP_D, &RunDiscardComparison) &&
    AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_DISCARD_CMP_UD, &RunDiscardComparison) &&
    AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_DISCARD_KILLPIX_PREDICATED, &RunPredicatedKill) &&
    AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_DISCARD_KILLPIX, &RunKillMask);

} // namespace
} // namespace lirtest
