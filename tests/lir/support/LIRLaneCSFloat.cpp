// Lane-model handlers (LIRInterpreterLanes.h) for the channel-serial float ops that LIRText writes
// (LIRTextRealALU.h) and for the register-to-flag and flag-to-register moves. Per lane, from the instruction definitions:
// an F source takes its absolute value (sign bit cleared), then its negation (sign bit flipped); a D
// source two's complement; add and multiply round once (MachineAdd, MachineMultiply), the other ops as LIRInterpreterCSArithmetic.h gives them; a saturated float result is
// clamped to [0, 1] (NaN to 0). The register-to-flag move sets a lane's flag bit when its word is not
// zero; the flag-to-register move writes a lane 1 where its bit is set, else 0. An immediate operand
// carries no modifier.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/lir/support/LIRInterpreterCSArithmetic.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRTextRealALU.h"

using namespace GHAL3D;

namespace lirtest
{
namespace
{

using cs_arithmetic::AsFloat;
using cs_arithmetic::AsWord;

// The register source that operand position p reads, or -1 for an immediate.
int RegisterSourceOf(const CGen4LIRInstruction& i, unsigned int p)
{
    int n = 0;
    for (unsigned int k = 0; k < p; ++k)
    {
        n += k < i.m_ImmediateCount && i.m_ImmediateSources.Test(k) ? 0 : 1;
    }
    return p < i.m_ImmediateCount && i.m_ImmediateSources.Test(p) ? -1 : n;
}

// Lane `lane` of register source s; a replicated scalar reads lane k of its one register (the
// replicate fields are kept per register source, counted without the flag sources).
SLIRWord ReadSource(const CGen4LIRInstruction& i, unsigned int s, unsigned int lane, ILIRLaneMachine& m)
{
    const unsigned int k = i.RegSource(s);
    const uint32_t* slots = &i.m_pSourceSlots[i.m_pSourceFirstSlot[k]];
    if (i.m_pReplicateVector[s] != 0)
    {
        m.FailRun("replicated vectors are not run in the lane model: " + LaneName(i));
    }
    if (i.m_pReplicateScalar[s] != 0)
    {
        if (i.m_pReplicatedComponent[s] >= kLanesPerRegister || i.m_pSourceSize[k] == 0)
        {
            m.FailRun(LaneName(i) + " replicates component " + std::to_string(i.m_pReplicatedComponent[s]));
        }
        return m.Register(slots[0])[i.m_pReplicatedComponent[s]];
    }
    if (lane / kLanesPerRegister >= i.m_pSourceSize[k])
    {
        m.FailRun(LaneName(i) + " reads lane " + std::to_string(lane) + " of a source of " +
                  std::to_string(i.m_pSourceSize[k]) + " registers");
    }
    return m.Register(slots[lane / kLanesPerRegister])[lane % kLanesPerRegister];
}

bool RunFloatOp(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    const auto* alu = dynamic_cast<const CGen4CSALUInstruction*>(&i);
    const SRealALUOp* op = alu != nullptr ? FindRealALUOp(false, static_cast<uint32_t>(alu->GetOpcode())) : nullptr;
    if (op == nullptr || op->kind == ERealALUKind::Unrun || i.m_RegDestCount != 1 || i.m_FlagDestCount != 0)
    {
        return false;
    }
    const bool integerSource = !op->isFloat;
    const bool floatResult = op->kind == ERealALUKind::IntToFloat || (op->isFloat && op->kind != ERealALUKind::FloatToInt);
    if (i.GetDestinationSaturate(0) && !floatResult)
    {
        m.FailRun("a saturated integer result is not run: " + LaneName(i));
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        uint32_t x[3] = {0, 0, 0};
        bool defined = true;
        for (unsigned int p = 0; p < op->arity; ++p)
        {
            const int s = RegisterSourceOf(i, p);
            const SLIRWord w = s < 0 ? SLIRWord{i.m_pImmediates[p], true}
                                     : ReadSource(i, static_cast<unsigned int>(s), lane, m);
            uint32_t v = w.value;
            if (s >= 0 && alu->GetSourceAbsolute(static_cast<unsigned int>(s)))
            {
                v = integerSource ? (static_cast<int32_t>(v) < 0 ? 0u - v : v) : v & 0x7FFFFFFFu;
            }
            if (s >= 0 && alu->GetSourceNegate(static_cast<unsigned int>(s)))
            {
                v = integerSource ? 0u - v : v ^ 0x80000000u;
            }
            x[p] = v;
            defined = defined && w.defined;
        }
        uint32_t v = x[0];
        switch (op->kind)
        {
        case ERealALUKind::Mov: break;
        case ERealALUKind::Add:
            v = op->isFloat ? AsWord(MachineAdd(AsFloat(x[0]), AsFloat(x[1]))) : x[0] + x[1];
            break;
        case ERealALUKind::Mul:
            v = op->isFloat ? AsWord(MachineMultiply(AsFloat(x[0]), AsFloat(x[1]))) : x[0] * x[1];
            break;
        default: defined = RealALUArithmetic(op->kind, x, v) && defined; break;
        }
        if (floatResult && i.GetDestinationSaturate(0))
        {
            const float f = AsFloat(v);
            v = AsWord(!(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f);
        }
        m.Write(i, 0, lane, defined ? SLIRWord{v, true} : SLIRWord{});
    }
    return true;
}

bool RunRegisterToFlag(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    if (i.m_FlagDestCount != 1 || i.m_RegSourceCount != 1)
    {
        return false;
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        const SLIRWord w = ReadSource(i, 0, lane, m);
        m.WriteFlag(i, 0, lane, w.defined ? SLIRWord{w.value != 0 ? 1u : 0u, true} : SLIRWord{});
    }
    return true;
}

bool RunFlagToRegister(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    if (i.m_FlagSourceCount != 1 || i.m_RegDestCount != 1)
    {
        return false;
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        m.Write(i, 0, lane, m.FlagSource(i, 0, lane));
    }
    return true;
}

bool Register()
{
    unsigned int count = 0;
    const SRealALUOp* ops = RealALUOps(count);
    for (unsigned int k = 0; k < count; ++k)
    {
        if (!ops[k].parallel && ops[k].kind != ERealALUKind::Unrun)
        {
            AddLaneHandler(GEN4_LIR_CS_ALU, ops[k].opcode, &RunFloatOp);
        }
    }
    return AddLaneHandler(GEN4_LIR_DATA_MOVEMENT, GEN4_COMMONIL_REGTOFLAG, &RunRegisterToFlag) &&
           AddLaneHandler(GEN4_LIR_DATA_MOVEMENT, GEN4_COMMONIL_FLAGTOREG, &RunFlagToRegister);
}

const bool kRegistered = Register();

} // namespace
} // namespace lirtest
