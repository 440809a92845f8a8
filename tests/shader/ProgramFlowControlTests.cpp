// Flow control of the program translation, through whole programs: counted loops by their trip
// counts, CONT's replay, conditional breaks, IF under a test, subroutine calls and their labels,
// returns with the clip-plane code, switches and their opcode rule. Values are judged by running
// the stage shader in the IR interpreter; instruction lists only where the form is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/shader/support/ProgramDriverFixture.h"

using namespace GHAL3D;
using shadertest::Bit;
using shadertest::CIRInterpreter;
using shadertest::kAllTextureSets;
using shadertest::SIRVec4;

namespace
{

class Flow : public shadertest::ProgramDriver
{
protected:
    // The opcodes from the first `op` on, `count` of them.
    std::vector<unsigned> From(unsigned op, size_t count) const
    {
        const std::vector<unsigned> ops = Opcodes();
        for (size_t i = 0; i < ops.size(); ++i)
            if (ops[i] == op)
                return std::vector<unsigned>(ops.begin() + long(i), ops.begin() + long(std::min(ops.size(), i + count)));
        return {};
    }
    // A vertex program: translated and run from position `p`; output 0 after the run.
    SIRVec4 RunVertex(const std::string& text, const SIRVec4& p = SIRVec4::Floats(0, 0, 0, 0), bool version2 = false)
    {
        if (!Load(text, kGLRStageVertex, kAllTextureSets, 0, version2) || Translate() == nullptr)
        {
            ADD_FAILURE() << "translation";
            return SIRVec4{{0, 0, 0, 0}};
        }
        CIRInterpreter ir(*shader);
        ir.SetInput(0, p);
        EXPECT_TRUE(ir.Run());
        return ir.Output(0);
    }
};

const std::string kVertex = "input p position\noutput o position\n";
// Literals 0-3: 0, 1, 2, 3 (in every component).
const std::string kSmall = "literal 0.0 0.0 0.0 0.0\nliteral 1.0 1.0 1.0 1.0\nliteral 2.0 2.0 2.0 2.0\n"
                           "literal 3.0 3.0 3.0 3.0\n";

uint32_t Hash(std::initializer_list<uint32_t> ops)
{
    uint32_t h = 0;
    for (uint32_t op : ops)
        h = h * 65599u + op;
    return h;
}

// Loops --------------------------------------------------------------------------------------------

TEST_F(Flow, RepeatOfThreeRunsItsBodyThreeTimes)
{
    const SIRVec4 o = RunVertex(kVertex + "temps 1\n" + kSmall +
                                "MOV.MAIN T0, P[0]\nREP P[3]\nADD T0, T0, P[1]\nENDREP\nMOV O[o], T0");
    EXPECT_EQ(o.F(0), 3.0f);
    // IR 128 on integer operands: start 0 and step 1 as immediates, the count converted.
    for (const CShaderInstruction& ins : Instructions())
        if (ins.GetOpcode() == SHADER_OPCODE_FOR)
        {
            EXPECT_EQ(ins.GetSourceRegister(0).GetFile(), unsigned(SHADER_FILE_IMMEDIATE));
            EXPECT_EQ(ins.GetSourceImmediateValue(0, 0), 0u);
            EXPECT_EQ(ins.GetSourceImmediateValue(2, 0), 1u);
        }
    EXPECT_EQ(Count(SHADER_OPCODE_FTOI), 1u);
}

TEST_F(Flow, AnIntegerRepeatOfAVersion2ProgramTakesItsOperandAsItIs)
{
    ASSERT_TRUE(Load(kVertex + "temps 1\nliteral 0.0 0.0 0.0 0.0\nliteral 1.0 1.0 1.0 1.0\n"
                               "MOV.MAIN T0, P[0]\nREP.I I[p]\nADD T0, T0, P[1]\nENDREP\nMOV O[o], T0",
                     kGLRStageVertex, kAllTextureSets, 0, true));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Count(SHADER_OPCODE_FOR), 1u);
    EXPECT_EQ(Count(SHADER_OPCODE_FTOI), 0u);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Ints(4, 0, 0, 0));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(0), 4.0f);
}

