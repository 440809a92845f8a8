// Linking the pixel kernels into the program stream, the binding-table count and the scratch size.
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

constexpr unsigned int kUsageColor = 12;

uint32_t Extent(const CShaderDecl* decl)
{
    return decl != nullptr && decl->HasDeclarations() ? decl->GetHighest() + 1 : 0;
}

} // namespace

void CGen4PixelShaderCompiledProgram::SetBindingTableEntryCount()
{
    uint32_t targets = 0;
    const CShaderOutputDecl* outputs = m_pShader->GetOutputDeclarations();
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        bool color = false;
        for (unsigned int c = 0; c < 4; ++c)
        {
            color = color || record.GetUsage(c) == kUsageColor;
        }
        targets += color ? 1 : 0;
    }
    m_BindingTableEntryCount = Extent(m_pShader->GetResourceDeclarations()) +
                               Extent(m_pShader->GetConstantBufferDeclarations()) + (targets != 0 ? targets : 1) +
                               GetSystemThreadBindingTableEntryCount();
}

void CGen4PixelShaderCompiledProgram::SetPerThreadScratchSpaceSize()
{
    uint32_t most = 0;
    for (uint32_t scratch : m_ScratchRegisters)
    {
        most = scratch > most ? scratch : most;
    }
    if (most == 0)
    {
        m_PerThreadScratchSpaceSize = 0;
        return;
    }
    const uint64_t bytes = uint64_t(32) * most;
    if (WorkaroundSet(12, 4))
    {
        const uint64_t size = (bytes + 1023) / 1024 * 1024;
        m_PerThreadScratchSpaceSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
        return;
    }
    m_PerThreadScratchSpaceSize = AlignPerThreadScratchSpaceSize(bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes));
}

RETVAL CGen4PixelShaderCompiledProgram::AppendWidth(unsigned int width, uint32_t size)
{
    kSTD::CStream<CAllocator>* stream = m_pStreams[width];
    const uint32_t bytes = stream != nullptr ? stream->GetTotal() : 0;
    m_Sizes[width] = size;
    RETVAL result = RETVAL_SUCCESS;
    if (bytes != 0)
    {
        const unsigned char* code = stream->GetLinearAddress();
        result = code != nullptr ? AddInstruction(code, bytes) : RETVAL_OUT_OF_MEMORY;
    }
    static const unsigned char kZeros[64] = {};
    for (uint32_t done = bytes; Succeeded(result) && done < size;)
    {
        const uint32_t step = size - done < sizeof(kZeros) ? size - done : uint32_t(sizeof(kZeros));
        result = AddInstruction(kZeros, step);
        done += step;
    }
    return result;
}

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
    const unsigned int order[3] = {kSIMD16, kSIMD32, kSIMD8};
    for (unsigned int width : order)
    {
        if (Succeeded(result) && m_bCompiled[width])
        {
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
            size = (size + alignment - 1) / alignment * alignment;
        }
        result = AppendWidth(width, size);
    }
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
