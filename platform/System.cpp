// System-library stand-in: atomic add, data-cache flush and the kernel trace call, the last two
// recorded for tests; and the reset of every platform stand-in's records.
#include "platform/System.h"

#include <algorithm>

#include "platform/sim/State.h"

using namespace ksim::detail;

namespace
{
constexpr size_t kMaxFlushRecords = 65536;
}

namespace ksim::detail
{

void ResetMach(State& s);
void ResetCF(State& s);

void ResetPlatform(State& s)
{
    ResetCF(s);
    ResetMach(s);
    s.traces.clear();
    s.traceFailures.clear();
    s.flushes.clear();
    s.terminated.clear();
    s.recordImageCalls = false;
    s.imageCalls.clear();
    s.ioSurfaces.clear();
    s.ioSurfaceBinds.clear();
    s.cpuCapabilities = kCache64;
}

} // namespace ksim::detail

namespace ksim
{

std::vector<TraceEvent> TraceEvents()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.traces;
}

void FailTrace(unsigned nth, int result)
{
    if (nth == 0)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.traceFailures.emplace_back(nth, result);
}

void SetCpuCapabilities(uint32_t word)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cpuCapabilities = word;
}

std::vector<Flush> DcacheFlushes()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.flushes;
}

} // namespace ksim

extern "C"
{

    int32_t OSAtomicAdd32(int32_t amount, volatile int32_t* value)
    {
        // Two's-complement wrap, as the system's atomic add does.
        auto* word = reinterpret_cast<volatile uint32_t*>(value);
        return static_cast<int32_t>(
            __atomic_add_fetch(word, static_cast<uint32_t>(amount), __ATOMIC_SEQ_CST));
    }

    uint32_t _get_cpu_capabilities(void)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.cpuCapabilities;
    }

    void sys_dcache_flush(void* address, size_t length)
    {
        // The lock orders the caller's writes before the flush, as the cache flush does for the GPU.
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.flushes.size() < kMaxFlushRecords)
            s.flushes.push_back({reinterpret_cast<uintptr_t>(address), length});
    }

    int kernel_trace_call(int number, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.traces.push_back({number, code, {a1, a2, a3, a4}});
        if (number != SYS_kdebug_trace)
            return -1;
        for (auto it = s.traceFailures.begin(); it != s.traceFailures.end(); ++it)
            if (--it->first == 0)
            {
                int result = it->second;
                s.traceFailures.erase(it);
                return result;
            }
        return 0;
    }

} // extern "C"
