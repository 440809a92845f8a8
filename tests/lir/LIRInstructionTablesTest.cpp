// The instruction base over the tables around it: the order in which it leaves and re-enters the SSA
// mapping table and where it stops on a failure, and the numbering of intermediate destinations from
// the symbol table (fixed intermediate registers, fresh values, fresh live ranges).
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestLIRInstruction.h"
#include "tests/lir/support/TestLIRTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CTestLIRInstruction;
using lirtest::CTestSSAMappingTable;
using lirtest::Drop;
using lirtest::STestLayout;
using lirtest::STestSymbolTable;

namespace
{

// One flag source (slot register 100), register sources of 2 and 1 registers (101-102, 103), one
// flag destination (200) and one register destination of 2 registers (201-202).
class SSAMappingsTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use
    // m_Instruction without checking it.
    void SetUp() override
    {
        STestLayout layout;
        layout.flagSources = 1;
        layout.regSources = {2, 1};
        layout.flagDests = 1;
        layout.regDests = {2};
        ASSERT_EQ(1u, CTestLIRInstruction::Create(layout, m_Instruction));
    }
    void TearDown() override { Drop(m_Instruction); }

    CTestLIRInstruction* m_Instruction = nullptr;
    CTestSSAMappingTable m_Table;
};

// Register operands are handled before the flag operand, among the sources and again among the
// destinations, although the flag has the lowest register number in both.
TEST_F(SSAMappingsTest, RemovingDropsRecordedUsesThenEveryDefinition)
{
    // 102 is left out on purpose: the log must then show "find 102" with no "remove 102" behind
    // it, as a use is removed only where the table has it.
    for (uint32_t reg : {101u, 103u, 100u})
    {
        m_Table.m_Uses[reg].push_back(m_Instruction);
    }
    EXPECT_EQ(1u, m_Instruction->RemoveSSAMappings(&m_Table));
    const std::vector<std::string> expected = {"find 101",   "remove 101", "find 102",   "find 103",
                                               "remove 103", "find 100",   "remove 100", "def 201 null",
                                               "def 202 null", "def 200 null"};
    EXPECT_EQ(expected, m_Table.m_Log);
    for (const auto& uses : m_Table.m_Uses)
    {
        EXPECT_TRUE(uses.second.empty()) << "register " << uses.first;
    }
}

// Definitions come before uses here, the reverse of the removal, while registers still precede
// flags in both halves. All four source registers are entered, with no find beforehand.
TEST_F(SSAMappingsTest, RestoringEntersDefinitionsThenUses)
{
    EXPECT_EQ(1u, m_Instruction->RestoreSSAMappings(&m_Table));
    const std::vector<std::string> expected = {"def 201 this", "def 202 this", "def 200 this", "use 101",
                                               "use 102",      "use 103",      "use 100"};
    EXPECT_EQ(expected, m_Table.m_Log);
    EXPECT_EQ(m_Instruction, m_Table.m_Definitions[200]);
    ASSERT_EQ(1u, m_Table.m_Uses[102].size());
}

TEST_F(SSAMappingsTest, BothStopAtTheFirstFailureAndReturnIt)
{
    for (uint32_t reg : {101u, 103u, 100u})
    {
        m_Table.m_Uses[reg].push_back(m_Instruction);
    }
    // The failing call is counted from 0 and the finds do not count: removal 0 is register 101 and
    // removal 1 is 103, which fails. It is still logged, but the flag source 100 and the three
    // definitions are never reached.
    m_Table.FailFrom(1);
    EXPECT_EQ(8u, m_Instruction->RemoveSSAMappings(&m_Table));
    EXPECT_EQ((std::vector<std::string>{"find 101", "remove 101", "find 102", "find 103", "remove 103"}),
              m_Table.m_Log);

    // A table of its own, so the log and the failure count start afresh. Calls 0 and 1 define 201
    // and 202, call 2 fails on 200, and no use is entered.
    CTestSSAMappingTable restore;
    restore.FailFrom(2);
    EXPECT_EQ(10u, m_Instruction->RestoreSSAMappings(&restore));
    EXPECT_EQ((std::vector<std::string>{"def 201 this", "def 202 this", "def 200 this"}), restore.m_Log);
}

// Register destinations of 2, 1 and 3 registers (slots 0-1, 2, 3-5), the first and last intermediate.
class IntermediateDestinationsTest : public ::testing::Test
{
protected:
    // Bit n of the mask marks destination n as intermediate: 0x5 has bits 0 and 2 set, so slots
    // 0-1 and 3-5 are numbered and slot 2 is not.
    void SetUp() override { Make({2, 1, 3}, 0x5); }
    void TearDown() override { Drop(m_Instruction); }

