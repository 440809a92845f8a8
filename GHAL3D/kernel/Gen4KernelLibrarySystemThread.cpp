// CGen4KernelLibrary system-routine invocations (generations 4.0 to 5.75): the instruction pair that
// raises the mask-stack exception with its reason bits, the six named forms, and the repair blocks
// that pop the if levels a break or cont leaves beyond the hardware segment.
#include "GHAL3D/kernel/Gen4KernelLibrary.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kRegisterIp = 0xA0;
constexpr uint32_t kRegisterMaskStack = 0x50;
constexpr uint32_t kRegisterControl = 0x80;

// A one-channel Align1 instruction without channel mask.
SEUInstruction ScalarInstruction(uint32_t opcode)
{
    SEUInstruction instruction = g_cInitEUInstruction_Align1;
    instruction.Set(EUField::Opcode, opcode);
    instruction.Set(EUField::ExecSize, 0);
    instruction.Set(EUField::MaskControl, EU_MASK_CONTROL_NOMASK);
    return instruction;
}

// Destination with horizontal stride 1; the sub-register in bytes.
void SetDestination(SEUInstruction& instruction, uint32_t file, uint32_t reg, uint32_t byteSubReg,
                    uint32_t type)
{
    instruction.Set(EUField::DstRegFile, file);
    instruction.Set(EUField::DstType, type);
    instruction.Set(EUField::DstRegNum, reg);
    instruction.Set(EUField::DstSubReg, byteSubReg);
    instruction.Set(EUField::DstHorzStride, 1);
}

// Source 0 as a scalar <0;1,0>; the sub-register in bytes.
void SetScalarSource0(SEUInstruction& instruction, uint32_t file, uint32_t reg, uint32_t byteSubReg,
                      uint32_t type)
{
    instruction.Set(EUField::Src0RegFile, file);
    instruction.Set(EUField::Src0Type, type);
    instruction.Set(EUField::SrcField(0, EUField::Src::RegNum), reg);
    instruction.Set(EUField::SrcField(0, EUField::Src::SubReg), byteSubReg);
    instruction.Set(EUField::SrcField(0, EUField::Src::VertStride), 0);
    instruction.Set(EUField::SrcField(0, EUField::Src::Width), 0);
    instruction.Set(EUField::SrcField(0, EUField::Src::HorzStride), 0);
}

// An immediate in the last dword, as source 0 or source 1.
void SetImmediate(SEUInstruction& instruction, unsigned source, uint32_t type, uint32_t value)
{
    instruction.Set(source == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    instruction.Set(source == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    instruction.DW[3] = value;
}

// or (1) dst dst imm {NoMask}.
SEUInstruction OrScalar(uint32_t file, uint32_t reg, uint32_t byteSubReg, uint32_t value)
{
    SEUInstruction instruction = ScalarInstruction(EU_OPCODE_OR);
    SetDestination(instruction, file, reg, byteSubReg, EU_REGISTER_TYPE_UD);
    SetScalarSource0(instruction, file, reg, byteSubReg, EU_REGISTER_TYPE_UD);
    SetImmediate(instruction, 1, EU_REGISTER_TYPE_UD, value);
    return instruction;
}

} // namespace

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
    m_bNeedsSystemThread = true;
    const uint32_t exception = m_KernelCaps.ExceptionBaseMask;
    // Reason bits into r0.6, then the exception bit into cr0.1.
    const SEUInstruction reason = OrScalar(EU_REGISTER_FILE_GRF, 0, 24, mask & ~exception);
    RETVAL result = AddInstruction(&reason, size);
    if (Succeeded(result))
    {
        const SEUInstruction raise = OrScalar(EU_REGISTER_FILE_ARF, kRegisterControl, 4, mask & exception);
        result = AddInstruction(&raise, size);
    }
    if (Succeeded(result) && IsWorkaroundSet(15, 7))
    {
        SEUInstruction nop = g_cInitEUInstruction_Align1;
        SetDestination(nop, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_UD);
        SetImmediate(nop, 0, EU_REGISTER_TYPE_UD, 0);
        result = AddInstruction(&nop, size);
    }
    return result;
}

RETVAL CGen4KernelLibrary::AddIStackOverflow(unsigned int size, bool functionBoundary)
{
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
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    pending = false;
    repairs.Delete();
    const bool outer = m_bAppendingRepair;
    m_bAppendingRepair = true;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        result = AppendRepairBlock(uint32_t(taken.GetElement(k) >> 32) & 0xFFFFu);
    }
    m_bAppendingRepair = outer;
    return result;
}

RETVAL CGen4KernelLibrary::AppendRepairBlock(uint32_t extraLevels)
{
    // add (1) ip ip 16*n:d skips the block on the fall-through path; breaks land past it.
    const uint32_t first = m_InstructionCount;
    SEUInstruction skip = ScalarInstruction(EU_OPCODE_ADD);
    SetDestination(skip, EU_REGISTER_FILE_ARF, kRegisterIp, 0, EU_REGISTER_TYPE_D);
    SetScalarSource0(skip, EU_REGISTER_FILE_ARF, kRegisterIp, 0, EU_REGISTER_TYPE_D);
    SetImmediate(skip, 1, EU_REGISTER_TYPE_D, 0);
    RETVAL result = AddInstruction(&skip, EU_INSTRUCTION_SIZE);
    if (Succeeded(result))
    {
        result = AddIStackUnderflow(EU_INSTRUCTION_SIZE, false);
    }
    const uint32_t granule = m_KernelCaps.MaskStackGranule;
    for (uint32_t left = extraLevels; left != 0 && Succeeded(result);)
    {
        const uint32_t chunk = granule != 0 && left > granule ? granule : left;
        SEUInstruction pop = ScalarInstruction(EU_OPCODE_POP);
        SetDestination(pop, EU_REGISTER_FILE_ARF, kRegisterMaskStack, 0, EU_REGISTER_TYPE_UD);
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
        SEUInstruction* placeholder = FindInstruction(first);
        if (placeholder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        placeholder->DW[3] = EU_INSTRUCTION_SIZE * (m_InstructionCount - first);
    }
    return result;
}

} // namespace GHAL3D
