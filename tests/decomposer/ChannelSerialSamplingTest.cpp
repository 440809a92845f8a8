// The channel-serial sampling handlers as listings: the per-pass messages of the plain, bias, level,
// comparison and projective forms with their splits and write-back, and the eight-pixel forms with
// their per-register messages, joins and the chroma-key kill, the generation 5.75 forms, texel loads
// and size queries. Expected listings are worked out by
// hand from the lowering rules; registers are named through the fixture's table (S0.x/p0[1] is the
// second register of a two-register reply at one register per operand).
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Handlers are held as member-function pointers so that one Lower can run them all. The same
// pointers serve the tests on cores 3, 4 and 7; SSetup::core makes the difference. For example, a
// plain 2D sample is expected as message 67 on core 4 and as 98 on core 7.
const ChannelSerialHandler kSample = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstruction;
const ChannelSerialHandler kSIMD8 = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstructionSIMD8;
const ChannelSerialHandler kLoad = &CGen4ChannelSerialShaderDecomposer::DecomposeLoadInstruction;
const ChannelSerialHandler kResinfo = &CGen4ChannelSerialShaderDecomposer::DecomposeResinfoInstruction;
const ChannelSerialHandler kGradient = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstructionGradient;

// The state one lowering runs under. The defaults describe a 2D resource on core 4 with one pass
// and one register per operand, so a test sets just what it is about. Width 1 shows as x8 in the
// listings and width 2 as x16; passes multiplies that, so passes 2 with width 2 gives two x16
// instructions where one pass gives one.
struct SSetup
{
    SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_2D;
    uint32_t core = 4;
    unsigned int passes = 1, width = 1;
    bool chromaKey = false;
    // Has an effect in these tests only together with chromaKey. Core 4 accepts modes 0 to 3,
    // while core 7 is expected to refuse mode 2.
    unsigned int chromaMode = 0;
    // Shorthand for workaround byte 18, bit 1. The size-query test sets the same pair through the
    // workarounds list instead.
    bool oneDAsTwo = false;
    bool conversion = false;
    unsigned int conversionMode = 0;
    bool forceSample = false;
    bool clamp = false; // the array-index clamp of the workaround table
    // Further byte and bit pairs, for table entries that have no flag of their own here. They are
    // set in addition to the named flags above.
    std::vector<std::pair<uint32_t, uint32_t>> workarounds;
};

// What a test looks at after a lowering. The count stands beside the listing because a refusal
// comes in two kinds: one that emits nothing, checked as count 0, and one that fails after some
// instructions are already in the list.
struct SLowered
{
    RETVAL result = 0;
    std::string listing;
    unsigned int count = 0;
};

// Builds new global data and a new fixture on each call, so no state passes from one lowering to
// the next and a test may lower the same line twice, once for the result and once for the count.
// The order matters: table entries first, then the options, then the stage state, and the handler
// last. Resource state is set for slot 0 only, so the instruction lines must name t0.
SLowered Lower(ChannelSerialHandler handler, const std::string& line, const SSetup& s = {})
{
    kerneltest::CTestGlobalData global;
    if (s.oneDAsTwo)
    {
        global.SetWorkaround(18, 1);
    }
    if (s.clamp)
    {
        global.SetWorkaround(21, 7);
    }
    // These run before the global data is handed to the options, so the fixture is constructed
    // with the finished table.
    for (const auto& [byte, bit] : s.workarounds)
    {
        global.SetWorkaround(byte, bit);
    }
    SChannelSerialOptions options;
    options.renderCore = s.core;
    options.passes = s.passes;
    options.width = s.width;
    options.globalData = global.Get();
    CChannelSerialFixture f(options);
    // The stage state has to be in place before the handler runs, since the resource type and the
    // chroma-key and conversion settings decide which message is chosen and whether the
    // instruction is refused at all.
    f.Stage().resourceTypes[0] = s.type;
    f.Stage().chromaKeyEnable[0] = s.chromaKey;
    f.Stage().chromaKeyMode[0] = s.chromaMode;
    f.Stage().colorSpaceConversionEnable[0] = s.conversion;
    f.Stage().colorSpaceConversionMode[0] = s.conversionMode;
    if (s.forceSample)
    {
        f.Stage().forceSample.insert(0);
    }
    SLowered out;
    // The handler appends to the fixture's own list. The listing and the count are therefore taken
    // here, while the fixture still lives; SLowered carries plain text and numbers that outlast
    // it.
    out.result = (f.Channel()->*handler)(AssembleInstruction(line), f.List());
    out.listing = ChannelSerialListing(f);
    out.count = f.List()->GetInstructionCount();
    return out;
}

// The write-back of an unpredicated, unswizzled, full-mask instruction: the reply goes from S0 to
// D0 for all four components, and only then from D0 to r0. These lines carry no execution size, so
// the same text serves width 1 and width 2. Tests with a mask, a swizzle or a predicate spell out
// their own tail.
const char* const kCopiesAndStores = "dm 19 D0.x/p0 <- S0.x/p0\n"
                                     "dm 19 D0.y/p0 <- S0.y/p0\n"
                                     "dm 19 D0.z/p0 <- S0.z/p0\n"
                                     "dm 19 D0.w/p0 <- S0.w/p0\n"
                                     "dm 19 r0.x/p0 <- D0.x/p0\n"
                                     "dm 19 r0.y/p0 <- D0.y/p0\n"
                                     "dm 19 r0.z/p0 <- D0.z/p0\n"
                                     "dm 19 r0.w/p0 <- D0.w/p0\n";

// Commas tie registers into one operand and spaces separate operands. A message writes its reply
// as one group of four, and this step turns the group into four operands that the copies can read
// one by one. The text fits x8 only; wider tests write their own.
const char* const kSplit4 = "split 32 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n";

// Splitting when the reply holds two registers per channel at one register per operand. Opcode 32
// first cuts the group of eight into four pairs, then one opcode 33 per channel cuts its pair. The
// copies that follow read the first register of each pair, so S0.x/p0[1] and its fellows are not
// used again.
const char* const kPairedSplits =
    "split 32 x8 S0.x/p0,S0.x/p0[1] S0.y/p0,S0.y/p0[1] S0.z/p0,S0.z/p0[1] S0.w/p0,S0.w/p0[1] <- "
    "S0.x/p0,S0.x/p0[1],S0.y/p0,S0.y/p0[1],S0.z/p0,S0.z/p0[1],S0.w/p0,S0.w/p0[1]\n"
    "split 33 x8 S0.x/p0 S0.x/p0[1] <- S0.x/p0,S0.x/p0[1]\n"
    "split 33 x8 S0.y/p0 S0.y/p0[1] <- S0.y/p0,S0.y/p0[1]\n"
    "split 33 x8 S0.z/p0 S0.z/p0[1] <- S0.z/p0,S0.z/p0[1]\n"
    "split 33 x8 S0.w/p0 S0.w/p0[1] <- S0.w/p0,S0.w/p0[1]\n";

// The reply operand of the messages that return two registers per channel. It must be followed by
// kPairedSplits, as kSplit4 covers four registers only.
const char* const kPaired = "S0.x/p0,S0.x/p0[1],S0.y/p0,S0.y/p0[1],S0.z/p0,S0.z/p0[1],S0.w/p0,S0.w/p0[1]";

// Folds the magnitudes of the three coordinates into S8.w with two compare-and-select pairs: |x|
// against |y| first, then that winner against |z|. The coordinates themselves are left unchanged,
// because kCubeScale still needs them with their signs.
const char* const kCubeProjection = "csc 22 F/p0 <- |S0.x/p0| |S0.y/p0| c=3\n"
                                    "cs 57 S8.w/p0 <- F/p0 |S0.x/p0| |S0.y/p0|\n"
                                    "csc 22 F/p0 <- S8.w/p0 |S0.z/p0| c=3\n"
                                    "cs 57 S8.w/p0 <- F/p0 S8.w/p0 |S0.z/p0|\n";

// Inverts S8.w in place and multiplies the three coordinates by it. With S8.w = 4 the reciprocal
// is 0.25, and (1, -4, 2) becomes (0.25, -1, 0.5). The reciprocal has to come first, and anything
// that changes S8.w, such as the sign step, has to come before both.
const char* const kCubeScale = "cs 11 S8.w/p0 <- S8.w/p0\n"
                               "cs 41 S0.x/p0 <- S0.x/p0 S8.w/p0\n"
                               "cs 41 S0.y/p0 <- S0.y/p0 S8.w/p0\n"
                               "cs 41 S0.z/p0 <- S0.z/p0 S8.w/p0\n";

// Gives S8.w the sign of w by comparing w with its own negation and selecting S8.w or -S8.w. With
// w = -2 and S8.w = 4 the result is -4, so the scale that follows flips the direction just as a
// division by a negative w would. This text holds for a source without modifiers; the case with
// |r1| writes the compare out with them.
const char* const kSignFromW = "csc 22 F/p0 <- S0.w/p0 -S0.w/p0 c=3\n"
                               "cs 57 S8.w/p0 <- F/p0 S8.w/p0 -S8.w/p0\n";

