// Helpers for the container tests: a guard that disarms the allocation-failure hook, and a sweep that
// runs an operation once with each of its allocations failing in turn. Both use the process's own
// allocator unless given the counters of another copy (a loaded bundle's).
#pragma once

#include "GHAL3D/kpal/Allocator.h"
#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace kstd_test
{

using Alloc = GHAL3D::CAllocator;

// The counters and the failure switch of one copy of the allocator's test build.
struct AllocationCounters
{
    uint64_t (*count)() = &kSTD::GetAllocationCount;
    void (*setFailure)(uint64_t n) = &kSTD::SetAllocationFailure;
    int64_t (*liveBlocks)() = &kSTD::GetLiveBlockCount;
};

// Arms the hook for the n-th allocation from now; disarms it when it goes out of scope.
class FailNthAllocation
{
public:
    explicit FailNthAllocation(uint64_t n, AllocationCounters counters = {})
        : m_Counters(counters), m_Start(counters.count()), m_N(n)
    {
        m_Counters.setFailure(n);
    }
    ~FailNthAllocation() { m_Counters.setFailure(0); }
    // Whether the armed allocation was reached.
    bool Fired() const { return m_Counters.count() - m_Start >= m_N; }

private:
    AllocationCounters m_Counters;
    uint64_t m_Start;
    uint64_t m_N;
};

// Runs trial(n) for n = 1, 2, ... until a trial reports that its armed allocation was not reached.
// A trial arms FailNthAllocation(n) around the operation under test, checks the result and the
// container, releases what it made and returns whether the hook fired. Each trial must leave the live
// block count as it found it. Returns the number of trials whose allocation failed.
template <class Trial>
int ForEachAllocationFailure(Trial trial, int limit = 256, AllocationCounters counters = {})
{
    int failures = 0;
    for (int n = 1; n <= limit; ++n)
    {
        const int64_t live = counters.liveBlocks();
        const bool fired = trial(static_cast<uint64_t>(n));
        EXPECT_EQ(live, counters.liveBlocks()) << "blocks leaked with allocation " << n << " failing";
        if (!fired)
        {
            return failures;
        }
        ++failures;
    }
    ADD_FAILURE() << "operation still allocating after " << limit << " trials";
    return failures;
}

} // namespace kstd_test
