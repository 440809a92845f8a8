// The channel-serial sampler instruction: operand layouts and creation, channel pruning, folding of
// known parameters into positional immediates, the value-numbering key and global numbering; the
// messages of every form (listed, and sampled in the EU interpreter against its fake texture).
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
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

uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// A sample instruction with its registers written as allocation would: register source i from
// regs[i] on (consecutive registers per source; a missing entry leaves the source at 0), the
// destination from `dest` on, the first message register `mrf`.
class CSample
{
public:
    CSample(uint32_t core, GEN4_CSIL_OPCODE opcode, unsigned int width, std::vector<uint32_t> regs = {},
            uint32_t dest = 20, uint32_t mrf = 0)
    {
        status = CGen4CSSampleInstruction::Create(kerneltest::Platform(core), opcode, width, width / 8, i);
        if (i == nullptr)
        {
            return;
        }
        for (unsigned int s = 0; s < i->m_RegSourceCount && s < regs.size(); ++s)
        {
            const unsigned int r = i->RegSource(s);
            for (unsigned int k = 0; k < i->m_pSourceSize[r]; ++k)
            {
                i->m_pSourceSlots[i->m_pSourceFirstSlot[r] + k] = regs[s] + k;
            }
        }
        const unsigned int d = i->RegDest(0);
        for (unsigned int k = 0; k < i->m_pDestSize[d]; ++k)
        {
            i->m_pDestSlots[i->m_pDestFirstSlot[d] + k] = dest + k;
        }
        i->m_FirstMRF = mrf;
    }
    ~CSample() { CGen4CSSampleInstruction::Delete(i); }
    CSample(const CSample&) = delete;
    CSample& operator=(const CSample&) = delete;

    CGen4CSSampleInstruction& I() { return *i; }
    std::vector<uint32_t> SourceSizes() const
    {
        std::vector<uint32_t> sizes;
        for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
        {
            sizes.push_back(i->m_pSourceSize[i->RegSource(s)]);
        }
        return sizes;
    }
    std::vector<uint32_t> DestRegisters() const
    {
        std::vector<uint32_t> regs;
        const unsigned int d = i->RegDest(0);
        for (unsigned int k = 0; k < i->m_pDestSize[d]; ++k)
        {
            regs.push_back(i->m_pDestSlots[i->m_pDestFirstSlot[d] + k]);
        }
        return regs;
    }

    RETVAL status = 0;
    CGen4CSSampleInstruction* i = nullptr;
};

TEST(LIRCSSample, LayoutsOfTheOpcodeTable)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        std::vector<uint32_t> sizes; // register sources, the header last
        uint32_t dest;
        uint32_t channelRegisters;
        uint32_t messageRegisters;
    };
    const Case cases[] = {
        {GEN4_CSIL_SAMPLE1, 16, {2, 1}, 8, 2, 3},
        {GEN4_CSIL_SAMPLE1, 8, {1, 1}, 4, 1, 2},
        {GEN4_CSIL_SAMPLE1_B, 8, {1, 1, 1}, 8, 2, 9},
        {GEN4_CSIL_SAMPLE3_C, 16, {2, 2, 2, 2, 1}, 8, 2, 9},
        {GEN4_CSIL_SAMPLE2_KILLPIX, 8, {1, 1, 1}, 5, 1, 3},
        {GEN4_CSIL_SAMPLE2_BC, 8, {1, 1, 1, 1, 1}, 4, 1, 6},
        {GEN4_CSIL_SAMPLE3_LC, 8, {1, 1, 1, 1, 1, 1}, 4, 1, 6},
        {GEN4_CSIL_SAMPLE2_G, 8, {1, 1, 1, 1, 1, 1, 1}, 4, 1, 7},
        {GEN4_CSIL_SAMPLE3_G, 8, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4, 1, 10},
        {GEN4_CSIL_LOAD2, 8, {1, 1, 1, 1}, 8, 2, 9},
        {GEN4_CSIL_LOAD_BUFFER, 16, {2, 1}, 8, 2, 3},
        {GEN4_CSIL_RESINFO_UD, 16, {2, 1}, 8, 2, 5},
        {GEN4_CSIL_GEN6_LD, 8, {1, 1, 1, 1, 1}, 4, 1, 5},
        {GEN4_CSIL_GEN6_SAMPLE_C, 16, {2, 2, 2, 2, 2, 1}, 8, 2, 11},
        {GEN4_CSIL_GEN6_SAMPLE_LC, 8, {1, 1, 1, 1, 1, 1, 1}, 4, 1, 7},
        {GEN4_CSIL_GEN6_SAMPLE3_G, 8, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4, 1, 11},
        {GEN4_CSIL_GEN6_SAMPLE1_KILLPIX, 8, {1, 1}, 5, 1, 2},
        {GEN4_CSIL_GEN6_RESINFO, 16, {2, 1}, 8, 2, 3},
    };
    for (const Case& c : cases)
    {
        CSample s(c.opcode >= GEN4_CSIL_GEN6_LD ? 7 : 3, c.opcode, c.width);
        ASSERT_EQ(1u, s.status) << c.opcode;
        const CGen4CSSampleInstruction& i = s.I();
        EXPECT_EQ(GEN4_LIR_CS_SAMPLE, i.m_Type);
        EXPECT_EQ(c.width, i.m_ExecutionSize);
        EXPECT_TRUE(i.IsSampleInstruction());
        EXPECT_EQ(c.sizes, s.SourceSizes()) << c.opcode;
        EXPECT_GE(i.m_ImmediateCount, c.sizes.size()) << c.opcode;
        ASSERT_EQ(1u, i.m_RegDestCount);
        EXPECT_EQ(0u, i.m_FlagDestCount);
        EXPECT_EQ(c.dest, i.m_pDestSize[i.RegDest(0)]) << c.opcode;
        EXPECT_EQ(c.channelRegisters, i.GetChannelRegisterCount()) << c.opcode;
        EXPECT_EQ(c.messageRegisters, i.m_MRFCount) << c.opcode;
        EXPECT_EQ(15u, i.GetChannelMask());
        EXPECT_FALSE(i.GetAddressNegate() || i.GetAddressAbsolute() || i.GetReferenceNegate() ||
                     i.GetReferenceAbsolute());
        EXPECT_EQ(0u, i.GetResourceIndex() + i.GetSamplerIndex());
    }
}

