// The generation 6 surface-state and sampler-state images on a real HAL context: the fields each surface
// type and each sampler value land in, the render-target and colour-clear formats, the cached images and
// the later format patch, and creation that gives back a half-made state when memory runs out.
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/BorderColor.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/Gen6StateFixture.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{

// Extracts the inclusive bit field hi..lo, shifted down to bit 0: Bits(0xE31C0000, 31, 29) gives
// 7. The mask is built by shifting 1 by the field's width, so the field must be narrower than 32
// bits; a whole dword is compared directly instead.
uint32_t Bits(uint32_t dword, uint32_t hi, uint32_t lo)
{
    return (dword >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Surface tests share one ownership rule: resources made by the helpers go into a list that the
// fixture releases, while surface states belong to the test that made them and are deleted there.
class Gen6Surfaces : public Gen6StateFixture
{
public:
    // Gives back the one reference held on each listed resource before the base fixture is torn
    // down. The tests have deleted their surface states by then, so no view is left on a resource
    // released here.
    void TearDown() override
    {
        for (CResource*& r : resources)
        {
            r->Release();
        }
        Gen6StateFixture::TearDown();
    }
    // Points into the current context rather than at a copy, so the words change with the next
    // creation or command. A test that needs the old values has to copy them first.
    const uint32_t* Slot() const { return Current().Hw.SurfaceState.Dw; }

    // Makes a 2D resource with a pitch of four bytes per texel, so 16 texels give 64 bytes, and
    // with tiling 2. Tests change the layout members on the returned resource directly, before the
    // state that should see them is encoded. The checks here are EXPECT because ASSERT can't be
    // used in a function that returns a value.
    CSurface2DResource* Surface2D(uint32_t width, uint32_t height, uint32_t samples = 1)
    {
        CSurface2DResource* r = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CSurface2DResource::Create(nullptr, 0, 1 << 20, 0, 0, width, height, 1, 1, samples, 0, 0, r));
        r->m_Pitch = 4 * width;
        r->m_Tiling = 2;
        resources.push_back(r);
        return r;
    }
    // Makes a 32 by 32 cube resource with a pitch of 128, again four bytes per texel. The argument
    // counts slices, not cubes, so a count that is no multiple of six can be asked for.
    CSurfaceCubeResource* Cube(uint32_t slices)
    {
        CSurfaceCubeResource* r = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurfaceCubeResource::Create(nullptr, 0, 1 << 20, 0, 32, 32, 1, slices, 1, 0, 0, r));
        r->m_Pitch = 128;
        resources.push_back(r);
        return r;
    }
    // Makes a view of the whole resource with zero offsets. The state is not added to the resource
    // list: the caller deletes it, after the processor has given back its own reference.
    CSurface2DState* View2D(SURFACE_FORMAT format, uint32_t width, uint32_t height, CSurface2DResource* r)
    {
        CSurface2DState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CSurface2DState::Create(format, 0, width, height, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), r, s));
        return s;
    }

    // Holds one reference per entry, released in TearDown. Code that creates a resource without
    // the helpers, as the buffer rows do, must add it here itself.
    std::vector<CResource*> resources;
};

// A BGRX surface samples as the form without alpha and renders as the form with it; both images are kept.
TEST_F(Gen6Surfaces, NoAlphaFormatSamplesAndRendersInItsTwoForms)
{
    FreshClean();
    CSurface2DState* s = View2D(90, 16, 16, Surface2D(16, 16));
    ASSERT_EQ(static_cast<HANDLE_TYPE>(s), processor->CreateSurfaceState(s));
    uint32_t sampling[8];
    uint32_t target[8];
    ASSERT_NE(nullptr, s->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage]);
    ASSERT_NE(nullptr, s->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage]);
    // Both 32-byte images are copied out into words, because the state holds them as untyped
    // memory.
    std::memcpy(sampling, s->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage], 32);
    std::memcpy(target, s->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage], 32);
    // Bits 26 to 18 of the first dword hold the surface format. The same field is read from both
    // images, so the two values show that format 90 was translated once for each use.
    EXPECT_EQ(0x0E9u, Bits(sampling[0], 26, 18));
    EXPECT_EQ(0x0C0u, Bits(target[0], 26, 18));
    EXPECT_EQ(1u, Bits(sampling[0], 31, 29)) << "2D";
    EXPECT_EQ(0x2800080u, Current().Hw.LoadRegisterImmediate[0].Dw[2]) << "a Y-major render target's hash mode";
    // The processor's reference goes first, then the state itself; the other tests that create a
    // state through the processor keep the same order.
    processor->DeleteSurfaceState(s);
    CSurface2DState::Delete(s);
}

