// The Align1 word building of the pixel ALU and render-target write conversions: reset, execution
// controls, destinations and sources of allocated registers, immediates and the append of a finished
// word.
#pragma once

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{
namespace PSALUEmission
{

using namespace G4HDL;

// One Align1 word in the context's encoder.
class CPSEmitter
{
public:
    // Keeps references to the instruction and the context, so both must outlive the emitter. The
    // encoder pointer may be null, and the word-building methods use it untested, so callers check
    // Ready() first.
    CPSEmitter(const CGen4LIRInstruction& i, CGen4CodeGeneratorContext& context)
        : m_I(i), m_Context(context), m_pEncoder(context.m_pAlign1Encoder)
    {
    }
    bool Ready() const { return m_pEncoder != nullptr; }
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }

    // Reset, opcode, execution size; `compression` (< 0: left unset) and NoMask when `noMask`.
    void Begin(uint32_t opcode, uint32_t executionSize, int compression, bool noMask)
    {
        m_pEncoder->Init();
        Word().Set(EUField::Opcode, opcode);
        Word().Set(EUField::ExecSize, EUExecSizeCode(executionSize));
        // A negative value is the way to skip the control altogether. EU_COMPRESSION_CONTROL_NONE
        // still goes through the instruction, which may choose a quarter control instead.
        if (compression >= 0)
        {
            m_I.SetCompressionOrQtrControl(*m_pEncoder, static_cast<EU_COMPRESSION_CONTROL>(compression));
        }
        // The mask control depends on this argument alone. Unlike in BeginLIRInstruction, the
        // instruction's own mask flags are not read.
        if (noMask)
        {
            m_pEncoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        }
    }
    // A virtual GRF destination at byte `byteSub`, or message register `mrf` when `mrf` >= 0.
    void Grf(uint32_t reg, uint32_t type, uint32_t byteSub = 0)
    {
        // The byte offset is used as given, and the sub-register of the context's mapping is not
        // added to it.
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), byteSub, type,
                                false);
    }
    void Mrf(uint32_t mrf, uint32_t type) { LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_MRF, mrf, 0, type, false); }
    // Architecture register 0 is the null register, so the result is dropped. This suits an
    // instruction that is wanted for its flag result.
    void Null() { LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_F, false); }
    // Source p: virtual GRF `reg` at `element` (units of `type`), region <v;w,h>, negated.
    void Src(unsigned int p, uint32_t reg, uint32_t element, uint32_t type, uint32_t v, uint32_t w, uint32_t h,
             bool negate = false)
    {
        // `element` counts in units of the type, whereas Grf takes bytes: element 3 of a four-byte
        // type starts at byte 12.
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), element,
                           static_cast<EU_REGISTER_TYPE>(type));
        LIRFlow::SetRegion(Word(), p, v, w, h);
        Word().Set(EUField::SrcField(p, EUField::Src::Negate), negate ? 1 : 0);
    }
    // The region <0;1,0> gives every channel the same element.
    void Scalar(unsigned int p, uint32_t reg, uint32_t element, uint32_t type, bool negate = false)
    {
        Src(p, reg, element, type, 0, 1, 0, negate);
    }
    // The region <8;8,1> reads consecutive elements, eight to a row.
    void Rows(unsigned int p, uint32_t reg, uint32_t type, uint32_t element = 0)
    {
        Src(p, reg, element, type, 8, 8, 1);
    }
    void Immediate(unsigned int p, uint32_t type, uint32_t value)
    {
        KernelLibraryInstructions::SetImmediate(Word(), p, type, value);
    }
    void Arf(uint32_t arf, uint32_t type) { LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, arf, 0, type, false); }
    void ArfSrc(unsigned int p, uint32_t arf, uint32_t type, uint32_t v, uint32_t w, uint32_t h)
    {
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_ARF, arf, 0, static_cast<EU_REGISTER_TYPE>(type));
        LIRFlow::SetRegion(Word(), p, v, w, h);
    }
    void Abs(unsigned int p) { Word().Set(EUField::SrcField(p, EUField::Src::Abs), 1); }
    void Saturate() { Word().Set(EUField::Saturate, 1); }
    // The word has one flag register number, shared by the conditional modifier and the predicate.
    // If Condition and PredicateInverted are both called for a word, the later call decides the
    // flag for both.
    void Condition(uint32_t modifier, uint32_t flag)
    {
        Word().Set(EUField::ConditionalModifier, modifier);
        m_pEncoder->SetFlagRegisterNumber(flag);
    }
    // With the inverse bit set, the instruction acts on the channels whose flag bit is 0.
    void PredicateInverted(uint32_t flag)
    {
        m_pEncoder->SetFlagRegisterNumber(flag);
        Word().Set(EUField::PredicateControl, 1);
        Word().Set(EUField::PredicateInverse, 1);
    }
    CGen4EUInstructionEncoder_Align1& Encoder() { return *m_pEncoder; }
    // Appending does not reset the encoder, so the next word has to start with Begin.
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

private:
    const CGen4LIRInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align1* m_pEncoder;
};

// Returns an int to fit the `compression` parameter of Begin. Sizes other than 16 give NONE, which
// sets the control and does not skip it.
inline int CompressionOf(unsigned int executionSize)
{
    return executionSize == 16 ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
}


} // namespace PSALUEmission

using PSALUEmission::CompressionOf;
using PSALUEmission::CPSEmitter;

} // namespace GHAL3D
