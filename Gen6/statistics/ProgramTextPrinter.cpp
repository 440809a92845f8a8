// The program text printer's entry, its growing text buffer, stream access and the temporary
// and parameter array maps.
#include "Gen6/statistics/ProgramTextPrinter.h"

#include <string.h>

#include "Gen6/statistics/ProgramText.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

namespace
{

// capacity += 2048, the used bytes moved to the new block. False when memory ran out.
bool Grow(uint64_t* capacity, char** buffer, char** cursor)
{
    // The fill level is kept as an offset because the block moves. Other pointers into the old
    // buffer are invalid after a successful call.
    const uint64_t used = uint64_t(*cursor - *buffer);
    const uint64_t grown = *capacity + ProgramTextPrinter::kGrowth;
    char* const block = static_cast<char*>(gfxAllocMem(grown, __FILE__, __LINE__));
    if (!block)
    {
        return false;
    }
    // The copy must come before the old block is freed. Until then nothing has changed, so a
    // failed allocation leaves the caller's buffer usable.
    memcpy(block, *buffer, size_t(used));
    gfxFreeMem(*buffer, __FILE__, __LINE__);
    *capacity = grown;
    *buffer = block;
    *cursor = block + used;
    return true;
}

} // namespace

bool adjustAllocation(uint64_t* capacity, char** buffer, char** cursor)
{
    // The cursor must lie within the buffer, or the unsigned difference would wrap. With 4096
    // bytes and 3900 used, 196 remain, so the buffer grows to 6144.
    if (*capacity - uint64_t(*cursor - *buffer) >= ProgramTextPrinter::kReserve)
    {
        return true;
    }
    return Grow(capacity, buffer, cursor);
}

char* glrHideousPPHack(const _PPStreamToken* stream, uint32_t target)
{
    // The printer lives on the stack, so its destructor releases the working memory on success and
    // failure alike; the returned text is a separate block.
    ProgramTextPrinter printer(stream, target);
    return printer.Print();
}

// Keeps the stream pointer without copying, so the stream must outlive the printer. The three
// shader targets switch on the sized and typed syntax.
ProgramTextPrinter::ProgramTextPrinter(const _PPStreamToken* stream, uint32_t target)
    : m_Stream(stream), m_Target(target),
      m_ShaderMode(target == kGLRTargetVertexShader || target == kGLRTargetFragmentShader ||
                   target == kGLRTargetGeometryShader)
{
}

ProgramTextPrinter::~ProgramTextPrinter()
{
    gfxFreeMem(m_Buffer, __FILE__, __LINE__);
    // Freeing Base also frees Position and Length, which share its block.
    gfxFreeMem(m_Temporaries.Base, __FILE__, __LINE__);
    gfxFreeMem(m_Parameters.Base, __FILE__, __LINE__);
    gfxFreeMem(m_Labels, __FILE__, __LINE__);
}

char* ProgramTextPrinter::Print()
{
    m_Buffer = static_cast<char*>(gfxAllocMem(kInitialCapacity, __FILE__, __LINE__));
    if (!m_Buffer)
    {
        return nullptr;
    }
    m_Capacity = kInitialCapacity;
    m_Cursor = m_Buffer;

    WriteHeader();
    // The sections append to one buffer, so the order of these calls is the order of the text, and
    // the first failure skips the rest.
    if (!WriteOptions() || !WriteAddressRegisters() || !WriteTemporaries() || !WriteAttributes() ||
        !WriteParameters() || !WriteOutputs() || !WriteInstructions())
    {
        return nullptr;
    }
    Write("END\n");
    *m_Cursor++ = '\0';

    // The cursor is already past the terminator, so the size includes it and the copy is exact.
    const uint64_t size = uint64_t(m_Cursor - m_Buffer);
    char* const text = static_cast<char*>(gfxAllocMem(size, __FILE__, __LINE__));
    if (!text)
    {
        return nullptr;
    }
    memcpy(text, m_Buffer, size_t(size));
    return text;
}

uint32_t ProgramTextPrinter::Field(uint32_t byteOffset) const
{
    return kSTD::Load32(m_Stream, byteOffset);
}

uint32_t ProgramTextPrinter::Constant(uint32_t index) const
{
    // The literal offset counts 8-byte units while constants take 4 bytes: offset 10 and index 3
    // give byte 92. The 64-bit sum avoids wrapping.
    const uint64_t byteOffset = uint64_t(Field(kPPStreamHeaderLiteralOffset)) * 8 + uint64_t(index) * 4;
    return kSTD::Load32(m_Stream, size_t(byteOffset));
}

bool ProgramTextPrinter::Adjust()
{
    return adjustAllocation(&m_Capacity, &m_Buffer, &m_Cursor);
}

bool ProgramTextPrinter::Reserve(uint64_t bytes)
{
    // Loops because one request can exceed a single growth step: 5000 bytes with 100 left takes
    // three steps of 2048.
    while (m_Capacity - uint64_t(m_Cursor - m_Buffer) < bytes)
    {
        if (!Grow(&m_Capacity, &m_Buffer, &m_Cursor))
        {
            return false;
        }
    }
    return true;
}

void ProgramTextPrinter::WriteDeclarationSuffix(uint32_t descriptor)
{
    if (m_ShaderMode)
    {
        // Size is in bits 6 and 7, type in bits 3 to 5, precision in bits 0 to 2, so 0xC1 prints
        // ":4F32".
        m_Cursor = glpWriteSizeTypePrecision(m_Cursor, ppstreamBits(descriptor, 6, 2), ppstreamBits(descriptor, 3, 3),
                                             ppstreamBits(descriptor, 0, 3));
    }
}

bool ProgramTextPrinter::BuildArrayMap(GLPRegisterArrayMap& map, uint32_t count, uint32_t arrayCount,
                                       uint32_t arrayList)
{
    // Clears the map without freeing it, so a map that already owns a block must not be passed.
    // With count 0 it stays empty and lookups answer false.
    map = {};
    if (count == 0)
    {
        return true;
    }
    // One block: bases, positions, lengths.
    void* const block = gfxAllocMem(uint64_t(count) * 12, __FILE__, __LINE__);
    if (!block)
    {
        return false;
    }
    map.Count = count;
    map.Base = static_cast<int32_t*>(block);
    map.Position = map.Base + count;
    map.Length = reinterpret_cast<uint32_t*>(map.Position + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        map.Base[i] = int32_t(i);
        map.Position[i] = -1;
        map.Length[i] = 0;
    }
    for (uint32_t k = 0; k < arrayCount; ++k)
    {
        const _PPStreamToken& a = Unit(arrayList + k);
        // The array's bounds are inclusive and sit in the upper halves of the unit's two words.
        // First 4 and last 6 give registers 4 to 6 base 4 and positions 0 to 2, and Length[4]
        // becomes 3.
        const uint32_t first = a.Lo() >> 16, last = a.Hi() >> 16;
        // A range that is reversed or runs past the list leaves its registers outside any array.
        if (first > last || last >= count)
        {
            continue;
        }
        for (uint32_t i = first; i <= last; ++i)
        {
            map.Base[i] = int32_t(first);
            map.Position[i] = int32_t(i - first);
        }
        map.Length[first] = last - first + 1;
    }
    return true;
}
