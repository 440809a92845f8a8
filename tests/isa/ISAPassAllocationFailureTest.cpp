// Memory running out at every allocation in turn during compaction and scheduling: each run either
// gives the result of an undisturbed run or fails with the instruction stream as it was, and
// nothing is leaked.
#include "tests/isa/CompactionTestSupport.h"
#include "tests/isa/SchedulerTestSupport.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace isatest;

namespace
{

using Program = std::vector<SEUInstruction>;

std::vector<uint32_t> Compact(uint32_t core, const Program& program, uint64_t failAt, GHAL3D::RETVAL& result)
{
    Stream stream;
    Fill(stream, program);
    stream.GetLinearAddress();
    kSTD::SetAllocationFailure(failAt);
    result = GHAL3D::InstructionCompaction(KernelCode(core, &stream));
    kSTD::SetAllocationFailure(0);
    return Read(stream);
}

std::vector<uint32_t> Schedule(uint32_t core, const Program& program, uint64_t failAt, GHAL3D::RETVAL& result)
{
    Stream stream;
    Fill(stream, program);
    stream.GetLinearAddress();
    kSTD::CArray<uint32_t, GHAL3D::CAllocator> ends;
    ends.SetElement(0, 3);
    ends.SetElement(1, uint32_t(program.size() - 1));
    uint32_t count = 2;
    GHAL3D::SISAKernelCode code = KernelCode(core, &stream);
    code.pBoundaries = &ends;
    code.pBoundaryCount = &count;
    kSTD::SetAllocationFailure(failAt);
    result = GHAL3D::LocalScheduling(code, 0x40);
    kSTD::SetAllocationFailure(0);
    return Read(stream);
}

template <class Run>
void Sweep(uint32_t core, const Program& program, Run run)
{
    GHAL3D::RETVAL clean = 0;
    const std::vector<uint32_t> expected = run(core, program, 0, clean);
    ASSERT_EQ(1u, clean);
    ASSERT_NE(WordsOf(program), expected); // the undisturbed run changes the kernel
    unsigned failures = 0;
    for (uint64_t n = 1; n < 2000; ++n)
    {
        const int64_t live = kSTD::GetLiveBlockCount();
        const uint64_t before = kSTD::GetAllocationCount();
        GHAL3D::RETVAL result = 0;
        const std::vector<uint32_t> words = run(core, program, n, result);
        EXPECT_EQ(live, kSTD::GetLiveBlockCount()) << "allocation " << n;
        if ((result & 1) != 0)
        {
            EXPECT_EQ(expected, words) << "allocation " << n;
        }
        else
        {
            ++failures;
            EXPECT_EQ(WordsOf(program), words) << "allocation " << n;
            // A failure for lack of memory says so: the draw path reports it as GL's out-of-memory error.
            EXPECT_NE(result & 8u, 0u) << "allocation " << n << " failed with result " << result;
        }
        if (kSTD::GetAllocationCount() - before < n)
        {
            break; // the run made fewer allocations than the one chosen to fail
        }
    }
    EXPECT_GT(failures, 0u);
}

TEST(ISAPassAllocationFailure, CompactionGen4)
{
    Sweep(6,
          {Words(EU_OPCODE_ELSE, 0x00000C00, 0, 3), SmallMove(2, 3), SmallMove(2, 3), WideAdd(4, 5, 6),
           SmallMove(1, 1), WideAdd(4, 5, 6)},
          Compact);
}

TEST(ISAPassAllocationFailure, CompactionGen6)
{
    Sweep(8,
          {Words(EU_OPCODE_IF, 0x0008000C, 0, 0), SmallMove(2, 3), SmallMove(2, 3), SmallMove(2, 3),
           Words(EU_OPCODE_ENDIF, 0x0002000C, 0, 0), WideAdd(4, 5, 6)},
          Compact);
}

TEST(ISAPassAllocationFailure, Scheduling)
{
    for (uint32_t core : {6u, 8u})
    {
        SCOPED_TRACE(core);
        const SEUInstruction send = core == 8 ? Gen6Send(2, 10, 2, 2, 1) : Gen4Send(2, 10, 2, 2, 1);
        Sweep(core,
              {Mov(8, 1, 2), Mov(16, 4, 6), Mov(8, 8, 9), Mov(8, 30, 31), MovToMrf(8, 2, 1), send,
               Alu(EU_OPCODE_ADD, 16, 20, 10, 10), Mov(16, 40, 42), Mov(8, 50, 51)},
              Schedule);
    }
    // A block long enough for its tables to come from the heap.
    Program longBlock;
    for (unsigned i = 0; i < 160; ++i)
    {
        longBlock.push_back(i % 3 == 0 ? Mov(16, (i * 2) % 100, 100 + i % 20)
                                       : Mov(8, i % 100, 100 + i % 20));
    }
    Sweep(8, longBlock, Schedule);
}

} // namespace
