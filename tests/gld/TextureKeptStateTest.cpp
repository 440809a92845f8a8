// Render core 8: what a texture bind keeps from one bind to the next (the encoded surface state of the
// texture and its registration on the unit, the sampler entry of its key) must follow every change of
// its inputs. A texture bound, drawn, left for another and changed (its parameters, its images
// specified again, or the texture deleted and another made) before it is bound again must give the
// next draw the sampler state, border colour and surface state that a new context, drawing the changed
// texture once, writes; one bound again unchanged must give what a new context writes for it.
#include <string.h>

#include <ctype.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/SurfaceEntries.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

constexpr uint16_t kRGBA = 0x1908, kRGBA8 = 0x8058, kSRGB8Alpha8 = 0x8C43, kBGRA = 0x80E1, kRev8888 = 0x8367;
constexpr uint32_t kSurfaceDwords = 6, kSamplerDwords = 4, kBorderBytes = 48;

// The pixel stage's texture at the buffer's last draw: its surface state (the base address left
// out: the two contexts place the texture apart), its sampler state (the border-colour pointer
// left out) and the border-colour block that pointer names.
struct SampledTexture
{
    std::vector<uint32_t> surface;
    std::vector<uint32_t> sampler;
    std::vector<uint8_t> border;
};

SampledTexture LastDrawTexture(const ksim::SubmittedBuffer& buffer)
{
    SampledTexture out;
    std::vector<SSurfaceEntry> surfaces;
    EXPECT_TRUE(SurfaceEntries(buffer.patchList, &surfaces));
    const std::vector<SSurfaceEntry> sampled = EntriesOf(surfaces, kSamplerSurfacesEntry);
    const std::vector<std::vector<uint32_t>> bases = PatchEntries(buffer.patchList, kStateBaseAddressEntry);
    EXPECT_FALSE(sampled.empty());
    EXPECT_FALSE(bases.empty());
    if (sampled.empty() || bases.empty() || bases[0].size() < 6)
        return out;
    const uint32_t surfaceHeap = bases[0][4], dynamicHeap = bases[0][5];
    std::vector<cmdDecode::SCommand> commands;
    EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
    uint64_t table = 0, samplers = 0;
    bool drawn = false;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "BindingTablePointers" && c.Get("psChange") != 0)
            table = c.Get("ps");
        if (c.name == "SamplerStatePointers" && c.Get("psChange") != 0)
            samplers = c.Get("ps");
        drawn |= c.name == "3DPrimitive";
    }
    EXPECT_TRUE(drawn);
    // The binding-table entry that names the last sampled surface of the patch list.
    constexpr uint32_t kEntries = 32;
    const std::vector<uint8_t> entries = ObjectBytes(surfaceHeap, table, 4 * kEntries);
    uint32_t state = 0;
    for (uint32_t i = 0; i < kEntries && state == 0; ++i)
        for (const SSurfaceEntry& e : sampled)
            if (Word(entries, i) == e.surfaceState && e.surfaceState == sampled.back().surfaceState)
                state = e.surfaceState;
    EXPECT_NE(state, 0u) << "no pixel binding-table entry names the sampled surface";
    const std::vector<uint8_t> surface = ObjectBytes(surfaceHeap, state, 4 * kSurfaceDwords);
    for (uint32_t i = 0; i < kSurfaceDwords; ++i)
        out.surface.push_back(i == 1 ? 0 : Word(surface, i));
    const std::vector<uint8_t> sampler = ObjectBytes(dynamicHeap, samplers, 4 * kSamplerDwords);
    for (uint32_t i = 0; i < kSamplerDwords; ++i)
        out.sampler.push_back(i == 2 ? 0 : Word(sampler, i));
    out.border = ObjectBytes(dynamicHeap, Word(sampler, 2) & ~0x1Fu, kBorderBytes);
    EXPECT_EQ(out.border.size(), kBorderBytes);
    return out;
}

// Three levels, 4x4 to 1x1, four bytes a texel.
GLDTextureRec* AddLevels(framework::DrawSession& draws, uint16_t internalFormat)
{
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t size = 4, seed = 1; size >= 1; size /= 2, ++seed)
    {
        std::vector<uint8_t> level(size * size * 4);
        for (size_t i = 0; i < level.size(); ++i)
            level[i] = static_cast<uint8_t>(seed * 37 + i * 11);
        levels.push_back(level);
    }
    return draws.AddTexture2DLevels(4, 4, kRGBA, internalFormat, kBGRA, kRev8888, levels);
}

// How a change reaches the texture between its binds.
enum class Way
{
    Parameters,  // its parameters set, the framework's parameter bit
    Respecified, // its images specified again
    Replaced,    // deleted, and a texture with the change made in its place
};

