// The generation 6 blend, depth-stencil and colour-calculator binding steps on a context whose bind bits,
// sample count and kernel entries the test sets: blend factors of colour buffers without alpha, alpha to
// coverage replaced by an alpha test, the output-mask kernel, dual-source blending in the windower,
// stencil cleared for depth formats without it, the multisample depth-test forcing, and the alpha
// reference in float and integer form.
#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/state/StateObjects.h"
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{

using Gen6ColorCalculator = Gen6DerivedStateFixture;

// API blend factors and the hardware codes they convert to.
constexpr uint32_t kDestinationAlpha = 6;        // 4
constexpr uint32_t kInverseDestinationAlpha = 7; // 20
constexpr uint32_t kSourceAlphaSaturate = 10;    // 6
constexpr uint32_t kSecondSourceColor = 15;      // 9
constexpr uint32_t kInverseSecondSource = 17;    // 10
constexpr uint32_t kSecondSourceAlpha = 16;      // 25

// Holds the four 5-bit factor codes of one entry, so a test compares them in one step.
// Initialisers follow the member order: colour source, colour destination, alpha source, alpha
// destination.
struct SFactors
{
    uint32_t colourSource, colourDestination, alphaSource, alphaDestination;
    bool operator==(const SFactors& o) const
    {
        return colourSource == o.colourSource && colourDestination == o.colourDestination &&
               alphaSource == o.alphaSource && alphaDestination == o.alphaDestination;
    }
};
// GoogleTest prints the operands of a failed EXPECT_EQ through this operator; without it the four
// codes would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const SFactors& f)
{
    return os << "(" << f.colourSource << ", " << f.colourDestination << ", " << f.alphaSource << ", "
              << f.alphaDestination << ")";
}

// Cuts the factors out of the entry's first dword: bits 5-9 and 0-4 for colour source and
// destination, 20-24 and 15-19 for alpha. For example 0x620094 gives (4, 20, 6, 4).
SFactors FactorsOf(const G6HDL::SBlendStateEntry& e)
{
    const uint32_t d0 = e.Dw[0];
    return {(d0 >> 5) & 31u, d0 & 31u, (d0 >> 20) & 31u, (d0 >> 15) & 31u};
}

class Gen6BlendBinding : public Gen6ColorCalculator
{
protected:
    // This override hides the base SetUp from GoogleTest, so it must call it itself. One sample is
    // the starting point because the replacement of alpha to coverage depends on the sample count.
    void SetUp() override
    {
        Gen6ColorCalculator::SetUp();
        CBlendState::InitBlendStateData(c->Api.BlendStateData);
        c->Gen6.SampleCount = 1;
    }
    // Raises the step's own bind bit on top of whatever is already set. Tests that check which
    // flags the step raises therefore call Clean() first.
    RETVAL Bind()
    {
        c->Gen6.BindPipelineDirtyFlags |= Bit(G6_BIND_BLEND_STATE);
        return processor->BindBlendState();
    }
    // Reads one bit of an entry's second dword. The tests below use bits 31 and 29, which follow
    // alpha to coverage, and bit 16, the alpha test enable; the test function sits in bits 13-15.
    uint32_t D1Bit(unsigned entry, unsigned bit) const { return (c->Hw.BlendState[entry].Dw[1] >> bit) & 1u; }
};

// Gives entries 0 and 1 the same API factors and lets only the colour buffer format differ, so a
// difference in the encoded factors comes from the format.
TEST_F(Gen6BlendBinding, ColourBuffersWithoutAlphaBlendWithOneAndZero)
{
    SBlendStateStateData& d = c->Api.BlendStateData;
    for (unsigned k = 0; k < 2; ++k)
    {
        d.SourceColorFactor[k] = kDestinationAlpha;
        d.DestinationColorFactor[k] = kInverseDestinationAlpha;
        d.SourceAlphaFactor[k] = kSourceAlphaSaturate;
        d.DestinationAlphaFactor[k] = kDestinationAlpha;
    }
    c->Api.ColorBufferStates[0] = View(90, 64, 64);
    c->Api.ColorBufferStates[1] = View(80, 64, 64);
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    // A buffer without alpha reads destination alpha as one: destination alpha becomes one (1),
    // its inverse becomes zero (17), and the saturate factor, min(As, 1 - Ad), becomes zero too.
    EXPECT_EQ((SFactors{1, 17, 17, 1}), FactorsOf(c->Hw.BlendState[0]));
    // The second buffer's format has alpha, so the factors 6, 7, 10 and 6 get their plain
    // conversions 4, 20, 6 and 4.
    EXPECT_EQ((SFactors{4, 20, 6, 4}), FactorsOf(c->Hw.BlendState[1]));
    EXPECT_EQ(Bit(G6_ID0_BLEND_STATE), c->Hw.IndirectStateDirtyFlags[0]);

    // Without its bind bit the step leaves the image alone.
    c->Hw.BlendState[0].Dw[0] = 0;
    // Drops the bind bit and the dirty words of the first run. The zeroed dword then acts as a
    // marker: a step that still ran would write nonzero factors over it.
    Clean();
    EXPECT_EQ(RETVAL_SUCCESS, processor->BindBlendState());
    EXPECT_EQ(0u, c->Hw.BlendState[0].Dw[0]);
    EXPECT_EQ(0u, c->Hw.IndirectStateDirtyFlags[0]);
}

// Runs the same blend data with the single-sample workaround off and on. Only entry 2 has an alpha
// test of its own, which separates entries that keep their function from those that receive the
// replacement.
TEST_F(Gen6BlendBinding, AlphaToCoverageWithoutMultisamplingBecomesAnAlphaTest)
{
    SBlendStateStateData& d = c->Api.BlendStateData;
    d.AlphaToCoverageEnable = 1;
    d.AlphaTestEnable[2] = 1;
    for (uint32_t& f : d.AlphaTestFunction)
    {
        f = 3;
    }
    for (bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        client.SetWorkaround(22, 4, workaround);
        // Set again for each round, so a 0.5 found afterwards can only come from this round's
        // bind.
        c->Gen6.AlphaReferenceValue = 0.25f;
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, Bind());
        for (unsigned k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(workaround ? 0u : 1u, D1Bit(k, 31));
            EXPECT_EQ(workaround ? 0u : 1u, D1Bit(k, 29));
            // The condition groups as (workaround || k == 2) ? 1 : 0. With the workaround every
            // entry tests alpha; without it only entry 2 does.
            EXPECT_EQ(workaround || k == 2 ? 1u : 0u, D1Bit(k, 16));
            // Entries whose own test was off test for alpha above one half.
            EXPECT_EQ(workaround && k != 2 ? 5u : 3u, (c->Hw.BlendState[k].Dw[1] >> 13) & 7u);
        }
        // The replacement test compares against one half, so the bind overwrites the reference.
        // The reference is encoded in the colour-calculator state, which is why that step's bind
        // bit has to be raised as well.
        EXPECT_EQ(workaround ? 0.5f : 0.25f, c->Gen6.AlphaReferenceValue);
        EXPECT_EQ(workaround, (c->Gen6.BindPipelineDirtyFlags & Bit(G6_BIND_COLOR_CALCULATOR_STATE)) != 0);
        // The two queries must agree with the encoded bits: while the workaround acts, coverage
        // reads as off and the alpha test as on, even for entry 0, whose own test is off in the
        // data.
        EXPECT_EQ(!workaround, processor->IsAlphaToCoverageEnabled(d));
        EXPECT_EQ(workaround, processor->IsAlphaTestEnabled(0, d));
    }
    // With four samples the first workaround does not apply.
    c->Gen6.SampleCount = 4;
    // The workaround is still on from the loop's last round, so the sample count alone brings
    // coverage back. Entry 0 returns to its own setting, which has no alpha test.
    Bind();
    EXPECT_EQ(1u, D1Bit(0, 31));
    EXPECT_EQ(0u, D1Bit(0, 16));
}

