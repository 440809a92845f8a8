// The channel-serial ALU instruction: creation by render core and opcode, operand layouts, modifiers,
// and its Align1 lowering (one- and two-source forms, conversions, selects, the immediate move, the
// SIMD16 split into message registers), checked as listings and by running the code in the EU
// interpreter.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/CSALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;
using lirtest::CCSALUBuilder;

namespace
{

using Lines = std::vector<std::string>;

// Float results are compared as exact bit patterns, not by float equality; memcpy reads the bits
// without breaking the aliasing rules. For 1.5f this gives 0x3FC00000, the form in which
// immediates also show up in the listings.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// The status tells the outcomes apart: 1 is success, 8 a render core outside the accepted range,
// and 2, in the next test, an opcode that the core does not take. On failure the output pointer
// must still be null.
TEST(LIRCSALU, CreateByRenderCore)
{
    for (uint32_t core : {3u, 4u, 5u, 6u, 7u, 8u})
    {
        CGen4CSALUInstruction* out = nullptr;
        ASSERT_EQ(1u, CGen4CSALUInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_ADD_F, 8, 1, false, out))
            << core;
        // Render core 8 alone gets the derived class; cores 3 to 7 must yield an object for which
        // the cast fails. Callers hold both through the same base pointer.
        EXPECT_EQ(core == 8, dynamic_cast<CGen6CSALUInstruction*>(out) != nullptr) << core;
        EXPECT_EQ(GEN4_LIR_CS_ALU, out->m_Type);
        CGen4CSALUInstruction::Delete(out);
        // Delete clears the caller's pointer as well as releasing the object, so no stale pointer
        // is left behind.
        EXPECT_EQ(nullptr, out);
    }
    // The nearest values on either side of the accepted range 3 to 8.
    for (uint32_t core : {2u, 9u})
    {
        CGen4CSALUInstruction* out = nullptr;
        EXPECT_EQ(8u, CGen4CSALUInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_ADD_F, 8, 1, false, out));
        EXPECT_EQ(nullptr, out);
    }
    // Deleting a null pointer has to be harmless and leave it null, so a caller may clean up after
    // a failed Create without testing first.
    CGen4CSALUInstruction* none = nullptr;
    CGen4CSALUInstruction::Delete(none);
    EXPECT_EQ(nullptr, none);
}

// Each opcode is tried on cores 7 and 8, because the two are served by different classes and both
// have to refuse it.
TEST(LIRCSALU, OpcodesWithoutALayoutAreRefused)
{
    std::vector<uint32_t> refused = {22, 33, 50, 138 + 1, 308};
    // Adds the contiguous run 287 to 305, both ends included: 19 opcodes on top of the 5 listed
    // above, 24 in all.
    for (uint32_t op = 287; op <= 305; ++op)
    {
        refused.push_back(op);
    }
    for (uint32_t core : {7u, 8u})
    {
        for (uint32_t op : refused)
        {
            CGen4CSALUInstruction* out = nullptr;
            EXPECT_EQ(2u, CGen4CSALUInstruction::Create(kerneltest::Platform(core), static_cast<GEN4_CSIL_OPCODE>(op),
                                                        8, 1, false, out))
                << core << " " << op;
            EXPECT_EQ(nullptr, out);
        }
    }
    // Min, max and lrp exist on render core 8 only.
    for (GEN4_CSIL_OPCODE op : {GEN4_CSIL_MAX_F, GEN4_CSIL_MIN_UD, GEN4_CSIL_LRP_F})
    {
        // Declared inside the loop so that each opcode starts from null; otherwise a pointer left
        // by an earlier round could hide a Create that fails without touching it.
        CGen4CSALUInstruction* out = nullptr;
        EXPECT_EQ(2u, CGen4CSALUInstruction::Create(kerneltest::Platform(7), op, 8, 1, false, out)) << op;
        EXPECT_EQ(nullptr, out);
        // The same opcode that core 7 has just refused is now created as SIMD16 with 2 registers
        // per operand, which is the destination size checked below. Lrp is the one with three
        // sources; max and min have two.
        ASSERT_EQ(1u, CGen4CSALUInstruction::Create(kerneltest::Platform(8), op, 16, 2, false, out)) << op;
        EXPECT_EQ(op == GEN4_CSIL_LRP_F ? 3u : 2u, out->m_RegSourceCount);
        EXPECT_EQ(2u, out->m_pDestSize[out->RegDest(0)]);
        CGen4CSALUInstruction::Delete(out);
    }
}

