// CGen4StateProcessorStream: the constant URB buffer, five sections (vertex shader, geometry shader,
// clipper, setup, pixel shader) in one general-state block. A stage whose constants rarely change keeps
// its section in a staging buffer and copies it; one that changes often is assembled in place.
#include "GHAL3D/state/Gen4StateProcessorStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"
#include "kstd/MemCopy.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Sums the section lengths that the cache reports, reserves that much general-state space, fills
// it and points the command streamer at it. The sections are written through one shared cursor, so
// the order of the calls is the layout of the buffer. For each section a common writer either
// reuses staged bytes or runs the stage's copier, which takes its values from the context. The
// copiers write through a bounded helper whose limit is a member set just while a copier runs.
// Only the geometry copier can fail, when the room left for stream output cannot be told yet, and
// that ends the assembly early.
constexpr uint32_t kFirstConstantsBit = 17; // unit bits 17 to 21: VS, GS, CLIP, SF, WM constants
// The cache counts region lengths in these units. One unit holds two 16-byte registers, which is
// why one mask bit stands for a pair of registers.
constexpr uint32_t kUnitBytes = 32;
constexpr uint32_t kRegisterBytes = 16;
// The change counters start over after this many calls, so a stage that changes its habits is
// judged anew instead of by its whole past.
constexpr uint32_t kCounterWindow = 100;
constexpr uint32_t kConstantAssemblyBytes = 2048; // the five sections at their staging sizes fit
// As a stream-output buffer offset this means append: the room left then comes from the kept
// capacity or the GPU's indices, not from an offset.
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
// These turn powers of e into powers of two: exp(-d * z) equals 2^(-(d / ln 2) * z), and exp(-(d *
// z)^2) equals 2^(-(d * z / sqrt(ln 2))^2).
constexpr float kLn2 = 0.6931471f;
constexpr float kSqrtLn2 = 0.8325546f;

// An empty cache slot gives a null kernel, which MaskOf turns into mask 0. A copier driven by that
// mask then writes nothing and its section is filled with zeros.
template <class Entry>
const CGen4KernelProgram* KernelOf(const Entry* entry)
{
    return entry != nullptr ? entry->GetKernelProgram() : nullptr;
}

uint32_t MaskOf(const CGen4KernelProgram* kernel)
{
    return kernel != nullptr ? kernel->GetConstantURBEntryReadMask() : 0;
}

// Counts the set bits among the low four only; mask 0b1011 gives 3.
uint32_t ComponentCount(uint32_t mask)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < 4; ++k)
    {
        n += (mask >> k) & 1u;
    }
    return n;
}

// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000. This lets
// floats and integers share one uint32_t array.
uint32_t FloatBits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

} // namespace

// The bounded writers of a section: bytes past the section's end are not written.
void CGen4StateProcessorStream::PutSection(uint8_t*& cursor, const void* data, uint32_t bytes)
{
    // With no section end set the write is unbounded. Otherwise it is cut to the room left: with 8
    // bytes left, a 32-byte write stores 8 and the cursor stops at the end, so later writes store
    // nothing.
    uint32_t n = bytes;
    if (m_pSectionEnd != nullptr)
    {
        const uintptr_t room = cursor < m_pSectionEnd ? static_cast<uintptr_t>(m_pSectionEnd - cursor) : 0;
        n = room < n ? static_cast<uint32_t>(room) : n;
    }
    if (n != 0)
    {
        std::memcpy(cursor, data, n);
    }
    cursor += n;
}

// A missing cache or a stage out of range counts as an empty section. A region length of 2 gives
// 64 bytes.
uint32_t CGen4StateProcessorStream::ConstantSectionBytes(uint32_t stage) const
{
    const CGen4StateProcessorCache* cache = Cache();
    if (cache == nullptr || stage >= GEN4_CACHE_UNIT_COUNT)
    {
        return 0;
    }
    return cache->GetConstantRegionLength(static_cast<GEN4_CACHE_UNIT>(stage)) * kUnitBytes;
}

