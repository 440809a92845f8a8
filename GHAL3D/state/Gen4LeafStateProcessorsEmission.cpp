// The commands the later generations of the family append to the direct-state emission, after the pipeline
// tag: from generation 4.5 the antialiased-line parameters, the geometry shader's stream vertex-buffer
// indices and the first register load; on generation 5.75 the depth buffer's companions (separate stencil
// and hierarchical depth, each behind its patch header), the clear parameters, the monochrome filter size
// and two more register loads.
#include "GHAL3D/state/Gen4LeafStateProcessors.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kStreamIndexSlots = 4;

} // namespace

void CGen4_5StateProcessor::EmitLaterGenerationState(SGen4Emission& e, const uint64_t* dirty, bool all)
{
    G4HDL::S3DStateContext& hw = m_pGen4Context->Hw;
    G4HDL::S3DStateContext& last = Shadow();
    auto on = [&](uint32_t bit) { return all || IsWordBitSet(dirty, bit); };
    if (on(S_AA_LINE_PARAMETERS))
    {
        e.Put(hw.AntiAliasedLineParameters, last.AntiAliasedLineParameters);
    }
    const uint32_t indices = Caps(G4HDL::HWCAPS_SVBI_COUNT) < kStreamIndexSlots ? Caps(G4HDL::HWCAPS_SVBI_COUNT)
                                                                                : kStreamIndexSlots;
    for (uint32_t i = 0; i < indices; ++i)
    {
        if (on(S_STREAM_VERTEX_BUFFER_INDEX + i))
        {
            e.Put(hw.PerIndex[i], last.PerIndex[i]);
        }
    }
    if (Workaround(31, 5) && on(S_REGISTER_LOAD_1))
    {
        e.Put(hw.LoadRegisterImmediate[0], last.LoadRegisterImmediate[0]);
    }
}

void CGen5_75StateProcessor::EmitLaterGenerationState(SGen4Emission& e, const uint64_t* dirty, bool all)
{
    CGen5StateProcessor::EmitLaterGenerationState(e, dirty, all);
    G4HDL::S3DStateContext& hw = m_pGen4Context->Hw;
    G4HDL::S3DStateContext& last = Shadow();
    GhalInterface* client = m_pClient;
    const HANDLE_TYPE depth = m_pGen4Context->Api.DepthBufferState;
    auto on = [&](uint32_t bit) { return all || IsWordBitSet(dirty, bit); };
    if (on(S_SEPARATE_STENCIL))
    {
        void* stencil = ResourceHandle(GetSeparateStencilBufferResource(depth));
        e.Header([&] { return client->getStencilBufferPatchHeaderSize(stencil); },
                 [&](uint8_t* at) { return client->writeStencilBufferPatchHeader(at, stencil); });
        e.Put(hw.StencilBuffer, last.StencilBuffer);
    }
    if (on(S_HIER_DEPTH_BUFFER))
    {
        void* hierDepth = ResourceHandle(GetHiZBufferResource(depth));
        e.Header([&] { return client->getHeirDepthBufferPatchHeaderSize(hierDepth); },
                 [&](uint8_t* at) { return client->writeHeirDepthBufferPatchHeader(at, hierDepth); });
        e.Put(hw.HierDepthBuffer, last.HierDepthBuffer);
    }
    if (on(S_CLEAR_PARAMETERS) || on(S_DEPTH_BUFFER))
    {
        e.Put(hw.ClearParameters, last.ClearParameters);
    }
    if (on(S_MONOCHROME_FILTER_SIZE))
    {
        e.Put(hw.MonofilterSize, last.MonofilterSize);
    }
    if (on(S_REGISTER_LOAD_2))
    {
        e.Put(hw.LoadRegisterImmediate[1], last.LoadRegisterImmediate[1]);
    }
    if (on(S_REGISTER_LOAD_3))
    {
        e.Put(hw.LoadRegisterImmediate[2], last.LoadRegisterImmediate[2]);
    }
}

} // namespace GHAL3D
