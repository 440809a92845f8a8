// GhalInterface patch headers and tokens, writer by writer: token opcode and place (aligned or not),
// the patch entry, the users added and the dirty flags cleared; binding-table groups; sizes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kpal/Allocator.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/records/GhalRecords.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{
namespace
{

using kSTD::Load32;

// Checks what patch header writers leave in a context's command stream and patch stream. The
// fixture allocates heaps, a stencil buffer, a hierarchical depth buffer and two render target
// descriptions, one with a kernel object of its own and one named by buffer number. A test saves
// context->patchCursor, calls a writer, then compares the returned command cursor, the dwords at
// the saved position and the use words of the named objects. The patch cursor and the use words
// accumulate within a test, so a saved position or count holds just for the next call.
class PatchHeaders : public ContextTest
{
public:
    // Allocates through ghal, so the base SetUp has to come first. A failed ASSERT leaves this
    // method at once, and googletest then skips the test body but still runs TearDown; that is why
    // the handles start as null in their declarations.
    void SetUp() override
    {
        ContextTest::SetUp();
        void* cpu;
        for (void*& h : heaps)
            ASSERT_TRUE(ghal->allocateHeap(64, &cpu, &h));
        ASSERT_TRUE(ghal->allocateHeap(64, &cpu, &targetHeap));
        uint64_t gpu;
        ASSERT_TRUE(ghal->allocateSeparateStencilBuffer(64, 64, 1, &stencil, &gpu));
        ASSERT_TRUE(ghal->allocateHeirDepthBuffer(64, 64, 1, &hiz, &gpu));
        // The seven placement fields get seven different values (0x10, 1, 0x11, 2, 0x12, 3, 0x44),
        // so a writer that swapped two of them or left one out would fail the comparison with
        // Placement.
        own = {};
        own.face = 0x10;
        own.level = 1;
        own.layer = 0x11;
        own.width = 2;
        own.height = 0x12;
        own.x = 3;
        own.y = 0x44;
        own.header = Header(targetHeap);
        own.ownObject = 1;
        own.dirty = 1;
        // With ownObject and header left at zero, this surface is named in an entry by its
        // bufferNumber 0x77 instead of a kernel object identifier, and naming it adds no user
        // anywhere.
        inHeap = {};
        inHeap.bufferNumber = 0x77;
        inHeap.dirty = 1;
    }
    // The deallocations go through ghal, which comes from the base fixture, so they must be done
    // before the base TearDown.
    void TearDown() override
    {
        for (void*& h : heaps)
            ghal->deallocateHeap(&h);
        ghal->deallocateHeap(&targetHeap);
        ghal->deallocateSeparateStencilBuffer(stencil);
        ghal->deallocateHeirDepthBuffer(hiz);
        ContextTest::TearDown();
    }

    // Reads a heap handle as its GLRHeapRecord to reach the shared header, whose identifier
    // appears in the patch entries and whose useWord counts the users.
    static sIOClientShared* Header(void* heap) { return static_cast<GLRHeapRecord*>(heap)->header; }
    // First byte behind the buffer header, the origin for token positions here. Tests start at
    // Commands() + 4, off a 64-byte step, so that alignment shows: a token written in place
    // returns +8, an aligned one moves to +64 and returns +68.
    uint8_t* Commands() const { return context->bufferHeader + kGLRBufferHeaderBytes; }

