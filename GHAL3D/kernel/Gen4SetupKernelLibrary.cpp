// The setup kernel library: creation by render core and the instruction-building operations.
#include "GHAL3D/kernel/Gen4SetupKernelLibrary.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include <string.h>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Each operation assembles one instruction in the single Align1 encoder the library holds, then
// appends it to the program stream. Begin must come first because it wipes the encoder, the
// destination and source setters fill in operands, and Append hands over the result. Since the
// encoder is shared, two instructions can't be built side by side. The generation is chosen once
// in Create; after that only the URB write swizzle and the payload size vary by class, while Gen6
// differences are tested in place.
constexpr uint32_t kIpRegister = 0xA0;
constexpr uint32_t kFlagRegister = 0x30;
constexpr uint32_t kUrbSharedFunction = 6;

// Finds the smallest code whose power of two reaches the size: 1 gives 0, 8 gives 3, and 6 rounds
// up to 3. Zero also gives 0, and anything above 32 stops at 5.
uint32_t ExecSizeCode(uint32_t execSize)
{
    uint32_t code = 0;
    while (code < 5 && (1u << code) < execSize)
    {
        ++code;
    }
    return code;
}

} // namespace

RETVAL CGen4SetupKernelLibrary::Create(const void* globalData, PLATFORM_STR platform,
                                       CKernelProgramStream* stream,
                                       const S3DKernelHardwareCapabilities& capabilities,
                                       CGen4SetupKernelLibrary*& out)
{
    // Cleared first so that an unknown render core leaves the caller with null rather than a stale
    // pointer.
    out = nullptr;
    switch (platform.RenderCore)
    {
    case 3:
        return CompleteCreate(new CGen4_0SetupKernelLibrary(globalData, platform, stream, capabilities), out);
    case 4:
    case 6:
    case 8:
    case 9:
        return CompleteCreate(new CGen4_5SetupKernelLibrary(globalData, platform, stream, capabilities), out);
    case 7:
        return CompleteCreate(new CGen5_75SetupKernelLibrary(globalData, platform, stream, capabilities), out);
    default:
        return RETVAL_FAILURE;
    }
}

void CGen4SetupKernelLibrary::Delete(CGen4SetupKernelLibrary*& library)
{
    DeleteObject(library);
}

// Returns the encoder's own instruction, so the reference describes the current build only and the
// next Begin overwrites it. Callers use it for fields that have no parameter here, such as the
// conditional modifier.
SEUInstruction& CGen4SetupKernelLibrary::Begin(uint32_t opcode, uint32_t execSize, uint32_t predicate,
                                              bool invert)
{
    m_pAlign1Encoder->Init();
    SEUInstruction& instruction = m_pAlign1Encoder->Instruction();
    // Clears whatever Init left in the header dword, so header bits not set afterwards are zero.
    instruction.DW[0] = 0;
    instruction.Set(EUField::Opcode, opcode);
    instruction.Set(EUField::ExecSize, ExecSizeCode(execSize));
    instruction.Set(EUField::PredicateControl, predicate);
    instruction.Set(EUField::PredicateInverse, invert ? 1 : 0);
    return instruction;
}

void CGen4SetupKernelLibrary::SetDestination(const SKernelProgramRegister& dst, EU_REGISTER_TYPE type)
{
    SEUInstruction& instruction = m_pAlign1Encoder->Instruction();
    instruction.Set(EUField::DstRegFile, dst.RegisterFile);
    instruction.Set(EUField::DstType, type);
    instruction.Set(EUField::DstRegNum, dst.RegisterNumber);
    // The subregister is an index in elements of the type, while the field holds bytes: element 2
    // of a float register is byte 8.
    instruction.Set(EUField::DstSubReg, EUSubRegToBytes(dst.SubRegister, type));
    instruction.Set(EUField::DstHorzStride, 1);
}

// The region is given as <vstride;width,hstride>: <8;8,1> reads eight consecutive elements and
// <0;1,0> repeats one scalar for all channels. The negate bit is written for both values, so false
// clears it explicitly.
void CGen4SetupKernelLibrary::SetSource(unsigned index, const SKernelProgramRegister& src,
                                        EU_REGISTER_TYPE type, uint32_t vstride, uint32_t width,
                                        uint32_t hstride, bool negate)
{
    m_pAlign1Encoder->SetSrc(index, EU_REGISTER_FILE(src.RegisterFile), src.RegisterNumber, src.SubRegister,
                             type);
    m_pAlign1Encoder->SetSrcRegion(index, vstride, width, hstride);
    m_pAlign1Encoder->Instruction().Set(EUField::SrcField(index, EUField::Src::Negate), negate ? 1 : 0);
}

// An immediate fills the last dword, which otherwise describes source 1. It can therefore only be
// the final operand: index 0 for one-source instructions, index 1 when source 0 is a register.
void CGen4SetupKernelLibrary::SetImmediateSource(unsigned index, EU_REGISTER_TYPE type, uint32_t value)
{
    SEUInstruction& instruction = m_pAlign1Encoder->Instruction();
    instruction.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    instruction.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    instruction.DW[3] = value;
}

