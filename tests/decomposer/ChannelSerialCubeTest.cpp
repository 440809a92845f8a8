// The channel-serial cube-map members, the colour conversion and the array-index clamp: listings
// worked out from the lowering rules, and values on preset operand slots run by the LIR lane model.
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/lir/support/LIRInterpreterLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Works on the bit pattern, not the number: 1.0f becomes 0x3F800000. Expectations on these words
// demand the exact bits, tell -0.0 from 0.0 and can match a NaN, which a float compare would not
// do.
uint32_t W(float f)
{
    return std::bit_cast<uint32_t>(f);
}

float F(uint32_t w)
{
    return std::bit_cast<float>(w);
}

// Words preset into table registers (every lane alike) and the run of the fixture's list (render core 7) over
// `simd` pixels; lane 0 of the named registers afterwards.
class CSlotRun
{
public:
    explicit CSlotRun(CChannelSerialFixture& f) : m_F(f) {}

    void Set(const std::string& name, float value) { m_Preset[m_F.Reg(name)] = W(value); }
    bool Run(unsigned int simd = 8)
    {
        lirtest::SLIRRunSetup setup;
        setup.lanes = true;
        setup.dispatchWidth = simd;
        setup.renderCore = 7;
        // Gives a register its starting word. The lane number goes unnamed because each lane gets
        // the same word; false says that nobody preset this register.
        setup.lanePreset = [this](uint32_t reg, unsigned int, uint32_t& word) {
            const auto found = m_Preset.find(reg);
            if (found == m_Preset.end())
            {
                return false;
            }
            word = found->second;
            return true;
        };
        m_Run = lirtest::RunLIRLanes(*m_F.List(), setup);
        EXPECT_TRUE(m_Run.ok) << m_Run.error;
        return m_Run.ok;
    }
    // Lane `lane` of a named register; NaN bits 0x7FBADBAD when undefined.
    uint32_t Word(const std::string& name, unsigned int lane = 0) const
    {
        // Three sources in order: the lane the run left defined, else the preset word, else the
        // marker. A slot that was preset and not written thus still reads as its preset.
        const auto found = m_Run.lanes.find(m_F.Reg(name));
        if (found == m_Run.lanes.end() || !found->second[lane].defined)
        {
            const auto preset = m_Preset.find(m_F.Reg(name));
            // The marker has all exponent bits set and a nonzero fraction, so as a float it is a
            // NaN and fails an EXPECT_NEAR; as a word it can be compared for equality to show that
            // a slot was left alone.
            return preset != m_Preset.end() ? preset->second : 0x7FBADBADu;
        }
        return found->second[lane].value;
    }
    float Value(const std::string& name, unsigned int lane = 0) const { return F(Word(name, lane)); }

private:
    CChannelSerialFixture& m_F;
    std::map<uint32_t, uint32_t> m_Preset;
    lirtest::SLIRRun m_Run;
};

SChannelSerialOptions Core(uint32_t core, unsigned int passes = 1, unsigned int width = 1)
{
    SChannelSerialOptions options;
    options.renderCore = core;
    options.passes = passes;
    options.width = width;
    return options;
}

// ---------------------------------------------------------------------------------------------
// Projection onto the cube.

