// Test doubles of the state caches: an indirect-state memory whose blocks are host memory and whose
// failures and take-backs the tests choose, a cache owner around it, and entries over keys of 4, 177 and
// 207 bytes that count what the cache asks of them.
#pragma once

#include "GHAL3D/state/StateCache.h"

#include <cstring>
#include <vector>

namespace stateTest
{

using namespace GHAL3D;

// Stands in for state memory: each allocation is a heap SFakeBlock whose address travels through
// the cache as a CIndirectState pointer, and the memory counts the calls while its public result
// fields decide which of them fail. CFakeCacheOwner plants such a memory in its base, so entries
// built with that owner can get their space from it. The entries report to one log shared by the
// whole program, so its counts and its chosen result carry over from test to test until they are
// assigned again.
struct SFakeBlock
{
    std::vector<unsigned char> bytes;
    // Clearing this plays a block that was taken back: GetSpaceAligned then returns null and
    // GetBlockAddress false, while the SFakeBlock itself lives on until Deallocate.
    bool hasBlock = true;
    unsigned used = 0;
    unsigned size = 0;
    unsigned alignment = 0;
    uint64_t gpuOffset = 0; // where the block seems to lie in its heap
};

inline SFakeBlock* AsBlock(CIndirectState* state)
{
    // Holds only for pointers that Allocate made. No CIndirectState object exists behind them, so
    // nothing may use its members through such a pointer.
    return reinterpret_cast<SFakeBlock*>(state);
}
inline const SFakeBlock* AsBlock(const CIndirectState* state)
{
    return reinterpret_cast<const SFakeBlock*>(state);
}

class CFakeCacheMemory : public CStateCacheMemory
{
public:
    ~CFakeCacheMemory() override { *destroyed = true; }

    RETVAL Allocate(STATE_CACHE_INDIRECT_TYPE, unsigned size, unsigned alignment,
                    CIndirectState*& state) override
    {
        // Counted before the failure check, so refused calls show up too; live rises only on
        // success.
        ++allocates;
        if (allocateResult != RETVAL_SUCCESS)
        {
            return allocateResult;
        }
        SFakeBlock* block = new SFakeBlock;
        // The slack leaves room to align the first piece: 24 bytes at alignment 64 get 152, and
        // padding takes at most 63. The 0xEE fill lets a test tell bytes that were never written.
        block->bytes.assign(size + alignment + 64, 0xEE);
        block->size = size;
        block->alignment = alignment;
        block->gpuOffset = nextGpuOffset;
        // Rounds the step up to whole 64 KB: 24 bytes move the next offset from 0x10000 to
        // 0x20000, 0x10001 bytes would move it by 0x20000. Size 0 adds nothing, so the next block
        // gets the same offset. The cast keeps the sum from wrapping in 32 bits.
        nextGpuOffset += (static_cast<uint64_t>(size) + 0xFFFF) / 0x10000 * 0x10000;
        state = reinterpret_cast<CIndirectState*>(block);
        ++live;
        return RETVAL_SUCCESS;
    }
    RETVAL Reallocate(CIndirectState*& state) override
    {
        ++reallocates;
        if (reallocateResult != RETVAL_SUCCESS)
        {
            return reallocateResult;
        }
        SFakeBlock* old = AsBlock(state);
        CIndirectState* fresh = nullptr;
        // The replacement comes from Allocate, so allocateResult can fail this call as well, and
        // the old block then stays in state. On success the new block has its own GPU offset and
        // holds 0xEE; the old contents are not carried over.
        const RETVAL r = Allocate(0, old->size, old->alignment, fresh);
        // Takes back the count Allocate made whether or not it succeeded, so that allocates shows
        // direct calls only. The same is done for deallocates below.
        --allocates;
        if (r == RETVAL_SUCCESS)
        {
            Deallocate(state);
            --deallocates;
            state = fresh;
        }
        return r;
    }
    void Deallocate(CIndirectState*& state) override
    {
        // Call it once per successful Allocate: live drops on each call, even for a null state.
        ++deallocates;
        delete AsBlock(state);
        state = nullptr;
        --live;
    }
    void SetActive(CIndirectState*) override { ++actives; }
    bool HasMemoryBlock(const CIndirectState* state) const override { return AsBlock(state)->hasBlock; }
    void* GetSpaceAligned(CIndirectState* state, unsigned size, unsigned alignment) override
    {
        SFakeBlock* b = AsBlock(state);
        if (!b->hasBlock)
        {
            return nullptr;
        }
        uintptr_t at = reinterpret_cast<uintptr_t>(b->bytes.data()) + b->used;
        if (alignment > 1)
        {
            // Rounds the host address, not the offset, because the vector's storage may start
            // anywhere. With data at 0x1010, nothing used and alignment 64, a 24-byte request
            // lands at 0x1040 and used becomes 48 + 24 = 72. Alignments 0 and 1 skip this step,
            // which also avoids dividing by zero.
            at = (at + alignment - 1) / alignment * alignment;
        }
        b->used = static_cast<unsigned>(at - reinterpret_cast<uintptr_t>(b->bytes.data())) + size;
        return reinterpret_cast<void*>(at);
    }

    // Blocks are host memory; their GPU offsets step by 64 KB per started 64 KB, from 64 KB.
    bool GetBlockAddress(const CIndirectState* state, uint8_t*& cpu, uint64_t& gpuOffset) const override
    {
        const SFakeBlock* b = AsBlock(state);
        // A null state is accepted here and answered with false; cpu and gpuOffset then keep their
        // old values.
        if (b == nullptr || !b->hasBlock)
        {
            return false;
        }
        cpu = const_cast<uint8_t*>(b->bytes.data());
        gpuOffset = b->gpuOffset;
        return true;
    }

