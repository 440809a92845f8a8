// The generation 6 indirect-state stream: what each driver model creates, disabled streams, dynamic
// blocks that grow for a large request, the colour-calculator and viewport arrays with their pointers,
// sampler arrays with zeroed gaps and border colours in the sampler stream, and activity and release of
// the blocks by in-use flag.
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen6StreamFixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace stateTest
{
namespace
{

class Gen6Stream : public Gen6StreamFixture
{
protected:
    // The samplers go first because deleting them still needs the processor, which the base
    // fixture's teardown follows.
    void TearDown() override
    {
        for (CSamplerState* s : samplers)
        {
            processor->DeleteSamplerState(s);
            CSamplerState::Delete(s);
        }
        Gen6StreamFixture::TearDown();
    }

    // The subtraction is unsigned, so an address below the block's start comes out as a huge
    // offset and fails the comparison.
    static uint64_t InBlock(const void* gpu, CIndirectState* block) { return Offset(gpu) - AsBlock(block)->gpuOffset; }
    uint32_t Used(GEN6_DYNAMIC_STATE_STREAM_TYPE t) const { return stream->GetDynamicAllocator(t)->GetUsed(); }
    // The offset a pointer command holds: the dword's bits from 'low' up.
    static uint32_t Field(uint32_t dw, uint32_t low) { return dw & ~((1u << low) - 1); }

    // The sampler stays in the list until teardown, so a test must not delete it. The checks are
    // EXPECT because ASSERT can only be used in a function that returns void.
    HANDLE_TYPE BindSampler(SHADER_TYPE stage, unsigned slot, uint32_t addressU)
    {
        CSamplerState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSamplerState::Create(0, s));
        s->m_AddressModeU = addressU;
        s->m_BorderColor[0] = 1.0f;
        samplers.push_back(s);
        const HANDLE_TYPE h = processor->CreateSamplerState(s);
        EXPECT_NE(nullptr, h);
        c->Api.SamplerStates[stage][slot] = h;
        return h;
    }

    std::vector<CSamplerState*> samplers;
};

TEST_F(Gen6Stream, DriverModelOneMakesTheSlotTableAndTheList)
{
    ASSERT_NE(nullptr, stream->GetStreamedResourceSlots());
    EXPECT_EQ(7u, stream->GetStreamedResourceSlots()->GetCount());
    ASSERT_NE(nullptr, stream->GetStreamedResourceList());
    // The capacity is 1,536 records of 16 bytes, the count at which the list test further down
    // finds it full.
    EXPECT_EQ(24576u, stream->GetStreamedResourceList()->GetBlockCapacity());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(stream->GetStreamedResourceList()->GetBaseAddress()) % 32);
    // Both tables are indexed by the stream's enum value. A disabled dynamic stream still reports
    // its block size, so only the enabled flag and the allocator tell it apart.
    const uint32_t sizes[20] = {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
                                4096, 4096, 8192, 8192, 8192, 8192, 8192, 8192, 4096, 4096};
    const bool enabled[20] = {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0};
    for (uint32_t t = 0; t < GEN6_DYNAMIC_STREAM_COUNT; ++t)
    {
        const GEN6_DYNAMIC_STATE_STREAM_TYPE type = GEN6_DYNAMIC_STATE_STREAM_TYPE(t);
        SCOPED_TRACE(t);
        EXPECT_EQ(sizes[t], stream->GetDynamicBlockSize(type));
        EXPECT_EQ(enabled[t], stream->IsDynamicStreamEnabled(type));
        EXPECT_EQ(enabled[t], stream->GetDynamicAllocator(type) != nullptr);
        EXPECT_EQ(nullptr, stream->GetDynamicBlock(type)); // blocks only on demand
    }
    // For surface streams the size itself tells: 0 means disabled, and then there is no allocator.
    const uint32_t surfaceSizes[6] = {32768, 0, 0, 32768, 32768, 0};
    for (uint32_t t = 0; t < GEN6_SURFACE_STREAM_COUNT; ++t)
    {
        const GEN6_SURFACE_STATE_STREAM_TYPE type = GEN6_SURFACE_STATE_STREAM_TYPE(t);
        EXPECT_EQ(surfaceSizes[t], stream->GetSurfaceBlockSize(type));
        EXPECT_EQ(surfaceSizes[t] != 0, stream->GetSurfaceAllocator(type) != nullptr);
    }
}

TEST_F(Gen6Stream, DriverModelThreeHasNeitherAndOtherModelsFailTheCreation)
{
    // This context is separate from the fixture's, so the test deletes it itself.
    CContext* other = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                               GHAL3D_DRIVER_MODEL_3, GHAL3D_CONTEXT_NORMAL,
                                               MEMORY_ALLOCATION_HINT_NONE, other));
    CPrivateStateProcessor* p = static_cast<CPrivateStateProcessor*>(other->GetStateProcessor());
    CGen6StateProcessorStream* s = dynamic_cast<CGen6StateProcessorStream*>(p->GetStream());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(nullptr, s->GetStreamedResourceSlots());
    EXPECT_EQ(nullptr, s->GetStreamedResourceList());
    // Driver model 3 drops the slot table and the list but keeps the surface streams.
    EXPECT_NE(nullptr, s->GetSurfaceAllocator(GEN6_SURFACE_STREAM_PS));
    CContext::Delete(other);

    // A creation that fails has to leave the output pointer null, so the caller has nothing to
    // delete.
    CContext* refused = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                               GHAL3D_DRIVER_MODEL_2, GHAL3D_CONTEXT_NORMAL,
                                               MEMORY_ALLOCATION_HINT_NONE, refused));
    EXPECT_EQ(nullptr, refused);
}

TEST_F(Gen6Stream, DisabledStreamsAnswerFailureAndTakeNoBlock)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // These are the dynamic streams whose enabled entry is 0 in the driver model 1 test; the
    // surface values below are those with size 0 there.
    for (uint32_t t : {1u, 2u, 5u, 13u, 14u, 17u, 19u})
    {
        EXPECT_EQ(RETVAL_FAILURE, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STATE_STREAM_TYPE(t), 16, 32, cpu, gpu))
            << t;
    }
    for (uint32_t t : {1u, 2u, 5u})
    {
        EXPECT_EQ(RETVAL_FAILURE, stream->GetSurfaceStateStreamSpace(GEN6_SURFACE_STATE_STREAM_TYPE(t), cpu, gpu)) << t;
        EXPECT_EQ(RETVAL_FAILURE, stream->GetBindingTableStreamSpace(GEN6_SURFACE_STATE_STREAM_TYPE(t), 4, cpu, gpu))
            << t;
    }
    // The refusal comes before any memory is requested.
    EXPECT_EQ(0, Memory()->allocates);
}

TEST_F(Gen6Stream, DynamicSpaceOn64ByteBoundariesAndALargeRequestGrowsTheBlock)
{
    uint8_t* cpu[3] = {};
    uint8_t* gpu[3] = {};
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_SCISSOR, 8, 32, cpu[0], gpu[0]));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_SCISSOR, 8, 32, cpu[1], gpu[1]));
    CIndirectState* block = stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, InBlock(gpu[0], block));
    // Eight bytes with an alignment of 32 would fit at offset 32, but each request starts from a
    // 64-byte boundary, so the second one lies at 64.
    EXPECT_EQ(64u, InBlock(gpu[1], block));
    EXPECT_EQ(cpu[0] + 64, cpu[1]);
    EXPECT_TRUE(stream->IsDynamicStreamInUse(GEN6_DYNAMIC_STREAM_SCISSOR));

    // 5,000 bytes exceed the 4,096-byte block: the block goes back and the next is 5,056 bytes.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_SCISSOR, 5000, 32, cpu[2], gpu[2]));
    // 5,000 / 64 is a little over 78, so the size is rounded up to 79 units, 79 x 64 = 5,056. The
    // stream reports the grown size from here on.
    EXPECT_EQ(5056u, stream->GetDynamicBlockSize(GEN6_DYNAMIC_STREAM_SCISSOR));
    block = stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR);
    EXPECT_EQ(5056u, AsBlock(block)->size);
    EXPECT_EQ(0u, InBlock(gpu[2], block));
    // The first block was allocated and given back, and the larger one was allocated after it: two
    // allocations and one release.
    EXPECT_EQ(2, Memory()->allocates);
    EXPECT_EQ(1, Memory()->deallocates);
}

// Each request in a block starts at the next 64-byte boundary and then at its own alignment; one that
// does not fit what is left takes a fresh block at 0, and a block that lost its memory is made again.
TEST_F(Gen6Stream, DynamicRequestsFollowTheBoundariesUntilTheBlockIsFullOrLost)
{
    struct Request
    {
        uint32_t size;
        uint32_t alignment;
        bool loseFirst; // the block loses its memory before the request
        int block;      // 0 the first block, 1 the next one taken
        uint64_t at;    // the offset in that block
    };
    struct Case
    {
        const char* what;
        std::vector<Request> requests;
        int reallocates;
    };
    // After 8 bytes the next boundary is 64: an alignment of 128 moves the request to 128, and one
    // of 48 to 96, which a bit mask would not find. After 4,000 bytes the next start is 4,032; 32
    // bytes end at 4,064, and the boundary after that is 4,096, the end of the block. In the
    // padding case 62 bytes are left after 4,034, but none at a 64-byte boundary, so even 2 bytes
    // take a new block.
    const std::vector<Case> cases = {
        {"two small states", {{8, 32, false, 0, 0}, {8, 32, false, 0, 64}}, 0},
        {"an alignment above the boundary", {{8, 32, false, 0, 0}, {100, 128, false, 0, 128}}, 0},
        {"an alignment that is no power of two", {{8, 32, false, 0, 0}, {8, 48, false, 0, 96}}, 0},
        {"the last bytes of the block, then one more",
         {{4000, 64, false, 0, 0}, {32, 64, false, 0, 4032}, {64, 64, false, 1, 0}},
         0},
        {"a block that fits the state only without its padding",
         {{4030, 2, false, 0, 0}, {2, 2, false, 0, 4032}, {2, 2, false, 1, 0}},
         0},
        {"a lost block", {{8, 32, false, 0, 0}, {8, 32, true, 1, 0}, {8, 32, false, 1, 64}}, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // A new fixture for each case gives an empty stream and zeroed memory counters, on which
        // the offsets and the reallocation count rely.
        TearDown();
        SetUp();
        CIndirectState* blocks[2] = {};
        for (size_t i = 0; i < k.requests.size(); ++i)
        {
            const Request& q = k.requests[i];
            SCOPED_TRACE(i);
            if (q.loseFirst)
            {
                // Clearing this flag makes the fake block look as if its memory were gone. It
                // needs an earlier request in the same case, as otherwise there is no block to
                // mark.
                AsBlock(stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR))->hasBlock = false;
            }
            uint8_t* cpu = nullptr;
            uint8_t* gpu = nullptr;
            ASSERT_EQ(RETVAL_SUCCESS,
                      stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_SCISSOR, q.size, q.alignment, cpu, gpu));
            CIndirectState* block = stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR);
            // The first request for a block number records the block, and later ones with that
            // number must get the same one. The two entries are not compared with each other, so a
            // lost block may come back in the same object.
            if (blocks[q.block] == nullptr)
            {
                blocks[q.block] = block;
            }
            EXPECT_EQ(blocks[q.block], block);
            EXPECT_EQ(q.at, InBlock(gpu, block));
            // The CPU pointer and the graphics address must name the same byte; otherwise the
            // state would be written in one place and read in another.
            EXPECT_EQ(AsBlock(block)->bytes.data() + q.at, cpu);
        }
        EXPECT_EQ(k.reallocates, Memory()->reallocates);
    }
}

TEST_F(Gen6Stream, FullDynamicBlockIsReplaced)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // 64 x 64 = 4,096 bytes, exactly the block size, so the last request still fits and one
    // allocation is enough.
    for (int i = 0; i < 64; ++i) // 64 requests of 64 bytes fill the block
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_BLEND, 64, 64, cpu, gpu));
    }
    EXPECT_EQ(1, Memory()->allocates);
    // Request 65 finds no room. The size stays within a normal block, so this is a replacement and
    // not the growth tested above.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_BLEND, 64, 64, cpu, gpu));
    EXPECT_EQ(2, Memory()->allocates);
    EXPECT_EQ(1, Memory()->deallocates);
    EXPECT_EQ(0u, InBlock(gpu, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND)));
}

TEST_F(Gen6Stream, SurfaceStatesKeepTheirFullBlockUntilTheNextTable)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // 512 states of 64 bytes fill the 32,768-byte block exactly.
    const uint32_t states = 32768 / 64;
    for (uint32_t i = 0; i < states; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(GEN6_SURFACE_STREAM_PS, cpu, gpu));
    }
    // A block that is full but not yet exceeded is still the current one, so nothing counts as
    // replaced until state 513.
    EXPECT_EQ(nullptr, stream->GetPreviousSurfaceBlock(GEN6_SURFACE_STREAM_PS));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(GEN6_SURFACE_STREAM_PS, cpu, gpu));
    EXPECT_NE(nullptr, stream->GetPreviousSurfaceBlock(GEN6_SURFACE_STREAM_PS));
    // Unlike a full dynamic block, a full surface block is not released at once: it stays
    // reachable as the previous block until a binding table is requested.
    EXPECT_EQ(0, Memory()->deallocates);
    std::memset(cpu, 0xAB, 4);
    // Five entries of 4 bytes make the 20 bytes checked below.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTableStreamSpace(GEN6_SURFACE_STREAM_PS, 5, cpu, gpu));
    EXPECT_EQ(nullptr, stream->GetPreviousSurfaceBlock(GEN6_SURFACE_STREAM_PS));
    EXPECT_EQ(1, Memory()->deallocates);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(0u, cpu[i]) << i; // the table's 20 bytes are zeroed
    }
    // The table must start on a 32-byte boundary even though its own length of 20 bytes is no
    // multiple of 32.
    EXPECT_EQ(0u, Offset(gpu) % 32);
}

TEST_F(Gen6Stream, BlendArrayHasOneEntryWithOneColourBufferAndWithNone)
{
    // The passes share one stream, so each array is added behind the last one in the same block.
    // No colour buffer still gives one entry, the same as one buffer.
    for (uint32_t buffers : {0u, 1u, 2u})
    {
        SCOPED_TRACE(buffers);
        c->Api.BoundColorBufferCount = buffers;
        for (uint32_t i = 0; i < buffers; ++i)
        {
            c->Api.BoundColorBuffers[i] = i;
        }
        c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_BLEND_STATE;
        CIndirectState* before = stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND);
        // The used count is rounded up to the next 64-byte boundary, where the new array will
        // start: 8 used bytes give (8 + 63) / 64 * 64 = 64. On the first pass there is no block,
        // and the start is 0.
        const uint32_t start = before != nullptr ? (Used(GEN6_DYNAMIC_STREAM_BLEND) + 63) / 64 * 64 : 0;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetColorCalculatorStatePointers());
        const uint32_t entries = buffers > 0 ? buffers : 1;
        EXPECT_EQ(start + entries * CGen6PrivateStateProcessor::GetBlendStateCommandSize(),
                  Used(GEN6_DYNAMIC_STREAM_BLEND));
        // Only the blend bit: no depth-stencil or colour-calculator block.
        EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL));
        EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR));
        // The low six bits are not part of the address, as the array is 64-byte aligned, so they
        // are cleared before the comparison.
        const uint64_t pointer = Field(c->Hw.ColorCalculatorStatePointers.Dw[1], 6);
        EXPECT_EQ(AsBlock(stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND))->gpuOffset + start, pointer);
    }
}

TEST_F(Gen6Stream, ColourCalculatorPointersWriteTheDepthStencilAndColourCalculatorStates)
{
    // A recognisable value in dword 2 must turn up at byte 8 of the block, which shows that the
    // hardware image is what gets copied.
    c->Hw.DepthStencilState[2] = 0x80000000u;
    // The depth-stencil state is written on the depth buffer's dirty bit. The blend bit is left
    // clear, and so the blend stream must stay without a block.
    c->Gen6.BindPipelineDirtyFlags = (1ull << G6_BIND_DEPTH_BUFFER) | (1ull << G6_BIND_COLOR_CALCULATOR_STATE);
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetColorCalculatorStatePointers());
    EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND));
    CIndirectState* ds = stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL);
    ASSERT_NE(nullptr, ds);
    // Three dwords of depth-stencil state are 12 bytes; the colour-calculator state below is six
    // dwords, 24 bytes.
    EXPECT_EQ(12u, Used(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL));
    uint32_t d2 = 0;
    std::memcpy(&d2, AsBlock(ds)->bytes.data() + 8, 4);
    EXPECT_EQ(0x80000000u, d2);
    EXPECT_EQ(24u, Used(GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR));
}

// With n active viewports: n x 8, n x 16, n x 32 and n x 8 bytes, each array from a 64-byte boundary.
TEST_F(Gen6Stream, ViewportArraysTakeTheirEntriesPerActiveViewport)
{
    struct SCase
    {
        const char* name;
        bool geometryShader;
        uint32_t n;
    } cases[] = {{"no geometry shader, no viewport index", false, 1}, {"a geometry shader", true, 16}};
    for (const SCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        CGeometryShader* gs = k.geometryShader ? NewShader<CGeometryShader>() : nullptr;
        c->Api.GeometryShader = gs;
        // The case relies on this count: a bound geometry shader makes all 16 viewports active,
        // and without one only the first is.
        ASSERT_EQ(k.n, processor->GetNumberActiveViewports());
        // Memory is given back only for streams that are not in use, so the flags have to be
        // cleared before the release. Otherwise the second case would add to the arrays of the
        // first and the used counts would be wrong.
        for (uint32_t t = 0; t < GEN6_DYNAMIC_STREAM_COUNT; ++t)
        {
            stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STATE_STREAM_TYPE(t), false);
        }
        stream->FreeSystemMemory(); // each array starts a fresh block
        // Recognisable entries: the scissor of viewport i has i in its first byte.
        for (uint32_t i = 0; i < k.n; ++i)
        {
            // The byte stored is i + 1, not i, so that viewport 0 cannot be mistaken for memory
            // that is still zero.
            reinterpret_cast<uint8_t*>(&c->Hw.ScissorRectangle[i])[0] = static_cast<uint8_t>(i + 1);
        }
        // Each of the four arrays has its own dirty bit, and all four are set here so that one
        // call writes them all.
        c->Gen6.BindPipelineDirtyFlags = (1ull << G6_BIND_SCISSOR_RECTANGLE) | (1ull << G6_BIND_CLIPPER_VIEWPORT) |
                                         (1ull << G6_BIND_STRIPS_FANS_VIEWPORT) |
                                         (1ull << G6_BIND_COLOR_CALCULATOR_VIEWPORT);
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetViewportStatePointers());
        // With 16 viewports the four arrays take 128, 256, 512 and 128 bytes.
        EXPECT_EQ(k.n * 8, Used(GEN6_DYNAMIC_STREAM_SCISSOR));
        EXPECT_EQ(k.n * 16, Used(GEN6_DYNAMIC_STREAM_CLIPPER_VIEWPORT));
        EXPECT_EQ(k.n * 32, Used(GEN6_DYNAMIC_STREAM_STRIPS_FANS_VIEWPORT));
        EXPECT_EQ(k.n * 8, Used(GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR_VIEWPORT));
        const SFakeBlock* scissor = AsBlock(stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR));
        for (uint32_t i = 0; i < k.n; ++i)
        {
            // Scissor entries are 8 bytes apart with no padding between them; only the start of
            // the whole array is aligned.
            EXPECT_EQ(i + 1, scissor->bytes[i * 8]) << i;
        }
        EXPECT_EQ(scissor->gpuOffset, Field(c->Hw.ScissorStatePointers.Dw[1], 5));
    }
}

TEST_F(Gen6Stream, ViewportWriterWithItsBitClearKeepsThePointer)
{
    // This stands for a pointer set by an earlier call. With the scissor bit clear it must
    // survive, and no scissor block may be taken.
    c->Hw.ScissorStatePointers.Dw[1] = 0x1240;
    c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_CLIPPER_VIEWPORT;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetViewportStatePointers());
    EXPECT_EQ(0x1240u, c->Hw.ScissorStatePointers.Dw[1]);
    EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR));
    EXPECT_NE(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_CLIPPER_VIEWPORT));
}

TEST_F(Gen6Stream, PixelSamplersZeroTheUndeclaredEntryAndPutTheBorderColourInTheirStream)
{
    CPixelShader* ps = BindPixelShader();
    // Samplers 0 and 2 are declared and 1 is not, so the array needs three entries with a gap in
    // the middle.
    ps->DeclareSampler(0);
    ps->DeclareSampler(2);
    BindSampler(SHADER_TYPE_PIXEL, 0, 0);
    // Address mode 3 on this sampler brings in its border colour. The sampler in slot 0 has mode 0
    // and the same colour set, but gets no border colour in the stream.
    const HANDLE_TYPE border = BindSampler(SHADER_TYPE_PIXEL, 2, 3);
    // The sampler dirty bits are laid out by stage: the vertex shader's bit plus the stage offset
    // gives the pixel shader's.
    c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_SAMPLERS_VS + G6_STAGE_OFFSET_PS);
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetSamplerStatePointers());
    CIndirectState* block = stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_PS_SAMPLERS);
    ASSERT_NE(nullptr, block);
    const uint8_t* array = AsBlock(block)->bytes.data();
    const uint32_t e = processor->GetSamplerStateCommandSize();
    // The gap must be written as zeros and not skipped, since a block can hold old bytes at that
    // place.
    for (uint32_t b = 0; b < e; ++b)
    {
        EXPECT_EQ(0u, array[e + b]) << b; // entry 1 is not declared
    }
    // The border colour follows the 48-byte array on the next 64-byte boundary of the same block.
    uint32_t d2 = 0;
    // Dword 2 of an entry holds the border colour pointer. Three entries of 16 bytes make the
    // 48-byte array, so that dword of entry 2 lies at byte 2 x 16 + 8 = 40.
    std::memcpy(&d2, array + 2 * e + 8, 4);
    EXPECT_EQ(AsBlock(block)->gpuOffset + 64, Field(d2, 5));
    const CSamplerState* s = static_cast<const CSamplerState*>(border);
    EXPECT_EQ(0, std::memcmp(array + 64, s->m_pEncodedBorderColor, processor->GetDefaultColorSize()));
    // The used count ends right behind the border colour, so a second colour, written for entry 0,
    // would show here too.
    EXPECT_EQ(64u + processor->GetDefaultColorSize(), Used(GEN6_DYNAMIC_STREAM_PS_SAMPLERS));
    // Entry 0 has no border colour.
    std::memcpy(&d2, array + 8, 4);
    EXPECT_EQ(0u, Field(d2, 5));
    // The pointer names the start of the array and not the border colour, although the colour was
    // placed in the same block.
    EXPECT_EQ(AsBlock(block)->gpuOffset, Field(c->Hw.SamplerStatePointers.Dw[3], 5));
}

TEST_F(Gen6Stream, DeclaredSamplerWithoutStateFailsUnlessTheShaderIndexesItsSamplers)
{
    CPixelShader* ps = BindPixelShader();
    ps->DeclareSampler(1);
    c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_SAMPLERS_VS + G6_STAGE_OFFSET_PS);
    // The marker shows whether a failed call touched the pointer.
    c->Hw.SamplerStatePointers.Dw[3] = 0x7E0;
    EXPECT_EQ(RETVAL_FAILURE, stream->GetSamplerStatePointers());
    EXPECT_EQ(0x7E0u, c->Hw.SamplerStatePointers.Dw[3]); // no pointer set
    // With indexed samplers the declarations cannot tell which slots are really read, so the same
    // missing state is no longer an error.
    ps->GetPrivateBlock()->HasIndexedSampler = true;
    EXPECT_EQ(RETVAL_SUCCESS, stream->GetSamplerStatePointers());
}

TEST_F(Gen6Stream, GeometrySamplerCountIsOneWithoutDeclarationsAndZeroWithoutAShader)
{
    c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_SAMPLERS_VS + G6_STAGE_OFFSET_GS);
    // All bits are set beforehand, so a count of 0 must be written and cannot be left over from a
    // cleared dword.
    c->Hw.GeometryShader.Dw[2] = 0xFFFFFFFFu;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetSamplerStatePointers());
    const uint32_t none = c->Hw.GeometryShader.Dw[2];
    c->Api.GeometryShader = NewShader<CGeometryShader>();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetSamplerStatePointers());
    const uint32_t one = c->Hw.GeometryShader.Dw[2];
    // Sampler count in bits 27-29, in units of four samplers rounded up.
    EXPECT_EQ(0u, (none >> 27) & 7);
    // A bound shader that declares no sampler still counts as one sampler, and (1 + 3) / 4 gives
    // one unit. Only a missing shader gives 0.
    EXPECT_EQ(1u, (one >> 27) & 7);
}

TEST_F(Gen6Stream, ActivityAndReleaseFollowTheInUseFlags)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_SCISSOR, 8, 32, cpu, gpu));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_BLEND, 8, 64, cpu, gpu));
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(GEN6_SURFACE_STREAM_VS, cpu, gpu));
    // The blend stream keeps its block but leaves use, which makes it the one block that is
    // skipped by the activation and taken by the release.
    stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_BLEND, false);
    // The counter is compared with its value here because the requests above may already have
    // raised it.
    const int before = Memory()->actives;
    EXPECT_EQ(RETVAL_SUCCESS, stream->SetIndirectStateActive());
    EXPECT_EQ(before + 2, Memory()->actives); // the scissor and the surface block
    EXPECT_TRUE(stream->FreeSystemMemory());
    EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND));
    EXPECT_NE(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR));
    EXPECT_NE(nullptr, stream->GetSurfaceBlock(GEN6_SURFACE_STREAM_VS));
    // The return value tells whether anything was released. The two blocks that remain are in use,
    // so a repeated call has nothing to take.
    EXPECT_FALSE(stream->FreeSystemMemory()); // nothing left to give back
    EXPECT_FALSE(stream->FreeVideoMemory());
}

