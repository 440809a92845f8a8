// Generation 4 colour calculator of the pipeline binding on render cores 3, 4 and 6: the alpha test the
// unit runs, blend factors for colour buffers without alpha and under the saturate workaround, the alpha
// reference in the format of the first target, the sampler-kill byte, the depth fields and the flush
// request when blending starts.
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/Gen4CacheFixture.h"

#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace stateTest
{
namespace
{

// Runs the colour calculator step on its own: a test puts API and software state into the context,
// calls SetColorCalculatorState, then checks bit fields of the unit's eight dwords and the
// software values the step leaves behind. The helpers build and bind what the step looks at,
// namely the pixel shader's outputs and the colour buffers in the slots those outputs name.
// Surfaces belong to the fixture and live until TearDown, so a test may drop or replace a binding
// without deleting anything. Tests call Make again to get another render core or to start after a
// workaround change. The last test runs the step twice over the same binds, with and without kept
// images, and compares the records.
class Gen4ColorCalculator : public Gen4CacheFixture
{
protected:
    void SetUp() override { Make(4, GHAL3D_DRIVER_MODEL_1); }
    void TearDown() override
    {
        if (c != nullptr)
        {
            // The bindings are cleared before the base TearDown and the surfaces deleted after it,
            // so the context holds no handle to a deleted surface at any point. Slot 2 is the one
            // sampler slot these tests bind.
            for (HANDLE_TYPE& h : c->Api.ColorBufferStates)
            {
                h = nullptr;
            }
            c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = nullptr;
        }
        Gen4CacheFixture::TearDown();
        for (CSurface2DState* s : m_Surfaces)
        {
            CSurface2DState::Delete(s);
        }
    }
    // A pixel shader writing colour outputs 0, 1, ... at the given usage indices (declaring sampler 2
    // when asked).
    CPixelShader* Targets(std::initializer_list<unsigned> indices, bool sampler2 = false)
    {
        CPixelShader* ps = NewPixelShader();
        if (sampler2)
        {
            ps->DeclareSampler(2);
        }
        // The output register counts up while the usage index comes from the list, so the two can
        // differ: {3, 0} declares register 0 with index 3 and register 1 with index 0. The order
        // of the list therefore decides which target is first.
        unsigned r = 0;
        for (unsigned index : indices)
        {
            ps->DeclareOutput(r++, SHADER_USAGE_COLOR, index, SHADER_MASK_XYZW);
        }
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the shader.
        EXPECT_EQ(RETVAL_SUCCESS, ps->PostCompile());
        // The new shader is also bound. A test that makes several has to bind the one it wants
        // afterwards.
        c->Api.PixelShader = ps;
        return ps;
    }
    // Makes a 16 by 16 surface and binds it to the slot. A second call for the same slot replaces
    // the binding, while the earlier surface stays alive in m_Surfaces. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void ColourBuffer(unsigned slot, uint32_t format)
    {
        CSurface2DState* s = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(format, 0, 16, 16, 0, 0, 0, 0, 0, 0, SSurfaceFlags(),
                                                          nullptr, s));
        m_Surfaces.push_back(s);
        c->Api.ColorBufferStates[slot] = s;
    }
    const uint32_t* Cc() const { return c->Hw.ColorCalculatorUnit.Dw; }

private:
    std::vector<CSurface2DState*> m_Surfaces;
};

TEST_F(Gen4ColorCalculator, AlphaTestRunsInTheUnitOnlyForOneTargetWithoutSecondSource)
{
    struct Case
    {
        const char* name;
        bool alphaTest;
        unsigned targets;
        uint32_t sourceFactor; // API factor; 15 reads the second source
        uint32_t expected;
    };
    // Bits 8-10 of dword 3 carry the alpha test function. It is 5 in every case, so an expected 0
    // means the step left the test out of the unit, not that the function was zero.
    const Case cases[] = {
        {"one target", true, 1, 1, 5},
        {"alpha test off", false, 1, 1, 0},
        {"two targets", true, 2, 1, 0},
        {"second colour source", true, 1, 15, 0},
    };
    for (uint32_t core : {3u, 4u, 6u})
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::to_string(core) + " " + k.name);
            Make(core, GHAL3D_DRIVER_MODEL_1);
            k.targets == 1 ? Targets({0}) : Targets({0, 1});
            c->Sw.AlphaTestEnable = k.alphaTest ? 1 : 0;
            c->Sw.AlphaTestFunction = 5;
            // Blending is on in every case, and the check of bit 12 shows that leaving out the
            // alpha test does not switch blending off with it.
            c->Sw.ColorBlendEnable[0] = 1;
            c->Sw.ColorBlendSourceFactor = k.sourceFactor;
            EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
            EXPECT_EQ(k.expected, GetField(Cc()[3], 8, 10));
            EXPECT_EQ(1u, GetField(Cc()[3], 12, 12)); // blending
            c->Api.PixelShader = nullptr;
        }
    }
}

