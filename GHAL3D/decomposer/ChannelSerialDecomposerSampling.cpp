// CGen4ChannelSerialShaderDecomposer: sampling. The sampler messages of the plain, bias, level,
// comparison and projective forms per pass, the eight-pixel forms (shadow comparison with a bias or
// a level, the chroma-key sample with its pixel kill) per register, the colour conversion of a
// returned texel and the array-index clamp of generation 5.75.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSamplingSteps.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <bit>
#include <set>
#include <utility>
#include <vector>

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Sorts a resource type into n, the coordinates the instruction supplies, and m, the coordinate
// groups the message carries. They differ only for a 1D resource with `oneDAsTwo`, where n = 1 and
// m = 2. Buffers and unknown types return false, which the callers turn into a failure before any
// message is made.
bool ShapeOf(const CShaderInstruction& instruction, SHADER_RESOURCE_TYPE type, bool oneDAsTwo, SShape& shape)
{
    unsigned int offsets = 0;
    switch (type)
    {
    case SHADER_RESOURCE_1D: shape.n = 1, shape.m = oneDAsTwo ? 2 : 1, offsets = 1; break;
    case SHADER_RESOURCE_1D_ARRAY: shape.n = 2, shape.m = 2, offsets = 1; break;
    case SHADER_RESOURCE_2D: shape.n = 2, shape.m = 2, offsets = 2; break;
    case SHADER_RESOURCE_2D_ARRAY: shape.n = 3, shape.m = 3, offsets = 2; break;
    case SHADER_RESOURCE_3D: shape.n = 3, shape.m = 3, offsets = 3; break;
    case SHADER_RESOURCE_CUBE: shape.n = 3, shape.m = 3, shape.cube = true; break;
    default: return false;
    }
    // True only when a second coordinate has to be made up, as in the 1D case with n = 1 and m =
    // 2.
    shape.synthetic = shape.m > shape.n;
    // The array index takes no texel offset, so a 2D array has three coordinates but two offsets,
    // and a cube has none. Entries past the count keep what the shape started with.
    for (unsigned int k = 0; k < offsets; ++k)
    {
        shape.offsets[k] = instruction.GetSourceAddressOffset(k);
    }
    return true;
}

// The four result channels of every pass: one split, and per channel a split into parts of R when
// the message returns another number of registers per channel.
void SplitChannels(CSampling& s, unsigned int size, unsigned int n)
{
    const unsigned int width = s.Width();
    for (unsigned int p = 0; p < s.Passes(); ++p)
    {
        s.Split(GEN4_COMMONIL_SPLITREG, size, s.Channels(p, n), n, CSampling::PassQuarter(p, size));
    }
    // This runs only when the message's register count differs from the program's width. With
    // width 1 and n = 2, the first loop separates four pairs and this one cuts each pair into
    // single registers. With n equal to the width, the first split is already final.
    for (unsigned int p = 0; n != width && p < s.Passes(); ++p)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(0, c, p, n), width, CSampling::PassQuarter(p, size));
        }
    }
}

// The per-pass message opcode of a sixteen- or eight-pixel sample by IR opcode and m; 0 for none.
uint32_t PassMessage(unsigned int ir, unsigned int m)
{
    // The arithmetic relies on the opcodes of one form being consecutive by coordinate count, with
    // m from 1 to 3. A 2D bias sample has m = 2 and becomes GEN4_CSIL_SAMPLE1_B + 1.
    switch (ir)
    {
    case SHADER_OPCODE_SAMPLE:
    case 138: return GEN4_CSIL_SAMPLE1 + m - 1;
    case SHADER_OPCODE_SAMPLE_B:
    case 144: return GEN4_CSIL_SAMPLE1_B + m - 1;
    case SHADER_OPCODE_SAMPLE_L:
    case 145: return GEN4_CSIL_SAMPLE1_L + m - 1;
    case SHADER_OPCODE_SAMPLE_C:
    case 143: return GEN4_CSIL_SAMPLE1_C + m - 1;
    default: return 0;
    }
}

// The eight-pixel message opcode; 0 where the form has none.
uint32_t PieceMessage(unsigned int ir, unsigned int m)
{
    // The limit m < 3 leaves cubes, 3D resources and 2D arrays without a message for opcodes 146
    // and 147 and for the comparison with a bias. These get 0, which the caller refuses. Opcode
    // 140 and the comparison with a level take all three sizes.
    switch (ir)
    {
    case SHADER_OPCODE_SAMPLE:
    case 138: return GEN4_CSIL_SAMPLE1_KILLPIX + m - 1;
    case 140:
    case SHADER_OPCODE_SAMPLE_C_L: return GEN4_CSIL_SAMPLE1_LC + m - 1;
    case SHADER_OPCODE_SAMPLE_C_B:
    case 146: return m < 3 ? GEN4_CSIL_SAMPLE1_BC + m - 1 : 0;
    case 147: return m < 3 ? GEN4_CSIL_SAMPLE1_LC + m - 1 : 0;
    default: return 0;
    }
}

} // namespace

// Works in stages: load the coordinates, let the opcode prepare them and name one extra source,
// send one message per pass, then split the returned channels and write them back. Nothing is sent
// after a refusal, because the message loop checks Ok.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    CSampling s(*this, instruction, list);
    // A chroma-key sample needs a kill mask next to its texel, and only the eight-pixel kill-pixel
    // messages return one here.
    if (GetSamplerChromaKeyEnable(s.Sampler()))
    {
        return DecomposeSampleInstructionSIMD8(instruction, list);
    }
    SShape shape;
    // With this workaround set, a 1D resource is sampled with two coordinates, so the message
    // opcode and the source count both follow m = 2.
    if (!ShapeOf(instruction, GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()),
                 IsWorkaroundSet(18, 1), shape))
    {
        return RETVAL_FAILURE;
    }
    CStepEmitter& e = s.E();
    s.LoadCoordinates(shape);
    s.LoadDestinations();
    const unsigned int ir = instruction.GetOpcode();
    // The message's source after the coordinates: none, S0.w or S3.x.
    int extra = -1;
    switch (ir)
    {
    case SHADER_OPCODE_SAMPLE:
        if (shape.cube)
        {
            s.Cube(false);
        }
        break;
    case SHADER_OPCODE_SAMPLE_B:
    case SHADER_OPCODE_SAMPLE_L:
        e.LoadSource(0, 3);
        if (shape.cube)
        {
            s.Cube(false);
        }
        extra = 0;
        break;
    case 138:
    case 144:
    case 145:
        e.LoadSource(0, 3);
        if (shape.cube)
        {
            s.Cube(true);
        }
        else
        {
            // The reciprocal of S0.w has to exist before the coordinates are multiplied by it: (6,
            // 4) with w = 2 becomes (3, 2). Scaling covers n and not m, so a made-up second
            // coordinate is not divided.
            s.Reciprocal();
            s.Scale(shape.n);
        }
        // In the projective forms S0.w is taken by the divisor, so the bias or level comes from
        // S3.x instead. Opcode 138 has neither and leaves `extra` at -1.
        if (ir != 138)
        {
            e.LoadSource(3, 0);
            extra = 3;
        }
        break;
    case SHADER_OPCODE_SAMPLE_C:
        e.LoadSource(3, 0);
        if (shape.cube)
        {
            s.Cube(false);
        }
        extra = 3;
        break;
    case 143:
        e.LoadSource(0, 3);
        e.LoadSource(3, 0);
        // The reference value must be divided by w along with the coordinates. The last argument
        // names its slot, which is 3 here and 4 in the forms where slot 3 holds a bias or level.
        s.ProjectiveCompare(shape.cube, shape.n, 3);
        extra = 3;
        break;
    default:
        e.Refuse();
        break;
    }
    const unsigned int size = GetExecutionSize();
    const unsigned int width = s.Width();
    // Message overwrites this with the registers per channel that it really returns, and
    // SplitChannels needs that number to decide on a second split. The width is only the starting
    // value.
    unsigned int n = width;
    for (unsigned int p = 0; p < s.Passes() && s.Ok(); ++p)
    {
        // The destination is sized by the message form: paired channels return two registers each.
        const unsigned int channel = ir == SHADER_OPCODE_SAMPLE || ir == 138 ? width : 2;
        const CRegisters destination = s.Channels(p, channel);
        std::vector<CRegisters> sources;
        for (unsigned int c = 0; c < shape.m; ++c)
        {
            sources.push_back(s.Group(0, c, p, width));
        }
        // The extra value is component w when it comes from slot 0 and component x when it comes
        // from slot 3. A 2D sample with a level thus sends S0.x, S0.y, S0.w and then the pass
        // header. The message tells its sources apart by position, so this order must hold.
        if (extra >= 0)
        {
            sources.push_back(s.Group(unsigned(extra), extra == 0 ? 3 : 0, p, width));
        }
        sources.push_back({s.Header(p)});
        s.Message(PassMessage(ir, shape.m), size, width, destination, sources, CSampling::PassQuarter(p, size), false,
                  shape, 3, &n);
    }
    SplitChannels(s, size, n);
    s.WriteBack(true);
    return s.Final();
}

