// The generation 6 stage kernel programs as the state cache sees them: the vertex, geometry and pixel
// program bases with the figures their compilation records, and the table of the four factories (those
// three and the system routine) through which the cache entries create programs. The table starts with
// the system routine of this folder; the stage compilers fill their entries when they are built in, and
// tests may replace any entry. A null entry makes the stage's Create answer 2.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/KernelProgram.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"

#include <stdint.h>

namespace GHAL3D
{

class CVertexShader;
class CGeometryShader;
class CPixelShader;
class CStreamOutput;
class CGen6VertexShaderKernelProgram;
class CGen6GeometryShaderKernelProgram;
class CGen6PixelShaderKernelProgram;
class CGen6SystemInstructionKernelProgram;

struct SGen6KernelProgramFactories
{
    RETVAL (*Vertex)(const void* globalData, PLATFORM_STR platform, const CVertexShader* shader,
                     const S3DKernelHardwareCapabilities& caps, CGen6VertexShaderKernelProgram*& out);
    RETVAL (*Geometry)(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                       const CVertexShader* vertexShader, const CGeometryShader* geometryShader,
                       const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                       const SGen6GeometryShaderKernelProgramCacheKey* key, CGen6GeometryShaderKernelProgram*& out);
    RETVAL (*Pixel)(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                    const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                    CGen6PixelShaderKernelProgram*& out);
    RETVAL (*SystemInstruction)(const void* globalData, PLATFORM_STR platform,
                                const S3DKernelHardwareCapabilities& caps, CGen6SystemInstructionKernelProgram*& out);
};

SGen6KernelProgramFactories& Gen6KernelProgramFactories();

class CGen6VertexShaderKernelProgram : public CGen6KernelProgram
{
public:
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const CVertexShader* shader,
                         const S3DKernelHardwareCapabilities& caps, CGen6VertexShaderKernelProgram*& out);
    static void Delete(CGen6VertexShaderKernelProgram*& program) { DeleteObject(program); }

protected:
    using CGen6KernelProgram::CGen6KernelProgram;
};

class CGen6GeometryShaderKernelProgram : public CGen6KernelProgram
{
public:
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CVertexShader* vertexShader, const CGeometryShader* geometryShader,
                         const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                         const SGen6GeometryShaderKernelProgramCacheKey* key, CGen6GeometryShaderKernelProgram*& out);
    static void Delete(CGen6GeometryShaderKernelProgram*& program) { DeleteObject(program); }

    bool GetReorderEnable() const { return m_bReorderEnable; }
    bool GetDiscardAdjacency() const { return m_bDiscardAdjacency; }
    bool GetSVBIPayloadEnable() const { return m_bSVBIPayloadEnable; }
    // Binding-table entries of the k-th declared stream-output slot's buffer indices and of the k-th
    // stream-output declaration that writes a register.
    static constexpr unsigned kStreamOutputSlots = 4;
    uint32_t GetStreamBufferIndexBindingTableIndex(unsigned k) const
    {
        return k < kStreamOutputSlots ? m_StreamBufferIndexIndices[k] : 0;
    }
    uint32_t GetStreamOutputDeclarationBindingTableIndex(unsigned k) const
    {
        return k < kStreamOutputDeclarations ? m_StreamOutputDeclarationIndices[k] : 0;
    }
    // The kernel (and its variant) a draw of `topology` starts at, as a byte offset into the program,
    // and the URB read figures of the stream-output kernels by list type (0 points, 1 lines, 2
    // triangles). 0 in this form.
    virtual uint32_t GetGSKernelProgramOffset(uint32_t, bool) const { return 0; }
    virtual uint32_t GetStreamOutputURBEntryReadOffset(unsigned) const { return 0; }
    virtual uint32_t GetStreamOutputURBEntryReadLength(unsigned) const { return 0; }

protected:
    using CGen6KernelProgram::CGen6KernelProgram;
    static constexpr unsigned kStreamOutputDeclarations = 64;

    bool m_bReorderEnable = false;
    bool m_bDiscardAdjacency = false;
    bool m_bSVBIPayloadEnable = false;
    uint32_t m_StreamBufferIndexIndices[kStreamOutputSlots] = {};
    uint32_t m_StreamOutputDeclarationIndices[kStreamOutputDeclarations] = {};
};

