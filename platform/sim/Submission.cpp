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
        {
            s.pendingWrites.push_back(
                {stamp, entries[i + 3], entries[i + 4] | uint64_t(entries[i + 5]) << 32});
            // The CPU leaves the target alone until the GPU has written it.
            State::GpuUse use(stamp, c.handle, "pipe-control target");
            if (uint8_t* host = HostOfGpu(s, entries[i + 3], 8))
            {
                use.host = AddressOf(host);
                use.bytes = 8;
                use.watched = true;
            }
            use.gpu = entries[i + 3];
            use.gpuBytes = 8;
            NoteUse(s, std::move(use));
        }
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

// The objects an entry names, and whether the buffer holds a user on each (the plug-in added one
// for every object it names itself; the driver takes those off when the buffer completes).
struct Named
{
    uint32_t identifier;
    bool user;
    bool heap; // a state heap, which the CPU goes on filling where the buffer does not read
};

void NamedObjects(const uint32_t* e, uint32_t length, bool gen6, std::vector<Named>& out)
{
    const uint32_t opcode = e[0] >> 24;
    const bool heap = opcode == 0x2F || opcode == 0x2C || (opcode >= 0x42 && opcode <= 0x44);
    auto at = [&](uint32_t i, bool user)
    {
        if (i < length)
            out.push_back({e[i], user, heap});
    };
    switch (opcode)
    {
    case 0x05: // purge and unpurge: the plug-in added a user for the token
    case 0x06:
    case 0x46: // mipmap generation
        at(3, true);
        break;
    case 0x24: // sub-image upload: the texture and the scratch list it is staged in
        at(3, true);
        at(4, true);
        break;
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29:
        at(3, false);
        break;
    case 0x35: // texture release: the token carries the record's own user
        if (length > 3 && e[3] != 0xFFFFFFFFu && e[3] != 0)
            at(3, true);
        break;
    case 0x25: // buffer copy: destination and source, a user on each
        at(3, true);
        at(5, true);
        break;
    case 0x2F: // state base address: two heaps, three on generation 6
        at(3, true);
        at(4, true);
        if (gen6)
            at(5, true);
        break;
    case 0x3E:
    case 0x3F:
        at(3, true);
        break;
    case 0x31:
    case 0x32:
        // Vertex buffers of the generation 4 family: header, count, then five dwords a buffer (object,
        // offset, memory kind, size, -); a vertex heap (kind 2) is named by its object, with a user.
        if (!gen6 && length > 4)
            for (uint32_t k = 0; k < e[4] && 5 + 5 * k + 2 < length; ++k)
                if (e[5 + 5 * k] != 0 && e[5 + 5 * k + 2] == 2)
                    at(5 + 5 * k, true);
        break;
    case 0x2C:
    case 0x42:
    case 0x43:
    case 0x44: // relocation header {placeholder, page handle, offset}: the handle names the heap
        at(4, true);
        break;
    case 0x34:
    case 0x36:
    case 0x37:
    case 0x38:
    {
        // Surface groups: (count << 16) | base, dwords per surface, then the surfaces.
        if (length < 5 || e[4] == 0)
            break;
        const uint32_t count = e[3] >> 16, per = e[4];
        for (uint32_t k = 0; k < count && 5 + k * per < length; ++k)
            at(5 + k * per, true);
        break;
    }
    default:
        break;
    }
}

// Buffer copy entry: destination object and offset, source object and offset, byte count.
void Copy(State& s, const uint32_t* e)
{
    KObject* to = FindLiveObject(s, e[3]);
    KObject* from = FindLiveObject(s, e[5]);
    if (!to || !from)
        return;
    uint64_t toSize = 0, fromSize = 0;
    uint8_t* dst = ObjectBytes(*to, toSize);
    uint8_t* src = ObjectBytes(*from, fromSize);
    const uint64_t dstOffset = e[4], srcOffset = e[6], bytes = e[7];
    if (!dst || !src || dstOffset > toSize || bytes > toSize - dstOffset || srcOffset > fromSize ||
        bytes > fromSize - srcOffset)
        return;
    std::memmove(dst + dstOffset, src + srcOffset, bytes);
}

