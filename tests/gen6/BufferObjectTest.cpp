// Buffer objects: the load that makes a buffer object's kernel object and resource record, sub-range
// updates and copies by processor or through scratch items and the driver's copy token (checked in
// the submitted buffer and in the destination's bytes after hand-over), and the purge and unpurge
// answers with their tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/ResourceBufferManager.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/BufferFixture.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// Runs the buffer-object calls against a simulated kernel connection and driver, and checks what
// each call answers, which kernel calls it makes and which tokens it leaves. A test builds its
// objects with NewBuffer or OfKind, sets flags, users, stamps or state bits by hand, makes the
// call, and then hands the command buffer over with Submit. Token effects show only after that
// hand-over, so many checks come in pairs, before and after it. In the use word one user counts
// 0x10000, and a loaded object nobody else uses stands at exactly that value.
constexpr uint32_t kBufferBytes = 65536;

// The framework's side of one buffer object: its data, data record and flags word.
struct FrameworkBuffer
{
    // Starts as zeros, so a pattern found here later was put there by the copy under test. The
    // kernel object is made over these very bytes, which lets Holds see the driver's copies as
    // well as the processor's.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBufferBytes, 0);
    GLDBufferDataRec data = {};
    // The remake bit is set from the start, so the first load makes a kernel object; a load that
    // succeeds clears the bit.
    uint32_t flags = kGLDBufferRemake;
    GLDBufferRec* record = nullptr;
};

// Owns the framework side of each buffer a test makes and destroys what is left when the test
// ends. A test that destroys a record itself must also take its entry off `buffers`, or TearDown
// would destroy that record a second time.
class BufferObjects : public BufferTest
{
public:
    void TearDown() override
    {
        // Runs before the base teardown because gldDestroyBuffer still needs `shared`. A record
        // may get here without a plugin, for example after its plugin was moved to another record
        // or reclaimed.
        for (FrameworkBuffer& buffer : buffers)
            gldDestroyBuffer(shared, buffer.record);
        BufferTest::TearDown();
    }
    // A buffer object whose kernel object is made (loaded once).
    FrameworkBuffer& NewBuffer(bool load = true)
    {
        // The create call below is given the addresses of this element's data, flags and record
        // pointer, so the element must stay where it is.
        FrameworkBuffer& buffer = buffers.emplace_back();
        buffer.data.address = reinterpret_cast<uintptr_t>(buffer.bytes.data());
        buffer.data.size = kBufferBytes;
        EXPECT_EQ(gldCreateBuffer(shared, &buffer.record, &buffer.data, &buffer.flags), kGLDNoError);
        // Without the load the remake bit stays set and no kernel object is asked for, which suits
        // tests that check the first load or attach a kernel object in another way.
        if (load)
        {
            EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
        }
        return buffer;
    }
    // Valid only while the record has a plugin. The header can change with a load, so a pointer
    // kept from an earlier call may be stale after a remake.
    static sIOClientShared* Header(const FrameworkBuffer& buffer) { return buffer.record->plugin->header; }
    static std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size);
        // Multiplying by 7 alone would repeat every 256 bytes; adding i >> 8 shifts each block by
        // one. With seed 1, byte 0 is 1, byte 256 is 2 and byte 16384 is 65, so a chunk taken from
        // the wrong place in the source is noticed.
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return bytes;
    }
    static bool Holds(const FrameworkBuffer& buffer, uint32_t offset, const std::vector<uint8_t>& bytes)
    {
        // Compares without a bounds check: offset plus the pattern's size must stay within
        // kBufferBytes. The largest range in SubDataTable ends at 1000 + 16385 = 17385.
        return std::memcmp(buffer.bytes.data() + offset, bytes.data(), bytes.size()) == 0;
    }
    // The copy tokens of the last submitted buffer, and whether the flush dwords follow each.
    static std::vector<bool> CopyTokensFlushed()
    {
        std::vector<bool> flushed;
        // Needs at least one submitted buffer, since back() on an empty list is undefined. Callers
        // therefore call Submit first.
        const ksim::SubmittedBuffer buffer = ksim::SubmittedBuffers().back();
        std::vector<ChainToken> tokens;
        EXPECT_TRUE(DecodeChain(buffer, &tokens));
        for (const ChainToken& token : tokens)
            if (token.opcode == kGLRTokenBufferCopy)
                flushed.push_back(CommandWord(buffer, token.offset + 4) == 0x02000002 &&
                                  CommandWord(buffer, token.offset + 8) == 0);
        return flushed;
    }

    // A deque, because adding or removing at the end leaves references to the other elements
    // valid. CopySubDataTable holds `from` while it makes `to`, and a vector could move `from`
    // when it grows.
    std::deque<FrameworkBuffer> buffers;
};

