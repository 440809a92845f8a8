// Ranges and regions the framework hands the plug-in, checked against the bounds the plug-in holds,
// through the loaded plug-in: a buffer object's size for sub-data and copies. What lies past the
// bound is refused with the entry's failure answer and nothing is written (the objects are exactly
// the size they say, so that a write past them stops the run under the sanitizers); what lies inside
// is carried out, up to the last byte.
#include "tests/gld/GldTest.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/framework/DrawSession.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kBufferBytes = 32768; // above one processor copy (16384): large ranges go as tokens
constexpr uint32_t kBufferCopyToken = 0x25;

// A buffer object over framework memory of exactly its size, optionally with its kernel object
// (made as the framework makes it: loading a buffer texture over it).
struct Buffer
{
    std::unique_ptr<uint8_t[]> bytes;
    GLDBufferDataRec data = {};
    uint32_t flags = 0; // the framework asks for a kernel object with kGLDBufferRemake
    GLDBufferRec* record = nullptr;
    std::unique_ptr<uint8_t[]> textureState{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    GLDTextureRec* texture = nullptr;

    Buffer(const framework::Plugin& plugin, GLDSharedRec* shared, uint8_t fill, bool resident)
        : bytes(new uint8_t[kBufferBytes])
    {
        memset(bytes.get(), fill, kBufferBytes);
        data.address = reinterpret_cast<uintptr_t>(bytes.get());
        data.size = kBufferBytes;
        EXPECT_EQ(plugin.CreateBuffer(shared, &record, &data, &flags), kGLDNoError);
        if (!resident)
            return;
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
        if (texture)
        {
            EXPECT_EQ(plugin.destroyTexture(shared, texture), kGLDNoError);
        }
        EXPECT_EQ(plugin.DestroyBuffer(shared, record), kGLDNoError);
    }
};

// Copy tokens in the buffers a flush hands over.
unsigned CopyTokens(const std::vector<ksim::SubmittedBuffer>& submitted)
{
    unsigned n = 0;
    for (const ksim::SubmittedBuffer& buffer : submitted)
        for (size_t at = 0; at + 2 < buffer.patchList.size();)
        {
            const uint32_t length = buffer.patchList[at + 1] == 0 ? 3 : buffer.patchList[at + 1];
            n += (buffer.patchList[at] >> 24) == kBufferCopyToken ? 1 : 0;
            at += length;
        }
    return n;
}

class Bounds : public GldTest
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

    // Hands over what the context holds; the buffers handed over.
    std::vector<ksim::SubmittedBuffer> Flush()
    {
        ksim::ClearSubmittedBuffers();
        EXPECT_TRUE(session->Flush());
        return ksim::SubmittedBuffers();
    }

    GLDSharedRec* shared = nullptr;
    std::unique_ptr<framework::DrawSession> session;
};

// GL: a sub-data range with offset + size past the buffer's size is an error and changes nothing.
TEST_F(Bounds, BufferSubDataRefusesARangePastTheObject)
{
    const struct
    {
        uint32_t offset, size;
        bool inside;
    } cases[] = {
        {0, kBufferBytes, true},                 // the whole object (tokens when it has a kernel object)
        {kBufferBytes - 4, 4, true},             // the last bytes
        {kBufferBytes, 0, true},                 // nothing, at the end
        {kBufferBytes - 4, 5, false},            // one byte past
        {kBufferBytes + 1, 0, false},            // starting past the end
        {16, kBufferBytes, false},               // tokens' worth, past the end
        {0xFFFFFFFFu, 2, false},                 // offset + size wraps to 1
        {4, 0xFFFFFFFFu, false},                 // size + offset wraps to 3
    };
    std::vector<uint8_t> source(kBufferBytes + 16, 0x5A);
    for (bool resident : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "resident " << resident << " offset " << c.offset << " size "
                                            << c.size);
            Buffer buffer(*plugin, shared, 0x11, resident);
            ASSERT_FALSE(HasFailure());
            EXPECT_EQ(plugin->BufferSubData(session->Context(), buffer.record, c.offset, c.size, source.data()),
                      c.inside ? 1u : 0u);
            const std::vector<ksim::SubmittedBuffer> submitted = Flush();
            if (!c.inside)
            {
                EXPECT_EQ(CopyTokens(submitted), 0u);
            }
            else if (resident && c.size > 16384)
            {
                EXPECT_GT(CopyTokens(submitted), 0u) << "the range went as tokens";
            }
            for (uint32_t i = 0; i < kBufferBytes; ++i)
            {
                const bool written = c.inside && i >= c.offset && i - c.offset < c.size;
                if (buffer.bytes[i] != (written ? 0x5A : 0x11))
                {
                    ADD_FAILURE() << "byte " << i << " is " << int(buffer.bytes[i]);
                    break;
                }
            }
            buffer.Destroy(*plugin, shared);
        }
}

// GL: a copy whose read range passes the source's size or whose write range passes the
// destination's is an error and changes nothing.
TEST_F(Bounds, CopyBufferSubDataRefusesARangePastEitherObject)
{
    const struct
    {
        uint32_t from, to, size;
        bool inside;
    } cases[] = {
        {0, 0, kBufferBytes, true},
        {kBufferBytes - 8, 0, 8, true},
        {0, kBufferBytes - 8, 8, true},
        {kBufferBytes - 8, 0, 9, false},             // reads one byte past the source
        {0, kBufferBytes - 8, 9, false},             // writes one byte past the destination
        {0, 16, kBufferBytes, false},                // tokens' worth, past the destination
        {0xFFFFFFF0u, 0, 0x20, false},               // source offset + size wraps
        {0, 0x80000000u, 0x80000001u, false},        // destination offset + size wraps
    };
    for (bool resident : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "resident " << resident << " from " << c.from << " to " << c.to
                                            << " size " << c.size);
            Buffer source(*plugin, shared, 0x5A, resident);
            Buffer destination(*plugin, shared, 0x11, resident);
            ASSERT_FALSE(HasFailure());
            EXPECT_EQ(plugin->CopyBufferSubData(session->Context(), source.record, destination.record, c.from, c.to,
                                                c.size),
                      c.inside ? 1u : 0u);
            const std::vector<ksim::SubmittedBuffer> submitted = Flush();
            if (!c.inside)
            {
                EXPECT_EQ(CopyTokens(submitted), 0u);
            }
            else if (resident && c.size > 16384)
            {
                EXPECT_GT(CopyTokens(submitted), 0u) << "the range went as tokens";
            }
            for (uint32_t i = 0; i < kBufferBytes; ++i)
            {
                const bool written = c.inside && i >= c.to && i - c.to < c.size;
                if (destination.bytes[i] != (written ? 0x5A : 0x11) || source.bytes[i] != 0x5A)
                {
                    ADD_FAILURE() << "byte " << i << " is " << int(destination.bytes[i]) << " from "
                                  << int(source.bytes[i]);
                    break;
                }
            }
            source.Destroy(*plugin, shared);
            destination.Destroy(*plugin, shared);
        }
}

} // namespace
} // namespace gldtest
