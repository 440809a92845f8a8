// Uniform buffers of a GLSL program made ready before it is used: the count of 0, mapped buffers,
// untouched buffers, new storage (a kernel object) and new contents (a cache write-back only when
// the device asks for it), and a failed load that makes the GLSL program unusable for the load.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Gen6/buffers/BufferObject.h"
#include "platform/framework/ProgramInformation.h"
#include "platform/sim/Driver.h"
#include "tests/gen6/support/ProgramLoadingFixture.h"

namespace gen6test
{


namespace
{

// Drives the uniform-buffer load over buffers bound in order, from its direct return value up to
// the pipeline load that depends on it. Bind hands over addresses inside a Buffer, so a test can
// change data.loadForbidden after creation and read the load's answer back from flags.
class UniformBuffers : public ProgramLoadingTest
{
protected:
    // The record is created with the addresses of data and flags, so a Buffer has to stay where it
    // is while its record exists.
    struct Buffer
    {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
        GLDBufferDataRec data = {};
        uint32_t flags = 0;
        GLDBufferRec* record = nullptr;
    };

    void TearDown() override
    {
        // Records go first, while the bytes they were created over and the shared state still
        // exist.
        for (auto& b : buffers)
            gldDestroyBuffer(shared, b->record);
        buffers.clear();
        ProgramLoadingTest::TearDown();
    }

    // A buffer bound at the next uniform-buffer binding.
    Buffer& Bind(uint32_t flags, bool withData = true)
    {
        // Held by pointer so that references returned earlier stay valid when the vector grows.
        auto b = std::make_unique<Buffer>();
        // Without data only the address is 0; the size stays 256.
        b->data.address = withData ? uint64_t(uintptr_t(b->bytes.data())) : 0;
        b->data.size = uint32_t(b->bytes.size());
        b->flags = flags;
        EXPECT_EQ(gldCreateBuffer(shared, &b->record, &b->data, &b->flags), kGLDNoError);
        // The count is also the next binding index: setting it back to 0 makes the next Bind
        // replace binding 0, while the earlier buffer stays alive in the vector until TearDown.
        Framework().uniformBuffers[info.uniformBufferCount++] = b->record;
        buffers.push_back(std::move(b));
        return *buffers.back();
    }

