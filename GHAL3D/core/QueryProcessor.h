// The query processor and its queries: the commands that make the GPU record, at a query's begin and end,
// the values it needs into the query's heap block, the pipeline tag after each end, and the results read
// back once that tag has completed.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CGraphicsHeapBlock;
class CGraphicsHeapManager;
class CPrivateQueryProcessor;
class CStateProcessorServices;

enum : uint32_t
{
    QUERY_TYPE_COMPLETION = 1,
    QUERY_TYPE_OCCLUSION = 2,
    QUERY_TYPE_OCCLUSION_PREDICATE = 3,
    QUERY_TYPE_TIMESTAMP = 4,
    QUERY_TYPE_TIMESTAMP_DISJOINT = 5,
    QUERY_TYPE_PIPELINE_STATISTICS = 6,
    QUERY_TYPE_STREAM_OUTPUT_STATISTICS = 7,
    QUERY_TYPE_STREAM_OUTPUT_OVERFLOW = 8,
    QUERY_TYPE_STREAM_OUTPUT_STREAM_FIRST = 9,
    QUERY_TYPE_STREAM_OUTPUT_STREAM_LAST = 16,
    QUERY_TYPE_HARDWARE_COUNTERS_FIRST = 17,
    QUERY_TYPE_HARDWARE_COUNTERS_LAST = 19,
};

// 1 reads without waiting, 2 waits for the tag.
typedef uint32_t QUERY_GETDATA_TYPE;

// The result of a timestamp-disjoint query.
struct STimestampDisjointData
{
    uint64_t Frequency;
    uint8_t Disjoint;
};

// A performance-register (register, value) pair.
struct SPmRegisterPair
{
    uint32_t Register;
    uint32_t Value;
};

// A checked performance-register list: the set, the counts of OA and other registers, and the pairs.
struct SPmRegsCfg
{
    uint32_t SetId;
    uint32_t OACount;
    uint32_t OtherCount;
    uint32_t Registers[66];
    uint32_t Values[66];
};

// The register lists of the generation 6 counter queries: type 18 (set 1) and type 19 (set 2).
extern const SPmRegisterPair g_PmRegsCfgTRSet1[65];
extern const SPmRegisterPair g_PmRegsCfgTRSet2[55];
// The OA control registers 0x2360-0x23B0: their starting values, and the order they are written in.
extern const uint32_t g_cInitOAControlState[21];
extern const uint32_t g_cIndexOAControlState[21];

// Copies count pairs into out, checking each register: a multiple of 4 in 0x2360-0x23B0 is an OA
// register, one in 0x93F0-0xA0A0 another register. False at the first other register (out partly
// written) and for more than 66 pairs.
bool PmRegsCfgCopy(uint32_t set, const SPmRegisterPair* pairs, uint32_t count, SPmRegsCfg& out);

// Results of the hardware-counter queries.
struct SHardwareCountersResultGen5_75
{
    uint64_t Counters[31];
    uint8_t ReportsDiffer;
};
struct SHardwareCountersResultGen6
{
    uint64_t Counters[47];
    uint8_t ReportsDiffer;
};

class CPublicQuery : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateQuery : public CPublicQuery
{
public:
    static constexpr uint32_t kRegisterCount = 65;

    // A query of the type and size; with a source query it shares that query's block.
    static RETVAL Create(uint32_t type, uint32_t size, CPrivateQueryProcessor* processor,
                         CPrivateQuery* source, CPrivateQuery*& out);
    static void Delete(CPrivateQuery*& query) { DeleteObject(query); }

    // Gives the block back through the query heap, unless another query still shares it.
    ~CPrivateQuery() override;
    virtual uint32_t GetQueryType() const { return m_Type; }
    virtual void SetCompletionTag(PIPETAG tag);
    virtual PIPETAG GetCompletionTag() const { return m_CompletionTag; }
    virtual CGraphicsHeapBlock* GetGraphicsHeapBlock() const { return m_pBlock; }
    RETVAL Initialize() override;

