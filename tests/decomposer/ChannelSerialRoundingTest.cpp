// The channel-serial sequences per component: rounding completed by a predicated add, the sign by two
// comparisons with 0, cosine and sine of a scalar, the tangent, and the two-result integer operations
// and sine-cosine pair with their own frame. Expected listings are worked out by hand from the
// lowering rules; registers are named through the fixture's table.
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

using Handler = ChannelSerialHandler;

// Pointers to the member functions under test, so one table row can name its handler and Expect
// can call it through f.Channel(). The handler is chosen by the row, not by the opcode, which is
// how rows such as round_ni or iadd reach a handler that refuses them.
const Handler kRound = &CGen4ChannelSerialShaderDecomposer::DecomposeFRNDInstruction;
const Handler kSign = &CGen4ChannelSerialShaderDecomposer::DecomposeFSGNInstruction;
const Handler kScalar = &CGen4ChannelSerialShaderDecomposer::DecomposeScalarUnaryInstruction;
const Handler kTwoInteger = &CGen4ChannelSerialShaderDecomposer::DecomposeBinaryTwoLValueInstruction;
const Handler kSineCosine = &CGen4ChannelSerialShaderDecomposer::DecomposeUnaryTwoLValueInstruction;
const Handler kTangent = &CGen4ChannelSerialShaderDecomposer::DecomposeUnaryFTANInstruction;

// An aggregate filled by position: handler, line, listing, then optionally result and masks.
// Moving a member would silently shift the meaning of the brace lists below, and a row that needs
// masks has to spell out the result first.
struct SCase
{
    Handler handler;
    const char* line;
    // The whole expected output, one instruction per line, with results left of the arrow and
    // operands right. It is compared as one string, so order, register, pass and modifier all
    // count. A row expecting RETVAL_FAILURE still lists what was emitted before the handler gave
    // up.
    const char* listing;
    RETVAL result = RETVAL_SUCCESS;
    // Write masks set after assembling (-1: as assembled).
    int masks[2] = {-1, -1};
};

// Builds a new fixture for each call, so no instructions or registers carry over from one row to
// the next.
void Expect(const SCase& t, const SChannelSerialOptions& options = {})
{
    CChannelSerialFixture f(options);
    CShaderInstruction instruction = AssembleInstruction(t.line);
    for (unsigned int d = 0; d < 2; ++d)
    {
        // Zero is a real value here, an empty mask, so the test has to be >= 0 and not a plain
        // truth test. The cast is reached only by non-negative values.
        if (t.masks[d] >= 0)
        {
            SetWriteMask(instruction, d, unsigned(t.masks[d]));
        }
    }
    // The handler has to run before the listing is read, since it fills the list that the listing
    // prints. Both checks are EXPECT, so a wrong result code still shows the listing, and the
    // streamed line tells which row failed.
    EXPECT_EQ(t.result, (f.Channel()->*t.handler)(instruction, f.List())) << t.line;
    EXPECT_EQ(t.listing, ChannelSerialListing(f)) << t.line;
}

