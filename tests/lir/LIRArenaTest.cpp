// The compile arena: pieces from chunks of gfxAllocMem inside a scope, heap blocks outside, releases
// that keep the memory until the scope ends, pieces larger than a chunk, nested scopes, a chunk that
// cannot be had, and the LIR records, their immediate-source sets and list nodes made through it.
#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "GHAL3D/lir/LIRArena.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace GHAL3D;

namespace
{

// A snapshot: the member initialisers read kSTD's counters when the object is made, so declaring
// `before` ahead of any allocation or scope fixes the baseline. `calls` is compared to count new
// allocations, `blocks` and `bytes` to show that everything went back.
struct SCounts
{
    uint64_t calls = kSTD::GetAllocationCount();
    int64_t blocks = kSTD::GetLiveBlockCount();
    uint64_t bytes = kSTD::GetLiveByteCount();
};

bool Overlap(const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes)
{
    // Half-open ranges, so pieces that merely touch do not overlap: 8 bytes at 0 and 8 bytes at 8
    // give 0 < 16 but not 8 < 8.
    return a < b + bBytes && b < a + aBytes;
}

} // namespace

TEST(LIRArena, OutsideAScopeEveryPieceIsAHeapBlockOfItsOwn)
{
    ASSERT_EQ(nullptr, CLIRArena::Current());
    const SCounts before;
    void* a = CLIRArenaAllocator::Allocate(40);
    void* b = CLIRArenaAllocator::Allocate(40);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // With no current arena the two requests cannot share a block, so each one moves both
    // counters.
    EXPECT_EQ(before.calls + 2, kSTD::GetAllocationCount());
    EXPECT_EQ(before.blocks + 2, kSTD::GetLiveBlockCount());
    CLIRArenaAllocator::Free(a);
    EXPECT_EQ(before.blocks + 1, kSTD::GetLiveBlockCount()) << "a heap piece goes back when released";
    CLIRArenaAllocator::Free(b);
    // Releasing null is accepted and must leave the counts as they were.
    CLIRArenaAllocator::Free(nullptr);
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}

TEST(LIRArena, InAScopeOneChunkServesManyPiecesAndAllGoBackWithTheScope)
{
    const SCounts before;
    {
        CLIRArenaScope scope;
        ASSERT_NE(nullptr, CLIRArena::Current());
        std::vector<uint8_t*> pieces;
        // Sizes on and off a multiple of 8. Rounded up they take 8 + 8 + 8 + 16 + 64 + 104 = 208
        // bytes, so the 120 pieces need at least 4160.
        const size_t sizes[] = {1, 7, 8, 13, 64, 100};
        for (int k = 0; k < 120; ++k)
        {
            const size_t size = sizes[k % 6];
            uint8_t* piece = static_cast<uint8_t*>(CLIRArenaAllocator::Allocate(size));
            ASSERT_NE(nullptr, piece);
            // Matters after the odd sizes: a piece that follows one of 1, 7 or 13 bytes must still
            // start on a multiple of 8.
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(piece) % 8) << "piece " << k;
            // Neighbours get different fill bytes, 0xA0 to 0xAF in turn, so a write that runs into
            // the next piece shows up in the read below.
            std::memset(piece, 0xA0 + k % 16, size);
            // Only pointers are stored; the size of piece j is found again as sizes[j % 6], the
            // same rule that chose it.
            for (size_t j = 0; j < pieces.size(); ++j)
            {
                ASSERT_FALSE(Overlap(piece, size, pieces[j], sizes[j % 6])) << "pieces " << j << " and " << k;
            }
            pieces.push_back(piece);
        }
        // Relies on the vector's own storage staying out of kSTD's counters, since the vector
        // grows while the pieces are made.
        EXPECT_EQ(before.calls + 1, kSTD::GetAllocationCount()) << "about 5 KB in one chunk";
        for (size_t j = 0; j < pieces.size(); ++j)
        {
            for (size_t b = 0; b < sizes[j % 6]; ++b)
            {
                ASSERT_EQ(0xA0 + j % 16, pieces[j][b]) << "piece " << j << " byte " << b;
            }
        }
        const int64_t blocks = kSTD::GetLiveBlockCount();
        // Every second piece is released, so each released one has kept neighbours that a stray
        // write would damage.
        for (size_t j = 0; j < pieces.size(); j += 2)
        {
            CLIRArenaAllocator::Free(pieces[j]);
        }
        EXPECT_EQ(blocks, kSTD::GetLiveBlockCount()) << "a release inside the scope frees nothing";
        for (size_t j = 1; j < pieces.size(); j += 2)
        {
            EXPECT_EQ(0xA0 + j % 16, pieces[j][0]) << "a kept piece is untouched by the others' release";
        }
    }
    EXPECT_EQ(nullptr, CLIRArena::Current());
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}