// Joins fragments into one expected listing. The parts are std::string, so literals, the shared
// constants and computed strings can be mixed, and an empty string stands for a step that a case
// leaves out.
std::string Cat(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
    {
        text += part;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The per-pass form.

TEST(ChannelSerialSample, A2DSampleIsOneMessageOneSplitThenCopiesAndStores)
{
    // S0 is both payload and reply: the message reads the coordinates from S0.x and S0.y and
    // writes its result over them. Whatever a lowering still needs from the coordinates must
    // therefore be done before the message.
    const SLowered plain = Lower(kSample, "sample r0, r1, t0, s0");
    EXPECT_EQ(RETVAL_SUCCESS, plain.result);
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "smp 67 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              plain.listing);
    // The bias message returns two registers per channel: the split of 8, then four splits of 2.
    const SLowered bias = Lower(kSample, "sample_b r0, -r1, t0<1,-2,3>, s0");
    // The negation of r1 is not folded into the loads. They copy the register as it is, and the
    // message carries the modifier as aneg. The bias travels in S0.w. Of the offsets <1,-2,3> a 2D
    // resource keeps two, and the third is sent as 0.
    EXPECT_EQ(RETVAL_SUCCESS, bias.result);
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "smp 70 x8 ",
                   kPaired, " <- S0.x/p0 S0.y/p0 S0.w/p0 H aneg off=1,-2,0 t0 s0\n", kPairedSplits,
                   kCopiesAndStores}),
              bias.listing);
}

TEST(ChannelSerialSample, A1DResourceTakesTheSecondCoordinateOnlyWithTheWorkaround)
{
    SSetup oneD;
    // Without the workaround the message takes one coordinate, and r1.y is not even loaded.
    oneD.type = SHADER_RESOURCE_1D;
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "smp 66 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "sample r0, r1, t0, s0", oneD).listing);
    // With the workaround the resource is sampled as if it were 2D: the message changes from 66 to
    // 67, and the added coordinate is the constant 0.5, the middle of a surface one texel high.
    oneD.oneDAsTwo = true;
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "cs 0 S0.y/p0 <- #0x3F000000\n"
                   "smp 67 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "sample r0, r1, t0, s0", oneD).listing);
    // Negated: -0.5, which the address negate turns back into 0.5.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "cs 0 S0.y/p0 <- #0xBF000000\n"
                   "smp 67 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H aneg t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "sample r0, -r1, t0, s0", oneD).listing);
}

TEST(ChannelSerialSample, ACubeIsProjectedWithTheSignOfWForTheProjectiveFormsOnly)
{
    // One cube lowering: the line, the message number expected for it, and whether the sign step
    // must appear.
    struct SCase
    {
        const char* line;
        unsigned int message;
        bool signFromW;
    };
    // The projective forms share their messages with the plain ones: 68 serves sample and op138,
    // 71 sample_b and op144, 76 sample_l and op145, 79 sample_c and op143. The message number
    // alone thus cannot tell a projective form from a plain one, which is why the sign step is
    // checked separately. The first line also carries texel offsets, to show that a cube drops
    // them.
    const SCase cases[] = {
        {"sample r0, r1, t0<1,2,3>, s0", 68, false},  {"sample_b r0, r1, t0, s0", 71, false},
        {"sample_l r0, r1, t0, s0", 76, false},       {"sample_c r0, r1, t0, s0, r2", 79, false},
        {"op138 r0, r1, t0, s0", 68, true},           {"op143 r0, r1, t0, s0, r2", 79, true},
        {"op144 r0, r1, t0, s0, r2", 71, true},       {"op145 r0, r1, t0, s0, r2", 76, true},
    };
    SSetup cube;
    cube.type = SHADER_RESOURCE_CUBE;
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(kSample, c.line, cube);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line;
        // Looks for the sign step anywhere in the listing, so a stray one in a plain form is
        // caught. The next check adds the order: projection, sign and scale must follow each other
        // with nothing in between.
        EXPECT_EQ(c.signFromW, out.listing.find(kSignFromW) != std::string::npos) << c.line;
        EXPECT_NE(std::string::npos, out.listing.find(Cat({kCubeProjection, c.signFromW ? kSignFromW : "", kCubeScale})))
            << c.line << "\n" << out.listing;
        const std::string message = "smp " + std::to_string(c.message) + " x8 ";
        const size_t at = out.listing.find(message);
        // Must be fatal: substr throws when given npos as its start, so going on without a match
        // would end the test with an exception instead of this message.
        ASSERT_NE(std::string::npos, at) << c.line << "\n" << out.listing;
        // Three coordinates, no texel offsets.
        const std::string line = out.listing.substr(at, out.listing.find('\n', at) - at);
        EXPECT_NE(std::string::npos, line.find("<- S0.x/p0 S0.y/p0 S0.z/p0 ")) << line;
        EXPECT_EQ(std::string::npos, line.find("off=")) << line;
    }
}

// Here q is the w component of the address. The reciprocal replaces S0.w, and the values to be
// projected are multiplied by it. With q = 2 the reciprocal is 0.5, and (3, 5) becomes (1.5, 2.5).
// S0.w is then no longer needed, and the 2D message leaves it out.
TEST(ChannelSerialSample, TheProjectiveFormsDivideByQ)
{
    // 138 on 2D: one reciprocal and two multiplies.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "cs 11 S0.w/p0 <- S0.w/p0\n"
                   "cs 41 S0.x/p0 <- S0.x/p0 S0.w/p0\n"
                   "cs 41 S0.y/p0 <- S0.y/p0 S0.w/p0\n"
                   "smp 67 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "op138 r0, r1, t0, s0").listing);
    // 143 on a cube: the projection with the sign of q, the reciprocal of q with source 0's
    // modifiers, the reference times it, and no coordinate multiply by it.
    SSetup cube;
    cube.type = SHADER_RESOURCE_CUBE;
    // Two kinds of modifier handling meet here. The loads copy r1 and r2 raw and the message
    // applies aabs and rneg, but arithmetic done before the message cannot rely on that. The sign
    // step and the reciprocal therefore read S0.w as |S0.w| themselves. The coordinates need no
    // division by q, because the cube projection has already scaled them; the reference does.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.z/p0 <- r1.z/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n",
                   kCubeProjection,
                   "csc 22 F/p0 <- |S0.w/p0| -|S0.w/p0| c=3\n"
                   "cs 57 S8.w/p0 <- F/p0 S8.w/p0 -S8.w/p0\n",
                   kCubeScale,
                   "cs 11 S0.w/p0 <- |S0.w/p0|\n"
                   "cs 41 S3.x/p0 <- S3.x/p0 S0.w/p0\n"
                   "smp 79 x8 ",
                   kPaired, " <- S0.x/p0 S0.y/p0 S0.z/p0 S3.x/p0 H aabs rneg t0 s0\n", kPairedSplits,
                   kCopiesAndStores}),
              Lower(kSample, "op143 r0, |r1|, t0, s0, -r2", cube).listing);
}

// The message returns four channels whatever the mask and swizzle are; both act in the write-back.
// With t0.wzyx, component x takes channel w and component z takes channel y. The mask xz leaves
// out y and w, so neither D0.y nor D0.w is written.
TEST(ChannelSerialSample, TheResourceSwizzlePicksTheChannelOfEachWrittenComponent)
{
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "smp 67 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n",
                   kSplit4,
                   "dm 19 D0.x/p0 <- S0.w/p0\n"
                   "dm 19 D0.z/p0 <- S0.y/p0\n"
                   "dm 19 r0.x/p0 <- D0.x/p0\n"
                   "dm 19 r0.z/p0 <- D0.z/p0\n"}),
              Lower(kSample, "sample r0.xz, r1, t0.wzyx, s0").listing);
}

// In the listing, /p0 means pass 0, while the predicate register appears as P. The four components
// of r0 are loaded into D0 ahead of the sample, although the mask is xw, so that pixels where the
// predicate fails have their old value in D0 when it is stored back. Each written component
// fetches its own flag, P.x then P.w, and selects on it; inv stands for the negated predicate and
// sat=0 for the saturating opcode.
TEST(ChannelSerialSample, APredicatedSampleLoadsTheDestinationAndWritesBackOnItsPredicate)
{
    SSetup cube;
    cube.type = SHADER_RESOURCE_CUBE;
    const SLowered out = Lower(kSample, "(!p0) sample_sat r0.xw, r1, t0, s0", cube);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.z/p0 <- r1.z/p0\n"
                   "dm 19 D0.x/p0 <- r0.x/p0\n"
                   "dm 19 D0.y/p0 <- r0.y/p0\n"
                   "dm 19 D0.z/p0 <- r0.z/p0\n"
                   "dm 19 D0.w/p0 <- r0.w/p0\n",
                   kCubeProjection, kCubeScale,
                   "smp 68 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 H t0 s0\n", kSplit4,
                   "dm 20 F/p0 <- P.x/p0\n"
                   "cs 6 D0.x/p0 <- F/p0 S0.x/p0 sat=0 inv\n"
                   "dm 20 F/p0 <- P.w/p0\n"
                   "cs 6 D0.w/p0 <- F/p0 S0.w/p0 sat=0 inv\n"
                   "dm 19 r0.x/p0 <- D0.x/p0\n"
                   "dm 19 r0.w/p0 <- D0.w/p0\n"}),
              out.listing);
}

