// Texture units: sampler keys worked out from the texture state, the key table shared between units,
// the binding of sampler and surface states per stage (unit release tokens, stages that stop
// sampling, sRGB formats, remapped groups, zero textures) and the per-unit values of program
// translation (integer-texture codes and constants, depth-texture modes, buffer-texture sizes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLevels.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/records/SharedGroup.h"
#include "platform/IOSurface.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

constexpr uint32_t kBGRA8 = 4, kSRGBA8 = 44, kRG32UI = 133, kDepth16 = 22;

float F(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// -- sampler keys ------------------------------------------------------------------------------------

struct KeyTexture
{
    GLDTextureStateRec state = {};
    GLDTextureRec record = {};
    KeyTexture()
    {
        record.state = &state;
        state.flags = kGLDTarget2D;
        state.effectiveMin = 0x2601;
        state.magFilter = 0x2601;
        state.wrap[0] = state.wrap[1] = state.wrap[2] = 0x2901;
        state.lastLevel = 8;
        state.effectiveMax = 8;
        state.maxLod = 1000.0f;
        state.minLod = -1000.0f;
        state.baseFormat = 0x1908;
    }
    __GFXSamplerStateKey Key(float bias = 0.0f, uint8_t cube = 0, uint32_t convert = 0, uint32_t matrix = 0)
    {
        __GFXSamplerStateKey k;
        g575GenerateSamplerKey(&k, &record, bias, cube, convert, matrix);
        return k;
    }
};

TEST(SamplerKey, FiltersFollowTheEffectiveMinificationAndAnisotropy)
{
    const struct
    {
        uint16_t min, mag;
        float anisotropy;
        bool noMipmap;
        uint32_t words[3];
    } cases[] = {
        {0x2601, 0x2601, 1.0f, false, {1, 1, 0}}, {0x2600, 0x2600, 1.0f, false, {0, 0, 0}},
        {0x2700, 0x2600, 1.0f, false, {0, 0, 1}}, {0x2701, 0x2600, 1.0f, false, {1, 0, 1}},
        {0x2702, 0x2600, 1.0f, false, {0, 0, 2}}, {0x2703, 0x2601, 4.0f, false, {2, 2, 2}},
        {0x2703, 0x2601, 4.0f, true, {2, 2, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.min * 10 + c.noMipmap);
        KeyTexture t;
        t.state.effectiveMin = c.min;
        t.state.magFilter = c.mag;
        t.state.maxAnisotropy = c.anisotropy;
        t.record.descriptor.noMipmap = c.noMipmap;
        const auto k = t.Key();
        EXPECT_EQ(k.words[0], c.words[0]);
        EXPECT_EQ(k.words[1], c.words[1]);
        EXPECT_EQ(k.words[2], c.words[2]);
        EXPECT_EQ(k.words[15], uint32_t(c.anisotropy));
    }
}

TEST(SamplerKey, AddressModesAndCubeControl)
{
    const struct
    {
        const char* name;
        uint16_t target;
        uint16_t wraps[3];
        bool clampRectangle;
        uint32_t modes[3];
        uint32_t cube;
    } cases[] = {
        {"repeat, mirrored, border", kGLDTarget2D, {0x2901, 0x8370, 0x812D}, false, {0, 1, 3}, 7},
        {"edge and others", kGLDTarget2D, {0x812F, 0x2900, 0x1234}, false, {2, 2, 2}, 7},
        {"clamp rectangle", kGLDTarget2D, {0x2901, 0x2901, 0x2901}, true, {3, 3, 3}, 7},
        {"target 2 forces R", 2, {0x2901, 0x2901, 0x2901}, false, {0, 0, 2}, 7},
        {"target 4 forces T and R", 4, {0x2901, 0x2901, 0x2901}, false, {0, 2, 2}, 7},
        {"target 6 forces T and R", 6, {0x8370, 0x2901, 0x2901}, false, {1, 2, 2}, 7},
        {"cube with repeat", kGLDTargetCube, {0x2901, 0x812F, 0x812F}, false, {0, 2, 2}, 1},
        {"clamped cube", kGLDTargetCube, {0x812F, 0x812F, 0x812F}, false, {2, 2, 2}, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeyTexture t;
        t.state.flags = c.target;
        std::memcpy(t.state.wrap, c.wraps, sizeof c.wraps);
        t.record.clampRectangle = c.clampRectangle;
        const auto k = t.Key(0.0f, 7);
        EXPECT_EQ(k.words[3], c.modes[0]);
        EXPECT_EQ(k.words[4], c.modes[1]);
        EXPECT_EQ(k.words[5], c.modes[2]);
        EXPECT_EQ(k.words[6], c.cube);
    }
}

TEST(SamplerKey, LodRangeBiasAndBase)
{
    const struct
    {
        const char* name;
        float bias, minLod, maxLod;
        uint8_t base, first, last, effectiveMax;
        float words[3]; // bias, min, max
        uint32_t base2;
    } cases[] = {
        {"bias clamped up", 20.0f, -5.0f, 1000.0f, 0, 0, 8, 8, {16.0f, 0.0f, 8.0f}, 0},
        {"bias clamped down", -20.0f, 0.0f, 1000.0f, 0, 0, 8, 10, {-16.0f, 0.0f, 8.0f}, 0},
        {"limited by the effective maximum", 0.0f, 0.0f, 1000.0f, 0, 0, 8, 5, {0.0f, 0.0f, 5.0f}, 0},
        {"base above the first level", 0.0f, -5.0f, 1000.0f, 2, 0, 8, 8, {0.0f, 2.0f, 8.0f}, 4},
        {"range inside the levels", 1.5f, 1.0f, 3.0f, 1, 1, 8, 8, {1.5f, 0.0f, 2.0f}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeyTexture t;
        t.state.minLod = c.minLod;
        t.state.maxLod = c.maxLod;
        t.state.effectiveBase = c.base;
        t.state.firstLevel = c.first;
        t.state.lastLevel = c.last;
        t.state.effectiveMax = c.effectiveMax;
        const auto k = t.Key(c.bias);
        EXPECT_EQ(F(k.words[11]), c.words[0]);
        EXPECT_EQ(F(k.words[12]), c.words[1]);
        EXPECT_EQ(F(k.words[13]), c.words[2]);
        EXPECT_EQ(k.words[14], c.base2);
    }
}

TEST(SamplerKey, ShadowFunction)
{
    const struct
    {
        uint16_t mode, func;
        uint32_t word;
    } cases[] = {{0x884E, 0x201, 2}, {0x884E, 0x203, 4}, {0x884E, 0x206, 7}, {0x884E, 0x207, 0},
                 {0x884E, 0x200, 1}, {0, 0x203, 1}};
    for (const auto& c : cases)
    {
        KeyTexture t;
        t.state.compareMode = c.mode;
        t.state.compareFunc = c.func;
        EXPECT_EQ(t.Key().words[16], c.word) << std::hex << c.mode << " " << c.func;
    }
}

TEST(SamplerKey, BorderColours)
{
    KeyTexture t;
    const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(t.state.borderColor, border, sizeof border);
    auto words = [](const __GFXSamplerStateKey& k) {
        return std::vector<float>{F(k.words[7]), F(k.words[8]), F(k.words[9]), F(k.words[10])};
    };
    EXPECT_EQ(words(t.Key()), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    t.state.baseFormat = 0x1902;
    EXPECT_EQ(words(t.Key()), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f})) << "a depth texture's red, four times";
    t.state.baseFormat = 0x1908;
    t.state.internalFormat = 0x8C45;
    EXPECT_EQ(words(t.Key()), (std::vector<float>{0.25f, 0.25f, 0.25f, 1.0f}));
    // White through the BT.601 matrix: Cr and Cb are the offset, Y is 0.8588235 + 0.0627451.
    t.state.internalFormat = 0;
    const float white[4] = {1, 1, 1, 1};
    std::memcpy(t.state.borderColor, white, sizeof white);
    const auto k = t.Key(0.0f, 0, 1, 0);
    EXPECT_NEAR(F(k.words[7]), 0.5019608f, 1e-5);
    EXPECT_NEAR(F(k.words[8]), 0.9215686f, 1e-5);
    EXPECT_NEAR(F(k.words[9]), 0.5019608f, 1e-5);
    EXPECT_EQ(F(k.words[10]), 1.0f);
    EXPECT_EQ(k.words[17], 1u);
    // BT.709: pure red gives Cr 0.4392157, Y 0.18258588, Cb -0.10064373 before the offsets.
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(t.state.borderColor, red, sizeof red);
    const auto k709 = t.Key(0.0f, 0, 1, 1);
    EXPECT_NEAR(F(k709.words[7]), 0.4392157f + 0.5019608f, 1e-5);
    EXPECT_NEAR(F(k709.words[8]), 0.18258588f + 0.0627451f, 1e-5);
    EXPECT_NEAR(F(k709.words[9]), -0.10064373f + 0.5019608f, 1e-5);
    EXPECT_EQ(k709.words[18], 1u);
}

// The sampler returns the border colour as given, so the key holds it in GL's reading for the base
// format (and, for depth, the depth mode): luminance and intensity red, alpha only alpha, alpha 1
// without one.
TEST(SamplerKey, BorderColoursTakeTheBaseFormatsComponents)
{
    const struct
    {
        uint16_t base, depthMode;
        std::vector<float> want;
    } cases[] = {
        {0x1908, 0, {0.25f, 0.5f, 0.75f, 0.125f}},      {0x1907, 0, {0.25f, 0.5f, 0.75f, 1.0f}},
        {0x1909, 0, {0.25f, 0.25f, 0.25f, 1.0f}},       {0x190A, 0, {0.25f, 0.25f, 0.25f, 0.125f}},
        {0x8049, 0, {0.25f, 0.25f, 0.25f, 0.25f}},      {0x1906, 0, {0.0f, 0.0f, 0.0f, 0.125f}},
        {0x1902, 0x1909, {0.25f, 0.25f, 0.25f, 1.0f}},  {0x1902, 0x8049, {0.25f, 0.25f, 0.25f, 0.25f}},
        {0x84F9, 0x1906, {0.0f, 0.0f, 0.0f, 0.25f}},
    };
    for (const auto& c : cases)
    {
        KeyTexture t;
        const float border[4] = {0.25f, 0.5f, 0.75f, 0.125f};
        std::memcpy(t.state.borderColor, border, sizeof border);
        t.state.baseFormat = c.base;
        t.state.depthMode = c.depthMode;
        const __GFXSamplerStateKey k = t.Key();
        EXPECT_EQ((std::vector<float>{F(k.words[7]), F(k.words[8]), F(k.words[9]), F(k.words[10])}), c.want)
            << std::hex << c.base << " " << c.depthMode;
    }
}

// -- binding ---------------------------------------------------------------------------------------

class TextureUnits : public FramebufferTest
{
public:
    void SetUp() override
    {
        FramebufferTest::SetUp();
        // No stage samples any unit.
        for (uint32_t g = 0; g < 3; ++g)
        {
            targets[g] = targets[3 + g] = ~uint64_t(0);
            std::memcpy(frameworkB.data() + kGLDFrameworkVertexTargets + 8 * g, &targets[g], 8);
            std::memcpy(frameworkB.data() + kGLDFrameworkFragmentTargets + 8 * g, &targets[g], 8);
        }
    }
    void Bind(uint32_t unit, uint32_t target, GLDTextureRec* texture)
    {
        const uint64_t word = reinterpret_cast<uintptr_t>(texture);
        std::memcpy(frameworkB.data() + unit * 88 + 8 * target, &word, 8);
    }
    // The stage (0 vertex, 1 pixel) samples the unit on target (0xF: not at all).
    void Sample(uint32_t stage, uint32_t unit, uint32_t target)
    {
        uint64_t& w = targets[3 * stage + unit / 16];
        const uint32_t shift = 4 * (unit % 16);
        w = (w & ~(uint64_t(0xF) << shift)) | uint64_t(target) << shift;
        std::memcpy(frameworkB.data() + (stage ? kGLDFrameworkFragmentTargets : kGLDFrameworkVertexTargets) +
                        8 * (unit / 16),
                    &w, 8);
    }
    AttachmentTexture& Sampled(uint32_t format, uint32_t w = 8, uint32_t h = 8)
    {
        AttachmentTexture& t = MakeTexture(format, w, h);
        t.T().effectiveMin = 0x2601;
        return t;
    }
    void Update(uint32_t units)
    {
        glrLoadCurrentTexturesExtended(context, units, targets);
        g575UpdateTextureState(context, units);
    }
    std::vector<std::vector<uint32_t>> Releases() const
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& e : Entries())
            if ((e[0] >> 24) == 0x35)
                out.push_back(e);
        return out;
    }
    uint64_t targets[6] = {};
};

TEST_F(TextureUnits, EqualParametersShareOneSamplerState)
{
    AttachmentTexture& a = Sampled(kBGRA8);
    AttachmentTexture& b = Sampled(kBGRA8);
    Bind(0, kGLDTarget2D, a.record);
    Bind(1, kGLDTarget2D, b.record);
    Sample(1, 0, kGLDTarget2D);
    Sample(1, 1, kGLDTarget2D);
    Update(0x3);
    EXPECT_EQ(StateCalls("CreateSamplerState").size(), 1u);
    GHALSamplerStateInfo* entry = glrUnitSampler(context, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(glrUnitSampler(context, 1), entry);
    EXPECT_EQ(entry->count, 2u);
    EXPECT_EQ(entry->inUse, 1);
    const std::string h = Handle(entry->handle);
    EXPECT_EQ(StateCalls("SetSamplerState"),
              (std::vector<std::string>{"SetSamplerState(" + h + ", 2, 0)", "SetSamplerState(" + h + ", 2, 1)"}));
    EXPECT_EQ(glrTextureUnits(context).hardwareUnits, 0x3u);
    EXPECT_EQ(glrUnitSurfaceHandle(context, 0), static_cast<GHAL3D::HANDLE_TYPE>(a.record->samplingState));
}

// A proxy query counts the textures bound to the context's units with the proxy itself: a 64 x 64 RGBA8
// proxy (16 KiB) beside a 32 x 32 texture on unit 5 (4 KiB) needs 20 KiB of texture memory.
TEST_F(TextureUnits, ProxyQueryCountsTheBoundTextures)
{
    AttachmentTexture& proxy = Sampled(kBGRA8, 64, 64);
    proxy.T().flags |= kGLDTextureProxy;
    AttachmentTexture& bound = Sampled(kBGRA8, 32, 32);
    Bind(5, kGLDTarget2D, bound.record);
    Sample(1, 5, kGLDTarget2D);
    Update(1u << 5);
    int32_t v = -1;
    context->textureMemory = 64 * 64 * 4 + 32 * 32 * 4;
    EXPECT_EQ(gldGetTextureLevelInfo(context, proxy.record, 0, 0, 0x1003, &v), 0);
    EXPECT_EQ(v, 0x8058);
    context->textureMemory = 64 * 64 * 4 + 32 * 32 * 4 - 1;
    EXPECT_EQ(gldGetTextureLevelInfo(context, proxy.record, 0, 0, 0x1003, &v), kGLDNoMemory);
    EXPECT_EQ(v, 0);
    // Once the unit is empty the proxy alone is counted.
    Bind(5, kGLDTarget2D, nullptr);
    Update(1u << 5);
    EXPECT_EQ(gldGetTextureLevelInfo(context, proxy.record, 0, 0, 0x1003, &v), 0);
    EXPECT_EQ(v, 0x8058);
}

// A unit that loses its texture is released once (while it has a hardware texture) and its stages
// get sampler 0 and surface 0.
TEST_F(TextureUnits, UnitThatLosesItsTextureIsReleasedOnce)
{
    AttachmentTexture& a = Sampled(kBGRA8);
    Bind(1, kGLDTarget2D, a.record);
    Sample(1, 1, kGLDTarget2D);
    Update(0x2);
    State()->ClearCalls();
    Bind(1, kGLDTarget2D, nullptr);
    Update(0x2);
    const auto releases = Releases();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].size(), 5u);
    EXPECT_EQ(releases[0][0], 0x35000000u);
    EXPECT_EQ(releases[0][1], 5u);
    EXPECT_EQ(releases[0][3], 0xFFFFFFFFu);
    EXPECT_EQ(releases[0][4], 1u);
    EXPECT_EQ(StateCalls("SetSamplerState"), (std::vector<std::string>{"SetSamplerState(0, 2, 1)"}));
    EXPECT_EQ(StateCalls("SetSurfaceState"), (std::vector<std::string>{"SetSurfaceState(0, 2, 1)"}));
    Update(0x2);
    EXPECT_EQ(Releases().size(), 1u) << "no hardware texture: nothing more owed";
}

