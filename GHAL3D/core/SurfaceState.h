// The surface-state family: views of surface resources (1D, 2D, 3D, cube) and of buffer resources
// (buffer, constant-buffer and vertex-buffer states), whose hardware encodings the state processors cache.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

// Describes how part of a GPU resource is seen: its format and offset, plus mip and slice ranges
// for images or an element count for buffers. CSurfaceState holds what every view shares; image
// views build on each other from 1D to 2D and from there to 3D and cube, while buffer views form a
// second branch. No constructor is public, so states come from the static Create functions, which
// hand the object back through a reference and report with a RETVAL. Each concrete class can be
// made from explicit values or as a copy of another state aimed at a given resource.
enum SURFACE_TYPE : uint32_t
{
    // Numbering starts at 1, so a zeroed field matches no enumerator. The values run to 9 with 6
    // unused, so an array indexed directly by type needs ten entries.
    SURFACE_TYPE_1D = 1,
    SURFACE_TYPE_2D = 2,
    SURFACE_TYPE_3D = 3,
    SURFACE_TYPE_CUBE = 4,
    SURFACE_TYPE_CONSTANT_BUFFER = 5,
    SURFACE_TYPE_VERTEX_BUFFER = 7,
    SURFACE_TYPE_STREAM_OUTPUT = 8,
    SURFACE_TYPE_BUFFER = 9,
};

// Each face has one bit, so faces combine with OR: 1 | 4 = 5 enables two of them.
typedef uint32_t SURFACE_CUBE_FACE_ENABLES; // 63 = all six faces

// Four flag bytes, stored as given; byte 0 bit 0 is copied into the pixel keys.
struct SSurfaceFlags
{
    uint8_t Bytes[4];

    SSurfaceFlags() : Bytes{} {}
    // Splits the word low byte first, whatever the byte order of the host: 0x04030201 becomes {1,
    // 2, 3, 4}, and bit 0 of the word is bit 0 of byte 0. Being explicit, it stops a plain integer
    // from slipping into the flags position of the long Create parameter lists.
    explicit SSurfaceFlags(uint32_t word)
        : Bytes{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)}
    {
    }
};
static_assert(sizeof(SSurfaceFlags) == 4, "surface flags are 4 bytes");

constexpr uint32_t kEncodedImageCount = 7;

class CSurfaceState : public kSTD::CObject<CAllocator>
{
public:
    ~CSurfaceState() override;
    // Second construction step for work that can fail, since a constructor cannot return a RETVAL.
    // The default has nothing to do and succeeds.
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    // Takes the pointer by reference. A CSurface1DState* variable cannot bind to CSurfaceState*&,
    // which is why each derived class declares its own Delete for its own pointer type.
    static void Delete(CSurfaceState*& state) { DeleteObject(state); }

    // A state made from explicit values is its own parent, so a null test would not tell the two
    // kinds apart. Code that follows m_pParent has to stop where a state points at itself.
    bool IsCopy() const { return m_pParent != this; }

    SURFACE_TYPE m_SurfaceType;
    SURFACE_FORMAT m_Format;
    // Divide by 8 for bytes: 32 here means 4 bytes per element.
    uint32_t m_ElementSize; // bits, from the format table
    SSurfaceFlags m_Flags;
    CSurfaceState* m_pParent;      // itself, or the source of a copy (referenced)
    CSurfaceResource* m_pResource; // referenced
    // Zero means the image pointers are borrowed: this state must not free them, and their owner
    // has to keep them valid while they are used here.
    uint8_t m_OwnsImages;
    uint32_t m_Offset;
    void* m_pEncodedImages[kEncodedImageCount]; // owned when m_OwnsImages; freed through the allocator policy

    // Kept by the state processors.
    uint8_t m_Changed; // 1 after construction, set again when the resource changes
    uint8_t m_Bound;   // 0 after construction
    uint32_t m_Pitch;
    uint32_t m_XOffset;
    uint32_t m_YOffset;
    uint32_t m_SampleCount;

protected:
    // The type is supplied by the class code, as no Create function accepts one from its caller.
    CSurfaceState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, SSurfaceFlags flags,
                  CSurfaceResource* resource);
    // A copy of 'source' viewing 'resource'.
    CSurfaceState(CSurfaceState* source, CSurfaceResource* resource);
};

class CSurface1DState : public CSurfaceState
{
public:
    // The resource parameter has the exact 1D type, so a resource of another kind fails to
    // compile. The constructors take the base CSurfaceResource instead, so that the derived image
    // views can pass theirs down.
    static RETVAL Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t firstMip,
                         uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice, SSurfaceFlags flags,
                         CSurface1DResource* resource, CSurface1DState*& out);
    // Accepts no view values, so a view with another format, offset or range needs the overload
    // above.
    static RETVAL Create(CSurface1DState* source, CSurface1DResource* resource, CSurface1DState*& out);
    static void Delete(CSurface1DState*& state) { DeleteObject(state); }

    uint32_t m_Width;
    uint32_t m_FirstMip;
    uint32_t m_LastMip;
    uint32_t m_FirstSlice;
    uint32_t m_LastSlice;

protected:
    CSurface1DState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, uint32_t width,
                    uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                    SSurfaceFlags flags, CSurfaceResource* resource);
    CSurface1DState(CSurface1DState* source, CSurfaceResource* resource);
};

