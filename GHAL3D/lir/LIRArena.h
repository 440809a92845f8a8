// CLIRArena: the storage of one compile's LIR (instruction records, their size and operand blocks and
// the instruction lists' nodes), taken from chunks of gfxAllocMem and released with the arena. A
// piece is never freed on its own: its release is a no-op, and the chunks go back when the arena is
// destroyed. CLIRArenaScope makes an arena the thread's current one for its lifetime; outside every
// scope CLIRArenaAllocator falls back to gfxAllocMem and gfxFreeMem, so a record made outside a
// compile (tests, the clear programs) lives on the heap as before. Every piece carries one header
// word saying which of the two it came from.
#pragma once

#include "kstd/AddressSanitizer.h"
#include "kstd/LinkedList.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

class CLIRArena
{
public:
    // Bytes of an ordinary chunk; a larger piece gets a chunk of its own.
    static constexpr uint64_t kChunkBytes = 64 * 1024;
    static constexpr uint64_t kLargestPiece = 0xFFFFFF00u;
#ifdef KORVA_ASAN
    // Under the address sanitizer every piece is followed by poisoned bytes, and the free space of a
    // chunk stays poisoned until it is handed out.
    static constexpr uint64_t kRedZoneBytes = 16;
    static void Unpoison(void* piece, uint64_t size) { ASAN_UNPOISON_MEMORY_REGION(piece, size); }
#else
    static constexpr uint64_t kRedZoneBytes = 0;
    static void Unpoison(void*, uint64_t) {}
#endif

    CLIRArena() = default;
    CLIRArena(const CLIRArena&) = delete;
    CLIRArena& operator=(const CLIRArena&) = delete;
    ~CLIRArena();

    // size bytes aligned to 8, or null when no chunk can be had.
    __attribute__((always_inline)) void* Allocate(uint64_t size)
    {
        if (size > kLargestPiece)
        {
            return nullptr;
        }
        const uint64_t bytes = ((size + 7) & ~uint64_t(7)) + kRedZoneBytes;
        if (bytes <= m_Left)
        {
            void* piece = m_pNext;
            m_pNext += bytes;
            m_Left -= bytes;
            Unpoison(piece, size);
            return piece;
        }
        return AllocateSlow(bytes, size);
    }

    // The calling thread's arena, null outside every scope.
    static CLIRArena* Current();

private:
    void* AllocateSlow(uint64_t bytes, uint64_t size);

    struct SChunk
    {
        SChunk* next;
#ifdef KORVA_ASAN
        uint64_t bytes;
#endif
    };
    SChunk* m_pChunks = nullptr;
    uint8_t* m_pNext = nullptr;
    uint64_t m_Left = 0;
};

// An arena current on this thread from construction to destruction (the one before is restored).
class CLIRArenaScope
{
public:
    CLIRArenaScope();
    CLIRArenaScope(const CLIRArenaScope&) = delete;
    CLIRArenaScope& operator=(const CLIRArenaScope&) = delete;
    ~CLIRArenaScope();

private:
    CLIRArena m_Arena;
    CLIRArena* m_pOuter;
};

// The calling thread's current arena (CLIRArena::Current). In the static TLS block even in a bundle
// loaded later: the leak checker faults at exit on a dynamically allocated TLS block of a loaded
// library.
// constinit: no dynamic initialisation, so a read needs no call of the thread-local wrapper.
extern constinit thread_local CLIRArena* t_pCurrentLIRArena __attribute__((tls_model("initial-exec")));

// The allocator policy of the LIR's records and lists: the current arena, else the heap.
class CLIRArenaAllocator
{
public:
    __attribute__((always_inline)) static void* Allocate(uint64_t size)
    {
        CLIRArena* arena = t_pCurrentLIRArena;
        if (arena == nullptr || size > CLIRArena::kLargestPiece)
        {
            return AllocateFromHeap(size);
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

    static void Free(void* pointer)
    {
        if (pointer != nullptr)
        {
            Release(static_cast<SPieceHeader*>(pointer) - 1);
        }
    }

private:
    // The header word before every piece: where it came from, and its size.
    struct SPieceHeader
    {
        uint32_t source;
        uint32_t size;
    };
    static_assert(sizeof(SPieceHeader) == 8, "the header keeps pieces 8-aligned");
    static constexpr uint32_t kFromHeap = 0x48454150u;
    static constexpr uint32_t kFromArena = 0x4152454Eu;

    static void* AllocateFromHeap(uint64_t size);
    static void Release(SPieceHeader* header)
    {
        if (header->source == kFromHeap)
        {
            FreeToHeap(header);
            return;
        }
#ifdef KORVA_ASAN
        // A released piece stays poisoned: a later use of it is reported.
        ASAN_POISON_MEMORY_REGION(header, sizeof(SPieceHeader) + header->size);
#endif
    }
    static void FreeToHeap(SPieceHeader* header);
};

class CGen4LIRInstruction;
// A list of instructions whose nodes come from the compile's arena.
using CLIRInstructionNodeList = kSTD::CLinkedList<CGen4LIRInstruction*, CLIRArenaAllocator>;

} // namespace GHAL3D
