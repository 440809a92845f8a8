// CGen6_0PixelShaderDecomposer: the pixel stage decomposer of render core 8, made by the generation 6
// key form of CGen4PixelShaderDecomposer::Create. Over the generation 4.5 pixel stage it keeps
// instruction-pointer flow control (the generation 6 label slots), reads the generation 6 payload
// (barycentric sets per mode and pass, plane coefficients per input) in its prolog, writes the
// generation 6 render-target messages in its epilog, and lowers a SIMD32 shader with flow control
// once per fork pass behind a FORK.
// Implementation: Gen6_0PixelShaderDecomposer.cpp (object, queries, prolog and inputs),
// Gen6_0PixelShaderDecomposerEpilog.cpp (render-target writes, conservative depth, fork passes).
#pragma once

#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6StageLabels.h"

namespace GHAL3D
{

class CGen6_0PixelShaderDecomposer : public TGen6StageLabelSlots<CGen4_5PixelShaderDecomposer>
{
public:
    static constexpr unsigned int kWriteRTRows = 16;
    static constexpr unsigned int kCoefficientInputs = 32;

    CGen6_0PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                 const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                                 const CGen4PixelShaderSymbolTable* symbols);
    ~CGen6_0PixelShaderDecomposer() override {}

    // Key bits of sampler i (above 15: 0).
    bool GetSamplerColorSpaceConversionEnable(unsigned int sampler) const override;
    unsigned int GetSamplerColorSpaceConversionMode(unsigned int sampler) const override;
    bool GetSamplerChromaKeyEnable(unsigned int sampler) const override;
    unsigned int GetSamplerChromaKeyMode(unsigned int sampler) const override;
    bool GetForceSampleInstruction(unsigned int sampler) const override;
    // Register file 5: the structure stride of the resource (0 when undeclared); else 0x7FFFFFFF.
    unsigned int GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const override;

    // The fork passes of a SIMD32 shader with flow control; else the prolog, instructions and
    // epilog of the base; then the operand completion over the list.
    RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list) override;
    // The base's, then the SIMD32-with-control-flow mode when the kernel is SIMD32 and the shader
    // has flow control.
    RETVAL Initialize() override;
    RETVAL AddProlog(CGen4LIRInstructionList* list) override;
    RETVAL AddEpilog(CGen4LIRInstructionList* list) override;
    // Face: all ones for front-facing pixels, 0 for the others.
    RETVAL VFaceInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c) override;
    // Barycentric plane interpolation or the constant coefficient into destination group 0.c; 2 and
    // nothing appended for an input without coefficient registers (32 or more), a component above w
    // or a payload pass above 1.
    RETVAL InterpolateComponent(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c, SHADER_USAGE usage,
                                SHADER_INTERPOLATION_MODE mode) override;
    // Success, no instructions.
    RETVAL UserClipPlanes(CGen4LIRInstructionList* list) override;
    // IR register r component c into source group s.sc (an indexed output from scratch); nothing for a
    // register past the table or a component above w; a source group above 8.w or a file other than
    // 2 and 3: 2.
    RETVAL LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int r, SHADER_CHANNEL c,
                        unsigned int s, SHADER_CHANNEL sc) override;
    using CGen4_5PixelShaderDecomposer::PositionInput;
    // One component of the pixel position into destination group 0 (above w: 2).
    virtual RETVAL PositionInput(CGen4LIRInstructionList* list, SHADER_CHANNEL c);
    virtual RETVAL SampleIndexInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c);
    // Success, no instructions.
    virtual RETVAL SampleMaskInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c);
    virtual RETVAL DecomposeFunctionSIMD32ControlFlow(CShaderFunction* function, CGen4LIRInstructionList* list);
    virtual unsigned int GetNumForkPasses() const { return m_ForkPasses; }
    // Barycentric register k of mode m (3 to 8) for half h's payload pass; 0 otherwise.
    virtual uint32_t GetAttribute(SHADER_INTERPOLATION_MODE mode, unsigned int h, unsigned int k) const;
    // Usage 47: the maximum, 48: the minimum of the output and the pixel's interpolated depth; any other
    // usage, or an output or component outside the table: 2.
    virtual RETVAL AddMinMaxForConservativeOdepth(CGen4LIRInstructionList* list, unsigned int outputRegister,
                                                  unsigned int component, SHADER_USAGE usage);

    // Pixels outside the mask take the pixel-centre barycentrics as their centroid ones.
    RETVAL CopyCentroidBarys(CGen4LIRInstructionList* list, SHADER_CHANNEL c);
    template <class TMember>
    unsigned int GetDeclarationMember(unsigned int index, SHADER_REGISTER_FILE file, unsigned int member) const;

    bool IsSIMD32WithControlFlow() const { return m_bSIMD32ControlFlow != 0; }

    static const GEN4_PSIL_OPCODE s_cWriteRTOpcodeTable[kWriteRTRows];
    static const GEN4_PSIL_OPCODE s_cWriteRTOpcodeTableNoColorOutput[kWriteRTRows];
    static const GEN4_PSIL_OPCODE s_cWriteRTOpcodeTableRepData[4];

private:
    const SGen6PixelShaderKernelProgramCacheKey* Key() const;
    // The payload pass of half h; the registers of the roles per payload pass (null past pass 1).
    unsigned int PayloadPass(unsigned int h) const;
    const uint32_t* PixelMask(unsigned int h) const;
    const uint32_t* PassRegisters(const uint32_t (&perPass)[2][2], unsigned int h) const;
    const uint32_t* Barycentrics(SHADER_INTERPOLATION_MODE mode, unsigned int h) const;
    uint32_t Coefficient(unsigned int r, unsigned int c) const;
    // Flags, quarter control of half h, into the list.
    RETVAL EmitHalf(CGen4LIRInstruction* instruction, unsigned int h, uint8_t flags,
                    CGen4LIRInstructionList* list) const;
    // Per half: a channel-serial ALU instruction with destination `to`, sources `a` and `b` (null: none),
    // an immediate for source 1 when `immediate` is set.
    struct SALU
    {
        GEN4_CSIL_OPCODE opcode;
        SValue to, a, b;
        bool hasB, negateB, immediate;
        uint32_t value;
    };
    RETVAL EmitALU(const SALU& alu, CGen4LIRInstructionList* list) const;
    RETVAL EmitReplicate(const SValue& to, const uint32_t* from, unsigned int component,
                         CGen4LIRInstructionList* list) const;
    RETVAL ConstantCoefficient(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c);
    RETVAL FogCoordinate(CGen4LIRInstructionList* list);

    // The epilog's roles and one render-target write.
    struct SEpilogRoles
    {
        bool hasDepth;
        unsigned int depthRegister, depthComponent, depthUsage;
        bool hasOMask;
        unsigned int oMaskRegister, oMaskComponent;
        bool hasColor0;
        unsigned int color0Register;
    };
    SEpilogRoles ScanEpilogRoles() const;
    RETVAL WriteRenderTarget(const SEpilogRoles& roles, unsigned int r, CGen4LIRInstructionList* list);
    // The colour input's two coefficient registers (the last declared input whose x has usage 12).
    bool ClearColorInput(unsigned int& input) const;
    RETVAL CompleteOperands(CGen4LIRInstructionList* list) const;

    uint8_t m_bSIMD32ControlFlow = 0;
    uint32_t m_ForkPasses = 0;
    unsigned int m_RenderTargetIndex = 0;
    unsigned int m_AtomicId = 0;
};

} // namespace GHAL3D
