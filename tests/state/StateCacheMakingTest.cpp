// Making a state cache: a cache whose table could not get its buckets is not made.
#include "GHAL3D/state/Gen4KernelProgramCacheData.h"
#include "GHAL3D/state/StateCache.h"
#include "GHAL3D/state/StateProcessorCacheParts.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace GHAL3D;
using CSetupCache = CKernelProgramStateCache<SGen4SetupKernelProgramCacheKey, CGen4SetupKernelProgramCacheData>;

// Each allocation of the making failing in turn: the making answers out of memory with no cache, or
// answers success with a cache whose table has buckets; a success without them handed the state
// processor a cache that keeps no entry, and the context was made with a pipeline it cannot bind.
TEST(StateCacheMaking, AFailedBucketArrayFailsTheMaking)
{
    int refused = 0;
    const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        CSetupCache* cache = nullptr;
        RETVAL result;
        bool fired;
        {
            kstd_test::FailNthAllocation fail(n);
            result = StateProcessorCacheParts::MakeCache(cache, 8192, nullptr);
            fired = fail.Fired();
        }
        if (fired)
        {
            if (Succeeded(result))
            {
                EXPECT_NE(cache, nullptr) << "allocation " << n;
                if (cache != nullptr)
                {
                    EXPECT_TRUE(cache->HasTable()) << "made without buckets with allocation " << n << " failing";
                }
            }
            else
            {
                EXPECT_NE(result & RETVAL_OUT_OF_MEMORY, 0u) << "allocation " << n;
                EXPECT_EQ(cache, nullptr) << "allocation " << n;
                ++refused;
            }
        }
        DeleteObject(cache);
        return fired;
    });
    // The cache object and its bucket array are needed (the free-index queue of the bucket array is not).
    EXPECT_GE(failures, 3);
    EXPECT_GE(refused, 2);
}

} // namespace
