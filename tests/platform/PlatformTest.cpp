// Tests of the platform stand-ins outside the driver: preferences, CF strings, Mach memory,
// atomic add, cache flush, kernel trace and the image library.
#include <sys/mman.h>

#include <thread>

#include "SimHelpers.h"
#include "platform/CoreFoundation.h"
#include "platform/GLImage.h"
#include "platform/Mach.h"
#include "platform/System.h"

namespace
{

class PlatformTest : public testing::Test
{
protected:
    void SetUp() override { ksim::Reset(); }
    void TearDown() override { ksim::Reset(); }
    // Reads key of domain as the plug-in does, releasing its strings.
    static std::pair<CFIndex, Boolean> Read(const char* domain, const char* key)
    {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
        CFStringRef d = CFStringCreateWithCString(nullptr, domain, kCFStringEncodingASCII);
        // 9 is neither of the two expected answers, so a lookup that never writes the flag is
        // caught.
        Boolean valid = 9;
        CFIndex v = CFPreferencesGetAppIntegerValue(k, d, &valid);
        // Both strings are released on each read, which the check for zero live objects at the end
        // of the preference test relies on.
        CFRelease(k);
        CFRelease(d);
        return {v, valid};
    }
};

TEST_F(PlatformTest, PreferenceLookupsReportWhetherTheValueIsValid)
{
    // Depth is set in two domains with different numbers, so a lookup that ignored the domain
    // would give a wrong value.
    ksim::SetPreference("com.korva.nova", "Depth", 24);
    ksim::SetPreference("com.korva.nova", "Negative", -7);
    ksim::SetPreference("com.other", "Depth", 16);
    // A string counts as valid only if all of it is a number: "42" reads as 42, while "12x" gives
    // 0 and invalid, not 12.
    ksim::SetPreferenceString("com.korva.nova", "Text", "42");
    ksim::SetPreferenceString("com.korva.nova", "Word", "fast");
    ksim::SetPreferenceString("com.korva.nova", "Trailing", "12x");
    struct Case
    {
        const char* domain;
        const char* key;
        CFIndex value;
        Boolean valid;
    } cases[] = {
        {"com.korva.nova", "Depth", 24, 1},  {"com.korva.nova", "Negative", -7, 1},
        {"com.other", "Depth", 16, 1},       {"com.korva.nova", "Text", 42, 1},
        {"com.korva.nova", "Word", 0, 0},    {"com.korva.nova", "Trailing", 0, 0},
        {"com.korva.nova", "Missing", 0, 0}, {"com.none", "Depth", 0, 0},
    };
    for (const Case& c : cases)
    {
        auto [value, valid] = Read(c.domain, c.key);
        EXPECT_EQ(value, c.value) << c.domain << " " << c.key;
        EXPECT_EQ(valid, c.valid) << c.domain << " " << c.key;
    }
    ksim::ClearPreference("com.korva.nova", "Depth");
    EXPECT_EQ(Read("com.korva.nova", "Depth").second, 0);
    // Nine reads made eighteen strings by now, and each must have been released exactly once.
    EXPECT_EQ(ksim::LiveCFObjects(), 0u);
    EXPECT_EQ(ksim::InvalidCFReleases(), 0u);
}

TEST_F(PlatformTest, CFStringsAreCountedAndBadReleasesNoted)
{
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingASCII), nullptr);
    // The last two bytes are outside ASCII, so this encoding refuses the text that UTF-8 accepts
    // on the next line. The live count of 1 afterwards shows that the refused calls left no object
    // behind.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xc3\xa9", kCFStringEncodingASCII), nullptr);
    CFStringRef s = CFStringCreateWithCString(nullptr, "caf\xc3\xa9", kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ksim::LiveCFObjects(), 1u);
    CFRelease(s);
    // The second release is deliberate: it must be noted as invalid while the live count stays at
    // 0.
    CFRelease(s);
    EXPECT_EQ(ksim::LiveCFObjects(), 0u);
    EXPECT_EQ(ksim::InvalidCFReleases(), 1u);
    // Starts as 1 so that the 0 expected below must have been written by the call.
    Boolean valid = 1;
    EXPECT_EQ(CFPreferencesGetAppIntegerValue(nullptr, nullptr, &valid), 0);
    EXPECT_EQ(valid, 0);
}

