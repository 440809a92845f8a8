// CGen5_75ChannelParallelShaderDecomposer: sampling through the numbered message types. The level of
// detail travels in its own operand register with the reference value in its x, the coordinate
// swizzle is completed per resource type, the projective forms divide by the coordinates' w, the
// gradients are interleaved into one register, and array indices may be clamped to 511.0.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

constexpr unsigned int kCube = 7;
constexpr uint32_t kMaxArrayIndex = 0x43FF8000u; // 511.0

constexpr uint32_t Replicated(unsigned int c)
{
    // Multiplying a two-bit selector by 0x55 repeats it in the four fields: channel 2 gives 0xAA.
    return (c & 3u) * 0x55u;
}

// Type 3 keeps its array index in y and type 5 in z, as the write masks in ClampArrayIndexWA show.
bool IsArray(unsigned int type)
{
    return type == 3 || type == 5;
}

// Per opcode: the message, where the level of detail (source and component) and the reference come
// from, and whether the coordinates are divided by their w.
struct SSampleForm
{
    GEN4_CPIL_OPCODE message;
    unsigned int lodSource; // 0 or 3; kNoSource: none (LD), kZero: the immediate 0 (140)
    unsigned int lodComponent;
    unsigned int referenceSource; // kNoSource: none
    bool projective;
};

// These sentinels lie far above any source number in the table, so they can share the field with
// real source indices.
constexpr unsigned int kNoSource = ~0u;
constexpr unsigned int kZero = ~1u;

// Returns false for an opcode without a form, which makes DecomposeSampleInstruction fail. As an
// example, SHADER_OPCODE_SAMPLE_C_L takes its level of detail from the w selector of source 0 and
// its reference from source 3.
bool FormOf(unsigned int opcode, SSampleForm& form)
{
    switch (opcode)
    {
    case SHADER_OPCODE_LD: form = {GEN4_CPIL_GEN6_LD, kNoSource, 0, kNoSource, false}; return true;
    case SHADER_OPCODE_SAMPLE_L: form = {GEN4_CPIL_GEN6_SAMPLE_L, 0, 3, kNoSource, false}; return true;
    case 140: form = {GEN4_CPIL_GEN6_SAMPLE_L_C, kZero, 0, 3, false}; return true;
    case SHADER_OPCODE_SAMPLE_C_L: form = {GEN4_CPIL_GEN6_SAMPLE_L_C, 0, 3, 3, false}; return true;
    case 145: form = {GEN4_CPIL_GEN6_SAMPLE_L, 3, 0, kNoSource, true}; return true;
    case 147: form = {GEN4_CPIL_GEN6_SAMPLE_L_C, 3, 0, 4, true}; return true;
    default: return false;
    }
}

// The swizzle with its selectors at positions a, b, c, d.
uint32_t Pick(SShaderSwizzle swizzle, unsigned int a, unsigned int b, unsigned int c, unsigned int d)
{
    // The arguments are positions in the swizzle, not channels: for zwxy, picking 0, 1, 1, 1
    // yields zwww.
    return SShaderSwizzle::Make(swizzle.Get(a), swizzle.Get(b), swizzle.Get(c), swizzle.Get(d)).Value;
}

// Passes the resource, the sampler, the offsets and the modifiers of source 0 to the message.
// Modifiers of other sources are not covered here, so the level of detail and the reference have
// theirs applied in the moves that place them.
void SetMessageFields(CGen4CPSampleInstruction& sample, const CShaderInstruction& instruction,
                      const int64_t offsets[3], unsigned int sampler)
{
    const SShaderSourceRegisterToken& coordinates = instruction.GetSourceRegister(0);
    sample.SetAddressOffsetImmediate(offsets[0], offsets[1], offsets[2]);
    sample.SetAddressNegate(coordinates.GetNegate());
    sample.SetAddressAbsolute(coordinates.GetAbsolute());
    sample.SetResourceIndex(instruction.GetSourceRegister(1).GetRegister());
    sample.SetSamplerIndex(sampler);
    sample.m_Flags = FlagBit(instruction);
}

} // namespace

