// Hand-written flow-control kernels with known results: if/else/endif with the channels split, all
// taking one side, or none; loops with break on some channels, a break out of an if, continue; a
// backward jmpi and a jump by ip arithmetic on every generation. Jump fields are written by hand in
// each generation's unit (instructions on render cores 3, 4, 6; 8-byte units on 7 and 8).
#include "tests/eu/EUTestSupport.h"

using namespace G4HDL;
using namespace eutest;

namespace
{

class EUFlow : public CEUGenerationTest
{
protected:
    bool gen6 = core == 8;
    int u = Units(core);

    // The if/else/endif kernel:
    //   0 cmp.l f0.0 null r2 r3     1 (+f0.0) if -> 3     2 mov r4 1.0
    //   3 else -> 6 (pop 1)         4 mov r4 2.0          5 endif
    //   6 add r5 r4 10.0            7 end of thread
    // (generation 6: if JIP to the instruction after the else, else JIP to the endif, endif JIP to
    // the next instruction.)
    void IfElseKernel(CEUKernelBuilder& k)
    {
        k.Op(EU_OPCODE_CMP, 8, Null(), R(2), R(3)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
        if (gen6)
        {
            k.Flow6(EU_OPCODE_IF, 8, 3 * u).Pred(0);
        }
        else
        {
            k.Flow(EU_OPCODE_IF, 8, 2 * u, 0).Pred(0);
        }
        k.Op(EU_OPCODE_MOV, 8, R(4), ImmF(1.0f));
        if (gen6)
        {
            k.Flow6(EU_OPCODE_ELSE, 8, 2 * u);
        }
        else
        {
            k.Flow(EU_OPCODE_ELSE, 8, 3 * u, 1);
        }
        k.Op(EU_OPCODE_MOV, 8, R(4), ImmF(2.0f));
        if (gen6)
        {
            k.Flow6(EU_OPCODE_ENDIF, 8, 1 * u);
        }
        else
        {
            k.Flow(EU_OPCODE_ENDIF, 8, 0, 1);
        }
        k.Op(EU_OPCODE_ADD, 8, R(5), R(4), ImmF(10.0f));
        EndThread(k, core);
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, EUFlow, ::testing::ValuesIn(kAllCores), CoreName);

TEST_P(EUFlow, IfElseEndifWithHalfTheChannelsOnEachSide)
{
    IfElseKernel(b);
    SetFloats(2, {0, 0, 0, 0, 5, 5, 5, 5});
    SetFloats(3, {1, 1, 1, 1, 1, 1, 1, 1});
    SetFloats(4, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(c < 4 ? 1.0f : 2.0f, m.GrfFloat(4, c)) << c;
        EXPECT_EQ(c < 4 ? 11.0f : 12.0f, m.GrfFloat(5, c)) << c;
    }
}

TEST_P(EUFlow, IfElseEndifWhenAllChannelsTakeOneSide)
{
    // All channels on the if side: the else jumps past the endif; none: the if jumps to the else
    // side.
    for (const bool allThen : {true, false})
    {
        SCOPED_TRACE(allThen ? "all then" : "all else");
        CEUMachine vm(core);
        for (unsigned c = 0; c < 8; ++c)
        {
            vm.SetGrfFloat(2, c, allThen ? 0.0f : 5.0f);
            vm.SetGrfFloat(3, c, 1.0f);
            vm.SetGrfFloat(4, c, 0.0f);
        }
        CEUKernelBuilder k(core);
        IfElseKernel(k);
        ASSERT_TRUE(Ran(vm, k));
        const uint32_t skipped = allThen ? 4 * 16 : 2 * 16; // the side nobody took
        EXPECT_EQ(0u, vm.VisitedAddresses().count(skipped));
        for (unsigned c = 0; c < 8; ++c)
        {
            EXPECT_EQ(allThen ? 11.0f : 12.0f, vm.GrfFloat(5, c)) << c;
        }
    }
}

TEST_P(EUFlow, EveryPathReachesTheEndOfThread)
{
    // Over the payloads that take each side, every instruction runs and every run ends its thread.
    IfElseKernel(b);
    std::set<uint32_t> visited;
    std::vector<uint32_t> missedAfterFirst;
    for (const float r2 : {0.0f, 5.0f})
    {
        CEUMachine vm(core);
        for (unsigned c = 0; c < 8; ++c)
        {
            vm.SetGrfFloat(2, c, r2);
            vm.SetGrfFloat(3, c, 1.0f);
        }
        ASSERT_TRUE(Ran(vm, b));
        visited.insert(vm.VisitedAddresses().begin(), vm.VisitedAddresses().end());
        if (missedAfterFirst.empty())
        {
            missedAfterFirst = vm.Unvisited(visited);
        }
        if (r2 != 0.0f)
        {
            EXPECT_TRUE(vm.Unvisited(visited).empty());
        }
    }
    // The else side's move; on generations 4 to 5.75 also the endif, which the else jumps past.
    const std::vector<uint32_t> expected = gen6 ? std::vector<uint32_t>{0x40} : std::vector<uint32_t>{0x40, 0x50};
    EXPECT_EQ(expected, missedAfterFirst);
}

TEST_P(EUFlow, LoopWithBreakOnSomeChannels)
{
    // Each channel counts to its own limit in r2 and breaks there.
    //   0 mov r3 0          1 do (generations 4 to 5.75 only)
    //   add r3 r3 1; cmp.ge f0.0 null r3 r2; (+f0.0) break; add r4 r4 1; while; add r5 r3 100; end
    b.Op(EU_OPCODE_MOV, 8, R(3, EU_REGISTER_TYPE_D), ImmD(0));
    if (!gen6)
    {
        b.Flow(EU_OPCODE_DO, 8, 0, 0);
    }
    b.Op(EU_OPCODE_ADD, 8, R(3, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(1)); // 2 (gen6: 1)
    b.Op(EU_OPCODE_CMP, 8, Null(EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), R(2, EU_REGISTER_TYPE_D))
        .Cond(EU_CONDITIONAL_MODIFIER_GE, 0);
    if (gen6)
    {
        b.Flow6(EU_OPCODE_BREAK, 8, 2 * u, 3 * u).Pred(0); // 3: JIP to the while, UIP past it
    }
    else
    {
        b.Flow(EU_OPCODE_BREAK, 8, 3 * u, 0).Pred(0); // 4: to the instruction after the while
    }
    b.Op(EU_OPCODE_ADD, 8, R(4, EU_REGISTER_TYPE_D), R(4, EU_REGISTER_TYPE_D), ImmD(1));
    if (gen6)
    {
        b.Flow6(EU_OPCODE_WHILE, 8, -4 * u); // 5 -> 1
    }
    else
    {
        b.Flow(EU_OPCODE_WHILE, 8, -4 * u, 0); // 6 -> 2
    }
    b.Op(EU_OPCODE_ADD, 8, R(5, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(100));
    EndThread(b, core);
    SetInts(2, {1, 2, 3, 4, 1, 2, 3, 7});
    SetInts(4, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(Ran(m, b));
    const int32_t limit[8] = {1, 2, 3, 4, 1, 2, 3, 7};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(limit[c], Int(3, c)) << c;
        EXPECT_EQ(limit[c] - 1, Int(4, c)) << c;
        EXPECT_EQ(limit[c] + 100, Int(5, c)) << c;
    }
}

TEST_P(EUFlow, BreakOutOfAnIfInsideALoop)
{
    // do; add r3 1; cmp.ge; (+f0.0) if -> endif; break (pop 1) -> past while; endif; add r4 1; while.
    b.Op(EU_OPCODE_MOV, 8, R(3, EU_REGISTER_TYPE_D), ImmD(0));
    if (!gen6)
    {
        b.Flow(EU_OPCODE_DO, 8, 0, 0); // 1
    }
    b.Op(EU_OPCODE_ADD, 8, R(3, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(1));
    b.Op(EU_OPCODE_CMP, 8, Null(EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), R(2, EU_REGISTER_TYPE_D))
        .Cond(EU_CONDITIONAL_MODIFIER_GE, 0);
    if (gen6)
    {
        // 3 if -> 5 (endif); 4 break JIP -> 5 (endif), UIP -> 8 (after the while); 5 endif -> 7 (while)
        b.Flow6(EU_OPCODE_IF, 8, 2 * u).Pred(0);
        b.Flow6(EU_OPCODE_BREAK, 8, 1 * u, 4 * u);
        b.Flow6(EU_OPCODE_ENDIF, 8, 2 * u);
    }
    else
    {
        // 4 if -> 6 (endif); 5 break -> 9 (after the while), pop 1; 6 endif
        b.Flow(EU_OPCODE_IF, 8, 2 * u, 0).Pred(0);
        b.Flow(EU_OPCODE_BREAK, 8, 4 * u, 1);
        b.Flow(EU_OPCODE_ENDIF, 8, 0, 1);
    }
    b.Op(EU_OPCODE_ADD, 8, R(4, EU_REGISTER_TYPE_D), R(4, EU_REGISTER_TYPE_D), ImmD(1));
    if (gen6)
    {
        b.Flow6(EU_OPCODE_WHILE, 8, -6 * u); // 7 -> 1
    }
    else
    {
        b.Flow(EU_OPCODE_WHILE, 8, -6 * u, 0); // 8 -> 2
    }
    b.Op(EU_OPCODE_ADD, 8, R(5, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(100));
    EndThread(b, core);
    SetInts(2, {3, 1, 2, 5, 3, 1, 2, 2});
    SetInts(4, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(Ran(m, b));
    const int32_t limit[8] = {3, 1, 2, 5, 3, 1, 2, 2};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(limit[c], Int(3, c)) << c;
        EXPECT_EQ(limit[c] - 1, Int(4, c)) << c;
        EXPECT_EQ(limit[c] + 100, Int(5, c)) << c;
    }
}

TEST_P(EUFlow, ContinueSkipsTheRestOfTheIteration)
{
    // Four iterations; channels whose r2 bit i is set continue in iteration i and do not count it.
    //   mov r3 0; mov r4 0; [do]; add r3 1; and r6 r2 r3-bit...; simplified: cmp.le f0.0 r3 r2; (+f0.0) cont;
    //   add r4 1; cmp.l f0.1 r3 4 (NoCMask on 4-5.75: the continue target); (+f0.1) while.
    b.Op(EU_OPCODE_MOV, 8, R(3, EU_REGISTER_TYPE_D), ImmD(0));
    b.Op(EU_OPCODE_MOV, 8, R(4, EU_REGISTER_TYPE_D), ImmD(0));
    if (!gen6)
    {
        b.Flow(EU_OPCODE_DO, 8, 0, 0); // 2
    }
    b.Op(EU_OPCODE_ADD, 8, R(3, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(1));
    b.Op(EU_OPCODE_CMP, 8, Null(EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), R(2, EU_REGISTER_TYPE_D))
        .Cond(EU_CONDITIONAL_MODIFIER_LE, 0);
    if (gen6)
    {
        b.Flow6(EU_OPCODE_CONT, 8, 2 * u, 2 * u).Pred(0); // 4: both to the cmp before the while
    }
    else
    {
        b.Flow(EU_OPCODE_CONT, 8, 2 * u, 0).Pred(0); // 5 -> 7
    }
    b.Op(EU_OPCODE_ADD, 8, R(4, EU_REGISTER_TYPE_D), R(4, EU_REGISTER_TYPE_D), ImmD(1));
    auto last = b.Op(EU_OPCODE_CMP, 8, Null(EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(4))
                    .Cond(EU_CONDITIONAL_MODIFIER_L, 1);
    if (gen6)
    {
        b.Flow6(EU_OPCODE_WHILE, 8, -5 * u).Pred(1); // 7 -> 2
    }
    else
    {
        last.NoCMask();
        b.Flow(EU_OPCODE_WHILE, 8, -5 * u, 0).Pred(1); // 8 -> 3
    }
    EndThread(b, core);
    // Channel c continues while r3 <= r2: it counts the iterations after its first r2[c].
    SetInts(2, {0, 1, 2, 3, 4, 0, 2, 9});
    ASSERT_TRUE(Ran(m, b));
    const int32_t counted[8] = {4, 3, 2, 1, 0, 4, 2, 0};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(4, Int(3, c)) << c;
        EXPECT_EQ(counted[c], Int(4, c)) << c;
    }
}

TEST_P(EUFlow, BackwardJmpi)
{
    //   0 mov r2 0; 1 add r2 r2 1; 2 cmp.l(1) f0.0 null r2.0 5; 3 (+f0.0) jmpi -> 1; 4 end
    // The count is relative to the next instruction: -3 instructions.
    b.Op(EU_OPCODE_MOV, 8, R(2, EU_REGISTER_TYPE_D), ImmD(0));
    b.Op(EU_OPCODE_ADD, 8, R(2, EU_REGISTER_TYPE_D), R(2, EU_REGISTER_TYPE_D), ImmD(1));
    b.Op(EU_OPCODE_CMP, 1, Null(EU_REGISTER_TYPE_D), R(2, EU_REGISTER_TYPE_D).Region(0, 1, 0), ImmD(5))
        .Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Jmpi(-3 * u).Pred(0);
    EndThread(b, core);
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(5, Int(2, c)) << c;
    }
}

TEST_P(EUFlow, IndexedJmpiJumpsByTheRegisterValue)
{
    // r2.0 = 2 units: 0 jmpi ip ip r2.0 -> 3; 1 and 2 skipped; 3 mov r4 3.0; end.
    b.Op(EU_OPCODE_JMPI, 1, Ip(), Ip().Region(0, 1, 0), R(2, EU_REGISTER_TYPE_D).Region(0, 1, 0));
    b.Op(EU_OPCODE_MOV, 8, R(3), ImmF(1.0f));
    b.Op(EU_OPCODE_MOV, 8, R(3), ImmF(2.0f));
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(3.0f));
    EndThread(b, core);
    for (unsigned c = 0; c < 8; ++c)
    {
        m.SetGrfDword(2, c, uint32_t(2 * u));
        m.SetGrfFloat(3, c, 7.0f);
    }
    if (gen6)
    {
        // Not modelled there: the run must fail rather than jump by the source's encoding.
        ASSERT_TRUE(m.Load(b.Program()));
        EXPECT_EQ(EEURunStatus::Fault, m.Run().Status);
        return;
    }
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(7.0f, m.GrfFloat(3, c)) << c;
        EXPECT_EQ(3.0f, m.GrfFloat(4, c)) << c;
    }
}

TEST_P(EUFlow, ForwardJumpByIpArithmetic)
{
    // add(1) ip ip 32 lands two instructions on; the mov between is skipped. Then a saved return
    // address: add r9 ip 48 ... mov ip r9 returns to the instruction after the jump.
    b.Op(EU_OPCODE_ADD, 1, Ip(), Ip().Region(0, 1, 0), ImmD(32)).NoMask(); // 0 -> 2
    b.Op(EU_OPCODE_MOV, 8, R(2), ImmF(1.0f));                             // 1 (skipped)
    b.Op(EU_OPCODE_MOV, 8, R(3), ImmF(2.0f));                             // 2
    b.Op(EU_OPCODE_ADD, 1, R(9, EU_REGISTER_TYPE_D), Ip().Region(0, 1, 0), ImmD(48)).NoMask(); // 3: r9 = 6 x 16
    b.Op(EU_OPCODE_ADD, 1, Ip(), Ip().Region(0, 1, 0), ImmD(48)).NoMask();                     // 4 -> 7
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(4.0f)).NoMask(); // 5 (skipped)
    EndThread(b, core);                                // 6
    b.Op(EU_OPCODE_MOV, 8, R(5), ImmF(5.0f));          // 7: the routine
    b.Op(EU_OPCODE_MOV, 1, Ip(), R(9, EU_REGISTER_TYPE_D).Region(0, 1, 0)).NoMask(); // 8: back to 6
    for (unsigned r = 2; r <= 5; ++r)
    {
        for (unsigned c = 0; c < 8; ++c)
        {
            m.SetGrfFloat(r, c, 0.0f);
        }
    }
    ASSERT_TRUE(Ran(m, b));
    EXPECT_EQ(0.0f, m.GrfFloat(2, 0));
    EXPECT_EQ(2.0f, m.GrfFloat(3, 0));
    EXPECT_EQ(0.0f, m.GrfFloat(4, 0));
    EXPECT_EQ(5.0f, m.GrfFloat(5, 7));
    EXPECT_EQ(uint32_t(6 * 16), m.GrfDword(9, 0));
}

class EUFlowGen4 : public EUFlow
{
};

INSTANTIATE_TEST_SUITE_P(Generations, EUFlowGen4, ::testing::ValuesIn(kGen4Cores), CoreName);

TEST_P(EUFlowGen4, WrongPopCountOfABreakIsAFault)
{
    // The break of BreakOutOfAnIfInsideALoop with pop count 0 leaves the if of the loop open.
    b.Op(EU_OPCODE_MOV, 8, R(3, EU_REGISTER_TYPE_D), ImmD(0));
    b.Flow(EU_OPCODE_DO, 8, 0, 0);
    b.Op(EU_OPCODE_ADD, 8, R(3, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(1));
    b.Op(EU_OPCODE_CMP, 8, Null(EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(2))
        .Cond(EU_CONDITIONAL_MODIFIER_GE, 0);
    b.Flow(EU_OPCODE_IF, 8, 2 * u, 0).Pred(0);
    b.Flow(EU_OPCODE_BREAK, 8, 4 * u, 0);
    b.Flow(EU_OPCODE_ENDIF, 8, 0, 1);
    b.Op(EU_OPCODE_ADD, 8, R(4, EU_REGISTER_TYPE_D), R(4, EU_REGISTER_TYPE_D), ImmD(1));
    b.Flow(EU_OPCODE_WHILE, 8, -6 * u, 0);
    EndThread(b, core);
    ASSERT_TRUE(m.Load(b.Program()));
    const SEURunResult r = m.Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("pop count 0 leaves 1 if levels of the loop open")) << r.Message;
    EXPECT_NE(std::string::npos, r.Message.find("at 0x50")) << r.Message;
}

TEST_P(EUFlowGen4, PopLeavesIfLevels)
{
    // Two nested ifs closed by one pop of 2 levels instead of their endifs: the mask of the outside
    // comes back for the move after it.
    b.Op(EU_OPCODE_CMP, 8, Null(), R(2), ImmF(1.0f)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Flow(EU_OPCODE_IF, 8, 3 * u, 0).Pred(0); // 1 -> 4
    b.Flow(EU_OPCODE_IF, 8, 2 * u, 0).Pred(0); // 2 -> 4
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(1.0f));
    SEUOperand maskStack = Null(EU_REGISTER_TYPE_UD);
    maskStack.Reg = 0x50;
    b.Op(EU_OPCODE_POP, 1, maskStack, Imm(EU_REGISTER_TYPE_UD, 2u << 16)).NoMask();
    b.Op(EU_OPCODE_MOV, 8, R(5), ImmF(2.0f));
    EndThread(b, core);
    for (unsigned c = 0; c < 8; ++c)
    {
        m.SetGrfFloat(2, c, c < 4 ? 0.0f : 5.0f);
    }
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(c < 4 ? 1.0f : 0.0f, m.GrfFloat(4, c)) << c;
        EXPECT_EQ(2.0f, m.GrfFloat(5, c)) << c;
    }
}

TEST(EUFlowGen6, JumpOverAWaitingChannelIsAFault)
{
    // An if whose JIP points past the else side's first instruction (to the endif) and an else whose
    // JIP points past the endif: the channels parked at the endif are skipped when the else jumps.
    CEUKernelBuilder b(8);
    b.Op(EU_OPCODE_CMP, 8, Null(), R(2), ImmF(1.0f)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Flow6(EU_OPCODE_IF, 8, 8).Pred(0); // 1 -> 5 (should be the else side at 4)
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(1.0f));
    b.Flow6(EU_OPCODE_ELSE, 8, 6); // 3 -> 6 (should be the endif at 5)
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(2.0f));
    b.Flow6(EU_OPCODE_ENDIF, 8, 2);
    b.Op(EU_OPCODE_MOV, 8, R(5), ImmF(3.0f));
    EndThread(b, 8);
    CEUMachine m(8);
    for (unsigned c = 0; c < 8; ++c)
    {
        m.SetGrfFloat(2, c, c < 4 ? 0.0f : 5.0f); // channels 4 to 7 take the else side
    }
    ASSERT_TRUE(m.Load(b.Program()));
    const SEURunResult r = m.Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("skips channel 4 waiting at 0x50")) << r.Message;
}

// Ends the generation 6 kernel and runs it with r2 = 0 in channels 0 to 3 and 5 in 4 to 7: r5 must
// hold `low` in the first four channels and `high` in the others.
void ExpectHalves(CEUKernelBuilder& b, float low, float high)
{
    EndThread(b, 8);
    CEUMachine m(8);
    for (unsigned c = 0; c < 8; ++c)
    {
        m.SetGrfFloat(2, c, c < 4 ? 0.0f : 5.0f);
    }
    ASSERT_TRUE(m.Load(b.Program()));
    const SEURunResult r = m.Run();
    ASSERT_EQ(EEURunStatus::Ended, r.Status) << r.Message;
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(c < 4 ? low : high, m.GrfFloat(5, c)) << c;
    }
}

TEST(EUFlowGen6, AnElseRunsTheChannelsWaitingAfterIt)
{
    // The if's JIP is the instruction after the else: channels 4 to 7 wait there while 0 to 3 take the
    // if side, and the else, which parks 0 to 3 at the endif, falls through to them.
    CEUKernelBuilder b(8);
    b.Op(EU_OPCODE_CMP, 8, Null(), R(2), ImmF(1.0f)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Flow6(EU_OPCODE_IF, 8, 6).Pred(0); // 1 -> 4
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(1.0f));
    b.Flow6(EU_OPCODE_ELSE, 8, 4); // 3 -> 5
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(2.0f));
    b.Flow6(EU_OPCODE_ENDIF, 8, 2);
    b.Op(EU_OPCODE_ADD, 8, R(5), R(4), ImmF(10.0f));
    ExpectHalves(b, 11.0f, 12.0f);
}

