// CLIRArena chunks, the thread's current arena and the header word of CLIRArenaAllocator's pieces.
#include "GHAL3D/lir/LIRArena.h"

#include "kstd/GfxMem.h"

namespace GHAL3D
{

namespace
{

// In the static TLS block even in a bundle loaded later: the leak checker faults at exit on a
// dynamically allocated TLS block of a loaded library.
thread_local CLIRArena* t_pCurrentArena __attribute__((tls_model("initial-exec"))) = nullptr;

// The header word before every piece of CLIRArenaAllocator: where it came from, and its size.
struct SPieceHeader
{
    uint32_t source;
    uint32_t size;
};
static_assert(sizeof(SPieceHeader) == 8, "the header keeps pieces 8-aligned");
constexpr uint32_t kFromHeap = 0x48454150u;
constexpr uint32_t kFromArena = 0x4152454Eu;


} // namespace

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
    return t_pCurrentArena;
}

CLIRArenaScope::CLIRArenaScope() : m_pOuter(t_pCurrentArena)
{
    t_pCurrentArena = &m_Arena;
}

CLIRArenaScope::~CLIRArenaScope()
{
    t_pCurrentArena = m_pOuter;
}

void* CLIRArenaAllocator::Allocate(uint64_t size)
{
    CLIRArena* arena = t_pCurrentArena;
    if (arena == nullptr || size > CLIRArena::kLargestPiece)
    {
        if (size > UINT64_MAX - sizeof(SPieceHeader))
        {
            return nullptr;
        }
        SPieceHeader* header =
            static_cast<SPieceHeader*>(gfxAllocMem(size + sizeof(SPieceHeader), __FILE__, __LINE__));
        if (header == nullptr)
        {
            return nullptr;
        }
        header->source = kFromHeap;
        header->size = 0;
        return header + 1;
    }
    const uint64_t bytes = (size + 7) & ~uint64_t(7);
    SPieceHeader* header = static_cast<SPieceHeader*>(arena->Allocate(bytes + sizeof(SPieceHeader)));
    if (header == nullptr)
    {
        return nullptr;
    }
    header->source = kFromArena;
    header->size = static_cast<uint32_t>(bytes);
    return header + 1;
}

void CLIRArenaAllocator::Free(void* pointer)
{
    if (pointer == nullptr)
    {
        return;
    }
    SPieceHeader* header = static_cast<SPieceHeader*>(pointer) - 1;
    if (header->source == kFromHeap)
    {
        gfxFreeMem(header, __FILE__, __LINE__);
        return;
    }
#ifdef KORVA_ASAN
    // A released piece stays poisoned: a later use of it is reported.
    ASAN_POISON_MEMORY_REGION(header, sizeof(SPieceHeader) + header->size);
#endif
}

} // namespace GHAL3D
