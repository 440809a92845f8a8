// Hardware capability blocks per render core, their workaround patches, and the vector-float encoder.
#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/hdl/G6HardwareCapabilities.h"
#include "tests/hal/support/TestClient.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{

// Checks the constant capability blocks of each generation, then the copies that the
// InitializeCaps functions build from them and patch according to the client's workaround bits.
// The blocks are mostly arrays of 32-bit words, so the tests compare ranges by index or with
// memcmp, and a shifted field shows up as a wrong value. Expected bytes come from FromHex and URB
// entry lists from List. Further tests cover the packing of four floats into one dword and the
// path from an API format through its hardware code to its capability row.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    // Two digits make one byte, and a lone last digit is dropped because i + 1 must still be
    // inside the string: "0e0" gives the single byte 0x0e.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Bytes 52-169 of the generation 5.75 kernel block.
const char* kKernelTail575 = "0000000100000002000000040000000800000010000000200e0000000f000000000000000000000"
                             "10000000200000004000000080200"
                             "00000080ffffffffffffff7f0000000000000004000000002000008000004000000003000300000"
                             "00200000004000000080000000200"
                             "00000100000004000000";

// Takes the length from the block itself and copies that many words, so a wrong length word fails
// the comparison just as a wrong entry does.
std::vector<uint32_t> List(const G4HDL::S3DHardwareCapabilities& caps)
{
    const uint32_t n = caps.Words[G4HDL::HWCAPS_VS_URB_ENTRY_LIST_LENGTH];
    return std::vector<uint32_t>(&caps.Words[G4HDL::HWCAPS_VS_URB_ENTRY_LIST],
                                 &caps.Words[G4HDL::HWCAPS_VS_URB_ENTRY_LIST + n]);
}

} // namespace

TEST(KernelCapabilities, BlocksByteForByte)
{
    const std::vector<uint8_t> tail = FromHex(kKernelTail575);
    // The later memcmp calls use tail.size() as their length, so a shortened string would quietly
    // compare less. 118 bytes from offset 52 end at byte 169.
    ASSERT_EQ(118u, tail.size());
    // Thirteen words are 52 bytes, which is where the tail begins, so the two comparisons together
    // cover bytes 0 to 169 without a gap.
    const uint32_t words575[13] = {8, 480, 128, 16, 16, 2, 3, 12, 12, 6, 0, 4, 32};
    const uint32_t words6[13] = {8, 640, 128, 128, 24, 2, 3, 12, 16, 5, 0, 2, 32};

    const GHAL3D::S3DKernelHardwareCapabilities& k575 = G4HDL::g_cGen5_75HwCaps.Kernel;
    const GHAL3D::S3DKernelHardwareCapabilities& k6 = G6HDL::g_cHwCaps.Kernel;
    const uint8_t* b575 = reinterpret_cast<const uint8_t*>(&k575);
    const uint8_t* b6 = reinterpret_cast<const uint8_t*>(&k6);
    EXPECT_EQ(0, memcmp(words575, b575, sizeof(words575)));
    EXPECT_EQ(0, memcmp(words6, b6, sizeof(words6)));
    EXPECT_EQ(0, memcmp(tail.data(), b575 + 52, tail.size()));
    // Generation 6 differs from it in bytes 104 and 140 only.
    std::vector<uint8_t> tail6 = tail;
    // Offsets are given within the block; taking away 52 turns them into tail positions 52 and 88.
    tail6[104 - 52] = 0;
    tail6[140 - 52] = 0;
    EXPECT_EQ(0, memcmp(tail6.data(), b6 + 52, tail6.size()));

    // The compaction byte: 3 on render cores 6 and 7, 0 on 3 and 4.
    EXPECT_EQ(0, G4HDL::g_cGen4_0HwCaps.Kernel.CompactionFlags);
    EXPECT_EQ(0, G4HDL::g_cGen4_5HwCaps.Kernel.CompactionFlags);
    EXPECT_EQ(3, G4HDL::g_cGen5_5HwCaps.Kernel.CompactionFlags);
    EXPECT_EQ(3, k575.CompactionFlags);
}

