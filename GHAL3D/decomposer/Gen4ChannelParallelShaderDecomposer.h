// CGen4ChannelParallelShaderDecomposer: the channel decomposer of the vertex and geometry stages. It
// lowers IR into channel-parallel (vec4, SIMD4x2) LIR: Decompose reads one IR instruction and routes
// it by opcode to a handler; the handlers load their operands into the symbol table's pools, append
// LIR and store the result back. The stage decomposer that owns it is its parent, which answers the
// stage's questions (labels, resources, scratch counters, depth maxima). The generation classes add
// their loop, sampling and resource-size forms. Implementation, by concern:
// Gen4ChannelParallelShaderDecomposer.cpp (object, factory, forwards, default handlers),
// ...Dispatch.cpp (Decompose), ...Sources.cpp (source loading, vector immediates),
// ...Destinations.cpp (destination loading and storing, predicates, index values),
// ...SpillFill.cpp (spill and fill), ...Emit.cpp (the instruction builders they share),
// ...Arithmetic.cpp (the arithmetic handlers), ...Math.cpp (the expanded math handlers),
// ...FlowControl.cpp (conditions, conditional flow and the loop forms).
#pragma once

#include "GHAL3D/decomposer/OpenLoops.h"
#include "GHAL3D/decomposer/ChildShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "kstd/Stack.h"

namespace GHAL3D
{

class CGen4CPALUInstruction;
class CGen4CPComparisonInstruction;
class CGen4CommonDataMovementInstruction;
enum GEN4_CPIL_OPCODE : uint32_t;
enum GEN4_COMMONIL_OPCODE : uint32_t;

class CGen4ChannelParallelShaderDecomposer : public CGen4ChildShaderDecomposer
{
public:
    // Render core 3: generation 4.0, 4 and 6: 4.5, 7: 5.75, 8: generation 6; any other: 2, null.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         CGen4ShaderDecomposer* parent, const CGen4ChannelParallelShaderSymbolTable* symbolTable,
                         CGen4ChannelParallelShaderDecomposer*& out);
    static void Delete(CGen4ChannelParallelShaderDecomposer*& object);

