// The texture operations of the per-instruction translation: the sampling forms, the shadow
// comparison and depth-mode scale and bias, the coordinate and result fixes, and the
// integer-texture expansion. Values come from running the emitted IR over fake textures; the
// sample function stands in for the sampler, and what it saw is checked with the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "GHAL3D/shader/ShaderDecl.h"
#include "Gen6/g575_shader/ProgramTextureOperations.h"
#include "tests/shader/support/TextureFixture.h"

using namespace GHAL3D;
using namespace shadertest;

namespace
{

// Builds a constant row of three floats and one raw integer in w. The last component is stored as
// bits, so a base level of 1 becomes the word 1 and not the float 1.0, whose word is 0x3F800000.
// IntegerUnit packs the LOD range and the base level this way.
SIRVec4 Mixed(float x, float y, float z, uint32_t w)
{
    SIRVec4 v = SIRVec4::Floats(x, y, z, 0.0f);
    v.w[3] = w;
    return v;
}

// Compares the raw 32-bit words exactly, without a float tolerance. A register holding the float
// 1.0 does not match an expected 1 here, so this is for integer results; float results go through
// ExpectFloats.
void ExpectInts(const SIRVec4& v, uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    EXPECT_EQ(v.w[0], x);
    EXPECT_EQ(v.w[1], y);
    EXPECT_EQ(v.w[2], z);
    EXPECT_EQ(v.w[3], w);
}

// Shadow comparison and depth-mode scale and bias --------------------------------------------------

class Shadow : public TextureOperation
{
protected:
    // TXD on unit 0 (the form that compares in the shader), reference in z of T1, vertex program.
    bool LoadCompare(const char* target = "SHADOW2D")
    {
        // The last argument makes this a version-2 program. TXD needs that: in a version-1 program
        // its translation succeeds but appends nothing, and the comparison would never be emitted.
        if (!Load(std::string("temps 4\nTXD T0, T1, T2, T3, texture[0], ") + target, kGLRStageVertex, true))
            return false;
        // The rows are reserved before DepthModeRows is asked for them. Row 0 is the scale and row
        // 1 the bias of the closing multiply-add, so 1 and 0 pass the comparison's result through
        // unchanged. Row 2 is filled by Compared for each run.
        ReserveDepthMode(0);
        SetRow(DepthModeRows(0)[0], Splat(1.0f));
        SetRow(DepthModeRows(0)[1], Splat(0.0f));
        return true;
    }
    // Runs the loaded comparison once and returns T0. A test calls LoadCompare first and may then
    // call this repeatedly, since only row 2, the coordinate and the texel change from run to run.
    SIRVec4 Compared(uint32_t function, float fail, const SIRVec4& coordinate, const SIRVec4& texel)
    {
        SIRVec4 f = SIRVec4::Floats(0.0f, fail, 0.0f, 0.0f);
        // The function goes into x as an integer bit pattern, next to the fail value held as a
        // float in y. It is written after Floats, which would otherwise overwrite it with the word
        // of 0.0.
        f.w[0] = function;
        SetRow(DepthModeRows(0)[2], f);
        auto run = Execute([&](CIRInterpreter& ir) {
            ir.SetTemporary(1, coordinate);
            // T2 and T3 are the two derivative operands of TXD. They take no part in the result,
            // because the sample function answers with the given texel.
            ir.SetTemporary(2, Splat(0.0f));
            ir.SetTemporary(3, Splat(0.0f));
            ir.SetSampleFunction(Answer(texel));
        });
        return run->Temporary(0);
    }
};

// Pins the exact instruction sequence after the sample, so a change to the emitted comparison
// shows up here even when its results stay right. The tests that follow check the values.
TEST_F(Shadow, TheComparisonFormIsAMoveEightGuardedBlocksAMoveAndTheMultiplyAdd)
{
    ASSERT_TRUE(LoadCompare());
    ASSERT_TRUE(Translate(0));
    const std::vector<unsigned> ops = Opcodes();
    const int sample = IndexOf(SHADER_OPCODE_SAMPLE_D);
    // A negative index means that no gradient sample was emitted. The test stops here because the
    // index is converted to an unsigned size and used as an iterator offset below.
    ASSERT_GE(sample, 0);
    // One move, eight blocks of three instructions (if, move, endif) and two closing instructions:
    // 1 + 8 * 3 + 2 = 27. The first two blocks hold a plain move, the other six a conditional one.
    ASSERT_EQ(ops.size() - size_t(sample) - 1, 27u);
    std::vector<unsigned> expected = {SHADER_OPCODE_MOV};
    for (int k = 0; k < 8; ++k)
        expected.insert(expected.end(), {SHADER_OPCODE_IF_ICMP, k < 2 ? SHADER_OPCODE_MOV : SHADER_OPCODE_MOVC,
                                         SHADER_OPCODE_ENDIF});
    expected.insert(expected.end(), {SHADER_OPCODE_MOV, SHADER_OPCODE_MAD});
    EXPECT_EQ(std::vector<unsigned>(ops.begin() + sample + 1, ops.end()), expected);
    // The sampler's own comparison form needs only the multiply-add.
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D", kGLRStageVertex));
    ReserveDepthMode(0);
    ASSERT_TRUE(Translate(0));
    const std::vector<unsigned> plain = Opcodes();
    // Guards the index size() - 2 below, which would wrap around for a shorter list.
    ASSERT_GE(plain.size(), 2u);
    EXPECT_EQ(plain[plain.size() - 2], unsigned(SHADER_OPCODE_SAMPLE_C_L));
    EXPECT_EQ(plain.back(), unsigned(SHADER_OPCODE_MAD));
}

// Each function gets at least one case, and the less, equal, lequal, greater and gequal
// comparisons are read as reference against texel, in that order. For 0x0201 the reference 0.5 is
// less than 0.75 and gives 1.0, but is not less than 0.25 and gives the fail value 0.25.
TEST_F(Shadow, EachGLFunctionComparesTheReferenceWithTheTexel)
{
    struct Case
    {
        uint32_t function;
        float texel, expected;
    };
    // Reference 0.5; the fail value 0.25 shows where it is taken.
    const Case cases[] = {
        {0x0201, 0.75f, 1.0f}, {0x0201, 0.25f, 0.25f}, {0x0200, 0.75f, 0.25f}, {0x0207, 0.25f, 1.0f},
        {0x0203, 0.5f, 1.0f},  {0x0202, 0.5f, 1.0f},   {0x0202, 0.75f, 0.25f}, {0x0205, 0.75f, 1.0f},
        {0x0204, 0.25f, 1.0f}, {0x0204, 0.75f, 0.25f}, {0x0206, 0.5f, 1.0f},   {0x0206, 0.75f, 0.25f},
    };
    ASSERT_TRUE(LoadCompare());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.function) + " at " + std::to_string(c.texel));
        // The reference is z of the coordinate. The 0x0202 case with texel 0.5 passes only for
        // that component, because x, y and w are 0.3, 0.6 and 1.0.
        ExpectFloats(Compared(c.function, 0.25f, SIRVec4::Floats(0.3f, 0.6f, 0.5f, 1.0f), Splat(c.texel)), c.expected,
                     c.expected, c.expected, c.expected);
    }
    // GL_LESS with the fail value 0.0: texel 0.75 passes, 0.25 fails.
    ExpectFloats(Compared(0x0201, 0.0f, SIRVec4::Floats(0, 0, 0.5f, 1), Splat(0.75f)), 1, 1, 1, 1);
    ExpectFloats(Compared(0x0201, 0.0f, SIRVec4::Floats(0, 0, 0.5f, 1), Splat(0.25f)), 0, 0, 0, 0);
    // A value outside the eight leaves the sampled x, broadcast.
    ExpectFloats(Compared(0x0300, 0.0f, SIRVec4::Floats(0, 0, 0.5f, 1), SIRVec4::Floats(0.75f, 0.1f, 0.2f, 0.3f)),
                 0.75f, 0.75f, 0.75f, 0.75f);
}

TEST_F(Shadow, AReferenceInWIsSaturatedBeforeTheComparison)
{
    // SHADOWARRAY2D takes the reference from w: 1.5 compares as 1.0, equal to a texel of 1.0.
    ASSERT_TRUE(LoadCompare("SHADOWARRAY2D"));
    ExpectFloats(Compared(0x0202, 0.0f, SIRVec4::Floats(0.5f, 0.5f, 2.0f, 1.5f), Splat(1.0f)), 1, 1, 1, 1);
    // Without the clamp 1.5 > 1.0 would pass and give 1. The expected 0 shows that the reference
    // is cut to 1.0 before the comparison and not after it.
    ExpectFloats(Compared(0x0204, 0.0f, SIRVec4::Floats(0.5f, 0.5f, 2.0f, 1.5f), Splat(1.0f)), 0, 0, 0, 0);
}

// The sampler compares in this form, and its answer 0.625 then goes through the scale and bias
// rows: 0.625 * 1 + 0 in x, y and z, and 0.625 * 0 + 1 in w.
TEST_F(Shadow, LuminanceDepthModeGivesTheDepthInColourAndOneInAlpha)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D", kGLRStageVertex));
    ReserveDepthMode(0);
    SetRow(DepthModeRows(0)[0], SIRVec4::Floats(1, 1, 1, 0));
    SetRow(DepthModeRows(0)[1], SIRVec4::Floats(0, 0, 0, 1));
    SetRow(DepthModeRows(0)[2], Splat(0.0f));
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Floats(0.25f, 0.5f, 0.6f, 1.0f));
        ir.SetSampleFunction(Answer(Splat(0.625f)));
    });
    ExpectFloats(run->Temporary(0), 0.625f, 0.625f, 0.625f, 1.0f);
    ASSERT_EQ(run->TextureAccesses().size(), 1u);
    EXPECT_EQ(run->TextureAccesses()[0].opcode, unsigned(SHADER_OPCODE_SAMPLE_C_L));
    // The reference is z of T1. The level below is 0 although w of T1 is 1.0, so the coordinate's
    // own w must not reach the sampler as a level.
    EXPECT_FLOAT_EQ(run->TextureAccesses()[0].reference, 0.6f);
    EXPECT_FLOAT_EQ(run->TextureAccesses()[0].coordinate.F(3), 0.0f); // level 0 in a vertex program
}

