// The per-instruction translation: operand translation and the scratch pool, the frame
// (conditional writes, destination swizzles, condition-code updates, the main-function start, the
// colour broadcast, the opcode hash), the moves and unary operations and the vector reductions.
// Values are checked by running the emitted IR in the test interpreter.
#include <gtest/gtest.h>

#include <cmath>

#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/TranslationFixture.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CIRInterpreter;
using shadertest::SIRVec4;

namespace
{

// Two bits pick the source of each destination component, with x in the lowest pair. 0x1B is 00 01
// 10 11 in binary, so x takes 3 (w), y takes 2 (z), z takes 1 (y) and w takes 0 (x).
constexpr uint8_t kWZYX = 0x1B;

// Adds register naming to the shared fixture. A typical test loads program text, patches the
// decoded words or the translation state where the text cannot express a case, translates by
// instruction index, and then compares the listing or runs the result.
class Translation : public shadertest::TranslationTest
{
protected:
    // Gives the listing name of a temporary, so 7 becomes "r7". Scratch, condition and address
    // registers get their numbers from the fixture, so expected listings are built at run time
    // instead of spelling those numbers out.
    std::string R(int32_t t) const
    {
        std::string name = "r";
        name += std::to_string(t);
        return name;
    }
};

// Operands -----------------------------------------------------------------------------------------

TEST_F(Translation, ALiteralIsFoldedIntoReorderedNegatedImmediates)
{
    // The swizzle is applied before the sign: (1, 2, 3, 4) read as wzyx is (4, 3, 2, 1), and
    // negating that gives the four immediates expected. Nothing is left for the operand's own
    // swizzle or negate modifier.
    ASSERT_TRUE(Load("temps 1\nliteral 1 2 3 4\nMOV T0, -P[0].wzyx"));
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("MOV r0, l(-4.0, -3.0, -2.0, -1.0)"));
}

TEST_F(Translation, AnIntegerLiteralOfAVersion2VariantIsNegatedInTwosComplement)
{
    // The final true makes this a version-2 program, in which integer literals stay integers.
    ASSERT_TRUE(Load("temps 1\nliteral 0x5 0x0 0x0 0x7\nMOV.I T0, -P[0]", kGLRStageVertex, true));
    // Marks the loaded literal as integer data. Negation must then work on the integer value: 5
    // becomes 0xFFFFFFFB, whereas a float negation would only flip the top bit and give
    // 0x80000005.
    constants[0].valueType = 2; // I
    ASSERT_TRUE(Translate(0));
    const CShaderInstruction ins = Appended(0);
    EXPECT_EQ(ins.GetSourceImmediateValue(0, 0), 0xFFFFFFFBu);
    EXPECT_EQ(ins.GetSourceImmediateValue(0, 3), 0xFFFFFFF9u);
    // The immediates already stand in their final order, so a swizzle left on the operand would
    // reorder them a second time.
    EXPECT_TRUE(ins.GetSourceRegister(0).GetSwizzle().IsIdentity());
}

TEST_F(Translation, AVersion1VariantConvertsAnIntegerLiteralToFloat)
{
    // 0xFFFFFFFE must be read as signed before the conversion: it is -2 and becomes -2.0, where an
    // unsigned reading would give about 4.29e9.
    ASSERT_TRUE(Load("temps 1\nliteral 0x5 0xFFFFFFFE 0x0 0x1\nMOV T0, P[0]"));
    constants[0].valueType = 2;
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("MOV r0, l(5.0, -2.0, 0.0, 1.0)"));
}

TEST_F(Translation, ARelativeConstantArraySourceAddsBasePositionAndOffset)
{
    ASSERT_TRUE(Load("temps 1\naddress 1\nlocal 0\nlocal 1\nMOV T0, P[1+A0.x-2]"));
    // The expected index is 5 + 1 - 2 = 4: the 5 that heads this entry, the position 1 within the
    // array, and the -2 written in the operand. Only the address register's x is left to add at
    // run time.
    constants[1] = GLRConstantEntry{5, 1, 1, 1, 2, 0, 16};
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("MOV r0, cb[0][" + R(AddressBase()) + ".x+4]"));
}

TEST_F(Translation, ScratchRequestsTakeTheLowestFreeRun)
{
    ASSERT_TRUE(Load("temps 1\nMOV T0, T0"));
    // Bits 0 to 10 mark eleven temporaries as taken. A run of three starting at 11 would also need
    // 13 and is refused, while a single request still gets 11, so a failed request must not use up
    // what is free.
    program.translation.scratchAllocated = 0x7FF; // scratch 0-10
    EXPECT_EQ(allocTemporaryRegister(shader, &variant, 3), kShdrNoTemporary);
    const uint16_t t = allocTemporaryRegister(shader, &variant, 1);
    EXPECT_EQ(t, FirstScratch() + 11);
    // The declaration reaches beyond the register handed out: 12 is declared although only 11 was
    // granted.
    EXPECT_TRUE(shader->GetTemporaryDeclarations()->IsDeclared(unsigned(FirstScratch() + 12)));
    releaseTemporaryRegister(&variant, t);
    // Releasing clears just the bit of the register given back. The mask was 0xFFF with 11 taken
    // and returns to 0x7FF, leaving the other owners' bits alone.
    EXPECT_EQ(program.translation.scratchAllocated, 0x7FFu);
}

