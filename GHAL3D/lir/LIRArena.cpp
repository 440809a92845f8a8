// CLIRArena chunks, the thread's current arena and the header word of CLIRArenaAllocator's pieces.
#include "GHAL3D/lir/LIRArena.h"

#include "kstd/GfxMem.h"

namespace GHAL3D
{

// Grows an arena by whole chunks when the inline bump allocation runs out, and frees those chunks
// together in the destructor. Scopes save and replace the thread's arena pointer, which the
// allocator reads on each request to choose between arena and heap.
constinit thread_local CLIRArena* t_pCurrentLIRArena __attribute__((tls_model("initial-exec"))) = nullptr;

CLIRArena::~CLIRArena()
{
    while (m_pChunks != nullptr)
    {
        SChunk* next = m_pChunks->next;
#ifdef KORVA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(m_pChunks, m_pChunks->bytes);
#endif
        gfxFreeMem(m_pChunks, __FILE__, __LINE__);
        m_pChunks = next;
    }
    m_pNext = nullptr;
    m_Left = 0;
}

void* CLIRArena::AllocateSlow(uint64_t bytes, uint64_t size)
{
    const uint64_t head = (sizeof(SChunk) + 7) & ~uint64_t(7);
    // Without the sanitizer on a 64-bit target head is 8, so a 70000-byte piece exceeds 65528 and
    // gets a 70008-byte chunk.
    const bool own = bytes > kChunkBytes - head;
    const uint64_t chunkBytes = own ? head + bytes : kChunkBytes;
    SChunk* chunk = static_cast<SChunk*>(gfxAllocMem(chunkBytes, __FILE__, __LINE__));
    if (chunk == nullptr)
    {
        return nullptr;
    }
#ifdef KORVA_ASAN
    chunk->bytes = chunkBytes;
#endif
    uint8_t* piece = reinterpret_cast<uint8_t*>(chunk) + head;
#ifdef KORVA_ASAN
    ASAN_POISON_MEMORY_REGION(piece, chunkBytes - head);
#endif
    if (own && m_pChunks != nullptr)
    {
        // Linked behind the current chunk, whose free space stays in use.
        chunk->next = m_pChunks->next;
        m_pChunks->next = chunk;
    }
    else
    {
        // An oversized first chunk also lands here with m_Left 0, so the next nonempty request
        // opens another chunk.
        chunk->next = m_pChunks;
        m_pChunks = chunk;
        m_pNext = piece + bytes;
        m_Left = chunkBytes - head - bytes;
    }
    Unpoison(piece, size);
    return piece;
}

CLIRArena* CLIRArena::Current()
{
    return t_pCurrentLIRArena;
}

CLIRArenaScope::CLIRArenaScope() : m_pOuter(t_pCurrentLIRArena)
{
    t_pCurrentLIRArena = &m_Arena;
}

CLIRArenaScope::~CLIRArenaScope()
{
    // Runs before m_Arena is destroyed, so the thread never points at a dead arena; nested scopes
    // must end in reverse order.
    t_pCurrentLIRArena = m_pOuter;
}

void* CLIRArenaAllocator::AllocateFromHeap(uint64_t size)
{
    if (size > UINT64_MAX - sizeof(SPieceHeader))
    {
        return nullptr;
    }
    SPieceHeader* header = static_cast<SPieceHeader*>(gfxAllocMem(size + sizeof(SPieceHeader), __FILE__, __LINE__));
    if (header == nullptr)
    {
        return nullptr;
    }
    header->source = kFromHeap;
    // Release reads the size only for arena pieces.
    header->size = 0;
    return header + 1;
}

void CLIRArenaAllocator::FreeToHeap(SPieceHeader* header)
{
    gfxFreeMem(header, __FILE__, __LINE__);
}

} // namespace GHAL3D
