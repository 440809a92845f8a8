// The LIR text form of the tests: what each kind of line assembles to, canonical lines that dump back
// unchanged, states made by the operand edits that read back as the same instruction, and lines the
// assembler rejects with their line and column.
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestLIRFamilies.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CLIRText;
using lirtest::Drop;

namespace
{

// The slot registers of source operand k, or of destination operand k.
std::vector<uint32_t> SourceSlots(const CGen4LIRInstruction& i, unsigned int k)
{
    // Operands share one flat slot array, and each operand is the run that starts at its first
    // slot and is as long as its size. In "(f1) r6:2 = mov r7:2" the sources hold {1, 7, 8}:
    // operand 0 is the flag at slot 0 with size 1, operand 1 starts at slot 1 with size 2 and
    // yields {7, 8}. An operand of size 0 yields an empty vector.
    return std::vector<uint32_t>(i.m_pSourceSlots + i.m_pSourceFirstSlot[k],
                                 i.m_pSourceSlots + i.m_pSourceFirstSlot[k] + i.m_pSourceSize[k]);
}
std::vector<uint32_t> DestSlots(const CGen4LIRInstruction& i, unsigned int k)
{
    // Destinations are laid out the same way in their own arrays. For "r10, r11 = split r8:2", k =
    // 1 starts at slot 1 with size 1 and yields {11}.
    return std::vector<uint32_t>(i.m_pDestSlots + i.m_pDestFirstSlot[k],
                                 i.m_pDestSlots + i.m_pDestFirstSlot[k] + i.m_pDestSize[k]);
}

// Fixture that owns at most one instruction at a time, so a test can assemble line after line
// without freeing anything itself.
class LIRTextTest : public ::testing::Test
{
protected:
    // Frees the instruction of the last Assemble call. It also runs when an ASSERT leaves the test
    // early, so nothing leaks then.
    void TearDown() override { Drop(m_Instruction); }

    // The returned reference points at m_Instruction, which the next Assemble call frees. Finish
    // all checks on one line before assembling another, and do not compare two results side by
    // side.
    CGen4LIRInstruction& Assemble(const std::string& line)
    {
        // On the first call of a test this passes the initial nullptr.
        Drop(m_Instruction);
        std::string error;
        m_Instruction = m_Text.AssembleLine(line, error);
        // A fatal ASSERT returns without a value and so does not compile in a function that
        // returns a reference. The failure is therefore recorded with EXPECT and the null case is
        // handled below.
        EXPECT_NE(nullptr, m_Instruction) << line << ": " << error;
        if (m_Instruction == nullptr)
        {
            // The failure is recorded; a sync instruction stands in so that the test can go on.
            lirtest::CTestSyncInstruction* sync = nullptr;
            EXPECT_EQ(1u, lirtest::CTestSyncInstruction::Create(sync));
            m_Instruction = sync;
        }
        return *m_Instruction;
    }

