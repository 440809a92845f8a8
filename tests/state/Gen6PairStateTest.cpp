// The unit states a program pair's bind derived, kept with the pair: two pairs swapped back and forth
// take the kept vertex-element, setup, URB, vertex, geometry, clipper and windower dwords, and every
// input the bind reads, changed between two swaps, gives what the steps derive afresh from the same
// context. The check mode derives each match again on the same context and compares the whole record.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "tests/state/support/Gen6StreamFixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace stateTest
{
namespace
{

using Mode = CGen6PrivateStateProcessor::EPairStateMode;

class Gen6PairState : public Gen6StreamFixture
{
protected:
    struct Pair
    {
        CVertexShader* vs;
        CPixelShader* ps;
    };

    void SetUp() override
    {
        Gen6StreamFixture::SetUp();
        // Pair A: a clip distance out of the vertex stage, a pixel shader that writes depth and no colour
        // (its threads dispatched only while depth is written), a kernel with scratch space and four
        // binding-table entries.
        a.vs = NewShader<CVertexShader>();
        a.vs->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        a.vs->DeclareOutput(1, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
        a.ps = NewShader<CPixelShader>();
        a.ps->DeclareOutput(0, SHADER_USAGE_DEPTH, 0, SHADER_MASK_XYZW);
        // Pair B: position only, two colour outputs, a non-perspective barycentric mode.
        b.vs = NewShader<CVertexShader>();
        b.vs->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        b.ps = NewShader<CPixelShader>();
        b.ps->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        b.ps->DeclareOutput(1, SHADER_USAGE_COLOR, 1, SHADER_MASK_XYZW);
        for (CShader* s : {static_cast<CShader*>(a.vs), static_cast<CShader*>(a.ps), static_cast<CShader*>(b.vs),
                           static_cast<CShader*>(b.ps)})
        {
            ASSERT_EQ(RETVAL_SUCCESS, s->PostCompile());
        }
        processor->ResetDirtyFlags();
        ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
        AfterDraw();
        // The kernels of each pair are made by its first bind, with the stage configuration of then.
        SFakeGen6Config& vs = FakeGen6Log().config[FAKE6_VS];
        SFakeGen6Config& ps = FakeGen6Log().config[FAKE6_PS];
        vs.urbAllocationSize = 8;
        vs.urbReadLength = 2;
        vs.perThreadScratch = 1024;
        ps.computesDepth = true;
        ps.perThreadScratch = 2048;
        ps.bindingTableEntries = 4;
        Bind(a);
        vs.urbAllocationSize = 4;
        vs.urbReadLength = 1;
        vs.perThreadScratch = 0;
        ps.computesDepth = false;
        ps.perThreadScratch = 0;
        ps.bindingTableEntries = 2;
        ps.barycentric[3] = true;
        Bind(b);
    }
    void TearDown() override
    {
        c->Api.VertexShader = nullptr;
        c->Api.PixelShader = nullptr;
        Gen6StreamFixture::TearDown();
    }

    // What a draw's emission does with the words it sends.
    void AfterDraw() const
    {
        for (uint64_t& w : c->Hw.DirectStateDirtyFlags)
        {
            w = 0;
        }
        c->Gen6.PendingFlush = 0;
    }
    // The pair made current (the update's shader bits) and bound, then drawn.
    void Bind(const Pair& p, uint64_t moreApiBits = 0)
    {
        c->Api.VertexShader = p.vs;
        c->Api.PixelShader = p.ps;
        c->Api.DirtyFlags |= Api(DIRTY_VERTEX_SHADER) | Api(DIRTY_PIXEL_SHADER) | moreApiBits;
        ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
        AfterDraw();
    }
    // A bind of the current pair with the words a change set.
    void BindChange()
    {
        ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
        AfterDraw();
    }
    static uint64_t Api(uint32_t bit) { return 1ull << bit; }

    uint64_t Kept() const { return processor->GetKeptPairStateCount(); }
    uint64_t Mismatches() const { return processor->GetPairStateMismatchCount(); }

    Pair a = {};
    Pair b = {};
};

// Each change made while pair B is bound (and bound with it, by the words it sets), then pair A swapped
// back: every match the swaps after it take must be what the steps derive afresh.
TEST_F(Gen6PairState, EveryInputChangedBetweenSwapsGivesTheDerivedState)
{
    struct Case
    {
        const char* what;
        std::function<void()> change; // while pair B is bound; sets the words it would
        std::function<void()> undo;
        bool boundWithB; // the change's words are bound with pair B before the swap
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, [] {}, false},
        {"alpha test on",
         [&] {
             c->Api.BlendStateData.AlphaTestEnable[0] = 1;
             c->Api.DirtyFlags |= Api(DIRTY_BLEND_STATE_DATA);
         },
         [&] {
             c->Api.BlendStateData.AlphaTestEnable[0] = 0;
             c->Api.DirtyFlags |= Api(DIRTY_BLEND_STATE_DATA);
         },
         true},
        {"colour writes off",
         [&] {
             c->Gen6.ColorWriteEnable = 0;
             c->Gen6.Gen6DirtyFlags |= 1u << G6DIRTY_COLOR_WRITE_ENABLE;
         },
         [&] {
             c->Gen6.ColorWriteEnable = 1;
             c->Gen6.Gen6DirtyFlags |= 1u << G6DIRTY_COLOR_WRITE_ENABLE;
         },
         true},
        {"point widths",
         [&] {
             c->Api.PointWidthMin = 2.0f;
             c->Api.PointWidthMax = 9.0f;
             c->Api.DirtyFlags |= Api(DIRTY_POINT_WIDTH);
         },
         [&] {
             c->Api.PointWidthMin = 0.0f;
             c->Api.PointWidthMax = 0.0f;
             c->Api.DirtyFlags |= Api(DIRTY_POINT_WIDTH);
         },
         true},
        {"topology",
         [&] {
             c->Api.PrimitiveTopology = static_cast<PRIMITIVE_TOPOLOGY_TYPE>(2);
             c->Api.DirtyFlags |= Api(DIRTY_PRIMITIVE_TOPOLOGY);
         },
         [&] {
             c->Api.PrimitiveTopology = static_cast<PRIMITIVE_TOPOLOGY_TYPE>(4);
             c->Api.DirtyFlags |= Api(DIRTY_PRIMITIVE_TOPOLOGY);
         },
         true},
        {"a third vertex element",
         [&] {
             SetElement(2, SHADER_USAGE_COLOR);
             c->Api.VertexElements[2].UsageIndex = 1;
             c->Api.DirtyFlags |= Api(DIRTY_VERTEX_ELEMENTS);
         },
         [&] {
             c->Api.VertexElements[2] = {};
             c->Api.HighestVertexElement = 1;
             c->Api.DirtyFlags |= Api(DIRTY_VERTEX_ELEMENTS);
         },
         true},
        {"two-sided colour",
         [&] {
             c->Gen6.TwoSidedColorEnable = 1;
             c->Gen6.Gen6DirtyFlags |= 1u << G6DIRTY_TWO_SIDED_COLOR;
         },
         [&] {
             c->Gen6.TwoSidedColorEnable = 0;
             c->Gen6.Gen6DirtyFlags |= 1u << G6DIRTY_TWO_SIDED_COLOR;
         },
         true},
        {"depth writes on (pair A's threads only)",
         [&] {
             c->Api.DepthStencilStateData.DepthTestEnable = 1;
             c->Api.DepthStencilStateData.DepthTestFunction = static_cast<RENDERSTATE_COMPARE_FUNCTION>(3);
             c->Api.DepthStencilStateData.DepthWriteEnable = 1;
             c->Api.DirtyFlags |= Api(DIRTY_DEPTH_STENCIL_STATE_DATA);
         },
         [&] {
             c->Api.DepthStencilStateData = {};
             c->Api.DirtyFlags |= Api(DIRTY_DEPTH_STENCIL_STATE_DATA);
         },
         true},
        {"four samples",
         [&] {
             c->Gen6.SampleCount = 4;
             c->Gen6.Gen6DirtyFlags |= 1u << G6DIRTY_MULTISAMPLE_ENABLE;
         },
         [&] {
             c->Gen6.SampleCount = 1;
             c->Gen6.Gen6DirtyFlags |= 1u << G6DIRTY_MULTISAMPLE_ENABLE;
         },
         true},
        {"the vertex-cache workaround", [&] { client.SetWorkaround(15, 5); }, [&] { client.ClearWorkarounds(); },
         false},
        {"the windower scratch workaround", [&] { client.SetWorkaround(12, 4); }, [&] { client.ClearWorkarounds(); },
         false},
        {"the alpha-to-coverage workaround",
         [&] {
             c->Api.BlendStateData.AlphaToCoverageEnable = 1;
             c->Api.DirtyFlags |= Api(DIRTY_BLEND_STATE_DATA);
             client.SetWorkaround(22, 4);
         },
         [&] {
             c->Api.BlendStateData.AlphaToCoverageEnable = 0;
             c->Api.DirtyFlags |= Api(DIRTY_BLEND_STATE_DATA);
             client.ClearWorkarounds();
         },
         true},
        {"a clipper dword written in between", [&] { c->Hw.Clipper.Dw[1] |= 1u << 20; }, [] {}, false},
        {"a windower dword written in between", [&] { c->Hw.Windower.Dw[5] |= 1u << 22; }, [] {}, false},
        {"a vertex-shader dword written in between", [&] { c->Hw.VertexShader.Dw[5] ^= 1u << 1; }, [] {}, false},
        {"an element dword written in between", [&] { c->Hw.VertexElements.Dw[1] ^= 1u << 4; }, [] {}, false},
        {"a setup dword written in between", [&] { c->Hw.StripsAndFans.Dw[9] |= 0x3u << 9; }, [] {}, false},
        {"another command left marked", [&] { c->Hw.DirectStateDirtyFlags[0] = 1ull << G6_D0_CLIPPER; }, [] {}, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        processor->SetPairStateMode(Mode::Verify);
        const uint64_t mismatches = Mismatches();
        Bind(a);
        Bind(b);
        const uint64_t kept = Kept();
        Bind(a);
        Bind(b);
        EXPECT_LT(kept, Kept()) << "unchanged swaps take kept state";
        k.change();
        if (k.boundWithB)
        {
            BindChange();
        }
        else
        {
            c->Api.VertexShader = a.vs;
            c->Api.PixelShader = a.ps;
            c->Api.DirtyFlags |= Api(DIRTY_VERTEX_SHADER) | Api(DIRTY_PIXEL_SHADER);
            ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
            AfterDraw();
        }
        for (int swap = 0; swap < 3; ++swap)
        {
            Bind(a);
            Bind(b);
        }
        EXPECT_EQ(mismatches, Mismatches()) << "a kept state differs from the derived one";
        k.undo();
        BindChange();
    }
}

// Two records in one processor: the swaps of one never take what the other's swaps kept. The second
// record writes no colour, which only pair B's threads follow; its pairs are bound last, and the first
// record's swaps (the shader bits alone) must derive their own state.
TEST_F(Gen6PairState, AnotherRecordKeepsItsOwnState)
{
    SGen6StateProcessorContext* first = c;
    HANDLE_TYPE second = processor->CreateSWStateContext();
    ASSERT_NE(nullptr, second);
    ASSERT_TRUE(processor->SetSWStateContext(second));
    c = processor->GetGen6Context();
    processor->SetPairStateMode(Mode::Verify);
    c->Gen6.ColorWriteEnable = 0;
    processor->ResetDirtyFlags();
    ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
    AfterDraw();
    for (int swap = 0; swap < 2; ++swap)
    {
        Bind(a);
        Bind(b);
    }
    ASSERT_TRUE(processor->SetSWStateContext(first));
    c = first;
    const uint64_t mismatches = Mismatches();
    for (int swap = 0; swap < 2; ++swap)
    {
        Bind(a);
        Bind(b);
    }
    EXPECT_EQ(mismatches, Mismatches()) << "a record took the other record's kept state";
    c->Api.VertexShader = nullptr;
    c->Api.PixelShader = nullptr;
    ASSERT_TRUE(processor->SetSWStateContext(second));
    processor->GetGen6Context()->Api.VertexShader = nullptr;
    processor->GetGen6Context()->Api.PixelShader = nullptr;
    ASSERT_TRUE(processor->SetSWStateContext(first));
    processor->DeleteSWStateContext(second);
}

// Swapped back and forth many times, every swap after the first two takes the kept state, and the whole
// record matches the steps run afresh after each; with the table off none is taken.
TEST_F(Gen6PairState, ManySwapsTakeTheKeptStateEveryTime)
{
    processor->SetPairStateMode(Mode::Verify);
    Bind(a);
    Bind(b);
    for (int swap = 0; swap < 64; ++swap)
    {
        const uint64_t kept = Kept();
        Bind(swap % 2 == 0 ? a : b);
        EXPECT_LT(kept, Kept()) << "swap " << swap;
    }
    EXPECT_EQ(0u, Mismatches());

    processor->SetPairStateMode(Mode::Off);
    const uint64_t kept = Kept();
    for (int swap = 0; swap < 8; ++swap)
    {
        Bind(swap % 2 == 0 ? a : b);
    }
    EXPECT_EQ(kept, Kept());
}

// The table on and off leave the same record after the same binds from the same record.
TEST_F(Gen6PairState, TheTableOnAndOffLeaveTheSameRecord)
{
    std::vector<uint8_t> start(sizeof(*c));
    std::memcpy(start.data(), c, sizeof(*c));
    const auto run = [&](Mode mode) {
        std::memcpy(c, start.data(), sizeof(*c));
        processor->SetPairStateMode(mode);
        std::vector<std::vector<uint8_t>> records;
        for (int swap = 0; swap < 6; ++swap)
        {
            Bind(swap % 2 == 0 ? a : b);
            // The stream pointers differ from run to run; the unit-state words the table keeps do not.
            std::vector<uint8_t> words;
            const auto put = [&](const void* p, size_t n) {
                words.insert(words.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
            };
            put(c->Hw.VertexElements.Dw, sizeof(c->Hw.VertexElements.Dw));
            put(c->Hw.StripsAndFans.Dw, sizeof(c->Hw.StripsAndFans.Dw));
            put(c->Hw.UrbState.Dw, sizeof(c->Hw.UrbState.Dw));
            put(c->Hw.VertexShader.Dw, sizeof(c->Hw.VertexShader.Dw));
            put(c->Hw.GeometryShader.Dw, sizeof(c->Hw.GeometryShader.Dw));
            put(c->Hw.Clipper.Dw, sizeof(c->Hw.Clipper.Dw));
            put(c->Hw.Windower.Dw, sizeof(c->Hw.Windower.Dw));
            put(&c->Gen6.VertexShaderThreads, 3 * sizeof(uint32_t));
            records.push_back(words);
        }
        return records;
    };
    const auto off = run(Mode::Off);
    const uint64_t kept = Kept();
    const auto on = run(Mode::On);
    EXPECT_LT(kept, Kept());
    ASSERT_EQ(off.size(), on.size());
    for (size_t i = 0; i < off.size(); ++i)
    {
        EXPECT_TRUE(off[i] == on[i]) << "bind " << i;
    }
    // The two pairs' windower states differ: the table is not handing one pair's state to the other.
    EXPECT_FALSE(on[0] == on[1]);
}

// The input generation: a bind with the shader bits alone keeps it; any other API or generation 6 bit,
// and a reset of the indirect state move it.
TEST_F(Gen6PairState, TheInputGenerationMovesWithEveryOtherWord)
{
    const struct
    {
        const char* what;
        uint64_t api;
        uint32_t gen6;
        bool moves;
    } cases[] = {
        {"the shader bits", Api(DIRTY_VERTEX_SHADER) | Api(DIRTY_PIXEL_SHADER), 0, false},
        {"the geometry and domain bits", Api(DIRTY_GEOMETRY_SHADER) | Api(DIRTY_DOMAIN_SHADER), 0, false},
        {"pixel samplers", Api(DIRTY_SAMPLER_STATES + 4), 0, true},
        {"pixel surfaces", Api(DIRTY_SURFACE_STATES + 4), 0, true},
        {"colour buffers", Api(DIRTY_COLOR_BUFFERS), 0, true},
        {"constant buffers", Api(DIRTY_CONSTANT_BUFFERS), 0, true},
        {"vertex buffers", Api(DIRTY_VERTEX_BUFFERS), 0, true},
        {"blend data", Api(DIRTY_BLEND_STATE_DATA), 0, true},
        {"depth-stencil data", Api(DIRTY_DEPTH_STENCIL_STATE_DATA), 0, true},
        {"the last API bit", 1ull << 63, 0, true},
        {"a generation 6 bit", 0, 1u << G6DIRTY_FOG_ENABLE, true},
        {"the last generation 6 bit", 0, 1u << 31, true},
    };
    for (const auto& k : cases)
    {
        const uint64_t before = processor->GetPairInputGeneration();
        c->Api.DirtyFlags |= k.api;
        c->Gen6.Gen6DirtyFlags |= k.gen6;
        (void)processor->BindPipeline();
        AfterDraw();
        EXPECT_EQ(k.moves, processor->GetPairInputGeneration() != before) << k.what;
        processor->ResetDirtyFlags();
        (void)processor->BindPipeline();
        AfterDraw();
    }
    uint64_t before = processor->GetPairInputGeneration();
    processor->ResetIndirectState();
    EXPECT_NE(before, processor->GetPairInputGeneration()) << "reset";
}

} // namespace
} // namespace stateTest
