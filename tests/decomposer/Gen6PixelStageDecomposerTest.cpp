// The generation 6 pixel stage decomposer: the object and its key questions, the inputs (plane
// interpolation with the barycentric join, constant coefficients, position, face, sample index), the
// prolog's start values, the render-target writes of the epilog, the conservative-depth clamp and the
// fork passes of a SIMD32 shader with flow control.
#include "GHAL3D/decomposer/Gen6_0PixelShaderDecomposer.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "tests/decomposer/support/PixelStageFixture.h"
#include "tests/lir/support/LIRInterpreterLanes.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The fixture options and the lane interpreter's setup both take this value, so the stage that
// lowers a shader and the model that runs the result agree on the core.
constexpr uint32_t kGen6 = 8;

// SIMD8 (1, 1), SIMD16 (1, 2), SIMD32 (2, 2).
SPixelStageOptions Gen6(unsigned int passes, unsigned int width)
{
    // The pixel count of a dispatch is 8 x passes x width: (1, 1) gives 8, (1, 2) gives 16 and (2,
    // 2) gives 32. In the listings /p0 and /p1 name the passes, so a /p1 operand is expected when
    // passes is 2 or when a fork pass reads the second payload.
    SPixelStageOptions options;
    options.renderCore = kGen6;
    options.passes = passes;
    options.width = width;
    return options;
}

// Call it after Build has made the stage. The cast is unchecked here; the first test proves the
// type once with dynamic_cast.
CGen6_0PixelShaderDecomposer& Stage(CPixelStageFixture& f)
{
    return *static_cast<CGen6_0PixelShaderDecomposer*>(f.Stage());
}

// The lines of the listing that start with one of the prefixes, in order.
std::string Lines(const std::string& listing, std::initializer_list<std::string> prefixes)
{
    // The result keeps the order of the listing, not that of the prefixes. The fork test relies on
    // this to see labels, flow control and writes interleaved as they were emitted.
    std::string text;
    for (const std::string& line : LinesStarting(listing, ""))
    {
        for (const std::string& prefix : prefixes)
        {
            // A line shorter than the prefix compares unequal, so it is skipped without a length
            // check.
            if (line.compare(0, prefix.size(), prefix) == 0)
            {
                text.append(line).append("\n");
                // One match is enough: without the break a line that fits two prefixes would be
                // listed twice.
                break;
            }
        }
    }
    return text;
}

TEST(Gen6PixelStageDecomposer, TheObjectItsLabelsAndTheSamplerKeyBits)
{
    CPixelStageFixture f(Gen6(1, 1));
    // The key keeps the force-sample bits in its reserved half-word.
    f.Gen6Key().Reserved0 = 0x0004;
    // Each key field packs the samplers by number. Enables hold one bit each, so 0x8001 is
    // samplers 0 and 15. Modes hold two bits each, so 2 << 2 is mode 2 for sampler 1 and 1 << 30
    // is mode 1 for sampler 15.
    f.Gen6Key().ChromaKeyEnables = 0x8001;
    f.Gen6Key().ChromaKeyModes = 2u << 2 | 1u << 30;
    // One bit per sampler again: 0x0100 is bit 8, hence conversion mode 1 for sampler 8.
    f.Gen6Key().ColorSpaceConversionModes = 0x0100;
    // The conversion enables start at bit 12 of the flags: 12 + 3 is sampler 3, and 27 = 12 + 15
    // is sampler 15, the last one.
    f.Gen6Key().Flags = 1u << (12 + 3) | 1u << 27;
    ASSERT_TRUE(f.Build(""));
    ASSERT_NE(nullptr, dynamic_cast<CGen6_0PixelShaderDecomposer*>(f.Stage()));
    CGen6_0PixelShaderDecomposer& s = Stage(f);
    EXPECT_TRUE(s.UsesIPBasedFlowControl());
    EXPECT_FALSE(s.IsSIMD32WithControlFlow());
    // The label is pushed first, since the next check reads the label that this push created.
    ASSERT_EQ(RETVAL_SUCCESS, s.PushOneJIPLabel());
    EXPECT_EQ(1u, s.GetJIPLabel()) << "the pixel counter starts at 1";
    struct Case
    {
        unsigned int sampler;
        bool force, chroma;
        unsigned int chromaMode, conversionMode;
        bool conversion;
    };
    // Each sampler has a bit set in at most two fields, so an accessor that read the wrong field
    // or shifted by the wrong amount would fail a row. Sampler 16 must answer zero to every
    // question: its conversion bit would be 12 + 16 = 28, which the position test uses for the y
    // inversion.
    const Case cases[] = {
        {0, false, true, 0, 0, false},  {1, false, false, 2, 0, false}, {2, true, false, 0, 0, false},
        {3, false, false, 0, 0, true},  {8, false, false, 0, 1, false}, {15, false, true, 1, 0, true},
        {16, false, false, 0, 0, false}, // past the sixteen samplers
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.force, s.GetForceSampleInstruction(c.sampler)) << c.sampler;
        EXPECT_EQ(c.chroma, s.GetSamplerChromaKeyEnable(c.sampler)) << c.sampler;
        EXPECT_EQ(c.chromaMode, s.GetSamplerChromaKeyMode(c.sampler)) << c.sampler;
        EXPECT_EQ(c.conversionMode, s.GetSamplerColorSpaceConversionMode(c.sampler)) << c.sampler;
        EXPECT_EQ(c.conversion, s.GetSamplerColorSpaceConversionEnable(c.sampler)) << c.sampler;
    }
}

