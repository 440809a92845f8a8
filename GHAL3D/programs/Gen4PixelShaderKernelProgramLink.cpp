// Linking the pixel kernels into the program stream, the binding-table count and the scratch size.
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

void CGen4PixelShaderCompiledProgram::SetBindingTableEntryCount()
{
    m_BindingTableEntryCount = PixelBindingTableEntryCount(m_pShader, GetSystemThreadBindingTableEntryCount());
}

// Turns the scratch register counts of the three widths into one per-thread size, so the kernels
// must be compiled before it runs. With workaround (12, 4) set the byte count is stored unrounded;
// otherwise it is rounded, except that zero stays zero.
void CGen4PixelShaderCompiledProgram::SetPerThreadScratchSpaceSize()
{
    const uint32_t bytes = PixelScratchBytes(m_ScratchRegisters, 3, WorkaroundSet(12, 4));
    m_PerThreadScratchSpaceSize = WorkaroundSet(12, 4) || bytes == 0 ? bytes : AlignPerThreadScratchSpaceSize(bytes);
}

RETVAL CGen4PixelShaderCompiledProgram::AppendWidth(unsigned int width, uint32_t size)
{
    m_Sizes[width] = size;
    return AppendPaddedKernel(*this, m_pStreams[width], size);
}

// Writes the two-entry table only when the 16-pixel kernel has an 8- or 32-pixel kernel beside it.
// It must run before any kernel is appended, because the jumps count forward from the start of the
// stream.
RETVAL CGen4_0PixelShaderKernelProgram::InsertJumpTable()
{
    const bool has8 = m_bCompiled[kSIMD8], has16 = m_bCompiled[kSIMD16], has32 = m_bCompiled[kSIMD32];
    if (!has16 || !(has8 || has32))
    {
        return RETVAL_SUCCESS;
    }
    using namespace KernelLibraryInstructions;
    const uint32_t n16 = m_pStreams[kSIMD16]->GetTotal() / 16;
    const uint32_t n32 = has32 ? m_pStreams[kSIMD32]->GetTotal() / 16 : 0;
    const auto nop = [] {
        SEUInstruction instruction = ScalarInstruction(EU_OPCODE_NOP);
        instruction.Set(EUField::MaskControl, EU_MASK_CONTROL_NORMAL);
        instruction.DW[3] = 0;
        return instruction;
    };
    // Distances count instructions from the one after the jump. With n16 = 40 and n32 = 60, entry
    // 0 skips 60 + 1 + 40 = 101 and lands on 102, the 8-pixel kernel; the 1 is entry 1. Entry 1
    // skips 40 and lands on 42, the 32-pixel kernel. A missing width gets a NOP, which keeps the
    // table two instructions long.
    const SEUInstruction entries[2] = {
        has8 ? InstructionPointerStep(EU_OPCODE_JMPI, (has32 ? n32 + 1 : 1) + n16) : nop(),
        has32 ? InstructionPointerStep(EU_OPCODE_JMPI, n16) : nop(),
    };
    RETVAL result = RETVAL_SUCCESS;
    for (const SEUInstruction& entry : entries)
    {
        if (Succeeded(result))
        {
            result = AddInstruction(&entry, EU_INSTRUCTION_SIZE);
        }
    }
    return result;
}

RETVAL CGen4_0PixelShaderKernelProgram::Link()
{
    RETVAL result = InsertJumpTable();
    // This order must match the distances in InsertJumpTable, which assume 16, then 32, then 8.
    const unsigned int order[3] = {kSIMD16, kSIMD32, kSIMD8};
    for (unsigned int width : order)
    {
        if (Succeeded(result) && m_bCompiled[width])
        {
            // One register count serves the whole program, so it is the largest of the compiled
            // widths.
            m_GRFRegisterCount = m_RegisterCounts[width] > m_GRFRegisterCount ? m_RegisterCounts[width]
                                                                             : m_GRFRegisterCount;
            result = AppendWidth(width, m_pStreams[width]->GetTotal());
        }
    }
    // The 16-pixel kernel follows the jump table: its offset is that of the table's end.
    m_ProgramOffsets[kSIMD8] = 0;
    m_ProgramOffsets[kSIMD16] = m_Sizes[kSIMD8];
    m_ProgramOffsets[kSIMD32] = m_Sizes[kSIMD8] + m_Sizes[kSIMD16];
    if (Succeeded(result))
    {
        SetBindingTableEntryCount();
        SetPerThreadScratchSpaceSize();
    }
    DestroyWidthStreams();
    return result;
}

RETVAL CGen5_75PixelShaderKernelProgram::Link()
{
    RETVAL result = RETVAL_SUCCESS;
    const uint32_t alignment = m_pCapabilities->KernelAlignment;
    for (unsigned int width = 0; width < 3 && Succeeded(result); ++width)
    {
        if (!m_bCompiled[width])
        {
            continue;
        }
        uint32_t size = m_pStreams[width]->GetTotal();
        if (alignment != 0)
        {
            // Rounds up to a whole number of alignment units: 1000 bytes at an alignment of 64
            // become 1024. The zero test above avoids a division by zero.
            size = (size + alignment - 1) / alignment * alignment;
        }
        result = AppendWidth(width, size);
    }
    // The sizes include the padding, so each sum is where that width's kernel starts. A width that
    // was not compiled adds its size of zero.
    m_ProgramOffsets[kSIMD8] = 0;
    m_ProgramOffsets[kSIMD16] = m_Sizes[kSIMD8];
    m_ProgramOffsets[kSIMD32] = m_Sizes[kSIMD8] + m_Sizes[kSIMD16];
    if (Succeeded(result))
    {
        SetBindingTableEntryCount();
        SetPerThreadScratchSpaceSize();
    }
    DestroyWidthStreams();
    return result;
}

} // namespace GHAL3D
