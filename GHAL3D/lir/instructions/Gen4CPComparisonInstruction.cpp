// CGen4CPComparisonInstruction: creation, modifiers, the Align16 compare and its infinity
// workaround, constant folding into an immediate source 1, and the value-numbering key.
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"

#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Builds, folds, keys and lowers a compare of two operands that writes one flag register. Creation
// fixes the operand layout, after which the setters, slots and masks describe the compare.
// Constant folding may return a replacement with an immediate in position 1, and the hash key
// records the state that makes two compares interchangeable. Lowering goes from the opcode switch
// to one routine, which emits either a single compare or a four-step sequence for infinities.
// Those steps share the context's Align16 encoder, so each instruction must be appended before the
// next is begun.
constexpr uint32_t kAcc0 = 0x20;
constexpr uint32_t kCondZ = 1, kCondNZ = 2;

// The range test relies on the opcodes from FCMP to UCMP being consecutive, with no other kind of
// instruction among them. VFCMP_I is tested by itself.
bool IsComparisonOpcode(uint32_t op)
{
    return op == GEN4_CPIL_VFCMP_I || (op >= GEN4_CPIL_FCMP && op <= GEN4_CPIL_UCMP);
}

} // namespace

// Records the opcode and platform only. There are no operand arrays until Initialize has run.
CGen4CPComparisonInstruction::CGen4CPComparisonInstruction(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode,
                                                           unsigned int executionSize)
    : CGen4LIRInstruction(GEN4_LIR_CP_COMPARISON, executionSize), m_Opcode(opcode), m_Platform(platform)
{
}

// Translates a comparison value to the hardware condition by table index: 1 gives 3 and 5 gives 2.
// Values above 6 return false and leave the modifier unchanged.
bool CGen4CPComparisonInstruction::ConditionalModifier(uint32_t comparison, uint32_t& modifier)
{
    static const uint32_t kModifiers[] = {0, 3, 1, 4, 5, 2, 6};
    if (comparison > 6)
    {
        return false;
    }
    modifier = kModifiers[comparison];
    return true;
}

// The output is cleared first, so a rejected render core leaves the caller with null rather than
// an old pointer.
RETVAL CGen4CPComparisonInstruction::Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode,
                                            unsigned int executionSize, CGen4CPComparisonInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CPComparisonInstruction(platform, opcode, executionSize),
                        [](CGen4CPComparisonInstruction& i) { return i.Initialize(); }, out);
}

