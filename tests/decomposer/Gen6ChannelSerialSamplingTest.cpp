// Generation 6 channel-serial sampling, resource queries and buffer loads as listings: the message of each IR form and resource type,
// the force-sample and texel-load rules, the projective divide, the array-index clamp, the channel
// mask and header, the predicated write-back, the eight-pixel pieces of the compare and chroma-key
// forms, the multisample workaround and the sample with derivatives. Expected listings are worked out
// by hand from the lowering rules; registers are named through the fixture's table.
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// These member pointers let a test call one lowering routine directly on the fixture's decomposer.
// A test can so hand a form to a routine that must refuse it, or show that two routines produce
// the same listing.
const ChannelSerialHandler kSample = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstruction;
const ChannelSerialHandler kSIMD8 = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstructionSIMD8;
const ChannelSerialHandler kLoad = &CGen4ChannelSerialShaderDecomposer::DecomposeLoadInstruction;
const ChannelSerialHandler kGradient = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleInstructionGradient;
const ChannelSerialHandler kResinfo = &CGen4ChannelSerialShaderDecomposer::DecomposeResinfoInstruction;
const ChannelSerialHandler kSampleinfo = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleinfoInstruction;
const ChannelSerialHandler kSamplepos = &CGen4ChannelSerialShaderDecomposer::DecomposeSampleposInstruction;
const ChannelSerialHandler kBufferLoad = &CGen4ChannelSerialShaderDecomposer::DecomposeLdRawOrStructuredInstruction;

// What a case changes about the shader stage before lowering. The defaults describe an unkeyed 2D
// texture at t0, one half with one register per channel, and no workaround bits.
struct SSetup
{
    SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_2D;
    // passes is the number of halves, listed as /p0 and /p1, and width the registers each half
    // uses per channel. 1 and 1 give x8 messages, 2 and 2 give two x16 halves, and 2 and 1 give
    // two x8 halves.
    unsigned int passes = 1, width = 1;
    bool chromaKey = false;
    // Has an effect only with chromaKey set. Of the modes 0, 1 and 2 that the tests try, mode 1
    // alone adds an inversion of the kill mask.
    unsigned int chromaMode = 0;
    bool forceSample = false;
    // Pairs of byte and bit, each switched on in the global data before lowering starts.
    std::vector<std::pair<uint32_t, uint32_t>> workarounds;
};

// Covers the common case of changing only the resource type and the dispatch shape; the
// chroma-key, force-sample and workaround fields keep their defaults.
SSetup Type(SHADER_RESOURCE_TYPE type, unsigned int passes = 1, unsigned int width = 1)
{
    SSetup s;
    s.type = type;
    s.passes = passes;
    s.width = width;
    return s;
}

// Holds copies of the outcome, so nothing in it depends on the fixture, which is destroyed when
// Lower returns.
struct SLowered
{
    RETVAL result = 0;
    std::string listing;
    // Kept apart from the listing so that a refusal can be shown to have added no instruction at
    // all.
    unsigned int count = 0;
    bool killsPixel = false;
};

// Lowers a single instruction in a fresh fixture, so no registers, labels or stage flags carry
// over from one case to the next. Expected listings can therefore count labels from 1 each time.
SLowered Lower(ChannelSerialHandler handler, const std::string& line, const SSetup& s = {})
{
    // Declared ahead of the fixture and so destroyed after it, which keeps the global data alive
    // for as long as the fixture may use it.
    kerneltest::CTestGlobalData global;
    for (const auto& [byte, bit] : s.workarounds)
    {
        global.SetWorkaround(byte, bit);
    }
    SChannelSerialOptions options = OnCore(8);
    options.gen6Labels = true;
    options.passes = s.passes;
    options.width = s.width;
    // Taken after the loop has set the workaround bits, so the lowering sees them all.
    options.globalData = global.Get();
    CChannelSerialFixture f(options);
    // Type, chroma key and force-sample are set for index 0 alone, so a line that tests them has
    // to use t0 and s0.
    f.Stage().resourceTypes[0] = s.type;
    f.Stage().chromaKeyEnable[0] = s.chromaKey;
    f.Stage().chromaKeyMode[0] = s.chromaMode;
    if (s.forceSample)
    {
        f.Stage().forceSample.insert(0);
    }
    // The structured buffer test loads through t3 and expects this stride as the factor 0x10 in
    // its address.
    f.Stage().resourceStrides[3] = 16;
    SLowered out;
    // The stage must be fully set up by now, because the handler reads it while it lowers. The
    // listing and the count are taken even after a failure, which lets refusals be checked for
    // leftovers.
    out.result = (f.Channel()->*handler)(AssembleInstruction(line), f.List());
    out.listing = ChannelSerialListing(f);
    out.count = f.List()->GetInstructionCount();
    out.killsPixel = f.Stage().killsPixel;
    return out;
}

// The lines of a listing that start with `prefix`, each ending in a line break.
std::string Lines(const std::string& listing, const std::string& prefix)
{
    std::istringstream in(listing);
    std::string line, kept;
    while (std::getline(in, line))
    {
        // rfind with position 0 can match only at the start of the line, so a prefix found further
        // along does not count.
        if (line.rfind(prefix, 0) == 0)
        {
            kept += line + "\n";
        }
    }
    return kept;
}

unsigned int Count(const std::string& text, const std::string& part)
{
    unsigned int n = 0;
    // The search resumes one character after each match, so overlapping matches would count
    // separately. The part must not be empty, since an empty string matches at each position.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

// Joins literals with run-time strings such as kReply. Adjacent literals merge by themselves, but
// a named constant between them does not.
std::string Cat(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
    {
        text += part;
    }
    return text;
}

// The reply of one half at one register per channel. It lists all four channels even when the
// instruction reads fewer, because a narrower mask shows up as a header on the message and not as
// a shorter reply.
const char* const kReply = "S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0";
// Separates the combined reply into one register per channel under the same S0 names, so that the
// later copies can read the channels one by one.
const char* const kSplit = "split 32 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n";
// The tail of an unpredicated instruction that writes all four channels without a swizzle: reply
// to D0, then D0 to the destination. Masked, swizzled and predicated forms need their own text.
const char* const kCopiesAndStores = "dm 19 D0.x/p0 <- S0.x/p0\n"
                                     "dm 19 D0.y/p0 <- S0.y/p0\n"
                                     "dm 19 D0.z/p0 <- S0.z/p0\n"
                                     "dm 19 D0.w/p0 <- S0.w/p0\n"
                                     "dm 19 r0.x/p0 <- D0.x/p0\n"
                                     "dm 19 r0.y/p0 <- D0.y/p0\n"
                                     "dm 19 r0.z/p0 <- D0.z/p0\n"
                                     "dm 19 r0.w/p0 <- D0.w/p0\n";

// ---------------------------------------------------------------------------------------------
// The per-half messages.

TEST(Gen6ChannelSerialSample, APlain2DSampleIsOneHeaderlessMessageThenCopies)
{
    const SLowered out = Lower(kSample, "sample r0, r1, t0, s0");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // The whole listing is compared, so an extra instruction fails too. Only x and y are loaded
    // because a 2D sample uses no more, and there is no H operand because all four channels are
    // read and there are no offsets.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "smp 115 x8 ",
                   kReply, " <- S0.x/p0 S0.y/p0 t0 s0\n", kSplit, kCopiesAndStores}),
              out.listing);
}

