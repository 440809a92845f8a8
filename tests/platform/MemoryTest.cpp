// Tests of the simulated driver's memory: mapped pages, fence-slot growth, vertex-data areas,
// GPU pages and addresses, kernel objects.
#include <algorithm>
#include <set>

#include "SimHelpers.h"
#include "kstd/AddressSanitizer.h"

using namespace ksimtest;

namespace
{

class MemoryTest : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        shared = OpenShared();
        ctx = OpenContext(shared);
    }
    kern_return_t Map(uint32_t type, mach_vm_address_t& address, mach_vm_size_t& size)
    {
        return IOConnectMapMemory(ctx, type, mach_task_self(), &address, &size, kIOMapAnywhere);
    }
    Answer CreateObject(uint32_t kind, uint32_t bytes, uint64_t address)
    {
        std::vector<uint8_t> d(108, 0);
        std::memcpy(&d[0], &kind, 4);
        d[4] = 1, d[5] = 1, d[7] = 1;
        std::memcpy(&d[40], &bytes, 4);
        std::memcpy(&d[48], &address, 8);
        std::memcpy(&d[56], &address, 8);
        return Method(shared, 5, {}, d, 0, 20);
    }
    io_connect_t shared = 0, ctx = 0;
};

TEST_F(MemoryTest, SecondFenceMappingIsTwiceAsLargeWithTheOldSlotsFirst)
{
    mach_vm_address_t a1 = 0, a2 = 0;
    mach_vm_size_t s1 = 0, s2 = 0;
    ASSERT_EQ(Map(4, a1, s1), kIOReturnSuccess);
    EXPECT_EQ(s1, 4096u);
    auto* old = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(a1));
    old[0] = 77;
    old[s1 / 4 - 1] = 88;
    ASSERT_EQ(Map(4, a2, s2), kIOReturnSuccess);
    EXPECT_EQ(s2, 2 * s1);
    auto* grown = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(a2));
    EXPECT_EQ(grown[0], 77u);
    EXPECT_EQ(grown[s1 / 4 - 1], 88u);
    EXPECT_EQ(grown[s1 / 4], 0u);
    grown[1] = 5; // both mappings stay one memory
    EXPECT_EQ(old[1], 5u);
    EXPECT_EQ(ksim::Mappings().size(), 2u);
}

TEST_F(MemoryTest, MapMemoryChecksItsArguments)
{
    mach_vm_address_t a = 0;
    mach_vm_size_t s = 0;
    EXPECT_EQ(Map(5, a, s), kIOReturnBadArgument);
    EXPECT_EQ(IOConnectMapMemory(ctx, 3, mach_task_self(), &a, &s, 0), kIOReturnBadArgument);
    EXPECT_EQ(IOConnectMapMemory(shared, 3, mach_task_self(), &a, &s, kIOMapAnywhere), kIOReturnBadArgument);
    EXPECT_EQ(IOConnectMapMemory(ctx, 3, mach_task_self(), nullptr, &s, kIOMapAnywhere),
              kIOReturnBadArgument);
}

TEST_F(MemoryTest, VertexAreasNameTheirHandleInTheControlPage)
{
    mach_vm_address_t control = 0;
    mach_vm_size_t size = 0;
    ASSERT_EQ(Map(3, control, size), kIOReturnSuccess);
    auto* page = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(control));
    ksim::SetVertexAreaBytes(64 + 1000);
    Answer first = Method(ctx, 13, {}, {}, 0, 12);
    ASSERT_EQ(first.result, kIOReturnSuccess);
    EXPECT_EQ(first.U32(0), 1064u);
    uint32_t handle1 = page[9];
    Answer second = Method(ctx, 13, {}, {}, 0, 12);
    EXPECT_NE(page[9], handle1);
    EXPECT_NE(first.U64(4), second.U64(4));
    EXPECT_NE(ksim::GpuAddressOf(reinterpret_cast<void*>(static_cast<uintptr_t>(first.U64(4)))), 0u);
    // The area is writable host memory.
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(second.U64(4))), 0x5A, 1064);
}