TEST_F(Translation, TheDepthOutputKeepsOnlyX)
{
    // The list {8} maps the program's output to register 8. The MOV names all four components, so
    // the narrowing to x comes from the depth output itself.
    ASSERT_TRUE(Load("temps 1\noutput d depth\nMOV O[d], T0", kGLRStageFragment, false, {8}));
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("MOV o8.x, r0"));
}

TEST_F(Translation, ARelativeDestinationInATemporaryArrayKeepsPositionAndOffset)
{
    // The array covers T1 to T3 and is addressed through its first register. T2 is at position 1,
    // so the destination offset 1 gives +2 and the source offset 2 gives +3.
    ASSERT_TRUE(Load("temps 4\naddress 1\ntemparray 1 3\nMOV T2, T0\nMOV T0, T2"));
    SetDestinationRelative(0, 0, 0, 1);
    SetSourceRelative(1, 0, 0, 0, 2);
    ASSERT_TRUE(TranslateAll());
    const std::string a = R(AddressBase());
    EXPECT_EQ(Listing(), Canonical("MOV r1[" + a + ".x+2], r0\nMOV r0, r1[" + a + ".x+3]"));
}

TEST_F(Translation, AnArrayMemberWithoutRelativeAddressingIsTheArrayAtItsPosition)
{
    // T3 and T2 are members at positions 2 and 1 of the array that starts at T1, so they must be
    // written as r1[+2] and r1[+1] even with constant indices. T0 lies outside the array and stays
    // a plain register.
    ASSERT_TRUE(Load("temps 4\ntemparray 1 3\nMOV T3, T0\nMOV T0, T2"));
    ASSERT_TRUE(TranslateAll());
    EXPECT_EQ(Listing(), Canonical("MOV r1[+2], r0\nMOV r0, r1[+1]"));
}

// The scratch pool is empty after every successful operation, with and without the intermediate.
TEST_F(Translation, EveryOperationGivesItsScratchTemporariesBack)
{
    struct Case
    {
        const char* op;
        uint32_t components;
    };
    // The component count matters to the reductions, which choose their instructions by it. ANY of
    // one component emits nothing of its own, yet it must leave the pool empty as well.
    const Case ops[] = {{"MOV", 4}, {"ABS", 4}, {"CEI", 4}, {"FRC", 4}, {"FLR", 4}, {"FWD", 4}, {"SSG", 4},
                        {"NOT", 4}, {"SQT", 4}, {"RSQ", 4}, {"RCP", 4}, {"EX2", 4}, {"RAD", 4}, {"DEG", 4},
                        {"INVERSESQRT", 4}, {"ANY", 2}, {"ANY", 4}, {"ANY", 1}, {"ALL", 2}, {"ALL", 3},
                        {"ALL", 4}, {"LEN", 2}, {"LEN", 3}, {"LEN", 4}, {"NRM", 2}, {"NRM", 3}, {"NRM", 4}};
    // A plain write, a conditional write, and a condition that holds everywhere but carries a
    // swizzle. Together with the destination swizzle and the condition-code update they take the
    // frame through its different uses of scratch temporaries.
    const char* const forms[] = {"T0", "T0(GT0)", "T0(TR1.yxzw)"};
    // 27 operations times 3 forms, 2 swizzle settings and 2 condition-code settings make 324
    // programs.
    for (const Case& c : ops)
        for (const char* form : forms)
            for (bool swizzled : {false, true})
                for (const char* cc : {"", ".CC1"})
                {
                    // The target line makes the destination swizzle count. Without it the field is
                    // ignored, as AnAssemblyStreamHasNoDestinationSwizzle shows, and the swizzled
                    // half of the cases would repeat the plain half.
                    const std::string text = std::string("target 0x8B31\ntemps 2\n") + c.op + cc + " " + form + ", T1";
                    SCOPED_TRACE(text + (swizzled ? " with a destination swizzle" : "") + " of " +
                                 std::to_string(c.components));
                    ASSERT_TRUE(Load(text));
                    SetSourceComponents(0, 0, c.components);
                    if (swizzled)
                        SetDestinationSwizzle(0, kWZYX);
                    ASSERT_TRUE(Translate(0));
                    EXPECT_EQ(program.translation.scratchAllocated, 0u);
                    // The next case starts from empty translation state, so a temporary that was
                    // not given back is reported for the operation that kept it and not for those
                    // after it.
                    program.translation = {};
                }
}

// Conditional writes --------------------------------------------------------------------------------

