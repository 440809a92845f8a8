// A generation 4 leaf for its tests: the binding and query slots get neutral bodies (the real binding
// stays reachable as CGen4PrivateStateProcessor::BindPipeline); everything the leaf supplies is its own.
// Contexts of one render core are made with a real resource manager and the leaf as their processor.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"
#include "tests/state/support/TestContext.h"
#include "tests/state/support/TestGen4StateProcessor.h"

namespace stateTest
{

using namespace GHAL3D;

template <class Leaf>
using CTestGen4Leaf = CGen4LaterItems<Leaf>;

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
        ContextFactories().pResourceManager = &MakeGen4ResourceManager;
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
