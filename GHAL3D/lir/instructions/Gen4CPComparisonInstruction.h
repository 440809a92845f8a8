// CGen4CPComparisonInstruction: the channel-parallel (Align16, SIMD4x2) compare of two vec4 operands
// into a flag register, one flag bit per channel. It lowers to one cmp or cmpn (after a flag copy
// when the carried flag value lives in another flag register), or to a four-instruction sequence
// that makes equal infinities compare equal when the workaround is on. Folding turns a known operand
// into an immediate source 1.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

class CGen4CPComparisonInstruction : public CGen4LIRInstruction
{
public:
    // The family tag of every record of the class (FamilyCast).
    static constexpr GEN4_LIR_INSTRUCTION_TYPE kFamily = GEN4_LIR_CP_COMPARISON;
    static constexpr unsigned int kModifiedSources = 3;

    // Render cores 3 to 9, else 8 and null; an opcode other than 23, 41-44: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                         CGen4CPComparisonInstruction*& out);
    static void Delete(CGen4CPComparisonInstruction*& instruction);

    ~CGen4CPComparisonInstruction() override = default;

    void SetSourceNegate(unsigned int source, bool on) override;
    bool GetSourceNegate(unsigned int source) const override;
    void SetSourceAbsolute(unsigned int source, bool on) override;
    bool GetSourceAbsolute(unsigned int source) const override;
    bool GetSourceOperandType(unsigned int source, G4HDL::EU_REGISTER_TYPE& type) const override;
    bool SupportsWriteMasks() const override { return true; }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    // A new comparison with the known operand as immediate source 1, or none; this one is unchanged.
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* map) override;
    RETVAL Initialize() override;

    GEN4_CPIL_OPCODE GetOpcode() const { return m_Opcode; }
    // 0 keeps the comparison set before.
    void SetComparison(SHADER_COMPARISON comparison);
    SHADER_COMPARISON GetComparison() const { return m_Comparison; }
    void SetInfinityWorkaroundEnable(bool on) { m_InfinityWorkaround = on; }
    bool GetInfinityWorkaroundEnable() const { return m_InfinityWorkaround; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }

    // The EU conditional modifier of a comparison (0 for none); false above 6.
    static bool ConditionalModifier(uint32_t comparison, uint32_t& modifier);
    // The compare (or the workaround sequence) with the EU opcode and operand type of the opcode.
    RETVAL ConvertComparisonInstruction(G4HDL::EU_OPCODE op, G4HDL::EU_REGISTER_TYPE type,
                                        CGen4CodeGeneratorContext& context) const;

private:
    CGen4CPComparisonInstruction(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize);

    GEN4_CPIL_OPCODE m_Opcode;
    SHADER_COMPARISON m_Comparison = SHADER_COMPARISON_NE;
    bool m_Negate[kModifiedSources] = {};
    bool m_Absolute[kModifiedSources] = {};
    bool m_InfinityWorkaround = false;
    PLATFORM_STR m_Platform;
};

} // namespace GHAL3D