    std::vector<std::unique_ptr<Buffer>> buffers;
};

TEST_F(UniformBuffers, NoBuffersOnlySetsTheLoadedFlag)
{
    // The second flag shows that the load clears its own bit and leaves the other one in the
    // change word.
    glslState.changeFlags = kGLRProgramUniformBuffersChanged | kGLRProgramChanged;
    EXPECT_EQ(glrLoadSysUniformBufferObjects(context, &glsl), 1u);
    EXPECT_EQ(context->programs.uniformBuffersLoaded, 1u);
    EXPECT_EQ(glslState.changeFlags, kGLRProgramChanged);
}

TEST_F(UniformBuffers, MappedBufferWithFlagsFailsAndLeavesTheRestUntouched)
{
    // The load goes in binding order: the first buffer is finished and its flags drop from 4 to 0,
    // the second stops the load, and the third still has its flag.
    Buffer& first = Bind(1u << 2);
    Buffer& mapped = Bind(1u << 0);
    Buffer& after = Bind(1u << 0);
    mapped.data.loadForbidden = 1;
    EXPECT_EQ(glrLoadSysUniformBufferObjects(context, &glsl), 0u);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(mapped.flags, 1u);
    EXPECT_EQ(after.flags, 1u);
    EXPECT_EQ(context->programs.uniformBuffersLoaded, 0u);
}

TEST_F(UniformBuffers, BufferWithoutFlagsIsAcceptedWithoutItsData)
{
    Buffer& b = Bind(0, /*withData=*/false);
    EXPECT_EQ(glrLoadSysUniformBufferObjects(context, &glsl), 1u);
    EXPECT_EQ(b.record->plugin, nullptr) << "no kernel object";
    EXPECT_TRUE(ksim::DcacheFlushes().empty());
}

TEST_F(UniformBuffers, MissingBindingOrDataFails)
{
    // The count claims one buffer although Bind has not filled binding 0.
    info.uniformBufferCount = 1;
    EXPECT_EQ(glrLoadSysUniformBufferObjects(context, &glsl), 0u) << "nothing bound";
    info.uniformBufferCount = 0;
    Bind(1u << 2, /*withData=*/false);
    EXPECT_EQ(glrLoadSysUniformBufferObjects(context, &glsl), 0u) << "flags without data";
}

TEST_F(UniformBuffers, NewStorageGetsAKernelObjectAndNewContentsAFlushOnlyWhenAsked)
{
    // Bit 0 leads to a kernel object, bit 2 to a flush if the device flags hold 0x80, and bit 1 to
    // neither; the buffer's flags end at 0 in each case.
    const struct
    {
        uint32_t flags;
        uint32_t deviceFlags;
        bool object, flush;
    } cases[] = {
        {1u << 0, 0, true, false},
        {1u << 2, 0, false, false},
        {1u << 2, 0x80, false, true},
        {(1u << 0) | (1u << 2), 0x80, true, true},
        {1u << 1, 0x80, false, false},
    };
    const uint32_t savedDeviceFlags = shared->deviceFlags;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        info.uniformBufferCount = 0;
        Buffer& b = Bind(c.flags);
        shared->deviceFlags = (savedDeviceFlags & ~0x80u) | c.deviceFlags;
        // The flush log keeps growing over the cases, so each one compares with the length before
        // its own load.
        const size_t flushesBefore = ksim::DcacheFlushes().size();
        EXPECT_EQ(glrLoadSysUniformBufferObjects(context, &glsl), 1u);
        EXPECT_EQ(b.flags, 0u);
        EXPECT_EQ(b.record->plugin != nullptr && b.record->plugin->header != nullptr, c.object);
        const std::vector<ksim::Flush> flushes = ksim::DcacheFlushes();
        ASSERT_EQ(flushes.size(), flushesBefore + (c.flush ? 1 : 0));
        if (c.flush)
        {
            EXPECT_EQ(flushes.back().address, uintptr_t(b.bytes.data()));
            EXPECT_EQ(flushes.back().length, b.bytes.size());
        }
    }
    shared->deviceFlags = savedDeviceFlags;
}

TEST_F(UniformBuffers, FailedLoadMakesTheGLSLProgramUnusable)
{
    GLDPipelineProgramRec* vertex = NewProgram("input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                               kGLRStageVertex, 0x8B31);
    glslState.vertexProgram = vertex;
    Framework().glslProgram = &glsl;
    Buffer& forbidden = Bind(1u << 0);
    // A vertex shader with one uniform block, at binding 0.
    framework::LinkedProgram linked;
    linked.vertexShader = true;
    linked.uniformBlockBindings = {0};
    // Replaces the count that Bind raised, but the buffer stays at binding 0 of the framework,
    // where the one block looks for it.
    info = framework::ProgramInformation(linked);
    forbidden.data.loadForbidden = 1;

    glslState.changeFlags = kGLRProgramUniformBuffersChanged;
    uint32_t words[4] = {0, 0, 0, kGLRUpdateProgramObjects};
    glrLoadCurrentPipelinePrograms(context, words);
    EXPECT_NE(context->disableCode & kGLRDisableGLSLUnusable, 0u);
    EXPECT_EQ(context->programs.vertexProgram, nullptr);
    EXPECT_EQ(Calls("CreateVertexShader"), 0u);
    EXPECT_EQ(glslState.changeFlags, 0u) << "the load clears the GLSL program's change word";

    // Made ready: the GLSL vertex program is used again.
    buffers.back()->data.loadForbidden = 0;
    // Raised again because the previous load cleared the word.
    glslState.changeFlags = kGLRProgramUniformBuffersChanged;
    glrLoadCurrentPipelinePrograms(context, words);
    EXPECT_EQ(context->disableCode & kGLRDisableGLSLUnusable, 0u);
    EXPECT_EQ(context->programs.vertexProgram, vertex);
    // The count covers the whole test so far: the refused load made no shader, this one made one.
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);

    // More blocks than the information holds: the program is unusable, though every binding it
    // would load holds a ready buffer.
    while (info.uniformBufferCount < kGLDProgramUniformBuffers)
        Bind(0);
    // All blocks name binding 0, which is ready, so only their number, one over the limit, can
    // refuse the program.
    linked.uniformBlockBindings.assign(kGLDProgramUniformBuffers + 1, 0);
    info = framework::ProgramInformation(linked);
    glslState.changeFlags = kGLRProgramUniformBuffersChanged;
    glrLoadCurrentPipelinePrograms(context, words);
    EXPECT_NE(context->disableCode & kGLRDisableGLSLUnusable, 0u);
    EXPECT_EQ(context->programs.vertexProgram, nullptr);
    EXPECT_EQ(glslState.changeFlags, 0u);
}

} // namespace
} // namespace gen6test
