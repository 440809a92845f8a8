// Generation 4 family capability images and their initialisers with the device's workaround patches.
#include "GHAL3D/hdl/G4HardwareCapabilities.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Platform.h"

#include <string.h>

namespace G4HDL
{

namespace
{

// Builds one constant capability image per render core and hands out copies of it. MakeHwCaps
// fills the word array from tables and per-core choices. Each InitializeCaps function passes its
// image through CopyBlocks into whichever blocks the caller supplied, and two of them then adjust
// the hardware copy for the workarounds that are set. The patches work on the caller's copy, so
// they have to follow the copying, and the constants stay unchanged. Float limits travel through
// the integer words as raw bits, written by FloatBits and read back by CapsFloat.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

S3DHardwareCapabilities MakeHwCaps(uint32_t renderCore)
{
    // Starts from zero, so a word that is not assigned below reads as 0.
    S3DHardwareCapabilities caps = {};
    uint32_t* w = caps.Words;
    w[HWCAPS_CONFIG_C1] = 8192;
    w[HWCAPS_CONFIG_C2] = 8192;
    w[HWCAPS_CONFIG_C3] = 16;
    w[HWCAPS_CONFIG_C4] = 16;
    w[HWCAPS_CONFIG_C5] = 512;
    w[HWCAPS_CONFIG_C6] = 2048;
    w[HWCAPS_CONFIG_C7] = 8192;

    // Allowed VS URB entry counts, ascending.
    static const uint32_t kList575[HWCAPS_VS_URB_ENTRY_LIST_CAPACITY] = {8,   12,  16,  32,  64, 96,
                                                                         128, 168, 192, 224, 256};
    // The length is the full capacity on every core; cores with a smaller top count repeat it in
    // the remaining entries instead of shortening the list.
    w[HWCAPS_VS_URB_ENTRY_LIST_LENGTH] = HWCAPS_VS_URB_ENTRY_LIST_CAPACITY;
    for (uint32_t i = 0; i < HWCAPS_VS_URB_ENTRY_LIST_CAPACITY; ++i)
    {
        uint32_t value = kList575[i];
        if (renderCore == GHAL3D::GFXCORE_GEN4_0 || renderCore == GHAL3D::GFXCORE_GEN4_5)
        {
            // Keeps 8, 12, 16 and fills entry 3 onwards with 32.
            value = i < 3 ? kList575[i] : 32;
        }
        else if (renderCore == GHAL3D::GFXCORE_GEN5)
        {
            // Keeps 8, 12, 16, 32 and fills entry 4 onwards with 64.
            value = i < 4 ? kList575[i] : 64;
        }
        w[HWCAPS_VS_URB_ENTRY_LIST + i] = value;
    }

    // Per-stage minimum and maximum counts; generation 5.75 widens every unit's thread range.
    static const uint32_t kRanges[15] = {4, 1, 72, 1, 32, 1, 32, 1, 16, 1, 48, 1, 72, 2, 2};
    // Copied as one block, so the fifteen words starting at HWCAPS_STAGE_RANGES_FIRST must stay
    // consecutive and in the order of this table.
    memcpy(&w[HWCAPS_STAGE_RANGES_FIRST], kRanges, sizeof(kRanges));
    const bool gen5_75 = renderCore == GHAL3D::GFXCORE_GEN5_75;
    // The table carries the generation 5.75 figures. Other cores replace maximums here, after the
    // copy, and keep the minimums it wrote; the windower maximum, for instance, becomes 32, 40 or
    // 50.
    if (!gen5_75)
    {
        const uint32_t vs = renderCore == GHAL3D::GFXCORE_GEN5 ? 32 : 16;
        const uint32_t wm = renderCore == GHAL3D::GFXCORE_GEN4_0   ? 32
                            : renderCore == GHAL3D::GFXCORE_GEN4_5 ? 40
                                                                   : 50;
        w[HWCAPS_VS_THREADS_MAX] = vs;
        w[HWCAPS_GS_THREADS_MAX] = 2;
        w[HWCAPS_GS_SO_THREADS_MAX] = 2;
        w[HWCAPS_CLIP_THREADS_MAX] = 2;
        w[HWCAPS_SF_THREADS_MAX] = 24;
        w[HWCAPS_WM_THREADS_MAX] = wm;
    }

    w[HWCAPS_VS_SCRATCH_BUDGET] = 262144;
    w[HWCAPS_GS_SCRATCH_BUDGET] = 131072;
    w[HWCAPS_SF_WM_SCRATCH_BUDGET] = 1048576;
    w[HWCAPS_GS_THREAD_GRANULARITY] = 2;
    w[HWCAPS_CLIP_THREADS_NO_KERNEL] = 1;
    w[HWCAPS_KERNEL_PADDING] = 64;
    w[HWCAPS_KERNEL_ALIGNMENT] = 64;
    w[HWCAPS_PIXEL_INPUT_BUDGET] = gen5_75 ? 0x30003u : 0u;

    w[HWCAPS_MONOCHROME_FILTER_MIN] = 1;
    w[HWCAPS_MONOCHROME_FILTER_MAX] = 7;
    w[HWCAPS_SO_THREADS] = 1;
    w[HWCAPS_SO_THREADS_GEN4_5] = 24;
    w[HWCAPS_SO_THREADS_GEN5_75] = 32;
    w[HWCAPS_SVBI_COUNT] = 4;
    w[HWCAPS_COLOR_BUFFER_SLOTS] = 8;
    w[HWCAPS_SAMPLER_SLOTS] = 16;
    w[HWCAPS_SURFACE_STATE_SLOTS] = 256;
    w[HWCAPS_SO_BUFFERS] = 4;
    w[HWCAPS_REGISTER_COUNT_MAX] = 128;
    w[HWCAPS_REGISTER_BLOCK] = 16;
    w[HWCAPS_KERNEL_GRANULARITY] = 64;
    w[HWCAPS_SCRATCH_GRANULARITY] = 1024;
    w[HWCAPS_SAMPLER_POINTER_GRANULARITY] = 32;
    w[HWCAPS_VIEWPORT_POINTER_GRANULARITY] = 32;
    w[HWCAPS_DEFAULT_COLOR_GRANULARITY] = 32;
    w[HWCAPS_UNIT_POINTER_GRANULARITY] = 32;
    w[HWCAPS_BINDING_TABLE_GRANULARITY] = 32;
    w[HWCAPS_BINDING_TABLE_ENTRY_GRANULARITY] = 32;
    w[HWCAPS_CONSTANT_BUFFER_GRANULARITY] = 64;
    w[HWCAPS_SIP_GRANULARITY] = 16;
    w[HWCAPS_BINDING_TABLE_MAX] = 256;
    w[HWCAPS_SAMPLER_MAX] = 16;
    w[HWCAPS_URB_READ_OFFSET_MAX] = 63;
    w[HWCAPS_CONSTANT_READ_LENGTH_MAX] = 63;
    w[HWCAPS_VERTEX_READ_LENGTH_MIN] = 1;
    w[HWCAPS_VERTEX_READ_LENGTH_MAX] = 63;
    w[HWCAPS_SETUP_READ_LENGTH_MIN] = gen5_75 ? 2 : 1;
    w[HWCAPS_SETUP_READ_LENGTH_MAX] = gen5_75 ? 65 : 63;
    w[HWCAPS_PAYLOAD_START_MAX] = 15;
    w[HWCAPS_SCRATCH_PER_THREAD_MIN] = 1024;
    w[HWCAPS_SCRATCH_PER_THREAD_MAX] = 2u << 20;
    w[HWCAPS_WINDOWER_KERNEL_COUNT] = gen5_75 ? 4 : 1;
    w[HWCAPS_GS_THREAD_MULTIPLE] = 1;
    w[HWCAPS_CLIP_THREAD_MULTIPLE] = 1;
    w[HWCAPS_VIEWPORT_COUNT] = 16;
    w[HWCAPS_DITHER_OFFSET_MAX] = 3;
    w[HWCAPS_LINE_STIPPLE_REPEAT_MAX] = 256;
    w[HWCAPS_POLYGON_STIPPLE_OFFSET_MAX] = 31;
    w[HWCAPS_POLYGON_STIPPLE_DWORDS] = 32;
    w[HWCAPS_PALETTE_ENTRIES] = 16;
    w[HWCAPS_CHROMA_KEY_COUNT] = 4;
    w[HWCAPS_VERTEX_BUFFER_COUNT] = 17;
    w[HWCAPS_VERTEX_ELEMENT_COUNT] = 18;
    w[HWCAPS_DRAWING_RECTANGLE_MAX_X] = 8192;
    w[HWCAPS_DRAWING_RECTANGLE_MAX_Y] = 8192;
    // Stored in two's complement as 0xFFFFE000, so a reader has to convert the word back to a
    // signed type to get -8192.
    w[HWCAPS_DRAWING_ORIGIN_MIN] = static_cast<uint32_t>(-8192);
    w[HWCAPS_DRAWING_ORIGIN_MAX] = 8191;
    // These five limits are stored as float bit patterns, not as converted integers: 7.5f becomes
    // 0x40F00000. Read them with CapsFloat.
    w[HWCAPS_GUARD_BAND_MAX_EXTENT] = FloatBits(16384.0f);
    w[HWCAPS_LINE_WIDTH_MIN] = FloatBits(0.0f);
    w[HWCAPS_LINE_WIDTH_MAX] = FloatBits(7.5f);
    w[HWCAPS_POINT_WIDTH_MIN] = FloatBits(0.125f);
    w[HWCAPS_POINT_WIDTH_MAX] = FloatBits(255.875f);

    // The kernel capabilities are derived from the same render core, so both halves of the image
    // describe one device.
    caps.Kernel = GHAL3D::MakeKernelHardwareCapabilities(renderCore);
    return caps;
}

// The walk of the list at word 86: each entry i = 1 ... n-1 equal to 'value' takes entry i-1's value,
// seeing the entries already changed.
void CollapseListValue(S3DHardwareCapabilities* hw, uint32_t value)
{
    uint32_t n = hw->Words[HWCAPS_VS_URB_ENTRY_LIST_LENGTH];
    // The list cannot run past the block.
    if (n > kHwCapsWordCount - HWCAPS_VS_URB_ENTRY_LIST)
    {
        n = kHwCapsWordCount - HWCAPS_VS_URB_ENTRY_LIST;
    }
    uint32_t* list = &hw->Words[HWCAPS_VS_URB_ENTRY_LIST];
    // Starts at 1 because entry 0 has no predecessor; a first entry equal to the value is left
    // alone.
    for (uint32_t i = 1; i < n; ++i)
    {
        if (list[i] == value)
        {
            // Working in place lets a whole run collapse: with value 64, the list 32, 64, 64
            // becomes 32, 32, 32, since the second 64 sees the 32 just written before it. The
            // length does not change.
            list[i] = list[i - 1];
        }
    }
}

// Each destination is optional and a null one is skipped. A block that is given is overwritten
// whole, so anything the caller had put in it is lost.
void CopyBlocks(const S3DHardwareCapabilities& hwImage, const S3DSurfaceCapabilities& surfaceImage,
                S3DHardwareCapabilities* hw, S3DSurfaceCapabilities* surface, S3DIzTable* iz)
{
    if (hw != nullptr)
    {
        memcpy(hw, &hwImage, sizeof(*hw));
    }
    if (surface != nullptr)
    {
        memcpy(surface, &surfaceImage, sizeof(*surface));
    }
    if (iz != nullptr)
    {
        memcpy(iz, &g_cGen4IZTable, sizeof(*iz));
    }
}

} // namespace

// These images are produced by function calls at namespace scope, so a static initialiser in
// another translation unit may run before they are filled and must not depend on them.
const S3DHardwareCapabilities g_cGen4_0HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN4_0);
const S3DHardwareCapabilities g_cGen4_5HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN4_5);
const S3DHardwareCapabilities g_cGen5_5HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN5);
const S3DHardwareCapabilities g_cGen5_75HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN5_75);
namespace
{

// The rows of every hardware format an API format converts to.
S3DSurfaceCapabilities MakeSurfaceCaps()
{
    S3DSurfaceCapabilities caps = {};
    // The row count is computed from the array's own size, so it follows a change to Formats as
    // long as that member remains an array.
    G6HDL::FillSurfaceCapabilityRows(caps.Formats, sizeof(caps.Formats) / sizeof(caps.Formats[0]));
    return caps;
}

} // namespace