class ConditionalWrite : public Translation
{
protected:
    // T1 after MOV T1(test), T0 with condition register 0 = (1, -1, 0, 2).
    SIRVec4 Run(const std::string& test, uint32_t options = 0, uint32_t stage = kGLRStageVertex)
    {
        // Returned when loading or translating goes wrong. The callers mostly expect 5 or a
        // multiple of 10, so zeros are unlikely to pass for a result.
        SIRVec4 none = {{0, 0, 0, 0}};
        // The appended 0 is the number of the condition register: "GT" becomes T1(GT0).
        if (!Load("temps 2\nMOV T1(" + test + "0), T0", stage))
            return none;
        program.translation.optionFlags = options;
        if (!Translate(0))
        {
            // The function returns a value, so the ASSERT macros, which return nothing, cannot be
            // used here. The failure is recorded and the function returns by hand.
            ADD_FAILURE() << "translation";
            return none;
        }
        CIRInterpreter run(*shader);
        run.SetTemporary(unsigned(Condition(0)), SIRVec4::Floats(1.0f, -1.0f, 0.0f, 2.0f));
        run.SetTemporary(0, SIRVec4::Floats(10.0f, 20.0f, 30.0f, 40.0f));
        // T1 starts at 5 in each component, a value T0 does not hold, so a component that was not
        // written can be told from one that was.
        run.SetTemporary(1, SIRVec4::Floats(5.0f, 5.0f, 5.0f, 5.0f));
        EXPECT_TRUE(run.Run());
        return run.Temporary(1);
    }
};

TEST_F(ConditionalWrite, WritesTheComponentsWhoseConditionHolds)
{
    struct Case
    {
        const char* test;
        unsigned comparison; // of the mask MOVC; 0 for TR and FL
        unsigned written;    // x = bit 0
    };
    // The masks follow from (1, -1, 0, 2). GE holds for x, z and w, which is 1 + 4 + 8 = 0xD; LE
    // holds for y and z, which is 2 + 4 = 0x6. Positive, negative and zero values are all present,
    // so no two tests share a mask.
    const Case cases[] = {{"EQ", SHADER_COMPARISON_EQ, 0x4}, {"GE", SHADER_COMPARISON_GE, 0xD},
                          {"GT", SHADER_COMPARISON_GT, 0x9}, {"LE", SHADER_COMPARISON_LE, 0x6},
                          {"LT", SHADER_COMPARISON_LT, 0x2}, {"NE", SHADER_COMPARISON_NE, 0xB},
                          {"TR", 0, 0xF},                     {"FL", 0, 0x0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.test);
        const SIRVec4 t1 = Run(c.test);
        // A written component k holds 10 * (k + 1), its value in T0; the others keep the 5 that
        // Run put in T1.
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(t1.F(k), ((c.written >> k) & 1u) ? 10.0f * float(k + 1) : 5.0f) << "component " << k;
        if (c.comparison != 0)
        {
            // Instruction 0 copies the condition register into the mask temporary, and instruction
            // 1 turns the copy into ones and zeros. TR and FL need no comparison and are judged by
            // their values alone.
            EXPECT_EQ(Appended(1).GetOpcode(), unsigned(SHADER_OPCODE_MOVC));
            EXPECT_EQ(Appended(1).GetHeader().GetComparison(), c.comparison);
        }
    }
}

TEST_F(ConditionalWrite, GreaterThanListsTheMaskThePredicateAndThePredicatedMove)
{
    Run("GT");
    // The intermediate takes the first scratch register and the mask the second, although the mask
    // is written first. MOVC turns (1, -1, 0, 2) into (1, 0, 0, 1), SETP compares that with 1.0,
    // and only the last move is predicated, so the operation itself runs for all components.
    const std::string t = R(FirstScratch()), m = R(FirstScratch() + 1), cc = R(Condition(0));
    EXPECT_EQ(Listing(), Canonical("MOV " + m + ", " + cc + "\nMOVC.gt " + m + ", " + m +
                                   ", l(0.0), l(1.0), l(0.0)\nSETP.eq p0, " + m + ", l(1.0)\nMOV " + t +
                                   ", r0\n(p0) MOV r1, " + t));
}

TEST_F(ConditionalWrite, AFirstWriteUnderNVFragmentProgramClearsTheUnselectedComponents)
{
    // T1 held 5 everywhere before the write. With this option set in a fragment program, y and z,
    // where GT fails, come out as 0 instead of 5, while x and w take 10 and 40.
    const SIRVec4 t1 = Run("GT", 1u << 8, kGLRStageFragment);
    EXPECT_FLOAT_EQ(t1.F(0), 10.0f);
    EXPECT_FLOAT_EQ(t1.F(1), 0.0f);
    EXPECT_FLOAT_EQ(t1.F(2), 0.0f);
    EXPECT_FLOAT_EQ(t1.F(3), 40.0f);
}

TEST_F(ConditionalWrite, ALaterWriteUnderNVFragmentProgramKeepsTheUnselectedComponents)
{
    ASSERT_TRUE(Load("temps 2\nMOV T1, T0\nMOV T1(GT0), T0", kGLRStageFragment));
    program.translation.optionFlags = 1u << 8;
    // The order matters: translating the unconditional move first is what makes the conditional
    // one a later write to T1.
    ASSERT_TRUE(Translate(0));
    ASSERT_TRUE(Translate(1));
    // A clear would show as an immediate in the first source with temporary 1 as the destination.
    // The mask instructions use immediates too, but in later sources and with other destinations,
    // so they do not trip the check.
    for (unsigned i = 0; i < AppendedCount(); ++i)
        EXPECT_FALSE(Appended(i).GetSourceRegister(0).GetFile() == SHADER_FILE_IMMEDIATE &&
                     Appended(i).GetDestinationRegister(0).GetRegister() == 1 &&
                     Appended(i).GetDestinationRegister(0).GetFile() == SHADER_FILE_TEMPORARY)
            << "instruction " << i << " clears T1";
}