// API factors 6 (destination alpha) and 7 (its inverse) read an alpha an X8 buffer does not have.
TEST_F(Gen4ColorCalculator, BufferWithoutAlphaTurnsDestinationAlphaIntoConstants)
{
    // Three of the four factors read destination alpha and the colour source factor does not, so
    // it acts as the control. With no alpha in the buffer, factor 6 goes from 4 to 1 (one), factor
    // 7 from 20 to 17 (zero), and the colour source stays 2.
    Targets({0});
    c->Sw.ColorBlendEnable[0] = 1;
    c->Sw.ColorBlendSourceFactor = 2;
    c->Sw.ColorBlendDestinationFactor = 6;
    c->Sw.AlphaBlendSourceFactor = 7;
    c->Sw.AlphaBlendDestinationFactor = 6;
    struct Case
    {
        uint8_t noAlpha;
        uint32_t colourSource, colourDestination, alphaSource, alphaDestination; // hardware factors
    };
    // Hardware factors: API 0 -> 17, 1 -> 1, 2 -> 2, 6 -> 4, 7 -> 20.
    const Case cases[] = {{0, 2, 4, 20, 4}, {1, 2, 1, 17, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(int(k.noAlpha));
        c->Sw.NoAlphaColorBuffer = k.noAlpha;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
        EXPECT_EQ(k.colourSource, GetField(Cc()[6], 24, 28));
        EXPECT_EQ(k.colourDestination, GetField(Cc()[6], 19, 23));
        EXPECT_EQ(k.alphaSource, GetField(Cc()[5], 7, 11));
        EXPECT_EQ(k.alphaDestination, GetField(Cc()[5], 2, 6));
    }
}

// Workaround 14.3: with blending, source alpha saturate (10) becomes one for alpha; without independent
// alpha the colour settings are copied to alpha, and independent alpha turns on for a saturate factor.
TEST_F(Gen4ColorCalculator, SaturateWorkaroundRewritesTheAlphaFactors)
{
    factory.client.SetWorkaround(14, 3);
    Make(4, GHAL3D_DRIVER_MODEL_1);
    Targets({0});
    // The alpha settings differ from the colour settings on purpose, so a copy can be told apart:
    // the alpha function field must show 2 and not 0, and the alpha destination must show 18, from
    // the colour factor 3. Bit 13 comes out set although AlphaBlendEnable is 0, since alpha now
    // uses one where colour still uses saturate.
    c->Sw.ColorBlendEnable[0] = 1;
    c->Sw.ColorBlendFunction = 2;
    c->Sw.ColorBlendSourceFactor = 10;
    c->Sw.ColorBlendDestinationFactor = 3;
    c->Sw.AlphaBlendFunction = 0;
    c->Sw.AlphaBlendSourceFactor = 4;
    c->Sw.AlphaBlendEnable = 0;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
    EXPECT_EQ(2u, GetField(Cc()[5], 12, 14));  // the colour function
    EXPECT_EQ(1u, GetField(Cc()[5], 7, 11));   // 10 -> one
    EXPECT_EQ(18u, GetField(Cc()[5], 2, 6));   // API 3
    EXPECT_EQ(6u, GetField(Cc()[6], 24, 28));  // the colour factor stays saturate
    EXPECT_EQ(1u, GetField(Cc()[3], 13, 13));  // independent alpha

    // With independent alpha asked for, nothing is copied: the function is alpha's own 0 and
    // destination factor 4 gives 3. Only the saturate factor is still rewritten, from 10 to 1.
    c->Sw.AlphaBlendEnable = 1;
    c->Sw.AlphaBlendSourceFactor = 10;
    c->Sw.AlphaBlendDestinationFactor = 4;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
    EXPECT_EQ(0u, GetField(Cc()[5], 12, 14));
    EXPECT_EQ(1u, GetField(Cc()[5], 7, 11));
    EXPECT_EQ(3u, GetField(Cc()[5], 2, 6));
}

TEST_F(Gen4ColorCalculator, AlphaReferenceTakesTheFormatOfTheFirstTarget)
{
    struct Case
    {
        const char* name;
        int format; // of the colour buffer at usage index 0; -1 none
        bool floatRow;
        float reference;
        uint32_t floatBit, d7;
    };
    const uint32_t oneAndHalf = 0x3FC00000, one = 0x3F800000;
    // Clamping and the number format are separate choices. As an integer the reference is scaled
    // by 255 and truncated: 1.5 gives 382 when not clamped and 255 when clamped, and 0.5 gives
    // 127. As a float, dword 7 holds the bits of the value itself, so the clamped 1.5 of the float
    // row becomes the bits of 1.0.
    const Case cases[] = {
        {"float target, not clamped", 5, false, 1.5f, 1, oneAndHalf},
        {"format 40 is not clamped", 40, false, 1.5f, 0, 382},
        {"clamped to one", 88, false, 1.5f, 0, 255},
        {"truncated", 88, false, 0.5f, 0, 127},
        {"float row of the capability table", 88, true, 1.5f, 1, one},
        {"no target: not clamped", -1, false, 1.5f, 0, 382},
    };
    for (uint32_t core : {3u, 4u, 6u})
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::to_string(core) + " " + k.name);
            Make(core, GHAL3D_DRIVER_MODEL_1);
            // Output 0 writes usage index 3, which has no buffer; output 1 writes index 0.
            Targets({3, 0});
            if (k.format >= 0)
            {
                ColourBuffer(0, static_cast<uint32_t>(k.format));
            }
            if (k.floatRow)
            {
                // The capability table is copied, changed and put back whole. Only the row of this
                // case's format gains the float flag, which is what separates this case from the
                // clamped one with the same format 88.
                G4HDL::S3DSurfaceCapabilities caps = p->GetSurfaceCaps();
                caps.Formats[G4HDL::g_cConvertSurfaceFormat[k.format]][2] |= G4HDL::SURFACE_CAPS2_FLOAT_RENDER_TARGET;
                p->ReplaceSurfaceCaps(caps);
            }
            c->Sw.AlphaReference = k.reference;
            EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
            EXPECT_EQ(k.floatBit, GetField(Cc()[3], 15, 15));
            // The software copy of the format has to agree with bit 15 of dword 3.
            EXPECT_EQ(k.floatBit, c->Sw.AlphaReferenceFormat);
            EXPECT_EQ(k.d7, Cc()[7]);
            // Only the binding is dropped, so the next case starts without a first target. The
            // surface is deleted in TearDown.
            c->Api.ColorBufferStates[0] = nullptr;
            c->Api.PixelShader = nullptr;
        }
    }
}

