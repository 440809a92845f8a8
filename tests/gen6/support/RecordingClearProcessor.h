// A clear processor that records every call of the clear-processor interface with its arguments, in
// order: installed behind the clear processor's factory so that the GL layer's clears, resolves and
// target releases can be checked call by call. Surfaces are named by the state processor's record
// when it knows them ("#1"), by "view@<hex>" otherwise; null is "0".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"

namespace gen6test
{

using namespace GHAL3D;

class CRecordingClearProcessor : public CPublicClearProcessor
{
public:
    CRecordingClearProcessor();
    ~CRecordingClearProcessor() override;

    // The processor made by the factory most recently (null when none lives).
    static CRecordingClearProcessor* Last();
    // The factory of the HAL context's table.
    static RETVAL Make(CContext* context, CClearProcessorInterface*& out);

    const std::vector<std::string>& Calls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // What the rectangle clears (both generations' forms) answer; success unless a test refuses them.
    // With `onlyCall`, only the clear recorded at that position of Calls() answers it.
    void SetClearAnswer(RETVAL answer, size_t onlyCall = SIZE_MAX)
    {
        m_ClearAnswer = answer;
        m_AnswerOnly = onlyCall;
    }
    std::vector<std::string> CallsOf(const std::string& name) const;

    void NotifyFlush() override;
    RETVAL UnbindColorBufferState() override;
    RETVAL ClearRenderTarget(HANDLE_TYPE view, const float* color) override;
    RETVAL ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color,
                             bool dither, bool red, bool green, bool blue, bool alpha) override;
    RETVAL ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color,
                             float depth, unsigned int flags) override;
    RETVAL HizResolveSubresource(CSurfaceResource* resource, unsigned int mip, unsigned int slice) override;
    RETVAL ClearDepthBuffer(HANDLE_TYPE view, float depth, unsigned char stencil,
                            unsigned char stencilWriteMask, bool clearDepth, bool clearStencil) override;
    RETVAL ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth,
                            unsigned char stencil, unsigned char stencilWriteMask, bool clearDepth,
                            bool clearStencil) override;
    RETVAL ClearUnorderAccessView(HANDLE_TYPE view, const unsigned int* values) override;
    RETVAL ClearUnorderAccessView(HANDLE_TYPE view, const float* values) override;
    RETVAL DepthBufferResolve(const CResource* resource, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    RETVAL DepthBufferResolve(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    void DepthBufferResolveRequired(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    RETVAL MultisampleResolve(CSurface2DResource* destination, unsigned int destinationMip,
                              unsigned int destinationSlice, CSurface2DResource* source,
                              unsigned int sourceMip, unsigned int sourceSlice,
                              SURFACE_FORMAT format) override;
    RETVAL NonMSAAtoMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                             CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int,
                             _RECTL*) override;
    RETVAL MSAAtoNonMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                             CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int,
                             _RECTL*) override;
    RETVAL MSAAtoMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                          CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*) override;
    RETVAL MultisampleDepthResolve(CSurface2DResource* destination, CSurface2DResource* source,
                                   SURFACE_FORMAT format) override;
    RETVAL MultisampleDepthResolve(CSurface2DResource*, _RECTL*, SURFACE_FORMAT, CSurface2DResource*, _RECTL*,
                                   SURFACE_FORMAT) override;
    RETVAL DepthStencilCopy(CSurfaceResource*, unsigned int, unsigned int, CSurfaceResource*) override;
    RETVAL DepthStencilCopySubresource(CSurfaceResource*, unsigned int, unsigned int, CSurfaceResource*,
                                       unsigned int, unsigned int, unsigned int) override;
    void SetPredicationEnable(bool enable) override;
    RETVAL DepthBufferResolve(const CResource* resource, unsigned int mip,
                              DEPTH_BUFFER_RESOLVE_TYPE type) override;

    // The record's name of a surface handle or a resource.
    static std::string Name(const void* pointer);

private:
    void Rec(const std::string& call) { m_Calls.push_back(call); }
    std::vector<std::string> m_Calls;
    RETVAL m_ClearAnswer = RETVAL_SUCCESS;
    size_t m_AnswerOnly = SIZE_MAX;
    RETVAL RectangleAnswer() const
    {
        return m_AnswerOnly == SIZE_MAX || m_Calls.size() == m_AnswerOnly + 1 ? m_ClearAnswer : RETVAL_SUCCESS;
    }
};

} // namespace gen6test