TEST_F(Gen6BlendBinding, AnOutputMaskKernelTurnsOffCoverageAndAlphaTest)
{
    SBlendStateStateData& d = c->Api.BlendStateData;
    d.AlphaToCoverageEnable = 1;
    d.AlphaTestEnable[0] = 1;
    // The fake's configuration is changed before the shader is bound and its kernel fetched, so
    // that the kernel the bind step sees is one that writes the output mask.
    FakeGen6Log().config[FAKE6_PS].oMaskOutput = true;
    BindPixelShader();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    EXPECT_EQ(0u, D1Bit(0, 31));
    EXPECT_EQ(0u, D1Bit(0, 29));
    EXPECT_EQ(0u, D1Bit(0, 16));
    // The queries receive data that asks for both features and still answer no, so they take the
    // bound kernel into account and not just the data passed in.
    EXPECT_FALSE(processor->IsAlphaToCoverageEnabled(d));
    EXPECT_FALSE(processor->IsAlphaTestEnabled(0, d));
}

TEST_F(Gen6BlendBinding, ABoundObjectBringsItsEntries)
{
    CBlendState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBlendState::Create(state));
    // The data is filled in before CreateBlendState, and entry 4 is used because it differs from
    // the context's default data: its alpha test can only come from the object.
    state->m_Data.ColorBufferBlendEnable[4] = 1;
    state->m_Data.AlphaTestEnable[4] = 1;
    HANDLE_TYPE handle = processor->CreateBlendState(state);
    ASSERT_NE(nullptr, handle);
    c->Api.BlendState = handle;
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    const G6HDL::SBlendStateEntry* prebuilt = static_cast<const G6HDL::SBlendStateEntry*>(state->m_pEncodedBlendState);
    // Both dwords of every entry must match the object's own block bit for bit, so here the bind
    // adds nothing of its own to them.
    for (unsigned k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
    {
        EXPECT_EQ(prebuilt[k].Dw[0], c->Hw.BlendState[k].Dw[0]) << k;
        EXPECT_EQ(prebuilt[k].Dw[1], c->Hw.BlendState[k].Dw[1]) << k;
    }
    EXPECT_EQ(1u, D1Bit(4, 16)); // the object's data decides the alpha test

    // An object that lost its entries fails the bind.
    void* entries = state->m_pEncodedBlendState;
    state->m_pEncodedBlendState = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, Bind());
    // The pointer goes back before the deletes, since nothing else but the local copy refers to
    // the block. The handle is unbound first, so the context does not keep a handle that has been
    // deleted.
    state->m_pEncodedBlendState = entries;
    c->Api.BlendState = nullptr;
    processor->DeleteBlendState(handle);
    CBlendState::Delete(state);
}

