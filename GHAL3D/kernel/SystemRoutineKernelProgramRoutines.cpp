// CGen4SystemInstructionKernelProgram routines: the mask-stack routine (saves m1-m4, g4-g7 and f0,
// runs the handler when a stack is named, restores, returns), the debug routine (whole register
// state saved, handler, render-cache flush, wait, restore, return) and the mask-stack handler that
// spills or refills the if and loop stacks through the per-thread stack-state records.
#include "GHAL3D/kernel/SystemRoutineInstructions.h"
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{
// Emits, one helper call at a time, the EU instructions of two exception routines and of the
// mask-stack handler that both embed. The order of the C++ calls is the order in which a thread
// later executes the instructions. Both routines compute the thread's scratch offset, make m0 the
// message header, save registers, run the handler when a stack is named, and restore through g4-g7
// before reloading those. Index 0 of the scratch tables belongs to the debug routine, index 1 to
// the mask-stack routine. Jump distances are literal, so a helper that emits a different number of
// instructions needs the jumps across it adjusted.
constexpr EU_REGISTER_FILE GRF = EU_REGISTER_FILE_GRF, MRF = EU_REGISTER_FILE_MRF;
constexpr uint32_t kArfAddress = SystemRoutine::kArfAddress, kArfAccumulator = SystemRoutine::kArfAccumulator,
                   kArfFlag = SystemRoutine::kArfFlag, kArfMask = SystemRoutine::kArfMask,
                   kArfMaskStack = SystemRoutine::kArfMaskStack,
                   kArfMaskStackDepth = SystemRoutine::kArfMaskStackDepth,
                   kArfState = SystemRoutine::kArfState, kArfControl = SystemRoutine::kArfControl,
                   kArfNotification = SystemRoutine::kArfNotification, kArfIp = SystemRoutine::kArfIp;
// Instructions of the handler, jumped over when no stack is named.
constexpr unsigned int kHandlerLength = 133;
} // namespace

// Uses m1-m4 as message payload and g4-g7 as landing registers, which is why these are saved along
// with f0. Code added here that changes another register needs its own save slot and restore.
RETVAL CGen4SystemInstructionKernelProgram::BuildMaskStackOverflowUnderflow()
{
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    const uint32_t r = c.GrfRegisterSize;
    SR_CHECK(Nop());
    SR_CHECK(DisableAccumulator());
    SR_CHECK(CalculateEuThreadIDOffset(cSIPScratchSizeInBytes[1]));
    SR_CHECK(CopyOneRegister(MRF, 0, GRF, 0));
    // m1-m4 must go out before the next two copies reuse them as payload for g4-g7. A size of 8
    // carries four 32-byte registers, so 4 carries two and 2 carries one.
    SR_CHECK(ScratchSpaceWrite(8, 0, cSSIPEuRegisters[0][1], false));
    SR_CHECK(CopyTwoRegisters(MRF, 1, GRF, 4));
    SR_CHECK(CopyTwoRegisters(MRF, 3, GRF, 6));
    SR_CHECK(ScratchSpaceWrite(8, 0, cSSIPEuRegisters[1][1], false));
    // f0 is saved before the exception test, because the test leaves its result in the flag for
    // the predicated jump.
    SR_CHECK(CopyArchRegisterToMrf(1, kArfFlag, 0));
    SR_CHECK(ScratchSpaceWrite(2, 0, cSSIPEuRegisters[3][1], false));
    SR_CHECK(IsException(c.IfStackMask | c.LoopStackMask, false));
    // With false the jump is taken when the preceding test fails, with true when it holds.
    SR_CHECK(PredicatedJump(kHandlerLength, false));
    SR_CHECK(HandleMaskStackOverflowUnderflow());
    // g4 carries f0 back first, then g4-g7 carry m1-m4. Their own contents are reloaded last,
    // since each earlier step overwrites them.
    SR_CHECK(ScratchSpaceRead(2, 0, GRF, 4, cSSIPEuRegisters[3][1], false));
    SR_CHECK(CopyGrfToArchRegister(4, kArfFlag, 0));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, cSSIPEuRegisters[0][1], false));
    SR_CHECK(CopyTwoRegisters(MRF, 1, GRF, 4));
    SR_CHECK(CopyTwoRegisters(MRF, 3, GRF, 6));
    SR_CHECK(ScratchSpaceRead(4, 0, GRF, 4, cSSIPEuRegisters[1][1], false));
    SR_CHECK(ScratchSpaceRead(4, 0, GRF, 6, cSSIPEuRegisters[1][1] + 2 * r, false));
    SR_CHECK(DisableExceptions());
    return ReturnToFixedFunctionThread();
}

