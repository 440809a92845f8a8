// The system-routine kernel programs: the EU routine the hardware runs in a thread that raised an
// exception, assembled instruction by instruction into the program stream. Generations 4.0 to 5.75
// have the mask-stack routine (handle 2, installed by the state cache for kernels that invoke it)
// and the debug routine (handle 1); generation 6 has only its debug routine. The state caches copy
// GetProgram into GPU memory and size the system-thread buffer from GetPerThreadScratchSpaceSize.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelProgram.h"

#include <stdint.h>

namespace GHAL3D
{

enum GEN4_SIP_HANDLE : uint32_t
{
    GEN4_SIP_HANDLE_DEBUG = 1,
    GEN4_SIP_HANDLE_MASK_STACK = 2,
};

// Stack s owns bytes 16s to 16s+15 of ms0 and word s of msd0.
enum GEN4_SIP_STACK_NAME : uint32_t
{
    GEN4_SIP_STACK_IF = 0,
    GEN4_SIP_STACK_LOOP = 1,
};

// 0 mask0 word 1 (if stack), 1 word 2 and 2 word 3 (loop stack); any other value word 0.
enum GEN4_SIP_MASK_NAME : uint32_t
{
    GEN4_SIP_MASK_IF = 0,
    GEN4_SIP_MASK_LOOP0 = 1,
    GEN4_SIP_MASK_LOOP1 = 2,
};

// Per-thread save-area bytes by routine index (0 debug, 1 mask-stack).
extern const uint32_t cSIPScratchSizeInBytes[2];
// Save-area offsets by item row and routine index.
extern const uint32_t cSSIPEuRegisters[14][2];

class CGen4SystemInstructionKernelProgram : public CGen4KernelProgram
{
public:
    // Bytes of the render-cache flush area that follows the save areas.
    static constexpr uint32_t kFlushAreaSize = 8192;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, GEN4_SIP_HANDLE handle,
                         CGen4SystemInstructionKernelProgram*& out);
    static void Delete(CGen4SystemInstructionKernelProgram*& program);

    ~CGen4SystemInstructionKernelProgram() override;
    RETVAL Initialize() override;

    // The routines (SystemRoutineKernelProgramRoutines.cpp).
    RETVAL BuildMaskStackOverflowUnderflow();
    RETVAL BuildDebug();
    RETVAL HandleMaskStackOverflowUnderflow();

    // Instruction helpers (SystemRoutineKernelProgramHelpers.cpp); each appends its instructions and
    // stops at the first failing append; 2 when the context has no output stream.
    RETVAL Nop();
    RETVAL DisableAccumulator();
    RETVAL EnableSingleProgramFlow();
    RETVAL DisableSingleProgramFlow();
    RETVAL DisableExceptions();
    RETVAL ReturnToFixedFunctionThread();
    RETVAL CalculateEuThreadIDOffset(unsigned int size);
    RETVAL IncrementByteOffset(int n);
    RETVAL CopyOneRegister(G4HDL::EU_REGISTER_FILE df, unsigned int dr, G4HDL::EU_REGISTER_FILE sf,
                           unsigned int sr);
    RETVAL CopyTwoRegisters(G4HDL::EU_REGISTER_FILE df, unsigned int dr, G4HDL::EU_REGISTER_FILE sf,
                            unsigned int sr);
    RETVAL CopyOneRegisterToNull(G4HDL::EU_REGISTER_FILE f, unsigned int r, bool indirect);
    RETVAL CopyArchRegisterToMrf(unsigned int m, uint32_t type, unsigned int n);
    RETVAL CopyGrfToArchRegister(unsigned int g, uint32_t type, unsigned int n);
    RETVAL IsException(unsigned int mask, bool control);
    RETVAL IsExceptionEqual(unsigned int value, unsigned int mask);
    RETVAL PredicatedJump(unsigned int n, bool invert);
    RETVAL PredicatedIpIncrement();
    RETVAL Wait();
    RETVAL InitializeLoopCounter(bool fromState, unsigned int count);
    RETVAL Do(unsigned int base);
    RETVAL While(int n);
    RETVAL IncrementIndexedRegisters(int n);
    RETVAL ScratchSpaceWrite(unsigned int owords, unsigned int header, unsigned int offset, bool asIs);
    RETVAL ScratchSpaceRead(unsigned int owords, unsigned int header, G4HDL::EU_REGISTER_FILE df,
                            unsigned int dr, unsigned int offset, bool indirect);
    RETVAL IncrementSoftwareMaskStackRegister(GEN4_SIP_STACK_NAME s);
    RETVAL PushDepthOntoSoftwareDepthStack(GEN4_SIP_STACK_NAME s);
    RETVAL PopDepthOffSoftwareDepthStack(GEN4_SIP_STACK_NAME s);
    RETVAL ResetHardwareMaskStackDepth(unsigned int value, GEN4_SIP_STACK_NAME s);
    RETVAL ResetHardwareMaskStackFromOverflow(GEN4_SIP_STACK_NAME s);
    RETVAL ResetHardwareMask(GEN4_SIP_MASK_NAME k);
    RETVAL ResetHardwareMaskFromUnderflow(GEN4_SIP_STACK_NAME s);
    RETVAL ResetHardwareMaskStackFromUnderflow(GEN4_SIP_STACK_NAME s);
    RETVAL ResetSoftwareMaskStackFromUnderflow(GEN4_SIP_STACK_NAME s);
    RETVAL FlushRenderCache();

