// GhalInterface memory: heaps over kernel objects and their release, the pipe-control page through
// context selectors 19 and 20, separate-stencil and hierarchical-depth buffers and their sizing,
// and the time-stamp test.
#include <cstring>
#include <vector>

#include "Gen6/records/TextureRec.h"
#include "Gen6/records/GhalRecords.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{
namespace
{

using kSTD::Load32;

using ksim::CallKind;

using GhalInterfaceMemory = ContextTest;

// Walks the heap path end to end for four request sizes and expects nothing to stay behind. Each
// pass releases its heap before the next begins, so the zero counts at the end cover all four.
TEST_F(GhalInterfaceMemory, HeapSizesAndUsers)
{
    // The expected sizes fit the request rounded up to 4096 bytes plus one more page: 4097 rounds
    // to 8192 and maps 12288, while a request of 0 is valid and still maps one page.
    const struct
    {
        uint32_t request, mapped;
    } cases[] = {{0, 4096}, {1, 8192}, {4096, 8192}, {4097, 12288}};
    for (const auto& c : cases)
    {
        void* cpu = nullptr;
        void* handle = nullptr;
        ASSERT_TRUE(ghal->allocateHeap(c.request, &cpu, &handle)) << c.request;
        auto* heap = static_cast<GLRHeapRecord*>(handle);
        EXPECT_EQ(heap->mappedSize, c.mapped) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cpu), heap->cpuAddress);
        // The users are counted in the upper half of the use word, so 0x10000 is one user: the
        // heap's creator.
        EXPECT_EQ(UseWord(heap->header), 0x10000u);
        EXPECT_EQ(heap->newFlag, 1);
        ASSERT_TRUE(ghal->deallocateHeap(&handle));
        EXPECT_EQ(handle, nullptr);
    }
    // The call (4, 6) is the driver's release. Four cases give four calls, so each heap is
    // released exactly once.
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, 4, 6).size(), 4u);
    // Object, mapping and memory entry are counted separately, since a release could drop one and
    // leak another.
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
    EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
}

// A heap can have a second user besides its creator: the vertex buffer made over it. The test
// follows the use word from one user to two and shows that the kernel object outlives the heap
// handle until that last user goes.
TEST_F(GhalInterfaceMemory, VertexAndQueryHeaps)
{
    void *cpu, *vertex, *query;
    uint32_t vertexId = 0, queryId = 0;
    ASSERT_TRUE(ghal->allocateVertexHeap(100, &cpu, &vertex, &vertexId));
    ASSERT_TRUE(ghal->allocateQueryHeap(100, &cpu, &query, &queryId));
    EXPECT_EQ(vertexId, static_cast<GLRHeapRecord*>(vertex)->header->identifier);
    EXPECT_EQ(queryId, static_cast<GLRHeapRecord*>(query)->header->identifier);
    EXPECT_EQ(static_cast<GLRHeapRecord*>(vertex)->newFlag, 1);
    EXPECT_EQ(static_cast<GLRHeapRecord*>(query)->newFlag, 0);
    ghal->incrementVertexBufferRefCount(vertex);
    // A null heap is accepted and ignored: the use word below is 0x20000, which is the creator
    // plus the one real increment.
    ghal->incrementVertexBufferRefCount(nullptr);
    // Gaining a buffer user also clears the vertex heap's new flag. A query heap starts with the
    // flag at 0.
    EXPECT_EQ(static_cast<GLRHeapRecord*>(vertex)->newFlag, 0);
    EXPECT_EQ(UseWord(static_cast<GLRHeapRecord*>(vertex)->header), 0x20000u);
    EXPECT_TRUE(ghal->deallocateHeap(&query));
    EXPECT_TRUE(ghal->deallocateHeap(&vertex)); // the buffer's user keeps the object
    // The one object left is the vertex heap's. Its client mapping is already gone, so from here
    // on it can be named only by the identifier read earlier.
    EXPECT_EQ(ksim::LiveKernelObjects(), 1u);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
    ksim::DropKernelObjectUser(vertexId);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

// Releasing must be repeatable: when the driver refuses, the handle, the user count and the
// mapping have to stay as they were, or the second attempt would have nothing valid to work on.
TEST_F(GhalInterfaceMemory, FailedHeapReleaseKeepsTheRecord)
{
    void *cpu, *handle;
    ASSERT_TRUE(ghal->allocateHeap(16, &cpu, &handle));
    // Makes the next release call fail once; the one after it is granted again.
    ksim::FailCall(CallKind::Method, 4, 6, 1, kIOReturnError);
    EXPECT_FALSE(ghal->deallocateHeap(&handle));
    ASSERT_NE(handle, nullptr);
    // Still one user. Had the count been lowered before the refusal, the retry would start from
    // zero.
    EXPECT_EQ(UseWord(static_cast<GLRHeapRecord*>(handle)->header), 0x10000u);
    EXPECT_EQ(ksim::LiveVmMappings(), 1u);
    EXPECT_TRUE(ghal->deallocateHeap(&handle));
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);

    // The call (4, 5) creates the kernel object. When it fails, the caller must get false and a
    // null handle, not a half-built record.
    ksim::FailCall(CallKind::Method, 4, 5, 1, kIOReturnNoMemory);
    handle = nullptr;
    EXPECT_FALSE(ghal->allocateHeap(16, &cpu, &handle));
    EXPECT_EQ(handle, nullptr);
}

