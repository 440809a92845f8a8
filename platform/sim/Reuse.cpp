// Simulated kernel driver: the memory each handed-over buffer uses until its stamp completes, and the
// violations recorded when that memory is freed, handed out again or overwritten before then.
#include <algorithm>

#include "platform/sim/State.h"

namespace ksim::detail
{

namespace
{

bool Running(const State& s, const State::GpuUse& u)
{
    return !StampDone(s, u.stamp);
}

bool Overlaps(uint64_t a, uint64_t aBytes, uint64_t b, uint64_t bBytes)
{
    // Half-open ranges: [0, 16) and [16, 32) do not overlap, since 16 < 0 + 16 is false. A zero
    // length overlaps nothing, and CheckReuse relies on that to drop an entry.
    return aBytes && bBytes && a < b + bBytes && b < a + aBytes;
}

uint64_t HashBytes(uint64_t host, uint64_t bytes)
{
    const uint8_t* p = PointerAt<const uint8_t>(host);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
    uint64_t i = 0;
    // Whole 8-byte words first, then the tail byte by byte: 20 bytes take two words and four
    // single bytes.
    for (; i + 8 <= bytes; i += 8)
        h = (h ^ Load64(p, i)) * 0x100000001B3ull + (h >> 29);
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

void Record(State& s, State::GpuUse& u, const char* action)
{
    // insert reports false for an action already in the set, so one use yields at most one
    // violation per action, however often the range is touched.
    if (!u.reported.insert(action).second)
        return;
    s.reuseViolations.push_back({action, u.what, u.stamp, CompletedLocked(s), u.connection});
}

} // namespace

void ObjectRange(const KObject& o, uint64_t& host, uint64_t& bytes)
{
    // An object that matches neither branch leaves host and bytes at 0, an empty range that
    // overlaps no use.
    const std::vector<uint8_t>& d = o.info.descriptor;
    host = bytes = 0;
    if (o.info.kind == 6 || o.info.kind == 9)
    {
        host = Load64(d.data(), 56);
        bytes = o.info.kind == 6 ? Load32(d.data(), 40) : Load32(d.data(), 48);
    }
    else if (o.memory)
    {
        host = AddressOf(o.memory->data);
        bytes = o.memory->size;
    }
}

void NoteUse(State& s, State::GpuUse use)
{
    s.gpuUses.push_back(std::move(use));
}

void WatchUses(State& s, uint32_t stamp)
{
    if (StampDone(s, stamp))
        return;
    // The baseline is taken once per use; the hashed flag keeps a second call from replacing it
    // and hiding a change made in between.
    for (State::GpuUse& u : s.gpuUses)
        if (u.stamp == stamp && u.watched && !u.hashed)
        {
            u.hash = HashBytes(u.host, u.bytes);
            u.hashed = true;
        }
}

void CheckReuse(State& s, const char* action, uint64_t host, uint64_t bytes)
{
    for (State::GpuUse& u : s.gpuUses)
        if (Overlaps(u.host, u.bytes, host, bytes))
        {
            // A null action forgets the range without recording anything.
            if (action && Running(s, u))
                Record(s, u, action);
            // The memory goes away: nothing left to compare, and the range may be allocated again.
            u.watched = u.hashed = false;
            // The entry stays in the list with its gpu range intact, so GpuRangeInUse still finds
            // it until the stamp completes.
            u.bytes = 0;
        }
}

// Takes a new baseline for uses already hashed, so that contents changed up to this point are not
// reported as "overwritten" by RetireUses. The whole buffer is hashed again, even if only part of
// it lies in the range.
void RewatchRange(State& s, uint64_t host, uint64_t bytes)
{
    for (State::GpuUse& u : s.gpuUses)
        if (u.hashed && Overlaps(u.host, u.bytes, host, bytes))
            u.hash = HashBytes(u.host, u.bytes);
}

void RetireUses(State& s, uint32_t completed)
{
    // The signed difference keeps the order right when stamps wrap: stamp 0xFFFFFFFE against
    // completed 1 gives -3, so it counts as done.
    auto done = [&](const State::GpuUse& u) { return static_cast<int32_t>(u.stamp - completed) <= 0; };
    // The comparison has to come before the erase, which drops the stored hashes.
    for (State::GpuUse& u : s.gpuUses)
        if (done(u) && u.hashed && HashBytes(u.host, u.bytes) != u.hash)
            Record(s, u, "overwritten");
    std::erase_if(s.gpuUses, done);
}

bool GpuRangeInUse(const State& s, uint64_t gpu, uint64_t bytes)
{
    return std::any_of(s.gpuUses.begin(), s.gpuUses.end(),
                       [&](const State::GpuUse& u) { return Overlaps(u.gpu, u.gpuBytes, gpu, bytes) && Running(s, u); });
}

} // namespace ksim::detail

using namespace ksim::detail;

namespace ksim
{

std::vector<ReuseViolation> ReuseViolations()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.reuseViolations;
}

void ClearReuseViolations()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reuseViolations.clear();
}

} // namespace ksim