// Checks where the closing multiply-add reads its constants when the rows live in a constant
// buffer: the buffer slot has the stage's own number, and the offset counts rows within that
// buffer.
TEST_F(Shadow, ConstantsInTheBufferAreReadFromTheStagesSlot)
{
    const uint32_t stages[] = {kGLRStageVertex, kGLRStageGeometry, kGLRStageFragment};
    for (uint32_t stage : stages)
    {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D", stage));
        // Bit 0 marks a depth texture on unit 0. A fragment TEX with a shadow target becomes a
        // plain sample without it, as AFragmentShadowLookupComparesOnlyWithADepthTextureBound
        // shows.
        variant.depthTextureUnitMask = 1;
        ReserveDepthMode(0, true);
        ASSERT_TRUE(Translate(0));
        // The multiply-add is the last instruction appended. Its sources 1 and 2 are the scale and
        // the bias, the first two rows of the buffer, hence the offsets 0 and 1 given by s - 1
        // below.
        const CShaderInstruction mad = Appended(AppendedCount() - 1);
        ASSERT_EQ(mad.GetOpcode(), unsigned(SHADER_OPCODE_MAD));
        for (unsigned s = 1; s <= 2; ++s)
        {
            EXPECT_EQ(mad.GetSourceRegister(s).GetFile(), unsigned(SHADER_FILE_CONSTANT_BUFFER));
            EXPECT_EQ(mad.GetSourceRegister(s).GetRegister(), stage);
            EXPECT_EQ(mad.GetSourceIndirectOffset(s), int64_t(s - 1));
        }
    }
    // And by value in a vertex program.
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D", kGLRStageVertex));
    ReserveDepthMode(0, true);
    SetRow(DepthModeRows(0)[0], Splat(2.0f));
    SetRow(DepthModeRows(0)[1], Splat(0.5f));
    SetRow(DepthModeRows(0)[2], Splat(0.0f));
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, Splat(0.5f));
        ir.SetSampleFunction(Answer(Splat(0.25f)));
    });
    // The sampled 0.25 is scaled by 2.0 and biased by 0.5: 0.25 * 2 + 0.5 = 1.0.
    ExpectFloats(run->Temporary(0), 1.0f, 1.0f, 1.0f, 1.0f);
}

// The scale and bias belong to the components before the destination swizzle. The comparison gives
// 1.0, the scale turns it into (1, 2, 3, 4), and the reversed order lands as (4, 3, 2, 1). Scaling
// after the swizzle would leave (1, 2, 3, 4).
TEST_F(Shadow, ThroughADestinationSwizzleTheScaledResultLandsSwizzled)
{
    ASSERT_TRUE(Load("target 0x8B30\ntemps 4\nTXD T0, T1, T2, T3, texture[0], SHADOW2D", kGLRStageVertex, true));
    SetDestinationSwizzle(0, 0x1B); // wzyx
    ReserveDepthMode(0);
    SetRow(DepthModeRows(0)[0], SIRVec4::Floats(1, 2, 3, 4));
    SetRow(DepthModeRows(0)[1], Splat(0.0f));
    SIRVec4 always = Splat(0.0f);
    // This function passes for every texel, so the value that is scaled is 1.0 even though the
    // sampler answers 0.0. A result of zeros would mean that the texel had been scaled in place of
    // the comparison's outcome.
    always.w[0] = 0x0207;
    SetRow(DepthModeRows(0)[2], always);
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, Splat(0.5f));
        ir.SetTemporary(2, Splat(0.0f));
        ir.SetTemporary(3, Splat(0.0f));
        ir.SetSampleFunction(Answer(Splat(0.0f)));
    });
    ExpectFloats(run->Temporary(0), 4, 3, 2, 1);
}

// The shader-side comparison reads the reference operand it is given in w, saturated: GL compares
// the reference clamped to [0, 1]. The texture operations hand it a reference already broadcast
// and saturated, so the comparison is driven here with a reference whose components differ.
TEST_F(Shadow, TheShaderComparisonReadsTheReferenceFromWSaturated)
{
    struct Case
    {
        uint32_t function;
        SIRVec4 reference;
        float texel;
    };
    const Case cases[] = {
        {0x0201, SIRVec4::Floats(0.9f, 0.9f, 0.9f, 0.25f), 0.5f},  // LESS: w passes, x would not
        {0x0204, SIRVec4::Floats(0.25f, 0.3f, 0.2f, 0.75f), 0.5f}, // GREATER: likewise
        {0x0202, SIRVec4::Floats(0.0f, 0.0f, 0.0f, 1.5f), 1.0f},   // EQUAL: 1.5 compares as 1.0
        {0x0202, SIRVec4::Floats(0.5f, 0.5f, 0.5f, -0.5f), 0.0f},  // EQUAL: -0.5 compares as 0.0
        {0x0201, SIRVec4::Floats(0.0f, 0.0f, 0.0f, 1.5f), 1.0f},   // LESS: 1.0 < 1.0 fails
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.function) + " " + std::to_string(c.reference.F(3)));
        ASSERT_TRUE(Load("temps 4\nTXD T0, T1, T2, T3, texture[0], SHADOW2D", kGLRStageVertex, true));
        ReserveDepthMode(0);
        // The step is filled in by hand because addMADInstruction is called directly, without
        // Translate. It is aggregate-initialised by position, so a field added to GLROperationStep
        // or moved within it has to be followed here.
        GLROperationStep step{shader, &variant, words.data() + WordOf(0), PPSTREAM_TXD, kPPTypeF, 0,
                              kShdrNoTemporary, {0, 0}, false, wordsAfterHeader, extraInstructions, samplerMask,
                              CShaderInstruction(), 1, nullptr, 1, 0, kShdrNoTemporary};
        shdrSourceRegister reference;
        // The reference operand is T2 with the swizzle 0xE4, which keeps x, y, z and w in their
        // places. The four different components therefore reach the comparison as they are.
        initSourceRegisterUsingTemporary(&reference, 2, 0xE4, 0);
        ASSERT_TRUE(addMADInstruction(step, 0, 1, true, &reference));
        SIRVec4 function = Splat(0.0f);
        function.w[0] = c.function;
        // The interpreter is built after the instructions have been added and is driven without
        // Execute, so the constant rows have to be loaded by hand. Each row is looked up in the
        // fixture's constants to find its register index.
        CIRInterpreter ir(*shader);
        const SIRVec4 rows[3] = {Splat(1.0f), Splat(0.0f), function};
        for (int k = 0; k < 3; ++k)
            ir.SetConstantRegister(constants.at(size_t(DepthModeRows(0)[k])).index, rows[k]);
        // T1 stands for the sampled value here and not for a coordinate, since no sample
        // instruction runs. T0 receives the compared and scaled result.
        ir.SetTemporary(1, Splat(c.texel));
        ir.SetTemporary(2, c.reference);
        ASSERT_TRUE(ir.Run());
        const float r = std::min(std::max(c.reference.F(3), 0.0f), 1.0f);
        // Any function other than 0x0201 and 0x0204 is judged as equality, which fits the table
        // above. A case with another function needs its own branch here. The fail value in row 2
        // is 0.0, hence 0.0 for a failed comparison.
        const bool pass = c.function == 0x0201 ? r < c.texel : c.function == 0x0204 ? r > c.texel : r == c.texel;
        const float expected = pass ? 1.0f : 0.0f;
        ExpectFloats(ir.Temporary(0), expected, expected, expected, expected);
    }
}

// The depth-mode rows are deliberately not reserved. The multiply-add then has no scale and bias
// to read, and the translation reports this by returning false.
TEST_F(Shadow, AShadowTargetWithoutItsDepthModeRowsFails)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D", kGLRStageVertex));
    EXPECT_FALSE(Translate(0));
}

// Coordinate and result fixes ---------------------------------------------------------------------

class Fixes : public TextureOperation
{
protected:
    // The coordinate the sampler saw for one run of a loaded program.
    SIRTextureAccess Seen(const SIRVec4& coordinate)
    {
        // Shared by the tests of this fixture: it runs the loaded program on one coordinate in T1
        // and hands back what the sampler was asked for. Options such as Clamp must be set between
        // Load and this call.
        auto run = Execute([&](CIRInterpreter& ir) {
            ir.SetTemporary(0, Splat(0.0f));
            ir.SetTemporary(1, coordinate);
            ir.SetSampleFunction(Answer(Splat(0.5f)));
        });
        // Exactly one access is expected. This check does not end the test, so the next line
        // returns an empty record when there was none, instead of indexing an empty list.
        EXPECT_EQ(run->TextureAccesses().size(), 1u);
        return run->TextureAccesses().empty() ? SIRTextureAccess{} : run->TextureAccesses()[0];
    }
    // Sets the unit's bit in key word 0, bit 11 for unit 0 and bit 12 for unit 1. It has to follow
    // Load, which starts from a fresh key: the 2D lookup at the end of the rectangle test sees
    // 32.0 unclamped after loads that had the bit set.
    void Clamp(uint32_t unit) { variant.key.words[0] |= uint64_t(1) << (11 + unit); }
};

