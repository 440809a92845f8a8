// CIndirectStateMemoryManager: the indirect-state heaps of one state-processor cache and the blocks handed
// out of them. Blocks are tracked as active (used by the bound pipeline), delayed (given back while
// active) and busy (given back while a submitted buffer may read them); a full heap is first relieved by
// waiting for busy blocks, then replaced by a larger one, which loses every block of its type.
#pragma once

#include "GHAL3D/core/IndirectState.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/StateCacheMemory.h"
#include "kstd/BinaryTree.h"
#include "kstd/LinearStack.h"
#include "kstd/LinkedList.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CStateProcessorServices;

class CIndirectStateMemoryManager : public CStateCacheMemory, public CPersistentHeapLock
{
public:
    typedef kSTD::CLinkedList<CIndirectState*, CAllocator> CStateList;
    typedef kSTD::CLinearStack<CIndirectState*, CAllocator> CStateStack;
    typedef kSTD::CBinaryTree<PIPETAG, CStateList*, CAllocator> CBusyTree;

    static constexpr uint32_t kMaxRetired = 33;

    // The class of the context's render core (3, 4, 6, 7: generation 4; 8, 9: generation 6; else 2).
    static RETVAL Create(CContext* context, CIndirectStateMemoryManager*& out);
    static void Delete(CIndirectStateMemoryManager*& manager) { DeleteObject(manager); }

    ~CIndirectStateMemoryManager() override;

    // What the state caches use.
    RETVAL Allocate(STATE_CACHE_INDIRECT_TYPE type, unsigned size, unsigned alignment,
                    CIndirectState*& state) override;
    RETVAL Reallocate(CIndirectState*& state) override;
    void Deallocate(CIndirectState*& state) override;
    void SetActive(CIndirectState* state) override;
    // SetActive for each state in turn (null ones skipped): one call for all the blocks of a stream.
    void SetActiveBlocks(CIndirectState* const* states, uint32_t count);
    // SetActiveBlocks for blocks whose lines are marked in the map as it is: the blocks the last
    // activation marked, with the activity count unchanged since. The line marks are left out.
    void SetActiveBlocksMarkedBefore(CIndirectState* const* states, uint32_t count);
    // A given-back block waits for its release.
    bool HasDelayedDeallocations() const;
    // Counts the calls that may change which blocks are active, their memory or the cache-line map
    // (every one but the two below and the address queries): equal counts, nothing changed between.
    uint64_t GetActivityCount() const { return m_ActivityCount; }
    // SetIndirectStateInactive followed by SetActive for the very blocks active now, in the order
    // they went on their stacks: only the release's tag changes. False (nothing done) while a given-back
    // block waits, whose release the full pass would carry out.
    bool KeepActiveBlocks();
    // The active blocks, each type's stack bottom to top, type after type, and the count of each
    // type. False (counts zero) when there are more than capacity.
    bool GetActiveBlocks(CIndirectState** states, uint32_t capacity, uint32_t (&counts)[3]) const;
    // SetIndirectStateInactive followed by SetActive for blocks that an activation left active as
    // GetActiveBlocks gave them, with only activations of the memory's blocks since (their lines still
    // marked, the blocks still live): the release, and the blocks pushed back without their lines
    // marked. False (nothing done) while a given-back block waits, whose release the full pass would
    // carry out.
    bool SetActiveBlocksActivatedBefore(CIndirectState* const* states, const uint32_t (&counts)[3]);
    bool HasMemoryBlock(const CIndirectState* state) const override;
    void* GetSpaceAligned(CIndirectState* state, unsigned size, unsigned alignment) override;
    bool GetBlockAddress(const CIndirectState* state, uint8_t*& cpu, uint64_t& gpuOffset) const override;
    CIndirectStateMemoryManager* AsIndirectStateMemoryManager() final { return this; }

    virtual RETVAL SetHeapState() = 0;
    virtual void FlushIndirectStateCache() = 0;
    virtual void SetIndirectStateInactive();
    virtual RETVAL ResetAllHeaps();
    virtual void DebugPrint() const {}
    virtual RETVAL Initialize();
    virtual void FreeDelayedDeallocations();
    virtual RETVAL SetIndirectStateLost(INDIRECT_STATE_TYPE type);
    virtual void SetActiveResources() const = 0;
    virtual void SetHeapDirtyFlags(INDIRECT_STATE_TYPE type) = 0;

    // Maps or unmaps a heap around a submission; true for a type without a heap.
    bool Lock(uint32_t type);
    bool Unlock(uint32_t type);

