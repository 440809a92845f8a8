// The channel-parallel and channel-serial ALU lines of LIRText and their runs in the LIR interpreter:
// families, opcodes, modifiers, saturation, swizzles, replicated scalars and predicated partial writes.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Checks that LIR text lines assemble into instructions with the expected fields, that lines which
// do not fit are refused with a position, and that a small program computes words worked out by
// hand. The text tests take single lines through AssembleLine and compare the result with a table
// row; accepted lines are also dumped and must match their source text exactly. The run test
// assembles a whole program, interprets it and compares raw bits. All of them share this one
// constant assembler, so no test depends on another having run.
const CLIRText kText(3);

// Goes from text to instruction to text and back to a second instruction. Because the dump must
// equal the input character for character, a new row has to be written in exactly the form Dump
// prints.
TEST(RealALUText, LinesMakeTheFamiliesAndPrintBack)
{
    // negate, absolute and swizzle describe register source 0 only, so the row with -r3 as its
    // second source expects negate false; that minus sign is covered by the dump comparison. A
    // swizzle holds two bits per channel with x lowest: .yzwx selects 1, 2, 3, 0, which packs to
    // 0x39, and the identity .xyzw packs to 0xE4.
    struct SCase
    {
        const char* line;
        uint32_t family;
        uint32_t opcode;
        bool negate;
        bool absolute;
        bool saturate;
        uint32_t swizzle;
    };
    const SCase cases[] = {
        {"r2 = cp.imov -r1.yzwx", GEN4_LIR_CP_ALU, GEN4_CPIL_IMOV, true, false, false, 0x39},
        {"r2 = cp.fmov.sat |r1|", GEN4_LIR_CP_ALU, GEN4_CPIL_FMOV, false, true, true, 0xE4},
        {"r2 = cp.fadd -|r1.xxyy|, r3", GEN4_LIR_CP_ALU, GEN4_CPIL_FADD, true, true, false, 0x50},
        {"r2 = cs.iadd r1, -r3", GEN4_LIR_CS_ALU, GEN4_CSIL_ADD_D, false, false, false, 0xE4},
        {"r2 = cs.fmul.sat r1, r3", GEN4_LIR_CS_ALU, GEN4_CSIL_MUL_F, false, false, true, 0xE4},
        {"(!f3) r2.xz = cp.iadd r1, r3, +r9<yw>", GEN4_LIR_CP_ALU, GEN4_CPIL_IADD, false, false, false, 0xE4},
        {"r2 = cp.imov r1^s2", GEN4_LIR_CP_ALU, GEN4_CPIL_IMOV, false, false, false, 0xE4},
        // A predicate read through a swizzle (every channel under f3.z); source 0 keeps the identity.
        {"(f3.zzzz) r2 = cp.imov r1, +r9", GEN4_LIR_CP_ALU, GEN4_CPIL_IMOV, false, false, false, 0xE4},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string error;
        CGen4LIRInstruction* made = kText.AssembleLine(c.line, error);
        ASSERT_NE(nullptr, made) << error;
        EXPECT_EQ(c.family, static_cast<uint32_t>(made->m_Type));
        const auto* cp = dynamic_cast<const CGen4CPALUInstruction*>(made);
        const auto* cs = dynamic_cast<const CGen4CSALUInstruction*>(made);
        // The two families have separate opcode enums, so both are widened to uint32_t to share
        // one table column; the family check above tells equal numbers apart.
        EXPECT_EQ(c.opcode, cp != nullptr ? static_cast<uint32_t>(cp->GetOpcode()) : static_cast<uint32_t>(cs->GetOpcode()));
        EXPECT_EQ(c.negate, made->GetSourceNegate(0));
        EXPECT_EQ(c.absolute, made->GetSourceAbsolute(0));
        EXPECT_EQ(c.saturate, made->GetDestinationSaturate(0));
        // RegSource(0) maps the first register source to its swizzle slot. Slot 0 cannot be used
        // directly, because in a predicated instruction it belongs to the predicate.
        EXPECT_EQ(c.swizzle, made->m_pSwizzle[made->RegSource(0)]);
        // The (!f3) row is predicated too but has no predicate swizzle, so the text search narrows
        // this check to the f3.zzzz row. Selecting z, which is 2, in all four channels gives 0xAA.
        if (made->IsPredicateInstruction() && std::string(c.line).find("zzzz") != std::string::npos)
        {
            EXPECT_EQ(0xAAu, made->m_pSwizzle[0]);
        }
        EXPECT_EQ(c.line, kText.Dump(*made));
        std::string back;
        CGen4LIRInstruction* again = kText.AssembleLine(kText.Dump(*made), back);
        ASSERT_NE(nullptr, again) << back;
        // The second instruction is built from the dump alone, so a field that the dump drops
        // shows up here as a difference between the two.
        EXPECT_EQ("", DifferingField(*made, *again));
        CGen4LIRInstruction::Delete(again);
        CGen4LIRInstruction::Delete(made);
    }
}

