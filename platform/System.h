// System-library calls of the host platform: atomic add, data-cache flush, kernel trace call, and the
// CPU-capability word.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Kernel trace system call number.
#define SYS_kdebug_trace 180

// Cache-line flags of the CPU-capability word (our own values).
#define kCache32 0x00000001u
#define kCache64 0x00000002u
#define kCache128 0x00000004u

#ifdef __cplusplus
extern "C"
{
#endif

    // The system's CPU-capability word.
    uint32_t _get_cpu_capabilities(void);

    // Adds amount to *value atomically and answers the new value.
    int32_t OSAtomicAdd32(int32_t amount, volatile int32_t* value);
    // Writes the processor's data cache back over [address, address + length).
    void sys_dcache_flush(void* address, size_t length);
    // The kernel trace system call: event code and four argument words. Answers 0 on success.
    int kernel_trace_call(int number, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4);

#ifdef __cplusplus
}
#endif
