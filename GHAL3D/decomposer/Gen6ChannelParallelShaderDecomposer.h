// CGen6_0ChannelParallelShaderDecomposer: the channel-parallel decomposer of render core 8. Its flow
// control is instruction-pointer based: the flow-control instructions name JIP and UIP label ids that
// its stage decomposer hands out, label instructions mark the places they stand for, and switch,
// case, default and end of switch are lowered here. Math is native MATH and sampling uses the render
// core 8 messages, and so do the resource queries; buffers are read by the data port. Implementation:
// Gen6ChannelParallelShaderDecomposerFlowControl.cpp, ...Math.cpp, ...Sampling.cpp, ...Resources.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6ChannelFlowSlots.h"

namespace GHAL3D
{

class CGen6_0ChannelParallelShaderDecomposer : public TGen6ChannelFlowSlots<CGen5_75ChannelParallelShaderDecomposer>
{
public:
    CGen6_0ChannelParallelShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                           CGen4ShaderDecomposer* parent,
                                           const CGen4ChannelParallelShaderSymbolTable* symbolTable);
    ~CGen6_0ChannelParallelShaderDecomposer() override;

    RETVAL DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;
    RETVAL Initialize() override;

    RETVAL DecomposeUnaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                CGen4LIRInstructionList* list) override;
    RETVAL DecomposeBinaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;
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
    RETVAL DecomposeSwitchFlowControlInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;
    RETVAL DecomposeCaseFlowControlInstruction(const CShaderInstruction& instruction,
                                               CGen4LIRInstructionList* list) override;
    RETVAL DecomposeDefaultFlowControlInstruction(const CShaderInstruction& instruction,
                                                  CGen4LIRInstructionList* list) override;
    RETVAL DecomposeEndSwitchFlowControlInstruction(const CShaderInstruction& instruction,
                                                    CGen4LIRInstructionList* list) override;

    // The flow-control builders that stage decomposers and other handlers open and close blocks with.
    RETVAL CreateIf_FInstruction(SShaderSwizzle swizzle, bool inverse, CGen4LIRInstructionList* list) override;
    RETVAL CreateIf_UCMP_I_Instruction(SHADER_COMPARISON comparison, SShaderSwizzle swizzle, unsigned int reg,
                                       unsigned int immediate, CGen4LIRInstructionList* list) override;
    RETVAL CreateElseInstruction(CGen4LIRInstructionList* list) override;
    RETVAL CreateEndifInstruction(CGen4LIRInstructionList* list) override;
    RETVAL CreateLoopInstruction(CGen4LIRInstructionList* list) override;
    RETVAL CreateEndLoopInstruction(CGen4LIRInstructionList* list) override;
    RETVAL CreateLoopBreakInstruction(CGen4LIRInstructionList* list) override;
    RETVAL CreateLoopBreakOnFlagInstruction(CGen4LIRInstructionList* list, unsigned int flag) override;
    RETVAL CreateLoopBreakOnLabelInstruction(CGen4LIRInstructionList* list, unsigned int label,
                                             bool useBreakLabel) override;
    bool IsILOutermostLoop(unsigned int label) override;
    RETVAL CreateContinueInstruction(CGen4LIRInstructionList* list) override;

    // New slots.

private:
    // An unpredicated ALU instruction of the register width, its sources and destination parts from
    // `source` and `destination` (a part's registers from S or D, or one register for every part).
    RETVAL NewWideALU(GEN4_CPIL_OPCODE opcode, CGen4CPALUInstruction*& out);
    // A one-register flow instruction comparing `reg` (with `swizzle` and modifiers) against `value`.
    RETVAL AppendCompareFlow(GEN4_COMMONIL_OPCODE opcode, uint32_t reg, uint32_t swizzle, bool negate,
                             bool absolute, SHADER_COMPARISON comparison, uint32_t value, unsigned int label,
                             CGen4LIRInstructionList* list);

