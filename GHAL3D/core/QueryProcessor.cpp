// The query processors and queries: class choice, the query heap, query blocks, begin and end sequences
// and the result readers.
#include "GHAL3D/core/QueryProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/GraphicsHeapManager.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/StateProcessorInterface.h"
#include "GHAL3D/core/StateProcessorServices.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// The kinds the begin and end sequences distinguish.
enum EKind : uint32_t
{
    // A type outside the switch and both ranges; beginning, ending or reading such a query fails.
    KIND_NONE,
    // Has no begin and no memory block: the completion tag alone is the answer.
    KIND_COMPLETION,
    KIND_OCCLUSION,
    // Has no begin either; its end writes a single stamp at offset 0.
    KIND_TIMESTAMP,
    KIND_TIMESTAMP_DISJOINT,
    KIND_PIPELINE_STATISTICS,
    KIND_STREAM_OUTPUT,
    KIND_HARDWARE_COUNTERS,
};

// Named types are matched first, then two inclusive ranges. Both occlusion types share one kind,
// so a predicate is measured exactly like a plain occlusion query.
uint32_t KindOf(uint32_t type)
{
    switch (type)
    {
    case QUERY_TYPE_COMPLETION:
        return KIND_COMPLETION;
    case QUERY_TYPE_OCCLUSION:
    case QUERY_TYPE_OCCLUSION_PREDICATE:
        return KIND_OCCLUSION;
    case QUERY_TYPE_TIMESTAMP:
        return KIND_TIMESTAMP;
    case QUERY_TYPE_TIMESTAMP_DISJOINT:
        return KIND_TIMESTAMP_DISJOINT;
    case QUERY_TYPE_PIPELINE_STATISTICS:
        return KIND_PIPELINE_STATISTICS;
    default:
        break;
    }
    // The range also covers the per-stream types, for which GetQuerySize returns 0.
    if (type >= QUERY_TYPE_STREAM_OUTPUT_STATISTICS && type <= QUERY_TYPE_STREAM_OUTPUT_STREAM_LAST)
    {
        return KIND_STREAM_OUTPUT;
    }
    if (type >= QUERY_TYPE_HARDWARE_COUNTERS_FIRST && type <= QUERY_TYPE_HARDWARE_COUNTERS_LAST)
    {
        return KIND_HARDWARE_COUNTERS;
    }
    return KIND_NONE;
}

// The eight pipeline-statistics registers, as sixteen 32-bit halves.
const uint32_t GEN4_PIPELINE_STATS_MMIO_OFFSETS[16] = {0x2310, 0x2314, 0x2318, 0x231C, 0x2320, 0x2324,
                                                       0x2328, 0x232C, 0x2330, 0x2334, 0x2338, 0x233C,
                                                       0x2340, 0x2344, 0x2348, 0x234C};
// Primitives written low and high, storage needed low and high.
const uint32_t GEN5_75_SO_STATS_MMIO_OFFSETS[4] = {0x2288, 0x228C, 0x2280, 0x2284};

// Equals the 24 records of 32 bytes that ReadResult walks: 24 * 32 = 768.
constexpr uint32_t kStreamOutputBlitBytes = 768;

// Copying through memcpy keeps the read valid for an address of any alignment.
uint64_t ReadU64(const uint8_t* p)
{
    uint64_t v = 0;
    memcpy(&v, p, sizeof(v));
    return v;
}

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v = 0;
    memcpy(&v, p, sizeof(v));
    return v;
}

const void* AsAddress(uint64_t address)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
}

} // namespace

// Queries.

CPrivateQuery::CPrivateQuery(uint32_t type, uint32_t size, CPrivateQueryProcessor* processor,
                             CPrivateQuery* source)
    : m_pProcessor(processor), m_pBlock(nullptr), m_Type(type), m_CompletionTag(0), m_Size(size),
      m_RegisterSet(-1), m_OARegisterCount(0),
      m_OtherRegisterCount(0), m_RegisterOffsets{}, m_RegisterValues{},
      m_pSource(source != nullptr ? source : this), m_OcclusionActive(0)
{
    LoadRegisterSet();
    if (source != nullptr && source->m_pBlock != nullptr)
    {
        // Shared: the last query holding the block gives it back.
        m_pBlock = source->m_pBlock;
        // The added reference is balanced by the destructor. A source without a block shares
        // nothing, and Initialize then allocates one for this query if its type and context need
        // it.
        m_pBlock->AddRef();
    }
}

