// Tests of the simulated driver's command submission: buffer header, rising stamps, the status
// page, the completion policies and waits, patch lists and fence slots.
#include <thread>

#include "SimHelpers.h"

using namespace ksimtest;

namespace
{

class SubmissionTest : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        shared = OpenShared();
        ctx = OpenContext(shared);
        Answer st = Method(shared, 8, {}, {}, 0, 8);
        ASSERT_EQ(st.result, kIOReturnSuccess);
        status = reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(st.U64(0) + 128));
        header = CurrentHeader();
    }
    uint8_t* CurrentHeader()
    {
        auto calls = ksim::CallsOf(ksim::CallKind::Method, 1, 16);
        uint64_t address;
        std::memcpy(&address, calls.back().structOut.data() + 8, 8);
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    }
    static uint32_t Word(const uint8_t* p, size_t at)
    {
        uint32_t v;
        std::memcpy(&v, p + at, 4);
        return v;
    }
    uint32_t Stamp() const { return Word(header, 56); }
    // Hands the current buffer over and takes the next.
    kern_return_t Submit()
    {
        kern_return_t r = Method(ctx, 16, {0}, {}, 0, 24).result;
        if (r == kIOReturnSuccess)
            header = CurrentHeader();
        return r;
    }
    kern_return_t Wait(io_connect_t c, uint32_t stamp)
    {
        return Method(c, c == shared ? 4 : 7, {stamp}, {}, 0, 0).result;
    }

    io_connect_t shared = 0, ctx = 0;
    volatile uint32_t* status = nullptr;
    uint8_t* header = nullptr;
};

TEST_F(SubmissionTest, BufferHeaderCarriesSizeAndStamp)
{
    EXPECT_EQ(Word(header, 48), 16384u);
    EXPECT_EQ(Stamp(), 1u);
    EXPECT_EQ(Word(header, 60), 0u);
    ksim::SetCommandBufferDwords(1024);
    ksim::SetCommandBufferFlags(2);
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    EXPECT_EQ(Word(header, 48), 1024u);
    EXPECT_EQ(header[52], 2);
    EXPECT_EQ(Stamp(), 2u);
    EXPECT_EQ(Method(ctx, 16, {1}, {}, 0, 24).result, kIOReturnBadArgument);
}

TEST_F(SubmissionTest, StampsRiseAcrossContextsAndBuffersAreKept)
{
    io_connect_t other = OpenContext(shared);
    std::memcpy(header + 64, "\x11\x22\x33\x44", 4);
    uint32_t first = Stamp();
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    uint32_t second = Stamp();
    EXPECT_EQ(second, first + 2); // the other context took stamp first + 1
    ASSERT_EQ(Method(other, 16, {0}, {}, 0, 24).result, kIOReturnSuccess);
    auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].connection, ctx);
    EXPECT_EQ(buffers[0].stamp, first);
    ASSERT_EQ(buffers[0].bytes.size(), 64u + 4 * 16384);
    EXPECT_EQ(Word(buffers[0].bytes.data(), 64), 0x44332211u);
    EXPECT_EQ(buffers[1].connection, other);
    EXPECT_EQ(buffers[1].stamp, first + 1);
    EXPECT_EQ(ksim::LastSubmittedStamp(), first + 1);
}

TEST_F(SubmissionTest, ImmediatePolicyCompletesAtHandOver)
{
    uint32_t s = Stamp();
    EXPECT_EQ(*status, 0u);
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    EXPECT_EQ(*status, s);
    EXPECT_EQ(ksim::CompletedStamp(), s);
    EXPECT_EQ(Wait(ctx, s), kIOReturnSuccess);
}

