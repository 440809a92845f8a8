// The test IR interpreter's texture instructions on hand-written listings: loads by integer
// coordinates, level and offsets, the size queries per resource type, the multisample load, what
// the sample function is handed, and the faults a texture instruction must report.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <limits>

#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::CShaderHolder;
using shadertest::SIRTexture;
using shadertest::SIRTextureAccess;
using shadertest::SIRVec4;

namespace
{

// Runs short assembled listings through the interpreter and compares the temporaries, and the
// texture accesses it records, with values worked out by hand. The listings go through Build,
// which declares slot 0 on the shader before an interpreter is made from it; textures, sample
// functions and inputs are then set on the interpreter before Run. Load and size tests bind a
// texture, while the sampling test supplies a callback and looks at what reached it. Input
// channels that an instruction must ignore hold conspicuous values such as 99 or 9, so reading the
// wrong one shows in the result. The fault test expects Run to record a test failure and also to
// return false.
void ExpectInts(const SIRVec4& v, uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    EXPECT_EQ(v.w[0], x);
    EXPECT_EQ(v.w[1], y);
    EXPECT_EQ(v.w[2], z);
    EXPECT_EQ(v.w[3], w);
}

// A shader with resource 0 of `type` (and sampler 0) declared.
bool Build(CShaderHolder& s, const std::string& listing, SHADER_RESOURCE_TYPE type)
{
    // The declarations are made on the object that s.Build assembles, so they have to follow it;
    // when assembly fails they are skipped and the caller's ASSERT_TRUE ends the test.
    if (!s.Build(listing))
        return false;
    s->DeclareResource(0, type, SHADER_RESOURCE_RETURN_TYPE(0));
    s->DeclareSampler(0);
    return true;
}

TEST(IRInterpreterSampling, LoadsAddTheOffsetsReadTheLevelFromWAndSwizzleTheTexel)
{
    CShaderHolder s;
    // The first load starts at (0, 1), the offset moves it to (1, 1), and w picks level 1, whose
    // 2x2 size makes that the last texel. The second reads (3, 2) of the 4x4 level 0. The expected
    // words show the texel holding its own x, y, z and level, so a wrong address is visible in the
    // result.
    ASSERT_TRUE(Build(s, "LD r0, v0<1,0,0>, t0.yxwz\nLD r1, v1, t0", SHADER_RESOURCE_2D));
    CIRInterpreter run(*s.Get());
    run.SetTexture(0, SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}, {2, 2}}));
    run.SetInput(0, SIRVec4::Ints(0, 1, 99, 1));
    run.SetInput(1, SIRVec4::Ints(3, 2, 99, 0));
    ASSERT_TRUE(run.Run());
    ExpectInts(run.Temporary(0), 1, 1, 1, 0); // texel (1, 1, 0, level 1) through yxwz
    ExpectInts(run.Temporary(1), 3, 2, 0, 0);
    ASSERT_EQ(run.TextureAccesses().size(), 2u);
    EXPECT_EQ(run.TextureAccesses()[0].level, 1);
    EXPECT_EQ(run.TextureAccesses()[0].offsets[0], 1);
    EXPECT_EQ(run.TextureAccesses()[0].coordinate.w[2], 0u); // z is not read by a 2D load
}

