// SGen4StateProcessorContext, the software state context of the generation 4 family (render cores 3, 4,
// 6 and 7): the API record, the family's software state that the pipeline binding converts, the
// hardware image with its direct- and indirect-state dirty words, and a few trailing fields. Also the
// names of the family's dirty bits and the bit-field helpers the setters pack images with.
#pragma once

#include "GHAL3D/hdl/G4StateContext.h"
#include "GHAL3D/state/StateProcessorContext.h"

#include <stddef.h>
#include <stdint.h>
#include <type_traits>

namespace GHAL3D
{

constexpr uint32_t kGen4ViewportCount = 16;
constexpr uint32_t kGen4ConstantRegisterCount = 32;
constexpr uint32_t kGen4TextureUnitCount = 16;
constexpr uint32_t kGen4RenderTargetCount = 8;

// Gen4DirtyFlags bits (G).
enum : uint32_t
{
    G4_DEFAULT_COLOR_INTERPOLATION = 0,
    G4_DEFAULT_FOG_INTERPOLATION = 1,
    G4_DEFAULT_TEXCOORD_INTERPOLATION = 2,
    G4_DEFAULT_DEPTH = 3,
    G4_DEFAULT_POINT_WIDTH = 4,
    G4_DEFAULT_PRIMARY_COLOR = 5,
    G4_DEFAULT_SECONDARY_COLOR = 6,
    G4_DEFAULT_DEPTH_OVERRIDE = 7,
    G4_DEFAULT_POINT_WIDTH_OVERRIDE = 8,
    G4_DEFAULT_PRIMARY_COLOR_OVERRIDE = 9,
    G4_DEFAULT_SECONDARY_COLOR_OVERRIDE = 10,
    G4_FOG_COLOR = 11,
    G4_FOG_ENABLE = 12,
    G4_FOG_FUNCTION = 13,
    G4_FOG_SOURCE = 14,
    G4_FOG_LINEAR = 15,
    G4_FOG_DENSITY = 16,
    G4_ALPHA_REFERENCE = 17,
    G4_ALPHA_TEST_FUNCTION = 18,
    G4_COLOR_BLEND_FUNCTION = 19,
    G4_COLOR_BLEND_SOURCE = 20,
    G4_COLOR_BLEND_DESTINATION = 21,
    G4_ALPHA_BLEND_FUNCTION = 22,
    G4_ALPHA_BLEND_SOURCE = 23,
    G4_ALPHA_BLEND_DESTINATION = 24,
    G4_ALPHA_BLEND_ENABLE = 25,
    G4_COLOR_WRITE_ENABLE = 26,
    G4_TWO_SIDED_COLOR = 27,
    G4_DEPTH_TEST_FUNCTION = 28,
    G4_STATISTICS_ENABLE = 29,
    G4_STATISTICS_MODE = 30,
    G4_SCISSOR = 32,
    G4_VS_CONSTANTS = 33,
    G4_GS_CONSTANTS = 34,
    G4_PS_CONSTANTS = 35,
    G4_TEXTURE_BLEND_GLOBAL = 36,
    G4_TEXTURE_BLEND_STAGE = 37,
    G4_TEXCOORD_BINDING = 38,
    G4_TEXCOORD_WRAP_SHORTEST = 39,
    G4_POINT_SPRITE_ENABLE = 40,
    G4_POINT_SPRITE_ORIGIN = 41,
    G4_COLOR_BLEND_ENABLE = 42,
    G4_RT_WRITE_ENABLES = 43,
    G4_MONOCHROME_FILTER = 45,
    G4_GETUP_KERNEL = 46,
    G4_PROVOKING_VERTEX = 47,
    G4_CLIP_GUARD_BAND = 49,
    G4_CLIP_TESTS = 50,
    G4_VERTEX_POSITION_SPACE = 51,
    G4_STENCIL_TEST_ENABLE = 52,
    G4_STENCIL_WRITE_ENABLE = 53,
    G4_DEPTH_TEST_ENABLE = 54,
    G4_DEPTH_WRITE_ENABLE = 55,
    G4_ALPHA_TEST_ENABLE = 56,
    G4_EARLY_DEPTH_TEST = 57,
    G4_LINE_ANTIALIASING = 58,
    G4_LINE_STIPPLE_ENABLE = 59,
    G4_LINE_WIDTH = 60,
    G4_DEPTH_OFFSET_ENABLE = 61,
    G4_DEPTH_OFFSET_VALUES = 62,
};

// BindPipelineDirtyFlags bits (B); unit bit u is bit 32 + u.
enum : uint32_t
{
    B_VERTEX_ELEMENTS = 0,
    B_VERTEX_BUFFERS = 1,
    B_INDEX_BUFFER = 2,
    B_DEPTH_BUFFER = 3,
    B_UNIFIED_RETURN_BUFFER = 4,
    B_SCISSOR_RECTANGLE = 8,
    B_GUARDBAND_EXTENTS = 9,
    B_POINT_WIDTH = 10,
    B_COLOR_CALCULATOR = 11,
    B_STREAM_OUTPUT_BUFFER = 12,
    B_STATISTICS = 13,
    B_UNIT = 32,
};

// The reset value: bytes 1F 3F 00 00 FF FF FF 0F from the lowest up.
constexpr uint64_t kGen4BindPipelineResetFlags = 0x0FFFFFFF00003F1Full;

// DirectStateDirtyFlags bits (S), first word.
enum : uint32_t
{
    S_CHROMA_KEY = 0, // + key, 0-3
    S_CONSTANT_COLOR = 4,
    S_DEPTH_BUFFER = 5,
    S_DRAWING_RECTANGLE = 6,
    S_DEPTH_OFFSET_CLAMP = 7,
    S_LINE_STIPPLE = 8,
    S_POLYGON_STIPPLE_OFFSET = 9,
    S_POLYGON_STIPPLE_PATTERN = 10,
    S_SAMPLER_PALETTE = 11,
    S_INDEX_BUFFER = 12,
    S_VERTEX_BUFFER = 13, // + buffer, 13-29
    S_AA_LINE_PARAMETERS = 30,
    S_VERTEX_ELEMENTS = 32,
    S_VERTEX_FETCH_STATISTICS = 33,
    S_BINDING_TABLE_POINTERS = 34,
    S_PIPELINED_STATE_POINTERS = 35,
    S_PIPELINE_SELECT = 36,
    S_URB_FENCE = 37,
    S_CS_URB_STATE = 38,
    S_CONSTANT_BUFFER = 39,
    S_STATE_BASE_ADDRESS = 40,
    S_SYSTEM_INSTRUCTION_POINTER = 41,
    S_PIPELINE_FLUSH = 42,
    S_STREAM_VERTEX_BUFFER_INDEX = 43, // + index, 43-46
    S_REGISTER_LOAD_1 = 47,            // 4.5 and later, under workaround 31.5
    S_SEPARATE_STENCIL = 47,           // 5.75
    S_HIER_DEPTH_BUFFER = 48,          // 5.75
    S_CLEAR_PARAMETERS = 49,           // 5.75
    S_MONOCHROME_FILTER_SIZE = 50,     // 5.75
    S_REGISTER_LOAD_2 = 51,            // 5.75
    S_REGISTER_LOAD_3 = 52,            // 5.75
};

// IndirectStateDirtyFlags bits (I).
enum : uint32_t
{
    I_VS_UNIT = 0,
    I_GS_UNIT = 1,
    I_CLIP_UNIT = 2,
    I_SF_UNIT = 3,
    I_WM_UNIT = 4,
    I_CC_UNIT = 5,
    I_VIEWPORT = 32,    // + index
    I_DEPTH_RANGE = 48, // + index
};

// Header bit of the flush command that invalidates the GPU's state cache.
constexpr uint32_t kFlushStateCacheInvalidate = 0x2;

inline constexpr uint64_t Bit64(uint32_t bit)
{
    return 1ull << bit;
}
// Bit n of a dirty word array (bit n % 64 of word n / 64).
inline bool IsWordBitSet(const uint64_t* words, uint32_t bit)
{
    return ((words[bit / 64] >> (bit % 64)) & 1u) != 0;
}

// Bits lo..hi (inclusive) of a dword.
inline constexpr uint32_t FieldMask(uint32_t lo, uint32_t hi)
{
    return static_cast<uint32_t>(((hi >= 31 ? 0xFFFFFFFFull : ((1ull << (hi + 1)) - 1))) &
                                 ~((1ull << lo) - 1));
}
inline constexpr uint32_t GetField(uint32_t dw, uint32_t lo, uint32_t hi)
{
    return (dw & FieldMask(lo, hi)) >> lo;
}
// Writes the field; true when the dword changed.
inline bool PutField(uint32_t& dw, uint32_t lo, uint32_t hi, uint32_t value)
{
    const uint32_t next = (dw & ~FieldMask(lo, hi)) | ((value << lo) & FieldMask(lo, hi));
    const bool changed = next != dw;
    dw = next;
    return changed;
}
inline bool PutBit(uint32_t& dw, uint32_t bit, bool value)
{
    return PutField(dw, bit, bit, value ? 1u : 0u);
}

// Natural alignment: nothing outside reads these records as bytes.

// A viewport as the API set it.
struct SGen4ViewportRecord
{
    int64_t X;
    int64_t Y;
    uint32_t Width;
    uint32_t Height;
    uint8_t Flip;
    float MinDepth;
    float MaxDepth;
};

// A unit's URB allocation (filled by the URB partition).
struct SGen4UrbAllocation
{
    uint32_t EntryCount;
    uint32_t EntrySize;
    uint32_t Start;
    uint32_t End;
    uint32_t Threads; // GS and CLIP: the thread count the partition settled
};

// What the pipeline binding found about the stages.
struct SGen4StageSummary
{
    uint8_t VertexStageActive;
    uint8_t VertexShaderBound;
    uint8_t GeometryStageActive;
    uint8_t ClipperKernelNeeded;
    uint8_t SetupKernelNeeded;
    uint8_t PixelShaderBound;
    uint8_t ConstantUrbNeeded;
    uint8_t WindowerDispatchNeeded;
};

// The family's software state, in its order.
struct SGen4SoftwareState
{
    uint32_t DefaultColorInterpolationMode;
    uint32_t DefaultFogInterpolationMode;
    uint32_t DefaultTextureCoordinateInterpolationMode;
    float DefaultDepth;
    uint8_t DefaultDepthOverrideEnable;
    float DefaultPointWidth;
    uint8_t DefaultPointWidthOverrideEnable;
    SColor DefaultPrimaryColor;
    uint8_t DefaultPrimaryColorOverrideEnable;
    SColor DefaultSecondaryColor;
    uint8_t DefaultSecondaryColorOverrideEnable;

