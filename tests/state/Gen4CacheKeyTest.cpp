// The generation 4 kernel-program keys as the kernel programs receive them: the vertex element fields,
// the clipper attributes, the pixel key's input budget and what it leaves out, the shared setup key of
// the getup kernel, and the refusal of previous stages that would pass the 34 entries of a key.
#include "tests/state/support/Gen4CacheFixture.h"

#include "GHAL3D/core/SamplerState.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{

using Gen4CacheKeys = Gen4CacheFixture;

uint32_t Word(const std::vector<unsigned char>& key, unsigned offset)
{
    uint32_t w = 0;
    std::memcpy(&w, key.data() + offset, sizeof(w));
    return w;
}

TEST_F(Gen4CacheKeys, VertexKeyRecordsPositionAndPointSizeElementsWithoutAVertexShader)
{
    struct Case
    {
        bool vertexShader;
        unsigned char bytes[3];
    };
    // Without a shader: count 2, position 0, point size 3. With one: count 0 and both indexes 34.
    const Case cases[] = {{false, {0x02, 0x30, 0x00}}, {true, {0x80, 0x28, 0x02}}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.vertexShader);
        Make(7, GHAL3D_DRIVER_MODEL_1);
        FakeKernelLog() = SFakeKernelLog{};
        AllStages();
        SetElement(0, 1);
        SetElement(3, 7);
        c->Api.VertexShader = k.vertexShader ? NewVertexShader() : nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_VS].size());
        const std::vector<unsigned char>& key = FakeKernelLog().keys[FAKE_VS][0];
        ASSERT_EQ(16u, key.size());
        EXPECT_EQ(k.bytes[0], key[12]);
        EXPECT_EQ(k.bytes[1], key[13]);
        EXPECT_EQ(k.bytes[2], key[14]);
        EXPECT_EQ(0u, key[15]);
    }
}

TEST_F(Gen4CacheKeys, ClipperAttributesFollowThePixelInputs)
{
    AllStages();
    CVertexShader* vs = NewVertexShader();
    DeclareOutput(vs, 0, 1);  // position
    DeclareOutput(vs, 1, 12); // colour
    c->Api.VertexShader = vs;
    CPixelShader* ps = static_cast<CPixelShader*>(c->Api.PixelShader);
    DeclareInput(ps, 1, 12, 4);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_CLIP].size());
    const std::vector<unsigned char>& key = FakeKernelLog().keys[FAKE_CLIP][0];
    ASSERT_EQ(144u, key.size());
    const uint32_t a0 = Word(key, 0);
    const uint32_t a1 = Word(key, 4);
    EXPECT_EQ(1u, a0 & 1u);
    EXPECT_EQ(3u, (a0 >> 1) & 0xFu);
    EXPECT_EQ(1u, (a0 >> 5) & 0x3Fu);
    EXPECT_EQ(1u, a1 & 1u);
    EXPECT_EQ(4u, (a1 >> 1) & 0xFu);
    EXPECT_EQ(12u, (a1 >> 5) & 0x3Fu);
    EXPECT_EQ(12u, (a1 >> 23) & 0x3Fu);
    EXPECT_EQ(2u, key[136] & 0x3Fu);
}

TEST_F(Gen4CacheKeys, ClipperKeyRefusesAnElementIndexPastTheAttributeArray)
{
    // No shader: the vertex elements stand for the previous stage, up to the last element index.
    AllStages();
    SetElement(0, 1);
    c->Api.HighestVertexElement = 34;
    EXPECT_EQ(RETVAL_FAILURE, cache->GetKernelPrograms());
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_CLIP]);
    EXPECT_EQ(nullptr, cache->GetClipperEntry());

    c->Api.HighestVertexElement = 33;
    SetElement(33, 8);
    EXPECT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_CLIP].size());
    EXPECT_EQ(2u, FakeKernelLog().keys[FAKE_CLIP][0][136] & 0x3Fu);
}