TEST(Gen6PixelStageDecomposer, ResourceStride)
{
    CPixelStageFixture f(Gen6(1, 1));
    f.Shader().DeclareResourceStructured(1, 20);
    ASSERT_TRUE(f.Build(""));
    // Three outcomes: the declared stride for a structured resource, 0 for a resource register
    // without a declaration, and 0x7FFFFFFF when the register file is not the resource file.
    EXPECT_EQ(20u, Stage(f).GetShaderResourceStride(1, SHADER_FILE_RESOURCE));
    EXPECT_EQ(0u, Stage(f).GetShaderResourceStride(0, SHADER_FILE_RESOURCE));
    EXPECT_EQ(0x7FFFFFFFu, Stage(f).GetShaderResourceStride(1, SHADER_FILE_SAMPLER));
}

// Inputs.

struct SInterpolationCase
{
    const char* name;
    SPixelStageOptions options;
    // Kept as a plain number so that a row can pass 9, a usage without a default mode; the call
    // casts it.
    unsigned int usage;
    SHADER_INTERPOLATION_MODE mode;
    // The key byte carries two modes, colour in the low four bits and fog in the high four: 0x25
    // is colour mode 5 and fog mode 2. They matter where the declared mode is the default one; x
    // of a colour follows the low half, w of the secondary colour the high half.
    uint8_t colourFogModes;
    SHADER_CHANNEL c;
    const char* lines;
};

TEST(Gen6PixelStageInputs, PlaneInterpolationAndConstantCoefficients)
{
    // With odd barycentrics the pair has to be joined into source group 0 before the interpolation
    // can read it: four registers for SIMD16, two for SIMD8. With even ones the interpolation
    // names the payload directly and no join appears.
    SPixelStageOptions oddSimd16 = Gen6(1, 2);
    oddSimd16.oddBarycentrics = true;
    SPixelStageOptions oddSimd8 = Gen6(1, 1);
    oddSimd8.oddBarycentrics = true;
    // The expected operands follow from the component number k (x = 0 to w = 3). The coefficient
    // register is k / 2, the opcode is 306 + k % 2, and a constant is taken from dword 3 + 4 x (k
    // % 2) of that register. For w, k = 3: AC1[1], cs.307 when interpolated, and ^7 when constant.
    const SInterpolationCase cases[] = {
        {"SIMD16 odd barycentrics are joined into source group 0", oddSimd16, SHADER_USAGE_TEXCOORD,
         SHADER_INTERPOLATION_LINEAR, 0, SHADER_CHANNEL_X,
         "join.30 S0.x/p0,S0.y/p0 <- BPP/p0[0],BPP/p0[1], BPP/p0[2],BPP/p0[3] flags=8\n"
         "cs.306 D0.x/p0 <- AC1[0], S0.x/p0,S0.y/p0\n"},
        {"SIMD8 odd barycentrics: two registers", oddSimd8, SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_LINEAR, 0,
         SHADER_CHANNEL_W,
         "join.30 S0.x/p0,S0.x/p0[1] <- BPP/p0[0], BPP/p0[1] flags=8\n"
         "cs.307 D0.w/p0 <- AC1[1], S0.x/p0,S0.x/p0[1]\n"},
        {"even barycentrics are read in place", Gen6(1, 2), SHADER_USAGE_TEXCOORD,
         SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID, 0, SHADER_CHANNEL_Y, "cs.307 D0.y/p0 <- AC1[0], BLC/p0\n"},
        {"per-sample perspective", Gen6(1, 1), SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_LINEAR_SAMPLE, 0,
         SHADER_CHANNEL_Z, "cs.306 D0.z/p0 <- AC1[1], BPS/p0\n"},
        {"default colour, key colour mode 2: x is dword 3", Gen6(1, 1), SHADER_USAGE_COLOR,
         SHADER_INTERPOLATION_DEFAULT, 0x32, SHADER_CHANNEL_X, "dm.26 D0.x/p0 <- AC1[0]^3\n"},
        {"default colour, key colour mode 2: y is dword 7", Gen6(1, 1), SHADER_USAGE_COLOR,
         SHADER_INTERPOLATION_DEFAULT, 0x32, SHADER_CHANNEL_Y, "dm.26 D0.y/p0 <- AC1[0]^7\n"},
        {"default colour, key colour mode 5", Gen6(1, 1), SHADER_USAGE_COLOR, SHADER_INTERPOLATION_DEFAULT, 0x25,
         SHADER_CHANNEL_X, "cs.306 D0.x/p0 <- AC1[0], BLP/p0\n"},
        {"default secondary colour w takes the fog mode", Gen6(1, 1), SHADER_USAGE_SECONDARY_COLOR,
         SHADER_INTERPOLATION_DEFAULT, 0x25, SHADER_CHANNEL_W, "dm.26 D0.w/p0 <- AC1[1]^7\n"},
        {"default mode of a usage without a default: constant", Gen6(1, 1), 9, SHADER_INTERPOLATION_DEFAULT, 0x33,
         SHADER_CHANNEL_Z, "dm.26 D0.z/p0 <- AC1[1]^3\n"},
        {"constant", Gen6(1, 1), SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_CONSTANT, 0, SHADER_CHANNEL_W,
         "dm.26 D0.w/p0 <- AC1[1]^7\n"},
        {"SIMD32 without flow control: both halves", Gen6(2, 2), SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_LINEAR, 0,
         SHADER_CHANNEL_X, "cs.306 D0.x/p0 <- AC1[0], BPP/p0\ncs.306 D0.x/p1 <- AC1[0], BPP/p1 q=2\n"},
    };
    for (const SInterpolationCase& c : cases)
    {
        // A new fixture for each row keeps the instruction list free of earlier rows, so the whole
        // dump can be compared with the lines of this one call.
        CPixelStageFixture f(c.options);
        f.Gen6Key().ColorFogModes = c.colourFogModes;
        ASSERT_TRUE(f.Build(""));
        EXPECT_EQ(RETVAL_SUCCESS,
                  Stage(f).InterpolateComponent(f.List(), 1, c.c, SHADER_USAGE(c.usage), c.mode))
            << c.name;
        EXPECT_EQ(c.lines, f.Dump()) << c.name;
    }
}