// Checks the message number, the order of its operands and the refusals for each pair of
// instruction form and resource type. Only the smp lines are compared; what surrounds them is left
// to the other tests.
TEST(Gen6ChannelSerialSample, EachFormTakesItsMessageAndItsOperandsInOrder)
{
    struct SCase
    {
        const char* line;
        SHADER_RESOURCE_TYPE type;
        const char* message; // the sources of the one message; "" when refused
    };
    // R stands for the reply registers. The bias of sample_b and the level of sample_l come last,
    // from S0.w, even on 2D where S0.z is skipped. The compare reference sits in S3.x, and its
    // minus sign travels on the message as rneg instead of costing an instruction.
    const SCase cases[] = {
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_1D, "smp 115 x8 R <- S0.x/p0 t0 s0\n"},
        // The array index follows the coordinates.
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_1D_ARRAY, "smp 115 x8 R <- S0.x/p0 S0.y/p0 t0 s0\n"},
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_CUBE_ARRAY,
         "smp 115 x8 R <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 t0 s0\n"},
        {"sample_b r0, r1, t0, s1", SHADER_RESOURCE_2D, "smp 116 x8 R <- S0.x/p0 S0.y/p0 S0.w/p0 t0 s1\n"},
        {"sample_l r0, r1, t0, s0", SHADER_RESOURCE_3D, "smp 118 x8 R <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 t0 s0\n"},
        {"sample_c r0, r1, t0, s0, -r2", SHADER_RESOURCE_2D, "smp 120 x8 R <- S0.x/p0 S0.y/p0 S3.x/p0 rneg t0 s0\n"},
        {"op155 r0, r1, t0, s0", SHADER_RESOURCE_2D, "smp 136 x8 R <- S0.x/p0 S0.y/p0 t0 s0\n"},
        {"op156 r0, r1, t3, s2", SHADER_RESOURCE_NONE, ""},
        {"op156 r0, r1, t0, s2", SHADER_RESOURCE_2D, "smp 137 x8 R <- S0.x/p0 S0.y/p0 t0 s2\n"},
        // Texel loads: sampler 0 (the multisample load's source 2 is its sample index); a buffer sends u alone.
        {"ld r0, r1, t0", SHADER_RESOURCE_BUFFER, "smp 96 x8 R <- S0.x/p0 t0 s0\n"},
        {"ld r0, r1, t0", SHADER_RESOURCE_2D_ARRAY, "smp 113 x8 R <- S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 t0 s0\n"},
        {"ld_ms r0, r1, t0, r2", SHADER_RESOURCE_2D, "smp 114 x8 R <- S0.x/p0 S0.y/p0 S0.w/p0 S2.w/p0 t0 s0\n"},
        {"ld r0, r1, t0", SHADER_RESOURCE_CUBE, ""},
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_BUFFER, ""},
        {"op199 r0, r1, t0, s0, r2", SHADER_RESOURCE_2D, ""},
        {"op201 r0, r1, t0, s0, r2, r3", SHADER_RESOURCE_2D, ""},
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_TYPE(9), ""},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(kSample, c.line, Type(c.type));
        std::string expected = c.message;
        // An empty message means a refusal and has no R to replace; calling replace with the
        // failed search position would throw.
        if (!expected.empty())
        {
            expected.replace(expected.find('R'), 1, kReply);
        }
        EXPECT_EQ(expected.empty() ? RETVAL_FAILURE : RETVAL_SUCCESS, out.result) << c.line << " on " << c.type;
        EXPECT_EQ(expected, Lines(out.listing, "smp")) << c.line << " on " << c.type;
        if (expected.empty())
        {
            // A refusal must come before anything is emitted, or half an instruction would stay in
            // the list.
            EXPECT_EQ(0u, out.count) << c.line << " on " << c.type;
        }
    }
    // The load slot is the sample slot.
    EXPECT_EQ(Lower(kSample, "ld r0, r1, t0", Type(SHADER_RESOURCE_2D)).listing,
              Lower(kLoad, "ld r0, r1, t0", Type(SHADER_RESOURCE_2D)).listing);
}

// The level query has only two meaningful results, so z and w of the reply are overwritten with
// zero. This happens in S0 ahead of the copies, so a destination channel swizzled to z or w reads
// zero as well.
TEST(Gen6ChannelSerialSample, TheLevelQueryZeroesZAndWBeforeTheCopies)
{
    const SLowered out = Lower(kSample, "op156 r0, r1, t0, s0");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_NE(std::string::npos, out.listing.find(Cat({kSplit, "cs 0 S0.z/p0 <- #0x0\ncs 0 S0.w/p0 <- #0x0\n",
                                                       "dm 19 D0.x/p0 <- S0.x/p0\n"})))
        << out.listing;
    // Predicated: the zeros stay unpredicated, only the final moves take the predicate.
    const SLowered predicated = Lower(kSample, "(p0) op156 r0.z, r1, t0, s0");
    EXPECT_EQ(RETVAL_SUCCESS, predicated.result);
    EXPECT_NE(std::string::npos,
              predicated.listing.find("cs 0 S0.z/p0 <- #0x0\ncs 0 S0.w/p0 <- #0x0\ndm 20 F/p0 <- P.z/p0\n"
                                      "cs 6 D0.z/p0 <- F/p0 S0.z/p0\n"))
        << predicated.listing;
}

// With the force-sample flag, sample_b and sample_l become message 115, the plain sample, in place
// of 116 and 118. Their bias or level in w is then not even loaded, as the two remaining loads
// show.
TEST(Gen6ChannelSerialSample, ForceSampleDropsTheBiasAndLevelOfThePlainFormsOnly)
{
    SSetup forced;
    forced.forceSample = true;
    for (const char* line : {"sample_b r0, r1, t0, s0", "sample_l r0, r1, t0, s0"})
    {
        const SLowered out = Lower(kSample, line, forced);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << line;
        EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S0.y/p0 <- r1.y/p0\nsmp 115 x8 ", kReply,
                       " <- S0.x/p0 S0.y/p0 t0 s0\n", kSplit, kCopiesAndStores}),
                  out.listing)
            << line;
    }
    // The compare form with bias ignores the flag: it keeps message 122 and still sends S0.w. It
    // goes through the eight-pixel routine, which is the one that lowers this form.
    const SLowered compare = Lower(kSIMD8, "sample_c_b r0, r1, t0, s0, r2", forced);
    EXPECT_EQ(RETVAL_SUCCESS, compare.result);
    EXPECT_EQ(Cat({"smp 122 x8 ", kReply, " <- S0.x/p0 S0.y/p0 S3.x/p0 S0.w/p0 t0 s0\n"}),
              Lines(compare.listing, "smp"));
}

