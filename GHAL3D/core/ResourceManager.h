// The resource manager: the tag page and pipeline tags, the references that keep bound private resources
// alive, deferred deletion at command-buffer boundaries, and the persistent-heap lock around a submission.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/CommandTypes.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CPrivateResource;
class CCommandProcessor;

// Tag page layout (24 bytes, written by the GPU).
enum : uint32_t
{
    TAG_PAGE_COMPLETED_TAG = 0,
    TAG_PAGE_CHECK_PATTERN = 8,
    TAG_PAGE_DUMMY_SLOT = 16,
    TAG_PAGE_SIZE = 24,
};
constexpr uint64_t kTagPageCheckPattern = 0x6B7A5C3E91D24F07ull;
// The tag page starts out holding 0, so 0 already counts as complete: the first command buffer and the
// first query tags are 1 (the dispatch tag starts at 0, "nothing handed over yet").
constexpr PIPETAG kFirstIssuedTag = 1;

// Locks and unlocks the persistent indirect-state heaps by index; the indirect-state memory manager
// installs itself. Without one the persistent-resource lock always succeeds.
class CPersistentHeapLock
{
public:
    virtual bool LockHeap(uint32_t heap) = 0;
    virtual bool UnlockHeap(uint32_t heap) = 0;

protected:
    ~CPersistentHeapLock() = default;
};

class CPublicResourceManager : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CGen4PrivateResourceManager;
class CGen6PrivateResourceManager;

class CPrivateResourceManager : public CPublicResourceManager
{
public:
    static constexpr uint32_t kVertexBufferSlots = 33;
    static constexpr uint32_t kConstantBufferSlots = 16;

    typedef kSTD::CLinkedList<CPrivateResource*, CAllocator> CDeferredList;

    explicit CPrivateResourceManager(CContext* context);
    ~CPrivateResourceManager() override;

    // Chooses the manager for the context's render core (3, 4, 6, 7: generation 4; 8, 9: generation 6;
    // else 2), takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateResourceManager*& out);

    static void Delete(CPrivateResourceManager*& object) { DeleteObject(object); }

    // The generation's manager this is, or null: what a downcast answers, at the cost of one call,
    // for the draw path that asks at every draw.
    virtual CGen4PrivateResourceManager* AsGen4ResourceManager() { return nullptr; }
    virtual CGen6PrivateResourceManager* AsGen6ResourceManager() { return nullptr; }

    // Maps the tag page and creates the deferred list.
    RETVAL Initialize() override;
    virtual void UpdateDependencyList() {}
    // At each command-buffer boundary: stamps held resources with the client's tag, follows the issued
    // tag with the dispatch tag and releases the deferred resources.
    virtual void UpdateTagValues(GMMTAG tag);
    virtual bool LockPersistentResources() { return true; }
    virtual bool UnlockPersistentResources() { return true; }

    // Pipeline-tag commands at the cursor: a pipe control writing the issued tag into the tag page (the
    // dummy slot for SendPipelineTagDummy). Nothing when the pipe-control size is 0.
    void SendPipelineTag(uint8_t*& cursor, bool flushRenderTarget);
    void SendPipelineTag(uint8_t*& cursor, bool flushRenderTarget, bool invalidateVertexFetch);
    void SendPipelineTag(uint8_t*& cursor, bool flushRenderTarget, bool invalidateVertexFetch,
                         bool flushDepth);
    void SendPipelineTag(uint8_t*& cursor, FLUSH_TYPE flags);
    void SendPipelineTagDummy(uint8_t*& cursor, FLUSH_TYPE flags);

    bool IsTagComplete(PIPETAG tag);
    // Spins until the tag completes; returns at once without tags.
    void WaitOnTagComplete(PIPETAG tag);
    void UpdateDispatchTagValue() { m_DispatchTag = m_IssuedTag; }

    // Takes over the caller's reference; the resource is released at the next command-buffer boundary.
    // False, with the reference left to the caller, when it is null, not a valid resource, or no list
    // node could be had.
    bool DeferDelete(CPrivateResource* resource);
    void DeleteDeferredResources(GMMTAG tag);

    void SetActiveVertexBuffer(uint32_t slot, CPrivateResource* resource);
    void SetActiveIndexBuffer(CPrivateResource* resource);
    void SetActiveConstantBuffer(uint32_t slot, CPrivateResource* resource);

    // Not owned; null removes it.
    void SetPersistentHeapLock(CPersistentHeapLock* lock) { m_pHeapLock = lock; }

