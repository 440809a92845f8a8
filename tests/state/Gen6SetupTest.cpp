// The generation 6 strips-and-fans setup: pixel-shader inputs matched to the previous stage's output slots,
// two-sided colour, constant colours, the appended fog attribute, the output count's register write and
// the state without a pixel shader.
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{


struct SAttribute
{
    uint32_t source, swizzle, constant, overrides;
    bool operator==(const SAttribute& o) const
    {
        return source == o.source && swizzle == o.swizzle && constant == o.constant && overrides == o.overrides;
    }
};
std::ostream& operator<<(std::ostream& os, const SAttribute& a)
{
    return os << "{source " << a.source << ", swizzle " << a.swizzle << ", constant " << a.constant << ", overrides "
              << a.overrides << "}";
}

class Gen6Setup : public Gen6DerivedStateFixture
{
protected:
    SAttribute Attribute(unsigned j) const
    {
        const uint32_t e = (c->Hw.StripsAndFans.Dw[8 + j / 2] >> ((j % 2) * 16)) & 0xFFFFu;
        return {DwordField(e, 4, 0), DwordField(e, 7, 6), DwordField(e, 10, 9), DwordField(e, 15, 12)};
    }
    uint32_t Outputs() const { return DwordField(c->Hw.StripsAndFans.Dw[1], 27, 22); }
    uint32_t ReadLength() const { return DwordField(c->Hw.StripsAndFans.Dw[1], 15, 11); }
    // A vertex shader writing the given usages, one output register each, from register 0.
    CVertexShader* VertexShaderWriting(std::vector<SHADER_USAGE> usages)
    {
        CVertexShader* vs = NewShader<CVertexShader>();
        for (unsigned r = 0; r < usages.size(); ++r)
        {
            vs->DeclareOutput(r, usages[r], 0, SHADER_MASK_XYZW);
        }
        c->Api.VertexShader = vs;
        return vs;
    }
    // A pixel shader reading the given usages at the given registers.
    CPixelShader* PixelShaderReading(std::vector<std::pair<unsigned, unsigned>> inputs)
    {
        CPixelShader* ps = NewShader<CPixelShader>();
        for (const auto& [reg, usage] : inputs)
        {
            DeclareInput(ps, reg, usage, 0);
        }
        c->Api.PixelShader = ps;
        return ps;
    }
};

TEST_F(Gen6Setup, InputsAreMatchedByRegisterBehindThePosition)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_TEXCOORD});
    PixelShaderReading({{1, SHADER_USAGE_COLOR}, {2, SHADER_USAGE_TEXCOORD}});
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
    EXPECT_EQ((SAttribute{1, 0, 0, 0}), Attribute(0));
    EXPECT_EQ((SAttribute{2, 0, 0, 0}), Attribute(1));
    EXPECT_EQ((SAttribute{2, 0, 0, 0}), Attribute(2)) << "unused attributes read their own slot";
    EXPECT_EQ(2u, Outputs());
    EXPECT_EQ(2u, DwordField(c->Hw.Windower.Dw[6], 25, 20));
    EXPECT_EQ(2u, ReadLength()) << "slots 0 to 2, two per row";
    EXPECT_EQ(1u, DwordField(c->Hw.StripsAndFans.Dw[1], 9, 4)) << "past the vertex header";
    EXPECT_EQ(1u, DwordField(c->Hw.StripsAndFans.Dw[1], 21, 21));
}

