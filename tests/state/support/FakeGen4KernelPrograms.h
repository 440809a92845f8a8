// Stand-ins for the generation 4 family's six kernel-program factories: installed into the factory
// table for a test's lifetime, they record the key bytes each program was given, count creations in
// order, and make programs of a chosen size, per-thread scratch, constant read length and URB
// allocation size (or fail with a chosen result). Only plain types here: the programs themselves live
// in the .cpp, which sees the kernel layer alone.
#pragma once

#include <stdint.h>
#include <vector>

namespace stateTest
{

enum FAKE_KERNEL_STAGE : unsigned
{
    FAKE_VS,
    FAKE_GS,
    FAKE_CLIP,
    FAKE_SF,
    FAKE_WM,
    FAKE_SIP,
    FAKE_STAGE_COUNT,
};

struct SFakeStageConfig
{
    unsigned programBytes = 1000;
    uint32_t perThreadScratch = 0;
    uint32_t constantLength = 0;
    uint32_t urbAllocationSize = 0; // registers per URB entry
    uint32_t result = 1; // what the factory answers; a program is made only with the success bit
    // What the unit states and binding tables read of a program.
    uint32_t bindingTableEntryCount = 0;
    uint32_t grfRegisterCount = 0;
    uint32_t urbReadOffset = 0;
    uint32_t urbReadLength = 0;
    uint32_t constantReadOffset = 0;
    bool needsSystemThread = false;
    uint32_t systemThreadIndex = 0;
    std::vector<uint32_t> resourceIndices;       // table position of resource i (beyond: the base's answer)
    std::vector<uint32_t> constantBufferIndices; // table position of constant buffer i
    uint32_t colorBufferIndices[8] = {};         // pixel: position of the k-th active target
    bool compiled[3] = {};                       // pixel: compiled for 8, 16, 32 pixels
    uint32_t programOffsets[3] = {};             // pixel: SIMD8, SIMD16, SIMD32 offsets
    uint32_t registerCounts[3] = {};             // pixel: their register counts
    uint32_t clipMode = 0;                       // clipper
    uint32_t statisticsIndex = 0;                // geometry: stream-output statistics position
    uint32_t bufferIndexIndices[4] = {};         // geometry: position of the k-th declared slot's indices
    uint32_t declarationIndices[4] = {};         // geometry: position of the k-th written declaration
    uint32_t primitiveIdIndex = 0;               // geometry: primitive-ID buffer position
};

struct SFakeKernelLog
{
    SFakeStageConfig config[FAKE_STAGE_COUNT];
    int creations[FAKE_STAGE_COUNT] = {};
    int deletions = 0;
    std::vector<unsigned> order;                       // the stage of each creation
    std::vector<std::vector<unsigned char>> keys[FAKE_STAGE_COUNT]; // the key bytes of each creation
    std::vector<const void*> shaders[FAKE_STAGE_COUNT];             // the shader argument (pixel or vertex)
};

SFakeKernelLog& FakeKernelLog();

// The byte a fake program of the stage holds at offset i.
inline unsigned char FakeProgramByte(unsigned stage, unsigned i)
{
    return static_cast<unsigned char>(0x11 * (stage + 1) + 3 * i);
}

// Replaces every factory with its stand-in and clears the log; the destructor puts the table back.
class CFakeKernelPrograms
{
public:
    CFakeKernelPrograms();
    ~CFakeKernelPrograms();
    CFakeKernelPrograms(const CFakeKernelPrograms&) = delete;
    CFakeKernelPrograms& operator=(const CFakeKernelPrograms&) = delete;

private:
    unsigned char m_Saved[6 * sizeof(void (*)())];
};

} // namespace stateTest
