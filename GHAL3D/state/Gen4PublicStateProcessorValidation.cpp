// CGen4PublicStateProcessor, validation before a sync: the direct-state dirty word is trimmed of commands
// whose image equals the copy last written (the shadow) and extended with the dirt the hardware rules and
// workarounds require; the token validation, which drops re-sends of address-carrying commands whose image
// and memory are unchanged; and the read-after-write hazard, which asks the next flush to flush the render
// cache too.
#include "GHAL3D/state/Gen4PublicStateProcessor.h"

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

template <uint32_t N>
bool Same(const SCommandImage<N>& current, const SCommandImage<N>& shadow)
{
    // The whole image is compared byte for byte, so a difference in a single bit counts as a
    // change. Both arguments share N, which stops images of different lengths from being compared.
    return std::memcmp(current.Dw, shadow.Dw, sizeof(current.Dw)) == 0;
}

bool IsSet(const SGen4StateProcessorContext* c, uint32_t bit)
{
    // The dirty flags are 64-bit words indexed by command bit: bit 70 is bit 6 of word 1, since 70
    // / 64 = 1 and 70 % 64 = 6.
    return (c->Hw.DirectStateDirtyFlags[bit / 64] & Bit64(bit % 64)) != 0;
}

void Drop(SGen4StateProcessorContext* c, uint32_t bit)
{
    c->Hw.DirectStateDirtyFlags[bit / 64] &= ~Bit64(bit % 64);
}

// Drops the bit when the command's image is unchanged since it was last written.
template <uint32_t N>
void DropWhenSame(SGen4StateProcessorContext* c, uint32_t bit, const SCommandImage<N>& current,
                  const SCommandImage<N>& shadow)
{
    // The mark is tested first, so images are compared only for commands that are marked. A mark
    // can be cleared here but never set.
    if (IsSet(c, bit) && Same(current, shadow))
    {
        Drop(c, bit);
    }
}

constexpr uint32_t kUrbFenceStreamerUpdate = 1u << 13;
// 0x3F << 8 is 0x3F00, bits 8 to 13, so this mask includes the streamer bit 0x2000 above.
constexpr uint32_t kUrbFenceAllUpdates = 0x3Fu << 8;
// The request is made by clearing this bit in the flush image, not by setting it; see
// SetReadAfterWriteHazard.
constexpr uint32_t kFlushRenderCache = 0x4;
constexpr uint32_t kConstantBufferValid = 1u << 8;
constexpr uint32_t kColorCalculatorDepthTest = 1u << 15;
constexpr uint32_t kColorCalculatorDepthWrite = 1u << 11;
constexpr uint32_t kWindowerUsesSourceDepth = 1u << 20;

} // namespace

// Without a context nothing counts as dirty.
bool CGen4PublicStateProcessor::IsDirectStateDirty() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    return c != nullptr && (c->Hw.DirectStateDirtyFlags[0] != 0 || c->Hw.DirectStateDirtyFlags[1] != 0 ||
                            c->Hw.DirectStateDirtyFlags[2] != 0);
}