// Loads a three-register record: g4 and g5 from offset, g6 from offset + 64, past two 32-byte
// registers. The closing copy to null reads g6, so execution continues only once the last message
// has delivered its data.
RETVAL CGen4SystemInstructionKernelProgram::ReadStackState(unsigned int offset)
{
    SR_CHECK(ScratchSpaceRead(4, 0, GRF, 4, offset, false));
    SR_CHECK(ScratchSpaceRead(2, 0, GRF, 6, offset + 64, false));
    return CopyOneRegisterToNull(GRF, 6, false);
}

// Stores g4-g6 in the layout ReadStackState expects. m1 carries first g4 and then g6, so the first
// message must be sent before the second copy.
RETVAL CGen4SystemInstructionKernelProgram::WriteStackState(unsigned int offset)
{
    SR_CHECK(CopyTwoRegisters(MRF, 1, GRF, 4));
    SR_CHECK(ScratchSpaceWrite(4, 0, offset, false));
    SR_CHECK(CopyOneRegister(MRF, 1, GRF, 6));
    return ScratchSpaceWrite(2, 0, offset + 64, false);
}

// Changes the record while it sits in g4-g6, and the final write makes the changes lasting. Code
// placed between the read and the write must preserve what those registers hold.
RETVAL CGen4SystemInstructionKernelProgram::StackOverflowBlock(GEN4_SIP_STACK_NAME s, unsigned int offset)
{
    SR_CHECK(ReadStackState(offset));
    SR_CHECK(IncrementSoftwareMaskStackRegister(s));
    // The depth is pushed only at a function boundary.
    SR_CHECK(IsException(m_pCapabilities->FunctionBoundaryMask, false));
    SR_CHECK(PredicatedJump(6, false));
    SR_CHECK(PushDepthOntoSoftwareDepthStack(s));
    SR_CHECK(ResetHardwareMaskStackDepth(0, s));
    SR_CHECK(ResetHardwareMaskStackFromOverflow(s));
    return WriteStackState(offset);
}

RETVAL CGen4SystemInstructionKernelProgram::StackUnderflowBlock(GEN4_SIP_STACK_NAME s, unsigned int offset)
{
    SR_CHECK(ReadStackState(offset));
    SR_CHECK(ResetHardwareMaskFromUnderflow(s));
    // At a function boundary the depth is popped and the refill skipped; otherwise the reverse.
    SR_CHECK(IsException(m_pCapabilities->FunctionBoundaryMask, false));
    SR_CHECK(PredicatedJump(11, false));
    SR_CHECK(PopDepthOffSoftwareDepthStack(s));
    // This method makes no new test here, so the jump relies on the flag as the pop leaves it.
    SR_CHECK(PredicatedJump(5, true));
    SR_CHECK(ResetHardwareMaskStackFromUnderflow(s));
    SR_CHECK(ResetSoftwareMaskStackFromUnderflow(s));
    return WriteStackState(offset);
}