TEST_F(MemoryTest, GpuPagesHaveDistinctNonZeroAddressesBelow4GiB)
{
    std::vector<void*> memory;
    std::set<uint64_t> gpu, handles;
    for (int i = 0; i < 8; ++i)
    {
        void* p = std::aligned_alloc(4096, 8192);
        memory.push_back(p);
        uint64_t address = reinterpret_cast<uintptr_t>(p);
        std::vector<uint8_t> in(16, 0);
        std::memcpy(&in[0], &address, 8);
        uint32_t size = 8192;
        std::memcpy(&in[8], &size, 4);
        Answer a = Method(ctx, 19, {}, in, 0, 16);
        ASSERT_EQ(a.result, kIOReturnSuccess);
        EXPECT_NE(a.U64(8), 0u);
        EXPECT_LT(a.U64(8) + 8192, 1ull << 32);
        gpu.insert(a.U64(8));
        handles.insert(a.U64(0));
        EXPECT_EQ(ksim::GpuAddressOf(static_cast<uint8_t*>(p) + 100), a.U64(8) + 100);
    }
    EXPECT_EQ(gpu.size(), 8u);
    EXPECT_EQ(handles.size(), 8u);
    EXPECT_EQ(ksim::GpuPages().size(), 8u);
    uint64_t h = *handles.begin();
    EXPECT_EQ(Method(ctx, 20, {}, Bytes<uint64_t>({h}), 0, 0).result, kIOReturnSuccess);
    EXPECT_EQ(Method(ctx, 20, {}, Bytes<uint64_t>({h}), 0, 0).result, kIOReturnBadArgument);
    EXPECT_EQ(ksim::GpuPages().size(), 7u);
    IOServiceClose(ctx);
    EXPECT_EQ(ksim::GpuPages().size(), 0u);
    for (void* p : memory)
        std::free(p);
}

// A close the driver answers with an error still closes: the client's port is gone, and with it
// the connection and what it held.
TEST_F(MemoryTest, RefusedCloseStillClosesTheConnection)
{
    void* p = std::aligned_alloc(4096, 4096);
    uint64_t address = reinterpret_cast<uintptr_t>(p);
    std::vector<uint8_t> in(16, 0);
    std::memcpy(&in[0], &address, 8);
    const uint32_t size = 4096;
    std::memcpy(&in[8], &size, 4);
    ASSERT_EQ(Method(ctx, 19, {}, in, 0, 16).result, kIOReturnSuccess);
    ASSERT_EQ(ksim::GpuPages().size(), 1u);
    const size_t open = ksim::OpenConnectionCount();
    ksim::FailCall(ksim::CallKind::Close, ksim::kConnectionContext, 0, 1, kIOReturnError);
    EXPECT_EQ(IOServiceClose(ctx), kIOReturnError);
    EXPECT_EQ(ksim::OpenConnectionCount(), open - 1);
    EXPECT_EQ(ksim::ConnectionType(ctx), ksim::kAnyType);
    EXPECT_EQ(ksim::GpuPages().size(), 0u);
    EXPECT_EQ(Method(ctx, 16, {0}, {}, 0, 24).result, kIOReturnNotOpen);
    EXPECT_EQ(IOServiceClose(ctx), kIOReturnNotOpen);
    std::free(p);
}

TEST_F(MemoryTest, GpuPageNeedsAlignedNonEmptyMemory)
{
    auto in = [](uint64_t address, uint32_t size)
    {
        std::vector<uint8_t> v(16, 0);
        std::memcpy(&v[0], &address, 8);
        std::memcpy(&v[8], &size, 4);
        return v;
    };
    EXPECT_EQ(Method(ctx, 19, {}, in(0, 4096), 0, 16).result, kIOReturnBadArgument);
    EXPECT_EQ(Method(ctx, 19, {}, in(0x10010, 4096), 0, 16).result, kIOReturnBadArgument);
    EXPECT_EQ(Method(ctx, 19, {}, in(0x10000, 0), 0, 16).result, kIOReturnBadArgument);
}