RETVAL CPrivateQuery::Create(uint32_t type, uint32_t size, CPrivateQueryProcessor* processor,
                             CPrivateQuery* source, CPrivateQuery*& out)
{
    return CompleteCreate(new CPrivateQuery(type, size, processor, source), out);
}

// Tolerates a missing processor or context, because the destructor relies on it as well as
// Initialize.
bool CPrivateQuery::IsNormalContext() const
{
    return m_pProcessor != nullptr && m_pProcessor->GetContext() != nullptr &&
           m_pProcessor->GetContext()->GetContextType() == GHAL3D_CONTEXT_NORMAL;
}

RETVAL CPrivateQuery::Initialize()
{
    m_OcclusionActive = 0;
    // No allocation when the block is shared with the source, when the context has no query heap
    // of its own, or when the query is answered by its tag alone.
    if (m_pBlock != nullptr || !IsNormalContext() || m_Type == QUERY_TYPE_COMPLETION)
    {
        return RETVAL_SUCCESS;
    }
    CGraphicsHeapManager* heap = m_pProcessor->GetQueryHeap();
    if (heap == nullptr)
    {
        return RETVAL_FAILURE | RETVAL_GPU_MEMORY;
    }
    // The size was fixed at construction and the block is aligned to 64 bytes.
    const RETVAL result = heap->Allocate(m_Size, 64, m_pBlock);
    if (Failed(result))
    {
        // Drops the success bits from the failed code before the memory flag is added.
        return (result & ~RETVAL_SUCCESS) | RETVAL_GPU_MEMORY;
    }
    return result;
}

CPrivateQuery::~CPrivateQuery()
{
    if (m_pBlock == nullptr)
    {
        return;
    }
    CGraphicsHeapManager* heap = m_pProcessor != nullptr ? m_pProcessor->GetQueryHeap() : nullptr;
    // With a source and one copy the count is 2: the first to go gives up only its own hold, and
    // the second sees 1 and returns the block to the heap. A missing heap or a context that is not
    // normal also ends here, as there is no heap to return it to.
    if (m_pBlock->GetRefCount() > 1 || heap == nullptr || !IsNormalContext())
    {
        // Another query still uses the block.
        CGraphicsHeapBlock::Delete(m_pBlock);
        return;
    }
    heap->Free(m_pBlock);
}

// The block carries the tag as well, so for a shared block it is the tag of whichever query ended
// last.
void CPrivateQuery::SetCompletionTag(PIPETAG tag)
{
    m_CompletionTag = tag;
    if (m_pBlock != nullptr)
    {
        m_pBlock->SetTag(tag);
    }
}

// The processor.

CPrivateQueryProcessor::CPrivateQueryProcessor(CContext* context, EGeneration generation)
    : m_pQueryHeap(nullptr), m_QueryEnable(0), m_pContext(context), m_Generation(generation),
      m_pPerformancePage(nullptr), m_PerformancePageAddress(0), m_pPerformancePageHandle(nullptr)
{
}

// Queries reach the heap through their processor pointer when they are destroyed, so they must be
// deleted before the processor is.
CPrivateQueryProcessor::~CPrivateQueryProcessor()
{
    ReleasePerformancePage();
    CGraphicsHeapManager::Delete(m_pQueryHeap);
}

// The render core decides the class. A null context or an unlisted class fails with out already
// null and nothing constructed.
RETVAL CPrivateQueryProcessor::Create(CContext* context, CPrivateQueryProcessor*& out)
{
    out = nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CPrivateQueryProcessor* processor = nullptr;
    switch (SelectQueryProcessorClass(context->GetRenderCore()))
    {
    case HAL_CLASS_GENERATION::GEN4:
        processor = new CGen4QueryProcessor(context);
        break;
    case HAL_CLASS_GENERATION::GEN5:
        processor = new CGen5QueryProcessor(context);
        break;
    case HAL_CLASS_GENERATION::GEN5_75:
        processor = new CGen5_75QueryProcessor(context);
        break;
    case HAL_CLASS_GENERATION::GEN6:
        processor = new CGen6QueryProcessor(context);
        break;
    default:
        return RETVAL_FAILURE;
    }
    return CompleteCreate(processor, out);
}