    // Replaces the instruction, so a test can change the layout halfway. On the call from SetUp
    // the pointer is still null when it reaches Drop.
    void Make(std::vector<unsigned int> dests, uint32_t intermediate)
    {
        Drop(m_Instruction);
        STestLayout layout;
        layout.regDests = dests;
        layout.intermediateDests = intermediate;
        ASSERT_EQ(1u, CTestLIRInstruction::Create(layout, m_Instruction));
    }
    // A copy of all destination slots. A slot that has not been numbered still shows its layout
    // value, 200 plus its index.
    std::vector<uint32_t> Slots() const
    {
        return std::vector<uint32_t>(m_Instruction->m_pDestSlots,
                                     m_Instruction->m_pDestSlots + m_Instruction->m_DestSlotCount);
    }

    CTestLIRInstruction* m_Instruction = nullptr;
    STestSymbolTable m_Table;
};

// The table index advances on intermediate slots only: slots 0 and 1 take entries 0 and 1, slot 2
// keeps 202, and slot 3 goes on with entry 2, which is 52.
TEST_F(IntermediateDestinationsTest, AssignedInSequenceFromTheFixedRegisters)
{
    for (unsigned int n = 0; n < STestSymbolTable::kIntermediateRegisters; ++n)
    {
        m_Table.m_IntermediateRegisters[n] = 50 + n;
    }
    EXPECT_EQ(1u, m_Instruction->AssignIntermediateDestinationRegisters(&m_Table));
    EXPECT_EQ((std::vector<uint32_t>{50, 51, 202, 52, 53, 54}), Slots());

    // Past the table's 32 entries every slot gets register 0.
    Make({20, 1, 20}, 0x5);
    EXPECT_EQ(1u, m_Instruction->AssignIntermediateDestinationRegisters(&m_Table));
    const std::vector<uint32_t> slots = Slots();
    // Slot 19 takes entry 19, so 50 + 19 = 69. Slot 20 is the plain destination and uses no entry,
    // so from slot 21 on the entry is the slot less one.
    EXPECT_EQ(69u, slots[19]);
    EXPECT_EQ(220u, slots[20]);
    EXPECT_EQ(81u, slots[32]); // n = 31
    // Slots 33 to 40 would need entries 32 to 39.
    for (unsigned int s = 33; s < 41; ++s)
    {
        EXPECT_EQ(0u, slots[s]) << "slot " << s;
    }
}

// Fresh values are the fixed register count plus the value counter; fresh live ranges the live-range
// counter; each slot advances only its own counter.
TEST_F(IntermediateDestinationsTest, FreshNumbersFromTheirOwnCounter)
{
    struct SCase
    {
        bool liveRanges;
        std::vector<uint32_t> slots;
        uint32_t valueCounter;
        uint32_t liveRangeCounter;
    };
    // Five slots are numbered in each case. Values start at 10 + 5 = 15 and move their counter
    // from 5 to 10; live ranges start at 7, without the fixed count, and move theirs from 7 to 12.
    // The other counter keeps its starting value.
    const SCase cases[] = {
        {false, {15, 16, 202, 17, 18, 19}, 10, 7},
        {true, {7, 8, 202, 9, 10, 11}, 5, 12},
    };
    for (const SCase& c : cases)
    {
        // Numbering overwrites the slots, so each case needs a new instruction.
        Make({2, 1, 3}, 0x5);
        STestSymbolTable table;
        table.m_FixedRegisterCount = 10;
        table.m_ValueCounter = 5;
        table.m_LiveRangeCounter = 7;
        EXPECT_EQ(1u, c.liveRanges ? m_Instruction->AllocateIntermediateDestinationLiveRanges(&table)
                                   : m_Instruction->AllocateIntermediateDestinationRegisters(&table));
        EXPECT_EQ(c.slots, Slots()) << (c.liveRanges ? "live ranges" : "values");
        EXPECT_EQ(c.valueCounter, table.m_ValueCounter);
        EXPECT_EQ(c.liveRangeCounter, table.m_LiveRangeCounter);
    }
}

// Both instructions write r9:2, but only in the join is it an intermediate destination. The join
// gets 30 + 0, so r30:2, and its flag result f4:2 stays as written.
TEST(IntermediateDestinations, TheFlagJoinScratchRegistersAreTheOnlyOnesNumbered)
{
    const lirtest::CLIRText text(3);
    std::string error;
    CGen4LIRInstruction* join = text.AssembleLine("f4:2, r9:2 = join f0, f1", error);
    CGen4LIRInstruction* move = text.AssembleLine("r9:2 = mov r7:2", error);
    ASSERT_NE(nullptr, join) << error;
    ASSERT_NE(nullptr, move) << error;
    STestSymbolTable table;
    table.m_FixedRegisterCount = 30;
    EXPECT_EQ(1u, join->AllocateIntermediateDestinationRegisters(&table));
    EXPECT_EQ(1u, move->AllocateIntermediateDestinationRegisters(&table));
    EXPECT_EQ("f4:2, r30:2 = join f0, f1", text.Dump(*join));
    EXPECT_EQ("r9:2 = mov r7:2", text.Dump(*move));
    // Two registers from the join and none from the move; had the move been numbered as well, it
    // would show r32:2 and the counter would be 4.
    EXPECT_EQ(2u, table.m_ValueCounter);
    CGen4LIRInstruction::Delete(join);
    CGen4LIRInstruction::Delete(move);
}

} // namespace
