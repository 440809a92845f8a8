// CGen6PrivateStateProcessor: the services the HAL core calls on its state processor (heap bases of
// state-base-address, the surface-state heap limit, indirect-state marks, the cache-flush requests of the
// indirect-state memory manager, and the query and stream-output sources the core reads).
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/QueryProcessor.h"

namespace GHAL3D
{

// The query buffers bound in the current state context: the completion query stores its value (8 bytes),
// the occlusion and timer queries write a count or timestamp and the value after it (16 bytes).
bool CGen6PrivateStateProcessor::GetCompletionQueryResource(SQueryResource& out)
{
    return GetQueryBufferResource(QUERY_TYPE_COMPLETION, 8, out);
}

bool CGen6PrivateStateProcessor::GetOcclusionQueryResource(SQueryResource& out)
{
    return GetQueryBufferResource(QUERY_TYPE_OCCLUSION, 16, out);
}

// The stream-output source: this build's contexts hold none.
bool CGen6PrivateStateProcessor::GetAutoDrawSource(SAutoDrawSource& out)
{
    out = SAutoDrawSource{};
    return false;
}

// Heap bases: the kernel driver patches the real addresses, so the address bits 31:12 of the named
// state-base-address dwords are cleared (the modify-enable and attribute bits stay) and the command is
// marked.

RETVAL CGen6PrivateStateProcessor::ClearHeapBase(const uint32_t* dwords, uint32_t count)
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    uint32_t* image = Image().StateBaseAddress.Dw;
    for (uint32_t i = 0; i < count; ++i)
    {
        image[dwords[i]] &= 0xFFFu;
    }
    MarkDirect(2, G6_D2_STATE_BASE_ADDRESS);
    return RETVAL_SUCCESS;
}

RETVAL CGen6PrivateStateProcessor::SetGeneralStateHeap(CPrivateResource*)
{
    static const uint32_t kDwords[4] = {1, 5, 6, 9}; // general-state and instruction bases and bounds
    return ClearHeapBase(kDwords, 4);
}

RETVAL CGen6PrivateStateProcessor::SetSurfaceStateHeap(CPrivateResource*)
{
    static const uint32_t kDwords[1] = {2};
    return ClearHeapBase(kDwords, 1);
}

RETVAL CGen6PrivateStateProcessor::SetDynamicStateHeap(CPrivateResource*)
{
    static const uint32_t kDwords[2] = {3, 7}; // dynamic-state base and bound
    return ClearHeapBase(kDwords, 2);
}

uint32_t CGen6PrivateStateProcessor::GetSurfaceStateHeapLimit()
{
    return m_HwCaps.Words[G6HDL::HWCAPS_SURFACE_STATE_HEAP_LIMIT];
}

// The manager's masks name the binding steps of its heaps: kernels (bits 32-37), dynamic state (38-56)
// and binding tables (57-62), so they go into the indirect half of BindPipelineDirtyFlags.
void CGen6PrivateStateProcessor::MarkIndirectStateDirty(uint32_t mask)
{
    if (HasContext())
    {
        Soft().BindPipelineDirtyFlags |= static_cast<uint64_t>(mask) << 32;
    }
}

void CGen6PrivateStateProcessor::SetIndirectStateCacheFlushEnable(bool enable)
{
    CGen6PublicStateProcessor::SetIndirectStateCacheFlushEnable(enable);
}

void CGen6PrivateStateProcessor::SetConstantCacheFlushEnable(bool enable)
{
    CGen6PublicStateProcessor::SetConstantCacheFlushEnable(enable);
}

// The generation 4 form of the state-cache invalidation; on this generation it is the same request.
void CGen6PrivateStateProcessor::RequestPendingPipeControlStateCacheFlush()
{
    SetIndirectStateCacheFlushEnable(true);
}

} // namespace GHAL3D
