// CGen4CPALUInstruction: creation, operand layouts per opcode group, modifiers and queries.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

#include "GHAL3D/lir/instructions/Gen4CPALUOpcodes.h"

namespace GHAL3D
{

// Construction only records the opcode, predication, platform and operand class looked up from the
// opcode table. Operand counts and arrays do not exist until Initialize has succeeded, which is
// why instances are made through Create.
CGen4CPALUInstruction::CGen4CPALUInstruction(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode,
                                             unsigned int executionSize, bool predicated)
    : CGen4LIRInstruction(GEN4_LIR_CP_ALU, executionSize), m_Opcode(opcode), m_Predicated(predicated),
      m_Platform(platform), m_OperandClass(CPALUOpcode(opcode).operandClass)
{
}

RETVAL CGen4CPALUInstruction::Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, bool predicated, CGen4CPALUInstruction*& out)
{
    // Cleared first, so a caller on an unsupported platform gets null rather than a stale pointer.
    out = nullptr;
    CGen4CPALUInstruction* instruction = nullptr;
    // Gen6 is matched exactly and gets the derived class, while the range from Gen4.0 up to but
    // not including Gen6 uses this class directly.
    if (platform.RenderCore == GFXCORE_GEN6)
    {
        instruction = new CGen6CPALUInstruction(platform, opcode, executionSize, predicated);
    }
    else if (platform.RenderCore >= GFXCORE_GEN4_0 && platform.RenderCore < GFXCORE_GEN6)
    {
        instruction = new CGen4CPALUInstruction(platform, opcode, executionSize, predicated);
    }
    else
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(instruction, [size](CGen4CPALUInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4CPALUInstruction::Delete(CGen4CPALUInstruction*& instruction)
{
    // A reference to a derived pointer cannot bind to a reference to a base pointer, so the base
    // Delete works on a local copy and the caller's pointer has to be nulled separately.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4CPALUInstruction::Initialize(unsigned int size)
{
    // Opcodes from GEN4_CPIL_FMAX upward never reach the layout lookup; they fail just like an
    // opcode group with no layout.
    const SCPLayout* found = m_Opcode >= GEN4_CPIL_FMAX ? nullptr : CPALULayout(CPALUOpcode(m_Opcode).group);
    if (found == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SCPLayout& layout = *found;
    const bool alignment = layout.alignmentDestSize != 0 && isSubregAlignmentRequired(true);
    // A selector layout always reads one flag, whereas a predicate layout reads one only if the
    // instruction was created predicated. Any other layout reads none.
    m_FlagSourceCount = layout.flagSources == cpalu::kSelector ? 1 : layout.flagSources == cpalu::kPred ? (m_Predicated ? 1 : 0) : 0;
    m_RegSourceCount = layout.regSources;
    // The alignment destination is an extra one placed after those of the layout: with destCount 1
    // it makes the count 2 and takes index 1. The counts must be final before AllocateSizeArrays,
    // as the loops below index by them.
    m_RegDestCount = layout.destCount + (alignment ? 1 : 0);
    m_FlagDestCount = layout.flagDests;
    // Only ever raises the count, so a larger value set earlier survives.
    if (m_ImmediateCount < layout.immediates)
    {
        m_ImmediateCount = layout.immediates;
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
    for (unsigned int j = 0; j < layout.destCount; ++j)
    {
        // kS stands for the size passed by the caller; any other entry is itself the size.
        m_pDestSize[RegDest(j)] = layout.destSizes[j] == cpalu::kS ? size : layout.destSizes[j];
    }
    if (alignment)
    {
        m_pDestSize[RegDest(layout.destCount)] = layout.alignmentDestSize;
    }
    result = AllocateOperandArrays();
    if (Failed(result))
    {
        return result;
    }
    if (CPALUOpcode(m_Opcode).mathbox && !IsGen6MathInst())
    {
        // Each source slot that is not a flag takes size message registers: 3 slots with 1 flag
        // and size 2 give (3 - 1) * 2 = 4.
        m_MRFCount = (m_SourceSlotCount - m_FlagSourceCount) * size;
    }
    return RETVAL_SUCCESS;
}

bool CGen4CPALUInstruction::IsNonSatMovInstruction() const
{
    // Only destination 0 is checked for saturation.
    return (m_Opcode == GEN4_CPIL_IMOV || m_Opcode == GEN4_CPIL_FMOV) && !GetDestinationSaturate(0);
}

void CGen4CPALUInstruction::SetSourceNegate(unsigned int source, bool on)
{
    // An index out of range is dropped silently, and GetSourceNegate then reports false for it.
    // The absolute and saturate pairs behave the same way.
    if (source < kMaxModifiedSources)
    {
        m_SourceNegate[source] = on;
    }
}

bool CGen4CPALUInstruction::GetSourceOperandType(unsigned int, G4HDL::EU_REGISTER_TYPE& type) const
{
    // The source index is ignored because the opcode table holds a single type for all sources.
    return LIRSourceRegisterType(CPALUOpcode(m_Opcode).source, type);
}

bool CGen4CPALUInstruction::GetSourceNegate(unsigned int source) const
{
    return source < kMaxModifiedSources && m_SourceNegate[source];
}

void CGen4CPALUInstruction::SetSourceAbsolute(unsigned int source, bool on)
{
    if (source < kMaxModifiedSources)
    {
        m_SourceAbsolute[source] = on;
    }
}

bool CGen4CPALUInstruction::GetSourceAbsolute(unsigned int source) const
{
    return source < kMaxModifiedSources && m_SourceAbsolute[source];
}

void CGen4CPALUInstruction::SetDestinationSaturate(unsigned int destination, bool on)
{
    if (destination < kMaxSaturatedDestinations)
    {
        m_DestinationSaturate[destination] = on;
    }
}

bool CGen4CPALUInstruction::GetDestinationSaturate(unsigned int destination) const
{
    return destination < kMaxSaturatedDestinations && m_DestinationSaturate[destination];
}

bool CGen4CPALUInstruction::ExtendSourceLiveRanges() const
{
    // The opcode table can only add the extension; when its flag is clear, the base class still
    // decides.
    return CPALUOpcode(m_Opcode).sourcesLiveToTheEnd || CGen4LIRInstruction::ExtendSourceLiveRanges();
}

bool CGen4CPALUInstruction::IsSIMD() const
{
    return CPALUOpcode(m_Opcode).simd;
}

RETVAL CGen4CPALUInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CPALUValueNumberingHashKey;
    key = nullptr;
    // The key has fixed-size arrays, so every count that bounds a copy loop below is checked
    // first. An instruction that does not fit yields RETVAL_FAILURE and a null key.
    if (m_FlagSourceCount > Key::kFlagSources || m_RegDestCount > Key::kDestinations ||
        m_AddedSourceCount > Key::kAddedSources || m_ImmediateCount > Key::kImmediates ||
        m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    result = CGen4LIRInstruction::CreateHashKey(key);
    if (Failed(result))
    {
        // The key is already allocated here, so it must be released before the error is passed on.
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    k->Opcode = m_Opcode;
    k->Predicated = m_Predicated ? 1 : 0;
    k->PredicateInverse = m_PredicateInverse ? 1 : 0;
    for (unsigned int f = 0; f < m_FlagSourceCount; ++f)
    {
        // Flag sources sit at the front of m_pSwizzle, so f indexes it directly; register sources
        // need RegSource(i) to find their entry.
        k->FlagSwizzles[f] = m_pSwizzle[f];
    }
    // Copies the whole modifier arrays whatever the source count, so a modifier set on an index
    // the opcode does not use still makes the key differ.
    for (unsigned int i = 0; i < kMaxModifiedSources; ++i)
    {
        k->Negate[i] = m_SourceNegate[i] ? 1 : 0;
        k->Absolute[i] = m_SourceAbsolute[i] ? 1 : 0;
    }
    for (unsigned int j = 0; j < kMaxSaturatedDestinations; ++j)
    {
        k->Saturate[j] = m_DestinationSaturate[j] ? 1 : 0;
    }
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        // Two instructions that compute the same operation but write different channels must not
        // be treated as equal, hence the mask per destination, including the alignment one.
        k->WrittenChannels[j] = CombinedMask(RegDest(j));
    }
    for (unsigned int a = 0; a < m_AddedSourceCount; ++a)
    {
        k->CarriedChannels[a] = AddedRegReadMask(a);
    }
    // Every immediate, marked or not: the conversion reads them all.
    for (unsigned int i = 0; i < m_ImmediateCount; ++i)
    {
        k->Immediates[i] = m_pImmediates[i];
    }
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // Sizes and swizzles are stored per operand slot and go through RegSource(i), while the
        // replication arrays are indexed by the register source number itself.
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
        k->Swizzles[i] = m_pSwizzle[RegSource(i)];
    }
    return result;
}

} // namespace GHAL3D