    CGen4ChannelParallelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                         CGen4ShaderDecomposer* parent,
                                         const CGen4ChannelParallelShaderSymbolTable* symbolTable);
    ~CGen4ChannelParallelShaderDecomposer() override;

    // Replaced interface slots (the parent's answers come from CGen4ChildShaderDecomposer): no jump-target
    // label stacks before generation 6.
    RETVAL PushOneJIPLabel() override { return RETVAL_FAILURE; }
    RETVAL PopOneJIPLabel() override { return RETVAL_FAILURE; }
    RETVAL PushOneBreakLabel() override { return RETVAL_FAILURE; }
    RETVAL PopOneBreakLabel() override { return RETVAL_FAILURE; }
    // The block scratch write (16) linked after the defining position and the block read (10) linked
    // before the using one, both for the register width's header parts.
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                          CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                          unsigned int firstRegister, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                         CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                         unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                         CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL Initialize() override;
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;

    // Added slots: the lowering handlers (2 until their lowering is built) and the building blocks.
    virtual RETVAL DecomposeUnarySIMDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeUnaryTwoLValueInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeFSINCOSInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeFRNDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeFLERPInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeFSGNInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeCLAMPInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeMOVCNDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeMOVSWZInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeBinarySIMDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeBinaryTwoLValueInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeTernarySIMDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeQuaternarySIMDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeInvTrigSIMDInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeUnaryFTANInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeUnaryVectorInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeBinaryVectorInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeUnaryFlowControlInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeBinaryFlowControlInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                                      CGen4LIRInstructionList*);
    virtual RETVAL DecomposeEndForFlowControlInstruction(const CShaderInstruction& endFor,
                                                         const CShaderInstruction& forInstruction,
                                                         CGen4LIRInstructionList*);
    virtual RETVAL DecomposeWhileFlowControlInstruction(const CShaderInstruction& whileInstruction,
                                                        CGen4LIRInstructionList*);
    virtual RETVAL DecomposeEndWhileFlowControlInstruction(const CShaderInstruction& endWhile,
                                                           const CShaderInstruction& whileInstruction,
                                                           CGen4LIRInstructionList*);
    // A break (any form) that follows a continue in its loop: the leaving vertices continue, marked so
    // that the loop ends them while the vertices that continued go on. The mark is the x component of
    // the loop's leave mark (register `leaveMark`); in a for loop (`forInstruction`) the counter also
    // goes one step back, so that the loop's own step leaves it at its value at the break.
    // Generations 4.0 to 5.75.
    RETVAL DecomposeBreakAfterContinue(const CShaderInstruction& breakInstruction,
                                       const CShaderInstruction* forInstruction, uint32_t leaveMark,
                                       CGen4LIRInstructionList* list);
    // The for loop's counter = counter - step under its mask, stored.
    RETVAL StepCounterBack(const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list);
    // A loop opened by IR instruction `index` (loop, do, while, or with `isFor` a for loop) goes on the
    // open loops, with a fresh leave mark when its body breaks after a continue; false without memory.
    bool EnterLoop(unsigned int index, const CShaderInstructionList* instructions, bool isFor = false);
    // Around the opening of the innermost loop, when it has a leave mark: the mark's x cleared before
    // it, and after it, at the top of every pass, the marked vertices' break.
    RETVAL ClearLeaveMark(CGen4LIRInstructionList* list);
    RETVAL BreakWhereMarked(CGen4LIRInstructionList* list);
    // Loop and do open between the two above; the rest as the base lowers them.
    RETVAL DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;
    // Whether the loop's step and test take the modifiers of the limit and step (the 4.0 form).
    virtual bool LoopStepTakesModifiers() const { return false; }
    virtual RETVAL DecomposeSwitchFlowControlInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeCaseFlowControlInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeDefaultFlowControlInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeEndSwitchFlowControlInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeSampleInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeSampleInstructionGradient(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeSampleInstructionSimd8(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeResinfoInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeSampleinfoInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeSampleposInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeMinMaxInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeMathInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL DecomposeLdRawOrStructuredInstruction(const CShaderInstruction&, CGen4LIRInstructionList*);
    virtual RETVAL CreateIf_FInstruction(SShaderSwizzle, bool, CGen4LIRInstructionList*);
    virtual RETVAL CreateIf_UCMP_I_Instruction(SHADER_COMPARISON, SShaderSwizzle, unsigned int, unsigned int,
                                               CGen4LIRInstructionList*);
    virtual RETVAL CreateElseInstruction(CGen4LIRInstructionList*);
    virtual RETVAL CreateEndifInstruction(CGen4LIRInstructionList*);
    virtual RETVAL CreateLoopInstruction(CGen4LIRInstructionList*);
    virtual RETVAL CreateEndLoopInstruction(CGen4LIRInstructionList*);
    virtual RETVAL CreateLoopBreakInstruction(CGen4LIRInstructionList*);
    virtual RETVAL CreateLoopBreakOnFlagInstruction(CGen4LIRInstructionList*, unsigned int);
    virtual RETVAL CreateLoopBreakOnLabelInstruction(CGen4LIRInstructionList*, unsigned int, bool);
    virtual bool IsILOutermostLoop(unsigned int);
    virtual RETVAL CreateContinueInstruction(CGen4LIRInstructionList*);
    virtual RETVAL CreateMathInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                                         unsigned int destinationSize, bool predicated, CGen4CPALUInstruction*& out);
    virtual RETVAL CreateMoveInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                                         unsigned int destinationSize, CGen4CPALUInstruction*& out);
    virtual RETVAL CreateFMADInstruction(unsigned int executionSize, unsigned int destinationSize, bool predicated,
                                         CGen4CPALUInstruction*& out);
    // Leaves IR source `source` in the operand registers S(source, p).
    virtual RETVAL LoadSourceRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                      unsigned int source, const SShaderWriteMask& mask,
                                      CGen4LIRInstructionList* list);

    // Operand operations of the handlers.
    // The current value of destination `destination` into D(destination, p).
    RETVAL LoadDestinationRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                   unsigned int destination, CGen4LIRInstructionList* list);
    // D(destination, p) back to the destination under `mask`.
    RETVAL StoreDestinationRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                    unsigned int destination, CGen4LIRInstructionList* list, SShaderWriteMask mask);
    RETVAL LoadPredicateRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                 unsigned int flag, CGen4LIRInstructionList* list);
    RETVAL LoadPredicateSourceRegister(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                       unsigned int source, CGen4LIRInstructionList* list);
    // The index value of a temporary (or of an indexed-temporary element) into I(k, 0).
    RETVAL LoadIndirectSrcToTempRegister(const SGen4LIRInstructionFlags& flags, unsigned int k,
                                         const SShaderSourceRegisterToken& index, unsigned int offset,
                                         CGen4LIRInstructionList* list);
    // Element `offset` of indexed-temporary array `array` into I(k, p).
    RETVAL LoadIndexedTemporaryIndirectOffset(const SGen4LIRInstructionFlags& flags, unsigned int k,
                                              unsigned int array, unsigned int offset, CGen4LIRInstructionList* list);
    // The EU's restricted vector-float immediate of four floats; false (packed unchanged) when one
    // does not pack.
    bool MakeRestrictedVec4f(float x, float y, float z, float w, unsigned int& packed) const;

    unsigned int GetIfDepth() const { return m_IfDepth; }
    unsigned int GetLoopDepth() const { return m_LoopDepth; }

