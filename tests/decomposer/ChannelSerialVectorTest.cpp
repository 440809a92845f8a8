// The channel-serial dot products, cross product, normalisations, pixel discards and inverse
// trigonometric sequences as listings: which components are loaded, where each result is built, the
// predicate loads, the per-pass copies with their quarter control, the operand order, modifiers,
// immediates and predicates of every step. Expected listings are worked out by hand from the
// lowering rules; registers are named through the fixture's table.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/decomposer/support/ChannelSerialListing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

using Handler = ChannelSerialHandler;

using SCase = SListingCase;

// Default options apart from the pass count. Two passes make each listing show its steps twice,
// the second with q=2.
SChannelSerialOptions Passes(unsigned int passes)
{
    SChannelSerialOptions options;
    options.passes = passes;
    return options;
}

// Takes the case as an SCase so that tests can pass a braced instruction and listing; the default
// options serve the one-pass cases.
void Expect(Handler handler, const SCase& t, const SChannelSerialOptions& options = {})
{
    ExpectListing(handler, t, options);
}

// Each handler is called directly through its member pointer, so the tests don't depend on how the
// decomposer picks a handler for an opcode.
const Handler kBinaryVector = &CGen4ChannelSerialShaderDecomposer::DecomposeBinaryVectorInstruction;
const Handler kUnaryVector = &CGen4ChannelSerialShaderDecomposer::DecomposeUnaryVectorInstruction;
const Handler kUnaryDiscard = &CGen4ChannelSerialShaderDecomposer::DecomposeUnaryDiscardInstruction;
const Handler kBinaryDiscard = &CGen4ChannelSerialShaderDecomposer::DecomposeBinaryDiscardInstruction;
const Handler kSinCos = &CGen4ChannelSerialShaderDecomposer::DecomposeInverseSinCosInstruction;
const Handler kTan = &CGen4ChannelSerialShaderDecomposer::DecomposeInverseTanInstruction;

// In a listing the destination stands before the arrow and /p0 or /p1 is the pass. A saturated
// step shows sat=0, a step carrying the {flag} bit flags=1, an inverted predicate inv, a
// comparison c=. The sources are loaded without their modifiers, and both sources of one component
// come before the next component.
const char* const kLoadsXYZ = "dm 19 S0.x/p0 <- r1.x/p0\n"
                              "dm 19 S1.x/p0 <- r2.x/p0\n"
                              "dm 19 S0.y/p0 <- r1.y/p0\n"
                              "dm 19 S1.y/p0 <- r2.y/p0\n"
                              "dm 19 S0.z/p0 <- r1.z/p0\n"
                              "dm 19 S1.z/p0 <- r2.z/p0\n";

// The loads of x, y and z don't depend on the write mask, so listings with different masks can
// share this prefix.
std::string WithLoads(const char* rest)
{
    std::string listing = kLoadsXYZ;
    listing += rest;
    return listing;
}