// Checks the slot counts and sizes that Create settles from opcode, execution size and
// predication, before any register is assigned. Later steps index the operand arrays by these
// counts, so a wrong one would shift the operands behind it.
TEST(LIRCSALU, OperandLayouts)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        unsigned int executionSize;
        bool predicated;
        // Sizes are in registers, so a plain operand has 1 at SIMD8 and 2 at SIMD16. mrfCount is
        // nonzero for the math-box opcodes only and equals register sources times halves: FPOW at
        // SIMD16 needs 2 * 2 = 4, QUOT_D at SIMD8 needs 2 * 1 = 2.
        unsigned int flagSources, regSources, regDests, flagDests, sourceSize, mrfCount;
    };
    // Rows worth noting: FRNDE and FRNDZ also write a flag while FRNDD does not; predicated FRNDE
    // has a second register source; INTMUL_D has two register destinations; FDP3 and FDP4 take
    // every vector component as its own source, 2 * 3 = 6 and 2 * 4 = 8.
    const Case cases[] = {
        {GEN4_CSIL_MOV_I, 16, true, 1, 0, 1, 0, 0, 0},
        {GEN4_CSIL_MOV_F, 16, false, 0, 1, 1, 0, 2, 0},
        {GEN4_CSIL_FRNDE, 8, true, 1, 2, 1, 1, 1, 0},
        {GEN4_CSIL_FRNDE, 8, false, 0, 1, 1, 1, 1, 0},
        {GEN4_CSIL_FRNDZ, 16, false, 0, 1, 1, 1, 2, 0},
        {GEN4_CSIL_FRNDD, 8, true, 1, 1, 1, 0, 1, 0},
        {GEN4_CSIL_AND_UD, 8, false, 0, 2, 1, 0, 1, 0},
        {GEN4_CSIL_INTMUL_D, 16, false, 0, 2, 2, 0, 2, 0},
        {GEN4_CSIL_MAD_F, 8, true, 1, 3, 1, 0, 1, 0},
        {GEN4_CSIL_FDP3, 8, false, 0, 6, 1, 0, 1, 0},
        {GEN4_CSIL_FDP4, 16, true, 1, 8, 1, 0, 2, 0},
        {GEN4_CSIL_SEL_D, 8, false, 1, 2, 1, 0, 1, 0}, // the selector whatever the flag
        {GEN4_CSIL_SEL_F, 8, true, 1, 2, 1, 0, 1, 0},
        {GEN4_CSIL_FSQRT, 16, false, 0, 1, 1, 0, 2, 2},
        {GEN4_CSIL_FPOW, 16, true, 1, 2, 1, 0, 2, 4},
        {GEN4_CSIL_QUOT_D, 8, false, 0, 2, 1, 0, 1, 2},
    };
    for (const Case& c : cases)
    {
        CCSALUBuilder b(7, c.opcode, c.executionSize, c.predicated);
        ASSERT_TRUE(b.Ok()) << c.opcode;
        const CGen4CSALUInstruction& i = b.I();
        EXPECT_EQ(c.flagSources, i.m_FlagSourceCount) << c.opcode;
        EXPECT_EQ(c.regSources, i.m_RegSourceCount) << c.opcode;
        EXPECT_EQ(c.regDests, i.m_RegDestCount) << c.opcode;
        EXPECT_EQ(c.flagDests, i.m_FlagDestCount) << c.opcode;
        EXPECT_EQ(c.mrfCount, i.m_MRFCount) << c.opcode;
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            // RegSource maps a register source number to its slot. Flag sources share the same
            // array and come first, so indexing with s directly would read the flag's size
            // whenever there is one.
            EXPECT_EQ(c.sourceSize, i.m_pSourceSize[i.RegSource(s)]) << c.opcode << " source " << s;
        }
        for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
        {
            EXPECT_EQ(c.executionSize / 8, i.m_pDestSize[i.RegDest(d)]) << c.opcode;
        }
        // There is room for one immediate per register source, since a source may later be turned
        // into one, and for at least one when there are none: MOV_I keeps its value there.
        EXPECT_GE(i.m_ImmediateCount, i.m_RegSourceCount == 0 ? 1u : i.m_RegSourceCount) << c.opcode;
    }
    // Plane interpolation: the plane register and a 2N-register position pair, never predicated.
    CCSALUBuilder plane(7, GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO, 16, true);
    ASSERT_TRUE(plane.Ok());
    // Predication was requested in the constructor, yet no flag slot appears. That is why the
    // sizes below can be read at 0 and 1 without RegSource. With N = 16 / 8 = 2, the position pair
    // takes 2 * 2 = 4 registers.
    EXPECT_EQ(0u, plane.I().m_FlagSourceCount);
    EXPECT_EQ(1u, plane.I().m_pSourceSize[0]);
    EXPECT_EQ(4u, plane.I().m_pSourceSize[1]);
}

