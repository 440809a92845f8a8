// The generation 4 sampler-state builder: each field of the four-dword template from a HAL sampler,
// the ranges outside which the template keeps its value, the cached image of a type-0 sampler, and the
// workarounds that change the result (17.5 cube addressing, 17.7 maximum LOD, 20.1 chroma key).
#include "GHAL3D/core/SamplerState.h"
#include "tests/state/support/TestGen4StateProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace stateTest
{
namespace
{

// Builds sampler commands on a render core 7 context. Tests change the HAL sampler, call
// SetSamplerStateCommand and read the result through d; Template() gives the values a field falls
// back to.
struct SamplerFixture : ::testing::Test
{
    void SetUp() override
    {
        context = factory.Make(7);
        ASSERT_NE(context, nullptr);
        p = CGen4ContextFactory::ProcessorOf(context);
        // Points into the current context's own command, so each call's result can be read without
        // fetching the pointer again.
        d = p->GetGen4Context()->Hw.SamplerState.Dw;
        ASSERT_EQ(CSamplerState::Create(1, sampler), RETVAL_SUCCESS); // type 1: built every time
    }
    void TearDown() override
    {
        CSamplerState::Delete(sampler);
        CContext::Delete(context);
    }
    // The processor's hardware template, apart from the context's copy that the builder writes.
    const uint32_t* Template() const { return p->GetHardwareTemplate()->Hw.SamplerState.Dw; }

    CGen4ContextFactory factory;
    CContext* context = nullptr;
    CTestGen4StateProcessor* p = nullptr;
    uint32_t* d = nullptr;
    CSamplerState* sampler = nullptr;
};

TEST_F(SamplerFixture, FiltersModesAndLevels)
{
    sampler->m_MinFilter = 2;
    sampler->m_MagFilter = 0;
    sampler->m_MipFilter = 2;
    sampler->m_ShadowFunction = 3;
    sampler->m_AddressModeU = 3;
    sampler->m_AddressModeV = 4;
    sampler->m_AddressModeW = 1;
    sampler->m_MinLod = 1.5f;
    sampler->m_MaxLod = 12.25f;
    sampler->m_BaseMipLevel = 13;
    sampler->m_LodBias = -1.5f;
    // The third argument selects cube addressing; the last two are the monochrome filter sizes.
    p->SetSamplerStateCommand(sampler, false, 0, 0);
    EXPECT_EQ(GetField(d[0], 31, 31), 0u);
    EXPECT_EQ(GetField(d[0], 14, 16), 2u);
    EXPECT_EQ(GetField(d[0], 17, 19), 0u);
    EXPECT_EQ(GetField(d[3], 13, 18), 0b010101u); // minification rounding only
    // The HAL values are translated, not copied: mip filter 2 becomes 3, shadow function 3 becomes
    // 6, and address modes 3, 4 and 1 become 4, 5 and 1.
    EXPECT_EQ(GetField(d[0], 20, 21), 3u);
    EXPECT_EQ(GetField(d[0], 0, 2), 6u);
    EXPECT_EQ(GetField(d[1], 6, 8), 4u); // s
    EXPECT_EQ(GetField(d[1], 3, 5), 5u); // t
    EXPECT_EQ(GetField(d[1], 0, 2), 1u); // r
    EXPECT_EQ(GetField(d[1], 9, 9), 1u);
    // Levels of detail are stored in 64ths: 1.5 * 64 = 96, and 12.25 * 64 = 784 below.
    EXPECT_EQ(GetField(d[1], 22, 31), 96u);
    EXPECT_EQ(GetField(d[1], 12, 21), 784u);
    // 13 is accepted as a base level; the next test shows that 14 is not.
    EXPECT_EQ(GetField(d[0], 22, 26), 13u);
    // The bias is signed, in 64ths as well: -1.5 * 64 = -96, and 2048 - 96 = 1952, or 0x7A0.
    EXPECT_EQ(GetField(d[0], 3, 13), 0x7A0u); // -96 in 11 bits
}

// Values outside the capability ranges leave the template's field.
TEST_F(SamplerFixture, OutOfRangeValuesKeepTheTemplate)
{
    // A bias of 20 would be 1280 in 64ths, more than the 1023 an 11-bit signed field holds. The
    // maximum LOD of 13.5 would fit its field as 864, so there the range decides and not the
    // width.
    sampler->m_LodBias = 20.0f;
    sampler->m_MinLod = -1.0f;
    sampler->m_MaxLod = 13.5f;
    sampler->m_BaseMipLevel = 14;
    sampler->m_MaxAnisotropy = 17;
    // One call covers all five values, since each has a field of its own and is rejected on its
    // own.
    p->SetSamplerStateCommand(sampler, false, 0, 0);
    EXPECT_EQ(GetField(d[0], 3, 13), GetField(Template()[0], 3, 13));
    EXPECT_EQ(GetField(d[1], 22, 31), GetField(Template()[1], 22, 31));
    EXPECT_EQ(GetField(d[1], 12, 21), GetField(Template()[1], 12, 21));
    EXPECT_EQ(GetField(d[0], 22, 26), GetField(Template()[0], 22, 26));
    EXPECT_EQ(GetField(d[3], 19, 21), GetField(Template()[3], 19, 21));
}

TEST_F(SamplerFixture, Anisotropy)
{
    // The field is (n - 1) / 2 rounded down: 3 and 4 give 1, 5 gives 2, 15 and 16 give 7. Even the
    // lowest value, 1, gives 0 and does not wrap.
    const uint32_t cases[][2] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {15, 7}, {16, 7}};
    for (const auto& c : cases)
    {
        sampler->m_MaxAnisotropy = c[0];
        p->SetSamplerStateCommand(sampler, false, 0, 0);
        EXPECT_EQ(GetField(d[3], 19, 21), c[1]) << c[0];
    }
}

TEST_F(SamplerFixture, ChromaKeyAndMonochromeFilter)
{
    sampler->m_ChromaKeyEnable = 1;
    sampler->m_ChromaKeyIndex = 2;
    sampler->m_ChromaKeyMode = 2;
    sampler->m_MinFilter = 5;
    sampler->m_MagFilter = 5;
    // The sizes 3 and 8 aim at two fields of three bits. 3 fits, while 8 would need a fourth bit.
    p->SetSamplerStateCommand(sampler, false, 3, 8);
    EXPECT_EQ(GetField(d[3], 25, 25), 1u);
    EXPECT_EQ(GetField(d[3], 23, 24), 2u);
    EXPECT_EQ(GetField(d[3], 22, 22), 1u);
    EXPECT_EQ(GetField(d[0], 14, 16), 6u);
    EXPECT_EQ(GetField(d[3], 26, 28), 3u);
    EXPECT_EQ(GetField(d[3], 29, 31), GetField(Template()[3], 29, 31)); // 8 is beyond the range

    // The workaround is switched on for the existing context and counts from the next build on. It
    // turns the key off although the sampler still asks for it.
    factory.client.SetWorkaround(20, 1);
    p->SetSamplerStateCommand(sampler, false, 3, 7);
    EXPECT_EQ(GetField(d[3], 25, 25), 0u);
    EXPECT_EQ(GetField(d[3], 29, 31), 7u);
}

TEST_F(SamplerFixture, Workaround17_5ClampsCubeAddressing)
{
    factory.client.SetWorkaround(17, 5);
    sampler->m_AddressModeU = 1;
    p->SetSamplerStateCommand(sampler, true, 0, 0);
    EXPECT_EQ(GetField(d[1], 9, 9), 0u);
    // Three fields of three bits, each holding 3: all directions are clamped, whatever the
    // sampler's own modes are.
    EXPECT_EQ(GetField(d[1], 0, 8), 0b011011011u);
    p->SetSamplerStateCommand(sampler, false, 0, 0);
    // Under the workaround bit 9 stays clear for other textures too, while the sampler's own mode
    // 1 is used again.
    EXPECT_EQ(GetField(d[1], 9, 9), 0u);
    EXPECT_EQ(GetField(d[1], 6, 8), 1u);
}

TEST_F(SamplerFixture, Workaround17_7ZeroesASmallMaximumLod)
{
    factory.client.SetWorkaround(17, 7);
    sampler->m_MipFilter = 1;
    sampler->m_MaxLod = 0.25f;
    // The workaround needs both mip filter 1 and a maximum below 0.5. The limit itself is kept, as
    // 0.5 * 64 = 32, and with mip filter 2 the small 0.25 is kept as 16.
    p->SetSamplerStateCommand(sampler, false, 0, 0);
    EXPECT_EQ(GetField(d[1], 12, 21), 0u);
    sampler->m_MaxLod = 0.5f;
    p->SetSamplerStateCommand(sampler, false, 0, 0);
    EXPECT_EQ(GetField(d[1], 12, 21), 32u);
    sampler->m_MipFilter = 2;
    sampler->m_MaxLod = 0.25f;
    p->SetSamplerStateCommand(sampler, false, 0, 0);
    EXPECT_EQ(GetField(d[1], 12, 21), 16u);
}

// A type-0 sampler keeps its image: a later change of the sampler is not seen, the workaround and
// monochrome steps still apply; a null sampler leaves the reset template.
TEST_F(SamplerFixture, TypeZeroSamplersKeepTheirImage)
{
    // A sampler of its own, because the fixture's is of type 1 and gets no cached image.
    CSamplerState* kept = nullptr;
    ASSERT_EQ(CSamplerState::Create(0, kept), RETVAL_SUCCESS);
    kept->m_MaxAnisotropy = 16;
    p->SetSamplerStateCommand(kept, false, 0, 0);
    ASSERT_NE(kept->m_pEncodedSampler, nullptr);
    // All 16 bytes, the four dwords of the command, are kept.
    EXPECT_EQ(std::memcmp(kept->m_pEncodedSampler, d, 16), 0);
    kept->m_MaxAnisotropy = 2;
    p->SetSamplerStateCommand(kept, false, 0, 0);
    // 7 is the encoding of 16. Had the sampler been read again, its new value of 2 would have
    // given 0.
    EXPECT_EQ(GetField(d[3], 19, 21), 7u);

    p->SetSamplerStateCommand(sampler, false, 0, 0);
    EXPECT_EQ(sampler->m_pEncodedSampler, nullptr);
    p->SetSamplerStateCommand(nullptr, false, 0, 0);
    // The call before left the fixture sampler's values in the command, so equality with the
    // template shows that a null sampler resets it.
    EXPECT_EQ(std::memcmp(d, Template(), 16), 0);
    CSamplerState::Delete(kept);
}

} // namespace
} // namespace stateTest
