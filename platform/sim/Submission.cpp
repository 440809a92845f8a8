// Simulated kernel driver command submission: command buffers and patch-list segments lent to
// contexts and handed back (context selectors 16 and 17), rising stamps, fence slots filled at
// hand-over, the completion policy, and the waits on a stamp (shared 4, context 7, finish 6).
#include <algorithm>
#include <chrono>

#include "platform/sim/State.h"

namespace ksim::detail
{

namespace
{

constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kFenceOpcode = 0x2A;
constexpr uint32_t kPipeControlInfoOpcode = 0x2B;

// Entry dwords of a segment, read from its first entry up to and including the end entry.
void ReadOpenSegment(const LentSegment& seg, uint32_t segmentBytes, std::vector<uint32_t>& out,
                     uint32_t& endType)
{
    const uint8_t* base = seg.block->data;
    size_t offset = kHeaderBytes;
    while (offset + 12 <= segmentBytes)
    {
        uint32_t opcode = Load32(base, offset) >> 24;
        uint32_t length = Load32(base, offset + 4);
        if (length == 0)
        {
            for (size_t i = 0; i < 3; ++i)
                out.push_back(Load32(base, offset + 4 * i));
            endType = opcode;
            return;
        }
        if (length < 3 || offset + 4ull * length > segmentBytes)
            return; // malformed: stop reading
        for (size_t i = 0; i < length; ++i)
            out.push_back(Load32(base, offset + 4 * i));
        offset += 4ull * length;
    }
}

// Fence entries: the slot gets the buffer's stamp and stops being pending. Pipe-control info
// entries: the 64-bit value is written to the GPU address when the buffer completes.
void TakeEntries(State& s, Connection& c, const std::vector<uint32_t>& entries, uint32_t stamp)
{
    size_t i = 0;
    while (i + 3 <= entries.size())
    {
        uint32_t length = entries[i + 1];
        uint32_t step = length == 0 ? 3 : length;
        if (step < 3 || i + step > entries.size())
            return;
        uint32_t opcode = entries[i] >> 24;
        if (opcode == kPipeControlInfoOpcode && length >= 6)
            s.pendingWrites.push_back(
                {stamp, entries[i + 3], entries[i + 4] | uint64_t(entries[i + 5]) << 32});
        if (opcode == kFenceOpcode && length >= 4 && c.fences && c.fences->Current())
        {
            uint64_t slot = entries[i + 3];
            if ((slot + 1) * 16 <= c.fences->size)
            {
                uint8_t* p = c.fences->Current() + slot * 16;
                __atomic_store_n(reinterpret_cast<uint32_t*>(p), stamp, __ATOMIC_RELEASE);
                __atomic_store_n(reinterpret_cast<uint32_t*>(p + 4), 0u, __ATOMIC_RELEASE);
            }
        }
        i += step;
    }
}

void ApplyPolicy(State& s, uint32_t stamp)
{
    switch (s.policy)
    {
    case Completion::Immediate:
        SetCompletedLocked(s, stamp);
        break;
    case Completion::Lagged:
    {
        uint32_t target = stamp - s.lag;
        if (static_cast<int32_t>(target - CompletedLocked(s)) > 0)
            SetCompletedLocked(s, target);
        break;
    }
    case Completion::Busy:
        break;
    }
}

void Submit(State& s, Connection& c)
{
    LentBuffer& b = *c.buffer;
    SubmittedBuffer sb{c.handle, b.stamp, {}, {}, 0};
    sb.bytes.assign(b.block->data, b.block->data + kHeaderBytes + 4ull * b.dwords);
    for (const PatchSegment& p : c.pendingSegments)
        sb.patchList.insert(sb.patchList.end(), p.entries.begin(), p.entries.end());
    c.pendingSegments.clear();
    if (c.segment)
        ReadOpenSegment(*c.segment, static_cast<uint32_t>(c.segment->block->size), sb.patchList, sb.endType);
    TakeEntries(s, c, sb.patchList, b.stamp);
    s.lastSubmitted = b.stamp;
    s.anySubmitted = true;
    c.lastSubmitted = b.stamp;
    c.anySubmitted = true;
    s.submitted.push_back(std::move(sb));
    if (b.block->gpu)
        ForgetGpuRange(s, b.block->gpu);
    c.buffer.reset();
    ApplyPolicy(s, s.lastSubmitted);
}

kern_return_t WaitFor(State& s, uint32_t stamp, std::unique_lock<std::mutex>& lock)
{
    if (StampDone(s, stamp))
        return kIOReturnSuccess;
    if (s.policy != Completion::Busy && s.anySubmitted && static_cast<int32_t>(stamp - s.lastSubmitted) <= 0)
    {
        SetCompletedLocked(s, stamp);
        return kIOReturnSuccess;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.busyTimeoutMs);
    bool done = s.completed.wait_until(lock, deadline, [&] { return StampDone(s, stamp); });
    return done ? kIOReturnSuccess : kIOReturnTimeout;
}

} // namespace

bool StampDone(const State& s, uint32_t stamp)
{
    return static_cast<int32_t>(stamp - CompletedLocked(s)) <= 0;
}

kern_return_t HandleNextCommandBuffer(State& s, Connection& c, const MethodArgs& a)
{
    if (a.in[0] != 0)
        return kIOReturnBadArgument;
    auto next = std::make_unique<LentBuffer>();
    next->dwords = s.bufferDwords;
    next->block = NewBlock(s, kHeaderBytes + 4ull * next->dwords, true);
    if (!next->block)
        return kIOReturnNoMemory;
    if (c.buffer)
        Submit(s, c);
    next->stamp = s.nextStamp++;
    uint8_t* h = next->block->data;
    Store32(h, 48, next->dwords);
    h[52] = s.bufferFlags;
    Store32(h, 56, next->stamp);
    Store32(h, 60, 0);
    Store64(a.structOut, 0, next->block->gpu);
    Store64(a.structOut, 8, AddressOf(h));
    Store64(a.structOut, 16, 0);
    c.buffer = std::move(next);
    return kIOReturnSuccess;
}

kern_return_t HandleNextPatchSegment(State& s, Connection& c, const MethodArgs& a)
{
    uint64_t mode = a.in[0];
    if (mode > 1 || (mode == 0) != !c.segment)
        return kIOReturnBadArgument; // 0 only for the first segment, 1 only after it
    auto next = std::make_unique<LentSegment>();
    next->block = NewBlock(s, 4ull * s.segmentDwords, true);
    if (!next->block)
        return kIOReturnNoMemory;
    if (c.segment)
    {
        const uint8_t* base = c.segment->block->data;
        uint32_t room = static_cast<uint32_t>(c.segment->block->size - kHeaderBytes) / 4;
        uint32_t used = std::min(Load32(base, 56), room);
        PatchSegment handed{c.handle, c.segment->identifier, {}};
        for (uint32_t i = 0; i < used; ++i)
            handed.entries.push_back(Load32(base, kHeaderBytes + 4ull * i));
        s.handedSegments.push_back(handed);
        c.pendingSegments.push_back(std::move(handed));
        if (c.segment->block->gpu)
            ForgetGpuRange(s, c.segment->block->gpu);
    }
    next->identifier = s.nextSegmentId++;
    Store32(next->block->data, 48, static_cast<uint32_t>(next->block->size / 4));
    Store32(next->block->data, 56, 0);
    Store32(a.structOut, 0, next->identifier);
    Store64(a.structOut, 4, AddressOf(next->block->data));
    c.segment = std::move(next);
    return kIOReturnSuccess;
}

kern_return_t HandleSharedWait(State& s, Connection&, const MethodArgs& a)
{
    return WaitFor(s, static_cast<uint32_t>(a.in[0]), *a.lock);
}

kern_return_t HandleContextWait(State& s, Connection&, const MethodArgs& a)
{
    return WaitFor(s, static_cast<uint32_t>(a.in[0]), *a.lock);
}

kern_return_t HandleFinish(State& s, Connection& c, const MethodArgs& a)
{
    if (!c.anySubmitted)
        return kIOReturnSuccess;
    return WaitFor(s, c.lastSubmitted, *a.lock);
}

} // namespace ksim::detail

