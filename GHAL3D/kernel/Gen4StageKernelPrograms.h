// The generation 4 family's stage kernel programs as the state caches see them: the vertex, geometry
// and pixel program bases with the figures their compilation records, and the table of the six
// factories (vertex, geometry, clipper, setup, pixel, system routine) through which the cache entries
// create programs. The table starts with the fixed-function factories of this folder; the stage
// compilers fill their entries when they are built in, and tests may replace any entry.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/KernelProgram.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"

#include <cstring>
#include <stdint.h>

namespace GHAL3D
{

class CVertexShader;
class CGeometryShader;
class CPixelShader;
class CStreamOutput;
class CGen4VertexShaderKernelProgram;
class CGen4GeometryShaderKernelProgram;
class CGen4PixelShaderKernelProgram;
// The fixed-function programs of this folder; their headers stay inside the kernel layer.
class CGen4ClipperKernelProgram;
class CGen4SetupKernelProgram;
class CGen4SystemInstructionKernelProgram;
enum GEN4_SIP_HANDLE : uint32_t;

// The routine handle of the mask-stack (stack-repair) system routine.
constexpr uint32_t kGen4SystemRoutineMaskStack = 2;

// The kernel-program base of each program the cache entries hold, and the geometry program a setup
// program runs when the getup kernel is used (null otherwise).
CGen4KernelProgram* AsKernelProgram(CGen4ClipperKernelProgram* program);
CGen4KernelProgram* AsKernelProgram(CGen4SetupKernelProgram* program);
CGen4KernelProgram* AsKernelProgram(CGen4SystemInstructionKernelProgram* program);
const CGen4KernelProgram* SetupGeometryShaderKernelProgram(const CGen4SetupKernelProgram* program);
// The clip mode a clipper program asks for (0 for none).
uint32_t ClipperClipStateMode(const CGen4ClipperKernelProgram* program);

struct SGen4KernelProgramFactories
{
    RETVAL (*Vertex)(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                     const CVertexShader* shader, const SGen4VertexShaderKernelProgramCacheKey* key,
                     CGen4VertexShaderKernelProgram*& out);
    RETVAL (*Geometry)(const void* globalData, PLATFORM_STR platform, bool flag,
                       const S3DKernelHardwareCapabilities& caps, const CVertexShader* vertexShader,
                       const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
                       const CPixelShader* pixelShader, const SGen4GeometryShaderKernelProgramCacheKey* key,
                       CGen4GeometryShaderKernelProgram*& out);
    RETVAL (*Clipper)(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                      const SGen4ClipperKernelProgramCacheKey* key, CGen4ClipperKernelProgram*& out);
    RETVAL (*Setup)(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                    const CVertexShader* vertexShader, const CGeometryShader* geometryShader,
                    const CStreamOutput* streamOutput, const SGen4SetupKernelProgramCacheKey* key,
                    const SGen4GeometryShaderKernelProgramCacheKey* geometryKey, CGen4SetupKernelProgram*& out);
    RETVAL (*Pixel)(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                    const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                    CGen4PixelShaderKernelProgram*& out);
    RETVAL (*SystemInstruction)(const void* globalData, PLATFORM_STR platform,
                                const S3DKernelHardwareCapabilities& caps, GEN4_SIP_HANDLE handle,
                                CGen4SystemInstructionKernelProgram*& out);
};

// A program's copy of its key; zeros without one.
template <class Key>
void CopyKey(Key& to, const Key* from)
{
    if (from != nullptr)
    {
        std::memcpy(static_cast<void*>(&to), from, sizeof(Key));
    }
    else
    {
        std::memset(static_cast<void*>(&to), 0, sizeof(Key));
    }
}

// The factories the cache entries call. A null entry means the program is not in this build; the
// stage's Create answers 2 for it.
SGen4KernelProgramFactories& Gen4KernelProgramFactories();

class CGen4VertexShaderKernelProgram : public CGen4KernelProgram
{
public:
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CVertexShader* shader, const SGen4VertexShaderKernelProgramCacheKey* key,
                         CGen4VertexShaderKernelProgram*& out);
    static void Delete(CGen4VertexShaderKernelProgram*& program) { DeleteObject(program); }

    const SGen4VertexShaderKernelProgramCacheKey& GetKey() const { return m_Key; }

protected:
    CGen4VertexShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                   const S3DKernelHardwareCapabilities& caps,
                                   const SGen4VertexShaderKernelProgramCacheKey* key)
        : CGen4KernelProgram(globalData, platform, caps)
    {
        CopyKey(m_Key, key);
    }

    SGen4VertexShaderKernelProgramCacheKey m_Key;
};

