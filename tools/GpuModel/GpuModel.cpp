/*
 * Executes command batches on the simulated GPU memory and keeps what they leave behind. Run
 * refreshes the memory, resolves a buffer and hands it to Execute, which walks it with a CStreamer
 * built for that batch. A handler checks the header, calls Take to bound the command, applies its
 * effect, counts it and calls Next to step past it. Context state and registers live in the model
 * per connection, so later batches start from what earlier ones set, and a draw reads the state
 * accumulated so far. A failed check throws and ends the batch, leaving earlier effects in place.
 */
#include "tools/GpuModel/GpuModel.h"

#include "tools/GpuModel/Depth.h"
#include "tools/GpuModel/Gen4Streamer.h"
#include "tools/GpuModel/GeometryShader.h"
#include "tools/GpuModel/PassThrough.h"

#include <algorithm>
#include <memory>
#include <string>

namespace gpuModel
{

namespace
{

// A 3D state command: its header's bits 31:16, its length in dwords (0: variable), and the header bits
// 15:8 it may carry.
struct SStateCommand
{
    uint32_t key;
    const char* name;
    // Counts the header too, so State compares it with the header's low byte plus 2:
    // StateBaseAddress must carry 8 there to make 10.
    uint32_t dwords;
    uint32_t flagBits;
};

// The flag masks match the bits the handlers test: 0x1300 is bits 8, 9 and 12 for Pointers, 0x1C00
// bits 10 to 12 for the viewports. An entry without its own case in State is kept whole in the
// context's command map.
constexpr SStateCommand kStateCommands[] = {
    {0x6101, "StateBaseAddress", 10, 0},
    {0x6102, "SystemInstructionPointer", 2, 0},
    {0x7801, "BindingTablePointers", 4, 0x1300},
    {0x7802, "SamplerStatePointers", 4, 0x1300},
    {0x7805, "URBState", 3, 0},
    {0x7808, "VertexBuffers", 0, 0},
    {0x7809, "VertexElements", 0, 0},
    {0x780A, "IndexBuffer", 3, 0x0700},
    {0x780D, "ViewportStatePointers", 4, 0x1C00},
    {0x780E, "ColorCalculatorStatePointers", 4, 0},
    {0x780F, "ScissorStatePointers", 2, 0},
    {0x7810, "VertexShader", 6, 0},
    {0x7811, "GeometryShader", 7, 0},
    {0x7812, "Clipper", 4, 0},
    {0x7813, "StripsFans", 20, 0},
    {0x7814, "Windower", 9, 0},
    {0x7815, "VertexPushConstants", 5, 0xF000},
    {0x7816, "GeometryPushConstants", 5, 0xF000},
    {0x7817, "PixelPushConstants", 5, 0xF000},
    {0x7818, "SampleMask", 2, 0},
    {0x7900, "DrawingRectangle", 4, 0},
    {0x7902, "SamplerPaletteLoad", 257, 0},
    {0x7904, "ChromaKey", 4, 0},
    {0x7905, "DepthBuffer", 7, 0},
    {0x7906, "PolygonStippleOffset", 2, 0},
    {0x7907, "PolygonStipplePattern", 33, 0},
    {0x7908, "LineStipple", 3, 0},
    {0x790A, "AALineParameters", 3, 0},
    {0x790B, "StreamVertexBufferIndex", 4, 0},
    {0x790C, "SamplerPaletteLoad1", 257, 0},
    {0x790D, "MultisampleState", 3, 0},
    {0x790E, "SeparateStencilBuffer", 3, 0},
    {0x790F, "HierDepthBuffer", 3, 0},
    {0x7910, "ClearParameters", 2, 0x8000}, // bit 15: the depth clear value is valid
    {0x7911, "MonoFilterSize", 2, 0},
};

// Pipe-control dword 1 bits the model implements: the cache flushes and invalidations (no-ops on its
// coherent memory), depth stall, the post-sync operation and the command-streamer stall.
constexpr uint32_t kPipeControlBits = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 10) |
                                      (1u << 11) | (1u << 12) | (1u << 13) | (3u << 14) | (1u << 20);

} // namespace