TEST_F(Gen4CacheKeys, GeometryKeyRefusesAnElementIndexPastItsArray)
{
    AllStages();
    c->Api.HighestVertexElement = 34;
    c->Sw.HasGetupKernel = 1; // geometry before the clipper
    EXPECT_EQ(RETVAL_FAILURE, cache->GetKernelPrograms());
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_GS]);
    EXPECT_EQ(nullptr, cache->GetGeometryShaderEntry());
}

TEST_F(Gen4CacheKeys, PixelKeyRefusesInputsAndClipDistancesPastTheBudget)
{
    AllStages();
    CVertexShader* vs = NewVertexShader();
    DeclareOutput(vs, 0, 1);
    DeclareOutput(vs, 1, 19);
    DeclareOutput(vs, 2, 19);
    c->Api.VertexShader = vs;
    CPixelShader* ps = static_cast<CPixelShader*>(c->Api.PixelShader);
    for (unsigned r = 0; r < 31; ++r)
    {
        DeclareInput(ps, r, 8, 3);
    }
    EXPECT_EQ(RETVAL_FAILURE, cache->GetKernelPrograms());
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_WM]);
    EXPECT_EQ(0u, cache->GetPixelCache()->GetCount());
    EXPECT_EQ(nullptr, cache->GetPixelShaderEntry());

    // One input fewer fits: 30 + 2 is not above 32.
    ps->GetInputDeclarations()->UnDeclare(30);
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    EXPECT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    EXPECT_EQ(1, FakeKernelLog().creations[FAKE_WM]);
}

TEST_F(Gen4CacheKeys, PixelKeyLeavesOutTheBlendConstant)
{
    AllStages();
    DeclareInput(static_cast<CPixelShader*>(c->Api.PixelShader), 0, 12, 3);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    const auto* first = cache->GetPixelShaderEntry();
    p->SetColorBlendConstant(SColor{0.25f, 0.5f, 0.75f, 1.0f});
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    EXPECT_EQ(first, cache->GetPixelShaderEntry());
    EXPECT_EQ(1, FakeKernelLog().creations[FAKE_WM]);
    ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_WM].size());
    EXPECT_EQ(0, std::memcmp(FakeKernelLog().keys[FAKE_WM][0].data(), &cache->GetPixelKey(), 44));
}

TEST_F(Gen4CacheKeys, FogSearchWithNothingToFind)
{
    struct Case
    {
        uint32_t function;
        uint32_t source;
        bool enabled;        // flags bit 6 after the search
        unsigned char fog;   // byte 32 bits 0-6: register and component
        uint32_t fogDefault; // flags bits 28-31
    };
    // Function 0 always finds a value: the first free input (1), component w, the default fog mode (3).
    // Source 2 finds no fog coordinate: fog is dropped from the key.
    const Case cases[] = {{0, 0, true, 0x61, 3}, {1, 2, false, 0x00, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.function);
        Make(7, GHAL3D_DRIVER_MODEL_1);
        FakeKernelLog() = SFakeKernelLog{};
        AllStages();
        DeclareInput(static_cast<CPixelShader*>(c->Api.PixelShader), 0, 12, 3);
        c->Sw.FogEnable = 1;
        c->Sw.FogFunction = k.function;
        c->Sw.FogSource = k.source;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_WM].size());
        const std::vector<unsigned char>& key = FakeKernelLog().keys[FAKE_WM][0];
        const uint32_t flags = Word(key, 8);
        EXPECT_EQ(k.enabled, ((flags >> 6) & 1u) != 0);
        EXPECT_EQ(k.fog, key[32] & 0x7Fu);
        EXPECT_EQ(k.fogDefault, flags >> 28);
        EXPECT_EQ(k.function, (flags >> 7) & 3u);
        EXPECT_EQ(k.function != 0 ? k.source : 0u, (flags >> 9) & 3u);
    }
}