TEST_F(Gen4ColorCalculator, ChromaKeyedSamplersKillPixels)
{
    CSamplerState* sampler = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(SAMPLER_STATE_TYPE(0), sampler));
    struct Case
    {
        uint8_t enable;
        uint32_t mode;
        bool declared;
        uint8_t expected;
    };
    // A pixel can be killed only when the sampler is keyed, its mode is 0 or 1, and the shader
    // declares it. The last three cases each break one of these conditions.
    const Case cases[] = {{1, 0, true, 1}, {1, 1, true, 1}, {1, 2, true, 0}, {0, 0, true, 0}, {1, 0, false, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.enable) + " " + std::to_string(k.mode) + " " + std::to_string(k.declared));
        Targets({0}, k.declared);
        sampler->m_ChromaKeyEnable = k.enable;
        sampler->m_ChromaKeyMode = k.mode;
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = sampler;
        // Starting from 7, which is neither expected result, shows that the step writes the byte
        // in both directions and does not merely set it.
        c->Sw.SamplerKill = 7;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
        EXPECT_EQ(k.expected, c->Sw.SamplerKill);
    }
    // Workaround 20.1 keeps pixels alive.
    factory.client.SetWorkaround(20, 1);
    // The same state as the first case above, which gave 1, must now give 0.
    Make(4, GHAL3D_DRIVER_MODEL_1);
    Targets({0}, true);
    sampler->m_ChromaKeyEnable = 1;
    sampler->m_ChromaKeyMode = 0;
    c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = sampler;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
    EXPECT_EQ(0u, c->Sw.SamplerKill);
    // The sampler is unbound before it is deleted, so the context does not keep a dangling
    // pointer.
    c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = nullptr;
    CSamplerState::Delete(sampler);
}

