// A render-core 8 HAL context whose generation 6 leaf owns a real CGen6StateProcessorCache over the fake
// cache memory, with the four kernel-program factories replaced by the recording stand-ins, and helpers
// that bind shaders with chosen declarations into a fresh current software context.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "tests/hal/support/RealContext.h"
#include "tests/hal/support/TestClient.h"
#include "tests/state/support/FakeCacheMemory.h"
#include "tests/state/support/FakeGen6KernelPrograms.h"
#include "tests/state/support/OwnedShaders.h"
#include "tests/state/support/TestGen4StateProcessor.h" // MakeGen4Processor: any processor class

#include <gtest/gtest.h>

#include <vector>

namespace stateTest
{

using namespace GHAL3D;

class CFakeMemoryGen6Cache : public CGen6StateProcessorCache
{
public:
    using CGen6StateProcessorCache::CGen6StateProcessorCache;

protected:
    RETVAL CreateIndirectStateMemory() override
    {
        CFakeCacheMemory* memory = new CFakeCacheMemory;
        // The reference is taken by hand here, as the memory is made with plain new.
        memory->AddRef();
        m_pIndirectStateMemory = memory;
        return RETVAL_SUCCESS;
    }
};

class CGen6CacheTestProcessor : public CGen6_0StateProcessor
{
public:
    using CGen6_0StateProcessor::CGen6_0StateProcessor;

protected:
    RETVAL CreateStateProcessorCache() override
    {
        CFakeMemoryGen6Cache* cache = nullptr;
        // Passing this makes the cache belong to the processor under construction; m_pCache takes
        // whatever pointer comes back, even when the result is a failure.
        const RETVAL result = CompleteCreate(new CFakeMemoryGen6Cache(this), cache);
        m_pCache = cache;
        return result;
    }
};

class Gen6CacheFixture : public ::testing::Test, protected COwnedShaders
{
protected:
    void SetUp() override
    {
        // Asked through the virtual function, so a derived fixture's processor class is used; it
        // has to be in the table before Create makes the processor.
        ContextFactories().pStateProcessor = ProcessorMaker();
        client.SetGeneration6(true);
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                                   MEMORY_ALLOCATION_HINT_NONE, context));
        // The checked cast gives null for a processor of another class, so a wrong factory entry
        // stops here instead of failing later in a test.
        processor = dynamic_cast<CGen6_0StateProcessor*>(context->GetStateProcessor());
        ASSERT_NE(nullptr, processor);
        cache = dynamic_cast<CGen6StateProcessorCache*>(processor->GetStateProcessorCache());
        ASSERT_NE(nullptr, cache);
        // The new software context is made current before c is read, so c points at its record. A
        // test that switches contexts afterwards must fetch c again.
        HANDLE_TYPE handle = processor->CreateSWStateContext();
        ASSERT_NE(nullptr, handle);
        ASSERT_TRUE(processor->SetSWStateContext(handle));
        c = processor->GetGen6Context();
        ASSERT_NE(nullptr, c);
        // Starts with no bind bits set, so a test sees only the ones it raises itself.
        c->Gen6.BindPipelineDirtyFlags = 0;
    }
    void TearDown() override
    {
        // Deleted before the shaders, since the record may still point at them.
        CContext::Delete(context);
        ReleaseShaders();
    }

    // The factory entry that makes the leaf; a fixture may make a subclass of the test processor.
    typedef RETVAL (*ProcessorMakerFunction)(CContext*, CStateProcessorInterface*&);
    // An override should name a class derived from CGen6_0StateProcessor, or the cast in SetUp
    // fails. To keep the fake memory it should derive from CGen6CacheTestProcessor.
    virtual ProcessorMakerFunction ProcessorMaker() const { return &MakeGen4Processor<CGen6CacheTestProcessor>; }

    CFakeCacheMemory* Memory() const { return static_cast<CFakeCacheMemory*>(cache->GetIndirectStateMemory()); }

    static void DeclareInput(CShader* s, unsigned r, unsigned usage, unsigned mode, unsigned mask = 0xF)
    {
        CShaderInputDecl* d = s->GetInputDeclarations();
        d->Declare(r);
        d->SetMask(r, mask);
        d->SetInterpolationMode(r, mode);
        for (unsigned k = 0; k < 4; ++k)
        {
            d->SetUsage(r, k, usage);
        }
    }
    void SetElement(unsigned i, uint32_t usage, uint8_t valid = 1)
    {
        c->Api.VertexElements[i].Usage = usage;
        c->Api.VertexElements[i].Valid = valid;
        // The highest index rises even when valid is 0, so a test can place an invalid element
        // inside the range in use.
        if (i > c->Api.HighestVertexElement)
        {
            c->Api.HighestVertexElement = i;
        }
    }
    // A bound pixel shader with its stage byte and kernel bit set.
    CPixelShader* BindPixelShader()
    {
        // Each call makes a new shader and replaces the one in the record.
        CPixelShader* ps = NewShader<CPixelShader>();
        c->Api.PixelShader = ps;
        c->Gen6.StageSummary.PixelShaderBound = 1;
        c->Gen6.BindPipelineDirtyFlags |= kKernelPS;
        return ps;
    }

    // Single-bit masks for BindPipelineDirtyFlags, at bits 32, 35 and 36. The 64-bit literal is
    // needed because shifting a 32-bit one by 32 or more is undefined.
    static constexpr uint64_t kKernelVS = 1ull << 32;
    static constexpr uint64_t kKernelGS = 1ull << 35;
    static constexpr uint64_t kKernelPS = 1ull << 36;

    // Declared first and so destroyed last: the kernel factory table is put back only after the
    // client and the other factories are gone.
    CFakeGen6KernelPrograms fakes;
    halTest::CRealContextFactories factories;
    halTest::CTestClient client;
    // The one pointer here that the fixture deletes; processor, cache and c are reached through
    // it. The test framework builds a new fixture for each test, so they are not reset afterwards.
    CContext* context = nullptr;
    CGen6_0StateProcessor* processor = nullptr;
    CGen6StateProcessorCache* cache = nullptr;
    // Stays null when SetUp stops early, which the derived fixture's TearDown checks before it
    // touches the record.
    SGen6StateProcessorContext* c = nullptr;

private:
};

} // namespace stateTest
