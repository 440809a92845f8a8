// Operands of the geometry conversions: allocated registers are vec4 halves of GRFs, so every
// register goes through the context's mapping to a GRF and a byte sub-register.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"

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

} // namespace GSEmission
} // namespace GHAL3D
