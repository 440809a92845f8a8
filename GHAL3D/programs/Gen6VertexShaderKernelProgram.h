// The generation 6 vertex kernel program (render core 8): one vertex shader compiled for vertex
// pairs straight into the program stream, with pushed constants in place of constant rows.
#pragma once

#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen6VertexShaderCodeGeneratorContext;
class CGen4VertexShaderSymbolTable;

class CGen6_0VertexShaderKernelProgram final : public CGen6VertexShaderKernelProgram
{
public:
    // Render core 8 only: any other core 8 and null, as the generation 6 pixel factory answers (the
    // program makes its context only on render core 8 and reads it throughout). A null shader: 8.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const CVertexShader* shader,
                         const S3DKernelHardwareCapabilities& caps, CGen6VertexShaderKernelProgram*& out);

    CGen6_0VertexShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                     const S3DKernelHardwareCapabilities& caps, const CVertexShader* shader)
        : CGen6VertexShaderKernelProgram(globalData, platform, caps), m_pShader(shader)
    {
    }
    ~CGen6_0VertexShaderKernelProgram() override;

    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int resource) override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) override;
    bool GetSingleProgramFlow() const override { return false; }
    uint32_t GetFunctionCount() const override;
    bool FunctionIsRecursive(unsigned int function, unsigned int& label) const override;

    const CVertexShader* VertexShader() const { return m_pShader; }
    uint32_t GetScratchRegisters() const { return m_ScratchRegisters; }
    RETVAL AnalyseInputDecl() { return RETVAL_SUCCESS; }
    // Lays out the payload and numbers the virtual registers above it. 1; 8 when a function's
    // return-address slot cannot be recorded.
    RETVAL LoadShaderSymbolTable(CGen4VertexShaderSymbolTable* table);
    // Resources (33 with indexed resources) + constant buffers (17 with indexed buffers, else 16) +
    // system-thread entries; the constant-buffer part is returned.
    uint32_t SetBindingTableEntryCount();
    void SetPerThreadScratchSpaceSize();

private:
    RETVAL Build();
    RETVAL Compile(const SKernelCompilerControls& controls);

    const CVertexShader* m_pShader;
    CGen6VertexShaderCodeGeneratorContext* m_pContext = nullptr;
    uint32_t m_ScratchRegisters = 0;
};

} // namespace GHAL3D