    SColor FogColor;
    uint8_t FogEnable;
    uint32_t FogFunction;
    uint32_t FogSource;
    float FogLinearStart;
    float FogLinearEnd;
    float FogDensity;
    float AlphaReference;
    uint32_t AlphaTestFunction;
    uint32_t ColorBlendFunction;
    uint32_t ColorBlendSourceFactor;
    uint32_t ColorBlendDestinationFactor;
    uint32_t AlphaBlendFunction;
    uint32_t AlphaBlendSourceFactor;
    uint32_t AlphaBlendDestinationFactor;
    uint8_t AlphaBlendEnable;
    uint8_t NoAlphaColorBuffer;
    uint8_t ColorWriteEnable;
    uint8_t TwoSidedColorEnable;

    SRectangle<uint32_t> ScissorRectangles[kGen4ViewportCount];
    uint8_t ScissorEnable;
    SVector4<float> VertexShaderConstants[kGen4ConstantRegisterCount];
    SVector4<float> GeometryShaderConstants[kGen4ConstantRegisterCount];
    SVector4<float> PixelShaderConstants[kGen4ConstantRegisterCount];
    SVector4<float> TextureBlendGlobalConstant;
    SVector4<float> TextureBlendStageConstants[8];
    uint32_t TextureCoordinateBinding[kGen4TextureUnitCount];
    uint32_t TextureCoordinateWrapShortest[kGen4TextureUnitCount];
    uint8_t PointSpriteEnable[kGen4TextureUnitCount];
    uint32_t PointSpriteOriginMode[kGen4TextureUnitCount];
    uint8_t ColorBlendEnable[kGen4RenderTargetCount];
    uint8_t RenderTargetWriteEnables[kGen4RenderTargetCount][4];

