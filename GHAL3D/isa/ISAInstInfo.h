// The scheduler's model of one instruction: register footprints and iterators, operand slots,
// decoded send-message descriptors, and the instruction information CInstInfo with its render-core
// forms (6: CInstInfo, 7: CInstInfoGen5_75, 8: CInstInfoGen6, 9: CInstInfoGen7).
#pragma once

#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/ISASchedulerBase.h"

namespace GHAL3D
{
namespace ISAScheduler
{

class CDependenceDAG;
class CInstInfo;

// Bytes or channels an operand covers in its first two registers (bits 0-15 row, 16-31 row + 1).
class CRegFootprint
{
public:
    void Initialize(const CGen4EUInstructionDecoder& decoder, unsigned slot, bool threeSource);
    uint32_t operator&(const CRegFootprint& b) const;
    bool operator==(const CRegFootprint& b) const;
    uint32_t GetMaskFromChannel(G4HDL::EU_CHANNEL channel) const;

    uint32_t m_Mask = 0;
    uint32_t m_Row = 0;
    bool m_Valid = false;
};

// The registers of one type an operand touches: first, first + stride, ... (count of them).
class CRegIterator
{
public:
    CRegIterator() {}
    CRegIterator(RegisterType type, uint32_t first, uint32_t stride, uint32_t count)
    {
        Initialize(type, first, stride, count);
    }
    void Initialize(RegisterType type, uint32_t first, uint32_t stride, uint32_t count)
    {
        m_Type = type;
        m_First = first;
        m_Stride = stride;
        m_Count = count;
        m_Valid = true;
    }
    bool GetNextRegister(uint32_t& reg)
    {
        if (m_Count == 0)
        {
            return false;
        }
        reg = m_First;
        m_First += m_Stride;
        --m_Count;
        return true;
    }
    bool ContainsRegister(uint32_t reg) const;
    bool CheckInterfere(CRegIterator other) const;
    bool operator==(const CRegIterator& o) const
    {
        return m_Type == o.m_Type && m_First == o.m_First && m_Stride == o.m_Stride && m_Count == o.m_Count;
    }
    // The highest register handed out plus one (0 when empty); 64-bit so that nothing wraps.
    uint64_t End() const
    {
        return m_Count == 0 ? 0 : uint64_t(m_First) + uint64_t(m_Stride) * (m_Count - 1) + 1;
    }

    uint32_t m_Type = IMM;
    uint32_t m_First = 0;
    uint32_t m_Stride = 0;
    uint32_t m_Count = 0;
    bool m_Valid = false;
};

// One operand slot of an instruction.
class COpndInfo
{
public:
    void Use(const CInstInfo* info, OpndRegType k, const CGen4EUInstructionDecoder& decoder);
    void InitializeRegIterator(OpndRegType k, const CInstInfo* info,
                               const CGen4EUInstructionDecoder& decoder);
    bool IsIndirResolved() const { return !(m_Indirect && !m_Footprint.m_Valid); }
    bool IsArf(uint32_t kind) const
    {
        return m_Used && m_RegFile == G4HDL::EU_REGISTER_FILE_ARF && m_ArfKind == kind;
    }

    bool m_Used = false;
    bool m_Indirect = false;
    uint32_t m_RegFile = 0;
    uint32_t m_ArfKind = 0;
    uint32_t m_RegType = IMM;
    uint32_t m_RegNum = 0;
    uint32_t m_SubRegNum = 0;
    CRegFootprint m_Footprint;
    CRegIterator m_RegIterator;
};

// A send's message descriptor, decoded per render core (6; 7 and 8; 9).
class SendMsgDescriptor : public CISObject
{
public:
    static RETVAL Create(CPool& pool, PLATFORM_STR platform, uint32_t descriptor, uint32_t extended,
                         uint32_t messageRegister, SendMsgDescriptor*& out);
    static void Delete(SendMsgDescriptor*& d) { ISRelease(d); }

    SendMsgDescriptor(CPool& pool, uint32_t descriptor, uint32_t extended, uint32_t messageRegister);
    ~SendMsgDescriptor() override {}
    virtual RETVAL Initialize();

