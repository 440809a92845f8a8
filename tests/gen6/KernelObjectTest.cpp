// Kernel objects over process memory and the use word: the descriptor, page rounding, the cache
// mode per generation, users, release only at zero, and cleanup on every failure.
#include <cstring>

#include "Gen6/submission/KernelObject.h"
#include "platform/Mach.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;
using ksim::MachCall;

// Creates kernel objects over process memory and counts what stays alive: the object, the memory
// entry and the mapping. Make returns 1 on success and 0 on failure and fills in a TempTexture.
// Release comes in two steps, first the kernel object through its use word and then the memory
// beneath it. A new object has no user, so a test adds one before it releases.
class KernelObject : public ContextTest
{
protected:
    int Make(unsigned size, TempTexture* t)
    {
        return g575CreateTempTexture(context, size, &t->header, &t->identifier, &t->port, &t->address,
                                     &t->mappedSize);
    }
    // The caller must have added exactly one user. The object goes before the memory because its
    // descriptor holds that memory's address.
    void Free(TempTexture* t)
    {
        ASSERT_EQ(glrReleaseKernelObject(shared, t->header), 1);
        glrFreeTempTextureMemory(t->address, t->mappedSize, t->port);
    }
};

class KernelObject575 : public KernelObject
{
protected:
    // The flag is set in the constructor, which the framework runs before SetUp.
    KernelObject575() { flags = ksim::kDeviceGen575; }
};

TEST_F(KernelObject, OneBytePageObjectWithItsDescriptor)
{
    TempTexture t;
    ASSERT_EQ(Make(1, &t), 1);
    EXPECT_EQ(t.mappedSize, 4096u);
    EXPECT_NE(t.address, 0u);
    EXPECT_EQ(t.header->held, 1);
    EXPECT_EQ(t.identifier, t.header->identifier);
    // Creation does not count its caller as a user; that takes a separate call.
    EXPECT_EQ(t.header->useWord, 0);
    EXPECT_EQ(ksim::MemoryEntryCacheMode(t.port), MAP_MEM_COPYBACK);

    const auto objects = ksim::KernelObjects();
    ASSERT_EQ(objects.size(), 1u);
    // All 108 bytes are compared, so a byte that is not filled in below has to be zero. The size
    // at offset 40 is the rounded 4096, not the requested 1, and the address appears twice, at 48
    // and 56.
    std::vector<uint8_t> expected(108, 0);
    const uint32_t kind = 6, size = 4096;
    std::memcpy(&expected[0], &kind, 4);
    expected[4] = 1;
    expected[5] = 1;
    expected[7] = 1;
    std::memcpy(&expected[40], &size, 4);
    std::memcpy(&expected[48], &t.address, 8);
    std::memcpy(&expected[56], &t.address, 8);
    EXPECT_EQ(objects[0].descriptor, expected);

    // The memory is the object's: what the process writes the driver sees.
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(t.address)), 0x5A, 4096);

    glrAddKernelUser(t.header);
    // Users are counted in steps of 0x10000, so one user is 0x10000 and two are 0x20000.
    EXPECT_EQ(t.header->useWord, 0x10000);
    Free(&t);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
}

TEST_F(KernelObject575, WriteCombinedOnGeneration575)
{
    TempTexture t;
    ASSERT_EQ(Make(8192, &t), 1);
    // A size that is already a multiple of the page stays as it is, with no extra page added.
    EXPECT_EQ(t.mappedSize, 8192u);
    EXPECT_EQ(ksim::MemoryEntryCacheMode(t.port), MAP_MEM_WCOMB);
    glrAddKernelUser(t.header);
    Free(&t);
}

