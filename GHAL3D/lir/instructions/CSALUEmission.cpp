// Align1 word building of the channel-serial ALU conversions (see CSALUEmission.h).
#include "GHAL3D/lir/instructions/CSALUEmission.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

// Builds Align1 instruction words one at a time in the encoder owned by the context. Begin resets
// that encoder, the predicate, destination and source setters then fill fields of the same word,
// and Append hands it to the context, so a word must be finished before the next Begin. Operand
// indices go through the instruction's slot tables to allocated register numbers, which are mapped
// to physical ones only as a field is written. The encoder pointer may be null, so Ready must hold
// before anything touches the word. The instruction and context are held by reference and must
// outlive the emitter.
CCSALUEmitter::CCSALUEmitter(const CGen4CSALUInstruction& instruction, CGen4CodeGeneratorContext& context)
    : m_I(instruction), m_Context(context), m_pEncoder(context.m_pAlign1Encoder)
{
}

SEUInstruction& CCSALUEmitter::Word()
{
    return m_pEncoder->Instruction();
}

bool CCSALUEmitter::DirectMRF() const
{
    return m_I.m_DirectMRFSlotCount != 0;
}

unsigned int CCSALUEmitter::Parts(SCSALUPart parts[2]) const
{
    // A compressed word writes its register and the one after it, so message registers 2 and 3 fit
    // one SIMD16 word, while 2 and 6 need two SIMD8 words.
    if (m_I.m_ExecutionSize == 16 && DirectMRF() && m_I.m_SecondMRF != m_I.m_FirstMRF + 1)
    {
        parts[0] = {8, 0};
        parts[1] = {8, 1};
        return 2;
    }
    parts[0] = WholePart();
    return 1;
}

void CCSALUEmitter::Begin(uint32_t opcode, const SCSALUPart& part, bool send)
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
    Word().Set(EUField::ExecSize, EUExecSizeCode(part.ExecutionSize));
    const uint8_t flags = m_I.m_Flags.Value;
    EU_COMPRESSION_CONTROL compression = EU_COMPRESSION_CONTROL_NONE;
    // For a split operation the half alone picks the channels: half 0 gives NONE, half 1 gives
    // SECHALF. The instruction's second-half flag counts only for a whole part that is not 16
    // wide.
    if (!part.Whole())
    {
        compression = part.Half == 1 ? EU_COMPRESSION_CONTROL_SECHALF : EU_COMPRESSION_CONTROL_NONE;
    }
    else if (part.ExecutionSize == 16)
    {
        compression = EU_COMPRESSION_CONTROL_COMPRESSED;
    }
    else if ((flags & SGen4LIRInstructionFlags::kSecondHalf) != 0)
    {
        compression = EU_COMPRESSION_CONTROL_SECHALF;
    }
    m_I.SetCompressionOrQtrControl(*m_pEncoder, compression);
    // NoMask wins when both mask flags are set.
    m_pEncoder->SetMaskControl((flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? EU_MASK_CONTROL_NOMASK
                               : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                                    : EU_MASK_CONTROL_NORMAL);
}

void CCSALUEmitter::Predicate()
{
    if (m_I.m_FlagSourceCount == 0)
    {
        return;
    }
    // Flag source 0 is the first entry of the source table, ahead of RegSource indexing, and its
    // slot value is used directly as the flag register number, without the physical mapping.
    m_pEncoder->SetFlagRegisterNumber(m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[0]]);
    Word().Set(EUField::PredicateControl, 1);
    Word().Set(EUField::PredicateInverse, m_I.GetPredicateInverse() ? 1 : 0);
}

// The result is an allocated number, not a physical one; r steps through the slots of the
// destination. Neither index is range checked.
uint32_t CCSALUEmitter::DestReg(unsigned int j, unsigned int r) const
{
    return m_I.m_pDestSlots[m_I.m_pDestFirstSlot[m_I.RegDest(j)] + r];
}

uint32_t CCSALUEmitter::SourceReg(unsigned int i) const
{
    return m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(i)]];
}

