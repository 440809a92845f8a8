// A kernel and its compacted form compute the same: the landed compaction pass shrinks the moves of an
// if/else/endif kernel and recomputes its jumps (with padding on render core 6); the interpreter
// expands the compacted words through the decoder and runs both forms on both sides of the branch.
#include "tests/eu/EUTestSupport.h"
#include "tests/isa/CompactionTestSupport.h"

using namespace G4HDL;
using namespace eutest;

namespace
{

class EUCompacted : public ::testing::TestWithParam<uint32_t>
{
};

INSTANTIATE_TEST_SUITE_P(CompactingCores, EUCompacted, ::testing::Values(6u, 7u, 8u), CoreName);

TEST_P(EUCompacted, CompactedKernelComputesTheSame)
{
    const uint32_t core = GetParam();
    const bool gen6 = core == 8;
    const int u = Units(core);
    // 0 cmp.l f0.0 r2 r3; 1 (+f0.0) if; 2, 3 moves; 4 else; 5, 6 moves; 7 endif; 8 move; 9 end.
    CEUKernelBuilder b(core);
    std::vector<SEUInstruction> program;
    auto take = [&]() { program.push_back(b.Program().back()); };
    b.Op(EU_OPCODE_CMP, 8, Null(), R(2), R(3)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    take();
    if (gen6)
    {
        b.Flow6(EU_OPCODE_IF, 8, 4 * u).Pred(0); // to the else side's first move
    }
    else
    {
        b.Flow(EU_OPCODE_IF, 8, 3 * u, 0).Pred(0);
    }
    take();
    program.push_back(isatest::SmallMove(10, 11));
    program.push_back(isatest::SmallMove(12, 13));
    if (gen6)
    {
        b.Flow6(EU_OPCODE_ELSE, 8, 3 * u);
    }
    else
    {
        b.Flow(EU_OPCODE_ELSE, 8, 4 * u, 1);
    }
    take();
    program.push_back(isatest::SmallMove(14, 15));
    program.push_back(isatest::SmallMove(16, 17));
    if (gen6)
    {
        b.Flow6(EU_OPCODE_ENDIF, 8, 1 * u);
    }
    else
    {
        b.Flow(EU_OPCODE_ENDIF, 8, 0, 1);
    }
    take();
    program.push_back(isatest::SmallMove(18, 19));
    EndThread(b, core);
    take();

    isatest::Stream stream;
    isatest::Fill(stream, program);
    ASSERT_EQ(1u, GHAL3D::InstructionCompaction(isatest::KernelCode(core, &stream)));
    std::vector<uint32_t> words = isatest::Read(stream);
    // The pass keeps the stream's size and clears what the kernel no longer uses.
    while (words.size() >= 2 && words[words.size() - 1] == 0 && words[words.size() - 2] == 0)
    {
        words.resize(words.size() - 2);
    }
    ASSERT_LT(words.size(), program.size() * 4);

    for (const bool thenSide : {true, false})
    {
        SCOPED_TRACE(thenSide ? "then" : "else");
        CEUMachine full(core), compacted(core);
        for (CEUMachine* m : {&full, &compacted})
        {
            m->SetFaultOnUnwrittenRead(true);
            for (unsigned i = 0; i < 8; ++i)
            {
                m->SetGrfFloat(0, i, 0);
                m->SetGrfFloat(2, i, thenSide ? 0.0f : 2.0f);
                m->SetGrfFloat(3, i, 1.0f);
                for (unsigned r = 11; r <= 19; r += 2)
                {
                    m->SetGrfDword(r, i, 0x100 * r + i);
                    m->SetGrfDword(r - 1, i, 0);
                }
            }
        }
        ASSERT_TRUE(full.Load(program)) << full.LoadError();
        ASSERT_TRUE(compacted.Load(words.data(), words.size() * 4)) << compacted.LoadError();
        const SEURunResult a = full.Run(), c = compacted.Run();
        ASSERT_EQ(EEURunStatus::Ended, a.Status) << a.Message;
        ASSERT_EQ(EEURunStatus::Ended, c.Status) << c.Message;
        for (unsigned r = 10; r <= 18; r += 2)
        {
            const bool written = r == 18 || (thenSide ? r <= 12 : r >= 14);
            EXPECT_EQ(written ? 0x100 * (r + 1) : 0u, full.GrfDword(r, 0)) << r;
            EXPECT_EQ(full.GrfDword(r, 0), compacted.GrfDword(r, 0)) << r;
        }
    }
}

} // namespace