    void* heaps[3] = {};
    void* targetHeap = nullptr;
    void* stencil = nullptr;
    void* hiz = nullptr;
    RenderTargetPatchHeaderData own, inHeap;
};

using Writer = std::function<uint8_t*(PatchHeaders&, uint8_t* cursor, uint8_t*& payload)>;

// One writer call with its expected result. The functions receive the fixture as an argument and
// capture nothing, because the table is static while googletest builds a new fixture object, with
// new heaps, for each test.
struct Row
{
    const char* name;
    // Returns the command cursor behind the token. Writers that leave room for the caller's data
    // also set payload to the start of that room; the others do not touch it, and it stays null.
    Writer write;
    uint8_t opcode;
    bool aligned;
    // Length of the whole patch entry in dwords: three for the head (opcode, length, token index),
    // then the writer's own words, then the payload. The three-heap base address row has 3 + 3
    // identifiers + 10 payload dwords = 16.
    uint32_t length;
    // Entry dwords from dword 3 that the writer itself fills (the caller's payload follows).
    std::function<std::vector<uint32_t>(PatchHeaders&)> words;
    // Objects that gain one user.
    std::function<std::vector<sIOClientShared*>(PatchHeaders&)> users;
};

// The seven placement dwords in the order the entry holds them. The depth, clear colour and
// binding table tests share it, so a change of that order is made in one place.
std::vector<uint32_t> Placement(const RenderTargetPatchHeaderData& t)
{
    std::vector<uint32_t> w(7);
    w = {t.face, t.level, t.layer, t.width, t.height, t.x, t.y};
    return w;
}

// Takes the first list by value and appends to that copy, so a braced list can be passed directly
// and calls can be nested.
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built on the first call and kept for the life of the program. A new writer is covered by adding
// a row; if it names an object that EveryWriter does not list in `all`, that list must grow too,
// or the user count goes unchecked.
const std::vector<Row>& Rows()
{
    using P = PatchHeaders;
    // Shared by rows whose entry holds nothing of the writer's own between the three-dword head
    // and the payload. In such a row the length is 3 plus the count passed in: 2 gives 5 for the
    // general state size, 7 gives 10 for the immediate store.
    auto none = [](P&) { return std::vector<uint32_t>{}; };
    auto nobody = [](P&) { return std::vector<sIOClientShared*>{}; };
    auto heap0 = [](P& t) { return std::vector<sIOClientShared*>{P::Header(t.heaps[0])}; };
    static const std::vector<Row> rows = {
        {"general state size",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeGeneralStateSizeToken(c, 2, p); }, 0x23,
         false, 5, none, nobody},
        {"binding table pointers",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeBindingTablePointersToken(c, 3, p); }, 0x21,
         false, 6, none, nobody},
        {"drawing rectangle",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeDrawingRectangleToken(c, 4, p); }, 0x2E,
         false, 7, none, nobody},
        {"store data immediate",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeStoreDataImmediateToken(c, 7, p); }, 0x2D,
         false, 10, none, nobody},
        {"vertex buffer, 4",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeVertexBufferToken(c, 4, p); }, 0x31, false,
         7, none, nobody},
        {"vertex buffer, 7",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeVertexBufferToken(c, 7, p); }, 0x32, true,
         10, none, nobody},
        {"index buffer",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeIndexBufferToken(c, t.heaps[0], 5, p); },
         0x30, true, 8, none, heap0},
        {"index buffer, no heap",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writeIndexBufferToken(c, nullptr, 5, p); }, 0x30,
         true, 8, none, nobody},
        {"store register to memory",
         [](P& t, uint8_t* c, uint8_t*& p)
         { return t.ghal->writeStoreRegisterToMemoryToken(c, t.heaps[0], 6, p); },
         0x2C, false, 9, none, heap0},
        {"load register immediate",
         [](P& t, uint8_t* c, uint8_t*& p)
         { return t.ghal->writeLoadRegisterImmediateToken(c, t.heaps[0], 3, p); },
         0x44, false, 6, none, heap0},
        {"hardware counters",
         [](P& t, uint8_t* c, uint8_t*& p)
         { return t.ghal->writeHardwareCountersToken(c, t.heaps[0], 6, p); },
         0x43, false, 9, none, heap0},
        {"pipe control",
         [](P& t, uint8_t* c, uint8_t*& p) { return t.ghal->writePipeControlToken(c, t.heaps[0], 8, p); },
         0x42, false, 11, none, heap0},
        {"base address, three heaps",
         [](P& t, uint8_t* c, uint8_t*& p) {
             return t.ghal->writeIndirectStateBaseAddressPatchHeader(c, t.heaps[0], t.heaps[1], t.heaps[2],
                                                                     10, p);
         },
         0x2F, true, 16,
         [](P& t)
         {
             // The identifiers stand in argument order ahead of the payload, so the payload starts
             // at dword 6 here and at dword 5 in the two-heap form, whose length is 3 + 2 + 8 =
             // 13.
             return std::vector<uint32_t>{P::Header(t.heaps[0])->identifier,
                                          P::Header(t.heaps[1])->identifier,
                                          P::Header(t.heaps[2])->identifier};
         },
         [](P& t)
         {
             return std::vector<sIOClientShared*>{P::Header(t.heaps[0]), P::Header(t.heaps[1]),
                                                  P::Header(t.heaps[2])};
         }},
        {"base address, two heaps",
         [](P& t, uint8_t* c, uint8_t*& p)
         { return t.ghal->writeIndirectStateBaseAddressPatchHeader(c, t.heaps[0], t.heaps[1], 8, p); },
         0x2F, true, 13,
         [](P& t) {
             return std::vector<uint32_t>{P::Header(t.heaps[0])->identifier,
                                          P::Header(t.heaps[1])->identifier};
         },
         [](P& t) {
             return std::vector<sIOClientShared*>{P::Header(t.heaps[0]), P::Header(t.heaps[1])};
         }},
        {"depth buffer, own object",
         [](P& t, uint8_t* c, uint8_t*&)
         { return t.ghal->writeDepthBufferPatchHeader(c, &t.own, 0xA1, 0xA2); },
         0x38, true, 16,
         [](P& t) {
             // One surface (the 1 in the upper half of the first dword) of 9 dwords: identifier, a
             // zero and seven placement words. The caller's two values follow, which makes 3 + 2 +
             // 9 + 2 = 16.
             return Join(Join({0x00010001, 9, t.own.header->identifier, 0}, Placement(t.own)), {0xA1, 0xA2});
         },
         [](P& t) { return std::vector<sIOClientShared*>{t.own.header}; }},
        {"depth buffer, heap surface",
         [](P& t, uint8_t* c, uint8_t*&)
         { return t.ghal->writeDepthBufferPatchHeader(c, &t.inHeap, 0xA1, 0xA2); },
         0x3D, true, 6,
         [](P&) {
             // The heap form of the depth entry has no count or size dword: the buffer number
             // comes directly after the head, then the two caller values, so 3 + 3 = 6.
             return std::vector<uint32_t>{0x77, 0xA1, 0xA2};
         },
         nobody},
        {"clear colour, own object",
         [](P& t, uint8_t* c, uint8_t*&)
         { return t.ghal->writeClearColorBufferPatchHeader(c, &t.own, 0x40); },
         0x37, true, 14,
         [](P& t) {
             // The surface's second dword is 0x41 for an argument of 0x40, one more than was
             // passed in. Without trailing caller values the length is 3 + 2 + 9 = 14.
             return Join({0x00010001, 9, t.own.header->identifier, 0x41}, Placement(t.own));
         },
         [](P& t) { return std::vector<sIOClientShared*>{t.own.header}; }},
        {"clear colour, heap surface",
         [](P& t, uint8_t* c, uint8_t*&)
         { return t.ghal->writeClearColorBufferPatchHeader(c, &t.inHeap, 0x40); },
         0x3C, false, 7,
         [](P&) {
             // Unlike the depth entry for a heap surface, this one keeps the count and size
             // dwords: one surface of 2 dwords, the buffer number and 0x41. Its token also stays
             // in place instead of being aligned.
             return std::vector<uint32_t>{0x00010001, 2, 0x77, 0x41};
         },
         nobody},
        {"separate stencil",
         [](P& t, uint8_t* c, uint8_t*&) { return t.ghal->writeStencilBufferPatchHeader(c, t.stencil); },
         0x3E, true, 7,
         [](P& t)
         {
             auto* s = static_cast<GLRSeparateStencilRecord*>(t.stencil);
             // The pitch is read from the record, not written as a number, so the row holds
             // whatever pitch the allocation chose. Two zero dwords close the entry: 3 + 4 = 7.
             return std::vector<uint32_t>{s->header->identifier, s->pitch, 0, 0};
         },
         [](P& t) {
             return std::vector<sIOClientShared*>{static_cast<GLRSeparateStencilRecord*>(t.stencil)->header};
         }},
        {"hierarchical depth",
         [](P& t, uint8_t* c, uint8_t*&) { return t.ghal->writeHeirDepthBufferPatchHeader(c, t.hiz); }, 0x3F,
         true, 7,
         [](P& t)
         {
             auto* h = static_cast<GLRHierDepthRecord*>(t.hiz);
             return std::vector<uint32_t>{h->header->identifier, h->pitch, 0, 0};
         },
         [](P& t) { return std::vector<sIOClientShared*>{static_cast<GLRHierDepthRecord*>(t.hiz)->header}; }},
    };
    return rows;
}