// Modifier setters drop an index outside their array silently, and the getters answer false for
// it, so callers may loop over all sources, including the one added for the previous destination
// value.
TEST(LIRCSALU, ModifiersBeyondTheirArraysAreIgnored)
{
    CCSALUBuilder b(7, GEN4_CSIL_FDP4, 8, true);
    ASSERT_TRUE(b.Ok());
    b.I().AddUnwrittenDestinationsAsSources();
    // Eight components of the two vectors plus the previous destination value. That ninth source,
    // index 8, is the one without modifiers.
    EXPECT_EQ(9u, b.I().m_RegSourceCount);
    b.I().SetSourceNegate(0, true);
    b.I().SetSourceAbsolute(0, true);
    b.I().SetSourceNegate(8, true);
    b.I().SetSourceAbsolute(8, true);
    EXPECT_TRUE(b.I().GetSourceNegate(0));
    EXPECT_TRUE(b.I().GetSourceAbsolute(0));
    EXPECT_FALSE(b.I().GetSourceNegate(8));
    EXPECT_FALSE(b.I().GetSourceAbsolute(8));
    // Index 7 is the last source with modifiers; it must stay clear, which shows that the write to
    // 8 was dropped and not clamped to the end.
    EXPECT_FALSE(b.I().GetSourceNegate(7));
    // For destinations the limit lies between 2 and 3: index 2 is stored although this instruction
    // has a single register destination, index 3 is ignored.
    b.I().SetDestinationSaturate(3, true);
    EXPECT_FALSE(b.I().GetDestinationSaturate(3));
    b.I().SetDestinationSaturate(2, true);
    EXPECT_TRUE(b.I().GetDestinationSaturate(2));
    EXPECT_FALSE(b.I().GetDestinationSaturate(0));
    EXPECT_EQ(5u, b.I().GetArityClass());
    EXPECT_FALSE(b.I().GetPredicateInverse());
    b.I().SetPredicateInverse(true);
    EXPECT_TRUE(b.I().GetPredicateInverse());
}

// The class is not simply the number of register sources: SEL_D and SEL_F both have two, but are
// classed 3 and 2, while FDP3 with six and the plane interpolation with two both fall into class
// 5.
TEST(LIRCSALU, ArityClasses)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        uint32_t arity;
    };
    for (const Case& c : {Case{GEN4_CSIL_MOV_I, 0}, Case{GEN4_CSIL_F2D, 1}, Case{GEN4_CSIL_NOT_UD, 1},
                          Case{GEN4_CSIL_AND_UD, 2}, Case{GEN4_CSIL_REM_UD, 2}, Case{GEN4_CSIL_SEL_F, 2},
                          Case{GEN4_CSIL_SEL_D, 3}, Case{GEN4_CSIL_MAD_UD, 3}, Case{GEN4_CSIL_FDP3, 5},
                          Case{GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI, 5}})
    {
        CCSALUBuilder b(7, c.opcode);
        ASSERT_TRUE(b.Ok()) << c.opcode;
        EXPECT_EQ(c.arity, b.I().GetArityClass()) << c.opcode;
    }
    // Built for render core 8, because Create refuses these opcodes on core 7.
    CCSALUBuilder max(8, GEN4_CSIL_MAX_D);
    EXPECT_EQ(2u, max.I().GetArityClass());
    CCSALUBuilder lrp(8, GEN4_CSIL_LRP_F);
    EXPECT_EQ(3u, lrp.I().GetArityClass());
}