// Each comparison with the shadow comes before the marks that force the same command out, because
// a mark set earlier would be dropped again whenever the image is unchanged. The result is true on
// every path, also without a context.
bool CGen4PublicStateProcessor::ValidateState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return true;
    }
    G4HDL::S3DStateContext& hw = c->Hw;
    const G4HDL::S3DStateContext& shadow = Shadow();
    if (IsDirectStateDirty())
    {
        DropWhenSame(c, S_PIPELINE_SELECT, hw.PipelineSelect, shadow.PipelineSelect);
        if (IsSet(c, S_CS_URB_STATE))
        {
            if (Same(hw.UrbState, shadow.UrbState))
            {
                Drop(c, S_CS_URB_STATE);
            }
            else
            {
                // A changed URB state takes the fence with it, and the fence mark set here also
                // brings in the constant buffer further down.
                hw.UrbFence.Dw[0] |= kUrbFenceStreamerUpdate;
                MarkDirect(c, S_URB_FENCE);
            }
        }
        if (IsSet(c, S_STATE_BASE_ADDRESS) && Workaround(12, 7))
        {
            // The invalidate request sits in the flush image, so the flush itself is marked along
            // with it.
            hw.Flush.Dw[0] |= kFlushStateCacheInvalidate;
            MarkDirect(c, S_PIPELINE_FLUSH);
        }
        DropWhenSame(c, S_SYSTEM_INSTRUCTION_POINTER, hw.SystemInstructionPointer,
                     shadow.SystemInstructionPointer);
        // At most four keys are compared, whatever the capability reports: a count of 2 checks
        // keys 0 and 1, a count of 8 checks keys 0 to 3. The keys' dirty bits follow one another
        // from S_CHROMA_KEY.
        const uint32_t keys =
            Caps(G4HDL::HWCAPS_CHROMA_KEY_COUNT) < 4 ? Caps(G4HDL::HWCAPS_CHROMA_KEY_COUNT) : 4;
        for (uint32_t key = 0; key < keys; ++key)
        {
            DropWhenSame(c, S_CHROMA_KEY + key, hw.ChromaKey[key], shadow.ChromaKey[key]);
        }
        DropWhenSame(c, S_CONSTANT_COLOR, hw.ConstantColor, shadow.ConstantColor);
        DropWhenSame(c, S_DEPTH_OFFSET_CLAMP, hw.GlobalDepthOffsetClamp, shadow.GlobalDepthOffsetClamp);
        DropWhenSame(c, S_LINE_STIPPLE, hw.LineStipple, shadow.LineStipple);
        DropWhenSame(c, S_POLYGON_STIPPLE_OFFSET, hw.PolygonStippleOffset, shadow.PolygonStippleOffset);
        DropWhenSame(c, S_POLYGON_STIPPLE_PATTERN, hw.PolygonStipplePattern, shadow.PolygonStipplePattern);
        DropWhenSame(c, S_SAMPLER_PALETTE, hw.SamplerPaletteLoad, shadow.SamplerPaletteLoad);
        // One dirty bit stands for two images, so a change in either the patch or the buffer
        // command keeps both marked.
        if (IsSet(c, S_INDEX_BUFFER) && Same(hw.IndexBufferPatch, shadow.IndexBufferPatch) &&
            Same(hw.IndexBuffer, shadow.IndexBuffer))
        {
            Drop(c, S_INDEX_BUFFER);
        }
        DropWhenSame(c, S_VERTEX_FETCH_STATISTICS, hw.VertexFetchStatistics, shadow.VertexFetchStatistics);
        DropWhenSame(c, S_PIPELINED_STATE_POINTERS, hw.PipelinedStatePointers, shadow.PipelinedStatePointers);
        // Tested after the URB state, which may have marked the fence a moment ago; that case must
        // reach the constant buffer too.
        if (IsSet(c, S_URB_FENCE))
        {
            hw.UrbFence.Dw[0] |= kUrbFenceStreamerUpdate;
            MarkDirect(c, S_CONSTANT_BUFFER);
        }
        // Runs after the pipelined state pointers were compared with the shadow: a base address
        // that is still marked forces them out even when their own image is equal.
        if (IsSet(c, S_STATE_BASE_ADDRESS))
        {
            MarkDirect(c, S_BINDING_TABLE_POINTERS);
            MarkDirect(c, S_PIPELINED_STATE_POINTERS);
            MarkDirect(c, S_CONSTANT_BUFFER);
        }
    }
    // Stands outside the dirty test above, so m_ForceUrbFence takes effect even when no command is
    // marked. The force lasts for one validation and is then reset to zero.
    if (IsSet(c, S_DEPTH_BUFFER) || IsSet(c, S_BINDING_TABLE_POINTERS) || IsSet(c, S_STATE_BASE_ADDRESS) ||
        m_ForceUrbFence != 0)
    {
        MarkDirect(c, S_URB_FENCE);
        MarkDirect(c, S_CONSTANT_BUFFER);
        MarkDirect(c, S_PIPELINED_STATE_POINTERS);
        m_ForceUrbFence = 0;
    }
    if (Workaround(18, 4) && PixelShaderUsesSourceDepth() &&
        (hw.ConstantBuffer.Dw[0] & kConstantBufferValid) != 0)
    {
        // The test and write bits count only with a depth buffer bound. With one bound, 0x8000 or
        // 0x800 in this dword means depth is used and no request is raised; with none bound, the
        // request is raised whatever the bits say.
        const uint32_t cc = hw.ColorCalculatorUnit.Dw[2];
        const bool depthUsed = GetBoundDepthBuffer() != nullptr && ((cc & kColorCalculatorDepthTest) != 0 ||
                                                                    (cc & kColorCalculatorDepthWrite) != 0);
        if (!depthUsed)
        {
            c->Sw.ColorCalculatorFlushRequest = 1;
        }
    }
    // A pending vertex-cache invalidation needs the flush (and the tag that carries the request).
    if ((Workaround(21, 3) && IsSet(c, S_URB_FENCE)) || c->Sw.ClipperFlushRequest != 0 ||
        c->Api.VertexCacheInvalidate != 0 ||
        (Workaround(46, 4) && IsSet(c, S_BINDING_TABLE_POINTERS)) ||
        (Workaround(41, 3) && IsSet(c, S_URB_FENCE)))
    {
        // The conditions are read after the marks above, so a fence added during this same call
        // can trigger the flush as well.
        MarkDirect(c, S_PIPELINE_FLUSH);
    }
    if (Workaround(30, 5) || Workaround(21, 6))
    {
        // Only the image changes here; the fence is not marked by this step.
        hw.UrbFence.Dw[0] |= kUrbFenceAllUpdates;
    }
    if (Workaround(31, 0))
    {
        // Marked after the URB state comparison, so the command stays marked even when its image
        // equals the shadow.
        MarkDirect(c, S_CS_URB_STATE);
        MarkDirect(c, S_CONSTANT_BUFFER);
    }
    return true;
}