// A stage that stops sampling a unit whose texture stays gets sampler 0 and surface 0 there.
TEST_F(TextureUnits, StageThatStopsSamplingIsCleared)
{
    AttachmentTexture& a = Sampled(kBGRA8);
    Bind(2, kGLDTarget2D, a.record);
    Sample(1, 2, kGLDTarget2D);
    Update(0x4);
    State()->ClearCalls();
    Sample(1, 2, 0xF);
    Sample(0, 2, kGLDTarget2D);
    Update(0x4);
    const std::string h = Handle(glrUnitSampler(context, 2)->handle);
    EXPECT_EQ(StateCalls("SetSamplerState"),
              (std::vector<std::string>{"SetSamplerState(" + h + ", 0, 2)", "SetSamplerState(0, 2, 2)"}));
    const auto surfaces = StateCalls("SetSurfaceState");
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[1], "SetSurfaceState(0, 2, 2)");
}

TEST_F(TextureUnits, SRGBRowsBindTheirDecodeFormat)
{
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(kSRGBA8);
    ASSERT_TRUE(row->srgb);
    for (uint8_t decode : {1, 0})
    {
        SCOPED_TRACE(int(decode));
        AttachmentTexture& a = Sampled(kSRGBA8);
        a.T().srgbDecode = decode;
        Bind(0, kGLDTarget2D, a.record);
        Sample(1, 0, kGLDTarget2D);
        State()->ClearCalls();
        Update(0x1);
        const auto formats = StateCalls("SetSurfaceFormat");
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0], "SetSurfaceFormat(" + Handle(a.record->samplingState) + ", 2, " +
                                  std::to_string(decode ? row->sfmt : row->sfmt2) + ")");
    }
}