// Sends one eight-pixel message for each register of each pass, so a pass whose values fill
// register pairs needs two. Pairs are split into single registers before the messages, and the
// colour halves are joined again afterwards.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstructionSIMD8(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    CSampling s(*this, instruction, list);
    const bool chromaKey = GetSamplerChromaKeyEnable(s.Sampler());
    const unsigned int chromaMode = GetSamplerChromaKeyMode(s.Sampler());
    SShape shape;
    if (!ShapeOf(instruction, GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()),
                 IsWorkaroundSet(18, 1), shape))
    {
        return RETVAL_FAILURE;
    }
    CStepEmitter& e = s.E();
    s.LoadCoordinates(shape);
    // A predicated instruction keeps the old value where its predicate is off.
    s.LoadDestinations();
    const unsigned int width = s.Width();
    // The splits and joins below know single registers and pairs only, so another width is
    // refused.
    if (width != 1 && width != 2)
    {
        e.Refuse();
    }
    const unsigned int ir = instruction.GetOpcode();
    // The groups a message reads after the coordinates: (slot, component) pairs.
    std::vector<std::pair<unsigned int, unsigned int>> extras;
    // The slot of the comparison reference moves to 4 for opcodes 146 and 147, where slot 3
    // carries the bias or level.
    unsigned int referenceSource = 3;
    switch (ir)
    {
    case SHADER_OPCODE_SAMPLE:
        if (shape.cube)
        {
            s.Cube(false);
        }
        break;
    case 138:
        e.LoadSource(0, 3);
        if (shape.cube)
        {
            s.Cube(true);
        }
        else
        {
            s.Reciprocal();
            s.Scale(shape.n);
        }
        break;
    case 140:
        e.LoadSource(3, 0);
        if (shape.cube)
        {
            s.Cube(false);
        }
        // Opcode 140 brings no level of its own, yet it shares the message of the comparison with
        // a level. A constant 0 in S0.w fills that operand, and the extras then match those of the
        // explicit form.
        e.Round(MoveImmediate(Src(0, 3), 0));
        extras = {{0, 3}, {3, 0}};
        break;
    case SHADER_OPCODE_SAMPLE_C_B:
    case SHADER_OPCODE_SAMPLE_C_L:
        e.LoadSource(0, 3);
        e.LoadSource(3, 0);
        if (shape.cube)
        {
            s.Cube(false);
        }
        extras = {{0, 3}, {3, 0}};
        break;
    case 146:
    case 147:
        e.LoadSource(0, 3);
        e.LoadSource(3, 0);
        e.LoadSource(4, 0);
        s.ProjectiveCompare(shape.cube, shape.n, 4);
        // The bias or level goes before the reference, as in the forms above that use S0.w and
        // S3.x. Only the slots differ, because w is the divisor here.
        extras = {{3, 0}, {4, 0}};
        referenceSource = 4;
        break;
    default:
        e.Refuse();
        break;
    }
    const unsigned int size = GetExecutionSize();
    const unsigned int passes = s.Passes();
    // An eight-pixel message takes one register per operand, so every pair it reads is cut first.
    // With two passes, m = 2 and two extras, that makes eight splits.
    if (width == 2)
    {
        for (unsigned int p = 0; p < passes; ++p)
        {
            for (unsigned int c = 0; c < shape.m; ++c)
            {
                s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(0, c, p, 2), 1, CSampling::PassQuarter(p, size));
            }
        }
        for (const auto& [slot, component] : extras)
        {
            for (unsigned int p = 0; p < passes; ++p)
            {
                s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(slot, component, p, 2), 1,
                        CSampling::PassQuarter(p, size));
            }
        }
    }
    const bool killPixel = ir == SHADER_OPCODE_SAMPLE || ir == 138;
    const uint32_t opcode = PieceMessage(ir, shape.m);
    // For the plain and projective samples PieceMessage offers only the kill-pixel form, which
    // makes sense only with a chroma key. Without the key they are refused, as is a form that has
    // no opcode.
    if (s.Ok() && ((killPixel && !chromaKey) || opcode == 0))
    {
        e.Refuse();
    }
    for (unsigned int r = 0; r < width && s.Ok(); ++r)
    {
        // The returned registers are kept per pass because all messages of register r are sent
        // before the first of their splits.
        std::vector<CRegisters> returned(passes);
        for (unsigned int p = 0; p < passes; ++p)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                returned[p].push_back(s.Slot(0, c, p, r));
            }
            // The kill mask comes back as a fifth register after the four colour channels. S1.x
            // receives it and holds it until the kills at the end.
            if (killPixel)
            {
                returned[p].push_back(s.Slot(1, 0, p, r));
            }
            std::vector<CRegisters> sources;
            for (unsigned int c = 0; c < shape.m; ++c)
            {
                sources.push_back({s.Slot(0, c, p, r)});
            }
            for (const auto& [slot, component] : extras)
            {
                sources.push_back({s.Slot(slot, component, p, r)});
            }
            sources.push_back({s.Header(p)});
            // The index 2 * p + r numbers the groups of eight pixels: pass 1 covers 2 and 3. The
            // same index goes to the split, so that both act on the same pixels.
            s.Message(opcode, 8, 1, returned[p], sources, 2 * p + r, r != 0, shape, referenceSource);
        }
        for (unsigned int p = 0; p < passes; ++p)
        {
            // The kill mask is one word in dword 0: moved whatever the pixels.
            s.Split(killPixel ? GEN4_COMMONIL_SPLITREG_FIXED : GEN4_COMMONIL_SPLITREG, 8, returned[p], 1, 2 * p + r, false, false,
                    false, killPixel);
        }
    }
    // The colour halves become pairs again at the full execution size before the write-back.
    for (unsigned int p = 0; width == 2 && p < passes; ++p)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            s.Join(size, s.Group(0, c, p, 2), CSampling::PassQuarter(p, size));
        }
    }
    for (unsigned int r = 0; killPixel && r < width && s.Ok(); ++r)
    {
        // Mode 1 uses the opposite sense of the mask, so its bits are inverted in place. This must
        // come before the kill below, which reads the same register.
        for (unsigned int p = 0; chromaMode == 1 && p < passes; ++p)
        {
            CGen4CSALUInstruction* invert = nullptr;
            const RETVAL made = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_NOT_UD, 8, 1, false, invert);
            s.Single(invert, made, {s.Slot(1, 0, p, r)}, {{s.Slot(1, 0, p, r)}}, CSampling::PassQuarter(p, 8), false,
                     true);
        }
        for (unsigned int p = 0; p < passes; ++p)
        {
            CGen4CSComparisonInstruction* kill = nullptr;
            const RETVAL made =
                CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_DISCARD_KILLPIX, size, 1, kill);
            // The kill has no destination: it reads the pass header and the mask, and its effect
            // is on the pixels that stay alive.
            s.Single(kill, made, {}, {{s.Header(p)}, {s.Slot(1, 0, p, r)}}, CSampling::PassQuarter(p, size), r != 0);
        }
    }
    s.WriteBack(false);
    return s.Final();
}