TEST(ChannelSerialVector, TheDotProductsComputeOnceAndStoreTheScalarInEveryWrittenComponent)
{
    // The scalar is built in D0.x even though the mask is y; the store then copies it from D0.x
    // into each written component.
    const std::string dp3 = WithLoads("cs 55 D0.x/p0 <- S0.x/p0 S1.x/p0 S0.y/p0 S1.y/p0 S0.z/p0 S1.z/p0\n"
                                      "dm 19 r0.y/p0 <- D0.x/p0\n");
    // Negate and absolute value appear on the operands of the arithmetic, not on the loads. The
    // saturate and the flag bit belong to the dot product step, and the two stores carry neither.
    const std::string dp3sat = WithLoads("cs 55 D0.x/p0 <- -S0.x/p0 |S1.x/p0| -S0.y/p0 |S1.y/p0| -S0.z/p0 "
                                         "|S1.z/p0| sat=0 flags=1\n"
                                         "dm 19 r0.x/p0 <- D0.x/p0\n"
                                         "dm 19 r0.w/p0 <- D0.x/p0\n");
    // The first source's w is never loaded; only the final add saturates, its source 0 is S1.w with
    // IR source 1's modifiers.
    const std::string dph = WithLoads("dm 19 S1.w/p0 <- r2.w/p0\n"
                                      "cs 41 D0.x/p0 <- S0.x/p0 -S1.x/p0 flags=1\n"
                                      "cs 51 D0.x/p0 <- S0.y/p0 -S1.y/p0 D0.x/p0 flags=1\n"
                                      "cs 51 D0.x/p0 <- S0.z/p0 -S1.z/p0 D0.x/p0 flags=1\n"
                                      "cs 40 D0.x/p0 <- -S1.w/p0 D0.x/p0 sat=0 flags=1\n"
                                      "dm 19 r0.z/p0 <- D0.x/p0\n");
    // The entries keep pointers into the strings above, so those strings must outlive the loop. In
    // the predicated case D0 is loaded from r0 first because the final store isn't predicated:
    // without the old value, pixels that the predicate skips would be overwritten with garbage.
    // The add is refused before anything is emitted, hence its empty listing.
    const SCase cases[] = {
        {"dp3 r0.y, r1, r2", dp3.c_str()},
        {"dp3_sat r0.xw, -r1, |r2| {flag}", dp3sat.c_str()},
        {"dph_sat r0.z, r1, -r2 {flag}", dph.c_str()},
        // DP2 saturates its multiply-add.
        {"dp2_sat r0.x, r1, r2",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 19 S0.y/p0 <- r1.y/p0\n"
         "dm 19 S1.y/p0 <- r2.y/p0\n"
         "cs 41 D0.x/p0 <- S0.x/p0 S1.x/p0\n"
         "cs 51 D0.x/p0 <- S0.y/p0 S1.y/p0 D0.x/p0 sat=0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // Predicated: every destination component is loaded, the product goes into S0.x and is moved
        // into each component under its own predicate; x alone is stored.
        {"(p0) dp4 r0.x, r1, r2",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 19 S0.y/p0 <- r1.y/p0\n"
         "dm 19 S1.y/p0 <- r2.y/p0\n"
         "dm 19 S0.z/p0 <- r1.z/p0\n"
         "dm 19 S1.z/p0 <- r2.z/p0\n"
         "dm 19 S0.w/p0 <- r1.w/p0\n"
         "dm 19 S1.w/p0 <- r2.w/p0\n"
         "dm 19 D0.x/p0 <- r0.x/p0\n"
         "dm 19 D0.y/p0 <- r0.y/p0\n"
         "dm 19 D0.z/p0 <- r0.z/p0\n"
         "dm 19 D0.w/p0 <- r0.w/p0\n"
         "cs 56 S0.x/p0 <- S0.x/p0 S1.x/p0 S0.y/p0 S1.y/p0 S0.z/p0 S1.z/p0 S0.w/p0 S1.w/p0\n"
         "dm 20 F/p0 <- P.x/p0\n"
         "cs 6 D0.x/p0 <- F/p0 S0.x/p0\n"
         "dm 20 F/p0 <- P.y/p0\n"
         "cs 6 D0.y/p0 <- F/p0 S0.x/p0\n"
         "dm 20 F/p0 <- P.z/p0\n"
         "cs 6 D0.z/p0 <- F/p0 S0.x/p0\n"
         "dm 20 F/p0 <- P.w/p0\n"
         "cs 6 D0.w/p0 <- F/p0 S0.x/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // Any other opcode: 2 before a load.
        {"add r0, r1, r2", "", RETVAL_FAILURE},
    };
    for (const SCase& t : cases)
    {
        Expect(kBinaryVector, t);
    }
}

TEST(ChannelSerialVector, TheCrossProductSubtractsTheMirroredProductAndWritesOneIntoW)
{
    // x = S0.y S1.z - S0.z S1.y: the first product takes source 1 with the inverted negate.
    const std::string full = WithLoads("cs 41 D0.x/p0 <- S0.z/p0 S1.y/p0 flags=1\n"
                                       "cs 51 D0.x/p0 <- S0.y/p0 -S1.z/p0 D0.x/p0 sat=0 flags=1\n"
                                       "cs 41 D0.y/p0 <- S0.x/p0 S1.z/p0 flags=1\n"
                                       "cs 51 D0.y/p0 <- S0.z/p0 -S1.x/p0 D0.y/p0 sat=0 flags=1\n"
                                       "cs 41 D0.z/p0 <- S0.y/p0 S1.x/p0 flags=1\n"
                                       "cs 51 D0.z/p0 <- S0.x/p0 -S1.y/p0 D0.z/p0 sat=0 flags=1\n"
                                       "cs 0 D0.w/p0 <- #0x3F800000\n"
                                       "dm 19 r0.x/p0 <- D0.x/p0\n"
                                       "dm 19 r0.y/p0 <- D0.y/p0\n"
                                       "dm 19 r0.z/p0 <- D0.z/p0\n"
                                       "dm 19 r0.w/p0 <- D0.w/p0\n");
    // The absolute value of source 0 reaches every use of it. Source 1 has no modifier, so its
    // first product gets a negate and its second none. With mask xy the z and w steps disappear,
    // but z of both sources is still loaded because x and y are built from it.
    const std::string xy = WithLoads("cs 41 D0.x/p0 <- |S0.z/p0| -S1.y/p0\n"
                                     "cs 51 D0.x/p0 <- |S0.y/p0| S1.z/p0 D0.x/p0\n"
                                     "cs 41 D0.y/p0 <- |S0.x/p0| -S1.z/p0\n"
                                     "cs 51 D0.y/p0 <- |S0.z/p0| S1.x/p0 D0.y/p0\n"
                                     "dm 19 r0.x/p0 <- D0.x/p0\n"
                                     "dm 19 r0.y/p0 <- D0.y/p0\n");
    // The saturating case negates source 1, so the inverted negate of the first product cancels
    // out and the second product carries it. Saturate sits on the second step of each component;
    // clamping the first product would spoil the subtraction. The move of 1.0 into w needs neither
    // saturate nor the flag bit.
    const SCase cases[] = {
        {"xpd_sat r0, r1, -r2 {flag}", full.c_str()},
        {"xpd r0.xy, |r1|, r2", xy.c_str()},
    };
    for (const SCase& t : cases)
    {
        Expect(kBinaryVector, t);
    }
}

TEST(ChannelSerialVector, APredicatedCrossProductLoadsThePredicateBeforeEachComponentAndEachWMove)
{
    // Two passes: each step once per pass, the pass-1 copy with quarter control 2; the move of 1.0
    // into w comes after its own predicate load in each pass.
    Expect(kBinaryVector,
           {"(!p0) xpd r0.xw, r1, r2",
            "dm 19 S0.x/p0 <- r1.x/p0\n"
            "dm 19 S0.x/p1 <- r1.x/p1 q=2\n"
            "dm 19 S1.x/p0 <- r2.x/p0\n"
            "dm 19 S1.x/p1 <- r2.x/p1 q=2\n"
            "dm 19 S0.y/p0 <- r1.y/p0\n"
            "dm 19 S0.y/p1 <- r1.y/p1 q=2\n"
            "dm 19 S1.y/p0 <- r2.y/p0\n"
            "dm 19 S1.y/p1 <- r2.y/p1 q=2\n"
            "dm 19 S0.z/p0 <- r1.z/p0\n"
            "dm 19 S0.z/p1 <- r1.z/p1 q=2\n"
            "dm 19 S1.z/p0 <- r2.z/p0\n"
            "dm 19 S1.z/p1 <- r2.z/p1 q=2\n"
            "dm 19 D0.x/p0 <- r0.x/p0\n"
            "dm 19 D0.x/p1 <- r0.x/p1 q=2\n"
            "dm 19 D0.y/p0 <- r0.y/p0\n"
            "dm 19 D0.y/p1 <- r0.y/p1 q=2\n"
            "dm 19 D0.z/p0 <- r0.z/p0\n"
            "dm 19 D0.z/p1 <- r0.z/p1 q=2\n"
            "dm 19 D0.w/p0 <- r0.w/p0\n"
            "dm 19 D0.w/p1 <- r0.w/p1 q=2\n"
            "dm 20 F/p0 <- P.x/p0\n"
            "dm 20 F/p1 <- P.x/p1 q=2\n"
            "cs 41 D0.x/p0 <- F/p0 S0.z/p0 -S1.y/p0 inv\n"
            "cs 41 D0.x/p1 <- F/p1 S0.z/p1 -S1.y/p1 inv q=2\n"
            "cs 51 D0.x/p0 <- F/p0 S0.y/p0 S1.z/p0 D0.x/p0 inv\n"
            "cs 51 D0.x/p1 <- F/p1 S0.y/p1 S1.z/p1 D0.x/p1 inv q=2\n"
            "dm 20 F/p0 <- P.w/p0\n"
            "dm 20 F/p1 <- P.w/p1 q=2\n"
            "cs 0 D0.w/p0 <- F/p0 #0x3F800000 inv\n"
            "dm 20 F/p0 <- P.w/p0\n"
            "dm 20 F/p1 <- P.w/p1 q=2\n"
            "cs 0 D0.w/p1 <- F/p1 #0x3F800000 inv q=2\n"
            "dm 19 r0.x/p0 <- D0.x/p0\n"
            "dm 19 r0.x/p1 <- D0.x/p1 q=2\n"
            "dm 19 r0.w/p0 <- D0.w/p0\n"
            "dm 19 r0.w/p1 <- D0.w/p1 q=2\n"},
           Passes(2));
    // The component builder is also called on its own: component 3 is w, which has no cross
    // product, so it must fail and leave the instruction list empty.
    CChannelSerialFixture f;
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->CrossProduct(AssembleInstruction("xpd r0, r1, r2"), 3, f.List()));
    EXPECT_EQ("", ChannelSerialListing(f));
}

TEST(ChannelSerialVector, NormalisationSumsUnmodifiedSquaresAndModifiesOnlyTheFinalMultiply)
{
    // All four source components are loaded whatever the mask and the number of components summed,
    // so the three unpredicated cases share these lines.
    const char* const loads = "dm 19 S0.x/p0 <- r1.x/p0\n"
                              "dm 19 S0.y/p0 <- r1.y/p0\n"
                              "dm 19 S0.z/p0 <- r1.z/p0\n"
                              "dm 19 S0.w/p0 <- r1.w/p0\n";
    // D1.x first collects the sum of squares and is then replaced by its reciprocal square root,
    // which every final multiply reads. The flag bit goes on each step; the negate and the
    // saturate appear on the final multiplies alone, as a square doesn't depend on the sign.
    std::string nrm3 = loads;
    // NRM3 sums x, y, z; w, when written, is source w times the same rsq.
    nrm3 += "cs 41 D1.x/p0 <- S0.x/p0 S0.x/p0 flags=1\n"
            "cs 51 D1.x/p0 <- S0.y/p0 S0.y/p0 D1.x/p0 flags=1\n"
            "cs 51 D1.x/p0 <- S0.z/p0 S0.z/p0 D1.x/p0 flags=1\n"
            "cs 16 D1.x/p0 <- D1.x/p0 flags=1\n"
            "cs 41 D0.x/p0 <- -S0.x/p0 D1.x/p0 sat=0 flags=1\n"
            "cs 41 D0.w/p0 <- -S0.w/p0 D1.x/p0 sat=0 flags=1\n"
            "dm 19 r0.x/p0 <- D0.x/p0\n"
            "dm 19 r0.w/p0 <- D0.w/p0\n";
    // Two squares are summed and just y is multiplied, since the mask has y alone. |r1| leaves its
    // mark on that last multiply and not on the sum.
    std::string nrm2 = loads;
    nrm2 += "cs 41 D1.x/p0 <- S0.x/p0 S0.x/p0\n"
            "cs 51 D1.x/p0 <- S0.y/p0 S0.y/p0 D1.x/p0\n"
            "cs 16 D1.x/p0 <- D1.x/p0\n"
            "cs 41 D0.y/p0 <- |S0.y/p0| D1.x/p0\n"
            "dm 19 r0.y/p0 <- D0.y/p0\n";
    // Predicated: the destination component follows each source load, the predicate each multiply.
    const char* const nrm4 = "dm 19 S0.x/p0 <- r1.x/p0\n"
                             "dm 19 D0.x/p0 <- r0.x/p0\n"
                             "dm 19 S0.y/p0 <- r1.y/p0\n"
                             "dm 19 D0.y/p0 <- r0.y/p0\n"
                             "dm 19 S0.z/p0 <- r1.z/p0\n"
                             "dm 19 D0.z/p0 <- r0.z/p0\n"
                             "dm 19 S0.w/p0 <- r1.w/p0\n"
                             "dm 19 D0.w/p0 <- r0.w/p0\n"
                             "cs 41 D1.x/p0 <- S0.x/p0 S0.x/p0\n"
                             "cs 51 D1.x/p0 <- S0.y/p0 S0.y/p0 D1.x/p0\n"
                             "cs 51 D1.x/p0 <- S0.z/p0 S0.z/p0 D1.x/p0\n"
                             "cs 51 D1.x/p0 <- S0.w/p0 S0.w/p0 D1.x/p0\n"
                             "cs 16 D1.x/p0 <- D1.x/p0\n"
                             "dm 20 F/p0 <- P.z/p0\n"
                             "cs 41 D0.z/p0 <- F/p0 S0.z/p0 D1.x/p0 inv\n"
                             "dm 19 r0.z/p0 <- D0.z/p0\n";
    // The mov fails with its four loads already in the list: this handler looks at the opcode
    // after loading, while the dot product handler refuses an unknown opcode before it. In the
    // predicated case the sum and its reciprocal square root go to D1 without a predicate, as D1
    // is scratch; the multiply into D0.z is the step that has to leave skipped pixels alone.
    const SCase cases[] = {
        {"nrm3_sat r0.xw, -r1 {flag}", nrm3.c_str()},
        {"nrm2 r0.y, |r1|", nrm2.c_str()},
        {"(!p0) nrm4 r0.z, r1", nrm4},
        {"mov r0, r1", loads, RETVAL_FAILURE},
    };
    for (const SCase& t : cases)
    {
        Expect(kUnaryVector, t);
    }
}

// A decomposer whose math-box factory records the opcodes it was asked for.
class CRecordingMath : public CGen4_5ChannelSerialShaderDecomposer
{
public:
    using CGen4_5ChannelSerialShaderDecomposer::CGen4_5ChannelSerialShaderDecomposer;
    // Notes the opcode and hands the request on unchanged, so the emitted instructions are those
    // of the base class.
    RETVAL CreateMathInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                 unsigned int registersPerOperand, bool predicated,
                                 CGen4CSALUInstruction*& out) override
    {
        // Recorded before the base call, so a request counts even when the base fails to create
        // the instruction.
        opcodes.push_back(opcode);
        return CGen4_5ChannelSerialShaderDecomposer::CreateMathInstruction(opcode, executionSize, registersPerOperand,
                                                                           predicated, out);
    }
    // The opcodes in order of request, for one decomposer object.
    std::vector<unsigned int> opcodes;
};