TEST(HardwareCapabilities, ConfigurationWords)
{
    const uint32_t values[7] = {8192, 8192, 16, 16, 512, 2048, 8192};
    // The same seven values sit at different indices in the two layouts. The first, at word 17 for
    // generation 5.75, is at word 27 for generation 6, while the fourth is at word 4 in both.
    const uint32_t g4[7] = {17, 18, 13, 4, 19, 20, 23};
    const uint32_t g6[7] = {27, 28, 14, 4, 29, 30, 33};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(values[i], G4HDL::g_cGen5_75HwCaps.Words[g4[i]]);
        EXPECT_EQ(values[i], G6HDL::g_cHwCaps.Words[g6[i]]);
    }
    EXPECT_EQ(32u << 20, G6HDL::g_cHwCaps.Words[153]);
    const std::vector<uint32_t> list575 = {8, 12, 16, 32, 64, 96, 128, 168, 192, 224, 256};
    EXPECT_EQ(list575, List(G4HDL::g_cGen5_75HwCaps));
    // The list keeps its eleven entries on the smaller cores, with larger sizes held at the core's
    // limit: 32 here, 64 for generation 5.5 below.
    const std::vector<uint32_t> list45 = {8, 12, 16, 32, 32, 32, 32, 32, 32, 32, 32};
    EXPECT_EQ(list45, List(G4HDL::g_cGen4_5HwCaps));
    const std::vector<uint32_t> list55 = {8, 12, 16, 32, 64, 64, 64, 64, 64, 64, 64};
    EXPECT_EQ(list55, List(G4HDL::g_cGen5_5HwCaps));
    // These are words 61 to 75. Words 64 to 69, which the workaround test below watches, are the
    // fourth to ninth values: 1, 32, 1, 32, 1, 16.
    const uint32_t ranges[15] = {4, 1, 72, 1, 32, 1, 32, 1, 16, 1, 48, 1, 72, 2, 2};
    EXPECT_EQ(0, memcmp(ranges, &G4HDL::g_cGen5_75HwCaps.Words[61], sizeof(ranges)));
}

TEST(HardwareCapabilities, Gen5_75PatchesInOrder)
{
    // The first row is the unpatched block. {19, 2} turns the list's 224 into 192 and {21, 1}
    // turns 96 and 128 into 64. {19, 4} sets words 65, 67 and 69 to 1, while {40, 3} sets words 64
    // and 66 to 2. The paired rows show that the patches add up, as they touch different words.
    struct Row
    {
        std::vector<std::pair<int, int>> bits;
        std::vector<uint32_t> list;
        uint32_t words64to69[6];
    } rows[] = {
        {{}, {8, 12, 16, 32, 64, 96, 128, 168, 192, 224, 256}, {1, 32, 1, 32, 1, 16}},
        {{{19, 2}}, {8, 12, 16, 32, 64, 96, 128, 168, 192, 192, 256}, {1, 32, 1, 32, 1, 16}},
        {{{21, 1}}, {8, 12, 16, 32, 64, 64, 64, 168, 192, 224, 256}, {1, 32, 1, 32, 1, 16}},
        {{{19, 2}, {21, 1}}, {8, 12, 16, 32, 64, 64, 64, 168, 192, 192, 256}, {1, 32, 1, 32, 1, 16}},
        {{{19, 4}}, {8, 12, 16, 32, 64, 96, 128, 168, 192, 224, 256}, {1, 1, 1, 1, 1, 1}},
        {{{40, 3}}, {8, 12, 16, 32, 64, 96, 128, 168, 192, 224, 256}, {2, 32, 2, 32, 1, 16}},
        {{{19, 4}, {40, 3}}, {8, 12, 16, 32, 64, 96, 128, 168, 192, 224, 256}, {2, 1, 2, 1, 1, 1}},
    };
    for (const Row& r : rows)
    {
        // A new client per row keeps the bits of one row out of the next.
        halTest::CTestClient client;
        for (const auto& bit : r.bits)
        {
            client.SetWorkaround(bit.first, bit.second);
        }
        G4HDL::S3DHardwareCapabilities hw;
        G4HDL::S3DSurfaceCapabilities surface;
        G4HDL::S3DIzTable iz;
        G4HDL::InitializeCapsGen5_75(&client, &hw, &surface, &iz);
        EXPECT_EQ(r.list, List(hw));
        EXPECT_EQ(0, memcmp(r.words64to69, &hw.Words[64], sizeof(r.words64to69)));
        // The surface capabilities and the IZ table must equal their constants in each row, so
        // none of these workarounds may reach them.
        EXPECT_EQ(0, memcmp(&surface, &G4HDL::g_cGen5_75SurfaceCaps, sizeof(surface)));
        EXPECT_EQ(0, memcmp(&iz, &G4HDL::g_cGen4IZTable, sizeof(iz)));
    }
}

