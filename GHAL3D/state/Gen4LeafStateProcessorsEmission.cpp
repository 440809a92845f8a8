// The commands the later generations of the family append to the direct-state emission, after the pipeline
// tag: from generation 4.5 the antialiased-line parameters, the geometry shader's stream vertex-buffer
// indices and the first register load; on generation 5.75 the depth buffer's companions (separate stencil
// and hierarchical depth, each behind its patch header), the clear parameters, the monochrome filter size
// and two more register loads.
#include "GHAL3D/state/Gen4LeafStateProcessors.h"

namespace GHAL3D
{

void CGen4_5StateProcessor::EmitLaterGenerationState(SGen4Emission& e)
{
    using Ctx = G4HDL::S3DStateContext;
    EmitImage(e, S_AA_LINE_PARAMETERS, &Ctx::AntiAliasedLineParameters);
    EmitImages(e, S_STREAM_VERTEX_BUFFER_INDEX, Caps(G4HDL::HWCAPS_SVBI_COUNT), &Ctx::PerIndex);
    if (Workaround(31, 5) && e.On(S_REGISTER_LOAD_1))
    {
        e.Put(m_pGen4Context->Hw.LoadRegisterImmediate[0], Shadow().LoadRegisterImmediate[0]);
    }
}

void CGen5_75StateProcessor::EmitLaterGenerationState(SGen4Emission& e)
{
    using Ctx = G4HDL::S3DStateContext;
    CGen5StateProcessor::EmitLaterGenerationState(e);
    G4HDL::S3DStateContext& hw = m_pGen4Context->Hw;
    G4HDL::S3DStateContext& last = Shadow();
    GhalInterface* client = m_pClient;
    const HANDLE_TYPE depth = m_pGen4Context->Api.DepthBufferState;
    if (e.On(S_SEPARATE_STENCIL))
    {
        void* stencil = ResourceHandle(GetSeparateStencilBufferResource(depth));
        e.Header([&] { return client->getStencilBufferPatchHeaderSize(stencil); },
                 [&](uint8_t* at) { return client->writeStencilBufferPatchHeader(at, stencil); });
        e.Put(hw.StencilBuffer, last.StencilBuffer);
    }
    if (e.On(S_HIER_DEPTH_BUFFER))
    {
        void* hierDepth = ResourceHandle(GetHiZBufferResource(depth));
        e.Header([&] { return client->getHeirDepthBufferPatchHeaderSize(hierDepth); },
                 [&](uint8_t* at) { return client->writeHeirDepthBufferPatchHeader(at, hierDepth); });
        e.Put(hw.HierDepthBuffer, last.HierDepthBuffer);
    }
    if (e.On(S_CLEAR_PARAMETERS) || e.On(S_DEPTH_BUFFER))
    {
        e.Put(hw.ClearParameters, last.ClearParameters);
    }
    EmitImage(e, S_MONOCHROME_FILTER_SIZE, &Ctx::MonofilterSize);
    if (e.On(S_REGISTER_LOAD_2))
    {
        e.Put(hw.LoadRegisterImmediate[1], last.LoadRegisterImmediate[1]);
    }
    if (e.On(S_REGISTER_LOAD_3))
    {
        e.Put(hw.LoadRegisterImmediate[2], last.LoadRegisterImmediate[2]);
    }
}

} // namespace GHAL3D
