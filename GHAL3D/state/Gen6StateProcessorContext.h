// SGen6StateProcessorContext, the software state context of the generation 6 state processor: the API
// record, the generation 6 software state its setters derive, and the hardware image of every generation 6
// command with its direct- and indirect-state dirty words. Also the names of the Gen6DirtyFlags and
// BindPipelineDirtyFlags bits.
#pragma once

#include "GHAL3D/hdl/G6StateContext.h"
#include "GHAL3D/state/StateProcessorContext.h"
#include "GHAL3D/state/StateTypes.h"

#include <stdint.h>

namespace GHAL3D
{

constexpr uint32_t kGen6TextureUnitCount = 16;
constexpr uint32_t kGen6ConstantRegisterCount = 32;
constexpr uint32_t kGen6ViewportCount = G6HDL::kViewportCount;

// Gen6DirtyFlags bits.
enum : uint32_t
{
    G6DIRTY_VERTEX_SHADER_CONSTANT_REGISTER = 0,
    G6DIRTY_GEOMETRY_SHADER_CONSTANT_REGISTER = 3,
    G6DIRTY_PIXEL_SHADER_CONSTANT_REGISTER = 4,
    G6DIRTY_CLIP_GUARD_BAND = 5,
    G6DIRTY_VIEWPORT = 6,
    G6DIRTY_SCISSOR_RECTANGLES = 7,
    G6DIRTY_COLOR_WRITE_ENABLE = 9,
    G6DIRTY_DEFAULT_COLOR_INTERPOLATION_MODE = 10,
    G6DIRTY_DEFAULT_FOG_INTERPOLATION_MODE = 11,
    G6DIRTY_DEFAULT_TEXTURE_COORDINATE_INTERPOLATION_MODE = 12,
    G6DIRTY_DEFAULT_PRIMARY_COLOR = 13,
    G6DIRTY_DEFAULT_SECONDARY_COLOR = 14,
    G6DIRTY_DEFAULT_PRIMARY_COLOR_OVERRIDE = 15,
    G6DIRTY_DEFAULT_SECONDARY_COLOR_OVERRIDE = 16,
    G6DIRTY_TWO_SIDED_COLOR = 17,
    G6DIRTY_FOG_COLOR = 18,
    G6DIRTY_FOG_ENABLE = 19,
    G6DIRTY_FOG_DENSITY = 20,
    G6DIRTY_FOG_FUNCTION = 21,
    G6DIRTY_FOG_LINEAR_CONSTANTS = 22,
    G6DIRTY_FOG_SOURCE = 23,
    G6DIRTY_ALPHA_REFERENCE_VALUE = 24,
    G6DIRTY_TEXTURE_COORDINATE_BINDING = 25,
    G6DIRTY_TEXTURE_COORDINATE_WRAP_SHORTEST = 26,
    G6DIRTY_POINT_SPRITE_ENABLE = 27,
    G6DIRTY_MULTISAMPLE_ENABLE = 28,
    G6DIRTY_DRAWING_RECTANGLE = 29,
};

// BindPipelineDirtyFlags bits.
enum : uint32_t
{
    G6_BIND_VERTEX_ELEMENTS = 0,
    G6_BIND_VERTEX_BUFFERS = 1,
    G6_BIND_INDEX_BUFFER = 2,
    G6_BIND_DEPTH_BUFFER = 3,
    G6_BIND_UNIFIED_RETURN_BUFFER = 4,
    G6_BIND_CLIPPER = 5,
    G6_BIND_STRIPS_FANS = 6,
    G6_BIND_MULTISAMPLE = 7,
    G6_BIND_STREAM_OUTPUT_BUFFER = 8,
    G6_BIND_WINDOWER = 9,
    G6_BIND_GEOMETRY_SHADER = 11,
    G6_BIND_DRAWING_RECTANGLE = 12,
    G6_BIND_KERNEL_VS = 32, // 32-37: vertex, hull, domain, geometry, pixel, compute kernels
    G6_BIND_SCISSOR_RECTANGLE = 38,
    G6_BIND_CLIPPER_VIEWPORT = 39,
    G6_BIND_STRIPS_FANS_VIEWPORT = 40,
    G6_BIND_COLOR_CALCULATOR_VIEWPORT = 41,
    G6_BIND_BLEND_STATE = 42,
    G6_BIND_DEPTH_STENCIL_STATE = 43,
    G6_BIND_COLOR_CALCULATOR_STATE = 44,
    G6_BIND_SAMPLERS_VS = 45,      // 45-50 by stage
    G6_BIND_CONSTANTS_VS = 51,     // 51-56 by stage
    G6_BIND_BINDING_TABLE_VS = 57, // 57-62 by stage
};

// The per-stage runs above (kernels, samplers, constants, binding tables) go vertex, hull, domain,
// geometry, pixel, compute: a stage's offset in them is not its SHADER_TYPE.
constexpr uint32_t G6_STAGE_OFFSET_VS = 0;
constexpr uint32_t G6_STAGE_OFFSET_GS = 3;
constexpr uint32_t G6_STAGE_OFFSET_PS = 4;

// The reset value: the direct steps 0-12 and the indirect steps 32-62.
constexpr uint64_t kGen6BindPipelineDirtyReset = 0x1FFFull | (0x7FFFFFFFull << 32);

// Direct-state word 0 bits the generation 6 setters mark (the command each re-sends).
enum : uint32_t
{
    G6_D0_SYSTEM_INSTRUCTION_POINTER = 0,
    G6_D0_CLEAR_PARAMETERS = 1,
    G6_D0_ANTIALIASED_LINE = 2,
    G6_D0_CHROMA_KEY = 3, // 3-6
    G6_D0_DEPTH_BUFFER = 7,
    G6_D0_DRAWING_RECTANGLE = 8,
    G6_D0_STREAM_VERTEX_BUFFER_INDEX = 9, // 9-12
    G6_D0_MULTISAMPLE = 13,
    G6_D0_LINE_STIPPLE = 14,
    G6_D0_POLYGON_STIPPLE_OFFSET = 15,
    G6_D0_POLYGON_STIPPLE_PATTERN = 16,
    G6_D0_MONOCHROME_FILTER = 17,
    G6_D0_SAMPLE_MASK = 18,
    G6_D0_SAMPLER_PALETTE = 19,
    G6_D0_SAMPLER_PALETTE_1 = 20,
    G6_D0_INDEX_BUFFER = 21,
    G6_D0_VERTEX_ELEMENTS = 22,
    G6_D0_VERTEX_FETCH_STATISTICS = 23,
    G6_D0_VERTEX_SHADER = 24,
    G6_D0_VERTEX_PUSH_CONSTANTS = 25,
    G6_D0_GEOMETRY_SHADER = 26,
    G6_D0_GEOMETRY_PUSH_CONSTANTS = 27,
    G6_D0_CLIPPER = 28,
    G6_D0_STRIPS_FANS = 29,
    G6_D0_WINDOWER = 30,
    G6_D0_PIXEL_PUSH_CONSTANTS = 31,
    G6_D0_COLOR_CALCULATOR_POINTERS = 32,
    G6_D0_SAMPLER_POINTERS = 33,
    G6_D0_VIEWPORT_POINTERS = 34,
    G6_D0_SCISSOR_POINTERS = 35,
    G6_D0_BINDING_TABLE_POINTERS = 36,
    G6_D0_STENCIL_BUFFER = 37,
    G6_D0_HIER_DEPTH_BUFFER = 38,
    G6_D0_URB = 39,
    G6_D0_REGISTER_WRITE_1 = 40,
    G6_D0_REGISTER_WRITE_2 = 41,
    G6_D0_REGISTER_WRITE_2090 = 42, // before strips-and-fans state (workaround)
    G6_D0_REGISTER_WRITE_2124 = 43, // before depth-buffer state (workaround)
};

// Direct-state word 2 bits.
enum : uint32_t
{
    G6_D2_PIPE_CONTROL = 0,
    G6_D2_PIPELINE_SELECT = 1,
    G6_D2_STATE_BASE_ADDRESS = 2,
};

// Indirect-state word 0 bits.
enum : uint32_t
{
    G6_ID0_BLEND_STATE = 0,
    G6_ID0_DEPTH_STENCIL_STATE = 1,
    G6_ID0_COLOR_CALCULATOR_STATE = 2,
    G6_ID0_SAMPLER_DEFAULT_COLOR = 3,
};

// Indirect-state word 1: four 16-bit entry masks.
enum : uint32_t
{
    G6_ID1_CLIPPER_VIEWPORT = 0,
    G6_ID1_VIEWPORT = 16,
    G6_ID1_DEPTH_RANGE = 32,
    G6_ID1_SCISSOR_RECTANGLE = 48,
};

// What the binding knows of the bound stages.
struct SGen6StageSummary
{
    uint8_t VertexShaderBound;
    uint8_t GeometryStageNeeded;
    uint8_t PixelShaderBound;
    uint8_t VertexConstantUrbBuffer;
    uint8_t GeometryConstantUrbBuffer;
    uint8_t PixelConstantUrbBuffer;
};

// The generation 6 software state, in record order.
struct SGen6SoftwareState
{
    uint32_t TextureCoordinateBinding[kGen6TextureUnitCount];
    uint32_t TextureCoordinateWrapShortest[kGen6TextureUnitCount]; // bit 0 s, bit 1 t, bit 2 r
    uint8_t PointSpriteEnable[kGen6TextureUnitCount];
    uint8_t PointWidthStateEnable;
    SVector4<float> VertexShaderConstants[kGen6ConstantRegisterCount];
    SVector4<float> GeometryShaderConstants[kGen6ConstantRegisterCount];
    SVector4<float> PixelShaderConstants[kGen6ConstantRegisterCount];
    uint8_t StatisticsEnable;
    uint32_t StatisticsMode;
    uint8_t ColorWriteEnable;
    SColor DefaultPrimaryColor;
    uint8_t DefaultPrimaryColorOverride;
    SColor DefaultSecondaryColor;
    uint8_t DefaultSecondaryColorOverride;
    uint8_t TwoSidedColorEnable;
    uint32_t DefaultColorInterpolationMode;
    uint32_t DefaultFogInterpolationMode;
    uint32_t DefaultTextureCoordinateInterpolationMode;
    SColor FogColor;
    float FogDensity;
    uint8_t FogEnable;
    uint32_t FogFunction;
    float FogLinearStart;
    float FogLinearEnd;
    uint32_t FogSource;
    float AlphaReferenceValue;
    uint32_t VertexShaderThreads;
    uint32_t GeometryShaderThreads;
    uint32_t WindowerThreads;
    SGen6StageSummary StageSummary;
    SRectangle<float> GuardBands[kGen6ViewportCount]; // left, right, top, bottom = x min, x max, y min, y max
    SViewport Viewports[kGen6ViewportCount];
    SRectangle<uint32_t> ScissorRectangles[kGen6ViewportCount];
    uint8_t ScissorEnable;
    SRectangle<uint32_t> DrawingRectangle; // as set through the API
    int64_t DrawingRectangleOrigin[2];
    SRectangle<uint32_t> EffectiveDrawingRectangle;
    SRectangle<uint32_t> EffectiveScissorRectangles[kGen6ViewportCount];
    uint32_t PendingFlush; // FLUSH_TYPE bits of the next pipe control
    uint8_t ReadAfterWriteHazard;
    uint8_t Reserved[3];
    uint32_t SampleCount;
    uint8_t ScreenSpacePosition;
    uint32_t SampleMask;
    uint8_t MultisampleEnable[2];
    uint32_t PushConstantState[3];
    uint32_t ColorClearBpp;
    uint32_t DummyTag;
    uint8_t RasterizationEnabled;
    uint8_t BindSucceeded;
    uint32_t Gen6DirtyFlags;
    uint32_t Gen6DirtyFlagsHigh; // only ever set to all ones
    uint64_t BindPipelineDirtyFlags;
};

struct SGen6StateProcessorContext
{
    SStateProcessorContext Api;
    SGen6SoftwareState Gen6;
    G6HDL::S3DStateContext Hw;
};

static_assert(offsetof(SGen6StateProcessorContext, Api) == 0, "the API record leads the context");

} // namespace GHAL3D
