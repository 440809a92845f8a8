// The meaning of every bit of SKernelCompilerControls for the back end, the indirect constant-buffer
// mode, the colour reserve (bytes 3-6, little-endian, at any alignment) and the four default control
// sets of the kernel programs. Implementation: Gen4KernelCompilerControls.cpp.
//
// Byte 0 (A0-A7), byte 1 (B0-B7) and byte 2 (C0-C5) each switch one pass of the pass driver, read
// when the driver starts unless said otherwise; bits 6 and 7 of byte 2 have no reader.
#pragma once

#include "GHAL3D/kernel/KernelCompilerControls.h"

#include <stdint.h>

namespace GHAL3D
{

// Byte 0.
constexpr uint8_t KERNEL_COMPILER_CONTROL0_VALUE_NUMBERING = 0x01;         // A0
constexpr uint8_t KERNEL_COMPILER_CONTROL0_FIRST_CB_MERGING = 0x02;        // A1: before constant folding
constexpr uint8_t KERNEL_COMPILER_CONTROL0_SECOND_CB_MERGING = 0x04;       // A2: after value numbering
constexpr uint8_t KERNEL_COMPILER_CONTROL0_REPLICATES = 0x08;              // A3: after both merging places
constexpr uint8_t KERNEL_COMPILER_CONTROL0_FLOAT_MOVES = 0x10;             // A4
constexpr uint8_t KERNEL_COMPILER_CONTROL0_REORDERING = 0x20;              // A5
constexpr uint8_t KERNEL_COMPILER_CONTROL0_ATOMIC_GROUPS = 0x40;           // A6: only together with A5
constexpr uint8_t KERNEL_COMPILER_CONTROL0_MRF_ALLOCATION = 0x80;          // A7
// Byte 1: bits 0-2 the coalescing modes and bit 6 the ISA scheduling (KernelCompilerControls.h).
constexpr uint8_t KERNEL_COMPILER_CONTROL1_COALESCE_MODES = 0x07;          // B0-B2, cleared after spilling
constexpr uint8_t KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE = 0x38;        // B3-B5
constexpr unsigned int KERNEL_COMPILER_CONTROL1_INDIRECT_CB_MODE_SHIFT = 3;
constexpr uint8_t KERNEL_COMPILER_CONTROL1_CONSTANT_FOLDING = 0x80;        // B7
// Byte 2.
constexpr uint8_t KERNEL_COMPILER_CONTROL2_LOOP_INVARIANT_MOTION = 0x01;   // C0: when main has a loop
constexpr uint8_t KERNEL_COMPILER_CONTROL2_SIMD_REDUCTION = 0x02;          // C1: scalar detection too
constexpr uint8_t KERNEL_COMPILER_CONTROL2_LOAD_BUFFER_MERGING = 0x04;     // C2
constexpr uint8_t KERNEL_COMPILER_CONTROL2_ROUND_ROBIN_COLOURS = 0x08;     // C3
constexpr uint8_t KERNEL_COMPILER_CONTROL2_PATTERN_REPLACE = 0x10;         // C4
constexpr uint8_t KERNEL_COMPILER_CONTROL2_GRF_ALIGNMENT = 0x20;           // C5: not for geometry and hull

// Byte 1 bits 3-5: 0 off, 1 to 5 handed on to the indirect constant-buffer pass, 6 and 7 invalid.
enum INDIRECTCBOPTIMIZATION_MODE : uint32_t
{
    INDIRECTCBOPTIMIZATION_OFF = 0,
    INDIRECTCBOPTIMIZATION_MODE_1 = 1,
    INDIRECTCBOPTIMIZATION_MODE_2 = 2,
    INDIRECTCBOPTIMIZATION_MODE_3 = 3,
    INDIRECTCBOPTIMIZATION_MODE_4 = 4,
    INDIRECTCBOPTIMIZATION_MODE_5 = 5,
    INDIRECTCBOPTIMIZATION_INVALID_6 = 6,
    INDIRECTCBOPTIMIZATION_INVALID_7 = 7,
};

// Bit `bit` (0-7) of control byte `byte` (0-2); false for any other byte or bit.
bool IsKernelCompilerControlSet(const SKernelCompilerControls& controls, unsigned int byte, unsigned int bit);

INDIRECTCBOPTIMIZATION_MODE GetIndirectCBOptimizationMode(const SKernelCompilerControls& controls);
// Only the three mode bits change (the mode taken modulo 8).
void SetIndirectCBOptimizationMode(SKernelCompilerControls& controls, uint32_t mode);

// The number of registers at the top of each GRF budget that the first colour search leaves out.
uint32_t GetColourReserve(const SKernelCompilerControls& controls);
void SetColourReserve(SKernelCompilerControls& controls, uint32_t reserve);

// The seven stored bytes, read from or written to memory of any alignment.
SKernelCompilerControls KernelCompilerControlsFromBytes(const uint8_t* bytes);
void KernelCompilerControlsToBytes(const SKernelCompilerControls& controls, uint8_t* bytes);

// Vertex and geometry kernels of generations 4.0 to 5.75 (BF C3 1C, reserve 0).
extern const SKernelCompilerControls g_cGen4InitKernelCompilerControls;
// Pixel kernels of generations 4.0 to 5.75 (BF D3 1A).
extern const SKernelCompilerControls g_cGen4InitPSKernelCompilerControls;
// Vertex and geometry kernels of generation 6 (BF C3 3C).
extern const SKernelCompilerControls g_cGen6InitKernelCompilerControls;
// Pixel kernels of generation 6 (BF EB 3A).
extern const SKernelCompilerControls g_cGen6InitPSKernelCompilerControls;

} // namespace GHAL3D
