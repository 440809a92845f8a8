// CGen4PixelShaderDecomposer: the stage decomposer of a pixel kernel on render cores 3 to 7. It owns
// the channel-serial decomposer that lowers the ordinary IR instructions and adds what only a pixel
// kernel has: the prolog that turns the thread payload into input registers (interpolation, position,
// face, clip planes, start values of outputs and temporaries) and the epilog of fog, alpha test, line
// antialiasing and render-target writes. It answers the channel decomposer's stage questions through
// the shared stage machinery (CGen4StageDecomposerCommon) and the cache key. The forms
// CGen4_0PixelShaderDecomposer (render core 3) and CGen4_5PixelShaderDecomposer (4, 6, 7; the base of
// the generation 6 form) pass their write opcode tables and replace single operations.
// Implementation: Gen4PixelShaderDecomposer.cpp (object, queries, functions and instructions),
// Gen4PixelShaderDecomposerProlog.cpp, Gen4PixelShaderDecomposerEpilog.cpp.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/decomposer/Gen4StageDecomposerCommon.h"
#include "GHAL3D/lir/LIRTypes.h"

namespace GHAL3D
{

class CGen4LIRInstruction;
class CGen4PixelShaderSymbolTable;
class CPixelShader;
class CShaderInputDecl;
struct SGen4PixelShaderKernelProgramCacheKey;
struct SGen6PixelShaderKernelProgramCacheKey;

class CGen4PixelShaderDecomposer : public CGen4ShaderDecomposer
{
public:
    static constexpr unsigned int kWriteTableRows = 16;
    static constexpr unsigned int kClearTableRows = 8;
    static constexpr unsigned int kDualSourceTableRows = 8;

    // Render core 3: the 4.0 form; 4, 6, 7: the 4.5 form; any other: 2 and null. 8 and null without
    // memory; a failing Initialize: its result, the object released, null.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                         const CGen4PixelShaderSymbolTable* symbols, CGen4PixelShaderDecomposer*& out);
    // The generation 6 key: render core 8 only, the generation 6 form (any other: 2 and null).
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                         const CGen4PixelShaderSymbolTable* symbols, CGen4PixelShaderDecomposer*& out);
    // Deletes the channel decomposer, drops one reference and nulls the pointer.
    static void Delete(CGen4PixelShaderDecomposer*& object);