// A pair with fewer inputs after one with overrides, swizzles and constants everywhere: every attribute
// past the count reads its own slot again, with nothing of the earlier pair left.
TEST_F(Gen6Setup, AttributesPastTheCountLoseTheEarlierPairsFields)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_TEXCOORD});
    PixelShaderReading({{1, SHADER_USAGE_COLOR}, {2, SHADER_USAGE_TEXCOORD}});
    for (unsigned d = 8; d < 16; ++d)
    {
        c->Hw.StripsAndFans.Dw[d] = 0xFFFFFFFFu;
    }
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
    ASSERT_EQ(2u, Outputs());
    for (unsigned j = 0; j < 2; ++j)
    {
        // A used attribute without overrides: the constant source is not read, so only the rest counts.
        SCOPED_TRACE(j);
        const SAttribute a = Attribute(j);
        EXPECT_EQ((SAttribute{j + 1, 0, a.constant, 0}), a);
    }
    for (unsigned j = 2; j < 16; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_EQ((SAttribute{j, 0, 0, 0}), Attribute(j));
    }
}

TEST_F(Gen6Setup, TwoSidedColourCountsTheBackColourAndSwizzles)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_BACK_COLOR, SHADER_USAGE_TEXCOORD});
    PixelShaderReading({{1, SHADER_USAGE_COLOR}, {3, SHADER_USAGE_TEXCOORD}});
    c->Gen6.TwoSidedColorEnable = 1;
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
    EXPECT_EQ((SAttribute{1, 1, 0, 0}), Attribute(0));
    EXPECT_EQ((SAttribute{3, 0, 0, 0}), Attribute(1));
}

TEST_F(Gen6Setup, AnOverriddenWhitePrimaryColourIsTheConstantOne)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_TEXCOORD});
    PixelShaderReading({{1, SHADER_USAGE_COLOR}, {2, SHADER_USAGE_TEXCOORD}});
    struct Case
    {
        float colour;
        uint32_t constant;
    };
    c->Gen6.DefaultPrimaryColorOverride = 1;
    for (const Case& k : {Case{1.0f, 2}, Case{0.0f, 0}, Case{0.5f, 1}})
    {
        SCOPED_TRACE(k.colour);
        c->Gen6.DefaultPrimaryColor = SColor{k.colour, k.colour, k.colour, k.colour};
        ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
        EXPECT_EQ(k.constant, Attribute(0).constant);
        EXPECT_EQ(0xFu, Attribute(0).overrides);
        EXPECT_EQ((SAttribute{2, 0, 0, 0}), Attribute(1)) << "the texture coordinate keeps its slot";
    }
}

TEST_F(Gen6Setup, FogWithoutAFogOutputReadsTheSecondaryColourSlot)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_SECONDARY_COLOR});
    PixelShaderReading({{1, SHADER_USAGE_COLOR}});
    c->Gen6.FogEnable = 1;
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
    EXPECT_EQ(2u, Outputs());
    EXPECT_EQ((SAttribute{2, 0, 0, 0}), Attribute(1));
    // A pixel shader that reads fog itself gets nothing appended.
    PixelShaderReading({{1, SHADER_USAGE_COLOR}, {2, SHADER_USAGE_FOG_COORD}});
    processor->SetStripsFansState();
    EXPECT_EQ(2u, Outputs());
}

TEST_F(Gen6Setup, CrossingSixteenOutputsWritesTheRegisterAndStalls)
{
    struct Case
    {
        unsigned from, to;
        bool write;
    };
    for (const Case& k : {Case{16, 17, true}, Case{17, 18, false}, Case{17, 16, true}, Case{3, 16, false}})
    {
        SCOPED_TRACE(testing::Message() << k.from << " to " << k.to);
        processor->SetStripsFansNumberOfSFOutputAttributes(k.from);
        Clean();
        c->Gen6.PendingFlush = 0;
        processor->SetStripsFansNumberOfSFOutputAttributes(k.to);
        EXPECT_EQ(k.to, Outputs());
        EXPECT_EQ(k.write, (Direct0() & Bit(42)) != 0);
        EXPECT_EQ(k.write, ((c->Gen6.PendingFlush >> G6_PENDING_COMMAND_STREAMER_STALL) & 1u) != 0);
        EXPECT_EQ(Bit(29), Direct0() & Bit(29));
    }
    processor->SetStripsFansNumberOfSFOutputAttributes(17);
    Clean();
    processor->SetStripsFansNumberOfSFOutputAttributes(16);
    processor->SetStripsFansNumberOfSFOutputAttributes(16);
    processor->SetStripsFansNumberOfSFOutputAttributes(33);
    EXPECT_EQ(16u, Outputs());
    EXPECT_EQ(Bit(29) | Bit(42), Direct0()) << "only the first call changed the count";
}

