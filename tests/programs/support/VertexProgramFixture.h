// The vertex program fixture: a vertex shader declared by the test and assembled from an IR listing
// (or none, for the pass-through kernel), a vertex key set byte by byte, the workaround table, the
// capability block of a render core and the program compiled through the product's factory.
#pragma once

#include "GHAL3D/programs/Gen4VertexShaderKernelProgram.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <string>
#include <vector>

namespace programstest
{

class CVertexProgramFixture
{
public:
    explicit CVertexProgramFixture(uint32_t renderCore, bool withShader = true);
    ~CVertexProgramFixture();
    CVertexProgramFixture(const CVertexProgramFixture&) = delete;
    CVertexProgramFixture& operator=(const CVertexProgramFixture&) = delete;

    GHAL3D::CVertexShader& Shader() { return *m_pShader; }
    GHAL3D::SGen4VertexShaderKernelProgramCacheKey& Key() { return m_Key; }
    kerneltest::CTestGlobalData& GlobalData() { return m_GlobalData; }

    bool Assemble(const std::string& listing);
    GHAL3D::RETVAL Compile();
    GHAL3D::CGen4VertexShaderKernelProgram* Program() const { return m_pProgram; }
    GHAL3D::CGen4VertexShaderKernelProgramNew* Compiled() const;
    kerneltest::SKernelListing Listing() const;

private:
    uint32_t m_RenderCore;
    kerneltest::CTestGlobalData m_GlobalData;
    GHAL3D::S3DKernelHardwareCapabilities m_Caps;
    GHAL3D::SGen4VertexShaderKernelProgramCacheKey m_Key{};
    GHAL3D::CVertexShader* m_pShader = nullptr;
    GHAL3D::CGen4VertexShaderKernelProgram* m_pProgram = nullptr;
};

} // namespace programstest
