// CGen4CSALUInstruction: creation, operand layouts per opcode, modifiers and queries.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

namespace
{

bool InRange(uint32_t v, uint32_t low, uint32_t high)
{
    return v >= low && v <= high;
}

enum class ELayout
{
    None,
    L0, // one immediate, one destination
    L1, // one source
    L2, // two sources
    L3, // three sources
    LR, // one source (two when predicated), a flag destination
    LM, // two sources, two destinations
    L6, // six sources
    L8, // eight sources
    LS, // a selector flag always, two sources
    LP, // sources of 1 and 2N registers, never predicated
};

ELayout LayoutOf(uint32_t op)
{
    if (op == GEN4_CSIL_MOV_I)
    {
        return ELayout::L0;
    }
    if (op == GEN4_CSIL_FRNDE || op == GEN4_CSIL_FRNDU || op == GEN4_CSIL_FRNDZ)
    {
        return ELayout::LR;
    }
    if (InRange(op, 1, 21))
    {
        return ELayout::L1;
    }
    if (op == GEN4_CSIL_INTMUL_D || op == GEN4_CSIL_INTMUL_UD)
    {
        return ELayout::LM;
    }
    if (InRange(op, 34, 49))
    {
        return ELayout::L2;
    }
    if (InRange(op, 51, 54))
    {
        return ELayout::L3;
    }
    if (op == GEN4_CSIL_FDP3)
    {
        return ELayout::L6;
    }
    if (op == GEN4_CSIL_FDP4)
    {
        return ELayout::L8;
    }
    if (InRange(op, 57, 59))
    {
        return ELayout::LS;
    }
    if (op == GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO || op == GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI)
    {
        return ELayout::LP;
    }
    return ELayout::None;
}

uint32_t ArityClassOf(uint32_t op)
{
    if (op == GEN4_CSIL_MOV_I)
    {
        return 0;
    }
    if (InRange(op, 1, 21) || op == 50 || op == 287 || op == 288 || InRange(op, 291, 293) || op == 298 ||
        op == 299 || op == 305)
    {
        return 1;
    }
    if (InRange(op, 34, 49) || op == 57 || InRange(op, 60, 65) || op == 294 || op == 295)
    {
        return 2;
    }
    if (InRange(op, 51, 54) || op == 58 || op == 59 || op == 138 || op == 296 || op == 297)
    {
        return 3;
    }
    return op == 300 ? 4 : 5;
}

} // namespace

bool CGen4CSALUInstruction::IsMathboxOpcode(uint32_t op)
{
    return op == 7 || op == 8 || op == 10 || op == 11 || InRange(op, 16, 18) || op == 42 || InRange(op, 46, 49);
}

CGen4CSALUInstruction::CGen4CSALUInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode,
                                             unsigned int executionSize, bool predicated)
    : CGen4LIRInstruction(GEN4_LIR_CS_ALU, executionSize), m_Opcode(opcode), m_Predicated(predicated), m_Platform(platform),
      m_ArityClass(ArityClassOf(opcode))
{
}