TEST_F(Gen6Setup, WithoutAPixelShaderOneAttributeOfOneRow)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR});
    c->Hw.StripsAndFans.Dw[1] = 0;
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
    EXPECT_EQ(1u, Outputs());
    EXPECT_EQ(1u, ReadLength());
    EXPECT_EQ(1u, DwordField(c->Hw.Windower.Dw[6], 25, 20));
}

// Without a vertex shader the fetched elements are the entry: the vertex header, the position (once, as
// the header's element 1), then the other enabled API elements in order. Past the header row (read
// offset 1) the first slot read is the first element that is not the position: a pixel input fed by API
// element i takes the slot of the non-position elements before it, as the clear processor's copy layout
// (position, texture coordinate) and the fog search need.
TEST_F(Gen6Setup, WithoutAVertexShaderTheElementsAfterThePositionAreTheSlots)
{
    c->Api.VertexShader = nullptr;
    for (SVertexElement& e : c->Api.VertexElements)
        e = SVertexElement{};
    c->Api.VertexElements[0] = SVertexElement{SHADER_USAGE_POSITION, 0, SURFACE_FORMAT(5), 0, 0, 1};
    c->Api.VertexElements[1] = SVertexElement{SHADER_USAGE_TEXCOORD, 0, SURFACE_FORMAT(5), 0, 16, 1};
    c->Api.VertexElements[2] = SVertexElement{SHADER_USAGE_COLOR, 0, SURFACE_FORMAT(5), 0, 32, 1};
    PixelShaderReading({{1, SHADER_USAGE_TEXCOORD}, {2, SHADER_USAGE_COLOR}});
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
    EXPECT_EQ(1u, DwordField(c->Hw.StripsAndFans.Dw[1], 9, 4)) << "past the vertex header row";
    EXPECT_EQ((SAttribute{0, 0, 0, 0}), Attribute(0)) << "the texture coordinate, first slot after the position";
    EXPECT_EQ((SAttribute{1, 0, 0, 0}), Attribute(1)) << "the colour after it";
}

TEST_F(Gen6Setup, ClipDistancesMoveTheReadOffsetPastThem)
{
    CVertexShader* vs = VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_CLIP_DISTANCE});
    ASSERT_EQ(RETVAL_SUCCESS, vs->PostCompile());
    ASSERT_TRUE(vs->HasClipCullDistances());
    processor->SetStripsFansState();
    EXPECT_EQ(2u, DwordField(c->Hw.StripsAndFans.Dw[1], 9, 4));
}

TEST_F(Gen6Setup, ConstantInterpolationNumbersTheAttributeInputs)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_TEXCOORD});
    CPixelShader* ps = PixelShaderReading({{0, SHADER_USAGE_POSITION}, {1, SHADER_USAGE_COLOR}, {2, SHADER_USAGE_TEXCOORD}});
    ps->GetInputDeclarations()->SetInterpolationMode(1, 1); // the default colour mode
    ps->GetInputDeclarations()->SetInterpolationMode(2, 2); // constant
    c->Hw.StripsAndFans.Dw[17] = 0xFFFFFFFFu;
    for (uint32_t colourMode : {0u, 2u})
    {
        SCOPED_TRACE(colourMode);
        c->Gen6.DefaultColorInterpolationMode = colourMode;
        processor->SetStripsFansState();
        EXPECT_EQ((colourMode == 2 ? 1u : 0u) | 2u, c->Hw.StripsAndFans.Dw[17]);
    }
}

