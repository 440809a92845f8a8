// The pass driver over a test list, and its colour oracle.
#include "tests/lir/support/PassDriverRun.h"

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "tests/lir/support/TestFunctionList.h"

#include <map>

using namespace GHAL3D;

namespace lirtest
{

// The list is borrowed: its stage is put back and its recorder cleared at the end, while its
// controls stay as given. A driver run that fails raises no test failure here, so the caller has
// to look at the outcome's status.
SDriverOutcome RunPassDriver(CGen4KernelFunctionList& list, CGen4ShaderDecomposer& decomposer,
                             CGen4ShaderSymbolTable& symbols, const SKernelCompilerControls& controls,
                             const SDriverSettings& settings, CGen4PassDriverStepRecorder* recorder)
{
    SDriverOutcome out;
    CGen4EURegisterAllocator* allocator = nullptr;
    // This happens before the list is touched, so the early return leaves its controls, stage and
    // recorder as they were.
    if (Failed(CGen4EURegisterAllocator::Create(128, settings.mrfCount, allocator)) || allocator == nullptr)
    {
        ADD_FAILURE() << "no EU register allocator";
        out.status = RETVAL_OUT_OF_MEMORY;
        return out;
    }
    list.m_Controls = controls;
    list.m_pStepRecorder = recorder;
    S3DKernelHardwareCapabilities caps{};
    caps.MrfCount = settings.mrfCount;
    SHullStage hull;
    const CShader* stage = list.m_pShader;
    // The list keeps a plain pointer to its stage, so the old one has to be back in place before
    // `hull` is destroyed on return.
    list.m_pShader = hull.shader;
    out.status = list.VirtualRegistersToRegisters(allocator, settings.spillingAllowed, &decomposer, &symbols, caps,
                                                  settings.maximumGrf, settings.granule, settings.flagRegisters,
                                                  out.spillFlag, out.grfCount, out.flagCount, out.pressure,
                                                  settings.type);
    list.m_pShader = stage;
    list.m_pStepRecorder = nullptr;
    CGen4EURegisterAllocator::Delete(allocator);
    return out;
}

void CColourOracle::Step(GEN4_PASS_DRIVER_STEP step, uint32_t detail)
{
    steps.push_back(step);
    if (step == GEN4_DRIVER_ROUND_COLOURING)
    {
        budgets.push_back(detail);
    }
    // Pairs and slots are taken at this step because the renaming then writes registers over the
    // live ranges in the same slot arrays.
    if (step != GEN4_DRIVER_ROUND_RENAME_REGISTERS)
    {
        return;
    }
    // The operands still hold live ranges.
    m_Pairs = ComputeInterferencePairs(m_List);
    m_Snapshots.clear();
    ForEachOperand(m_List, [&](const SOperandView& o) {
        const CGen4LIRInstruction& i = o.instruction;
        // Operands visited one after another from the same instruction share an entry; a new one
        // starts when the instruction changes.
        if (m_Snapshots.empty() || m_Snapshots.back().instruction != &i)
        {
            m_Snapshots.push_back({&i, {}});
        }
        const uint32_t* all = o.source ? i.m_pSourceSlots : i.m_pDestSlots;
        for (uint32_t r = 0; r < o.size; ++r)
        {
            // The place is kept as an index into the whole slot array so that Check can read the
            // same slot again after the run: an operand of size 2 starting at m_pSourceSlots + 3
            // gives slots 3 and 4.
            const unsigned int slot = static_cast<unsigned int>(o.slots - all) + r;
            m_Snapshots.back().slots.push_back({o.source, slot, o.slots[r], o.flag});
        }
        return true;
    });
}

unsigned int CColourOracle::Count(GEN4_PASS_DRIVER_STEP step) const
{
    unsigned int n = 0;
    for (uint32_t s : steps)
    {
        n += s == step ? 1 : 0;
    }
    return n;
}

std::string CColourOracle::Check(unsigned int fixed) const
{
    if (Count(GEN4_DRIVER_ROUND_RENAME_REGISTERS) != 1)
    {
        return "the operands were renamed to registers " + std::to_string(Count(GEN4_DRIVER_ROUND_RENAME_REGISTERS)) +
               " times";
    }
    // Each instruction of the last round keeps its slot arrays (the clean-up after it only inserts
    // copies and unlinks fills, which its function's list still holds).
    std::map<uint32_t, uint32_t> colours[2]; // registers, flags
    // Pairs the live range each slot held at the snapshot with the register the same slot holds
    // now, which gives the colouring without asking the allocator for it.
    for (const SSnapshot& s : m_Snapshots)
    {
        const CGen4LIRInstruction& i = *s.instruction;
        for (const SSnapshot::SSlot& slot : s.slots)
        {
            const unsigned int count = slot.source ? i.m_SourceSlotCount : i.m_DestSlotCount;
            if (slot.index >= count)
            {
                return "an instruction lost operand slots after renaming";
            }
            const uint32_t reg = slot.source ? i.m_pSourceSlots[slot.index] : i.m_pDestSlots[slot.index];
            // An emplace on a known range leaves the old entry alone, so `at` is the first
            // register seen for it. Range 12 found in 5 and later in 7 is reported as "register
            // live range 12 in 5 and 7".
            const auto [at, fresh] = colours[slot.flag ? 1 : 0].emplace(slot.range, reg);
            if (!fresh && at->second != reg)
            {
                return std::string(slot.flag ? "flag" : "register") + " live range " + std::to_string(slot.range) +
                       " in " + std::to_string(at->second) + " and " + std::to_string(reg);
            }
        }
    }
    // Only general registers have fixed ranges to check; the flag map is left out.
    for (const auto& [range, reg] : colours[0])
    {
        if (range < fixed && range != reg)
        {
            return "fixed live range " + std::to_string(range) + " in register " + std::to_string(reg);
        }
    }
    const auto colourOf = [&](const std::map<uint32_t, uint32_t>& map) {
        return [&map](uint32_t range) {
            const auto found = map.find(range);
            // A range that appears in no operand slot has no register, so it gets a number of its
            // own far above the GRFs: range 9 answers 0x80000009 and cannot seem to share with
            // another range.
            return found != map.end() ? found->second : 0x80000000u + range;
        };
    };
    const std::string fault = FindSharedPair(m_Pairs.registers, colourOf(colours[0]));
    return fault.empty() ? FindSharedPair(m_Pairs.flags, colourOf(colours[1])) : fault;
}

} // namespace lirtest
