// The indirect-state memory manager: heap set-up, block allocation with busy waits, heap growth and
// recycling, the active/delayed/busy life of blocks, loss of a type's blocks, and the generation forms of
// the heap hand-over, dirty marks and cache flushes.
#include "GHAL3D/core/IndirectStateMemoryManager.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/StateProcessorInterface.h"
#include "GHAL3D/core/StateProcessorServices.h"

#include <cstring>
#include <initializer_list>

namespace GHAL3D
{

namespace
{

// Owns one heap, offset allocator and set of block lists per state type, and moves blocks between
// active, delayed, busy and retired as the GPU works through command buffers. Allocation loops
// until a block fits: it waits for the oldest busy blocks first, then replaces the heap by a
// larger one, and as a last resort takes memory from idle blocks that still have owners. A block
// handed out stays on its type's live list until it is released, whichever other list also refers
// to it. A lost block keeps its object but has a null descriptor, and the loss count of its type
// goes up. The generation classes supply heap sizes and the calls that tell the state processor
// and resource manager about heaps.
constexpr uint32_t KB = 1024;

// Create picks the manager class by this test, and SetActiveResources repeats it before using the
// resource manager as its generation 4 class. A core added here must fit both uses.
bool IsGen4Core(uint32_t core)
{
    return core == 3 || core == 4 || core == 6 || core == 7;
}

bool IsGen6Core(uint32_t core)
{
    return core == 8 || core == 9;
}

void ReleaseState(CIndirectState*& state)
{
    CIndirectState::Delete(state);
}

} // namespace

// The size tables and heap flags start at zero and are filled by the constructors of the derived
// classes; Initialize reads them, so it has to run on the finished object.
CIndirectStateMemoryManager::CIndirectStateMemoryManager(CContext* context)
    : m_pContext(context), m_pHeaps{}, m_pAllocators{}, m_pLiveLists{}, m_pActiveStacks{}, m_pBusyTrees{},
      m_pDelayedStacks{}, m_pRetired(nullptr), m_LossCounts{}, m_Discardable{}, m_HasHeap{}, m_InitialSizes{},
      m_GrowSizes{}, m_MaximumSizes{}, m_HeapLockInstalled(false)
{
}

// A core that belongs to neither generation gives a failure with out set to null, as does a null
// context.
RETVAL CIndirectStateMemoryManager::Create(CContext* context, CIndirectStateMemoryManager*& out)
{
    out = nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t core = context->GetRenderCore();
    CIndirectStateMemoryManager* manager = nullptr;
    if (IsGen4Core(core))
    {
        manager = new CGen4IndirectStateMemoryManager(context);
    }
    else if (IsGen6Core(core))
    {
        manager = new CGen6IndirectStateMemoryManager(context);
    }
    else
    {
        return RETVAL_FAILURE;
    }
    return CompleteCreate(manager, out);
}

CIndirectStateMemoryManager::~CIndirectStateMemoryManager()
{
    CPrivateResourceManager* resources = GetResourceManager();
    // The resource manager holds this object for locking the heaps, so the link is cut before
    // anything is torn down. The flag keeps a manager that never installed itself from removing
    // another's entry.
    if (m_HeapLockInstalled && resources != nullptr)
    {
        resources->SetPersistentHeapLock(nullptr);
    }
    for (uint32_t type = 0; type < 3; ++type)
    {
        delete m_pActiveStacks[type];
        m_pActiveStacks[type] = nullptr;
        // The stacks and busy lists only refer to blocks that are also on the live list. They go
        // without releasing any block, and the pass over the live list then releases each one
        // once.
        DestroyBusyTree(static_cast<INDIRECT_STATE_TYPE>(type), false);
        delete m_pDelayedStacks[type];
        m_pDelayedStacks[type] = nullptr;
        if (m_pLiveLists[type] != nullptr)
        {
            for (CStateList::CIterator it = m_pLiveLists[type]->Begin(); it != m_pLiveLists[type]->End();
                 ++it)
            {
                CIndirectState* state = *it;
                state->SetDescriptor(nullptr);
                state->m_pListNode = nullptr;
                ReleaseState(state);
            }
            delete m_pLiveLists[type];
            m_pLiveLists[type] = nullptr;
        }
        DeallocateHeap(m_pHeaps[type]);
        CIndirectStateHeapAllocator::Delete(m_pAllocators[type]);
    }
    // Retired blocks left the live list when they were released, so this pass does not meet a
    // block already deleted above.
    if (m_pRetired != nullptr)
    {
        for (CStateList::CIterator it = m_pRetired->Begin(); it != m_pRetired->End(); ++it)
        {
            CIndirectState* state = *it;
            ReleaseState(state);
        }
        delete m_pRetired;
        m_pRetired = nullptr;
    }
}

CPrivateResourceManager* CIndirectStateMemoryManager::GetResourceManager() const
{
    return m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
}

CStateProcessorServices* CIndirectStateMemoryManager::Services() const
{
    return StateServicesOf(m_pContext);
}

bool CIndirectStateMemoryManager::IsNormalContext() const
{
    return m_pContext != nullptr && m_pContext->GetContextType() == GHAL3D_CONTEXT_NORMAL;
}

// Heaps.

bool CIndirectStateMemoryManager::Lock(uint32_t type)
{
    ++m_ActivityCount;
    CIndirectStateHeap* heap = GetHeap(type);
    // A type without a heap has nothing to map, which counts as success for a caller that locks
    // every type in turn.
    if (heap == nullptr)
    {
        return true;
    }
    return heap->Lock(SLockFlags{6}) != nullptr;
}

bool CIndirectStateMemoryManager::Unlock(uint32_t type)
{
    ++m_ActivityCount;
    CIndirectStateHeap* heap = GetHeap(type);
    if (heap == nullptr)
    {
        return true;
    }
    return Succeeded(heap->Unlock());
}

bool CIndirectStateMemoryManager::LockHeap(uint32_t heap)
{
    return Lock(heap);
}

bool CIndirectStateMemoryManager::UnlockHeap(uint32_t heap)
{
    return Unlock(heap);
}

// On success the heap is returned locked and stays so, because blocks hand out pointers into the
// mapping; DeallocateHeap and ReallocateHeap undo this lock. The header bytes are zeroed here,
// while the rest of the heap is left as it came.
RETVAL CIndirectStateMemoryManager::AllocateHeap(uint32_t size, CIndirectStateHeap*& out)
{
    const RETVAL result = CIndirectStateHeap::Create(size, this, 0, out);
    if (Failed(result))
    {
        return result;
    }
    void* cpu = out->Lock(SLockFlags{6});
    if (cpu == nullptr)
    {
        CIndirectStateHeap::Delete(out);
        return RETVAL_FAILURE;
    }
    std::memset(cpu, 0, kIndirectStateHeapHeader);
    return result;
}

void CIndirectStateMemoryManager::DeallocateHeap(CIndirectStateHeap*& heap)
{
    if (heap != nullptr)
    {
        heap->Unlock();
    }
    CIndirectStateHeap::Delete(heap);
}

// Swaps in a new heap without copying the old contents, so the caller has to treat the blocks in
// it as lost. If the new heap cannot be made, the slot keeps the old one and the result carries
// RETVAL_CODE_HEAP_FULL, which sends GrowHeap looking for room among the existing blocks.
RETVAL CIndirectStateMemoryManager::ReallocateHeap(uint32_t size, CIndirectStateHeap*& slot)
{
    if (slot != nullptr)
    {
        slot->Unlock();
    }
    CIndirectStateHeap* fresh = nullptr;
    const RETVAL result = AllocateHeap(size, fresh);
    if (Succeeded(result))
    {
        CIndirectStateHeap* old = slot;
        slot = fresh;
        CPrivateResourceManager* resources = GetResourceManager();
        if (old != nullptr)
        {
            CPrivateResource* resource = old;
            // Commands already issued may still read the old heap, so a normal context passes it
            // on for later deletion. It is deleted at once where that is not possible or is
            // refused.
            if (!IsNormalContext() || resources == nullptr || !resources->DeferDelete(resource))
            {
                CIndirectStateHeap::Delete(old);
            }
        }
        return result;
    }
    // The old heap stays; map it again.
    if (slot != nullptr && slot->Lock(SLockFlags{6}) == nullptr)
    {
        // The old heap exists but has no CPU mapping any more, so the state processor is told to
        // reset its indirect state and the caller gets a plain failure instead of the full code.
        if (m_pContext != nullptr && m_pContext->GetStateProcessor() != nullptr)
        {
            m_pContext->GetStateProcessor()->ResetIndirectState();
        }
        return RETVAL_FAILURE;
    }
    return (result & ~RETVAL_SUCCESS) | RETVAL_CODE_HEAP_FULL;
}

// Block objects.

RETVAL CIndirectStateMemoryManager::CreateIndirectState(uint64_t offset, uint32_t size, uint32_t alignment,
                                                        INDIRECT_STATE_TYPE type, CIndirectState*& out)
{
    // Objects are reused in the order they were retired: taken from the front here, added at the
    // tail by DeleteIndirectState. Recreate overwrites the fields the previous use left behind.
    if (m_pRetired != nullptr && !m_pRetired->IsEmpty())
    {
        CStateList::CNode* node = m_pRetired->GetFirst();
        out = node->GetElement();
        m_pRetired->Remove(node);
        out->Recreate(offset, size, alignment, type);
        return RETVAL_SUCCESS;
    }
    return CIndirectState::Create(offset, size, alignment, type, this, 0, out);
}

// Parks or destroys the object only. Its heap range must already be freed and its live-list node
// removed, because the two pointers that lead to them are cleared here.
void CIndirectStateMemoryManager::DeleteIndirectState(CIndirectState*& state)
{
    ++m_ActivityCount;
    if (state == nullptr)
    {
        return;
    }
    state->SetDescriptor(nullptr);
    state->m_pListNode = nullptr;
    state->m_Active = 0;
    // Parking is bounded by kMaxRetired. When the list is missing, full or cannot take the entry,
    // the object is destroyed instead.
    if (m_pRetired != nullptr && m_pRetired->GetCount() < kMaxRetired && m_pRetired->AddTail(state))
    {
        state = nullptr;
        return;
    }
    ReleaseState(state);
}

// Set-up.

RETVAL CIndirectStateMemoryManager::Initialize()
{
    // A failure returns at once and leaves what was built so far in the members; the destructor
    // checks each of them for null and so copes with a half-built manager.
    ++m_ActivityCount;
    for (uint32_t t = 0; t < 3; ++t)
    {
        m_LossCounts[t] = 1;
        if (m_HasHeap[t] != 0)
        {
            const RETVAL heap = AllocateHeap(m_InitialSizes[t], m_pHeaps[t]);
            if (Failed(heap))
            {
                return heap;
            }
        }
        // Types without a heap still get an allocator, with an empty range, and a live list.
        // Allocate can then run the same path for them, and GrowHeap turns the request down.
        const RETVAL allocator = CIndirectStateHeapAllocator::Create(
            0, m_HasHeap[t] != 0 ? m_InitialSizes[t] : 0, this, m_pAllocators[t]);
        if (Failed(allocator))
        {
            return allocator;
        }
        m_pLiveLists[t] = new CStateList;
        if (m_pLiveLists[t] == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (m_HasHeap[t] != 0)
        {
            m_pActiveStacks[t] = new CStateStack;
            m_pBusyTrees[t] = new CBusyTree;
            if (m_pActiveStacks[t] == nullptr || m_pBusyTrees[t] == nullptr)
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            // Delayed stacks exist in normal contexts only. Elsewhere a block given up while
            // active simply stays on the live list.
            if (IsNormalContext())
            {
                m_pDelayedStacks[t] = new CStateStack;
                if (m_pDelayedStacks[t] == nullptr)
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
            }
        }
    }
    m_pRetired = new CStateList;
    if (m_pRetired == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CPrivateResourceManager* resources = GetResourceManager();
    if (resources != nullptr)
    {
        // From here on the resource manager can reach LockHeap and UnlockHeap, so the heaps are
        // set up before this call.
        resources->SetPersistentHeapLock(this);
        m_HeapLockInstalled = true;
    }
    return SetHeapState();
}

// Allocation.

RETVAL CIndirectStateMemoryManager::Allocate(STATE_CACHE_INDIRECT_TYPE stateType, unsigned size,
                                             unsigned alignment, CIndirectState*& out)
{
    ++m_ActivityCount;
    out = nullptr;
    if (stateType < 0 || stateType >= 3)
    {
        return RETVAL_FAILURE;
    }
    const INDIRECT_STATE_TYPE type = static_cast<INDIRECT_STATE_TYPE>(stateType);
    CIndirectStateHeap* heap = m_pHeaps[type];
    // An earlier attempt to map the heap failed; it is tried again before a block is handed out,
    // since the block's CPU address depends on the mapping.
    if (heap != nullptr && heap->m_LockFailed != 0 && !Lock(type))
    {
        return RETVAL_FAILURE;
    }
    if (size == 0 || alignment == 0)
    {
        return RETVAL_FAILURE;
    }
    CIndirectStateHeapAllocator* allocator = m_pAllocators[type];
    if (allocator == nullptr || m_pLiveLists[type] == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Only the placement is raised, not the alignment recorded in the block. A request for 32 is
    // placed at 64 under the workaround, while m_Alignment stays 32 and Reallocate goes through
    // the same step again.
    uint32_t placement = alignment;
    if (m_pContext != nullptr && IsWorkaroundSet(m_pContext->GetClient(), 14, 0) && placement < 64)
    {
        placement = 64;
    }
    // Each turn either returns or makes room and tries again. The second try is needed because
    // freed bytes are only counted, not checked to lie side by side, so the allocator has to
    // decide whether the block fits now.
    for (;;)
    {
        CGraphicsHeapAllocator::CBlockDesc* descriptor = nullptr;
        RETVAL result = allocator->Allocate(size, placement, descriptor);
        if (Succeeded(result))
        {
            CIndirectState* state = nullptr;
            result = CreateIndirectState(descriptor->GetAddress(), size, alignment, type, state);
            if (Failed(result))
            {
                allocator->Free(descriptor);
                return result;
            }
            state->SetDescriptor(descriptor);
            // The block has to be on the live list before it is returned: a heap loss and the
            // destructor find blocks through that list.
            if (!m_pLiveLists[type]->Add(state))
            {
                allocator->Free(descriptor);
                state->SetDescriptor(nullptr);
                DeleteIndirectState(state);
                return RETVAL_OUT_OF_MEMORY;
            }
            // Relies on Add putting the new element at the head, so that the first node is this
            // block's. ReleaseBlock later removes the block through the stored node.
            state->m_pListNode = m_pLiveLists[type]->GetFirst();
            out = state;
            SetActiveResources();
            return RETVAL_SUCCESS;
        }
        if ((result & RETVAL_CODE_HEAP_FULL) == 0)
        {
            return result;
        }
        // Busy blocks are tried before growth, as growing replaces the heap and loses the contents
        // of the type's blocks.
        const bool noBusy = m_pBusyTrees[type] == nullptr || m_pBusyTrees[type]->IsEmpty();
        result = noBusy ? GrowHeap(type, size) : FreeBusyList(type, size);
        if (Failed(result))
        {
            return result;
        }
    }
}

// The new block is obtained first and the old one given back only afterwards, so on failure the
// caller still holds its block. Contents are not carried over; the caller has to write them again.
RETVAL CIndirectStateMemoryManager::Reallocate(CIndirectState*& state)
{
    ++m_ActivityCount;
    if (state == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CIndirectState* fresh = nullptr;
    const RETVAL result = Allocate(static_cast<STATE_CACHE_INDIRECT_TYPE>(state->m_StateType), state->m_Size,
                                   state->m_Alignment, fresh);
    if (Succeeded(result))
    {
        Deallocate(state);
        state = fresh;
    }
    return result;
}

// The last step for a block nobody uses any more: the range goes back, the live-list entry goes,
// and the object is parked or destroyed. It does not look at tags, so callers settle that first.
// The pointer is passed by value, and callers must drop their own copy.
void CIndirectStateMemoryManager::ReleaseBlock(CIndirectState* state)
{
    ++m_ActivityCount;
    const uint32_t type = state->m_StateType;
    if (m_HasHeap[type] != 0 && m_pAllocators[type] != nullptr)
    {
        m_pAllocators[type]->Free(state->GetDescriptor());
    }
    state->SetDescriptor(nullptr);
    if (state->m_pListNode != nullptr && m_pLiveLists[type] != nullptr)
    {
        m_pLiveLists[type]->Remove(state->m_pListNode);
    }
    state->m_pListNode = nullptr;
    DeleteIndirectState(state);
}

// The caller's pointer is null afterwards in every case, but the memory may come back later. An
// active block waits on the delayed stack, one the GPU may still read waits in the busy tree, and
// any other is released now. While waiting, a block stays on the live list.
void CIndirectStateMemoryManager::Deallocate(CIndirectState*& state)
{
    ++m_ActivityCount;
    if (state == nullptr)
    {
        return;
    }
    const uint32_t type = state->m_StateType;
    if (state->m_Active != 0)
    {
        // Dealt with at the next SetIndirectStateInactive; without a delayed stack it stays live until the
        // heap is lost or the manager goes.
        if (m_pDelayedStacks[type] != nullptr)
        {
            m_pDelayedStacks[type]->Push(state);
        }
        state = nullptr;
        return;
    }
    if (m_HasHeap[type] != 0)
    {
        CPrivateResourceManager* resources = GetResourceManager();
        // Without a normal context or a resource manager completion cannot be asked for, so the
        // block is assumed busy. A tag in the open buffer counts as busy too, since those commands
        // have yet to be submitted.
        const bool busy = !IsNormalContext() || resources == nullptr ||
                          resources->IsTagInOpenBuffer(state->m_Tag) ||
                          !resources->IsTagComplete(state->m_Tag);
        if (busy)
        {
            // When no busy node can be had the block stays live rather than be reused under the GPU.
            AddToBusyList(state);
            state = nullptr;
            return;
        }
    }
    ReleaseBlock(state);
    state = nullptr;
}

// Blocks with the same tag share one list in the tree, so a single wait frees them together. The
// block's m_Tag must be final by now, because it is the key.
RETVAL CIndirectStateMemoryManager::AddToBusyList(CIndirectState* state)
{
    CBusyTree* tree = m_pBusyTrees[state->m_StateType];
    if (tree == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CStateList* list = nullptr;
    if (!tree->Find(state->m_Tag, list))
    {
        list = new CStateList;
        if (list == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (!tree->Insert(state->m_Tag, list))
        {
            delete list;
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return list->AddTail(state) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// The smallest tag is taken as the oldest. The list leaves the tree and passes to the caller, who
// deletes it; the key is read first because the node goes with the removal.
CIndirectStateMemoryManager::CStateList*
CIndirectStateMemoryManager::TakeOldestBusyList(INDIRECT_STATE_TYPE type, PIPETAG& tag)
{
    CBusyTree* tree = m_pBusyTrees[type];
    if (tree == nullptr || tree->IsEmpty())
    {
        return nullptr;
    }
    tag = tree->GetMinimum()->key;
    return tree->RemoveMinimum();
}

// With retireBlocks the blocks are released and the empty tree is kept for further use. Without it
// the lists and the tree are deleted and the blocks left alone, which suits the destructor, as it
// releases them through the live list.
void CIndirectStateMemoryManager::DestroyBusyTree(INDIRECT_STATE_TYPE type, bool retireBlocks)
{
    PIPETAG tag = 0;
    while (CBusyTree* tree = m_pBusyTrees[type])
    {
        if (tree->IsEmpty())
        {
            if (!retireBlocks)
            {
                delete tree;
                m_pBusyTrees[type] = nullptr;
            }
            return;
        }
        CStateList* list = TakeOldestBusyList(type, tag);
        if (list == nullptr)
        {
            continue;
        }
        if (retireBlocks)
        {
            for (CStateList::CIterator it = list->Begin(); it != list->End(); ++it)
            {
                CIndirectState* state = *it;
                // ReleaseBlock unlinks the block from the live list, not from this one, so the
                // iterator stays valid.
                ReleaseBlock(state);
            }
        }
        delete list;
    }
}

// Waits for the oldest tags until at least size bytes are back. Lists are freed whole: for 4096
// bytes, three 1 KB blocks under tag 7 give 3072, so the two under tag 9 follow and the total is
// 5120. Blocks freed in earlier rounds stay freed even if a later round returns an error.
RETVAL CIndirectStateMemoryManager::FreeBusyList(INDIRECT_STATE_TYPE type, uint32_t size)
{
    ++m_ActivityCount;
    CBusyTree* tree = m_pBusyTrees[type];
    if (tree == nullptr || tree->IsEmpty())
    {
        return RETVAL_SUCCESS;
    }
    CPrivateResourceManager* resources = GetResourceManager();
    uint64_t freed = 0;
    while (!tree->IsEmpty() && freed < size)
    {
        const CBusyTree::SNode* oldest = tree->GetMinimum();
        CStateList* list = oldest->element;
        const PIPETAG tag = oldest->key;
        // The list is still in the tree at this point. It is taken out only after the wait, so the
        // early returns leave the tree unchanged.
        if (list == nullptr || list->IsEmpty())
        {
            return RETVAL_FAILURE;
        }
        if (!IsNormalContext() || resources == nullptr || resources->IsTagInOpenBuffer(tag))
        {
            return RETVAL_NO_ROOM; // it belongs to the command buffer being built
        }
        resources->WaitOnTagComplete(tag);
        PIPETAG taken = 0;
        list = TakeOldestBusyList(type, taken);
        // The tag has completed: the blocks go straight back to the allocator.
        while (!list->IsEmpty())
        {
            CStateList::CNode* node = list->GetFirst();
            CIndirectState* state = node->GetElement();
            list->Remove(node);
            freed += state->m_Size;
            ReleaseBlock(state);
        }
        delete list;
    }
    return RETVAL_SUCCESS;
}

RETVAL CIndirectStateMemoryManager::GrowHeap(INDIRECT_STATE_TYPE type, uint32_t size)
{
    ++m_ActivityCount;
    // Without a heap nothing can grow. The loss count and the dirty marks still change, so state
    // of this type is set up anew, and the request ends with RETVAL_NO_ROOM.
    if (m_HasHeap[type] == 0 || m_pHeaps[type] == nullptr)
    {
        ++m_LossCounts[type];
        SetHeapDirtyFlags(type);
        FlushIndirectStateCache();
        return RETVAL_NO_ROOM;
    }
    const uint64_t grow = m_GrowSizes[type];
    uint64_t g = grow;
    // Growth goes in whole steps: 300 KB with a step of 128 KB gives 384 KB. A step of 0 uses the
    // size itself, which also avoids dividing by zero.
    if (g < size)
    {
        g = grow == 0 ? size : (static_cast<uint64_t>(size) + grow - 1) / grow * grow;
    }
    const uint64_t current = m_pHeaps[type]->m_Size;
    // A request beyond the maximum also needs the heap's header, or the new heap could never hold it.
    const uint64_t needed = static_cast<uint64_t>(size) + kIndirectStateHeapHeader;
    // A request of 5000 KB against a maximum of 4096 KB lifts the ceiling to 5120064 bytes, header
    // included. A heap already at its maximum is replaced by one of the same size, which still
    // makes room because its blocks are given up below.
    const uint64_t ceiling = m_MaximumSizes[type] > needed ? m_MaximumSizes[type] : needed;
    uint64_t wanted = current + g < ceiling ? current + g : ceiling;
    if (wanted > 0xFFFFFFFFull)
    {
        wanted = 0xFFFFFFFFull;
    }
    const uint32_t newSize = static_cast<uint32_t>(wanted);
    const RETVAL result = ReallocateHeap(newSize, m_pHeaps[type]);
    if (Succeeded(result))
    {
        // The state processor must learn of the new heap before more state is written, as offsets
        // now count from its start.
        const RETVAL state = SetHeapState();
        if (m_Discardable[type] != 0)
        {
            // The new heap holds none of the old contents, so the range starts out empty again and
            // the blocks lose their descriptors. Both must happen together, or a block would keep
            // a descriptor from before the reset.
            m_pAllocators[type]->Reset();
            SetIndirectStateLost(type);
        }
        // The allocator's size leaves out the header, so it is added before comparing. Going from
        // 128 KB to 256 KB, range is 131072 and the allocator grows by 131072 bytes.
        const uint32_t range = m_pAllocators[type]->GetSize() + kIndirectStateHeapHeader;
        if (newSize > range)
        {
            m_pAllocators[type]->Grow(newSize - range);
        }
        SetHeapDirtyFlags(type);
        FlushIndirectStateCache();
        return state & ~RETVAL_SUCCESS;
    }
    if ((result & RETVAL_CODE_HEAP_FULL) != 0)
    {
        // The old heap is still in place, so room has to come from its blocks: those waiting on
        // the GPU first, then idle ones that have owners.
        if (m_pBusyTrees[type] != nullptr && !m_pBusyTrees[type]->IsEmpty())
        {
            return FreeBusyList(type, size);
        }
        return RecycleHeap(type, size) & ~RETVAL_SUCCESS;
    }
    return result;
}

// Takes the memory of blocks whose owners still hold them. The objects stay on the live list with
// a null descriptor, and owners can notice through HasMemoryBlock or a null from GetSpace. The
// busy tree must be empty, since its blocks are the ones to use first.
RETVAL CIndirectStateMemoryManager::RecycleHeap(INDIRECT_STATE_TYPE type, uint32_t size)
{
    ++m_ActivityCount;
    CStateList* live = m_pLiveLists[type];
    if (m_HasHeap[type] == 0 || live == nullptr || live->IsEmpty() ||
        (m_pBusyTrees[type] != nullptr && !m_pBusyTrees[type]->IsEmpty()))
    {
        return RETVAL_CODE_HEAP_FULL;
    }
    CPrivateResourceManager* resources = GetResourceManager();
    uint64_t freed = 0;
    for (CStateList::CIterator it = live->Begin(); it != live->End(); ++it)
    {
        CIndirectState* state = *it;
        // Only blocks that still hold memory give room back.
        if (state->GetDescriptor() == nullptr || state->m_Active != 0 || !IsNormalContext() ||
            resources == nullptr || resources->IsTagInOpenBuffer(state->m_Tag) ||
            !resources->IsTagComplete(state->m_Tag))
        {
            continue;
        }
        // All idle blocks are freed, without stopping at the requested size. The descriptor is
        // passed to Free before it is cleared, and the list itself is not changed during the walk.
        m_pAllocators[type]->Free(state->GetDescriptor());
        state->SetDescriptor(nullptr);
        freed += state->m_Size;
    }
    if (freed == 0)
    {
        return RETVAL_CODE_HEAP_FULL;
    }
    // Reached only if some block lost its memory; a run that frees nothing leaves the count and
    // the dirty marks as they are.
    ++m_LossCounts[type];
    SetHeapDirtyFlags(type);
    FlushIndirectStateCache();
    return freed >= size ? RETVAL(RETVAL_SUCCESS) : RETVAL(RETVAL_CODE_HEAP_FULL);
}

// Activity.

bool CIndirectStateMemoryManager::HasMemoryBlock(const CIndirectState* state) const
{
    return state != nullptr && state->GetDescriptor() != nullptr;
}

void* CIndirectStateMemoryManager::GetSpaceAligned(CIndirectState* state, unsigned size, unsigned alignment)
{
    return state != nullptr ? state->GetSpaceAligned(size, alignment) : nullptr;
}

bool CIndirectStateMemoryManager::GetBlockAddress(const CIndirectState* state, uint8_t*& cpu,
                                                  uint64_t& gpuOffset) const
{
    // On false both outputs keep their old values, so the result has to be checked before they are
    // used.
    if (state == nullptr || state->GetDescriptor() == nullptr)
    {
        return false;
    }
    const CIndirectStateHeap* heap = GetHeap(state->m_StateType);
    if (heap == nullptr || heap->m_CpuAddress == 0)
    {
        return false;
    }
    // The same offset serves the CPU mapping and the GPU side. The pointer goes stale when the
    // heap is replaced, which any Allocate of this type may cause, so fetch it again afterwards.
    cpu = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(heap->m_CpuAddress + state->m_Offset));
    gpuOffset = state->m_Offset;
    return true;
}

inline void CIndirectStateMemoryManager::MarkActive(CIndirectState* state)
{
    ++m_ActivityCount;
    if (state == nullptr || state->GetDescriptor() == nullptr)
    {
        return;
    }
    const uint32_t type = state->m_StateType;
    // m_Active keeps a block from being pushed twice and is set only if the push worked. A block
    // not on the stack would otherwise stay active with nothing left to clear it.
    if (state->m_Active == 0 && m_pActiveStacks[type] != nullptr && m_pActiveStacks[type]->Push(state))
    {
        state->m_Active = 1;
    }
    // Done for blocks that are already active as well, because an allocation may have cleared the
    // line map since they were first marked.
    if (m_pAllocators[type] != nullptr)
    {
        m_pAllocators[type]->SetBlockActive(state->GetDescriptor());
    }
}

void CIndirectStateMemoryManager::SetActive(CIndirectState* state)
{
    MarkActive(state);
}

void CIndirectStateMemoryManager::SetActiveBlocks(CIndirectState* const* states, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        MarkActive(states[i]);
    }
}

// Leaves out the line marks that SetActive makes. The caller must know that the lines of these
// blocks are still marked, meaning that the map has not been cleared since; otherwise a later
// allocation could reuse the lines without a flush.
void CIndirectStateMemoryManager::SetActiveBlocksMarkedBefore(CIndirectState* const* states, uint32_t count)
{
    m_ActivityCount += count; // one a block, as SetActive counts
    for (uint32_t i = 0; i < count; ++i)
    {
        CIndirectState* state = states[i];
        if (state == nullptr || state->GetDescriptor() == nullptr)
        {
            continue;
        }
        const uint32_t type = state->m_StateType;
        if (state->m_Active == 0 && m_pActiveStacks[type] != nullptr && m_pActiveStacks[type]->Push(state))
        {
            state->m_Active = 1;
        }
    }
}

bool CIndirectStateMemoryManager::HasDelayedDeallocations() const
{
    for (uint32_t type = 0; type < 3; ++type)
    {
        if (m_pDelayedStacks[type] != nullptr && !m_pDelayedStacks[type]->IsEmpty())
        {
            return true;
        }
    }
    return false;
}

// Replaces a release followed by activating the same blocks, by stamping the current tag on them
// where they are. It returns false with nothing changed when delayed blocks wait, as those need
// the real release through SetIndirectStateInactive.
bool CIndirectStateMemoryManager::KeepActiveBlocks()
{
    for (uint32_t type = 0; type < 3; ++type)
    {
        if (m_pDelayedStacks[type] != nullptr && !m_pDelayedStacks[type]->IsEmpty())
        {
            return false;
        }
    }
    // The release pops every block and marks it with the tag; the marks push the same blocks back in
    // the same order, set no line that is not set and free nothing.
    CPrivateResourceManager* resources = GetResourceManager();
    const PIPETAG issued = resources != nullptr ? resources->GetIssuedTag() : 0;
    for (uint32_t type = 0; type < 3; ++type)
    {
        CStateStack* stack = m_pActiveStacks[type];
        const uint32_t count = stack != nullptr ? stack->GetCount() : 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            stack->GetElement(i)->m_Tag = issued;
        }
    }
    return true;
}

// Copies the stacks out type by type, bottom first, in the layout SetActiveBlocksActivatedBefore
// reads back.
bool CIndirectStateMemoryManager::GetActiveBlocks(CIndirectState** states, uint32_t capacity,
                                                  uint32_t (&counts)[3]) const
{
    uint32_t n = 0;
    for (uint32_t type = 0; type < 3; ++type)
    {
        const CStateStack* stack = m_pActiveStacks[type];
        counts[type] = stack != nullptr ? stack->GetCount() : 0;
        // n never exceeds capacity, so the subtraction cannot wrap. With room for 8 and 5 blocks
        // taken, a second type with 4 fails against the 3 left; the counts are zeroed although
        // entries of states may have been written.
        if (counts[type] > capacity - n)
        {
            counts[0] = counts[1] = counts[2] = 0;
            return false;
        }
        for (uint32_t i = 0; i < counts[type]; ++i)
        {
            states[n++] = stack->GetElement(i);
        }
    }
    return true;
}

// The blocks must be non-null, free of duplicates and ordered by type as the counts say, and their
// lines must still be marked, because nothing here checks descriptors or touches the map. On false
// nothing has changed and the caller has to take the full route.
bool CIndirectStateMemoryManager::SetActiveBlocksActivatedBefore(CIndirectState* const* states,
                                                                 const uint32_t (&counts)[3])
{
    if (HasDelayedDeallocations())
    {
        return false;
    }
    // The release and its pass over the delayed blocks, and one a block, as SetActive counts.
    m_ActivityCount += 2 + counts[0] + counts[1] + counts[2];
    CPrivateResourceManager* resources = GetResourceManager();
    const PIPETAG issued = resources != nullptr ? resources->GetIssuedTag() : 0;
    for (uint32_t type = 0; type < 3; ++type)
    {
        const uint32_t count = counts[type];
        CStateStack* stack = m_pActiveStacks[type];
        if (stack == nullptr)
        {
            // The blocks of this type are stepped over even though they are not stored, or the
            // next type would read the wrong entries.
            states += count;
            continue;
        }
        // What the pop of every block and the push of the bind's leave, moving only what changed: each
        // held block takes the tag; where the bind puts another block, the held one leaves inactive and
        // the other is written over it, made active once every block that leaves has.
        CIndirectState** held = stack->GetElements();
        const uint32_t heldCount = stack->GetCount();
        const uint32_t placed = heldCount < count ? heldCount : count;
        // These start values make an empty interval, so the activating loop does nothing when all
        // places already match.
        uint32_t first = placed;
        uint32_t last = 0;
        for (uint32_t i = 0; i < placed; ++i)
        {
            CIndirectState* state = held[i];
            state->m_Tag = issued;
            if (state != states[i])
            {
                state->m_Active = 0;
                held[i] = states[i];
                first = i < first ? i : first;
                last = i + 1;
            }
        }
        for (uint32_t i = placed; i < heldCount; ++i)
        {
            CIndirectState* state = stack->Pop();
            state->m_Tag = issued;
            state->m_Active = 0;
        }
        // Must come after the pops, since a block can move within the stack. With A, B, C held and
        // A, C wanted, B is overwritten by C and the old C at the top is popped and made inactive;
        // this loop then makes C active again.
        for (uint32_t i = first; i < last; ++i)
        {
            states[i]->m_Active = 1; // those in their places already are active
        }
        for (uint32_t i = placed; i < count; ++i)
        {
            if (stack->Push(states[i]))
            {
                states[i]->m_Active = 1;
            }
        }
        states += count;
    }
    return true;
}

// Ends the use of the active blocks by the commands so far. Each gets the issued tag, by which
// Deallocate later judges whether the GPU is done with it. The delayed blocks are handled last
// because they need both the new tag and the cleared flag.
void CIndirectStateMemoryManager::SetIndirectStateInactive()
{
    ++m_ActivityCount;
    CPrivateResourceManager* resources = GetResourceManager();
    const PIPETAG issued = resources != nullptr ? resources->GetIssuedTag() : 0;
    for (uint32_t type = 0; type < 3; ++type)
    {
        CStateStack* stack = m_pActiveStacks[type];
        while (stack != nullptr && !stack->IsEmpty())
        {
            CIndirectState* state = stack->Pop();
            state->m_Tag = issued;
            state->m_Active = 0;
        }
    }
    FreeDelayedDeallocations();
}

void CIndirectStateMemoryManager::FreeDelayedDeallocations()
{
    ++m_ActivityCount;
    for (uint32_t type = 0; type < 3; ++type)
    {
        CStateStack* stack = m_pDelayedStacks[type];
        if (stack == nullptr)
        {
            continue;
        }
        // Counted once up front, so a block pushed back during the pass is not looked at again.
        const uint32_t count = stack->GetCount();
        if (count == 0)
        {
            continue; // nothing waits: no stack for the blocks kept (it allocates)
        }
        CStateStack keep; // blocks active again, pushed back at the end
        for (uint32_t i = 0; i < count; ++i)
        {
            CIndirectState* state = stack->Pop();
            if (state == nullptr)
            {
                continue;
            }
            if (state->m_Active != 0)
            {
                if (!keep.Push(state))
                {
                    stack->Push(state); // the rest waits for the next call
                    break;
                }
                continue;
            }
            // The block is inactive here, so Deallocate sends it to the busy tree or releases it
            // and does not push it back on this stack.
            Deallocate(state);
        }
        // Moving blocks to keep and back reverses them twice, so the kept ones end up in their
        // former order.
        while (!keep.IsEmpty())
        {
            stack->Push(keep.Pop());
        }
    }
}

// Gives up the memory of all blocks of a type without waiting for the GPU. Blocks with owners stay
// on the live list without a descriptor, while delayed and busy ones, which have no owner left,
// are retired.
RETVAL CIndirectStateMemoryManager::SetIndirectStateLost(INDIRECT_STATE_TYPE type)
{
    ++m_ActivityCount;
    if (m_pLiveLists[type] != nullptr)
    {
        // Runs before any block is released below, so ReleaseBlock passes no descriptor from
        // before the allocator's reset to Free.
        for (CStateList::CIterator it = m_pLiveLists[type]->Begin(); it != m_pLiveLists[type]->End(); ++it)
        {
            CIndirectState* state = *it;
            state->SetDescriptor(nullptr);
        }
    }
    CStateStack* active = m_pActiveStacks[type];
    while (active != nullptr && !active->IsEmpty())
    {
        active->Pop()->m_Active = 0;
    }
    CStateStack* delayed = m_pDelayedStacks[type];
    while (delayed != nullptr && !delayed->IsEmpty())
    {
        CIndirectState* state = delayed->Pop();
        // Its owner has given it up: it is retired like a busy block.
        state->m_Active = 0;
        ReleaseBlock(state);
    }
    DestroyBusyTree(type, true);
    ++m_LossCounts[type];
    return RETVAL_SUCCESS;
}

// Empties the allocators but keeps the heaps and their sizes. Allocator and blocks are treated as
// a pair for each type, as in GrowHeap.
RETVAL CIndirectStateMemoryManager::ResetAllHeaps()
{
    ++m_ActivityCount;
    RETVAL result = RETVAL_SUCCESS;
    for (uint32_t type = 0; type < 3 && Succeeded(result); ++type)
    {
        if (m_Discardable[type] != 0 && m_pAllocators[type] != nullptr)
        {
            m_pAllocators[type]->Reset();
            result = SetIndirectStateLost(static_cast<INDIRECT_STATE_TYPE>(type));
        }
    }
    return result;
}

// Generation 4.

CGen4IndirectStateMemoryManager::CGen4IndirectStateMemoryManager(CContext* context)
    : CIndirectStateMemoryManager(context)
{
    // Read by Initialize and GrowHeap: the general heap starts at 128 KB and grows in steps of 128
    // KB up to 4 MB, not counting a single request that is larger.
    m_HasHeap[INDIRECT_STATE_GENERAL] = 1;
    m_Discardable[INDIRECT_STATE_GENERAL] = 1;
    m_InitialSizes[INDIRECT_STATE_GENERAL] = 128 * KB;
    m_GrowSizes[INDIRECT_STATE_GENERAL] = 128 * KB;
    m_MaximumSizes[INDIRECT_STATE_GENERAL] = 4096 * KB;
    m_Discardable[INDIRECT_STATE_SURFACE] = 1;
    // Without this driver model the surface type has no heap and its sizes stay zero, so GrowHeap
    // answers its requests with RETVAL_NO_ROOM.
    if (m_pContext != nullptr && IsPatchedDriverModel(m_pContext->GetDriverModel()))
    {
        m_HasHeap[INDIRECT_STATE_SURFACE] = 1;
        m_InitialSizes[INDIRECT_STATE_SURFACE] = 1024 * KB;
        m_GrowSizes[INDIRECT_STATE_SURFACE] = 1024 * KB;
        m_MaximumSizes[INDIRECT_STATE_SURFACE] = 4096 * KB;
    }
}

// Runs at the end of Initialize and after each heap replacement. Missing services count as
// success, and the surface heap is not set if the general one fails.
RETVAL CGen4IndirectStateMemoryManager::SetHeapState()
{
    CStateProcessorServices* services = Services();
    if (services == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (m_pHeaps[INDIRECT_STATE_GENERAL] != nullptr)
    {
        result = services->SetGeneralStateHeap(m_pHeaps[INDIRECT_STATE_GENERAL]);
    }
    if (Succeeded(result) && m_pHeaps[INDIRECT_STATE_SURFACE] != nullptr)
    {
        result = services->SetSurfaceStateHeap(m_pHeaps[INDIRECT_STATE_SURFACE]);
    }
    return result;
}

void CGen4IndirectStateMemoryManager::FlushIndirectStateCache()
{
    if (CStateProcessorServices* services = Services())
    {
        // Only files a request; the flush itself is left to the state processor services.
        services->RequestPendingPipeControlStateCacheFlush();
    }
}

void CGen4IndirectStateMemoryManager::SetActiveResources() const
{
    CGen4PrivateResourceManager* resources = static_cast<CGen4PrivateResourceManager*>(GetResourceManager());
    // The cast above does not check the type. The core test confirms it before the pointer is
    // used, and a heap that does not exist is passed as null.
    if (resources == nullptr || m_pContext == nullptr || !IsGen4Core(m_pContext->GetRenderCore()))
    {
        return;
    }
    resources->SetActiveGeneralStateHeap(m_pHeaps[INDIRECT_STATE_GENERAL]);
    resources->SetActiveSurfaceStateHeap(m_pHeaps[INDIRECT_STATE_SURFACE]);
}

void CGen4IndirectStateMemoryManager::SetHeapDirtyFlags(INDIRECT_STATE_TYPE type)
{
    // One mask per type, indexed by the enum: general covers bits 0 to 22, surface bits 23 to 27,
    // and dynamic has none in this generation. The masks do not overlap, so replacing one heap
    // leaves state in the other alone.
    static const uint32_t kMasks[3] = {0x007FFFFFu, 0x0F800000u, 0};
    CStateProcessorServices* services = Services();
    if (services != nullptr && kMasks[type] != 0)
    {
        services->MarkIndirectStateDirty(kMasks[type]);
    }
}

// Generation 6.

CGen6IndirectStateMemoryManager::CGen6IndirectStateMemoryManager(CContext* context)
    : CGen4IndirectStateMemoryManager(context)
{
    // Adds the dynamic heap to what the generation 4 constructor has set up: 512 KB at first, in
    // steps of 256 KB up to 4 MB.
    m_HasHeap[INDIRECT_STATE_DYNAMIC] = 1;
    m_Discardable[INDIRECT_STATE_DYNAMIC] = 1;
    m_InitialSizes[INDIRECT_STATE_DYNAMIC] = 512 * KB;
    m_GrowSizes[INDIRECT_STATE_DYNAMIC] = 256 * KB;
    m_MaximumSizes[INDIRECT_STATE_DYNAMIC] = 4096 * KB;
    CStateProcessorServices* services = Services();
    const uint32_t limit = services != nullptr ? services->GetSurfaceStateHeapLimit() : 0;
    // A limit of 0 means that no limit applies. With 512 KB, the initial size and the step drop
    // from 1024 KB and the maximum from 4096 KB, all to 512 KB; the maximum has to follow, or
    // GrowHeap would go past the limit.
    if (m_HasHeap[INDIRECT_STATE_SURFACE] != 0 && limit != 0)
    {
        for (uint32_t* size : {&m_InitialSizes[INDIRECT_STATE_SURFACE], &m_GrowSizes[INDIRECT_STATE_SURFACE],
                               &m_MaximumSizes[INDIRECT_STATE_SURFACE]})
        {
            if (*size > limit)
            {
                *size = limit;
            }
        }
    }
}

// Sets the heaps in a fixed order and stops at the first failure, so a later heap may remain unset
// when an error is returned.
RETVAL CGen6IndirectStateMemoryManager::SetHeapState()
{
    CStateProcessorServices* services = Services();
    if (services == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (m_pHeaps[INDIRECT_STATE_GENERAL] != nullptr)
    {
        result = services->SetGeneralStateHeap(m_pHeaps[INDIRECT_STATE_GENERAL]);
    }
    if (Succeeded(result) && m_pHeaps[INDIRECT_STATE_SURFACE] != nullptr)
    {
        result = services->SetSurfaceStateHeap(m_pHeaps[INDIRECT_STATE_SURFACE]);
    }
    if (Succeeded(result) && m_pHeaps[INDIRECT_STATE_DYNAMIC] != nullptr)
    {
        result = services->SetDynamicStateHeap(m_pHeaps[INDIRECT_STATE_DYNAMIC]);
    }
    return result;
}

void CGen6IndirectStateMemoryManager::FlushIndirectStateCache()
{
    if (CStateProcessorServices* services = Services())
    {
        // Both flushes are switched on together, where generation 4 makes a single request.
        services->SetIndirectStateCacheFlushEnable(true);
        services->SetConstantCacheFlushEnable(true);
    }
}

void CGen6IndirectStateMemoryManager::SetActiveResources() const
{
    CGen6PrivateResourceManager* resources = static_cast<CGen6PrivateResourceManager*>(GetResourceManager());
    if (resources == nullptr || m_pContext == nullptr || !IsGen6Core(m_pContext->GetRenderCore()))
    {
        return;
    }
    resources->SetActiveGeneralStateHeap(m_pHeaps[INDIRECT_STATE_GENERAL]);
    resources->SetActiveSurfaceStateHeap(m_pHeaps[INDIRECT_STATE_SURFACE]);
    resources->SetActiveDynamicStateHeap(m_pHeaps[INDIRECT_STATE_DYNAMIC]);
}

void CGen6IndirectStateMemoryManager::SetHeapDirtyFlags(INDIRECT_STATE_TYPE type)
{
    // Here the three masks fill bits 0 to 30 without overlap: general 0 to 5, dynamic 6 to 24,
    // surface 25 to 30. The array follows the enum, so the dynamic mask comes last although its
    // bits lie in the middle.
    static const uint32_t kMasks[3] = {0x0000003Fu, 0x7E000000u, 0x01FFFFC0u};
    if (CStateProcessorServices* services = Services())
    {
        services->MarkIndirectStateDirty(kMasks[type]);
    }
}

} // namespace GHAL3D