    CLIRText m_Text{3};
    // Owned by the fixture and null until the first Assemble. Tests may edit the instruction
    // through it, but must not delete it.
    CGen4LIRInstruction* m_Instruction = nullptr;
};

TEST_F(LIRTextTest, AnALULineSetsMasksSwizzlesAndPredicate)
{
    const CGen4LIRInstruction& add = Assemble("r5.xy = add r3, r4.yyyy");
    ASSERT_NE(nullptr, dynamic_cast<const lirtest::CTestLIRInstruction*>(&add));
    EXPECT_EQ(lirtest::ETestOp::Add, dynamic_cast<const lirtest::CTestLIRInstruction&>(add).Op());
    EXPECT_EQ(2u, add.m_RegSourceCount);
    // No predicate was written, so there is no flag source, and operand indices equal register
    // source indices for this line.
    EXPECT_EQ(0u, add.m_FlagSourceCount);
    EXPECT_EQ(std::vector<uint32_t>{5}, DestSlots(add, 0));
    // One bit per channel with x lowest: x is 1 and y is 2, so .xy gives 3.
    EXPECT_EQ(3u, add.m_pWriteMask[0]);
    // The live channel mask is kept apart from the write mask. Without a part after '/', it stays
    // at all four channels, 15, although just x and y are written.
    EXPECT_EQ(15u, add.m_pLiveChannelMask[0]);
    EXPECT_EQ(std::vector<uint32_t>{3}, SourceSlots(add, 0));
    // A swizzle takes two bits per channel, with the selection for x in the lowest bits. The
    // identity xyzw is 0 + (1 << 2) + (2 << 4) + (3 << 6) = 0xE4, which is what a source without a
    // swizzle gets.
    EXPECT_EQ(0xE4u, add.m_pSwizzle[0]);
    EXPECT_EQ(0x55u, add.m_pSwizzle[1]); // y in every channel
    EXPECT_FALSE(add.IsPredicateInstruction());

    // The predicate is held as a flag source ahead of the register sources, so it is operand 0
    // here and mov's own source is operand 1.
    const CGen4LIRInstruction& mov = Assemble("(f1) r6:2 = mov r7:2");
    EXPECT_TRUE(mov.IsPredicateInstruction());
    EXPECT_FALSE(mov.GetPredicateInverse());
    ASSERT_EQ(1u, mov.m_FlagSourceCount);
    EXPECT_EQ(std::vector<uint32_t>{1}, SourceSlots(mov, 0));
    // RegSource turns an index among the register sources into an operand index. Passing a plain 0
    // to SourceSlots would give the predicate f1, as the check above shows.
    EXPECT_EQ((std::vector<uint32_t>{7, 8}), SourceSlots(mov, mov.RegSource(0)));
    EXPECT_EQ((std::vector<uint32_t>{6, 7}), DestSlots(mov, 0));
    // One slot for the flag and two for r7:2.
    EXPECT_EQ(3u, mov.m_SourceSlotCount);

    // Combines the longer operand forms: '!' inverts the predicate, ".x/xz" gives the write mask
    // and then the live mask, and r[9 4] lists registers that are not consecutive.
    const CGen4LIRInstruction& inverted = Assemble("(!f1) r6:2.x/xz = mov -|r[9 4]|");
    EXPECT_TRUE(inverted.GetPredicateInverse());
    EXPECT_EQ(1u, inverted.m_pWriteMask[0]);
    // x and z are bits 1 and 4, so the live mask is 5, wider than the write mask of 1.
    EXPECT_EQ(5u, inverted.m_pLiveChannelMask[0]);
    // The registers keep the order in which they were written; they are not sorted.
    EXPECT_EQ((std::vector<uint32_t>{9, 4}), SourceSlots(inverted, inverted.RegSource(0)));
    // The modifier queries count register sources, unlike SourceSlots: index 0 means r[9 4] here,
    // although operand 0 is the flag.
    EXPECT_TRUE(inverted.GetSourceNegate(0));
    EXPECT_TRUE(inverted.GetSourceAbsolute(0));

    const CGen4LIRInstruction& out = Assemble("out r5");
    EXPECT_TRUE(out.IsOutputInstruction());
    EXPECT_EQ(0u, out.DestCount());
    // This call frees the instruction that out refers to, so out must not be used after it.
    EXPECT_FALSE(Assemble("r1 = mov r5").IsOutputInstruction());

    // Attributes follow the operands as name=value. The destination is a flag, so it is counted in
    // m_FlagDestCount, and flags=8 is expected to show through NoMask.
    const CGen4LIRInstruction& cmp = Assemble("f2 = cmp r3, r4 simd=16 q=2 flags=8");
    EXPECT_EQ(1u, cmp.m_FlagDestCount);
    EXPECT_EQ(16u, cmp.m_ExecutionSize);
    EXPECT_EQ(2u, cmp.m_QuarterControl);
    EXPECT_TRUE(cmp.NoMask());
}

// Joins, splits, phis, inits and labels are checked against the GHAL3D classes themselves, not the
// test instruction class. The pointer casts are asserted first, so a wrong type ends the test
// before the reference casts can throw.
TEST_F(LIRTextTest, ValueShapingLinesMakeTheRealInstructions)
{
    const CGen4LIRInstruction& join = Assemble("r8:2 = join r6, r7");
    ASSERT_NE(nullptr, dynamic_cast<const CGen4CommonJoinInstruction*>(&join));
    EXPECT_EQ(GEN4_COMMONIL_JOINREG, dynamic_cast<const CGen4CommonJoinInstruction&>(join).GetOpcode());
    EXPECT_EQ((std::vector<uint32_t>{8, 9}), DestSlots(join, 0));
    EXPECT_EQ(std::vector<uint32_t>{7}, SourceSlots(join, 1));

    const CGen4LIRInstruction& split = Assemble("r10, r11 = split r8:2");
    ASSERT_NE(nullptr, dynamic_cast<const CGen4CommonSplitInstruction*>(&split));
    EXPECT_EQ(2u, split.m_RegDestCount);
    // Each destination of a split is an operand of its own, so r11 is found as destination 1 and
    // not as a second slot of destination 0.
    EXPECT_EQ(std::vector<uint32_t>{11}, DestSlots(split, 1));
    EXPECT_EQ((std::vector<uint32_t>{8, 9}), SourceSlots(split, 0));

    // The suffix picks another opcode of the same split class.
    const CGen4LIRInstruction& fixed = Assemble("r10, r11 = split.fixed r8:2");
    EXPECT_EQ(GEN4_COMMONIL_SPLITREG_FIXED, dynamic_cast<const CGen4CommonSplitInstruction&>(fixed).GetOpcode());

    const CGen4LIRInstruction& phi = Assemble("r12 = phi r5, r6 value=40");
    ASSERT_NE(nullptr, dynamic_cast<const CGen4PhiInstruction*>(&phi));
    // The phi's virtual register comes from value=40 and is independent of its operands r12, r5
    // and r6.
    EXPECT_EQ(40u, dynamic_cast<const CGen4PhiInstruction&>(phi).GetPhiVirtualRegister());
    EXPECT_EQ(2u, phi.m_RegSourceCount);

    // A phi over flags uses the flag counts for both its sources and its destination.
    const CGen4LIRInstruction& flagPhi = Assemble("f3 = phi f1, f2, f0");
    EXPECT_EQ(3u, flagPhi.m_FlagSourceCount);
    EXPECT_EQ(1u, flagPhi.m_FlagDestCount);

    const CGen4LIRInstruction& init = Assemble("init f3");
    ASSERT_NE(nullptr, dynamic_cast<const CGen4InitInstruction*>(&init));
    // The operand after "init" is a destination although no '=' is written: f3 appears in the
    // destination slots.
    EXPECT_EQ(1u, init.m_FlagDestCount);
    EXPECT_EQ(0u, init.m_RegDestCount);
    EXPECT_EQ(std::vector<uint32_t>{3}, DestSlots(init, 0));

    const CGen4LIRInstruction& label = Assemble("label 4");
    ASSERT_NE(nullptr, dynamic_cast<const CGen4LabelInstruction*>(&label));
    EXPECT_EQ(4u, dynamic_cast<const CGen4LabelInstruction&>(label).GetLabelId());
}

TEST_F(LIRTextTest, FlowControlFunctionAndSyncLinesAnswerTheirQueries)
{
    using lirtest::CTestFlowControlInstruction;
    // Casting to a reference throws std::bad_cast when the line made another type, so no null
    // check is needed before the queries.
    const auto& ifStart = dynamic_cast<const CTestFlowControlInstruction&>(Assemble("if f2"));
    EXPECT_TRUE(ifStart.IsFlowControlInstruction());
    EXPECT_TRUE(ifStart.IsIfStartInstruction());
    EXPECT_FALSE(ifStart.IsLoopEndInstruction());
    EXPECT_EQ(1u, ifStart.m_FlagSourceCount);
    // Without a "->" part the instruction has no destination labels.
    EXPECT_EQ(0u, ifStart.GetNumDestinationLabels());

    const auto& loopEnd = dynamic_cast<const CTestFlowControlInstruction&>(Assemble("while 4"));
    EXPECT_TRUE(loopEnd.IsLoopEndInstruction());
    // The label of a while is held as immediate 0, and no flag source is made when none is
    // written.
    EXPECT_EQ(4u, loopEnd.m_pImmediates[0]);
    EXPECT_EQ(0u, loopEnd.m_FlagSourceCount);

    // The flag comes first, then the label. The '!' is read back through the same inverse query as
    // a predicate's, and the label 9 is still immediate 0.
    const auto& conditional = dynamic_cast<const CTestFlowControlInstruction&>(Assemble("break !f0, 9"));
    EXPECT_TRUE(conditional.IsBreakInstruction());
    EXPECT_TRUE(conditional.GetPredicateInverse());
    EXPECT_EQ(9u, conditional.m_pImmediates[0]);

    const auto& ip = dynamic_cast<const CTestFlowControlInstruction&>(Assemble("if f2 -> 5, 7"));
    // Asserted, because the two reads below would ask for labels that do not exist if the count
    // were smaller.
    ASSERT_EQ(2u, ip.GetNumDestinationLabels());
    EXPECT_EQ(5u, ip.GetDestinationLabel(0));
    EXPECT_EQ(7u, ip.GetDestinationLabel(1));

    const CGen4LIRInstruction& call = Assemble("call 2");
    ASSERT_NE(nullptr, dynamic_cast<const CGen4LIRFunctionInstruction*>(&call));
    EXPECT_TRUE(call.IsFunctionInstruction());
    EXPECT_TRUE(call.IsFunctionCallInstruction());
    EXPECT_EQ(2u, dynamic_cast<const CGen4LIRFunctionInstruction&>(call).GetLabel());

    const auto& ret = dynamic_cast<const CGen4LIRFunctionInstruction&>(Assemble("ret"));
    // A return counts as a function instruction but not as a call, so the wider query must not be
    // used to find calls.
    EXPECT_TRUE(ret.IsFunctionReturnInstruction());
    EXPECT_TRUE(ret.IsFunctionInstruction());
    EXPECT_FALSE(ret.IsFunctionCallInstruction());

    const CGen4LIRInstruction& body = Assemble("bodycall 3, 4");
    EXPECT_TRUE(body.IsFunctionBodyCallInstruction());
    unsigned int count = 0;
    const unsigned int* targets = nullptr;
    // Returns 1 on success and fills in both the count and the pointer. The targets are read
    // before the next Assemble frees the instruction they were taken from.
    EXPECT_EQ(1u, body.GetFunctionBodyTargets(count, targets));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(3u, targets[0]);
    EXPECT_EQ(4u, targets[1]);

    EXPECT_TRUE(Assemble("sync").IsSyncInstruction());
}

// Lines already in canonical form: each dumps back exactly.
const char* const kCanonicalLines[] = {
    "r5.xy = add r3, r4.yyyy",
    "(f1) r6:2 = mov r7:2",
    "(!f1) r6:2.x/xz = mov -|r[9 4].wzyx|",
    "(-) r6 = mov r7",
    "r1:2 = mad r2, r3:2, r4^s1",
    "r1 = max r2^v3, r3",
    "f2.x = cmp r3, r4",
    "out r5, r6:4",
    "r8:2 = join r6, r7",
    "f4:2, r9:2 = join f0, f1",
    "r10, r11 = split r8:2",
    "r10:2, r12:2 = split r8:4 simd=16",
    "r10, r11 = split.fixed r8:2",
    "r10:2, r12:2 = split6.noprune r8:4",
    "r12 = phi r5, r6",
    "f3 = phi f1, f2, f0",
    "init f3",
    "init r5:2",
    "label 4",
    "if f2",
    "if !f2 -> 5, 7",
    "else",
    "endif",
    "do",
    "while 4",
    "while f1, 4",
    "break 9",
    "continue 3",
    "jmpi 6",
    "case 2",
    "call 2",
    "func 1",
    "ret",
    "ret 5",
    "bodycall 3, 4",
    "sync",
    "r5 = mov r3 flags=8 q=2 id=7 dead",
    "r5.- = add r3 imm=3,*4",
};

// Each line must be exactly what Dump writes, so a change in spacing, attribute order or default
// handling shows up here as a text difference.
TEST_F(LIRTextTest, CanonicalLinesDumpBackUnchanged)
{
    CLIRText core8(8);
    for (const char* line : kCanonicalLines)
    {
        std::string error;
        // The caller owns what AssembleLine returns. This test bypasses the fixture's member and
        // so deletes each instruction itself.
        CGen4LIRInstruction* instruction = core8.AssembleLine(line, error);
        ASSERT_NE(nullptr, instruction) << line << ": " << error;
        // Dump returns a std::string, so this compares characters and not pointers. It is an
        // EXPECT, so a mismatch still reaches the Delete below and the remaining lines are still
        // tried.
        EXPECT_EQ(line, core8.Dump(*instruction));
        CGen4LIRInstruction::Delete(instruction);
    }
}

// Dumps, reads back and compares field by field; the dump is returned for the test to check.
std::string RoundTrip(const CLIRText& text, const CGen4LIRInstruction& instruction)
{
    // The dump is tested in two ways: the instruction read from it must match the original in its
    // fields, and dumping that one must give the same text again. The passed instruction stays
    // with the caller; just the one read back is freed here.
    const std::string dump = text.Dump(instruction);
    std::string error;
    CGen4LIRInstruction* back = text.AssembleLine(dump, error);
    EXPECT_NE(nullptr, back) << dump << ": " << error;
    if (back != nullptr)
    {
        // An empty string means that no field differs; otherwise the result is printed along with
        // the dump.
        EXPECT_EQ("", lirtest::DifferingField(instruction, *back)) << dump;
        EXPECT_EQ(dump, text.Dump(*back));
        CGen4LIRInstruction::Delete(back);
    }
    return dump;
}

TEST_F(LIRTextTest, EditedInstructionsReadBackAsTheSame)
{
    // Unwritten channels kept live: predicated, the old value is read whole; otherwise y, z and w.
    Assemble("(f1) r6:2.x = mov r7:2").AddUnwrittenDestinationsAsSources();
    // When the predicate is off, even x keeps its old value, so the added source has no read mask.
    // The '+' marks a source that the edit added.
    EXPECT_EQ("(f1) r6:2.x = mov r7:2, +r6:2", RoundTrip(m_Text, *m_Instruction));
    Assemble("r6:2.x = mov r7:2").AddUnwrittenDestinationsAsSources();
    // With no predicate x is certain to be overwritten, so the old value matters just for the
    // other channels: 15 without bit 1 is 14, which is yzw.
    EXPECT_EQ("r6:2.x = mov r7:2, +r6:2<yzw>", RoundTrip(m_Text, *m_Instruction));
    // A flag destination becomes a predicate source behind the flag sources, holding the flag.
    Assemble("f2.x = cmp r3, r4").AddUnwrittenDestinationsAsSources();
    // The added source lands before r3 and r4 because flag sources precede register sources,
    // although the edit ran after those two were in place.
    EXPECT_EQ("f2.x = cmp +f2<yzw>, r3, r4", RoundTrip(m_Text, *m_Instruction));
    // Register source 1 of three (sizes 1, 2, 1) becomes immediate 1.
    Assemble("r1:2 = mad r2, r3:2, r5").ConvertRegSourceToImmediate(1, 77, 0);
    // r3:2 leaves the operand list and its value moves to the immediate list, which has an entry
    // per source of mad. The star marks entry 1 as the one used in place of a register, so r2 and
    // r5 remain sources 0 and 2.
    EXPECT_EQ("r1:2 = mad r2, r5 imm=0,*77,0", RoundTrip(m_Text, *m_Instruction));
    // A four-register source replicating component 2 of r40.
    EXPECT_EQ(1u, Assemble("r1:4 = mov r2:4").ConvertSourceToReplicateScalar(0, 40, 2));
    // The four registers r2 to r5 shrink to the single r40, and ^s2 records the replicated
    // component.
    EXPECT_EQ("r1:4 = mov r40^s2", RoundTrip(m_Text, *m_Instruction));
    // An added source that reads nothing is pruned to no slots.
    CGen4LIRInstruction& pruned = Assemble("r6.x = mov r7, +r6<->");
    CLIRBitSet none;
    // Both sets are empty, yet r6 and r7 stay; the source with the empty read mask is the one that
    // loses its register. The operand itself remains and prints as r[], so the operand count does
    // not change.
    pruned.Prune(none, none);
    EXPECT_EQ("r6.x = mov r7, +r[]<->", RoundTrip(m_Text, *m_Instruction));
    // A split whose second part is dead loses that part and the source's registers for it.
    CGen4LIRInstruction& split = Assemble("r20:2, r22:2 = split r10:4 simd=16");
    CLIRBitSet live, flags;
    // The set must be given its size before a bit is set; 64 covers the registers used here.
    live.Create(64);
    // Marking r20 alone is enough to keep the whole part r20:2. Neither r22 nor r23 is marked, so
    // the second part is dead.
    live.Set(20);
    split.FindPruneableSources(live, flags);
    // Runs after FindPruneableSources and with the same sets. The source shrinks from r10:4 to
    // r10:2, the registers that feed the first part, while the dead destination stays in place as
    // an empty r[].
    split.Prune(live, flags);
    EXPECT_EQ("r20:2, r[] = split r10:2 simd=16", RoundTrip(m_Text, *m_Instruction));
    // Marks of the passes.
    CGen4LIRInstruction& marked = Assemble("r6:2 = mov r7:2");
    marked.m_Dead = 1;
    marked.m_pLastDefinition[1] = 1;
    // The mask is an array of 32-bit words and the dump prints slot numbers: bit 0 of word 1 is
    // slot 1 * 32 + 0 = 32, hence unused=32.
    marked.m_DirectMRFSlotMask[1] = 1;
    marked.m_FirstMRF = 3;
    EXPECT_EQ("r6:2 = mov r7:2 lastdef=1 unused=32 mrf=3,0,0,0 dead", RoundTrip(m_Text, *m_Instruction));
}

TEST_F(LIRTextTest, ListsSkipCommentsAndDumpALineEach)
{
    // Five lines hold three instructions. The comment line and the blank line are skipped, and
    // indentation and the trailing comment are dropped.
    const std::string program = "// a loop\n"
                                "label 1\n"
                                "\n"
                                "  r5.xy = add r3, r4.yyyy   // partial\n"
                                "while 1\n";
    std::string error;
    // The list belongs to the caller and is freed through its own Delete. On failure the result is
    // null and error holds the reason.
    CGen4LIRInstructionList* list = m_Text.AssembleList(program, error);
    ASSERT_NE(nullptr, list) << error;
    EXPECT_EQ(3u, list->GetInstructionCount());
    // Each instruction ends with a newline, the last one included, and is written in canonical
    // form whatever spacing the source had.
    EXPECT_EQ("label 1\nr5.xy = add r3, r4.yyyy\nwhile 1\n", m_Text.Dump(*list));
    CGen4LIRInstructionList::Delete(list);
}

struct SRejected
{
    const char* text;
    // The whole message is compared, position included. Columns count from 1: in "r5 = frob r3"
    // the mnemonic starts at column 6. Wrong operand counts are reported at the mnemonic, while a
    // bad attribute list is reported at its value, as with imm=1 at column 21.
    const char* error;
};

// Each line fails, and the error names where; nothing is made.
const SRejected kRejected[] = {
    {"r5 = frob r3", "line 1, column 6: unknown mnemonic 'frob'"},
    {"r5 = add r3", "line 1, column 6: 'add' takes 2 sources, not 1"},
    {"r5 = mad r3, r4, r5, r6", "line 1, column 6: 'mad' takes 3 sources, not 4"},
    {"out", "line 1, column 1: 'out' takes one or more sources"},
    {"r5.yx = mov r3", "line 1, column 5: mask channels out of order or repeated"},
    {"r5.xq = mov r3", "line 1, column 5: unexpected 'q' in an operand"},
    {"r5. = mov r3", "line 1, column 4: expected a mask (xyzw letters, '-' or m<number>)"},
    {"r5 = mov r3.xy", "line 1, column 13: a swizzle has four letters of xyzw"},
    {"r5 = mov r3<x>", "line 1, column 12: a read mask belongs to an added source ('+')"},
    {"r5 = mov r3:0", "line 1, column 13: size 0 is written as an empty slot list"},
    {"r5 = mov g3", "line 1, column 10: expected an operand (r or f), found 'g'"},
    {"r5 = mov r3 simd=x", "line 1, column 18: expected a number in the list"},
    {"r5 = mov r3 bogus=1", "line 1, column 13: unknown attribute 'bogus'"},
    {"r5 = mov r3 q=1 q=2", "line 1, column 17: attribute 'q' given twice"},
    {"r5 = mov r3, +r4, +r6", "line 1, column 6: more added sources than destinations"},
    {"r5 = mov +r4, r3", "line 1, column 15: added sources ('+') come last of their kind"},
    {"r5 = mov r3, f1", "line 1, column 14: flag sources come before register sources"},
    {"r5 = mov r3:2", "line 1, column 10: a source has one register or as many as the destination"},
    {"r5 = add r3, r4 imm=1", "line 1, column 21: imm has 1 entries, the instruction holds 2"},
    {"label", "line 1, column 1: 'label' takes one label"},
    {"label 4 imm=1,2", "line 1, column 13: imm has 2 entries, the instruction holds 1"},
    {"while", "line 1, column 1: 'while' takes one label"},
    {"else f1", "line 1, column 1: 'else' takes no flag"},
    {"if r2", "line 1, column 4: flow control has no register sources"},
    {"r10, r11 = split r8:3", "line 1, column 12: the operands do not fit 'split': source 0 has 2 slots"},
    {"r10, r11 = split.wide r8:2", "line 1, column 12: unknown mnemonic 'split.wide'"},
    {"r8:2 = join r6, f7", "line 1, column 17: flag sources come before register sources"},
    {"r12 = phi -r5", "line 1, column 11: modifiers belong to the register sources of the ALU ops"},
    {"(f1) label 4", "line 1, column 1: 'label' cannot be predicated"},
    {"init f3, f4", "line 1, column 1: 'init' names one destination"},
    {"call", "line 1, column 1: 'call' takes one label"},
    {"r5 = mov r3 4", "line 1, column 13: unknown attribute '4'"},
    {"r5 = mov 99999999999", "line 1, column 10: number past 32 bits"},
};

TEST_F(LIRTextTest, UnreadableLinesFailWithLineAndColumn)
{
    for (const SRejected& rejected : kRejected)
    {
        std::string error;
        CGen4LIRInstruction* instruction = m_Text.AssembleLine(rejected.text, error);
        EXPECT_EQ(nullptr, instruction) << rejected.text;
        EXPECT_EQ(rejected.error, error) << rejected.text;
        // The pointer is null when the line is rejected as expected; the call frees an instruction
        // that was assembled by mistake.
        CGen4LIRInstruction::Delete(instruction);
    }
}

TEST_F(LIRTextTest, AnErrorInAListNamesItsLineAndKeepsNothing)
{
    std::string error;
    std::vector<CGen4LIRInstruction*> out;
    EXPECT_FALSE(m_Text.Assemble("label 1\n// note\nr5 = add r3, r4\nr6 = frob r5\n", out, error));
    EXPECT_EQ("line 4, column 6: unknown mnemonic 'frob'", error);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(nullptr, m_Text.AssembleList("label 1\nlabel\n", error));
    // The same string is reused, and the exact match shows that the new message replaces the old
    // one instead of being appended to it.
    EXPECT_EQ("line 2, column 1: 'label' takes one label", error);
}

} // namespace

