// A generation 4 leaf processor with its real indirect-state stream over a real CGen4StateProcessorCache,
// whose memory is the fake cache memory (host blocks, chosen failures) or, when asked, the real
// indirect-state memory manager; the kernel factories are the recording stand-ins. The windower's
// dispatch-program setters are recorded, since the unit image keeps one program pointer.
#pragma once

#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/state/Gen4StateProcessorStream.h"
#include "tests/state/support/Gen4CacheFixture.h"
#include "tests/state/support/OwnedShaders.h"
#include "tests/state/support/TestGen4Leaf.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace stateTest
{

struct SStreamFixtureSetup
{
    bool realMemory = false;
};
inline SStreamFixtureSetup& StreamSetup()
{
    static SStreamFixtureSetup setup;
    return setup;
}

class CRealMemoryGen4Cache : public CGen4StateProcessorCache
{
public:
    using CGen4StateProcessorCache::CGen4StateProcessorCache;

protected:
    RETVAL CreateIndirectStateMemory() override
    {
        CIndirectStateMemoryManager* manager = nullptr;
        CPrivateStateProcessor* owner = GetStateProcessor();
        const RETVAL result =
            CIndirectStateMemoryManager::Create(owner != nullptr ? owner->GetContext() : nullptr, manager);
        m_pIndirectStateMemory = manager;
        return result;
    }
};

template <class Leaf>
class CStreamLeaf : public CTestGen4Leaf<Leaf>
{
    using Base = CTestGen4Leaf<Leaf>;

public:
    explicit CStreamLeaf(CContext* context) : Base(context) {}

    void SetWindowerKernelPointer(unsigned kernel, const void* address) override
    {
        programs.emplace_back(kernel, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)));
        Base::SetWindowerKernelPointer(kernel, address);
    }
    void SetWindowerGRFRegisterCount(unsigned kernel, unsigned count) override
    {
        registerCounts.emplace_back(kernel, count);
        Base::SetWindowerGRFRegisterCount(kernel, count);
    }

    std::vector<std::pair<unsigned, uint64_t>> programs;
    std::vector<std::pair<unsigned, unsigned>> registerCounts;

protected:
    RETVAL CreateStateProcessorCache() override
    {
        CGen4StateProcessorCache* cache = nullptr;
        const RETVAL result =
            StreamSetup().realMemory
                ? CompleteCreate(static_cast<CGen4StateProcessorCache*>(new CRealMemoryGen4Cache(this)), cache)
                : CompleteCreate(static_cast<CGen4StateProcessorCache*>(new CFakeMemoryGen4Cache(this)), cache);
        this->m_pCache = cache;
        return result;
    }
};

// The processor type every stream test talks to; the leaf behind it depends on the render core.
using CStreamProcessor = CStreamLeaf<CGen5_75StateProcessor>;

class Gen4StreamFixture : public ::testing::Test, protected COwnedShaders
{
protected:
    void SetUp() override { Make(7); }
    void TearDown() override
    {
        Drop();
        ReleaseShaders();
        for (CSamplerState* s : m_Samplers)
        {
            CSamplerState::Delete(s);
        }
        m_Samplers.clear();
        StreamSetup() = SStreamFixtureSetup{};
    }

    void Drop()
    {
        CContext::Delete(context);
        p = nullptr;
        cache = nullptr;
        stream = nullptr;
        c = nullptr;
    }

    template <class Leaf>
    static RETVAL MakeLeafProcessor(CContext* context, CStateProcessorInterface*& out)
    {
        return MakeGen4Processor<CStreamLeaf<Leaf>>(context, out);
    }

    // A processor made with its unit-state reuse on or off (_DISABLE_UNIT_STATE_REUSE, read when it
    // is made); the switch is cleared again after.
    void MakeWithReuse(uint32_t core, bool reuse)
    {
        if (reuse)
            unsetenv("_DISABLE_UNIT_STATE_REUSE");
        else
            setenv("_DISABLE_UNIT_STATE_REUSE", "1", 1);
        Make(core);
        unsetenv("_DISABLE_UNIT_STATE_REUSE");
    }

