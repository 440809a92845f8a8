// Conversion fixture of the geometry instruction tests: a geometry code-generator context (allocated
// register r is GRF r / 2 at dword 4 x (r mod 2); no shader declarations and no stream output, so
// the statistics entry is the binding-table base, stream buffer b's index entry base + 1 + b,
// stream-output declaration j's surface base + 1 + j and the primitive-id entry the base) on its own
// program stream, the listing of what one Convert emitted and a run of it in the EU interpreter.
#pragma once

#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/StreamRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirtest
{

class CGeometryConversionRun
{
public:
    explicit CGeometryConversionRun(uint32_t renderCore, uint32_t bindingTableBase = 4)
        : m_Core(renderCore), m_Capabilities(GHAL3D::MakeKernelHardwareCapabilities(renderCore))
    {
        EXPECT_EQ(1u, GHAL3D::CGen4GeometryShaderCodeGeneratorContext::Create(
                          m_Global.Get(), kerneltest::Platform(renderCore), m_Capabilities, nullptr, nullptr,
                          bindingTableBase, m_pContext));
        m_pStream = new GHAL3D::CKernelProgramStream();
        m_pStream->AddRef();
        if (m_pContext != nullptr)
        {
            m_pContext->SetProgramStream(m_pStream);
        }
    }
    ~CGeometryConversionRun()
    {
        GHAL3D::CGen4GeometryShaderCodeGeneratorContext::Delete(m_pContext);
        m_pStream->Release();
    }
    CGeometryConversionRun(const CGeometryConversionRun&) = delete;
    CGeometryConversionRun& operator=(const CGeometryConversionRun&) = delete;

    uint32_t Core() const { return m_Core; }
    GHAL3D::CGen4GeometryShaderCodeGeneratorContext& Context() { return *m_pContext; }
    // The workaround table the context reads.
    kerneltest::CTestGlobalData& GlobalData() { return m_Global; }

    template <class T>
    GHAL3D::RETVAL Convert(const T& instruction)
    {
        return instruction.Convert(*m_pContext);
    }
    kerneltest::SKernelListing Listing() { return kerneltest::KernelListing(*m_pStream, m_Core); }
    std::vector<std::string> Lines() { return Listing().Lines(); }
    ::testing::AssertionResult Run(eutest::CEUMachine& machine, bool appendEndOfThread = true)
    {
        return RunStream(*m_pContext, m_Core, m_Ended, machine, appendEndOfThread);
    }

private:
    uint32_t m_Core;
    kerneltest::CTestGlobalData m_Global;
    GHAL3D::S3DKernelHardwareCapabilities m_Capabilities;
    GHAL3D::CGen4GeometryShaderCodeGeneratorContext* m_pContext = nullptr;
    GHAL3D::CKernelProgramStream* m_pStream = nullptr;
    bool m_Ended = false;
};

} // namespace lirtest