// Runs the rows one after another on a single context. Patch entries follow each other without a
// gap, and user counts add up from row to row, so the entry position and the counts are taken
// afresh before each write.
TEST_F(PatchHeaders, EveryWriter)
{
    uint32_t region = 0;
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.name);
        // Lists the objects a row could name, not just those it should, so that a user added to
        // the wrong object is noticed as well as a missing one.
        std::vector<sIOClientShared*> all = {Header(heaps[0]),
                                             Header(heaps[1]),
                                             Header(heaps[2]),
                                             own.header,
                                             static_cast<GLRSeparateStencilRecord*>(stencil)->header,
                                             static_cast<GLRHierDepthRecord*>(hiz)->header};
        std::vector<int32_t> before;
        for (auto* h : all)
            before.push_back(static_cast<int32_t>(h->useWord));

        // Gives each row its own 256 bytes of the command buffer. A row uses at most the first 68
        // of them, so an aligned token cannot run into the next row's area.
        uint8_t* base = Commands() + 256 * ++region;
        uint8_t* cursor = base + 4;
        // Must be read before the write, since the writer moves patchCursor to the end of its
        // entry.
        const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
        uint8_t* payload = nullptr;
        uint8_t* next = row.write(*this, cursor, payload);
        // From base + 4 an aligned writer skips 60 bytes to base + 64, while the others put their
        // token at the cursor itself.
        uint8_t* token = row.aligned ? base + 64 : cursor;
        // An ASSERT, because the checks below read the token at this address and would compare
        // unrelated memory if it lay elsewhere.
        ASSERT_EQ(next, token + 4);
        EXPECT_EQ(Load32(token) >> 24, row.opcode);
        EXPECT_EQ(context->lastToken, reinterpret_cast<uint32_t*>(token));
        EXPECT_EQ(entry[0], static_cast<uint32_t>(row.opcode) << 24);
        EXPECT_EQ(entry[1], row.length);
        // Ties the entry to its token: the third dword is the index of the token just written, so
        // an entry made for another position would fail here.
        EXPECT_EQ(entry[2], glrTokenIndex(context, token));
        const std::vector<uint32_t> words = row.words(*this);
        EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 3 + words.size()), words);
        if (payload)
        {
            // The room for the caller starts right behind the writer's own words. In the two-heap
            // base address row that is dword 3 + 2 = 5.
            EXPECT_EQ(payload, reinterpret_cast<const uint8_t*>(entry + 3 + words.size()));
        }
        // The writer reserves the payload as part of the entry: the patch cursor moves over the
        // full length although the test puts nothing into the payload.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry + row.length), context->patchCursor);

        const auto gaining = row.users(*this);
        for (size_t i = 0; i < all.size(); ++i)
        {
            const bool gains = std::find(gaining.begin(), gaining.end(), all[i]) != gaining.end();
            // One user is 0x10000, so the count sits in the upper half of the use word. Comparing
            // the full word also shows that the lower half did not change.
            EXPECT_EQ(all[i]->useWord, before[i] + (gains ? 0x10000 : 0)) << i;
        }
    }
    // Every header named cleared its dirty or new flag.
    EXPECT_EQ(own.dirty, 0);
    EXPECT_EQ(inHeap.dirty, 0);
    // The flags were set when the buffers and heaps were allocated, and it is the rows above that
    // cleared them, so these checks belong after the loop.
    EXPECT_FALSE(ghal->isStencilBufferDirty(stencil));
    EXPECT_FALSE(ghal->isHeirDepthBufferDirty(hiz));
    EXPECT_FALSE(ghal->isIndirectStateBaseAddressDirty(heaps[0], heaps[1], heaps[2]));
}