// A heap named by a submitted buffer stays with the driver until the buffer completes.
TEST_F(GhalInterfaceMemory, DriverTakesBufferUsersOffAtCompletion)
{
    // Submitted buffers stay incomplete until CompleteAll, which holds open the time in which the
    // driver is a user of the heaps.
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    void *cpu, *a, *b, *c;
    ASSERT_TRUE(ghal->allocateHeap(16, &cpu, &a));
    ASSERT_TRUE(ghal->allocateHeap(16, &cpu, &b));
    ASSERT_TRUE(ghal->allocateHeap(16, &cpu, &c));
    uint8_t *start, *end, *payload = nullptr;
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 76 + 40, 0, &start, &end, 0), 1u);
    uint8_t* cursor = ghal->writeIndirectStateBaseAddressPatchHeader(start, a, b, c, 10, payload);
    // Hands back what the packet did not use, keeping 40 bytes out of the count. The subtraction
    // must not go below zero: cast to uint32_t, a cursor past end - 40 would become a huge size.
    transport->PutSpace(static_cast<uint32_t>(end - cursor - 40));
    sIOClientShared* header = static_cast<GLRHeapRecord*>(a)->header;
    // The identifier is read while the heap is still mapped, because after the release the header
    // can be reached only through the kernel's own view of the object.
    const uint32_t id = header->identifier;
    const uint32_t stamp = Submit();
    // Submitting writes the buffer's stamp into the header and adds the driver as a user, so the
    // word goes from 0x10000 to 0x20000.
    EXPECT_EQ(header->stampKind6, stamp);
    EXPECT_EQ(UseWord(header), 0x20000u);
    for (void** h : {&a, &b, &c})
        ASSERT_TRUE(ghal->deallocateHeap(h));
    // The creator's users are gone but all three objects live on, each held by the driver. The
    // word at offset 16 of the kernel's header shows that single user, 0x10000.
    EXPECT_EQ(ksim::LiveKernelObjects(), 3u);
    EXPECT_EQ(Load32(ksim::KernelObjectHeader(id), 16), 0x10000u);
    ksim::CompleteAll();
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

