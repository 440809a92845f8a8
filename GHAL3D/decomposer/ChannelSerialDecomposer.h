// CGen4ChannelSerialShaderDecomposer: the channel decomposer of the pixel stage. It lowers pixel-shader
// IR into channel-serial (Align1) LIR: every IR vector instruction becomes one scalar LIR instruction
// per written component and per pass, each over all SIMD8 or SIMD16 pixel channels. The pixel stage
// decomposer that owns it is its parent: it answers everything that concerns the whole stage (labels,
// scratch counters, depth maxima, sampler and resource state, indexed inputs and outputs). Decompose
// reads one IR instruction, keeps the if and loop depths and the open for and while loops, and routes
// the instruction to its handler slot; the generation classes override single handlers.
// Implementation, by concern: ChannelSerialDecomposer.cpp (object, factory, forwards, the handlers not
// built yet), ChannelSerialDecomposerDispatch.cpp (Decompose and the math router),
// ChannelSerialDecomposerOperands.cpp (source loads, destination loads and stores) and
// ChannelSerialDecomposerSpillFill.cpp (the register allocator's spill and fill messages).
//
// Virtual operations keep the interface's order. Numbered from 0 with the destructor pair, the
// CGen4ShaderDecomposer operations are 0-60 and this class adds 61-107.
#pragma once

#include "GHAL3D/decomposer/OpenLoops.h"
#include "GHAL3D/decomposer/ChildShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "kstd/Stack.h"

namespace GHAL3D
{

class CGen4CSALUInstruction;
enum GEN4_CSIL_OPCODE : uint32_t;

// The colour-space conversion of a sampler: video-range YCbCr to RGB by one of two coefficient sets.
enum SAMPLER_COLOR_SPACE_CONVERSION_MODE : uint32_t
{
    SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT601 = 0,
    SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT709 = 1,
};

class CGen4ChannelSerialShaderDecomposer : public CGen4ChildShaderDecomposer
{
public:
    // Render core 3: generation 4.0; 4 and 6: 4.5; 7: 5.75; 8: generation 6; any other: 2 and null.
    // 8 and null without memory. The shader type is not read.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize, SHADER_TYPE type,
                         CGen4ShaderDecomposer* parent, const CGen4ChannelSerialShaderSymbolTable* symbolTable,
                         CGen4ChannelSerialShaderDecomposer*& out);
    // Drops one reference (the object goes at zero) and nulls the pointer; null does nothing.
    static void Delete(CGen4ChannelSerialShaderDecomposer*& object);