// Converts a texel in place in slot 0, with slot 1 as scratch. On entry x holds V, y holds Y and z
// holds U; on exit they hold red, green and blue. In BT.601, Y = 0.5, U = 0.5 and V = 0.75 give
// 0.4375 * 1.164 = 0.509 for the scaled luma, so red is 0.908, green 0.306 and blue 0.509.
RETVAL CGen4ChannelSerialShaderDecomposer::ConvertYUVToRGB(bool saturateAlpha,
                                                           SAMPLER_COLOR_SPACE_CONVERSION_MODE mode,
                                                           CGen4LIRInstructionList* list)
{
    // kY, kVR, kUG, kVG, kUB.
    static const float kCoefficients[2][5] = {{1.164f, 1.596f, -0.392f, -0.813f, 2.018f},
                                              {1.164f, 1.793f, -0.213f, -0.533f, 2.112f}};
    // The mode also indexes the coefficient table, so this check keeps the index within its two
    // rows. The rows must stay in the order of the two enumerators.
    if (mode != SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT601 && mode != SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT709)
    {
        return RETVAL_FAILURE;
    }
    const float* k = kCoefficients[mode];
    // No shader instruction stands behind these steps, so the emitter gets an empty one.
    const CShaderInstruction none;
    CStepEmitter e(*this, none, list);
    const auto add = [&](const SOperand& to, const SOperand& a, const SOperand& b, bool saturate) {
        SStep step = Binary(GEN4_CSIL_ADD_F, to, a, b);
        step.saturate[0] = saturate;
        e.Round(step);
    };
    const auto multiply = [&](const SOperand& to, const SOperand& a, float factor) {
        e.Round(Binary(GEN4_CSIL_MUL_F, to, a, Imm(FloatBits(factor))));
    };
    // The three inputs move to slot 1 with their offsets removed before any result is written. Red
    // overwrites V in S0.x and blue overwrites U in S0.z, so reading slot 0 later would pick up a
    // result instead of an input.
    add(Src(1, 0), Src(0, 1), Imm(FloatBits(-0.0625f)), false);
    add(Src(1, 2), Src(0, 0), Imm(FloatBits(-0.5f)), false);
    add(Src(1, 1), Src(0, 2), Imm(FloatBits(-0.5f)), false);
    multiply(Src(1, 0), Src(1, 0), k[0]);
    multiply(Src(0, 0), Src(1, 2), k[1]);
    add(Src(0, 0), Src(0, 0), Src(1, 0), true);
    multiply(Src(0, 2), Src(1, 1), k[4]);
    add(Src(0, 2), Src(0, 2), Src(1, 0), true);
    // The centred U and V are overwritten here, which is possible only because blue and red have
    // already used them above.
    multiply(Src(1, 1), Src(1, 1), k[2]);
    multiply(Src(1, 2), Src(1, 2), k[3]);
    // The partial sum must stay unsaturated. With a luma of 0.1, a U term of -0.15 and a V term of
    // 0.2, green is 0.15; clamping the partial sum to 0 first would give 0.2.
    add(Src(0, 1), Src(1, 0), Src(1, 1), false);
    add(Src(0, 1), Src(0, 1), Src(1, 2), true);
    // Alpha takes no part in the conversion and is only clamped, when the caller asks for it.
    if (saturateAlpha)
    {
        SStep alpha = Alu(GEN4_CSIL_MOV_F);
        alpha.dest[0] = Src(0, 3);
        alpha.source[0] = Src(0, 3);
        alpha.saturate[0] = true;
        e.Round(alpha);
    }
    return e.Result();
}

// The select stores the unmodified index where the modified one is below the bound and, elsewhere,
// the value that the message's own modifiers turn into the bound (its negative under a plain negate).
RETVAL cslowering::ClampIndexBelow(CGen4ChannelSerialShaderDecomposer& decomposer, CGen4LIRInstructionList* list,
                                   unsigned int component, float bound,
                                   const SShaderSourceRegisterToken& coordinate)
{
    const bool negate = coordinate.GetNegate(), absolute = coordinate.GetAbsolute();
    const CShaderInstruction none;
    CStepEmitter e(decomposer, none, list);
    SStep compare = Step(EFamily::Compare, GEN4_CSIL_CMP_F);
    compare.comparison = SHADER_COMPARISON_LT;
    compare.flagDest = 0;
    // The comparison looks at the index as the message will see it, with negate and absolute
    // applied, while the select below moves the register's raw content. Applying the modifiers to
    // the stored value too would make them count twice.
    compare.source[0] = Modified(Src(0, component), negate, absolute);
    compare.source[1] = Imm(FloatBits(bound));
    e.Round(compare);
    // Take a plain negate, a bound of 511 and a register holding -600. The modified index is 600,
    // which is not below 511, so -511 is stored and the message's negate turns it into 511. With
    // negate and absolute together the modified value cannot exceed 0, so a numeric index passes
    // the comparison and is kept.
    SStep select = Binary(GEN4_CSIL_SEL_F, Src(0, component), Src(0, component),
                          Imm(FloatBits(negate && !absolute ? -bound : bound)));
    select.flagSource = 0;
    e.Round(select);
    return e.Result();
}

RETVAL CGen5_75ChannelSerialShaderDecomposer::ClampArrayIndexWA(CGen4LIRInstructionList* list,
                                                                SHADER_RESOURCE_TYPE type,
                                                                const SShaderSourceRegisterToken& coordinate)
{
    // Other types have no array index to clamp and count as a failure, so callers test for an
    // array first. The index sits after the real coordinates: component y for a 1D array and z for
    // a 2D array.
    if (type != SHADER_RESOURCE_1D_ARRAY && type != SHADER_RESOURCE_2D_ARRAY)
    {
        return RETVAL_FAILURE;
    }
    return ClampIndexBelow(*this, list, type == SHADER_RESOURCE_2D_ARRAY ? 2 : 1, 511.0f, coordinate);
}

