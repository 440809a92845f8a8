// CGen4StateProcessorStream: creation and destruction, the space of the general-state, scratch,
// surface-state and binding-table streams, marking their blocks active, and giving back the blocks of
// streams the pipeline does not use.
#include "GHAL3D/state/Gen4StateProcessorStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectState.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"
#include "GHAL3D/state/KeptActivation.h"
#include "GHAL3D/state/StateProcessorStreamSpace.h"

#include <cstdlib>
#include <cstring>

namespace GHAL3D
{

// Hands out space for GPU state from blocks of indirect-state memory, one block per stream, each
// cut up by a linear allocator. A request first tries the block already held; otherwise the slower
// path may take, remake or replace the block. Surface states and binding tables share the surface
// streams. The list of blocks to mark active is cached, so code that may change a block pointer
// clears m_MarkedKept, and a changed in-use flag also forces a rebuild. Initialize must succeed
// before space is requested, because the constructor only sets empty values.
const uint32_t DEFAULT_GENERAL_STATE_STREAM_SIZE[GENERAL_STREAM_COUNT] = {
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 1024, 1024, 1024, 1024, 1024, 1024, 16384,
};
// Indexed by GEN4_FIXED_FUNCTION_UNIT from VS (0) to WM (4). GEN4_UNIT_CC and GEN4_UNIT_NONE have
// no entry here or in the surface table below, so a caller must exclude them before indexing.
const GENERAL_STATE_STREAM_TYPE g_cConvertUnitToScratchStream[5] = {
    GENERAL_STREAM_VS_SCRATCH, GENERAL_STREAM_GS_SCRATCH, GENERAL_STREAM_CLIP_SCRATCH, GENERAL_STREAM_SF_SCRATCH,
    GENERAL_STREAM_WM_SCRATCH,
};
const SURFACE_STATE_STREAM_TYPE g_cConvertUnitToSurfaceStream[5] = {
    SURFACE_STREAM_VS, SURFACE_STREAM_GS, SURFACE_STREAM_CLIP, SURFACE_STREAM_SF, SURFACE_STREAM_WM,
};
// Entries 0 to 2 are the VS, GS and PS sampler streams. 18 equals GENERAL_STREAM_COUNT, which the
// space functions refuse, so a stage without samplers fails cleanly there instead of indexing past
// the arrays.
const uint32_t g_ConvertShaderToSamplerStream[6] = {6, 7, 8, 18, 18, 18};
// Entries 0 to 2 give the VS, GS and WM units: shader type 2 maps to 4, since pixel shaders run in
// the windower. The 6 is GEN4_UNIT_NONE.
const uint32_t g_cConvertShaderType[6] = {0, 1, 4, 6, 6, 6};
// Byte sizes of the staging buffers, by stage. The last stage has size 0 and gets no buffer:
// Initialize stops one short of kStagingCount.
const uint32_t g_cConstantBufferSizes[6] = {544, 32, 96, 32, 576, 0};

namespace
{

constexpr uint32_t kStagingAlignment = 32;

bool IsExhausted(RETVAL r)
{
    // Tests the bit and not the whole value, so a result that carries other bits as well still
    // counts as exhausted.
    return (r & RETVAL_CODE_STREAM_EXHAUSTED) != 0;
}

// Set and not "0": every unit image is derived field by field, none copied from an earlier derivation.
bool UnitStateReuseDisabledByEnvironment()
{
    // Only the first character is compared: "0" and "01" both leave reuse on, while "1" or "no"
    // turns it off. The variable is read for each stream constructed, so a later change doesn't
    // affect an existing stream.
    const char* value = std::getenv("_DISABLE_UNIT_STATE_REUSE");
    return value != nullptr && value[0] != '0';
}

} // namespace

// Allocates no blocks, allocators or buffers. Every owned pointer starts null so that the
// destructor can run after an Initialize that stopped halfway.
CGen4StateProcessorStream::CGen4StateProcessorStream(CGen4PrivateStateProcessor* owner)
    : CStateProcessorStream(owner), m_pGen4(owner), m_TableEntries(0), m_pSectionEnd(nullptr), m_pSlots(nullptr), m_pStreamedResources(nullptr)
{
    for (uint32_t t = 0; t < GENERAL_STREAM_COUNT; ++t)
    {
        m_GeneralAllocators[t] = nullptr;
        m_GeneralBlocks[t] = nullptr;
        // A copy per stream, because GetScratchStreamSpace raises it when a request outgrows the
        // block; the table itself stays the default.
        m_GeneralBlockSizes[t] = DEFAULT_GENERAL_STATE_STREAM_SIZE[t];
        m_LastGeneralAddresses[t] = 0;
    }
    for (uint32_t t = 0; t < SURFACE_STREAM_COUNT; ++t)
    {
        m_SurfaceAllocators[t] = nullptr;
        m_SurfaceBlocks[t] = nullptr;
        m_PreviousSurfaceBlocks[t] = nullptr;
        m_SurfaceBlockSizes[t] = kSurfaceBlockSize;
    }
    for (uint32_t s = 0; s < kStagingCount; ++s)
    {
        m_pStaging[s] = nullptr;
        m_ConstantCounters[s][0] = 0;
        m_ConstantCounters[s][1] = 0;
    }
    for (uint32_t s = 0; s < 6; ++s)
    {
        m_LastBindingTables[s] = 0;
        m_LastBindingTableCounts[s] = 0;
    }
    m_ReusesUnitStates = !UnitStateReuseDisabledByEnvironment();
}

// Memory() finds the heap through m_pGen4, so the blocks go back before that pointer is cleared.
CGen4StateProcessorStream::~CGen4StateProcessorStream()
{
    CStateCacheMemory* memory = Memory();
    ReleaseStreamBlocks(memory, m_GeneralAllocators, m_GeneralBlocks, nullptr, GENERAL_STREAM_COUNT);
    ReleaseStreamBlocks(memory, m_SurfaceAllocators, m_SurfaceBlocks, m_PreviousSurfaceBlocks, SURFACE_STREAM_COUNT);
    for (uint32_t s = 0; s < kStagingCount; ++s)
    {
        // The last staging pointer is null even after a full Initialize; deleting null does
        // nothing.
        delete m_pStaging[s];
        m_pStaging[s] = nullptr;
    }
    DeleteStreamedResourceRecords(m_pSlots, m_pStreamedResources);
    m_pGen4 = nullptr;
}

RETVAL CGen4StateProcessorStream::Create(CGen4PrivateStateProcessor* owner, CGen4StateProcessorStream*& out)
{
    return CompleteCreate(new CGen4StateProcessorStream(owner), out);
}

// Creates the allocators and CPU-side buffers but no blocks; those are taken on first request.
// Each step runs only while the result is still a success, so the first failure is the one
// returned, and what was already made is left to the destructor.
RETVAL CGen4StateProcessorStream::Initialize()
{
    RETVAL result = CStateProcessorStream::Initialize();
    for (uint32_t t = 0; t < GENERAL_STREAM_COUNT && Succeeded(result); ++t)
    {
        result = CIndirectStateLinearAllocator::Create(false, m_GeneralBlockSizes[t], m_GeneralAllocators[t]);
    }
    const CContext* context = m_pGen4 != nullptr ? m_pGen4->GetContext() : nullptr;
    const uint32_t model = context != nullptr ? static_cast<uint32_t>(context->GetDriverModel()) : 0u;
    if (Succeeded(result) && model == GHAL3D_DRIVER_MODEL_1)
    {
        if (Failed(CreateStreamedResourceRecords(kSlotCount, kStreamedResourceListBytes, kStagingAlignment, m_pSlots,
                                                 m_pStreamedResources)))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    // HasSurfaceStreams applies the same test, so under other driver models surface requests are
    // refused before they could reach a null allocator.
    if (IsPatchedDriverModel(model))
    {
        for (uint32_t t = 0; t < SURFACE_STREAM_COUNT && Succeeded(result); ++t)
        {
            result = CIndirectStateLinearAllocator::Create(false, m_SurfaceBlockSizes[t], m_SurfaceAllocators[t]);
        }
    }
    for (uint32_t s = 0; s < kStagingCount - 1 && Succeeded(result); ++s)
    {
        m_pStaging[s] = new kSTD::CBuffer<CAllocator>;
        if (m_pStaging[s] == nullptr || !m_pStaging[s]->Create(g_cConstantBufferSizes[s], kStagingAlignment))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    return result;
}

CGen4PrivateStateProcessor* CGen4StateProcessorStream::Processor() const
{
    return m_pGen4;
}

// The downcast is unchecked: it relies on the owner holding a CGen4StateProcessorCache. Null when
// there is no owner, which Memory() passes on as a null heap.
CGen4StateProcessorCache* CGen4StateProcessorStream::Cache() const
{
    return m_pGen4 != nullptr ? static_cast<CGen4StateProcessorCache*>(m_pGen4->GetStateProcessorCache()) : nullptr;
}

CStateCacheMemory* CGen4StateProcessorStream::Memory() const
{
    const CGen4StateProcessorCache* cache = Cache();
    return cache != nullptr ? cache->GetIndirectStateMemory() : nullptr;
}

bool CGen4StateProcessorStream::HasSurfaceStreams() const
{
    const CContext* context = m_pGen4 != nullptr ? m_pGen4->GetContext() : nullptr;
    return context != nullptr && IsPatchedDriverModel(context->GetDriverModel());
}

// Without a context the workaround counts as not set.
bool CGen4StateProcessorStream::Workaround(uint32_t byte, uint32_t bit) const
{
    const CContext* context = m_pGen4 != nullptr ? m_pGen4->GetContext() : nullptr;
    return context != nullptr && IsWorkaroundSet(context->GetClient(), byte, bit);
}

// On false the addresses must not be used; a null block and a missing heap both end there.
bool CGen4StateProcessorStream::BlockAddress(CIndirectState* block, uint8_t*& cpu, uint64_t& gpu) const
{
    const CStateCacheMemory* memory = Memory();
    return block != nullptr && memory != nullptr && memory->GetBlockAddress(block, cpu, gpu);
}

// 'previous' is null for general streams and binding tables. Only surface states pass a slot, in
// which a replaced block stays held instead of being given back at once.
RETVAL CGen4StateProcessorStream::GetStreamSpace(uint32_t type, CIndirectStateLinearAllocator* allocator,
                                                 CIndirectState*& block, CIndirectState** previous,
                                                 uint32_t blockBytes, uint32_t blockAlignment, uint32_t size,
                                                 uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset)
{
    return GetIndirectStreamSpace(Memory(), type, allocator, block, previous, blockBytes, blockAlignment, false, size,
                                  alignment, cpu, gpuOffset);
}

RETVAL CGen4StateProcessorStream::GetGeneralStateStreamSpace(GENERAL_STATE_STREAM_TYPE type, uint32_t size,
                                                             uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset)
{
    if (type >= GENERAL_STREAM_COUNT)
    {
        return RETVAL_FAILURE;
    }
    CStateCacheMemory* memory = Memory();
    // Fast path: the held block stays the same, so the kept list of marked blocks remains valid.
    // The size test comes first, so an oversized request never reaches the allocator here.
    if (memory != nullptr && m_GeneralAllocators[type] != nullptr && size <= m_GeneralBlockSizes[type] &&
        TakeSpaceInHeldBlock(*memory, *m_GeneralAllocators[type], m_GeneralBlocks[type], size, alignment, cpu,
                             gpuOffset))
    {
        return RETVAL_SUCCESS;
    }
    // The block may be given back, taken or made again below.
    m_MarkedKept = false;
    // The block must be aligned at least as strictly as the request, or an aligned offset inside
    // it would not give an aligned address. A request for 32 yields 64; one for 256 yields 256.
    const uint32_t blockAlignment = alignment > kBlockAlignment ? alignment : kBlockAlignment;
    return GetStreamSpace(INDIRECT_STATE_GENERAL, m_GeneralAllocators[type], m_GeneralBlocks[type], nullptr,
                          m_GeneralBlockSizes[type], blockAlignment, size, alignment, cpu, gpuOffset);
}

// Scratch space holds nothing across draws: a full block starts over, and a request larger than the
// block makes the block grow to it.
RETVAL CGen4StateProcessorStream::GetScratchStreamSpace(GENERAL_STATE_STREAM_TYPE type, uint32_t size,
                                                        uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset)
{
    CStateCacheMemory* memory = Memory();
    if (type >= GENERAL_STREAM_COUNT || memory == nullptr || m_GeneralAllocators[type] == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CIndirectStateLinearAllocator* allocator = m_GeneralAllocators[type];
    CIndirectState*& block = m_GeneralBlocks[type];
    // Nothing is copied from the old block, since scratch contents need not survive. The larger
    // size also applies to later blocks of this stream.
    if (size > m_GeneralBlockSizes[type])
    {
        if (block != nullptr)
        {
            memory->Deallocate(block);
            m_MarkedKept = false;
        }
        // Rounds up to whole 1024-byte units: 5000 gives 6023 / 1024 = 5 units, or 5120 bytes. The
        // 64-bit sum keeps a size near the 32-bit limit from wrapping; 0xFFFFFFFF rounds to
        // 0x100000000 and is refused.
        const uint64_t grown = (static_cast<uint64_t>(size) + 1023) / 1024 * 1024;
        if (grown > 0xFFFFFFFFull)
        {
            return RETVAL_FAILURE;
        }
        m_GeneralBlockSizes[type] = static_cast<uint32_t>(grown);
    }
    RETVAL result = RETVAL_SUCCESS;
    if (block == nullptr)
    {
        m_MarkedKept = false;
        result = memory->Allocate(STATE_CACHE_INDIRECT_GENERAL, m_GeneralBlockSizes[type], alignment, block);
        if (Succeeded(result))
        {
            allocator->Reset();
            // The allocator's limit has to follow the block size; with the old limit it would
            // refuse the very request that made the block grow.
            allocator->Resize(m_GeneralBlockSizes[type]);
        }
    }
    // The handle can outlive its memory. Once memory is obtained again, allocation restarts at the
    // front; the size is unchanged, so no Resize is needed.
    if (Succeeded(result) && !memory->HasMemoryBlock(block))
    {
        m_MarkedKept = false;
        result = memory->Reallocate(block);
        if (Succeeded(result))
        {
            allocator->Reset();
        }
    }
    uint64_t offset = 0;
    if (Succeeded(result))
    {
        result = allocator->Allocate(size, alignment, offset);
        // Unlike the other streams, scratch reuses the same block. With 768 of 1024 bytes taken, a
        // request for 512 fails, the allocator resets and the retry starts at the front. The
        // growth step above ensures that the size itself fits.
        if (IsExhausted(result))
        {
            allocator->Reset();
            result = allocator->Allocate(size, alignment, offset);
        }
    }
    if (Failed(result))
    {
        return result;
    }
    uint8_t* base = nullptr;
    uint64_t gpu = 0;
    if (!BlockAddress(block, base, gpu))
    {
        return RETVAL_FAILURE;
    }
    cpu = base + offset;
    // An offset carried in a pointer type; the CPU must not dereference it.
    gpuOffset = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(gpu + offset));
    return result;
}

// The binding table index is ignored: the size of a surface state comes from the processor, and
// its place is simply the next free space in the stream.
RETVAL CGen4StateProcessorStream::GetSurfaceStateStreamSpace(SURFACE_STATE_STREAM_TYPE type, uint32_t,
                                                             uint8_t*& cpu, uint8_t*& gpuOffset)
{
    if (type >= SURFACE_STREAM_COUNT || !HasSurfaceStreams() || m_pGen4 == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t size = m_pGen4->GetSurfaceStateCommandSize();
    const uint32_t alignment = m_pGen4->GetHardwareCaps().Words[G4HDL::HWCAPS_BINDING_TABLE_ENTRY_GRANULARITY];
    CStateCacheMemory* memory = Memory();
    if (memory != nullptr && m_SurfaceAllocators[type] != nullptr && size <= m_SurfaceBlockSizes[type] &&
        TakeSpaceInHeldBlock(*memory, *m_SurfaceAllocators[type], m_SurfaceBlocks[type], size, alignment, cpu,
                             gpuOffset))
    {
        return RETVAL_SUCCESS;
    }
    // The block may be taken, made again or replaced (kept as the previous one) below.
    m_MarkedKept = false;
    const uint32_t blockAlignment = alignment > kBlockAlignment ? alignment : kBlockAlignment;
    return GetStreamSpace(INDIRECT_STATE_SURFACE, m_SurfaceAllocators[type], m_SurfaceBlocks[type],
                          &m_PreviousSurfaceBlocks[type], m_SurfaceBlockSizes[type], blockAlignment, size, alignment,
                          cpu, gpuOffset);
}

RETVAL CGen4StateProcessorStream::GetBindingTableStreamSpace(SURFACE_STATE_STREAM_TYPE type, uint32_t entryCount,
                                                             uint8_t*& cpu, uint8_t*& gpuOffset)
{
    CStateCacheMemory* memory = Memory();
    if (type >= SURFACE_STREAM_COUNT || !HasSurfaceStreams() || m_pGen4 == nullptr || memory == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The block that surface states displaced is held only until the next table of this stream is
    // requested. This happens before the size check, so even a refused request releases it.
    if (m_PreviousSurfaceBlocks[type] != nullptr)
    {
        memory->Deallocate(m_PreviousSurfaceBlocks[type]);
        m_MarkedKept = false;
    }
    // Four bytes per entry, so a 32768-byte block holds at most 8192 entries. The product is
    // 64-bit because 0x40000000 entries would wrap to 0 in 32 bits and pass the check.
    const uint64_t bytes = 4ull * entryCount;
    if (bytes > m_SurfaceBlockSizes[type])
    {
        return RETVAL_FAILURE;
    }
    const uint32_t alignment = m_pGen4->GetHardwareCaps().Words[G4HDL::HWCAPS_BINDING_TABLE_GRANULARITY];
    if (m_SurfaceAllocators[type] != nullptr &&
        TakeSpaceInHeldBlock(*memory, *m_SurfaceAllocators[type], m_SurfaceBlocks[type], static_cast<uint32_t>(bytes),
                             alignment, cpu, gpuOffset))
    {
        // Entries that no writer fills must read as zero, not as whatever the block held before.
        std::memset(cpu, 0, static_cast<size_t>(bytes));
        return RETVAL_SUCCESS;
    }
    m_MarkedKept = false;
    const uint32_t blockAlignment = alignment > kBlockAlignment ? alignment : kBlockAlignment;
    const RETVAL result = GetStreamSpace(INDIRECT_STATE_SURFACE, m_SurfaceAllocators[type], m_SurfaceBlocks[type],
                                         nullptr, m_SurfaceBlockSizes[type], blockAlignment,
                                         static_cast<uint32_t>(bytes), alignment, cpu, gpuOffset);
    if (Succeeded(result))
    {
        std::memset(cpu, 0, static_cast<size_t>(bytes));
    }
    return result;
}

// The driver model, and so whether the surface streams count, is fixed for the context's life.
uint32_t CGen4StateProcessorStream::GetMarkedBlocks(CIndirectState* (&blocks)[kMarkedBlockCapacity]) const
{
    // Both are taken before the test. Inside the || below, a change in the general flags would
    // skip the second call and leave its change pending, causing a needless rebuild next time.
    const bool generalChanged = m_GeneralInUse.TakeChanged();
    const bool surfaceChanged = m_SurfaceInUse.TakeChanged();
    if (!m_MarkedKept || generalChanged || surfaceChanged)
    {
        m_MarkedCount = GatherMarkedBlocks(m_GeneralInUse.Flags(), m_GeneralBlocks, HasSurfaceStreams(),
                                           m_SurfaceInUse.Flags(), m_SurfaceBlocks, m_PreviousSurfaceBlocks, m_Marked);
        m_MarkedKept = true;
    }
    // Callers get a copy, so they can't disturb the kept list. The capacity of 28 covers 18
    // general blocks plus a current and a previous block for each of 5 surface streams.
    std::memcpy(blocks, m_Marked, m_MarkedCount * sizeof(m_Marked[0]));
    return m_MarkedCount;
}

// With no heap there is nothing to mark, and the call still succeeds. GetMarkedBlocks fills the
// array while the arguments are evaluated, before MarkBlocksActive starts.
RETVAL CGen4StateProcessorStream::SetIndirectStateActive()
{
    if (CStateCacheMemory* memory = Memory())
    {
        CIndirectState* blocks[kMarkedBlockCapacity];
        MarkBlocksActive(*memory, blocks, GetMarkedBlocks(blocks));
    }
    return RETVAL_SUCCESS;
}

// Both answer false whatever went back.
bool CGen4StateProcessorStream::FreeGeneralStateMemory()
{
    // General streams have no previous blocks, hence the null. The kept list is dropped when
    // blocks went back, so it can't go on naming one of them.
    if (FreeUnusedStreamBlocks(Memory(), m_GeneralInUse.Flags(), m_GeneralBlocks, nullptr, GENERAL_STREAM_COUNT))
    {
        m_MarkedKept = false;
    }
    return false;
}

bool CGen4StateProcessorStream::FreeSurfaceStateMemory()
{
    if (FreeUnusedStreamBlocks(Memory(), m_SurfaceInUse.Flags(), m_SurfaceBlocks, m_PreviousSurfaceBlocks,
                               SURFACE_STREAM_COUNT))
    {
        m_MarkedKept = false;
    }
    return false;
}

bool CGen4StateProcessorStream::FreeSystemMemory()
{
    FreeGeneralStateMemory();
    FreeSurfaceStateMemory();
    return false;
}

// Frees the stream's own unused blocks, then asks the cache to free its share. Streams in use keep
// their blocks, so addresses already handed out from them stay valid; surface blocks are not
// touched. It reports nothing, so a caller learns whether it helped only by trying the allocation
// again.
void CGen4StateProcessorStream::RecoverGeneralStateMemory()
{
    FreeGeneralStateMemory();
    if (CGen4StateProcessorCache* cache = Cache())
    {
        cache->FreeGeneralStateMemory();
    }
}

} // namespace GHAL3D