// Each part checks the kind of exception and then each stack in turn, so an exception naming both
// stacks runs the if block and then the loop block. The blocks overwrite g4-g6 and m1-m2, so the
// caller must have saved them and m0 must still hold the header.
RETVAL CGen4SystemInstructionKernelProgram::HandleMaskStackOverflowUnderflow()
{
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    // m_RoutineIndex must agree with the fixed column number used by the Build method that embeds
    // this handler.
    const unsigned int ifState = cSSIPEuRegisters[12][m_RoutineIndex],
                       loopState = cSSIPEuRegisters[13][m_RoutineIndex];
    const uint32_t reasons = c.UnderflowMask | c.OverflowMask;
    // Overflow part; an underflow jumps to the underflow part.
    SR_CHECK(IsExceptionEqual(c.OverflowMask, reasons));
    SR_CHECK(PredicatedJump(54, false));
    SR_CHECK(IsException(c.IfStackMask, false));
    SR_CHECK(PredicatedJump(24, false));
    SR_CHECK(StackOverflowBlock(GEN4_SIP_STACK_IF, ifState));
    SR_CHECK(IsException(c.LoopStackMask, false));
    SR_CHECK(PredicatedJump(26, false));
    SR_CHECK(StackOverflowBlock(GEN4_SIP_STACK_LOOP, loopState));
    // Underflow part; an overflow jumps to the end.
    SR_CHECK(IsExceptionEqual(c.UnderflowMask, reasons));
    SR_CHECK(PredicatedJump(73, false));
    SR_CHECK(IsException(c.IfStackMask, false));
    SR_CHECK(PredicatedJump(33, false));
    SR_CHECK(StackUnderflowBlock(GEN4_SIP_STACK_IF, ifState));
    SR_CHECK(IsException(c.LoopStackMask, false));
    SR_CHECK(PredicatedJump(36, false));
    return StackUnderflowBlock(GEN4_SIP_STACK_LOOP, loopState);
}