    CGen4PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                               const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                               const CGen4PixelShaderSymbolTable* symbols);
    CGen4PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                               const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                               const CGen4PixelShaderSymbolTable* symbols);
    ~CGen4PixelShaderDecomposer() override;

    // Sampler questions from the key (sampler above 15: 0).
    bool GetSamplerColorSpaceConversionEnable(unsigned int sampler) const override;
    unsigned int GetSamplerColorSpaceConversionMode(unsigned int sampler) const override;
    bool GetSamplerChromaKeyEnable(unsigned int sampler) const override;
    unsigned int GetSamplerChromaKeyMode(unsigned int sampler) const override;
    bool GetForceSampleInstruction(unsigned int sampler) const override;
    SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override;
    bool IsOutputRegisterIndexed(unsigned int output) const override;
    bool IsInputRegisterIndexed(unsigned int input) const override;
    unsigned int GetMaxIndexedInputRegisterNum() const override;
    unsigned int GetNumIndexedInputRegisters() const override;
    // False only in SIMD8 with one pass at execution size 8 and indexed inputs below 16.
    bool UsesScratchSpaceIndirectInputs() const override;
    bool NeedsActiveChannel() const override;
    bool DecomposingMainFunction() const override;
    unsigned int CurrentShaderFunctionNumber() const override;
    RETVAL PushLoopLabels() override;
    RETVAL PopLoopLabels() override;
    // No jump-target labels before generation 6: 2, and 0 for the two questions.
    RETVAL PushOneJIPLabel() override;
    RETVAL PopOneJIPLabel() override;
    RETVAL PushOneBreakLabel() override;
    RETVAL PopOneBreakLabel() override;
    RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override;
    unsigned int GetLoopLabel() const override;
    unsigned int GetContinueLabel() const override;
    unsigned int GetBreakLabel() const override;
    unsigned int GetJIPLabel() const override;
    bool NoJIPLabel() const override;
    unsigned int GetNumTemporaryScratchSpaceWrites() const override;
    unsigned int GetNumOutputScratchSpaceWrites() const override;
    unsigned int GetNumSpillFillScratchSpaceReadWrites() const override;
    void AddTemporaryScratchSpaceWrite() override;
    void AddOutputScratchSpaceWrite() override;
    void AddSpillFillScratchSpaceReadWrite() override;
    unsigned int GetMaxIfDepth() const override;
    unsigned int GetMaxLoopDepth() const override;
    void TrackMaxIfDepth(unsigned int depth) override;
    void TrackMaxLoopDepth(unsigned int depth) override;
    // The prolog in the main function, every instruction, the epilog in the main function, then the
    // unwritten destinations of every instruction as sources.
    RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list) override;
    // 2 without a shader.
    RETVAL SetKillsPixel() override;
    // To the channel decomposer (2 before Initialize made it).
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                          CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                          unsigned int firstRegister, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                         CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                         unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                         CGen4ShaderSymbolTable* symbolTable) override;
    // The base's, then the channel-serial decomposer.
    RETVAL Initialize() override;
    // Eval and sync (203-206) to their slots, a MOV to an output of a shader without flow control
    // straight to the unary handler without saturate, every other instruction to the channel.
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;

    // The prolog and its steps.
    virtual RETVAL AddProlog(CGen4LIRInstructionList* list);
    // The forms' epilogs; 2 here.
    virtual RETVAL AddEpilog(CGen4LIRInstructionList* list);
    virtual RETVAL InterpolateInverseW(CGen4LIRInstructionList* list);
    virtual RETVAL ComputeBarycentricB0B1(CGen4LIRInstructionList* list);
    virtual RETVAL PositionInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c);
    virtual RETVAL VFaceInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c);
    virtual RETVAL SecondaryColorInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c,
                                       SHADER_INTERPOLATION_MODE mode);
    virtual RETVAL InterpolateComponent(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c,
                                        SHADER_USAGE usage, SHADER_INTERPOLATION_MODE mode);
    virtual RETVAL InterpolateClipDistance(CGen4LIRInstructionList* list, unsigned int group, SHADER_CHANNEL c);
    virtual RETVAL ComputeInterpolatedAttribute(unsigned int r, const CShaderInputDecl* inputs,
                                                CGen4LIRInstructionList* list);
    virtual RETVAL PerspectiveCorrectComponent(CGen4LIRInstructionList* list, SHADER_CHANNEL c, SHADER_USAGE usage,
                                               SHADER_INTERPOLATION_MODE mode);
    virtual RETVAL UserClipPlanes(CGen4LIRInstructionList* list);
    // The epilog's steps.
    virtual RETVAL ComputeFogFactor(CGen4LIRInstructionList* list, unsigned int depthRegister,
                                    unsigned int depthComponent);
    virtual RETVAL ApplyFog(CGen4LIRInstructionList* list, unsigned int outputRegister);
    virtual RETVAL AlphaTest(CGen4LIRInstructionList* list, unsigned int renderTarget);
    // 2 here; each form has its own.
    virtual RETVAL LineAntiAliasing(CGen4LIRInstructionList* list, unsigned int renderTarget);
    // Channel c of input (2) or output (3) register r into source slot s, channel d, and destination
    // slot s, channel d back into it; any other file: 2.
    virtual RETVAL LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int r,
                                SHADER_CHANNEL c, unsigned int s, SHADER_CHANNEL d);
    virtual RETVAL StoreRegister(CGen4LIRInstructionList* list, unsigned int s, SHADER_CHANNEL d,
                                 SHADER_REGISTER_FILE file, unsigned int r, SHADER_CHANNEL c);
    // 2 before generation 6.
    virtual RETVAL DecomposeEvalInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSyncInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);

    // The table-driven epilog: the write, clear and dual-source opcode tables of a form.
    RETVAL AddEpilog(const GEN4_PSIL_OPCODE* writeTable, const GEN4_PSIL_OPCODE* clearTable,
                     const GEN4_PSIL_OPCODE* dualSourceTable, CGen4LIRInstructionList* list);
    // The shader's answer, false under workaround 20.1 (computed depth switched off).
    bool ComputesDepth(const CPixelShader* shader) const;
    void GetCacheKey(const SGen4PixelShaderKernelProgramCacheKey*& key) const;
    void GetCacheKey(const SGen6PixelShaderKernelProgramCacheKey*& key) const;

    CGen4ChannelSerialShaderDecomposer* GetChannelDecomposer() const { return m_pChannel; }
    const CPixelShader* GetShader() const { return m_pShader; }
    bool GetKillsPixel() const { return m_bKillsPixel; }
    unsigned int GetRenderTargetWriteNumber() const { return m_RenderTargetWriteNumber; }