// Sampling reads levels with the alignment of d5 bit 24 (1 = four rows). A single-sampled layout
// places its levels two rows apart unless its resource has the four-row flag, whatever the device
// permits; a multisampled layout's rows come in fours.
TEST_F(Gen6Surfaces, TheVerticalAlignmentIsTheOneTheResourceWasLaidOutWith)
{
    FreshClean();
    // Each row pairs a resource layout with at most one workaround. Turning a workaround on leaves
    // the expected bit as it is in the row without it: 0 for the two-row layout and 1 for the
    // four-row one.
    const struct
    {
        const char* what;
        bool fourRowFlag;
        uint32_t samples;
        uint32_t workaroundByte, workaroundBit; // 0: none set
        uint32_t width;
        uint32_t expected;
    } cases[] = {
        {"two-row layout", false, 1, 0, 0, 16, 0},
        {"two-row layout, the alignment workaround", false, 1, 57, 4, 16, 0},
        {"two-row layout, odd size with its workaround", false, 1, 54, 3, 12, 0},
        {"four-row layout", true, 1, 0, 0, 16, 1},
        {"four-row layout, the alignment workaround", true, 1, 57, 4, 16, 1},
        {"multisampled layout", false, 4, 0, 0, 16, 1},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The client outlives the rows, so both workarounds are switched off first; otherwise a
        // bit set by one row would still be on in the next.
        for (const auto& [b, bit] : {std::pair<uint32_t, uint32_t>{57, 4}, {54, 3}})
        {
            client.SetWorkaround(b, bit, false);
        }
        if (k.workaroundByte != 0)
        {
            client.SetWorkaround(k.workaroundByte, k.workaroundBit, true);
        }
        CSurface2DResource* r = Surface2D(k.width, 16, k.samples);
        // Bit 13 of the resource's flags is the four-row flag. It has to be set before
        // CreateSurfaceState, which is where the image that depends on it is encoded.
        if (k.fourRowFlag)
        {
            r->m_SurfaceFlags |= 1u << 13;
        }
        CSurface2DState* s = View2D(80, k.width, 16, r);
        ASSERT_EQ(static_cast<HANDLE_TYPE>(s), processor->CreateSurfaceState(s));
        ASSERT_NE(nullptr, s->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage]);
        uint32_t sampling[8];
        std::memcpy(sampling, s->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage], 32);
        EXPECT_EQ(k.expected, Bits(sampling[5], 24, 24));
        processor->DeleteSurfaceState(s);
        CSurface2DState::Delete(s);
    }
}

TEST_F(Gen6Surfaces, SurfaceFieldsByType)
{
    // A row names the surface to make, the clear form to make it under, and one field of the
    // template slot with its value. The state is made by a function, not stored, so that it is
    // created only after the row's fresh context is ready.
    struct SRow
    {
        const char* what;
        std::function<CSurfaceState*(Gen6Surfaces&)> make;
        uint32_t colourClear;
        uint32_t dword, hi, lo, value;
    };
    // Returns a maker for a cube view over slices firstSlice to lastSlice; the resource gets
    // lastSlice + 1 slices so that the last one exists. The inner lambda captures by value because
    // it runs long after this call's parameters are gone.
    auto cube = [](uint32_t faces, uint32_t firstSlice, uint32_t lastSlice)
    {
        return [=](Gen6Surfaces& t) -> CSurfaceState*
        {
            CSurfaceCubeState* s = nullptr;
            EXPECT_EQ(RETVAL_SUCCESS, CSurfaceCubeState::Create(80, 0, 32, 32, faces, 0, 0, firstSlice, lastSlice,
                                                                SSurfaceFlags(), t.Cube(lastSlice + 1), s));
            return s;
        };
    };
    // Returns a maker for a buffer of count elements of 16 bytes. The resource is added to the
    // fixture's list by hand, as no helper makes it.
    auto buffer = [](uint32_t count)
    {
        return [=](Gen6Surfaces& t) -> CSurfaceState*
        {
            CBufferResource* r = nullptr;
            EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, 16 * count, 0, r));
            t.resources.push_back(r);
            CBufferState* s = nullptr;
            EXPECT_EQ(RETVAL_SUCCESS, CBufferState::Create(80, 0, count, r, s));
            return s;
        };
    };
    auto wide = [](Gen6Surfaces& t) -> CSurfaceState* { return t.View2D(80, 64, 8, t.Surface2D(64, 8)); };
    // Corner mode needs all six faces: mask 63 sets it, 31 does not. The face mask is stored in
    // reverse bit order. Cube depth is whole cubes minus one: 12 slices give 1, and 5 slices give
    // 0. A buffer's count minus one is split over three fields: 999 is 7 * 128 + 103, so width
    // takes 103, height 7 and depth 0. The clear forms divide the width before the minus one: 64
    // becomes 16, stored as 15, for form 2, and 32, stored as 31, for form 1.
    const SRow rows[] = {
        {"cube, six faces: corner mode", cube(63, 0, 5), 0, 0, 9, 9, 1},
        {"cube, five faces: no corner mode", cube(31, 0, 5), 0, 0, 9, 9, 0},
        {"face-mask bit 0 to d0 bit 5", cube(1, 0, 5), 0, 0, 5, 0, 0x20},
        {"face-mask bit 5 to d0 bit 0", cube(32, 0, 5), 0, 0, 5, 0, 0x01},
        {"cube array of 12 slices", cube(63, 0, 11), 0, 3, 31, 21, 1},
        {"cube array of 5 slices", cube(63, 0, 4), 0, 3, 31, 21, 0},
        {"buffer of 1000: width", buffer(1000), 0, 2, 18, 6, 103},
        {"buffer of 1000: height", buffer(1000), 0, 2, 31, 19, 7},
        {"buffer of 1000: depth", buffer(1000), 0, 3, 27, 21, 0},
        {"buffer: type", buffer(1000), 0, 0, 31, 29, 4},
        {"colour clear 2: width", wide, 2, 2, 18, 6, 15},
        {"colour clear 2: format", wide, 2, 0, 26, 18, 0x002},
        {"colour clear 1: width", wide, 1, 2, 18, 6, 31},
        {"colour clear 1: format", wide, 1, 0, 26, 18, 0x083},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        FreshClean();
        // Set before the state is encoded, since the width and format fields depend on it. Each
        // row sets it, zero included, so no row relies on what the one before left.
        processor->SetColorClearBpp(row.colourClear);
        CSurfaceState* s = row.make(*this);
        // Encodes straight into the template slot, which is what the row then reads; the cached
        // images play no part in this test.
        processor->SetSurfaceStateCommand(s, false);
        EXPECT_EQ(row.value, Bits(Slot()[row.dword], row.hi, row.lo));
        // The rows make cube, buffer and 2D states, known here only by their base class, so the
        // state is let go through its reference count and not through a concrete type's Delete.
        s->Release();
    }
}

