// The render core 8 channel-parallel ALU: native math with the accumulator keeping unwritten and
// unpredicated channels, realignment of upper-half sources at execution size 4, three-source mad
// and lrp, sel for minimum and maximum, flagless rounding; listings and runs in the EU interpreter.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CCPALUBuilder;
using lirtest::CConversionRun;
using lirtest::Swizzle;

namespace
{

using Lines = std::vector<std::string>;

// The 8 handed to the run is the platform number, the same one the builders get, and not a width:
// four-wide instructions go through here as well. Each call starts a new run, so one builder can
// be converted again after a change and the listing holds only the latest result.
Lines Convert(CCPALUBuilder& b, bool halves = false)
{
    CConversionRun run(8);
    if (halves)
    {
        // Register numbers are turned into registers during the conversion, so half-register
        // numbering has to be switched on before it.
        run.Context().UseHalfRegisters();
    }
    // A return of 1 means the conversion succeeded. EXPECT is used because the ASSERT macros
    // return without a value and so do not compile in a function that returns one.
    EXPECT_EQ(1u, run.Convert(b.I()));
    return run.Lines();
}

// The math instruction in these listings carries neither a channel mask nor a predicate, so it
// overwrites all eight dwords of its destination. Keeping some of them takes three steps in a
// fixed order: save the destination to acc0, compute, copy back what must not change.
TEST(LIRGen6CPALU, MathKeepsUnwrittenChannelsThroughTheAccumulator)
{
    CCPALUBuilder full(8, GEN4_CPIL_FCOS);
    full.Src(0, 2).Dst(0, 5);
    EXPECT_EQ((Lines{"math (8) r5.0<1>:f r2.0<8;8,1>:f null 0x07 { Align1, Q1 }"}), Convert(full));

    // Write mask 0x3 selects x and y. The save has to come before the math, and the copy back uses
    // the complement, 0xC, which is the .zw in the last line.
    CCPALUBuilder xy(8, GEN4_CPIL_FCOS);
    xy.Src(0, 2).Dst(0, 5, 0x3);
    EXPECT_EQ((Lines{"mov (8) acc0.0.xyzw:ud r5.0<4>.xyzw:ud { Align16, Q1 }",
                     "math (8) r5.0<1>:f r2.0<8;8,1>:f null 0x07 { Align1, Q1 }",
                     "mov (8) r5.0.zw:ud acc0.0<4>.xyzw:ud { Align16, Q1 }"}),
              Convert(xy));

    // This has the same partial mask 0x3, but with the NoMask flag set the save and the copy back
    // are both left out and the math stands alone.
    CCPALUBuilder noMask(8, GEN4_CPIL_FCOS);
    noMask.Src(0, 2).Dst(0, 5, 0x3);
    noMask.I().m_Flags.Value = SGen4LIRInstructionFlags::kNoMask;
    EXPECT_EQ((Lines{"math (8) r5.0<1>:f r2.0<8;8,1>:f null 0x07 { Align1, Q1, NoMask }"}), Convert(noMask));

    // The last builder argument adds a predicate, and Flag(1, ...) makes it f0.1 with w
    // replicated. All four channels are in the write mask, so the copy back covers xyzw, but under
    // the opposite predicate: it touches just the channels the instruction should have skipped.
    CCPALUBuilder pred(8, GEN4_CPIL_FCOS, 8, 1, true);
    pred.Src(0, 2).Dst(0, 5).Flag(1, Swizzle(3, 3, 3, 3));
    EXPECT_EQ((Lines{"mov (8) acc0.0.xyzw:ud r5.0<4>.xyzw:ud { Align16, Q1 }",
                     "math (8) r5.0<1>:f r2.0<8;8,1>:f null 0x07 { Align1, Q1 }",
                     "(-f0.1.w ) mov (8) r5.0.xyzw:ud acc0.0<4>.xyzw:ud { Align16, Q1 }"}),
              Convert(pred));
    // An instruction that is already inverted needs its copy back under the plain predicate, so
    // the sign turns from - to +. Only the last line depends on this.
    pred.I().SetPredicateInverse(true);
    EXPECT_EQ("(+f0.1.w ) mov (8) r5.0.xyzw:ud acc0.0<4>.xyzw:ud { Align16, Q1 }", Convert(pred).back());
}

// In half-register numbering, value v lies in register v / 2, at dword 0 when v is even and at
// dword 4 when it is odd. For example 7 = 2 * 3 + 1 gives r3.4.
TEST(LIRGen6CPALU, UpperHalfSourcesAreRealignedAtExecutionSize4)
{
    // Half registers: value 5 is r2.4, 7 is r3.4, 9 is r4.4; destination 1's 20-23 are r10.0-r11.4.
    CCPALUBuilder four(8, GEN4_CPIL_FPOW, 4);
    ASSERT_EQ(2u, four.I().m_RegDestCount) << "the working destination exists at execution size 4";
    EXPECT_TRUE(four.I().IsDestinationRegIntermediate(1));
    EXPECT_FALSE(four.I().IsDestinationRegIntermediate(0));
    // Both source numbers are odd, so both operands are first copied to the start of a register in
    // the working destination. The result needs no such detour: the math writes r4.4 directly.
    four.Src(0, 5).Src(1, 7).Dst(0, 9).Dst(1, 20);
    EXPECT_EQ((Lines{"mov (4) r10.0.xyzw:ud r2.4<4>.xyzw:ud { Align16, Q1, NoMask }",
                     "mov (4) r11.0.xyzw:ud r3.4<4>.xyzw:ud { Align16, Q1, NoMask }",
                     "math (4) r4.4<1>:f r10.0<4;4,1>:f r11.0<4;4,1>:f 0x0A { Align1, Q1 }"}),
              Convert(four, true));
    // At execution size 8 the operands fill whole registers, so there is nothing to realign and no
    // second destination. This conversion also runs without half registers, where number 2 is
    // simply r2.
    CCPALUBuilder eight(8, GEN4_CPIL_FPOW, 8);
    ASSERT_EQ(1u, eight.I().m_RegDestCount);
    eight.Src(0, 2).Src(1, 3).Dst(0, 4);
    EXPECT_EQ((Lines{"math (8) r4.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f 0x0A { Align1, Q1 }"}), Convert(eight));
}

TEST(LIRGen6CPALU, ThreeSourceSelectAndRounding)
{
    // The builder takes a, b, c for a * b + c, while the emitted mad lists the addend first: r4,
    // then r2 and r3.
    CCPALUBuilder mad(8, GEN4_CPIL_FMAD);
    mad.Src(0, 2).Src(1, 3).Src(2, 4).Dst(0, 5, 0x3);
    // This call adds a fourth source that carries the old values of the unwritten channels, so it
    // must come before Src(3, 6) fills that source in.
    mad.I().AddUnwrittenDestinationsAsSources();
    mad.Src(3, 6);
    // Unlike math, mad takes a channel mask. The old z and w are therefore copied from r6 up front
    // and mad writes only xy, with no accumulator involved.
    EXPECT_EQ((Lines{"mov (8) r5.0.zw:ud r6.0<4>.xyzw:ud { Align16, Q1 }",
                     "mad (8) r5.0.xy:f r4.0<4>.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16, Q1 }"}),
              Convert(mad));
    // Here the operands keep their order, with the weight first.
    CCPALUBuilder lrp(8, GEN4_CPIL_FLRP);
    lrp.Src(0, 2).Src(1, 3).Src(2, 4).Dst(0, 5);
    EXPECT_EQ((Lines{"lrp (8) r5.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f r4.0<4>.xyzw:f { Align16, Q1 }"}),
              Convert(lrp));

    // Maximum is a select on greater-or-equal. The :d type makes the comparison signed.
    CCPALUBuilder max(8, GEN4_CPIL_IMAX);
    max.Src(0, 2).Src(1, 3).Dst(0, 5);
    EXPECT_EQ((Lines{"sel.ge.f0.0 (8) r5.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1 }"}), Convert(max));
    // The predicate and the comparison of a predicated select name the same flag register, f0.1,
    // where the unpredicated one above uses f0.0.
    CCPALUBuilder min(8, GEN4_CPIL_FMIN, 8, 1, true);
    min.Src(0, 2).Src(1, 3).Dst(0, 5).Flag(1);
    EXPECT_EQ((Lines{"(+f0.1.xyzw ) sel.l.f0.1 (8) r5.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16, Q1 }"}),
              Convert(min));

    // Each rounding mode must come out as one instruction that declares no flag destination and
    // mentions no f0 in its text.
    for (GEN4_CPIL_OPCODE op : {GEN4_CPIL_RNDD, GEN4_CPIL_RNDE, GEN4_CPIL_RNDZ, GEN4_CPIL_RNDU})
    {
        CCPALUBuilder b(8, op);
        ASSERT_EQ(0u, b.I().m_FlagDestCount) << op;
        b.Src(0, 2).Dst(0, 5);
        const Lines lines = Convert(b);
        ASSERT_EQ(1u, lines.size()) << op;
        EXPECT_EQ(std::string::npos, lines[0].find(".f0")) << lines[0];
    }
    // The queries of the class.
    EXPECT_TRUE(CCPALUBuilder(8, GEN4_CPIL_FPOW).I().IsGen6MathInst());
    EXPECT_FALSE(CCPALUBuilder(8, GEN4_CPIL_FPOW).I().SupportsReplicateSource());
    EXPECT_FALSE(CCPALUBuilder(8, GEN4_CPIL_FLRP).I().SupportsReplicateSource());
    EXPECT_TRUE(CCPALUBuilder(8, GEN4_CPIL_FADD).I().SupportsReplicateSource());
    // The same opcode built for platform 7 is not native math, so the answer depends on the
    // platform as well as the opcode.
    EXPECT_FALSE(CCPALUBuilder(7, GEN4_CPIL_FPOW).I().IsGen6MathInst());
    EXPECT_EQ(0u, CCPALUBuilder(8, GEN4_CPIL_FPOW).I().m_MRFCount) << "no message payload";
}

// Runs a converted instruction with r2-r4 as operands and r5 (or the half registers) preset.
struct SRun
{
    // The builder is needed only during construction. A test then presets registers in m and
    // passes m to run.Run, which executes the program converted here.
    explicit SRun(CCPALUBuilder& b, bool halves = false) : run(8), m(8)
    {
        if (halves)
        {
            run.Context().UseHalfRegisters();
        }
        EXPECT_EQ(1u, run.Convert(b.I()));
    }
    CConversionRun run;
    eutest::CEUMachine m;
};

TEST(LIRGen6CPALU, RunsKeepUnwrittenAndUnpredicatedChannels)
{
    // The inputs run from 0.25 to 2.0, so they are positive for the square root and differ in
    // every dword.
    const auto x = [](unsigned int d) { return 0.25f * float(d + 1); };
    // The old value encodes its place, for example 503 for r5 dword 3. Cosines and roots of the
    // inputs stay below 2, so a kept channel cannot be mistaken for a computed one.
    const auto old = [](unsigned int reg, unsigned int d) { return float(100 * reg + d); };

    CCPALUBuilder xy(8, GEN4_CPIL_FCOS);
    xy.Src(0, 2).Dst(0, 5, 0x3);
    SRun a(xy);
    for (unsigned int d = 0; d < 8; ++d)
    {
        a.m.SetGrfFloat(2, d, x(d));
        a.m.SetGrfFloat(5, d, old(5, d));
    }
    ASSERT_TRUE(a.run.Run(a.m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Eight dwords hold two groups of xyzw, so mask 0x3 covers dwords 0, 1, 4 and 5.
        const bool written = d % 4 < 2;
        EXPECT_NEAR(written ? std::cos(x(d)) : old(5, d), a.m.GrfFloat(5, d), 1e-6) << d;
    }

    CCPALUBuilder pred(8, GEN4_CPIL_FSQRT, 8, 1, true);
    pred.Src(0, 2).Dst(0, 5).Flag(1);
    SRun p(pred);
    // 0xA5 is 1010 0101 in binary, which enables channels 0, 2, 5 and 7.
    p.m.SetFlag(1, 0xA5);
    for (unsigned int d = 0; d < 8; ++d)
    {
        p.m.SetGrfFloat(2, d, x(d));
        p.m.SetGrfFloat(5, d, old(5, d));
    }
    ASSERT_TRUE(p.run.Run(p.m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        const bool enabled = ((0xA5 >> d) & 1) != 0;
        EXPECT_NEAR(enabled ? std::sqrt(x(d)) : old(5, d), p.m.GrfFloat(5, d), 1e-6) << d;
    }

    // An upper-half destination at execution size 4 (value 9 is r4.4): its own old values come back,
    // not those of the lower half.
    CCPALUBuilder upper(8, GEN4_CPIL_FCOS, 4);
    // Source 4 is the lower half of r2, so x(0) and x(1) feed dwords 4 and 5 of r4, the x and y of
    // value 9.
    upper.Src(0, 4).Dst(0, 9, 0x3).Dst(1, 20);
    SRun u(upper, true);
    for (unsigned int d = 0; d < 8; ++d)
    {
        u.m.SetGrfFloat(2, d, x(d));
        u.m.SetGrfFloat(4, d, old(4, d));
    }
    ASSERT_TRUE(u.run.Run(u.m));
    for (unsigned int d = 0; d < 4; ++d)
    {
        EXPECT_EQ(old(4, d), u.m.GrfFloat(4, d)) << "lower half untouched, dword " << d;
    }
    EXPECT_NEAR(std::cos(x(0)), u.m.GrfFloat(4, 4), 1e-6);
    EXPECT_NEAR(std::cos(x(1)), u.m.GrfFloat(4, 5), 1e-6);
    // Dwords 6 and 7 must return as 406 and 407. Had the lower half been saved instead, 402 and
    // 403 would appear here.
    EXPECT_EQ(old(4, 6), u.m.GrfFloat(4, 6));
    EXPECT_EQ(old(4, 7), u.m.GrfFloat(4, 7));
}

TEST(LIRGen6CPALU, RunsOfMadLrpAndSelect)
{
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        float a, b, c;
        float expected;
    };
    // Worked out, mad gives 2 * 3 + 0.5 = 6.5 and lrp gives 0.25 * 8 + 0.75 * 4 = 5.
    const Case cases[] = {
        {GEN4_CPIL_FMAD, 2.0f, 3.0f, 0.5f, 6.5f},   // a * b + c
        {GEN4_CPIL_FLRP, 0.25f, 8.0f, 4.0f, 5.0f},  // a * b + (1 - a) * c
        {GEN4_CPIL_FMAX, -2.0f, 1.5f, 0.0f, 1.5f},
        {GEN4_CPIL_FMIN, -2.0f, 1.5f, 0.0f, -2.0f},
    };
    for (const Case& c : cases)
    {
        CCPALUBuilder b(8, c.opcode);
        b.Src(0, 2).Src(1, 3).Dst(0, 5);
        // Only mad and lrp have a third register source. For the other two r4 is preset below but
        // not read.
        if (b.I().m_RegSourceCount > 2)
        {
            b.Src(2, 4);
        }
        SRun r(b);
        for (unsigned int d = 0; d < 8; ++d)
        {
            r.m.SetGrfFloat(2, d, c.a);
            r.m.SetGrfFloat(3, d, c.b);
            r.m.SetGrfFloat(4, d, c.c);
        }
        ASSERT_TRUE(r.run.Run(r.m)) << c.opcode;
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_FLOAT_EQ(c.expected, r.m.GrfFloat(5, d)) << c.opcode << " dword " << d;
        }
    }
    // Signed and unsigned integer maxima differ on a negative operand.
    for (GEN4_CPIL_OPCODE op : {GEN4_CPIL_IMAX, GEN4_CPIL_UMAX})
    {
        CCPALUBuilder b(8, op);
        b.Src(0, 2).Src(1, 3).Dst(0, 5);
        SRun r(b);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // These bits are -1 when signed, so 7 wins for IMAX, and 4294967295 when unsigned, so
            // they win for UMAX.
            r.m.SetGrfDword(2, d, 0xFFFFFFFF);
            r.m.SetGrfDword(3, d, 7);
        }
        ASSERT_TRUE(r.run.Run(r.m)) << op;
        EXPECT_EQ(op == GEN4_CPIL_IMAX ? 7u : 0xFFFFFFFFu, r.m.GrfDword(5, 3)) << op;
    }
}

} // namespace
