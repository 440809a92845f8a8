// The real-object HAL context and its services state processor.
#include "tests/hal/support/RealContext.h"

#include "GHAL3D/core/SurfaceState.h"

namespace halTest
{

using namespace GHAL3D;

// Builds a context from the default factories with two entries replaced, and logs what the core
// asks of its state processor. CRealContextFactories swaps the shared table and puts it back,
// while CRealContext creates and deletes its context inside that span. The setters append a line
// to calls and report success. A surface-state handle is the CSurfaceState itself, held by a
// reference added on creation and dropped on deletion, with liveSurfaceStates counting those
// outstanding.
HANDLE_TYPE CServicesStateProcessor::CreateSurfaceState(CSurfaceState* state)
{
    if (state == nullptr)
    {
        return nullptr;
    }
    state->AddRef();
    ++liveSurfaceStates;
    return state;
}

void CServicesStateProcessor::DeleteSurfaceState(HANDLE_TYPE state)
{
    if (state != nullptr)
    {
        static_cast<CSurfaceState*>(state)->Release();
        --liveSurfaceStates;
    }
}

bool CServicesStateProcessor::SetVertexBuffer(unsigned slot, CBufferResource* resource)
{
    // Logs only whether a resource was given, as in "vertex-buffer 2 bound" or "vertex-buffer 2
    // none".
    calls.push_back("vertex-buffer " + std::to_string(slot) + (resource != nullptr ? " bound" : " none"));
    return true;
}

bool CServicesStateProcessor::SetVertexBufferAddressOffset(unsigned slot, unsigned offset)
{
    calls.push_back("vertex-offset " + std::to_string(slot) + " " + std::to_string(offset));
    return true;
}

bool CServicesStateProcessor::SetVertexBufferPitch(unsigned slot, unsigned pitch)
{
    calls.push_back("vertex-pitch " + std::to_string(slot) + " " + std::to_string(pitch));
    return true;
}

bool CServicesStateProcessor::SetIndexBuffer(CBufferResource* resource)
{
    calls.push_back(resource != nullptr ? "index-buffer bound" : "index-buffer none");
    return true;
}

bool CServicesStateProcessor::SetIndexBufferAddressOffset(unsigned offset)
{
    calls.push_back("index-offset " + std::to_string(offset));
    return true;
}

bool CServicesStateProcessor::SetIndexBufferFormat(SURFACE_FORMAT format)
{
    calls.push_back("index-format " + std::to_string(format));
    return true;
}

bool CServicesStateProcessor::SetConstantBufferState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot)
{
    calls.push_back("constant-buffer " + std::to_string(stage) + " " + std::to_string(slot) +
                    (state != nullptr ? " bound" : " none"));
    return true;
}

bool CServicesStateProcessor::GetCompletionQueryResource(SQueryResource& out)
{
    // Filled in even when the answer is false, so the return value alone tells whether the query
    // exists.
    out = query;
    return hasCompletionQuery;
}

bool CServicesStateProcessor::GetOcclusionQueryResource(SQueryResource& out)
{
    out = query;
    return hasOcclusionQuery;
}

bool CServicesStateProcessor::GetAutoDrawSource(SAutoDrawSource& out)
{
    out = autoSource;
    return hasAutoSource;
}

namespace
{

RETVAL MakeState(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new CServicesStateProcessor(context)), out);
}

template <class T>
RETVAL NoObject(CContext*, T*& out)
{
    // A null object with a success result lets the step pass without counting as a failed
    // creation.
    out = nullptr;
    return RETVAL_SUCCESS;
}

} // namespace

CRealContextFactories::CRealContextFactories() : m_Saved(ContextFactories())
{
    // Starting from the defaults drops any entries another helper had installed; the copy in
    // m_Saved brings them back.
    ContextFactories() = DefaultContextFactories();
    ContextFactories().pStateProcessor = &MakeState;
    ContextFactories().pClearProcessor = &NoObject<CClearProcessorInterface>;
}

CRealContextFactories::~CRealContextFactories()
{
    ContextFactories() = m_Saved;
}

CRealContext::CRealContext(uint32_t renderCore, uint32_t bufferBytes, GHAL3D_CONTEXT_TYPE type)
{
    // The client must be configured before Create, which receives its address and may use it at
    // once.
    client.SetCommandBufferSize(bufferBytes);
    client.SetGeneration6(renderCore == GFXCORE_GEN6);
    created = CContext::Create(&client, PLATFORM_STR{1, 0, 0, renderCore}, GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                               type, MEMORY_ALLOCATION_HINT_NONE, context);
}

CRealContext::~CRealContext()
{
    // Runs before the members are destroyed, so the client and the factory table still exist
    // during deletion.
    CContext::Delete(context);
}

CServicesStateProcessor& CRealContext::State() const
{
    // The cast holds only because MakeState supplied this object, and it needs a context that was
    // created successfully.
    return *static_cast<CServicesStateProcessor*>(context->GetStateProcessor());
}

} // namespace halTest