TEST_F(MemoryTest, KernelObjectOverProcessMemoryHasAKernelSharedHeader)
{
    void* memory = std::aligned_alloc(4096, 4096);
    Answer a = CreateObject(6, 4096, reinterpret_cast<uintptr_t>(memory));
    ASSERT_EQ(a.result, kIOReturnSuccess);
    auto* header = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.U64(12)));
    uint32_t id;
    std::memcpy(&id, header, 4);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(header[22], 6);
    EXPECT_EQ(ksim::KernelObjectHeader(id), header);
    auto objects = ksim::KernelObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].kind, 6u);
    EXPECT_EQ(objects[0].descriptor.size(), 108u);
    EXPECT_NE(objects[0].gpuAddress, 0u);
    EXPECT_EQ(ksim::GpuAddressOf(memory), objects[0].gpuAddress);
    EXPECT_EQ(Method(shared, 7, {}, Bytes<uint32_t>({id, 0, 0, 0, 0, 0}), 0, 0).result, kIOReturnSuccess);
    EXPECT_EQ(ksim::LiveKernelObjects(), 1u);
    EXPECT_EQ(Method(shared, 6, {id}, {}, 0, 0).result, kIOReturnSuccess);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    EXPECT_EQ(ksim::GpuAddressOf(memory), 0u);
    EXPECT_EQ(Method(shared, 6, {id}, {}, 0, 0).result, kIOReturnBadArgument);
    EXPECT_EQ(Method(shared, 7, {}, Bytes<uint32_t>({id, 0, 0, 0, 0, 0}), 0, 0).result, kIOReturnBadArgument);
    std::free(memory);
}

TEST_F(MemoryTest, SurfaceObjectGivesADriverSurfaceRecordWithRoomForItsData)
{
    Answer a = CreateObject(8, 128 * 32 + 72, 0);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    auto* record = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.U64(4)));
    ASSERT_NE(record, nullptr);
    // The plug-in places the data at the first 64-byte boundary at or after record + 3372.
    uintptr_t data = (reinterpret_cast<uintptr_t>(record) + 3372 + 63) & ~uintptr_t(63);
    std::memset(reinterpret_cast<void*>(data), 0, 128 * 32 + 72);
    std::memset(record, 0, 3372);
}

// Driver memory is zeroed and page-aligned, as the kernel hands out pages, in whole pages; under the
// address sanitizer the bytes just before and just after it cannot be touched, so that a read or
// write past an object's memory is reported.
TEST_F(MemoryTest, DriverMemoryIsZeroedWholePagesWithNothingAddressableAroundIt)
{
    for (uint32_t bytes : {1u, 4096u - 0xD24, (1u << 20) + 100})
    {
        Answer a = CreateObject(8, bytes, 0);
        ASSERT_EQ(a.result, kIOReturnSuccess) << bytes;
        auto* record = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.U64(4)));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(record) % 4096, 0u) << bytes;
        const size_t size = (0xD24 + bytes + 4095) & ~size_t(4095);
        EXPECT_EQ(std::count(record, record + size, uint8_t(0)), ptrdiff_t(size)) << bytes;
#ifdef KORVA_ASAN
        EXPECT_EQ(__asan_region_is_poisoned(record, size), nullptr) << bytes;
        EXPECT_TRUE(__asan_address_is_poisoned(record + size)) << bytes;
        EXPECT_TRUE(__asan_address_is_poisoned(record - 1)) << bytes;
#endif
    }
}

TEST_F(MemoryTest, DriverEndsAnObjectWhenItDropsTheLastUser)
{
    Answer a = CreateObject(8, 65536, 0);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    auto* use = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(a.U64(12) + 16));
    *use += 0x20000; // the plug-in's user and one command buffer's
    uint32_t id = ksim::KernelObjects()[0].identifier;
    ksim::DropKernelObjectUser(id);
    EXPECT_EQ(*use, 0x10000);
    EXPECT_EQ(ksim::LiveKernelObjects(), 1u);
    *use -= 0x10000; // the plug-in drops its user while the buffer still holds one
    EXPECT_EQ(*use, 0);
    *use += 0x10000;
    ksim::DropKernelObjectUser(id);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    EXPECT_EQ(ksim::KernelObjectHeader(id), nullptr);
}

