// Word building of the channel-parallel sampler conversions: message register B and the payload
// moves, header copy, header dword 2, the send to the sampler and the dependency read, every
// register mapped through the context.
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{
namespace CPSample
{

using namespace G4HDL;

constexpr uint32_t kSamplerSharedFunction = 2;
constexpr uint32_t kDependencyReadByte = 15;
constexpr uint32_t kDependencyReadBit = 1;

// Word building of one conversion: the Align16 encoder, message register B and the operands of the
// instruction, every register mapped through the context.
class CSampleEmitter
{
public:
    CSampleEmitter(const CGen4CPSampleInstruction& i, CGen4CodeGeneratorContext& context)
        : m_I(i), m_Context(context), m_pEncoder(context.m_pAlign16Encoder),
          m_B(context.GetPhysicalRegister(i.m_FirstMRF))
    {
    }

    bool Ready() const { return m_pEncoder != nullptr && m_Context.m_pMessageDescriptorLibrary != nullptr; }
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }
    uint32_t B() const { return m_B; }

    uint32_t SourceReg(unsigned int i) const { return m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(i)]]; }
    uint32_t DestReg(unsigned int r) const { return m_I.m_pDestSlots[m_I.m_pDestFirstSlot[m_I.RegDest(0)] + r]; }
    bool Direct(unsigned int part) const
    {
        return part < 64 && (m_I.m_DirectMRFSlotMask[part / 32] & (1u << (part % 32))) != 0;
    }

    // mov (n) m(B+k).mask:type src; the caller fills the source.
    void BeginMove(uint32_t executionSize, uint32_t mrf, uint32_t mask, uint32_t type, bool noMask)
    {
        LIRFlow::Begin(*m_pEncoder, EU_OPCODE_MOV, executionSize);
        m_pEncoder->SetMaskControl(noMask ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL);
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_MRF, mrf, 0, type, true);
        Word().Set(EUField::DstWriteMask, mask);
    }
    // Register source i: its register and half, replicated component, stride, swizzle (or `swizzle`
    // when given) and modifiers.
    void Source(unsigned int i, uint32_t type, bool negate, bool absolute, bool ownSwizzle = true,
                uint32_t swizzle = CGen4LIRInstruction::kIdentitySwizzle)
    {
        const uint32_t reg = SourceReg(i);
        m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                           m_Context.GetPhysicalSubRegister(reg) + m_I.m_pReplicatedComponent[i],
                           static_cast<EU_REGISTER_TYPE>(type));
        m_pEncoder->SetSrcRegion(0, m_I.m_pReplicateVector[i] != 0 ? 0 : 4);
        if (ownSwizzle)
        {
            swizzle = m_I.m_pSwizzle[m_I.RegSource(i)];
        }
        SetSwizzle(swizzle);
        Word().Set(EUField::SrcField(0, EUField::Src::Negate), negate ? 1 : 0);
        Word().Set(EUField::SrcField(0, EUField::Src::Abs), absolute ? 1 : 0);
    }
    void SetSwizzle(uint32_t swizzle)
    {
        Word().Set(EUField::SrcField(0, EUField::Src::ChanX), swizzle & 3);
        Word().Set(EUField::SrcField(0, EUField::Src::ChanY), (swizzle >> 2) & 3);
        Word().Set(EUField::SrcField(0, EUField::Src::ChanZ), (swizzle >> 4) & 3);
        Word().Set(EUField::SrcField(0, EUField::Src::ChanW), (swizzle >> 6) & 3);
    }
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

    // Write-enable control of generation 6 on the word being built.
    void WriteEnable() { m_pEncoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE); }

    // A payload move of register source i into m(B+k); a modifier on a float parameter makes it F,
    // else it is a raw UD copy.
    RETVAL Move(uint32_t executionSize, uint32_t k, uint32_t mask, unsigned int i, bool negate, bool absolute,
                bool integer, bool noMask = false)
    {
        const uint32_t type = (negate || absolute) && !integer ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD;
        BeginMove(executionSize, m_B + k, mask, type, noMask);
        Source(i, type, negate, absolute);
        return Append();
    }
    // mov (8) m(B):ud g:ud NoMask from the header source's first register.
    RETVAL HeaderCopy(unsigned int i)
    {
        BeginMove(8, m_B, CGen4LIRInstruction::kAllChannels, EU_REGISTER_TYPE_UD, true);
        m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(SourceReg(i)), 0,
                           EU_REGISTER_TYPE_UD);
        return Append();
    }
    // mov (4) m(B).z:ud imm:ud NoMask: header dword 2.
    RETVAL HeaderDword2(uint32_t value, uint32_t executionSize = 4)
    {
        BeginMove(executionSize, m_B, 0x4, EU_REGISTER_TYPE_UD, true);
        KernelLibraryInstructions::SetImmediate(Word(), 0, EU_REGISTER_TYPE_UD, value);
        return Append();
    }
    // The send to the sampler from message register `mrf`, the reply into destination register 0.
    // `src0` is the header GRF for the implied-move form, else the no-move source of `mrf`.
    RETVAL Send(uint32_t mrf, uint32_t descriptor, bool impliedMove = false, uint32_t src0 = 0, bool nullSrc0 = false,
                uint32_t executionSize = 8)
    {
        m_pEncoder->InitSend();
        Word().Set(EUField::ExecSize, EUExecSizeCode(executionSize));
        m_pEncoder->SetMessageDstRegisterNumber(mrf);
        m_pEncoder->SetSharedFunctionID(kSamplerSharedFunction);
        const uint32_t d = DestReg(0);
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(d), 0,
                                EU_REGISTER_TYPE_UD, true);
        Word().Set(EUField::DstWriteMask, CGen4LIRInstruction::kAllChannels);
        if (impliedMove)
        {
            m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, src0, 0, EU_REGISTER_TYPE_UD);
        }
        else if (nullSrc0)
        {
            m_pEncoder->SetSrc(0, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD);
        }
        else
        {
            m_pEncoder->SetSendSrc0NoMove(mrf, EU_REGISTER_TYPE_UD);
        }
        KernelLibraryInstructions::SetImmediate(Word(), 1, EU_REGISTER_TYPE_UD, descriptor);
        return Append();
    }
    // mov (8) null:ud g:ud of reply register r, when the workaround asks for it. The reply fills
    // whole GRFs from the destination's first one, so r counts GRFs from there (in geometry code a
    // destination slot is half a GRF).
    RETVAL DependencyRead(unsigned int r)
    {
        if (m_I.m_RegDestCount == 0 || !IsWorkaroundSet(static_cast<const GhalInterface*>(m_Context.GlobalData()), kDependencyReadByte,
                                                           kDependencyReadBit))
        {
            return RETVAL_SUCCESS;
        }
        LIRFlow::Begin(*m_pEncoder, EU_OPCODE_MOV, 8);
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD, true);
        Word().Set(EUField::DstWriteMask, CGen4LIRInstruction::kAllChannels);
        m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(DestReg(0)) + r, 0,
                           EU_REGISTER_TYPE_UD);
        return Append();
    }
    uint32_t BindingTable() const { return m_Context.GetResourceBindingTableIndex(m_I.GetResourceIndex()); }
    const CGen4MessageDescriptorKernelLibrary& Descriptors() const { return *m_Context.m_pMessageDescriptorLibrary; }
    CGen4CodeGeneratorContext& Context() { return m_Context; }

private:
    const CGen4CPSampleInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align16* m_pEncoder;
    uint32_t m_B;
};

} // namespace CPSample
} // namespace GHAL3D
