// The channel-serial comparison and discard instruction: layouts and creation, the Align1 compares
// and the infinity workaround, the pixel-mask discards and alpha tests (listed and run in the EU
// interpreter), folding of one known operand into immediate 1, the clone and the key.
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "tests/lir/support/KeyBytes.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// Copying the bytes with memcpy gives the bit pattern without the undefined behaviour of reading a
// float through an integer pointer: 2.0f yields 0x40000000, the form in which the folding tests
// check immediates.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// An instruction whose register source i starts at regs[i] (consecutive registers per source), flag
// destination `flag`.
class CCmp
{
public:
    // Creates the instruction, sets the comparison, then fills the slots as register allocation
    // would. Passing SHADER_COMPARISON_NONE leaves the not-equal that creation sets, and `flag`
    // has no effect on forms without a flag destination.
    CCmp(uint32_t core, GEN4_CSIL_OPCODE opcode, unsigned int width, SHADER_COMPARISON comparison,
         std::vector<uint32_t> regs, uint32_t flag = 0)
    {
        // A constructor cannot use the fatal ASSERT macros, so a failed creation is only recorded
        // here, and the null test below leaves before the pointer is used.
        EXPECT_EQ(1u, CGen4CSComparisonInstruction::Create(kerneltest::Platform(core), opcode, width, width / 8, m_pI));
        if (m_pI == nullptr)
        {
            return;
        }
        m_pI->SetComparison(comparison);
        // Both limits matter: a list shorter than the sources leaves the rest as created (the
        // layout test passes none), and entries past the last source are ignored.
        for (unsigned int i = 0; i < regs.size() && i < m_pI->m_RegSourceCount; ++i)
        {
            // Flag sources share these arrays with register sources, so position i has to be
            // translated. In the predicated kill entries 0 and 1 are flags, and register source 0
            // comes after them.
            const unsigned int s = m_pI->RegSource(i);
            for (unsigned int r = 0; r < m_pI->m_pSourceSize[s]; ++r)
            {
                // With sixteen channels a source spans two registers, so one given as 10 gets 10
                // and 11 in its two slots.
                m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + r] = regs[i] + r;
            }
        }
        // The kill forms have no flag destination: entry 0 is then a register destination or does
        // not exist, and must not receive a flag number.
        if (m_pI->m_FlagDestCount != 0)
        {
            m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[0]] = flag;
        }
    }
    ~CCmp() { CGen4CSComparisonInstruction::Delete(m_pI); }
    // The object owns its instruction, so a copy would delete it a second time.
    CCmp(const CCmp&) = delete;
    CCmp& operator=(const CCmp&) = delete;
    CGen4CSComparisonInstruction& I() { return *m_pI; }
    // Positions count the register sources left at the time of the call: once an operand has been
    // folded away, the later sources move down by one.
    uint32_t Src(unsigned int i) const { return m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[m_pI->RegSource(i)]]; }

private:
    CGen4CSComparisonInstruction* m_pI = nullptr;
};

// Each call uses a fresh run, so one instruction can be converted again after a change and the
// listing holds just the new lines. `core` should match the core the instruction was created for.
Lines Convert(CGen4CSComparisonInstruction& i, uint32_t core = 7, RETVAL expected = 1)
{
    CConversionRun run(core);
    EXPECT_EQ(expected, run.Convert(i));
    return run.Lines();
}

