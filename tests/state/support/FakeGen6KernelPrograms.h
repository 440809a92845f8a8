// Stand-ins for the three generation 6 stage kernel-program factories: installed into the factory table for a
// test's lifetime, they record the key bytes and shaders each program was given, count creations, and make
// programs of a chosen size and figures (or fail with a chosen result). Only plain types here: the
// programs themselves live in the .cpp, which sees the kernel layer alone.
#pragma once

#include <stdint.h>
#include <vector>

namespace stateTest
{

enum FAKE_GEN6_STAGE : unsigned
{
    FAKE6_VS,
    FAKE6_GS,
    FAKE6_PS,
    FAKE6_STAGE_COUNT,
};

struct SFakeGen6Config
{
    unsigned programBytes = 1000;
    uint32_t perThreadScratch = 0;
    uint32_t result = 1; // what the factory answers; a program is made only with the success bit
    uint32_t urbReadOffset = 0;
    uint32_t urbReadLength = 1;
    // Pixel programs.
    bool compiled[3] = {true, false, false}; // SIMD8, SIMD16, SIMD32
    uint32_t offsets[3] = {};
    uint32_t payloadRegisters[3] = {};
    bool computesDepth = false;
    bool perSample = false;
    bool primitiveIdInput = false;
    uint32_t primitiveIdAttribute = 0;
    uint32_t urbAllocationSize = 0; // 32-byte registers
    bool oMaskOutput = false;       // pixel programs
    bool barycentric[6] = {};       // pixel programs: the six barycentric modes they require
    // Binding tables: the entry count, the system routine's entry, and where resource i, constant
    // buffer i and colour buffer k (pixel programs) sit: base + i.
    uint32_t bindingTableEntries = 0;
    uint32_t systemThreadEntry = 0;
    uint32_t resourceEntryBase = 0;
    uint32_t constantBufferEntryBase = 0;
    uint32_t colorBufferEntryBase = 0;
    // Geometry programs: the k-th stream-output declaration that writes a register and the k-th
    // declared slot's buffer indices sit at base + k.
    uint32_t streamOutputEntryBase = 0;
    uint32_t bufferIndexEntryBase = 0;
    // Geometry programs: the URB read figures of the point, line and triangle kernels, and the
    // kernel offset answered for a draw: topology x kernelOffsetPerTopology, plus
    // rasterizationKernelOffset with rasterisation.
    uint32_t listReadOffsets[3] = {};
    uint32_t listReadLengths[3] = {};
    uint32_t kernelOffsetPerTopology = 0;
    uint32_t rasterizationKernelOffset = 0;
    // Push constants (32-byte units): non-orthogonal state, registers, and two buffer ranges.
    uint32_t nosLength = 0;
    uint32_t nosMask = 0;
    uint32_t registerLength = 0;
    uint32_t registerMask = 0;
    uint32_t bufferLength[2] = {};
    uint32_t bufferOffset[2] = {};
    uint32_t bufferIndex[2] = {};
};

struct SFakeGen6Log
{
    SFakeGen6Config config[FAKE6_STAGE_COUNT];
    int creations[FAKE6_STAGE_COUNT] = {};
    int deletions = 0;
    std::vector<std::vector<unsigned char>> keys[FAKE6_STAGE_COUNT]; // the key bytes of each creation
    // The shaders of each creation: vertex, geometry, stream output, pixel (null where not given).
    std::vector<std::vector<const void*>> shaders[FAKE6_STAGE_COUNT];
};

SFakeGen6Log& FakeGen6Log();

// The byte a fake program of the stage holds at offset i.
inline unsigned char FakeGen6ProgramByte(unsigned stage, unsigned i)
{
    return static_cast<unsigned char>(0x23 * (stage + 1) + 5 * i);
}

// Replaces the stage factories with their stand-ins and clears the log; the destructor puts the table back.
class CFakeGen6KernelPrograms
{
public:
    CFakeGen6KernelPrograms();
    ~CFakeGen6KernelPrograms();
    CFakeGen6KernelPrograms(const CFakeGen6KernelPrograms&) = delete;
    CFakeGen6KernelPrograms& operator=(const CFakeGen6KernelPrograms&) = delete;

private:
    unsigned char m_Saved[4 * sizeof(void (*)())];
};

} // namespace stateTest