TEST(Gen6PixelStageInputs, MissingRegistersAreRefusedWithNothingAppended)
{
    CPixelStageFixture f(Gen6(1, 1));
    ASSERT_TRUE(f.Build(""));
    // Register 32 and, below, component 4 are each one past the end: registers run from 0 to 31
    // and components from 0 to 3.
    EXPECT_EQ(RETVAL_FAILURE, Stage(f).InterpolateComponent(f.List(), 32, SHADER_CHANNEL_X, SHADER_USAGE_TEXCOORD,
                                                             SHADER_INTERPOLATION_LINEAR));
    EXPECT_EQ(RETVAL_FAILURE, Stage(f).InterpolateComponent(f.List(), 1, SHADER_CHANNEL(4), SHADER_USAGE_TEXCOORD,
                                                             SHADER_INTERPOLATION_CONSTANT));
    // A fork pass past the two payloads.
    f.Table()->m_Gen6SIMD32WithControlFlow = 1;
    // The fork state is set by hand here instead of by a shader with an IF. Payloads exist for
    // passes 0 and 1, so pass 2 has no barycentrics to read.
    f.Table()->SetGen6CurrentDecomposerPass(2);
    EXPECT_EQ(RETVAL_FAILURE, Stage(f).InterpolateComponent(f.List(), 1, SHADER_CHANNEL_X, SHADER_USAGE_TEXCOORD,
                                                             SHADER_INTERPOLATION_LINEAR));
    // Checked once after all three refusals: a refused call must not leave a partial sequence,
    // such as a join without its interpolation, in the list.
    EXPECT_EQ("", f.Dump());
    // The lookup reports a missing register as 0. Still in pass 2, even a valid mode and index
    // give 0.
    EXPECT_EQ(0u, Stage(f).GetAttribute(SHADER_INTERPOLATION_LINEAR, 0, 0));
    // Going back to pass 1 shows that the lookup follows the current fork pass: the same arguments
    // now give the second payload's register.
    f.Table()->SetGen6CurrentDecomposerPass(1);
    EXPECT_EQ(f.Reg("BPP/p1"), Stage(f).GetAttribute(SHADER_INTERPOLATION_LINEAR, 0, 0));
    // Index 4 is past the four registers, 0 to 3, that a half's barycentrics take. The constant
    // mode has no barycentrics at all, so it gives 0 even for index 0.
    EXPECT_EQ(0u, Stage(f).GetAttribute(SHADER_INTERPOLATION_LINEAR, 0, 4));
    EXPECT_EQ(0u, Stage(f).GetAttribute(SHADER_INTERPOLATION_CONSTANT, 0, 0));
}

TEST(Gen6PixelStageInputs, PositionFaceAndSampleIndex)
{
    struct Case
    {
        const char* name;
        unsigned int usage;
        SHADER_MASK mask;
        // The y axis is inverted when exactly one of the two inversion bits is set; when both are
        // set they cancel and y is read as it stands.
        bool keyInverted, shaderInverted, centre;
        const char* lines;
    };
    // For y the order of the steps matters: the inversion comes first and the half is added
    // afterwards. With 480 in PC^0 and y = 10 the result is 480 - 10 + 0.5 = 470.5; adding the
    // half first would give 469.5. The half (0x3f000000) goes to x and y alone, so z and w are
    // listed with the centre flag on and no addition.
    const Case cases[] = {
        {"x at the pixel centre", SHADER_USAGE_POSITION, SHADER_MASK_X, false, false, true,
         "ps.4 D0.x/p0 <- X/p0\ncs.40 D0.x/p0 <- D0.x/p0, #0x3f000000\n"},
        {"x at the corner", SHADER_USAGE_POSITION, SHADER_MASK_X, false, false, false, "ps.4 D0.x/p0 <- X/p0\n"},
        {"y, inversion bits equal", SHADER_USAGE_POSITION, SHADER_MASK_Y, true, true, false, "ps.5 D0.y/p0 <- X/p0\n"},
        {"y inverted, then the half", SHADER_USAGE_POSITION, SHADER_MASK_Y, true, false, true,
         "ps.5 D0.y/p0 <- X/p0\ndm.26 S0.y/p0 <- PC^0\ncs.40 D0.y/p0 <- S0.y/p0, -D0.y/p0\n"
         "cs.40 D0.y/p0 <- D0.y/p0, #0x3f000000\n"},
        {"y inverted by the shader alone", SHADER_USAGE_POSITION, SHADER_MASK_Y, false, true, false,
         "ps.5 D0.y/p0 <- X/p0\ndm.26 S0.y/p0 <- PC^0\ncs.40 D0.y/p0 <- S0.y/p0, -D0.y/p0\n"},
        {"z", SHADER_USAGE_POSITION, SHADER_MASK_Z, false, false, true, "dm.19 D0.z/p0 <- SD/p0\n"},
        {"w is 1/W", SHADER_USAGE_POSITION, SHADER_MASK_W, false, false, true,
         "cs.11 IW/p0 <- W/p0\ndm.19 D0.w/p0 <- IW/p0\n"},
        {"face", SHADER_USAGE_FRONT_FACE, SHADER_MASK_Y, false, false, false,
         "ps.18 F/p0 <- H\ncs.0 D0.y/p0 imm=0xffffffff\ncs.58 D0.y/p0 <- F/p0, D0.y/p0, #0x0\n"
         "dm.19 v2.y/p0 <- D0.y/p0\n"},
        {"sample index", SHADER_USAGE_SAMPLE_INDEX, SHADER_MASK_X, false, false, false,
         "ps.110 D0.x/p0 <- SI, H\ndm.19 v2.x/p0 <- D0.x/p0\n"},
        {"sample mask: nothing of its own", SHADER_USAGE_OUTPUT_MASK, SHADER_MASK_X, false, false, false, ""},
    };
    for (const Case& c : cases)
    {
        CPixelStageFixture f(Gen6(1, 1));
        // Bit 28 of the key flags is the key's half of the inversion question; the shader's half
        // is set two lines below.
        f.Gen6Key().Flags = c.keyInverted ? 1u << 28 : 0;
        f.Shader().DeclareInput(2, SHADER_USAGE(c.usage), 0, c.mask, SHADER_INTERPOLATION_LINEAR);
        f.Shader().SetIsYPositionInverted(c.shaderInverted);
        f.Shader().SetIsPositionCenter(c.centre);
        ASSERT_TRUE(f.Build(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List())) << c.name;
        // The input's lines, then the prolog's own store of the component.
        const unsigned int k = c.mask == SHADER_MASK_X ? 0 : c.mask == SHADER_MASK_Y ? 1 : c.mask == SHADER_MASK_Z ? 2 : 3;
        // Every input is left in D0 and then copied to v2 by the prolog. The face and sample index
        // rows already end in such a copy, so for them the same line is expected twice in a row.
        // The sample mask row has no lines of its own, so its listing starts with this store.
        std::string store = "dm.19 v2.";
        store.append(1, "xyzw"[k]).append("/p0 <- D0.").append(1, "xyzw"[k]).append("/p0\n");
        const std::string listing = f.Dump();
        // Position 0 means that the listing begins with the expected text. What the prolog adds
        // after the input is left open.
        EXPECT_EQ(0u, listing.find(c.lines + store)) << c.name << "\n" << listing;
    }
    CPixelStageFixture f(Gen6(1, 1));
    ASSERT_TRUE(f.Build(""));
    // Component 4 is past w: the call is refused and the list stays empty.
    EXPECT_EQ(RETVAL_FAILURE, Stage(f).PositionInput(f.List(), SHADER_CHANNEL(4)));
    EXPECT_EQ("", f.Dump());
}