    uint8_t SamplerKill;
    uint32_t MonochromeFilterWidth;
    uint32_t MonochromeFilterHeight;

    uint64_t Gen4DirtyFlags;
    uint64_t BindPipelineDirtyFlags;

    uint8_t VertexShaderStackOverflow;
    uint8_t GeometryShaderStackOverflow;
    uint8_t WindowerStackOverflow;
    uint32_t UrbFenceEnds[5];
    uint32_t ConstantUrbMinimum;
    uint32_t ConstantUrbMaximum;
    SGen4UrbAllocation UrbAllocations[5]; // VS, GS, CLIP, SF, CS

    SGen4StageSummary StageSummary;
    uint32_t EffectiveGeometryClass;

    SVector4<float> GuardBands[kGen4ViewportCount];           // pixels: xmin, xmax, ymin, ymax
    SVector4<float> NormalizedGuardBands[kGen4ViewportCount]; // the same, normalised
    SGen4ViewportRecord Viewports[kGen4ViewportCount];

    uint8_t DepthClearFlushRequest;
    uint8_t ColorCalculatorFlushRequest;
    uint8_t HasGetupKernel;
    uint8_t EmissionByte;
    uint8_t ClipperFlushRequest;
    uint8_t ClipViewportXYTestEnable;
    uint8_t ClipViewportZTestEnable;
    uint8_t ClipGuardBandTestEnable;
    uint32_t VertexPositionSpace;
    uint8_t StencilTestEnable;
    uint8_t StencilWriteEnable;
    uint8_t DepthTestEnable;
    uint8_t DepthWriteEnable;
    uint8_t AlphaTestEnable;
    uint32_t DepthTestFunction;
    uint32_t AlphaReferenceFormat;
    uint8_t EarlyDepthTestEnable;
    uint8_t StatisticsEnable;
    uint32_t StatisticsMode;
    uint8_t LineAntialiasingEnable;
    uint8_t LineStippleEnable;
    uint32_t LineWidth;
    uint8_t PointWidthStateEnable;
    uint8_t DepthOffsetEnable;
    float DepthOffsetConstant;
    float DepthOffsetScale;
    float DepthOffsetClamp;
    uint32_t FinalWord;
};

struct SGen4StateProcessorContext
{
    SStateProcessorContext Api;
    SGen4SoftwareState Sw;
    G4HDL::S3DStateContext Hw;
    DEPTH_BUFFER_RESOLVE_TYPE DepthBufferResolveType;
    uint8_t DepthBufferResolveEnable;
    COLOR_CLEAR_BPP ColorClearBpp;
};

static_assert(offsetof(SGen4StateProcessorContext, Api) == 0, "the API record leads");
static_assert(std::is_trivially_copyable_v<SGen4StateProcessorContext>, "contexts are copied as bytes");

} // namespace GHAL3D