TEST(LIRCSSample, CreationAndIndices)
{
    CGen4CSSampleInstruction* out = nullptr;
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        EXPECT_EQ(1u, CGen4CSSampleInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_SAMPLE2, 8, 1, out));
        ASSERT_NE(nullptr, out) << core;
        EXPECT_EQ(core, out->GetPlatform().RenderCore);
        CGen4CSSampleInstruction::Delete(out);
        EXPECT_EQ(nullptr, out);
    }
    for (uint32_t core : {2u, 8u, 9u})
    {
        EXPECT_EQ(8u, CGen4CSSampleInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_SAMPLE2, 8, 1, out))
            << core;
        EXPECT_EQ(nullptr, out);
    }
    for (uint32_t op : {65u, 113u, 22u})
    {
        EXPECT_EQ(2u, CGen4CSSampleInstruction::Create(kerneltest::Platform(3), static_cast<GEN4_CSIL_OPCODE>(op), 8,
                                                       1, out))
            << op;
        EXPECT_EQ(nullptr, out);
    }

    CSample s(3, GEN4_CSIL_SAMPLE2, 8);
    s.I().SetResourceIndex(255);
    s.I().SetSamplerIndex(15);
    s.I().SetResourceIndex(256);
    s.I().SetSamplerIndex(16);
    EXPECT_EQ(255u, s.I().GetResourceIndex());
    EXPECT_EQ(15u, s.I().GetSamplerIndex());
    s.I().SetReferenceAbsolute(true);
    EXPECT_TRUE(s.I().GetReferenceAbsolute());
    EXPECT_FALSE(s.I().GetReferenceNegate());
}

// The live registers given to Prune.
struct Live
{
    explicit Live(std::vector<unsigned int> regs)
    {
        set.Create(64);
        for (unsigned int r : regs)
        {
            set.Set(r);
        }
    }
    operator const CLIRBitSet&() const { return set; }
    CLIRBitSet set;
};

TEST(LIRCSSample, PruneDropsDeadChannels)
{
    struct Case
    {
        const char* what;
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        std::vector<unsigned int> live;
        uint32_t mask;
        std::vector<uint32_t> dest; // destination registers after pruning
    };
    const CLIRBitSet none;
    const Case cases[] = {
        // Eight channels keep a register for every channel: only the mask narrows.
        {"SIMD8, z and w dead", GEN4_CSIL_SAMPLE2, 8, {20, 21}, 3, {20, 21, 22, 23}},
        // Sixteen channels pack the enabled ones: x's pair leaves, y now starts at the old x.
        {"SIMD16, x dead", GEN4_CSIL_SAMPLE2, 16, {23, 24, 27}, 14, {22, 23, 24, 25, 26, 27}},
        {"SIMD16, y and w dead", GEN4_CSIL_SAMPLE2, 16, {21, 24}, 5, {20, 21, 24, 25}},
        {"nothing live", GEN4_CSIL_SAMPLE2, 16, {5}, 15, {20, 21, 22, 23, 24, 25, 26, 27}},
        {"all live", GEN4_CSIL_SAMPLE2, 8, {20, 21, 22, 23}, 15, {20, 21, 22, 23}},
        // Paired channels in an eight-channel instruction are packed too.
        {"bias form, z dead", GEN4_CSIL_SAMPLE1_B, 8, {20, 23, 27}, 11, {20, 21, 22, 23, 26, 27}},
    };
    for (const Case& c : cases)
    {
        CSample s(3, c.opcode, c.width);
        s.I().Prune(Live(c.live), none);
        EXPECT_EQ(c.mask, s.I().GetChannelMask()) << c.what;
        EXPECT_EQ(c.dest, s.DestRegisters()) << c.what;
        EXPECT_EQ(c.dest.size(), s.I().m_DestSlotCount) << c.what;
    }
    // A second pruning walks the packed layout: y at 22-23, z at 24-25, w at 26-27; only z stays.
    CSample twice(3, GEN4_CSIL_SAMPLE2, 16);
    twice.I().Prune(Live(std::vector<unsigned int>{23, 24, 27}), none);
    twice.I().Prune(Live(std::vector<unsigned int>{25}), none);
    EXPECT_EQ(4u, twice.I().GetChannelMask());
    EXPECT_EQ((std::vector<uint32_t>{24, 25}), twice.DestRegisters());
}

// The constants the registers hold, and one fold.
class CFold
{
public:
    CFold() { EXPECT_EQ(1u, CGen4RegImmedMap::Create(m_pMap)); }
    ~CFold() { CGen4RegImmedMap::Delete(m_pMap); }
    CFold(const CFold&) = delete;
    CFold& operator=(const CFold&) = delete;
    void Const(uint32_t reg, uint32_t bits) { EXPECT_EQ(1u, m_pMap->SetRegisterImmedMapping(reg, bits)); }
    RETVAL Run(CGen4CSSampleInstruction& i)
    {
        CGen4LIRInstruction* replacement = &i;
        const RETVAL result = i.ConstantFolding(replacement, nullptr, m_pMap);
        EXPECT_EQ(nullptr, replacement) << "folds in place";
        return result;
    }

private:
    CGen4RegImmedMap* m_pMap = nullptr;
};

