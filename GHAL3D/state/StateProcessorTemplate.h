// CStateProcessorTemplate, the software state contexts of one state processor: the hardware template, the
// default and the current context, the list of every context, and the last-sent copy that validation
// compares against. Instantiated over each family's context record, whose first member is the API record
// (SStateProcessorContext). The deletions of state objects walk every context here before the object is
// released.
#pragma once

#include "GHAL3D/state/StateProcessor.h"
#include "kstd/LinkedList.h"

#include <cstring>
#include <stdint.h>
#include <type_traits>

namespace GHAL3D
{

template <class Ctx>
class CStateProcessorTemplate : public CPrivateStateProcessor
{
    static_assert(std::is_trivially_copyable_v<Ctx>, "context records are copied byte for byte");

public:
    explicit CStateProcessorTemplate(CContext* context)
        : CPrivateStateProcessor(context), m_pHardwareTemplate(nullptr), m_pDefaultContext(nullptr),
          m_pCurrentContext(nullptr)
    {
        std::memset(static_cast<void*>(&m_LastSent), 0, sizeof(Ctx));
    }
    // The list gives its nodes back; the records themselves are freed by Finalize.
    ~CStateProcessorTemplate() override { m_Contexts.Clear(); }

    static SStateProcessorContext* Api(Ctx* record)
    {
        return reinterpret_cast<SStateProcessorContext*>(record);
    }

    HANDLE_TYPE CreateSWStateContext() override
    {
        Ctx* record = nullptr;
        return Succeeded(CreateSWState(record)) ? static_cast<HANDLE_TYPE>(record) : nullptr;
    }

    bool SetSWStateContext(HANDLE_TYPE handle) override
    {
        Ctx* record = static_cast<Ctx*>(handle);
        if (record == nullptr)
        {
            return false;
        }
        if (record == m_pCurrentContext)
        {
            return true;
        }
        m_pCurrentContext = record;
        SetStateProcessorContext(record);
        ResetDirtyFlags();
        return true;
    }

    bool CopySWStateContext(HANDLE_TYPE handle) override
    {
        Ctx* source = static_cast<Ctx*>(handle);
        Ctx* destination = m_pCurrentContext;
        if (source == nullptr || source == destination || destination == nullptr)
        {
            return false;
        }
        ReleaseReferences(destination);
        std::memcpy(static_cast<void*>(destination), source, sizeof(Ctx));
        RepointDirectStateFlags(destination, source);
        DuplicateSWState(source);
        SStateProcessorContext* api = Api(source);
        for (uint32_t i = 0; i < kColorBufferSlotCount; ++i)
        {
            if (api->ColorBufferStates[i] != nullptr)
            {
                static_cast<CSurfaceState*>(api->ColorBufferStates[i])->AddRef();
            }
        }
        for (uint32_t i = 0; i < kVertexBufferSlotCount; ++i)
        {
            if (api->VertexBuffers[i] != nullptr)
            {
                api->VertexBuffers[i]->AddRef();
            }
        }
        SetStateProcessorContext(destination);
        ResetDirtyFlags();
        return true;
    }

    // Deleting the current context makes the default current first, as SetSWStateContext does: the whole
    // default context is marked dirty, so no state of the deleted one stays on the GPU.
    void DeleteSWStateContext(HANDLE_TYPE handle) override
    {
        Ctx* record = static_cast<Ctx*>(handle);
        if (record == nullptr || record == m_pDefaultContext || record == m_pHardwareTemplate)
        {
            return;
        }
        if (record == m_pCurrentContext)
        {
            m_pCurrentContext = m_pDefaultContext;
            SetStateProcessorContext(m_pDefaultContext);
            if (m_pDefaultContext != nullptr)
            {
                ResetDirtyFlags();
            }
        }
        DeleteSWState(record);
    }

    HANDLE_TYPE GetDefaultSWStateHandle() override { return m_pDefaultContext; }
    HANDLE_TYPE GetCurrentSWStateHandle() override { return m_pCurrentContext; }

