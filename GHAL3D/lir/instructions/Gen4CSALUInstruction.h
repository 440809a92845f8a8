// CGen4CSALUInstruction: the channel-serial (Align1) arithmetic instruction, one scalar operation for
// every pixel of the dispatch (SIMD8: one GRF per operand, SIMD16: two). Creation and layouts here,
// the Align1 lowering of the simple forms in Gen4CSALUConversion.cpp over CSALUEmission.h. Render
// core 8 gets CGen6CSALUInstruction, which adds the generation 6 opcodes (min, max, lrp).
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{
class CGen4LIRInstructionList;
}

namespace GHAL3D
{

class CGen4CSALUInstruction : public CGen4LIRInstruction
{
public:
    // The family tag of every record of the class (FamilyCast).
    static constexpr GEN4_LIR_INSTRUCTION_TYPE kFamily = GEN4_LIR_CS_ALU;
    static constexpr unsigned int kMaxModifiedSources = 8;
    static constexpr unsigned int kMaxSaturatedDestinations = 3;

    // Render cores 3 to 7: this class, 8: the generation 6 class, else 8 and null; an opcode without
    // a layout: 2 and null. `size` is the operand size in registers (1 SIMD8, 2 SIMD16).
    static RETVAL Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                         bool predicated, CGen4CSALUInstruction*& out);
    static void Delete(CGen4CSALUInstruction*& instruction);

    bool IsNonSatMovInstruction() const override;
    bool IsSimdReducible() const override { return !m_Predicated; }
    bool IsSimdReducedSourceAcceptable() const override { return !m_Predicated; }
    bool IsMoveImmediateInstruction() const override { return m_Opcode == GEN4_CSIL_MOV_I; }
    // The gradients and plane interpolations read their sources across channels: they stay live
    // over the instruction.
    bool ExtendSourceLiveRanges() const override;
    void SetSourceNegate(unsigned int source, bool on) override;
    bool GetSourceNegate(unsigned int source) const override;
    void SetSourceAbsolute(unsigned int source, bool on) override;
    bool GetSourceAbsolute(unsigned int source) const override;
    bool GetSourceOperandType(unsigned int source, G4HDL::EU_REGISTER_TYPE& type) const override;
    bool IsPredicateInstruction() const override { return m_Predicated; }
    bool GetPredicateInverse() const override { return m_PredicateInverse; }
    bool GetDestinationSaturate(unsigned int destination) const override;
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

    // Constant folding (Gen4CSALUFolding.cpp): records a move of an immediate in the map, or computes,
    // simplifies in place (constant sources become immediates) or hands back a cheaper replacement
    // with one reference. Predicated instructions and those with added sources never fold.
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* map) override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    RETVAL UpdateHashKeyRawSource(SGen4LIRValueNumberingHashKey* key, unsigned int slot,
                                  unsigned int value) const override;
    // The SIMD8 form of a SIMD16 instruction of one destination over replicated sources, appended to
    // the list (which holds its reference); null when it has none.
    virtual CGen4LIRInstruction* ReduceInstructionToSimd8(CGen4LIRInstructionList* list);

    using CGen4LIRInstruction::Initialize;
    // Lays out the operands of the opcode with operand size `size`; 2 for an opcode without a layout.
    virtual RETVAL Initialize(unsigned int size);

    GEN4_CSIL_OPCODE GetOpcode() const { return m_Opcode; }
    uint32_t GetArityClass() const { return m_ArityClass; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }
    void SetPredicateInverse(bool inverse) { m_PredicateInverse = inverse; }
    void SetDestinationSaturate(unsigned int destination, bool on);

    // Whether the opcode is sent to the math box before generation 6.
    static bool IsMathboxOpcode(uint32_t opcode);

