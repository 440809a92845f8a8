// Pixel programs whose results follow from GL's program rules alone, worked out here per pixel and
// compared with the render-target writes of the 8- and 16-pixel kernels of render cores 7 and 8 on the
// EU interpreter (not with the IR interpreter, which starts from the same translation): saturated
// inverse trigonometry; a predicated discard inside a per-pixel if; a bias or an explicit level 0 on a
// one-level, point-sampled texture samples the texel under the coordinate; an operation reads its
// sources before it writes its destination, also where that is one of them.
#include "tests/integration/corpus/PixelCorpusTable.h"
#include "tests/integration/support/AliasedOperationRules.h"
#include "tests/integration/support/PixelCorpusRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/records/ProgramRecords.h"

using namespace GHAL3D;
using namespace corpustest;
using integrationtest::AliasResult;
using integrationtest::SAliasCase;
using integrationtest::SharedAliasCases;

namespace
{

class PixelProgramRules : public ::testing::TestWithParam<uint32_t>
{
};

// Planes over the 16 pixels of a thread (b1 = X / 16, b2 = Y / 16): x = 0.96 - 0.3 X - 0.1 Y (arc
// cosine), y = -2.25 + X + 0.5 Y (arc tangent), z and w constant.
SCorpusPlanes TrigonometryPlanes(const CCorpusProgram& program)
{
    SCorpusPlanes planes;
    for (unsigned r : program.Inputs())
    {
        planes[r] = {SCorpusPlane{-4.8f, -1.6f, 0.96f}, SCorpusPlane{16.0f, 8.0f, -2.25f},
                     SCorpusPlane{0, 0, 0.5f}, SCorpusPlane{0, 0, 1.0f}};
    }
    return planes;
}

float Saturate(double v)
{
    return v < 0.0 ? 0.0f : v > 1.0 ? 1.0f : float(v);
}

// ACS.SAT and ATN.SAT clamp the angle to [0, 1]: acos of x below 0.54 and atan above 1.56 give 1, a
// negative atan gives 0; each program has pixels on both sides of a bound.
TEST_P(PixelProgramRules, SaturatedInverseTrigonometryIsClamped)
{
    const struct
    {
        const char* op;
        unsigned component;
        std::function<double(double)> f;
    } cases[] = {{"ACS", 0, [](double x) { return std::acos(x); }},
                 {"ATN", 1, [](double x) { return std::atan(x); }}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.op);
        CCorpusProgram program(GetParam());
        const std::string channel(1, "xyzw"[c.component]);
        ASSERT_TRUE(
            program.Build("target 0x8804\noption NV_fragment_program2\ninput c primary\noutput o color\n"
                          "temps 1\nMOV.MAIN T0, I[c]\n" +
                              std::string(c.op) + ".SAT T0.x, I[c]." + channel + "\nMOV O[o], T0",
                          kGLRStageFragment, true));
        const SCorpusPlanes planes = TrigonometryPlanes(program);
        const std::array<SCorpusPlane, 4>& in = planes.begin()->second;
        std::vector<SCorpusResult> expected(16);
        unsigned clamped = 0;
        for (unsigned p = 0; p < 16; ++p)
        {
            const double angle = c.f(CorpusPlaneValue(in[c.component], p));
            clamped += angle < 0.0 || angle > 1.0 ? 1 : 0;
            expected[p].outputs[program.Outputs().at(0)] =
                SIRVec4::Floats(Saturate(angle), CorpusPlaneValue(in[1], p), CorpusPlaneValue(in[2], p),
                                CorpusPlaneValue(in[3], p));
            expected[p].writtenMasks[program.Outputs().at(0)] = 0xF;
        }
        ASSERT_GT(clamped, 4u);
        ASSERT_LT(clamped, 12u);
        SPixelCorpusOptions options;
        options.maxUlps = 64; // the sequences' error, 1e-6 of the angle
        EXPECT_GT(CheckPixelKernels(program, planes, expected, options), 0u);
    }
}