RETVAL CPrivateQueryProcessor::Initialize()
{
    const RETVAL result = CPublicQueryProcessor::Initialize();
    // Only a normal context gets a query heap. CPrivateQuery::Initialize applies the same test, so
    // queries in other contexts do not ask for one.
    if (Failed(result) || m_pContext->GetContextType() != GHAL3D_CONTEXT_NORMAL)
    {
        return result;
    }
    return CGraphicsHeapManager::Create(m_pContext->GetResourceManager(), PRIVATE_RESOURCE_TYPE_GENERAL,
                                        m_pQueryHeap);
}

CStateProcessorServices* CPrivateQueryProcessor::Services() const
{
    return StateServicesOf(m_pContext);
}

// Gates the commands that write into query blocks. Flushes before them and the tag after them are
// sent without asking it.
bool CPrivateQueryProcessor::WritesRecordings() const
{
    return IsPatchedDriverModel(m_pContext->GetDriverModel());
}

// The counts agree with CheckHardwareCountersQuery: one type (17) on generation 5.75, two (18 and
// 19) on generation 6.
uint32_t CPrivateQueryProcessor::GetHardwareCountersCount() const
{
    return m_Generation == EGeneration::GEN5_75 ? 1 : m_Generation == EGeneration::GEN6 ? 2 : 0;
}

// With the counters switched off no type passes, so begin and end turn into successful no-ops and
// GetQueryData fails.
bool CPrivateQueryProcessor::CheckHardwareCountersQuery(uint32_t type) const
{
    CStateProcessorServices* services = Services();
    if (services == nullptr || !services->GetHardwareCountersEnable())
    {
        return false;
    }
    if (m_Generation == EGeneration::GEN5_75)
    {
        return type == 17;
    }
    return m_Generation == EGeneration::GEN6 && (type == 18 || type == 19);
}

// The sizes here, the offsets used by Begin and End, and the reads in ReadResult describe one
// layout and must change together.
uint32_t CPrivateQueryProcessor::GetQuerySize(uint32_t type) const
{
    switch (KindOf(type))
    {
    case KIND_OCCLUSION:
    case KIND_TIMESTAMP_DISJOINT:
        // Two 64-bit values: the begin writes at 0 and the end at 8.
        return 16;
    case KIND_TIMESTAMP:
        return 8;
    case KIND_PIPELINE_STATISTICS:
        // Two snapshots of 64 bytes, then two areas of 768: 128 + 1536 = 1664. ReadResult reads
        // right up to that end when it takes the record path.
        return 1664;
    // Without the blit, two snapshots of four 32-bit registers need 2 * 16 = 32 bytes.
    case KIND_STREAM_OUTPUT:
        if (type >= QUERY_TYPE_STREAM_OUTPUT_STREAM_FIRST)
        {
            return 0;
        }
        // The blit copies 768 bytes at the begin and 768 more at the end.
        return UsesStreamOutputBlit() ? 2 * kStreamOutputBlitBytes : 32;
    case KIND_HARDWARE_COUNTERS:
        if (!CheckHardwareCountersQuery(type))
        {
            return 0;
        }
        if (m_Generation == EGeneration::GEN5_75)
        {
            return IsWorkaroundSet(m_pContext->GetClient(), 43, 6) ? 256 : 272;
        }
        return 416;
    default:
        return 0;
    }
}

namespace
{

// May return null. The writers use the result unchecked, because Begin and End have already
// refused a missing transport or command processor.
CCommandProcessor* ProcessorOf(CContext* context)
{
    CPrivateCommandTransport* transport = context->GetCommandTransport();
    return transport != nullptr ? transport->GetCommandProcessor() : nullptr;
}

} // namespace

uint32_t CPrivateQueryProcessor::GetQueryCommandSize() const
{
    CCommandProcessor* p = ProcessorOf(m_pContext);
    return p != nullptr ? p->GetPipelineControlSizeQP_MAC() : 0;
}

// Counts what SendStatisticsCommand can write, sixteen register stores and one flush; a command
// added there needs its room added here.
uint32_t CPrivateQueryProcessor::GetStatisticsCommandSize() const
{
    CCommandProcessor* p = ProcessorOf(m_pContext);
    return p != nullptr ? 16 * p->GetStoreRegisterToMemorySize_MAC() + p->GetFlushSize_MAC() : 0;
}

// Generation 5.75 blits only when the services report the getup kernel program; generation 6
// stores the registers instead.
bool CPrivateQueryProcessor::UsesStreamOutputBlit() const
{
    switch (m_Generation)
    {
    case EGeneration::GEN4:
    case EGeneration::GEN5:
        return true;
    case EGeneration::GEN5_75:
    {
        CStateProcessorServices* services = Services();
        return services != nullptr && services->HasGetupKernelProgram();
    }
    default:
        return false;
    }
}