TEST(LIRArena, AFilledChunkIsFollowedByANewOneAndALargePieceGetsItsOwn)
{
    const SCounts before;
    {
        CLIRArenaScope scope;
        // Fill the first chunk with pieces of 1 KiB, then one more.
        const uint64_t perChunk = CLIRArena::kChunkBytes / 1024;
        // Stops one piece short of perChunk, which leaves room for whatever the chunk keeps for
        // itself; were a chunk 8 KiB, 7 pieces would be made here.
        for (uint64_t k = 0; k + 1 < perChunk; ++k)
        {
            ASSERT_NE(nullptr, CLIRArenaAllocator::Allocate(1024 - 8));
        }
        EXPECT_EQ(before.calls + 1, kSTD::GetAllocationCount());
        // Two pieces, because the first may still fit in the tail of the first chunk. Either way
        // exactly one more chunk is needed by the second.
        ASSERT_NE(nullptr, CLIRArenaAllocator::Allocate(1024 - 8));
        ASSERT_NE(nullptr, CLIRArenaAllocator::Allocate(1024 - 8));
        EXPECT_EQ(before.calls + 2, kSTD::GetAllocationCount()) << "the second chunk";

        const size_t large = 3 * CLIRArena::kChunkBytes;
        uint8_t* big = static_cast<uint8_t*>(CLIRArenaAllocator::Allocate(large));
        ASSERT_NE(nullptr, big);
        // Writes the whole piece, so a block shorter than asked for would be overrun here.
        std::memset(big, 0x5C, large);
        EXPECT_EQ(before.calls + 3, kSTD::GetAllocationCount());
        // The current chunk still serves the small pieces after the large one.
        uint8_t* small = static_cast<uint8_t*>(CLIRArenaAllocator::Allocate(32));
        ASSERT_NE(nullptr, small);
        // The count stays at three: had the large block replaced the current chunk, this small
        // piece would have needed a fourth allocation.
        EXPECT_EQ(before.calls + 3, kSTD::GetAllocationCount());
        EXPECT_FALSE(Overlap(small, 32, big, large));
        EXPECT_EQ(0x5C, big[large - 1]);
    }
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}

TEST(LIRArena, AnInnerScopeEndsAloneAndTheOuterArenaKeepsServing)
{
    const SCounts before;
    {
        CLIRArenaScope outer;
        // Kept to compare by address: the inner scope must install another arena and then put this
        // very one back.
        CLIRArena* outerArena = CLIRArena::Current();
        uint8_t* kept = static_cast<uint8_t*>(CLIRArenaAllocator::Allocate(16));
        ASSERT_NE(nullptr, kept);
        std::memset(kept, 0x11, 16);
        uint64_t innerBytes = 0;
        {
            CLIRArenaScope inner;
            EXPECT_NE(outerArena, CLIRArena::Current());
            ASSERT_NE(nullptr, CLIRArenaAllocator::Allocate(16));
            // Read while the inner chunk is still held; after the brace below there would be
            // nothing left to compare.
            innerBytes = kSTD::GetLiveByteCount();
        }
        EXPECT_EQ(outerArena, CLIRArena::Current());
        EXPECT_GT(innerBytes, kSTD::GetLiveByteCount()) << "the inner chunk went back with the inner scope";
        EXPECT_EQ(0x11, kept[15]);
        ASSERT_NE(nullptr, CLIRArenaAllocator::Allocate(16));
    }
    EXPECT_EQ(nullptr, CLIRArena::Current());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}

TEST(LIRArena, AChunkThatCannotBeHadGivesNullAndTheNextTrySucceeds)
{
    const SCounts before;
    {
        CLIRArenaScope scope;
        {
            // The scope holds no chunk yet, so the first piece has to ask for one and meets the
            // failure. The braces end the injected failure before the next try.
            kstd_test::FailNthAllocation fail(1);
            EXPECT_EQ(nullptr, CLIRArenaAllocator::Allocate(24));
            EXPECT_TRUE(fail.Fired());
        }
        EXPECT_NE(nullptr, CLIRArenaAllocator::Allocate(24));
        {
            kstd_test::FailNthAllocation fail(1);
            // A chunk is already there, but a piece twice its size cannot come from it and needs
            // an allocation of its own, which fails.
            EXPECT_EQ(nullptr, CLIRArenaAllocator::Allocate(2 * CLIRArena::kChunkBytes));
        }
    }
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}

