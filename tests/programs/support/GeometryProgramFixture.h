// The geometry program fixture: an application geometry shader assembled from an IR listing (or
// none, for the shaders the program builds), an optional vertex shader and stream output, the
// geometry key set field by field, the workaround table, the capability block of a render core and
// the program compiled through the product's factory.
#pragma once

#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <string>

namespace programstest
{

class CGeometryProgramFixture
{
public:
    explicit CGeometryProgramFixture(uint32_t renderCore, bool withShader = true);
    ~CGeometryProgramFixture();
    CGeometryProgramFixture(const CGeometryProgramFixture&) = delete;
    CGeometryProgramFixture& operator=(const CGeometryProgramFixture&) = delete;

    GHAL3D::CGeometryShader& Shader() { return *m_pShader; }
    GHAL3D::SGen4GeometryShaderKernelProgramCacheKey& Key() { return m_Key; }
    kerneltest::CTestGlobalData& GlobalData() { return m_GlobalData; }
    GHAL3D::S3DKernelHardwareCapabilities& Caps() { return m_Caps; }

    // The key's topologies (6 bits each) and flag bits.
    void SetTopologies(uint32_t input, uint32_t output);
    void SetKeyFlag(unsigned int bit) { m_Key.Flags = uint8_t(m_Key.Flags | (1u << bit)); }
    // A vertex shader declaring outputs 0 .. count - 1 (position first, then texture coordinates).
    GHAL3D::CVertexShader& VertexShader(unsigned int outputs);
    // A stream output of `entries` declarations over `slots` buffers (entry k to buffer k % slots).
    void StreamOutput(unsigned int entries, unsigned int slots);
    // A pixel-shader input register (the pixel shader is made on first use).
    void PixelInput(unsigned int r, GHAL3D::SHADER_USAGE usage, GHAL3D::SHADER_INTERPOLATION_MODE mode);

    bool Assemble(const std::string& listing);
    GHAL3D::RETVAL Compile();
    GHAL3D::CGen4GeometryShaderKernelProgram* Program() const { return m_pProgram; }
    GHAL3D::CGen4GeometryShaderKernelProgramNew* Compiled() const;
    kerneltest::SKernelListing Listing() const;

private:
    uint32_t m_RenderCore;
    kerneltest::CTestGlobalData m_GlobalData;
    GHAL3D::S3DKernelHardwareCapabilities m_Caps;
    GHAL3D::SGen4GeometryShaderKernelProgramCacheKey m_Key{};
    GHAL3D::CGeometryShader* m_pShader = nullptr;
    GHAL3D::CVertexShader* m_pVertexShader = nullptr;
    GHAL3D::CStreamOutput* m_pStreamOutput = nullptr;
    GHAL3D::CPixelShader* m_pPixelShader = nullptr;
    GHAL3D::CGen4GeometryShaderKernelProgram* m_pProgram = nullptr;
};

} // namespace programstest
