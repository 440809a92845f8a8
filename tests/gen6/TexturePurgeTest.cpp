// Purgeable textures over the simulated driver: the release, purge and unpurge tokens with their
// entries and users, the answers by object kind and storage state and by what the driver took back
// from a volatile object, unbinding's flush, the destruction of textures with and without a kernel
// object, and the test and finish of a texture by the stamp the driver gives the object.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Gen6/buffers/BufferObject.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TexturePurge.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/IOSurface.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;
constexpr uint32_t kBGRA8 = 4;
constexpr uint32_t kReleased = 0x8A19, kVolatile = 0x8A1A, kRetained = 0x8A1B, kUndefined = 0x8A1C;

class TexturePurge : public FramebufferTest
{
public:
    AttachmentTexture& Loaded(uint32_t w = 8, uint32_t h = 8)
    {
        AttachmentTexture& t = MakeTexture(kBGRA8, w, h);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        return t;
    }
    // A client-memory reference over a static range.
    AttachmentTexture& ClientMemory()
    {
        alignas(64) static uint8_t range[8192];
        AttachmentTexture& t = MakeTexture(kBGRA8, 8, 8);
        t.T().dimensions |= kGLDDimensionRectangle;
        t.T().storageHint = 0x85BF;
        t.T().rangeBase = reinterpret_cast<uintptr_t>(range);
        t.T().rangeLength = sizeof range;
        t.T().levels[0][0].data = reinterpret_cast<uintptr_t>(range + 1024);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(t.record->header->kind, kGLRKernelKindClientMemory);
        return t;
    }
    std::vector<std::vector<uint32_t>> EntriesOf(uint8_t opcode) const
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& e : Entries())
            if ((e[0] >> 24) == opcode)
                out.push_back(e);
        return out;
    }
    size_t Creates() const { return ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5).size(); }
};

int32_t Users(const sIOClientShared* h)
{
    return h->useWord >> 16;
}

// Released with nobody else using the object: one release token {id, 0} carrying the record's user;
// the storage is marked for re-creation and the next load makes a new object.
TEST_F(TexturePurge, ReleasedOptionHandsTheObjectToTheDriver)
{
    AttachmentTexture& t = Loaded();
    sIOClientShared* h = t.record->header;
    const uint32_t id = h->identifier;
    ASSERT_EQ(h->useWord, 0x10000);
    EXPECT_EQ(glrPurgeSysTexture(context, t.record, kReleased, 0), kReleased);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u) << "only the release token";
    EXPECT_EQ(entries[0], (std::vector<uint32_t>{0x35000000u, 5u, entries[0][2], id, 0u}));
    EXPECT_EQ(t.record->header, nullptr);
    EXPECT_EQ(t.levelData.dirty, 3);
    EXPECT_EQ(h->useWord, 0x10000) << "the user goes with the token";
    g575SubmitPacketsToken(context, 1);
    EXPECT_EQ(ksim::KernelObjectHeader(id), nullptr) << "the driver drops it and ends the object";
    const size_t creates = Creates();
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(Creates(), creates + 1);
    EXPECT_NE(t.record->header->identifier, id);

    // Through the entry point the dirty storage makes the answer retained.
    EXPECT_EQ(gldObjectPurgeable(context, 1, t.record, kReleased, 0), kRetained);
}

// With another user, the units holding the texture are released first.
TEST_F(TexturePurge, ReleasedOptionWithAnotherUserReleasesItsUnits)
{
    AttachmentTexture& t = Loaded();
    sIOClientShared* h = t.record->header;
    glrAddKernelUser(h);
    glrSetBoundTexture(glrDrawState(context), 0, t.record);
    glrSetBoundTexture(glrDrawState(context), 5, t.record);
    EXPECT_EQ(glrPurgeSysTexture(context, t.record, kReleased, 0), kReleased);
    const auto entries = EntriesOf(0x35);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0][3], 0xFFFFFFFFu);
    EXPECT_EQ(entries[0][4], 0u);
    EXPECT_EQ(entries[1][4], 5u);
    EXPECT_EQ(entries[2][3], h->identifier);
    EXPECT_EQ(glrDrawState(context).boundTextures[0], nullptr);
    EXPECT_EQ(glrDrawState(context).boundTextures[5], nullptr);
    EXPECT_EQ(glrDrawState(context).boundUnits, 0u);
    glrReleaseKernelObject(shared, h);
}