TEST(ChannelSerialCube, TheProjectionComparesAndSelectsBeforeFamilyEightAndTakesTheMaximumThere)
{
    {
        // Before family 8 a maximum takes two instructions: a compare that sets F and a select
        // that reads it. For (-3, 2, 1) the first pair leaves 3 in S8.w, the second keeps 3
        // against 1, the reciprocal makes it 1/3 and three multiplies scale x, y and z.
        CChannelSerialFixture f(Core(7));
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->CubeMapTextureCoordinates(AssembleInstruction("sample r0, r1, t0, s0"), false, f.List()));
        // The scale lives in S8.w: no sampling caller reads it.
        EXPECT_EQ("csc 22 F/p0 <- |S0.x/p0| |S0.y/p0| c=3\n"
                  "cs 57 S8.w/p0 <- F/p0 |S0.x/p0| |S0.y/p0|\n"
                  "csc 22 F/p0 <- S8.w/p0 |S0.z/p0| c=3\n"
                  "cs 57 S8.w/p0 <- F/p0 S8.w/p0 |S0.z/p0|\n"
                  "cs 11 S8.w/p0 <- S8.w/p0\n"
                  "cs 41 S0.x/p0 <- S0.x/p0 S8.w/p0\n"
                  "cs 41 S0.y/p0 <- S0.y/p0 S8.w/p0\n"
                  "cs 41 S0.z/p0 <- S0.z/p0 S8.w/p0\n",
                  ChannelSerialListing(f));
    }
    {
        // Family 8: two maxima, the sign step from the negated w, no other comparison.
        CChannelSerialFixture f(Core(8));
        // The second argument asks for the sign of w, and the negate on r1 shows up in the compare
        // as -S0.w against S0.w. Where the modified w is negative the select takes -S8.w, so the
        // sign is in the scale before the reciprocal.
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->CubeMapTextureCoordinates(AssembleInstruction("op138 r0, -r1, t0, s0"), true, f.List()));
        EXPECT_EQ("cs 60 S8.w/p0 <- |S0.x/p0| |S0.y/p0|\n"
                  "cs 60 S8.w/p0 <- S8.w/p0 |S0.z/p0|\n"
                  "csc 22 F/p0 <- -S0.w/p0 S0.w/p0 c=3\n"
                  "cs 57 S8.w/p0 <- F/p0 S8.w/p0 -S8.w/p0\n"
                  "cs 11 S8.w/p0 <- S8.w/p0\n"
                  "cs 41 S0.x/p0 <- S0.x/p0 S8.w/p0\n"
                  "cs 41 S0.y/p0 <- S0.y/p0 S8.w/p0\n"
                  "cs 41 S0.z/p0 <- S0.z/p0 S8.w/p0\n",
                  ChannelSerialListing(f));
    }
}

// Counts worked out: core 7 needs 4 instructions for the maxima, 2 for the sign, 1 reciprocal and
// 3 multiplies, 10 per pass and 20 in all; core 8 saves 2 on the maxima, hence 8 and 16.
TEST(ChannelSerialCube, WithTwoPassesEveryPassOneInstructionHasQuarterControlTwo)
{
    for (uint32_t core : {7u, 8u})
    {
        CChannelSerialFixture f(Core(core, 2, 2));
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->CubeMapTextureCoordinates(AssembleInstruction("op138 r0, r1, t0, s0"), true, f.List()));
        const CGen4LIRInstructionList& list = *f.List();
        // Per pass: two compare-and-select pairs or two maxima, the sign pair, the reciprocal, three multiplies.
        ASSERT_EQ(core == 7 ? 20u : 16u, list.GetInstructionCount()) << core;
        // The quarter control picks which channel enables an instruction obeys, so a pass 1 step
        // left at 0 would run under those of pass 0. Both passes are 16 wide.
        for (unsigned int k = 0; k < list.GetInstructionCount(); ++k)
        {
            // Pass 0, then pass 1, step by step.
            EXPECT_EQ(k % 2 == 0 ? 0u : 2u, unsigned(list.GetInstruction(k)->m_QuarterControl)) << core << " " << k;
            EXPECT_EQ(16u, list.GetInstruction(k)->m_ExecutionSize);
        }
        EXPECT_NE(std::string::npos, ChannelSerialListing(f).find("cs 11 S8.w/p1 <- S8.w/p1 q=2")) << core;
    }
}

