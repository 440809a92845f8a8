// Differential runs of seeded random programs: the interpreter's outputs before a transformation must
// be kept after it (where the first run defines them): liveness with dead-instruction removal, with
// and without channel masks, and the pass driver's dataflow and SSA construction with its refresh.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

// The starting value depends on channel, register and component alone, so both runs of a
// comparison begin from equal registers. Values stay within 0 to 5: channel 1, register 2,
// component 3 gives (7 + 6 + 15) % 6 = 4.
SLIRRunSetup RunSetup()
{
    return InputSetup(4, SRandomProgram::kFixedRegisters, [](unsigned int channel, unsigned int reg, unsigned int c) {
        return (channel * 7u + reg * 3u + c * 5u) % 6u;
    });
}

class RandomPrograms : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(RandomPrograms, LivenessWithDeadCodeRemovalKeepsTheOutputs)
{
    // The second argument lies between 1 and 3: seed 5 gives 1 + 2 = 3.
    const SRandomProgram program = MakeRandomProgram(GetParam(), 1 + GetParam() % 3);
    for (bool masks : {false, true})
    {
        STestFunctionList original(kText, program);
        const SLIRRun before = RunLIR(*original.list, RunSetup());
        ASSERT_TRUE(before.ok) << before.error << "\n" << program.listing;
        // The passes change the list they work on, so they get a second list built from the same
        // program.
        STestFunctionList built(kText, program);
        const unsigned int n = SRandomProgram::kRegisterCount;
        ASSERT_EQ(1u, built.list->ComputeKillSets(n));
        ASSERT_EQ(1u, built.list->ComputeLivenessSets(n, masks, false));
        ASSERT_EQ(1u, built.list->RemoveDeadInstructions());
        const SLIRRun after = RunLIR(*built.list, RunSetup());
        // CompareRuns answers an empty text when the two runs agree.
        EXPECT_EQ("", CompareRuns(before, after)) << (masks ? "with" : "without") << " channel masks\n"
                                                  << program.listing;
    }
}

TEST_P(RandomPrograms, SSAConstructionAndItsRefreshKeepTheOutputs)
{
    const SRandomProgram program = MakeRandomProgram(GetParam(), 1 + GetParam() % 3);
    STestFunctionList original(kText, program);
    const SLIRRun before = RunLIR(*original.list, RunSetup());
    ASSERT_TRUE(before.ok) << before.error << "\n" << program.listing;
    STestFunctionList built(kText, program);
    CGen4SSAMappingTable* table = nullptr;
    ASSERT_EQ(1u, CGen4SSAMappingTable::Create(table));
    // The checks of this body from here on are EXPECTs, which do not return, so control still
    // reaches the Delete of the table.
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    DriverThroughSSA(*built.list, *table, symbols);
    const SLIRRun after = RunLIR(*built.list, RunSetup());
    EXPECT_EQ("", CompareRuns(before, after)) << program.listing;
    EXPECT_EQ(1u, table->Validate(false));
    for (unsigned int k = 0; k < built.list->m_Functions.GetUsedExtent(); ++k)
    {
        EXPECT_EQ(1u, built.list->m_Functions.GetElement(k)->ValidateRegisterDependency(table, false)) << "function " << k;
    }
    CGen4SSAMappingTable::Delete(table);
}

// Range leaves out its upper end, so the seeds are 1 to 60, twenty for each of the three size
// arguments.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomPrograms, ::testing::Range(1u, 61u));

} // namespace
