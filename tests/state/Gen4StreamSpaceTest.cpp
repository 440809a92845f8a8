// The generation 4 stream's space: allocations on 64-byte boundaries inside one block, a full block
// given back for a new one, lost blocks made again, scratch blocks that grow and start over, surface
// blocks kept until the next binding table, requests no block can hold, and the activity and release of
// the blocks by in-use flag.
#include "tests/state/support/Gen4StreamFixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace stateTest
{
namespace
{

using Gen4StreamSpace = Gen4StreamFixture;

// The fixture has already built the stream, so nothing is requested here. Staging buffers and
// streamed resource tables must exist from the start, while general blocks must not exist until a
// request needs one.
TEST_F(Gen4StreamSpace, InitializeMakesTheStagingBuffersAndTheStreamedResourceTables)
{
    // One capacity for each staging buffer, in index order. Index 5 is one past the last buffer
    // and must give null rather than read beyond the array.
    const uint32_t capacities[5] = {544, 32, 96, 32, 576};
    for (uint32_t s = 0; s < 5; ++s)
    {
        ASSERT_NE(nullptr, stream->GetStagingBuffer(s));
        EXPECT_EQ(capacities[s], stream->GetStagingBuffer(s)->GetBlockCapacity());
        // The base address has to be a multiple of 32, so the check looks at the pointer's value
        // and not just at the capacity.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(stream->GetStagingBuffer(s)->GetBaseAddress()) % 32);
    }
    EXPECT_EQ(nullptr, stream->GetStagingBuffer(5));
    ASSERT_NE(nullptr, stream->GetStreamedResourceSlots());
    EXPECT_EQ(7u, stream->GetStreamedResourceSlots()->GetCount());
    ASSERT_NE(nullptr, stream->GetStreamedResourceList());
    EXPECT_EQ(24576u, stream->GetStreamedResourceList()->GetBlockCapacity());
    for (uint32_t t = 0; t < GENERAL_STREAM_COUNT; ++t)
    {
        EXPECT_EQ(DEFAULT_GENERAL_STATE_STREAM_SIZE[t], stream->GetGeneralBlockSize(GENERAL_STATE_STREAM_TYPE(t)));
        EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STATE_STREAM_TYPE(t))); // blocks only on demand
    }
}

// Under this driver model the surface side of the stream is absent: no resource slots and no
// surface allocator. Both surface requests must then fail by their return value, and do so before
// the memory manager is asked for anything, which the allocation count of 0 shows.
TEST_F(Gen4StreamSpace, DriverModelWithoutPatchingHasNoSurfaceStreams)
{
    Make(7, GHAL3D_DRIVER_MODEL_2);
    EXPECT_EQ(nullptr, stream->GetStreamedResourceSlots());
    EXPECT_EQ(nullptr, stream->GetSurfaceAllocator(SURFACE_STREAM_VS));
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, stream->GetSurfaceStateStreamSpace(SURFACE_STREAM_WM, 0, cpu, gpu));
    EXPECT_EQ(RETVAL_FAILURE, stream->GetBindingTableStreamSpace(SURFACE_STREAM_WM, 4, cpu, gpu));
    EXPECT_EQ(0, Memory()->allocates);
}

// A 28-byte state ends at 28, and the next one starts at 64, not at 32 as its own alignment would
// allow. The CPU and GPU addresses must advance by the same 64 bytes, since both name the same
// place in the block.
TEST_F(Gen4StreamSpace, ConsecutiveAllocationsStartOn64ByteBoundaries)
{
    uint8_t* cpu[2] = {};
    uint8_t* gpu[2] = {};
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_VS_UNIT, 28, 32, cpu[0], gpu[0]));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_VS_UNIT, 28, 32, cpu[1], gpu[1]));
    CIndirectState* block = stream->GetGeneralBlock(GENERAL_STREAM_VS_UNIT);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, InBlock(gpu[0], block));
    EXPECT_EQ(64u, InBlock(gpu[1], block));
    EXPECT_EQ(cpu[0] + 64, cpu[1]);
    EXPECT_EQ(4096u, Block(block)->size);
    EXPECT_EQ(64u, Block(block)->alignment); // the larger of 32 and 64
    // Both requests share one block, so the memory manager is asked just once.
    EXPECT_EQ(1, Memory()->allocates);
}

// A block is replaced lazily. Filling it gives nothing back; the first request that no longer fits
// releases the old block and takes a new one.
TEST_F(Gen4StreamSpace, FullBlockIsGivenBackAndTheNextAllocationStartsANewOne)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    for (int i = 0; i < 64; ++i) // 64 allocations of 64 bytes each fill the 4,096 bytes
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_GS_UNIT, 28, 32, cpu, gpu));
    }
    CIndirectState* first = stream->GetGeneralBlock(GENERAL_STREAM_GS_UNIT);
    // The last of the 64 allocations starts at 63 * 64 = 4032 and ends at 4060. The next boundary
    // is 4096, the end of the block, so a 65th has no room.
    EXPECT_EQ(4032u, InBlock(gpu, first));
    // The offset is copied now because the next request gives this block back, after which it must
    // not be read through the old pointer.
    const uint64_t firstOffset = Block(first)->gpuOffset;
    EXPECT_EQ(0, Memory()->deallocates);

    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_GS_UNIT, 28, 32, cpu, gpu));
    CIndirectState* second = stream->GetGeneralBlock(GENERAL_STREAM_GS_UNIT);
    EXPECT_EQ(1, Memory()->deallocates);
    EXPECT_EQ(2, Memory()->allocates);
    // Two blocks were taken and one was returned, so the stream holds a single block. A count of 2
    // here would mean that the full block leaked.
    EXPECT_EQ(1, Memory()->live);
    EXPECT_NE(firstOffset, Block(second)->gpuOffset);
    EXPECT_EQ(0u, InBlock(gpu, second));
}

TEST_F(Gen4StreamSpace, LostBlockIsMadeAgainAndItsAllocatorStartsOver)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_CC_UNIT, 32, 64, cpu, gpu));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_CC_UNIT, 32, 64, cpu, gpu));
    CIndirectState* lost = stream->GetGeneralBlock(GENERAL_STREAM_CC_UNIT);
    // Clearing the flag in the fake block stands for memory taken away from under the stream. The
    // stream has to notice this at its next request, before it hands out an address in the block.
    Block(lost)->hasBlock = false;

    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_CC_UNIT, 32, 64, cpu, gpu));
    // A lost block goes through the reallocation path, which the fake counts apart from ordinary
    // allocations.
    EXPECT_EQ(1, Memory()->reallocates);
    CIndirectState* fresh = stream->GetGeneralBlock(GENERAL_STREAM_CC_UNIT);
    EXPECT_TRUE(Block(fresh)->hasBlock);
    // Two states were placed before the loss, so an allocator that was not reset would put this
    // one at 128. Offset 0 shows that it started over with the new memory.
    EXPECT_EQ(0u, InBlock(gpu, fresh));
}

// Both sizes are one step over the limit: 4097 bytes against a 4096-byte block, and 8193 entries *
// 4 bytes = 32772 against 32768. Such a request would not fit a fresh block either, so it must be
// refused before any block is taken or replaced.
TEST_F(Gen4StreamSpace, RequestsNoBlockCanHoldAreRefusedWithoutTakingBlocks)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_VS_UNIT, 4097, 32, cpu, gpu));
    EXPECT_EQ(RETVAL_FAILURE, stream->GetBindingTableStreamSpace(SURFACE_STREAM_WM, 8193, cpu, gpu));
    EXPECT_EQ(0, Memory()->allocates);
    // A request of exactly the block's size fits a fresh block.
    EXPECT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_VS_UNIT, 4096, 32, cpu, gpu));
}

TEST_F(Gen4StreamSpace, MemoryFailuresAreReturnedWithoutOutputs)
{
    // From here on the fake refuses each allocation with this code, and the stream must pass that
    // same code on to its caller.
    Memory()->allocateResult = RETVAL_CODE_HEAP_FULL;
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    EXPECT_EQ(RETVAL(RETVAL_CODE_HEAP_FULL), stream->GetGeneralStateStreamSpace(GENERAL_STREAM_VS_UNIT, 28, 32, cpu, gpu));
    // The output pointer keeps its initial null, and the stream records no block, so a later
    // request starts from a clean state instead of from a half-made block.
    EXPECT_EQ(nullptr, cpu);
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_VS_UNIT));
}

// Scratch space follows other rules than the unit states: the block size is the request rounded up
// to its alignment, the block can grow, and a full block is used again from its start instead of
// being replaced.
TEST_F(Gen4StreamSpace, LargeScratchRequestGrowsTheBlockAndAFullBlockStartsOver)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetScratchStreamSpace(GENERAL_STREAM_VS_SCRATCH, 512, 1024, cpu, gpu));
    // The 512 bytes are rounded up to the alignment of 1024.
    EXPECT_EQ(1024u, Block(stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH))->size);
    EXPECT_EQ(1024u, Block(stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH))->alignment); // no minimum of 64

    // 5000 bytes cannot fit a 1024-byte block, so that block is given back and one of 5 * 1024 =
    // 5120 bytes takes its place.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetScratchStreamSpace(GENERAL_STREAM_VS_SCRATCH, 5000, 1024, cpu, gpu));
    EXPECT_EQ(1, Memory()->deallocates);
    CIndirectState* grown = stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH);
    EXPECT_EQ(5120u, Block(grown)->size);
    // The stream's own size for this type must grow with the block; otherwise a later reallocation
    // would go back to a size that is too small.
    EXPECT_EQ(5120u, stream->GetGeneralBlockSize(GENERAL_STREAM_VS_SCRATCH));
    EXPECT_EQ(0u, InBlock(gpu, grown));

    // 5,000 used: the next 1,024-aligned start (5,120) leaves no room, so the same block starts over.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetScratchStreamSpace(GENERAL_STREAM_VS_SCRATCH, 1024, 1024, cpu, gpu));
    EXPECT_EQ(grown, stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH));
    EXPECT_EQ(0u, InBlock(gpu, grown));
    // The counts are the same as after the growth: starting over costs no new block and releases
    // none, because 1024 bytes fit the 5120-byte block as a whole.
    EXPECT_EQ(2, Memory()->allocates);
    EXPECT_EQ(1, Memory()->deallocates);
}

// Surface blocks are not released as soon as they are full. The replaced one is held as the
// previous block of its stream, and a binding table request on that same stream is what releases
// it.
TEST_F(Gen4StreamSpace, FullSurfaceBlockLivesUntilTheNextBindingTableOfItsStream)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // Surface states start on 64-byte boundaries: 512 fill the 32,768 bytes.
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(SURFACE_STREAM_WM, 0, cpu, gpu));
    }
    CIndirectState* first = stream->GetSurfaceBlock(SURFACE_STREAM_WM);
    // State 513 does not fit, so it opens a second block and moves the first one to the previous
    // slot.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(SURFACE_STREAM_WM, 0, cpu, gpu));
    EXPECT_EQ(first, stream->GetPreviousSurfaceBlock(SURFACE_STREAM_WM));
    EXPECT_NE(first, stream->GetSurfaceBlock(SURFACE_STREAM_WM));
    // Nothing has been returned yet, and both blocks count as live.
    EXPECT_EQ(0, Memory()->deallocates);
    EXPECT_EQ(2, Memory()->live);

    // Another stream's table leaves it alone; its own stream's table gives it back.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTableStreamSpace(SURFACE_STREAM_VS, 4, cpu, gpu));
    EXPECT_EQ(first, stream->GetPreviousSurfaceBlock(SURFACE_STREAM_WM));
    // The second block holds one state so far, so this table fits it. The release is caused by the
    // table request itself and not by a lack of room.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTableStreamSpace(SURFACE_STREAM_WM, 4, cpu, gpu));
    EXPECT_EQ(nullptr, stream->GetPreviousSurfaceBlock(SURFACE_STREAM_WM));
    EXPECT_EQ(1, Memory()->deallocates);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(0u, Read<uint32_t>(cpu, i)); // a new table is zeroed
    }
}

// Marking blocks active and giving surface memory back both depend on the in-use flag, and both
// must cover the previous block as well as the current one.
TEST_F(Gen4StreamSpace, SurfaceStreamInUseMarksItsCurrentAndPreviousBlocks)
{
    FakeKernelLog().config[FAKE_WM].bindingTableEntryCount = 1;
    Stages(true, false, false, true, true);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers()); // the windower's stream is in use
    ASSERT_TRUE(stream->IsSurfaceStreamInUse(SURFACE_STREAM_WM));
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // The table already takes part of the first block, so 512 more states of 64 bytes must
    // overflow it. They cannot fill a second block too, which leaves exactly one current and one
    // previous block.
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(SURFACE_STREAM_WM, 0, cpu, gpu));
    }
    ASSERT_NE(nullptr, stream->GetPreviousSurfaceBlock(SURFACE_STREAM_WM));
    c->Sw.BindPipelineDirtyFlags = 0; // no general stream written
    // Earlier calls may have marked blocks already, so the test compares against a starting count
    // instead of an absolute number.
    const int before = Memory()->actives;
    // General streams that are in use and own a block are marked by the same call. Counting them
    // here leaves the two surface blocks as the fixed part of the expected sum.
    uint32_t general = 0;
    for (uint32_t t = 0; t < GENERAL_STREAM_COUNT; ++t)
    {
        const GENERAL_STATE_STREAM_TYPE type = GENERAL_STATE_STREAM_TYPE(t);
        general += stream->IsGeneralStreamInUse(type) && stream->GetGeneralBlock(type) != nullptr ? 1 : 0;
    }
    ASSERT_EQ(RETVAL_SUCCESS, stream->SetIndirectStateActive());
    EXPECT_EQ(before + int(general) + 2, Memory()->actives);
    // Streams in use keep their blocks when surface memory is given back.
    EXPECT_FALSE(stream->FreeSurfaceStateMemory());
    EXPECT_NE(nullptr, stream->GetSurfaceBlock(SURFACE_STREAM_WM));
    EXPECT_NE(nullptr, stream->GetPreviousSurfaceBlock(SURFACE_STREAM_WM));
    // Out of use, the stream gives back its block and the one kept from before; still false.
    stream->SetSurfaceStreamInUse(SURFACE_STREAM_WM, false);
    // The count is taken after the flag is cleared and before the release, so it isolates what the
    // second call gives back.
    const int given = Memory()->deallocates;
    EXPECT_FALSE(stream->FreeSurfaceStateMemory());
    EXPECT_EQ(nullptr, stream->GetSurfaceBlock(SURFACE_STREAM_WM));
    EXPECT_EQ(nullptr, stream->GetPreviousSurfaceBlock(SURFACE_STREAM_WM));
    // At least two, not exactly two: the call covers the other surface streams as well, and this
    // check does not depend on whether they hold blocks.
    EXPECT_LE(given + 2, Memory()->deallocates);
}

// With one previous slot for a stream, a second overflow has to release the block already in that
// slot before it moves the current one there.
TEST_F(Gen4StreamSpace, SecondFullSurfaceBlockBeforeATableGivesTheOlderOneBack)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // The 1025 states are 512 in the first block, 512 in the second and one in the third. At the
    // last one the first block is released and the second becomes the previous block.
    for (int i = 0; i < 2 * 512 + 1; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(SURFACE_STREAM_GS, 0, cpu, gpu));
    }
    EXPECT_EQ(1, Memory()->deallocates);
    EXPECT_EQ(2, Memory()->live); // the previous and the current block, nothing leaked
}

// The in-use flag decides two opposite things: blocks of streams in use are marked active, and
// blocks of the other streams are the ones that can be given back.
TEST_F(Gen4StreamSpace, ActiveMarksOnlyTheBlocksOfStreamsInUseAndReleaseSkipsThem)
{
    AllUnitBits();
    Stages(true, false, false, true, true);
    FetchKernels();
    // The count is read after the kernels are fetched, so that any marks made up to that point
    // stay out of the comparison below.
    const int kernelActives = Memory()->actives;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    // The geometry unit is not written: its stream is not in use and has no block.
    EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_GS_UNIT));
    EXPECT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_VS_UNIT));
    // The expected number is taken from the stream's own flags and blocks. A stream in use without
    // a block adds nothing, since there is nothing to mark.
    uint32_t inUseWithBlock = 0;
    for (uint32_t t = 0; t < GENERAL_STREAM_COUNT; ++t)
    {
        const GENERAL_STATE_STREAM_TYPE type = GENERAL_STATE_STREAM_TYPE(t);
        inUseWithBlock += stream->IsGeneralStreamInUse(type) && stream->GetGeneralBlock(type) != nullptr ? 1 : 0;
    }
    ASSERT_EQ(RETVAL_SUCCESS, stream->SetIndirectStateActive());
    EXPECT_EQ(kernelActives + int(inUseWithBlock), Memory()->actives);

    // A block of a stream not in use goes back; the others stay.
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // A direct request gives the stream a block but does not set its in-use flag, which makes this
    // block the one that the release below may take.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_GS_UNIT, 28, 32, cpu, gpu));
    const int deallocates = Memory()->deallocates;
    EXPECT_FALSE(stream->FreeGeneralStateMemory());
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_GS_UNIT));
    EXPECT_NE(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_VS_UNIT));
    // Exactly one block goes back, so the blocks of the streams in use were left alone.
    EXPECT_EQ(deallocates + 1, Memory()->deallocates);
}

// The cache and the stream draw on the same indirect state memory. When the cache finds the heap
// full while it fetches kernels, it has the stream release blocks that are not in use.
TEST_F(Gen4StreamSpace, FullHeapInTheCacheGivesBackTheStreamsUnusedBlocks)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // This block has to be taken before the fake begins to refuse allocations. Its stream is never
    // put in use, so it can be released.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_GS_UNIT, 28, 32, cpu, gpu));
    Stages(true, false, false, true, true);
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    Memory()->allocateResult = RETVAL_CODE_HEAP_FULL;
    // The fake goes on refusing, so the error still reaches the caller even though a block was
    // released. The release is seen only in the check that follows.
    EXPECT_EQ(RETVAL(RETVAL_CODE_HEAP_FULL), cache->GetKernelPrograms());
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_GS_UNIT));
}

// Here the fixture uses the real memory manager instead of the fake, so addresses are checked
// through the block lookup and releases through the manager's live list, not through the fake's
// counters.
TEST_F(Gen4StreamSpace, BlocksComeFromTheRealMemoryManagerAndGoBackToIt)
{
    Make(7, GHAL3D_DRIVER_MODEL_1, true);
    CStateCacheMemory* memory = cache->GetIndirectStateMemory();
    uint8_t* cpu[2] = {};
    uint8_t* gpu[2] = {};
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_SF_UNIT, 28, 32, cpu[0], gpu[0]));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_SF_UNIT, 28, 32, cpu[1], gpu[1]));
    CIndirectState* block = stream->GetGeneralBlock(GENERAL_STREAM_SF_UNIT);
    uint8_t* base = nullptr;
    uint64_t baseOffset = 0;
    // The manager reports where the block lies for the CPU and the GPU. The two requests must
    // match these bases at 0 and at 64 on both sides.
    ASSERT_TRUE(memory->GetBlockAddress(block, base, baseOffset));
    EXPECT_EQ(0u, baseOffset % 64);
    EXPECT_EQ(base, cpu[0]);
    EXPECT_EQ(baseOffset, Offset(gpu[0]));
    EXPECT_EQ(baseOffset + 64, Offset(gpu[1]));
    EXPECT_EQ(base + 64, cpu[1]);
    // Writing the space reaches the heap's mapping.
    std::memset(cpu[1], 0x5A, 28);
    // Byte 64 + 27 = 91 is the last one written by the 28-byte fill of the second allocation.
    EXPECT_EQ(0x5A, base[64 + 27]);

    // The cast is valid only because the fixture was made with the real manager; with the fake
    // behind this pointer it would be wrong.
    const auto* manager = static_cast<const CIndirectStateMemoryManager*>(memory);
    const uint32_t liveBefore = manager->GetLiveList(INDIRECT_STATE_GENERAL)->GetCount();
    EXPECT_FALSE(stream->FreeGeneralStateMemory()); // the strips-and-fans stream is not in use yet
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_SF_UNIT));
    EXPECT_EQ(liveBefore - 1, manager->GetLiveList(INDIRECT_STATE_GENERAL)->GetCount());
}