// A discard predicated inside a per-pixel if, from an IR listing (a GL program's KIL is never
// predicated): with c = v2, t = v7 a pixel is discarded on its side of the if (c.x > 0 for the if
// side, not for the else side) where t.x < 0 (the predicate, set before the if) and c.y < 0; every
// other pixel writes t. The pixels on the other side have predicate bits set too and must survive,
// with the flags at dispatch clear or set. On the else side the if's own comparison has left set
// bits in the pixels of the if side.
TEST_P(PixelProgramRules, APredicatedDiscardInsideAPerPixelIfKillsOnlyThePixelsOnItsSide)
{
    const struct
    {
        const char* side;
        const char* listing;
        bool ifSide;
        unsigned discarded;
    } cases[] = {
        {"the if side",
         "SETP.lt p0, v7.xxxx, l(0)\nIF_CMP.gt v2.x, l(0)\n(p0) DISCARD_CMP.lt v2.y, l(0)\n"
         "ENDIF\nMOV o0, v7\nRET\nEND",
         true, 3},
        {"the else side",
         "SETP.lt p0, v7.xxxx, l(0)\nIF_CMP.gt v2.x, l(0)\nMOV r0, v7\nELSE\n"
         "(p0) DISCARD_CMP.lt v2.y, l(0)\nMOV r0, v7\nENDIF\nMOV o0, r0\nRET\nEND",
         false, 4},
    };
    // At pixel (X, Y): c = (X - 1.5, X + Y - 3.5, 0.25, 1), t = (Y - 1.5, 0.5 X, -0.5 Y, 2).
    SCorpusPlanes planes;
    planes[2] = {SCorpusPlane{16, 0, -1.5f}, SCorpusPlane{16, 16, -3.5f}, SCorpusPlane{0, 0, 0.25f},
                 SCorpusPlane{0, 0, 1}};
    planes[7] = {SCorpusPlane{0, 16, -1.5f}, SCorpusPlane{8, 0, 0}, SCorpusPlane{0, -8, 0},
                 SCorpusPlane{0, 0, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.side);
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.BuildIR(kGLRStageFragment, c.listing,
                                    [](CShader& shader)
                                    {
                                        auto& pixel = static_cast<CPixelShader&>(shader);
                                        pixel.DeclareTemporaryRegisters(1);
                                        pixel.DeclareInput(2, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW,
                                                           SHADER_INTERPOLATION_LINEAR);
                                        pixel.DeclareInput(7, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW,
                                                           SHADER_INTERPOLATION_LINEAR);
                                        pixel.DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
                                    }));
        std::vector<SCorpusResult> expected(16);
        unsigned discarded = 0;
        for (unsigned p = 0; p < 16; ++p)
        {
            const float cx = CorpusPlaneValue(planes[2][0], p), cy = CorpusPlaneValue(planes[2][1], p);
            const float tx = CorpusPlaneValue(planes[7][0], p);
            expected[p].discarded = (cx > 0.0f) == c.ifSide && tx < 0.0f && cy < 0.0f;
            discarded += expected[p].discarded ? 1 : 0;
            expected[p].outputs[0] =
                SIRVec4::Floats(tx, CorpusPlaneValue(planes[7][1], p), CorpusPlaneValue(planes[7][2], p),
                                CorpusPlaneValue(planes[7][3], p));
            expected[p].writtenMasks[0] = 0xF;
        }
        ASSERT_EQ(c.discarded, discarded);
        for (const uint16_t flags : {uint16_t(0), uint16_t(0xFFFF)})
        {
            SCOPED_TRACE("flag bits at dispatch " + std::to_string(flags));
            SPixelCorpusOptions options;
            options.flagsAtDispatch = flags;
            EXPECT_GT(CheckPixelKernels(program, planes, expected, options), 0u);
        }
    }
}

using Vec = integrationtest::SRuleVec;

// The values of an input's planes at pixel p.
Vec At(const SCorpusPlanes& planes, unsigned input, unsigned p)
{
    const std::array<SCorpusPlane, 4>& q = planes.at(input);
    return {CorpusPlaneValue(q[0], p), CorpusPlaneValue(q[1], p), CorpusPlaneValue(q[2], p), CorpusPlaneValue(q[3], p)};
}