TEST(Gen6ChannelSerialSample, ProjectiveFormsDivideAllButCubeCoordinatesAndTheArrayIndex)
{
    // A 2D array: 1/q, then u and v times it; the index in S0.z stays.
    const SLowered array = Lower(kSample, "op138 r0, r1, t0, s0", Type(SHADER_RESOURCE_2D_ARRAY));
    EXPECT_EQ(RETVAL_SUCCESS, array.result);
    // As an example, u = 5 with q = 2 turns S0.w into 0.5 and S0.x into 2.5. The index in S0.z has
    // no multiplication, so layer 2 stays layer 2.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S0.y/p0 <- r1.y/p0\ndm 19 S0.z/p0 <- r1.z/p0\n"
                   "dm 19 S0.w/p0 <- r1.w/p0\ncs 11 S0.w/p0 <- S0.w/p0\ncs 41 S0.x/p0 <- S0.x/p0 S0.w/p0\n"
                   "cs 41 S0.y/p0 <- S0.y/p0 S0.w/p0\nsmp 115 x8 ",
                   kReply, " <- S0.x/p0 S0.y/p0 S0.z/p0 t0 s0\n", kSplit, kCopiesAndStores}),
              array.listing);
    // A cube: the projection onto the major axis, no division by q.
    const char* const projection = "cs 60 S8.w/p0 <- |S0.x/p0| |S0.y/p0|\ncs 60 S8.w/p0 <- S8.w/p0 |S0.z/p0|\n"
                                   "cs 11 S8.w/p0 <- S8.w/p0\ncs 41 S0.x/p0 <- S0.x/p0 S8.w/p0\n"
                                   "cs 41 S0.y/p0 <- S0.y/p0 S8.w/p0\ncs 41 S0.z/p0 <- S0.z/p0 S8.w/p0\n";
    // S0.w is loaded on a cube as well, although only the compare form goes on to read it, for
    // dividing the reference.
    const char* const loads = "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S0.y/p0 <- r1.y/p0\ndm 19 S0.z/p0 <- r1.z/p0\n"
                              "dm 19 S0.w/p0 <- r1.w/p0\n";
    const SLowered cube = Lower(kSample, "op138 r0, r1, t0, s0", Type(SHADER_RESOURCE_CUBE));
    EXPECT_EQ(RETVAL_SUCCESS, cube.result);
    // The scale is built in S8.w, so q in S0.w survives the projection. The compare form below
    // depends on that.
    EXPECT_EQ(Cat({loads, projection, "smp 115 x8 ", kReply, " <- S0.x/p0 S0.y/p0 S0.z/p0 t0 s0\n", kSplit,
                   kCopiesAndStores}),
              cube.listing);
    // A projective compare on a cube still divides the reference, with q's modifiers on 1/q.
    const SLowered compare = Lower(kSample, "op143 r0, -r1, t0, s0, r2", Type(SHADER_RESOURCE_CUBE));
    EXPECT_EQ(RETVAL_SUCCESS, compare.result);
    // The projection takes absolute values, so the sign of r1 does not change the scale, and the
    // message applies that sign to the coordinates through aneg. The message never sees q, so its
    // minus sign has to go on the reciprocal.
    EXPECT_EQ(Cat({loads, "dm 19 S3.x/p0 <- r2.x/p0\n", projection,
                   "cs 11 S0.w/p0 <- -S0.w/p0\ncs 41 S3.x/p0 <- S3.x/p0 S0.w/p0\nsmp 120 x8 ", kReply,
                   " <- S0.x/p0 S0.y/p0 S0.z/p0 S3.x/p0 aneg t0 s0\n", kSplit, kCopiesAndStores}),
              compare.listing);
}

// Checks the pair of instructions that limits the array index, and that the pair appears only when
// the workaround bit is set. The comparison applies the same source modifiers as the message will,
// because the limit concerns the value the sampler finally sees.
TEST(Gen6ChannelSerialSample, TheArrayIndexIsClampedAsTheMessageReadsIt)
{
    struct SCase
    {
        const char* line;
        SHADER_RESOURCE_TYPE type;
        // The comparison that sets the flag, then the select that writes the index register; empty
        // when the type has no array index.
        const char* clamp;
    };
    // 0x43FF8000 is 511.0 and 0x42A80000 is 84.0. The select keeps the index where the comparison
    // holds and takes the constant otherwise, so an index that compares false, as a NaN does, ends
    // up at the limit.
    const SCase cases[] = {
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_2D_ARRAY,
         "csc 22 F/p0 <- S0.z/p0 #0x43FF8000 c=4\ncs 57 S0.z/p0 <- F/p0 S0.z/p0 #0x43FF8000\n"},
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_1D_ARRAY,
         "csc 22 F/p0 <- S0.y/p0 #0x43FF8000 c=4\ncs 57 S0.y/p0 <- F/p0 S0.y/p0 #0x43FF8000\n"},
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_CUBE_ARRAY,
         "csc 22 F/p0 <- S0.w/p0 #0x42A80000 c=4\ncs 57 S0.w/p0 <- F/p0 S0.w/p0 #0x42A80000\n"},
        // The message negates the index: the select keeps it as loaded, and stores -511 where the
        // negated index is not below 511.
        {"sample r0, -r1, t0, s0", SHADER_RESOURCE_2D_ARRAY,
         "csc 22 F/p0 <- -S0.z/p0 #0x43FF8000 c=4\ncs 57 S0.z/p0 <- F/p0 S0.z/p0 #0xC3FF8000\n"},
        {"sample r0, |r1|, t0, s0", SHADER_RESOURCE_2D_ARRAY,
         "csc 22 F/p0 <- |S0.z/p0| #0x43FF8000 c=4\ncs 57 S0.z/p0 <- F/p0 S0.z/p0 #0x43FF8000\n"},
        {"sample r0, r1, t0, s0", SHADER_RESOURCE_2D, ""},
    };
    for (const SCase& c : cases)
    {
        SSetup s = Type(c.type);
        // Sets byte 21, bit 7, the bit that asks for the clamp.
        s.workarounds = {{21, 7}};
        const SLowered out = Lower(kSample, c.line, s);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line;
        EXPECT_EQ(c.clamp, Cat({Lines(out.listing, "csc 22"), Lines(out.listing, "cs 57")})) << c.line;
        // Before the message.
        if (*c.clamp != 0)
        {
            // The select writes the very register that the message reads, so a clamp placed after
            // the message would have no effect.
            EXPECT_LT(out.listing.find("cs 57"), out.listing.find("smp")) << c.line;
        }
        // Without the workaround bit nothing is clamped.
        EXPECT_EQ("", Lines(Lower(kSample, c.line, Type(c.type)).listing, "cs 57")) << c.line;
    }
    // Another type is refused by the clamp itself.
    SChannelSerialOptions options = OnCore(8);
    options.gen6Labels = true;
    CChannelSerialFixture f(options);
    // static_cast checks nothing at run time, so the fixture's core has to stay one whose
    // decomposer really is this class.
    auto* channel = static_cast<CGen6_0ChannelSerialShaderDecomposer*>(f.Channel());
    // A plain cube has no array index to limit. The routine must report failure without emitting
    // code, even when called directly and not through a sample.
    EXPECT_EQ(RETVAL_FAILURE, channel->ClampArrayIndexWA(f.List(), SHADER_RESOURCE_CUBE, SShaderSourceRegisterToken{}));
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
}

// The message asks only for the reply channels that the moves will read, after the resource
// selector has been applied. Any request for fewer than four channels needs the H operand.
TEST(Gen6ChannelSerialSample, TheChannelMaskIsWhatTheMovesReadUnlessAllChannelsAreForced)
{
    // Destination .y through resource selector z: only z comes back, so the message has a header.
    const SLowered one = Lower(kSample, "sample r0.y, r1, t0.zzzz, s0");
    EXPECT_EQ(RETVAL_SUCCESS, one.result);
    EXPECT_EQ(Cat({"smp 115 x8 ", kReply, " <- S0.x/p0 S0.y/p0 H t0 s0\n"}), Lines(one.listing, "smp"));
    // The copy goes from S0.z to D0.y: the selector chooses the reply channel and the write mask
    // chooses the destination.
    EXPECT_EQ("dm 19 D0.y/p0 <- S0.z/p0\n", Lines(one.listing, "dm 19 D0"));
    SSetup all;
    // Byte 25, bit 0 forces all four channels to be returned, so the header that existed just to
    // carry the mask disappears.
    all.workarounds = {{25, 0}};
    EXPECT_EQ(Cat({"smp 115 x8 ", kReply, " <- S0.x/p0 S0.y/p0 t0 s0\n"}),
              Lines(Lower(kSample, "sample r0.y, r1, t0.zzzz, s0", all).listing, "smp"));
    // Texel offsets need the header too.
    EXPECT_EQ(Cat({"smp 115 x8 ", kReply, " <- S0.x/p0 S0.y/p0 H off=1,-2,0 t0 s0\n"}),
              Lines(Lower(kSample, "sample r0, r1, t0<1,-2,3>, s0").listing, "smp"));
}