TEST_F(Fixes, RectangleCoordinatesAreScaledBeforeTheClampEmulation)
{
    for (const char* target : {"RECT", "SHADOWRECT"})
    {
        SCOPED_TRACE(target);
        auto load = [&](bool clamp) {
            ASSERT_TRUE(Load(std::string("temps 2\nTEX T0, T1, texture[0], ") + target));
            if (clamp)
                Clamp(0);
            variant.depthTextureUnitMask = 1;
            // The row holds the reciprocal size of a 64 x 32 texture. With it (32, 16) becomes
            // (0.5, 0.5), and the 1.0 in z leaves a shadow reference as it was.
            RectangleRow(0) = AddRow();
            SetRow(RectangleRow(0), SIRVec4::Floats(1.0f / 64, 1.0f / 32, 1.0f, 1.0f));
            ReserveIdentityDepthMode(0);
        };
        load(false);
        SIRTextureAccess a = Seen(SIRVec4::Floats(32, 16, 0.5f, 1));
        EXPECT_FLOAT_EQ(a.coordinate.F(0), 0.5f);
        EXPECT_FLOAT_EQ(a.coordinate.F(1), 0.5f);
        // With the clamp emulation the scaled coordinate is clamped: (128, -8) → (2, -0.25) → (1, 0).
        load(true);
        // Clamping first would cut 128 to 1 and then scale it to 1/64. The expected 1.0 in x
        // therefore fixes the order as scale, then clamp.
        a = Seen(SIRVec4::Floats(128, -8, 0.5f, 1));
        EXPECT_FLOAT_EQ(a.coordinate.F(0), 1.0f);
        EXPECT_FLOAT_EQ(a.coordinate.F(1), 0.0f);
    }
    // Other targets are not scaled (and reserve no row).
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], 2D"));
    EXPECT_FLOAT_EQ(Seen(SIRVec4::Floats(32, 16, 0, 1)).coordinate.F(0), 32.0f);
    // Only a rectangle target brings in a multiply, so a count of 0 shows that the 2D coordinate
    // was passed through without scaling.
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_MUL), 0u);
    // A rectangle without its row fails.
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], RECT"));
    // No row is assigned to unit 0 after this Load, so the scale has nowhere to be read from and
    // the translation must refuse the program.
    EXPECT_FALSE(Translate(0));
}

TEST_F(Fixes, AVertexProgramReadsItsRectangleScaleFromConstantBufferZero)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[2], RECT", kGLRStageVertex));
    // A filler row, so that the row of unit 2 becomes row 1 of the buffer. The offset expected at
    // the end is then neither 0 nor the unit number, and a mix-up of row and unit is noticed.
    AddRow(true);
    RectangleRow(2) = AddRow(true);
    SetRow(RectangleRow(2), SIRVec4::Floats(0.5f, 0.25f, 1, 1));
    const SIRTextureAccess a = Seen(SIRVec4::Floats(1, 1, 0, 1));
    EXPECT_FLOAT_EQ(a.coordinate.F(0), 0.5f);
    EXPECT_FLOAT_EQ(a.coordinate.F(1), 0.25f);
    const int mul = IndexOf(SHADER_OPCODE_MUL);
    ASSERT_GE(mul, 0);
    EXPECT_EQ(Appended(unsigned(mul)).GetSourceRegister(1).GetFile(), unsigned(SHADER_FILE_CONSTANT_BUFFER));
    EXPECT_EQ(Appended(unsigned(mul)).GetSourceRegister(1).GetRegister(), 0u);
    EXPECT_EQ(Appended(unsigned(mul)).GetSourceIndirectOffset(1), 1);
}

// Four lookups cover the clamp: a plain one, a projective one, one with an explicit level and one
// on a unit that has no clamp bit.
TEST_F(Fixes, TheClampEmulationClampsTheCoordinateAndKeepsTheLevel)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], 2D"));
    Clamp(0);
    SIRTextureAccess a = Seen(SIRVec4::Floats(-0.5f, 1.5f, 0.25f, 1));
    EXPECT_FLOAT_EQ(a.coordinate.F(0), 0.0f);
    EXPECT_FLOAT_EQ(a.coordinate.F(1), 1.0f);
    // Projective: the divided coordinate, per component within [0, w] = [0, 1].
    ASSERT_TRUE(Load("temps 2\nTXP T0, T1, texture[0], 3D"));
    Clamp(0);
    // The division comes first: (-1, 3, 0.5) / 2 = (-0.5, 1.5, 0.25), which clamps to (0, 1,
    // 0.25). Clamping to [0, 1] before the division would give 0.5 in y.
    a = Seen(SIRVec4::Floats(-1, 3, 0.5f, 2));
    EXPECT_FLOAT_EQ(a.coordinate.F(0), 0.0f);
    EXPECT_FLOAT_EQ(a.coordinate.F(1), 1.0f);
    EXPECT_FLOAT_EQ(a.coordinate.F(2), 0.25f);
    // The level in w of an explicit-level lookup is not clamped with the coordinate.
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D"));
    Clamp(0);
    a = Seen(SIRVec4::Floats(1.5f, 0.5f, 0, 3.0f));
    EXPECT_FLOAT_EQ(a.coordinate.F(0), 1.0f);
    EXPECT_FLOAT_EQ(a.coordinate.F(3), 3.0f);
    // Units 16 and above are never emulated: the key bit past unit 15 is colour buffer 0's.
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[16], 2D"));
    // This sets bit 11 + 16 = 27 of the key word. The lookup must ignore it and let -0.5 through,
    // although unit 16 is mapped to sampler slot 0 by the two lines below.
    Clamp(16);
    variant.samplerRemapFlag = 1;
    variant.samplerRemap[16] = 0;
    EXPECT_FLOAT_EQ(Seen(SIRVec4::Floats(-0.5f, 1.5f, 0, 1)).coordinate.F(0), -0.5f);
}

// The texel's alpha of -0.5 must be replaced by 1.0 while red, green and blue stay as sampled. The
// three programs cover a full write, a write without w and a reordered write.
TEST_F(Fixes, RGBSignedNormalisedSamplesGetAlphaOneOnlyWhereWIsWritten)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], 2D"));
    variant.rgbSnormUnitMask = 1;
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, Splat(0.5f));
        ir.SetSampleFunction(Answer(SIRVec4::Floats(0.1f, 0.2f, 0.3f, -0.5f)));
    });
    ExpectFloats(run->Temporary(0), 0.1f, 0.2f, 0.3f, 1.0f);
    // Mask xyz: w keeps what it held.
    ASSERT_TRUE(Load("temps 2\nTEX T0.xyz, T1, texture[0], 2D"));
    variant.rgbSnormUnitMask = 1;
    run = Execute([](CIRInterpreter& ir) {
        // T0 starts at 7.0 so that a stray write to w can be seen: the mask leaves w out, and the
        // alpha fix must not write it either.
        ir.SetTemporary(0, Splat(7.0f));
        ir.SetTemporary(1, Splat(0.5f));
        ir.SetSampleFunction(Answer(SIRVec4::Floats(0.1f, 0.2f, 0.3f, -0.5f)));
    });
    ExpectFloats(run->Temporary(0), 0.1f, 0.2f, 0.3f, 7.0f);
    // Through a destination swizzle the texel's alpha is 1.0 where the swizzle puts it.
    ASSERT_TRUE(Load("target 0x8B30\ntemps 2\nTEX T0, T1, texture[0], 2D"));
    variant.rgbSnormUnitMask = 1;
    SetDestinationSwizzle(0, 0x1B); // wzyx
    run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, Splat(0.5f));
        ir.SetSampleFunction(Answer(SIRVec4::Floats(0.1f, 0.2f, 0.3f, -0.5f)));
    });
    // The fixed texel (0.1, 0.2, 0.3, 1.0) is reversed by the swizzle, so the 1.0 belongs in x.
    // Writing it to w regardless of the swizzle would destroy the red value there.
    ExpectFloats(run->Temporary(0), 1.0f, 0.3f, 0.2f, 0.1f);
}

// Sampling forms ----------------------------------------------------------------------------------

class Sampling : public TextureOperation
{
protected:
    // Runs the loaded program over a fake sampler that gives the same answer to every request. The
    // interpreter is returned to the caller, who owns it and can read both the registers and the
    // recorded accesses from it.
    std::unique_ptr<CIRInterpreter> Sample(const SIRVec4& coordinate, const SIRVec4& answer = Splat(0.5f),
                                           unsigned lanes = 1)
    {
        return Execute(
            [&](CIRInterpreter& ir) {
                ir.SetTemporary(1, coordinate);
                ir.SetTemporary(2, SIRVec4::Ints(1, 0, 0, 0));
                ir.SetSampleFunction(Answer(answer));
            },
            lanes);
    }
    // The record is returned by value, so it outlives the interpreter in calls such as
    // Only(*Sample(...)), where the interpreter is destroyed at the end of the statement.
    SIRTextureAccess Only(const CIRInterpreter& run)
    {
        EXPECT_EQ(run.TextureAccesses().size(), 1u);
        return run.TextureAccesses().empty() ? SIRTextureAccess{} : run.TextureAccesses()[0];
    }
};

// A vertex program has no screen-space derivatives, so TEX becomes a lookup with an explicit
// level. That level is 0 and travels in w; the 5.0 in w of the coordinate must not be taken for
// it.
TEST_F(Sampling, TexInAVertexProgramSamplesLevelZero)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], 2D", kGLRStageVertex));
    auto run = Sample(SIRVec4::Floats(0.25f, 0.75f, 0, 5.0f), SIRVec4::Floats(1, 2, 3, 4));
    const SIRTextureAccess a = Only(*run);
    EXPECT_EQ(a.opcode, unsigned(SHADER_OPCODE_SAMPLE_L));
    EXPECT_FLOAT_EQ(a.coordinate.F(0), 0.25f);
    EXPECT_FLOAT_EQ(a.coordinate.F(3), 0.0f);
    ExpectFloats(run->Temporary(0), 1, 2, 3, 4);
    EXPECT_EQ(shader->GetResourceDeclarations()->GetRecord(0).GetResourceType(), unsigned(SHADER_RESOURCE_2D));
    EXPECT_TRUE(shader->GetSamplerDeclarations()->IsDeclared(0));
    // One translated lookup declares its resource and its sampler and raises the instruction count
    // by one. An operation that emits nothing leaves this count at 0.
    EXPECT_EQ(variant.textureInstructions, 1u);
}