TEST(ChannelSerialCube, TheProjectionDividesByTheMajorMagnitudeSignedByTheModifiedW)
{
    struct SCase
    {
        const char* line;
        bool signFromW;
        float w;
        std::array<float, 3> expected;
    };
    // Doubling is exact in binary floating point and 3 times the rounded 1/3 rounds back to 1, so
    // the results can be compared bit for bit. With (-3, 2, 1) the scale is 1/3, giving (-1, 2/3,
    // 1/3); a negative modified w makes it -1/3 and flips all three signs.
    const float third = 1.0f / 3.0f;
    const SCase cases[] = {
        {"sample r0, r1, t0, s0", false, 5.0f, {-1.0f, 2 * third, third}},
        {"op138 r0, r1, t0, s0", true, 2.0f, {-1.0f, 2 * third, third}},
        {"op138 r0, r1, t0, s0", true, -2.0f, {1.0f, -2 * third, -third}},
        // w' = -2: the negate of source 0 counts, the message applies it to the coordinates later.
        {"op138 r0, -r1, t0, s0", true, 2.0f, {1.0f, -2 * third, -third}},
        {"op138 r0, -|r1|, t0, s0", true, -2.0f, {1.0f, -2 * third, -third}},
        {"op138 r0, |r1|, t0, s0", true, -2.0f, {-1.0f, 2 * third, third}},
    };
    for (const SCase& c : cases)
    {
        CChannelSerialFixture f(Core(7));
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->CubeMapTextureCoordinates(AssembleInstruction(c.line), c.signFromW, f.List()));
        CSlotRun run(f);
        run.Set("S0.x/p0", -3.0f);
        run.Set("S0.y/p0", 2.0f);
        run.Set("S0.z/p0", 1.0f);
        run.Set("S0.w/p0", c.w);
        ASSERT_TRUE(run.Run()) << c.line;
        const char* names[3] = {"S0.x/p0", "S0.y/p0", "S0.z/p0"};
        for (unsigned int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(W(c.expected[k]), run.Word(names[k])) << c.line << " w=" << c.w << " " << names[k];
        }
        // The destination slots keep what they held.
        EXPECT_EQ(0x7FBADBADu, run.Word("D0.w/p0")) << c.line;
    }
}

// ---------------------------------------------------------------------------------------------
// Face selection and the face derivatives.

struct SDirection
{
    // Indexed x, y, z. p is the direction, ddx and ddy its two screen-space derivatives; RunFace
    // loads them into S0, S3 and S4.
    std::array<float, 3> p, ddx, ddy;
};

// Runs the face selection and the derivatives of `face` (the face table's row) on `d`.
void RunFace(CChannelSerialFixture& f, CSlotRun& run, const SDirection& d, int face)
{
    const CShaderInstruction none;
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->CubeMapGradientTextureCoordinates(none, false, f.List()));
    // A negative face stops after the selection. Otherwise the derivative step for one given row,
    // 0 to 5, is appended. That choice is made here at emission: the face the shader finds in S5.x
    // does not steer it, so the data must lie on the face named.
    if (face >= 0)
    {
        CGen4ChannelSerialShaderDecomposer::SCubeMapDerivatives row =
            CGen4ChannelParallelShaderDecomposer::s_CubeMapFaces[face];
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->ComputeSecondDerivatives(row, f.List()));
    }
    const char xyz[3] = {'x', 'y', 'z'};
    for (unsigned int c = 0; c < 3; ++c)
    {
        run.Set(std::string("S0.") + xyz[c] + "/p0", d.p[c]);
        run.Set(std::string("S3.") + xyz[c] + "/p0", d.ddx[c]);
        run.Set(std::string("S4.") + xyz[c] + "/p0", d.ddy[c]);
    }
    ASSERT_TRUE(run.Run());
}

