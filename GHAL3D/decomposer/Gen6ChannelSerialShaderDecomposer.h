// CGen6_0ChannelSerialShaderDecomposer: the channel-serial decomposer of render core 8. Its flow
// control is instruction-pointer based (JIP and UIP label ids from the stage decomposer, label
// instructions where they stand, switch lowered here), on the registers of dispatch half 0 and flag 0
// of half 0; the pixel discards compare and kill per dispatch half. Math is native MATH per channel
// and dispatch half; sampling, resource queries and buffer loads use the render core 8 messages.
// Implementation: Gen6ChannelSerialDecomposerFlowControl.cpp, ...Math.cpp, ...InverseTrig.cpp,
// ...Sampling.cpp, ...Queries.cpp.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/decomposer/Gen6ChannelFlowSlots.h"

namespace GHAL3D
{

class CGen6_0ChannelSerialShaderDecomposer : public TGen6ChannelFlowSlots<CGen5_75ChannelSerialShaderDecomposer>
{
public:
    CGen6_0ChannelSerialShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                         CGen4ShaderDecomposer* parent,
                                         const CGen4ChannelSerialShaderSymbolTable* symbolTable);
    ~CGen6_0ChannelSerialShaderDecomposer() override;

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
    RETVAL DecomposeUnaryDiscardInstruction(const CShaderInstruction& instruction,
                                            CGen4LIRInstructionList* list) override;
    RETVAL DecomposeBinaryDiscardInstruction(const CShaderInstruction& instruction,
                                             CGen4LIRInstructionList* list) override;
    // An unpredicated channel-serial ALU instruction of the opcode.
    RETVAL CreateMoveInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int registersPerOperand,
                                 CGen4CSALUInstruction*& out) override;

    // New slots.
    // IF on flag register 0 of dispatch half `half`, and its ENDIF.
    virtual RETVAL CreateIf_FInstruction(unsigned int half, bool inverse, CGen4LIRInstructionList* list);
    virtual RETVAL CreateEndifInstruction(CGen4LIRInstructionList* list);

private:
    // The n registers of a group in dispatch half `half` (zeros for a group the table lacks).
    const uint32_t* Group(const SPassRegisters& group, unsigned int half) const;
    uint32_t Flag(unsigned int k, unsigned int half) const;
    // Register source `source` of a channel-serial instruction from a group of half `half`.
    static void SetGroupSource(CGen4LIRInstruction& i, unsigned int source, const uint32_t* regs);
    static void SetGroupDest(CGen4LIRInstruction& i, unsigned int destination, const uint32_t* regs);
    // A one-register-operand flow instruction comparing `regs` against `value`, its label in imm 1.
    RETVAL AppendCompareFlow(GEN4_COMMONIL_OPCODE opcode, const uint32_t* regs, bool negate, bool absolute,
                             SHADER_COMPARISON comparison, uint32_t value, unsigned int label,
                             CGen4LIRInstructionList* list);
    // A move of `value` into the registers.
    RETVAL AppendMoveImmediate(const uint32_t* regs, uint32_t value, CGen4LIRInstructionList* list);
    // The compare of the discards, into flag 0 of half `half`, and the predicated kill.
    RETVAL AppendDiscardCompare(GEN4_CSIL_OPCODE opcode, const CShaderInstruction& instruction, unsigned int half,
                                bool unary, bool withMask, CGen4LIRInstructionList* list);
    RETVAL AppendPredicatedKill(const CShaderInstruction& instruction, unsigned int half,
                                CGen4LIRInstructionList* list);

    // A break (else continue) of the innermost loop where flag 0 of half 0 is set (clear with `inverse`).
    RETVAL LoopExitOnFlag(bool isBreak, bool inverse, CGen4LIRInstructionList* list);

protected:
    // The next atomic id of the sampler instructions of one IR instruction.
    unsigned int m_AtomicIdCounter = 1;

public:
    // Math (Gen6ChannelSerialDecomposerMath.cpp): native MATH per channel and dispatch half, rounding,
    // LRP, minimum and maximum; the inverse trigonometric expansions
    // (Gen6ChannelSerialDecomposerInverseTrig.cpp).
    RETVAL DecomposeMathInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeInverseSinCosInstruction(const CShaderInstruction& instruction,
                                             CGen4LIRInstructionList* list) override;
    RETVAL DecomposeInverseTanInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeFRNDInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeFLERPInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeMinMaxInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL CreateMathInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                                 bool predicated, CGen4CSALUInstruction*& out) override;
    virtual RETVAL DecomposeMathFSINCOSInstruction(const CShaderInstruction& instruction,
                                                   CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathUnarySIMDInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathUnaryFTANInstruction(const CShaderInstruction& instruction,
                                                     CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathBinarySIMDInstruction(const CShaderInstruction& instruction,
                                                      CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathBinaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                           CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeMathUnaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                          CGen4LIRInstructionList* list);

private:
    // The IF of the small-argument cosine: `regs` below 2^-12, in dispatch half `half`, its JIP label
    // pushed.
    RETVAL AppendSmallArgumentIf(const uint32_t* regs, unsigned int half, CGen4LIRInstructionList* list);

public:
    // Sampling (Gen6ChannelSerialDecomposerSampling.cpp). Indexed resources and samplers are refused
    // (2): the messages have no operands for run-time indices.
    RETVAL DecomposeLoadInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionSIMD8(const CShaderInstruction& instruction,
                                           CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                              CGen4LIRInstructionList* list) override;
    // The array index of a 1D array (y), 2D array (z) or cube array (w) in S0 limited to 511 (84 for a
    // cube array) as the message sees it; 2 for another type.
    RETVAL ClampArrayIndexWA(CGen4LIRInstructionList* list, SHADER_RESOURCE_TYPE type,
                             const SShaderSourceRegisterToken& coordinate);
    // One cube face's position into S3.w, S4.w and ds/dx, ds/dy, dt/dx, dt/dy into S6.x-w, in the
    // dispatch half being lowered (predicated on its flag 0 in a kernel of two halves).
    RETVAL ComputeSecondDerivatives(SCubeMapDerivatives& face, CGen4LIRInstructionList* list);

    // Resource queries and buffer loads (Gen6ChannelSerialDecomposerQueries.cpp).
    unsigned int GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const override;
    RETVAL DecomposeResinfoInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleinfoInstruction(const CShaderInstruction& instruction,
                                          CGen4LIRInstructionList* list) override;
    RETVAL DecomposeSampleposInstruction(const CShaderInstruction& instruction,
                                         CGen4LIRInstructionList* list) override;
    RETVAL DecomposeLdRawOrStructuredInstruction(const CShaderInstruction& instruction,
                                                 CGen4LIRInstructionList* list) override;

private:
    // The IF (39 or 40) of the multisample workaround and of the sample-position tables: `regs`
    // against `value` under `comparison`, after a pushed JIP label that it names, with quarter control
    // `quarter`.
    RETVAL AppendImmediateIf(const uint32_t* regs, GEN4_COMMONIL_OPCODE opcode, SHADER_COMPARISON comparison,
                             uint32_t value, unsigned int quarter, CGen4LIRInstructionList* list);
    // The half that ComputeSecondDerivatives builds, and whether its steps are predicated.
    unsigned int m_FacePass = 0;
    bool m_FacePredicated = false;
};


} // namespace GHAL3D