// The blocks the stream marks, asked after each change of its blocks or of their use: every in-use
// dynamic stream's block, then every in-use surface stream's block and the one it replaced.
TEST_F(Gen6Stream, MarkedBlocksFollowEveryChangeOfTheBlocksAndTheirUse)
{
    // The expected list is built from the stream's getters on every step, so it follows the real
    // state. The order counts as well, since the vectors are compared element by element.
    const auto expected = [&] {
        std::vector<CIndirectState*> out;
        for (uint32_t t = 0; t < GEN6_DYNAMIC_STREAM_COUNT; ++t)
        {
            const auto type = GEN6_DYNAMIC_STATE_STREAM_TYPE(t);
            if (stream->IsDynamicStreamInUse(type) && stream->GetDynamicBlock(type) != nullptr)
            {
                out.push_back(stream->GetDynamicBlock(type));
            }
        }
        for (uint32_t t = 0; t < GEN6_SURFACE_STREAM_COUNT; ++t)
        {
            const auto type = GEN6_SURFACE_STATE_STREAM_TYPE(t);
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
    // The stream fills the caller's array and returns the number of entries written; the array
    // must have room for the stated capacity.
    const auto marked = [&] {
        CIndirectState* blocks[CGen6StateProcessorStream::kMarkedBlockCapacity];
        return std::vector<CIndirectState*>(blocks, blocks + stream->GetMarkedBlocks(blocks));
    };
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // A failed ASSERT leaves only this lambda, not the test, so the steps after it would still
    // run.
    const auto dynamic = [&](GEN6_DYNAMIC_STATE_STREAM_TYPE t, uint32_t size, int times) {
        for (int i = 0; i < times; ++i)
        {
            ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(t, size, 64, cpu, gpu));
        }
    };
    const auto surfaces = [&](GEN6_SURFACE_STATE_STREAM_TYPE t, int times) {
        for (int i = 0; i < times; ++i)
        {
            ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(t, cpu, gpu));
        }
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other and cannot be reordered. The blend step with 64 requests
    // follows one earlier request, so the last of its requests is number 65 and needs a new block.
    // In the same way 1 + 512 surface states exceed the 512 that fit. Requests in a kept block put
    // their stream back in use, which the later steps rely on.
    const std::vector<Step> steps = {
        {"nothing used", [] {}},
        {"a dynamic stream used", [&] { dynamic(GEN6_DYNAMIC_STREAM_SCISSOR, 8, 1); }},
        {"another request in its block", [&] { dynamic(GEN6_DYNAMIC_STREAM_SCISSOR, 8, 1); }},
        {"a second dynamic stream used", [&] { dynamic(GEN6_DYNAMIC_STREAM_BLEND, 64, 1); }},
        {"a full dynamic block replaced", [&] { dynamic(GEN6_DYNAMIC_STREAM_BLEND, 64, 64); }},
        {"a dynamic block grown for a large request", [&] { dynamic(GEN6_DYNAMIC_STREAM_SCISSOR, 5000, 1); }},
        {"a dynamic block lost and made again",
         [&] {
             // The block is marked as lost just before the request, so that the request has to
             // make it again.
             AsBlock(stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND))->hasBlock = false;
             dynamic(GEN6_DYNAMIC_STREAM_BLEND, 64, 1);
         }},
        {"a surface stream used", [&] { surfaces(GEN6_SURFACE_STREAM_PS, 1); }},
        {"a full surface block kept as the one replaced", [&] { surfaces(GEN6_SURFACE_STREAM_PS, 32768 / 64); }},
        {"a binding table gives the replaced block back",
         [&] { ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTableStreamSpace(GEN6_SURFACE_STREAM_PS, 5, cpu, gpu)); }},
        {"a binding table in a stream not used before",
         [&] { ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTableStreamSpace(GEN6_SURFACE_STREAM_VS, 5, cpu, gpu)); }},
        {"a dynamic stream out of use", [&] { stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_SCISSOR, false); }},
        {"its block given back", [&] { EXPECT_TRUE(stream->FreeDynamicStateMemory()); }},
        {"another dynamic stream out of use", [&] { stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_BLEND, false); }},
        {"a request in its kept block", [&] { dynamic(GEN6_DYNAMIC_STREAM_BLEND, 64, 1); }},
        {"a surface stream out of use", [&] { stream->SetSurfaceStreamInUse(GEN6_SURFACE_STREAM_VS, false); }},
        {"a state in its kept block", [&] { surfaces(GEN6_SURFACE_STREAM_VS, 1); }},
        {"out of use again", [&] { stream->SetSurfaceStreamInUse(GEN6_SURFACE_STREAM_VS, false); }},
        {"set in use", [&] { stream->SetSurfaceStreamInUse(GEN6_SURFACE_STREAM_VS, true); }},
    };
    std::vector<CIndirectState*> last;
    for (const Step& k : steps)
    {
        SCOPED_TRACE(k.what);
        k.change();
        const std::vector<CIndirectState*> want = expected();
        EXPECT_EQ(want, marked());
        // The second query comes without a change in between and must give the same list, so
        // asking may not use up or alter what the stream has recorded.
        EXPECT_EQ(want, marked()) << "asked twice";
        last = want;
    }
    // The scissor block was given back, and the binding table step released the replaced pixel
    // surface block, so neither is in the final list.
    EXPECT_EQ(3u, last.size()); // the blend block and the pixel and vertex surface blocks
}