void CCSALUEmitter::Destination(unsigned int j, uint32_t type, const SCSALUPart& part, bool saturate)
{
    if (DirectMRF())
    {
        // A whole part has Half -1 and takes the first message register; when it is compressed,
        // Parts has already established that the second one follows directly.
        const uint32_t mrf = part.Half == 1 ? m_I.m_SecondMRF : m_I.m_FirstMRF;
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_MRF, mrf, 0, type, false);
    }
    else
    {
        GrfDestination(DestReg(j) + part.Offset(), type);
    }
    Word().Set(EUField::Saturate, saturate && m_I.GetDestinationSaturate(j) ? 1 : 0);
}

void CCSALUEmitter::GrfDestination(uint32_t reg, uint32_t type)
{
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), 0, type, false);
}

void CCSALUEmitter::MrfDestination(uint32_t mrf, uint32_t type)
{
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_MRF, mrf, 0, type, false);
}

void CCSALUEmitter::ArfDestination(uint32_t arf, uint32_t type)
{
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, arf, 0, type, false);
}

void CCSALUEmitter::Source(unsigned int p, unsigned int i, uint32_t type, const SCSALUPart& part)
{
    SourceAt(p, i, SourceReg(i) + part.Offset(), type, part);
}

void CCSALUEmitter::SourceAt(unsigned int p, unsigned int i, uint32_t reg, uint32_t type, const SCSALUPart& part)
{
    const bool scalar = m_I.m_pReplicateScalar[i] != 0;
    // A replicated scalar has one value for all channels, so the register passed in, with any half
    // offset, is dropped in favour of the source's own.
    reg = scalar ? SourceReg(i) : reg;
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), m_I.m_pReplicatedComponent[i],
                       static_cast<EU_REGISTER_TYPE>(type));
    if (scalar)
    {
        LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    }
    else
    {
        LIRFlow::SetRegionBySize(Word(), p, part.ExecutionSize);
    }
    Word().Set(EUField::SrcField(p, EUField::Src::Negate), m_I.GetSourceNegate(i) ? 1 : 0);
    Word().Set(EUField::SrcField(p, EUField::Src::Abs), m_I.GetSourceAbsolute(i) ? 1 : 0);
}

// With <4;4,0> and element 1, channels 0-3 read float 1 and channels 4-7 read float 5. The
// source's own negate is not consulted, so a caller that wants it must fold it into the argument.
void CCSALUEmitter::SubspanSource(unsigned int p, unsigned int i, uint32_t element, bool negate,
                                  const SCSALUPart& part)
{
    const bool scalar = m_I.m_pReplicateScalar[i] != 0;
    const uint32_t reg = SourceReg(i) + (scalar ? 0 : part.Offset());
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                       scalar ? m_I.m_pReplicatedComponent[i] : element, EU_REGISTER_TYPE_F);
    if (scalar)
    {
        LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    }
    else
    {
        LIRFlow::SetRegion(Word(), p, 4, 4, 0);
    }
    Word().Set(EUField::SrcField(p, EUField::Src::Negate), negate ? 1 : 0);
    Word().Set(EUField::SrcField(p, EUField::Src::Abs), m_I.GetSourceAbsolute(i) ? 1 : 0);
}

void CCSALUEmitter::LowWordSource(unsigned int p, unsigned int i, uint32_t type, const SCSALUPart& part)
{
    const bool scalar = m_I.m_pReplicateScalar[i] != 0;
    const uint32_t reg = SourceReg(i) + (scalar ? 0 : part.Offset());
    // Word element 2c is the low half of dword component c.
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                       scalar ? 2 * m_I.m_pReplicatedComponent[i] : 0, static_cast<EU_REGISTER_TYPE>(type));
    if (scalar)
    {
        LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    }
    else
    {
        // The stride of 2 counts in elements of the given type, so it must be a word type: channel
        // 3 then reads word 6, the low half of dword 3.
        LIRFlow::SetRegion(Word(), p, 8, 8, 2);
    }
    Word().Set(EUField::SrcField(p, EUField::Src::Negate), m_I.GetSourceNegate(i) ? 1 : 0);
    Word().Set(EUField::SrcField(p, EUField::Src::Abs), m_I.GetSourceAbsolute(i) ? 1 : 0);
}

