// CGen6StateProcessorCache: creation of the six caches and the memory, the kernel fetches of a bind, the
// vertex kernel compiled at shader creation, the stages' scratch buffers, shader deletion, the
// least-recently-used release and the activation of the bound entries.
#include "GHAL3D/state/Gen6StateProcessorCache.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/StateProcessorCacheParts.h"

namespace GHAL3D
{

using namespace StateProcessorCacheParts;

namespace
{

// The one is widened to 64 bits before the shift, because bind bits above 31 would be lost or
// undefined in a 32-bit shift.
constexpr uint64_t BindBit(uint32_t bit)
{
    return uint64_t{1} << bit;
}
constexpr uint64_t kKernelBitVS = BindBit(G6_BIND_KERNEL_VS);
// The geometry and pixel kernel bits are found by their distance from the vertex one, so these
// lines depend on the order of the G6_BIND values.
constexpr uint64_t kKernelBitGS = BindBit(G6_BIND_KERNEL_VS + 3);
constexpr uint64_t kKernelBitPS = BindBit(G6_BIND_KERNEL_VS + 4);

// A null entry is not lost; callers that need an entry to exist must test for null themselves.
bool IsLostEntry(HANDLE_TYPE entry)
{
    return entry != nullptr && static_cast<const CPublicStateCacheData*>(entry)->IsLost();
}

} // namespace

// The program factories are installed before the cache object exists, so they are in place before
// any fetch or shader creation can ask for a kernel.
RETVAL CGen6StateProcessorCache::Create(CGen6PrivateStateProcessor* stateProcessor, CGen6StateProcessorCache*& out)
{
    InstallStageKernelProgramFactories();
    return CompleteCreate(new CGen6StateProcessorCache(stateProcessor), out);
}

// The cache pointers stay null until Initialize, which is why the fetches test them. The probes
// are separate from the bind keys, so a deletion does not disturb the key of the current bind.
CGen6StateProcessorCache::CGen6StateProcessorCache(CGen6PrivateStateProcessor* stateProcessor)
    : CStateProcessorCache(stateProcessor), m_pVertexCache(nullptr), m_pGeometryCache(nullptr),
      m_pPixelCache(nullptr), m_pScratchCache(nullptr), m_pSystemInstructionCache(nullptr), m_pResourceCache(nullptr),
      m_VertexEntry(nullptr), m_GeometryEntry(nullptr), m_PixelEntry(nullptr), m_SystemInstructionEntry(nullptr),
      m_SystemInstructionScratchEntry(nullptr), m_ScratchEntries{}, m_ScratchPointers{}
{
    Clear(m_VertexKey);
    Clear(m_GeometryKey);
    Clear(m_PixelKey);
    Clear(m_ScratchKey);
    Clear(m_SystemInstructionKey);
    Clear(m_ResourceKey);
    Clear(m_VertexProbe);
    Clear(m_GeometryProbe);
    Clear(m_PixelProbe);
    Clear(m_VertexFields);
    Clear(m_GeometryFields);
    Clear(m_WindowerFields);
}

// The caches go first in creation order; the base then deletes the memory.
CGen6StateProcessorCache::~CGen6StateProcessorCache()
{
    // The current-entry handles are not released here: they are borrowed from these caches and
    // have no ownership of their own.
    DeleteObject(m_pVertexCache);
    DeleteObject(m_pGeometryCache);
    DeleteObject(m_pPixelCache);
    DeleteObject(m_pScratchCache);
    DeleteObject(m_pSystemInstructionCache);
    DeleteObject(m_pResourceCache);
}

RETVAL CGen6StateProcessorCache::Initialize()
{
    RETVAL result = CStateProcessorCache::Initialize();
    if (Failed(result))
    {
        return result;
    }
    // The chain stops at the first failure and returns its code. Caches made before it stay in
    // their members, where the destructor finds them.
    if (Failed(result = MakeCache(m_pVertexCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pGeometryCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pPixelCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pScratchCache, kSmallCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pSystemInstructionCache, kSmallCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pResourceCache, kSmallCacheCapacity, this)))
    {
        return result;
    }
    return CreateIndirectStateMemory();
}

RETVAL CGen6StateProcessorCache::CreateIndirectStateMemory()
{
    CGen6PrivateStateProcessor* processor = Processor();
    // The qualified name is needed: inside this class the plain name finds this member and hides
    // the shared function.
    return StateProcessorCacheParts::CreateIndirectStateMemory(
        processor != nullptr ? processor->GetContext() : nullptr, m_pIndirectStateMemory);
}

CGen6PrivateStateProcessor* CGen6StateProcessorCache::Processor() const
{
    // The cast holds because the constructor accepts only a generation 6 processor and passes it
    // to the base.
    return static_cast<CGen6PrivateStateProcessor*>(m_pStateProcessor);
}

SGen6StateProcessorContext* CGen6StateProcessorCache::Context() const
{
    const CGen6PrivateStateProcessor* processor = Processor();
    return processor != nullptr ? processor->GetGen6Context() : nullptr;
}

uint32_t CGen6StateProcessorCache::Caps(uint32_t word) const
{
    const CGen6PrivateStateProcessor* processor = Processor();
    // Without a processor each capability word reads as zero, so no capability bit appears set.
    return processor != nullptr ? processor->HwCapsWord(word) : 0;
}

// Gives the GPU address of an entry's block, or 0 when there is none to give. A heap at 0x10000
// and a block offset of 0x400 give 0x10400.
uint64_t CGen6StateProcessorCache::BlockAddress(const CPublicStateCacheData* entry) const
{
    const CGen6PrivateStateProcessor* processor = Processor();
    const CContext* context = processor != nullptr ? processor->GetContext() : nullptr;
    const uint32_t model = context != nullptr ? static_cast<uint32_t>(context->GetDriverModel()) : 0;
    const CIndirectState* block = entry != nullptr ? entry->GetIndirectState() : nullptr;
    auto* manager = AsIndirectStateMemoryManager(m_pIndirectStateMemory);
    // Driver models 1 and 3 alone get an address. For the others the result is 0 even when the
    // block exists, so zero does not prove that an entry has no memory.
    if ((model != 1 && model != 3) || block == nullptr || manager == nullptr)
    {
        return 0;
    }
    const CIndirectStateHeap* heap = manager->GetHeap(static_cast<uint32_t>(block->m_StateType));
    return heap != nullptr ? heap->m_GpuAddress + block->m_Offset : 0;
}

CGen6VertexShaderKernelProgramCacheData* CGen6StateProcessorCache::GetVertexShaderEntry() const
{
    return static_cast<CGen6VertexShaderKernelProgramCacheData*>(m_VertexEntry);
}
CGen6GeometryShaderKernelProgramCacheData* CGen6StateProcessorCache::GetGeometryShaderEntry() const
{
    return static_cast<CGen6GeometryShaderKernelProgramCacheData*>(m_GeometryEntry);
}
CGen6PixelShaderKernelProgramCacheData* CGen6StateProcessorCache::GetPixelShaderEntry() const
{
    return static_cast<CGen6PixelShaderKernelProgramCacheData*>(m_PixelEntry);
}
CGen6ScratchSpaceStateCacheData* CGen6StateProcessorCache::GetScratchEntry(SHADER_TYPE type) const
{
    // Stage numbers are 0 for vertex, 1 for geometry and 2 for pixel, the order in which
    // GetScratchSpace fills the arrays. Other types fall outside them and give null.
    return type < 3 ? static_cast<CGen6ScratchSpaceStateCacheData*>(m_ScratchEntries[type]) : nullptr;
}
uint64_t CGen6StateProcessorCache::GetScratchSpacePointer(SHADER_TYPE type) const
{
    return type < 3 ? m_ScratchPointers[type] : 0;
}

// Fetches.

RETVAL CGen6StateProcessorCache::KeepCurrent(HANDLE_TYPE& entry)
{
    // Reached when the stage is in use but its kernel bit is clear, so an entry from an earlier
    // fetch must exist. A null one is an error here, not an empty stage.
    if (entry == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CPublicStateCacheData* current = static_cast<CPublicStateCacheData*>(entry);
    return current->IsLost() ? current->Reallocate() : RETVAL_SUCCESS;
}

// Three cases: an unbound stage drops its entry and succeeds, a dirty kernel bit looks the entry
// up by a new key, and otherwise the current entry is kept and reallocated if it was lost. The
// dirty bit is read but not cleared, because GetScratchSpace tests it again.
RETVAL CGen6StateProcessorCache::GetVertexShaderKernelProgram()
{
    SGen6StateProcessorContext* c = Context();
    if (c == nullptr || m_pVertexCache == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (c->Gen6.StageSummary.VertexShaderBound == 0)
    {
        m_VertexEntry = nullptr;
    }
    else if ((c->Gen6.BindPipelineDirtyFlags & kKernelBitVS) != 0)
    {
        PopulateVertexShaderKernelCacheKey();
        result = m_pVertexCache->AllocateData(m_VertexKey, m_VertexEntry);
    }
    else
    {
        result = KeepCurrent(m_VertexEntry);
    }
    if (Failed(result))
    {
        // A failed fetch leaves no entry, so neither the scratch step nor the activation can pick
        // up a stale kernel.
        m_VertexEntry = nullptr;
    }
    return result;
}

RETVAL CGen6StateProcessorCache::GetGeometryShaderKernelProgram()
{
    SGen6StateProcessorContext* c = Context();
    if (c == nullptr || m_pGeometryCache == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (c->Gen6.StageSummary.GeometryStageNeeded == 0)
    {
        m_GeometryEntry = nullptr;
    }
    else if ((c->Gen6.BindPipelineDirtyFlags & kKernelBitGS) != 0)
    {
        result = PopulateGeometryShaderKernelCacheKey();
        // Building the geometry key can fail, unlike the vertex key, and the lookup must not run
        // with a key that is only partly filled.
        if (Succeeded(result))
        {
            result = m_pGeometryCache->AllocateData(m_GeometryKey, m_GeometryEntry);
        }
    }
    else
    {
        // Read before KeepCurrent, since reallocating may end the lost state. The geometry shader
        // bit is then raised so that state naming the old kernel position is produced again;
        // asking afterwards could miss the move.
        const bool lost = IsLostEntry(m_GeometryEntry);
        result = KeepCurrent(m_GeometryEntry);
        if (lost)
        {
            c->Gen6.BindPipelineDirtyFlags |= BindBit(G6_BIND_GEOMETRY_SHADER);
        }
    }
    if (Failed(result))
    {
        m_GeometryEntry = nullptr;
    }
    return result;
}

RETVAL CGen6StateProcessorCache::GetPixelShaderKernelProgram()
{
    SGen6StateProcessorContext* c = Context();
    if (c == nullptr || m_pPixelCache == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (c->Gen6.StageSummary.PixelShaderBound == 0)
    {
        m_PixelEntry = nullptr;
    }
    else if ((c->Gen6.BindPipelineDirtyFlags & kKernelBitPS) != 0)
    {
        // Cleared before the lookup because the lookup may be skipped: a key without a pixel
        // shader succeeds with no entry, and the previous kernel would otherwise remain current.
        m_PixelEntry = nullptr;
        result = PopulatePixelShaderKernelCacheKey();
        if (Succeeded(result) && m_PixelKey.PixelShader != 0)
        {
            result = m_pPixelCache->AllocateData(m_PixelKey, m_PixelEntry);
        }
    }
    else
    {
        result = KeepCurrent(m_PixelEntry);
    }
    if (Failed(result))
    {
        m_PixelEntry = nullptr;
    }
    return result;
}

void CGen6StateProcessorCache::MarkLostCurrentEntries()
{
    SGen6StateProcessorContext* c = Context();
    if (c == nullptr)
    {
        return;
    }
    // The bits are added to those already pending. A set bit sends the next fetch through the key
    // and the cache lookup instead of KeepCurrent.
    c->Gen6.BindPipelineDirtyFlags |= (IsLostEntry(m_VertexEntry) ? kKernelBitVS : 0) |
                                      (IsLostEntry(m_GeometryEntry) ? kKernelBitGS : 0) |
                                      (IsLostEntry(m_PixelEntry) ? kKernelBitPS : 0);
}

// Success is returned even without a cache or a shader, and the outcome of the early compile is
// not passed on.
RETVAL CGen6StateProcessorCache::CreateVertexShader(HANDLE_TYPE shader)
{
    if (m_pVertexCache == nullptr || shader == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // A local key with only the shader set keeps the current bind's m_VertexKey untouched. The
    // entry goes into the shader's private data, which DeleteVertexShader sets back to null.
    SGen6VertexShaderKernelProgramCacheKey key;
    Clear(key);
    key.VertexShader = Handle(shader);
    HANDLE_TYPE entry = nullptr;
    m_pVertexCache->PreAllocateData(key, entry);
    static_cast<CShader*>(shader)->SetPrivateData(entry);
    return RETVAL_SUCCESS;
}

// Scratch.

RETVAL CGen6StateProcessorCache::GetShaderScratchSpace(unsigned maxThreads, unsigned perThreadSize, SHADER_TYPE type,
                                                       bool dirty, HANDLE_TYPE& entry, uint64_t& address)
{
    RETVAL result = RETVAL_SUCCESS;
    // A dirty stage starts over from its size and thread count. A clean one ignores both arguments
    // and keeps its entry, reallocating it only if it was lost.
    if (dirty)
    {
        entry = nullptr;
        Clear(m_ScratchKey);
        // A kernel that needs no scratch is a success with a null entry. The address is not
        // written on this path, so the caller must have zeroed it first.
        if (perThreadSize == 0)
        {
            return RETVAL_SUCCESS;
        }
        m_ScratchKey.MaximumThreads = maxThreads;
        m_ScratchKey.PerThreadSize = perThreadSize;
        // The stage is part of the key, so two stages with equal sizes and thread counts still
        // have different keys.
        m_ScratchKey.ShaderType = static_cast<uint32_t>(type);
        if (m_pScratchCache == nullptr)
        {
            return RETVAL_FAILURE;
        }
        result = m_pScratchCache->AllocateData(m_ScratchKey, entry);
        if (Failed(result))
        {
            return result;
        }
        // A lookup that succeeds but yields no entry is treated as a failure, because the kernel
        // does need the memory.
        if (entry == nullptr)
        {
            return RETVAL_FAILURE;
        }
    }
    else if (entry == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    else if (IsLostEntry(entry))
    {
        result = static_cast<CPublicStateCacheData*>(entry)->Reallocate();
        if (Failed(result))
        {
            return result;
        }
    }
    // Computed on every pass that has an entry, since a reallocation may have placed the block
    // elsewhere.
    address = BlockAddress(static_cast<const CPublicStateCacheData*>(entry));
    return result;
}

// Must follow the three kernel fetches, whose entries it reads, and run while the kernel dirty
// bits are still set, as they decide whether each stage's scratch is looked up again.
RETVAL CGen6StateProcessorCache::GetScratchSpace()
{
    SGen6StateProcessorContext* c = Context();
    if (c == nullptr)
    {
        return RETVAL_FAILURE;
    }
    struct SStage
    {
        HANDLE_TYPE kernel;
        uint32_t threads;
        uint64_t bit;
    };
    // The order of the rows must match the cases in programOf and the SHADER_TYPE values, because
    // one index serves all three.
    const SStage stages[3] = {
        {m_VertexEntry, c->Gen6.VertexShaderThreads, kKernelBitVS},
        {m_GeometryEntry, c->Gen6.GeometryShaderThreads, kKernelBitGS},
        {m_PixelEntry, c->Gen6.WindowerThreads, kKernelBitPS},
    };
    auto programOf = [](unsigned s, HANDLE_TYPE e) -> const CGen6KernelProgram* {
        if (e == nullptr)
        {
            return nullptr;
        }
        switch (s)
        {
        case 0: return static_cast<CGen6VertexShaderKernelProgramCacheData*>(e)->GetKernelProgram();
        case 1: return static_cast<CGen6GeometryShaderKernelProgramCacheData*>(e)->GetKernelProgram();
        default: return static_cast<CGen6PixelShaderKernelProgramCacheData*>(e)->GetKernelProgram();
        }
    };
    CGen6PrivateStateProcessor* processor = Processor();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned s = 0; s < 3; ++s)
    {
        // Zeroed ahead of the failure test, and the loop continues instead of breaking, so later
        // stages do not keep old addresses. If the geometry stage fails, the vertex pointer stands
        // and the other two are 0.
        m_ScratchPointers[s] = 0;
        if (Failed(result))
        {
            continue;
        }
        const CGen6KernelProgram* program = programOf(s, stages[s].kernel);
        if (program == nullptr)
        {
            m_ScratchEntries[s] = nullptr;
            continue;
        }
        // The per-thread size the unit state encodes: a kernel's size rounded up to a power of two.
        const uint32_t perThread = processor != nullptr ? processor->ScratchSpaceSizeFor(program->GetPerThreadScratchSpaceSize())
                                                        : program->GetPerThreadScratchSpaceSize();
        result = GetShaderScratchSpace(stages[s].threads, perThread,
                                       static_cast<SHADER_TYPE>(s), (c->Gen6.BindPipelineDirtyFlags & stages[s].bit) != 0,
                                       m_ScratchEntries[s], m_ScratchPointers[s]);
    }
    if (processor != nullptr)
    {
        // Handed over even after a failure, so the processor receives the zeros and not the
        // pointers of an earlier bind.
        processor->SetVertexShaderScratchSpacePointer(m_ScratchPointers[0]);
        processor->SetGeometryShaderScratchSpacePointer(m_ScratchPointers[1]);
        processor->SetWindowerScratchSpacePointer(m_ScratchPointers[2]);
    }
    return result;
}

// Deletion: probes with only the deleted object's field set; a dropped current entry is nulled.

void CGen6StateProcessorCache::DeleteVertexShader(HANDLE_TYPE shader)
{
    // Geometry entries also name the vertex shader in their key, so they are dropped along with
    // the vertex entries; one left behind would refer to a deleted shader.
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_GeometryEntry,
                [shader](auto& key) { key.VertexShader = Handle(shader); });
    FreeByProbe(m_pVertexCache, m_VertexProbe, &m_VertexEntry,
                [shader](auto& key) { key.VertexShader = Handle(shader); });
    if (shader != nullptr)
    {
        static_cast<CShader*>(shader)->SetPrivateData(nullptr);
    }
}

void CGen6StateProcessorCache::DeleteGeometryShader(HANDLE_TYPE shader)
{
    // Filled by hand because this probe sets two fields: the shader and the stream output attached
    // to it. A null shader gives a null stream output.
    Clear(m_GeometryProbe);
    m_GeometryProbe.GeometryShader = Handle(shader);
    const CGeometryShader* gs = static_cast<const CGeometryShader*>(static_cast<CShader*>(shader));
    m_GeometryProbe.StreamOutput = Handle(gs != nullptr ? gs->GetStreamOutput() : nullptr);
    if (m_pGeometryCache != nullptr)
    {
        m_pGeometryCache->FreeShaderData(m_GeometryProbe, &m_GeometryEntry);
    }
    if (shader != nullptr)
    {
        static_cast<CShader*>(shader)->SetPrivateData(nullptr);
    }
}

void CGen6StateProcessorCache::DeleteStreamOutput(HANDLE_TYPE streamOutput)
{
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_GeometryEntry,
                [streamOutput](auto& key) { key.StreamOutput = Handle(streamOutput); });
    if (streamOutput != nullptr)
    {
        static_cast<CStreamOutput*>(streamOutput)->SetPrivateData(nullptr);
    }
}

void CGen6StateProcessorCache::DeletePixelShader(HANDLE_TYPE shader)
{
    // As with the vertex shader, geometry keys carry the pixel shader's handle, so both caches are
    // searched.
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_GeometryEntry,
                [shader](auto& key) { key.PixelShader = Handle(shader); });
    FreeByProbe(m_pPixelCache, m_PixelProbe, &m_PixelEntry,
                [shader](auto& key) { key.PixelShader = Handle(shader); });
    if (shader != nullptr)
    {
        static_cast<CShader*>(shader)->SetPrivateData(nullptr);
    }
}

// Every cache but the scratch one, each visited whatever the others freed; a current entry that lost its
// copy gets its stage's kernel bit back.
bool CGen6StateProcessorCache::FreeGeneralStateMemory()
{
    const bool freed = FreeLeastRecentlyUsed(m_pVertexCache, m_pGeometryCache, m_pPixelCache,
                                             m_pSystemInstructionCache, m_pResourceCache);
    // Has to come after the release: entries that lost their copy in this very call would be
    // missed if the marking ran first.
    MarkLostCurrentEntries();
    return freed;
}

// System routine: never built on generation 6, so its buffer is none.
RETVAL CGen6StateProcessorCache::GetSystemInstructionResource(HANDLE_TYPE& buffer)
{
    // The outputs are reset first, so the early returns below report success with no buffer and no
    // entry from an earlier call.
    buffer = nullptr;
    m_ResourceKey.Size = 0;
    m_SystemInstructionScratchEntry = nullptr;
    const auto* routine = static_cast<CGen6SystemInstructionKernelProgramCacheData*>(m_SystemInstructionEntry);
    const CGen6PrivateStateProcessor* processor = Processor();
    if (routine == nullptr || processor == nullptr || m_pResourceCache == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const CGen6KernelProgram* program = routine->GetKernelProgram();
    const S3DKernelHardwareCapabilities& caps = processor->HwCaps()->Kernel;
    // One per-thread area for each hardware thread: 1024 bytes on 12 execution units with 4
    // threads each would take 49152 bytes. A missing program gives 0, and the method then returns
    // without allocating.
    m_ResourceKey.Size =
        (program != nullptr ? program->GetPerThreadScratchSpaceSize() : 0) * caps.EuCount * caps.ThreadsPerEu;
    if (m_ResourceKey.Size == 0)
    {
        return RETVAL_SUCCESS;
    }
    const RETVAL result = m_pResourceCache->AllocateData(m_ResourceKey, m_SystemInstructionScratchEntry);
    if (Succeeded(result) && m_SystemInstructionScratchEntry != nullptr)
    {
        buffer = static_cast<CResourceStateCacheData*>(m_SystemInstructionScratchEntry)->GetValue();
    }
    return result;
}

// Activation.

RETVAL CGen6StateProcessorCache::SetIndirectStateInactive()
{
    StateProcessorCacheParts::SetIndirectStateInactive(m_pIndirectStateMemory);
    return RETVAL_SUCCESS;
}

// The result is that of the system routine step; the three kernel steps return success whether or
// not they have an entry.
RETVAL CGen6StateProcessorCache::SetIndirectStateActive()
{
    SetVertexShaderKernelProgramActive();
    SetGeometryShaderKernelProgramActive();
    SetPixelShaderKernelProgramActive();
    return SetSystemInstructionStateActive();
}

RETVAL CGen6StateProcessorCache::SetVertexShaderKernelProgramActive()
{
    if (m_VertexEntry != nullptr)
    {
        static_cast<CPublicStateCacheData*>(m_VertexEntry)->SetIndirectStateActive();
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6StateProcessorCache::SetGeometryShaderKernelProgramActive()
{
    if (m_GeometryEntry != nullptr)
    {
        static_cast<CPublicStateCacheData*>(m_GeometryEntry)->SetIndirectStateActive();
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6StateProcessorCache::SetPixelShaderKernelProgramActive()
{
    if (m_PixelEntry != nullptr)
    {
        static_cast<CPublicStateCacheData*>(m_PixelEntry)->SetIndirectStateActive();
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6StateProcessorCache::SetSystemInstructionStateActive()
{
    if (m_SystemInstructionEntry != nullptr)
    {
        static_cast<CPublicStateCacheData*>(m_SystemInstructionEntry)->SetIndirectStateActive();
    }
    // Called even without a system routine, so a null scratch entry is passed on as well and the
    // call is not limited to binds that have a buffer.
    SetSystemThreadBufferActive();
    return RETVAL_SUCCESS;
}

void CGen6StateProcessorCache::SetSystemThreadBufferActive()
{
    CGen6PrivateStateProcessor* processor = Processor();
    SetActiveSystemThreadBuffer(processor != nullptr ? processor->GetContext() : nullptr,
                                static_cast<const CResourceStateCacheData*>(m_SystemInstructionScratchEntry));
}

// The caller's array is filled in this fixed order, and unused places are null. The per-stage
// scratch entries are not among them.
void CGen6StateProcessorCache::GetMarkedEntries(HANDLE_TYPE (&entries)[kMarkedEntryCount]) const
{
    entries[0] = m_VertexEntry;
    entries[1] = m_GeometryEntry;
    entries[2] = m_PixelEntry;
    entries[3] = m_SystemInstructionEntry;
    entries[4] = m_SystemInstructionScratchEntry;
}

} // namespace GHAL3D
