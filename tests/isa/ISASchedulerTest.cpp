// The list scheduler and its driver: a generation 4 dependency chain spaced by the GRF latency with
// independent moves filling the gap, block cutting at the recorded boundaries, the kernel counter,
// the stream left unchanged on failure, and random blocks checked against a pairwise conflict model
// written here from the register, flag, MRF and memory rules.
#include "tests/isa/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

using namespace G4HDL;
using namespace isatest;

namespace
{

using Program = std::vector<SEUInstruction>;

// A kernel ready for LocalScheduling together with the storage its descriptor refers to. The code
// member holds the addresses of stream, boundaries and boundaryCount in this same object, so a
// copied or moved Kernel would still point into the one it came from.
struct Kernel
{
    // The parameter hides the member of the same name and is empty after the move, which is why
    // the body reads this->ends.
    Kernel(uint32_t core, const Program& program, std::vector<uint32_t> ends) : ends(std::move(ends))
    {
        for (const SEUInstruction& inst : program)
        {
            // The stream grows by exactly 16 bytes per instruction, and Instructions() divides the
            // total by 16 to get the count back.
            std::memcpy(stream.GetSpace(16), &inst, 16);
        }
        // A boundary is the index of the last instruction of a block, inclusive: {2, 5} cuts six
        // instructions into 0 to 2 and 3 to 5.
        for (uint32_t i = 0; i < this->ends.size(); ++i)
        {
            boundaries.SetElement(i, this->ends[i]);
        }
        boundaryCount = uint32_t(this->ends.size());
        code.Platform = Platform(core);
        code.pProgram = &stream;
        code.GrfCount = 128;
        code.MrfCount = core == 8 ? 24 : 16;
        code.Mode = PS16;
        code.pBoundaries = &boundaries;
        code.pBoundaryCount = &boundaryCount;
    }
    // The default sets just bit 0x40, which has to be on for the scheduler to run: the gate test
    // below gets its program back unchanged with 0x3F. A call empties the boundaries and may
    // rewrite the stream, so a second run needs a new Kernel.
    GHAL3D::RETVAL Schedule(uint8_t controls = 0x40) { return GHAL3D::LocalScheduling(code, controls); }
    // Takes the working memory from the caller's pool, which can then serve several kernels in a
    // row.
    GHAL3D::RETVAL ScheduleIn(GHAL3D::ISAScheduler::CPool& pool) { return GHAL3D::LocalScheduling(code, 0x40, pool); }
    // Copies out the current contents of the stream, so it gives the input before Schedule and the
    // result after it. An empty stream skips the copy, as data() of an empty vector may be null.
    Program Instructions()
    {
        Program out(stream.GetTotal() / 16);
        if (!out.empty())
        {
            std::memcpy(static_cast<void*>(out.data()), stream.GetLinearAddress(), stream.GetTotal());
        }
        return out;
    }

    std::vector<uint32_t> ends;
    kSTD::CStream<GHAL3D::CAllocator> stream;
    kSTD::CArray<uint32_t, GHAL3D::CAllocator> boundaries;
    // LocalScheduling sets this to 0 through code.pBoundaryCount, while ends keeps its values.
    uint32_t boundaryCount = 0;
    // The braces zero whatever member the constructor does not assign.
    GHAL3D::SISAKernelCode code = {};
};

// Compares raw instruction words. Sizes are compared first so that memcmp stays inside both
// arrays, and two empty programs are equal without touching their data pointers.
bool Same(const Program& a, const Program& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 16) == 0);
}

