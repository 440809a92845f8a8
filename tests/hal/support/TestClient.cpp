// The test client's GhalInterface operations, served from host memory.
#include "tests/hal/support/TestClient.h"

#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"

#include <string.h>

using halTest::CTestClient;
using halTest::ECall;
using halTest::SBlock;

namespace halTest
{

// Acts as the driver side of GhalInterface, with every call finding its CTestClient through Self.
// Allocations become host blocks with made-up GPU addresses, kept in m_Blocks until freed. Most
// allocation and release calls first pass Allowed, which counts them and applies the refusals a
// test has planned. Token writers put a header word in the command stream and keep the payload in
// m_Tokens. Asking for a command buffer submits the one before it and delivers its pending
// pipe-control value.
CTestClient::CTestClient() : m_WaTable{}
{
    m_pWaTable = m_WaTable;
    m_pContext = nullptr;
    m_PipeControlAddress = 0;
    m_PipeControlValue = 0;
}

CTestClient::~CTestClient()
{
    // The map holds owning raw pointers, so blocks the core did not free are released here.
    for (auto& entry : m_Blocks)
    {
        delete entry.second;
    }
}

void CTestClient::SetWorkaround(uint32_t byte, uint32_t bit, bool on)
{
    // A position outside the table is ignored without notice. Inside it, byte 3 and bit 2 change
    // mask 0x04 of m_WaTable[3].
    if (byte >= kWorkaroundTableSize || bit > 7)
    {
        return;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    m_WaTable[byte] = on ? (m_WaTable[byte] | mask) : (m_WaTable[byte] & ~mask);
}

void CTestClient::ClearWorkarounds()
{
    memset(m_WaTable, 0, sizeof(m_WaTable));
}

void CTestClient::Refuse(ECall call, uint32_t nth)
{
    // The count starts from now: after three calls, nth = 2 stores 5, so the fourth call passes
    // and the fifth is refused. Storing 0 refuses the calls that follow until the entry is cleared
    // or replaced.
    m_RefuseAt[static_cast<int>(call)] = nth == 0 ? 0 : m_Calls[static_cast<int>(call)] + nth;
}

void CTestClient::ClearRefusals()
{
    m_RefuseAt.clear();
}

bool CTestClient::Allowed(ECall call)
{
    const int index = static_cast<int>(call);
    // Counted before the decision, so refused calls advance the number too.
    const uint32_t number = ++m_Calls[index];
    auto it = m_RefuseAt.find(index);
    if (it == m_RefuseAt.end())
    {
        return true;
    }
    if (it->second == 0)
    {
        return false;
    }
    if (it->second == number)
    {
        // A numbered refusal works once; removing it lets later calls through.
        m_RefuseAt.erase(it);
        return false;
    }
    return true;
}

const halTest::SBlock* CTestClient::Find(const void* handle) const
{
    // The handle is only compared with the keys and never dereferenced, so an unknown pointer just
    // gives null.
    auto it = m_Blocks.find(handle);
    return it == m_Blocks.end() ? nullptr : it->second;
}

uint8_t* CTestClient::HostOf(uint64_t gpuAddress, uint32_t bytes) const
{
    for (const auto& entry : m_Blocks)
    {
        const SBlock* b = entry.second;
        // The whole range must lie inside one block. With a block at 0x10000 of 0x1000 bytes, 8
        // bytes at 0x10FFC end at 0x11004 and find nothing.
        if (gpuAddress >= b->gpuAddress && gpuAddress + bytes <= b->gpuAddress + b->size)
        {
            return b->cpu + (gpuAddress - b->gpuAddress);
        }
    }
    return nullptr;
}

void* CTestClient::NewBlock(ECall kind, uint32_t size, uint32_t alignment)
{
    SBlock* block = new SBlock;
    block->kind = kind;
    // A size of zero still gets a page, so the block has usable memory.
    block->size = size == 0 ? 4096 : size;
    // The extra alignment bytes leave room for the full size after the base is rounded up.
    block->storage.assign(block->size + alignment, 0);
    uintptr_t base = reinterpret_cast<uintptr_t>(block->storage.data());
    // Needs an alignment that is a power of two. With 4096, a base of 0x1010 moves up to 0x2000.
    base = (base + alignment - 1) & ~uintptr_t(alignment - 1);
    block->cpu = reinterpret_cast<uint8_t*>(base);
    block->gpuAddress = m_NextGpuAddress;
    // Addresses advance by whole pages and are not reused, so blocks never overlap: 5000 bytes use
    // up 8192.
    m_NextGpuAddress += (uint64_t(block->size) + 0xFFF) & ~uint64_t(0xFFF);
    block->objectId = m_NextObjectId++;
    // The block's own address is its handle, which is why callers can cast the returned pointer
    // back to SBlock.
    m_Blocks[block] = block;
    return block;
}

bool CTestClient::FreeBlock(ECall kind, void* handle)
{
    auto it = m_Blocks.find(handle);
    // The kind must match as well, so a handle passed to the wrong release call is refused and its
    // block stays alive.
    if (it == m_Blocks.end() || it->second->kind != kind)
    {
        return false;
    }
    delete it->second;
    m_Blocks.erase(it);
    return true;
}

uint8_t* CTestClient::WriteToken(uint8_t* cursor, uint8_t opcode, uint32_t n, uint8_t*& payload, bool aligned)
{
    uint8_t* const begin = cursor;
    if (aligned)
    {
        // The aligned form clears eight bytes, then pads with zeros until the header falls on a
        // 64-byte host address. From 4 bytes past a boundary, 8 bytes lead to 12 and 52 more to
        // 64. With a four-byte-aligned cursor this takes at most 8 + 60 + 4 = 72 bytes, within the
        // 76 the size queries report.
        memset(cursor, 0, 8);
        cursor += 8;
        while ((reinterpret_cast<uintptr_t>(cursor) & 63) != 0)
        {
            *cursor++ = 0;
        }
    }
    // The opcode fills the top byte, so 0x21 gives the word 0x21000000.
    const uint32_t word = uint32_t(opcode) << 24;
    memcpy(cursor, &word, sizeof(word));
    SToken token;
    token.opcode = opcode;
    token.begin = begin;
    token.cursor = cursor;
    // At least one word is kept, so the payload pointer is not null even for a token without
    // payload.
    token.payload.assign(n == 0 ? 1 : n, 0);
    m_Tokens.push_back(std::move(token));
    // Taken from the stored token, because the local one has been moved from. Callers fill the
    // payload there, not in the command stream.
    payload = reinterpret_cast<uint8_t*>(m_Tokens.back().payload.data());
    // Only the header word takes up stream space, whatever n is.
    return cursor + 4;
}

} // namespace halTest

namespace
{

CTestClient& Self(GhalInterface* client)
{
    return CTestClient::Of(client);
}

} // namespace

uint32_t GhalInterface::getCommandBuffer(uint8_t** commands, uint8_t** firstToken, uint32_t* stamp,
                                         uint32_t* size)
{
    CTestClient& c = Self(this);
    if (size != nullptr)
    {
        *size = 0;
    }
    // A refusal leaves the current buffer and its pending pipe-control write as they were, so a
    // later successful call can still hand them over.
    if (!c.Allowed(ECall::GetCommandBuffer))
    {
        return 2;
    }
    if (c.m_HasBuffer)
    {
        // Hand-over: the GPU performs the pending pipe-control write.
        ++c.m_HandedOver;
        c.m_LastSubmitted.clear();
        if (c.m_EndOffset >= 0)
        {
            // Copies from the first command through the four bytes of the end token: an end offset
            // of 100 gives 104 bytes.
            c.m_LastSubmitted.assign(c.m_CommandBuffer.begin() + 64, c.m_CommandBuffer.begin() + 64 + c.m_EndOffset + 4);
        }
        if (c.m_DeliverTags && m_PipeControlAddress != 0)
        {
            // The value is delivered only if a live block covers all eight bytes at that address;
            // otherwise nothing is written.
            uint8_t* target = c.HostOf(m_PipeControlAddress, 8);
            if (target != nullptr)
            {
                memcpy(target, &m_PipeControlValue, sizeof(m_PipeControlValue));
            }
        }
    }
    // Cleared after delivery so that the next buffer does not repeat the write.
    m_PipeControlAddress = 0;
    m_PipeControlValue = 0;
    // -1 marks a buffer without an end token, which then leaves m_LastSubmitted empty.
    c.m_EndOffset = -1;
    // Room for a 64-byte header, the reported size and 512 bytes beyond it. Pointers into the
    // earlier buffer must not be used after this, since its contents are replaced and its storage
    // may move.
    c.m_CommandBuffer.assign(64 + c.m_CommandBufferSize + 512, 0);
    c.m_HasBuffer = true;
    ++c.m_Stamp;
    uint8_t* header = c.m_CommandBuffer.data();
    // The stamp sits at byte 56 of the header, the first token at 60 and the commands at 64.
    memcpy(header + 56, &c.m_Stamp, sizeof(c.m_Stamp));
    *commands = header + 64;
    *firstToken = header + 60;
    *stamp = c.m_Stamp;
    *size = c.m_CommandBufferSize;
    return 0;
}

void GhalInterface::writeEndToken(uint8_t* cursor, uint8_t type)
{
    CTestClient& c = Self(this);
    // The type is recorded even when the cursor is null and no token is written.
    c.m_EndTypes.push_back(type);
    // The offset is kept only for a token that fits wholly in the current buffer, because the next
    // hand-over copies up to it.
    if (cursor != nullptr && c.m_HasBuffer && cursor >= c.m_CommandBuffer.data() + 64 &&
        cursor + 4 <= c.m_CommandBuffer.data() + c.m_CommandBuffer.size())
    {
        c.m_EndOffset = cursor - (c.m_CommandBuffer.data() + 64);
    }
    if (cursor != nullptr)
    {
        const uint32_t word = uint32_t(type) << 24;
        memcpy(cursor, &word, sizeof(word));
    }
}

void GhalInterface::setPipeControlInfo(uint32_t address, uint64_t value)
{
    // Only remembered here; the write takes place at the next successful getCommandBuffer. A
    // second call before that replaces the first.
    m_PipeControlAddress = address;
    m_PipeControlValue = value;
}

bool GhalInterface::allocateHeap(uint32_t size, void** cpuAddress, void** handle)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::AllocateHeap))
    {
        return false;
    }
    // With m_UnmappedHeaps set, the allocation succeeds but the CPU address is null, which
    // exercises the caller's handling of a heap it cannot map.
    SBlock* block = static_cast<SBlock*>(c.NewBlock(ECall::AllocateHeap, size, 4096));
    *cpuAddress = c.m_UnmappedHeaps ? nullptr : block->cpu;
    *handle = block;
    return true;
}

