// State processor classes and lifecycle: the factory's choice by render core, Create's unwinding of a
// failed Initialize, Delete and Reset, the default context after Initialize, and the memory releases.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/StateProcessor.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/TestContext.h"
#include "tests/state/support/TestStateProcessor.h"

#include <gtest/gtest.h>

namespace stateTest
{
namespace
{

STATE_PROCESSOR_CLASS g_Constructed = STATE_PROCESSOR_CLASS::NONE;
RETVAL g_InitializeResult = RETVAL_SUCCESS;
constexpr RETVAL kHeapFullOutOfMemory = 0x10008;

template <STATE_PROCESSOR_CLASS C>
CPrivateStateProcessor* Construct(CContext* context)
{
    g_Constructed = C;
    CTestStateProcessor* p = new CTestStateProcessor(context);
    if (p != nullptr)
    {
        p->initializeResult = g_InitializeResult;
    }
    return p;
}

class StateProcessorFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        STATE_PROCESSOR_CONSTRUCTOR* table = StateProcessorConstructors();
        for (uint32_t i = 0; i < static_cast<uint32_t>(STATE_PROCESSOR_CLASS::COUNT); ++i)
        {
            m_Saved[i] = table[i];
        }
        table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN4_0)] =
            &Construct<STATE_PROCESSOR_CLASS::GEN4_0>;
        table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN4_5)] =
            &Construct<STATE_PROCESSOR_CLASS::GEN4_5>;
        table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_5)] =
            &Construct<STATE_PROCESSOR_CLASS::GEN5_5>;
        table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_75)] =
            &Construct<STATE_PROCESSOR_CLASS::GEN5_75>;
        table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)] =
            &Construct<STATE_PROCESSOR_CLASS::GEN6_0>;
        g_Constructed = STATE_PROCESSOR_CLASS::NONE;
        g_InitializeResult = RETVAL_SUCCESS;
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < static_cast<uint32_t>(STATE_PROCESSOR_CLASS::COUNT); ++i)
        {
            StateProcessorConstructors()[i] = m_Saved[i];
        }
        if (m_pContext != nullptr)
        {
            CContext::Delete(m_pContext);
        }
        EXPECT_EQ(LiveTestProcessors(), 0);
    }
    CContext* Context(uint32_t core)
    {
        if (m_pContext != nullptr)
        {
            CContext::Delete(m_pContext);
        }
        m_pContext = m_Factory.Make(core);
        return m_pContext;
    }

    CTestContextFactory m_Factory;
    CContext* m_pContext = nullptr;
    STATE_PROCESSOR_CONSTRUCTOR m_Saved[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::COUNT)] = {};
};

TEST_F(StateProcessorFactory, RenderCoreChoosesTheGenerationClass)
{
    const struct
    {
        uint32_t core;
        STATE_PROCESSOR_CLASS cls;
    } cases[] = {{3, STATE_PROCESSOR_CLASS::GEN4_0},
                 {4, STATE_PROCESSOR_CLASS::GEN4_5},
                 {6, STATE_PROCESSOR_CLASS::GEN5_5},
                 {7, STATE_PROCESSOR_CLASS::GEN5_75},
                 {8, STATE_PROCESSOR_CLASS::GEN6_0}};
    for (const auto& c : cases)
    {
        g_Constructed = STATE_PROCESSOR_CLASS::NONE;
        CPrivateStateProcessor* p = nullptr;
        ASSERT_NE(Context(c.core), nullptr);
        EXPECT_EQ(CPrivateStateProcessor::Create(m_pContext, p), RETVAL_SUCCESS) << c.core;
        EXPECT_EQ(g_Constructed, c.cls) << c.core;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetRefCount(), 1u);
        EXPECT_EQ(p->GetContext(), m_pContext);
        CPrivateStateProcessor::Delete(p);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(StateProcessorFactory, OtherRenderCoresAreRefusedWithTen)
{
    for (uint32_t core : {0u, 5u, 9u})
    {
        CPrivateStateProcessor* p = reinterpret_cast<CPrivateStateProcessor*>(this);
        ASSERT_NE(Context(core), nullptr);
        EXPECT_EQ(CPrivateStateProcessor::Create(m_pContext, p), 10u) << core;
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(g_Constructed, STATE_PROCESSOR_CLASS::NONE);
    }
}

TEST_F(StateProcessorFactory, ClassNotInTheBuildAnswersTwo)
{
    StateProcessorConstructors()[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)] = nullptr;
    CPrivateStateProcessor* p = nullptr;
    ASSERT_NE(Context(8), nullptr);
    EXPECT_EQ(CPrivateStateProcessor::Create(m_pContext, p), RETVAL_FAILURE);
    EXPECT_EQ(p, nullptr);
}