// Several of these lines are near misses of accepted ones: .sat assembles on cp.fmov but not on
// cp.imov, and cp.iadd with one register needs a starred immediate to complete it.
TEST(RealALUText, LinesThatDoNotFitFail)
{
    for (const char* line : {"r2 = cp.imov.sat r1", "r2 = cp.fsub r1, r3", "r2 = cp r1", "r2 = cp.iadd r1",
                             "r2 = cs.fmov r1, r3", "f2 = cp.imov r1", "r2 = cp.imov.sat.x r1"})
    {
        std::string error;
        EXPECT_EQ(nullptr, kText.AssembleLine(line, error)) << line;
        // rfind with start position 0 can match only at the beginning, so it yields 0 exactly when
        // the message starts with this prefix. The rest of the message is left open here.
        EXPECT_EQ(0u, error.rfind("line 1, column ", 0)) << line << ": " << error;
    }
}

// A starred imm entry makes the source at its place an immediate; the register sources fill the other places.
TEST(RealALUText, ImmediateSourcesTakeTheirPlaces)
{
    // Immediates are written as decimal words, whatever the operand type: 1065353216 is
    // 0x3F800000, the bits of 1.0f, and 3221225472 is 0xC0000000, the bits of -2.0f.
    struct SCase
    {
        const char* line;
        uint32_t regSources;
        uint32_t immediateAt; // the one starred place
        uint32_t value;
        // Register sources are counted apart from operand places: in the row with imm=*16,0 the
        // immediate takes place 0 and r3, at place 1, is still register source 0.
        bool negate; // of register source 0
    };
    const SCase cases[] = {
        {"r2 = cs.fadd r1 imm=0,*1065353216", 1, 1, 0x3F800000u, false},
        {"r2 = cs.fadd -r1 imm=0,*3221225472", 1, 1, 0xC0000000u, true},
        {"r2 = cs.iadd r3 imm=*16,0", 1, 0, 16, false},
        {"r2 = cp.iadd r1 imm=0,*4", 1, 1, 4, false},
        {"f4 = cs.fcmp.ne r1 imm=0,*0", 1, 1, 0, false},
        {"r2 = cs.fmul r1 imm=*1073741824,0", 1, 0, 0x40000000u, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string error;
        CGen4LIRInstruction* made = kText.AssembleLine(c.line, error);
        ASSERT_NE(nullptr, made) << error;
        EXPECT_EQ(c.regSources, made->m_RegSourceCount);
        // Asserted rather than expected, since the checks below index the immediates at this
        // place.
        ASSERT_GT(made->m_ImmediateCount, c.immediateAt);
        EXPECT_TRUE(made->m_ImmediateSources.Test(c.immediateAt));
        // The expression 1 - immediateAt names the other place of a two-source operation, so rows
        // here must use operations with exactly two sources.
        EXPECT_FALSE(made->m_ImmediateSources.Test(1 - c.immediateAt));
        EXPECT_EQ(c.value, made->m_pImmediates[c.immediateAt]);
        if (c.regSources != 0)
        {
            EXPECT_EQ(c.negate, made->GetSourceNegate(0));
        }
        EXPECT_EQ(c.line, kText.Dump(*made));
        CGen4LIRInstruction::Delete(made);
    }
}

TEST(RealALUText, ImmediateSourcesThatDoNotFitFail)
{
    // An unstarred entry does not count as a source, so imm=0,5 leaves cs.fadd with one, while two
    // registers plus a star make three. Entry numbers in the messages count from zero, and the
    // column is that of the first entry after "imm=", not of the offending one. In the last row
    // the entry beyond the operation's places is reported ahead of the source count.
    const std::pair<const char*, const char*> cases[] = {
        {"r2 = cs.fadd r1, r3 imm=0,*5", "line 1, column 6: 'cs.fadd' takes 2 sources"},
        {"r2 = cs.fadd r1 imm=0,5", "line 1, column 6: 'cs.fadd' takes 2 sources"},
        {"r2 = cs.fmov imm=0,*5", "line 1, column 18: imm entry 1 is no source of 'cs.fmov'"},
        {"f4 = cs.fcmp.ne r1, r2 imm=0,*0", "line 1, column 6: a comparison takes two sources"},
        {"r2 = cs.fadd r1 imm=*1,*2,*3", "line 1, column 21: imm entry 2 is no source of 'cs.fadd'"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_EQ(nullptr, kText.AssembleLine(c.first, error)) << c.first;
        EXPECT_EQ(c.second, error) << c.first;
    }
}

// The channel-parallel comparisons: opcode by type, the comparison, source 0's modifiers and
// swizzle, an immediate source 1; each prints back as it was written.
TEST(RealALUText, ChannelParallelComparisons)
{
    struct SCase
    {
        const char* line;
        uint32_t opcode;
        SHADER_COMPARISON how;
        bool negate;
        uint32_t swizzle;
        bool immediate; // source 1, of 0
    };
    // The .yxwz row selects 1, 0, 3, 2 and so packs to 0xB1; .xxxx packs to 0x00.
    const SCase cases[] = {
        {"f4 = cp.fcmp.gt r1, r2", GEN4_CPIL_FCMP, SHADER_COMPARISON_GT, false, 0xE4, false},
        {"f4 = cp.icmp.ne r1.xxxx imm=0,*0", GEN4_CPIL_ICMP, SHADER_COMPARISON_NE, false, 0x00, true},
        {"f4 = cp.ucmp.le -r1.yxwz imm=0,*0", GEN4_CPIL_UCMP, SHADER_COMPARISON_LE, true, 0xB1, true},
        {"f4 = cp.icmp.eq r1, r2", GEN4_CPIL_ICMP, SHADER_COMPARISON_EQ, false, 0xE4, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string error;
        CGen4LIRInstruction* made = kText.AssembleLine(c.line, error);
        ASSERT_NE(nullptr, made) << error;
        const auto* cp = dynamic_cast<const CGen4CPComparisonInstruction*>(made);
        ASSERT_NE(nullptr, cp);
        EXPECT_EQ(GEN4_LIR_CP_COMPARISON, made->m_Type);
        EXPECT_EQ(c.opcode, static_cast<uint32_t>(cp->GetOpcode()));
        EXPECT_EQ(c.how, cp->GetComparison());
        EXPECT_EQ(c.negate, made->GetSourceNegate(0));
        EXPECT_EQ(c.swizzle, made->m_pSwizzle[made->RegSource(0)]);
        // The size test comes first so that Test(1) is not asked about a place the set does not
        // have when a comparison has registers only.
        EXPECT_EQ(c.immediate, made->m_ImmediateSources.GetSize() > 1 && made->m_ImmediateSources.Test(1));
        EXPECT_EQ(1u, made->m_FlagDestCount);
        EXPECT_EQ(c.line, kText.Dump(*made));
        CGen4LIRInstruction::Delete(made);
    }
    // Column 6 is where the operation name starts after "f4 = "; the "(f3) " prefix moves it to
    // 11. A missing comparison and a surplus suffix after a valid one give the same message.
    const std::pair<const char*, const char*> rejected[] = {
        {"f4 = cp.fcmp r1, r2", "line 1, column 6: 'cp.fcmp' takes one of .gt .eq .ge .lt .ne .le"},
        {"f4 = cp.icmp.ne.x r1, r2", "line 1, column 6: 'cp.icmp' takes one of .gt .eq .ge .lt .ne .le"},
        {"f4 = cp.fcmp.gt r1", "line 1, column 6: a comparison takes two register sources"},
        {"f4 = cp.fcmp.gt r1, r2 imm=0,*0", "line 1, column 6: a comparison takes two register sources"},
        {"f4 = cp.fcmp.gt r1 imm=0,0,*0", "line 1, column 24: imm entry 2 is no source of 'cp.fcmp'"},
        {"r4 = cp.icmp.ne r1, r2", "line 1, column 6: a comparison takes one flag destination"},
        {"(f3) f4 = cp.icmp.ne r1, r2", "line 1, column 11: a comparison is neither flow control nor predicated"},
    };
    for (const auto& c : rejected)
    {
        std::string error;
        EXPECT_EQ(nullptr, kText.AssembleLine(c.first, error)) << c.first;
        EXPECT_EQ(c.second, error) << c.first;
    }
}

// Copies the bit pattern, so results are compared as words. A float comparison would treat 0.0 and
// -0.0 as equal and would never match a NaN.
uint32_t Bits(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// The words worked out by hand from the instruction definitions.
TEST(RealALURun, ModifiersByTypeSaturationSwizzlesReplicatesAndPredicatedWrites)
{
    // r9 is copied into r12 before the predicated write so that channels left alone hold known
    // values. f30 is set for y and w, where r1 is negative; w lies outside the .xyz mask and x and
    // z have a clear flag, so only y takes its word from r5.
    const SRandomProgram program = Program("func 0:\n"
                                           "r4 = cp.fmov -r0\n"
                                           "r5 = cp.imov -r1\n"
                                           "r6 = cp.fmov |r2|\n"
                                           "r7 = cp.fmov.sat r3\n"
                                           "r8 = cs.iadd r1^s2, r1\n"
                                           "r9 = cp.imov r1.yzwx\n"
                                           "r11 = movi 0\n"
                                           "f30 = cmp r1, r11\n"
                                           "r12 = cp.imov r9\n"
                                           "(f30) r12.xyz = cp.imov r5\n"
                                           "r13 = cp.fadd r0, -r2\n"
                                           "out r4, r5, r6, r7, r8, r9, r12, r13\n",
                                           {0});
    STestFunctionList made(kText, program);
    ASSERT_NE(nullptr, made.list);
    const uint32_t nan = 0x7FC00000u;
    // Rows are r0 to r3, columns x to w. Edge values are included on purpose of the checks: -0.0
    // for the float absolute, 0x80000000, which integer negation maps to itself, and a NaN for
    // saturation.
    const uint32_t inputs[4][4] = {
        {Bits(1.5f), Bits(-2.0f), Bits(0.0f), Bits(3.0f)},
        {5u, 0u - 7u, 100u, 0x80000000u},
        {Bits(-1.5f), Bits(2.0f), Bits(-0.0f), Bits(4.0f)},
        {Bits(0.5f), Bits(2.0f), Bits(-1.0f), nan},
    };
    // The callback ignores its first argument, so both channels receive the same inputs and can be
    // held against one expected table.
    const SLIRRun run = RunLIR(*made.list, InputSetup(2, 4, [&](unsigned int, unsigned int r, unsigned int c)
                                                      { return inputs[r][c]; }));
    ASSERT_TRUE(run.ok) << run.error;
    // Four words per register, in the order of the out line: eight registers make 32 words.
    // Reordering that line means reordering these rows.
    const std::vector<uint32_t> expected = {
        Bits(-1.5f), Bits(2.0f), 0x80000000u, Bits(-3.0f),     // F negation flips the sign bit
        0u - 5u, 7u, 0u - 100u, 0x80000000u,                  // D negation is two's complement
        Bits(1.5f), Bits(2.0f), 0u, Bits(4.0f),                // F absolute clears the sign bit
        Bits(0.5f), Bits(1.0f), 0u, 0u,                        // saturation to [0, 1], NaN to 0
        105u, 93u, 200u, 0x80000064u,                          // r1.z in every channel plus r1
        0u - 7u, 100u, 0x80000000u, 5u,                        // yzwx
        0u - 7u, 7u, 0x80000000u, 5u,                          // y where r1 < 0, w unwritten
        Bits(3.0f), Bits(-4.0f), Bits(0.0f), Bits(-1.0f),      // r0 - r2
    };
    for (unsigned int channel = 0; channel < 2; ++channel)
    {
        ASSERT_EQ(1u, run.outputs[channel].size());
        const std::vector<SLIRWord>& words = run.outputs[channel][0];
        // Stops the test on a size mismatch, as the loop below indexes words by the expected
        // count.
        ASSERT_EQ(expected.size(), words.size());
        for (size_t k = 0; k < expected.size(); ++k)
        {
            // A matching value alone would not show that the program wrote the word, so the
            // defined mark is checked separately.
            EXPECT_TRUE(words[k].defined) << k;
            EXPECT_EQ(expected[k], words[k].value) << "word " << k;
        }
    }
}

} // namespace
