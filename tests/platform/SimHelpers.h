// Helpers shared by the platform tests: a fixture that resets the simulated driver, and a
// method call wrapper that sizes the outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/IOKit.h"
#include "platform/sim/Driver.h"

namespace ksimtest
{

// Wraps the raw IOKit calls so that a test can make a method call in one line and read the answer
// by byte offset. Method fills an Answer, and the SimTest fixture uses Method to bring connections
// into the state a test needs. Shared connections come first, since a context can join only one
// whose client is open.
struct Answer
{
    kern_return_t result;
    std::vector<uint64_t> scalars;
    std::vector<uint8_t> bytes;
    // Copies the bytes because fields may sit at unaligned offsets. The caller must keep at + 4
    // within bytes; nothing checks it.
    uint32_t U32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint64_t U64(size_t at) const
    {
        uint64_t v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    }
};

inline Answer Method(io_connect_t c, uint32_t selector, std::vector<uint64_t> in,
                     std::vector<uint8_t> structIn, uint32_t scalarOut, size_t structOut)
{
    // Outputs are zero-filled at the requested sizes, so fields a refused call did not write read
    // as 0.
    Answer a{0, std::vector<uint64_t>(scalarOut, 0), std::vector<uint8_t>(structOut, 0)};
    // The counts the call hands back stay local; the vectors keep their requested lengths.
    uint32_t outCnt = scalarOut;
    size_t outSize = structOut;
    a.result = IOConnectCallMethod(
        c, selector, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
        structIn.empty() ? nullptr : structIn.data(), structIn.size(), scalarOut ? a.scalars.data() : nullptr,
        &outCnt, structOut ? a.bytes.data() : nullptr, &outSize);
    return a;
}

template <typename T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values)
{
    // Values keep the host's byte order, without padding between them.
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

class SimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the accelerator is added, as a reset afterwards would remove it.
        ksim::Reset();
        ksim::AcceleratorConfig cfg;
        cfg.deviceWords[0] = ksim::kDeviceGen6;
        cfg.deviceWords[2] = 512u << 20;
        service = ksim::AddAccelerator(cfg);
    }
    void TearDown() override { ksim::Reset(); }

    io_connect_t Open(uint32_t type)
    {
        io_connect_t c = 0;
        // Not fatal: a failed open is reported and the test goes on with whatever c holds.
        EXPECT_EQ(IOServiceOpen(service, mach_task_self(), type, &c), kIOReturnSuccess);
        return c;
    }
    // A shared connection whose client is open.
    io_connect_t OpenShared()
    {
        io_connect_t c = Open(ksim::kConnectionShared);
        EXPECT_EQ(Method(c, 0, {}, {}, 0, 0).result, kIOReturnSuccess);
        return c;
    }
    // A context as context creation makes it: first buffer and segment, both mappings, joined.
    io_connect_t OpenContext(io_connect_t shared)
    {
        io_connect_t c = Open(ksim::kConnectionContext);
        EXPECT_EQ(Method(c, 16, {0}, {}, 0, 24).result, kIOReturnSuccess);
        EXPECT_EQ(Method(c, 17, {0}, {}, 0, 12).result, kIOReturnSuccess);
        EXPECT_EQ(IOConnectAddClient(c, shared), kIOReturnSuccess);
        return c;
    }

    io_service_t service = 0;
};

} // namespace ksimtest