// A null resource makes the writer return the cursor it was given and leave the patch stream
// alone. The size queries follow the same rule and give 0 where the writer would write nothing.
TEST_F(PatchHeaders, MissingResourcesWriteNothing)
{
    uint8_t* cursor = Commands() + 4;
    uint8_t* patch = context->patchCursor;
    uint8_t* payload = nullptr;
    EXPECT_EQ(
        ghal->writeIndirectStateBaseAddressPatchHeader(cursor, heaps[0], nullptr, heaps[2], 10, payload),
        cursor);
    EXPECT_EQ(ghal->writeIndirectStateBaseAddressPatchHeader(cursor, nullptr, heaps[1], 8, payload), cursor);
    EXPECT_EQ(ghal->writeDepthBufferPatchHeader(cursor, nullptr, 1, 2), cursor);
    EXPECT_EQ(ghal->writeClearColorBufferPatchHeader(cursor, nullptr, 1), cursor);
    EXPECT_EQ(ghal->writeStencilBufferPatchHeader(cursor, nullptr), cursor);
    EXPECT_EQ(ghal->writeHeirDepthBufferPatchHeader(cursor, nullptr), cursor);
    EXPECT_EQ(context->patchCursor, patch);
    // heaps[0] was passed next to a missing heap, yet it has just the one user it got on
    // allocation. A writer must therefore check its heaps before it adds a user to one of them.
    EXPECT_EQ(UseWord(Header(heaps[0])), 0x10000u);
    EXPECT_EQ(ghal->getIndirectStateBaseAddressPatchHeaderSize(heaps[0], nullptr, heaps[2]), 0u);
    EXPECT_EQ(ghal->getIndirectStateBaseAddressPatchHeaderSize(heaps[0], heaps[1], heaps[2]), 76u);
    EXPECT_EQ(ghal->getIndirectStateBaseAddressPatchHeaderSize(heaps[0], heaps[1]), 76u);
    EXPECT_EQ(ghal->getDepthBufferPatchHeaderSize(nullptr), 0u);
    EXPECT_EQ(ghal->getDepthBufferPatchHeaderSize(&own), 76u);
    EXPECT_EQ(ghal->getStencilBufferPatchHeaderSize(stencil), 76u);
    EXPECT_EQ(ghal->getHeirDepthBufferPatchHeaderSize(nullptr), 0u);
    // A token written in place needs its 4 bytes and no more; the 76 of the aligned ones covers
    // the skipped bytes too, for example 60 + 4 = 64 from Commands() + 4.
    EXPECT_EQ(ghal->getDrawingRectanglePatchHeaderSize(), 4u);
    EXPECT_EQ(ghal->getVertexBufferPatchHeaderSize(), 76u);
    // Null is a legal heap for the index buffer, as the row without a heap shows, so the size is
    // the full 76 and not 0.
    EXPECT_EQ(ghal->getIndexBufferPatchHeaderSize(nullptr), 76u);
    // Dirty tests: new heaps are dirty, null ones clean.
    EXPECT_TRUE(ghal->isIndirectStateBaseAddressDirty(nullptr, heaps[1]));
    // One new heap among the arguments is enough to make the state dirty; with nothing but nulls
    // there is nothing to send.
    EXPECT_FALSE(ghal->isIndirectStateBaseAddressDirty(nullptr, nullptr, nullptr));
    EXPECT_FALSE(ghal->isDepthBufferDirty(nullptr));
    // Asking for the size above did not clear the flag; it is the writer that clears it.
    EXPECT_TRUE(ghal->isDepthBufferDirty(&own));
}

// For a target with its own object the answer depends on face, level and layer. The loop sets one
// of them at a time, which would expose a field left out of the test.
TEST_F(PatchHeaders, NonZeroOffset)
{
    EXPECT_TRUE(ghal->HasNonZeroOffset(&own));
    RenderTargetPatchHeaderData flat = own;
    flat.face = flat.level = flat.layer = 0;
    EXPECT_FALSE(ghal->HasNonZeroOffset(&flat)); // size and placement are not offsets
    for (uint32_t RenderTargetPatchHeaderData::*field :
         {&RenderTargetPatchHeaderData::face, &RenderTargetPatchHeaderData::level,
          &RenderTargetPatchHeaderData::layer})
    {
        RenderTargetPatchHeaderData one = flat;
        one.*field = 1;
        EXPECT_TRUE(ghal->HasNonZeroOffset(&one));
    }
    // For a surface in a heap the answer can come from the context: the same unchanged description
    // gives false first and true once the drawable and the surface selector are set.
    EXPECT_FALSE(ghal->HasNonZeroOffset(&inHeap));
    context->drawable = context;
    context->surfaceSelectors[1] = 2;
    EXPECT_TRUE(ghal->HasNonZeroOffset(&inHeap));
    // The context was made its own drawable just for the check above; the link is taken back
    // before TearDown runs.
    context->drawable = nullptr;
}