TEST(ISAListSchedule, Gen4ChainSpacedByGrfLatency)
{
    // r1 = r0 + r0; r2 = r1 + r1; r3 = r2 + r2; three independent moves.
    BlockFixture f(6, {Alu(EU_OPCODE_ADD, 8, 1, 0, 0), Alu(EU_OPCODE_ADD, 8, 2, 1, 1),
                       Alu(EU_OPCODE_ADD, 8, 3, 2, 2), Mov(8, 10, 20), Mov(8, 11, 21), Mov(8, 12, 22)});
    ASSERT_EQ(1u, f.buildResult);
    ASSERT_EQ(6u, f.Dag().m_Nodes.Count());
    ASSERT_EQ(1u, f.block->Schedule());
    // Priorities: the chain 22 + 22 + 2, the moves their own 2 cycles.
    EXPECT_EQ(46u, f.Node(0)->m_Priority);
    EXPECT_EQ(2u, f.Node(3)->m_Priority);
    // The chain issues every 22 cycles; the moves fill the first gap, 2 cycles each.
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4, 5, 1, 2}), f.ScheduledIds());
    // Pairs of node and issue cycle. Node 0 occupies cycles 0 and 1, so the moves start at 2, 4
    // and 6. Nothing is ready from 8 on until the result of node 0 arrives at 0 + 22, and node 2
    // follows at 22 + 22 = 44.
    const uint32_t cycles[6][2] = {{0, 0}, {3, 2}, {4, 4}, {5, 6}, {1, 22}, {2, 44}};
    for (const auto& c : cycles)
    {
        EXPECT_EQ(c[1], f.Node(c[0])->m_ScheduledCycle) << c[0];
    }
    EXPECT_EQ(22u, f.Node(1)->m_EarliestTime);
    EXPECT_EQ(44u, f.Node(2)->m_EarliestTime);
    // The total is the issue cycle of the last node, not 46, where its own 2 cycles would end.
    EXPECT_EQ(44u, f.Dag().m_ScheduledCycles);
    EXPECT_EQ(0u, f.Dag().m_ProgramOrderCycles); // the timing pass is switched off
}

TEST(ISAListSchedule, IndependentNodesByLatency)
{
    // No dependences: the SIMD16 move (4 cycles) goes first, the rest keep program order.
    BlockFixture f(8, {Mov(8, 1, 2), Mov(16, 4, 6), Mov(8, 8, 9), Mov(8, 10, 11)});
    ASSERT_EQ(1u, f.block->Schedule());
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 2, 3}), f.ScheduledIds());
}

// Each add reads the register the previous one wrote: instruction 0 writes r1, instruction 1 reads
// r1 and writes r2, and instruction 99 wraps round to r0, which instruction 100 reads. The
// dependence path is thus 20000 nodes deep, and a walk using one stack frame per node could run
// out of stack. Only completion and the node count are checked here.
TEST(ISAListSchedule, LongChainDoesNotRecurse)
{
    Program program;
    for (unsigned i = 0; i < 20000; ++i)
    {
        program.push_back(Alu(EU_OPCODE_ADD, 8, (i + 1) % 100, i % 100, i % 100));
    }
    BlockFixture f(8, program);
    ASSERT_EQ(1u, f.buildResult);
    ASSERT_EQ(1u, f.block->Schedule());
    EXPECT_EQ(20000u, f.block->m_Scheduled.Count());
}

TEST(ISAScheduler, BlocksCutAtBoundaries)
{
    Program program;
    for (unsigned i = 0; i < 12; ++i)
    {
        program.push_back(Mov(8, i, 50 + i));
    }
    // With 12 instructions, {4, 9} leaves 10 and 11 as a tail block, while {4, 11} ends on the
    // last instruction and leaves none. The repeated 4 yields no block but still uses up index 1,
    // hence the indices 0, 2, 3. The blocks of two instructions are not marked for scheduling; the
    // block of three is.
    const struct
    {
        std::vector<uint32_t> ends;
        std::vector<uint32_t> sizes, indices;
        std::vector<bool> scheduled;
        bool lastEndsKernel;
    } cases[] = {
        {{4, 9}, {5, 5, 2}, {0, 1, 2}, {true, true, false}, true},
        {{4, 4, 9}, {5, 5, 2}, {0, 2, 3}, {true, true, false}, true},
        {{4, 11}, {5, 7}, {0, 1}, {true, true}, true},
        {{1, 4, 11}, {2, 3, 7}, {0, 1, 2}, {false, true, true}, true},
    };
    for (const auto& c : cases)
    {
        CPool pool;
        const CISPlatform platform(Platform(8), 128, 24);
        CScheduler* scheduler = nullptr;
        ASSERT_EQ(1u, CScheduler::Create(pool, platform, scheduler));
        // The scheduler gets a writable pointer to the instructions, so each case works on its own
        // copy and the shared program stays intact for the next.
        Program copy = program;
        const SSchedulerInput input = {copy.data(), uint32_t(copy.size()), c.ends.data(),
                                       uint32_t(c.ends.size()), PS8};
        EXPECT_EQ(1u, scheduler->Schedule(input));
        std::vector<uint32_t> sizes, indices;
        std::vector<bool> scheduled;
        for (auto* b = scheduler->m_Blocks.First(); !scheduler->m_Blocks.IsEnd(b); b = b->next)
        {
            sizes.push_back(b->value->m_InstCount);
            indices.push_back(b->value->m_BlockIndex);
            scheduled.push_back(b->value->m_Schedule);
        }
        EXPECT_EQ(c.sizes, sizes);
        EXPECT_EQ(c.indices, indices);
        EXPECT_EQ(c.scheduled, scheduled);
        EXPECT_TRUE(scheduler->m_Blocks.Last()->value->m_IsLast);
        EXPECT_FALSE(scheduler->m_Blocks.First()->value->m_IsLast);
        // Deleted while the pool and the platform it was created with are still in scope.
        CScheduler::Delete(scheduler);
    }
}

