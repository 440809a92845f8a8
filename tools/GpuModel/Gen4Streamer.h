// The render core 7 command streamer: the state commands of the generation 4 family kept in the
// context's SGen4State, the pipe control, and the 3DPrimitive run through the URB and the stages.
#pragma once

#include "tools/GpuModel/Gen4Pipeline.h"

#include <stdint.h>

#include <string>

namespace gpuModel
{

class CGpuModel;

class CGen4Streamer
{
public:
    CGen4Streamer(CGpuModel& model, SGen4State& state) : m_Model(model), m_State(state) {}
    // Runs the command at `dw` (`available` dwords up to the batch's end), `where` naming its offset
    // ("buffer n, offset 0x..: "); answers its length in dwords. Anything it does not run is a
    // CModelFault.
    uint32_t Command(const uint32_t* dw, size_t available, const std::string& where);

private:
    void Count(const char* name);
    void UrbFence(const uint32_t* dw, const std::string& where);
    void ConstantBuffer(const uint32_t* dw, const std::string& where);
    void PipeControl(const uint32_t* dw, const std::string& where);
    void Primitive(const uint32_t* dw, const std::string& where);

    CGpuModel& m_Model;
    SGen4State& m_State;
};

// Vertex fetch, vertex threads and primitive assembly of a core 7 draw (Gen4Vertex.cpp).
struct SPrimitive;
struct SFetchedVertex;
std::vector<SFetchedVertex> FetchGen4Vertices(const SGen4State& state, const SPrimitive& primitive,
                                              const CGpuMemory& memory, const std::string& where);
// The vertex indices of each primitive of the topology over the fetched vertices (a cut vertex ends a
// strip), with each one's start and end of a strip, fan or loop.
struct SAssembled
{
    std::vector<uint32_t> vertices;
    bool start = true, end = true;
    bool reversed = false; // an odd triangle of a triangle strip: its winding the other way
};
std::vector<SAssembled> AssemblePrimitives(uint32_t topology, const std::vector<SFetchedVertex>& vertices,
                                           const std::string& where);
// The URB partition of the fence and the unit states (a CModelFault where entries do not fit).
void PartitionUrb(const SGen4State& state, const CGpuMemory& memory, CUrb& urb, const std::string& where);
// Vertex threads for `vertices` (indices into `fetched`), each in a new vertex entry, as the vertex unit
// state says; the handles in order.
std::vector<uint32_t> RunGen4VertexThreads(SGen4Run& run, const std::vector<SFetchedVertex>& fetched,
                                           const std::vector<uint32_t>& vertices);

} // namespace gpuModel