// The base class takes a reference to a base pointer, so a local copy is passed and the caller's
// own pointer has to be cleared separately.
void CGen4CPComparisonInstruction::Delete(CGen4CPComparisonInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// The counts must be set before the size arrays are allocated, and the sizes filled in before the
// operand arrays, since each allocation builds on the step before it.
RETVAL CGen4CPComparisonInstruction::Initialize()
{
    if (!IsComparisonOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    m_FlagSourceCount = 0;
    m_RegSourceCount = 2;
    m_RegDestCount = 0;
    m_FlagDestCount = 1;
    // Both operand positions get an immediate entry, because folding later stores its value at
    // index 1. A larger count is kept.
    if (m_ImmediateCount < 2)
    {
        m_ImmediateCount = 2;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pSourceSize[RegSource(0)] = 1;
    m_pSourceSize[RegSource(1)] = 1;
    return AllocateOperandArrays();
}

// NONE is ignored, so a comparison set earlier stays in force.
void CGen4CPComparisonInstruction::SetComparison(SHADER_COMPARISON comparison)
{
    if (comparison != SHADER_COMPARISON_NONE)
    {
        m_Comparison = comparison;
    }
}

// An index beyond the modified sources is silently ignored, and the getter answers false for it.
void CGen4CPComparisonInstruction::SetSourceNegate(unsigned int source, bool on)
{
    if (source < kModifiedSources)
    {
        m_Negate[source] = on;
    }
}

// Both operands have the same type, so the index is not looked at. For another opcode the result
// is false and the type stays as the caller had it.
bool CGen4CPComparisonInstruction::GetSourceOperandType(unsigned int, G4HDL::EU_REGISTER_TYPE& type) const
{
    switch (m_Opcode)
    {
    case GEN4_CPIL_VFCMP_I:
    case GEN4_CPIL_FCMP:
    case GEN4_CPIL_FCMPN:
        type = G4HDL::EU_REGISTER_TYPE_F;
        return true;
    case GEN4_CPIL_ICMP:
        type = G4HDL::EU_REGISTER_TYPE_D;
        return true;
    case GEN4_CPIL_UCMP:
        type = G4HDL::EU_REGISTER_TYPE_UD;
        return true;
    default:
        return false;
    }
}

bool CGen4CPComparisonInstruction::GetSourceNegate(unsigned int source) const
{
    return source < kModifiedSources && m_Negate[source];
}

void CGen4CPComparisonInstruction::SetSourceAbsolute(unsigned int source, bool on)
{
    if (source < kModifiedSources)
    {
        m_Absolute[source] = on;
    }
}

bool CGen4CPComparisonInstruction::GetSourceAbsolute(unsigned int source) const
{
    return source < kModifiedSources && m_Absolute[source];
}

// The vector-immediate form shares the float compare here; its packed immediate type is chosen
// later from the opcode. FCMPN differs from FCMP only in the hardware opcode.
RETVAL CGen4CPComparisonInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_CPIL_VFCMP_I:
    case GEN4_CPIL_FCMP:
        return ConvertComparisonInstruction(EU_OPCODE_CMP, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FCMPN:
        return ConvertComparisonInstruction(EU_OPCODE_CMPN, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_ICMP:
        return ConvertComparisonInstruction(EU_OPCODE_CMP, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UCMP:
        return ConvertComparisonInstruction(EU_OPCODE_CMP, EU_REGISTER_TYPE_UD, context);
    default:
        return RETVAL_FAILURE;
    }
}

namespace
{

// The Align16 words of the compare: reset, execution size, compression and mask control from the
// instruction flags, the flag register, a null (or acc0) destination under the written channels.
class CCompareEmitter
{
public:
    // The encoder is borrowed from the context and may be null, so Ready has to be checked before
    // any other call.
    CCompareEmitter(const CGen4CPComparisonInstruction& i, CGen4CodeGeneratorContext& context)
        : m_I(i), m_Context(context), m_pEncoder(context.m_pAlign16Encoder)
    {
    }

    bool Ready() const { return m_pEncoder != nullptr; }
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }
    // The slot value is used directly as the flag register number, without the physical-register
    // lookup that general registers go through.
    uint32_t Flag() const { return m_I.m_pDestSlots[m_I.m_pDestFirstSlot[0]]; }
    uint32_t Written() const { return m_I.CombinedMask(0) & CGen4LIRInstruction::kAllChannels; }

    // Starts a new instruction, so it has to come before the sources, immediates and predicate,
    // which are added to the word it prepares. The compares pass the null register as destination
    // and deliver their result through the condition; the AND passes acc0 and condition 0.
    void Begin(uint32_t opcode, uint32_t modifier, uint32_t dstArf, uint32_t type)
    {
        LIRFlow::Begin(*m_pEncoder, opcode, m_I.m_ExecutionSize);
        const uint8_t flags = m_I.m_Flags.Value;
        m_I.SetCompressionOrQtrControl(*m_pEncoder, (flags & SGen4LIRInstructionFlags::kSecondHalf) != 0
                                                        ? EU_COMPRESSION_CONTROL_SECHALF
                                                        : EU_COMPRESSION_CONTROL_NONE);
        // When both flags are set, kNoMask wins over kNoCMask.
        m_pEncoder->SetMaskControl((flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? EU_MASK_CONTROL_NOMASK
                                   : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                                        : EU_MASK_CONTROL_NORMAL);
        m_pEncoder->SetFlagRegisterNumber(Flag());
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, dstArf, 0, type, true);
        Word().Set(EUField::DstWriteMask, Written());
        Word().Set(EUField::ConditionalModifier, modifier);
    }
    // Register source i in position p: its register, component and replication; with `plain` the
    // identity swizzle and no modifiers.
    void Source(unsigned int p, unsigned int i, uint32_t type, bool plain)
    {
        const uint32_t reg = m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(i)]];
        // The replicated component is an offset from the register's own sub-register: sub-register
        // 4 with component 2 reads from 6.
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                           m_Context.GetPhysicalSubRegister(reg) + m_I.m_pReplicatedComponent[i],
                           static_cast<EU_REGISTER_TYPE>(type));
        // A vertical stride of 0 makes every group of channels read the same source data.
        if (m_I.m_pReplicateVector[i] != 0)
        {
            m_pEncoder->SetSrcRegion(p, 0);
        }
        const uint32_t swizzle = plain ? CGen4LIRInstruction::kIdentitySwizzle : m_I.m_pSwizzle[m_I.RegSource(i)];
        SEUInstruction& word = Word();
        // The swizzle holds two bits per channel, X lowest. The value 0xE4 yields 0, 1, 2, 3, and
        // 0x55 yields component 1 for all four.
        word.Set(EUField::SrcField(p, EUField::Src::ChanX), swizzle & 3);
        word.Set(EUField::SrcField(p, EUField::Src::ChanY), (swizzle >> 2) & 3);
        word.Set(EUField::SrcField(p, EUField::Src::ChanZ), (swizzle >> 4) & 3);
        word.Set(EUField::SrcField(p, EUField::Src::ChanW), (swizzle >> 6) & 3);
        // The modifiers belong to the operand position: source 1 may already have become an immediate.
        word.Set(EUField::SrcField(p, EUField::Src::Negate), !plain && m_I.GetSourceNegate(p) ? 1 : 0);
        word.Set(EUField::SrcField(p, EUField::Src::Abs), !plain && m_I.GetSourceAbsolute(p) ? 1 : 0);
    }
    // The accumulator is read back as unsigned, matching the type under which the AND wrote it.
    void AccSource(unsigned int p)
    {
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_UD);
    }
    void Immediate(unsigned int p, uint32_t type, uint32_t value)
    {
        KernelLibraryInstructions::SetImmediate(Word(), p, type, value);
    }
    // With invert set, the instruction runs in the channels whose flag bit is clear.
    void Predicate(bool invert)
    {
        Word().Set(EUField::PredicateControl, 1);
        Word().Set(EUField::PredicateInverse, invert ? 1 : 0);
    }
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

private:
    const CGen4CPComparisonInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align16* m_pEncoder;
};

} // namespace

