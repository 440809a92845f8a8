// Render core 7 vertex fetch, vertex threads and primitive assembly.
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/Gen4Streamer.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Kernel.h"
#include "tools/GpuModel/VertexFetch.h"

#include <string.h>

#include <memory>

namespace gpuModel
{

namespace
{

constexpr uint32_t kRenderCore = 7;
constexpr uint32_t kFloatOne = 0x3F800000u;

// Component controls of a vertex element.
enum EControl : uint32_t
{
    kNoStore = 0,
    kStoreSource = 1,
    kStore0 = 2,
    kStore1 = 3,
    kStoreVertexId = 5,
    kStoreInstanceId = 6,
};

// The dwords of a unit state.
std::vector<uint32_t> UnitState(const SGen4State& state, const CGpuMemory& memory, uint32_t pointer, uint32_t dwords,
                                const std::string& what)
{
    std::vector<uint32_t> dw(dwords);
    const uint8_t* bytes = memory.Bytes(state.generalBase + pointer, 4ull * dwords, what);
    memcpy(dw.data(), bytes, 4ull * dwords);
    return dw;
}

} // namespace

std::vector<SFetchedVertex> FetchGen4Vertices(const SGen4State& state, const SPrimitive& primitive,
                                              const CGpuMemory& memory, const std::string& where)
{
    auto fail = [&](const std::string& what) { throw CModelFault(where + "vertex fetch: " + what); };
    // The index buffer: format (header bits 9:8), cut-index enable (bit 10), first and last byte.
    uint32_t indexBytes = 0, cutIndex = 0;
    bool cut = false;
    uint64_t indexStart = 0, indexEnd = 0;
    if (primitive.randomAccess)
    {
        auto ib = state.commands.find(StateKey(0x780A0000u));
        if (ib == state.commands.end())
            fail("random access without index-buffer state");
        const uint32_t format = Bits(ib->second[0], 9, 8);
        if (format == 3)
            fail("index format 3");
        indexBytes = 1u << format;
        cutIndex = format == 2 ? 0xFFFFFFFFu : (1u << (8 * indexBytes)) - 1;
        cut = (ib->second[0] & (1u << 10)) != 0;
        indexStart = ib->second[1];
        indexEnd = ib->second[2];
        if (indexStart == 0)
            fail("the index buffer has no address");
    }
    std::vector<SFetchedVertex> out;
    for (uint32_t i = 0; i < primitive.vertexCount; ++i)
    {
        SFetchedVertex v;
        if (primitive.randomAccess)
        {
            const uint64_t at = indexStart + (uint64_t(primitive.startVertex) + i) * indexBytes;
            if (at + indexBytes - 1 > indexEnd)
                fail("index " + std::to_string(uint64_t(primitive.startVertex) + i) + " at " + Hex(at) +
                     " lies past the index buffer's last byte " + Hex(indexEnd));
            uint32_t index = 0;
            memcpy(&index, memory.Bytes(at, indexBytes, where + "index buffer"), indexBytes);
            if (cut && index == cutIndex)
            {
                v.cut = true;
                out.push_back(v);
                continue;
            }
            v.index = index + static_cast<uint32_t>(primitive.baseVertex);
        }
        else
        {
            v.index = primitive.startVertex + i;
        }
        // Elements land in element order, one vec4 slot each (the destination offset is not used).
        for (size_t e = 0; e < state.vertexElements.size(); ++e)
        {
            const std::array<uint32_t, 2>& element = state.vertexElements[e];
            if ((element[0] & (1u << 26)) == 0)
                continue;
            const std::string name = "element " + std::to_string(e);
            if ((element[0] & 0x0200F800u) != 0 || (element[1] & 0x8888FF00u) != 0)
                fail(name + " " + Hex(element[0]) + " " + Hex(element[1]) + ": reserved bits are not modelled");
            uint32_t control[4];
            bool source = false;
            for (uint32_t c = 0; c < 4; ++c)
            {
                control[c] = Bits(element[1], 30 - 4 * c, 28 - 4 * c);
                if (control[c] == 4 || control[c] == 7)
                    fail(name + " component " + std::to_string(c) + " control " + std::to_string(control[c]) +
                         " is not modelled");
                if (c > 0 && control[c - 1] == kNoStore && control[c] != kNoStore)
                    fail(name + " stores component " + std::to_string(c) + " after one it does not store");
                source = source || control[c] == kStoreSource;
            }
            const uint32_t code = Bits(element[0], 24, 16);
            SElementFormat format;
            const bool known = ElementFormat(code, format);
            if (!known && source)
                fail(name + " format " + Hex(code) + " is not modelled");
            uint32_t fetched[4] = {};
            if (source)
            {
                const uint32_t b = element[0] >> 27;
                if (b >= state.vertexBuffers.size() || !state.vertexBufferSet[b])
                    fail(name + " reads vertex buffer " + std::to_string(b) + ", which was never set");
                const std::array<uint32_t, 4>& vb = state.vertexBuffers[b];
                // Pitch bits 11:0, instance data bit 26, the buffer index 31:27.
                if ((vb[0] & 0x03FFF000u) != 0 || (vb[0] & (1u << 26)) != 0)
                    fail("vertex buffer " + std::to_string(b) + " dword 0 " + Hex(vb[0]) +
                         ": instance data and reserved bits are not modelled");
                if (vb[1] == 0)
                    fail(name + " reads vertex buffer " + std::to_string(b) + ", which has no address");
                if (v.index > vb[2])
                    fail(name + ": vertex " + std::to_string(v.index) + " lies past vertex buffer " +
                         std::to_string(b) + "'s maximum index " + std::to_string(vb[2]));
                const uint64_t at = vb[1] + uint64_t(v.index) * Bits(vb[0], 11, 0) + Bits(element[0], 10, 0);
                ConvertElement(code, memory.Bytes(at, format.bytes, where + "vertex buffer " + std::to_string(b)),
                               fetched);
            }
            std::array<uint32_t, 4> slot{};
            std::array<bool, 4> stored{};
            for (uint32_t c = 0; c < 4; ++c)
            {
                switch (control[c])
                {
                case kNoStore:
                    continue;
                case kStoreSource:
                    if (c >= format.components)
                        fail(name + " stores source component " + std::to_string(c) + " of " + format.name);
                    slot[c] = fetched[c];
                    break;
                case kStore0:
                    slot[c] = 0;
                    break;
                case kStore1:
                    slot[c] = known && format.integer ? 1u : kFloatOne;
                    break;
                case kStoreVertexId:
                    slot[c] = v.index;
                    break;
                case kStoreInstanceId:
                    slot[c] = 0;
                    break;
                }
                stored[c] = true;
            }
            v.slots.push_back(slot);
            v.stored.push_back(stored);
        }
        out.push_back(v);
    }
    return out;
}

// Hardware topologies: 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle strip,
// 6 triangle fan, 7 quad list, 8 quad strip, 14 polygon (a fan), 15 rectangle list, 16 line loop. A
// strip's triangles keep the strip's vertex order, its odd ones (counted from each run's start) marked
// reversed.
std::vector<SAssembled> AssemblePrimitives(uint32_t topology, const std::vector<SFetchedVertex>& vertices,
                                           const std::string& where)
{
    std::vector<SAssembled> out;
    // Runs of vertices between cut vertices.
    std::vector<std::vector<uint32_t>> runs(1);
    for (uint32_t i = 0; i < vertices.size(); ++i)
    {
        if (vertices[i].cut)
            runs.emplace_back();
        else
            runs.back().push_back(i);
    }
    for (const std::vector<uint32_t>& r : runs)
    {
        const size_t n = r.size();
        std::vector<std::vector<uint32_t>> prims;
        bool connected = false; // a strip, fan or loop: start and end mark its first and last
        switch (topology)
        {
        case 1:
            for (size_t i = 0; i < n; ++i)
                prims.push_back({r[i]});
            break;
        case 2:
            for (size_t i = 0; i + 1 < n; i += 2)
                prims.push_back({r[i], r[i + 1]});
            break;
        case 3:
            connected = true;
            for (size_t i = 0; i + 1 < n; ++i)
                prims.push_back({r[i], r[i + 1]});
            break;
        case 16:
            connected = true;
            for (size_t i = 0; i + 1 < n; ++i)
                prims.push_back({r[i], r[i + 1]});
            if (n > 2)
                prims.push_back({r[n - 1], r[0]});
            break;
        case 4:
        case 15:
            for (size_t i = 0; i + 2 < n; i += 3)
                prims.push_back({r[i], r[i + 1], r[i + 2]});
            break;
        case 5:
            connected = true;
            for (size_t i = 0; i + 2 < n; ++i)
                prims.push_back({r[i], r[i + 1], r[i + 2]});
            break;
        case 6:
        case 14:
            connected = true;
            for (size_t i = 1; i + 1 < n; ++i)
                prims.push_back({r[0], r[i], r[i + 1]});
            break;
        case 7:
            for (size_t i = 0; i + 3 < n; i += 4)
                prims.push_back({r[i], r[i + 1], r[i + 2], r[i + 3]});
            break;
        case 8:
            connected = true;
            for (size_t i = 0; i + 3 < n; i += 2)
                prims.push_back({r[i], r[i + 1], r[i + 2], r[i + 3]});
            break;
        default:
            throw CModelFault(where + "3DPrimitive topology " + std::to_string(topology) + " is not modelled");
        }
        for (size_t i = 0; i < prims.size(); ++i)
        {
            SAssembled a;
            a.vertices = prims[i];
            a.reversed = topology == 5 && i % 2 == 1;
            a.start = !connected || i == 0;
            a.end = !connected || i + 1 == prims.size();
            out.push_back(a);
        }
    }
    return out;
}

// Each unit's area runs from the fence of the unit before it (0 for the vertex unit) to its own; its
// entries and entry size (in 64-byte rows) come from dword 4 of its unit state, the constant unit's from
// the CS URB state. Units the pipelined pointers disable have no area.
void PartitionUrb(const SGen4State& state, const CGpuMemory& memory, CUrb& urb, const std::string& where)
{
    struct SUnit
    {
        EUrbUnit unit;
        uint32_t pointer;
        bool present;
        uint32_t countHigh, sizeHigh; // field ends in dword 4
    };
    const SUnit units[4] = {
        {EUrbUnit::Vertex, state.vertexState, true, 17, 23},
        {EUrbUnit::Geometry, state.geometryState, state.geometryEnabled, 17, 23},
        {EUrbUnit::Clipper, state.clipperState, state.clipperEnabled, 17, 23},
        {EUrbUnit::StripsFans, state.stripsFansState, true, 18, 24},
    };
    auto place = [&](EUrbUnit unit, uint32_t begin, uint32_t end, uint32_t entries, uint32_t rows)
    {
        if (uint64_t(entries) * rows > end - begin)
        {
            throw CModelFault(where + "3DPrimitive: the " + UrbUnitName(unit) + " unit's " + std::to_string(entries) +
                              " URB entries of " + std::to_string(rows) + " rows do not fit its " +
                              std::to_string(end - begin) + "-row area");
        }
        urb.SetPartition(unit, {2 * begin, 2 * rows, entries});
    };
    for (uint32_t u = 0; u < 4; ++u)
    {
        const SUnit& s = units[u];
        const uint32_t begin = u == 0 ? 0 : state.urbFence[u - 1], end = state.urbFence[u];
        if (!s.present)
            continue;
        const std::vector<uint32_t> dw =
            UnitState(state, memory, s.pointer, 5, where + UrbUnitName(s.unit) + " unit state");
        place(s.unit, begin, end, Bits(dw[4], s.countHigh, 11), Bits(dw[4], s.sizeHigh, 19) + 1);
    }
    place(EUrbUnit::Constant, state.urbFence[3], state.urbFence[4], state.constantEntries,
          state.constantEntries == 0 ? 0 : state.constantEntrySize);
}

// The vertex unit state (7 dwords): d0 kernel pointer 31:6 (from the instruction base) and register
// blocks 3:1; d1 the binding-table count and exception enables; d2 scratch space; d3 dispatch start
// register 3:0, vertex URB read offset 9:4 and length 16:11, constant read offset 23:18 and length
// 30:25; d4 entries, entry size, statistics and maximum threads; d5 samplers; d6 bit 0 the unit
// enable, bit 1 the vertex cache disable. A thread takes two vertices (channels 0-3 and 4-7): r0 with
// their entries' handles in dwords 0 and 4, from the start register the constant rows read from the
// constant URB entry, then 2 x the read length registers, vec4 slot s of the vertex in its half.
std::vector<uint32_t> RunGen4VertexThreads(SGen4Run& run, const std::vector<SFetchedVertex>& fetched,
                                           const std::vector<uint32_t>& vertices)
{
    const std::string fail = run.where + ": vertex unit: ";
    const std::vector<uint32_t> dw = UnitState(run.state, run.memory, run.state.vertexState, 7, fail + "unit state");
    if ((dw[6] & 1u) == 0)
    {
        // The unit disabled passes each vertex on as vertex fetch wrote it into its entry: element s in
        // row s / 2, dwords 4 (s mod 2) to 4 (s mod 2) + 3; a component fetch left unstored stays unwritten.
        std::vector<uint32_t> handles;
        for (uint32_t v : vertices)
        {
            const uint32_t handle = run.urb.Allocate(EUrbUnit::Vertex, fail + "vertex entry");
            const SFetchedVertex& vertex = fetched[v];
            for (size_t slot = 0; slot < vertex.slots.size(); slot += 2)
            {
                std::vector<uint32_t> row(8, 0);
                std::vector<bool> mask(8, false);
                for (size_t half = 0; half < 2 && slot + half < vertex.slots.size(); ++half)
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        row[4 * half + c] = vertex.slots[slot + half][c];
                        mask[4 * half + c] = vertex.stored[slot + half][c];
                    }
                run.urb.Write(handle, uint32_t(slot / 2), row, fail + "vertex " + std::to_string(v), mask);
            }
            run.urb.Complete(handle, fail + "vertex " + std::to_string(v));
            handles.push_back(handle);
        }
        run.urb.TakeCompleted(EUrbUnit::Vertex);
        return handles;
    }
    if ((dw[0] & 0x31u) != 0 || (dw[1] & ~0x03FC0880u) != 0 || dw[2] != 0 || (dw[3] & 0x81020400u) != 0 ||
        (dw[4] & 0x010403FFu) != 0 || (dw[6] & ~3u) != 0)
    {
        throw CModelFault(fail + "state dwords " + Hex(dw[0]) + " " + Hex(dw[1]) + " " + Hex(dw[2]) + " " +
                          Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[6]) +
                          ": scratch space, the floating-point mode and reserved bits are not modelled");
    }
    const uint64_t kernel = run.state.instructionBase + (dw[0] & ~0x3Fu);
    const uint32_t registers = (Bits(dw[0], 3, 1) + 1) * 16;
    const uint32_t start = Bits(dw[3], 3, 0), readOffset = Bits(dw[3], 9, 4), readLength = Bits(dw[3], 16, 11);
    const uint32_t constantOffset = Bits(dw[3], 23, 18), constantLength = Bits(dw[3], 30, 25);
    if (start < 1)
        throw CModelFault(fail + "the dispatch start register 0 overlaps the thread header");
    if (start + constantLength + 2 * readLength > registers)
        throw CModelFault(fail + "the payload runs past the thread's " + std::to_string(registers) + " registers");
    if (8 * (constantOffset + constantLength) > run.state.constantData.size())
    {
        throw CModelFault(fail + "a constant read of rows " + std::to_string(constantOffset) + " to " +
                          std::to_string(constantOffset + constantLength - 1) + " runs past the " +
                          std::to_string(run.state.constantData.size() / 8) + "-row constant entry");
    }
    std::vector<uint32_t> handles;
    for (size_t i = 0; i < vertices.size(); ++i)
        handles.push_back(run.urb.Allocate(EUrbUnit::Vertex, fail + "vertex entry"));
    for (size_t first = 0; first < vertices.size(); first += 2)
    {
        const size_t count = std::min<size_t>(2, vertices.size() - first);
        const std::string which = "the vertices " + std::to_string(vertices[first]) +
                                  (count == 2 ? " and " + std::to_string(vertices[first + 1]) : std::string());
        std::unique_ptr<eutest::CEUMachine> m = LoadKernel(run.memory, kernel, fail, kRenderCore);
        m->SetFaultOnUnwrittenRead(true);
        // A lone vertex runs as a pair with a copy of itself, the copy's entry released after the
        // thread: the math box reads whole registers, so no half of them stays unwritten.
        m->SetDispatchMask(0xFFu);
        const uint32_t second =
            count == 2 ? handles[first + 1] : run.urb.Allocate(EUrbUnit::Vertex, fail + "the copy's vertex entry");
        InstallUrb(*m, run.urb, EUrbUnit::Vertex, fail + which);
        for (uint32_t d = 0; d < 8; ++d)
            m->SetGrfDword(0, d, 0);
        m->SetGrfDword(0, 0, handles[first]);
        m->SetGrfDword(0, 4, second);
        uint32_t reg = start;
        for (uint32_t r = 0; r < constantLength; ++r, ++reg)
        {
            for (uint32_t d = 0; d < 8; ++d)
                m->SetGrfDword(reg, d, run.state.constantData[8 * (constantOffset + r) + d]);
        }
        for (uint32_t s = 2 * readOffset; s < 2 * (readOffset + readLength); ++s, ++reg)
        {
            // A single vertex's data fills both halves (channels 4-7 stay disabled), so that a message
            // that reads the whole register reads no unwritten half.
            for (size_t v = 0; v < 2; ++v)
            {
                // A slot vertex fetch did not write stays unwritten.
                const SFetchedVertex& vertex = fetched[vertices[first + (count == 2 ? v : 0)]];
                for (uint32_t c = 0; c < 4 && s < vertex.slots.size(); ++c)
                {
                    if (vertex.stored[s][c])
                        m->SetGrfDword(reg, 4 * uint32_t(v) + c, vertex.slots[s][c]);
                }
            }
        }
        const eutest::SEURunResult result = m->Run();
        if (result.Status != eutest::EEURunStatus::Ended)
        {
            throw CModelFault(fail + "the kernel at " + Hex(kernel) + " for " + which +
                              " does not reach its end of thread: " + result.Message);
        }
        ++run.threads;
        for (size_t v = 0; v < 2; ++v)
        {
            if (!run.urb.Completed(v == 0 ? handles[first] : second))
            {
                throw CModelFault(fail + "the kernel at " + Hex(kernel) + " ended without completing the entry of vertex " +
                                  std::to_string(vertices[first + (count == 2 ? v : 0)]));
            }
        }
        if (count == 1)
            run.urb.Release(second, fail + "the copy's vertex entry");
    }
    run.urb.TakeCompleted(EUrbUnit::Vertex);
    return handles;
}

} // namespace gpuModel