TEST_F(BufferObjects, SubDataTable)
{
    struct Case
    {
        const char* name;
        uint32_t size;
        bool busy;
        bool inPlace;
        bool remake;
        uint32_t answer;
        std::vector<uint32_t> chunks; // copy tokens; none: a processor copy (or nothing)
    };
    // Size and use decide the path: up to 16384 bytes into an idle object are copied by the
    // processor, while more bytes, or a busy object, go through scratch items of 16384 bytes.
    // 16385 bytes thus need two tokens, of 16384 bytes and 1 byte.
    const Case cases[] = {
        {"16384 bytes into an idle object", 16384, false, false, false, 1, {}},
        {"16385 bytes into an idle object", 16385, false, false, false, 1, {16384, 1}},
        {"100 bytes into a busy object", 100, true, false, false, 1, {100}},
        {"data already in place", 100, false, true, false, 1, {}},
        {"object to be made again", 100, false, false, true, 0, {}},
    };
    constexpr uint32_t kOffset = 1000;
    // Counts over all cases, because scratch space taken by one case is not reused by the next.
    // The two chunks of the second case lie at scratch offsets 0 and 16384, the single chunk of
    // the third at 32768.
    uint32_t itemsTaken = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& buffer = NewBuffer();
        sIOClientShared* header = Header(buffer);
        const std::vector<uint8_t> source = Pattern(c.size, static_cast<uint8_t>(c.size));
        const void* data = source.data();
        if (c.inPlace)
        {
            std::memcpy(buffer.bytes.data() + kOffset, source.data(), c.size);
            data = buffer.bytes.data() + kOffset;
        }
        if (c.busy)
            glrAddKernelUser(header); // a buffer still using it
        // Set after the load, so in the last case the kernel object exists but is marked to be
        // made again. The update must then answer 0 and leave the bytes alone.
        buffer.flags = kGLDBufferLoadRequest | (c.remake ? uint32_t(kGLDBufferRemake) : 0u);
        // Starts with bit 3 clear, so finding 0x8 afterwards shows that this call set it, which is
        // expected only when a copy token was written.
        context->hw.syncWord = 0x80000000u;
        ksim::ClearSubmittedBuffers();

        EXPECT_EQ(gldBufferSubData(context, buffer.record, kOffset, c.size, data), c.answer);

        const bool copied = c.answer == 1 && !c.inPlace;
        const bool token = !c.chunks.empty();
        // The load request is dropped only when bytes were really copied. Data already in place
        // answers 1 too, yet keeps the request.
        EXPECT_EQ((buffer.flags & kGLDBufferLoadRequest) != 0, !copied);
        EXPECT_EQ((context->hw.syncWord & 0x8) != 0, token);
        // One user for the object itself, one for the case's extra user and one for each token.
        // 16385 bytes into an idle object give 0x10000 * (1 + 0 + 2) = 0x30000, which falls back
        // to 0x10000 after Submit.
        EXPECT_EQ(header->useWord, static_cast<int32_t>(0x10000 * (1 + c.busy + c.chunks.size())));
        // The processor copy is there at once; a token copy only once the driver has the buffer.
        EXPECT_EQ(Holds(buffer, kOffset, source), copied ? !token : c.inPlace);

        const uint32_t scratch = GetKernelHandleForScratchBuffer(&Manager());
        Submit();
        std::vector<uint32_t> expected;
        uint32_t done = 0;
        for (uint32_t chunk : c.chunks)
        {
            // Destination object and offset come first, then scratch object and offset, then the
            // byte count. For 16385 bytes the second entry writes to 1000 + 16384 = 17384 and
            // reads from scratch offset 16384.
            expected.insert(expected.end(), {header->identifier, kOffset + done, scratch, 16384 * itemsTaken++, chunk});
            done += chunk;
        }
        EXPECT_EQ(SubmittedEntryWords(kGLRTokenBufferCopy), expected);
        std::vector<bool> flushed;
        for (size_t i = 0; i < c.chunks.size(); ++i)
            flushed.push_back(i == 0);
        // Only the first token of an update is followed by the flush dwords; the chunks after it
        // go without.
        EXPECT_EQ(CopyTokensFlushed(), flushed);
        EXPECT_EQ(Holds(buffer, kOffset, source), copied || c.inPlace);
        // The driver took off the tokens' users.
        EXPECT_EQ(header->useWord, static_cast<int32_t>(0x10000 * (1 + c.busy)));
        if (c.busy)
            ksim::DropKernelObjectUser(header->identifier);
    }
}

