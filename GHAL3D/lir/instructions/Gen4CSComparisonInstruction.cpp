// CGen4CSComparisonInstruction: creation and layouts, the Align1 compares (with the infinity
// workaround), the pixel-mask discards and alpha tests, folding of one known operand into immediate 1,
// and the value-numbering key.
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Register number of the accumulator in the ARF file. The infinity workaround keeps its masked
// operand there, so the compare needs no scratch GRF from the allocator.
constexpr uint32_t kAcc0 = 0x20;
constexpr uint32_t kCondZ = 1;

// A plain range test: it relies on the enumerators from GEN4_CSIL_CMP_F to
// GEN4_CSIL_DISCARD_FALPHATEST staying contiguous and holding nothing but this class's opcodes.
// Initialize counts on it for its default case.
bool IsComparisonOpcode(uint32_t op)
{
    return op >= GEN4_CSIL_CMP_F && op <= GEN4_CSIL_DISCARD_FALPHATEST;
}

// Builds the Align1 words of one conversion.
class CEmitter
{
public:
    // Only borrows the instruction, the context and the context's encoder. The encoder pointer may
    // be null, so each conversion tests Ready() before it touches Word() or starts an instruction.
    CEmitter(const CGen4CSComparisonInstruction& i, CGen4CodeGeneratorContext& context)
        : m_I(i), m_Context(context), m_pEncoder(context.m_pAlign1Encoder)
    {
    }

    bool Ready() const { return m_pEncoder != nullptr; }
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }

    // Flag destinations precede register destinations in the operand arrays, so operand 0 is the
    // flag when there is one. Callers check m_FlagDestCount first; the KILLPIX and KILLALL forms
    // have no flag destination and do not call this.
    uint32_t FlagDest() const { return m_I.m_pDestSlots[m_I.m_pDestFirstSlot[0]]; }
    // Flag sources come first in the source arrays and are indexed directly, while register
    // sources go through RegSource(i), which accounts for the flags ahead of them.
    uint32_t FlagSource(unsigned int k) const { return m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[k]]; }
    // Gives the number of the source's first register as the allocator knows it;
    // GetPhysicalRegister translates it at the point of use.
    uint32_t SourceReg(unsigned int i) const { return m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(i)]]; }

    // W channels (compressed at 16) with the instruction's mask control, or one channel with none.
    void Begin(uint32_t opcode, unsigned int width, bool noMask)
    {
        // The encoder holds one instruction at a time, so Begin comes first, then the flag,
        // destination and sources, and Append last. Anything set before Begin belongs to the
        // previous word.
        m_pEncoder->Init();
        Word().Set(EUField::Opcode, opcode);
        Word().Set(EUField::ExecSize, EUExecSizeCode(width));
        m_I.SetCompressionOrQtrControl(*m_pEncoder, width == 16 ? EU_COMPRESSION_CONTROL_COMPRESSED
                                                                : EU_COMPRESSION_CONTROL_NONE);
        const uint8_t flags = m_I.m_Flags.Value;
        // The caller's noMask and the instruction's own kNoMask flag win over kNoCMask; normal
        // masking applies when none of them is set. One-channel steps that work on a whole mask
        // word pass noMask, since they would otherwise depend on whether a single channel is
        // enabled.
        m_pEncoder->SetMaskControl(noMask || (flags & SGen4LIRInstructionFlags::kNoMask) != 0
                                       ? EU_MASK_CONTROL_NOMASK
                                   : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                                        : EU_MASK_CONTROL_NORMAL);
    }
    void Condition(uint32_t modifier, uint32_t flag)
    {
        // Condition and Predicate write the same flag register field, so an instruction that uses
        // both must name one flag for the two, as the workaround's middle compare does.
        m_pEncoder->SetFlagRegisterNumber(flag);
        Word().Set(EUField::ConditionalModifier, modifier);
    }
    void Predicate(uint32_t flag, bool invert)
    {
        m_pEncoder->SetFlagRegisterNumber(flag);
        Word().Set(EUField::PredicateControl, 1);
        Word().Set(EUField::PredicateInverse, invert ? 1 : 0);
    }
    // A compare aimed here leaves its result in the flag register alone. The type is still set
    // because it takes part in how the compare is encoded.
    void NullDestination(uint32_t type) { ArfDestination(LIRFlow::kNull, 0, type); }
    void ArfDestination(uint32_t arf, uint32_t byteSubReg, uint32_t type)
    {
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, arf, byteSubReg, type, false);
    }
    // A flag is addressed as a 16-bit word of the flag register. Destinations take a byte offset,
    // so flag 1 becomes byte 2, whereas FlagSourceWord hands the word number itself to SetSrc.
    void FlagDestination(uint32_t flag)
    {
        ArfDestination(KernelLibraryInstructions::kRegisterFlag, EUSubRegToBytes(flag, EU_REGISTER_TYPE_UW),
                       EU_REGISTER_TYPE_UW);
    }
    // Writes one 16-bit word of a register and leaves the rest alone, which matters for the pixel
    // mask because it shares its register with other data. Word 14, for example, is byte 28.
    void GrfWordDestination(uint32_t reg, uint32_t word)
    {
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                                EUSubRegToBytes(word, EU_REGISTER_TYPE_UW), EU_REGISTER_TYPE_UW, false);
    }
    // Register source i per channel (<8;8,1>, a replicated scalar <0;1,0>), with its modifiers unless
    // `plain`.
    void Source(unsigned int p, unsigned int i, uint32_t type, bool plain)
    {
        // The replicate arrays are indexed by register source, not by operand, so flag sources do
        // not shift them.
        const bool scalar = m_I.m_pReplicateScalar[i] != 0;
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(SourceReg(i)),
                           m_I.m_pReplicatedComponent[i], static_cast<EU_REGISTER_TYPE>(type));
        if (scalar)
        {
            LIRFlow::SetRegion(Word(), p, 0, 1, 0);
        }
        else
        {
            LIRFlow::SetRegion(Word(), p, 8, 8, 1);
        }
        // With `plain` the operand is read as it is stored. The bit compares of the infinity
        // workaround need that, because a modifier on an integer type would be integer arithmetic
        // and not a change of the float's sign bit.
        Word().Set(EUField::SrcField(p, EUField::Src::Negate), !plain && m_I.GetSourceNegate(i) ? 1 : 0);
        Word().Set(EUField::SrcField(p, EUField::Src::Abs), !plain && m_I.GetSourceAbsolute(i) ? 1 : 0);
    }
    // One element of a register, broadcast (<0;1,0>).
    void ElementSource(unsigned int p, uint32_t reg, uint32_t element, uint32_t type)
    {
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), element,
                           static_cast<EU_REGISTER_TYPE>(type));
        LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    }
    void FlagSourceWord(unsigned int p, uint32_t flag)
    {
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag, flag,
                           EU_REGISTER_TYPE_UW);
        LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    }
    // Reads one accumulator element per channel, so the region follows the execution size instead
    // of broadcasting.
    void AccSource(unsigned int p, unsigned int width)
    {
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegionBySize(Word(), p, width);
    }
    void Immediate(unsigned int p, uint32_t type, uint32_t value)
    {
        KernelLibraryInstructions::SetImmediate(Word(), p, type, value);
    }
    // Ends the word begun by Begin and hands it to the context. Conversions chain on the returned
    // value, so that no further step is emitted after one has failed.
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