TEST_F(Gen6Stream, FullHeapGivesBackTheBlocksOfStreamsNotInUse)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_SCISSOR, 8, 32, cpu, gpu));
    // The scissor block exists but is out of use, which makes it the one that can be released when
    // the heap is full.
    stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_SCISSOR, false);
    // The fake goes on refusing after the release, so the call still ends with the heap-full code.
    // That the release took place shows only in the missing scissor block.
    Memory()->allocateResult = RETVAL_CODE_HEAP_FULL;
    c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_COLOR_CALCULATOR_STATE;
    EXPECT_EQ(RETVAL_CODE_HEAP_FULL, stream->GetColorCalculatorStatePointers());
    EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR));
}

TEST_F(Gen6Stream, StreamedResourceListKeepsRecordsUntilFullAndThenFails)
{
    const CSurfaceState* surface = Backed(0x7700);
    CStreamedResourceList* list = stream->GetStreamedResourceList();
    stream->InitStreamedResourceList();
    // The offset is passed as a pointer, so a null pointer is the same as offset 0.
    auto at = [](uintptr_t v) { return reinterpret_cast<const uint8_t*>(v); };
    // Offset 0 and a null surface are both accepted and leave no record, so a caller need not test
    // for them.
    EXPECT_EQ(RETVAL_SUCCESS, stream->UpdateStreamedResourceList(surface, nullptr)); // offset 0: no record
    EXPECT_EQ(RETVAL_SUCCESS, stream->UpdateStreamedResourceList(nullptr, at(0x40)));
    EXPECT_EQ(0u, list->GetUsed());
    ASSERT_EQ(RETVAL_SUCCESS, stream->UpdateStreamedResourceList(surface, at(0x1C0)));
    uint32_t offset = 0;
    uint64_t handle = 0;
    // A record takes 16 bytes, with the offset at byte 0 and the resource's handle at byte 8.
    std::memcpy(&offset, list->GetBaseAddress(), 4);
    std::memcpy(&handle, list->GetBaseAddress() + 8, 8);
    EXPECT_EQ(0x1C0u, offset);
    EXPECT_EQ(0x7700u, handle);
    // The count starts at 1 because one record is already there. 1,536 records of 16 bytes give
    // exactly 24,576, so the last one still fits.
    for (uint32_t i = 1; i < 1536; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, stream->UpdateStreamedResourceList(surface, at(0x40))) << i;
    }
    EXPECT_EQ(24576u, list->GetUsed());
    EXPECT_EQ(RETVAL_FAILURE, stream->UpdateStreamedResourceList(surface, at(0x40))); // record 1,537
    // Starting the list again is what makes room after it has filled up.
    stream->InitStreamedResourceList();
    EXPECT_EQ(0u, list->GetUsed());
}

TEST_F(Gen6Stream, SlotUpdatesCountPerStageAndKind)
{
    stream->InitStreamedResourceList();
    // The second argument is the bit to set in the mask and the third picks the kind within the
    // stage. Two vertex updates with bits 0 and 1 therefore share one slot with count 2 and mask
    // 0b11.
    stream->UpdateStreamedResourceSlots(SHADER_TYPE_VERTEX, 0, 0);
    stream->UpdateStreamedResourceSlots(SHADER_TYPE_VERTEX, 1, 0);
    stream->UpdateStreamedResourceSlots(SHADER_TYPE_PIXEL, 2, 1);
    stream->UpdateStreamedResourceSlots(SHADER_TYPE_GEOMETRY, 0, 2);
    stream->UpdateStreamedResourceSlots(SHADER_TYPE_PIXEL, 0, 3); // the system routine has no slot
    const SSHSlots* slots = stream->GetStreamedResourceSlots()->GetData();
    // Slot 3 is the geometry update with bit 0, and slot 6 is the pixel update with bit 2, mask
    // 0b100. The last pixel update leaves no trace in any slot.
    const SSHSlots expected[7] = {{2, 0b11}, {0, 0}, {0, 0}, {1, 0b1}, {0, 0}, {0, 0}, {1, 0b100}};
    for (uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(expected[i].count, slots[i].count) << i;
        EXPECT_EQ(expected[i].mask, slots[i].mask) << i;
    }
    stream->InitStreamedResourceList();
    // The count is read through the pointer taken before the restart, so the table has to be
    // cleared in place.
    EXPECT_EQ(0u, slots[0].count);
}

} // namespace
} // namespace stateTest
