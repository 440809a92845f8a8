// The generation 6 channel-serial sampler instruction: its two maps per message (as data) and the
// operand layout they give, creation and the header decision, the table-driven payload and send
// (listed, and run in the EU interpreter against its fake texture), pruning of messages with a
// header, folding with the parameters' modifiers, the SIMD-mask codes and the key.
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen6CSSampleInstruction.h"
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

struct SShape
{
    GEN4_CSIL_OPCODE opcode;
    unsigned int coordinates;
    bool array;
    unsigned int width;
    unsigned int operandSize;
    unsigned int requestedMask;
    long u, v, r;
};

SShape Shape(GEN4_CSIL_OPCODE opcode, unsigned int coordinates, unsigned int width, bool array = false)
{
    return SShape{opcode, coordinates, array, width, width / 8, 15, 0, 0, 0};
}

// A sample instruction of render core 8 with its registers written as allocation would: parameter
// source j from 2 + j x operand size on, the header (when there is one) r1, the destination from r20,
// the first message register m1; resource 5, sampler 2.
class CSample
{
public:
    explicit CSample(const SShape& s, uint32_t core = 8)
    {
        status = CGen6CSSampleInstruction::Create(kerneltest::Platform(core), s.opcode, s.coordinates, s.array,
                                                  s.width, s.operandSize, 0, false, false, s.u, s.v, s.r,
                                                  s.requestedMask, false, SHADER_CHANNEL_X, i);
        if (i == nullptr)
        {
            return;
        }
        const unsigned int parameters = i->ParameterSourceCount();
        for (unsigned int j = 0; j < i->m_RegSourceCount; ++j)
        {
            const unsigned int operand = i->RegSource(j);
            for (unsigned int k = 0; k < i->m_pSourceSize[operand]; ++k)
            {
                i->m_pSourceSlots[i->m_pSourceFirstSlot[operand] + k] =
                    j < parameters ? 2 + j * s.operandSize + k : 1;
            }
        }
        for (unsigned int k = 0; k < i->m_pDestSize[i->RegDest(0)]; ++k)
        {
            i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)] + k] = 20 + k;
        }
        i->m_FirstMRF = 1;
        i->SetResourceIndex(5);
        i->SetSamplerIndex(2);
    }
    ~CSample() { CGen6CSSampleInstruction::Delete(i); }
    CSample(const CSample&) = delete;
    CSample& operator=(const CSample&) = delete;

    CGen6CSSampleInstruction& I() { return *i; }
    std::vector<uint32_t> Dest() const
    {
        std::vector<uint32_t> regs;
        for (unsigned int k = 0; k < i->m_pDestSize[i->RegDest(0)]; ++k)
        {
            regs.push_back(i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)] + k]);
        }
        return regs;
    }

    RETVAL status = 0;
    CGen6CSSampleInstruction* i = nullptr;
};

// A conversion on render core 8 with resources from table entry 0 and colour buffers from entry 7.
struct SRun
{
    SRun() : run(8)
    {
        run.Context().DeclareResources(0, 0);
        run.Context().DeclareColorBuffers(7);
    }
    Lines Convert(const CGen6CSSampleInstruction& i, RETVAL expected = 1)
    {
        EXPECT_EQ(expected, run.Convert(i));
        return run.Lines();
    }
    CConversionRun run;
};

std::vector<uint32_t> Map(const CGen6CSSampleInstruction& i, bool message)
{
    std::vector<uint32_t> entries;
    for (unsigned int k = 0; k < CGen6CSSampleInstruction::kMapEntries; ++k)
    {
        entries.push_back(message ? i.GetSendMrfSrc(k) : i.GetShaderSrc(k));
    }
    while (!entries.empty() && entries.back() == 0)
    {
        entries.pop_back();
    }
    return entries;
}