protected:
    using CIndexStack = kSTD::CStack<unsigned int, CAllocator>;

    // Operand registers of the table: S(s, p), D(d, p), I(k, p), F(k), H and the register width.
    uint32_t S(unsigned int slot, unsigned int part) const;
    uint32_t D(unsigned int destination, unsigned int part) const;
    uint32_t I(unsigned int k, unsigned int part) const;
    uint32_t F(unsigned int k) const;
    uint32_t H() const;
    unsigned int Width() const;
    // R / u as a shift (scratch units to message units), and 16 / u.
    unsigned int ScratchShift() const;
    unsigned int ConstantShift() const;

    // Builders (Gen4ChannelParallelShaderDecomposerEmit.cpp). Every instruction takes the platform,
    // the execution size and the flag byte, and goes to the list; `out` keeps a borrowed pointer.
    RETVAL NewDataMovement(GEN4_COMMONIL_OPCODE opcode, unsigned int size, const SGen4LIRInstructionFlags& flags,
                           CGen4CommonDataMovementInstruction*& out);
    RETVAL NewALU(GEN4_CPIL_OPCODE opcode, const SGen4LIRInstructionFlags& flags, CGen4CPALUInstruction*& out);
    RETVAL AddToList(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list);
    // Register copy (19) destination <- source, one register.
    RETVAL EmitCopy(const SGen4LIRInstructionFlags& flags, uint32_t destination, uint32_t source,
                    CGen4LIRInstructionList* list);
    // Flag copy (20).
    RETVAL EmitFlagCopy(const SGen4LIRInstructionFlags& flags, uint32_t destination, uint32_t source,
                        CGen4LIRInstructionList* list);
    // Replicate vector (27) with replicated component `component`.
    RETVAL EmitReplicate(const SGen4LIRInstructionFlags& flags, uint32_t destination, uint32_t source,
                         unsigned int component, CGen4LIRInstructionList* list);
    // Immediate move (CP ALU 0, or 1 with `vectorFloat`) under `mask`.
    RETVAL EmitMoveImmediate(const SGen4LIRInstructionFlags& flags, bool vectorFloat, uint32_t destination,
                             uint32_t value, uint32_t mask, CGen4LIRInstructionList* list);
    // Float move (CP ALU 7) with a swizzle and write mask.
    RETVAL EmitFloatMove(const SGen4LIRInstructionFlags& flags, uint32_t destination, uint32_t source,
                         uint32_t swizzle, uint32_t mask, CGen4LIRInstructionList* list);
    // Integer move (CP ALU 6) with the source modifiers and swizzle.
    RETVAL EmitIntegerMove(const SGen4LIRInstructionFlags& flags, uint32_t destination, uint32_t source,
                           uint32_t swizzle, bool negate, bool absolute, CGen4LIRInstructionList* list);
    // Shift left by an immediate (CP ALU 39).
    RETVAL EmitShiftLeft(const SGen4LIRInstructionFlags& flags, uint32_t destination, uint32_t source,
                         uint32_t swizzle, unsigned int shift, CGen4LIRInstructionList* list);
    // Join (30) of the parts into the parts, and split (33) back, at the register width.
    RETVAL EmitJoin(const uint32_t* sources, const uint32_t* destinations, CGen4LIRInstructionList* list);
    RETVAL EmitSplit(const uint32_t* sources, const uint32_t* destinations, CGen4LIRInstructionList* list);
    // Which scratch count a message records.
    enum EScratchCount
    {
        kNoCount,
        kTemporaryCount,
        kOutputCount,
    };
    // A constant or scratch read (2, 3, 4, 8, 9) into the `target` parts: at execution size 8 one read
    // of size 1 into target[0]; otherwise a join of the `staging` parts, the read of size 2 into them
    // and a split of them into `target`. A register-offset read (3, 9) takes `offset` with `swizzle`
    // as source 1; the immediate goes to immediate 0.
    RETVAL EmitMessageRead(const SGen4LIRInstructionFlags& flags, GEN4_COMMONIL_OPCODE opcode, const uint32_t* target,
                           const uint32_t* staging, uint32_t offset, uint32_t swizzle, uint32_t immediate,
                           EScratchCount count, unsigned int constantBuffer, CGen4LIRInstructionList* list);
    // A scratch write (14, 15, 17, 18) of `data` at `slot`, with `offset` where the form takes one.
    RETVAL EmitScratchWrite(const SGen4LIRInstructionFlags& flags, GEN4_COMMONIL_OPCODE opcode, unsigned int size,
                            uint32_t data, uint32_t offset, uint32_t slot, CGen4LIRInstructionList* list);

    // Lowering builders (Gen4ChannelParallelShaderDecomposerArithmetic.cpp). A channel-parallel ALU
    // instruction of `size` destination registers with the IR instruction's flag bit, predicated on
    // F(0) with the IR predicate's swizzle and inverse when `predicated`; a comparison of `opcode`
    // into F(flag) with the flag bit; an init of one register; a join (30) of `count` one-register
    // parts into the same registers and the split (33) back.
    RETVAL NewLoweredALU(GEN4_CPIL_OPCODE opcode, unsigned int size, bool predicated,
                         const CShaderInstruction& instruction, CGen4CPALUInstruction*& out);
    RETVAL NewLoweredCompare(GEN4_CPIL_OPCODE opcode, unsigned int flag, const CShaderInstruction& instruction,
                             CGen4CPComparisonInstruction*& out);
    RETVAL EmitInit(uint32_t reg, CGen4LIRInstructionList* list);
    // The tail of a predicated result: the predicate into F(0) when `loadPredicate`, then a move of
    // `from` into D(0, 0) under `mask`, predicated like the IR instruction.
    RETVAL EmitPredicatedResultMove(const CShaderInstruction& instruction, uint32_t from, uint32_t mask,
                                    bool loadPredicate, CGen4LIRInstructionList* list);
    RETVAL EmitJoinParts(const uint32_t* parts, unsigned int count, CGen4LIRInstructionList* list);
    RETVAL EmitSplitParts(const uint32_t* parts, unsigned int count, CGen4LIRInstructionList* list);
    // Sources 0 to count - 1 under `mask`, the destination preload unless the write is full, and the
    // predicate into F(0) when `predicate` and the instruction is predicated.
    RETVAL LoadFrame(const CShaderInstruction& instruction, unsigned int count, uint32_t mask, bool predicate,
                     CGen4LIRInstructionList* list);
    // Label `label`, and a conditional flow-control instruction on F(0) with `swizzle` and `inverse`
    // (Gen4ChannelParallelShaderDecomposerFlowControl.cpp).
    RETVAL EmitLabel(unsigned int label, CGen4LIRInstructionList* list);
    RETVAL EmitFlowOnFlag(GEN4_COMMONIL_OPCODE opcode, unsigned int target, uint32_t swizzle, bool inverse,
                          CGen4LIRInstructionList* list, bool hasFlag = true);
    // The condition of a one-operand flow form on source 0 into F(0); `swizzle` the flag swizzle the
    // consumer takes. `modifiers`: the compare takes source 0's modifiers (unless the integer-source
    // workaround applied them); `flags` the compare's flag byte, `loadFlags` the source load's (null:
    // the default flags).
    RETVAL LoadFlowCondition(const CShaderInstruction& instruction, bool modifiers, const SGen4LIRInstructionFlags& flags,
                             uint32_t& swizzle, CGen4LIRInstructionList* list,
                             const SGen4LIRInstructionFlags* loadFlags = nullptr);
    // Counter operations of the loop forms: `opcode` (54 or 7) into D(0, 0) under the counter's mask.
    RETVAL EmitCounterCompare(const CShaderInstruction& forInstruction, uint32_t limitSwizzle, bool limitNegate,
                              bool limitAbsolute, const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list);
    // The two sources of a two-operand flow form loaded and compared into F(0).
    RETVAL LoadBinaryFlowCondition(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);

    // The decomposer's working state.
    CIndexStack& ForStack() { return m_ForStack; }
    CIndexStack& WhileStack() { return m_WhileStack; }
    bool EndAfterContinue() const { return m_EndAfterContinue; }

