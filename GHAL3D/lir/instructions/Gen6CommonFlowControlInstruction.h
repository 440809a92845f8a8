// CGen6CommonFlowControlInstruction: instruction-pointer flow control of render core 8. Every branch,
// loop end, break, cont, case and fork names its own jump targets (JIP, and for break and cont also UIP)
// as destination labels; the graph builder links the blocks through them and the kernel library turns
// the label ids into offsets. Conditional forms may compare in the branch itself. Made channel-parallel
// (Align16, CreateCP) or channel-serial (Align1, CreateCS).
#pragma once

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

class CGen4EUInstructionEncoder;

class CGen6CommonFlowControlInstruction final : public CGen4LIRFlowControlInstruction
{
public:
    static constexpr unsigned int kModifiedSources = 3;

    // Render core 8 only, else 8 and null; an opcode outside the family: 2 and null. The channel-parallel
    // form compares one-register sources; the channel-serial one sources of `size` registers.
    static RETVAL CreateCP(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                           CGen6CommonFlowControlInstruction*& out);
    static RETVAL CreateCS(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                           unsigned int size, CGen6CommonFlowControlInstruction*& out);

    ~CGen6CommonFlowControlInstruction() override {}

    bool IsOutputInstruction() const override { return false; }
    bool IsFlowControlInstruction() const override { return true; }
    void SetSourceNegate(unsigned int source, bool on) override;
    bool GetSourceNegate(unsigned int source) const override
    {
        return source < kModifiedSources && m_SourceNegate[source] != 0;
    }
    void SetSourceAbsolute(unsigned int source, bool on) override;
    bool GetSourceAbsolute(unsigned int source) const override
    {
        return source < kModifiedSources && m_SourceAbsolute[source] != 0;
    }
    bool ExtendSourceLiveRanges() const override { return false; }
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // Never value-numbered: 1 and no key.
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    bool GetPredicateInverse() const override { return m_PredicateInverse != 0; }

    bool IsIfStartInstruction() const override;
    bool IsElseInstruction() const override { return m_Opcode == GEN4_COMMONIL_ELSE; }
    bool IsIfEndInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_ENDIF || m_Opcode == GEN4_COMMONIL_ENDFORK;
    }
    bool IsLoopStartInstruction() const override;
    bool IsLoopEndInstruction() const override;
    bool IsBreakInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_BREAK || m_Opcode == GEN4_COMMONIL_BREAK_F;
    }
    bool IsContinueInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_CONTINUE || m_Opcode == GEN4_COMMONIL_CONTINUE_F;
    }
    bool IsJmpiInstruction() const override { return m_Opcode == GEN4_COMMONIL_JMPI; }
    bool IsCaseInstruction() const override { return m_Opcode == GEN4_COMMONIL_CASE_D_CMP_IMM; }
    unsigned int GetNumDestinationLabels() const override;
    uint32_t GetDestinationLabel(unsigned int k) const override;

    using CGen4LIRFlowControlInstruction::Initialize;
    // The operand layout of the opcode; `size` registers per compared register source.
    RETVAL Initialize(unsigned int size);

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }
    void SetPredicateInverse(bool inverse) { m_PredicateInverse = inverse ? 1 : 0; }
    // 0 leaves the stored comparison.
    void SetComparison(SHADER_COMPARISON comparison)
    {
        if (comparison != SHADER_COMPARISON_NONE)
        {
            m_Comparison = comparison;
        }
    }
    SHADER_COMPARISON GetComparison() const { return m_Comparison; }
    bool IsChannelParallel() const { return m_ChannelParallel != 0; }
    // The comparison as an EU conditional modifier (0 for none).
    G4HDL::EU_CONDITIONAL_MODIFIER GetCondModifier() const;
    // 2 at execution size 16, the second-half bit of the flags at 8, else 0.
    G4HDL::EU_COMPRESSION_CONTROL GetComprCtrl() const;

    static bool IsFamilyOpcode(GEN4_COMMONIL_OPCODE opcode);

private:
    CGen6CommonFlowControlInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                                      bool channelParallel)
        : CGen4LIRFlowControlInstruction(GEN6_LIR_FLOW_CONTROL, executionSize), m_Opcode(opcode),
          m_ChannelParallel(channelParallel ? 1 : 0)
    {
    }

    RETVAL ConvertConditionalBranch(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_BREAK(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FORK(CGen4CodeGeneratorContext& context) const;
    // Flag register, predicate control (the swizzle rule in Align16, 1 in Align1) and inverse bit.
    void SetPredicate(CGen4EUInstructionEncoder& encoder) const;
    // Register source `source` as EU source `index` of the given type, with its region.
    void SetRegisterSource(CGen4CodeGeneratorContext& context, CGen4EUInstructionEncoder& encoder,
                           unsigned int index, unsigned int source, uint32_t type, bool modifiers) const;
    bool IsPredicatedOpcode() const;

    GEN4_COMMONIL_OPCODE m_Opcode;
    uint8_t m_PredicateInverse = 0;
    uint8_t m_ChannelParallel;
    SHADER_COMPARISON m_Comparison = SHADER_COMPARISON_NONE;
    uint8_t m_SourceNegate[kModifiedSources] = {0, 0, 0};
    uint8_t m_SourceAbsolute[kModifiedSources] = {0, 0, 0};
};

} // namespace GHAL3D
