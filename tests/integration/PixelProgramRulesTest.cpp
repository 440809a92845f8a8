// Pixel programs whose results follow from GL's program rules alone, worked out here per pixel and
// compared with the render-target writes of the 8- and 16-pixel kernels on the EU interpreter (not
// with the IR interpreter, which starts from the same translation): saturated inverse trigonometry, and
// a predicated discard inside a per-pixel if.
#include "tests/integration/support/PixelCorpusRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/records/ProgramRecords.h"

using namespace GHAL3D;
using namespace corpustest;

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

INSTANTIATE_TEST_SUITE_P(RenderCores, PixelProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace
