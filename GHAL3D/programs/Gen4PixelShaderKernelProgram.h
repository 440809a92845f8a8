// The generation 4 family's pixel kernel program: one pixel shader and its key compiled into the 8-,
// 16- and (render cores 3, 4, 6) 32-pixel kernels, linked into one program stream with the figures
// the windower state reads. The 4.0 form puts a two-jump table in front of the kernels; the 5.75 form
// lays them out one after another at the kernel alignment.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4PixelShaderCodeGeneratorContext;
class CGen4PixelShaderSymbolTable;

class CGen4PixelShaderCompiledProgram : public CGen4PixelShaderKernelProgram
{
public:
    // Render cores 3, 4, 6 (4.0 form) and 7 (5.75 form); any other core 10 and null.
    // A program that does not build is deleted and its result returned.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                         const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                         CGen4PixelShaderKernelProgram*& out);

    ~CGen4PixelShaderCompiledProgram() override;

    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int resource) override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) override;
    virtual RETVAL Link() { return RETVAL_SUCCESS; }

    bool KillsPixel() const { return m_bKillsPixel; }
    bool ComputesDepth(const CPixelShader* shader) const;
    bool KillsPixel(const CPixelShader* shader) const;
    uint32_t GetSIMD8Size() const { return m_Sizes[0]; }
    uint32_t GetSIMD16Size() const { return m_Sizes[1]; }
    uint32_t GetSIMD32Size() const { return m_Sizes[2]; }
    uint32_t GetScratchRegisters(unsigned int width) const { return width < 3 ? m_ScratchRegisters[width] : 0; }
    bool CanUseAddressRegisterForIndirectInputs() const;
    // 1 or 2 halves; 0 for any other count.
    uint32_t GetDispatchGRFStartRegister(unsigned int halves) const;

    // Lays out the payload, the constant rows and the setup data of `halves` halves and numbers the
    // virtual registers above them. 1.
    RETVAL LoadShaderSymbolTable(CGen4PixelShaderSymbolTable* table) const;

    RETVAL CheckInstructionFor16PixelDispatch(const CShaderInstruction& instruction, unsigned int& ifDepth,
                                              unsigned int& loopDepth, bool& eligible) const;
    RETVAL CheckInstructionFor32PixelDispatch(const CShaderInstruction& instruction, bool& eligible) const;

protected:
    enum : unsigned int
    {
        kSIMD8 = 0,
        kSIMD16 = 1,
        kSIMD32 = 2,
    };

    CGen4PixelShaderCompiledProgram(const void* globalData, PLATFORM_STR platform,
                                    const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                    const SGen4PixelShaderKernelProgramCacheKey* key);

    RETVAL Build();
    void SetWindowerStateDescriptorQueries();
    RETVAL Compile8(bool allowSpill);
    RETVAL Compile16(bool allowSpill);
    RETVAL Compile32(bool allowSpill);
    RETVAL CompileWidth(unsigned int width, bool allowSpill, bool& spilled);
    RETVAL Compile(const SKernelCompilerControls& controls, bool allowSpill, unsigned int executionSize,
                   unsigned int halves, unsigned int registersPerChannel, bool& spilled, unsigned int& grfCount,
                   unsigned int& scratchRegisters);
    RETVAL RunOverWidths(RETVAL (*step)(CGen4PixelShaderCompiledProgram&, unsigned int));
    RETVAL OptimizeDependencies();
    RETVAL LocalScheduling();
    RETVAL InstructionCompaction();
    void SetBindingTableEntryCount();
    void SetPerThreadScratchSpaceSize();
    void DestroyWidthStreams();
    bool WorkaroundSet(uint32_t byte, uint32_t bit) const;
    // The payload word and the other 32-bit words of the key (word 0 the first).
    uint32_t KeyWord(unsigned int word) const;
    // Sets the width's size and appends the stream (padded with zeros to `size`).
    RETVAL AppendWidth(unsigned int width, uint32_t size);

    const CPixelShader* m_pShader;
    CGen4PixelShaderCodeGeneratorContext* m_pContext = nullptr;
    kSTD::CStream<CAllocator>* m_pStreams[3] = {};
    bool m_bKillsPixel = false;
    uint32_t m_Sizes[3] = {};
    uint32_t m_ScratchRegisters[3] = {};
    // The halves being compiled (LoadShaderSymbolTable reads them).
    unsigned int m_CompileHalves = 1;
    unsigned int m_CompileExecutionSize = 8;
};

// Render cores 3, 4 and 6: [jump table] [16] [32] [8].
class CGen4_0PixelShaderKernelProgram final : public CGen4PixelShaderCompiledProgram
{
public:
    CGen4_0PixelShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                    const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                    const SGen4PixelShaderKernelProgramCacheKey* key)
        : CGen4PixelShaderCompiledProgram(globalData, platform, caps, shader, key)
    {
    }
    RETVAL Link() override;
    RETVAL InsertJumpTable();
};

// Render core 7: [8] [16], each padded to the kernel alignment.
class CGen5_75PixelShaderKernelProgram final : public CGen4PixelShaderCompiledProgram
{
public:
    CGen5_75PixelShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                     const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                     const SGen4PixelShaderKernelProgramCacheKey* key)
        : CGen4PixelShaderCompiledProgram(globalData, platform, caps, shader, key)
    {
    }
    RETVAL Link() override;
};

} // namespace GHAL3D