TEST_F(Gen4CacheKeys, PixelKeyTakesChromaKeyAndColourSpaceConversionOfDeclaredSamplers)
{
    AllStages();
    CPixelShader* ps = static_cast<CPixelShader*>(c->Api.PixelShader);
    DeclareInput(ps, 0, 8, 3);
    ps->GetSamplerDeclarations()->Declare(2);
    ps->GetSamplerDeclarations()->Declare(3);
    CSamplerState* samplers[3] = {};
    for (CSamplerState*& sampler : samplers)
    {
        ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(SAMPLER_STATE_TYPE(0), sampler));
    }
    samplers[0]->m_ChromaKeyEnable = 1;
    samplers[0]->m_ChromaKeyMode = 1;
    samplers[0]->m_ColorSpaceConversionEnable = 1;
    samplers[0]->m_ColorSpaceConversionMode = 1;
    samplers[1]->m_ChromaKeyEnable = 1;
    samplers[1]->m_ChromaKeyMode = 2; // not a mode the kernel applies
    samplers[2]->m_ChromaKeyEnable = 1; // bound to an undeclared sampler
    c->Api.SamplerStates[SHADER_TYPE_PIXEL][2] = samplers[0];
    c->Api.SamplerStates[SHADER_TYPE_PIXEL][3] = samplers[1];
    c->Api.SamplerStates[SHADER_TYPE_PIXEL][4] = samplers[2];
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    const SGen4PixelShaderKernelProgramCacheKey& key = cache->GetPixelKey();
    EXPECT_EQ(1u << 2, key.ChromaKeyEnables);
    EXPECT_EQ(1u << 4, key.ChromaKeyModes);
    EXPECT_EQ(1u << 2, key.ColorSpaceConversionEnables);
    EXPECT_EQ(1u << 2, key.ColorSpaceConversionModes);
    for (unsigned i = 2; i <= 4; ++i)
    {
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][i] = nullptr;
    }
    for (CSamplerState*& sampler : samplers)
    {
        CSamplerState::Delete(sampler);
    }
}

TEST_F(Gen4CacheKeys, SetupKeyWithTheGetupKernelIsAllZero)
{
    AllStages();
    SetElement(0, 1);
    SetElement(1, 12);
    DeclareInput(static_cast<CPixelShader*>(c->Api.PixelShader), 0, 12, 3);
    c->Sw.HasGetupKernel = 1;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_SF].size());
    const std::vector<unsigned char> zeros(592, 0);
    EXPECT_EQ(zeros, FakeKernelLog().keys[FAKE_SF][0]);

    // Without it the same state makes a key of its own.
    c->Sw.HasGetupKernel = 0;
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(2u, FakeKernelLog().keys[FAKE_SF].size());
    EXPECT_NE(zeros, FakeKernelLog().keys[FAKE_SF][1]);
}

TEST_F(Gen4CacheKeys, SetupKeyPacksEachElementBindingInSixBitsFiveToAWord)
{
    AllStages();
    SetElement(0, 1);
    DeclareInput(static_cast<CPixelShader*>(c->Api.PixelShader), 0, 12, 3);
    // Every binding distinct, with bits above the sixth that the key drops.
    for (uint32_t j = 0; j < kVertexElementBindingCount; ++j)
    {
        c->Api.VertexElementBinding[j] = 0x1C0u | ((j * 11u + 5u) & 0x3Fu);
    }
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_SF].size());
    const std::vector<unsigned char> key = FakeKernelLog().keys[FAKE_SF][0];
    ASSERT_EQ(sizeof(SGen4SetupKernelProgramCacheKey), key.size());
    const unsigned remap = offsetof(SGen4SetupKernelProgramCacheKey, InputRemap);
    for (uint32_t w = 0; w < 7; ++w)
    {
        uint32_t expected = 0;
        for (uint32_t k = 0; k < 5 && 5 * w + k < kVertexElementBindingCount; ++k)
        {
            expected |= (((5 * w + k) * 11u + 5u) & 0x3Fu) << (6 * k);
        }
        EXPECT_EQ(expected, Word(key, remap + 4 * w)) << "word " << w;
    }

    // Another value of the last binding makes another key.
    c->Api.VertexElementBinding[kVertexElementBindingCount - 1] ^= 1u;
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(2u, FakeKernelLog().keys[FAKE_SF].size());
    EXPECT_EQ(Word(key, remap + 24) ^ (1u << 6), Word(FakeKernelLog().keys[FAKE_SF][1], remap + 24));
}

