// The generation 4 family's geometry kernel program.
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"

#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

CGen4GeometryShaderKernelProgramNew::CGen4GeometryShaderKernelProgramNew(
    const void* globalData, PLATFORM_STR platform, bool countingMode, const S3DKernelHardwareCapabilities& caps,
    const CVertexShader* vertexShader, const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
    const CPixelShader* pixelShader, const SGen4GeometryShaderKernelProgramCacheKey* key)
    : CGen4GeometryShaderKernelProgram(globalData, platform, caps), m_pVertexShader(vertexShader),
      m_pGeometryShader(geometryShader), m_pStreamOutput(streamOutput), m_pPixelShader(pixelShader),
      m_bCountingMode(countingMode)
{
    CopyKey(m_Key, key);
    m_SVBIPostIncrementValue = 0xFFFFFFFFu;
}

CGen4GeometryShaderKernelProgramNew::~CGen4GeometryShaderKernelProgramNew()
{
    CGen4GeometryShaderCodeGeneratorContext::Delete(m_pContext);
    CGeometryShader::Delete(m_pBuiltShader);
}

const CGeometryShader* CGen4GeometryShaderKernelProgramNew::GeometryShader() const
{
    return m_pGeometryShader != nullptr ? m_pGeometryShader : m_pBuiltShader;
}

} // namespace GHAL3D