// Walks one batch. It holds references to the model and the batch, so both must outlive it, and
// m_At stays on the current command's header until Next.
class CGpuModel::CStreamer
{
public:
    // On core 7 the state reference binds to the empty m_NoContext, so no entry appears in
    // m_Contexts, and the body points m_Registers at the core 7 state instead. Otherwise
    // operator[] creates the context on a connection's first batch; std::map keeps the reference
    // valid when other contexts are added.
    CStreamer(CGpuModel& model, const SResolvedBatch& batch)
        : m_Model(model), m_Batch(batch),
          m_State(model.m_RenderCore == 7 ? m_NoContext : model.m_Contexts[batch.connection])
    {
        if (model.m_RenderCore == 7)
        {
            SGen4State& state = model.m_Gen4Contexts[batch.connection];
            m_Registers = &state.registers;
            m_Gen4 = std::make_unique<CGen4Streamer>(model, state);
        }
    }

    void Run()
    {
        const std::vector<uint32_t>& dw = m_Batch.dwords;
        while (m_At < dw.size())
        {
            // Must come before the command runs, so that a timestamp write counts itself: as the
            // third command from 0 it stores 3.
            ++m_Model.m_Timestamp;
            const uint32_t header = dw[m_At];
            if (header == 0)
            {
                // A zero dword is a no-op unless the batch has a kernel copy filed under this
                // index. Running the copy here keeps it in order with the commands around it.
                auto copy = m_Batch.copies.find(m_At);
                if (copy != m_Batch.copies.end())
                {
                    RunKernelCopy(m_Model.m_Memory, copy->second);
                    Count(copy->second.kind == ECopyKind::Copy   ? "TextureCopy"
                          : copy->second.kind == ECopyKind::Blit ? "Blit"
                                                                 : "MipmapGeneration");
                }
                ++m_At;
                continue;
            }
            // Dwords after the end command are not read.
            if (header == 0x05000000u)
            {
                Count("BatchBufferEnd");
                return;
            }
            Command(header);
        }
        // An empty batch ends here too.
        throw CModelFault(Where() + "the batch runs off its end without a batch-buffer end");
    }

private:
    // The offset is in bytes, so dword index 5 reads 0x14. As m_At moves after a command is done,
    // a fault halfway through still names the command's header.
    std::string Where() const
    {
        return "buffer " + std::to_string(m_Batch.stamp) + ", offset " + Hex(4ull * m_At) + ": ";
    }

    [[noreturn]] void Fail(const std::string& what) const { throw CModelFault(Where() + what); }

    void Count(const char* name) { ++m_Model.m_Executed[name]; }

    // The command's dwords, `length` of them from the header.
    const uint32_t* Take(uint32_t length, const char* name)
    {
        // The check comes before the pointer is formed, so a handler can index up to length - 1
        // without further tests.
        if (m_At + length > m_Batch.dwords.size())
        {
            Fail(std::string(name) + " of " + std::to_string(length) + " dwords runs past the batch");
        }
        m_Dw = &m_Batch.dwords[m_At];
        m_Length = length;
        return m_Dw;
    }

    // Uses the length set by the last Take, or by the core 7 streamer, so a handler that skipped
    // Take would advance by the previous command's length.
    void Next() { m_At += m_Length; }

    // The order of the tests matters: type 0 commands are shared by both cores, what remains goes
    // to the core 7 streamer if there is one, and the decoding below that is for core 8 alone.
    void Command(uint32_t header)
    {
        const uint32_t type = header >> 29;
        if (type == 0)
        {
            Memory(header);
            return;
        }
        if (m_Gen4)
        {
            // The core 7 streamer gets the number of dwords left, for its own bounds checks, and
            // returns how many the command used.
            m_Length = m_Gen4->Command(&m_Batch.dwords[m_At], m_Batch.dwords.size() - m_At, Where());
            Next();
            return;
        }
        if (type == 3 && header >> 16 == 0x7A00)
        {
            PipeControl(header);
            return;
        }
        // Matches the whole 0x7B top byte: 0x7B is 011 11011 in binary, type 3 with 0x1B in bits
        // 28:24. The variable low bits are left to the primitive's own reader.
        if (type == 3 && Bits(header, 28, 24) == 0x1B)
        {
            Primitive();
            return;
        }
        if (header >> 16 == 0x6904)
        {
            Take(1, "PipelineSelect");
            if ((header & 0xFFFFu) != 0)
            {
                Fail("PipelineSelect " + Hex(header & 0xFFFFu) + ": only the 3D pipeline (0) is modelled");
            }
            m_State.pipelineSelected = true;
            Count("PipelineSelect");
            Next();
            return;
        }
        if (header >> 16 == 0x680B)
        {
            Take(1, "VertexFetchStatistics");
            // Bit 0 may be set or clear; it is kept with the header for whoever reads the state.
            if ((header & 0xFFFEu) != 0)
            {
                Fail("VertexFetchStatistics with bits " + Hex(header & 0xFFFEu));
            }
            m_State.commands[StateKey(header)] = {header};
            Count("VertexFetchStatistics");
            Next();
            return;
        }
        for (const SStateCommand& c : kStateCommands)
        {
            if (header >> 16 == c.key)
            {
                State(c, header);
                return;
            }
        }
        Fail("unknown command " + Hex(header));
    }

