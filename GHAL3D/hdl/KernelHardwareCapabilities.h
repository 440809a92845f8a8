// S3DKernelHardwareCapabilities: the last 170 bytes of every hardware capability block, which the state
// processors hand to each kernel compilation.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

#pragma pack(push, 1)

// Block sizes (in constant elements) of the direct and indirect constant loads.
struct S3DDataPortCapabilities
{
    uint32_t DirectLoadCount;
    uint32_t DirectLoadSizes[3];
    uint32_t IndirectLoadCount;
    uint32_t IndirectLoadSizes[2];
};

struct S3DKernelHardwareCapabilities
{
    uint32_t ClipCullCapacity;        // 0
    uint32_t EuGrfRegisterCount;      // 1
    uint32_t GrfCount;                // 2: general registers a kernel may use
    uint32_t GrfAllocationGranule;    // 3
    uint32_t MrfCount;                // 4
    uint32_t FlagRegisterCount;       // 5
    uint32_t SetupUrbWriteStride;     // 6
    uint32_t Word7;                   // 7
    uint32_t EuCount;                 // 8
    uint32_t ThreadsPerEu;            // 9
    uint32_t SipOffsetRegister;       // 10
    uint32_t SipOffsetDword;          // 11
    uint32_t GrfRegisterSize;         // 12: register size in bytes
    uint32_t ExceptionReasonMasks[5]; // 13-17
    uint32_t ExceptionBaseMask;       // 18
    uint32_t MaskStackGranule;        // 19
    uint32_t Word20;                  // 20
    uint32_t OverflowMask;            // 21
    uint32_t UnderflowMask;           // 22
    uint32_t IfStackMask;             // 23
    uint32_t LoopStackMask;           // 24
    uint32_t FunctionBoundaryMask;    // 25
    uint32_t JumpCountUnit;           // 26
    int64_t MinJumpCount;             // 27-28
    int64_t MaxJumpCount;             // 29-30
    uint32_t ScratchSpaceBaseSize;    // 31
    uint32_t ScratchSpaceMaxSize;     // 32
    uint32_t Word33;                  // 33
    uint32_t KernelAlignment;         // 34
    uint8_t CompactionFlags;          // byte 140; bit 1 enables instruction compaction
    uint8_t Flags141;
    S3DDataPortCapabilities DataPort; // bytes 142-169
};

#pragma pack(pop)

static_assert(sizeof(S3DDataPortCapabilities) == 28, "data-port capabilities");
static_assert(sizeof(S3DKernelHardwareCapabilities) == 170, "kernel capability block is 170 bytes");
static_assert(offsetof(S3DKernelHardwareCapabilities, GrfRegisterSize) == 48, "word 12");
static_assert(offsetof(S3DKernelHardwareCapabilities, JumpCountUnit) == 104, "byte 104");
static_assert(offsetof(S3DKernelHardwareCapabilities, MinJumpCount) == 108, "words 27-28");
static_assert(offsetof(S3DKernelHardwareCapabilities, KernelAlignment) == 136, "word 34");
static_assert(offsetof(S3DKernelHardwareCapabilities, CompactionFlags) == 140, "byte 140");
static_assert(offsetof(S3DKernelHardwareCapabilities, DataPort) == 142, "data port at 142");

// The kernel capability block of a render core (3, 4, 6, 7 or 8). Other cores get the generation 6 block.
S3DKernelHardwareCapabilities MakeKernelHardwareCapabilities(uint32_t renderCore);

} // namespace GHAL3D