TEST(LIRCSSample, FoldingKeepsPositions)
{
    struct Case
    {
        const char* what;
        unsigned int width;
        bool negate, absolute;
        std::vector<std::pair<uint32_t, uint32_t>> constants;
        bool folded;
        uint32_t bits;
    };
    // SAMPLE2: coordinate 0 at r2 (r2-r3 at sixteen channels), coordinate 1 at r6, header r1.
    const Case cases[] = {
        {"2.0, absolute and negate", 8, true, true, {{2, Bits(2.0f)}}, true, Bits(-2.0f)},
        {"-3.0, absolute", 8, false, true, {{2, Bits(-3.0f)}}, true, Bits(3.0f)},
        {"-3.0, negate", 8, true, false, {{2, Bits(-3.0f)}}, true, Bits(3.0f)},
        {"halves alike", 16, false, false, {{2, Bits(0.5f)}, {3, Bits(0.5f)}}, true, Bits(0.5f)},
        {"halves differ", 16, false, false, {{2, Bits(0.5f)}, {3, Bits(0.25f)}}, false, 0},
        {"second half unknown", 16, false, false, {{2, Bits(0.5f)}}, false, 0},
        {"not known", 8, false, false, {{5, Bits(1.0f)}}, false, 0},
    };
    for (const Case& c : cases)
    {
        CFold f;
        for (const auto& k : c.constants)
        {
            f.Const(k.first, k.second);
        }
        CSample s(3, GEN4_CSIL_SAMPLE2, c.width, {2, 6, 1});
        s.I().SetAddressNegate(c.negate);
        s.I().SetAddressAbsolute(c.absolute);
        EXPECT_EQ(1u, f.Run(s.I())) << c.what;
        CGen4CSSampleInstruction& i = s.I();
        ASSERT_EQ(3u, i.m_RegSourceCount) << c.what << ": positions stay";
        EXPECT_EQ(c.folded, i.IsImmediatePosition(0)) << c.what;
        EXPECT_FALSE(i.IsImmediatePosition(1) || i.IsImmediatePosition(2)) << c.what;
        if (c.folded)
        {
            EXPECT_EQ(c.bits, i.m_pImmediates[0]) << c.what;
            EXPECT_EQ(0u, i.m_pSourceSize[i.RegSource(0)]) << c.what;
        }
        // The later sources keep their registers.
        const unsigned int w = c.width / 8;
        EXPECT_EQ(6u, i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(1)]]) << c.what;
        EXPECT_EQ(1u, i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(2)]]) << c.what;
        EXPECT_EQ((c.folded ? 0 : w) + w + 1, i.m_SourceSlotCount) << c.what;
    }
    {
        // Two positions known: both fold in their own places; the header stays the register the
        // message copies, even when its value is known.
        CFold f;
        f.Const(2, Bits(0.25f));
        f.Const(6, Bits(0.75f));
        f.Const(1, 7);
        CSample s(3, GEN4_CSIL_SAMPLE2, 8, {2, 6, 1});
        EXPECT_EQ(1u, f.Run(s.I()));
        EXPECT_TRUE(s.I().IsImmediatePosition(0));
        EXPECT_TRUE(s.I().IsImmediatePosition(1));
        EXPECT_EQ(Bits(0.25f), s.I().m_pImmediates[0]);
        EXPECT_EQ(Bits(0.75f), s.I().m_pImmediates[1]);
        EXPECT_EQ(1u, s.I().m_SourceSlotCount);
        EXPECT_EQ(1u, s.I().m_pSourceSlots[s.I().m_pSourceFirstSlot[s.I().RegSource(2)]]);
    }
    {
        // A compare reference folds with the reference modifiers, the coordinate with the address ones.
        CFold f;
        f.Const(2, Bits(0.5f));
        f.Const(4, Bits(-0.25f));
        CSample s(3, GEN4_CSIL_SAMPLE1_C, 8, {2, 4, 1});
        s.I().SetAddressNegate(true);
        s.I().SetReferenceAbsolute(true);
        EXPECT_EQ(1u, f.Run(s.I()));
        EXPECT_EQ(Bits(-0.5f), s.I().m_pImmediates[0]);
        EXPECT_EQ(Bits(0.25f), s.I().m_pImmediates[1]);
    }
}