    // The primitive's vertices are fetched and shaded, its triangles set up and rasterized and their
    // pixels shaded into the render targets; each stage's result is kept as it runs.
    void Primitive()
    {
        // Asks for at least 6 dwords even if the header's length is smaller, so a length of 2 is
        // still checked as 6 and ReadPrimitive gets a full block.
        const uint32_t* dw = Take(std::max(6u, PrimitiveLength(m_Batch.dwords[m_At])), "3DPrimitive");
        const SPrimitive primitive = ReadPrimitive(dw, Where());
        SDraw draw;
        draw.primitive = primitive;
        draw.vertices = FetchVertices(m_State, primitive, m_Model.m_Memory, Where());
        // Read before the move below, which leaves draw.vertices in an unspecified state.
        const bool empty = draw.vertices.empty();
        // Stored before shading so that a stage that throws leaves the draw and its earlier
        // results in Draws. A draw without vertices is stored and counted but runs no stage.
        m_Model.m_Draws.push_back(std::move(draw));
        if (!empty)
        {
            SDraw& kept = m_Model.m_Draws.back();
            kept.entries = VertexShaderDisabled(m_State, Where())
                               ? PassThroughEntries(kept.vertices)
                               : RunVertexShader(m_State, kept.vertices, m_Model.m_Memory, Where());
            // Runs after the entries are kept and before triangles are made, so a fault here still
            // leaves the vertex shader's results to inspect.
            CheckGeometryShader(m_State, Where());
            kept.triangles = SetUpTriangles(m_State, RectanglesAsTriangles(kept, Where()), m_Model.m_Memory, Where());
            kept.pixels = RunPixelStage(m_State, kept.triangles, m_Model.m_Memory, m_Model.m_PixelWidth, Where());
            // The pixel stage counts passes for each draw; they join the running depth count when
            // the state asks for it, ready for a later PipeControl to store.
            if (CountsDepth(m_State))
                m_Model.m_DepthCount += kept.pixels.passed;
        }
        Count("3DPrimitive");
        Next();
    }

    // Bits 28:23 select the command: 0x11000003 shifted right by 23 gives 0x22, a register load.
    // Both cores come here, and m_Registers already points at the right register map.
    void Memory(uint32_t header)
    {
        switch (Bits(header, 28, 23))
        {
        case 0x08: // arbitration on or off: one thread of commands runs here
            Take(1, "Arbitration");
            if ((header & ~1u) != 0x04000000u)
            {
                Fail("Arbitration " + Hex(header));
            }
            Count("Arbitration");
            Next();
            return;
        case 0x04: // flush: the caches it writes back and invalidates are no-ops on the coherent memory
            // Core 7 accepts headers 0x02000000 to 0x02000007, core 8 just 0x02000002.
            Take(1, "Flush");
            // Core 7: bit 2 inhibits the render-cache flush, bits 1 and 0 invalidate caches.
            if (m_Gen4 ? (header & ~7u) != 0x02000000u : header != 0x02000002u)
            {
                Fail("Flush " + Hex(header) + " is not modelled");
            }
            Count("Flush");
            Next();
            return;
        case 0x22:
            LoadRegisterImmediate(header);
            return;
        case 0x20:
            StoreDataImmediate(header);
            return;
        case 0x24:
            StoreRegisterToMemory(header);
            return;
        default:
            Fail("memory-interface command " + Hex(header) + " is not modelled");
        }
    }

    void LoadRegisterImmediate(uint32_t header)
    {
        // A header plus offset and value pairs makes an odd total: 0x11000003 gives 5 dwords, so
        // two registers. The mask below also refuses a header with any of bits 23:8 set.
        const uint32_t length = Bits(header, 7, 0) + 2;
        if ((header & 0xFFFFFF00u) != 0x11000000u || length % 2 == 0)
        {
            Fail("LoadRegisterImmediate " + Hex(header) +
                 ": byte write disables or an odd length are not modelled");
        }
        const uint32_t* dw = Take(length, "LoadRegisterImmediate");
        for (uint32_t i = 1; i + 1 < length; i += 2)
        {
            // Bits 31:23 and 1:0 must be clear, which leaves dword-aligned offsets below 0x800000,
            // the same range StoreRegisterToMemory masks to. Pairs before a bad one have already
            // been stored.
            if ((dw[i] & 0xFF800003u) != 0)
            {
                Fail("LoadRegisterImmediate register " + Hex(dw[i]) + " is not a register offset");
            }
            (*m_Registers)[dw[i]] = dw[i + 1];
        }
        Count("LoadRegisterImmediate");
        Next();
    }

