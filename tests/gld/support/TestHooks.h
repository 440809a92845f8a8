// The record of test hooks that the test build of the plug-in bundle exports (and the shipped bundle
// does not): the stage kernel-program factory tables its state caches call, and its own copy of the
// allocator's counters and failure switch. A gld test that loads the test bundle reaches the bundle's
// inside only through this record.
#pragma once

#include <stdint.h>

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"

extern "C"
{

// The form of the bundle's kill-client hook (Gen6/context/KillClient.h).
typedef void (*KorvaKillClientHook)(const char* routine, uint32_t code);

struct KorvaTestHooks
{
    uint32_t size; // bytes of this record
    // The factory tables, already filled with the stage compilers: a test may replace an entry and
    // must put it back.
    GHAL3D::SGen4KernelProgramFactories* gen4Factories;
    GHAL3D::SGen6KernelProgramFactories* gen6Factories;
    // The bundle's allocation counters (kstd/GfxMem.h) as its allocator sees them.
    uint64_t (*allocationCount)();
    void (*setAllocationFailure)(uint64_t n);
    int64_t (*liveBlockCount)();
    // Bytes the bundle's allocator holds for live blocks now, and the most it has held.
    uint64_t (*liveByteCount)();
    uint64_t (*liveByteHighWater)();
    // The bundle's glrSetKillClientHook (Gen6/context/KillClient.h): the hook is called in place of
    // the abnormal end, with the terminating routine's name and the code.
    KorvaKillClientHook (*setKillClientHook)(KorvaKillClientHook hook);
};

typedef const KorvaTestHooks* (*KorvaTestHooksFunc)();

} // extern "C"

// The name of the exported entry that answers the record.
constexpr const char* kKorvaTestHooksEntry = "korvaTestHooks";
