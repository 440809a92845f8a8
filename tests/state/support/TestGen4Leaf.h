// A generation 4 leaf made concrete for its tests: the binding and emission slots, which the leaves take
// from the shared processor once those land, get neutral bodies; everything the leaf supplies is its own.
// Contexts of one render core are made with a real resource manager and the leaf as their processor.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"
#include "tests/state/support/TestContext.h"

namespace stateTest
{

using namespace GHAL3D;

template <class Leaf>
class CTestGen4Leaf : public Leaf
{
public:
    explicit CTestGen4Leaf(CContext* context) : Leaf(context) {}

    unsigned GetSendStateSize() override { return 0; }
    bool SendState(unsigned char*&) override { return true; }
    unsigned GetSyncStateSize() override { return 0; }
    bool SyncState(unsigned char*&) override { return true; }
    bool ValidateState() override { return true; }
    bool ValidateTokenState() override { return true; }
    RETVAL BindPipeline() override { return RETVAL_SUCCESS; }
    void SetReadAfterWriteHazard() override {}
    unsigned GetVertexSize() const override { return 0; }
    void ResetIndirectState() override {}
    bool GetCompletionQueryResource(SQueryResource&) override { return false; }
    bool GetOcclusionQueryResource(SQueryResource&) override { return false; }
    uint64_t GetStreamOutputStatisticsAddress() override { return 0; }
    bool GetAutoDrawSource(SAutoDrawSource&) override { return false; }
    bool GetHardwareCountersEnable() override { return false; }
};

inline RETVAL MakeLeafResourceManager(CContext* context, CPrivateResourceManager*& out)
{
    return CompleteCreateNoInit(new CPrivateResourceManager(context), out);
}

template <class Leaf>
RETVAL MakeLeaf(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new CTestGen4Leaf<Leaf>(context)), out);
}

// Contexts whose state processor is the leaf.
template <class Leaf>
class CGen4LeafFactory : public CTestContextFactory
{
public:
    CGen4LeafFactory()
    {
        ContextFactories().pResourceManager = &MakeLeafResourceManager;
        ContextFactories().pStateProcessor = &MakeLeaf<Leaf>;
    }

    static Leaf* ProcessorOf(CContext* context)
    {
        return context != nullptr ? static_cast<CTestGen4Leaf<Leaf>*>(
                                        static_cast<CPrivateStateProcessor*>(context->GetStateProcessor()))
                                  : nullptr;
    }
};

} // namespace stateTest