// Groups with a zero count or base are skipped and use no stream entries; each entry's length
// counts exactly the surfaces written. A sampling record's first word stays 0: every group sends 0.
TEST_F(PatchHeaders, BindingTableGroups)
{
    // The values differ per record and per half of word64, so the order in the entry can be seen:
    // 0xBBBB0000, the low half, comes before 0xAAAA0000.
    GLRSurfacePatchRecord sampled[3] = {};
    for (uint32_t i = 0; i < 3; ++i)
    {
        sampled[i].header = Header(heaps[i]);
        sampled[i].word64 = 0xAAAA0000BBBB0000ull + i;
        sampled[i].mode = static_cast<uint8_t>(0xE0 + i);
    }
    // A slot is {surface count, base}. Group 2 asks for one surface at base 0 and is skipped
    // without using a stream entry. Had it taken one, group 3 would name heaps[0] with 0x41
    // instead of heaps[2] with 0x31.
    SSHSlots slots[7] = {{2, 1}, {0, 5}, {1, 0}, {1, 3}, {2, 4}, {0, 0}, {3, 2}};
    RenderTargetPatchHeaderData heap2 = inHeap;
    heap2.bufferNumber = 0x78;
    const GLRSurfaceStreamEntry stream[] = {
        {0x11, 0, {&sampled[0]}}, {0x12, 0, {&sampled[1]}},                      // group 0
        {0x31, 0, {&sampled[2]}},                                                // group 3
        {0x41, 0, {&sampled[0]}}, {0x42, 0, {&sampled[1]}},                      // group 4
        {0x61, 0, {&own}},        {0x62, 0, {&inHeap}},     {0x63, 0, {&heap2}}, // group 6, mixed
    };
    // Groups 0, 3, 4 and 6 have both a count and a base, so four headers are reserved.
    EXPECT_EQ(glrGetBindingTablePatchHeaderSize(slots), 4u * 76);
    const int32_t use1 = Header(heaps[1])->useWord;
    const int32_t use0 = Header(heaps[0])->useWord, use2 = Header(heaps[2])->useWord,
                  useOwn = own.header->useWord;
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
    uint8_t* cursor = glrWriteBindingTablePatchHeader(ghal.get(), Commands() + 4, slots, stream);
    // Four aligned tokens starting from +4 land at +64, +128, +192 and +256, and the cursor ends 4
    // bytes behind the last.
    EXPECT_EQ(cursor, Commands() + 4 * 64 + 4);

    // Group 0: two sampled surfaces, 6 dwords each.
    EXPECT_EQ(entry[0], 0x34000000u);
    // A group's head is 5 dwords: the usual three, then count and base in one dword, then the
    // dwords per surface. Two sampled surfaces give 5 + 2 * 6 = 17.
    EXPECT_EQ(entry[1], 17u);
    EXPECT_EQ(entry[3], (2u << 16) | 1);
    EXPECT_EQ(entry[4], 6u);
    EXPECT_EQ(
        std::vector<uint32_t>(entry + 5, entry + 11),
        (std::vector<uint32_t>{Header(heaps[0])->identifier, 0x11, 0xBBBB0000, 0xAAAA0000, 0, 0xE0}));
    EXPECT_EQ(entry[11], Header(heaps[1])->identifier);
    entry += 17;
    // Group 3: 3 dwords per surface.
    EXPECT_EQ(entry[0], 0x36000000u);
    EXPECT_EQ(entry[1], 8u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 8),
              (std::vector<uint32_t>{(1u << 16) | 3, 3, Header(heaps[2])->identifier, 0x31, 0}));
    entry += 8;
    // Group 4: the same form as group 0.
    EXPECT_EQ(entry[0], 0x34000000u);
    EXPECT_EQ(entry[1], 17u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 11),
              (std::vector<uint32_t>{(2u << 16) | 4, 6, Header(heaps[0])->identifier, 0x41, 0xBBBB0000, 0xAAAA0000,
                                     0, 0xE0}));
    entry += 17;
    // Group 6, mixed: each surface in its own form; the length is what was written.
    EXPECT_EQ(entry[0], 0x37000000u);
    // The target with its own object takes 9 dwords, the two in a heap take 2 each: 18 in total.
    // The size dword below still says 9, so count times size (5 + 3 * 9 = 32) does not give the
    // length of a mixed group; entry[1] does.
    EXPECT_EQ(entry[1], 5u + 9 + 2 + 2);
    EXPECT_EQ(entry[3], (3u << 16) | 2);
    EXPECT_EQ(entry[4], 9u);
    EXPECT_EQ(entry[5], own.header->identifier);
    EXPECT_EQ(entry[6], 0x61u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 7, entry + 14), Placement(own));
    EXPECT_EQ(std::vector<uint32_t>(entry + 14, entry + 18), (std::vector<uint32_t>{0x77, 0x62, 0x78, 0x63}));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry + 18), context->patchCursor);
    EXPECT_EQ(own.dirty, 0);
    EXPECT_EQ(inHeap.dirty, 0);
    EXPECT_EQ(heap2.dirty, 0);

    // An object gains a user for each time it is named, not once per call: heaps[0] stands in two
    // groups and gains two.
    EXPECT_EQ(Header(heaps[0])->useWord, use0 + 2 * 0x10000); // groups 0 and 4
    EXPECT_EQ(Header(heaps[1])->useWord, use1 + 2 * 0x10000);
    EXPECT_EQ(Header(heaps[2])->useWord, use2 + 0x10000);
    EXPECT_EQ(own.header->useWord, useOwn + 0x10000);
}

// A stream entry without a record (a surface whose resource carries none) names nothing to patch:
// it is left out of its group, and a group left empty writes no header.
TEST_F(PatchHeaders, BindingTableEntriesWithoutARecordAreLeftOut)
{
    GLRSurfacePatchRecord sampled = {};
    sampled.header = Header(heaps[0]);
    SSHSlots slots[7] = {{2, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 4}, {0, 0}, {0, 0}};
    const GLRSurfaceStreamEntry stream[] = {
        {0x11, 0, {nullptr}}, {0x12, 0, {&sampled}}, // group 0: one of two has a record
        {0x41, 0, {nullptr}},                        // group 4: none
    };
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
    glrWriteBindingTablePatchHeader(ghal.get(), Commands() + 4, slots, stream);
    EXPECT_EQ(entry[0], 0x34000000u);
    EXPECT_EQ(entry[1], 5u + 6);
    // The count is that of the surfaces written, 1, and not the 2 of the slot; the length shrinks
    // with it to 11. The surface that stays keeps its own second dword, 0x12.
    EXPECT_EQ(entry[3], (1u << 16) | 1);
    EXPECT_EQ(std::vector<uint32_t>(entry + 5, entry + 11),
              (std::vector<uint32_t>{Header(heaps[0])->identifier, 0x12, 0, 0, 0, 0}));
    // The patch cursor stands right behind group 0's entry, which shows that group 4 added
    // nothing.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry + 11), context->patchCursor);
}