// With three groups, a unit of group 1 that only the pixel stage samples takes the next pixel slot.
TEST_F(TextureUnits, RemappedGroupsTakeConsecutiveSlots)
{
    AttachmentTexture& a = Sampled(kBGRA8);
    for (uint32_t unit : {0u, 3u, 17u})
        Bind(unit, kGLDTarget2D, a.record);
    Sample(1, 0, kGLDTarget2D);
    Sample(1, 3, kGLDTarget2D);
    Sample(0, 3, kGLDTarget2D);
    Sample(1, 17, kGLDTarget2D);
    frameworkB[kGLDFrameworkUnitGroups] = 3;
    glrLoadCurrentTexturesExtended(context, 0x000B, targets);
    State()->ClearCalls();
    g575UpdateTextureStateRemap(context);
    const auto samplers = StateCalls("SetSamplerState");
    ASSERT_EQ(samplers.size(), 32u + 4u);
    const std::string h = Handle(glrUnitSampler(context, 17)->handle);
    EXPECT_EQ(samplers[0], "SetSamplerState(0, 0, 0)");
    EXPECT_EQ(std::vector<std::string>(samplers.begin() + 32, samplers.end()),
              (std::vector<std::string>{"SetSamplerState(" + h + ", 2, 0)", "SetSamplerState(" + h + ", 0, 0)",
                                        "SetSamplerState(" + h + ", 2, 1)", "SetSamplerState(" + h + ", 2, 2)"}));
    EXPECT_EQ(glrUnitSampler(context, 17)->count, 3u);
}