bool GhalInterface::allocateVertexHeap(uint32_t size, void** cpuAddress, void** handle, uint32_t* objectId)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::AllocateVertexHeap))
    {
        return false;
    }
    SBlock* block = static_cast<SBlock*>(c.NewBlock(ECall::AllocateVertexHeap, size, 4096));
    *cpuAddress = block->cpu;
    *handle = block;
    *objectId = block->objectId;
    return true;
}

bool GhalInterface::allocateQueryHeap(uint32_t size, void** cpuAddress, void** handle, uint32_t* objectId)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::AllocateQueryHeap))
    {
        return false;
    }
    SBlock* block = static_cast<SBlock*>(c.NewBlock(ECall::AllocateQueryHeap, size, 4096));
    *cpuAddress = block->cpu;
    *handle = block;
    *objectId = block->objectId;
    return true;
}

bool GhalInterface::deallocateHeap(void** handle)
{
    CTestClient& c = Self(this);
    // Allowed comes first, so a call with a null handle is counted as well.
    if (!c.Allowed(ECall::DeallocateHeap) || handle == nullptr || *handle == nullptr)
    {
        return false;
    }
    const SBlock* block = c.Find(*handle);
    // Pipe-control pages have their own release call and are refused here.
    if (block == nullptr || block->kind == ECall::AllocatePipeControlPage)
    {
        return false;
    }
    // Passing the block's own kind lets this one call release plain, vertex and query heaps alike.
    c.FreeBlock(block->kind, *handle);
    *handle = nullptr;
    return true;
}