// The size test keeps the copy inside the block: a query created with 32 bytes stays on the
// register path even if the services would allow the blit by now. A null query asks about the
// processor alone.
bool CPrivateQueryProcessor::UsesStreamOutputBlit(const CPrivateQuery* query) const
{
    return UsesStreamOutputBlit() && (query == nullptr || query->GetSize() >= 2 * kStreamOutputBlitBytes);
}

uint32_t CPrivateQueryProcessor::GetStreamOutputQueryCommandSize(const CPrivateQuery* query) const
{
    CCommandProcessor* p = ProcessorOf(m_pContext);
    if (p == nullptr)
    {
        return 0;
    }
    // Chooses by the same test as SendStreamOutputQueryCommand, so the reserved room fits the path
    // that is really written.
    return UsesStreamOutputBlit(query) ? p->GetSrcCopyBltSize_MAC() + p->GetFlushSize_MAC()
                                       : 4 * p->GetStoreRegisterToMemorySize_MAC() + p->GetFlushSize_MAC();
}

HANDLE_TYPE CPrivateQueryProcessor::CreateQuery(uint32_t type)
{
    CPrivateQuery* query = nullptr;
    if (Failed(CPrivateQuery::Create(type, GetQuerySize(type), this, nullptr, query)))
    {
        return nullptr;
    }
    return query;
}

// The copy shares the block of the source, when it has one, but keeps its own completion tag,
// which stays 0 until its own end is sent.
HANDLE_TYPE CPrivateQueryProcessor::CreateQuery(HANDLE_TYPE source)
{
    CPrivateQuery* from = QueryOf(source);
    if (from == nullptr)
    {
        return nullptr;
    }
    CPrivateQuery* query = nullptr;
    const uint32_t type = from->GetQueryType();
    if (Failed(CPrivateQuery::Create(type, GetQuerySize(type), this, from, query)))
    {
        return nullptr;
    }
    return query;
}

void CPrivateQueryProcessor::DeleteQuery(HANDLE_TYPE handle)
{
    CPrivateQuery* query = QueryOf(handle);
    CPrivateQuery::Delete(query);
}

// The setting is remembered even when there is no state processor to pass it on to.
void CPrivateQueryProcessor::SetQueryEnable(bool enable)
{
    m_QueryEnable = enable ? 1 : 0;
    if (m_pContext->GetStateProcessor() != nullptr)
    {
        m_pContext->GetStateProcessor()->SetStatisticsEnable(enable);
    }
}