// If the rounding leaves 2.0 and sets F1, the add under F1 gives 3.0; with F1 clear the 2.0 stays.
// A saturating add under F1 alone would leave a lane holding 5.0 with F1 clear unclamped, so a
// second add of 0.0 under the inverted flag brings it to 1.0.
TEST(ChannelSerialRounding, ARoundingAddsOneWhereItsFlagSaysSoAndSaturatesEveryLane)
{
    // The predicated row rounds into D1, because D0 already holds the old r0.x that disabled lanes
    // must keep; the closing cs 6 copies D1 over D0 under the instruction's own predicate. That
    // predicate sits in F while the rounding writes F1, so neither overwrites the other. The
    // round_ni row fails only after its source load.
    const SCase cases[] = {
        // Three per component and pass: the rounding into T and G, 1.0 into S1.c, the add on G.
        {kRound, "round_ne r0.x, r1",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 12 F1/p0 D0.x/p0 <- S0.x/p0\n"
         "cs 0 S1.x/p0 <- #0x3F800000\n"
         "cs 40 D0.x/p0 <- F1/p0 D0.x/p0 S1.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // Two more with saturate (0.0 added where G is clear), one more when predicated.
        {kRound, "(!p0) round_pi_sat r0.x, -r1 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 14 F1/p0 D1.x/p0 <- -S0.x/p0\n"
         "cs 0 S1.x/p0 <- #0x3F800000\n"
         "cs 40 D1.x/p0 <- F1/p0 D1.x/p0 S1.x/p0 sat=0 flags=1\n"
         "cs 0 S1.x/p0 <- #0x0\n"
         "cs 40 D1.x/p0 <- F1/p0 D1.x/p0 S1.x/p0 sat=0 inv flags=1\n"
         "cs 6 D0.x/p0 <- F/p0 D1.x/p0 inv\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {kRound, "round_z r0.y, |r1|",
         "dm 19 S0.y/p0 <- r1.y/p0\n"
         "cs 15 F1/p0 D0.y/p0 <- |S0.y/p0|\n"
         "cs 0 S1.y/p0 <- #0x3F800000\n"
         "cs 40 D0.y/p0 <- F1/p0 D0.y/p0 S1.y/p0\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n"},
        {kRound, "round_ni r0.x, r1", "dm 19 S0.x/p0 <- r1.x/p0\n", RETVAL_FAILURE},
    };
    for (const SCase& t : cases)
    {
        Expect(t);
    }
}

// Sources, old destination and predicate are loaded for both passes first, then pass 0 runs its
// whole sequence before pass 1 starts, and the stores come last. Each pass has its own F1, S1 and
// D1, and in this listing q=2 marks exactly the pass 1 instructions.
TEST(ChannelSerialRounding, TwoPassesRoundEachHalfInTurn)
{
    SChannelSerialOptions options;
    options.passes = 2;
    Expect({kRound, "(p0) round_ne r0.x, r1",
            "dm 19 S0.x/p0 <- r1.x/p0\n"
            "dm 19 S0.x/p1 <- r1.x/p1 q=2\n"
            "dm 19 D0.x/p0 <- r0.x/p0\n"
            "dm 19 D0.x/p1 <- r0.x/p1 q=2\n"
            "dm 20 F/p0 <- P.x/p0\n"
            "dm 20 F/p1 <- P.x/p1 q=2\n"
            "cs 12 F1/p0 D1.x/p0 <- S0.x/p0\n"
            "cs 0 S1.x/p0 <- #0x3F800000\n"
            "cs 40 D1.x/p0 <- F1/p0 D1.x/p0 S1.x/p0\n"
            "cs 6 D0.x/p0 <- F/p0 D1.x/p0\n"
            "cs 12 F1/p1 D1.x/p1 <- S0.x/p1 q=2\n"
            "cs 0 S1.x/p1 <- #0x3F800000 q=2\n"
            "cs 40 D1.x/p1 <- F1/p1 D1.x/p1 S1.x/p1 q=2\n"
            "cs 6 D0.x/p1 <- F/p1 D1.x/p1 q=2\n"
            "dm 19 r0.x/p0 <- D0.x/p0\n"
            "dm 19 r0.x/p1 <- D0.x/p1 q=2\n"},
           options);
}

// The result starts at 0.0 and each comparison overwrites it only where its flag is set, so an
// input of zero keeps 0.0. For r1.x = 2.0 in the first row the source is -2.0: the c=4 comparison
// sets F and moves in -1.0, the c=1 comparison clears F and leaves it there.
TEST(ChannelSerialRounding, TheSignComparesWithZeroTwiceAndSaturatedNeverGivesMinusOne)
{
    // Both comparisons write F, so the predicated row loads its predicate into F only after them;
    // loaded earlier it would be lost. Until then the sign is built in D1 and D0 keeps the old
    // value.
    const SCase cases[] = {
        {kSign, "fsgn r0.x, -r1 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 0 D0.x/p0 <- #0x0\n"
         "csc 22 F/p0 <- -S0.x/p0 #0x0 c=4\n"
         "cs 0 D0.x/p0 <- F/p0 #0xBF800000\n"
         "csc 22 F/p0 <- -S0.x/p0 #0x0 c=1\n"
         "cs 0 D0.x/p0 <- F/p0 #0x3F800000\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // Saturated: the -1.0 move moves 0.0; no instruction saturates itself.
        {kSign, "fsgn_sat r0.x, r1",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 0 D0.x/p0 <- #0x0\n"
         "csc 22 F/p0 <- S0.x/p0 #0x0 c=4\n"
         "cs 0 D0.x/p0 <- F/p0 #0x0\n"
         "csc 22 F/p0 <- S0.x/p0 #0x0 c=1\n"
         "cs 0 D0.x/p0 <- F/p0 #0x3F800000\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {kSign, "(!p0) fsgn r0.x, |r1|",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "cs 0 D1.x/p0 <- #0x0\n"
         "csc 22 F/p0 <- |S0.x/p0| #0x0 c=4\n"
         "cs 0 D1.x/p0 <- F/p0 #0xBF800000\n"
         "csc 22 F/p0 <- |S0.x/p0| #0x0 c=1\n"
         "cs 0 D1.x/p0 <- F/p0 #0x3F800000\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 6 D0.x/p0 <- F/p0 D1.x/p0 inv\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(t);
    }
}

// The result depends on the component: x takes the cosine (cs 7), y the sine (cs 17), z the
// constant 0.0 and w the constant 1.0. The one scalar input always goes to S0.x, even when x is
// not written, as in the zw row, which loads r1.y there and never reads it.
TEST(ChannelSerialRounding, CosineAndSineOfAScalarLoadSourceXWhateverTheMask)
{
    // With an empty mask the source load still appears, unlike the handlers in the last test. In
    // the predicated row all components share F, so each P component must be loaded right before
    // the instruction it guards. The w move carries no saturate, as 1.0 is already in range.
    const SCase cases[] = {
        {kScalar, "scs r0.zw, r1.y",
         "dm 19 S0.x/p0 <- r1.y/p0\n"
         "cs 0 D0.z/p0 <- #0x0\n"
         "cs 0 D0.w/p0 <- #0x3F800000\n"
         "dm 19 r0.z/p0 <- D0.z/p0\n"
         "dm 19 r0.w/p0 <- D0.w/p0\n"},
        {kScalar, "scs r0.x, r1.y", "dm 19 S0.x/p0 <- r1.y/p0\n", RETVAL_SUCCESS, {0, -1}},
        // Predicated: destination and predicate component by component, just before its instruction.
        {kScalar, "(p0) scs_sat r0.xyw, -r1 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 7 D0.x/p0 <- F/p0 -S0.x/p0 sat=0 flags=1\n"
         "dm 19 D0.y/p0 <- r0.y/p0\n"
         "dm 20 F/p0 <- P.y/p0\n"
         "cs 17 D0.y/p0 <- F/p0 -S0.x/p0 sat=0 flags=1\n"
         "dm 19 D0.w/p0 <- r0.w/p0\n"
         "dm 20 F/p0 <- P.w/p0\n"
         "cs 0 D0.w/p0 <- F/p0 #0x3F800000\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n"
         "dm 19 r0.w/p0 <- D0.w/p0\n"},
        {kScalar, "sin r0.x, r1", "dm 19 S0.x/p0 <- r1.x/p0\n", RETVAL_FAILURE},
    };
    for (const SCase& t : cases)
    {
        Expect(t);
    }
}

// S1 receives the sine and S2 the cosine, which is then replaced by its own reciprocal. Only the
// final multiply writes D0, so it alone carries the predicate, saturate and flags; the source
// negate goes on both the sine and the cosine.
TEST(ChannelSerialRounding, TheTangentIsTheSineTimesTheReciprocalCosine)
{
    Expect({kTangent, "(p0) tan_sat r0.x, -r1 {flag}",
            "dm 19 S0.x/p0 <- r1.x/p0\n"
            "dm 19 D0.x/p0 <- r0.x/p0\n"
            "dm 20 F/p0 <- P.x/p0\n"
            "cs 17 S1.x/p0 <- -S0.x/p0\n"
            "cs 7 S2.x/p0 <- -S0.x/p0\n"
            "cs 11 S2.x/p0 <- S2.x/p0\n"
            "cs 41 D0.x/p0 <- F/p0 S1.x/p0 S2.x/p0 sat=0 flags=1\n"
            "dm 19 r0.x/p0 <- D0.x/p0\n"});
    // An opcode other than the tangent is refused after the source has been loaded, so that load
    // stays in the list.
    Expect({kTangent, "cos r0.x, r1", "dm 19 S0.x/p0 <- r1.x/p0\n", RETVAL_FAILURE});
}

// Sources are loaded for the union of the two masks. In the r0.x, r1.z row both x and z are loaded
// and divided, giving two quotients and two remainders, but only D0.x and D1.z are stored. The
// sine-cosine handler instead computes a function only for components in that destination's mask.
TEST(ChannelSerialRounding, TwoResultOperationsHandleTheComponentsOfEitherMask)
{
    // For idiv the dividend r2 lands in S0 and the divisor r3 in S1, yet S1 is the first operand:
    // with 7 and 2, D0 gets 3 and D1 gets 1. A division instruction has one result and so shows
    // sat=0 in either case, while a multiply has two and shows sat=0 sat=1. The OP50 row with both
    // masks empty emits nothing, not even a source load.
    const SCase cases[] = {
        // The divisions take the divisor first; source modifiers travel with their sources.
        {kTwoInteger, "idiv r0.x, r1.x, r2, -r3",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n"
         "cs 46 D0.x/p0 <- -S1.x/p0 S0.x/p0\n"
         "cs 47 D1.x/p0 <- -S1.x/p0 S0.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r1.x/p0 <- D1.x/p0\n"},
        // Destination 1's mask empty: the remainder is computed, only the quotients stored.
        {kTwoInteger, "udiv_sat r0.xy, r1.x, r2, r3",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n"
         "dm 19 S0.y/p0 <- r2.y/p0\n"
         "dm 19 S1.y/p0 <- r3.y/p0\n"
         "cs 48 D0.x/p0 <- S1.x/p0 S0.x/p0 sat=0\n"
         "cs 49 D1.x/p0 <- S1.x/p0 S0.x/p0 sat=0\n"
         "cs 48 D0.y/p0 <- S1.y/p0 S0.y/p0 sat=0\n"
         "cs 49 D1.y/p0 <- S1.y/p0 S0.y/p0 sat=0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n",
         RETVAL_SUCCESS,
         {-1, 0}},
        {kTwoInteger, "idiv r0.x, r1.z, r2, r3",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n"
         "dm 19 S0.z/p0 <- r2.z/p0\n"
         "dm 19 S1.z/p0 <- r3.z/p0\n"
         "cs 46 D0.x/p0 <- S1.x/p0 S0.x/p0\n"
         "cs 47 D1.x/p0 <- S1.x/p0 S0.x/p0\n"
         "cs 46 D0.z/p0 <- S1.z/p0 S0.z/p0\n"
         "cs 47 D1.z/p0 <- S1.z/p0 S0.z/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r1.z/p0 <- D1.z/p0\n"},
        // The multiplies write both halves in one instruction (destination 0 the high half).
        {kTwoInteger, "(p0) umul r0.x, r1.x, |r2|, r3",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 19 D1.x/p0 <- r1.x/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 45 D0.x/p0 D1.x/p0 <- F/p0 |S0.x/p0| S1.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r1.x/p0 <- D1.x/p0\n"},
        {kTwoInteger, "imul_sat r0.y, r1.y, r2, r3 {flag}",
         "dm 19 S0.y/p0 <- r2.y/p0\n"
         "dm 19 S1.y/p0 <- r3.y/p0\n"
         "cs 44 D0.y/p0 D1.y/p0 <- S0.y/p0 S1.y/p0 sat=0 sat=1\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n"
         "dm 19 r1.y/p0 <- D1.y/p0\n"},
        // Sine into destination 0, cosine into destination 1, each only where its mask says.
        {kSineCosine, "OP50 r0.x, r1.y, -r2 {flag}",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S0.y/p0 <- r2.y/p0\n"
         "cs 17 D0.x/p0 <- -S0.x/p0\n"
         "cs 7 D1.y/p0 <- -S0.y/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r1.y/p0 <- D1.y/p0\n"},
        {kSineCosine, "(!p0) OP50 r0.x, r1.x, r2",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 19 D1.x/p0 <- r1.x/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 17 D0.x/p0 <- F/p0 S0.x/p0 inv\n"
         "cs 7 D1.x/p0 <- F/p0 S0.x/p0 inv\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r1.x/p0 <- D1.x/p0\n"},
        {kSineCosine, "OP50 r0.x, r1.x, r2", "", RETVAL_SUCCESS, {0, 0}},
        {kTwoInteger, "iadd r0.x, r2, r3",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n",
         RETVAL_FAILURE,
         {-1, 0}},
    };
    for (const SCase& t : cases)
    {
        Expect(t);
    }
}

// Negating in both places would cancel out: a dividend of 7 under -r2 would be divided as 7 again,
// giving 3 by a divisor of 2 where -3 is wanted.
TEST(ChannelSerialRounding, TheIntegerSourceWorkaroundLeavesTheDividendsNegateToItsLoad)
{
    // Declared before the fixture so that it is destroyed after it, since the fixture's options
    // carry what Get() returns.
    kerneltest::CTestGlobalData global;
    global.SetWorkaround(18, 0);
    SChannelSerialOptions options;
    options.globalData = global.Get();
    CChannelSerialFixture f(options);
    // ASSERT ends the test here, because the searches below mean little if the handler failed.
    ASSERT_EQ(RETVAL_SUCCESS,
              f.Channel()->DecomposeBinaryTwoLValueInstruction(AssembleInstruction("idiv r0.x, r1.x, -r2, r3"), f.List()));
    // Searches for single lines instead of comparing the whole listing, so the order of the three
    // instructions is not checked here.
    const std::string listing = ChannelSerialListing(f);
    // Negated once, by the load's correction; neither division source is negated again.
    EXPECT_NE(std::string::npos, listing.find("cs 46 D0.x/p0 <- S1.x/p0 S0.x/p0\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("cs 47 D1.x/p0 <- S1.x/p0 S0.x/p0\n")) << listing;
    // The correcting move negates S0.x in place, which is why the divisions above must read S0.x
    // without a minus sign.
    EXPECT_NE(std::string::npos, listing.find("cs 5 S0.x/p0 <- -S0.x/p0\n")) << listing;
}

// The lines are predicated on purpose: a predicate normally adds loads of the old destination and
// of P, and with no component to write these must vanish along with the source load. Success is
// still expected, as an empty mask is valid input.
TEST(ChannelSerialRounding, AnEmptyWriteMaskEmitsNothing)
{
    const struct
    {
        Handler handler;
        const char* line;
    } cases[] = {
        {kRound, "(p0) round_ne r0.x, r1"},
        {kSign, "(p0) fsgn r0.x, r1"},
        {kTangent, "(p0) tan r0.x, r1"},
    };
    for (const auto& t : cases)
    {
        CChannelSerialFixture f;
        CShaderInstruction instruction = AssembleInstruction(t.line);
        // The mask is cleared after assembling, as the assembly lines themselves each name a
        // component.
        SetWriteMask(instruction, 0, 0);
        EXPECT_EQ(RETVAL_SUCCESS, (f.Channel()->*t.handler)(instruction, f.List())) << t.line;
        EXPECT_EQ(0u, f.List()->GetInstructionCount()) << t.line;
    }
}

} // namespace