TEST(LIRCSComparison, LayoutsAndCreation)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        unsigned int flagSources, flagDests, regDests;
        std::vector<unsigned int> sizes;
        bool output;
    };
    // Sizes follow from eight 32-bit channels to a register: sixteen channels need {2, 2} for two
    // operands. A discard adds one register for the pixel mask, and the float alpha test's
    // reference takes one register even at sixteen channels.
    const Case cases[] = {
        {GEN4_CSIL_CMP_F, 16, 0, 1, 0, {2, 2}, false},
        {GEN4_CSIL_CMP_UD, 8, 0, 1, 0, {1, 1}, false},
        {GEN4_CSIL_DISCARD_CMP_D, 16, 0, 1, 0, {2, 2, 1}, true},
        {GEN4_CSIL_DISCARD_KILLPIX, 16, 0, 0, 0, {1, 1}, true},
        {GEN4_CSIL_DISCARD_KILLPIX_PREDICATED, 8, 2, 0, 1, {1}, true},
        {GEN4_CSIL_DISCARD_KILLALL, 8, 0, 0, 0, {1}, true},
        {GEN4_CSIL_DISCARD_FALPHATEST, 16, 0, 1, 0, {2, 1, 1}, true},
    };
    for (const Case& c : cases)
    {
        CCmp cmp(7, c.opcode, c.width, SHADER_COMPARISON_LT, {});
        const CGen4CSComparisonInstruction& i = cmp.I();
        EXPECT_EQ(GEN4_LIR_CS_COMPARISON, i.m_Type);
        EXPECT_EQ(c.flagSources, i.m_FlagSourceCount) << c.opcode;
        EXPECT_EQ(c.flagDests, i.m_FlagDestCount) << c.opcode;
        EXPECT_EQ(c.regDests, i.m_RegDestCount) << c.opcode;
        // Fatal, because the loop below uses the expected count to index the instruction's own
        // sources.
        ASSERT_EQ(c.sizes.size(), i.m_RegSourceCount) << c.opcode;
        for (unsigned int k = 0; k < c.sizes.size(); ++k)
        {
            EXPECT_EQ(c.sizes[k], i.m_pSourceSize[i.RegSource(k)]) << c.opcode << " " << k;
        }
        // A folded constant is stored at the index of its operand, so there must be at least one
        // immediate place for every register source.
        EXPECT_GE(i.m_ImmediateCount, c.sizes.size() > 1 ? c.sizes.size() : 1u) << c.opcode;
        EXPECT_EQ(c.output, i.IsOutputInstruction()) << c.opcode;
        // The predicated kill reads its flags across channels; the others as any instruction (live
        // over it when a source spans two registers).
        bool wide = false;
        // CMP_F at sixteen channels has sizes {2, 2} and counts as wide; KILLPIX at sixteen
        // channels has {1, 1} and does not, so the register span decides here and not the channel
        // count.
        for (unsigned int size : c.sizes)
        {
            wide = wide || size > 1;
        }
        EXPECT_EQ(c.opcode == GEN4_CSIL_DISCARD_KILLPIX_PREDICATED || wide, i.ExtendSourceLiveRanges()) << c.opcode;
        EXPECT_TRUE(i.IsSimdReducedSourceAcceptable());
    }

    CCmp m(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_NONE, {});
    EXPECT_EQ(SHADER_COMPARISON_NE, m.I().GetComparison()) << "not-equal until set, 0 keeps it";
    // Index 2 still holds a modifier although this compare has two register sources; index 3 is
    // out of range, so its setters do nothing and its getters return false.
    m.I().SetSourceNegate(2, true);
    m.I().SetSourceNegate(3, true);
    m.I().SetSourceAbsolute(3, true);
    EXPECT_TRUE(m.I().GetSourceNegate(2));
    EXPECT_FALSE(m.I().GetSourceNegate(3));
    EXPECT_FALSE(m.I().GetSourceAbsolute(3));

    CGen4CSComparisonInstruction* out = nullptr;
    // Delete takes the pointer by reference and nulls it, which lets `out` be reused and makes it
    // null on entry to the failing creations below.
    for (uint32_t core : {3u, 8u, 9u})
    {
        EXPECT_EQ(1u, CGen4CSComparisonInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_CMP_D, 8, 1, out));
        CGen4CSComparisonInstruction::Delete(out);
        EXPECT_EQ(nullptr, out);
    }
    // The cores just outside the accepted range, 2 below 3 and 10 above 9, give status 8. An
    // opcode that does not belong to this class gives status 2 instead, so the two failures can be
    // told apart.
    for (uint32_t core : {2u, 10u})
    {
        EXPECT_EQ(8u, CGen4CSComparisonInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_CMP_F, 8, 1, out));
        EXPECT_EQ(nullptr, out);
    }
    for (uint32_t op : {21u, 34u})
    {
        EXPECT_EQ(2u, CGen4CSComparisonInstruction::Create(kerneltest::Platform(7), static_cast<GEN4_CSIL_OPCODE>(op),
                                                           8, 1, out));
        EXPECT_EQ(nullptr, out);
    }
}

