// Render core 7: what the geometry, clipper and strips-and-fans units share. Each reads its unit state
// at its pipelined pointer, dispatches one thread per primitive to the kernel the state names (the thread
// payload: r0, the constant rows the state reads from the constant URB entry from the payload start
// register on, then the URB read of each vertex), runs it on the EU interpreter with the URB messages
// answered by the draw's URB, and reads back the primitives the kernel wrote: each vertex write that
// completes an entry as used carries the primitive control word (bit 0 end, bit 1 start, bits 6:2 the
// topology) in its header's dword 2.
#pragma once

#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/Gen4Pipeline.h"

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

// Hardware primitive topology codes.
enum EGen4Topology : uint32_t
{
    kG4PointList = 1,
    kG4LineList = 2,
    kG4LineStrip = 3,
    kG4TriangleList = 4,
    kG4TriangleStrip = 5,
    kG4TriangleFan = 6,
    kG4QuadList = 7,
    kG4QuadStrip = 8,
    kG4TriangleStripReversed = 13,
    kG4Polygon = 14,
    kG4RectangleList = 15,
    kG4LineLoop = 16,
    kG4PointListBackFacing = 0x11,
    kG4LineStripBackFacing = 0x13,
};

// The fields the thread-dispatching units share (dwords 0 to 3). Threads run one at a time, so the
// maximum thread counts of dword 4 never bind; the URB areas are the fence's.
struct SGen4UnitState
{
    std::string name;             // "clipper state at 0x..: "
    std::vector<uint32_t> dwords; // the whole unit state
    uint32_t kernel = 0;          // kernel start pointer, from the instruction base
    uint32_t grfCount = 0;        // registers the thread has
    uint32_t payloadStart = 0;    // URB payload start register
    uint32_t vertexReadOffset = 0, vertexReadLength = 0;     // 256-bit rows
    uint32_t constantReadOffset = 0, constantReadLength = 0; // 256-bit rows
};

// The unit state of `dwords` dwords at `pointer` (bits 31:5, from the general-state base). A CModelFault
// for scratch space, a register count past the machine's, or a payload that does not fit.
SGen4UnitState ReadGen4UnitState(const SGen4Run& run, uint32_t pointer, uint32_t dwords, const char* unit);

// One primitive as a unit hands it to a thread: its vertices' entries and its topology code.
struct SGen4Assembled
{
    uint32_t topology = 0;
    std::vector<uint32_t> handles;
    uint32_t edgeFlags = 0; // polygon: bit 0 the edge from vertex 0, bit 1 the edge from vertex 2
    bool reversed = false;  // an odd triangle of a strip
};

// The primitives of a run of vertices in `topology`, in order; a CModelFault for a topology the unit
// cannot take.
std::vector<SGen4Assembled> AssembleGen4(const SGen4Primitive& run, const std::string& where);

// A thread's payload: whole registers from r0.
using SGen4Payload = std::vector<std::array<uint32_t, 8>>;

// Appends the constant rows the state reads, from the constant URB entry (as the constant buffer loaded it).
void AppendConstants(const SGen4Run& run, const SGen4UnitState& unit, SGen4Payload& payload);
// Appends the URB read of each vertex.
void AppendVertices(const SGen4Run& run, const SGen4UnitState& unit, const std::vector<uint32_t>& handles,
                    SGen4Payload& payload);

// What one thread did.
struct SGen4ThreadResult
{
    std::vector<SGen4Primitive> emitted; // the primitives its vertex writes made
    std::vector<uint32_t> unused;        // entries it completed as unused
    std::vector<eutest::SEUSend> sends;
};

// Runs one thread of the unit's kernel on `payload`; a CModelFault when it does not reach its end of
// thread or a message it sends is not answered.
// With `primitives`, the completing writes must form whole primitives (a CModelFault otherwise); with
// `strictReads`, a read of a register byte neither the payload nor the kernel wrote is a CModelFault.
SGen4ThreadResult RunGen4Thread(SGen4Run& run, const SGen4UnitState& unit, const SGen4Payload& payload,
                                EUrbUnit urbUnit, const std::string& what, bool primitives = true,
                                bool strictReads = true);

// The URB handle a message header's dword 0 names.
uint32_t Gen4Handle(uint32_t headerDword0);

// Releases the entries of `in` that no primitive of `out` hands on (each once).
void ReleaseConsumed(SGen4Run& run, const std::vector<SGen4Primitive>& in, const std::vector<SGen4Primitive>& out,
                     const std::string& where);

// The 32-byte-aligned pointer bits of a state-pointer dword.
inline uint32_t Gen4Pointer(uint32_t dword)
{
    return dword & ~0x1Fu;
}

} // namespace gpuModel
