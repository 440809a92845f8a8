// Random programs with the real flow-control and function families (generation 4 structured forms on
// core 7, instruction-pointer forms on core 8): they run as their stand-in listings do, and liveness
// with dead-code removal and SSA construction with its refresh keep their outputs.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// The inputs are a fixed function of position, so runs that are to be compared start from equal
// values. Each value lies in 0 to 5: channel 2, register 1, component 0 gives (14 + 3 + 0) % 6 =
// 5. Since 7 % 6 is 1, neighbouring channels differ by one modulo 6, which lets conditions on
// inputs come out differently per channel.
SLIRRunSetup RunSetup()
{
    return InputSetup(4, SRandomProgram::kFixedRegisters,
                      [](unsigned int channel, unsigned int reg, unsigned int c)
                      { return (channel * 7u + reg * 3u + c * 5u) % 6u; });
}

// The parameter is the pair (core, seed). A failing case can be repeated from these two numbers
// alone, since programs and inputs depend on nothing else here.
class RealFlowPrograms : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>>
{
protected:
    uint32_t Core() const { return std::get<0>(GetParam()); }
    uint32_t Seed() const { return std::get<1>(GetParam()); }
    SRandomProgram Program() const
    {
        SRandomProgramOptions options;
        options.realFlow = true;
        // The second argument cycles with the seed through 1 to 3: seed 3 gives 1, seed 4 gives 2,
        // seed 5 gives 3.
        return MakeRandomProgram(Seed(), 1 + Seed() % 3, options);
    }
};

TEST_P(RealFlowPrograms, RunAsTheirStandIns)
{
    const SRandomProgram program = Program();
    const CLIRText text(Core());
    STestFunctionList standIns(text, program);
    const SLIRRun expected = RunLIR(*standIns.list, RunSetup());
    ASSERT_TRUE(expected.ok) << expected.error << "\n" << program.listing;
    SRealFlowFunctionList real(text, program, RealFlowFor(Core()));
    ASSERT_NE(nullptr, real.list);
    // Every flow-control and function instruction is of the core's families.
    unsigned int flows = 0;
    for (unsigned int f = 0; f < real.list->m_Functions.GetUsedExtent(); ++f)
    {
        const CGen4LIRInstructionList& list = *real.list->m_Functions.GetElement(f)->m_pInstructions;
        for (unsigned int k = 0; k < list.GetInstructionCount(); ++k)
        {
            const CGen4LIRInstruction& i = *list.GetInstruction(k);
            if (i.IsFlowControlInstruction())
            {
                // The suite runs on cores 7 and 8 only, so the second choice here means core 7.
                EXPECT_EQ(Core() == 8 ? GEN6_LIR_FLOW_CONTROL : GEN4_LIR_FLOW_CONTROL, i.m_Type);
                ++flows;
            }
            if (i.IsFunctionInstruction())
            {
                EXPECT_EQ(Core() == 8 ? GEN6_LIR_FUNCTION : GEN4_LIR_FUNCTION, i.m_Type);
            }
        }
    }
    // The count must be nonzero exactly when the listing has an if or a loop. Without this, the
    // family checks above could pass by never meeting a flow-control instruction.
    EXPECT_EQ(program.listing.find("endif") != std::string::npos ||
                  program.listing.find("while") != std::string::npos,
              flows != 0);
    const SLIRRun got = RunLIR(*real.list, RunSetup());
    ASSERT_TRUE(got.ok) << got.error << "\n" << program.listing;
    EXPECT_EQ(expected.outputs, got.outputs) << program.listing;
}

TEST_P(RealFlowPrograms, LivenessWithDeadCodeRemovalKeepsTheOutputs)
{
    const SRandomProgram program = Program();
    const CLIRText text(Core());
    for (bool masks : {false, true})
    {
        SRealFlowFunctionList original(text, program, RealFlowFor(Core()));
        const SLIRRun before = RunLIR(*original.list, RunSetup());
        ASSERT_TRUE(before.ok) << before.error << "\n" << program.listing;
        // Dead-code removal changes the list in place, so each mask setting gets a newly built
        // one, and the untouched twin supplies the expected run.
        SRealFlowFunctionList built(text, program, RealFlowFor(Core()));
        const unsigned int n = SRandomProgram::kRegisterCount;
        // The order matters: liveness builds on the kill sets, and removal relies on liveness to
        // tell which results are still read. Each step is asserted because the next would work on
        // incomplete sets.
        ASSERT_EQ(1u, built.list->ComputeKillSets(n));
        ASSERT_EQ(1u, built.list->ComputeLivenessSets(n, masks, false));
        ASSERT_EQ(1u, built.list->RemoveDeadInstructions());
        const SLIRRun after = RunLIR(*built.list, RunSetup());
        // An empty string from CompareRuns means the runs agree; otherwise its text shows up in
        // the failure message.
        EXPECT_EQ("", CompareRuns(before, after)) << (masks ? "with" : "without") << " channel masks\n"
                                                  << program.listing;
    }
}