    void StoreDataImmediate(uint32_t header)
    {
        // The length picks the form: 0x10400002 is 4 dwords and stores one dword, 0x10400003 is 5
        // and stores a qword.
        const uint32_t length = Bits(header, 5, 0) + 2;
        if ((header & 0xFFFFFFC0u) != 0x10400000u || (length != 4 && length != 5))
        {
            Fail("StoreDataImmediate " + Hex(header) +
                 ": only the global-address dword and qword forms are modelled");
        }
        const uint32_t* dw = Take(length, "StoreDataImmediate");
        if (dw[1] != 0)
        {
            Fail("StoreDataImmediate dword 1 " + Hex(dw[1]) + " is reserved");
        }
        const uint32_t address = dw[2];
        const std::string what = Where() + "StoreDataImmediate target";
        if (length == 4)
        {
            if ((address & 3u) != 0)
            {
                Fail("StoreDataImmediate address " + Hex(address) + " is not dword aligned");
            }
            m_Model.m_Memory.Write32(address, dw[3], what);
        }
        else
        {
            if ((address & 7u) != 0)
            {
                Fail("StoreDataImmediate address " + Hex(address) + " is not qword aligned");
            }
            // dw[4] is widened before the shift, since shifting a 32-bit value by 32 is undefined.
            m_Model.m_Memory.Write64(address, dw[3] | uint64_t(dw[4]) << 32, what);
        }
        Count("StoreDataImmediate");
        Next();
    }

    void StoreRegisterToMemory(uint32_t header)
    {
        if (header != 0x12000001u && header != 0x12400001u)
        {
            Fail("StoreRegisterToMemory " + Hex(header) + " is not modelled");
        }
        const uint32_t* dw = Take(3, "StoreRegisterToMemory");
        // The map holds just the registers that were written, so reading one that was not is a
        // fault rather than a stored zero.
        auto reg = m_Registers->find(dw[1] & 0x7FFFFCu);
        if (reg == m_Registers->end())
        {
            Fail("StoreRegisterToMemory of register " + Hex(dw[1] & 0x7FFFFCu) +
                 ", which the model does not hold");
        }
        if ((dw[2] & 3u) != 0)
        {
            Fail("StoreRegisterToMemory address " + Hex(dw[2]) + " is not dword aligned");
        }
        m_Model.m_Memory.Write32(dw[2], reg->second, Where() + "StoreRegisterToMemory target");
        Count("StoreRegisterToMemory");
        Next();
    }

    void PipeControl(uint32_t header)
    {
        if (header != 0x7A000003u)
        {
            Fail("PipeControl " + Hex(header) + ": only the 5-dword form is modelled");
        }
        const uint32_t* dw = Take(5, "PipeControl");
        if ((dw[1] & ~kPipeControlBits) != 0)
        {
            Fail("PipeControl flags " + Hex(dw[1] & ~kPipeControlBits) + " are not modelled");
        }
        const uint32_t operation = Bits(dw[1], 15, 14);
        if (operation != 0)
        {
            // The low three bits must be exactly 100 in binary: 0x1004 writes at 0x1000, while
            // 0x1000 is refused because bit 2 is clear.
            if ((dw[2] & 7u) != 4u)
            {
                Fail("PipeControl post-sync address " + Hex(dw[2]) +
                     ": only the global address space (bit 2) with a qword-aligned address is modelled");
            }
            const uint64_t address = dw[2] & ~7u;
            // Operation 1 stores the immediate from dwords 3 and 4, 2 the depth count and 3 the
            // timestamp. Each form writes a full qword.
            const uint64_t value = operation == 1   ? dw[3] | uint64_t(dw[4]) << 32
                                   : operation == 2 ? m_Model.m_DepthCount
                                                    : m_Model.m_Timestamp;
            m_Model.m_Memory.Write64(address, value, Where() + "PipeControl post-sync write");
            // A post-sync write is counted twice, here by its kind and below as PipeControl.
            Count(operation == 1   ? "PipeControl write immediate"
                  : operation == 2 ? "PipeControl depth count"
                                   : "PipeControl timestamp");
        }
        else if (dw[2] != 0 && dw[2] != 4u)
        {
            Fail("PipeControl without a post-sync operation carries address " + Hex(dw[2]));
        }
        Count("PipeControl");
        Next();
    }