// Kinds 1 and 2 name a drawable or an IOSurface plane by the identifier at 0x28 and get memory of its
// size; kind 9 maps the client range at 0x38 (length at 0x30) and kind 6 the range from its base at 0x38,
// with the data address at 0x30 inside it; kind 8 answers a layout block with room for the object bytes.
TEST_F(MemoryTest, KernelObjectKindsNameTheirMemory)
{
    auto describe = [](uint32_t kind, uint32_t w28, uint32_t w2C, uint64_t w30, uint64_t w38) {
        std::vector<uint8_t> d(108, 0);
        std::memcpy(&d[0], &kind, 4);
        std::memcpy(&d[0x28], &w28, 4);
        std::memcpy(&d[0x2C], &w2C, 4);
        std::memcpy(&d[0x30], &w30, 8);
        std::memcpy(&d[0x38], &w38, 8);
        return d;
    };
    ksim::SurfaceConfig drawable;
    drawable.width = 64;
    drawable.height = 32;
    ksim::SetSurface(0x55, drawable);
    ksim::CreateIOSurface({0x66, {{4, 16, 8}, {16, 8, 8}}});

    Answer a = Method(shared, 5, {}, describe(1, 0x55, 0x402, 0, 0), 0, 20);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_EQ(a.U32(0), 64u * 32 * 4);
    EXPECT_EQ(a.U64(4), 0u) << "no layout block";
    EXPECT_EQ(Method(shared, 5, {}, describe(1, 0x56, 0x402, 0, 0), 0, 20).result, kIOReturnBadArgument);

    a = Method(shared, 5, {}, describe(2, 0x66, 1, 0, 0), 0, 20);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_EQ(a.U32(0), 16u * 8 * 8);
    EXPECT_EQ(Method(shared, 5, {}, describe(2, 0x66, 2, 0, 0), 0, 20).result, kIOReturnBadArgument);
    EXPECT_EQ(Method(shared, 5, {}, describe(2, 0x67, 0, 0, 0), 0, 20).result, kIOReturnBadArgument);

    alignas(64) static uint8_t client[16384];
    const uint64_t base = reinterpret_cast<uintptr_t>(client);
    a = Method(shared, 5, {}, describe(9, 0, 0, 4096, base + 64), 0, 20);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_NE(ksim::GpuAddressOf(client + 64), 0u);
    EXPECT_NE(ksim::GpuAddressOf(client + 64 + 4095), 0u);
    EXPECT_EQ(Method(shared, 5, {}, describe(9, 0, 0, 0, base), 0, 20).result, kIOReturnBadArgument);
    EXPECT_EQ(Method(shared, 5, {}, describe(9, 0, 0, 64, 0), 0, 20).result, kIOReturnBadArgument);

    // Kind 6: the data address must lie inside [base, base + length).
    EXPECT_EQ(Method(shared, 5, {}, describe(6, 4096, 0, base + 12288, base + 8192), 0, 20).result,
              kIOReturnBadArgument);
    a = Method(shared, 5, {}, describe(6, 4096, 0, base + 8192 + 32, base + 8192), 0, 20);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_EQ(ksim::GpuAddressOf(client + 8192), ksim::KernelObjects().back().gpuAddress);

    a = Method(shared, 5, {}, describe(8, 1000, 0, 0, 0), 0, 20);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_EQ(a.U32(0), 1000u);
    uint8_t* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.U64(4)));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 0xD24 + 1000); // ASan: the whole block and the object bytes are there
}