TEST(LIRCSComparison, CompareListings)
{
    // Compr marks an operation over register pairs: r10 stands for r10 and r11, r12 for r12 and
    // r13.
    CCmp less(7, GEN4_CSIL_CMP_F, 16, SHADER_COMPARISON_LT, {10, 12});
    EXPECT_EQ((Lines{"cmp.l.f0.0 (16) null.0<1>:f r10.0<8;8,1>:f r12.0<8;8,1>:f { Align1, Compr }"}), Convert(less.I()));

    // Flag destination 1 appears as f0.1. The modifiers belong to one operand each: the absolute
    // value stays on operand 0 and the negation on operand 1.
    CCmp ud(7, GEN4_CSIL_CMP_UD, 8, SHADER_COMPARISON_GE, {2, 3}, 1);
    ud.I().SetSourceAbsolute(0, true);
    ud.I().SetSourceNegate(1, true);
    EXPECT_EQ((Lines{"cmp.ge.f0.1 (8) null.0<1>:ud (abs)r2.0<8;8,1>:ud -r3.0<8;8,1>:ud { Align1 }"}),
              Convert(ud.I()));

    CCmp n(7, GEN4_CSIL_CMPN_F, 8, SHADER_COMPARISON_EQ, {2, 3});
    n.I().m_Flags.Value = SGen4LIRInstructionFlags::kNoMask;
    EXPECT_EQ((Lines{"cmpn.z.f0.0 (8) null.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1, NoMask }"}), Convert(n.I()));

    // SetComparison stores the value 7 unchecked; the conversion is what rejects it. Had the
    // setter ignored it as it ignores 0, the default not-equal would have converted with status 1.
    CCmp seven(7, GEN4_CSIL_CMP_F, 8, static_cast<SHADER_COMPARISON>(7), {2, 3});
    EXPECT_TRUE(Convert(seven.I(), 7, 2).empty()) << "comparison 7: status 2, nothing emitted";
    // Creation accepts four channels, as the check in the CCmp constructor shows, so the width
    // limit is enforced only when converting.
    CCmp four(7, GEN4_CSIL_CMP_D, 4, SHADER_COMPARISON_LT, {2, 3});
    EXPECT_TRUE(Convert(four.I(), 7, 2).empty()) << "only 8 and 16 channels";

    // Without a code stream every form fails with 2 instead of reporting success.
    CCmp kill(7, GEN4_CSIL_DISCARD_KILLALL, 8, SHADER_COMPARISON_NONE, {1});
    CCmp discard(7, GEN4_CSIL_DISCARD_CMP_D, 8, SHADER_COMPARISON_EQ, {2, 3, 1});
    for (CGen4CSComparisonInstruction* i : {&less.I(), &kill.I(), &discard.I()})
    {
        CConversionRun run(7, false);
        EXPECT_EQ(2u, run.Convert(*i)) << i->GetOpcode();
    }
}

TEST(LIRCSComparison, InfinityWorkaroundListing)
{
    // The sequence computes equality, then inverts it. The integer compare finds identical bits;
    // where it holds, clearing the sign and comparing with 0x7F800000 keeps only infinities.
    // Channels still unset get the float compare, which supplies ordinary equality. The closing
    // not turns equal into not-equal, so the predicated steps must stay in this order.
    CCmp ne(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_NE, {2, 3}, 1);
    ne.I().SetInfinityWorkaroundEnable(true);
    ne.I().SetSourceNegate(0, true);
    EXPECT_EQ((Lines{"cmp.z.f0.1 (8) null.0<1>:ud r2.0<8;8,1>:ud r3.0<8;8,1>:ud { Align1 }",
                     "(+f0.1.xyzw ) and (8) acc0.0<1>:ud r2.0<8;8,1>:ud 0x7FFFFFFF:ud { Align1 }",
                     "(+f0.1.xyzw ) cmp.z.f0.1 (8) null.0<1>:ud acc0.0<8;8,1>:ud 0x7F800000:ud { Align1 }",
                     "(-f0.1.xyzw ) cmp.z.f0.1 (8) null.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1 }",
                     "not (1) f0.1<1>:uw f0.1<0;1,0>:uw { Align1 }"}),
              Convert(ne.I()));
    // With operand 1 an immediate: the plain compare.
    ne.I().ConvertRegSourceToImmediate(1, Bits(2.0f), 0);
    // The whole sequence is replaced by one compare, whose condition is not-equal directly, so no
    // closing inversion follows.
    EXPECT_EQ((Lines{"cmp.nz.f0.1 (8) null.0<1>:f -r2.0<8;8,1>:f 0x40000000:f { Align1 }"}), Convert(ne.I()));
}

// Runs a compare into f0.0 of a (r2) against b (r3) over eight channels; the flag's low byte.
uint32_t RunCompare(CGen4CSComparisonInstruction& i, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Both vectors must hold at least eight values, one for each channel. The conversion has to
    // come before Run, which executes the code it produced.
    CConversionRun run(7);
    EXPECT_EQ(1u, run.Convert(i));
    eutest::CEUMachine m(7);
    m.SetDispatchMask(0xFF);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(2, d, a[d]);
        m.SetGrfDword(3, d, b[d]);
    }
    EXPECT_TRUE(run.Run(m));
    // The workaround's closing not inverts the whole 16-bit flag word, including bits 8 to 15 that
    // belong to no running channel, so only the low byte can be compared.
    return m.Flag(0) & 0xFF;
}