void GhalInterface::incrementVertexBufferRefCount(void* heap)
{
    // Only logs the heap; the block's lifetime does not change.
    Self(this).m_VertexBufferReferences.push_back(heap);
}

bool GhalInterface::allocatePipeControlPage(uint32_t size, uint64_t* gpuAddress, void** cpuAddress,
                                            void** handle)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::AllocatePipeControlPage))
    {
        return false;
    }
    // The size is rounded up to whole pages: 5000 becomes 8192.
    SBlock* block =
        static_cast<SBlock*>(c.NewBlock(ECall::AllocatePipeControlPage, (size + 4095) & ~4095u, 4096));
    *gpuAddress = block->gpuAddress;
    *cpuAddress = block->cpu;
    *handle = block;
    return true;
}

bool GhalInterface::deallocatePipeControlPage(void** handle)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::DeallocatePipeControlPage) || handle == nullptr)
    {
        return false;
    }
    if (!c.FreeBlock(ECall::AllocatePipeControlPage, *handle))
    {
        return false;
    }
    *handle = nullptr;
    return true;
}

bool GhalInterface::allocateSeparateStencilBuffer(uint32_t width, uint32_t height, uint32_t, void** handle,
                                                  uint64_t* gpuAddress)
{
    CTestClient& c = Self(this);
    // An empty surface fails like a refused one, but only after the call has been counted.
    if (!c.Allowed(ECall::AllocateSeparateStencilBuffer) || width == 0 || height == 0)
    {
        return false;
    }
    *handle = c.NewBlock(ECall::AllocateSeparateStencilBuffer, 4096, 64);
    *gpuAddress = 0;
    return true;
}