// Registers one page with the driver and takes it back, with a refusal on each side. The address,
// size and handle the driver recorded are compared with what the caller received, since both must
// mean the same memory.
TEST_F(GhalInterfaceMemory, PipeControlPage)
{
    uint64_t gpu = 0;
    void *cpu = nullptr, *handle = nullptr;
    ASSERT_TRUE(ghal->allocatePipeControlPage(100, &gpu, &cpu, &handle));
    const auto pages = ksim::GpuPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].clientAddress, reinterpret_cast<uintptr_t>(cpu));
    // The request was for 100 bytes, but a whole page is registered. It must also start on a page
    // boundary and be zero throughout.
    EXPECT_EQ(pages[0].size, 4096u);
    EXPECT_EQ(pages[0].gpuAddress, gpu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cpu) % 4096, 0u);
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(cpu)[i], 0);
    auto* record = static_cast<GLRPipeControlRecord*>(handle);
    EXPECT_EQ(record->handle, pages[0].handle);

    ksim::FailCall(CallKind::Method, 1, 20, 1, kIOReturnError);
    EXPECT_FALSE(ghal->deallocatePipeControlPage(&handle));
    // A refused unregistration leaves the caller's handle alone, so the same record can be tried
    // again; only the granted one sets it to null.
    EXPECT_EQ(handle, record);
    ASSERT_TRUE(ghal->deallocatePipeControlPage(&handle));
    EXPECT_EQ(handle, nullptr);
    const auto unregister = ksim::CallsOf(CallKind::Method, 1, 20);
    // Both attempts reach the driver, so index 1 is the granted one. Its 8-byte input must be the
    // handle from the registration, not the address of the page.
    ASSERT_EQ(unregister.size(), 2u);
    uint64_t sent;
    std::memcpy(&sent, unregister[1].structIn.data(), 8);
    EXPECT_EQ(sent, pages[0].handle);
    EXPECT_TRUE(ksim::GpuPages().empty());

    ksim::FailCall(CallKind::Method, 1, 19, 1, kIOReturnNoResources);
    EXPECT_FALSE(ghal->allocatePipeControlPage(100, &gpu, &cpu, &handle));
    EXPECT_EQ(handle, nullptr);
}

// Pitch: width up to 128; rows: height up to 32; 4 samples double plus 2, down to a multiple of 4.
TEST_F(GhalInterfaceMemory, StencilAndHierarchicalDepthSizing)
{
    // For 100 x 40 with 4 samples, the width gives 202, then 200, then a pitch of 256; the height
    // gives 82, then 80, then 96 rows. The largest pitch is 0x20000: 0x10001 with 4 samples
    // doubles to beyond it and is refused, as is 0x20001 with one sample. A zero dimension is
    // refused too.
    const struct
    {
        uint32_t width, height, samples;
        bool made;
        uint32_t pitch, rows;
    } cases[] = {
        {1, 1, 1, true, 128, 32},
        {3, 3, 4, true, 128, 32},
        {100, 40, 1, true, 128, 64},
        {100, 40, 4, true, 256, 96},
        {0x20000, 1, 1, true, 0x20000, 32},
        {0x20001, 1, 1, false, 0, 0},
        {0x10001, 1, 4, false, 0, 0},
        {0, 10, 1, false, 0, 0},
        {10, 0, 1, false, 0, 0},
        // Pitch x rows beyond 32 bits is refused, not wrapped.
        {0x20000, 0xFFFFFFF0u, 1, false, 0, 0},
        {0x20000, 0x10000, 1, false, 0, 0},
    };
    // Both buffer kinds follow the same sizing and the same descriptor layout, so one table serves
    // both.
    for (bool hiz : {false, true})
        for (const auto& c : cases)
        {
            void* handle = nullptr;
            // Starts at 1 so that the zero expected below proves the call wrote it.
            uint64_t gpu = 1;
            const bool made =
                hiz ? ghal->allocateHeirDepthBuffer(c.width, c.height, c.samples, &handle, &gpu)
                    : ghal->allocateSeparateStencilBuffer(c.width, c.height, c.samples, &handle, &gpu);
            ASSERT_EQ(made, c.made) << c.width << "x" << c.height << " hiz " << hiz;
            if (!made)
                continue;
            EXPECT_EQ(gpu, 0u);
            const auto object = ksim::KernelObjects().back();
            const uint8_t* d = object.descriptor.data();
            // Cannot overflow here: the largest case that is made is 0x20000 x 32, or 0x400000
            // bytes.
            const uint32_t image = c.pitch * c.rows;
            EXPECT_EQ(Load32(d, 0), 8u);
            EXPECT_EQ(Load32(d, 4), 0x01000101u);
            EXPECT_EQ(Load32(d, 8), c.pitch);
            EXPECT_EQ(Load32(d, 12), c.rows | (1u << 16));
            EXPECT_EQ(Load32(d, 16), c.pitch);
            EXPECT_EQ(Load32(d, 20), c.pitch);
            // The object is 72 bytes larger than its image, and the word after it holds the image
            // size alone. For 256 x 96 that is 24648 and 24576.
            EXPECT_EQ(Load32(d, 40), image + 72);
            EXPECT_EQ(Load32(d, 44), image);
            // The pitch counted in units of 128 bytes. The division is exact because the pitch is
            // a multiple of 128: 256 gives 2.
            EXPECT_EQ(Load32(d, 64), c.pitch / 128);
            EXPECT_EQ(Load32(d, 68), 3u);
            EXPECT_EQ(Load32(d, 72), 0x143u);
            EXPECT_EQ(Load32(d, 104), 1u);
            uint64_t surface;
            sIOClientShared* header;
            uint8_t dirty;
            // The two kinds have different record types, so the fields are read through the
            // matching one and the common checks go on with the local copies.
            if (hiz)
            {
                auto* r = static_cast<GLRHierDepthRecord*>(handle);
                EXPECT_EQ(r->pitch, c.pitch);
                EXPECT_EQ(r->imageSize, image);
                EXPECT_EQ(r->shared, shared);
                surface = r->surfaceRecord;
                header = r->header;
                dirty = r->dirty;
            }
            else
            {
                auto* r = static_cast<GLRSeparateStencilRecord*>(handle);
                EXPECT_EQ(r->pitch, c.pitch);
                EXPECT_EQ(r->imageSize, image);
                EXPECT_EQ(r->flag, 1);
                surface = r->surfaceRecord;
                header = r->header;
                dirty = r->dirty;
            }
            EXPECT_EQ(dirty, 1);
            EXPECT_EQ(UseWord(header), 0x10000u);
            // The driver's surface record, as a one-level surface.
            const auto* s = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(surface));
            uint64_t data;
            std::memcpy(&data, s, 8);
            // The data starts at the first 64-byte boundary at or after byte 3372 of the surface
            // record, so it lies less than 64 bytes beyond that point. The word at 3360 holds the
            // resulting distance from the record's start.
            EXPECT_EQ(data % 64, 0u);
            EXPECT_GE(data, surface + 3372);
            EXPECT_LT(data, surface + 3372 + 64);
            EXPECT_EQ(Load32(s, 3360), data - surface);
            // This word has only 16 bits for the pitch: 0x20000 leaves 0 there, and with 32 rows
            // the word is 0x00200000. The full pitch is in the words at 16 and 24.
            EXPECT_EQ(Load32(s, 28), (c.pitch & 0xFFFF) | (c.rows << 16));
            EXPECT_EQ(Load32(s, 32), 0x00010001u);
            EXPECT_EQ(Load32(s, 36), 0x00030143u);
            EXPECT_EQ(Load32(s, 16), c.pitch);
            EXPECT_EQ(Load32(s, 24), c.pitch);
            EXPECT_TRUE(hiz ? ghal->deallocateHeirDepthBuffer(handle)
                            : ghal->deallocateSeparateStencilBuffer(handle));
        }
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    // Releasing a null stencil handle counts as success, so a caller need not test it first.
    EXPECT_TRUE(ghal->deallocateSeparateStencilBuffer(nullptr));
}