// Loads go component by component with both passes side by side, then come both messages, then
// both splits. The second pass has to use its own header, H/p1, and q=2 on its instructions; with
// pass 0's header or quarter it would work on the wrong pixels. The mask y shortens the write-back
// but not the reply.
TEST(ChannelSerialSample, TwoPassesTakeTheirOwnHeadersAndQuarterControlTwo)
{
    SSetup wide;
    wide.passes = 2;
    wide.width = 2;
    const SLowered out = Lower(kSample, "sample_l r0.y, r1, t0, s0", wide);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
              "dm 19 S0.x/p1 <- r1.x/p1 q=2\n"
              "dm 19 S0.y/p0 <- r1.y/p0\n"
              "dm 19 S0.y/p1 <- r1.y/p1 q=2\n"
              "dm 19 S0.w/p0 <- r1.w/p0\n"
              "dm 19 S0.w/p1 <- r1.w/p1 q=2\n"
              "smp 75 x16 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.w/p0 H t0 s0\n"
              "smp 75 x16 S0.x/p1,S0.y/p1,S0.z/p1,S0.w/p1 <- S0.x/p1 S0.y/p1 S0.w/p1 H/p1 t0 s0 q=2\n"
              "split 32 x16 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n"
              "split 32 x16 S0.x/p1 S0.y/p1 S0.z/p1 S0.w/p1 <- S0.x/p1,S0.y/p1,S0.z/p1,S0.w/p1 q=2\n"
              "dm 19 D0.y/p0 <- S0.y/p0\n"
              "dm 19 D0.y/p1 <- S0.y/p1 q=2\n"
              "dm 19 r0.y/p0 <- D0.y/p0\n"
              "dm 19 r0.y/p1 <- D0.y/p1 q=2\n",
              out.listing);
}

TEST(ChannelSerialSample, UnknownTypesAndOpcodesAreRefused)
{
    // The type is judged before anything is emitted, so these refusals leave the list empty. A
    // buffer is refused here on core 4, whereas the core 7 form samples it with one coordinate.
    for (SHADER_RESOURCE_TYPE type : {SHADER_RESOURCE_NONE, SHADER_RESOURCE_BUFFER, SHADER_RESOURCE_CUBE_ARRAY})
    {
        SSetup s;
        s.type = type;
        const SLowered out = Lower(kSample, "sample r0, r1, t0, s0", s);
        EXPECT_EQ(RETVAL_FAILURE, out.result) << type;
        EXPECT_EQ(0u, out.count) << type;
    }
    // An opcode the form does not lower: the loads stay.
    const SLowered out = Lower(kSample, "op155 r0, r1, t0, s0");
    // A failure does not imply an empty list. This opcode is turned down when the message is
    // chosen, after the coordinates were loaded, so whoever calls the handler must go by the
    // result and not by what the list holds.
    EXPECT_EQ(RETVAL_FAILURE, out.result);
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
              "dm 19 S0.y/p0 <- r1.y/p0\n",
              out.listing);
}

// Routing must add nothing, so the listing through the per-pass handler has to equal the one from
// the eight-pixel handler. Equality alone would also hold for two empty listings; the search for
// message 86 rules that out.
TEST(ChannelSerialSample, ChromaKeyingGoesToTheEightPixelFormWithNothingOfItsOwn)
{
    SSetup keyed;
    keyed.chromaKey = true;
    const SLowered routed = Lower(kSample, "sample r0, r1, t0, s0", keyed);
    const SLowered direct = Lower(kSIMD8, "sample r0, r1, t0, s0", keyed);
    EXPECT_EQ(RETVAL_SUCCESS, routed.result);
    EXPECT_EQ(direct.listing, routed.listing);
    EXPECT_NE(std::string::npos, routed.listing.find("smp 86 x8"));
}

// The instruction asks for saturation, yet the write-back is expected as plain dm 19 copies,
// because the conversion already ends in the saturated range. The search text spans the last
// conversion step and the first copy, so it also shows that nothing comes between them. Alpha is
// saturated even though the mask is x.
TEST(ChannelSerialSample, AConvertedSampleIsSaturatedAlreadyAndAnUnknownModeStopsTheWriteBack)
{
    SSetup converted;
    converted.conversion = true;
    const SLowered out = Lower(kSample, "sample_sat r0.x, r1, t0, s0", converted);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // The conversion's thirteenth step saturates alpha, then the write-back copies.
    EXPECT_NE(std::string::npos, out.listing.find("cs 6 S0.w/p0 <- S0.w/p0 sat=0\n"
                                                  "dm 19 D0.x/p0 <- S0.x/p0\n"
                                                  "dm 19 r0.x/p0 <- D0.x/p0\n"))
        << out.listing;
    // Mode 2 is noticed only when the conversion is due. The message and its split are already in
    // the list by then, and no copy or store follows, so r0 is not written.
    converted.conversionMode = 2;
    const SLowered refused = Lower(kSample, "sample_sat r0.x, r1, t0, s0", converted);
    EXPECT_EQ(RETVAL_FAILURE, refused.result);
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "smp 67 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n",
                   kSplit4}),
              refused.listing);
}

// ---------------------------------------------------------------------------------------------
// The eight-pixel form.

TEST(ChannelSerialSampleSIMD8, AShadowComparisonAtLevelZeroAtOneRegister)
{
    // The level is not read from r1.w: the lowering puts the constant 0 into S0.w, the slot that
    // sample_c_l fills from the register. The negated reference is loaded raw into S3.x, and the
    // message applies the sign as rneg.
    const SLowered out = Lower(kSIMD8, "op140 r0, r1, t0, s0, -r2");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "cs 0 S0.w/p0 <- #0x0\n"
                   "smp 83 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.w/p0 S3.x/p0 H rneg t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              out.listing);
}

// Each payload operand is split into its two registers, each half gets an x8 message and a split
// of its reply, and the joins put the halves together again. S0.z takes no part in the first
// splits, as no coordinate fills it on a 2D resource. Both messages use the same header H, and the
// second is told apart by flags=2 q=1. The four channels are joined although the mask writes only
// x.
TEST(ChannelSerialSampleSIMD8, SixteenPixelsAreSampledAsTwoEightPixelPiecesAndJoined)
{
    SSetup wide;
    wide.width = 2;
    const SLowered out = Lower(kSIMD8, "op140 r0.x, r1, t0, s0, r2", wide);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
              "dm 19 S0.y/p0 <- r1.y/p0\n"
              "dm 19 S3.x/p0 <- r2.x/p0\n"
              "cs 0 S0.w/p0 <- #0x0\n"
              "split 33 x16 S0.x/p0[0] S0.x/p0[1] <- S0.x/p0\n"
              "split 33 x16 S0.y/p0[0] S0.y/p0[1] <- S0.y/p0\n"
              "split 33 x16 S0.w/p0[0] S0.w/p0[1] <- S0.w/p0\n"
              "split 33 x16 S3.x/p0[0] S3.x/p0[1] <- S3.x/p0\n"
              "smp 83 x8 S0.x/p0[0],S0.y/p0[0],S0.z/p0[0],S0.w/p0[0] <- S0.x/p0[0] S0.y/p0[0] S0.w/p0[0] "
              "S3.x/p0[0] H t0 s0\n"
              "split 32 x8 S0.x/p0[0] S0.y/p0[0] S0.z/p0[0] S0.w/p0[0] <- "
              "S0.x/p0[0],S0.y/p0[0],S0.z/p0[0],S0.w/p0[0]\n"
              "smp 83 x8 S0.x/p0[1],S0.y/p0[1],S0.z/p0[1],S0.w/p0[1] <- S0.x/p0[1] S0.y/p0[1] S0.w/p0[1] "
              "S3.x/p0[1] H t0 s0 flags=2 q=1\n"
              "split 32 x8 S0.x/p0[1] S0.y/p0[1] S0.z/p0[1] S0.w/p0[1] <- "
              "S0.x/p0[1],S0.y/p0[1],S0.z/p0[1],S0.w/p0[1] q=1\n"
              "join 30 S0.x/p0 <- S0.x/p0[0] S0.x/p0[1]\n"
              "join 30 S0.y/p0 <- S0.y/p0[0] S0.y/p0[1]\n"
              "join 30 S0.z/p0 <- S0.z/p0[0] S0.z/p0[1]\n"
              "join 30 S0.w/p0 <- S0.w/p0[0] S0.w/p0[1]\n"
              "dm 19 D0.x/p0 <- S0.x/p0\n"
              "dm 19 r0.x/p0 <- D0.x/p0\n",
              out.listing);
}