// A record whose kernel object went (a sampling record without its header, a render target of its own
// object without one) names nothing either: it is left out, the others of its group are written, and a
// group left without surfaces writes no header.
TEST_F(PatchHeaders, BindingTableEntriesWhoseObjectWentAreLeftOut)
{
    GLRSurfacePatchRecord sampled = {}, gone = {};
    sampled.header = Header(heaps[1]);
    // A copy of `own` that still claims its own object but has no header. inHeap has no header
    // either, yet it is kept in the third case, because the header matters just for a target with
    // its own object.
    RenderTargetPatchHeaderData goneTarget = own;
    goneTarget.header = nullptr;
    // Each case leaves exactly one entry, whichever group it belongs to, so a single list of
    // dwords describes the result.
    struct Case
    {
        const char* what;
        SSHSlots slots[7];
        std::vector<GLRSurfaceStreamEntry> stream;
        std::vector<uint32_t> written; // the one entry's dwords after its 5-dword head
    };
    const Case cases[] = {
        {"sampled, first of two gone",
         {{2, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
         {{0x11, 0, {&gone}}, {0x12, 0, {&sampled}}},
         {Header(heaps[1])->identifier, 0x12, 0, 0, 0, 0}},
        {"short form, the group's only one gone",
         {{0, 0}, {1, 1}, {0, 0}, {1, 3}, {0, 0}, {0, 0}, {0, 0}},
         {{0x21, 0, {&gone}}, {0x31, 0, {&sampled}}},
         {Header(heaps[1])->identifier, 0x31, 0}},
        {"own target gone, one in a heap kept",
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 2}},
         {{0x61, 0, {&goneTarget}}, {0x62, 0, {&inHeap}}},
         {0x77, 0x62}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // Read again for each case: the cases reuse the same place in the command buffer, but
        // their patch entries follow one another.
        const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
        glrWriteBindingTablePatchHeader(ghal.get(), Commands() + 4, k.slots, k.stream.data());
        // Stops the test if the entry has another length, before its dwords are compared. The
        // three cases give 5 + 6 = 11, 5 + 3 = 8 and 5 + 2 = 7.
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(entry + 5 + k.written.size()), context->patchCursor);
        EXPECT_EQ(entry[1], 5u + k.written.size());
        EXPECT_EQ(entry[3] >> 16, 1u);
        EXPECT_EQ(std::vector<uint32_t>(entry + 5, entry + 5 + k.written.size()), k.written);
    }
}

// A separate stencil buffer that a copy samples comes with its own record, not a sampling record:
// the long and short forms name the buffer's kernel object (one user each) and send zeros for the
// words a sampling record would give; the buffer's dirty flag is the stencil header's, left as it
// is. A record whose buffer was given back is no longer taken as one.
TEST_F(PatchHeaders, SampledSeparateStencilBufferNamesItsKernelObject)
{
    auto* record = static_cast<GLRSeparateStencilRecord*>(stencil);
    ASSERT_TRUE(glrIsSeparateStencilRecord(record));
    EXPECT_FALSE(glrIsSeparateStencilRecord(hiz));
    sIOClientShared* header = record->header;
    const int32_t use = header->useWord;
    GLRSurfacePatchRecord sampled = {};
    sampled.header = Header(heaps[0]);
    sampled.word64 = 0x0000000100000002ull;
    sampled.mode = 3;
    SSHSlots slots[7] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 4}, {1, 5}, {0, 0}};
    const GLRSurfaceStreamEntry stream[] = {
        {0x41, 0, {&sampled}}, {0x42, 0, {record}}, // group 4: a texture, then the stencil buffer
        {0x51, 0, {record}},                        // group 5
    };
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
    glrWriteBindingTablePatchHeader(ghal.get(), Commands() + 4, slots, stream);
    EXPECT_EQ(entry[0], 0x34000000u);
    EXPECT_EQ(entry[1], 5u + 2 * 6);
    // The texture's word64 of 0x0000000100000002 appears as 2, then 1, and its mode 3 comes last.
    // The stencil buffer fills the same 6-dword form, with zeros in those places.
    EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 17),
              (std::vector<uint32_t>{(2u << 16) | 4, 6, Header(heaps[0])->identifier, 0x41, 2, 1, 0, 3,
                                     header->identifier, 0x42, 0, 0, 0, 0}));
    entry += 17;
    EXPECT_EQ(entry[0], 0x36000000u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 8),
              (std::vector<uint32_t>{(1u << 16) | 5, 3, header->identifier, 0x51, 0}));
    EXPECT_EQ(header->useWord, use + 2 * 0x10000);
    EXPECT_EQ(record->dirty, 1);

    // The give-back is tried on a second buffer, because TearDown still releases the fixture's
    // own.
    void* other = nullptr;
    uint64_t gpu;
    ASSERT_TRUE(ghal->allocateSeparateStencilBuffer(64, 64, 1, &other, &gpu));
    EXPECT_TRUE(glrIsSeparateStencilRecord(other));
    ASSERT_TRUE(ghal->deallocateSeparateStencilBuffer(other));
    EXPECT_FALSE(glrIsSeparateStencilRecord(other));
}

