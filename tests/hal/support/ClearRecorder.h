// A state processor for the clear-processor tests: the GL layer tests' recorder with the core's services (none
// of their resources) and the depth-clear switches, which it records as well. Views it is given are kept
// referenced until deleted and noted with what the copies chose for them.
#pragma once

#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/DepthClearServices.h"
#include "tests/gen6/support/RecordingStateProcessor.h"

#include <set>
#include <string>
#include <vector>

namespace halTest
{

using namespace GHAL3D;
using gen6test::CRecordingStateProcessor;

// The recorder with the core's services (none of their resources) and the depth-clear switches, which it
// records as well. The n-th software state context it is asked for can be refused.
class CClearRecorder : public CRecordingStateProcessor, public CStateProcessorServices, public CDepthClearServices
{
public:
    explicit CClearRecorder(CContext* context) : CRecordingStateProcessor(context) {}

    static int& RefuseContext() { static int n = 0; return n; }

    HANDLE_TYPE CreateSWStateContext() override
    {
        if (++m_ContextsAsked == RefuseContext())
        {
            Note("CreateSWStateContext() refused");
            return nullptr;
        }
        return CRecordingStateProcessor::CreateSWStateContext();
    }

    // Views and samplers noted with what the copies choose for them.
    HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) override
    {
        if (state == nullptr || state->m_SurfaceType < SURFACE_TYPE_1D || state->m_SurfaceType > SURFACE_TYPE_CUBE)
            return CRecordingStateProcessor::CreateSurfaceState(state);
        const auto* v = static_cast<const CSurface1DState*>(state);
        if (++viewsAsked == refuseView)
        {
            Note("View refused");
            return nullptr;
        }
        Note("View(type " + std::to_string(state->m_SurfaceType) + ", format " + std::to_string(state->m_Format) +
             ", mip " + std::to_string(v->m_FirstMip) + ", slices " + std::to_string(v->m_FirstSlice) + "-" +
             std::to_string(v->m_LastSlice) + ")");
        ++liveViews;
        // As the real processors do, the handle is the surface state, referenced until its delete.
        state->AddRef();
        m_Views.insert(state);
        return state;
    }
    void DeleteSurfaceState(HANDLE_TYPE state) override
    {
        if (m_Views.erase(state) != 0)
        {
            --liveViews;
            Note("DeleteView()");
            CSurfaceState* s = static_cast<CSurfaceState*>(state);
            CSurfaceState::Delete(s);
            return;
        }
        CRecordingStateProcessor::DeleteSurfaceState(state);
    }
    HANDLE_TYPE CreateSamplerState(CSamplerState* state) override
    {
        lastSampler = *state;
        lastSampler.m_pEncodedSampler = nullptr;
        lastSampler.m_pEncodedBorderColor = nullptr;
        ++liveSamplers;
        return CRecordingStateProcessor::CreateSamplerState(state);
    }
    void DeleteSamplerState(HANDLE_TYPE state) override
    {
        --liveSamplers;
        CRecordingStateProcessor::DeleteSamplerState(state);
    }
    int liveViews = 0;
    int liveSamplers = 0;
    int viewsAsked = 0;
    int refuseView = 0; // the n-th view asked for (from 1) gets no handle
    struct SSampler
    {
        uint32_t m_AddressModeU, m_AddressModeV, m_AddressModeW, m_MagFilter, m_MinFilter, m_MipFilter;
        float m_MinLod, m_MaxLod;
        uint32_t m_BaseMipLevel;
        void* m_pEncodedSampler;
        void* m_pEncodedBorderColor;
        SSampler& operator=(const CSamplerState& s)
        {
            m_AddressModeU = s.m_AddressModeU;
            m_AddressModeV = s.m_AddressModeV;
            m_AddressModeW = s.m_AddressModeW;
            m_MagFilter = s.m_MagFilter;
            m_MinFilter = s.m_MinFilter;
            m_MipFilter = s.m_MipFilter;
            m_MinLod = s.m_MinLod;
            m_MaxLod = s.m_MaxLod;
            m_BaseMipLevel = s.m_BaseMipLevel;
            return *this;
        }
    } lastSampler = {};

    bool GetCompletionQueryResource(SQueryResource&) override { return false; }
    bool GetOcclusionQueryResource(SQueryResource&) override { return false; }
    uint64_t GetStreamOutputStatisticsAddress() override { return 0; }
    bool GetAutoDrawSource(SAutoDrawSource&) override { return false; }
    bool HasGetupKernelProgram() override { return false; }
    bool GetHardwareCountersEnable() override { return false; }
    RETVAL SetGeneralStateHeap(CPrivateResource*) override { return RETVAL_SUCCESS; }
    RETVAL SetSurfaceStateHeap(CPrivateResource*) override { return RETVAL_SUCCESS; }
    RETVAL SetDynamicStateHeap(CPrivateResource*) override { return RETVAL_SUCCESS; }
    uint32_t GetSurfaceStateHeapLimit() override { return 32u << 20; }
    void MarkIndirectStateDirty(uint32_t) override {}
    void SetIndirectStateCacheFlushEnable(bool) override {}
    void SetConstantCacheFlushEnable(bool) override {}
    void RequestPendingPipeControlStateCacheFlush() override {}

    void SetDepthBufferClearValue(float depth, HANDLE_TYPE) override
    {
        Note("SetDepthBufferClearValue(" + std::to_string(depth) + ")");
    }
    void SetDepthBufferClearEnable(bool on) override { Note(std::string("SetDepthBufferClearEnable(") + (on ? "1)" : "0)")); }
    void SetWindowerFastSuperspanCoverageEnable(bool on) override
    {
        Note(std::string("SetWindowerFastSuperspanCoverageEnable(") + (on ? "1)" : "0)"));
    }
    void SetDepthBufferResolveEnable(bool on) override { Note(std::string("SetDepthBufferResolveEnable(") + (on ? "1)" : "0)")); }
    void SetDepthBufferResolveType(DEPTH_BUFFER_RESOLVE_TYPE type) override
    {
        Note("SetDepthBufferResolveType(" + std::to_string(type) + ")");
    }

private:
    int m_ContextsAsked = 0;
    std::set<HANDLE_TYPE> m_Views;
};

inline RETVAL MakeRecorder(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new CClearRecorder(context)), out);
}

// The instructions of an IR shader, read back from its stream.
inline std::vector<CShaderInstruction> Program(CShader* shader)
{
    std::vector<CShaderInstruction> out;
    if (shader == nullptr || !Succeeded(shader->GetInstructionList()->FindInstructionPointers()))
        return out;
    for (unsigned i = 0;; ++i)
    {
        CShaderInstruction ins;
        if (!Succeeded(shader->GetInstruction(i, ins)))
            break;
        out.push_back(ins);
        if (ins.GetOpcode() == 207)
            break;
    }
    return out;
}

} // namespace halTest
