// The channel-serial element-wise arithmetic as listings: the frame (loads of every written component,
// then the emission per component and pass, then the stores x to w), the moves, the math functions
// with their scale factors, the compare-and-set forms, minimum and maximum, the multiply-adds,
// conditional selections, interpolation and the extended swizzle. Expected listings are worked out
// by hand from the lowering rules; registers are named through the fixture's table.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

using Handler = ChannelSerialHandler;

using SCase = SListingCase;

// Eight temporaries.
SChannelSerialOptions Wide()
{
    // Expect uses these options unless a test passes its own. The largest listings below hold S0
    // to S3, D0 and D1 at the same time.
    SChannelSerialOptions options;
    options.temporaries = 8;
    return options;
}

// Lowers `line` through `handler` and compares the listing.
void Expect(Handler handler, const SCase& t, const SChannelSerialOptions& options = Wide())
{
    ExpectListing(handler, t, options);
}

// Pointers to members, so that one table can mix handlers and Expect can take the handler as an
// argument. They are applied with ->* to the decomposer of a fixture.
const Handler kUnary = &CGen4ChannelSerialShaderDecomposer::DecomposeUnarySIMDInstruction;
const Handler kBinary = &CGen4ChannelSerialShaderDecomposer::DecomposeBinarySIMDInstruction;
const Handler kMinMax = &CGen4ChannelSerialShaderDecomposer::DecomposeMinMaxInstruction;
const Handler kTernary = &CGen4ChannelSerialShaderDecomposer::DecomposeTernarySIMDInstruction;
const Handler kQuaternary = &CGen4ChannelSerialShaderDecomposer::DecomposeQuaternarySIMDInstruction;
const Handler kLerp = &CGen4ChannelSerialShaderDecomposer::DecomposeFLERPInstruction;
const Handler kSwizzle = &CGen4ChannelSerialShaderDecomposer::DecomposeSWZInstruction;

