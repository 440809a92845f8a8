// The two prebuilt pixel kernels of the generation 6 clear processor, as they are copied into its scratch
// page: each block holds a SIMD8 and a SIMD16 program that write the colour of input attribute 1 to render
// target 0. The replicated-data block sends the colour once per message (SIMD8 at 0, SIMD16 at 64); the
// per-pixel block writes it for every pixel (SIMD8 at 0, SIMD16 at 128), with two compacted moves in each.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

constexpr uint32_t kClearKernelBlockBytes = 256;

inline constexpr uint32_t CLEAR_PROCESSOR_PS_CODE[kClearKernelBlockBytes / 4] = {
    // SIMD8: mov (4) m3.0<1>:ud g4.3<8;2,4>:ud; sendc (8) null m3, replicated data.
    0x00400201, 0x20600022, 0x0087008C, 0x00000000, 0x05600032, 0x20000D48, 0x008D0060, 0x82019100,
    0, 0, 0, 0, 0, 0, 0, 0,
    // SIMD16: the same into m1.
    0x00400201, 0x20200022, 0x0087008C, 0x00000000, 0x05800032, 0x20000D48, 0x008D0020, 0x82019100,
};

inline constexpr uint32_t CLEAR_PROCESSOR_PS_NOREPDATA_CODE[kClearKernelBlockBytes / 4] = {
    // SIMD8: m3..m6 from g4.3, g4.7, g5.3, g5.7 (first and third compacted); sendc (8) null m3.
    0x200BA201, 0x00040300, 0x00600001, 0x20800022, 0x0000009C, 0x00000000, 0x200BA201, 0x00050500,
    0x00600001, 0x20C00022, 0x000000BC, 0x00000000, 0x05600032, 0x20000C40, 0x008D0060, 0x88019400,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // SIMD16: m1, m3, m5, m7 from the same (first and third compacted); sendc (16) null m1.
    0x200BA101, 0x00040100, 0x00800001, 0x20600022, 0x0000009C, 0x00000000, 0x200BA101, 0x00050500,
    0x00800001, 0x20E00022, 0x000000BC, 0x00000000, 0x05800032, 0x20000D48, 0x008D0020, 0x90019000,
};

static_assert(sizeof(CLEAR_PROCESSOR_PS_CODE) == kClearKernelBlockBytes, "one 256-byte block");
static_assert(sizeof(CLEAR_PROCESSOR_PS_NOREPDATA_CODE) == kClearKernelBlockBytes, "one 256-byte block");

} // namespace GHAL3D