// An unusable depth texture is replaced by the depth row's zero texture of its target, made once.
TEST_F(TextureUnits, UnusableDepthTextureTakesTheDepthZeroTexture)
{
    AttachmentTexture& a = MakeTexture(kDepth16, 8, 8);
    a.T().effectiveMin = 0x2601;
    a.T().notUsable = 1;
    ASSERT_EQ(shared->zeroTextures[1][2], nullptr);
    Bind(0, 2, a.record);
    Bind(1, 2, a.record);
    Sample(1, 0, 2);
    Sample(1, 1, 2);
    glrLoadCurrentTexturesExtended(context, 0x3, targets);
    GLDTextureRec* zero = shared->zeroTextures[1][2];
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(glrDrawState(context).boundTextures[0], zero);
    EXPECT_EQ(glrDrawState(context).boundTextures[1], zero);
    EXPECT_EQ(glrDrawState(context).boundUnits, 0x3u);
    EXPECT_EQ(shared->zeroTextures[0][2], nullptr);
}

// A texture that cannot be made resident leaves its unit empty and marks it failed; an IOSurface
// texture is bound to the device with its second word.
TEST_F(TextureUnits, LoadFailuresAndIOSurfaceBinds)
{
    AttachmentTexture& a = Sampled(kBGRA8);
    Bind(20, kGLDTarget2D, a.record);
    Sample(1, 20, kGLDTarget2D);
    glrDrawState(context).failedUnits = 0;
    ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
    glrLoadCurrentTexturesExtended(context, 1u << 4, targets);
    EXPECT_EQ(glrDrawState(context).boundTextures[20], nullptr);
    EXPECT_EQ(glrDrawState(context).boundUnits & (uint64_t(1) << 20), 0u);
    EXPECT_EQ(glrDrawState(context).failedUnits, uint64_t(1) << 20);

    IOSurfaceRef surface = ksim::CreateIOSurface({0x95, {{4, 8, 8}}});
    AttachmentTexture& s = Sampled(kBGRA8);
    s.T().flags |= kGLDTextureIOSurface;
    s.T().ioSurface = reinterpret_cast<uintptr_t>(surface);
    s.T().surfaceId = 0x95;
    s.T().surfaceWord = 6;
    Bind(20, kGLDTarget2D, s.record);
    const size_t before = ksim::IOSurfaceBinds().size();
    glrLoadCurrentTexturesExtended(context, 1u << 4, targets);
    EXPECT_EQ(glrDrawState(context).boundTextures[20], s.record);
    EXPECT_NE(glrDrawState(context).boundUnits & (uint64_t(1) << 20), 0u);
    const auto binds = ksim::IOSurfaceBinds();
    ASSERT_EQ(binds.size(), before + 1);
    EXPECT_EQ(binds.back().word, 6u);
    EXPECT_EQ(binds.back().plane, -1);
}

