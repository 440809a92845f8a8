// Generation 6 channel-parallel flow control: label ids of the stage (from 0 in a vertex stage),
// the label protocol of ifs, loops, breaks and switches as golden listings, and the lowered flow run
// per vertex against the IR interpreter.
#include "tests/decomposer/support/ChannelParallelRun.h"
#include "tests/decomposer/support/Gen6LabelStage.h"
#include "tests/decomposer/support/LoweringFixture.h"

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr uint32_t kGen6 = 8;

// A channel-parallel decomposer of render core 8 under a vertex test stage with the stage labels.
struct SGen6Lowering
{
    CTestTables tables;
    kerneltest::CTestGlobalData global;
    TGen6LabelStage<CTestStage> stage;
    CGen4ChannelParallelShaderDecomposer* decomposer = nullptr;
    CGen4LIRInstructionList* list = nullptr;

    explicit SGen6Lowering(bool geometry = false)
        : tables(SLowering::Counts(geometry)),
          stage(kVertexFirstLabel, kerneltest::Platform(kGen6), tables.ExecutionSize(), tables.Table(), global.Get())
    {
        EXPECT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(global.Get(), kerneltest::Platform(kGen6),
                                                                               tables.ExecutionSize(), &stage,
                                                                               tables.Table(), decomposer));
        stage.channel = decomposer;
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
    }
    ~SGen6Lowering()
    {
        CGen4LIRInstructionList::Delete(list);
        CGen4ChannelParallelShaderDecomposer::Delete(decomposer);
    }
    SGen6Lowering(const SGen6Lowering&) = delete;
    SGen6Lowering& operator=(const SGen6Lowering&) = delete;

    RETVAL Lower(const std::string& listing)
    {
        CIRList ir = AssembleIR(listing);
        for (unsigned int k = 0; k < ir->GetInstructionCount(); ++k)
        {
            const RETVAL result = decomposer->Decompose(k, ir.get(), list);
            if (result != RETVAL_SUCCESS)
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    }
    std::string Text(unsigned int first = 0) const { return Listing(*list, first); }
    std::string Expected(const std::string& listing) const { return tables.Expand(listing); }
    // The k-th register the lowering took fresh from the table.
    std::string Fresh(unsigned int k) const { return std::to_string(tables.Table()->m_FixedRegisterCount + k); }
};

TEST(Gen6ChannelParallelFlow, Probe)
{
    SGen6Lowering l;
    EXPECT_EQ(RETVAL_SUCCESS, l.Lower("switch r0.x\ncase l(1)\nmov r1, r2\nbreak\ndefault\nmov r1, r3\ncase l(2)\nmov r1, r0\nendswitch"));
    std::printf("%s", l.Text().c_str());
}

} // namespace
