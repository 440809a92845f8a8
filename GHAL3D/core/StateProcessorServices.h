// CStateProcessorServices: what the HAL core reads and requests of the context's state processor beyond
// its public interface: the query and stream-output resources of its current state context, the heap
// setters, dirty words and cache-flush requests the indirect-state memory manager drives, and a few
// generation values. A state processor offers them by deriving from this class as well; the core finds
// them with ServicesOf and treats a processor without them as one that has none of these resources.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CPrivateResource;
class CStateProcessorInterface;

// A query resource of the current state context: a heap page and an offset into it.
struct SQueryResource
{
    uint32_t PageHandle;  // the page's handle for the kernel driver
    uint32_t Offset;      // offset of the slot
    uint64_t GpuAddress;  // the page's GPU address
};

// What the automatic (stream-output driven) draw reads of the current state context.
struct SAutoDrawSource
{
    uint32_t Topology;         // the current PRIMITIVE_TOPOLOGY_TYPE
    bool PassThrough;          // the source is the context's own pass-through stream-output buffer
    CPrivateResource* Buffer;  // the bound stream-output buffer's resource; null when none is bound
    uint32_t BufferStateKind;  // SURFACE_TYPE of the vertex-buffer state of the binding
    uint32_t BufferStride;     // stride of that state
    uint32_t BufferOffset;     // offset of that state
    uint32_t StartOffset;      // the binding's start offset
    uint32_t VertexStride;     // the vertex stride of the draw
};

class CStateProcessorServices
{
public:
    virtual ~CStateProcessorServices() {}

    // Query resources of the current state context; false when it has none.
    virtual bool GetCompletionQueryResource(SQueryResource& out) = 0;
    virtual bool GetOcclusionQueryResource(SQueryResource& out) = 0;
    // GPU address of the stream-output statistics resource; 0 when none.
    virtual uint64_t GetStreamOutputStatisticsAddress() = 0;
    virtual bool GetAutoDrawSource(SAutoDrawSource& out) = 0;
    // Generation 5.75: stream-output counts come from the statistics resource when true.
    virtual bool HasGetupKernelProgram() = 0;
    // The hardware-counter switch.
    virtual bool GetHardwareCountersEnable() = 0;

    // Indirect-state heaps.
    virtual RETVAL SetGeneralStateHeap(CPrivateResource* heap) = 0;
    virtual RETVAL SetSurfaceStateHeap(CPrivateResource* heap) = 0;
    virtual RETVAL SetDynamicStateHeap(CPrivateResource* heap) = 0;
    // Generation 6: word 153 of the hardware capability block (the surface-state heap limit).
    virtual uint32_t GetSurfaceStateHeapLimit() = 0;
    // ORs the mask into the dirty-state word of the current state context.
    virtual void MarkIndirectStateDirty(uint32_t mask) = 0;
    // Generation 6: invalidations requested with the next pipe control.
    virtual void SetIndirectStateCacheFlushEnable(bool enable) = 0;
    virtual void SetConstantCacheFlushEnable(bool enable) = 0;
    // Generation 4: sets the state-cache flush flag of the pending pipe control and marks it dirty.
    virtual void RequestPendingPipeControlStateCacheFlush() = 0;
};

// The services of the context's state processor; null when there is none or it offers none.
CStateProcessorServices* ServicesOf(CStateProcessorInterface* processor);
CStateProcessorServices* StateServicesOf(const CContext* context);

} // namespace GHAL3D