// With two registers per operand and two passes there are four messages. The order expected is
// register first, pass second: register 0 of pass 0 and of pass 1, then register 1 of both. Pass 0
// owns quarters 0 and 1, and pass 1 owns 2 and 3, which gives 0, 2, 1, 3.
TEST(ChannelSerialSampleSIMD8, TwoPassesSampleTheQuartersInRegisterOrder)
{
    SSetup wide;
    wide.width = 2;
    wide.passes = 2;
    const SLowered out = Lower(kSIMD8, "sample_c_l r0.x, r1, t0, s0, r2", wide);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    std::string quarters;
    // Collects one digit per message line. A line without q= belongs to quarter 0, since the
    // listing leaves that value out. Each line must also name the header of its own pass,
    // recognised by /p1 among its operands.
    for (size_t at = out.listing.find("smp "); at != std::string::npos; at = out.listing.find("smp ", at + 1))
    {
        const std::string line = out.listing.substr(at, out.listing.find('\n', at) - at);
        const size_t q = line.find(" q=");
        quarters += q == std::string::npos ? "0" : line.substr(q + 3, 1);
        EXPECT_NE(std::string::npos, line.find(line.find("/p1") != std::string::npos ? " H/p1 " : " H ")) << line;
    }
    EXPECT_EQ("0213", quarters);
}

// The chroma-key message returns a fifth register, S1.x, holding the mask. Mode 1 is the single
// mode that inverts it, and modes 2 and 3 behave like mode 0 on this core. The kill reads the mask
// and comes before the copies and stores. The split is opcode 33 here, where core 7 expects 32.
TEST(ChannelSerialSampleSIMD8, AChromaKeySampleKillsByTheReturnedMaskInvertedInModeOne)
{
    struct SCase
    {
        unsigned int mode;
        bool invert;
    };
    for (const SCase& c : {SCase{0, false}, SCase{1, true}, SCase{2, false}, SCase{3, false}})
    {
        SSetup keyed;
        keyed.chromaKey = true;
        keyed.chromaMode = c.mode;
        const SLowered out = Lower(kSIMD8, "sample r0, r1, t0, s0", keyed);
        EXPECT_EQ(RETVAL_SUCCESS, out.result);
        EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                       "dm 19 S0.y/p0 <- r1.y/p0\n"
                       "smp 86 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0,S1.x/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n"
                       "split 33 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S1.x/p0 <- "
                       "S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0,S1.x/p0 flags=8\n",
                       c.invert ? "cs 21 S1.x/p0 <- S1.x/p0 flags=8\n" : "",
                       // The kill keeps its instruction's own comparison.
                       "csc 29 <- H S1.x/p0 c=5\n",
                       kCopiesAndStores}),
                  out.listing)
            << "mode " << c.mode;
    }
    // Without chroma keying the sample has no eight-pixel form.
    EXPECT_EQ(RETVAL_FAILURE, Lower(kSIMD8, "sample r0, r1, t0, s0").result);
}

// Message 81 takes x, y, bias and reference in that order. In sample_c_b the bias comes from S0.w,
// but here w holds q, so the bias arrives in r2 and the reference in r3. The reciprocal of q
// multiplies x, y and the reference S4.x; the bias S3.x goes out unchanged. The modifiers of r3
// stay on the message as rneg rabs.
TEST(ChannelSerialSampleSIMD8, TheProjectiveComparisonDividesCoordinatesAndReference)
{
    const SLowered out = Lower(kSIMD8, "op146 r0.x, r1, t0, s0, r2, -|r3|");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
              "dm 19 S0.y/p0 <- r1.y/p0\n"
              "dm 19 S0.w/p0 <- r1.w/p0\n"
              "dm 19 S3.x/p0 <- r2.x/p0\n"
              "dm 19 S4.x/p0 <- r3.x/p0\n"
              "cs 11 S0.w/p0 <- S0.w/p0\n"
              "cs 41 S0.x/p0 <- S0.x/p0 S0.w/p0\n"
              "cs 41 S0.y/p0 <- S0.y/p0 S0.w/p0\n"
              "cs 41 S4.x/p0 <- S4.x/p0 S0.w/p0\n"
              "smp 81 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S3.x/p0 S4.x/p0 H rneg rabs t0 s0\n"
              "split 32 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n"
              "dm 19 D0.x/p0 <- S0.x/p0\n"
              "dm 19 r0.x/p0 <- D0.x/p0\n",
              out.listing);
}

// The refusal comes after the loads, when no message is found for three coordinates. The test
// therefore looks for the z load, which proves that the third coordinate was recognised, and for
// the absence of any message, instead of expecting an empty list.
TEST(ChannelSerialSampleSIMD8, ThreeCoordinatesHaveNoBiasOrProjectiveComparisonMessage)
{
    for (SHADER_RESOURCE_TYPE type : {SHADER_RESOURCE_2D_ARRAY, SHADER_RESOURCE_3D, SHADER_RESOURCE_CUBE})
    {
        for (const char* line : {"sample_c_b r0, r1, t0, s0, r2", "op146 r0, r1, t0, s0, r2, r3",
                                 "op147 r0, r1, t0, s0, r2, r3"})
        {
            SSetup s;
            s.type = type;
            const SLowered out = Lower(kSIMD8, line, s);
            EXPECT_EQ(RETVAL_FAILURE, out.result) << line << " " << type;
            EXPECT_EQ(std::string::npos, out.listing.find("smp ")) << line;
            EXPECT_NE(std::string::npos, out.listing.find("dm 19 S0.z/p0 <- r1.z/p0")) << line;
        }
        // The level form has a three-coordinate message.
        SSetup s;
        s.type = type;
        // This guards against refusing three coordinates altogether: the same types must still get
        // message 84 for sample_c_l.
        EXPECT_NE(std::string::npos, Lower(kSIMD8, "sample_c_l r0, r1, t0, s0, r2", s).listing.find("smp 84 x8"));
    }
}

// The old destination is loaded between the coordinates and the bias, well before the message.
// Only the y component is written, so a single flag is fetched, from P.y, and the select has no
// inv because the predicate is not negated.
TEST(ChannelSerialSampleSIMD8, APredicatedComparisonWritesBackOnlyWhereItsPredicateHolds)
{
    const SLowered out = Lower(kSIMD8, "(p0) sample_c_b r0.y, r1, t0, s0, r2");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ("dm 19 S0.x/p0 <- r1.x/p0\n"
              "dm 19 S0.y/p0 <- r1.y/p0\n"
              "dm 19 D0.x/p0 <- r0.x/p0\n"
              "dm 19 D0.y/p0 <- r0.y/p0\n"
              "dm 19 D0.z/p0 <- r0.z/p0\n"
              "dm 19 D0.w/p0 <- r0.w/p0\n"
              "dm 19 S0.w/p0 <- r1.w/p0\n"
              "dm 19 S3.x/p0 <- r2.x/p0\n"
              "smp 81 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.w/p0 S3.x/p0 H t0 s0\n"
              "split 32 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n"
              "dm 20 F/p0 <- P.y/p0\n"
              "cs 6 D0.y/p0 <- F/p0 S0.y/p0\n"
              "dm 19 r0.y/p0 <- D0.y/p0\n",
              out.listing);
}

// ---------------------------------------------------------------------------------------------
// The generation 5.75 forms: the generation 6 message layout.

SSetup On575(SHADER_RESOURCE_TYPE type, unsigned int width = 1)
{
    // The tests in this part differ from the earlier ones by core 7. The type is a required
    // argument, because the payload layout depends on it more than on anything else.
    SSetup s;
    s.core = 7;
    s.type = type;
    s.width = width;
    return s;
}

// Core 7 payloads have slots that a given shape does not load. These lines define the registers
// beforehand, so a slot such as S0.z in a 2D load can be sent without a prior write. They must
// come before the loads, which then overwrite the slots in use. Plain one- and two-coordinate
// samples define fewer registers and list them in place.
const char* const kInits4 = "init S0.x/p0\n"
                            "init S0.y/p0\n"
                            "init S0.z/p0\n"
                            "init S0.w/p0\n";

// The clamp is a compare and a select on S0.z, placed after the loads and before the message that
// consumes the index. The constant is the bit pattern of 511.0, so an index of 600 is sent as 511
// and an index of 3 stays 3. Unlike the comparison forms, a plain sample at width 2 goes out as
// one x16 message.
TEST(ChannelSerialSample575, A2DArrayCarriesItsIndexInTheThirdSlotClampedWhenTheTableAsks)
{
    SSetup array = On575(SHADER_RESOURCE_2D_ARRAY, 2);
    array.clamp = true;
    // The array-index slot, which no coordinate fills, carries 0.
    const char* const loads = "dm 19 S0.x/p0 <- r1.x/p0\n"
                              "dm 19 S0.y/p0 <- r1.y/p0\n"
                              "dm 19 S0.z/p0 <- r1.z/p0\n"
                              "cs 0 S0.w/p0 <- #0x0\n";
    const char* const tail = "smp 100 x16 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 H t0 s0\n"
                             "split 32 x16 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n";
    const SLowered clamped = Lower(kSample, "sample r0, r1, t0, s0", array);
    EXPECT_EQ(RETVAL_SUCCESS, clamped.result);
    EXPECT_EQ(Cat({kInits4, loads,
                   "csc 22 F/p0 <- S0.z/p0 #0x43FF8000 c=4\n"
                   "cs 57 S0.z/p0 <- F/p0 S0.z/p0 #0x43FF8000\n",
                   tail, kCopiesAndStores}),
              clamped.listing);
    // Without the table entry the two clamp lines disappear and nothing else changes, so the test
    // reuses the same loads and tail.
    array.clamp = false;
    EXPECT_EQ(Cat({kInits4, loads, tail, kCopiesAndStores}), Lower(kSample, "sample r0, r1, t0, s0", array).listing);
}

