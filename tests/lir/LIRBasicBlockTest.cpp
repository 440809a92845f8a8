// Basic blocks: creation under allocation failure, copies that share the instructions, insertion and
// the iterator it leaves, unlinking only dead instructions, predecessors, parallel blocks and the
// instruction-id reset.
#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace GHAL3D;
using kerneltest::Platform;

namespace
{

// Each test starts from a block with id 4 that links four assembled instructions, the third of
// them a phi. The instructions belong to the m_Instructions vector and the block only links them,
// so a test may unlink one or share them with a copy, and TearDown still drops them from the
// vector.
class BasicBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // Tests below address these instructions by position: index 1 is the move after the label
        // and index 2 the phi. A change to this text has to be carried into them.
        ASSERT_TRUE(m_Text.Assemble("label 1\nr1 = mov r2\nr3 = phi r1, r2\nout r3\n", m_Instructions, error)) << error;
        // The id and the three depths are four different numbers, so swapped arguments show up in
        // the creation test.
        ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(Platform(3), &m_Global, 4, 1, 2, 3, m_Block));
        for (CGen4LIRInstruction* i : m_Instructions)
        {
            ASSERT_EQ(1u, m_Block->AddInstruction(i));
        }
        // The phi is entered in the phi list by hand, so that the removal test can watch it leave
        // both lists.
        ASSERT_TRUE(m_Block->m_Phis.AddTail(m_Instructions[2]));
    }
    void TearDown() override
    {
        // The block goes first, while the instructions its list points to still exist.
        CGen4LIRBasicBlock::Delete(m_Block);
        lirtest::DropAll(m_Instructions);
    }

    // The block's instructions as text lines.
    std::vector<std::string> Lines(CGen4LIRBasicBlock& block) const
    {
        std::vector<std::string> lines;
        for (auto it = block.Begin(); it != block.End(); ++it)
        {
            lines.push_back(m_Text.Dump(**it));
        }
        return lines;
    }
    CGen4LIRInstruction* Line(const char* text)
    {
        std::string error;
        CGen4LIRInstruction* instruction = m_Text.AssembleLine(text, error);
        EXPECT_NE(nullptr, instruction) << error;
        // Appending leaves positions 0 to 3 as SetUp filled them and hands the new instruction to
        // TearDown.
        m_Instructions.push_back(instruction);
        return instruction;
    }

    lirtest::CLIRText m_Text{3};
    int m_Global = 0;
    std::vector<CGen4LIRInstruction*> m_Instructions;
    CGen4LIRBasicBlock* m_Block = nullptr;
};

TEST_F(BasicBlockTest, CreateSetsTheCountersAndNoTraversalIds)
{
    EXPECT_EQ(4u, m_Block->m_Id);
    EXPECT_EQ(1u, m_Block->m_IfDepthInLoop);
    EXPECT_EQ(2u, m_Block->m_IfDepth);
    EXPECT_EQ(3u, m_Block->m_LoopDepth);
    EXPECT_EQ(0xFFFFFFFFu, m_Block->m_ForwardTraversalId);
    EXPECT_EQ(0xFFFFFFFFu, m_Block->m_BackwardTraversalId);
    EXPECT_EQ(nullptr, m_Block->m_pImmediateDominator);
    EXPECT_EQ(&m_Global, m_Block->m_pGlobalData);

    // Delete accepts a null pointer; the failure test below relies on this when it deletes a block
    // that was refused.
    CGen4LIRBasicBlock* none = nullptr;
    CGen4LIRBasicBlock::Delete(none);
    EXPECT_EQ(nullptr, none);
}