TEST_F(Flow, LoopTakesStartCountAndStepFromItsSwizzledComponents)
{
    // .wzyx of (9, 2, 1, 7): start z = 1, count w = 7, step y = 2: counter 1, 3, 5 → three runs.
    // Without the swizzle (start 2, limit 9, step 1) it would run seven times.
    const SIRVec4 o = RunVertex(kVertex + "temps 1\n" + kSmall +
                                    "MOV.MAIN T0, P[0]\nLOOP I[p].wzyx\nADD T0, T0, P[1]\nENDREP\nMOV O[o], T0",
                                SIRVec4::Floats(9, 2, 1, 7));
    EXPECT_EQ(o.F(0), 3.0f);
}

TEST_F(Flow, EndLoopFailsTheTranslationEvenAfterATranslatedLoop)
{
    ASSERT_TRUE(Load(kVertex + "MOV.MAIN O[o], I[p]\nLOOP I[p]\nENDLOOP", kGLRStageVertex, kAllTextureSets));
    EXPECT_EQ(Translate(), nullptr);
}

TEST_F(Flow, TheLoopCounterIsNotReusedInsideItsLoop)
{
    // Every body instruction takes scratch temporaries; a counter given back at once would be one
    // of them, and its loop would not run three times.
    const SIRVec4 o = RunVertex(kVertex + "temps 2\n" + kSmall +
                                "MOV.MAIN T0, P[0]\nREP P[3]\nEXP T1, P[1].x\nADD T0, T0, P[1]\nENDREP\nMOV O[o], T0");
    EXPECT_EQ(o.F(0), 3.0f);
    EXPECT_EQ(program.translation.scratchAllocated, 0u);
}

TEST_F(Flow, AnEndRepWithoutItsLoopFails)
{
    ASSERT_TRUE(Load(kVertex + "MOV.MAIN O[o], I[p]\nENDREP", kGLRStageVertex, kAllTextureSets));
    EXPECT_EQ(Translate(), nullptr);
}

TEST_F(Flow, NestedLoopsLeaveTheScratchPoolToTheirBodies)
{
    // ASN is a sequence over seven scratch temporaries; a condition update adds the intermediate
    // and a conditional write the mask. Loops of depth 4 are within GL's nesting for these programs.
    struct Case
    {
        unsigned depth;
        const char* arcSine;
    };
    const Case cases[] = {
        {3, "ASN.CC0 T1.y, P[4].x"},
        {4, "ASN.CC0 T1.y (GT0.x), P[4].x"},
    };
    const unsigned counts[] = {2, 3, 2, 2}; // P[2], P[3], P[2], P[2]
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arcSine);
        std::string body = "MOV.MAIN T0, P[0]\nMOV.CC0 T1, P[1]\n";
        unsigned runs = 1;
        for (unsigned d = 0; d < c.depth; ++d)
        {
            body += "REP P[" + std::to_string(counts[d]) + "]\n";
            runs *= counts[d];
        }
        body += std::string(c.arcSine) + "\nADD T0, T0, P[1]\n";
        for (unsigned d = 0; d < c.depth; ++d)
            body += "ENDREP\n";
        body += "MOV O[o], T0\nMOV O[o].y, T1";
        const SIRVec4 o = RunVertex("option NV_vertex_program2\n" + kVertex + "temps 2\n" + kSmall +
                                    "literal 0.5 0.5 0.5 0.5\n" + body);
        EXPECT_EQ(o.F(0), float(runs));
        // asin(0.5) = pi / 6, within the sequences' bound.
        EXPECT_NEAR(o.F(1), 0.52359878f, 1.0f / (1 << 15));
        EXPECT_EQ(program.translation.scratchAllocated, 0u);
    }
}

TEST_F(Flow, ALoopCounterOutlivesTheSubroutinesItsBodyCalls)
{
    // The subroutine is translated first, its scratch temporaries and its own loop's counter given
    // back before the caller's loop opens; at run time they are written inside that loop.
    struct Case
    {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"sub:\nEXP T1, P[1].x\nRET\nMOV.MAIN T0, P[0]\nREP P[3]\nCAL sub\nADD T0, T0, P[1]\nENDREP\nMOV O[o], T0",
         3.0f},
        {"sub:\nREP P[2]\nADD T0, T0, P[1]\nENDREP\nRET\nMOV.MAIN T0, P[0]\nREP P[3]\nCAL sub\nENDREP\nMOV O[o], T0",
         6.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunVertex("option NV_vertex_program2\n" + kVertex + "temps 2\n" + kSmall + c.text).F(0), c.expected);
    }
}

