// CGen4LIRInstruction construction and storage: the empty record, the size block (per-operand sizes,
// first slots, masks, swizzles, replicate data) and the operand block (immediates and slot registers),
// both from the compile's arena, their release, and Delete.
#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <string.h>

namespace GHAL3D
{

// Leaves the operand arrays unallocated. The operand counts have to be set before
// AllocateSizeArrays, and the sizes filled in before AllocateOperandArrays.
CGen4LIRInstruction::CGen4LIRInstruction(GEN4_LIR_INSTRUCTION_TYPE type, unsigned int executionSize)
    : m_Type(type), m_ExecutionSize(executionSize)
{
    m_ImmediateSources.Create(0);
}

CGen4LIRInstruction::~CGen4LIRInstruction()
{
    // The two blocks start at the destination sizes and at the immediates.
    CLIRArenaAllocator::Free(m_pDestSize);
    // The other array pointers lead into the middle of these two blocks and must not be freed
    // themselves.
    CLIRArenaAllocator::Free(m_pImmediates);
    m_pDestSize = m_pDestFirstSlot = m_pWriteMask = m_pLiveChannelMask = nullptr;
    m_pSourceSize = m_pSourceFirstSlot = m_pReplicatedComponent = m_pSwizzle = nullptr;
    m_pReplicateScalar = m_pReplicateVector = nullptr;
    m_pImmediates = m_pSourceSlots = m_pDestSlots = nullptr;
    m_pLastDefinition = nullptr;
}

// Gives up the caller's reference through Release and clears the caller's pointer, so a second
// call on the same variable does nothing.
void CGen4LIRInstruction::Delete(CGen4LIRInstruction*& instruction)
{
    if (instruction != nullptr)
    {
        instruction->Release();
    }
    instruction = nullptr;
}

RETVAL CGen4LIRInstruction::AllocateSizeArrays()
{
    const uint64_t d = DestCount();
    // The source arrays get one extra entry per destination, after the real sources.
    const uint64_t s = SourceCount() + d;
    if (d == 0 && s == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Four arrays of 2d words, four of s words and two of s bytes. One destination and two sources
    // give d = 1, s = 3 and 32 + 48 + 6 = 86 bytes.
    const uint64_t bytes = 4 * (2 * d) * sizeof(uint32_t) + 4 * s * sizeof(uint32_t) + 2 * s;
    uint8_t* block = static_cast<uint8_t*>(CLIRArenaAllocator::Allocate(bytes));
    if (block == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    memset(block, 0, static_cast<size_t>(bytes));
    uint32_t* words = reinterpret_cast<uint32_t*>(block);
    // Always the start of the block, even with no destinations, because the destructor frees the
    // block through this pointer. The byte arrays come last, which keeps the words aligned.
    m_pDestSize = words;
    m_pDestFirstSlot = words + 2 * d;
    m_pWriteMask = words + 4 * d;
    m_pLiveChannelMask = words + 6 * d;
    m_pSourceSize = words + 8 * d;
    m_pSourceFirstSlot = m_pSourceSize + s;
    m_pReplicatedComponent = m_pSourceFirstSlot + s;
    m_pSwizzle = m_pReplicatedComponent + s;
    m_pReplicateScalar = reinterpret_cast<uint8_t*>(m_pSwizzle + s);
    m_pReplicateVector = m_pReplicateScalar + s;
    for (uint64_t k = 0; k < m_FlagDestCount; ++k)
    {
        // A flag operand always takes one slot; the sizes of register operands stay 0 until the
        // creator sets them.
        m_pDestSize[k] = 1;
    }
    for (uint64_t k = 0; k < 2 * d; ++k)
    {
        m_pWriteMask[k] = kAllChannels;
        m_pLiveChannelMask[k] = kAllChannels;
    }
    for (uint64_t k = 0; k < m_FlagSourceCount; ++k)
    {
        m_pSourceSize[k] = 1;
    }
    for (uint64_t k = 0; k < s; ++k)
    {
        m_pSwizzle[k] = kIdentitySwizzle;
    }
    return RETVAL_SUCCESS;
}

// Turns the sizes into slot positions by a running sum: source sizes 1, 2, 1 give first slots 0,
// 1, 3 and a count of 4. The sums add to the member counters, so this may run only once per
// instruction.
RETVAL CGen4LIRInstruction::AllocateOperandArrays()
{
    if (m_pSourceSize != nullptr)
    {
        for (unsigned int k = 0; k < SourceCount(); ++k)
        {
            m_pSourceFirstSlot[k] = m_SourceSlotCount;
            m_SourceSlotCount += m_pSourceSize[k];
        }
        for (unsigned int k = 0; k < DestCount(); ++k)
        {
            m_pDestFirstSlot[k] = m_DestSlotCount;
            m_DestSlotCount += m_pDestSize[k];
        }
    }
    const uint64_t immediates = m_ImmediateCount;
    // The source area has one extra slot per destination slot, matching the extra source entries
    // of the size block.
    const uint64_t sources = static_cast<uint64_t>(m_SourceSlotCount) + m_DestSlotCount;
    const uint64_t dests = m_DestSlotCount;
    if (immediates == 0 && m_SourceSlotCount == 0 && dests == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Two immediates, four source slots and one destination slot need (2 + 5 + 1) * 4 + 1 = 33
    // bytes; the final byte is the last-definition mark of the destination slot.
    const uint64_t bytes = (immediates + sources + dests) * sizeof(uint32_t) + dests;
    uint8_t* block = static_cast<uint8_t*>(CLIRArenaAllocator::Allocate(bytes));
    if (block == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    memset(block, 0, static_cast<size_t>(bytes));
    uint32_t* words = reinterpret_cast<uint32_t*>(block);
    // Set to the block start even when there are no immediates, since the block is freed through
    // it.
    m_pImmediates = words;
    m_pSourceSlots = words + immediates;
    m_pDestSlots = m_pSourceSlots + sources;
    m_pLastDefinition = reinterpret_cast<uint8_t*>(m_pDestSlots + dests);
    return RETVAL_SUCCESS;
}

// This version has no targets to offer: it reports failure, yet still sets both outputs so that
// the caller never reads stale values.
RETVAL CGen4LIRInstruction::GetFunctionBodyTargets(unsigned int& count, const unsigned int*& targets) const
{
    count = 0;
    targets = nullptr;
    return RETVAL_FAILURE;
}

} // namespace GHAL3D
