// GHAL3D::CResource and its family: reference-counted descriptions of GPU-visible memory (surfaces and
// buffers) that somebody else owns. Private resources, which obtain memory themselves, are in
// PrivateResource.h.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

enum RESOURCE_TYPE : uint32_t
{
    RESOURCE_TYPE_INDIRECT_STATE = 0,
    RESOURCE_TYPE_SURFACE_1D = 1,
    RESOURCE_TYPE_SURFACE_2D = 2,
    RESOURCE_TYPE_SURFACE_3D = 3,
    RESOURCE_TYPE_SURFACE_CUBE = 4,
    RESOURCE_TYPE_CONSTANT_BUFFER = 5,
    RESOURCE_TYPE_VERTEX_BUFFER = 7,
    RESOURCE_TYPE_BUFFER = 9,
};

typedef uint32_t RESOURCE_ALLOCATION_TYPE;
typedef uint32_t RESOURCE_MIPMAP_LAYOUT_MODE; // 1 = right
typedef uint32_t RESOURCE_SAMPLE_PATTERN;

// Ways a resource may be bound: bits 0-5 shader resource and 6-11 constant buffer, one per shader type.
typedef uint32_t RESOURCE_BINDING;
enum : uint32_t
{
    RESOURCE_BINDING_ALL_SHADER_RESOURCES = 63,
    RESOURCE_BINDING_ALL_CONSTANT_BUFFERS = 4032,
    RESOURCE_BINDING_RENDER_TARGET = 0x1000,
    RESOURCE_BINDING_DEPTH_STENCIL = 0x2000,
    RESOURCE_BINDING_VERTEX = 0x4000,
    RESOURCE_BINDING_STREAM_4 = 0x8000,
    RESOURCE_BINDING_TAG_PAGE = 0x10000,
};
extern const uint32_t RESOURCE_BINDING_SHADER_RESOURCE_TYPES[6];
extern const uint32_t RESOURCE_BINDING_CONSTANT_BUFFER_TYPES[6];

enum : uint32_t
{
    RESOURCE_MEMORY_KIND_NONE = 0,
    RESOURCE_MEMORY_KIND_VERTEX_SURFACE = 1,
    RESOURCE_MEMORY_KIND_VERTEX_HEAP = 2,
};

class CSurface2DState;

class CResource : public kSTD::CObject<CAllocator>
{
public:
    ~CResource() override;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // A resource made from a memory description is its own parent; a copy names its source.
    bool IsCopy() const { return m_pParent != this; }
    CResource* GetParent() const { return m_pParent; }

    // The GL layer's record in the first client-data word, else the parent's.
    void* GetClientDataPointer() const;
    // The hierarchical-depth record array and the single-sample companion view, else the parent's.
    void* GetDepthStencilData() const;
    CSurface2DState* GetSingleSampleView() const;
    // The kernel object, else the parent's.
    void* GetKernelObject() const;

    RESOURCE_TYPE m_Type;
    RESOURCE_ALLOCATION_TYPE m_AllocationType;
    uint32_t m_MemoryKind;
    RESOURCE_BINDING m_Binding;
    CResource* m_pParent;
    uint64_t m_MemoryAddress; // the creator's CPU address; the tag page's GPU address
    uint32_t m_GraphicsOffset;
    uint32_t m_SourceOffset;
    PIPETAG m_LastUseTag;
    void* m_pKernelObject; // the client's memory handle, or the GL layer's patch data
    uint64_t m_ClientData[4];

    // Binding state kept by the state processors.
    uint32_t m_UsageState; // 1 read, 2 written by the pipeline, 3 written through unordered access
    RESOURCE_BINDING m_ChangedBindings;
    RESOURCE_BINDING m_BoundBindings;
    uint32_t m_CreationFlags; // 0x4000 | 0x20000: a vertex buffer that is also a stream-output target
    uint32_t m_Identity;      // compared for equality only
    uint64_t m_GpuAddress;
    void* m_pDepthStencilData;            // per-level hierarchical-depth records, null without
    CSurface2DState* m_pSingleSampleView; // single-sample companion of a multisampled resource
    void* m_pStreamOutputIndexRecord;

protected:
    CResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType, const void* memory,
              uint32_t graphicsOffset, RESOURCE_BINDING binding);
    // A copy of 'source': same memory, parent = source (referenced), graphics offset 0.
    explicit CResource(CResource* source);
};

class CSurfaceResource : public CResource
{
public:
    uint32_t m_Tiling;       // 0 linear, 1 X-major, 2 Y-major
    uint32_t m_SurfaceFlags; // bit 13: depth-stencil surface
    uint32_t m_BaseOffset;   // GPU base offset
    uint32_t m_Pitch;
    uint32_t m_SecondPitch;

protected:
    CSurfaceResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType, const void* memory,
                     uint32_t graphicsOffset, RESOURCE_BINDING binding);
    explicit CSurfaceResource(CSurfaceResource* source);
};

