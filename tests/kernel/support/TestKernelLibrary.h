// Test support of the kernel-library suites: the platform word of a render core, a global-data
// fixture (a GhalInterface over its own workaround table), and CTestKernelLibrary, a kernel library
// made through the Create protocol (CGen4KernelLibrary itself has no factory).
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/Gen4KernelLibrary.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

namespace kerneltest
{

inline GHAL3D::PLATFORM_STR Platform(uint32_t renderCore)
{
    GHAL3D::PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    return platform;
}

// The global data the state layer hands to a compilation: a client whose first field points to a
// 70-byte workaround table, all bits clear until set.
class CTestGlobalData
{
public:
    CTestGlobalData()
    {
        memset(m_Table, 0, sizeof(m_Table));
        memset(static_cast<void*>(&m_Client), 0, sizeof(m_Client));
        m_Client.m_pWaTable = m_Table;
    }
    CTestGlobalData(const CTestGlobalData&) = delete;
    CTestGlobalData& operator=(const CTestGlobalData&) = delete;

    // Sets bit of byte; a byte beyond the table fails the test.
    void SetWorkaround(uint32_t byte, uint32_t bit)
    {
        if (byte >= kWorkaroundTableSize || bit > 7)
        {
            ADD_FAILURE() << "workaround " << byte << "." << bit << " is outside the table";
            return;
        }
        m_Table[byte] = uint8_t(m_Table[byte] | (1u << bit));
    }
    void ClearWorkaround(uint32_t byte, uint32_t bit)
    {
        if (byte < kWorkaroundTableSize && bit <= 7)
        {
            m_Table[byte] = uint8_t(m_Table[byte] & ~(1u << bit));
        }
    }

    const void* Get() const { return &m_Client; }
    const GhalInterface* Client() const { return &m_Client; }

private:
    uint8_t m_Table[kWorkaroundTableSize];
    GhalInterface m_Client;
};

class CTestKernelLibrary : public GHAL3D::CGen4KernelLibrary
{
public:
    // Allocates, takes the first reference and initialises; a failed Initialize releases the library
    // and nulls out.
    static GHAL3D::RETVAL Create(const void* globalData, GHAL3D::PLATFORM_STR platform, bool useLabels,
                                 GHAL3D::CKernelProgramStream* stream,
                                 const GHAL3D::S3DKernelHardwareCapabilities& capabilities,
                                 CTestKernelLibrary*& out)
    {
        return GHAL3D::CompleteCreate(
            new CTestKernelLibrary(globalData, platform, useLabels, stream, capabilities), out);
    }

    static void Delete(CTestKernelLibrary*& library) { GHAL3D::DeleteObject(library); }

    // State the tests look at.
    bool BreakRepairPending() const { return m_bBreakRepairPending; }
    bool LoopStackUnderflowPending() const { return m_bLoopStackUnderflowPending; }
    unsigned int BreakRepairCount() const { return m_BreakRepairList.GetUsedExtent(); }
    uint64_t BreakRepair(unsigned int k) const { return m_BreakRepairList.GetElement(k); }
    // Instruction i of the stream, writable (null past the end).
    G4HDL::SEUInstruction* At(uint32_t index) const { return FindInstruction(index); }

private:
    CTestKernelLibrary(const void* globalData, GHAL3D::PLATFORM_STR platform, bool useLabels,
                       GHAL3D::CKernelProgramStream* stream,
                       const GHAL3D::S3DKernelHardwareCapabilities& capabilities)
        : CGen4KernelLibrary(globalData, platform, useLabels, stream, capabilities)
    {
    }
};

} // namespace kerneltest
