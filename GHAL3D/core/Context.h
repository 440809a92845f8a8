// GHAL3D::CContext, the HAL context: created once per GL context, it owns every other HAL object of that
// context, creating them in a fixed order and deleting them in another. The factories it creates them
// through form a table that tests may replace.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

class GhalInterface;

namespace GHAL3D
{

class CContext;
class CStateProcessorInterface;
class CPrivatePrimitiveProcessor;
class CPrivateResourceManager;
class CPrivateCommandTransport;
class CPrivateVertexFetchStream;
class CClearProcessorInterface;
class CPrivateQueryProcessor;
class CPrivateConstantBufferStream;
class CPrivateComputeGroupProcessor;

// The static Create factories of the owned objects, in creation order. A null entry stands for a class
// that is not part of this build: its step answers 2.
struct SContextFactories
{
    RETVAL (*pCommandTransport)(CContext*, CPrivateCommandTransport*&);
    RETVAL (*pPrimitiveProcessor)(CContext*, CPrivatePrimitiveProcessor*&);
    RETVAL (*pResourceManager)(CContext*, CPrivateResourceManager*&);
    RETVAL (*pQueryProcessor)(CContext*, CPrivateQueryProcessor*&);
    RETVAL (*pStateProcessor)(CContext*, CStateProcessorInterface*&);
    RETVAL (*pVertexFetchStream)(CContext*, CPrivateVertexFetchStream*&);
    RETVAL (*pClearProcessor)(CContext*, CClearProcessorInterface*&);
    RETVAL (*pConstantBufferStream)(CContext*, CPrivateConstantBufferStream*&);
    RETVAL (*pComputeGroupProcessor)(CContext*, CPrivateComputeGroupProcessor*&);
};

// The table every CContext::Initialize uses; tests put stand-ins into it.
SContextFactories& ContextFactories();
// The factories of the classes this build holds.
const SContextFactories& DefaultContextFactories();

class CContext : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(GhalInterface* client, PLATFORM_STR platform, GHAL3D_CLIENT_TYPE clientType,
                         GHAL3D_DRIVER_MODEL_TYPE driverModel, GHAL3D_CONTEXT_TYPE contextType,
                         MEMORY_ALLOCATION_HINT hint, CContext*& out);
    static void Delete(CContext*& context) { DeleteObject(context); }
    // Rebuilds the command transport and resets the state processor; on failure the context is released.
    static RETVAL ResetState(CContext*& context);

    ~CContext() override;

    // Creates the owned objects in order, stopping at the first failure.
    RETVAL Initialize();
    RETVAL Reinitialize();

    bool FreeVideoMemory();
    bool FreeSystemMemory();

    // There is no registry behind these.
    uint32_t ReadRegistry(const char* name, uint32_t defaultValue);
    void ReadDebugVariablesFromRegistry() {}
    void ReadCounterControlsFromRegistry() {}

    CStateProcessorInterface* GetStateProcessor() const { return m_pStateProcessor; }
    CPrivatePrimitiveProcessor* GetPrimitiveProcessor() const { return m_pPrimitiveProcessor; }
    CPrivateResourceManager* GetResourceManager() const { return m_pResourceManager; }
    CPrivateCommandTransport* GetCommandTransport() const { return m_pCommandTransport; }
    CPrivateVertexFetchStream* GetVertexFetchStream() const { return m_pVertexFetchStream; }
    CClearProcessorInterface* GetClearProcessor() const { return m_pClearProcessor; }
    CPrivateQueryProcessor* GetQueryProcessor() const { return m_pQueryProcessor; }
    CPrivateConstantBufferStream* GetConstantBufferStream() const { return m_pConstantBufferStream; }
    CPrivateComputeGroupProcessor* GetComputeGroupProcessor() const { return m_pComputeGroupProcessor; }
    GhalInterface* GetClient() const { return m_pClient; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }
    uint32_t GetRenderCore() const { return m_Platform.RenderCore; }
    GHAL3D_CLIENT_TYPE GetClientType() const { return m_ClientType; }
    GHAL3D_CONTEXT_TYPE GetContextType() const { return m_ContextType; }
    GHAL3D_DRIVER_MODEL_TYPE GetDriverModel() const { return m_DriverModel; }
    MEMORY_ALLOCATION_HINT GetMemoryHint() const { return m_MemoryHint; }

private:
    CContext(GhalInterface* client, PLATFORM_STR platform, GHAL3D_CLIENT_TYPE clientType,
             GHAL3D_CONTEXT_TYPE contextType, GHAL3D_DRIVER_MODEL_TYPE driverModel,
             MEMORY_ALLOCATION_HINT hint);

    CStateProcessorInterface* m_pStateProcessor;
    CPrivatePrimitiveProcessor* m_pPrimitiveProcessor;
    CPrivateResourceManager* m_pResourceManager;
    CPrivateCommandTransport* m_pCommandTransport;
    CPrivateVertexFetchStream* m_pVertexFetchStream;
    CClearProcessorInterface* m_pClearProcessor;
    CPrivateQueryProcessor* m_pQueryProcessor;
    CPrivateConstantBufferStream* m_pConstantBufferStream;
    CPrivateComputeGroupProcessor* m_pComputeGroupProcessor; // always null
    GhalInterface* m_pClient;                                // the GL layer's; not released
    PLATFORM_STR m_Platform;
    GHAL3D_CLIENT_TYPE m_ClientType;
    GHAL3D_CONTEXT_TYPE m_ContextType;
    GHAL3D_DRIVER_MODEL_TYPE m_DriverModel;
    MEMORY_ALLOCATION_HINT m_MemoryHint;
};

} // namespace GHAL3D