TEST_F(Gen6Surfaces, SlotCopiesAndResets)
{
    FreshClean();
    // Copied word by word because Slot() aliases the live slot, which the commands below
    // overwrite. The first default word has 7 in the type field, bits 31 to 29, and 0x0C7 in the
    // format field, bits 26 to 18.
    const uint32_t defaults[8] = {Slot()[0], Slot()[1], Slot()[2], Slot()[3], Slot()[4], Slot()[5], Slot()[6], Slot()[7]};
    EXPECT_EQ(0xE31C0000u, defaults[0]);
    EXPECT_EQ(3u, defaults[3]);
    const uint32_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The cast picks the overload that copies raw words into the slot instead of the one that
    // encodes a surface state.
    processor->SetSurfaceStateCommand(static_cast<const void*>(in));
    uint32_t out[8] = {};
    processor->GetSurfaceStateCommand(out);
    EXPECT_EQ(0, std::memcmp(in, out, 32));
    // A null source is a request for the defaults, not an empty copy: all 32 bytes must return to
    // what they were before the raw words were stored.
    processor->SetSurfaceStateCommand(static_cast<const void*>(nullptr));
    EXPECT_EQ(0, std::memcmp(defaults, Slot(), 32));
    // A null destination has to be accepted; there is no result to compare, the call only has to
    // return.
    processor->GetSurfaceStateCommand(nullptr);
    // These are the sizes callers reserve: eight dwords for a surface, four for a sampler, and the
    // 48 bytes of the border-colour block that the sampler test compares.
    EXPECT_EQ(32u, processor->GetSurfaceStateCommandSize());
    EXPECT_EQ(16u, processor->GetSamplerStateCommandSize());
    EXPECT_EQ(48u, processor->GetDefaultColorSize());
}

// Only the sampling image takes the new format; the stage's surface-state bit (the stages' order in the
// surface group: vertex, hull, domain, geometry, pixel, compute) says the binding must follow.
TEST_F(Gen6Surfaces, FormatPatchTouchesOnlyTheSamplingImage)
{
    // The stages map to consecutive bits, 13 for vertex up to 18 for compute. The table spells
    // them out so that a change in the stages' order or in the first bit fails on the stage
    // concerned.
    const struct
    {
        SHADER_TYPE stage;
        uint32_t bit;
    } rows[] = {{SHADER_TYPE_VERTEX, 13}, {SHADER_TYPE_HULL, 14},  {SHADER_TYPE_DOMAIN, 15},
                {SHADER_TYPE_GEOMETRY, 16}, {SHADER_TYPE_PIXEL, 17}, {SHADER_TYPE_COMPUTE, 18}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.bit);
        SGen6StateProcessorContext& c = FreshClean();
        CSurface2DState* s = View2D(90, 16, 16, Surface2D(16, 16));
        ASSERT_NE(nullptr, processor->CreateSurfaceState(s));
        uint32_t target[8];
        std::memcpy(target, s->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage], 32);
        // Creation leaves marks of its own. They are cleared, and the bound flag with them, so
        // that what is checked below comes from the format patch alone.
        Clean();
        c.Api.SurfaceStatesBound = 0;

        // Format 88 replaces the sampling form of format 90, so the sampling field goes from 0x0E9
        // to 0x0C0, the code the render-target image of format 90 already had. The target image is
        // therefore compared in full with its earlier copy, not by its format field.
        processor->SetSurfaceFormat(s, row.stage, 88);
        uint32_t d0 = 0;
        std::memcpy(&d0, s->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage], 4);
        EXPECT_EQ(0x0C0u, Bits(d0, 26, 18));
        EXPECT_EQ(0, std::memcmp(target, s->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage], 32));
        EXPECT_EQ(Api(row.bit), Marks());
        EXPECT_EQ(1u, c.Api.SurfaceStatesBound);

        // Without this the marks of the first patch would still be there, and the repeated call
        // could not be shown to add none.
        Clean();
        processor->SetSurfaceFormat(s, row.stage, 88);
        EXPECT_EQ(SGen6Marks{}, Marks()) << "the same format again marks nothing";
        processor->DeleteSurfaceState(s);
        CSurface2DState::Delete(s);
    }
}