// Checks when a factor of the second source counts: as a colour factor while entry 0 blends, as an
// alpha factor only if independent alpha is on too, and not at all with the workaround.
TEST_F(Gen6BlendBinding, DualSourceFactorsOfEntryZeroDriveTheWindower)
{
    struct Case
    {
        const char* what;
        bool blend;
        uint32_t colourSource, colourDestination, alphaSource;
        bool independentAlpha;
        bool workaround;
        bool dualSource;
    };
    const uint32_t one = 1;
    const Case cases[] = {
        {"second source colour", true, kSecondSourceColor, one, one, false, false, true},
        {"inverse second source as destination", true, one, kInverseSecondSource, one, false, false, true},
        {"blending off", false, kSecondSourceColor, one, one, false, false, false},
        {"the workaround keeps it off", true, kSecondSourceColor, one, one, false, true, false},
        {"second source alpha with independent alpha", true, one, one, kSecondSourceAlpha, true, false, true},
        {"second source alpha without independent alpha", true, one, one, kSecondSourceAlpha, false, false, false},
    };
    SBlendStateStateData& d = c->Api.BlendStateData;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        client.SetWorkaround(23, 0, k.workaround);
        processor->SetColorBlendEnable(0, k.blend);
        processor->SetIndependentAlphaBlendEnable(k.independentAlpha);
        d.SourceColorFactor[0] = k.colourSource;
        d.DestinationColorFactor[0] = k.colourDestination;
        d.SourceAlphaFactor[0] = k.alphaSource;
        // Bit 7 starts as the opposite of the expected result, so a step that never touched the
        // windower would fail. A case expecting dual source starts from 0, the others from 1 << 7.
        c->Hw.Windower.Dw[5] = k.dualSource ? 0u : 1u << 7;
        // Comes after the setters so that flags they may raise are gone, and the exact comparison
        // with bit 30 below speaks for the bind step alone.
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, Bind());
        EXPECT_EQ(k.dualSource, processor->GetDualSourceBlendingEnabled());
        EXPECT_EQ(k.dualSource ? 1u : 0u, (c->Hw.Windower.Dw[5] >> 7) & 1u);
        EXPECT_EQ(Bit(30), Direct0());
    }
}

