// The generation 6 channel-parallel load of a raw or structured buffer: byte offsets to dword offsets,
// the header and the offsets into the payload, and one dword scattered read of the render cache.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen6CPLdInstruction final : public CGen4LIRInstruction
{
public:
    // Opcodes 114 (raw) and 115 (structured), else 2 and null.
    static RETVAL Create(GEN4_CPIL_OPCODE opcode, unsigned int executionSize, unsigned int size, bool indirect,
                         bool activeChannelUsed, CGen6CPLdInstruction*& out);
    static void Delete(CGen6CPLdInstruction*& instruction);

    bool ExtendSourceLiveRanges() const override
    {
        return m_IndirectResource || CGen4LIRInstruction::ExtendSourceLiveRanges();
    }
    bool SupportsLocalValueNumbering() const override { return true; }
    void PrintCFG(CLIRString&) const override {}
    bool IsDynamicDescriptorNeeded() const override { return m_IndirectResource; }
    // The run-time descriptor into a0.0: the resource index clamped to `limit` plus `descriptor`. The
    // index is the last source's first dword, or, with the active-channel flag, the dword of the
    // second-to-last source that the last source's first word names.
    RETVAL ConvertDynamicDescriptor(CGen4CodeGeneratorContext& context, unsigned int descriptor,
                                    unsigned int limit) const override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;

    bool isActiveChannelUsed() const { return m_ActiveChannelUsed; }
    void setActiveChannelUsed(bool on) { m_ActiveChannelUsed = on; }
    using CGen4LIRInstruction::Initialize;
    // Source 0 the byte offsets, source 1 the header, one destination of `size` registers.
    virtual RETVAL Initialize(unsigned int size);

    GEN4_CPIL_OPCODE GetOpcode() const { return m_Opcode; }
    void SetResourceIndex(unsigned int index)
    {
        if (index < 256)
        {
            m_ResourceIndex = index;
        }
    }
    unsigned int GetResourceIndex() const { return m_ResourceIndex; }
    bool GetIndirectResourceEnabled() const { return m_IndirectResource; }

private:
    CGen6CPLdInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize, bool indirect, bool activeChannelUsed)
        : CGen4LIRInstruction(GEN6_LIR_CP_LD, executionSize), m_Opcode(opcode), m_IndirectResource(indirect),
          m_ActiveChannelUsed(activeChannelUsed)
    {
    }

    RETVAL Convert_LD_RAW_OR_STRUCTURED_SRV(bool structured, CGen4CodeGeneratorContext& context) const;

    GEN4_CPIL_OPCODE m_Opcode;
    uint32_t m_ResourceIndex = 0;
    bool m_IndirectResource;
    bool m_ActiveChannelUsed;
};

} // namespace GHAL3D