private:
    // Source loading by file (Gen4ChannelParallelShaderDecomposerSources.cpp).
    RETVAL LoadTemporarySource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                               unsigned int source, CGen4LIRInstructionList* list);
    RETVAL LoadInputSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                           unsigned int source, CGen4LIRInstructionList* list);
    RETVAL LoadOutputSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                            unsigned int source, CGen4LIRInstructionList* list);
    RETVAL LoadConstantBufferSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                    unsigned int source, CGen4LIRInstructionList* list);
    RETVAL LoadConstantRegisterSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                                      unsigned int source, CGen4LIRInstructionList* list);
    RETVAL LoadImmediateSource(const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction,
                               unsigned int source, const SShaderWriteMask& mask, CGen4LIRInstructionList* list);
    // The relative register of an operand into `destination`, shifted by `shift`.
    RETVAL LoadShiftedIndex(const SGen4LIRInstructionFlags& flags, const SShaderSourceRegisterToken& index,
                            int64_t indexOffset, uint32_t destination, unsigned int shift,
                            CGen4LIRInstructionList* list);
    unsigned int SpareSlot(const CShaderInstruction& instruction) const;

    const CGen4ChannelParallelShaderSymbolTable* m_pCPSymbolTable;
    unsigned int m_IfDepth = 0;
    unsigned int m_LoopDepth = 0;
    unsigned int m_SwitchDepth = 0;
    // IFs left open by predicated returns of the function being lowered (PredicatedCallLowering.h).
    unsigned int m_ReturnIfs = 0;
    CIndexStack m_ForStack;
    CIndexStack m_WhileStack;
    COpenLoops m_Loops;
    // Whether the loop being closed met a continue: its end test then loads its value under NoCMask, so
    // that the vertices that continued are tested on their own value.
    bool m_EndAfterContinue = false;