    // Deletions: the contexts are walked when the caller holds the last reference.
    void DeleteTextureBlendState(HANDLE_TYPE state) override
    {
        Walk(DELETION_TEXTURE_BLEND, state, 0);
        CPrivateStateProcessor::DeleteTextureBlendState(state);
    }
    void DeleteVertexShader(HANDLE_TYPE shader) override
    {
        Walk(DELETION_VERTEX_SHADER, shader, 0);
        CPrivateStateProcessor::DeleteVertexShader(shader);
    }
    void DeleteHullShader(HANDLE_TYPE shader) override
    {
        Walk(DELETION_HULL_SHADER, shader, 0);
        CPrivateStateProcessor::DeleteHullShader(shader);
    }
    void DeleteDomainShader(HANDLE_TYPE shader) override
    {
        Walk(DELETION_DOMAIN_SHADER, shader, 0);
        CPrivateStateProcessor::DeleteDomainShader(shader);
    }
    void DeleteGeometryShader(HANDLE_TYPE shader) override
    {
        Walk(DELETION_GEOMETRY_SHADER, shader, 0);
        CPrivateStateProcessor::DeleteGeometryShader(shader);
    }
    void DeletePixelShader(HANDLE_TYPE shader) override
    {
        Walk(DELETION_PIXEL_SHADER, shader, 0);
        CPrivateStateProcessor::DeletePixelShader(shader);
    }
    void DeleteComputeShader(HANDLE_TYPE shader) override
    {
        Walk(DELETION_COMPUTE_SHADER, shader, 0);
        CPrivateStateProcessor::DeleteComputeShader(shader);
    }
    void DeleteSamplerState(HANDLE_TYPE state) override
    {
        Walk(DELETION_SAMPLER, state, 0);
        CPrivateStateProcessor::DeleteSamplerState(state);
    }
    void DeleteSurfaceState(HANDLE_TYPE state) override
    {
        Walk(DELETION_SURFACE, state, 0);
        CPrivateStateProcessor::DeleteSurfaceState(state);
    }
    void DeleteSurfaceState(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot, HANDLE_TYPE state) override
    {
        if (state == nullptr)
        {
            return;
        }
        ClearNamedSurfaceSlot(slotType, stage, slot, state);
        CPrivateStateProcessor::DeleteSurfaceState(state);
    }
    void DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask) override
    {
        Walk(DELETION_SURFACE_WITH_MASK, state, mask);
        CPrivateStateProcessor::DeleteSurfaceState(state);
    }
    void DeleteQueryBuffer(HANDLE_TYPE state) override
    {
        Walk(DELETION_QUERY_BUFFER, state, 0);
        CPrivateStateProcessor::DeleteQueryBuffer(state);
    }

    RETVAL Initialize() override
    {
        RETVAL result = CPrivateStateProcessor::Initialize();
        if (Failed(result))
        {
            return result;
        }
        std::memset(static_cast<void*>(&m_LastSent), 0, sizeof(Ctx));
        result = CreateSWState(m_pHardwareTemplate);
        if (Failed(result))
        {
            return result;
        }
        InitHWState(m_pHardwareTemplate);
        result = CreateSWState(m_pDefaultContext);
        if (Succeeded(result))
        {
            m_pCurrentContext = m_pDefaultContext;
            SetStateProcessorContext(m_pDefaultContext);
        }
        return result;
    }

    void Finalize() override
    {
        FinalizeContexts();
        CPrivateStateProcessor::Finalize();
    }

    // Generation hooks.
    virtual void InitHWState(Ctx* record) = 0;
    virtual RETVAL ConstructSWState(Ctx* record) = 0;
    virtual void DuplicateSWState(Ctx* source) = 0;
    virtual void DestructSWState(Ctx* record) = 0;

