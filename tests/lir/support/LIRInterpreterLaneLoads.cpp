// Lane-model handlers of the loads that the constant-load passes make, by the messages' definitions:
// - the block load with an offset register (COMMONIL 5) reads one oword into lanes 0 to 3 (lanes 4
//   to 7 undefined) at lane 0 of the offset register plus immediate 0 owords (the register counts
//   bytes before render core 8, owords on 8);
// - the dual loads (2, 3) read an oword into lanes 0 to 3 and one into lanes 4 to 7: with the
//   two-offset mark from immediates 0 and 1 (plus lane 0 of the offset register for 3), without it
//   both from immediate 0 (2 only; the per-vertex offsets of 3 belong to channel-parallel code);
// - the register splits (32, 33) copy the source's registers, in order, into the parts.
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/lir/support/LIRInterpreterLanes.h"

using namespace GHAL3D;

namespace lirtest
{

namespace
{

// The first dword of oword `oword` past the offset register's lane 0, in the render core's unit.
uint32_t OwordDword(const CGen4CommonDataMovementInstruction& i, ILIRLaneMachine& m, bool registerOffset,
                    uint32_t oword, bool& defined)
{
    defined = true;
    if (!registerOffset)
    {
        return 4 * oword;
    }
    const SLIRWord offset = m.Source(i, 1, 0);
    defined = offset.defined;
    if (m.RenderCore() >= GFXCORE_GEN6)
    {
        return 4 * (offset.value + oword);
    }
    const uint32_t bytes = offset.value + 16 * oword;
    if (bytes % 16 != 0)
    {
        m.FailRun(LaneName(i) + " reads at byte " + std::to_string(bytes) + ", not an oword");
    }
    return bytes / 4;
}

void WriteOword(const CGen4CommonDataMovementInstruction& i, ILIRLaneMachine& m, unsigned int firstLane,
                uint32_t dword, bool defined)
{
    for (unsigned int l = 0; l < 4; ++l)
    {
        m.Write(i, 0, firstLane + l,
                defined ? SLIRWord{m.Constant(i.GetConstantBufferIndex(), dword + l), true} : SLIRWord{});
    }
}

bool RunBlockLoad(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    const auto& i = static_cast<const CGen4CommonDataMovementInstruction&>(instruction);
    bool defined = false;
    const uint32_t dword = OwordDword(i, m, true, i.m_pImmediates[0], defined);
    WriteOword(i, m, 0, dword, defined);
    for (unsigned int l = 4; l < kLanesPerRegister; ++l)
    {
        m.Write(i, 0, l, SLIRWord{});
    }
    return true;
}

bool RunDualLoad(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    const auto& i = static_cast<const CGen4CommonDataMovementInstruction&>(instruction);
    const bool registerOffset = i.GetOpcode() == GEN4_COMMONIL_LOADDUALCONSTANT;
    if (registerOffset && i.m_TwoOffsets == 0)
    {
        m.FailRun(LaneName(i) + " reads per-vertex offsets, which the lane model does not run");
    }
    const uint32_t second = i.m_TwoOffsets != 0 ? i.m_pImmediates[1] : i.m_pImmediates[0];
    bool defined = false;
    const uint32_t low = OwordDword(i, m, registerOffset, i.m_pImmediates[0], defined);
    WriteOword(i, m, 0, low, defined);
    const uint32_t high = OwordDword(i, m, registerOffset, second, defined);
    WriteOword(i, m, 4, high, defined);
    return true;
}

bool RunSplit(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    if (i.m_RegSourceCount != 1)
    {
        return false;
    }
    const unsigned int source = i.RegSource(0);
    unsigned int next = 0;
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        const unsigned int operand = i.RegDest(d);
        for (unsigned int r = 0; r < i.m_pDestSize[operand]; ++r, ++next)
        {
            if (next >= i.m_pSourceSize[source])
            {
                m.FailRun(LaneName(i) + " has more part registers than source registers");
            }
            m.SetRegister(i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r],
                          m.Register(i.m_pSourceSlots[i.m_pSourceFirstSlot[source] + next]));
        }
    }
    return true;
}

const bool kAdded = AddLaneHandler(GEN4_LIR_DATA_MOVEMENT, GEN4_COMMONIL_LOADBLOCKCONSTANT, &RunBlockLoad) &&
                    AddLaneHandler(GEN4_LIR_DATA_MOVEMENT, GEN4_COMMONIL_LOADDUALCONSTANT_I, &RunDualLoad) &&
                    AddLaneHandler(GEN4_LIR_DATA_MOVEMENT, GEN4_COMMONIL_LOADDUALCONSTANT, &RunDualLoad) &&
                    AddLaneHandler(GEN4_LIR_SPLIT, kAnyLaneOpcode, &RunSplit);

} // namespace

} // namespace lirtest