// The three surface images come from the same call without a core argument, so their rows are the
// same; separate objects leave room for per-device differences.
const S3DSurfaceCapabilities g_cGen4_0SurfaceCaps = MakeSurfaceCaps();
const S3DSurfaceCapabilities g_cGen4_5SurfaceCaps = MakeSurfaceCaps();
const S3DSurfaceCapabilities g_cGen5_75SurfaceCaps = MakeSurfaceCaps();
const S3DIzTable g_cGen4IZTable = {};

// The inverse of FloatBits, meaningful only for words stored through it; an integer word such as
// 8192 would come back as a tiny denormal. The index is not checked, so it must lie within the
// word array.
float CapsFloat(const S3DHardwareCapabilities& caps, uint32_t word)
{
    float value;
    memcpy(&value, &caps.Words[word], sizeof(value));
    return value;
}

uint32_t ConvertVertexFetchFormat(uint32_t apiFormat)
{
    // The range test comes before the table lookup, so a format equal to kApiSurfaceFormatCount
    // already gives kHardwareFormatNone.
    if (apiFormat >= kApiSurfaceFormatCount)
    {
        return G6HDL::kHardwareFormatNone;
    }
    // Format 53 gives 132 for vertex fetch whatever the shared surface table holds for it; other
    // formats in range use the table entry.
    return apiFormat == 53 ? 132u : g_cConvertSurfaceFormat[apiFormat];
}