TEST(LIRCSSample, KeysAndGlobalNumbering)
{
    CSample a(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
    const std::vector<uint8_t> key = lirtest::KeyBytes(a.I());
    ASSERT_EQ(sizeof(SGen4CSSampleValueNumberingHashKey), key.size());
    ASSERT_GE(key.size(), 4u);
    EXPECT_EQ(20u, key[0]) << "type tag";
    {
        CSample same(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
        EXPECT_EQ(key, lirtest::KeyBytes(same.I()));
    }
    struct Change
    {
        const char* what;
        void (*apply)(CGen4CSSampleInstruction&);
    };
    const Change changes[] = {
        {"sampler index", [](CGen4CSSampleInstruction& i) { i.SetSamplerIndex(1); }},
        {"resource index", [](CGen4CSSampleInstruction& i) { i.SetResourceIndex(1); }},
        {"address negate", [](CGen4CSSampleInstruction& i) { i.SetAddressNegate(true); }},
        {"address absolute", [](CGen4CSSampleInstruction& i) { i.SetAddressAbsolute(true); }},
        {"reference negate", [](CGen4CSSampleInstruction& i) { i.SetReferenceNegate(true); }},
        {"reference absolute", [](CGen4CSSampleInstruction& i) { i.SetReferenceAbsolute(true); }},
        {"offset r", [](CGen4CSSampleInstruction& i) { i.SetAddressOffsetImmediate(0, 0, 1); }},
        // Offsets past 32 bits still tell instructions apart.
        {"offset u high bits", [](CGen4CSSampleInstruction& i) { i.SetAddressOffsetImmediate(int64_t(1) << 40, 0, 0); }},
        {"source register", [](CGen4CSSampleInstruction& i) { i.m_pSourceSlots[1] = 9; }},
        {"folded coordinate", [](CGen4CSSampleInstruction& i) { i.ConvertRegSourceToImmediate(0, Bits(0.5f)); }},
    };
    for (const Change& c : changes)
    {
        CSample b(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
        c.apply(b.I());
        EXPECT_NE(key, lirtest::KeyBytes(b.I())) << c.what;
    }
    {
        CSample other(3, GEN4_CSIL_SAMPLE3, 8, {2, 3, 4, 1});
        EXPECT_NE(key, lirtest::KeyBytes(other.I())) << "opcode";
        CSample pruned(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
        pruned.I().Prune(Live(std::vector<unsigned int>{20}), CLIRBitSet());
        EXPECT_NE(key, lirtest::KeyBytes(pruned.I())) << "channel mask";
    }

    // Global numbering: an eight-channel reply with a narrowed mask is not; with paired channels it is.
    CSample full(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
    EXPECT_TRUE(full.I().SupportsGlobalValueNumbering());
    CSample narrow(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
    narrow.I().Prune(Live(std::vector<unsigned int>{20, 21, 22}), CLIRBitSet());
    ASSERT_EQ(7u, narrow.I().GetChannelMask());
    EXPECT_FALSE(narrow.I().SupportsGlobalValueNumbering());
    CSample paired(3, GEN4_CSIL_SAMPLE2_L, 8, {2, 3, 4, 1});
    paired.I().Prune(Live(std::vector<unsigned int>{20, 22, 24}), CLIRBitSet());
    ASSERT_EQ(7u, paired.I().GetChannelMask());
    ASSERT_EQ(2u, paired.I().GetChannelRegisterCount());
    EXPECT_TRUE(paired.I().SupportsGlobalValueNumbering());
}

// Conversion on a core whose resources sit at binding-table entry r (return type `type`).
struct SRun
{
    explicit SRun(uint32_t core, uint32_t returnType = 0, bool dependencyRead = false) : run(core)
    {
        run.Context().DeclareResources(0, returnType);
        if (dependencyRead)
        {
            run.Holder().GlobalData().SetWorkaround(15, 1);
        }
    }
    Lines Convert(const CGen4CSSampleInstruction& i, RETVAL expected = 1)
    {
        EXPECT_EQ(expected, run.Convert(i));
        return run.Lines();
    }
    CConversionRun run;
};

TEST(LIRCSSample, SampleMessages)
{
    {
        // Core 3, sampler 0, table 0: mlen 4 (three coordinate slots), rlen 4, type 0; the header
        // register goes to m0 with the send.
        CSample s(3, GEN4_CSIL_SAMPLE1, 8, {2, 1});
        SRun r(3);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }",
                         "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02440000 { Align1 }"}),
                  r.Convert(s.I()));
    }
    const Lines sixteen = {"mov (16) m1.0<1>:f 0x3F000000:f { Align1, Compr }",
                           "mov (16) m3.0<1>:f r6.0<8;8,1>:f { Align1, Compr }"};
    {
        // Coordinate 0 folded to 0.5; mlen 5, rlen 8, sampler 2 (bits 8-11), table 3.
        CSample s(3, GEN4_CSIL_SAMPLE2, 16, {2, 6, 1});
        s.I().ConvertRegSourceToImmediate(0, Bits(0.5f));
        s.I().SetSamplerIndex(2);
        s.I().SetResourceIndex(3);
        SRun r(3);
        Lines want = sixteen;
        want.push_back("send (16) r20.0<1>:uw m0 r1.0<8;8,1>:uw 0x02580203 { Align1 }");
        EXPECT_EQ(want, r.Convert(s.I()));
    }
    {
        // Mask 5 (x and z): the header disables y and w (bits 13, 15), the reply shrinks to 4.
        CSample s(3, GEN4_CSIL_SAMPLE2, 16, {2, 6, 1});
        s.I().ConvertRegSourceToImmediate(0, Bits(0.5f));
        s.I().Prune(Live(std::vector<unsigned int>{20, 24}), CLIRBitSet());
        ASSERT_EQ(5u, s.I().GetChannelMask());
        SRun r(3);
        Lines want = sixteen;
        want.push_back("mov (8) m0.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }");
        want.push_back("mov (1) m0.2<1>:d 0x0000A000:d { Align1, NoMask }");
        want.push_back("send (16) r20.0<1>:uw m0 null 0x02540000 { Align1 }");
        EXPECT_EQ(want, r.Convert(s.I()));
    }
    {
        // Offsets (1, -1, 0): u = 1 in bits 8-11, v = 15 in bits 4-7; every channel stays.
        CSample s(3, GEN4_CSIL_SAMPLE2, 8, {2, 3, 1});
        s.I().SetAddressOffsetImmediate(1, -1, 0);
        SRun r(3);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
                         "mov (8) m0.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
                         "mov (1) m0.2<1>:d 0x000001F0:d { Align1, NoMask }",
                         "send (8) r20.0<1>:ud m0 null 0x02440000 { Align1 }"}),
                  r.Convert(s.I()));
    }
    {
        // Coordinates with the address modifiers; one computed straight into m2 is not moved.
        CSample s(3, GEN4_CSIL_SAMPLE3, 8, {2, 3, 4, 1});
        s.I().SetAddressNegate(true);
        s.I().SetAddressAbsolute(true);
        s.I().m_DirectMRFSlotMask[0] = 1u << 1;
        SRun r(3);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f -(abs)r2.0<8;8,1>:f { Align1 }",
                         "mov (8) m3.0<1>:f -(abs)r4.0<8;8,1>:f { Align1 }",
                         "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02440000 { Align1 }"}),
                  r.Convert(s.I()));
    }
}