// Limits the array index in S(0, 0) to 511.0 by a compare and a select: 600.0 becomes 511.0 and
// 12.0 stays. Fails for types that are not arrays, so callers check IsArray first.
RETVAL CGen5_75ChannelParallelShaderDecomposer::ClampArrayIndexWA(CGen4LIRInstructionList* list,
                                                                  SHADER_RESOURCE_TYPE type,
                                                                  const SShaderSourceRegisterToken&)
{
    if (!IsArray(type))
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    RETVAL result = EmitSamplingCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_LT, S(0, 0), kIdentity, kMaxArrayIndex, list);
    CGen4CPALUInstruction* select = nullptr;
    if (Succeeded(result))
    {
        result = NewSamplingALU(GEN4_CPIL_FSEL_I, n, select);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    uint32_t parts[2] = {S(0, 0), n >= 2 ? S(0, 1) : 0};
    SetFlag(*select, F(0), false);
    // The compare covers all channels, but the mask lets the select write just the index: y for
    // type 3, z for type 5. The other coordinates stay as they are.
    SetDest(*select, 0, parts, type == 3 ? 0x2 : 0x4);
    SetSource(*select, 0, S(0, 0));
    select->m_pImmediates[0] = kMaxArrayIndex;
    return AddToList(select, list);
}

RETVAL CGen5_75ChannelParallelShaderDecomposer::DecomposeSampleInstructionSimd8(const CShaderInstruction& instruction,
                                                                                CGen4LIRInstructionList* list)
{
    // Needs no separate path, because the general version takes its operand size from Width().
    return DecomposeSampleInstruction(instruction, list);
}