TEST(ISAScheduler, DriverGatesAndEmptiesTheBoundaries)
{
    // The SIMD16 move is moved first when the scheduler runs.
    const Program program = {Mov(8, 1, 2), Mov(16, 4, 6), Mov(8, 8, 9)};
    const Program reordered = {program[1], program[0], program[2]};
    const struct
    {
        uint32_t core;
        uint8_t controls;
        bool runs;
    } cases[] = {{8, 0x40, true},  {7, 0x40, true},  {6, 0xFF, true},
                 {8, 0x3F, false}, {5, 0x40, false}, {3, 0x40, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        Kernel k(c.core, program, {2});
        EXPECT_EQ(1u, k.Schedule(c.controls));
        EXPECT_TRUE(Same(c.runs ? reordered : program, k.Instructions()));
        // The boundaries are emptied in the gated cases too, where the program itself is left
        // alone.
        EXPECT_EQ(0u, k.boundaryCount);
        EXPECT_EQ(0u, k.boundaries.GetCount());
    }
    // Without boundaries the whole program is the tail, which keeps its order, although the same
    // three instructions are reordered above when a boundary closes their block.
    Kernel none(8, program, {});
    EXPECT_EQ(1u, none.Schedule());
    EXPECT_TRUE(Same(program, none.Instructions()));
}

TEST(ISAScheduler, UnanalysableBlockKeepsItsOrderOnly)
{
    // Two blocks of three; the first holds an indirect move, the second is reordered.
    SEUInstruction indirect = Mov(8, 1, 2);
    indirect.SetBit(79, true);
    const Program program = {Mov(8, 1, 2), Mov(16, 4, 6),   indirect,
                             Mov(8, 8, 9), Mov(16, 10, 12), Mov(8, 14, 15)};
    // Boundary 2 closes the block with the indirect move. Its SIMD16 move would otherwise go
    // first, as program[4] does in the second block. The call still returns 1, since such a block
    // is no failure.
    Kernel k(8, program, {2, 5});
    EXPECT_EQ(1u, k.Schedule());
    EXPECT_TRUE(
        Same({program[0], program[1], program[2], program[4], program[3], program[5]}, k.Instructions()));
}

TEST(ISAScheduler, FailuresLeaveTheStream)
{
    // Both blocks of three have a SIMD16 move in second place and would be reordered in a
    // successful run. An unchanged stream therefore shows that nothing was written back, even for
    // blocks ahead of the one that fails.
    const Program good = {Mov(8, 1, 2),   Mov(16, 4, 6),   Mov(8, 8, 9),
                          Mov(8, 10, 11), Mov(16, 12, 14), Mov(8, 16, 17)};
    SEUInstruction bad = Mov(8, 20, 21);
    bad.Set(EUField::ExecSize, 7);
    Program withBad = good;
    withBad.push_back(bad); // in the tail, which is not reordered, but is still analysed
    const struct
    {
        const char* name;
        uint32_t core;
        Program program;
        std::vector<uint32_t> ends;
        // Both expected codes, 2 and 10, have bit 0 clear; success is 1.
        GHAL3D::RETVAL result;
    } cases[] = {
        {"instruction with no execution size", 8, withBad, {2, 5}, 2},
        {"render core without decoder", 9, good, {2, 5}, 10},
        {"decreasing boundaries", 8, good, {5, 2}, 2},
        {"boundary at the end", 8, good, {2, 6}, 2},
        {"boundary far past the end", 8, good, {2, 0x7FFFFFFF}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The counter is shared by the whole process, so the exact difference of 1 holds only
        // while no other thread is scheduling.
        const uint32_t before = CScheduler::s_KernelNumber.load();
        Kernel k(c.core, c.program, c.ends);
        EXPECT_EQ(c.result, k.Schedule());
        EXPECT_TRUE(Same(c.program, k.Instructions()));
        EXPECT_EQ(before + 1, CScheduler::s_KernelNumber.load()); // counted also when it fails
        EXPECT_EQ(0u, k.boundaryCount);
    }
}

// ---- Random blocks against an independent conflict model ----

struct SModel
{
    // Whole register numbers are enough because Generate only builds operands that cover full
    // registers; partial ones would need channel masks as well.
    std::set<unsigned> grfRead, grfWrite, mrfRead, mrfWrite;
    // One pair of booleans covers the flags, as Generate never selects a flag register other than
    // the default.
    bool flagRead = false, flagWrite = false;
    int memory = 0; // 1 reads memory, 2 writes it
};

// True if the sets share a register; an empty set meets nothing.
bool Meets(const std::set<unsigned>& a, const std::set<unsigned>& b)
{
    for (unsigned r : a)
    {
        if (b.count(r))
        {
            return true;
        }
    }
    return false;
}

// Whether j (later) must stay after i: register, flag, MRF or memory conflict.
bool Conflict(const SModel& i, const SModel& j)
{
    // Covers read after write, write after read and write after write for each kind of register;
    // two reads are free to swap. For memory, 1 with 1 is no conflict, 1 with 2 is one, and 0
    // conflicts with nothing.
    return Meets(i.grfWrite, j.grfRead) || Meets(i.grfRead, j.grfWrite) || Meets(i.grfWrite, j.grfWrite) ||
           Meets(i.mrfWrite, j.mrfRead) || Meets(i.mrfRead, j.mrfWrite) || Meets(i.mrfWrite, j.mrfWrite) ||
           (i.flagWrite && (j.flagRead || j.flagWrite)) || (i.flagRead && j.flagWrite) ||
           (i.memory && j.memory && (i.memory == 2 || j.memory == 2));
}

// The test parameter is the render core, which selects the send encoding and the rule for
// accumulator writers.
class RandomBlocks : public ::testing::TestWithParam<uint32_t>
{
protected:
    // Appends n instructions, with models[i] describing program[i], and records in pairs the
    // neighbours that must stay adjacent. Programs depend on the order of the draws from rng, so
    // adding or moving a pick changes every later one.
    void Generate(std::mt19937& rng, unsigned n, Program& program, std::vector<SModel>& models,
                  std::vector<std::pair<unsigned, unsigned>>& pairs)
    {
        const uint32_t core = GetParam();
        // Both limits are inclusive. The standard leaves the algorithm of this distribution open,
        // so the same seed can give other programs with another standard library.
        auto pick = [&rng](unsigned lo, unsigned hi)
        { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
        for (unsigned k = 0; k < n; ++k)
        {
            SModel m;
            SEUInstruction inst;
            // Out of ten values, 0 to 5 give an ALU instruction or move, 6 and 7 a move to an MRF,
            // and 8 and 9 a send.
            const unsigned kind = pick(0, 9);
            if (kind <= 5)
            {
                // Sixteen channels take two registers, so a start at r22 reaches r23. The narrow
                // range makes conflicts frequent.
                const unsigned channels = pick(0, 1) ? 16 : 8, regs = channels / 8;
                const unsigned dst = pick(0, 22), a = pick(0, 22), b = pick(0, 22);
                const unsigned opcodes[] = {EU_OPCODE_ADD, EU_OPCODE_MUL, EU_OPCODE_AND, EU_OPCODE_MOV};
                const unsigned opcode = opcodes[pick(0, 3)];
                inst = opcode == EU_OPCODE_MOV ? Mov(channels, dst, a) : Alu(opcode, channels, dst, a, b);
                for (unsigned r = 0; r < regs; ++r)
                {
                    m.grfWrite.insert(dst + r);
                    m.grfRead.insert(a + r);
                    // A move has no second source; b was drawn but must not enter the model, or
                    // the test would demand an order the instructions do not need.
                    if (opcode != EU_OPCODE_MOV)
                    {
                        m.grfRead.insert(b + r);
                    }
                }
                // One instruction in six writes the flag, and one in six of the others reads it,
                // so none does both.
                if (pick(0, 5) == 0)
                {
                    inst.Set(EUField::ConditionalModifier, 1);
                    m.flagWrite = true;
                }
                else if (pick(0, 5) == 0)
                {
                    inst.Set(EUField::PredicateControl, 1);
                    m.flagRead = true;
                }
            }
            else if (kind <= 7)
            {
                // Payloads of sends lie in m1 to m11, inside this range, so moves and sends do
                // meet in the MRFs.
                const unsigned mrf = pick(1, 12), a = pick(0, 22);
                inst = MovToMrf(8, mrf, a);
                m.mrfWrite.insert(mrf);
                m.grfRead.insert(a);
            }
            else
            {
                const unsigned sfids[] = {2, 4, 5};
                const unsigned sfid = sfids[pick(0, 2)];
                // Function 5 gets no response, so its dst is drawn but adds nothing to grfWrite.
                const unsigned response = sfid == 5 ? 0 : pick(1, 2), dst = pick(0, 21);
                const unsigned length = pick(1, 2), payload = pick(1, 10);
                inst = core == 8 ? Gen6Send(sfid, dst, response, payload, length)
                                 : (core == 7 ? Gen5_75Send(sfid, dst, response, payload, length)
                                              : Gen4Send(sfid, dst, response, payload, length));
                for (unsigned r = 0; r < response; ++r)
                {
                    m.grfWrite.insert(dst + r);
                }
                for (unsigned r = 0; r < length; ++r)
                {
                    m.mrfRead.insert(payload + r);
                }
                // Only functions 4 and 5 touch memory in the model: two sends to 4 may swap, but a
                // send to 5 keeps its place against both.
                m.memory = sfid == 4 ? 1 : (sfid == 5 ? 2 : 0);
            }
            program.push_back(inst);
            models.push_back(m);
        }
        // A few dependency-check chains that must stay together.
        for (unsigned k = 0; k + 1 < n; k += pick(5, 20))
        {
            // The low seven bits of the first word are the opcode. The loop advances by at least
            // 5, so no instruction belongs to two pairs.
            const unsigned first = program[k].DW[0] & 0x7F, second = program[k + 1].DW[0] & 0x7F;
            // On render cores 6 and 7 add and mul write the accumulator and start an accumulator
            // chain instead.
            const bool accWriter = core != 8 && (first == EU_OPCODE_ADD || first == EU_OPCODE_MUL);
            if (first != EU_OPCODE_SEND && second != EU_OPCODE_SEND && !accWriter)
            {
                // Bit 10 on the first and bit 11 on the second tie the two together. The models
                // stay as they are; adjacency is checked through pairs.
                program[k].SetBit(10, true);
                program[k + 1].SetBit(11, true);
                pairs.emplace_back(k, k + 1);
            }
        }
    }
};

TEST_P(RandomBlocks, OutputRespectsEveryConflict)
{
    // A fixed seed per render core makes a failing round repeatable.
    std::mt19937 rng(1234 + GetParam());
    unsigned reordered = 0;
    for (unsigned round = 0; round < 40; ++round)
    {
        const unsigned n = std::uniform_int_distribution<unsigned>(3, 120)(rng);
        Program program;
        std::vector<SModel> models;
        std::vector<std::pair<unsigned, unsigned>> pairs;
        Generate(rng, n, program, models, pairs);
        std::vector<uint32_t> ends;
        // Steps of at least 1 and the limit n keep the boundaries increasing and in range, as the
        // scheduler requires. A first value of n or more gives a program without boundaries, all
        // of it tail.
        for (unsigned e = std::uniform_int_distribution<unsigned>(0, 30)(rng); e < n;
             e += std::uniform_int_distribution<unsigned>(1, 40)(rng))
        {
            ends.push_back(e);
        }
        Kernel k(GetParam(), program, ends);
        ASSERT_EQ(1u, k.Schedule());
        const Program out = k.Instructions();
        ASSERT_EQ(program.size(), out.size());
        // Blocks as the driver cuts them; instructions never leave their block.
        std::vector<unsigned> blockOf(n);
        unsigned start = 0, block = 0;
        // For example, ends {4, 9} with n = 12 puts 0 to 4 in block 0, 5 to 9 in block 1 and,
        // through the loop after this one, 10 and 11 in block 2.
        for (uint32_t e : ends)
        {
            for (unsigned i = start; i <= e; ++i)
            {
                blockOf[i] = block;
            }
            start = e + 1;
            ++block;
        }
        for (unsigned i = start; i < n; ++i)
        {
            blockOf[i] = block;
        }
        // Where each original instruction went: equal words matched in order inside the block.
        std::vector<unsigned> position(n, ~0u);
        std::vector<bool> used(n, false);
        for (unsigned p = 0; p < n; ++p)
        {
            bool found = false;
            for (unsigned i = 0; i < n && !found; ++i)
            {
                // Blocks keep their place in the stream, so blockOf also holds for output
                // positions. Identical instructions are paired first with first, which is harmless
                // because swapping them cannot be seen in the output.
                if (!used[i] && blockOf[i] == blockOf[p] && std::memcmp(&program[i], &out[p], 16) == 0)
                {
                    used[i] = true;
                    position[i] = p;
                    found = true;
                }
            }
            // Each output uses up a different input and both have n entries, so passing for all p
            // proves a permutation and leaves no position at ~0u.
            ASSERT_TRUE(found) << "output " << p << " is not an unused instruction of its block";
        }
        // An unchanged program would pass all the order checks below, so the rounds that really
        // moved something are counted.
        reordered += Same(program, out) ? 0 : 1;
        for (unsigned i = 0; i < n; ++i)
        {
            // Blocks are contiguous, so the first j in another block ends the search. Every later
            // instruction is compared, not just the next, since conflicts can span the whole
            // block.
            for (unsigned j = i + 1; j < n && blockOf[j] == blockOf[i]; ++j)
            {
                if (Conflict(models[i], models[j]))
                {
                    ASSERT_LT(position[i], position[j])
                        << "instructions " << i << " and " << j << " of round " << round;
                }
            }
        }
        for (const auto& pr : pairs)
        {
            // A boundary may fall between the two, and then they are scheduled apart.
            if (blockOf[pr.first] == blockOf[pr.second])
            {
                EXPECT_EQ(position[pr.first] + 1, position[pr.second]);
            }
        }
    }
    EXPECT_GT(reordered, 20u); // the rounds do exercise reordering
}

// A pool kept over many runs hands out memory the earlier runs gave back: every kernel comes out as it
// does from a pool of its own, and running a kernel again takes no more chunks than the first time.
TEST_P(RandomBlocks, KeptPoolSchedulesAsAFreshOne)
{
    std::mt19937 rng(4321 + GetParam());
    GHAL3D::ISAScheduler::CPool kept;
    for (unsigned round = 0; round < 30; ++round)
    {
        // Every fifth round may have up to 400 instructions, the others up to 60, so the kept pool
        // serves small kernels after large ones and the reverse.
        const unsigned n = std::uniform_int_distribution<unsigned>(3, round % 5 == 0 ? 400 : 60)(rng);
        Program program;
        std::vector<SModel> models;
        std::vector<std::pair<unsigned, unsigned>> pairs;
        Generate(rng, n, program, models, pairs);
        std::vector<uint32_t> ends;
        for (unsigned e = std::uniform_int_distribution<unsigned>(0, 30)(rng); e < n;
             e += std::uniform_int_distribution<unsigned>(1, 200)(rng))
        {
            ends.push_back(e);
        }
        // The reference result, from the overload that is given no pool.
        Kernel fresh(GetParam(), program, ends);
        ASSERT_EQ(1u, fresh.Schedule());
        Kernel first(GetParam(), program, ends);
        ASSERT_EQ(1u, first.ScheduleIn(kept));
        EXPECT_TRUE(Same(fresh.Instructions(), first.Instructions())) << "round " << round;
        // Chunk counts after the first run. The second run of the same kernel has the same needs,
        // so a higher count would mean that memory of the first was not reused.
        unsigned chunks[GHAL3D::ISAScheduler::CPool::kPoolCount];
        for (unsigned p = 0; p < GHAL3D::ISAScheduler::CPool::kPoolCount; ++p)
        {
            chunks[p] = kept.GetPool(p).GetChunkCount();
        }
        // A new Kernel from the original program, because the first run rewrote its stream and
        // emptied its boundaries.
        Kernel again(GetParam(), program, ends);
        ASSERT_EQ(1u, again.ScheduleIn(kept));
        EXPECT_TRUE(Same(fresh.Instructions(), again.Instructions())) << "round " << round;
        for (unsigned p = 0; p < GHAL3D::ISAScheduler::CPool::kPoolCount; ++p)
        {
            EXPECT_EQ(chunks[p], kept.GetPool(p).GetChunkCount()) << "pool " << p << ", round " << round;
        }
    }
}

// Runs both tests on each of the three cores. Generate uses Gen4Send for any core other than 7 and
// 8, so a further core needs its own send encoding there.
INSTANTIATE_TEST_SUITE_P(RenderCores, RandomBlocks, ::testing::Values(6u, 7u, 8u));

} // namespace
