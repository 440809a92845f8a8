// Object synchronisation through the framework stand-in: gldWaitObject waits on the group's shared
// connection only for a stamp the status page has not reached, and refuses unknown object types.
// (Contexts cannot yet be made through the plug-in, so its context entries are tested in the GL
// layer's unit tests.)
#include "tests/gld/GldTest.h"

#include <cstring>

namespace gldtest
{
namespace
{

using ksim::CallKind;

// The framework's buffer-object record and its memory plug-in as the plug-in reads them: the
// plug-in's first field is the kernel-shared header (64 bytes: second stamp at 12, use word at 16,
// kind at 22).
struct MemoryPlugin
{
    uint8_t* header;
};
// The plug-in's buffer record as the framework holds it: data record, flags word, memory plug-in.
struct BufferObject
{
    void* data;
    uint32_t* flags;
    MemoryPlugin* plugin;
};

class ObjectSync : public GldTest
{
protected:
    void SetUp() override
    {
        GldTest::SetUp();
        StartOne(ksim::kDeviceGen6);
        ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        std::memset(header, 0, sizeof header);
        const int32_t oneUser = 0x10000;
        std::memcpy(header + 16, &oneUser, 4);
    }
    void TearDown() override
    {
        if (shared)
            plugin->DestroyShared(shared);
        GldTest::TearDown();
    }
    void SetKindAndStamp(uint8_t kind, uint32_t stamp)
    {
        header[22] = kind;
        std::memcpy(header + 12, &stamp, 4);
    }

    GLDSharedRec* shared = nullptr;
    alignas(8) uint8_t header[64];
    MemoryPlugin memoryPlugin = {header};
    BufferObject buffer = {nullptr, nullptr, &memoryPlugin};
};

TEST_F(ObjectSync, WaitFollowsOnlyAStampNotYetReached)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(100);
    struct Case
    {
        uint8_t kind;
        uint32_t stamp;
        bool waits;
    };
    const Case cases[] = {{2, 100, false}, {2, 101, true}, {9, 150, true}, {8, 150, true}, {8, 40, false}, {1, 150, false}, {9, 40, false}};
    for (const Case& c : cases)
    {
        SetKindAndStamp(c.kind, c.stamp);
        ksim::ClearCalls();
        EXPECT_EQ(plugin->WaitObject(shared, 3, &buffer), kGLDNoError);
        const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 4);
        ASSERT_EQ(waits.size(), c.waits ? 1u : 0u) << int(c.kind) << " " << c.stamp;
        if (c.waits)
        {
            EXPECT_EQ(waits[0].scalarIn[0], c.stamp);
        }
    }
}

TEST_F(ObjectSync, WaitRefusesOtherTypesAndIgnoresObjectsWithoutKernelObject)
{
    for (uint32_t type : {0u, 4u, 6u})
        EXPECT_EQ(plugin->WaitObject(shared, type, &buffer), kGLDBadEnumeration) << type;
    BufferObject none = {nullptr, nullptr, nullptr};
    ksim::ClearCalls();
    EXPECT_EQ(plugin->WaitObject(shared, 3, &none), kGLDNoError);
    EXPECT_TRUE(ksim::Calls().empty());
}

} // namespace
} // namespace gldtest