    CGen4ChannelSerialShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                       CGen4ShaderDecomposer* parent,
                                       const CGen4ChannelSerialShaderSymbolTable* symbolTable);
    ~CGen4ChannelSerialShaderDecomposer() override;

    // 2-7, 15-19, 22-25, 30-33, 39-48, 52: the parent's answers. Without a parent the boolean questions
    // answer false (DecomposingMainFunction true), the values 0, the label operations and
    // SetKillsPixel 2, and the additions and depth reports do nothing.
    bool GetSamplerColorSpaceConversionEnable(unsigned int sampler) const override;
    unsigned int GetSamplerColorSpaceConversionMode(unsigned int sampler) const override;
    bool GetSamplerChromaKeyEnable(unsigned int sampler) const override;
    unsigned int GetSamplerChromaKeyMode(unsigned int sampler) const override;
    bool GetForceSampleInstruction(unsigned int sampler) const override;
    bool IsInputRegisterIndexed(unsigned int input) const override;
    unsigned int GetMaxIndexedInputRegisterNum() const override;
    unsigned int GetNumIndexedInputRegisters() const override;
    bool UsesScratchSpaceIndirectInputs() const override;
    // 26-29: the jump-target label stacks of generation 6 flow control; 2 before it.
    RETVAL PushOneJIPLabel() override;
    RETVAL PopOneJIPLabel() override;
    RETVAL PushOneBreakLabel() override;
    RETVAL PopOneBreakLabel() override;
    // 34, 35: no jump-target label before generation 6.
    unsigned int GetJIPLabel() const override;
    bool NoJIPLabel() const override;
    RETVAL SetKillsPixel() override;
    // 56, 57: the spill and fill scratch messages of channel-serial registers.
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                          CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                          unsigned int firstRegister, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                         CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                         unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                         CGen4ShaderSymbolTable* symbolTable) override;
    // 59: the base's, through each form's.
    RETVAL Initialize() override;
    // 60: lowers IR instruction `index` of `instructions` into `list`; the handler's result unchanged.
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;

    // 61: the math router (inverse trigonometry, the math-box unary and binary forms, the two-result
    // forms); 2 for any other opcode.
    virtual RETVAL DecomposeMathInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    // 62-104: the handlers, one per IR opcode family. A family a form does not lower answers 2 and
    // appends nothing.
    virtual RETVAL DecomposeSWZInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeScalarUnaryInstruction(const CShaderInstruction& instruction,
                                                   CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeUnarySIMDInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeInverseSinCosInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeInverseTanInstruction(const CShaderInstruction& instruction,
                                                  CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeUnaryFTANInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeFRNDInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeFLERPInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeFSGNInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeBinarySIMDInstruction(const CShaderInstruction& instruction,
                                                  CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeBinaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                       CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeUnaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                      CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeTernarySIMDInstruction(const CShaderInstruction& instruction,
                                                   CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeQuaternarySIMDInstruction(const CShaderInstruction& instruction,
                                                      CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeUnaryVectorInstruction(const CShaderInstruction& instruction,
                                                   CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeBinaryVectorInstruction(const CShaderInstruction& instruction,
                                                    CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeUnaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                        CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeBinaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                         CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                                      CGen4LIRInstructionList* list);
    // The closing instruction, then the opening one read again from the list.
    virtual RETVAL DecomposeEndForFlowControlInstruction(const CShaderInstruction& endFor,
                                                         const CShaderInstruction& forInstruction,
                                                         CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeWhileFlowControlInstruction(const CShaderInstruction& whileInstruction,
                                                        CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeEndWhileFlowControlInstruction(const CShaderInstruction& endWhile,
                                                           const CShaderInstruction& whileInstruction,
                                                           CGen4LIRInstructionList* list);
    // A break (any form) that follows a continue in its loop: the leaving pixels continue, marked so
    // that the loop ends them once the pixels that continued have joined them (a break with no pixel
    // running would jump past the loop and take those along). The mark is the loop's leave mark (its
    // first register); in a for loop (`forInstruction`) the counter also goes one step back, so that
    // the loop's own step leaves it at its value at the break. Generations 4.0 to 5.75.
    RETVAL DecomposeBreakAfterContinue(const CShaderInstruction& breakInstruction,
                                       const CShaderInstruction* forInstruction, uint32_t leaveMark,
                                       CGen4LIRInstructionList* list);
    // A loop opened by IR instruction `index` (loop, do, while, or with `isFor` a for loop) goes on the
    // open loops, with a fresh leave mark when its body breaks after a continue; false without memory.
    bool EnterLoop(unsigned int index, const CShaderInstructionList* instructions, bool isFor = false);
    // Around the opening of the innermost loop, when it has a leave mark: the mark cleared before it,
    // and after it, at the top of every pass, the marked pixels' break.
    RETVAL ClearLeaveMark(const CShaderInstruction& opener, CGen4LIRInstructionList* list);
    RETVAL BreakWhereMarked(const CShaderInstruction& opener, CGen4LIRInstructionList* list);
    // Loop and do open between the two above; the rest as the base lowers them.
    RETVAL DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;
    // The condition of a break into F: `onFlag` false for the plain form; `inverse` where the break acts
    // where F is false.
    RETVAL LoadBreakCondition(const CShaderInstruction& instruction, bool& onFlag, bool& inverse,
                              CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSwitchFlowControlInstruction(const CShaderInstruction& instruction,
                                                         CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeCaseFlowControlInstruction(const CShaderInstruction& instruction,
                                                       CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeDefaultFlowControlInstruction(const CShaderInstruction& instruction,
                                                          CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeEndSwitchFlowControlInstruction(const CShaderInstruction& instruction,
                                                            CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeLoadInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSampleInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                                      CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSampleInstructionSIMD8(const CShaderInstruction& instruction,
                                                   CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSampleinfoInstruction(const CShaderInstruction& instruction,
                                                  CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeSampleposInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeUnaryDiscardInstruction(const CShaderInstruction& instruction,
                                                    CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeBinaryDiscardInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMinMaxInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeLdRawOrStructuredInstruction(const CShaderInstruction& instruction,
                                                         CGen4LIRInstructionList* list);
    // 99-104: typed, raw and structured buffer access and the atomics; 2 in every form.
    virtual RETVAL DecomposeLdUAVTypedInstruction(const CShaderInstruction& instruction,
                                                  CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeStoreRawOrStructuredInstruction(const CShaderInstruction& instruction,
                                                            CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeStoreUAVTypedInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeAtomicInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeImmAtomicInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeImmAtomicAllocOrConsumeInstruction(const CShaderInstruction& instruction,
                                                               CGen4LIRInstructionList* list);
    // 105: a math-box instruction of the decomposer's own platform (the generation 6 form has its own).
    virtual RETVAL CreateMathInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                         unsigned int registersPerOperand, bool predicated,
                                         CGen4CSALUInstruction*& out);
    // 106: 1 without touching `out`: before generation 6 its callers, which null it first, emit no move.
    virtual RETVAL CreateMoveInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                         unsigned int registersPerOperand, CGen4CSALUInstruction*& out);
    // 107: component `component` of IR source `source` into the source operand slot of the same number.
    virtual RETVAL LoadSourceRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                      unsigned int source, unsigned int component, CGen4LIRInstructionList* list);

    // The registers of one operand in each pass (a null pass reads as register 0).
    struct SPassRegisters
    {
        const uint32_t* pass[2];
    };

    // Component `component` of the predicate operand (or of predicate source `source`) into flag slot
    // `slot` (or `source`) of every pass.
    RETVAL LoadPredicateRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                 unsigned int slot, unsigned int component, CGen4LIRInstructionList* list);
    RETVAL LoadPredicateSourceRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                       unsigned int source, unsigned int component, CGen4LIRInstructionList* list);
    // Component `component` of element `element` of indexed temporary array `array`, read from scratch
    // into address temporary `slot`.
    RETVAL LoadIndexedTemporaryIndirectOffset(const SGen4LIRInstructionFlags& flags, unsigned int slot,
                                              unsigned int array, unsigned int element, unsigned int component,
                                              CGen4LIRInstructionList* list);
    // The index value of an indexed operand into address temporary `slot`; 2 when the index register
    // is not a temporary.
    RETVAL LoadIndirectSrcToTempRegister(const SGen4LIRInstructionFlags& flags, unsigned int slot,
                                         const SShaderSourceRegisterToken& index, unsigned int offset,
                                         unsigned int component, CGen4LIRInstructionList* list);
    // Component `from` of destination slot `destination` into component `to` of IR destination
    // `destination`, and the current value of a destination component into its slot.
    RETVAL StoreDestinationRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                    unsigned int destination, unsigned int from, unsigned int to,
                                    CGen4LIRInstructionList* list);
    RETVAL LoadDestinationRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                   unsigned int destination, unsigned int component, CGen4LIRInstructionList* list);

    const CGen4ChannelSerialShaderSymbolTable* GetChannelSerialSymbolTable() const { return m_pCSSymbolTable; }
    unsigned int GetIfDepth() const { return m_IfDepth; }
    unsigned int GetLoopDepth() const { return m_LoopDepth; }

    // One component (0-2) of the cross product, per pass; 2 and nothing emitted for 3 or more.
    RETVAL CrossProduct(const CShaderInstruction& instruction, unsigned int component, CGen4LIRInstructionList* list);
    // The register that carries the pixel mask of pass `p`: the header register in pass 0 (and in the
    // SIMD32-with-control-flow mode), else the second-half header register.
    uint32_t PassHeaderRegister(unsigned int p) const;
    // Sampling (ChannelSerialDecomposerCube.cpp, ...Sampling.cpp). A cube face, as the
    // channel-parallel decomposer keeps it, and its six rows.
    using SCubeMapDerivatives = CGen4ChannelParallelShaderDecomposer::SCubeMapDerivatives;
    // S0.x-z divided by the major magnitude (signed by the modified w when `signFromW`), per pass.
    RETVAL CubeMapTextureCoordinates(const CShaderInstruction& instruction, bool signFromW,
                                     CGen4LIRInstructionList* list);
    // Pass 0: the face into S5.x; S0, S3 and S4 (x-z) divided by |major|.
    RETVAL CubeMapGradientTextureCoordinates(const CShaderInstruction& instruction, bool flag,
                                             CGen4LIRInstructionList* list);
    // Pass 0: the face position into S3.w, S4.w; ds/dx, ds/dy, dt/dx, dt/dy into S2.x-w.
    RETVAL ComputeSecondDerivatives(SCubeMapDerivatives& face, CGen4LIRInstructionList* list);
    // S0.x-z (V, Y, U) into R, G, B, saturated; S0.w saturated on request; 2 for another mode.
    RETVAL ConvertYUVToRGB(bool saturateAlpha, SAMPLER_COLOR_SPACE_CONVERSION_MODE mode,
                           CGen4LIRInstructionList* list);
    // The two above in pass `pass`, the four derivatives into source slot `into`, each step predicated
    // on flag slot 0 when `predicated`.
    RETVAL CubeMapGradientTextureCoordinatesInPass(const CShaderInstruction& instruction, unsigned int pass,
                                                   CGen4LIRInstructionList* list);
    RETVAL ComputeSecondDerivativesInPass(const SCubeMapDerivatives& face, unsigned int pass, unsigned int into,
                                          bool predicated, CGen4LIRInstructionList* list);

protected:
    using CIndexStack = kSTD::CStack<unsigned int, CAllocator>;
    // Which scratch-write count a scratch read carries.
    enum class EScratchCount
    {
        None,
        Temporary,
        Output,
    };

    unsigned int PassCount() const;
    unsigned int RegistersPerOperand() const;
    SPassRegisters SourceSlot(unsigned int slot, unsigned int component) const;
    SPassRegisters DestinationSlot(unsigned int slot, unsigned int component) const;
    SPassRegisters AddressTemporary(unsigned int slot) const;
    // A register map entry [reg][component][pass]; false past the map's count.
    bool MapEntry(const uint32_t* map, unsigned int count, unsigned int reg, unsigned int component,
                  SPassRegisters& out) const;
    // The operand emitters, one instruction per pass.
    RETVAL EmitPassCopy(const SGen4LIRInstructionFlags& flags, const SPassRegisters& to, const SPassRegisters& from,
                        CGen4LIRInstructionList* list);
    RETVAL EmitPassRamp(const SGen4LIRInstructionFlags& flags, const SPassRegisters& to, CGen4LIRInstructionList* list);
    RETVAL EmitPassShift(const SGen4LIRInstructionFlags& flags, const SPassRegisters& to, const SPassRegisters& from,
                         unsigned int shift, CGen4LIRInstructionList* list);
    RETVAL EmitPassMultiplyAdd(const SGen4LIRInstructionFlags& flags, const SPassRegisters& to,
                               const SPassRegisters& index, CGen4LIRInstructionList* list);
    RETVAL EmitPassScratchRead(const SGen4LIRInstructionFlags& flags, const SPassRegisters& to,
                               const SPassRegisters& offsets, unsigned int base, EScratchCount count,
                               CGen4LIRInstructionList* list);
    RETVAL EmitPassScratchWrite(const SGen4LIRInstructionFlags& flags, const SPassRegisters& offsets,
                                const SPassRegisters& data, unsigned int base, bool output,
                                CGen4LIRInstructionList* list);
    RETVAL EmitPassFlagCopy(const SGen4LIRInstructionFlags& flags, const uint32_t* to, const uint32_t* from,
                            CGen4LIRInstructionList* list);
    // The leave mark from register `first` set to `bits` in every pass, and its registers.
    RETVAL SetLeaveMark(const CShaderInstruction& instruction, uint32_t first, uint32_t bits,
                        CGen4LIRInstructionList* list);
    SPassRegisters LeaveMark(uint32_t first, uint32_t (&registers)[2][2]) const;
    // The per-channel scratch offsets of an indexed element: ramp, shift, the index, multiply-add.
    RETVAL LoadIndexedChannelOffsets(const SGen4LIRInstructionFlags& flags, const SPassRegisters& to,
                                     const SShaderSourceRegisterToken& index, int64_t indexOffset,
                                     unsigned int component, CGen4LIRInstructionList* list);
    RETVAL LoadConstantBufferSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                    unsigned int source, unsigned int component, CGen4LIRInstructionList* list);
    RETVAL LoadIndexedInputSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                  unsigned int source, unsigned int component, unsigned int input,
                                  CGen4LIRInstructionList* list);
    // Where component `component` of a temporary or output destination lives: a register map entry,
    // or (scratch) the scratch register offset of the component; false for a register past its map or
    // an array past the arrays.
    struct SDestinationHome
    {
        bool scratch;
        SPassRegisters registers;
        unsigned int base;
    };
    bool FindDestinationHome(const CShaderInstruction& instruction, unsigned int destination,
                             unsigned int component, SDestinationHome& home);
    // The per-channel scratch offsets of a scratch-held destination component into `to`.
    RETVAL LoadDestinationChannelOffsets(const SGen4LIRInstructionFlags& flags,
                                         const CShaderInstruction& instruction, unsigned int destination,
                                         unsigned int component, const SPassRegisters& to,
                                         CGen4LIRInstructionList* list);

    const CGen4ChannelSerialShaderSymbolTable* m_pCSSymbolTable;
    unsigned int m_IfDepth = 0;
    unsigned int m_LoopDepth = 0;
    unsigned int m_SwitchDepth = 0;
    // IFs left open by predicated returns of the function being lowered (PredicatedCallLowering.h).
    unsigned int m_ReturnIfs = 0;
    // IR indices of the open for and while instructions, innermost on top.
    CIndexStack m_ForStack;
    CIndexStack m_WhileStack;
    COpenLoops m_Loops;
    // Whether the do loop being closed met a continue: on render core 8 its condition is then loaded
    // after the continue label, where the pixels that continued wait.
    bool m_EndAfterContinue = false;
};

class CGen4_0ChannelSerialShaderDecomposer : public CGen4ChannelSerialShaderDecomposer
{
public:
    using CGen4ChannelSerialShaderDecomposer::CGen4ChannelSerialShaderDecomposer;
    ~CGen4_0ChannelSerialShaderDecomposer() override {}
    RETVAL Initialize() override;
    // 80-83: the loops tested at their top; the ends only close them.
    RETVAL DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                              CGen4LIRInstructionList* list) override;
    RETVAL DecomposeEndForFlowControlInstruction(const CShaderInstruction& endFor,
                                                 const CShaderInstruction& forInstruction,
                                                 CGen4LIRInstructionList* list) override;
    RETVAL DecomposeWhileFlowControlInstruction(const CShaderInstruction& whileInstruction,
                                                CGen4LIRInstructionList* list) override;
    RETVAL DecomposeEndWhileFlowControlInstruction(const CShaderInstruction& endWhile,
                                                   const CShaderInstruction& whileInstruction,
                                                   CGen4LIRInstructionList* list) override;
    // 92: the float or unsigned size message (byte 18 bit 6: the float one for 149, converted).
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
};

class CGen4_5ChannelSerialShaderDecomposer : public CGen4ChannelSerialShaderDecomposer
{
public:
    using CGen4ChannelSerialShaderDecomposer::CGen4ChannelSerialShaderDecomposer;
    ~CGen4_5ChannelSerialShaderDecomposer() override {}
    RETVAL Initialize() override;
    // 80-83: the loops tested before they open and at their end.
    RETVAL DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                              CGen4LIRInstructionList* list) override;
    RETVAL DecomposeEndForFlowControlInstruction(const CShaderInstruction& endFor,
                                                 const CShaderInstruction& forInstruction,
                                                 CGen4LIRInstructionList* list) override;
    RETVAL DecomposeWhileFlowControlInstruction(const CShaderInstruction& whileInstruction,
                                                CGen4LIRInstructionList* list) override;
    RETVAL DecomposeEndWhileFlowControlInstruction(const CShaderInstruction& endWhile,
                                                   const CShaderInstruction& whileInstruction,
                                                   CGen4LIRInstructionList* list) override;
    // 92: the size message; 148 and 150 convert each written channel into the destination once.
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
};

class CGen5_75ChannelSerialShaderDecomposer : public CGen4_5ChannelSerialShaderDecomposer
{
public:
    using CGen4_5ChannelSerialShaderDecomposer::CGen4_5ChannelSerialShaderDecomposer;
    ~CGen5_75ChannelSerialShaderDecomposer() override {}
    RETVAL Initialize() override;
    // The array index of a 1D array (y) or 2D array (z) in S0 limited to 511; 2 for another type.
    RETVAL ClampArrayIndexWA(CGen4LIRInstructionList* list, SHADER_RESOURCE_TYPE type,
                             const SShaderSourceRegisterToken& coordinate);
    // 89, 91: the generation 6 message layout, every parameter slot defined first, the array clamp,
    // the predicate honoured by both.
    RETVAL DecomposeSampleInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionSIMD8(const CShaderInstruction& instruction,
                                           CGen4LIRInstructionList* list) override;
    // 88, 92: the generation 6 message layout of the texel load and the size query.
    RETVAL DecomposeLoadInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    // 90: eight-pixel gradient messages in the generation 6 layout (two passes of a cube refused).
    RETVAL DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                              CGen4LIRInstructionList* list) override;
};

} // namespace GHAL3D

// The generation 6 form.
#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"
