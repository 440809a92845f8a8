// A functional model of the render core 8 (generation 6) GPU: runs the command buffers the simulated
// kernel driver received, in submission order, on the driver's GPU memory, and keeps the GPU's state per
// context as the hardware context image does. The command streamer executes the memory-interface
// commands (no-operation, arbitration, batch-buffer end, load register immediate, store data immediate,
// store register to memory), pipe control with its post-sync writes (immediate value, timestamp, depth
// count) and the 3D state commands, whose dwords it keeps for the pipeline: pipeline select,
// state-base-address, system instruction pointer and the pointer commands with their per-unit change
// bits. An unknown command, a field value the model does not implement or an address outside every
// object is a CModelFault naming it and the batch offset; nothing is skipped. A 3DPrimitive's vertices
// are fetched from its vertex and index buffers and run through the vertex shader on the EU
// interpreter (or passed on by a disabled one); its triangles (a rectangle list's as two each) are
// clipped (accepted, rejected or clipped into fans), set up and rasterized, and their pixels run through the pixel shader on the EU interpreter into the render targets; all of it is kept
// as a draw. Render core 7 (Gen4Streamer.h) runs the generation 4-family commands and its draws through
// the URB and the kernel-run stages of Gen4Pipeline.h.
#pragma once

#include "platform/sim/Driver.h"
#include "tools/GpuModel/BatchResolve.h"
#include "tools/GpuModel/Gen4Pipeline.h"
#include "tools/GpuModel/GpuMemory.h"
#include "tools/GpuModel/PixelShader.h"
#include "tools/GpuModel/VertexFetch.h"
#include "tools/GpuModel/VertexShader.h"

#include <stdint.h>

#include <array>
#include <map>
#include <vector>

namespace gpuModel
{

// State of one hardware context.
struct SContextState
{
    bool pipelineSelected = false; // a pipeline select chose the 3D pipeline
    bool stateBaseSet = false;
    uint64_t generalBase = 0, surfaceBase = 0, dynamicBase = 0, indirectBase = 0, instructionBase = 0;
    uint64_t generalBound = 0, dynamicBound = 0, indirectBound = 0, instructionBound = 0; // 0: none
    uint32_t systemInstructionPointer = 0;
    // Pointer commands: offsets from their state base (binding tables from the surface-state base,
    // the others from the dynamic-state base), by unit: vertex, geometry, pixel.
    std::array<uint32_t, 3> bindingTables{}, samplers{};
    uint32_t clipViewport = 0, stripsFansViewport = 0, colorCalculatorViewport = 0, scissor = 0;
    uint32_t blend = 0, depthStencil = 0, colorCalculator = 0;
    std::array<bool, 3> colorCalculatorValid{}; // blend, depth-stencil, colour calculator
    // The last dwords of every other state command, by StateKey.
    std::map<uint64_t, std::vector<uint32_t>> commands;
    // Vertex buffers by index (the four dwords of its entry) and the vertex elements (two dwords each).
    std::array<std::array<uint32_t, 4>, 33> vertexBuffers{};
    std::array<bool, 33> vertexBufferSet{};
    std::vector<std::array<uint32_t, 2>> vertexElements;
    std::map<uint32_t, uint32_t> registers; // MMIO offset -> value
};

// The key of a kept state command: its header's bits 31:16, and for the commands kept per index (chroma
// key, stream-vertex-buffer index) the index in bits 39:32.
inline uint64_t StateKey(uint32_t header, uint32_t index = 0)
{
    return (uint64_t(index) << 32) | (header >> 16);
}

// A primitive the model ran: its fields, the vertex shader's input and its URB entries, vertex by vertex,
// the triangles set up from them and what the pixel stage did.
struct SDraw
{
    SPrimitive primitive;
    std::vector<SFetchedVertex> vertices;
    std::vector<SVertexEntry> entries;
    std::vector<SSetupTriangle> triangles;
    SPixelCounts pixels;
};

class CGpuModel
{
public:
    // Render core 8, or 7 (generation 5.75: its command streamer, URB and kernel-run stages); another
    // is a CModelFault.
    explicit CGpuModel(uint32_t renderCore = 8);
    uint32_t RenderCore() const { return m_RenderCore; }

