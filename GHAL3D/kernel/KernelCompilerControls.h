// SKernelCompilerControls: the seven bytes that switch back-end passes of one compilation (three
// flag bytes and a 32-bit value). Byte 1 bit 6 enables the ISA scheduler.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

#pragma pack(push, 1)
struct SKernelCompilerControls
{
    uint8_t Flags[3];
    uint32_t Value;
};
#pragma pack(pop)

static_assert(sizeof(SKernelCompilerControls) == 7, "compiler controls are seven bytes");
static_assert(offsetof(SKernelCompilerControls, Value) == 3, "the value follows the flag bytes");

// Byte 1 bit 6: run the ISA scheduler over the finished kernel.
constexpr uint8_t KERNEL_COMPILER_CONTROL1_LOCAL_SCHEDULING = 0x40;
// Byte 1 bits 0-2: coalesce copies and predicated writes, splits, joins and coalescable sends.
constexpr uint8_t KERNEL_COMPILER_CONTROL1_COALESCE_COPIES = 0x01;
constexpr uint8_t KERNEL_COMPILER_CONTROL1_COALESCE_SPLITS = 0x02;
constexpr uint8_t KERNEL_COMPILER_CONTROL1_COALESCE_JOINS = 0x04;

} // namespace GHAL3D