// The hand-over hook sees each buffer handed over, as it was handed over, before it completes and
// outside the driver's lock (it can read the driver's state); an empty hook and Reset remove it.
TEST_F(SubmissionTest, HandOverHookSeesEachBufferBeforeItCompletes)
{
    struct Seen
    {
        uint32_t stamp, completed, firstCommand;
        io_connect_t connection;
        size_t submitted;
    };
    std::vector<Seen> seen;
    ksim::SetHandOverHook(
        [&](const ksim::SubmittedBuffer& b)
        {
            seen.push_back({b.stamp, ksim::CompletedStamp(), Word(b.bytes.data(), 64), b.connection,
                            ksim::SubmittedBuffers().size()});
        });
    const uint32_t first = Stamp();
    std::memcpy(header + 64, "\x11\x22\x33\x44", 4);
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    const uint32_t second = Stamp();
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].stamp, first);
    EXPECT_EQ(seen[0].firstCommand, 0x44332211u);
    EXPECT_EQ(seen[0].connection, ctx);
    EXPECT_EQ(seen[0].submitted, 1u); // already in the log
    EXPECT_EQ(seen[1].stamp, second);
    for (const Seen& s : seen)
        EXPECT_LT(s.completed, s.stamp) << "completed before the hook";
    EXPECT_EQ(ksim::CompletedStamp(), second);

    ksim::SetHandOverHook(nullptr);
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    EXPECT_EQ(seen.size(), 2u);

    ksim::SetHandOverHook([&](const ksim::SubmittedBuffer& b) { seen.push_back({b.stamp, 0, 0, 0, 0}); });
    SimTest::SetUp(); // a Reset and a new accelerator
    shared = OpenShared();
    ctx = OpenContext(shared);
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    EXPECT_EQ(seen.size(), 2u) << "the hook outlived Reset";
}

TEST_F(SubmissionTest, StatusPageHoldsTheCompletedStampAtByte128)
{
    ksim::SetCompletedStamp(0xFFFFFFF0u);
    EXPECT_EQ(*status, 0xFFFFFFF0u);
    EXPECT_EQ(ksim::StatusPageAddress() + 128, reinterpret_cast<uintptr_t>(status));
}

TEST_F(SubmissionTest, LaggedPolicyTrailsAndAWaitCatchesUp)
{
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 2);
    uint32_t stamps[4];
    for (uint32_t& s : stamps)
    {
        s = Stamp();
        ASSERT_EQ(Submit(), kIOReturnSuccess);
    }
    EXPECT_EQ(ksim::CompletedStamp(), stamps[1]);
    EXPECT_EQ(Wait(shared, stamps[2]), kIOReturnSuccess);
    EXPECT_EQ(ksim::CompletedStamp(), stamps[2]);
    // A wait on an older stamp leaves the completed stamp where it is.
    EXPECT_EQ(Wait(ctx, stamps[0]), kIOReturnSuccess);
    EXPECT_EQ(ksim::CompletedStamp(), stamps[2]);
    EXPECT_EQ(Method(ctx, 6, {}, {}, 0, 0).result, kIOReturnSuccess); // finish
    EXPECT_EQ(ksim::CompletedStamp(), stamps[3]);
}

TEST_F(SubmissionTest, BusyPolicyHoldsWorkUntilReleased)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    uint32_t s = Stamp();
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    EXPECT_EQ(ksim::CompletedStamp(), 0u);
    EXPECT_EQ(Wait(ctx, s), kIOReturnTimeout);
    EXPECT_EQ(Method(ctx, 6, {}, {}, 0, 0).result, kIOReturnTimeout);
    // A waiter blocks until another thread completes the work.
    ksim::SetBusyWaitTimeoutMs(10000);
    std::thread gpu(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ksim::CompleteAll();
        });
    EXPECT_EQ(Wait(shared, s), kIOReturnSuccess);
    gpu.join();
    EXPECT_EQ(ksim::CompletedStamp(), s);
}

TEST_F(SubmissionTest, WaitOnABufferNotHandedOverDoesNotComplete)
{
    EXPECT_EQ(Wait(ctx, Stamp()), kIOReturnTimeout);
    EXPECT_EQ(ksim::CompletedStamp(), 0u);
}

TEST_F(SubmissionTest, StampsWrapAround)
{
    ksim::SetCompletedStamp(0xFFFFFFFDu);
    ksim::SetNextStamp(0xFFFFFFFEu);
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 1);
    ctx = OpenContext(shared);
    header = CurrentHeader();
    uint32_t stamps[3];
    for (uint32_t& st : stamps)
    {
        st = Stamp();
        ASSERT_EQ(Submit(), kIOReturnSuccess);
    }
    EXPECT_EQ(stamps[0], 0xFFFFFFFEu);
    EXPECT_EQ(stamps[1], 0xFFFFFFFFu);
    EXPECT_EQ(stamps[2], 0u);
    EXPECT_EQ(ksim::CompletedStamp(), 0xFFFFFFFFu); // one behind the last handed over
    EXPECT_EQ(Wait(ctx, stamps[2]), kIOReturnSuccess);
    EXPECT_EQ(ksim::CompletedStamp(), 0u);
    EXPECT_EQ(Wait(ctx, 1), kIOReturnTimeout); // the buffer still lent
}