public:
    // Sampling (Gen4ChannelParallelShaderDecomposerSampling.cpp, ...Cube.cpp). A cube face: the
    // major, s and t components (0 x, 1 y, 2 z) and their negations.
    struct SCubeMapDerivatives
    {
        uint32_t major;
        uint32_t s;
        uint32_t t;
        bool majorNegate;
        bool sNegate;
        bool tNegate;
    };
    // The six faces, +X, -X, +Y, -Y, +Z, -Z.
    static const SCubeMapDerivatives s_CubeMapFaces[6];
    // S(0, 0) swizzled, x, y, z divided by the major magnitude (signed by w when `projective`).
    RETVAL CubeMapTextureCoordinates(const CShaderInstruction& instruction, bool projective,
                                     CGen4LIRInstructionList* list);
    // The face index into S(5, 0).x, 1/|major| into S(5, 0).z; sources 0, 3, 4 divided by |major|.
    RETVAL CubeMapGradientTextureCoordinates(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    // The face position into S(2, 0).xy, its derivatives into S(6, 0).xy and S(7, 0).xy.
    RETVAL ComputeSecondDerivatives(SCubeMapDerivatives& face, CGen4LIRInstructionList* list);
    // The same with the face position in S(position, 0).xy.
    RETVAL ComputeSecondDerivativesInto(const SCubeMapDerivatives& face, unsigned int position,
                                        CGen4LIRInstructionList* list);
    // The cube gradient's coordinates, then one block per face: compare 44 of the face index with f,
    // if, that face's second derivatives, endif.
    RETVAL CubeMapGradientFaceBlocks(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);

protected:
    // An unpredicated ALU instruction of `size` destination registers with a zero flag byte.
    RETVAL NewSamplingALU(GEN4_CPIL_OPCODE opcode, unsigned int size, CGen4CPALUInstruction*& out);
    // A float comparison into F(0).
    RETVAL NewSamplingCompare(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison,
                              CGen4CPComparisonInstruction*& out);
    // A comparison into F(0) of `reg` (through `swizzle` and the modifiers) with an immediate, appended.
    RETVAL EmitSamplingCompare(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison, uint32_t reg, uint32_t swizzle,
                               uint32_t immediate, CGen4LIRInstructionList* list, bool negate = false,
                               bool absolute = false);
    // D(1, 0) into D(0, 0): a copy when nothing changes the value, else a move with the resource
    // swizzle, saturate, write mask and (`predicate` and predicated) the predicate; then the store.
    RETVAL EmitSampleResult(const CShaderInstruction& instruction, bool predicate, CGen4LIRInstructionList* list);
    // The same with `swizzle` for the resource swizzle.
    RETVAL EmitSampleResult(const CShaderInstruction& instruction, bool predicate, CGen4LIRInstructionList* list,
                            uint32_t swizzle);
    // Resource type and the texel offsets it passes; false outside types 1 to 7.
    bool SampleResource(const CShaderInstruction& instruction, unsigned int& type, int64_t offsets[3]) const;
    // The resource-size queries: `generation` 40, 45, 575 or 60
    // (Gen4ChannelParallelShaderDecomposerResinfo.cpp).
    RETVAL LowerSizeQuery(const CShaderInstruction& instruction, unsigned int generation,
                          CGen4LIRInstructionList* list);
};

