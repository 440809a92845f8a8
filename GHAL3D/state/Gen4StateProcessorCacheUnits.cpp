// CGen4StateProcessorCache: what the units are given from their kernels: the constant-URB regions, the
// maximum thread counts the scratch budgets allow, the system routine with its scratch buffer, and the
// pixel facts of the windower unit.
#include "GHAL3D/state/Gen4StateProcessorCache.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCacheState.h"

namespace GHAL3D
{

namespace
{

// Derives what the fixed units must be told from the kernels already chosen for them, and hands
// the results to the private state processor. Constant regions are laid end to end, and thread
// counts come from dividing scratch budgets by what one thread needs. The system routine is looked
// up only after a stack overflow is flagged, and its scratch buffer is sized from that routine, so
// the routine has to come first. An absent cache entry is passed along as a null program with no
// constants and no scratch. The last methods answer whether pixels can be killed or given a new
// depth.
template <class Entry>
const CGen4KernelProgram* ProgramOf(const Entry* entry)
{
    return entry != nullptr ? entry->GetKernelProgram() : nullptr;
}

// A missing program yields 0, which ThreadsForScratch takes as no limit from scratch.
uint32_t ScratchOf(const CGen4KernelProgram* program)
{
    return program != nullptr ? program->GetPerThreadScratchSpaceSize() : 0;
}

// min(budget / s, maximum) raised to the minimum; the maximum when the kernel needs no scratch.
uint32_t ThreadsForScratch(uint32_t perThread, uint32_t budget, uint32_t maximum, uint32_t minimum)
{
    // Also keeps the division below from dividing by zero.
    if (perThread == 0)
    {
        return maximum;
    }
    // With a budget of 65536, a maximum of 24 and a minimum of 6, 2048 bytes per thread give 32,
    // cut to 24; 16384 bytes give 4, raised to 6. The minimum is applied last, so it wins over the
    // budget.
    uint32_t count = budget / perThread;
    count = count < maximum ? count : maximum;
    return count > minimum ? count : minimum;
}

} // namespace

// If any of the five section bits is dirty, the regions of all five units are rebuilt, because a
// start depends on the lengths before it. With none dirty the earlier regions stand.
RETVAL CGen4StateProcessorCache::GetConstantBufferRegions()
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* processor = Processor();
    const uint64_t sections = Bit64(B_UNIT + 17) | Bit64(B_UNIT + 18) | Bit64(B_UNIT + 19) | Bit64(B_UNIT + 20) |
                              Bit64(B_UNIT + 21);
    if (c == nullptr || processor == nullptr || (c->Sw.BindPipelineDirtyFlags & sections) == 0)
    {
        return RETVAL_SUCCESS;
    }
    // The order fixes both the layout of the regions and the indices 0 to 4 used by the setters
    // below.
    const CGen4KernelProgram* programs[GEN4_CACHE_UNIT_COUNT] = {
        ProgramOf(GetVertexShaderEntry()), ProgramOf(GetGeometryShaderEntry()), ProgramOf(GetClipperEntry()),
        ProgramOf(GetSetupEntry()),        ProgramOf(GetPixelShaderEntry()),
    };
    uint32_t start = 0;
    for (uint32_t unit = 0; unit < GEN4_CACHE_UNIT_COUNT; ++unit)
    {
        const uint32_t length = programs[unit] != nullptr ? programs[unit]->GetConstantURBEntryReadLength() : 0;
        // A unit without constants reports start 0 and takes no room. Lengths 4, 0, 2, 0, 3 give
        // starts 0, 0, 4, 0, 6.
        m_ConstantRegions[unit][0] = length != 0 ? start : 0;
        m_ConstantRegions[unit][1] = length;
        start += length;
    }
    processor->SetVertexShaderConstantURBEntryReadLocation(m_ConstantRegions[0][0], m_ConstantRegions[0][1]);
    processor->SetGeometryShaderConstantURBEntryReadLocation(m_ConstantRegions[1][0], m_ConstantRegions[1][1]);
    processor->SetClipperConstantURBEntryReadLocation(m_ConstantRegions[2][0], m_ConstantRegions[2][1]);
    processor->SetStripsFansConstantURBEntryReadLocation(m_ConstantRegions[3][0], m_ConstantRegions[3][1]);
    processor->SetWindowerConstantURBEntryReadLocation(m_ConstantRegions[4][0], m_ConstantRegions[4][1]);
    return RETVAL_SUCCESS;
}

