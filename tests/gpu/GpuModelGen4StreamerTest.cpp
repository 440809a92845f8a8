// The render core 7 command streamer on hand-made batches: the generation 4-family state commands kept
// for the stages, the URB fence's partition and the constant entry the constant-buffer command loads,
// the pipe control's post-sync writes, and loud failures for what it does not run.
#include "tests/gpu/HandBatch.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

namespace
{

using gpuModel::CGpuModel;
using gputest::CHandBatch;
using gputest::SObject;
using ::testing::HasSubstr;

constexpr uint32_t kPipelineSelect = 0x69040000u;
// URB fence with the reallocation bits of the units in `units` (bits 8-13: vertex, geometry, clipper,
// strips-and-fans, vertex fetch, constants) and the six ends in rows.
std::vector<uint32_t> Fence(uint32_t units, uint32_t vs, uint32_t gs, uint32_t clip, uint32_t sf, uint32_t vfe,
                            uint32_t cs)
{
    return {0x60000001u | (units << 8), vs | (gs << 10) | (clip << 20), sf | (vfe << 10) | (cs << 20)};
}

class GpuModelGen4Streamer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        general = device.Object(65536);
        surface = device.Object(4096);
        target = device.Object(4096);
        model.Memory().Refresh();
    }

    // The state base address over the two heaps, the pipeline select, then `commands`.
    ksim::SubmittedBuffer Batch(const std::vector<uint32_t>& commands)
    {
        return CHandBatch()
            .Token(0x2F, {general.identifier, surface.identifier})
            .Dwords({0x61010006u, 0, 0, 0, 0, 0, 0, 0})
            .Dwords({kPipelineSelect})
            .Dwords(commands)
            .End();
    }
    uint64_t Read64(uint64_t gpu)
    {
        const std::vector<uint8_t> bytes = ksim::ReadGpuMemory(gpu, 8);
        uint64_t v = 0;
        memcpy(&v, bytes.data(), 8);
        return v;
    }

    gputest::CSimDevice device;
    SObject general, surface, target;
    CGpuModel model{7};
};

TEST_F(GpuModelGen4Streamer, StateBaseAddressPointersAndBindingTablesAreKept)
{
    model.Run(Batch({0x78000005u, 0x1000, 0x1041, 0x1081, 0x10C0, 0x1100, 0x1140, // pipelined pointers
                     0x78010004u, 0x200, 0x220, 0x240, 0x260, 0x280}));
    const gpuModel::SGen4State& s = model.Gen4Context(1);
    // The kernel driver fills each heap's base and the bounds at its end, with the modify bits.
    EXPECT_EQ(s.generalBase, general.gpu);
    EXPECT_EQ(s.instructionBase, general.gpu);
    EXPECT_EQ(s.surfaceBase, surface.gpu);
    EXPECT_EQ(s.generalBound, general.gpu + general.bytes);
    EXPECT_EQ(s.instructionBound, general.gpu + general.bytes);
    EXPECT_EQ(s.indirectBase, 0u);
    EXPECT_TRUE(s.pipelineSelected);
    EXPECT_EQ(s.vertexState, 0x1000u);
    EXPECT_EQ(s.geometryState, 0x1040u);
    EXPECT_TRUE(s.geometryEnabled);
    EXPECT_EQ(s.clipperState, 0x1080u);
    EXPECT_TRUE(s.clipperEnabled);
    EXPECT_EQ(s.stripsFansState, 0x10C0u);
    EXPECT_EQ(s.windowerState, 0x1100u);
    EXPECT_EQ(s.colorCalculatorState, 0x1140u);
    EXPECT_EQ(s.bindingTables, (std::array<uint32_t, 5>{0x200, 0x220, 0x240, 0x260, 0x280}));

    model.Run(Batch({0x78000005u, 0x1000, 0x1040, 0x1080, 0x10C0, 0x1100, 0x1140}));
    EXPECT_FALSE(model.Gen4Context(1).geometryEnabled);
    EXPECT_FALSE(model.Gen4Context(1).clipperEnabled);
}

TEST_F(GpuModelGen4Streamer, AFenceMovesOnlyTheUnitsItReallocates)
{
    model.Run(Batch(Fence(0x3F, 64, 96, 128, 200, 200, 232)));
    EXPECT_EQ(model.Gen4Context(1).urbFence, (std::array<uint32_t, 5>{64, 96, 128, 200, 232}));
    // Only the geometry and clipper ends are reprogrammed; the others keep theirs.
    model.Run(Batch(Fence(0x06, 1, 100, 150, 1, 1, 1)));
    EXPECT_EQ(model.Gen4Context(1).urbFence, (std::array<uint32_t, 5>{64, 100, 150, 200, 232}));
}

TEST_F(GpuModelGen4Streamer, TheConstantEntryHoldsTheBufferAsTheCommandLoadedIt)
{
    for (uint32_t d = 0; d < 32; ++d)
        model.Memory().Write32(general.gpu + 0x800 + 4 * d, 0x100 + d, "constants");
    const ksim::SubmittedBuffer b = Batch({0x60010000u, (1u << 4) | 2, // two entries of two rows
                                           0x60020100u, 0x800 | 1});   // 128 bytes at 0x800
    model.Run(b);
    const gpuModel::SGen4State& s = model.Gen4Context(1);
    EXPECT_EQ(s.constantEntries, 2u);
    EXPECT_EQ(s.constantEntrySize, 2u);
    EXPECT_TRUE(s.constantBufferValid);
    EXPECT_EQ(s.constantBufferLength, 128u);
    ASSERT_EQ(s.constantData.size(), 32u);
    for (uint32_t d = 0; d < 32; ++d)
        EXPECT_EQ(s.constantData[d], 0x100 + d);
    // The entry keeps what it loaded when the memory changes afterwards.
    model.Memory().Write32(general.gpu + 0x800, 0xDEAD, "constants");
    EXPECT_EQ(model.Gen4Context(1).constantData[0], 0x100u);
    // An invalid buffer leaves the entry empty.
    model.Run(Batch({0x60020000u, 0}));
    EXPECT_TRUE(model.Gen4Context(1).constantData.empty());
}