TEST(EUFlowGen6, ALoopEndingTheIfSideBreaksToTheElseAndSkipsTheElseSide)
{
    // 0 cmp    1 if -> 7 (after the else)    2 mov r4 1.0    3 add r4 r4 10.0
    // 4 break JIP -> 5 (the while), UIP -> 6 (the else)    5 while -> 3    6 else -> 8    7 mov r4 2.0
    // 8 endif -> 9    9 add r5 r4 100.0. Channels 0 to 3 take the if side and leave the loop at the
    // else, which sends them to the endif; 4 to 7 run the else side.
    CEUKernelBuilder b(8);
    b.Op(EU_OPCODE_CMP, 8, Null(), R(2), ImmF(1.0f)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Flow6(EU_OPCODE_IF, 8, 12).Pred(0);
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(1.0f));
    b.Op(EU_OPCODE_ADD, 8, R(4), R(4), ImmF(10.0f));
    b.Flow6(EU_OPCODE_BREAK, 8, 2, 4);
    b.Flow6(EU_OPCODE_WHILE, 8, -4);
    b.Flow6(EU_OPCODE_ELSE, 8, 4);
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(2.0f));
    b.Flow6(EU_OPCODE_ENDIF, 8, 2);
    b.Op(EU_OPCODE_ADD, 8, R(5), R(4), ImmF(100.0f));
    ExpectHalves(b, 111.0f, 102.0f);
}