// After allocation the sources written in place leave the instruction, and the later sources move
// down into their slots; the mask still names the slots as the allocator saw them.
TEST(LIRCSSample, SourcesDroppedAfterPlacementKeepTheirNeighboursMoves)
{
    struct Case
    {
        const char* what;
        uint32_t mask;
        uint32_t foldedU; // 0: u stays a register
        Lines moves;
    };
    // SAMPLE3 at eight channels: u, v, r at r2, r3, r4 into m1, m2, m3; the header r1 goes with the send.
    const Case cases[] = {
        {"u in place", 0x1, 0,
         {"mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }", "mov (8) m3.0<1>:f r4.0<8;8,1>:f { Align1 }"}},
        {"v in place", 0x2, 0,
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m3.0<1>:f r4.0<8;8,1>:f { Align1 }"}},
        {"v and r in place", 0x6, 0, {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }"}},
        // u folded first has no slot: v was slot 0 when it was placed.
        {"u folded, v in place", 0x1, 0x3F000000,
         {"mov (8) m1.0<1>:f 0x3F000000:f { Align1 }", "mov (8) m3.0<1>:f r4.0<8;8,1>:f { Align1 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(3, GEN4_CSIL_SAMPLE3, 8, {2, 3, 4, 1});
        if (c.foldedU != 0)
        {
            CFold f;
            f.Const(2, c.foldedU);
            ASSERT_EQ(1u, f.Run(s.I())) << c.what;
            ASSERT_TRUE(s.I().IsImmediatePosition(0)) << c.what;
        }
        s.I().m_DirectMRFSlotMask[0] = c.mask;
        s.I().RemoveUnusedRegSources();
        SRun r(3);
        Lines want = c.moves;
        want.push_back("send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02440000 { Align1 }");
        EXPECT_EQ(want, r.Convert(s.I())) << c.what;
    }
}

TEST(LIRCSSample, ParameterSlotMessages)
{
    struct Case
    {
        const char* what;
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        std::vector<uint32_t> regs;
        Lines lines;
    };
    const Case cases[] = {
        // Level form: m3 and m5 zero, the level at m7; mlen 9, rlen 8, type 1 (bits 14-15).
        {"SAMPLE1_L",
         GEN4_CSIL_SAMPLE1_L,
         8,
         {2, 5, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m3.0<1>:f 0x00000000:f { Align1 }",
          "mov (8) m5.0<1>:f 0x00000000:f { Align1 }", "mov (8) m7.0<1>:f r5.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02984000 { Align1 }"}},
        // Bias form: no zero fill, type 0.
        {"SAMPLE1_B",
         GEN4_CSIL_SAMPLE1_B,
         8,
         {2, 5, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m7.0<1>:f r5.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02980000 { Align1 }"}},
        // Compare form at sixteen channels: pairs at m1, m3, the reference at m7, type 2.
        {"SAMPLE2_C",
         GEN4_CSIL_SAMPLE2_C,
         16,
         {2, 4, 6, 1},
         {"mov (16) m1.0<1>:f r2.0<8;8,1>:f { Align1, Compr }", "mov (16) m3.0<1>:f r4.0<8;8,1>:f { Align1, Compr }",
          "mov (16) m7.0<1>:f r6.0<8;8,1>:f { Align1, Compr }",
          "send (16) r20.0<1>:uw m0 r1.0<8;8,1>:uw 0x02988000 { Align1 }"}},
        // Bias and compare: coordinates at m1, m2, m3 zero, bias m4, reference m5; mlen 6, rlen 4.
        {"SAMPLE2_BC",
         GEN4_CSIL_SAMPLE2_BC,
         8,
         {2, 3, 4, 5, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
          "mov (8) m3.0<1>:f 0x00000000:f { Align1 }", "mov (8) m4.0<1>:f r4.0<8;8,1>:f { Align1 }",
          "mov (8) m5.0<1>:f r5.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02640000 { Align1 }"}},
        // Level and compare, type 1.
        {"SAMPLE3_LC",
         GEN4_CSIL_SAMPLE3_LC,
         8,
         {2, 3, 4, 5, 6, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
          "mov (8) m3.0<1>:f r4.0<8;8,1>:f { Align1 }", "mov (8) m4.0<1>:f r5.0<8;8,1>:f { Align1 }",
          "mov (8) m5.0<1>:f r6.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02644000 { Align1 }"}},
        // Kill-pixel form: room for three coordinates, five reply registers, type 1.
        {"SAMPLE2_KILLPIX",
         GEN4_CSIL_SAMPLE2_KILLPIX,
         8,
         {2, 3, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02454000 { Align1 }"}},
        // Size query: the level at m1, mlen 3, rlen 8, type 2, return format 2 (bits 12-13) for UD.
        {"RESINFO_UD",
         GEN4_CSIL_RESINFO_UD,
         8,
         {2, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x0238A000 { Align1 }"}},
        {"RESINFO_F",
         GEN4_CSIL_RESINFO_F,
         8,
         {2, 1},
         {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }",
          "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02388000 { Align1 }"}},
        {"RESINFO_F_ALT",
         GEN4_CSIL_RESINFO_F_ALT,
         16,
         {2, 1},
         {"mov (16) m1.0<1>:f r2.0<8;8,1>:f { Align1, Compr }",
          "send (16) r20.0<1>:uw m0 r1.0<8;8,1>:uw 0x02388000 { Align1 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(3, c.opcode, c.width, c.regs);
        SRun r(3);
        EXPECT_EQ(c.lines, r.Convert(s.I())) << c.what;
    }
    {
        // The compare reference moves with the reference modifiers, the coordinates with the address
        // ones.
        CSample s(3, GEN4_CSIL_SAMPLE1_C, 8, {2, 5, 1});
        s.I().SetAddressAbsolute(true);
        s.I().SetReferenceNegate(true);
        SRun r(3);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f (abs)r2.0<8;8,1>:f { Align1 }", "mov (8) m7.0<1>:f -r5.0<8;8,1>:f { Align1 }",
                         "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02988000 { Align1 }"}),
                  r.Convert(s.I()));
    }
    {
        // Paired channels shrink the reply by two per disabled channel: rlen 8 - 2 = 6.
        CSample s(3, GEN4_CSIL_SAMPLE1_L, 8, {2, 5, 1});
        s.I().Prune(Live(std::vector<unsigned int>{20, 22, 24}), CLIRBitSet());
        ASSERT_EQ(7u, s.I().GetChannelMask());
        SRun r(3);
        const Lines lines = r.Convert(s.I());
        ASSERT_EQ(7u, lines.size());
        EXPECT_EQ("mov (1) m0.2<1>:d 0x00008000:d { Align1, NoMask }", lines[5]);
        EXPECT_EQ("send (8) r20.0<1>:ud m0 null 0x02964000 { Align1 }", lines[6]);
    }
}

TEST(LIRCSSample, EightChannelOnlyForms)
{
    {
        // Second half of a gradient sample: nine parameters at m1..m9 and the send, all SecHalf;
        // mlen 10, rlen 4, type 2.
        CSample s(3, GEN4_CSIL_SAMPLE3_G, 8, {2, 3, 4, 5, 6, 7, 8, 9, 10, 1});
        s.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
        SRun r(3);
        Lines want;
        for (unsigned int p = 0; p < 9; ++p)
        {
            want.push_back("mov (8) m" + std::to_string(1 + p) + ".0<1>:f r" + std::to_string(2 + p) +
                           ".0<8;8,1>:f { Align1, SecHalf }");
        }
        want.push_back("send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02A48000 { Align1, SecHalf }");
        EXPECT_EQ(want, r.Convert(s.I()));
    }
    {
        // A header keeps rlen 4; the dependency read names the fourth reply register.
        CSample s(3, GEN4_CSIL_SAMPLE2_G, 8, {2, 3, 4, 5, 6, 7, 1});
        s.I().SetAddressOffsetImmediate(0, 0, 2);
        SRun r(3, 0, true);
        const Lines lines = r.Convert(s.I());
        ASSERT_EQ(10u, lines.size());
        EXPECT_EQ("mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", lines[0]);
        EXPECT_EQ("mov (1) m0.2<1>:d 0x00000002:d { Align1, NoMask }", lines[7]);
        EXPECT_EQ("send (8) r20.0<1>:ud m0 null 0x02748000 { Align1 }", lines[8]);
        EXPECT_EQ("mov (8) null.0<1>:f r23.0<8;8,1>:f { Align1 }", lines[9]) << "the fourth reply register";
    }
}

TEST(LIRCSSample, LoadMessages)
{
    struct Case
    {
        uint32_t returnType;
        RETVAL status;
        uint32_t formatBits; // bits 12-13
    };
    for (const Case& c : {Case{0, 1, 0}, Case{2, 1, 0}, Case{3, 1, 0x2000}, Case{4, 1, 0x3000}, Case{5, 2, 0}})
    {
        // The buffer load: one coordinate pair at m1, mlen 3, rlen 8, type 3.
        CSample s(3, GEN4_CSIL_LOAD_BUFFER, 16, {2, 1});
        SRun r(3, c.returnType);
        const Lines lines = r.Convert(s.I(), c.status);
        if (c.status != 1)
        {
            EXPECT_TRUE(lines.empty()) << "return type " << c.returnType << ": nothing emitted";
            continue;
        }
        char send[96];
        snprintf(send, sizeof(send), "send (16) r20.0<1>:uw m0 r1.0<8;8,1>:uw 0x%08X { Align1 }",
                 0x0238C000u | c.formatBits);
        EXPECT_EQ((Lines{"mov (16) m1.0<1>:f r2.0<8;8,1>:f { Align1, Compr }", send}), lines) << c.returnType;
    }
    {
        // A texel load: zero into the unused coordinate slot, the level at m7, mlen 9.
        CSample s(3, GEN4_CSIL_LOAD2, 8, {2, 3, 4, 1});
        SRun r(3);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m3.0<1>:f r3.0<8;8,1>:f { Align1 }",
                         "mov (8) m5.0<1>:f 0x00000000:f { Align1 }", "mov (8) m7.0<1>:f r4.0<8;8,1>:f { Align1 }",
                         "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x0298C000 { Align1 }"}),
                  r.Convert(s.I()));
    }
}

TEST(LIRCSSample, Generation575Messages)
{
    {
        // Without a header the message starts at m1: five pairs, mlen 10, rlen 8, SIMD16 (mode 2),
        // type 3; the reference (position 4, at m9) takes the reference modifiers.
        CSample s(7, GEN4_CSIL_GEN6_SAMPLE_C, 16, {2, 4, 6, 8, 10, 1});
        s.I().SetReferenceAbsolute(true);
        s.I().SetAddressNegate(true);
        SRun r(7);
        EXPECT_EQ((Lines{"mov (16) m1.0<1>:f -r2.0<8;8,1>:f { Align1, Compr }",
                         "mov (16) m3.0<1>:f -r4.0<8;8,1>:f { Align1, Compr }",
                         "mov (16) m5.0<1>:f -r6.0<8;8,1>:f { Align1, Compr }",
                         "mov (16) m7.0<1>:f -r8.0<8;8,1>:f { Align1, Compr }",
                         "mov (16) m9.0<1>:f (abs)r10.0<8;8,1>:f { Align1, Compr }",
                         "send (16) r20.0<1>:uw m1 null 0x02 0x14823000 { Align1 }"}),
                  r.Convert(s.I()));
    }
    {
        // With an offset: the header at m0, the send names m0, mlen 1 + 4, the header bit (19).
        CSample s(7, GEN4_CSIL_GEN6_SAMPLE4, 8, {2, 3, 4, 5, 1});
        s.I().SetAddressOffsetImmediate(0, 1, 0);
        SRun r(7);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
                         "mov (8) m3.0<1>:f r4.0<8;8,1>:f { Align1 }", "mov (8) m4.0<1>:f r5.0<8;8,1>:f { Align1 }",
                         "mov (8) m0.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
                         "mov (1) m0.2<1>:d 0x00000010:d { Align1, NoMask }",
                         "send (8) r20.0<1>:ud m0 null 0x02 0x0A490000 { Align1 }"}),
                  r.Convert(s.I()));
    }
    {
        // The size query: one parameter, mlen 1, type 10; sixteen channels with y dead pack the
        // reply (rlen 6) and need the header.
        CSample s(7, GEN4_CSIL_GEN6_RESINFO, 16, {2, 1});
        s.I().Prune(Live(std::vector<unsigned int>{20, 24, 26}), CLIRBitSet());
        ASSERT_EQ(13u, s.I().GetChannelMask());
        SRun r(7);
        EXPECT_EQ((Lines{"mov (16) m1.0<1>:f r2.0<8;8,1>:f { Align1, Compr }",
                         "mov (8) m0.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
                         "mov (1) m0.2<1>:d 0x00002000:d { Align1, NoMask }",
                         "send (16) r20.0<1>:uw m0 null 0x02 0x066AA000 { Align1 }"}),
                  r.Convert(s.I()));
    }
    {
        // Kill-pixel form: eight channels only, type 12, five reply registers; the dependency read
        // names the fifth.
        CSample s(7, GEN4_CSIL_GEN6_SAMPLE2_KILLPIX, 8, {2, 3, 1});
        SRun r(7, 0, true);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
                         "send (8) r20.0<1>:ud m1 null 0x02 0x0451C000 { Align1 }",
                         "mov (8) null.0<1>:f r24.0<8;8,1>:f { Align1 }"}),
                  r.Convert(s.I()));
        CSample wide(7, GEN4_CSIL_GEN6_SAMPLE2_KILLPIX, 16, {2, 4, 1});
        SRun w(7);
        EXPECT_TRUE(w.Convert(wide.I(), 2).empty()) << "sixteen channels: 2, nothing emitted";
    }
    {
        // The upper half of a sixteen-pixel pass sent as eight-pixel messages: the moves and the send
        // run on the second half's channels. A gradient: four slots and two derivatives, mlen 6,
        // rlen 4, type 4; the kill-pixel sample: mlen 2, rlen 5, type 12.
        CSample gradient(7, GEN4_CSIL_GEN6_SAMPLE1_G, 8, {2, 3, 4, 5, 6, 7, 1});
        gradient.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
        SRun r(7);
        Lines want;
        for (unsigned int p = 0; p < 6; ++p)
        {
            want.push_back("mov (8) m" + std::to_string(1 + p) + ".0<1>:f r" + std::to_string(2 + p) +
                           ".0<8;8,1>:f { Align1, SecHalf }");
        }
        want.push_back("send (8) r20.0<1>:ud m1 null 0x02 0x0C414000 { Align1, SecHalf }");
        EXPECT_EQ(want, r.Convert(gradient.I()));
        CSample kill(7, GEN4_CSIL_GEN6_SAMPLE2_KILLPIX, 8, {2, 3, 1});
        kill.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
        SRun k(7);
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1, SecHalf }",
                         "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1, SecHalf }",
                         "send (8) r20.0<1>:ud m1 null 0x02 0x0451C000 { Align1, SecHalf }"}),
                  k.Convert(kill.I()));
    }
}