TEST_F(MemoryTest, KernelObjectDescriptorIsChecked)
{
    EXPECT_EQ(CreateObject(6, 0, 0x10000).result, kIOReturnBadArgument);
    EXPECT_EQ(CreateObject(6, 4096, 0).result, kIOReturnBadArgument);
    EXPECT_EQ(CreateObject(3, 4096, 0x10000).result, kIOReturnBadArgument);
    EXPECT_EQ(CreateObject(8, 0x7FFFFFFF, 0).result, kIOReturnNoMemory);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

TEST_F(MemoryTest, StatisticsPageAndRegisterCounters)
{
    Answer a = Method(shared, 9, {}, {}, 0, 8);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_EQ(a.U64(0), ksim::StatisticsPageAddress());
    EXPECT_EQ(Method(shared, 10, {}, Bytes<uint32_t>({2}), 0, 4).result, kIOReturnSuccess);
    ksim::SetRegisterCounter(5, 1234);
    Answer r = Method(ctx, 28, {}, Bytes<uint32_t>({0, 0, 0, 5, 0, 0}), 0, 16);
    ASSERT_EQ(r.result, kIOReturnSuccess);
    EXPECT_EQ(r.U64(8), 1234u);
}

} // namespace

namespace
{

// GPU addresses given back are taken again once the 4 GiB space is spent: 256 MiB objects made and
// released twenty times over are all made, below 4 GiB, while a live one keeps its own address.
TEST_F(MemoryTest, GpuAddressesGivenBackAreReusedOnceTheSpaceIsSpent)
{
    static uint8_t base[64];
    const uint32_t bytes = 256u << 20;
    Answer kept = CreateObject(6, bytes, reinterpret_cast<uintptr_t>(base));
    ASSERT_EQ(kept.result, kIOReturnSuccess);
    const uint64_t keptGpu = ksim::KernelObjects().back().gpuAddress;
    for (int i = 0; i < 20; ++i)
    {
        Answer a = CreateObject(6, bytes, reinterpret_cast<uintptr_t>(base));
        ASSERT_EQ(a.result, kIOReturnSuccess) << "object " << i;
        const ksim::KernelObject made = ksim::KernelObjects().back();
        EXPECT_LT(made.gpuAddress + bytes, 1ull << 32);
        EXPECT_TRUE(made.gpuAddress + bytes <= keptGpu || made.gpuAddress >= keptGpu + bytes) << "object " << i;
        ASSERT_EQ(Method(shared, 6, {made.identifier}, {}, 0, 0).result, kIOReturnSuccess);
    }
    EXPECT_EQ(ksim::GpuAddressOf(base), keptGpu);
}

// Neighbouring ranges given back join: once the space is spent by small objects and they are all
// released, a large object is made from their joined addresses.
TEST_F(MemoryTest, GpuAddressesGivenBackJoinIntoALargerRange)
{
    static uint8_t base[64];
    const uint32_t small = 64u << 20, large = 256u << 20;
    std::vector<uint64_t> made;
    for (;;)
    {
        Answer a = CreateObject(6, small, reinterpret_cast<uintptr_t>(base));
        if (a.result != kIOReturnSuccess)
            break;
        made.push_back(ksim::KernelObjects().back().identifier);
        ASSERT_LT(made.size(), 100u) << "the 4 GiB space is never spent";
    }
    ASSERT_GT(made.size(), 8u);
    // Given back out of order: every join (with the range before, after, and both) is needed.
    for (size_t i = 0; i < made.size(); i += 2)
        ASSERT_EQ(Method(shared, 6, {made[i]}, {}, 0, 0).result, kIOReturnSuccess);
    for (size_t i = 1; i < made.size(); i += 2)
        ASSERT_EQ(Method(shared, 6, {made[i]}, {}, 0, 0).result, kIOReturnSuccess);
    for (int i = 0; i < 8; ++i)
    {
        Answer a = CreateObject(6, large, reinterpret_cast<uintptr_t>(base));
        ASSERT_EQ(a.result, kIOReturnSuccess) << "large object " << i;
        EXPECT_LT(ksim::KernelObjects().back().gpuAddress + large, 1ull << 32);
    }
}

} // namespace