using namespace ksim::detail;

namespace ksim
{

void SetNextStamp(uint32_t stamp)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nextStamp = stamp;
}

uint32_t LastSubmittedStamp()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastSubmitted;
}

void SetCompletionPolicy(Completion policy, uint32_t lag)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.policy = policy;
    s.lag = lag;
}

void SetBusyWaitTimeoutMs(unsigned ms)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.busyTimeoutMs = ms;
}

void CompleteAll()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.anySubmitted && !StampDone(s, s.lastSubmitted))
        SetCompletedLocked(s, s.lastSubmitted);
}

void SetCommandBufferDwords(uint32_t dwords)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bufferDwords = std::clamp<uint32_t>(dwords, 256, 1u << 22); // room beyond the 512 kept bytes
}

void SetPatchSegmentDwords(uint32_t dwords)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.segmentDwords = std::clamp<uint32_t>(dwords, 64, 1u << 20);
}

void SetCommandBufferFlags(uint8_t flags)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bufferFlags = flags;
}

std::vector<SubmittedBuffer> SubmittedBuffers()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.submitted;
}

void ClearSubmittedBuffers()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.submitted.clear();
    s.handedSegments.clear();
}

std::vector<PatchSegment> HandedOverSegments()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.handedSegments;
}

} // namespace ksim