// Sets the maximum thread count of the units whose kernel bits are dirty. The count is a reference
// into m_MaximumThreads, so the member and the value sent to the processor stay the same.
RETVAL CGen4StateProcessorCache::GetScratchSpaceSize()
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* processor = Processor();
    if (c == nullptr || processor == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    using namespace G4HDL;
    const uint64_t flags = c->Sw.BindPipelineDirtyFlags;
    const SGen4StageSummary& stages = c->Sw.StageSummary;
    const bool getup = c->Sw.HasGetupKernel != 0;
    auto dirty = [flags](GEN4_CACHE_UNIT unit) {
        // A unit owns three consecutive bits, of which the first two matter here: unit value 2
        // tests B_UNIT + 6 and B_UNIT + 7.
        return (flags & (Bit64(B_UNIT + 3 * unit) | Bit64(B_UNIT + 3 * unit + 1))) != 0;
    };

    if (dirty(GEN4_CACHE_UNIT_VS))
    {
        uint32_t& count = m_MaximumThreads[GEN4_CACHE_UNIT_VS];
        count = stages.VertexStageActive != 0
                    ? ThreadsForScratch(ScratchOf(ProgramOf(GetVertexShaderEntry())), Caps(HWCAPS_VS_SCRATCH_BUDGET),
                                        Caps(HWCAPS_VS_THREADS_MAX), Caps(HWCAPS_VS_THREADS_MIN))
                    : Caps(HWCAPS_VS_THREADS_MIN);
        processor->SetVertexShaderMaximumThreads(count);
    }
    if (dirty(GEN4_CACHE_UNIT_GS))
    {
        uint32_t& count = m_MaximumThreads[GEN4_CACHE_UNIT_GS];
        // The URB allocation is the upper limit for this unit. It is recorded even when the stage
        // is inactive or a getup kernel is in use, though the setter is then not called.
        const uint32_t allocated = c->Sw.UrbAllocations[GEN4_CACHE_UNIT_GS].Threads;
        count = allocated;
        if (stages.GeometryStageActive != 0 && !getup)
        {
            const uint32_t perThread = ScratchOf(ProgramOf(GetGeometryShaderEntry()));
            if (perThread != 0)
            {
                const uint32_t budget = Caps(HWCAPS_GS_SCRATCH_BUDGET) / perThread;
                const uint32_t granularity = Caps(HWCAPS_GS_THREAD_GRANULARITY);
                count = budget < allocated ? budget : allocated;
                if (granularity > 1)
                {
                    // Rounds down to a multiple of the granularity: 7 threads with granularity 2
                    // become 6. The minimum comes after this and is not rounded.
                    count -= count % granularity;
                }
                const uint32_t minimum = Caps(HWCAPS_GS_THREADS_MIN);
                count = count > minimum ? count : minimum;
            }
            processor->SetGeometryShaderMaximumThreads(count);
        }
    }
    if (dirty(GEN4_CACHE_UNIT_CLIP))
    {
        uint32_t& count = m_MaximumThreads[GEN4_CACHE_UNIT_CLIP];
        // Scratch plays no part here: a clipper kernel gets the threads its URB allocation allows.
        count = stages.ClipperKernelNeeded != 0 ? c->Sw.UrbAllocations[GEN4_CACHE_UNIT_CLIP].Threads
                                                : Caps(HWCAPS_CLIP_THREADS_NO_KERNEL);
        processor->SetClipperMaximumThreads(count);
    }
    if (dirty(GEN4_CACHE_UNIT_SF))
    {
        uint32_t& count = m_MaximumThreads[GEN4_CACHE_UNIT_SF];
        // A setup kernel runs with the maximum. Without one, the count is the minimum unless a
        // getup kernel is present; then the scratch of the geometry program held in the setup
        // entry decides.
        if (stages.SetupKernelNeeded != 0)
        {
            count = Caps(HWCAPS_SF_THREADS_MAX);
        }
        else if (!getup)
        {
            count = Caps(HWCAPS_SF_THREADS_MIN);
        }
        else
        {
            const CGen4SetupKernelProgramCacheData* setup = GetSetupEntry();
            const uint32_t perThread =
                ScratchOf(SetupGeometryShaderKernelProgram(setup != nullptr ? setup->GetProgram() : nullptr));
            count = ThreadsForScratch(perThread, Caps(HWCAPS_SF_WM_SCRATCH_BUDGET), Caps(HWCAPS_SF_THREADS_MAX),
                                      Caps(HWCAPS_SF_THREADS_MIN));
        }
        processor->SetStripsFansMaximumThreads(count);
    }
    if (dirty(GEN4_CACHE_UNIT_WM))
    {
        uint32_t& count = m_MaximumThreads[GEN4_CACHE_UNIT_WM];
        // Divides the same capability budget that the strips-and-fans unit uses, each unit against
        // the full figure.
        count = stages.PixelShaderBound != 0
                    ? ThreadsForScratch(ScratchOf(ProgramOf(GetPixelShaderEntry())), Caps(HWCAPS_SF_WM_SCRATCH_BUDGET),
                                        Caps(HWCAPS_WM_THREADS_MAX), Caps(HWCAPS_WM_THREADS_MIN))
                    : Caps(HWCAPS_WM_THREADS_MIN);
        processor->SetWindowerMaximumThreads(count);
    }
    return RETVAL_SUCCESS;
}