// A copy reads its source's images until it is made a state of its own; then it gets images of its own
// and the source's keep their address.
TEST_F(Gen6Surfaces, ACopyGetsImagesOfItsOwn)
{
    FreshClean();
    CSurface2DResource* first = Surface2D(16, 16);
    CSurface2DResource* second = Surface2D(16, 16);
    // Different bases make the two sets of images tell their owner: dword 1 of an image carries
    // the base of the resource it was encoded for.
    first->m_BaseOffset = 0x10000;
    second->m_BaseOffset = 0x20000;
    CSurface2DState* source = View2D(90, 16, 16, first);
    ASSERT_NE(nullptr, processor->CreateSurfaceState(source));
    CSurface2DState* copy = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(source, second, copy));
    ASSERT_NE(nullptr, processor->CreateSurfaceState(copy));
    for (uint32_t slot : {CGen6PrivateStateProcessor::kSamplingImage, CGen6PrivateStateProcessor::kRenderTargetImage})
    {
        // Distinct pointers alone would not show that the source was left untouched, so the
        // address word of both images is checked as well.
        ASSERT_NE(source->m_pEncodedImages[slot], copy->m_pEncodedImages[slot]);
        uint32_t d[2][8];
        std::memcpy(d[0], source->m_pEncodedImages[slot], 32);
        std::memcpy(d[1], copy->m_pEncodedImages[slot], 32);
        EXPECT_EQ(0x10000u, d[0][1]);
        EXPECT_EQ(0x20000u, d[1][1]);
    }
    processor->DeleteSurfaceState(copy);
    CSurface2DState::Delete(copy);
    processor->DeleteSurfaceState(source);
    CSurface2DState::Delete(source);
}