TEST_F(KernelObject, EveryFailureLeavesNothing)
{
    // The cases fail one stage later each time: the entry, then the mapping, then the driver's
    // object. Each has more to undo than the one before.
    const struct
    {
        const char* what;
        void (*arm)();
    } cases[] = {
        {"memory entry", [] { ksim::FailMach(MachCall::MakeMemoryEntry, 1, KERN_RESOURCE_SHORTAGE); }},
        {"mapping", [] { ksim::FailMach(MachCall::VmMap, 1, KERN_NO_SPACE); }},
        {"selector 5", [] { ksim::FailCall(CallKind::Method, 4, 5, 1, kIOReturnNoMemory); }},
    };
    for (const auto& c : cases)
    {
        c.arm();
        TempTexture t;
        // Nonzero values go in, so the zeros checked below prove that a failed call clears its
        // outputs.
        t.port = 7;
        t.address = 9;
        EXPECT_EQ(Make(100, &t), 0) << c.what;
        EXPECT_EQ(t.header, nullptr) << c.what;
        EXPECT_EQ(t.port, 0u) << c.what;
        EXPECT_EQ(t.address, 0u) << c.what;
        EXPECT_EQ(t.mappedSize, 0u) << c.what;
        EXPECT_EQ(ksim::LiveMemoryEntries(), 0u) << c.what;
        EXPECT_EQ(ksim::LiveVmMappings(), 0u) << c.what;
        EXPECT_EQ(ksim::LiveKernelObjects(), 0u) << c.what;
    }
    TempTexture t;
    EXPECT_EQ(Make(0, &t), 0);
    // Rounding this size up to a page does not fit in 32 bits: adding 4095 would wrap to 0xFFE and
    // round down to 0. It must be refused like the size 0 above.
    EXPECT_EQ(Make(0xFFFFFFFFu, &t), 0);
}

// A buffer still refers to the object: dropping our user does not release it.
TEST_F(KernelObject, ReleaseOnlyAtZero)
{
    TempTexture t;
    ASSERT_EQ(Make(64, &t), 1);
    glrAddKernelUser(t.header);
    glrAddKernelUser(t.header); // the user a submitted buffer holds
    EXPECT_EQ(t.header->useWord, 0x20000);
    // The answer is 1 although the driver was not called: dropping one of several users counts as
    // success.
    EXPECT_EQ(glrReleaseKernelObject(shared, t.header), 1);
    EXPECT_EQ(t.header->useWord, 0x10000);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, 4, 6).empty());
    EXPECT_EQ(ksim::LiveKernelObjects(), 1u);
    const uint32_t id = static_cast<uint32_t>(t.identifier);
    glrFreeTempTextureMemory(t.address, t.mappedSize, t.port);
    // The last user is dropped on the driver's side, so the object ends without a release call
    // from this process.
    ksim::DropKernelObjectUser(id); // the driver drops the last user
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

// A refused release keeps the user counted, so the retry drops exactly one.
TEST_F(KernelObject, RefusedReleaseKeepsTheCountRight)
{
    TempTexture t;
    ASSERT_EQ(Make(64, &t), 1);
    glrAddKernelUser(t.header);
    ksim::FailCall(CallKind::Method, 4, 6, 1, kIOReturnError);
    EXPECT_EQ(glrReleaseKernelObject(shared, t.header), 0);
    // The user is still counted after the refusal. Were it lost, the retry would start from a
    // wrong count.
    EXPECT_EQ(t.header->useWord, 0x10000);
    EXPECT_EQ(glrReleaseKernelObject(shared, t.header), 1);
    // The log holds refused calls too, hence two entries, of which the second succeeded.
    const auto releases = ksim::CallsOf(CallKind::Method, 4, 6);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[1].scalarIn, std::vector<uint64_t>{t.identifier});
    EXPECT_EQ(releases[1].result, kIOReturnSuccess);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    glrFreeTempTextureMemory(t.address, t.mappedSize, t.port);
}

// Letting go of an object asks a refused release once more; a refusal that persists keeps the
// object and its user for a later try.
TEST_F(KernelObject, LetGoAsksARefusedReleaseOnceMore)
{
    // Each row gives the refusals, the release calls expected and the answer. One refusal is
    // covered by the second try; two use up both tries, so the answer is 0.
    const struct
    {
        unsigned refusals;
        size_t calls;
        int answer;
    } rows[] = {{0, 1, 1}, {1, 2, 1}, {2, 2, 0}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.refusals);
        ksim::ClearCalls();
        TempTexture t;
        ASSERT_EQ(Make(64, &t), 1);
        glrAddKernelUser(t.header);
        for (unsigned i = 0; i < r.refusals; ++i)
            ksim::FailCall(CallKind::Method, 4, 6, 1, kIOReturnError);
        EXPECT_EQ(glrLetGoKernelObject(shared, t.header), r.answer);
        // Counted before the later try below, which would add another call.
        EXPECT_EQ(ksim::CallsOf(CallKind::Method, 4, 6).size(), r.calls);
        if (r.answer == 0)
        {
            // The object and its user survived both refusals, so the same call can simply be made
            // again and now succeeds.
            EXPECT_EQ(t.header->useWord, 0x10000);
            EXPECT_EQ(glrLetGoKernelObject(shared, t.header), 1);
        }
        EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
        glrFreeTempTextureMemory(t.address, t.mappedSize, t.port);
    }
}

} // namespace
} // namespace gen6test