// Emits the compare. Operands and comparison are checked first, so an unusable instruction fails
// before anything is appended.
RETVAL CGen4CPComparisonInstruction::ConvertComparisonInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                                  CGen4CodeGeneratorContext& context) const
{
    CCompareEmitter e(*this, context);
    uint32_t modifier = 0;
    if (!e.Ready() || m_FlagDestCount == 0 || m_RegSourceCount == 0 || !ConditionalModifier(m_Comparison, modifier))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    // The carried flag value into the destination flag first, when it lives in the other one.
    if (m_PredicateSourceCount != 0 && m_FlagSourceCount != 0)
    {
        // Predicate sources are the last of the flag sources: with one flag source that is also
        // the predicate, the index is 0. Only the first predicate source is copied.
        const uint32_t from = m_pSourceSlots[m_pSourceFirstSlot[m_FlagSourceCount - m_PredicateSourceCount]];
        if (from != e.Flag())
        {
            CGen4EUInstructionEncoder_Align1* align1 = context.m_pAlign1Encoder;
            if (align1 == nullptr)
            {
                return RETVAL_FAILURE;
            }
            // The flag move uses the Align1 encoder, which leaves the Align16 one free for the
            // compare.
            align1->Init();
            SEUInstruction& word = align1->Instruction();
            word.Set(EUField::Opcode, EU_OPCODE_MOV);
            word.Set(EUField::ExecSize, EUExecSizeCode(1));
            // The whole 16-bit flag word must arrive, including bits of channels that are
            // currently disabled, so masking is switched off.
            align1->SetMaskControl(EU_MASK_CONTROL_NOMASK);
            // The destination sub-register is given in bytes: flag 1 as an unsigned word is byte
            // 2. The source call below takes the element number instead.
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag,
                                    EUSubRegToBytes(e.Flag(), EU_REGISTER_TYPE_UW), EU_REGISTER_TYPE_UW, false);
            align1->SetSrc(0, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag, from, EU_REGISTER_TYPE_UW);
            align1->SetSrcRegion(0, 0, 1, 0);
            result = LIRFlow::Append(context, *align1);
            if (Failed(result))
            {
                return result;
            }
        }
    }
    const bool immediate = m_ImmediateSources.Test(1) && m_ImmediateCount > 1;
    // The ordinary case is a single compare. An immediate second operand takes this path even when
    // the infinity workaround is requested.
    if (!m_InfinityWorkaround || immediate)
    {
        e.Begin(op, modifier, LIRFlow::kNull, type);
        e.Source(0, 0, type, false);
        if (immediate)
        {
            // A vector immediate packs four small floats into 32 bits, so it needs the VF type.
            // The other opcodes use the immediate as one value of the compare type.
            const bool packed = m_Opcode == GEN4_CPIL_VFCMP_I && type == EU_REGISTER_TYPE_F;
            e.Immediate(1, packed ? EU_REGISTER_TYPE_VF : static_cast<uint32_t>(type), m_pImmediates[1]);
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
    // Same bits first; where they are the same infinity the answer is settled, elsewhere the plain
    // compare decides.
    const bool notEqual = m_Comparison == SHADER_COMPARISON_NE;
    // Follow an equality on +infinity: the bits match and set the flag, the AND leaves 0x7F800000,
    // the third step confirms it, and the last step skips the channel, so it stays true. For 1.0
    // against 1.0 the third step clears the flag and the float compare then answers. NE works with
    // the opposite sense, so a settled infinity stays false.
    const uint32_t same = notEqual ? kCondNZ : kCondZ;
    e.Begin(op, same, LIRFlow::kNull, EU_REGISTER_TYPE_UD);
    // Sources in this sequence are read plain, so the bit test sees the registers without swizzle,
    // negate or absolute.
    e.Source(0, 0, EU_REGISTER_TYPE_UD, true);
    e.Source(1, 1, EU_REGISTER_TYPE_UD, true);
    result = e.Append();
    if (Succeeded(result))
    {
        // Drops the sign bit so that one constant matches both infinities. Condition 0 leaves the
        // flag from the first step intact, which the next step still needs as its predicate.
        e.Begin(EU_OPCODE_AND, 0, kAcc0, EU_REGISTER_TYPE_UD);
        e.Predicate(notEqual);
        e.Source(0, 0, EU_REGISTER_TYPE_UD, true);
        e.Immediate(1, EU_REGISTER_TYPE_UD, 0x7FFFFFFF);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // Only channels with equal bits are tested for infinity. The others keep their flag from
        // the first step, which already sends them to the final compare.
        e.Begin(op, same, LIRFlow::kNull, EU_REGISTER_TYPE_UD);
        e.Predicate(notEqual);
        e.AccSource(0);
        e.Immediate(1, EU_REGISTER_TYPE_UD, 0x7F800000);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // Runs only where the answer is still open: flag clear normally, flag set for NE. Settled
        // channels are left as they are.
        e.Begin(op, notEqual ? kCondNZ : modifier, LIRFlow::kNull, type);
        e.Predicate(!notEqual);
        e.Source(0, 0, type, true);
        e.Source(1, 1, type, true);
        result = e.Append();
    }
    return result;
}

// Looks for exactly one constant operand and builds a new compare with that constant as an
// immediate in position 1. A null replacement with success means that there was nothing to fold.
// This instruction is not changed, and the caller decides what happens to it.
RETVAL CGen4CPComparisonInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable*,
                                                     CGen4RegImmedMap* map)
{
    replacement = nullptr;
    // Only channels that reach the flag matter, so a source lane outside this mask may be unknown
    // without preventing the fold.
    const uint32_t mask = m_FlagDestCount != 0 ? CombinedMask(0) & kAllChannels : 0;
    if (mask == 0 || map == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    EU_REGISTER_TYPE type = EU_REGISTER_TYPE_F;
    switch (m_Opcode)
    {
    case GEN4_CPIL_UCMP:
        type = EU_REGISTER_TYPE_UD;
        break;
    case GEN4_CPIL_ICMP:
        type = EU_REGISTER_TYPE_D;
        break;
    case GEN4_CPIL_FCMP:
    case GEN4_CPIL_FCMPN:
        break;
    default:
        return RETVAL_SUCCESS;
    }
    if (m_AddedSourceCount != 0)
    {
        return RETVAL_SUCCESS;
    }
    // Per operand: constant (and whether as an immediate already), its register source, its lanes.
    bool constant[2] = {false, false}, isImmediate[2] = {false, false};
    unsigned int reg[2] = {0, 0};
    uint32_t v[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    // Register sources are numbered without the immediates: if operand 0 is an immediate, operand
    // 1 is register source 0. The code below therefore keeps the operand position and the register
    // index apart.
    unsigned int next = 0;
    for (unsigned int i = 0; i < 2; ++i)
    {
        if (m_ImmediateSources.Test(i) && i < m_ImmediateCount)
        {
            isImmediate[i] = constant[i] = true;
            for (unsigned int c = 0; c < 4; ++c)
            {
                v[i][c] = (mask & (1u << c)) != 0 ? m_pImmediates[i] : 0;
            }
            continue;
        }
        if (next >= m_RegSourceCount)
        {
            return RETVAL_SUCCESS;
        }
        reg[i] = next++;
        const uint32_t swizzle = m_pSwizzle[RegSource(reg[i])];
        bool all = true;
        // One unknown lane is enough to give up on the operand, so the search stops there.
        for (unsigned int c = 0; c < 4 && all; ++c)
        {
            if ((mask & (1u << c)) == 0)
            {
                continue;
            }
            // The lookup follows the swizzle: 0x55 asks for component 1 in every written channel.
            // The absolute and negate flags are handed over here because the new instruction gets
            // no modifiers for its immediate.
            const RETVAL result =
                FindImmediate(reg[i], static_cast<EU_CHANNEL>((swizzle >> (2 * c)) & 3), type, GetSourceAbsolute(i),
                              GetSourceNegate(i), map, all, v[i][c]);
            if (Failed(result))
            {
                return result;
            }
        }
        constant[i] = all;
    }
    // Two constants or none are both left alone. The rewrite handles one register against one
    // constant.
    if (constant[0] == constant[1])
    {
        return RETVAL_SUCCESS;
    }
    // From here k is the position of the constant and u the position of the remaining register
    // operand.
    const unsigned int k = constant[0] ? 0 : 1, u = 1 - k;
    if (isImmediate[k])
    {
        return RETVAL_SUCCESS; // already folded
    }
    // Compares the written channels only: mask 0x5 with lanes 2, 0, 2, 0 counts as uniform with
    // value 2. The comparison is on bits, so 0.0 and -0.0 differ.
    bool uniform = true;
    uint32_t value = 0;
    bool first = true;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        if (first)
        {
            value = v[k][c];
            first = false;
        }
        uniform = uniform && v[k][c] == value;
    }
    GEN4_CPIL_OPCODE opcode = m_Opcode;
    if (uniform)
    {
        // FCMPN is not folded in either branch; the other one accepts FCMP alone.
        if (m_Opcode == GEN4_CPIL_FCMPN)
        {
            return RETVAL_SUCCESS;
        }
    }
    else
    {
        // Copying the bytes reinterprets the stored bits without converting them. Unwritten lanes
        // were left at 0 and so take part as 0.0.
        float f[4];
        for (unsigned int c = 0; c < 4; ++c)
        {
            std::memcpy(&f[c], &v[k][c], sizeof(float));
        }
        // Different lanes can be folded only if all four values fit the packed float format, which
        // then replaces value. Integer compares have no such form here.
        if (m_Opcode != GEN4_CPIL_FCMP || !MakeRestrictedVec4f(f[0], f[1], f[2], f[3], value))
        {
            return RETVAL_SUCCESS;
        }
        opcode = GEN4_CPIL_VFCMP_I;
    }
    CGen4CPComparisonInstruction* made = nullptr;
    const RETVAL result = Create(m_Platform, opcode, m_ExecutionSize, made);
    if (Failed(result))
    {
        return result;
    }
    // The register operand always lands in position 0, even if it was operand 1, which is why the
    // comparison may have to be mirrored below.
    const unsigned int from = RegSource(reg[u]), into = made->RegSource(0);
    made->m_pSourceSlots[made->m_pSourceFirstSlot[into]] = m_pSourceSlots[m_pSourceFirstSlot[from]];
    made->m_pSwizzle[into] = m_pSwizzle[from];
    // Modifiers are looked up by operand position u, while the slot, swizzle and replication are
    // looked up by register index reg[u].
    made->SetSourceNegate(0, GetSourceNegate(u));
    made->SetSourceAbsolute(0, GetSourceAbsolute(u));
    if (m_pReplicateVector[reg[u]] != 0)
    {
        made->m_pReplicateVector[0] = 1;
        made->m_pReplicatedComponent[0] = m_pReplicatedComponent[reg[u]];
    }
    // The new compare was created with two register sources; the second one now gives way to the
    // constant.
    made->ConvertRegSourceToImmediate(1, value, 0);
    made->m_pDestSlots[made->m_pDestFirstSlot[0]] = m_pDestSlots[m_pDestFirstSlot[0]];
    made->m_pWriteMask[0] = mask;
    SHADER_COMPARISON comparison = m_Comparison;
    // Exchanging the operands mirrors the ordering: 3 < x becomes x > 3, and 3 >= x becomes x <=
    // 3. EQ and NE read the same both ways and go through the default.
    if (u == 1)
    {
        switch (comparison)
        {
        case SHADER_COMPARISON_GT:
            comparison = SHADER_COMPARISON_LT;
            break;
        case SHADER_COMPARISON_GE:
            comparison = SHADER_COMPARISON_LE;
            break;
        case SHADER_COMPARISON_LT:
            comparison = SHADER_COMPARISON_GT;
            break;
        case SHADER_COMPARISON_LE:
            comparison = SHADER_COMPARISON_GE;
            break;
        default:
            break;
        }
    }
    made->m_Comparison = comparison;
    made->m_Flags = m_Flags;
    // Carried flag values must move along, since the channels they supply would otherwise be lost
    // in the replacement.
    const unsigned int firstPredicate = m_FlagSourceCount - m_PredicateSourceCount;
    for (unsigned int p = 0; p < m_PredicateSourceCount; ++p)
    {
        made->AddPredicateFlagSource();
        // The call's outcome is judged by the count. If it did not grow by one, the half-built
        // instruction is released and the replacement stays null.
        if (made->m_PredicateSourceCount != p + 1)
        {
            made->Release();
            return RETVAL_FAILURE;
        }
        const unsigned int f = made->m_FlagSourceCount - 1;
        made->m_pSourceSlots[made->m_pSourceFirstSlot[f]] = m_pSourceSlots[m_pSourceFirstSlot[firstPredicate + p]];
        // Read masks of the added flags follow the destination masks in the same array, so
        // predicate 0 of this one-destination compare is at index 1.
        made->m_pWriteMask[made->DestCount() + p] = AddedFlagReadMask(p);
    }
    replacement = made;
    return RETVAL_SUCCESS;
}

// Collects what affects the emitted code, so that only compares with equal results share a value
// number. A newly added field that changes lowering has to be entered here too.
RETVAL CGen4CPComparisonInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CPComparisonValueNumberingHashKey;
    key = nullptr;
    // The key has fixed-size arrays, so the counts are checked before anything is allocated. An
    // instruction that does not fit gets no key.
    if (m_FlagSourceCount > Key::kFlagSources || m_ImmediateCount > Key::kImmediates ||
        m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    // The base class fills in the common part first. If that fails, the key is deleted here
    // because the caller receives only the error.
    result = CGen4LIRInstruction::CreateHashKey(key);
    if (Failed(result))
    {
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    k->Opcode = m_Opcode;
    k->Comparison = m_Comparison;
    k->WriteMask = m_FlagDestCount != 0 ? m_pWriteMask[0] : 0;
    // Without a predicate source there is no added read mask to ask for, so 0 is stored.
    k->CarriedChannels = m_PredicateSourceCount != 0 ? AddedFlagReadMask(0) : 0;
    for (unsigned int f = 0; f < m_FlagSourceCount; ++f)
    {
        k->FlagSwizzles[f] = m_pSwizzle[f];
    }
    for (unsigned int i = 0; i < kModifiedSources; ++i)
    {
        k->Negate[i] = m_Negate[i] ? 1 : 0;
        k->Absolute[i] = m_Absolute[i] ? 1 : 0;
    }
    // The workaround changes the emitted sequence, so compares that differ only in this setting
    // must have different keys.
    k->InfinityWorkaround = m_InfinityWorkaround ? 1 : 0;
    // Every immediate, marked or not: the conversion reads them all.
    for (unsigned int i = 0; i < m_ImmediateCount; ++i)
    {
        k->Immediates[i] = m_pImmediates[i];
    }
    // Slots are copied in one run, flag sources as well as register sources.
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    // Sizes and swizzles are indexed over all sources, so they need RegSource(i). The replication
    // arrays count register sources alone and take i directly.
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
        k->Swizzles[i] = m_pSwizzle[RegSource(i)];
    }
    return result;
}

} // namespace GHAL3D