TEST_F(Sampling, TxpDividesByQExceptOnCubeMaps)
{
    ASSERT_TRUE(Load("temps 2\nTXP T0, T1, texture[0], 2D"));
    // Dividing by q = 2 turns (2, 4) into (1, 2). The cube map below gets (2, 4) undivided, and
    // the absence of a division instruction confirms that the step is left out and not merely
    // without effect.
    SIRTextureAccess a = Only(*Sample(SIRVec4::Floats(2, 4, 0, 2)));
    EXPECT_EQ(a.opcode, unsigned(SHADER_OPCODE_SAMPLE));
    ExpectFloats(a.coordinate, 1, 2, 0, 0); // 2D reads x and y
    ASSERT_TRUE(Load("temps 2\nTXP T0, T1, texture[0], 3D"));
    ExpectFloats(Only(*Sample(SIRVec4::Floats(2, 4, 0, 2))).coordinate, 1, 2, 0, 0);
    ASSERT_TRUE(Load("temps 2\nTXP T0, T1, texture[0], CUBE"));
    a = Only(*Sample(SIRVec4::Floats(2, 4, 0, 2)));
    ExpectFloats(a.coordinate, 2, 4, 0, 0);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_DIV), 0u);
}

TEST_F(Sampling, AFragmentShadowLookupComparesOnlyWithADepthTextureBound)
{
    // The depth-texture mask is left unset. TEX then falls back to the ordinary sample without a
    // reference, while TXB on the same unit keeps the comparing form.
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D\nTXB T0, T1, texture[0], SHADOW2D"));
    ReserveIdentityDepthMode(0);
    auto run = Sample(SIRVec4::Floats(0.5f, 0.5f, 0.75f, -1.0f));
    // One lane runs two lookups, so the two records are in program order: index 0 is the TEX and
    // index 1 the TXB.
    ASSERT_EQ(run->TextureAccesses().size(), 2u);
    EXPECT_EQ(run->TextureAccesses()[0].opcode, unsigned(SHADER_OPCODE_SAMPLE));
    EXPECT_FALSE(run->TextureAccesses()[0].hasReference);
    EXPECT_EQ(run->TextureAccesses()[1].opcode, unsigned(SHADER_OPCODE_SAMPLE_C_B));
    EXPECT_TRUE(run->TextureAccesses()[1].hasReference);
    EXPECT_FLOAT_EQ(run->TextureAccesses()[1].reference, 0.75f);
    EXPECT_FLOAT_EQ(run->TextureAccesses()[1].coordinate.F(3), -1.0f); // the bias in w
}

TEST_F(Sampling, TheReferenceComesFromZOrWAndIsSaturated)
{
    struct Case
    {
        const char* target;
        bool version2;
        float expected;
    };
    // The coordinate (0.1, 0.2, 0.3, 0.4) has a different value in each component, so the expected
    // number names the source: 0.3 is z and 0.4 is w. SHADOWCUBE is loaded as a version-2 program
    // because it is refused otherwise.
    const Case cases[] = {{"SHADOW2D", false, 0.3f},  {"SHADOW1D", false, 0.3f}, {"SHADOWARRAY1D", false, 0.3f},
                          {"SHADOWARRAY2D", false, 0.4f}, {"SHADOWCUBE", true, 0.4f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(Load(std::string("temps 2\nTEX T0, T1, texture[0], ") + c.target, kGLRStageFragment, c.version2));
        variant.depthTextureUnitMask = 1;
        ReserveIdentityDepthMode(0);
        SIRTextureAccess a = Only(*Sample(SIRVec4::Floats(0.1f, 0.2f, 0.3f, 0.4f)));
        EXPECT_EQ(a.opcode, unsigned(SHADER_OPCODE_SAMPLE_C));
        EXPECT_FLOAT_EQ(a.reference, c.expected);
    }
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], SHADOW2D"));
    variant.depthTextureUnitMask = 1;
    ReserveIdentityDepthMode(0);
    // A reference of 1.7 reaches the sampler as 1.0: the clamp is made in the shader, before the
    // sample instruction.
    EXPECT_FLOAT_EQ(Only(*Sample(SIRVec4::Floats(0.1f, 0.2f, 1.7f, 0.4f))).reference, 1.0f);
}

// Four lookups share unit 3 with different targets. The first one fixes the declaration; the
// second is translated without adding to it or changing its type.
TEST_F(Sampling, ADeclaredUnitDeclaresNothingButItsTargetIsStillChecked)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[3], 2D\nTEX T0, T1, texture[3], 3D\n"
                     "TEX T0, T1, texture[3], ARRAYCUBE\nTEX T0, T1, texture[3], SHADOWCUBE"));
    ASSERT_TRUE(Translate(0));
    ASSERT_TRUE(Translate(1));
    EXPECT_EQ(shader->GetResourceDeclarations()->GetCount(), 1u);
    EXPECT_EQ(shader->GetResourceDeclarations()->GetRecord(3).GetResourceType(), unsigned(SHADER_RESOURCE_2D));
    EXPECT_EQ(samplerMask, uint64_t(1) << 3);
    // ARRAYCUBE is refused although unit 3 is already declared. Skipping the declaration must
    // therefore not skip the check of the target.
    EXPECT_FALSE(Translate(2));
    EXPECT_FALSE(Translate(3)); // SHADOWCUBE needs a version-2 program
}

TEST_F(Sampling, TexelOffsetsFromMinusEightToSeven)
{
    struct Case
    {
        uint32_t u, v;
        bool accepted;
    };
    // The literals are signed integers written as words: 0xFFFFFFF8 is -8, the lowest accepted
    // value, and 0xFFFFFFF7 is -9, one below it. Likewise 7 is accepted and 8 is not.
    const Case cases[] = {{0xFFFFFFF8u, 7, true}, {8, 0, false}, {0, 0xFFFFFFF7u, false}, {7, 0xFFFFFFF8u, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(int32_t(c.u)) + ", " + std::to_string(int32_t(c.v)));
        char text[128];
        snprintf(text, sizeof(text), "literal 0x%X 0x%X 0x0 0x0\ntemps 2\nTEX T0, T1, P[0], texture[0], 2D", c.u, c.v);
        ASSERT_TRUE(Load(text));
        // Header bit 18 accompanies the extra operand P[0] in each test that passes texel offsets.
        // It is set after Load, because it changes the words that Load has assembled.
        SetHeaderBit(0, 18);
        if (!c.accepted)
        {
            // An offset out of range is refused when the program is translated, so there is
            // nothing to run for these cases.
            EXPECT_FALSE(Translate(0));
            continue;
        }
        const SIRTextureAccess a = Only(*Sample(Splat(0.5f)));
        EXPECT_EQ(a.offsets[0], int64_t(int32_t(c.u)));
        EXPECT_EQ(a.offsets[1], int64_t(int32_t(c.v)));
        EXPECT_EQ(a.offsets[2], 0);
    }
}

// The texel offsets of a fetch move the texel it loads.
TEST_F(Sampling, TexelOffsetsMoveTheTexelOfAFetch)
{
    struct Case
    {
        int32_t du, dv;
    };
    for (const Case& c : {Case{1, -1}, Case{-1, 2}, Case{0, 0}})
    {
        SCOPED_TRACE(std::to_string(c.du) + ", " + std::to_string(c.dv));
        char text[128];
        snprintf(text, sizeof(text), "literal 0x%X 0x%X 0x0 0x0\ntemps 2\nTEXEL_FETCH T0, T1, P[0], texture[0], 2D",
                 uint32_t(c.du), uint32_t(c.dv));
        ASSERT_TRUE(Load(text, kGLRStageVertex, true));
        SetHeaderBit(0, 18);
        auto run = Execute([](CIRInterpreter& ir) {
            ir.SetTemporary(1, SIRVec4::Ints(1, 1, 0, 0));
            // A texture from Make answers each load with the texel's own x, y, z and level as
            // integers. Texel (1, 1) moved by (-1, 2) is thus read back as (0, 3, 0, 0), which
            // names the texel that was loaded. The integer-texture tests rely on this too.
            ir.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}}));
        });
        ExpectInts(run->Temporary(0), uint32_t(1 + c.du), uint32_t(1 + c.dv), 0, 0);
    }
}

TEST_F(Sampling, TheSamplerOfALocalParameterNamesTheUnitAndATemporaryFails)
{
    float locals[8] = {};
    const uint32_t unit = 5;
    // The unit number is copied as bits into x of the second local vector, P[1]. An assignment
    // would convert it to the float 5.0, whose word is not 5.
    std::memcpy(&locals[4], &unit, 4);
    ASSERT_TRUE(Load("target 0x8B30\nlocal 0\nlocal 1\ntemps 3\nTXL T0, T1, T2.x, P[1], texture[0], 2D"));
    // Only the array is handed over here, so it has to stay alive until the program has been
    // translated and run.
    object.locals = locals;
    SetHeaderBit(0, 17);
    SetDestinationSwizzle(0, 0xE4);
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Floats(0.5f, 0.5f, 0, 9));
        ir.SetTemporary(2, Splat(2.5f));
        ir.SetSampleFunction(Answer(Splat(0)));
    });
    const SIRTextureAccess a = Only(*run);
    // The lookup goes to unit 5 from the local parameter and not to the texture[0] in the text.
    // The level likewise comes from T2.x, 2.5, and not from the 9 in w of the coordinate.
    EXPECT_EQ(a.resource, 5u);
    EXPECT_FLOAT_EQ(a.coordinate.F(3), 2.5f); // the GLSL level operand
    ASSERT_TRUE(Load("target 0x8B30\ntemps 3\nTEX T0, T1, T2, texture[0], 2D"));
    SetHeaderBit(0, 17);
    // The unit must be known when the program is translated. A temporary gets its value only when
    // the shader runs, so it cannot name the sampler.
    EXPECT_FALSE(Translate(0));
    // A remapped unit samples its slot; a slot of 48 or more fails.
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[2], 2D"));
    variant.samplerRemapFlag = 1;
    variant.samplerRemap[2] = 7;
    EXPECT_EQ(Only(*Sample(Splat(0.5f))).resource, 7u);
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[2], 2D"));
    variant.samplerRemapFlag = 1;
    // Slot 255 is out of range although unit 2 itself is valid. The last case fails in the same
    // way without a remap, through the unit number 48.
    variant.samplerRemap[2] = 255;
    EXPECT_FALSE(Translate(0));
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[48], 2D"));
    EXPECT_FALSE(Translate(0));
}

