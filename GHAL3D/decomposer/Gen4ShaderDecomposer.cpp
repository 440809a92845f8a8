// CGen4ShaderDecomposer: construction, the non-virtual questions on the platform and the workaround
// table, and the base forms of the lowering slots (nothing to lower, no scratch messages).
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

namespace
{

// Workaround 18.0: integer sources with one modifier are corrected by a separate move.
constexpr uint32_t kIntegerSourceWorkaroundByte = 18;
constexpr uint32_t kIntegerSourceWorkaroundBit = 0;

bool IsIntegerSourceOpcode(unsigned int opcode)
{
    switch (opcode)
    {
    case SHADER_OPCODE_IMOVC:
    case SHADER_OPCODE_IADD:
    case SHADER_OPCODE_IDIV:
    case 63:
    case SHADER_OPCODE_IMAX:
    case SHADER_OPCODE_IMIN:
    case SHADER_OPCODE_IMUL:
    case SHADER_OPCODE_ITOF:
    case 99:
    case 103:
    case 163:
        return true;
    default:
        return false;
    }
}

bool IsGen6Family(uint32_t renderCore)
{
    return renderCore == GFXCORE_GEN6 || renderCore == GFXCORE_GEN7;
}

} // namespace

CGen4ShaderDecomposer::CGen4ShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                             unsigned int executionSize, const CGen4ShaderSymbolTable* symbolTable)
    : m_pSymbolTable(symbolTable), m_pGlobalData(globalData), m_Platform(platform), m_ExecutionSize(executionSize)
{
}

CGen4ShaderDecomposer::~CGen4ShaderDecomposer() {}

unsigned int CGen4ShaderDecomposer::GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN align) const
{
    if (!IsGen6Family(m_Platform.RenderCore))
    {
        return 1;
    }
    switch (align)
    {
    case DATA_PORT_MESSAGE_ALIGN_OWORD:
        return 16;
    case DATA_PORT_MESSAGE_ALIGN_DWORD:
        return 4;
    default:
        return 1;
    }
}

bool CGen4ShaderDecomposer::IsNativeFMAXSupported() const
{
    return IsGen6Family(m_Platform.RenderCore);
}

bool CGen4ShaderDecomposer::IsWorkaroundSet(uint32_t byte, uint32_t bit) const
{
    return GHAL3D::IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), byte, bit);
}

bool CGen4ShaderDecomposer::IsIntegerSourceWorkaroundRequired(const CShaderInstruction& instruction,
                                                              unsigned int source) const
{
    if (!IsIntegerSourceOpcode(instruction.GetOpcode()) ||
        !IsWorkaroundSet(kIntegerSourceWorkaroundByte, kIntegerSourceWorkaroundBit))
    {
        return false;
    }
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    return token.GetNegate() != token.GetAbsolute();
}

RETVAL CGen4ShaderDecomposer::DecomposeFunction(CShaderFunction*, CGen4LIRInstructionList*)
{
    return RETVAL_SUCCESS;
}

RETVAL CGen4ShaderDecomposer::DecomposeNull(CGen4LIRInstructionList*)
{
    return RETVAL_SUCCESS;
}

RETVAL CGen4ShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags&, G4HDL::EU_QTR_CONTROL,
                                             CGen4LIRInstructionList*, CIterator&, CInstructionList&, unsigned int,
                                             unsigned int, unsigned int, CGen4ShaderSymbolTable*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags&, G4HDL::EU_QTR_CONTROL,
                                            CGen4LIRInstructionList*, CIterator&, CInstructionList&, unsigned int,
                                            unsigned int, unsigned int, bool, CGen4ShaderSymbolTable*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ShaderDecomposer::Decompose(unsigned int, CShaderInstructionList*, CGen4LIRInstructionList*)
{
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