TEST(ChannelSerialVector, TheNormalisationMakesItsReciprocalSquareRootThroughTheMathFactory)
{
    CChannelSerialFixture f(Passes(2));
    // A separate decomposer on the fixture's platform, stage and table; the fixture's own channel
    // can't be used because its factory calls aren't recorded.
    CRecordingMath channel(nullptr, f.Platform(), f.ExecutionSize(), &f.Stage(), f.Table());
    ASSERT_EQ(RETVAL_SUCCESS, channel.DecomposeUnaryVectorInstruction(AssembleInstruction("nrm3 r0.x, r1"), f.List()));
    // Exactly two entries also mean that the squares, the sums and the final multiplies don't go
    // through the math factory.
    EXPECT_EQ((std::vector<unsigned int>{GEN4_CSIL_FRSQ, GEN4_CSIL_FRSQ}), channel.opcodes) << "one per pass";
}

TEST(ChannelSerialDiscard, TheZeroTestClearsMaskBitsByAnUnsignedCompareOfTheRawWord)
{
    // One discard comparison per pass, each with its own pass's header register.
    Expect(kUnaryDiscard,
           {"discard.z -r1.y",
            "dm 19 S0.x/p0 <- r1.y/p0\n"
            "dm 19 S0.x/p1 <- r1.y/p1 q=2\n"
            "csc 28 F/p0 <- -S0.x/p0 H #0x0 c=2\n"
            "csc 28 F/p1 <- -S0.x/p1 H/p1 #0x0 c=2 q=2\n"},
           Passes(2));
    // Without a predicate one instruction both compares and clears, so the header register H is
    // its operand. Comparison 2 stands for discard.z and 5 for discard.nz, and the tested
    // component lands in S0.x whichever one the source names.
    Expect(kUnaryDiscard, {"discard.nz |r1|",
                           "dm 19 S0.x/p0 <- r1.x/p0\n"
                           "csc 28 F/p0 <- |S0.x/p0| H #0x0 c=5\n"});
    // Predicated: the predicate's x into G, the compare into F, then the kill with both.
    Expect(kUnaryDiscard,
           {"(!p0.y) discard.nz r1.x",
            "dm 19 S0.x/p0 <- r1.x/p0\n"
            "dm 19 S0.x/p1 <- r1.x/p1 q=2\n"
            "dm 20 F1/p0 <- P.y/p0\n"
            "dm 20 F1/p1 <- P.y/p1 q=2\n"
            "csc 25 F/p0 <- S0.x/p0 #0x0 c=5\n"
            "csc 25 F/p1 <- S0.x/p1 #0x0 c=5 q=2\n"
            "csc 30 D0.x/p0 <- F/p0 F1/p0 H c=5 inv\n"
            "csc 30 D0.x/p1 <- F/p1 F1/p1 H/p1 c=5 inv q=2\n"},
           Passes(2));
    // A selector other than 1 and 2 fails after the load, before any comparison.
    for (const unsigned int test : {0u, 3u})
    {
        // A new fixture for each selector, so that the listing checked below holds the
        // instructions of one attempt.
        CChannelSerialFixture f;
        CShaderInstruction instruction = AssembleInstruction("discard.z r1.x");
        // The assembler text gives a valid selector, so the bad one is put into a copy of the
        // header and the copy is set back on the instruction.
        SShaderOpcodeToken header = instruction.GetHeader();
        header.SetTest(test);
        instruction.SetHeader(header);
        EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeUnaryDiscardInstruction(instruction, f.List()));
        // The load stays in the list after the failure: the selector is examined after the source
        // has been fetched.
        EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n", ChannelSerialListing(f)) << test;
    }
}