struct Change
{
    const char* what;
    uint16_t internalFormat;
    std::function<void(GLDTextureStateRec&)> apply;
    Way way = Way::Parameters;
    float unitBias = 0.0f; // the texture environment's LOD bias of unit 0, set with the change
};

void SetUnitBias(framework::DrawSession& draws, float bias)
{
    constexpr uint32_t kUnitLodBias = 0x4100; // of the GL state record: f32 per unit
    memcpy(reinterpret_cast<uint8_t*>(draws.Records().valueA.data()) + kUnitLodBias, &bias, sizeof bias);
}

// The three levels' texture with level 0 alone.
void OneLevel(GLDTextureStateRec& T)
{
    T.levelCount = 1;
    T.lastLevel = 0;
    T.effectiveMax = 0;
    T.levelsPresent[0] = 1;
    T.levelsNew[0] = 1;
}

// Each change sets what the framework sets for the GL call (the effective values with the others).
const Change kChanges[] = {
    {"linear filters", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.minFilter = T.effectiveMin = 0x2601;
         T.magFilter = 0x2601;
     }},
    {"mipmapped minification", kRGBA8, [](GLDTextureStateRec& T) { T.minFilter = T.effectiveMin = 0x2703; }},
    {"repeat on s, mirrored on t", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.wrap[0] = 0x2901;
         T.wrap[1] = 0x8370;
     }},
    {"border colour, clamped to the border", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.wrap[0] = T.wrap[1] = 0x812D;
         const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
         memcpy(T.borderColor, border, sizeof border);
     }},
    {"base level 1", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.minFilter = T.effectiveMin = 0x2700;
         T.baseLevel = 1;
         T.effectiveBase = 1;
     }},
    {"maximum level 1", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.minFilter = T.effectiveMin = 0x2700;
         T.maxLevel = 1;
         T.effectiveMax = 1;
     }},
    {"level of detail range and bias", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.minFilter = T.effectiveMin = 0x2701;
         T.minLod = 0.5f;
         T.maxLod = 1.5f;
         T.lodBias = 0.75f;
     }},
    {"depth comparison, less or equal", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.compareMode = 0x884E;
         T.compareFunc = 0x203;
     }},
    {"unit LOD bias", kRGBA8, [](GLDTextureStateRec&) {}, Way::Parameters, 1.5f},
    {"anisotropy 4", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.minFilter = T.effectiveMin = 0x2601;
         T.maxAnisotropy = 4.0f;
     }},
    {"sRGB decode off", kSRGB8Alpha8, [](GLDTextureStateRec& T) { T.srgbDecode = 0; }},
    {"specified again as sRGB", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.internalFormat = kSRGB8Alpha8;
         T.srgbDecode = 1;
         T.levelsNew[0] = T.levelsPresent[0];
     },
     Way::Respecified},
    {"specified again with one level", kRGBA8, OneLevel, Way::Respecified},
    {"deleted, one of one level made", kRGBA8, OneLevel, Way::Replaced},
    {"deleted, one of linear filters made", kRGBA8,
     [](GLDTextureStateRec& T) {
         T.minFilter = T.effectiveMin = 0x2601;
         T.magFilter = 0x2601;
     },
     Way::Replaced},
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.what;
}

class TextureKeptState : public GldTest, public ::testing::WithParamInterface<Change>
{
protected:
    GLDPixelFormatRec Window() const { return framework::WindowPixelFormat(0x4301 | (1u << 24)); }
};