// A predicated sample may leave pixels unchanged, so the old destination is loaded into D0 before
// the message, and each channel is then selected over it. All four channels are loaded, although
// only x and w are written and stored.
TEST(Gen6ChannelSerialSample, APredicatedSampleLoadsTheDestinationAndMovesEachChannelUnderItsPredicate)
{
    const SLowered out = Lower(kSample, "(!p0) sample_sat r0.xw, r1, t0, s0");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // The single flag F is refilled from P.x and then from P.w, so each select has to follow its
    // own flag load directly. The inverted predicate appears as inv on the select, and the P value
    // itself is left as it is.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                   "dm 19 S0.y/p0 <- r1.y/p0\n"
                   "dm 19 D0.x/p0 <- r0.x/p0\n"
                   "dm 19 D0.y/p0 <- r0.y/p0\n"
                   "dm 19 D0.z/p0 <- r0.z/p0\n"
                   "dm 19 D0.w/p0 <- r0.w/p0\n"
                   "smp 115 x8 ",
                   kReply, " <- S0.x/p0 S0.y/p0 H t0 s0\n", kSplit,
                   "dm 20 F/p0 <- P.x/p0\n"
                   "cs 6 D0.x/p0 <- F/p0 S0.x/p0 sat=0 inv\n"
                   "dm 20 F/p0 <- P.w/p0\n"
                   "cs 6 D0.w/p0 <- F/p0 S0.w/p0 sat=0 inv\n"
                   "dm 19 r0.x/p0 <- D0.x/p0\n"
                   "dm 19 r0.w/p0 <- D0.w/p0\n"}),
              out.listing);
    // Unpredicated and saturated: a saturating move, no loads of the destination.
    const SLowered saturated = Lower(kSample, "sample_sat r0.x, r1, t0, s0");
    // Saturation needs the cs 6 move, so the plain dm 19 copy cannot be used even without a
    // predicate.
    EXPECT_EQ("cs 6 D0.x/p0 <- S0.x/p0 sat=0\n", Lines(saturated.listing, "cs 6"));
    // With no predicate the old contents of D0 are irrelevant. The empty result rules out both
    // loads of r0 into D0 and plain copies from the reply.
    EXPECT_EQ("", Lines(saturated.listing, "dm 19 D0"));
}

// At two registers per channel each half sends one x16 message. Both halves need a header because
// only y is read, and the second uses its own H/p1 together with q=2 on its message, split and
// copy.
TEST(Gen6ChannelSerialSample, TwoHalvesTakeTheirOwnHeadersAndQuarterControlTwo)
{
    const SLowered out = Lower(kSample, "sample_l r0.y, r1, t0, s0", Type(SHADER_RESOURCE_2D, 2, 2));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ("smp 118 x16 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 S0.y/p0 S0.w/p0 H t0 s0\n"
              "smp 118 x16 S0.x/p1,S0.y/p1,S0.z/p1,S0.w/p1 <- S0.x/p1 S0.y/p1 S0.w/p1 H/p1 t0 s0 q=2\n"
              "split 32 x16 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 <- S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0\n"
              "split 32 x16 S0.x/p1 S0.y/p1 S0.z/p1 S0.w/p1 <- S0.x/p1,S0.y/p1,S0.z/p1,S0.w/p1 q=2\n"
              "dm 19 D0.y/p0 <- S0.y/p0\n"
              "dm 19 D0.y/p1 <- S0.y/p1 q=2\n",
              Cat({Lines(out.listing, "smp"), Lines(out.listing, "split"), Lines(out.listing, "dm 19 D0")}));
}

// A resource or sampler whose index is relative, by a register or by an offset such as t0[+1], is
// refused. The count proves that the check runs before the source loads are emitted.
TEST(Gen6ChannelSerialSample, IndexedResourcesAndSamplersAreRefusedBeforeAnyInstruction)
{
    for (const char* line : {"sample r0, r1, t0[r2.x], s0", "sample r0, r1, t0, s0[r2.x]", "sample r0, r1, t0[+1], s0",
                             "ld r0, r1, t0[r2.x]"})
    {
        const SLowered out = Lower(kSample, line);
        EXPECT_EQ(RETVAL_FAILURE, out.result) << line;
        EXPECT_EQ(0u, out.count) << line;
    }
    // The eight-pixel and the gradient routines have to make the same check, since they can be
    // called without passing through the plain one.
    EXPECT_EQ(RETVAL_FAILURE, Lower(kSIMD8, "sample_c_b r0, r1, t0[r2.x], s0, r3").result);
    EXPECT_EQ(RETVAL_FAILURE, Lower(kGradient, "sample_d r0, r1, t0, s0[r4.x], r2, r3").result);
}

TEST(Gen6ChannelSerialSample, TheMultisampleWorkaroundSendsOutsideTheSurfaceWithoutArraySlices)
{
    SSetup s = Type(SHADER_RESOURCE_2D_ARRAY);
    // Byte 22, bit 6 enables the detour, and the array type is needed as well, as the two checks
    // at the end show.
    s.workarounds = {{22, 6}};
    const SLowered out = Lower(kSample, "ld_ms r0, r1, t0, r2", s);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // Labels from 1: the IF's JIP 1; the ENDIF at the outermost level names label 2 after it.
    EXPECT_NE(std::string::npos,
              out.listing.find("fc6 40 <- S0.z/p0 c=1 #0,1\n"
                               "smp 112 x8 S3.x/p0,S3.y/p0,S3.z/p0,S3.w/p0 <- S0.w/p0 t0 s0\n"
                               "split 32 x8 S3.x/p0 S3.y/p0 S3.z/p0 S3.w/p0 <- S3.x/p0,S3.y/p0,S3.z/p0,S3.w/p0\n"
                               "csc 25 F/p0 <- S3.z/p0 #0x0 c=2\n"
                               "cs 0 S0.x/p0 <- F/p0 #0xFFFFFFFF\n"
                               "label 1\nfc6 42 #2\nlabel 2\n"
                               "smp 114 x8 "))
        << out.listing;
    // Not on a 2D resource, and not without the bit.
    SSetup plain = Type(SHADER_RESOURCE_2D);
    plain.workarounds = {{22, 6}};
    EXPECT_EQ("", Lines(Lower(kSample, "ld_ms r0, r1, t0, r2", plain).listing, "fc6"));
    EXPECT_EQ("", Lines(Lower(kSample, "ld_ms r0, r1, t0, r2", Type(SHADER_RESOURCE_2D_ARRAY)).listing, "fc6"));
}

// ---------------------------------------------------------------------------------------------
// The eight-pixel pieces.