TEST(ChannelSerialDiscard, TheComparingDiscardsTakeTheirTypeFromTheOpcode)
{
    // Without a predicate the float form gives instruction 26 and the signed one 27. With a
    // predicate the compare goes to F as 22 for float, 24 for signed and 25 for unsigned, and
    // instruction 30 then joins F with the predicate in F1. The c= value follows the comparison
    // (gt 1, ge 3, lt 4, ne 5, le 6), while instruction 30 has c=5 whatever was compared.
    const SCase cases[] = {
        {"discard_cmp.lt r1.x, -r2.y",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.y/p0\n"
         "csc 26 F/p0 <- S0.x/p0 -S1.x/p0 H c=4\n"},
        {"discard_icmp.ge r1.x, r2.x",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "csc 27 F/p0 <- S0.x/p0 S1.x/p0 H c=3\n"},
        {"(p0) discard_ucmp.ne r1.x, r2.x",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 20 F1/p0 <- P.x/p0\n"
         "csc 25 F/p0 <- S0.x/p0 S1.x/p0 c=5\n"
         "csc 30 D0.x/p0 <- F/p0 F1/p0 H c=5\n"},
        {"(p0) discard_cmp.gt r1.x, r2.x",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 20 F1/p0 <- P.x/p0\n"
         "csc 22 F/p0 <- S0.x/p0 S1.x/p0 c=1\n"
         "csc 30 D0.x/p0 <- F/p0 F1/p0 H c=5\n"},
        {"(p0) discard_icmp.le r1.x, r2.x",
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p0 <- r2.x/p0\n"
         "dm 20 F1/p0 <- P.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 S1.x/p0 c=6\n"
         "csc 30 D0.x/p0 <- F/p0 F1/p0 H c=5\n"},
    };
    for (const SCase& t : cases)
    {
        Expect(kBinaryDiscard, t);
    }
    // Comparison 7 fails after both loads.
    CChannelSerialFixture f;
    // A valid instruction is assembled first and its comparison overwritten, since the failure
    // must come from the selector and not from the operands.
    CShaderInstruction instruction = AssembleInstruction("discard_cmp.lt r1.x, r2.x");
    SShaderOpcodeToken header = instruction.GetHeader();
    header.SetComparison(7);
    instruction.SetHeader(header);
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeBinaryDiscardInstruction(instruction, f.List()));
    // Both sources are in the list and no comparison follows, so the selector is checked between
    // the loads and the first compare.
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
              "dm 19 S1.x/p0 <- r2.x/p0\n",
              ChannelSerialListing(f));
}

