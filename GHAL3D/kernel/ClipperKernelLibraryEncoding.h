// Operand encoding shared by the clipper kernel library's instruction and send operations:
// designators to direct or a0-indirect operands, regions, immediates and execution sizes.
#pragma once

#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/kernel/KernelProgramRegister.h"

#include <stdint.h>
#include <string.h>

namespace GHAL3D
{
namespace ClipperEncoding
{

using namespace G4HDL;

// Source regions.
enum SourceRegion : uint32_t
{
    // Channel i reads element i. A single channel needs the scalar form, since there is no next
    // element to step to.
    REGION_FOR_N, // <n;n,1>, <0;1,0> for one channel
    REGION_SCALAR, // <0;1,0>
    // Each element is read by two channels in turn: four channels see elements 0, 0, 1, 1.
    REGION_2STEP, // <1;2,0>
};

// When this holds, SubRegister selects the a0 element that contains the address. To read or write
// a0 itself, SetDst and SetSrc have to be called with indirect false.
inline bool IsIndirect(const SKernelProgramRegister& r)
{
    return r.RegisterFile == EU_REGISTER_FILE_ARF && r.RegisterNumber == KERNEL_REGISTER_ADDRESS;
}

// Left without a body on purpose of the specializations below: an operand type that has none fails
// to build instead of getting a wrong encoding.
template <class T>
constexpr uint32_t TypeOf();
template <>
constexpr uint32_t TypeOf<unsigned int>() { return EU_REGISTER_TYPE_UD; }
template <>
constexpr uint32_t TypeOf<int>() { return EU_REGISTER_TYPE_D; }
template <>
constexpr uint32_t TypeOf<unsigned short>() { return EU_REGISTER_TYPE_UW; }
template <>
constexpr uint32_t TypeOf<float>() { return EU_REGISTER_TYPE_F; }

// The immediate dword of a value: 16-bit values fill both words.
template <class T>
inline uint32_t ImmediateOf(T value)
{
    if constexpr (sizeof(T) == 2)
    {
        // For example 5 becomes 0x00050005.
        return uint32_t(value) | (uint32_t(value) << 16);
    }
    else
    {
        uint32_t bits = 0;
        // Copies the bit pattern without converting, so 1.0f gives 0x3F800000. Four bytes are
        // read, so T has to be a 4-byte type here.
        memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
}

inline void SetExecSize(SEUInstruction& in, unsigned int n)
{
    const uint32_t code = EUExecSizeCode(n);
    // A count without an encoding leaves the field as it was and reports nothing, so callers must
    // pass a valid execution size.
    if (code != 0xFFFFFFFFu)
    {
        in.Set(EUField::ExecSize, code);
    }
}

// Align1 destination; a0 designators become indirect when indirect is allowed.
inline void SetDst(SEUInstruction& in, const SKernelProgramRegister& r, int offset, uint32_t type, bool indirect)
{
    in.Set(EUField::DstType, type);
    in.Set(EUField::DstHorzStride, 1);
    if (indirect && IsIndirect(r))
    {
        in.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        in.Set(EUField::DstAddrMode, 1);
        // The displacement is ten bits in two's complement, -512 to 511 bytes: -32 is stored as
        // 0x3E0, and anything outside the range wraps.
        in.Set(EUField::DstIndirectImm, uint32_t(offset) & 0x3FFu);
        in.Set(EUField::DstIndirectAddrSubReg, r.SubRegister);
        return;
    }
    in.Set(EUField::DstRegFile, r.RegisterFile);
    in.Set(EUField::DstRegNum, r.RegisterNumber);
    // Designators count in elements of the operand type while the field counts bytes: element 3 of
    // a float register becomes 12.
    in.Set(EUField::DstSubReg, EUSubRegToBytes(r.SubRegister, type));
}

inline void SetRegion(SEUInstruction& in, unsigned index, SourceRegion region, unsigned int n)
{
    uint32_t vs = 0, w = 0, hs = 0;
    switch (region)
    {
    case REGION_FOR_N:
        if (n > 1)
        {
            vs = EUVertStrideCode(n), w = EUWidthCode(n > 16 ? 16 : n), hs = 1;
        }
        break;
    case REGION_SCALAR:
        break;
    case REGION_2STEP:
        // These are field codes, not element counts: vertical stride code 1 is a stride of 1,
        // width code 1 is a width of 2.
        vs = 1, w = 1, hs = 0;
        break;
    }
    in.Set(EUField::SrcField(index, EUField::Src::VertStride), vs);
    in.Set(EUField::SrcField(index, EUField::Src::Width), w);
    in.Set(EUField::SrcField(index, EUField::Src::HorzStride), hs);
}

// Align1 source 0 or 1.
inline void SetSrc(SEUInstruction& in, unsigned index, const SKernelProgramRegister& r, int offset, uint32_t type,
                   bool indirect, SourceRegion region, unsigned int n)
{
    in.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    if (indirect && IsIndirect(r))
    {
        in.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_GRF);
        in.Set(EUField::SrcField(index, EUField::Src::AddrMode), 1);
        in.Set(EUField::SrcField(index, EUField::Src::IndirectImm), uint32_t(offset) & 0x3FFu);
        in.Set(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg), r.SubRegister);
    }
    else
    {
        in.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, r.RegisterFile);
        in.Set(EUField::SrcField(index, EUField::Src::RegNum), r.RegisterNumber);
        in.Set(EUField::SrcField(index, EUField::Src::SubReg), EUSubRegToBytes(r.SubRegister, type));
    }
    // The region is written for direct and indirect operands alike; an indirect source steps
    // through elements from its computed address in the same way.
    SetRegion(in, index, region, n);
}

inline void SetImmediateSrc(SEUInstruction& in, unsigned index, uint32_t type, uint32_t value)
{
    in.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    in.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    // The last dword also holds the register fields of source 1, so an instruction has room for
    // one immediate and a register source 1 cannot be combined with it.
    in.DW[3] = value;
}

} // namespace ClipperEncoding
} // namespace GHAL3D
