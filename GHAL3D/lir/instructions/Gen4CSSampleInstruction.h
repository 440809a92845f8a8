// CGen4CSSampleInstruction: the channel-serial (Align1, one channel per pixel) sampler message of a
// pixel kernel: a texture sample in one of its forms, a texel load or a resource-size query. The
// message parameters are positional register sources (the last one the header register), the reply
// goes to one register destination, channel by channel. Render cores 3 to 7; the emission is in
// Gen4CSSampleEmission.cpp.
#pragma once

#include "GHAL3D/isa/EUMessageEnumerations.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4CSSampleInstruction : public CGen4LIRInstruction
{
public:
    static constexpr unsigned int kMaxRegSources = 11;

    // Render cores 3 to 7, else 8 and null; an opcode outside 66..112: 2 and null. `operandSize` is
    // the register count of one SIMD value (1 for 8 channels, 2 for 16).
    static RETVAL Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int operandSize, CGen4CSSampleInstruction*& out);
    static void Delete(CGen4CSSampleInstruction*& instruction);

    ~CGen4CSSampleInstruction() override = default;

    bool IsSampleInstruction() const override { return true; }
    // Local value numbering holds, no flag destination, and the reply layout does not depend on a
    // narrowed mask (mask 15, or two registers per channel).
    bool SupportsGlobalValueNumbering() const override;
    void PrintCFG(CLIRString&) const override {}
    void Print(CLIRDisjointSet*, unsigned int, CLIRString*) const override {}
    // Drops the returned channels whose destination registers are all dead.
    void Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags) override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    // Known float sources become immediates in their own positions; the replacement is always null.
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* constants) override;

    using CGen4LIRInstruction::Initialize;
    // The operand layout and message-register count of the opcode; 2 outside 66..112.
    virtual RETVAL Initialize(unsigned int size);

    GEN4_CSIL_OPCODE GetOpcode() const { return m_Opcode; }
    void SetAddressNegate(bool on) { m_AddressNegate = on; }
    bool GetAddressNegate() const { return m_AddressNegate; }
    void SetAddressAbsolute(bool on) { m_AddressAbsolute = on; }
    bool GetAddressAbsolute() const { return m_AddressAbsolute; }
    void SetReferenceNegate(bool on) { m_ReferenceNegate = on; }
    bool GetReferenceNegate() const { return m_ReferenceNegate; }
    void SetReferenceAbsolute(bool on) { m_ReferenceAbsolute = on; }
    bool GetReferenceAbsolute() const { return m_ReferenceAbsolute; }
    void SetAddressOffsetImmediate(int64_t u, int64_t v, int64_t r)
    {
        m_OffsetU = u;
        m_OffsetV = v;
        m_OffsetR = r;
    }
    void GetAddressOffsetImmediate(int64_t& u, int64_t& v, int64_t& r) const
    {
        u = m_OffsetU;
        v = m_OffsetV;
        r = m_OffsetR;
    }
    // Above 255 (resources) or 15 (samplers) the value is ignored.
    void SetResourceIndex(unsigned int index)
    {
        if (index <= 255)
        {
            m_ResourceIndex = index;
        }
    }
    unsigned int GetResourceIndex() const { return m_ResourceIndex; }
    void SetSamplerIndex(unsigned int index)
    {
        if (index <= 15)
        {
            m_SamplerIndex = index;
        }
    }
    unsigned int GetSamplerIndex() const { return m_SamplerIndex; }
    unsigned int GetChannelRegisterCount() const { return m_ChannelRegisterCount; }
    // Registers of every register source but the last as the instruction was made; the in-place
    // mask keeps the slot numbers of that layout after the sources written in place are dropped.
    unsigned int GetSourceRegisterCount() const { return m_SourceRegisterCount; }
    // Returned channels, x = 1 to w = 8.
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }

    // Position k becomes immediate k holding `bits`; the source keeps its position with no registers.
    // Nothing when it already is an immediate.
    using CGen4LIRInstruction::ConvertRegSourceToImmediate;
    void ConvertRegSourceToImmediate(unsigned int position, unsigned int bits);

    // Whether position k holds an immediate.
    bool IsImmediatePosition(unsigned int k) const { return k < m_ImmediateCount && m_ImmediateSources.Test(k); }

    // The converters: payload moves, header, send and dependency read of each message form.
    RETVAL Convert_SAMPLEn(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEn_B(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEn_L(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEn_C(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEn_G(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEn_xC(unsigned int n, G4HDL::EU_SAMPLER_MESSAGE_TYPE type,
                              CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEn_KILLPIX(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADn(unsigned int n, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_RESINFO(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_Gen6SAMPLEn(unsigned int n, unsigned int r, unsigned int e, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_Gen6SAMPLEn_KILLPIX(unsigned int n, CGen4CodeGeneratorContext& context) const;

    // The position of the shadow-compare reference, which takes the reference modifiers; false for
    // the forms without one.
    static bool ReferencePosition(GEN4_CSIL_OPCODE opcode, unsigned int& position);

    // Header dword 2: texel offsets r in bits 0-3, v 4-7, u 8-11, and bits 12-15 set for the
    // channels x to w outside `mask`.
    static uint32_t HeaderDword(int64_t u, int64_t v, int64_t r, uint32_t mask);
    // A header is needed for a texel offset or a narrowed mask.
    static bool HeaderNeeded(int64_t u, int64_t v, int64_t r, uint32_t mask);

protected:
    // The field set-up of a fresh object (no layout yet); the generation 6 subclass starts here.
    CGen4CSSampleInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize);

    // Pruning of a reply of channel groups of `channelRegisterCount` registers under `mask`: keeps
    // the channels with a live register; a compact reply (only enabled channels, packed) loses the
    // registers of the dropped channels. Returns whether `mask` changed.
    bool PruneChannels(const CLIRBitSet& liveRegisters, uint32_t& mask, unsigned int channelRegisterCount,
                       bool compact);
    // The key of the family after the base head, from the given field values, then the immediates by
    // position, the source slot registers and, per register source, its size, component and flag.
    void FillSampleHashKey(SGen4CSSampleValueNumberingHashKey& key, uint32_t opcode, uint32_t channelRegisterCount,
                           bool addressNegate, bool addressAbsolute, bool referenceNegate, bool referenceAbsolute,
                           uint32_t resourceIndex, uint32_t samplerIndex, int64_t u, int64_t v, int64_t r,
                           uint32_t channelMask) const;

    GEN4_CSIL_OPCODE m_Opcode;
    uint32_t m_ChannelRegisterCount = 0;
    uint32_t m_SourceRegisterCount = 0;
    bool m_AddressNegate = false;
    bool m_AddressAbsolute = false;
    bool m_ReferenceNegate = false;
    bool m_ReferenceAbsolute = false;
    uint32_t m_ResourceIndex = 0;
    uint32_t m_SamplerIndex = 0;
    int64_t m_OffsetU = 0;
    int64_t m_OffsetV = 0;
    int64_t m_OffsetR = 0;
    uint32_t m_ChannelMask = 0xF;
    PLATFORM_STR m_Platform;
};

} // namespace GHAL3D