// Writes a patch entry at a patch cursor.
uint8_t* PutEntry(uint8_t* cursor, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
    {
        std::memcpy(cursor, &w, 4);
        cursor += 4;
    }
    return cursor;
}

TEST_F(SubmissionTest, PatchListOfABufferSpansSegmentsAndFillsFenceSlots)
{
    mach_vm_address_t fences = 0;
    mach_vm_size_t fenceSize = 0;
    ASSERT_EQ(IOConnectMapMemory(ctx, 4, mach_task_self(), &fences, &fenceSize, kIOMapAnywhere),
              kIOReturnSuccess);
    auto* slots = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(fences));
    slots[4 * 3 + 1] = 1; // slot 3 pending

    auto segmentOf = [](const ksim::Call& c)
    {
        uint64_t a;
        std::memcpy(&a, c.structOut.data() + 4, 8);
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
    };
    uint8_t* seg = segmentOf(ksim::CallsOf(ksim::CallKind::Method, 1, 17).back());
    EXPECT_EQ(Word(seg, 48) * 4, 4096u * 4);
    uint8_t* cur = PutEntry(seg + 64, {0, 3, 0});
    cur = PutEntry(cur, {0x2A000000, 4, 9, 3});
    uint32_t used = static_cast<uint32_t>((cur - seg - 64) / 4);
    std::memcpy(seg + 56, &used, 4);
    Answer next = Method(ctx, 17, {1}, {}, 0, 12);
    ASSERT_EQ(next.result, kIOReturnSuccess);
    uint8_t* seg2 = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(next.U64(4)));
    EXPECT_EQ(Word(seg2, 56), 0u);
    PutEntry(PutEntry(seg2 + 64, {0x05000000, 5, 20, 7, 16}), {0x02000000, 0, 30});
    uint32_t stamp = Stamp();
    ASSERT_EQ(Submit(), kIOReturnSuccess);

    auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].patchList, (std::vector<uint32_t>{0, 3, 0, 0x2A000000, 4, 9, 3, 0x05000000, 5, 20, 7,
                                                           16, 0x02000000, 0, 30}));
    EXPECT_EQ(buffers[0].endType, 2u);
    EXPECT_EQ(slots[4 * 3], stamp);
    EXPECT_EQ(slots[4 * 3 + 1], 0u);
    auto handed = ksim::HandedOverSegments();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].entries.size(), used);
    // 0 names only the first segment; 1 needs one.
    EXPECT_EQ(Method(ctx, 17, {0}, {}, 0, 12).result, kIOReturnBadArgument);
    EXPECT_EQ(Method(ctx, 17, {2}, {}, 0, 12).result, kIOReturnBadArgument);
}

// The pipe-control info of a buffer reaches memory when the buffer completes, not before.
TEST_F(SubmissionTest, PipeControlWriteLandsWhenTheBufferCompletes)
{
    void* tagPage = std::aligned_alloc(4096, 4096);
    std::memset(tagPage, 0, 4096);
    uint64_t address = reinterpret_cast<uintptr_t>(tagPage);
    std::vector<uint8_t> in(16, 0);
    std::memcpy(&in[0], &address, 8);
    in[9] = 0x10; // 4096 bytes
    Answer page = Method(ctx, 19, {}, in, 0, 16);
    ASSERT_EQ(page.result, kIOReturnSuccess);
    EXPECT_EQ(ksim::HostAddressOfGpu(page.U64(8) + 16), static_cast<uint8_t*>(tagPage) + 16);

    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    uint64_t a;
    std::memcpy(&a, ksim::CallsOf(ksim::CallKind::Method, 1, 17).back().structOut.data() + 4, 8);
    auto* seg = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
    uint32_t gpu = static_cast<uint32_t>(page.U64(8) + 16);
    PutEntry(PutEntry(seg + 64, {0x2B000000, 6, 4, gpu, 0x89ABCDEF, 0x01234567}), {0x01000000, 0, 5});
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    auto* slot = reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(tagPage) + 16);
    EXPECT_EQ(*slot, 0u);
    ksim::CompleteAll();
    EXPECT_EQ(*slot, 0x0123456789ABCDEFull);
    EXPECT_EQ(Method(ctx, 20, {}, Bytes<uint64_t>({page.U64(0)}), 0, 0).result, kIOReturnSuccess);
    std::free(tagPage);
}