    RETVAL allocateResult = RETVAL_SUCCESS;
    RETVAL reallocateResult = RETVAL_SUCCESS;
    int allocates = 0;
    int reallocates = 0;
    int deallocates = 0;
    int actives = 0;
    int live = 0;
    uint64_t nextGpuOffset = 0x10000;
    bool dummy = false;
    // Points at the object's own flag until a test supplies one. The destructor writes through it,
    // so a supplied bool must outlive the memory.
    bool* destroyed = &dummy;
};

class CFakeCacheOwner : public CStateProcessorCache
{
public:
    CFakeCacheOwner() : CStateProcessorCache(nullptr)
    {
        memory = new CFakeCacheMemory;
        // One reference serves both pointers: memory is just the typed view for tests and holds
        // none of its own.
        memory->AddRef();
        m_pIndirectStateMemory = memory;
    }
    bool FreeSystemMemory() override { return false; }
    bool FreeVideoMemory() override { return false; }
    bool FreeGeneralStateMemory() override { return false; }
    RETVAL CreateVertexShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteVertexShader(HANDLE_TYPE) override {}
    RETVAL CreateGeometryShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteGeometryShader(HANDLE_TYPE) override {}
    RETVAL CreateStreamOutput(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteStreamOutput(HANDLE_TYPE) override {}
    RETVAL CreatePixelShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeletePixelShader(HANDLE_TYPE) override {}

    CFakeCacheMemory* memory;
};

#pragma pack(push, 1)
// Packing keeps the size at exactly N. With the natural alignment of Handle, 177 would be padded
// to 180 and 207 to 208, and the keys would lose their odd tails.
template <unsigned N>
struct SKey
{
    uint32_t Handle; // the shader the entry was built from
    unsigned char Rest[N - 4];
};
#pragma pack(pop)
static_assert(sizeof(SKey<177>) == 177 && sizeof(SKey<207>) == 207, "keys of 44 + 1 and 51 + 3 bytes");

template <unsigned N>
SKey<N> MakeKey(uint32_t handle, unsigned char fill = 0)
{
    SKey<N> key;
    std::memset(&key, 0, sizeof(key));
    key.Handle = handle;
    std::memset(key.Rest, fill, sizeof(key.Rest));
    return key;
}

// What the entries were asked, shared by every entry.
struct SEntryLog
{
    int creates = 0;
    int deletes = 0;
    int isLost = 0;
    int allocateCalls = 0;
    int reallocateCalls = 0;
    RETVAL createResult = RETVAL_SUCCESS;
};

inline SEntryLog& EntryLog()
{
    static SEntryLog log;
    return log;
}

template <unsigned N>
class CTestEntry : public CGen6StateCacheData<SKey<N>, void*>
{
    using Base = CGen6StateCacheData<SKey<N>, void*>;

public:
    static constexpr unsigned kBytes = 24;

    static RETVAL Create(CStateProcessorCache* owner, const SKey<N>& key, CTestEntry*& out)
    {
        // Counts attempts, so a creation refused through createResult is included, and it leaves
        // out null.
        ++EntryLog().creates;
        out = nullptr;
        if (EntryLog().createResult != RETVAL_SUCCESS)
        {
            return EntryLog().createResult;
        }
        CTestEntry* entry = new CTestEntry(owner, key);
        if (entry == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        entry->AddRef();
        out = entry;
        return entry->Initialize();
    }
    static void Delete(CTestEntry*& entry)
    {
        if (entry != nullptr)
        {
            // Counts releases of non-null entries, not destructions: an entry with further
            // references survives this call.
            ++EntryLog().deletes;
            entry->Release();
        }
        entry = nullptr;
    }

    bool IsLost() const override
    {
        ++EntryLog().isLost;
        return Base::IsLost();
    }
    RETVAL Allocate() override
    {
        ++EntryLog().allocateCalls;
        return this->CreateIndirectState(m_Bytes, kBytes);
    }
    RETVAL Reallocate() override
    {
        ++EntryLog().reallocateCalls;
        return this->RecreateIndirectState(m_Bytes, kBytes);
    }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
    RETVAL Reinitialize() override { return RETVAL_SUCCESS; }
    void DebugIndirectState(const void*) override {}

    bool UsesShaderHandle(const SKey<N>& probe) const
    {
        // Handle 0 matches nothing, not even an entry whose own handle is 0.
        return probe.Handle != 0 && probe.Handle == this->GetKey().Handle;
    }

    void SetUsesIndirectState(bool uses) { this->m_UsesIndirectState = uses ? 1 : 0; }

    CTestEntry(CStateProcessorCache* owner, const SKey<N>& key) : Base(owner, key)
    {
        this->m_StateType = STATE_CACHE_INDIRECT_GENERAL;
        this->m_Alignment = 64;
        this->m_UsesIndirectState = 1;
        this->m_Size = kBytes;
        for (unsigned i = 0; i < kBytes; ++i)
        {
            // The pattern 1 to 24 contains neither 0 nor 0xEE, so copied bytes stand out from
            // cleared memory and from a fresh block's fill.
            m_Bytes[i] = static_cast<unsigned char>(i + 1);
        }
    }

    unsigned char m_Bytes[kBytes];
};

} // namespace stateTest
