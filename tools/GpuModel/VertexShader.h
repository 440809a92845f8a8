// The vertex shader stage: vertex pairs dispatched SIMD4x2 to the kernel the vertex-shader state names,
// run on the EU interpreter, their URB writes collected as vertex entries.
#pragma once

#include "tools/GpuModel/VertexFetch.h"

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;

// A vertex's URB entry as the kernel's URB writes left it: 128-bit slots, each marked once written.
struct SVertexEntry
{
    std::vector<std::array<uint32_t, 4>> slots;
    std::vector<bool> written;
};

// The entries of `vertices`, one per vertex (a cut vertex's is empty). Payload: r0 the thread header,
// from the dispatch start register the push constants of the valid buffers in order, then the URB read
// (2 x read length registers from slot 2 x read offset, slot s of vertex 0 in dwords 0-3 and of vertex 1
// in dwords 4-7; a slot or component vertex fetch did not write stays unwritten); every other register
// unwritten, so that the kernel's read of one is a fault. A
// CModelFault for a state field the model does not implement, a kernel that does not load or run to
// its end of thread, and URB writes it cannot collect.
std::vector<SVertexEntry> RunVertexShader(const SContextState& state, const std::vector<SFetchedVertex>& vertices,
                                          const CGpuMemory& memory, const std::string& where);

} // namespace gpuModel