TEST(IRInterpreterSampling, SizeQueriesAnswerTheLevelsSizesAndTheLevelCount)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        SHADER_RESOURCE_TYPE type;
        std::vector<std::vector<uint32_t>> sizes;
        uint32_t level;
        uint32_t expected[4];
        // 150: the width, height and depth the type has as reciprocals, the layers and levels not.
        float reciprocals[4];
    };
    // The expected words are width, height, depth or layers, and the level count; a dimension the
    // type lacks is 0, and its reciprocal is 0 too. In the last row level 7 is past the two
    // levels: the sizes become 0, their reciprocals infinity, and the level count stays 2.
    const Case cases[] = {
        {SHADER_RESOURCE_1D, {{8}, {4}}, 1, {4, 0, 0, 2}, {0.25f, 0.0f, 0.0f, 2.0f}},
        {SHADER_RESOURCE_1D_ARRAY, {{8, 5}}, 0, {8, 5, 0, 1}, {0.125f, 5.0f, 0.0f, 1.0f}},
        {SHADER_RESOURCE_2D, {{8, 4}, {4, 2}, {2, 1}}, 2, {2, 1, 0, 3}, {0.5f, 1.0f, 0.0f, 3.0f}},
        {SHADER_RESOURCE_2D_ARRAY, {{4, 2, 3}, {2, 1, 3}}, 1, {2, 1, 3, 2}, {0.5f, 1.0f, 3.0f, 2.0f}},
        {SHADER_RESOURCE_3D, {{4, 4, 2}}, 0, {4, 4, 2, 1}, {0.25f, 0.25f, 0.5f, 1.0f}},
        {SHADER_RESOURCE_2D, {{8, 4}, {4, 2}}, 7, {0, 0, 0, 2}, {inf, inf, 0.0f, 2.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " level " + std::to_string(c.level));
        CShaderHolder s;
        // One shader runs the three queries on the same level, taken from v0.y while the other
        // channels hold 99. r0 gets integers, r1 the same numbers as floats, r2 the reciprocals in
        // reversed channel order.
        ASSERT_TRUE(Build(s, "RESINFO r0, v0.y, t0\nOP148 r1, v0.y, t0\nOP150 r2, v0.y, t0.wzyx", c.type));
        CIRInterpreter run(*s.Get());
        run.SetTexture(0, SIRTexture::Make(c.type, c.sizes));
        run.SetInput(0, SIRVec4::Ints(99, c.level, 99, 99));
        ASSERT_TRUE(run.Run());
        ExpectInts(run.Temporary(0), c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        // For the first row r1 is (4, 0, 0, 2) and r2 is (2, 0, 0, 0.25), so channel k of the
        // reciprocals sits at 3 - k. Exact comparison works because the inverted sizes are powers
        // of two or 0.
        for (unsigned k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(run.Temporary(1).F(k), float(c.expected[k]));
            // Through the swizzle wzyx: the reciprocals follow the returned channel.
            EXPECT_EQ(run.Temporary(2).F(3 - k), c.reciprocals[k]) << k;
        }
    }
}

TEST(IRInterpreterSampling, AMultisampleLoadReadsTheNamedSample)
{
    CShaderHolder s;
    ASSERT_TRUE(Build(s, "LD_MS r0, v0, t0, v1.z", SHADER_RESOURCE_2D));
    // Four samples per texel. Only sample 2 of texel (1, 0) in level 0 gets 5, 6, 7, 8, and v1.z
    // names that sample, so reading another sample or taking the index from another channel gives
    // different words.
    SIRTexture t = SIRTexture::Make(SHADER_RESOURCE_2D, {{2, 2}}, 4);
    t.Set(0, 1, 0, 0, SIRVec4::Ints(5, 6, 7, 8), 2);
    CIRInterpreter run(*s.Get());
    run.SetTexture(0, t);
    run.SetInput(0, SIRVec4::Ints(1, 0, 0, 0));
    run.SetInput(1, SIRVec4::Ints(0, 0, 2, 0));
    ASSERT_TRUE(run.Run());
    ExpectInts(run.Temporary(0), 5, 6, 7, 8);
    EXPECT_EQ(run.TextureAccesses().at(0).sample, 2u);
}

TEST(IRInterpreterSampling, TheSampleFunctionSeesWhatTheSamplerReads)
{
    CShaderHolder s;
    ASSERT_TRUE(Build(s, "SAMPLE_C_L r0, v0<-8,7,0>, t0.wzyx, s0, v1.y\nSAMPLE_D r1, v0, t0, s0, v1, v2",
                      SHADER_RESOURCE_2D));
    CIRInterpreter run(*s.Get());
    std::vector<SIRTextureAccess> seen;
    // No texture is bound here, so the 2D shape used to trim the coordinates comes from the
    // declaration. With one lane the callback runs once per sample instruction, in listing order,
    // which is why seen[0] is SAMPLE_C_L and seen[1] is SAMPLE_D.
    run.SetSampleFunction([&](const SIRTextureAccess& a) {
        seen.push_back(a);
        return SIRVec4::Floats(1, 2, 3, 4);
    });
    run.SetInput(0, SIRVec4::Floats(0.25f, 0.5f, 0.75f, 2.0f));
    // v1 serves twice: its y, 0.6, is the reference of the first sample, and the whole register is
    // the x gradient of the second. The 9s in v2 must arrive as 0 because a 2D gradient has two
    // components.
    run.SetInput(1, SIRVec4::Floats(0.1f, 0.6f, 0.2f, 0.3f));
    run.SetInput(2, SIRVec4::Floats(0.0f, 0.125f, 9.0f, 9.0f));
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].opcode, unsigned(SHADER_OPCODE_SAMPLE_C_L));
    EXPECT_FLOAT_EQ(seen[0].coordinate.F(0), 0.25f);
    EXPECT_EQ(seen[0].coordinate.w[2], 0u); // a 2D coordinate has no z
    EXPECT_FLOAT_EQ(seen[0].coordinate.F(3), 2.0f); // the level
    EXPECT_TRUE(seen[0].hasReference);
    EXPECT_FLOAT_EQ(seen[0].reference, 0.6f);
    // The ends of a signed four-bit range, so a lost sign or a narrower field would show.
    EXPECT_EQ(seen[0].offsets[0], -8);
    EXPECT_EQ(seen[0].offsets[1], 7);
    EXPECT_FLOAT_EQ(run.Temporary(0).F(0), 4.0f); // the resource swizzle
    EXPECT_FLOAT_EQ(seen[1].ddy.F(1), 0.125f);
    EXPECT_EQ(seen[1].ddy.w[2], 0u);
    EXPECT_EQ(seen[1].coordinate.w[3], 0u); // SAMPLE_D reads no w
}