// Base of the 3D and cube views too, so a field added here also grows both of them.
class CSurface2DState : public CSurface1DState
{
public:
    static RETVAL Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                         uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                         uint32_t verticalLineStride, uint32_t verticalLineStrideOffset, uint32_t further0,
                         uint32_t further1, SSurfaceFlags flags, CSurface2DResource* resource,
                         CSurface2DState*& out);
    static RETVAL Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                         uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                         uint32_t verticalLineStride, uint32_t verticalLineStrideOffset, SSurfaceFlags flags,
                         CSurface2DResource* resource, CSurface2DState*& out);
    static RETVAL Create(CSurface2DState* source, CSurface2DResource* resource, CSurface2DState*& out);
    static void Delete(CSurface2DState*& state) { DeleteObject(state); }

    uint32_t m_Height;
    uint32_t m_VerticalLineStride;
    uint32_t m_VerticalLineStrideOffset;
    uint32_t m_Further0;
    uint32_t m_Further1;

protected:
    CSurface2DState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, uint32_t width,
                    uint32_t height, uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice,
                    uint32_t lastSlice, uint32_t verticalLineStride, uint32_t verticalLineStrideOffset,
                    uint32_t further0, uint32_t further1, SSurfaceFlags flags, CSurfaceResource* resource);
    CSurface2DState(CSurface2DState* source, CSurfaceResource* resource);
};

// Adds no field to the 2D state, so m_SurfaceType is what tells the two apart in the data.
class CSurface3DState : public CSurface2DState
{
public:
    // Has no line-stride or further parameters, although the inherited constructor requires them;
    // Create has to supply those values itself.
    static RETVAL Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                         uint32_t firstMip, uint32_t lastMip, uint32_t firstSlice, uint32_t lastSlice,
                         SSurfaceFlags flags, CSurface3DResource* resource, CSurface3DState*& out);
    static RETVAL Create(CSurface3DState* source, CSurface3DResource* resource, CSurface3DState*& out);
    static void Delete(CSurface3DState*& state) { DeleteObject(state); }

private:
    using CSurface2DState::CSurface2DState;
};

class CSurfaceCubeState : public CSurface2DState
{
public:
    static RETVAL Create(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                         SURFACE_CUBE_FACE_ENABLES faces, uint32_t firstMip, uint32_t lastMip,
                         uint32_t firstSlice, uint32_t lastSlice, SSurfaceFlags flags,
                         CSurfaceCubeResource* resource, CSurfaceCubeState*& out);
    static RETVAL Create(CSurfaceCubeState* source, CSurfaceCubeResource* resource, CSurfaceCubeState*& out);
    static void Delete(CSurfaceCubeState*& state) { DeleteObject(state); }

    SURFACE_CUBE_FACE_ENABLES m_FaceMask;

private:
    // Unlike the 1D and 2D constructors it takes no surface type, since no class here derives from
    // the cube state and needs to pass another one.
    CSurfaceCubeState(SURFACE_FORMAT format, uint32_t offset, uint32_t width, uint32_t height,
                      SURFACE_CUBE_FACE_ENABLES faces, uint32_t firstMip, uint32_t lastMip,
                      uint32_t firstSlice, uint32_t lastSlice, SSurfaceFlags flags,
                      CSurfaceResource* resource);
    CSurfaceCubeState(CSurfaceCubeState* source, CSurfaceResource* resource);
};

class CBufferState : public CSurfaceState
{
public:
    static RETVAL Create(SURFACE_FORMAT format, uint32_t offset, uint32_t elementCount,
                         CBufferResource* resource, CBufferState*& out);
    static RETVAL Create(CBufferState* source, CBufferResource* resource, CBufferState*& out);
    static void Delete(CBufferState*& state) { DeleteObject(state); }

    // The unit depends on m_SurfaceType, so check it before multiplying by m_ElementSize. With
    // 32-bit elements, 16 here means 64 bytes; in a vertex-buffer state, 64 already means 64
    // bytes.
    uint32_t m_ElementCount; // for a vertex-buffer state: the size in bytes
    // Stream-output state kept by the state processors.
    uint32_t m_AppendOffset;
    uint32_t m_StreamOutputStride;
    uint32_t m_StreamOutputCapacity;

protected:
    CBufferState(SURFACE_TYPE type, SURFACE_FORMAT format, uint32_t offset, uint32_t elementCount,
                 CBufferResource* resource);
    CBufferState(CBufferState* source, CSurfaceResource* resource);
};

// Create takes no format, so the one the inherited constructor needs is chosen inside it. Test
// m_pResource for null before using it on this kind of state.
class CConstantBufferState : public CBufferState
{
public:
    // A constant-buffer state may view no resource.
    static RETVAL Create(uint32_t offset, uint32_t elementCount, CBufferResource* resource,
                         CConstantBufferState*& out);
    static RETVAL Create(CConstantBufferState* source, CBufferResource* resource, CConstantBufferState*& out);
    static void Delete(CConstantBufferState*& state) { DeleteObject(state); }

private:
    using CBufferState::CBufferState;
};

class CVertexBufferState : public CBufferState
{
public:
    // Stride, offset and size are all uint32_t, so the compiler does not notice when two of them
    // are swapped.
    static RETVAL Create(uint32_t stride, uint32_t offset, uint32_t size, CBufferResource* resource,
                         CVertexBufferState*& out);
    static RETVAL Create(CVertexBufferState* source, CBufferResource* resource, CVertexBufferState*& out);
    static void Delete(CVertexBufferState*& state) { DeleteObject(state); }

    uint32_t m_Stride;

private:
    CVertexBufferState(uint32_t stride, uint32_t offset, uint32_t size, CBufferResource* resource);
    CVertexBufferState(CVertexBufferState* source, CSurfaceResource* resource);
};

} // namespace GHAL3D
