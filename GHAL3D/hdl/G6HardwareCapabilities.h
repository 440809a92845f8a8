// Generation 6 hardware definitions: the hardware capability block, the surface capability block, the IZ
// table, their constant images and the capability initialisers with the device's workaround patches.
#pragma once

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/hdl/SurfaceCapabilityRows.h"

#include <stddef.h>
#include <stdint.h>

class GhalInterface;

namespace G6HDL
{

constexpr uint32_t kHwCapsWordCount = 199;

// Word indices of the hardware block.
enum : uint32_t
{
    HWCAPS_CHROMA_KEYS = 0,
    HWCAPS_PALETTE_ENTRIES = 1,
    HWCAPS_POLYGON_STIPPLE_ROWS = 2,
    HWCAPS_CONFIG_C4 = 4,
    HWCAPS_VERTEX_BUFFERS = 6,
    HWCAPS_VIEWPORTS = 9,
    HWCAPS_MAX_DITHER_OFFSET = 10,
    HWCAPS_MAX_LINE_STIPPLE_REPEAT = 11,
    HWCAPS_MAX_POLYGON_STIPPLE_OFFSET = 12,
    HWCAPS_MIN_ANISOTROPY = 13,
    HWCAPS_CONFIG_C3 = 14,
    HWCAPS_VS_CONSTANT_RANGES = 15,
    HWCAPS_GS_CONSTANT_RANGES = 18,
    HWCAPS_PS_CONSTANT_RANGES = 19,
    HWCAPS_MIN_CONSTANT_RANGE_LENGTH = 20,
    HWCAPS_MAX_CONSTANT_RANGE_LENGTH = 21,
    HWCAPS_MAX_1D_ARRAY_SIZE = 26,
    HWCAPS_CONFIG_C1 = 27,
    HWCAPS_CONFIG_C2 = 28,
    HWCAPS_CONFIG_C5 = 29,
    HWCAPS_CONFIG_C6 = 30,
    HWCAPS_CONFIG_C7 = 33,
    HWCAPS_MAX_BASE_MIP_LEVEL = 36,
    HWCAPS_DRAWING_RECTANGLE = 41,        // 41-44: least and greatest x, least and greatest y
    HWCAPS_DRAWING_RECTANGLE_ORIGIN = 45, // 45-52: the same as signed 64-bit words
    HWCAPS_SCISSOR_RECTANGLE = 53,        // 53-56
    HWCAPS_MAX_GUARD_BAND = 57,           // float
    HWCAPS_LINE_WIDTH_RANGE = 58,         // 58-59, floats
    HWCAPS_POINT_WIDTH_RANGE = 60,        // 60-61, floats
    HWCAPS_LOD_RANGE = 62,                // 62-63, floats: least and greatest level of detail
    HWCAPS_LOD_BIAS_RANGE = 64,           // 64-65, floats
    HWCAPS_MONOFILTER_RANGES = 66,        // 66-69
    HWCAPS_DEPTH_COORDINATE_OFFSET = 70,  // 70-77, signed 64-bit words
    HWCAPS_WORD_88 = 88,
    HWCAPS_SO_WRITER_THREADS_MINUS_ONE = 96,
    HWCAPS_WORD_97 = 97,
    HWCAPS_WORD_98 = 98,
    HWCAPS_WORD_99 = 99,
    HWCAPS_WORD_100 = 100,
    HWCAPS_VS_URB_READ_OFFSET_MIN = 110,
    HWCAPS_VS_URB_READ_OFFSET_MAX = 111,
    HWCAPS_VS_URB_READ_LENGTH_MIN = 112,
    HWCAPS_VS_URB_READ_LENGTH_MAX = 113,
    HWCAPS_WINDOWER_KERNELS = 114,
    HWCAPS_KERNEL_PADDING = 115, // a kernel is followed by twice this many zero bytes
    HWCAPS_KERNEL_ALIGNMENT = 116,
    HWCAPS_SCRATCH_ALIGNMENT = 117,
    HWCAPS_VS_URB_ENTRY_COUNT_MIN = 120,
    HWCAPS_VS_URB_ENTRY_COUNT_MAX = 121,
    HWCAPS_VS_URB_ENTRY_SIZE_MIN = 122,
    HWCAPS_VS_URB_ENTRY_SIZE_MAX = 123,
    HWCAPS_GS_URB_ENTRY_COUNT_MIN = 132,
    HWCAPS_GS_URB_ENTRY_COUNT_MAX = 133,
    HWCAPS_GS_URB_ENTRY_SIZE_MIN = 134,
    HWCAPS_GS_URB_ENTRY_SIZE_MAX = 135,
    HWCAPS_URB_ENTRY_COUNT_GRANULARITY = 136,
    HWCAPS_SURFACE_STATE_HEAP_LIMIT = 153,
    HWCAPS_URB_ROW_SIZE = 164,
    HWCAPS_REGISTER_SIZE = 165,
    HWCAPS_URB_SIZE = 170,
    HWCAPS_BINDING_TABLE_ENTRY_ALIGNMENT = 178,      // surface-state offsets in binding-table entries
    HWCAPS_BINDING_TABLE_POINTER_ALIGNMENT = 179,
    HWCAPS_DEPTH_STENCIL_STATE_ALIGNMENT = 180,
    HWCAPS_SAMPLER_STATE_ALIGNMENT = 181,
    HWCAPS_BLEND_STATE_ALIGNMENT = 182,
    HWCAPS_COLOR_CALCULATOR_STATE_ALIGNMENT = 183,
    HWCAPS_COLOR_CALCULATOR_VIEWPORT_ALIGNMENT = 184,
    HWCAPS_VIEWPORT_STATE_ALIGNMENT = 185, // clipper and strips-and-fans viewports
    HWCAPS_SAMPLER_DEFAULT_COLOR_ALIGNMENT = 188,
    HWCAPS_SCISSOR_STATE_ALIGNMENT = 189,
    HWCAPS_CONSTANT_ADDRESS_SHIFT = 191,
    HWCAPS_SYSTEM_INSTRUCTION_ALIGNMENT = 198,