TEST(LIRCSSample, DependencyReadAndFailures)
{
    for (bool on : {false, true})
    {
        CSample s(3, GEN4_CSIL_SAMPLE3, 8, {2, 3, 4, 1});
        SRun r(3, 0, on);
        Lines want = {"mov (8) m1.0<1>:f r2.0<8;8,1>:f { Align1 }", "mov (8) m2.0<1>:f r3.0<8;8,1>:f { Align1 }",
                      "mov (8) m3.0<1>:f r4.0<8;8,1>:f { Align1 }",
                      "send (8) r20.0<1>:ud m0 r1.0<8;8,1>:ud 0x02440000 { Align1 }"};
        if (on)
        {
            want.push_back("mov (8) null.0<1>:f r23.0<8;8,1>:f { Align1 }");
        }
        EXPECT_EQ(want, r.Convert(s.I())) << on;
    }
    {
        // Sixteen channels pair the reply registers: no dependency read.
        CSample s(3, GEN4_CSIL_SAMPLE1, 16, {2, 1});
        SRun r(3, 0, true);
        EXPECT_EQ(2u, r.Convert(s.I()).size());
    }
    // Execution sizes other than 8 and 16, and no code stream: 2 and nothing emitted.
    {
        CSample s(3, GEN4_CSIL_SAMPLE1, 4, {2, 1});
        SRun r(3);
        EXPECT_TRUE(r.Convert(s.I(), 2).empty());
    }
    for (GEN4_CSIL_OPCODE op : {GEN4_CSIL_SAMPLE2, GEN4_CSIL_LOAD1, GEN4_CSIL_SAMPLE2_G, GEN4_CSIL_GEN6_SAMPLE2})
    {
        CSample s(op >= GEN4_CSIL_GEN6_LD ? 7 : 3, op, 8, {2, 3, 4, 5, 6, 7, 1});
        CConversionRun run(op >= GEN4_CSIL_GEN6_LD ? 7 : 3, false);
        EXPECT_EQ(2u, run.Convert(s.I())) << op;
    }
    {
        // A converter called for an opcode of another form refuses it.
        CSample s(3, GEN4_CSIL_SAMPLE1_B, 8, {2, 3, 1});
        SRun r(3);
        EXPECT_EQ(2u, s.I().Convert_SAMPLEn(1, r.run.Context()));
        EXPECT_EQ(2u, s.I().Convert_RESINFO(r.run.Context()));
        EXPECT_EQ(2u, s.I().Convert_Gen6SAMPLEn(1, 0, 0, r.run.Context()));
        EXPECT_TRUE(r.run.Lines().empty());
    }
}

