// CStateProcessorCache, the base of the generation cache owners: it keeps the state processor it belongs
// to and the indirect-state memory every entry of its caches allocates its GPU copy from. The memory is
// reached through CStateCacheMemory, the part of the indirect-state memory manager the caches use.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/core/StateCacheMemory.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CPrivateStateProcessor;
class CGen6StateProcessorCache;

class CStateProcessorCache : public kSTD::CObject<CAllocator>
{
public:
    explicit CStateProcessorCache(CPrivateStateProcessor* stateProcessor)
        : m_pStateProcessor(stateProcessor), m_pIndirectStateMemory(nullptr)
    {
    }
    // The owners drop their caches first, so every entry has returned its state by now.
    ~CStateProcessorCache() override
    {
        CStateCacheMemory::Delete(m_pIndirectStateMemory);
        m_pStateProcessor = nullptr;
    }

    static void Delete(CStateProcessorCache*& cache) { DeleteObject(cache); }

    virtual bool FreeSystemMemory() = 0;
    virtual bool FreeVideoMemory() = 0;
    // Releases the GPU copies of old entries of all the owner's caches.
    virtual bool FreeGeneralStateMemory() = 0;
    virtual void DebugPrint() const {}
    virtual RETVAL CreateVertexShader(HANDLE_TYPE shader) = 0;
    virtual void DeleteVertexShader(HANDLE_TYPE shader) = 0;
    virtual RETVAL CreateGeometryShader(HANDLE_TYPE shader) = 0;
    virtual void DeleteGeometryShader(HANDLE_TYPE shader) = 0;
    virtual RETVAL CreateStreamOutput(HANDLE_TYPE streamOutput) = 0;
    virtual void DeleteStreamOutput(HANDLE_TYPE streamOutput) = 0;
    virtual RETVAL CreatePixelShader(HANDLE_TYPE shader) = 0;
    virtual void DeletePixelShader(HANDLE_TYPE shader) = 0;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    // The render core 8 cache this is, else null (answers as a downcast would, without its lookup).
    virtual CGen6StateProcessorCache* AsGen6Cache() { return nullptr; }
    virtual const CGen6StateProcessorCache* AsGen6Cache() const { return nullptr; }

    CPrivateStateProcessor* GetStateProcessor() const { return m_pStateProcessor; }
    CStateCacheMemory* GetIndirectStateMemory() const { return m_pIndirectStateMemory; }

protected:
    CPrivateStateProcessor* m_pStateProcessor;
    CStateCacheMemory* m_pIndirectStateMemory; // owned; made last by the owner's Initialize
};

inline CGen6StateProcessorCache* AsGen6Cache(CStateProcessorCache* p)
{
    return p != nullptr ? p->AsGen6Cache() : nullptr;
}

inline const CGen6StateProcessorCache* AsGen6Cache(const CStateProcessorCache* p)
{
    return p != nullptr ? p->AsGen6Cache() : nullptr;
}

} // namespace GHAL3D