    // Unit limits of the vertex, geometry, clipper, windower and strips-and-fans unit states and the
    // vertex fetch. The vertex and geometry thread ranges are words 97 to 100, the windower's default
    // thread count word 88.
    HWCAPS_VS_THREADS_MIN = HWCAPS_WORD_97,
    HWCAPS_VS_THREADS_MAX = HWCAPS_WORD_98,
    HWCAPS_GS_THREADS_MIN = HWCAPS_WORD_99,
    HWCAPS_GS_THREADS_MAX = HWCAPS_WORD_100,
    HWCAPS_WM_THREADS_DEFAULT = HWCAPS_WORD_88,
    HWCAPS_WM_THREADS_MIN = 140,
    HWCAPS_WM_THREADS_MAX = 141,
    HWCAPS_WM_THREAD_GRANULARITY = 142,
    HWCAPS_SCRATCH_PER_THREAD_MIN = 143, // bytes
    HWCAPS_SCRATCH_PER_THREAD_MAX = 144,
    HWCAPS_VS_SCRATCH_BUDGET = 145, // bytes of scratch all threads of the unit may use
    HWCAPS_GS_SCRATCH_BUDGET = 146,
    HWCAPS_WM_SCRATCH_BUDGET = 147,
    HWCAPS_DISPATCH_REGISTER_MAX = 148,
    HWCAPS_SETUP_ATTRIBUTES = 149,
    HWCAPS_SETUP_OUTPUTS_MIN = 150,
    HWCAPS_SETUP_OUTPUTS_MAX = 151,
    HWCAPS_SAMPLER_GRANULARITY = 152, // the sampler-count fields count groups of this many
    HWCAPS_SAMPLER_MAX = 154,
    HWCAPS_BINDING_TABLE_ENTRY_MAX = 155,
    HWCAPS_SURFACE_COUNT = 156,
    HWCAPS_GS_URB_READ_OFFSET_MIN = 157,
    HWCAPS_GS_URB_READ_OFFSET_MAX = 158,
    HWCAPS_GS_URB_READ_LENGTH_MIN = 159,
    HWCAPS_GS_URB_READ_LENGTH_MAX = 160,
    HWCAPS_SF_URB_READ_OFFSET_MAX = 161,
    HWCAPS_SF_URB_READ_LENGTH_MIN = 162,
    HWCAPS_SF_URB_READ_LENGTH_MAX = 163,
    HWCAPS_MAX_VERTEX_PITCH = 166,
    HWCAPS_VERTEX_ELEMENTS = 167,
    HWCAPS_SF_URB_READ_OFFSET_MIN = 168,
};

#pragma pack(push, 1)

struct S3DHardwareCapabilities
{
    uint32_t Words[kHwCapsWordCount];
    GHAL3D::S3DKernelHardwareCapabilities Kernel;
};

struct S3DSurfaceCapabilities
{
    uint8_t Formats[512][3]; // three bytes per hardware surface format
};

// The element size in bytes of a row (bits 13 to 17 of the row as a 24-bit value; bit 18 is the
// float-render-target flag, so the size field never reaches it).
inline uint32_t SurfaceCapsElementSize(const uint8_t row[3])
{
    const uint32_t value = row[0] | (static_cast<uint32_t>(row[1]) << 8) | (static_cast<uint32_t>(row[2]) << 16);
    return (value >> 13) & 0x1Fu;
}

struct S3DIzTable
{
    uint8_t Entries[128];
};

#pragma pack(pop)

static_assert(sizeof(S3DHardwareCapabilities) == 966, "generation 6 hardware block is 966 bytes");
static_assert(offsetof(S3DHardwareCapabilities, Kernel) == 796, "kernel block at byte 796");
static_assert(sizeof(S3DSurfaceCapabilities) == 1536, "generation 6 surface block is 1536 bytes");
static_assert(sizeof(S3DIzTable) == 128, "IZ table is 128 bytes");

extern const S3DHardwareCapabilities g_cHwCaps;
extern const S3DSurfaceCapabilities g_cSurfaceCaps;
extern const S3DIzTable g_cIZTable;

// Copy the three blocks and apply the device's workaround patches. A null holder applies none.
void InitializeCapsGen6(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                        S3DSurfaceCapabilities* surface, S3DIzTable* iz);
void InitializeCapsGen7(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                        S3DSurfaceCapabilities* surface, S3DIzTable* iz);
void InitializeIZTable(const GhalInterface* holder, S3DIzTable* iz);
void OverrideCaps(const GhalInterface* holder, S3DHardwareCapabilities* hw);

} // namespace G6HDL