TEST(Gen6PixelStageInputs, FaceRunsTrueForFrontAndZeroForBack)
{
    // Without the interpreter's pixel ALU the select is checked by its operands: the all-ones start
    // value, the selection on the face flag, the zero immediate for back faces.
    CPixelStageFixture f(Gen6(1, 2));
    ASSERT_TRUE(f.Build(""));
    // Called without the prolog, so the complete listing can be compared and the copy to v1
    // appears once. The all-ones value has to be in D0 before the select, which reads D0 as the
    // front-face operand and overwrites it.
    ASSERT_EQ(RETVAL_SUCCESS, Stage(f).VFaceInput(f.List(), 1, SHADER_CHANNEL_X));
    EXPECT_EQ("ps.18 F/p0 <- H\ncs.0 D0.x/p0 imm=0xffffffff\ncs.58 D0.x/p0 <- F/p0, D0.x/p0, #0x0\n"
              "dm.19 v1.x/p0 <- D0.x/p0\n",
              f.Dump());
}

TEST(Gen6PixelStageProlog, Simd32CopiesTheHeaderFirstAndDoublesEveryInputInstruction)
{
    // With two passes each instruction is emitted for /p0 and then, marked q=2, for /p1 before the
    // next instruction follows. The header copy to H/p1 has to lead, because later code for the
    // second half names H/p1, as the indexed output load does.
    CPixelStageFixture f(Gen6(2, 2));
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_X, SHADER_INTERPOLATION_LINEAR);
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareTemporaryRegister(1);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
    std::string outputs;
    // The start values of an output are loaded into D0 for all four components first: 0, 0, 0 and
    // 0x3f800000, which is 1.0. The copies to o0 come after that, again in pairs of halves.
    for (const char c : std::string("xyzw"))
    {
        outputs.append("dm.19 o0.").append(1, c).append("/p0 <- D0.").append(1, c).append("/p0\n");
        outputs.append("dm.19 o0.").append(1, c).append("/p1 <- D0.").append(1, c).append("/p1 q=2\n");
    }
    std::string temporaries;
    // Temporaries are handled last and get an init instruction in place of a loaded value, so none
    // of them passes through D0.
    for (const char c : std::string("xyzw"))
    {
        temporaries.append("init.0 r1.").append(1, c).append("/p0\n");
        temporaries.append("init.0 r1.").append(1, c).append("/p1 q=2\n");
    }
    EXPECT_EQ(std::string("dm.19 H/p1 <- H flags=8\n"
                          "cs.306 D0.x/p0 <- AC1[0], BPP/p0\n"
                          "cs.306 D0.x/p1 <- AC1[0], BPP/p1 q=2\n"
                          "dm.19 v1.x/p0 <- D0.x/p0\n"
                          "dm.19 v1.x/p1 <- D0.x/p1 q=2\n"
                          "cs.0 D0.x/p0 imm=0x0\ncs.0 D0.x/p1 q=2 imm=0x0\n"
                          "cs.0 D0.y/p0 imm=0x0\ncs.0 D0.y/p1 q=2 imm=0x0\n"
                          "cs.0 D0.z/p0 imm=0x0\ncs.0 D0.z/p1 q=2 imm=0x0\n"
                          "cs.0 D0.w/p0 imm=0x3f800000\ncs.0 D0.w/p1 q=2 imm=0x3f800000\n") +
                  outputs + temporaries,
              f.Dump());
}