// Returns the first failure met, after the in-use flag is set and any recovery is done. The buffer
// pointer and enable are changed only on success or when there are no constants at all.
RETVAL CGen4StateProcessorStream::GetCommandStreamerUnitState()
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    if (c == nullptr || p == nullptr || Cache() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Added up in 64 bits, so the sum of the 32-bit section sizes cannot wrap before it is
    // compared with the 32-bit limit below.
    uint64_t size = 0;
    for (uint32_t stage = 0; stage < GEN4_CACHE_UNIT_COUNT; ++stage)
    {
        size += ConstantSectionBytes(stage);
    }
    RETVAL r = RETVAL_SUCCESS;
    if (size > 0)
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        // The size check comes first because the request takes a 32-bit size; a larger total would
        // be cut by the cast and too little space reserved.
        r = size > 0xFFFFFFFFull
                ? RETVAL(RETVAL_FAILURE)
                : GetGeneralStateStreamSpace(GENERAL_STREAM_CONSTANTS, static_cast<uint32_t>(size),
                                             p->GetHardwareCaps().Words[G4HDL::HWCAPS_CONSTANT_BUFFER_GRANULARITY], cpu,
                                             gpu);
        // The kept set is considered only without a geometry section. That section can hold
        // stream-output capacities, which depend on the bound buffers and on indices the GPU
        // writes.
        SGen4SetConstants* kept = m_ReusesUnitStates && size <= SGen4SetConstants::kCapacity &&
                                          ConstantSectionBytes(GEN4_CACHE_UNIT_GS) == 0
                                      ? Cache()->GetFetchedConstants()
                                      : nullptr;
        // The byte count must match exactly, since the set is copied as one block and the size is
        // then given to the hardware. On this path no section writer runs, so the change counters
        // stay as they are.
        if (Succeeded(r) && kept != nullptr && kept->Valid && kept->Bytes == size)
        {
            // The set's buffer; the staging buffers hold other sections now, so each is assembled
            // again at its next call.
            for (uint32_t stage = 0; stage < GEN4_CACHE_UNIT_COUNT; ++stage)
            {
                if (m_pStaging[stage] != nullptr)
                {
                    m_pStaging[stage]->Reset();
                }
            }
            kSTD::FastMemCopyWC(cpu, kept->Data, size);
        }
        else if (Succeeded(r))
        {
            // The sections are put together in CPU memory and streamed into the batch with one copy
            // (one fence); a buffer larger than the assembly is written in place.
            alignas(64) uint8_t assembly[kConstantAssemblyBytes];
            // Sections totalling 64 units, 2048 bytes, still go through the local array; 65 units
            // are written straight to the batch.
            const bool local = size <= sizeof assembly;
            uint8_t* start = local ? assembly : cpu;
            uint8_t* cursor = start;
            // Tells WriteConstantSection that the cursor points into ordinary CPU memory. It must
            // be cleared once the sections are done, because the flag is a member and the array
            // lives only in this block.
            m_AssemblingLocally = local;
            // The result is not looked at because the vertex copier has no failing path; the same
            // holds for the clipper and setup calls below. The geometry and pixel results are
            // kept.
            GetVertexShaderConstantBufferData(cursor);
            r = GetGeometryShaderConstantBufferData(cursor);
            if (Succeeded(r))
            {
                GetClipperConstantBufferData(cursor);
                GetSetupConstantBufferData(cursor);
                r = GetPixelShaderConstantBufferData(cursor);
            }
            m_AssemblingLocally = false;
            if (local && cursor > start)
            {
                kSTD::FastMemCopyWC(cpu, assembly, static_cast<uint64_t>(cursor - start));
            }
            // The set is stored only when every section was written without failure and the cursor
            // covers the full size. It is taken from the local array, so the batch memory is never
            // read back.
            if (kept != nullptr && local && Succeeded(r) && static_cast<uint64_t>(cursor - start) == size)
            {
                std::memcpy(kept->Data, assembly, size);
                kept->Bytes = static_cast<uint32_t>(size);
                kept->Valid = true;
            }
        }
        if (Succeeded(r))
        {
            // Entry 4 of the URB allocations is the command streamer's share; its entry count and
            // size go out together with the buffer they serve.
            const SGen4UrbAllocation& cs = c->Sw.UrbAllocations[4];
            p->SetConstantBufferEnable(true);
            p->SetConstantBufferPointer(gpu, static_cast<uint32_t>(size));
            p->SetCommandStreamerURBEntryInfo(cs.EntryCount, cs.EntrySize);
            m_LastGeneralAddresses[GENERAL_STREAM_CONSTANTS] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(gpu));
        }
        m_GeneralInUse[GENERAL_STREAM_CONSTANTS] = 1;
    }
    else
    {
        // With no constants in any stage the buffer is switched off, its pointer cleared and the
        // streamer given zero entries, so no earlier buffer stays bound.
        p->SetConstantBufferEnable(false);
        p->SetConstantBufferPointer(nullptr, 0);
        p->SetCommandStreamerURBEntryInfo(0, 1);
        m_GeneralInUse[GENERAL_STREAM_CONSTANTS] = 0;
    }
    // The code is tested as a bit, so it is found even when combined with others. Recovery does
    // not retry the call: the caller still gets the failure.
    if ((r & RETVAL_CODE_HEAP_FULL) != 0)
    {
        RecoverGeneralStateMemory();
    }
    return r;
}

