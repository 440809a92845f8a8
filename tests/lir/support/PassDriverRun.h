// The pass driver (VirtualRegistersToRegisters) run over a test list as a kernel program runs it: an
// EU register allocator of 128 GRFs with the capabilities' MRF count, the list's stage a hull shader
// while it runs (the test programs end without an end-of-thread instruction) and an optional step
// recorder. And the colour oracle of a finished run: the independent interference checker over the
// live ranges the last round renamed to registers, against the registers the run left in their
// operands.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4PassDriverSteps.h"
#include "tests/lir/support/InterferenceChecker.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace lirtest
{

struct SDriverSettings
{
    unsigned int maximumGrf = 128;
    unsigned int granule = 16;
    unsigned int flagRegisters = 2;
    bool spillingAllowed = true;
    GHAL3D::SHADER_TYPE type = GHAL3D::SHADER_TYPE_VERTEX;
    unsigned int mrfCount = 16;
};

struct SDriverOutcome
{
    GHAL3D::RETVAL status = 0;
    bool spillFlag = true;
    unsigned int grfCount = 0xFFFFFFFFu;
    unsigned int flagCount = 0xFFFFFFFFu;
    unsigned int pressure = 0xFFFFFFFFu;
};

// The list's controls become `controls`; `recorder` hears every step (none when null).
SDriverOutcome RunPassDriver(GHAL3D::CGen4KernelFunctionList& list, GHAL3D::CGen4ShaderDecomposer& decomposer,
                             GHAL3D::CGen4ShaderSymbolTable& symbols, const GHAL3D::SKernelCompilerControls& controls,
                             const SDriverSettings& settings = {},
                             GHAL3D::CGen4PassDriverStepRecorder* recorder = nullptr);

// A recorder that keeps every step and, as the last round's renaming to registers starts, the
// interference pairs of the live ranges and the live range of every operand slot.
class CColourOracle : public GHAL3D::CGen4PassDriverStepRecorder
{
public:
    explicit CColourOracle(const GHAL3D::CGen4KernelFunctionList& list) : m_List(list) {}
    void Step(GHAL3D::GEN4_PASS_DRIVER_STEP step, uint32_t detail) override;

    unsigned int Count(GHAL3D::GEN4_PASS_DRIVER_STEP step) const;
    // After the run: "" when no interfering pair of live ranges shares a register, every live range
    // below `fixed` kept its number and each live range went to one register; else the first fault.
    std::string Check(unsigned int fixed) const;

    std::vector<uint32_t> steps;
    std::vector<uint32_t> budgets;

private:
    struct SSnapshot
    {
        const GHAL3D::CGen4LIRInstruction* instruction;
        // Per slot of the sources, then of the destinations: its array, index, live range and kind.
        struct SSlot
        {
            bool source;
            unsigned int index;
            uint32_t range;
            bool flag;
        };
        std::vector<SSlot> slots;
    };
    const GHAL3D::CGen4KernelFunctionList& m_List;
    SInterferencePairs m_Pairs;
    std::vector<SSnapshot> m_Snapshots;
};

} // namespace lirtest
