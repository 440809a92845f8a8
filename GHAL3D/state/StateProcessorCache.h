// CStateProcessorCache, the base of the generation cache owners: it keeps the state processor it belongs
// to and the indirect-state memory every entry of its caches allocates its GPU copy from. The memory is
// reached through CStateCacheMemory, the part of the indirect-state memory manager the caches use.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/core/Types.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CPrivateStateProcessor;
class CIndirectState; // one block of indirect-state memory, owned by the memory manager

// Types of indirect state; entries that keep a GPU copy use general state.
typedef int32_t STATE_CACHE_INDIRECT_TYPE;
enum : int32_t
{
    STATE_CACHE_INDIRECT_NONE = -1,
    STATE_CACHE_INDIRECT_GENERAL = 0,
    STATE_CACHE_INDIRECT_SURFACE = 1,
    STATE_CACHE_INDIRECT_DYNAMIC = 2,
};

// What the cache entries use of the indirect-state memory manager.
class CStateCacheMemory : public kSTD::CObject<CAllocator>
{
public:
    static void Delete(CStateCacheMemory*& memory) { DeleteObject(memory); }

    // A new state with a block of at least size bytes at the alignment; state stays null on failure.
    virtual RETVAL Allocate(STATE_CACHE_INDIRECT_TYPE type, unsigned size, unsigned alignment,
                            CIndirectState*& state) = 0;
    // A new state like the given one; on success the old one is given back and the pointer replaced.
    virtual RETVAL Reallocate(CIndirectState*& state) = 0;
    // Gives a state back (it waits while the GPU may read it); the pointer is nulled.
    virtual void Deallocate(CIndirectState*& state) = 0;
    // Records the state as used by the command buffer being built.
    virtual void SetActive(CIndirectState* state) = 0;
    // False once the manager has taken the state's memory block back.
    virtual bool HasMemoryBlock(const CIndirectState* state) const = 0;
    // The next position of the state aligned to the alignment, advancing its used count; null when the
    // state has no block or too little is left.
    virtual void* GetSpaceAligned(CIndirectState* state, unsigned size, unsigned alignment) = 0;
};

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

    CPrivateStateProcessor* GetStateProcessor() const { return m_pStateProcessor; }
    CStateCacheMemory* GetIndirectStateMemory() const { return m_pIndirectStateMemory; }

protected:
    CPrivateStateProcessor* m_pStateProcessor;
    CStateCacheMemory* m_pIndirectStateMemory; // owned; made last by the owner's Initialize
};

} // namespace GHAL3D