TEST_P(RealFlowPrograms, SSAConstructionAndItsRefreshKeepTheOutputs)
{
    const SRandomProgram program = Program();
    const CLIRText text(Core());
    SRealFlowFunctionList original(text, program, RealFlowFor(Core()));
    const SLIRRun before = RunLIR(*original.list, RunSetup());
    ASSERT_TRUE(before.ok) << before.error << "\n" << program.listing;
    SRealFlowFunctionList built(text, program, RealFlowFor(Core()));
    CGen4SSAMappingTable* table = nullptr;
    ASSERT_EQ(1u, CGen4SSAMappingTable::Create(table));
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    // SSA construction rewrites the list it is given, hence the separate original that was run
    // beforehand.
    DriverThroughSSA(*built.list, *table, symbols);
    const SLIRRun after = RunLIR(*built.list, RunSetup());
    EXPECT_EQ("", CompareRuns(before, after)) << program.listing;
    EXPECT_EQ(1u, table->Validate(false));
    CGen4SSAMappingTable::Delete(table);
}

// Gives names such as core7_seed12. They must be unique within the suite, which the pair
// guarantees.
std::string Name(const ::testing::TestParamInfo<std::tuple<uint32_t, uint32_t>>& info)
{
    return "core" + std::to_string(std::get<0>(info.param)) + "_seed" +
           std::to_string(std::get<1>(info.param));
}

// The upper end of Range is exclusive: seeds 1 to 40 on two cores make 80 cases per test.
INSTANTIATE_TEST_SUITE_P(Seeds, RealFlowPrograms,
                         ::testing::Combine(::testing::Values(7u, 8u), ::testing::Range(1u, 41u)), Name);

// The switch is off by default: loops keep their label before the do and always end on a flag. With
// it, the label follows the do and some loops end unconditionally.
TEST(RandomProgramOptions, OffByDefault)
{
    // Splits at newlines and drops them. The last line must end in one too, because the next start
    // is taken from the newline's position.
    const auto lines = [](const std::string& listing)
    {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < listing.size())
        {
            const size_t end = listing.find('\n', start);
            out.push_back(listing.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    unsigned int loops = 0, unconditional = 0;
    for (uint32_t seed = 1; seed < 41; ++seed)
    {
        const std::vector<std::string> plain = lines(MakeRandomProgram(seed, 3).listing);
        SRandomProgramOptions options;
        options.realFlow = true;
        const std::vector<std::string> real = lines(MakeRandomProgram(seed, 3, options).listing);
        for (size_t k = 0; k < plain.size(); ++k)
        {
            if (plain[k] == "do")
            {
                // rfind with position 0 can match only at the start of the string, so a result of
                // 0 means "starts with".
                EXPECT_EQ(0u, plain[k - 1].rfind("label ", 0)) << "seed " << seed;
            }
            // The comma separates the flag operand, so a while line without one is an
            // unconditional loop end.
            EXPECT_FALSE(plain[k].rfind("while ", 0) == 0 && plain[k].find(',') == std::string::npos)
                << "seed " << seed;
        }
        for (size_t k = 0; k < real.size(); ++k)
        {
            if (real[k] == "do")
            {
                ++loops;
                ASSERT_LT(k + 1, real.size());
                EXPECT_EQ(0u, real[k + 1].rfind("label ", 0)) << "seed " << seed;
            }
            unconditional +=
                real[k].rfind("while ", 0) == 0 && real[k].find(',') == std::string::npos ? 1 : 0;
        }
    }
    // These totals over 40 seeds keep the checks in the loop from passing on programs that hardly
    // contain loops.
    EXPECT_GT(loops, 20u);
    EXPECT_GT(unconditional, 5u);
    // Strictly fewer, so that with the switch on some loops still end on a flag.
    EXPECT_LT(unconditional, loops);
}

} // namespace