    uint32_t GetSize() const { return m_Size; }
    // Generation 6 counter queries: the register set (-1 none, 0 set 1, 1 set 2) and its pairs.
    int32_t GetRegisterSet() const { return m_RegisterSet; }
    uint32_t GetOARegisterCount() const { return m_OARegisterCount; }
    uint32_t GetOtherRegisterCount() const { return m_OtherRegisterCount; }
    uint32_t GetRegisterCount() const { return m_OARegisterCount + m_OtherRegisterCount; }
    uint32_t GetRegisterOffset(uint32_t i) const { return i < kRegisterCount ? m_RegisterOffsets[i] : 0; }
    uint32_t GetRegisterValue(uint32_t i) const { return i < kRegisterCount ? m_RegisterValues[i] : 0; }
    bool IsOcclusionActive() const { return m_OcclusionActive != 0; }
    void SetOcclusionActive(bool on) { m_OcclusionActive = on ? 1 : 0; }

private:
    CPrivateQuery(uint32_t type, uint32_t size, CPrivateQueryProcessor* processor, CPrivateQuery* source);
    bool IsNormalContext() const;
    // Types 18 and 19: copies and checks their register list.
    void LoadRegisterSet();

    CPrivateQueryProcessor* m_pProcessor;
    CGraphicsHeapBlock* m_pBlock; // one reference; shared with the source query
    uint32_t m_Type;
    PIPETAG m_CompletionTag;
    uint32_t m_Size;
    int32_t m_RegisterSet; // -1 none
    uint32_t m_OARegisterCount;
    uint32_t m_OtherRegisterCount;
    uint32_t m_RegisterOffsets[kRegisterCount];
    uint32_t m_RegisterValues[kRegisterCount];
    CPrivateQuery* m_pSource; // itself when none
    uint8_t m_OcclusionActive;
};

class CPublicQueryProcessor : public kSTD::CObject<CAllocator>
{
public:
    CPublicQueryProcessor() : m_DeviceFrequency{0, 0}, m_LockEnable(0) {}
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    void SetDeviceFrequency(uint32_t first, uint32_t second)
    {
        m_DeviceFrequency[0] = first;
        m_DeviceFrequency[1] = second;
    }
    void SetLockEnable(uint32_t enable) { m_LockEnable = enable; }

protected:
    uint32_t m_DeviceFrequency[2];
    uint32_t m_LockEnable;
};

class CPrivateQueryProcessor : public CPublicQueryProcessor
{
public:
    // The family whose commands and result layouts a processor uses.
    enum class EGeneration : uint32_t
    {
        GEN4,
        GEN5,
        GEN5_75,
        GEN6,
    };

    explicit CPrivateQueryProcessor(CContext* context = nullptr, EGeneration generation = EGeneration::GEN4);
    ~CPrivateQueryProcessor() override;

    // Render cores 3, 4: generation 4; 5, 6: generation 5; 7: 5.75; 8: 6; else 2.
    static RETVAL Create(CContext* context, CPrivateQueryProcessor*& out);
    static void Delete(CPrivateQueryProcessor*& object) { DeleteObject(object); }

    // A new query as a handle; null on failure.
    virtual HANDLE_TYPE CreateQuery(uint32_t type);
    // A query of the type of an existing one that shares its block.
    virtual HANDLE_TYPE CreateQuery(HANDLE_TYPE source);
    virtual void DeleteQuery(HANDLE_TYPE query);
    virtual RETVAL BeginQuery(HANDLE_TYPE query);
    virtual RETVAL EndQuery(HANDLE_TYPE query);
    // 1 with the result; 0 not yet complete; 4 when the end is still in the open buffer (types 1, 2).
    virtual RETVAL GetQueryData(HANDLE_TYPE query, QUERY_GETDATA_TYPE type, void* out);
    virtual void SetQueryEnable(bool enable);
    virtual bool GetQueryEnable() const { return m_QueryEnable != 0; }
    virtual RETVAL SendPredicationQueryValue(HANDLE_TYPE query, bool value);
    virtual bool SupportsGPUPredication() const { return false; }
    virtual uint32_t GetHardwareCountersCount() const;
    virtual bool CheckHardwareCountersQuery(uint32_t type) const;
    virtual RETVAL Lock();
    virtual RETVAL Unlock();
    RETVAL Initialize() override;

    // Sizes in bytes of a query's block, by type (0 for unknown types).
    virtual uint32_t GetQuerySize(uint32_t type) const;
    // Bytes the recording command of each kind takes.
    uint32_t GetQueryCommandSize() const;
    uint32_t GetOcclusionQueryCommandSize() const { return GetQueryCommandSize(); }
    uint32_t GetStatisticsCommandSize() const;
    uint32_t GetStreamOutputQueryCommandSize(const CPrivateQuery* query = nullptr) const;
    // Whether stream-output counts are copied by the blit (the generation and the state processor).
    bool UsesStreamOutputBlit() const;
    // The same for one query: only a block that holds both copies of the blit takes it.
    bool UsesStreamOutputBlit(const CPrivateQuery* query) const;

