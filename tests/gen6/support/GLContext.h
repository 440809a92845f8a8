// GL contexts made through gldCreateContext over the simulated driver, with the HAL stand-ins and
// the recording state processor: the library on one accelerator, a shared group, the framework's
// records (configuration record, framework values A and B) and pixel formats.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "platform/sim/Driver.h"
#include "tests/gen6/support/ContextFixture.h"
#include "tests/gen6/support/HalStandIns.h"

namespace gen6test
{

// The framework's drawable function: records its calls and answers DrawableAnswer().
struct DrawableFunctionCall
{
    uint32_t word0, word1, word2, modeBits, service;
};
std::vector<DrawableFunctionCall>& DrawableFunctionCalls();
int32_t& DrawableAnswer();

class GLContextTest : public ::testing::Test
{
public:
    explicit GLContextTest(uint64_t deviceFlags = ksim::kDeviceGen6, uint32_t displayMask = 0x1)
        : flags(deviceFlags), displays(displayMask)
    {
    }
    void SetUp() override;
    void TearDown() override;

    // A double-buffered window format with 32-bit colour on the device's displays.
    GLDPixelFormatRec Format() const;
    // gldCreateContext with the fixture's framework records; the context is destroyed at the end.
    GLDError Create(const GLDPixelFormatRec& format, GLDContextRec** out, bool withConfig = true);
    GLDError Create(GLDContextRec** out) { return Create(Format(), out); }
    void Destroy(GLDContextRec* context);

    CRecordingStateProcessor* State() const { return CRecordingStateProcessor::Last(); }
    uint32_t ConfigWord(size_t offset) const;

    uint64_t flags;
    uint32_t displays;
    io_service_t service = 0;
    uint32_t services[kGLRMaxDisplays] = {};
    uint8_t sharedFlags[kGLRMaxDisplays] = {};
    GLDSharedRec* shared = nullptr;
    std::vector<GLDContextRec*> contexts;
    std::vector<uint8_t> config;
    // The framework GL state record (word 2: the vertex-processing mode).
    uint32_t frameworkA[kGLDGLStateBytes / 4] = {};
    std::vector<uint8_t> frameworkB;
    std::unique_ptr<HalStandIns> hal;
    GLRKillClientHook previousHook = nullptr;
};

} // namespace gen6test
