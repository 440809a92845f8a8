// The generation 4 family's vertex kernel program: one vertex shader (or, without one, the
// pass-through kernel its key describes) compiled for vertex pairs straight into the program stream,
// with the figures the vertex unit state reads.
#pragma once

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4VertexShaderCodeGeneratorContext;
class CGen4VertexShaderSymbolTable;

class CGen4VertexShaderKernelProgramNew : public CGen4VertexShaderKernelProgram
{
public:
    // Render core 3, 4 or 6, 7; any other core 8 and null. A program that does not build is deleted.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CVertexShader* shader, const SGen4VertexShaderKernelProgramCacheKey* key,
                         CGen4VertexShaderKernelProgram*& out);

    ~CGen4VertexShaderKernelProgramNew() override;

    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int resource) override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) override;
    virtual void UpdateOutputRegisterCount(unsigned int&) {}
    virtual void URBHeader4DCoordinatesVirtRegAllocation(CGen4VertexShaderSymbolTable*) {}

    uint32_t GetScratchRegisters() const { return m_ScratchRegisters; }
    // Lays out the payload and numbers the virtual registers above it. 1.
    RETVAL LoadShaderSymbolTable(CGen4VertexShaderSymbolTable* table);
    uint32_t SetBindingTableEntryCount();
    void SetPerThreadScratchSpaceSize();

    CGen4VertexShaderKernelProgramNew(const void* globalData, PLATFORM_STR platform,
                                      const S3DKernelHardwareCapabilities& caps, const CVertexShader* shader,
                                      const SGen4VertexShaderKernelProgramCacheKey* key)
        : CGen4VertexShaderKernelProgram(globalData, platform, caps, key), m_pShader(shader)
    {
    }

protected:
    RETVAL Build();
    RETVAL Compile(const SKernelCompilerControls& controls);
    // The highest input register of the pass-through form: the field bits 0 and 1 of the flags select.
    bool PassThroughHighestInput(unsigned int& highest) const;

    const CVertexShader* m_pShader;
    CGen4VertexShaderCodeGeneratorContext* m_pContext = nullptr;
    uint32_t m_ScratchRegisters = 0;
    // The running virtual-register counter of LoadShaderSymbolTable.
    uint32_t m_NextVirtual = 0;
};

class CGen4_0VertexShaderKernelProgramNew final : public CGen4VertexShaderKernelProgramNew
{
public:
    using CGen4VertexShaderKernelProgramNew::CGen4VertexShaderKernelProgramNew;
};

class CGen4_5VertexShaderKernelProgramNew final : public CGen4VertexShaderKernelProgramNew
{
public:
    using CGen4VertexShaderKernelProgramNew::CGen4VertexShaderKernelProgramNew;
};

class CGen5_75VertexShaderKernelProgramNew final : public CGen4VertexShaderKernelProgramNew
{
public:
    using CGen4VertexShaderKernelProgramNew::CGen4VertexShaderKernelProgramNew;
    void UpdateOutputRegisterCount(unsigned int& count) override { count += 2; }
    void URBHeader4DCoordinatesVirtRegAllocation(CGen4VertexShaderSymbolTable* table) override;
};

} // namespace GHAL3D