// Creation is also refused when the current target does not call for a companion buffer. With no
// framebuffer set the drawable's mode word decides; with one set, the attached texture does.
TEST_F(GhalInterfaceMemory, CompanionBufferOnlyWhenTheTargetNeedsIt)
{
    // A non-null start value shows that a refusal writes null into the handle.
    void* handle = reinterpret_cast<void*>(1);
    uint64_t gpu;
    context->drawableModeWord = 3u << 20;
    EXPECT_FALSE(ghal->allocateSeparateStencilBuffer(64, 64, 1, &handle, &gpu));
    EXPECT_EQ(handle, nullptr);
    context->drawableModeWord = 2u << 20;
    ASSERT_TRUE(ghal->allocateSeparateStencilBuffer(64, 64, 1, &handle, &gpu));
    EXPECT_TRUE(ghal->deallocateSeparateStencilBuffer(handle));

    // With a framebuffer: the attached texture's framework state decides. The six bytes a, b, c, d, f
    // and l are its first stored level, level count, last stored level, face count, dimension bits
    // and effective base level.
    struct Description
    {
        uint8_t a, b, c, d, f, l;
    };
    GLDTextureStateRec state{};
    GLDTextureRec texture{};
    texture.state = &state;
    GLDFramebufferStateRec fbState{};
    GLDFramebufferAttachmentsRec table{};
    GLDFramebufferRec framebuffer{&fbState, &table, 0};
    table.textures[kGLDAttachmentStencil].texture = &texture;
    fbState.attachmentMask = 1u << kGLDAttachmentStencil;
    context->drawFramebuffer = &framebuffer;
    // Each row differs from an accepted one in the property under test. Rows five and six share
    // one description with effective base level 5: attached at level 5 it is made, at level 4 it
    // is refused.
    const struct
    {
        Description d;
        uint32_t level;
        bool made;
    } cases[] = {
        {{0, 1, 1, 0, 0x00, 0}, 0, true},  // form (a): f bit 5 clear
        {{3, 1, 1, 0, 0x20, 0}, 0, false}, // bit 5 set, bits 1-2 clear, a >= 2; (b) needs bit 5 clear
        {{3, 1, 1, 0, 0x22, 0}, 0, true},  // bits 1-2 not both clear
        {{1, 1, 1, 0, 0x20, 0}, 0, true},  // a < 2
        {{0, 1, 3, 0, 0x00, 5}, 5, true},  // form (b): c >= 2 but the level matches l
        {{0, 1, 3, 0, 0x00, 5}, 4, false}, {{0, 1, 1, 2, 0x00, 0}, 0, false}, // d >= 2
    };
    for (const auto& c : cases)
    {
        state.firstLevel = c.d.a;
        state.levelCount = c.d.b;
        state.lastLevel = c.d.c;
        state.faceCount = c.d.d;
        state.dimensions = c.d.f;
        state.effectiveBase = c.d.l;
        fbState.placements[kGLDAttachmentStencil].level = c.level;
        handle = nullptr;
        EXPECT_EQ(ghal->allocateHeirDepthBuffer(16, 16, 1, &handle, &gpu), c.made);
        // Tests the handle rather than the expected result, so that a buffer made against
        // expectation is still released.
        if (handle)
        {
            EXPECT_TRUE(ghal->deallocateHeirDepthBuffer(handle));
        }
    }

    // An enabled depth attachment is read before the stencil one, with its own placement level; a
    // depth texture whose mask bit is clear is passed over.
    GLDTextureStateRec depthState{};
    // Two faces are refused whatever the level, as in the last row of the table, so the result
    // shows which attachment was read.
    depthState.faceCount = 2; // never made
    GLDTextureRec depth{};
    depth.state = &depthState;
    table.textures[kGLDAttachmentDepth].texture = &depth;
    // The last row left a face count of 2 in the stencil's state, which would refuse by itself.
    // The reset makes the stencil acceptable again, so only the depth attachment can cause the
    // refusal below.
    state = GLDTextureStateRec{};
    state.levelCount = 1;
    state.lastLevel = 1;
    fbState.placements[kGLDAttachmentStencil].level = 0;
    handle = nullptr;
    EXPECT_TRUE(ghal->allocateHeirDepthBuffer(16, 16, 1, &handle, &gpu)) << "depth not enabled: stencil read";
    if (handle)
    {
        EXPECT_TRUE(ghal->deallocateHeirDepthBuffer(handle));
    }
    // Only the mask bit changes between the two calls, and the answer turns from made to refused.
    fbState.attachmentMask |= 1u << kGLDAttachmentDepth;
    handle = nullptr;
    EXPECT_FALSE(ghal->allocateHeirDepthBuffer(16, 16, 1, &handle, &gpu)) << "the enabled depth attachment decides";
    // The framebuffer and everything it points to are locals of this test, so the context must let
    // go of them before they end.
    context->drawFramebuffer = nullptr;
}

