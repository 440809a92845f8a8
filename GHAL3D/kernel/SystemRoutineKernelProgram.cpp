// CGen4SystemInstructionKernelProgram: creation by render core, the save-area tables, and Initialize,
// which builds the routine its handle names into the program stream through its own code-generator
// context and detaches the context again.
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"
#include "GHAL3D/kernel/SystemRoutineInstructions.h"

#include "GHAL3D/base/ObjectProtocol.h"

namespace GHAL3D
{

// Picks the program class by render core and, in Initialize, builds one of two routines. The
// handle becomes a zero-based index that selects the scratch size, the build function and the
// column of the offset table, so these must agree. The code-generator context belongs to the
// program and lives until its destructor, but it is attached to the stream only while code is
// being appended.
const uint32_t cSIPScratchSizeInBytes[2] = {5280, 480};

// Both stack-state rows span 96 bytes, and the last one ends at the scratch size of its column:
// 5184 + 96 = 5280 and 384 + 96 = 480. Moving a row means updating the sizes too.
const uint32_t cSSIPEuRegisters[14][2] = {
    {0, 0},      // g0 (debug); m1-m4 (mask-stack)
    {512, 128},  // GRF area
    {4608, 0},   // a0
    {4640, 256}, // f0
    {4672, 0},   // mask0
    {4704, 0},   // ms0
    {4736, 0},   // msd0
    {4800, 0},   // sr0
    {4864, 0},   // cr0
    {4896, 0},   // ip
    {4928, 0},   // n0
    {4960, 0},   // acc0, acc1
    {5088, 288}, // if-stack state
    {5184, 384}, // loop-stack state
};

RETVAL CGen4SystemInstructionKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                                   const S3DKernelHardwareCapabilities& capabilities,
                                                   GEN4_SIP_HANDLE handle,
                                                   CGen4SystemInstructionKernelProgram*& out)
{
    out = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        return CompleteCreate(
            new CGen4_0SystemInstructionKernelProgram(globalData, platform, capabilities, handle), out);
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
    case GFXCORE_GEN5_75:
        return CompleteCreate(
            new CGen4_5SystemInstructionKernelProgram(globalData, platform, capabilities, handle), out);
    default:
        return RETVAL_OUT_OF_MEMORY;
    }
}

void CGen4SystemInstructionKernelProgram::Delete(CGen4SystemInstructionKernelProgram*& program)
{
    DeleteObject(program);
}

CGen4SystemInstructionKernelProgram::~CGen4SystemInstructionKernelProgram()
{
    if (m_pContext != nullptr)
    {
        CGen4CodeGeneratorContext::Delete(m_pContext);
    }
}

void CGen4SystemInstructionKernelProgram::AttachContextToProgram(bool attach)
{
    SystemRoutine::AttachContext(m_pContext, attach ? m_pProgram : nullptr);
}

RETVAL CGen4SystemInstructionKernelProgram::Initialize()
{
    RETVAL result = CGen4KernelProgram::Initialize();
    if (Succeeded(result))
    {
        m_RoutineIndex = uint32_t(m_Handle) - 1;
        // The subtraction is unsigned, so handle 0 wraps to 0xFFFFFFFF and fails this test as
        // handle 3 does; no separate check for zero is needed.
        if (m_RoutineIndex > 1)
        {
            result = RETVAL_FAILURE;
        }
    }
    if (Succeeded(result))
    {
        result = CGen4CodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities, m_pContext);
    }
    if (Succeeded(result))
    {
        AttachContextToProgram(true);
        m_PerThreadScratchSpaceSize = cSIPScratchSizeInBytes[m_RoutineIndex];
        if (m_RoutineIndex == 0)
        {
            // The debug routine's total is 5280 + 8192 = 13472 bytes; the mask-stack routine keeps
            // 480.
            m_PerThreadScratchSpaceSize += kFlushAreaSize;
            result = BuildDebug();
        }
        else
        {
            result = BuildMaskStackOverflowUnderflow();
        }
    }
    // Runs on failure paths too, even when no context was created, because AttachContext ignores a
    // null context.
    AttachContextToProgram(false);
    return result;
}

} // namespace GHAL3D