// CONT ---------------------------------------------------------------------------------------------

// Adds i for i = 0..3, continuing at i = 2 to the TARGCONT before the increment.
const std::string kContinueAhead = "option NV_vertex_program2\n" + kVertex + "temps 3\n" + kSmall +
                                   "literal 4.0 4.0 4.0 4.0\n"
                                   "MOV.MAIN T0, P[0]\nMOV T1, P[0]\nREP P[4]\nSEQ.CC0 T2, T1, P[2]\nIF (NE0.x)\n"
                                   "CONT next\nENDIF\nADD T0, T0, T1\nnext:\nTARGCONT\nADD T1, T1, P[1]\nENDREP\n"
                                   "MOV O[o], T0";

TEST_F(Flow, AContinueAheadReplaysTheIncrementFirst)
{
    EXPECT_EQ(RunVertex(kContinueAhead).F(0), 4.0f);
    const std::vector<unsigned> continued = {SHADER_OPCODE_ADD, SHADER_OPCODE_CONTINUE, SHADER_OPCODE_ENDIF};
    const std::vector<unsigned> ops = Opcodes();
    EXPECT_NE(std::search(ops.begin(), ops.end(), continued.begin(), continued.end()), ops.end());
}

TEST_F(Flow, TheOpcodeHashTakesTheReplayedInstructionsOnceMore)
{
    RunVertex(kContinueAhead);
    // MOV MOV REP SEQ IF CONT [TARGCONT ADD] ENDIF ADD TARGCONT ADD ENDREP MOV
    EXPECT_EQ(variant.opcodeHash, Hash({0, 0, 87, 49, 85, 106, 115, 31, 89, 31, 115, 31, 91, 0}));
}

TEST_F(Flow, AContinueToATargetBehindEmitsTheContinueAlone)
{
    for (const char* form : {"REP P[3]\ntop:\nTARGCONT\nADD T0, T0, P[1]\nCONT top\nENDREP",
                             "REP P[3]\nADD T0, T0, P[1]\nself:\nCONT self\nENDREP"})
    {
        SCOPED_TRACE(form);
        EXPECT_EQ(RunVertex(kVertex + "temps 1\n" + kSmall + "MOV.MAIN T0, P[0]\n" + form + "\nMOV O[o], T0").F(0),
                  3.0f);
        EXPECT_EQ(From(SHADER_OPCODE_CONTINUE, 2), (std::vector<unsigned>{SHADER_OPCODE_CONTINUE, SHADER_OPCODE_ENDFOR}));
        EXPECT_EQ(Count(SHADER_OPCODE_ADD), 1u);
    }
}

TEST_F(Flow, AReplayTakesALoopNestedInItsStretchWhole)
{
    // The replay runs from the target over the inner REP..ENDREP to the outer loop's end: T1 counts
    // the inner body's runs, 4 x 2, whichever pass continues.
    const SIRVec4 o = RunVertex("option NV_vertex_program2\n" + kVertex + "temps 3\n" + kSmall +
                                "literal 4.0 4.0 4.0 4.0\n"
                                "MOV.MAIN T0, P[0]\nMOV T1, P[0]\nREP P[4]\nSEQ.CC0 T2, T0, P[2]\nIF (NE0.x)\n"
                                "CONT next\nENDIF\nnext:\nTARGCONT\nREP P[2]\nADD T1, T1, P[1]\nENDREP\n"
                                "ADD T0, T0, P[1]\nENDREP\nMOV O[o], T1");
    EXPECT_EQ(o.F(0), 8.0f);
}