class CSurface1DResource : public CSurfaceResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                         RESOURCE_ALLOCATION_TYPE allocationType, uint32_t width, uint32_t mipCount,
                         uint32_t arraySize, RESOURCE_BINDING binding, CSurface1DResource*& out);
    static RETVAL Create(CSurface1DResource* source, CSurface1DResource*& out);
    static void Delete(CSurface1DResource*& resource) { DeleteObject(resource); }

    uint32_t m_Size;
    uint32_t m_Width;
    uint32_t m_MipCount;
    uint32_t m_ArraySize; // slices, depth of a 3D surface, 6 for a cube

protected:
    CSurface1DResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType, const void* memory,
                       uint32_t graphicsOffset, uint32_t size, uint32_t width, uint32_t mipCount,
                       uint32_t arraySize, RESOURCE_BINDING binding);
    explicit CSurface1DResource(CSurface1DResource* source);
};

class CSurface2DResource : public CSurface1DResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                         RESOURCE_ALLOCATION_TYPE allocationType, RESOURCE_MIPMAP_LAYOUT_MODE mipLayout,
                         uint32_t width, uint32_t height, uint32_t mipCount, uint32_t arraySize,
                         uint32_t sampleCount, RESOURCE_SAMPLE_PATTERN samplePattern,
                         RESOURCE_BINDING binding, CSurface2DResource*& out);
    static RETVAL Create(CSurface2DResource* source, CSurface2DResource*& out);
    static void Delete(CSurface2DResource*& resource) { DeleteObject(resource); }

    uint32_t m_Height;
    RESOURCE_MIPMAP_LAYOUT_MODE m_MipLayout;
    uint32_t m_SampleCount;
    RESOURCE_SAMPLE_PATTERN m_SamplePattern;
    uint8_t m_WindowBuffer; // set for every window-drawable buffer
    uint8_t m_HiZEnabled;   // hierarchical-depth record: enabled, companion, enabled again
    void* m_pHiZCompanion;
    uint8_t m_HiZCompanionEnabled;

protected:
    CSurface2DResource(RESOURCE_TYPE type, RESOURCE_ALLOCATION_TYPE allocationType, const void* memory,
                       uint32_t graphicsOffset, uint32_t size, RESOURCE_MIPMAP_LAYOUT_MODE mipLayout,
                       uint32_t width, uint32_t height, uint32_t mipCount, uint32_t arraySize,
                       uint32_t sampleCount, RESOURCE_SAMPLE_PATTERN samplePattern, RESOURCE_BINDING binding);
    explicit CSurface2DResource(CSurface2DResource* source);
};

class CSurface3DResource : public CSurface2DResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                         RESOURCE_ALLOCATION_TYPE allocationType, uint32_t width, uint32_t height,
                         uint32_t mipCount, uint32_t depth, RESOURCE_BINDING binding,
                         CSurface3DResource*& out);
    static RETVAL Create(CSurface3DResource* source, CSurface3DResource*& out);
    static void Delete(CSurface3DResource*& resource) { DeleteObject(resource); }

private:
    using CSurface2DResource::CSurface2DResource;
};

class CSurfaceCubeResource : public CSurface2DResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size,
                         RESOURCE_ALLOCATION_TYPE allocationType, uint32_t width, uint32_t height,
                         uint32_t mipCount, uint32_t arraySize, uint32_t sampleCount,
                         RESOURCE_SAMPLE_PATTERN samplePattern, RESOURCE_BINDING binding,
                         CSurfaceCubeResource*& out);
    static RETVAL Create(CSurfaceCubeResource* source, CSurfaceCubeResource*& out);
    static void Delete(CSurfaceCubeResource*& resource) { DeleteObject(resource); }

private:
    using CSurface2DResource::CSurface2DResource;
};

class CBufferResource : public CSurfaceResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size, RESOURCE_BINDING binding,
                         CBufferResource*& out);
    static RETVAL Create(CBufferResource* source, CBufferResource*& out);
    static void Delete(CBufferResource*& resource) { DeleteObject(resource); }

    uint32_t m_Size;
    // Stream-output state.
    uint32_t m_WriteOffset;
    uint32_t m_WrittenSize;
    uint32_t m_LastStride;
    uint8_t m_OffsetValid;
    uint8_t m_DataPending;

protected:
    CBufferResource(RESOURCE_TYPE type, const void* memory, uint32_t graphicsOffset, uint32_t size,
                    RESOURCE_BINDING binding);
    explicit CBufferResource(CBufferResource* source);
};

class CConstantBufferResource : public CBufferResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size, RESOURCE_BINDING binding,
                         CConstantBufferResource*& out);
    static RETVAL Create(CConstantBufferResource* source, CConstantBufferResource*& out);
    static void Delete(CConstantBufferResource*& resource) { DeleteObject(resource); }

private:
    using CBufferResource::CBufferResource;
};

class CVertexBufferResource : public CBufferResource
{
public:
    static RETVAL Create(const void* memory, uint32_t graphicsOffset, uint32_t size, RESOURCE_BINDING binding,
                         CVertexBufferResource*& out);
    static RETVAL Create(CVertexBufferResource* source, CVertexBufferResource*& out);
    static void Delete(CVertexBufferResource*& resource) { DeleteObject(resource); }

private:
    using CBufferResource::CBufferResource;
};

} // namespace GHAL3D