    GEN4_SIP_HANDLE GetHandle() const { return m_Handle; }
    CGen4CodeGeneratorContext* GetContext() const { return m_pContext; }
    // Test seam: points the context at the program stream (or detaches it) so that single helpers can
    // be appended after Initialize.
    void AttachContextToProgram(bool attach);

protected:
    CGen4SystemInstructionKernelProgram(const void* globalData, PLATFORM_STR platform,
                                        const S3DKernelHardwareCapabilities& capabilities,
                                        GEN4_SIP_HANDLE handle)
        : CGen4KernelProgram(globalData, platform, capabilities), m_Handle(handle)
    {
    }

private:
    // Overflow and underflow blocks of the handler for stack s at state offset S.
    RETVAL StackOverflowBlock(GEN4_SIP_STACK_NAME s, unsigned int offset);
    RETVAL StackUnderflowBlock(GEN4_SIP_STACK_NAME s, unsigned int offset);
    RETVAL ReadStackState(unsigned int offset);
    RETVAL WriteStackState(unsigned int offset);

    GEN4_SIP_HANDLE m_Handle;
    uint32_t m_RoutineIndex = 0;
    CGen4CodeGeneratorContext* m_pContext = nullptr;
};

// Render core 3.
class CGen4_0SystemInstructionKernelProgram final : public CGen4SystemInstructionKernelProgram
{
public:
    CGen4_0SystemInstructionKernelProgram(const void* globalData, PLATFORM_STR platform,
                                          const S3DKernelHardwareCapabilities& capabilities,
                                          GEN4_SIP_HANDLE handle)
        : CGen4SystemInstructionKernelProgram(globalData, platform, capabilities, handle)
    {
    }
    ~CGen4_0SystemInstructionKernelProgram() override {}
};

// Render cores 4, 6 and 7.
class CGen4_5SystemInstructionKernelProgram final : public CGen4SystemInstructionKernelProgram
{
public:
    CGen4_5SystemInstructionKernelProgram(const void* globalData, PLATFORM_STR platform,
                                          const S3DKernelHardwareCapabilities& capabilities,
                                          GEN4_SIP_HANDLE handle)
        : CGen4SystemInstructionKernelProgram(globalData, platform, capabilities, handle)
    {
    }
    ~CGen4_5SystemInstructionKernelProgram() override {}
};

class CGen6SystemInstructionKernelProgram final : public CGen6KernelProgram
{
public:
    // Per-thread save area; the flush area of 8192 bytes follows.
    static constexpr uint32_t kSaveAreaSize = 5152;
    static constexpr uint32_t kFlushAreaSize = 8192;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities,
                         CGen6SystemInstructionKernelProgram*& out);
    static void Delete(CGen6SystemInstructionKernelProgram*& program);

    CGen6SystemInstructionKernelProgram(const void* globalData, PLATFORM_STR platform,
                                        const S3DKernelHardwareCapabilities& capabilities)
        : CGen6KernelProgram(globalData, platform, capabilities)
    {
    }
    ~CGen6SystemInstructionKernelProgram() override;
    RETVAL Initialize() override;

    RETVAL BuildDebug();

    // The helpers of the generation 6 routine (SystemRoutineKernelProgramGen6.cpp); offsets are bytes,
    // emitted in OWords.
    RETVAL Nop();
    RETVAL DisableAccumulator();
    RETVAL ReturnToFixedFunctionThread();
    RETVAL DisableExceptions();
    RETVAL CalculateEuThreadIDOffset(unsigned int size);
    RETVAL IncrementByteOffset(int n);
    RETVAL CopyOneRegister(G4HDL::EU_REGISTER_FILE df, unsigned int dr, G4HDL::EU_REGISTER_FILE sf,
                           unsigned int sr);
    RETVAL CopyTwoRegisters(G4HDL::EU_REGISTER_FILE df, unsigned int dr, G4HDL::EU_REGISTER_FILE sf,
                            unsigned int sr);
    RETVAL CopyRegisterToItself(G4HDL::EU_REGISTER_FILE f, unsigned int r);
    RETVAL CopyArchRegisterToMrf(unsigned int m, uint32_t type, unsigned int n);
    RETVAL CopyGrfToArchRegister(unsigned int g, uint32_t type, unsigned int n);
    RETVAL ScratchSpaceWrite(unsigned int owords, unsigned int header, unsigned int offset, bool commit);
    RETVAL ScratchSpaceRead(unsigned int owords, unsigned int header, G4HDL::EU_REGISTER_FILE df,
                            unsigned int dr, unsigned int offset);
    RETVAL Wait();
    RETVAL FlushRenderCache();

    CGen4CodeGeneratorContext* GetContext() const { return m_pContext; }
    void AttachContextToProgram(bool attach);

private:
    CGen4CodeGeneratorContext* m_pContext = nullptr;
};

} // namespace GHAL3D