    // Resolves and runs the buffers in order (the memory is refreshed first).
    void Run(const std::vector<ksim::SubmittedBuffer>& buffers);
    void Run(const ksim::SubmittedBuffer& buffer);
    // Runs a resolved batch on the memory as last refreshed.
    void Execute(const SResolvedBatch& batch);

    // The kernel object that holds drawable buffer `number` of a connection (the kernel driver's memory
    // for the window's colour and depth buffers).
    void SetDrawableBuffer(io_connect_t connection, uint32_t number, uint32_t objectIdentifier)
    {
        m_Drawables[{connection, number}] = objectIdentifier;
    }
    // The size of a connection's drawable, which the kernel driver's copies of its buffers use.
    void SetDrawableSize(io_connect_t connection, uint32_t width, uint32_t height)
    {
        m_DrawableSizes[connection] = {width, height};
    }

    CGpuMemory& Memory() { return m_Memory; }
    // The state of a context's hardware image; a CModelFault when it never ran.
    const SContextState& Context(io_connect_t connection) const;
    // The depth-count register: samples that passed the depth test (with or without a pixel-shader
    // thread) in draws whose windower state enables statistics, a running count that a depth-count
    // write stores as it stands (it starts at 0; a test may start it elsewhere, as a GPU that ran before).
    uint64_t DepthCount() const { return m_DepthCount; }
    void SetDepthCount(uint64_t count) { m_DepthCount = count; }
    // The timestamp register, in ticks of 80 ns (the 12.5 MHz clock GL's nanoseconds count in): a
    // deterministic clock that rises by one as the command streamer takes each command (a no-op dword,
    // and the no-op left where a token stood, included), so a timestamp write stores the ticks of the
    // commands taken so far, its own included. It starts at 0; a test may start it elsewhere.
    uint64_t Timestamp() const { return m_Timestamp; }
    void SetTimestamp(uint64_t ticks) { m_Timestamp = ticks; }
    // The primitives run, in order (one that failed after its vertex fetch or vertex shader included).
    const std::vector<SDraw>& Draws() const { return m_Draws; }
    // The pixel dispatch width to use where the windower state enables both.
    void SetPixelWidth(EPixelWidth width) { m_PixelWidth = width; }
    // Commands executed, by name (tests check that a path ran).
    const std::map<std::string, uint64_t>& Executed() const { return m_Executed; }

    // Render core 7: a context's state (a CModelFault when it never ran), the primitives run (one that
    // failed in a stage included, with what the stages before it did), and the last stage a draw runs
    // (the later ones skipped, what that stage handed on released; all by default).
    const SGen4State& Gen4Context(io_connect_t connection) const;
    const std::vector<SGen4Draw>& Gen4Draws() const { return m_Gen4Draws; }
    void SetGen4LastStage(EGen4Stage stage) { m_Gen4LastStage = stage; }

private:
    class CStreamer;
    friend class CStreamer;
    friend class CGen4Streamer;

    CGpuMemory m_Memory;
    DrawableBuffers m_Drawables;
    DrawableSizes m_DrawableSizes;
    std::map<io_connect_t, SContextState> m_Contexts;
    std::vector<SDraw> m_Draws;
    uint64_t m_DepthCount = 0;
    uint64_t m_Timestamp = 0;
    EPixelWidth m_PixelWidth = EPixelWidth::Automatic;
    std::map<std::string, uint64_t> m_Executed;
    uint32_t m_RenderCore = 8;
    std::map<io_connect_t, SGen4State> m_Gen4Contexts;
    std::vector<SGen4Draw> m_Gen4Draws;
    EGen4Stage m_Gen4LastStage = EGen4Stage::Pixel;
};

} // namespace gpuModel