// The sources r10 and r12 name register pairs, r10-r11 and r12-r13, and the destination pair
// r20-r21 is contiguous too, so no split is needed.
TEST(LIRCSALU, Simd16IntoGrfPairIsOneCompressedInstruction)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_MUL_F, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mul (16) r20.0<1>:f r10.0<8;8,1>:f r12.0<8;8,1>:f { Align1, Compr }"}), run.Lines());
}

// Message registers are assigned per half. When they are consecutive, as 5 and 6, one compressed
// instruction covers both; 5 and 9 cannot be reached that way, so the instruction is split, and
// its second half reads the next register of each source, r11 and r13.
TEST(LIRCSALU, Simd16IntoMessageRegisters)
{
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, GEN4_CSIL_MUL_F, 16);
        b.Src(0, 10).Src(1, 12).Dst(0, 20).Mrf(5, 6);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (16) m5.0<1>:f r10.0<8;8,1>:f r12.0<8;8,1>:f { Align1, Compr }"}), run.Lines());
    }
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_MUL_F, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20).Mrf(5, 9);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mul (8) m5.0<1>:f r10.0<8;8,1>:f r12.0<8;8,1>:f { Align1 }",
                     "mul (8) m9.0<1>:f r11.0<8;8,1>:f r13.0<8;8,1>:f { Align1, SecHalf }"}),
              run.Lines());
    // The halves get different inputs, so swapped or repeated registers would show. For d = 3, m5
    // holds 2 * 4 = 8 and m9 holds -0.5 * 12 = -6.
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(10, d, 1.0f + d);
        m.SetGrfFloat(11, d, 9.0f + d);
        m.SetGrfFloat(12, d, 2.0f);
        m.SetGrfFloat(13, d, -0.5f);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(Bits(2.0f * (1.0f + d)), m.MrfDword(5, d)) << d;
        EXPECT_EQ(Bits(-0.5f * (9.0f + d)), m.MrfDword(9, d)) << d;
    }
}

// A replicated source has region <0;1,0>: every channel reads one component, and its register must
// not advance for the second half, whereas source 0 moves on from r10 to r11.
TEST(LIRCSALU, ReplicatedScalarReadsTheSameComponentInBothHalves)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20).Mrf(5, 9);
    // Replaces the r12 set just above with component 3 of r14. This has to come before Convert,
    // which reads the operand as it then stands.
    ASSERT_EQ(1u, b.I().ConvertSourceToReplicateScalar(1, 14, 3));
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"add (8) m5.0<1>:f r10.0<8;8,1>:f r14.3<0;1,0>:f { Align1 }",
                     "add (8) m9.0<1>:f r11.0<8;8,1>:f r14.3<0;1,0>:f { Align1, SecHalf }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(10, d, 1.0f * d);
        m.SetGrfFloat(11, d, 10.0f * d);
        // Each component of r14 differs, so a sum based on 103 proves that component 3 was read.
        // For d = 2 the results are 2 + 103 = 105 and 20 + 103 = 123.
        m.SetGrfFloat(14, d, 100.0f + d);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(Bits(1.0f * d + 103.0f), m.MrfDword(5, d)) << d;
        EXPECT_EQ(Bits(10.0f * d + 103.0f), m.MrfDword(9, d)) << d;
    }
}

