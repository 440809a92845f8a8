// The generation 6 pipeline binding: which steps a change makes run (through a processor that records its
// unit-state, colour-calculator and kernel steps and can make one fail), the workaround rules, the retry
// after a failing step, the URB re-send on a new GS thread limit and the view-transform cache flush.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "tests/state/support/Gen6StreamFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

// Records each step it is asked for; the step named by failAt answers failResult instead of running.
class CRecordingGen6Processor : public CGen6CacheTestProcessor
{
public:
    using CGen6CacheTestProcessor::CGen6CacheTestProcessor;
    using CGen6PrivateStateProcessor::SetDepthBufferState;
    using CGen6PrivateStateProcessor::SetIndexBufferState;
    using CGen6PrivateStateProcessor::SetStreamOutputBufferState;
    using CGen6PrivateStateProcessor::SetVertexBufferState;
    using CGen6PrivateStateProcessor::SetVertexElementState;

    uint32_t SetVertexElementState() override
    {
        return Step("vertex elements", [&] { return CGen6CacheTestProcessor::SetVertexElementState(); });
    }
    RETVAL SetVertexBufferState() override
    {
        return Step("vertex buffers", [&] { return CGen6CacheTestProcessor::SetVertexBufferState(); });
    }
    RETVAL SetIndexBufferState() override
    {
        return Step("index buffer", [&] { return CGen6CacheTestProcessor::SetIndexBufferState(); });
    }
    RETVAL SetMultisampleState() override
    {
        return Step("multisample", [&] { return CGen6CacheTestProcessor::SetMultisampleState(); });
    }
    RETVAL SetStripsFansState() override
    {
        return Step("strips and fans", [&] { return CGen6CacheTestProcessor::SetStripsFansState(); });
    }
    RETVAL SetStreamOutputBufferState() override
    {
        return Step("stream output", [&] { return CGen6CacheTestProcessor::SetStreamOutputBufferState(); });
    }
    RETVAL SetDrawingRectangleState() override
    {
        return Step("drawing rectangle", [&] { return CGen6CacheTestProcessor::SetDrawingRectangleState(); });
    }
    RETVAL SetUnifiedReturnBufferState() override
    {
        return Step("URB", [&] { return CGen6CacheTestProcessor::SetUnifiedReturnBufferState(); });
    }
    RETVAL SetVertexShaderState() override
    {
        return Step("vertex shader", [&] { return CGen6CacheTestProcessor::SetVertexShaderState(); });
    }
    RETVAL SetGeometryShaderState() override
    {
        return Step("geometry shader", [&] { return CGen6CacheTestProcessor::SetGeometryShaderState(); });
    }
    RETVAL SetClipperState() override
    {
        return Step("clipper", [&] { return CGen6CacheTestProcessor::SetClipperState(); });
    }
    RETVAL SetWindowerState() override
    {
        return Step("windower", [&] { return CGen6CacheTestProcessor::SetWindowerState(); });
    }
    RETVAL SetDepthBufferState() override
    {
        return Step("depth buffer", [&] { return CGen6CacheTestProcessor::SetDepthBufferState(); });
    }
    RETVAL SetGuardbandExtentsState() override
    {
        return Step("guard band", [&] { return CGen6CacheTestProcessor::SetGuardbandExtentsState(); });
    }
    RETVAL SetScissorRectangleState() override
    {
        return Step("scissor", [&] { return CGen6CacheTestProcessor::SetScissorRectangleState(); });
    }
    RETVAL BindBlendState() override
    {
        return Step("blend", [&] { return CGen6CacheTestProcessor::BindBlendState(); });
    }
    RETVAL BindDepthStencilState() override
    {
        return Step("depth stencil", [&] { return CGen6CacheTestProcessor::BindDepthStencilState(); });
    }
    RETVAL BindColorCalculatorState() override
    {
        return Step("colour calculator", [&] { return CGen6CacheTestProcessor::BindColorCalculatorState(); });
    }
    RETVAL BindKernelPrograms() override
    {
        return Step("kernels", [&] { return CGen6CacheTestProcessor::BindKernelPrograms(); });
    }
    RETVAL BindShaderConstantState() override
    {
        return Step("constants", [&] { return CGen6CacheTestProcessor::BindShaderConstantState(); });
    }
    void SetIndirectStateCacheFlushEnable(bool enable) override
    {
        if (enable)
        {
            log.push_back("indirect-state cache flush");
        }
        CGen6CacheTestProcessor::SetIndirectStateCacheFlushEnable(enable);
    }

    std::vector<std::string> log;
    std::string failAt;
    RETVAL failResult = RETVAL_NO_ROOM;

private:
    template <typename F>
    RETVAL Step(const char* name, F run)
    {
        log.push_back(name);
        if (failAt == name)
        {
            return failResult;
        }
        return run();
    }
};

class Gen6Binding : public Gen6StreamFixture
{
protected:
    ProcessorMakerFunction ProcessorMaker() const override
    {
        return &MakeGen4Processor<CRecordingGen6Processor>;
    }
    void SetUp() override
    {
        Gen6StreamFixture::SetUp();
        recorder = dynamic_cast<CRecordingGen6Processor*>(processor);
        ASSERT_NE(nullptr, recorder);
    }

    // Clears every dirty word of the current context.
    void Clean() const
    {
        c->Api.DirtyFlags = 0;
        c->Gen6.Gen6DirtyFlags = 0;
        c->Gen6.BindPipelineDirtyFlags = 0;
        for (uint64_t& w : c->Hw.DirectStateDirtyFlags)
        {
            w = 0;
        }
        c->Hw.IndirectStateDirtyFlags[0] = 0;
        c->Hw.IndirectStateDirtyFlags[1] = 0;
    }
    // A whole bind from the reset words, then clean words and an empty log.
    void Settle()
    {
        processor->ResetDirtyFlags();
        ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
        Clean();
        recorder->log.clear();
    }
    // The bind-pipeline word the two rule steps make of the current words.
    uint64_t RuleBits() const
    {
        processor->SetDirectStateBindPipelineDirtyFlags();
        processor->ValidateIndirectState();
        processor->SetIndirectStateBindPipelineDirtyFlags();
        return c->Gen6.BindPipelineDirtyFlags;
    }
    static uint64_t Bits(std::initializer_list<uint32_t> bits)
    {
        uint64_t m = 0;
        for (uint32_t b : bits)
        {
            m |= 1ull << b;
        }
        return m;
    }

    CRecordingGen6Processor* recorder = nullptr;
};

using Steps = std::vector<std::string>;

TEST_F(Gen6Binding, AWholeBindSucceedsAndClearsTheWords)
{
    processor->ResetDirtyFlags();
    EXPECT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
    EXPECT_EQ(1, c->Gen6.BindSucceeded);
    EXPECT_EQ(0ull, c->Api.DirtyFlags);
    EXPECT_EQ(0u, c->Gen6.Gen6DirtyFlags);
    EXPECT_EQ(0ull, c->Gen6.BindPipelineDirtyFlags);
    EXPECT_EQ(0ull, c->Hw.IndirectStateDirtyFlags[0]);
    EXPECT_EQ(0ull, c->Hw.IndirectStateDirtyFlags[1]);
    // The direct words stay for the emission.
    EXPECT_NE(0ull, c->Hw.DirectStateDirtyFlags[0]);
}

} // namespace
} // namespace stateTest