protected:
    // The registers of one value in pass 0 and 1.
    struct SValue
    {
        const uint32_t* pass[2];
    };

    unsigned int Passes() const;
    unsigned int Width() const;
    // Key fields (0 without the generation 4 key; the fog fields also from the generation 6 key).
    uint32_t KeyFlags() const;
    uint32_t InputSelection() const;
    bool FogEnabled() const;
    uint32_t FogMode() const;
    uint32_t FogSource() const;
    bool RenderCore8Or9() const;
    const CGen4PixelShaderSymbolTable* Table() const { return m_pPixelSymbols; }
    // The header of pass p: the header register, the second-half one for pass 1.
    uint32_t PassHeader(unsigned int p) const;
    // Operand slots and register arrays of the table (register 0 past their bounds).
    SValue SourceSlot(unsigned int s, unsigned int c) const;
    SValue DestinationSlot(unsigned int s, unsigned int c) const;
    SValue Interpolation(unsigned int k) const;
    SValue ArrayEntry(SHADER_REGISTER_FILE file, unsigned int r, unsigned int c) const;
    const uint32_t* Payload(const uint32_t (&perPass)[2][2], unsigned int p) const;
    // Quarter control of pass p, the default flags, then into the list.
    RETVAL Emit(CGen4LIRInstruction* instruction, unsigned int p, CGen4LIRInstructionList* list) const;
    RETVAL EmitLinearInterpolation(bool first, const uint32_t* to, uint32_t setup, unsigned int p,
                                   CGen4LIRInstructionList* list) const;
    // Per-pass instruction builders: destinations and sources in operand order.
    RETVAL EmitCopy(CGen4LIRInstructionList* list, const SValue& to, const SValue& from) const;
    // Operand k of an instruction from `registers` (as many as the operand has).
    static void SetSource(CGen4LIRInstruction& instruction, unsigned int k, const uint32_t* registers);
    static void SetDest(CGen4LIRInstruction& instruction, unsigned int k, const uint32_t* registers);
    static void SetFlagSource(CGen4LIRInstruction& instruction, unsigned int k, uint32_t flag);
    static void SetFlagDest(CGen4LIRInstruction& instruction, unsigned int k, uint32_t flag);
    // The declared output register and component of each role, scanned from the declarations.
    struct SOutputRoles
    {
        bool hasDepth;
        unsigned int depthRegister, depthComponent;
        bool hasColor[2];
        unsigned int colorRegister[2];
    };
    SOutputRoles ScanOutputs() const;
    // Per pass: alpha of output 0 saturated when output `renderTarget` is, the coverage alpha of
    // `opcode`, alpha times it.
    RETVAL EmitLineAntiAliasing(GEN4_PSIL_OPCODE opcode, unsigned int renderTarget, CGen4LIRInstructionList* list);

    // The shared stage machinery (the generation 6 label slots build on it).
    CGen4StageDecomposerCommon& StageCommon() { return m_Stage; }

    // Owned; made by Initialize (a form's Initialize may make its own).
    CGen4ChannelSerialShaderDecomposer* m_pChannel = nullptr;

