/*
 * Answers GPU addresses with host pointers from a snapshot of the simulated driver's ranges,
 * objects and pages. Refresh takes the snapshot and must run before a lookup can succeed. RangeOf
 * finds the range holding an address; Find turns it into a pointer or null, and Bytes turns a null
 * into a fault that the reads and writes pass on. Object and Page map handles to spans without
 * touching memory.
 */
#include "tools/GpuModel/GpuMemory.h"

#include "platform/sim/Driver.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace gpuModel
{

namespace
{

// memcpy lets `at` be unaligned; the caller makes sure that 8 bytes are there.
uint64_t Load64(const std::vector<uint8_t>& d, size_t at)
{
    uint64_t v = 0;
    memcpy(&v, d.data() + at, 8);
    return v;
}

uint32_t Load32(const std::vector<uint8_t>& d, size_t at)
{
    uint32_t v = 0;
    memcpy(&v, d.data() + at, 4);
    return v;
}

} // namespace

std::string Hex(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

void CGpuMemory::Refresh()
{
    m_Ranges.clear();
    m_Objects.clear();
    m_Pages.clear();
    // Ranges come first because the loops below look them up. They keep the driver's order, which
    // RangeOf's binary search needs to be ascending by address.
    for (const ksim::GpuRange& r : ksim::GpuRanges())
    {
        m_Ranges.push_back(
            {r.gpu, r.bytes, static_cast<uint8_t*>(ksim::HostAddressOfGpu(r.gpu)), "driver memory"});
    }
    for (const ksim::KernelObject& o : ksim::KernelObjects())
    {
        if (o.released || o.gpuAddress == 0)
        {
            continue;
        }
        const SRange* range = RangeOf(o.gpuAddress);
        if (range == nullptr)
        {
            continue;
        }
        // By default the span runs to the end of the range: an object 0x1000 into a range of
        // 0x4000 bytes gets 0x3000.
        SObjectSpan span{o.gpuAddress, range->bytes - (o.gpuAddress - range->gpu)};
        // 64 bytes are needed because the qword at 0x38 ends at 0x40.
        if (o.kind == 6 && o.descriptor.size() >= 64)
        {
            // Process memory: the data address at 0x30 lies inside the range that starts at 0x38.
            const uint64_t data = Load64(o.descriptor, 0x30), base = Load64(o.descriptor, 0x38);
            // With data at 0x5010 and base at 0x5000, the span starts 0x10 past the object's
            // address.
            span = {o.gpuAddress + (data - base), Load32(o.descriptor, 0x28)};
        }
        m_Objects.push_back({o.identifier, o.kind, span});
        // RangeOf returns a const pointer, but the element belongs to this non-const object, so
        // the cast is legal. When several objects share a range the last one names it, and a page
        // below overrides them.
        const_cast<SRange*>(range)->owner =
            "kernel object " + std::to_string(o.identifier) + " (kind " + std::to_string(o.kind) + ")";
    }
    for (const ksim::GpuPage& p : ksim::GpuPages())
    {
        m_Pages.push_back({p.handle, {p.gpuAddress, p.size}});
        if (const SRange* range = RangeOf(p.gpuAddress))
        {
            const_cast<SRange*>(range)->owner = "page " + std::to_string(p.handle);
        }
    }
}

const CGpuMemory::SRange* CGpuMemory::RangeOf(uint64_t gpu) const
{
    // Finds the first range starting above gpu, so the one before it is the sole candidate. With
    // ranges at 0x1000 (0x100 bytes) and 0x3000, 0x1080 is found, while 0x2000 gives null because
    // its offset 0x1000 is too large.
    auto it = std::upper_bound(m_Ranges.begin(), m_Ranges.end(), gpu,
                               [](uint64_t a, const SRange& r) { return a < r.gpu; });
    if (it == m_Ranges.begin())
    {
        return nullptr;
    }
    --it;
    return gpu - it->gpu < it->bytes ? &*it : nullptr;
}

uint64_t CGpuMemory::BytesLeft(uint64_t gpu) const
{
    const SRange* r = RangeOf(gpu);
    return r == nullptr || r->host == nullptr ? 0 : r->bytes - (gpu - r->gpu);
}

uint8_t* CGpuMemory::Find(uint64_t gpu, uint64_t bytes) const
{
    const SRange* r = RangeOf(gpu);
    // Comparing with the bytes left, not gpu + bytes with the end, keeps a huge size from wrapping
    // around.
    if (r == nullptr || r->host == nullptr || bytes > r->bytes - (gpu - r->gpu))
    {
        return nullptr;
    }
    return r->host + (gpu - r->gpu);
}

std::string CGpuMemory::OwnerOf(uint64_t gpu) const
{
    const SRange* r = RangeOf(gpu);
    return r != nullptr ? r->owner : "no object";
}

uint8_t* CGpuMemory::Bytes(uint64_t gpu, uint64_t bytes, const std::string& what) const
{
    if (uint8_t* host = Find(gpu, bytes))
    {
        return host;
    }
    const SRange* r = RangeOf(gpu);
    if (r == nullptr)
    {
        throw CModelFault(what + ": GPU address " + Hex(gpu) + " lies outside every object");
    }
    throw CModelFault(what + ": " + std::to_string(bytes) + " bytes at GPU address " + Hex(gpu) +
                      " run past the end of " + r->owner + " (" + Hex(r->gpu) + ", " +
                      std::to_string(r->bytes) + " bytes)");
}

uint32_t CGpuMemory::Read32(uint64_t gpu, const std::string& what) const
{
    uint32_t v = 0;
    memcpy(&v, Bytes(gpu, 4, what), 4);
    return v;
}

void CGpuMemory::Write32(uint64_t gpu, uint32_t value, const std::string& what) const
{
    // Const holds here because the write goes to the driver's memory and leaves the snapshot as it
    // was.
    memcpy(Bytes(gpu, 4, what), &value, 4);
}

void CGpuMemory::Write64(uint64_t gpu, uint64_t value, const std::string& what) const
{
    memcpy(Bytes(gpu, 8, what), &value, 8);
}

SObjectSpan CGpuMemory::Object(uint32_t identifier, const std::string& what) const
{
    for (const SObject& o : m_Objects)
    {
        if (o.identifier == identifier)
        {
            return o.span;
        }
    }
    throw CModelFault(what + ": kernel object " + std::to_string(identifier) + " is not live");
}

SObjectSpan CGpuMemory::Page(uint64_t handle, const std::string& what) const
{
    for (const SPage& p : m_Pages)
    {
        if (p.handle == handle)
        {
            return p.span;
        }
    }
    throw CModelFault(what + ": no page is registered with handle " + std::to_string(handle));
}

} // namespace gpuModel