TEST(LIRCSComparison, InfinityWorkaroundRuns)
{
    constexpr uint32_t kInf = 0x7F800000, kNegInf = 0xFF800000, kOne = 0x3F800000, kTwo = 0x40000000,
                       kNaN = 0x7FC00001;
    // Channels: +Inf/+Inf, +Inf/-Inf, -Inf/-Inf, 1/2, NaN/NaN (same bits), 1/1, 2/1, -Inf/+Inf.
    const std::vector<uint32_t> a = {kInf, kInf, kNegInf, kOne, kNaN, kOne, kTwo, kNegInf};
    // Channel 4 pairs a NaN with itself on purpose: identical bits pass the integer compare, and
    // only the infinity test can then tell the pair from equal infinities.
    const std::vector<uint32_t> b = {kInf, kNegInf, kNegInf, kTwo, kNaN, kOne, kOne, kInf};
    struct Case
    {
        SHADER_COMPARISON comparison;
        uint32_t expected; // bit d: channel d
    };
    // EQ holds in channels 0, 2 and 5, which is 0b00100101, and NE is its complement, so the NaN
    // in channel 4 counts as not equal. GE adds channels 1 and 6, LE adds 3 and 7. Channel 4 is in
    // neither: 0x7FC00001 without its sign is not 0x7F800000, and the float compare fails on NaN.
    const Case cases[] = {
        {SHADER_COMPARISON_EQ, 0b00100101},
        {SHADER_COMPARISON_NE, 0b11011010},
        {SHADER_COMPARISON_GE, 0b01100111},
        {SHADER_COMPARISON_LE, 0b10101101},
    };
    for (const Case& c : cases)
    {
        CCmp cmp(7, GEN4_CSIL_CMP_F, 8, c.comparison, {2, 3});
        cmp.I().SetInfinityWorkaroundEnable(true);
        EXPECT_EQ(c.expected, RunCompare(cmp.I(), a, b)) << c.comparison;
    }
}

