// Stand-ins for the tables the instruction base works over: an SSA mapping table that keeps the
// definition and the use list of each register and logs every call, failing from a chosen call on,
// and a symbol table with the intermediate registers and the value and live-range counters.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace lirtest
{

class CTestSSAMappingTable
{
public:
    struct SPosition
    {
        unsigned int index = 0;
    };
    using Instruction = GHAL3D::CGen4LIRInstruction;

    bool FindRegUseInstMapping(uint32_t reg, const Instruction* instruction)
    {
        m_Log.push_back("find " + std::to_string(reg));
        const std::vector<const Instruction*>& uses = m_Uses[reg];
        return std::find(uses.begin(), uses.end(), instruction) != uses.end();
    }
    // 1 when the use was recorded, else 0, as the real table answers.
    GHAL3D::RETVAL RemoveRegUseInstMapping(uint32_t reg, const Instruction* instruction)
    {
        m_Log.push_back("remove " + std::to_string(reg));
        if (Fails())
        {
            return GHAL3D::RETVAL_OUT_OF_MEMORY;
        }
        std::vector<const Instruction*>& uses = m_Uses[reg];
        const auto at = std::find(uses.begin(), uses.end(), instruction);
        if (at == uses.end())
        {
            return 0;
        }
        uses.erase(at);
        return GHAL3D::RETVAL_SUCCESS;
    }
    // Records a use once; 8 when the table has no memory left.
    GHAL3D::RETVAL AddRegUseInstMapping(uint32_t reg, const Instruction* instruction)
    {
        m_Log.push_back("use " + std::to_string(reg));
        if (Fails())
        {
            return GHAL3D::RETVAL_OUT_OF_MEMORY;
        }
        std::vector<const Instruction*>& uses = m_Uses[reg];
        if (std::find(uses.begin(), uses.end(), instruction) == uses.end())
        {
            uses.push_back(instruction);
        }
        return GHAL3D::RETVAL_SUCCESS;
    }
    // 10 when the table has no memory left, as the real table answers.
    GHAL3D::RETVAL SetRegDefInstMapping(uint32_t reg, const Instruction* instruction, SPosition position,
                                        const void* block)
    {
        m_Log.push_back("def " + std::to_string(reg) + (instruction == nullptr ? " null" : " this") +
                        (position.index == 0 && block == nullptr ? "" : " placed"));
        if (Fails())
        {
            return 10;
        }
        m_Definitions[reg] = instruction;
        return GHAL3D::RETVAL_SUCCESS;
    }
    GHAL3D::RETVAL SetRegDefInstMapping(uint32_t reg, const Instruction* instruction)
    {
        return SetRegDefInstMapping(reg, instruction, SPosition{}, nullptr);
    }

    // Calls that can fail, counted from 0: from call `n` on each fails.
    void FailFrom(unsigned int n) { m_FailFrom = n; }

    std::vector<std::string> m_Log;
    std::map<uint32_t, std::vector<const Instruction*>> m_Uses;
    std::map<uint32_t, const Instruction*> m_Definitions;

private:
    bool Fails() { return m_Calls++ >= m_FailFrom; }

    unsigned int m_Calls = 0;
    unsigned int m_FailFrom = ~0u;
};

struct STestSymbolTable
{
    static constexpr unsigned int kIntermediateRegisters = 32;
    uint32_t m_IntermediateRegisters[kIntermediateRegisters] = {};
    uint32_t m_FixedRegisterCount = 0;
    uint32_t m_ValueCounter = 0;
    uint32_t m_LiveRangeCounter = 0;
};

} // namespace lirtest