// Worked through the listing: (-2, 0, 2) starts at face 4 and keeps Z as |2| > |0|, then drops to
// 0 since |2| > |-2| is false, and the negative major adds one, giving 1. A zero vector fails both
// compares and ends at 0; -0.0 < 0 is false, so it stays there.
TEST(ChannelSerialCube, TheFaceIsTheMajorAxisWithXWinningTiesAndZeroThePositiveFace)
{
    struct SCase
    {
        std::array<float, 3> p;
        uint32_t face;
    };
    const SCase cases[] = {
        {{-3.0f, 2.0f, 1.0f}, 1},  {{1.0f, 1.0f, 1.0f}, 0}, {{0.0f, 2.0f, -2.0f}, 2},
        {{0.5f, -4.0f, 1.0f}, 3},  {{0.0f, 0.0f, -2.0f}, 5}, {{-0.0f, 0.0f, 0.0f}, 0},
        {{0.0f, 1.0f, 1.5f}, 4},   {{-2.0f, 0.0f, 2.0f}, 1},
    };
    for (const SCase& c : cases)
    {
        CChannelSerialFixture f(Core(7));
        CSlotRun run(f);
        RunFace(f, run, {c.p, {}, {}}, -1);
        EXPECT_EQ(c.face, run.Word("S5.x/p0")) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

// The major component is -3 and changes by 0.3 along the first axis. ds/dx = (0 + 1/3 * 0.3) / 3 =
// 1/30, ds/dy = 0.9 / 3 = 0.3 and dt/dx = -(0.6 + 2/3 * 0.3) / 3 = -4/15; dt/dy is 0 because
// neither x nor y changes along the second axis.
TEST(ChannelSerialCube, TheFaceDerivativesOfTheWorkedDirection)
{
    // (-3, 2, 1) on -X: s = z / 3, t = -y / 3.
    CChannelSerialFixture f(Core(7));
    CSlotRun run(f);
    RunFace(f, run, {{-3.0f, 2.0f, 1.0f}, {0.3f, 0.6f, 0.0f}, {0.0f, 0.0f, 0.9f}}, 1);
    const std::pair<const char*, float> expected[] = {
        {"S5.x/p0", F(1)},          {"S3.w/p0", 1.0f / 3.0f}, {"S4.w/p0", -2.0f / 3.0f},
        {"S2.x/p0", 1.0f / 30.0f},  {"S2.y/p0", 0.3f},        {"S2.z/p0", -4.0f / 15.0f},
        {"S2.w/p0", 0.0f},
    };
    for (const auto& [name, value] : expected)
    {
        EXPECT_NEAR(value, run.Value(name), 1e-6f) << name;
    }
}

TEST(ChannelSerialCube, EveryFaceRowGivesTheQuotientRuleDerivativesOfItsFaceCoordinates)
{
    // The face coordinates of the usual cube layout: (s, t) = (sign_s P[a], sign_t P[b]) / |M|.
    struct SFace
    {
        // Component indices: major is the axis divided by, a feeds s and b feeds t; the signs
        // orient them on that face. Each direction below has its largest magnitude on the major
        // axis, or the selection would name another face.
        unsigned int major, a, b;
        float signA, signB;
        SDirection d;
    };
    const SFace faces[6] = {
        {0, 2, 1, -1, -1, {{4.0f, 1.0f, -2.0f}, {0.5f, -0.25f, 1.5f}, {-1.0f, 0.75f, 0.25f}}},
        {0, 2, 1, 1, -1, {{-4.0f, -1.5f, 2.5f}, {0.25f, 1.0f, -0.5f}, {1.25f, -0.5f, 2.0f}}},
        {1, 0, 2, 1, 1, {{1.0f, 5.0f, -3.0f}, {0.75f, -1.0f, 0.5f}, {-0.25f, 1.5f, 1.0f}}},
        {1, 0, 2, 1, -1, {{-2.0f, -5.0f, 1.0f}, {1.0f, 0.5f, -0.75f}, {0.5f, -2.0f, 0.25f}}},
        {2, 0, 1, 1, -1, {{2.0f, -1.0f, 6.0f}, {-0.5f, 0.25f, 1.0f}, {1.5f, 1.0f, -0.5f}}},
        {2, 0, 1, -1, -1, {{-1.0f, 3.0f, -6.0f}, {0.5f, -1.5f, 0.25f}, {-1.0f, 0.5f, 2.0f}}},
    };
    for (unsigned int face = 0; face < 6; ++face)
    {
        const SFace& e = faces[face];
        CChannelSerialFixture f(Core(7));
        CSlotRun run(f);
        RunFace(f, run, e.d, int(face));
        // Row and data are chosen apart, so this ties them together: the selection must arrive at
        // the very face whose row was emitted.
        EXPECT_EQ(face, run.Word("S5.x/p0"));
        const float m = e.d.p[e.major], am = std::fabs(m), sign = m < 0 ? -1.0f : 1.0f;
        const auto coordinate = [&](unsigned int c, float s) { return s * e.d.p[c] / am; };
        // Derivative of s * P / |M|, where `sign` stands for d|M|/dM. On face 0 with M = 4, P[z] =
        // -2 and s = -1, the first derivative of s is -(1.5 - (-0.5) * 0.5) / 4 = -0.4375.
        const auto derivative = [&](unsigned int c, float s, const std::array<float, 3>& d) {
            return s * (d[c] - (e.d.p[c] / am) * sign * d[e.major]) / am;
        };
        const std::pair<const char*, float> expected[] = {
            {"S3.w/p0", coordinate(e.a, e.signA)},
            {"S4.w/p0", coordinate(e.b, e.signB)},
            {"S2.x/p0", derivative(e.a, e.signA, e.d.ddx)},
            {"S2.y/p0", derivative(e.a, e.signA, e.d.ddy)},
            {"S2.z/p0", derivative(e.b, e.signB, e.d.ddx)},
            {"S2.w/p0", derivative(e.b, e.signB, e.d.ddy)},
        };
        for (const auto& [name, value] : expected)
        {
            EXPECT_NEAR(value, run.Value(name), 1e-5f) << "face " << face << " " << name;
        }
    }
}

// The options ask for two passes, yet the listing has no p1 slot and no q=2. S5.z carries the
// signed major component and S5.x the face: 4 at first, 2 if |z| > |y| fails, 0 if the major does
// not beat |x|, and one more where the major is negative.
TEST(ChannelSerialCube, TheFaceSelectionListingRunsInPassZeroOnly)
{
    CChannelSerialFixture f(Core(7, 2, 2));
    const CShaderInstruction none;
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->CubeMapGradientTextureCoordinates(none, false, f.List()));
    // Opcode 51 multiplies its first two sources and adds the third. The inputs were scaled by
    // 1/|M| beforehand, so no division is left: S2.x = S3.x * S0.z - S3.z, which for the face 0
    // data of the test above is 0.125 * -0.5 - 0.375 = -0.4375.
    CGen4ChannelSerialShaderDecomposer::SCubeMapDerivatives row = CGen4ChannelParallelShaderDecomposer::s_CubeMapFaces[0];
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->ComputeSecondDerivatives(row, f.List()));
    // No move of |major| before generation 6: the reciprocal takes the absolute value itself.
    EXPECT_EQ("cs 0 S5.x/p0 <- #0x4\n"
              "csc 22 F/p0 <- |S0.z/p0| |S0.y/p0| c=1\n"
              "cs 57 S5.z/p0 <- F/p0 S0.z/p0 S0.y/p0\n"
              "cs 59 S5.x/p0 <- F/p0 S5.x/p0 #0x2\n"
              "csc 22 F/p0 <- |S5.z/p0| |S0.x/p0| c=1\n"
              "cs 57 S5.z/p0 <- F/p0 S5.z/p0 S0.x/p0\n"
              "cs 59 S5.x/p0 <- F/p0 S5.x/p0 #0x0\n"
              "cs 43 S5.y/p0 <- S5.x/p0 #0x1\n"
              "csc 22 F/p0 <- S5.z/p0 #0x0 c=4\n"
              "cs 59 S5.x/p0 <- F/p0 S5.y/p0 S5.x/p0\n"
              "cs 11 S5.z/p0 <- |S5.z/p0|\n"
              "cs 41 S0.x/p0 <- S0.x/p0 S5.z/p0\n"
              "cs 41 S0.y/p0 <- S0.y/p0 S5.z/p0\n"
              "cs 41 S0.z/p0 <- S0.z/p0 S5.z/p0\n"
              "cs 41 S3.x/p0 <- S3.x/p0 S5.z/p0\n"
              "cs 41 S3.y/p0 <- S3.y/p0 S5.z/p0\n"
              "cs 41 S3.z/p0 <- S3.z/p0 S5.z/p0\n"
              "cs 41 S4.x/p0 <- S4.x/p0 S5.z/p0\n"
              "cs 41 S4.y/p0 <- S4.y/p0 S5.z/p0\n"
              "cs 41 S4.z/p0 <- S4.z/p0 S5.z/p0\n"
              // +X: s = -z, t = -y; the major term negated.
              "cs 6 S3.w/p0 <- -S0.z/p0\n"
              "cs 6 S4.w/p0 <- -S0.y/p0\n"
              "cs 51 S2.x/p0 <- -S3.x/p0 -S0.z/p0 -S3.z/p0\n"
              "cs 51 S2.y/p0 <- -S4.x/p0 -S0.z/p0 -S4.z/p0\n"
              "cs 51 S2.z/p0 <- -S3.x/p0 -S0.y/p0 -S3.y/p0\n"
              "cs 51 S2.w/p0 <- -S4.x/p0 -S0.y/p0 -S4.y/p0\n",
              ChannelSerialListing(f));
}