TEST(LIRCSComparison, DiscardListings)
{
    struct Case
    {
        uint32_t core;
        const char* word; // the mask word's place
    };
    // The pixel mask sits in word 0 of its register on core 7 and in word 14 on core 8, so the
    // same source register yields a different word in the listing.
    for (const Case& c : {Case{7, "r4.0"}, Case{8, "r4.14"}})
    {
        CCmp d(c.core, GEN4_CSIL_DISCARD_CMP_F, 8, SHADER_COMPARISON_LT, {2, 3, 4});
        const std::string w = c.word;
        // LT names the pixels to discard, so the emitted condition is ge and a set flag bit means
        // keep. Presetting the flag to 0xFFFF leaves ones for channels that do not run; without it
        // the final and would clear their mask bits as well.
        EXPECT_EQ((Lines{"mov (1) f0.0<1>:uw 0xFFFF:uw { Align1, NoMask }",
                         "cmp.ge.f0.0 (8) null.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1" +
                             std::string(c.core == 8 ? ", Q1" : "") + " }",
                         "and (1) " + w + "<1>:uw f0.0<0;1,0>:uw " + w + "<0;1,0>:uw { Align1, NoMask }"}),
                  Convert(d.I(), c.core))
            << c.core;
        // No compare is needed: the mask word is simply zeroed, and NoMask makes that happen
        // whichever channels are running.
        CCmp all(c.core, GEN4_CSIL_DISCARD_KILLALL, 8, SHADER_COMPARISON_NONE, {4});
        EXPECT_EQ((Lines{"mov (1) " + w + "<1>:uw 0x0000:uw { Align1, NoMask }"}), Convert(all.I(), c.core));
    }

    // Source 0 is the pixel mask (r1), source 1 the bits to keep (r5). The bits of pixels 8 to 15
    // arrive in the low byte, so they move up, and ones fill the low byte to protect the first
    // half. The sequence overwrites r5.
    CCmp second(7, GEN4_CSIL_DISCARD_KILLPIX, 16, SHADER_COMPARISON_NONE, {1, 5});
    second.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
    EXPECT_EQ((Lines{"shl (1) r5.0<1>:uw r5.0<0;1,0>:uw 0x0008:uw { Align1, NoMask }",
                     "or (1) r5.0<1>:uw r5.0<0;1,0>:uw 0x00FF:uw { Align1, NoMask }",
                     "and (1) r1.0<1>:uw r1.0<0;1,0>:uw r5.0<0;1,0>:uw { Align1, NoMask }"}),
              Convert(second.I()));
    // The first half's bits are already in the low byte, so there is no shift; ones in the high
    // byte protect pixels 8 to 15.
    CCmp first(7, GEN4_CSIL_DISCARD_KILLPIX, 16, SHADER_COMPARISON_NONE, {1, 5});
    EXPECT_EQ((Lines{"or (1) r5.0<1>:uw r5.0<0;1,0>:uw 0xFF00:uw { Align1, NoMask }",
                     "and (1) r1.0<1>:uw r1.0<0;1,0>:uw r5.0<0;1,0>:uw { Align1, NoMask }"}),
              Convert(first.I()));

    // Flags cannot show directly which channels run. Comparing r9.0 with itself is true in each
    // running channel and, lacking NoMask, writes only there, so the cleared flag ends up holding
    // the running channels.
    CCmp pred(7, GEN4_CSIL_DISCARD_KILLPIX_PREDICATED, 8, SHADER_COMPARISON_NONE, {1});
    pred.I().m_pSourceSlots[pred.I().m_pSourceFirstSlot[0]] = 0; // the pixels to discard
    pred.I().m_pSourceSlots[pred.I().m_pSourceFirstSlot[1]] = 1; // predicate flag
    // The register destination is scratch space: word 0 collects the pixels to clear, word 1 holds
    // the saved discard flag.
    pred.I().m_pDestSlots[pred.I().m_pDestFirstSlot[pred.I().RegDest(0)]] = 9;
    // The mask keeps not (discard and predicate) of the channels that run: the discard flag, saved in
    // word 1, is cleared and set by a compare in those channels, then restored.
    EXPECT_EQ((Lines{"mov (1) r9.0<1>:uw f0.1<0;1,0>:uw { Align1, NoMask }",
                     "and (1) r9.0<1>:uw f0.0<0;1,0>:uw r9.0<0;1,0>:uw { Align1, NoMask }",
                     "mov (1) r9.1<1>:uw f0.0<0;1,0>:uw { Align1, NoMask }",
                     "mov (1) f0.0<1>:uw 0x0000:uw { Align1, NoMask }",
                     "cmp.z.f0.0 (8) null.0<1>:uw r9.0<0;1,0>:uw r9.0<0;1,0>:uw { Align1 }",
                     "and (1) r9.0<1>:uw f0.0<0;1,0>:uw r9.0<0;1,0>:uw { Align1, NoMask }",
                     "mov (1) f0.0<1>:uw r9.1<0;1,0>:uw { Align1, NoMask }",
                     "not (1) r9.0<1>:uw r9.0<0;1,0>:uw { Align1, NoMask }",
                     "and (1) r1.0<1>:uw r9.0<0;1,0>:uw r1.0<0;1,0>:uw { Align1, NoMask }"}),
              Convert(pred.I()));
    // Inversion changes only how the predicate is fetched, a not in place of the mov, so checking
    // the first line is enough.
    pred.I().SetPredicateInverse(true);
    EXPECT_EQ("not (1) r9.0<1>:uw f0.1<0;1,0>:uw { Align1, NoMask }", Convert(pred.I()).at(0));

    // The float alpha test compares 16 channels in an 8-channel shader.
    CCmp alpha(7, GEN4_CSIL_DISCARD_FALPHATEST, 8, SHADER_COMPARISON_GE, {2, 6, 1});
    // Unlike the discard compare, the alpha test names the pixels that pass, so GE is emitted as
    // ge. The reference is a single float, component 3 of r6, repeated for every channel by the
    // <0;1,0> region.
    EXPECT_EQ((Lines{"mov (1) f0.0<1>:uw 0xFFFF:uw { Align1, NoMask }",
                     "cmp.ge.f0.0 (16) null.0<1>:f r2.0<8;8,1>:f r6.3<0;1,0>:f { Align1, Compr }",
                     "and (1) r1.0<1>:uw f0.0<0;1,0>:uw r1.0<0;1,0>:uw { Align1, NoMask }"}),
              Convert(alpha.I()));
    CCmp none(7, GEN4_CSIL_DISCARD_UDALPHATEST, 8, SHADER_COMPARISON_NONE, {2, 6, 1});
    none.I().SetComparison(SHADER_COMPARISON_NONE);
    EXPECT_EQ(5u, none.I().GetComparison()) << "0 is ignored: still not-equal";
    CCmp bad(7, GEN4_CSIL_DISCARD_UDALPHATEST, 8, static_cast<SHADER_COMPARISON>(7), {2, 6, 1});
    EXPECT_TRUE(Convert(bad.I(), 7, 2).empty());
}

