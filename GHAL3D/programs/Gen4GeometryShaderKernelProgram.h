// The generation 4 family's geometry kernel program: the application's geometry shader, or one the
// program builds itself (pass-through or primitive conversion), compiled for four-wide execution in
// 16-byte register halves, with the figures the geometry unit state reads.
#pragma once

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"
#include "GHAL3D/shader/Shader.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4GeometryShaderCodeGeneratorContext;
class CGen4GeometryShaderSymbolTable;
class CShaderInputDecl;

class CGen4GeometryShaderKernelProgramNew : public CGen4GeometryShaderKernelProgram
{
public:
    // Render core 3, 4 or 6, 7; any other core 8 and null. A program that does not build is deleted.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, bool countingMode,
                         const S3DKernelHardwareCapabilities& caps, const CVertexShader* vertexShader,
                         const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
                         const CPixelShader* pixelShader, const SGen4GeometryShaderKernelProgramCacheKey* key,
                         CGen4GeometryShaderKernelProgram*& out);

    CGen4GeometryShaderKernelProgramNew(const void* globalData, PLATFORM_STR platform, bool countingMode,
                                        const S3DKernelHardwareCapabilities& caps, const CVertexShader* vertexShader,
                                        const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
                                        const CPixelShader* pixelShader,
                                        const SGen4GeometryShaderKernelProgramCacheKey* key);
    ~CGen4GeometryShaderKernelProgramNew() override;

    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int resource) override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) override;

    // The application's shader, else the built one (null before building).
    const CGeometryShader* GeometryShader() const;
    const SGen4GeometryShaderKernelProgramCacheKey& GetKey() const { return m_Key; }
    uint32_t GetVerticesPerInputPrimitive() const { return m_VerticesPerInputPrimitive; }
    uint32_t GetScratchRows() const { return m_ScratchRows; }
    bool GetCopyShaderRequest() const { return m_bCopyShader; }

    // The key's fields.
    uint32_t KeyInputTopology() const;
    uint32_t KeyOutputTopology() const;
    uint32_t KeyDefaultColorInterpolationMode() const;
    uint32_t KeyDefaultTextureInterpolationMode() const;
    bool KeyPassThrough() const;
    bool KeyPixelShaderReadsPrimitiveID() const;
    bool KeyPrimitiveIDOutput() const;

    // The driver-built shaders: each leaves its shader in the built-shader field (deleted by the
    // destructor, also after a failure).
    RETVAL CreatePassThroughGeometryShader();
    RETVAL CreatePrimitiveConversionGeometryShader();
    RETVAL CreatePrimitiveConversionGeometryShaderFromVertexShader();
    RETVAL CreatePrimitiveConversionGeometryShaderFromVertexElements();
    // Whether the pixel shader reads input `reg` flat (the provoking vertex's value for every vertex).
    bool IsInterpolationModeConstant(unsigned int reg, const CShaderInputDecl* pixelInputs) const;

    // The state queries of the shader's input primitive: discard adjacency, vertices per primitive,
    // reorder, SVBI payload.
    void SetGeometryShaderStateDescriptorQueries();
    uint32_t SetBindingTableEntryCount();

    virtual RETVAL Compile(const SKernelCompilerControls& controls);
    // Lays out the payload and numbers the virtual registers above it. 1.
    virtual RETVAL LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table);
    virtual RETVAL CreateGeometryShaderSymbolTable(CGen4GeometryShaderSymbolTable*& table);
    virtual void SetSVBIPayloadEnable() { m_bSVBIPayloadEnable = false; }
    virtual void AllocateMaxSVBIRegisters(CGen4GeometryShaderSymbolTable* table);
    virtual void Add4DNDCSpacePosition(CGen4GeometryShaderSymbolTable*, unsigned int&) {}
    virtual void UpdateURBAllocationSize() {}
    virtual void URBHeader4DCoordinatesVirtRegAllocation(CGen4GeometryShaderSymbolTable*) {}

protected:
    RETVAL Build();
    // One compile attempt: table, layout (buffered vertices in scratch when asked), decomposer, frame.
    // Without `spillingAllowed` an allocation that spills converts nothing (reported in `spilled`).
    RETVAL CompileAttempt(const SKernelCompilerControls& controls, bool verticesToScratch, bool spillingAllowed,
                          bool& spilled);
    bool WorkaroundSet(uint32_t byte, uint32_t bit) const;
    // The working registers, temporaries and outputs of the layout's last steps.
    void NumberWorkingRegisters(CGen4GeometryShaderSymbolTable& t);
    void RecordIndexedTemporaryArrays(CGen4GeometryShaderSymbolTable& t);
    uint32_t TakeVirtual(uint32_t units = 1);

    // The size of each vertex-data and operand pool (the table's last creation count).
    static constexpr unsigned int kVertexDataPoolSize = 34;
    static constexpr unsigned int kVertexDataPoolSize5_75 = 36;

    const CVertexShader* m_pVertexShader;
    const CGeometryShader* m_pGeometryShader;
    const CStreamOutput* m_pStreamOutput;
    const CPixelShader* m_pPixelShader;
    SGen4GeometryShaderKernelProgramCacheKey m_Key;
    CGen4GeometryShaderCodeGeneratorContext* m_pContext = nullptr;
    uint32_t m_VerticesPerInputPrimitive = 0;
    uint32_t m_ScratchRows = 0;
    CGeometryShader* m_pBuiltShader = nullptr;
    bool m_bCopyShader = false;
    bool m_bCountingMode;
    // The running counters of LoadShaderSymbolTable (16-byte units): the payload and the virtual
    // registers above it.
    uint32_t m_PayloadUnits = 0;
    uint32_t m_NextVirtual = 0;
};

class CGen4_0GeometryShaderKernelProgram final : public CGen4GeometryShaderKernelProgramNew
{
public:
    using CGen4GeometryShaderKernelProgramNew::CGen4GeometryShaderKernelProgramNew;
    RETVAL LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table) override;
};

class CGen4_5GeometryShaderKernelProgram final : public CGen4GeometryShaderKernelProgramNew
{
public:
    using CGen4GeometryShaderKernelProgramNew::CGen4GeometryShaderKernelProgramNew;
    RETVAL LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table) override;
    void SetSVBIPayloadEnable() override;
};

class CGen5_75GeometryShaderKernelProgram final : public CGen4GeometryShaderKernelProgramNew
{
public:
    using CGen4GeometryShaderKernelProgramNew::CGen4GeometryShaderKernelProgramNew;
    RETVAL Compile(const SKernelCompilerControls& controls) override;
    RETVAL LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table) override;
    RETVAL CreateGeometryShaderSymbolTable(CGen4GeometryShaderSymbolTable*& table) override;
    void SetSVBIPayloadEnable() override { m_bSVBIPayloadEnable = m_pStreamOutput != nullptr; }
    void AllocateMaxSVBIRegisters(CGen4GeometryShaderSymbolTable* table) override;
    void Add4DNDCSpacePosition(CGen4GeometryShaderSymbolTable* table, unsigned int& units) override;
    void UpdateURBAllocationSize() override { m_URBAllocationSize += 2; }
    void URBHeader4DCoordinatesVirtRegAllocation(CGen4GeometryShaderSymbolTable* table) override;
    virtual void AllocateVirtualGRFsForControlFlowGSShaders(CGen4GeometryShaderSymbolTable* table);
    // Buffered vertices may live in registers: no opcode 116 or 119, no primitive ID or usage-23
    // output on a triangle strip, fewer than 15 input registers.
    bool IsControlFlowGRFsUsageEnabled() const;
};

} // namespace GHAL3D