TEST(LIRCSALU, ImmediateSourceGoesInTheLastWord)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_AND_UD);
    b.Src(0, 2).Src(1, 3).Dst(0, 5);
    b.I().SetSourceAbsolute(0, true);
    b.I().ConvertRegSourceToImmediate(1, 0xF0u, 0);
    // The conversion takes the operand out of the register sources, leaving one; the constant is
    // printed as the last operand with the type of the opcode.
    ASSERT_EQ(1u, b.I().m_RegSourceCount);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"and (8) r5.0<1>:ud (abs)r2.0<8;8,1>:ud 0x000000F0:ud { Align1 }"}), run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(2, d, 0x12345678u + d * 0x10u);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Channel 0 gives 0x12345678 & 0xF0 = 0x70, channel 1 gives 0x12345688 & 0xF0 = 0x80.
        EXPECT_EQ((0x12345678u + d * 0x10u) & 0xF0u, m.GrfDword(5, d)) << d;
    }
}

// Without saturate the immediate is moved as raw unsigned bits. Saturate needs a float type to
// clamp to the range 0 to 1, so the move switches to :f and 1.5 becomes 1.0.
TEST(LIRCSALU, ImmediateMoveTypeFollowsSaturate)
{
    for (bool saturate : {false, true})
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, GEN4_CSIL_MOV_I);
        b.Dst(0, 5);
        // MOV_I has no register source to convert, so its value is put straight into the immediate
        // array.
        b.I().m_ImmediateSources.SetGrowing(0);
        b.I().m_pImmediates[0] = Bits(1.5f);
        b.I().SetDestinationSaturate(0, saturate);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{saturate ? "mov.sat (8) r5.0<1>:f 0x3FC00000:f { Align1 }"
                                  : "mov (8) r5.0<1>:ud 0x3FC00000:ud { Align1 }"}),
                  run.Lines());
        eutest::CEUMachine m(7);
        ASSERT_TRUE(run.Run(m));
        EXPECT_EQ(saturate ? Bits(1.0f) : Bits(1.5f), m.GrfDword(5, 7));
    }
}

// Channels switched off by the predicate must keep the old value. If it lives in another register,
// an unpredicated copy fills the destination first and the predicated move then overwrites the
// enabled channels; in the reverse order the copy would wipe out the result. If it already shares
// the destination register, no copy is needed.
TEST(LIRCSALU, PredicatedMoveCopiesThePreviousValueOnlyFromElsewhere)
{
    for (uint32_t previous : {5u, 9u})
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, GEN4_CSIL_MOV_F, 8, true);
        b.I().AddUnwrittenDestinationsAsSources();
        ASSERT_EQ(2u, b.I().m_RegSourceCount);
        // Source 1 is the slot created by AddUnwrittenDestinationsAsSources, so that call has to
        // come before this line.
        b.Flag(0).Src(0, 2).Src(1, previous).Dst(0, 5);
        ASSERT_EQ(1u, run.Convert(b.I()));
        Lines expected;
        if (previous != 5)
        {
            expected.push_back("mov (8) r5.0<1>:f r9.0<8;8,1>:f { Align1 }");
        }
        expected.push_back("(+f0.0.xyzw ) mov (8) r5.0<1>:f r2.0<8;8,1>:f { Align1 }");
        EXPECT_EQ(expected, run.Lines());
        eutest::CEUMachine m(7);
        // Enables channels 0 to 3: they end with 100 + d, while channels 4 to 7 keep 200 + d, for
        // both places of the old value.
        m.SetFlag(0, 0x0F);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, 100 + d);
            m.SetGrfDword(previous, d, 200 + d);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(d < 4 ? 100 + d : 200 + d, m.GrfDword(5, d)) << previous << " " << d;
        }
    }
}

