// Generation 6 capability images and their initialisers with the device's workaround patches.
#include "GHAL3D/hdl/G6HardwareCapabilities.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Platform.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/hdl/SurfaceCapabilityRows.h"

#include <string.h>

namespace G6HDL
{

namespace
{

// Stores the float's bits in the word. A plain assignment would convert the number to an integer
// and turn 0.125 into 0.
void PutFloat(uint32_t* w, uint32_t index, float value)
{
    memcpy(&w[index], &value, sizeof(value));
}

// Fills two words, index and index + 1. The memcpy is needed because the 64-bit entries are not
// 8-byte aligned in the block: word 45 is at byte 180.
void PutInt64(uint32_t* w, uint32_t index, int64_t value)
{
    memcpy(&w[index], &value, sizeof(value));
}

// Builds the unpatched image; InitializeCapsGen6 applies the device's changes to a copy. Sizes and
// limits are plain numbers unless written through PutFloat or PutInt64, so a reader must use the
// matching type for each word.
S3DHardwareCapabilities MakeHwCaps()
{
    // Zero-initialised, so a word that is not assigned below reads as 0.
    S3DHardwareCapabilities caps = {};
    uint32_t* w = caps.Words;
    w[HWCAPS_CHROMA_KEYS] = 4;
    w[HWCAPS_PALETTE_ENTRIES] = 256;
    w[HWCAPS_POLYGON_STIPPLE_ROWS] = 32;
    w[HWCAPS_CONFIG_C4] = 16;
    w[HWCAPS_VERTEX_BUFFERS] = 33;
    w[HWCAPS_VIEWPORTS] = 16;
    w[HWCAPS_MAX_DITHER_OFFSET] = 3;
    w[HWCAPS_MAX_LINE_STIPPLE_REPEAT] = 256;
    w[HWCAPS_MAX_POLYGON_STIPPLE_OFFSET] = 31;
    w[HWCAPS_MIN_ANISOTROPY] = 1;
    w[HWCAPS_CONFIG_C3] = 16; // also the greatest anisotropy
    w[HWCAPS_VS_CONSTANT_RANGES] = 4;
    w[HWCAPS_GS_CONSTANT_RANGES] = 4;
    w[HWCAPS_PS_CONSTANT_RANGES] = 4;
    w[HWCAPS_MIN_CONSTANT_RANGE_LENGTH] = 0;
    w[HWCAPS_MAX_CONSTANT_RANGE_LENGTH] = 32;
    w[HWCAPS_MAX_1D_ARRAY_SIZE] = 512;
    w[HWCAPS_CONFIG_C1] = 8192;
    w[HWCAPS_CONFIG_C2] = 8192;
    w[HWCAPS_VS_URB_READ_OFFSET_MIN] = 0;
    w[HWCAPS_VS_URB_READ_OFFSET_MAX] = 63;
    w[HWCAPS_VS_URB_READ_LENGTH_MIN] = 1;
    w[HWCAPS_VS_URB_READ_LENGTH_MAX] = 63;
    w[HWCAPS_WINDOWER_KERNELS] = 3;
    // Counted in units of two bytes: 64 here means 128 zero bytes after a kernel.
    w[HWCAPS_KERNEL_PADDING] = 64;
    w[HWCAPS_KERNEL_ALIGNMENT] = 64;
    w[HWCAPS_SCRATCH_ALIGNMENT] = 1024;
    w[HWCAPS_CONFIG_C5] = 512;
    w[HWCAPS_CONFIG_C6] = 2048;
    w[HWCAPS_CONFIG_C7] = 8192;
    // Follows from the 8192 limit, which is 2 to the power 13: levels 0 to 13 reach down to one
    // texel. The greatest level of detail below is the same 13, so the two should change together.
    w[HWCAPS_MAX_BASE_MIP_LEVEL] = 13;
    // Least and greatest x, then least and greatest y. The bounds are inclusive, hence 8191 for
    // 8192 pixels.
    const uint32_t rectangle[4] = {0, 8191, 0, 8191};
    memcpy(&w[HWCAPS_DRAWING_RECTANGLE], rectangle, sizeof(rectangle));
    memcpy(&w[HWCAPS_SCISSOR_RECTANGLE], rectangle, sizeof(rectangle));
    const int64_t origin[4] = {-8192, 8191, -8192, 8191};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Each entry takes two words, so the four origins fill words 45 to 52 and the four depth
        // offsets words 70 to 77.
        PutInt64(w, HWCAPS_DRAWING_RECTANGLE_ORIGIN + 2 * i, origin[i]);
        PutInt64(w, HWCAPS_DEPTH_COORDINATE_OFFSET + 2 * i, origin[i]);
    }
    PutFloat(w, HWCAPS_MAX_GUARD_BAND, 16384.0f);
    PutFloat(w, HWCAPS_LINE_WIDTH_RANGE, 0.0f);
    // One step of 1/128 below 8. The greatest point width below is likewise one step of 1/8 under
    // 256, and its minimum is a single such step.
    PutFloat(w, HWCAPS_LINE_WIDTH_RANGE + 1, 7.9921875f);
    PutFloat(w, HWCAPS_POINT_WIDTH_RANGE, 0.125f);
    PutFloat(w, HWCAPS_POINT_WIDTH_RANGE + 1, 255.875f);
    PutFloat(w, HWCAPS_LOD_RANGE, 0.0f);
    PutFloat(w, HWCAPS_LOD_RANGE + 1, 13.0f);
    PutFloat(w, HWCAPS_LOD_BIAS_RANGE, -16.0f);
    PutFloat(w, HWCAPS_LOD_BIAS_RANGE + 1, 15.99f);
    const uint32_t monofilter[4] = {1, 7, 1, 7};
    memcpy(&w[HWCAPS_MONOFILTER_RANGES], monofilter, sizeof(monofilter));
    w[HWCAPS_WORD_88] = 60;
    // Stored as the count less one, so 63 stands for 64 threads.
    w[HWCAPS_SO_WRITER_THREADS_MINUS_ONE] = 63;
    w[HWCAPS_WORD_97] = 4;
    w[HWCAPS_WORD_98] = 80;
    w[HWCAPS_WORD_99] = 4;
    w[HWCAPS_WORD_100] = 80;
    w[HWCAPS_VS_URB_ENTRY_COUNT_MIN] = 24;
    w[HWCAPS_VS_URB_ENTRY_COUNT_MAX] = 256;
    w[HWCAPS_VS_URB_ENTRY_SIZE_MIN] = 1;
    w[HWCAPS_VS_URB_ENTRY_SIZE_MAX] = 5;
    w[HWCAPS_GS_URB_ENTRY_COUNT_MIN] = 0;
    w[HWCAPS_GS_URB_ENTRY_COUNT_MAX] = 256;
    w[HWCAPS_GS_URB_ENTRY_SIZE_MIN] = 1;
    w[HWCAPS_GS_URB_ENTRY_SIZE_MAX] = 5;
    // Entry counts move in steps of 4, and the nonzero count bounds above are multiples of it. A
    // changed bound should stay one.
    w[HWCAPS_URB_ENTRY_COUNT_GRANULARITY] = 4;
    w[HWCAPS_SURFACE_STATE_HEAP_LIMIT] = 32u << 20;
    w[HWCAPS_URB_ROW_SIZE] = 128;
    w[HWCAPS_REGISTER_SIZE] = 32;
    // 512 rows of 128 bytes. The count and size maxima cannot be used together: 256 entries of 5
    // rows would take 163840 bytes.
    w[HWCAPS_URB_SIZE] = 65536;
    w[HWCAPS_BINDING_TABLE_ENTRY_ALIGNMENT] = 64;
    w[HWCAPS_BINDING_TABLE_POINTER_ALIGNMENT] = 32;
    w[HWCAPS_DEPTH_STENCIL_STATE_ALIGNMENT] = 64;
    w[HWCAPS_SAMPLER_STATE_ALIGNMENT] = 32;
    w[HWCAPS_BLEND_STATE_ALIGNMENT] = 64;
    w[HWCAPS_COLOR_CALCULATOR_STATE_ALIGNMENT] = 64;
    w[HWCAPS_COLOR_CALCULATOR_VIEWPORT_ALIGNMENT] = 32;
    w[HWCAPS_VIEWPORT_STATE_ALIGNMENT] = 32;
    w[HWCAPS_SAMPLER_DEFAULT_COLOR_ALIGNMENT] = 32;
    w[HWCAPS_SCISSOR_STATE_ALIGNMENT] = 32;
    // A shift, not a byte count like its neighbours: 5 means units of 32 bytes.
    w[HWCAPS_CONSTANT_ADDRESS_SHIFT] = 5;
    w[HWCAPS_SYSTEM_INSTRUCTION_ALIGNMENT] = 16;
    w[HWCAPS_WM_THREADS_MIN] = 8;
    w[HWCAPS_WM_THREADS_MAX] = 80;
    w[HWCAPS_WM_THREAD_GRANULARITY] = 8;
    w[HWCAPS_SCRATCH_PER_THREAD_MIN] = 1024;
    w[HWCAPS_SCRATCH_PER_THREAD_MAX] = 2u << 20;
    // The budgets cover all threads of a unit, so large scratch lowers the thread count: at 16384
    // bytes per thread, 1 MiB serves 64 threads, below the maximum of 80.
    w[HWCAPS_VS_SCRATCH_BUDGET] = 1u << 20;
    w[HWCAPS_GS_SCRATCH_BUDGET] = 1u << 20;
    w[HWCAPS_WM_SCRATCH_BUDGET] = 2u << 20;
    w[HWCAPS_DISPATCH_REGISTER_MAX] = 15;
    w[HWCAPS_SETUP_ATTRIBUTES] = 16;
    w[HWCAPS_SETUP_OUTPUTS_MIN] = 0;
    w[HWCAPS_SETUP_OUTPUTS_MAX] = 32;
    w[HWCAPS_SAMPLER_GRANULARITY] = 4;
    w[HWCAPS_SAMPLER_MAX] = 16;
    // The greatest index, one less than the surface count of 256 on the next line.
    w[HWCAPS_BINDING_TABLE_ENTRY_MAX] = 255;
    w[HWCAPS_SURFACE_COUNT] = 256;
    w[HWCAPS_GS_URB_READ_OFFSET_MIN] = 0;
    w[HWCAPS_GS_URB_READ_OFFSET_MAX] = 63;
    w[HWCAPS_GS_URB_READ_LENGTH_MIN] = 1;
    w[HWCAPS_GS_URB_READ_LENGTH_MAX] = 63;
    w[HWCAPS_SF_URB_READ_OFFSET_MIN] = 0;
    w[HWCAPS_SF_URB_READ_OFFSET_MAX] = 15;
    w[HWCAPS_SF_URB_READ_LENGTH_MIN] = 1;
    w[HWCAPS_SF_URB_READ_LENGTH_MAX] = 16;
    w[HWCAPS_MAX_VERTEX_PITCH] = 2048;
    w[HWCAPS_VERTEX_ELEMENTS] = 34;
    caps.Kernel = GHAL3D::MakeKernelHardwareCapabilities(GHAL3D::GFXCORE_GEN6);
    return caps;
}

S3DSurfaceCapabilities MakeSurfaceCaps()
{
    S3DSurfaceCapabilities caps = {};
    // The row count is derived from the array, 1536 / 3 = 512, so it follows a change of the
    // table's size.
    FillSurfaceCapabilityRows(caps.Formats, sizeof(caps.Formats) / sizeof(caps.Formats[0]));
    return caps;
}

} // namespace