// Steps 1-16 of the arc sine and cosine on component c (one pass).
std::string ArcSineCore(char c)
{
    // Above 0.575 the argument is replaced by z = sqrt((1 - |x|) / 2), otherwise z = |x|; D3 ends
    // as the arc sine of z, called C below. For x = 0.6, z = sqrt(0.2) = 0.4472 and C = 0.4636. F
    // records the branch and no later step here writes it, because the tail still needs it.
    std::string text =
        "cs 40 D1.c/p0 <- -|S0.c/p0| #0x3F800000\n"
        "cs 41 D1.c/p0 <- D1.c/p0 #0x3F000000\n"
        "csc 22 F/p0 <- |S0.c/p0| #0x3F133333 c=1\n"
        "cs 18 D1.c/p0 <- F/p0 D1.c/p0\n"
        "cs 6 D1.c/p0 <- F/p0 |S0.c/p0| inv\n"
        "cs 41 D2.c/p0 <- D1.c/p0 D1.c/p0\n"
        "cs 41 D3.c/p0 <- D2.c/p0 #0xBF004C2C\n"
        "cs 40 D4.c/p0 <- D2.c/p0 #0xC0AF5123\n"
        "cs 40 D3.c/p0 <- D3.c/p0 #0x3F6A4AA5\n"
        "cs 41 D4.c/p0 <- D2.c/p0 D4.c/p0\n"
        "cs 41 D3.c/p0 <- D2.c/p0 D3.c/p0\n"
        "cs 40 D4.c/p0 <- D4.c/p0 #0x40AFB829\n"
        "cs 41 D3.c/p0 <- D1.c/p0 D3.c/p0\n"
        "cs 11 D4.c/p0 <- D4.c/p0\n"
        "cs 41 D3.c/p0 <- D4.c/p0 D3.c/p0\n"
        "cs 40 D3.c/p0 <- D1.c/p0 D3.c/p0\n";
    // Replaces the letter c just where a dot precedes it, so the mnemonics cs and csc and the
    // field c=1 stay as they are. The scan starts at 1 because it looks at the character before.
    for (size_t k = 1; k < text.size(); ++k)
    {
        if (text[k] == 'c' && text[k - 1] == '.')
        {
            text[k] = c;
        }
    }
    return text;
}

