// The HAL's test client: a GhalInterface whose operations are served from host memory, for the HAL's own
// tests. It hands out memory with distinct fake GPU addresses, carries a workaround table that tests set
// bit by bit, refuses any chosen call, counts allocations and releases, lends command buffers and, at each
// hand-over, writes the pending pipe-control value into the page it names, as the GPU would.
#pragma once

#include "GHAL3D/base/GhalInterface.h"

#include <functional>
#include <map>
#include <stdint.h>
#include <utility>
#include <vector>

namespace halTest
{

enum class ECall
{
    GetCommandBuffer,
    AllocateHeap,
    AllocateVertexHeap,
    AllocateQueryHeap,
    DeallocateHeap,
    AllocatePipeControlPage,
    DeallocatePipeControlPage,
    AllocateSeparateStencilBuffer,
    AllocateHeirDepthBuffer,
    DeallocateSeparateStencilBuffer,
    DeallocateHeirDepthBuffer,
    Count
};

// One block of memory handed to the HAL.
struct SBlock
{
    ECall kind;
    uint32_t size;
    uint64_t gpuAddress;
    uint32_t objectId;
    std::vector<uint8_t> storage; // over-allocated for page alignment
    uint8_t* cpu;
};

// The opcode the test client gives each binding-table patch header it writes.
constexpr uint8_t kBindingTableHeaderOpcode = 0x34;

// A token or patch header written through the client.
struct SToken
{
    uint8_t opcode;
    uint8_t* begin;  // where the writer was called: any alignment padding lies between it and the word
    uint8_t* cursor; // where the token word was written
    std::vector<uint32_t> payload;
};

class CTestClient : public GhalInterface
{
public:
    CTestClient();
    ~CTestClient();
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    static CTestClient& Of(GhalInterface* client) { return *static_cast<CTestClient*>(client); }

    void SetWorkaround(uint32_t byte, uint32_t bit, bool on = true);
    void ClearWorkarounds();

    // The nth call of that kind from now on (1 = the next) fails; 0 makes every call fail.
    void Refuse(ECall call, uint32_t nth = 1);
    void ClearRefusals();

    uint32_t Calls(ECall call) const { return m_Calls[static_cast<int>(call)]; }
    // Memory blocks handed out and not given back.
    size_t Outstanding() const { return m_Blocks.size(); }
    const SBlock* Find(const void* handle) const;
    // Host memory behind a fake GPU address, null when none.
    uint8_t* HostOf(uint64_t gpuAddress, uint32_t bytes) const;

    // Command buffers.
    void SetCommandBufferSize(uint32_t bytes) { m_CommandBufferSize = bytes; }
    uint32_t HandedOver() const { return m_HandedOver; }
    const std::vector<uint8_t>& EndTypes() const { return m_EndTypes; }
    void SetDeliverTags(bool on) { m_DeliverTags = on; }
    void SetCompletedStamp(uint32_t stamp) { m_CompletedStamp = stamp; }
    void SetGeneration6(bool on) { m_Gen6 = on; }

    // The commands of the buffer last handed over, up to and including its end token.
    std::vector<uint8_t> m_LastSubmitted;
    std::vector<SToken> m_Tokens;
    uint32_t m_BindingTableHeaderCalls = 0;
    std::vector<void*> m_VertexBufferReferences; // the heaps of incrementVertexBufferRefCount, in order
    // allocateHeap hands out blocks without a CPU mapping (a resource over one cannot be locked).
    bool m_UnmappedHeaps = false;
    // What isIndirectStateBaseAddressDirty answers: whether a heap has moved since the last header.
    bool m_IndirectStateBaseAddressDirty = false;
    uint32_t m_SyncStateCalls = 0;
    GHAL3D::RETVAL m_SyncStateResult = GHAL3D::RETVAL_SUCCESS; // what glrSyncState answers
    uint32_t m_FlushCalls = 0;
    uint32_t m_ResetVertexEndCalls = 0;
    bool m_HiZOn = false;
    // Every notifyHiZSwitch call: (HiZ on, cancel).
    std::vector<std::pair<bool, bool>> m_HiZSwitches;
    // Clear vertices from the GL side: served from this memory when it holds count x stride bytes, else
    // refused with a null pointer, as the GL form answers without its service. Requests as (count, stride).
    std::vector<uint8_t> m_ClearVertexMemory;
    uint32_t m_ClearVertexHandle = 0x77;
    uint32_t m_ClearVertexOffset = 0x400;
    std::vector<std::pair<uint32_t, uint32_t>> m_ClearVertexRequests;
    // What HasNonZeroOffset answers for every render target.
    bool m_NonZeroOffset = false;
    // Run by FlushCommandBuffer after it counts the call (a test may flush the transport from it).
    std::function<void()> m_OnFlush;
    // The kernel driver's stamp wait: the stamps waited for, and the wait itself (default: whether the stamp
    // has completed).
    std::vector<uint32_t> m_WaitedStamps;
    std::function<bool(uint32_t)> m_OnWaitStamp;

private:
    friend class ::GhalInterface;
    bool Allowed(ECall call);
    void* NewBlock(ECall kind, uint32_t size, uint32_t alignment);
    bool FreeBlock(ECall kind, void* handle);
    uint8_t* WriteToken(uint8_t* cursor, uint8_t opcode, uint32_t n, uint8_t*& payload, bool aligned);

    uint8_t m_WaTable[kWorkaroundTableSize];
    uint32_t m_Calls[static_cast<int>(ECall::Count)] = {};
    std::map<int, uint32_t> m_RefuseAt; // call kind -> call number that fails (0 = every call)
    std::map<const void*, SBlock*> m_Blocks;
    uint64_t m_NextGpuAddress = 0x10000000;
    uint32_t m_NextObjectId = 1;
    uint32_t m_CommandBufferSize = 16384;
    std::vector<uint8_t> m_CommandBuffer;
    bool m_HasBuffer = false;
    uint32_t m_Stamp = 0;
    uint32_t m_HandedOver = 0;
    std::vector<uint8_t> m_EndTypes;
    int64_t m_EndOffset = -1; // of the current buffer's end token
    bool m_DeliverTags = true;
    uint32_t m_CompletedStamp = 0;
    bool m_Gen6 = false;
};

} // namespace halTest
