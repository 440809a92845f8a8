// CGen4ShaderSymbolTable: the register symbol table of the compiled stage, as far as the back end reads
// and advances it (fixed registers, virtual registers, values and live ranges). The decomposers fill it
// while they turn a shader into LIR; the pass driver reads the counts at the moment of use.
#pragma once

#include <cstdint>

namespace GHAL3D
{

class CGen4ShaderSymbolTable
{
public:
    // Value and live-range counters back to 0.
    void Reset()
    {
        m_ValueCounter = 0;
        m_LiveRangeCounter = 0;
    }

    // Virtual register counter + fixed register count.
    uint32_t GetRegisterCount() const { return m_VirtualRegisterCounter + m_FixedRegisterCount; }
    // Value counter + fixed register count.
    uint32_t GetValueCount() const { return m_ValueCounter + m_FixedRegisterCount; }

    uint32_t m_RegistersPerChannel = 1;
    uint32_t m_FixedRegisterCount = 0;
    uint32_t m_VirtualRegisterCounter = 0;
    uint32_t m_ValueCounter = 0;
    uint32_t m_LiveRangeCounter = 0;
    uint32_t m_SpillSlotCounter = 0;
    // Scratch registers reserved by the other scratch users (their sum is the first spill slot), and
    // the thread's payload header register that scratch messages copy.
    uint32_t m_ReservedScratchCounts[4] = {0, 0, 0, 0};
    uint32_t m_HeaderRegister = 0;
};

} // namespace GHAL3D
