// The generation 6 pipeline binding: which steps a change makes run (through a processor that records its
// unit-state, colour-calculator and kernel steps and can make one fail), the workaround rules, the retry
// after a failing step, the URB re-send on a new GS thread limit and the view-transform cache flush.
#include "GHAL3D/state/DrawStateSync.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "tests/state/support/Gen6StateFixture.h" // SGen6Marks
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

    // Each override passes Step a name and a lambda that calls the base class by its qualified
    // name; an unqualified call would come back to the override and recurse. The names are what
    // the tests compare, so changing one means changing the expected lists too.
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
    // Logs requests to enable and forwards both kinds. It does not go through Step, so failAt
    // cannot make it fail.
    void SetIndirectStateCacheFlushEnable(bool enable) override
    {
        if (enable)
        {
            log.push_back("indirect-state cache flush");
        }
        CGen6CacheTestProcessor::SetIndirectStateCacheFlushEnable(enable);
    }

    std::vector<std::string> log;
    // Empty means that no step fails, as no step has an empty name.
    std::string failAt;
    RETVAL failResult = RETVAL_NO_ROOM;
    int failTimes = -1; // how often the step fails; -1 always

private:
    template <typename F>
    RETVAL Step(const char* name, F run)
    {
        // Logged before the failure check, so a failing step is the last entry of the log even
        // though its real work did not run.
        log.push_back(name);
        if (failAt == name && failTimes != 0)
        {
            // A positive count runs down to 0, after which the step works again. The default of -1
            // is never decremented, so the step keeps failing until failAt is cleared.
            if (failTimes > 0)
            {
                --failTimes;
            }
            return failResult;
        }
        return run();
    }
};

