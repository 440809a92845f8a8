// The activation of the indirect state at the end of a bind, for both generations' processors: the
// stream blocks and cache entries a bind marks are kept with the memory's activity count after the
// marks, and a later bind that would mark the very same with no activity since only has the memory
// re-tag its active blocks. GatherMarkedBlocks and MarkBlocksActive are the streams' list of the blocks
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

// The last bind's activation of a processor whose stream marks up to BlockCapacity blocks and whose
// cache marks EntryCount entries.
template <uint32_t BlockCapacity, uint32_t EntryCount>
class CKeptActivation
{
public:
    // The release of the last bind's blocks and the marks of the cache's and the stream's. When the
    // cache and the stream would mark what the last bind marked and the memory saw no activity since,
    // the memory only re-tags its active blocks (the cache's system thread buffer is marked as the
    // cache's marks would). Without a cache, a stream or the memory manager, the release and the
    // marks of what there is.
    template <class Cache, class Stream>
    RETVAL Activate(Cache* cache, Stream* stream)
    {
        static_assert(BlockCapacity == Stream::kMarkedBlockCapacity, "the stream's marked blocks");
        static_assert(EntryCount == Cache::kMarkedEntryCount, "the cache's marked entries");
        CIndirectStateMemoryManager* manager =
            cache != nullptr ? AsIndirectStateMemoryManager(cache->GetIndirectStateMemory()) : nullptr;
        if (cache == nullptr || stream == nullptr || manager == nullptr)
        {
            m_Valid = false;
            return ReleaseAndMark(cache, stream);
        }
        CIndirectState* blocks[BlockCapacity];
        const uint32_t count = stream->GetMarkedBlocks(blocks);
        HANDLE_TYPE entries[EntryCount];
        cache->GetMarkedEntries(entries);
        const bool sameBlocks = m_Valid && m_Activity == manager->GetActivityCount() && m_BlockCount == count &&
                                std::memcmp(m_Blocks, blocks, count * sizeof(blocks[0])) == 0;
        if (sameBlocks && std::memcmp(m_Entries, entries, sizeof(entries)) == 0 && manager->KeepActiveBlocks())
        {
            cache->SetSystemThreadBufferActive();
            ++m_KeptCount;
            return RETVAL_SUCCESS;
        }
        // With the stream's blocks those of the last bind and nothing done to the memory since, their
        // lines are still marked: the release and the cache's marks as below, and the stream's blocks
        // go back on their stacks without their lines marked again.
        const bool linesMarked = sameBlocks && !manager->HasDelayedDeallocations();
        m_Valid = false;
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
            m_Valid = true;
            m_Activity = manager->GetActivityCount();
            m_BlockCount = count;
            std::memcpy(m_Blocks, blocks, count * sizeof(blocks[0]));
            std::memcpy(m_Entries, entries, sizeof(entries));
        }
        return r;
    }

    // Binds whose activation only re-tagged the blocks of the bind before.
    uint64_t GetKeptCount() const { return m_KeptCount; }
    // Binds that released and marked again with the stream's blocks of the bind before, whose lines
    // were left as they were.
    uint64_t GetRemarkedCount() const { return m_RemarkedCount; }

private:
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

    bool m_Valid = false;
    uint64_t m_Activity = 0;
    uint32_t m_BlockCount = 0;
    CIndirectState* m_Blocks[BlockCapacity] = {};
    HANDLE_TYPE m_Entries[EntryCount] = {};
    uint64_t m_KeptCount = 0;
    uint64_t m_RemarkedCount = 0;
};

} // namespace GHAL3D