// Without a pixel shader only the depth fields and the flush request are written.
TEST_F(Gen4ColorCalculator, DepthFieldsWithoutPixelShader)
{
    // A marker in the dword of the colour blend factors. It must come through unchanged, as the
    // step has no shader to derive those fields from.
    c->Hw.ColorCalculatorUnit.Dw[6] = 0xABCD0000;
    c->Sw.DepthTestEnable = 1;
    c->Sw.DepthTestFunction = 3;
    c->Sw.DepthWriteEnable = 1;
    c->Sw.StencilWriteEnable = 1;
    // Starts at 1 so that the last check shows the byte is cleared on this path too, and no kill
    // is left over from an earlier shader.
    c->Sw.SamplerKill = 1;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
    EXPECT_EQ(1u, GetField(Cc()[2], 15, 15));
    EXPECT_EQ(3u, GetField(Cc()[2], 12, 14));
    EXPECT_EQ(1u, GetField(Cc()[2], 11, 11));
    EXPECT_EQ(1u, GetField(Cc()[0], 18, 18));
    EXPECT_EQ(0xABCD0000u, Cc()[6]);
    EXPECT_EQ(0u, c->Sw.SamplerKill);
}

// Workaround 14.7: the unit is flushed when blending starts after nothing was blended, and when a
// depth-only write gives way to a depth test.
TEST_F(Gen4ColorCalculator, FlushWhenBlendingOrTheDepthTestStarts)
{
    // The shadow fields describe the state last sent, the others the state now being bound. The
    // step compares the two, so a request depends on the transition and not on the new state
    // alone.
    struct Case
    {
        const char* name;
        bool workaround, blending, shadowBlending, shadowDepthOnlyWrite, depthTest;
        uint8_t expected;
    };
    const Case cases[] = {
        {"blending starts", true, true, false, false, false, 1},
        {"blending goes on", true, true, true, false, false, 0},
        {"no workaround", false, true, false, false, false, 0},
        {"depth test after a depth-only write", true, false, false, true, true, 1},
        {"depth-only write goes on", true, false, false, true, false, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        if (k.workaround)
        {
            factory.client.SetWorkaround(14, 7);
        }
        Make(4, GHAL3D_DRIVER_MODEL_1);
        Targets({0});
        c->Sw.ColorBlendEnable[0] = k.blending ? 1 : 0;
        c->Sw.DepthTestEnable = k.depthTest ? 1 : 0;
        uint32_t* before = p->GetLastSent().Hw.ColorCalculatorUnit.Dw;
        // Everything is cleared first so that only the two bits under test differ. With the depth
        // test bit of dword 2 at zero, setting bit 11 alone means depth was written without a
        // test: turning the test on then asks for a flush, and leaving it off does not.
        std::memset(before, 0, 8 * sizeof(uint32_t));
        PutBit(before[3], 12, k.shadowBlending);
        PutBit(before[2], 11, k.shadowDepthOnlyWrite);
        // Cleared beforehand because the step leaves a standing request alone when it makes none
        // itself.
        c->Sw.ColorCalculatorFlushRequest = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetColorCalculatorState());
        EXPECT_EQ(k.expected, c->Sw.ColorCalculatorFlushRequest);
        c->Api.PixelShader = nullptr;
        // The factory is shared by all the cases, so the workaround is switched off again.
        // Otherwise the case without it would still run with it.
        factory.client.SetWorkaround(14, 7, false);
    }
}