TEST_F(PlatformTest, NamedMemoryEntryMapsRoundedSharedMemory)
{
    // The size goes in and comes back: one byte is rounded up to a whole page of 4096.
    memory_object_size_t size = 1;
    mach_port_t port = 0;
    vm_prot_t perm = VM_PROT_READ | VM_PROT_WRITE | MAP_MEM_NAMED_CREATE;
    // The macro puts the cache mode into the permission word itself, so it must run before the
    // entry is made from that word.
    SET_MAP_MEM(MAP_MEM_WCOMB, perm);
    ASSERT_EQ(mach_make_memory_entry_64(mach_task_self(), &size, 0, perm, &port, 0), KERN_SUCCESS);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(ksim::MemoryEntryCacheMode(port), MAP_MEM_WCOMB);
    mach_vm_address_t a = 0, b = 0;
    ASSERT_EQ(mach_vm_map(mach_task_self(), &a, size, 0, VM_FLAGS_ANYWHERE, port, 0, false, VM_PROT_DEFAULT,
                          VM_PROT_DEFAULT, VM_INHERIT_NONE),
              KERN_SUCCESS);
    // A second mapping of the same entry, not a copy: the byte written through the first must be
    // seen through this one.
    ASSERT_EQ(mach_vm_map(mach_task_self(), &b, size, 0, VM_FLAGS_ANYWHERE, port, 0, false, VM_PROT_DEFAULT,
                          VM_PROT_DEFAULT, VM_INHERIT_NONE),
              KERN_SUCCESS);
    EXPECT_EQ(a % 4096, 0u);
    auto* pa = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
    auto* pb = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(b));
    EXPECT_EQ(pa[4095], 0);
    pa[10] = 0x42;
    EXPECT_EQ(pb[10], 0x42);
    EXPECT_EQ(ksim::LiveVmMappings(), 2u);
    // Destroying the port ends the entry but neither mapping; both are still written to or
    // released further down.
    EXPECT_EQ(mach_port_destroy(mach_task_self(), port), KERN_SUCCESS);
    EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
    pa[11] = 1; // the mapping outlives the entry
    EXPECT_EQ(mach_port_destroy(mach_task_self(), port), KERN_INVALID_NAME);
    EXPECT_EQ(mach_vm_deallocate(mach_task_self(), a + 4096, 4096), KERN_INVALID_ADDRESS);
    EXPECT_EQ(mach_vm_deallocate(mach_task_self(), a, 4096), KERN_SUCCESS);
    // A length of 1 still releases the whole page, as the count of 0 mappings shows.
    EXPECT_EQ(mach_vm_deallocate(mach_task_self(), b, 1), KERN_SUCCESS);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
}

TEST_F(PlatformTest, MachCallsRefuseWhatTheyCannotDo)
{
    memory_object_size_t size = 8192;
    mach_port_t port = 0;
    // Without the create flag the call is refused, although the size and protection are
    // acceptable.
    EXPECT_EQ(mach_make_memory_entry_64(mach_task_self(), &size, 0, VM_PROT_DEFAULT, &port, 0),
              KERN_INVALID_ARGUMENT);
    ASSERT_EQ(
        mach_make_memory_entry_64(mach_task_self(), &size, 0, VM_PROT_READ | MAP_MEM_NAMED_CREATE, &port, 0),
        KERN_SUCCESS);
    mach_vm_address_t a = 0;
    // The entry was made for reading only, while the default protection also asks for writing.
    EXPECT_EQ(mach_vm_map(mach_task_self(), &a, size, 0, VM_FLAGS_ANYWHERE, port, 0, false, VM_PROT_DEFAULT,
                          VM_PROT_DEFAULT, VM_INHERIT_NONE),
              KERN_PROTECTION_FAILURE);
    // 16384 bytes are asked of an entry that holds 8192.
    EXPECT_EQ(mach_vm_map(mach_task_self(), &a, size * 2, 0, VM_FLAGS_ANYWHERE, port, 0, false, VM_PROT_READ,
                          VM_PROT_READ, VM_INHERIT_NONE),
              KERN_INVALID_ARGUMENT);
    EXPECT_EQ(mach_vm_map(mach_task_self(), &a, size, 0, VM_FLAGS_ANYWHERE, port + 1, 0, false, VM_PROT_READ,
                          VM_PROT_READ, VM_INHERIT_NONE),
              KERN_INVALID_NAME);
    // The mapping that follows is valid in itself, so its error can come only from this switch.
    // The count starts here: 1 means the next mapping, whatever came before.
    ksim::FailMach(ksim::MachCall::VmMap, 1, KERN_NO_SPACE);
    EXPECT_EQ(mach_vm_map(mach_task_self(), &a, size, 0, VM_FLAGS_ANYWHERE, port, 0, false, VM_PROT_READ,
                          VM_PROT_READ, VM_INHERIT_NONE),
              KERN_NO_SPACE);
    // Alignment mask: a 64 KiB aligned mapping.
    ASSERT_EQ(mach_vm_map(mach_task_self(), &a, size, 0xFFFF, VM_FLAGS_ANYWHERE, port, 0, false, VM_PROT_READ,
                          VM_PROT_READ, VM_INHERIT_NONE),
              KERN_SUCCESS);
    // A mask of 0xFFFF demands that the low 16 address bits be clear, hence a multiple of 0x10000.
    EXPECT_EQ(a % 0x10000, 0u);
    EXPECT_EQ(mach_vm_deallocate(mach_task_self(), a, size), KERN_SUCCESS);
    EXPECT_EQ(mach_port_destroy(mach_task_self(), port), KERN_SUCCESS);
}