RETVAL CPrivateQueryProcessor::SendPredicationQueryValue(HANDLE_TYPE handle, bool)
{
    CPrivateQuery* query = QueryOf(handle);
    if (query == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The listed types succeed without touching the command buffer, other types fail, and a null
    // handle has already counted as success.
    switch (query->GetQueryType())
    {
    case 3:
    case 8:
    case 10:
    case 12:
    case 14:
    case 16:
        return RETVAL_SUCCESS; // neither predication writer writes anything
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CPrivateQueryProcessor::Lock()
{
    // With locking switched off, or without a heap as in contexts that are not normal, there is
    // nothing to lock and the call succeeds. Unlock uses the same test so that the two stay
    // paired.
    if (m_LockEnable == 0 || m_pQueryHeap == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    return m_pQueryHeap->Lock() ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

RETVAL CPrivateQueryProcessor::Unlock()
{
    if (m_LockEnable == 0 || m_pQueryHeap == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    return m_pQueryHeap->Unlock() ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

// Writers.

void CPrivateQueryProcessor::SendQueryCommand(uint8_t*& cursor, uint32_t operation, CGraphicsHeapBlock* block,
                                              uint32_t offset)
{
    // Otherwise the cursor does not move; the caller commits up to the cursor, so unused reserved
    // room does no harm.
    if (WritesRecordings())
    {
        ProcessorOf(m_pContext)
            ->SendPipelineControl(cursor, 0, static_cast<PIPELINE_OPERATION>(operation), 0, block, offset);
    }
}

void CPrivateQueryProcessor::SendOcclusionQueryCommand(uint8_t*& cursor, CGraphicsHeapBlock* block,
                                                       uint32_t offset)
{
    if (WritesRecordings())
    {
        // The depth stall makes the count wait for the depth work of earlier draws, so that they
        // are included in it.
        ProcessorOf(m_pContext)
            ->SendPipelineControl(cursor, FLUSH_DEPTH_STALL, PIPELINE_OPERATION_WRITE_DEPTH_COUNT, 0, block,
                                  offset);
    }
}

void CPrivateQueryProcessor::SendStatisticsCommand(uint8_t*& cursor, CGraphicsHeapBlock* block,
                                                   uint32_t offset)
{
    CCommandProcessor* p = ProcessorOf(m_pContext);
    // The stall has to come before the register stores, or draws still in flight would be missing
    // from the counters.
    p->SendFlush(cursor, FLUSH_COMMAND_STREAMER_STALL | FLUSH_COMPLETION_QUERY_MASK);
    if (!WritesRecordings())
    {
        return;
    }
    for (uint32_t i = 0; i < 16; ++i)
    {
        // Low and high halves land next to each other, so ReadResult can read them as one 64-bit
        // value: i = 2 and 3 store 0x2318 and 0x231C at offset + 8 and + 12.
        p->SendStoreRegisterToMemory(cursor, block, offset + 4 * i, GEN4_PIPELINE_STATS_MMIO_OFFSETS[i]);
    }
}

void CPrivateQueryProcessor::SendStreamOutputQueryCommand(uint8_t*& cursor, const CPrivateQuery* query,
                                                          uint32_t offset)
{
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    CCommandProcessor* p = ProcessorOf(m_pContext);
    // Sent on both paths and before either reads the statistics, so that earlier draws are
    // counted.
    p->SendFlush(cursor, FLUSH_COMMAND_STREAMER_STALL | FLUSH_COMPLETION_QUERY_MASK);
    if (!WritesRecordings())
    {
        return;
    }
    if (UsesStreamOutputBlit(query))
    {
        CStateProcessorServices* services = Services();
        const uint64_t source = services != nullptr ? services->GetStreamOutputStatisticsAddress() : 0;
        const CPrivateResource* page = block != nullptr ? block->GetPage() : nullptr;
        // The block offset is reduced to its place within a 4096-byte page, then the snapshot
        // offset is added: a block at 4224 gives 128, and its end snapshot goes to 128 + 768 = 896
        // from the page address.
        const uint64_t destination = (page != nullptr ? page->m_MemoryAddress : 0) +
                                     (block != nullptr ? block->GetOffset() % 4096 : 0) + offset;
        p->SendSrcCopyBlt(cursor, kStreamOutputBlitBytes, AsAddress(source), kStreamOutputBlitBytes,
                          AsAddress(destination), kStreamOutputBlitBytes);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The table lists primitives written first, so they land at + 0 and storage needed at + 8,
        // the order in which ReadResult fills its two values.
        p->SendStoreRegisterToMemory(cursor, block, offset + 4 * i, GEN5_75_SO_STATS_MMIO_OFFSETS[i]);
    }
}

void CPrivateQueryProcessor::SendPipelineTagCommand(uint8_t*& cursor, CPrivateQuery* query, bool flag)
{
    // Other contexts neither send nor advance tags, so the query keeps the tag it had.
    if (m_pContext->GetContextType() != GHAL3D_CONTEXT_NORMAL)
    {
        return;
    }
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    manager->SendPipelineTag(cursor, flag);
    // The query must take the issued tag before it is advanced; in the reverse order it would wait
    // for a tag that belongs to later work.
    query->SetCompletionTag(manager->GetIssuedTag());
    manager->AdvanceIssuedTag();
}

// Works in two passes over the kind: the first adds up the room, the second writes. Each case of
// the second pass must stay within the size its partner asked for.
RETVAL CPrivateQueryProcessor::Begin(CPrivateQuery* query, uint32_t kind)
{
    CPrivateCommandTransport* transport = m_pContext->GetCommandTransport();
    if (transport == nullptr || transport->GetCommandProcessor() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint32_t n = 0;
    switch (kind)
    {
    case KIND_OCCLUSION:
        // A repeated begin without an end raises the state processor's count only once.
        if (!query->IsOcclusionActive())
        {
            query->SetOcclusionActive(true);
            if (m_pContext->GetStateProcessor() != nullptr)
            {
                m_pContext->GetStateProcessor()->IncrementQueryCount();
            }
        }
        n = GetOcclusionQueryCommandSize();
        break;
    case KIND_TIMESTAMP_DISJOINT:
        n = GetQueryCommandSize();
        break;
    case KIND_PIPELINE_STATISTICS:
        n = GetStatisticsCommandSize();
        break;
    case KIND_STREAM_OUTPUT:
        n = GetStreamOutputQueryCommandSize(query);
        break;
    default:
        return RETVAL_FAILURE;
    }
    uint8_t* cursor = nullptr;
    const RETVAL result = transport->GetSpace(n, cursor);
    if (Failed(result))
    {
        // The request is handed back even though it failed, and nothing has been written by then.
        transport->PutSpace(n);
        return result;
    }
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    switch (kind)
    {
    case KIND_OCCLUSION:
        SendOcclusionQueryCommand(cursor, block, 0);
        break;
    case KIND_TIMESTAMP_DISJOINT:
        SendQueryCommand(cursor, PIPELINE_OPERATION_WRITE_TIMESTAMP, block, 0);
        break;
    case KIND_PIPELINE_STATISTICS:
        SendStatisticsCommand(cursor, block, 0);
        break;
    // Only stream output can arrive here, since the first switch has returned for the other kinds.
    default:
        SendStreamOutputQueryCommand(cursor, query, 0);
        break;
    }
    // Commits up to the cursor, which may lie short of n when the driver model leaves out the
    // block writes.
    transport->CommitWritten(cursor);
    return result;
}

// Mirrors Begin with the second snapshot, then adds the tag by which GetQueryData learns that the
// results have arrived.
RETVAL CPrivateQueryProcessor::End(CPrivateQuery* query, uint32_t kind)
{
    CPrivateCommandTransport* transport = m_pContext->GetCommandTransport();
    if (transport == nullptr || transport->GetCommandProcessor() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint32_t n = 0;
    bool tagFlag = false;
    switch (kind)
    {
    // Needs no room of its own; the tag added below is the entire command.
    case KIND_COMPLETION:
        break;
    case KIND_OCCLUSION:
        query->SetOcclusionActive(false);
        if (m_pContext->GetStateProcessor() != nullptr)
        {
            m_pContext->GetStateProcessor()->DecrementQueryCount();
        }
        n = GetOcclusionQueryCommandSize();
        break;
    case KIND_TIMESTAMP:
    case KIND_TIMESTAMP_DISJOINT:
        n = GetQueryCommandSize();
        break;
    case KIND_PIPELINE_STATISTICS:
        n = GetStatisticsCommandSize();
        break;
    case KIND_STREAM_OUTPUT:
        n = GetStreamOutputQueryCommandSize(query);
        // Generation 5 also blits, yet leaves the flag false; on 5.75 it follows the path this
        // particular query takes.
        tagFlag = m_Generation == EGeneration::GEN4 ||
                  (m_Generation == EGeneration::GEN5_75 && UsesStreamOutputBlit(query));
        break;
    default:
        return RETVAL_FAILURE;
    }
    // The tag's room is part of the same reservation, so the tag directly follows the results it
    // vouches for.
    n += transport->GetCommandProcessor()->GetPipelineControlSize_MAC();
    uint8_t* cursor = nullptr;
    const RETVAL result = transport->GetSpace(n, cursor);
    if (Failed(result))
    {
        transport->PutSpace(n);
        return result;
    }
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    switch (kind)
    {
    case KIND_OCCLUSION:
        SendOcclusionQueryCommand(cursor, block, 8);
        break;
    case KIND_TIMESTAMP:
        // A plain timestamp has no begin value, so its single stamp goes to 0, whereas the
        // disjoint kind puts its second stamp at 8.
        SendQueryCommand(cursor, PIPELINE_OPERATION_WRITE_TIMESTAMP, block, 0);
        break;
    case KIND_TIMESTAMP_DISJOINT:
        SendQueryCommand(cursor, PIPELINE_OPERATION_WRITE_TIMESTAMP, block, 8);
        break;
    case KIND_PIPELINE_STATISTICS:
        // The begin snapshot fills 16 * 4 = 64 bytes, so the end snapshot starts right behind it.
        SendStatisticsCommand(cursor, block, 64);
        break;
    case KIND_STREAM_OUTPUT:
        // Likewise directly behind the begin snapshot: 768 bytes after a blit, 16 after four
        // register stores.
        SendStreamOutputQueryCommand(cursor, query,
                                     UsesStreamOutputBlit(query) ? kStreamOutputBlitBytes : 16);
        break;
    default:
        break;
    }
    // Must come after the result writes: a reader takes a completed tag as proof that the values
    // are in the block.
    SendPipelineTagCommand(cursor, query, tagFlag);
    transport->CommitWritten(cursor);
    return result;
}

RETVAL CPrivateQueryProcessor::BeginQuery(HANDLE_TYPE handle)
{
    CPrivateQuery* query = QueryOf(handle);
    // A null handle is accepted quietly here and in EndQuery, while GetQueryData reports it as a
    // failure.
    if (query == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t kind = KindOf(query->GetQueryType());
    if (kind == KIND_HARDWARE_COUNTERS)
    {
        // Types the generation does not list, or with the counters switched off, do nothing.
        return CheckHardwareCountersQuery(query->GetQueryType()) ? BeginHardwareCountersQuery(query)
                                                                 : RETVAL(RETVAL_SUCCESS);
    }
    // Completion and timestamp queries have only an end, so beginning one is an error.
    if (kind == KIND_NONE || kind == KIND_COMPLETION || kind == KIND_TIMESTAMP)
    {
        return RETVAL_FAILURE;
    }
    return Begin(query, kind);
}

RETVAL CPrivateQueryProcessor::EndQuery(HANDLE_TYPE handle)
{
    CPrivateQuery* query = QueryOf(handle);
    if (query == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t kind = KindOf(query->GetQueryType());
    if (kind == KIND_HARDWARE_COUNTERS)
    {
        return CheckHardwareCountersQuery(query->GetQueryType()) ? EndHardwareCountersQuery(query)
                                                                 : RETVAL(RETVAL_SUCCESS);
    }
    // Unlike BeginQuery, lets completion and timestamp queries through.
    if (kind == KIND_NONE)
    {
        return RETVAL_FAILURE;
    }
    return End(query, kind);
}

// Returns RETVAL_SUCCESS once the result has been read, 0 while the GPU has not reached the tag,
// and the pending code when the tag has not been submitted or the context is not normal. In the
// last two cases out is untouched.
RETVAL CPrivateQueryProcessor::GetQueryData(HANDLE_TYPE handle, QUERY_GETDATA_TYPE type, void* out)
{
    CPrivateQuery* query = QueryOf(handle);
    if (query == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t kind = KindOf(query->GetQueryType());
    if (kind == KIND_NONE ||
        (kind == KIND_HARDWARE_COUNTERS && !CheckHardwareCountersQuery(query->GetQueryType())))
    {
        return RETVAL_FAILURE;
    }
    // For types 1 and 2 the pending code differs from the plain 0, so the caller can tell an
    // unsubmitted end from one the GPU is still working on.
    const RETVAL pending = type == 1 || type == 2 ? RETVAL(RETVAL_NO_ROOM) : RETVAL(0);
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    const PIPETAG tag = query->GetCompletionTag();
    // Has to precede the wait below: a tag still in the open buffer has not reached the GPU, so
    // waiting for it could not finish.
    if (m_pContext->GetContextType() != GHAL3D_CONTEXT_NORMAL || manager == nullptr ||
        manager->IsTagInOpenBuffer(tag))
    {
        return pending;
    }
    // Type 2 blocks until the tag is complete; other types only poll.
    if (type == 2)
    {
        manager->WaitOnTagComplete(tag);
    }
    else if (!manager->IsTagComplete(tag))
    {
        return 0;
    }
    ReadResult(query, out);
    return RETVAL_SUCCESS;
}

// Expects the tag to be complete. The size of out is not checked: it needs 1 byte for completion,
// 8 for occlusion or a timestamp, 16 for stream output and 88 for pipeline statistics. A null out
// skips the read, and GetQueryData still reports success.
void CPrivateQueryProcessor::ReadResult(CPrivateQuery* query, void* out)
{
    if (out == nullptr)
    {
        return;
    }
    const uint32_t kind = KindOf(query->GetQueryType());
    if (kind == KIND_COMPLETION)
    {
        *static_cast<uint8_t*>(out) = 1;
        return;
    }
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    uint8_t* b = block != nullptr ? block->GetCpuAddress() : nullptr;
    // Handled before the null test on the block because the answer depends on the generation and
    // not on the stored stamps.
    if (kind == KIND_TIMESTAMP_DISJOINT)
    {
        STimestampDisjointData* data = static_cast<STimestampDisjointData*>(out);
        switch (m_Generation)
        {
        case EGeneration::GEN4:
            // Widened to 64 bits before the multiplication, since a product such as 5000 * 1000000
            // exceeds 32 bits. A value of 400 gives 100000000.
            data->Frequency = uint64_t(m_DeviceFrequency[0]) * 1000000 / 4;
            break;
        case EGeneration::GEN5_75:
            data->Frequency = 1000000;
            break;
        case EGeneration::GEN6:
            data->Frequency = 12500000;
            break;
        default:
            break; // generation 5 leaves the frequency
        }
        data->Disjoint = 0;
        return;
    }
    // The kinds below all read the block; without a CPU address out keeps its old contents.
    if (b == nullptr)
    {
        return;
    }
    GhalInterface* client = m_pContext->GetClient();
    switch (kind)
    {
    case KIND_HARDWARE_COUNTERS:
        ReadHardwareCounters(query, out);
        break;
    case KIND_OCCLUSION:
    {
        // End minus begin in unsigned arithmetic, so the difference stays right even if the
        // counter wrapped once in between.
        const uint64_t value = ReadU64(b + 8) - ReadU64(b);
        memcpy(out, &value, sizeof(value));
        break;
    }
    case KIND_TIMESTAMP:
    {
        uint64_t value = 0;
        switch (m_Generation)
        {
        case EGeneration::GEN4:
            value = ReadU64(b);
            break;
        case EGeneration::GEN5:
            // Drops the low 20 bits and scales the rest by 250: a raw value of 0x300000 becomes 3
            // * 250 = 750.
            value = ((ReadU64(b) >> 20) * 250) & 0xFFFFFFFFFFEull;
            break;
        case EGeneration::GEN5_75:
            // Takes only the upper half of the 64-bit stamp.
            value = ReadU32(b + 4);
            break;
        case EGeneration::GEN6:
        {
            uint32_t low = ReadU32(b);
            if (IsWorkaroundSet(client, 26, 1))
            {
                // Keeps the low 29 bits, so 0x20000005 becomes 5. The reduced value is written
                // back to the block, and reading again gives the same result.
                low %= 0x20000000u;
                memcpy(b, &low, sizeof(low));
            }
            value = low;
            break;
        }
        }
        memcpy(out, &value, sizeof(value));
        break;
    }
    case KIND_PIPELINE_STATISTICS:
    {
        // Eight entries are filled from registers; the last three stay 0, and the full 88 bytes
        // are copied out.
        uint64_t values[11] = {};
        for (uint32_t i = 0; i < 8; ++i)
        {
            // The end snapshot lies 64 bytes behind the begin: i = 2 subtracts the value at 16
            // from the one at 80.
            values[i] = ReadU64(b + 64 + 8 * i) - ReadU64(b + 8 * i);
        }
        if ((m_Generation == EGeneration::GEN5_75 || m_Generation == EGeneration::GEN6) &&
            IsWorkaroundSet(client, 31, 5))
        {
            // Under this workaround entry 2 repeats entry 0, and entries 3 and 4 are rebuilt from
            // the records, so their register differences must be cleared before summing.
            values[2] = values[0];
            values[3] = 0;
            values[4] = 0;
            for (uint32_t r = 0; r < 24; ++r)
            {
                // Records start 16 bytes into the area at 128, with their end copy 768 bytes
                // further on. For r = 23 the record is at 880, and the last read covers 1656 to
                // 1663, the end of the 1664-byte block.
                const uint8_t* record = b + 144 + 32 * r;
                values[3] += ReadU64(record + 8 + kStreamOutputBlitBytes) - ReadU64(record + 8);
                values[4] += ReadU64(record + kStreamOutputBlitBytes) - ReadU64(record);
            }
        }
        memcpy(out, values, sizeof(values));
        break;
    }
    case KIND_STREAM_OUTPUT:
    {
        uint64_t values[2] = {};
        if (UsesStreamOutputBlit(query))
        {
            // Sums end minus begin over 24 records, using the first two 64-bit fields of each
            // 32-byte record.
            for (uint32_t r = 0; r < 24; ++r)
            {
                const uint8_t* record = b + 32 * r;
                values[0] += ReadU64(record + kStreamOutputBlitBytes) - ReadU64(record);
                values[1] += ReadU64(record + 8 + kStreamOutputBlitBytes) - ReadU64(record + 8);
            }
        }
        else
        {
            // Register layout: the begin pair at 0 and 8, the end pair at 16 and 24.
            values[0] = ReadU64(b + 16) - ReadU64(b);
            values[1] = ReadU64(b + 24) - ReadU64(b + 8);
        }
        memcpy(out, values, sizeof(values));
        break;
    }
    default:
        break;
    }
}

} // namespace GHAL3D