// A blend form swapped out and back: what the step gives equals what it derives afresh, whichever of
// its inputs changed while the other form was bound.
TEST_F(Gen6BlendBinding, SwappedBackFormFollowsEveryInputOfTheBlendStep)
{
    // Creates an object, fills its data and only then asks for the handle. It uses EXPECT because
    // ASSERT macros return without a value and so do not compile in a lambda that returns one.
    const auto makeObject = [&](const std::function<void(SBlendStateStateData&)>& fill, CBlendState*& state) {
        state = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBlendState::Create(state));
        fill(state->m_Data);
        const HANDLE_TYPE handle = processor->CreateBlendState(state);
        EXPECT_NE(nullptr, handle);
        return handle;
    };
    // The other form: blending entry 0 with the second source colour, so the windower bit moves.
    CBlendState* other = nullptr;
    const HANDLE_TYPE otherHandle = makeObject(
        [](SBlendStateStateData& d) {
            d.ColorBufferBlendEnable[0] = 1;
            d.SourceColorFactor[0] = kSecondSourceColor;
            d.AlphaTestEnable[3] = 1;
        },
        other);
    CBlendState* object = nullptr;
    const HANDLE_TYPE objectHandle = makeObject([](SBlendStateStateData& d) { d.AlphaTestEnable[4] = 1; }, object);
    // The lambda could only record a failure and go on, so the test stops here before the code
    // below dereferences the objects.
    ASSERT_NE(nullptr, other);
    ASSERT_NE(nullptr, object);

    // Collects what the blend step can be seen to change: the entries, the alpha reference, four
    // dirty words and one windower dword. A further output of the step has to be added here, or a
    // difference in it goes unnoticed.
    struct SOutputs
    {
        std::vector<uint32_t> entries;
        uint32_t alphaReference;
        uint64_t bind, gen6, indirect, direct;
        uint32_t windower;
        bool operator==(const SOutputs& o) const
        {
            return entries == o.entries && alphaReference == o.alphaReference && bind == o.bind && gen6 == o.gen6 &&
                   indirect == o.indirect && direct == o.direct && windower == o.windower;
        }
        bool operator!=(const SOutputs& o) const { return !(*this == o); }
    };
    const auto read = [&] {
        SOutputs o;
        for (const G6HDL::SBlendStateEntry& e : c->Hw.BlendState)
        {
            o.entries.push_back(e.Dw[0]);
            o.entries.push_back(e.Dw[1]);
        }
        // Kept as bits, so the comparison is exact and does not follow floating-point rules for
        // zeros and NaNs.
        o.alphaReference = FloatBits(c->Gen6.AlphaReferenceValue);
        o.bind = c->Gen6.BindPipelineDirtyFlags;
        o.gen6 = c->Gen6.Gen6DirtyFlags;
        o.indirect = c->Hw.IndirectStateDirtyFlags[0];
        o.direct = Direct0();
        o.windower = c->Hw.Windower.Dw[5];
        return o;
    };
    // The step as the binding runs it, and the same step derived afresh from the same state.
    const auto step = [&] {
        c->Gen6.BindPipelineDirtyFlags |= Bit(G6_BIND_BLEND_STATE);
        // The copy is taken after the bind bit is raised, so both runs start from the same bytes.
        // This needs a context that can be copied bytewise, and it rewinds only what lies inside
        // the context.
        std::vector<uint8_t> saved(sizeof(*c));
        std::memcpy(saved.data(), c, sizeof(*c));
        EXPECT_EQ(RETVAL_SUCCESS, processor->BindBlendState());
        const SOutputs taken = read();
        std::vector<uint8_t> after(sizeof(*c));
        std::memcpy(after.data(), c, sizeof(*c));
        // Without this rewind the fresh derivation would start from entries the binding has
        // already written, and the two results could agree for the wrong reason.
        std::memcpy(c, saved.data(), sizeof(*c));
        EXPECT_EQ(RETVAL_SUCCESS, derived->DeriveBlendAfresh());
        const SOutputs fresh = read();
        // Puts the binding's own result back, so that the following swaps build on what the normal
        // path left and not on the fresh derivation.
        std::memcpy(c, after.data(), sizeof(*c));
        return std::make_pair(taken, fresh);
    };
    // A step with no changed input: it must already match the fresh derivation. It returns the
    // outputs so that a case can later show that its change made a difference.
    const auto warm = [&] {
        const auto [taken, fresh] = step();
        EXPECT_TRUE(taken == fresh) << "a swap with nothing changed";
        return taken;
    };
    // As after a draw: the dirty words sent and cleared, the alpha reference set elsewhere.
    const auto afterDraw = [&] {
        Clean();
        // Where alpha to coverage is replaced, the step must write 0.5 over this value on each
        // bind. A 0.5 left from an earlier bind would hide a skipped write.
        c->Gen6.AlphaReferenceValue = 0.25f;
    };
    // Brings the context, both workarounds and the kernel back to one starting point, because
    // cases leave their changes behind. A failing ASSERT in here leaves only this lambda, not the
    // test.
    const auto base = [&] {
        CBlendState::InitBlendStateData(c->Api.BlendStateData);
        for (HANDLE_TYPE& h : c->Api.ColorBufferStates)
        {
            h = nullptr;
        }
        c->Gen6.SampleCount = 1;
        client.SetWorkaround(22, 4, false);
        client.SetWorkaround(22, 5, false);
        // The API form keeps bits of the entries that it does not derive, so leftovers of an
        // earlier case would otherwise flow into this one.
        std::memset(c->Hw.BlendState, 0, sizeof(c->Hw.BlendState));
        FakeGen6Log().config[FAKE6_PS].oMaskOutput = false;
        BindPixelShader();
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    };
    SBlendStateStateData& d = c->Api.BlendStateData;
    // A writable view into the object's block, through which a case edits an entry in place. Only
    // entry 3 is edited, so one saved copy is enough to restore it.
    G6HDL::SBlendStateEntry* encoded = static_cast<G6HDL::SBlendStateEntry*>(object->m_pEncodedBlendState);
    const G6HDL::SBlendStateEntry firstEncoded = encoded[3];
    struct Case
    {
        const char* what;
        bool objectForm;               // the swapped form is the object, else the API record's data
        std::function<void()> prepare; // on top of the base, before the forms are first bound
        std::function<void()> change;  // while the other form is bound
    };
    const auto none = [] {};
    // Each case changes one input of the step. The lambdas capture by reference and run later,
    // inside the loop, on the live context and object. The second lambda must alter the outputs,
    // which sometimes needs the first one: a sample count, for instance, matters only once
    // coverage and the workaround are on.
    const Case cases[] = {
        {"the object's entries", true, none, [&] { encoded[3].Dw[0] ^= 1u << 31; }},
        {"the object's alpha test", true, none, [&] { object->m_Data.AlphaTestEnable[1] = 1; }},
        {"the object's alpha to coverage", true, none, [&] { object->m_Data.AlphaToCoverageEnable = 1; }},
        {"a source colour factor", false, none, [&] { d.SourceColorFactor[2] = kSourceAlphaSaturate; }},
        {"a destination colour factor", false, none, [&] { d.DestinationColorFactor[2] = kDestinationAlpha; }},
        {"a source alpha factor", false, none, [&] { d.SourceAlphaFactor[5] = kDestinationAlpha; }},
        {"a destination alpha factor", false, none, [&] { d.DestinationAlphaFactor[7] = kSourceAlphaSaturate; }},
        {"an alpha test function", false, none, [&] { d.AlphaTestFunction[6] = 3; }},
        {"an alpha test", false, none, [&] { d.AlphaTestEnable[6] = 1; }},
        {"alpha to coverage", false, none, [&] { d.AlphaToCoverageEnable = 1; }},
        {"the entries before the step", false, none, [&] { c->Hw.BlendState[1].Dw[0] ^= 1u << 31; }},
        {"a colour buffer without alpha", false, [&] { d.DestinationColorFactor[0] = kDestinationAlpha; },
         [&] { c->Api.ColorBufferStates[0] = View(90, 64, 64); }},
        {"four samples", false, [&] { client.SetWorkaround(22, 4, true); d.AlphaToCoverageEnable = 1; },
         [&] { c->Gen6.SampleCount = 4; }},
        {"the single-sample workaround", false, [&] { d.AlphaToCoverageEnable = 1; },
         [&] { client.SetWorkaround(22, 4, true); }},
        {"the four-sample workaround", false, [&] { c->Gen6.SampleCount = 4; d.AlphaToCoverageEnable = 1; },
         [&] { client.SetWorkaround(22, 5, true); }},
        {"an output-mask kernel", false, [&] { d.AlphaToCoverageEnable = 1; },
         [&] {
             FakeGen6Log().config[FAKE6_PS].oMaskOutput = true;
             BindPixelShader();
             ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
         }},
        {"the pixel shader unbound", false,
         [&] {
             // Here the mask kernel first keeps coverage off. Clearing the bound flag takes the
             // kernel out of account, so the coverage asked for by the data has to appear.
             d.AlphaToCoverageEnable = 1;
             FakeGen6Log().config[FAKE6_PS].oMaskOutput = true;
             BindPixelShader();
             ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
         },
         [&] { c->Gen6.StageSummary.PixelShaderBound = 0; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // base() does not touch the object, so edits made by the object cases are undone here by
        // hand.
        encoded[3] = firstEncoded;
        object->m_Data.AlphaTestEnable[1] = 0;
        object->m_Data.AlphaToCoverageEnable = 0;
        base();
        // Must follow base(), which would wipe the preparation.
        k.prepare();
        const HANDLE_TYPE form = k.objectForm ? objectHandle : nullptr;
        // Holds the outputs of the form's last bind before the change, as the reference for the
        // final check.
        SOutputs before;
        // The API form starts from the entries before it: its third bind is the first to find them kept.
        for (int swap = 0; swap < 3; ++swap)
        {
            afterDraw();
            c->Api.BlendState = form;
            before = warm();
            afterDraw();
            c->Api.BlendState = otherHandle;
            warm();
        }
        afterDraw();
        // The change happens while the other form is still bound, so the step gets no sign of it
        // beyond the changed input itself.
        k.change();
        c->Api.BlendState = form;
        const auto [taken, fresh] = step();
        EXPECT_TRUE(taken == fresh) << "the swap back kept what the changed input no longer gives";
        // Guards the case itself: if the change did not move the outputs, the comparison above
        // would pass even for a step that ignored this input.
        EXPECT_TRUE(fresh != before) << "the change moves the blend step";
    }
    encoded[3] = firstEncoded;
    // Order of teardown: unbind, delete the handles through the processor, then delete the objects
    // behind them.
    c->Api.BlendState = nullptr;
    processor->DeleteBlendState(objectHandle);
    processor->DeleteBlendState(otherHandle);
    CBlendState::Delete(object);
    CBlendState::Delete(other);
}

// Depth-stencil state.

class Gen6DepthStencilBinding : public Gen6ColorCalculator
{
protected:
    // The step answers to either of two bind bits, the depth-stencil state's and the depth
    // buffer's; a test picks the one it wants to exercise.
    RETVAL Bind(uint32_t bit = G6_BIND_DEPTH_STENCIL_STATE)
    {
        c->Gen6.BindPipelineDirtyFlags |= Bit(bit);
        return processor->BindDepthStencilState();
    }
    const uint32_t* Ds() const { return c->Hw.DepthStencilState; }
};

// The data asks for stencil throughout and only the depth surface changes. Having no surface at
// all does not count as a format without stencil, so the fields stay set.
TEST_F(Gen6DepthStencilBinding, DepthFormatsWithoutStencilClearTheStencilFields)
{
    SDepthStencilStateData& d = c->Api.DepthStencilStateData;
    d = SDepthStencilStateData{};
    d.StencilTestEnable = 1;
    d.StencilWriteEnable = 1;
    d.DepthTestEnable = 1;
    struct Case
    {
        int format; // -1: no depth surface
        bool stencil;
    };
    for (const Case& k : {Case{27, false}, Case{64, false}, Case{35, true}, Case{-1, true}})
    {
        SCOPED_TRACE(k.format);
        c->Api.DepthBufferState = k.format >= 0 ? View(static_cast<uint32_t>(k.format), 64, 64) : nullptr;
        Clean();
        // Only the depth buffer's bit is raised: a new surface must be enough to encode the block
        // again, because its format decides the stencil fields.
        EXPECT_EQ(RETVAL_SUCCESS, Bind(G6_BIND_DEPTH_BUFFER));
        // Bit 31 of the first dword is the stencil test and bit 18 the stencil write. The depth
        // test in the third dword must survive whatever the format.
        EXPECT_EQ(k.stencil ? 1u : 0u, Ds()[0] >> 31);
        EXPECT_EQ(k.stencil ? 1u : 0u, (Ds()[0] >> 18) & 1u);
        EXPECT_EQ(1u, Ds()[2] >> 31);
        EXPECT_EQ(Bit(G6_ID0_DEPTH_STENCIL_STATE), c->Hw.IndirectStateDirtyFlags[0]);
    }
}

TEST_F(Gen6DepthStencilBinding, ABoundObjectBringsItsBlock)
{
    SDepthStencilStateData d = {};
    d.StencilTestEnable = 1;
    d.StencilWriteMask = 0x7F;
    CDepthStencilState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CDepthStencilState::Create(d, state));
    HANDLE_TYPE handle = processor->CreateDepthStencilState(state);
    ASSERT_NE(nullptr, handle);
    c->Api.DepthStencilState = handle;
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    // Twelve bytes are the three dwords of the block. The write mask 0x7F lands in bits 16-23 of
    // the second one, and as the other inputs are zero that dword is exactly 0x007F0000.
    EXPECT_EQ(0, std::memcmp(state->m_pHardwareBlock, Ds(), 12));
    EXPECT_EQ(0x7Fu << 16, Ds()[1]);
    // Without its two bits the step does nothing.
    c->Hw.DepthStencilState[1] = 0;
    Clean();
    EXPECT_EQ(RETVAL_SUCCESS, processor->BindDepthStencilState());
    EXPECT_EQ(0u, Ds()[1]);

    void* block = state->m_pHardwareBlock;
    state->m_pHardwareBlock = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, Bind());
    // Restored before the deletes, so the object gets its block back.
    state->m_pHardwareBlock = block;
    c->Api.DepthStencilState = nullptr;
    processor->DeleteDepthStencilState(handle);
    CDepthStencilState::Delete(state);
}

