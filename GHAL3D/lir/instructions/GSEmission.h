// Operands of the geometry conversions: allocated registers are vec4 halves of GRFs, so every
// register goes through the context's mapping to a GRF and a byte sub-register.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/lir/instructions/LIRFamilyHashKey.h"

#include <stdint.h>

namespace GHAL3D
{
namespace GSEmission
{

// The GRF and byte sub-register of an allocated register.
struct SGrf
{
    uint32_t reg;
    uint32_t byteSub;
};

inline SGrf Map(const CGen4CodeGeneratorContext& context, uint32_t reg)
{
    return {context.GetPhysicalRegister(reg), 4 * context.GetPhysicalSubRegister(reg)};
}

// The first slot register of register source i and of register destination j.
inline uint32_t SourceReg(const CGen4LIRInstruction& i, unsigned int source)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(source)]];
}
inline uint32_t DestReg(const CGen4LIRInstruction& i, unsigned int destination)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(destination)]];
}

// Bit `bit` of the direct-MRF slot mask; 64 and above count as clear.
inline bool DirectBit(const CGen4LIRInstruction& i, unsigned int bit)
{
    return bit < 64 && (i.m_DirectMRFSlotMask[bit / 32] & (1u << (bit % 32))) != 0;
}

// The operand items of the counter and container keys: written channels per register destination,
// read masks of the added sources, the immediates, the source slot registers, the flag sources'
// swizzles (a predicate's channel) and, per register source that is not added, its size and
// swizzle. Every immediate is keyed, as the conversions read them whether or not they are marked as
// converted sources. False when the instruction has more than the items hold.
inline bool FillOperandKeyItems(const CGen4LIRInstruction& i, SGen4GSOperandKeyItems& items)
{
    using Items = SGen4GSOperandKeyItems;
    const unsigned int plain = i.m_RegSourceCount - i.m_AddedSourceCount;
    if (i.m_FlagSourceCount > Items::kFlagSources || i.m_RegDestCount > Items::kDestinations ||
        i.m_AddedSourceCount > Items::kAddedSources ||
        i.m_ImmediateCount > Items::kImmediates || i.m_SourceSlotCount > Items::kSourceSlots ||
        plain > Items::kRegSources)
    {
        return false;
    }
    for (unsigned int j = 0; j < i.m_RegDestCount; ++j)
    {
        items.WrittenChannels[j] = i.CombinedMask(i.RegDest(j));
    }
    for (unsigned int a = 0; a < i.m_AddedSourceCount; ++a)
    {
        items.AddedChannels[a] = i.AddedRegReadMask(a);
    }
    for (unsigned int k = 0; k < i.m_ImmediateCount; ++k)
    {
        items.Immediates[k] = i.m_pImmediates[k];
    }
    for (unsigned int s = 0; s < i.m_SourceSlotCount; ++s)
    {
        items.SourceSlots[s] = i.m_pSourceSlots[s];
    }
    for (unsigned int f = 0; f < i.m_FlagSourceCount; ++f)
    {
        items.FlagSwizzles[f] = i.m_pSwizzle[f];
    }
    for (unsigned int r = 0; r < plain; ++r)
    {
        items.SourceSizes[r] = i.m_pSourceSize[i.RegSource(r)];
        items.Swizzles[r] = i.m_pSwizzle[i.RegSource(r)];
    }
    return true;
}

// A key of family Key: the head, `fill` for the family's own fields, then the operand items; 2 and
// no key when the items do not fit.
template <class Key, class Fill>
RETVAL CreateOperandKey(const CGen4LIRInstruction& i, SGen4LIRValueNumberingHashKey*& key, Fill fill)
{
    key = nullptr;
    SGen4GSOperandKeyItems items = {};
    if (!FillOperandKeyItems(i, items))
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
    const RETVAL result = CreateFamilyHashKey(i, key, k);
    if (Failed(result))
    {
        return result;
    }
    fill(*k);
    k->Operands = items;
    return result;
}

} // namespace GSEmission
} // namespace GHAL3D