TEST(ChannelSerialInverseTrig, TheArcSineAndCosineShareTheirFirstSixteenStepsAndDifferInTheTail)
{
    // For x = 0.6 the tail gives 1.5708 - 2 * 0.4636 = 0.6435. The branch flag has to be used
    // before the sign test, which overwrites F. The sign bit is flipped where the modified source
    // is not >= 0, so the negate of -r1 shows up in that compare.
    std::string asin = "dm 19 S0.x/p0 <- r1.x/p0\n";
    asin += ArcSineCore('x');
    // pi/2 - 2 C on the root branch (immediates -2.0 and pi/2), then the sign of -x; saturated, the
    // copy into the destination is a saturating move.
    asin += "cs 51 D3.x/p0 <- F/p0 D3.x/p0 #0xC0000000 #0x3FC90FDB\n"
            "csc 22 F/p0 <- -S0.x/p0 #0x0 c=3\n"
            "cs 35 D3.x/p0 <- F/p0 D3.x/p0 #0x80000000 inv\n"
            "cs 6 D0.x/p0 <- D3.x/p0 sat=0\n"
            "dm 19 r0.x/p0 <- D0.x/p0\n";
    // Root branch 2 C, else pi/2 - C, then pi minus the result where the modified source is
    // negative. For 0.6 that is 2 * 0.4636 = 0.9273; for -1 z is 0, so pi - 0 = pi. The first two
    // steps share one flag with opposite polarity, so each pixel takes exactly one of them. The
    // source is r1.x but works in S0.y, since the registers follow the destination component.
    std::string acos = "dm 19 S0.y/p0 <- r1.x/p0\n";
    acos += ArcSineCore('y');
    acos += "cs 41 D3.y/p0 <- F/p0 D3.y/p0 #0x40000000\n"
            "cs 40 D3.y/p0 <- F/p0 -D3.y/p0 #0x3FC90FDB inv\n"
            "csc 22 F/p0 <- -|S0.y/p0| #0x0 c=3\n"
            "cs 40 D3.y/p0 <- F/p0 -D3.y/p0 #0x40490FDB inv\n"
            "dm 19 D0.y/p0 <- D3.y/p0\n"
            "dm 19 r0.y/p0 <- D0.y/p0\n";
    // Saturate reaches only the final copy, the flag bit no step.
    Expect(kSinCos, {"asin_sat r0.x, -r1 {flag}", asin.c_str()});
    // With -|r1.x| the magnitude steps read |S0.y| and the sign test -|S0.y|, so the two kinds of
    // step treat the modifiers differently.
    Expect(kSinCos, {"acos r0.y, -|r1.x|", acos.c_str()});
    // Another opcode stops at step 17 after the core of the first pass.
    CChannelSerialFixture f;
    CShaderInstruction instruction = AssembleInstruction("asin r0.x, r1");
    SShaderOpcodeToken header = instruction.GetHeader();
    // The arc tangent's opcode is given to the arc sine and cosine handler, which can't be done
    // through the assembler text.
    header.SetOpcode(SHADER_OPCODE_ATAN);
    instruction.SetHeader(header);
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeInverseSinCosInstruction(instruction, f.List()));
    // The whole core is present and nothing after it: the opcode matters first where the two tails
    // part.
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n" + ArcSineCore('x'), ChannelSerialListing(f));
}

