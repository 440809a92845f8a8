// Value types and enumerations of the state-processor interface: colours, vectors, ranges, rectangles,
// viewports, vertex elements, the render-state enumerations, and the resource-binding bits the binding
// setters keep on resources.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/shader/ShaderTokens.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// Render-state enumerations (the blend and compare ones come with the blend state).
typedef uint32_t RENDERSTATE_STENCIL_OPERATION;
typedef uint32_t RENDERSTATE_FILL_MODE;
typedef uint32_t RENDERSTATE_CULL_MODE;
typedef uint32_t RENDERSTATE_FRONT_WINDING;
typedef uint32_t RENDERSTATE_COLOR_CLAMP_RANGE;
typedef uint32_t RENDERSTATE_FOG_FUNCTION;
typedef uint32_t RENDERSTATE_FOG_SOURCE;
typedef uint32_t RENDERSTATE_ANTIALIASING_REGION_WIDTH;
typedef uint32_t RENDERSTATE_POINTSPRITE_ORIGIN_MODE;
typedef uint32_t RENDERSTATE_PROVOKING_VERTEX;
typedef uint32_t PRIMITIVE_TOPOLOGY_TYPE;
typedef uint32_t QUERY_TYPE;
typedef uint32_t VERTEXBUFFER_ACCESS_MODE;
typedef uint32_t VERTEXSTATE_POSITION_SPACE;
typedef uint32_t COLOR_CLEAR_BPP;

// The kind of entry DeleteSurfaceState(SLOT_TYPE, ...) names.
enum SLOT_TYPE : uint32_t
{
    SLOT_TYPE_CONSTANT_BUFFER = 0,
    SLOT_TYPE_SURFACE = 1,
    SLOT_TYPE_COLOR_BUFFER = 2,
};

// 0 none, 1 depth resolve, 2 hierarchical-depth resolve, 3 depth resolve and stencil copy-back,
// 4 stencil copy-back only.
typedef uint32_t DEPTH_BUFFER_RESOLVE_TYPE;

constexpr uint32_t kQueryTypeCount = 20;

struct SColor
{
    float Red;
    float Green;
    float Blue;
    float Alpha;
};

template <class T>
struct SVector4
{
    T X;
    T Y;
    T Z;
    T W;
};

template <class T>
struct SRange
{
    T Minimum;
    T Maximum;
};

template <class T>
struct SRectangle
{
    T Left;
    T Right;
    T Top;
    T Bottom;
};

struct SViewport
{
    int64_t X;
    int64_t Y;
    int32_t Width;
    int32_t Height;
    uint8_t Flip;
    float MinDepth;
    float MaxDepth;
};

struct SStatisticsMode
{
    uint32_t Value;
};

// One vertex input element: usage code, usage index, format, buffer and offset, and the in-use byte.
#pragma pack(push, 1)
struct SVertexElement
{
    uint32_t Usage;
    uint32_t UsageIndex;
    SURFACE_FORMAT Format;
    uint32_t BufferIndex;
    uint32_t Offset;
    uint8_t Valid;
};
#pragma pack(pop)
static_assert(sizeof(SVertexElement) == 21, "a vertex element is five words and one byte");

// Usage code of the element SpecialVertexElement tracks.
constexpr uint32_t kSpecialVertexElementUsage = 16;

// Resource-binding bits the binding setters keep in a resource's bound and changed bindings.
enum : uint32_t
{
    BINDING_COLOR_BUFFER = 0x1000,
    BINDING_DEPTH_BUFFER = 0x2000,
    BINDING_VERTEX_BUFFER = 0x4000,
    BINDING_INDEX_BUFFER = 0x8000,
    BINDING_QUERY_BUFFER = 0x10000,
    BINDING_STREAM_OUTPUT = 0x20000,
    BINDING_COMPUTE_UNORDERED_ACCESS = 0x40000,
    BINDING_PIXEL_UNORDERED_ACCESS = 0x80000,
};

// Usage states of a resource.
enum : uint32_t
{
    USAGE_READ = 1,
    USAGE_WRITTEN = 2,
    USAGE_UNORDERED_WRITTEN = 3,
};

// Creation flags that together mark a vertex buffer that is also a stream-output target.
constexpr uint32_t kStreamOutputVertexBufferFlags = 0x4000 | 0x20000;

// Resource types whose objects are buffer resources.
inline bool IsBufferResourceType(uint32_t type)
{
    return type == 5 || type == 7 || type == 9;
}

// Components written by a 4-bit component mask.
inline constexpr uint32_t g_cNumMaskComponents[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

} // namespace GHAL3D
