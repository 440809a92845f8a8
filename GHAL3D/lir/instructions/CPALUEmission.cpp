// Align16 word building of the channel-parallel ALU conversions (see CPALUEmission.h).
#include "GHAL3D/lir/instructions/CPALUEmission.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

bool HasExecSizeCode(uint32_t n)
{
    return n == 1 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32;
}

uint32_t ByteSubReg(uint32_t elements, uint32_t type)
{
    return EUSubRegToBytes(elements, type);
}

} // namespace

CCPALUEmitter::CCPALUEmitter(const CGen4CPALUInstruction& instruction, CGen4CodeGeneratorContext& context)
    : m_I(instruction), m_Context(context), m_pEncoder(context.m_pAlign16Encoder)
{
}

SEUInstruction& CCPALUEmitter::Word()
{
    return m_pEncoder->Instruction();
}

uint32_t CCPALUEmitter::Family() const
{
    return m_Context.Platform().RenderCore;
}

void CCPALUEmitter::Begin(uint32_t opcode, uint32_t executionSize, bool send, bool controls)
{
    if (send)
    {
        m_pEncoder->InitSend();
    }
    else
    {
        m_pEncoder->Init();
    }
    Word().Set(EUField::Opcode, opcode);
    if (HasExecSizeCode(executionSize))
    {
        Word().Set(EUField::ExecSize, EUExecSizeCode(executionSize));
    }
    if (controls)
    {
        Controls(*m_pEncoder);
    }
}

void CCPALUEmitter::Controls(CGen4EUInstructionEncoder& encoder) const
{
    const uint8_t flags = m_I.m_Flags.Value;
    m_I.SetCompressionOrQtrControl(encoder, (flags & SGen4LIRInstructionFlags::kSecondHalf) != 0
                                                ? EU_COMPRESSION_CONTROL_SECHALF
                                                : EU_COMPRESSION_CONTROL_NONE);
    encoder.SetMaskControl((flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? EU_MASK_CONTROL_NOMASK
                           : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                                : EU_MASK_CONTROL_NORMAL);
}

void CCPALUEmitter::Predicate()
{
    if (m_I.m_FlagSourceCount == 0)
    {
        return;
    }
    m_pEncoder->SetFlagRegisterNumber(m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[0]]);
    Word().Set(EUField::PredicateControl, LIRFlow::PredicateControlOfSwizzle(m_I.m_pSwizzle[0]));
    Word().Set(EUField::PredicateInverse, m_I.GetPredicateInverse() ? 1 : 0);
}

uint32_t CCPALUEmitter::DestReg(unsigned int j, unsigned int r) const
{
    return m_I.m_pDestSlots[m_I.m_pDestFirstSlot[m_I.RegDest(j)] + r];
}

uint32_t CCPALUEmitter::SourceReg(unsigned int i) const
{
    return m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(i)]];
}

bool CCPALUEmitter::Destination(unsigned int j, uint32_t type, bool allowDirectMRF)
{
    const bool mrf = allowDirectMRF && m_I.m_DirectMRFSlotCount != 0;
    const uint32_t reg = mrf ? m_I.m_FirstMRF : DestReg(j);
    LIRFlow::SetDestination(Word(), mrf ? EU_REGISTER_FILE_MRF : EU_REGISTER_FILE_GRF,
                            m_Context.GetPhysicalRegister(reg),
                            ByteSubReg(m_Context.GetPhysicalSubRegister(reg), type), type, true);
    Word().Set(EUField::DstWriteMask, Written(j));
    Word().Set(EUField::Saturate, m_I.GetDestinationSaturate(j) ? 1 : 0);
    return mrf;
}

void CCPALUEmitter::GrfDestination(uint32_t reg, uint32_t type, uint32_t mask)
{
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                            ByteSubReg(m_Context.GetPhysicalSubRegister(reg), type), type, true);
    Word().Set(EUField::DstWriteMask, mask);
}

