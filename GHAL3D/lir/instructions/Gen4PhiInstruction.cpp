// CGen4PhiInstruction: creation and operand layout (n one-register sources and one one-register
// destination for a register phi, n flag sources and one flag destination for a flag phi).
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"

namespace GHAL3D
{

RETVAL CGen4PhiInstruction::Create(PLATFORM_STR platform, GEN4_SSAIL_OPCODE opcode, unsigned int incoming,
                                   unsigned int phiValue, CGen4PhiInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4PhiInstruction(opcode, phiValue),
                        [incoming](CGen4PhiInstruction& phi) { return phi.Initialize(incoming); }, out);
}

RETVAL CGen4PhiInstruction::Initialize(unsigned int incoming)
{
    switch (m_Opcode)
    {
    case GEN4_SSAIL_PHI_REG:
        m_RegSourceCount = incoming;
        m_RegDestCount = 1;
        if (m_ImmediateCount < incoming)
        {
            m_ImmediateCount = incoming;
        }
        break;
    case GEN4_SSAIL_PHI_FLAG:
        m_FlagSourceCount = incoming;
        m_FlagDestCount = 1;
        break;
    default:
        return RETVAL_FAILURE;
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
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        m_pDestSize[RegDest(j)] = 1;
    }
    return AllocateOperandArrays();
}

} // namespace GHAL3D