// TXB with the bias in w (from the colour input, a different value per pixel) and TXL with level 0
// in w sample level 0 of the one-level texture: texel (X, Y) of pixel (X, Y) of a 4 x 4 texture, the
// coordinates at the texel centres; texel X of a 4 x 1 one. The message slots of the coordinates a
// target does not take are read with the others, and the run faults on a read of a register
// nothing wrote.
TEST_P(PixelProgramRules, ABiasOrLevelSampleOfAOneLevelTextureIsTheTexelUnderTheCoordinate)
{
    struct Case
    {
        const char* name;
        const char* code;
        unsigned height;
    };
    const Case cases[] = {
        {"TXB 2D", "MOV.MAIN T1, I[t]\nMOV T1.w, I[c].x\nTXB O[o], T1, texture[0], 2D", 4},
        {"TXB 1D", "MOV.MAIN T1, I[t]\nMOV T1.w, I[c].x\nTXB O[o], T1, texture[0], 1D", 1},
        {"TXL 2D", "MOV.MAIN T1, I[t]\nMOV T1.w, P[0].x\nTXL O[o], T1, texture[0], 2D", 4},
        {"TXL 1D", "MOV.MAIN T1, I[t]\nMOV T1.w, P[0].x\nTXL O[o], T1, texture[0], 1D", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SPixelCorpusCase code{c.name, c.code, "literal 0 0 0 0"};
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(PixelCorpusProgram(code), kGLRStageFragment));
        const SCorpusTexture texture = SCorpusTexture::Pattern(4, c.height);
        program.SetTexture(0, texture);
        const SCorpusPlanes planes = PixelCorpusPlanes(program, true);
        const auto texcoord = [&](const auto& e) {
            return program.Shader()->GetInputDeclarations()->GetRecord(e.first).GetUsage(0) ==
                   GHAL3D::SHADER_USAGE_TEXCOORD;
        };
        const auto t = std::find_if(planes.begin(), planes.end(), texcoord);
        ASSERT_NE(t, planes.end());
        ASSERT_EQ(program.Outputs().size(), 1u);
        const unsigned colour = program.Outputs()[0];
        std::vector<SCorpusResult> expected(16);
        for (unsigned p = 0; p < 16; ++p)
        {
            unsigned x = 0, y = 0;
            CorpusPixelPosition(p, x, y);
            ASSERT_EQ(CorpusPlaneValue(t->second[0], p), SCorpusTexture::Centre(x, 4)) << "pixel " << p;
            ASSERT_EQ(CorpusPlaneValue(t->second[1], p), SCorpusTexture::Centre(y, 4)) << "pixel " << p;
            const std::array<float, 4>& texel = texture.texels[c.height == 1 ? x : y * 4 + x];
            expected[p].outputs[colour] = SIRVec4::Floats(texel[0], texel[1], texel[2], texel[3]);
            expected[p].writtenMasks[colour] = 0xF;
        }
        EXPECT_GT(CheckPixelKernels(program, planes, expected), 0u);
    }
}

// CMP T0, T0, T1, T0: t where c is negative, else c.
Vec Compare(const Vec& c, const Vec& t)
{
    Vec r{};
    for (unsigned k = 0; k < 4; ++k)
    {
        r[k] = c[k] < 0.0f ? t[k] : c[k];
    }
    return r;
}

// The swizzled copy (c.w, c.z, c.y, c.x).
Vec Reversed(const Vec& c, const Vec&)
{
    return {c[3], c[2], c[1], c[0]};
}

// DP2A T0, T0, T1, T0.z: (c.x, c.y) . (t.x, t.y) + c.z, replicated.
Vec DotAdd(const Vec& c, const Vec& t)
{
    const float d = c[0] * t[0] + c[1] * t[1] + c[2];
    return {d, d, d, d};
}

// X2D T0.xy, T0, T1, T0: (c.x + t.x c.x + t.y c.y, c.y + t.x c.z + t.y c.w).
Vec Transform2D(const Vec& c, const Vec& t)
{
    return {c[0] + t[0] * c[0] + t[1] * c[1], c[1] + t[0] * c[2] + t[1] * c[3], 0.0f, 0.0f};
}