TEST(LIRCSComparison, DiscardRuns)
{
    // alpha < 0.5 discards: the mask (r1 word 0, all eight pixels lit plus an unrelated high byte)
    // loses the bits of the pixels below 0.5.
    const float alpha[8] = {0.0f, 0.49f, 0.5f, 0.75f, 1.0f, -1.0f, 0.25f, 0.51f};
    // Both forms of the reference must give the same mask. Once 0.5 is an immediate, the pixel
    // mask becomes register source 1, and the conversion has to find it there.
    for (bool immediate : {false, true})
    {
        CCmp d(7, GEN4_CSIL_DISCARD_CMP_F, 8, SHADER_COMPARISON_LT, {2, 3, 1});
        if (immediate)
        {
            d.I().ConvertRegSourceToImmediate(1, Bits(0.5f), 0);
        }
        CConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(d.I()));
        eutest::CEUMachine m(7);
        m.SetDispatchMask(0xFF);
        for (unsigned int p = 0; p < 8; ++p)
        {
            m.SetGrfFloat(2, p, alpha[p]);
            m.SetGrfFloat(3, p, 0.5f);
        }
        // Bits 8 to 15 (0x30) survive because the flag was preset to ones for channels that do not
        // run, and 0xABCD survives because the and works on one word.
        m.SetGrfDword(1, 0, 0xABCD30FF);
        ASSERT_TRUE(run.Run(m));
        // Pixels 0, 1, 5 and 6 are below 0.5: 0xFF & ~0b01100011 = 0x9C.
        EXPECT_EQ(0xABCD309Cu, m.GrfDword(1, 0)) << immediate;
    }

    // Kill mask of the second half: bits of pixels 8..15 move up; the first half stays lit.
    CCmp kill(7, GEN4_CSIL_DISCARD_KILLPIX, 16, SHADER_COMPARISON_NONE, {1, 5});
    kill.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
    CConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(kill.I()));
    // No dispatch mask is set: the instructions listed for this form all carry NoMask.
    eutest::CEUMachine m(7);
    m.SetGrfDword(1, 0, 0x0000FFF0);
    m.SetGrfDword(5, 0, 0x000000A5);
    ASSERT_TRUE(run.Run(m));
    // 0xA5 shifted gives 0xA500, the or makes it 0xA5FF, and anding with 0xFFF0 leaves 0xA5F0.
    // Pixels 0 to 3, already off, stay off.
    EXPECT_EQ(0x0000A5F0u, m.GrfDword(1, 0));
}

TEST(LIRCSComparison, APredicatedKillClearsThePixelsToDiscardThatThePredicateSelects)
{
    // Flag 0 marks pixels 0-3 to discard, the predicate (flag 1) pixels 0, 1, 4 and 5: the pixels
    // cleared are 0 and 1, or with the predicate inverse 2 and 3, of those that run; a pixel that does
    // not run (an if left it out, its flag bits never written) keeps its bit. The high byte of the mask
    // word, the dword's upper half and the discard flag stay.
    const struct
    {
        bool inverse;
        uint32_t running, mask;
    } cases[] = {{false, 0xFF, 0xABCDA5FC},
                 {true, 0xFF, 0xABCDA5F3},
                 {false, 0xFD, 0xABCDA5FE},
                 {true, 0xF7, 0xABCDA5FB},
                 {false, 0xF0, 0xABCDA5FF}};
    // First case: 0x0F and 0x33 is 0x03, so 0xFF becomes 0xFC. Inverted, 0x0F and 0xCC is 0x0C,
    // leaving 0xF3. With running 0xFD, pixel 1 drops out of 0x03 and the result is 0xFE; with 0xF0
    // nothing is left to clear.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.inverse ? "inverse, " : "") + "running " + std::to_string(c.running));
        CCmp kill(7, GEN4_CSIL_DISCARD_KILLPIX_PREDICATED, 8, SHADER_COMPARISON_NONE, {1});
        kill.I().m_pSourceSlots[kill.I().m_pSourceFirstSlot[0]] = 0;
        kill.I().m_pSourceSlots[kill.I().m_pSourceFirstSlot[1]] = 1;
        kill.I().m_pDestSlots[kill.I().m_pDestFirstSlot[kill.I().RegDest(0)]] = 9;
        kill.I().SetPredicateInverse(c.inverse);
        CConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(kill.I()));
        eutest::CEUMachine m(7);
        m.SetDispatchMask(c.running);
        m.SetFlag(0, 0x000F);
        m.SetFlag(1, 0x0033);
        m.SetGrfDword(1, 0, 0xABCDA5FF);
        ASSERT_TRUE(run.Run(m));
        EXPECT_EQ(c.mask, m.GrfDword(1, 0));
        // Flag 0 served as a temporary for the running channels, so this proves the restore at the
        // end.
        EXPECT_EQ(0x000Fu, m.Flag(0));
    }
}

