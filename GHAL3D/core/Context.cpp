// CContext: creation of the owned objects in order, their deletion in the reverse-dependency order, the
// transport rebuild and the free-memory requests.
#include "GHAL3D/core/Context.h"

#include "GHAL3D/core/ClearProcessorInterface.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/ComputeGroupProcessor.h"
#include "GHAL3D/core/ConstantBufferStream.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/StateProcessorInterface.h"
#include "GHAL3D/core/VertexFetchStream.h"

namespace GHAL3D
{

namespace
{

// One creation step: a class without a factory in this build is refused like an unsupported request.
template <class T>
RETVAL RunFactory(RETVAL (*factory)(CContext*, T*&), CContext* context, T*& field)
{
    if (factory == nullptr)
    {
        // Cleared so that the getters and the destructor do not meet a stale pointer after a
        // refused step.
        field = nullptr;
        return RETVAL_FAILURE;
    }
    return factory(context, field);
}

} // namespace

SContextFactories& ContextFactories()
{
    // A writable copy of the defaults, made on the first call and shared by all contexts. A
    // replaced entry affects contexts initialised afterwards, and the transport entry also affects
    // later calls of Reinitialize on existing ones.
    static SContextFactories factories = DefaultContextFactories();
    return factories;
}

// The owned pointers start null because the factories receive this context while it is still being
// filled; a getter answers null for an object whose step has not run yet.
CContext::CContext(GhalInterface* client, PLATFORM_STR platform, GHAL3D_CLIENT_TYPE clientType,
                   GHAL3D_CONTEXT_TYPE contextType, GHAL3D_DRIVER_MODEL_TYPE driverModel,
                   MEMORY_ALLOCATION_HINT hint)
    : m_pStateProcessor(nullptr), m_pPrimitiveProcessor(nullptr), m_pResourceManager(nullptr),
      m_pCommandTransport(nullptr), m_pVertexFetchStream(nullptr), m_pClearProcessor(nullptr),
      m_pQueryProcessor(nullptr), m_pConstantBufferStream(nullptr), m_pComputeGroupProcessor(nullptr),
      m_pClient(client), m_Platform(platform), m_ClientType(clientType), m_ContextType(contextType),
      m_DriverModel(driverModel), m_MemoryHint(hint)
{
}

RETVAL CContext::Create(GhalInterface* client, PLATFORM_STR platform, GHAL3D_CLIENT_TYPE clientType,
                        GHAL3D_DRIVER_MODEL_TYPE driverModel, GHAL3D_CONTEXT_TYPE contextType,
                        MEMORY_ALLOCATION_HINT hint, CContext*& out)
{
    // Driver model and context type change places between this method's parameters and the
    // constructor's.
    return CompleteCreate(new CContext(client, platform, clientType, contextType, driverModel, hint), out);
}

CContext::~CContext()
{
    CClearProcessorInterface::Delete(m_pClearProcessor);
    CPrivateVertexFetchStream::Delete(m_pVertexFetchStream);
    // Must come before the state processor is deleted: the constant-buffer stream's destructor
    // fetches that processor from this context to delete its 96 surface-state handles.
    CPrivateConstantBufferStream::Delete(m_pConstantBufferStream);
    CStateProcessorInterface::Delete(m_pStateProcessor);
    CPrivatePrimitiveProcessor::Delete(m_pPrimitiveProcessor);
    CPrivateResourceManager::Delete(m_pResourceManager);
    CPrivateCommandTransport::Delete(m_pCommandTransport);
    CPrivateQueryProcessor::Delete(m_pQueryProcessor);
    CPrivateComputeGroupProcessor::Delete(m_pComputeGroupProcessor);
}

RETVAL CContext::Initialize()
{
    const SContextFactories& f = ContextFactories();
    // Each factory gets this context and can reach only what earlier steps stored in it, so the
    // order of steps is a dependency order. A failure returns at once and leaves the objects made
    // so far in their fields for the destructor.
    RETVAL result = RunFactory(f.pCommandTransport, this, m_pCommandTransport);
    if (Failed(result))
    {
        return result;
    }
    result = RunFactory(f.pPrimitiveProcessor, this, m_pPrimitiveProcessor);
    if (Failed(result))
    {
        return result;
    }
    result = RunFactory(f.pResourceManager, this, m_pResourceManager);
    if (Failed(result))
    {
        return result;
    }
    result = RunFactory(f.pQueryProcessor, this, m_pQueryProcessor);
    if (Failed(result))
    {
        return result;
    }
    // With the default table this entry is null, so creation stops here with a failure until a
    // state processor factory has been installed; the clear processor's step below behaves alike.
    result = RunFactory(f.pStateProcessor, this, m_pStateProcessor);
    if (Failed(result))
    {
        return result;
    }
    result = RunFactory(f.pVertexFetchStream, this, m_pVertexFetchStream);
    if (Failed(result))
    {
        return result;
    }
    result = RunFactory(f.pClearProcessor, this, m_pClearProcessor);
    if (Failed(result))
    {
        return result;
    }
    // Needs the resource manager and the state processor from the steps above: its Initialize
    // passes the first to every stream and gets a surface-state handle from the second, failing
    // without one.
    result = RunFactory(f.pConstantBufferStream, this, m_pConstantBufferStream);
    if (Failed(result))
    {
        return result;
    }
    // Success leaves the field null, so callers of the getter have to expect null. A compute
    // client on an unlisted render core fails here, after everything else has been created.
    return RunFactory(f.pComputeGroupProcessor, this, m_pComputeGroupProcessor);
}

RETVAL CContext::Reinitialize()
{
    // The client hands the current buffer over when the new transport takes its first one: end it.
    if (m_pCommandTransport != nullptr)
    {
        m_pCommandTransport->EndCommandBuffer(0);
    }
    // The old transport goes first, so two never exist side by side for one context. If the
    // factory then fails, the state processor is not reset and the context is left without a
    // usable transport, which is why ResetState gives it up.
    CPrivateCommandTransport::Delete(m_pCommandTransport);
    const RETVAL result = RunFactory(ContextFactories().pCommandTransport, this, m_pCommandTransport);
    if (Failed(result))
    {
        return result;
    }
    // Only the transport is recreated through the table and the state processor reset; the
    // resource manager, the query processor and the streams stay. The pointer field itself is
    // handed over, not a copy.
    return CStateProcessorInterface::Reset(this, m_pStateProcessor);
}

RETVAL CContext::ResetState(CContext*& context)
{
    if (context == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const RETVAL result = context->Reinitialize();
    if (Failed(result))
    {
        // A failed reset costs the caller the context, so the result must be checked before the
        // context is used again.
        DeleteObject(context);
    }
    return result;
}

bool CContext::FreeVideoMemory()
{
    // Each owner is asked even after an earlier one has freed something, because its call stands
    // left of the ||. The null checks allow a request on a context whose creation has not reached
    // all three owners.
    bool freed = false;
    if (m_pStateProcessor != nullptr)
    {
        freed = m_pStateProcessor->FreeVideoMemory() || freed;
    }
    if (m_pVertexFetchStream != nullptr)
    {
        freed = m_pVertexFetchStream->FreeVideoMemory() || freed;
    }
    if (m_pConstantBufferStream != nullptr)
    {
        freed = m_pConstantBufferStream->FreeVideoMemory() || freed;
    }
    return freed;
}

bool CContext::FreeSystemMemory()
{
    // Works like FreeVideoMemory. For the constant-buffer stream both requests run the same
    // FreeConstantBuffers, so either one frees its idle streams.
    bool freed = false;
    if (m_pStateProcessor != nullptr)
    {
        freed = m_pStateProcessor->FreeSystemMemory() || freed;
    }
    if (m_pVertexFetchStream != nullptr)
    {
        freed = m_pVertexFetchStream->FreeSystemMemory() || freed;
    }
    if (m_pConstantBufferStream != nullptr)
    {
        freed = m_pConstantBufferStream->FreeSystemMemory() || freed;
    }
    return freed;
}

uint32_t CContext::ReadRegistry(const char*, uint32_t defaultValue)
{
    // The name is ignored, so every setting keeps the default its caller passes.
    return defaultValue;
}

} // namespace GHAL3D