    // Hardware-counter commands.
    uint32_t GetHardwareCountersQueryCommandSize() const;
    uint32_t GetPmRegsCfgCommandsSize(const CPrivateQuery* query) const;
    uint32_t GetLLCQueryBeginCommandsSize() const;
    uint32_t GetLLCQueryEndCommandsSize() const;
    // Bytes the generation 6 counter begin and end write (the end without its tag).
    uint32_t GetHardwareCountersBeginSize(const CPrivateQuery* query) const;
    uint32_t GetHardwareCountersEndSize() const;

    CContext* GetContext() const { return m_pContext; }
    CGraphicsHeapManager* GetQueryHeap() const { return m_pQueryHeap; }
    EGeneration GetGeneration() const { return m_Generation; }
    // Generation 6: the 4 KB page the counter reports go to, taken at the first counter query.
    uint8_t* GetPerformancePage() const { return m_pPerformancePage; }
    uint64_t GetPerformancePageAddress() const { return m_PerformancePageAddress; }

private:
    CPrivateQuery* QueryOf(HANDLE_TYPE handle) const { return static_cast<CPrivateQuery*>(handle); }
    CStateProcessorServices* Services() const;
    bool WritesRecordings() const;
    // The begin and end sequences: reserve, write, commit what was written.
    RETVAL Begin(CPrivateQuery* query, uint32_t kind);
    RETVAL End(CPrivateQuery* query, uint32_t kind);
    void SendPipelineTagCommand(uint8_t*& cursor, CPrivateQuery* query, bool flag);
    void SendQueryCommand(uint8_t*& cursor, uint32_t operation, CGraphicsHeapBlock* block, uint32_t offset);
    void SendOcclusionQueryCommand(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset);
    void SendStatisticsCommand(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset);
    void SendStreamOutputQueryCommand(uint8_t*& cursor, const CPrivateQuery* query, uint32_t offset);
    // Reads the result of a complete query.
    void ReadResult(CPrivateQuery* query, void* out);

    // Hardware counters (QueryProcessorHardwareCounters.cpp).
    RETVAL BeginHardwareCountersQuery(CPrivateQuery* query);
    RETVAL EndHardwareCountersQuery(CPrivateQuery* query);
    bool ObtainPerformancePage();
    void ReleasePerformancePage();
    void SendHardwareCountersCommand(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset);
    void SendPerfRegsConfigCommands(uint8_t*& cursor, const CPrivateQuery* query);
    void SendLLCQueryBeginCommands(uint8_t*& cursor);
    void SendLLCQueryEndCommands(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset);
    void SendLLCQueryEndCommands(uint8_t*& cursor, uint64_t address);
    void SendPerformanceReport(uint8_t*& cursor, uint64_t address);
    void ReadHardwareCounters(CPrivateQuery* query, void* out);

    CGraphicsHeapManager* m_pQueryHeap;
    uint8_t m_QueryEnable;
    CContext* m_pContext;
    EGeneration m_Generation;
    uint8_t* m_pPerformancePage;
    uint64_t m_PerformancePageAddress;
    void* m_pPerformancePageHandle;
};

class CGen4QueryProcessor : public CPrivateQueryProcessor
{
public:
    explicit CGen4QueryProcessor(CContext* context, EGeneration generation = EGeneration::GEN4)
        : CPrivateQueryProcessor(context, generation)
    {
    }
};

class CGen5QueryProcessor : public CGen4QueryProcessor
{
public:
    explicit CGen5QueryProcessor(CContext* context, EGeneration generation = EGeneration::GEN5)
        : CGen4QueryProcessor(context, generation)
    {
    }
};

class CGen5_75QueryProcessor : public CGen5QueryProcessor
{
public:
    explicit CGen5_75QueryProcessor(CContext* context, EGeneration generation = EGeneration::GEN5_75)
        : CGen5QueryProcessor(context, generation)
    {
    }
    RETVAL SendDmaBufferSplitData() { return RETVAL_SUCCESS; }
};

class CGen6QueryProcessor : public CGen5_75QueryProcessor
{
public:
    explicit CGen6QueryProcessor(CContext* context) : CGen5_75QueryProcessor(context, EGeneration::GEN6) {}
};

} // namespace GHAL3D
