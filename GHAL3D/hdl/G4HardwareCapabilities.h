// Generation 4 family (4.0 to 5.75) hardware definitions: the hardware capability block, the surface
// capability block, the IZ table, their constant images per generation and the capability initialisers
// that copy and patch them for the exact device.
#pragma once

#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/hdl/SurfaceCapabilityRows.h"

#include <stddef.h>
#include <stdint.h>

class GhalInterface;

namespace G4HDL
{

constexpr uint32_t kHwCapsWordCount = 145;

// Word indices of the hardware block that the patches and the configuration record rely on.
enum : uint32_t
{
    // the seven values the GL layer copies into the framework's configuration record (C1 to C7)
    HWCAPS_CONFIG_C1 = 17,
    HWCAPS_CONFIG_C2 = 18,
    HWCAPS_CONFIG_C3 = 13,
    HWCAPS_CONFIG_C4 = 4,
    HWCAPS_CONFIG_C5 = 19,
    HWCAPS_CONFIG_C6 = 20,
    HWCAPS_CONFIG_C7 = 23,
    HWCAPS_VS_URB_ENTRY_LIST_LENGTH = 60, // n entries of the ascending list at word 86
    HWCAPS_STAGE_RANGES_FIRST = 61,       // words 61-75: per-stage minimum and maximum counts
    HWCAPS_VS_THREADS_MIN = 62,
    HWCAPS_VS_THREADS_MAX = 63,
    HWCAPS_GS_THREADS_MIN = 64,
    HWCAPS_GS_THREADS_MAX = 65,
    HWCAPS_GS_SO_THREADS_MIN = 66,
    HWCAPS_GS_SO_THREADS_MAX = 67,
    HWCAPS_CLIP_THREADS_MIN = 68,
    HWCAPS_CLIP_THREADS_MAX = 69,
    HWCAPS_SF_THREADS_MIN = 70,
    HWCAPS_SF_THREADS_MAX = 71,
    HWCAPS_WM_THREADS_MIN = 72,
    HWCAPS_WM_THREADS_MAX = 73,
    HWCAPS_STAGE_RANGES_LAST = 75,
    HWCAPS_VS_URB_ENTRY_LIST = 86,
    HWCAPS_VS_URB_ENTRY_LIST_CAPACITY = 11,

