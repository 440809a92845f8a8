// CGen4CPALUInstruction: creation, operand layouts per opcode group, modifiers and queries.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

namespace
{

bool InRange(uint32_t v, uint32_t low, uint32_t high)
{
    return v >= low && v <= high;
}

// One operand layout: flag sources (-1: one when predicated, -2: always one), register sources,
// immediates, register destination sizes (0 = the size argument), flag destinations; the extra
// destination some groups get when realignment is required, of that many registers (0: none).
struct SCPLayout
{
    int flagSources;
    unsigned int regSources;
    unsigned int immediates;
    unsigned int destCount;
    unsigned int destSizes[2];
    unsigned int flagDests;
    unsigned int alignmentDestSize;
};

constexpr int kPred = -1;
constexpr int kSelector = -2;
constexpr unsigned int kS = 0;

bool LayoutOf(uint32_t op, SCPLayout& layout)
{
    if (op <= 1) // A
    {
        layout = {kPred, 0, 1, 1, {kS, 0}, 0, 0};
    }
    else if (InRange(op, 2, 7) || op == 22) // B
    {
        layout = {kPred, 1, 1, 1, {1, 0}, 0, 0};
    }
    else if (op == 8 || op == 9 || op == 11 || op == 12 || InRange(op, 19, 21)) // C
    {
        layout = {kPred, 1, 1, 1, {kS, 0}, 0, 2};
    }
    else if (op == 10 || op == 65) // D
    {
        layout = {kPred, 1, 1, 1, {kS, 0}, 0, 0};
    }
    else if (op == 13 || op == 14) // E
    {
        layout = {kPred, 1, 1, 1, {10, 0}, 1, 0};
    }
    else if (InRange(op, 15, 18)) // F
    {
        layout = {0, 1, 1, 1, {1, 0}, 1, 0};
    }
    else if (InRange(op, 24, 27) || op == 30 || op == 31 || InRange(op, 34, 40)) // G
    {
        layout = {kPred, 1, 1, 1, {1, 0}, 0, 0};
    }
    else if (op == 32 || op == 33) // H
    {
        layout = {kPred, 1, 1, 2, {1, 1}, 0, 2};
    }
    else if (InRange(op, 45, 52) || InRange(op, 54, 57) || op == 64) // I
    {
        layout = {kPred, 2, 2, 1, {1, 0}, 0, 0};
    }
    else if (op == 53 || InRange(op, 60, 63)) // J
    {
        layout = {kPred, 2, 2, 1, {kS, 0}, 0, 4};
    }
    else if (op == 58 || op == 59) // K
    {
        layout = {kPred, 2, 2, 2, {1, 1}, 0, 2};
    }
    else if (InRange(op, 66, 68)) // L
    {
        layout = {kPred, 1, 2, 1, {1, 0}, 0, 0};
    }
    else if (InRange(op, 69, 74)) // M
    {
        layout = {kPred, 2, 2, 1, {1, 0}, 0, 0};
    }
    else if (InRange(op, 75, 77)) // N
    {
        layout = {kSelector, 1, 1, 1, {1, 0}, 0, 0};
    }
    else if (InRange(op, 78, 80)) // O
    {
        layout = {kPred, 3, 3, 1, {1, 0}, 0, 0};
    }
    else if (InRange(op, 81, 83)) // P
    {
        layout = {kSelector, 2, 2, 1, {1, 0}, 0, 0};
    }
    else
    {
        return false;
    }
    return true;
}

// The opcodes that lower to math-box messages before generation 6.
bool IsMathboxOpcode(uint32_t op)
{
    return op == 8 || op == 9 || InRange(op, 11, 14) || InRange(op, 19, 21) || op == 53 || InRange(op, 60, 63) ||
           op == 65;
}

uint32_t OperandClassOf(uint32_t op)
{
    if (op <= 1)
    {
        return 0;
    }
    if (InRange(op, 2, 22) || op == 65 || InRange(op, 128, 132) || op == 137 || op == 138)
    {
        return 1;
    }
    if (op == 24 || op == 26 || InRange(op, 30, 33) || InRange(op, 36, 40) || InRange(op, 45, 54) ||
        InRange(op, 58, 63) || InRange(op, 84, 89) || op == 133 || op == 134)
    {
        return 2;
    }
    if (op == 66 || op == 69 || op == 70 || op == 78 || op == 113 || op == 135 || op == 136)
    {
        return 3;
    }
    return op == 139 ? 4 : 5;
}

} // namespace