// Texture of 2 x 2 texels: texel (x, y) holds (10y + x, 1, 2, 3).
eutest::SEUTexture Texture()
{
    eutest::SEUTexture t;
    t.Width = 2;
    t.Height = 2;
    t.Texels = {0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 1.0f, 2.0f, 3.0f, 10.0f, 1.0f, 2.0f, 3.0f, 11.0f, 1.0f, 2.0f, 3.0f};
    return t;
}

TEST(LIRCSSample, SamplesRunOnTheTexture)
{
    struct Case
    {
        const char* what;
        uint32_t core;
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        bool foldU; // u folded to 0.75
    };
    const Case cases[] = {
        {"core 3, eight channels", 3, GEN4_CSIL_SAMPLE2, 8, false},
        {"core 3, sixteen channels", 3, GEN4_CSIL_SAMPLE2, 16, false},
        {"core 3, sixteen channels, u folded", 3, GEN4_CSIL_SAMPLE2, 16, true},
        {"core 7, sixteen channels, no header", 7, GEN4_CSIL_GEN6_SAMPLE2, 16, false},
        {"core 7, eight channels, u folded", 7, GEN4_CSIL_GEN6_SAMPLE2, 8, true},
    };
    for (const Case& c : cases)
    {
        // u at r2 (r2-r3), v at r6 (r6-r7), the header r1; the reply from r20.
        CSample s(c.core, c.opcode, c.width, {2, 6, 1});
        if (c.foldU)
        {
            s.I().ConvertRegSourceToImmediate(0, Bits(0.75f));
        }
        SRun r(c.core);
        ASSERT_EQ(1u, r.run.Convert(s.I())) << c.what;
        eutest::CEUMachine m(c.core);
        m.SetTexture(0, Texture());
        const unsigned int regs = c.width / 8;
        m.SetDispatchMask(c.width == 16 ? 0xFFFF : 0xFF);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(1, d, 0);
        }
        // Channel k: u = 0.25 for even k, 0.75 for odd; v = 0.25 below channel 4 of each group, else 0.75.
        for (unsigned int k = 0; k < c.width; ++k)
        {
            m.SetGrfFloat(2 + k / 8, k % 8, (k % 2) == 0 ? 0.25f : 0.75f);
            m.SetGrfFloat(6 + k / 8, k % 8, (k % 8) < 4 ? 0.25f : 0.75f);
        }
        ASSERT_TRUE(r.run.Run(m)) << c.what;
        ASSERT_FALSE(m.Sends().empty());
        EXPECT_EQ(4u * regs, m.Sends()[0].ResponseLength) << c.what;
        for (unsigned int k = 0; k < c.width; ++k)
        {
            const unsigned int x = c.foldU || (k % 2) == 1 ? 1 : 0, y = (k % 8) < 4 ? 0 : 1;
            const unsigned int red = 20 + (k / 8), green = 20 + regs + (k / 8);
            EXPECT_FLOAT_EQ(float(10 * y + x), m.GrfFloat(red, k % 8)) << c.what << " channel " << k;
            EXPECT_FLOAT_EQ(1.0f, m.GrfFloat(green, k % 8)) << c.what << " channel " << k;
            EXPECT_FLOAT_EQ(3.0f, m.GrfFloat(20 + 3 * regs + k / 8, k % 8)) << c.what << " channel " << k;
        }
    }
}