// A state created again after another one: its images, the template slot and the hash mode equal what
// a twin of it (the same fields, never created before) is encoded with, whichever input changed between.
TEST_F(Gen6Surfaces, ARecreatedStateFollowsEveryInputOfItsImages)
{
    // The test stays on this one context, whose state the lambdas read through the reference. The
    // loop therefore resets the inputs it changes itself.
    SGen6StateProcessorContext& c = FreshClean();
    constexpr uint32_t kBytes = sizeof(c.Hw.SurfaceState.Dw);
    // Everything a creation leaves behind, compared as a whole, so one stale part is enough to
    // fail a case. The slot and hash mode are included because they must be written again even
    // when the images are kept.
    struct SOutputs
    {
        std::vector<uint8_t> sampling, target;
        std::vector<uint32_t> slot;
        uint32_t hashMode;
        bool operator==(const SOutputs& o) const
        {
            return sampling == o.sampling && target == o.target && slot == o.slot && hashMode == o.hashMode;
        }
        bool operator!=(const SOutputs& o) const { return !(*this == o); }
    };
    // Copies the bytes, as a later creation can replace the image and deleting the state frees it.
    // A missing image becomes an empty vector, which never equals an encoded one.
    const auto image = [&](const CSurfaceState* s, uint32_t slot) {
        const uint8_t* p = static_cast<const uint8_t*>(s->m_pEncodedImages[slot]);
        return p != nullptr ? std::vector<uint8_t>(p, p + kBytes) : std::vector<uint8_t>();
    };
    // Created and given back, as a unit binding another texture does; the outputs as creation leaves them.
    const auto create = [&](CSurfaceState* s) {
        EXPECT_EQ(static_cast<HANDLE_TYPE>(s), processor->CreateSurfaceState(s));
        // The outputs are gathered before the state is given back, so they describe the creation
        // and not what follows it.
        SOutputs o{image(s, CGen6PrivateStateProcessor::kSamplingImage),
                   image(s, CGen6PrivateStateProcessor::kRenderTargetImage),
                   std::vector<uint32_t>(Slot(), Slot() + kBytes / 4), c.Hw.LoadRegisterImmediate[0].Dw[2]};
        processor->DeleteSurfaceState(s);
        return o;
    };
    // The other texture: linear, so its creation leaves another hash mode.
    CSurface2DResource* linear = Surface2D(8, 8);
    linear->m_Tiling = 0;
    CSurface2DState* other = View2D(80, 8, 8, linear);
    // The moves member keeps a case honest: it says whether the change should alter the outputs at
    // all, so a change that does nothing cannot pass unnoticed.
    struct Case
    {
        const char* what;
        std::function<void(CSurface2DState*)> prepare; // the state's fields, on both the state and its twin
        std::function<void(CSurface2DState*)> change;  // while the other texture is bound
        bool moves = true;                             // whether the change moves the images
    };
    // Declared ahead of the table because its lambdas capture them by reference: they must act on
    // the resource and twin of the round that is running.
    CSurface2DResource* r = nullptr;
    CSurface2DState* twin = nullptr;
    const auto none = [](CSurface2DState*) {};
    // Some inputs show only in combination with another, so prepare sets the ground first: a first
    // mip of 1 needs a last mip of 2, and the linear-surface workaround needs tiling 0. Functions
    // that act on the resource or the client run for both the state and its twin, so they assign
    // fixed values and never toggle; running them twice gives the same input.
    const Case cases[] = {
        {"the format", none, [](CSurface2DState* s) { s->m_Format = static_cast<SURFACE_FORMAT>(90); }},
        {"the offset", none, [](CSurface2DState* s) { s->m_Offset = 0x1000; }},
        {"the x offset", none, [](CSurface2DState* s) { s->m_XOffset = 4; }},
        {"the y offset", none, [](CSurface2DState* s) { s->m_YOffset = 2; }},
        // The element size and the two alignment workarounds no longer pick the alignment: the
        // resource's four-row flag does (the images stay as they were).
        {"the element size", none, [](CSurface2DState* s) { s->m_ElementSize = 96; }, false},
        {"the width", none, [](CSurface2DState* s) { s->m_Width = 8; }},
        {"the height", none, [](CSurface2DState* s) { s->m_Height = 8; }},
        {"the last mip", none, [](CSurface2DState* s) { s->m_LastMip = 2; }},
        {"the first mip", [](CSurface2DState* s) { s->m_LastMip = 2; }, [](CSurface2DState* s) { s->m_FirstMip = 1; }},
        {"the last slice", none, [](CSurface2DState* s) { s->m_LastSlice = 3; }},
        {"the first slice", [](CSurface2DState* s) { s->m_LastSlice = 3; },
         [](CSurface2DState* s) { s->m_FirstSlice = 1; }},
        {"the vertical line stride", none, [](CSurface2DState* s) { s->m_VerticalLineStride = 1; }},
        {"the vertical line stride offset", none, [](CSurface2DState* s) { s->m_VerticalLineStrideOffset = 1; }},
        {"the surface type", none, [](CSurface2DState* s) { s->m_SurfaceType = SURFACE_TYPE_3D; }},
        {"the resource's base", none, [&](CSurface2DState*) { r->m_BaseOffset = 0x40000; }},
        {"the resource's tiling", none, [&](CSurface2DState*) { r->m_Tiling = 1; }},
        {"the resource's pitch", none, [&](CSurface2DState*) { r->m_Pitch = 256; }},
        {"the resource's four-row flag", [](CSurface2DState* s) { s->m_ElementSize = 96; },
         [&](CSurface2DState*) { r->m_SurfaceFlags |= 1u << 13; }},
        {"the resource's mip layout", none, [&](CSurface2DState*) { r->m_MipLayout = 1; }},
        {"the resource's samples", none, [&](CSurface2DState*) { r->m_SampleCount = 4; }},
        {"the resource's sample pattern", [&](CSurface2DState*) { r->m_SampleCount = 2; },
         [&](CSurface2DState*) { r->m_SamplePattern = 1; }},
        {"the clear form", none, [&](CSurface2DState*) { c.Gen6.ColorClearBpp = 1; }},
        {"the linear-surface workaround", [&](CSurface2DState*) { r->m_Tiling = 0; },
         [&](CSurface2DState*) { client.SetWorkaround(53, 0, true); }},
        {"the alignment workaround", none, [&](CSurface2DState*) { client.SetWorkaround(57, 4, true); }, false},
        {"the odd-size alignment workaround", [](CSurface2DState* s) { s->m_Width = 12; },
         [&](CSurface2DState*) { client.SetWorkaround(54, 3, true); }, false},
        // Not an input: the images are encoded again over the patch.
        {"the sampling image patched", none,
         [&](CSurface2DState* s) {
             // The twin is skipped because it has no images to patch yet. It gives the plain
             // encoding of the fields, which the patched state must return to when it is created
             // again.
             if (s != twin)
             {
                 processor->SetSurfaceFormat(s, SHADER_TYPE_PIXEL, static_cast<SURFACE_FORMAT>(90));
             }
         },
         false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The clear form and the three workarounds live outside the state, so they survive a
        // round. Resetting them keeps one case's change from becoming part of the next case's
        // starting point.
        c.Gen6.ColorClearBpp = 0;
        for (const auto& [b, bit] : {std::pair<uint32_t, uint32_t>{53, 0}, {57, 4}, {54, 3}})
        {
            client.SetWorkaround(b, bit, false);
        }
        // A new resource each round, as many cases change its members; the fixture releases them
        // all at the end.
        r = Surface2D(16, 16);
        CSurface2DState* s = View2D(80, 16, 16, r);
        k.prepare(s);
        // The first creation encodes the images. The other texture then overwrites the slot and
        // the hash mode, so the second creation of the same state must keep its images and still
        // restore both.
        create(s);
        create(other);
        const uint64_t kept = processor->GetKeptSurfaceImageCount();
        const SOutputs before = create(s);
        ASSERT_FALSE(before.target.empty()) << "a format that renders";
        EXPECT_EQ(kept + 1, processor->GetKeptSurfaceImageCount()) << "the unchanged state kept its images";
        // The twin has the same fields but was never created, so its images have to be encoded.
        // Comparing it with the kept outputs shows that keeping gives the same result as encoding.
        twin = View2D(80, 16, 16, r);
        k.prepare(twin);
        create(other);
        EXPECT_TRUE(before == create(twin)) << "the kept images are those encoded afresh";
        CSurface2DState::Delete(twin);
        create(other);
        // The change comes while the other texture is the last one created, so the state can't
        // learn of it from anything but its own comparison of inputs at the next creation.
        k.change(s);
        const SOutputs taken = create(s);
        twin = View2D(80, 16, 16, r);
        k.prepare(twin);
        k.change(twin);
        // Puts the slot and hash mode back to the other texture's values, so the new twin starts
        // from the same point as the changed state did.
        create(other);
        const SOutputs fresh = create(twin);
        EXPECT_TRUE(taken == fresh) << "the state kept images the changed input no longer gives";
        // Equality with the twin would also hold if the change had no effect, so the twin is
        // compared with the outputs from before as well. For the cases marked false they must be
        // the same.
        EXPECT_EQ(k.moves, fresh != before) << "the change moves the images";
        CSurface2DState::Delete(twin);
        CSurface2DState::Delete(s);
    }
    CSurface2DState::Delete(other);
}

// A state that two contexts' processors create (a texture of their group): after the other context
// encoded it from other fields, a creation with the fields this processor kept encodes it again
// instead of leaving the other context's images; once the images are again those it built, it keeps them.
TEST_F(Gen6Surfaces, AStateAnotherContextEncodedMeanwhileIsEncodedAgain)
{
    FreshClean();
    // The client is declared before the context made from it and lives to the end of the test,
    // past the context's deletion.
    halTest::CTestClient otherClient;
    otherClient.SetGeneration6(true);
    CContext* otherContext = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&otherClient, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                               GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                               MEMORY_ALLOCATION_HINT_NONE, otherContext));
    // The context hands out its processor by a base type; the cast checks that this is the
    // generation 6 one, whose CreateSurfaceState the test calls directly.
    auto* other = dynamic_cast<CGen6_0StateProcessor*>(otherContext->GetStateProcessor());
    ASSERT_NE(nullptr, other);
    // The second processor gets a software state context of its own, so the two share only the
    // surface state and its resource.
    ASSERT_TRUE(other->SetSWStateContext(other->CreateSWStateContext()));

    constexpr uint32_t kBytes = sizeof(Current().Hw.SurfaceState.Dw);
    using Images = std::pair<std::vector<uint8_t>, std::vector<uint8_t>>; // sampling, render target
    // Created by a processor and given back, as a unit binding another texture does.
    const auto create = [&](CGen6_0StateProcessor* by, CSurfaceState* s) {
        EXPECT_EQ(static_cast<HANDLE_TYPE>(s), by->CreateSurfaceState(s));
        const auto image = [&](uint32_t slot) {
            const uint8_t* p = static_cast<const uint8_t*>(s->m_pEncodedImages[slot]);
            return p != nullptr ? std::vector<uint8_t>(p, p + kBytes) : std::vector<uint8_t>();
        };
        Images images{image(CGen6PrivateStateProcessor::kSamplingImage),
                      image(CGen6PrivateStateProcessor::kRenderTargetImage)};
        by->DeleteSurfaceState(s);
        return images;
    };
    CSurface2DResource* r = Surface2D(16, 16);
    CSurface2DState* shared = View2D(80, 16, 16, r);
    CSurface2DState* twin = View2D(80, 16, 16, r);
    // The reference images come from a twin, which only this processor ever creates, so the other
    // context cannot have touched them.
    const Images fresh = create(processor, twin); // the encoding of the fields, never created before
    ASSERT_FALSE(fresh.second.empty()) << "a format that renders";
    EXPECT_TRUE(fresh == create(processor, shared));

    // Each case changes an input for the other context's creation and then puts back the value
    // this processor encoded with. The restored pitch of 64 is the 4 * 16 that Surface2D sets.
    struct Case
    {
        const char* what;
        std::function<void()> change, restore;
    };
    const Case cases[] = {
        {"the state's width", [&] { shared->m_Width = 8; }, [&] { shared->m_Width = 16; }},
        {"the state's format", [&] { shared->m_Format = static_cast<SURFACE_FORMAT>(90); },
         [&] { shared->m_Format = static_cast<SURFACE_FORMAT>(80); }},
        {"the resource's pitch", [&] { r->m_Pitch = 256; }, [&] { r->m_Pitch = 64; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        k.change();
        const Images byOther = create(other, shared);
        ASSERT_TRUE(byOther != fresh) << "the other fields give other images";
        // From here the fields equal those this processor last encoded, but the images in the
        // state are the other context's. A check of the fields alone would wrongly keep them.
        k.restore();
        const uint64_t kept = processor->GetKeptSurfaceImageCount();
        EXPECT_TRUE(fresh == create(processor, shared)) << "the other context's images were left";
        // The counter must stand still, as this creation had to encode. The next one finds images
        // this processor built from the same fields, so it raises the counter by exactly one.
        EXPECT_EQ(kept, processor->GetKeptSurfaceImageCount());
        EXPECT_TRUE(fresh == create(processor, shared));
        EXPECT_EQ(kept + 1, processor->GetKeptSurfaceImageCount()) << "its own images again are kept";
    }
    // Both states are deleted before the second context, whose processor encoded images into the
    // shared one.
    CSurface2DState::Delete(twin);
    CSurface2DState::Delete(shared);
    CContext::Delete(otherContext);
}

TEST_F(Gen6Surfaces, AnImageThatCannotBeAllocatedUndoesTheCreation)
{
    // The number picks which allocation fails, counted from the call that sets it. With 2, the
    // render-target image already exists when the sampling image fails, so a half-made state has
    // to be handled too.
    for (uint64_t failing : {1u, 2u}) // the render-target image, then the sampling image
    {
        SCOPED_TRACE(failing);
        FreshClean();
        CSurface2DState* s = View2D(90, 16, 16, Surface2D(16, 16));
        const uint64_t references = s->GetRefCount();
        // Set only after the state and its resource exist, so the count covers the allocations of
        // CreateSurfaceState alone, and switched off with 0 straight after it so that later
        // allocations work again.
        kSTD::SetAllocationFailure(failing);
        EXPECT_EQ(nullptr, processor->CreateSurfaceState(s));
        kSTD::SetAllocationFailure(0);
        EXPECT_EQ(references, s->GetRefCount()) << "the processor's reference is given back";
        CSurface2DState::Delete(s); // frees whatever image was made
    }
    FreshClean();
    CSamplerState* sampler = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(0, sampler));
    // The first allocation is the encoded sampler, which succeeds, so the failure meets a sampler
    // that is already half made. The count must still come back to the single reference from
    // Create.
    kSTD::SetAllocationFailure(2); // the border-colour block
    EXPECT_EQ(nullptr, processor->CreateSamplerState(sampler));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(1u, sampler->GetRefCount());
    CSamplerState::Delete(sampler);
}

