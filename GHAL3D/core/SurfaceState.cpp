// Construction, copying and destruction of the surface and buffer states.
#include "GHAL3D/core/SurfaceState.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

void Reference(CResource* resource)
{
    if (resource != nullptr)
    {
        resource->AddRef();
    }
}

} // namespace

CSurfaceState::CSurfaceState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, SSurfaceFlags flags,
                             CSurfaceResource* resource)
    : m_SurfaceType(type), m_Format(format), m_ElementSize(GetFormatElementSize(format)), m_Flags(flags),
      m_pParent(this), m_pResource(resource), m_OwnsImages(1), m_Offset(offset), m_pEncodedImages{},
      m_Changed(1), m_Bound(0), m_Pitch(0), m_XOffset(0), m_YOffset(0), m_SampleCount(0)
{
    Reference(resource);
}

CSurfaceState::CSurfaceState(CSurfaceState* source, CSurfaceResource* resource)
    : m_SurfaceType(source->m_SurfaceType), m_Format(source->m_Format), m_ElementSize(source->m_ElementSize),
      m_Flags(source->m_Flags), m_pParent(source), m_pResource(resource), m_OwnsImages(0),
      m_Offset(source->m_Offset), m_pEncodedImages{}, m_Changed(1), m_Bound(0), m_Pitch(source->m_Pitch),
      m_XOffset(source->m_XOffset), m_YOffset(source->m_YOffset), m_SampleCount(source->m_SampleCount)
{
    // The copy reads the source's cached encodings but never frees them.
    memcpy(m_pEncodedImages, source->m_pEncodedImages, sizeof(m_pEncodedImages));
    source->AddRef();
    Reference(resource);
}

CSurfaceState::~CSurfaceState()
{
    if (m_pParent != this && m_pParent != nullptr)
    {
        CSurfaceState* parent = m_pParent;
        m_pParent = nullptr;
        parent->Release();
    }
    if (m_pResource != nullptr)
    {
        CSurfaceResource* resource = m_pResource;
        m_pResource = nullptr;
        resource->Release();
    }
    for (uint32_t i = 0; i < kEncodedImageCount; ++i)
    {
        if (m_OwnsImages != 0 && m_pEncodedImages[i] != nullptr)
        {
            CAllocator::Free(m_pEncodedImages[i]);
        }
        m_pEncodedImages[i] = nullptr;
    }
}

CSurface1DState::CSurface1DState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, uint32_t width,
                                 uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                                 SSurfaceFlags flags, CSurfaceResource* resource)
    : CSurfaceState(type, format, offset, flags, resource), m_Width(width), m_FirstMip(firstMip),
      m_LastMip(lastMip), m_FirstSlice(firstSlice), m_LastSlice(lastSlice)
{
}

CSurface1DState::CSurface1DState(CSurface1DState* source, CSurfaceResource* resource)
    : CSurfaceState(source, resource), m_Width(source->m_Width), m_FirstMip(source->m_FirstMip),
      m_LastMip(source->m_LastMip), m_FirstSlice(source->m_FirstSlice), m_LastSlice(source->m_LastSlice)
{
}

RETVAL CSurface1DState::Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t firstMip,
                               uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice, SSurfaceFlags flags,
                               CSurface1DResource* resource, CSurface1DState*& out)
{
    return CompleteCreate(new CSurface1DState(SURFACE_TYPE_1D, format, offset, width, firstMip, lastMip,
                                              firstSlice, lastSlice, flags, resource),
                          out);
}

RETVAL CSurface1DState::Create(CSurface1DState* source, CSurface1DResource* resource, CSurface1DState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurface1DState(source, resource), out);
}

CSurface2DState::CSurface2DState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, uint32_t width,
                                 uint32_t height, uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice,
                                 uint32_t lastSlice, uint32_t verticalLineStride,
                                 uint32_t verticalLineStrideOffset, uint32_t further0, uint32_t further1,
                                 SSurfaceFlags flags, CSurfaceResource* resource)
    : CSurface1DState(type, format, offset, width, firstMip, lastMip, firstSlice, lastSlice, flags, resource),
      m_Height(height), m_VerticalLineStride(verticalLineStride),
      m_VerticalLineStrideOffset(verticalLineStrideOffset), m_Further0(further0), m_Further1(further1)
{
}

CSurface2DState::CSurface2DState(CSurface2DState* source, CSurfaceResource* resource)
    : CSurface1DState(source, resource), m_Height(source->m_Height),
      m_VerticalLineStride(source->m_VerticalLineStride),
      m_VerticalLineStrideOffset(source->m_VerticalLineStrideOffset), m_Further0(source->m_Further0),
      m_Further1(source->m_Further1)
{
}

RETVAL CSurface2DState::Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                               uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                               uint32_t verticalLineStride, uint32_t verticalLineStrideOffset,
                               uint32_t further0, uint32_t further1, SSurfaceFlags flags,
                               CSurface2DResource* resource, CSurface2DState*& out)
{
    return CompleteCreate(new CSurface2DState(SURFACE_TYPE_2D, format, offset, width, height, firstMip,
                                              lastMip, firstSlice, lastSlice, verticalLineStride,
                                              verticalLineStrideOffset, further0, further1, flags, resource),
                          out);
}

