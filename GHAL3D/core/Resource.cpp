// Construction, copying and destruction of the surface and buffer resources.
#include "GHAL3D/core/Resource.h"

#include <stdint.h>
#include <string.h>

#include <atomic>

namespace GHAL3D
{

namespace
{

// A word of its own for each resource made: the clear processors cache the last cleared surface by
// it, so two resources must never share one (0 and the caches' 0xFFFFFFFF, "none", are skipped).
uint32_t NewIdentity()
{
    // Holds the last number given out. It is shared by every caller in the process and starts at
    // 0, so the first resource gets 1.
    static std::atomic<uint32_t> last{0};
    uint32_t identity;
    do
    {
        // fetch_add returns the value before the addition, hence the + 1. Each pass takes a fresh
        // number atomically, so two threads creating resources together get different ones.
        // Relaxed order is enough because no other data is published through the counter.
        identity = last.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (identity == 0 || identity == 0xFFFFFFFFu);
    // When the counter reaches 0xFFFFFFFE, the next pass yields 0xFFFFFFFF and is rejected, the
    // one after wraps to 0 and is rejected too, and the third returns 1.
    return identity;
}

} // namespace

// Indexed by shader type. The bits are not in index order (index 2 gives 16, index 3 gives 4), so
// look the mask up here instead of computing 1 << index. Together the six entries make 63,
// RESOURCE_BINDING_ALL_SHADER_RESOURCES.
const uint32_t RESOURCE_BINDING_SHADER_RESOURCE_TYPES[6] = {1, 2, 16, 4, 8, 32};
// Same index as above but a different bit order, so it is not the first table shifted by 6: index
// 1 gives 512, while 2 << 6 would be 128. The entries add up to 4032,
// RESOURCE_BINDING_ALL_CONSTANT_BUFFERS.
const uint32_t RESOURCE_BINDING_CONSTANT_BUFFER_TYPES[6] = {64, 512, 1024, 128, 256, 2048};

// Being its own parent is what marks an original and ends the lookups further down. No reference
// is taken for that self link, since an object holding a reference to itself would never reach a
// count of zero.
CResource::CResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType, const void* memory,
                     uint32_t graphicsOffset, RESOURCE_BINDING binding)
    : m_Type(type), m_AllocationType(allocationType), m_MemoryKind(RESOURCE_MEMORY_KIND_NONE),
      m_Binding(binding), m_pParent(this), m_MemoryAddress(reinterpret_cast<uintptr_t>(memory)),
      m_GraphicsOffset(graphicsOffset), m_SourceOffset(graphicsOffset), m_LastUseTag(0),
      m_pKernelObject(nullptr), m_ClientData{}, m_UsageState(0), m_ChangedBindings(0), m_BoundBindings(0),
      m_CreationFlags(0), m_Identity(NewIdentity()), m_GpuAddress(0), m_pDepthStencilData(nullptr),
      m_pSingleSampleView(nullptr), m_pStreamOutputIndexRecord(nullptr)
{
}

// Memory address, binding and kernel object are carried over, while usage and binding state,
// memory kind, GPU address and creation flags start empty and the identity is new. The source's
// graphics offset moves into m_SourceOffset: a source at 0x100 gives a copy with graphics offset 0
// and source offset 0x100. The source is read in the initializer list, so it must not be null; the
// Create functions check that first.
CResource::CResource(CResource* source)
    : m_Type(source->m_Type), m_AllocationType(source->m_AllocationType),
      m_MemoryKind(RESOURCE_MEMORY_KIND_NONE), m_Binding(source->m_Binding), m_pParent(source),
      m_MemoryAddress(source->m_MemoryAddress), m_GraphicsOffset(0), m_SourceOffset(source->m_GraphicsOffset),
      m_LastUseTag(0), m_pKernelObject(source->m_pKernelObject), m_ClientData{}, m_UsageState(0),
      m_ChangedBindings(0), m_BoundBindings(0), m_CreationFlags(0), m_Identity(NewIdentity()), m_GpuAddress(0),
      m_pDepthStencilData(nullptr), m_pSingleSampleView(nullptr), m_pStreamOutputIndexRecord(nullptr)
{
    // Copies all four words as they are now. Later changes to the source's words do not reach the
    // copy, except through GetClientDataPointer while the copy's first word is 0.
    memcpy(m_ClientData, source->m_ClientData, sizeof(m_ClientData));
    // m_pParent is a plain pointer, so this reference is what keeps the source alive as long as
    // the copy. The destructor gives it back.
    source->AddRef();
}

CResource::~CResource()
{
    // Only a copy holds a reference on its parent. An original must skip this, or it would release
    // itself while already being destroyed.
    if (m_pParent != this && m_pParent != nullptr)
    {
        // The field is cleared before the release, so it never names a parent that the release may
        // have destroyed. If this was the last reference, the parent's own destructor runs next
        // and releases its parent in turn, which unwinds a chain of copies link by link.
        CResource* parent = m_pParent;
        m_pParent = nullptr;
        parent->Release();
    }
}

void* CResource::GetClientDataPointer() const
{
    // The walk stops at the first resource with a nonzero word, or at the original, whose word is
    // returned even when it is 0. A null result therefore means that no resource along the chain
    // has a record.
    if (m_ClientData[0] != 0 || m_pParent == this || m_pParent == nullptr)
    {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(m_ClientData[0]));
    }
    return m_pParent->GetClientDataPointer();
}