TEST_F(Sampling, TextureSizeQueriesLevelZeroWithoutALevel)
{
    ASSERT_TRUE(Load("temps 2\nTEXTURE_SIZE T0, texture[0], 2D", kGLRStageFragment, true));
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 4}, {4, 2}}));
    });
    // The result holds width and height in x and y, 0 in z, and the number of mip levels in w,
    // which is 2 for this texture.
    ExpectInts(run->Temporary(0), 8, 4, 0, 2);
    EXPECT_EQ(run->TextureAccesses().at(0).level, 0);
    // Multisample: RESINFO at level 0 of the 2D resource.
    ASSERT_TRUE(Load("temps 2\nTEXTURE_SIZE T0, texture[0], MULTISAMPLE2D", kGLRStageFragment, true));
    run = Execute([](CIRInterpreter& ir) {
        ir.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{16, 16}}, 4));
    });
    ExpectInts(run->Temporary(0), 16, 16, 0, 1);
    EXPECT_EQ(Appended(0).GetSourceImmediateValue(0, 0), 0u);
    // A GLSL level operand (with the sampler word): level 1.
    float locals[4] = {};
    ASSERT_TRUE(Load("target 0x8B30\nlocal 0\ntemps 2\nTEXTURE_SIZE T0, T1.x, P[0], texture[0], 2D",
                     kGLRStageFragment, true));
    object.locals = locals;
    SetHeaderBit(0, 17);
    SetDestinationSwizzle(0, 0xE4);
    run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Ints(1, 0, 0, 0));
        ir.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 4}, {4, 2}}));
    });
    // Level 1 measures 4 x 2. w still says 2, because it counts the levels of the whole texture
    // and not those from the queried level on.
    ExpectInts(run->Temporary(0), 4, 2, 0, 2);
}

// A buffer's size is not queried from the resource. It comes from a constant row that the caller
// keeps per unit, so the operation is a single move and needs no sampler declaration.
TEST_F(Sampling, TextureSizeOfABufferIsOneMoveOfItsSizeRow)
{
    for (uint32_t stage : {kGLRStageVertex, kGLRStageFragment})
    {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(Load("temps 2\nTEXTURE_SIZE T0, texture[1], BUFFER", stage, true));
        program.translation.bufferSizeConstant[1] = AddRow(true);
        SetRow(program.translation.bufferSizeConstant[1], SIRVec4::Ints(300, 0, 0, 0));
        // The initialiser is empty because the program reads no register, only the constant row
        // set above.
        auto run = Execute([](CIRInterpreter&) {});
        ASSERT_EQ(AppendedCount(), 1u);
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MOV));
        EXPECT_EQ(Appended(0).GetSourceRegister(0).GetRegister(), stage);
        ExpectInts(run->Temporary(0), 300, 0, 0, 0);
        EXPECT_TRUE(shader->GetResourceDeclarations()->IsDeclared(1));
        EXPECT_FALSE(shader->GetSamplerDeclarations()->IsDeclared(1));
    }
}

TEST_F(Sampling, TexelFetchOnARectangleUsesLevelZero)
{
    float locals[4] = {};
    ASSERT_TRUE(Load("target 0x8B30\nlocal 0\ntemps 3\nTEXEL_FETCH T0, T1, T2.x, P[0], texture[0], RECT",
                     kGLRStageFragment, true));
    object.locals = locals;
    SetHeaderBit(0, 17);
    SetDestinationSwizzle(0, 0xE4);
    SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}, {2, 2}});
    auto run = Execute([&](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Ints(1, 1, 0, 0));
        // The level operand asks for level 1, which the rectangle must ignore. Texel (1, 1) exists
        // in both levels, so only w of the result tells them apart: 0 here and 1 in the 2D case
        // below.
        ir.SetTemporary(2, SIRVec4::Ints(1, 1, 1, 1));
        ir.SetTexture(0, t);
    });
    ExpectInts(run->Temporary(0), 1, 1, 0, 0);
    EXPECT_EQ(run->TextureAccesses().at(0).level, 0);
    // On 2D the level operand is used.
    ASSERT_TRUE(Load("target 0x8B30\nlocal 0\ntemps 3\nTEXEL_FETCH T0, T1, T2.x, P[0], texture[0], 2D",
                     kGLRStageFragment, true));
    object.locals = locals;
    SetHeaderBit(0, 17);
    SetDestinationSwizzle(0, 0xE4);
    run = Execute([&](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Ints(1, 1, 0, 0));
        ir.SetTemporary(2, SIRVec4::Ints(1, 1, 1, 1));
        ir.SetTexture(0, t);
    });
    ExpectInts(run->Temporary(0), 1, 1, 0, 1);
}

TEST_F(Sampling, Version2OperationsInAVersion1ProgramEmitNothing)
{
    for (const char* op : {"TXD T0, T1, T1, T1, texture[0], 2D", "TEXEL_FETCH T0, T1, texture[0], 2D",
                           "TEXTURE_SIZE T0, texture[0], 2D"})
    {
        SCOPED_TRACE(op);
        ASSERT_TRUE(Load(std::string("temps 2\n") + op));
        // The translation reports success and leaves out the instruction. This differs from an
        // invalid target or unit, for which Translate returns false.
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(AppendedCount(), 0u);
        EXPECT_EQ(variant.textureInstructions, 0u);
    }
}

TEST_F(Sampling, GradientsPassTheDerivativeOperands)
{
    ASSERT_TRUE(Load("temps 4\nTXD T0, T1, T2, T3, texture[0], 2D", kGLRStageFragment, true));
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Floats(0.5f, 0.25f, 0, 1));
        // The derivative along x is nonzero only in x, and the one along y only in y. Swapped
        // operands would leave both checked components at 0.
        ir.SetTemporary(2, SIRVec4::Floats(0.125f, 0, 0, 0));
        ir.SetTemporary(3, SIRVec4::Floats(0, 0.0625f, 0, 0));
        ir.SetSampleFunction(Answer(SIRVec4::Floats(1, 2, 3, 4)));
    });
    const SIRTextureAccess a = run->TextureAccesses().at(0);
    EXPECT_EQ(a.opcode, unsigned(SHADER_OPCODE_SAMPLE_D));
    EXPECT_FLOAT_EQ(a.ddx.F(0), 0.125f);
    EXPECT_FLOAT_EQ(a.ddy.F(1), 0.0625f);
    ExpectFloats(run->Temporary(0), 1, 2, 3, 4);
}

// Integer-texture sampling ------------------------------------------------------------------------

class IntegerSampling : public TextureOperation
{
protected:
    // Unit 0 holds an integer texture of `kind` with wrap codes s, t, r and the given LOD range.
    void IntegerUnit(uint32_t kind, uint32_t s, uint32_t t, uint32_t r = 1, float minLod = 0.0f,
                     float maxLod = 1000.0f, uint32_t base = 0)
    {
        // Each of these key words is assigned whole, so unit 0 alone holds an integer texture.
        // Like the other options this follows Load, and the rows must be reserved before their
        // indices are used below.
        variant.key.words[1] = kind;
        variant.key.words[2] = s;
        variant.key.words[3] = t;
        variant.key.words[4] = r;
        ReserveIntegerTexture(0);
        SetRow(program.translation.integerTextureConstant[0][0], Mixed(minLod, maxLod, 0.0f, base));
        // The border colour. Its four values are unlike any texel used in these tests, so a 91 to
        // 94 in a result shows which border component was taken.
        SetRow(program.translation.integerTextureConstant[0][1], SIRVec4::Ints(91, 92, 93, 94));
    }
    // Runs one lane with the coordinate in T1. The vector is passed on as it is: lookups give
    // floats, fetches give integers, and the operation decides how the bits are read.
    std::unique_ptr<CIRInterpreter> Fetch(const SIRTexture& t, const SIRVec4& coordinate)
    {
        return Execute([&](CIRInterpreter& ir) {
            ir.SetTemporary(1, coordinate);
            ir.SetTemporary(2, SIRVec4::Floats(0, 0, 0, 0));
            ir.SetTexture(0, t);
        });
    }
    // The level of the last load of a run.
    static int32_t LoadLevel(const CIRInterpreter& run)
    {
        // Size queries are recorded as accesses as well, so the list is searched from its end for
        // the newest load. With four lanes this is the level of the last lane.
        for (auto it = run.TextureAccesses().rbegin(); it != run.TextureAccesses().rend(); ++it)
            if (it->opcode == SHADER_OPCODE_LD)
                return it->level;
        ADD_FAILURE() << "no load";
        return -1;
    }
};

TEST_F(IntegerSampling, AnExplicitLevelZeroLoadsTheNearestTexelOfARepeatTexture)
{
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
    IntegerUnit(1, 1, 1);
    auto run = Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}, {2, 2}, {1, 1}}),
                     SIRVec4::Floats(1.25f, 0.5f, 0, 0));
    // Repeat turns 1.25 into 0.25, which is texel 0.25 * 4 = 1, and 0.5 gives texel 2. The last 0
    // is the level.
    ExpectInts(run->Temporary(0), 1, 2, 0, 0);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_SAMPLE_L), 0u);
    // Equal s and t codes wrap in one pass.
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_FRC), 1u);
}

TEST_F(IntegerSampling, TheExplicitLevelSelectsTheNearestMipLevel)
{
    struct Case
    {
        float lod;
        int32_t level;
    };
    // The level is the nearest one, and an exact half goes to the even level: 0.5 selects 0 and
    // 1.5 selects 2. A level of 9.0 is limited to the last one, 3.
    const Case cases[] = {{0.0f, 0}, {0.5f, 0}, {0.6f, 1}, {1.5f, 2}, {1.4f, 1}, {9.0f, 3}};
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
    IntegerUnit(1, 1, 1);
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 8}, {4, 4}, {2, 2}, {1, 1}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lod);
        auto run = Fetch(t, SIRVec4::Floats(0.3f, 0.3f, 0, c.lod));
        EXPECT_EQ(LoadLevel(*run), c.level);
    }
}

