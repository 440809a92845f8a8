// Render core 7 command streamer.
#include "tools/GpuModel/Gen4Streamer.h"

#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <algorithm>

namespace gpuModel
{

namespace
{

// A state command: its header's bits 31:16, its length in dwords (0: variable), the header bits 15:8 it
// may carry.
struct SGen4Command
{
    uint32_t key;
    const char* name;
    // A length of 1 also marks a command without a length field: Command then takes the header's
    // whole low half as flags.
    uint32_t dwords;
    uint32_t flagBits;
};

// A command missing from this table faults in Command. An entry without its own case there is only
// kept as raw dwords in m_State.commands, which is how RunGen4Setup finds the drawing rectangle.
constexpr SGen4Command kCommands[] = {
    {0x6000, "URBFence", 3, 0x3F00},
    {0x6001, "CSURBState", 2, 0},
    {0x6002, "ConstantBuffer", 2, 0x0100},
    {0x6101, "StateBaseAddress", 8, 0},
    {0x6102, "SystemInstructionPointer", 2, 0},
    {0x6904, "PipelineSelect", 1, 0},
    {0x680B, "VertexFetchStatistics", 1, 0},
    {0x7800, "PipelinedStatePointers", 7, 0},
    {0x7801, "BindingTablePointers", 6, 0},
    {0x7808, "VertexBuffers", 0, 0},
    {0x7809, "VertexElements", 0, 0},
    {0x780A, "IndexBuffer", 3, 0x0700},
    {0x7900, "DrawingRectangle", 4, 0},
    {0x7901, "ConstantColor", 5, 0},
    {0x7902, "SamplerPaletteLoad", 17, 0},
    {0x7904, "ChromaKey", 4, 0},
    {0x7905, "DepthBuffer", 6, 0},
    {0x7906, "PolygonStippleOffset", 2, 0},
    {0x7907, "PolygonStipplePattern", 33, 0},
    {0x7908, "LineStipple", 3, 0},
    {0x7909, "GlobalDepthOffsetClamp", 2, 0},
    {0x790A, "AALineParameters", 3, 0},
    {0x790B, "StreamVertexBufferIndex", 4, 0},
    {0x790E, "SeparateStencilBuffer", 3, 0},
    {0x790F, "HierDepthBuffer", 3, 0},
    {0x7910, "ClearParameters", 2, 0x8000}, // bit 15: the depth clear value is valid
    {0x7911, "MonoFilterSize", 2, 0},
    {0x7A00, "PipeControl", 4, 0xFE00},
    {0x7B00, "3DPrimitive", 6, 0xFC00},
};

// Pipe-control header bits 15:8: post-sync operation 15:14, depth stall 13, write-cache flush 12,
// instruction-cache invalidate 11, texture-cache invalidate 10, indirect-state pointers disable 9.
// The caches are no-ops on the coherent memory.

} // namespace

// Command calls this after a command has taken effect, so one that faults is not counted.
void CGen4Streamer::Count(const char* name)
{
    ++m_Model.m_Executed[name];
}

// Decodes the command at dw, applies it to m_State or runs it at once, and returns its length in
// dwords so that the caller can step to the next one. The header is read before any length check,
// so at least one dword must be available.
uint32_t CGen4Streamer::Command(const uint32_t* dw, size_t available, const std::string& where)
{
    const uint32_t header = dw[0];
    const SGen4Command* c = nullptr;
    for (const SGen4Command& k : kCommands)
    {
        if (header >> 16 == k.key)
            c = &k;
    }
    if (c == nullptr)
    {
        throw CModelFault(where + "unknown command " + Hex(header));
    }
    const std::string name = c->name;
    // The length field holds the dword count minus two: header 0x78000005 gives 5 + 2 = 7, as the
    // table demands for PipelinedStatePointers.
    const uint32_t length = c->dwords == 1 ? 1 : Bits(header, 7, 0) + 2;
    // The two variable-length commands skip this test; their cases check that the body divides
    // into whole buffers or elements.
    if (c->dwords != 0 && length != c->dwords)
    {
        throw CModelFault(where + name + " header " + Hex(header) + " gives " + std::to_string(length) +
                          " dwords, not " + std::to_string(c->dwords));
    }
    // In longer commands bits 7:0 are the length, so only bits 15:8 can be flags. PipeControl
    // 0x7A004002 leaves 0x4000, which its mask 0xFE00 allows. VertexFetchStatistics is exempt here
    // because its case accepts bit 0 and rejects the others.
    const uint32_t flags = c->dwords == 1 ? header & 0xFFFFu : header & 0xFF00u;
    if ((flags & ~c->flagBits) != 0 && c->key != 0x680B)
    {
        throw CModelFault(where + name + " header bits " + Hex(flags & ~c->flagBits) + " are not modelled");
    }
    // This must come before the copy below and the cases, which read dw up to the length without
    // further checks.
    if (length > available)
    {
        throw CModelFault(where + name + " of " + std::to_string(length) + " dwords runs past the batch");
    }
    const std::vector<uint32_t> dwords(dw, dw + length);
    // Returns dword d cut to the mask, and faults if a bit outside the mask is set, so an
    // unsupported setting stops the run instead of being ignored.
    auto field = [&](uint32_t d, uint32_t mask, const char* what)
    {
        if ((dw[d] & ~mask) != 0)
        {
            throw CModelFault(where + name + " dword " + std::to_string(d) + " " + Hex(dw[d]) + ": " + what +
                              " bits " + Hex(dw[d] & ~mask) + " are not modelled");
        }
        return dw[d] & mask;
    };
    switch (c->key)
    {
    case 0x6904:
        // The table allows this command no flag bits, so only a header with a zero low half gets
        // here and one bool is enough to record it.
        m_State.pipelineSelected = true;
        break;
    case 0x680B:
        if ((header & 0xFFFEu) != 0)
            throw CModelFault(where + "VertexFetchStatistics with bits " + Hex(header & 0xFFFEu));
        m_State.commands[StateKey(header)] = dwords;
        break;
    case 0x6000:
        UrbFence(dw, where);
        break;
    case 0x6001:
    {
        // The mask leaves bits 2:0 and 8:4. A value of 0x14 gives 4 entries and a size field of 1,
        // which means 2 rows of 64 bytes each.
        const uint32_t v = field(1, 0x1F7u, "reserved");
        m_State.constantEntries = Bits(v, 2, 0);
        m_State.constantEntrySize = Bits(v, 8, 4) + 1;
        break;
    }
    case 0x6002:
        ConstantBuffer(dw, where);
        break;
    case 0x6101:
    {
        // General, surface, indirect and instruction bases, then the general, indirect and instruction
        // bounds, each taken where its modify bit (bit 0) is set.
        uint64_t* fields[7] = {&m_State.generalBase,  &m_State.surfaceBase,   &m_State.indirectBase,
                               &m_State.instructionBase, &m_State.generalBound, &m_State.indirectBound,
                               &m_State.instructionBound};
        // Bits 11:1 must be zero even in a dword whose modify bit is clear. 0x12345001 sets the
        // field to 0x12345000, while 0x12345000 leaves its old value standing.
        for (uint32_t i = 0; i < 7; ++i)
        {
            field(1 + i, 0xFFFFF001u, "state-base-address");
            if ((dw[1 + i] & 1u) != 0)
                *fields[i] = dw[1 + i] & ~0xFFFu;
        }
        m_State.stateBaseSet = true;
        break;
    }
    case 0x6102:
        m_State.systemInstructionPointer = field(1, 0xFFFFFFF0u, "system-instruction-pointer");
        break;
    case 0x7800:
    {
        // The order must match dwords 1 to 6. Only the addresses are kept here; RunGen4Setup, for
        // one, reads the state behind its pointer when a draw runs.
        uint32_t* pointers[6] = {&m_State.vertexState,   &m_State.geometryState, &m_State.clipperState,
                                 &m_State.stripsFansState, &m_State.windowerState, &m_State.colorCalculatorState};
        for (uint32_t i = 0; i < 6; ++i)
        {
            // Only the geometry and clipper dwords may carry an enable in bit 0, which is stripped
            // from the pointer: 0x2041 gives the pointer 0x2040 and, below, an enabled unit.
            const bool enable = i == 1 || i == 2;
            *pointers[i] = field(1 + i, enable ? 0xFFFFFFE1u : 0xFFFFFFE0u, "unit-state pointer") & ~0x1Fu;
        }
        m_State.geometryEnabled = (dw[2] & 1u) != 0;
        m_State.clipperEnabled = (dw[3] & 1u) != 0;
        break;
    }
    case 0x7801:
        for (uint32_t i = 0; i < 5; ++i)
            m_State.bindingTables[i] = field(1 + i, 0xFFFFFFE0u, "binding-table pointer");
        break;
    case 0x7808:
        // Each buffer takes four dwords after the header, so a length of 9 describes two buffers.
        if ((length - 1) % 4 != 0)
            throw CModelFault(where + "VertexBuffers of " + std::to_string(length) + " dwords is not whole buffers");
        for (uint32_t i = 1; i + 3 < length; i += 4)
        {
            // The five-bit index can reach 31, so it is checked against the array before use.
            // Buffers the command does not name keep their earlier description.
            const uint32_t index = dw[i] >> 27;
            if (index >= m_State.vertexBuffers.size())
                throw CModelFault(where + "VertexBuffers names buffer " + std::to_string(index));
            m_State.vertexBuffers[index] = {dw[i], dw[i + 1], dw[i + 2], dw[i + 3]};
            m_State.vertexBufferSet[index] = true;
        }
        break;
    case 0x7809:
        if ((length - 1) % 2 != 0)
            throw CModelFault(where + "VertexElements of " + std::to_string(length) + " dwords is not whole elements");
        // Unlike the vertex buffers, the elements are replaced as a whole: an element left out of
        // the new command is gone.
        m_State.vertexElements.clear();
        for (uint32_t i = 1; i + 1 < length; i += 2)
            m_State.vertexElements.push_back({dw[i], dw[i + 1]});
        break;
    case 0x7904:
        // Bits 31:30 of dword 1 become part of the key, so commands for different indices are kept
        // side by side and only one with the same index replaces an earlier one.
        m_State.commands[StateKey(header, dw[1] >> 30)] = dwords;
        break;
    case 0x790B:
        m_State.commands[StateKey(header, Bits(dw[1], 30, 29))] = dwords;
        break;
    case 0x7A00:
        PipeControl(dw, where);
        break;
    case 0x7B00:
        Primitive(dw, where);
        break;
    default:
        m_State.commands[StateKey(header)] = dwords;
        break;
    }
    Count(c->name);
    return length;
}

// The fence ends of the units whose reallocation bit (header bits 8-13: vertex, geometry, clipper,
// strips-and-fans, vertex fetch, constants) is set; the ends must not fall before the one of the unit
// before them nor past the URB.
void CGen4Streamer::UrbFence(const uint32_t* dw, const std::string& where)
{
    // The last field is 11 bits wide, the others 10, so the constant end can go beyond 1023.
    const uint32_t ends[6] = {Bits(dw[1], 9, 0),  Bits(dw[1], 19, 10), Bits(dw[1], 29, 20),
                              Bits(dw[2], 9, 0),  Bits(dw[2], 19, 10), Bits(dw[2], 30, 20)};
    if ((dw[1] & 0xC0000000u) != 0 || (dw[2] & 0x80000000u) != 0)
    {
        throw CModelFault(where + "URBFence reserved bits " + Hex(dw[1] & 0xC0000000u) + " " +
                          Hex(dw[2] & 0x80000000u) + " are not modelled");
    }
    // SGen4State keeps vertex, geometry, clipper, strips-and-fans and constants; the vertex-fetch end
    // is checked against them.
    std::array<uint32_t, 5> fence = m_State.urbFence;
    // The vertex-fetch end is not kept between commands. Without its reallocation bit it takes the
    // old strips-and-fans end, which the range check below still compares with the new fences.
    uint32_t vertexFetch = fence[3];
    // Header unit 5, the constants, is slot 4 of the fence array; the 5 at unit 4 is not used, as
    // the vertex-fetch end goes to its own variable.
    const uint32_t slot[6] = {0, 1, 2, 3, 5, 4};
    for (uint32_t u = 0; u < 6; ++u)
    {
        if ((dw[0] & (1u << (8 + u))) == 0)
            continue;
        if (u == 4)
            vertexFetch = ends[u];
        else
            fence[slot[u]] = ends[u];
    }
    static const char* const kNames[5] = {"vertex", "geometry", "clipper", "strips-and-fans", "constant"};
    // Units that were not reallocated are checked too: moving only the geometry end to 40 while
    // the clipper end stays at 32 faults. Equal ends pass and leave the later unit no rows.
    for (uint32_t i = 1; i < 5; ++i)
    {
        if (fence[i] < fence[i - 1])
        {
            throw CModelFault(where + "URBFence: the " + kNames[i] + " fence " + std::to_string(fence[i]) +
                              " lies before the " + kNames[i - 1] + " fence " + std::to_string(fence[i - 1]));
        }
    }
    if (vertexFetch < fence[3] || vertexFetch > fence[4])
    {
        throw CModelFault(where + "URBFence: the vertex-fetch fence " + std::to_string(vertexFetch) +
                          " lies outside the strips-and-fans and constant fences " + std::to_string(fence[3]) +
                          " and " + std::to_string(fence[4]));
    }
    // The ends are in rising order by now, so testing the last one bounds them all.
    if (fence[4] > kGen4UrbRows)
    {
        throw CModelFault(where + "URBFence: the constant fence " + std::to_string(fence[4]) + " lies past the " +
                          std::to_string(kGen4UrbRows) + "-row URB");
    }
    // The state changes only after every check has passed, so a faulting command leaves the old
    // fence in place.
    m_State.urbFence = fence;
    m_State.urbFenceSet = true;
}

// The constant URB entry loads the buffer as the command runs (its offset from the general-state base
// in bits 6-31, its length in 64-byte units minus one in bits 0-5); it must fit the entry size the
// CS URB state gives, with at least one entry.
void CGen4Streamer::ConstantBuffer(const uint32_t* dw, const std::string& where)
{
    m_State.constantBufferValid = (dw[0] & 0x100u) != 0;
    // A dword 1 of 0x1041 gives offset 0x1040 and a length of (1 + 1) * 64 = 128 bytes.
    m_State.constantBuffer = dw[1] & ~0x3Fu;
    m_State.constantBufferLength = (Bits(dw[1], 5, 0) + 1) * 64;
    // Cleared before the valid test, so that an invalid buffer leaves no constants of an earlier
    // one behind.
    m_State.constantData.clear();
    if (!m_State.constantBufferValid)
        return;
    if (m_State.constantEntries == 0)
    {
        throw CModelFault(where + "ConstantBuffer: a valid buffer without constant URB entries");
    }
    if (m_State.constantBufferLength > m_State.constantEntrySize * 64)
    {
        throw CModelFault(where + "ConstantBuffer of " + std::to_string(m_State.constantBufferLength) +
                          " bytes does not fit the constant URB entry of " +
                          std::to_string(m_State.constantEntrySize) + " rows");
    }
    // The data is a snapshot: later writes to this memory, or a new general-state base, do not
    // change it until the next ConstantBuffer command.
    const uint64_t at = m_State.generalBase + m_State.constantBuffer;
    const uint8_t* bytes = m_Model.m_Memory.Bytes(at, m_State.constantBufferLength, where + "ConstantBuffer");
    m_State.constantData.resize(m_State.constantBufferLength / 4);
    memcpy(m_State.constantData.data(), bytes, m_State.constantBufferLength);
}

// Post-sync operation (header bits 15:14): 1 the immediate qword, 2 the depth count, 3 the timestamp,
// written at dword 1's address (bits 31:3; bit 2 the global address space).
void CGen4Streamer::PipeControl(const uint32_t* dw, const std::string& where)
{
    const uint32_t operation = Bits(dw[0], 15, 14);
    if ((dw[1] & 2u) != 0)
    {
        throw CModelFault(where + "PipeControl dword 1 " + Hex(dw[1]) + ": bit 1 is not modelled");
    }
    // Without a post-sync operation nothing is written, and the flush and stall bits have no
    // effect.
    if (operation == 0)
        return;
    if ((dw[1] & 4u) == 0)
    {
        throw CModelFault(where + "PipeControl post-sync address " + Hex(dw[1]) +
                          ": only the global address space (bit 2) is modelled");
    }
    const uint64_t address = dw[1] & ~7u;
    // The immediate's low half is dword 2: dwords 1 and 2 in that order give 0x200000001. The
    // depth count covers the draws finished so far, since Primitive adds to it at its end.
    const uint64_t value = operation == 1   ? dw[2] | uint64_t(dw[3]) << 32
                           : operation == 2 ? m_Model.m_DepthCount
                                            : m_Model.m_Timestamp;
    m_Model.m_Memory.Write64(address, value, where + "PipeControl post-sync write");
    Count(operation == 1 ? "PipeControl write immediate" : operation == 2 ? "PipeControl depth count" : "PipeControl timestamp");
}

// Runs a whole draw before the next command is decoded. Each assembled primitive passes through
// all stages up to m_Gen4LastStage before the next one starts, and every stage must hand on or
// release the URB handles it receives.
void CGen4Streamer::Primitive(const uint32_t* dw, const std::string& where)
{
    const SPrimitive primitive = ReadPrimitive(dw, where);
    if (primitive.instanceCount != 1 || primitive.startInstance != 0)
    {
        throw CModelFault(where + "3DPrimitive: " + std::to_string(primitive.instanceCount) +
                          " instances from " + std::to_string(primitive.startInstance) + " are not modelled");
    }
    if (!m_State.pipelineSelected || !m_State.stateBaseSet || !m_State.urbFenceSet)
    {
        throw CModelFault(where + "3DPrimitive before the pipeline select, state base address and URB fence");
    }
    // The record is added before any stage runs, so a draw that faults later leaves behind what
    // was recorded up to then.
    m_Model.m_Gen4Draws.emplace_back();
    const size_t index = m_Model.m_Gen4Draws.size() - 1;
    // Looks the draw up by index at each use, so the access stays valid even if the container
    // moves its elements.
    auto draw = [&]() -> SGen4Draw& { return m_Model.m_Gen4Draws[index]; };
    draw().topology = primitive.topology;
    draw().randomAccess = primitive.randomAccess;
    draw().vertexCount = primitive.vertexCount;
    draw().startVertex = primitive.startVertex;

    const std::vector<SFetchedVertex> fetched = FetchGen4Vertices(m_State, primitive, m_Model.m_Memory, where + "3DPrimitive: ");
    for (const SFetchedVertex& v : fetched)
        draw().vertices.push_back(v.slots);
    draw().entries.resize(fetched.size());
    const std::vector<SAssembled> assembled = AssemblePrimitives(primitive.topology, fetched, where);

    CUrb urb;
    PartitionUrb(m_State, m_Model.m_Memory, urb, where);
    SGen4Run run{m_Model.m_Memory, m_State, urb, where + "3DPrimitive", m_Model.m_PixelWidth};
    // Primitives of a strip or fan share vertices; this lets each vertex's URB entry be recorded
    // once, at its first use.
    std::vector<bool> recorded(fetched.size(), false);
    const EGen4Stage last = m_Model.m_Gen4LastStage;
    // A stage that is skipped cannot release its input, so stopping early has to do it here, or
    // the check after the loop would find live entries.
    auto release = [&](const std::vector<uint32_t>& handles)
    {
        for (uint32_t h : handles)
            urb.Release(h, run.where + ": after the last stage run");
    };
    for (const SAssembled& a : assembled)
    {
        draw().primitives.push_back(a.vertices);
        SGen4Primitive p;
        p.topology = primitive.topology;
        p.start = a.start;
        p.end = a.end;
        p.reversed = a.reversed;
        p.handles = RunGen4VertexThreads(run, fetched, a.vertices);
        for (size_t i = 0; i < a.vertices.size(); ++i)
        {
            const uint32_t v = a.vertices[i];
            if (!recorded[v])
            {
                recorded[v] = true;
                // The entry must be copied now, because its handle may be released by a later
                // stage or by the early stop below.
                draw().entries[v].dwords = urb.Dwords(p.handles[i], run.where);
                draw().entries[v].written = urb.WrittenDwords(p.handles[i], run.where);
            }
        }
        // Assigned, not added: run lives for the whole draw and its thread counts are running
        // totals.
        draw().threads = run.threads;
        if (last == EGen4Stage::Vertex)
        {
            release(p.handles);
            continue;
        }
        // Stages take and return lists, because one primitive may become none or several on the
        // way.
        std::vector<SGen4Primitive> stage = {p};
        if (m_State.geometryEnabled)
            stage = RunGen4Geometry(run, stage);
        draw().threads = run.threads;
        auto releaseAll = [&](const std::vector<SGen4Primitive>& list)
        {
            for (const SGen4Primitive& q : list)
                release(q.handles);
        };
        if (last == EGen4Stage::Geometry)
        {
            releaseAll(stage);
            continue;
        }
        stage = RunGen4Clipper(run, stage);
        draw().threads = run.threads;
        if (last == EGen4Stage::Clipper)
        {
            releaseAll(stage);
            continue;
        }
        const std::vector<SGen4SetupPrimitive> setup = RunGen4Setup(run, stage);
        draw().threads = run.threads;
        if (last == EGen4Stage::Setup)
        {
            // RunGen4Setup has already dealt with the handles of its input, so only the setup
            // entries remain to be released.
            for (const SGen4SetupPrimitive& s : setup)
                urb.Release(s.setupHandle, run.where + ": after the last stage run");
            continue;
        }
        const SPixelCounts counts = RunGen4Pixel(run, setup);
        draw().threads = run.threads;
        // These are added up, since each call returns the counts for the primitives it was given.
        draw().pixels.covered += counts.covered;
        draw().pixels.passed += counts.passed;
        draw().pixels.written += counts.written;
        draw().pixels.simd8 += counts.simd8;
        draw().pixels.simd16 += counts.simd16;
    }
    urb.CheckNothingLive(run.where + ": after the draw");
    // Added once per draw, after the leak check, so a draw that faults does not change the count a
    // later PipeControl writes.
    m_Model.m_DepthCount += run.depthCount;
}

} // namespace gpuModel
