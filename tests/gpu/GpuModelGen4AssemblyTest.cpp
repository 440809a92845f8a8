// Primitive assembly of a render core 7 draw: the fetched vertices grouped into the primitives of the
// hardware topology, a strip's, fan's or loop's first and last marked, a cut vertex ending a strip.
#include "tools/GpuModel/Gen4Streamer.h"
#include "tools/GpuModel/VertexFetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using gpuModel::SAssembled;
using gpuModel::SFetchedVertex;

// Builds count value-initialised vertices and marks the ones at the indices in cuts. Each index
// must be below count, because v[c] is not range checked.
std::vector<SFetchedVertex> Vertices(uint32_t count, const std::vector<uint32_t>& cuts = {})
{
    std::vector<SFetchedVertex> v(count);
    for (uint32_t c : cuts)
        v[c].cut = true;
    return v;
}

struct SCase
{
    const char* name;
    uint32_t topology;
    uint32_t count;
    std::vector<uint32_t> cuts;
    // Expected vertex indices count from the start of the fetched array, and a cut vertex keeps
    // its index: with 8 vertices cut at 4, vertices 0 to 3 give two triangles and the next strip
    // starts at 5.
    std::vector<std::vector<uint32_t>> primitives;
    // When not empty, this needs one pair per expected primitive, since the loop indexes it by
    // primitive.
    std::vector<std::pair<bool, bool>> boundaries; // start, end; empty: every primitive both
};

TEST(GpuModelGen4Assembly, PrimitivesFollowTheTopology)
{
    // Strip primitives are expected in fetch order: the odd triangle is {1, 2, 3} with no swap for
    // winding, and the second quad of a quad strip is {2, 3, 4, 5}.
    const std::vector<SCase> cases = {
        {"point list", 1, 3, {}, {{0}, {1}, {2}}, {}},
        {"line list, the odd vertex dropped", 2, 5, {}, {{0, 1}, {2, 3}}, {}},
        {"line strip", 3, 4, {}, {{0, 1}, {1, 2}, {2, 3}}, {{true, false}, {false, false}, {false, true}}},
        {"line loop, closed", 16, 3, {}, {{0, 1}, {1, 2}, {2, 0}}, {{true, false}, {false, false}, {false, true}}},
        {"triangle list", 4, 7, {}, {{0, 1, 2}, {3, 4, 5}}, {}},
        {"triangle strip", 5, 5, {}, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}, {{true, false}, {false, false}, {false, true}}},
        {"triangle fan", 6, 5, {}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {{true, false}, {false, false}, {false, true}}},
        {"polygon as a fan", 14, 4, {}, {{0, 1, 2}, {0, 2, 3}}, {{true, false}, {false, true}}},
        {"quad list", 7, 9, {}, {{0, 1, 2, 3}, {4, 5, 6, 7}}, {}},
        {"quad strip", 8, 6, {}, {{0, 1, 2, 3}, {2, 3, 4, 5}}, {{true, false}, {false, true}}},
        {"rectangle list", 15, 6, {}, {{0, 1, 2}, {3, 4, 5}}, {}},
        {"a strip cut in two", 5, 8, {4}, {{0, 1, 2}, {1, 2, 3}, {5, 6, 7}},
         {{true, false}, {false, true}, {true, true}}},
        {"a single triangle strip", 5, 3, {}, {{0, 1, 2}}, {{true, true}}},
        {"too few vertices", 4, 2, {}, {}, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<SAssembled> got = gpuModel::AssemblePrimitives(c.topology, Vertices(c.count, c.cuts), "t: ");
        // A fatal check, so that a wrong count ends the test before the loop indexes past the
        // expected primitives.
        ASSERT_EQ(got.size(), c.primitives.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].vertices, c.primitives[i]) << "primitive " << i;
            const std::pair<bool, bool> want = c.boundaries.empty() ? std::make_pair(true, true) : c.boundaries[i];
            EXPECT_EQ(got[i].start, want.first) << "primitive " << i;
            EXPECT_EQ(got[i].end, want.second) << "primitive " << i;
        }
    }
}

TEST(GpuModelGen4Assembly, ATopologyItDoesNotAssembleIsAFault)
{
    // These codes surround the ones in the table above, and 14 to 16 are left out because they do
    // assemble.
    for (uint32_t topology : {0u, 9u, 10u, 11u, 12u, 13u, 17u})
    {
        SCOPED_TRACE(topology);
        try
        {
            // The prefix passed here must come back at the front of the fault's message, which
            // ties the fault to its draw.
            gpuModel::AssemblePrimitives(topology, Vertices(6), "the draw: ");
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // topologies still run.
            ADD_FAILURE() << "assembled";
        }
        catch (const gpuModel::CModelFault& fault)
        {
            EXPECT_THAT(fault.what(), ::testing::HasSubstr("the draw: 3DPrimitive topology " + std::to_string(topology) +
                                                           " is not modelled"));
        }
    }
}

} // namespace