TEST(Gen6ChannelSerialSampleSIMD8, EachFormTakesItsMessage)
{
    struct SCase
    {
        const char* line;
        const char* message;
    };
    // The operands run coordinates, reference, then bias or level. sample_c_l has the reference in
    // S3.x and the level in S0.w, while op146 and op147 take the reference from S4.x and the bias
    // or level from S3.x. The minus sign on r3 therefore appears as rneg.
    const SCase cases[] = {
        {"sample_c_l r0, r1, t0, s0, r2", "smp 123 x8 R <- S0.x/p0 S0.y/p0 S3.x/p0 S0.w/p0 t0 s0\n"},
        {"op146 r0, r1, t0, s0, r2, -r3", "smp 122 x8 R <- S0.x/p0 S0.y/p0 S4.x/p0 S3.x/p0 rneg t0 s0\n"},
        {"op147 r0, r1, t0, s0, r2, r3", "smp 123 x8 R <- S0.x/p0 S0.y/p0 S4.x/p0 S3.x/p0 t0 s0\n"},
        {"sample_b r0, r1, t0, s0", ""},
        {"sample r0, r1, t0, s0", ""}, // the kill form only with chroma keying
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(kSIMD8, c.line);
        std::string expected = c.message;
        // Refused forms keep the empty text, which must then match a listing without any smp line.
        if (!expected.empty())
        {
            expected.replace(expected.find('R'), 1, kReply);
        }
        EXPECT_EQ(expected.empty() ? RETVAL_FAILURE : RETVAL_SUCCESS, out.result) << c.line;
        EXPECT_EQ(expected, Lines(out.listing, "smp")) << c.line;
    }
    // Level zero: S0.w := 0 before the message.
    const SLowered zero = Lower(kSIMD8, "op140 r0, r1, t0, s0, r2");
    EXPECT_EQ(RETVAL_SUCCESS, zero.result);
    // The level-zero compare has no message of its own here: it shares 123 with sample_c_l, so the
    // level operand S0.w has to be cleared just before the send.
    EXPECT_NE(std::string::npos, zero.listing.find(Cat({"cs 0 S0.w/p0 <- #0x0\nsmp 123 x8 ", kReply,
                                                        " <- S0.x/p0 S0.y/p0 S3.x/p0 S0.w/p0 t0 s0\n"})))
        << zero.listing;
}

// These messages handle eight pixels at a time, so two halves of sixteen pixels take four sends.
// The four replies are then joined again into registers of the kernel's width.
TEST(Gen6ChannelSerialSampleSIMD8, SixteenPixelsSendTwoPiecesPerHalfInQuarterOrderThenJoin)
{
    const SLowered out = Lower(kSIMD8, "sample_c_l r0.x, r1, t0, s0, r2", Type(SHADER_RESOURCE_2D, 2, 2));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // Parts outer, halves inner: Q1, Q3, Q2, Q4; part 1 with flag bit 1. The mask reads x alone.
    EXPECT_EQ("smp 123 x8 S0.x/p0[0],S0.y/p0[0],S0.z/p0[0],S0.w/p0[0] <- S0.x/p0[0] S0.y/p0[0] S3.x/p0[0] "
              "S0.w/p0[0] H t0 s0\n"
              "smp 123 x8 S0.x/p1[0],S0.y/p1[0],S0.z/p1[0],S0.w/p1[0] <- S0.x/p1[0] S0.y/p1[0] S3.x/p1[0] "
              "S0.w/p1[0] H/p1 t0 s0 q=2\n"
              "smp 123 x8 S0.x/p0[1],S0.y/p0[1],S0.z/p0[1],S0.w/p0[1] <- S0.x/p0[1] S0.y/p0[1] S3.x/p0[1] "
              "S0.w/p0[1] H t0 s0 flags=2 q=1\n"
              "smp 123 x8 S0.x/p1[1],S0.y/p1[1],S0.z/p1[1],S0.w/p1[1] <- S0.x/p1[1] S0.y/p1[1] S3.x/p1[1] "
              "S0.w/p1[1] H/p1 t0 s0 flags=2 q=3\n",
              Lines(out.listing, "smp"));
    // Each half's channel joins from its two parts, at the kernel's width.
    EXPECT_NE(std::string::npos, out.listing.find("join 30 S0.x/p1 <- S0.x/p1[0] S0.x/p1[1] q=2\n"))
        << out.listing;
    // Four channels in each of two halves. All of them are joined even though the instruction
    // reads x alone.
    EXPECT_EQ(8u, Count(out.listing, "join 30 "));
    // One register per channel needs no in-place splits; other widths are refused.
    EXPECT_EQ("", Lines(Lower(kSIMD8, "sample_c_l r0, r1, t0, s0, r2").listing, "split 33"));
}

// The eight-pixel forms share the predicated ending of the plain sample: load the old destination
// into D0, fill F from the predicate of the written channel, then select.
TEST(Gen6ChannelSerialSampleSIMD8, APredicatedPieceFormMovesUnderThePredicate)
{
    const SLowered out = Lower(kSIMD8, "(p0) sample_c_b r0.z, r1, t0, s0, r2");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ("dm 19 D0.x/p0 <- r0.x/p0\ndm 19 D0.y/p0 <- r0.y/p0\ndm 19 D0.z/p0 <- r0.z/p0\n"
              "dm 19 D0.w/p0 <- r0.w/p0\n",
              Lines(out.listing, "dm 19 D0"));
    // Only z is written, so F is taken from P.z and a single select follows.
    EXPECT_NE(std::string::npos, out.listing.find("dm 20 F/p0 <- P.z/p0\ncs 6 D0.z/p0 <- F/p0 S0.z/p0\n"))
        << out.listing;
}

// A keyed sample returns a fifth register, S1.x, with the kill mask. The mask is applied between
// the split and the copies, and mode 1 inverts it first.
TEST(Gen6ChannelSerialSampleSIMD8, AChromaKeySampleKillsByTheReturnedMaskOnThePixelMask)
{
    for (unsigned int mode : {0u, 1u, 2u})
    {
        SSetup keyed;
        keyed.chromaKey = true;
        keyed.chromaMode = mode;
        // The plain slot hands a keyed sample to the piece form.
        const SLowered out = Lower(kSample, "sample r0, r1, t0, s0", keyed);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << mode;
        // The lowering also has to mark the stage as killing pixels, a side effect that the
        // listing cannot show.
        EXPECT_TRUE(out.killsPixel) << mode;
        // The kill mask is one word in dword 0: its split and inversion run without a channel mask
        // (flag 8), so a half whose first pixel is not dispatched still moves and inverts it.
        EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\n"
                       "dm 19 S0.y/p0 <- r1.y/p0\n"
                       "smp 129 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0,S1.x/p0 <- S0.x/p0 S0.y/p0 t0 s0\n"
                       "split 32 x8 S0.x/p0 S0.y/p0 S0.z/p0 S0.w/p0 S1.x/p0 <- "
                       "S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0,S1.x/p0 flags=8\n",
                       mode == 1 ? "cs 21 S1.x/p0 <- S1.x/p0 flags=8\n" : "", "csc 29 <- X/p0 S1.x/p0 c=5\n",
                       kCopiesAndStores}),
                  out.listing)
            << mode;
    }
    // A keyed sampler with another form, and the compare forms, are refused.
    SSetup keyed;
    // Keying is supported for the plain sample alone, so the bias and compare forms fail with
    // nothing emitted.
    keyed.chromaKey = true;
    for (const char* line : {"sample_b r0, r1, t0, s0", "sample_c r0, r1, t0, s0, r2"})
    {
        const SLowered out = Lower(kSample, line, keyed);
        EXPECT_EQ(RETVAL_FAILURE, out.result) << line;
        EXPECT_EQ(0u, out.count) << line;
    }
    // Without the key this line lowers to message 123, so the refusal is due to the key and not to
    // the form.
    const SLowered compare = Lower(kSIMD8, "sample_c_l r0, r1, t0, s0, r2", keyed);
    EXPECT_EQ(RETVAL_FAILURE, compare.result);
    EXPECT_EQ(0u, compare.count);
}

// ---------------------------------------------------------------------------------------------
// Derivatives.