// Gives each test a sampler of type 0, the type that has an encoded image, and deletes it before
// the base fixture is torn down.
class Gen6Samplers : public Gen6StateFixture
{
protected:
    void SetUp() override
    {
        Gen6StateFixture::SetUp();
        ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(0, sampler));
    }
    void TearDown() override
    {
        CSamplerState::Delete(sampler);
        Gen6StateFixture::TearDown();
    }
    const uint32_t* Slot() const { return Current().Hw.SamplerState.Dw; }
    CSamplerState* sampler = nullptr;
};

TEST_F(Gen6Samplers, SamplerFields)
{
    // A row changes a few members of a newly made sampler and checks one field, so the defaults
    // from Create stand behind all the others.
    struct SRow
    {
        const char* what;
        std::function<void(CSamplerState&)> set;
        uint32_t dword, hi, lo, value;
    };
    // LOD values are stored in 64ths: a bias of -1.5 is -96, cut to 11 bits, 15.99 is 1023.36, cut
    // to 1023, and a maximum LOD of 2.5 is 160. Anisotropy n is stored as (n - 1) / 2, so 16 gives
    // 7 and 3 gives 1. Values out of range give 0 and are not clamped to the nearest limit. The
    // chroma key packs enable 1, index 2 and mode 2 as 1, 10 and 1.
    const SRow rows[] = {
        {"bias -17 is out of range", [](CSamplerState& s) { s.m_LodBias = -17.0f; }, 0, 13, 3, 0},
        {"bias -1.5", [](CSamplerState& s) { s.m_LodBias = -1.5f; }, 0, 13, 3, 0x7FFu & uint32_t(-96)},
        {"bias 15.99", [](CSamplerState& s) { s.m_LodBias = 15.99f; }, 0, 13, 3, 1023},
        {"anisotropy 16", [](CSamplerState& s) { s.m_MaxAnisotropy = 16; }, 3, 21, 19, 7},
        {"anisotropy 3", [](CSamplerState& s) { s.m_MaxAnisotropy = 3; }, 3, 21, 19, 1},
        {"anisotropy 17 is out of range", [](CSamplerState& s) { s.m_MaxAnisotropy = 17; }, 3, 21, 19, 0},
        {"base level 13", [](CSamplerState& s) { s.m_BaseMipLevel = 13; }, 0, 26, 22, 13},
        {"base level 14 is out of range", [](CSamplerState& s) { s.m_BaseMipLevel = 14; }, 0, 26, 22, 0},
        {"max LOD 2.5", [](CSamplerState& s) { s.m_MaxLod = 2.5f; }, 1, 21, 12, 160},
        {"min LOD 14 is out of range", [](CSamplerState& s) { s.m_MinLod = 14.0f; }, 1, 31, 22, 0},
        {"min filter 5", [](CSamplerState& s) { s.m_MinFilter = 5; }, 0, 16, 14, 6},
        {"min and mag differ", [](CSamplerState& s) { s.m_MinFilter = 1; }, 0, 27, 27, 1},
        {"min filter rounding", [](CSamplerState& s) { s.m_MinFilter = 1; }, 3, 18, 13, 0b010101},
        {"mag filter rounding", [](CSamplerState& s) { s.m_MagFilter = 2; }, 3, 18, 13, 0b101010},
        {"mip filter 2", [](CSamplerState& s) { s.m_MipFilter = 2; }, 0, 21, 20, 3},
        {"shadow function 0", [](CSamplerState& s) { s.m_ShadowFunction = 0; }, 0, 2, 0, 1},
        {"enabled", [](CSamplerState&) {}, 0, 31, 31, 0},
        {"address modes", [](CSamplerState& s) { s.m_AddressModeU = 3; s.m_AddressModeV = 4; s.m_AddressModeW = 1; },
         1, 8, 0, (4u << 6) | (5u << 3) | 1u},
        {"cube control 1", [](CSamplerState& s) { s.m_CubeControl = 1; }, 1, 9, 9, 1},
        {"cube control 0", [](CSamplerState& s) { s.m_CubeControl = 0; }, 1, 9, 9, 0},
        {"chroma key", [](CSamplerState& s) { s.m_ChromaKeyEnable = 1; s.m_ChromaKeyIndex = 2; s.m_ChromaKeyMode = 2; },
         3, 25, 22, 0b1101},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        FreshClean();
        CSamplerState* s = nullptr;
        // The row gets a sampler of its own instead of the fixture's, so a member set by one row
        // can't leak into the next.
        ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(0, s));
        row.set(*s);
        processor->SetSamplerStateCommand(static_cast<const CSamplerState*>(s));
        EXPECT_EQ(row.value, Bits(Slot()[row.dword], row.hi, row.lo));
        EXPECT_EQ(0u, Slot()[2]) << "the border-colour pointer is the stream's";
        CSamplerState::Delete(s);
    }
}

