// The activation of the indirect state at the end of a bind, for both generations' processors: the
// stream blocks and cache entries the last few binds marked are kept with the blocks each left active,
// while the memory sees no activity but these activations; a later bind that would mark the very same
// as the last one only has the memory re-tag its active blocks, as an earlier one, release and push back
// the blocks that bind left active. GatherMarkedBlocks and MarkBlocksActive are the streams' list of the blocks
// they mark and the marks.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"

#include <cstring>
#include <stdint.h>

namespace GHAL3D
{

// The blocks a stream marks active, in the order it marks them: the block of every general (or dynamic)
// stream in use, then for every surface stream in use its block and the one it replaced; null blocks
// are left out, and every surface stream when surfaces is false. Returns how many were written.
template <uint32_t GeneralCount, uint32_t SurfaceCount>
uint32_t GatherMarkedBlocks(const uint8_t (&generalInUse)[GeneralCount], CIndirectState* const (&general)[GeneralCount],
                            bool surfaces, const uint8_t (&surfaceInUse)[SurfaceCount],
                            CIndirectState* const (&surface)[SurfaceCount],
                            CIndirectState* const (&previousSurface)[SurfaceCount],
                            CIndirectState* (&blocks)[GeneralCount + 2 * SurfaceCount])
{
    uint32_t n = 0;
    for (uint32_t t = 0; t < GeneralCount; ++t)
    {
        if (generalInUse[t] != 0 && general[t] != nullptr)
        {
            blocks[n++] = general[t];
        }
    }
    for (uint32_t t = 0; surfaces && t < SurfaceCount; ++t)
    {
        if (surfaceInUse[t] == 0)
        {
            continue;
        }
        if (surface[t] != nullptr)
        {
            blocks[n++] = surface[t];
        }
        if (previousSurface[t] != nullptr)
        {
            blocks[n++] = previousSurface[t];
        }
    }
    return n;
}

// Marks the blocks active in the memory, in their order.
inline void MarkBlocksActive(CStateCacheMemory& memory, CIndirectState* const* blocks, uint32_t count)
{
    if (CIndirectStateMemoryManager* manager = memory.AsIndirectStateMemoryManager())
    {
        manager->SetActiveBlocks(blocks, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        memory.SetActive(blocks[i]);
    }
}

// The activations of a processor's last Kept binds, whose stream marks up to BlockCapacity blocks and
// whose cache marks EntryCount entries: each kept with the blocks the memory held active after it, for
// as long as only these activations touched the memory.
template <uint32_t BlockCapacity, uint32_t EntryCount, uint32_t Kept = 4>
class CKeptActivation
{
public:
    // The release of the last bind's blocks and the marks of the cache's and the stream's. When the
    // memory saw no activity since the last activation but the activations, and the cache and the
    // stream would mark what the last bind marked, the memory only re-tags its active blocks; what an
    // earlier kept bind marked, the memory releases and pushes back the blocks that bind left active,
    // whose lines are still marked. Either way the cache's system thread buffer is marked as the
    // cache's marks would. Without a cache, a stream or the memory manager, the release and the marks
    // of what there is.
    template <class Cache, class Stream>
    RETVAL Activate(Cache* cache, Stream* stream)
    {
        static_assert(BlockCapacity == Stream::kMarkedBlockCapacity, "the stream's marked blocks");
        static_assert(EntryCount == Cache::kMarkedEntryCount, "the cache's marked entries");
        CIndirectStateMemoryManager* manager =
            cache != nullptr ? AsIndirectStateMemoryManager(cache->GetIndirectStateMemory()) : nullptr;
        if (cache == nullptr || stream == nullptr || manager == nullptr)
        {
            m_Count = 0;
            return ReleaseAndMark(cache, stream);
        }
        if (m_Activity != manager->GetActivityCount())
        {
            m_Count = 0; // the memory was touched: no kept bind's marks hold
        }
        CIndirectState* blocks[BlockCapacity];
        const uint32_t count = stream->GetMarkedBlocks(blocks);
        HANDLE_TYPE entries[EntryCount];
        cache->GetMarkedEntries(entries);
        const bool sameBlocks = m_Count != 0 && SameBlocks(m_Binds[m_Order[0]], blocks, count);
        if (sameBlocks && SameEntries(m_Binds[m_Order[0]], entries) && manager->KeepActiveBlocks())
        {
            cache->SetSystemThreadBufferActive();
            ++m_KeptCount;
            return RETVAL_SUCCESS;
        }
        for (uint32_t i = 1; i < m_Count; ++i)
        {
            const SBind& bind = m_Binds[m_Order[i]];
            if (SameBlocks(bind, blocks, count) && SameEntries(bind, entries) &&
                manager->SetActiveBlocksActivatedBefore(bind.active, bind.activeCounts))
            {
                cache->SetSystemThreadBufferActive();
                MoveToFront(i);
                m_Activity = manager->GetActivityCount();
                ++m_RecalledCount;
                return RETVAL_SUCCESS;
            }
        }
        // With the stream's blocks those of the last bind and nothing done to the memory since, their
        // lines are still marked: the release and the cache's marks as below, and the stream's blocks
        // go back on their stacks without their lines marked again.
        const bool linesMarked = sameBlocks && !manager->HasDelayedDeallocations();
        const uint32_t kept = m_Count;
        m_Count = 0;
        RETVAL r = cache->SetIndirectStateInactive();
        if (Succeeded(r))
        {
            r = cache->SetIndirectStateActive();
        }
        if (Succeeded(r))
        {
            // The stream's blocks as gathered above: the release frees only blocks their owners gave back.
            stream->SetIndirectStateInactive();
            if (linesMarked)
            {
                manager->SetActiveBlocksMarkedBefore(blocks, count);
                ++m_RemarkedCount;
            }
            else
            {
                manager->SetActiveBlocks(blocks, count);
            }
            m_Count = kept;
            Keep(*manager, blocks, count, entries);
        }
        return r;
    }

    // Binds whose activation only re-tagged the blocks of the bind before.
    uint64_t GetKeptCount() const { return m_KeptCount; }
    // Binds that released and marked again with the stream's blocks of the bind before, whose lines
    // were left as they were.
    uint64_t GetRemarkedCount() const { return m_RemarkedCount; }
    // Binds whose activation pushed back the blocks an earlier kept bind left active.
    uint64_t GetRecalledCount() const { return m_RecalledCount; }

private:
    static constexpr uint32_t kActiveCapacity = BlockCapacity + EntryCount;

    struct SBind
    {
        uint32_t blockCount;
        CIndirectState* blocks[BlockCapacity];
        HANDLE_TYPE entries[EntryCount];
        uint32_t activeCounts[3];
        CIndirectState* active[kActiveCapacity];
    };

    static bool SameBlocks(const SBind& bind, CIndirectState* const* blocks, uint32_t count)
    {
        return bind.blockCount == count && std::memcmp(bind.blocks, blocks, count * sizeof(blocks[0])) == 0;
    }
    static bool SameEntries(const SBind& bind, const HANDLE_TYPE* entries)
    {
        return std::memcmp(bind.entries, entries, sizeof(bind.entries)) == 0;
    }

    // The bind at position i of the order becomes the last one.
    void MoveToFront(uint32_t i)
    {
        const uint8_t slot = m_Order[i];
        for (; i > 0; --i)
        {
            m_Order[i] = m_Order[i - 1];
        }
        m_Order[0] = slot;
    }

    // The bind just activated kept as the last one, over an earlier one with its marks or the oldest;
    // not kept (and no other either) when the memory holds more active blocks than a bind keeps.
    void Keep(const CIndirectStateMemoryManager& manager, CIndirectState* const* blocks, uint32_t count,
              const HANDLE_TYPE* entries)
    {
        uint32_t i = 0;
        while (i < m_Count && !(SameBlocks(m_Binds[m_Order[i]], blocks, count) &&
                                SameEntries(m_Binds[m_Order[i]], entries)))
        {
            ++i;
        }
        if (i == m_Count)
        {
            if (m_Count < Kept)
            {
                m_Order[m_Count] = static_cast<uint8_t>(m_Count);
                ++m_Count;
            }
            i = m_Count - 1;
        }
        MoveToFront(i);
        SBind& bind = m_Binds[m_Order[0]];
        if (!manager.GetActiveBlocks(bind.active, kActiveCapacity, bind.activeCounts))
        {
            m_Count = 0;
            return;
        }
        bind.blockCount = count;
        std::memcpy(bind.blocks, blocks, count * sizeof(blocks[0]));
        std::memcpy(bind.entries, entries, sizeof(bind.entries));
        m_Activity = manager.GetActivityCount();
    }

    template <class Cache, class Stream>
    static RETVAL ReleaseAndMark(Cache* cache, Stream* stream)
    {
        RETVAL r = RETVAL_SUCCESS;
        if (cache != nullptr)
        {
            r = cache->SetIndirectStateInactive();
            if (Succeeded(r))
            {
                r = cache->SetIndirectStateActive();
            }
        }
        if (Succeeded(r) && stream != nullptr)
        {
            stream->SetIndirectStateInactive();
            r = stream->SetIndirectStateActive();
        }
        return r;
    }

    static_assert(Kept >= 1 && Kept <= 255, "the kept binds' order");

    // The kept binds, m_Order[0] the last one; none while m_Count is 0. m_Activity is the memory's
    // activity count after the last activation.
    uint32_t m_Count = 0;
    uint8_t m_Order[Kept] = {};
    uint64_t m_Activity = 0;
    SBind m_Binds[Kept] = {};
    uint64_t m_KeptCount = 0;
    uint64_t m_RemarkedCount = 0;
    uint64_t m_RecalledCount = 0;
};

} // namespace GHAL3D
