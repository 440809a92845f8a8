// Test stage programs over the kernel-program bases: Initialize appends a few instructions and sets
// the figures it is given, or answers the result it is told to; destructions are counted.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/KernelProgram.h"

#include <stdint.h>

namespace kerneltest
{

// The defaults describe a program that initialises successfully with two instructions and no
// constants or scratch space.
struct STestProgramPlan
{
    GHAL3D::RETVAL initializeResult = 1; // returned after the base's Initialize succeeded
    uint32_t instructions = 2;           // 16-byte words appended
    uint32_t constantReadOffset = 0;
    uint32_t constantReadLength = 0;
    uint32_t scratchRequest = 0; // through AlignPerThreadScratchSpaceSize
    // The counter must outlive the program, since the destructor writes through this pointer.
    int* destroyed = nullptr;    // incremented by the destructor
};

// Runs a plan on top of either program base: Create constructs the object, and Initialize carries
// the plan out. What differs between the bases sits in SetFigures, which has no general body, so a
// further Base needs its own specialisation.
template <class Base>
class CTestKernelProgram : public Base
{
public:
    static GHAL3D::RETVAL Create(const void* globalData, GHAL3D::PLATFORM_STR platform,
                                 const GHAL3D::S3DKernelHardwareCapabilities& capabilities,
                                 const STestProgramPlan& plan, CTestKernelProgram*& out)
    {
        return GHAL3D::CompleteCreate(new CTestKernelProgram(globalData, platform, capabilities, plan), out);
    }
    static void Delete(CTestKernelProgram*& program) { GHAL3D::DeleteObject(program); }

    ~CTestKernelProgram() override
    {
        if (m_Plan.destroyed != nullptr)
        {
            ++*m_Plan.destroyed;
        }
    }

    GHAL3D::RETVAL Initialize() override
    {
        GHAL3D::RETVAL result = Base::Initialize();
        // Stops at the first failed append, and appends nothing when the base's Initialize failed.
        for (uint32_t i = 0; i < m_Plan.instructions && GHAL3D::Succeeded(result); ++i)
        {
            // The loop index in the last dword makes the words distinguishable: with two
            // instructions they end in 0 and 1.
            const uint32_t nop[4] = {0x7E, 0, 0, i};
            result = this->AddInstruction(nop, sizeof(nop));
        }
        if (GHAL3D::Failed(result))
        {
            return result;
        }
        SetFigures();
        this->m_PerThreadScratchSpaceSize = this->AlignPerThreadScratchSpaceSize(m_Plan.scratchRequest);
        // Returned only after the work is done, so a planned failure strikes a program that
        // already has its instructions and figures.
        return m_Plan.initializeResult;
    }

private:
    CTestKernelProgram(const void* globalData, GHAL3D::PLATFORM_STR platform,
                       const GHAL3D::S3DKernelHardwareCapabilities& capabilities,
                       const STestProgramPlan& plan)
        : Base(globalData, platform, capabilities), m_Plan(plan)
    {
    }

    void SetFigures();

    STestProgramPlan m_Plan;
};

// A full specialisation is an ordinary function, so it needs inline to be defined in a header that
// several sources include.
template <>
inline void CTestKernelProgram<GHAL3D::CGen4KernelProgram>::SetFigures()
{
    m_ConstantURBEntryReadOffset = m_Plan.constantReadOffset;
    m_ConstantURBEntryReadLength = m_Plan.constantReadLength;
}

template <>
inline void CTestKernelProgram<GHAL3D::CGen6KernelProgram>::SetFigures()
{
    // This variant ignores the plan's constant read figures and puts a fixed 7 in entry 2, leaving
    // the other entries as the base set them.
    m_ConstantBufferReadLength[2] = 7;
}

using CTestGen4KernelProgram = CTestKernelProgram<GHAL3D::CGen4KernelProgram>;
using CTestGen6KernelProgram = CTestKernelProgram<GHAL3D::CGen6KernelProgram>;

} // namespace kerneltest