bool GhalInterface::allocateHeirDepthBuffer(uint32_t width, uint32_t height, uint32_t, void** handle,
                                            uint64_t* gpuAddress)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::AllocateHeirDepthBuffer) || width == 0 || height == 0)
    {
        return false;
    }
    *handle = c.NewBlock(ECall::AllocateHeirDepthBuffer, 4096, 64);
    *gpuAddress = 0;
    return true;
}

bool GhalInterface::deallocateSeparateStencilBuffer(void* record)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::DeallocateSeparateStencilBuffer))
    {
        return false;
    }
    // Releasing a null record succeeds, while an unknown one or one of another kind fails.
    return record == nullptr || c.FreeBlock(ECall::AllocateSeparateStencilBuffer, record);
}

bool GhalInterface::deallocateHeirDepthBuffer(void* record)
{
    CTestClient& c = Self(this);
    if (!c.Allowed(ECall::DeallocateHeirDepthBuffer))
    {
        return false;
    }
    return record == nullptr || c.FreeBlock(ECall::AllocateHeirDepthBuffer, record);
}

uint8_t* GhalInterface::getWaTable()
{
    return m_pWaTable;
}

bool GhalInterface::CheckTimeStamp(uint32_t stamp)
{
    // A plain comparison with no wrap-around: with 5 completed, stamp 5 is done and 6 is not.
    return stamp <= Self(this).m_CompletedStamp;
}

bool GhalInterface::WaitTimeStamp(uint32_t stamp)
{
    CTestClient& c = Self(this);
    c.m_WaitedStamps.push_back(stamp);
    // Never blocks. The hook, when set, decides the result and can change the client's state
    // first; without it, an unfinished stamp returns false at once.
    return c.m_OnWaitStamp ? c.m_OnWaitStamp(stamp) : stamp <= c.m_CompletedStamp;
}

GHAL3D::RETVAL GhalInterface::glrSyncState()
{
    ++Self(this).m_SyncStateCalls;
    return Self(this).m_SyncStateResult;
}

void GhalInterface::FlushCommandBuffer()
{
    // Counts the call but hands over no buffer itself; a test that wants an effect supplies the
    // hook.
    ++Self(this).m_FlushCalls;
    if (Self(this).m_OnFlush)
    {
        Self(this).m_OnFlush();
    }
}

void* GhalInterface::ClearGetVertexBuffer(uint32_t count, uint32_t stride, uint32_t* surfaceWord, uint32_t* offset)
{
    CTestClient& c = Self(this);
    c.m_ClearVertexRequests.emplace_back(count, stride);
    *surfaceWord = 0;
    *offset = 0;
    // The product is computed in size_t, so on a 64-bit build large counts do not wrap at 32 bits.
    // A request that does not fit returns null with both outputs zero.
    if (c.m_ClearVertexMemory.size() < size_t(count) * stride)
    {
        return nullptr;
    }
    *surfaceWord = c.m_ClearVertexHandle;
    *offset = c.m_ClearVertexOffset;
    return c.m_ClearVertexMemory.data();
}

void GhalInterface::ResetVertexEnd()
{
    ++Self(this).m_ResetVertexEndCalls;
}

void GhalInterface::notifyHiZSwitch(bool hizOn, bool cancel)
{
    Self(this).m_HiZOn = hizOn;
    Self(this).m_HiZSwitches.emplace_back(hizOn, cancel);
}

bool GhalInterface::HasNonZeroOffset(void*)
{
    return Self(this).m_NonZeroOffset;
}

void GhalInterface::unbindHiZStencilBuffer(uint8_t, void*) {}