TEST(Gen6PixelStageProlog, CentroidBarycentricsOutsideTheMaskUnderTheWorkaround)
{
    CPixelStageFixture f(Gen6(1, 2));
    // The arguments are the byte and the bit of the workaround table. With this bit set the prolog
    // has to repair the centroid barycentrics before any input is interpolated.
    f.GlobalData().SetWorkaround(25, 5);
    f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_X, SHADER_INTERPOLATION_LINEAR_CENTROID);
    ASSERT_TRUE(f.Build(""));
    // A guard for the setup: the declared centroid mode has to be visible on the shader, or the
    // lines expected below would have no reason to appear.
    ASSERT_TRUE(f.Shader().UsesCentroidInterpolation());
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
    // The flag is computed from the pixel mask, then the pixel barycentrics in BPP are copied over
    // BPC under that flag, one register at a time. Registers 0 and 1 serve the lower eight pixels,
    // registers 2 and 3 the upper eight with q=1. All four copies have to stand before cs.306,
    // which reads BPC.
    EXPECT_EQ(0u, f.Dump().find("ps.23 F/p0 <- X/p0 flags=8\n"
                                "cs.5 BPC/p0[0] <- F/p0, BPP/p0[0] flags=8\n"
                                "cs.5 BPC/p0[1] <- F/p0, BPP/p0[1] flags=8\n"
                                "cs.5 BPC/p0[2] <- F/p0, BPP/p0[2] q=1 flags=10\n"
                                "cs.5 BPC/p0[3] <- F/p0, BPP/p0[3] q=1 flags=10\n"
                                "cs.306 D0.x/p0 <- AC0[0], BPC/p0\n"))
        << f.Dump();
}

TEST(Gen6PixelStageProlog, TheFogCoordinateGoesToTheFogSet)
{
    CPixelStageFixture f(Gen6(1, 1));
    // Fog on, function 0, register 3, component y.
    f.Gen6Key().Flags = 1u | 3u << 5 | 1u << 10;
    f.Shader().DeclareInput(3, SHADER_USAGE_FOG, 0, SHADER_MASK_XY, SHADER_INTERPOLATION_CONSTANT);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
    // The fog value is loaded a second time through D0 after the input's own copy to v3.y.
    // Component y of a constant input is dword 7 of AC3[0], the same rule as in the interpolation
    // cases.
    EXPECT_NE(std::string::npos, f.Dump().find("dm.19 v3.y/p0 <- D0.y/p0\n"
                                               "dm.26 D0.y/p0 <- AC3[0]^7\n"
                                               "dm.19 FOG/p0 <- D0.y/p0\n"))
        << f.Dump();
}