// Volatile purges by kind: a token 0x05 with its mode and a user held by the token, or nothing.
TEST_F(TexturePurge, VolatilePurgeByKind)
{
    IOSurfaceRef surface = ksim::CreateIOSurface({0x93, {{4, 8, 8}}});
    const struct
    {
        const char* name;
        int kind;
        uint32_t flag;
        uint32_t answer;
        uint32_t mode; // 0: no token
    } cases[] = {
        {"standard", 8, 0, kVolatile, 0x11},        {"standard with the flag", 8, 1, kVolatile, 0x11},
        {"client memory", 6, 0, kVolatile, 0x10},   {"client memory with the flag", 6, 1, kRetained, 0},
        {"IOSurface", 2, 0, kRetained, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture* t = nullptr;
        if (c.kind == 6)
            t = &ClientMemory();
        else if (c.kind == 2)
        {
            t = &MakeTexture(kBGRA8, 8, 8);
            t->T().flags |= kGLDTextureIOSurface;
            t->T().ioSurface = reinterpret_cast<uintptr_t>(surface);
            t->T().surfaceId = 0x93;
            ASSERT_EQ(gldLoadTexture(shared, t->record), 1);
        }
        else
            t = &Loaded();
        sIOClientShared* h = t->record->header;
        ASSERT_EQ(h->kind, c.kind);
        const int32_t users = Users(h);
        const size_t before = EntriesOf(0x05).size();
        EXPECT_EQ(gldObjectPurgeable(context, 1, t->record, kVolatile, c.flag), c.answer);
        const auto entries = EntriesOf(0x05);
        if (c.mode == 0)
        {
            EXPECT_EQ(entries.size(), before);
            EXPECT_EQ(Users(h), users);
            continue;
        }
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back(), (std::vector<uint32_t>{0x05000000u, 5u, entries.back()[2], h->identifier, c.mode}));
        EXPECT_EQ(Users(h), users + 1);
    }
}

TEST_F(TexturePurge, DirtyStorageStillWritesTheTokenButIsRetained)
{
    AttachmentTexture& t = Loaded();
    t.levelData.dirty = 0x01;
    EXPECT_EQ(gldObjectPurgeable(context, 1, t.record, kVolatile, 0), kRetained);
    EXPECT_EQ(EntriesOf(0x05).size(), 1u);
    // Without an object the answer follows the storage alone.
    AttachmentTexture& never = MakeTexture(kBGRA8, 8, 8);
    never.levelData.dirty = 0;
    EXPECT_EQ(gldObjectPurgeable(context, 1, never.record, kVolatile, 0), kReleased);
    never.levelData.dirty = 0x03;
    EXPECT_EQ(gldObjectPurgeable(context, 1, never.record, kVolatile, 0), kRetained);
    EXPECT_EQ(gldObjectPurgeable(context, 7, never.record, kVolatile, 0), kRetained) << "unknown kind";
}

// Unpurging a standard object: token 0x06 with a user; with retained the buffer goes at once and the
// state byte the driver reported decides; lost contents without a discard keep the storage.
TEST_F(TexturePurge, UnpurgeStandardObjectByStateByte)
{
    const struct
    {
        uint32_t option;
        uint8_t state;
        uint32_t answer;
        uint8_t dirty;
        bool submitted;
    } cases[] = {
        {kRetained, 0x00, kRetained, 0x00, true},  {kRetained, 0x02, kUndefined, 0x00, true},
        {kRetained, 0x20, kUndefined, 0x03, true}, {kRetained, 0x22, kUndefined, 0x03, true},
        {kVolatile, 0x00, kUndefined, 0x03, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.state) + 1000 * (c.option == kVolatile));
        AttachmentTexture& t = Loaded();
        sIOClientShared* h = t.record->header;
        const int32_t users = Users(h);
        h->stateBits = c.state;
        const size_t buffers = ksim::SubmittedBuffers().size();
        uint32_t reload = 7;
        EXPECT_EQ(gldObjectUnpurgeable(context, 1, t.record, c.option, &reload), c.answer);
        EXPECT_EQ(reload, 1u);
        EXPECT_EQ(t.levelData.dirty, c.dirty);
        EXPECT_EQ(ksim::SubmittedBuffers().size(), buffers + (c.submitted ? 1 : 0));
        if (!c.submitted)
        {
            const auto entries = EntriesOf(0x06);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0], (std::vector<uint32_t>{0x06000000u, 4u, entries[0][2], h->identifier}));
            EXPECT_EQ(Users(h), users + 1);
            g575SubmitPacketsToken(context, 1);
        }
        EXPECT_EQ(Users(h), users) << "the driver drops the token's user";
    }
}

// The state byte comes from the driver: purged, handed over, then unpurged with retained, a texture
// answers by what the driver took back while it was volatile. A standard object (purged with 0x11) loses
// its GPU copy (0x02: undefined, the storage kept) or its memory too (0x22: made again); a client-memory
// reference (0x10) only ever its GPU copy. Nothing taken answers retained, also in the next purge and
// unpurge after contents were lost.
TEST_F(TexturePurge, UnpurgeAnswersWhatTheDriverTookBackWhileVolatile)
{
    enum class Taken
    {
        Nothing,
        GpuCopies,
        Memory
    };
    const struct
    {
        bool standard;
        Taken taken;
        uint32_t answer;
        uint8_t dirty;
    } cases[] = {
        {true, Taken::Nothing, kRetained, 0x00},    {true, Taken::GpuCopies, kUndefined, 0x00},
        {true, Taken::Memory, kUndefined, 0x03},    {false, Taken::Nothing, kRetained, 0x00},
        {false, Taken::GpuCopies, kUndefined, 0x00}, {false, Taken::Memory, kUndefined, 0x00},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.standard ? "standard " : "client memory ") + std::to_string(int(c.taken)));
        AttachmentTexture& t = c.standard ? Loaded() : ClientMemory();
        for (const Taken taken : {c.taken, Taken::Nothing})
        {
            ASSERT_EQ(glrPurgeSysTexture(context, t.record, kVolatile, 0), kVolatile);
            g575SubmitPacketsToken(context, 1);
            if (taken != Taken::Nothing)
                ksim::ReclaimVolatileObjects(taken == Taken::Memory ? ksim::Reclaim::Memory
                                                                    : ksim::Reclaim::GpuCopies);
            uint32_t reload = 7;
            const bool first = taken == c.taken && taken != Taken::Nothing;
            EXPECT_EQ(gldObjectUnpurgeable(context, 1, t.record, kRetained, &reload), first ? c.answer : kRetained);
            EXPECT_EQ(t.levelData.dirty, first ? c.dirty : 0);
            if (t.levelData.dirty)
            {
                ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
            }
            // Taken back after the unpurge: nothing was volatile.
            ksim::ReclaimVolatileObjects(ksim::Reclaim::Memory);
        }
    }
}

// The driver stamps an object with the buffer that names it: with completion lagging, a texture whose
// purge token went in the last buffer tests as busy until a finish waits for that buffer's stamp.
TEST_F(TexturePurge, AnObjectIsBusyUntilTheStampOfItsLastBufferCompletes)
{
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 1);
    for (const bool standard : {true, false})
    {
        SCOPED_TRACE(standard);
        AttachmentTexture& t = standard ? Loaded() : ClientMemory();
        g575SubmitPacketsToken(context, 1);
        ksim::CompleteAll();
        ASSERT_EQ(gldTestObject(context, kGLRObjectTexture, t.record), 1u);
        ASSERT_EQ(glrPurgeSysTexture(context, t.record, kVolatile, 0), kVolatile);
        g575SubmitPacketsToken(context, 1);
        const uint32_t stamp = ksim::LastSubmittedStamp();
        ASSERT_NE(ksim::CompletedStamp(), stamp);
        EXPECT_EQ(gldTestObject(context, kGLRObjectTexture, t.record), 0u);
        ksim::ClearCalls();
        EXPECT_EQ(gldFinishObject(context, kGLRObjectTexture, 0, t.record), kGLDNoError);
        const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits[0].scalarIn[0], stamp);
        EXPECT_EQ(gldTestObject(context, kGLRObjectTexture, t.record), 1u);
        uint32_t reload = 0;
        EXPECT_EQ(gldObjectUnpurgeable(context, 1, t.record, kRetained, &reload), kRetained);
    }
}

TEST_F(TexturePurge, UnpurgeWithoutUsableStorageIsUndefined)
{
    AttachmentTexture& t = Loaded();
    t.record->header->stateBits = 0x22;
    t.levelData.dirty = 0x01;
    uint32_t reload = 0;
    EXPECT_EQ(gldObjectUnpurgeable(context, 1, t.record, kRetained, &reload), kUndefined);
    EXPECT_EQ(reload, 1u);
    EXPECT_EQ(t.record->header->stateBits, 0);
    EXPECT_TRUE(EntriesOf(0x06).empty());
}

// Unbinding releases the texture's units; only queued work on the object makes it flush.
TEST_F(TexturePurge, UnbindFlushesOnlyForQueuedWork)
{
    AttachmentTexture& t = Loaded();
    glrSetBoundTexture(glrDrawState(context), 2, t.record);
    const size_t buffers = ksim::SubmittedBuffers().size();
    EXPECT_EQ(gldUnbindTexture(context, t.record), kGLDNoError);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), buffers) << "use word exactly one user: nothing flushed";
    EXPECT_EQ(EntriesOf(0x35).size(), 1u);
    EXPECT_EQ(glrDrawState(context).boundTextures[2], nullptr);
    EXPECT_EQ(glrDrawState(context).boundUnits & 4u, 0u) << "the unit's bit goes with its texture";
    ASSERT_EQ(gldObjectPurgeable(context, 1, t.record, kVolatile, 0), kVolatile); // a token holds a user
    EXPECT_EQ(gldUnbindTexture(context, t.record), kGLDNoError);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), buffers + 1);
}

TEST_F(TexturePurge, DestroyAndReclaim)
{
    AttachmentTexture& never = MakeTexture(kBGRA8, 8, 8);
    ksim::ClearCalls();
    EXPECT_EQ(gldDestroyTexture(shared, never.record), kGLDNoError);
    never.record = nullptr;
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method).empty()) << "no kernel request";

    AttachmentTexture& t = Loaded();
    const uint32_t id = t.record->header->identifier;
    gldReclaimTexture(shared, t.record);
    EXPECT_EQ(t.record->header, nullptr);
    EXPECT_EQ(t.levelData.dirty, 3);
    const auto releases = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].scalarIn, (std::vector<uint64_t>{id}));
    EXPECT_EQ(gldDestroyTexture(shared, t.record), kGLDNoError);
    t.record = nullptr;
}

// A release the driver refuses once is asked again: the reclaimed texture's object does not stay
// with the driver for good.
TEST_F(TexturePurge, ReclaimAsksARefusedReleaseAgain)
{
    AttachmentTexture& t = Loaded();
    const uint32_t id = t.record->header->identifier;
    const size_t live = ksim::LiveKernelObjects();
    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 6, 1, kIOReturnError);
    gldReclaimTexture(shared, t.record);
    EXPECT_EQ(t.record->header, nullptr);
    const auto releases = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].result, kIOReturnError);
    EXPECT_EQ(releases[1].result, kIOReturnSuccess);
    EXPECT_EQ(releases[1].scalarIn, (std::vector<uint64_t>{id}));
    EXPECT_EQ(ksim::LiveKernelObjects(), live - 1);
    EXPECT_EQ(gldDestroyTexture(shared, t.record), kGLDNoError);
    t.record = nullptr;
}

// The release token carries the record's own user; when the driver refuses the buffer that holds
// it, the plug-in drops that last user and ends the object itself.
TEST_F(TexturePurge, ReleaseTokenInARefusedBufferEndsTheObject)
{
    AttachmentTexture& t = Loaded();
    const uint32_t id = t.record->header->identifier;
    const size_t live = ksim::LiveKernelObjects();
    EXPECT_EQ(glrPurgeSysTexture(context, t.record, kReleased, 0), kReleased);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6).empty());
    // Refused, and refused again when asked once more.
    ksim::FailCall(CallKind::Method, ksim::kConnectionContext, 16, 1, kIOReturnError);
    ksim::FailCall(CallKind::Method, ksim::kConnectionContext, 16, 1, kIOReturnError);
    g575SubmitPacketsToken(context, 1);
    const auto releases = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].scalarIn, (std::vector<uint64_t>{id}));
    EXPECT_EQ(ksim::LiveKernelObjects(), live - 1);
}

} // namespace
} // namespace gen6test