// Two pixel shaders bound in turn until the step keeps their images, then one input changed alone and
// the two bound in turn again: every bind leaves the image, sampler-kill byte, alpha-reference format
// and flush request the step gives with nothing kept (_DISABLE_UNIT_STATE_REUSE).
TEST_F(Gen4ColorCalculator, KeptImagesFollowEachInputAlone)
{
    // What one run works on. The even binds use ps[0] and the odd ones ps[1]. lastImage and
    // lastWrites are copied into the last-sent state before each bind, so a change can alter the
    // past as well as the present.
    struct SBinds
    {
        CPixelShader* ps[2];
        CPixelShader* twoTargets; // the first shader's targets and one more
        CSamplerState* sampler;
        uint32_t lastImage[8];
        uint8_t lastWrites[4];
        uint8_t pending; // the flush request before each bind
    };
    using T = std::remove_reference_t<decltype(*this)>;
    using G = SGen4StateProcessorContext;
    using Step = std::function<void(T&, G&, SBinds&)>;
    // setup runs before the first bind and apply just before the seventh. Setup brings the state
    // to a point where the one input changed by apply makes a visible difference.
    struct SChange
    {
        const char* name;
        Step setup;
        Step apply;
    };
    const Step none = [](T&, G&, SBinds&) {};
    const Step partial = [](T&, G& g, SBinds&)
    {
        // Target 3, the first shader's only target, keeps just its first write enable, while the
        // last-sent enables start as all ones. The flush cases below rest on this difference.
        const uint8_t writes[4] = {1, 0, 0, 0};
        std::memcpy(g.Sw.RenderTargetWriteEnables[3], writes, 4);
    };
    // The first shader writes usage index 3 only, so the buffers and blend enables changed here
    // are those of slot 3. Many inputs show only together with another: the alpha test function,
    // for example, reaches the unit only while the alpha test is on, so its setup enables the test
    // first.
    const SChange changes[] = {
        {"chroma key", none, [](T&, G&, SBinds& b) { b.sampler->m_ChromaKeyEnable = 1; }},
        {"chroma-key workaround", [](T&, G&, SBinds& b) { b.sampler->m_ChromaKeyEnable = 1; },
         [](T& t, G&, SBinds&) { t.factory.client.SetWorkaround(20, 1); }},
        {"first target's buffer", none, [](T& t, G&, SBinds&) { t.ColourBuffer(3, 5); }},
        {"first target's format", [](T& t, G&, SBinds&) { t.ColourBuffer(3, 88); },
         [](T& t, G&, SBinds&) { t.ColourBuffer(3, 5); }},
        {"blend enable", none, [](T&, G& g, SBinds&) { g.Sw.ColorBlendEnable[3] = 1; }},
        {"colour source factor", none, [](T&, G& g, SBinds&) { g.Sw.ColorBlendSourceFactor = 2; }},
        {"colour destination factor", none, [](T&, G& g, SBinds&) { g.Sw.ColorBlendDestinationFactor = 2; }},
        {"alpha function", none, [](T&, G& g, SBinds&) { g.Sw.AlphaBlendFunction = 1; }},
        {"alpha source factor", none, [](T&, G& g, SBinds&) { g.Sw.AlphaBlendSourceFactor = 2; }},
        {"alpha destination factor", none, [](T&, G& g, SBinds&) { g.Sw.AlphaBlendDestinationFactor = 2; }},
        {"colour function under the saturate workaround",
         [](T&, G& g, SBinds&) { g.Sw.ColorBlendEnable[3] = 1; },
         [](T&, G& g, SBinds&) { g.Sw.ColorBlendFunction = 2; }},
        {"saturate workaround",
         [](T&, G& g, SBinds&)
         {
             g.Sw.ColorBlendEnable[3] = 1;
             g.Sw.ColorBlendSourceFactor = 10;
         },
         [](T& t, G&, SBinds&) { t.factory.client.SetWorkaround(14, 3, false); }},
        {"independent alpha", none, [](T&, G& g, SBinds&) { g.Sw.AlphaBlendEnable = 1; }},
        {"buffer without alpha", [](T&, G& g, SBinds&) { g.Sw.ColorBlendSourceFactor = 6; },
         [](T&, G& g, SBinds&) { g.Sw.NoAlphaColorBuffer = 1; }},
        {"alpha test", [](T&, G& g, SBinds&) { g.Sw.AlphaTestFunction = 3; },
         [](T&, G& g, SBinds&) { g.Sw.AlphaTestEnable = 1; }},
        {"alpha test function", [](T&, G& g, SBinds&) { g.Sw.AlphaTestEnable = 1; },
         [](T&, G& g, SBinds&) { g.Sw.AlphaTestFunction = 5; }},
        {"alpha reference", none, [](T&, G& g, SBinds&) { g.Sw.AlphaReference = 0.25f; }},
        {"depth test", none, [](T&, G& g, SBinds&) { g.Sw.DepthTestEnable = 1; }},
        {"depth function", none, [](T&, G& g, SBinds&) { g.Sw.DepthTestFunction = 4; }},
        {"depth writes", [](T&, G& g, SBinds&) { g.Sw.DepthTestFunction = 4; },
         [](T&, G& g, SBinds&) { g.Sw.DepthWriteEnable = 1; }},
        {"stencil writes", none, [](T&, G& g, SBinds&) { g.Sw.StencilWriteEnable = 1; }},
        // A bit of dword 1, which the step does not write.
        {"image", none, [](T&, G& g, SBinds&) { g.Hw.ColorCalculatorUnit.Dw[1] ^= 1u; }},
        {"partial write", none, partial},
        // The request stays when the step makes none (here on an image not seen before).
        {"flush pending", none,
         [](T&, G& g, SBinds& b)
         {
             b.pending = 1;
             g.Hw.ColorCalculatorUnit.Dw[1] ^= 2u;
         }},
        {"flush workaround", partial,
         [](T& t, G&, SBinds&) { t.factory.client.SetWorkaround(14, 7, false); }},
        {"image as last sent", partial, [](T&, G&, SBinds& b) { PutBit(b.lastImage[3], 12, true); }},
        {"writes as last sent", partial, [](T&, G&, SBinds& b) { b.lastWrites[1] = 0; }},
        {"pixel shader deleted, another in its place",
         [](T&, G& g, SBinds&)
         {
             // With one target the alpha test runs in the unit. The output added later makes two
             // targets, so on core 4 the function field must fall from 3 to 0. An image kept from
             // before the deletion would still show 3.
             g.Sw.AlphaTestEnable = 1;
             g.Sw.AlphaTestFunction = 3;
         },
         [](T& t, G&, SBinds& b)
         {
             // The same object with a second target: only the deletion tells the kept images apart.
             t.cache->DeletePixelShader(b.ps[0]);
             b.ps[0]->DeclareOutput(1, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
             EXPECT_EQ(RETVAL_SUCCESS, b.ps[0]->PostCompile());
         }},
        {"pixel shader gone", [](T&, G&, SBinds& b) { b.sampler->m_ChromaKeyEnable = 1; },
         [](T&, G&, SBinds& b) { b.ps[0] = nullptr; }},
        {"pixel shader",
         [](T&, G& g, SBinds&)
         {
             g.Sw.AlphaTestEnable = 1;
             g.Sw.AlphaTestFunction = 3;
         },
         [](T&, G&, SBinds& b) { b.ps[0] = b.twoTargets; }},
    };
    // Makes a fresh context, binds the two shaders in turn twelve times with the change in the
    // middle, and returns one record per bind. Apart from keep, two runs with the same core and
    // change see the same inputs, so their records can be compared directly.
    const auto run = [this](uint32_t core, const SChange& change, bool keep)
    {
        // The variable is set only around Make and removed before the binds. Unsetting it in the
        // other branch keeps a value from the surrounding environment from turning reuse off.
        if (keep)
            unsetenv("_DISABLE_UNIT_STATE_REUSE");
        else
            setenv("_DISABLE_UNIT_STATE_REUSE", "1", 1);
        // Both workarounds are on for every change, because some changes consist of turning one of
        // them off.
        factory.client.SetWorkaround(14, 3);
        factory.client.SetWorkaround(14, 7);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        unsetenv("_DISABLE_UNIT_STATE_REUSE");
        SBinds b{};
        // Only the first shader and its replacement declare sampler 2, so the chroma key changes
        // show on the even binds and the second shader's results stay apart from them.
        b.ps[0] = Targets({3}, true);
        b.ps[1] = Targets({0, 1});
        b.twoTargets = Targets({3, 0}, true);
        EXPECT_EQ(RETVAL_SUCCESS, CSamplerState::Create(SAMPLER_STATE_TYPE(0), b.sampler));
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = b.sampler;
        std::memset(b.lastWrites, 1, sizeof(b.lastWrites));
        c->Sw.AlphaReference = 1.5f;
        // Stencil-fail operation: the stencil writes on render core 7.
        PutField(c->Hw.ColorCalculatorUnit.Dw[0], 19, 21, 1);
        change.setup(*this, *c, b);
        std::vector<std::vector<uint32_t>> records;
        // Each shader is bound three times before the change and three times after. Bind 4 is the
        // first shader's last bind with the old input and bind 6 its first with the new one.
        for (int bind = 0; bind < 12; ++bind)
        {
            if (bind == 6)
                change.apply(*this, *c, b);
            c->Api.PixelShader = b.ps[bind % 2];
            // The last-sent image and write enables and the flush request are put back before each
            // bind, so an earlier bind cannot influence a later one through them. The unit's own
            // dwords are not reset: each bind starts from the image the previous one left.
            SGen4StateProcessorContext& last = p->GetLastSent();
            std::memcpy(last.Hw.ColorCalculatorUnit.Dw, b.lastImage, sizeof(b.lastImage));
            for (auto& writes : last.Sw.RenderTargetWriteEnables)
                std::memcpy(writes, b.lastWrites, 4);
            c->Sw.ColorCalculatorFlushRequest = b.pending;
            const RETVAL answer = p->SetColorCalculatorState();
            // A record holds the eight dwords, the return value and the three software values the
            // step leaves, so a reused image with a stale kill byte, reference format or flush
            // request is noticed too.
            std::vector<uint32_t> r(Cc(), Cc() + 8);
            r.insert(r.end(), {answer, c->Sw.SamplerKill, c->Sw.AlphaReferenceFormat,
                               c->Sw.ColorCalculatorFlushRequest});
            records.push_back(r);
        }
        c->Api.PixelShader = nullptr;
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = nullptr;
        for (HANDLE_TYPE& h : c->Api.ColorBufferStates)
            h = nullptr;
        CSamplerState::Delete(b.sampler);
        // The factory outlives the run, and a change may have switched workarounds either way, so
        // all three are turned off for the next run.
        for (uint32_t w : {3u, 7u})
            factory.client.SetWorkaround(14, w, false);
        factory.client.SetWorkaround(20, 1, false);
        return records;
    };
    for (uint32_t core : {4u, 7u})
    {
        for (const SChange& change : changes)
        {
            SCOPED_TRACE(::testing::Message() << "core " << core << ", " << change.name);
            const std::vector<std::vector<uint32_t>> derived = run(core, change, false);
            const std::vector<std::vector<uint32_t>> kept = run(core, change, true);
            // The change shows in what the step derives for the first shader.
            EXPECT_NE(derived[4], derived[6]);
            // Compares all twelve records, not just those around the change, so an outdated image
            // of either shader fails the test, as does a wrong reuse before the change.
            EXPECT_EQ(derived, kept);
        }
    }
}

} // namespace
} // namespace stateTest
