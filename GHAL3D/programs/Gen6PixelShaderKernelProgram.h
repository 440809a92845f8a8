// The generation 6 pixel kernel program (render core 8): one pixel shader and its key compiled into an
// 8-pixel and, where the shader allows it, a 16-pixel kernel, linked one after the other, with the
// payload and interpolation figures the windower and setup state read.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4PixelShaderCodeGeneratorContext;
class CGen4PixelShaderSymbolTable;

class CGen6_0PixelShaderKernelProgram final : public CGen6PixelShaderKernelProgram
{
public:
    // 2 for a null shader, key or global data; 8 and null on any render core but 8 or without memory.
    // A program that does not build is deleted and its result returned.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                         CGen6PixelShaderKernelProgram*& out);

    CGen6_0PixelShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                    const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                    const SGen6PixelShaderKernelProgramCacheKey& key);
    ~CGen6_0PixelShaderKernelProgram() override;

    // Prepare, then the build: analysis, the 8- and 16-pixel compiles, the post-compile steps, Link.
    RETVAL Initialize() override;
    // The base's program stream, the code-generator context and the three width streams.
    RETVAL Prepare();
    uint32_t GetResourceBindingTableIndex(unsigned int resource) override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) override;
    uint32_t GetFunctionCount() const override;
    // Function i's label and recursion flag; true (no return-address slot of its own) past the count.
    bool FunctionIsRecursive(unsigned int function, unsigned int& label) const override;
    bool GetSingleProgramFlow() const override { return m_bSingleProgramFlow; }
    uint32_t GetUAViewBindingTableIndex(unsigned int) const { return kNoEntry; }
    uint32_t GetUAViewCounterBindingTableIndex(unsigned int) const { return kNoEntry; }

    bool KillsPixel() const { return m_bKillsPixel; }
    bool UsesPositionXY() const { return m_bUsesPositionXY; }
    bool UsesInputCoverageMask() const { return m_bUsesInputCoverageMask; }
    uint32_t GetSfInputVertexAttributeCount() const { return m_SfInputVertexAttributeCount; }
    uint32_t GetDepthCoefficientURBReadOffset() const { return 0; }
    uint32_t GetFogEnabled() const { return m_Key.Flags & 1u; }
    uint32_t GetFogSourceIndex() const { return m_Key.Flags >> 5 & 31u; }
    uint32_t GetSIMD8Size() const { return m_Sizes[0]; }
    uint32_t GetSIMD16Size() const { return m_Sizes[1]; }
    uint32_t GetSIMD32Size() const { return m_Sizes[2]; }
    uint32_t GetScratchRegisters(unsigned int width) const { return width < 3 ? m_ScratchRegisters[width] : 0; }
    uint32_t GetWidthGRFCount(unsigned int width) const { return width < 3 ? m_RegisterCounts[width] : 0; }
    bool CanUseAddressRegisterForIndirectInputs() const;

    // The payload and interpolation flags of the declarations and the key; 2 when an input's mode is
    // outside 1-8 (the analysis still runs to the end).
    RETVAL AnalyseInputDecl();
    // Lays out the payload of the compile's halves and registers per channel, the pushed rows and
    // constants and the attribute coefficients, and numbers the virtual registers above them. 1.
    RETVAL LoadShaderSymbolTable(CGen4PixelShaderSymbolTable* table);
    RETVAL CheckInstructionFor16PixelDispatch(const CShaderInstruction& instruction, unsigned int& ifDepth,
                                              unsigned int& loopDepth, bool& eligible) const;
    // Clears `eligible` for a gradient sample of a cube or cube-array resource. 1.
    RETVAL CheckInstructionFor32PixelDispatch(const CShaderInstruction& instruction, bool& eligible) const;
    RETVAL Compile8(bool allowSpill);
    // `force` compiles past the eligibility rules. 2 once linked (the width streams are gone).
    RETVAL Compile16(bool allowSpill, bool force);
    // Two 16-pixel halves on top of a 16-pixel kernel without scratch whose doubled GRF count fits;
    // kept only within the GRF count, without scratch and unspilled. The build does not ask for it.
    RETVAL Compile32(bool allowSpill, bool force);
    RETVAL Link();
    uint32_t SetBindingTableEntryCount();

    static constexpr uint32_t kNoEntry = 0x7FFFFFFF;

private:
    enum : unsigned int
    {
        kSIMD8 = 0,
        kSIMD16 = 1,
        kSIMD32 = 2,
    };

    RETVAL Build();
    RETVAL CompileWidth(unsigned int width, bool allowSpill, bool& spilled);
    RETVAL Compile(const SKernelCompilerControls& controls, bool allowSpill, unsigned int executionSize,
                   unsigned int halves, unsigned int registersPerChannel, bool& spilled, unsigned int& grfCount,
                   unsigned int& scratchRegisters);
    RETVAL RunOverWidths(RETVAL (*step)(CGen6_0PixelShaderKernelProgram&, unsigned int));
    void SetPerThreadScratchSpaceSize();
    void DestroyWidthStreams();
    bool WorkaroundSet(uint32_t byte, uint32_t bit) const;
    // Sets a barycentric flag for a resolved mode; false for a mode outside 1-8.
    bool SetModeFlag(unsigned int mode);

    const CPixelShader* m_pShader;
    SGen6PixelShaderKernelProgramCacheKey m_Key;
    CGen4PixelShaderCodeGeneratorContext* m_pContext = nullptr;
    kSTD::CStream<CAllocator>* m_pStreams[3] = {};
    bool m_bKillsPixel = false;
    bool m_bUsesPositionXY = false;
    bool m_bUsesInputCoverageMask = false;
    bool m_bSingleProgramFlow = false;
    uint32_t m_SfInputVertexAttributeCount = 0;
    uint32_t m_PositionMode = 0;
    uint32_t m_Sizes[3] = {};
    uint32_t m_RegisterCounts[3] = {};
    uint32_t m_ScratchRegisters[3] = {};
    unsigned int m_CompileHalves = 1;
    unsigned int m_CompileRegistersPerChannel = 1;
};

} // namespace GHAL3D