// These tokens take the unaligned form, so each adds exactly four bytes to the stream.
#define HAL_TEST_TOKEN(name, opcode)                                                                         \
    uint8_t* GhalInterface::name(uint8_t* cursor, uint32_t n, uint8_t*& payload)                             \
    {                                                                                                        \
        return Self(this).WriteToken(cursor, opcode, n, payload, false);                                     \
    }
HAL_TEST_TOKEN(writeGeneralStateSizeToken, 0x23)
HAL_TEST_TOKEN(writeBindingTablePointersToken, 0x21)
HAL_TEST_TOKEN(writeDrawingRectangleToken, 0x2E)
HAL_TEST_TOKEN(writeStoreDataImmediateToken, 0x2D)
#undef HAL_TEST_TOKEN

uint8_t* GhalInterface::writeVertexBufferToken(uint8_t* cursor, uint32_t n, uint8_t*& payload)
{
    CTestClient& c = Self(this);
    // Four payload words select opcode 0x31, and other counts 0x32. Only the latter is aligned,
    // and only on generation 6.
    return c.WriteToken(cursor, n == 4 ? 0x31 : 0x32, n, payload, c.m_Gen6 && n != 4);
}

bool GhalInterface::isPatchPayloadWritten(const uint8_t* payload) const
{
    // Every token this client writes keeps its payload.
    return payload != nullptr;
}

// The heap argument is ignored. Only a writer marked gen6Aligned pads its token, and only when the
// client is set to generation 6.
#define HAL_TEST_HEAP_TOKEN(name, opcode, gen6Aligned)                                                       \
    uint8_t* GhalInterface::name(uint8_t* cursor, void*, uint32_t n, uint8_t*& payload)                      \
    {                                                                                                        \
        CTestClient& c = Self(this);                                                                         \
        return c.WriteToken(cursor, opcode, n, payload, gen6Aligned && c.m_Gen6);                            \
    }
HAL_TEST_HEAP_TOKEN(writeIndexBufferToken, 0x30, true)
HAL_TEST_HEAP_TOKEN(writeStoreRegisterToMemoryToken, 0x2C, false)
HAL_TEST_HEAP_TOKEN(writeLoadRegisterImmediateToken, 0x44, false)
HAL_TEST_HEAP_TOKEN(writeHardwareCountersToken, 0x43, false)
HAL_TEST_HEAP_TOKEN(writePipeControlToken, 0x42, false)
#undef HAL_TEST_HEAP_TOKEN

uint8_t* GhalInterface::writeIndirectStateBaseAddressPatchHeader(uint8_t* cursor, void* heapA, void* heapB,
                                                                 void* heapC, uint32_t n, uint8_t*& payload)
{
    // With a heap missing nothing is written: the cursor comes back unchanged and payload is not
    // set, so the caller must not use it.
    if (heapA == nullptr || heapB == nullptr || heapC == nullptr)
    {
        return cursor;
    }
    return Self(this).WriteToken(cursor, 0x2F, n, payload, true);
}

uint8_t* GhalInterface::writeIndirectStateBaseAddressPatchHeader(uint8_t* cursor, void* heapA, void* heapB,
                                                                 uint32_t n, uint8_t*& payload)
{
    if (heapA == nullptr || heapB == nullptr)
    {
        return cursor;
    }
    return Self(this).WriteToken(cursor, 0x2F, n, payload, true);
}

// The body refers to cursor and resource by name, so each params list must use those names. A null
// resource writes nothing, matching the zero from the size queries.
#define HAL_TEST_HEADER(name, opcode, params)                                                                \
    uint8_t* GhalInterface::name params                                                                      \
    {                                                                                                        \
        if (resource == nullptr)                                                                             \
        {                                                                                                    \
            return cursor;                                                                                   \
        }                                                                                                    \
        uint8_t* payload = nullptr;                                                                          \
        return Self(this).WriteToken(cursor, opcode, 0, payload, true);                                      \
    }
HAL_TEST_HEADER(writeDepthBufferPatchHeader, 0x38, (uint8_t * cursor, void* resource, uint32_t, uint32_t))
HAL_TEST_HEADER(writeClearColorBufferPatchHeader, 0x37, (uint8_t * cursor, void* resource, uint32_t))
HAL_TEST_HEADER(writeStencilBufferPatchHeader, 0x3E, (uint8_t * cursor, void* resource))
HAL_TEST_HEADER(writeHeirDepthBufferPatchHeader, 0x3F, (uint8_t * cursor, void* resource))
#undef HAL_TEST_HEADER