TEST(LIRGen6CSSample, MapsAndLayoutsOfTheMessages)
{
    // SIMD8 without a header: parameter sources of one register each; the message-register count is
    // the payload parameters the message reserves.
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        unsigned int n;
        bool array;
        std::vector<uint32_t> source, message;
        unsigned int messageRegisters;
    };
    const Case cases[] = {
        {GEN4_CSIL_GEN6_LD_BUFFER, 1, false, {1}, {1}, 1},
        {GEN4_CSIL_GEN6_RESINFO, 1, false, {16}, {16}, 1},
        {GEN4_CSIL_MSG_LD, 2, false, {1, 2, 16}, {1, 2, 3, 16}, 4},
        {GEN4_CSIL_MSG_LD_MS, 3, false, {1, 2, 3, 16, 5}, {1, 2, 3, 16, 5}, 5},
        {GEN4_CSIL_MSG_SAMPLE, 3, false, {1, 2, 3}, {1, 2, 3}, 3},
        {GEN4_CSIL_MSG_SAMPLE_B, 2, false, {1, 2, 6}, {1, 2, 3, 4, 6}, 5},
        {GEN4_CSIL_MSG_SAMPLE_D, 2, false, {1, 2, 9, 11, 10, 12}, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14}, 8},
        {GEN4_CSIL_MSG_SAMPLE_D, 2, true, {1, 2, 9, 10}, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14}, 6},
        {GEN4_CSIL_MSG_SAMPLE_D, 3, false, {1, 2, 3, 9, 11, 13, 10, 12, 14}, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14}, 10},
        {GEN4_CSIL_MSG_SAMPLE_D, 3, true, {1, 2, 3, 9, 11, 10, 12}, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14}, 8},
        // One coordinate with the array flag keeps du/dx and du/dy at positions 4 and 5: six
        // parameters are reserved, not 2n + 2.
        {GEN4_CSIL_MSG_SAMPLE_D, 1, true, {1, 9, 10}, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14}, 6},
        {GEN4_CSIL_MSG_SAMPLE_L, 4, false, {1, 2, 3, 4, 6}, {1, 2, 3, 4, 6}, 5},
        {GEN4_CSIL_MSG_SAMPLE_C, 2, false, {1, 2, 8}, {1, 2, 3, 4, 8}, 5},
        {GEN4_CSIL_MSG_SAMPLE_B_C, 1, false, {1, 8, 7}, {1, 2, 3, 4, 8, 7}, 6},
        {GEN4_CSIL_MSG_SAMPLE_L_C, 3, false, {1, 2, 3, 8, 7}, {1, 2, 3, 4, 8, 7}, 6},
        {GEN4_CSIL_MSG_SAMPLE_KILLPIX, 2, false, {1, 2}, {1, 2}, 2},
        {GEN4_CSIL_MSG_TYPE8, 2, false, {1, 2}, {1, 2}, 2},
        {GEN4_CSIL_MSG_TYPE9, 1, false, {1}, {1}, 1},
    };
    for (const Case& c : cases)
    {
        CSample s(Shape(c.opcode, c.n, 8, c.array));
        ASSERT_EQ(1u, s.status) << c.opcode;
        const CGen6CSSampleInstruction& i = s.I();
        EXPECT_EQ(c.source, Map(i, false)) << c.opcode << " n " << c.n << " array " << c.array;
        EXPECT_EQ(c.message, Map(i, true)) << c.opcode << " n " << c.n << " array " << c.array;
        EXPECT_FALSE(i.IsHeaderRequired());
        EXPECT_EQ(1u, i.m_Gen6MessageForm);
        EXPECT_EQ(GEN4_LIR_CS_SAMPLE, i.m_Type);
        EXPECT_TRUE(i.IsSampleInstruction());
        // The sources that carry a parameter (the maps' lengths give them) and no header.
        ASSERT_EQ(c.source.size(), i.m_RegSourceCount) << c.opcode;
        for (unsigned int j = 0; j < i.m_RegSourceCount; ++j)
        {
            EXPECT_EQ(1u, i.m_pSourceSize[i.RegSource(j)]) << c.opcode << " " << j;
        }
        EXPECT_GE(i.m_ImmediateCount, i.m_RegSourceCount);
        EXPECT_EQ(c.messageRegisters, i.m_MRFCount) << c.opcode << " n " << c.n << " array " << c.array;
        ASSERT_EQ(1u, i.m_RegDestCount);
        EXPECT_EQ(c.opcode == GEN4_CSIL_MSG_SAMPLE_KILLPIX ? 5u : 4u, i.m_pDestSize[i.RegDest(0)]);
        EXPECT_EQ(1u, i.GetChannelRegisterCount());
    }

    // Sixteen channels and a header: parameters of two registers, the header of one, twice the
    // parameters plus the header in message registers, eight destination registers.
    SShape shape = Shape(GEN4_CSIL_MSG_SAMPLE_C, 2, 16);
    shape.u = 1;
    CSample c(shape);
    ASSERT_EQ(4u, c.I().m_RegSourceCount);
    const unsigned int sizes[] = {2, 2, 2, 1};
    for (unsigned int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(sizes[j], c.I().m_pSourceSize[c.I().RegSource(j)]) << j;
    }
    EXPECT_EQ(11u, c.I().m_MRFCount);
    EXPECT_EQ(8u, c.I().m_pDestSize[c.I().RegDest(0)]);
    EXPECT_EQ(2u, c.I().GetChannelRegisterCount());

    // The sample information messages have only the header.
    CSample info(Shape(GEN4_CSIL_MSG_SAMPLEINFO_RT, 0, 8));
    EXPECT_TRUE(Map(info.I(), false).empty());
    EXPECT_TRUE(Map(info.I(), true).empty());
    ASSERT_EQ(1u, info.I().m_RegSourceCount);
    EXPECT_EQ(1u, info.I().m_MRFCount);

    // Entries are written and read by index; index 17 is the last one, 18 and above are outside.
    info.I().SetShaderSrc(17, 9);
    info.I().SetSendMrfSrc(17, 10);
    EXPECT_EQ(9u, info.I().GetShaderSrc(17));
    EXPECT_EQ(10u, info.I().GetSendMrfSrc(17));
    info.I().SetShaderSrc(18, 3);
    EXPECT_EQ(0u, info.I().GetShaderSrc(18));
    EXPECT_EQ(0u, info.I().GetSendMrfSrc(18));
}