// The arrays go on without their free-index queues when those cannot be had; the block itself and
// the copy's list nodes cannot be done without.
TEST_F(BasicBlockTest, CreateAndCopyUnderEveryAllocationFailureAnswer8OrGoOnAndLeakNothing)
{
    int refused = 0;
    kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        // Both pointers start as a non-null dummy, so a null after a refusal proves that the call
        // itself cleared its output. An output left untouched would fail the comparison below.
        CGen4LIRBasicBlock* block = reinterpret_cast<CGen4LIRBasicBlock*>(1);
        CGen4LIRBasicBlock* copy = reinterpret_cast<CGen4LIRBasicBlock*>(1);
        // One guard spans both calls, so n counts on from Create into CreateCopy and a trial can
        // refuse at most one of the two. The other call then has to succeed in the same trial.
        kstd_test::FailNthAllocation fail(n);
        const RETVAL made = CGen4LIRBasicBlock::Create(Platform(3), nullptr, 0, 0, 0, 0, block);
        const RETVAL copied = m_Block->CreateCopy(7, 1, 1, copy);
        for (const auto& [result, out] : {std::make_pair(made, block), std::make_pair(copied, copy)})
        {
            EXPECT_TRUE(result == 1u || result == 8u) << "allocation " << n;
            EXPECT_EQ(result == 8u, out == nullptr) << "allocation " << n;
            refused += result == 8u ? 1 : 0;
        }
        if (copied == 1u)
        {
            EXPECT_EQ(4u, copy->GetInstructionCount()) << "allocation " << n;
        }
        CGen4LIRBasicBlock::Delete(block);
        CGen4LIRBasicBlock::Delete(copy);
        return fail.Fired();
    });
    EXPECT_EQ(1 + 1 + 4, refused) << "the block, the copy and its four list nodes";
}

TEST_F(BasicBlockTest, ACopySharesTheInstructionsAndAddsTheDepths)
{
    // The block becomes its own successor only so that the empty successor array of the copy means
    // something.
    ASSERT_EQ(1u, m_Block->AddSuccessorBlock(m_Block));
    CGen4LIRBasicBlock* copy = nullptr;
    // The arguments after the id are added to the depths: if depth 2 + 2 = 4 and loop depth 3 + 5
    // = 8.
    ASSERT_EQ(1u, m_Block->CreateCopy(9, 2, 5, copy));
    EXPECT_EQ(9u, copy->m_Id);
    EXPECT_EQ(1u, copy->m_IfDepthInLoop) << "kept";
    EXPECT_EQ(4u, copy->m_IfDepth);
    EXPECT_EQ(8u, copy->m_LoopDepth);
    EXPECT_EQ(0u, copy->m_Successors.GetUsedExtent());
    EXPECT_EQ(0u, copy->m_Phis.GetCount());
    std::vector<CGen4LIRInstruction*> shared;
    for (auto it = copy->Begin(); it != copy->End(); ++it)
    {
        shared.push_back(*it);
    }
    // This compares pointers, so equality means the very same instruction objects in the same
    // order, not equal text.
    EXPECT_EQ(m_Instructions, shared);
    CGen4LIRBasicBlock::Delete(copy);
    EXPECT_EQ(4u, m_Block->GetInstructionCount());
}

TEST_F(BasicBlockTest, InsertingAfterLeavesTheIteratorBehindTheNewInstruction)
{
    auto it = m_Block->Begin();
    ASSERT_EQ(1u, m_Block->AddInstructionAfter(it, Line("sync")));
    EXPECT_EQ(m_Instructions[1], *it) << "on the node that followed the label";
    ASSERT_EQ(1u, m_Block->AddInstructionBefore(it, Line("r9 = mov r8")));
    EXPECT_EQ(m_Instructions[1], *it) << "inserting before leaves the iterator";
    auto last = m_Block->Begin();
    // The block holds six instructions by now, so five steps lead from the label to the last one,
    // "out r3".
    for (unsigned int k = 0; k + 1 < m_Block->GetInstructionCount(); ++k)
    {
        ++last;
    }
    ASSERT_EQ(1u, m_Block->AddInstructionAfter(last, Line("label 2")));
    EXPECT_TRUE(last == m_Block->End());
    EXPECT_EQ((std::vector<std::string>{"label 1", "sync", "r9 = mov r8", "r1 = mov r2", "r3 = phi r1, r2",
                                        "out r3", "label 2"}),
              Lines(*m_Block));
}

