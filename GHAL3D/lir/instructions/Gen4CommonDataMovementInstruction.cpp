// CGen4CommonDataMovementInstruction: creation and the operand layout of the register copy.
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

RETVAL CGen4CommonDataMovementInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                  unsigned int executionSize, unsigned int size,
                                                  CGen4CommonDataMovementInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore < GFXCORE_GEN4_0 || platform.RenderCore > GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CommonDataMovementInstruction(opcode, executionSize),
                        [size](CGen4CommonDataMovementInstruction& i) { return i.Initialize(size, 0, 0); }, out);
}

RETVAL CGen4CommonDataMovementInstruction::Initialize(unsigned int size, unsigned int, unsigned int)
{
    if (m_Opcode != GEN4_COMMONIL_COPYREG)
    {
        return RETVAL_FAILURE;
    }
    m_RegSourceCount = 1;
    m_RegDestCount = 1;
    if (m_ImmediateCount < 1)
    {
        m_ImmediateCount = 1;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pSourceSize[RegSource(0)] = size;
    m_pDestSize[RegDest(0)] = size;
    return AllocateOperandArrays();
}

} // namespace GHAL3D