// Condition-code updates ---------------------------------------------------------------------------

TEST_F(Translation, AConditionCodeUpdateOfAnOutputOrAddressCopiesTheIntermediate)
{
    // Neither an output nor an address register is an ordinary temporary, so the condition code
    // must get its value from the intermediate.
    for (const char* dst : {"O[p]", "A0"})
    {
        SCOPED_TRACE(dst);
        ASSERT_TRUE(Load(std::string("temps 1\naddress 1\noutput p position\nMOV.CC1 ") + dst + ", T0"));
        ASSERT_TRUE(Translate(0));
        CIRInterpreter run(*shader);
        run.SetTemporary(0, SIRVec4::Floats(1.0f, -2.0f, 0.0f, 3.0f));
        ASSERT_TRUE(run.Run());
        // The suffix .CC1 selects condition register 1. The checks take y and w, so a copy of x
        // alone or a lost sign would show.
        const SIRVec4 cc = run.Temporary(unsigned(Condition(1)));
        EXPECT_FLOAT_EQ(cc.F(1), -2.0f);
        EXPECT_FLOAT_EQ(cc.F(3), 3.0f);
    }
}

// The condition code takes the moved result, as the destination does (not the destination's other
// components).
TEST_F(Translation, AConditionCodeUpdateOfATemporaryTakesTheMovedResult)
{
    ASSERT_TRUE(Load("temps 2\nMOV.CC T1, T0"));
    ASSERT_TRUE(Translate(0));
    // The result goes to the scratch register first, and both T1 and the condition register are
    // copied from there. A bare .CC updates condition register 0.
    const std::string t = R(FirstScratch());
    EXPECT_EQ(Listing(), Canonical("MOV " + t + ", r0\nMOV r1, " + t + "\nMOV " + R(Condition(0)) + ", " + t));
}

// The frame ------------------------------------------------------------------------------------------

TEST_F(Translation, AWriteToADisabledColourBufferIsDroppedOutsideTheHash)
{
    ASSERT_TRUE(Load("temps 1\noutput c0 color 0\noutput c1 color 1\nMOV O[c1], T0", kGLRStageFragment));
    // The flags go by output, and c1 is the second one declared.
    outputFlags[1] = kGLRDisabledColorOutput;
    // Bit 27 of the key word stands for colour buffer 0 and the next buffers follow upwards, so
    // buffer 1 would be bit 28, which is clear here.
    variant.key.words[0] = 1ull << 27; // buffer 0 only
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(AppendedCount(), 0u);
    EXPECT_EQ(variant.opcodeHash, 0u);
}

TEST_F(Translation, EveryInstructionStepsTheOpcodeHash)
{
    // ADD contributes 31 and MOV contributes 0. A MOV alone would leave an empty hash at 0, so an
    // ADD has to come first for the second step to be seen: 31 * 65599 = 2033569.
    ASSERT_TRUE(Load("temps 2\nADD T0, T0, T1\nMOV T1, T0"));
    // The hash step comes before the operation, so ADD's own outcome does not matter here.
    (void)Translate(0);
    ASSERT_TRUE(Translate(1));
    EXPECT_EQ(variant.opcodeHash, 2033569u); // (0 * 65599 + 31) * 65599 + 0
}

TEST_F(Translation, AnInstructionWithoutSourcesReportsOneWord)
{
    ASSERT_TRUE(Load("temps 1\nTRANSPOSE T0"));
    // Both counters start at a value that is wrong for this instruction, so the test passes only
    // if Translate writes both.
    wordsAfterHeader = extraInstructions = 7;
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(wordsAfterHeader, 1u);
    EXPECT_EQ(extraInstructions, 0u);
}

TEST_F(Translation, DataTypeXFailsEvenWhereNothingIsEmitted)
{
    // TRANSPOSE emits nothing of its own, so its failure cannot come from a missing instruction;
    // the data type has to be refused before that.
    for (const char* text : {"temps 2\nMOV.X T0, T1", "temps 2\nTRANSPOSE.X T0, T1"})
    {
        SCOPED_TRACE(text);
        ASSERT_TRUE(Load(text));
        EXPECT_FALSE(Translate(0));
        EXPECT_EQ(AppendedCount(), 0u);
    }
}

TEST_F(Translation, TransposeWithADestinationSwizzleEmitsOnlyTheWriteBack)
{
    ASSERT_TRUE(Load("target 0x8B31\ntemps 2\nTRANSPOSE T0, T1"));
    SetDestinationSwizzle(0, kWZYX);
    ASSERT_TRUE(Translate(0));
    // The operation adds no instruction, but the frame still writes its intermediate back through
    // the swizzle.
    EXPECT_EQ(Listing(), Canonical("MOV r0, " + R(FirstScratch()) + ".wzyx"));
}

