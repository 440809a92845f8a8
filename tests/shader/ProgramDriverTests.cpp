// The translation driver: whole programs written with the program-stream assembler become stage
// shaders; the constant table, the stage declarations, the function layout and the code the GL
// state adds are checked on the shader and by running it in the IR interpreter, with each table
// entry set through its kind.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/PPStreamText.h"
#include "tests/shader/support/ProgramDriverFixture.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::SIRVec4;

namespace
{

using shadertest::Bit;
using shadertest::kAllTextureSets;
using shadertest::ProgramDriver;

// Matrices are given row by row, and SetMatrix places the four rows in consecutive table entries
// from the index passed to it.
const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Constant table -------------------------------------------------------------------------------------

TEST_F(ProgramDriver, AProgramWithoutParametersHasNoTableAndNoConstantRegisters)
{
    ASSERT_TRUE(Load("input p position\noutput o position\nMOV.MAIN O[o], I[p]", kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(variant.constants, nullptr);
    EXPECT_EQ(variant.constantEntries, 0u);
    const CShaderDecl* registers = shader->GetConstantRegisterDeclarations();
    // A null declaration object and an empty one both count as having no constant registers.
    EXPECT_TRUE(registers == nullptr || !registers->HasDeclarations());
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(2), 3.0f);
}

// The constant registers take 32 entries, so 33 locals are the smallest number that forces one
// into the constant buffer. It is the last, P[32].
std::string ThirtyThreeLocals()
{
    std::string text;
    for (int i = 0; i < 33; ++i)
        text += "local " + std::to_string(i) + "\n";
    return text;
}

// One stage of the spill test. The key has to enable what the stage needs for its output to
// appear, and output is the register the interpreter reads back.
struct SpillCase
{
    uint32_t stage;
    const char* program;
    uint64_t key;
    unsigned output;
};

class ThirtyThirdParameter : public ProgramDriver, public ::testing::WithParamInterface<SpillCase>
{
};

TEST_P(ThirtyThirdParameter, SpillsIntoTheStagesConstantBuffer)
{
    const SpillCase& c = GetParam();
    ASSERT_TRUE(Load(ThirtyThreeLocals() + c.program, c.stage, c.key));
    ASSERT_NE(Translate(), nullptr);
    ASSERT_EQ(variant.constantEntries, 33u);
    // The first 32 locals stay in registers: kind 0, with the register equal to the table index.
    // Source 2 stands for local parameters, and the offset counts bytes at four floats each, so
    // local 31 starts at 496.
    for (uint32_t i = 0; i < 32; ++i)
    {
        EXPECT_EQ(variant.constants[i].kind, 0u);
        EXPECT_EQ(variant.constants[i].index, i);
        EXPECT_EQ(variant.constants[i].source, 2u);
        EXPECT_EQ(variant.constants[i].offset, 16 * i);
    }
    // The last entry changes to kind 1 and starts at element 0 of the buffer, so the buffer holds
    // this one value and not a copy of all 33.
    EXPECT_EQ(variant.constants[32].kind, 1u);
    EXPECT_EQ(variant.constants[32].bufferBase, 0u);
    EXPECT_EQ(variant.bufferElements, 1u);
    // The buffer slot is the stage number itself, so each stage has a slot of its own. The
    // interpreter must be given the data in that same slot.
    EXPECT_TRUE(shader->GetConstantBufferDeclarations()->IsDeclared(c.stage));
    CIRInterpreter ir(*shader);
    ir.SetConstantBuffer(c.stage, 0, SIRVec4::Floats(5, 6, 7, 8));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(c.output).F(3), 8.0f);
}

// The fragment row needs Bit(27), which enables draw buffer 0. A colour for a disabled draw buffer
// is neither declared nor written, and there would be nothing to read back.
INSTANTIATE_TEST_SUITE_P(
    Stages, ThirtyThirdParameter,
    ::testing::Values(SpillCase{kGLRStageVertex, "output o position\nMOV.MAIN O[o], P[32]", kAllTextureSets, 0},
                      SpillCase{kGLRStageGeometry, "output o position\nMOV.MAIN O[o], P[32]", 0, 0},
                      SpillCase{kGLRStageFragment, "output c color\nMOV.MAIN O[c], P[32]", Bit(27), 0}));

TEST_F(ProgramDriver, MoreThan512BufferElementsFailTheTranslation)
{
    for (const uint32_t count : {512u, 513u})
    {
        std::string text;
        for (uint32_t i = 0; i < count; ++i)
            text += "local " + std::to_string(i) + "\n";
        // The parameter array covers every local, so all of them go to the buffer, including the
        // first 32 that would otherwise take registers. That is why 512 locals give 512 elements,
        // the highest number accepted.
        text += "paramarray 0 " + std::to_string(count - 1) + "\noutput o position\nMOV.MAIN O[o], P[0]";
        ASSERT_TRUE(Load(text, kGLRStageVertex, kAllTextureSets));
        if (count == 512)
        {
            ASSERT_NE(Translate(), nullptr);
            EXPECT_EQ(variant.bufferElements, 512u);
        }
        else
        {
            EXPECT_EQ(Translate(), nullptr);
            // A failed translation must not leave a partly built table in the variant.
            EXPECT_EQ(variant.constants, nullptr);
        }
    }
}

// One program and key pair with the size of the table it must produce.
struct SizeCase
{
    const char* name;
    uint32_t stage;
    std::string text;
    // In key0, the low bits enable clip planes and bit 9 point smoothing. key1 holds three bits of
    // integer-texture state for each unit, so Bit(7) belongs to unit 2 (bits 6 to 8) and Bit(5) to
    // unit 1 (bits 3 to 5).
    uint64_t key0, key1;
    // The total counts the program's own parameters together with the entries the driver adds.
    uint32_t entries;
};

class TableSize : public ProgramDriver, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(TableSize, CountsTheGeneratedEntries)
{
    const SizeCase& c = GetParam();
    ASSERT_TRUE(Load(c.text, c.stage, c.key0, c.key1));
    // Prepare is enough for these checks: the table size is settled before any instructions are
    // generated.
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, c.entries);
}