    // Length and flag bits are checked before the switch, so the fixed-length cases can index
    // their dwords directly; the two variable-length commands check their own layout.
    void State(const SStateCommand& c, uint32_t header)
    {
        const uint32_t length = Bits(header, 7, 0) + 2;
        if (c.dwords != 0 && length != c.dwords)
        {
            Fail(std::string(c.name) + " header " + Hex(header) + " gives " + std::to_string(length) +
                 " dwords, not " + std::to_string(c.dwords));
        }
        if ((header & 0xFF00u & ~c.flagBits) != 0)
        {
            Fail(std::string(c.name) + " header bits " + Hex(header & 0xFF00u & ~c.flagBits) +
                 " are not modelled");
        }
        const uint32_t* dw = Take(length, c.name);
        // A copy, because the kept state outlives the batch the dwords point into.
        const std::vector<uint32_t> dwords(dw, dw + length);
        switch (c.key)
        {
        case 0x6101:
            StateBase(dw);
            break;
        case 0x6102:
            m_State.systemInstructionPointer = dw[1] & ~0xFu;
            break;
        case 0x7801:
            Pointers(header, dw, m_State.bindingTables);
            break;
        case 0x7802:
            Pointers(header, dw, m_State.samplers);
            break;
        case 0x780D:
            // Each pointer has its own header bit: with just bit 10 set the clip viewport changes
            // and the other two keep their values.
            if ((header & (1u << 10)) != 0)
                m_State.clipViewport = dw[1] & ~0x1Fu;
            if ((header & (1u << 11)) != 0)
                m_State.stripsFansViewport = dw[2] & ~0x1Fu;
            if ((header & (1u << 12)) != 0)
                m_State.colorCalculatorViewport = dw[3] & ~0x1Fu;
            break;
        case 0x780E:
            // Each pointer is taken when its bit 0 (modify) is set.
            for (uint32_t i = 0; i < 3; ++i)
            {
                // The order matches colorCalculatorValid: blend, depth-stencil, colour calculator.
                // A dword with bit 0 clear leaves its target alone, but bits 5:1 set without it
                // are a fault.
                uint32_t* target[3] = {&m_State.blend, &m_State.depthStencil, &m_State.colorCalculator};
                if ((dw[1 + i] & 1u) != 0)
                {
                    *target[i] = dw[1 + i] & ~0x3Fu;
                    m_State.colorCalculatorValid[i] = true;
                }
                else if ((dw[1 + i] & 0x3Eu) != 0)
                {
                    Fail("ColorCalculatorStatePointers dword " + std::to_string(1 + i) + " low bits " +
                         Hex(dw[1 + i] & 0x3Fu));
                }
            }
            break;
        case 0x780F:
            m_State.scissor = dw[1] & ~0x1Fu;
            break;
        case 0x7808:
            VertexBuffers(dw, length);
            break;
        case 0x7809:
            if ((length - 1) % 2 != 0)
            {
                Fail("VertexElements of " + std::to_string(length) + " dwords is not whole elements");
            }
            // The list is replaced as a whole, so a shorter one leaves no old elements behind; 5
            // dwords make two elements. Vertex buffers, in contrast, are updated one by one.
            m_State.vertexElements.clear();
            for (uint32_t i = 1; i + 1 < length; i += 2)
            {
                m_State.vertexElements.push_back({dw[i], dw[i + 1]});
            }
            break;
        case 0x7904:
            // The index in the top two bits of dword 1 gives each chroma key its own entry:
            // 0x40000000 is index 1 and key 0x100007904, so setting one does not overwrite
            // another.
            m_State.commands[StateKey(header, dw[1] >> 30)] = dwords;
            break;
        case 0x790B:
            m_State.commands[StateKey(header, Bits(dw[1], 30, 29))] = dwords;
            break;
        default:
            // The latest command replaces the one before it; pipeline stages find it by its
            // header's upper half.
            m_State.commands[StateKey(header)] = dwords;
            break;
        }
        Count(c.name);
        Next();
    }