TEST(LIRCSALU, SimpleFormsAndConversionsRun)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        // Raw dwords, read as float or integer according to the opcode; b stays unused by the
        // one-source forms.
        uint32_t a, b; // every channel of r2 and r3
        const char* line;
        uint32_t result; // every channel of r5
    };
    // Inputs are chosen so that a wrong type or rounding changes the result: F2D truncates -2.7 to
    // -2, whereas FRNDD takes -2.5 down to -3; 0x80000000 is positive for UD2F; ASR_D keeps the
    // sign, -64 >> 3 = -8.
    const Case cases[] = {
        {GEN4_CSIL_F2D, Bits(-2.7f), 0, "mov (8) r5.0<1>:d r2.0<8;8,1>:f { Align1 }", uint32_t(-2)},
        {GEN4_CSIL_F2UD, Bits(3.5f), 0, "mov (8) r5.0<1>:ud r2.0<8;8,1>:f { Align1 }", 3u},
        {GEN4_CSIL_D2F, uint32_t(-5), 0, "mov (8) r5.0<1>:f r2.0<8;8,1>:d { Align1 }", Bits(-5.0f)},
        {GEN4_CSIL_UD2F, 0x80000000u, 0, "mov (8) r5.0<1>:f r2.0<8;8,1>:ud { Align1 }", Bits(2147483648.0f)},
        {GEN4_CSIL_MOV_D, 0xDEADBEEFu, 0, "mov (8) r5.0<1>:d r2.0<8;8,1>:d { Align1 }", 0xDEADBEEFu},
        {GEN4_CSIL_FFRC, Bits(2.75f), 0, "frc (8) r5.0<1>:f r2.0<8;8,1>:f { Align1 }", Bits(0.75f)},
        {GEN4_CSIL_FRNDD, Bits(-2.5f), 0, "rndd (8) r5.0<1>:f r2.0<8;8,1>:f { Align1 }", Bits(-3.0f)},
        {GEN4_CSIL_NOT_UD, 0x0F0F0000u, 0, "not (8) r5.0<1>:ud r2.0<8;8,1>:ud { Align1 }", 0xF0F0FFFFu},
        {GEN4_CSIL_OR_UD, 0x0F000000u, 0x000000F0u, "or (8) r5.0<1>:ud r2.0<8;8,1>:ud r3.0<8;8,1>:ud { Align1 }",
         0x0F0000F0u},
        {GEN4_CSIL_XOR_UD, 0xFF00FF00u, 0x0FF00FF0u, "xor (8) r5.0<1>:ud r2.0<8;8,1>:ud r3.0<8;8,1>:ud { Align1 }",
         0xF0F0F0F0u},
        {GEN4_CSIL_ASR_D, uint32_t(-64), 3, "asr (8) r5.0<1>:d r2.0<8;8,1>:d r3.0<8;8,1>:d { Align1 }",
         uint32_t(-8)},
        {GEN4_CSIL_SHL_UD, 0x11u, 3, "shl (8) r5.0<1>:ud r2.0<8;8,1>:ud r3.0<8;8,1>:ud { Align1 }", 0x88u},
        {GEN4_CSIL_SHR_UD, 0x80000000u, 4, "shr (8) r5.0<1>:ud r2.0<8;8,1>:ud r3.0<8;8,1>:ud { Align1 }",
         0x08000000u},
        {GEN4_CSIL_ADD_F, Bits(1.5f), Bits(2.0f), "add (8) r5.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1 }",
         Bits(3.5f)},
        {GEN4_CSIL_MUL_F, Bits(1.5f), Bits(-2.0f), "mul (8) r5.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1 }",
         Bits(-3.0f)},
        {GEN4_CSIL_ADD_D, uint32_t(-5), 3, "add (8) r5.0<1>:d r2.0<8;8,1>:d r3.0<8;8,1>:d { Align1 }",
         uint32_t(-2)},
    };
    for (const Case& c : cases)
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, c.opcode);
        ASSERT_TRUE(b.Ok()) << c.opcode;
        b.Src(0, 2).Dst(0, 5);
        // One-source opcodes have no second slot to assign.
        if (b.I().m_RegSourceCount > 1)
        {
            b.Src(1, 3);
        }
        ASSERT_EQ(1u, run.Convert(b.I())) << c.line;
        EXPECT_EQ((Lines{c.line}), run.Lines());
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, c.a);
            m.SetGrfDword(3, d, c.b);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(c.result, m.GrfDword(5, d)) << c.line << " dword " << d;
        }
    }
}