TEST(ChannelSerialInverseTrig, TheArcTangentReducesAboveOneAndRestoresTheSign)
{
    // Above 1 the argument is replaced by its reciprocal and the result by pi/2 minus itself: for
    // 2, atan(0.5) = 0.4636 and 1.5708 - 0.4636 = 1.1071. The flag of the first compare must last
    // until that subtraction, and the sign test then overwrites it. D3 and D4 build the numerator
    // and denominator side by side. Under |r1| the sign test reads the absolute value, so a
    // negative input gives a positive angle.
    Expect(kTan, {"atan r0.z, |r1|",
                  "dm 19 S0.z/p0 <- r1.z/p0\n"
                  "csc 22 F/p0 <- |S0.z/p0| #0x3F800000 c=1\n"
                  "cs 6 D1.z/p0 <- |S0.z/p0|\n"
                  "cs 11 D1.z/p0 <- F/p0 D1.z/p0\n"
                  "cs 41 D2.z/p0 <- D1.z/p0 D1.z/p0\n"
                  "cs 41 D3.z/p0 <- D2.z/p0 #0xBF52C7EA\n"
                  "cs 40 D4.z/p0 <- D2.z/p0 #0x41355DC0\n"
                  "cs 40 D3.z/p0 <- D3.z/p0 #0xC0B59883\n"
                  "cs 41 D4.z/p0 <- D2.z/p0 D4.z/p0\n"
                  "cs 41 D3.z/p0 <- D2.z/p0 D3.z/p0\n"
                  "cs 40 D4.z/p0 <- D4.z/p0 #0x41E6BD60\n"
                  "cs 40 D3.z/p0 <- D3.z/p0 #0xC0D21907\n"
                  "cs 41 D4.z/p0 <- D2.z/p0 D4.z/p0\n"
                  "cs 41 D3.z/p0 <- D2.z/p0 D3.z/p0\n"
                  "cs 40 D4.z/p0 <- D4.z/p0 #0x419D92C8\n"
                  "cs 41 D3.z/p0 <- D1.z/p0 D3.z/p0\n"
                  "cs 11 D4.z/p0 <- D4.z/p0\n"
                  "cs 41 D3.z/p0 <- D4.z/p0 D3.z/p0\n"
                  "cs 40 D3.z/p0 <- D1.z/p0 D3.z/p0\n"
                  "cs 40 D3.z/p0 <- F/p0 -D3.z/p0 #0x3FC90FDB\n"
                  "csc 22 F/p0 <- |S0.z/p0| #0x0 c=3\n"
                  "cs 35 D3.z/p0 <- F/p0 D3.z/p0 #0x80000000 inv\n"
                  "dm 19 D0.z/p0 <- D3.z/p0\n"
                  "dm 19 r0.z/p0 <- D0.z/p0\n"});
}

