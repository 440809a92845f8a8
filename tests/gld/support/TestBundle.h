// The gld tests' side of the test bundle: its record of test hooks looked up through the loaded
// plug-in, a factory-table entry replaced by a counting (or failing) wrapper for as long as the guard
// lives, and the bundle's allocation counters in the form the failure sweeps take.
#pragma once

#include <gtest/gtest.h>

#include "platform/framework/Framework.h"
#include "tests/gld/support/TestHooks.h"
#include "tests/kstd/AllocTestSupport.h"

namespace gldtest
{

// The record of the loaded test bundle; null (and a failure) when the bundle exports none.
inline const KorvaTestHooks* TestHooks(const framework::Plugin& plugin)
{
    auto entry = reinterpret_cast<KorvaTestHooksFunc>(plugin.Symbol(kKorvaTestHooksEntry));
    const KorvaTestHooks* hooks = entry ? entry() : nullptr;
    EXPECT_TRUE(hooks && hooks->size == sizeof(KorvaTestHooks)) << "not the test bundle, or another record";
    return hooks && hooks->size == sizeof(KorvaTestHooks) ? hooks : nullptr;
}

inline kstd_test::AllocationCounters BundleCounters(const KorvaTestHooks& hooks)
{
    kstd_test::AllocationCounters counters;
    counters.count = hooks.allocationCount;
    counters.setFailure = hooks.setAllocationFailure;
    counters.liveBlocks = hooks.liveBlockCount;
    return counters;
}

// Replaces one factory-table entry with a wrapper that counts its calls and either calls the entry
// it replaced or answers `answer` without creating anything; the entry is put back when the guard
// goes. Tag tells the guards of entries with one signature apart (one guard per tag at a time).
template <class Fn, int Tag>
class FactoryEntry;

template <class... A, int Tag>
class FactoryEntry<GHAL3D::RETVAL (*)(A...), Tag>
{
public:
    using Fn = GHAL3D::RETVAL (*)(A...);

    explicit FactoryEntry(Fn& slot) : slot_(slot)
    {
        EXPECT_EQ(s_Real, nullptr) << "a second guard of one tag";
        EXPECT_NE(slot, nullptr) << "the entry is empty";
        s_Real = slot;
        s_Calls = 0;
        s_Answer = GHAL3D::RETVAL_SUCCESS;
        slot = &Call;
    }
    ~FactoryEntry()
    {
        slot_ = s_Real;
        s_Real = nullptr;
    }
    FactoryEntry(const FactoryEntry&) = delete;
    FactoryEntry& operator=(const FactoryEntry&) = delete;

    int Calls() const { return s_Calls; }
    void ResetCalls() { s_Calls = 0; }
    // From now on the entry answers this without creating a program (GHAL3D::RETVAL_SUCCESS: calls through).
    void Answer(GHAL3D::RETVAL answer) { s_Answer = answer; }

private:
    static GHAL3D::RETVAL Call(A... a)
    {
        ++s_Calls;
        return s_Answer == GHAL3D::RETVAL_SUCCESS ? s_Real(a...) : s_Answer;
    }

    Fn& slot_;
    static inline Fn s_Real = nullptr;
    static inline int s_Calls = 0;
    static inline GHAL3D::RETVAL s_Answer = GHAL3D::RETVAL_SUCCESS;
};

// One guard type per entry the tests wrap.
using Gen4VertexEntry = FactoryEntry<decltype(GHAL3D::SGen4KernelProgramFactories::Vertex), 0>;
using Gen4ClipperEntry = FactoryEntry<decltype(GHAL3D::SGen4KernelProgramFactories::Clipper), 1>;
using Gen4SetupEntry = FactoryEntry<decltype(GHAL3D::SGen4KernelProgramFactories::Setup), 2>;
using Gen4PixelEntry = FactoryEntry<decltype(GHAL3D::SGen4KernelProgramFactories::Pixel), 3>;
using Gen6VertexEntry = FactoryEntry<decltype(GHAL3D::SGen6KernelProgramFactories::Vertex), 4>;
using Gen6PixelEntry = FactoryEntry<decltype(GHAL3D::SGen6KernelProgramFactories::Pixel), 5>;

} // namespace gldtest