TEST(HardwareCapabilities, Gen4_0AndGen6Patches)
{
    halTest::CTestClient client;
    G4HDL::S3DHardwareCapabilities hw4;
    G4HDL::InitializeCapsGen4_0(&client, &hw4, nullptr, nullptr);
    EXPECT_EQ(0, memcmp(&hw4, &G4HDL::g_cGen4_0HwCaps, sizeof(hw4)));
    // The same client and block are used again: the second call must rebuild the list, now with
    // each entry above 16 held at 16.
    client.SetWorkaround(13, 5);
    G4HDL::InitializeCapsGen4_0(&client, &hw4, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{8, 12, 16, 16, 16, 16, 16, 16, 16, 16, 16}), List(hw4));

    // Byte 0 marks the row without a workaround. Against it, {47, 4} lowers word 88 from 60 to 29,
    // {47, 1} raises words 97 and 99 from 4 to 6, and {22, 2} lowers words 98 and 100 from 80 to
    // 24.
    struct Row
    {
        int byte, bit;
        uint32_t w88, w97, w98, w99, w100;
    } rows[] = {{0, 0, 60, 4, 80, 4, 80},
                {47, 4, 29, 4, 80, 4, 80},
                {47, 1, 60, 6, 80, 6, 80},
                {22, 2, 60, 4, 24, 4, 24}};
    for (const Row& r : rows)
    {
        halTest::CTestClient c6;
        if (r.byte != 0)
        {
            c6.SetWorkaround(r.byte, r.bit);
        }
        G6HDL::S3DHardwareCapabilities hw;
        G6HDL::InitializeCapsGen6(&c6, &hw, nullptr, nullptr);
        EXPECT_EQ(r.w88, hw.Words[88]);
        EXPECT_EQ(r.w97, hw.Words[97]);
        EXPECT_EQ(r.w98, hw.Words[98]);
        EXPECT_EQ(r.w99, hw.Words[99]);
        EXPECT_EQ(r.w100, hw.Words[100]);
    }
}

TEST(RestrictedVectorFloat, EncodesAndRefuses)
{
    uint32_t packed = 0xDEADBEEF;
    // Each float becomes one byte: sign, three exponent bits biased by 3, four mantissa bits. The
    // first value goes in the lowest byte. So 1.0 is 0x30, 0.5 is 0x20, -2.0 is 0xC0 and 0.0 is
    // 0x00.
    EXPECT_TRUE(G4HDL::MakeRestrictedVec4f(1.0f, 0.5f, -2.0f, 0.0f, packed));
    EXPECT_EQ(0x00C02030u, packed);
    // The edges of the format: negative zero keeps its sign as 0x80, 0.1328125 is 0.125 * (1 +
    // 1/16) and gives 0x01, and 15.5 is 8 * (1 + 15/16) and gives 0x6F.
    EXPECT_TRUE(G4HDL::MakeRestrictedVec4f(-0.0f, 0.1328125f, 15.5f, 1.0f, packed));
    EXPECT_EQ(0x306F0180u, packed);

    // 0.125 and -0.125 would encode as 0x00 and 0x80, which already mean zero and negative zero.
    // 0.1, 0.0625 and the denormal 1e-40 lie below the smallest exponent and must not be rounded
    // to zero.
    const float refused[] = {0.125f, -0.125f, 16.0f, 0.1f, 0.0625f, 1e-40f};
    for (float value : refused)
    {
        SCOPED_TRACE(value);
        // The bad value comes second, after one that encodes, so an unchanged packed value shows
        // that no partial result is stored.
        packed = 0x12345678;
        EXPECT_FALSE(G4HDL::MakeRestrictedVec4f(1.0f, value, 1.0f, 1.0f, packed));
        EXPECT_EQ(0x12345678u, packed);
    }
}

