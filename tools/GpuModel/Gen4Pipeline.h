// Render core 7 (generation 5.75): the state a context keeps, the URB its stages share, and the stages a
// 3DPrimitive runs through. The fixed-function units that run kernels (vertex, geometry, clipper,
// strips-and-fans setup, windower) dispatch threads as their unit states say; every kernel runs on the EU
// interpreter, its URB messages answered by the URB below.
#pragma once

#include "tools/GpuModel/GpuMemory.h"
#include "tools/GpuModel/PixelShader.h"

#include <stdint.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace eutest
{
class CEUMachine;
struct SEUSend;
} // namespace eutest

namespace gpuModel
{

// State of one core 7 hardware context, as the command streamer left it.
struct SGen4State
{
    bool pipelineSelected = false;
    bool stateBaseSet = false;
    uint64_t generalBase = 0, surfaceBase = 0, indirectBase = 0, instructionBase = 0;
    uint64_t generalBound = 0, indirectBound = 0, instructionBound = 0; // 0: none
    // Pipelined state pointers (offsets from the general-state base, as the command carries them).
    uint32_t vertexState = 0, geometryState = 0, clipperState = 0, stripsFansState = 0;
    uint32_t windowerState = 0, colorCalculatorState = 0;
    bool geometryEnabled = false, clipperEnabled = false;
    // Binding-table pointers by unit: vertex, geometry, clipper, strips-and-fans, pixel.
    std::array<uint32_t, 5> bindingTables{};
    // URB fence: the end of each unit's area (vertex, geometry, clipper, strips-and-fans, constant).
    std::array<uint32_t, 5> urbFence{};
    bool urbFenceSet = false;
    // Constant URB entries: entry size and count (CS URB state) and the constant buffer.
    uint32_t constantEntrySize = 0, constantEntries = 0;
    bool constantBufferValid = false;
    uint64_t constantBuffer = 0;
    uint32_t constantBufferLength = 0;
    // The last dwords of every other state command, by StateKey (GpuModel.h).
    std::map<uint64_t, std::vector<uint32_t>> commands;

    // The fields above in their units: pointers are the commands' offsets with the low bits cleared
    // (unit states and binding tables 32-byte aligned); the fence ends are in 64-byte URB rows, a
    // constant entry size in rows (the CS URB state's size field + 1); the constant buffer address is
    // an offset from the general-state base and its length in bytes (64-byte units).
    // The constant URB entry as the constant-buffer command loaded it (the buffer's dwords then).
    std::vector<uint32_t> constantData;
    uint32_t systemInstructionPointer = 0;
    // Vertex buffers by index (the four dwords of each entry: pitch and index, start address, maximum
    // index, instance step rate) and the vertex elements (two dwords each).
    std::array<std::array<uint32_t, 4>, 17> vertexBuffers{};
    std::array<bool, 17> vertexBufferSet{};
    std::vector<std::array<uint32_t, 2>> vertexElements;
    std::map<uint32_t, uint32_t> registers; // MMIO offset -> value
};

// The rows (64 bytes each) of the core 7 URB.
constexpr uint32_t kGen4UrbRows = 1024;

// The URB units.
enum class EUrbUnit : uint32_t
{
    Vertex,
    Geometry,
    Clipper,
    StripsFans,
    Constant,
};
const char* UrbUnitName(EUrbUnit unit);

// The URB: the shared memory of entries the fence partitions. Each unit's area holds `entries` entries
// of `entrySize` registers (8 dwords each); a handle names one entry as the hardware hands it to a
// thread. Misuse is a CModelFault naming `where`: an allocation with none free, a write past the entry or
// into a released or completed one, a read of a row never written or of a released entry.
// A handle: bits 0-11 the entry's first register in the URB, bits 12-30 an allocation serial (never 0),
// bit 31 clear; allocation takes the unit's lowest free entry.
class CUrb
{
public:
    struct SPartition
    {
        uint32_t start = 0;     // first register of the unit's area
        uint32_t entrySize = 0; // registers per entry
        uint32_t entries = 0;
    };
    void SetPartition(EUrbUnit unit, const SPartition& partition);
    const SPartition& Partition(EUrbUnit unit) const;

    uint32_t Allocate(EUrbUnit unit, const std::string& where);
    // Registers `row` on of the entry, 8 dwords each; `mask` per dword (empty: all).
    void Write(uint32_t handle, uint32_t row, const std::vector<uint32_t>& dwords, const std::string& where,
               const std::vector<bool>& mask = {});
    std::vector<uint32_t> Read(uint32_t handle, uint32_t row, uint32_t rows, const std::string& where) const;
    void Complete(uint32_t handle, const std::string& where);
    void Release(uint32_t handle, const std::string& where);
    bool Live(uint32_t handle) const;
    EUrbUnit UnitOf(uint32_t handle, const std::string& where) const;
    // Every allocated entry was released; a CModelFault naming the live ones otherwise.
    void CheckNothingLive(const std::string& where) const;

