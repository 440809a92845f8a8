// Kernel compiler controls: bit access, the indirect constant-buffer mode, the colour reserve and
// the default control sets.
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"

#include <string.h>

namespace GHAL3D
{

// Holds the four default control sets and converts between the packed control structure and its
// parts. The mode accessors mask and shift within Flags[1], while the reserve accessors go through
// a byte copy, so the reserve is never accessed at an unaligned address.
const SKernelCompilerControls g_cGen4InitKernelCompilerControls = {{0xBF, 0xC3, 0x1C}, 0};
// 0xD3 & 0x38 is 0x10, which shifted down by 3 gives indirect constant-buffer mode 2.
const SKernelCompilerControls g_cGen4InitPSKernelCompilerControls = {{0xBF, 0xD3, 0x1A}, 0};
const SKernelCompilerControls g_cGen6InitKernelCompilerControls = {{0xBF, 0xC3, 0x3C}, 0};
// 0xEB & 0x38 is 0x28, which gives mode 5.
const SKernelCompilerControls g_cGen6InitPSKernelCompilerControls = {{0xBF, 0xEB, 0x3A}, 0};

namespace
{

constexpr unsigned int kStoredSize = sizeof(SKernelCompilerControls);
// The reserve follows the three flag bytes directly, so the structure must stay packed.
constexpr unsigned int kReserveOffset = 3;

} // namespace

bool IsKernelCompilerControlSet(const SKernelCompilerControls& controls, unsigned int byte, unsigned int bit)
{
    // The range checks come first, so a bad byte number never indexes Flags.
    return byte < 3 && bit < 8 && ((controls.Flags[byte] >> bit) & 1u) != 0;
}

INDIRECTCBOPTIMIZATION_MODE GetIndirectCBOptimizationMode(const SKernelCompilerControls& controls)
{
    return static_cast<INDIRECTCBOPTIMIZATION_MODE>(
        (controls.Flags[1] & KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE) >> KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE_SHIFT);
}

void SetIndirectCBOptimizationMode(SKernelCompilerControls& controls, uint32_t mode)
{
    // The mask keeps a large mode out of bits 6 and 7: mode 9 shifts to 0x48, is cut to 0x08 and
    // is stored as mode 1.
    const uint32_t bits = (mode << KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE_SHIFT) & KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE;
    controls.Flags[1] = static_cast<uint8_t>((controls.Flags[1] & ~KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE) | bits);
}

uint32_t GetColourReserve(const SKernelCompilerControls& controls)
{
    uint8_t bytes[kStoredSize];
    KernelCompilerControlsToBytes(controls, bytes);
    const uint8_t* b = bytes + kReserveOffset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void SetColourReserve(SKernelCompilerControls& controls, uint32_t reserve)
{
    uint8_t bytes[kStoredSize];
    KernelCompilerControlsToBytes(controls, bytes);
    for (unsigned int k = 0; k < 4; ++k)
    {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
        bytes[kReserveOffset + k] = static_cast<uint8_t>(reserve >> (8 * k));
    }
    controls = KernelCompilerControlsFromBytes(bytes);
}

SKernelCompilerControls KernelCompilerControlsFromBytes(const uint8_t* bytes)
{
    SKernelCompilerControls controls;
    memcpy(&controls, bytes, kStoredSize);
    return controls;
}

void KernelCompilerControlsToBytes(const SKernelCompilerControls& controls, uint8_t* bytes)
{
    memcpy(bytes, &controls, kStoredSize);
}

} // namespace GHAL3D