TEST_F(Gen6Setup, PointSpritesFollowTheUnitThroughTheBinding)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_TEXCOORD, SHADER_USAGE_TEXCOORD});
    CPixelShader* ps = NewShader<CPixelShader>();
    ps->DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_MODE(0));
    ps->DeclareInput(1, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW, SHADER_INTERPOLATION_MODE(0));
    c->Api.PixelShader = ps;
    c->Api.PrimitiveTopology = 1;
    struct Case
    {
        bool binding;
        uint32_t sprites;
    };
    c->Gen6.PointSpriteEnable[1] = 1;
    for (const Case& k : {Case{false, 0x2}, Case{true, 0x1}})
    {
        SCOPED_TRACE(k.binding);
        // With the binding, unit 0's coordinate comes from unit 1 and the other way round.
        c->Api.TextureCoordinateBindingEnable = k.binding ? 1 : 0;
        c->Gen6.TextureCoordinateBinding[0] = 1;
        c->Gen6.TextureCoordinateBinding[1] = 0;
        processor->SetStripsFansState();
        EXPECT_EQ(k.sprites, c->Hw.StripsAndFans.Dw[16]);
    }
    // Not drawing points: no sprite bits at all.
    c->Api.PrimitiveTopology = 4;
    processor->SetStripsFansState();
    EXPECT_EQ(0u, c->Hw.StripsAndFans.Dw[16]);
}

TEST_F(Gen6Setup, WrapShortestTakesTheUnitsFlagsForTheCoordinateComponents)
{
    VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_TEXCOORD});
    CPixelShader* ps = NewShader<CPixelShader>();
    ps->DeclareInput(1, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_MODE(0));
    ps->DeclareInput(2, SHADER_USAGE_TEXCOORD, 2, SHADER_MASK_XYZW, SHADER_INTERPOLATION_MODE(0));
    c->Api.PixelShader = ps;
    c->Gen6.TextureCoordinateWrapShortest[2] = 0x5; // s and r
    c->Gen6.TextureCoordinateWrapShortest[0] = 0x7; // the colour's usage index is no unit of a coordinate
    c->Hw.StripsAndFans.Dw[18] = 0xFFFFFFFFu;
    c->Gen6.Gen6DirtyFlags = 0;
    processor->SetStripsFansState();
    EXPECT_EQ(0xFFFFFFFFu, c->Hw.StripsAndFans.Dw[18]) << "only a wrap-shortest change rebuilds the masks";
    c->Gen6.Gen6DirtyFlags = 1u << G6DIRTY_TEXTURE_COORDINATE_WRAP_SHORTEST;
    processor->SetStripsFansState();
    EXPECT_EQ(0x5u << 4, c->Hw.StripsAndFans.Dw[18]) << "the second declared input, attribute 1";
}

