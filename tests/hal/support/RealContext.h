// A HAL context whose command transport, command processor, primitive processor, resource manager, query
// processor and streams are the real classes, with a state processor that offers the core its services
// from values the tests set, and no clear processor.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "tests/hal/support/TestClient.h"
#include "tests/state/support/TestStateProcessor.h"

#include <string>
#include <vector>

namespace halTest
{

// Supplies the core with state-processor answers from public fields that tests set, and records
// requests in other public fields that tests read. CRealContext ties this together: it holds the
// factory swap, the client and the context, and State gives access to the processor inside.
// Setting a field before the core asks changes the answer; the counters and the call list keep
// growing until a test resets them.
class CServicesStateProcessor : public stateTest::CTestStateProcessor, public GHAL3D::CStateProcessorServices
{
public:
    explicit CServicesStateProcessor(GHAL3D::CContext* context) : stateTest::CTestStateProcessor(context) {}

    GHAL3D::RETVAL Initialize() override { return GHAL3D::RETVAL_SUCCESS; }
    void Finalize() override {}
    // Logged in the same list as the buffer setters, so its place among them can be checked.
    void ResetIndirectState() override { calls.push_back("reset-indirect-state"); }
    GHAL3D::HANDLE_TYPE CreateSurfaceState(GHAL3D::CSurfaceState* state) override;
    void DeleteSurfaceState(GHAL3D::HANDLE_TYPE state) override;
    bool SetVertexBuffer(unsigned slot, GHAL3D::CBufferResource* resource) override;
    bool SetVertexBufferAddressOffset(unsigned slot, unsigned offset) override;
    bool SetVertexBufferPitch(unsigned slot, unsigned pitch) override;
    bool SetIndexBuffer(GHAL3D::CBufferResource* resource) override;
    bool SetIndexBufferAddressOffset(unsigned offset) override;
    bool SetIndexBufferFormat(GHAL3D::SURFACE_FORMAT format) override;
    bool SetConstantBufferState(GHAL3D::HANDLE_TYPE state, GHAL3D::SHADER_TYPE stage, unsigned slot) override;
    void IncrementQueryCount() override { ++queryCount; }
    void DecrementQueryCount() override { --queryCount; }

    bool GetCompletionQueryResource(GHAL3D::SQueryResource& out) override;
    bool GetOcclusionQueryResource(GHAL3D::SQueryResource& out) override;
    uint64_t GetStreamOutputStatisticsAddress() override { return soStatisticsAddress; }
    bool GetAutoDrawSource(GHAL3D::SAutoDrawSource& out) override;
    bool HasGetupKernelProgram() override { return setupKernel; }
    bool GetHardwareCountersEnable() override { return hardwareCounters; }
    // The three heap setters share SetHeap: index 0 is the general state heap, 1 the surface state
    // heap and 2 the dynamic state heap.
    GHAL3D::RETVAL SetGeneralStateHeap(GHAL3D::CPrivateResource* heap) override { return SetHeap(0, heap); }
    GHAL3D::RETVAL SetSurfaceStateHeap(GHAL3D::CPrivateResource* heap) override { return SetHeap(1, heap); }
    GHAL3D::RETVAL SetDynamicStateHeap(GHAL3D::CPrivateResource* heap) override { return SetHeap(2, heap); }
    uint32_t GetSurfaceStateHeapLimit() override { return surfaceHeapLimit; }
    // Masks accumulate: 0x1 then 0x4 leaves 0x5. A test that wants the bits of one operation must
    // clear the field first.
    void MarkIndirectStateDirty(uint32_t mask) override { dirty |= mask; }
    // Counts only the requests that turn the flush on; turning it off leaves no trace.
    void SetIndirectStateCacheFlushEnable(bool on) override { stateCacheFlushes += on ? 1 : 0; }
    void SetConstantCacheFlushEnable(bool on) override { constantCacheFlushes += on ? 1 : 0; }
    void RequestPendingPipeControlStateCacheFlush() override { ++pendingPipeControlFlushes; }
    // Keeps the latest pointer without taking a reference, and counts repeated sets of the same
    // heap. The type must be 0 to 2, as it indexes both arrays directly.
    GHAL3D::RETVAL SetHeap(int type, GHAL3D::CPrivateResource* heap)
    {
        heaps[type] = heap;
        ++heapSets[type];
        return GHAL3D::RETVAL_SUCCESS;
    }

    std::vector<std::string> calls;
    bool hasCompletionQuery = false;
    bool hasOcclusionQuery = false;
    // Returned by both query getters; the two flags above decide whether each reports it as
    // present.
    GHAL3D::SQueryResource query = {7, 0x40, 0x20000000};
    uint64_t soStatisticsAddress = 0;
    bool setupKernel = false;
    bool hardwareCounters = false;
    bool hasAutoSource = false;
    GHAL3D::SAutoDrawSource autoSource = {};
    int queryCount = 0;
    uint32_t dirty = 0;
    // 32 shifted left by 20 is 33554432 bytes, or 32 MiB.
    uint32_t surfaceHeapLimit = 32u << 20;
    GHAL3D::CPrivateResource* heaps[3] = {};
    int heapSets[3] = {};
    int stateCacheFlushes = 0;
    int constantCacheFlushes = 0;
    int pendingPipeControlFlushes = 0;
    int liveSurfaceStates = 0;
};

// The factory table of such a context while it lives.
class CRealContextFactories
{
public:
    CRealContextFactories();
    ~CRealContextFactories();
    CRealContextFactories(const CRealContextFactories&) = delete;
    CRealContextFactories& operator=(const CRealContextFactories&) = delete;

private:
    // The table as it was on construction. Nested instances must end in reverse order, or an outer
    // table would be restored too early.
    GHAL3D::SContextFactories m_Saved;
};

struct CRealContext
{
    explicit CRealContext(uint32_t renderCore, uint32_t bufferBytes = 16384,
                          GHAL3D::GHAL3D_CONTEXT_TYPE type = GHAL3D::GHAL3D_CONTEXT_NORMAL);
    ~CRealContext();
    CRealContext(const CRealContext&) = delete;
    CRealContext& operator=(const CRealContext&) = delete;

    CServicesStateProcessor& State() const;

    // Declared first so that the table is in place before the constructor body creates the
    // context, and is restored last, after the client is gone.
    CRealContextFactories factories;
    CTestClient client;
    GHAL3D::CContext* context = nullptr;
    // The result of Create; check it before using context or State.
    GHAL3D::RETVAL created = 0;
};

} // namespace halTest
