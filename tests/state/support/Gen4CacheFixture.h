// A generation 4 HAL context whose state processor owns a real CGen4StateProcessorCache over the fake
// cache memory, with the six kernel-program factories replaced by the recording stand-ins, and helpers
// that bind shaders with chosen declarations into the current software context.
#pragma once

#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"
#include "tests/state/support/FakeCacheMemory.h"
#include "tests/state/support/OwnedShaders.h"
#include "tests/state/support/FakeGen4KernelPrograms.h"
#include "tests/state/support/TestGen4StateProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace stateTest
{

// The cache with the fake memory in place of the indirect-state memory manager.
class CFakeMemoryGen4Cache : public CGen4StateProcessorCache
{
public:
    using CGen4StateProcessorCache::CGen4StateProcessorCache;

protected:
    RETVAL CreateIndirectStateMemory() override
    {
        CFakeCacheMemory* memory = new CFakeCacheMemory;
        // Takes the reference that m_pIndirectStateMemory stands for before the raw pointer is
        // stored.
        memory->AddRef();
        m_pIndirectStateMemory = memory;
        return RETVAL_SUCCESS;
    }
};

class CCacheTestProcessor : public CTestGen4StateProcessor
{
public:
    using CTestGen4StateProcessor::CTestGen4StateProcessor;

    // The virtual setter the geometry count goes through, recorded.
    void SetGeometryShaderMaximumThreads(unsigned count) override
    {
        // Logged before the call is passed on, so the list holds one entry per call in call order,
        // repeats included, while the base class still applies the count.
        geometryThreads.push_back(count);
        CTestGen4StateProcessor::SetGeometryShaderMaximumThreads(count);
    }
    std::vector<unsigned> geometryThreads;

protected:
    RETVAL CreateStateProcessorCache() override
    {
        CFakeMemoryGen4Cache* cache = nullptr;
        // The new cache comes back through the local pointer, which starts null. It is stored
        // whatever the result, so the caller has to go by the returned code.
        const RETVAL result = CompleteCreate(new CFakeMemoryGen4Cache(this), cache);
        m_pCache = cache;
        return result;
    }
};

class Gen4CacheFixture : public ::testing::Test, protected COwnedShaders
{
protected:
    void SetUp() override { Make(7, GHAL3D_DRIVER_MODEL_1); }
    void TearDown() override
    {
        // The context goes before the shaders, because its record holds plain pointers to shaders
        // that ReleaseShaders lets go.
        Drop();
        ReleaseShaders();
    }

    void Drop()
    {
        // The three pointers cleared below were all obtained through this context and mean nothing
        // once it is deleted.
        CContext::Delete(context);
        p = nullptr;
        cache = nullptr;
        c = nullptr;
    }

    void Make(uint32_t core, GHAL3D_DRIVER_MODEL_TYPE model)
    {
        // Dropping first lets a test call Make again for another core or driver model after SetUp
        // has already made a context.
        Drop();
        // Must be set before Create. The unchecked cast of the processor below is right only
        // because this entry makes that very type.
        ContextFactories().pStateProcessor = &MakeGen4Processor<CCacheTestProcessor>;
        PLATFORM_STR platform = {0, 0, 0, core};
        // A failed ASSERT returns from Make alone and the calling test carries on; after a failed
        // Create, p, cache and c are still null from Drop.
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&factory.client, platform, GHAL3D_CLIENT_GL, model,
                                                   GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
        p = static_cast<CCacheTestProcessor*>(context->GetStateProcessor());
        cache = static_cast<CGen4StateProcessorCache*>(p->GetStateProcessorCache());
        ASSERT_NE(cache, nullptr);
        c = p->GetGen4Context();
        ASSERT_NE(c, nullptr);
    }

    CFakeCacheMemory* Memory() const { return static_cast<CFakeCacheMemory*>(cache->GetIndirectStateMemory()); }

    // Every stage active, every kernel and constant bit set.
    void AllStages(bool pixelShader = true)
    {
        SGen4StageSummary& s = c->Sw.StageSummary;
        s.VertexStageActive = 1;
        s.GeometryStageActive = 1;
        s.ClipperKernelNeeded = 1;
        s.SetupKernelNeeded = 1;
        s.PixelShaderBound = pixelShader ? 1 : 0;
        // Sets all 64 bits, not just those of the units; ClearKernelBits can then take the kernel
        // bits away again.
        c->Sw.BindPipelineDirtyFlags = ~0ull;
        // A shader the test bound itself is kept. With pixelShader false only the summary flag
        // drops, and a pointer already in the record stays.
        if (pixelShader && c->Api.PixelShader == nullptr)
        {
            c->Api.PixelShader = NewPixelShader();
        }
    }
    void ClearKernelBits()
    {
        for (uint32_t u = 0; u < 5; ++u)
        {
            // Each of the five units has three consecutive bits and the kernel bit is the second,
            // so this clears B_UNIT + 1, 4, 7, 10 and 13 and leaves the rest.
            c->Sw.BindPipelineDirtyFlags &= ~Bit64(B_UNIT + 3 * u + 1);
        }
    }

    // Output r with the same usage in all four components.
    static void DeclareOutput(CShader* s, unsigned r, unsigned usage, unsigned mask = 0xF)
    {
        CShaderOutputDecl* d = s->GetOutputDeclarations();
        d->Declare(r);
        d->SetMask(r, mask);
        for (unsigned k = 0; k < 4; ++k)
        {
            // All four components get the usage even when the mask leaves some out: with mask 0x3,
            // components 2 and 3 carry it too.
            d->SetUsage(r, k, usage, 0);
        }
    }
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
    void SetElement(unsigned i, uint32_t usage)
    {
        c->Api.VertexElements[i].Usage = usage;
        c->Api.VertexElements[i].Valid = 1;
        // The highest index only grows: setting element 5 and then 2 leaves it at 5, and elements
        // in between are not touched.
        if (i > c->Api.HighestVertexElement)
        {
            c->Api.HighestVertexElement = i;
        }
    }

    CFakeKernelPrograms fakes;
    CGen4ContextFactory factory;
    CContext* context = nullptr;
    CCacheTestProcessor* p = nullptr;
    CGen4StateProcessorCache* cache = nullptr;
    SGen4StateProcessorContext* c = nullptr;

private:
};

} // namespace stateTest