// The option makes the driver compute the position, so programs built on this text write only the
// colour.
const std::string kPosition = "option ARB_position_invariant\ninput p position\noutput c color\n";
const std::string kRect = "temps 1\ninput t texcoord\n";
const std::string kFrag = "output c color\n";

// Fixed position adds four model-view-projection rows, unless the program already has them in
// order; out of order, its four stay and four more are added, making 8. Clip planes cost one entry
// each, plus four model-view rows when the position option is on. A rectangle unit costs one
// however often it is sampled, a shadow unit three, an integer unit two, and vertex point
// smoothing two. The zeros mark cases that must add nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableSize,
    ::testing::Values(
        SizeCase{"FixedPositionWithoutMatrix", kGLRStageVertex, kPosition + "MOV.MAIN O[c], I[p]", 0, 0, 4},
        SizeCase{"FixedPositionWithFullMatrix", kGLRStageVertex,
                 kPosition + "matrix 0 0\nmatrix 0 1\nmatrix 0 2\nmatrix 0 3\nMOV.MAIN O[c], I[p]", 0, 0, 4},
        SizeCase{"FixedPositionWithRowsOutOfPlace", kGLRStageVertex,
                 kPosition + "matrix 0 0\nmatrix 0 2\nmatrix 0 1\nmatrix 0 3\nMOV.MAIN O[c], I[p]", 0, 0, 8},
        SizeCase{"ClipPlanesWithOptionAndNoModelView", kGLRStageVertex, kPosition + "MOV.MAIN O[c], I[p]",
                 Bit(0) | Bit(2), 0, 4 + 4 + 2},
        SizeCase{"ClipPlanesWithFullModelView", kGLRStageVertex,
                 kPosition + "matrix 3 0\nmatrix 3 1\nmatrix 3 2\nmatrix 3 3\nMOV.MAIN O[c], I[p]", Bit(1), 0,
                 4 + 4 + 1},
        SizeCase{"ClipPlanesWithoutOption", kGLRStageVertex, "output o position\nMOV.MAIN O[o], O[o]",
                 Bit(0) | Bit(1) | Bit(5), 0, 3},
        SizeCase{"ClipPlanesOfAFragmentProgram", kGLRStageFragment, "output c color\nMOV.MAIN O[c], O[c]",
                 Bit(0) | Bit(27), 0, 0},
        SizeCase{"TwoSamplesOfOneRectangleUnit", kGLRStageVertex,
                 kRect + "TEX.MAIN T0, I[t], texture[3], RECT\nTEX T0, I[t], texture[3], RECT", 0, 0, 1},
        SizeCase{"TwoRectangleUnits", kGLRStageVertex,
                 kRect + "TEX.MAIN T0, I[t], texture[3], RECT\nTEX T0, I[t], texture[4], RECT", 0, 0, 2},
        SizeCase{"ShadowUse", kGLRStageVertex, kRect + "TEX.MAIN T0, I[t], texture[1], SHADOW2D", 0, 0, 3},
        SizeCase{"ShadowRectangleUse", kGLRStageVertex, kRect + "TEX.MAIN T0, I[t], texture[1], SHADOWRECT", 0, 0,
                 1 + 3},
        SizeCase{"ShadowCubeOfAVersion1Variant", kGLRStageVertex, kRect + "TEX.MAIN T0, I[t], texture[1], SHADOWCUBE",
                 0, 0, 0},
        SizeCase{"IntegerTextureUse", kGLRStageVertex, kRect + "TEX.MAIN T0, I[t], texture[2], 2D", 0, Bit(7), 2},
        SizeCase{"IntegerTextureBitsOfAnotherUnit", kGLRStageVertex, kRect + "TEX.MAIN T0, I[t], texture[2], 2D", 0,
                 Bit(5), 0},
        SizeCase{"PointSmoothingOfAVertexProgram", kGLRStageVertex, "output o position\nMOV.MAIN O[o], O[o]", Bit(9),
                 0, 2},
        SizeCase{"PointSmoothingOfAGeometryProgram", kGLRStageGeometry, "output o position\nMOV.MAIN O[o], O[o]",
                 Bit(9), 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramDriver, ABufferSizeUseIsAVersion2Entry)
{
    const std::string text = kRect + "TEXTURE_SIZE.MAIN T0, I[t], texture[6], BUFFER";
    // The final argument loads the text as a version-2 program. The same text loaded as version 1
    // below must reserve nothing.
    ASSERT_TRUE(Load(text, kGLRStageVertex, 0, 0, true));
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(variant.constantEntries, 1u);
    EXPECT_EQ(variant.constants[0].valueType, 4u);
    EXPECT_EQ(variant.bufferSizeUnitMask, Bit(6));
    ASSERT_TRUE(Load(text, kGLRStageVertex, 0, 0, false));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, 0u);
}

