// The latency model and the dependence graph: platform sets, edge latencies of sends and the
// accumulator, RAW/WAW of an in-place add, merged register maps, send ordering by shared function,
// barriers, unanalysable instructions and bundles.
#include "tests/isa/SchedulerTestSupport.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace isatest;

namespace
{

TEST(ISAPlatform, SetsByRenderCore)
{
    const CISPlatform gen6(Platform(8), 128, 24);
    EXPECT_EQ(12u, gen6.ArfCount);
    EXPECT_EQ(14u, gen6.GrfLatency);
    EXPECT_EQ(300u, gen6.SendLatency[2]);
    EXPECT_EQ(36u, gen6.MrfWarLatency);
    EXPECT_EQ(32u, gen6.MrfCount);
    for (uint32_t core : {6u, 7u, 9u})
    {
        const CISPlatform gen4(Platform(core), 128, 16);
        EXPECT_EQ(11u, gen4.ArfCount);
        EXPECT_EQ(22u, gen4.GrfLatency);
        EXPECT_EQ(200u, gen4.SendLatency[2]);
        EXPECT_EQ(56u, gen4.MrfWarLatency);
        EXPECT_EQ(24u, gen4.MrfCount);
        EXPECT_EQ(2u, gen4.FlagCount);
    }
    EXPECT_EQ(0u, CISPlatform(Platform(7), 128, 0).MrfCount);
    // Issue cycles: SIMD1 to SIMD8 two cycles, SIMD16 four, SIMD32 eight.
    EXPECT_EQ(2u, gen6.GetIssueCycles(1));
    EXPECT_EQ(2u, gen6.GetIssueCycles(8));
    EXPECT_EQ(4u, gen6.GetIssueCycles(16));
    EXPECT_EQ(8u, gen6.GetIssueCycles(32));
}

TEST(ISAPlatform, SendAndAccumulatorLatencies)
{
    // A generation 6 sampler send (shared function 2) and a data-port write (5), each read back.
    BlockFixture sampler(8, {Gen6Send(2, 10, 1, 2, 1), Mov(8, 20, 10)});
    ASSERT_EQ(1u, sampler.buildResult);
    ASSERT_EQ(1u, sampler.Edges(0, 1, RAW).size());
    EXPECT_EQ(300u, sampler.Edges(0, 1, RAW)[0]->m_Latency);

    BlockFixture write(8, {Gen6Send(5, 10, 1, 2, 1), Mov(8, 20, 10)});
    ASSERT_EQ(1u, write.Edges(0, 1, RAW).size());
    EXPECT_EQ(18u, write.Edges(0, 1, RAW)[0]->m_Latency);

    // Reading acc0 and then writing it: WAR through the accumulator costs WarLatency.
    BlockFixture acc(8, {WithArfSrc0(Mov(8, 1, 0), 0x20), WithArfDst(Mov(8, 0, 2), 0x20)});
    ASSERT_EQ(1u, acc.Edges(0, 1, WAR).size());
    EXPECT_EQ(ARF_ACC, acc.Edges(0, 1, WAR)[0]->m_RegType);
    EXPECT_EQ(2u, acc.Edges(0, 1, WAR)[0]->m_Latency);
}

TEST(ISAPlatform, SharedFunctionsWithoutLatencyEntryAreUnanalysable)
{
    for (unsigned sfid : {13u, 14u, 15u})
    {
        BlockFixture f(8, {Gen6Send(sfid, 10, 1, 2, 1), Mov(8, 20, 30), Mov(8, 21, 31)});
        EXPECT_EQ(1u, f.buildResult);
        EXPECT_FALSE(f.block->m_Schedule) << sfid;
    }
}

TEST(ISADependenceDAG, SingleInstruction)
{
    BlockFixture f(8, {Mov(8, 1, 2)});
    ASSERT_EQ(1u, f.buildResult);
    EXPECT_EQ(1u, f.Dag().m_Nodes.Count());
    EXPECT_EQ(1u, f.Dag().m_Roots.Count());
    EXPECT_EQ(0u, f.Dag().m_Edges.Count());
}

TEST(ISADependenceDAG, InPlaceAddGivesRawAndWaw)
{
    // r1 = r5; r1 = r1 + r2; r3 = r1.
    BlockFixture f(8, {Mov(8, 1, 5), Alu(EU_OPCODE_ADD, 8, 1, 1, 2), Mov(8, 3, 1)});
    ASSERT_EQ(1u, f.buildResult);
    ASSERT_EQ(1u, f.Edges(1, 2, RAW).size());
    EXPECT_TRUE(f.Edges(1, 2, RAW)[0]->HasRegister(1));
    EXPECT_EQ(GRF, f.Edges(1, 2, RAW)[0]->m_RegType);
    EXPECT_EQ(14u, f.Edges(1, 2, RAW)[0]->m_Latency);
    EXPECT_EQ(1u, f.Edges(0, 1, RAW).size());
    EXPECT_EQ(1u, f.Edges(0, 1, WAW).size());
    EXPECT_TRUE(f.Edges(0, 2, RAW).empty()); // the add is the nearest user
    EXPECT_EQ(3u, f.Dag().m_Edges.Count());
    EXPECT_EQ(1u, f.Dag().m_Roots.Count());
}

// A write of a general register clears its readers, so an earlier writer reaches only the nearest one
// (above); a destination in an architecture or flag register is recorded as writer without clearing the
// readers, so every earlier writer keeps its RAW edge to the later reader as well.
TEST(ISADependenceDAG, ArchitectureAndFlagDestinationsKeepTheirReaders)
{
    struct Row
    {
        const char* what;
        unsigned number; // kind | index
        RegisterType type;
    } rows[] = {
        {"a0", 0x10, ARF_OTHER}, // (accumulator writes join one node, so a0 stands for the architecture kind)
        {"f0.0", 0x30, ARF_FLAG},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // x = r2; x = r3; r1 = x.
        BlockFixture f(8, {WithArfDst(Mov(8, 0, 2), r.number), WithArfDst(Mov(8, 0, 3), r.number),
                           WithArfSrc0(Mov(8, 1, 0), r.number)});
        ASSERT_EQ(1u, f.buildResult);
        ASSERT_EQ(1u, f.Edges(1, 2, RAW).size());
        EXPECT_EQ(r.type, f.Edges(1, 2, RAW)[0]->m_RegType);
        ASSERT_EQ(1u, f.Edges(0, 1, WAW).size());
        EXPECT_EQ(r.type, f.Edges(0, 1, WAW)[0]->m_RegType);
        ASSERT_EQ(1u, f.Edges(0, 2, RAW).size());
        EXPECT_EQ(r.type, f.Edges(0, 2, RAW)[0]->m_RegType);
    }
    // The same sequence through a general register: the first write reaches only the second.
    BlockFixture g(8, {Mov(8, 4, 2), Mov(8, 4, 3), Mov(8, 1, 4)});
    ASSERT_EQ(1u, g.buildResult);
    EXPECT_EQ(1u, g.Edges(1, 2, RAW).size());
    EXPECT_EQ(1u, g.Edges(0, 1, WAW).size());
    EXPECT_TRUE(g.Edges(0, 2, RAW).empty());
}

TEST(ISADependenceDAG, FourRegistersMergeIntoOneEdge)
{
    BlockFixture f(6, {Mov(32, 10, 0), Mov(32, 20, 10)});
    ASSERT_EQ(1u, f.buildResult);
    const std::vector<CEdge*> raw = f.Edges(0, 1, RAW);
    ASSERT_EQ(1u, raw.size());
    EXPECT_EQ(0x3C00u, raw[0]->m_RegMap[0]);
    EXPECT_EQ(0u, raw[0]->m_RegMap[1] | raw[0]->m_RegMap[2] | raw[0]->m_RegMap[3]);
}

TEST(ISADependenceDAG, SendOrderingBySharedFunction)
{
    // Sends with distinct registers: only the memory order links them.
    const struct
    {
        unsigned first, second;
        bool ordered;
    } cases[] = {{5, 5, true}, {5, 4, true}, {4, 5, true}, {4, 4, false}, {2, 5, false}, {2, 2, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        BlockFixture f(8, {Gen6Send(c.first, 10, c.first == 5 ? 0 : 1, 2, 1),
                           Gen6Send(c.second, 20, c.second == 5 ? 0 : 1, 4, 1)});
        ASSERT_EQ(1u, f.buildResult);
        EXPECT_EQ(c.ordered, !f.Edges(0, 1, BARRIER).empty());
        EXPECT_EQ(c.ordered ? 1u : 2u, f.Dag().m_Roots.Count());
    }
}

TEST(ISADependenceDAG, EndOfThreadSendStaysLast)
{
    std::vector<SEUInstruction> program = {Mov(8, 1, 2), MovToMrf(8, 3, 4), Alu(EU_OPCODE_ADD, 8, 5, 6, 7),
                                           Gen6Send(5, 0, 0, 8, 1, true)};
    BlockFixture f(8, program);
    ASSERT_EQ(1u, f.buildResult);
    EXPECT_EQ(BARRIER_KIND_ORDER, f.Node(3)->m_BarrierKind);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(f.Edges(i, 3, BARRIER).empty()) << i;
    }
    ASSERT_EQ(1u, f.block->Schedule());
    EXPECT_EQ(3u, f.ScheduledIds().back());
}

TEST(ISADependenceDAG, Barriers)
{
    const struct
    {
        const char* name;
        SEUInstruction inst;
        uint32_t kind;
    } cases[] = {
        {"write of ip", WithArfDst(Mov(1, 0, 2), 0xA0), BARRIER_KIND_ORDER},
        {"write of cr0", WithArfDst(Mov(1, 0, 2), 0x80), BARRIER_KIND_ORDER},
        {"add ip, ip, imm", Words(EU_OPCODE_ADD, 0x14000C00, 0xA0u << 5, 32), BARRIER_KIND_ORDER},
        {"jmpi", Words(EU_OPCODE_JMPI, 0x34001C00, 0xA0u << 5, 4), BARRIER_KIND_FLOW},
        {"plain move", Mov(8, 9, 2), BARRIER_KIND_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // r1 = r2 before, r3 = r1 after: the barrier keeps both on their side.
        BlockFixture f(8, {Mov(8, 1, 2), c.inst, Mov(8, 3, 1)});
        ASSERT_EQ(1u, f.buildResult);
        EXPECT_EQ(c.kind, f.Node(1)->m_BarrierKind);
        EXPECT_EQ(c.kind != BARRIER_KIND_NONE, !f.Edges(0, 1, BARRIER).empty());
        EXPECT_EQ(c.kind != BARRIER_KIND_NONE, !f.Edges(1, 2, BARRIER).empty());
    }
}

TEST(ISADependenceDAG, UnanalysableInstructionsKeepTheBlockInOrder)
{
    const struct
    {
        const char* name;
        SEUInstruction inst;
    } cases[] = {
        {"send with descriptor in a0",
         []
         {
             SEUInstruction s = Gen6Send(2, 10, 1, 2, 1);
             s.Set(EUField::Src1RegFile, 0);
             s.Set(101, 108, 0x10);
             return s;
         }()},
        {"indirect destination", WithBitSet(Mov(8, 1, 2), 63)},
        {"indirect source 0", WithBitSet(Mov(8, 1, 2), 79)},
        {"register 127 for 16 channels", Mov(16, 127, 2)},
        {"min on render core 8 has no operand row", Alu(18, 8, 1, 2, 3)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BlockFixture f(8, {Mov(8, 20, 21), c.inst, Mov(8, 22, 23)});
        ASSERT_EQ(1u, f.buildResult);
        EXPECT_FALSE(f.block->m_Schedule);
        EXPECT_EQ(3u, f.Dag().m_Nodes.Count()); // the graph is still complete
    }
}

TEST(ISADependenceDAG, BadExecutionSizeFailsTheBuild)
{
    SEUInstruction bad = Mov(8, 1, 2);
    bad.Set(EUField::ExecSize, 6);
    BlockFixture f(8, {Mov(8, 3, 4), bad});
    EXPECT_EQ(2u, f.buildResult);
    BlockFixture noDecoder(9, {Mov(8, 3, 4)});
    EXPECT_EQ(10u, noDecoder.buildResult);
}

TEST(ISABundle, Rules)
{
    SEUInstruction noClr = Mov(8, 1, 2), both = Mov(8, 3, 4), noChk = Mov(8, 5, 6);
    noClr.SetBit(10, true);
    both.SetBit(10, true);
    both.SetBit(11, true);
    noChk.SetBit(11, true);
    {
        BlockFixture f(8, {noClr, both, noChk, Mov(8, 7, 8)});
        ASSERT_EQ(2u, f.Dag().m_Nodes.Count());
        EXPECT_EQ(3u, f.Node(0)->m_Instructions.Count());
        EXPECT_EQ(WAW_BUNDLE, f.Node(0)->m_BundleType);
    }
    {
        BlockFixture f(8, {noClr, both, Mov(8, 5, 6)});
        EXPECT_EQ(2u, f.Node(0)->m_Instructions.Count());
    }
    {
        // add (1) a0.0 r9.0:ub 0x0200:ud, then a send through a0.0.
        SEUInstruction setup = Words(EU_OPCODE_ADD, 0x02000E20u, 9u << 5, 0x02A40001);
        SEUInstruction send = Gen6Send(2, 10, 1, 2, 1);
        send.Set(EUField::Src1RegFile, 0);
        send.Set(101, 108, 0x10);
        BlockFixture f(8, {setup, send, Mov(8, 30, 31)});
        ASSERT_EQ(2u, f.Dag().m_Nodes.Count());
        EXPECT_EQ(SEND_WITH_A0_INDIRECT, f.Node(0)->m_BundleType);
        EXPECT_EQ(0x02A40001u, f.Node(0)->m_Instructions.Last()->value->m_MsgDescriptor);
        EXPECT_TRUE(f.Node(0)->m_Instructions.Last()->value->m_Unanalysable);
        // A 32-bit GRF source does not start such a bundle.
        SEUInstruction setupUd = setup;
        setupUd.Set(EUField::Src0Type, EU_REGISTER_TYPE_UD);
        BlockFixture g(8, {setupUd, send});
        EXPECT_EQ(2u, g.Dag().m_Nodes.Count());
    }
    {
        SEUInstruction atomic = Gen6Send(2, 10, 1, 2, 1);
        atomic.Set(EUField::ThreadControl, 1);
        BlockFixture f(8, {atomic, atomic, Mov(8, 30, 31), Mov(8, 32, 33)});
        ASSERT_EQ(2u, f.Dag().m_Nodes.Count());
        EXPECT_EQ(3u, f.Node(0)->m_Instructions.Count());
        EXPECT_EQ(ATOMIC_SEND, f.Node(0)->m_BundleType);
    }
    {
        // Render core 6: every add writes the accumulator; mac reads it.
        const SEUInstruction add = Alu(EU_OPCODE_ADD, 8, 1, 2, 3), mov = Mov(8, 5, 6),
                             mac = Alu(72, 8, 7, 8, 9);
        BlockFixture chain(6, {add, mov, mac});
        ASSERT_EQ(1u, chain.Dag().m_Nodes.Count());
        EXPECT_EQ(ACC_BUNDLE, chain.Node(0)->m_BundleType);
        // issue cycles of the three plus DefaultLatency for the absorbed move
        EXPECT_EQ(2u + 2u + 2u + 2u, chain.Node(0)->m_Latency);
        BlockFixture overwrite(6, {add, mov, Alu(EU_OPCODE_ADD, 8, 10, 11, 12)});
        ASSERT_EQ(3u, overwrite.Dag().m_Nodes.Count());
        EXPECT_EQ(1u, overwrite.Node(0)->m_Instructions.Count());
        EXPECT_NE(nullptr, overwrite.Node(1));
    }
}

} // namespace
