// The done test of command-buffer stamps against the status page's completed stamp.
#include "Gen6/submission/StatusPage.h"

uint32_t glrCompletedStamp(const volatile void* statusPage)
{
    // The GPU moves the stamp while any context's thread reads it: one atomic 32-bit load, no lock.
    const volatile uint8_t* page = static_cast<const volatile uint8_t*>(statusPage);
    return __atomic_load_n(reinterpret_cast<const volatile uint32_t*>(page + kGLRStatusCompletedStamp),
                           __ATOMIC_ACQUIRE);
}

uint32_t glrStampDone(const volatile void* statusPage, uint32_t stamp)
{
    const int32_t ahead = static_cast<int32_t>(stamp - glrCompletedStamp(statusPage));
    return ahead <= 0 ? 1 : 0;
}