RETVAL CSurface2DState::Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                               uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                               uint32_t verticalLineStride, uint32_t verticalLineStrideOffset,
                               SSurfaceFlags flags, CSurface2DResource* resource, CSurface2DState*& out)
{
    return Create(format, offset, width, height, firstMip, lastMip, firstSlice, lastSlice, verticalLineStride,
                  verticalLineStrideOffset, 0, 0, flags, resource, out);
}

RETVAL CSurface2DState::Create(CSurface2DState* source, CSurface2DResource* resource, CSurface2DState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurface2DState(source, resource), out);
}

RETVAL CSurface3DState::Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                               uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                               SSurfaceFlags flags, CSurface3DResource* resource, CSurface3DState*& out)
{
    return CompleteCreate(new CSurface3DState(SURFACE_TYPE_3D, format, offset, width, height, firstMip,
                                              lastMip, firstSlice, lastSlice, 0, 0, 0, 0, flags, resource),
                          out);
}

RETVAL CSurface3DState::Create(CSurface3DState* source, CSurface3DResource* resource, CSurface3DState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurface3DState(source, resource), out);
}

CSurfaceCubeState::CSurfaceCubeState(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                                     SURFACE_CUBE_FACE_ENABLES faces, uint32_t firstMip, uint32_t lastMip,
                                     uint32_t firstSlice, uint32_t lastSlice, SSurfaceFlags flags,
                                     CSurfaceResource* resource)
    : CSurface2DState(SURFACE_TYPE_CUBE, format, offset, width, height, firstMip, lastMip, firstSlice,
                      lastSlice, 0, 0, 0, 0, flags, resource),
      m_FaceMask(faces)
{
}

CSurfaceCubeState::CSurfaceCubeState(CSurfaceCubeState* source, CSurfaceResource* resource)
    : CSurface2DState(source, resource), m_FaceMask(source->m_FaceMask)
{
}

RETVAL CSurfaceCubeState::Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                                 SURFACE_CUBE_FACE_ENABLES faces, uint32_t firstMip, uint32_t lastMip,
                                 uint32_t firstSlice, uint32_t lastSlice, SSurfaceFlags flags,
                                 CSurfaceCubeResource* resource, CSurfaceCubeState*& out)
{
    return CompleteCreate(new CSurfaceCubeState(format, offset, width, height, faces, firstMip, lastMip,
                                                firstSlice, lastSlice, flags, resource),
                          out);
}

RETVAL CSurfaceCubeState::Create(CSurfaceCubeState* source, CSurfaceCubeResource* resource,
                                 CSurfaceCubeState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CSurfaceCubeState(source, resource), out);
}

CBufferState::CBufferState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, uint32_t elementCount,
                           CBufferResource* resource)
    : CSurfaceState(type, format, offset, SSurfaceFlags(), resource), m_ElementCount(elementCount),
      m_AppendOffset(0), m_StreamOutputStride(0), m_StreamOutputCapacity(0)
{
}

CBufferState::CBufferState(CBufferState* source, CSurfaceResource* resource)
    : CSurfaceState(source, resource), m_ElementCount(source->m_ElementCount), m_AppendOffset(0),
      m_StreamOutputStride(source->m_StreamOutputStride), m_StreamOutputCapacity(0)
{
}

RETVAL CBufferState::Create(SURFACE_FORMAT format, uint32_t offset, uint32_t elementCount,
                            CBufferResource* resource, CBufferState*& out)
{
    return CompleteCreate(new CBufferState(SURFACE_TYPE_BUFFER, format, offset, elementCount, resource), out);
}

RETVAL CBufferState::Create(CBufferState* source, CBufferResource* resource, CBufferState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CBufferState(source, resource), out);
}

RETVAL CConstantBufferState::Create(uint32_t offset, uint32_t elementCount, CBufferResource* resource,
                                    CConstantBufferState*& out)
{
    return CompleteCreate(
        new CConstantBufferState(SURFACE_TYPE_CONSTANT_BUFFER, 5, offset, elementCount, resource), out);
}

RETVAL CConstantBufferState::Create(CConstantBufferState* source, CBufferResource* resource,
                                    CConstantBufferState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CConstantBufferState(source, resource), out);
}

CVertexBufferState::CVertexBufferState(uint32_t stride, uint32_t offset, uint32_t size,
                                       CBufferResource* resource)
    : CBufferState(SURFACE_TYPE_VERTEX_BUFFER, 0, offset, size, resource), m_Stride(stride)
{
}

CVertexBufferState::CVertexBufferState(CVertexBufferState* source, CSurfaceResource* resource)
    : CBufferState(source, resource), m_Stride(source->m_Stride)
{
}

RETVAL CVertexBufferState::Create(uint32_t stride, uint32_t offset, uint32_t size, CBufferResource* resource,
                                  CVertexBufferState*& out)
{
    return CompleteCreate(new CVertexBufferState(stride, offset, size, resource), out);
}

RETVAL CVertexBufferState::Create(CVertexBufferState* source, CBufferResource* resource,
                                  CVertexBufferState*& out)
{
    if (source == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CVertexBufferState(source, resource), out);
}

} // namespace GHAL3D