TEST_F(Translation, MoveComposesTheDestinationSwizzleIntoItsSource)
{
    ASSERT_TRUE(Load("target 0x8B31\ntemps 2\nMOV T0.xyw, T1.yzwx"));
    SetDestinationSwizzle(0, kWZYX);
    ASSERT_TRUE(Translate(0));
    // Each destination component looks up the destination swizzle first and the source swizzle
    // second. For x, wzyx gives w, and the w of yzwx is x; in the same way y gets w, z gets z and
    // w gets y, hence xwzy. The write mask xyw stays as it is.
    EXPECT_EQ(Listing(), Canonical("MOV r0.xyw, r1.xwzy"));
    // With the swizzle folded into the source, the move needs no intermediate, so no scratch
    // register may even be declared.
    EXPECT_EQ(program.translation.scratchDeclared, 0u);
}

TEST_F(Translation, OtherOperationsWriteASwizzledDestinationThroughTheIntermediate)
{
    ASSERT_TRUE(Load("target 0x8B31\ntemps 2\nFRC T0, T1"));
    SetDestinationSwizzle(0, kWZYX);
    ASSERT_TRUE(Translate(0));
    const std::string t = R(FirstScratch());
    // FRC works on unswizzled components in the intermediate, and the swizzle is applied by the
    // move that follows.
    EXPECT_EQ(Listing(), Canonical("FRC " + t + ", r1\nMOV r0, " + t + ".wzyx"));
}

TEST_F(Translation, ASingleColourOutputIsBroadcastToEveryEnabledBuffer)
{
    ASSERT_TRUE(Load("temps 1\noutput c color 0\nMOV O[c], T0", kGLRStageFragment));
    variant.key.words[0] = (1ull << 27) | (1ull << 29); // buffers 0 and 2
    // The program declares one colour output, so the register for buffer 2 has to be declared here
    // before the broadcast can write to it.
    shader->DeclareOutput(2, SHADER_USAGE_COLOR, 2, SHADER_MASK_XYZW);
    ASSERT_TRUE(Translate(0));
    const std::string b = R(BroadcastTemporary());
    // The colour is kept in a temporary and copied from there to each enabled buffer. Buffer 1 is
    // off in the key and gets no move.
    EXPECT_EQ(Listing(), Canonical("MOV " + b + ", r0\nMOV o0, " + b + "\nMOV o2, " + b));
    CIRInterpreter run(*shader);
    run.SetTemporary(0, SIRVec4::Floats(0.25f, 0.5f, 0.75f, 1.0f));
    ASSERT_TRUE(run.Run());
    EXPECT_FLOAT_EQ(run.Output(0).F(1), 0.5f);
    EXPECT_FLOAT_EQ(run.Output(2).F(2), 0.75f);
}

TEST_F(Translation, TheMainFunctionStartClearsTheNVRegisters)
{
    ASSERT_TRUE(Load("temps 1\nMOV T0, T0"));
    // Sets the bit in the instruction's first word that marks the start of the main function; the
    // clears hang on it as well as on the option flag.
    words[WordOf(0)].Value |= 1u << 14;
    program.translation.optionFlags = 1u << 11; // NV_vertex_program3
    program.translation.addressStackPointer = 0;
    ASSERT_TRUE(Translate(0));
    // The program's temporary and both condition registers are cleared before the instruction's
    // own move. Clearing after it would wipe out its result.
    EXPECT_EQ(Listing(), Canonical("MOV r0, l(0)\nMOV " + R(Condition(0)) + ", l(0)\nMOV " + R(Condition(1)) +
                                   ", l(0)\nMOV r0, r0"));
}

// Moves ----------------------------------------------------------------------------------------------

TEST_F(Translation, AMatrixMoveWritesEachColumnToItsOwnRegister)
{
    ASSERT_TRUE(Load("temps 6\nMOV T3, T0"));
    // Three columns starting at T3 fill r3 to r5 from r0 to r2, which is why the program declares
    // six temporaries.
    SetDestinationMatrix(0, 3);
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("MOV r3, r0\nMOV r4, r1\nMOV r5, r2"));
}

TEST_F(Translation, MoveKeepsItsOpcodeForEveryDataType)
{
    for (const char* t : {"F", "I", "U", "B"})
    {
        SCOPED_TRACE(t);
        ASSERT_TRUE(Load(std::string("temps 2\nMOV.") + t + " T0, T1", kGLRStageVertex, true));
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MOV));
    }
}

// Values -------------------------------------------------------------------------------------------

class Values : public Translation
{
protected:
    // T0 after `op T0, source` with input a, the source read with `components`.
    SIRVec4 Value(const std::string& op, const SIRVec4& input, uint32_t components = 4,
                  const std::string& source = "I[a]")
    {
        return Single(op, "T0, " + source, {input}, components);
    }
};