private:
    const CGen4CSComparisonInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align1* m_pEncoder;
};

// The pixel-mask word: element 0 before render core 8, word 14 from it on.
uint32_t MaskWord(const CGen4CodeGeneratorContext& context)
{
    return context.Platform().RenderCore >= GFXCORE_GEN6 ? 14 : 0;
}

// `k` is an operand number, not a register source number: once operand 0 or 1 is an immediate, the
// register sources after it move down by one. The count is tested first to keep Test within the
// immediates that exist.
bool OperandImmediate(const CGen4CSComparisonInstruction& i, unsigned int k)
{
    return k < i.m_ImmediateCount && i.m_ImmediateSources.Test(k);
}

} // namespace

// Stores the identity of the instruction only. The operand arrays do not exist until Initialize
// has run, which is why creation goes through Create.
CGen4CSComparisonInstruction::CGen4CSComparisonInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode,
                                                           unsigned int executionSize)
    : CGen4LIRInstruction(GEN4_LIR_CS_COMPARISON, executionSize), m_Opcode(opcode), m_Platform(platform)
{
}

RETVAL CGen4CSComparisonInstruction::Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode,
                                            unsigned int executionSize, unsigned int size,
                                            CGen4CSComparisonInstruction*& out)
{
    // Cleared before the first check, so a caller that gets a failure for an unsupported render
    // core sees null and not a stale pointer.
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CSComparisonInstruction(platform, opcode, executionSize),
                        [size](CGen4CSComparisonInstruction& i) { return i.Initialize(size); }, out);
}

// Makes an instruction with another opcode from a model: same execution size, flags, SIMD
// reduction state, scalar value, comparison and flag destination. Source slots, source modifiers
// and immediates are not copied and are left to the caller.
RETVAL CGen4CSComparisonInstruction::Create(PLATFORM_STR platform, const CGen4CSComparisonInstruction& model,
                                            GEN4_CSIL_OPCODE opcode, unsigned int size,
                                            CGen4CSComparisonInstruction*& out)
{
    const RETVAL result = Create(platform, opcode, model.m_ExecutionSize, size, out);
    if (Failed(result))
    {
        return result;
    }
    out->m_Flags = model.m_Flags;
    out->m_SimdReductionState = model.m_SimdReductionState;
    out->m_ScalarValue = model.m_ScalarValue;
    out->SetComparison(model.m_Comparison);
    // The two opcodes may differ in flag destinations, so the smaller count is used. From CMP_F to
    // DISCARD_CMP_F one flag is carried over; from CMP_F to DISCARD_KILLALL none is, because the
    // new instruction has no slot for it.
    const unsigned int flags = out->m_FlagDestCount < model.m_FlagDestCount ? out->m_FlagDestCount
                                                                             : model.m_FlagDestCount;
    for (unsigned int f = 0; f < flags; ++f)
    {
        // Copies no more registers than both sides hold, which keeps the loop inside the slot
        // arrays of each.
        const uint32_t n = out->m_pDestSize[f] < model.m_pDestSize[f] ? out->m_pDestSize[f] : model.m_pDestSize[f];
        for (uint32_t r = 0; r < n; ++r)
        {
            out->m_pDestSlots[out->m_pDestFirstSlot[f] + r] = model.m_pDestSlots[model.m_pDestFirstSlot[f] + r];
        }
    }
    return result;
}

