// Contexts through the loaded plug-in: a refused kernel step answers 10015 and leaves nothing open,
// a context that cannot be made leaves nothing open, and the per-context entries refuse a null
// context.
#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

class Contexts : public GldTest
{
protected:
    GLDPixelFormatRec Format() const
    {
        GLDPixelFormatRec f{};
        // The two parts occupy separate bits, so the value is 0x01004301.
        f.rendererID = 0x4301 | (1u << 24);
        f.flags = kGLDFlagWindow | kGLDFlagAlways100 | kGLDFlagAlways400;
        f.bufferModes = kGLDBufferDouble;
        f.colorMode = kGLDColor32A8;
        f.depthMode = kGLDSize0;
        f.stencilMode = kGLDSize0;
        f.displayMask = 1;
        return f;
    }
};

TEST_F(Contexts, RefusedKernelStepLeavesNothingOpen)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    // The count is taken once the shared record exists, so whatever that record holds open is part
    // of the baseline and only a connection left by the failed context would change it.
    const size_t open = ksim::OpenConnectionCount();
    framework::ContextRecords records;
    for (uint32_t selector : {16u, 17u})
    {
        ksim::FailCall(ksim::CallKind::Method, 1, selector, 1, kIOReturnError);
        // Declared anew each round, so the null check below cannot pass or fail on a pointer from
        // the previous selector.
        GLDContextRec* context = nullptr;
        EXPECT_EQ(plugin->CreateContext(&context, Format(), shared, &records), kGLDBadConnection);
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(ksim::OpenConnectionCount(), open);
    }
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

TEST_F(Contexts, ContextThatCannotBeMadeLeavesNothingOpen)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    framework::ContextRecords records;
    GLDContextRec* context = nullptr;
    const GLDError error = plugin->CreateContext(&context, Format(), shared, &records);
    // Either outcome is accepted; what must hold is that the pointer agrees with the returned code
    // and that the counts at the end are zero.
    if (error == kGLDNoError)
    {
        // Destroying a null context also answers kGLDNoError, so without this stop a success that
        // gave no context would go unnoticed.
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(plugin->DestroyContext(context), kGLDNoError);
    }
    else
    {
        EXPECT_EQ(context, nullptr);
    }
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
    // The shared record is gone by now, so the counts are compared with zero and not with a
    // baseline.
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

TEST_F(Contexts, NullContextIsRefused)
{
    uint32_t drawable[5] = {};
    EXPECT_EQ(plugin->AttachDrawable(nullptr, 80, drawable, 0), kGLDBadAddress);
    int32_t value[4] = {};
    EXPECT_EQ(plugin->GetInteger(nullptr, 200, value), kGLDBadAddress);
    EXPECT_EQ(plugin->SetInteger(nullptr, 200, value), kGLDBadAddress);
    // These last two entries take null without an error code: the error read is 0 and the destroy
    // succeeds.
    EXPECT_EQ(plugin->GetError(nullptr), 0u);
    EXPECT_EQ(plugin->DestroyContext(nullptr), kGLDNoError);
}

} // namespace
} // namespace gldtest
