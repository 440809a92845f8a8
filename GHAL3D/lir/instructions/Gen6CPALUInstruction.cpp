// CGen6CPALUInstruction: operand layouts and queries of the render core 8 channel-parallel ALU.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

RETVAL CGen6CPALUInstruction::Initialize(unsigned int size)
{
    const uint32_t op = GetOpcode();
    unsigned int sources = 0, destSize = 1, flagDests = 0;
    if (op == GEN4_CPIL_FACOS || op == GEN4_CPIL_FATAN)
    {
        sources = 1;
        destSize = 10;
        flagDests = 1;
    }
    else if (op >= GEN4_CPIL_RNDD && op <= GEN4_CPIL_RNDU)
    {
        sources = 1;
    }
    else if (op >= GEN4_CPIL_FMAX && op <= GEN4_CPIL_UMIN)
    {
        sources = 2;
    }
    else if (op == GEN4_CPIL_FLRP)
    {
        sources = 3;
    }
    else
    {
        return CGen4CPALUInstruction::Initialize(size);
    }
    m_FlagSourceCount = IsPredicateInstruction() ? 1 : 0;
    m_RegSourceCount = sources;
    m_RegDestCount = 1;
    m_FlagDestCount = flagDests;
    if (m_ImmediateCount < sources)
    {
        m_ImmediateCount = sources;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    m_pDestSize[RegDest(0)] = destSize;
    return AllocateOperandArrays();
}

} // namespace GHAL3D