class CGen4GeometryShaderKernelProgram : public CGen4KernelProgram
{
public:
    static constexpr unsigned kStreamOutputSlots = 4;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform, bool flag,
                         const S3DKernelHardwareCapabilities& caps, const CVertexShader* vertexShader,
                         const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
                         const CPixelShader* pixelShader, const SGen4GeometryShaderKernelProgramCacheKey* key,
                         CGen4GeometryShaderKernelProgram*& out);
    static void Delete(CGen4GeometryShaderKernelProgram*& program) { DeleteObject(program); }

    bool GetDiscardAdjacency() const { return m_bDiscardAdjacency; }
    bool GetReorderEnable() const { return m_bReorderEnable; }
    bool GetSVBIPayloadEnable() const { return m_bSVBIPayloadEnable; }
    uint32_t GetSVBIPostIncrementValue() const { return m_SVBIPostIncrementValue; }
    uint32_t GetPrimitiveIDBindingTableIndex() const { return m_PrimitiveIDBindingTableIndex; }
    uint32_t GetStreamOutputStatisticsBindingTableIndex() const { return m_StreamOutputStatisticsIndex; }
    uint32_t GetStreamBufferIndexBindingTableIndex(unsigned k) const
    {
        return k < kStreamOutputSlots ? m_StreamBufferIndexIndices[k] : 0;
    }
    uint32_t GetStreamOutputDeclarationBindingTableIndex(unsigned k) const
    {
        return k < kStreamOutputSlots ? m_StreamOutputDeclarationIndices[k] : 0;
    }

protected:
    CGen4GeometryShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                     const S3DKernelHardwareCapabilities& caps)
        : CGen4KernelProgram(globalData, platform, caps)
    {
    }

    bool m_bDiscardAdjacency = false;
    bool m_bReorderEnable = false;
    bool m_bSVBIPayloadEnable = false;
    uint32_t m_SVBIPostIncrementValue = 0;
    uint32_t m_PrimitiveIDBindingTableIndex = 0;
    uint32_t m_StreamOutputStatisticsIndex = 0;
    uint32_t m_StreamBufferIndexIndices[kStreamOutputSlots] = {};
    uint32_t m_StreamOutputDeclarationIndices[kStreamOutputSlots] = {};
};

class CGen4PixelShaderKernelProgram : public CGen4KernelProgram
{
public:
    static constexpr unsigned kColorBufferSlots = 8;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                         CGen4PixelShaderKernelProgram*& out);
    static void Delete(CGen4PixelShaderKernelProgram*& program) { DeleteObject(program); }

    bool CompiledFor8PixelDispatch() const { return m_bCompiled[0]; }
    bool CompiledFor16PixelDispatch() const { return m_bCompiled[1]; }
    bool CompiledFor32PixelDispatch() const { return m_bCompiled[2]; }
    uint32_t GetSIMD8ProgramOffset() const { return m_ProgramOffsets[0]; }
    uint32_t GetSIMD16ProgramOffset() const { return m_ProgramOffsets[1]; }
    uint32_t GetSIMD32ProgramOffset() const { return m_ProgramOffsets[2]; }
    uint32_t GetSIMD8GRFRegisterCount() const { return m_RegisterCounts[0]; }
    uint32_t GetSIMD16GRFRegisterCount() const { return m_RegisterCounts[1]; }
    uint32_t GetSIMD32GRFRegisterCount() const { return m_RegisterCounts[2]; }
    uint32_t GetDepthCoefficientURBReadOffset() const { return m_DepthCoefficientURBReadOffset; }
    bool ComputesDepth() const { return m_bComputesDepth; }
    bool UsesSourceDepth() const { return m_bUsesSourceDepth; }
    uint32_t GetColorBufferBindingTableIndex(unsigned k) const
    {
        return k < kColorBufferSlots ? m_ColorBufferIndices[k] : 0;
    }
    // Read from the key the program was compiled for: flags bit 6, byte 32 bits 0-4, and the two
    // barycentric flags (bit 0 from byte 32 bit 7, bit 1 from byte 33 bit 0).
    bool GetFogEnabled() const { return ((m_Key.Flags >> 6) & 1u) != 0; }
    uint32_t GetFogSourceIndex() const { return m_Key.Fog & 0x1Fu; }
    uint32_t GetBarycentricInterpolationMode() const
    {
        return static_cast<uint32_t>((m_Key.Fog >> 7) & 1u) | static_cast<uint32_t>((m_Key.Position & 1u) << 1);
    }
    const SGen4PixelShaderKernelProgramCacheKey& GetKey() const { return m_Key; }

protected:
    CGen4PixelShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                  const S3DKernelHardwareCapabilities& caps,
                                  const SGen4PixelShaderKernelProgramCacheKey* key)
        : CGen4KernelProgram(globalData, platform, caps)
    {
        CopyKey(m_Key, key);
    }

    SGen4PixelShaderKernelProgramCacheKey m_Key;
    bool m_bCompiled[3] = {};
    uint32_t m_ProgramOffsets[3] = {};
    uint32_t m_RegisterCounts[3] = {};
    uint32_t m_DepthCoefficientURBReadOffset = 0;
    bool m_bComputesDepth = false;
    bool m_bUsesSourceDepth = false;
    uint32_t m_ColorBufferIndices[kColorBufferSlots] = {};
};

} // namespace GHAL3D

namespace GHAL3D
{

inline CGen4KernelProgram* AsKernelProgram(CGen4VertexShaderKernelProgram* program)
{
    return program;
}
inline CGen4KernelProgram* AsKernelProgram(CGen4GeometryShaderKernelProgram* program)
{
    return program;
}
inline CGen4KernelProgram* AsKernelProgram(CGen4PixelShaderKernelProgram* program)
{
    return program;
}

} // namespace GHAL3D
