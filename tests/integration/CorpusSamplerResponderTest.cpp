// The corpus runs' sampler responder on the EU interpreter: an eight-pixel sample of the fake texture
// answers the pixels the send runs and leaves the others' response registers as they were, as a
// value held there for a pixel that did not take the branch must stay.
#include "tests/eu/EUTestSupport.h"
#include "tests/integration/support/CorpusProgram.h"

#include <gtest/gtest.h>

#include <map>

using namespace G4HDL;
using namespace eutest;
using corpustest::SCorpusTexture;

namespace
{

class CorpusSamplerResponder : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(CorpusSamplerResponder, APixelTheSendLeavesOffKeepsItsResponseRegisters)
{
    const uint32_t core = GetParam();
    const struct
    {
        const char* name;
        uint32_t dispatch;
        bool predicated; // the send runs where f0.0 holds (pixels 0, 2, 4 and 6)
    } cases[] = {
        {"every pixel", 0xFF, false},
        {"pixels 4-7 not dispatched", 0x0F, false},
        {"odd pixels off by the predicate", 0xFF, true},
    };
    const SCorpusTexture texture = SCorpusTexture::Pattern(4, 4);
    const std::map<unsigned, SCorpusTexture> textures = {{0, texture}};
    constexpr float kHeld = -7.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k{core};
        CEUMachine machine{core};
        machine.SetFaultOnUnwrittenRead(true);
        machine.SetDispatchMask(c.dispatch);
        machine.SetFlag(0, 0x55);
        machine.SetResponder(corpustest::kSamplerFunction, corpustest::SamplerResponder(core, textures, {{0, 0}}));
        // u in m1, v in m2 (every pixel), then a sample: eight pixels, message length 2, response 4.
        k.Op(EU_OPCODE_MOV, 8, M(1), R(2)).NoMask();
        k.Op(EU_OPCODE_MOV, 8, M(2), R(3)).NoMask();
        const uint32_t descriptor = (2u << 25) | (4u << 20) | (1u << 16);
        auto send = k.Send(8, R(6), 1, corpustest::kSamplerFunction, descriptor);
        if (c.predicated)
        {
            send.Pred();
        }
        EndThread(k, core);
        machine.SetGrf(0, {0, 0, 0, 0, 0, 0, 0, 0});
        for (unsigned p = 0; p < 8; ++p)
        {
            // Pixel p samples texel (p % 4, p / 4).
            machine.SetGrfFloat(2, p, SCorpusTexture::Centre(p % 4, 4));
            machine.SetGrfFloat(3, p, SCorpusTexture::Centre(p / 4, 4));
            for (unsigned r = 6; r < 10; ++r)
            {
                machine.SetGrfFloat(r, p, kHeld);
            }
        }
        ASSERT_TRUE(Ran(machine, k));
        const uint32_t ran = c.predicated ? (c.dispatch & 0x55u) : c.dispatch;
        for (unsigned p = 0; p < 8; ++p)
        {
            for (unsigned ch = 0; ch < 4; ++ch)
            {
                const float expected = ((ran >> p) & 1) != 0 ? texture.texels[(p / 4) * 4 + p % 4][ch] : kHeld;
                EXPECT_FLOAT_EQ(expected, machine.GrfFloat(6 + ch, p)) << "pixel " << p << " channel " << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RenderCores, CorpusSamplerResponder, ::testing::Values(7u, 8u), CoreName);

} // namespace