bool CGen4PublicStateProcessor::PixelShaderUsesSourceDepth() const
{
    return m_pGen4Context != nullptr &&
           (m_pGen4Context->Hw.WindowerUnit.Dw[5] & kWindowerUsesSourceDepth) != 0;
}

// Callers must have checked the context and the client, as both are used here without a test. The
// client is asked only when the images match, because equal images do not show whether the memory
// behind them changed.
bool CGen4PublicStateProcessor::IsDepthBufferUnchanged()
{
    return Same(m_pGen4Context->Hw.DepthBuffer, Shadow().DepthBuffer) &&
           !m_pClient->isDepthBufferDirty(GetDepthBufferHandle());
}

// The address-carrying commands are re-sent only when their image or the memory behind them changed.
bool CGen4PublicStateProcessor::ValidateTokenState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || m_pClient == nullptr || !IsDirectStateDirty())
    {
        return true;
    }
    // The client is asked about both heaps at once; a changed image or a reported change is enough
    // to keep the command.
    if (IsSet(c, S_STATE_BASE_ADDRESS) && Same(c->Hw.StateBaseAddress, Shadow().StateBaseAddress) &&
        !m_pClient->isIndirectStateBaseAddressDirty(GetHeapHandle(false), GetHeapHandle(true)))
    {
        Drop(c, S_STATE_BASE_ADDRESS);
    }
    if (IsSet(c, S_DEPTH_BUFFER) && IsDepthBufferUnchanged())
    {
        Drop(c, S_DEPTH_BUFFER);
    }
    return true;
}

void CGen4PublicStateProcessor::SetReadAfterWriteHazard()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    // Nothing is emitted here: the request waits in the flush image, and the mark makes the flush
    // part of the pending commands.
    c->Hw.Flush.Dw[0] &= ~kFlushRenderCache;
    MarkDirect(c, S_PIPELINE_FLUSH);
}

bool CGen4_5StateProcessor::ValidateState()
{
    // The inherited validation runs first and its result is not used. The comparison below needs
    // no outer dirty test, since DropWhenSame looks at the mark itself.
    CGen4PrivateStateProcessor::ValidateState();
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr)
    {
        DropWhenSame(c, S_AA_LINE_PARAMETERS, c->Hw.AntiAliasedLineParameters,
                     Shadow().AntiAliasedLineParameters);
    }
    return true;
}

bool CGen5_75StateProcessor::ValidateState()
{
    CGen5StateProcessor::ValidateState();
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr)
    {
        DropWhenSame(c, S_CLEAR_PARAMETERS, c->Hw.ClearParameters, Shadow().ClearParameters);
        DropWhenSame(c, S_MONOCHROME_FILTER_SIZE, c->Hw.MonofilterSize, Shadow().MonofilterSize);
    }
    return true;
}

// With the depth buffer unchanged its companions stay as marked; otherwise each is dropped when its image
// and buffer are unchanged.
bool CGen5_75StateProcessor::ValidateTokenState()
{
    CGen5StateProcessor::ValidateTokenState();
    SGen4StateProcessorContext* c = m_pGen4Context;
    // The null tests must stay ahead of IsDepthBufferUnchanged, which dereferences both pointers.
    if (c == nullptr || m_pClient == nullptr || IsDepthBufferUnchanged())
    {
        return true;
    }
    // Both companion resources are looked up from this one handle, the depth buffer state kept in
    // the API part of the context.
    const HANDLE_TYPE depth = c->Api.DepthBufferState;
    if (IsSet(c, S_SEPARATE_STENCIL) && Same(c->Hw.StencilBuffer, Shadow().StencilBuffer) &&
        !m_pClient->isStencilBufferDirty(ResourceHandle(GetSeparateStencilBufferResource(depth))))
    {
        Drop(c, S_SEPARATE_STENCIL);
    }
    // Judged separately from the stencil buffer, so one companion can be dropped while the other
    // stays marked.
    if (IsSet(c, S_HIER_DEPTH_BUFFER) && Same(c->Hw.HierDepthBuffer, Shadow().HierDepthBuffer) &&
        !m_pClient->isHeirDepthBufferDirty(ResourceHandle(GetHiZBufferResource(depth))))
    {
        Drop(c, S_HIER_DEPTH_BUFFER);
    }
    return true;
}

} // namespace GHAL3D