class Gen6Binding : public Gen6StreamFixture
{
protected:
    // Makes the base fixture build the recording processor in place of its usual one, so the bind
    // under test calls the overrides above.
    ProcessorMakerFunction ProcessorMaker() const override
    {
        return &MakeGen4Processor<CRecordingGen6Processor>;
    }
    void SetUp() override
    {
        Gen6StreamFixture::SetUp();
        // The base fixture holds the processor by a more general type. The cast gives access to
        // the log and the failure controls, and fails here if another processor was built.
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
    // The shift is done in 64 bits because the bind-pipeline word has bits above 31, such as 49,
    // 55 and 61.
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

TEST_F(Gen6Binding, APurePitchChangeRebuildsOnlyVertexBuffersAndElements)
{
    Settle();
    c->Api.DirtyFlags = 1ull << DIRTY_VERTEX_BUFFER_PITCH;
    EXPECT_EQ(Bits({G6_BIND_VERTEX_ELEMENTS, G6_BIND_VERTEX_BUFFERS}), RuleBits());
    // Without this the bits left by RuleBits would be in force as well, and the bind below would
    // not be tested from the pitch change alone.
    Clean();
    c->Api.DirtyFlags = 1ull << DIRTY_VERTEX_BUFFER_PITCH;
    ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
    EXPECT_EQ((Steps{"vertex elements", "vertex buffers"}), recorder->log);
}

TEST_F(Gen6Binding, TheFirstPixelShaderAfterDrawsWithoutOneRebuildsItsStage)
{
    Settle();
    // A change that names no pixel shader: without one bound, nothing of its stage; with one, its kernel,
    // samplers, constants and binding table (and the blend state that follows the kernel).
    c->Gen6.Gen6DirtyFlags = 1u << G6DIRTY_DEFAULT_PRIMARY_COLOR;
    EXPECT_EQ(Bits({G6_BIND_STRIPS_FANS}), RuleBits());
    Clean();
    c->Api.PixelShader = NewShader<CPixelShader>();
    // The same change as before, so the additional bits in the second result come from the shader
    // now being bound.
    c->Gen6.Gen6DirtyFlags = 1u << G6DIRTY_DEFAULT_PRIMARY_COLOR;
    EXPECT_EQ(Bits({G6_BIND_STRIPS_FANS, 36, G6_BIND_BLEND_STATE, 49, 55, 61}), RuleBits());
}

TEST_F(Gen6Binding, ANewColourBufferWithFourSamplesAndTheWorkaroundRebindsDepthAndScissor)
{
    const struct
    {
        bool workaround;
        uint64_t bits;
        Steps steps;
    } cases[] = {
        {false,
         Bits({G6_BIND_STRIPS_FANS, G6_BIND_MULTISAMPLE, G6_BIND_WINDOWER, G6_BIND_DRAWING_RECTANGLE,
               G6_BIND_COLOR_CALCULATOR_STATE}),
         {"multisample", "strips and fans", "drawing rectangle", "blend", "depth stencil",
          "colour calculator", "constants", "windower"}},
        {true,
         Bits({G6_BIND_DEPTH_BUFFER, G6_BIND_STRIPS_FANS, G6_BIND_MULTISAMPLE, G6_BIND_WINDOWER,
               G6_BIND_DRAWING_RECTANGLE, G6_BIND_SCISSOR_RECTANGLE, G6_BIND_DEPTH_STENCIL_STATE,
               G6_BIND_COLOR_CALCULATOR_STATE}),
         {"multisample", "strips and fans", "drawing rectangle", "blend", "depth stencil",
          "colour calculator", "scissor", "constants", "windower", "depth buffer"}},
    };
    for (const auto& k : cases)
    {
        // Set before Settle so that the settling bind runs under the same rule and leaves nothing
        // over for the measured one. The sample count is changed after it, together with the
        // colour buffer flag.
        client.SetWorkaround(26, 0, k.workaround);
        Settle();
        c->Gen6.SampleCount = 4;
        c->Api.DirtyFlags = 1ull << DIRTY_COLOR_BUFFERS;
        EXPECT_EQ(k.bits, RuleBits()) << k.workaround;
        Clean();
        c->Api.DirtyFlags = 1ull << DIRTY_COLOR_BUFFERS;
        EXPECT_EQ(RETVAL_SUCCESS, processor->BindPipeline()) << k.workaround;
        EXPECT_EQ(k.steps, recorder->log) << k.workaround;
    }
}

TEST_F(Gen6Binding, AFailingStepLeavesEveryWordAndTheSameStepsRunAgain)
{
    processor->ResetDirtyFlags();
    ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
    // The order of a complete successful bind, used as the reference: each case's expected log is
    // cut from it, so the test does not repeat the order itself.
    const Steps whole = recorder->log;
    const struct
    {
        const char* step;
        bool ignored; // the bind does not read the step's result
    } cases[] = {
        {"vertex buffers", false}, {"strips and fans", false}, {"kernels", false},      {"blend", false},
        {"guard band", false},     {"scissor", true},          {"constants", false},    {"URB", false},
        {"clipper", true},         {"windower", false},        {"depth buffer", false},
    };
    for (const auto& k : cases)
    {
        const auto at = std::find(whole.begin(), whole.end(), k.step);
        ASSERT_NE(whole.end(), at) << k.step;
        processor->ResetDirtyFlags();
        // Taken after the reset and before the bind, so it holds the marks that a failed bind must
        // leave untouched for the retry.
        const SGen6Marks before = SGen6Marks::Of(*c);
        recorder->log.clear();
        recorder->failAt = k.step;
        const RETVAL failed = processor->BindPipeline();
        // Cleared at once, so the second bind below can succeed. The log still holds the steps of
        // the failed one.
        recorder->failAt.clear();
        // For the scissor and the clipper the bind goes on as if nothing had happened: it reports
        // success and runs all the steps, the failing one included in the log.
        if (k.ignored)
        {
            EXPECT_EQ(RETVAL_SUCCESS, failed) << k.step;
            EXPECT_EQ(whole, recorder->log) << k.step;
            continue;
        }
        EXPECT_EQ(RETVAL_NO_ROOM, failed) << k.step;
        EXPECT_EQ(0, c->Gen6.BindSucceeded) << k.step;
        EXPECT_EQ(before, SGen6Marks::Of(*c)) << k.step;
        EXPECT_TRUE(processor->IsPipelineDirty()) << k.step;
        // The steps up to the failing one, then nothing; the next bind runs them all again.
        EXPECT_EQ(Steps(whole.begin(), at + 1), recorder->log) << k.step;
        recorder->log.clear();
        EXPECT_EQ(RETVAL_SUCCESS, processor->BindPipeline()) << k.step;
        // The retry starts from the first step again and not from the one that failed, since no
        // dirty word was cleared.
        EXPECT_EQ(whole, recorder->log) << k.step;
        EXPECT_EQ(1, c->Gen6.BindSucceeded) << k.step;
    }
}

TEST_F(Gen6Binding, ANewGeometryThreadLimitResendsTheUrbState)
{
    const struct
    {
        const char* what;
        bool geometryDirty;
        uint32_t imageThreads, shadowThreads;
        bool urb;
    } cases[] = {
        {"new limit", true, 10, 5, true},
        {"same limit", true, 10, 10, false},
        {"geometry state not re-sent", false, 10, 5, false},
    };
    for (const auto& k : cases)
    {
        Settle();
        // The thread limit starts at bit 25. The image also has 0x1234 in its low bits while the
        // shadow has 0 there, so the case with equal limits shows that a difference elsewhere in
        // the dword does not re-send the URB state.
        c->Hw.GeometryShader.Dw[5] = (k.imageThreads << 25) | 0x1234u;
        processor->GetLastSent().Hw.GeometryShader.Dw[5] = k.shadowThreads << 25;
        // Writes the whole word, so the URB bit starts clear and can be set just by the bind.
        // Without the geometry shader bit the new limit is not about to be sent, and the URB state
        // stays unmarked.
        c->Hw.DirectStateDirtyFlags[0] = k.geometryDirty ? 1ull << G6_D0_GEOMETRY_SHADER : 0;
        ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline()) << k.what;
        EXPECT_EQ(k.urb, (c->Hw.DirectStateDirtyFlags[0] >> G6_D0_URB) & 1) << k.what;
    }
}

TEST_F(Gen6Binding, TurningTheViewTransformOnFlushesTheIndirectStateCacheOnce)
{
    const struct
    {
        const char* what;
        bool workaround;
        uint32_t dword, bit;
        bool image, shadow;
        int flushes;
    } cases[] = {
        {"view transform on", true, 2, 1, true, false, 1},
        {"view transform off", true, 2, 1, false, true, 0},
        {"view transform stays on", true, 2, 1, true, true, 0},
        {"scissor on", true, 3, 11, true, false, 1},
        {"view transform on without the workaround", false, 2, 1, true, false, 0},
    };
    for (const auto& k : cases)
    {
        client.SetWorkaround(42, 0, k.workaround);
        Settle();
        // Both dwords are zeroed in the image and in the last-sent copy, so the one bit of the
        // case is the sole difference. A flush is due when the bit is set in the image but not in
        // the copy: going from on to off or staying on needs none.
        c->Hw.StripsAndFans.Dw[2] = 0;
        c->Hw.StripsAndFans.Dw[3] = 0;
        processor->GetLastSent().Hw.StripsAndFans.Dw[2] = 0;
        processor->GetLastSent().Hw.StripsAndFans.Dw[3] = 0;
        c->Hw.StripsAndFans.Dw[k.dword] = k.image ? 1u << k.bit : 0;
        processor->GetLastSent().Hw.StripsAndFans.Dw[k.dword] = k.shadow ? 1u << k.bit : 0;
        // Cleared after Settle, so the flag checked below comes from the measured bind and not
        // from the settling one.
        c->Gen6.PendingFlush = 0;
        ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline()) << k.what;
        EXPECT_EQ(k.flushes,
                  std::count(recorder->log.begin(), recorder->log.end(), "indirect-state cache flush"))
            << k.what;
        // Checks the effect as well as the call: the override forwards to the real processor,
        // which must have left the flush pending.
        EXPECT_EQ(k.flushes != 0, (c->Gen6.PendingFlush & (1u << G6_PENDING_FLUSH_INDIRECT_STATE_CACHE)) != 0)
            << k.what;
    }
}

