// Operand helpers of the channel-parallel lowering handlers: register, swizzle, modifier, mask and
// predicate fields of the LIR instructions they fill, and the questions they ask of an IR instruction.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{
namespace cplowering
{

constexpr uint32_t kIdentity = 0xE4;
constexpr uint32_t kAll = 0xF;

inline uint32_t& Src(CGen4LIRInstruction& i, unsigned int source, unsigned int part = 0)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(source)] + part];
}

inline uint32_t& Dst(CGen4LIRInstruction& i, unsigned int destination, unsigned int part = 0)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(destination)] + part];
}

inline unsigned int DstSize(const CGen4LIRInstruction& i, unsigned int destination)
{
    return i.m_pDestSize[i.RegDest(destination)];
}

// The flag destination (the first destination) and the flag source (the first source).
inline uint32_t& FlagDst(CGen4LIRInstruction& i)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[0]];
}

inline uint32_t& FlagSrc(CGen4LIRInstruction& i)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[0]];
}

inline void SetSource(CGen4LIRInstruction& i, unsigned int source, uint32_t reg, uint32_t swizzle = kIdentity,
                      bool negate = false, bool absolute = false)
{
    Src(i, source) = reg;
    i.m_pSwizzle[i.RegSource(source)] = swizzle;
    i.SetSourceNegate(source, negate);
    i.SetSourceAbsolute(source, absolute);
}

// Destination registers first, first + 1, ... (or the given parts) under `mask`.
inline void SetDest(CGen4LIRInstruction& i, unsigned int destination, const uint32_t* parts, uint32_t mask)
{
    for (unsigned int p = 0; p < DstSize(i, destination); ++p)
    {
        Dst(i, destination, p) = parts[p];
    }
    i.m_pWriteMask[i.RegDest(destination)] = mask;
}

inline void SetDest(CGen4LIRInstruction& i, unsigned int destination, uint32_t reg, uint32_t mask)
{
    Dst(i, destination) = reg;
    i.m_pWriteMask[i.RegDest(destination)] = mask;
}

inline bool IsPredicated(const CShaderInstruction& instruction)
{
    return instruction.GetHeader().IsPredicated();
}

inline uint32_t WriteMask(const CShaderInstruction& instruction, unsigned int destination = 0)
{
    return instruction.GetDestinationRegister(destination).GetWriteMask();
}

inline bool Saturate(const CShaderInstruction& instruction, unsigned int destination = 0)
{
    return instruction.GetDestinationRegister(destination).GetSaturate();
}

inline bool IsFullWrite(const CShaderInstruction& instruction)
{
    return !IsPredicated(instruction) && WriteMask(instruction) == kAll;
}

// The flag byte of the lowered instructions: the IR instruction flag as bit 0.
inline SGen4LIRInstructionFlags FlagBit(const CShaderInstruction& instruction)
{
    SGen4LIRInstructionFlags flags = g_cInitGen4LIRInstructionFlags;
    if (instruction.GetHeader().GetInstructionFlag())
    {
        flags.Value |= SGen4LIRInstructionFlags::kFamily0;
    }
    return flags;
}

// The IR predicate on flag register `flag`: its swizzle on the flag source and its inverse.
template <class TInstruction>
void SetPredicate(TInstruction& i, const CShaderInstruction& instruction, uint32_t flag)
{
    const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
    i.SetPredicateInverse(predicate.GetNegate());
    FlagSrc(i) = flag;
    i.m_pSwizzle[0] = predicate.GetSwizzle().Value;
}

// A flag source on `flag` with the identity swizzle.
template <class TInstruction>
void SetFlag(TInstruction& i, uint32_t flag, bool inverse)
{
    i.SetPredicateInverse(inverse);
    FlagSrc(i) = flag;
    i.m_pSwizzle[0] = kIdentity;
}

// The swizzle that gives every component the component x of IR source `source` reads (SCS computes
// both its cosine and its sine from x).
inline uint32_t ReplicatedXSwizzle(const CShaderInstruction& instruction, unsigned int source = 0)
{
    return instruction.GetSourceRegister(source).GetSwizzle().Get(0) * 0x55u;
}

} // namespace cplowering
} // namespace GHAL3D
