// Generation 4 family capability images and their initialisers with the device's workaround patches.
#include "GHAL3D/hdl/G4HardwareCapabilities.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Platform.h"

#include <string.h>

namespace G4HDL
{

namespace
{

S3DHardwareCapabilities MakeHwCaps(uint32_t renderCore)
{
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
    w[HWCAPS_VS_URB_ENTRY_LIST_LENGTH] = HWCAPS_VS_URB_ENTRY_LIST_CAPACITY;
    for (uint32_t i = 0; i < HWCAPS_VS_URB_ENTRY_LIST_CAPACITY; ++i)
    {
        uint32_t value = kList575[i];
        if (renderCore == GHAL3D::GFXCORE_GEN4_0 || renderCore == GHAL3D::GFXCORE_GEN4_5)
        {
            value = i < 3 ? kList575[i] : 32;
        }
        else if (renderCore == GHAL3D::GFXCORE_GEN5)
        {
            value = i < 4 ? kList575[i] : 64;
        }
        w[HWCAPS_VS_URB_ENTRY_LIST + i] = value;
    }

    // Per-stage minimum and maximum counts.
    static const uint32_t kRanges[15] = {4, 1, 72, 1, 32, 1, 32, 1, 16, 1, 48, 1, 72, 2, 2};
    memcpy(&w[HWCAPS_STAGE_RANGES_FIRST], kRanges, sizeof(kRanges));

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
    for (uint32_t i = 1; i < n; ++i)
    {
        if (list[i] == value)
        {
            list[i] = list[i - 1];
        }
    }
}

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

const S3DHardwareCapabilities g_cGen4_0HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN4_0);
const S3DHardwareCapabilities g_cGen4_5HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN4_5);
const S3DHardwareCapabilities g_cGen5_5HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN5);
const S3DHardwareCapabilities g_cGen5_75HwCaps = MakeHwCaps(GHAL3D::GFXCORE_GEN5_75);
const S3DSurfaceCapabilities g_cGen4_0SurfaceCaps = {};
const S3DSurfaceCapabilities g_cGen4_5SurfaceCaps = {};
const S3DSurfaceCapabilities g_cGen5_75SurfaceCaps = {};
const S3DIzTable g_cGen4IZTable = {};

void InitializeCapsGen4_0(const GhalInterface* holder, S3DHardwareCapabilities* hw,
                          S3DSurfaceCapabilities* surface, S3DIzTable* iz)
{
    CopyBlocks(g_cGen4_0HwCaps, g_cGen4_0SurfaceCaps, hw, surface, iz);
    if (hw == nullptr)
    {
        return;
    }
    if (GHAL3D::IsWorkaroundSet(holder, 13, 5))
    {
        uint32_t n = hw->Words[HWCAPS_VS_URB_ENTRY_LIST_LENGTH];
        if (n > kHwCapsWordCount - HWCAPS_VS_URB_ENTRY_LIST)
        {
            n = kHwCapsWordCount - HWCAPS_VS_URB_ENTRY_LIST;
        }
        for (uint32_t i = 0; i < n; ++i)
        {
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
        CollapseListValue(hw, 224);
    }
    if (GHAL3D::IsWorkaroundSet(holder, 21, 1))
    {
        CollapseListValue(hw, 128);
        CollapseListValue(hw, 96);
    }
    if (GHAL3D::IsWorkaroundSet(holder, 19, 4))
    {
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

void InitializeIZTable(const GhalInterface*, S3DIzTable* iz)
{
    if (iz != nullptr)
    {
        memcpy(iz, &g_cGen4IZTable, sizeof(*iz));
    }
}

void OverrideCaps(const GhalInterface*, S3DHardwareCapabilities*) {}

} // namespace G4HDL
