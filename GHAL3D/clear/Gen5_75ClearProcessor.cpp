// CGen5_75ClearProcessor: construction, release, the clear state and its depth-clear switches.
#include "GHAL3D/clear/Gen5_75ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/DepthClearServices.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

// Every edge, truncated to an integer, is a multiple of 4.
bool EdgesOnSuperspans(const SRectangle<float>& rect)
{
    // The cast cuts each edge toward zero before the test, so an edge at 8.9 counts as 8 and
    // passes while 6.0 leaves a remainder of 2 and fails.
    return static_cast<int32_t>(rect.Left) % 4 == 0 && static_cast<int32_t>(rect.Right) % 4 == 0 &&
           static_cast<int32_t>(rect.Top) % 4 == 0 && static_cast<int32_t>(rect.Bottom) % 4 == 0;
}

} // namespace

CPrivateClearProcessor* ConstructGen5_75ClearProcessor(CContext* context)
{
    return new CGen5_75ClearProcessor(context);
}

// An alignment of 1 means no restriction: the fast-clear test and the depth resolve look at the
// edges only when an alignment is above 1.
CGen5_75ClearProcessor::CGen5_75ClearProcessor(CContext* context)
    : CGen4ClearProcessor(context), m_SeparateStencilShaders{}, m_FastClearAlignmentX(1), m_FastClearAlignmentY(1)
{
}

CGen5_75ClearProcessor::~CGen5_75ClearProcessor()
{
    CPublicStateProcessor* sp = StateProcessor();
    // The slots hold null until a copy shader is first asked for, so just the shaders that were
    // built are deleted.
    for (HANDLE_TYPE& handle : m_SeparateStencilShaders)
    {
        if (handle != nullptr && sp != nullptr)
        {
            sp->DeletePixelShader(handle);
        }
        handle = nullptr;
    }
}

RETVAL CGen5_75ClearProcessor::Initialize()
{
    // The base result is returned last, so the vertex limit and the alignments are set even when
    // the base reports a failure.
    const RETVAL result = CGen4ClearProcessor::Initialize();
    m_MaxOutputVertices = kGen5_75ClearMaxOutputVertices;
    const uint32_t alignment = IsWorkaroundSet(m_pClient, 20, 6) ? 4 : 1;
    m_FastClearAlignmentX = alignment;
    m_FastClearAlignmentY = alignment;
    return result;
}

// The resource is not consulted here; as a virtual method this lets a derived class answer per
// surface.
void CGen5_75ClearProcessor::GetFastClearAlignment(const CSurfaceResource*, unsigned& x, unsigned& y)
{
    x = m_FastClearAlignmentX;
    y = m_FastClearAlignmentY;
}

void CGen5_75ClearProcessor::SetClearState(bool color, bool specialAllocation, bool depthWrite, bool stencilWrite,
                                           unsigned int stencilReference, bool copyLayoutA, bool copyLayoutB,
                                           HANDLE_TYPE target, bool dither, unsigned char stencilWriteMask,
                                           bool red, bool green, bool blue, bool alpha)
{
    // The context is switched before anything is set, so that the clear's state does not overwrite
    // the caller's. It stays current on return: the caller has to save its own handle first and
    // select it again, as ClearDepthBuffer does.
    CPublicStateProcessor* sp = StateProcessor();
    if (sp != nullptr)
    {
        sp->SetSWStateContext(m_StateContexts[0]);
    }
    CGen4ClearProcessor::SetClearState(color, specialAllocation, depthWrite, stencilWrite, stencilReference,
                                       copyLayoutA, copyLayoutB, target, dither, stencilWriteMask, red, green,
                                       blue, alpha);
    // Leaves the depth-clear mode off by default, so a fast clear has to switch it on after this
    // call, not before.
    SetDeviceSpecificClearState(false, SRectangle<float>{0.0f, 0.0f, 0.0f, 0.0f}, false, 0.0f, false, nullptr);
    SetClearViewport(target);
}

void CGen5_75ClearProcessor::SetClearViewport(HANDLE_TYPE target)
{
    CPublicStateProcessor* sp = StateProcessor();
    SRectangle<float> whole{};
    if (sp == nullptr || target == nullptr || Failed(GetWholeSurfaceSize(target, whole)))
    {
        return;
    }
    SViewport viewport{};
    // Right and Bottom serve directly as width and height, which relies on the whole-surface
    // rectangle starting at 0, 0.
    viewport.Width = static_cast<int32_t>(whole.Right);
    viewport.Height = static_cast<int32_t>(whole.Bottom);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    sp->SetViewport(0, viewport);
}

void CGen5_75ClearProcessor::SetDeviceSpecificClearState(bool fastClear, const SRectangle<float>& rect,
                                                         bool setClearValue, float depth, bool,
                                                         HANDLE_TYPE depthView)
{
    CDepthClearServices* depthClear = DepthClearServicesOf(m_pContext != nullptr ? m_pContext->GetStateProcessor()
                                                                                 : nullptr);
    if (depthClear == nullptr)
    {
        return;
    }
    // The clear value does not depend on fastClear: the closing call of ClearDepthBuffer sends the
    // value again while it turns the mode off.
    if (setClearValue)
    {
        depthClear->SetDepthBufferClearValue(depth, depthView);
    }
    if (fastClear)
    {
        depthClear->SetDepthBufferClearEnable(true);
        // Coverage is narrower than the mode: a rectangle of 0 to 64 by 0 to 32 gets both, while a
        // right edge of 62 keeps the depth-clear mode and loses just the superspan coverage.
        depthClear->SetWindowerFastSuperspanCoverageEnable(EdgesOnSuperspans(rect));
    }
    else
    {
        depthClear->SetDepthBufferClearEnable(false);
        depthClear->SetWindowerFastSuperspanCoverageEnable(false);
    }
}

void CGen5_75ClearProcessor::SetDeviceSpecificDepthBufferResolveState(DEPTH_BUFFER_RESOLVE_TYPE type,
                                                                      const SRectangle<float>& rect)
{
    CDepthClearServices* depthClear = DepthClearServicesOf(m_pContext != nullptr ? m_pContext->GetStateProcessor()
                                                                                 : nullptr);
    if (depthClear == nullptr)
    {
        return;
    }
    depthClear->SetDepthBufferResolveEnable(type != 0);
    depthClear->SetDepthBufferResolveType(type);
    // Type 0 turns the resolve off and forces the coverage off whatever the rectangle is, which is
    // how the resolve methods end their draw.
    depthClear->SetWindowerFastSuperspanCoverageEnable(type != 0 && EdgesOnSuperspans(rect));
}

} // namespace GHAL3D