TEST(Gen6ChannelSerialGradient, TheMessageTakesCoordinatesThenXThenYDerivatives)
{
    const SLowered out = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Type(SHADER_RESOURCE_2D_ARRAY));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // The array index in S0.z follows the coordinates and has no derivative of its own, so a 2D
    // array sends two derivatives per direction: S3.x and S3.y, then S4.x and S4.y.
    EXPECT_EQ(Cat({"smp 117 x8 ", kReply, " <- S0.x/p0 S0.y/p0 S0.z/p0 S3.x/p0 S3.y/p0 S4.x/p0 S4.y/p0 t0 s0\n"}),
              Lines(out.listing, "smp"));
    // At one register per channel the message already covers eight pixels, so there is nothing to
    // split before it or to join after it.
    EXPECT_EQ("", Lines(out.listing, "split 33"));
    EXPECT_EQ("", Lines(out.listing, "join"));
    // A buffer and a cube array are refused before any instruction.
    for (SHADER_RESOURCE_TYPE type : {SHADER_RESOURCE_BUFFER, SHADER_RESOURCE_CUBE_ARRAY, SHADER_RESOURCE_NONE})
    {
        const SLowered refused = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Type(type));
        EXPECT_EQ(RETVAL_FAILURE, refused.result) << type;
        EXPECT_EQ(0u, refused.count) << type;
    }
}

// The gradient message is also limited to eight pixels. Here both parts of a half are sent before
// the next half starts, giving the order Q1, Q2, Q3, Q4, unlike the compare forms, which alternate
// between the halves.
TEST(Gen6ChannelSerialGradient, SixteenPixelsSendEachPartWithItsQuarterAndJoin)
{
    const SLowered out = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Type(SHADER_RESOURCE_1D, 2, 2));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // A 1D resource sends one coordinate and one derivative per direction, three operands in all.
    // Part 1 of each half carries flags=2 and the next quarter number.
    EXPECT_EQ("smp 117 x8 S0.x/p0[0],S0.y/p0[0],S0.z/p0[0],S0.w/p0[0] <- S0.x/p0[0] S3.x/p0[0] S4.x/p0[0] t0 s0\n"
              "smp 117 x8 S0.x/p0[1],S0.y/p0[1],S0.z/p0[1],S0.w/p0[1] <- S0.x/p0[1] S3.x/p0[1] S4.x/p0[1] t0 s0 "
              "flags=2 q=1\n"
              "smp 117 x8 S0.x/p1[0],S0.y/p1[0],S0.z/p1[0],S0.w/p1[0] <- S0.x/p1[0] S3.x/p1[0] S4.x/p1[0] t0 s0 "
              "q=2\n"
              "smp 117 x8 S0.x/p1[1],S0.y/p1[1],S0.z/p1[1],S0.w/p1[1] <- S0.x/p1[1] S3.x/p1[1] S4.x/p1[1] t0 s0 "
              "flags=2 q=3\n",
              Lines(out.listing, "smp"));
    // Three pairs split per half, four channels joined per half.
    EXPECT_EQ(6u, Count(out.listing, "split 33 x16"));
    EXPECT_EQ(8u, Count(out.listing, "join 30 "));
}

// A cube needs its derivatives converted from the direction to the coordinates of the chosen face,
// and the formula depends on the face. The lowering therefore tests all six faces, with an IF for
// each when there is a single half and with predicated moves when there are two.
TEST(Gen6ChannelSerialGradient, ACubeTransformsTheDerivativesPerFaceInEveryHalf)
{
    const SLowered out = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Type(SHADER_RESOURCE_CUBE));
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    for (unsigned int f = 0; f < 6; ++f)
    {
        // The searched text runs across the line break into fc6 34, which proves that the IF
        // follows its comparison directly. A face number below 10 reads the same in decimal and
        // hexadecimal, so to_string is enough.
        EXPECT_EQ(1u, Count(out.listing, Cat({"csc 25 F/p0 <- S5.x/p0 #0x", std::to_string(f), " c=2\nfc6 34"})))
            << f;
    }
    // Exactly six IFs and six matching ends, so no face block is left open and no other flow
    // control of these kinds is present.
    EXPECT_EQ(6u, Count(out.listing, "fc6 34"));
    EXPECT_EQ(6u, Count(out.listing, "fc6 42"));
    // Face +X: s = -z, t = -y; ds/dx = -d(x)/dx * -z + -dz/dx.
    EXPECT_NE(std::string::npos,
              out.listing.find("cs 6 S3.w/p0 <- -S0.z/p0\ncs 6 S4.w/p0 <- -S0.y/p0\n"
                               "cs 51 S6.x/p0 <- -S3.x/p0 -S0.z/p0 -S3.z/p0\n"
                               "cs 51 S6.y/p0 <- -S4.x/p0 -S0.z/p0 -S4.z/p0\n"
                               "cs 51 S6.z/p0 <- -S3.x/p0 -S0.y/p0 -S3.y/p0\n"
                               "cs 51 S6.w/p0 <- -S4.x/p0 -S0.y/p0 -S4.y/p0\n"))
        << out.listing;
    // Face -Z: s = -x, t = -y.
    EXPECT_NE(std::string::npos, out.listing.find("cs 6 S3.w/p0 <- -S0.x/p0\ncs 6 S4.w/p0 <- -S0.y/p0\n"
                                                  "cs 51 S6.x/p0 <- S3.z/p0 -S0.x/p0 -S3.x/p0\n"))
        << out.listing;
    // The face number is converted to float last, because the six comparisons need it as an
    // integer. S3.w and S4.w hold s and t. For each direction the message takes the s derivative
    // and then the t derivative twice, S6.x, S6.z, S6.z and S6.y, S6.w, S6.w, which fills a third
    // derivative slot.
    EXPECT_NE(std::string::npos,
              out.listing.find(Cat({"cs 2 S5.x/p0 <- S5.x/p0\nsmp 117 x8 ", kReply,
                                    " <- S3.w/p0 S4.w/p0 S5.x/p0 S6.x/p0 S6.z/p0 S6.z/p0 S6.y/p0 S6.w/p0 S6.w/p0 "
                                    "t0 s0\n"})))
        << out.listing;
    // Two halves (no flow control): each half selects its own faces, predicated on its own flag.
    const SLowered two = Lower(kGradient, "sample_d r0, r1, t0, s0, r2, r3", Type(SHADER_RESOURCE_CUBE, 2, 1));
    EXPECT_EQ(RETVAL_SUCCESS, two.result);
    // Without IF blocks the face test has to act through the flag on the moves themselves, as the
    // next checks show.
    EXPECT_EQ(0u, Count(two.listing, "fc6"));
    EXPECT_NE(std::string::npos, two.listing.find("cs 6 S3.w/p0 <- F/p0 -S0.z/p0\n")) << two.listing;
    for (unsigned int f = 0; f < 6; ++f)
    {
        // The second half compares its own S5.x/p1 into its own flag F/p1. Sharing the first
        // half's flag would give its pixels the faces of other pixels.
        EXPECT_EQ(1u, Count(two.listing, Cat({"csc 25 F/p1 <- S5.x/p1 #0x", std::to_string(f), " c=2 q=2\n"})))
            << f;
    }
    EXPECT_NE(std::string::npos, two.listing.find("cs 6 S3.w/p1 <- F/p1 -S0.z/p1 q=2\n")) << two.listing;
    EXPECT_NE(std::string::npos,
              two.listing.find("smp 117 x8 S0.x/p1,S0.y/p1,S0.z/p1,S0.w/p1 <- S3.w/p1 S4.w/p1 S5.x/p1 S6.x/p1 "
                               "S6.z/p1 S6.z/p1 S6.y/p1 S6.w/p1 S6.w/p1 t0 s0 q=2\n"))
        << two.listing;
}

// ---------------------------------------------------------------------------------------------
// Resource queries and buffer loads.

const char* const kStores = "dm 19 r0.x/p0 <- D0.x/p0\n"
                            "dm 19 r0.y/p0 <- D0.y/p0\n"
                            "dm 19 r0.z/p0 <- D0.z/p0\n"
                            "dm 19 r0.w/p0 <- D0.w/p0\n";