TEST(LIRArena, RecordsTheirBlocksAndListNodesComeFromTheScopesArena)
{
    const SCounts before;
    {
        CLIRArenaScope scope;
        const uint64_t calls = kSTD::GetAllocationCount();
        // Declared after the scope, so it is destroyed before it and its nodes never outlive the
        // arena they came from.
        CLIRInstructionNodeList list;
        for (unsigned int k = 0; k < 20; ++k)
        {
            CGen4CommonDataMovementInstruction* move = nullptr;
            ASSERT_EQ(RETVAL_SUCCESS, CGen4CommonDataMovementInstruction::Create(
                                          kerneltest::Platform(8), GEN4_COMMONIL_COPYREG, 8, 1, move));
            ASSERT_NE(nullptr, move);
            ASSERT_NE(nullptr, move->m_pDestSize) << "the size block";
            ASSERT_NE(nullptr, move->m_pDestSlots) << "the operand block";
            ASSERT_TRUE(list.AddTail(move));
        }
        EXPECT_EQ(calls + 1, kSTD::GetAllocationCount()) << "20 records, their blocks and nodes in one chunk";
        const int64_t blocks = kSTD::GetLiveBlockCount();
        // The walk reads only the nodes, which stay valid while the records they point to are
        // deleted; the list is cleared afterwards.
        for (auto it = list.Begin(); it != list.End(); ++it)
        {
            CGen4LIRInstruction* instruction = *it;
            CGen4LIRInstruction::Delete(instruction);
        }
        list.Clear();
        list.DeleteFreePool();
        // Records, nodes and the node pool have all been released, yet the chunk stays until the
        // scope closes.
        EXPECT_EQ(blocks, kSTD::GetLiveBlockCount());
    }
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}

namespace
{

// shl dst, src, 3: the shift count a register source turned into an immediate, as the decomposer's
// address arithmetic makes it.
CGen4CSALUInstruction* ShiftByImmediate()
{
    CGen4CSALUInstruction* shl = nullptr;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function has
    // one. On failure the caller gets null and must check it.
    EXPECT_EQ(RETVAL_SUCCESS,
              CGen4CSALUInstruction::Create(kerneltest::Platform(8), GEN4_CSIL_SHL_UD, 8, 1, false, shl));
    if (shl != nullptr)
    {
        // Source 1 is the shift count, and 3 is the value it takes.
        EXPECT_EQ(RETVAL_SUCCESS, shl->ConvertRegSourceToImmediate(1, 3, 0));
        EXPECT_LT(0u, shl->m_ImmediateSources.GetSize()) << "the shift count is an immediate";
        EXPECT_NE(nullptr, shl->m_pImmediates) << "the operand block";
        EXPECT_NE(nullptr, shl->m_pDestSize) << "the size block";
    }
    return shl;
}

} // namespace

// Outside a scope a record, its two blocks and its immediate-source set are heap blocks, and deleting
// the record gives every one back; inside a scope the set takes no heap block of its own.
TEST(LIRArena, ARecordWithImmediatesGivesBackItsHeapBlocksAndTakesNoneInAScope)
{
    const SCounts before;
    CGen4CSALUInstruction* alone = ShiftByImmediate();
    ASSERT_NE(nullptr, alone);
    // Only asks for more blocks than before, so the test does not depend on how many a record is
    // made of.
    EXPECT_LT(before.blocks, kSTD::GetLiveBlockCount());
    CGen4CSALUInstruction::Delete(alone);
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount()) << "the record, its blocks and its set all go back";
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
    {
        CLIRArenaScope scope;
        // Counted afresh, since the record made outside the scope has already raised the total.
        const uint64_t calls = kSTD::GetAllocationCount();
        std::vector<CGen4CSALUInstruction*> shifts;
        for (unsigned int k = 0; k < 20; ++k)
        {
            shifts.push_back(ShiftByImmediate());
            ASSERT_NE(nullptr, shifts.back());
        }
        EXPECT_EQ(calls + 1, kSTD::GetAllocationCount()) << "20 records, their blocks and sets in one chunk";
        // Deleting inside the scope runs before the arena goes; afterwards these pointers would
        // refer to returned memory.
        for (CGen4CSALUInstruction*& shift : shifts)
        {
            CGen4CSALUInstruction::Delete(shift);
        }
    }
    EXPECT_EQ(before.blocks, kSTD::GetLiveBlockCount());
    EXPECT_EQ(before.bytes, kSTD::GetLiveByteCount());
}