// The instructions of a listing, one line each, counted by their first words.
unsigned int CountLines(const std::string& listing, const std::string& start)
{
    // Counts the lines that begin with the given text. The callers end it with a space, so that
    // "cs " doesn't count the lines of csc.
    unsigned int count = 0;
    for (size_t at = 0; at < listing.size();)
    {
        const size_t end = listing.find('\n', at);
        if (listing.compare(at, start.size(), start) == 0)
        {
            ++count;
        }
        // A last line without a newline ends the loop at the size of the listing; otherwise the
        // scan goes on just after the newline. An empty listing gives 0.
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return count;
}

TEST(ChannelSerialInverseTrig, EachWrittenComponentRunsTheWholeSequenceInEachPassBeforeItsCopy)
{
    // Mask xz, two passes, predicated: both components loaded with their destination first; per
    // component the sequence of pass 0, then of pass 1, then the predicate again and the moves.
    CChannelSerialFixture f(Passes(2));
    // Two passes, two components and a predicate together, because the order of the three loops is
    // what is tested here.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeInverseTanInstruction(AssembleInstruction("(p0) atan r0.xz, r1"),
                                                                          f.List()));
    const std::string listing = ChannelSerialListing(f);
    // Each load is made for both passes before the next begins, and the old destination is loaded
    // because the stores at the end are not predicated. The arithmetic of x starts after the loads
    // of z.
    const std::string head = "dm 19 S0.x/p0 <- r1.x/p0\n"
                             "dm 19 S0.x/p1 <- r1.x/p1 q=2\n"
                             "dm 19 D0.x/p0 <- r0.x/p0\n"
                             "dm 19 D0.x/p1 <- r0.x/p1 q=2\n"
                             "dm 19 S0.z/p0 <- r1.z/p0\n"
                             "dm 19 S0.z/p1 <- r1.z/p1 q=2\n"
                             "dm 19 D0.z/p0 <- r0.z/p0\n"
                             "dm 19 D0.z/p1 <- r0.z/p1 q=2\n"
                             "csc 22 F/p0 <- |S0.x/p0| #0x3F800000 c=1\n";
    EXPECT_EQ(head, listing.substr(0, head.size()));
    // 21 steps per component and pass, and two moves per component.
    EXPECT_EQ(2u * 2u * 21u + 2u * 2u, CountLines(listing, "csc 22 ") + CountLines(listing, "cs "));
    // The predicate is loaded again after the sequence because the sequence uses F for its own
    // branch and sign flags. It is loaded for both passes before either move, and z begins once
    // the moves of x are done.
    const std::string tail = "cs 35 D3.x/p1 <- F/p1 D3.x/p1 #0x80000000 inv q=2\n"
                             "dm 20 F/p0 <- P.x/p0\n"
                             "dm 20 F/p1 <- P.x/p1 q=2\n"
                             "cs 6 D0.x/p0 <- F/p0 D3.x/p0\n"
                             "cs 6 D0.x/p1 <- F/p1 D3.x/p1 q=2\n"
                             "csc 22 F/p0 <- |S0.z/p0| #0x3F800000 c=1\n";
    EXPECT_NE(std::string::npos, listing.find(tail)) << listing;
    // The stores to r0 wait until both components are finished, so a source that shares a register
    // with the destination can't be overwritten early.
    const std::string end = "cs 6 D0.z/p0 <- F/p0 D3.z/p0\n"
                            "cs 6 D0.z/p1 <- F/p1 D3.z/p1 q=2\n"
                            "dm 19 r0.x/p0 <- D0.x/p0\n"
                            "dm 19 r0.x/p1 <- D0.x/p1 q=2\n"
                            "dm 19 r0.z/p0 <- D0.z/p0\n"
                            "dm 19 r0.z/p1 <- D0.z/p1 q=2\n";
    // The sizes are unsigned, so a listing shorter than the expected end would make the
    // subtraction below wrap round; the ASSERT stops the test first.
    ASSERT_GE(listing.size(), end.size());
    EXPECT_EQ(end, listing.substr(listing.size() - end.size()));
    // Pass 0's last step comes before pass 1's first.
    EXPECT_LT(listing.find("cs 35 D3.x/p0"), listing.find("csc 22 F/p1 <- |S0.x/p1| #0x3F800000"));
}

} // namespace