// SEL_D always has a flag source, its selector, even though the builder is not asked for
// predication. The inverse shows as the minus sign in front of f0.1.
TEST(LIRCSALU, SelectPicksByTheFlagAndTakesAnImmediateSecondSource)
{
    for (bool immediate : {false, true})
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, GEN4_CSIL_SEL_D);
        b.Flag(1).Src(0, 2).Src(1, 3).Dst(0, 5);
        b.I().SetPredicateInverse(true);
        if (immediate)
        {
            b.I().ConvertRegSourceToImmediate(1, 77u, 0);
        }
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{immediate ? "(-f0.1.xyzw ) sel (8) r5.0<1>:d r2.0<8;8,1>:d 0x0000004D:d { Align1 }"
                                   : "(-f0.1.xyzw ) sel (8) r5.0<1>:d r2.0<8;8,1>:d r3.0<8;8,1>:d { Align1 }"}),
                  run.Lines());
        eutest::CEUMachine m(7);
        m.SetFlag(1, 0xF0);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, 10 + d);
            // In the immediate case r3 holds 0, so a 77 in the result can only come from the
            // instruction's constant.
            m.SetGrfDword(3, d, immediate ? 0 : 77);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Inverted: the channels whose flag bit is clear take source 0.
            EXPECT_EQ(d < 4 ? 10 + d : 77u, m.GrfDword(5, d)) << immediate << " " << d;
        }
    }
}

// Convert reports 2 both for an execution size it cannot lower, here 4, and when the run has no
// stream to write to. In the first case the listing must stay empty, with no partial code left.
TEST(LIRCSALU, UnsupportedSizesAndOpcodesEmitNothing)
{
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 4);
        b.Src(0, 2).Src(1, 3).Dst(0, 5);
        EXPECT_EQ(2u, run.Convert(b.I()));
        EXPECT_TRUE(run.Lines().empty());
    }
    CConversionRun noStream(7, false);
    CCSALUBuilder add(7, GEN4_CSIL_ADD_F);
    add.Src(0, 2).Src(1, 3).Dst(0, 5);
    EXPECT_EQ(2u, noStream.Convert(add.I()));
}

} // namespace

namespace
{

// Max is a select with condition ge, min one with condition l. The core 8 listings name the
// channel group, H1 for all sixteen and Q1 or Q2 for a half, where core 7 prints Compr and
// SecHalf.
TEST(LIRCSALUGen6, MinimumAndMaximumAreConditionalSelects)
{
    {
        CConversionRun run(8);
        CCSALUBuilder b(8, GEN4_CSIL_MAX_F, 16);
        b.Src(0, 10).Src(1, 12).Dst(0, 20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        const Lines lines = run.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("sel.ge.f0.0 (16) r20.0<1>:f r10.0<8;8,1>:f r12.0<8;8,1>:f { Align1, H1 }", lines[0]);
    }
    CConversionRun run(8);
    CCSALUBuilder b(8, GEN4_CSIL_MIN_UD, 16);
    // Registers 3 and 8 are not consecutive, so this one is split into two SIMD8 selects.
    b.Src(0, 10).Src(1, 12).Dst(0, 20).Mrf(3, 8);
    ASSERT_EQ(1u, run.Convert(b.I()));
    const Lines lines = run.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("sel.l.f0.0 (8) m3.0<1>:ud r10.0<8;8,1>:ud r12.0<8;8,1>:ud { Align1, Q1 }", lines[0]);
    EXPECT_EQ("sel.l.f0.0 (8) m8.0<1>:ud r11.0<8;8,1>:ud r13.0<8;8,1>:ud { Align1, Q2 }", lines[1]);
    eutest::CEUMachine m(8);
    m.SetDispatchMask(0xFFFF);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(10, d, d);
        // Read as signed this is -16 and would win the minimum against 0x7FFFFFFF, so the second
        // half fails if the :ud type is lost. The first half compares d with 4: channel 2 gives 2,
        // channel 6 gives 4.
        m.SetGrfDword(11, d, 0xFFFFFFF0u);
        m.SetGrfDword(12, d, 4);
        m.SetGrfDword(13, d, 0x7FFFFFFFu);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(d < 4 ? d : 4u, m.MrfDword(3, d)) << d;
        EXPECT_EQ(0x7FFFFFFFu, m.MrfDword(8, d)) << d; // unsigned: 0xFFFFFFF0 is the larger
    }
}

} // namespace