// T0 = c and T1 = t (AliasedOperationRules.h), each different in every pixel; O[o] = T0.
TEST_P(PixelProgramRules, AnOperationReadsItsSourcesBeforeWritingTheSameRegister)
{
    std::vector<SAliasCase> cases = SharedAliasCases();
    cases.push_back({"CMP", "CMP T0, T0, T1, T0", 0xF, Compare});
    cases.push_back({"a swizzled MOV", "MOV T0, T0.wzyx", 0xF, Reversed});
    cases.push_back({"DP2A", "DP2A T0, T0, T1, T0.z", 0xF, DotAdd, "option NV_fragment_program2"});
    cases.push_back({"X2D", "X2D T0.xy, T0, T1, T0", 0x3, Transform2D, "option NV_fragment_program2"});
    for (const SAliasCase& ac : cases)
    {
        SCOPED_TRACE(ac.name);
        const std::string code = std::string("MOV.MAIN T0, I[c]\nMOV T1, I[t]\n") + ac.op + "\nMOV O[o], T0";
        const SPixelCorpusCase pc{ac.name, code.c_str(), ac.declarations};
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(PixelCorpusProgram(pc), kGLRStageFragment));
        const SCorpusPlanes planes = PixelCorpusPlanes(program, false);
        const std::vector<unsigned> inputs = program.Inputs();
        ASSERT_EQ(inputs.size(), 2u);
        const auto usage = [&](unsigned r) { return program.Shader()->GetInputDeclarations()->GetRecord(r).GetUsage(0); };
        const unsigned c = usage(inputs[0]) == GHAL3D::SHADER_USAGE_COLOR ? inputs[0] : inputs[1];
        const unsigned t = c == inputs[0] ? inputs[1] : inputs[0];
        ASSERT_EQ(usage(t), GHAL3D::SHADER_USAGE_TEXCOORD);
        ASSERT_EQ(program.Outputs().size(), 1u);
        const unsigned colour = program.Outputs()[0];
        std::vector<SCorpusResult> expected(16);
        for (unsigned p = 0; p < 16; ++p)
        {
            const Vec o = AliasResult(ac, At(planes, c, p), At(planes, t, p));
            expected[p].outputs[colour] = SIRVec4::Floats(o[0], o[1], o[2], o[3]);
            expected[p].writtenMasks[colour] = 0xF;
        }
        SPixelCorpusOptions options;
        options.tolerance = 2e-6f;
        EXPECT_GT(CheckPixelKernels(program, planes, expected, options), 0u);
    }
}

// Condition codes follow the result as written: after saturation, also into an output, and only in
// the components written (the write mask, under a condition test); an output written both saturated
// and unsaturated keeps each write's own values. P[0] = (0.5, 0.5, 0.5, 0.5),
// P[1] = (5, -1, 3, 2) the stale contents of a temporary, P[2] = (7, 7, 7, 7). At pixel (X, Y):
// c = (X - 1.25, Y - 1.25, X + Y - 2.5, 0.75 - 0.5 X), t = (0.125, -0.25, 0.5, 0.25); c - t runs
// below 0, in [0, 1] and above 1.
TEST_P(PixelProgramRules, ConditionCodesFollowTheValueAsWritten)
{
    const Vec seven = {7, 7, 7, 7};
    const auto saturatedOrHalf = [](const Vec& c, const Vec& t)
    {
        Vec o{};
        for (unsigned k = 0; k < 4; ++k)
        {
            const float r = Saturate(double(c[k] - t[k]));
            o[k] = r == 0.0f ? 0.5f : r;
        }
        return o;
    };
    const struct
    {
        const char* name;
        const char* code;
        std::function<Vec(const Vec&, const Vec&)> rule;
    } cases[] = {
        {"a saturated output, then a write where it is 0",
         "SUB.MAIN.SAT.CC0 O[o], I[c], I[t]\nMOV O[o](EQ0.xyzw), P[0]",
         saturatedOrHalf},
        {"a saturated temporary, the same",
         "SUB.MAIN.SAT.CC0 T0, I[c], I[t]\nMOV T0(EQ0.xyzw), P[0]\nMOV O[o], T0",
         saturatedOrHalf},
        {"an unsaturated output, then a saturated write where c > 0",
         "MOV.MAIN.CC0 T0, I[c]\nMOV O[o], I[c]\nMOV.SAT O[o](GT0.xyzw), I[t]",
         [&](const Vec& c, const Vec& t)
         {
             Vec o{};
             for (unsigned k = 0; k < 4; ++k)
                 o[k] = c[k] > 0.0f ? Saturate(double(t[k])) : c[k];
             return o;
         }},
        {"a write mask of x: y, z and w keep the initial 0",
         "MOV.MAIN T1, P[1]\nMOV.CC0 T1.x, I[c]\nMOV T2, P[2]\nMOV T2(GT0.xyzw), I[c]\nMOV O[o], T2",
         [&](const Vec& c, const Vec&) { return Vec{c[0] > 0.0f ? c[0] : 7.0f, 7.0f, 7.0f, 7.0f}; }},
        {"a conditional write updates the components it writes",
         "MOV.MAIN.CC0 T0, I[c]\nMOV.CC0 T1(GT0.xyzw), I[t]\nMOV T2, P[2]\nMOV T2(LT0.xyzw), I[c]\nMOV O[o], T2",
         [&](const Vec& c, const Vec& t)
         {
             Vec o{};
             for (unsigned k = 0; k < 4; ++k)
             {
                 const float cc = c[k] > 0.0f ? t[k] : c[k];
                 o[k] = cc < 0.0f ? c[k] : seven[k];
             }
             return o;
         }},
    };
    for (const auto& cc : cases)
    {
        SCOPED_TRACE(cc.name);
        const SPixelCorpusCase pc{cc.name, cc.code,
                                  "option NV_fragment_program2\nliteral 0.5 0.5 0.5 0.5\nliteral 5 -1 3 2\n"
                                  "literal 7 7 7 7"};
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(PixelCorpusProgram(pc), kGLRStageFragment));
        const auto usage = [&](unsigned r)
        { return program.Shader()->GetInputDeclarations()->GetRecord(r).GetUsage(0); };
        SCorpusPlanes planes;
        for (unsigned r : program.Inputs())
        {
            if (usage(r) == GHAL3D::SHADER_USAGE_COLOR)
                planes[r] = {SCorpusPlane{16, 0, -1.25f}, SCorpusPlane{0, 16, -1.25f}, SCorpusPlane{16, 16, -2.5f},
                             SCorpusPlane{-8, 0, 0.75f}};
            else
                planes[r] = {SCorpusPlane{0, 0, 0.125f}, SCorpusPlane{0, 0, -0.25f}, SCorpusPlane{0, 0, 0.5f},
                             SCorpusPlane{0, 0, 0.25f}};
        }
        const std::vector<unsigned> inputs = program.Inputs();
        ASSERT_FALSE(inputs.empty());
        const unsigned c = usage(inputs[0]) == GHAL3D::SHADER_USAGE_COLOR ? inputs[0] : inputs.at(1);
        const Vec t = {0.125f, -0.25f, 0.5f, 0.25f};
        ASSERT_EQ(program.Outputs().size(), 1u);
        const unsigned colour = program.Outputs()[0];
        std::vector<SCorpusResult> expected(16);
        for (unsigned p = 0; p < 16; ++p)
        {
            const Vec o = cc.rule(At(planes, c, p), t);
            expected[p].outputs[colour] = SIRVec4::Floats(o[0], o[1], o[2], o[3]);
            expected[p].writtenMasks[colour] = 0xF;
        }
        EXPECT_GT(CheckPixelKernels(program, planes, expected), 0u);
    }
}

