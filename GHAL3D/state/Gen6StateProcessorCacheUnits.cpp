// CGen6StateProcessorCache: the kernel fields of the vertex, geometry and windower unit states, worked
// out from the bound kernel programs: kernel pointers, binding-table counts, scratch sizes, URB payload
// registers and read locations, and the windower's dispatch widths and kernel slots.
#include "GHAL3D/state/Gen6StateProcessorCache.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include <algorithm>
#include <cstring>

namespace GHAL3D
{

// Fills three records of hardware unit fields, one method per stage, from the programs held in the
// kernel cache entries. Each method takes the state context, the stage's cache entry and the stage
// summary, then either copies the program's properties into its record or resets fields for an
// absent stage. The methods don't depend on each other and share no record. The pixel method does
// the most: it also decides which dispatch widths survive the sample count and places each
// surviving kernel in its slot.
const uint32_t CGen6StateProcessorCache::g_cConvertPositionXYOffset[3] = {0, 2, 3};

namespace
{

// The maximum first, the minimum last.
uint32_t Clamp(uint32_t value, uint32_t least, uint32_t greatest)
{
    // With crossed bounds the lower bound wins: value 5, least 4 and greatest 2 gives min 2, then
    // max 4.
    return std::max(std::min(value, greatest), least);
}

uint32_t ConvertPosition(uint32_t value)
{
    // Input 1 becomes 2 and input 2 becomes 3; the bound check keeps larger values out of the
    // table and turns them into 0.
    return value < 3 ? CGen6StateProcessorCache::g_cConvertPositionXYOffset[value] : 0;
}

} // namespace

RETVAL CGen6StateProcessorCache::GetVertexShaderKernelState()
{
    const SGen6StateProcessorContext* c = Context();
    const CGen6VertexShaderKernelProgramCacheData* entry = GetVertexShaderEntry();
    SGen6StageKernelFields& f = m_VertexFields;
    if (c != nullptr && c->Gen6.StageSummary.VertexShaderBound != 0 && entry != nullptr)
    {
        const CGen6KernelProgram* program = entry->GetKernelProgram();
        if (program == nullptr)
        {
            return RETVAL_SUCCESS;
        }
        f.KernelPointer = BlockAddress(entry);
        f.SingleProgramFlow = program->GetSingleProgramFlow();
        f.BindingTableEntryCount = program->GetBindingTableEntryCount();
        f.ScratchSpacePerThread = program->GetPerThreadScratchSpaceSize();
        f.URBPayloadStartRegister = program->GetURBPayloadStartRegister();
        // The offset and length come from the program but are held within the capability limits,
        // so an out-of-range program value can't reach the unit state.
        f.URBReadOffset = Clamp(program->GetURBEntryReadOffset(), Caps(G6HDL::HWCAPS_VS_URB_READ_OFFSET_MIN),
                                Caps(G6HDL::HWCAPS_VS_URB_READ_OFFSET_MAX));
        f.URBReadLength = Clamp(program->GetURBEntryReadLength(), Caps(G6HDL::HWCAPS_VS_URB_READ_LENGTH_MIN),
                                Caps(G6HDL::HWCAPS_VS_URB_READ_LENGTH_MAX));
        return RETVAL_SUCCESS;
    }
    f.KernelPointer = 0;
    f.BindingTableEntryCount = 0;
    f.ScratchSpacePerThread = 0;
    f.URBPayloadStartRegister = 0;
    f.URBReadOffset = 0;
    // Unlike the other fields reset here, the read length falls back to 1, not 0.
    f.URBReadLength = 1;
    return RETVAL_SUCCESS;
}

RETVAL CGen6StateProcessorCache::GetGeometryShaderKernelState()
{
    const SGen6StateProcessorContext* c = Context();
    const CGen6GeometryShaderKernelProgramCacheData* entry = GetGeometryShaderEntry();
    SGen6StageKernelFields& f = m_GeometryFields;
    if (c != nullptr && c->Gen6.StageSummary.GeometryStageNeeded != 0 && entry != nullptr)
    {
        const CGen6GeometryShaderKernelProgram* program = entry->GetProgram();
        if (program == nullptr)
        {
            // Failure is returned before the first write, so the geometry fields keep what they
            // held.
            return RETVAL_FAILURE;
        }
        f.SingleProgramFlow = program->GetSingleProgramFlow();
        f.BindingTableEntryCount = program->GetBindingTableEntryCount();
        f.ScratchSpacePerThread = program->GetPerThreadScratchSpaceSize();
        f.URBPayloadStartRegister = program->GetURBPayloadStartRegister();
        f.ReorderEnable = program->GetReorderEnable();
        f.DiscardAdjacencyEnable = program->GetDiscardAdjacency();
        f.SVBIPayloadEnable = program->GetSVBIPayloadEnable();
        return RETVAL_SUCCESS;
    }
    std::memset(&f, 0, sizeof(f));
    // Must follow the memset, which would otherwise clear the read length to 0.
    f.URBReadLength = 1;
    return RETVAL_SUCCESS;
}

RETVAL CGen6StateProcessorCache::GetPixelShaderKernelState()
{
    const SGen6StateProcessorContext* c = Context();
    const CGen6PixelShaderKernelProgramCacheData* entry = GetPixelShaderEntry();
    SGen6WindowerKernelFields& f = m_WindowerFields;
    if (c == nullptr || c->Gen6.StageSummary.PixelShaderBound == 0 || entry == nullptr)
    {
        // Clearing the whole record also turns off all three dispatch widths and empties the
        // kernel slots.
        std::memset(&f, 0, sizeof(f));
        return RETVAL_SUCCESS;
    }
    const CGen6PixelShaderKernelProgram* program = entry->GetProgram();
    if (program == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The kernels for the different widths share one cache block, so each pointer below is this
    // base plus that width's program offset.
    const uint64_t base = BlockAddress(entry);
    f.BindingTableEntryCount = program->GetBindingTableEntryCount();
    f.ScratchSpacePerThread = program->GetPerThreadScratchSpaceSize();
    f.ComputesDepth = program->ComputesDepth();
    f.UsesSourceDepth = program->UsesSourceDepth();
    f.SingleProgramFlow = program->GetSingleProgramFlow();
    f.UsesSourceW = program->UsesSourceW();
    f.PositionXYOffset = ConvertPosition(program->GetPositionXYOffset());
    f.PositionZWInterpolationMode = ConvertPosition(program->GetPositionZWInterpolationMode());
    // Slots 0-2 hold the perspective modes and 3-5 the non-perspective ones, each in the order
    // pixel location, centroid, sample.
    f.BarycentricModes[0] = program->RequiresBarycentricPerspectivePixelLocation();
    f.BarycentricModes[1] = program->RequiresBarycentricPerspectiveCentroid();
    f.BarycentricModes[2] = program->RequiresBarycentricPerspectiveSample();
    f.BarycentricModes[3] = program->RequiresBarycentricNonPerspectivePixelLocation();
    f.BarycentricModes[4] = program->RequiresBarycentricNonPerspectiveCentroid();
    f.BarycentricModes[5] = program->RequiresBarycentricNonPerspectiveSample();
    f.OMaskPresent = program->HasOMaskOutput();

    // A primitive ID no vertex element supplies comes from the constant source; no other attribute does.
    std::memset(f.AttributeConstantSource, 0, sizeof(f.AttributeConstantSource));
    // Both arrays are cleared on each call because the branch below writes at most one attribute;
    // an override from the previous program would otherwise remain.
    std::memset(f.AttributeComponentOverrides, 0, sizeof(f.AttributeComponentOverrides));
    if (program->HasPrimitiveIdInput())
    {
        bool supplied = false;
        // HighestVertexElement is an inclusive index, so slot 0 is examined even when it is 0; the
        // second test keeps the walk inside the array.
        for (uint32_t i = 0; i <= c->Api.HighestVertexElement && i < kVertexElementSlotCount; ++i)
        {
            supplied = supplied || ((c->Api.VertexElements[i].Valid & 1u) != 0 && c->Api.VertexElements[i].Usage == 26);
        }
        const uint32_t attribute = program->GetPrimitiveIdAttributeNumber();
        // The attribute number comes from the program and indexes two fixed arrays, so it is
        // checked against their size first.
        if (!supplied && attribute < SGen6WindowerKernelFields::kAttributes)
        {
            f.AttributeConstantSource[attribute] = 3;
            f.AttributeComponentOverrides[attribute] = 0xFu;
        }
    }

    const CGen6PrivateStateProcessor* processor = Processor();
    const CContext* context = processor != nullptr ? processor->GetContext() : nullptr;
    const bool workaround = context != nullptr && IsWorkaroundSet(context->GetClient(), 22, 3);
    const uint32_t samples = c->Gen6.SampleCount;
    // For example, 4 samples with a program that isn't per-sample give mode 1; a per-sample
    // program, a single sample or the workaround gives mode 0.
    const uint32_t mode = !workaround && samples != 1 && !program->IsPerSample() ? 1 : 0;
    f.MultisampleDispatchMode = mode;

    bool d8 = program->CompiledFor8PixelDispatch();
    bool d16 = program->CompiledFor16PixelDispatch();
    bool d32 = program->CompiledFor32PixelDispatch();
    // With several samples in mode 0, the 8- and 16-pixel kernels aren't enabled together; the
    // 16-pixel one stays.
    if (mode == 0 && samples > 1 && d8 && d16)
    {
        d8 = false;
    }
    // In mode 1 with several samples, a program that computes depth gives up its 16- and 32-pixel
    // kernels. The mode tests make this step and the previous one exclusive.
    if (program->ComputesDepth() && mode == 1 && samples > 1 && (d16 || d32))
    {
        d16 = false;
        d32 = false;
    }
    // The branches below write only the slots they use, so the others must start at zero.
    std::memset(f.KernelPointers, 0, sizeof(f.KernelPointers));
    std::memset(f.URBPayloadStartRegisters, 0, sizeof(f.URBPayloadStartRegisters));
    // A lone kernel goes in slot 0 whatever its width. In combinations the slots are fixed: 8
    // pixels in 0, 32 in 1, 16 in 2. So 8 with 16 fills slots 0 and 2, while 16 with 32 fills 1
    // and 2 and leaves 0 empty.
    if (!d8 && !d16)
    {
        f.KernelPointers[0] = base + program->GetSIMD32ProgramOffset();
        f.URBPayloadStartRegisters[0] = program->GetSIMD32URBPayloadStartRegister();
    }
    else if (!d32 && !d8)
    {
        f.KernelPointers[0] = base + program->GetSIMD16ProgramOffset();
        f.URBPayloadStartRegisters[0] = program->GetSIMD16URBPayloadStartRegister();
    }
    else
    {
        if (d8)
        {
            f.KernelPointers[0] = base + program->GetSIMD8ProgramOffset();
            f.URBPayloadStartRegisters[0] = program->GetSIMD8URBPayloadStartRegister();
        }
        if (d32)
        {
            f.KernelPointers[1] = base + program->GetSIMD32ProgramOffset();
            f.URBPayloadStartRegisters[1] = program->GetSIMD32URBPayloadStartRegister();
        }
        if (d16)
        {
            f.KernelPointers[2] = base + program->GetSIMD16ProgramOffset();
            f.URBPayloadStartRegisters[2] = program->GetSIMD16URBPayloadStartRegister();
        }
    }
    // Stored from the reduced flags, not from what the program was compiled for, so that they
    // agree with the slots filled above.
    f.Dispatch8 = d8;
    f.Dispatch16 = d16;
    f.Dispatch32 = d32;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