// These messages have fixed positions: in 107 and 108 the reference comes fifth, after x, y, z and
// w. A slot the shape does not use is filled rather than dropped, for instance S0.z with 0 for
// op144 on 2D, because leaving it out would move the reference into another position.
TEST(ChannelSerialSample575, TheSixteenPixelMessagesOfEachForm)
{
    const char* const plain2D = "smp 98 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n";
    // A forced plain sample: the bias is not loaded.
    SSetup forced = On575(SHADER_RESOURCE_2D);
    // Forcing turns sample_b into a plain sample before its payload is planned. That is why only
    // two registers are defined and the message is 98, the same as for a sample without bias.
    forced.forceSample = true;
    EXPECT_EQ(Cat({"init S0.x/p0\n"
                   "init S0.y/p0\n"
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n",
                   plain2D, kSplit4, kCopiesAndStores}),
              Lower(kSample, "sample_b r0, r1, t0, s0", forced).listing);
    // A cube comparison: no sign from w, the reference modifiers of source 3, the array-index slot 0.
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.z/p0 <- r1.z/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "cs 0 S0.w/p0 <- #0x0\n",
                   kCubeProjection, kCubeScale,
                   "smp 108 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S3.x/p0 H rneg "
                   "t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "sample_c r0, r1, t0, s0, -r2", On575(SHADER_RESOURCE_CUBE)).listing);
    // 143 on a cube: the reciprocal and the reference times it, the coordinates not divided.
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.z/p0 <- r1.z/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n",
                   kCubeProjection, kSignFromW, kCubeScale,
                   "cs 11 S0.w/p0 <- S0.w/p0\n"
                   "cs 41 S3.x/p0 <- S3.x/p0 S0.w/p0\n"
                   "smp 108 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S3.x/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "op143 r0, r1, t0, s0, r2", On575(SHADER_RESOURCE_CUBE)).listing);
    // 144 on 2D: the coordinates divided, the bias not; the r slot 0.
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "cs 0 S0.z/p0 <- #0x0\n"
                   "cs 11 S0.w/p0 <- S0.w/p0\n"
                   "cs 41 S0.x/p0 <- S0.x/p0 S0.w/p0\n"
                   "cs 41 S0.y/p0 <- S0.y/p0 S0.w/p0\n"
                   "smp 107 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S3.x/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "op144 r0, r1, t0, s0, r2", On575(SHADER_RESOURCE_2D)).listing);
    // A buffer: one coordinate, no offsets.
    EXPECT_EQ(Cat({"init S0.x/p0\n"
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "smp 97 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSample, "sample r0, r1, t0<1,2,3>, s0", On575(SHADER_RESOURCE_BUFFER)).listing);
    // The type list differs from core 4: a buffer is accepted here, while these two are turned
    // down before even the init lines are written.
    for (SHADER_RESOURCE_TYPE type : {SHADER_RESOURCE_NONE, SHADER_RESOURCE_CUBE_ARRAY})
    {
        const SLowered out = Lower(kSample, "sample r0, r1, t0, s0", On575(type));
        EXPECT_EQ(RETVAL_FAILURE, out.result);
        EXPECT_EQ(0u, out.count);
    }
    // On core 4 the same opcode leaves its coordinate loads behind. Here it is refused up front,
    // and the list stays empty.
    const SLowered other = Lower(kSample, "op155 r0, r1, t0, s0", On575(SHADER_RESOURCE_2D));
    EXPECT_EQ(RETVAL_FAILURE, other.result);
    EXPECT_EQ(0u, other.count);
}

// For a 1D array the index is the second coordinate and stays in S0.y; it is not moved to the slot
// where a 2D array has it. S0.z is filled with 0, and so is S0.w, which holds the zero level of
// op140. S0.w appears twice in the payload, in the fourth and the sixth position, and both name
// the same register.
TEST(ChannelSerialSample575, TheEightPixelComparisonKeepsTheArrayIndexInItsCoordinateSlot)
{
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "cs 0 S0.w/p0 <- #0x0\n"
                   "cs 0 S0.z/p0 <- #0x0\n"
                   "smp 111 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S3.x/p0 S0.w/p0 H "
                   "t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kSIMD8, "op140 r0, r1, t0, s0, r2", On575(SHADER_RESOURCE_1D_ARRAY)).listing);
}

// Five operands are split once each, including S0.w, which both messages then use twice. Compared
// with core 4, the reply split of the second half carries flags=2 as well as q=1.
TEST(ChannelSerialSample575, SixteenPixelComparisonsSplitEachPairOnceAndClampPerRegister)
{
    SSetup array = On575(SHADER_RESOURCE_2D_ARRAY, 2);
    array.clamp = true;
    const SLowered out = Lower(kSIMD8, "sample_c_b r0.x, r1, t0, s0, r2", array);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // Held in one string because the expected listing has these two lines twice, once directly
    // before each eight-pixel message.
    const std::string clamp = "csc 22 F/p0 <- S0.z/p0 #0x43FF8000 c=4\n"
                              "cs 57 S0.z/p0 <- F/p0 S0.z/p0 #0x43FF8000\n";
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.z/p0 <- r1.z/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "split 33 x16 S0.x/p0[0] S0.x/p0[1] <- S0.x/p0\n"
                   "split 33 x16 S0.y/p0[0] S0.y/p0[1] <- S0.y/p0\n"
                   "split 33 x16 S0.z/p0[0] S0.z/p0[1] <- S0.z/p0\n"
                   "split 33 x16 S0.w/p0[0] S0.w/p0[1] <- S0.w/p0\n"
                   "split 33 x16 S3.x/p0[0] S3.x/p0[1] <- S3.x/p0\n",
                   clamp,
                   "smp 110 x8 S0.x/p0[0],S0.y/p0[0],S0.z/p0[0],S0.w/p0[0] <- S0.x/p0[0] S0.y/p0[0] S0.z/p0[0] "
                   "S0.w/p0[0] S3.x/p0[0] S0.w/p0[0] H t0 s0\n"
                   "split 32 x8 S0.x/p0[0] S0.y/p0[0] S0.z/p0[0] S0.w/p0[0] <- "
                   "S0.x/p0[0],S0.y/p0[0],S0.z/p0[0],S0.w/p0[0]\n",
                   clamp,
                   "smp 110 x8 S0.x/p0[1],S0.y/p0[1],S0.z/p0[1],S0.w/p0[1] <- S0.x/p0[1] S0.y/p0[1] S0.z/p0[1] "
                   "S0.w/p0[1] S3.x/p0[1] S0.w/p0[1] H t0 s0 flags=2 q=1\n"
                   "split 32 x8 S0.x/p0[1] S0.y/p0[1] S0.z/p0[1] S0.w/p0[1] <- "
                   "S0.x/p0[1],S0.y/p0[1],S0.z/p0[1],S0.w/p0[1] flags=2 q=1\n"
                   "join 30 S0.x/p0 <- S0.x/p0[0] S0.x/p0[1]\n"
                   "join 30 S0.y/p0 <- S0.y/p0[0] S0.y/p0[1]\n"
                   "join 30 S0.z/p0 <- S0.z/p0[0] S0.z/p0[1]\n"
                   "join 30 S0.w/p0 <- S0.w/p0[0] S0.w/p0[1]\n"
                   "dm 19 D0.x/p0 <- S0.x/p0\n"
                   "dm 19 r0.x/p0 <- D0.x/p0\n"}),
              out.listing);
}