    // State-base-address: each base and bound is taken where its modify bit (bit 0) is set.
    void StateBase(const uint32_t* dw)
    {
        // Listed in the order of dwords 1 to 9, five bases and then four bounds, as the surface
        // base has none. The required length of 10 makes dword 9 present. The mask drops the
        // modify bit with the rest of the low 12, so 0x12345001 stores 0x12345000.
        uint64_t* fields[9] = {&m_State.generalBase,  &m_State.surfaceBase,     &m_State.dynamicBase,
                               &m_State.indirectBase, &m_State.instructionBase, &m_State.generalBound,
                               &m_State.dynamicBound, &m_State.indirectBound,   &m_State.instructionBound};
        for (uint32_t i = 0; i < 9; ++i)
        {
            if ((dw[1 + i] & 1u) != 0)
            {
                *fields[i] = dw[1 + i] & ~0xFFFu;
            }
        }
        // Set even if no modify bit was, since it records that the command ran.
        m_State.stateBaseSet = true;
    }

    // Binding-table and sampler-state pointers: vertex (header bit 8), geometry (9), pixel (12).
    void Pointers(uint32_t header, const uint32_t* dw, std::array<uint32_t, 3>& out)
    {
        // Maps header bits to slots: bit 12 alone updates out[2] from dword 3 and leaves the
        // vertex and geometry pointers as they were.
        const uint32_t bits[3] = {8, 9, 12};
        for (uint32_t i = 0; i < 3; ++i)
        {
            if ((header & (1u << bits[i])) != 0)
            {
                out[i] = dw[1 + i] & ~0x1Fu;
            }
        }
    }

    void VertexBuffers(const uint32_t* dw, uint32_t length)
    {
        if ((length - 1) % 4 != 0)
        {
            Fail("VertexBuffers of " + std::to_string(length) + " dwords is not whole buffers");
        }
        for (uint32_t i = 1; i + 3 < length; i += 4)
        {
            // Six bits can name buffers 0 to 63 but the arrays hold 33, so 33 and above must be
            // refused before indexing.
            const uint32_t index = dw[i] >> 26;
            if (index >= m_State.vertexBuffers.size())
            {
                Fail("VertexBuffers names buffer " + std::to_string(index));
            }
            // Buffers the command does not name keep their earlier values.
            m_State.vertexBuffers[index] = {dw[i], dw[i + 1], dw[i + 2], dw[i + 3]};
            m_State.vertexBufferSet[index] = true;
        }
    }

    CGpuModel& m_Model;
    const SResolvedBatch& m_Batch;
    SContextState m_NoContext; // core 7 keeps its state in an SGen4State
    SContextState& m_State;
    // Must be declared after m_State, because members are initialized in declaration order and
    // this one reads the reference.
    std::map<uint32_t, uint32_t>* m_Registers = &m_State.registers;
    std::unique_ptr<CGen4Streamer> m_Gen4;
    size_t m_At = 0;
    const uint32_t* m_Dw = nullptr;
    uint32_t m_Length = 0;
};

CGpuModel::CGpuModel(uint32_t renderCore) : m_RenderCore(renderCore)
{
    if (renderCore != 8 && renderCore != 7)
    {
        throw CModelFault("render core " + std::to_string(renderCore) + " is not modelled");
    }
}

void CGpuModel::Run(const std::vector<ksim::SubmittedBuffer>& buffers)
{
    for (const ksim::SubmittedBuffer& b : buffers)
    {
        Run(b);
    }
}

// The refresh comes first because resolving the buffer already reads the memory. Doing it per
// buffer picks up objects created or released since the last one.
void CGpuModel::Run(const ksim::SubmittedBuffer& buffer)
{
    m_Memory.Refresh();
    Execute(ResolveBatch(buffer, m_Memory, m_Drawables, m_DrawableSizes, m_RenderCore));
}

void CGpuModel::Execute(const SResolvedBatch& batch)
{
    CStreamer(*this, batch).Run();
}

// Uses find, not operator[], so asking about an unknown connection does not create an empty
// context for it.
const SGen4State& CGpuModel::Gen4Context(io_connect_t connection) const
{
    auto it = m_Gen4Contexts.find(connection);
    if (it == m_Gen4Contexts.end())
    {
        throw CModelFault("connection " + std::to_string(connection) + " ran no render core 7 buffer");
    }
    return it->second;
}

const SContextState& CGpuModel::Context(io_connect_t connection) const
{
    auto it = m_Contexts.find(connection);
    if (it == m_Contexts.end())
    {
        throw CModelFault("connection " + std::to_string(connection) + " ran no buffer");
    }
    return it->second;
}

} // namespace gpuModel