class CGen6PixelShaderKernelProgram : public CGen6KernelProgram
{
public:
    static constexpr unsigned kColorBufferSlots = 8;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                         CGen6PixelShaderKernelProgram*& out);
    static void Delete(CGen6PixelShaderKernelProgram*& program) { DeleteObject(program); }

    bool ComputesDepth() const { return m_bComputesDepth; }
    bool UsesSourceDepth() const { return m_bUsesSourceDepth; }
    bool UsesSourceW() const { return m_bUsesSourceW; }
    uint32_t GetPositionXYOffset() const { return m_PositionXYOffset; }
    uint32_t GetPositionZWInterpolationMode() const { return m_PositionZWInterpolationMode; }
    // The six barycentric modes: perspective pixel, centroid, sample, then non-perspective ones.
    bool RequiresBarycentricPerspectivePixelLocation() const { return m_bBarycentric[0]; }
    bool RequiresBarycentricPerspectiveCentroid() const { return m_bBarycentric[1]; }
    bool RequiresBarycentricPerspectiveSample() const { return m_bBarycentric[2]; }
    bool RequiresBarycentricNonPerspectivePixelLocation() const { return m_bBarycentric[3]; }
    bool RequiresBarycentricNonPerspectiveCentroid() const { return m_bBarycentric[4]; }
    bool RequiresBarycentricNonPerspectiveSample() const { return m_bBarycentric[5]; }
    bool HasOMaskOutput() const { return m_bOMaskOutput; }
    bool HasPrimitiveIdInput() const { return m_bPrimitiveIdInput; }
    uint32_t GetPrimitiveIdAttributeNumber() const { return m_PrimitiveIdAttribute; }
    bool IsPerSample() const { return m_bPerSample; }
    bool CompiledFor8PixelDispatch() const { return m_bCompiled[0]; }
    bool CompiledFor16PixelDispatch() const { return m_bCompiled[1]; }
    bool CompiledFor32PixelDispatch() const { return m_bCompiled[2]; }
    // Byte offsets of the three kernels inside the one program.
    uint32_t GetSIMD8ProgramOffset() const { return m_ProgramOffsets[0]; }
    uint32_t GetSIMD16ProgramOffset() const { return m_ProgramOffsets[1]; }
    uint32_t GetSIMD32ProgramOffset() const { return m_ProgramOffsets[2]; }
    uint32_t GetSIMD8URBPayloadStartRegister() const { return m_PayloadRegisters[0]; }
    uint32_t GetSIMD16URBPayloadStartRegister() const { return m_PayloadRegisters[1]; }
    uint32_t GetSIMD32URBPayloadStartRegister() const { return m_PayloadRegisters[2]; }
    uint32_t GetColorBufferBindingTableIndex(unsigned k) const
    {
        return k < kColorBufferSlots ? m_ColorBufferIndices[k] : 0;
    }

protected:
    using CGen6KernelProgram::CGen6KernelProgram;

    bool m_bComputesDepth = false;
    bool m_bUsesSourceDepth = false;
    bool m_bUsesSourceW = false;
    uint32_t m_PositionXYOffset = 0;
    uint32_t m_PositionZWInterpolationMode = 0;
    bool m_bBarycentric[6] = {};
    bool m_bOMaskOutput = false;
    bool m_bPrimitiveIdInput = false;
    uint32_t m_PrimitiveIdAttribute = 0;
    bool m_bPerSample = false;
    bool m_bCompiled[3] = {};
    uint32_t m_ProgramOffsets[3] = {};
    uint32_t m_PayloadRegisters[3] = {};
    uint32_t m_ColorBufferIndices[kColorBufferSlots] = {};
};

// The kernel-program base of each program the cache entries hold.
inline CGen6KernelProgram* AsKernelProgram(CGen6VertexShaderKernelProgram* program)
{
    return program;
}
inline CGen6KernelProgram* AsKernelProgram(CGen6GeometryShaderKernelProgram* program)
{
    return program;
}
inline CGen6KernelProgram* AsKernelProgram(CGen6PixelShaderKernelProgram* program)
{
    return program;
}
// The system routine's program lives with the routines (SystemRoutineKernelProgram.h).
CGen6KernelProgram* AsKernelProgram(CGen6SystemInstructionKernelProgram* program);

} // namespace GHAL3D