TEST(ChannelSerialArithmetic, AMoveIsARegisterCopyUnlessPredicatedSaturatedOrModified)
{
    // How to read a listing: dm lines copy registers (19) or move between the flag F and the
    // predicate P (20), cs lines are ALU instructions with their opcode and csc lines are
    // compares. The suffix /p0 names the pass. The text sat=0 appears on saturating instructions
    // and is absent from the others, so it does not mean that saturation is off. inv marks the
    // inverted predicate and flags=1 the {flag} bit.
    const SCase cases[] = {
        // The copy carries no flag bit.
        {"mov r0.x, r1 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- S0.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {"mov_sat r0.x, r1",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 6 D0.x/p0 <- S0.x/p0 sat=0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {"mov r0.x, -r1 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 6 D0.x/p0 <- -S0.x/p0 flags=1\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {"mov r0.y, |r1.w|",
         "dm 19 S0.y/p0 <- r1.w/p0\n"
         "cs 6 D0.y/p0 <- |S0.y/p0|\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n"},
        // Predicated: the destination is loaded after the sources, the predicate before the move.
        {"(!p0) mov r0.xz, r1",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 19 S0.z/p0 <- r1.z/p0\n"
         "dm 19 D0.z/p0 <- r0.z/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 6 D0.x/p0 <- F/p0 S0.x/p0 inv\n"
         "dm 20 F/p0 <- P.z/p0\n"
         "cs 6 D0.z/p0 <- F/p0 S0.z/p0 inv\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r0.z/p0 <- D0.z/p0\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(kUnary, t);
    }
}

// The order of scale and function decides where modifiers, saturation and predicate may go, so
// each row pins them to one of the two instructions.
TEST(ChannelSerialArithmetic, TheScaledMathFunctionsScaleWhereTheirRulesSay)
{
    // exp can scale S0 without the predicate, as S0 is a temporary and nothing is kept in it. The
    // negate may wait for the exp2 because -(x * k) equals (-x) * k. ln scales D0, which holds the
    // old r0 in the excluded lanes, so its multiply needs the predicate too. Saturating the log2
    // instead would be wrong: ln 4 is 2 * 0.693 = 1.386, clamped to 1, whereas clamping 2 first
    // would give 0.693.
    const SCase cases[] = {
        // exp(x) = exp2(x log2 e): the scale is plain, the exp2 is the result instruction.
        {"(p0) exp_sat r0.x, -r1 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 41 S0.x/p0 <- S0.x/p0 #0x3FB8AA3B\n"
         "cs 8 D0.x/p0 <- F/p0 -S0.x/p0 sat=0 flags=1\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // ln(x) = log2(x) ln 2, saturated after the multiply, which is predicated but has no flag bit.
        {"(p0) ln_sat r0.x, |r1| {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 10 D0.x/p0 <- F/p0 |S0.x/p0| flags=1\n"
         "cs 41 D0.x/p0 <- F/p0 D0.x/p0 #0x3F317218 sat=0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {"rsq r0.w, r1",
         "dm 19 S0.w/p0 <- r1.w/p0\n"
         "cs 16 D0.w/p0 <- S0.w/p0\n"
         "dm 19 r0.w/p0 <- D0.w/p0\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(kUnary, t);
    }
}

TEST(ChannelSerialArithmetic, IntegerNegationInvertsTheSourceNegate)
{
    // The operation has no negate instruction of its own; it is a move, cs 5 and not the float
    // move cs 6, with the sign modifier flipped. A source that is already negated therefore ends
    // up plain, and an absolute value ends up as -|x|.
    const SCase cases[] = {
        {"OP67 r0.x, -r1",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 5 D0.x/p0 <- S0.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {"OP67 r0.x, |r1|",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "cs 5 D0.x/p0 <- -|S0.x/p0|\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(kUnary, t);
    }
}

// The reciprocal overwrites S1, a temporary, so it can run in the excluded lanes without harm.
// Moving the modifiers to the multiply keeps the value: with r1 = 6 and r2 = 3, S1 becomes 1/3 and
// 6 * -(1/3) is -2, the same as 6 / -|3|.
TEST(ChannelSerialArithmetic, DivisionMultipliesByAPlainReciprocalOfTheDecomposersMathFactory)
{
    // The reciprocal is unpredicated and unmodified; the multiply carries source 1's modifiers.
    Expect(kBinary, {"(!p0) div_sat r0.x, r1, -|r2| {flag}",
                     "dm 19 S0.x/p0 <- r1.x/p0\n"
                     "dm 19 S1.x/p0 <- r2.x/p0\n"
                     "dm 19 D0.x/p0 <- r0.x/p0\n"
                     "dm 20 F/p0 <- P.x/p0\n"
                     "cs 11 S1.x/p0 <- S1.x/p0\n"
                     "cs 41 D0.x/p0 <- F/p0 S0.x/p0 -|S1.x/p0| sat=0 inv flags=1\n"
                     "dm 19 r0.x/p0 <- D0.x/p0\n"});

    // A form's own math factory makes the reciprocal.
    struct CForm : CGen5_75ChannelSerialShaderDecomposer
    {
        using CGen5_75ChannelSerialShaderDecomposer::CGen5_75ChannelSerialShaderDecomposer;
        // Two entries for each instruction made: the opcode, then 1 if it was asked for as
        // predicated and 0 if not.
        std::vector<unsigned int> made;
        RETVAL CreateMathInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int registers,
                                     bool predicated, CGen4CSALUInstruction*& out) override
        {
            made.push_back(opcode);
            made.push_back(predicated ? 1 : 0);
            // Forwarding to the base class lets the lowering go on with a real instruction, so the
            // override observes without changing the result.
            return CGen5_75ChannelSerialShaderDecomposer::CreateMathInstruction(opcode, executionSize, registers,
                                                                                predicated, out);
        }
    };
    CChannelSerialFixture f;
    CForm form(nullptr, f.Platform(), 8, &f.Stage(), f.Table());
    ASSERT_EQ(RETVAL_SUCCESS, form.DecomposeBinarySIMDInstruction(AssembleInstruction("div r0.xy, r1, r2"), f.List()));
    // Two components give two reciprocals, each recorded as opcode 11 and unpredicated. The
    // multiplies leave no entry, as they are not made through this factory.
    EXPECT_EQ((std::vector<unsigned int>{11, 0, 11, 0}), form.made);
}

TEST(ChannelSerialArithmetic, ArithmeticLogicAndShiftsAreOneInstruction)
{
    const struct
    {
        const char* mnemonic;
        // The opcode expected after cs. Listings for the other forms below use the same numbers,
        // 40 for the add and 41 for the multiply.
        unsigned int csil;
    } cases[] = {{"add", 40}, {"mul", 41}, {"pow", 42}, {"iadd", 43}, {"and", 34}, {"or", 35},
                 {"ishr", 36}, {"shl", 37},  {"ushr", 38}, {"xor", 39}};
    for (const auto& t : cases)
    {
        std::string line = t.mnemonic;
        line += " r0.y, r1, r2";
        std::string listing = "dm 19 S0.y/p0 <- r1.y/p0\n"
                              "dm 19 S1.y/p0 <- r2.y/p0\n"
                              "cs ";
        listing += std::to_string(t.csil);
        listing += " D0.y/p0 <- S0.y/p0 S1.y/p0\n"
                   "dm 19 r0.y/p0 <- D0.y/p0\n";
        Expect(kBinary, {line.c_str(), listing.c_str()});
    }
}

TEST(ChannelSerialArithmetic, CompareAndSetIntoAPredicateStoresEachComponentAfterItsLastPass)
{
    SChannelSerialOptions options = Wide();
    options.passes = 2;
    // F has one register per pass and none per component. The compares for x fill F/p0 and F/p1,
    // and both must be stored to P.x before the compares for y reuse them, so the stores cannot
    // wait until the end as they do for ordinary registers. The negate on r1 stays on the compare,
    // not on the load.
    Expect(kBinary,
           {"setp.gt p0.xy, -r1, r2",
            "dm 19 S0.x/p0 <- r1.x/p0\n"
            "dm 19 S0.x/p1 <- r1.x/p1 q=2\n"
            "dm 19 S1.x/p0 <- r2.x/p0\n"
            "dm 19 S1.x/p1 <- r2.x/p1 q=2\n"
            "dm 19 S0.y/p0 <- r1.y/p0\n"
            "dm 19 S0.y/p1 <- r1.y/p1 q=2\n"
            "dm 19 S1.y/p0 <- r2.y/p0\n"
            "dm 19 S1.y/p1 <- r2.y/p1 q=2\n"
            "csc 22 F/p0 <- -S0.x/p0 S1.x/p0 c=1\n"
            "csc 22 F/p1 <- -S0.x/p1 S1.x/p1 c=1 q=2\n"
            "dm 20 P.x/p0 <- F/p0\n"
            "dm 20 P.x/p1 <- F/p1 q=2\n"
            "csc 22 F/p0 <- -S0.y/p0 S1.y/p0 c=1\n"
            "csc 22 F/p1 <- -S0.y/p1 S1.y/p1 c=1 q=2\n"
            "dm 20 P.y/p0 <- F/p0\n"
            "dm 20 P.y/p1 <- F/p1 q=2\n"},
           options);
}

TEST(ChannelSerialArithmetic, APredicatedCompareAndSetIntoAPredicateIsRefusedAtTheDestinationLoad)
{
    // A predicate destination cannot be loaded, so the lanes the predicate excludes could not be kept.
    Expect(kBinary, {"(p0) setp.gt p0.x, r1, r2",
                     "dm 19 S0.x/p0 <- r1.x/p0\n"
                     "dm 19 S1.x/p0 <- r2.x/p0\n",
                     RETVAL_FAILURE});
}

TEST(ChannelSerialArithmetic, OnlyACompareAndSetWritesAPredicateRegister)
{
    // Another value cannot become the predicate's flag: refused after the loads, nothing stored.
    for (const char* line : {"add p0.x, r1, r2", "max p0.x, r1, r2"})
    {
        Expect(kBinary, {line,
                         "dm 19 S0.x/p0 <- r1.x/p0\n"
                         "dm 19 S1.x/p0 <- r2.x/p0\n",
                         RETVAL_FAILURE});
    }
}

TEST(ChannelSerialArithmetic, CompareAndSetIntoARegisterBuildsAllOrNoBits)
{
    // The result is built in two moves: zero in all lanes, then all ones where F is set, so 5 >= 3
    // gives 0xFFFFFFFF and 2 >= 3 leaves 0. The predicated form needs D1 because the zeroing move
    // is unpredicated and would wipe the values kept in D0, and because F has to serve first for
    // the compare and then for the predicate. The {flag} bit leaves no trace in this listing.
    const SCase cases[] = {
        {"usetp.ge r0.x, r1, r2",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "csc 25 F/p0 <- S0.x/p0 S1.x/p0 c=3\n"
         "cs 0 D0.x/p0 <- #0x0\n"
         "cs 0 D0.x/p0 <- F/p0 #0xFFFFFFFF\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // Predicated: built in D1.c, then merged under the predicate.
        {"(!p0) isetp.le r0.x, r1, |r2| {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 |S1.x/p0| c=6\n"
         "cs 0 D1.x/p0 <- #0x0\n"
         "cs 0 D1.x/p0 <- F/p0 #0xFFFFFFFF\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 5 D0.x/p0 <- F/p0 D1.x/p0 inv\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(kBinary, t);
    }
}

TEST(ChannelSerialArithmetic, TheInfinityWorkaroundMovesModifiedSourcesForEqualityComparisons)
{
    // Has to outlive the calls to Expect below, which reach it through options.globalData.
    kerneltest::CTestGlobalData global;
    global.SetWorkaround(18, 3);
    SChannelSerialOptions options = Wide();
    options.globalData = global.Get();
    // Loads and result building are the same for all register cases of this test, so the cases
    // differ in the compare and in the moves before it.
    const std::string loads = "dm 19 S0.x/p0 <- r1.x/p0\n"
                              "dm 19 S1.x/p0 <- r2.x/p0\n";
    const std::string set = "cs 0 D0.x/p0 <- #0x0\n"
                            "cs 0 D0.x/p0 <- F/p0 #0xFFFFFFFF\n"
                            "dm 19 r0.x/p0 <- D0.x/p0\n";
    // These four comparisons turn on whether the operands are equal. For them a modified source is
    // first resolved by a move onto its own temporary, so the compare reads plain operands and
    // carries the inf mark.
    for (const char* comparison : {"eq", "ge", "ne", "le"})
    {
        std::string line = "setp.";
        line += comparison;
        line += " r0.x, -r1, |r2|";
        const unsigned int c = std::string(comparison) == "eq"   ? 2
                               : std::string(comparison) == "ge" ? 3
                               : std::string(comparison) == "ne" ? 5
                                                                 : 6;
        std::string listing = loads;
        listing += "cs 6 S0.x/p0 <- -S0.x/p0\n"
                   "cs 6 S1.x/p0 <- |S1.x/p0|\n"
                   "csc 22 F/p0 <- S0.x/p0 S1.x/p0 c=";
        listing += std::to_string(c);
        listing += " inf\n";
        listing += set;
        Expect(kBinary, {line.c_str(), listing.c_str()}, options);
        // An unmodified source needs no move.
        std::string plain = "setp.";
        plain += comparison;
        plain += " r0.x, r1, -r2";
        std::string plainListing = loads;
        // One move instead of two: r1 has no modifier, so its temporary goes to the compare as
        // loaded.
        plainListing += "cs 6 S1.x/p0 <- -S1.x/p0\n"
                        "csc 22 F/p0 <- S0.x/p0 S1.x/p0 c=";
        plainListing += std::to_string(c);
        plainListing += " inf\n";
        plainListing += set;
        Expect(kBinary, {plain.c_str(), plainListing.c_str()}, options);
    }
    // Greater and less keep the modifiers; so do the integer forms and every form without the bit.
    const struct
    {
        const char* line;
        const char* compare;
        // Chooses between the options with the workaround and plain Wide(). The last row repeats
        // the eq comparison without it, which shows that the moves and the inf mark come from the
        // workaround and not from the comparison.
        bool workaround;
    } keeps[] = {
        {"setp.gt r0.x, -r1, |r2|", "csc 22 F/p0 <- -S0.x/p0 |S1.x/p0| c=1\n", true},
        {"setp.lt r0.x, -r1, |r2|", "csc 22 F/p0 <- -S0.x/p0 |S1.x/p0| c=4\n", true},
        {"isetp.eq r0.x, r1, |r2|", "csc 24 F/p0 <- S0.x/p0 |S1.x/p0| c=2\n", true},
        {"setp.eq r0.x, -r1, |r2|", "csc 22 F/p0 <- -S0.x/p0 |S1.x/p0| c=2\n", false},
    };
    for (const auto& k : keeps)
    {
        std::string keep = loads;
        keep += k.compare;
        keep += set;
        Expect(kBinary, {k.line, keep.c_str()}, k.workaround ? options : Wide());
    }
}

TEST(ChannelSerialArithmetic, MinimaAndMaximaCompareThenSelect)
{
    // The compare sets F where source 0 wins, by greater or equal for a maximum and by less for a
    // minimum, and the select takes source 0 there and source 1 elsewhere. Both instructions need
    // the same modifiers: with r1 = 2 and r2 = -5, the compare 2 >= 5 fails and the select must
    // deliver 5. In the predicated form F is needed twice, so the select result is parked in S0
    // before the predicate is loaded over F.
    const SCase cases[] = {
        {"max r0.x, r1, -r2",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "csc 23 F/p0 <- S0.x/p0 -S1.x/p0 c=3\n"
         "cs 57 D0.x/p0 <- F/p0 S0.x/p0 -S1.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        {"umin_sat r0.x, r1, r2 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "csc 25 F/p0 <- S0.x/p0 S1.x/p0 c=4\n"
         "cs 59 D0.x/p0 <- F/p0 S0.x/p0 S1.x/p0 sat=0 flags=1\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // Predicated: the select writes S0.c, a predicated float move merges it.
        {"(p0) imax r0.x, r1, r2 {flag}",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 S1.x/p0 c=3\n"
         "cs 58 S0.x/p0 <- F/p0 S0.x/p0 S1.x/p0 flags=1\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 6 D0.x/p0 <- F/p0 S0.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(kMinMax, t);
    }
    // The forwarding slot reaches the two-source slot of the same object.
    struct CForm : CGen4_5ChannelSerialShaderDecomposer
    {
        using CGen4_5ChannelSerialShaderDecomposer::CGen4_5ChannelSerialShaderDecomposer;
        unsigned int calls = 0;
        RETVAL DecomposeBinarySIMDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*) override
        {
            ++calls;
            // An unusual code on purpose: if the outer handler returns it, the result came from
            // this override and was passed on unchanged.
            return RETVAL_OUT_OF_MEMORY;
        }
    };
    CChannelSerialFixture f;
    CForm form(nullptr, f.Platform(), 8, &f.Stage(), f.Table());
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, form.DecomposeMinMaxInstruction(AssembleInstruction("min r0.x, r1, r2"), f.List()));
    // One call shows that the instruction was forwarded once and that the virtual call reached the
    // derived class.
    EXPECT_EQ(1u, form.calls);
}

TEST(ChannelSerialArithmetic, MultiplyAddsAndConditionalMoves)
{
    // The two kinds of conditional move order their flags differently. movcnd tests into F1, so
    // the predicate can be loaded into F beforehand and stay there. movc compares into F itself,
    // so its predicate is loaded after the select, when the compare result is no longer needed. In
    // both, the predicated select goes to D1 and a float move merges it into D0, which holds the
    // old r0.
    const struct
    {
        Handler handler;
        // Traced for lrp_sat with r1 = 0.5, r2 = -4, r3 = 2: the sources are 0.5, 4 and 2, the add
        // gives 4 - 2 = 2 and the multiply-add 2 * 0.5 + 2 = 3, clamped to 1. In the predicated
        // lrp the add writes D0 as well, so both instructions carry the predicate. With -r3 as
        // source 2, subtracting it cancels the sign and S2 enters the add plain.
        SCase t;
    } cases[] = {
        {kTernary,
         {"(p0) mad_sat r0.x, r1, -r2, |r3| {flag}",
          "dm 19 S0.x/p0 <- r1.x/p0\n"
          "dm 19 S1.x/p0 <- r2.x/p0\n"
          "dm 19 S2.x/p0 <- r3.x/p0\n"
          "dm 19 D0.x/p0 <- r0.x/p0\n"
          "dm 20 F/p0 <- P.x/p0\n"
          "cs 51 D0.x/p0 <- F/p0 S0.x/p0 -S1.x/p0 |S2.x/p0| sat=0 flags=1\n"
          "dm 19 r0.x/p0 <- D0.x/p0\n"}},
        {kTernary,
         {"umad r0.y, r1, r2, r3",
          "dm 19 S0.y/p0 <- r1.y/p0\n"
          "dm 19 S1.y/p0 <- r2.y/p0\n"
          "dm 19 S2.y/p0 <- r3.y/p0\n"
          "cs 54 D0.y/p0 <- S0.y/p0 S1.y/p0 S2.y/p0\n"
          "dm 19 r0.y/p0 <- D0.y/p0\n"}},
        // The zero test reads the raw bits, with source 0's modifiers, into G.
        {kTernary,
         {"movcnd.nz r0.x, r1, r2, -r3",
          "dm 19 S0.x/p0 <- r1.x/p0\n"
          "dm 19 S1.x/p0 <- r2.x/p0\n"
          "dm 19 S2.x/p0 <- r3.x/p0\n"
          "csc 25 F1/p0 <- S0.x/p0 #0x0 c=5\n"
          "cs 57 D0.x/p0 <- F1/p0 S1.x/p0 -S2.x/p0\n"
          "dm 19 r0.x/p0 <- D0.x/p0\n"}},
        {kTernary,
         {"(!p0) movcnd_sat.z r0.x, -r1, |r2|, r3 {flag}",
          "dm 19 S0.x/p0 <- r1.x/p0\n"
          "dm 19 S1.x/p0 <- r2.x/p0\n"
          "dm 19 S2.x/p0 <- r3.x/p0\n"
          "dm 19 D0.x/p0 <- r0.x/p0\n"
          "dm 20 F/p0 <- P.x/p0\n"
          "csc 25 F1/p0 <- -S0.x/p0 #0x0 c=2\n"
          "cs 57 D1.x/p0 <- F1/p0 |S1.x/p0| S2.x/p0 sat=0 flags=1\n"
          "cs 6 D0.x/p0 <- F/p0 D1.x/p0 inv\n"
          "dm 19 r0.x/p0 <- D0.x/p0\n"}},
        {kQuaternary,
         {"(p0) movc_sat.gt r0.x, r1, r2, -r3, r4 {flag}",
          "dm 19 S0.x/p0 <- r1.x/p0\n"
          "dm 19 S1.x/p0 <- r2.x/p0\n"
          "dm 19 S2.x/p0 <- r3.x/p0\n"
          "dm 19 S3.x/p0 <- r4.x/p0\n"
          "dm 19 D0.x/p0 <- r0.x/p0\n"
          "csc 22 F/p0 <- S0.x/p0 S1.x/p0 c=1\n"
          "cs 57 D1.x/p0 <- F/p0 -S2.x/p0 S3.x/p0 sat=0 flags=1\n"
          "dm 20 F/p0 <- P.x/p0\n"
          "cs 6 D0.x/p0 <- F/p0 D1.x/p0\n"
          "dm 19 r0.x/p0 <- D0.x/p0\n"}},
        {kQuaternary,
         {"umovc.ne r0.z, r1, r2, r3, r4",
          "dm 19 S0.z/p0 <- r1.z/p0\n"
          "dm 19 S1.z/p0 <- r2.z/p0\n"
          "dm 19 S2.z/p0 <- r3.z/p0\n"
          "dm 19 S3.z/p0 <- r4.z/p0\n"
          "csc 25 F/p0 <- S0.z/p0 S1.z/p0 c=5\n"
          "cs 59 D0.z/p0 <- F/p0 S2.z/p0 S3.z/p0\n"
          "dm 19 r0.z/p0 <- D0.z/p0\n"}},
        // s0 (s1 - s2) + s2: the add forms s1 - s2, the multiply-add alone saturates.
        {kLerp,
         {"lrp_sat r0.x, r1, -r2, |r3| {flag}",
          "dm 19 S0.x/p0 <- r1.x/p0\n"
          "dm 19 S1.x/p0 <- r2.x/p0\n"
          "dm 19 S2.x/p0 <- r3.x/p0\n"
          "cs 40 D0.x/p0 <- -S1.x/p0 -|S2.x/p0| flags=1\n"
          "cs 51 D0.x/p0 <- D0.x/p0 S0.x/p0 |S2.x/p0| sat=0 flags=1\n"
          "dm 19 r0.x/p0 <- D0.x/p0\n"}},
        {kLerp,
         {"(!p0) lrp r0.x, -r1, r2, -r3",
          "dm 19 S0.x/p0 <- r1.x/p0\n"
          "dm 19 S1.x/p0 <- r2.x/p0\n"
          "dm 19 S2.x/p0 <- r3.x/p0\n"
          "dm 19 D0.x/p0 <- r0.x/p0\n"
          "dm 20 F/p0 <- P.x/p0\n"
          "cs 40 D0.x/p0 <- F/p0 S1.x/p0 S2.x/p0 inv\n"
          "cs 51 D0.x/p0 <- F/p0 D0.x/p0 -S0.x/p0 -S2.x/p0 inv\n"
          "dm 19 r0.x/p0 <- D0.x/p0\n"}},
    };
    for (const auto& c : cases)
    {
        Expect(c.handler, c.t);
    }
}

TEST(ChannelSerialArithmetic, AConditionalMoveWithAnInvalidZeroTestStoresNothing)
{
    // Neither value is one of the two tests that movcnd.z and movcnd.nz select.
    for (const unsigned int test : {0u, 3u})
    {
        CChannelSerialFixture f;
        CShaderInstruction instruction = AssembleInstruction("movcnd.nz r0.x, r1, r2, r3");
        // The listing is assembled with a valid test and the header is then patched, which reaches
        // a token value that the text form is not used for here. The header is a copy, so it has
        // to be set back.
        SShaderOpcodeToken header = instruction.GetHeader();
        header.SetTest(test);
        instruction.SetHeader(header);
        EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeTernarySIMDInstruction(instruction, f.List()));
        // The sources are loaded before the test is looked at, so three loads remain, with no
        // compare, select or store after them.
        EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
                  "dm 19 S1.x/p0 <- r2.x/p0\n"
                  "dm 19 S2.x/p0 <- r3.x/p0\n",
                  ChannelSerialListing(f))
            << test;
    }
}

TEST(ChannelSerialArithmetic, TheSwizzleMovesComponentXOfOneSourcePerComponent)
{
    // Destination component x reads source 0, y source 1, z source 2 and w source 3, each through
    // that source's x selector. For r0.yw this loads r2.z into S1.x and r4.x into S3.x and leaves
    // sources 0 and 2 unloaded. The choice between a copy and a float move is made per component,
    // while saturation turns them all into float moves. The predicated form is refused before any
    // load, hence the empty listing.
    const SCase cases[] = {
        {"swz r0.x, r1.y, r2, r3, r4",
         "dm 19 S0.x/p0 <- r1.y/p0\n"
         "dm 19 D0.x/p0 <- S0.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // A modified source makes its component a float move, without the flag bit.
        {"swz r0.yw, r1, -r2.z, r3, |r4| {flag}",
         "dm 19 S1.x/p0 <- r2.z/p0\n"
         "dm 19 S3.x/p0 <- r4.x/p0\n"
         "cs 6 D0.y/p0 <- -S1.x/p0\n"
         "cs 6 D0.w/p0 <- |S3.x/p0|\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n"
         "dm 19 r0.w/p0 <- D0.w/p0\n"},
        {"swz_sat r0.xy, r1, r2, r3, r4",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "cs 6 D0.x/p0 <- S0.x/p0 sat=0\n"
         "cs 6 D0.y/p0 <- S1.x/p0 sat=0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"
         "dm 19 r0.y/p0 <- D0.y/p0\n"},
        // Predicated, it would write the lanes its predicate leaves alone: refused.
        {"(p0) swz r0.x, r1, r2, r3, r4", "", RETVAL_FAILURE},
    };
    for (const SCase& t : cases)
    {
        Expect(kSwizzle, t);
    }
}

TEST(ChannelSerialArithmetic, AnEmptyWriteMaskEmitsNothing)
{
    const struct
    {
        Handler handler;
        const char* line;
    } cases[] = {
        {kUnary, "(p0) exp r0.x, r1"},        {kBinary, "(p0) div r0.x, r1, r2"},
        {kBinary, "setp.gt p0.x, r1, r2"},    {kMinMax, "(p0) max r0.x, r1, r2"},
        {kTernary, "(p0) movcnd.z r0.x, r1, r2, r3"}, {kQuaternary, "(p0) movc.gt r0.x, r1, r2, r3, r4"},
        {kLerp, "(p0) lrp r0.x, r1, r2, r3"}, {kSwizzle, "swz r0.x, r1, r2, r3, r4"},
    };
    for (const auto& t : cases)
    {
        CChannelSerialFixture f(Wide());
        CShaderInstruction instruction = AssembleInstruction(t.line);
        // The mask is cleared after assembly, on operand 0, the destination; the lines themselves
        // name a component.
        SetWriteMask(instruction, 0, 0);
        EXPECT_EQ(RETVAL_SUCCESS, (f.Channel()->*t.handler)(instruction, f.List())) << t.line;
        // An empty mask counts as success, and even the predicate load is left out: most of the
        // lines are predicated, and one has a predicate destination.
        EXPECT_EQ(0u, f.List()->GetInstructionCount()) << t.line;
    }
}

TEST(ChannelSerialArithmetic, AHandlerRefusesAnOpcodeOutsideItsTableAndStoresNothing)
{
    const struct
    {
        Handler handler;
        const char* line;
    } cases[] = {
        {kUnary, "add r0.x, r1, r2"},  {kBinary, "mov r0.x, r1"},          {kTernary, "lrp r0.x, r1, r2, r3"},
        {kQuaternary, "mad r0.x, r1, r2, r3"}, {kLerp, "mad r0.x, r1, r2, r3"}, {kSwizzle, "mov r0.x, r1"},
    };
    for (const auto& t : cases)
    {
        CChannelSerialFixture f(Wide());
        EXPECT_EQ(RETVAL_FAILURE, (f.Channel()->*t.handler)(AssembleInstruction(t.line), f.List())) << t.line;
        // Source loads may already be in the list when the opcode is refused, so the list need not
        // be empty. The sources are r1 and up, so r0.x could appear only through the destination.
        EXPECT_EQ(std::string::npos, ChannelSerialListing(f).find("r0.x")) << t.line;
    }
}

TEST(ChannelSerialArithmetic, PassOneInstructionsHaveQuarterControlTwoUpToSixteenChannels)
{
    const struct
    {
        Handler handler;
        const char* line;
    } cases[] = {
        {kUnary, "(p0) ln_sat r0.xy, r1 {flag}"},
        {kUnary, "mov r0.x, r1"},
        {kBinary, "(!p0) div r0.xw, r1, -r2"},
        {kBinary, "(p0) setp.ge r0.x, r1, r2"},
        {kBinary, "setp.lt p0.xz, r1, r2"},
        {kMinMax, "(p0) imin r0.y, r1, r2"},
        {kTernary, "(p0) movcnd.nz r0.x, r1, r2, r3"},
        {kTernary, "(p0) mad r0.x, r1, r2, r3"},
        {kQuaternary, "(!p0) imovc.eq r0.xy, r1, r2, r3, r4"},
        {kLerp, "(p0) lrp r0.x, r1, r2, r3"},
        {kSwizzle, "swz r0.xy, r1, -r2, r3, r4"},
        {&CGen4ChannelSerialShaderDecomposer::DecomposeFRNDInstruction, "(p0) round_z_sat r0.x, r1"},
        {&CGen4ChannelSerialShaderDecomposer::DecomposeFSGNInstruction, "(p0) fsgn r0.x, r1"},
        {&CGen4ChannelSerialShaderDecomposer::DecomposeScalarUnaryInstruction, "(p0) scs r0, r1"},
        {&CGen4ChannelSerialShaderDecomposer::DecomposeUnaryFTANInstruction, "(p0) tan r0.x, r1"},
        {&CGen4ChannelSerialShaderDecomposer::DecomposeBinaryTwoLValueInstruction, "(p0) idiv r0.x, r1.y, r2, r3"},
        {&CGen4ChannelSerialShaderDecomposer::DecomposeUnaryTwoLValueInstruction, "(p0) OP50 r0.x, r1.y, r2"},
    };
    // Two passes at each size. The register width follows the size, one register for 8 channels
    // and two for 16 or 32, so pass 1 is seen with both widths and with and without quarter
    // control.
    for (const unsigned int executionSize : {8u, 16u, 32u})
    {
        for (const auto& t : cases)
        {
            SChannelSerialOptions options = Wide();
            options.passes = 2;
            options.width = executionSize == 8 ? 1 : 2;
            options.executionSize = executionSize;
            CChannelSerialFixture f(options);
            ASSERT_EQ(RETVAL_SUCCESS, (f.Channel()->*t.handler)(AssembleInstruction(t.line), f.List())) << t.line;
            const std::string listing = ChannelSerialListing(f);
            size_t at = 0;
            unsigned int lines = 0;
            // Splits the listing at its newlines. This relies on the last line ending in one too,
            // which puts at on the end of the string and stops the loop.
            while (at < listing.size())
            {
                const size_t end = listing.find('\n', at);
                const std::string line = listing.substr(at, end - at);
                at = end + 1;
                ++lines;
                // Every operand of an instruction names the registers of its one pass.
                const bool first = line.find("/p0") != std::string::npos;
                const bool second = line.find("/p1") != std::string::npos;
                // Exactly one of the two must hold. A line with both would mix the registers of
                // two passes, and a line with neither would name no pass.
                EXPECT_NE(first, second) << t.line << ": " << line;
                const bool quarter = line.find(" q=2") != std::string::npos;
                // Pass 1 needs the mark at 8 and 16 channels and must not have it at 32; pass 0
                // must not have it at any size. The equality checks both directions.
                EXPECT_EQ(second && executionSize <= 16, quarter) << t.line << " at " << executionSize << ": " << line;
            }
            // Keeps the loop from passing on an empty or cut-off listing. The shortest case is the
            // plain move, with load, copy and store in two passes, which makes six lines.
            EXPECT_LT(4u, lines) << t.line;
        }
    }
}

} // namespace