// The constants the registers hold, and one fold.
class CFold
{
public:
    CFold() { EXPECT_EQ(1u, CGen4RegImmedMap::Create(m_pMap)); }
    ~CFold() { CGen4RegImmedMap::Delete(m_pMap); }
    CFold(const CFold&) = delete;
    CFold& operator=(const CFold&) = delete;
    // The map holds one 32-bit value for a register, so a sixteen-channel operand needs two calls,
    // one for each of its registers.
    void Const(uint32_t reg, uint32_t bits) { EXPECT_EQ(1u, m_pMap->SetRegisterImmedMapping(reg, bits)); }
    // Status 1 does not mean that anything was folded, as the unchanged cases below return it too;
    // callers have to look at the immediate bits.
    RETVAL Run(CGen4CSComparisonInstruction& i)
    {
        // Starting from a non-null pointer makes the check below meaningful: null afterwards can
        // only have been written by ConstantFolding.
        CGen4LIRInstruction* replacement = reinterpret_cast<CGen4LIRInstruction*>(&i);
        const RETVAL result = i.ConstantFolding(replacement, nullptr, m_pMap);
        EXPECT_EQ(nullptr, replacement) << "folds in place";
        return result;
    }

private:
    CGen4RegImmedMap* m_pMap = nullptr;
};

TEST(LIRCSComparison, ConstantFolding)
{
    {
        CFold f;
        f.Const(3, Bits(2.0f));
        CCmp c(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_GT, {2, 3});
        EXPECT_EQ(1u, f.Run(c.I()));
        ASSERT_TRUE(c.I().m_ImmediateSources.Test(1));
        EXPECT_EQ(Bits(2.0f), c.I().m_pImmediates[1]);
        // The folded operand stops being a register source, so one remains, while its constant
        // keeps operand index 1.
        EXPECT_EQ(1u, c.I().m_RegSourceCount);
        EXPECT_EQ(2u, c.Src(0));
        EXPECT_EQ(SHADER_COMPARISON_GT, c.I().GetComparison()) << "no mirroring";
    }
    {
        // Operand 0 known: 2.0 > b becomes b < 2.0, b keeps its modifiers; the discard's mask moves
        // to register source 1.
        CFold f;
        f.Const(2, Bits(2.0f));
        CCmp c(7, GEN4_CSIL_DISCARD_CMP_F, 8, SHADER_COMPARISON_GT, {2, 3, 4});
        c.I().SetSourceNegate(1, true);
        EXPECT_EQ(1u, f.Run(c.I()));
        ASSERT_TRUE(c.I().m_ImmediateSources.Test(1));
        EXPECT_FALSE(c.I().m_ImmediateSources.Test(0));
        EXPECT_EQ(Bits(2.0f), c.I().m_pImmediates[1]);
        ASSERT_EQ(2u, c.I().m_RegSourceCount);
        EXPECT_EQ(3u, c.Src(0));
        EXPECT_EQ(4u, c.Src(1));
        EXPECT_TRUE(c.I().GetSourceNegate(0));
        EXPECT_EQ(SHADER_COMPARISON_LT, c.I().GetComparison());
        // Two reversals meet here: the fold mirrors GT to LT, then the discard emits the opposite,
        // ge. Pixels with -r3 >= 2.0 are kept, which matches discarding where 2.0 > -r3.
        EXPECT_EQ((Lines{"mov (1) f0.0<1>:uw 0xFFFF:uw { Align1, NoMask }",
                         "cmp.ge.f0.0 (8) null.0<1>:f -r3.0<8;8,1>:f 0x40000000:f { Align1 }",
                         "and (1) r4.0<1>:uw f0.0<0;1,0>:uw r4.0<0;1,0>:uw { Align1, NoMask }"}),
                  Convert(c.I()));
    }
    struct Unchanged
    {
        const char* what;
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        bool negate0;
        std::vector<std::pair<uint32_t, uint32_t>> constants;
    };
    // A constant operand 0 can fold only by swapping sides, which is not done for cmpn, nor for a
    // negated unsigned constant. With both operands known neither folds, and registers 4 and 5
    // holding 1.0 and 3.0 cannot become one immediate.
    const Unchanged cases[] = {
        {"cmpn with a constant operand 0", GEN4_CSIL_CMPN_F, 8, false, {{2, Bits(1.0f)}}},
        {"negated unsigned constant", GEN4_CSIL_CMP_UD, 8, true, {{2, 7}}},
        {"negated unsigned constant, discard", GEN4_CSIL_DISCARD_CMP_UD, 8, true, {{2, 7}}},
        {"both known", GEN4_CSIL_CMP_D, 8, false, {{2, 1}, {8, 2}}},
        {"halves differ", GEN4_CSIL_CMP_F, 16, false, {{4, Bits(1.0f)}, {5, Bits(3.0f)}}},
        {"nothing known", GEN4_CSIL_CMP_F, 8, false, {}},
    };
    for (const Unchanged& u : cases)
    {
        CFold f;
        for (const auto& c : u.constants)
        {
            f.Const(c.first, c.second);
        }
        // At sixteen channels operand 0 starts at r4 and covers r4 and r5, the two registers given
        // different constants. Discard forms get no mask register here, since nothing is
        // converted.
        CCmp c(7, u.opcode, u.width, SHADER_COMPARISON_GT, {u.width == 16 ? 4u : 2u, 8});
        c.I().SetSourceNegate(0, u.negate0);
        EXPECT_EQ(1u, f.Run(c.I())) << u.what;
        // Checking both places also catches a constant moved to the other side, and GT staying GT
        // rules out a mirrored comparison.
        EXPECT_FALSE(c.I().m_ImmediateSources.Test(0) || c.I().m_ImmediateSources.Test(1)) << u.what;
        EXPECT_EQ(SHADER_COMPARISON_GT, c.I().GetComparison()) << u.what;
    }
}

