// The vertex pair's URB entries from captured URB writes.
#include "tools/EuInterpreter/EUVertexUrb.h"

#include <cstdio>

namespace eutest
{

namespace
{

constexpr unsigned kUrbSharedFunction = 6;
constexpr unsigned kUrbWriteOpcode = 0;
constexpr unsigned kInterleave = 1;

std::string Hex(uint32_t v)
{
    // Room for "0x", eight digits and the terminating zero.
    char b[11];
    snprintf(b, sizeof(b), "0x%08X", v);
    return b;
}

std::string At(const SEUSend& send)
{
    return "the URB write at byte " + std::to_string(send.Address);
}

} // namespace

// Only splits the bits and checks nothing; CollectVertexPairEntries applies the rules. For example
// 0x8000C410 is opcode 0, offset 1, swizzle 1, used, complete and end of thread.
SEUUrbWriteFields UrbWriteFields(uint32_t descriptor)
{
    SEUUrbWriteFields f;
    f.Opcode = descriptor & 0xFu;
    f.Offset = (descriptor >> 4) & 0x3Fu;
    f.Swizzle = (descriptor >> 10) & 0x3u;
    f.Allocate = ((descriptor >> 13) & 1u) != 0;
    f.Used = ((descriptor >> 14) & 1u) != 0;
    f.Complete = ((descriptor >> 15) & 1u) != 0;
    f.EndOfThread = ((descriptor >> 31) & 1u) != 0;
    return f;
}

// Goes through the sends in order, checks each one and then copies its registers into the slots.
// It stops at the first broken rule, and out then still holds what earlier writes stored, so use
// it only after true.
bool CollectVertexPairEntries(const std::vector<SEUSend>& sends, SEUVertexPairEntries& out, std::string& error)
{
    out = SEUVertexPairEntries{};
    for (size_t i = 0; i < sends.size(); ++i)
    {
        const SEUSend& send = sends[i];
        const bool last = i + 1 == sends.size();
        // Comes before the shared-function test so that it covers every send, not just URB writes.
        if (send.EndOfThread && !last)
        {
            error = "the send at byte " + std::to_string(send.Address) + " ends the thread before the last send";
            return false;
        }
        if (send.Sfid != kUrbSharedFunction)
        {
            // Other sends are passed over, but not in last place, where the thread has to end with
            // a URB write.
            if (last)
            {
                error = "the last send (byte " + std::to_string(send.Address) + ") is not a URB write";
                return false;
            }
            continue;
        }
        const SEUUrbWriteFields f = UrbWriteFields(send.Descriptor);
        if (f.Opcode != kUrbWriteOpcode || f.Swizzle != kInterleave || !f.Used || send.ResponseLength != 0)
        {
            error = At(send) + " is not an interleaved write of a used entry without response (descriptor " +
                    Hex(send.Descriptor) + ")";
            return false;
        }
        if (f.EndOfThread != send.EndOfThread)
        {
            error = At(send) + ": the descriptor's end of thread differs from the send's";
            return false;
        }
        if (last && (!send.EndOfThread || !f.Complete))
        {
            error = At(send) + " is the last send but does not end the thread with the entry complete";
            return false;
        }
        // One header and at least one data register. The exact payload size also keeps the
        // unchecked Payload index below in range.
        if (send.MessageLength < 2 || send.Payload.size() != send.MessageLength * 8u)
        {
            error = At(send) + " carries no data register";
            return false;
        }
        std::array<uint32_t, 8> header{};
        for (unsigned d = 0; d < 8; ++d)
        {
            header[d] = send.PayloadDword(0, d);
        }
        out.Headers.push_back(header);
        // A row is two slots, so offset 1 starts at slot 2; with message length 5 the write fills
        // slots 2 to 5.
        const size_t first = size_t(f.Offset) * 2;
        const size_t count = send.MessageLength - 1u;
        // Grows all five vectors together so that one slot index fits each. Slots that no write
        // reaches keep Written false and zero data.
        if (out.Written.size() < first + count)
        {
            out.Written.resize(first + count, false);
            out.Slots[0].resize(first + count, {});
            out.Slots[1].resize(first + count, {});
            out.Defined[0].resize(first + count, {});
            out.Defined[1].resize(first + count, {});
        }
        for (size_t r = 0; r < count; ++r)
        {
            const size_t slot = first + r;
            if (out.Written[slot])
            {
                error = At(send) + " writes slot " + std::to_string(slot) + " a second time";
                return false;
            }
            out.Written[slot] = true;
            for (unsigned v = 0; v < 2; ++v)
            {
                for (unsigned c = 0; c < 4; ++c)
                {
                    // r + 1 steps over the header register. For r = 0, vertex 1, component 2 this
                    // is dword 8 + 4 + 2 = 14.
                    const unsigned at = unsigned(r + 1) * 8 + 4 * v + c;
                    out.Slots[v][slot][c] = send.Payload[at];
                    // A dword beyond the end of PayloadWritten counts as not written.
                    out.Defined[v][slot][c] = at < send.PayloadWritten.size() && send.PayloadWritten[at];
                }
            }
        }
    }
    // An empty list never enters the loop and is refused here; empty() is tested first because
    // back() needs an element.
    if (sends.empty() || !sends.back().EndOfThread)
    {
        error = "the kernel sent no end of thread";
        return false;
    }
    return true;
}

} // namespace eutest