void* CResource::GetDepthStencilData() const
{
    // Copying leaves this pointer null, so a copy reports its source's records, including ones
    // attached after the copy was made, until it is given its own.
    if (m_pDepthStencilData != nullptr || m_pParent == this || m_pParent == nullptr)
    {
        return m_pDepthStencilData;
    }
    return m_pParent->GetDepthStencilData();
}

CSurface2DState* CResource::GetSingleSampleView() const
{
    // Copies start without a view of their own here too, so a view set on the original serves all
    // its copies.
    if (m_pSingleSampleView != nullptr || m_pParent == this || m_pParent == nullptr)
    {
        return m_pSingleSampleView;
    }
    return m_pParent->GetSingleSampleView();
}

void* CResource::GetKernelObject() const
{
    // Unlike the two lookups above, the copy constructor does carry this pointer over. The parent
    // is asked only if the copy's own pointer is null, for example because the source had none
    // when it was copied.
    if (m_pKernelObject != nullptr || m_pParent == this || m_pParent == nullptr)
    {
        return m_pKernelObject;
    }
    return m_pParent->GetKernelObject();
}

// The layout starts as linear with zero offset and pitches. None of the Create functions take
// these values, so they have to be filled in on the finished object.
CSurfaceResource::CSurfaceResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType,
                                   const void* memory, uint32_t graphicsOffset, RESOURCE_BINDING binding)
    : CResource(type, allocationType, memory, graphicsOffset, binding), m_Tiling(0), m_SurfaceFlags(0),
      m_BaseOffset(0), m_Pitch(0), m_SecondPitch(0)
{
}

// The layout is copied by value, so set tiling and pitch on the source before copying it; later
// changes there are not seen by the copy.
CSurfaceResource::CSurfaceResource(CSurfaceResource* source)
    : CResource(source), m_Tiling(source->m_Tiling), m_SurfaceFlags(source->m_SurfaceFlags),
      m_BaseOffset(source->m_BaseOffset), m_Pitch(source->m_Pitch), m_SecondPitch(source->m_SecondPitch)
{
}

// The size is stored as given and is neither derived from nor checked against width, mip count and
// array size.
CSurface1DResource::CSurface1DResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType,
                                       const void* memory, uint32_t graphicsOffset, uint32_t size,
                                       uint32_t width, uint32_t mipCount, uint32_t arraySize,
                                       RESOURCE_BINDING binding)
    : CSurfaceResource(type, allocationType, memory, graphicsOffset, binding), m_Size(size), m_Width(width),
      m_MipCount(mipCount), m_ArraySize(arraySize)
{
}