TEST_F(BufferObjects, SubDataWithoutAScratchItemWaitsAndCopiesWithTheProcessor)
{
    // Made before the failure is armed, because loading this buffer uses shared selector 5 as well
    // and would otherwise take the failure meant for the scratch object.
    FrameworkBuffer& buffer = NewBuffer();
    sIOClientShared* header = Header(buffer);
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(50);
    // Stamp 80 lies beyond the completed 50, so 3000 bytes, though small enough for the processor,
    // may not be copied straight away. With no scratch item to be had, the call must wait for
    // exactly this stamp and then copy.
    header->stampKind6 = 80; // the GPU has not finished with it
    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
    const std::vector<uint8_t> source = Pattern(3000, 9);
    ksim::ClearCalls();
    EXPECT_EQ(gldBufferSubData(context, buffer.record, 64, 3000, source.data()), 1u);
    EXPECT_EQ(Manager().scratchLists[1], nullptr);
    EXPECT_TRUE(Holds(buffer, 64, source));
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].scalarIn[0], 80u);
    // No token was written, so no user may be left over from the failed scratch attempt.
    EXPECT_EQ(header->useWord, 0x10000);
    EXPECT_EQ(buffer.flags & kGLDBufferLoadRequest, 0u);
    Submit();
    EXPECT_TRUE(SubmittedEntryWords(kGLRTokenBufferCopy).empty());
}

