// The instruction builder of the system-routine programs: one instruction at a time in the Align1 or
// Align16 encoder of the routine's code-generator context, appended with AddInstruction, one call per
// instruction. Shared by the generation 4.0-5.75 and generation 6 routines.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"

#include <stdint.h>

// Returns the first failing result of a helper step.
#define SR_CHECK(expr)                                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        const RETVAL r_ = (expr);                                                                            \
        if (Failed(r_))                                                                                      \
        {                                                                                                    \
            return r_;                                                                                       \
        }                                                                                                    \
    } while (false)

namespace GHAL3D
{
namespace SystemRoutine
{

using namespace G4HDL;

// Architecture register numbers (type in the high nibble).
inline constexpr uint32_t kArfNull = 0x00, kArfAddress = 0x10, kArfAccumulator = 0x20, kArfFlag = 0x30,
                          kArfMask = 0x40, kArfMaskStack = 0x50, kArfMaskStackDepth = 0x60, kArfState = 0x70,
                          kArfControl = 0x80, kArfNotification = 0x90, kArfIp = 0xA0,
                          kArfThreadDependency = 0xB0;

// type OR number for the twelve architecture register types; 0 (null) for any other type.
inline uint32_t ArchitectureRegister(uint32_t type, uint32_t number)
{
    return (type & 0x0Fu) == 0 && type <= kArfThreadDependency ? (type | number) : 0u;
}

// A word immediate in both halves of the immediate field.
inline uint32_t WordImmediate(uint32_t value)
{
    return (value & 0xFFFFu) | ((value & 0xFFFFu) << 16);
}

class CBuilder
{
public:
    explicit CBuilder(CGen4CodeGeneratorContext* context) : m_pContext(context) {}

    bool HasStream() const { return m_pContext != nullptr && m_pContext->GetProgramStream() != nullptr; }

    // Starts an Align1 instruction of the opcode with 'channels' channels (1 to 16).
    CBuilder& Begin(uint32_t opcode, uint32_t channels)
    {
        m_pEncoder = m_pContext->m_pAlign1Encoder;
        m_pEncoder->Init();
        return Opcode(opcode, channels);
    }
    // Starts a send (Align1).
    CBuilder& BeginSend(uint32_t channels)
    {
        m_pEncoder = m_pContext->m_pAlign1Encoder;
        m_pEncoder->InitSend();
        return Opcode(EU_OPCODE_SEND, channels);
    }
    // Starts an Align16 instruction.
    CBuilder& BeginAlign16(uint32_t opcode, uint32_t channels)
    {
        m_pEncoder = m_pContext->m_pAlign16Encoder;
        m_pEncoder->Init();
        Opcode(opcode, channels);
        Instruction().Set(EUField::AccessMode, 1);
        return *this;
    }