// A CONT under a test continues only where the test passes: T1 runs 1 to 4 and the pass with T1 = 2
// skips its add (8); with a target ahead T1 runs 0 to 3, the pass with T1 = 1 replays the increment
// and skips its add (5). An unconditional continue would leave 0 in both.
TEST_F(Flow, AContinueUnderATestContinuesOnlyWhereItPasses)
{
    struct Case
    {
        const char* body;
        float sum;
        std::vector<unsigned> form; // the opcodes from the reduction's DP4 on
    };
    const Case cases[] = {
        {"REP P[4]\nADD T1, T1, P[1]\nSEQ.CC0 T2, T1, P[2]\nself:\nCONT (NE0.x), self\nADD T0, T0, T1\nENDREP",
         8.0f, {SHADER_OPCODE_DP4, SHADER_OPCODE_SETP, SHADER_OPCODE_CONTINUE, SHADER_OPCODE_ADD}},
        {"REP P[4]\nSEQ.CC0 T2, T1, P[1]\nCONT (NE0.x), next\nADD T0, T0, T1\nnext:\nTARGCONT\n"
         "ADD T1, T1, P[1]\nENDREP",
         5.0f, {SHADER_OPCODE_DP4, SHADER_OPCODE_IF, SHADER_OPCODE_ADD, SHADER_OPCODE_CONTINUE, SHADER_OPCODE_ENDIF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(RunVertex("option NV_vertex_program2\n" + kVertex + "temps 3\n" + kSmall +
                                "literal 4.0 4.0 4.0 4.0\nMOV.MAIN T0, P[0]\nMOV T1, P[0]\n" + c.body +
                                "\nMOV O[o], T0",
                            SIRVec4::Floats(0, 0, 0, 0), true)
                      .F(0),
                  c.sum);
        EXPECT_EQ(From(SHADER_OPCODE_DP4, c.form.size()), c.form);
        for (const CShaderInstruction& ins : Instructions())
        {
            if (ins.GetOpcode() == SHADER_OPCODE_CONTINUE)
            {
                EXPECT_EQ(ins.GetHeader().IsPredicated(), c.form[1] == SHADER_OPCODE_SETP);
            }
        }
    }
}

// Conditions ---------------------------------------------------------------------------------------

TEST_F(Flow, ABreakWithoutATestIsOneInstruction)
{
    ASSERT_TRUE(Load(kVertex + "MOV.MAIN O[o], I[p]\nWHILE\nBRK\nENDWHILE", kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(From(SHADER_OPCODE_LOOP, 3),
              (std::vector<unsigned>{SHADER_OPCODE_LOOP, SHADER_OPCODE_BREAK, SHADER_OPCODE_ENDLOOP}));
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    EXPECT_TRUE(ir.Run());
}

TEST_F(Flow, ABreakUnderATestIsAPredicatedBreakAfterTheReduction)
{
    // Counts up until T0 > 3.
    const SIRVec4 o = RunVertex("option NV_vertex_program2\n" + kVertex + "temps 2\n" + kSmall +
                                "MOV.MAIN T0, P[0]\nWHILE\nADD T0, T0, P[1]\nSGT.CC0 T1, T0, P[3]\nBRK (GT0.x)\n"
                                "ENDWHILE\nMOV O[o], T0");
    EXPECT_EQ(o.F(0), 4.0f);
    const std::vector<unsigned> expected = {SHADER_OPCODE_MOV, SHADER_OPCODE_MOVC, SHADER_OPCODE_SETP,
                                            SHADER_OPCODE_DP4, SHADER_OPCODE_SETP, SHADER_OPCODE_BREAK};
    const std::vector<unsigned> ops = Opcodes();
    const auto at = std::search(ops.begin(), ops.end(), expected.begin(), expected.end());
    ASSERT_NE(at, ops.end());
    EXPECT_TRUE(Instructions()[size_t(at - ops.begin()) + 5].GetHeader().IsPredicated());
}

TEST_F(Flow, AnIfUnderATestOfXxxxTestsXAlone)
{
    const std::string text = "option NV_vertex_program2\n" + kVertex + "temps 1\n" + kSmall +
                             "MOV.MAIN.CC0 T0, I[p]\nIF (NE0.xxxx)\nMOV O[o], P[1]\nELSE\nMOV O[o], P[2]\nENDIF";
    EXPECT_EQ(RunVertex(text, SIRVec4::Floats(1, 0, 0, 0)).F(0), 1.0f);
    EXPECT_EQ(RunVertex(text, SIRVec4::Floats(0, 1, 1, 1)).F(0), 2.0f);
}

// Without a condition test the IF tests its source for not zero: a boolean 1.0 takes the first
// branch, 0.0 the ELSE.
TEST_F(Flow, AnIfWithoutATestTakesItsBranchWhereItsSourceIsNotZero)
{
    const std::string text = "option NV_vertex_program2\n" + kVertex + "temps 1\n" + kSmall +
                             "MOV.MAIN T0, I[p]\nIF T0.y\nMOV O[o], P[1]\nELSE\nMOV O[o], P[2]\nENDIF";
    EXPECT_EQ(RunVertex(text, SIRVec4::Floats(0, 1, 0, 0)).F(0), 1.0f);
    EXPECT_EQ(RunVertex(text, SIRVec4::Floats(1, 0, 1, 1)).F(0), 2.0f);
    for (const CShaderInstruction& ins : Instructions())
    {
        if (ins.GetOpcode() == SHADER_OPCODE_IF)
        {
            EXPECT_EQ(ins.GetHeader().GetTest(), unsigned(SHADER_TEST_NONZERO));
        }
    }
}

// Calls and returns --------------------------------------------------------------------------------

TEST_F(Flow, ACallNamesTheLabelBeforeItsTarget)
{
    struct Case
    {
        const char* text;
        unsigned label, before; // the label and the opcode of the instruction it precedes
    };
    // Target 1 is the subroutine at instruction 0; target 3 puts LABEL 3 before instruction 2.
    const Case cases[] = {
        {"sub:\nADD T0, T0, P[1]\nRET\nMOV.MAIN T0, P[2]\nCAL sub\nMOV O[o], T0", 1, SHADER_OPCODE_ADD},
        {"MOV.MAIN T0, P[2]\nCAL sub\nsub:\nADD O[o], T0, P[1]\nRET", 3, SHADER_OPCODE_ADD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunVertex(kVertex + "temps 1\n" + kSmall + c.text).F(0), 3.0f);
        const std::vector<CShaderInstruction> all = Instructions();
        bool found = false;
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i].GetOpcode() == SHADER_OPCODE_LABEL && all[i].GetLabel() == c.label)
            {
                found = true;
                EXPECT_EQ(all[i + 1].GetOpcode(), c.before);
            }
        EXPECT_TRUE(found);
        for (const CShaderInstruction& ins : all)
        {
            if (ins.GetOpcode() == SHADER_OPCODE_CALL && ins.GetLabel() != 0)
            {
                EXPECT_EQ(ins.GetLabel(), c.label);
            }
        }
    }
}

TEST_F(Flow, ACallUnderATestRunsOnlyWhenTheTestPasses)
{
    const std::string text = "option NV_vertex_program2\n" + kVertex + "temps 1\n" + kSmall +
                             "sub:\nADD T0, T0, P[1]\nRET\nMOV.MAIN.CC0 T0, I[p]\nCAL (GT0.x), sub\nMOV O[o], T0";
    EXPECT_EQ(RunVertex(text, SIRVec4::Floats(2, 0, 0, 0)).F(0), 3.0f);
    EXPECT_EQ(RunVertex(text, SIRVec4::Floats(-2, 0, 0, 0)).F(0), -2.0f);
}

TEST_F(Flow, AReturnOfAClippingVertexProgramWritesTheClipDistancesFirst)
{
    // Planes 0 and 2 without clip outputs: the distances are 1.0 (never clipped).
    ASSERT_TRUE(Load(kVertex + "MOV.MAIN O[o], I[p]\nRET", kGLRStageVertex, kAllTextureSets | Bit(0) | Bit(2)));
    ASSERT_NE(Translate(), nullptr);
    const std::vector<unsigned> expected = {SHADER_OPCODE_MOV, SHADER_OPCODE_MOV, SHADER_OPCODE_MOV,
                                            SHADER_OPCODE_RET, SHADER_OPCODE_MOV, SHADER_OPCODE_MOV,
                                            SHADER_OPCODE_END};
    EXPECT_EQ(Opcodes(), expected);
    EXPECT_EQ(variant.opcodeHash, Hash({0, 77, 5, 5}));
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.OutputComponent(15, 0), 1.0f);
    EXPECT_EQ(ir.OutputComponent(15, 1), 1.0f);
}

TEST_F(Flow, AReturnWithoutPlanesOrInAFragmentProgramIsTheReturnAlone)
{
    ASSERT_TRUE(Load(kVertex + "MOV.MAIN O[o], I[p]\nRET", kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Opcodes(), (std::vector<unsigned>{SHADER_OPCODE_MOV, SHADER_OPCODE_RET, SHADER_OPCODE_END}));
    EXPECT_EQ(variant.opcodeHash, Hash({0, 77}));
    ASSERT_TRUE(Load("input c primary\noutput o color\nMOV.MAIN O[o], I[c]\nRET", kGLRStageFragment,
                     Bit(27) | Bit(0) | Bit(2)));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Opcodes(), (std::vector<unsigned>{SHADER_OPCODE_MOV, SHADER_OPCODE_RET, SHADER_OPCODE_END}));
    EXPECT_EQ(variant.opcodeHash, Hash({0, 77}));
}

// Switches and the stream operations ---------------------------------------------------------------

TEST_F(Flow, SwitchAndCaseExistForSignedIntegersOfAVersion2ProgramOnly)
{
    struct Case
    {
        const char* type;
        bool version2, translates;
    };
    const Case cases[] = {{".I", true, true}, {".I", false, false}, {"", true, false}, {".U", true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + (c.version2 ? " v2" : " v1"));
        const std::string t = c.type;
        ASSERT_TRUE(Load(kVertex + "literal 0x2 0 0 0\nMOV.MAIN O[o], I[p]\nSWITCH" + t + " I[p]\nCASE" + t +
                             " P[0]\nBRK\nDEFAULT\nBRK\nENDSWITCH",
                         kGLRStageVertex, kAllTextureSets, 0, c.version2));
        EXPECT_EQ(Translate() != nullptr, c.translates);
        if (c.translates)
        {
            EXPECT_EQ(Count(SHADER_OPCODE_SWITCH), 1u);
            EXPECT_EQ(Count(SHADER_OPCODE_CASE), 1u);
            EXPECT_EQ(Count(SHADER_OPCODE_DEFAULT), 1u);
        }
    }
}

TEST_F(Flow, ASwitchRunsTheCaseItsSelectorMatches)
{
    ASSERT_TRUE(Load(kVertex + "literal 0x2 0 0 0\nliteral 1.0 1.0 1.0 1.0\nliteral 2.0 2.0 2.0 2.0\n"
                               "MOV.MAIN O[o], P[2]\nSWITCH.I I[p]\nCASE.I P[0]\nMOV O[o], P[1]\nBRK\nENDSWITCH",
                     kGLRStageVertex, kAllTextureSets, 0, true));
    words[program.streamReader.GetHeader().ParameterOffset].Value |= uint64_t(2) << 3; // an integer literal
    ASSERT_NE(Translate(), nullptr);
    for (const uint32_t selector : {2u, 3u})
    {
        CIRInterpreter ir(*shader);
        ir.SetInput(0, SIRVec4::Ints(selector, 0, 0, 0));
        ASSERT_TRUE(ir.Run());
        EXPECT_EQ(ir.Output(0).F(0), selector == 2 ? 1.0f : 2.0f) << "selector " << selector;
    }
}

TEST_F(Flow, GeometryStreamOperationsEmitAndCutInOrder)
{
    ASSERT_TRUE(Load("output o position\n" + kSmall + "MOV.MAIN O[o], P[1]\nEMITVERTEX\nMOV O[o], P[2]\nEMITVERTEX\n"
                                                      "ENDPRIMITIVE",
                     kGLRStageGeometry, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader);
    ASSERT_TRUE(ir.Run());
    const auto& events = ir.StreamEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].outputs.at(0).F(0), 1.0f);
    EXPECT_EQ(events[1].outputs.at(0).F(0), 2.0f);
    EXPECT_TRUE(events[2].cut);
}

} // namespace