// -- program values ----------------------------------------------------------------------------------

TEST_F(TextureUnits, IntegerTextureCodesAndConstants)
{
    AttachmentTexture& a = Sampled(kRG32UI);
    a.T().wrap[0] = 0x812F;
    a.T().wrap[1] = 0x2901;
    a.T().wrap[2] = 0x8370;
    Sample(0, 0, kGLDTarget2D);
    Sample(1, 0, kGLDTarget2D);
    uint32_t w[4] = {};
    uint8_t v = 0, p = 0;
    g575UpdateIntegerTexture(context, a.record, w, 0, &v, &p, 0, 0, 0, 0);
    const GLRProgramContextState& s = context->programs;
    EXPECT_EQ(s.vertexTextureWords[0] & 7, 1u) << "class: two channels";
    EXPECT_EQ(s.vertexTextureWords[1] & 7, 3u) << "clamp to edge";
    EXPECT_EQ(s.vertexTextureWords[2] & 7, 1u);
    EXPECT_EQ(s.vertexTextureWords[3] & 7, 5u);
    EXPECT_EQ(s.fragmentTextureWords[1] & 7, 3u);
    EXPECT_TRUE(w[3] & (1u << 22)) << "byte 14 value 0x40";
    EXPECT_TRUE(w[3] & (1u << 24)) << "byte 15 value 1";
    EXPECT_EQ(v, 1);
    EXPECT_EQ(p, 1);

    // The same again changes nothing; a new minimum LOD changes the constants of both stages.
    std::memset(w, 0, sizeof w);
    v = p = 0;
    g575UpdateIntegerTexture(context, a.record, w, 0, &v, &p, 0, 0, 0, 0);
    EXPECT_EQ(w[3], 0u);
    a.T().minLod = 2.0f;
    Sample(0, 0, 0xF);
    g575UpdateIntegerTexture(context, a.record, w, 0, &v, &p, 0, 0, 0, 0);
    EXPECT_EQ(w[3] & ((1u << 25) | (1u << 27)), 1u << 27) << "only the pixel stage samples it now";
    const GLRContextConstantVectors* c = glrContextConstantVectors(context);
    EXPECT_EQ(F(c->integerTexture[0][0][0]), 2.0f);
    EXPECT_EQ(s.vertexTextureWords[1] & 7, 0u) << "the vertex slot is cleared";
}