    // Allocates a zero-filled record, constructs it and lists it; on failure nothing is left.
    RETVAL CreateSWState(Ctx*& out)
    {
        out = static_cast<Ctx*>(CAllocator::Allocate(sizeof(Ctx)));
        if (out == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        std::memset(static_cast<void*>(out), 0, sizeof(Ctx));
        RETVAL result = ConstructSWState(out);
        if (Succeeded(result) && !m_Contexts.Add(out))
        {
            result = (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
        }
        if (Failed(result))
        {
            DeleteSWState(out);
        }
        return result;
    }

    // Releases what the record holds, unlists and frees it; the pointer is nulled.
    void DeleteSWState(Ctx*& record)
    {
        if (record == nullptr)
        {
            return;
        }
        ReleaseReferences(record);
        m_Contexts.Remove(record);
        if (record == m_pCurrentContext)
        {
            m_pCurrentContext = nullptr;
        }
        if (Api(record) == m_pStateContext)
        {
            m_pStateContext = nullptr; // nothing may write through it any more
        }
        CAllocator::Free(record);
        record = nullptr;
    }

    Ctx* GetHardwareTemplate() const { return m_pHardwareTemplate; }
    Ctx* GetDefaultContext() const { return m_pDefaultContext; }
    Ctx* GetCurrentContext() const { return m_pCurrentContext; }
    Ctx& GetLastSent() { return m_LastSent; }
    const Ctx& GetLastSent() const { return m_LastSent; }
    unsigned GetContextCount() const { return m_Contexts.GetCount(); }

protected:
    // The template part of Finalize: every listed context is freed, clients' ones included.
    void FinalizeContexts()
    {
        DeleteSWState(m_pHardwareTemplate);
        DeleteSWState(m_pDefaultContext);
        while (!m_Contexts.IsEmpty())
        {
            Ctx* record = m_Contexts.GetFirst()->GetElement();
            DeleteSWState(record);
        }
        m_pCurrentContext = nullptr;
        SetStateProcessorContext(nullptr);
    }

    void Walk(DELETION_KIND kind, HANDLE_TYPE handle, unsigned mask)
    {
        if (!IsLastReference(handle))
        {
            return;
        }
        for (auto it = m_Contexts.Begin(); it != m_Contexts.End(); ++it)
        {
            if (*it != m_pHardwareTemplate)
            {
                ClearDeletedHandle(*Api(*it), kind, handle, mask);
            }
        }
    }

    // The references a record holds: the generation's index buffer, the colour buffers and the vertex
    // buffers; the entries are cleared.
    void ReleaseReferences(Ctx* record)
    {
        DestructSWState(record);
        SStateProcessorContext* api = Api(record);
        for (uint32_t i = 0; i < kColorBufferSlotCount; ++i)
        {
            CSurfaceState* state = static_cast<CSurfaceState*>(api->ColorBufferStates[i]);
            api->ColorBufferStates[i] = nullptr;
            if (state != nullptr)
            {
                state->Release();
            }
        }
        for (uint32_t i = 0; i < kVertexBufferSlotCount; ++i)
        {
            CBufferResource* buffer = api->VertexBuffers[i];
            api->VertexBuffers[i] = nullptr;
            if (buffer != nullptr)
            {
                buffer->Release();
            }
        }
    }

    // A copied record's pointer to its direct-state flags still points into the source record.
    static void RepointDirectStateFlags(Ctx* destination, Ctx* source)
    {
        uint64_t* flags = Api(source)->DirectStateDirtyFlagsPointer;
        const unsigned char* begin = reinterpret_cast<const unsigned char*>(source);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(flags);
        if (flags != nullptr && at >= begin && at + 3 * sizeof(uint64_t) <= begin + sizeof(Ctx))
        {
            Api(destination)->DirectStateDirtyFlagsPointer =
                reinterpret_cast<uint64_t*>(reinterpret_cast<unsigned char*>(destination) + (at - begin));
        }
    }

    Ctx* m_pHardwareTemplate; // owned; never current, skipped by the deletion walks
    Ctx* m_pDefaultContext;   // owned
    Ctx* m_pCurrentContext;
    kSTD::CLinkedList<Ctx*, CAllocator> m_Contexts;
    Ctx m_LastSent;
};

} // namespace GHAL3D