    // Limits the state processor's setters check, per generation.
    HWCAPS_MONOCHROME_FILTER_MIN = 24,
    HWCAPS_SO_THREADS = 25,        // the family's stream-output thread count
    HWCAPS_SO_THREADS_GEN4_5 = 26, // the one of generation 4.5 and later
    HWCAPS_SO_THREADS_GEN5_75 = 40, // the one of generation 5.75
    HWCAPS_SVBI_COUNT = 27,
    HWCAPS_COLOR_BUFFER_SLOTS = 28,
    HWCAPS_SAMPLER_SLOTS = 29,
    HWCAPS_SURFACE_STATE_SLOTS = 30,
    HWCAPS_SO_BUFFERS = 31,
    HWCAPS_REGISTER_COUNT_MAX = 100,
    HWCAPS_REGISTER_BLOCK = 101,
    HWCAPS_KERNEL_GRANULARITY = 102,
    HWCAPS_SCRATCH_GRANULARITY = 103,
    HWCAPS_SAMPLER_POINTER_GRANULARITY = 104,
    HWCAPS_VIEWPORT_POINTER_GRANULARITY = 105,
    HWCAPS_DEFAULT_COLOR_GRANULARITY = 106,
    HWCAPS_UNIT_POINTER_GRANULARITY = 107,
    HWCAPS_BINDING_TABLE_GRANULARITY = 108,
    HWCAPS_BINDING_TABLE_ENTRY_GRANULARITY = 109,
    HWCAPS_CONSTANT_BUFFER_GRANULARITY = 110,
    HWCAPS_SIP_GRANULARITY = 111,
    HWCAPS_BINDING_TABLE_MAX = 112,
    HWCAPS_SAMPLER_MAX = 113,
    HWCAPS_URB_READ_OFFSET_MAX = 114,      // minimum 0
    HWCAPS_CONSTANT_READ_LENGTH_MAX = 115, // minimum 0
    HWCAPS_VERTEX_READ_LENGTH_MIN = 116,
    HWCAPS_VERTEX_READ_LENGTH_MAX = 117,
    HWCAPS_SETUP_READ_LENGTH_MIN = 118,
    HWCAPS_SETUP_READ_LENGTH_MAX = 119,
    HWCAPS_PAYLOAD_START_MAX = 120,
    HWCAPS_SCRATCH_PER_THREAD_MIN = 121,
    HWCAPS_SCRATCH_PER_THREAD_MAX = 122,
    HWCAPS_WINDOWER_KERNEL_COUNT = 123,
    HWCAPS_GS_THREAD_MULTIPLE = 124,
    HWCAPS_CLIP_THREAD_MULTIPLE = 125,
    HWCAPS_VIEWPORT_COUNT = 126,
    HWCAPS_DITHER_OFFSET_MAX = 127,
    HWCAPS_LINE_STIPPLE_REPEAT_MAX = 128,
    HWCAPS_POLYGON_STIPPLE_OFFSET_MAX = 129,
    HWCAPS_POLYGON_STIPPLE_DWORDS = 130,
    HWCAPS_PALETTE_ENTRIES = 131,
    HWCAPS_CHROMA_KEY_COUNT = 132,
    HWCAPS_VERTEX_BUFFER_COUNT = 133,
    HWCAPS_VERTEX_ELEMENT_COUNT = 134,
    HWCAPS_DRAWING_RECTANGLE_MAX_X = 135,
    HWCAPS_DRAWING_RECTANGLE_MAX_Y = 136,
    HWCAPS_DRAWING_ORIGIN_MIN = 137,    // signed
    HWCAPS_DRAWING_ORIGIN_MAX = 138,    // signed
    HWCAPS_GUARD_BAND_MAX_EXTENT = 139, // float
    HWCAPS_LINE_WIDTH_MIN = 140,        // float
    HWCAPS_LINE_WIDTH_MAX = 141,        // float
    HWCAPS_POINT_WIDTH_MIN = 142,       // float
    HWCAPS_POINT_WIDTH_MAX = 143,       // float
    HWCAPS_MONOCHROME_FILTER_MAX = 144,
    // What the state caches read: the scratch budgets in bytes that bound the unit thread counts, the
    // geometry thread granularity, the clipper thread count without a clipper kernel, the kernel
    // padding (in 16-bit units, so twice that many bytes) and alignment, and bit 0 of the pixel
    // input-budget word.
    HWCAPS_VS_SCRATCH_BUDGET = 32,
    HWCAPS_GS_SCRATCH_BUDGET = 33,
    HWCAPS_SF_WM_SCRATCH_BUDGET = 34,
    HWCAPS_GS_THREAD_GRANULARITY = 35,
    HWCAPS_CLIP_THREADS_NO_KERNEL = 36,
    HWCAPS_KERNEL_PADDING = 37,
    HWCAPS_KERNEL_ALIGNMENT = 38,
    HWCAPS_PIXEL_INPUT_BUDGET = 39,
};

#pragma pack(push, 1)

struct S3DHardwareCapabilities
{
    uint32_t Words[kHwCapsWordCount];
    GHAL3D::S3DKernelHardwareCapabilities Kernel;
};

struct S3DSurfaceCapabilities
{
    uint8_t Formats[416][3]; // three bytes per hardware surface format
};

struct S3DIzTable
{
    uint8_t Entries[128];
};

#pragma pack(pop)

// The named words of a block, as stored.
inline uint32_t CapsWord(const S3DHardwareCapabilities& caps, uint32_t word)
{
    return caps.Words[word];
}
inline int32_t CapsSigned(const S3DHardwareCapabilities& caps, uint32_t word)
{
    return static_cast<int32_t>(caps.Words[word]);
}
float CapsFloat(const S3DHardwareCapabilities& caps, uint32_t word);

static_assert(sizeof(S3DHardwareCapabilities) == 750, "generation 4 hardware block is 750 bytes");
static_assert(offsetof(S3DHardwareCapabilities, Kernel) == 580, "kernel block at byte 580");
static_assert(sizeof(S3DSurfaceCapabilities) == 1248, "generation 4 surface block is 1248 bytes");
static_assert(sizeof(S3DIzTable) == 128, "IZ table is 128 bytes");

extern const S3DHardwareCapabilities g_cGen4_0HwCaps;
extern const S3DHardwareCapabilities g_cGen4_5HwCaps;
extern const S3DHardwareCapabilities g_cGen5_5HwCaps;
extern const S3DHardwareCapabilities g_cGen5_75HwCaps;
extern const S3DSurfaceCapabilities g_cGen4_0SurfaceCaps;
extern const S3DSurfaceCapabilities g_cGen4_5SurfaceCaps;
extern const S3DSurfaceCapabilities g_cGen5_75SurfaceCaps;
extern const S3DIzTable g_cGen4IZTable;

// Surface-capability row bits read by the state processors: byte 0 bit 6 (vertex fetch), byte 1 bit 0
// (data return format), byte 2 bit 2 (float render target).
enum : uint8_t
{
    SURFACE_CAPS_VERTEX_FETCH = G6HDL::SURFCAPS0_VERTEX_FETCH,
    SURFACE_CAPS1_RETURN_32BIT = G6HDL::SURFCAPS1_RETURN_32BIT,
    SURFACE_CAPS2_FLOAT_RENDER_TARGET = G6HDL::SURFCAPS2_FLOAT_RENDER_TARGET,
};

// API surface format to hardware surface format: the family uses the hardware format codes of
// generation 6, and so its conversion table.
using G6HDL::g_cConvertSurfaceFormat;
using G6HDL::kApiSurfaceFormatCount;
// The hardware format a vertex element of the API format is fetched as ("no format" beyond the table).
uint32_t ConvertVertexFetchFormat(uint32_t apiFormat);

// Copy the generation's three blocks and apply the device's workaround patches. A null holder applies none.
void InitializeCapsGen4_0(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                          S3DSurfaceCapabilities* surface, S3DIzTable* iz);
void InitializeCapsGen4_5(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                          S3DSurfaceCapabilities* surface, S3DIzTable* iz);
void InitializeCapsGen5_5(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                          S3DSurfaceCapabilities* surface, S3DIzTable* iz);
void InitializeCapsGen5_75(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                           S3DSurfaceCapabilities* surface, S3DIzTable* iz);
void InitializeIZTable(const GhalInterface* holder, S3DIzTable* iz);
void OverrideCaps(const GhalInterface* holder, S3DHardwareCapabilities* hw);

// Packs four floats into the EU's restricted vector-float immediate (one byte per channel, x lowest).
// False, with 'packed' unchanged, when any value is not representable.
bool MakeRestrictedVec4f(float x, float y, float z, float w, uint32_t& packed);

} // namespace G4HDL