// A texture that is not integer clears the codes an integer one left in its slots (both stages'
// words changed); bound again it changes nothing, and neither does one in slots without codes.
TEST_F(TextureUnits, ATextureNotIntegerClearsTheSlotCodes)
{
    AttachmentTexture& integer = Sampled(kRG32UI);
    AttachmentTexture& plain = Sampled(kBGRA8);
    integer.T().wrap[0] = integer.T().wrap[1] = integer.T().wrap[2] = 0x2901;
    Sample(0, 3, kGLDTarget2D);
    Sample(1, 3, kGLDTarget2D);
    uint32_t w[4] = {};
    uint8_t v = 0, p = 0;
    g575UpdateIntegerTexture(context, integer.record, w, 3, &v, &p, 0, 0, 0, 3);
    const GLRProgramContextState& s = context->programs;
    for (uint32_t i = 0; i < 4; ++i)
    {
        ASSERT_NE((s.vertexTextureWords[i] >> 9) & 7, 0u) << "word " << i;
        ASSERT_NE((s.fragmentTextureWords[i] >> 9) & 7, 0u) << "word " << i;
    }
    std::memset(w, 0, sizeof w);
    v = p = 0;
    g575UpdateIntegerTexture(context, plain.record, w, 3, &v, &p, 0, 0, 0, 3);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s.vertexTextureWords[i], 0u) << "word " << i;
        EXPECT_EQ(s.fragmentTextureWords[i], 0u) << "word " << i;
    }
    EXPECT_EQ(w[3] & ((1u << 22) | (1u << 24)), (1u << 22) | (1u << 24));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(p, 1);
    for (uint32_t unit : {3u, 5u})
    {
        std::memset(w, 0, sizeof w);
        v = p = 0;
        Sample(0, unit, kGLDTarget2D);
        g575UpdateIntegerTexture(context, plain.record, w, unit, &v, &p, 0, 0, 0, unit);
        EXPECT_EQ(w[3], 0u) << "unit " << unit;
        EXPECT_EQ(v + p, 0) << "unit " << unit;
    }
}

