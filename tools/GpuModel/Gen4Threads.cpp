/*
 * Turns a run of vertex entries into single primitives, builds a thread payload for each and runs
 * a unit's kernel on it. A unit reads its state first, since the payload helpers and the thread
 * run take their offsets, lengths and kernel from it. Constants and vertices are appended to the
 * same payload, so the order of the calls decides which registers each lands in. The thread run
 * recovers the kernel's output primitives from its recorded URB sends. Entries live in the run's
 * shared URB: those completed unused are released after the thread, consumed inputs by a separate
 * call once the outputs are known.
 */
#include "tools/GpuModel/Gen4Threads.h"

#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/Kernel.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <set>

namespace gpuModel
{

namespace
{

constexpr uint32_t kRenderCore = 7;
constexpr unsigned kUrbFunction = 6;

} // namespace

// Needs `dwords` of at least 4, because dwords 0, 2 and 3 are decoded whatever the count. The name
// it builds ends in a colon and space and prefixes later fault messages.
SGen4UnitState ReadGen4UnitState(const SGen4Run& run, uint32_t pointer, uint32_t dwords, const char* unit)
{
    if (!run.state.stateBaseSet)
    {
        throw CModelFault(run.where + ": " + unit + ": no state base address was set");
    }
    SGen4UnitState s;
    const uint64_t at = run.state.generalBase + Gen4Pointer(pointer);
    s.name = run.where + ": " + unit + " state at " + Hex(at) + ": ";
    const uint8_t* bytes = run.memory.Bytes(at, 4ull * dwords, s.name + "unit state");
    s.dwords.resize(dwords);
    memcpy(s.dwords.data(), bytes, 4ull * dwords);
    const std::vector<uint32_t>& d = s.dwords;
    // Dword 0 holds two fields: the kernel offset in 64-byte steps and, in bits 3:1, the register
    // count in blocks of 16 less one. For example 0x1246 gives kernel 0x1240 and field 3, so 64
    // registers; the field's range is 16 to 128.
    s.kernel = d[0] & ~0x3Fu;
    s.grfCount = (Bits(d[0], 3, 1) + 1) * 16;
    if (d[2] != 0)
    {
        throw CModelFault(s.name + "dword 2 " + Hex(d[2]) + ": scratch space is not modelled");
    }
    s.payloadStart = Bits(d[3], 3, 0);
    s.vertexReadOffset = Bits(d[3], 9, 4);
    s.vertexReadLength = Bits(d[3], 16, 11);
    s.constantReadOffset = Bits(d[3], 23, 18);
    s.constantReadLength = Bits(d[3], 30, 25);
    return s;
}

// Leftover vertices that do not fill a primitive are dropped without a fault: 7 vertices of a
// triangle list give 2 triangles. The loop bounds add to `i` rather than subtract from `n`, which
// is unsigned and would wrap for an empty run.
std::vector<SGen4Assembled> AssembleGen4(const SGen4Primitive& in, const std::string& where)
{
    std::vector<SGen4Assembled> out;
    const std::vector<uint32_t>& h = in.handles;
    const size_t n = h.size();
    // The returned pointer is good only until the next call, as growing `out` may move its
    // elements; callers use it at once to set a flag.
    const auto add = [&](uint32_t topology, std::initializer_list<size_t> at) {
        SGen4Assembled a;
        a.topology = topology;
        for (size_t i : at)
        {
            a.handles.push_back(h[i]);
        }
        out.push_back(a);
        return &out.back();
    };
    switch (in.topology)
    {
    case kG4PointList:
    case kG4PointListBackFacing:
        for (size_t i = 0; i < n; ++i)
        {
            add(in.topology, {i});
        }
        break;
    case kG4LineList:
        for (size_t i = 0; i + 1 < n; i += 2)
        {
            add(in.topology, {i, i + 1});
        }
        break;
    case kG4LineStrip:
    case kG4LineStripBackFacing:
        for (size_t i = 0; i + 1 < n; ++i)
        {
            add(in.topology, {i, i + 1});
        }
        break;
    case kG4LineLoop:
        for (size_t i = 0; i + 1 < n; ++i)
        {
            add(in.topology, {i, i + 1});
        }
        // With two vertices the closing line would repeat the first one backwards, so it is added
        // from three vertices on.
        if (n > 2)
        {
            add(in.topology, {n - 1, 0});
        }
        break;
    case kG4TriangleList:
        for (size_t i = 0; i + 2 < n; i += 3)
        {
            add(in.topology, {i, i + 1, i + 2});
        }
        break;
    case kG4TriangleStrip:
        for (size_t i = 0; i + 2 < n; ++i)
        {
            // The winding alternates along the strip, and an input already reversed flips the
            // whole pattern: normally triangles 1, 3, 5 are reversed, with `in.reversed` set 0, 2,
            // 4 are.
            add(in.topology, {i, i + 1, i + 2})->reversed = ((i % 2) == 1) != in.reversed;
        }
        break;
    case kG4TriangleStripReversed:
        if (n == 3)
        {
            // Handed on as a plain strip triangle with the flag set, so the winding is carried by
            // `reversed` and not by the topology code.
            add(kG4TriangleStrip, {0, 1, 2})->reversed = true;
            break;
        }
        throw CModelFault(where + "a reversed strip triangle of " + std::to_string(n) + " vertices");
    case kG4TriangleFan:
        for (size_t i = 1; i + 1 < n; ++i)
        {
            add(in.topology, {0, i, i + 1});
        }
        break;
    case kG4Polygon:
        // The edges from vertex 0 and to it are the polygon's own only in its first and last triangle
        // (a triangle handed on alone: where the run starts and ends).
        for (size_t i = 1; i + 1 < n; ++i)
        {
            // For a whole polygon of 5 vertices the three triangles get flags 1, 0 and 2; a
            // polygon of 3 gets both, 3.
            add(in.topology, {0, i, i + 1})->edgeFlags =
                (i == 1 && in.start ? 1u : 0u) | (i + 2 == n && in.end ? 2u : 0u);
        }
        break;
    case kG4RectangleList:
        for (size_t i = 0; i + 2 < n; i += 3)
        {
            add(in.topology, {i, i + 1, i + 2});
        }
        break;
    case kG4QuadList:
        for (size_t i = 0; i + 3 < n; i += 4)
        {
            add(in.topology, {i, i + 1, i + 2, i + 3});
        }
        break;
    case kG4QuadStrip:
        // Quad k of the strip, its vertices in order about the quad.
        for (size_t i = 0; i + 3 < n; i += 2)
        {
            // The last two are swapped to walk round the quad: 6 vertices give 0, 1, 3, 2 and then
            // 2, 3, 5, 4.
            add(in.topology, {i, i + 1, i + 3, i + 2});
        }
        break;
    default:
        throw CModelFault(where + "primitive topology " + Hex(in.topology) + " is not modelled");
    }
    return out;
}

void AppendConstants(const SGen4Run& run, const SGen4UnitState& unit, SGen4Payload& payload)
{
    // Tested before the buffer's validity, so a unit that reads no constants runs without a
    // constant buffer.
    if (unit.constantReadLength == 0)
    {
        return;
    }
    if (!run.state.constantBufferValid)
    {
        throw CModelFault(unit.name + "a constant URB read of " + std::to_string(unit.constantReadLength) +
                          " rows without a valid constant buffer");
    }
    const std::vector<uint32_t>& data = run.state.constantData;
    // A row is 8 dwords. Offset 2 and length 3 take dwords 16 to 39, so the entry must hold at
    // least 5 rows.
    const size_t first = 8ull * unit.constantReadOffset, dwords = 8ull * unit.constantReadLength;
    if (first + dwords > data.size())
    {
        throw CModelFault(unit.name + "constant rows " + std::to_string(unit.constantReadOffset) + " to " +
                          std::to_string(unit.constantReadOffset + unit.constantReadLength - 1) +
                          " lie past the constant URB entry's " + std::to_string(data.size() / 8) + " rows");
    }
    for (uint32_t r = 0; r < unit.constantReadLength; ++r)
    {
        std::array<uint32_t, 8> row;
        std::copy(data.begin() + std::ptrdiff_t(first + 8 * r), data.begin() + std::ptrdiff_t(first + 8 * r + 8),
                  row.begin());
        payload.push_back(row);
    }
}

// Vertices follow one another in the order of `handles`, each taking `vertexReadLength` registers,
// so a kernel finds vertex v at a fixed distance from the first.
void AppendVertices(const SGen4Run& run, const SGen4UnitState& unit, const std::vector<uint32_t>& handles,
                    SGen4Payload& payload)
{
    for (size_t v = 0; v < handles.size(); ++v)
    {
        const std::vector<uint32_t> rows = run.urb.Read(handles[v], unit.vertexReadOffset, unit.vertexReadLength,
                                                        unit.name + "URB read of vertex " + std::to_string(v));
        for (uint32_t r = 0; r < unit.vertexReadLength; ++r)
        {
            std::array<uint32_t, 8> row;
            std::copy(rows.begin() + 8 * r, rows.begin() + 8 * (r + 1), row.begin());
            payload.push_back(row);
        }
    }
}

uint32_t Gen4Handle(uint32_t headerDword0)
{
    return headerDword0;
}

// The payload fills registers from r0 upward, one per element. A fault in the run or in the
// primitive control words throws before any unused entry is released.
SGen4ThreadResult RunGen4Thread(SGen4Run& run, const SGen4UnitState& unit, const SGen4Payload& payload,
                                EUrbUnit urbUnit, const std::string& what, bool primitives, bool strictReads)
{
    if (!run.state.stateBaseSet)
    {
        throw CModelFault(unit.name + "no state base address was set");
    }
    const std::string fail = unit.name + what + ": ";
    // Checked before loading, so every register written below exists in the thread's share.
    if (payload.size() > unit.grfCount)
    {
        throw CModelFault(fail + "a payload of " + std::to_string(payload.size()) + " registers for a thread of " +
                          std::to_string(unit.grfCount));
    }
    std::unique_ptr<eutest::CEUMachine> machine =
        LoadKernel(run.memory, run.state.instructionBase + unit.kernel, fail, kRenderCore);
    for (size_t r = 0; r < payload.size(); ++r)
    {
        for (unsigned d = 0; d < 8; ++d)
        {
            machine->SetGrfDword(unsigned(r), d, payload[r][d]);
        }
    }
    // A kernel reading a register neither the payload nor the kernel wrote is a fault.
    machine->SetFaultOnUnwrittenRead(strictReads);
    InstallUrb(*machine, run.urb, urbUnit, fail);
    const eutest::SEURunResult result = machine->Run();
    ++run.threads;
    run.urb.TakeCompleted(urbUnit); // read from the sends below
    if (result.Status != eutest::EEURunStatus::Ended)
    {
        throw CModelFault(fail + "the kernel at " + Hex(run.state.instructionBase + unit.kernel) +
                          (result.Status == eutest::EEURunStatus::Hang ? " did not reach its end of thread: "
                                                                        : " faulted: ") +
                          result.Message);
    }

    SGen4ThreadResult out;
    out.sends = machine->Sends();
    bool open = false;
    SGen4Primitive current;
    for (const eutest::SEUSend& send : out.sends)
    {
        // Only sends to the URB function with the low four descriptor bits clear and bit 15 set go
        // on; bit 14 then tells a used entry from an unused one.
        if (send.Sfid != kUrbFunction || (send.Descriptor & 0xFu) != 0 || (send.Descriptor & (1u << 15)) == 0)
        {
            continue; // not a URB write that completes an entry
        }
        const uint32_t handle = Gen4Handle(send.PayloadDword(0, 0));
        if ((send.Descriptor & (1u << 14)) == 0)
        {
            out.unused.push_back(handle);
            continue;
        }
        // Without `primitives` the control word is not interpreted and `emitted` stays empty; such
        // callers have `sends` and `unused` to work from.
        if (!primitives)
        {
            continue;
        }
        // A triangle strip of three vertices arrives as 0x16, 0x14, 0x15: topology 5 in bits 6:2,
        // start on the first, end on the last. A vertex with both bits set is a primitive by
        // itself.
        const uint32_t control = send.PayloadDword(0, 2);
        const uint32_t topology = Bits(control, 6, 2);
        if ((control & 2u) != 0)
        {
            if (open)
            {
                throw CModelFault(fail + "the write at " + Hex(send.Address) +
                                  " starts a primitive before the last one ended");
            }
            open = true;
            current = SGen4Primitive{};
            current.topology = topology;
        }
        else if (!open || topology != current.topology)
        {
            throw CModelFault(fail + "the write at " + Hex(send.Address) + " (control " + Hex(control) +
                              ") continues no primitive of its topology");
        }
        current.handles.push_back(handle);
        if ((control & 1u) != 0)
        {
            out.emitted.push_back(current);
            open = false;
        }
    }
    if (open)
    {
        throw CModelFault(fail + "the thread ended inside a primitive of topology " + Hex(current.topology));
    }
    for (uint32_t handle : out.unused)
    {
        // The check skips an entry no longer live, such as a handle listed twice.
        if (run.urb.Live(handle))
        {
            run.urb.Release(handle, fail + "entry completed unused");
        }
    }
    return out;
}

// Call it after the threads that read `in` have run. Neighbouring primitives share entries, hence
// the sets: with inputs 1, 2, 3 and 2, 3, 4 and an output using 3 and 9, entries 1, 2 and 4 are
// released once each, while 3 stays for the next unit.
void ReleaseConsumed(SGen4Run& run, const std::vector<SGen4Primitive>& in, const std::vector<SGen4Primitive>& out,
                     const std::string& where)
{
    std::set<uint32_t> kept;
    for (const SGen4Primitive& p : out)
    {
        kept.insert(p.handles.begin(), p.handles.end());
    }
    std::set<uint32_t> released;
    for (const SGen4Primitive& p : in)
    {
        for (uint32_t h : p.handles)
        {
            if (kept.count(h) == 0 && released.insert(h).second && run.urb.Live(h))
            {
                run.urb.Release(h, where + "consumed vertex entry");
            }
        }
    }
}

} // namespace gpuModel