RETVAL CGen4CSALUInstruction::Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, bool predicated, CGen4CSALUInstruction*& out)
{
    out = nullptr;
    CGen4CSALUInstruction* instruction = nullptr;
    if (platform.RenderCore == GFXCORE_GEN6)
    {
        instruction = new CGen6CSALUInstruction(platform, opcode, executionSize, predicated);
    }
    else if (platform.RenderCore >= GFXCORE_GEN4_0 && platform.RenderCore < GFXCORE_GEN6)
    {
        instruction = new CGen4CSALUInstruction(platform, opcode, executionSize, predicated);
    }
    else
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(instruction, [size](CGen4CSALUInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4CSALUInstruction::Delete(CGen4CSALUInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4CSALUInstruction::Initialize(unsigned int size)
{
    return InitializeLayout(size, m_Opcode);
}

RETVAL CGen4CSALUInstruction::InitializeLayout(unsigned int size, uint32_t layoutOpcode, bool flagSource)
{
    const ELayout layout = LayoutOf(layoutOpcode);
    if (layout == ELayout::None)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int predicate = m_Predicated && flagSource ? 1 : 0;
    m_FlagSourceCount = layout == ELayout::LS ? 1 : layout == ELayout::LP ? 0 : predicate;
    switch (layout)
    {
    case ELayout::L0: m_RegSourceCount = 0; break;
    case ELayout::L1: m_RegSourceCount = 1; break;
    case ELayout::LR: m_RegSourceCount = 1 + predicate; break;
    case ELayout::L2:
    case ELayout::LM:
    case ELayout::LS:
    case ELayout::LP: m_RegSourceCount = 2; break;
    case ELayout::L3: m_RegSourceCount = 3; break;
    case ELayout::L6: m_RegSourceCount = 6; break;
    case ELayout::L8: m_RegSourceCount = 8; break;
    case ELayout::None: break;
    }
    m_RegDestCount = layout == ELayout::LM ? 2 : 1;
    m_FlagDestCount = layout == ELayout::LR ? 1 : 0;
    const unsigned int immediates = m_RegSourceCount > 1 ? m_RegSourceCount : 1;
    if (m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        m_pSourceSize[RegSource(i)] = size;
    }
    if (layout == ELayout::LP)
    {
        m_pSourceSize[RegSource(0)] = 1;
        m_pSourceSize[RegSource(1)] = 2 * size;
    }
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        m_pDestSize[RegDest(j)] = size;
    }
    result = AllocateOperandArrays();
    if (Failed(result))
    {
        return result;
    }
    if (IsMathboxOpcode(m_Opcode) && !IsGen6MathInst())
    {
        m_MRFCount = m_RegSourceCount * size;
    }
    return RETVAL_SUCCESS;
}

bool CGen4CSALUInstruction::IsNonSatMovInstruction() const
{
    return (m_Opcode == GEN4_CSIL_MOV_D || m_Opcode == GEN4_CSIL_MOV_F) && !GetDestinationSaturate(0);
}

bool CGen4CSALUInstruction::ExtendSourceLiveRanges() const
{
    switch (m_Opcode)
    {
    case GEN4_CSIL_GRADIENT_X:
    case GEN4_CSIL_GRADIENT_Y:
    case GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO:
    case GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI: return true;
    default: return CGen4LIRInstruction::ExtendSourceLiveRanges();
    }
}

void CGen4CSALUInstruction::SetSourceNegate(unsigned int source, bool on)
{
    if (source < kMaxModifiedSources)
    {
        m_SourceNegate[source] = on;
    }
}

bool CGen4CSALUInstruction::GetSourceOperandType(unsigned int, G4HDL::EU_REGISTER_TYPE& type) const
{
    switch (m_Opcode)
    {
    case GEN4_CSIL_F2D:
    case GEN4_CSIL_F2UD:
    case GEN4_CSIL_MOV_F:
    case GEN4_CSIL_FCOS:
    case GEN4_CSIL_FEXP:
    case GEN4_CSIL_FFRC:
    case GEN4_CSIL_FLOG:
    case GEN4_CSIL_FINV:
    case GEN4_CSIL_FRNDE:
    case GEN4_CSIL_FRNDD:
    case GEN4_CSIL_FRNDU:
    case GEN4_CSIL_FRNDZ:
    case GEN4_CSIL_FRSQ:
    case GEN4_CSIL_FSIN:
    case GEN4_CSIL_FSQRT:
    case GEN4_CSIL_GRADIENT_X:
    case GEN4_CSIL_GRADIENT_Y:
    case GEN4_CSIL_ADD_F:
    case GEN4_CSIL_MUL_F:
    case GEN4_CSIL_FPOW:
    case GEN4_CSIL_MAD_F:
    case GEN4_CSIL_FDP3:
    case GEN4_CSIL_FDP4:
    case GEN4_CSIL_SEL_F:
    case GEN4_CSIL_MAX_F:
    case GEN4_CSIL_MIN_F:
    case GEN4_CSIL_LRP_F:
    case GEN4_CSIL_F32TO16:
        type = G4HDL::EU_REGISTER_TYPE_F;
        return true;
    case GEN4_CSIL_D2F:
    case GEN4_CSIL_MOV_D:
    case GEN4_CSIL_ASR_D:
    case GEN4_CSIL_ADD_D:
    case GEN4_CSIL_INTMUL_D:
    case GEN4_CSIL_QUOT_D:
    case GEN4_CSIL_REM_D:
    case GEN4_CSIL_MAD_D:
    case GEN4_CSIL_MAD_32_D:
    case GEN4_CSIL_SEL_D:
    case GEN4_CSIL_MAX_D:
    case GEN4_CSIL_MIN_D:
    case GEN4_CSIL_FBH_D:
        type = G4HDL::EU_REGISTER_TYPE_D;
        return true;
    case GEN4_CSIL_UD2F:
    case GEN4_CSIL_NOT_UD:
    case GEN4_CSIL_AND_UD:
    case GEN4_CSIL_OR_UD:
    case GEN4_CSIL_SHL_UD:
    case GEN4_CSIL_SHR_UD:
    case GEN4_CSIL_XOR_UD:
    case GEN4_CSIL_INTMUL_UD:
    case GEN4_CSIL_QUOT_UD:
    case GEN4_CSIL_REM_UD:
    case GEN4_CSIL_MAD_UD:
    case GEN4_CSIL_SEL_UD:
    case GEN4_CSIL_MAX_UD:
    case GEN4_CSIL_MIN_UD:
    case GEN4_CSIL_FBH_UD:
    case GEN4_CSIL_FBL_UD:
    case GEN4_CSIL_CBIT_UD:
    case GEN4_CSIL_BFREV_UD:
    case GEN4_CSIL_BFI:
        type = G4HDL::EU_REGISTER_TYPE_UD;
        return true;
    default:
        return false;
    }
}

bool CGen4CSALUInstruction::GetSourceNegate(unsigned int source) const
{
    return source < kMaxModifiedSources && m_SourceNegate[source];
}

void CGen4CSALUInstruction::SetSourceAbsolute(unsigned int source, bool on)
{
    if (source < kMaxModifiedSources)
    {
        m_SourceAbsolute[source] = on;
    }
}

bool CGen4CSALUInstruction::GetSourceAbsolute(unsigned int source) const
{
    return source < kMaxModifiedSources && m_SourceAbsolute[source];
}

void CGen4CSALUInstruction::SetDestinationSaturate(unsigned int destination, bool on)
{
    if (destination < kMaxSaturatedDestinations)
    {
        m_DestinationSaturate[destination] = on;
    }
}

bool CGen4CSALUInstruction::GetDestinationSaturate(unsigned int destination) const
{
    return destination < kMaxSaturatedDestinations && m_DestinationSaturate[destination];
}

} // namespace GHAL3D
