// A HAL context for the state tests: every owned object's factory answers success without making an
// object, except those a test installs, so that a context of any render core exists for the factories
// under test.
#pragma once

#include "GHAL3D/core/Context.h"
#include "tests/hal/support/TestClient.h"

namespace stateTest
{

using namespace GHAL3D;

template <class T>
RETVAL NoObject(CContext*, T*& out)
{
    out = nullptr;
    return RETVAL_SUCCESS;
}

// Installs the table for the fixture's lifetime and makes contexts on request.
class CTestContextFactory
{
public:
    CTestContextFactory() : m_Saved(ContextFactories())
    {
        ContextFactories() = {
            &NoObject<CPrivateCommandTransport>,     &NoObject<CPrivatePrimitiveProcessor>,
            &NoObject<CPrivateResourceManager>,      &NoObject<CPrivateQueryProcessor>,
            &NoObject<CStateProcessorInterface>,     &NoObject<CPrivateVertexFetchStream>,
            &NoObject<CClearProcessorInterface>,     &NoObject<CPrivateConstantBufferStream>,
            &NoObject<CPrivateComputeGroupProcessor>};
    }
    ~CTestContextFactory() { ContextFactories() = m_Saved; }
    CTestContextFactory(const CTestContextFactory&) = delete;
    CTestContextFactory& operator=(const CTestContextFactory&) = delete;

    // A context of the render core; null when creation failed.
    CContext* Make(uint32_t renderCore, GHAL3D_DRIVER_MODEL_TYPE model = GHAL3D_DRIVER_MODEL_1)
    {
        PLATFORM_STR platform = {0, 0, 0, renderCore};
        CContext* context = nullptr;
        CContext::Create(&client, platform, GHAL3D_CLIENT_GL, model, GHAL3D_CONTEXT_NORMAL,
                         MEMORY_ALLOCATION_HINT_NONE, context);
        return context;
    }

    halTest::CTestClient client;

private:
    SContextFactories m_Saved;
};

} // namespace stateTest