TEST(LIRCSComparison, CloneAndKey)
{
    CCmp model(7, GEN4_CSIL_CMP_F, 16, SHADER_COMPARISON_LE, {10, 12}, 1);
    // This and the next two values are distinctive, so the checks on the clone can tell copied
    // state from defaults.
    model.I().m_Flags.Value = SGen4LIRInstructionFlags::kNoCMask;
    model.I().m_SimdReductionState = 3;
    model.I().m_ScalarValue = 9;
    CGen4CSComparisonInstruction* clone = nullptr;
    // The opcode and registers per source come from the caller, while channel count, comparison,
    // flags and flag destination come from the model. A plain compare can therefore serve as the
    // model for a discard.
    ASSERT_EQ(1u, CGen4CSComparisonInstruction::Create(kerneltest::Platform(7), model.I(), GEN4_CSIL_DISCARD_CMP_F, 2,
                                                       clone));
    EXPECT_EQ(16u, clone->m_ExecutionSize);
    EXPECT_EQ(GEN4_CSIL_DISCARD_CMP_F, clone->GetOpcode());
    EXPECT_EQ(SHADER_COMPARISON_LE, clone->GetComparison());
    EXPECT_EQ(SGen4LIRInstructionFlags::kNoCMask, clone->m_Flags.Value);
    EXPECT_EQ(3u, clone->m_SimdReductionState);
    EXPECT_EQ(9u, clone->m_ScalarValue);
    EXPECT_EQ(1u, clone->m_pDestSlots[clone->m_pDestFirstSlot[0]]);
    CGen4CSComparisonInstruction::Delete(clone);

    CCmp a(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_LT, {2, 3});
    CCmp b(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_LT, {2, 3});
    const std::vector<uint8_t> key = lirtest::KeyBytes(a.I());
    // The key must fill its structure exactly. Two separately created but identical instructions
    // must also match byte for byte, so nothing specific to one object may enter the key.
    ASSERT_EQ(sizeof(SGen4CSComparisonValueNumberingHashKey), key.size());
    EXPECT_EQ(key, lirtest::KeyBytes(b.I()));
    // Comparison, operand modifiers and source registers each have to change the key; otherwise
    // value numbering could take compares with different results for the same one.
    b.I().SetComparison(SHADER_COMPARISON_GT);
    EXPECT_NE(key, lirtest::KeyBytes(b.I()));
    CCmp c(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_LT, {2, 3});
    c.I().SetSourceAbsolute(1, true);
    EXPECT_NE(key, lirtest::KeyBytes(c.I()));
    CCmp d(7, GEN4_CSIL_CMP_F, 8, SHADER_COMPARISON_LT, {2, 5});
    EXPECT_NE(key, lirtest::KeyBytes(d.I()));
}

} // namespace