private:
    // The render-target writes of output r (target i) and their flags.
    struct SWrite
    {
        GEN4_PSIL_OPCODE opcode;
        unsigned int r, target;
        bool computedDepth;
        unsigned int depthRegister;
        bool dualSource;
        bool last;
    };
    RETVAL EmitWrites(const SWrite& write, CGen4LIRInstructionList* list);
    RETVAL EmitDualSourceWrites(const SWrite& write, CGen4LIRInstructionList* list);
    uint32_t ClearColorSetup(unsigned int channel) const;

    const CPixelShader* m_pShader;
    const void* m_pKey;
    bool m_bGen6Key;
    const CGen4PixelShaderSymbolTable* m_pPixelSymbols;
    CGen4StageDecomposerCommon m_Stage;
    bool m_bKillsPixel = false;
    unsigned int m_RenderTargetWriteNumber = 1;
};

class CGen4_0PixelShaderDecomposer : public CGen4PixelShaderDecomposer
{
public:
    CGen4_0PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                 const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                                 const CGen4PixelShaderSymbolTable* symbols)
        : CGen4PixelShaderDecomposer(globalData, platform, executionSize, shader, key, symbols)
    {
    }
    ~CGen4_0PixelShaderDecomposer() override {}

    using CGen4PixelShaderDecomposer::AddEpilog;
    RETVAL Initialize() override;
    RETVAL AddEpilog(CGen4LIRInstructionList* list) override;
    // The linear-interpolation form from the pixel deltas.
    RETVAL InterpolateInverseW(CGen4LIRInstructionList* list) override;
    // With key bits 4, 5 and 19; 4-bit coverage.
    RETVAL LineAntiAliasing(CGen4LIRInstructionList* list, unsigned int renderTarget) override;

    static const GEN4_PSIL_OPCODE s_cWriteRTOpcodeTable[kWriteTableRows];
};

class CGen4_5PixelShaderDecomposer : public CGen4PixelShaderDecomposer
{
public:
    CGen4_5PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                 const CPixelShader* shader, const SGen4PixelShaderKernelProgramCacheKey* key,
                                 const CGen4PixelShaderSymbolTable* symbols)
        : CGen4PixelShaderDecomposer(globalData, platform, executionSize, shader, key, symbols)
    {
    }
    CGen4_5PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                 const CPixelShader* shader, const SGen6PixelShaderKernelProgramCacheKey* key,
                                 const CGen4PixelShaderSymbolTable* symbols)
        : CGen4PixelShaderDecomposer(globalData, platform, executionSize, shader, key, symbols)
    {
    }
    ~CGen4_5PixelShaderDecomposer() override {}

    using CGen4PixelShaderDecomposer::AddEpilog;
    RETVAL Initialize() override;
    RETVAL AddEpilog(CGen4LIRInstructionList* list) override;
    // With key bits 4 and 19 and bit 5 clear; 8-bit coverage.
    RETVAL LineAntiAliasing(CGen4LIRInstructionList* list, unsigned int renderTarget) override;

    static const GEN4_PSIL_OPCODE s_cWriteRTOpcodeTable[kWriteTableRows];
};

// The tables both forms share.
extern const GEN4_PSIL_OPCODE g_cClearWriteRTOpcodeTable[CGen4PixelShaderDecomposer::kClearTableRows];
extern const GEN4_PSIL_OPCODE g_cDualSourceBlendingWriteRTOpcodeTable[CGen4PixelShaderDecomposer::kDualSourceTableRows];

} // namespace GHAL3D