TEST_F(GpuModelGen4Streamer, PipeControlWritesItsPostSyncValue)
{
    model.SetDepthCount(77);
    const uint32_t at = uint32_t(target.gpu);
    model.Run(Batch({0x7A000002u | (1u << 14), (at + 8) | 4u, 0x11223344u, 0x55667788u,   // immediate
                     0x7A000002u | (2u << 14) | (1u << 13), (at + 16) | 4u | 1u, 0, 0, // depth count
                     0x7A000002u | (1u << 12), 5, 0, 0}));                             // no post-sync write
    EXPECT_EQ(Read64(target.gpu + 8), 0x5566778811223344ull);
    EXPECT_EQ(Read64(target.gpu + 16), 77u);
    EXPECT_EQ(model.Executed().at("PipeControl"), 3u);
}

TEST_F(GpuModelGen4Streamer, RegisterLoadsAndStoresAndFlushesRunAsTheMemoryInterfaceSays)
{
    const uint32_t at = uint32_t(target.gpu);
    model.Run(Batch({0x11000001u, 0x2120, 0x40004u,   // load register immediate
                     0x12400001u, 0x2120, at + 24,    // store register to memory
                     0x02000004u, 0x02000003u}));     // flushes, with and without the render cache
    EXPECT_EQ(model.Gen4Context(1).registers.at(0x2120), 0x40004u);
    EXPECT_EQ(uint32_t(Read64(target.gpu + 24)), 0x40004u);
    EXPECT_EQ(model.Executed().at("Flush"), 2u);
}

TEST_F(GpuModelGen4Streamer, FailsLoudlyOnWhatItDoesNotRun)
{
    // A vertex unit state of 8 entries of 2 rows at 0x1000 (dword 4: entries 17:11, size - 1 23:19).
    model.Memory().Write32(general.gpu + 0x1000 + 16, (8u << 11) | (1u << 19), "vertex unit state");
    const std::vector<uint32_t> pointers = {0x78000005u, 0x1000, 0, 0, 0x1000, 0x1000, 0x1000};
    const std::vector<uint32_t> draw = {0x7B001004u, 3, 0, 1, 0, 0};
    auto with = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<gputest::SFaultCase> cases = {
        {"an unknown command", [&] { return Batch({0x79120000u, 0}); }, {"offset 0x", "unknown command 0x79120000"}},
        {"a fence before the one of the unit before it",
         [&] { return Batch(Fence(0x3F, 100, 50, 120, 130, 130, 140)); },
         {"URBFence: the geometry fence 50 lies before the vertex fence 100"}},
        {"a fence past the URB", [&] { return Batch(Fence(0x3F, 64, 96, 128, 200, 200, 1100)); },
         {"the constant fence 1100 lies past the 1024-row URB"}},
        {"a vertex-fetch fence outside its neighbours", [&] { return Batch(Fence(0x3F, 64, 96, 128, 200, 100, 232)); },
         {"the vertex-fetch fence 100"}},
        {"a valid constant buffer without constant entries", [&] { return Batch({0x60020100u, 0x800}); },
         {"ConstantBuffer: a valid buffer without constant URB entries"}},
        {"a constant buffer larger than the entry",
         [&] { return Batch({0x60010000u, 1, 0x60020100u, 0x800 | 1}); },
         {"ConstantBuffer of 128 bytes does not fit the constant URB entry of 1 rows"}},
        {"a draw before the URB fence", [&] { return Batch(with(pointers, draw)); },
         {"3DPrimitive before the pipeline select, state base address and URB fence"}},
        {"vertex entries that do not fit the vertex area",
         [&] { return Batch(with(with(Fence(0x3F, 10, 10, 10, 20, 20, 20), pointers), draw)); },
         {"3DPrimitive: the vertex unit's 8 URB entries of 2 rows do not fit its 10-row area"}},
        {"a command of the wrong length", [&] { return Batch({0x78000004u, 0, 0, 0, 0, 0}); },
         {"PipelinedStatePointers header 0x78000004 gives 6 dwords, not 7"}},
        {"a pipe-control post-sync write outside the global address space",
         [&] { return Batch({0x7A000002u | (1u << 14), uint32_t(target.gpu), 0, 0}); },
         {"only the global address space"}},
    };
    gputest::ExpectFaults(model, cases);
}

TEST(GpuModelGen4, OnlyRenderCores7And8AreModelled)
{
    EXPECT_NO_THROW(CGpuModel(7));
    EXPECT_NO_THROW(CGpuModel(8));
    try
    {
        CGpuModel m(6);
        ADD_FAILURE() << "render core 6 was accepted";
    }
    catch (const gpuModel::CModelFault& fault)
    {
        EXPECT_THAT(fault.what(), HasSubstr("render core 6 is not modelled"));
    }
}

} // namespace