// System routine.

RETVAL CGen4StateProcessorCache::GetSystemInstructionState()
{
    const RETVAL result = GetSystemInstructionKernelProgram(m_SystemInstructionEntry);
    // Only the high 16 bits are compared, so the low half may vary. The memory is freed, but the
    // lookup is not repeated here; the caller receives the heap-full code.
    if ((result & 0xFFFF0000u) == RETVAL_CODE_HEAP_FULL)
    {
        FreeAllGeneralStateMemory();
    }
    return result;
}

RETVAL CGen4StateProcessorCache::GetSystemInstructionKernelProgram(HANDLE_TYPE& entry)
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* processor = Processor();
    if (c == nullptr || processor == nullptr || m_pSystemInstructionCache == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Every lookup sets the pointer again, and the setter marks its command, so a routine copied to a
    // new block is always sent with its new place.
    entry = nullptr;
    // Without a flagged overflow in any of the three stages no routine is needed: the pointer is
    // cleared and the call succeeds with a null entry.
    if (c->Sw.VertexShaderStackOverflow == 0 && c->Sw.GeometryShaderStackOverflow == 0 &&
        c->Sw.WindowerStackOverflow == 0)
    {
        m_SystemInstructionKey.Handle = 0;
        processor->SetSystemInstructionPointer(nullptr);
        return RETVAL_SUCCESS;
    }
    m_SystemInstructionKey.Handle = kGen4SystemRoutineMaskStack;
    const RETVAL result = m_pSystemInstructionCache->AllocateData(m_SystemInstructionKey, entry);
    if (Failed(result))
    {
        return result;
    }
    uint64_t address = 0;
    const CContext* context = processor->GetContext();
    const uint32_t model = context != nullptr ? static_cast<uint32_t>(context->GetDriverModel()) : 0;
    const CIndirectState* block =
        entry != nullptr ? static_cast<const CPublicStateCacheData*>(entry)->GetIndirectState() : nullptr;
    auto* manager = AsIndirectStateMemoryManager(m_pIndirectStateMemory);
    // Only driver models 1 and 3 get an address computed here. For other models, or without a
    // block, manager or heap, the setter receives 0.
    if ((model == 1 || model == 3) && block != nullptr && manager != nullptr)
    {
        const CIndirectStateHeap* heap = manager->GetHeap(static_cast<uint32_t>(block->m_StateType));
        // The address is the heap's base plus the block's offset, for example 0x10000 + 0x240 =
        // 0x10240. It is a GPU address carried in a pointer type, not one for the CPU to read
        // through.
        address = heap != nullptr ? heap->m_GpuAddress + block->m_Offset : 0;
    }
    processor->SetSystemInstructionPointer(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
    return result;
}

RETVAL CGen4StateProcessorCache::GetSystemInstructionResource(HANDLE_TYPE& buffer)
{
    // The output, the size and the entry are reset first, so an early return leaves nothing from a
    // previous routine behind.
    buffer = nullptr;
    m_ResourceKey.Size = 0;
    m_SystemInstructionScratchEntry = nullptr;
    const CGen4SystemInstructionKernelProgramCacheData* routine = GetSystemInstructionEntry();
    const CGen4PrivateStateProcessor* processor = Processor();
    if (routine == nullptr || processor == nullptr || m_pResourceCache == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const S3DKernelHardwareCapabilities& caps = processor->GetHardwareCaps().Kernel;
    const uint32_t eus = caps.EuCount;
    const uint32_t threads = caps.ThreadsPerEu;
    // One share for every thread that can exist at once: 1024 bytes on 10 units with 5 threads
    // give 51200. A routine without scratch gives 0 and needs no buffer, which counts as success.
    m_ResourceKey.Size = ScratchOf(routine->GetKernelProgram()) * eus * threads;
    if (m_ResourceKey.Size == 0)
    {
        return RETVAL_SUCCESS;
    }
    const RETVAL result = m_pResourceCache->AllocateData(m_ResourceKey, m_SystemInstructionScratchEntry);
    if (Succeeded(result) && m_SystemInstructionScratchEntry != nullptr)
    {
        buffer = GetSystemInstructionScratchEntry()->GetValue();
    }
    return result;
}

// Pixel facts.

bool CGen4StateProcessorCache::DeclaresClipDistance(const CShader* shader) const
{
    if (shader == nullptr)
    {
        return false;
    }
    if (m_KeepsKeyParts)
    {
        // Answers are matched by shader pointer, so one is valid only while that pointer still
        // names the same shader.
        for (const SClipDistanceAnswer& a : m_ClipDistanceAnswers)
        {
            if (a.Shader == shader)
            {
                return a.Declares;
            }
        }
    }
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    const bool declares = outputs != nullptr && outputs->DeclaresUsage(19);
    if (m_KeepsKeyParts)
    {
        // The table is a ring: a new answer overwrites the oldest once it has wrapped round. This
        // happens in a const method, so these members have to be mutable.
        m_ClipDistanceAnswers[m_ClipDistanceNext] = {shader, declares};
        m_ClipDistanceNext = (m_ClipDistanceNext + 1) % kClipDistanceAnswers;
    }
    return declares;
}

// Follows the kill rule of the pixel key, without alpha test and SamplerKill. The workaround is
// tested first and overrides both the shader and the clip distances.
bool CGen4StateProcessorCache::KillsPixel(const CPixelShader* shader) const
{
    if (Workaround(20, 1))
    {
        return false;
    }
    if (shader != nullptr && shader->KillsPixel())
    {
        return true;
    }
    const SGen4StateProcessorContext* c = Context();
    // The previous stage is the bound geometry shader, even a pass-through one, and otherwise the
    // vertex shader. With neither bound the answer is false.
    return c != nullptr && DeclaresClipDistance(gen4keys::PreviousStage(*c));
}

// Must stay in step with writesDepth in the pixel key builder, or the unit and the kernel would
// disagree on who supplies the depth.
bool CGen4StateProcessorCache::ComputesDepth(const CPixelShader* shader) const
{
    return !Workaround(20, 1) && shader != nullptr && shader->ComputesDepth();
}

} // namespace GHAL3D