TEST_F(StateProcessorFactory, AllocationFailureAnswersEight)
{
    ASSERT_NE(Context(7), nullptr);
    CPrivateStateProcessor* p = nullptr;
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(CPrivateStateProcessor::Create(m_pContext, p), RETVAL_OUT_OF_MEMORY);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(p, nullptr);
}

TEST_F(StateProcessorFactory, FailedInitializeIsFinalisedDestroyedAndPassedOnUnchanged)
{
    ASSERT_NE(Context(8), nullptr);
    const int64_t blocks = kSTD::GetLiveBlockCount();
    g_InitializeResult = kHeapFullOutOfMemory;
    CPrivateStateProcessor* p = reinterpret_cast<CPrivateStateProcessor*>(this);
    EXPECT_EQ(CPrivateStateProcessor::Create(m_pContext, p), kHeapFullOutOfMemory);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(LiveTestProcessors(), 0);
    // The hardware template and default context were made and freed again.
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
}

TEST(StateProcessorLifecycle, InitializeMakesTheDefaultContextCurrentAndDirty)
{
    CTestStateProcessor* p = new CTestStateProcessor();
    p->AddRef();
    ASSERT_EQ(p->Initialize(), RETVAL_SUCCESS);
    EXPECT_NE(p->GetDefaultSWStateHandle(), nullptr);
    EXPECT_EQ(p->GetCurrentSWStateHandle(), p->GetDefaultSWStateHandle());
    EXPECT_EQ(p->GetContextCount(), 2u); // hardware template and default
    EXPECT_EQ(p->GetHardwareTemplate()->HardwareImage[0], kHardwareMarker);
    ASSERT_EQ(p->GetStateContext(), &p->GetDefaultContext()->Api);
    EXPECT_EQ(p->GetStateContext()->DirtyFlags, ~0ull);
    EXPECT_TRUE(p->IsPipelineDirty());
    CPrivateStateProcessor* base = p;
    CPrivateStateProcessor::Delete(base);
    EXPECT_EQ(LiveTestProcessors(), 0);
}

TEST(StateProcessorLifecycle, SetStateProcessorContextSetsEveryDirtyBit)
{
    CTestStateProcessor p;
    STestStateContext record = {};
    p.SetStateProcessorContext(&record);
    EXPECT_EQ(p.GetStateContext(), &record.Api);
    EXPECT_EQ(record.Api.DirtyFlags, ~0ull);
    p.SetStateProcessorContext(nullptr);
    EXPECT_EQ(p.GetStateContext(), nullptr);
}

TEST(StateProcessorLifecycle, DeleteFinalisesBeforeTheLastReferenceGoes)
{
    CPrivateStateProcessor* none = nullptr;
    CPrivateStateProcessor::Delete(none);
    EXPECT_EQ(none, nullptr);

    CTestStateProcessor* p = new CTestStateProcessor();
    p->AddRef();
    ASSERT_EQ(p->Initialize(), RETVAL_SUCCESS);
    // Contexts that a client never deleted go too.
    ASSERT_NE(p->CreateSWStateContext(), nullptr);
    ASSERT_NE(p->CreateSWStateContext(), nullptr);
    EXPECT_EQ(p->GetContextCount(), 4u);
    p->AddRef(); // someone else still holds it
    CPrivateStateProcessor* held = p;
    CPrivateStateProcessor::Delete(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(p->events.back(), "finalize");
    EXPECT_EQ(p->GetContextCount(), 0u);
    EXPECT_EQ(p->GetCurrentSWStateHandle(), nullptr);
    EXPECT_EQ(p->GetContext(), nullptr);
    EXPECT_EQ(LiveTestProcessors(), 1);
    p->Release();
    EXPECT_EQ(LiveTestProcessors(), 0);
}

TEST(StateProcessorLifecycle, ResetRunsInitializeAgainAndUnwindsItsFailure)
{
    CPrivateStateProcessor* none = nullptr;
    EXPECT_EQ(CPrivateStateProcessor::Reset(nullptr, none), RETVAL_OUT_OF_MEMORY);

    CTestStateProcessor* p = new CTestStateProcessor();
    p->AddRef();
    ASSERT_EQ(p->Initialize(), RETVAL_SUCCESS);
    CPrivateStateProcessor* base = p;
    EXPECT_EQ(CPrivateStateProcessor::Reset(nullptr, base), RETVAL_SUCCESS);
    EXPECT_EQ(base, p);
    // The previous template and default stay listed until Finalize.
    EXPECT_EQ(p->GetContextCount(), 4u);
    p->initializeResult = RETVAL_FAILURE;
    EXPECT_EQ(CPrivateStateProcessor::Reset(nullptr, base), RETVAL_FAILURE);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(LiveTestProcessors(), 0);
}

TEST(StateProcessorLifecycle, FreeMemoryAsksTheCacheAndThenTheStream)
{
    const struct
    {
        bool cache;
        bool stream;
        bool freed;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases)
    {
        SRecorder r;
        CTestStateProcessor p;
        p.InstallFakes(r);
        r.cacheFreesSystem = r.cacheFreesVideo = c.cache;
        r.streamFreesSystem = r.streamFreesVideo = c.stream;
        EXPECT_EQ(p.FreeSystemMemory(), c.freed);
        EXPECT_EQ(p.FreeVideoMemory(), c.freed);
        const std::vector<std::string> expected = {"cache-free-system", "stream-free-system",
                                                   "cache-free-video", "stream-free-video"};
        EXPECT_EQ(r.events, expected);
        p.Finalize();
    }
}

TEST(StateProcessorLifecycle, PrimitiveIdSurfaceIsKeptInTheProcessor)
{
    CTestStateProcessor* p = new CTestStateProcessor();
    p->AddRef();
    ASSERT_EQ(p->Initialize(), RETVAL_SUCCESS);
    HANDLE_TYPE surface = reinterpret_cast<HANDLE_TYPE>(p);
    p->SetPrimitiveIdSurface(surface);
    EXPECT_EQ(p->GetStateContext()->PrimitiveIdSurface, surface);
    ASSERT_TRUE(p->SetSWStateContext(p->CreateSWStateContext()));
    EXPECT_EQ(p->GetStateContext()->PrimitiveIdSurface, nullptr);
    EXPECT_EQ(p->TakePrimitiveIdSurface(), surface); // whichever context is current
    EXPECT_EQ(p->TakePrimitiveIdSurface(), nullptr);
    CPrivateStateProcessor* base = p;
    CPrivateStateProcessor::Delete(base);
}

TEST(StateProcessorLifecycle, InterfaceDefaults)
{
    CTestStateProcessor p;
    EXPECT_EQ(p.GetDepthBufferResolveType(), 0u);
    bool hiz = true;
    bool separateStencil = true;
    p.GetHiZSeparateStencilEnableState(hiz, separateStencil);
    EXPECT_FALSE(hiz);
    EXPECT_FALSE(separateStencil);
    EXPECT_EQ(p.Present(), RETVAL_SUCCESS);
    EXPECT_EQ(p.GetCubeRenderOffset(nullptr, 0x3F, 1, 2), 0u);
}

} // namespace
} // namespace stateTest