void CGen4CSComparisonInstruction::Delete(CGen4CSComparisonInstruction*& instruction)
{
    // The base Delete takes a reference to a base pointer, which a derived pointer cannot bind to.
    // The local copy receives its changes, so the caller's own pointer has to be nulled
    // separately.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Turns the opcode into operand counts and sizes and allocates the arrays. The order matters:
// counts first, then the size arrays, then the sizes written into them, then the operand arrays
// built for those sizes.
RETVAL CGen4CSComparisonInstruction::Initialize(unsigned int size)
{
    // Opcodes outside the family stop here, so the default case below can only be one of the two
    // alpha tests.
    if (!IsComparisonOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    // Register-source sizes of the opcode's row; 0 ends the list.
    unsigned int sizes[3] = {0, 0, 0};
    m_FlagSourceCount = 0;
    // One flag destination and no register destination is the common shape; the cases below change
    // only what differs.
    m_FlagDestCount = 1;
    m_RegDestCount = 0;
    switch (m_Opcode)
    {
    case GEN4_CSIL_CMP_F:
    case GEN4_CSIL_CMPN_F:
    case GEN4_CSIL_CMP_D:
    case GEN4_CSIL_CMP_UD:
        sizes[0] = sizes[1] = size;
        break;
    case GEN4_CSIL_DISCARD_CMP_F:
    case GEN4_CSIL_DISCARD_CMP_D:
    case GEN4_CSIL_DISCARD_CMP_UD:
        // The third source is the register with the pixel mask, one register whatever the
        // execution size. It is read and also written back by the conversion.
        sizes[0] = sizes[1] = size;
        sizes[2] = 1;
        break;
    case GEN4_CSIL_DISCARD_KILLPIX:
        // Source 0 is the mask register and source 1 the kill register. Both are modified in
        // place, with no destination declared.
        sizes[0] = sizes[1] = 1;
        m_FlagDestCount = 0;
        break;
    case GEN4_CSIL_DISCARD_KILLPIX_PREDICATED:
        // Flag source 0 is the discard flag and flag source 1 the predicate; the single register
        // destination is a scratch for the conversion.
        sizes[0] = 1;
        m_FlagSourceCount = 2;
        m_FlagDestCount = 0;
        m_RegDestCount = 1;
        break;
    case GEN4_CSIL_DISCARD_KILLALL:
        sizes[0] = 1;
        m_FlagDestCount = 0;
        break;
    default: // the alpha tests
        // Source 0 is the per-channel value, source 1 the register with the value to compare
        // against and source 2 the mask register.
        sizes[0] = size;
        sizes[1] = sizes[2] = 1;
        break;
    }
    m_RegSourceCount = 0;
    // Stops at the first zero, so the sizes must be packed from the front. A `size` of 0 leaves a
    // compare without register sources, and its conversion then returns failure.
    while (m_RegSourceCount < 3 && sizes[m_RegSourceCount] != 0)
    {
        ++m_RegSourceCount;
    }
    // One immediate per register source, and at least one, lets any operand be folded into the
    // immediate of its own number. The count is only ever raised, so a larger one set earlier
    // survives.
    const unsigned int immediates = m_RegSourceCount > 1 ? m_RegSourceCount : 1;
    if (m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        m_pSourceSize[RegSource(i)] = sizes[i];
    }
    if (m_RegDestCount != 0)
    {
        m_pDestSize[RegDest(0)] = 1;
    }
    return AllocateOperandArrays();
}

void CGen4CSComparisonInstruction::SetComparison(SHADER_COMPARISON comparison)
{
    // NONE is ignored rather than stored, so copying from a model without a comparison keeps the
    // value already here.
    if (comparison != SHADER_COMPARISON_NONE)
    {
        m_Comparison = comparison;
    }
}

void CGen4CSComparisonInstruction::SetSourceNegate(unsigned int source, bool on)
{
    // Only the first kModifiedSources sources carry modifiers. Setting one on a later source does
    // nothing, and the getters answer false for it.
    if (source < kModifiedSources)
    {
        m_Negate[source] = on;
    }
}

bool CGen4CSComparisonInstruction::GetSourceNegate(unsigned int source) const
{
    return source < kModifiedSources && m_Negate[source];
}

void CGen4CSComparisonInstruction::SetSourceAbsolute(unsigned int source, bool on)
{
    if (source < kModifiedSources)
    {
        m_Absolute[source] = on;
    }
}

bool CGen4CSComparisonInstruction::GetSourceAbsolute(unsigned int source) const
{
    return source < kModifiedSources && m_Absolute[source];
}

// Covers the discards but not the plain compares. A discard changes the pixel mask through a
// register that is listed as a source, so its destinations alone do not show that it has an
// effect.
bool CGen4CSComparisonInstruction::IsOutputInstruction() const
{
    return m_Opcode >= GEN4_CSIL_DISCARD_CMP_F && m_Opcode <= GEN4_CSIL_DISCARD_FALPHATEST;
}

bool CGen4CSComparisonInstruction::ExtendSourceLiveRanges() const
{
    // The conversion writes the scratch register in its first step and reads the mask register in
    // its last. If the two shared a register, the mask would be overwritten before it was used.
    return m_Opcode == GEN4_CSIL_DISCARD_KILLPIX_PREDICATED || CGen4LIRInstruction::ExtendSourceLiveRanges();
}

void CGen4CSComparisonInstruction::UpdateRegDestinationSimdMaskTable(unsigned int destination,
                                                                     CSimdMaskTable& table) const
{
    // The scratch destination holds packed 16-bit masks written without channel masking, not one
    // value per channel, so it gets no entry from the base class.
    if (m_Opcode != GEN4_CSIL_DISCARD_KILLPIX_PREDICATED)
    {
        CGen4LIRInstruction::UpdateRegDestinationSimdMaskTable(destination, table);
    }
}

// Maps a comparison to the hardware condition, or to the opposite one when `negated`. Comparison 2
// gives 1 (kCondZ) directly and 2 negated; the other pairs are 3 with 6 and 4 with 5. Both tables
// must change together. Values above 6 return false and leave `modifier` untouched.
bool CGen4CSComparisonInstruction::ConditionalModifier(uint32_t comparison, bool negated, uint32_t& modifier)
{
    static const uint32_t kDirect[] = {0, 3, 1, 4, 5, 2, 6};
    static const uint32_t kNegated[] = {0, 6, 2, 5, 4, 1, 3};
    if (comparison > 6)
    {
        return false;
    }
    modifier = negated ? kNegated[comparison] : kDirect[comparison];
    return true;
}

RETVAL CGen4CSComparisonInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    // The opcode fixes the operand type and the kind of sequence. CMPN_F takes the same path as
    // CMP_F with another EU opcode.
    switch (m_Opcode)
    {
    case GEN4_CSIL_CMP_F: return ConvertComparisonInstruction(EU_OPCODE_CMP, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_CMPN_F: return ConvertComparisonInstruction(EU_OPCODE_CMPN, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_CMP_D: return ConvertComparisonInstruction(EU_OPCODE_CMP, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_CMP_UD: return ConvertComparisonInstruction(EU_OPCODE_CMP, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_DISCARD_CMP_F: return ConvertDiscardComparisonInstruction(EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_DISCARD_CMP_D: return ConvertDiscardComparisonInstruction(EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_DISCARD_CMP_UD: return ConvertDiscardComparisonInstruction(EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_DISCARD_KILLPIX: return Convert_DISCARD_KILLPIX(context);
    case GEN4_CSIL_DISCARD_KILLPIX_PREDICATED: return Convert_DISCARD_KILLPIX_PREDICATED(context);
    case GEN4_CSIL_DISCARD_KILLALL: return Convert_DISCARD_KILLALL(context);
    case GEN4_CSIL_DISCARD_UDALPHATEST: return Convert_DISCARD_UDALPHATEST(context);
    case GEN4_CSIL_DISCARD_FALPHATEST: return Convert_DISCARD_FALPHATEST(context);
    default: return RETVAL_FAILURE;
    }
}

// Emits one compare into the flag, or, with the infinity workaround and a register as operand 1, a
// sequence that settles equal infinities by their bits and leaves the other channels to an
// ordinary compare.
RETVAL CGen4CSComparisonInstruction::ConvertComparisonInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                                  CGen4CodeGeneratorContext& context) const
{
    CEmitter e(*this, context);
    const unsigned int w = m_ExecutionSize;
    uint32_t modifier = 0;
    if (!e.Ready() || (w != 8 && w != 16) || m_FlagDestCount == 0 || m_RegSourceCount == 0 ||
        !ConditionalModifier(m_Comparison, false, modifier))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t flag = e.FlagDest();
    const bool immediate = OperandImmediate(*this, 1);
    // An immediate operand 1 takes the single compare even when the workaround is set; the longer
    // sequence reads both operands from registers.
    if (!m_InfinityWorkaround || immediate)
    {
        e.Begin(op, w, false);
        e.Condition(modifier, flag);
        e.NullDestination(type);
        e.Source(0, 0, type, false);
        if (immediate)
        {
            e.Immediate(1, type, m_pImmediates[1]);
        }
        else if (m_RegSourceCount > 1)
        {
            e.Source(1, 1, type, false);
        }
        return e.Append();
    }
    if (m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    // The steps below mark equal infinities with a set bit, which is the opposite of what NE
    // wants. NE is therefore computed as equality and the whole flag inverted at the end.
    const bool notEqual = m_Comparison == SHADER_COMPARISON_NE;
    // Same bits; of those, the same infinity; elsewhere the plain compare.
    e.Begin(op, w, false);
    e.Condition(kCondZ, flag);
    // Both operands are compared as UD, so a set bit means identical bits. This alone is not
    // enough: two identical NaNs such as 0x7FC00000 would match, though they are unequal as
    // floats.
    e.NullDestination(EU_REGISTER_TYPE_UD);
    e.Source(0, 0, EU_REGISTER_TYPE_UD, true);
    e.Source(1, 1, EU_REGISTER_TYPE_UD, true);
    RETVAL result = e.Append();
    if (Succeeded(result))
    {
        // Clears the sign bit, so that 0x7F800000 and 0xFF800000 look the same to the next step.
        // Only channels with identical operands are written, and only those are read from the
        // accumulator afterwards.
        e.Begin(EU_OPCODE_AND, w, false);
        e.Predicate(flag, false);
        e.ArfDestination(kAcc0, 0, EU_REGISTER_TYPE_UD);
        e.Source(0, 0, EU_REGISTER_TYPE_UD, true);
        e.Immediate(1, EU_REGISTER_TYPE_UD, 0x7FFFFFFF);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // Runs where the bits matched and narrows the flag to infinities. Two 1.0 operands
        // (0x3F800000) and two NaNs drop to 0 here; two infinities stay at 1. Channels that did
        // not match are skipped and keep their 0.
        e.Begin(op, w, false);
        e.Predicate(flag, false);
        e.Condition(kCondZ, flag);
        e.NullDestination(EU_REGISTER_TYPE_UD);
        e.AccSource(0, w);
        e.Immediate(1, EU_REGISTER_TYPE_UD, 0x7F800000);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(op, w, false);
        // The inverted predicate selects the channels still at 0. They get the float compare's
        // result, so 1.0 against 1.0 becomes 1 again for EQ, while equal infinities keep the bit
        // they already have.
        e.Predicate(flag, true);
        e.Condition(notEqual ? kCondZ : modifier, flag);
        e.NullDestination(type);
        e.Source(0, 0, type, true);
        e.Source(1, 1, type, true);
        result = e.Append();
    }
    if (Succeeded(result) && notEqual)
    {
        e.Begin(EU_OPCODE_NOT, 1, false);
        e.FlagDestination(flag);
        e.FlagSourceWord(0, flag);
        result = e.Append();
    }
    return result;
}

// Computes a flag word of the pixels to keep and ANDs it into the pixel mask word.
RETVAL CGen4CSComparisonInstruction::ConvertDiscardComparisonInstruction(EU_REGISTER_TYPE type,
                                                                         CGen4CodeGeneratorContext& context) const
{
    CEmitter e(*this, context);
    const unsigned int w = m_ExecutionSize;
    uint32_t modifier = 0;
    // The comparison describes the pixels to discard, but the AND needs a 1 for each pixel that
    // stays, hence the negated modifier: comparison 2 is emitted with condition 2 instead of 1.
    if (!e.Ready() || (w != 8 && w != 16) || m_FlagDestCount == 0 || m_RegSourceCount < 2 ||
        !ConditionalModifier(m_Comparison, true, modifier))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t flag = e.FlagDest();
    const bool immediate = OperandImmediate(*this, 1);
    // Folding operand 1 into an immediate removes its register source, and the mask register moves
    // from source 2 to source 1.
    const unsigned int maskSource = immediate ? 1 : 2;
    if (maskSource >= m_RegSourceCount)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = e.SourceReg(maskSource), word = MaskWord(context);
    // Preset to all ones because the compare writes only the bits of channels that run. A channel
    // that is switched off keeps its 1, so its pixel stays in the mask.
    e.Begin(EU_OPCODE_MOV, 1, true);
    e.FlagDestination(flag);
    e.Immediate(0, EU_REGISTER_TYPE_UW, 0xFFFF);
    RETVAL result = e.Append();
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_CMP, w, false);
        e.Condition(modifier, flag);
        e.NullDestination(type);
        e.Source(0, 0, type, false);
        if (immediate)
        {
            e.Immediate(1, type, m_pImmediates[1]);
        }
        else
        {
            e.Source(1, 1, type, false);
        }
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // One word operation handles all the pixels at once. It can only clear bits, so pixels
        // removed by an earlier discard stay removed.
        e.Begin(EU_OPCODE_AND, 1, true);
        e.GrfWordDestination(mask, word);
        e.FlagSourceWord(0, flag);
        e.ElementSource(1, mask, word, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    return result;
}

// The kill register holds bits of pixels to keep in its low byte. They are moved to the byte of
// the half this instruction covers, the other byte is filled with ones, and the result is ANDed
// into the mask.
RETVAL CGen4CSComparisonInstruction::Convert_DISCARD_KILLPIX(CGen4CodeGeneratorContext& context) const
{
    CEmitter e(*this, context);
    if (!e.Ready() || m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = e.SourceReg(0), kill = e.SourceReg(1), word = MaskWord(context);
    RETVAL result = RETVAL_SUCCESS;
    // For the second half, a kill word of 0x00F0 becomes 0xF000 after the shift and 0xF0FF after
    // the OR, so the first eight pixels are untouched. The shift must come first, or the filler
    // would be moved along with the bits.
    if ((m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0)
    {
        e.Begin(EU_OPCODE_SHL, 1, true);
        e.GrfWordDestination(kill, 0);
        e.ElementSource(0, kill, 0, EU_REGISTER_TYPE_UW);
        e.Immediate(1, EU_REGISTER_TYPE_UW, 8);
        result = e.Append();
        if (Succeeded(result))
        {
            e.Begin(EU_OPCODE_OR, 1, true);
            e.GrfWordDestination(kill, 0);
            e.ElementSource(0, kill, 0, EU_REGISTER_TYPE_UW);
            e.Immediate(1, EU_REGISTER_TYPE_UW, 0x00FF);
            result = e.Append();
        }
    }
    else
    {
        // For the first half the bits are already in place: 0x00F0 becomes 0xFFF0, and the upper
        // eight pixels pass the AND unchanged.
        e.Begin(EU_OPCODE_OR, 1, true);
        e.GrfWordDestination(kill, 0);
        e.ElementSource(0, kill, 0, EU_REGISTER_TYPE_UW);
        e.Immediate(1, EU_REGISTER_TYPE_UW, 0xFF00);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_AND, 1, true);
        e.GrfWordDestination(mask, word);
        e.ElementSource(0, mask, word, EU_REGISTER_TYPE_UW);
        e.ElementSource(1, kill, 0, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    return result;
}

RETVAL CGen4CSComparisonInstruction::Convert_DISCARD_KILLPIX_PREDICATED(CGen4CodeGeneratorContext& context) const
{
    CEmitter e(*this, context);
    // Needs both flags, the mask and the scratch register. The scratch is an operand of the
    // instruction because two words have to be held while the flag register is reused.
    if (!e.Ready() || m_FlagSourceCount < 2 || m_RegSourceCount < 1 || m_RegDestCount < 1)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = e.SourceReg(0), word = MaskWord(context);
    const uint32_t scratch = m_pDestSlots[m_pDestFirstSlot[RegDest(0)]];
    // T (scratch word 0) = the pixels the predicate selects and the discard flag marks, T = not T: the
    // mask keeps the others. The flags hold bits of the channels an if or a loop left out too, which
    // their comparisons never wrote: T keeps only the channels this instruction runs on, which a
    // comparison sets in the discard flag, saved in scratch word 1 meanwhile and restored.
    const uint32_t discard = e.FlagSource(0), predicate = e.FlagSource(1);
    // An inverse predicate is resolved here, once, so that from this point a 1 in T means a
    // selected channel in either case.
    e.Begin(m_PredicateInverse ? EU_OPCODE_NOT : EU_OPCODE_MOV, 1, true);
    e.GrfWordDestination(scratch, 0);
    e.FlagSourceWord(0, predicate);
    RETVAL result = e.Append();
    // T = the discard flag and T.
    const auto keepDiscarded = [&]()
    {
        e.Begin(EU_OPCODE_AND, 1, true);
        e.GrfWordDestination(scratch, 0);
        e.FlagSourceWord(0, discard);
        e.ElementSource(1, scratch, 0, EU_REGISTER_TYPE_UW);
        return e.Append();
    };
    if (Succeeded(result))
    {
        result = keepDiscarded();
    }
    if (Succeeded(result))
    {
        // Saved before the flag register is overwritten as the destination of the compare below.
        e.Begin(EU_OPCODE_MOV, 1, true);
        e.GrfWordDestination(scratch, 1);
        e.FlagSourceWord(0, discard);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // Cleared to 0, unlike the all-ones preset of the other discards: here a channel that does
        // not run must end up as 0, so that it drops out of T.
        e.Begin(EU_OPCODE_MOV, 1, true);
        e.FlagDestination(discard);
        e.Immediate(0, EU_REGISTER_TYPE_UW, 0);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // Equal in every channel that runs: those channels' bits.
        e.Begin(EU_OPCODE_CMP, m_ExecutionSize, false);
        // A word compared with itself is equal in each channel, so the condition sets exactly the
        // bits of the channels that run. What T holds does not matter.
        e.Condition(kCondZ, discard);
        e.NullDestination(EU_REGISTER_TYPE_UW);
        e.ElementSource(0, scratch, 0, EU_REGISTER_TYPE_UW);
        e.ElementSource(1, scratch, 0, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    // The flag now holds the running channels, so the same AND limits T to them. With predicate
    // 0x00FF, discard flag 0x0F0F and running channels 0x00FC, T goes from 0x00FF to 0x000F and
    // then to 0x000C.
    if (Succeeded(result))
    {
        result = keepDiscarded();
    }
    if (Succeeded(result))
    {
        // The discard flag is a source, so its value is put back for whatever reads it after this
        // instruction.
        e.Begin(EU_OPCODE_MOV, 1, true);
        e.FlagDestination(discard);
        e.ElementSource(0, scratch, 1, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // T marks pixels to remove and the mask marks pixels to keep. In the example above 0x000C
        // becomes 0xFFF3, and the AND clears just those two pixels.
        e.Begin(EU_OPCODE_NOT, 1, true);
        e.GrfWordDestination(scratch, 0);
        e.ElementSource(0, scratch, 0, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_AND, 1, true);
        e.GrfWordDestination(mask, word);
        e.ElementSource(0, scratch, 0, EU_REGISTER_TYPE_UW);
        e.ElementSource(1, mask, word, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    return result;
}

RETVAL CGen4CSComparisonInstruction::Convert_DISCARD_KILLALL(CGen4CodeGeneratorContext& context) const
{
    CEmitter e(*this, context);
    if (!e.Ready() || m_RegSourceCount < 1)
    {
        return RETVAL_FAILURE;
    }
    // Clears the mask word without channel masking, so the pixels go whether or not their channels
    // are running.
    e.Begin(EU_OPCODE_MOV, 1, true);
    e.GrfWordDestination(e.SourceReg(0), MaskWord(context));
    e.Immediate(0, EU_REGISTER_TYPE_UW, 0);
    return e.Append();
}

RETVAL CGen4CSComparisonInstruction::Convert_DISCARD_UDALPHATEST(CGen4CodeGeneratorContext& context) const
{
    if (m_ExecutionSize != 8 && m_ExecutionSize != 16)
    {
        return RETVAL_FAILURE;
    }
    return ConvertAlphaTest(EU_REGISTER_TYPE_UD, m_ExecutionSize, context);
}

RETVAL CGen4CSComparisonInstruction::Convert_DISCARD_FALPHATEST(CGen4CodeGeneratorContext& context) const
{
    // The width is fixed at 16 here, while the UD form uses the instruction's own size and
    // therefore checks it.
    return ConvertAlphaTest(EU_REGISTER_TYPE_F, 16, context);
}

// Keeps the pixels whose value passes the comparison with one reference element. The modifier is
// not negated, in contrast to the discard compares, because here the comparison names the pixels
// that stay.
RETVAL CGen4CSComparisonInstruction::ConvertAlphaTest(EU_REGISTER_TYPE type, unsigned int width,
                                                      CGen4CodeGeneratorContext& context) const
{
    CEmitter e(*this, context);
    uint32_t modifier = 0;
    if (!e.Ready() || m_FlagDestCount == 0 || m_RegSourceCount < 3 || m_Comparison == SHADER_COMPARISON_NONE ||
        !ConditionalModifier(m_Comparison, false, modifier))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t flag = e.FlagDest(), mask = e.SourceReg(2);
    e.Begin(EU_OPCODE_MOV, 1, true);
    // Channels the compare does not write keep their 1, as in the discard compares.
    e.FlagDestination(flag);
    e.Immediate(0, EU_REGISTER_TYPE_UW, 0xFFFF);
    RETVAL result = e.Append();
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_CMP, width, false);
        e.Condition(modifier, flag);
        e.NullDestination(type);
        e.Source(0, 0, type, false);
        // Overrides the region chosen by Source, so the value is read per channel even if the
        // source is marked as a replicated scalar.
        LIRFlow::SetRegion(e.Word(), 0, 8, 8, 1);
        // Element 3 of the register is broadcast, so all channels are compared with the same
        // value.
        e.ElementSource(1, e.SourceReg(1), 3, type);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_AND, 1, true);
        e.GrfWordDestination(mask, 0);
        e.FlagSourceWord(0, flag);
        e.ElementSource(1, mask, 0, EU_REGISTER_TYPE_UW);
        result = e.Append();
    }
    return result;
}

// Rewrites the instruction in place when exactly one of its first two operands is a known
// constant; `replacement` stays null throughout. An opcode or operand that does not qualify is
// left as it is and reported as success.
RETVAL CGen4CSComparisonInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable*,
                                                     CGen4RegImmedMap* map)
{
    replacement = nullptr;
    EU_REGISTER_TYPE type = EU_REGISTER_TYPE_F;
    switch (m_Opcode)
    {
    case GEN4_CSIL_CMP_F:
    case GEN4_CSIL_CMPN_F:
    case GEN4_CSIL_DISCARD_CMP_F: break;
    case GEN4_CSIL_CMP_D:
    case GEN4_CSIL_DISCARD_CMP_D: type = EU_REGISTER_TYPE_D; break;
    case GEN4_CSIL_CMP_UD:
    case GEN4_CSIL_DISCARD_CMP_UD: type = EU_REGISTER_TYPE_UD; break;
    default: return RETVAL_SUCCESS;
    }
    if (m_AddedSourceCount != 0 || map == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    bool known[2] = {false, false}, wasImmediate[2] = {false, false};
    uint32_t value[2] = {0, 0};
    unsigned int reg[2] = {0, 0};
    unsigned int seen = 0;
    for (unsigned int k = 0; k < 2 && k < m_ImmediateCount; ++k)
    {
        if (OperandImmediate(*this, k))
        {
            known[k] = wasImmediate[k] = true;
            value[k] = m_pImmediates[k];
            ++seen;
            continue;
        }
        // Turns an operand number into a register source number. If operand 0 is already an
        // immediate, operand 1 is register source 0.
        reg[k] = k - seen;
        if (reg[k] >= m_RegSourceCount)
        {
            return RETVAL_SUCCESS;
        }
        // A negated UD source answers "not constant" here.
        const RETVAL result = FindImmediate(reg[k], type, GetSourceAbsolute(reg[k]), GetSourceNegate(reg[k]), map,
                                            known[k], value[k]);
        if (Failed(result))
        {
            return result;
        }
        // Every register of a 16-channel source must hold the same constant.
        const unsigned int s = RegSource(reg[k]);
        uint32_t first = 0;
        bool here = false;
        // Fetches the stored constant again because value[k] was obtained with the source's
        // modifiers. The registers in the loop below are read without them, so they must be
        // compared with an unmodified first value.
        map->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s]], here, first);
        // A replicated scalar is skipped, since one element feeds all its channels and further
        // registers do not matter.
        for (unsigned int r = 1; known[k] && m_pReplicateScalar[reg[k]] == 0 && r < m_pSourceSize[s]; ++r)
        {
            uint32_t other = 0;
            map->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s] + r], here, other);
            known[k] = here && other == first;
        }
    }
    // Equal states mean that there is nothing to fold or that both operands are constant, which is
    // not evaluated here. An instruction that already has an immediate operand is not folded a
    // second time.
    if (known[0] == known[1] || wasImmediate[0] || wasImmediate[1])
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int k = known[0] ? 0 : 1;
    // For CMPN only operand 1 may be folded; its operands are never swapped.
    if (m_Opcode == GEN4_CSIL_CMPN_F && k != 1)
    {
        return RETVAL_SUCCESS;
    }
    if (k == 1)
    {
        // The operands are already in the right order, so the comparison stays as it is. In both
        // branches the constant ends up in immediate 1, the one the conversions read.
        ConvertRegSourceToImmediate(1, value[1], 0);
        return RETVAL_SUCCESS;
    }
    // Operand 0 known: operand 1 moves to 0 (with its modifiers), the constant to immediate 1.
    ConvertRegSourceToImmediate(0, value[0], 1);
    // Swapping the operands mirrors the comparison, it does not negate it: 5 < x becomes x > 5,
    // and 5 >= x becomes x <= 5. EQ and NE read the same both ways and fall to the default.
    switch (m_Comparison)
    {
    case SHADER_COMPARISON_GT: m_Comparison = SHADER_COMPARISON_LT; break;
    case SHADER_COMPARISON_GE: m_Comparison = SHADER_COMPARISON_LE; break;
    case SHADER_COMPARISON_LT: m_Comparison = SHADER_COMPARISON_GT; break;
    case SHADER_COMPARISON_LE: m_Comparison = SHADER_COMPARISON_GE; break;
    default: break;
    }
    return RETVAL_SUCCESS;
}

// Builds the key by which value numbering recognises equal instructions. A field that changes the
// emitted words has to be part of it, or two different compares could be taken for one.
RETVAL CGen4CSComparisonInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CSComparisonValueNumberingHashKey;
    key = nullptr;
    // The key has arrays of fixed size. An instruction that does not fit is refused before
    // anything is allocated, and `key` stays null.
    if (m_ImmediateCount > Key::kImmediates || m_SourceSlotCount > Key::kSourceSlots ||
        m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    result = CGen4LIRInstruction::CreateHashKey(key);
    if (Failed(result))
    {
        // The key was already allocated, so it is released here rather than handed back half
        // filled.
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    k->Opcode = m_Opcode;
    k->PredicateInverse = m_PredicateInverse ? 1 : 0;
    k->Comparison = m_Comparison;
    for (unsigned int i = 0; i < kModifiedSources; ++i)
    {
        k->Negate[i] = m_Negate[i] ? 1 : 0;
        k->Absolute[i] = m_Absolute[i] ? 1 : 0;
    }
    // The workaround selects another instruction sequence for the same operands, so it must tell
    // two keys apart.
    k->InfinityWorkaround = m_InfinityWorkaround ? 1 : 0;
    // Every immediate, marked or not: the conversion reads them all.
    for (unsigned int i = 0; i < m_ImmediateCount; ++i)
    {
        k->Immediates[i] = m_pImmediates[i];
    }
    // Covers the whole slot array, flag sources included, while the loop below describes register
    // sources only.
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // Sizes are stored per operand and need RegSource(i); the replicate arrays are indexed by
        // the register source itself.
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateFlags[i] = m_pReplicateScalar[i];
    }
    return result;
}

} // namespace GHAL3D