TEST_F(TextureUnits, DepthTextureModeCodesAndConstants)
{
    g575SetDepthTextureModeConstants(context, 0x1909, 13, 0, 13);
    EXPECT_EQ((glrDrawState(context).depthModeKeys[0] >> 39) & 7, 1u);
    g575SetDepthTextureModeConstants(context, 0x1903, 13, 0, 13);
    EXPECT_EQ((glrDrawState(context).depthModeKeys[0] >> 39) & 7, 4u);
    const GLRContextConstantVectors* c = glrContextConstantVectors(context);
    const float mul[4] = {1, 0, 0, 0}, add[4] = {0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(c->depthTextureMode[13][0], mul, 16));
    EXPECT_EQ(0, std::memcmp(c->depthTextureMode[13][1], add, 16));
    testing::internal::CaptureStderr();
    g575SetDepthTextureModeConstants(context, 0x1234, 13, 0, 13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported depth texture mode: 1234\n");
    EXPECT_EQ((glrDrawState(context).depthModeKeys[0] >> 39) & 7, 0u);
    EXPECT_EQ(0, std::memcmp(c->depthTextureMode[13][0], mul, 16)) << "constants kept";
}

// Every unit has its own size bit: a changed size on unit 40 invalidates the stored sizes.
TEST_F(TextureUnits, BufferSizeChangeOnAnyUnitInvalidates)
{
    GLRDrawState& d = glrDrawState(context);
    for (uint32_t unit : {3u, 40u})
    {
        SCOPED_TRACE(unit);
        g575SetTextureSizeConstants(context, 100, unit);
        EXPECT_EQ(d.sizeConstantUnits & (uint64_t(1) << unit), uint64_t(1) << unit);
        d.lastSizeConstantUnits = d.sizeConstantUnits; // the dispatch update took them
        g575SetTextureSizeConstants(context, 100, unit);
        EXPECT_EQ(d.lastSizeConstantUnits, d.sizeConstantUnits) << "same size: still valid";
        g575SetTextureSizeConstants(context, 200, unit);
        EXPECT_EQ(d.lastSizeConstantUnits, 0u);
        EXPECT_EQ(glrContextConstantVectors(context)->bufferSize[unit][0], 200u);
    }
}

} // namespace
} // namespace gen6test
