// Tests of the allocation entry points, the failure hook, the allocator policies and the object bases.
#include "AllocTestSupport.h"

#include "GHAL3D/kpal/Allocator.h"
#include "kstd/GfxMem.h"
#include "kstd/Object.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace
{

TEST(GfxMem, AllocatesWritableBlocksAndFreesThem)
{
    // Live blocks are compared with a baseline, since other blocks may exist when the test starts.
    const int64_t live = kSTD::GetLiveBlockCount();
    void* block = gfxAllocMem(100, "caller.cpp", 7);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 100);
    EXPECT_EQ(live + 1, kSTD::GetLiveBlockCount());
    gfxFreeMem(block, "caller.cpp", 8);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The latter is tested in
// an #if of its own because a compiler without __has_feature could not parse the call within the
// same condition.
#define KSTD_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KSTD_TEST_ASAN 1
#endif
#endif

// A write of one byte in front of a block, or eight, lands in the header the tests' build keeps
// there: AddressSanitizer reports it as it reports an overrun.
TEST(GfxMemDeathTest, AWriteJustInFrontOfABlockIsReported)
{
#ifndef KSTD_TEST_ASAN
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    for (const std::ptrdiff_t before : {1, 8})
    {
        // A death test runs its statement in a child process, so the bad write does not harm this
        // one. The volatile pointer keeps the compiler from dropping a store that nothing reads.
        EXPECT_DEATH(
            {
                auto* bytes = static_cast<volatile unsigned char*>(gfxAllocMem(24, nullptr, 0));
                bytes[-before] = 0x5A;
                gfxFreeMem(const_cast<unsigned char*>(bytes), nullptr, 0);
            },
            "AddressSanitizer")
            << before << " byte(s) in front";
    }
    // The header is readable again when the block goes back: freeing reports nothing.
    void* block = gfxAllocMem(24, nullptr, 0);
    gfxFreeMem(block, nullptr, 0);
#endif
}

TEST(GfxMem, ZeroSizeStillGivesABlock)
{
    // A block even for size 0 lets callers treat null as failure and nothing else.
    void* block = gfxAllocMem(0, nullptr, 0);
    EXPECT_NE(block, nullptr);
    gfxFreeMem(block, nullptr, 0);
}

TEST(GfxMem, FreeOfNullDoesNothing)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    // All three ways to free accept null, and none may lower the live count for it.
    gfxFreeMem(nullptr, "x", 1);
    GHAL3D::CAllocator::Free(nullptr);
    __GFXallocator::Free(nullptr);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

TEST(GfxMem, SizeBeyondTheAddressSpaceIsRefused)
{
    // The refusal matters only where size_t is 32 bits wide. There 0x100000000 would be cut to 0,
    // and since a size of 0 yields a block, the caller would take a tiny block for 4 GiB.
    if (sizeof(size_t) >= sizeof(uint64_t))
    {
        GTEST_SKIP() << "every 64-bit size fits the address space";
    }
    EXPECT_EQ(gfxAllocMem(0x100000000ull, nullptr, 0), nullptr);
}

TEST(GfxMem, FailureHookFailsExactlyTheNthAllocation)
{
    // Armed with 3, the hook lets a and b through, fails c and then leaves d alone. No second call
    // is needed to switch it off once it has fired.
    kSTD::SetAllocationFailure(3);
    void* a = gfxAllocMem(8, nullptr, 0);
    void* b = gfxAllocMem(8, nullptr, 0);
    void* c = gfxAllocMem(8, nullptr, 0);
    void* d = gfxAllocMem(8, nullptr, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr) << "the hook fires once";
    gfxFreeMem(a, nullptr, 0);
    gfxFreeMem(b, nullptr, 0);
    gfxFreeMem(d, nullptr, 0);
}

TEST(GfxMem, FailureHookCanBeDisarmed)
{
    // Setting 0 cancels a pending failure. The destructor of FailNthAllocation relies on this when
    // its allocation was never reached.
    kSTD::SetAllocationFailure(1);
    kSTD::SetAllocationFailure(0);
    void* a = gfxAllocMem(8, nullptr, 0);
    EXPECT_NE(a, nullptr);
    gfxFreeMem(a, nullptr, 0);
}

// The fill hook stands for a heap that hands back memory it used before: every byte of a block holds the
// fill until the hook is switched off.
TEST(GfxMem, FillHookFillsEveryByteOfABlock)
{
    kSTD::SetAllocationFill(0xA5);
    auto* a = static_cast<unsigned char*>(gfxAllocMem(300, nullptr, 0));
    // The fill is switched off before the first ASSERT, which leaves the test when it fails;
    // otherwise every later test would get filled blocks.
    kSTD::SetAllocationFill(-1);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(a[i], 0xA5) << i;
    gfxFreeMem(a, nullptr, 0);
}

// The bytes live count what was asked (a zero-byte block counts nothing); the high-water mark keeps
// the most live at once until a reset starts it again from the bytes live then.
TEST(GfxMem, LiveBytesAndTheirHighWaterMark)
{
    const uint64_t base = kSTD::GetLiveByteCount();
    // The reset sets the mark to the bytes live now, not to 0, so it starts out equal to the
    // baseline.
    kSTD::ResetLiveByteHighWater();
    EXPECT_EQ(base, kSTD::GetLiveByteHighWater());
    void* a = gfxAllocMem(100, nullptr, 0);
    void* b = gfxAllocMem(3000, nullptr, 0);
    void* z = gfxAllocMem(0, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(z, nullptr);
    // The sum is 100 + 3000 + 0: the zero-size block exists but adds no bytes.
    EXPECT_EQ(base + 3100, kSTD::GetLiveByteCount());
    gfxFreeMem(b, nullptr, 0);
    EXPECT_EQ(base + 100, kSTD::GetLiveByteCount());
    void* c = gfxAllocMem(50, nullptr, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(base + 150, kSTD::GetLiveByteCount());
    // With b gone and c added, 100 + 50 = 150 bytes are live, while the mark still shows the 3100
    // reached earlier.
    EXPECT_EQ(base + 3100, kSTD::GetLiveByteHighWater()) << "the mark stays at the peak";
    kSTD::SetAllocationFailure(1);
    // The hook fails this request of 1 MiB. It must not enter the byte count, or the count could
    // never return to the baseline, as there is no block to free.
    EXPECT_EQ(gfxAllocMem(1 << 20, nullptr, 0), nullptr);
    EXPECT_EQ(base + 150, kSTD::GetLiveByteCount()) << "a failed allocation holds no bytes";
    kSTD::ResetLiveByteHighWater();
    EXPECT_EQ(base + 150, kSTD::GetLiveByteHighWater());
    gfxFreeMem(a, nullptr, 0);
    gfxFreeMem(c, nullptr, 0);
    gfxFreeMem(z, nullptr, 0);
    EXPECT_EQ(base, kSTD::GetLiveByteCount());
    // Frees lower the live bytes but not the mark, which keeps the 150 it was reset to.
    EXPECT_EQ(base + 150, kSTD::GetLiveByteHighWater());
}

// Blocks keep the heap's alignment behind the size the test build keeps with each.
TEST(GfxMem, BlocksKeepTheHeapAlignment)
{
    for (uint64_t size : {1u, 8u, 24u, 100u, 4096u})
    {
        void* block = gfxAllocMem(size, nullptr, 0);
        ASSERT_NE(block, nullptr);
        // The size kept in front of each block must take up a multiple of the heap's alignment, or
        // the address handed out would be shifted off it.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t)) << size;
        std::memset(block, 0x5A, size);
        gfxFreeMem(block, nullptr, 0);
    }
}

// Runs one policy through two allocations and two releases. The sizes differ, 16 and 32, to show
// that the reported location belongs to the policy and does not vary with the request.
template <class Policy>
void ExpectFixedSites(const char* file)
{
    void* a = Policy::Allocate(16);
    // The hook remembers only the latest site, so each one is copied out before the next call
    // replaces it.
    const kSTD::SAllocationSite first = kSTD::GetLastAllocationSite();
    void* b = Policy::Allocate(32);
    const kSTD::SAllocationSite second = kSTD::GetLastAllocationSite();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(first.file), file);
    // This compares the two pointers, not the text: both calls have to pass the very same string.
    // The text itself is checked on the line above.
    EXPECT_EQ(first.file, second.file);
    EXPECT_EQ(first.line, second.line);

    Policy::Free(a);
    const kSTD::SAllocationSite freeA = kSTD::GetLastReleaseSite();
    Policy::Free(b);
    const kSTD::SAllocationSite freeB = kSTD::GetLastReleaseSite();
    EXPECT_EQ(std::string(freeA.file), file);
    EXPECT_EQ(freeA.line, freeB.line);
    EXPECT_NE(freeA.line, first.line) << "release passes a location of its own";
}

TEST(AllocatorPolicy, HalPolicyPassesItsOwnFixedLocation)
{
    ExpectFixedSites<GHAL3D::CAllocator>("GHAL3D/kpal/allocator");
}

TEST(AllocatorPolicy, GlPolicyPassesItsOwnFixedLocation)
{
    ExpectFixedSites<__GFXallocator>("Gen6/g575_texstate");
}

TEST(AllocatorPolicy, PolicyReportsExhaustionAsNull)
{
    kstd_test::FailNthAllocation fail(1);
    // The policy passes the null on to its caller and does not throw, which the containers and the
    // class operator new depend on.
    EXPECT_EQ(GHAL3D::CAllocator::Allocate(8), nullptr);
}

// An object that counts its destructions.
template <class Alloc>
class CProbe : public kSTD::CObject<Alloc>
{
public:
    // The counter lives outside the probe, so it can still be read once the object is gone. It
    // must outlive every probe that points to it.
    explicit CProbe(int* destroyed) : m_pDestroyed(destroyed) {}
    ~CProbe() override { ++*m_pDestroyed; }
    char payload[24] = {};

private:
    int* m_pDestroyed;
};

// Creates a probe and deletes it through a pointer to its base. The virtual destructor must run
// the derived part, and the storage must go back through the policy named by the template
// argument.
template <class Alloc>
void ExpectDeletingDestructorFreesThroughPolicy(const char* file)
{
    int destroyed = 0;
    const int64_t live = kSTD::GetLiveBlockCount();
    kSTD::CObject<Alloc>* object = new CProbe<Alloc>(&destroyed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(kSTD::GetLastAllocationSite().file), file);
    // A new object holds no reference, not one for its creator. It is either deleted directly, as
    // here, or handed to a holder that calls AddRef first.
    EXPECT_EQ(object->GetRefCount(), 0u);
    EXPECT_EQ(live + 1, kSTD::GetLiveBlockCount());
    delete object;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(std::string(kSTD::GetLastReleaseSite().file), file);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

TEST(Object, DeletingDestructorFreesThroughHalPolicy)
{
    ExpectDeletingDestructorFreesThroughPolicy<GHAL3D::CAllocator>("GHAL3D/kpal/allocator");
}

TEST(Object, DeletingDestructorFreesThroughGlPolicy)
{
    ExpectDeletingDestructorFreesThroughPolicy<__GFXallocator>("Gen6/g575_texstate");
}

TEST(Object, ReferenceCountDestroysAtZero)
{
    int destroyed = 0;
    auto* object = new CProbe<GHAL3D::CAllocator>(&destroyed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    // Release returns the references left, so 1 means the object is still there. The call that
    // returns 0 has already destroyed it, and the pointer must not be used afterwards.
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(Object, CopyStartsWithoutReferences)
{
    int destroyed = 0;
    CProbe<GHAL3D::CAllocator> a(&destroyed);
    a.AddRef();
    // Copying must not take over the count: the reference belongs to a holder of a, and nobody
    // holds b yet. Both objects are on the stack, so neither may be released to zero, which would
    // delete it.
    CProbe<GHAL3D::CAllocator> b(a);
    EXPECT_EQ(b.GetRefCount(), 0u);
}

TEST(Object, FailedAllocationConstructsNothing)
{
    int destroyed = 0;
    kstd_test::FailNthAllocation fail(1);
    // When the class operator new returns null, the new expression skips the constructor and
    // yields null. That is why code using these classes tests the result of new instead of
    // catching an exception.
    auto* object = new CProbe<GHAL3D::CAllocator>(&destroyed);
    EXPECT_EQ(object, nullptr);
}

TEST(Object, ArrayNewAndDeleteGoThroughThePolicy)
{
    int destroyed = 0;
    struct CElement : kSTD::CObject<GHAL3D::CAllocator>
    {
        // Array new runs the default constructor and takes no arguments for each element, so the
        // counter starts as null and is set afterwards. The destructor checks for null to cope
        // with elements that never got one.
        int* counter = nullptr;
        ~CElement() override
        {
            if (counter != nullptr)
            {
                ++*counter;
            }
        }
    };
    const int64_t live = kSTD::GetLiveBlockCount();
    CElement* elements = new CElement[5];
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(std::string(kSTD::GetLastAllocationSite().file), "GHAL3D/kpal/allocator");
    for (int i = 0; i < 5; ++i)
    {
        elements[i].counter = &destroyed;
    }
    // The array form runs all five destructors and then returns the one block. It has to go
    // through a pointer to CElement itself, since array delete through a base pointer is
    // undefined.
    delete[] elements;
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());

    // Armed only now, so that the first array is made and released undisturbed. The guard lasts to
    // the end of the test, and the failed array new again yields null without constructing
    // anything.
    kstd_test::FailNthAllocation fail(1);
    EXPECT_EQ(new CElement[3], nullptr);
}

// Over-aligned objects: new honours alignof(T) through the policy, delete returns the policy's block.
template <size_t Align>
struct alignas(Align) CAlignedProbe : kSTD::CObject<GHAL3D::CAllocator>
{
    // The default argument makes this usable as a default constructor, which the array new further
    // down needs.
    explicit CAlignedProbe(int* destroyed = nullptr) : m_pDestroyed(destroyed) {}
    ~CAlignedProbe() override
    {
        if (m_pDestroyed != nullptr)
        {
            ++*m_pDestroyed;
        }
    }
    // The base and this member together exceed Align, and the compiler rounds the size up to a
    // multiple of it. On LP64 with Align 32 that is 16 + 32 + 8 = 56, rounded to 64, so the
    // elements of an array stay aligned once the first one is.
    uint8_t line[Align] = {};
    int* m_pDestroyed;
};

template <size_t Align>
void ExpectAlignedNewAndDelete()
{
    const int64_t live = kSTD::GetLiveBlockCount();
    int destroyed = 0;
    std::vector<kSTD::CObject<GHAL3D::CAllocator>*> objects;
    // Eight objects are kept alive together because a single block could happen to fall on an
    // aligned address.
    for (int i = 0; i < 8; ++i)
    {
        auto* object = new CAlignedProbe<Align>(&destroyed);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % Align, 0u) << Align;
        EXPECT_EQ(std::string(kSTD::GetLastAllocationSite().file), "GHAL3D/kpal/allocator");
        std::memset(object->line, 0xA5, sizeof(object->line)); // the whole object is ours (ASan checks)
        objects.push_back(object);
    }
    // One block for each object: alignment must not cost a second one. The vector's storage comes
    // from the standard allocator and does not show in this count.
    EXPECT_EQ(live + 8, kSTD::GetLiveBlockCount());
    for (auto* object : objects)
    {
        delete object; // through the base: the deleting destructor picks the aligned form
    }
    EXPECT_EQ(destroyed, 8);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());

    auto* elements = new CAlignedProbe<Align>[3];
    ASSERT_NE(elements, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        // Any bookkeeping that array new puts in front of the elements must also respect Align, or
        // every element would be shifted off its boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&elements[i]) % Align, 0u) << Align << " element " << i;
    }
    delete[] elements;
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());

    kstd_test::FailNthAllocation fail(1);
    EXPECT_EQ(new CAlignedProbe<Align>(), nullptr);
}

TEST(Object, OverAlignedNewHonoursTheAlignment)
{
    // These alignments are above what an ordinary block usually promises, so plain allocation
    // would not do; 4096 asks for far more than the object's header fields could cover by chance.
    ExpectAlignedNewAndDelete<32>();
    ExpectAlignedNewAndDelete<64>();
    ExpectAlignedNewAndDelete<4096>();
}

// A pool that serves one block at a time and records what it gets back.
struct CTestPool
{
    void* Allocate(size_t size)
    {
        ++allocations;
        // The comma operator marks the storage as taken before returning it. A request over 64
        // bytes, or one made while the storage is in use, gets null, though the counter above has
        // gone up either way.
        return size <= sizeof(storage) && !inUse ? (inUse = true, storage) : nullptr;
    }
    void Free(void* pointer)
    {
        lastFreed = pointer;
        inUse = false;
    }
    // Objects are constructed directly in these bytes, so the array needs an alignment that suits
    // them; plain unsigned char would guarantee only 1.
    alignas(16) unsigned char storage[64];
    bool inUse = false;
    int allocations = 0;
    void* lastFreed = nullptr;
};

class CPoolObject : public kSTD::CObjectLocalAlloc<CTestPool, GHAL3D::CAllocator>
{
public:
    // The pool is passed on to the base, which keeps it for GetAllocator and for returning the
    // storage in ReleaseToPool.
    CPoolObject(CTestPool* pool, int* destroyed) : CObjectLocalAlloc(pool), m_pDestroyed(destroyed) {}
    ~CPoolObject() override { ++*m_pDestroyed; }

private:
    int* m_pDestroyed;
};

TEST(ObjectLocalAlloc, DeletingDestructorReleasesNoStorage)
{
    CTestPool pool;
    int destroyed = 0;
    const int64_t live = kSTD::GetLiveBlockCount();
    const uint64_t allocations = kSTD::GetAllocationCount();
    // The pool is named twice: operator new takes the storage from it, and the constructor stores
    // it for the way back. Both must be the same pool, or ReleaseToPool would return the storage
    // to one that never gave it out.
    CPoolObject* object = new (&pool) CPoolObject(&pool, &destroyed);
    ASSERT_EQ(static_cast<void*>(object), pool.storage);
    EXPECT_EQ(object->GetAllocator(), &pool);
    EXPECT_EQ(allocations, kSTD::GetAllocationCount()) << "storage comes from the pool alone";
    // A plain delete runs the destructor but gives the storage to neither the pool nor the heap.
    // The pool's single place stays taken, so further requests to it would fail.
    delete object;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.lastFreed, nullptr) << "the deleting destructor gives nothing back";
    EXPECT_TRUE(pool.inUse);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

TEST(ObjectLocalAlloc, LastReferenceReturnsStorageToItsPool)
{
    CTestPool pool;
    int destroyed = 0;
    CPoolObject* object = new (&pool) CPoolObject(&pool, &destroyed);
    ASSERT_NE(object, nullptr);
    object->AddRef();
    object->AddRef();
    EXPECT_EQ(object->ReleaseToPool(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The last reference first destroys the object and then hands its storage to the pool, so the
    // pool must outlive every object made from it. Unlike plain delete, this makes the place
    // available again.
    EXPECT_EQ(object->ReleaseToPool(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.lastFreed, pool.storage);
    EXPECT_FALSE(pool.inUse);
}

TEST(ObjectLocalAlloc, ExhaustedPoolConstructsNothing)
{
    CTestPool pool;
    // Marking the storage as taken makes the pool return null. The new expression then skips the
    // constructor, so there is no object and nothing to destroy.
    pool.inUse = true;
    int destroyed = 0;
    EXPECT_EQ(new (&pool) CPoolObject(&pool, &destroyed), nullptr);
    EXPECT_EQ(destroyed, 0);
}

} // namespace