TEST_P(TextureKeptState, AChangeBetweenBindsGivesWhatANewContextWrites)
{
    const Change& change = GetParam();
    StartOne(ksim::kDeviceGen6);
    SampledTexture kept, fresh;
    {
        framework::DrawSession draws(*plugin, Window());
        UseTexturedPrograms(draws);
        ASSERT_FALSE(HasFatalFailure());
        GLDTextureRec* a = AddLevels(draws, change.internalFormat);
        GLDTextureRec* b = draws.AddTexture2D(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        if (change.internalFormat == kSRGB8Alpha8)
            draws.TextureState(a)->srgbDecode = 1;
        // Both textures bound and drawn twice: their states and sampler entries are kept.
        for (GLDTextureRec* t : {a, b, a, b})
        {
            draws.BindTexture(0, t);
            ASSERT_EQ(draws.Draw(false).rendered, 1u);
        }
        SetUnitBias(draws, change.unitBias);
        switch (change.way)
        {
        case Way::Parameters:
            change.apply(*draws.TextureState(a));
            draws.TextureParametersChanged(a);
            break;
        case Way::Respecified:
            change.apply(*draws.TextureState(a));
            draws.TextureRespecified(a);
            break;
        case Way::Replaced:
            ASSERT_EQ(draws.DestroyTexture(a), kGLDNoError);
            a = AddLevels(draws, change.internalFormat);
            ASSERT_NE(a, nullptr);
            change.apply(*draws.TextureState(a));
            break;
        }
        draws.BindTexture(0, a);
        const framework::SessionDraw last = draws.Draw(true);
        ASSERT_EQ(last.rendered, 1u);
        ASSERT_EQ(last.submitted.size(), 1u) << "the draws share one buffer";
        kept = LastDrawTexture(last.submitted[0]);
    }
    // New contexts drawing the texture once, unchanged and changed.
    SampledTexture before;
    for (bool changed : {false, true})
    {
        framework::DrawSession draws(*plugin, Window());
        UseTexturedPrograms(draws);
        ASSERT_FALSE(HasFatalFailure());
        GLDTextureRec* a = AddLevels(draws, change.internalFormat);
        ASSERT_NE(a, nullptr);
        if (change.internalFormat == kSRGB8Alpha8)
            draws.TextureState(a)->srgbDecode = 1;
        if (changed)
        {
            change.apply(*draws.TextureState(a));
            SetUnitBias(draws, change.unitBias);
        }
        draws.BindTexture(0, a);
        const framework::SessionDraw last = draws.Draw(true);
        ASSERT_EQ(last.rendered, 1u);
        ASSERT_EQ(last.submitted.size(), 1u);
        (changed ? fresh : before) = LastDrawTexture(last.submitted[0]);
    }
    ASSERT_EQ(fresh.surface.size(), kSurfaceDwords);
    EXPECT_TRUE(before.surface != fresh.surface || before.sampler != fresh.sampler || before.border != fresh.border)
        << change.what << ": the change reaches none of the words compared";
    EXPECT_EQ(kept.surface, fresh.surface) << change.what;
    EXPECT_EQ(kept.sampler, fresh.sampler) << change.what;
    EXPECT_EQ(kept.border, fresh.border) << change.what;
}

struct Unchanged
{
    const char* what;
    uint16_t internalFormat;
    uint8_t srgbDecode;
};

class TextureBackUnchanged : public GldTest, public ::testing::WithParamInterface<Unchanged>
{
};

void PrintTo(const Unchanged& c, std::ostream* out)
{
    *out << c.what;
}

// Each texture's registration is kept while the other is bound: the third bind of the first texture
// takes its registration back.
TEST_P(TextureBackUnchanged, GivesWhatANewContextWrites)
{
    const Unchanged& c = GetParam();
    StartOne(ksim::kDeviceGen6);
    const GLDPixelFormatRec window = framework::WindowPixelFormat(0x4301 | (1u << 24));
    SampledTexture kept, fresh;
    for (bool alternate : {true, false})
    {
        framework::DrawSession draws(*plugin, window);
        UseTexturedPrograms(draws);
        ASSERT_FALSE(HasFatalFailure());
        GLDTextureRec* a = AddLevels(draws, c.internalFormat);
        ASSERT_NE(a, nullptr);
        draws.TextureState(a)->srgbDecode = c.srgbDecode;
        std::vector<GLDTextureRec*> binds = {a};
        if (alternate)
        {
            GLDTextureRec* b = draws.AddTexture2D(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
            ASSERT_NE(b, nullptr);
            binds = {a, b, a, b};
        }
        for (GLDTextureRec* t : binds)
        {
            draws.BindTexture(0, t);
            ASSERT_EQ(draws.Draw(false).rendered, 1u);
        }
        draws.BindTexture(0, a);
        const framework::SessionDraw last = draws.Draw(true);
        ASSERT_EQ(last.rendered, 1u);
        ASSERT_EQ(last.submitted.size(), 1u) << "the draws share one buffer";
        (alternate ? kept : fresh) = LastDrawTexture(last.submitted[0]);
    }
    ASSERT_EQ(fresh.surface.size(), kSurfaceDwords);
    EXPECT_EQ(kept.surface, fresh.surface) << c.what;
    EXPECT_EQ(kept.sampler, fresh.sampler) << c.what;
    EXPECT_EQ(kept.border, fresh.border) << c.what;
}

const Unchanged kUnchanged[] = {
    {"RGBA8", kRGBA8, 0},
    {"sRGB decoded", kSRGB8Alpha8, 1},
    {"sRGB not decoded", kSRGB8Alpha8, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, TextureBackUnchanged, ::testing::ValuesIn(kUnchanged),
                         [](const ::testing::TestParamInfo<Unchanged>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Inputs, TextureKeptState, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace
} // namespace gldtest