class CGen4_0ChannelParallelShaderDecomposer : public CGen4ChannelParallelShaderDecomposer
{
public:
    using CGen4ChannelParallelShaderDecomposer::CGen4ChannelParallelShaderDecomposer;
    RETVAL Initialize() override;
    bool LoopStepTakesModifiers() const override { return true; }
    // The loop forms: tested at the top of every iteration.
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
    // The resource-size queries.
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
};

class CGen4_5ChannelParallelShaderDecomposer : public CGen4ChannelParallelShaderDecomposer
{
public:
    using CGen4ChannelParallelShaderDecomposer::CGen4ChannelParallelShaderDecomposer;
    RETVAL Initialize() override;
    // The loop forms: tested before the loop and at its end.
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
    // The resource-size queries.
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
};

class CGen5_75ChannelParallelShaderDecomposer : public CGen4_5ChannelParallelShaderDecomposer
{
public:
    using CGen4_5ChannelParallelShaderDecomposer::CGen4_5ChannelParallelShaderDecomposer;
    RETVAL Initialize() override;
    // The sampling forms of the numbered message types and the resource-size query
    // (Gen5_75ChannelParallelShaderDecomposerSampling.cpp).
    RETVAL DecomposeSampleInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                              CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionSimd8(const CShaderInstruction& instruction,
                                           CGen4LIRInstructionList* list) override;
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    // The array index of 1D and 2D arrays in S(0, 0) clamped to 511.0 (NaN included); 2 for
    // other types. `coordinates` is not read.
    RETVAL ClampArrayIndexWA(CGen4LIRInstructionList* list, SHADER_RESOURCE_TYPE type,
                             const SShaderSourceRegisterToken& coordinates);
};

} // namespace GHAL3D

// The generation 6 form.
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"