namespace
{

using CGroup = std::pair<unsigned int, unsigned int>; // (source slot, component)

// The generation 5.75 shape of a resource type: offsets, coordinates C and the array flag.
struct SLayout
{
    bool cube = false, array = false, buffer = false;
    unsigned int c = 0;
    int64_t offsets[3] = {0, 0, 0};
};

// Unlike ShapeOf, the count here leaves out the array index, which is flagged separately and sits
// in component c. A 2D array gives c = 2 and `array` true, where ShapeOf gives n = 3. Buffers are
// accepted too, with one coordinate.
bool LayoutOf(const CShaderInstruction& instruction, SHADER_RESOURCE_TYPE type, SLayout& layout)
{
    unsigned int offsets = 0;
    switch (type)
    {
    case SHADER_RESOURCE_BUFFER: layout.c = 1, layout.buffer = true; break;
    case SHADER_RESOURCE_1D: layout.c = 1, offsets = 1; break;
    case SHADER_RESOURCE_1D_ARRAY: layout.c = 1, offsets = 1, layout.array = true; break;
    case SHADER_RESOURCE_2D: layout.c = 2, offsets = 2; break;
    case SHADER_RESOURCE_2D_ARRAY: layout.c = 2, offsets = 2, layout.array = true; break;
    case SHADER_RESOURCE_3D: layout.c = 3, offsets = 3; break;
    case SHADER_RESOURCE_CUBE: layout.c = 3, layout.cube = true; break;
    default: return false;
    }
    for (unsigned int k = 0; k < offsets; ++k)
    {
        layout.offsets[k] = instruction.GetSourceAddressOffset(k);
    }
    return true;
}

// A generation 6 layout message of one IR opcode: CSIL, parameter slots P and the extra sources.
struct SMessageForm
{
    uint32_t opcode = 0;
    unsigned int slots = 0;
    std::vector<CGroup> extras;
    // Slot of the comparison value; it counts only when `compare` is set.
    unsigned int referenceSource = 3;
    bool projective = false, compare = false;
    // The bias or level loaded from (slot, component), if any.
    bool hasParameter = false;
    CGroup parameter{0, 0};
};

bool IsProjective(unsigned int ir)
{
    // Opcodes 143 to 147 are, in order, the comparison, the bias, the level, and the comparison
    // with a bias and with a level. All of them divide by S0.w.
    return ir == 138 || (ir >= 143 && ir <= 147);
}

// The sixteen-pixel (`pieces` false) or eight-pixel form of `ir`; false for an opcode it does not take.
bool MessageFormOf(unsigned int ir, const SLayout& layout, bool pieces, SMessageForm& form)
{
    form.projective = IsProjective(ir);
    const CGroup s0w{0, 3}, s3x{3, 0}, s4x{4, 0};
    // These layouts have four fixed slots, so S0.x to S0.w are sent whatever the resource type,
    // and the extras follow. A 2D sample with a bias sends S0.x-w and then S0.w again, this time
    // as the bias.
    const auto with = [&](uint32_t opcode, std::vector<CGroup> extras) {
        form.opcode = opcode;
        form.slots = 4;
        form.extras = std::move(extras);
    };
    if (!pieces)
    {
        switch (ir)
        {
        case SHADER_OPCODE_SAMPLE:
        case 138:
            // A plain sample sends just its coordinates: a 2D resource uses the second opcode and
            // two slots. An array takes the four-slot form, so that its index has a fixed place in
            // the message.
            form.opcode = layout.array ? GEN4_CSIL_GEN6_SAMPLE4 : GEN4_CSIL_GEN6_SAMPLE1 + layout.c - 1;
            form.slots = layout.array ? 4 : layout.c;
            break;
        case SHADER_OPCODE_SAMPLE_B: with(GEN4_CSIL_GEN6_SAMPLE_B, {s0w}); break;
        case 144: with(GEN4_CSIL_GEN6_SAMPLE_B, {s3x}); break;
        case SHADER_OPCODE_SAMPLE_L: with(GEN4_CSIL_GEN6_SAMPLE_L, {s0w}); break;
        case 145: with(GEN4_CSIL_GEN6_SAMPLE_L, {s3x}); break;
        case SHADER_OPCODE_SAMPLE_C:
        case 143:
            with(GEN4_CSIL_GEN6_SAMPLE_C, {s3x});
            form.compare = true;
            break;
        default: return false;
        }
    }
    else
    {
        switch (ir)
        {
        case SHADER_OPCODE_SAMPLE:
        case 138:
            form.opcode = GEN4_CSIL_GEN6_SAMPLE1_KILLPIX + layout.c - 1;
            form.slots = layout.c;
            break;
        // The reference comes first and the bias or level second in this layout, the reverse of
        // the order used by the older eight-pixel messages. In the projective forms the reference
        // is in S4.x and the bias or level in S3.x.
        case SHADER_OPCODE_SAMPLE_C_B: with(GEN4_CSIL_GEN6_SAMPLE_BC, {s3x, s0w}); break;
        case 146: with(GEN4_CSIL_GEN6_SAMPLE_BC, {s4x, s3x}); break;
        case 140:
        case SHADER_OPCODE_SAMPLE_C_L: with(GEN4_CSIL_GEN6_SAMPLE_LC, {s3x, s0w}); break;
        case 147: with(GEN4_CSIL_GEN6_SAMPLE_LC, {s4x, s3x}); break;
        default: return false;
        }
        // Of the eight-pixel forms, the comparisons are those with two extras; the kill-pixel form
        // has none.
        form.compare = form.extras.size() == 2;
        form.referenceSource = ir == 146 || ir == 147 ? 4 : 3;
    }
    // Opcode 140 is left out on purpose: it has no bias or level to load, and Prepare writes its
    // zero level itself.
    switch (ir)
    {
    case SHADER_OPCODE_SAMPLE_B:
    case SHADER_OPCODE_SAMPLE_C_B:
    case SHADER_OPCODE_SAMPLE_L:
    case SHADER_OPCODE_SAMPLE_C_L: form.hasParameter = true, form.parameter = s0w; break;
    case 144:
    case 145:
    case 146:
    case 147: form.hasParameter = true, form.parameter = s3x; break;
    default: break;
    }
    return true;
}

// Shared preparation: destination loads, the inits of the parameter slots, the loads in order, the
// cube projection and the projective divide.
void Prepare(CSampling& s, const CShaderInstruction& instruction,
             const SLayout& layout, const SMessageForm& form)
{
    CStepEmitter& e = s.E();
    const unsigned int ir = instruction.GetOpcode();
    s.LoadDestinations();
    const unsigned int width = s.Width();
    for (unsigned int k = 0; k < form.slots; ++k)
    {
        for (unsigned int p = 0; p < s.Passes(); ++p)
        {
            s.Init(s.Group(0, k, p, width));
        }
    }
    for (unsigned int c = 0; c < layout.c; ++c)
    {
        e.LoadSource(0, c);
    }
    if (layout.array)
    {
        // The index is loaded into the component right after the coordinates, which is where
        // ClampArrayIndexWA expects it.
        e.LoadSource(0, layout.c);
    }
    if (form.projective)
    {
        e.LoadSource(0, 3);
    }
    if (form.compare)
    {
        e.LoadSource(form.referenceSource, 0);
    }
    if (ir == 140)
    {
        e.Round(MoveImmediate(Src(0, 3), 0));
    }
    else if (form.hasParameter && !(form.projective && form.parameter.first == 0))
    {
        e.LoadSource(form.parameter.first, form.parameter.second);
    }
    // The slots no load fills (r and the array index of fewer coordinates, before a bias or level)
    // carry 0.0: the message reads them.
    for (unsigned int k = layout.c; k < form.slots; ++k)
    {
        // For a 2D sample with a level, k = 2 gets 0.0 and k = 3 already holds the level. For a 1D
        // array comparison, k = 1 holds the index while k = 2 and k = 3 get 0.0.
        const bool loaded = (layout.array && k == layout.c) ||
                            (k == 3 && (form.projective || ir == 140 ||
                                        (form.hasParameter && form.parameter.first == 0 && form.parameter.second == 3)));
        if (!loaded)
        {
            e.Round(MoveImmediate(Src(0, k), 0));
        }
    }
    if (layout.cube)
    {
        s.Cube(form.projective);
    }
    // A projective cube gets its divide inside Cube, so it comes here only when a reference still
    // needs 1 / w. Its coordinates are then left alone. Other types are scaled by their real
    // coordinates only, which leaves the array index undivided.
    if (form.projective && (!layout.cube || form.compare))
    {
        s.Reciprocal();
        if (!layout.cube)
        {
            s.Scale(layout.c);
        }
        if (form.compare)
        {
            const SOperand reference = Src(form.referenceSource, 0);
            // After Reciprocal, S0.w holds 1 / w and no longer w, so the divide is a multiply: a
            // reference of 0.6 with w = 2 becomes 0.3.
            e.Round(Binary(GEN4_CSIL_MUL_F, reference, reference, Src(0, 3)));
        }
    }
}

// Emits nothing after a refusal, for a type without an array index or when the workaround is off.
// The modifiers of source 0 go along, because the clamp has to allow for what the message does to
// the index later.
void Clamp(CGen5_75ChannelSerialShaderDecomposer& d, CSampling& s, const CShaderInstruction& instruction,
           SHADER_RESOURCE_TYPE type, const SLayout& layout, CGen4LIRInstructionList* list)
{
    if (s.Ok() && layout.array && d.IsWorkaroundSet(21, 7))
    {
        s.Call(d.ClampArrayIndexWA(list, type, instruction.GetSourceRegister(0)));
    }
}

} // namespace

