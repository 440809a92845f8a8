// CGen4InitInstruction and CGen4LabelInstruction: creation, operand layouts, and the label's
// conversion into a recorded code position.
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"

namespace GHAL3D
{

RETVAL CGen4InitInstruction::Create(PLATFORM_STR platform, GEN4_INITIL_OPCODE opcode, unsigned int size,
                                    CGen4InitInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4InitInstruction(opcode), [size](CGen4InitInstruction& i) { return i.Initialize(size); },
                        out);
}

RETVAL CGen4InitInstruction::Initialize(unsigned int size)
{
    switch (m_Opcode)
    {
    case GEN4_INITIL_REG:
        m_RegDestCount = 1;
        break;
    case GEN4_INITIL_FLAG:
        m_FlagDestCount = 1;
        break;
    default:
        return RETVAL_FAILURE;
    }
    const RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    if (m_Opcode == GEN4_INITIL_REG)
    {
        m_pDestSize[RegDest(0)] = size;
    }
    return AllocateOperandArrays();
}

RETVAL CGen4LabelInstruction::Create(PLATFORM_STR platform, CGen4LabelInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(new CGen4LabelInstruction(), out);
}

RETVAL CGen4LabelInstruction::Initialize()
{
    m_ImmediateCount = m_RegSourceCount != 0 ? m_RegSourceCount : 1;
    const RETVAL result = AllocateSizeArrays();
    return Succeeded(result) ? AllocateOperandArrays() : result;
}

RETVAL CGen4LabelInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    return context.RecordLabel(m_pImmediates[0]);
}

} // namespace GHAL3D