void CCPALUEmitter::ArfDestination(uint32_t arf, uint32_t sub, uint32_t type)
{
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, arf, ByteSubReg(sub, type), type, true);
    Word().Set(EUField::DstWriteMask, CGen4LIRInstruction::kAllChannels);
}

void CCPALUEmitter::Source(unsigned int p, unsigned int i, uint32_t type)
{
    const uint32_t reg = SourceReg(i);
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                       m_Context.GetPhysicalSubRegister(reg) + m_I.m_pReplicatedComponent[i],
                       static_cast<EU_REGISTER_TYPE>(type));
    if (m_I.m_pReplicateVector[i] != 0)
    {
        m_pEncoder->SetSrcRegion(p, 0);
    }
    SEUInstruction& word = Word();
    word.Set(EUField::SrcField(p, EUField::Src::Negate), m_I.GetSourceNegate(i) ? 1 : 0);
    word.Set(EUField::SrcField(p, EUField::Src::Abs), m_I.GetSourceAbsolute(i) ? 1 : 0);
    const uint32_t swizzle = m_I.m_pSwizzle[m_I.RegSource(i)];
    word.Set(EUField::SrcField(p, EUField::Src::ChanX), swizzle & 3);
    word.Set(EUField::SrcField(p, EUField::Src::ChanY), (swizzle >> 2) & 3);
    word.Set(EUField::SrcField(p, EUField::Src::ChanZ), (swizzle >> 4) & 3);
    word.Set(EUField::SrcField(p, EUField::Src::ChanW), (swizzle >> 6) & 3);
}

void CCPALUEmitter::GrfSource(unsigned int p, uint32_t reg, uint32_t type, bool withSubRegister)
{
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                       withSubRegister ? m_Context.GetPhysicalSubRegister(reg) : 0,
                       static_cast<EU_REGISTER_TYPE>(type));
}

void CCPALUEmitter::ArfSource(unsigned int p, uint32_t arf, uint32_t sub, uint32_t type)
{
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_ARF, arf, sub, static_cast<EU_REGISTER_TYPE>(type));
}

void CCPALUEmitter::Immediate(unsigned int p, uint32_t type, uint32_t value)
{
    KernelLibraryInstructions::SetImmediate(Word(), p, type, value);
}

RETVAL CCPALUEmitter::Append()
{
    return LIRFlow::Append(m_Context, *m_pEncoder);
}

bool CCPALUEmitter::NeedsCarryOver(unsigned int k, unsigned int j) const
{
    if (m_I.m_AddedSourceCount <= k || j >= m_I.m_RegDestCount)
    {
        return false;
    }
    const unsigned int added = m_I.m_RegSourceCount - m_I.m_AddedSourceCount + k;
    return m_I.m_pSourceSize[m_I.RegSource(added)] != 0 && DestReg(j) != SourceReg(added);
}

RETVAL CCPALUEmitter::CarryOver(unsigned int k, unsigned int j, uint32_t type, uint32_t dependency)
{
    if (!NeedsCarryOver(k, j))
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int added = m_I.m_RegSourceCount - m_I.m_AddedSourceCount + k;
    const uint32_t n = m_I.m_pSourceSize[m_I.RegSource(added)] == 2 ? 8 : m_I.m_ExecutionSize;
    Begin(EU_OPCODE_MOV, n);
    GrfDestination(DestReg(j), type, m_I.AddedRegReadMask(k));
    GrfSource(0, SourceReg(added), type);
    Word().Set(EUField::DependencyControl, dependency);
    return Append();
}

RETVAL CCPALUEmitter::DependencyRead(uint32_t reg, uint32_t executionSize, bool compression)
{
    Begin(EU_OPCODE_MOV, executionSize, false, false);
    if (compression)
    {
        m_I.SetCompressionOrQtrControl(*m_pEncoder, (m_I.m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0
                                                        ? EU_COMPRESSION_CONTROL_SECHALF
                                                        : EU_COMPRESSION_CONTROL_NONE);
    }
    ArfDestination(kNull, 0, EU_REGISTER_TYPE_UD);
    m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), 0, EU_REGISTER_TYPE_UD);
    return Append();
}

} // namespace GHAL3D
