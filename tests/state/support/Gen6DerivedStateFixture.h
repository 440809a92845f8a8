// The generation 6 cache fixture with what the derived-state steps read: every dirty word of the current
// context cleared, surface views of chosen type, format, size and samples that the fixture releases, and
// pixel shaders that write chosen colour outputs.
#pragma once

#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/Gen6CacheFixture.h"

#include <cstring>
#include <vector>

namespace stateTest
{

// The cache fixture's processor, counting the calls the bitmap restore may make.
class CGen6DerivedTestProcessor : public CGen6CacheTestProcessor
{
public:
    using CGen6CacheTestProcessor::CGen6CacheTestProcessor;
    bool SetVertexShader(HANDLE_TYPE shader) override
    {
        ++vertexShaderCalls;
        return CGen6CacheTestProcessor::SetVertexShader(shader);
    }
    // The setup step derived afresh, past the derivations kept per shader set.
    RETVAL DeriveSetupAfresh() { return DeriveStripsFansState(); }
    // The vertex-element step derived afresh.
    uint32_t DeriveElementsAfresh() { return DeriveVertexElementState(); }
    // The blend step derived afresh, past the images kept per input.
    RETVAL DeriveBlendAfresh() { return DeriveBlendState(); }
    // The windower's kernel fields applied as the windower step applies them, and derived afresh past
    // the dwords kept per input.
    void ApplyWindowerFields() { ApplyWindowerKernelFields(); }
    void DeriveWindowerFieldsAfresh() { DeriveWindowerKernelFields(); }
    int vertexShaderCalls = 0;
};

class Gen6DerivedStateFixture : public Gen6CacheFixture
{
protected:
    ProcessorMakerFunction ProcessorMaker() const override
    {
        return &MakeGen4Processor<CGen6DerivedTestProcessor>;
    }
    void SetUp() override
    {
        Gen6CacheFixture::SetUp();
        derived = dynamic_cast<CGen6DerivedTestProcessor*>(processor);
        ASSERT_NE(nullptr, derived);
        Clean();
    }
    void TearDown() override
    {
        if (c == nullptr)
        {
            Gen6CacheFixture::TearDown();
            return;
        }
        // Views bound raw into the record are not the record's references; unbind before they go.
        for (HANDLE_TYPE& h : c->Api.ColorBufferStates)
        {
            h = nullptr;
        }
        c->Api.DepthBufferState = nullptr;
        c->Api.PixelShader = nullptr;
        c->Api.VertexShader = nullptr;
        c->Api.GeometryShader = nullptr;
        c->Api.StreamOutput = nullptr;
        c->Api.BlendState = nullptr;
        c->Api.DepthStencilState = nullptr;
        for (uint32_t k = 0; k < kStreamOutputSlotCount; ++k)
        {
            c->Api.StreamOutputBufferStates[k] = nullptr;
            c->Api.PreviousStreamOutputBufferStates[k] = nullptr;
            c->Api.StreamOutputCompanionResources[k] = nullptr;
        }
        for (CSurfaceState* s : m_Views)
        {
            s->Release();
        }
        m_Views.clear();
        Gen6CacheFixture::TearDown();
    }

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
    uint64_t Direct0() const { return c->Hw.DirectStateDirtyFlags[0]; }
    static uint64_t Bit(uint32_t n) { return 1ull << n; }

    // A 2D view (or, with a type, the same view retyped) of a surface of that size and sample count,
    // made with the binding given.
    CSurface2DState* View(uint32_t format, uint32_t width, uint32_t height, uint32_t samples = 1,
                          SURFACE_TYPE type = SURFACE_TYPE_2D, uint32_t firstMip = 0, RESOURCE_BINDING binding = 0)
    {
        CSurface2DResource* resource = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, width, height, 1, 1, samples, 0,
                                                             binding, resource));
        CSurface2DState* view = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, width, height,
                                                          firstMip, firstMip, 0, 0, 0, 0, SSurfaceFlags(), resource,
                                                          view));
        CSurface2DResource::Delete(resource);
        if (view != nullptr)
        {
            static_cast<CSurfaceState*>(view)->m_SurfaceType = type;
            m_Views.push_back(view);
        }
        return view;
    }
    // A pixel shader whose output register r writes colour usage index usage[r] (none for -1).
    CPixelShader* PixelShaderWriting(std::vector<int> usage)
    {
        CPixelShader* ps = NewShader<CPixelShader>();
        for (unsigned r = 0; r < usage.size(); ++r)
        {
            if (usage[r] >= 0)
            {
                ps->DeclareOutput(r, SHADER_USAGE_COLOR, static_cast<unsigned>(usage[r]), SHADER_MASK_XYZW);
            }
        }
        EXPECT_EQ(RETVAL_SUCCESS, ps->PostCompile());
        return ps;
    }

    CGen6DerivedTestProcessor* derived = nullptr;

private:
    std::vector<CSurfaceState*> m_Views;
};

// Bits hi..lo of a dword.
inline uint32_t DwordField(uint32_t dword, uint32_t hi, uint32_t lo)
{
    return (dword >> lo) & (hi - lo >= 31 ? ~0u : (1u << (hi - lo + 1)) - 1);
}

inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace stateTest