// Sub-image upload into a standard object: rows staged in a scratch object, written at the slice's
// position in the level layout that the plug-in keeps in the object's layout block.
void Upload(State& s, const uint32_t* e)
{
    KObject* to = FindLiveObject(s, e[3]);
    KObject* from = FindLiveObject(s, e[4]);
    if (!to || !from || to->info.kind != 8 || e[11] >= 6 || e[12] >= 14)
        return;
    uint64_t toSize = 0, fromSize = 0;
    uint8_t* block = ObjectBytes(*to, toSize);
    const uint8_t* src = ObjectBytes(*from, fromSize);
    if (!block || !src || toSize < 0xD24)
        return;
    const uint64_t dataOffset = Load32(block, 0xD20);
    const uint64_t pitch = Load32(block, e[11] * 560 + e[12] * 40 + 0x18);
    const uint64_t bpp = e[14], rows = e[10], rowBytes = uint64_t(e[9]) * bpp, staged = e[13];
    const uint64_t x = uint64_t(e[17]) + e[6], y = uint64_t(e[18]) + e[7];
    if (rows == 0)
        return;
    const uint64_t first = dataOffset + y * pitch + x * bpp;
    const uint64_t last = first + (rows - 1) * pitch + rowBytes;
    const uint64_t sourceEnd = uint64_t(e[5]) + (rows - 1) * staged + rowBytes;
    if (last > toSize || sourceEnd > fromSize || rowBytes > pitch || rowBytes > staged)
        return;
    for (uint64_t r = 0; r < rows; ++r)
        std::memmove(block + first + r * pitch, src + e[5] + r * staged, rowBytes);
}

// Purge (0x05: identifier, mode): the object becomes volatile. Unpurge (0x06: identifier) of a volatile
// object: its state byte says what was taken back since the purge, and it is no longer volatile.
void Purge(State& s, const uint32_t* e, uint32_t length)
{
    const uint32_t opcode = e[0] >> 24;
    KObject* o = FindLiveObject(s, e[3]);
    if (!o || (opcode == 0x05 && length < 5))
        return;
    if (opcode == 0x05)
    {
        o->purged = true;
        o->purgeMode = e[4];
        return;
    }
    if (!o->purged)
        return;
    o->Header()->stateBits = o->taken;
    o->purged = false;
    o->taken = 0;
}