TEST_F(IntegerSampling, AGLSLProgramGivesTheLevelAsAnOperand)
{
    float locals[4] = {};
    ASSERT_TRUE(Load("target 0x8B31\nlocal 0\ntemps 3\nTXL T0, T1, T2.x, P[0], texture[0], 2D", kGLRStageVertex));
    object.locals = locals;
    SetHeaderBit(0, 17);
    SetDestinationSwizzle(0, 0xE4);
    IntegerUnit(1, 1, 1);
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Floats(0.3f, 0.3f, 0, 0));
        // The level 1.0 comes from T2.x. w of the coordinate is 0 and would select level 0 if it
        // were read as in an assembly program.
        ir.SetTemporary(2, Splat(1.0f));
        ir.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 8}, {4, 4}, {2, 2}}));
    });
    EXPECT_EQ(LoadLevel(*run), 1);
}

TEST_F(IntegerSampling, ClampToBorderAnswersTheBorderColourFromOneOn)
{
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
    IntegerUnit(1, 4, 4);
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}});
    ExpectInts(Fetch(t, SIRVec4::Floats(1.0f, 0.5f, 0, 0))->Temporary(0), 91, 92, 93, 94);
    ExpectInts(Fetch(t, SIRVec4::Floats(0.5f, -0.25f, 0, 0))->Temporary(0), 91, 92, 93, 94);
    ExpectInts(Fetch(t, SIRVec4::Floats(0.0f, 0.0f, 0, 0))->Temporary(0), 0, 0, 0, 0);
}

TEST_F(IntegerSampling, DifferentCodesWrapEachCoordinateOnItsOwn)
{
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
    IntegerUnit(1, 1, 3);
    auto run = Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}}), SIRVec4::Floats(1.25f, 1.5f, 0, 0));
    // s repeats: 1.25 becomes 0.25 and texel 1. t is clamped to the edge: 1.5 gives the last
    // texel, 3. Exchanged codes would give (3, 2).
    ExpectInts(run->Temporary(0), 1, 3, 0, 0);
    // Beyond the values, the write masks are checked: the fraction used for repeat may touch x
    // alone, and exactly one upper limit is applied to y alone.
    unsigned frc = 0, frcMask = 0, clampY = 0;
    for (unsigned i = 0; i < AppendedCount(); ++i)
    {
        const CShaderInstruction ins = Appended(i);
        if (ins.GetOpcode() == SHADER_OPCODE_FRC)
            ++frc, frcMask = ins.GetDestinationRegister(0).GetWriteMask();
        if (ins.GetOpcode() == SHADER_OPCODE_MIN && ins.GetDestinationRegister(0).GetWriteMask() == SHADER_MASK_Y)
            ++clampY;
    }
    EXPECT_EQ(frc, 1u);
    EXPECT_EQ(frcMask, unsigned(SHADER_MASK_X));
    EXPECT_EQ(clampY, 1u); // the clamp of t
    // Mirrored repeat: 1.25 reflects to 0.75 (texel 3 of 4).
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
    IntegerUnit(1, 5, 5);
    ExpectInts(Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}}), SIRVec4::Floats(1.25f, 0.25f, 0, 0))->Temporary(0),
               3, 1, 0, 0);
}

TEST_F(IntegerSampling, AFetchOutsideTheLevelAnswersZeroZeroZeroOne)
{
    ASSERT_TRUE(Load("temps 2\nTEXEL_FETCH T0, T1, texture[0], 2D", kGLRStageVertex, true));
    // The wrap codes say repeat, but a fetch does not wrap: x = 4 on a width of 4 is out of range
    // and does not become texel 0.
    IntegerUnit(1, 1, 1);
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 2}});
    ExpectInts(Fetch(t, SIRVec4::Ints(uint32_t(-1), 0, 0, 0))->Temporary(0), 0, 0, 0, 1);
    ExpectInts(Fetch(t, SIRVec4::Ints(4, 0, 0, 0))->Temporary(0), 0, 0, 0, 1);
    ExpectInts(Fetch(t, SIRVec4::Ints(0, 2, 0, 0))->Temporary(0), 0, 0, 0, 1);
    ExpectInts(Fetch(t, SIRVec4::Ints(3, 1, 0, 0))->Temporary(0), 3, 1, 0, 0);
    // A layer of -1 is clamped to 0, one past the last to the last.
    ASSERT_TRUE(Load("temps 2\nTEXEL_FETCH T0, T1, texture[0], ARRAY2D", kGLRStageVertex, true));
    IntegerUnit(1, 1, 1);
    const SIRTexture layers = SIRTexture::Make(SHADER_RESOURCE_2D_ARRAY, {{4, 4, 3}});
    ExpectInts(Fetch(layers, SIRVec4::Ints(1, 2, uint32_t(-1), 0))->Temporary(0), 1, 2, 0, 0);
    // Layers behave differently from x and y. Layer 3 of three layers is moved to layer 2 and
    // still gives a texel, where x = 4 would give (0, 0, 0, 1).
    ExpectInts(Fetch(layers, SIRVec4::Ints(1, 2, 3, 0))->Temporary(0), 1, 2, 2, 0);
    // Three dimensions test z as well.
    ASSERT_TRUE(Load("temps 2\nTEXEL_FETCH T0, T1, texture[0], 3D", kGLRStageVertex, true));
    IntegerUnit(1, 1, 1);
    ExpectInts(Fetch(SIRTexture::Make(SHADER_RESOURCE_3D, {{2, 2, 2}}), SIRVec4::Ints(1, 1, 2, 0))->Temporary(0), 0,
               0, 0, 1);
}

TEST_F(IntegerSampling, AnIntegerBufferFetchIsBoundedByItsSizeRow)
{
    ASSERT_TRUE(Load("temps 2\nTEXEL_FETCH T0, T1, texture[0], BUFFER", kGLRStageVertex, true));
    IntegerUnit(1, 0, 0);
    program.translation.bufferSizeConstant[0] = AddRow();
    // The limit is the size row, and the texture has the same 5 elements: index 4 is the last
    // valid one and index 5 already answers (0, 0, 0, 1).
    SetRow(program.translation.bufferSizeConstant[0], SIRVec4::Ints(5, 0, 0, 0));
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_BUFFER, {{5}});
    ExpectInts(Fetch(t, SIRVec4::Ints(4, 0, 0, 0))->Temporary(0), 4, 0, 0, 0);
    ExpectInts(Fetch(t, SIRVec4::Ints(5, 0, 0, 0))->Temporary(0), 0, 0, 0, 1);
}

TEST_F(IntegerSampling, IntensityGivesRedInEveryComponentAlsoForTheBorder)
{
    ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
    IntegerUnit(5, 4, 4);
    SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{2, 2}});
    t.Set(0, 1, 0, 0, SIRVec4::Ints(7, 1, 2, 3));
    // On a 2 x 2 texture (0.75, 0.25) is texel (1, 0), the one set above. Its red 7 fills all four
    // components, and the border's 91 is spread in the same way.
    ExpectInts(Fetch(t, SIRVec4::Floats(0.75f, 0.25f, 0, 0))->Temporary(0), 7, 7, 7, 7);
    ExpectInts(Fetch(t, SIRVec4::Floats(1.5f, 0.25f, 0, 0))->Temporary(0), 91, 91, 91, 91);
}

TEST_F(IntegerSampling, TheFormatSwizzlesOfAlphaLuminanceAndLuminanceAlpha)
{
    struct Case
    {
        uint32_t kind;
        uint32_t inside[4], border[4];
    };
    // The texel (7, 0, 0, 1) of a one-channel format, (7, 5, 0, 1) of a two-channel one.
    const Case cases[] = {{2, {0, 0, 0, 7}, {0, 0, 0, 94}},
                          {3, {7, 7, 7, 1}, {91, 91, 91, 1}},
                          {4, {7, 7, 7, 5}, {91, 91, 91, 94}}};
    // Texel and border are arranged by different rules. For kind 2 the texel's alpha is its red
    // channel, 7, but the border's alpha is its own fourth component, 94. For kind 4 the texel's
    // alpha is the green channel, 5, and the border's is again 94.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
        IntegerUnit(c.kind, 4, 4);
        SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{1, 1}});
        t.Set(0, 0, 0, 0, c.kind == 4 ? SIRVec4::Ints(7, 5, 0, 1) : SIRVec4::Ints(7, 0, 0, 1));
        ExpectInts(Fetch(t, SIRVec4::Floats(0.5f, 0.5f, 0, 0))->Temporary(0), c.inside[0], c.inside[1], c.inside[2],
                   c.inside[3]);
        ExpectInts(Fetch(t, SIRVec4::Floats(2.0f, 0.5f, 0, 0))->Temporary(0), c.border[0], c.border[1], c.border[2],
                   c.border[3]);
    }
}

TEST_F(IntegerSampling, ARectangleIsSampledAtLevelZeroInNormalisedCoordinates)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], RECT", kGLRStageVertex));
    // The minimum LOD of 2.0 would push an ordinary lookup away from level 0, as the test of a
    // vertex lookup without a level shows. A rectangle must stay at level 0 all the same.
    IntegerUnit(1, 1, 1, 1, 2.0f);
    auto run = Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 2}, {2, 1}}), SIRVec4::Floats(3.5f, 1.25f, 0, 0));
    // The coordinate is given in texels, so (3.5, 1.25) is texel (3, 1). Read as a normalised
    // coordinate under repeat it would give texel (2, 0).
    ExpectInts(run->Temporary(0), 3, 1, 0, 0);
    EXPECT_EQ(LoadLevel(*run), 0);
}

