// The capability fields of the state-processor interface per generation class: the limits the
// GL layer reads (vertex-buffer and vertex-element slots, render targets, shader version).
#include <gtest/gtest.h>

#include "GHAL3D/state/StateProcessor.h"

using namespace GHAL3D;

namespace
{
// A row holds only what differs between classes; the values they share are literals in the loop.
// Rows are filled by position, so the member order must match them: the GEN6_0 row reads as 33
// buffers, 34 elements, shader version 2 and both features set.
struct SCapsCase
{
    STATE_PROCESSOR_CLASS Class;
    uint32_t VertexBuffers, VertexElements, ShaderVersion;
    uint8_t Feature3, Feature4;
};

TEST(StateProcessorInterfaceCaps, PerGenerationClass)
{
    const SCapsCase cases[] = {
        {STATE_PROCESSOR_CLASS::GEN4_0, 17, 18, 1, 0, 0},  {STATE_PROCESSOR_CLASS::GEN4_5, 17, 18, 1, 0, 0},
        {STATE_PROCESSOR_CLASS::GEN5_5, 17, 18, 1, 0, 0},  {STATE_PROCESSOR_CLASS::GEN5_75, 17, 18, 1, 1, 0},
        {STATE_PROCESSOR_CLASS::GEN6_0, 33, 34, 2, 1, 1},
    };
    for (const SCapsCase& c : cases)
    {
        const SStateProcessorCaps caps = StateProcessorInterfaceCaps(c.Class);
        // Goes into the loop's failure messages, which would otherwise not tell which row failed.
        const unsigned cls = static_cast<unsigned>(c.Class);
        EXPECT_EQ(caps.VertexBufferSlots, c.VertexBuffers) << cls;
        EXPECT_EQ(caps.VertexElementSlots, c.VertexElements) << cls;
        EXPECT_EQ(caps.MaxShaderVersion, c.ShaderVersion) << cls;
        EXPECT_EQ(caps.Features[3], c.Feature3) << cls;
        EXPECT_EQ(caps.Features[4], c.Feature4) << cls;
        EXPECT_EQ(caps.Features[1], 1) << cls;
        EXPECT_EQ(caps.Features[2], 1) << cls;
        EXPECT_EQ(caps.ColorBufferSlots, 8u) << cls;
        EXPECT_EQ(caps.ConstantBufferSlots, 16u) << cls;
        EXPECT_EQ(caps.SamplerSlots, 16u) << cls;
        EXPECT_EQ(caps.SurfaceStateSlots, 256u) << cls;
        EXPECT_EQ(caps.StreamOutputBuffers, 4u) << cls;
        // Both point widths are multiples of 1/8, which a float holds exactly, so plain equality
        // works.
        EXPECT_EQ(caps.PointWidthMin, 0.125f) << cls;
        EXPECT_EQ(caps.PointWidthMax, 255.875f) << cls;
        // Indexed by stage number up to kShaderStageCount, so it needs an entry for every stage;
        // 0, 3 and 4 are expected to be supported.
        const uint8_t stages[] = {1, 0, 0, 1, 1, 0};
        for (unsigned s = 0; s < kShaderStageCount; ++s)
            EXPECT_EQ(caps.StageSupported[s], stages[s]) << cls << " stage " << s;
        // The slot counts fit the interface's tables.
        EXPECT_LE(caps.VertexBufferSlots, kVertexBufferSlotCount);
        EXPECT_LE(caps.VertexElementSlots, kVertexElementSlotCount);
    }
    // Kept out of the table because the loop's shared limits are not expected of NONE, only zero
    // counts here.
    const SStateProcessorCaps none = StateProcessorInterfaceCaps(STATE_PROCESSOR_CLASS::NONE);
    EXPECT_EQ(none.VertexBufferSlots, 0u);
    EXPECT_EQ(none.MaxShaderVersion, 0u);
}
} // namespace