TEST(LIRGen6CSSample, CreationAndTheHeaderDecision)
{
    for (uint32_t core : {3u, 7u, 9u})
    {
        CSample none(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8), core);
        EXPECT_EQ(8u, none.status) << core;
        EXPECT_EQ(nullptr, none.i) << core;
    }
    CSample s(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
    ASSERT_EQ(1u, s.status);
    EXPECT_EQ(8u, s.I().GetPlatform().RenderCore);
    EXPECT_EQ(GEN4_CSIL_MSG_SAMPLE, s.I().GetOpcode());
    EXPECT_EQ(2u, s.I().GetCoordinateCount());
    EXPECT_EQ(15u, s.I().GetChannelMask());
    EXPECT_FALSE(s.I().GetIndirectResourceEnable() || s.I().GetIndirectSamplerEnable() || s.I().IsUAVResource() ||
                 s.I().IsSourceChannelSelectEnabled());
    s.I().SetIsUAVResource(true);
    EXPECT_FALSE(s.I().IsUAVResource());
    EXPECT_EQ(SHADER_CHANNEL_X, s.I().GetSourceChannel());
    s.I().SetResourceIndex(256);
    s.I().SetSamplerIndex(16);
    EXPECT_EQ(5u, s.I().GetResourceIndex());
    EXPECT_EQ(2u, s.I().GetSamplerIndex());

    // A header for any texel offset, a requested mask other than 15 and the information messages.
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        unsigned int mask;
        long u, v, r;
        bool header;
    };
    const Case cases[] = {
        {GEN4_CSIL_MSG_SAMPLE, 15, 0, 0, 0, false},   {GEN4_CSIL_MSG_SAMPLE, 15, 0, 0, -1, true},
        {GEN4_CSIL_MSG_SAMPLE, 15, 0, 2, 0, true},    {GEN4_CSIL_MSG_SAMPLE, 15, 7, 0, 0, true},
        {GEN4_CSIL_MSG_SAMPLE, 7, 0, 0, 0, true},     {GEN4_CSIL_MSG_SAMPLEINFO, 15, 0, 0, 0, true},
        {GEN4_CSIL_MSG_SAMPLEINFO_RT, 15, 0, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SShape shape = Shape(c.opcode, c.opcode == GEN4_CSIL_MSG_SAMPLE ? 2 : 0, 8);
        shape.requestedMask = c.mask;
        shape.u = c.u;
        shape.v = c.v;
        shape.r = c.r;
        CSample h(shape);
        ASSERT_EQ(1u, h.status);
        EXPECT_EQ(c.header, h.I().IsHeaderRequired()) << c.opcode << " " << c.mask << " " << c.u << c.v << c.r;
        EXPECT_EQ(h.I().ParameterSourceCount() + (c.header ? 1 : 0), h.I().m_RegSourceCount);
        // The channel mask starts full whatever was requested.
        EXPECT_EQ(15u, h.I().GetChannelMask());
    }
}