TEST_F(IntegerSampling, ABiasIsClampedToSixteenBeforeTheLevelRange)
{
    // A quad one texel apart (λ = 0) with a bias of 20 in w; 24 levels of 1 x 1.
    ASSERT_TRUE(Load("input tc texcoord\ntemps 1\nTXB T0, I[tc], texture[0], 2D"));
    IntegerUnit(1, 1, 1);
    // With 24 levels the last one is 23, so the chain does not limit the result, and neither does
    // the maximum LOD of 1000. Only the bias clamp can turn 20 into 16.
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, std::vector<std::vector<uint32_t>>(24, {1, 1}));
    auto run = Execute(
        [&](CIRInterpreter& ir) {
            for (unsigned l = 0; l < 4; ++l)
                ir.SetInput(0, l, SIRVec4::Floats(0.5f + float(l & 1u), 0.5f + float(l >> 1), 0, 20.0f));
            ir.SetTexture(0, t);
        },
        4);
    EXPECT_EQ(LoadLevel(*run), 16);
}

TEST_F(IntegerSampling, CubeMapsAndSizeQueriesOfIntegerFormatsWriteTheirResultPlainly)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], CUBE"));
    IntegerUnit(5, 1, 1);
    auto run = Execute([](CIRInterpreter& ir) {
        ir.SetTemporary(1, SIRVec4::Floats(1, 0, 0, 1));
        // The kind is 5, which would spread red over all components. The expected (7, 8, 9, 10)
        // shows that a cube map is sampled normally and its result is not rearranged.
        ir.SetSampleFunction(Answer(SIRVec4::Ints(7, 8, 9, 10)));
    });
    ExpectInts(run->Temporary(0), 7, 8, 9, 10);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_LD), 0u);
    ASSERT_TRUE(Load("temps 2\nTEXTURE_SIZE T0, texture[0], 2D", kGLRStageFragment, true));
    IntegerUnit(3, 1, 1);
    run = Execute([](CIRInterpreter& ir) { ir.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 2}})); });
    // Kind 3 applied to this size would give (8, 8, 8, 1). The format swizzle belongs to texels
    // and must leave a size query alone.
    ExpectInts(run->Temporary(0), 8, 2, 0, 1);
}

TEST_F(IntegerSampling, AVertexLookupWithoutALevelFallsToTheMinimumLevel)
{
    ASSERT_TRUE(Load("temps 2\nTEX T0, T1, texture[0], 2D", kGLRStageVertex));
    // The minimum LOD is 1.0, and no level is given. The lookup therefore loads from level 1, 4 x
    // 4 texels: 0.6 * 4 = 2.4 is texel 2 and 0.3 * 4 = 1.2 is texel 1.
    IntegerUnit(1, 1, 1, 1, 1.0f);
    auto run = Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 8}, {4, 4}, {2, 2}}), SIRVec4::Floats(0.6f, 0.3f, 0, 0));
    EXPECT_EQ(LoadLevel(*run), 1);
    ExpectInts(run->Temporary(0), 2, 1, 0, 1);
}

TEST_F(IntegerSampling, AFragmentQuadTakesTheLevelFromItsDerivatives)
{
    struct Case
    {
        float step, w;
        int32_t level;
    };
    // Texel steps of 1 and 2 on an 8 x 8 texture; a w that differs per lane takes no part.
    const Case cases[] = {{1.0f / 8, 0.0f, 0}, {2.0f / 8, 0.0f, 1}, {1.0f / 8, 100.0f, 0}};
    ASSERT_TRUE(Load("input tc texcoord\ntemps 1\nTEX T0, I[tc], texture[0], 2D"));
    IntegerUnit(1, 1, 1);
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 8}, {4, 4}, {2, 2}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.w));
        auto run = Execute(
            [&](CIRInterpreter& ir) {
                for (unsigned l = 0; l < 4; ++l)
                {
                    // Lanes form a 2 x 2 quad, with x in bit 0 and y in bit 1 of the lane number.
                    // A step of 2/8 on 8 texels is 2 texels per pixel, so λ = log2(2) = 1 and
                    // level 1 is loaded.
                    const float x = 0.0625f + c.step * float(l & 1u), y = 0.0625f + c.step * float(l >> 1);
                    ir.SetInput(0, l, SIRVec4::Floats(x, y, 0, c.w * float(l)));
                }
                ir.SetTexture(0, t);
            },
            4);
        // Per lane: the level-0 size, the selected level's size, the load.
        ASSERT_EQ(run->TextureAccesses().size(), 12u);
        // The records are grouped by instruction and not by lane: 0 to 3 are the first size
        // queries, 4 to 7 the second ones and 8 to 11 the loads.
        for (unsigned l = 0; l < 4; ++l)
            EXPECT_EQ(run->TextureAccesses()[8 + l].level, c.level);
    }
}

// GL's nearest texel of a normalised coordinate s for a wrap code (1 repeat, 2 clamp, 3 clamp to
// edge, 5 mirrored repeat: the coordinate mirrored, then clamped to the edge).
int32_t GLWrappedTexel(uint32_t code, float s, int32_t size)
{
    // Works in double, so that the expected texel does not share the rounding of the float
    // arithmetic under test. A coordinate of exactly 1.0 gives u * size = size and is brought back
    // to the last texel.
    const auto clampToEdge = [size](double u) {
        return std::min(std::max(int32_t(std::floor(u * size)), 0), size - 1);
    };
    switch (code)
    {
    case 1:
    {
        // The remainder in C++ takes the sign of the dividend, so a negative one is shifted up by
        // the size. For s = -0.3 and size 4 the floor of -1.2 is -2, the remainder is -2, and the
        // texel is 2.
        const int32_t i = int32_t(std::floor(double(s) * size)) % size;
        return i < 0 ? i + size : i;
    }
    case 5:
    {
        const double f = double(s) - std::floor(double(s));
        // Even periods run forwards and odd ones backwards. s = 1.3 is in period 1 and becomes
        // 0.7; s = -0.3 is in period -1 with fraction 0.7 and becomes 0.3. Comparing the remainder
        // with 0 also works for negative periods, where it is -1.
        return clampToEdge(int64_t(std::floor(double(s))) % 2 == 0 ? f : 1.0 - f);
    }
    default:
        return clampToEdge(double(s));
    }
}

// A coordinate within a thousandth of a texel of an inner texel edge, where the float product
// (and, in an odd mirrored period, the coordinate or texel form of the rule) decides:
// left out.
bool NearAnInnerEdge(float s, int32_t size)
{
    const double u = double(s) * size;
    // Whole coordinates are kept, as the ends of the periods are worth testing. Left out is for
    // instance s = 0.1 with size 100, where the product is 10 but for rounding and either
    // neighbouring texel could result.
    return s != std::floor(s) && std::fabs(u - std::nearbyint(u)) < 1e-3;
}

TEST_F(IntegerSampling, EveryWrapModeLoadsGLsTexelForEverySize)
{
    // Code 4 is missing because it can answer with the border colour, which GLWrappedTexel does
    // not model.
    const uint32_t codes[] = {1, 2, 3, 5};
    const int32_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 100};
    const float coordinates[] = {-2.3f, -1.0f, -0.7f, -0.3f, -0.01f, 0.0f, 0.1f, 0.45f, 0.7f,
                                 0.9f,  0.999f, 1.0f, 1.3f,  1.9f,   2.0f, 2.2f, 2.7f,  3.6f};
    for (uint32_t code : codes)
    {
        ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 1D", kGLRStageVertex));
        IntegerUnit(1, code, code);
        for (int32_t size : sizes)
        {
            // The size is not part of the key set by IntegerUnit; it reaches the shader only
            // through the texture. The same program has to wrap correctly for each size.
            const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_1D, {{uint32_t(size)}});
            for (float s : coordinates)
            {
                if (NearAnInnerEdge(s, size))
                    continue;
                SCOPED_TRACE("code " + std::to_string(code) + ", size " + std::to_string(size) + ", s " +
                             std::to_string(s));
                auto run = Fetch(t, SIRVec4::Floats(s, 0, 0, 0));
                EXPECT_EQ(int32_t(run->Temporary(0).w[0]), GLWrappedTexel(code, s, size));
            }
        }
    }
}

TEST_F(IntegerSampling, SAndTWrapEachByTheirOwnModeWithinTheirOwnSize)
{
    struct Case
    {
        uint32_t s, t;
    };
    const Case cases[] = {{5, 3}, {3, 5}, {1, 2}, {2, 1}};
    const float coordinates[][2] = {{0.7f, 0.9f}, {1.0f, 1.0f}, {-0.3f, 1.3f}, {2.7f, -0.25f}, {0.5f, 0.95f}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
        IntegerUnit(1, c.s, c.t);
        // The two sizes differ, so a wrap that used the other axis's size or mode shows. With
        // codes 5 and 3, (0.7, 0.9) gives texel 2 of 3 and texel 4 of 5.
        const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{3, 5}});
        for (const auto& st : coordinates)
        {
            SCOPED_TRACE(std::to_string(c.s) + "/" + std::to_string(c.t) + " at " + std::to_string(st[0]) + ", " +
                         std::to_string(st[1]));
            auto run = Fetch(t, SIRVec4::Floats(st[0], st[1], 0, 0));
            EXPECT_EQ(int32_t(run->Temporary(0).w[0]), GLWrappedTexel(c.s, st[0], 3));
            EXPECT_EQ(int32_t(run->Temporary(0).w[1]), GLWrappedTexel(c.t, st[1], 5));
        }
    }
}