TEST_F(Gen6Binding, TheVertexStageHighWaterMarksGrowWithItsDeclarations)
{
    CVertexShader* vs = NewShader<CVertexShader>();
    vs->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    vs->DeclareResource(1, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    c->Api.VertexShader = vs;
    FakeGen6Log().config[FAKE6_VS].urbAllocationSize = 4;
    Settle();
    // The settling bind raised the unset resource mark to the two declarations; the constant-buffer mark,
    // without declarations, stays unset.
    EXPECT_EQ(2u, c->Api.HighestSurfaceSlot[SHADER_TYPE_VERTEX]);
    EXPECT_EQ(0xFFFFFFFFu, c->Api.HighestConstantBufferSlot[SHADER_TYPE_VERTEX]);
    const struct
    {
        const char* what;
        uint32_t stored;
        bool table;
        uint32_t after;
    } cases[] = {
        {"below the declarations", 1, true, 2},
        {"at the declarations", 2, false, 2},
        {"above the declarations (a bound slot)", 4, false, 4},
        {"unset", 0xFFFFFFFFu, true, 2},
    };
    for (const auto& k : cases)
    {
        Clean();
        c->Api.HighestSurfaceSlot[SHADER_TYPE_VERTEX] = k.stored;
        // This change does not itself touch the vertex stage, so a binding table bit in the result
        // comes from the mark having been raised.
        c->Gen6.Gen6DirtyFlags = 1u << G6DIRTY_DEFAULT_PRIMARY_COLOR;
        EXPECT_EQ(k.table, (RuleBits() >> G6_BIND_BINDING_TABLE_VS) & 1) << k.what;
        // Read after RuleBits, because the rule steps are what raise the mark.
        EXPECT_EQ(k.after, c->Api.HighestSurfaceSlot[SHADER_TYPE_VERTEX]) << k.what;
    }
}

TEST_F(Gen6Binding, ResettingTheIndirectStateMarksEverythingForTheNextBind)
{
    Settle();
    processor->ResetIndirectState();
    EXPECT_EQ(~0ull, c->Api.DirtyFlags);
    EXPECT_EQ(kGen6BindPipelineDirtyReset, c->Gen6.BindPipelineDirtyFlags);
    EXPECT_TRUE(processor->IsPipelineDirty());
    // Emptied again so that the kernels entry looked for below can come just from the bind after
    // the reset.
    recorder->log.clear();
    ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
    EXPECT_NE(recorder->log.end(), std::find(recorder->log.begin(), recorder->log.end(), "kernels"));
}

// The draw-time loop's client: counts flushes; no memory to free, no command space.
class CCountingSyncClient : public CDrawSyncClient
{
public:
    void FlushCommandBuffer() override { ++flushes; }
    // Both ways of freeing memory report that nothing was freed, which leaves the command-buffer
    // flush as this client's one answer to a bind that ran out of room.
    bool FreeSystemMemory() override { return false; }
    bool FreeVideoMemory() override { return false; }
    unsigned char* ReserveCommandSpace(unsigned) override { return nullptr; }
    void CommitCommandSpace(unsigned char*, unsigned char*) override {}
    int flushes = 0;
};

TEST_F(Gen6Binding, TheDrawTimeLoopFlushesAfterAFullStreamAndBindsAgain)
{
    processor->ResetDirtyFlags();
    ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
    const Steps whole = recorder->log;
    processor->ResetDirtyFlags();
    recorder->log.clear();
    recorder->failAt = "constants";
    // One failure with the default RETVAL_NO_ROOM: the first pass stops at the constants, the
    // client flushes, and the second pass gets through. With the default of -1 the step would fail
    // in each pass.
    recorder->failTimes = 1;
    // Hides the fixture's member of the same name, which the other tests use to set workarounds,
    // for the rest of this test.
    CCountingSyncClient client;
    bool flushed = false;
    EXPECT_EQ(RETVAL_SUCCESS, BindPipelineWithRetries(*processor, client, flushed));
    EXPECT_TRUE(flushed);
    EXPECT_EQ(1, client.flushes);
    // The first pass up to the constants, then the whole bind again.
    const auto at = std::find(whole.begin(), whole.end(), "constants");
    ASSERT_NE(whole.end(), at);
    Steps expected(whole.begin(), at + 1);
    // The second pass is the complete bind and not the remainder, because the failed one left the
    // dirty words in place. Any step before the constants therefore appears twice.
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(expected, recorder->log);
    EXPECT_EQ(1, c->Gen6.BindSucceeded);
}

} // namespace
} // namespace stateTest
