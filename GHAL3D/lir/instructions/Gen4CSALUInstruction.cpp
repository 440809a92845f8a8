// CGen4CSALUInstruction: creation and the operand layout of the immediate move.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

RETVAL CGen4CSALUInstruction::Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, bool predicated, CGen4CSALUInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore < GFXCORE_GEN4_0 || platform.RenderCore > GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CSALUInstruction(opcode, executionSize, predicated),
                        [size](CGen4CSALUInstruction& i) { return i.Initialize(size); }, out);
}

RETVAL CGen4CSALUInstruction::Initialize(unsigned int size)
{
    if (m_Opcode != GEN4_CSIL_MOV_I)
    {
        return RETVAL_FAILURE;
    }
    m_FlagSourceCount = m_Predicated ? 1 : 0;
    m_RegDestCount = 1;
    if (m_ImmediateCount < 1)
    {
        m_ImmediateCount = 1;
    }
    const RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pDestSize[RegDest(0)] = size;
    return AllocateOperandArrays();
}

} // namespace GHAL3D