CSurface1DResource::CSurface1DResource(CSurface1DResource* source)
    : CSurfaceResource(source), m_Size(source->m_Size), m_Width(source->m_Width),
      m_MipCount(source->m_MipCount), m_ArraySize(source->m_ArraySize)
{
}

RETVAL CSurface1DResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                                  RESOURCE_ALLOCATION_TYPE allocationType, uint32_t width, uint32_t mipCount,
                                  uint32_t arraySize, RESOURCE_BINDING binding, CSurface1DResource*& out)
{
    return CompleteCreate(new CSurface1DResource(RESOURCE_TYPE_SURFACE_1D, allocationType, memory,
                                                 graphicsOffset, size, width, mipCount, arraySize, binding),
                          out);
}

RETVAL CSurface1DResource::Create(CSurface1DResource* source, CSurface1DResource*& out)
{
    // Checked before the allocation because the copy constructor reads through the pointer at
    // once. Clearing 'out' keeps the caller from going on with an old pointer after the failure.
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurface1DResource(source), out);
}

CSurface2DResource::CSurface2DResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType,
                                       const void* memory, uint32_t graphicsOffset, uint32_t size,
                                       RESOURCE_MIPMAP_LAYOUT_MODE mipLayout, uint32_t width, uint32_t height,
                                       uint32_t mipCount, uint32_t arraySize, uint32_t sampleCount,
                                       RESOURCE_SAMPLE_PATTERN samplePattern, RESOURCE_BINDING binding)
    : CSurface1DResource(type, allocationType, memory, graphicsOffset, size, width, mipCount, arraySize,
                         binding),
      m_Height(height), m_MipLayout(mipLayout), m_SampleCount(sampleCount), m_SamplePattern(samplePattern),
      m_WindowBuffer(0), m_HiZEnabled(0), m_pHiZCompanion(nullptr), m_HiZCompanionEnabled(0)
{
}

// The hierarchical-depth fields are not inherited: a copy starts with them disabled even if the
// source has them enabled, although GetDepthStencilData still finds the source's records.
CSurface2DResource::CSurface2DResource(CSurface2DResource* source)
    : CSurface1DResource(source), m_Height(source->m_Height), m_MipLayout(source->m_MipLayout),
      m_SampleCount(source->m_SampleCount), m_SamplePattern(source->m_SamplePattern),
      m_WindowBuffer(source->m_WindowBuffer), m_HiZEnabled(0), m_pHiZCompanion(nullptr),
      m_HiZCompanionEnabled(0)
{
}

RETVAL CSurface2DResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                                  RESOURCE_ALLOCATION_TYPE allocationType,
                                  RESOURCE_MIPMAP_LAYOUT_MODE mipLayout, uint32_t width, uint32_t height,
                                  uint32_t mipCount, uint32_t arraySize, uint32_t sampleCount,
                                  RESOURCE_SAMPLE_PATTERN samplePattern, RESOURCE_BINDING binding,
                                  CSurface2DResource*& out)
{
    return CompleteCreate(new CSurface2DResource(RESOURCE_TYPE_SURFACE_2D, allocationType, memory,
                                                 graphicsOffset, size, mipLayout, width, height, mipCount,
                                                 arraySize, sampleCount, samplePattern, binding),
                          out);
}

RETVAL CSurface2DResource::Create(CSurface2DResource* source, CSurface2DResource*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurface2DResource(source), out);
}

RETVAL CSurface3DResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                                  RESOURCE_ALLOCATION_TYPE allocationType, uint32_t width, uint32_t height,
                                  uint32_t mipCount, uint32_t depth, RESOURCE_BINDING binding,
                                  CSurface3DResource*& out)
{
    // Depth travels in the array-size argument, so a 64 x 64 x 16 volume ends up with m_Height 64
    // and m_ArraySize 16. Mip layout and sample pattern are fixed at 0 and the sample count at 1.
    return CompleteCreate(new CSurface3DResource(RESOURCE_TYPE_SURFACE_3D, allocationType, memory,
                                                 graphicsOffset, size, 0, width, height, mipCount, depth, 1,
                                                 0, binding),
                          out);
}

