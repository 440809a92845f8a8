// Render core 7 URB: the entries the fence partitions and the URB messages of the kernels.
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/EuInterpreter/EUVertexUrb.h"
#include "tools/GpuModel/Gen4Pipeline.h"

namespace gpuModel
{

namespace
{

// Entries live in m_Live under a handle that joins a serial number to the entry's first register,
// so a stale handle is told apart from the entry that reuses its place. An entry is allocated from
// its unit's partition, written, completed or dropped, and holds its place until Release. The
// responder that InstallUrb sets on a machine turns the sends of a kernel into these same calls,
// and host code such as the vertex unit makes them directly. A broken rule throws CModelFault,
// which the responder hands back to the machine as an error text.
constexpr unsigned kUrbSharedFunction = 6;
// Low 12 bits of a handle: the entry's first register, 0 to 4095, counted in registers of 8
// dwords.
constexpr uint32_t kFirstMask = 0xFFFu;
// Serials stay below 2^19, so a shifted serial ends at bit 30 (at most 0x7FFFF000) and bit 31 of a
// handle stays free for the flag that FF sync sets.
constexpr uint32_t kSerialLimit = 1u << 19;

std::string HandleName(uint32_t handle)
{
    return "URB handle " + Hex(handle);
}

} // namespace

const char* UrbUnitName(EUrbUnit unit)
{
    switch (unit)
    {
    case EUrbUnit::Vertex:
        return "vertex";
    case EUrbUnit::Geometry:
        return "geometry";
    case EUrbUnit::Clipper:
        return "clipper";
    case EUrbUnit::StripsFans:
        return "strips-and-fans";
    case EUrbUnit::Constant:
        return "constant";
    }
    // Reached only by a value outside the enumerators above.
    return "unknown";
}

// Start and entry size are in 8-dword registers, half the 64-byte rows of the fence, hence the
// doubling in PartitionUrb. An area may end exactly at register 4096: start 4000 with 8 entries of
// 12 registers fits, 9 entries throw. An area without entries is accepted here and refused only
// when Allocate needs one.
void CUrb::SetPartition(EUrbUnit unit, const SPartition& partition)
{
    // The 64-bit product keeps large sizes from wrapping around and passing the test.
    if (partition.start + uint64_t(partition.entrySize) * partition.entries > kFirstMask + 1)
    {
        throw CModelFault(std::string("the URB area of the ") + UrbUnitName(unit) + " unit runs past register " +
                          std::to_string(kFirstMask));
    }
    m_Partitions[uint32_t(unit)] = partition;
}

const CUrb::SPartition& CUrb::Partition(EUrbUnit unit) const
{
    return m_Partitions[uint32_t(unit)];
}

// Takes the lowest free place of the unit's area and returns a new handle for it; throws when all
// places are taken. Completed entries still count as taken, since only Release removes them from
// m_Live.
uint32_t CUrb::Allocate(EUrbUnit unit, const std::string& where)
{
    const SPartition& p = m_Partitions[uint32_t(unit)];
    if (p.entrySize == 0 || p.entries == 0)
    {
        throw CModelFault(where + ": a " + UrbUnitName(unit) + " URB entry is allocated but the unit has none");
    }
    std::set<uint32_t> used;
    for (const auto& [handle, entry] : m_Live)
    {
        if (entry.unit == unit)
        {
            used.insert(entry.first);
        }
    }
    for (uint32_t i = 0; i < p.entries; ++i)
    {
        // With start 16 and entry size 4, entry 2 begins at register 24.
        const uint32_t first = p.start + i * p.entrySize;
        if (used.count(first) != 0)
        {
            continue;
        }
        // The serial wraps to 1 and skips 0, so no handle is 0, the value an FF sync returns when
        // it allocates nothing.
        m_Serial = m_Serial + 1 == kSerialLimit ? 1 : m_Serial + 1;
        // Serial 1 and first register 0x10 give 0x1010; the next entry in the same place gets
        // another serial, so the old handle no longer finds it.
        const uint32_t handle = (m_Serial << 12) | first;
        // After a wrap of the serial a handle can come round again; it must then stop counting as
        // released.
        m_Released.erase(handle);
        SEntry& entry = m_Live[handle];
        entry.unit = unit;
        entry.first = first;
        entry.dwords.assign(size_t(p.entrySize) * 8, 0);
        // Flags kept apart from the data tell a written zero from a dword that was never written.
        entry.written.assign(size_t(p.entrySize) * 8, false);
        return handle;
    }
    throw CModelFault(where + ": no " + UrbUnitName(unit) + " URB entry is free (all " + std::to_string(p.entries) +
                      " live)");
}

// The lookup behind nearly every access. It matches the whole handle, so one that still carries
// bit 31 from an FF sync response is not found. m_Released only chooses the wording of the fault.
const CUrb::SEntry& CUrb::Find(uint32_t handle, const std::string& where) const
{
    auto it = m_Live.find(handle);
    if (it == m_Live.end())
    {
        throw CModelFault(where + ": " + HandleName(handle) +
                          (m_Released.count(handle) != 0 ? " is used after its entry was released"
                                                         : " names no allocated entry"));
    }
    return it->second;
}

// Stores dwords from register `row` of the entry on. An empty mask writes them all; otherwise its
// size must match, and dwords masked off keep both their old value and their written flag.
void CUrb::Write(uint32_t handle, uint32_t row, const std::vector<uint32_t>& dwords, const std::string& where,
                 const std::vector<bool>& mask)
{
    SEntry& entry = const_cast<SEntry&>(Find(handle, where));
    if (entry.completed)
    {
        throw CModelFault(where + ": " + HandleName(handle) + " is written after its entry was completed");
    }
    if (!mask.empty() && mask.size() != dwords.size())
    {
        throw CModelFault(where + ": a URB write mask of " + std::to_string(mask.size()) + " dwords for " +
                          std::to_string(dwords.size()));
    }
    const size_t at = size_t(row) * 8;
    for (size_t d = 0; d < dwords.size(); ++d)
    {
        if (!mask.empty() && !mask[d])
        {
            continue;
        }
        // Tested after the mask, so only dwords really written must lie inside. In a 2-register
        // entry, row 1 with d = 7 reaches dword 15 and fits; d = 8 would be register 2 and throws.
        if (at + d >= entry.dwords.size())
        {
            throw CModelFault(where + ": a URB write to register " + std::to_string((at + d) / 8) + " of " +
                              HandleName(handle) + ", past its " + std::to_string(entry.dwords.size() / 8) +
                              "-register " + UrbUnitName(entry.unit) + " entry");
        }
        entry.dwords[at + d] = dwords[d];
        entry.written[at + d] = true;
    }
}

// Returns one flag per dword of the registers asked for. Each register needs at least one written
// dword, or the read throws; a partly written register passes, and the flags show its gaps.
std::vector<bool> CUrb::Written(uint32_t handle, uint32_t row, uint32_t rows, const std::string& where) const
{
    const SEntry& entry = Find(handle, where);
    // The sum is taken in size_t and checked before the iterators below are formed from it.
    if (size_t(row) + rows > entry.dwords.size() / 8)
    {
        throw CModelFault(where + ": a read of URB registers " + std::to_string(row) + " to " +
                          std::to_string(row + rows - 1) + " of " + HandleName(handle) + ", past its " +
                          std::to_string(entry.dwords.size() / 8) + "-register " + UrbUnitName(entry.unit) + " entry");
    }
    std::vector<bool> written(entry.written.begin() + std::ptrdiff_t(row) * 8,
                              entry.written.begin() + std::ptrdiff_t(row + rows) * 8);
    for (uint32_t r = 0; r < rows; ++r)
    {
        bool any = false;
        for (uint32_t d = 0; d < 8; ++d)
        {
            any = any || written[r * 8 + d];
        }
        if (!any)
        {
            throw CModelFault(where + ": a read of URB register " + std::to_string(row + r) + " of " +
                              HandleName(handle) + ", never written");
        }
    }
    return written;
}

std::vector<uint32_t> CUrb::Read(uint32_t handle, uint32_t row, uint32_t rows, const std::string& where) const
{
    // Called for its checks alone. Dwords left unwritten in a partly written register then read as
    // the 0 that Allocate stored.
    Written(handle, row, rows, where);
    const SEntry& entry = Find(handle, where);
    return std::vector<uint32_t>(entry.dwords.begin() + std::ptrdiff_t(row) * 8,
                                 entry.dwords.begin() + std::ptrdiff_t(row + rows) * 8);
}

void CUrb::Complete(uint32_t handle, const std::string& where)
{
    Complete(handle, 0, where);
}

// Closes the entry to further writes and queues it for its unit with the control dword, in order
// of completion. The entry stays live and readable until it is released.
void CUrb::Complete(uint32_t handle, uint32_t control, const std::string& where)
{
    SEntry& entry = const_cast<SEntry&>(Find(handle, where));
    if (entry.completed)
    {
        throw CModelFault(where + ": " + HandleName(handle) + " is completed a second time");
    }
    entry.completed = true;
    m_Completed[uint32_t(entry.unit)].push_back({handle, control});
}

bool CUrb::Completed(uint32_t handle) const
{
    auto it = m_Live.find(handle);
    return it != m_Live.end() && it->second.completed;
}

// The swap empties the queue, so each completion is handed out once; the entries themselves stay
// live and still need Release.
std::vector<CUrb::SCompletedEntry> CUrb::TakeCompleted(EUrbUnit unit)
{
    std::vector<SCompletedEntry> out;
    out.swap(m_Completed[uint32_t(unit)]);
    return out;
}

// Accepts entries completed or not. The completion queue is left alone, so it can still name a
// released handle, as with the copy of a lone vertex until the vertex unit calls TakeCompleted.
void CUrb::Release(uint32_t handle, const std::string& where)
{
    // Makes a second release, or one of an unknown handle, throw instead of passing silently.
    Find(handle, where);
    m_Live.erase(handle);
    m_Released.insert(handle);
}

bool CUrb::Live(uint32_t handle) const
{
    return m_Live.count(handle) != 0;
}

EUrbUnit CUrb::UnitOf(uint32_t handle, const std::string& where) const
{
    return Find(handle, where).unit;
}

// Gives the entry's own storage without the written checks of Read. The reference must not be used
// after the entry's release.
const std::vector<uint32_t>& CUrb::Dwords(uint32_t handle, const std::string& where) const
{
    return Find(handle, where).dwords;
}

const std::vector<bool>& CUrb::WrittenDwords(uint32_t handle, const std::string& where) const
{
    return Find(handle, where).written;
}

uint32_t CUrb::LiveCount(EUrbUnit unit) const
{
    uint32_t n = 0;
    for (const auto& [handle, entry] : m_Live)
    {
        n += entry.unit == unit ? 1 : 0;
    }
    return n;
}

// An end-of-work check for leaked entries: completed ones count too, and the fault lists each with
// its unit.
void CUrb::CheckNothingLive(const std::string& where) const
{
    if (m_Live.empty())
    {
        return;
    }
    std::string names;
    for (const auto& [handle, entry] : m_Live)
    {
        names += std::string(names.empty() ? "" : ", ") + HandleName(handle) + " (" + UrbUnitName(entry.unit) +
                 (entry.completed ? ", completed" : "") + ")";
    }
    throw CModelFault(where + ": URB entries never released: " + names);
}

namespace
{

// One URB message of a thread on `unit`.
void AnswerUrbMessage(const eutest::SEUSend& send, std::vector<uint32_t>& response, CUrb& urb, EUrbUnit unit,
                      const std::string& fail)
{
    const eutest::SEUUrbWriteFields f = eutest::UrbWriteFields(send.Descriptor);
    const bool mayAllocate = unit == EUrbUnit::Geometry || unit == EUrbUnit::Clipper;
    // The message length counts the header register, so a message with 2 data registers has length
    // 3 and 24 payload dwords.
    if (send.MessageLength < 1 || send.Payload.size() != send.MessageLength * 8u)
    {
        throw CModelFault(fail + "a URB message without its header");
    }
    const std::vector<uint32_t> header(send.Payload.begin(), send.Payload.begin() + 8);
    if (f.Opcode == 1)
    {
        // FF sync: the thread's first handle, where it asks for one.
        if (!mayAllocate)
        {
            throw CModelFault(fail + "an FF sync from the " + UrbUnitName(unit) + " unit");
        }
        if (f.EndOfThread != send.EndOfThread || f.Complete || f.Used || f.Swizzle != 0 || f.Offset != 0 ||
            send.MessageLength != 1)
        {
            throw CModelFault(fail + "an FF sync with descriptor " + Hex(send.Descriptor) + " (message length " +
                              std::to_string(send.MessageLength) + ")");
        }
        if (f.Allocate && send.ResponseLength == 0)
        {
            throw CModelFault(fail + "an FF sync that allocates without a response");
        }
        if (!response.empty())
        {
            // The handle (bit 31: use it) where it allocates, else none; no streamed vertex buffer indices.
            std::copy(header.begin(), header.end(), response.begin());
            // Handle 0x1010 is returned as 0x80001010; without the allocate bit dword 0 is 0.
            response[0] = f.Allocate ? 0x80000000u | urb.Allocate(unit, fail + "FF sync") : 0;
            response[1] = response[2] = response[3] = 0;
            for (size_t d = 8; d < response.size(); ++d)
            {
                response[d] = 0;
            }
        }
        return;
    }
    if (f.Opcode != 0)
    {
        throw CModelFault(fail + "URB message opcode " + std::to_string(f.Opcode) + " (descriptor " +
                          Hex(send.Descriptor) + ")");
    }
    if (f.Swizzle > 1)
    {
        throw CModelFault(fail + "URB write swizzle control " + std::to_string(f.Swizzle));
    }
    if (f.EndOfThread != send.EndOfThread)
    {
        throw CModelFault(fail + "the URB write descriptor's end of thread differs from the send's");
    }
    if (f.Allocate && !mayAllocate)
    {
        throw CModelFault(fail + "a URB write that allocates from the " + std::string(UrbUnitName(unit)) + " unit");
    }
    // The new handle travels in the response, so the allocate bit and a response must come
    // together; this also guards the copy into the response at the end.
    if (f.Allocate != (send.ResponseLength != 0))
    {
        throw CModelFault(fail + "a URB write whose allocate bit and response length " +
                          std::to_string(send.ResponseLength) + " disagree");
    }
    if (f.Allocate && !f.Complete)
    {
        throw CModelFault(fail + "a URB write that allocates without completing its entry");
    }
    const uint32_t data = send.MessageLength - 1;
    // Positions beyond the end of PayloadWritten count as written; the others follow the thread's
    // own record, so an unwritten payload dword does not mark the entry as written.
    auto written = [&](size_t at) { return at >= send.PayloadWritten.size() || send.PayloadWritten[at]; };
    struct STarget
    {
        uint32_t handle;
        unsigned half; // interleaved: the dwords of this vertex in each data register
    };
    std::vector<STarget> targets;
    if (f.Swizzle == 1)
    {
        for (unsigned v = 0; v < 2; ++v)
        {
            // Each vertex owns four channels. With offset 0 and mask 0x0F only vertex 0 is a
            // target, and the handle in header dword 4 is not touched.
            if (((send.ChannelMask >> (send.ChannelOffset + 4 * v)) & 0xFu) != 0)
            {
                targets.push_back({header[4 * v], v});
            }
        }
    }
    else
    {
        targets.push_back({header[0], 0});
    }
    for (const STarget& t : targets)
    {
        if (f.Swizzle == 1)
        {
            // Register j: slot 2 x offset + j, in half (slot % 2) of entry register slot / 2.
            const uint32_t rows = (data + 1) / 2;
            std::vector<uint32_t> dwords(size_t(rows) * 8, 0);
            std::vector<bool> mask(dwords.size(), false);
            for (uint32_t j = 0; j < data; ++j)
            {
                // Three data registers fill two rows: j = 0, 1, 2 land at dwords 0, 4 and 8, and
                // the unused half of the last row stays masked off.
                const uint32_t at = (j / 2) * 8 + 4 * (j % 2);
                for (uint32_t c = 0; c < 4; ++c)
                {
                    // Skips the header register: j = 1 for vertex 1 starts at payload dword 20.
                    const size_t from = size_t(j + 1) * 8 + 4 * t.half + c;
                    dwords[at + c] = send.Payload[from];
                    mask[at + c] = written(from);
                }
            }
            if (data != 0)
            {
                urb.Write(t.handle, f.Offset, dwords, fail + "URB write", mask);
            }
        }
        else if (data != 0)
        {
            std::vector<uint32_t> dwords(send.Payload.begin() + 8, send.Payload.end());
            std::vector<bool> mask(dwords.size());
            for (size_t d = 0; d < dwords.size(); ++d)
            {
                mask[d] = written(8 + d);
            }
            urb.Write(t.handle, f.Offset, dwords, fail + "URB write", mask);
        }
        if (f.Complete)
        {
            // An entry completed as used is queued with header dword 2 as its control; one
            // completed as unused is released at once and never reaches the queue.
            if (f.Used)
            {
                urb.Complete(t.handle, header[2], fail + "URB write");
            }
            else
            {
                urb.Release(t.handle, fail + "URB write");
            }
        }
        else if (data == 0 && !f.Allocate)
        {
            // Nothing is written or completed here, so the lookup is made only to throw on a
            // handle that is not live.
            urb.UnitOf(t.handle, fail + "URB write");
        }
    }
    if (f.Allocate)
    {
        std::copy(header.begin(), header.end(), response.begin());
        // Comes after the loop, so an entry just released as unused frees its place first; a unit
        // with a single entry could not allocate otherwise. Unlike the FF sync response, this
        // handle has no bit 31.
        response[0] = urb.Allocate(unit, fail + "URB write");
    }
}

} // namespace

// Answers the machine's URB sends from `urb`, which is held by reference and must outlive the
// responder; the unit and the location text are copied.
void InstallUrb(eutest::CEUMachine& machine, CUrb& urb, EUrbUnit unit, const std::string& where)
{
    machine.SetResponder(kUrbSharedFunction,
                         [&urb, unit, where](const eutest::SEUSend& send, std::vector<uint32_t>& response,
                                             std::string& error)
                         {
                             try
                             {
                                 AnswerUrbMessage(send, response, urb, unit, where + ": ");
                                 return true;
                             }
                             catch (const CModelFault& fault)
                             {
                                 // Model faults become an error text and a false result instead of
                                 // an exception passing through the interpreter; other exceptions
                                 // are not caught here.
                                 error = fault.what();
                                 return false;
                             }
                         });
}

} // namespace gpuModel