TEST_F(ProgramDriver, TheRemappedUnitSelectsTheIntegerTextureState)
{
    // The state is stored for unit 5 only, at bit 3 × 5 = 15, while the program names unit 2. Only
    // a lookup through the remap table can find it.
    ASSERT_TRUE(Load(kRect + "TEX.MAIN T0, I[t], texture[2], 2D", kGLRStageVertex, 0, uint64_t(1) << (3 * 5)));
    variant.samplerRemapFlag = 1;
    variant.samplerRemap[2] = 5;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, 2u);
    ASSERT_NE(variant.integerTextureUnits, nullptr);
    // The table entry keeps the unit as the program names it, 2, and not the remapped 5 that was
    // used to look up the state.
    EXPECT_EQ(variant.integerTextureUnits[0], 2u);
    // With the flag off the remap entry of 5 is still present but must be ignored. The lookup then
    // reads bits 6 to 8, which are clear, and the two entries disappear.
    variant.samplerRemapFlag = 0;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, 0u);
}

TEST_F(ProgramDriver, ASamplerInALocalParameterNamesItsUnitThroughTheLocalsValue)
{
    ASSERT_TRUE(Load("temps 1\nlocal 3\nTEX.MAIN T0, P[0], texture[1], RECT", kGLRStageVertex, 0));
    // The header gives the position of the first instruction in the token array. The assembled
    // token is patched in place.
    const uint32_t at = uint32_t(program.streamReader.GetHeader().InstructionOffset);
    words[at].Value |= uint64_t(1) << 17;
    // The reader has to be opened again over the changed words, so that Prepare sees the patched
    // instruction.
    ASSERT_EQ(program.streamReader.Open(words.data(), words.size() * sizeof(_PPStreamToken)), kPPStreamOK);
    float locals[16] = {};
    const uint32_t unit = 5;
    // Local 3 starts at float 3 × 4 = 12. The unit number is stored as integer bits and copied
    // with memcpy, because assigning 5 to the float would store a different pattern.
    memcpy(&locals[12], &unit, sizeof(unit));
    object.locals = locals;
    ASSERT_TRUE(Prepare());
    // The unit comes from the local's value, 5, and not from the texture[1] written in the
    // instruction. Its rectangle constant is entry 1, since the local parameter itself occupies
    // entry 0.
    EXPECT_EQ(compiler.rectangleUnitMask, Bit(5));
    EXPECT_EQ(program.translation.rectangleConstant[5], 1);
}

TEST_F(ProgramDriver, AShadowRectangleUseReservesItsRectangleAndShadowConstants)
{
    ASSERT_TRUE(Load(kRect + "TEX.MAIN T0, I[t], texture[4], SHADOWRECT", kGLRStageVertex, 0));
    ASSERT_TRUE(Prepare());
    const GLRProgramTranslation& f = program.translation;
    // One use reserves two groups in a fixed order: the rectangle constant at entry 0, then the
    // three depth-mode rows at entries 1 to 3. The generated code finds them through these
    // indices.
    EXPECT_EQ(f.rectangleConstant[4], 0);
    EXPECT_EQ(f.depthModeConstant[4][0], 1);
    EXPECT_EQ(f.depthModeConstant[4][2], 3);
    EXPECT_EQ(variant.shadowUnitMask, Bit(4));
    EXPECT_EQ(compiler.rectangleUnitCount, 1u);
}

TEST_F(ProgramDriver, UnitsPastThePerUnitTablesFailAndHighUnitsHaveNoIntegerState)
{
    // The key word holds integer-texture state for units 0-15 only.
    ASSERT_TRUE(Load(kRect + "TEX.MAIN T0, I[t], texture[21], 2D", kGLRStageVertex, 0, ~uint64_t(0)));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, 0u);
    // Unit 15 is the last with state, held in bits 45 to 47.
    ASSERT_TRUE(Load(kRect + "TEX.MAIN T0, I[t], texture[15], 2D", kGLRStageVertex, 0, uint64_t(7) << 45));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, 2u);
    // Unit 47 is the last the per-unit tables hold and still gets its rectangle constant. Unit 48
    // must make Prepare fail instead of indexing past them.
    ASSERT_TRUE(Load(kRect + "TEX.MAIN T0, I[t], texture[47], RECT", kGLRStageVertex, 0));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.constantEntries, 1u);
    ASSERT_TRUE(Load(kRect + "TEX.MAIN T0, I[t], texture[48], RECT", kGLRStageVertex, 0));
    EXPECT_FALSE(Prepare());
}

