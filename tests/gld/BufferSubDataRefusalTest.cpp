// Buffer-object data that goes to the GPU as copy tokens, through the loaded plug-in, when the kernel
// driver refuses the command buffer that carries the tokens: the data the sub-data and copy calls
// took still reaches the buffer, in the order of the calls.
#include "tests/gld/GldTest.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "tests/gld/support/FrameworkTextures.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kBufferBytes = 40000; // above one processor copy (16384): large ranges go as tokens
constexpr uint32_t kBufferCopyToken = 0x25;
constexpr uint32_t kSelectorNextBuffer = 16; // context selector: hand over the buffer, take the next

// The driver refuses the next buffer at the ask and at the second ask.
void RefuseNextBuffer()
{
    for (int i = 0; i < 2; ++i)
        ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionContext, kSelectorNextBuffer, 1, kIOReturnNoMemory);
}

// A buffer object over framework memory of exactly its size with its kernel object (made as the
// framework makes it: loading a buffer texture over it).
struct Buffer
{
    std::unique_ptr<uint8_t[]> bytes;
    GLDBufferDataRec data = {};
    uint32_t flags = 0;
    GLDBufferRec* record = nullptr;
    std::unique_ptr<uint8_t[]> textureState{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    GLDTextureRec* texture = nullptr;

    Buffer(const framework::Plugin& plugin, GLDSharedRec* shared, uint8_t fill) : bytes(new uint8_t[kBufferBytes])
    {
        memset(bytes.get(), fill, kBufferBytes);
        data.address = reinterpret_cast<uintptr_t>(bytes.get());
        data.size = kBufferBytes;
        EXPECT_EQ(plugin.CreateBuffer(shared, &record, &data, &flags), kGLDNoError);
        flags = kGLDBufferRemake;
        auto& T = *reinterpret_cast<GLDTextureStateRec*>(textureState.get());
        T.flags = kGLDTargetBuffer;
        T.internalFormat = 0x8058;
        T.faceCount = 1;
        levelData.buffer = reinterpret_cast<uintptr_t>(record);
        levelData.dirty = 0x08;
        EXPECT_EQ(plugin.CreateTexture(shared, &texture, &T, &levelData), kGLDNoError);
        plugin.loadTexture(shared, texture);
        EXPECT_EQ(flags & kGLDBufferRemake, 0u) << "no kernel object";
    }

    void Destroy(const framework::Plugin& plugin, GLDSharedRec* shared)
    {
        EXPECT_EQ(plugin.destroyTexture(shared, texture), kGLDNoError);
        EXPECT_EQ(plugin.DestroyBuffer(shared, record), kGLDNoError);
    }
};

class SubDataRefusal : public GldTest
{
protected:
    void SetUp() override
    {
        GldTest::SetUp();
        StartOne(ksim::kDeviceGen6);
        ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        session = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)),
                                                           shared);
        ASSERT_TRUE(session->Ready());
    }

    void TearDown() override
    {
        if (session)
            session->End();
        session.reset();
        if (shared)
        {
            EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
        }
        GldTest::TearDown();
    }

    GLDSharedRec* shared = nullptr;
    std::unique_ptr<framework::DrawSession> session;
};

// Client data of a pattern that differs from byte to byte.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed)
{
    std::vector<uint8_t> v(size);
    for (uint32_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>((i * 7 + seed * 31 + (i >> 8)) | 1);
    return v;
}

// The first byte where the object differs from what GL leaves in it; -1 when none does.
int64_t FirstDifference(const Buffer& buffer, const std::vector<uint8_t>& expected)
{
    for (uint32_t i = 0; i < kBufferBytes; ++i)
        if (buffer.bytes[i] != expected[i])
            return i;
    return -1;
}

// Sub-data writes into one buffer object, each sent as tokens (a write of more than 16384 bytes, or
// any write while the object is named by tokens of the open buffer), then the flush that hands the
// buffer over refused once: the object holds what GL's writes, made one after the other, leave in it,
// at once and after the next flush too.
TEST_F(SubDataRefusal, SubDataReachesTheObjectWhenTheBufferIsRefused)
{
    struct Write
    {
        uint32_t offset, size;
    };
    const struct
    {
        const char* name;
        std::vector<Write> writes;
        bool refused;
    } cases[] = {
        {"one write of three chunks", {{100, 36000}}, true},
        {"a later small write over part of it", {{0, 20000}, {19000, 300}}, true},
        {"a later large write over the first's end", {{4, 17000}, {16000, 18000}}, true},
        {"handed over: the driver copies", {{100, 36000}, {200, 50}}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Buffer buffer(*plugin, shared, 0x11);
        ASSERT_NE(buffer.texture, nullptr);
        std::vector<uint8_t> expected(kBufferBytes, 0x11);
        uint32_t seed = 0;
        for (const Write& w : c.writes)
        {
            const std::vector<uint8_t> data = Pattern(w.size, ++seed);
            EXPECT_EQ(plugin->BufferSubData(session->Context(), buffer.record, w.offset, w.size, data.data()), 1u);
            std::memcpy(expected.data() + w.offset, data.data(), w.size);
        }
        if (c.refused)
            RefuseNextBuffer();
        ksim::ClearSubmittedBuffers();
        session->Flush();
        EXPECT_EQ(PatchEntriesOf(ksim::SubmittedBuffers(), kBufferCopyToken) > 0, !c.refused)
            << "the copy tokens reach the driver only with the buffer";
        EXPECT_EQ(FirstDifference(buffer, expected), -1) << "after the flush";
        ksim::ClearFailures();
        EXPECT_TRUE(session->Flush());
        EXPECT_EQ(FirstDifference(buffer, expected), -1) << "after the next flush";
        buffer.Destroy(*plugin, shared);
    }
}

// A copy between two busy objects goes as a token; with its buffer refused the destination still
// holds the source's bytes, taken after the sub-data write before it into the source.
TEST_F(SubDataRefusal, ACopyBetweenObjectsReachesTheDestinationWhenTheBufferIsRefused)
{
    Buffer source(*plugin, shared, 0x22);
    Buffer destination(*plugin, shared, 0x33);
    ASSERT_TRUE(source.texture && destination.texture);
    const std::vector<uint8_t> data = Pattern(20000, 5);
    EXPECT_EQ(plugin->BufferSubData(session->Context(), source.record, 1000, 20000, data.data()), 1u);
    // The source is busy with the write's tokens: the copy is a token too.
    EXPECT_EQ(plugin->CopyBufferSubData(session->Context(), source.record, destination.record, 500, 3000, 30000), 1u);
    std::vector<uint8_t> sourceExpected(kBufferBytes, 0x22);
    std::memcpy(sourceExpected.data() + 1000, data.data(), data.size());
    std::vector<uint8_t> destinationExpected(kBufferBytes, 0x33);
    std::memcpy(destinationExpected.data() + 3000, sourceExpected.data() + 500, 30000);
    RefuseNextBuffer();
    ksim::ClearSubmittedBuffers();
    session->Flush();
    EXPECT_EQ(PatchEntriesOf(ksim::SubmittedBuffers(), kBufferCopyToken), 0u);
    EXPECT_EQ(FirstDifference(source, sourceExpected), -1);
    EXPECT_EQ(FirstDifference(destination, destinationExpected), -1);
    ksim::ClearFailures();
    EXPECT_TRUE(session->Flush());
    source.Destroy(*plugin, shared);
    destination.Destroy(*plugin, shared);
}

} // namespace
} // namespace gldtest