TEST(Gen6PixelStageInputs, RegisterLoadsIntoSourceGroups)
{
    struct Case
    {
        const char* name;
        SHADER_REGISTER_FILE file;
        unsigned int r;
        SHADER_CHANNEL c;
        unsigned int s;
        SHADER_CHANNEL sc;
        RETVAL result;
        const char* lines;
    };
    // Two kinds of bad argument are answered differently. A source register or component that does
    // not exist succeeds and appends nothing, while a source group past 8 or an unsupported
    // register file fails. A caller therefore cannot take success as proof that the source group
    // was written.
    const Case cases[] = {
        {"input", SHADER_FILE_INPUT, 1, SHADER_CHANNEL_Y, 3, SHADER_CHANNEL_Z, RETVAL_SUCCESS,
         "dm.19 S3.z/p0 <- v1.y/p0\ndm.19 S3.z/p1 <- v1.y/p1 q=2\n"},
        {"output", SHADER_FILE_OUTPUT, 0, SHADER_CHANNEL_W, 8, SHADER_CHANNEL_X, RETVAL_SUCCESS,
         "dm.19 S8.x/p0 <- o0.w/p0\ndm.19 S8.x/p1 <- o0.w/p1 q=2\n"},
        // (z + 4 x 2) x 2 halves x 2 registers, and 2 more for the second half.
        {"indexed output", SHADER_FILE_OUTPUT, 2, SHADER_CHANNEL_Z, 0, SHADER_CHANNEL_X, RETVAL_SUCCESS,
         "dm.25 S0.x/p0\ndm.25 S0.x/p1 q=2\ndm.7 S0.x/p0 <- H, S0.x/p0 imm=0x28\n"
         "dm.7 S0.x/p1 <- H/p1, S0.x/p1 q=2 imm=0x2a\n"},
        {"a register past the table", SHADER_FILE_INPUT, 9, SHADER_CHANNEL_X, 0, SHADER_CHANNEL_X, RETVAL_SUCCESS, ""},
        {"a component past w", SHADER_FILE_INPUT, 1, SHADER_CHANNEL(4), 0, SHADER_CHANNEL_X, RETVAL_SUCCESS, ""},
        {"a source group past 8", SHADER_FILE_INPUT, 1, SHADER_CHANNEL_X, 9, SHADER_CHANNEL_X, RETVAL_FAILURE, ""},
        {"a temporary", SHADER_FILE_TEMPORARY, 1, SHADER_CHANNEL_X, 0, SHADER_CHANNEL_X, RETVAL_FAILURE, ""},
    };
    for (const Case& c : cases)
    {
        CPixelStageFixture f(Gen6(2, 2));
        f.Shader().DeclareOutput(2, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        // This makes o2 an indexed output, so it is fetched by a dm.7 with an offset instead of a
        // plain move. For o2.z the offset is (2 + 4 x 2) x 2 x 2 = 40, which is 0x28, and 42
        // (0x2a) for the second half. Output o0 of the other row is not indexed and keeps the
        // move.
        f.Shader().DeclareIndexedOutput(2, 2);
        ASSERT_TRUE(f.Build(""));
        // The source component and the destination component are separate arguments: the first row
        // reads v1.y and writes S3.z.
        EXPECT_EQ(c.result, Stage(f).LoadRegister(f.List(), c.file, c.r, c.c, c.s, c.sc)) << c.name;
        EXPECT_EQ(c.lines, f.Dump()) << c.name;
    }
}

// Epilog.

struct SEpilogCase
{
    const char* name;
    SPixelStageOptions options;
    // Colour outputs by usage index (-1 none), the depth output's register and usage (-1 none), an
    // oMask register (-1 none), the workaround bits set (byte 23), a clear shader.
    int colours[2];
    int depthRegister;
    // Read only when depthRegister is not -1; the rows without a depth output pass 0 as a filler.
    unsigned int depthUsage;
    int oMask;
    std::vector<unsigned int> workarounds;
    bool clear;
    const char* lines;
};

std::string RunEpilog(const SEpilogCase& c, CPixelStageFixture& f)
{
    // The loop index is the output register and colours[k] the usage index, which selects the
    // target: {0, 1} puts target 0 in o0 and target 1 in o1.
    for (unsigned int k = 0; k < 2; ++k)
    {
        if (c.colours[k] >= 0)
        {
            f.Shader().DeclareOutput(k, SHADER_USAGE_COLOR, unsigned(c.colours[k]), SHADER_MASK_XYZW);
        }
    }
    if (c.depthRegister >= 0)
    {
        // Depth is declared in x, so the epilog has to read o<register>.x for it.
        f.Shader().DeclareOutput(unsigned(c.depthRegister), SHADER_USAGE(c.depthUsage), 0, SHADER_MASK_X);
    }
    if (c.oMask >= 0)
    {
        // The sample mask is declared in z on purpose: the expected lines read o2.z or o1.z, which
        // shows that the epilog looks up the declared component instead of taking x.
        f.Shader().DeclareOutput(unsigned(c.oMask), SHADER_USAGE_OUTPUT_MASK, 0, SHADER_MASK_Z);
    }
    for (unsigned int bit : c.workarounds)
    {
        f.GlobalData().SetWorkaround(23, bit);
    }
    if (c.clear)
    {
        // A clear shader takes its colour from the constant input v2. Its write names the
        // coefficient register AC2 directly, so no colour is moved into a source group.
        f.Shader().DeclareInput(2, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_CONSTANT);
    }
    if (!f.Build(""))
    {
        // This text matches no expected listing, so a failed build shows up as a mismatch of its
        // row.
        return "no stage";
    }
    f.Shader().SetIsClearShader(c.clear);
    const RETVAL result = f.Stage()->AddEpilog(f.List());
    // EXPECT is needed here because a fatal ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(RETVAL_SUCCESS, result) << c.name;
    return f.Dump();
}

TEST(Gen6PixelStageEpilog, WriteOpcodesSourcesAndTheEndOfThread)
{
    // The source groups fill in order. Colour alone sits in S0; a sample mask or the alpha of
    // colour 0 takes S0.x and moves the colour to S1; depth follows the colour in S1.x. With two
    // targets the second write carries o0.w in S0.x beside its own colour, and with workaround bit
    // 1 the first write does so too. The conservative depth clamp stands before the copy to S1.x,
    // otherwise the unclamped value would be sent. Exactly one write, the final one, is marked
    // last.
    const SEpilogCase cases[] = {
        {"SIMD16 one target", Gen6(1, 2), {0, -1}, -1, 0, -1, {}, false,
         "dm.19 S0.x/p0 <- o0.x/p0\ndm.19 S0.y/p0 <- o0.y/p0\ndm.19 S0.z/p0 <- o0.z/p0\ndm.19 S0.w/p0 <- o0.w/p0\n"
         "rt.66 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0 cb=0 sb last\n"},
        {"SIMD8 two targets", Gen6(1, 1), {0, 1}, -1, 0, -1, {}, false,
         "dm.19 S0.x/p0 <- o0.x/p0\ndm.19 S0.y/p0 <- o0.y/p0\ndm.19 S0.z/p0 <- o0.z/p0\ndm.19 S0.w/p0 <- o0.w/p0\n"
         "rt.84 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0 cb=0\n"
         "dm.19 S0.x/p0 <- o0.w/p0\n"
         "dm.19 S1.x/p0 <- o1.x/p0\ndm.19 S1.y/p0 <- o1.y/p0\ndm.19 S1.z/p0 <- o1.z/p0\ndm.19 S1.w/p0 <- o1.w/p0\n"
         "rt.85 <- S0.x/p0, S1.x/p0, S1.y/p0, S1.z/p0, S1.w/p0, H, X/p0 cb=1 sb last\n"},
        {"SIMD8 two targets, colour 0 with its alpha too", Gen6(1, 1), {0, 1}, -1, 0, -1, {1}, false,
         "dm.19 S0.x/p0 <- o0.w/p0\n"
         "dm.19 S1.x/p0 <- o0.x/p0\ndm.19 S1.y/p0 <- o0.y/p0\ndm.19 S1.z/p0 <- o0.z/p0\ndm.19 S1.w/p0 <- o0.w/p0\n"
         "rt.85 <- S0.x/p0, S1.x/p0, S1.y/p0, S1.z/p0, S1.w/p0, H, X/p0 cb=0\n"
         "dm.19 S0.x/p0 <- o0.w/p0\n"
         "dm.19 S1.x/p0 <- o1.x/p0\ndm.19 S1.y/p0 <- o1.y/p0\ndm.19 S1.z/p0 <- o1.z/p0\ndm.19 S1.w/p0 <- o1.w/p0\n"
         "rt.85 <- S0.x/p0, S1.x/p0, S1.y/p0, S1.z/p0, S1.w/p0, H, X/p0 cb=1 sb last\n"},
        {"depth at least the interpolated depth", Gen6(1, 1), {0, -1}, 1, SHADER_USAGE_DEPTH_GREATER_EQUAL, -1, {},
         false,
         "dm.19 S0.x/p0 <- o0.x/p0\ndm.19 S0.y/p0 <- o0.y/p0\ndm.19 S0.z/p0 <- o0.z/p0\ndm.19 S0.w/p0 <- o0.w/p0\n"
         "cs.60 o1.x/p0 <- o1.x/p0, SD/p0\n"
         "dm.19 S1.x/p0 <- o1.x/p0\n"
         "rt.86 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, S1.x/p0 cb=0 sb last\n"},
        {"depth header under the workaround", Gen6(1, 1), {0, -1}, 1, SHADER_USAGE_DEPTH_LESS_EQUAL, -1, {5}, false,
         "dm.19 S0.x/p0 <- o0.x/p0\ndm.19 S0.y/p0 <- o0.y/p0\ndm.19 S0.z/p0 <- o0.z/p0\ndm.19 S0.w/p0 <- o0.w/p0\n"
         "cs.63 o1.x/p0 <- o1.x/p0, SD/p0\n"
         "dm.19 S1.x/p0 <- o1.x/p0\n"
         "rt.86 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, S1.x/p0, H, X/p0 cb=0 sb last\n"},
        {"oMask and colour", Gen6(1, 2), {0, -1}, -1, 0, 2, {}, false,
         "dm.19 S0.x/p0 <- o2.z/p0\n"
         "dm.19 S1.x/p0 <- o0.x/p0\ndm.19 S1.y/p0 <- o0.y/p0\ndm.19 S1.z/p0 <- o0.z/p0\ndm.19 S1.w/p0 <- o0.w/p0\n"
         "rt.70 <- S0.x/p0[0], S1.x/p0, S1.y/p0, S1.z/p0, S1.w/p0 cb=0 sb last\n"},
        {"no target, no depth, SIMD8", Gen6(1, 1), {-1, -1}, -1, 0, -1, {}, false, "rt.102 cb=0 sb last\n"},
        {"no target, no depth, SIMD16", Gen6(1, 2), {-1, -1}, -1, 0, -1, {}, false, "rt.92 cb=0 sb last\n"},
        {"no target, depth", Gen6(1, 1), {-1, -1}, 1, SHADER_USAGE_DEPTH, -1, {}, false,
         "dm.19 S0.x/p0 <- o1.x/p0\nrt.104 <- S0.x/p0 cb=0 sb last\n"},
        {"no target, depth, SIMD16", Gen6(1, 2), {-1, -1}, 3, SHADER_USAGE_DEPTH, -1, {}, false,
         "dm.19 S0.x/p0 <- o3.x/p0\nrt.94 <- S0.x/p0 cb=0 sb last\n"},
        {"clear shader", Gen6(1, 1), {0, -1}, -1, 0, -1, {}, true, "rt.74 <- AC2 cb=0 sb last\n"},
        {"clear shader with oMask", Gen6(1, 1), {0, -1}, -1, 0, 1, {}, true,
         "dm.19 S0.x/p0 <- o1.z/p0\nrt.75 <- S0.x/p0, AC2 cb=0 sb last\n"},
        {"SIMD32 without flow control", Gen6(2, 2), {0, -1}, -1, 0, -1, {}, false,
         "dm.19 S0.x/p0 <- o0.x/p0\ndm.19 S0.x/p1 <- o0.x/p1 q=2\ndm.19 S0.y/p0 <- o0.y/p0\n"
         "dm.19 S0.y/p1 <- o0.y/p1 q=2\ndm.19 S0.z/p0 <- o0.z/p0\ndm.19 S0.z/p1 <- o0.z/p1 q=2\n"
         "dm.19 S0.w/p0 <- o0.w/p0\ndm.19 S0.w/p1 <- o0.w/p1 q=2\n"
         "rt.66 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0 cb=0 sb\n"
         "rt.66 <- S0.x/p1, S0.y/p1, S0.z/p1, S0.w/p1 q=2 cb=0 sb last s2\n"},
    };
    for (const SEpilogCase& c : cases)
    {
        CPixelStageFixture f(c.options);
        // The complete listing is compared, so an extra move or a second end of thread fails the
        // row as well.
        EXPECT_EQ(c.lines, RunEpilog(c, f)) << c.name;
    }
}

TEST(Gen6PixelStageEpilog, AShaderDeclaringNoOutputEndsTheThreadInOneWrite)
{
    CPixelStageFixture f(Gen6(1, 1));
    ASSERT_TRUE(f.Build(""));
    // The whole lowering runs here, not the epilog alone. Even without an output one write is
    // needed, because the write is what ends the thread.
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ("rt.102 cb=0 sb last\n", Lines(f.Dump(), {"rt"}));
}

TEST(Gen6PixelStageEpilog, AKillingShaderForcesTheHeader)
{
    CPixelStageFixture f(Gen6(1, 1));
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build(""));
    // The kill has to be recorded before the epilog builds its writes. It adds H and X/p0 to an
    // rt.84 that, in the SIMD8 two-target row, goes out without them.
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->SetKillsPixel());
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddEpilog(f.List()));
    EXPECT_EQ("rt.84 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, H, X/p0 cb=0 sb last\n", Lines(f.Dump(), {"rt"}));
}

