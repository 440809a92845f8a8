// The load passes over generated programs with nested ifs and loops (divergent flow, the generation 4
// flow family and the test families): programs without the loads they merge run the same and keep
// their listing, under every mode and flag.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "tests/lir/support/PassHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

// Gathers the pass variants as named callables in one vector, then runs each of them over six
// seeded programs through the harness. The callables are built once and reused for all seeds, so
// whatever they capture must stay valid until the last run.
TEST(LoadMergingHarness, GeneratedProgramsWithoutLoadsStayTheSame)
{
    const S3DKernelHardwareCapabilities capabilities = MakeKernelHardwareCapabilities(7);
    struct SPass
    {
        const char* name;
        CPassUnderTest run;
    };
    std::vector<SPass> passes;
    for (INDIRECTCBOPTIMIZATION_MODE mode :
         {INDIRECTCBOPTIMIZATION_OFF, INDIRECTCBOPTIMIZATION_MODE_1, INDIRECTCBOPTIMIZATION_MODE_3,
          INDIRECTCBOPTIMIZATION_MODE_5})
    {
        passes.push_back({"indirect constant loads",
                          [mode](SPassContext& c) {
                              return c.list.OptimizeIndirectConstantBufferLoads(&c.symbols, &c.table, mode);
                          }});
    }
    for (const auto& [direct, indirect] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, false}})
    {
        // The flags are copied through init captures because the pair they are bound to ends with
        // its iteration; the capabilities can be held by reference since they live as long as the
        // test.
        passes.push_back({"constant-buffer merging", [&capabilities, direct = direct, indirect = indirect](SPassContext& c) {
                              return c.list.OptimizeConstantBufferLoads(c.symbols.GetValueCount(), 8, &c.symbols,
                                                                        capabilities, direct, indirect);
                          }});
    }
    passes.push_back({"load-buffer merging",
                      [](SPassContext& c) { return c.list.MergeLoadBufferInstruction(nullptr, &c.symbols); }});
    SRandomProgramOptions real;
    real.realFlow = true;
    for (uint32_t seed = 1; seed < 7; ++seed)
    {
        for (const SPass& pass : passes)
        {
            SCOPED_TRACE(std::string(pass.name) + ", seed " + std::to_string(seed));
            // Even seeds take core 7 with real flow, odd ones core 3 with the default options.
            // With 1 + seed % 3 beside it, seeds 1 to 6 meet each pairing of core and 1, 2 or 3
            // once: seed 1 gives core 3 and 2, seed 4 core 7 and 2.
            const uint32_t core = seed % 2 == 0 ? 7 : 3;
            const SHarnessResult result = RunPassHarnessOnCore(
                core, CLIRText(core), MakeRandomProgram(seed, 1 + seed % 3, core == 7 ? real : SRandomProgramOptions{}),
                seed, pass.run);
            EXPECT_TRUE(result.ok) << result.failure;
            // Compares the full text, so a rewrite that leaves the results equal still fails.
            EXPECT_EQ(result.before, result.after);
        }
    }
}