// The first case enters through the per-pass handler, so it covers the routing on core 7 too. The
// five returned registers are split by one opcode 32 marked flags=8, mode 1 inverts the mask, and
// the kill runs before the write-back.
TEST(ChannelSerialSample575, AChromaKeySampleTakesModesZeroAndOneOnUnarrayedTypesOnly)
{
    SSetup keyed = On575(SHADER_RESOURCE_2D);
    keyed.chromaKey = true;
    keyed.chromaMode = 1;
    EXPECT_EQ(Cat({"init S0.x/p0\n"
                   "init S0.y/p0\n"
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "smp 105 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0,S1.x/p0 <- S0.x/p0 S0.y/p0 H t0 s0\n"
                   "split 32 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S1.x/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0,S1.x/p0 "
                   "flags=8\n"
                   "cs 21 S1.x/p0 <- S1.x/p0 flags=8\n"
                   "csc 29 <- H S1.x/p0 c=5\n",
                   kCopiesAndStores}),
              Lower(kSample, "sample r0, r1, t0, s0", keyed).listing);
    // Two registers: one inversion and one kill per register, each of its quarter.
    keyed.width = 2;
    // Both inversions come before both kills. The second inversion shows flags=10, which is the 8
    // seen on the first one combined with the 2 that marks the second register. The second kill
    // carries the 2 alone, as the first has no flags.
    const std::string wide = Lower(kSIMD8, "sample r0, r1, t0, s0", keyed).listing;
    EXPECT_NE(std::string::npos, wide.find("cs 21 S1.x/p0[0] <- S1.x/p0[0] flags=8\n"
                                           "cs 21 S1.x/p0[1] <- S1.x/p0[1] flags=10 q=1\n"
                                           "csc 29 <- H S1.x/p0[0] c=5\n"
                                           "csc 29 <- H S1.x/p0[1] c=5 flags=2 q=1\n"))
        << wide;
    // Back to one register, so that the mode is the only thing changed from the case that
    // succeeded. Core 4 lowers mode 2, but here it must fail before anything is emitted.
    keyed.width = 1;
    keyed.chromaMode = 2;
    EXPECT_EQ(RETVAL_FAILURE, Lower(kSIMD8, "sample r0, r1, t0, s0", keyed).result);
    EXPECT_EQ(0u, Lower(kSIMD8, "sample r0, r1, t0, s0", keyed).count);
    // The mode returns to an accepted value first; otherwise the refusal could come from the mode
    // and would prove nothing about the array type.
    keyed.chromaMode = 1;
    keyed.type = SHADER_RESOURCE_2D_ARRAY;
    EXPECT_EQ(RETVAL_FAILURE, Lower(kSIMD8, "sample r0, r1, t0, s0", keyed).result);
    EXPECT_EQ(0u, Lower(kSIMD8, "sample r0, r1, t0, s0", keyed).count);
}

// The order differs from core 4: the old destination is loaded first, before the init lines, and
// the reference before the level. The 2D shape has no third coordinate, so S0.z is set to 0, and
// the level in S0.w fills the fourth and sixth positions of the message.
TEST(ChannelSerialSample575, PredicatedEightPixelFormsLoadTheDestinationAndWriteBackOnThePredicate)
{
    const SLowered out = Lower(kSIMD8, "(!p0) sample_c_l r0.z, r1, t0, s0, r2", On575(SHADER_RESOURCE_2D));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ(Cat({"dm 19 D0.x/p0 <- r0.x/p0\n"
                   "dm 19 D0.y/p0 <- r0.y/p0\n"
                   "dm 19 D0.z/p0 <- r0.z/p0\n"
                   "dm 19 D0.w/p0 <- r0.w/p0\n",
                   kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "cs 0 S0.z/p0 <- #0x0\n"
                   "smp 111 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S3.x/p0 S0.w/p0 H "
                   "t0 s0\n",
                   kSplit4,
                   "dm 20 F/p0 <- P.z/p0\n"
                   "cs 6 D0.z/p0 <- F/p0 S0.z/p0 inv\n"
                   "dm 19 r0.z/p0 <- D0.z/p0\n"}),
              out.listing);
}

// ---------------------------------------------------------------------------------------------
// Texel loads.

SSetup Form(uint32_t core, SHADER_RESOURCE_TYPE type, unsigned int width = 1)
{
    // The general form of On575, for the tests that run the same line on several cores.
    SSetup s;
    s.core = core;
    s.type = type;
    s.width = width;
    return s;
}

// A texel load takes its level from r1.w, which is why S0.w is loaded next to the coordinates. At
// width 2 the whole pass goes out in one x16 message with no halves to join.
TEST(ChannelSerialLoad, OneMessagePerPassAtTheFullExecutionSize)
{
    const char* const copies = "dm 19 D0.x/p0 <- S0.x/p0\n"
                               "dm 19 D0.y/p0 <- S0.y/p0\n"
                               "dm 19 D0.z/p0 <- S0.z/p0\n"
                               "dm 19 D0.w/p0 <- S0.w/p0\n"
                               "dm 19 r0.x/p0 <- D0.x/p0\n"
                               "dm 19 r0.y/p0 <- D0.y/p0\n"
                               "dm 19 r0.z/p0 <- D0.z/p0\n"
                               "dm 19 r0.w/p0 <- D0.w/p0\n";
    const char* const split16 = "split 32 x16 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n";
    // Shared by both cores, since the loads are the same. What differs is the message and, on core
    // 7, the init lines ahead of them.
    const char* const loads = "dm 19 S0.x/p0 <- r1.x/p0\n"
                              "dm 19 S0.y/p0 <- r1.y/p0\n"
                              "dm 19 S0.w/p0 <- r1.w/p0\n";
    EXPECT_EQ(Cat({loads, "smp 89 x16 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.w/p0 H off=1,-1,0 t0 s0\n",
                   split16, copies}),
              Lower(kLoad, "ld r0, r1, t0<1,-1,2>", Form(4, SHADER_RESOURCE_2D, 2)).listing);
    // Core 7 sends four slots for a 2D load where core 4 sends three. S0.z is in the payload
    // although no load wrote it, so here the init lines are needed. The third offset, 2, is sent
    // as 0 on both cores.
    EXPECT_EQ(Cat({kInits4, loads,
                   "smp 95 x16 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 H off=1,-1,0 t0 "
                   "s0\n",
                   split16, copies}),
              Lower(kLoad, "ld r0, r1, t0<1,-1,2>", Form(7, SHADER_RESOURCE_2D, 2)).listing);
    // One register per operand on generation 4: two per channel returned, split again.
    EXPECT_EQ(Cat({loads, "smp 89 x8 ", kPaired, " <- S0.x/p0 S0.y/p0 S0.w/p0 H t0 s0\n", kPairedSplits, kCopiesAndStores}),
              Lower(kLoad, "ld r0, r1, t0", Form(3, SHADER_RESOURCE_2D)).listing);
}

TEST(ChannelSerialLoad, ShapesBuffersAndRefusals)
{
    // 1D on 5.75: three coordinate slots, y and z only init-defined.
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "smp 95 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kLoad, "ld r0, r1, t0", Form(7, SHADER_RESOURCE_1D)).listing);
    // Buffers: the coordinate and the header, no level.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "smp 91 x8 ",
                   kPaired, " <- S0.x/p0 H t0 s0\n", kPairedSplits, kCopiesAndStores}),
              Lower(kLoad, "ld r0, r1, t0", Form(4, SHADER_RESOURCE_BUFFER)).listing);
    // The four registers are defined although the message reads S0.x alone. The init lines of a
    // load do not shrink with the payload, unlike those of a buffer sample, which defines S0.x
    // only.
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "smp 96 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 H t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kLoad, "ld r0, r1, t0", Form(7, SHADER_RESOURCE_BUFFER)).listing);
    // Comparing two lowerings keeps this check free of core-specific text. The additional operand
    // r2 of ld_ms must leave no trace, not even a load.
    for (uint32_t core : {4u, 7u})
    {
        // LD_MS lowers exactly as LD.
        EXPECT_EQ(Lower(kLoad, "ld r0, r1, t0", Form(core, SHADER_RESOURCE_2D_ARRAY)).listing,
                  Lower(kLoad, "ld_ms r0, r1, t0, r2", Form(core, SHADER_RESOURCE_2D_ARRAY)).listing);
        // Refused on both cores before the first instruction, as the zero count shows.
        const SLowered cube = Lower(kLoad, "ld r0, r1, t0", Form(core, SHADER_RESOURCE_CUBE));
        EXPECT_EQ(RETVAL_FAILURE, cube.result);
        EXPECT_EQ(0u, cube.count);
    }
    // Mask y, swizzle xxxx: D0.y from S0.x, only y stored.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\n"
                   "smp 89 x8 ",
                   kPaired, " <- S0.x/p0 S0.y/p0 S0.w/p0 H t0 s0\n", kPairedSplits,
                   "dm 19 D0.y/p0 <- S0.x/p0\n"
                   "dm 19 r0.y/p0 <- D0.y/p0\n"}),
              Lower(kLoad, "ld r0.y, r1, t0.xxxx", Form(4, SHADER_RESOURCE_2D)).listing);
}

// ---------------------------------------------------------------------------------------------
// Size queries.

