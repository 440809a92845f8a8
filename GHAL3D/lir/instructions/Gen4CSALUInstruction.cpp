// CGen4CSALUInstruction: creation, operand layouts per opcode, modifiers and queries.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

#include "GHAL3D/lir/instructions/Gen4CSALUOpcodes.h"

namespace GHAL3D
{

namespace
{

using ELayout = ECSALULayout;

} // namespace

// Static and keyed on the opcode alone, so it answers the same for either class. Whether the
// operation really goes out as a message also depends on IsGen6MathInst, which InitializeLayout
// tests beside it.
bool CGen4CSALUInstruction::IsMathboxOpcode(uint32_t op)
{
    return CSALUOpcode(op).mathbox;
}

// Only records the opcode's identity; operand counts and arrays do not exist until Initialize has
// run, which Create arranges through FinishCreate.
CGen4CSALUInstruction::CGen4CSALUInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode,
                                             unsigned int executionSize, bool predicated)
    : CGen4LIRInstruction(GEN4_LIR_CS_ALU, executionSize), m_Opcode(opcode), m_Predicated(predicated), m_Platform(platform),
      m_ArityClass(CSALUOpcode(opcode).arity)
{
}

RETVAL CGen4CSALUInstruction::Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, bool predicated, CGen4CSALUInstruction*& out)
{
    // Cleared first so that the unsupported-core return below leaves the caller with null and not
    // a stale pointer.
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
    // Initialize is virtual and runs on the finished object, so a CGen6CSALUInstruction gets its
    // own override; a call from the base constructor would not reach it.
    return FinishCreate(instruction, [size](CGen4CSALUInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4CSALUInstruction::Delete(CGen4CSALUInstruction*& instruction)
{
    // The base Delete works on this local copy, so the caller's pointer has to be cleared
    // separately afterwards.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4CSALUInstruction::Initialize(unsigned int size)
{
    return InitializeLayout(size, m_Opcode);
}

// Turns the layout class into operand counts, then allocates the size arrays, fills them, and
// allocates the operand arrays. An opcode without a layout fails before any count changes.
RETVAL CGen4CSALUInstruction::InitializeLayout(unsigned int size, uint32_t layoutOpcode, bool flagSource)
{
    const ELayout layout = CSALUOpcode(layoutOpcode).layout;
    if (layout == ELayout::None)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int predicate = m_Predicated && flagSource ? 1 : 0;
    // LS has a flag source even when unpredicated, and LP has none even when predicated; the other
    // layouts have one only for a predicate.
    m_FlagSourceCount = layout == ELayout::LS ? 1 : layout == ELayout::LP ? 0 : predicate;
    switch (layout)
    {
    case ELayout::L0: m_RegSourceCount = 0; break;
    case ELayout::L1: m_RegSourceCount = 1; break;
    // Predication adds a register source here as well as the flag source: a predicated LR has two
    // register sources and one flag source, an unpredicated one has one and none.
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
    // The count is only ever raised, so a larger value set earlier survives; even L0 gets room for
    // one immediate.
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
    // Overrides the uniform sizes just written: at SIMD16 (size 2), source 0 takes 1 register and
    // source 1 takes 4.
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
    // Tests the instruction's own opcode, not layoutOpcode. A two-source math operation at size 2
    // reserves 4 message registers; native math leaves the count untouched.
    if (IsMathboxOpcode(m_Opcode) && !IsGen6MathInst())
    {
        m_MRFCount = m_RegSourceCount * size;
    }
    return RETVAL_SUCCESS;
}

bool CGen4CSALUInstruction::IsNonSatMovInstruction() const
{
    // Only destination 0 is checked for saturation, and an immediate move (MOV_I) does not count.
    return (m_Opcode == GEN4_CSIL_MOV_D || m_Opcode == GEN4_CSIL_MOV_F) && !GetDestinationSaturate(0);
}

bool CGen4CSALUInstruction::ExtendSourceLiveRanges() const
{
    return CSALUOpcode(m_Opcode).sourcesLiveToTheEnd || CGen4LIRInstruction::ExtendSourceLiveRanges();
}

void CGen4CSALUInstruction::SetSourceNegate(unsigned int source, bool on)
{
    // An index of 8 or more is silently dropped, and the getter then reports false for it.
    if (source < kMaxModifiedSources)
    {
        m_SourceNegate[source] = on;
    }
}

// The index is ignored: the opcode table holds one source type that serves for every source.
bool CGen4CSALUInstruction::GetSourceOperandType(unsigned int, G4HDL::EU_REGISTER_TYPE& type) const
{
    return LIRSourceRegisterType(CSALUOpcode(m_Opcode).source, type);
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
