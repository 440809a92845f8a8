// Kernel capability blocks per render core.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"

#include "GHAL3D/base/Platform.h"

namespace GHAL3D
{

// Builds the block in two steps: values common to all cores, then nine fields that depend on the
// render core. Each branch of the switch sets all nine, and a new branch has to do the same, since
// a field left out stays 0 without any error.
S3DKernelHardwareCapabilities MakeKernelHardwareCapabilities(uint32_t renderCore)
{
    S3DKernelHardwareCapabilities caps = {};
    caps.ClipCullCapacity = 8;
    caps.GrfCount = 128;
    caps.FlagRegisterCount = 2;
    caps.Word7 = 12;
    caps.SipOffsetRegister = 0;
    caps.GrfRegisterSize = 32;
    for (uint32_t i = 0; i < 5; ++i)
    {
        // Yields 0x01000000 up to 0x10000000, one bit each, ending just below ExceptionBaseMask.
        // The first four equal the underflow, if-stack, loop-stack and function-boundary masks
        // below.
        caps.ExceptionReasonMasks[i] = 0x01000000u << i;
    }
    caps.ExceptionBaseMask = 0x20000000u;
    caps.MaskStackGranule = 14;
    caps.Word20 = 15;
    caps.OverflowMask = 0;
    caps.UnderflowMask = 0x01000000u;
    caps.IfStackMask = 0x02000000u;
    caps.LoopStackMask = 0x04000000u;
    caps.FunctionBoundaryMask = 0x08000000u;
    // The jump range is that of a signed 16-bit count, although the fields are 64 bits wide.
    caps.MinJumpCount = -32768;
    caps.MaxJumpCount = 32767;
    caps.ScratchSpaceBaseSize = 1024;
    caps.ScratchSpaceMaxSize = 0x200000;
    caps.Word33 = 0x8000;
    caps.KernelAlignment = 64;
    // Each count has to match the sizes listed after it: three direct, two indirect.
    caps.DataPort = {3, {2, 4, 8}, 2, {1, 4}};

    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        // GFXCORE_GEN4_5 takes the second value here but shares the stride of 3 and the 12 units
        // with GFXCORE_GEN5.
        caps.EuGrfRegisterCount = renderCore == GFXCORE_GEN5 ? 320 : 256;
        caps.GrfAllocationGranule = 16;
        caps.MrfCount = 16;
        caps.SetupUrbWriteStride = renderCore == GFXCORE_GEN4_0 ? 4 : 3;
        caps.EuCount = renderCore == GFXCORE_GEN4_0 ? 8 : 12;
        caps.ThreadsPerEu = renderCore == GFXCORE_GEN5 ? 5 : 4;
        caps.SipOffsetDword = 4;
        caps.JumpCountUnit = 1;
        caps.CompactionFlags = renderCore == GFXCORE_GEN5 ? 3 : 0;
        break;
    case GFXCORE_GEN5_75:
        caps.EuGrfRegisterCount = 480;
        caps.GrfAllocationGranule = 16;
        caps.MrfCount = 16;
        caps.SetupUrbWriteStride = 3;
        caps.EuCount = 12;
        caps.ThreadsPerEu = 6;
        caps.SipOffsetDword = 4;
        caps.JumpCountUnit = 2;
        caps.CompactionFlags = 3;
        break;
    default:
        // 640 is the 5 threads times the 128 registers of GrfCount.
        caps.EuGrfRegisterCount = 640;
        caps.GrfAllocationGranule = 128;
        caps.MrfCount = 24;
        caps.SetupUrbWriteStride = 3;
        caps.EuCount = 16;
        caps.ThreadsPerEu = 5;
        caps.SipOffsetDword = 2;
        caps.JumpCountUnit = 0;
        caps.CompactionFlags = 0;
        break;
    }
    return caps;
}

} // namespace GHAL3D
