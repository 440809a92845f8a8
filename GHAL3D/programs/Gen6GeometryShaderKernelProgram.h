// The generation 6 geometry kernel program (render core 8): the application's geometry shader as
// one kernel, or without one but with stream output three pass-through kernels (points, lines,
// triangles) the program builds itself. Every kernel is compiled twice, for rasterisation disabled
// and enabled, and the two variants lie back to back in the program.
#pragma once

#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"
#include "kstd/Stream.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4GeometryShaderCodeGeneratorContext;
class CGen4GeometryShaderSymbolTable;

class CGen6_0GeometryShaderKernelProgram final : public CGen6GeometryShaderKernelProgram
{
public:
    static constexpr unsigned int kListKernels = 3;

    // Render core 8 only: any other core 10 and null; 8 without memory; a failing Initialize its
    // result and null.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CVertexShader* vertexShader, const CGeometryShader* geometryShader,
                         const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                         const SGen6GeometryShaderKernelProgramCacheKey* key, CGen6GeometryShaderKernelProgram*& out);

    CGen6_0GeometryShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                       const S3DKernelHardwareCapabilities& caps, const CVertexShader* vertexShader,
                                       const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
                                       const CPixelShader* pixelShader,
                                       const SGen6GeometryShaderKernelProgramCacheKey* key);
    ~CGen6_0GeometryShaderKernelProgram() override;

    bool Disassemble() const override { return true; }
    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int resource) override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) override;
    uint32_t GetFunctionCount() const override;
    bool FunctionIsRecursive(unsigned int function, unsigned int& label) const override;
    bool GetSingleProgramFlow() const override { return true; }
    uint32_t GetGSKernelProgramOffset(uint32_t topology, bool rasterization) const override;
    uint32_t GetStreamOutputURBEntryReadOffset(unsigned list) const override
    {
        return list < kListKernels ? m_StreamOutputReadOffsets[list] : 0;
    }
    uint32_t GetStreamOutputURBEntryReadLength(unsigned list) const override
    {
        return list < kListKernels ? m_StreamOutputReadLengths[list] : 0;
    }

    uint32_t GetPointListStreamOutputURBEntryReadOffset() const { return m_StreamOutputReadOffsets[0]; }
    uint32_t GetLineListStreamOutputURBEntryReadOffset() const { return m_StreamOutputReadOffsets[1]; }
    uint32_t GetTriangleListStreamOutputURBEntryReadOffset() const { return m_StreamOutputReadOffsets[2]; }
    uint32_t GetPointListStreamOutputURBEntryReadLength() const { return m_StreamOutputReadLengths[0]; }
    uint32_t GetLineListStreamOutputURBEntryReadLength() const { return m_StreamOutputReadLengths[1]; }
    uint32_t GetTriangleListStreamOutputURBEntryReadLength() const { return m_StreamOutputReadLengths[2]; }
    uint32_t GetStreamOutputStatisticsBindingTableIndex() const;
    uint32_t GetPrimitiveIDBindingTableIndex() const;
    uint32_t GetPayloadHintEnable() const { return 0; }
    uint32_t IncludeVertexHandles() const { return 0; }
    uint32_t GetControlDataHeaderFormat() const { return 0; }
    uint32_t GetControlDataHeaderSize() const { return 0; }
    uint32_t GetOutputVertexSize(bool) const { return 0; }
    uint32_t GetDispatchMode() const { return 0; }

    // The application's shader, else the one built for the current kernel.
    const CGeometryShader* GeometryShader() const;
    uint32_t GetKernelCount() const { return m_KernelCount; }
    uint32_t GetVerticesPerInputPrimitive() const { return m_VerticesPerInputPrimitive; }
    uint32_t GetScratchRows() const { return m_ScratchRows; }
    uint32_t GetVariantOffset() const { return m_VariantOffset; }

    // Discard adjacency, vertices per input primitive (left as it is for a primitive above 6),
    // reorder enable and the SVBI payload flag.
    void SetGeometryShaderStateDescriptorQueries();
    // Constant buffers (highest + 2, or 1) + resources (highest + 1, or 0) + declared stream-output
    // slots + surface states + system-thread entries.
    uint32_t SetBindingTableEntryCount();
    void SetPerThreadScratchSpaceSize();
    // Lays out the payload (in 16-byte units) and numbers the working registers above it. 1.
    RETVAL LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table);
    // The shader of one pass-through kernel: 1 points, 2 lines, 3 triangles; any other count 2.
    RETVAL CreatePassThroughGeometryShader(unsigned int vertexCount);
    // No primitive conversion on this generation.
    RETVAL CreatePrimitiveConversionGeometryShader() { return RETVAL_SUCCESS; }
    RETVAL CreatePrimitiveConversionGeometryShaderFromVertexShader() { return RETVAL_SUCCESS; }
    RETVAL CreatePrimitiveConversionGeometryShaderFromVertexElements() { return RETVAL_SUCCESS; }
    bool IsInterpolationModeConstant(unsigned int, const void*) const { return false; }

private:
    using CStreamType = kSTD::CStream<CAllocator>;

    RETVAL BuildKernel(unsigned int kernel);
    RETVAL Build();
    RETVAL Compile(const SKernelCompilerControls& controls, bool rasterization);
    RETVAL CompileVariant(CStreamType* stream, bool rasterization);
    void ReleaseStreams();

    const CVertexShader* m_pVertexShader;
    const CGeometryShader* m_pGeometryShader;
    const CStreamOutput* m_pStreamOutput;
    const CPixelShader* m_pPixelShader;
    const SGen6GeometryShaderKernelProgramCacheKey* m_pKey;
    uint32_t m_VerticesPerInputPrimitive = 0;
    uint32_t m_ScratchRows = 0;
    CGeometryShader* m_pBuiltShader = nullptr;
    uint32_t m_KernelCount = 0;
    CStreamType* m_pSecondVariant = nullptr;
    CStreamType* m_pFirstVariant = nullptr;
    CStreamType* m_pKernelStream = nullptr;
    const SKernelCompilerControls* m_pControls;
    CGen4GeometryShaderCodeGeneratorContext* m_pContext = nullptr;
    uint32_t m_VariantOffset = 0;
    // Start and second-variant start of the point, line and triangle kernels (the first pair only
    // for an application shader).
    uint32_t m_KernelOffsets[kListKernels][2] = {};
    uint32_t m_StreamOutputReadLengths[kListKernels] = {};
    uint32_t m_StreamOutputReadOffsets[kListKernels] = {};
};

} // namespace GHAL3D