protected:
    CGen4CSALUInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize, bool predicated);

    // The layout of the generation 4 opcodes, or of `layoutOpcode` when a derived class maps its own
    // opcode onto one of them.
    // `flagSource` false: no flag source for the predicate (the generation 6 minimum and maximum).
    RETVAL InitializeLayout(unsigned int size, uint32_t layoutOpcode, bool flagSource = true);

    RETVAL ConvertSimpleUnaryInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                         CGen4CodeGeneratorContext& context) const;
    // `conditionalModifier` (0: none) makes a select a minimum or maximum.
    RETVAL ConvertSimpleBinaryInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                          CGen4CodeGeneratorContext& context,
                                          uint32_t conditionalModifier = 0) const;
    RETVAL ConvertConversionInstruction(G4HDL::EU_REGISTER_TYPE destinationType, G4HDL::EU_REGISTER_TYPE sourceType,
                                        CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SEL(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_MOV_I(CGen4CodeGeneratorContext& context) const;
    // Multiply-add of sources 0 and 1 plus source 2 through the accumulator (mach for D and UD).
    RETVAL Convert_MAD(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    // Multiply-add with a 16-bit first factor (the low word of each channel of source 0).
    RETVAL Convert_MAD_32(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    // Plane interpolation of the coefficients at element `offset` of source 0 over the barycentric
    // parameters of source 1 (two registers per eight pixels).
    RETVAL Convert_FBARYCENTRICINTERPOLATE(unsigned int offset, CGen4CodeGeneratorContext& context) const;
    // The 64-bit product: destination 0 the high half, destination 1 the low half.
    RETVAL Convert_INTMUL(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    // Rounding that also writes the round-increment bits into the flag destination.
    RETVAL ConvertFRNDInstruction(CGen4CodeGeneratorContext& context) const;
    // Dot product of n source pairs.
    RETVAL Convert_FDPx(unsigned int n, CGen4CodeGeneratorContext& context) const;
    // Math-box messages, one SIMD8 message per half (generations 4 to 5.75).
    virtual RETVAL ConvertMathboxUnaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function,
                                                  CGen4CodeGeneratorContext& context) const;
    virtual RETVAL ConvertMathboxBinaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_REGISTER_TYPE type,
                                                   CGen4CodeGeneratorContext& context) const;
    // Multiply-add of sources 0 and 1 plus source 2 in floats; here through Convert_MAD, the
    // generation 6 class emits the native three-source instruction.
    virtual RETVAL ConvertSimpleTernaryFloatInstruction(G4HDL::EU_OPCODE op, CGen4CodeGeneratorContext& context) const;
    // Per-subspan difference: x (channel 1 - channel 0) or y (channel 0 - channel 2).
    RETVAL ConvertGradient(bool y, CGen4CodeGeneratorContext& context) const;

    RETVAL ConstantFoldingMOV_I(CGen4RegImmedMap* map);
    RETVAL ConstantFoldingUnarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map);
    RETVAL ConstantFoldingBinarySIMD(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                                     CGen4RegImmedMap* map);
    // Only the float multiply-add folds.
    RETVAL ConstantFoldingTernarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map);
    // x + (-x) of the same registers.
    RETVAL CheckTrivialALUOps(CGen4LIRInstruction*& replacement);
    // Replacements: a move of `value` into destination `destination`; a copy of register source
    // `source` (negated when `negate`); a two-source instruction of register sources `firstSource`
    // and `secondSource`, or of `firstSource` and the immediate.
    RETVAL insertMovI(CGen4LIRInstruction*& out, unsigned int value, unsigned int destination, unsigned int size,
                      unsigned int executionSize);
    RETVAL insertRegMov(CGen4LIRInstruction*& out, unsigned int source, bool negate, unsigned int destination);
    RETVAL insertAluInst(CGen4LIRInstruction*& out, unsigned int firstSource, unsigned int secondSource,
                         unsigned int immediate, bool useImmediate, bool negateFirst, GEN4_CSIL_OPCODE opcode);

private:
    friend class CCSALUEmitter;

    // Operand k's constant: its immediate, or its register source's constant through the map when
    // every register of the source holds the same one. `regIndex` is its register-source index.
    RETVAL LookUpOperand(unsigned int k, G4HDL::EU_REGISTER_TYPE type, const CGen4RegImmedMap* map, bool& known,
                         uint32_t& value, unsigned int& regIndex) const;
    // A new instruction of this platform (the class of its render core).
    RETVAL CreateLike(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int size, bool predicated,
                      CGen4CSALUInstruction*& out) const;

    GEN4_CSIL_OPCODE m_Opcode;
    bool m_Predicated;
    bool m_PredicateInverse = false;
    bool m_SourceNegate[kMaxModifiedSources] = {};
    bool m_SourceAbsolute[kMaxModifiedSources] = {};
    bool m_DestinationSaturate[kMaxSaturatedDestinations] = {};
    PLATFORM_STR m_Platform;
    uint32_t m_ArityClass;
};

// The render core 8 form: the generation 4 layouts plus min, max (two sources) and lrp (three); the
// math functions as native math instructions on GRFs, multiply-add and lrp as native three-source
// instructions, rounding without the increment flag. Gen6CSALUInstruction.cpp.
class CGen6CSALUInstruction final : public CGen4CSALUInstruction
{
public:
    CGen6CSALUInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize, bool predicated)
        : CGen4CSALUInstruction(platform, opcode, executionSize, predicated)
    {
    }
    using CGen4CSALUInstruction::Initialize;
    RETVAL Initialize(unsigned int size) override;
    bool IsGen6MathInst() const override { return IsMathboxOpcode(GetOpcode()); }
    bool SupportsReplicateSource() const override { return !IsGen6MathInst(); }
    bool IsSimdReducedSourceAcceptable() const override;
    bool ExtendSourceLiveRanges() const override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

protected:
    RETVAL ConvertMathboxUnaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function,
                                          CGen4CodeGeneratorContext& context) const override;
    RETVAL ConvertMathboxBinaryInstruction(G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_REGISTER_TYPE type,
                                           CGen4CodeGeneratorContext& context) const override;
    RETVAL ConvertSimpleTernaryFloatInstruction(G4HDL::EU_OPCODE op, CGen4CodeGeneratorContext& context) const override;
    // One sel with the condition of min (less) or max (greater or equal); 2 for another opcode.
    RETVAL ConvertMinMaxInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                    CGen4CodeGeneratorContext& context) const;

private:
    // Math function `function` per eight channels from register sources `first` and `second`
    // (`second` past the sources: the null register).
    RETVAL ConvertMath(G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_REGISTER_TYPE type, unsigned int first,
                       unsigned int second, CGen4CodeGeneratorContext& context) const;
};

} // namespace GHAL3D