// m1-m15 are stored at their register number times r from the thread's base, which lets the
// restore read them back in different groups from those they were saved in.
RETVAL CGen4SystemInstructionKernelProgram::BuildDebug()
{
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    const uint32_t r = c.GrfRegisterSize, size = cSIPScratchSizeInBytes[0];
    SR_CHECK(Nop());
    SR_CHECK(DisableAccumulator());
    SR_CHECK(EnableSingleProgramFlow());
    SR_CHECK(CalculateEuThreadIDOffset(size));

    // MRF save; each header register is overwritten only after its own content went out.
    SR_CHECK(CopyOneRegister(MRF, 0, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(8, 0, r, false));
    // Slot 0 receives r0 by way of m1, which is free now that its own content has been stored.
    SR_CHECK(CopyOneRegister(MRF, 1, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(2, 0, 0, false));
    // With h = 4, m4 is the header and m5-m8 go to 5 * r; with h = 8, m8 is the header and m9-m12
    // go to 9 * r.
    for (unsigned int h = 4; h <= 8; h += 4)
    {
        SR_CHECK(CopyOneRegister(MRF, h, GRF, 0));
        SR_CHECK(ScratchSpaceWrite(8, h, r * (h + 1), false));
    }
    SR_CHECK(CopyOneRegister(MRF, 12, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(4, 12, 13 * r, false));
    SR_CHECK(CopyOneRegister(MRF, 14, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(2, 14, 15 * r, false));

    // Architecture registers through m1.
    SR_CHECK(CopyArchRegisterToMrf(1, kArfAccumulator, 0));
    SR_CHECK(CopyArchRegisterToMrf(2, kArfAccumulator, 1));
    SR_CHECK(ScratchSpaceWrite(4, 0, cSSIPEuRegisters[11][0], false));
    // Each pair is a register and its row in cSSIPEuRegisters, which gives the slot. Of these, the
    // address register and the flag are read back below.
    static const uint32_t saved[9][2] = {
        {kArfAddress, 2},        {kArfControl, 8},       {kArfFlag, 3},  {kArfMask, 4}, {kArfMaskStack, 5},
        {kArfMaskStackDepth, 6}, {kArfNotification, 10}, {kArfState, 7}, {kArfIp, 9},
    };
    for (const auto& item : saved)
    {
        SR_CHECK(CopyArchRegisterToMrf(1, item[0], 0));
        SR_CHECK(ScratchSpaceWrite(2, 0, cSSIPEuRegisters[item[1]][0], false));
    }

    // GRF save, four registers a message.
    SR_CHECK(IncrementByteOffset(int(cSSIPEuRegisters[1][0])));
    for (unsigned int b = 0; b < c.GrfCount; b += 4)
    {
        SR_CHECK(CopyTwoRegisters(MRF, 1, GRF, b));
        SR_CHECK(CopyTwoRegisters(MRF, 3, GRF, b + 2));
        // The offset is 0 because the running byte offset selects the slot. It moves 128 bytes per
        // message, so g4-g7 land 128 bytes above g0-g3.
        SR_CHECK(ScratchSpaceWrite(8, 0, 0, true));
        SR_CHECK(IncrementByteOffset(128));
    }

    // The save loop has advanced the byte offset, so the thread's base is computed again before
    // the handler addresses its records from it.
    SR_CHECK(CalculateEuThreadIDOffset(size));
    SR_CHECK(IsException(c.IfStackMask | c.LoopStackMask, false));
    SR_CHECK(PredicatedJump(kHandlerLength, false));
    SR_CHECK(HandleMaskStackOverflowUnderflow());

    SR_CHECK(FlushRenderCache());
    SR_CHECK(CopyOneRegisterToNull(GRF, 4, false));
    // Wait for a notification unless exceptions are enabled in cr0.1.
    SR_CHECK(IsException(c.ExceptionBaseMask, true));
    SR_CHECK(PredicatedJump(1, true));
    SR_CHECK(Wait());

    // MRF restore through g4-g7.
    SR_CHECK(CalculateEuThreadIDOffset(size));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, r, false));
    SR_CHECK(CopyTwoRegisters(MRF, 1, GRF, 4));
    SR_CHECK(CopyTwoRegisters(MRF, 3, GRF, 6));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, 5 * r, false));
    SR_CHECK(CopyTwoRegisters(MRF, 5, GRF, 4));
    SR_CHECK(CopyTwoRegisters(MRF, 7, GRF, 6));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, 9 * r, false));
    SR_CHECK(CopyTwoRegisters(MRF, 9, GRF, 4));
    SR_CHECK(CopyOneRegister(MRF, 11, GRF, 6));
    // m12 went out as the last register of the message at 9 * r, so it lies at 12 * r, directly
    // before m13, and one read covers m12-m15.
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, 12 * r, false));
    SR_CHECK(CopyTwoRegisters(MRF, 12, GRF, 4));
    SR_CHECK(CopyTwoRegisters(MRF, 14, GRF, 6));

    // GRF restore from g8 up, four registers a round, as many as the thread has.
    SR_CHECK(InitializeLoopCounter(true, 0));
    // The first eight registers are skipped because g4-g7 still have to carry the address register
    // and the flag.
    SR_CHECK(IncrementByteOffset(int(cSSIPEuRegisters[1][0] + 8 * r)));
    SR_CHECK(Do(8 * r));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, 0, true));
    SR_CHECK(IncrementIndexedRegisters(128));
    SR_CHECK(IncrementByteOffset(128));
    SR_CHECK(While(-10));

    SR_CHECK(CalculateEuThreadIDOffset(size));
    SR_CHECK(ScratchSpaceRead(2, 0, GRF, 4, cSSIPEuRegisters[2][0], false));
    SR_CHECK(CopyGrfToArchRegister(4, kArfAddress, 0));
    SR_CHECK(ScratchSpaceRead(2, 0, GRF, 4, cSSIPEuRegisters[3][0], false));
    SR_CHECK(CopyGrfToArchRegister(4, kArfFlag, 0));
    // g4 has finished carrying other values, so g4-g7 can take their own contents, 4 * r into the
    // GRF area. g0-g3 follow last.
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, 4 * r + cSSIPEuRegisters[1][0], false));
    SR_CHECK(CopyOneRegisterToNull(GRF, 7, false));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 0, cSSIPEuRegisters[1][0], false));
    SR_CHECK(CopyOneRegisterToNull(GRF, 3, false));

    SR_CHECK(DisableSingleProgramFlow());
    SR_CHECK(DisableExceptions());
    return ReturnToFixedFunctionThread();
}

} // namespace GHAL3D
