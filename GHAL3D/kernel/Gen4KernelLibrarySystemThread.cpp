// CGen4KernelLibrary system-routine invocations (generations 4.0 to 5.75): the instruction pair that
// raises the mask-stack exception with its reason bits, the six named forms, and the repair blocks
// that pop the if levels a break or cont leaves beyond the hardware segment.
#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace KernelLibraryInstructions;

// Everything here reduces to one emitter that ORs reason bits into r0.6 and an exception bit into
// cr0.1. The six named forms only choose which capability masks to combine; the emitter splits
// them again by ExceptionBaseMask, so callers pass one word. It appends nothing on the Gen6 path
// or in single program flow, and so callers need not test for either. Break and cont repairs are
// queued elsewhere as 64-bit entries; the handler drains that list and builds one block per entry
// from the if-stack underflow form followed by pops.
RETVAL CGen4KernelLibrary::AddSystemThreadInvocation(unsigned int mask, unsigned int size)
{
    if (IsGen6Path())
    {
        return 0;
    }
    if (m_bSingleProgramFlow)
    {
        return RETVAL_SUCCESS;
    }
    // Set before anything is appended, so it stays true even when one of the appends below fails.
    m_bNeedsSystemThread = true;
    const uint32_t exception = m_KernelCaps.ExceptionBaseMask;
    // Reason bits into r0.6, then the exception bit into cr0.1.
    const SEUInstruction reason = OrScalar(EU_REGISTER_FILE_GRF, 0, 24, mask & ~exception);
    // Byte offset 24 is dword 6 of r0. The reason must be in place before the raise, because the
    // system routine can start as soon as cr0.1 is written.
    RETVAL result = AddInstruction(&reason, size);
    if (Succeeded(result))
    {
        const SEUInstruction raise = OrScalar(EU_REGISTER_FILE_ARF, kRegisterControl, 4, mask & exception);
        result = AddInstruction(&raise, size);
    }
    if (Succeeded(result) && IsWorkaroundSet(15, 7))
    {
        // With this workaround one more instruction follows the raise. It targets architecture
        // register 0, the null register, with an immediate zero, so it leaves no result behind.
        SEUInstruction nop = g_cInitEUInstruction_Align1;
        SetDestination(nop, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_UD);
        SetImmediate(nop, 0, EU_REGISTER_TYPE_UD, 0);
        result = AddInstruction(&nop, size);
    }
    return result;
}

RETVAL CGen4KernelLibrary::AddIStackOverflow(unsigned int size, bool functionBoundary)
{
    // With functionBoundary set, four masks are joined; the bits of ExceptionBaseMask go to cr0.1
    // and the remaining ones to r0.6. The other five forms differ only in the stack and direction
    // masks.
    const S3DKernelHardwareCapabilities& c = m_KernelCaps;
    return AddSystemThreadInvocation(c.IfStackMask | c.OverflowMask | c.ExceptionBaseMask |
                                         (functionBoundary ? c.FunctionBoundaryMask : 0u),
                                     size);
}

RETVAL CGen4KernelLibrary::AddIStackUnderflow(unsigned int size, bool functionBoundary)
{
    const S3DKernelHardwareCapabilities& c = m_KernelCaps;
    return AddSystemThreadInvocation(c.IfStackMask | c.UnderflowMask | c.ExceptionBaseMask |
                                         (functionBoundary ? c.FunctionBoundaryMask : 0u),
                                     size);
}

RETVAL CGen4KernelLibrary::AddLStackOverflow(unsigned int size, bool functionBoundary)
{
    const S3DKernelHardwareCapabilities& c = m_KernelCaps;
    return AddSystemThreadInvocation(c.LoopStackMask | c.OverflowMask | c.ExceptionBaseMask |
                                         (functionBoundary ? c.FunctionBoundaryMask : 0u),
                                     size);
}

RETVAL CGen4KernelLibrary::AddLStackUnderflow(unsigned int size, bool functionBoundary)
{
    const S3DKernelHardwareCapabilities& c = m_KernelCaps;
    return AddSystemThreadInvocation(c.LoopStackMask | c.UnderflowMask | c.ExceptionBaseMask |
                                         (functionBoundary ? c.FunctionBoundaryMask : 0u),
                                     size);
}

