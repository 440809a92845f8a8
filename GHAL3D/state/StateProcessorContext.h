// SStateProcessorContext, the API state record at the start of every software state context: every
// API-level value as the GL layer and the clear processor set it, the DirtyFlags word that says what
// changed, and the bookkeeping the binding setters keep beside it.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/state/StateObjects.h"
#include "GHAL3D/state/StateTypes.h"

#include <stdint.h>

namespace GHAL3D
{

class CResource;
class CBufferResource;

// Array sizes of the record.
constexpr uint32_t kShaderStageCount = 6;
constexpr uint32_t kSamplerSlotCount = 16;
constexpr uint32_t kSurfaceSlotCount = 32;
constexpr uint32_t kColorBufferSlotCount = 8;
constexpr uint32_t kUnorderedAccessSlotCount = 8;
constexpr uint32_t kConstantBufferSlotCount = 16;
constexpr uint32_t kVertexBufferSlotCount = 33;
constexpr uint32_t kVertexElementSlotCount = 34;
constexpr uint32_t kStreamOutputSlotCount = 4;
constexpr uint32_t kVertexElementBindingCount = 32;
// Marks a stage with no highest slot. As the largest 32-bit value it is above each real index, so
// a test of the form highest < slot is false for it; the setters therefore compare against it
// separately.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// DirtyFlags bits.
enum : uint32_t
{
    // These values are bit positions, not masks, and have to go through DirtyBit before they are
    // combined with DirtyFlags: DIRTY_PIXEL_SHADER is 5, which gives the mask 0x20. Entries noted
    // with "+ stage position" or "+ slot" reserve a run of positions, so a new entry must not land
    // inside such a run.
    DIRTY_VERTEX_SHADER = 1,
    DIRTY_HULL_SHADER = 2,
    DIRTY_DOMAIN_SHADER = 3,
    DIRTY_GEOMETRY_SHADER = 4,
    DIRTY_PIXEL_SHADER = 5,
    DIRTY_COMPUTE_SHADER = 6,
    DIRTY_SAMPLER_STATES = 7,  // + stage position, 7-12
    DIRTY_SURFACE_STATES = 13, // + stage position, 13-18
    DIRTY_COLOR_BUFFERS = 19,
    DIRTY_PIXEL_UNORDERED_ACCESS = 20,
    DIRTY_COMPUTE_UNORDERED_ACCESS = 21,
    DIRTY_DEPTH_BUFFER = 22,
    DIRTY_CONSTANT_BUFFERS = 23, // + stage position, 23-28
    DIRTY_VERTEX_BUFFER_STATES = 29,
    DIRTY_INDEX_BUFFER_STATE = 30,
    DIRTY_QUERY_BUFFERS = 31,
    DIRTY_PRIMITIVE_TOPOLOGY = 32,
    DIRTY_FRONT_WINDING = 33,
    DIRTY_FRONTFACE_FILL_MODE = 34,
    DIRTY_BACKFACE_FILL_MODE = 35,
    DIRTY_CULL_MODE = 36,
    DIRTY_POINT_WIDTH = 37,
    DIRTY_VERTEX_ELEMENTS = 38,
    DIRTY_INDEX_BUFFER = 39,
    DIRTY_INDEX_BUFFER_FORMAT = 40,
    DIRTY_INDEX_BUFFER_OFFSET = 41,
    DIRTY_INDEX_BUFFER_CUT = 42,
    DIRTY_VERTEX_BUFFERS = 43,
    DIRTY_VERTEX_BUFFER_PITCH = 44,
    DIRTY_VERTEX_BUFFER_OFFSET = 45,
    DIRTY_STREAM_OUTPUT = 46,
    DIRTY_STREAM_OUTPUT_BUFFER = 47, // + slot, 47-50
    DIRTY_STREAM_OUTPUT_OFFSET = 51, // + slot, 51-54
    DIRTY_VERTEX_ELEMENT_BINDING = 55,
    DIRTY_BLEND_STATE = 56,
    DIRTY_DEPTH_STENCIL_STATE = 57,
    DIRTY_RASTER_STATE = 58,
    DIRTY_BLEND_STATE_DATA = 59,
    DIRTY_DEPTH_STENCIL_STATE_DATA = 60,
};

// The shift is done on a 64-bit one because positions reach 60. The argument must stay below 64,
// since a larger shift count is undefined in C++.
inline constexpr uint64_t DirtyBit(uint32_t bit)
{
    return 1ull << bit;
}

// Position of a SHADER_TYPE stage inside the per-stage dirty groups (vertex, hull, domain, geometry,
// pixel, compute).
inline constexpr uint32_t StageDirtyPosition(uint32_t stage)
{
    // The index is the SHADER_TYPE value and the entry is the place in the dirty group. Stage 1
    // maps to 3, so its sampler bit is 7 + 3 = 10, its surface bit 13 + 3 = 16 and its constant
    // buffer bit 23 + 3 = 26.
    constexpr uint32_t positions[kShaderStageCount] = {0, 3, 4, 1, 2, 5};
    // An out-of-range stage yields 0, which is also the position of stage 0, so callers check the
    // stage first if the two must be told apart.
    return stage < kShaderStageCount ? positions[stage] : 0;
}

inline constexpr uint64_t SamplerDirtyBit(uint32_t stage)
{
    return DirtyBit(DIRTY_SAMPLER_STATES + StageDirtyPosition(stage));
}
inline constexpr uint64_t SurfaceDirtyBit(uint32_t stage)
{
    return DirtyBit(DIRTY_SURFACE_STATES + StageDirtyPosition(stage));
}
inline constexpr uint64_t ConstantBufferDirtyBit(uint32_t stage)
{
    return DirtyBit(DIRTY_CONSTANT_BUFFERS + StageDirtyPosition(stage));
}

// Most handles here are stored without taking a reference; the fields noted as counted are the
// exceptions. An uncounted entry must therefore be cleared before its object is destroyed, which
// is the job of ClearDeletedHandle.
struct SStateProcessorContext
{
    HANDLE_TYPE TextureBlendState;
    HANDLE_TYPE VertexShader;
    HANDLE_TYPE HullShader;
    HANDLE_TYPE DomainShader;
    HANDLE_TYPE GeometryShader;
    HANDLE_TYPE PixelShader;
    HANDLE_TYPE ComputeShader;
    HANDLE_TYPE SamplerStates[kShaderStageCount][kSamplerSlotCount];
    HANDLE_TYPE SurfaceStates[kShaderStageCount][kSurfaceSlotCount];
    HANDLE_TYPE ColorBufferStates[kColorBufferSlotCount]; // counted
    HANDLE_TYPE PixelShaderUnorderedAccessStates[kUnorderedAccessSlotCount];
    HANDLE_TYPE ComputeShaderUnorderedAccessStates[kUnorderedAccessSlotCount];
    HANDLE_TYPE DepthBufferState;
    HANDLE_TYPE ConstantBufferStates[kShaderStageCount][kConstantBufferSlotCount];
    HANDLE_TYPE VertexBufferStates[kVertexBufferSlotCount];
    HANDLE_TYPE IndexBufferState;
    HANDLE_TYPE QueryBuffers[kQueryTypeCount];
    HANDLE_TYPE StreamOutput;
    HANDLE_TYPE StreamOutputBufferStates[kStreamOutputSlotCount];
    // Holds the target a slot had before its present one, kept by SetStreamOutputBufferState when
    // the old buffer still had data pending. No dirty bit accompanies a change here.
    HANDLE_TYPE PreviousStreamOutputBufferStates[kStreamOutputSlotCount];
    HANDLE_TYPE StreamOutputStatisticsSurface;
    // Follows StreamOutputBufferStates slot by slot: set from the bound buffer's resource and
    // nulled when the slot's handle is deleted.
    CResource* StreamOutputCompanionResources[kStreamOutputSlotCount];
    void* StreamOutputAutoBuffer;
    // Derived from vertex buffer slot 0 alone. SetVertexBufferState and SetVertexBuffer both write
    // it, so the later call for slot 0 decides the value.
    CResource* VertexBuffer0CompanionResource;
    HANDLE_TYPE PrimitiveIdSurface;
    HANDLE_TYPE BlendState;
    HANDLE_TYPE DepthStencilState;
    HANDLE_TYPE RasterState;
    // Held by value beside the BlendState handle, with a dirty bit of its own (59 against 56 for
    // the handle).
    SBlendStateStateData BlendStateData;
    SDepthStencilStateData DepthStencilStateData;
    PRIMITIVE_TOPOLOGY_TYPE PrimitiveTopology;
    RENDERSTATE_FRONT_WINDING FrontWindingMode;
    RENDERSTATE_FILL_MODE FrontfaceFillMode;
    RENDERSTATE_FILL_MODE BackfaceFillMode;
    RENDERSTATE_CULL_MODE CullMode;
    float PointWidthMin;
    float PointWidthMax;
    SVertexElement VertexElements[kVertexElementSlotCount];
    uint32_t VertexElementCount;
    uint32_t HighestVertexElement;
    uint32_t VertexBufferElementSizes[kVertexBufferSlotCount];
    uint32_t VertexSize;
    uint32_t VertexEntrySize;
    uint8_t VertexPointSizeElement;
    uint8_t VertexUsage8Element;
    uint8_t VertexPrimitiveIdElement;
    uint8_t VertexUsage46Element;
    uint32_t SpecialVertexElement;
    CBufferResource* IndexBuffer; // counted
    SURFACE_FORMAT IndexBufferFormat;
    uint32_t IndexBufferAddressOffset;
    uint8_t IndexBufferCutEnable;
    CBufferResource* VertexBuffers[kVertexBufferSlotCount]; // counted
    uint32_t VertexBufferPitch[kVertexBufferSlotCount];
    uint32_t VertexBufferAddressOffset[kVertexBufferSlotCount];
    uint8_t VertexCacheInvalidate;
    uint32_t StreamOutputBufferOffsets[kStreamOutputSlotCount];
    uint8_t TextureCoordinateBindingEnable;
    uint8_t VertexElementBindingEnable;
    uint32_t VertexElementBinding[kVertexElementBindingCount];
    uint64_t DirtyFlags;
    // Set to 1 by SetSurfaceState; while it is 0, the masked deletion skips its walk over the
    // texture slots.
    uint8_t SurfaceStatesBound;
    uint32_t HighestSurfaceSlot[kShaderStageCount];
    uint32_t HighestConstantBufferSlot[kShaderStageCount];
    // One bit per vertex buffer slot, raised together with the general vertex buffer flags. With
    // 33 slots the last one is bit 32, which is why a 32-bit mask would not do.
    uint64_t VertexBufferDirtyMask;
    uint64_t* DirectStateDirtyFlagsPointer; // three words inside the record's own hardware image
    uint32_t BoundColorBuffers[kColorBufferSlotCount];
    uint32_t BoundColorBufferCount;
};

static_assert(offsetof(SStateProcessorContext, TextureBlendState) == 0, "the texture-blend handle leads");
// 714 / 34 is 21 bytes for each element. Any padding or added field in SVertexElement changes the
// product and stops the build here.
static_assert(sizeof(SVertexElement) * kVertexElementSlotCount == 714, "34 packed vertex elements");

} // namespace GHAL3D