TEST_F(BufferObjects, CopySubDataTable)
{
    struct Case
    {
        const char* name;
        uint32_t size;
        bool busySource;
        bool sameBuffer;
        uint32_t sourceOffset, destinationOffset;
        bool remakeSource;
        uint32_t answer;
        bool token;
    };
    // The limit of 16384 bytes is the same as for SubData, but a busy source alone is enough to
    // call for a token. Copying a range onto itself answers 1, moves nothing and keeps the load
    // request.
    const Case cases[] = {
        {"same address", 100, false, true, 500, 500, false, 1, false},
        {"small and idle", 100, false, false, 8, 4000, false, 1, false},
        {"16384 and idle", 16384, false, false, 0, 0, false, 1, false},
        {"16385 bytes", 16385, false, false, 4, 2000, false, 1, true},
        {"small, busy source", 100, true, false, 8, 4000, false, 1, true},
        {"source to be made again", 100, false, false, 8, 4000, true, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& from = NewBuffer();
        FrameworkBuffer& to = c.sameBuffer ? from : NewBuffer();
        const std::vector<uint8_t> source = Pattern(c.size, 3);
        std::memcpy(from.bytes.data() + c.sourceOffset, source.data(), c.size);
        if (c.busySource)
            glrAddKernelUser(Header(from));
        from.flags = kGLDBufferLoadRequest | (c.remakeSource ? uint32_t(kGLDBufferRemake) : 0u);
        // Added with |= because `to` may be the same buffer as `from`, whose flags were set just
        // above.
        to.flags |= kGLDBufferLoadRequest;
        ksim::ClearSubmittedBuffers();

        EXPECT_EQ(gldCopyBufferSubData(context, from.record, to.record, c.sourceOffset, c.destinationOffset, c.size),
                  c.answer);
        // True only when bytes changed place. The checks below tie the load request of both
        // buffers to it: both are cleared by a copy, and neither by a refused copy or a copy onto
        // itself.
        const bool moved = c.answer == 1 && !c.sameBuffer;
        EXPECT_EQ(Holds(to, c.destinationOffset, source), moved ? !c.token : c.sameBuffer);
        EXPECT_EQ((from.flags & kGLDBufferLoadRequest) == 0, moved);
        EXPECT_EQ((to.flags & kGLDBufferLoadRequest) == 0, moved);
        // The pending token holds a user on the destination, which must not go away before the
        // driver has copied. The driver takes the user off at hand-over.
        EXPECT_EQ(Header(to)->useWord, c.token ? 0x20000 : 0x10000);

        Submit();
        std::vector<uint32_t> expected;
        if (c.token)
            expected = {Header(to)->identifier, c.destinationOffset, Header(from)->identifier, c.sourceOffset, c.size};
        EXPECT_EQ(SubmittedEntryWords(kGLRTokenBufferCopy), expected);
        EXPECT_EQ(CopyTokensFlushed(), c.token ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(Holds(to, c.destinationOffset, source), moved || c.sameBuffer);
        EXPECT_EQ(Header(to)->useWord, 0x10000);
        if (c.busySource)
            ksim::DropKernelObjectUser(Header(from)->identifier);
        // With the case's own user dropped, the source must be back at one user, so the token has
        // left none behind on it either.
        EXPECT_EQ(Header(from)->useWord, 0x10000);
    }
}

TEST_F(BufferObjects, LoadTable)
{
    FrameworkBuffer& buffer = NewBuffer(false);
    struct Case
    {
        const char* name;
        uint64_t address;
        uint8_t forbidden;
        uint32_t flags;
        uint32_t answer;
        bool makesObject;
    };
    const uint64_t address = buffer.data.address;
    // None of these may reach the kernel or change the flags. The first two are refused with 0,
    // while the third answers 1 because its flags ask for no work.
    const Case cases[] = {
        {"no data address", 0, 0, kGLDBufferRemake, 0, false},
        {"load forbidden", address, 1, kGLDBufferRemake, 0, false},
        {"neither bit 0 nor bit 2", address, 0, 0x2, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        buffer.data.address = c.address;
        buffer.data.loadForbidden = c.forbidden;
        buffer.flags = c.flags;
        ksim::ClearCalls();
        EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), c.answer);
        EXPECT_EQ(CallCount(ksim::kConnectionShared, 5), 0u);
        EXPECT_EQ(buffer.flags, c.flags);
    }
    buffer.data.address = address;
    buffer.data.loadForbidden = 0;

    // Bit 0: a kind-6 object over the data.
    buffer.flags = kGLDBufferRemake | kGLDBufferLoadRequest;
    ksim::ClearCalls();
    ASSERT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
    // The load uses up the remake bit but leaves the load request, which it does not own.
    EXPECT_EQ(buffer.flags, kGLDBufferLoadRequest);
    const auto made = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5);
    ASSERT_EQ(made.size(), 1u);
    // The argument struct is read at fixed byte offsets. For kind 6 the size stands at 8, 20 and
    // 40, and the data address as 64 bits at both 48 and 56.
    const uint8_t* d = made[0].structIn.data();
    EXPECT_EQ(kSTD::Load32(d), 6u);
    EXPECT_EQ(kSTD::Load32(d, 4), 0x01000101u);
    EXPECT_EQ(kSTD::Load32(d, 8), kBufferBytes);
    EXPECT_EQ(kSTD::Load16(d, 12), 1u);
    EXPECT_EQ(kSTD::Load16(d, 14), 1u);
    EXPECT_EQ(kSTD::Load32(d, 20), kBufferBytes);
    EXPECT_EQ(kSTD::Load32(d, 40), kBufferBytes);
    EXPECT_EQ(kSTD::Load64(d, 48), address);
    EXPECT_EQ(kSTD::Load64(d, 56), address);
    sIOClientShared* header = Header(buffer);
    EXPECT_EQ(header->useWord, 0x10000);
    EXPECT_EQ(header->held, 1);
    ResourceBufferRec* first = buffer.record->plugin->resource;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->resource, nullptr);
    EXPECT_EQ(first->resource->m_Binding, 0x4000u);
    EXPECT_EQ(first->resource->m_GraphicsOffset, header->identifier);
    EXPECT_EQ(first->resource->m_Size, kBufferBytes);
    EXPECT_EQ(first->resource->m_MemoryKind, 3u);
    // The resource's client data points into the record that owns it, so the two must live and go
    // together.
    EXPECT_EQ(first->resource->m_ClientData[0], reinterpret_cast<uintptr_t>(&first->sampling));
    EXPECT_EQ(first->heap.header, header);
    EXPECT_EQ(first->heap.newFlag, 1);
    EXPECT_EQ(first->manager, nullptr); // the loading manager is gone

    // The record is kept only for the same object and size without bit 0.
    buffer.flags = kGLDBufferLoadRequest;
    EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
    EXPECT_EQ(buffer.record->plugin->resource, first);
    // A new size without the remake bit replaces only the resource record; the kernel object
    // stays. `first` must not be read from here on. The new record is known by its size, as a
    // freed record's address could be handed out again.
    buffer.data.size = 4096;
    EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
    ResourceBufferRec* resized = buffer.record->plugin->resource;
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->resource->m_Size, 4096u);
    EXPECT_EQ(Header(buffer), header);

    // Saved now because the remake releases this object, after which its header can no longer be
    // relied on. Shared selector 6 must then be called once, with this identifier.
    const uint32_t oldId = header->identifier;
    buffer.flags = kGLDBufferRemake;
    ksim::ClearCalls();
    EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
    EXPECT_NE(Header(buffer), header);
    EXPECT_NE(buffer.record->plugin->resource->resource->m_GraphicsOffset, oldId);
    const auto released = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].scalarIn[0], oldId);
}

TEST_F(BufferObjects, FailedResourceRecordLetsGoOfTheObjectOnce)
{
    FrameworkBuffer& buffer = NewBuffer();
    const uint32_t identifier = Header(buffer)->identifier;
    const size_t objects = ksim::LiveKernelObjects();
    buffer.data.size = 8192; // the record must be made again
    buffer.flags = kGLDBufferLoadRequest;
    ksim::ClearCalls();
    // Armed only around this load, so the kernel object already exists and the failure strikes
    // while its resource record is being replaced. The object would have been kept otherwise, but
    // here it has to be let go together with the record.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 0u);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(buffer.record->plugin->header, nullptr);
    EXPECT_EQ(buffer.record->plugin->resource, nullptr);
    // Without this bit the next load would not know that it has to make a new kernel object.
    EXPECT_EQ(buffer.flags & kGLDBufferRemake, kGLDBufferRemake);
    const auto released = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].scalarIn[0], identifier);
    EXPECT_EQ(ksim::LiveKernelObjects(), objects - 1);

    // The next load makes it again; a destroy releases only that one.
    EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
    ASSERT_NE(Header(buffer), nullptr);
    const uint32_t again = Header(buffer)->identifier;
    ksim::ClearCalls();
    EXPECT_EQ(gldDestroyBuffer(shared, buffer.record), kGLDNoError);
    // The record is gone, so its entry must go too before TearDown walks the list.
    buffers.pop_back();
    const auto destroyed = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].scalarIn[0], again);
}

// Adds objects of a chosen kernel kind, since the purge modes and answers differ between kinds 6
// and 9.
class Purge : public BufferObjects
{
public:
    // A buffer object whose kernel object has the kind asked for.
    FrameworkBuffer& OfKind(uint32_t kind)
    {
        // Only client memory objects come from the ordinary load. For kind 9 the record is left
        // unloaded, so that the call below gives it its kernel object.
        FrameworkBuffer& buffer = NewBuffer(kind == kGLRKernelKindClientMemory);
        if (kind == kGLRKernelKindOutOfLine)
        {
            // Static because TearDown destroys the buffers after the test body has returned. All
            // kind-9 buffers made here share this memory, so tests must not expect their contents
            // to be separate.
            alignas(4096) static uint8_t clientMemory[8192];
            EXPECT_EQ(glrGetKernelVertexObjectOutOfLine(shared, buffer.record, 8192, 256,
                                                        reinterpret_cast<uintptr_t>(clientMemory), 32),
                      1u);
        }
        return buffer;
    }
};

TEST_F(Purge, PurgeTable)
{
    struct Case
    {
        const char* name;
        uint32_t kind;
        uint32_t option;
        uint32_t flag;
        uint32_t answer;
        std::vector<uint32_t> payload; // after the identifier; empty: no token
    };
    // The flag takes 16 out of the mode. Kind 9 goes from 17 to 1, but kind 6 has only 16, so
    // nothing is left to purge: no token is written and the answer is retained. For kind 9, asking
    // for retained still acts as volatile.
    const Case cases[] = {
        {"kind 6 volatile with the flag", 6, kGLRPurgeVolatile, 1, kGLRPurgeRetained, {}},
        {"kind 6 volatile", 6, kGLRPurgeVolatile, 0, kGLRPurgeVolatile, {16}},
        {"kind 9 volatile with the flag", 9, kGLRPurgeVolatile, 1, kGLRPurgeVolatile, {1}},
        {"kind 9 volatile", 9, kGLRPurgeVolatile, 0, kGLRPurgeVolatile, {17}},
        {"kind 9 any option but released", 9, kGLRPurgeRetained, 0, kGLRPurgeVolatile, {17}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& buffer = OfKind(c.kind);
        sIOClientShared* header = Header(buffer);
        EXPECT_EQ(header->kind, c.kind);
        ksim::ClearSubmittedBuffers();
        EXPECT_EQ(glrPurgeSysBufferObject(context, buffer.record, c.option, c.flag), c.answer);
        // The purge token holds a user until the driver has the buffer, as a copy token does.
        EXPECT_EQ(header->useWord, c.payload.empty() ? 0x10000 : 0x20000);
        Submit();
        std::vector<uint32_t> expected;
        if (!c.payload.empty())
            expected = {header->identifier, c.payload[0]};
        EXPECT_EQ(SubmittedEntryWords(kGLRTokenPurge), expected);
        EXPECT_EQ(header->useWord, 0x10000);
    }
}

TEST_F(Purge, PurgeToReleasedLetsGoOfThePlugin)
{
    FrameworkBuffer& buffer = OfKind(kGLRKernelKindClientMemory);
    const uint32_t identifier = Header(buffer)->identifier;
    ksim::ClearCalls();
    EXPECT_EQ(glrPurgeSysBufferObject(context, buffer.record, kGLRPurgeReleased, 0), kGLRPurgeReleased);
    EXPECT_EQ(buffer.record->plugin, nullptr);
    // Bits 0 and 2 are both set, though the load before had left the flags clear. Bit 0 is what
    // makes the next load build a new object.
    EXPECT_EQ(buffer.flags, 5u);
    const auto released = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].scalarIn[0], identifier);
    // The next load makes the object again.
    EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
    EXPECT_NE(buffer.record->plugin->header, nullptr);
}

TEST_F(Purge, UnpurgeTable)
{
    struct Case
    {
        const char* name;
        uint32_t option;
        uint8_t stateBits;
        uint32_t answer;
        bool submits;
    };
    // Only bits 1 and 5 of the state count, together 0x22. The last row sets the other six, 0xFF -
    // 0x22 = 0xDD, and must still answer retained.
    const Case cases[] = {
        {"volatile", kGLRPurgeVolatile, 0, kGLRPurgeUndefined, false},
        {"retained, contents kept", kGLRPurgeRetained, 0, kGLRPurgeRetained, true},
        {"retained, state bit 1", kGLRPurgeRetained, 0x02, kGLRPurgeUndefined, true},
        {"retained, state bit 5", kGLRPurgeRetained, 0x20, kGLRPurgeUndefined, true},
        {"retained, other state bits", kGLRPurgeRetained, 0xDD, kGLRPurgeRetained, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& buffer = OfKind(kGLRKernelKindClientMemory);
        sIOClientShared* header = Header(buffer);
        header->stateBits = c.stateBits;
        ksim::ClearSubmittedBuffers();
        EXPECT_EQ(glrUnpurgeSysBufferObject(context, buffer.record, c.option), c.answer);
        // With retained the call submits by itself, as its answer depends on what the driver
        // reports. With volatile the token just waits in the command buffer, so the test has to
        // submit it before looking.
        EXPECT_EQ(ksim::SubmittedBuffers().size(), c.submits ? 1u : 0u);
        if (!c.submits)
            Submit();
        EXPECT_EQ(SubmittedEntryWords(kGLRTokenUnpurge), std::vector<uint32_t>{header->identifier});
        EXPECT_EQ(header->useWord, 0x10000);
    }
}

// Purged, handed over and unpurged with retained, a buffer object answers by what the driver took back
// while it was volatile, as the purge's mode let it: the GPU copy of a kind-6 object (mode 16), the
// memory of a kind-9 object purged with the flag (mode 1), both of one purged without it (mode 17).
TEST_F(Purge, UnpurgeAnswersWhatTheDriverTookBackWhileVolatile)
{
    struct Case
    {
        const char* name;
        uint32_t kind;
        uint32_t flag;
        bool reclaims, memory;
        uint32_t answer;
    };
    // The mode decides which loss matters. Kind 9 with the flag has mode 1, so losing GPU copies
    // still answers retained, while without it mode 17 includes 16 and the same loss answers
    // undefined. `memory` counts only when `reclaims` is set.
    const Case cases[] = {
        {"kind 6, nothing taken", 6, 0, false, false, kGLRPurgeRetained},
        {"kind 6, GPU copies taken", 6, 0, true, false, kGLRPurgeUndefined},
        {"kind 9 with the flag, GPU copies taken", 9, 1, true, false, kGLRPurgeRetained},
        {"kind 9 with the flag, memory taken", 9, 1, true, true, kGLRPurgeUndefined},
        {"kind 9, GPU copies taken", 9, 0, true, false, kGLRPurgeUndefined},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& buffer = OfKind(c.kind);
        ASSERT_EQ(glrPurgeSysBufferObject(context, buffer.record, kGLRPurgeVolatile, c.flag), kGLRPurgeVolatile);
        // The driver learns the purge mode from the submitted token, so a reclaim before this
        // would not find the object volatile.
        Submit();
        if (c.reclaims)
            ksim::ReclaimVolatileObjects(c.memory ? ksim::Reclaim::Memory : ksim::Reclaim::GpuCopies);
        EXPECT_EQ(glrUnpurgeSysBufferObject(context, buffer.record, kGLRPurgeRetained), c.answer);
    }
}

TEST_F(BufferObjects, MemoryPluginMovesBetweenRecords)
{
    FrameworkBuffer& from = NewBuffer(false);
    // 4096, 300 and 200 all differ, so a value stored in the wrong field of the struct below shows
    // up.
    ASSERT_EQ(glrGetKernelVertexObjectOutOfLine(shared, from.record, 4096, 300, 0x1000, 200), 1u);
    const auto made = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5);
    ASSERT_FALSE(made.empty());
    const uint8_t* d = made.back().structIn.data();
    EXPECT_EQ(kSTD::Load32(d), 9u);
    EXPECT_EQ(kSTD::Load32(d, 8), 200u);
    EXPECT_EQ(kSTD::Load32(d, 16), 300u);
    EXPECT_EQ(kSTD::Load32(d, 20), 200u);
    EXPECT_EQ(kSTD::Load32(d, 40), 4096u);
    EXPECT_EQ(kSTD::Load32(d, 44), 300u);
    // Kind 9 lays out the struct differently from here on: offset 48 holds a 32-bit value, where
    // kind 6 has a 64-bit address, and the address stands only at 56.
    EXPECT_EQ(kSTD::Load32(d, 48), 200u);
    EXPECT_EQ(kSTD::Load64(d, 56), 0x1000u);
    EXPECT_EQ(from.record->plugin->value, kSTD::Load64(made.back().structOut.data(), 4));

    sIOClientShared* header = Header(from);
    // Both face words are set by hand so that taking the plugin off the record can be seen to
    // clear them.
    header->currentFaces[0] = 1;
    header->gpuFaces[0] = 1;
    GLDMemoryPluginRec* plugin = nullptr;
    EXPECT_EQ(gldGetMemoryPlugin(context, from.record, &plugin), kGLDNoError);
    EXPECT_EQ(from.record->plugin, nullptr);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(header->currentFaces[0], 0u);
    EXPECT_EQ(header->gpuFaces[0], 0u);
    EXPECT_EQ(gldTestMemoryPlugin(shared, plugin), 1u);

    FrameworkBuffer& to = NewBuffer(false);
    // Put in the state that setting the plugin must undo: the GPU face cleared and the object held
    // again. The remake bit that `to` started with must go too, or its next load would replace the
    // object just moved in.
    header->gpuFaces[0] = 1;
    header->held = 0;
    EXPECT_EQ(gldSetMemoryPlugin(context, to.record, plugin), kGLDNoError);
    EXPECT_EQ(to.record->plugin, plugin);
    EXPECT_EQ(to.flags & kGLDBufferRemake, 0u);
    EXPECT_EQ(header->held, 1);
    EXPECT_EQ(header->gpuFaces[0], 0u);

    // A buffer still using the object: test, flush and unbind see it.
    glrAddKernelUser(header);
    EXPECT_EQ(gldTestMemoryPlugin(shared, plugin), 0u);
    // Gives the flush something to submit. The same is done before each unbind, so that an
    // unchanged count means the call chose not to submit.
    PutCommand();
    ksim::ClearSubmittedBuffers();
    EXPECT_EQ(gldFlushMemoryPlugin(context, plugin), kGLDNoError);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), 1u);
    PutCommand();
    EXPECT_EQ(gldUnbindBuffer(context, to.record), kGLDNoError);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), 2u);
    // With the extra user gone the object is idle, so the last unbind must leave the pending
    // command alone and the count stays at 2.
    ksim::DropKernelObjectUser(header->identifier);
    PutCommand();
    EXPECT_EQ(gldUnbindBuffer(context, to.record), kGLDNoError);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), 2u);

    const uint32_t identifier = header->identifier;
    ksim::ClearCalls();
    EXPECT_EQ(gldReclaimBuffer(shared, to.record), kGLDNoError);
    EXPECT_EQ(to.record->plugin, nullptr);
    const auto released = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].scalarIn[0], identifier);
}

TEST_F(BufferObjects, PageoffWritesBackOrWaits)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    // The stamps used below, 11 and 12, lie just beyond this one, so both count as unfinished and
    // a wait has a reason to happen.
    ksim::SetCompletedStamp(10);
    FrameworkBuffer& six = NewBuffer();
    sIOClientShared* header = Header(six);
    header->gpuFaces[0] = 1;
    header->stampKind6 = 11;
    ksim::ClearCalls();
    // For kind 6 the page-off only marks the face as current and returns, although stamp 11 is
    // still open. It waits once the data record asks for it, and the count of 1 covers both calls.
    EXPECT_EQ(gldPageoffBuffer(shared, 0, six.record), kGLDNoError);
    EXPECT_EQ(header->currentFaces[0] & 1, 1u);
    EXPECT_EQ(CallCount(ksim::kConnectionShared, kGLRSharedSelectorWaitStamp), 0u);
    six.data.waitWhenPagedOff = 1;
    EXPECT_EQ(gldPageoffBuffer(shared, 0, six.record), kGLDNoError);
    EXPECT_EQ(CallCount(ksim::kConnectionShared, kGLRSharedSelectorWaitStamp), 1u);

    FrameworkBuffer& nine = NewBuffer(false);
    alignas(4096) static uint8_t clientMemory[4096];
    ASSERT_EQ(glrGetKernelVertexObjectOutOfLine(shared, nine.record, 4096, 64,
                                                reinterpret_cast<uintptr_t>(clientMemory), 64),
              1u);
    sIOClientShared* plugin = Header(nine);
    // With a GPU face set, kind 9 is written back through its own selector. The call list is
    // cleared only once, so the single wait found at the end also shows that this first page-off
    // did not wait.
    plugin->gpuFaces[0] = 1;
    ksim::ClearCalls();
    EXPECT_EQ(gldPageoffBuffer(shared, 0, nine.record), kGLDNoError);
    const auto writeBacks = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, kGLRSharedSelectorWriteBack);
    ASSERT_EQ(writeBacks.size(), 1u);
    EXPECT_EQ(kSTD::Load32(writeBacks[0].structIn.data()), plugin->identifier);
    EXPECT_EQ(kSTD::Load32(writeBacks[0].structIn.data(), 4), 0u);
    // With nothing left to write back, the open stamp 12 is what remains, and the page-off must
    // wait for it.
    plugin->gpuFaces[0] = 0;
    plugin->stampKind29 = 12;
    EXPECT_EQ(gldPageoffBuffer(shared, 0, nine.record), kGLDNoError);
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, kGLRSharedSelectorWaitStamp);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].scalarIn[0], 12u);
}

} // namespace
} // namespace gen6test
