// Building channel-serial ALU instructions for conversion tests: create one and write its slot
// registers as register allocation would (consecutive registers per operand, full masks).
#pragma once

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace lirtest
{

class CCSALUBuilder
{
public:
    CCSALUBuilder(uint32_t core, GHAL3D::GEN4_CSIL_OPCODE opcode, unsigned int executionSize = 8,
                  bool predicated = false)
    {
        EXPECT_EQ(1u, GHAL3D::CGen4CSALUInstruction::Create(kerneltest::Platform(core), opcode, executionSize,
                                                            executionSize / 8, predicated, m_pI));
        for (unsigned int j = 0; m_pI != nullptr && j < m_pI->DestCount(); ++j)
        {
            m_pI->m_pLiveChannelMask[j] = 0xF;
            m_pI->m_pWriteMask[j] = 0xF;
        }
    }
    ~CCSALUBuilder() { GHAL3D::CGen4CSALUInstruction::Delete(m_pI); }
    CCSALUBuilder(const CCSALUBuilder&) = delete;
    CCSALUBuilder& operator=(const CCSALUBuilder&) = delete;

    bool Ok() const { return m_pI != nullptr; }
    GHAL3D::CGen4CSALUInstruction& I() { return *m_pI; }

    // Register source i at reg (every slot of it from reg on).
    CCSALUBuilder& Src(unsigned int i, uint32_t reg)
    {
        const unsigned int s = m_pI->RegSource(i);
        for (unsigned int k = 0; k < m_pI->m_pSourceSize[s]; ++k)
        {
            m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + k] = reg + k;
        }
        return *this;
    }
    // Register destination j at reg (consecutive registers).
    CCSALUBuilder& Dst(unsigned int j, uint32_t reg)
    {
        const unsigned int d = m_pI->RegDest(j);
        for (unsigned int k = 0; k < m_pI->m_pDestSize[d]; ++k)
        {
            m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[d] + k] = reg + k;
        }
        return *this;
    }
    // Flag source 0 in flag register `flag`.
    CCSALUBuilder& Flag(uint32_t flag)
    {
        m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[0]] = flag;
        return *this;
    }
    // The destination placed by the allocator in message registers `first` and `second`.
    CCSALUBuilder& Mrf(uint32_t first, uint32_t second)
    {
        m_pI->m_DirectMRFSlotCount = m_pI->m_pDestSize[m_pI->RegDest(0)];
        m_pI->m_FirstMRF = first;
        m_pI->m_SecondMRF = second;
        return *this;
    }

private:
    GHAL3D::CGen4CSALUInstruction* m_pI = nullptr;
};

} // namespace lirtest
