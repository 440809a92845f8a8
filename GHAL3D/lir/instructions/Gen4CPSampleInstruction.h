// The channel-parallel sampler instruction: texture sampling, buffer loads and resource queries of
// Align16 (SIMD4x2) vertex and geometry kernels. Each converts to the moves that fill one sampler
// message, the send, and on request a dependency read of the reply.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4CPSampleInstruction : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; an opcode without a layout: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4CPSampleInstruction*& out);
    static void Delete(CGen4CPSampleInstruction*& instruction);

    bool IsCPLoadBufferInstruction() const override
    {
        return m_Opcode == GEN4_CPIL_LD || m_Opcode == GEN4_CPIL_GEN6_LD;
    }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;

    using CGen4LIRInstruction::Initialize;
    // Sources, the destination of `size` registers (four times that for the SIMD8 forms) and the
    // payload length of the opcode.
    virtual RETVAL Initialize(unsigned int size);

    GEN4_CPIL_OPCODE GetOpcode() const { return m_Opcode; }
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
    // Returned channels, x = 1 to w = 8.
    void SetChannelMask(uint32_t mask) { m_ChannelMask = mask & 0xF; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    int64_t GetOffsetU() const { return m_OffsetU; }
    int64_t GetOffsetV() const { return m_OffsetV; }
    int64_t GetOffsetR() const { return m_OffsetR; }

protected:
    CGen4CPSampleInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_CP_SAMPLE, executionSize), m_Opcode(opcode)
    {
    }

    RETVAL Convert_SAMPLE_x(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLE_x_SIMD8(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_RESINFO(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_Gen6SAMPLEn(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_Load_SIMD8(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_Load_SIMD8_TBX(CGen4CodeGeneratorContext& context) const;
    // The four address + offset adds of the merged load into m(B+1).x to .w.
    RETVAL MergedLoadAddresses(CGen4CodeGeneratorContext& context) const;

    // The texel offsets as header dword 2 bits: u 8-11, v 4-7, r 0-3.
    uint32_t OffsetBits() const
    {
        return ((uint32_t(m_OffsetU) & 15) << 8) | ((uint32_t(m_OffsetV) & 15) << 4) | (uint32_t(m_OffsetR) & 15);
    }
    bool HasOffsets() const { return m_OffsetU != 0 || m_OffsetV != 0 || m_OffsetR != 0; }

    GEN4_CPIL_OPCODE m_Opcode;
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
};

} // namespace GHAL3D
