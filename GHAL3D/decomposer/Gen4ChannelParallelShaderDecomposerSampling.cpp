// CGen4ChannelParallelShaderDecomposer: the generation 4 sampling lowerings. Texel loads and samples
// with a level of detail or a reference value through the SIMD4x2 messages, gradient sampling (a
// cube selects its face itself), and the compare forms with a level of detail through the SIMD8
// message, whose four response registers are moved into place one component at a time.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Turns sampling opcodes into message instructions appended to the caller's list. Each lowering
// loads its sources into the operand registers S, and also the old destination when the write is
// partial. It then adjusts the coordinates in place where the resource or opcode needs it and
// builds one message with the header registers as its last operand. Responses land in the staging
// registers D(1, k), never directly in D(0, 0). Saturation, write mask, predicate and result
// swizzle are applied on the way from D(1, k) to D(0, 0), which is then stored. Every step runs
// only while the result so far is a success.
constexpr unsigned int kBuffer = 1;
constexpr unsigned int kCube = 7;
// A write mask has one bit per component, x = 1, y = 2, z = 4 and w = 8, so this one selects w
// alone.
constexpr uint32_t kMaskW = 0x8;

} // namespace

// Creates an unpredicated ALU instruction and leaves operands and list insertion to the caller.
// The size is the number of registers per operand: Width() for values that span several registers,
// 1 where a single register is enough.
RETVAL CGen4ChannelParallelShaderDecomposer::NewSamplingALU(GEN4_CPIL_OPCODE opcode, unsigned int size,
                                                            CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), size, false, out);
}

// Creates a compare that writes its outcome to flag register F(0). The flag and the comparison are
// set only once creation has succeeded; the sources are still open and must be filled in by the
// caller.
RETVAL CGen4ChannelParallelShaderDecomposer::NewSamplingCompare(GEN4_CPIL_OPCODE opcode,
                                                                SHADER_COMPARISON comparison,
                                                                CGen4CPComparisonInstruction*& out)
{
    const RETVAL result = CGen4CPComparisonInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), out);
    if (Succeeded(result) && out != nullptr)
    {
        FlagDst(*out) = F(0);
        out->SetComparison(comparison);
    }
    return result;
}

// Compares a register with an immediate and leaves the outcome in F(0). Source 0 is the register
// with its swizzle and modifiers; source 1 is turned from a register operand into the immediate.
RETVAL CGen4ChannelParallelShaderDecomposer::EmitSamplingCompare(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison,
                                                                 uint32_t reg, uint32_t swizzle, uint32_t immediate,
                                                                 CGen4LIRInstructionList* list, bool negate,
                                                                 bool absolute)
{
    CGen4CPComparisonInstruction* compare = nullptr;
    RETVAL result = NewSamplingCompare(opcode, comparison, compare);
    if (!Succeeded(result))
    {
        return result;
    }
    SetSource(*compare, 0, reg, swizzle, negate, absolute);
    result = compare->ConvertRegSourceToImmediate(1, immediate, 0);
    if (!Succeeded(result))
    {
        // The instruction has not reached the list yet, so this path still owns it and has to
        // release it before returning.
        compare->Release();
        return result;
    }
    return AddToList(compare, list);
}

// Reads the resource's type from the register number of source 1 and collects the texel offsets
// that type can use. A type outside 1 to 7 returns false with the offsets unwritten, so callers
// must stop there.
bool CGen4ChannelParallelShaderDecomposer::SampleResource(const CShaderInstruction& instruction, unsigned int& type,
                                                          int64_t offsets[3]) const
{
    type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    if (type < 1 || type > 7)
    {
        return false;
    }
    // 1D: u; 2D: u, v; 3D: u, v, w; buffers and cubes none.
    const unsigned int used = type == 2 || type == 3 ? 1 : type == 4 || type == 5 ? 2 : type == 6 ? 3 : 0;
    for (unsigned int k = 0; k < 3; ++k)
    {
        // Unused offsets are forced to 0, so stray values in the instruction never reach the
        // message. For type 4 the count is 2: offsets 0 and 1 are read and offset 2 becomes 0.
        offsets[k] = k < used ? instruction.GetSourceAddressOffset(k) : 0;
    }
    return true;
}

// Takes the result order from the resource operand's swizzle, which rearranges the returned
// components, not the coordinates.
RETVAL CGen4ChannelParallelShaderDecomposer::EmitSampleResult(const CShaderInstruction& instruction, bool predicate,
                                                              CGen4LIRInstructionList* list)
{
    return EmitSampleResult(instruction, predicate, list, instruction.GetSourceRegister(1).GetSwizzle().Value);
}