void InitializeCapsGen4_0(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                          S3DSurfaceCapabilities* surface, S3DIzTable* iz)
{
    CopyBlocks(g_cGen4_0HwCaps, g_cGen4_0SurfaceCaps, hw, surface, iz);
    // The workaround below touches only the hardware block, so a caller that wanted just the other
    // blocks is finished here.
    if (hw == nullptr)
    {
        return;
    }
    if (GHAL3D::IsWorkaroundSet(holder, 13, 5))
    {
        uint32_t n = hw->Words[HWCAPS_VS_URB_ENTRY_LIST_LENGTH];
        // Same bound as in CollapseListValue: a length word larger than the space after the list
        // start must not carry the loop past the block.
        if (n > kHwCapsWordCount - HWCAPS_VS_URB_ENTRY_LIST)
        {
            n = kHwCapsWordCount - HWCAPS_VS_URB_ENTRY_LIST;
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            // Caps the entry counts at 16: 8, 12, 16, 32, 32 becomes 8, 12, 16, 16, 16. The order
            // stays ascending and the length is kept.
            if (hw->Words[HWCAPS_VS_URB_ENTRY_LIST + i] > 16)
            {
                hw->Words[HWCAPS_VS_URB_ENTRY_LIST + i] = 16;
            }
        }
    }
}