TEST(EUFlowGen6, ChannelsAnIfSendsToTheElseItselfTakeTheIfSide)
{
    // A loop that ends the if side has its entry test, an if whose JIP is the loop's break label,
    // land on the else. 0 cmp (channels 0 to 3: r2 < 1)    1 (+f0.0) if -> 6 (after the else)
    // 2 cmp.ge f0.1 r3 1.0 (r3 is 0: no pass of the loop)    3 (+f0.1) if -> 5 (the else)
    // 4 while -> 4 (never reached)    5 else -> 7    6 mov r4 2.0    7 endif -> 8
    // 8 add r5 r4 100.0. Channels 0 to 3 skip the loop and arrive at the else from its if: they
    // are on the if side and go to the endif; 4 to 7 run the else side.
    CEUKernelBuilder b(8);
    b.Op(EU_OPCODE_CMP, 8, Null(), R(2), ImmF(1.0f)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Flow6(EU_OPCODE_IF, 8, 10).Pred(0);
    b.Op(EU_OPCODE_CMP, 8, Null(), R(3), ImmF(1.0f)).Cond(EU_CONDITIONAL_MODIFIER_GE, 1);
    b.Flow6(EU_OPCODE_IF, 8, 4).Pred(1);
    b.Flow6(EU_OPCODE_WHILE, 8, 0);
    b.Flow6(EU_OPCODE_ELSE, 8, 4);
    b.Op(EU_OPCODE_MOV, 8, R(4), ImmF(2.0f));
    b.Flow6(EU_OPCODE_ENDIF, 8, 2);
    b.Op(EU_OPCODE_ADD, 8, R(5), R(4), ImmF(100.0f));
    ExpectHalves(b, 100.0f, 102.0f);
}

} // namespace