// The size query returns integers. The lowering converts them to float and then inverts only the
// components that are real extents, so layer counts and the level count in w stay whole numbers.
TEST(Gen6ChannelSerialQuery, ReciprocalSizesInvertTheSizesOfTheResourceType)
{
    // The single operand is the mip level from r1.x. The query uses sampler 0 and needs no header,
    // because all four components are read.
    const char* const head = "dm 19 S0.x/p0 <- r1.x/p0\n"
                             "smp 112 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 t0 s0\n";
    // With no predicate the conversion writes straight into D0 and so takes the place of the plain
    // copies.
    const char* const floats = "cs 4 D0.x/p0 <- S0.x/p0\ncs 4 D0.y/p0 <- S0.y/p0\ncs 4 D0.z/p0 <- S0.z/p0\n"
                               "cs 4 D0.w/p0 <- S0.w/p0\n";
    struct SCase
    {
        SHADER_RESOURCE_TYPE type;
        const char* reciprocals;
    };
    // A 64 x 32 array of 6 layers gives 1/64, 1/32 and 6, whereas the depth of a 3D texture is an
    // extent and is inverted too. A 1D array inverts x alone, since its y holds the layer count.
    const SCase cases[] = {
        // The array size and w stay as they are.
        {SHADER_RESOURCE_2D_ARRAY, "cs 11 D0.x/p0 <- D0.x/p0\ncs 11 D0.y/p0 <- D0.y/p0\n"},
        {SHADER_RESOURCE_3D, "cs 11 D0.x/p0 <- D0.x/p0\ncs 11 D0.y/p0 <- D0.y/p0\ncs 11 D0.z/p0 <- D0.z/p0\n"},
        {SHADER_RESOURCE_1D_ARRAY, "cs 11 D0.x/p0 <- D0.x/p0\n"},
        {SHADER_RESOURCE_CUBE, "cs 11 D0.x/p0 <- D0.x/p0\ncs 11 D0.y/p0 <- D0.y/p0\n"},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(kResinfo, "op150 r0, r1, t0", Type(c.type));
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.type;
        EXPECT_EQ(Cat({head, kSplit, floats, c.reciprocals, kStores}), out.listing) << c.type;
    }
    // A buffer is refused by both of these query forms before any instruction is added.
    for (const char* line : {"op150 r0, r1, t0", "op157 r0, t0"})
    {
        const SLowered refused = Lower(kResinfo, line, Type(SHADER_RESOURCE_BUFFER));
        EXPECT_EQ(RETVAL_FAILURE, refused.result) << line;
        EXPECT_EQ(0u, refused.count) << line;
    }
    EXPECT_EQ(RETVAL_FAILURE, Lower(kResinfo, "resinfo r0, r1, t0[r2.x]").result);
}

TEST(Gen6ChannelSerialQuery, SizesFollowTheResourceSwizzleAndAskForTheComponentsRead)
{
    // .x through selector y: the height, as an integer; only y is asked for, so the header comes.
    const SLowered height = Lower(kResinfo, "resinfo r0.x, r1, t0.yyyy");
    EXPECT_EQ(RETVAL_SUCCESS, height.result);
    // The S0.x operand is still the level taken from r1.x. The selector affects only which part of
    // the reply is requested and copied.
    EXPECT_EQ("smp 112 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- S0.x/p0 H t0 s0\n", Lines(height.listing, "smp"));
    EXPECT_EQ("dm 19 D0.x/p0 <- S0.y/p0\n", Lines(height.listing, "dm 19 D0"));
    // A predicated float query converts in place and moves under the predicate.
    const SLowered predicated = Lower(kResinfo, "(p0) op150 r0.x, r1, t0");
    EXPECT_EQ(RETVAL_SUCCESS, predicated.result);
    // Conversion and reciprocal stay in S0 here. Written into D0 they would overwrite the old
    // values that pixels failing the predicate must keep.
    EXPECT_NE(std::string::npos, predicated.listing.find("cs 4 S0.x/p0 <- S0.x/p0\ncs 11 S0.x/p0 <- S0.x/p0\n"
                                                         "dm 20 F/p0 <- P.x/p0\ncs 6 D0.x/p0 <- F/p0 S0.x/p0\n"
                                                         "dm 19 r0.x/p0 <- D0.x/p0\n"))
        << predicated.listing;
}

// The sample count arrives in S0.x and the multisample code in S0.w. The code is used to correct
// the count, and then y, z and w are cleared for the final copies.
TEST(Gen6ChannelSerialQuery, SampleCountsAreCorrectedByTheMultisampleCode)
{
    // This message has no coordinates, so the header is its only payload and is present even when
    // all four channels are read.
    const char* const message = "smp 133 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- H t0 s0\n";
    // The clears must follow the corrections, because the corrections read the code from S0.w and
    // would otherwise find zero.
    const char* const zeros = "cs 0 S0.y/p0 <- #0x0\ncs 0 S0.z/p0 <- #0x0\ncs 0 S0.w/p0 <- #0x0\n";
    struct SCase
    {
        const char* line;
        std::vector<std::pair<uint32_t, uint32_t>> workarounds;
        const char* corrections;
    };
    // With byte 45, bit 6 a count of 2 is first rewritten to 4, and the code compared afterwards
    // is 4 instead of 3. Byte 53, bit 1 adds a rule that turns the count into 0 where the code
    // equals 2. op151 differs from op152 by a final conversion to float.
    const SCase cases[] = {
        {"op152 r0, t0", {}, "csc 24 F/p0 <- S0.w/p0 #0x3 c=3\ncs 0 S0.x/p0 <- F/p0 #0x2\n"},
        {"op152 r0, t0",
         {{45, 6}},
         "csc 24 F/p0 <- S0.x/p0 #0x2 c=2\ncs 0 S0.x/p0 <- F/p0 #0x4\n"
         "csc 24 F/p0 <- S0.w/p0 #0x4 c=3\ncs 0 S0.x/p0 <- F/p0 #0x2\n"},
        {"op152 r0, t0",
         {{53, 1}},
         "csc 24 F/p0 <- S0.w/p0 #0x3 c=3\ncs 0 S0.x/p0 <- F/p0 #0x2\n"
         "csc 24 F/p0 <- S0.w/p0 #0x2 c=2\ncs 0 S0.x/p0 <- F/p0 #0x0\n"},
        {"op151 r0, t0", {}, "csc 24 F/p0 <- S0.w/p0 #0x3 c=3\ncs 0 S0.x/p0 <- F/p0 #0x2\ncs 4 S0.x/p0 <- S0.x/p0\n"},
    };
    for (const SCase& c : cases)
    {
        SSetup s;
        s.workarounds = c.workarounds;
        const SLowered out = Lower(kSampleinfo, c.line, s);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line;
        EXPECT_EQ(Cat({message, kSplit, c.corrections, zeros, kCopiesAndStores}), out.listing) << c.line;
    }
    // The rasterizer: colour buffer 0's message, resource index 0.
    EXPECT_EQ("smp 134 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- H t0 s0\n",
              Lines(Lower(kSampleinfo, "op152 r0, f12:5").listing, "smp"));
    // The swizzle of source 0 picks the component; a predicated query moves under the predicate.
    EXPECT_EQ("dm 19 D0.x/p0 <- S0.w/p0\n", Lines(Lower(kSampleinfo, "op152 r0.x, t0.wwww").listing, "dm 19 D0"));
    const SLowered predicated = Lower(kSampleinfo, "(!p0) op152 r0.y, t0");
    EXPECT_NE(std::string::npos, predicated.listing.find("dm 19 D0.y/p0 <- r0.y/p0\n")) << predicated.listing;
    // Even under a predicate the clears are unconditional, since they touch only the reply in S0.
    // The predicate matters once a value moves into D0.
    EXPECT_NE(std::string::npos, predicated.listing.find(Cat({zeros, "dm 20 F/p0 <- P.y/p0\n"
                                                                     "cs 6 D0.y/p0 <- F/p0 S0.y/p0 inv\n"})))
        << predicated.listing;
    // op153 asks for a sample position and belongs to another routine, so the count query has to
    // refuse it.
    EXPECT_EQ(RETVAL_FAILURE, Lower(kSampleinfo, "op153 r0, t0, r1").result);
}