// ---------------------------------------------------------------------------------------------
// Colour conversion.

TEST(ChannelSerialYUV, TheConversionRunsTheTwelveStepsInOrderWithThreeSaturations)
{
    // The slots come in as V, Y, U and leave as R, G, B. Order matters: the first three steps put
    // the offset inputs into S1 before S0.x, S0.z and S0.y are overwritten, and S1.x then serves
    // each sum as the scaled Y.
    CChannelSerialFixture f(Core(7));
    ASSERT_EQ(RETVAL_SUCCESS,
              f.Channel()->ConvertYUVToRGB(true, SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT601, f.List()));
    EXPECT_EQ("cs 40 S1.x/p0 <- S0.y/p0 #0xBD800000\n"
              "cs 40 S1.z/p0 <- S0.x/p0 #0xBF000000\n"
              "cs 40 S1.y/p0 <- S0.z/p0 #0xBF000000\n"
              "cs 41 S1.x/p0 <- S1.x/p0 #0x3F94FDF4\n"
              "cs 41 S0.x/p0 <- S1.z/p0 #0x3FCC49BA\n"
              "cs 40 S0.x/p0 <- S0.x/p0 S1.x/p0 sat=0\n"
              "cs 41 S0.z/p0 <- S1.y/p0 #0x400126E9\n"
              "cs 40 S0.z/p0 <- S0.z/p0 S1.x/p0 sat=0\n"
              "cs 41 S1.y/p0 <- S1.y/p0 #0xBEC8B439\n"
              "cs 41 S1.z/p0 <- S1.z/p0 #0xBF5020C5\n"
              "cs 40 S0.y/p0 <- S1.x/p0 S1.y/p0\n"
              "cs 40 S0.y/p0 <- S0.y/p0 S1.z/p0 sat=0\n"
              "cs 6 S0.w/p0 <- S0.w/p0 sat=0\n",
              ChannelSerialListing(f));
    // Two passes: each step twice, the second with quarter control 2; BT.709 takes its own factors.
    CChannelSerialFixture g(Core(7, 2, 2));
    ASSERT_EQ(RETVAL_SUCCESS,
              g.Channel()->ConvertYUVToRGB(false, SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT709, g.List()));
    // Without the alpha step there are 12 steps times two passes. The listing below starts at
    // instruction 8, after four doubled steps, where the red product stands; cutting at the next
    // add leaves its two lines.
    ASSERT_EQ(24u, g.List()->GetInstructionCount());
    const std::string listing = ChannelSerialListing(g, 8);
    EXPECT_EQ("cs 41 S0.x/p0 <- S1.z/p0 #0x3FE58106\n"
              "cs 41 S0.x/p1 <- S1.z/p1 #0x3FE58106 q=2\n",
              listing.substr(0, listing.find("cs 40")));
}

