// Hand-made batches for the GPU model's tests: kernel objects made through the simulated driver's
// shared connection, and a command buffer as a client hands it over (64-byte header whose last dword
// anchors the token chain, commands, tokens linked in order, and the patch list with its start and end
// entries).
#pragma once

#include "platform/IOKit.h"
#include "platform/sim/Driver.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace gputest
{

// A kind-8 kernel object made on the shared connection: its identifier, GPU address and the bytes its
// GPU range spans.
struct SObject
{
    uint32_t identifier = 0;
    uint64_t gpu = 0;
    uint64_t bytes = 0;
};

// A shared connection of the accelerator, its client open.
inline io_connect_t OpenShared(io_service_t service)
{
    io_connect_t shared = 0;
    EXPECT_EQ(IOServiceOpen(service, mach_task_self(), ksim::kConnectionShared, &shared), kIOReturnSuccess);
    uint32_t none = 0;
    size_t noBytes = 0;
    EXPECT_EQ(IOConnectCallMethod(shared, 0, nullptr, 0, nullptr, 0, nullptr, &none, nullptr, &noBytes),
              kIOReturnSuccess);
    return shared;
}

// A kind-8 kernel object of `bytes` made on the shared connection.
inline SObject MakeObject(io_connect_t shared, uint32_t bytes)
{
    std::vector<uint8_t> d(ksim::kKernelObjectDescriptorSize, 0);
    const uint32_t kind = 8;
    memcpy(d.data(), &kind, 4);
    memcpy(d.data() + 40, &bytes, 4);
    uint8_t answer[20] = {};
    uint32_t none = 0;
    size_t answerBytes = sizeof answer;
    EXPECT_EQ(
        IOConnectCallMethod(shared, 5, nullptr, 0, d.data(), d.size(), nullptr, &none, answer, &answerBytes),
        kIOReturnSuccess);
    SObject o;
    const std::vector<ksim::KernelObject> objects = ksim::KernelObjects();
    o.identifier = objects.back().identifier;
    o.gpu = objects.back().gpuAddress;
    for (const ksim::GpuRange& r : ksim::GpuRanges())
    {
        if (r.gpu == o.gpu)
        {
            o.bytes = r.bytes; // the layout block and the object bytes, in whole pages
        }
    }
    return o;
}

// The window of `connection` given to the model: its colour buffer (kernel number 0) and depth buffer
// (4) are the objects `colour` and `depth`, the colour buffer filled with 0x5A so untouched pixels show.
inline void GiveWindow(gpuModel::CGpuModel& model, io_connect_t connection, const SObject& colour,
                       const SObject& depth, uint64_t bytes)
{
    model.SetDrawableBuffer(connection, 0, colour.identifier);
    model.SetDrawableBuffer(connection, 4, depth.identifier);
    model.Memory().Refresh();
    memset(model.Memory().Bytes(colour.gpu, bytes, "colour buffer"), 0x5A, bytes);
}

// The window of every buffer's connection given to the model: its colour buffer (kernel number 0) and
// depth buffer (4) are the objects `colour` and `depth`.
inline void GiveWindows(gpuModel::CGpuModel& model, const std::vector<ksim::SubmittedBuffer>& buffers,
                        const SObject& colour, const SObject& depth)
{
    for (const ksim::SubmittedBuffer& b : buffers)
    {
        model.SetDrawableBuffer(b.connection, 0, colour.identifier);
        model.SetDrawableBuffer(b.connection, 4, depth.identifier);
    }
}

// The window's colour and depth buffers filled with `fill` in every byte.
inline void FillWindow(gpuModel::CGpuModel& model, const SObject& colour, const SObject& depth,
                       uint64_t bytes, uint8_t fill)
{
    model.Memory().Refresh();
    memset(model.Memory().Bytes(colour.gpu, bytes, "colour buffer"), fill, bytes);
    memset(model.Memory().Bytes(depth.gpu, bytes, "depth buffer"), fill, bytes);
}

// A fresh simulated driver with one generation 6 accelerator and a shared connection to make objects on.
class CSimDevice
{
public:
    CSimDevice()
    {
        ksim::Reset();
        ksim::AcceleratorConfig cfg;
        cfg.deviceWords[0] = ksim::kDeviceGen6;
        cfg.deviceWords[2] = 512u << 20;
        m_Shared = OpenShared(ksim::AddAccelerator(cfg));
    }
    ~CSimDevice() { ksim::Reset(); }

    SObject Object(uint32_t bytes) { return MakeObject(m_Shared, bytes); }

private:
    io_connect_t m_Shared = 0;
};

class CHandBatch
{
public:
    explicit CHandBatch(io_connect_t connection = 1, uint32_t stamp = 1)
    {
        m_Buffer.connection = connection;
        m_Buffer.stamp = stamp;
        m_Buffer.bytes.assign(64, 0);
        m_Last = 60;
        m_Buffer.patchList = {0, 3, 0};
    }

    // Command dwords as they are.
    CHandBatch& Dwords(std::initializer_list<uint32_t> dwords) { return Dwords(std::vector<uint32_t>(dwords)); }
    CHandBatch& Dwords(const std::vector<uint32_t>& dwords)
    {
        for (uint32_t d : dwords)
        {
            Put(d);
        }
        return *this;
    }

    // A token here with its entry (opcode, length, token index, payload).
    CHandBatch& Token(uint32_t opcode, std::initializer_list<uint32_t> payload = {})
    {
        return Token(opcode, std::vector<uint32_t>(payload));
    }
    CHandBatch& Token(uint32_t opcode, const std::vector<uint32_t>& payload)
    {
        const uint32_t index = Link(opcode);
        m_Buffer.patchList.push_back(opcode << 24);
        m_Buffer.patchList.push_back(static_cast<uint32_t>(3 + payload.size()));
        m_Buffer.patchList.push_back(index);
        m_Buffer.patchList.insert(m_Buffer.patchList.end(), payload.begin(), payload.end());
        return *this;
    }

    // A token without an entry.
    CHandBatch& BareToken(uint32_t opcode)
    {
        Link(opcode);
        return *this;
    }

    // Zero dwords up to the next 64-byte boundary of the command area.
    CHandBatch& Align()
    {
        while ((m_Buffer.bytes.size() - 64) % 64 != 0)
        {
            Put(0);
        }
        return *this;
    }

    // The end token (submit type 1) and its entry; the buffer as handed over.
    ksim::SubmittedBuffer End(uint32_t type = 1)
    {
        const uint32_t index = Link(type);
        m_Buffer.patchList.insert(m_Buffer.patchList.end(), {type << 24, 0, index});
        m_Buffer.endType = type;
        return m_Buffer;
    }

    // The entry dwords so far (a test may spoil one).
    std::vector<uint32_t>& PatchList() { return m_Buffer.patchList; }

private:
    void Put(uint32_t d)
    {
        const size_t at = m_Buffer.bytes.size();
        m_Buffer.bytes.resize(at + 4);
        memcpy(m_Buffer.bytes.data() + at, &d, 4);
    }

    uint32_t Link(uint32_t opcode)
    {
        const size_t at = m_Buffer.bytes.size();
        uint32_t last = 0;
        memcpy(&last, m_Buffer.bytes.data() + m_Last, 4);
        last |= static_cast<uint32_t>((at - m_Last) / 4);
        memcpy(m_Buffer.bytes.data() + m_Last, &last, 4);
        Put(opcode << 24);
        m_Last = at;
        return static_cast<uint32_t>((at - 64) / 4);
    }

    ksim::SubmittedBuffer m_Buffer;
    size_t m_Last;
};

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Kernel bytes (whole dwords) written into the model's memory at `gpu`.
inline void PutCode(gpuModel::CGpuModel& model, uint64_t gpu, const std::vector<unsigned char>& bytes)
{
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        uint32_t w = 0;
        memcpy(&w, bytes.data() + i, 4);
        model.Memory().Write32(gpu + i, w, "kernel");
    }
}

// The model's fault message for the buffer; empty when it ran.
inline std::string RunFault(gpuModel::CGpuModel& model, const ksim::SubmittedBuffer& buffer)
{
    try
    {
        model.Run(buffer);
    }
    catch (const gpuModel::CModelFault& fault)
    {
        return fault.what();
    }
    return "";
}

// A buffer the model must fail on, with the parts its message holds.
struct SFaultCase
{
    const char* name;
    std::function<ksim::SubmittedBuffer()> make;
    std::vector<std::string> message;
};

// Each case's buffer fails with a message holding its parts and `every` (when given).
inline void ExpectFaults(gpuModel::CGpuModel& model, const std::vector<SFaultCase>& cases, const std::string& every = "")
{
    for (const SFaultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fault = RunFault(model, c.make());
        ASSERT_FALSE(fault.empty());
        if (!every.empty())
        {
            EXPECT_THAT(fault, ::testing::HasSubstr(every));
        }
        for (const std::string& part : c.message)
        {
            EXPECT_THAT(fault, ::testing::HasSubstr(part));
        }
    }
}

} // namespace gputest
