// The test bundle's entry of test hooks (built into the test build of the plug-in only, never into
// the shipped bundle, and not into the gld test suite itself).
#include "tests/gld/support/TestHooks.h"

#include "Gen6/context/KillClient.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "kstd/GfxMem.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) const KorvaTestHooks* korvaTestHooks()
{
    // The caches fill the stage entries when the first state processor is made; fill them now so
    // that a test replaces the real entries whenever it asks.
    GHAL3D::InstallStageKernelProgramFactories();
    static const KorvaTestHooks hooks = {
        sizeof(KorvaTestHooks),
        &GHAL3D::Gen4KernelProgramFactories(),
        &GHAL3D::Gen6KernelProgramFactories(),
        &kSTD::GetAllocationCount,
        &kSTD::SetAllocationFailure,
        &kSTD::GetLiveBlockCount,
        &kSTD::GetLiveByteCount,
        &kSTD::GetLiveByteHighWater,
        &glrSetKillClientHook,
    };
    return &hooks;
}

static_assert(std::is_same_v<decltype(&korvaTestHooks), KorvaTestHooksFunc>);