CGen4CPALUInstruction::CGen4CPALUInstruction(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode,
                                             unsigned int executionSize, bool predicated)
    : CGen4LIRInstruction(GEN4_LIR_CP_ALU, executionSize), m_Opcode(opcode), m_Predicated(predicated),
      m_Platform(platform), m_OperandClass(OperandClassOf(opcode))
{
}

RETVAL CGen4CPALUInstruction::Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, bool predicated, CGen4CPALUInstruction*& out)
{
    out = nullptr;
    CGen4CPALUInstruction* instruction = nullptr;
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
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4CPALUInstruction::Initialize(unsigned int size)
{
    SCPLayout layout{};
    if (m_Opcode >= GEN4_CPIL_FMAX || !LayoutOf(m_Opcode, layout))
    {
        return RETVAL_FAILURE;
    }
    const bool alignment = layout.alignmentDestSize != 0 && isSubregAlignmentRequired(true);
    m_FlagSourceCount = layout.flagSources == kSelector ? 1 : layout.flagSources == kPred ? (m_Predicated ? 1 : 0) : 0;
    m_RegSourceCount = layout.regSources;
    m_RegDestCount = layout.destCount + (alignment ? 1 : 0);
    m_FlagDestCount = layout.flagDests;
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
        m_pDestSize[RegDest(j)] = layout.destSizes[j] == kS ? size : layout.destSizes[j];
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
    if (IsMathboxOpcode(m_Opcode) && !IsGen6MathInst())
    {
        m_MRFCount = (m_SourceSlotCount - m_FlagSourceCount) * size;
    }
    return RETVAL_SUCCESS;
}

bool CGen4CPALUInstruction::IsNonSatMovInstruction() const
{
    return (m_Opcode == GEN4_CPIL_IMOV || m_Opcode == GEN4_CPIL_FMOV) && !GetDestinationSaturate(0);
}

void CGen4CPALUInstruction::SetSourceNegate(unsigned int source, bool on)
{
    if (source < kMaxModifiedSources)
    {
        m_SourceNegate[source] = on;
    }
}

bool CGen4CPALUInstruction::GetSourceOperandType(unsigned int, G4HDL::EU_REGISTER_TYPE& type) const
{
    const uint32_t op = m_Opcode;
    if (op == 2 || op == 4 || InRange(op, 7, 21) || InRange(op, 24, 27) || InRange(op, 51, 53) ||
        InRange(op, 55, 57) || op == 65 || op == 66 || op == 69 || op == 70 || op == 75 || op == 78 || op == 81 ||
        op == 84 || op == 87 || op == 113)
    {
        type = G4HDL::EU_REGISTER_TYPE_F;
        return true;
    }
    if (op == 3 || op == 6 || op == 30 || op == 32 || op == 34 || op == 47 || op == 54 || op == 58 || op == 60 ||
        op == 61 || op == 67 || op == 71 || op == 72 || op == 76 || op == 79 || op == 82 || op == 85 || op == 88)
    {
        type = G4HDL::EU_REGISTER_TYPE_D;
        return true;
    }
    if (op == 5 || op == 22 || op == 31 || op == 33 || InRange(op, 35, 40) || op == 45 || op == 46 ||
        InRange(op, 48, 50) || op == 59 || InRange(op, 62, 64) || op == 68 || op == 73 || op == 74 || op == 77 ||
        op == 80 || op == 83 || op == 86 || op == 89)
    {
        type = G4HDL::EU_REGISTER_TYPE_UD;
        return true;
    }
    return false;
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
    if (m_Opcode == GEN4_CPIL_FACOS || m_Opcode == GEN4_CPIL_FATAN)
    {
        return true;
    }
    return CGen4LIRInstruction::ExtendSourceLiveRanges();
}

bool CGen4CPALUInstruction::IsSIMD() const
{
    const uint32_t op = m_Opcode;
    return op <= 22 || InRange(op, 24, 40) || InRange(op, 45, 54) || InRange(op, 58, 64) || InRange(op, 66, 83) ||
           InRange(op, 128, 141);
}

RETVAL CGen4CPALUInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CPALUValueNumberingHashKey;
    key = nullptr;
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
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    k->Opcode = m_Opcode;
    k->Predicated = m_Predicated ? 1 : 0;
    k->PredicateInverse = m_PredicateInverse ? 1 : 0;
    for (unsigned int f = 0; f < m_FlagSourceCount; ++f)
    {
        k->FlagSwizzles[f] = m_pSwizzle[f];
    }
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
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
        k->Swizzles[i] = m_pSwizzle[RegSource(i)];
    }
    return result;
}

} // namespace GHAL3D
