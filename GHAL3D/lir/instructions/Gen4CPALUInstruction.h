// CGen4CPALUInstruction: the channel-parallel (Align16, SIMD4x2) arithmetic instruction, one vec4
// operation per IR operation of vertex and geometry code, with its source modifiers, destination
// saturation and predication. Generation 4 to 5.75 lowering: simple forms, multiply-add and the full
// integer multiply through the accumulator, and math-box messages (Gen4CPALUConversion*.cpp). Render
// core 8 gets CGen6CPALUInstruction, which replaces the math, rounding, multiply-add and min/max forms.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4EUInstructionEncoder_Align16;

class CGen4CPALUInstruction : public CGen4LIRInstruction
{
public:
    // The family tag of every record of the class (FamilyCast).
    static constexpr GEN4_LIR_INSTRUCTION_TYPE kFamily = GEN4_LIR_CP_ALU;
    static constexpr unsigned int kMaxModifiedSources = 4;
    static constexpr unsigned int kMaxSaturatedDestinations = 3;

    // Render cores 3 to 7: this class, 8: the generation 6 class, else 8 and null; an opcode without a
    // layout: 2 and null. `size` is the register count of destination 0 where the layout takes it.
    static RETVAL Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                         bool predicated, CGen4CPALUInstruction*& out);
    static void Delete(CGen4CPALUInstruction*& instruction);

    bool IsNonSatMovInstruction() const override;
    bool IsMoveImmediateInstruction() const override
    {
        return m_Opcode == GEN4_CPIL_MOV_I || m_Opcode == GEN4_CPIL_VFMOV_I;
    }
    void SetSourceNegate(unsigned int source, bool on) override;
    bool GetSourceNegate(unsigned int source) const override;
    void SetSourceAbsolute(unsigned int source, bool on) override;
    bool GetSourceAbsolute(unsigned int source) const override;
    bool GetSourceOperandType(unsigned int source, G4HDL::EU_REGISTER_TYPE& type) const override;
    bool IsPredicateInstruction() const override { return m_Predicated; }
    bool ExtendSourceLiveRanges() const override;
    bool SupportsWriteMasks() const override { return true; }
    bool IsSIMD() const override;
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // 2 and no key when the operands exceed the key's room.
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    bool GetDestinationSaturate(unsigned int destination) const override;
    bool GetPredicateInverse() const override { return m_PredicateInverse; }
    // Constant folding and propagation (Gen4CPALUFolding.cpp): records immediate moves in the map,
    // replaces an instruction whose operands are all known by an immediate move, and simplifies or
    // takes as an immediate a known operand of the binary and ternary forms.
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* map) override;

    using CGen4LIRInstruction::Initialize;
    // Lays out the operands of the opcode's group; 2 for an opcode without a layout here.
    virtual RETVAL Initialize(unsigned int size);
    // The multiply-add immediate forms built by folding; the generation 6 class builds none.
    virtual RETVAL insertTernaryImm(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int b,
                                    uint32_t immediate0, uint32_t immediate1, bool twoImmediates,
                                    GEN4_CPIL_OPCODE opcode) const;
    // Math-box messages (generation 4 to 5.75 form).
    virtual RETVAL ConvertMathboxUnaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function,
                                                  CGen4CodeGeneratorContext& context) const;
    virtual RETVAL ConvertMathboxBinaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_REGISTER_TYPE type,
                                                   CGen4CodeGeneratorContext& context) const;
    // Whether the lowering needs working registers to realign a result (never in this class).
    virtual bool isSubregAlignmentRequired(bool) const { return false; }
    // The math steps of the inverse trigonometry (Gen4CPALUInverseTrig.cpp): square root then
    // reciprocal of t6 under the flag; reciprocal of t7 under the flag; reciprocal of t6.
    virtual RETVAL Convert_FACOS_math(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_FATAN_math(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_FATAN_math2(CGen4CodeGeneratorContext& context) const;
    // The inline arc cosine (21 instructions) and arc tangent (28) sequences, one more with saturate.
    RETVAL Convert_FACOS(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FATAN(CGen4CodeGeneratorContext& context) const;

    GEN4_CPIL_OPCODE GetOpcode() const { return m_Opcode; }
    uint32_t GetOperandClass() const { return m_OperandClass; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }
    void SetDestinationSaturate(unsigned int destination, bool on);
    void SetPredicateInverse(bool inverse) { m_PredicateInverse = inverse; }

protected:
    CGen4CPALUInstruction(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize, bool predicated);

    RETVAL Convert_MOV_I(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertConversionInstruction(G4HDL::EU_REGISTER_TYPE destinationType, G4HDL::EU_REGISTER_TYPE sourceType,
                                        CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertSimpleUnaryInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                         CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertSimpleBinaryInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                          CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertSimpleBinaryInstructionImm(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                             CGen4CodeGeneratorContext& context, bool vectorFloatImmediate) const;
    RETVAL Convert_SEL(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SEL_I(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_RND(G4HDL::EU_OPCODE op, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_MAD(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_MAD_RI(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_MAD_IR(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_MAD_II(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_INTMUL(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_UMUL_32BITRESULT(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                    CGen4CodeGeneratorContext& context) const;

    // Folding steps (Gen4CPALUFolding.cpp); lane arrays hold one 32-bit pattern per channel x..w.
    RETVAL ConstantFoldingMOV_I(CGen4RegImmedMap* map) const;
    RETVAL ConstantFoldingVFMOV_I(CGen4RegImmedMap* map) const;
    RETVAL ConstantFoldingUnarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map) const;
    RETVAL ConstantFoldingBinarySIMD(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                                     CGen4RegImmedMap* map);
    RETVAL ConstantFoldingTernarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map) const;
    RETVAL ConstantFoldingQuaternarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map) const;
    RETVAL ConstantPropagationBinarySIMD(CGen4LIRInstruction*& replacement, unsigned int reg, unsigned int constant,
                                         const unsigned int values[4], CGen4SSAMappingTable* ssa);
    RETVAL ConstantPropagationTernarySIMDRRI(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int b,
                                             unsigned int c, const unsigned int cValues[4]) const;
    RETVAL ConstantPropagationTernarySIMDRIR(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int c,
                                             unsigned int b, const unsigned int bValues[4]) const;
    RETVAL ConstantPropagationTernarySIMDIIR(CGen4LIRInstruction*& replacement, unsigned int c, unsigned int a,
                                             const unsigned int aValues[4], unsigned int b,
                                             const unsigned int bValues[4]) const;
    RETVAL ConstantPropagationTernarySIMDRII(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int b,
                                             const unsigned int bValues[4], unsigned int c,
                                             const unsigned int cValues[4]) const;
    RETVAL insertMovI(CGen4LIRInstruction*& replacement, uint32_t value, unsigned int destination) const;
    RETVAL insertVFMovI(CGen4LIRInstruction*& replacement, uint32_t packed, unsigned int destination) const;
    // The move of one immediate (MOV_I or VFMOV_I) into destination `destination` that both build.
    RETVAL InsertImmediateMove(GEN4_CPIL_OPCODE opcode, CGen4LIRInstruction*& replacement, uint32_t value,
                               unsigned int destination) const;
    RETVAL insertRegMov(CGen4LIRInstruction*& replacement, unsigned int source, bool negate,
                        unsigned int destination) const;
    RETVAL insertAluInst(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int b, uint32_t immediate,
                         bool useImmediate, bool invertNegate, GEN4_CPIL_OPCODE opcode,
                         unsigned int destination) const;
    // A new instruction of this family on this platform with this one's predication, flags and the
    // added sources of destinations `destination` on (helper of the insert routines).
    RETVAL CreateReplacement(GEN4_CPIL_OPCODE opcode, unsigned int size, unsigned int destination,
                             CGen4CPALUInstruction*& out) const;
    void CopyAddedSources(CGen4LIRInstruction& to, unsigned int destination) const;
    void CopySource(CGen4CPALUInstruction& to, unsigned int toSource, unsigned int source, bool negate) const;
    void CopyDestination(CGen4CPALUInstruction& to, unsigned int toDest, unsigned int destination,
                         unsigned int registers) const;
    // Operand count: the register sources that are not added for unwritten destinations.
    unsigned int OperandCount() const { return m_RegSourceCount - m_AddedSourceCount; }

private:
    friend class CCPALUEmitter;

    GEN4_CPIL_OPCODE m_Opcode;
    bool m_Predicated;
    bool m_PredicateInverse = false;
    bool m_SourceNegate[kMaxModifiedSources] = {};
    bool m_SourceAbsolute[kMaxModifiedSources] = {};
    bool m_DestinationSaturate[kMaxSaturatedDestinations] = {};
    PLATFORM_STR m_Platform;
    uint32_t m_OperandClass;
};

// The render core 8 form: native math (Align1), three-source mad and lrp, sel for minimum and
// maximum, flagless rounding; everything else as the generation 4 class.
class CGen6CPALUInstruction final : public CGen4CPALUInstruction
{
public:
    CGen6CPALUInstruction(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize, bool predicated)
        : CGen4CPALUInstruction(platform, opcode, executionSize, predicated)
    {
    }

    bool IsWriteMaskReducible() const override { return SupportsWriteMasks(); }
    bool IsSIMD() const override;
    bool IsDestinationRegIntermediate(unsigned int destination) const override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    bool IsGen6MathInst() const override;
    bool SupportsReplicateSource() const override;
    using CGen4CPALUInstruction::Initialize;
    // The layouts of the opcodes only this generation has (inverse trigonometry, flagless rounding,
    // minimum and maximum, interpolation); the others as generation 4 (Gen6CPALUInstruction.cpp).
    RETVAL Initialize(unsigned int size) override;
    // Native math (Gen6CPALUConversion.cpp): Align1, so a partial write mask or a predicate is kept
    // through the accumulator and upper-half sources at execution size 4 are first realigned.
    RETVAL ConvertMathboxUnaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function,
                                          CGen4CodeGeneratorContext& context) const override;
    RETVAL ConvertMathboxBinaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_REGISTER_TYPE type,
                                           CGen4CodeGeneratorContext& context) const override;
    // Execution size 4 results in the upper half of a register need aligned working registers.
    bool isSubregAlignmentRequired(bool upperHalf) const override { return upperHalf && m_ExecutionSize == 4; }

    RETVAL ConvertMathboxInstruction(G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_REGISTER_TYPE type,
                                     bool twoSources, CGen4CodeGeneratorContext& context) const;
    // Three-source mad (a * b + c) and lrp; `op` is the EU opcode.
    RETVAL ConvertSimpleTernaryInstruction(G4HDL::EU_OPCODE op, CGen4CodeGeneratorContext& context) const;
    // sel with ge (maximum) or l (minimum); `op` the pseudo-opcode 19 (max) or 18 (min), else 2.
    RETVAL ConvertMinMaxInstruction(uint32_t op, G4HDL::EU_REGISTER_TYPE type,
                                    CGen4CodeGeneratorContext& context) const;
    // Accumulator parking of a destination (physical register and sub-register) and the aligned copy
    // of an upper-half source (all Align16 UD moves of the execution size).
    RETVAL StoreRegisterIntoAcc(uint32_t reg, uint32_t subRegister, uint32_t accumulator, uint32_t maskControl,
                                CGen4CodeGeneratorContext& context) const;
    RETVAL RestoreRegisterFromAcc(uint32_t reg, uint32_t subRegister, uint32_t accumulator, uint32_t mask,
                                  uint32_t maskControl, CGen4CodeGeneratorContext& context) const;
    RETVAL RestoreRegisterFromAccWithPredicate(uint32_t reg, uint32_t subRegister, uint32_t accumulator,
                                               uint32_t flag, uint32_t swizzle, bool invert, uint32_t maskControl,
                                               CGen4CodeGeneratorContext& context) const;
    RETVAL AlignGSSourceRegister(uint32_t reg, uint32_t subRegister, uint32_t target,
                                 CGen4CodeGeneratorContext& context) const;

    // The inverse-trigonometry math steps as native Align1 math instructions.
    RETVAL Convert_FACOS_math(CGen4CodeGeneratorContext& context) const override;
    RETVAL Convert_FATAN_math(CGen4CodeGeneratorContext& context) const override;
    RETVAL Convert_FATAN_math2(CGen4CodeGeneratorContext& context) const override;

    // Folding builds no multiply-add immediate forms here: the native mad takes no immediate.
    RETVAL insertTernaryImm(CGen4LIRInstruction*& replacement, unsigned int, unsigned int, uint32_t, uint32_t, bool,
                            GEN4_CPIL_OPCODE) const override
    {
        replacement = nullptr;
        return RETVAL_SUCCESS;
    }
};

} // namespace GHAL3D