// The section of n bytes, staged while its constants change in fewer than half of the calls. A section
// that does not fit its staging buffer is assembled at the cursor.
RETVAL CGen4StateProcessorStream::WriteConstantSection(uint32_t stage, uint32_t bytes, uint32_t dirtyBit,
                                                       RETVAL (CGen4StateProcessorStream::*assemble)(uint8_t*&),
                                                       uint8_t*& cursor)
{
    uint32_t& calls = m_ConstantCounters[stage][0];
    uint32_t& dirtyCalls = m_ConstantCounters[stage][1];
    // Read once into a local, because an unusable staging buffer can also force the section to be
    // assembled again further down.
    bool dirty = IsBindDirty(dirtyBit);
    ++calls;
    if (dirty)
    {
        ++dirtyCalls;
    }
    kSTD::CBuffer<CAllocator>* staging = m_pStaging[stage];
    // Fills exactly the given number of bytes: the copier is bounded by the section end and
    // whatever it leaves is zeroed. If it writes 32 bytes of a 64-byte section, the other 32
    // become zero. The limit is cleared before returning so that it cannot cut writes elsewhere.
    // The caller's cursor is not moved here.
    auto assembleAt = [&](uint8_t* at) {
        uint8_t* end = at + bytes;
        m_pSectionEnd = end;
        uint8_t* write = at;
        const RETVAL result = (this->*assemble)(write);
        m_pSectionEnd = nullptr;
        if (write < end)
        {
            std::memset(write, 0, static_cast<size_t>(end - write));
        }
        return result;
    };
    RETVAL r = RETVAL_SUCCESS;
    const bool fits = staging != nullptr && bytes <= staging->GetBlockCapacity();
    // A section that changes at most calls is assembled at every call in CPU memory (not in the batch's
    // memory: the batch gets it with the streaming copy), and its staging buffer is left empty: straight
    // into the assembly where there is one, else in the staging buffer.
    const bool often = calls <= 2 * dirtyCalls;
    if (fits && often && m_AssemblingLocally)
    {
        // Emptying the staging buffer matters here: its old bytes no longer match what is sent,
        // and a used size of zero forces a rebuild when the stage goes back to staging.
        staging->Reset();
        if (bytes > 0)
        {
            r = assembleAt(cursor);
            // The cursor moves by the full section size whatever the copier wrote or returned, so
            // the next section starts where the layout expects it.
            cursor += bytes;
        }
    }
    else if (fits)
    {
        // A used size other than the section size means the buffer is empty or holds a section of
        // another length. Its bytes cannot be reused then, even if the constants are unchanged.
        if (staging->GetUsed() != bytes || often)
        {
            dirty = true;
        }
        if (dirty)
        {
            staging->Reset();
            uint8_t* at = bytes > 0 ? staging->GetSpace(bytes) : nullptr;
            if (at != nullptr)
            {
                r = assembleAt(at);
                if (Failed(r))
                {
                    staging->Reset(); // assembled again next time
                }
            }
        }
        if (bytes > 0)
        {
            // The plain copy is for the local array. Without it the cursor is in the batch, which
            // takes the streaming copy.
            if (m_AssemblingLocally)
            {
                std::memcpy(cursor, staging->GetBaseAddress(), bytes);
            }
            else
            {
                kSTD::FastMemCopyWC(cursor, staging->GetBaseAddress(), bytes);
            }
            cursor += bytes;
        }
        if (often)
        {
            staging->Reset();
        }
    }
    else
    {
        // Too large to stage. The old contents are dropped so that a later, smaller section is not
        // mistaken for them.
        if (staging != nullptr)
        {
            staging->Reset();
        }
        if (bytes > 0)
        {
            r = assembleAt(cursor);
            cursor += bytes;
        }
    }
    if (calls >= kCounterWindow)
    {
        calls = 0;
        dirtyCalls = 0;
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetVertexShaderConstantBufferData(uint8_t*& cursor)
{
    WriteConstantSection(GEN4_CACHE_UNIT_VS, ConstantSectionBytes(GEN4_CACHE_UNIT_VS), kFirstConstantsBit + 0,
                         &CGen4StateProcessorStream::CopyVertexShaderConstantBufferData, cursor);
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::GetGeometryShaderConstantBufferData(uint8_t*& cursor)
{
    // The result is passed on because stream-output room may be unknown, which comes back as
    // RETVAL_NO_ROOM.
    return WriteConstantSection(GEN4_CACHE_UNIT_GS, ConstantSectionBytes(GEN4_CACHE_UNIT_GS), kFirstConstantsBit + 1,
                                &CGen4StateProcessorStream::CopyGeometryShaderConstantBufferData, cursor);
}

RETVAL CGen4StateProcessorStream::GetClipperConstantBufferData(uint8_t*& cursor)
{
    WriteConstantSection(GEN4_CACHE_UNIT_CLIP, ConstantSectionBytes(GEN4_CACHE_UNIT_CLIP), kFirstConstantsBit + 2,
                         &CGen4StateProcessorStream::CopyClipperConstantBufferData, cursor);
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::GetSetupConstantBufferData(uint8_t*& cursor)
{
    WriteConstantSection(GEN4_CACHE_UNIT_SF, ConstantSectionBytes(GEN4_CACHE_UNIT_SF), kFirstConstantsBit + 3,
                         &CGen4StateProcessorStream::CopySetupConstantBufferData, cursor);
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::GetPixelShaderConstantBufferData(uint8_t*& cursor)
{
    return WriteConstantSection(GEN4_CACHE_UNIT_WM, ConstantSectionBytes(GEN4_CACHE_UNIT_WM), kFirstConstantsBit + 4,
                                &CGen4StateProcessorStream::CopyPixelShaderConstantBufferData, cursor);
}

void CGen4StateProcessorStream::CopyShaderConstantRegisterData(uint32_t mask, const SVector4<float>* registers,
                                                               const CShaderConstantBufferMap*, const HANDLE_TYPE*,
                                                               uint8_t*& cursor)
{
    // Mask bit b reads registers 2b and 2b + 1, in order.
    static_assert(kGen4ConstantRegisterCount == 32, "two registers a mask bit");
    // The registers are packed without gaps: mask 0b101 writes registers 0, 1, 4 and 5 as 64
    // consecutive bytes. Clearing the lowest set bit each round visits the pairs in rising order,
    // and the 16-bit cut keeps the index within 32 registers.
    for (uint32_t bits = mask & 0xFFFFu; bits != 0; bits &= bits - 1)
    {
        const uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
        PutSection(cursor, &registers[2 * b], 2 * kRegisterBytes);
    }
}

RETVAL CGen4StateProcessorStream::CopyVertexShaderConstantBufferData(uint8_t*& cursor)
{
    const SGen4StateProcessorContext* c = Context();
    const uint32_t mask = MaskOf(KernelOf(Cache()->GetVertexShaderEntry()));
    // Bit 0 of the kernel's mask asks for this fixed unit and the bits above it for register
    // pairs. Mask 0b101 gives the unit followed by registers 2 and 3.
    if ((mask & 1u) != 0)
    {
        const uint32_t unit[8] = {FloatBits(c->Api.PointWidthMin), FloatBits(c->Api.PointWidthMax),
                                  FloatBits(c->Sw.DefaultDepth), 0, 0, 0, 0, 0};
        PutSection(cursor, unit, sizeof(unit));
    }
    const CShader* shader = static_cast<const CShader*>(c->Api.VertexShader);
    CopyShaderConstantRegisterData(mask >> 1, c->Sw.VertexShaderConstants,
                                   shader != nullptr ? shader->GetConstantBufferMap() : nullptr, nullptr, cursor);
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::CopyGeometryShaderConstantBufferData(uint8_t*& cursor)
{
    const SGen4StateProcessorContext* c = Context();
    const uint32_t mask = MaskOf(KernelOf(Cache()->GetGeometryShaderEntry()));
    const CGeometryShader* shader = static_cast<const CGeometryShader*>(c->Api.GeometryShader);
    const CStreamOutput* streamOutput = shader != nullptr ? shader->GetStreamOutput() : nullptr;
    RETVAL r = RETVAL_SUCCESS;
    if ((mask & 1u) != 0 && streamOutput != nullptr)
    {
        uint32_t capacities[4] = {};
        // Shared by all slots, since each call that consumes a declaration leaves the cursor at
        // the one for the next slot.
        uint32_t declaration = 0;
        for (uint32_t slot = 0; slot < kStreamOutputSlotCount && Succeeded(r); ++slot)
        {
            r = StreamOutputCapacity(slot, declaration, capacities[slot]);
        }
        // Nothing has been written yet at this point, so the section writer zeroes the whole
        // section and drops any staged copy.
        if (Failed(r))
        {
            return RETVAL_NO_ROOM;
        }
        PutSection(cursor, capacities, sizeof(capacities));
        // The unit's second half is read by nobody; zeros, so no stale bytes reach the GPU.
        const uint32_t unused[4] = {};
        PutSection(cursor, unused, sizeof(unused));
    }
    CopyShaderConstantRegisterData(mask >> 1, c->Sw.GeometryShaderConstants,
                                   shader != nullptr ? shader->GetConstantBufferMap() : nullptr, nullptr, cursor);
    return r;
}

// How many vertices' worth of data still fit into slot k's buffer; the value is kept with the buffer's
// surface. In append mode the GPU's written indices decide, read once the GPU is done with them.
RETVAL CGen4StateProcessorStream::StreamOutputCapacity(uint32_t slot, uint32_t& declarationCursor, uint32_t& value)
{
    // A slot that is undeclared, has no buffer or has a zero stride reports room for 0 vertices
    // and still succeeds; only an unreadable append position is a failure.
    value = 0;
    const SGen4StateProcessorContext* c = Context();
    const CGeometryShader* shader = static_cast<const CGeometryShader*>(c->Api.GeometryShader);
    const CStreamOutput* so = shader != nullptr ? shader->GetStreamOutput() : nullptr;
    CBufferState* buffer = static_cast<CBufferState*>(c->Api.StreamOutputBufferStates[slot]);
    if (so == nullptr || !so->IsSlotDeclared(slot) || buffer == nullptr ||
        buffer->m_SurfaceType != SURFACE_TYPE_STREAM_OUTPUT || buffer->m_pResource == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    uint32_t stride = 0;
    // A buffer taking several elements uses the stride of the whole vertex. Otherwise each slot
    // takes one declaration, four bytes a component: mask 0b0111 gives a stride of 12.
    if (so->IsMultipleElementBuffer(true))
    {
        stride = so->GetStreamOutputStrideInBytes(0);
    }
    else
    {
        const SStreamOutputDeclaration* d = so->GetStreamOutputDeclaration(declarationCursor++);
        stride = d != nullptr ? 4 * ComponentCount(d->Mask) : 0;
    }
    // Also guards the divisions below.
    if (stride == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint64_t size = static_cast<const CBufferResource*>(buffer->m_pResource)->m_Size;
    const uint32_t o = c->Api.StreamOutputBufferOffsets[slot];
    // An explicit offset needs no GPU data: size 1000, offset 200 and stride 16 leave room for 50
    // vertices. An offset at or past the end gives 0 instead of wrapping. The result is stored for
    // later append calls.
    if (o != kNoOffset)
    {
        value = o < size ? static_cast<uint32_t>((size - o) / stride) : 0;
        buffer->m_StreamOutputCapacity = value;
        return RETVAL_SUCCESS;
    }
    // While the stride is the one recorded with the buffer, the stored capacity is returned and
    // the GPU's indices are not read.
    if (buffer->m_StreamOutputStride == stride)
    {
        value = buffer->m_StreamOutputCapacity;
        return RETVAL_SUCCESS;
    }
    CContext* context = m_pGen4->GetContext();
    CPrivateResourceManager* manager = context != nullptr ? context->GetResourceManager() : nullptr;
    CPrivateResource* indices =
        static_cast<CPrivateResource*>(m_pGen4->GetStreamVertexBufferIndexResource(buffer->m_pResource));
    // Fails instead of stalling. Work in the still open command buffer has not been submitted, so
    // waiting on its tag here could not end; work still running is also left to a later call.
    if (manager == nullptr || indices == nullptr || context->GetContextType() != GHAL3D_CONTEXT_NORMAL ||
        (manager->IsTagInOpenBuffer(indices->m_LastUseTag) || !manager->IsTagComplete(indices->m_LastUseTag)))
    {
        return RETVAL_NO_ROOM;
    }
    manager->WaitOnTagComplete(indices->m_LastUseTag);
    const uint32_t* words = static_cast<const uint32_t*>(indices->Lock(SLockFlags{5}));
    if (words == nullptr)
    {
        return RETVAL_NO_ROOM;
    }
    const uint32_t n = m_pGen4->GetMaxNumOfThreadsWritingToSO();
    uint32_t largest = 0;
    // One index for each writing thread, and the highest tells how far the buffer is filled. The
    // second condition keeps the read inside the resource when it holds fewer words than there are
    // threads.
    for (uint32_t i = 0; i < n && 4ull * (i + 1) <= indices->m_Size; ++i)
    {
        largest = words[i] > largest ? words[i] : largest;
    }
    indices->Unlock();
    // A full buffer holds nothing more: the used part is never taken from the size unsigned.
    const uint64_t used = static_cast<uint64_t>(buffer->m_AppendOffset) +
                          static_cast<uint64_t>(largest) * buffer->m_StreamOutputStride;
    value = used < size ? static_cast<uint32_t>((size - used) / stride) : 0;
    buffer->m_StreamOutputCapacity = value;
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::CopyClipperConstantBufferData(uint8_t*& cursor)
{
    const SGen4StateProcessorContext* c = Context();
    const uint32_t length = Cache()->GetConstantRegionLength(GEN4_CACHE_UNIT_CLIP);
    // The section length picks the layout: up to 16 units, 512 bytes, means the short form with
    // one viewport and two rectangles, anything longer the form with all viewports. Both counts
    // must follow the same test, or the parts behind them shift.
    const uint32_t viewports = length <= 16 ? 1 : kGen4ViewportCount;
    // The viewport units, the guard-band rectangles and the depth-offset unit, put together and written
    // as one (the section's end cuts the whole as it would cut each part).
    constexpr uint32_t kRectangleBytes = sizeof(c->Sw.NormalizedGuardBands[0]);
    // Sized for the long form, so the short one fits as well; only the part up to w is written
    // out.
    uint32_t words[kGen4ViewportCount * 8 + kGen4ViewportCount * kRectangleBytes / 4 + 8];
    uint32_t* w = words;
    for (uint32_t v = 0; v < viewports; ++v, w += 8)
    {
        // Six values are spread over eight words, with a zero after each three, so that each
        // triple fills a 16-byte register.
        const uint32_t* sf = c->Hw.StripsFansViewport[v];
        w[0] = sf[0];
        w[1] = sf[1];
        w[2] = sf[2];
        w[3] = 0;
        w[4] = sf[3];
        w[5] = sf[4];
        w[6] = sf[5];
        w[7] = 0;
    }
    const uint32_t rectangles = length <= 16 ? 2 : kGen4ViewportCount;
    std::memcpy(w, c->Sw.NormalizedGuardBands, rectangles * kRectangleBytes);
    w += rectangles * kRectangleBytes / 4;
    const float depth[8] = {c->Sw.DepthOffsetScale,
                            c->Sw.DepthOffsetConstant,
                            c->Sw.DepthOffsetClamp,
                            0.0f,
                            -1.0f,
                            1.0f,
                            0.0f,
                            0.0f};
    std::memcpy(w, depth, sizeof(depth));
    w += 8;
    PutSection(cursor, words,
               static_cast<uint32_t>(reinterpret_cast<uint8_t*>(w) - reinterpret_cast<uint8_t*>(words)));
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::CopySetupConstantBufferData(uint8_t*& cursor)
{
    const SGen4StateProcessorContext* c = Context();
    const uint32_t mask = MaskOf(KernelOf(Cache()->GetSetupEntry()));
    // Without bit 0 nothing is written and the section, if it has any bytes, is all zeros.
    if ((mask & 1u) != 0)
    {
        PutSection(cursor, &c->Sw.DefaultPrimaryColor, sizeof(SColor));
        PutSection(cursor, &c->Sw.DefaultSecondaryColor, sizeof(SColor));
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorStream::CopyPixelShaderConstantBufferData(uint8_t*& cursor)
{
    const SGen4StateProcessorContext* c = Context();
    const uint32_t mask = MaskOf(KernelOf(Cache()->GetPixelShaderEntry()));
    const CPixelShader* shader = static_cast<const CPixelShader*>(c->Api.PixelShader);
    // Two optional units come before the registers here, so the register mask starts at bit 2.
    // Mask 0b10101 gives the height unit and registers 0, 1, 4 and 5, 96 bytes in all; a unit that
    // is not asked for leaves no gap.
    if ((mask & 1u) != 0)
    {
        float height = 0.0f;
        if (shader != nullptr)
        {
            const uint32_t highest = shader->GetMaxRenderTargetIndex();
            // A highest index of all ones is replaced by 0, so the loop below looks at target 0
            // alone instead of running up to its cap.
            const uint32_t last = highest == 0xFFFFFFFFu ? 0 : highest;
            for (uint32_t i = 0; i <= last && i <= 9; ++i)
            {
                if (!shader->GetRenderTargetActive(i))
                {
                    continue;
                }
                const CSurfaceState* target =
                    static_cast<const CSurfaceState*>(c->Api.ColorBufferStates[shader->GetRenderTargetUsageIndex(i)]);
                if (target != nullptr && target->m_SurfaceType >= SURFACE_TYPE_2D &&
                    target->m_SurfaceType <= SURFACE_TYPE_CUBE)
                {
                    // The loop goes on after a match, so the last active 2D-to-cube target
                    // decides. A height of 600 gives 599, the index of the last row; with no such
                    // target the value stays 0.
                    height = static_cast<float>(static_cast<const CSurface2DState*>(target)->m_Height) - 1.0f;
                }
            }
        }
        const uint32_t unit[8] = {FloatBits(height), 0, 0, 0, 0, 0, 0, 0};
        PutSection(cursor, unit, sizeof(unit));
    }
    if ((mask & 2u) != 0)
    {
        const float reference = c->Sw.AlphaReference;
        uint32_t alpha = 0;
        // Format 0 takes the reference as an integer from 0 to 255, cut and not rounded: 0.5 gives
        // 127. The clamp comes before the cast because converting a float out of range to unsigned
        // is undefined; negative values and NaN fail the comparison and give 0. Other formats get
        // the raw float bits.
        if (c->Sw.AlphaReferenceFormat == 0)
        {
            const float scaled = 255.0f * reference;
            alpha = scaled > 0.0f ? static_cast<uint32_t>(scaled > 255.0f ? 255.0f : scaled) : 0u;
        }
        else
        {
            alpha = FloatBits(reference);
        }
        // Alpha shares the first register with the fog colour. The density is stored twice, once
        // for each exponent form: a density of 1.0 gives about 1.4427 and 1.2011.
        const uint32_t unit[8] = {FloatBits(c->Sw.FogColor.Red),      FloatBits(c->Sw.FogColor.Green),
                                  FloatBits(c->Sw.FogColor.Blue),     alpha,
                                  FloatBits(c->Sw.FogLinearStart),    FloatBits(c->Sw.FogLinearEnd),
                                  FloatBits(c->Sw.FogDensity / kLn2), FloatBits(c->Sw.FogDensity / kSqrtLn2)};
        PutSection(cursor, unit, sizeof(unit));
    }
    CopyShaderConstantRegisterData(mask >> 2, c->Sw.PixelShaderConstants,
                                   shader != nullptr ? shader->GetConstantBufferMap() : nullptr, nullptr, cursor);
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