TEST(IRInterpreterSampling, TextureFaultsAreTestFailures)
{
    struct Case
    {
        const char* listing;
        // The type the shader declares and the type of the bound texture are kept apart so that
        // one row can make them disagree.
        SHADER_RESOURCE_TYPE declared, texture;
        bool sampleFunction;
        SIRVec4 input;
        const char* message;
    };
    const SIRVec4 inside = SIRVec4::Ints(1, 1, 0, 0);
    // The valid x and y of the 4x4 level are 0 to 3, so x = 4 is the first one outside; the offset
    // row reaches y = 1 - 2 = -1. The 4 in the second message is the number printed for the
    // declared 2D type, so that text depends on the enumerator's value.
    const Case cases[] = {
        {"LD r0, v0, t1", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, true, inside, "resource 1 is not declared"},
        {"LD r0, v0, t0", SHADER_RESOURCE_2D, SHADER_RESOURCE_3D, true, inside, "the shader declares 4"},
        {"LD r0, v0, t0", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, true, SIRVec4::Ints(4, 0, 0, 0), "outside level 0"},
        {"LD r0, v0, t0", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, true, SIRVec4::Ints(0, 0, 0, 1), "from level 1"},
        {"LD r0, v0<0,-2,0>, t0", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, true, inside, "outside level 0"},
        {"LD r0, v0, t0", SHADER_RESOURCE_CUBE, SHADER_RESOURCE_CUBE, true, inside, "cube"},
        {"SAMPLE r0, v0, t0, s0", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, false, inside, "no sample function"},
        {"SAMPLE r0, v0, t0, s1", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, true, inside, "not a declared sampler"},
        {"OP138 r0, v0, t0, s0", SHADER_RESOURCE_2D, SHADER_RESOURCE_2D, true, inside, "not modelled"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.listing);
        CShaderHolder s;
        ASSERT_TRUE(Build(s, c.listing, c.declared));
        CIRInterpreter run(*s.Get());
        run.SetTexture(0, SIRTexture::Make(c.texture, {{4, 4, 1}}));
        if (c.sampleFunction)
            run.SetSampleFunction([](const SIRTextureAccess&) { return SIRVec4::Ints(0, 0, 0, 0); });
        bool ok = true;
        // The macro wants exactly one non-fatal failure containing the message, so a fault
        // reported twice fails as well. Since ok starts as true, the check after it proves that
        // Run itself returned false.
        EXPECT_NONFATAL_FAILURE(
            {
                run.SetInput(0, c.input);
                ok = run.Run();
            },
            c.message);
        EXPECT_FALSE(ok);
    }
    // A load without a texture for its slot.
    CShaderHolder s;
    ASSERT_TRUE(Build(s, "LD r0, v0, t0", SHADER_RESOURCE_2D));
    CIRInterpreter run(*s.Get());
    // The return value is checked inside the statement here: if Run returned true, EXPECT_FALSE
    // would add a failure that does not carry the expected message.
    EXPECT_NONFATAL_FAILURE(
        {
            run.SetInput(0, inside);
            EXPECT_FALSE(run.Run());
        },
        "no texture for resource 0");
}

} // namespace