// Runs without the fixture, so each instruction made here is deleted by hand.
TEST(LIRTextCopies, CopiesImmediateMovesAndWriteMaskOpsReadAndPrintBack)
{
    const CLIRText text(3);
    for (const std::string line : {"r5:2 = copy r7:2", "r5 = movi 9", "r5.xy = add.wm r1, r2", "spill r0, r5:2, 3",
                                   "r7:2 = fill r0, 3", "r5 = flagreg f1", "f1 = regflag r5", "f0 = copyflag f1",
                                   "spill r0:2, r5, 2 simd=4", "r7:2 = sfill r0, 3",
                                   "r7:2 = bload r0, 4", "r7 = dload r0, 1", "r7 = sload r0, 2"})
    {
        std::string error;
        CGen4LIRInstruction* made = text.AssembleLine(line, error);
        ASSERT_NE(nullptr, made) << line << ": " << error;
        // RoundTrip returns the dump, so this checks that the line is canonical as well as that it
        // reads back to the same instruction.
        EXPECT_EQ(line, RoundTrip(text, *made));
        CGen4LIRInstruction::Delete(made);
    }
    std::string error;
    CGen4LIRInstruction* copy = text.AssembleLine("r5:2 = copy r7:2", error);
    CGen4LIRInstruction* movi = text.AssembleLine("r5 = movi 9", error);
    ASSERT_TRUE(copy != nullptr && movi != nullptr) << error;
    EXPECT_TRUE(copy->IsCopyInstruction());
    EXPECT_TRUE(movi->IsMoveImmediateInstruction());
    // The number of a movi is stored as immediate 0, and bit 0 of this set marks source 0 as an
    // immediate instead of a register.
    EXPECT_TRUE(movi->m_ImmediateSources.Test(0));
    EXPECT_EQ(9u, movi->m_pImmediates[0]);
    CGen4LIRInstruction::Delete(copy);
    CGen4LIRInstruction::Delete(movi);
    // These lines break the operand rules of the mnemonics above. A copy, for example, needs a
    // source as wide as its destination, so "r5:2 = copy r7" fails, whereas the ALU ops accept a
    // single register there.
    for (const std::string line : {"r5:2 = copy r7", "r5 = copy r7, r8", "r5 = movi", "f5 = movi 1", "r5 = add.xx r1, r2",
                                   "spill r0, r5", "spill r0:2, r5, 3", "r5 = spill r0, r5, 3", "r5 = fill 3",
                                   "f1 = flagreg r5", "r5 = regflag f1", "f0 = copyflag r1"})
    {
        std::string error;
        EXPECT_EQ(nullptr, text.AssembleLine(line, error)) << line;
        // rfind with position 0 can match at the start alone, so it returns 0 exactly when the
        // message begins with this prefix. The column and the wording after it are left open.
        EXPECT_EQ(0u, error.rfind("line 1, column ", 0)) << line << ": " << error;
    }
}
