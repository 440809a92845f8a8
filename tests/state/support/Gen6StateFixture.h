// A HAL context on render core 8 whose objects are all real but the clear processor (none), with the
// generation 6 state processor the factory makes, for the generation 6 state-processor tests. Helpers
// clear every dirty word of the current context, so that a test sees exactly what one call marks.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "tests/hal/support/RealContext.h"
#include "tests/hal/support/TestClient.h"

#include <gtest/gtest.h>

namespace stateTest
{

using namespace GHAL3D;

// The dirty words of a context, in one record for comparisons.
struct SGen6Marks
{
    uint64_t api = 0;  // DirtyFlags
    uint32_t gen6 = 0; // Gen6DirtyFlags
    uint64_t bind = 0; // BindPipelineDirtyFlags
    uint64_t direct[3] = {};
    uint64_t indirect[2] = {};

    static SGen6Marks Of(const SGen6StateProcessorContext& c)
    {
        SGen6Marks m;
        m.api = c.Api.DirtyFlags;
        m.gen6 = c.Gen6.Gen6DirtyFlags;
        m.bind = c.Gen6.BindPipelineDirtyFlags;
        for (int i = 0; i < 3; ++i)
        {
            m.direct[i] = c.Hw.DirectStateDirtyFlags[i];
        }
        m.indirect[0] = c.Hw.IndirectStateDirtyFlags[0];
        m.indirect[1] = c.Hw.IndirectStateDirtyFlags[1];
        return m;
    }
    bool operator==(const SGen6Marks& o) const
    {
        return api == o.api && gen6 == o.gen6 && bind == o.bind && direct[0] == o.direct[0] &&
               direct[1] == o.direct[1] && direct[2] == o.direct[2] && indirect[0] == o.indirect[0] &&
               indirect[1] == o.indirect[1];
    }
};

inline std::ostream& operator<<(std::ostream& os, const SGen6Marks& m)
{
    return os << std::hex << "DF 0x" << m.api << " G6 0x" << m.gen6 << " BP 0x" << m.bind << " D 0x" << m.direct[0]
              << "/0x" << m.direct[1] << "/0x" << m.direct[2] << " ID 0x" << m.indirect[0] << "/0x" << m.indirect[1]
              << std::dec;
}

class Gen6StateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The real factory chooses the generation 6 leaf from its table.
        ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
        client.SetGeneration6(true);
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                                   MEMORY_ALLOCATION_HINT_NONE, context));
        processor = dynamic_cast<CGen6_0StateProcessor*>(context->GetStateProcessor());
        ASSERT_NE(nullptr, processor);
    }
    void TearDown() override { CContext::Delete(context); }

    SGen6StateProcessorContext& Current() const { return *processor->GetGen6Context(); }

    // A fresh context made current, with every dirty word cleared.
    SGen6StateProcessorContext& FreshClean()
    {
        HANDLE_TYPE handle = processor->CreateSWStateContext();
        EXPECT_NE(nullptr, handle);
        EXPECT_TRUE(processor->SetSWStateContext(handle));
        Clean();
        return Current();
    }
    void Clean() const
    {
        SGen6StateProcessorContext& c = Current();
        c.Api.DirtyFlags = 0;
        c.Gen6.Gen6DirtyFlags = 0;
        c.Gen6.BindPipelineDirtyFlags = 0;
        for (uint64_t& w : c.Hw.DirectStateDirtyFlags)
        {
            w = 0;
        }
        c.Hw.IndirectStateDirtyFlags[0] = 0;
        c.Hw.IndirectStateDirtyFlags[1] = 0;
    }
    SGen6Marks Marks() const { return SGen6Marks::Of(Current()); }

    halTest::CRealContextFactories factories;
    halTest::CTestClient client;
    CContext* context = nullptr;
    CGen6_0StateProcessor* processor = nullptr;
};

// Mark builders for expectations.
inline SGen6Marks Api(uint32_t bit)
{
    SGen6Marks m;
    m.api = 1ull << bit;
    return m;
}
inline SGen6Marks Gen6(uint32_t bit)
{
    SGen6Marks m;
    m.gen6 = 1u << bit;
    return m;
}
inline SGen6Marks Direct(uint32_t word, uint32_t bit)
{
    SGen6Marks m;
    m.direct[word] = 1ull << bit;
    return m;
}
inline SGen6Marks Indirect(uint32_t word, uint32_t bit)
{
    SGen6Marks m;
    m.indirect[word] = 1ull << bit;
    return m;
}
inline SGen6Marks operator|(SGen6Marks a, const SGen6Marks& b)
{
    a.api |= b.api;
    a.gen6 |= b.gen6;
    a.bind |= b.bind;
    for (int i = 0; i < 3; ++i)
    {
        a.direct[i] |= b.direct[i];
    }
    a.indirect[0] |= b.indirect[0];
    a.indirect[1] |= b.indirect[1];
    return a;
}

} // namespace stateTest