// A program pair swapped back in takes the setup it derived before, as long as nothing the step reads
// changed. Each input below, changed while the other pair is bound, must give on the swap back what
// the step derives afresh from the same state (the context copied and the derivation run again); so
// must every swap before it.
TEST_F(Gen6Setup, SwappedBackPairFollowsEveryInputOfTheSetup)
{
    CVertexShader* vsA = VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_COLOR, SHADER_USAGE_BACK_COLOR,
                                              SHADER_USAGE_SECONDARY_COLOR, SHADER_USAGE_TEXCOORD});
    CPixelShader* psA = PixelShaderReading({{1, SHADER_USAGE_COLOR}, {4, SHADER_USAGE_TEXCOORD}});
    CVertexShader* vsB = VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_TEXCOORD});
    CPixelShader* psB = PixelShaderReading({{1, SHADER_USAGE_TEXCOORD}});
    CVertexShader* vsC = VertexShaderWriting({SHADER_USAGE_POSITION, SHADER_USAGE_TEXCOORD, SHADER_USAGE_COLOR});
    // Seventeen attributes: a swap between it and the one-attribute pair crosses sixteen, which stalls.
    std::vector<std::pair<unsigned, unsigned>> seventeen;
    for (unsigned r = 1; r <= 17; ++r)
    {
        seventeen.push_back({r, SHADER_USAGE_TEXCOORD});
    }
    CPixelShader* psWide = PixelShaderReading(seventeen);
    struct SOutputs
    {
        std::vector<uint32_t> setup;
        uint32_t windower;
        uint64_t direct;
        uint64_t pipeControl;
        uint32_t flushes;
        bool operator==(const SOutputs& o) const
        {
            return setup == o.setup && windower == o.windower && direct == o.direct &&
                   pipeControl == o.pipeControl && flushes == o.flushes;
        }
        bool operator!=(const SOutputs& o) const { return !(*this == o); }
    };
    const auto read = [&] {
        return SOutputs{std::vector<uint32_t>(std::begin(c->Hw.StripsAndFans.Dw), std::end(c->Hw.StripsAndFans.Dw)),
                        c->Hw.Windower.Dw[6], Direct0(), c->Hw.DirectStateDirtyFlags[2], c->Gen6.PendingFlush};
    };
    const auto bind = [&](CVertexShader* vs, CPixelShader* ps) {
        c->Api.VertexShader = vs;
        c->Api.PixelShader = ps;
    };
    // The step as the binding runs it, and the same step derived afresh from the same state.
    const auto step = [&] {
        std::vector<uint8_t> saved(sizeof(*c));
        std::memcpy(saved.data(), c, sizeof(*c));
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetStripsFansState());
        const SOutputs taken = read();
        std::vector<uint8_t> after(sizeof(*c));
        std::memcpy(after.data(), c, sizeof(*c));
        std::memcpy(c, saved.data(), sizeof(*c));
        EXPECT_EQ(RETVAL_SUCCESS, derived->DeriveSetupAfresh());
        const SOutputs fresh = read();
        std::memcpy(c, after.data(), sizeof(*c));
        return std::make_pair(taken, fresh);
    };
    const auto warm = [&] {
        const auto [taken, fresh] = step();
        EXPECT_TRUE(taken == fresh) << "a swap with nothing changed";
        return taken;
    };
    const auto base = [&] {
        c->Api.PrimitiveTopology = 4;
        c->Api.TextureCoordinateBindingEnable = 0;
        c->Gen6 = SGen6SoftwareState{};
        for (uint32_t u = 0; u < kGen6TextureUnitCount; ++u)
        {
            c->Gen6.TextureCoordinateBinding[u] = u;
        }
        c->Gen6.SampleCount = 1;
        std::memset(c->Api.VertexElements, 0, sizeof(c->Api.VertexElements));
        std::memset(c->Hw.StripsAndFans.Dw, 0, sizeof(c->Hw.StripsAndFans.Dw));
        Clean();
        c->Gen6.DefaultPrimaryColor = SColor{1.0f, 1.0f, 1.0f, 1.0f};
    };
    struct Case
    {
        const char* what;
        std::function<void()> prepare; // on top of the base, before the pairs are first bound
        std::function<void()> change;  // while the other pair is bound
    };
    const auto none = [] {};
    const Case cases[] = {
        {"two-sided colour", none, [&] { c->Gen6.TwoSidedColorEnable = 1; }},
        {"the primary colour overridden", none, [&] { c->Gen6.DefaultPrimaryColorOverride = 1; }},
        {"the overriding primary colour", [&] { c->Gen6.DefaultPrimaryColorOverride = 1; },
         [&] { c->Gen6.DefaultPrimaryColor = SColor{0.0f, 0.0f, 0.0f, 0.0f}; }},
        {"fog on", none, [&] { c->Gen6.FogEnable = 1; }},
        {"points drawn", [&] { c->Gen6.PointSpriteEnable[0] = 1; }, [&] { c->Api.PrimitiveTopology = 1; }},
        {"a sprite unit", [&] { c->Api.PrimitiveTopology = 1; }, [&] { c->Gen6.PointSpriteEnable[0] = 1; }},
        {"the coordinate binding on", [&] { c->Gen6.TextureCoordinateBinding[0] = 1; },
         [&] { c->Api.TextureCoordinateBindingEnable = 1; }},
        {"a coordinate bound to another unit", [&] { c->Api.TextureCoordinateBindingEnable = 1; },
         [&] { c->Gen6.TextureCoordinateBinding[0] = 1; }},
        {"the wrap-shortest change bit",
         [&] { c->Gen6.TextureCoordinateWrapShortest[0] = 0x3; },
         [&] { c->Gen6.Gen6DirtyFlags = 1u << G6DIRTY_TEXTURE_COORDINATE_WRAP_SHORTEST; }},
        {"a wrap-shortest unit",
         [&] { c->Gen6.Gen6DirtyFlags = 1u << G6DIRTY_TEXTURE_COORDINATE_WRAP_SHORTEST; },
         [&] { c->Gen6.TextureCoordinateWrapShortest[0] = 0x3; }},
        {"the second multisample enable", none, [&] { c->Gen6.MultisampleEnable[1] = 1; }},
        {"four samples", [&] { c->Gen6.MultisampleEnable[0] = 1; }, [&] { c->Gen6.SampleCount = 4; }},
        {"a clip-distance vertex element", none, [&] { c->Api.VertexElements[0].Usage = 19; }},
        {"another vertex shader in the pair", none, [&] { vsA = vsC; }},
        {"an input declared in the pixel shader", none,
         [&] { DeclareInput(psA, 6, SHADER_USAGE_SECONDARY_COLOR, 0); }},
        {"the setup dwords written in between", none, [&] { c->Hw.StripsAndFans.Dw[18] = 0xFFFFFFFFu; }},
        {"fog past sixteen attributes", [&] { psA = psWide; }, [&] { c->Gen6.FogEnable = 1; }},
        // What other steps marked before this one: kept, not replaced by what the entry recorded.
        {"another command marked", none, [&] { c->Hw.DirectStateDirtyFlags[0] = Bit(G6_D0_VERTEX_ELEMENTS); }},
        {"a pipe control marked", none, [&] { c->Hw.DirectStateDirtyFlags[2] = Bit(G6_D2_PIPE_CONTROL); }},
        {"a flush requested", none, [&] { c->Gen6.PendingFlush = 1u << G6_PENDING_DEPTH_STALL; }},
        {"another windower field", none, [&] { c->Hw.Windower.Dw[6] ^= 1u; }},
    };
    // The dirty words and the flush requests a draw sends and clears.
    const auto afterDraw = [&] {
        c->Hw.DirectStateDirtyFlags[0] = 0;
        c->Hw.DirectStateDirtyFlags[2] = 0;
        c->Gen6.PendingFlush = 0;
    };
    CVertexShader* const firstVs = vsA;
    CPixelShader* const firstPs = psA;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        vsA = firstVs;
        psA = firstPs;
        processor->ForgetSetupDerivations();
        base();
        k.prepare();
        SOutputs before;
        // Each bind starts as after a draw.
        for (int swap = 0; swap < 2; ++swap)
        {
            afterDraw();
            bind(vsA, psA);
            before = warm();
            afterDraw();
            bind(vsB, psB);
            warm();
        }
        afterDraw();
        k.change();
        bind(vsA, psA);
        const auto [taken, fresh] = step();
        EXPECT_TRUE(taken == fresh) << "the swap back kept what the changed input no longer gives";
        EXPECT_TRUE(fresh != before) << "the change moves the setup";
    }
}

} // namespace
} // namespace stateTest
