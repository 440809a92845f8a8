// The GL context fixture.
#include "tests/gen6/support/GLContext.h"

#include <cstring>

#include "Gen6/context/ConfigData.h"
#include "Gen6/context/KillClient.h"

namespace gen6test
{

namespace
{

// Installed as the kill-client hook by SetUp; it only notes the call, and the list is emptied at
// the start of each test.
void RecordKill(const char* routine, uint32_t code)
{
    Kills().push_back({routine, code});
}

int32_t RecordDrawable(uint32_t word0, uint32_t word1, uint32_t* word2, uint32_t modeBits, uint32_t service,
                       void*)
{
    // Stores the value behind word2 as it is at the time of the call and leaves the caller's word
    // unchanged.
    DrawableFunctionCalls().push_back({word0, word1, *word2, modeBits, service});
    return DrawableAnswer();
}

} // namespace

std::vector<DrawableFunctionCall>& DrawableFunctionCalls()
{
    static std::vector<DrawableFunctionCall> calls;
    return calls;
}

// Returns a reference, so a test sets the next answers by assigning to the call; SetUp puts it
// back to 0.
int32_t& DrawableAnswer()
{
    static int32_t answer = 0;
    return answer;
}

void GLContextTest::SetUp()
{
    ksim::Reset();
    Kills().clear();
    DrawableFunctionCalls().clear();
    DrawableAnswer() = 0;
    previousHook = glrSetKillClientHook(&RecordKill);
    ksim::AcceleratorConfig device;
    device.displayMask = displays;
    device.deviceWords[0] = flags;
    device.deviceWords[2] = 256u << 20;
    device.deviceWords[3] = 64u << 20;
    service = ksim::AddAccelerator(device);
    for (uint32_t i = 0; i < kGLRMaxDisplays; ++i)
        if (displays & (1u << i))
        {
            services[i] = service;
            // Set for a display when a lower one is already on this accelerator. With displays
            // 0x5, display 0 gets 0 and display 2 gets 1, because 0x5 & 0x3 is not zero.
            sharedFlags[i] = (displays & ((1u << i) - 1)) ? 1 : 0;
        }
    gldInitializeLibrary(services, sharedFlags, displays, nullptr, &RecordDrawable, 0);
    ASSERT_EQ(gldCreateShared(&shared, displays, 0), kGLDNoError);
    hal = std::make_unique<HalStandIns>();
    config.assign(kGLRConfigRecordBytes, 0);
    frameworkB.assign(kGLDFrameworkStateBytes, 0);
}

void GLContextTest::TearDown()
{
    for (GLDContextRec* context : contexts)
        gldDestroyContext(context);
    contexts.clear();
    hal.reset();
    if (shared)
        gldDestroyShared(shared);
    shared = nullptr;
    gldTerminateLibrary();
    // Counted after the library has ended and before the simulator is reset, so a connection left
    // open by the test shows up here.
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    glrSetKillClientHook(previousHook);
    ksim::Reset();
}

GLDPixelFormatRec GLContextTest::Format() const
{
    GLDPixelFormatRec f = {};
    f.rendererID = ((flags & ksim::kDeviceGen6) ? 0x4301u : 0x4300u) | (1u << 24);
    f.flags = kGLDFlagWindow | kGLDFlagAlways100 | kGLDFlagAlways400;
    f.bufferModes = kGLDBufferDouble;
    f.colorMode = kGLDColor32A8;
    f.accumMode = 0;
    f.depthMode = kGLDSize0;
    f.stencilMode = kGLDSize0;
    // Keeps only the lowest display bit: 0x6 gives 0x2.
    f.displayMask = displays & (~displays + 1);
    return f;
}

GLDError GLContextTest::Create(const GLDPixelFormatRec& format, GLDContextRec** out, bool withConfig)
{
    const GLDError error = gldCreateContext(out, &format, shared, withConfig ? config.data() : nullptr,
                                            frameworkA, frameworkB.data());
    // Only contexts that were really created are listed for TearDown; a failed creation leaves
    // nothing to destroy.
    if (error == kGLDNoError && *out)
        contexts.push_back(*out);
    return error;
}

void GLContextTest::Destroy(GLDContextRec* context)
{
    for (auto it = contexts.begin(); it != contexts.end(); ++it)
        if (*it == context)
        {
            // Taken off the list before it is destroyed, so TearDown does not destroy it a second
            // time.
            contexts.erase(it);
            break;
        }
    gldDestroyContext(context);
}

uint32_t GLContextTest::ConfigWord(size_t offset) const
{
    uint32_t v;
    // Copied bytewise, so the offset need not be aligned; it must leave 4 bytes within the record.
    std::memcpy(&v, config.data() + offset, 4);
    return v;
}

} // namespace gen6test