// Two program pairs drawn in turn, and each with one input changed (the front fill mode, which the
// clipper and setup keys record near their ends): every fetch answers, for each unit, the entry built
// for the key of the state now current; a key seen before answers its first entry, a new key a new one.
TEST_F(Gen4CacheKeys, SwappedPairsFetchTheEntriesOfTheirKeysAndAChangedInputMisses)
{
    AllStages();
    CVertexShader* vertex[2] = {NewVertexShader(), NewVertexShader()};
    CPixelShader* pixel[2] = {NewPixelShader(), NewPixelShader()};
    DeclareOutput(vertex[0], 0, 1);
    DeclareOutput(vertex[1], 0, 1);
    DeclareOutput(vertex[1], 1, 12);
    struct SStep
    {
        int pair;
        uint32_t frontFill;
    };
    const SStep steps[] = {{0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {0, 0},
                           {1, 1}, {0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    // Per unit: the key bytes seen and the entry each was first answered with.
    std::vector<std::pair<std::string, const void*>> seen[5];
    const auto check = [&](int unit, const void* entry, const void* entryKey, const void* working, size_t size) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(0, std::memcmp(entryKey, working, size)) << "the entry was built for another key";
        const std::string key(static_cast<const char*>(working), size);
        for (const auto& [other, answered] : seen[unit])
        {
            if (other == key)
            {
                EXPECT_EQ(answered, entry);
                return;
            }
        }
        for (const auto& other : seen[unit])
        {
            EXPECT_NE(other.second, entry) << "a new key answered an earlier key's entry";
        }
        seen[unit].emplace_back(key, entry);
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        const SStep& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        c->Api.VertexShader = vertex[step.pair];
        c->Api.PixelShader = pixel[step.pair];
        c->Api.FrontfaceFillMode = static_cast<decltype(c->Api.FrontfaceFillMode)>(step.frontFill);
        c->Sw.BindPipelineDirtyFlags = ~0ull;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        const auto* vs = cache->GetVertexShaderEntry();
        const auto* gs = cache->GetGeometryShaderEntry();
        const auto* clip = cache->GetClipperEntry();
        const auto* sf = cache->GetSetupEntry();
        const auto* wm = cache->GetPixelShaderEntry();
        ASSERT_TRUE(vs != nullptr && gs != nullptr && clip != nullptr && sf != nullptr && wm != nullptr);
        check(0, vs, &vs->GetKey(), &cache->GetVertexKey(), sizeof(cache->GetVertexKey()));
        check(1, gs, &gs->GetKey(), &cache->GetGeometryKey(), sizeof(cache->GetGeometryKey()));
        check(2, clip, &clip->GetKey(), &cache->GetClipperKey(), sizeof(cache->GetClipperKey()));
        check(3, sf, &sf->GetKey(), &cache->GetSetupKey(), sizeof(cache->GetSetupKey()));
        check(4, wm, &wm->GetKey(), &cache->GetPixelKey(), sizeof(cache->GetPixelKey()));
    }
    // The fill mode reached the clipper and setup keys, the pair every unit's.
    EXPECT_EQ(4u, seen[2].size());
    EXPECT_EQ(4u, seen[3].size());
    EXPECT_EQ(2u, seen[4].size());
}

} // namespace
} // namespace stateTest