// A loaded texture's sampling record is the record the writer reads: groups 0 and 1 relocate the
// texture's kernel object (one user each), the record's other words are the texture's zeros.
TEST_F(PatchHeaders, TextureSamplingRecordRelocatesItsKernelObject)
{
    // The state record lives in zeroed bytes, so fields not set below are zero. The vector has to
    // outlive T, which is a reference into it.
    std::vector<uint8_t> stateBytes(sizeof(GLDTextureStateRec), 0);
    auto& T = *reinterpret_cast<GLDTextureStateRec*>(stateBytes.data());
    std::vector<uint8_t> texels(4 * 4 * 4, 0x5A);
    T.flags = kGLDTextureFixedFormat | kGLDTarget2D;
    T.baseFormat = 0x1908;
    T.dimensions = 0x04;
    T.faceCount = 1;
    T.levelCount = 1;
    T.levelsPresent[0] = T.levelsNew[0] = 1;
    GLDTextureLevelRec& level = T.levels[0][0];
    level.width = level.height = 4;
    level.depth = 1;
    level.format = 0x80E1;
    level.type = 0x8367;
    // The level refers to the texels by address, so the vector must stay alive until
    // gldLoadTexture has returned.
    level.data = reinterpret_cast<uintptr_t>(texels.data());
    GLDTextureLevelDataRec levelData = {};
    levelData.dirty = 3;
    GLDTextureRec* texture = nullptr;
    ASSERT_EQ(gldCreateTexture(context->shared, &texture, &T, &levelData), kGLDNoError);
    texture->formatIndex = 4;
    ASSERT_EQ(gldLoadTexture(context->shared, texture), 1);
    ASSERT_NE(texture->samplingState, nullptr);
    // Takes the record from the resource behind the sampling state, so the test feeds the writer
    // what loading produced and not a record built by hand.
    const auto* record =
        static_cast<const GLRSurfacePatchRecord*>(texture->samplingState->m_pResource->GetClientDataPointer());
    ASSERT_NE(record, nullptr);
    sIOClientShared* header = texture->header;
    const int32_t use = header->useWord;

    SSHSlots slots[7] = {{1, 1}, {1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const GLRSurfaceStreamEntry stream[] = {{0x21, 0, {record}}, {0x22, 0, {record}}};
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
    glrWriteBindingTablePatchHeader(ghal.get(), Commands() + 4, slots, stream);
    EXPECT_EQ(entry[0], 0x34000000u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 5, entry + 11),
              (std::vector<uint32_t>{header->identifier, 0x21, 0, 0, 0, 0}));
    // Group 0 used the long form, 5 + 6 = 11 dwords, so group 1's short form starts there.
    entry += 11;
    EXPECT_EQ(entry[0], 0x36000000u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 5, entry + 8), (std::vector<uint32_t>{header->identifier, 0x22, 0}));
    EXPECT_EQ(header->useWord, use + 2 * 0x10000);

    // The surfaces are released through the texture, so its memory goes last. The header was
    // copied to a local earlier and does not depend on the texture still holding it.
    glrReleaseTextureSurfaces(context->shared, texture);
    glrReleaseKernelObject(context->shared, header);
    gfxFreeMem(texture, __FILE__, __LINE__);
}

// A resolve or copy samples a texture through its render view, whose resource carries the render-target
// record: a shader-resource group relocates the texture's kernel object from it (one user) next to the
// texture's own sampling record, and sends zeros for the words only a sampling record has.
TEST_F(PatchHeaders, SampledRenderViewRelocatesItsKernelObject)
{
    std::vector<uint8_t> stateBytes(sizeof(GLDTextureStateRec), 0);
    auto& T = *reinterpret_cast<GLDTextureStateRec*>(stateBytes.data());
    std::vector<uint8_t> texels(8 * 4 * 4, 0x5A);
    T.flags = kGLDTextureFixedFormat | kGLDTarget2D;
    T.baseFormat = 0x1908;
    T.dimensions = 0x04;
    T.faceCount = 1;
    T.levelCount = 1;
    T.levelsPresent[0] = T.levelsNew[0] = 1;
    GLDTextureLevelRec& level = T.levels[0][0];
    level.width = 8;
    level.height = 4;
    level.depth = 1;
    level.format = 0x80E1;
    level.type = 0x8367;
    level.data = reinterpret_cast<uintptr_t>(texels.data());
    GLDTextureLevelDataRec levelData = {};
    levelData.dirty = 3;
    GLDTextureRec* texture = nullptr;
    ASSERT_EQ(gldCreateTexture(context->shared, &texture, &T, &levelData), kGLDNoError);
    texture->formatIndex = 4;
    ASSERT_EQ(gldLoadTexture(context->shared, texture), 1);
    // Run after the load, it provides the render view whose record is used below next to the
    // sampling one.
    CreateGHALRenderTextureResource(context->shared, texture);
    ASSERT_NE(texture->samplingState, nullptr);
    ASSERT_NE(texture->renderView, nullptr);
    const void* sampling = texture->samplingState->m_pResource->GetClientDataPointer();
    const void* view = texture->renderView->m_pResource->GetClientDataPointer();
    ASSERT_NE(sampling, nullptr);
    ASSERT_NE(view, nullptr);
    // If both resources carried the same record, the two surfaces below would say nothing about
    // how a render-target record is handled.
    ASSERT_NE(view, sampling);
    sIOClientShared* header = texture->header;
    const int32_t use = header->useWord;

    SSHSlots slots[7] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 4}, {0, 0}, {0, 0}};
    const GLRSurfaceStreamEntry stream[] = {{0x41, 0, {view}}, {0x42, 0, {sampling}}};
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
    glrWriteBindingTablePatchHeader(ghal.get(), Commands() + 4, slots, stream);
    EXPECT_EQ(entry[0], 0x34000000u);
    EXPECT_EQ(entry[1], 5u + 2 * 6);
    // Both surfaces carry the same identifier and differ just in their second dword, 0x41 and
    // 0x42. The object is named twice and so gains two users.
    EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 17),
              (std::vector<uint32_t>{(2u << 16) | 4, 6, header->identifier, 0x41, 0, 0, 0, 0, header->identifier,
                                     0x42, 0, 0, 0, 0}));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry + 17), context->patchCursor);
    EXPECT_EQ(header->useWord, use + 2 * 0x10000);

    glrReleaseTextureSurfaces(context->shared, texture);
    glrReleaseKernelObject(context->shared, header);
    gfxFreeMem(texture, __FILE__, __LINE__);
}

// The HAL's form over the slot table and the list: the same headers as the seven-group writer; a
// table shorter than seven groups leaves the rest empty; groups whose surfaces the list does not hold
// are not written (nor any later group), and a missing table or list writes nothing.
TEST_F(PatchHeaders, BindingTableHeaderOverTheSlotTableAndTheList)
{
    GLRSurfacePatchRecord sampled[2] = {};
    for (uint32_t i = 0; i < 2; ++i)
        sampled[i].header = Header(heaps[i]);
    CSSHSlotTable table;
    // Four elements, of which 0 and 3 have surfaces. Element 2 is not set, and the size of 2 * 76
    // below shows that it counts as empty.
    ASSERT_TRUE(table.CreateArray(4));
    ASSERT_TRUE(table.SetElement(0, SSHSlots{1, 0x1}));
    ASSERT_TRUE(table.SetElement(1, SSHSlots{0, 0x3}));
    ASSERT_TRUE(table.SetElement(3, SSHSlots{1, 0x2}));
    CStreamedResourceList list;
    ASSERT_TRUE(list.Create(1536 * 16, 32));
    const GLRSurfaceStreamEntry records[2] = {{0x11, 0, {&sampled[0]}}, {0x31, 0, {&sampled[1]}}};
    // The list holds raw stream entries back to back; GetSpace hands out room for both, which is
    // then filled in group order.
    std::memcpy(list.GetSpace(sizeof(records)), records, sizeof(records));

    EXPECT_EQ(ghal->getBindingTablePatchHeaderSize(&table), 2u * 76);
    EXPECT_EQ(ghal->getBindingTablePatchHeaderSize(nullptr), 0u);
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->patchCursor);
    uint8_t* cursor = ghal->writeBindingTablePatchHeader(Commands() + 4, &table, &list);
    EXPECT_EQ(cursor, Commands() + 2 * 64 + 4);
    EXPECT_EQ(entry[0], 0x34000000u);
    EXPECT_EQ(entry[3], (1u << 16) | 1);
    EXPECT_EQ(entry[5], Header(heaps[0])->identifier);
    EXPECT_EQ(entry[6], 0x11u);
    entry += 11;
    EXPECT_EQ(entry[0], 0x36000000u);
    EXPECT_EQ(std::vector<uint32_t>(entry + 3, entry + 8),
              (std::vector<uint32_t>{(1u << 16) | 2, 3, Header(heaps[1])->identifier, 0x31, 0}));

    // A list holding only the first group's surface: the second group is not written.
    CStreamedResourceList shortList;
    ASSERT_TRUE(shortList.Create(1536 * 16, 32));
    // Copies 16 bytes, the first of the two entries, so the list runs out when group 3 asks for
    // its surface.
    std::memcpy(shortList.GetSpace(16), records, 16);
    // Just one token was written: from +132 it moves to +192, and the cursor returned is +196, 64
    // further on.
    EXPECT_EQ(ghal->writeBindingTablePatchHeader(cursor, &table, &shortList), cursor + 64);

    uint8_t* end = cursor + 64;
    EXPECT_EQ(ghal->writeBindingTablePatchHeader(end, nullptr, &list), end);
    EXPECT_EQ(ghal->writeBindingTablePatchHeader(end, &table, nullptr), end);
}

// The device flag is set in the constructor because googletest calls SetUp after construction, so
// the base SetUp already finds it.
class PatchHeaders575 : public PatchHeaders
{
protected:
    PatchHeaders575() { flags = ksim::kDeviceGen575; }
};

// The same vertex count of 7 that is aligned in the table above stays in place on this device, and
// the sizes drop to 4 to match. Writer and size query have to agree on this, or the space reserved
// would not fit what is written.
TEST_F(PatchHeaders575, VertexAndIndexTokensUnalignedBeforeGeneration6)
{
    uint8_t* cursor = Commands() + 4;
    uint8_t* payload;
    EXPECT_EQ(ghal->writeVertexBufferToken(cursor, 7, payload), cursor + 4);
    EXPECT_EQ(ghal->writeIndexBufferToken(cursor + 4, heaps[0], 5, payload), cursor + 8);
    EXPECT_EQ(ghal->getVertexBufferPatchHeaderSize(), 4u);
    EXPECT_EQ(ghal->getIndexBufferPatchHeaderSize(heaps[0]), 4u);
    uint8_t* aligned = ghal->writeStencilBufferPatchHeader(cursor + 8, stencil);
    // The stencil token is still aligned here: from +12 it moves to +64 and the cursor ends at
    // +68.
    EXPECT_EQ(aligned, Commands() + 68);
}

} // namespace
} // namespace gen6test