TEST(LIRGen6CSSample, CompareMessageWithoutHeader)
{
    // u r2-r3, v r4-r5, reference r6-r7: u, v, 0, 0, reference from m1 in pairs; mlen 10, rlen 8,
    // SIMD16 (mode 2), type 3, sampler 2, table 5: 10 << 25 | 8 << 20 | 2 << 16 | 3 << 12 | 0x205.
    CSample s(Shape(GEN4_CSIL_MSG_SAMPLE_C, 2, 16));
    SRun r;
    EXPECT_EQ((Lines{"mov (16) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, H1 }",
                     "mov (16) m3.0<1>:ud r4.0<8;8,1>:ud { Align1, H1 }",
                     "mov (16) m5.0<1>:ud 0x00000000:ud { Align1, H1 }",
                     "mov (16) m7.0<1>:ud 0x00000000:ud { Align1, H1 }",
                     "mov (16) m9.0<1>:ud r6.0<8;8,1>:ud { Align1, H1 }",
                     "send (16) r20.0<1>:uw m1.0<8;8,1>:uw 0x02 0x14823205 { Align1, H1 }"}),
              r.Convert(s.I()));

    // Run: channel k samples u = 0.25 or 0.75 (even, odd k) and v = 0.25 or 0.75 (k mod 8 below
    // 4 or not) of a 2 x 2 texture whose red is 0, 1 (top row), 10, 11 (bottom row).
    eutest::CEUMachine m(8);
    eutest::SEUTexture t;
    t.Width = 2;
    t.Height = 2;
    t.Texels = {0.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 10.0f, 0.5f, 0.5f, 1.0f, 11.0f, 0.5f, 0.5f, 1.0f};
    m.SetTexture(5, t);
    m.SetDispatchMask(0xFFFF);
    for (unsigned int k = 0; k < 16; ++k)
    {
        m.SetGrfFloat(2 + k / 8, k % 8, (k % 2) == 0 ? 0.25f : 0.75f);
        m.SetGrfFloat(4 + k / 8, k % 8, (k % 8) < 4 ? 0.25f : 0.75f);
        m.SetGrfFloat(6 + k / 8, k % 8, 0.125f * float(k));
    }
    ASSERT_TRUE(r.run.Run(m));
    ASSERT_LE(1u, m.Sends().size());
    const eutest::SEUSend& send = m.Sends()[0];
    EXPECT_FALSE(send.Header);
    EXPECT_EQ(10u, send.MessageLength);
    for (unsigned int k = 0; k < 16; ++k)
    {
        const float red = ((k % 8) < 4 ? 0.0f : 10.0f) + ((k % 2) == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(red, m.GrfFloat(20 + k / 8, k % 8)) << "channel " << k;
        EXPECT_EQ(0u, send.PayloadDword(4 + k / 8, k % 8)) << "channel " << k;
        EXPECT_EQ(Bits(0.125f * float(k)), send.PayloadDword(8 + k / 8, k % 8)) << "channel " << k;
    }

    // The reference folded to 0 ends the message after v: mlen 4.
    CSample folded(Shape(GEN4_CSIL_MSG_SAMPLE_C, 2, 16));
    CGen4RegImmedMap* constants = nullptr;
    ASSERT_EQ(1u, CGen4RegImmedMap::Create(constants));
    ASSERT_EQ(1u, constants->SetRegisterImmedMapping(6, 0));
    ASSERT_EQ(1u, constants->SetRegisterImmedMapping(7, 0));
    CGen4LIRInstruction* replacement = &folded.I();
    ASSERT_EQ(1u, folded.I().ConstantFolding(replacement, nullptr, constants));
    EXPECT_EQ(nullptr, replacement);
    CGen4RegImmedMap::Delete(constants);
    ASSERT_TRUE(folded.I().IsImmediatePosition(2));
    SRun f;
    EXPECT_EQ((Lines{"mov (16) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, H1 }",
                     "mov (16) m3.0<1>:ud r4.0<8;8,1>:ud { Align1, H1 }",
                     "send (16) r20.0<1>:uw m1.0<8;8,1>:uw 0x02 0x08823205 { Align1, H1 }"}),
              f.Convert(folded.I()));
}

TEST(LIRGen6CSSample, MessageForms)
{
    struct Case
    {
        const char* what;
        SShape shape;
        uint8_t flags;
        Lines lines;
    };
    const Case cases[] = {
        // u r2, the array index (in the v slot) r3, du/dx r4, du/dy r5: u, index, 0, 0, du/dx,
        // du/dy; mlen 6, rlen 4, mode 1, type 4: 0x0C414205.
        {"derivatives with an array index",
         Shape(GEN4_CSIL_MSG_SAMPLE_D, 2, 8, true),
         0,
         {"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m2.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud 0x00000000:ud { Align1, Q1 }", "mov (8) m4.0<1>:ud 0x00000000:ud { Align1, Q1 }",
          "mov (8) m5.0<1>:ud r4.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m6.0<1>:ud r5.0<8;8,1>:ud { Align1, Q1 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x0C414205 { Align1, Q1 }"}},
        // Without the array flag: u, v, 0, 0, du/dx, du/dy, dv/dx, dv/dy from sources 0, 1, 2, 4, 3,
        // 5 (r2, r3, r4, r6, r5, r7); mlen 8: 0x10414205.
        {"derivatives",
         Shape(GEN4_CSIL_MSG_SAMPLE_D, 2, 8),
         0,
         {"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m2.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud 0x00000000:ud { Align1, Q1 }", "mov (8) m4.0<1>:ud 0x00000000:ud { Align1, Q1 }",
          "mov (8) m5.0<1>:ud r4.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m6.0<1>:ud r6.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m7.0<1>:ud r5.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m8.0<1>:ud r7.0<8;8,1>:ud { Align1, Q1 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x10414205 { Align1, Q1 }"}},
        // Created sixteen wide, sent eight wide: u r2, v r3, 0, 0, reference r4, bias r5; mlen 6,
        // rlen 4, mode 1, type 5: 0x0C415205.
        {"compare with bias",
         SShape{GEN4_CSIL_MSG_SAMPLE_B_C, 2, false, 16, 1, 15, 0, 0, 0},
         0,
         {"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m2.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud 0x00000000:ud { Align1, Q1 }", "mov (8) m4.0<1>:ud 0x00000000:ud { Align1, Q1 }",
          "mov (8) m5.0<1>:ud r4.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m6.0<1>:ud r5.0<8;8,1>:ud { Align1, Q1 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x0C415205 { Align1, Q1 }"}},
        // The second half of a split message: the same on quarter 2; type 6.
        {"compare with level, second half",
         Shape(GEN4_CSIL_MSG_SAMPLE_L_C, 1, 8),
         SGen4LIRInstructionFlags::kSecondHalf,
         {"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q2 }", "mov (8) m2.0<1>:ud 0x00000000:ud { Align1, Q2 }",
          "mov (8) m3.0<1>:ud 0x00000000:ud { Align1, Q2 }", "mov (8) m4.0<1>:ud 0x00000000:ud { Align1, Q2 }",
          "mov (8) m5.0<1>:ud r3.0<8;8,1>:ud { Align1, Q2 }", "mov (8) m6.0<1>:ud r4.0<8;8,1>:ud { Align1, Q2 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x0C416205 { Align1, Q2 }"}},
        // Pixel kill: five reply registers, type 12: 2 << 25 | 5 << 20 | 1 << 16 | 12 << 12.
        {"pixel kill",
         Shape(GEN4_CSIL_MSG_SAMPLE_KILLPIX, 2, 8),
         0,
         {"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m2.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x0451C205 { Align1, Q1 }"}},
        // Texel load: u, v, r = 0, level; 4 << 25 | 4 << 20 | 1 << 16 | 7 << 12.
        {"texel load",
         Shape(GEN4_CSIL_MSG_LD, 2, 8),
         0,
         {"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m2.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud 0x00000000:ud { Align1, Q1 }", "mov (8) m4.0<1>:ud r4.0<8;8,1>:ud { Align1, Q1 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x08417205 { Align1, Q1 }"}},
        // Header only: the header register into m1, dword 2 = 0, then the send of the colour
        // buffer's table entry 7 (not resource 5): mlen 1, header bit, type 11.
        {"sample information of render target 0",
         Shape(GEN4_CSIL_MSG_SAMPLEINFO_RT, 0, 8),
         0,
         {"mov (8) m1.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }", "mov (1) m1.2<1>:d 0x00000000:d { Align1, NoMask }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x0249B207 { Align1, Q1 }"}},
        // An offset: header at m1 with dword 2 = v 1 in bits 4-7, parameters from m2; mlen 3.
        {"offset",
         SShape{GEN4_CSIL_MSG_SAMPLE, 2, false, 8, 1, 15, 0, 1, 0},
         0,
         {"mov (8) m2.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }", "mov (8) m3.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m1.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }", "mov (1) m1.2<1>:d 0x00000010:d { Align1, NoMask }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x06490205 { Align1, Q1 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(c.shape);
        ASSERT_EQ(1u, s.status) << c.what;
        s.I().m_Flags.Value = c.flags;
        SRun r;
        EXPECT_EQ(c.lines, r.Convert(s.I())) << c.what;
    }

    // Widths other than 8 and 16 and opcodes outside the table emit nothing.
    CSample four(SShape{GEN4_CSIL_MSG_SAMPLE, 2, false, 4, 1, 15, 0, 0, 0});
    SRun r4;
    EXPECT_TRUE(r4.Convert(four.I(), 2).empty());
    // Offsets given after the layout was made (through the base) find no header source: 2.
    CSample late(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
    static_cast<CGen4CSSampleInstruction&>(late.I()).SetAddressOffsetImmediate(1, 0, 0);
    SRun rl;
    EXPECT_TRUE(rl.Convert(late.I(), 2).empty());
    CSample other(Shape(static_cast<GEN4_CSIL_OPCODE>(119), 2, 8));
    ASSERT_EQ(1u, other.status);
    EXPECT_TRUE(Map(other.I(), false).empty());
    EXPECT_EQ(0u, other.I().m_RegSourceCount);
    SRun ro;
    EXPECT_TRUE(ro.Convert(other.I(), 2).empty());
}

TEST(LIRGen6CSSample, ValuesInPlaceAreNotMoved)
{
    // v (source 1, register slot 1) was computed into m2: only u is moved.
    CSample s(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
    s.I().m_DirectMRFSlotMask[0] = 0x2;
    SRun r;
    EXPECT_EQ((Lines{"mov (8) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, Q1 }",
                     "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x04410205 { Align1, Q1 }"}),
              r.Convert(s.I()));
}

// Once the allocator drops the sources written in place, the later sources take their slots; the
// mask still names the slots they had, so only the placed parameter loses its move.
TEST(LIRGen6CSSample, DroppedSourcesLeaveTheOthersMoved)
{
    struct Case
    {
        unsigned int width;
        uint32_t mask;
        Lines lines;
    };
    // u from r2 (r2, r3 at sixteen channels), v from r3 (r4, r5); no header, m1 first.
    const Case cases[] = {
        {8, 0x1,
         {"mov (8) m2.0<1>:ud r3.0<8;8,1>:ud { Align1, Q1 }",
          "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x04410205 { Align1, Q1 }"}},
        // mlen 4, rlen 8, SIMD16 sample: 4 << 25 | 8 << 20 | 2 << 16 | 2 << 8 | 5.
        {16, 0x3,
         {"mov (16) m3.0<1>:ud r4.0<8;8,1>:ud { Align1, H1 }",
          "send (16) r20.0<1>:uw m1.0<8;8,1>:uw 0x02 0x08820205 { Align1, H1 }"}},
        {16, 0xC,
         {"mov (16) m1.0<1>:ud r2.0<8;8,1>:ud { Align1, H1 }",
          "send (16) r20.0<1>:uw m1.0<8;8,1>:uw 0x02 0x08820205 { Align1, H1 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(Shape(GEN4_CSIL_MSG_SAMPLE, 2, c.width));
        s.I().m_DirectMRFSlotMask[0] = c.mask;
        s.I().RemoveUnusedRegSources();
        SRun r;
        EXPECT_EQ(c.lines, r.Convert(s.I())) << c.width << " " << c.mask;
    }
}

TEST(LIRGen6CSSample, ModifiersActOnTheParameterValue)
{
    // Float parameters with a modifier move as F: u = -0.75 negated samples at 0.75 (the right
    // column); v = 0.25 negated clamps to the top row, -0.75 negated is the bottom row. A UD negate
    // of the bits would give the two's complement of the float, which is no coordinate.
    {
        CSample s(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
        s.I().SetAddressNegate(true);
        SRun r;
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f -r2.0<8;8,1>:f { Align1, Q1 }",
                         "mov (8) m2.0<1>:f -r3.0<8;8,1>:f { Align1, Q1 }",
                         "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x04410205 { Align1, Q1 }"}),
                  r.Convert(s.I()));
        eutest::CEUMachine m(8);
        eutest::SEUTexture t;
        t.Width = 2;
        t.Height = 2;
        t.Texels = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f, 11.0f, 0.0f, 0.0f, 0.0f};
        m.SetTexture(5, t);
        for (unsigned int k = 0; k < 8; ++k)
        {
            m.SetGrfFloat(2, k, -0.75f);
            m.SetGrfFloat(3, k, k < 4 ? 0.25f : -0.75f);
        }
        ASSERT_TRUE(r.run.Run(m));
        for (unsigned int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(Bits(0.75f), m.Sends()[0].PayloadDword(0, k)) << k;
            // Top row (red 1) below channel 4, bottom row (red 11) from it on.
            EXPECT_EQ(k < 4 ? 0.0f : 10.0f, m.GrfFloat(20, k) - 1.0f) << k;
        }
    }
    {
        // The reference takes the reference modifiers, the coordinates the address ones:
        // 1.0 negated is -1.0 (0xBF800000).
        CSample s(Shape(GEN4_CSIL_MSG_SAMPLE_C, 1, 8));
        s.I().SetReferenceNegate(true);
        s.I().SetAddressAbsolute(true);
        SRun r;
        EXPECT_EQ((Lines{"mov (8) m1.0<1>:f (abs)r2.0<8;8,1>:f { Align1, Q1 }",
                         "mov (8) m2.0<1>:ud 0x00000000:ud { Align1, Q1 }",
                         "mov (8) m3.0<1>:ud 0x00000000:ud { Align1, Q1 }",
                         "mov (8) m4.0<1>:ud 0x00000000:ud { Align1, Q1 }",
                         "mov (8) m5.0<1>:f -r3.0<8;8,1>:f { Align1, Q1 }",
                         "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x0A413205 { Align1, Q1 }"}),
                  r.Convert(s.I()));
        eutest::CEUMachine m(8);
        eutest::SEUTexture t;
        t.Width = 1;
        t.Height = 1;
        t.Texels = {1.0f, 2.0f, 3.0f, 4.0f};
        m.SetTexture(5, t);
        for (unsigned int k = 0; k < 8; ++k)
        {
            m.SetGrfFloat(2, k, -0.5f);
            m.SetGrfFloat(3, k, 1.0f);
        }
        ASSERT_TRUE(r.run.Run(m));
        for (unsigned int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(Bits(0.5f), m.Sends()[0].PayloadDword(0, k)) << k;
            EXPECT_EQ(0xBF800000u, m.Sends()[0].PayloadDword(4, k)) << k;
        }
    }
    {
        // Texel-load coordinates stay integers: a negated coordinate moves as D (3 becomes -3).
        CSample s(Shape(GEN4_CSIL_MSG_LD, 1, 8));
        s.I().SetAddressNegate(true);
        SRun r;
        const Lines lines = r.Convert(s.I());
        ASSERT_EQ(5u, lines.size());
        EXPECT_EQ("mov (8) m1.0<1>:d -r2.0<8;8,1>:d { Align1, Q1 }", lines[0]);
        EXPECT_EQ("mov (8) m4.0<1>:d -r3.0<8;8,1>:d { Align1, Q1 }", lines[3]);
        eutest::CEUMachine m(8);
        // The interpreter's sampler reads float coordinates; the payload is what is checked.
        m.SetResponder(2, [](const eutest::SEUSend&, std::vector<uint32_t>&, std::string&) { return true; });
        for (unsigned int k = 0; k < 8; ++k)
        {
            m.SetGrfDword(2, k, 3 + k);
            m.SetGrfDword(3, k, 1);
        }
        ASSERT_TRUE(r.run.Run(m));
        for (unsigned int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(static_cast<uint32_t>(-static_cast<int32_t>(3 + k)), m.Sends()[0].PayloadDword(0, k)) << k;
            EXPECT_EQ(0xFFFFFFFFu, m.Sends()[0].PayloadDword(3, k)) << k;
        }
    }
}

TEST(LIRGen6CSSample, FoldingAppliesTheParametersModifiers)
{
    struct Case
    {
        const char* what;
        GEN4_CSIL_OPCODE opcode;
        bool addressNegate, addressAbsolute, referenceNegate, referenceAbsolute;
        unsigned int position;
        std::vector<uint32_t> constants; // the registers of the position
        bool folded;
        uint32_t bits;
    };
    const Case cases[] = {
        {"2.0, absolute and negate", GEN4_CSIL_MSG_SAMPLE, true, true, false, false, 0, {Bits(2.0f), Bits(2.0f)}, true,
         Bits(-2.0f)},
        {"-3.0, absolute", GEN4_CSIL_MSG_SAMPLE, false, true, false, false, 1, {Bits(-3.0f), Bits(-3.0f)}, true,
         Bits(3.0f)},
        {"reference -3.0, reference absolute", GEN4_CSIL_MSG_SAMPLE_C, true, false, false, true, 2,
         {Bits(-3.0f), Bits(-3.0f)}, true, Bits(3.0f)},
        {"coordinate beside a negated reference", GEN4_CSIL_MSG_SAMPLE_C, false, false, true, false, 0,
         {Bits(0.5f), Bits(0.5f)}, true, Bits(0.5f)},
        {"integer coordinate 5, negate", GEN4_CSIL_MSG_LD, true, false, false, false, 0, {5, 5}, true, 0xFFFFFFFBu},
        {"halves differ", GEN4_CSIL_MSG_SAMPLE, false, false, false, false, 0, {Bits(1.0f), Bits(2.0f)}, false, 0},
    };
    for (const Case& c : cases)
    {
        CSample s(Shape(c.opcode, 2, 16));
        s.I().SetAddressNegate(c.addressNegate);
        s.I().SetAddressAbsolute(c.addressAbsolute);
        s.I().SetReferenceNegate(c.referenceNegate);
        s.I().SetReferenceAbsolute(c.referenceAbsolute);
        CGen4RegImmedMap* constants = nullptr;
        ASSERT_EQ(1u, CGen4RegImmedMap::Create(constants));
        for (unsigned int k = 0; k < c.constants.size(); ++k)
        {
            ASSERT_EQ(1u, constants->SetRegisterImmedMapping(2 + 2 * c.position + k, c.constants[k]));
        }
        CGen4LIRInstruction* replacement = nullptr;
        EXPECT_EQ(1u, s.I().ConstantFolding(replacement, nullptr, constants)) << c.what;
        CGen4RegImmedMap::Delete(constants);
        EXPECT_EQ(nullptr, replacement);
        ASSERT_EQ(c.folded, s.I().IsImmediatePosition(c.position)) << c.what;
        if (c.folded)
        {
            EXPECT_EQ(c.bits, s.I().m_pImmediates[c.position]) << c.what;
            EXPECT_EQ(0u, s.I().m_pSourceSize[s.I().RegSource(c.position)]) << c.what;
        }
        for (unsigned int j = 0; j < s.I().m_RegSourceCount; ++j)
        {
            EXPECT_EQ(j == c.position && c.folded, s.I().IsImmediatePosition(j)) << c.what << " " << j;
        }
    }

    // A folded coordinate moves as its immediate, without modifiers.
    CSample s(Shape(GEN4_CSIL_MSG_SAMPLE, 1, 8));
    s.I().SetAddressNegate(true);
    CGen4RegImmedMap* constants = nullptr;
    ASSERT_EQ(1u, CGen4RegImmedMap::Create(constants));
    ASSERT_EQ(1u, constants->SetRegisterImmedMapping(2, Bits(0.5f)));
    CGen4LIRInstruction* replacement = nullptr;
    ASSERT_EQ(1u, s.I().ConstantFolding(replacement, nullptr, constants));
    CGen4RegImmedMap::Delete(constants);
    SRun r;
    EXPECT_EQ((Lines{"mov (8) m1.0<1>:ud 0xBF000000:ud { Align1, Q1 }",
                     "send (8) r20.0<1>:ud m1.0<8;8,1>:ud 0x02 0x02410205 { Align1, Q1 }"}),
              r.Convert(s.I()));
}

TEST(LIRGen6CSSample, PruneNarrowsOnlyMessagesWithAHeader)
{
    // Requested mask 7: a header. SIMD16, y (r22, r23) and w (r26, r27) dead: mask 5 (x, z), the
    // destination keeps r20, r21, r24, r25; header dword 0xA000 (y and w off), rlen 8 - 4;
    // mlen 1 + 2 + 2: 5 << 25 | 4 << 20 | header | 2 << 16.
    SShape shape = Shape(GEN4_CSIL_MSG_SAMPLE, 2, 16);
    shape.requestedMask = 7;
    CSample s(shape);
    CLIRBitSet live;
    live.Create(64);
    for (uint32_t reg : {20u, 25u})
    {
        live.Set(reg);
    }
    CLIRBitSet flags;
    s.I().Prune(live, flags);
    EXPECT_EQ(5u, s.I().GetChannelMask());
    EXPECT_EQ((std::vector<uint32_t>{20, 21, 24, 25}), s.Dest());
    SRun r;
    EXPECT_EQ((Lines{"mov (16) m2.0<1>:ud r2.0<8;8,1>:ud { Align1, H1 }",
                     "mov (16) m4.0<1>:ud r4.0<8;8,1>:ud { Align1, H1 }",
                     "mov (8) m1.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
                     "mov (1) m1.2<1>:d 0x0000A000:d { Align1, NoMask }",
                     "send (16) r20.0<1>:uw m1.0<8;8,1>:uw 0x02 0x0A4A0205 { Align1, H1 }"}),
              r.Convert(s.I()));

    // SIMD8 keeps a register for every channel: the mask narrows, the destination does not.
    SShape eight = Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8);
    eight.u = 1;
    CSample e(eight);
    CLIRBitSet live8;
    live8.Create(64);
    live8.Set(21);
    e.I().Prune(live8, flags);
    EXPECT_EQ(2u, e.I().GetChannelMask());
    EXPECT_EQ(4u, e.Dest().size());

    // Without a header nothing narrows, however few registers are live.
    CSample full(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 16));
    full.I().Prune(live, flags);
    EXPECT_EQ(15u, full.I().GetChannelMask());
    EXPECT_EQ(8u, full.Dest().size());
}

TEST(LIRGen6CSSample, SimdMaskCodes)
{
    struct Case
    {
        unsigned int width;
        uint32_t quarter;
        uint8_t flags;
        unsigned char code;
    };
    const Case cases[] = {
        {8, 0, 0, 3}, {8, 1, 0, 4}, {8, 2, 0, 5}, {8, 3, 0, 6}, {16, 0, 0, 1}, {16, 2, 0, 2}, {16, 1, 0, 0},
        {8, 0, SGen4LIRInstructionFlags::kNoMask, 0xEE},
    };
    for (const Case& c : cases)
    {
        CSample s(Shape(GEN4_CSIL_MSG_SAMPLE, 2, c.width));
        s.I().m_QuarterControl = c.quarter;
        s.I().m_Flags.Value = c.flags;
        CSimdMaskTable table;
        for (unsigned int reg = 0; reg < 30; ++reg)
        {
            table.SetElement(reg, 0xEE);
        }
        s.I().UpdateRegDestinationSimdMaskTable(0, table);
        for (uint32_t reg : s.Dest())
        {
            EXPECT_EQ(c.code, table.GetElement(reg)) << c.width << " " << c.quarter << " r" << reg;
        }
        EXPECT_EQ(0xEE, table.GetElement(19));
    }
}

TEST(LIRGen6CSSample, KeysAndGlobalNumbering)
{
    CSample a(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
    CSample b(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
    const std::vector<uint8_t> ka = lirtest::KeyBytes(*a.i);
    ASSERT_EQ(sizeof(SGen4CSSampleValueNumberingHashKey), ka.size());
    EXPECT_EQ(ka, lirtest::KeyBytes(*b.i));
    SGen4CSSampleValueNumberingHashKey key;
    memcpy(&key, ka.data(), sizeof(key));
    EXPECT_EQ(GEN4_LIR_CS_SAMPLE, key.Type);
    EXPECT_EQ(static_cast<uint32_t>(GEN4_CSIL_MSG_SAMPLE), key.Opcode);
    EXPECT_EQ(1u, key.ChannelRegisterCount);
    EXPECT_EQ(5u, key.ResourceIndex);
    EXPECT_EQ(2u, key.SamplerIndex);
    EXPECT_EQ(15u, key.ChannelMask);

    b.I().SetSamplerIndex(3);
    EXPECT_NE(ka, lirtest::KeyBytes(*b.i));
    SShape offset = Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8);
    offset.r = 1;
    CSample c(offset);
    const std::vector<uint8_t> kc = lirtest::KeyBytes(*c.i);
    memcpy(&key, kc.data(), sizeof(key));
    const int64_t offsetR = key.Offsets[2]; // the key is packed
    EXPECT_EQ(1, offsetR);
    CSample d(Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8));
    d.I().SetReferenceNegate(true);
    EXPECT_NE(ka, lirtest::KeyBytes(*d.i));

    // A SIMD8 reply narrowed by pruning keeps its registers: no global numbering then.
    EXPECT_TRUE(a.I().SupportsGlobalValueNumbering());
    SShape narrowed = Shape(GEN4_CSIL_MSG_SAMPLE, 2, 8);
    narrowed.requestedMask = 7;
    CSample e(narrowed);
    CLIRBitSet live;
    live.Create(64);
    live.Set(20);
    CLIRBitSet flags;
    e.I().Prune(live, flags);
    ASSERT_EQ(1u, e.I().GetChannelMask());
    EXPECT_FALSE(e.I().SupportsGlobalValueNumbering());
}

} // namespace