// No message returns the position here, so the lowering reads the multisample code and picks a row
// from built-in tables: two rows under code 3 and four under code 1. S2 starts at zero, so a code
// or sample index that matches nothing yields zeros.
TEST(Gen6ChannelSerialQuery, SamplePositionsComeFromTheTableOfTheMultisampleCode)
{
    const SLowered out = Lower(kSamplepos, "op153 r0, t0, -r1");
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    // Builds the expected text for one table row: compare the sample index, then write four words
    // under the flag. The minus sign of the source shows up in the comparison, and the sample
    // numbers stay below 10, so decimal and hexadecimal digits agree.
    const auto row = [](unsigned int sample, const char* x, const char* y) {
        return Cat({"csc 24 F/p0 <- -S1.x/p0 #0x", std::to_string(sample), " c=2\ncs 0 S2.x/p0 <- F/p0 #0x", x,
                    "\ncs 0 S2.y/p0 <- F/p0 #0x", y, "\ncs 0 S2.z/p0 <- F/p0 #0x0\ncs 0 S2.w/p0 <- F/p0 #0x0\n"});
    };
    // Labels from 1: each IF's JIP, then the ENDIF's own label after it.
    EXPECT_EQ(Cat({"dm 19 S1.x/p0 <- r1.x/p0\n"
                   "cs 0 S2.x/p0 <- #0x0\ncs 0 S2.y/p0 <- #0x0\ncs 0 S2.z/p0 <- #0x0\ncs 0 S2.w/p0 <- #0x0\n"
                   "smp 133 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- H t0 s0\n",
                   kSplit, "fc6 39 <- S0.w/p0 c=2 #3,1\n", row(0, "3E800000", "3E800000"),
                   row(1, "BE800000", "BE800000"), "label 1\nfc6 42 #2\nlabel 2\nfc6 39 <- S0.w/p0 c=2 #1,3\n",
                   row(0, "BE000000", "BEC00000"), row(1, "3EC00000", "BE000000"), row(2, "BEC00000", "3E000000"),
                   row(3, "3E000000", "3EC00000"),
                   "label 3\nfc6 42 #4\nlabel 4\n"
                   "dm 19 D0.x/p0 <- S2.x/p0\ndm 19 D0.y/p0 <- S2.y/p0\ndm 19 D0.z/p0 <- S2.z/p0\n"
                   "dm 19 D0.w/p0 <- S2.w/p0\n",
                   kStores}),
              out.listing);
    // Shifted codes: 4 for 2x, 2 for 4x.
    SSetup shifted;
    // The same bit that shifts the code in the sample count query shifts it here, so 3 becomes 4
    // and 1 becomes 2. The labels in the operands, 1 and 3, do not change.
    shifted.workarounds = {{45, 6}};
    EXPECT_EQ("fc6 39 <- S0.w/p0 c=2 #4,1\nfc6 39 <- S0.w/p0 c=2 #2,3\n",
              Lines(Lower(kSamplepos, "op153 r0, t0, r1", shifted).listing, "fc6 39"));
    // A source from f12 switches to message 134, as it does for the sample count, while resource
    // index 0 stays.
    EXPECT_EQ("smp 134 x8 S0.x/p0,S0.y/p0,S0.z/p0,S0.w/p0 <- H t0 s0\n",
              Lines(Lower(kSamplepos, "op153 r0, f12:0, r1").listing, "smp"));
}

// The base address is computed once into S0.x, and each written channel then derives its own
// address in S3.x and loads one word. S0.x has to stay unchanged through all the loads.
TEST(Gen6ChannelSerialQuery, BufferLoadsReadOneWordPerWrittenChannel)
{
    // Stride 16: address = 16 element + offset, then word k at address + 4k.
    const SLowered structured = Lower(kBufferLoad, "op175 r0, r1, r2, t3");
    EXPECT_EQ(RETVAL_SUCCESS, structured.result);
    std::string words;
    for (unsigned int c = 0; c < 4; ++c)
    {
        const std::string xyzw(1, "xyzw"[c]);
        // The offsets are 0, 4, 8 and 12. The listing prints them in hexadecimal, so the only
        // two-digit value, 12, is written as C.
        words += Cat({"cs 43 S3.x/p0 <- S0.x/p0 #0x", std::to_string(4 * c).size() == 1 ? std::to_string(4 * c) : "C",
                      "\nld 140 x8 D0.", xyzw, "/p0 <- S3.x/p0 H t3 file=5\n"});
    }
    // With stride 16, element 3 and offset 4 the multiply-add gives 16 * 3 + 4 = 52, and channel z
    // then loads from 52 + 8 = 60.
    EXPECT_EQ(Cat({"dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S1.x/p0 <- r2.x/p0\ncs 0 S3.y/p0 <- #0x10\n"
                   "cs 53 S0.x/p0 <- S3.y/p0 S0.x/p0 S1.x/p0\n",
                   words, kStores}),
              structured.listing);
    // Raw: the buffer's swizzle picks the word of each channel.
    const SLowered raw = Lower(kBufferLoad, "op174 r0.yz, r1, t2.zwxy");
    EXPECT_EQ(RETVAL_SUCCESS, raw.result);
    // Under the swizzle zwxy destination y takes w at offset 12 and z takes x at offset 0. The
    // offset follows the selected component, not the destination channel.
    EXPECT_EQ("cs 43 S3.x/p0 <- S0.x/p0 #0xC\ncs 43 S3.x/p0 <- S0.x/p0 #0x0\n", Lines(raw.listing, "cs 43"));
    // The raw form uses message 139 where the structured form uses 140. Channels outside the mask
    // cause no load at all.
    EXPECT_EQ("ld 139 x8 D0.y/p0 <- S3.x/p0 H t2 file=5\nld 139 x8 D0.z/p0 <- S3.x/p0 H t2 file=5\n",
              Lines(raw.listing, "ld "));
    // Predicated: into S4.c, then a move under the predicate.
    const SLowered predicated = Lower(kBufferLoad, "(p0) op174 r0.x, r1, t2");
    EXPECT_EQ(RETVAL_SUCCESS, predicated.result);
    // The word is loaded into S4.x because a load straight into D0.x would replace the value that
    // pixels failing the predicate must keep.
    EXPECT_NE(std::string::npos,
              predicated.listing.find("ld 139 x8 S4.x/p0 <- S3.x/p0 H t2 file=5\ndm 20 F/p0 <- P.x/p0\n"
                                      "cs 5 D0.x/p0 <- F/p0 S4.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"))
        << predicated.listing;
    // A buffer outside file 5 or beyond the load's indices, or another opcode.
    for (const char* line : {"op174 r0, r1, r2", "op174 r0, r1, t128", "op175 r0, r1, r2, t2[r3.x]"})
    {
        const SLowered refused = Lower(kBufferLoad, line);
        EXPECT_EQ(RETVAL_FAILURE, refused.result) << line;
        // The buffer operand has to be checked before the address arithmetic is emitted, so a
        // refused load leaves the list empty.
        EXPECT_EQ(0u, refused.count) << line;
    }
}

} // namespace