    // Direct Align1 destination; sub in elements of the type.
    CBuilder& Dst(uint32_t file, uint32_t reg, uint32_t sub, uint32_t type, uint32_t hstride = 1)
    {
        SEUInstruction& i = Instruction();
        i.Set(EUField::DstRegFile, file);
        i.Set(EUField::DstType, type);
        i.Set(EUField::DstRegNum, reg);
        i.Set(EUField::DstSubReg, EUSubRegToBytes(sub, type));
        i.Set(EUField::DstHorzStride, EUHorzStrideCode(hstride));
        i.Set(EUField::DstAddrMode, 0);
        return *this;
    }
    // Register-indirect Align1 destination through a0.0 with a byte immediate.
    CBuilder& DstIndirect(uint32_t file, uint32_t immediate, uint32_t type)
    {
        SEUInstruction& i = Instruction();
        i.Set(EUField::DstRegFile, file);
        i.Set(EUField::DstType, type);
        i.Set(EUField::DstAddrMode, 1);
        i.Set(EUField::DstIndirectAddrSubReg, 0);
        i.Set(EUField::DstIndirectImm, immediate);
        i.Set(EUField::DstHorzStride, 1);
        return *this;
    }
    // Direct Align1 source with region <vs;w,hs>.
    CBuilder& Src(unsigned index, uint32_t file, uint32_t reg, uint32_t sub, uint32_t type, uint32_t vs,
                  uint32_t w, uint32_t hs)
    {
        SEUInstruction& i = Instruction();
        i.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, file);
        i.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
        i.Set(EUField::SrcField(index, EUField::Src::RegNum), reg);
        i.Set(EUField::SrcField(index, EUField::Src::SubReg), EUSubRegToBytes(sub, type));
        i.Set(EUField::SrcField(index, EUField::Src::AddrMode), 0);
        i.Set(EUField::SrcField(index, EUField::Src::VertStride), EUVertStrideCode(vs));
        i.Set(EUField::SrcField(index, EUField::Src::Width), EUWidthCode(w));
        i.Set(EUField::SrcField(index, EUField::Src::HorzStride), EUHorzStrideCode(hs));
        return *this;
    }
    // Scalar source <0;1,0>.
    CBuilder& Scalar(unsigned index, uint32_t file, uint32_t reg, uint32_t sub, uint32_t type)
    {
        return Src(index, file, reg, sub, type, 0, 1, 0);
    }
    // Register-indirect Align1 source through a0.0 with a byte immediate, region <8;8,1>.
    CBuilder& SrcIndirect(unsigned index, uint32_t file, uint32_t immediate, uint32_t type)
    {
        Src(index, file, 0, 0, type, 8, 8, 1);
        SEUInstruction& i = Instruction();
        i.Set(EUField::SrcField(index, EUField::Src::AddrMode), 1);
        i.Set(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg), 0);
        i.Set(EUField::SrcField(index, EUField::Src::IndirectImm), immediate);
        return *this;
    }
    CBuilder& Negate(unsigned index)
    {
        Instruction().Set(EUField::SrcField(index, EUField::Src::Negate), 1);
        return *this;
    }
    CBuilder& Imm(unsigned index, uint32_t type, uint32_t value)
    {
        SEUInstruction& i = Instruction();
        i.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
        i.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
        i.DW[3] = value;
        return *this;
    }
    CBuilder& Condition(uint32_t modifier, uint32_t flagSub = 0)
    {
        Instruction().Set(EUField::ConditionalModifier, modifier);
        Instruction().Set(EUField::FlagSubRegNum, flagSub);
        return *this;
    }
    CBuilder& Predicate(uint32_t control, bool invert = false, uint32_t flagSub = 0)
    {
        Instruction().Set(EUField::PredicateControl, control);
        Instruction().Set(EUField::PredicateInverse, invert ? 1u : 0u);
        Instruction().Set(EUField::FlagSubRegNum, flagSub);
        return *this;
    }
    CBuilder& Saturate()
    {
        Instruction().Set(EUField::Saturate, 1);
        return *this;
    }
    CBuilder& Compressed()
    {
        m_pEncoder->SetCompressionControl(EU_COMPRESSION_CONTROL(2));
        return *this;
    }
    CGen4EUInstructionEncoder& Encoder() { return *m_pEncoder; }
    SEUInstruction& Instruction() { return m_pEncoder->m_Instruction; }

    // Appends the instruction, without channel mask unless normal is asked for.
    RETVAL Emit(bool noMask = true)
    {
        if (noMask)
        {
            m_pEncoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        }
        return m_pContext->AddInstruction(&m_pEncoder->m_Instruction, EU_INSTRUCTION_SIZE);
    }

private:
    CBuilder& Opcode(uint32_t opcode, uint32_t channels)
    {
        uint32_t code = 0;
        while ((1u << code) < channels && code < 4)
        {
            ++code;
        }
        Instruction().Set(EUField::Opcode, opcode);
        Instruction().Set(EUField::ExecSize, code);
        return *this;
    }

    CGen4CodeGeneratorContext* m_pContext;
    CGen4EUInstructionEncoder* m_pEncoder = nullptr;
};

// Points the context at the program stream (null detaches it), with no block ends and scheduling
// parameter 0.
void AttachContext(CGen4CodeGeneratorContext* context, CKernelProgramStream* stream);

// The helpers both generations emit alike; the offset register O is GRF reg, dword sub.
RETVAL EmitNop(CBuilder& b);
RETVAL EmitControlOp(CBuilder& b, uint32_t opcode, uint32_t dword, uint32_t value);
RETVAL EmitMove(CBuilder& b, uint32_t channels, uint32_t df, uint32_t dr, uint32_t sf, uint32_t sr,
                bool compressed);
RETVAL EmitReturnToFixedFunctionThread(CBuilder& b);
// mul Ow sr0.1 threads; add Ow sr0.0 Ow; mul O Ow factor.
RETVAL EmitThreadOffset(CBuilder& b, const S3DKernelHardwareCapabilities& caps, uint32_t factor);
// add (1) O O n:d
RETVAL EmitOffsetAdd(CBuilder& b, const S3DKernelHardwareCapabilities& caps, int32_t n);
// add (1) m(header).2:ud O offset:ud, or mov (1) m(header).2:ud O when asIs.
RETVAL EmitHeaderOffset(CBuilder& b, const S3DKernelHardwareCapabilities& caps, uint32_t header,
                        uint32_t offset, bool asIs);

// Message length, response length and control of an OWord count (2, 4, 8; others 0).
struct SOWordMessage
{
    uint32_t writeLength;
    uint32_t readLength;
    uint32_t control;
};
SOWordMessage OWordMessage(uint32_t owords);

} // namespace SystemRoutine
} // namespace GHAL3D