// A read of GPU memory copies what the host address behind it holds, up to the end of its mapping.
TEST_F(SubmissionTest, GpuMemoryReadsStopWhereTheMappingEnds)
{
    void* memory = std::aligned_alloc(4096, 4096);
    for (uint32_t i = 0; i < 4096; ++i)
        static_cast<uint8_t*>(memory)[i] = static_cast<uint8_t>(i * 7 + 1);
    uint64_t address = reinterpret_cast<uintptr_t>(memory);
    std::vector<uint8_t> in(16, 0);
    std::memcpy(&in[0], &address, 8);
    in[9] = 0x10; // 4096 bytes
    Answer page = Method(ctx, 19, {}, in, 0, 16);
    ASSERT_EQ(page.result, kIOReturnSuccess);
    const uint64_t gpu = page.U64(8);
    const uint8_t* host = static_cast<const uint8_t*>(memory);
    struct Case
    {
        uint64_t at;
        size_t asked, got;
    };
    for (const Case& c : {Case{8, 16, 16}, Case{0, 4096, 4096}, Case{4080, 64, 16}, Case{4096, 16, 0}})
    {
        const std::vector<uint8_t> bytes = ksim::ReadGpuMemory(gpu + c.at, c.asked);
        ASSERT_EQ(bytes.size(), c.got) << c.at;
        EXPECT_EQ(std::vector<uint8_t>(host + c.at, host + c.at + c.got), bytes) << c.at;
    }
    EXPECT_TRUE(ksim::ReadGpuMemory(gpu - 1, 16).empty()); // the unused page before the range
    EXPECT_EQ(Method(ctx, 20, {}, Bytes<uint64_t>({page.U64(0)}), 0, 0).result, kIOReturnSuccess);
    EXPECT_TRUE(ksim::ReadGpuMemory(gpu, 16).empty()); // the page is gone
    std::free(memory);
}

TEST_F(SubmissionTest, FenceEntryOutsideTheSlotAreaIsIgnored)
{
    mach_vm_address_t fences = 0;
    mach_vm_size_t fenceSize = 0;
    ASSERT_EQ(IOConnectMapMemory(ctx, 4, mach_task_self(), &fences, &fenceSize, kIOMapAnywhere),
              kIOReturnSuccess);
    auto calls = ksim::CallsOf(ksim::CallKind::Method, 1, 17);
    uint64_t a;
    std::memcpy(&a, calls.back().structOut.data() + 4, 8);
    auto* seg = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
    PutEntry(PutEntry(seg + 64, {0x2A000000, 4, 1, static_cast<uint32_t>(fenceSize / 16)}),
             {0x01000000, 0, 2});
    EXPECT_EQ(Submit(), kIOReturnSuccess); // ASan checks that nothing was written past the area
}

} // namespace