// Unit thread ranges per generation: the widened ranges are generation 5.75's alone.
TEST(HardwareCapabilities, Gen4ThreadRangesPerGeneration)
{
    struct Row
    {
        const G4HDL::S3DHardwareCapabilities* caps;
        uint32_t vs, gs, clip, sf, wm;
    } rows[] = {{&G4HDL::g_cGen4_0HwCaps, 16, 2, 2, 24, 32},
                {&G4HDL::g_cGen4_5HwCaps, 16, 2, 2, 24, 40},
                {&G4HDL::g_cGen5_5HwCaps, 32, 2, 2, 24, 50},
                {&G4HDL::g_cGen5_75HwCaps, 72, 32, 16, 48, 72}};
    for (const Row& r : rows)
    {
        // Builds a label that differs per row, such as 1632 for generation 4.0 and 7272 for 5.75.
        SCOPED_TRACE(r.vs * 100 + r.wm);
        const uint32_t* w = r.caps->Words;
        EXPECT_EQ(r.vs, w[G4HDL::HWCAPS_VS_THREADS_MAX]);
        EXPECT_EQ(r.gs, w[G4HDL::HWCAPS_GS_THREADS_MAX]);
        EXPECT_EQ(r.clip, w[G4HDL::HWCAPS_CLIP_THREADS_MAX]);
        EXPECT_EQ(r.sf, w[G4HDL::HWCAPS_SF_THREADS_MAX]);
        EXPECT_EQ(r.wm, w[G4HDL::HWCAPS_WM_THREADS_MAX]);
        for (uint32_t min :
             {G4HDL::HWCAPS_VS_THREADS_MIN, G4HDL::HWCAPS_GS_THREADS_MIN, G4HDL::HWCAPS_CLIP_THREADS_MIN,
              G4HDL::HWCAPS_SF_THREADS_MIN, G4HDL::HWCAPS_WM_THREADS_MIN})
        {
            EXPECT_EQ(1u, w[min]);
        }
        // The setters' limits.
        EXPECT_EQ(16u, w[G4HDL::HWCAPS_VIEWPORT_COUNT]);
        EXPECT_EQ(17u, w[G4HDL::HWCAPS_VERTEX_BUFFER_COUNT]);
        // The words are unsigned, so the float limit and the negative one are read through typed
        // accessors and not straight from the array.
        EXPECT_EQ(7.5f, G4HDL::CapsFloat(*r.caps, G4HDL::HWCAPS_LINE_WIDTH_MAX));
        EXPECT_EQ(-8192, G4HDL::CapsSigned(*r.caps, G4HDL::HWCAPS_DRAWING_ORIGIN_MIN));
        EXPECT_EQ(r.caps == &G4HDL::g_cGen5_75HwCaps ? 4u : 1u, w[G4HDL::HWCAPS_WINDOWER_KERNEL_COUNT]);
    }
}

// The family converts with the generation 6 codes; its rows say what each converted format can do.
TEST(HardwareCapabilities, Gen4FormatRowsAndConversion)
{
    struct Row
    {
        uint32_t api, hardware;
        uint8_t vertexFetch, returns32, floatTarget;
    };
    const Row rows[] = {
        {5, 0x000, 1, 1, 1},  // 32-bit float RGBA: float render target
        {13, 0x040, 1, 1, 0}, // 96-bit float: fetched, never rendered to
        {29, 0x0D7, 1, 1, 0}, // 32-bit unsigned integer
        {40, 0x084, 1, 0, 0}, // 16-bit float RGBA
        {1, 0x197, 0, 0, 0},  // block-compressed: never fetched
    };
    // The conversion table is shared by the family, so one set of rows must hold for each of these
    // blocks.
    for (const G4HDL::S3DSurfaceCapabilities* caps :
         {&G4HDL::g_cGen4_0SurfaceCaps, &G4HDL::g_cGen4_5SurfaceCaps, &G4HDL::g_cGen5_75SurfaceCaps})
    {
        for (const Row& r : rows)
        {
            SCOPED_TRACE(r.api);
            // The hardware code is the index into Formats, so a wrong conversion stops the test
            // before an unrelated row is judged.
            ASSERT_EQ(r.hardware, G4HDL::g_cConvertSurfaceFormat[r.api]);
            const uint8_t* row = caps->Formats[r.hardware];
            EXPECT_EQ(r.vertexFetch, (row[0] >> 6) & 1);
            EXPECT_EQ(r.returns32, row[1] & 1);
            EXPECT_EQ(r.floatTarget, (row[2] >> 2) & 1);
        }
        EXPECT_EQ(0, caps->Formats[0x0FF][0]); // "no format"
    }
    // The four formats without alpha (sampled forms 233 to 236; their render-target forms with alpha
    // are 192, 193, 199, 200, the codes of API formats 88, 89, 80, 81).
    const uint32_t alphaless[4][2] = {{90, 233}, {91, 234}, {85, 235}, {86, 236}};
    // Each of these must give the same code through the table and through the vertex-fetch
    // conversion.
    for (const auto& a : alphaless)
    {
        EXPECT_EQ(a[1], G4HDL::g_cConvertSurfaceFormat[a[0]]);
        EXPECT_EQ(a[1], G4HDL::ConvertVertexFetchFormat(a[0]));
    }
    EXPECT_EQ(192u, G4HDL::g_cConvertSurfaceFormat[88]);
    EXPECT_EQ(199u, G4HDL::g_cConvertSurfaceFormat[80]);
    EXPECT_EQ(132u, G4HDL::ConvertVertexFetchFormat(53));
    // API format 168 converts to 0x0FF, the code whose row was checked above to have an empty
    // first byte.
    EXPECT_EQ(0x0FFu, G4HDL::ConvertVertexFetchFormat(168));
}
