// CGen6_0ChannelParallelShaderDecomposer: sampling in the generation 6 SIMD4x2 sampler messages. The
// texel loads and the samples with an explicit or zero level of detail, their compare and projective
// forms and gather4 as one message into R1, the sample with derivatives (cube faces under IF blocks),
// the array-index clamp, and the move of the result into the destination.
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <bit>
#include <initializer_list>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Turns texel loads, samples and gathers into a single sampler message whose result goes through
// R1 to the destination. Gen6FormOf and ShapeOf first decide which message and how many
// coordinates are needed, and anything that cannot be encoded is refused before the first
// instruction is emitted. The sources are then loaded into S registers and rewritten there, in a
// fixed order: modifiers the message cannot carry, swizzle, cube projection or division, array
// clamp. The message reads the finished registers, and its result is split into parts and handed
// to EmitSampleResult. An instruction that fails before it is appended is released on the spot.
constexpr unsigned int kNone = ~0u;

// The message of one IR opcode: CPIL, the reference and level sources (kNone: none), projective.
struct SGen6CPForm
{
    GEN4_CPIL_OPCODE opcode;
    unsigned int reference;
    unsigned int level; // a source other than 0 (source 0 w travels with the coordinates)
    // The message does not divide, so the lowering must divide the coordinates by w itself.
    bool projective;
    // Source 2 is then a sample number and not a sampler.
    bool sampleIndex;
};

// Picks the message and says where its extra operands sit. Opcode 145 has its level in source 3;
// 147 has the level in 3 and the reference in 4. An opcode outside the list returns false and
// leaves `form` as it was.
bool Gen6FormOf(unsigned int ir, SGen6CPForm& form)
{
    switch (ir)
    {
    case SHADER_OPCODE_LD: form = {GEN4_CPIL_LD, kNone, kNone, false, false}; return true;
    case SHADER_OPCODE_SAMPLE_L: form = {GEN4_CPIL_SAMPLE_L, kNone, kNone, false, false}; return true;
    case 140: form = {GEN4_CPIL_SAMPLE_C, 3, kNone, false, false}; return true;
    case SHADER_OPCODE_SAMPLE_C_L: form = {GEN4_CPIL_SAMPLE_C_LW, 3, kNone, false, false}; return true;
    case 145: form = {GEN4_CPIL_SAMPLE_L_OPERAND, kNone, 3, true, false}; return true;
    case 147: form = {GEN4_CPIL_SAMPLE_C_L, 4, 3, true, false}; return true;
    case SHADER_OPCODE_LD_MS: form = {GEN4_CPIL_LD_PARAMETER, kNone, kNone, false, true}; return true;
    case 155: form = {GEN4_CPIL_GATHER4, kNone, kNone, false, false}; return true;
    default: return false;
    }
}

// Coordinates (without the array index), the array flag and the offsets a resource type passes.
struct SGen6CPShape
{
    unsigned int type = 0, c = 0;
    bool array = false, cube = false;
    int64_t offsets[3] = {0, 0, 0};
};

// A 2D array gives c = 2 with `array` set, and the callers add the two up to 3 message
// coordinates. A resource type outside the list returns false with `shape` untouched.
bool ShapeOf(const CShaderInstruction& instruction, unsigned int type, SGen6CPShape& shape)
{
    unsigned int used = 0;
    switch (type)
    {
    case SHADER_RESOURCE_BUFFER: shape.c = 1; break;
    case SHADER_RESOURCE_1D: shape.c = 1, used = 1; break;
    case SHADER_RESOURCE_1D_ARRAY: shape.c = 1, shape.array = true, used = 1; break;
    case SHADER_RESOURCE_2D: shape.c = 2, used = 2; break;
    case SHADER_RESOURCE_2D_ARRAY: shape.c = 2, shape.array = true, used = 2; break;
    case SHADER_RESOURCE_3D: shape.c = 3, used = 3; break;
    case SHADER_RESOURCE_CUBE: shape.c = 3, shape.cube = true; break;
    case SHADER_RESOURCE_CUBE_ARRAY: shape.c = 3, shape.cube = true, shape.array = true; break;
    default: return false;
    }
    shape.type = type;
    // Buffers and cubes leave `used` at 0, so their offsets stay zero whatever the instruction
    // carries.
    for (unsigned int k = 0; k < used; ++k)
    {
        shape.offsets[k] = instruction.GetSourceAddressOffset(k);
    }
    return true;
}