// Unlike a heap, a companion buffer is released by a handle passed by value, so the caller's
// pointer is not set to null. After a refusal it must still point to a live record with its one
// user; after success it must not be used again.
TEST_F(GhalInterfaceMemory, CompanionReleaseFailureKeepsTheRecord)
{
    void* handle = nullptr;
    uint64_t gpu;
    ASSERT_TRUE(ghal->allocateHeirDepthBuffer(64, 64, 1, &handle, &gpu));
    ksim::FailCall(CallKind::Method, 4, 6, 1, kIOReturnError);
    EXPECT_FALSE(ghal->deallocateHeirDepthBuffer(handle));
    EXPECT_EQ(UseWord(static_cast<GLRHierDepthRecord*>(handle)->header), 0x10000u);
    EXPECT_TRUE(ghal->deallocateHeirDepthBuffer(handle));
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

// A release the HAL gives up on (refused at both of its tries, then the handle dropped) stays with the
// group: at the group's end the release is asked once more. Granted, the object and its memory go;
// refused again, the driver keeps the object and the process memory it names, and only the record goes.
// Either way the group's end leaves no block of the plug-in.
TEST_F(GhalInterfaceMemory, ReleasesRefusedAtEveryTryEndWithTheGroup)
{
    enum Kind
    {
        kHeap,
        kHierDepth, // over driver memory
        kStencil,
    };
    const struct
    {
        const char* name;
        Kind kind;
        bool refusedToTheEnd;
    } cases[] = {{"heap, granted at the end", kHeap, false},
                 {"heap, refused to the end", kHeap, true},
                 {"hierarchical depth, granted at the end", kHierDepth, false},
                 {"hierarchical depth, refused to the end", kHierDepth, true},
                 {"separate stencil, refused to the end", kStencil, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The baselines are taken anew for each case, because a release refused to the end leaves
        // its object behind: the third case already starts with one object more than the second
        // did.
        const int64_t blocks = kSTD::GetLiveBlockCount();
        const size_t objects = ksim::LiveKernelObjects(), mappings = ksim::LiveVmMappings(),
                     entries = ksim::LiveMemoryEntries();
        GLDSharedRec* group = nullptr;
        ASSERT_EQ(gldCreateShared(&group, 0x1, 0), kGLDNoError);
        // The record joins the group the context names at creation, so a group of the test's own
        // lets its end be observed without ending the fixture's.
        context->shared = group;
        void* cpu = nullptr;
        void* handle = nullptr;
        uint64_t gpu = 0;
        const bool heap = c.kind == kHeap;
        ASSERT_TRUE(heap                 ? ghal->allocateHeap(16, &cpu, &handle)
                    : c.kind == kStencil ? ghal->allocateSeparateStencilBuffer(64, 64, 1, &handle, &gpu)
                                         : ghal->allocateHeirDepthBuffer(64, 64, 1, &handle, &gpu));
        // Forgets the calls made so far, so the count of three below is the two tries and the one
        // at the group's end.
        ksim::ClearCalls();
        if (c.refusedToTheEnd)
            ksim::FailCallFrom(CallKind::Method, 4, 6, 1, kIOReturnError);
        else
        {
            // Two single failures use up the two tries, leaving the third request to be granted.
            ksim::FailCall(CallKind::Method, 4, 6, 1, kIOReturnError);
            ksim::FailCall(CallKind::Method, 4, 6, 1, kIOReturnError);
        }
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_FALSE(heap                 ? ghal->deallocateHeap(&handle)
                         : c.kind == kStencil ? ghal->deallocateSeparateStencilBuffer(handle)
                                              : ghal->deallocateHeirDepthBuffer(handle));
        handle = nullptr;
        EXPECT_EQ(ksim::LiveKernelObjects(), objects + 1);
        gldDestroyShared(group);
        // The group is gone, so the context goes back to the fixture's before anything else uses
        // it.
        context->shared = shared;
        // A failure set with FailCallFrom would otherwise go on and refuse the releases of the
        // next case.
        ksim::ClearFailures();
        EXPECT_EQ(ksim::CallsOf(CallKind::Method, 4, 6).size(), 3u) << "asked once more at the group's end";
        EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
        const size_t kept = c.refusedToTheEnd ? 1 : 0;
        EXPECT_EQ(ksim::LiveKernelObjects(), objects + kept);
        // Only a heap has process memory mapped for the driver, so only a refused heap leaves a
        // mapping and a memory entry. The other two kinds leave just the object.
        EXPECT_EQ(ksim::LiveVmMappings(), mappings + (heap ? kept : 0));
        EXPECT_EQ(ksim::LiveMemoryEntries(), entries + (heap ? kept : 0));
    }
}

// A page the driver refuses to unregister at every try is kept with the context until its connection
// has closed, which ends the registration; then the page and its record are freed.
TEST_F(GhalInterfaceMemory, PageRefusedAtEveryTryGoesWithTheConnection)
{
    const int64_t blocks = kSTD::GetLiveBlockCount();
    uint64_t gpu = 0;
    void *cpu = nullptr, *handle = nullptr;
    ASSERT_TRUE(ghal->allocatePipeControlPage(100, &gpu, &cpu, &handle));
    // Refuses this and every later unregistration, so the page can go only by closing the
    // connection.
    ksim::FailCallFrom(CallKind::Method, 1, 20, 1, kIOReturnError);
    EXPECT_FALSE(ghal->deallocatePipeControlPage(&handle));
    EXPECT_FALSE(ghal->deallocatePipeControlPage(&handle));
    handle = nullptr;
    EXPECT_EQ(ksim::GpuPages().size(), 1u);
    // The order matters: until the connection closes the driver still holds the page registered,
    // and freeing it earlier would leave a registration over freed memory.
    IOServiceClose(context->connection);
    EXPECT_TRUE(ksim::GpuPages().empty());
    glrFreeKeptPages(context);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
    EXPECT_EQ(context->hw.keptPages, nullptr);
    // The connection was closed above, so the context must not go on naming it.
    context->connection = 0;
}

// Covers the small services: the stamp test, where a stamp is done once the completed one has
// reached it, the HiZ switch with its pending depth resolve, and the flush. A resolve becomes
// pending only when HiZ is switched on while both the framework's byte and workaround bit 20.5 are
// set.
TEST_F(GhalInterfaceMemory, TimeStampAndOtherServices)
{
    ksim::SetCompletedStamp(10);
    EXPECT_TRUE(ghal->CheckTimeStamp(10));
    EXPECT_TRUE(ghal->CheckTimeStamp(9));
    EXPECT_FALSE(ghal->CheckTimeStamp(11));
    EXPECT_EQ(ghal->getWaTable(), context->hw.waTable);
    ghal->ResetVertexEnd();
    EXPECT_EQ(context->hw.lastVertexEnd, 0x80000000u);

    // The framework's GL state: its byte that allows the resolve of a HiZ switch.
    std::vector<uint8_t> glState(kGLDGLStateBytes, 0);
    void* const savedState = context->frameworkValueA;
    context->frameworkValueA = glState.data();
    // 0x20 is bit 5 of byte 20, the workaround the resolve depends on. 0xDF further down sets
    // every bit of that byte but this one.
    context->hw.waTable[20] = 0x20;
    ghal->notifyHiZSwitch(true, false);
    EXPECT_EQ(context->hw.hizOn, 1);
    EXPECT_EQ(context->hw.depthResolvePending, 0); // the framework does not allow it
    glState[kGLDStateHiZResolveAllowed] = 1;
    context->hw.waTable[20] = 0xDF;
    ghal->notifyHiZSwitch(true, false);
    EXPECT_EQ(context->hw.depthResolvePending, 0); // workaround 20.5 clear
    context->hw.waTable[20] = 0x20;
    ghal->notifyHiZSwitch(false, false);
    EXPECT_EQ(context->hw.hizOn, 0);
    EXPECT_EQ(context->hw.depthResolvePending, 0); // HiZ went off
    ghal->notifyHiZSwitch(true, false);
    EXPECT_EQ(context->hw.hizOn, 1);
    EXPECT_EQ(context->hw.depthResolvePending, 1);
    // The resolve left pending by the previous switch is dropped when HiZ goes off.
    ghal->notifyHiZSwitch(false, true);
    EXPECT_EQ(context->hw.hizOn, 0);
    EXPECT_EQ(context->hw.depthResolvePending, 0);
    // The state buffer is local to this test, so the context gets its own pointer back.
    context->frameworkValueA = savedState;

    // The flush must submit exactly one buffer, so the count is compared with its value just
    // before.
    const uint32_t before = context->submitCount;
    ghal->FlushCommandBuffer();
    EXPECT_EQ(context->submitCount, before + 1);
    EXPECT_EQ(ksim::SubmittedBuffers().back().endType, 1u);
}

} // namespace
} // namespace gen6test