// At hand-over: copies are made, purges and unpurges take effect, the objects named get the buffer's
// stamp, and the users the buffer holds are queued to come off when it completes.
void ActOnObjects(State& s, Connection& c, const std::vector<uint32_t>& entries, uint32_t stamp)
{
    Accelerator* acc = FindAccelerator(s, c.service);
    const bool gen6 = acc && (acc->config.deviceWords[0] & kDeviceGen6);
    std::vector<Named> named;
    size_t i = 0;
    while (i + 3 <= entries.size())
    {
        const uint32_t length = entries[i + 1];
        if (length == 0)
            break;
        if (length < 3 || i + length > entries.size())
            return;
        const uint32_t* e = entries.data() + i;
        if ((e[0] >> 24) == 0x25 && length >= 8)
            Copy(s, e);
        if ((e[0] >> 24) == 0x24 && length >= 21)
            Upload(s, e);
        if (((e[0] >> 24) == 0x25 && length >= 8) || ((e[0] >> 24) == 0x24 && length >= 21))
            if (KObject* to = FindLiveObject(s, e[3]))
            {
                // The GPU wrote there: buffers still running read the new bytes.
                uint64_t host = 0, bytes = 0;
                ObjectRange(*to, host, bytes);
                RewatchRange(s, host, bytes);
            }
        if (((e[0] >> 24) == 0x05 || (e[0] >> 24) == 0x06) && length >= 4)
            Purge(s, e, length);
        NamedObjects(e, length, gen6, named);
        i += length;
    }
    for (const Named& n : named)
        if (n.heap)
            s.heapObjects.insert(n.identifier);
    std::set<uint32_t> used;
    for (const Named& n : named)
    {
        KObject* o = FindLiveObject(s, n.identifier);
        if (!o)
            continue;
        if (used.insert(n.identifier).second)
        {
            std::string what = "kernel object ";
            what.append(std::to_string(n.identifier)).append(" (kind ").append(std::to_string(o->info.kind)).append(")");
            State::GpuUse use(stamp, c.handle, std::move(what));
            ObjectRange(*o, use.host, use.bytes);
            use.gpu = o->info.gpuAddress;
            use.gpuBytes = use.bytes;
            use.watched = use.bytes && !s.heapObjects.count(n.identifier);
            NoteUse(s, std::move(use));
        }
        if (o->info.kind == 6)
            o->Header()->stampKind6 = stamp;
        else if (o->info.kind == 2 || o->info.kind == 8 || o->info.kind == 9)
            o->Header()->stampKind29 = stamp;
        if (n.user)
            s.pendingDrops.push_back({stamp, n.identifier});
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

void Submit(State& s, Connection& c, std::unique_lock<std::mutex>& lock)
{
    LentBuffer& b = *c.buffer;
    SubmittedBuffer sb{c.handle, b.stamp, {}, {}, 0};
    if (!c.vertexAreas.empty())
    {
        sb.vertexArea = c.vertexAreas.back().block->gpu;
        sb.vertexAreaBytes = c.vertexAreas.back().block->size;
    }
    sb.bytes.assign(b.block->data, b.block->data + kHeaderBytes + 4ull * b.dwords);
    for (const PatchSegment& p : c.pendingSegments)
        sb.patchList.insert(sb.patchList.end(), p.entries.begin(), p.entries.end());
    c.pendingSegments.clear();
    if (c.segment)
        ReadOpenSegment(*c.segment, static_cast<uint32_t>(c.segment->block->size), sb.patchList, sb.endType);
    TakeEntries(s, c, sb.patchList, b.stamp);
    ActOnObjects(s, c, sb.patchList, b.stamp);
    s.lastSubmitted = b.stamp;
    s.anySubmitted = true;
    c.lastSubmitted = b.stamp;
    c.anySubmitted = true;
    s.submitted.push_back(std::move(sb));
    // The GPU reads the command area (copied above: no host memory left to watch) and the vertex-data
    // areas current since the previous hand-over.
    NoteUse(s, State::GpuUse(b.stamp, c.handle, "command buffer", 0, 0, b.block->gpu, b.block->size));
    if (!c.vertexAreas.empty())
        c.areasSinceHandOver.push_back(c.vertexAreas.back().block->data);
    for (const Connection::VertexArea& a : c.vertexAreas)
        if (std::find(c.areasSinceHandOver.begin(), c.areasSinceHandOver.end(), a.block->data) !=
            c.areasSinceHandOver.end())
            NoteUse(s, State::GpuUse(b.stamp, c.handle, "vertex-data area", AddressOf(a.block->data),
                                     a.block->size, a.block->gpu, a.block->size));
    c.areasSinceHandOver.clear();
    if (const std::shared_ptr<const HandOverHook> hook = s.handOverHook)
    {
        const SubmittedBuffer handed = s.submitted.back();
        lock.unlock();
        (*hook)(handed);
        lock.lock();
    }
    if (b.block->gpu)
        ForgetGpuRange(s, b.block->gpu);
    const uint32_t stamp = b.stamp;
    c.buffer.reset();
    ApplyPolicy(s, s.lastSubmitted);
    WatchUses(s, stamp);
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
        Submit(s, c, *a.lock);
    next->stamp = s.nextStamp++;
    uint8_t* h = next->block->data;
    std::memset(h + kHeaderBytes, s.bufferFill, 4ull * next->dwords);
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
    Store32(next->block->data, 48, s.segmentDwords);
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

void ReclaimVolatileObjects(Reclaim what)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const std::unique_ptr<KObject>& o : s.objects)
    {
        if (o->info.released || !o->purged)
            continue;
        if (o->purgeMode & 0x10)
            o->taken |= kStateContentsLost;
        if (what == Reclaim::Memory && (o->purgeMode & 0x01))
            o->taken |= kStateContentsDiscarded;
    }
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

void SetCommandBufferFill(uint8_t fill)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bufferFill = fill;
}

void SetKernelObjectFill(uint8_t fill)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.objectFill = fill;
}

std::vector<SubmittedBuffer> SubmittedBuffers()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.submitted;
}

void SetHandOverHook(HandOverHook hook)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (hook)
        s.handOverHook = std::make_shared<const HandOverHook>(std::move(hook));
    else
        s.handOverHook.reset();
}

void ClearSubmittedBuffers()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.submitted.clear();
    s.handedSegments.clear();
}

std::vector<SubmittedBuffer> TakeSubmittedBuffers(io_connect_t connection)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<SubmittedBuffer> taken;
    auto kept = s.submitted.begin();
    for (auto it = s.submitted.begin(); it != s.submitted.end(); ++it)
    {
        if (it->connection == connection)
            taken.push_back(std::move(*it));
        else
        {
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
    }
    s.submitted.erase(kept, s.submitted.end());
    return taken;
}

std::vector<PatchSegment> HandedOverSegments()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.handedSegments;
}

} // namespace ksim