    CContext* GetContext() const { return m_pContext; }
    CPrivateResource* GetTagPage() const { return m_pTagPage; }
    bool AreTagsEnabled() const { return m_TagsEnabled != 0; }
    // The tag page's GPU address (0 without a page).
    uint64_t GetTagPageAddress() const;
    PIPETAG GetIssuedTag() const { return m_IssuedTag; }
    // The issued tag advances after each flush, query tag and draw.
    void SetIssuedTag(PIPETAG tag) { m_IssuedTag = tag; }
    PIPETAG AdvanceIssuedTag() { return ++m_IssuedTag; }
    PIPETAG GetDispatchTag() const { return m_DispatchTag; }
    PIPETAG GetCompletedTag() const { return m_CompletedTag; }
    // A tag of the open command buffer: in (dispatch, issued], wrapping.
    bool IsTagInOpenBuffer(PIPETAG tag) const
    {
        return tag != m_DispatchTag && tag - m_DispatchTag <= m_IssuedTag - m_DispatchTag;
    }
    const CDeferredList* GetDeferredList() const { return m_pDeferredList; }
    CPrivateResource* GetActiveVertexBuffer(uint32_t slot) const
    {
        return slot < kVertexBufferSlots ? m_pActiveVertexBuffers[slot] : nullptr;
    }
    CPrivateResource* GetActiveIndexBuffer() const { return m_pActiveIndexBuffer; }
    CPrivateResource* GetActiveConstantBuffer(uint32_t slot) const
    {
        return slot < kConstantBufferSlots ? m_pActiveConstantBuffers[slot] : nullptr;
    }

protected:
    CCommandProcessor* GetCommandProcessor() const;
    bool IsNormalContext() const;
    // The page test of IsTagComplete: reads the completed tag and caches it.
    bool ReadTagComplete(PIPETAG tag);
    // Locks (or unlocks) the persistent heaps 0 .. count - 1, every one even after a failure.
    bool LockHeaps(uint32_t count, bool lock);

    CContext* m_pContext;
    CPrivateResource* m_pTagPage;
    uint8_t m_TagsEnabled;
    CPrivateResource* m_pActiveVertexBuffers[kVertexBufferSlots];
    CPrivateResource* m_pActiveIndexBuffer;
    CPrivateResource* m_pActiveConstantBuffers[kConstantBufferSlots];
    PIPETAG m_IssuedTag;
    PIPETAG m_DispatchTag;
    PIPETAG m_CompletedTag;
    CDeferredList* m_pDeferredList;
    CPersistentHeapLock* m_pHeapLock;
};

// The slots of the generation 4 family's resource manager: the system-routine buffer, the two
// indirect-state heaps and the four stream buffers.
struct SGen4ResourceSlots
{
    enum : uint32_t
    {
        SLOT_SYSTEM_THREAD_BUFFER,
        SLOT_SURFACE_STATE_HEAP,
        SLOT_GENERAL_STATE_HEAP,
        SLOT_STREAM_BUFFER_0,
        SLOT_COUNT = SLOT_STREAM_BUFFER_0 + 4
    };
    static constexpr uint32_t kPersistentHeaps = 2;
};

// Generation 6 adds the dynamic-state heap.
struct SGen6ResourceSlots
{
    enum : uint32_t
    {
        SLOT_SYSTEM_THREAD_BUFFER,
        SLOT_SURFACE_STATE_HEAP,
        SLOT_GENERAL_STATE_HEAP,
        SLOT_DYNAMIC_STATE_HEAP,
        SLOT_STREAM_BUFFER_0,
        SLOT_COUNT = SLOT_STREAM_BUFFER_0 + 4
    };
    static constexpr uint32_t kPersistentHeaps = 3;
};

// A generation's resource manager: the slots hold a reference each, are stamped with the client's tag at
// each boundary (the stream buffers with the issued tag on each draw), and the first kPersistentHeaps
// heaps are locked around each submission.
template <class Slots>
class CSlottedResourceManager : public CPrivateResourceManager, public Slots
{
public:
    explicit CSlottedResourceManager(CContext* context);
    ~CSlottedResourceManager() override;

    void UpdateDependencyList() override;
    void UpdateTagValues(GMMTAG tag) override;
    bool LockPersistentResources() override { return LockHeaps(Slots::kPersistentHeaps, true); }
    bool UnlockPersistentResources() override { return LockHeaps(Slots::kPersistentHeaps, false); }

    void SetActiveSystemThreadBuffer(CPrivateResource* resource)
    {
        Set(Slots::SLOT_SYSTEM_THREAD_BUFFER, resource);
    }
    void SetActiveGeneralStateHeap(CPrivateResource* resource)
    {
        Set(Slots::SLOT_GENERAL_STATE_HEAP, resource);
    }
    void SetActiveSurfaceStateHeap(CPrivateResource* resource)
    {
        Set(Slots::SLOT_SURFACE_STATE_HEAP, resource);
    }
    void SetActiveStreamBufferIndex(uint32_t index, CPrivateResource* resource)
    {
        if (index < 4)
        {
            Set(Slots::SLOT_STREAM_BUFFER_0 + index, resource);
        }
    }
    CPrivateResource* GetSlot(uint32_t slot) const
    {
        return slot < Slots::SLOT_COUNT ? m_pSlots[slot] : nullptr;
    }

protected:
    // Replaces the slot's reference.
    void Set(uint32_t slot, CPrivateResource* resource);

    CPrivateResource* m_pSlots[Slots::SLOT_COUNT];
};

// Render cores 3, 4, 6 and 7.
class CGen4PrivateResourceManager : public CSlottedResourceManager<SGen4ResourceSlots>
{
public:
    using CSlottedResourceManager::CSlottedResourceManager;

    CGen4PrivateResourceManager* AsGen4ResourceManager() final { return this; }
};

// Render cores 8 and 9.
class CGen6PrivateResourceManager : public CSlottedResourceManager<SGen6ResourceSlots>
{
public:
    using CSlottedResourceManager::CSlottedResourceManager;

    CGen6PrivateResourceManager* AsGen6ResourceManager() final { return this; }

    void SetActiveDynamicStateHeap(CPrivateResource* resource) { Set(SLOT_DYNAMIC_STATE_HEAP, resource); }
};

} // namespace GHAL3D