TEST_F(Values, ReciprocalSquareRootsTakeTheAbsoluteValue)
{
    for (const char* op : {"RSQ", "INVERSESQRT"})
    {
        SCOPED_TRACE(op);
        // The x input is -4, and 1 / sqrt(4) is 0.5; without the absolute value the root would not
        // be a number.
        EXPECT_FLOAT_EQ(Value(op, SIRVec4::Floats(-4.0f, 4.0f, 0.25f, -0.25f)).F(0), 0.5f);
    }
    // A negated source is still read positive.
    EXPECT_FLOAT_EQ(Value("RSQ", SIRVec4::Floats(4.0f, 1.0f, 1.0f, 1.0f), 4, "-I[a]").F(0), 0.5f);
}

TEST_F(Values, SingleSourceOperations)
{
    struct Case
    {
        const char* op;
        SIRVec4 in;
        float out[4];
    };
    // Negative fractions tell apart operations that agree on positive input: FRC of -1.25 is -1.25
    // - (-2) = 0.75, and FLR of -1.5 is -2 where truncation would give -1. NOT is 1 - x, so -1
    // gives 2. EXPECT_FLOAT_EQ treats both zeros as equal, so the sign of CEI's zero for -0.5 does
    // not matter.
    const Case cases[] = {
        {"CEI", SIRVec4::Floats(-1.5f, 1.2f, 2.0f, -0.5f), {-1.0f, 2.0f, 2.0f, 0.0f}},
        {"FLR", SIRVec4::Floats(-1.5f, 1.2f, 2.0f, -0.5f), {-2.0f, 1.0f, 2.0f, -1.0f}},
        {"FRC", SIRVec4::Floats(-1.25f, 1.5f, 2.0f, 0.75f), {0.75f, 0.5f, 0.0f, 0.75f}},
        {"SSG", SIRVec4::Floats(-3.0f, 0.0f, 2.0f, -0.5f), {-1.0f, 0.0f, 1.0f, -1.0f}},
        {"NOT", SIRVec4::Floats(0.0f, 1.0f, 0.25f, -1.0f), {1.0f, 0.0f, 0.75f, 2.0f}},
        {"ABS", SIRVec4::Floats(-3.0f, 0.0f, 2.0f, -0.5f), {3.0f, 0.0f, 2.0f, 0.5f}},
        {"SQT", SIRVec4::Floats(4.0f, 9.0f, 0.25f, 1.0f), {2.0f, 3.0f, 0.5f, 1.0f}},
        {"RCP", SIRVec4::Floats(4.0f, -2.0f, 0.5f, 1.0f), {0.25f, -0.5f, 2.0f, 1.0f}},
        {"EX2", SIRVec4::Floats(3.0f, -1.0f, 0.0f, 0.5f), {8.0f, 0.5f, 1.0f, 1.4142135f}},
        {"RAD", SIRVec4::Floats(180.0f, 90.0f, 0.0f, -360.0f), {3.1415927f, 1.5707964f, 0.0f, -6.2831855f}},
        {"DEG", SIRVec4::Floats(3.1415927f, 0.0f, 1.0f, -1.0f), {180.0f, 0.0f, 57.29578f, -57.29578f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.op);
        const SIRVec4 r = Value(c.op, c.in);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(r.F(k), c.out[k]) << "component " << k;
    }
}

TEST_F(Values, ReductionsOverTheSourceComponents)
{
    struct Case
    {
        const char* op;
        uint32_t components;
        SIRVec4 in;
        float x;
    };
    // The components beyond the count are chosen to spoil the result if they were read. ALL is a
    // product, so the trailing 0 after 2 * 3 * 5 = 30 would turn it into 0; LEN of (2, 3, 6) is
    // the root of 4 + 9 + 36 = 49, and the 7 in w would raise it.
    const Case cases[] = {
        {"ANY", 2, SIRVec4::Floats(0.0f, 1.0f, 1.0f, 1.0f), 1.0f},
        {"ANY", 3, SIRVec4::Floats(1.0f, 1.0f, 1.0f, 1.0f), 1.0f}, // saturated, not 3
        {"ANY", 4, SIRVec4::Floats(0.0f, 0.0f, 0.0f, 0.0f), 0.0f},
        {"ALL", 4, SIRVec4::Floats(2.0f, 3.0f, 0.0f, 4.0f), 0.0f},
        {"ALL", 4, SIRVec4::Floats(2.0f, 3.0f, 5.0f, 4.0f), 120.0f},
        {"ALL", 3, SIRVec4::Floats(2.0f, 3.0f, 5.0f, 0.0f), 30.0f},
        {"ALL", 2, SIRVec4::Floats(2.0f, 3.0f, 0.0f, 0.0f), 6.0f},
        {"LEN", 2, SIRVec4::Floats(3.0f, 4.0f, 7.0f, 7.0f), 5.0f},
        {"LEN", 3, SIRVec4::Floats(2.0f, 3.0f, 6.0f, 7.0f), 7.0f},
        {"LEN", 4, SIRVec4::Floats(1.0f, 1.0f, 1.0f, 1.0f), 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + " of " + std::to_string(c.components));
        EXPECT_FLOAT_EQ(Value(c.op, c.in, c.components).F(0), c.x);
    }
}

TEST_F(Values, NormaliseOfThreeComponents)
{
    // The length comes from x, y and z: the root of 9 + 0 + 16 is 5, giving 3 / 5 and 4 / 5. The 9
    // in w must not count.
    const SIRVec4 r = Value("NRM", SIRVec4::Floats(3.0f, 0.0f, 4.0f, 9.0f), 3);
    EXPECT_FLOAT_EQ(r.F(0), 0.6f);
    EXPECT_FLOAT_EQ(r.F(1), 0.0f);
    EXPECT_FLOAT_EQ(r.F(2), 0.8f);
    // Three components take a sequence of three instructions, while two and four have one of their
    // own.
    EXPECT_EQ(AppendedCount(), 3u);
}

TEST_F(Translation, ReductionsOfOneComponentEmitNothing)
{
    for (const char* op : {"ANY", "ALL"})
    {
        SCOPED_TRACE(op);
        ASSERT_TRUE(Load(std::string("temps 2\n") + op + " T0, T1"));
        SetSourceComponents(0, 0, 1);
        // Translation succeeds although nothing is emitted, unlike LEN and NRM of one component,
        // which fail.
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(AppendedCount(), 0u);
    }
}

TEST_F(Translation, NormaliseOfTwoOrFourComponentsIsOneInstruction)
{
    for (uint32_t n : {2u, 4u})
    {
        ASSERT_TRUE(Load("temps 2\nNRM T0, T1"));
        SetSourceComponents(0, 0, n);
        ASSERT_TRUE(Translate(0));
        // The opcode depends on the source's component count, not on the four components of the
        // registers named in the text.
        EXPECT_EQ(Listing(), Canonical(n == 2 ? "NRM2 r0, r1" : "NRM4 r0, r1"));
    }
}

TEST_F(Translation, Exp2KeepsItsOpcodeForIntegerData)
{
    ASSERT_TRUE(Load("temps 2\nEX2.I T0, T1", kGLRStageVertex, true));
    ASSERT_TRUE(Translate(0));
    // The integer type does not stop EX2, whereas FLR.I in the same kind of program is refused.
    EXPECT_EQ(Listing(), Canonical("EXP2 r0, r1"));
}

// An operation without an instruction for its data type fails at once: nothing that means no
// instruction reaches the shader.
TEST_F(Translation, AnOperationWithoutAnOpcodeFailsAtOnce)
{
    struct Case
    {
        const char* op;
        bool version2;
        uint32_t components;
    };
    // The version and the type decide together: ABS.I is refused here in a version-1 program but
    // is translated in a version-2 one, where ABS.U is still refused.
    const Case cases[] = {{"ABS.I", false, 4}, {"ABS.U", true, 4}, {"FLR.I", true, 4}, {"RSQ.U", true, 4},
                          {"LEN", false, 1},   {"NRM", false, 1},  {"SSG.I", true, 4}, {"ANY.I", true, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.op);
        ASSERT_TRUE(Load(std::string("temps 2\n") + c.op + " T0, T1", kGLRStageVertex, c.version2));
        SetSourceComponents(0, 0, c.components);
        EXPECT_FALSE(Translate(0));
        // A failed operation may have appended instructions before it gave up; each of them must
        // carry a real opcode.
        for (unsigned i = 0; i < AppendedCount(); ++i)
            EXPECT_NE(Appended(i).GetOpcode(), 0u);
    }
}

TEST_F(Translation, IntegerAbsoluteValueOfAVersion2Program)
{
    ASSERT_TRUE(Load("temps 2\nABS.I T0, T1", kGLRStageVertex, true));
    ASSERT_TRUE(Translate(0));
    // Reads as r1 < 0 ? -r1 : r1, with the comparison and the negation both done on integers.
    EXPECT_EQ(Listing(), Canonical("IMOVC.lt r0, r1, l(0), -r1, r1"));
    CIRInterpreter run(*shader);
    // 0xFFFFFFFD is -3 and gives 3. 0x80000001 is the lowest value whose absolute value still
    // fits, 0x7FFFFFFF.
    run.SetTemporary(1, SIRVec4::Ints(0xFFFFFFFDu, 4, 0, 0x80000001u));
    ASSERT_TRUE(run.Run());
    const SIRVec4 r = run.Temporary(0);
    EXPECT_EQ(r.w[0], 3u);
    EXPECT_EQ(r.w[1], 4u);
    EXPECT_EQ(r.w[3], 0x7FFFFFFFu);
}

TEST_F(Translation, CeilingOfIntegerDataInAVersion2ProgramIsTwoMoves)
{
    ASSERT_TRUE(Load("temps 2\nCEI.I T0, T1", kGLRStageVertex, true));
    ASSERT_TRUE(Translate(0));
    const std::string t = R(FirstScratch());
    // Negating twice returns the integer: 5 becomes -5 and then 5 again. This is ceil(x) =
    // -floor(-x) with nothing to round in between.
    EXPECT_EQ(Listing(), Canonical("MOV " + t + ", -r1\nMOV r0, -" + t));
}

TEST_F(Translation, AnAssemblyStreamHasNoDestinationSwizzle)
{
    // The field is filled for GLSL targets only; elsewhere whatever it holds is not a swizzle.
    ASSERT_TRUE(Load("temps 2\nFRC T0, T1"));
    // Read as a swizzle, 0 would be xxxx and would force an intermediate and a second move, so a
    // single FRC shows that the field was ignored.
    SetDestinationSwizzle(0, 0x00);
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("FRC r0, r1"));
}

