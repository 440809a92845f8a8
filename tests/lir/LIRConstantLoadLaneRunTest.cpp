// The constant-load passes checked by running: each listing runs in the channel-serial lane model
// before and after the pass, and the outputs must agree and hold the constants worked out by hand.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LoadMergingFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

constexpr uint32_t kIndex = 3;

// Dword d of constant buffer b.
uint32_t ConstantWord(unsigned int b, unsigned int d)
{
    return 0x10000u * b + d;
}

// r1 the header, r2 and r3 the uniform index (both registers of a SIMD16 value), r4 a per-lane one.
SLIRRunSetup LaneSetup(uint32_t core, unsigned int width)
{
    SLIRRunSetup setup;
    setup.lanes = true;
    setup.renderCore = core;
    setup.dispatchWidth = width;
    setup.lanePreset = [](uint32_t reg, unsigned int lane, uint32_t& word) {
        switch (reg)
        {
        case 1: word = 0x100 + lane; return true;
        case 2:
        case 3: word = kIndex; return true;
        case 4: word = lane % 3; return true;
        default: return false;
        }
    };
    setup.constant = ConstantWord;
    return setup;
}

// Runs, changes, runs again; the outputs of both runs.
void RunAround(CLoadListing& l, const SLIRRunSetup& setup, const std::function<RETVAL()>& pass, SLIRRun& before,
               SLIRRun& after)
{
    before = RunLIR(*l.list, setup);
    ASSERT_TRUE(before.ok) << before.error << "\n" << l.Text();
    const std::string listing = l.Text();
    ASSERT_EQ(1u, pass());
    ASSERT_NE(listing, l.Text()) << "the pass changed nothing";
    after = RunLIR(*l.list, setup);
    ASSERT_TRUE(after.ok) << after.error << "\n" << l.Text();
    EXPECT_EQ("", CompareRuns(before, after)) << listing << "\n" << l.Text();
}

// Reads c[i + a].p and c[i + b].q of buffer 2 at the width, each with its own scaling of the index
// (SIMD16 values take two registers, so the numbers go in steps of two).
std::string Reads(uint32_t core, unsigned int width, unsigned int a, unsigned int p, unsigned int b, unsigned int q)
{
    const std::string n = width == 16 ? ":2" : "";
    const std::string simd = width == 16 ? " simd=16" : "";
    const std::string shift = core == 8 ? "#2" : "#4";
    const auto read = [&](const std::string& scaled, const std::string& loaded, unsigned int offset, unsigned int channel) {
        return scaled + n + " = shl r2" + n + ", " + shift + simd + "\n" + loaded + n + " = sload r1, " + scaled + n +
               ", #" + std::to_string(offset) + " cb=2 ch=" + std::to_string(channel) + simd + "\n";
    };
    return read("r10", "r12", a, p) + read("r14", "r16", b, q) + "out r12" + n + ", r16" + n + simd + "\n";
}

} // namespace

TEST(ConstantLoadLaneRuns, IndirectLoadsReadWhatTheScatteredLoadsRead)
{
    struct SCase
    {
        unsigned int a, p, b, q;
        INDIRECTCBOPTIMIZATION_MODE mode;
    };
    const SCase cases[] = {
        {0, 0, 0, 1, INDIRECTCBOPTIMIZATION_MODE_1}, // one block load
        {0, 2, 1, 3, INDIRECTCBOPTIMIZATION_MODE_2}, // a dual load
        {5, 1, 4, 0, INDIRECTCBOPTIMIZATION_MODE_5}, // a dual load whose second offset is the lower
    };
    for (uint32_t core : {7u, 8u})
    {
        for (unsigned int width : {8u, 16u})
        {
            for (const SCase& c : cases)
            {
                SCOPED_TRACE("core " + std::to_string(core) + " SIMD" + std::to_string(width) + " c[i+" +
                             std::to_string(c.a) + "]." + std::to_string(c.p) + " c[i+" + std::to_string(c.b) + "]." +
                             std::to_string(c.q));
                CLoadListing l(core, Reads(core, width, c.a, c.p, c.b, c.q), width);
                ASSERT_TRUE(l.Ok()) << l.error;
                SLIRRun before, after;
                RunAround(
                    l, LaneSetup(core, width),
                    [&] { return l.list->OptimizeIndirectConstantBufferLoads(&l.symbols, l.table, c.mode); }, before,
                    after);
                ASSERT_EQ(width, after.outputs.size());
                for (unsigned int pixel = 0; pixel < width; ++pixel)
                {
                    ASSERT_EQ(1u, after.outputs[pixel].size());
                    const std::vector<SLIRWord> expected = {{ConstantWord(2, 4 * (kIndex + c.a) + c.p), true},
                                                            {ConstantWord(2, 4 * (kIndex + c.b) + c.q), true}};
                    EXPECT_EQ(expected, after.outputs[pixel][0]) << pixel;
                }
            }
        }
    }
}

TEST(ConstantLoadLaneRuns, MergedDirectLoadsReadTheSameElements)
{
    CLoadListing l(7, "r10 = bloadi r1, #8 cb=1\nr11 = bloadi r1, #9 cb=1\nr12 = bloadi r1, #10 cb=1\n"
                      "r13 = bloadi r1, #11 cb=1\nr20 = rep r10^1\nr21 = rep r11^2\nr22 = rep r12^3\nr23 = rep r13^0\n"
                      "out r20, r21, r22, r23\n");
    ASSERT_TRUE(l.Ok()) << l.error;
    const S3DKernelHardwareCapabilities capabilities = MakeKernelHardwareCapabilities(7);
    SLIRRun before, after;
    RunAround(
        l, LaneSetup(7, 8),
        [&] {
            return l.list->OptimizeConstantBufferLoads(l.symbols.GetValueCount(), 8, &l.symbols, capabilities, true,
                                                       false);
        },
        before, after);
    ASSERT_EQ(8u, after.outputs.size());
    // Element e, component k: dword 4e + k of buffer 1.
    const std::vector<SLIRWord> expected = {{ConstantWord(1, 33), true},
                                            {ConstantWord(1, 38), true},
                                            {ConstantWord(1, 43), true},
                                            {ConstantWord(1, 44), true}};
    for (unsigned int pixel = 0; pixel < 8; ++pixel)
    {
        ASSERT_EQ(1u, after.outputs[pixel].size());
        EXPECT_EQ(expected, after.outputs[pixel][0]) << pixel;
    }
}