TEST(LIRCSSample, HeaderReachesTheSampler)
{
    struct Case
    {
        const char* what;
        uint32_t core;
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
    };
    for (const Case& c : {Case{"core 3", 3, GEN4_CSIL_SAMPLE2, 8}, Case{"core 7, sixteen channels", 7,
                                                                        GEN4_CSIL_GEN6_SAMPLE2, 16}})
    {
        // Offsets (1, -1, 0) with the full mask: dword 2 of the header becomes 0x1F0, the other
        // dwords are the header register's.
        CSample s(c.core, c.opcode, c.width, {2, 6, 1});
        s.I().SetAddressOffsetImmediate(1, -1, 0);
        SRun r(c.core);
        ASSERT_EQ(1u, r.run.Convert(s.I())) << c.what;
        eutest::CEUMachine m(c.core);
        m.SetTexture(0, Texture());
        m.SetDispatchMask(c.width == 16 ? 0xFFFF : 0xFF);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(1, d, 0x100 + d);
        }
        for (unsigned int k = 0; k < c.width; ++k)
        {
            m.SetGrfFloat(2 + k / 8, k % 8, 0.75f);
            m.SetGrfFloat(6 + k / 8, k % 8, 0.25f);
        }
        ASSERT_TRUE(r.run.Run(m)) << c.what;
        ASSERT_FALSE(m.Sends().empty());
        const eutest::SEUSend& send = m.Sends()[0];
        EXPECT_EQ(0u, send.FirstMessageRegister) << c.what;
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(d == 2 ? 0x1F0u : 0x100u + d, send.PayloadDword(0, d)) << c.what << " dword " << d;
        }
        EXPECT_FLOAT_EQ(0.75f, send.PayloadFloat(1, 0)) << c.what << ": u after the header";
        EXPECT_FLOAT_EQ(1.0f, m.GrfFloat(20, 0)) << c.what << ": texel (1, 0)";
    }
}

} // namespace