// Moves the response from D(1, 0) to D(0, 0) and stores it. The predicate argument only permits
// predication; the instruction must carry a predicate as well for the move to become conditional.
RETVAL CGen4ChannelParallelShaderDecomposer::EmitSampleResult(const CShaderInstruction& instruction, bool predicate,
                                                              CGen4LIRInstructionList* list, uint32_t swizzle)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const bool predicated = predicate && IsPredicated(instruction);
    RETVAL result = RETVAL_SUCCESS;
    // A plain copy is enough only when nothing has to be saturated, masked, predicated or
    // reordered. One failing condition is enough to need the full move below.
    if (!Saturate(instruction) && WriteMask(instruction) == kAll && !predicated && swizzle == kIdentity)
    {
        result = EmitCopy(init, D(0, 0), D(1, 0), list);
    }
    else
    {
        if (predicated)
        {
            // The flag has to be loaded into F(0) before the move that is conditional on it is
            // appended.
            result = LoadPredicateRegister(init, instruction, 0, list);
        }
        CGen4CPALUInstruction* move = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMOV, GetExecutionSize(), 1, predicated,
                                                   move);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        if (predicated)
        {
            SetPredicate(*move, instruction, F(0));
        }
        // Only the components in the write mask change. With mask 0x3, x and y come from the
        // response while z and w keep what D(0, 0) already held.
        SetDest(*move, 0, D(0, 0), WriteMask(instruction));
        move->SetDestinationSaturate(0, Saturate(instruction));
        SetSource(*move, 0, D(1, 0), swizzle);
        result = AddToList(move, list);
    }
    // The store covers all four components even for a partial write. This relies on the caller
    // having loaded the old destination into D(0, 0) first, so the components the move skipped are
    // written back unchanged.
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

namespace
{

// The message's address fields: texel offsets, address modifiers, resource and sampler, flag bit.
void SetMessageFields(CGen4CPSampleInstruction& sample, const CShaderInstruction& instruction,
                      const int64_t offsets[3], unsigned int sampler)
{
    // The negate and absolute modifiers of the coordinates travel as message fields, which is why
    // the moves that rewrite the coordinates for a texel load pass false for both; setting them
    // there too would apply them twice.
    const SShaderSourceRegisterToken& coordinates = instruction.GetSourceRegister(0);
    sample.SetAddressOffsetImmediate(offsets[0], offsets[1], offsets[2]);
    sample.SetAddressNegate(coordinates.GetNegate());
    sample.SetAddressAbsolute(coordinates.GetAbsolute());
    sample.SetResourceIndex(instruction.GetSourceRegister(1).GetRegister());
    sample.SetSamplerIndex(sampler);
    sample.m_Flags = FlagBit(instruction);
}

// Makes one source the reference operand of a compare message. Its swizzle goes on the operand,
// but its modifiers go into separate reference fields because the address has its own pair.
void SetReference(CGen4CPSampleInstruction& sample, unsigned int operand, const CShaderInstruction& instruction,
                  unsigned int source, uint32_t reg)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    SetSource(sample, operand, reg, token.GetSwizzle().Value);
    sample.SetReferenceNegate(token.GetNegate());
    sample.SetReferenceAbsolute(token.GetAbsolute());
}

} // namespace