public:
    // Math (Gen6ChannelParallelShaderDecomposerMath.cpp): native MATH, rounding, LRP, minimum and
    // maximum. The factories of the inherited handlers: the math opcode as given, a real unpredicated
    // move of the opcode, and one multiply-add (CPIL 78).
    RETVAL DecomposeFRNDInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeFLERPInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeMinMaxInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeMathInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL CreateMathInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize, unsigned int destinationSize,
                                 bool predicated, CGen4CPALUInstruction*& out) override;
    RETVAL CreateMoveInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize, unsigned int destinationSize,
                                 CGen4CPALUInstruction*& out) override;
    RETVAL CreateFMADInstruction(unsigned int executionSize, unsigned int destinationSize, bool predicated,
                                 CGen4CPALUInstruction*& out) override;
    virtual RETVAL DecomposeMathUnarySIMDInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathUnaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                          CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathFSINCOSInstruction(const CShaderInstruction& instruction,
                                                   CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathBinarySIMDInstruction(const CShaderInstruction& instruction,
                                                      CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathBinaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                           CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathUnaryFTANInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathInvTrigSIMDInstruction(const CShaderInstruction& instruction,
                                                       CGen4LIRInstructionList* list);

private:
    // A break (else continue) of the innermost loop where flag register 0, read through `swizzle`,
    // is set (clear with `inverse`).
    RETVAL LoopExitOnFlag(bool isBreak, uint32_t swizzle, bool inverse, CGen4LIRInstructionList* list);
    // The registers of a value at the register width.
    struct SGroup
    {
        uint32_t parts[2] = {0, 0};
    };
    SGroup SourceGroup(unsigned int slot) const;
    SGroup ResultGroup(unsigned int destination) const;
    // An ALU instruction of `size` registers, with the IR flag bit when `flagBit` and the IR predicate
    // on F(0) when `predicated`.
    RETVAL NewMathStep(GEN4_CPIL_OPCODE opcode, unsigned int size, bool predicated, bool flagBit,
                       const CShaderInstruction& instruction, CGen4CPALUInstruction*& out);
    // The move of a source that is not plain onto itself with its swizzle and modifiers (an integer
    // move with `integer`, where a loader that applied the modifiers leaves only the swizzle).
    RETVAL PrepareMathSource(const CShaderInstruction& instruction, unsigned int source, bool integer,
                             CGen4LIRInstructionList* list);
    // The move of source 0 onto itself with its x selector in every component and its modifiers,
    // unless it already stands so.
    RETVAL PrepareScalarSource(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    // At width 2: the join of the parts (after an init of part 1 with `init`), and the split back.
    RETVAL JoinGroup(const uint32_t* parts, bool init, CGen4LIRInstructionList* list);
    RETVAL SplitGroup(const uint32_t* parts, CGen4LIRInstructionList* list);
    // Sources 0 to `sources` - 1, destination 0 unless the write is complete, and the predicate.
    RETVAL LoadMathFrame(const CShaderInstruction& instruction, unsigned int sources, CGen4LIRInstructionList* list);
public:
    // Sampling (Gen6ChannelParallelShaderDecomposerSampling.cpp). Indexed resources and samplers, and
    // indices the message cannot carry (sampler above 15, resource above 255), are refused (2).
    RETVAL DecomposeSampleInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                              CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionSimd8(const CShaderInstruction& instruction,
                                           CGen4LIRInstructionList* list) override;
    // One cube face: its position into S8.xy, its derivatives into S6.xy and S7.xy.
    RETVAL ComputeSecondDerivatives(SCubeMapDerivatives& face, CGen4LIRInstructionList* list);
    // The array index (y of a 1D array, z of a 2D array, w of a cube array) of the unswizzled S0
    // limited to 511 (84 for a cube array) as the message's address modifiers see it; 2 for another type.
    RETVAL ClampArrayIndexWA(CGen4LIRInstructionList* list, SHADER_RESOURCE_TYPE type,
                             const SShaderSourceRegisterToken& coordinate);

    // Resource queries and buffer loads (Gen6ChannelParallelShaderDecomposerResources.cpp). Indexed
    // resources and buffers, and indices the messages cannot carry (above 255), are refused (2).
    // The stage decomposer's structure stride of a buffer (0 without one).
    unsigned int GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const override;
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleinfoInstruction(const CShaderInstruction& instruction,
                                          CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleposInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeLdRawOrStructuredInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;

private:
    // The sampleinfo message on IR source 0's resource into R1, bracketed at the register width.
    RETVAL EmitSampleinfoMessage(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
};

} // namespace GHAL3D