TEST_F(ProgramDriver, AFourteenthUniformBufferFailsTheTranslation)
{
    // Each buffer is used at two offsets, so the 26 uniforms must still count as 13 buffers. The
    // limit applies to distinct buffers, not to parameters.
    std::string text;
    for (int b = 0; b < 13; ++b)
        text += "uniform " + std::to_string(b) + " 0\nuniform " + std::to_string(b) + " 4\n";
    ASSERT_TRUE(Load(text + "output o position\nMOV.MAIN O[o], O[o]", kGLRStageVertex, 0));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(program.translation.uniformBufferCount, 13u);
    ASSERT_TRUE(Load(text + "uniform 13 0\noutput o position\nMOV.MAIN O[o], O[o]", kGLRStageVertex, 0));
    EXPECT_FALSE(Prepare());
}

TEST_F(ProgramDriver, AStateParameterTakesItsPositionAndStride)
{
    // State position 40 becomes the byte offset 40 × 4 = 160, and the second number is the stride.
    // The entry's source tells the parameter types apart: 0 for state, 2 for locals, 3 for
    // literals.
    ASSERT_TRUE(Load("state 40 4\nliteral 1 2 3 4\noutput o position\nMOV.MAIN O[o], O[o]", kGLRStageVertex, 0));
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(variant.constantEntries, 2u);
    EXPECT_EQ(variant.constants[0].source, 0u);
    EXPECT_EQ(variant.constants[0].offset, 160u);
    EXPECT_EQ(variant.constants[0].stride, 4u);
    EXPECT_EQ(variant.constants[1].kind, 2u);
    EXPECT_EQ(variant.constants[1].source, 3u);
}

// Code the GL state adds ------------------------------------------------------------------------------

TEST_F(ProgramDriver, ClipPlanesWithoutClipOutputsOrPositionOptionNeverClip)
{
    ASSERT_TRUE(Load("input p position\noutput o position\nMOV.MAIN O[o], I[p]", kGLRStageVertex,
                     kAllTextureSets | Bit(0) | Bit(2)));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_TRUE(OutputDeclared(15));
    EXPECT_EQ(OutputRecord(15).GetUsage(0), unsigned(SHADER_USAGE_CLIP_DISTANCE));
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 1));
    ASSERT_TRUE(ir.Run());
    // The program has neither clip outputs nor the position option, so there is no position to
    // measure the planes against. A constant distance of 1 is positive and keeps every vertex. The
    // two enabled planes fit into register 15, so register 16 stays undeclared.
    EXPECT_EQ(ir.OutputComponent(15, 0), 1.0f);
    EXPECT_EQ(ir.OutputComponent(15, 1), 1.0f);
    EXPECT_FALSE(OutputDeclared(16));
}

TEST_F(ProgramDriver, APlaneOfAPositionInvariantProgramMeasuresTheEyePosition)
{
    ASSERT_TRUE(Load(kPosition + "RCP.MAIN O[c], I[p].x", kGLRStageVertex, kAllTextureSets | Bit(0)));
    ASSERT_NE(Translate(), nullptr);
    // Model-view-projection rows 0-3, model-view rows 4-7, the plane 8.
    ASSERT_EQ(variant.constantEntries, 9u);
    EXPECT_EQ(variant.opcodeHash, 14u * 65599u + 1u);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 1));
    // Both matrices are set, because the position uses rows 0 to 3 while the clip distance uses
    // the eye position from rows 4 to 7.
    SetMatrix(ir, 0, kIdentity);
    SetMatrix(ir, 4, kIdentity);
    // With identity matrices the eye position is (1, 2, 3, 1), and the plane gives 1 × 3 - 1 × 1 =
    // 2 as the clip distance.
    SetEntry(ir, 8, SIRVec4::Floats(0, 0, 1, -1));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.OutputComponent(15, 0), 2.0f);
}