// Each instruction's .SAT clamps its own result: a saturating move of the whole colour leaves a
// later partial write of another operation unclamped, and a saturating move of some components
// clamps those (c the primary colour, P[0] = (-2, 3, -1.5, 0.5)).
TEST_P(PixelProgramRules, ASaturatedMoveClampsOnlyWhatItWrites)
{
    const struct
    {
        const char* code;
        unsigned saturated; // the components the move leaves in the colour
    } cases[] = {
        {"MOV.SAT.MAIN O[o], -I[c]\nMUL O[o].yzw, I[c], P[0]", 0x1},
        {"MOV.SAT.MAIN O[o].xy, -I[c]\nMUL O[o].zw, I[c], P[0]", 0x3},
    };
    const Vec factor = {-2.0f, 3.0f, -1.5f, 0.5f};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(PixelCorpusProgram({"saturate", c.code, "local 0"}), kGLRStageFragment));
        ASSERT_TRUE(program.SetParameter(0, SIRVec4::Floats(factor[0], factor[1], factor[2], factor[3])));
        const SCorpusPlanes planes = PixelCorpusPlanes(program, false);
        const unsigned primary = 2; // the primary colour's input register
        ASSERT_EQ(1u, planes.count(primary));
        std::vector<SCorpusResult> expected(16);
        for (unsigned p = 0; p < 16; ++p)
        {
            const Vec in = At(planes, primary, p);
            Vec out;
            for (unsigned k = 0; k < 4; ++k)
            {
                out[k] = ((c.saturated >> k) & 1u) ? Saturate(-double(in[k])) : in[k] * factor[k];
            }
            expected[p].outputs[program.Outputs().at(0)] = SIRVec4::Floats(out[0], out[1], out[2], out[3]);
            expected[p].writtenMasks[program.Outputs().at(0)] = 0xF;
        }
        EXPECT_GT(CheckPixelKernels(program, planes, expected), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(RenderCores, PixelProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace
