// Object synchronisation through the framework stand-in: gldWaitObject waits on the group's shared
// connection only for a stamp the status page has not reached, and refuses unknown object types; a
// fence set while the driver refuses every patch-segment exchange still reaches a buffer. (The other
// context entries are tested in the GL layer's unit tests.)
#include "tests/gld/GldTest.h"

#include <cstring>
#include <vector>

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

// With patch segments of 64 dwords a segment holds only a few fence entries, and the driver refuses
// every exchange for a new one. Each set still answers 0 only with its entry in a buffer: finishing the
// last fence hands the open buffer over and waits for it, and then no fence is left pending.
TEST_F(ObjectSync, FenceSetsReachABufferWhenTheSegmentCannotBeExchanged)
{
    ksim::SetPatchSegmentDwords(64);
    GLDPixelFormatRec format{};
    format.rendererID = 0x4301 | (1u << 24);
    format.flags = kGLDFlagWindow | kGLDFlagAlways100 | kGLDFlagAlways400;
    format.bufferModes = kGLDBufferDouble;
    format.colorMode = kGLDColor32A8;
    format.depthMode = kGLDSize0;
    format.stencilMode = kGLDSize0;
    format.displayMask = 1;
    framework::ContextRecords records;
    GLDContextRec* context = nullptr;
    ASSERT_EQ(plugin->CreateContext(&context, format, shared, &records), kGLDNoError);
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 1000); // the GPU stays behind
    std::vector<GLDFenceRec*> fences(12, nullptr);
    for (GLDFenceRec*& fence : fences)
        ASSERT_EQ(plugin->CreateFence(context, &fence), kGLDNoError);
    for (int i = 0; i < 40; ++i)
        ksim::FailCall(CallKind::Method, ksim::kConnectionContext, 17, 1, kIOReturnNoMemory);
    for (GLDFenceRec* fence : fences)
        EXPECT_EQ(plugin->SetFence(context, fence), kGLDNoError);
    for (GLDFenceRec* fence : fences)
        EXPECT_EQ(plugin->TestObject(context, 6, fence), 0u);
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    EXPECT_EQ(plugin->FinishObject(context, 0, 0, fences.back()), kGLDNoError);
    ksim::ClearFailures();
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, 7);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].scalarIn[0], buffers[0].stamp);
    for (size_t i = 0; i < fences.size(); ++i)
        EXPECT_EQ(plugin->TestObject(context, 6, fences[i]), 1u) << i;
    for (GLDFenceRec* fence : fences)
        EXPECT_EQ(plugin->DestroyFence(context, fence), kGLDNoError);
    EXPECT_EQ(plugin->DestroyContext(context), kGLDNoError);
}

} // namespace
} // namespace gldtest