TEST_F(ProgramDriver, FixedFunctionPositionAppliesTheModelViewProjection)
{
    ASSERT_TRUE(Load(kPosition + "MOV.MAIN O[c], I[p]", kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 1));
    // Only x is scaled, so the input (1, 2, 3, 1) has to arrive as (2, 2, 3, 1). The program
    // itself writes just the colour; output 0 comes entirely from the added code.
    const float doubleX[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    SetMatrix(ir, 0, doubleX);
    ASSERT_TRUE(ir.Run());
    const SIRVec4 o = ir.Output(0);
    EXPECT_EQ(o.F(0), 2.0f);
    EXPECT_EQ(o.F(1), 2.0f);
    EXPECT_EQ(o.F(2), 3.0f);
    EXPECT_EQ(o.F(3), 1.0f);
    EXPECT_EQ(InputRecord(0).GetUsage(0), unsigned(SHADER_USAGE_POSITION));
}

TEST_F(ProgramDriver, TheProgramsOwnModelViewProjectionRowsServeFixedFunctionPosition)
{
    // A literal first moves the rows to entries 1-4.
    ASSERT_TRUE(Load(kPosition + "literal 0 0 0 0\nmatrix 0 0\nmatrix 0 1\nmatrix 0 2\nmatrix 0 3\nMOV.MAIN O[c], I[p]",
                     kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    // Five entries are the literal and the program's own four rows. A count of 9 would mean that
    // the rows had been added a second time.
    ASSERT_EQ(variant.constantEntries, 5u);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 1));
    const float swapXY[4][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The rows are set at entry 1, where the program keeps them. Code that assumed the matrix at
    // entry 0 would take the literal as its first row. The exchange of x and y turns (1, 2) into
    // (2, 1).
    SetMatrix(ir, 1, swapXY);
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(0), 2.0f);
    EXPECT_EQ(ir.Output(0).F(1), 1.0f);
}

TEST_F(ProgramDriver, PointSizeWithPointSmoothingWritesSizeAndSpriteRadius)
{
    ASSERT_TRUE(Load("literal 4 4 4 4\noutput s pointsize\nMOV.MAIN O[s], P[0]", kGLRStageVertex,
                     kAllTextureSets | Bit(9) | Bit(10)));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_TRUE(OutputDeclared(14));
    // The program writes only the point size, yet output 0, the position, must be declared as
    // well.
    EXPECT_TRUE(OutputDeclared(0));
    CIRInterpreter ir(*shader);
    ASSERT_TRUE(ir.Run());
    // The written size is enlarged from 4 to 5.5, which leaves room for the smoothed rim. The
    // radius in component 2 still follows the program's size: 4 / 2 = 2.
    EXPECT_EQ(ir.OutputComponent(1, 0), 5.5f);
    EXPECT_EQ(ir.OutputComponent(14, 2), 2.0f);
    EXPECT_EQ(ir.OutputComponent(14, 3), 4.0f);
}

TEST_F(ProgramDriver, ASmoothedPointOfAPositionInvariantProgramGetsItsWindowPosition)
{
    for (const bool flip : {false, true})
    {
        ASSERT_TRUE(Load(kPosition + "MOV.MAIN O[c], I[p]", kGLRStageVertex, kAllTextureSets | Bit(9)));
        // The flip and the window height are read from the translation state, so they are set
        // between Load and Translate.
        program.translation.flipWindowY = flip ? 1 : 0;
        program.translation.windowHeight = 100;
        ASSERT_NE(Translate(), nullptr);
        // Four matrix rows come first, then the window scale at entry 4 and the offset at entry 5.
        // The SetEntry calls below rely on this order.
        ASSERT_EQ(variant.constantEntries, 6u);
        CIRInterpreter ir(*shader);
        ir.SetInput(0, SIRVec4::Floats(2, 4, 0, 2));
        SetMatrix(ir, 0, kIdentity);
        SetEntry(ir, 4, SIRVec4::Floats(10, 20, 0, 0)); // scale
        SetEntry(ir, 5, SIRVec4::Floats(1, 1, 0, 0));   // offset
        ASSERT_TRUE(ir.Run());
        // (2, 4) / 2 = (1, 2); x 10, 20 = (10, 40); + 1 = (11, 41); flipped 100 - 41.
        EXPECT_EQ(ir.OutputComponent(14, 0), 11.0f);
        EXPECT_EQ(ir.OutputComponent(14, 1), flip ? 59.0f : 41.0f);
        EXPECT_EQ(ir.OutputComponent(14, 3), 2.0f);
    }
}

TEST_F(ProgramDriver, FragmentPointSmoothingScalesAlphaByCoverage)
{
    ASSERT_TRUE(Load("input c primary\n" + kFrag + "MOV.MAIN O[c], I[c]", kGLRStageFragment,
                     Bit(27) | Bit(9) | Bit(10)));
    ASSERT_NE(Translate(), nullptr);
    // Four lanes run one shader for four pixels, so a single run covers the inside, both sides of
    // the rim and the outside.
    CIRInterpreter ir(*shader, 4);
    ir.SetInput(2, SIRVec4::Floats(0.5f, 0.5f, 0.5f, 0.8f));
    // Centre (0, 0), z 1 and w 4: bounds 4 - 0.75 (inside), 4 + 1.25 (discard), then the bands of
    // 0.5 +- 0.0625 around the rim.
    ir.SetInput(14, SIRVec4::Floats(0, 0, 1, 4));
    // The squared distances from the centre are 0, 4.25, 9 and 3.61. The bounds are 3.25 and 5.25,
    // so lane 0 is fully covered, lane 2 is discarded, and lanes 1 and 3 fall in the bands on
    // either side of the rim at 4.
    const float positions[4][2] = {{0, 0}, {2, 0.5f}, {3, 0}, {1.9f, 0}};
    for (unsigned lane = 0; lane < 4; ++lane)
        ir.SetInput(0, lane, SIRVec4::Floats(positions[lane][0], positions[lane][1], 0, 1));
    ASSERT_TRUE(ir.Run());
    EXPECT_FALSE(ir.Discarded(0));
    EXPECT_FLOAT_EQ(ir.OutputComponent(0, 3, 0), 0.8f);
    // Coverage scales alpha alone; the colour keeps its 0.5.
    EXPECT_FLOAT_EQ(ir.OutputComponent(0, 0, 0), 0.5f);
    // Just outside the rim the coverage is 0.375, giving an alpha of 0.3. Lane 3, just inside, has
    // 0.625 and gives 0.5.
    EXPECT_FLOAT_EQ(ir.OutputComponent(0, 3, 1), 0.8f * 0.375f);
    EXPECT_TRUE(ir.Discarded(2));
    EXPECT_FLOAT_EQ(ir.OutputComponent(0, 3, 3), 0.8f * 0.625f);
}

TEST_F(ProgramDriver, ColourZeroIsCopiedToEveryEnabledDrawBuffer)
{
    // Bits 27 and 29 enable draw buffers 0 and 2 and leave a gap at 1. The copy must follow the
    // enabled bits and not simply fill the first two registers.
    ASSERT_TRUE(Load("input c primary\noutput o color\nMOV.MAIN O[o], I[c]", kGLRStageFragment, Bit(27) | Bit(29)));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_TRUE(OutputDeclared(0));
    EXPECT_FALSE(OutputDeclared(1));
    EXPECT_TRUE(OutputDeclared(2));
    EXPECT_EQ(OutputRecord(2).GetUsageIndex(0), 2u);
    CIRInterpreter ir(*shader);
    ir.SetInput(2, SIRVec4::Floats(0.25f, 0.5f, 0.75f, 1));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(1), 0.5f);
    EXPECT_EQ(ir.Output(2).F(2), 0.75f);
}