// Filled by function calls during static initialisation, whose order across source files is not
// fixed. Code that runs in another file's static initialisers may therefore copy zeros.
const S3DHardwareCapabilities g_cHwCaps = MakeHwCaps();
const S3DSurfaceCapabilities g_cSurfaceCaps = MakeSurfaceCaps();
const S3DIzTable g_cIZTable = {};

// Each output is optional and skipped when null. The hardware block comes last because a null one
// ends the function, and the patches change only the caller's copy, never the shared image.
void InitializeCapsGen6(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                        S3DSurfaceCapabilities* surface, S3DIzTable* iz)
{
    if (surface != nullptr)
    {
        memcpy(surface, &g_cSurfaceCaps, sizeof(*surface));
    }
    if (iz != nullptr)
    {
        memcpy(iz, &g_cIZTable, sizeof(*iz));
    }
    if (hw == nullptr)
    {
        return;
    }
    memcpy(hw, &g_cHwCaps, sizeof(*hw));
    // Lowers the windower's default thread count from 60 to 29.
    if (GHAL3D::IsWorkaroundSet(holder, 47, 4))
    {
        hw->Words[HWCAPS_WORD_88] = 29;
    }
    // Raises the vertex and geometry thread minima from 4 to 6. It touches other words than the
    // next patch, so their order does not matter and both together give a range of 6 to 24.
    if (GHAL3D::IsWorkaroundSet(holder, 47, 1))
    {
        hw->Words[HWCAPS_WORD_97] = 6;
        hw->Words[HWCAPS_WORD_99] = 6;
    }
    // Cuts the vertex and geometry thread maxima from 80 to 24.
    if (GHAL3D::IsWorkaroundSet(holder, 22, 2))
    {
        hw->Words[HWCAPS_WORD_98] = 24;
        hw->Words[HWCAPS_WORD_100] = 24;
    }
}

void InitializeCapsGen7(const GhalInterface*, S3DHardwareCapabilities*, S3DSurfaceCapabilities*, S3DIzTable*)
{
}

// Rewrites the IZ table alone, from the same image InitializeCapsGen6 uses. The holder has no
// influence, and a null table is ignored.
void InitializeIZTable(const GhalInterface*, S3DIzTable* iz)
{
    if (iz != nullptr)
    {
        memcpy(iz, &g_cIZTable, sizeof(*iz));
    }
}

void OverrideCaps(const GhalInterface*, S3DHardwareCapabilities*) {}

} // namespace G6HDL