TEST(Gen6PixelStageEpilog, TheConservativeDepthClampReadsTheInterpolatedDepth)
{
    // No input declared at all: the clamp still has the pixel's depth to compare with.
    CPixelStageFixture f(Gen6(2, 2));
    f.Shader().DeclareOutput(1, SHADER_USAGE_DEPTH_GREATER_EQUAL, 0, SHADER_MASK_X);
    ASSERT_TRUE(f.Build(""));
    CGen6_0PixelShaderDecomposer& s = Stage(f);
    // The usage passed in decides the clamp, not the declaration, which says greater-equal here.
    // Less-equal takes the minimum (cs.63): an output of 0.8 over an interpolated depth of 0.5
    // becomes 0.5. Greater-equal takes the maximum (cs.60), as in the epilog cases. Each half
    // compares with its own SD.
    ASSERT_EQ(RETVAL_SUCCESS, s.AddMinMaxForConservativeOdepth(f.List(), 1, SHADER_CHANNEL_Y,
                                                               SHADER_USAGE_DEPTH_LESS_EQUAL));
    EXPECT_EQ("cs.63 o1.y/p0 <- o1.y/p0, SD/p0\ncs.63 o1.y/p1 <- o1.y/p1, SD/p1 q=2\n", f.Dump());
    // Another usage, an output past the table or a component past w: 2, nothing appended.
    const unsigned int before = f.List()->GetInstructionCount();
    EXPECT_EQ(RETVAL_FAILURE, s.AddMinMaxForConservativeOdepth(f.List(), 1, SHADER_CHANNEL_X, SHADER_USAGE_DEPTH));
    EXPECT_EQ(RETVAL_FAILURE,
              s.AddMinMaxForConservativeOdepth(f.List(), 4, SHADER_CHANNEL_X, SHADER_USAGE_DEPTH_GREATER_EQUAL));
    EXPECT_EQ(RETVAL_FAILURE,
              s.AddMinMaxForConservativeOdepth(f.List(), 1, SHADER_CHANNEL(4), SHADER_USAGE_DEPTH_GREATER_EQUAL));
    // The count is compared instead of the dump, since the list still holds the two instructions
    // of the successful call.
    EXPECT_EQ(before, f.List()->GetInstructionCount());
}