TEST_F(Gen6Samplers, CreationCachesTheImageAndTheBorderColourBlock)
{
    FreshClean();
    sampler->m_MaxAnisotropy = 16;
    // Only the first and last components are set; the zeros expected for the middle two are what
    // Create leaves there.
    sampler->m_BorderColor[0] = 1.0f;
    sampler->m_BorderColor[3] = 0.5f;
    ASSERT_EQ(static_cast<HANDLE_TYPE>(sampler), processor->CreateSamplerState(sampler));
    ASSERT_NE(nullptr, sampler->m_pEncodedSampler);
    ASSERT_NE(nullptr, sampler->m_pEncodedBorderColor);
    // The cached image must equal the template slot byte for byte, all 16 bytes, so a later use of
    // the cache gives the same sampler as encoding it again.
    EXPECT_EQ(0, std::memcmp(Slot(), sampler->m_pEncodedSampler, 16));
    unsigned char block[48];
    // The expected block comes from the shared converter, so this checks that creation passes the
    // sampler's four components in order and stores all 48 bytes, not the conversion itself.
    ConvertBorderColor(SColor{1.0f, 0.0f, 0.0f, 0.5f}, block, sizeof(block));
    EXPECT_EQ(0, std::memcmp(block, sampler->m_pEncodedBorderColor, 48));
    processor->DeleteSamplerState(sampler);

    CSamplerState* other = nullptr;
    // A sampler of type 1 still gets its handle: having no image is a normal result here, not a
    // failed creation.
    ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(1, other));
    EXPECT_EQ(static_cast<HANDLE_TYPE>(other), processor->CreateSamplerState(other));
    EXPECT_EQ(nullptr, other->m_pEncodedSampler) << "only sampler type 0 has an image";
    processor->DeleteSamplerState(other);
    CSamplerState::Delete(other);
}

} // namespace
} // namespace stateTest