// The level of detail is relative to the texture's base level: the nearest level is
// base + ceil(λ + 1/2) - 1, at most the last level, and the base level itself for λ <= 1/2.
TEST_F(IntegerSampling, TheSelectedLevelCountsFromTheBaseLevel)
{
    // Apart from -1 and 9 these values stay within the chain, and none is an exact half, so the
    // formula below is not asked to settle ties.
    const float lods[] = {-1.0f, 0.0f, 0.4f, 0.7f, 1.2f, 1.7f, 2.2f, 2.9f, 9.0f};
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}});
    for (uint32_t base : {1u, 2u})
    {
        ASSERT_TRUE(Load("temps 2\nTXL T0, T1, texture[0], 2D", kGLRStageVertex));
        // The minimum LOD is -1000 here, so a negative level reaches the selection unclamped and
        // must still end at the base level.
        IntegerUnit(1, 1, 1, 1, -1000.0f, 1000.0f, base);
        for (float lod : lods)
        {
            SCOPED_TRACE(std::to_string(base) + " " + std::to_string(lod));
            const int32_t last = 4;
            const int32_t expected =
                lod <= 0.5f ? int32_t(base) : std::min(int32_t(base) + int32_t(std::ceil(lod + 0.5f)) - 1, last);
            auto run = Fetch(t, SIRVec4::Floats(0.3f, 0.6f, 0, lod));
            // For base 1 and a level of 1.2: ceil(1.7) - 1 = 1, so level 2 is loaded. It is 4 x 4,
            // which makes (0.3, 0.6) the texel (1, 2).
            EXPECT_EQ(LoadLevel(*run), expected);
            // The texel of that level's own size.
            const int32_t size = 16 >> expected;
            EXPECT_EQ(int32_t(run->Temporary(0).w[0]), int32_t(std::floor(0.3 * size)));
            EXPECT_EQ(int32_t(run->Temporary(0).w[1]), int32_t(std::floor(0.6 * size)));
        }
    }
}

// A fetch's level is counted from the base level, and the texel coordinates are checked against
// that level's size.
TEST_F(IntegerSampling, AFetchesLevelCountsFromTheBaseLevel)
{
    float locals[4] = {};
    const SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{8, 8}, {4, 4}, {2, 2}, {1, 1}});
    struct Case
    {
        uint32_t base, lod, x, y;
    };
    const Case cases[] = {{1, 0, 3, 2}, {1, 1, 1, 1}, {2, 1, 0, 0}, {1, 1, 2, 0}, {2, 0, 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.base) + " + " + std::to_string(c.lod) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        ASSERT_TRUE(Load("target 0x8B30\nlocal 0\ntemps 3\nTEXEL_FETCH T0, T1, T2.x, P[0], texture[0], 2D",
                         kGLRStageVertex, true));
        object.locals = locals;
        SetHeaderBit(0, 17);
        SetDestinationSwizzle(0, 0xE4);
        IntegerUnit(1, 1, 1, 1, 0.0f, 1000.0f, c.base);
        auto run = Execute([&](CIRInterpreter& ir) {
            ir.SetTemporary(1, SIRVec4::Ints(c.x, c.y, 0, 0));
            ir.SetTemporary(2, SIRVec4::Ints(c.lod, 0, 0, 0));
            ir.SetTexture(0, t);
        });
        // The range check uses the size of the level actually loaded. Texel (2, 0) with base 1 and
        // level 1 is outside level 2, which is 2 x 2, although it would fit into the 4 x 4 of
        // level 1.
        const uint32_t level = c.base + c.lod, size = 8u >> level;
        if (c.x < size && c.y < size)
            ExpectInts(run->Temporary(0), c.x, c.y, 0, level);
        else
            ExpectInts(run->Temporary(0), 0, 0, 0, 1);
    }
}

// Texel offsets move the texel before the wrap of a lookup, and the texel coordinates of a fetch
// before its range check.
TEST_F(IntegerSampling, TexelOffsetsMoveTheTexelOfLookupsAndFetches)
{
    struct Case
    {
        int32_t du, dv;
        float s, t;
    };
    const Case lookups[] = {{1, -1, 0.3f, 0.6f}, {1, -1, 0.9f, 0.1f}, {-8, 7, 0.45f, 0.2f}, {3, 0, 0.6f, 0.6f}};
    for (const Case& c : lookups)
    {
        SCOPED_TRACE("lookup " + std::to_string(c.du) + ", " + std::to_string(c.dv));
        char text[160];
        snprintf(text, sizeof(text), "literal 0x%X 0x%X 0x0 0x0\ntemps 2\nTXL T0, T1, P[0], texture[0], 2D",
                 uint32_t(c.du), uint32_t(c.dv));
        ASSERT_TRUE(Load(text, kGLRStageVertex));
        SetHeaderBit(0, 18);
        IntegerUnit(1, 1, 1);
        auto run = Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}}), SIRVec4::Floats(c.s, c.t, 0, 0));
        // The offset is added to the texel index before the wrap. For 0.45 and -8 the index is 1 -
        // 8 = -7; its remainder is -3, and adding 4 and reducing again gives texel 1.
        const auto repeat = [](float u, int32_t d) { return ((int32_t(std::floor(u * 4.0f)) + d) % 4 + 4) % 4; };
        EXPECT_EQ(int32_t(run->Temporary(0).w[0]), repeat(c.s, c.du));
        EXPECT_EQ(int32_t(run->Temporary(0).w[1]), repeat(c.t, c.dv));
    }
    struct FetchCase
    {
        int32_t du, dv;
        uint32_t x, y;
    };
    const FetchCase fetches[] = {{1, -1, 1, 2}, {1, -1, 3, 0}, {-2, 3, 2, 0}, {-2, 3, 1, 1}};
    for (const FetchCase& c : fetches)
    {
        SCOPED_TRACE("fetch " + std::to_string(c.du) + ", " + std::to_string(c.dv));
        char text[160];
        snprintf(text, sizeof(text), "literal 0x%X 0x%X 0x0 0x0\ntemps 2\nTEXEL_FETCH T0, T1, P[0], texture[0], 2D",
                 uint32_t(c.du), uint32_t(c.dv));
        ASSERT_TRUE(Load(text, kGLRStageVertex, true));
        SetHeaderBit(0, 18);
        IntegerUnit(1, 1, 1);
        auto run = Fetch(SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}}), SIRVec4::Ints(c.x, c.y, 0, 0));
        // A moved fetch is not wrapped in spite of the repeat codes. (3, 0) moved by (1, -1) is
        // (4, -1), outside on both axes, and answers (0, 0, 0, 1).
        const int32_t x = int32_t(c.x) + c.du, y = int32_t(c.y) + c.dv;
        if (x >= 0 && x < 4 && y >= 0 && y < 4)
            ExpectInts(run->Temporary(0), uint32_t(x), uint32_t(y), 0, 0);
        else
            ExpectInts(run->Temporary(0), 0, 0, 0, 1);
    }
}

// A projective lookup in a fragment quad takes its level from the derivatives of s/q and t/q,
// by the quotient rule d(s/q) = (ds q - s dq) / q^2 with the quad's differences of s, t and q.
TEST_F(IntegerSampling, AProjectiveQuadTakesTheLevelFromTheDerivativesOfTheQuotient)
{
    struct Case
    {
        float s0, sx, t0, ty, q0, qx, qy;
    };
    // Lane l is at x = l & 1, y = l >> 1; s, t and q are linear in x and y.
    const Case cases[] = {
        {0.25f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},     // s and t constant, q grows along x
        {0.5f, 0.0f, 0.25f, 0.0f, 1.0f, 0.5f, 0.25f},     // q grows along x and y
        {0.1f, 0.2f, 0.1f, 0.1f, 2.0f, -0.5f, 0.5f},     // s, t and q all move
    };
    // Has to match the number of levels of the texture on the next line, since the expected level
    // is limited to levels - 1.
    const int32_t levels = 5;
    const SIRTexture tex = SIRTexture::Make(SHADER_RESOURCE_2D, {{16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}});
    ASSERT_TRUE(Load("input tc texcoord\ntemps 1\nTXP T0, I[tc], texture[0], 2D"));
    IntegerUnit(1, 1, 1, 1, 0.0f, 1000.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.s0) + " " + std::to_string(c.q0));
        // Gives s, t and q of one lane. The shader's inputs and the expected derivatives both come
        // from here, so the two cannot drift apart.
        auto at = [&](unsigned l, float& s, float& t, float& q) {
            const float x = float(l & 1u), y = float(l >> 1);
            s = c.s0 + c.sx * x;
            t = c.t0 + c.ty * y;
            q = c.q0 + c.qx * x + c.qy * y;
        };
        auto run = Execute(
            [&](CIRInterpreter& ir) {
                for (unsigned l = 0; l < 4; ++l)
                {
                    float s, t, q;
                    at(l, s, t, q);
                    ir.SetInput(0, l, SIRVec4::Floats(s, t, 0, q));
                }
                ir.SetTexture(0, tex);
            },
            4);
        for (unsigned l = 0; l < 4; ++l)
        {
            float s, t, q;
            at(l, s, t, q);
            // Texels of level 0 per pixel along x and y.
            const double ux = 16.0 * (c.sx * q - s * c.qx) / (double(q) * q), vx = 16.0 * (0.0 * q - t * c.qx) / (double(q) * q);
            const double uy = 16.0 * (0.0 * q - s * c.qy) / (double(q) * q), vy = 16.0 * (c.ty * q - t * c.qy) / (double(q) * q);
            // The level follows the longer of the two pixel axes; half the logarithm of a squared
            // length is the logarithm of the length. In the first case lane 0 has ux = 16 * -0.25
            // / 1 = -4, so λ = 2.
            const double lambda = 0.5 * std::log2(std::max(ux * ux + vx * vx, uy * uy + vy * vy));
            const int32_t expected =
                lambda <= 0.5 ? 0 : std::min(int32_t(std::ceil(lambda + 0.5)) - 1, levels - 1);
            SCOPED_TRACE("lane " + std::to_string(l) + ", lambda " + std::to_string(lambda));
            // Per lane: the level-0 size, the selected level's size, the load.
            ASSERT_EQ(run->TextureAccesses().size(), 12u);
            // The level is expected per lane, because each has its own s, t and q. In the first
            // case lane 0 loads level 2, while lane 1 with q = 2 has ux = -1, λ = 0, and loads
            // level 0.
            EXPECT_EQ(run->TextureAccesses()[8 + l].level, expected);
        }
    }
}

} // namespace