    bool m_IsDecoded = false;
    bool m_EndOfThread = false;
    bool m_UrbMark = false;
    bool m_ReadsMemory = false;
    bool m_WritesMemory = false;
    bool m_IsGateway = false;
    bool m_PayloadInSrc0 = false;
    uint32_t m_SharedFunctionId = 12;
    uint32_t m_ResponseLength = 0xFFFFFFFFu;
    uint32_t m_MessageLength = 0xFFFFFFFFu;
    uint32_t m_Descriptor;
    uint32_t m_MessageRegister;
    uint32_t m_ExtendedDescriptor;
};

class SendMsgDescriptorGen5_75 : public SendMsgDescriptor
{
public:
    using SendMsgDescriptor::SendMsgDescriptor;
    RETVAL Initialize() override;
};

class SendMsgDescriptorGen7 : public SendMsgDescriptorGen5_75
{
public:
    using SendMsgDescriptorGen5_75::SendMsgDescriptorGen5_75;
    RETVAL Initialize() override;
};

// Operand-map row bits, one per OpndRegType.
using OpndMapRow = uint8_t;
constexpr OpndMapRow OPND_BIT(OpndRegType k)
{
    return OpndMapRow(1u << k);
}

class CInstInfo : public CISObject
{
public:
    // The form by the render core of the graph's platform (6 to 9, else 8). Decodes the instruction.
    static RETVAL Create(CPool& pool, G4HDL::SEUInstruction* instruction, CDependenceDAG& dag,
                         CInstInfo*& out);
    static void Delete(CInstInfo*& info) { ISRelease(info); }

    CInstInfo(CPool& pool, G4HDL::SEUInstruction* instruction, CDependenceDAG& dag);
    ~CInstInfo() override;

    virtual uint32_t PlatformGetMsgRegNum() const;
    virtual uint32_t PlatformGetFlagRegNum(uint32_t reg, uint32_t subReg) const;
    // The constant operand map of the render-core group: 128 rows of OpndMapRow.
    virtual const OpndMapRow* PlatformOpndMap() const;
    virtual bool PlatformIsSend() const;
    virtual bool PlatformIsMath() const;
    virtual bool PlatformIsFlowControl() const;
    virtual bool PlatformIsCompressed() const;
    virtual bool PlatformGetAccWrEnable() const;
    virtual RETVAL PlatformCreateSendDescriptor();

    RETVAL Initialize();
    RETVAL UpdateSendInfo(CGen4EUInstructionDecoder& decoder);
    void ResolveSendA0Indirect(uint32_t descriptor) { m_MsgDescriptor = descriptor; }
    CRegIterator GetFlagRegIterator(bool used) const;
    bool WritesAcc() const;
    // The opcode's row has a source 2: a three-source opcode.
    bool IsThreeSourceOpcode() const
    {
        return (PlatformOpndMap()[m_Opcode & 0x7F] & OPND_BIT(OPND_SRC2)) != 0;
    }
    const COpndInfo& Opnd(OpndRegType k) const { return m_Opnds[k]; }
    const CISPlatform& Platform() const;
    CGen4EUInstructionDecoder& Decoder() const;
    // The shared function of a decoded send, else 12.
    uint32_t SharedFunctionId() const
    {
        return m_pSendDescriptor ? m_pSendDescriptor->m_SharedFunctionId : 12;
    }
    bool IsSendDecoded() const { return m_pSendDescriptor != nullptr && m_pSendDescriptor->m_IsDecoded; }

    G4HDL::SEUInstruction* m_pInstruction;
    SendMsgDescriptor* m_pSendDescriptor = nullptr;
    CDependenceDAG* m_pDAG;
    uint32_t m_Opcode = 0;
    uint32_t m_ExecSize = 0;
    uint32_t m_AccessMode = 0;
    uint32_t m_MsgDescriptor = 0;
    uint32_t m_SendLatency = 0;
    COpndInfo m_Opnds[OPND_COUNT];
    bool m_Unanalysable = false;
    bool m_IsCompressed = false;
    bool m_IsPredicated = false;
    bool m_WritesFlag = false;
    bool m_AccWrEnable = false;
    bool m_IsSend = false;
    bool m_IsFlowControl = false;

private:
    bool RegistersInRange() const;
};

class CInstInfoGen5_75 : public CInstInfo
{
public:
    using CInstInfo::CInstInfo;
    RETVAL PlatformCreateSendDescriptor() override;
};

class CInstInfoGen6 : public CInstInfoGen5_75
{
public:
    using CInstInfoGen5_75::CInstInfoGen5_75;
    uint32_t PlatformGetMsgRegNum() const override;
    const OpndMapRow* PlatformOpndMap() const override;
    bool PlatformIsSend() const override;
    bool PlatformIsMath() const override;
    bool PlatformIsFlowControl() const override;
    bool PlatformIsCompressed() const override;
    bool PlatformGetAccWrEnable() const override;
};

class CInstInfoGen7 : public CInstInfoGen6
{
public:
    using CInstInfoGen6::CInstInfoGen6;
    uint32_t PlatformGetFlagRegNum(uint32_t reg, uint32_t subReg) const override;
    const OpndMapRow* PlatformOpndMap() const override;
    bool PlatformIsFlowControl() const override;
};

// The operand maps: 128 rows per render-core group, constant.
extern const OpndMapRow g_cOpndMapGen4[128];
extern const OpndMapRow g_cOpndMapGen6[128];
extern const OpndMapRow g_cOpndMapGen7[128];

} // namespace ISAScheduler
} // namespace GHAL3D