void InitializeCapsGen4_5(const GhalInterface*, S3DHardwareCapabilities* hw, S3DSurfaceCapabilities* surface,
                          S3DIzTable* iz)
{
    CopyBlocks(g_cGen4_5HwCaps, g_cGen4_5SurfaceCaps, hw, surface, iz);
}

void InitializeCapsGen5_5(const GhalInterface*, S3DHardwareCapabilities* hw, S3DSurfaceCapabilities* surface,
                          S3DIzTable* iz)
{
    // Generation 5.5 has no surface image of its own and takes the 4.5 one; only the hardware
    // image is specific to it.
    CopyBlocks(g_cGen5_5HwCaps, g_cGen4_5SurfaceCaps, hw, surface, iz);
}

void InitializeCapsGen5_75(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                           S3DSurfaceCapabilities* surface, S3DIzTable* iz)
{
    CopyBlocks(g_cGen5_75HwCaps, g_cGen5_75SurfaceCaps, hw, surface, iz);
    if (hw == nullptr)
    {
        return;
    }
    if (GHAL3D::IsWorkaroundSet(holder, 19, 2) && hw->Words[HWCAPS_VS_URB_ENTRY_LIST_LENGTH] >= 2)
    {
        // Replaces 224 by the entry before it, so the list ends 192, 192, 256.
        CollapseListValue(hw, 224);
    }
    if (GHAL3D::IsWorkaroundSet(holder, 21, 1))
    {
        // After the first call 64, 96, 128 reads 64, 96, 96; the second turns both 96s into 64.
        // Neither 96 nor 128 remains on offer, and 168 and above are untouched.
        CollapseListValue(hw, 128);
        CollapseListValue(hw, 96);
    }
    if (GHAL3D::IsWorkaroundSet(holder, 19, 4))
    {
        // Walks the words by index with both ends included, so it relies on the order of the
        // enumerators: whatever is placed between these two names is set to 1 as well.
        for (uint32_t i = HWCAPS_GS_THREADS_MIN; i <= HWCAPS_CLIP_THREADS_MAX; ++i)
        {
            hw->Words[i] = 1;
        }
    }
    if (GHAL3D::IsWorkaroundSet(holder, 40, 3))
    {
        hw->Words[HWCAPS_GS_THREADS_MIN] = 2;
        hw->Words[HWCAPS_GS_SO_THREADS_MIN] = 2;
    }
}

// Fills the table alone, with the same contents that CopyBlocks gives, for callers that do not
// need the capability blocks; null is ignored.
void InitializeIZTable(const GhalInterface*, S3DIzTable* iz)
{
    if (iz != nullptr)
    {
        memcpy(iz, &g_cGen4IZTable, sizeof(*iz));
    }
}

void OverrideCaps(const GhalInterface*, S3DHardwareCapabilities*) {}

} // namespace G4HDL