RETVAL CSurface3DResource::Create(CSurface3DResource* source, CSurface3DResource*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    // Uses the constructor inherited from CSurface2DResource. The type tag comes from the source,
    // so the copy stays RESOURCE_TYPE_SURFACE_3D.
    return CompleteCreate(new CSurface3DResource(source), out);
}

RETVAL CSurfaceCubeResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                                    RESOURCE_ALLOCATION_TYPE allocationType, uint32_t width, uint32_t height,
                                    uint32_t mipCount, uint32_t arraySize, uint32_t sampleCount,
                                    RESOURCE_SAMPLE_PATTERN samplePattern, RESOURCE_BINDING binding,
                                    CSurfaceCubeResource*& out)
{
    // The array size is passed through unchanged, so the caller has to count the faces itself: 6
    // for a cube.
    return CompleteCreate(new CSurfaceCubeResource(RESOURCE_TYPE_SURFACE_CUBE, allocationType, memory,
                                                   graphicsOffset, size, 0, width, height, mipCount,
                                                   arraySize, sampleCount, samplePattern, binding),
                          out);
}

RETVAL CSurfaceCubeResource::Create(CSurfaceCubeResource* source, CSurfaceCubeResource*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurfaceCubeResource(source), out);
}

// Buffers have no allocation type of their own and always pass 0. The stream-output fields start
// with no valid offset and nothing written.
CBufferResource::CBufferResource(RESOURCE_TYPE type, const void* memory, uint32_t graphicsOffset,
                                 uint32_t size, RESOURCE_BINDING binding)
    : CSurfaceResource(type, 0, memory, graphicsOffset, binding), m_Size(size), m_WriteOffset(0),
      m_WrittenSize(0), m_LastStride(0), m_OffsetValid(0), m_DataPending(0)
{
}

// The copy shares the source's memory but not its stream-output progress: write offset, written
// size and stride restart at 0 and the offset counts as not valid.
CBufferResource::CBufferResource(CBufferResource* source)
    : CSurfaceResource(source), m_Size(source->m_Size), m_WriteOffset(0), m_WrittenSize(0), m_LastStride(0),
      m_OffsetValid(0), m_DataPending(0)
{
}

RETVAL CBufferResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                               RESOURCE_BINDING binding, CBufferResource*& out)
{
    return CompleteCreate(new CBufferResource(RESOURCE_TYPE_BUFFER, memory, graphicsOffset, size, binding),
                          out);
}

RETVAL CBufferResource::Create(CBufferResource* source, CBufferResource*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CBufferResource(source), out);
}

RETVAL CConstantBufferResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                                       RESOURCE_BINDING binding, CConstantBufferResource*& out)
{
    // Construction is the same as for a plain buffer; the type tag is what tells them apart
    // through a base pointer.
    return CompleteCreate(
        new CConstantBufferResource(RESOURCE_TYPE_CONSTANT_BUFFER, memory, graphicsOffset, size, binding),
        out);
}

RETVAL CConstantBufferResource::Create(CConstantBufferResource* source, CConstantBufferResource*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CConstantBufferResource(source), out);
}

RETVAL CVertexBufferResource::Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                                     RESOURCE_BINDING binding, CVertexBufferResource*& out)
{
    // The binding is not derived from the type, so the caller must include RESOURCE_BINDING_VERTEX
    // itself if it wants that bit set.
    return CompleteCreate(
        new CVertexBufferResource(RESOURCE_TYPE_VERTEX_BUFFER, memory, graphicsOffset, size, binding), out);
}

RETVAL CVertexBufferResource::Create(CVertexBufferResource* source, CVertexBufferResource*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CVertexBufferResource(source), out);
}

} // namespace GHAL3D