namespace stateTest
{
namespace
{

RETVAL MakeResourceManager(CContext* context, CPrivateResourceManager*& out)
{
    return CompleteCreateNoInit(new CPrivateResourceManager(context), out);
}

TEST(StreamOutputStatisticsBuffer, MadeZeroedBoundAndGivenBackWhicheverContextIsCurrent)
{
    CTestContextFactory factory;
    ContextFactories().pResourceManager = &MakeResourceManager;
    CContext* context = factory.Make(4);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->GetResourceManager(), nullptr);
    const int64_t blocks = kSTD::GetLiveBlockCount();
    CTestStateProcessor* p = new CTestStateProcessor(context);
    p->AddRef();
    ASSERT_EQ(p->Initialize(), RETVAL_SUCCESS);

    ASSERT_EQ(p->CreateStreamOutputStatisticsBuffer(), RETVAL_SUCCESS);
    CBufferState* buffer = p->GetStreamOutputStatisticsBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_Format, 7u);
    EXPECT_EQ(buffer->m_ElementCount, 2u * 24u);
    CBufferResource* resource = static_cast<CBufferResource*>(static_cast<CResource*>(buffer->m_pResource));
    EXPECT_EQ(resource->m_Size, 32u * 24u);
    const unsigned char* bytes =
        static_cast<const unsigned char*>(static_cast<CPrivateResource*>(resource)->Lock({0}));
    ASSERT_NE(bytes, nullptr);
    for (unsigned i = 0; i < 32u * 24u; ++i)
    {
        ASSERT_EQ(bytes[i], 0u) << i;
    }
    EXPECT_EQ(resource->m_BoundBindings & 0x2u, 0x2u);
    EXPECT_EQ(resource->m_ChangedBindings & 0x2u, 0u);
    EXPECT_EQ(p->GetStateContext()->StreamOutputStatisticsSurface, p->GetStreamOutputStatisticsSurface());
    EXPECT_EQ(p->GetStreamOutputStatisticsSurface(), static_cast<HANDLE_TYPE>(buffer));

    // Another context is current at Finalize: the kept handle is given back all the same.
    ASSERT_TRUE(p->SetSWStateContext(p->CreateSWStateContext()));
    EXPECT_EQ(p->GetStateContext()->StreamOutputStatisticsSurface, nullptr);
    CPrivateStateProcessor* base = p;
    CPrivateStateProcessor::Delete(base);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
    EXPECT_EQ(factory.client.Outstanding(), 0u);
    CContext::Delete(context);
}

} // namespace
} // namespace stateTest
