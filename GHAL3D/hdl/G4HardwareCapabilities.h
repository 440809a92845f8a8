// Generation 4 family (4.0 to 5.75) hardware definitions: the hardware capability block, the surface
// capability block, the IZ table, their constant images per generation and the capability initialisers
// that copy and patch them for the exact device.
#pragma once

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"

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