// Takes no part, so both halves of a split operation read the same element of the source's first
// register.
void CCSALUEmitter::ElementSource(unsigned int p, unsigned int i, uint32_t element)
{
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(SourceReg(i)), element,
                       EU_REGISTER_TYPE_F);
    LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    Word().Set(EUField::SrcField(p, EUField::Src::Negate), m_I.GetSourceNegate(i) ? 1 : 0);
    Word().Set(EUField::SrcField(p, EUField::Src::Abs), m_I.GetSourceAbsolute(i) ? 1 : 0);
}

// Leaves the modifiers as Begin reset them. The register is an allocated number and the caller
// adds any half offset.
void CCSALUEmitter::GrfSource(unsigned int p, uint32_t reg, uint32_t type, const SCSALUPart& part)
{
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), 0,
                       static_cast<EU_REGISTER_TYPE>(type));
    LIRFlow::SetRegionBySize(Word(), p, part.ExecutionSize);
}

void CCSALUEmitter::ArfSource(unsigned int p, uint32_t arf, uint32_t type, const SCSALUPart& part)
{
    m_pEncoder->SetSrc(p, EU_REGISTER_FILE_ARF, arf, 0, static_cast<EU_REGISTER_TYPE>(type));
    LIRFlow::SetRegionBySize(Word(), p, part.ExecutionSize);
}

void CCSALUEmitter::Immediate(unsigned int p, uint32_t type, uint32_t value)
{
    KernelLibraryInstructions::SetImmediate(Word(), p, type, value);
}

// Immediates are indexed by position, registers by the running count. With only position 1
// immediate, positions 0, 1 and 2 take register source 0, immediate 1 and register source 1. The
// count must restart for each part, or the second half would read later sources.
void CCSALUEmitter::SourceOrImmediate(unsigned int p, unsigned int& reg, uint32_t type, const SCSALUPart& part)
{
    if (m_I.m_ImmediateSources.Test(p) && p < m_I.m_ImmediateCount)
    {
        Immediate(p, type, m_I.m_pImmediates[p]);
    }
    else if (reg < m_I.m_RegSourceCount)
    {
        Source(p, reg++, type, part);
    }
}

RETVAL CCSALUEmitter::Append()
{
    return LIRFlow::Append(m_Context, *m_pEncoder);
}

bool CCSALUEmitter::PreviousValueSource(unsigned int j, unsigned int& source) const
{
    if (j >= m_I.m_AddedSourceCount || m_I.m_AddedSourceCount > m_I.m_RegSourceCount)
    {
        return false;
    }
    // Added sources sit at the end of the register sources: with 5 in total and 2 added,
    // destination 1 maps to source 4. The check above keeps this unsigned subtraction from
    // wrapping.
    source = m_I.m_RegSourceCount - m_I.m_AddedSourceCount + j;
    // A source of size zero carries no previous value; the index has been written even then, so
    // use it only on true.
    return m_I.m_pSourceSize[m_I.RegSource(source)] != 0;
}

// Channels the predicate turns off keep what the destination held, so this move has to be appended
// before the predicated operation. Success is also returned when no move is needed.
RETVAL CCSALUEmitter::CopyPrevious(unsigned int j, uint32_t type, bool always)
{
    unsigned int source = 0;
    if (!m_I.IsPredicateInstruction() || !PreviousValueSource(j, source) ||
        (!always && SourceReg(source) == DestReg(j)))
    {
        return RETVAL_SUCCESS;
    }
    const SCSALUPart whole = WholePart();
    Begin(EU_OPCODE_MOV, whole);
    GrfDestination(DestReg(j), type);
    GrfSource(0, SourceReg(source), type, whole);
    return Append();
}

} // namespace GHAL3D
