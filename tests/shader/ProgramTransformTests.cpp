// Expanded functions through whole programs: FTR through the model-view-projection rows the
// translation driver places in the constant table, and the LG2 power-2.2 form followed by the
// instructions after the sequence it consumes.
#include <gtest/gtest.h>

#include <string>

#include "tests/shader/support/ProgramDriverFixture.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::kAllTextureSets;
using shadertest::SIRVec4;

namespace
{

using shadertest::ProgramDriver;

const std::string kVertex = "input p position\noutput o position\n";

TEST_F(ProgramDriver, FixedTransformReadsItsSecondSourceThroughTheModelViewProjectionRows)
{
    struct Case
    {
        const char* name;
        std::string text;
        int firstRow; // -1: the rows the driver appends
    };
    const Case cases[] = {
        {"appended rows", kVertex + "temps 1\nliteral -9 -9 -9 -9\nFTR.MAIN T0, P[0], I[p]", -1},
        {"the program's own rows",
         kVertex + "temps 1\nliteral -9 -9 -9 -9\nmatrix 0 0\nmatrix 0 1\nmatrix 0 2\nmatrix 0 3\n"
                   "FTR.MAIN T0, P[0], I[p]",
         1},
    };
    const float doubleX[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.text, kGLRStageVertex, kAllTextureSets));
        ASSERT_NE(Translate(), nullptr);
        const int32_t first = program.translation.mvpFirstRow;
        if (c.firstRow >= 0)
        {
            EXPECT_EQ(first, c.firstRow);
        }
        ASSERT_GE(first, 0);
        CIRInterpreter ir(*shader);
        ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 1));
        SetMatrix(ir, uint32_t(first), doubleX);
        ASSERT_TRUE(ir.Run());
        const SIRVec4 t = ir.Temporary(0);
        EXPECT_EQ(t.F(0), 2.0f);
        EXPECT_EQ(t.F(1), 2.0f);
        EXPECT_EQ(t.F(2), 3.0f);
        EXPECT_EQ(t.F(3), 1.0f);
    }
}

TEST_F(ProgramDriver, FixedTransformWithOneSourceWordFails)
{
    ASSERT_TRUE(Load(kVertex + "temps 1\nFTR.MAIN T0, I[p]", kGLRStageVertex, kAllTextureSets));
    EXPECT_EQ(Translate(), nullptr);
}

TEST_F(ProgramDriver, ThePowerFormIsFollowedByTheInstructionsAfterItsSequence)
{
    // T0.xyz = v^2.2 by the replacement, then I7 sets T0.w = 3 x 3 + 3 and I8 scales xyz by 2.
    const std::string text = kVertex + "temps 3\nliteral 0 2.2 0 0\nliteral 2 2 2 3\n"
                                       "MOV.MAIN T1, I[p]\nMOV T2, P[1]\nMOV T0, P[0]\nLG2 T0.x, T1.x\nLG2 T0.y, T1.y\n"
                                       "LG2 T0.z, T1.z\nMUL T1, T0, P[0].y\nEX2 T0.x, T1.x\nEX2 T0.y, T1.y\n"
                                       "EX2 T0.z, T1.z\nMAD T0.w, T2, T2, T2\nMUL T0.xyz, T0, T2\nMOV O[o], T0";
    for (const float v : {0.5f, 1.0f})
    {
        SCOPED_TRACE(v);
        ASSERT_TRUE(Load(text, kGLRStageVertex, kAllTextureSets));
        ASSERT_NE(Translate(), nullptr);
        // The replacement, not the general form (whose LOG2 and EX2 come within a few units of it).
        EXPECT_EQ(Count(SHADER_OPCODE_LOG2), 0u);
        EXPECT_EQ(Count(SHADER_OPCODE_MAD), 20u); // 19 of the replacement, then I7
        CIRInterpreter ir(*shader);
        ir.SetInput(0, SIRVec4::Floats(v, v, v, 7.0f));
        // The replacement's MADs read the unused w of their scratch temporary (and of T0, which the
        // program sets first).
        ir.SetTemporary(unsigned(program.translation.temporaryCount), SIRVec4::Floats(0, 0, 0, 0));
        ASSERT_TRUE(ir.Run());
        const float power = v == 0.5f ? 0.21763766f : 1.0f;
        const SIRVec4 o = ir.Output(0);
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(o.F(c), 2.0f * power) << "component " << c;
        EXPECT_EQ(o.F(3), 12.0f);
        EXPECT_EQ(program.translation.scratchAllocated, 0u);
    }
}

} // namespace