// Settles the layout and the message form before it creates the sampling helper, so an unsupported
// type or opcode fails with nothing emitted. Prepare then fills the slots, and each pass sends one
// message built from them.
RETVAL CGen5_75ChannelSerialShaderDecomposer::DecomposeSampleInstruction(const CShaderInstruction& given,
                                                                        CGen4LIRInstructionList* list)
{
    const unsigned int sampler = given.GetSourceRegister(2).GetRegister();
    if (GetSamplerChromaKeyEnable(sampler))
    {
        return DecomposeSampleInstructionSIMD8(given, list);
    }
    // A forced plain sample ignores the bias or level.
    CShaderInstruction instruction = given;
    // The opcode is changed in a local copy, and everything below reads that copy. The form
    // therefore has no extras and the bias or level in S0.w is never loaded.
    if (GetForceSampleInstruction(sampler) &&
        (given.GetOpcode() == SHADER_OPCODE_SAMPLE_B || given.GetOpcode() == SHADER_OPCODE_SAMPLE_L))
    {
        SShaderOpcodeToken header = given.GetHeader();
        header.SetOpcode(SHADER_OPCODE_SAMPLE);
        instruction.SetHeader(header);
    }
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    SLayout layout;
    SMessageForm form;
    if (!LayoutOf(instruction, type, layout) || !MessageFormOf(instruction.GetOpcode(), layout, false, form))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    Prepare(s, instruction, layout, form);
    // The clamp works on the register that Prepare has just loaded, and it has to finish before
    // the messages read it.
    Clamp(*this, s, instruction, type, layout, list);
    const unsigned int size = GetExecutionSize();
    const unsigned int width = s.Width();
    for (unsigned int p = 0; p < s.Passes() && s.Ok(); ++p)
    {
        const CRegisters destination = s.Channels(p, width);
        std::vector<CRegisters> sources;
        for (unsigned int k = 0; k < form.slots; ++k)
        {
            sources.push_back(s.Group(0, k, p, width));
        }
        for (const auto& [slot, component] : form.extras)
        {
            sources.push_back(s.Group(slot, component, p, width));
        }
        sources.push_back({s.Header(p)});
        SShape shape;
        for (unsigned int k = 0; k < 3; ++k)
        {
            shape.offsets[k] = layout.offsets[k];
        }
        s.Message(form.opcode, size, width, destination, sources, CSampling::PassQuarter(p, size), false, shape,
                  form.referenceSource);
    }
    // These messages return as many registers per channel as the program's width, so SplitChannels
    // needs only its first split.
    SplitChannels(s, size, width);
    s.WriteBack(true);
    return s.Final();
}

RETVAL CGen5_75ChannelSerialShaderDecomposer::DecomposeSampleInstructionSIMD8(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const unsigned int sampler = instruction.GetSourceRegister(2).GetRegister();
    const bool chromaKey = GetSamplerChromaKeyEnable(sampler);
    const unsigned int chromaMode = GetSamplerChromaKeyMode(sampler);
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    const unsigned int ir = instruction.GetOpcode();
    const bool killPixel = ir == SHADER_OPCODE_SAMPLE || ir == 138;
    SLayout layout;
    SMessageForm form;
    // Plain and projective samples need the chroma key on, and the shadow comparisons need it off.
    // Either mismatch fails here, before anything is emitted.
    if (!LayoutOf(instruction, type, layout) || !MessageFormOf(ir, layout, true, form) || killPixel != chromaKey)
    {
        return RETVAL_FAILURE;
    }
    // The kill-pixel form sends only the coordinates and has no place for an array index, so keyed
    // arrays are refused. So are buffers and key modes other than 0 and 1.
    if (chromaKey && (chromaMode > 1 || (type != SHADER_RESOURCE_1D && type != SHADER_RESOURCE_2D &&
                                         type != SHADER_RESOURCE_3D && type != SHADER_RESOURCE_CUBE)))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    Prepare(s, instruction, layout, form);
    const unsigned int width = s.Width();
    if (width != 1 && width != 2)
    {
        s.E().Refuse();
    }
    const unsigned int size = GetExecutionSize();
    const unsigned int passes = s.Passes();
    if (width == 2)
    {
        // Each pair a message reads, once.
        std::vector<CGroup> groups;
        for (unsigned int k = 0; k < form.slots; ++k)
        {
            groups.push_back({0, k});
        }
        groups.insert(groups.end(), form.extras.begin(), form.extras.end());
        for (unsigned int p = 0; p < passes; ++p)
        {
            std::set<CGroup> split;
            for (const CGroup& g : groups)
            {
                // The same group can be listed twice: a comparison with a level names S0.w both as
                // a slot and as the level. The set lets each group be split once per pass, so its
                // halves are not defined a second time.
                if (split.insert(g).second)
                {
                    s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(g.first, g.second, p, 2), 1,
                            CSampling::PassQuarter(p, size));
                }
            }
        }
    }
    SShape shape;
    for (unsigned int k = 0; k < 3; ++k)
    {
        shape.offsets[k] = layout.offsets[k];
    }
    for (unsigned int r = 0; r < width && s.Ok(); ++r)
    {
        Clamp(*this, s, instruction, type, layout, list);
        for (unsigned int p = 0; p < passes; ++p)
        {
            CRegisters returned;
            for (unsigned int c = 0; c < 4; ++c)
            {
                returned.push_back(s.Slot(0, c, p, r));
            }
            if (chromaKey)
            {
                returned.push_back(s.Slot(1, 0, p, r));
            }
            std::vector<CRegisters> sources;
            // The array index stays in component C, the slot where the message's layout reads the
            // layer (as in the sixteen-pixel messages).
            for (unsigned int k = 0; k < form.slots; ++k)
            {
                sources.push_back({s.Slot(0, k, p, r)});
            }
            for (const auto& [slot, component] : form.extras)
            {
                sources.push_back({s.Slot(slot, component, p, r)});
            }
            sources.push_back({s.Header(p)});
            s.Message(form.opcode, 8, 1, returned, sources, 2 * p + r, r != 0, shape, form.referenceSource);
            // The kill mask is one word in dword 0: moved whatever the pixels.
            s.Split(GEN4_COMMONIL_SPLITREG, 8, returned, 1, 2 * p + r, r != 0, false, false, chromaKey);
        }
    }
    // Only the four colour channels are joined. The kill masks in S1.x stay as single registers,
    // because the kills below work on eight pixels at a time.
    for (unsigned int p = 0; width == 2 && p < passes; ++p)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            s.Join(size, s.Group(0, c, p, 2), CSampling::PassQuarter(p, size));
        }
    }
    // Here `pass` is a phase and not an execution pass: phase 0 inverts all masks and is skipped
    // unless the mode is 1, and phase 1 issues the kills. Every mask is therefore final before the
    // first kill.
    for (unsigned int pass = 0; chromaKey && pass < 2; ++pass)
    {
        // The inversions of mode 1 first, then the kills.
        for (unsigned int p = 0; p < passes && (pass == 1 || chromaMode == 1); ++p)
        {
            for (unsigned int r = 0; r < width; ++r)
            {
                const uint32_t mask = s.Slot(1, 0, p, r);
                if (pass == 0)
                {
                    CGen4CSALUInstruction* invert = nullptr;
                    const RETVAL made = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_NOT_UD, 8, 1, false, invert);
                    s.Single(invert, made, {mask}, {{mask}}, 2 * p + r, r != 0, true);
                    continue;
                }
                CGen4CSComparisonInstruction* kill = nullptr;
                const RETVAL made =
                    CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_DISCARD_KILLPIX, 8, 1, kill);
                s.Single(kill, made, {}, {{s.Header(p)}, {mask}}, 2 * p + r, r != 0);
            }
        }
    }
    s.WriteBack(true);
    return s.Final();
}