// The forcing needs stencil work on four samples, no depth writes, and a covered area whose right
// and bottom maxima are not both odd. Each case alters these conditions from the same base.
TEST_F(Gen6DepthStencilBinding, StencilOnlyMultisampledWorkGetsAnAlwaysPassingDepthTest)
{
    SDepthStencilStateData& d = c->Api.DepthStencilStateData;
    d = SDepthStencilStateData{};
    d.StencilTestEnable = 1;
    d.DepthTestFunction = 4;
    c->Api.DepthBufferState = View(35, 512, 512, 4);
    c->Gen6.SampleCount = 4;
    client.SetWorkaround(26, 0);
    struct Case
    {
        const char* what;
        uint32_t drawingRight, drawingBottom, scissorRight, scissorBottom;
        bool depthWrite;
        bool forced;
    };
    // The maxima are the smaller of drawing rectangle and scissor. In the second case x is
    // min(100, 99) = 99 and y is min(99, 511) = 99; both are odd, so nothing is forced. In the
    // third only x is odd and the test is forced.
    const Case cases[] = {
        {"even maxima", 100, 100, 511, 511, false, true},
        {"the scissor's odd x and the drawing rectangle's odd y", 100, 99, 99, 511, false, false},
        {"odd x only", 99, 100, 511, 511, false, true},
        {"depth writes on", 100, 100, 511, 511, true, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        d.DepthWriteEnable = k.depthWrite ? 1 : 0;
        // The rectangle's values are given as left, right, top, bottom.
        c->Gen6.EffectiveDrawingRectangle = SRectangle<uint32_t>{0, k.drawingRight, 0, k.drawingBottom};
        c->Gen6.EffectiveScissorRectangles[0] = SRectangle<uint32_t>{0, k.scissorRight, 0, k.scissorBottom};
        EXPECT_EQ(RETVAL_SUCCESS, Bind());
        EXPECT_EQ(k.forced ? 1u : 0u, Ds()[2] >> 31);
        // Bits 27-29 hold the depth function: 0, always pass, replaces the requested 4 when the
        // test is forced, and otherwise the 4 stays.
        EXPECT_EQ(k.forced ? 0u : 4u, (Ds()[2] >> 27) & 7u);
    }
    // A geometry shader that writes the viewport index keeps the depth test off.
    CGeometryShader* gs = NewShader<CGeometryShader>();
    gs->GetPrivateBlock()->DeclaresViewportArrayIndex = true;
    c->Api.GeometryShader = gs;
    // The last case left depth writes on, which would block the forcing by itself. With the first
    // case's values restored, the geometry shader is the only difference left.
    d.DepthWriteEnable = 0;
    c->Gen6.EffectiveDrawingRectangle = SRectangle<uint32_t>{0, 100, 0, 100};
    c->Gen6.EffectiveScissorRectangles[0] = SRectangle<uint32_t>{0, 511, 0, 511};
    Bind();
    EXPECT_EQ(0u, Ds()[2] >> 31);
    // Removed so that the next check depends on the sample count and not on the shader.
    c->Api.GeometryShader = nullptr;
    // One sample: never forced.
    c->Gen6.SampleCount = 1;
    d.DepthWriteEnable = 0;
    c->Gen6.EffectiveDrawingRectangle = SRectangle<uint32_t>{0, 100, 0, 100};
    Bind();
    EXPECT_EQ(0u, Ds()[2] >> 31);
}

// Colour-calculator state.

TEST_F(Gen6ColorCalculator, AlphaReferenceFollowsTheFirstWrittenRenderTarget)
{
    // The device's surface capabilities: formats 5 and 27 test alpha as floats, format 80 as an integer.
    const auto floatTest = [&](uint32_t format) {
        return (processor->SurfaceCaps()->Formats[G6HDL::HardwareSurfaceFormat(format)][0] >> 3) & 1u;
    };
    // The cases below rest on these capabilities, so the test stops here if the device's table
    // says otherwise.
    ASSERT_EQ(1u, floatTest(5));
    ASSERT_EQ(1u, floatTest(27));
    ASSERT_EQ(0u, floatTest(80));
    struct Case
    {
        const char* what;
        int format; // colour buffer at the shader's slot 1; -1: no pixel shader
        float reference;
        uint32_t floatFlag, d1;
    };
    // The integer form is the reference times 255, truncated: 0.5 gives 127.5 and so 127. With a
    // shader and an integer target, 3.0 is first clamped to 1.0 and gives 255; with no shader it
    // is not clamped and gives 765.
    const Case cases[] = {
        {"format 5 keeps the value", 5, 3.0f, 1, FloatBits(3.0f)},
        {"format 27 clamps to one", 27, 3.0f, 1, FloatBits(1.0f)},
        {"format 80 clamps and scales", 80, 3.0f, 0, 255},
        {"format 80 below zero", 80, -2.0f, 0, 0},
        {"format 80 at one half", 80, 0.5f, 0, 127},
        {"without a pixel shader nothing is clamped", -1, 3.0f, 0, 765},
    };
    CPixelShader* ps = PixelShaderWriting({-1, 1}); // register 1 writes colour buffer 1
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        c->Api.PixelShader = k.format >= 0 ? ps : nullptr;
        c->Api.ColorBufferStates[1] = k.format >= 0 ? View(static_cast<uint32_t>(k.format), 16, 16) : nullptr;
        c->Gen6.AlphaReferenceValue = k.reference;
        // The flag starts as the opposite of the expected one, so the step has to write it in
        // every case.
        c->Hw.ColorCalculatorState[0] = k.floatFlag != 0 ? 0u : 1u;
        // Assigned, not added, so that no bind bit from an earlier case stays set.
        c->Gen6.BindPipelineDirtyFlags = Bit(G6_BIND_COLOR_CALCULATOR_STATE);
        EXPECT_EQ(RETVAL_SUCCESS, processor->BindColorCalculatorState());
        EXPECT_EQ(k.floatFlag, c->Hw.ColorCalculatorState[0] & 1u);
        EXPECT_EQ(k.d1, c->Hw.ColorCalculatorState[1]);
        EXPECT_EQ(0u, c->Hw.IndirectStateDirtyFlags[0]) << "the stream writes it on the bind bit";
    }
}