class NotOperation : public Translation
{
protected:
    // `NOT.type T0, T1` in a version-2 program whose T1 is declared with `declared`.
    bool TranslateNot(const char* type, uint32_t declared)
    {
        if (!Load(std::string("temps 2\nNOT.") + type + " T0, T1", kGLRStageVertex, true))
            return false;
        // The second temporary declaration belongs to T1, and its type starts at bit 3: a declared
        // type of 4 sets 0x20. The value is ORed in, so it relies on the field being zero after
        // loading.
        words[program.streamReader.GetHeader().TemporaryOffset + 1].Value |= uint64_t(declared) << 3;
        return Translate(0);
    }
};

TEST_F(NotOperation, AnIntegerDeclaredSourceTakesTheIntegerNot)
{
    ASSERT_TRUE(TranslateNot("U", 4));
    // The result is a bitwise complement: 0xF0F0F0F0 becomes 0x0F0F0F0F, and all ones become 0.
    EXPECT_EQ(Listing(), Canonical("NOT r0, r1"));
    CIRInterpreter run(*shader);
    run.SetTemporary(1, SIRVec4::Ints(0, 0xF0F0F0F0u, 1, 0xFFFFFFFFu));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Temporary(0).w[1], 0x0F0F0F0Fu);
    EXPECT_EQ(run.Temporary(0).w[3], 0u);
}