// The Mach switch fails one call once, or every call of its kind from the nth on; the log keeps
// every call in order, failed ones too.
TEST_F(PlatformTest, MachRefusalsOnceAndFromTheNthOn)
{
    // Makes one entry and destroys it at once if that worked. A failed call has no port to
    // destroy, so one run leaves either one or two calls in the log.
    const auto make = []
    {
        memory_object_size_t size = 4096;
        mach_port_t port = 0;
        const kern_return_t code =
            mach_make_memory_entry_64(mach_task_self(), &size, 0, VM_PROT_DEFAULT | MAP_MEM_NAMED_CREATE, &port, 0);
        if (code == KERN_SUCCESS)
        {
            EXPECT_EQ(mach_port_destroy(mach_task_self(), port), KERN_SUCCESS);
        }
        return code;
    };
    // Only calls of this kind are counted, so the port destroyed after the first make does not use
    // up the count. The second make fails and the third works again.
    ksim::FailMach(ksim::MachCall::MakeMemoryEntry, 2, KERN_RESOURCE_SHORTAGE);
    std::vector<kern_return_t> once;
    for (int i = 0; i < 4; ++i)
        once.push_back(make());
    EXPECT_EQ(once, (std::vector<kern_return_t>{KERN_SUCCESS, KERN_RESOURCE_SHORTAGE, KERN_SUCCESS, KERN_SUCCESS}));
    // Counting starts afresh: four entries were already asked for, yet the next two still succeed,
    // and refusals begin with the third.
    ksim::FailMachFrom(ksim::MachCall::MakeMemoryEntry, 3, KERN_NO_SPACE);
    std::vector<kern_return_t> from;
    for (int i = 0; i < 5; ++i)
        from.push_back(make());
    EXPECT_EQ(from,
              (std::vector<kern_return_t>{KERN_SUCCESS, KERN_SUCCESS, KERN_NO_SPACE, KERN_NO_SPACE, KERN_NO_SPACE}));
    EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
    using M = ksim::MachCall;
    // Each make, and a destroy after each make that worked.
    std::vector<M> expected;
    // The first round gives 4 makes and 3 destroys, the second 5 and 2, so the log must hold 14
    // calls in this order.
    for (kern_return_t code : once)
    {
        expected.push_back(M::MakeMemoryEntry);
        if (code == KERN_SUCCESS)
            expected.push_back(M::PortDestroy);
    }
    for (kern_return_t code : from)
    {
        expected.push_back(M::MakeMemoryEntry);
        if (code == KERN_SUCCESS)
            expected.push_back(M::PortDestroy);
    }
    EXPECT_EQ(ksim::MachCalls(), expected);
    ksim::Reset();
    EXPECT_TRUE(ksim::MachCalls().empty());
    EXPECT_EQ(make(), KERN_SUCCESS); // Reset ends the persistent refusal
}

TEST_F(PlatformTest, AtomicAddAnswersTheNewValue)
{
    volatile int32_t word = 0x10000;
    // The answer is the value after the addition, 0, not the 0x10000 that was there before.
    EXPECT_EQ(OSAtomicAdd32(-0x10000, &word), 0);
    EXPECT_EQ(OSAtomicAdd32(0x10000, &word), 0x10000);
    volatile int32_t top = INT32_MAX;
    // Overflow wraps round to the lowest value.
    EXPECT_EQ(OSAtomicAdd32(1, &top), INT32_MIN);
    volatile int32_t shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                    OSAtomicAdd32(1, &shared);
            });
    // All threads must end before the sum is read. Four times 10000 additions make 40000, and a
    // single lost update would leave less.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 40000);
}

TEST_F(PlatformTest, TraceCallsAndFlushesAreRecorded)
{
    EXPECT_EQ(kernel_trace_call(180, 0x06129060, 0, 0, 0, 0), 0);
    // Only the next trace call answers 5; the one after it succeeds again.
    ksim::FailTrace(1, 5);
    EXPECT_EQ(kernel_trace_call(180, 0x06129064, 7, 8, 9, 10), 5);
    EXPECT_EQ(kernel_trace_call(180, 0x06129064, 1, 2, 3, 4), 0);
    EXPECT_NE(kernel_trace_call(181, 1, 0, 0, 0, 0), 0);
    auto events = ksim::TraceEvents();
    // All four calls are recorded, including the one made to fail and the one refused for its
    // first argument.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].code, 0x06129064u);
    EXPECT_EQ(events[1].args[3], 10u);
    char buf[64];
    sys_dcache_flush(buf, sizeof buf);
    auto flushes = ksim::DcacheFlushes();
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].address, reinterpret_cast<uintptr_t>(buf));
    EXPECT_EQ(flushes[0].length, 64u);
}

TEST_F(PlatformTest, ImageProcessorEndsAreRecorded)
{
    GLGProcessorState state{{0, 0, 0}, &glg_processor_default_data};
    // Where pointers are 8 bytes the structure must be exactly 32 bytes; with other pointer sizes
    // the first condition already holds and the size is not checked.
    static_assert(sizeof(void*) != 8 || sizeof(GLGProcessorState) == 32);
    glgTerminateProcessor(&state);
    auto ended = ksim::TerminatedProcessors();
    ASSERT_EQ(ended.size(), 1u);
    // The record keeps the address of the state, so the end is matched to this very object.
    EXPECT_EQ(ended[0], &state);
}

} // namespace