// Each request in a block starts at the next 64-byte boundary and then at its own alignment; one that
// does not fit what is left takes a fresh block at 0, and a block that lost its memory is made again.
// General requests (the vertex unit's 4,096-byte stream), surface states (24 bytes, 32-aligned) and
// binding tables (4 bytes an entry, 32-aligned, zeroed) of the windower's 32,768-byte stream.
TEST_F(Gen4StreamSpace, RequestsFollowTheBoundariesUntilTheBlockIsFullOrLost)
{
    enum Kind
    {
        General,
        Surface,
        Table,
    };
    // One request and the place it must land. For a surface state the size only describes the
    // entry: the call takes no size, and changing the number would not change the request.
    struct Request
    {
        Kind kind;
        uint32_t size;      // bytes, or a table's entries
        uint32_t alignment; // general requests only
        bool loseFirst;     // the block loses its memory before the request
        int block;          // 0 the first block, 1 the next one taken
        uint64_t at;        // the offset in that block
    };
    struct Case
    {
        const char* what;
        std::vector<Request> requests;
        int reallocates;
    };
    // Examples: with alignment 48 the second state goes from 8 to 64 and then to 96, the next
    // multiple of 48; rounding with a bit mask would give 64. After 4000 bytes the next start is
    // 4032, and 32 bytes end at 4064, so the following start of 4096 is outside the block. After
    // one surface state 32768 - 64 = 32704 bytes are left: a table of 8176 entries fills them
    // exactly, and 8177 entries need 32708 and so take a new block.
    const std::vector<Case> cases = {
        {"two small states", {{General, 8, 32, false, 0, 0}, {General, 8, 32, false, 0, 64}}, 0},
        {"an alignment above the boundary", {{General, 8, 32, false, 0, 0}, {General, 100, 128, false, 0, 128}}, 0},
        {"an alignment that is no power of two", {{General, 8, 32, false, 0, 0}, {General, 8, 48, false, 0, 96}}, 0},
        {"the last bytes of the block, then one more",
         {{General, 4000, 64, false, 0, 0}, {General, 32, 64, false, 0, 4032}, {General, 64, 64, false, 1, 0}},
         0},
        {"a block that fits the state only without its padding",
         {{General, 4030, 2, false, 0, 0}, {General, 2, 2, false, 0, 4032}, {General, 2, 2, false, 1, 0}},
         0},
        {"a lost block",
         {{General, 8, 32, false, 0, 0}, {General, 8, 32, true, 1, 0}, {General, 8, 32, false, 1, 64}},
         1},
        {"surface states and a table after them",
         {{Surface, 24, 0, false, 0, 0}, {Surface, 24, 0, false, 0, 64}, {Table, 5, 0, false, 0, 128},
          {Surface, 24, 0, false, 0, 192}},
         0},
        {"a table that fills the block, then a surface state",
         {{Surface, 24, 0, false, 0, 0}, {Table, 8176, 0, false, 0, 64}, {Surface, 24, 0, false, 1, 0}},
         0},
        {"a table one entry too large for what is left",
         {{Surface, 24, 0, false, 0, 0}, {Table, 8177, 0, false, 1, 0}},
         0},
        {"a lost surface block",
         {{Surface, 24, 0, false, 0, 0}, {Table, 5, 0, true, 1, 0}, {Surface, 24, 0, false, 1, 64}},
         1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The fixture is rebuilt for each case, so that it starts without blocks and with its
        // counters at 0. Otherwise offsets and reallocation counts would carry over from the case
        // before.
        TearDown();
        SetUp();
        CIndirectState* blocks[2] = {};
        for (size_t i = 0; i < k.requests.size(); ++i)
        {
            const Request& q = k.requests[i];
            SCOPED_TRACE(i);
            // The block is looked up anew on each call, because a request may replace it; a
            // pointer kept from before the request could be stale.
            const auto current = [&] {
                return q.kind == General ? stream->GetGeneralBlock(GENERAL_STREAM_VS_UNIT)
                                         : stream->GetSurfaceBlock(SURFACE_STREAM_WM);
            };
            if (current() != nullptr)
            {
                // What earlier requests left, so that a table shows it is zeroed.
                std::memset(Block(current())->bytes.data(), 0xA5, Block(current())->bytes.size());
                // The flag is cleared only when the request asks for a loss. A first request has
                // no block yet, so a loss can only be set from the second request on.
                Block(current())->hasBlock = !q.loseFirst;
            }
            uint8_t* cpu = nullptr;
            uint8_t* gpu = nullptr;
            const RETVAL r =
                q.kind == General ? stream->GetGeneralStateStreamSpace(GENERAL_STREAM_VS_UNIT, q.size, q.alignment, cpu, gpu)
                : q.kind == Surface ? stream->GetSurfaceStateStreamSpace(SURFACE_STREAM_WM, 0, cpu, gpu)
                                    : stream->GetBindingTableStreamSpace(SURFACE_STREAM_WM, q.size, cpu, gpu);
            ASSERT_EQ(RETVAL_SUCCESS, r);
            CIndirectState* block = current();
            // The first request that names a block index records the pointer, and later requests
            // with that index must find the same block. This checks that the stream stays in a
            // block while there is room.
            if (blocks[q.block] == nullptr)
            {
                blocks[q.block] = block;
            }
            EXPECT_EQ(blocks[q.block], block);
            EXPECT_EQ(q.at, InBlock(gpu, block));
            // The CPU address must lie at the same offset as the GPU address checked above, or the
            // state would be written in one place and read from another.
            EXPECT_EQ(Block(block)->bytes.data() + q.at, cpu);
            // The kind is part of the loop condition, so the body runs for tables only. The block
            // was filled with 0xA5 before the request, so zeros here come from the request itself.
            for (uint32_t e = 0; q.kind == Table && e < q.size; ++e)
            {
                ASSERT_EQ(0u, Read<uint32_t>(cpu, e)) << "entry " << e;
            }
        }
        EXPECT_EQ(k.reallocates, Memory()->reallocates);
    }
}

// The blocks the stream marks, asked after each change of its blocks or of their use, by its own
// requests and by the writers of the unit states and viewports: every in-use general stream's block,
// then every in-use surface stream's block and the one it replaced.
TEST_F(Gen4StreamSpace, MarkedBlocksFollowEveryChangeOfTheBlocksAndTheirUse)
{
    // Builds the expected list from the stream's public flags and blocks. Order counts, because
    // the vectors are compared element by element: general streams first, then for each surface
    // stream the current block before the previous one.
    const auto expected = [&] {
        std::vector<CIndirectState*> out;
        for (uint32_t t = 0; t < GENERAL_STREAM_COUNT; ++t)
        {
            const auto type = GENERAL_STATE_STREAM_TYPE(t);
            if (stream->IsGeneralStreamInUse(type) && stream->GetGeneralBlock(type) != nullptr)
            {
                out.push_back(stream->GetGeneralBlock(type));
            }
        }
        for (uint32_t t = 0; t < SURFACE_STREAM_COUNT; ++t)
        {
            const auto type = SURFACE_STATE_STREAM_TYPE(t);
            if (!stream->IsSurfaceStreamInUse(type))
            {
                continue;
            }
            for (CIndirectState* b : {stream->GetSurfaceBlock(type), stream->GetPreviousSurfaceBlock(type)})
            {
                if (b != nullptr)
                {
                    out.push_back(b);
                }
            }
        }
        return out;
    };
    const auto marked = [&] {
        // The caller supplies the array, which must have room for the stream's stated capacity.
        // Only the returned number of entries is filled, so the vector is cut to that length.
        CIndirectState* blocks[CGen4StateProcessorStream::kMarkedBlockCapacity];
        return std::vector<CIndirectState*>(blocks, blocks + stream->GetMarkedBlocks(blocks));
    };
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    void* address = nullptr;
    // A fatal check inside a lambda leaves only the lambda, not the test. After a failure the
    // remaining steps still run, each under its own trace.
    const auto general = [&](GENERAL_STATE_STREAM_TYPE t, uint32_t size, int times) {
        for (int i = 0; i < times; ++i)
        {
            ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(t, size, 64, cpu, gpu));
        }
    };
    const auto scratch = [&](uint32_t size) {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetScratchStreamSpace(GENERAL_STREAM_VS_SCRATCH, size, 1024, cpu, gpu));
    };
    const auto surfaces = [&](SURFACE_STATE_STREAM_TYPE t, int times) {
        for (int i = 0; i < times; ++i)
        {
            ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(t, 0, cpu, gpu));
        }
    };
    const auto table = [&](SURFACE_STATE_STREAM_TYPE t) {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTableStreamSpace(t, 5, cpu, gpu));
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other and share one stream, so their order matters. For example, the
    // windower's stream gets one state and then 32768 / 64 = 512 more; the 513th opens a second
    // block and leaves a previous one, which the table in the next step then releases.
    const std::vector<Step> steps = {
        {"nothing used", [] {}},
        {"a request in a stream not in use", [&] { general(GENERAL_STREAM_GS_UNIT, 28, 1); }},
        {"its stream in use", [&] { stream->SetGeneralStreamInUse(GENERAL_STREAM_GS_UNIT, true); }},
        {"another request in its block", [&] { general(GENERAL_STREAM_GS_UNIT, 28, 1); }},
        {"a second stream in use and written",
         [&] {
             // The flag is set before the stream has a block, so the list has to change when the
             // block arrives and not only when the flag does.
             stream->SetGeneralStreamInUse(GENERAL_STREAM_CC_UNIT, true);
             general(GENERAL_STREAM_CC_UNIT, 64, 1);
         }},
        {"a full block replaced", [&] { general(GENERAL_STREAM_CC_UNIT, 64, 64); }},
        {"a block lost and made again",
         [&] {
             Block(stream->GetGeneralBlock(GENERAL_STREAM_GS_UNIT))->hasBlock = false;
             general(GENERAL_STREAM_GS_UNIT, 28, 1);
         }},
        {"a scratch stream in use and its block taken",
         [&] {
             stream->SetGeneralStreamInUse(GENERAL_STREAM_VS_SCRATCH, true);
             scratch(512);
         }},
        {"the scratch block grown for a large request", [&] { scratch(5000); }},
        {"the scratch block started over", [&] { scratch(1024); }},
        {"the scratch block lost and made again",
         [&] {
             Block(stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH))->hasBlock = false;
             scratch(512);
         }},
        {"the unit states written",
         [&] {
             // Here the writers of the unit states take blocks and set flags themselves, so the
             // list must also follow changes that do not come from the test's direct requests.
             AllUnitBits();
             Stages(true, false, false, true, true);
             FetchKernels();
             ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
         }},
        {"the clipper viewports written", [&] { ASSERT_EQ(RETVAL_SUCCESS, stream->GetClipperViewport(true, address)); }},
        {"the clipper viewports off", [&] { ASSERT_EQ(RETVAL_SUCCESS, stream->GetClipperViewport(false, address)); }},
        {"and on again", [&] { ASSERT_EQ(RETVAL_SUCCESS, stream->GetClipperViewport(true, address)); }},
        {"a surface stream in use and written",
         [&] {
             stream->SetSurfaceStreamInUse(SURFACE_STREAM_WM, true);
             surfaces(SURFACE_STREAM_WM, 1);
         }},
        {"a full surface block kept as the one replaced", [&] { surfaces(SURFACE_STREAM_WM, 32768 / 64); }},
        {"a binding table gives the replaced block back", [&] { table(SURFACE_STREAM_WM); }},
        {"a binding table in a stream not in use", [&] { table(SURFACE_STREAM_VS); }},
        {"that stream in use", [&] { stream->SetSurfaceStreamInUse(SURFACE_STREAM_VS, true); }},
        {"a surface block lost and made again",
         [&] {
             Block(stream->GetSurfaceBlock(SURFACE_STREAM_VS))->hasBlock = false;
             surfaces(SURFACE_STREAM_VS, 1);
         }},
        {"a general stream out of use", [&] { stream->SetGeneralStreamInUse(GENERAL_STREAM_GS_UNIT, false); }},
        {"its block given back", [&] { EXPECT_FALSE(stream->FreeGeneralStateMemory()); }},
        {"back in use and a request takes a new block",
         [&] {
             // The flag comes back while the stream has no block, and the request then takes a new
             // one. A list that still held the released block would show up here.
             stream->SetGeneralStreamInUse(GENERAL_STREAM_GS_UNIT, true);
             general(GENERAL_STREAM_GS_UNIT, 28, 1);
         }},
        {"a surface stream out of use", [&] { stream->SetSurfaceStreamInUse(SURFACE_STREAM_VS, false); }},
        {"its blocks given back", [&] { EXPECT_FALSE(stream->FreeSurfaceStateMemory()); }},
        {"set in use with no block", [&] { stream->SetSurfaceStreamInUse(SURFACE_STREAM_VS, true); }},
        {"a state takes a new block", [&] { surfaces(SURFACE_STREAM_VS, 1); }},
    };
    std::vector<CIndirectState*> last;
    for (const Step& k : steps)
    {
        SCOPED_TRACE(k.what);
        k.change();
        // The expected list is built after the change and from the accessors alone, so it does not
        // depend on how the stream keeps track of its marked blocks.
        const std::vector<CIndirectState*> want = expected();
        EXPECT_EQ(want, marked());
        // The second question follows without a change in between and must give the same answer,
        // so asking must not use up or alter the list.
        EXPECT_EQ(want, marked()) << "asked twice";
        last = want;
    }
    // Two empty lists would also be equal, so the last step must end with at least six marked
    // blocks for the comparisons to mean something.
    EXPECT_LE(6u, last.size());
}

} // namespace
} // namespace stateTest
