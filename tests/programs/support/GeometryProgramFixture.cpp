// The geometry program fixture.
#include "tests/programs/support/GeometryProgramFixture.h"

#include "tests/programs/support/PixelProgramFixture.h"

using namespace GHAL3D;

namespace programstest
{

// Gathers the inputs of one geometry kernel compilation and hands them to the program factory
// together. The key, the optional shaders and the stream output are set first; Compile then reads
// them as they stand, and Compiled and Listing look at its result. The fixture owns the shaders,
// the stream output and the program, and its destructor deletes the program before the objects it
// was created from.
CGeometryProgramFixture::CGeometryProgramFixture(uint32_t renderCore, bool withShader)
    : m_RenderCore(renderCore), m_Caps(MakeKernelHardwareCapabilities(renderCore))
{
    // A pixel stage follows: the kernel writes its vertices to the URB.
    m_Key.Flags = 1;
    if (withShader)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CGeometryShader::Create(SHADER_VERSION_2, m_pShader));
    }
}

CGeometryProgramFixture::~CGeometryProgramFixture()
{
    CGen4GeometryShaderKernelProgram::Delete(m_pProgram);
    CStreamOutput::Delete(m_pStreamOutput);
    CPixelShader::Delete(m_pPixelShader);
    CVertexShader::Delete(m_pVertexShader);
    CGeometryShader::Delete(m_pShader);
}

void CGeometryProgramFixture::SetTopologies(uint32_t input, uint32_t output)
{
    // The input topology straddles two bytes: its low four bits go to the high nibble of Byte173,
    // whose low nibble is kept, and its top two to the bottom of Byte174. Input 0x15 with output 3
    // gives a high nibble of 5 and a Byte174 of 0x0D.
    m_Key.Byte173 = uint8_t((m_Key.Byte173 & 0x0Fu) | (input & 0xFu) << 4);
    m_Key.Byte174 = uint8_t((input >> 4 & 3u) | (output & 0x3Fu) << 2);
}

CVertexShader& CGeometryProgramFixture::VertexShader(unsigned int outputs)
{
    // Created once and then reused, so a later call with a smaller count leaves the earlier
    // outputs declared.
    if (m_pVertexShader == nullptr)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, m_pVertexShader));
    }
    for (unsigned int r = 0; r < outputs; ++r)
    {
        m_pVertexShader->DeclareOutput(r, r == 0 ? SHADER_USAGE_POSITION : SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
    }
    return *m_pVertexShader;
}

void CGeometryProgramFixture::StreamOutput(unsigned int entries, unsigned int slots)
{
    const unsigned strides[4] = {16, 16, 16, 16};
    CStreamOutput::Delete(m_pStreamOutput);
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(entries, strides, slots, 0, m_pStreamOutput));
    for (unsigned int i = 0; i < entries; ++i)
    {
        // Needs slots above zero; five entries over two slots go to buffers 0, 1, 0, 1, 0.
        ASSERT_EQ(RETVAL_SUCCESS, m_pStreamOutput->SetStreamOutputDeclaration(i, i % slots, 0, 15, 0));
    }
}

void CGeometryProgramFixture::PixelInput(unsigned int r, SHADER_USAGE usage, SHADER_INTERPOLATION_MODE mode)
{
    if (m_pPixelShader == nullptr)
    {
        ASSERT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_3, m_pPixelShader));
    }
    m_pPixelShader->DeclareInput(r, usage, 0, SHADER_MASK_XYZW, mode);
}

bool CGeometryProgramFixture::Assemble(const std::string& listing)
{
    return m_pShader != nullptr && CompileShader(*m_pShader, listing);
}

RETVAL CGeometryProgramFixture::Compile()
{
    // The earlier program is deleted here, so pointers taken from Program() or Compiled() must be
    // fetched again after each call.
    CGen4GeometryShaderKernelProgram::Delete(m_pProgram);
    return CGen4GeometryShaderKernelProgramNew::Create(m_GlobalData.Get(), kerneltest::Platform(m_RenderCore), false,
                                                       m_Caps, m_pVertexShader, m_pShader, m_pStreamOutput, m_pPixelShader,
                                                       &m_Key, m_pProgram);
}

CGen4GeometryShaderKernelProgramNew* CGeometryProgramFixture::Compiled() const
{
    return dynamic_cast<CGen4GeometryShaderKernelProgramNew*>(m_pProgram);
}

kerneltest::SKernelListing CGeometryProgramFixture::Listing() const
{
    if (m_pProgram == nullptr || m_pProgram->GetProgram() == nullptr)
    {
        ADD_FAILURE() << "no program was compiled";
        return {};
    }
    return kerneltest::KernelListing(*m_pProgram->GetProgram(), m_RenderCore);
}

} // namespace programstest