TEST_F(BasicBlockTest, OnlyDeadInstructionsAreUnlinkedAndPhisLeaveBothLists)
{
    auto phi = m_Block->Begin();
    ++phi;
    ++phi;
    ASSERT_EQ(m_Instructions[2], *phi);
    // Removing a live instruction answers 1 as well, so the result does not tell whether anything
    // was unlinked. The iterator stays usable for the second attempt.
    EXPECT_EQ(1u, m_Block->RemoveInstruction(phi));
    EXPECT_EQ(4u, m_Block->GetInstructionCount()) << "a live instruction stays";
    m_Instructions[2]->m_Dead = 1;
    EXPECT_EQ(1u, m_Block->RemoveInstruction(phi));
    EXPECT_EQ((std::vector<std::string>{"label 1", "r1 = mov r2", "out r3"}), Lines(*m_Block));
    EXPECT_EQ(0u, m_Block->m_Phis.GetCount());
    EXPECT_EQ("r3 = phi r1, r2 dead", m_Text.Dump(*m_Instructions[2])) << "unlinked, not destroyed";
}

TEST_F(BasicBlockTest, PredecessorsAreFoundInTheirArray)
{
    CGen4LIRBasicBlock* other = nullptr;
    ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(Platform(3), nullptr, 0, 0, 0, 0, other));
    EXPECT_FALSE(m_Block->IsAPredecessorBlock(other));
    ASSERT_EQ(1u, m_Block->AddSuccessorBlock(other));
    // A successor edge does not enter the reverse edge; callers have to add both directions
    // themselves.
    EXPECT_FALSE(m_Block->IsAPredecessorBlock(other));
    ASSERT_EQ(1u, m_Block->AddPredecessorBlock(other));
    ASSERT_EQ(1u, m_Block->AddPredecessorBlock(other));
    EXPECT_TRUE(m_Block->IsAPredecessorBlock(other));
    EXPECT_EQ(2u, m_Block->m_Predecessors.GetUsedExtent()) << "no duplicate check";
    CGen4LIRBasicBlock::Delete(other);
}

TEST_F(BasicBlockTest, ResetInstructionIdClearsEveryId)
{
    for (CGen4LIRInstruction* i : m_Instructions)
    {
        // Any nonzero value would do; it makes the reset visible.
        i->m_InstructionId = 5;
    }
    EXPECT_EQ(1u, m_Block->ResetInstructionId());
    for (CGen4LIRInstruction* i : m_Instructions)
    {
        EXPECT_EQ(0u, i->m_InstructionId);
    }
}

// Dominator tree R -> (A, B, C), A -> (D, E); the limit C hangs below R.
TEST(BasicBlockParallel, OtherChildrenOfEachDominatorUpToTheLimitChain)
{
    std::vector<CGen4LIRBasicBlock*> b(6, nullptr);
    for (unsigned int k = 0; k < b.size(); ++k)
    {
        ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(Platform(3), nullptr, k, 0, 0, 0, b[k]));
    }
    CGen4LIRBasicBlock *r = b[0], *a = b[1], *bb = b[2], *c = b[3], *d = b[4], *e = b[5];
    r->m_pImmediateDominator = r;
    for (CGen4LIRBasicBlock* child : {a, bb, c})
    {
        child->m_pImmediateDominator = r;
        ASSERT_EQ(1u, r->AddDominatorTreeBlock(child));
    }
    for (CGen4LIRBasicBlock* child : {d, e})
    {
        child->m_pImmediateDominator = a;
        ASSERT_EQ(1u, a->AddDominatorTreeBlock(child));
    }
    // From D the walk first takes A's other child, E (5). A is not on the chain from C up to R, so
    // it goes on to R and takes all its children, last added first: C (3), B (2), A (1). A is
    // included although it dominates D, and R lies on the chain, so the walk ends there.
    EXPECT_EQ(1u, d->ComputeParallelBlocks(c));
    std::vector<unsigned int> ids;
    for (unsigned int k = 0; k < d->m_ParallelBlocks.GetUsedExtent(); ++k)
    {
        ids.push_back(d->m_ParallelBlocks.GetElement(k)->m_Id);
    }
    EXPECT_EQ((std::vector<unsigned int>{5, 3, 2, 1}), ids);
    EXPECT_EQ(1u, r->ComputeParallelBlocks(c));
    EXPECT_EQ(0u, r->m_ParallelBlocks.GetUsedExtent()) << "the root has no dominator";
    EXPECT_EQ(1u, e->ComputeParallelBlocks(a));
    EXPECT_EQ(1u, e->m_ParallelBlocks.GetUsedExtent()) << "A lies on the limit's chain: only D";
    for (CGen4LIRBasicBlock*& block : b)
    {
        CGen4LIRBasicBlock::Delete(block);
    }
}

} // namespace
