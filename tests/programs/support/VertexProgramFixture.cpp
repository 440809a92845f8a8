// The vertex program fixture.
#include "tests/programs/support/VertexProgramFixture.h"

#include "tests/programs/support/PixelProgramFixture.h"

using namespace GHAL3D;

namespace programstest
{

CVertexProgramFixture::CVertexProgramFixture(uint32_t renderCore, bool withShader)
    : m_RenderCore(renderCore), m_Caps(MakeKernelHardwareCapabilities(renderCore))
{
    if (withShader)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, m_pShader));
    }
}

CVertexProgramFixture::~CVertexProgramFixture()
{
    CGen4VertexShaderKernelProgram::Delete(m_pProgram);
    CVertexShader::Delete(m_pShader);
}

bool CVertexProgramFixture::Assemble(const std::string& listing)
{
    return m_pShader != nullptr && CompileShader(*m_pShader, listing);
}

RETVAL CVertexProgramFixture::Compile()
{
    return CGen4VertexShaderKernelProgramNew::Create(m_GlobalData.Get(), kerneltest::Platform(m_RenderCore), m_Caps,
                                                     m_pShader, &m_Key, m_pProgram);
}

CGen4VertexShaderKernelProgramNew* CVertexProgramFixture::Compiled() const
{
    return dynamic_cast<CGen4VertexShaderKernelProgramNew*>(m_pProgram);
}

kerneltest::SKernelListing CVertexProgramFixture::Listing() const
{
    if (m_pProgram == nullptr || m_pProgram->GetProgram() == nullptr)
    {
        ADD_FAILURE() << "no program was compiled";
        return {};
    }
    return kerneltest::KernelListing(*m_pProgram->GetProgram(), m_RenderCore);
}

} // namespace programstest