// Gathers the operands in staging registers and then emits one sample message: coordinates in
// S(0), level of detail and reference together in S(1), result in D(1). The order of the steps
// matters, since several of them rewrite S(0) or S(1) in place.
RETVAL CGen5_75ChannelParallelShaderDecomposer::DecomposeSampleInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const unsigned int n = Width();
    SSampleForm form = {};
    unsigned int type = 0;
    int64_t offsets[3] = {};
    if (!FormOf(opcode, form) || !SampleResource(instruction, type, offsets))
    {
        return RETVAL_FAILURE;
    }
    const SShaderSourceRegisterToken& source0 = instruction.GetSourceRegister(0);
    const SShaderSwizzle swizzle = source0.GetSwizzle();
    uint32_t completed = swizzle.Value;
    // Unused trailing selectors repeat the last one the type needs. An identity swizzle becomes
    // xyyy (0x54) for types up to 3 and xyzz (0xA4) for types 4 and 5; higher types and LD keep
    // the swizzle as written.
    if (opcode != SHADER_OPCODE_LD)
    {
        if (type <= 3)
        {
            completed = Pick(swizzle, 0, 1, 1, 1);
        }
        else if (type <= 5)
        {
            completed = Pick(swizzle, 0, 1, 2, 2);
        }
    }
    RETVAL result = RETVAL_SUCCESS;
    // When the write is not full, the old destination is loaded first so that it can be merged
    // with the sampled result.
    if (!IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 0, {0xF}, list);
    }
    if (Succeeded(result) && form.referenceSource != kNoSource)
    {
        result = LoadSourceRegister(init, instruction, form.referenceSource, {0xF}, list);
    }
    // The level of detail into S(1, 0), all channels.
    if (Succeeded(result) && form.lodSource == kZero)
    {
        result = EmitMoveImmediate(init, false, S(1, 0), 0, kAll, list);
    }
    else if (Succeeded(result) && form.lodSource != kNoSource)
    {
        // Source 0 has been loaded above with the coordinates, so a load is needed only when the
        // level of detail comes from source 3.
        if (form.lodSource == 3)
        {
            result = LoadSourceRegister(init, instruction, 3, {0xF}, list);
        }
        const SShaderSourceRegisterToken& lod = instruction.GetSourceRegister(form.lodSource);
        CGen4CPALUInstruction* move = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FMOV, 1, move);
        }
        if (Succeeded(result))
        {
            // Fills the four channels with the level of detail. The reference later overwrites x
            // alone, giving (reference, lod, lod, lod); in the opposite order this move would wipe
            // out the reference.
            SetDest(*move, 0, S(1, 0), kAll);
            SetSource(*move, 0, S(form.lodSource, 0), Replicated(lod.GetSwizzle().Get(form.lodComponent)),
                      lod.GetNegate(), lod.GetAbsolute());
            result = AddToList(move, list);
        }
    }
    bool rewritten = false;
    if (Succeeded(result) && opcode == SHADER_OPCODE_LD)
    {
        // Collects the channels of an LD address that must be zero. Type 1 clears w; with
        // workaround 19.0 it also clears y and z (0xE in total), type 2 clears y and z, and types
        // 3 and 4 clear z.
        uint32_t zeroed = type == 1 ? 0x8 : 0;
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
            // The mask refers to channels after the swizzle, so the swizzle is applied to the
            // register before the zeros go in. The move leaves out negate and absolute because
            // SetMessageFields hands them to the message.
            if (!swizzle.IsIdentity())
            {
                result = EmitIntegerMove(init, S(0, 0), S(0, 0), swizzle.Value, false, false, list);
            }
            if (Succeeded(result))
            {
                result = EmitMoveImmediate(init, false, S(0, 0), 0, zeroed, list);
            }
            // Tells the message setup below that S(0, 0) is already in its final channel order, so
            // the swizzle must not be applied a second time.
            rewritten = true;
        }
    }
    if (Succeeded(result) && type == kCube)
    {
        result = CubeMapTextureCoordinates(instruction, form.projective, list);
    }
    uint32_t coordinates[2] = {S(0, 0), n >= 2 ? S(0, 1) : 0};
    // A cube without a reference skips this block; its projective flag was passed to
    // CubeMapTextureCoordinates. A cube with a reference still needs the reciprocal, for the
    // reference alone.
    if (Succeeded(result) && form.projective && !(type == kCube && form.referenceSource == kNoSource))
    {
        if (n >= 2)
        {
            // The reciprocal is issued at size n and works on joined parts, while the coordinate
            // multiply below has size 1, hence the split after it.
            result = EmitJoinParts(coordinates, n, list);
        }
        CGen4CPALUInstruction* reciprocal = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FRCP, n, reciprocal);
        }
        if (Succeeded(result))
        {
            // The reciprocal replaces w in S(0, 0), where both multiplies read it with swizzle
            // 0xFF. Coordinates (4, 2) with w = 2 thus end up as (2, 1).
            SetDest(*reciprocal, 0, coordinates, 0x8);
            SetSource(*reciprocal, 0, S(0, 0), swizzle.Value);
            result = AddToList(reciprocal, list);
        }
        if (Succeeded(result) && n >= 2)
        {
            result = EmitSplitParts(coordinates, n, list);
        }
        if (Succeeded(result) && type != kCube)
        {
            // The array index is never divided.
            CGen4CPALUInstruction* multiply = nullptr;
            result = NewSamplingALU(GEN4_CPIL_FMUL, 1, multiply);
            if (Succeeded(result))
            {
                // The mask keeps the index channel out: x alone for types up to 3, so y survives
                // for type 3, and xy for types 4 and 5, so z survives for type 5. Other types
                // scale xyz.
                SetDest(*multiply, 0, S(0, 0), type <= 3 ? 0x1 : type <= 5 ? 0x3 : 0x7);
                SetSource(*multiply, 0, S(0, 0), swizzle.Value);
                SetSource(*multiply, 1, S(0, 0), 0xFF);
                result = AddToList(multiply, list);
            }
        }
        // Opcode 147 scales its reference by the same reciprocal. The swizzle is used up here and
        // the product lands in S(4, 0).x, which is why the move below reads it with 0x00 instead
        // of the source's own selector.
        if (Succeeded(result) && opcode == 147)
        {
            CGen4CPALUInstruction* multiply = nullptr;
            result = NewSamplingALU(GEN4_CPIL_FMUL, n, multiply);
            if (Succeeded(result))
            {
                uint32_t parts[2] = {S(4, 0), n >= 2 ? S(4, 1) : 0};
                SetDest(*multiply, 0, parts, 0x1);
                SetSource(*multiply, 0, S(4, 0), instruction.GetSourceRegister(4).GetSwizzle().Value);
                SetSource(*multiply, 1, S(0, 0), 0xFF);
                result = AddToList(multiply, list);
            }
        }
    }
    if (Succeeded(result) && form.referenceSource != kNoSource)
    {
        // The reference value into S(1, 0).x.
        const SShaderSourceRegisterToken& reference = instruction.GetSourceRegister(form.referenceSource);
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, n, move);
        if (Succeeded(result))
        {
            uint32_t parts[2] = {S(1, 0), n >= 2 ? S(1, 1) : 0};
            // Only x is written, which keeps the level of detail in the remaining channels.
            SetDest(*move, 0, parts, 0x1);
            SetSource(*move, 0, S(form.referenceSource, 0),
                      opcode == 147 ? 0x00 : Replicated(reference.GetSwizzle().Get(0)), reference.GetNegate(),
                      reference.GetAbsolute());
            result = AddToList(move, list);
        }
    }
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    if (Succeeded(result) && n >= 2 && !IsFullWrite(instruction))
    {
        // The destination values loaded earlier lie in separate parts; they are joined to match
        // the form in which the message writes its result.
        result = EmitJoinParts(staging, n, list);
    }
    // Comes after the projective step and directly before the message, so nothing changes the
    // index once it has been clamped.
    if (Succeeded(result) && IsWorkaroundSet(21, 7) && IsArray(type))
    {
        result = ClampArrayIndexWA(list, SHADER_RESOURCE_TYPE(type), source0);
    }
    CGen4CPSampleInstruction* sample = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CPSampleInstruction::Create(GetPlatform(), form.message, GetExecutionSize(), n, sample);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*sample, 0, staging, kAll);
    // In these three cases the earlier steps wrote the coordinates to their final channels, so the
    // message reads them with the identity swizzle. Otherwise it applies the completed swizzle
    // itself.
    const bool plain = form.projective || type == kCube || rewritten;
    SetSource(*sample, 0, S(0, 0), plain ? kIdentity : completed);
    unsigned int header = 1;
    // LD has no level of detail operand, so its header follows the coordinates at index 1; the
    // other forms have S(1, 0) there and the header at index 2.
    if (opcode != SHADER_OPCODE_LD)
    {
        SetSource(*sample, 1, S(1, 0));
        header = 2;
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        Src(*sample, header, p) = H() + p;
    }
    // LD uses sampler index 0, and its source 2 is not read.
    SetMessageFields(*sample, instruction, offsets,
                     opcode == SHADER_OPCODE_LD ? 0 : instruction.GetSourceRegister(2).GetRegister());
    result = AddToList(sample, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

// Samples with explicit gradients from source 3 (d/dx) and source 4 (d/dy). They are interleaved
// into one register as (du/dx, du/dy, dv/dx, dv/dy), and type 6 takes a further register for the
// third coordinate.
RETVAL CGen5_75ChannelParallelShaderDecomposer::DecomposeSampleInstructionGradient(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int n = Width();
    unsigned int type = 0;
    int64_t offsets[3] = {};
    if (!SampleResource(instruction, type, offsets))
    {
        return RETVAL_FAILURE;
    }
    const bool volume = type == 6;
    RETVAL result = RETVAL_SUCCESS;
    if (!IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    for (unsigned int s : {0u, 3u, 4u})
    {
        if (Succeeded(result))
        {
            result = LoadSourceRegister(init, instruction, s, {0xF}, list);
        }
    }
    // A float move of `size` into `target` (its parts when size is n).
    auto move = [&](unsigned int size, unsigned int target, uint32_t mask, uint32_t source,
                    uint32_t swizzle) -> RETVAL {
        CGen4CPALUInstruction* alu = nullptr;
        RETVAL r = NewSamplingALU(GEN4_CPIL_FMOV, size, alu);
        if (!Succeeded(r))
        {
            return r;
        }
        uint32_t parts[2] = {S(target, 0), size >= 2 ? S(target, 1) : 0};
        SetDest(*alu, 0, parts, mask);
        SetSource(*alu, 0, source, swizzle);
        return AddToList(alu, list);
    };
    if (Succeeded(result) && type == kCube)
    {
        result = CubeMapGradientFaceBlocks(instruction, list);
        CGen4CPALUInstruction* convert = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_ITOF, 1, convert);
        }
        if (Succeeded(result))
        {
            // The face index arrives as an integer in S(5, 0).x and becomes the float z of the
            // coordinates in S(2, 0).
            SetDest(*convert, 0, S(2, 0), 0x4);
            SetSource(*convert, 0, S(5, 0), 0x00);
            result = AddToList(convert, list);
        }
        // (du/dx, du/dy, dv/dx, dv/dy).
        if (Succeeded(result))
        {
            // Swizzle 0x50 reads x, x, y, y, so mask 0x5 puts the source's x into x and its y into
            // z. This has to come before the next move, which overwrites S(6, 0).y.
            result = move(n, 6, 0x5, S(6, 0), 0x50);
        }
        if (Succeeded(result))
        {
            result = move(n, 6, 0xA, S(7, 0), 0x50);
        }
    }
    else if (Succeeded(result))
    {
        const SShaderSwizzle x = instruction.GetSourceRegister(3).GetSwizzle();
        const SShaderSwizzle y = instruction.GetSourceRegister(4).GetSwizzle();
        if (volume)
        {
            // Must run before the interleaving, which overwrites z of S(3, 0). Afterwards S(5, 0)
            // holds dw/dx in x and dw/dy in y.
            result = move(1, 5, kAll, S(3, 0), Replicated(x.Get(2)));
            if (Succeeded(result))
            {
                result = move(1, 5, 0x2, S(4, 0), Replicated(y.Get(2)));
            }
        }
        // If the swizzle already selects x and z for the first two components, the move would copy
        // each channel onto itself, so it is left out.
        if (Succeeded(result) && !(x.Get(0) == 0 && x.Get(1) == 2))
        {
            result = move(n, 3, 0x5, S(3, 0), Pick(x, 0, 0, 1, 1));
        }
        if (Succeeded(result))
        {
            // Fills y and w from source 4. With d/dx = (1, 2) and d/dy = (3, 4), S(3, 0) ends up
            // as (1, 3, 2, 4).
            result = move(1, 3, 0xA, S(4, 0), Pick(y, 0, 0, 1, 1));
        }
    }
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    if (Succeeded(result) && n >= 2 && !IsFullWrite(instruction))
    {
        result = EmitJoinParts(staging, n, list);
    }
    if (Succeeded(result) && IsWorkaroundSet(21, 7) && IsArray(type))
    {
        result = ClampArrayIndexWA(list, SHADER_RESOURCE_TYPE(type), instruction.GetSourceRegister(0));
    }
    CGen4CPSampleInstruction* sample = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CPSampleInstruction::Create(GetPlatform(),
                                                  volume ? GEN4_CPIL_GEN6_SAMPLE_D2 : GEN4_CPIL_GEN6_SAMPLE_D1,
                                                  GetExecutionSize(), n, sample);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*sample, 0, staging, kAll);
    // The header follows the last gradient operand: index 2 in general, index 3 when type 6 adds
    // S(5, 0).
    unsigned int header = 2;
    if (type == kCube)
    {
        // For cubes the message reads the face coordinates from S(2, 0) and not source 0 in S(0,
        // 0); no swizzle is given, as the channels are already in place.
        SetSource(*sample, 0, S(2, 0));
        SetSource(*sample, 1, S(6, 0));
    }
    else
    {
        SetSource(*sample, 0, S(0, 0), instruction.GetSourceRegister(0).GetSwizzle().Value);
        SetSource(*sample, 1, S(3, 0));
        if (volume)
        {
            SetSource(*sample, 2, S(5, 0));
            header = 3;
        }
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        Src(*sample, header, p) = H() + p;
    }
    SetMessageFields(*sample, instruction, offsets, instruction.GetSourceRegister(2).GetRegister());
    result = AddToList(sample, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

} // namespace GHAL3D