TEST_F(NotOperation, FloatDataOfAnIntegerDeclaredSourceHasNoOpcodeAndFails)
{
    // The instruction's type alone does not decide the form. Float data read from a temporary
    // declared as integer fits neither the bitwise form nor the subtraction.
    EXPECT_FALSE(TranslateNot("F", 4));
    EXPECT_EQ(AppendedCount(), 0u);
}

TEST_F(NotOperation, AFloatDeclaredSourceIsOneMinusTheSource)
{
    ASSERT_TRUE(TranslateNot("F", 0));
    EXPECT_EQ(Listing(), Canonical("ADD r0, -r1, l(1.0)"));
}

TEST_F(Translation, OutputWritesAreRedirectedFirstMatchWins)
{
    struct Case
    {
        const char* name;
        // The register that Load assigns to the program's single output. Some redirections go by
        // this number and others by the output's index, which is 0 in each case.
        int32_t mapped;
        void (*set)(GLRProgramTranslation&);
        const char* expected;
    };
    // In most cases the write goes to r1 instead of the output. The clip vertex uses clipTemporary
    // itself (1), while the clip distance lands one past it (0 + 1). The clamped colours keep
    // their output register and gain saturation instead.
    const Case cases[] = {
        {"dropped", int32_t(kGLRDroppedOutput), [](GLRProgramTranslation& f) { f.droppedOutputTemporary = 1; },
         "MOV r1, r0"},
        {"clip vertex", 3, [](GLRProgramTranslation& f) { f.clipVertexOutput = 0, f.clipTemporary = 1; }, "MOV r1, r0"},
        {"clip distance", 3, [](GLRProgramTranslation& f) { f.clipDistanceOutput = 0, f.clipTemporary = 0; },
         "MOV r1, r0"},
        {"point size", 1, [](GLRProgramTranslation& f) { f.pointSizeReplacement = 1; }, "MOV r1, r0"},
        {"colour 0", 0, [](GLRProgramTranslation& f) { f.color0Replacement = 1; }, "MOV r1, r0"},
        {"clamped front colour", 2, [](GLRProgramTranslation& f) { f.clampFrontColor = 1; }, "MOV_sat o2, r0"},
        {"clamped secondary colour", 5, [](GLRProgramTranslation& f) { f.clampSecondaryColor = 1; },
         "MOV_sat o5, r0"},
        // The secondary flag alone does not clamp a front colour.
        {"unclamped front colour", 3,
         [](GLRProgramTranslation& f) { f.clampFrontColor = 0, f.clampSecondaryColor = 1; }, "MOV o3, r0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load("temps 2\noutput o attrib 0\nMOV O[o], T0", kGLRStageVertex, false, {c.mapped}));
        // Runs between Load and Translate, so it changes the state that belongs to the loaded
        // program.
        c.set(program.translation);
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(Listing(), Canonical(c.expected));
    }
}

TEST_F(Translation, AGeometryInputNamesItsVertex)
{
    ASSERT_TRUE(Load("temps 2\ninput a attrib 0\nMOV T0, I[a]", kGLRStageGeometry));
    program.translation.geometryUseFixedVertex = 1;
    program.translation.geometryFixedVertex = 2;
    ASSERT_TRUE(Translate(0));
    // The same instruction is translated a second time into the same shader, so the listing holds
    // both forms: the constant vertex 2 first, then the vertex index read from the x of temporary
    // 1.
    program.translation.geometryUseFixedVertex = 0;
    program.translation.geometryVertexTemporary = 1;
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), Canonical("MOV r0, v0@[+2]\nMOV r0, v0@[r1.x]"));
}

} // namespace
