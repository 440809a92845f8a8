// Building channel-parallel ALU instructions for conversion tests: create one and write its slot
// registers, swizzles and masks as register allocation would.
#pragma once

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace lirtest
{

class CCPALUBuilder
{
public:
    CCPALUBuilder(uint32_t core, GHAL3D::GEN4_CPIL_OPCODE opcode, unsigned int executionSize = 8,
                  unsigned int size = 1, bool predicated = false)
    {
        EXPECT_EQ(1u, GHAL3D::CGen4CPALUInstruction::Create(kerneltest::Platform(core), opcode, executionSize, size,
                                                            predicated, m_pI));
        for (unsigned int j = 0; m_pI != nullptr && j < m_pI->DestCount(); ++j)
        {
            m_pI->m_pLiveChannelMask[j] = 0xF;
            m_pI->m_pWriteMask[j] = 0xF;
        }
        for (unsigned int i = 0; m_pI != nullptr && i < m_pI->SourceCount(); ++i)
        {
            m_pI->m_pSwizzle[i] = GHAL3D::CGen4LIRInstruction::kIdentitySwizzle;
        }
    }
    ~CCPALUBuilder() { GHAL3D::CGen4CPALUInstruction::Delete(m_pI); }
    CCPALUBuilder(const CCPALUBuilder&) = delete;
    CCPALUBuilder& operator=(const CCPALUBuilder&) = delete;

    bool Ok() const { return m_pI != nullptr; }
    GHAL3D::CGen4CPALUInstruction& I() { return *m_pI; }

    // Register source i at reg (every slot of it from reg on), its swizzle.
    CCPALUBuilder& Src(unsigned int i, uint32_t reg, uint32_t swizzle = GHAL3D::CGen4LIRInstruction::kIdentitySwizzle)
    {
        const unsigned int s = m_pI->RegSource(i);
        for (unsigned int k = 0; k < m_pI->m_pSourceSize[s]; ++k)
        {
            m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + k] = reg + k;
        }
        m_pI->m_pSwizzle[s] = swizzle;
        return *this;
    }
    // Register destination j at reg (consecutive registers), its write mask.
    CCPALUBuilder& Dst(unsigned int j, uint32_t reg, uint32_t mask = 0xF)
    {
        const unsigned int d = m_pI->RegDest(j);
        for (unsigned int k = 0; k < m_pI->m_pDestSize[d]; ++k)
        {
            m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[d] + k] = reg + k;
        }
        m_pI->m_pWriteMask[d] = mask;
        return *this;
    }
    // Flag source 0 in flag register `flag` (0: f0.0, 1: f0.1) read with a swizzle.
    CCPALUBuilder& Flag(uint32_t flag, uint32_t swizzle = GHAL3D::CGen4LIRInstruction::kIdentitySwizzle)
    {
        m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[0]] = flag;
        m_pI->m_pSwizzle[0] = swizzle;
        return *this;
    }
    // Flag destination 0 in flag register `flag`.
    CCPALUBuilder& FlagDst(uint32_t flag)
    {
        m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[0]] = flag;
        return *this;
    }
    CCPALUBuilder& Imm(unsigned int k, uint32_t value)
    {
        m_pI->m_pImmediates[k] = value;
        return *this;
    }

private:
    GHAL3D::CGen4CPALUInstruction* m_pI = nullptr;
};

// Swizzles: one 2-bit channel select per component, x in bits 0-1.
constexpr uint32_t Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return x | (y << 2) | (z << 4) | (w << 6);
}

} // namespace lirtest