// Lowers texel loads, opcode 140 with a reference value, and the two level of detail forms. The
// order is load, rewrite coordinates, send the message into staging, split it when there are
// several registers per value, then write the result. Opcodes 140 and 145 are the ones that also
// read source 3: the first as the reference, the second as the level of detail.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeSampleInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const unsigned int n = Width();
    const uint32_t mask = WriteMask(instruction);
    unsigned int type = 0;
    int64_t offsets[3] = {};
    if (!SampleResource(instruction, type, offsets))
    {
        return RETVAL_FAILURE;
    }
    const bool hasSource3 = opcode == 140 || opcode == 145;
    // The write mask passed here has an effect only if the source is an immediate; the loaders for
    // the other register files do not receive it.
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask)}, list);
    if (Succeeded(result) && hasSource3)
    {
        result = LoadSourceRegister(init, instruction, 3, {uint8_t(mask)}, list);
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        // A partial write must start from the current destination, because the final store writes
        // back all four components.
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    const SShaderSourceRegisterToken& coordinates = instruction.GetSourceRegister(0);
    bool rewritten = false;
    if (Succeeded(result) && opcode == SHADER_OPCODE_LD)
    {
        // The coordinates the resource does not use are zeroed: a buffer's w, and with the
        // workaround the unused ones of 1D and 2D.
        uint32_t zeroed = type == kBuffer ? kMaskW : 0;
        // The masks add up. A buffer under the workaround has 0x8 | 0x6 = 0xE cleared, leaving
        // only x; type 2 has y and z cleared, types 3 and 4 only z, and types 5 and 6 nothing.
        if (IsWorkaroundSet(19, 0))
        {
            if (type == 1 || type == 2)
            {
                zeroed |= 0x6;
            }
            else if (type == 3 || type == 4)
            {
                zeroed |= 0x4;
            }
            else if (type == kCube)
            {
                return RETVAL_FAILURE;
            }
        }
        if (zeroed != 0)
        {
            if (!coordinates.GetSwizzle().IsIdentity())
            {
                // The mask names components as the message sees them, so the swizzle must be
                // applied before clearing. With swizzle yxzw, clearing z first would be harmless,
                // but with zyxw it would destroy the value that belongs in x.
                result = EmitIntegerMove(init, S(0, 0), S(0, 0), coordinates.GetSwizzle().Value, false, false, list);
            }
            if (Succeeded(result))
            {
                result = EmitMoveImmediate(init, false, S(0, 0), 0, zeroed, list);
            }
            // From here S(0, 0) is already in message order, so the swizzle must not be applied a
            // second time when the operand is set.
            rewritten = true;
        }
    }
    if (Succeeded(result) && type == kCube)
    {
        // The cube step leaves its coordinates in S(0, 0) in final order; the message then reads
        // them with the identity swizzle.
        result = CubeMapTextureCoordinates(instruction, false, list);
    }
    uint32_t parts[2] = {};
    uint32_t staging[2] = {};
    // A value takes Width() registers, and these arrays have room for two. When the width is 1,
    // the second entry stays 0 and is not used.
    for (unsigned int p = 0; p < n && p < 2; ++p)
    {
        parts[p] = S(0, p);
        staging[p] = D(1, p);
    }
    if (Succeeded(result) && opcode == 145)
    {
        // The level of detail goes into the coordinates' w.
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, n, move);
        if (Succeeded(result))
        {
            // Writing only w keeps x, y and z of the coordinates. The w selector of source 3's
            // swizzle decides which of its components supplies the level of detail.
            SetDest(*move, 0, parts, kMaskW);
            SetSource(*move, 0, S(3, 0), instruction.GetSourceRegister(3).GetSwizzle().Value);
            result = AddToList(move, list);
        }
    }
    if (Succeeded(result) && n >= 2 && !IsFullWrite(instruction))
    {
        result = EmitJoinParts(staging, n, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    GEN4_CPIL_OPCODE message = GEN4_CPIL_LD;
    switch (opcode)
    {
    case SHADER_OPCODE_LD: message = GEN4_CPIL_LD; break;
    case SHADER_OPCODE_SAMPLE_L:
    // Both level of detail opcodes share one message, since 145 has already merged its level into
    // the coordinate register. Opcode 140 instead carries its reference as an operand of its own.
    case 145: message = GEN4_CPIL_SAMPLE_L; break;
    case 140: message = GEN4_CPIL_SAMPLE_C; break;
    default: return RETVAL_FAILURE;
    }
    CGen4CPSampleInstruction* sample = nullptr;
    result = CGen4CPSampleInstruction::Create(GetPlatform(), message, GetExecutionSize(), n, sample);
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*sample, 0, staging, kAll);
    // Coordinates rewritten in place have had their swizzle applied; untouched ones still need it
    // on the operand.
    const bool plain = type == kCube || rewritten;
    SetSource(*sample, 0, S(0, 0), plain ? kIdentity : coordinates.GetSwizzle().Value);
    // The header follows the data operands, so its index is 1 with coordinates alone and moves to
    // 2 once a reference takes operand 1.
    unsigned int header = 1;
    if (opcode == 140)
    {
        SetReference(*sample, 1, instruction, 3, S(3, 0));
        header = 2;
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        Src(*sample, header, p) = H() + p;
    }
    // A texel load does no filtering and has no sampler operand, so index 0 is passed instead of
    // reading source 2.
    SetMessageFields(*sample, instruction, offsets,
                     opcode == SHADER_OPCODE_LD ? 0 : instruction.GetSourceRegister(2).GetRegister());
    result = AddToList(sample, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

// Lowers sampling with explicit gradients: source 0 holds the coordinates, sources 3 and 4 the two
// derivatives. A cube goes through a helper that projects the coordinates and gradients onto a
// face first, so the message reads different slots for it. Buffers are refused, having no
// gradients to sample with.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                                                                CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int n = Width();
    const uint32_t mask = WriteMask(instruction);
    unsigned int type = 0;
    int64_t offsets[3] = {};
    if (!SampleResource(instruction, type, offsets) || type == kBuffer)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    // Sources 1 and 2 are skipped because the resource and the sampler are passed as indices in
    // the message fields. That leaves slot 2 free to hold the cube's face coordinates.
    for (unsigned int s : {0u, 3u, 4u})
    {
        if (Succeeded(result))
        {
            result = LoadSourceRegister(init, instruction, s, {uint8_t(mask)}, list);
        }
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && type == kCube)
    {
        // After this call S(2) holds the face coordinates, S(5) the integer face index, and S(6)
        // and S(7) the gradients on that face. The operands set for a cube further down depend on
        // exactly this layout.
        result = CubeMapGradientFaceBlocks(instruction, list);
        // The face index as the third coordinate.
        uint32_t parts[2] = {S(2, 0), n >= 2 ? S(2, 1) : 0};
        CGen4CPALUInstruction* convert = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_ITOF, n, convert);
        }
        if (Succeeded(result))
        {
            // The face index is converted to float and replicated from x, but only z is written,
            // so the face coordinates in x and y survive.
            SetDest(*convert, 0, parts, 0x4);
            SetSource(*convert, 0, S(5, 0), 0x00);
            result = AddToList(convert, list);
        }
    }
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    if (Succeeded(result) && n >= 2 && !IsFullWrite(instruction))
    {
        result = EmitJoinParts(staging, n, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    if (instruction.GetOpcode() != SHADER_OPCODE_SAMPLE_D)
    {
        return RETVAL_FAILURE;
    }
    CGen4CPSampleInstruction* sample = nullptr;
    result = CGen4CPSampleInstruction::Create(GetPlatform(), GEN4_CPIL_SAMPLE_D, GetExecutionSize(), n, sample);
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*sample, 0, staging, kAll);
    if (type == kCube)
    {
        // These registers were produced in final order, so the swizzles of sources 0, 3 and 4 must
        // not be applied to them again.
        SetSource(*sample, 0, S(2, 0));
        SetSource(*sample, 1, S(6, 0));
        SetSource(*sample, 2, S(7, 0));
    }
    else
    {
        SetSource(*sample, 0, S(0, 0), instruction.GetSourceRegister(0).GetSwizzle().Value);
        SetSource(*sample, 1, S(3, 0), instruction.GetSourceRegister(3).GetSwizzle().Value);
        SetSource(*sample, 2, S(4, 0), instruction.GetSourceRegister(4).GetSwizzle().Value);
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        Src(*sample, 3, p) = H() + p;
    }
    SetMessageFields(*sample, instruction, offsets, instruction.GetSourceRegister(2).GetRegister());
    result = AddToList(sample, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

// Lowers the compare forms that use the SIMD8 message. The response arrives with one register per
// component instead of one packed vector, so this method assembles D(0, 0) itself and does not go
// through EmitSampleResult. Opcode 147 is the projective form and has one source more.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeSampleInstructionSimd8(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const uint32_t mask = WriteMask(instruction);
    unsigned int type = 0;
    int64_t offsets[3] = {};
    if (!SampleResource(instruction, type, offsets) || type == kBuffer)
    {
        return RETVAL_FAILURE;
    }
    if (opcode != SHADER_OPCODE_SAMPLE_C_L && opcode != 147)
    {
        return RETVAL_FAILURE;
    }
    // The SIMD8 message's response is laid out for one register per value only.
    if (Width() != 1)
    {
        return RETVAL_FAILURE;
    }
    const bool projective = opcode == 147;
    // The reference is source 4 in the projective form, where source 3 is the level of detail;
    // otherwise it is source 3 itself.
    const unsigned int reference = projective ? 4 : 3;
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask)}, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 3, {uint8_t(mask)}, list);
    }
    if (Succeeded(result) && projective)
    {
        result = LoadSourceRegister(init, instruction, 4, {uint8_t(mask)}, list);
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    const uint32_t coordinates = instruction.GetSourceRegister(0).GetSwizzle().Value;
    if (Succeeded(result) && type == kCube)
    {
        // The helper is told about the projection, so the division below is skipped for cubes.
        result = CubeMapTextureCoordinates(instruction, projective, list);
    }
    else if (Succeeded(result) && projective)
    {
        // x, y, z divided by the coordinates' w.
        CGen4CPALUInstruction* reciprocal = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FRCP, 1, reciprocal);
        if (Succeeded(result))
        {
            // D(1, 0) serves as scratch for the reciprocal. This is fine because the message
            // overwrites it later, and the old destination lives in D(0, 0).
            SetDest(*reciprocal, 0, D(1, 0), kMaskW);
            SetSource(*reciprocal, 0, S(0, 0), coordinates);
            result = AddToList(reciprocal, list);
        }
        CGen4CPALUInstruction* multiply = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FMUL, 1, multiply);
        }
        if (Succeeded(result))
        {
            // Multiplying by the reciprocal, replicated from w by swizzle 0xFF, performs the
            // division. Coordinates (2, 4, 6) with w = 2 give a reciprocal of 0.5 and become (1,
            // 2, 3). The swizzle is applied here, so the message reads the result with the
            // identity.
            SetDest(*multiply, 0, S(0, 0), 0x7);
            SetSource(*multiply, 0, S(0, 0), coordinates);
            SetSource(*multiply, 1, D(1, 0), 0xFF);
            result = AddToList(multiply, list);
        }
    }
    if (Succeeded(result) && projective)
    {
        // The level of detail into the coordinates' w.
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, 1, move);
        if (Succeeded(result))
        {
            // This has to follow the division, since w may still hold the divisor until then.
            SetDest(*move, 0, S(0, 0), kMaskW);
            SetSource(*move, 0, S(3, 0), instruction.GetSourceRegister(3).GetSwizzle().Value);
            result = AddToList(move, list);
        }
    }
    CGen4CPSampleInstruction* sample = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CPSampleInstruction::Create(GetPlatform(), GEN4_CPIL_SAMPLE_C_LZ_SIMD8, GetExecutionSize(), 1,
                                                  sample);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // Four consecutive destination registers, one for each of the returned x, y, z and w values.
    const uint32_t components[4] = {D(1, 0), D(1, 1), D(1, 2), D(1, 3)};
    SetDest(*sample, 0, components, kAll);
    SetSource(*sample, 0, S(0, 0), type == kCube || projective ? kIdentity : coordinates);
    SetReference(*sample, 1, instruction, reference, S(reference, 0));
    Src(*sample, 2) = H();
    SetMessageFields(*sample, instruction, offsets, instruction.GetSourceRegister(2).GetRegister());
    result = AddToList(sample, list);
    // One register per returned component.
    CGen4CommonSplitInstruction* split = nullptr;
    if (Succeeded(result))
    {
        // The split has the same registers as source and destination, so no value changes place;
        // it turns the single four-register response into four registers that the moves can read
        // one by one.
        result = CGen4CommonSplitInstruction::Create(GetPlatform(), GEN4_COMMONIL_SPLITREG, GetExecutionSize(), 4, 1,
                                                     split);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int k = 0; k < 4; ++k)
    {
        Src(*split, 0, k) = components[k];
        Dst(*split, k) = components[k];
    }
    result = AddToList(split, list);
    const bool predicated = IsPredicated(instruction);
    if (Succeeded(result) && predicated)
    {
        // Loaded once, ahead of the loop, because all the component moves are conditional on the
        // same flag.
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    const SShaderSwizzle order = instruction.GetSourceRegister(1).GetSwizzle();
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        // Components outside the write mask get no move and keep the old value loaded into D(0, 0)
        // at the start.
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        CGen4CPALUInstruction* move = nullptr;
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMOV, GetExecutionSize(), 1, predicated, move);
        if (!Succeeded(result))
        {
            return result;
        }
        if (predicated)
        {
            SetPredicate(*move, instruction, F(0));
        }
        SetDest(*move, 0, D(0, 0), 1u << c);
        move->SetDestinationSaturate(0, Saturate(instruction));
        // The resource swizzle picks a whole register here, not a component within one. With
        // swizzle zyxw and mask 0x5, x is taken from the third register and z from the first, each
        // through its x replicated.
        SetSource(*move, 0, components[order.Get(c)], 0x00);
        result = AddToList(move, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

} // namespace GHAL3D