bool IsIndexed(const SShaderSourceRegisterToken& token)
{
    return token.HasIndirectRegister() || token.HasIndirectOffset();
}

// The indices the message carries: a sampler to 15, a resource to 255.
bool IndicesFit(const CShaderInstruction& instruction, bool sampler)
{
    // Loads pass false for `sampler`: their source 2 is no sampler, so its register number must
    // not be held against the limit of 15.
    return instruction.GetSourceRegister(1).GetRegister() <= 255 &&
           (!sampler || instruction.GetSourceRegister(2).GetRegister() <= 15);
}

constexpr uint32_t Replicated(unsigned int c)
{
    // Component 3 gives 3 x 0x55 = 0xFF, which selects w in all four fields.
    return (c & 3u) * 0x55u;
}

uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

} // namespace

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSampleInstructionSimd8(const CShaderInstruction& instruction,
                                                                               CGen4LIRInstructionList* list)
{
    // No separate lowering is needed here, as the shared one takes its part count from Width().
    return DecomposeSampleInstruction(instruction, list);
}

// Limits the array index in S0 in place, with a compare and a select. It reads and writes a fixed
// component, so S0 must already hold unswizzled coordinates. The modifiers of `coordinate` must be
// the ones the message will apply later, because the bound is tested against the modified index
// while the stored value stays unmodified.
RETVAL CGen6_0ChannelParallelShaderDecomposer::ClampArrayIndexWA(CGen4LIRInstructionList* list,
                                                                 SHADER_RESOURCE_TYPE type,
                                                                 const SShaderSourceRegisterToken& coordinate)
{
    unsigned int component = 0;
    float bound = 511.0f;
    switch (type)
    {
    // The index sits right behind the coordinates: y after one, z after two, w after the three of
    // a cube.
    case SHADER_RESOURCE_1D_ARRAY: component = 1; break;
    case SHADER_RESOURCE_2D_ARRAY: component = 2; break;
    case SHADER_RESOURCE_CUBE_ARRAY: component = 3, bound = 84.0f; break;
    default: return RETVAL_FAILURE;
    }
    // The select keeps the index as stored where the modified one is below the bound, and elsewhere
    // stores what the message's modifiers turn into the bound.
    const bool negate = coordinate.GetNegate(), absolute = coordinate.GetAbsolute();
    CGen4CPComparisonInstruction* compare = nullptr;
    RETVAL result = NewSamplingCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_LT, compare);
    if (!Succeeded(result))
    {
        return result;
    }
    SetSource(*compare, 0, S(0, 0), Replicated(component), negate, absolute);
    result = compare->ConvertRegSourceToImmediate(1, FloatBits(bound), 0);
    if (!Succeeded(result))
    {
        // The compare has not been appended yet, so it is released here.
        compare->Release();
        return result;
    }
    result = AddToList(compare, list);
    const unsigned int n = Width();
    CGen4CPALUInstruction* select = nullptr;
    if (Succeeded(result))
    {
        result = NewSamplingALU(GEN4_CPIL_FSEL_I, n, select);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // One select writes both parts of S0, so a two-part width needs no second instruction.
    uint32_t parts[2] = {S(0, 0), n >= 2 ? S(0, 1) : 0};
    SetFlag(*select, F(0), false);
    SetDest(*select, 0, parts, 1u << component);
    SetSource(*select, 0, S(0, 0));
    // With negate alone, a stored -600 counts as 600 and fails the test against 511. The select
    // then stores -511, which the message negates to 511. A positive 511 stored there would reach
    // the sampler as -511.
    select->m_pImmediates[0] = FloatBits(negate && !absolute ? -bound : bound);
    return AddToList(select, list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::ComputeSecondDerivatives(SCubeMapDerivatives& face,
                                                                        CGen4LIRInstructionList* list)
{
    // Register 8 is the S register that the gradient lowering completes with the face number and
    // passes to the message as coordinates.
    return ComputeSecondDerivativesInto(face, 8, list);
}

// Lowers every form in Gen6FormOf's table; derivatives have their own method. `instruction`
// supplies the registers to load, while `plain` supplies the coordinate modifiers and swizzle that
// are still outstanding, so the two must not be mixed up in the steps below.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSampleInstruction(const CShaderInstruction& instruction,
                                                                          CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int ir = instruction.GetOpcode();
    const bool load = ir == SHADER_OPCODE_LD || ir == SHADER_OPCODE_LD_MS;
    SGen6CPForm form{};
    SGen6CPShape shape;
    // The checks run from left to right, so the resource type is looked up only for an index that
    // is direct and in range. The list is still untouched when this fails.
    if (!Gen6FormOf(ir, form) || IsIndexed(instruction.GetSourceRegister(1)) ||
        (!load && IsIndexed(instruction.GetSourceRegister(2))) || !IndicesFit(instruction, !load) ||
        !ShapeOf(instruction, GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()), shape))
    {
        return RETVAL_FAILURE;
    }
    // A texel load addresses integer texels and has no cube form here, so it stops before the cube
    // projection further down.
    if (shape.cube && load)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    // A level in the coordinates' w travels without the address modifiers: with modifiers, S0 takes
    // them (and its swizzle) in place, and the lowering goes on as for an unmodified, unswizzled source.
    const SShaderSourceRegisterToken& given = instruction.GetSourceRegister(0);
    const bool levelInW = form.opcode == GEN4_CPIL_LD || form.opcode == GEN4_CPIL_SAMPLE_L ||
                          form.opcode == GEN4_CPIL_LD_PARAMETER || form.opcode == GEN4_CPIL_SAMPLE_C_LW;
    const bool premodify = levelInW && (given.GetNegate() || given.GetAbsolute());
    // A working copy: if S0 takes the modifiers early, the copy's token is reset to none, and the
    // later steps that consult it cannot apply them twice.
    CShaderInstruction plain = instruction;
    if (premodify)
    {
        SShaderSourceRegisterToken token = given;
        token.SetNegate(false);
        token.SetAbsolute(false);
        token.SetSwizzle(SShaderSwizzle{uint8_t(kIdentity)});
        plain.SetSourceRegister(0, token);
    }
    const SShaderSourceRegisterToken& address = plain.GetSourceRegister(0);
    const uint32_t swizzle = address.GetSwizzle().Value;
    // The load uses the original instruction; `plain` differs only in modifiers and swizzle that
    // S0 is about to take.
    RETVAL result = LoadSourceRegister(init, instruction, 0, {0xF}, list);
    if (Succeeded(result) && form.reference != kNone)
    {
        result = LoadSourceRegister(init, instruction, form.reference, {0xF}, list);
    }
    if (Succeeded(result) && form.level != kNone)
    {
        result = LoadSourceRegister(init, instruction, form.level, {0xF}, list);
    }
    if (Succeeded(result) && form.sampleIndex)
    {
        result = LoadSourceRegister(init, instruction, 2, {0xF}, list);
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    // The message does not apply the modifiers of a level or sample index from another source.
    const auto ownModifiers = [&](unsigned int source, bool integer) -> RETVAL {
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
        if (!token.GetNegate() && !token.GetAbsolute())
        {
            return RETVAL_SUCCESS;
        }
        // The identity swizzle in both branches is deliberate, because the message still applies
        // this source's swizzle and doing it here too would apply it twice. A sample index is an
        // integer and needs the integer move; a float negate would only flip its sign bit.
        if (integer)
        {
            return EmitIntegerMove(init, S(source, 0), S(source, 0), kIdentity, token.GetNegate(), token.GetAbsolute(),
                                   list);
        }
        CGen4CPALUInstruction* move = nullptr;
        RETVAL r = NewSamplingALU(GEN4_CPIL_FMOV, 1, move);
        if (Succeeded(r))
        {
            SetDest(*move, 0, S(source, 0), kAll);
            SetSource(*move, 0, S(source, 0), kIdentity, token.GetNegate(), token.GetAbsolute());
            r = AddToList(move, list);
        }
        return r;
    };
    if (Succeeded(result) && form.level != kNone)
    {
        result = ownModifiers(form.level, false);
    }
    if (Succeeded(result) && form.sampleIndex)
    {
        result = ownModifiers(2, true);
    }
    if (Succeeded(result) && premodify)
    {
        // Texel loads have integer coordinates, samples have float ones, and negate and absolute
        // mean different bit operations for the two.
        if (load)
        {
            result = EmitIntegerMove(init, S(0, 0), S(0, 0), given.GetSwizzle().Value, given.GetNegate(),
                                     given.GetAbsolute(), list);
        }
        else
        {
            CGen4CPALUInstruction* move = nullptr;
            result = NewSamplingALU(GEN4_CPIL_FMOV, 1, move);
            if (Succeeded(result))
            {
                SetDest(*move, 0, S(0, 0), kAll);
                SetSource(*move, 0, S(0, 0), given.GetSwizzle().Value, given.GetNegate(), given.GetAbsolute());
                result = AddToList(move, list);
            }
        }
    }
    // The coordinates as the message reads them: S0 unswizzled from here on (a cube's projection
    // swizzles them itself).
    if (Succeeded(result) && !shape.cube && swizzle != kIdentity)
    {
        // Without modifiers the integer move copies bits unchanged, so it serves float coordinates
        // too. Any negate or absolute is still outstanding and goes to the message.
        result = EmitIntegerMove(init, S(0, 0), S(0, 0), swizzle, false, false, list);
    }
    if (Succeeded(result) && shape.cube)
    {
        // It gets `plain`, not `instruction`, so that modifiers S0 has already taken are not
        // applied again.
        result = CubeMapTextureCoordinates(plain, form.projective, list);
    }
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    if (Succeeded(result) && !shape.cube && form.projective)
    {
        // 1/q into R1.w with the address modifiers (the message applies them to the quotients).
        if (n >= 2)
        {
            result = EmitJoinParts(staging, n, list);
        }
        CGen4CPALUInstruction* reciprocal = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FRCP, n, reciprocal);
        }
        if (Succeeded(result))
        {
            // R1.w can serve as scratch, since the message later overwrites all of R1. Take x = 2
            // and w = 4 under a negate: the reciprocal is -0.25, the product -0.5, and the
            // message's negate gives 0.5, which is the wanted -2 / -4.
            SetDest(*reciprocal, 0, staging, 0x8);
            SetSource(*reciprocal, 0, S(0, 0), kIdentity, address.GetNegate(), address.GetAbsolute());
            result = AddToList(reciprocal, list);
        }
        if (Succeeded(result) && n >= 2)
        {
            // The multiply below is a one-part instruction that reads D(1, 0), so the reciprocal
            // must be split back before it.
            result = EmitSplitParts(staging, n, list);
        }
        // Only true coordinates are divided: a 2D resource gives (1 << 2) - 1 = 0x3. An array
        // index behind them stays whole, and a buffer address is left alone.
        const uint32_t coordinates = shape.type == SHADER_RESOURCE_BUFFER ? 0u : (1u << shape.c) - 1u;
        if (Succeeded(result) && coordinates != 0)
        {
            CGen4CPALUInstruction* multiply = nullptr;
            result = NewSamplingALU(GEN4_CPIL_FMUL, 1, multiply);
            if (Succeeded(result))
            {
                SetDest(*multiply, 0, S(0, 0), coordinates);
                SetSource(*multiply, 0, S(0, 0));
                // Swizzle 0xFF reads the reciprocal from R1.w for every coordinate.
                SetSource(*multiply, 1, D(1, 0), 0xFF);
                result = AddToList(multiply, list);
            }
        }
    }
    if (Succeeded(result) && n >= 2 && !IsFullWrite(instruction))
    {
        result = EmitJoinParts(staging, n, list);
    }
    const SShaderSourceRegisterToken unswizzled = address;
    if (Succeeded(result) && IsWorkaroundSet(21, 7) && shape.array)
    {
        // This has to follow the swizzle and the projection, because only then does the index sit
        // in the component the clamp edits.
        result = ClampArrayIndexWA(list, SHADER_RESOURCE_TYPE(shape.type), unswizzled);
    }
    CGen6CPSampleInstruction* sample = nullptr;
    if (Succeeded(result))
    {
        // The array index counts as a coordinate, so a 2D array asks for 2 + 1 = 3.
        result = CGen6CPSampleInstruction::Create(GetPlatform(), form.opcode, shape.c + (shape.array ? 1 : 0),
                                                  shape.array, GetExecutionSize(), n, sample);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*sample, 0, staging, kAll);
    // The operands go in a fixed order: coordinates, reference, level, sample index, header.
    // `next` skips the ones a form lacks.
    unsigned int next = 0;
    SetSource(*sample, next++, S(0, 0));
    if (form.reference != kNone)
    {
        const SShaderSourceRegisterToken& reference = instruction.GetSourceRegister(form.reference);
        SetSource(*sample, next++, S(form.reference, 0), reference.GetSwizzle().Value);
        // Unlike those of the level and sample index, the reference's modifiers are carried by the
        // message itself.
        sample->SetReferenceNegate(reference.GetNegate());
        sample->SetReferenceAbsolute(reference.GetAbsolute());
    }
    if (form.level != kNone)
    {
        SetSource(*sample, next++, S(form.level, 0), instruction.GetSourceRegister(form.level).GetSwizzle().Value);
    }
    if (form.sampleIndex)
    {
        SetSource(*sample, next++, S(2, 0), instruction.GetSourceRegister(2).GetSwizzle().Value);
    }
    // The header takes the last place, hence the + 1. Opcode 147 fills coordinates, reference and
    // level, so `next` is 3 and the message must have 4 sources. On a mismatch the message is
    // still unlisted and is released here.
    if (next + 1 != sample->m_RegSourceCount)
    {
        sample->Release();
        return RETVAL_FAILURE;
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        Src(*sample, next, p) = H() + p;
    }
    sample->SetAddressOffsetImmediate(shape.offsets[0], shape.offsets[1], shape.offsets[2]);
    // These come from `plain` and are therefore off when S0 has already taken the modifiers.
    sample->SetAddressNegate(address.GetNegate());
    sample->SetAddressAbsolute(address.GetAbsolute());
    sample->SetResourceIndex(instruction.GetSourceRegister(1).GetRegister());
    // For a load, source 2 is not a sampler, so its register number must not reach this field.
    sample->SetSamplerIndex(load ? 0 : instruction.GetSourceRegister(2).GetRegister());
    sample->m_Flags = FlagBit(instruction);
    result = AddToList(sample, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

// Lowers the sample with explicit derivatives in sources 3 and 4. Flat resources pass S0, S3 and
// S4 on to the message almost unchanged. A cube first has its direction turned into a face number
// and face coordinates, with the derivatives carried over to the same face, and the message then
// reads S8, S6 and S7 instead.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSampleInstructionGradient(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    SGen6CPShape shape;
    // A cube array would need its index beside the face coordinates.
    if (instruction.GetOpcode() != SHADER_OPCODE_SAMPLE_D || IsIndexed(instruction.GetSourceRegister(1)) ||
        IsIndexed(instruction.GetSourceRegister(2)) || !IndicesFit(instruction, true) ||
        !ShapeOf(instruction, GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()), shape) ||
        shape.type == SHADER_RESOURCE_BUFFER || shape.type == SHADER_RESOURCE_CUBE_ARRAY)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const SShaderSourceRegisterToken& address = instruction.GetSourceRegister(0);
    RETVAL result = LoadSourceRegister(init, instruction, 0, {0xF}, list);
    for (unsigned int s : {3u, 4u})
    {
        if (Succeeded(result))
        {
            result = LoadSourceRegister(init, instruction, s, {0xF}, list);
        }
        // The derivatives' own modifiers, in place (the message has none for them).
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(s);
        if (Succeeded(result) && (token.GetNegate() || token.GetAbsolute()))
        {
            CGen4CPALUInstruction* move = nullptr;
            result = NewSamplingALU(GEN4_CPIL_FMOV, 1, move);
            if (Succeeded(result))
            {
                SetDest(*move, 0, S(s, 0), kAll);
                // The swizzle stays out of this move, since for flat resources the message applies
                // it to S3 and S4 later.
                SetSource(*move, 0, S(s, 0), kIdentity, token.GetNegate(), token.GetAbsolute());
                result = AddToList(move, list);
            }
        }
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    // A cube's direction takes its modifiers before the face selection; the face coordinates take none.
    bool addressModifiers = true;
    if (Succeeded(result) && shape.cube && (address.GetNegate() || address.GetAbsolute()))
    {
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, 1, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, S(0, 0), kAll);
            SetSource(*move, 0, S(0, 0), kIdentity, address.GetNegate(), address.GetAbsolute());
            result = AddToList(move, list);
        }
    }
    if (shape.cube)
    {
        // Cleared for every cube, so the modifiers already taken into S0 are not applied a second
        // time to the face coordinates.
        addressModifiers = false;
        if (Succeeded(result))
        {
            result = CubeMapGradientTextureCoordinates(instruction, list);
        }
        for (unsigned int f = 0; f < 6 && Succeeded(result); ++f)
        {
            // S5.x holds the face number, 0 to 5. Channels of one thread can hit different faces,
            // so each face gets its own IF block and a channel runs only the block whose number
            // matches.
            result = EmitSamplingCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, S(5, 0), 0x00, f, list);
            if (Succeeded(result))
            {
                result = CreateIf_FInstruction(SShaderSwizzle{uint8_t(kIdentity)}, false, list);
            }
            // ComputeSecondDerivatives takes its argument by non-const reference; the copy keeps
            // the shared face table unchanged.
            SCubeMapDerivatives face = s_CubeMapFaces[f];
            if (Succeeded(result))
            {
                result = ComputeSecondDerivatives(face, list);
            }
            if (Succeeded(result))
            {
                result = CreateEndifInstruction(list);
            }
        }
        CGen4CPALUInstruction* convert = nullptr;
        if (Succeeded(result))
        {
            // The face number is converted once, after the six blocks, because the step does not
            // depend on the face. S5.x must therefore survive all of them.
            result = NewSamplingALU(GEN4_CPIL_ITOF, n, convert);
        }
        if (Succeeded(result))
        {
            uint32_t parts[2] = {S(8, 0), n >= 2 ? S(8, 1) : 0};
            // Mask 0x4 puts the face number in z, the third of the three coordinates a cube
            // passes, beside the face coordinates.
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
    if (Succeeded(result) && !shape.cube && address.GetSwizzle().Value != kIdentity && shape.array)
    {
        // The clamp reads the index where the message does.
        result = EmitIntegerMove(init, S(0, 0), S(0, 0), address.GetSwizzle().Value, false, false, list);
    }
    // Remembers whether the swizzle is still to be done by the message. Applying it twice would be
    // wrong: a swap of x and y done in S0 and again in the message would cancel itself out.
    const bool swizzled = !shape.cube && !(shape.array && address.GetSwizzle().Value != kIdentity);
    if (Succeeded(result) && IsWorkaroundSet(21, 7) && shape.array)
    {
        // `address` still has its modifiers here, as the message applies them later; the clamp
        // needs them to choose the sign of the bound.
        result = ClampArrayIndexWA(list, SHADER_RESOURCE_TYPE(shape.type), address);
    }
    CGen6CPSampleInstruction* sample = nullptr;
    if (Succeeded(result))
    {
        result = CGen6CPSampleInstruction::Create(GetPlatform(), GEN4_CPIL_SAMPLE_D, shape.c + (shape.array ? 1 : 0),
                                                  shape.array, GetExecutionSize(), n, sample);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // Four sources are expected: coordinates, two derivatives and the header. A message with
    // another count is released, as no list holds it yet.
    if (sample->m_RegSourceCount != 4)
    {
        sample->Release();
        return RETVAL_FAILURE;
    }
    SetDest(*sample, 0, staging, kAll);
    if (shape.cube)
    {
        // For a cube all swizzles and modifiers are already worked into these registers, so they
        // are read as they stand.
        SetSource(*sample, 0, S(8, 0));
        SetSource(*sample, 1, S(6, 0));
        SetSource(*sample, 2, S(7, 0));
    }
    else
    {
        SetSource(*sample, 0, S(0, 0), swizzled ? address.GetSwizzle().Value : kIdentity);
        SetSource(*sample, 1, S(3, 0), instruction.GetSourceRegister(3).GetSwizzle().Value);
        SetSource(*sample, 2, S(4, 0), instruction.GetSourceRegister(4).GetSwizzle().Value);
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        Src(*sample, 3, p) = H() + p;
    }
    sample->SetAddressOffsetImmediate(shape.offsets[0], shape.offsets[1], shape.offsets[2]);
    // For a flat resource the modifiers are applied here and nowhere earlier; for a cube both stay
    // off.
    sample->SetAddressNegate(addressModifiers && address.GetNegate());
    sample->SetAddressAbsolute(addressModifiers && address.GetAbsolute());
    sample->SetResourceIndex(instruction.GetSourceRegister(1).GetRegister());
    sample->SetSamplerIndex(instruction.GetSourceRegister(2).GetRegister());
    sample->m_Flags = FlagBit(instruction);
    result = AddToList(sample, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

} // namespace GHAL3D