RETVAL CGen4KernelLibrary::AddILStackOverflow(unsigned int size, bool functionBoundary)
{
    // Both stack masks go into one reason word, so a single exception covers the if and the loop
    // stack together.
    const S3DKernelHardwareCapabilities& c = m_KernelCaps;
    return AddSystemThreadInvocation(c.LoopStackMask | c.IfStackMask | c.OverflowMask | c.ExceptionBaseMask |
                                         (functionBoundary ? c.FunctionBoundaryMask : 0u),
                                     size);
}

RETVAL CGen4KernelLibrary::AddILStackUnderflow(unsigned int size, bool functionBoundary)
{
    const S3DKernelHardwareCapabilities& c = m_KernelCaps;
    return AddSystemThreadInvocation(c.LoopStackMask | c.IfStackMask | c.UnderflowMask | c.ExceptionBaseMask |
                                         (functionBoundary ? c.FunctionBoundaryMask : 0u),
                                     size);
}

RETVAL CGen4KernelLibrary::HandleIStackUnderflowFromBreakContinue(bool& pending,
                                                                  CMaskStackRepairList& repairs)
{
    // The Gen6 path returns before touching the flag or the list, so both keep their contents.
    if (IsGen6Path())
    {
        return 0;
    }
    if (!pending)
    {
        return RETVAL_SUCCESS;
    }
    // The list is taken and the flag cleared first: every instruction of a block is appended through
    // AddInstruction, which would otherwise find the same repair pending again.
    const unsigned int count = repairs.GetUsedExtent();
    CMaskStackRepairList taken;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        if (!taken.SetElement(k, repairs.GetElement(k)))
        {
            // A failed copy ends this loop and also keeps the append loop from starting. The flag
            // and the list are still cleared below, so the repairs are dropped and the error is
            // returned.
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    pending = false;
    repairs.Delete();
    // The previous value is saved and put back rather than set to false, so a call made while a
    // repair is already being appended leaves the outer state intact.
    const bool outer = m_bAppendingRepair;
    m_bAppendingRepair = true;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        // The extra level count sits in bits 32 to 47 of an entry: 0x0000000300000010 gives 3. The
        // low half is not used here.
        result = AppendRepairBlock(uint32_t(taken.GetElement(k) >> 32) & 0xFFFFu);
    }
    m_bAppendingRepair = outer;
    return result;
}

RETVAL CGen4KernelLibrary::AppendRepairBlock(uint32_t extraLevels)
{
    // add (1) ip ip 16*n:d skips the block on the fall-through path; breaks land past it.
    const uint32_t first = m_InstructionCount;
    const SEUInstruction skip = InstructionPointerStep(EU_OPCODE_ADD, 0);
    RETVAL result = AddInstruction(&skip, EU_INSTRUCTION_SIZE);
    if (Succeeded(result))
    {
        // The underflow call comes before the pops so that the spilled segment is back in the
        // hardware stack when they run.
        result = AddIStackUnderflow(EU_INSTRUCTION_SIZE, false);
    }
    const uint32_t granule = m_KernelCaps.MaskStackGranule;
    for (uint32_t left = extraLevels; left != 0 && Succeeded(result);)
    {
        // Splits the levels into pops of at most one granule: 20 levels with a granule of 8 give
        // 8, 8 and 4. A granule of 0 means no splitting, and zero extra levels means no pop at
        // all.
        const uint32_t chunk = granule != 0 && left > granule ? granule : left;
        SEUInstruction pop = ScalarInstruction(EU_OPCODE_POP);
        SetDestination(pop, EU_REGISTER_FILE_ARF, kRegisterMaskStack, 0, EU_REGISTER_TYPE_UD);
        // The pop count goes into bits 16 to 19 of the immediate; a chunk of 4 gives 0x40000.
        SetImmediate(pop, 0, EU_REGISTER_TYPE_UD, (chunk & 15u) << 16);
        result = AddInstruction(&pop, EU_INSTRUCTION_SIZE);
        // One more segment comes back from memory after each pop while the stack is still spilled.
        if (Succeeded(result) && granule != 0 && m_IfDepth >= granule)
        {
            result = AddIStackUnderflow(EU_INSTRUCTION_SIZE, false);
        }
        left -= chunk;
    }
    if (Succeeded(result))
    {
        // AddInstruction was given a local copy, so the distance has to be patched into the
        // instruction held by the library.
        SEUInstruction* placeholder = FindInstruction(first);
        if (placeholder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // The distance counts the skip itself, since ip is that of the add. A skip plus the two
        // ORs of one underflow call is 3 instructions, so 48 bytes.
        placeholder->DW[3] = EU_INSTRUCTION_SIZE * (m_InstructionCount - first);
    }
    return result;
}

} // namespace GHAL3D