TEST(ChannelSerialResinfo, EachFormTakesItsMessageAndItsPerChannelStep)
{
    // One size query: the message that must be used, and the step that turns the returned S0.x
    // into D0.x. The step may be one or two instructions.
    struct SCase
    {
        uint32_t core;
        const char* line;
        bool floatUnsigned;
        const char* message;
        const char* step;
    };
    // The cases come in contrasting groups. On core 3 the workaround moves resinfo from message 94
    // with a plain copy to message 92 with cs 3, but on core 4 it changes nothing. The float form
    // op148 needs no conversion on core 3 and needs cs 4 on cores 4 and 7. The reciprocal form
    // op150 follows the same pattern, with cs 11 after the conversion where there is one.
    const SCase cases[] = {
        {3, "resinfo r0.x, r1, t0", true, "smp 92 ", "cs 3 D0.x/p0 <- S0.x/p0\n"},
        {3, "resinfo r0.x, r1, t0", false, "smp 94 ", "dm 19 D0.x/p0 <- S0.x/p0\n"},
        {3, "op148 r0.x, r1, t0", false, "smp 92 ", "dm 19 D0.x/p0 <- S0.x/p0\n"},
        {3, "op150 r0.x, r1, t0", false, "smp 92 ", "cs 11 D0.x/p0 <- S0.x/p0\n"},
        {4, "op148 r0.x, r1, t0", false, "smp 92 ", "cs 4 D0.x/p0 <- S0.x/p0\n"},
        {4, "op150 r0.x, r1, t0", false, "smp 92 ", "cs 4 D0.x/p0 <- S0.x/p0\ncs 11 D0.x/p0 <- D0.x/p0\n"},
        {4, "resinfo r0.x, r1, t0", false, "smp 94 ", "dm 19 D0.x/p0 <- S0.x/p0\n"},
        {4, "resinfo r0.x, r1, t0", true, "smp 94 ", "dm 19 D0.x/p0 <- S0.x/p0\n"},
        {7, "op148 r0.x, r1, t0", false, "smp 112 ", "cs 4 D0.x/p0 <- S0.x/p0\n"},
        {7, "resinfo r0.x, r1, t0", false, "smp 112 ", "dm 19 D0.x/p0 <- S0.x/p0\n"},
        {7, "op150 r0.x, r1, t0", false, "smp 112 ", "cs 4 D0.x/p0 <- S0.x/p0\ncs 11 D0.x/p0 <- D0.x/p0\n"},
    };
    for (const SCase& c : cases)
    {
        SSetup s = Form(c.core, SHADER_RESOURCE_2D);
        // Byte 18, bit 6 goes through the general list because this is the one test that needs it.
        if (c.floatUnsigned)
        {
            s.workarounds.push_back({18, 6});
        }
        const SLowered out = Lower(kResinfo, c.line, s);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line << " on " << c.core;
        // The mip level is the only source; no address modifiers even for a negated level.
        EXPECT_NE(std::string::npos, out.listing.find("dm 19 S0.x/p0 <- r1.x/p0\n")) << out.listing;
        const size_t at = out.listing.find(c.message);
        ASSERT_NE(std::string::npos, at) << c.line << " on " << c.core << "\n" << out.listing;
        // Searching from the message onwards keeps an earlier instruction from matching. The text
        // requires the level in S0.x to be the whole payload in front of the header.
        EXPECT_NE(std::string::npos, out.listing.find("<- S0.x/p0 H t0 s0\n", at)) << out.listing;
        // The step and the store are searched as one string, so an additional instruction between
        // them would fail the test.
        EXPECT_NE(std::string::npos, out.listing.find(Cat({c.step, "dm 19 r0.x/p0 <- D0.x/p0\n"}))) << c.line << " on "
                                                                                                << c.core << "\n"
                                                                                                << out.listing;
    }
    // The level is negated here, and the message must still carry no aneg.
    EXPECT_EQ(std::string::npos, Lower(kResinfo, "resinfo r0.x, -r1, t0", Form(4, SHADER_RESOURCE_2D)).listing.find("aneg"));
}

TEST(ChannelSerialResinfo, ReciprocalsFollowTheReturnedChannel)
{
    // 150 on a 2D array, xyzw, 5.75: x and y inverted after the conversion, z and w converted.
    const SLowered array = Lower(kResinfo, "op150 r0, r1, t0", Form(7, SHADER_RESOURCE_2D_ARRAY));
    EXPECT_EQ(RETVAL_SUCCESS, array.result);
    // Cuts off everything through the reply split, so the comparison below covers just the
    // per-channel steps. This relies on the split being the x8 form in kSplit4, which holds at
    // width 1.
    const std::string tail = array.listing.substr(array.listing.find(kSplit4) + std::string(kSplit4).size());
    // The four conversions come first and the reciprocals after them, in place on D0. A returned
    // width of 256 becomes 256.0 and then 0.00390625. For a 2D array z is the number of layers and
    // w the number of mip levels, and neither of those is inverted.
    EXPECT_EQ("cs 4 D0.x/p0 <- S0.x/p0\n"
              "cs 4 D0.y/p0 <- S0.y/p0\n"
              "cs 4 D0.z/p0 <- S0.z/p0\n"
              "cs 4 D0.w/p0 <- S0.w/p0\n"
              "cs 11 D0.x/p0 <- D0.x/p0\n"
              "cs 11 D0.y/p0 <- D0.y/p0\n"
              "dm 19 r0.x/p0 <- D0.x/p0\n"
              "dm 19 r0.y/p0 <- D0.y/p0\n"
              "dm 19 r0.z/p0 <- D0.z/p0\n"
              "dm 19 r0.w/p0 <- D0.w/p0\n",
              tail);
    // 150 on a 1D array with yxzw, 4.5: only D0.y (returned x) is inverted.
    const SLowered oneD = Lower(kResinfo, "op150 r0.xy, r1, t0.yxzw", Form(4, SHADER_RESOURCE_1D_ARRAY));
    // What counts is the channel that was returned, not the component it ends up in. With yxzw,
    // D0.x receives the layer count and is left as converted, while D0.y receives the width and is
    // inverted. Deciding by destination would invert the wrong one.
    EXPECT_NE(std::string::npos, oneD.listing.find("cs 4 D0.x/p0 <- S0.y/p0\n"
                                                   "cs 4 D0.y/p0 <- S0.x/p0\n"
                                                   "cs 11 D0.y/p0 <- D0.y/p0\n"
                                                   "dm 19 r0.x/p0 <- D0.x/p0\n"))
        << oneD.listing;
    // 148 with xxzw on 4.5: each destination converts its own copy of returned x.
    const SLowered twice = Lower(kResinfo, "op148 r0.xy, r1, t0.xxzw", Form(4, SHADER_RESOURCE_2D));
    EXPECT_NE(std::string::npos, twice.listing.find("cs 4 D0.x/p0 <- S0.x/p0\n"
                                                    "cs 4 D0.y/p0 <- S0.x/p0\n"))
        << twice.listing;
}

TEST(ChannelSerialResinfo, WorkaroundsBuffersAndRefusals)
{
    // 149 on 1D on 4.5 with byte 18 bit 1: y reads 0.
    SSetup oneD = Form(4, SHADER_RESOURCE_1D);
    // The same table entry that makes sampling treat a 1D resource as 2D. The query has to hide
    // this from the shader, so that y does not report a second dimension.
    oneD.workarounds.push_back({18, 1});
    // The zero replaces the returned value in S0.y before the write-back, so the usual copy can
    // stay as it is.
    EXPECT_NE(std::string::npos, Lower(kResinfo, "resinfo r0.y, r1, t0", oneD)
                                     .listing.find("cs 0 S0.y/p0 <- #0x0\n"
                                                   "dm 19 D0.y/p0 <- S0.y/p0\n"));
    // The check is that no store to r0.x was made, not that the list is empty. The test leaves
    // open what else a refused buffer query has emitted on these two cores.
    for (uint32_t core : {3u, 4u})
    {
        const SLowered buffer = Lower(kResinfo, "resinfo r0, r1, t0", Form(core, SHADER_RESOURCE_BUFFER));
        EXPECT_EQ(RETVAL_FAILURE, buffer.result) << core;
        EXPECT_EQ(std::string::npos, buffer.listing.find("r0.x/p0 <-")) << core;
    }
    // Core 7 does answer a size query on a buffer, but the reciprocal form below is still refused
    // for that type.
    const SLowered buffer = Lower(kResinfo, "resinfo r0.x, r1, t0", Form(7, SHADER_RESOURCE_BUFFER));
    EXPECT_EQ(RETVAL_SUCCESS, buffer.result);
    EXPECT_NE(std::string::npos, buffer.listing.find("dm 19 D0.x/p0 <- S0.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"));
    EXPECT_EQ(RETVAL_FAILURE, Lower(kResinfo, "op150 r0.x, r1, t0", Form(7, SHADER_RESOURCE_BUFFER)).result);
    // An opcode outside the size-query forms, given without an address operand, has to be turned
    // down on the three cores before any source is loaded.
    for (uint32_t core : {3u, 4u, 7u})
    {
        const SLowered refused = Lower(kResinfo, "op157 r0, t0", Form(core, SHADER_RESOURCE_2D));
        EXPECT_EQ(RETVAL_FAILURE, refused.result);
        EXPECT_EQ(0u, refused.count);
    }
}

// ---------------------------------------------------------------------------------------------
// Gradient sampling.

size_t Count(const std::string& text, const std::string& what)
{
    // Restarts one character after each match, so overlapping matches count too. The patterns used
    // here cannot overlap themselves, so the result is the number of instructions found.
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++n;
    }
    return n;
}