RETVAL CGen4SetupKernelLibrary::Append()
{
    return AddInstruction(&m_pAlign1Encoder->Instruction(), EU_INSTRUCTION_SIZE);
}

// Source and destination share one type, so the move never converts between formats.
RETVAL CGen4SetupKernelLibrary::Copy(const SKernelProgramRegister& dst, const SKernelProgramRegister& src,
                                     uint32_t execSize, uint32_t vstride, uint32_t width, uint32_t hstride,
                                     EU_REGISTER_TYPE type, uint32_t predicate, bool invert)
{
    Begin(EU_OPCODE_MOV, execSize, predicate, invert);
    SetDestination(dst, type);
    SetSource(0, src, type, vstride, width, hstride, false);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::CopyImmediate(const SKernelProgramRegister& dst, float value, uint32_t dword)
{
    Begin(EU_OPCODE_MOV, 1, 0, false);
    // The dword argument replaces dst.SubRegister, which is ignored here; one register can thus be
    // filled dword by dword from the same dst.
    SetDestination({dst.RegisterFile, dst.RegisterNumber, dword}, EU_REGISTER_TYPE_F);
    uint32_t bits = 0;
    static_assert(sizeof(bits) == sizeof(value), "a float immediate is one dword");
    // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, not 1.
    memcpy(&bits, &value, sizeof(bits));
    SetImmediateSource(0, EU_REGISTER_TYPE_F, bits);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::CopyImmediatePackedRestrictedFloatVector(const SKernelProgramRegister& dst,
                                                                        uint32_t execSize, uint32_t packed)
{
    Begin(EU_OPCODE_MOV, execSize, 0, false);
    SetDestination(dst, EU_REGISTER_TYPE_F);
    // The VF type packs four 8-bit restricted floats into the one immediate dword, and the
    // hardware expands them to full floats.
    SetImmediateSource(0, EU_REGISTER_TYPE_VF, packed);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::Subtract(const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                                         const SKernelProgramRegister& b, uint32_t predicate)
{
    // Subtraction is an add with the second source negated, so 5 and 3 are computed as 5 + (-3).
    Begin(EU_OPCODE_ADD, 8, predicate, false);
    SetDestination(dst, EU_REGISTER_TYPE_F);
    SetSource(0, a, EU_REGISTER_TYPE_F, 8, 8, 1, false);
    SetSource(1, b, EU_REGISTER_TYPE_F, 8, 8, 1, true);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::VectorByScalar(uint32_t opcode, const SKernelProgramRegister& dst,
                                               const SKernelProgramRegister& a, const SKernelProgramRegister& s,
                                               uint32_t predicate, bool negateScalar)
{
    Begin(opcode, 8, predicate, false);
    SetDestination(dst, EU_REGISTER_TYPE_F);
    SetSource(0, a, EU_REGISTER_TYPE_F, 8, 8, 1, false);
    SetSource(1, s, EU_REGISTER_TYPE_F, 0, 1, 0, negateScalar);
    // A multiply into the null register keeps its product only in the accumulator, where a
    // following mac picks it up. Gen6 updates the accumulator only when the instruction asks for
    // it; without this the mac would add to an old value.
    if (opcode == EU_OPCODE_MUL && IsGen6Core() && dst.RegisterFile == 0 && dst.RegisterNumber == 0 &&
        dst.SubRegister == 0)
    {
        m_pAlign1Encoder->SetAccWrControl(G6HDL::EU_ACCWR_CONTROL_ON);
    }
    return Append();
}

RETVAL CGen4SetupKernelLibrary::ScalarMultiply(const SKernelProgramRegister& dst,
                                               const SKernelProgramRegister& a,
                                               const SKernelProgramRegister& s, uint32_t predicate)
{
    return VectorByScalar(EU_OPCODE_MUL, dst, a, s, predicate, false);
}

// Adds a times the negated scalar to the accumulator, so the product of an earlier multiply has to
// be there still. After a multiply of 2 by 3, a = 4 and s = 1 give 6 - 4 = 2. An instruction in
// between that writes the accumulator would break the pair.
RETVAL CGen4SetupKernelLibrary::ScalarMultiplyAccumulate(const SKernelProgramRegister& dst,
                                                         const SKernelProgramRegister& a,
                                                         const SKernelProgramRegister& s, uint32_t predicate)
{
    return VectorByScalar(EU_OPCODE_MAC, dst, a, s, predicate, true);
}

RETVAL CGen4SetupKernelLibrary::Compare(const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                                        const SKernelProgramRegister& b, uint32_t execSize, uint32_t vstride,
                                        uint32_t width, uint32_t hstride, EU_REGISTER_TYPE type,
                                        EU_CONDITIONAL_MODIFIER cmod, uint32_t predicate, bool invert)
{
    SEUInstruction& instruction = Begin(EU_OPCODE_CMP, execSize, predicate, invert);
    // The modifier selects the relation and sends the per-channel outcome to the flag register,
    // where later predicated instructions read it.
    instruction.Set(EUField::ConditionalModifier, cmod);
    SetDestination(dst, type);
    SetSource(0, a, type, vstride, width, hstride, false);
    SetSource(1, b, type, vstride, width, hstride, false);
    return Append();
}

// The register value is used unscaled, so it must already be in the hardware's jump units, unlike
// the count taken by the other overload.
RETVAL CGen4SetupKernelLibrary::IndexedJump(const SKernelProgramRegister& reg)
{
    Begin(EU_OPCODE_JMPI, 1, 0, false);
    SetDestination({0, kIpRegister, 0}, EU_REGISTER_TYPE_D);
    SetSource(0, {0, kIpRegister, 0}, EU_REGISTER_TYPE_D, 0, 1, 0, false);
    SetSource(1, reg, EU_REGISTER_TYPE_D, 0, 1, 0, false);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::IndexedJump(uint32_t count)
{
    // Rejected before Begin, so a failing call appends nothing and leaves the encoder as it was.
    if (IsGen6Core())
    {
        return RETVAL_FAILURE;
    }
    Begin(EU_OPCODE_JMPI, 1, 0, false);
    SetDestination({0, kIpRegister, 0}, EU_REGISTER_TYPE_D);
    SetSource(0, {0, kIpRegister, 0}, EU_REGISTER_TYPE_D, 0, 1, 0, false);
    // Turns a number of instructions into jump units: 3 instructions at a unit of 2 give 6. jmpi
    // counts from the instruction after itself, so a count of 0 simply falls through.
    SetImmediateSource(1, EU_REGISTER_TYPE_D, count * m_KernelCaps.JumpCountUnit);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::SetFlagRegister(uint32_t flag, uint32_t subRegister, uint32_t value)
{
    Begin(EU_OPCODE_MOV, 1, 0, false);
    // The flag number is added to the base register, so flag 1 is 0x31. With the word type, the
    // subregister selects a 16-bit half of it.
    SetDestination({0, kFlagRegister + flag, subRegister}, EU_REGISTER_TYPE_UW);
    SetImmediateSource(0, EU_REGISTER_TYPE_UW, value);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::AndRegisterImmediate(const SKernelProgramRegister& dst,
                                                     const SKernelProgramRegister& src, uint32_t immediate,
                                                     uint32_t execSize, uint32_t vstride, uint32_t width,
                                                     uint32_t hstride, EU_CONDITIONAL_MODIFIER cmod,
                                                     uint32_t predicate)
{
    SEUInstruction& instruction = Begin(EU_OPCODE_AND, execSize, predicate, false);
    // The modifier tests the result of the AND, so one instruction can mask bits and set the flags
    // from them.
    instruction.Set(EUField::ConditionalModifier, cmod);
    SetDestination(dst, EU_REGISTER_TYPE_D);
    SetSource(0, src, EU_REGISTER_TYPE_D, vstride, width, hstride, false);
    SetImmediateSource(1, EU_REGISTER_TYPE_D, immediate);
    return Append();
}

RETVAL CGen4SetupKernelLibrary::WriteUrbSwizzled(uint32_t dataRegisters, bool endOfThread, bool complete,
                                                 uint32_t offset, EU_URB_SWIZZLE_CONTROL swizzle)
{
    Begin(EU_OPCODE_SEND, 8, 0, false);
    SetDestination(NULL_REGISTER, EU_REGISTER_TYPE_F);
    SetSource(0, Grf(0), EU_REGISTER_TYPE_F, 8, 8, 1, false);
    m_pAlign1Encoder->SetMessageDstRegisterNumber(1);
    m_pAlign1Encoder->SetSharedFunctionID(kUrbSharedFunction);
    SetImmediateSource(1, EU_REGISTER_TYPE_UD,
                       m_pMessageDescriptorLibrary->UrbWrite(dataRegisters + 1, 0, offset, endOfThread, complete,
                                                             true, false, swizzle, EU_URB_OPCODE_WRITE));
    return Append();
}

// The swizzle is the only thing chosen here; length, header and thread end are handled by the
// shared write.
RETVAL CGen4_0SetupKernelLibrary::WriteUrb(uint32_t dataRegisters, bool endOfThread, bool complete,
                                           uint32_t offset)
{
    return WriteUrbSwizzled(dataRegisters, endOfThread, complete, offset, EU_URB_SWIZZLE_CONTROL_TRANSPOSE);
}

RETVAL CGen4_5SetupKernelLibrary::WriteUrb(uint32_t dataRegisters, bool endOfThread, bool complete,
                                           uint32_t offset)
{
    return WriteUrbSwizzled(dataRegisters, endOfThread, complete, offset, EU_URB_SWIZZLE_CONTROL_NONE);
}

} // namespace GHAL3D