    // Which dwords of `rows` registers from `row` on were written (a read of the same rows must be
    // valid: the entry live, every row written in part at least).
    std::vector<bool> Written(uint32_t handle, uint32_t row, uint32_t rows, const std::string& where) const;
    bool Completed(uint32_t handle) const;
    // Entries a kernel completed as used, in order, with the header dword 2 of the completing write (the
    // primitive control word of geometry and clipper output); taken, the list empties.
    struct SCompletedEntry
    {
        uint32_t handle = 0;
        uint32_t control = 0;
    };
    void Complete(uint32_t handle, uint32_t control, const std::string& where);
    std::vector<SCompletedEntry> TakeCompleted(EUrbUnit unit);
    // Entries of the unit live now.
    uint32_t LiveCount(EUrbUnit unit) const;
    // An entry's dwords and which of them were written, whatever was written.
    const std::vector<uint32_t>& Dwords(uint32_t handle, const std::string& where) const;
    const std::vector<bool>& WrittenDwords(uint32_t handle, const std::string& where) const;

private:
    struct SEntry
    {
        EUrbUnit unit = EUrbUnit::Vertex;
        bool completed = false;
        std::vector<uint32_t> dwords;
        std::vector<bool> written;
        uint32_t first = 0; // first register in the URB
    };
    const SEntry& Find(uint32_t handle, const std::string& where) const;
    std::array<SPartition, 5> m_Partitions{};
    std::map<uint32_t, SEntry> m_Live;
    std::set<uint32_t> m_Released;
    uint32_t m_Serial = 0;
    std::array<std::vector<SCompletedEntry>, 5> m_Completed;
};

// Answers a kernel's URB write (and, on the units that may, allocate and complete) messages from `unit`
// on `urb`; installed on each thread's machine. New handles a write allocates go back in its response.
// Handles are in the message header: dword 0 (and, for an interleaved write, dword 4 for the second
// vertex of the pair, where its channels are enabled). A write puts its data registers at the
// descriptor's offset (in registers; an interleaved write's register j carries vec4 slot 2 x offset + j
// of each vertex, slot s in dwords 4 (s % 2) of entry register s / 2); complete with used keeps the
// entry live and lists it completed (TakeCompleted) with header dword 2; complete without used
// releases it; allocate (geometry and clipper units only) gives a new entry of the unit, answered as
// the header with dword 0 the new handle. An FF sync answers dword 0 = a new handle with bit 31 set
// when it allocates, else 0, dwords 1-3 (streamed vertex buffer indices) 0, the rest the header's.
// A misuse ends the thread's run as a fault naming `where`.
void InstallUrb(eutest::CEUMachine& machine, CUrb& urb, EUrbUnit unit, const std::string& where);

// What a core 7 draw passes between its stages.
struct SGen4Run
{
    CGpuMemory& memory;
    const SGen4State& state;
    CUrb& urb;
    std::string where; // "batch offset 0x..: 3DPrimitive"
    EPixelWidth pixelWidth = EPixelWidth::Automatic;
    uint64_t depthCount = 0; // samples that passed the depth test, where statistics are enabled
    uint32_t threads = 0;    // threads dispatched, every one of which ended
};

// A primitive of vertex entries in the URB, as a unit hands it to the next.
struct SGen4Primitive
{
    uint32_t topology = 0;             // the primitive topology type
    std::vector<uint32_t> handles;     // vertex URB entries, in order
    bool start = true, end = true;     // primitive start and end (a strip's run)
    // One triangle of a triangle strip handed on alone: an odd one, its vertices in strip order (its
    // winding the other way).
    bool reversed = false;
};

// A primitive after the strips-and-fans unit: window positions for the rasterizer and the setup entry
// its kernel wrote (the windower reads the coefficients from it).
struct SGen4SetupPrimitive
{
    SSetupTriangle triangle; // vertices, kind, width, facing; registers unused
    uint32_t setupHandle = 0;
};

// The stages. Each reads its unit state at the pipelined pointer, dispatches its kernel's threads, and
// releases the entries it consumed (each handle of its input once, after the last primitive that uses
// it); a unit that is disabled or passes through does as its state says. A draw runs them one input
// primitive at a time (its vertices shaded anew for each), so that no unit runs out of entries.
std::vector<SGen4Primitive> RunGen4Geometry(SGen4Run& run, const std::vector<SGen4Primitive>& in);
std::vector<SGen4Primitive> RunGen4Clipper(SGen4Run& run, const std::vector<SGen4Primitive>& in);
std::vector<SGen4SetupPrimitive> RunGen4Setup(SGen4Run& run, const std::vector<SGen4Primitive>& in);
SPixelCounts RunGen4Pixel(SGen4Run& run, const std::vector<SGen4SetupPrimitive>& in);

// The stages a core 7 draw runs, in order; a model set to stop after one releases what that stage handed on.
enum class EGen4Stage : uint32_t
{
    Vertex,
    Geometry,
    Clipper,
    Setup,
    Pixel,
};

// A vertex's URB entry as the vertex kernel left it: registers of 8 dwords, each dword marked written.
struct SGen4VertexEntry
{
    std::vector<uint32_t> dwords;
    std::vector<bool> written;
    // The vec4 slot s (dwords 4s to 4s + 3).
    std::array<uint32_t, 4> Slot(uint32_t s) const
    {
        std::array<uint32_t, 4> v{};
        for (uint32_t c = 0; c < 4 && 4 * s + c < dwords.size(); ++c)
            v[c] = dwords[4 * s + c];
        return v;
    }
};

// A core 7 3DPrimitive the model ran: its fields, the fetched vertices, the vertex entries (one per
// fetched vertex, as first shaded), the primitives assembled from them and the pixel stage's counts.
struct SGen4Draw
{
    uint32_t topology = 0;
    bool randomAccess = false;
    uint32_t vertexCount = 0, startVertex = 0;
    std::vector<std::vector<std::array<uint32_t, 4>>> vertices; // fetched, one vec4 per element
    std::vector<SGen4VertexEntry> entries;
    std::vector<std::vector<uint32_t>> primitives; // the vertex indices of each assembled primitive
    uint32_t threads = 0;                          // threads dispatched (all ended)
    SPixelCounts pixels;
};

} // namespace gpuModel