// ---------------------------------------------------------------------------------------------
// Texel loads and size queries.

namespace
{

// A texel load's coordinates n, coordinate slots (generation 6 layout) and level; false for a cube
// or an unknown type.
struct SLoadShape
{
    unsigned int n = 0, slots = 0;
    bool level = true, buffer = false;
    int64_t offsets[3] = {0, 0, 0};
};

bool LoadShapeOf(const CShaderInstruction& instruction, SHADER_RESOURCE_TYPE type, SLoadShape& shape)
{
    unsigned int offsets = 0;
    switch (type)
    {
    case SHADER_RESOURCE_BUFFER: shape.n = 1, shape.level = false, shape.buffer = true; break;
    case SHADER_RESOURCE_1D: shape.n = 1, offsets = 1; break;
    case SHADER_RESOURCE_1D_ARRAY: shape.n = 2, offsets = 1; break;
    case SHADER_RESOURCE_2D: shape.n = 2, offsets = 2; break;
    case SHADER_RESOURCE_2D_ARRAY: shape.n = 3, offsets = 2; break;
    case SHADER_RESOURCE_3D: shape.n = 3, offsets = 3; break;
    default: return false;
    }
    // The generation 6 load message has three fixed coordinate slots, so even a 1D load sends S0.x
    // to S0.z. A buffer sends one.
    shape.slots = shape.buffer ? 1 : 3;
    for (unsigned int k = 0; k < offsets; ++k)
    {
        shape.offsets[k] = instruction.GetSourceAddressOffset(k);
    }
    return true;
}

// One message per pass into S0.x-w from `sources` (slot, component) groups and the pass header; the
// per-channel register count of the message in `n`.
void PassMessages(CSampling& s, uint32_t opcode, unsigned int size, const std::vector<CGroup>& sources,
                  const int64_t (&offsets)[3], unsigned int& n)
{
    const unsigned int width = s.Width();
    SShape shape;
    for (unsigned int k = 0; k < 3; ++k)
    {
        shape.offsets[k] = offsets[k];
    }
    n = width;
    for (unsigned int p = 0; p < s.Passes() && s.Ok(); ++p)
    {
        // The load and size messages of generations 4.0 to 5.5 return two registers per channel.
        const unsigned int channel = opcode >= GEN4_CSIL_LOAD1 && opcode <= GEN4_CSIL_RESINFO_UD ? 2 : width;
        const CRegisters destination = s.Channels(p, channel);
        std::vector<CRegisters> registers;
        for (const auto& [slot, component] : sources)
        {
            registers.push_back(s.Group(slot, component, p, width));
        }
        registers.push_back({s.Header(p)});
        s.Message(opcode, size, width, destination, registers, CSampling::PassQuarter(p, size), false, shape, 3, &n);
    }
}

// The channels a size query inverts, by returned channel (bit c); false for a type without them.
bool ReciprocalMask(SHADER_RESOURCE_TYPE type, unsigned int& mask)
{
    switch (type)
    {
    // An array's element count is not inverted, so a 1D array has only bit 0 set and a 2D array
    // only bits 0 and 1. A 3D resource also inverts its third size.
    case SHADER_RESOURCE_1D:
    case SHADER_RESOURCE_1D_ARRAY: mask = 0x1; return true;
    case SHADER_RESOURCE_2D:
    case SHADER_RESOURCE_2D_ARRAY:
    case SHADER_RESOURCE_CUBE: mask = 0x3; return true;
    case SHADER_RESOURCE_3D: mask = 0x7; return true;
    default: return false;
    }
}

SStep Unary(uint32_t opcode, const SOperand& to, const SOperand& from)
{
    SStep step = Alu(opcode);
    step.dest[0] = to;
    step.source[0] = from;
    return step;
}

SStep CopyStep(const SOperand& to, const SOperand& from)
{
    // A register copy is used instead of a float move because the same step carries float and
    // integer results.
    SStep step = Step(EFamily::Copy, GEN4_COMMONIL_COPYREG);
    step.dest[0] = to;
    step.source[0] = from;
    return step;
}

// The size query of every form up to the per-channel results: the opcode's message, 2 for others.
bool ResinfoMessage(CGen4ChannelSerialShaderDecomposer& d, CSampling& s, uint32_t opcode)
{
    if (opcode == 0)
    {
        return false;
    }
    s.E().LoadSource(0, 0);
    // A size query reads just the level in S0.x and has neither coordinates to modify nor a
    // sampler. Both settings must be made before PassMessages builds the messages.
    s.WithoutAddressModifiers();
    s.WithoutSampler();
    unsigned int n = 0;
    const int64_t none[3] = {0, 0, 0};
    PassMessages(s, opcode, d.GetExecutionSize(), {{0, 0}}, none, n);
    SplitChannels(s, d.GetExecutionSize(), n);
    return true;
}

void StoreMask(CSampling& s)
{
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((s.E().Mask() & (1u << c)) != 0)
        {
            s.E().Store(0, c);
        }
    }
}

// The generation 4.0 and 4.5 size queries after the messages.
RETVAL Gen4Resinfo(CGen4ChannelSerialShaderDecomposer& d, const CShaderInstruction& instruction,
                   CGen4LIRInstructionList* list, bool gen45)
{
    const unsigned int ir = instruction.GetOpcode();
    // Under this workaround generation 4.0 asks for the sizes as floats even for the integer query
    // and converts them with GEN4_CSIL_F2UD afterwards.
    const bool floatUnsigned = !gen45 && ir == SHADER_OPCODE_RESINFO && d.IsWorkaroundSet(18, 6);
    uint32_t opcode = 0;
    if (ir == 148 || ir == 150 || floatUnsigned)
    {
        opcode = GEN4_CSIL_RESINFO_F;
    }
    else if (ir == SHADER_OPCODE_RESINFO)
    {
        opcode = GEN4_CSIL_RESINFO_UD;
    }
    CSampling s(d, instruction, list);
    if (!ResinfoMessage(d, s, opcode))
    {
        return RETVAL_FAILURE;
    }
    const SHADER_RESOURCE_TYPE type = d.GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    unsigned int reciprocals = 0;
    if (!ReciprocalMask(type, reciprocals))
    {
        s.E().Refuse();
        return s.Final();
    }
    // The workaround is the one that gives 1D samples a second coordinate. Under it, channel y of
    // a 1D size query is set to 0 before it is copied, whatever the message returned.
    const bool oneDZeroY = type == SHADER_RESOURCE_1D && d.IsWorkaroundSet(18, 1);
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(1).GetSwizzle();
    CStepEmitter& e = s.E();
    for (unsigned int p = 0; p < s.Passes(); ++p)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((e.Mask() & (1u << c)) == 0)
            {
                continue;
            }
            // The swizzle says which returned channel feeds component c, and the reciprocal mask
            // is tested with that channel, not with c. With a yx swizzle on a 2D resource,
            // component x takes channel 1, whose bit is set in 0x3, so it is inverted.
            const unsigned int sw = swizzle.Get(c);
            if (oneDZeroY && sw == 1)
            {
                e.Emit(MoveImmediate(Src(0, 1), 0), p);
            }
            const bool invert = ir == 150 && (reciprocals & (1u << sw)) != 0;
            // On generation 4.5 the sizes are converted from integers even for the float opcodes,
            // and the conversion must precede the reciprocal. A size of 256 becomes 256.0 and then
            // 0.00390625.
            if (gen45 && (ir == 148 || ir == 150))
            {
                // Into the destination, so that a channel two components select converts once.
                e.Emit(Unary(GEN4_CSIL_UD2F, Dst(0, c), Src(0, sw)), p);
                if (invert)
                {
                    e.Emit(Unary(GEN4_CSIL_FINV, Dst(0, c), Dst(0, c)), p);
                }
                continue;
            }
            // Each remaining component gets exactly one step: the integer conversion of the
            // workaround, a reciprocal, or a plain copy of what the message returned.
            if (floatUnsigned)
            {
                e.Emit(Unary(GEN4_CSIL_F2UD, Dst(0, c), Src(0, sw)), p);
            }
            else if (invert)
            {
                e.Emit(Unary(GEN4_CSIL_FINV, Dst(0, c), Src(0, sw)), p);
            }
            else
            {
                e.Emit(CopyStep(Dst(0, c), Src(0, sw)), p);
            }
        }
    }
    StoreMask(s);
    return s.Final();
}

} // namespace

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeLoadInstruction(const CShaderInstruction& instruction,
                                                                    CGen4LIRInstructionList* list)
{
    SLoadShape shape;
    if (!LoadShapeOf(instruction, GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()), shape))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    s.WithoutSampler();
    CStepEmitter& e = s.E();
    std::vector<CGroup> sources;
    for (unsigned int c = 0; c < shape.n; ++c)
    {
        e.LoadSource(0, c);
        sources.push_back({0, c});
    }
    // The level always travels from S0.w, behind the coordinates, even when y and z are unused. A
    // buffer has no level and uses its own opcode.
    if (shape.level)
    {
        e.LoadSource(0, 3);
        sources.push_back({0, 3});
    }
    s.LoadDestinations();
    // The opcode follows the coordinate count with the array index included. A 2D array has n = 3,
    // so it uses GEN4_CSIL_LOAD1 + 2 and sends S0.x, y, z and w.
    const uint32_t opcode = shape.buffer ? GEN4_CSIL_LOAD_BUFFER : GEN4_CSIL_LOAD1 + shape.n - 1;
    unsigned int n = 0;
    PassMessages(s, opcode, GetExecutionSize(), sources, shape.offsets, n);
    SplitChannels(s, GetExecutionSize(), n);
    s.WriteBack(false, false);
    return s.Final();
}