// The derivatives from r2 go to S3 and those from r3 to S4. S0.z and S0.w are not loaded for a 2D
// resource, but they are slots of the message, so they are defined, split and sent like the
// others.
TEST(ChannelSerialGradient, SixteenPixelsOn575SampleEachRegisterAndJoin)
{
    const SLowered out = Lower(kGradient, "sample_d r0.x, r1, t0, s0, r2, r3", Form(7, SHADER_RESOURCE_2D, 2));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    std::string splits;
    // The list order is the order in which the splits are expected: first the four S0 slots, then
    // the two gradients.
    for (const char* g : {"S0.x", "S0.y", "S0.z", "S0.w", "S3.x", "S3.y", "S4.x", "S4.y"})
    {
        splits += Cat({"split 33 x16 ", g, "/p0[0] ", g, "/p0[1] <- ", g, "/p0\n"});
    }
    // Message 102 interleaves the gradients by coordinate: S3.x, S4.x, S3.y, S4.y. Message 72 on
    // core 4 groups them by gradient instead: S3.x, S3.y, S4.x, S4.y. Using one order for the
    // other message would swap the second and third derivative.
    const auto half = [](const char* r) {
        return Cat({"smp 102 x8 S0.x/p0", r, ",S0.y/p0", r, ",S0.z/p0", r, ",S0.w/p0", r, " <- S0.x/p0", r, " S0.y/p0", r,
                    " S0.z/p0", r, " S0.w/p0", r, " S3.x/p0", r, " S4.x/p0", r, " S3.y/p0", r, " S4.y/p0", r, " H t0 s0"});
    };
    // The reply split of one half. Flags and quarter are left off here and in the message text
    // above, so the caller can append them for the second half.
    const auto split = [](const char* r) {
        return Cat({"split 32 x8 S0.x/p0", r, " S0.y/p0", r, " S0.z/p0", r, " S0.w/p0", r, " <- S0.x/p0", r, ",S0.y/p0", r,
                    ",S0.z/p0", r, ",S0.w/p0", r});
    };
    EXPECT_EQ(Cat({kInits4,
                   "dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "dm 19 S3.y/p0 <- r2.y/p0\n"
                   "dm 19 S4.x/p0 <- r3.x/p0\n"
                   "dm 19 S4.y/p0 <- r3.y/p0\n",
                   splits, half("[0]"), "\n", split("[0]"), "\n", half("[1]"), " flags=2 q=1\n", split("[1]"),
                   " flags=2 q=1\n",
                   "join 30 S0.x/p0 <- S0.x/p0[0] S0.x/p0[1]\n"
                   "join 30 S0.y/p0 <- S0.y/p0[0] S0.y/p0[1]\n"
                   "join 30 S0.z/p0 <- S0.z/p0[0] S0.z/p0[1]\n"
                   "join 30 S0.w/p0 <- S0.w/p0[0] S0.w/p0[1]\n"
                   "dm 19 D0.x/p0 <- S0.x/p0\n"
                   "dm 19 r0.x/p0 <- D0.x/p0\n"}),
              out.listing);
}

// Core 4 sends the two coordinates and four derivatives with no filler slots. The 1D case uses the
// same message 72 on core 3 and supplies the second coordinate without any workaround being set,
// unlike the plain sample.
TEST(ChannelSerialGradient, Generation4MessagesAndThe1DSecondCoordinate)
{
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "dm 19 S3.y/p0 <- r2.y/p0\n"
                   "dm 19 S4.x/p0 <- r3.x/p0\n"
                   "dm 19 S4.y/p0 <- r3.y/p0\n"
                   "smp 72 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S3.x/p0 S3.y/p0 S4.x/p0 S4.y/p0 H "
                   "t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Form(4, SHADER_RESOURCE_2D)).listing);
    // 1D: v = 0.5 with zero derivatives, -0.5 under the address negate.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S3.x/p0 <- r2.x/p0\n"
                   "dm 19 S4.x/p0 <- r3.x/p0\n"
                   "cs 0 S0.y/p0 <- #0xBF000000\n"
                   "cs 0 S3.y/p0 <- #0x0\n"
                   "cs 0 S4.y/p0 <- #0x0\n"
                   "smp 72 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S3.x/p0 S3.y/p0 S4.x/p0 S4.y/p0 H "
                   "aneg t0 s0\n",
                   kSplit4, kCopiesAndStores}),
              Lower(kGradient, "sample_d r0, -r1, t0, s0, r2, r3", Form(3, SHADER_RESOURCE_1D)).listing);
    // Buffers have no gradient message on core 4, and this is settled before anything is loaded.
    // Core 7 accepts them.
    const SLowered buffer = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Form(4, SHADER_RESOURCE_BUFFER));
    EXPECT_EQ(RETVAL_FAILURE, buffer.result);
    EXPECT_EQ(0u, buffer.count);
}

// The face is found at run time: S5.x holds its number, and six blocks compare it with 0 to 5 and
// set the coordinates for their own face. The checks count instructions rather than compare the
// whole listing, then pin down the end, where the message is sent.
TEST(ChannelSerialGradient, ACubeSelectsItsFaceInSixBlocksAndSendsTheFaceAsAFloat)
{
    struct SCase
    {
        uint32_t core;
        const char* message;
    };
    // The payloads differ between the cores: core 7 repeats S5.x in the third and fourth positions
    // and takes ten operands, whereas core 4 sends S5.x once and takes nine. The order of the S2
    // registers differs as well.
    const SCase cases[] = {
        {7, "smp 103 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S3.w/p0 S4.w/p0 S5.x/p0 S5.x/p0 S2.x/p0 S2.y/p0 S2.z/p0 "
            "S2.w/p0 S2.z/p0 S2.w/p0 H t0 s0\n"},
        {4, "smp 73 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S3.w/p0 S4.w/p0 S5.x/p0 S2.x/p0 S2.z/p0 S2.z/p0 S2.y/p0 "
            "S2.w/p0 S2.w/p0 H t0 s0\n"},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Form(c.core, SHADER_RESOURCE_CUBE));
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.core;
        // Exactly one comparison per face number. A face tested twice, or one left out, fails on
        // its own number. The decimal digit can be used in the hexadecimal text because 0 to 5
        // look the same in both.
        for (unsigned int f = 0; f < 6; ++f)
        {
            EXPECT_EQ(1u, Count(out.listing, Cat({"csc 25 F/p0 <- S5.x/p0 #0x", std::to_string(f), " c=2\n"}))) << f;
        }
        // The two flow-control opcodes must occur equally often, one pair per face block.
        EXPECT_EQ(6u, Count(out.listing, "fc 34")) << out.listing;
        EXPECT_EQ(6u, Count(out.listing, "fc 42")) << out.listing;
        // S3.w is the first coordinate sent, and it is written once in each of the six blocks.
        EXPECT_EQ(6u, Count(out.listing, "cs 6 S3.w/p0 <- "));
        // The conversion of S5.x happens in place, directly before the message. It cannot come
        // earlier, because the six blocks compare S5.x with integer face numbers.
        EXPECT_NE(std::string::npos, out.listing.find(Cat({"cs 2 S5.x/p0 <- S5.x/p0\n", c.message}))) << out.listing;
        // Two passes: the face steps define pass 0 only, so the instruction is refused whole.
        SSetup wide = Form(c.core, SHADER_RESOURCE_CUBE, 2);
        // Added to the cube at two registers per operand, so the refusal concerns the second pass.
        // An empty list is required, not merely a failure, as face steps for half the pixels would
        // be useless.
        wide.passes = 2;
        const SLowered refused = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", wide);
        EXPECT_EQ(RETVAL_FAILURE, refused.result);
        EXPECT_EQ(0u, refused.count);
    }
}

TEST(ChannelSerialGradient, Generation575ArraysClampBeforeTheMessagesAndBuffersTakeOneCoordinate)
{
    // One register per operand, so a single clamp and a single message are expected, and their
    // positions in the listing can be compared directly.
    SSetup array = Form(7, SHADER_RESOURCE_2D_ARRAY);
    array.clamp = true;
    const std::string listing = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", array).listing;
    const size_t clamp = listing.find("cs 57 S0.z/p0 <- F/p0 S0.z/p0 #0x43FF8000\n");
    // Has to hold before the order is examined, since a missing clamp would give a position that
    // means nothing.
    ASSERT_NE(std::string::npos, clamp) << listing;
    EXPECT_LT(clamp, listing.find("smp 102 "));
    // The one coordinate brings one derivative from each gradient, S3.x and S4.x. The slots S0.y
    // to S0.w are still in the payload, and the offsets given in the line do not appear on the
    // message.
    EXPECT_NE(std::string::npos, Lower(kGradient, "sample_d r0, r1, t0<1,2,3>, s0, r2, r3", Form(7, SHADER_RESOURCE_BUFFER))
                                     .listing.find("smp 101 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 "
                                                   "S0.z/p0 S0.w/p0 S3.x/p0 S4.x/p0 H t0 s0\n"));
}

} // namespace