namespace
{

// The groups a binding-table header writes: the first seven of the table with count and mask set.
template <class F>
void ForEachBindingTableGroup(const CSSHSlotTable* slots, F each)
{
    if (slots == nullptr || slots->GetData() == nullptr)
    {
        return;
    }
    // The limit applies to table positions, not to groups written: an empty group among the first
    // seven is skipped and does not make room for the eighth.
    const uint32_t n = slots->GetCount() < 7 ? slots->GetCount() : 7;
    for (uint32_t g = 0; g < n; ++g)
    {
        const SSHSlots& slot = slots->GetData()[g];
        if (slot.count != 0 && slot.mask != 0)
        {
            each(g, slot);
        }
    }
}

} // namespace

// One aligned header per written group, recorded as (group, count, mask) and the list's first record.
uint8_t* GhalInterface::writeBindingTablePatchHeader(uint8_t* cursor, CSSHSlotTable* slots,
                                                     CStreamedResourceList* list)
{
    if (slots == nullptr || list == nullptr)
    {
        return cursor;
    }
    CTestClient& c = Self(this);
    ++c.m_BindingTableHeaderCalls;
    // The cursor is captured by reference, so each header starts where the one before ended.
    ForEachBindingTableGroup(slots, [&](uint32_t g, const SSHSlots& slot) {
        uint8_t* payload = nullptr;
        cursor = c.WriteToken(cursor, halTest::kBindingTableHeaderOpcode, 3, payload, true);
        uint32_t* words = reinterpret_cast<uint32_t*>(payload);
        words[0] = g;
        words[1] = slot.count;
        words[2] = slot.mask;
    });
    return cursor;
}

uint32_t GhalInterface::getBindingTablePatchHeaderSize(CSSHSlotTable* slots)
{
    uint32_t bytes = 0;
    // Walks the same groups as the writer, so the space reserved covers what is written: three
    // used groups give 228 bytes.
    ForEachBindingTableGroup(slots, [&](uint32_t, const SSHSlots&) { bytes += 76; });
    return bytes;
}

uint32_t GhalInterface::getIndirectStateBaseAddressPatchHeaderSize(void* heapA, void* heapB, void* heapC)
{
    // Tests the same heaps as the matching writer, so a case that writes nothing also reserves
    // nothing.
    return heapA != nullptr && heapB != nullptr && heapC != nullptr ? 76 : 0;
}

uint32_t GhalInterface::getIndirectStateBaseAddressPatchHeaderSize(void* heapA, void* heapB)
{
    return heapA != nullptr && heapB != nullptr ? 76 : 0;
}

uint32_t GhalInterface::getDepthBufferPatchHeaderSize(void* renderTarget)
{
    return renderTarget != nullptr ? 76 : 0;
}

uint32_t GhalInterface::getStencilBufferPatchHeaderSize(void* stencilRecord)
{
    return stencilRecord != nullptr ? 76 : 0;
}

uint32_t GhalInterface::getHeirDepthBufferPatchHeaderSize(void* hierDepthRecord)
{
    return hierDepthRecord != nullptr ? 76 : 0;
}

uint32_t GhalInterface::getDrawingRectanglePatchHeaderSize()
{
    // One header word, as the drawing-rectangle token is unaligned and its payload stays outside
    // the stream.
    return 4;
}

uint32_t GhalInterface::getVertexBufferPatchHeaderSize()
{
    // On generation 6 this gives the aligned upper bound, although a token with four payload words
    // takes only 4 bytes.
    return Self(this).m_Gen6 ? 76 : 4;
}

uint32_t GhalInterface::getIndexBufferPatchHeaderSize(void*)
{
    return Self(this).m_Gen6 ? 76 : 4;
}

bool GhalInterface::isIndirectStateBaseAddressDirty(void*, void*, void*)
{
    // The answer comes from the flag a test sets; the heaps passed in play no part.
    return Self(this).m_IndirectStateBaseAddressDirty;
}

bool GhalInterface::isIndirectStateBaseAddressDirty(void*, void*)
{
    return Self(this).m_IndirectStateBaseAddressDirty;
}

bool GhalInterface::isDepthBufferDirty(void*)
{
    // Depth, stencil and hierarchical-depth buffers report no change, so these queries alone never
    // prompt a caller to write their headers again.
    return false;
}

bool GhalInterface::isStencilBufferDirty(void*)
{
    return false;
}

bool GhalInterface::isHeirDepthBufferDirty(void*)
{
    return false;
}