    CContext* GetContext() const { return m_pContext; }
    CPrivateResourceManager* GetResourceManager() const;
    CIndirectStateHeap* GetHeap(uint32_t type) const { return type < 3 ? m_pHeaps[type] : nullptr; }
    CIndirectStateHeapAllocator* GetHeapAllocator(uint32_t type) const
    {
        return type < 3 ? m_pAllocators[type] : nullptr;
    }
    const CStateList* GetLiveList(uint32_t type) const { return type < 3 ? m_pLiveLists[type] : nullptr; }
    const CStateStack* GetActiveStack(uint32_t type) const
    {
        return type < 3 ? m_pActiveStacks[type] : nullptr;
    }
    const CStateStack* GetDelayedStack(uint32_t type) const
    {
        return type < 3 ? m_pDelayedStacks[type] : nullptr;
    }
    const CBusyTree* GetBusyTree(uint32_t type) const { return type < 3 ? m_pBusyTrees[type] : nullptr; }
    const CStateList* GetRetiredList() const { return m_pRetired; }
    uint32_t GetLossCount(uint32_t type) const { return type < 3 ? m_LossCounts[type] : 0; }
    bool HasHeap(uint32_t type) const { return type < 3 && m_HasHeap[type] != 0; }
    bool IsDiscardable(uint32_t type) const { return type < 3 && m_Discardable[type] != 0; }
    uint32_t GetInitialSize(uint32_t type) const { return type < 3 ? m_InitialSizes[type] : 0; }
    uint32_t GetGrowSize(uint32_t type) const { return type < 3 ? m_GrowSizes[type] : 0; }
    uint32_t GetMaximumSize(uint32_t type) const { return type < 3 ? m_MaximumSizes[type] : 0; }

protected:
    explicit CIndirectStateMemoryManager(CContext* context);

    CStateProcessorServices* Services() const;
    void MarkActive(CIndirectState* state);
    bool IsNormalContext() const;

    // Steps of Allocate and Deallocate.
    RETVAL CreateIndirectState(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type,
                               CIndirectState*& out);
    void DeleteIndirectState(CIndirectState*& state);
    RETVAL AllocateHeap(uint32_t size, CIndirectStateHeap*& out);
    void DeallocateHeap(CIndirectStateHeap*& heap);
    RETVAL ReallocateHeap(uint32_t size, CIndirectStateHeap*& slot);
    RETVAL GrowHeap(INDIRECT_STATE_TYPE type, uint32_t size);
    RETVAL FreeBusyList(INDIRECT_STATE_TYPE type, uint32_t size);
    RETVAL RecycleHeap(INDIRECT_STATE_TYPE type, uint32_t size);
    RETVAL AddToBusyList(CIndirectState* state);
    // Gives the block's memory back, unlinks it from its live list and retires the object.
    void ReleaseBlock(CIndirectState* state);
    // Removes the oldest busy node and hands back its list (null for an empty tree).
    CStateList* TakeOldestBusyList(INDIRECT_STATE_TYPE type, PIPETAG& tag);
    void DestroyBusyTree(INDIRECT_STATE_TYPE type, bool retireBlocks);

    // The resource manager's persistent-heap lock around a submission.
    bool LockHeap(uint32_t heap) override;
    bool UnlockHeap(uint32_t heap) override;

    CContext* m_pContext;
    CIndirectStateHeap* m_pHeaps[3];
    CIndirectStateHeapAllocator* m_pAllocators[3];
    CStateList* m_pLiveLists[3];
    CStateStack* m_pActiveStacks[3];
    CBusyTree* m_pBusyTrees[3];
    CStateStack* m_pDelayedStacks[3];
    CStateList* m_pRetired;
    uint32_t m_LossCounts[3];
    uint8_t m_Discardable[3];
    uint8_t m_HasHeap[3];
    uint32_t m_InitialSizes[3];
    uint32_t m_GrowSizes[3];
    uint32_t m_MaximumSizes[3];
    bool m_HeapLockInstalled;
    uint64_t m_ActivityCount = 0;
};

// Render cores 3, 4, 6 and 7.
class CGen4IndirectStateMemoryManager : public CIndirectStateMemoryManager
{
public:
    explicit CGen4IndirectStateMemoryManager(CContext* context);

    RETVAL SetHeapState() override;
    void FlushIndirectStateCache() override;
    void SetActiveResources() const override;
    void SetHeapDirtyFlags(INDIRECT_STATE_TYPE type) override;
};

// Render cores 8 and 9.
class CGen6IndirectStateMemoryManager : public CGen4IndirectStateMemoryManager
{
public:
    explicit CGen6IndirectStateMemoryManager(CContext* context);

    RETVAL SetHeapState() override;
    void FlushIndirectStateCache() override;
    void SetActiveResources() const override;
    void SetHeapDirtyFlags(INDIRECT_STATE_TYPE type) override;
};

} // namespace GHAL3D