TEST(Gen6PixelStageEpilog, AConstantColourReachesEveryPixelOfTheWrite)
{
    // SIMD8, SIMD16 and SIMD32 in two halves: the prolog, the lowered move and the epilog run in the
    // lane model; every pixel's write carries (1, 0, 0, 1).
    const struct
    {
        unsigned int passes, width, pixels;
    } cases[] = {{1, 1, 8}, {1, 2, 16}, {2, 2, 32}};
    for (const auto& c : cases)
    {
        CPixelStageFixture f(Gen6(c.passes, c.width));
        f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(f.Build("mov o0, l(1.0, 0, 0, 1.0)"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        lirtest::SLIRRunSetup setup;
        // Lane mode follows each pixel on its own, so a write that reached half of the dispatch
        // would be noticed.
        setup.lanes = true;
        setup.dispatchWidth = c.pixels;
        setup.renderCore = kGen6;
        const lirtest::SLIRRun run = lirtest::RunLIRLanes(*f.List(), setup);
        ASSERT_TRUE(run.ok) << run.error << "\n" << f.Dump();
        ASSERT_EQ(c.pixels, run.outputs.size());
        // The expected words are bit patterns: 0x3F800000 is 1.0.
        const std::vector<lirtest::SLIRWord> expected = {{0x3F800000u, true}, {0, true}, {0, true}, {0x3F800000u, true}};
        for (unsigned int p = 0; p < c.pixels; ++p)
        {
            // One write per pixel: in SIMD32 the two halves have to cover different pixels. If
            // both wrote the same sixteen, those would show two writes and the others none.
            ASSERT_EQ(1u, run.outputs[p].size()) << "pixel " << p << " of " << c.pixels;
            EXPECT_EQ(expected, run.outputs[p][0]) << "pixel " << p << " of " << c.pixels;
        }
    }
}

// SIMD32 with flow control.

TEST(Gen6PixelStageFork, Simd32WithoutFlowControlStaysInTwoHalves)
{
    CPixelStageFixture f(Gen6(2, 2));
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build("mov o0, l(1.0, 0, 0, 1.0)"));
    EXPECT_FALSE(Stage(f).IsSIMD32WithControlFlow());
    // Two passes over one instruction stream: each instruction is doubled for the second half, and
    // the filter below finds no fork or label.
    EXPECT_EQ(2u, f.Table()->m_PassCount);
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ("rt.66 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0 cb=0 sb\n"
              "rt.66 <- S0.x/p1, S0.y/p1, S0.z/p1, S0.w/p1 q=2 cb=0 sb last s2\n",
              Lines(f.Dump(), {"rt", "fc", "label"}));
}

TEST(Gen6PixelStageFork, OneIfLowersTheShaderOncePerForkPass)
{
    CPixelStageFixture f(Gen6(2, 2));
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR);
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    // The IF is what turns a SIMD32 shader into two fork passes, since the halves may take
    // different branches.
    ASSERT_TRUE(f.Build("if_cmp.lt v1.x, v1.y\nmov o0, v1\nendif"));
    ASSERT_TRUE(Stage(f).IsSIMD32WithControlFlow());
    EXPECT_EQ(2u, Stage(f).GetNumForkPasses());
    EXPECT_EQ(1u, f.Table()->m_PassCount) << "one half per pass";
    // Each pass is a closed block: fc.60 opens it and names the label of its end, the if and endif
    // follow, the target write comes next, then the end label and fc.62. The labels count on from
    // one pass to the next instead of starting again, so the jumps of pass 1 cannot land in pass
    // 0.
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::string listing = f.Dump();
    // Labels from 1: the fork of pass 0 takes 1, its if 2 (the endif jumps to the fork's end); pass 1
    // takes 3 and 4. Only the write of the second pass is the second half, and only it ends.
    EXPECT_EQ("fc.60 imm=1,1\n"
              "fc.35 imm=2,0\n"
              "label 2\n"
              "fc.42 imm=1\n"
              "rt.66 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0 cb=0 sb\n"
              "label 1\n"
              "fc.62\n"
              "fc.60 imm=2,3\n"
              "fc.35 imm=4,0\n"
              "label 4\n"
              "fc.42 imm=3\n"
              "rt.66 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0 cb=0 sb last s2\n"
              "label 3\n"
              "fc.62\n",
              Lines(listing, {"fc", "label", "rt"}));
    // The second pass reads the second payload.
    const size_t secondFork = listing.find("fc.60 imm=2,3");
    // The search has to succeed before its position is used: a search that starts at npos finds
    // nothing, and the check for an absent BPP/p0 would then pass without testing anything.
    ASSERT_NE(std::string::npos, secondFork);
    EXPECT_NE(std::string::npos, listing.find("BPP/p1", secondFork)) << listing;
    // The second pass must not touch the first half's barycentrics, or pixels 16 to 31 would be
    // shaded with the inputs of pixels 0 to 15.
    EXPECT_EQ(std::string::npos, listing.find("BPP/p0", secondFork)) << listing;
}

} // namespace
