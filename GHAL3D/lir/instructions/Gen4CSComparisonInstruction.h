// CGen4CSComparisonInstruction: the channel-serial (Align1, one channel per pixel) compare of two
// per-pixel values into a flag register, and the pixel discards that rewrite the thread's pixel mask
// word: by comparison, by a per-pixel kill mask, by a predicate, of every pixel, and the alpha tests.
// One class for render cores 3 to 9; only the mask word's place depends on the core.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

class CGen4CSComparisonInstruction : public CGen4LIRInstruction
{
public:
    // The family tag of every record of the class (FamilyCast).
    static constexpr GEN4_LIR_INSTRUCTION_TYPE kFamily = GEN4_LIR_CS_COMPARISON;
    static constexpr unsigned int kModifiedSources = 3;

    // Render cores 3 to 9, else 8 and null; an opcode outside 22..33: 2 and null. `size` is the
    // operand size in registers (1 for 8 channels, 2 for 16).
    static RETVAL Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                         CGen4CSComparisonInstruction*& out);
    // A comparison of `opcode` with the model's execution size, flag byte, SIMD-reduction state,
    // scalar value, comparison and flag destination registers.
    static RETVAL Create(PLATFORM_STR platform, const CGen4CSComparisonInstruction& model, GEN4_CSIL_OPCODE opcode,
                         unsigned int size, CGen4CSComparisonInstruction*& out);
    static void Delete(CGen4CSComparisonInstruction*& instruction);

    ~CGen4CSComparisonInstruction() override = default;

    bool IsOutputInstruction() const override;
    bool IsSimdReducedSourceAcceptable() const override { return !IsPredicateInstruction(); }
    void SetSourceNegate(unsigned int source, bool on) override;
    bool GetSourceNegate(unsigned int source) const override;
    void SetSourceAbsolute(unsigned int source, bool on) override;
    bool GetSourceAbsolute(unsigned int source) const override;
    bool ExtendSourceLiveRanges() const override;
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    // In place: the one known operand becomes immediate 1 (mirroring the comparison when it was
    // operand 0); the replacement is always null.
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* map) override;
    void UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const override;
    bool GetPredicateInverse() const override { return m_PredicateInverse; }

    using CGen4LIRInstruction::Initialize;
    // The operand layout of the opcode; 2 for an opcode outside 22..33.
    virtual RETVAL Initialize(unsigned int size);

    GEN4_CSIL_OPCODE GetOpcode() const { return m_Opcode; }
    // 0 keeps the comparison set before.
    void SetComparison(SHADER_COMPARISON comparison);
    SHADER_COMPARISON GetComparison() const { return m_Comparison; }
    void SetPredicateInverse(bool inverse) { m_PredicateInverse = inverse; }
    void SetInfinityWorkaroundEnable(bool on) { m_InfinityWorkaround = on; }
    bool GetInfinityWorkaroundEnable() const { return m_InfinityWorkaround; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }

    // The EU conditional modifier of a comparison, or of its negation; false from 7 on.
    static bool ConditionalModifier(uint32_t comparison, bool negated, uint32_t& modifier);

    RETVAL ConvertComparisonInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                        CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertDiscardComparisonInstruction(G4HDL::EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_DISCARD_KILLPIX(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_DISCARD_KILLPIX_PREDICATED(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_DISCARD_KILLALL(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_DISCARD_UDALPHATEST(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_DISCARD_FALPHATEST(CGen4CodeGeneratorContext& context) const;

private:
    CGen4CSComparisonInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize);

    RETVAL ConvertAlphaTest(G4HDL::EU_REGISTER_TYPE type, unsigned int width,
                            CGen4CodeGeneratorContext& context) const;

    GEN4_CSIL_OPCODE m_Opcode;
    bool m_PredicateInverse = false;
    SHADER_COMPARISON m_Comparison = SHADER_COMPARISON_NE;
    bool m_Negate[kModifiedSources] = {};
    bool m_Absolute[kModifiedSources] = {};
    bool m_InfinityWorkaround = false;
    PLATFORM_STR m_Platform;
};

} // namespace GHAL3D