RETVAL CGen5_75ChannelSerialShaderDecomposer::DecomposeLoadInstruction(const CShaderInstruction& instruction,
                                                                       CGen4LIRInstructionList* list)
{
    SLoadShape shape;
    if (!LoadShapeOf(instruction, GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()), shape))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    s.WithoutSampler();
    CStepEmitter& e = s.E();
    s.LoadDestinations();
    for (unsigned int c = 0; c < 4; ++c)
    {
        // All four groups of slot 0 are initialised because the message reads three coordinate
        // slots whatever the type. In a 1D load, S0.y and S0.z get no other definition before the
        // message.
        for (unsigned int p = 0; p < s.Passes(); ++p)
        {
            s.Init(s.Group(0, c, p, s.Width()));
        }
    }
    for (unsigned int c = 0; c < shape.n; ++c)
    {
        e.LoadSource(0, c);
    }
    if (shape.level)
    {
        e.LoadSource(0, 3);
    }
    std::vector<CGroup> sources;
    for (unsigned int k = 0; k < shape.slots; ++k)
    {
        sources.push_back({0, k});
    }
    if (shape.level)
    {
        sources.push_back({0, 3});
    }
    unsigned int n = 0;
    PassMessages(s, shape.buffer ? GEN4_CSIL_GEN6_LD_BUFFER : GEN4_CSIL_GEN6_LD, GetExecutionSize(), sources,
                 shape.offsets, n);
    SplitChannels(s, GetExecutionSize(), n);
    s.WriteBack(false, false);
    return s.Final();
}

RETVAL CGen4_0ChannelSerialShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    return Gen4Resinfo(*this, instruction, list, false);
}

RETVAL CGen4_5ChannelSerialShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    return Gen4Resinfo(*this, instruction, list, true);
}

RETVAL CGen5_75ChannelSerialShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                         CGen4LIRInstructionList* list)
{
    const unsigned int ir = instruction.GetOpcode();
    CSampling s(*this, instruction, list);
    // One message serves all three queries here. The sizes come back as integers, so opcode 149
    // copies them and the other two convert them; any other opcode is a failure with nothing sent.
    if (!ResinfoMessage(*this, s,
                        ir == 148 || ir == 149 || ir == 150 ? uint32_t(GEN4_CSIL_GEN6_RESINFO) : 0u))
    {
        return RETVAL_FAILURE;
    }
    CStepEmitter& e = s.E();
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(1).GetSwizzle();
    const auto written = [&](unsigned int c) { return (e.Mask() & (1u << c)) != 0; };
    for (unsigned int p = 0; p < s.Passes(); ++p)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            if (written(c))
            {
                e.Emit(ir == 149 ? CopyStep(Dst(0, c), Src(0, swizzle.Get(c)))
                                 : Unary(GEN4_CSIL_UD2F, Dst(0, c), Src(0, swizzle.Get(c))),
                       p);
            }
        }
    }
    // The reciprocals work on the destination and run after every conversion, so they see floats.
    // The mask bit is again looked up by the swizzled channel.
    if (ir == 150)
    {
        unsigned int reciprocals = 0;
        if (!ReciprocalMask(GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister()), reciprocals))
        {
            e.Refuse();
            return s.Final();
        }
        for (unsigned int p = 0; p < s.Passes(); ++p)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                if (written(c) && (reciprocals & (1u << swizzle.Get(c))) != 0)
                {
                    e.Emit(Unary(GEN4_CSIL_FINV, Dst(0, c), Dst(0, c)), p);
                }
            }
        }
    }
    StoreMask(s);
    return s.Final();
}

// ---------------------------------------------------------------------------------------------
// Gradient sampling.