TEST(ChannelSerialYUV, ConvertedValuesFollowTheFormula)
{
    struct SCase
    {
        unsigned int mode;
        bool saturateAlpha;
        std::array<float, 4> vyua, rgba;
    };
    // First case: Y' = 1.164 * (0.5 - 0.0625) = 0.50925; red is Y' + 0.5 * 1.596 = 1.30725,
    // saturated to 1; green is Y' - 0.5 * 0.813 = 0.10275; blue stays Y'. Alpha 1.5 survives
    // because its saturation is not asked for.
    const SCase cases[] = {
        {0, false, {1.0f, 0.5f, 0.5f, 1.5f}, {1.0f, 0.10275f, 0.50925f, 1.5f}},
        {1, false, {0.5f, 0.5f, 1.0f, -0.25f}, {0.50925f, 0.40275f, 1.0f, -0.25f}},
        {0, false, {0.5f, 1.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.5f}},
        {1, false, {0.5f, 1.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.5f}},
        {0, true, {0.5f, 0.0625f, 0.5f, 1.5f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {1, true, {0.5f, 0.0f, 0.5f, -2.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const SCase& c : cases)
    {
        CChannelSerialFixture f(Core(7));
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->ConvertYUVToRGB(c.saturateAlpha, SAMPLER_COLOR_SPACE_CONVERSION_MODE(c.mode), f.List()));
        CSlotRun run(f);
        const char* names[4] = {"S0.x/p0", "S0.y/p0", "S0.z/p0", "S0.w/p0"};
        for (unsigned int k = 0; k < 4; ++k)
        {
            run.Set(names[k], c.vyua[k]);
        }
        ASSERT_TRUE(run.Run());
        for (unsigned int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(c.rgba[k], run.Value(names[k]), 2e-6f) << "mode " << c.mode << " " << names[k];
        }
        // 0.0625 is a power of two and exact as a float, so == picks the case reliably. Masking
        // off the sign bit below accepts +0 and -0 alike.
        if (c.vyua[1] == 0.0625f)
        {
            // Exactly zero: Y - 1/16 is exact, and so is every term after it.
            EXPECT_EQ(0u, run.Word("S0.x/p0") & 0x7FFFFFFFu);
            EXPECT_EQ(0u, run.Word("S0.y/p0") & 0x7FFFFFFFu);
            EXPECT_EQ(0u, run.Word("S0.z/p0") & 0x7FFFFFFFu);
        }
    }
}

// Refusal has to come before the first emission: a failure after some steps would leave a
// half-finished conversion in the list.
TEST(ChannelSerialYUV, AnotherModeIsRefusedWithNothingEmitted)
{
    CChannelSerialFixture f(Core(7));
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->ConvertYUVToRGB(true, SAMPLER_COLOR_SPACE_CONVERSION_MODE(2), f.List()));
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
}

// ---------------------------------------------------------------------------------------------
// Array-index clamp.

TEST(ChannelSerialClamp, TheIndexTheSamplerSeesIsAtMost511AndNaNBecomes511)
{
    struct SCase
    {
        SHADER_RESOURCE_TYPE type;
        const char* source; // source 0 of the instruction the token comes from
        float index;        // the loaded S0 value
        float seen;         // min(i', 511) as the message's modifiers give it
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The compare asks whether the modified index is below 511 and keeps the slot if so. With -r1
    // and -700 it sees 700, stores -511, and the message's negate makes 511. A NaN fails the
    // compare and so takes the constant too. -|r1| with 700 gives -700, which passes: there is no
    // lower bound.
    const SCase cases[] = {
        {SHADER_RESOURCE_2D_ARRAY, "r1", 700.0f, 511.0f},
        {SHADER_RESOURCE_2D_ARRAY, "r1", 3.0f, 3.0f},
        {SHADER_RESOURCE_2D_ARRAY, "r1", 511.0f, 511.0f},
        {SHADER_RESOURCE_2D_ARRAY, "r1", nan, 511.0f},
        {SHADER_RESOURCE_1D_ARRAY, "r1", 700.0f, 511.0f},
        {SHADER_RESOURCE_1D_ARRAY, "r1", 3.0f, 3.0f},
        {SHADER_RESOURCE_1D_ARRAY, "r1", nan, 511.0f},
        // The modifiers apply once, in the message.
        {SHADER_RESOURCE_2D_ARRAY, "-r1", -700.0f, 511.0f},
        {SHADER_RESOURCE_2D_ARRAY, "-r1", -3.0f, 3.0f},
        {SHADER_RESOURCE_2D_ARRAY, "-r1", nan, 511.0f},
        {SHADER_RESOURCE_2D_ARRAY, "|r1|", -700.0f, 511.0f},
        {SHADER_RESOURCE_1D_ARRAY, "|r1|", -3.0f, 3.0f},
        {SHADER_RESOURCE_2D_ARRAY, "-|r1|", 700.0f, -700.0f},
    };
    for (const SCase& c : cases)
    {
        // Clamping twice must equal clamping once. In the second round 511 is not below 511, so it
        // is replaced by the same value.
        for (unsigned int rounds : {1u, 2u})
        {
            CChannelSerialFixture f(Core(7));
            auto* form = dynamic_cast<CGen5_75ChannelSerialShaderDecomposer*>(f.Channel());
            ASSERT_NE(nullptr, form);
            const CShaderInstruction ins = AssembleInstruction(std::string("sample r0, ") + c.source + ", t0, s0");
            for (unsigned int k = 0; k < rounds; ++k)
            {
                ASSERT_EQ(RETVAL_SUCCESS, form->ClampArrayIndexWA(f.List(), c.type, ins.GetSourceRegister(0)));
            }
            // The index follows the coordinates: y after one coordinate in a 1D array, z after two
            // in a 2D array.
            const std::string slot = c.type == SHADER_RESOURCE_2D_ARRAY ? "S0.z/p0" : "S0.y/p0";
            CSlotRun run(f);
            run.Set(slot, c.index);
            ASSERT_TRUE(run.Run());
            float stored = run.Value(slot);
            const SShaderSourceRegisterToken token = ins.GetSourceRegister(0);
            // Plays the message's part on the stored value: absolute first, then negate. A clamp
            // that stored the modified index would have the modifiers applied twice, and -3 under
            // -r1 would come out as -3 instead of 3.
            stored = token.GetAbsolute() ? std::fabs(stored) : stored;
            stored = token.GetNegate() ? -stored : stored;
            EXPECT_EQ(W(c.seen), W(stored)) << c.source << " " << c.index << " rounds " << rounds;
        }
    }
}

// The select's constant is -511 because the message will negate it, while the compare already sets
// the negated slot against +511. Both compares come first, each pass with its own flag p0 or p1,
// and the selects then read those flags.
TEST(ChannelSerialClamp, TheClampComparesTheModifiedIndexInEveryPass)
{
    CChannelSerialFixture f(Core(7, 2, 2));
    auto* form = dynamic_cast<CGen5_75ChannelSerialShaderDecomposer*>(f.Channel());
    ASSERT_NE(nullptr, form);
    const CShaderInstruction ins = AssembleInstruction("sample r0, -r1, t0, s0");
    ASSERT_EQ(RETVAL_SUCCESS, form->ClampArrayIndexWA(f.List(), SHADER_RESOURCE_2D_ARRAY, ins.GetSourceRegister(0)));
    EXPECT_EQ("csc 22 F/p0 <- -S0.z/p0 #0x43FF8000 c=4\n"
              "csc 22 F/p1 <- -S0.z/p1 #0x43FF8000 c=4 q=2\n"
              "cs 57 S0.z/p0 <- F/p0 S0.z/p0 #0xC3FF8000\n"
              "cs 57 S0.z/p1 <- F/p1 S0.z/p1 #0xC3FF8000 q=2\n",
              ChannelSerialListing(f));
    EXPECT_EQ(RETVAL_FAILURE, form->ClampArrayIndexWA(f.List(), SHADER_RESOURCE_2D, ins.GetSourceRegister(0)));
}

} // namespace