// Format 2 is neither of the two handled forms: the format flag is still cleared, but the
// reference dword keeps its earlier 1234.
TEST_F(Gen6ColorCalculator, ReferenceFormatsOtherThanFloatAndIntegerKeepTheValue)
{
    c->Hw.ColorCalculatorState[0] = 1;
    c->Hw.ColorCalculatorState[1] = 1234;
    processor->SetColorCalculatorAlphaReferenceValue(0.75f, 2);
    EXPECT_EQ(0u, c->Hw.ColorCalculatorState[0] & 1u);
    EXPECT_EQ(1234u, c->Hw.ColorCalculatorState[1]);
}

TEST_F(Gen6ColorCalculator, GenerationFourFormSettersReachTheImage)
{
    processor->SetColorCalculatorDepthTestEnable(true);
    processor->SetColorCalculatorDepthTestFunction(6);
    // The mask covers bit 31 and bits 27-29, the enable and the function, and leaves the dword's
    // other bits out of the comparison.
    EXPECT_EQ((1u << 31) | (6u << 27), c->Hw.DepthStencilState[2] & 0xB8000000u);
    EXPECT_EQ(0u, Direct0());

    processor->SetColorCalculatorColorBufferBlendEnable(true);
    processor->SetColorCalculatorIndependentAlphaBlendEnable(true);
    processor->SetColorCalculatorAlphaBlendFunction(3);
    // The blend enable reaches entry 0 only, while the independent alpha bit and the alpha
    // function are written to every entry.
    for (unsigned k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
    {
        const uint32_t d0 = c->Hw.BlendState[k].Dw[0];
        EXPECT_EQ(k == 0 ? 1u : 0u, d0 >> 31) << k;
        EXPECT_EQ(1u, (d0 >> 30) & 1u) << k;
        EXPECT_EQ(3u, (d0 >> 26) & 7u) << k;
    }
    processor->SetColorCalculatorSourceAlphaBlendFactor(4);
    processor->SetColorCalculatorDestinationAlphaBlendFactor(5);
    processor->SetColorCalculatorAlphaTestFunction(2);
    // Unlike the setters above, these three write the API's blend data for every render target and
    // not the hardware image. They flag that data as dirty, and the exact comparison below shows
    // that the earlier setters raised no API flag.
    for (unsigned k = 0; k < kBlendRenderTargets; ++k)
    {
        EXPECT_EQ(4u, c->Api.BlendStateData.SourceAlphaFactor[k]);
        EXPECT_EQ(5u, c->Api.BlendStateData.DestinationAlphaFactor[k]);
        EXPECT_EQ(2u, c->Api.BlendStateData.AlphaTestFunction[k]);
    }
    EXPECT_EQ(DirtyBit(DIRTY_BLEND_STATE_DATA), c->Api.DirtyFlags);
}

} // namespace
} // namespace stateTest