namespace ksimtest
{
namespace
{

// Kernel objects named by a handed-over buffer: copies made, stamps set, buffer users taken off
// when the buffer completes.
TEST_F(SimTest, HandedOverBufferActsOnTheObjectsItNames)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    io_connect_t shared = OpenShared();
    io_connect_t context = OpenContext(shared);
    auto make = [&](uint32_t bytes)
    {
        std::vector<uint8_t> d(108, 0);
        const uint32_t kind = 8;
        std::memcpy(&d[0], &kind, 4);
        std::memcpy(&d[40], &bytes, 4);
        Answer a = Method(shared, 5, {}, d, 0, 20);
        EXPECT_EQ(a.result, kIOReturnSuccess);
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.U64(12)));
    };
    uint8_t* from = make(4096);
    uint8_t* to = make(4096);
    uint32_t fromId, toId;
    std::memcpy(&fromId, from, 4);
    std::memcpy(&toId, to, 4);
    // The buffer holds one user on `to` (a surface group names it) and one on each object the copy
    // names; the plug-in holds one on each.
    for (uint8_t* h : {from, from, to, to, to})
        __atomic_add_fetch(reinterpret_cast<int32_t*>(h + 16), 0x10000, __ATOMIC_SEQ_CST);

    // Fill the source through the object's memory: the copy entry moves 16 bytes at offsets 8 -> 32.
    Answer seg = Method(context, 17, {1}, {}, 0, 12);
    ASSERT_EQ(seg.result, kIOReturnSuccess);
    auto* segment = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(seg.U64(4)));
    const std::vector<uint32_t> entries = {0,      3, 0,  0x25000000, 8, 1, toId,           32,
                                           fromId, 8, 16, 0x36000000, 8, 2, (1u << 16) | 1, 3,
                                           toId,   0, 0,  0x01000000, 0, 3};
    std::memcpy(segment + 16, entries.data(), entries.size() * 4);
    void* fromMemory = nullptr;
    for (const auto& o : ksim::KernelObjects())
        if (o.identifier == fromId)
            fromMemory = ksim::HostAddressOfGpu(o.gpuAddress);
    ASSERT_NE(fromMemory, nullptr);
    std::memset(static_cast<uint8_t*>(fromMemory) + 8, 0x3C, 16);

    ASSERT_EQ(Method(context, 16, {0}, {}, 0, 24).result, kIOReturnSuccess);
    const uint32_t stamp = ksim::LastSubmittedStamp();
    uint32_t toStamp;
    std::memcpy(&toStamp, to + 12, 4);
    EXPECT_EQ(toStamp, stamp);
    void* toMemory = nullptr;
    for (const auto& o : ksim::KernelObjects())
        if (o.identifier == toId)
            toMemory = ksim::HostAddressOfGpu(o.gpuAddress);
    ASSERT_NE(toMemory, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(toMemory)[32 + i], 0x3C) << i;

    int32_t use;
    std::memcpy(&use, to + 16, 4);
    EXPECT_EQ(use, 0x30000);
    std::memcpy(&use, from + 16, 4);
    EXPECT_EQ(use, 0x20000);
    ksim::CompleteAll();
    std::memcpy(&use, to + 16, 4);
    EXPECT_EQ(use, 0x10000);
    std::memcpy(&use, from + 16, 4);
    EXPECT_EQ(use, 0x10000);
    EXPECT_EQ(ksim::LiveKernelObjects(), 2u);
}

} // namespace
} // namespace ksimtest

namespace
{

// A vertex-data area left behind is handed out again once the GPU has passed the last buffer handed
// over while it was current, never the area just left and never before: GPU memory stays where it was.
TEST_F(SubmissionTest, VertexAreaIsHandedOutAgainOnceTheGpuHasPassedIt)
{
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 2);
    auto nextArea = [&]
    {
        Answer a = Method(ctx, 13, {}, {}, 0, 12);
        EXPECT_EQ(a.result, kIOReturnSuccess);
        return a.U64(4);
    };
    const uint64_t gpuBefore = ksim::GpuMemoryInUse();
    const uint64_t first = nextArea();
    EXPECT_EQ(ksim::GpuMemoryInUse(), gpuBefore + 65536); // the default area size
    const uint32_t firstStamp = Stamp();
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    const uint64_t second = nextArea(); // the first is retired at a stamp not yet complete
    ASSERT_EQ(Submit(), kIOReturnSuccess);
    const uint64_t third = nextArea();
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    ASSERT_EQ(Wait(ctx, firstStamp), kIOReturnSuccess);
    const uint64_t gpuInUse = ksim::GpuMemoryInUse();
    EXPECT_EQ(nextArea(), first);
    EXPECT_EQ(ksim::GpuMemoryInUse(), gpuInUse);
    // The second was retired at a stamp the GPU has not passed, the third is the one just left.
    const uint64_t fifth = nextArea();
    EXPECT_NE(fifth, second);
    EXPECT_NE(fifth, third);
    EXPECT_EQ(ksim::GpuMemoryInUse(), gpuInUse + 65536);
}

} // namespace
