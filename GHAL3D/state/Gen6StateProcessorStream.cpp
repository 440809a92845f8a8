// CGen6StateProcessorStream: creation and destruction, the space of the dynamic-state, surface-state and
// binding-table streams, marking their blocks active, and giving back the blocks of streams the pipeline
// does not use.
#include "GHAL3D/state/Gen6StateProcessorStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectState.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/Gen6StateProcessorStreamAccess.h"
#include "GHAL3D/state/KeptActivation.h"
#include "GHAL3D/state/StateProcessorStreamSpace.h"

#include <cstring>

namespace GHAL3D
{

// Hands out space for indirect state from one current block per stream, and tracks which blocks
// the pipeline has to keep active. Initialize creates an allocator for each enabled stream; a
// request then first tries the block already held and falls back to the general stream-space path
// when that fails. Surface states and binding tables draw on the same surface streams through one
// shared method. A successful request sets the stream's in-use flag, which decides both what
// SetIndirectStateActive marks and what the Free methods may give back. The gathered list of
// marked blocks is kept between calls, so changes to the flags or blocks have to clear
// m_MarkedKept.
const uint32_t DEFAULT_DYNAMIC_STATE_STREAM_SIZE[GEN6_DYNAMIC_STREAM_COUNT] = {
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 8192, 8192, 8192, 8192, 8192, 8192, 4096, 4096,
};
// Indexed like the size table above. A zero means Initialize creates no allocator, even where a
// size is given: stream 13 has 8192 bytes but is off.
const uint8_t g_cGen6DynamicStreamEnabled[GEN6_DYNAMIC_STREAM_COUNT] = {
    1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0,
};
// A size of 0 also switches the stream off, since the constructor derives the enabled flag from
// it; streams 0, 3 and 4 are on.
const uint32_t DEFAULT_GEN6_SURFACE_STATE_STREAM_SIZE[GEN6_SURFACE_STREAM_COUNT] = {32768, 0, 0, 32768, 32768, 0};
// The order is vertex, geometry, pixel, hull, domain, compute, which differs from the per-stage
// runs of the dirty bits: geometry is entry 1 here but offset 3 there.
const GEN6_DYNAMIC_STATE_STREAM_TYPE g_cConvertShaderTypeToSamplerStream[6] = {
    GEN6_DYNAMIC_STREAM_VS_SAMPLERS, GEN6_DYNAMIC_STREAM_GS_SAMPLERS, GEN6_DYNAMIC_STREAM_PS_SAMPLERS,
    GEN6_DYNAMIC_STREAM_HS_SAMPLERS, GEN6_DYNAMIC_STREAM_DS_SAMPLERS, GEN6_DYNAMIC_STREAM_CS_SAMPLERS,
};

namespace
{

constexpr uint32_t kListAlignment = 32;

} // namespace

// Creates no allocators or blocks; it only puts each member in a defined empty state, so that
// Initialize can stop part-way and leave nothing uninitialised for the destructor.
CGen6StateProcessorStream::CGen6StateProcessorStream(CGen6PrivateStateProcessor* owner)
    : CStateProcessorStream(owner), m_pGen6(owner), m_pSlots(nullptr), m_pStreamedResources(nullptr)
{
    for (uint32_t t = 0; t < GEN6_DYNAMIC_STREAM_COUNT; ++t)
    {
        m_DynamicAllocators[t] = nullptr;
        m_DynamicBlocks[t] = nullptr;
        // Copied per object because a dynamic stream's block size can grow when a larger request
        // arrives.
        m_DynamicBlockSizes[t] = DEFAULT_DYNAMIC_STATE_STREAM_SIZE[t];
        m_DynamicInUse[t] = 0;
        m_DynamicEnabled[t] = g_cGen6DynamicStreamEnabled[t];
    }
    for (uint32_t t = 0; t < GEN6_SURFACE_STREAM_COUNT; ++t)
    {
        m_SurfaceAllocators[t] = nullptr;
        m_SurfaceBlocks[t] = nullptr;
        m_PreviousSurfaceBlocks[t] = nullptr;
        m_SurfaceBlockSizes[t] = DEFAULT_GEN6_SURFACE_STATE_STREAM_SIZE[t];
        m_SurfaceInUse[t] = 0;
        m_SurfaceEnabled[t] = DEFAULT_GEN6_SURFACE_STATE_STREAM_SIZE[t] != 0 ? 1 : 0;
    }
}

CGen6StateProcessorStream::~CGen6StateProcessorStream()
{
    // The blocks go back only while the owner, its cache and the cache's memory still exist.
    CStateCacheMemory* memory = Memory();
    // Dynamic streams keep no previous block, hence the null; the surface streams below pass
    // theirs as well.
    ReleaseStreamBlocks(memory, m_DynamicAllocators, m_DynamicBlocks, nullptr, GEN6_DYNAMIC_STREAM_COUNT);
    ReleaseStreamBlocks(memory, m_SurfaceAllocators, m_SurfaceBlocks, m_PreviousSurfaceBlocks,
                        GEN6_SURFACE_STREAM_COUNT);
    DeleteStreamedResourceRecords(m_pSlots, m_pStreamedResources);
    m_pGen6 = nullptr;
}

RETVAL CGen6StateProcessorStream::Create(CGen6PrivateStateProcessor* owner, CGen6StateProcessorStream*& out)
{
    return CompleteCreate(new CGen6StateProcessorStream(owner), out);
}

RETVAL CGen6StateProcessorStream::Initialize()
{
    RETVAL result = CStateProcessorStream::Initialize();
    // The loop ends at the first failure. Allocators made until then stay in their members, where
    // the destructor hands them on for release.
    for (uint32_t t = 0; t < GEN6_DYNAMIC_STREAM_COUNT && Succeeded(result); ++t)
    {
        if (m_DynamicEnabled[t] != 0)
        {
            result = CIndirectStateLinearAllocator::Create(false, m_DynamicBlockSizes[t], m_DynamicAllocators[t]);
        }
    }
    if (Failed(result))
    {
        return result;
    }
    const CContext* context = m_pGen6 != nullptr ? m_pGen6->GetContext() : nullptr;
    const uint32_t model = context != nullptr ? static_cast<uint32_t>(context->GetDriverModel()) : 0u;
    // Only this driver model needs the streamed resource records. Model 3 continues without them,
    // and other models are refused.
    if (model == GHAL3D_DRIVER_MODEL_1)
    {
        if (Failed(CreateStreamedResourceRecords(kSlotCount, kStreamedResourceListBytes, kListAlignment, m_pSlots,
                                                 m_pStreamedResources)))
        {
            // Whatever the cause, a failure to create the records is reported as out of memory.
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    else if (model != GHAL3D_DRIVER_MODEL_3)
    {
        result = RETVAL_FAILURE;
    }
    // The condition on result also skips this loop when the driver model was refused or the
    // records failed.
    for (uint32_t t = 0; t < GEN6_SURFACE_STREAM_COUNT && Succeeded(result); ++t)
    {
        if (m_SurfaceEnabled[t] != 0)
        {
            result = CIndirectStateLinearAllocator::Create(false, m_SurfaceBlockSizes[t], m_SurfaceAllocators[t]);
        }
    }
    return result;
}

RETVAL CGen6StateProcessorStream::GetStreamSpace(uint32_t memoryType, CIndirectStateLinearAllocator* allocator,
                                                 CIndirectState*& block, CIndirectState** previous,
                                                 uint32_t blockBytes, uint32_t blockAlignment, bool resize,
                                                 uint32_t size, uint32_t alignment, uint8_t*& cpu,
                                                 uint8_t*& gpuOffset)
{
    // Adds only the cache memory to the caller's arguments. In this file, dynamic streams ask for
    // resize and pass no previous block, while surface streams don't resize.
    return GetIndirectStreamSpace(Memory(), memoryType, allocator, block, previous, blockBytes, blockAlignment, resize,
                                  size, alignment, cpu, gpuOffset);
}

RETVAL CGen6StateProcessorStream::GetDynamicStateStreamSpace(GEN6_DYNAMIC_STATE_STREAM_TYPE type, uint32_t size,
                                                             uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset)
{
    if (!IsDynamicStreamEnabled(type))
    {
        return RETVAL_FAILURE;
    }
    CStateCacheMemory* memory = Memory();
    // The quick path: a request that fits the stream's block size is tried in the held block,
    // without going through the general path.
    if (memory != nullptr && m_DynamicAllocators[type] != nullptr && size <= m_DynamicBlockSizes[type] &&
        TakeSpaceInHeldBlock(*memory, *m_DynamicAllocators[type], m_DynamicBlocks[type], size, alignment, cpu,
                             gpuOffset))
    {
        // Only the first use changes the set of marked blocks. Later requests served from the same
        // held block leave the kept list valid, so it needn't be gathered again.
        if (m_DynamicInUse[type] == 0)
        {
            m_DynamicInUse[type] = 1;
            m_MarkedKept = false;
        }
        return RETVAL_SUCCESS;
    }
    // The block may be given back, taken or made again below.
    m_MarkedKept = false;
    // A request larger than the stream's block can't be met by any block of the present size, so
    // the old block goes back and the size is raised first.
    if (size > m_DynamicBlockSizes[type])
    {
        if (m_DynamicBlocks[type] != nullptr && memory != nullptr)
        {
            memory->Deallocate(m_DynamicBlocks[type]);
        }
        // Rounds up to a whole number of alignment units; were the unit 64, 5000 bytes would
        // become 5056. The 64-bit sum can't wrap for sizes near 4 GiB, so the check below sees the
        // true result.
        const uint64_t grown = (static_cast<uint64_t>(size) + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
        if (grown > 0xFFFFFFFFull)
        {
            return RETVAL_FAILURE;
        }
        // The larger size stays with the stream, so later blocks are requested at that size too.
        m_DynamicBlockSizes[type] = static_cast<uint32_t>(grown);
    }
    const RETVAL result =
        GetStreamSpace(INDIRECT_STATE_DYNAMIC, m_DynamicAllocators[type], m_DynamicBlocks[type], nullptr,
                       m_DynamicBlockSizes[type], kBlockAlignment, true, size, alignment, cpu, gpuOffset);
    if (Succeeded(result))
    {
        // Set only on success, so a failed request doesn't turn an unused stream into a used one.
        m_DynamicInUse[type] = 1;
    }
    return result;
}

RETVAL CGen6StateProcessorStream::GetSurfaceStateHeapStreamSpace(bool bindingTable,
                                                                 GEN6_SURFACE_STATE_STREAM_TYPE type,
                                                                 uint32_t zeroSize, uint32_t size,
                                                                 uint32_t alignment, uint8_t*& cpu,
                                                                 uint8_t*& gpuOffset)
{
    // zeroSize may not exceed size, because the memset calls below would then write past the space
    // obtained.
    if (!IsSurfaceStreamEnabled(type) || zeroSize > size)
    {
        return RETVAL_FAILURE;
    }
    CStateCacheMemory* memory = Memory();
    // A binding-table request gives back the stream's previous block before taking space. That
    // block may be in the kept list of marked blocks, so the list is dropped with it.
    if (bindingTable && m_PreviousSurfaceBlocks[type] != nullptr && memory != nullptr)
    {
        memory->Deallocate(m_PreviousSurfaceBlocks[type]);
        m_MarkedKept = false;
    }
    if (memory != nullptr && m_SurfaceAllocators[type] != nullptr && size <= m_SurfaceBlockSizes[type] &&
        TakeSpaceInHeldBlock(*memory, *m_SurfaceAllocators[type], m_SurfaceBlocks[type], size, alignment, cpu,
                             gpuOffset))
    {
        if (m_SurfaceInUse[type] == 0)
        {
            m_SurfaceInUse[type] = 1;
            m_MarkedKept = false;
        }
        // Clears the leading zeroSize bytes, so the caller starts from zeros; both wrappers below
        // pass the full size.
        std::memset(cpu, 0, zeroSize);
        return RETVAL_SUCCESS;
    }
    m_MarkedKept = false;
    // A request may need a stricter alignment than the usual block alignment; the block is then
    // asked for with the stricter one.
    const uint32_t blockAlignment = alignment > kBlockAlignment ? alignment : kBlockAlignment;
    // Only surface-state requests pass the previous-block slot; a binding-table request passes
    // null. The block size is fixed here, with no growth step as for dynamic streams.
    const RETVAL result = GetStreamSpace(INDIRECT_STATE_SURFACE, m_SurfaceAllocators[type], m_SurfaceBlocks[type],
                                         bindingTable ? nullptr : &m_PreviousSurfaceBlocks[type],
                                         m_SurfaceBlockSizes[type], blockAlignment, false, size, alignment, cpu,
                                         gpuOffset);
    if (Succeeded(result))
    {
        m_SurfaceInUse[type] = 1;
        std::memset(cpu, 0, zeroSize);
    }
    return result;
}

RETVAL CGen6StateProcessorStream::GetSurfaceStateStreamSpace(GEN6_SURFACE_STATE_STREAM_TYPE type, uint8_t*& cpu,
                                                             uint8_t*& gpuOffset)
{
    if (m_pGen6 == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The owner knows the size of one surface state, so each call obtains space for exactly one,
    // cleared in full.
    const uint32_t size = m_pGen6->GetSurfaceStateCommandSize();
    return GetSurfaceStateHeapStreamSpace(false, type, size, size, Caps(G6HDL::HWCAPS_BINDING_TABLE_ENTRY_ALIGNMENT),
                                          cpu, gpuOffset);
}

RETVAL CGen6StateProcessorStream::GetBindingTableStreamSpace(GEN6_SURFACE_STATE_STREAM_TYPE type, uint32_t entries,
                                                             uint8_t*& cpu, uint8_t*& gpuOffset)
{
    // Multiplied in 64 bits so that a huge entry count is refused instead of wrapping: with 4-byte
    // entries, 0x40000000 of them would come out as 0 bytes in 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(CGen6PrivateStateProcessor::GetBindingTableSize(1)) * entries;
    if (bytes > 0xFFFFFFFFull)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t size = static_cast<uint32_t>(bytes);
    return GetSurfaceStateHeapStreamSpace(true, type, size, size, Caps(G6HDL::HWCAPS_BINDING_TABLE_POINTER_ALIGNMENT),
                                          cpu, gpuOffset);
}

// Initialize admits only the driver models whose surface state lives in these streams.
uint32_t CGen6StateProcessorStream::GetMarkedBlocks(CIndirectState* (&blocks)[kMarkedBlockCapacity]) const
{
    // Gathers again only after something cleared the flag. Code that replaces a block or newly
    // sets an in-use flag must clear it, or this would return stale pointers.
    if (!m_MarkedKept)
    {
        m_MarkedCount = GatherMarkedBlocks(m_DynamicInUse, m_DynamicBlocks, true, m_SurfaceInUse, m_SurfaceBlocks,
                                           m_PreviousSurfaceBlocks, m_Marked);
        m_MarkedKept = true;
    }
    // Only the first m_MarkedCount entries are written; the rest of the caller's array stays
    // unset, so the returned count must be respected.
    std::memcpy(blocks, m_Marked, m_MarkedCount * sizeof(m_Marked[0]));
    return m_MarkedCount;
}

RETVAL CGen6StateProcessorStream::SetIndirectStateActive()
{
    if (CStateCacheMemory* memory = Memory())
    {
        CIndirectState* blocks[kMarkedBlockCapacity];
        // GetMarkedBlocks fills the array while the arguments are evaluated, which is complete
        // before MarkBlocksActive starts to read it.
        MarkBlocksActive(*memory, blocks, GetMarkedBlocks(blocks));
    }
    return RETVAL_SUCCESS;
}

bool CGen6StateProcessorStream::FreeDynamicStateMemory()
{
    // Only blocks of streams not in use go back: the marked blocks stay as they are.
    return FreeUnusedStreamBlocks(Memory(), m_DynamicInUse, m_DynamicBlocks, nullptr, GEN6_DYNAMIC_STREAM_COUNT);
}

bool CGen6StateProcessorStream::FreeSurfaceStateMemory()
{
    // For a stream not in use, the previous block is offered for release along with the current
    // one.
    return FreeUnusedStreamBlocks(Memory(), m_SurfaceInUse, m_SurfaceBlocks, m_PreviousSurfaceBlocks,
                                  GEN6_SURFACE_STREAM_COUNT);
}

bool CGen6StateProcessorStream::FreeSystemMemory()
{
    // Both calls are made before their results are combined; writing them directly into the ||
    // would skip the surface streams whenever the dynamic ones returned true.
    const bool dynamic = FreeDynamicStateMemory();
    const bool surface = FreeSurfaceStateMemory();
    return dynamic || surface;
}

void CGen6StateProcessorStream::RecoverDynamicStateMemory(RETVAL result)
{
    // Tested as a bit, so other bits in the result don't hide a full heap. Other results free
    // nothing, and the surface streams are left alone in either case.
    if ((result & RETVAL_CODE_HEAP_FULL) != 0)
    {
        FreeDynamicStateMemory();
    }
}

} // namespace GHAL3D