namespace
{

// The cube path of both forms, in pass 0's registers: face selection and projection, the face
// registers defined, one compare-if-derivatives-endif block per face, the face number as a float
// and, with register pairs, the face registers split.
void GradientCube(CGen4ChannelSerialShaderDecomposer& d, CSampling& s, const CShaderInstruction& instruction,
                  CGen4LIRInstructionList* list)
{
    CStepEmitter& e = s.E();
    const unsigned int width = s.Width();
    s.Call(d.CubeMapGradientTextureCoordinates(instruction, false, list));
    const CGroup faceRegisters[] = {{3, 3}, {4, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    // Each of these registers is written inside the if blocks below, and a block covers only the
    // lanes that lie on its face. The inits define them as a whole before the first partial write.
    for (const CGroup& g : faceRegisters)
    {
        s.Init(s.Group(g.first, g.second, 0, width));
    }
    // S5.x holds the face number as an integer. Every block compares it with f into flag 0 and
    // computes derivatives for the matching lanes only, so pixels on different faces of the cube
    // can share one pass.
    for (unsigned int f = 0; f < 6; ++f)
    {
        SStep compare = Step(EFamily::Compare, GEN4_CSIL_CMP_UD);
        compare.comparison = SHADER_COMPARISON_EQ;
        compare.flagDest = 0;
        compare.source[0] = Src(5, 0);
        compare.source[1] = Imm(f);
        e.Emit(compare, 0);
        s.Flow(GEN4_COMMONIL_IF_F);
        if (s.Ok())
        {
            // The call gets a local copy, so the shared face table cannot be changed through it.
            CGen4ChannelSerialShaderDecomposer::SCubeMapDerivatives face = CGen4ChannelParallelShaderDecomposer::s_CubeMapFaces[f];
            s.Call(d.ComputeSecondDerivatives(face, list));
        }
        s.Flow(GEN4_COMMONIL_ENDIF);
    }
    // The conversion has to wait until the six integer comparisons are done, because it overwrites
    // the face number in place. The message takes it as a float: face 4 is sent as 4.0.
    e.Emit(Unary(GEN4_CSIL_D2F, Src(5, 0), Src(5, 0)), 0);
    // The face number joins the list here and is split after its conversion, so both halves hold
    // floats.
    const CGroup split[] = {{3, 3}, {4, 3}, {5, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    for (unsigned int k = 0; width == 2 && k < 7; ++k)
    {
        s.Split(GEN4_COMMONIL_SPLITREG_FIXED, d.GetExecutionSize(), s.Group(split[k].first, split[k].second, 0, 2), 1, 0);
    }
}

// The eight-pixel messages of both forms per pass and register, each with its split, and the joins
// of a pass after its registers.
void GradientMessages(CGen4ChannelSerialShaderDecomposer& d, CSampling& s, uint32_t opcode,
                      const std::vector<CGroup>& sources, const int64_t (&offsets)[3])
{
    const unsigned int width = s.Width();
    SShape shape;
    for (unsigned int k = 0; k < 3; ++k)
    {
        shape.offsets[k] = offsets[k];
    }
    for (unsigned int p = 0; p < s.Passes(); ++p)
    {
        // Each register's message is followed at once by its own split, and the pass ends with the
        // joins. For a pair the order is message, split, message, split, then four joins.
        for (unsigned int r = 0; r < width; ++r)
        {
            CRegisters returned;
            for (unsigned int c = 0; c < 4; ++c)
            {
                returned.push_back(s.Slot(0, c, p, r));
            }
            std::vector<CRegisters> registers;
            for (const auto& [slot, component] : sources)
            {
                registers.push_back({s.Slot(slot, component, p, r)});
            }
            registers.push_back({s.Header(p)});
            s.Message(opcode, 8, 1, returned, registers, 2 * p + r, r != 0, shape, 3);
            s.Split(GEN4_COMMONIL_SPLITREG, 8, returned, 1, 2 * p + r, r != 0);
        }
        for (unsigned int c = 0; width == 2 && c < 4; ++c)
        {
            s.Join(8, s.Group(0, c, p, 2), CSampling::PassQuarter(p, 8));
        }
    }
    (void)d;
}

} // namespace

// Two passes of a cube are refused: the face steps define pass 0's registers only.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                                                              CGen4LIRInstructionList* list)
{
    CSampling s(*this, instruction, list);
    const unsigned int width = s.Width();
    if (width != 1 && width != 2)
    {
        return RETVAL_FAILURE;
    }
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    SShape shape;
    // A 1D resource is always widened to two coordinates here, whatever the workaround says,
    // because the opcode chosen below exists for two or three coordinates only.
    if (type == SHADER_RESOURCE_BUFFER || !ShapeOf(instruction, type, true, shape) ||
        (shape.cube && s.Passes() > 1))
    {
        return RETVAL_FAILURE;
    }
    CStepEmitter& e = s.E();
    // Slot 0 holds the coordinates and slots 3 and 4 the two sets of derivatives, so all three
    // load the same n components.
    for (unsigned int source : {0u, 3u, 4u})
    {
        for (unsigned int c = 0; c < shape.n; ++c)
        {
            e.LoadSource(source, c);
        }
    }
    if (shape.synthetic)
    {
        // v = 0.5 with zero derivatives; -0.5 under the address negate, which turns it back.
        e.Round(MoveImmediate(Src(0, 1), instruction.GetSourceRegister(0).GetNegate() ? 0xBF000000u : 0x3F000000u));
        e.Round(MoveImmediate(Src(3, 1), 0));
        e.Round(MoveImmediate(Src(4, 1), 0));
    }
    s.LoadDestinations();
    std::vector<CGroup> sources;
    if (shape.cube)
    {
        GradientCube(*this, s, instruction, list);
        // Three coordinates come first, the third being the face number, then three derivatives in
        // one direction and three in the other. The face has no derivative of its own, so its
        // place repeats the register before it: S2.z in the first set and S2.w in the second.
        sources = {{3, 3}, {4, 3}, {5, 0}, {2, 0}, {2, 2}, {2, 2}, {2, 1}, {2, 3}, {2, 3}};
    }
    else
    {
        // The groups stay together by slot: a 2D resource sends S0.x, S0.y, S3.x, S3.y, S4.x,
        // S4.y. Pairs are split along the way, since the messages read single registers.
        for (unsigned int source : {0u, 3u, 4u})
        {
            for (unsigned int c = 0; c < shape.m; ++c)
            {
                for (unsigned int p = 0; width == 2 && p < s.Passes(); ++p)
                {
                    s.Split(GEN4_COMMONIL_SPLITREG_FIXED, GetExecutionSize(), s.Group(source, c, p, 2), 1,
                            CSampling::PassQuarter(p, GetExecutionSize()));
                }
                sources.push_back({source, c});
            }
        }
    }
    GradientMessages(*this, s, shape.m == 2 ? GEN4_CSIL_SAMPLE2_G : GEN4_CSIL_SAMPLE3_G, sources, shape.offsets);
    s.WriteBack(false);
    return s.Final();
}

RETVAL CGen5_75ChannelSerialShaderDecomposer::DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                                                                 CGen4LIRInstructionList* list)
{
    CSampling s(*this, instruction, list);
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    SLayout layout;
    if (!LayoutOf(instruction, type, layout) || (layout.cube && s.Passes() > 1))
    {
        return RETVAL_FAILURE;
    }
    CStepEmitter& e = s.E();
    const unsigned int width = s.Width();
    s.LoadDestinations();
    // The message of the other types reads S0.x to S0.w whatever the coordinate count, so the
    // components that no load fills still need a definition.
    for (unsigned int c = 0; c < 4; ++c)
    {
        for (unsigned int p = 0; p < s.Passes(); ++p)
        {
            s.Init(s.Group(0, c, p, width));
        }
    }
    for (unsigned int c = 0; c < layout.c; ++c)
    {
        e.LoadSource(0, c);
    }
    if (layout.array)
    {
        e.LoadSource(0, layout.c);
    }
    // The derivatives cover the real coordinates only; an array index has none.
    for (unsigned int source : {3u, 4u})
    {
        for (unsigned int c = 0; c < layout.c; ++c)
        {
            e.LoadSource(source, c);
        }
    }
    if (width != 1 && width != 2)
    {
        e.Refuse();
    }
    std::vector<CGroup> sources;
    if (layout.cube)
    {
        GradientCube(*this, s, instruction, list);
        // In this layout the two directions alternate for each coordinate, so S2.x and S2.y come
        // first and then S2.z and S2.w. The last two are repeated for the third coordinate, and
        // the face number fills both the third and the fourth slot.
        sources = {{3, 3}, {4, 3}, {5, 0}, {5, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 2}, {2, 3}};
    }
    else
    {
        std::vector<CGroup> pairs;
        for (unsigned int c = 0; c < 4; ++c)
        {
            pairs.push_back({0, c});
        }
        for (unsigned int source : {3u, 4u})
        {
            for (unsigned int c = 0; c < layout.c; ++c)
            {
                pairs.push_back({source, c});
            }
        }
        for (const CGroup& g : pairs)
        {
            for (unsigned int p = 0; width == 2 && p < s.Passes(); ++p)
            {
                // At the pass's width, so that the upper register moves under the upper half's pixels.
                s.Split(GEN4_COMMONIL_SPLITREG_FIXED, GetExecutionSize(), s.Group(g.first, g.second, p, 2), 1,
                        CSampling::PassQuarter(p, GetExecutionSize()));
            }
        }
        sources = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
        // The derivatives are interleaved by component, unlike in the older messages: a 2D
        // resource sends S3.x, S4.x, S3.y, S4.y after the four slots of S0.
        for (unsigned int k = 0; k < layout.c; ++k)
        {
            sources.push_back({3, k});
            sources.push_back({4, k});
        }
    }
    if (s.Ok() && layout.array && IsWorkaroundSet(21, 7))
    {
        s.Call(ClampArrayIndexWA(list, type, instruction.GetSourceRegister(0)));
    }
    // The opcode follows the coordinate count without the array index, so a 2D array uses the same
    // message as a 2D resource and a cube the same as a 3D one.
    GradientMessages(*this, s, GEN4_CSIL_GEN6_SAMPLE1_G + layout.c - 1, sources, layout.offsets);
    s.WriteBack(false);
    return s.Final();
}

} // namespace GHAL3D