    void Make(uint32_t core, GHAL3D_DRIVER_MODEL_TYPE model = GHAL3D_DRIVER_MODEL_1, bool realMemory = false)
    {
        Drop();
        StreamSetup().realMemory = realMemory;
        switch (core)
        {
        case GFXCORE_GEN4_0: ContextFactories().pStateProcessor = &MakeLeafProcessor<CGen4_0StateProcessor>; break;
        case GFXCORE_GEN4_5: ContextFactories().pStateProcessor = &MakeLeafProcessor<CGen4_5StateProcessor>; break;
        case GFXCORE_GEN5: ContextFactories().pStateProcessor = &MakeLeafProcessor<CGen5StateProcessor>; break;
        default: ContextFactories().pStateProcessor = &MakeLeafProcessor<CGen5_75StateProcessor>; break;
        }
        // The real memory manager marks its heaps in the family's resource manager.
        ContextFactories().pResourceManager = realMemory ? &CPrivateResourceManager::Create : &MakeGen4ResourceManager;
        PLATFORM_STR platform = {0, 0, 0, core};
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&factory.client, platform, GHAL3D_CLIENT_GL, model,
                                                   GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
        p = static_cast<CGen4PrivateStateProcessor*>(static_cast<CPrivateStateProcessor*>(context->GetStateProcessor()));
        cache = static_cast<CGen4StateProcessorCache*>(p->GetStateProcessorCache());
        stream = static_cast<CGen4StateProcessorStream*>(p->GetStream());
        c = p->GetGen4Context();
        ASSERT_NE(cache, nullptr);
        ASSERT_NE(stream, nullptr);
        ASSERT_NE(c, nullptr);
    }

    // The windower recorders (valid for the render-core 7 leaf).
    CStreamLeaf<CGen5_75StateProcessor>* Leaf575() const
    {
        return static_cast<CStreamLeaf<CGen5_75StateProcessor>*>(p);
    }

    CFakeCacheMemory* Memory() const { return static_cast<CFakeCacheMemory*>(cache->GetIndirectStateMemory()); }
    static SFakeBlock* Block(CIndirectState* state) { return AsBlock(state); }
    static uint64_t Offset(const void* gpu) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(gpu)); }
    // Offset of a GPU address inside a fake block.
    static uint64_t InBlock(const void* gpu, CIndirectState* block) { return Offset(gpu) - AsBlock(block)->gpuOffset; }
    // The bytes at a GPU offset of a fake block.
    static const uint8_t* At(CIndirectState* block, const void* gpu)
    {
        return AsBlock(block)->bytes.data() + InBlock(gpu, block);
    }
    template <class T>
    static T Read(const uint8_t* at, unsigned index)
    {
        T v;
        std::memcpy(&v, at + index * sizeof(T), sizeof(T));
        return v;
    }

    // What the stream last wrote to a general stream, as it lies in its block.
    const uint8_t* LastWritten(GENERAL_STATE_STREAM_TYPE type) const
    {
        return At(stream->GetGeneralBlock(type),
                  reinterpret_cast<void*>(static_cast<uintptr_t>(stream->GetLastGeneralAddress(type))));
    }
    const uint32_t* Copied(GENERAL_STATE_STREAM_TYPE type) const
    {
        return reinterpret_cast<const uint32_t*>(LastWritten(type));
    }

    void SetUnitBits(std::initializer_list<uint32_t> bits)
    {
        c->Sw.BindPipelineDirtyFlags = 0;
        for (uint32_t b : bits)
        {
            c->Sw.BindPipelineDirtyFlags |= Bit64(B_UNIT + b);
        }
    }
    void AllUnitBits() { c->Sw.BindPipelineDirtyFlags = ~0ull; }
    void Stages(bool vs, bool gs, bool clip, bool sf, bool ps)
    {
        SGen4StageSummary& s = c->Sw.StageSummary;
        s.VertexStageActive = vs;
        s.VertexShaderBound = vs;
        s.GeometryStageActive = gs;
        s.ClipperKernelNeeded = clip;
        s.SetupKernelNeeded = sf;
        s.PixelShaderBound = ps;
        if (ps && c->Api.PixelShader == nullptr)
        {
            c->Api.PixelShader = NewPixelShader();
        }
    }
    // Every bit set, then the kernels fetched.
    void FetchKernels()
    {
        c->Sw.BindPipelineDirtyFlags = ~0ull;
        ASSERT_TRUE(Succeeded(cache->GetKernelPrograms()));
    }


    CSamplerState* NewSampler()
    {
        CSamplerState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSamplerState::Create(SAMPLER_STATE_TYPE(1), s));
        m_Samplers.push_back(s);
        return s;
    }

    CFakeKernelPrograms fakes;
    CGen4ContextFactory factory;
    CContext* context = nullptr;
    CGen4PrivateStateProcessor* p = nullptr;
    CGen4StateProcessorCache* cache = nullptr;
    CGen4StateProcessorStream* stream = nullptr;
    SGen4StateProcessorContext* c = nullptr;

private:
    std::vector<CSamplerState*> m_Samplers;
};

} // namespace stateTest