TEST_F(ProgramDriver, AColourOfADisabledDrawBufferIsNeitherDeclaredNorWritten)
{
    ASSERT_TRUE(Load("option ARB_draw_buffers\ninput c primary\noutput o0 color 0\noutput o1 color 2\n"
                     "MOV.MAIN O[o0], I[c]\nMOV O[o1], I[c]",
                     kGLRStageFragment, Bit(27)));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_TRUE(OutputDeclared(0));
    EXPECT_FALSE(OutputDeclared(1));
    // The mask records which colours the program writes, whether or not their draw buffer is
    // enabled. Both bits are therefore set, although the second output is dropped from the shader.
    EXPECT_EQ(variant.colorBuffersWritten, 0x3u);
    CIRInterpreter ir(*shader);
    ir.SetInput(2, SIRVec4::Floats(1, 2, 3, 4));
    ASSERT_TRUE(ir.Run());
    EXPECT_TRUE(ir.OutputWritten(0));
    EXPECT_FALSE(ir.OutputWritten(1));
}

TEST_F(ProgramDriver, ANVVertexProgram2KeepsItsConditionCodesInDeclaredTemporaries)
{
    ASSERT_TRUE(Load("option NV_vertex_program2\ninput p position\noutput o position\nMOV.MAIN O[o], I[p]",
                     kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    // The program uses no condition codes itself, so the run shows that the option's extra
    // registers leave a plain copy working.
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(3), 4.0f);
}

// Declarations ----------------------------------------------------------------------------------------

struct DeclarationCase
{
    const char* name;
    uint32_t stage;
    std::string text;
    uint64_t key;
    // False marks a program the driver must refuse. The fields after it then have no meaning.
    bool translates;
    bool output;   // the register checked is an output
    int reg;       // -1: nothing checked
    // The interpolation mode is compared for inputs only, so output rows leave it at 0.
    unsigned usage, index, mode;
};

class Declarations : public ProgramDriver, public ::testing::WithParamInterface<DeclarationCase>
{
};

TEST_P(Declarations, FollowTheStageTables)
{
    const DeclarationCase& c = GetParam();
    ASSERT_TRUE(Load(c.text, c.stage, c.key));
    // The result is not asserted here, because some rows expect a failure. The shader pointer is
    // compared with the row's flag instead.
    Translate();
    ASSERT_EQ(shader != nullptr, c.translates);
    // A refused program has no declarations to read, so the register checks must not be reached.
    if (!c.translates || c.reg < 0)
        return;
    if (c.output)
    {
        ASSERT_TRUE(OutputDeclared(unsigned(c.reg)));
        EXPECT_EQ(OutputRecord(unsigned(c.reg)).GetUsage(0), c.usage);
        EXPECT_EQ(OutputRecord(unsigned(c.reg)).GetUsageIndex(0), c.index);
    }
    else
    {
        ASSERT_TRUE(InputDeclared(unsigned(c.reg)));
        EXPECT_EQ(InputRecord(unsigned(c.reg)).GetUsage(0), c.usage);
        EXPECT_EQ(InputRecord(unsigned(c.reg)).GetUsageIndex(0), c.index);
        EXPECT_EQ(InputRecord(unsigned(c.reg)).GetInterpolationMode(), c.mode);
    }
}

// Generic outputs keep their number as the usage index but not as the register: 8 goes to register
// 1 and 14 to register 2, while 15 has no place and fails. Bit(38) moves texture coordinate 2 from
// its usual register 9 to 15. OneRegisterTwice fails because generic 0 and texture coordinate 0
// ask for the same register.
INSTANTIATE_TEST_SUITE_P(
    Table, Declarations,
    ::testing::Values(
        DeclarationCase{"VertexGeneric8", kGLRStageVertex, "output g attrib 8\nMOV.MAIN O[g], O[g]", kAllTextureSets,
                        true, true, 1, 8, 8, 0},
        DeclarationCase{"VertexGeneric14", kGLRStageVertex, "output g attrib 14\nMOV.MAIN O[g], O[g]",
                        kAllTextureSets, true, true, 2, 8, 14, 0},
        DeclarationCase{"VertexGeneric15", kGLRStageVertex, "output g attrib 15\nMOV.MAIN O[g], O[g]",
                        kAllTextureSets, false, true, -1, 0, 0, 0},
        DeclarationCase{"FrontFacing", kGLRStageFragment, "input f frontfacing\n" + kFrag + "MOV.MAIN O[c], I[f]",
                        Bit(27), true, false, 17, 21, 0, 2},
        DeclarationCase{"FragmentPrimitiveId", kGLRStageFragment,
                        "input f primitiveid\n" + kFrag + "MOV.MAIN O[c], I[f]", Bit(27), false, false, -1, 0, 0, 0},
        DeclarationCase{"PointCoordinateTexture", kGLRStageFragment,
                        "input t texcoord 2\n" + kFrag + "MOV.MAIN O[c], I[t]", Bit(27) | Bit(38), true, false, 15, 8,
                        0, 3},
        DeclarationCase{"CentroidTexture", kGLRStageFragment,
                        "input t texcoord 2 centroid\n" + kFrag + "MOV.MAIN O[c], I[t]", Bit(27), true, false, 9, 8,
                        1, 4},
        DeclarationCase{"OneRegisterTwice", kGLRStageVertex,
                        "output a attrib 0\noutput b texcoord 0\nMOV.MAIN O[a], O[a]", kAllTextureSets, false, true,
                        -1, 0, 0, 0},
        DeclarationCase{"BackColour", kGLRStageVertex, "output b color 1\nMOV.MAIN O[b], O[b]", kAllTextureSets, true,
                        true, 3, 17, 0, 0},
        DeclarationCase{"Depth", kGLRStageFragment, "output d depth\nMOV.MAIN O[d], O[d]", 0, true, true, 8, 2, 0, 0}),
    [](const ::testing::TestParamInfo<DeclarationCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramDriver, FragmentPointSmoothingNeedsInputs0And14Free)
{
    // Fragment smoothing takes inputs 0 and 14 for the pixel position and the point data. Texture
    // coordinate 2 sits in register 9, so coordinate 6 lands in 13 and just fits.
    ASSERT_TRUE(Load("input t texcoord 6\n" + kFrag + "MOV.MAIN O[c], I[t]", kGLRStageFragment, Bit(27) | Bit(9)));
    ASSERT_TRUE(Prepare(true));
    EXPECT_TRUE(InputDeclared(0));
    EXPECT_EQ(InputRecord(14).GetUsageIndex(0), 1u);
    // Coordinate 7 would need register 14, which smoothing holds, so preparation fails. A program
    // that reads the position itself collides in the same way at register 0.
    ASSERT_TRUE(Load("input t texcoord 7\n" + kFrag + "MOV.MAIN O[c], I[t]", kGLRStageFragment, Bit(27) | Bit(9)));
    EXPECT_FALSE(Prepare(true));
    ASSERT_TRUE(Load("input p position\n" + kFrag + "MOV.MAIN O[c], I[p]", kGLRStageFragment, Bit(27) | Bit(9)));
    EXPECT_FALSE(Prepare(true));
}

TEST_F(ProgramDriver, APositionOnlyVariantDeclaresOnlyThePosition)
{
    ASSERT_TRUE(Load("input p position\noutput o position\noutput c color\noutput t texcoord 0\n"
                     "MOV.MAIN O[o], I[p]\nMOV O[c], I[p]\nMOV O[t], I[p]",
                     kGLRStageVertex, kAllTextureSets | Bit(60)));
    ASSERT_NE(Translate(), nullptr);
    const CShaderDecl* outputs = shader->GetOutputDeclarations();
    ASSERT_NE(outputs, nullptr);
    // Bit(60) asks for the position-only variant. The colour and texture-coordinate outputs must
    // vanish from the declarations although the program writes them, and the shader must still
    // run.
    EXPECT_EQ(outputs->GetCount(), 1u);
    EXPECT_TRUE(outputs->IsDeclared(0));
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(0), 1.0f);
}

TEST_F(ProgramDriver, FragmentPositionTakesOriginAndCentreFromTheFlags)
{
    for (const uint32_t flags : {0u, 0x2000u, 0x4000u, 0x6000u})
    {
        ASSERT_TRUE(Load("flags " + std::to_string(flags) + "\ninput p position\n" + kFrag + "MOV.MAIN O[c], I[p]",
                         kGLRStageFragment, Bit(27)));
        ASSERT_NE(Translate(), nullptr);
        const auto* ps = static_cast<const CPixelShader*>(shader);
        // The two flags work in opposite senses: 0x2000 switches the inverted y on, while 0x4000
        // switches the pixel centre off. With 0x6000 the position is therefore inverted and not
        // centred.
        EXPECT_EQ(ps->IsYPositionInverted(), (flags & 0x2000u) != 0) << flags;
        EXPECT_EQ(ps->IsPositionCenter(), (flags & 0x4000u) == 0) << flags;
    }
}

// Functions -------------------------------------------------------------------------------------------

TEST_F(ProgramDriver, AProgramWhoseFirstInstructionIsNotMainCallsMainFirst)
{
    ASSERT_TRUE(Load("input p position\noutput o position\nMOV O[o], -I[p]\nMOV.MAIN O[o], I[p]", kGLRStageVertex,
                     kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    // Main, called from the start, returns at its end (a kept call would otherwise run past it).
    const std::vector<unsigned> expected = {SHADER_OPCODE_CALL, SHADER_OPCODE_RET, SHADER_OPCODE_MOV, SHADER_OPCODE_LABEL,
                                            SHADER_OPCODE_MOV, SHADER_OPCODE_RET, SHADER_OPCODE_END};
    // The order matters: CALL and RET form the start, the first function keeps its place after
    // them, and the label marks where main begins.
    EXPECT_EQ(Opcodes(), expected);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    ASSERT_TRUE(ir.Run());
    // The function placed first writes the negated position. A result of 1 and not -1 shows that
    // execution did not fall into it.
    EXPECT_EQ(ir.Output(0).F(0), 1.0f);
}

TEST_F(ProgramDriver, AProgramWithoutAMainFunctionFailsTheTranslation)
{
    ASSERT_TRUE(Load("input p position\noutput o position\nMOV O[o], I[p]", kGLRStageVertex, kAllTextureSets));
    EXPECT_EQ(Translate(), nullptr);
    // After a failure the per-program arrays must read as null, so that no later step takes them
    // for a finished translation.
    EXPECT_EQ(program.translation.inputRegisters, nullptr);
    EXPECT_EQ(program.translation.temporaryInfo, nullptr);
}

// Texture rows ---------------------------------------------------------------------------------------

TEST_F(ProgramDriver, AnIntegerBufferFetchReservesTheBufferSizeRow)
{
    const std::string text = kRect + "TEXEL_FETCH.MAIN T0, I[t], texture[2], BUFFER";
    // Bit 6 is the first of the three state bits of unit 2, which marks its texture as an integer
    // one. The version-2 flag is needed as well.
    ASSERT_TRUE(Load(text, kGLRStageVertex, 0, uint64_t(1) << 6, true));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.bufferSizeUnitMask, Bit(2));
    // A negative index means that no row is reserved, so zero or above is the test for presence.
    EXPECT_GE(program.translation.bufferSizeConstant[2], 0);
    EXPECT_GE(program.translation.integerTextureConstant[2][1], 0);
    // A fetch from a buffer of another format reads no size.
    ASSERT_TRUE(Load(text, kGLRStageVertex, 0, 0, true));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(variant.bufferSizeUnitMask, 0u);
    EXPECT_EQ(variant.constantEntries, 0u);
}

TEST_F(ProgramDriver, AShadowLookupOfAWholeProgramScalesByItsDepthModeRows)
{
    ASSERT_TRUE(Load("input t texcoord\noutput c color\nTEX.MAIN O[c], I[t], texture[1], SHADOW2D",
                     kGLRStageFragment, Bit(27) | kAllTextureSets));
    // The unit must be marked as holding a depth texture before the translation, which then
    // generates a comparing lookup.
    variant.depthTextureUnitMask = Bit(1);
    ASSERT_NE(Translate(), nullptr);
    const GLRProgramTranslation& f = program.translation;
    // The index is checked first because a negative value, converted to unsigned below, would
    // address an entry far outside the table.
    ASSERT_GE(f.depthModeConstant[1][2], 0);
    CIRInterpreter ir(*shader);
    // The first row multiplies the lookup result and the second is added to it. With a result of
    // 0.75 this gives 0.75 in the colour and 0 × 0.75 + 1 = 1 in alpha; the third row is zero and
    // contributes nothing.
    SetEntry(ir, uint32_t(f.depthModeConstant[1][0]), SIRVec4::Floats(1, 1, 1, 0));
    SetEntry(ir, uint32_t(f.depthModeConstant[1][1]), SIRVec4::Floats(0, 0, 0, 1));
    SetEntry(ir, uint32_t(f.depthModeConstant[1][2]), SIRVec4::Floats(0, 0, 0, 0));
    for (unsigned r = 0; r < 32; ++r)
        if (InputDeclared(r))
            ir.SetInput(r, SIRVec4::Floats(0.25f, 0.5f, 0.75f, 1));
    // The sampler returns the reference value it was given, so the output shows which coordinate
    // was used for the comparison: z, which is 0.75.
    ir.SetSampleFunction([](const shadertest::SIRTextureAccess& a) {
        return SIRVec4::Floats(a.reference, a.reference, a.reference, a.reference);
    });
    ASSERT_TRUE(ir.Run()) << shadertest::DumpShader(*shader);
    EXPECT_EQ(ir.Output(0).F(0), 0.75f);
    EXPECT_EQ(ir.Output(0).F(2), 0.75f);
    EXPECT_EQ(ir.Output(0).F(3), 1.0f);
    ASSERT_EQ(ir.TextureAccesses().size(), 1u);
    // The single access must be the comparing form of the sample, and the variant's own count of
    // texture instructions has to agree with it.
    EXPECT_EQ(ir.TextureAccesses()[0].opcode, unsigned(SHADER_OPCODE_SAMPLE_C));
    EXPECT_EQ(variant.textureInstructions, 1u);
}

} // namespace
