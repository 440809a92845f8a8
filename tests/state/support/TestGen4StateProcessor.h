// The generation 4 family's private state processor for its tests: the operations later items supply
// (binding, query resources, the leaf slots) get neutral bodies, the cache and stream slots get
// the recorders of TestStateProcessor.h, and a HAL context of any generation 4 render core is made with a
// real resource manager and this processor installed as its state processor, so that the HAL core finds
// the processor's services.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "tests/state/support/TestContext.h"
#include "tests/state/support/TestStateProcessor.h"

namespace stateTest
{

using namespace GHAL3D;

// What the processors of one test share: the recorder and whether the cache gets a real memory manager.
struct SGen4TestSetup
{
    SRecorder recorder;
    bool withMemoryManager = false;
    RETVAL memoryResult = RETVAL_SUCCESS;
};

inline SGen4TestSetup& Gen4Setup()
{
    static SGen4TestSetup setup;
    return setup;
}

// A recording cache that owns a real indirect-state memory manager when asked to.
class CGen4TestCache : public CFakeCache
{
public:
    CGen4TestCache(CPrivateStateProcessor* owner, SRecorder& r) : CFakeCache(owner, r) {}
    RETVAL MakeMemory()
    {
        CIndirectStateMemoryManager* manager = nullptr;
        CPrivateStateProcessor* owner = GetStateProcessor();
        const RETVAL result =
            CIndirectStateMemoryManager::Create(owner != nullptr ? owner->GetContext() : nullptr, manager);
        m_pIndirectStateMemory = manager;
        return result;
    }
};

// Neutral binding and query slots over a generation 4 processor class, for the tests that set the
// binding's bits themselves; tests of the binding call CGen4PrivateStateProcessor::BindPipeline.
template <class Base>
class CGen4LaterItems : public Base
{
public:
    explicit CGen4LaterItems(CContext* context) : Base(context) {}

    RETVAL BindPipeline() override { return RETVAL_SUCCESS; }
    void ResetIndirectState() override {}
    bool GetCompletionQueryResource(SQueryResource&) override { return false; }
    bool GetOcclusionQueryResource(SQueryResource&) override { return false; }
    uint64_t GetStreamOutputStatisticsAddress() override { return 0; }
    bool GetAutoDrawSource(SAutoDrawSource&) override { return false; }
    bool GetHardwareCountersEnable() override { return false; }
};

class CTestGen4StateProcessor : public CGen4LaterItems<CGen4PrivateStateProcessor>
{
public:
    explicit CTestGen4StateProcessor(CContext* context) : CGen4LaterItems(context) {}

    // The leaves' slots: neutral bodies.
    bool SetDepthBufferCoordinateOffsetEnable(bool) override { return true; }
    void SetGeometryShaderSVBIPayloadEnable(bool) override {}
    void SetSurfaceStateDataReturnFormat(unsigned) override {}
    void SetSurfaceStateTileOffsets(unsigned, unsigned) override {}
    void SetSurfaceStateCubemapCornerMode(unsigned) override {}
    void GetSurfaceStateCommand(void*) override {}
    unsigned GetSurfaceStateCommandSize() override { return 0; }

    using CGen4PrivateStateProcessor::ConstructSWState;

protected:
    RETVAL CreateStateProcessorCache() override
    {
        CGen4TestCache* cache = new CGen4TestCache(this, Gen4Setup().recorder);
        cache->AddRef();
        m_pCache = cache;
        if (!Gen4Setup().withMemoryManager)
        {
            return RETVAL_SUCCESS;
        }
        Gen4Setup().memoryResult = cache->MakeMemory();
        return Gen4Setup().memoryResult;
    }
    RETVAL CreateStateProcessorStream() override
    {
        m_pStream = new CFakeStream(this, Gen4Setup().recorder);
        m_pStream->AddRef();
        return RETVAL_SUCCESS;
    }
};

// The family's own manager, with its resident slots.
inline RETVAL MakeGen4ResourceManager(CContext* context, CPrivateResourceManager*& out)
{
    return CompleteCreateNoInit(static_cast<CPrivateResourceManager*>(new CGen4PrivateResourceManager(context)),
                                out);
}

// Makes and initialises a processor of class P for the HAL context's factory table.
template <class P>
RETVAL MakeGen4Processor(CContext* context, CStateProcessorInterface*& out)
{
    out = nullptr;
    P* processor = new P(context);
    processor->AddRef();
    const RETVAL result = processor->Initialize();
    if (Failed(result))
    {
        processor->Finalize();
        processor->Release();
        return result;
    }
    out = processor;
    return result;
}

inline RETVAL MakeGen4StateProcessor(CContext* context, CStateProcessorInterface*& out)
{
    return MakeGen4Processor<CTestGen4StateProcessor>(context, out);
}

// Contexts of one render core whose state processor is the test processor.
class CGen4ContextFactory : public CTestContextFactory
{
public:
    explicit CGen4ContextFactory(bool withMemoryManager = false)
    {
        Gen4Setup() = SGen4TestSetup{};
        Gen4Setup().withMemoryManager = withMemoryManager;
        ContextFactories().pResourceManager = &MakeGen4ResourceManager;
        ContextFactories().pStateProcessor = &MakeGen4StateProcessor;
    }

    static CTestGen4StateProcessor* ProcessorOf(CContext* context)
    {
        return context != nullptr ? static_cast<CTestGen4StateProcessor*>(context->GetStateProcessor())
                                  : nullptr;
    }
};

} // namespace stateTest
