// Instruction information: the factory, the analysis of one instruction (operand slots, send
// descriptor, flags), the render-core forms and their constant operand maps, and the send-message
// descriptor decoders.
#include "GHAL3D/isa/ISAInstInfo.h"

#include "GHAL3D/isa/ISADependenceDAG.h"

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

namespace
{

// Short names for the slot bits, so a map row reads as an OR of the operands an opcode has.
// CInstInfo::Initialize tests the bits one by one and fills m_Opnds only for those that are set,
// so a bit missing from a row hides that operand from the analysis.
constexpr OpndMapRow S0 = OPND_BIT(OPND_SRC0);
constexpr OpndMapRow S1 = OPND_BIT(OPND_SRC1);
constexpr OpndMapRow S2 = OPND_BIT(OPND_SRC2);
constexpr OpndMapRow D = OPND_BIT(OPND_DST);
constexpr OpndMapRow M = OPND_BIT(OPND_MSG_PAYLOAD);
constexpr OpndMapRow AW = OPND_BIT(OPND_ACC_WRITE);
constexpr OpndMapRow AR = OPND_BIT(OPND_ACC_READ);

// Wraps the table in a struct because a constexpr function cannot return a plain array.
struct SOpndMap
{
    OpndMapRow rows[128];
};

// The table starts zeroed, so an opcode with no line here keeps row 0. Initialize marks such an
// opcode unanalysable unless it is operand-free, a send, flow control or a wait; a new opcode
// therefore needs its row before it can take part in the analysis.
constexpr SOpndMap BuildGen4()
{
    SOpndMap m{};
    m.rows[EU_OPCODE_MOV] = S0 | D;
    m.rows[EU_OPCODE_SEL] = S0 | S1 | D;
    m.rows[EU_OPCODE_NOT] = S0 | D;
    for (unsigned op : {EU_OPCODE_AND, EU_OPCODE_OR, EU_OPCODE_XOR, EU_OPCODE_SHR, EU_OPCODE_SHL, EU_OPCODE_ASR,
                        EU_OPCODE_CMP, EU_OPCODE_CMPN})
    {
        m.rows[op] = S0 | S1 | D;
    }
    m.rows[EU_OPCODE_JMPI] = S0 | S1;
    for (unsigned op : {EU_OPCODE_IF, EU_OPCODE_IFF, EU_OPCODE_ELSE, EU_OPCODE_ENDIF, EU_OPCODE_DO, EU_OPCODE_WHILE,
                        EU_OPCODE_BREAK, EU_OPCODE_CONT, EU_OPCODE_HALT})
    {
        m.rows[op] = D;
    }
    for (unsigned op : {EU_OPCODE_MSAVE, EU_OPCODE_MRESTORE, EU_OPCODE_PUSH, EU_OPCODE_POP})
    {
        m.rows[op] = S0 | D;
    }
    m.rows[EU_OPCODE_WAIT] = S0;
    m.rows[EU_OPCODE_SEND] = S0 | S1 | D | M;
    for (unsigned op : {EU_OPCODE_ADD, EU_OPCODE_MUL, EU_OPCODE_AVG, EU_OPCODE_SAD2, EU_OPCODE_SADA2, EU_OPCODE_DP4,
                        EU_OPCODE_DPH, EU_OPCODE_DP3, EU_OPCODE_DP2, EU_OPCODE_LINE, EU_OPCODE_PLANE})
    {
        m.rows[op] = S0 | S1 | D | AW;
    }
    for (unsigned op : {EU_OPCODE_FRC, EU_OPCODE_RNDU, EU_OPCODE_RNDD, EU_OPCODE_RNDE, EU_OPCODE_RNDZ, EU_OPCODE_LZD})
    {
        m.rows[op] = S0 | D | AW;
    }
    // These two also read the accumulator besides writing it, so they carry AR on top of the AW
    // the other arithmetic rows have.
    m.rows[EU_OPCODE_MAC] = S0 | S1 | D | AW | AR;
    m.rows[EU_OPCODE_MACH] = S0 | S1 | D | AW | AR;
    return m;
}

// Render core 8 reuses some generation 4 numbers for other instructions (CASE, CALL, RET, FORK).
constexpr SOpndMap BuildGen6()
{
    // Rows not assigned below are inherited. The lines that follow replace a row rather than add
    // to it: SEND, for example, was S0 | S1 | D | M and becomes S1 | D | M.
    SOpndMap m = BuildGen4();
    m.rows[EU_OPCODE_IF] = S0 | S1;
    m.rows[EU_OPCODE_CASE] = S0 | S1;
    m.rows[EU_OPCODE_WHILE] = S0 | S1;
    m.rows[EU_OPCODE_CALL] = D;
    m.rows[EU_OPCODE_RET] = S0;
    m.rows[EU_OPCODE_FORK] = S0;
    m.rows[EU_OPCODE_SEND] = S1 | D | M;
    m.rows[EU_OPCODE_SENDC] = S1 | D | M;
    m.rows[EU_OPCODE_MATH] = S0 | S1 | D;
    // The S2 bit does double duty: Initialize takes it as the sign of a three-source instruction
    // and then skips its tests of bits 63, 79 and 111.
    m.rows[EU_OPCODE_MAD] = S0 | S1 | S2 | D | AW;
    m.rows[EU_OPCODE_LRP] = S0 | S1 | S2 | D | AW;
    return m;
}

// Render core 9 has no mnemonics of its own: its changed rows stand by number, except where a
// generation 6 name applies.
constexpr SOpndMap BuildGen7()
{
    SOpndMap m = BuildGen6();
    m.rows[19] = S0 | D;
    m.rows[20] = S0 | D;
    m.rows[23] = S0 | D;
    m.rows[24] = S0 | S1 | S2 | D;
    m.rows[25] = S0 | S1 | D;
    m.rows[26] = S0 | S1 | S2 | D;
    m.rows[33] = S0;
    m.rows[EU_OPCODE_IF] = D;
    m.rows[35] = S0;
    m.rows[EU_OPCODE_WHILE] = D;
    // The payload bit M goes and S0 comes back, in step with SendMsgDescriptorGen7, which sets
    // m_PayloadInSrc0.
    m.rows[EU_OPCODE_SEND] = S0 | S1 | D;
    m.rows[EU_OPCODE_SENDC] = S0 | S1 | D;
    for (unsigned op = 75; op <= 77; ++op)
    {
        m.rows[op] = S0 | D;
    }
    m.rows[78] = S0 | S1 | D | AW;
    m.rows[79] = S0 | S1 | D | AW;
    return m;
}

// Evaluated at compile time, which makes the exported arrays below constant-initialised too: they
// are ready before any dynamic initialiser runs.
constexpr SOpndMap s_cGen4 = BuildGen4();
constexpr SOpndMap s_cGen6 = BuildGen6();
constexpr SOpndMap s_cGen7 = BuildGen7();

// Opcodes that have no operands by nature; any other opcode without a row cannot be analysed.
bool IsOperandFree(uint32_t opcode)
{
    return opcode == EU_OPCODE_ILLEGAL || opcode == EU_OPCODE_NENOP || opcode == EU_OPCODE_NOP;
}

} // namespace

// Sixteen groups of eight copy all 128 rows. R8 is defined once and serves all three arrays:
// macros expand where they are used, so it picks up whichever R is defined at that point. R must
// be redefined before each array, and R8 undefined only after the last.
const OpndMapRow g_cOpndMapGen4[128] = {
#define R(i) s_cGen4.rows[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
    R8(0),  R8(8),  R8(16), R8(24), R8(32), R8(40),  R8(48),  R8(56),
    R8(64), R8(72), R8(80), R8(88), R8(96), R8(104), R8(112), R8(120),
#undef R
};
const OpndMapRow g_cOpndMapGen6[128] = {
#define R(i) s_cGen6.rows[i]
    R8(0),  R8(8),  R8(16), R8(24), R8(32), R8(40),  R8(48),  R8(56),
    R8(64), R8(72), R8(80), R8(88), R8(96), R8(104), R8(112), R8(120),
#undef R
};
const OpndMapRow g_cOpndMapGen7[128] = {
#define R(i) s_cGen7.rows[i]
    R8(0),  R8(8),  R8(16), R8(24), R8(32), R8(40),  R8(48),  R8(56),
    R8(64), R8(72), R8(80), R8(88), R8(96), R8(104), R8(112), R8(120),
#undef R
#undef R8
};

// ---- Send-message descriptors ----

SendMsgDescriptor::SendMsgDescriptor(CPool& pool, uint32_t descriptor, uint32_t extended,
                                     uint32_t messageRegister)
    : CISObject(pool), m_Descriptor(descriptor), m_MessageRegister(messageRegister),
      m_ExtendedDescriptor(extended)
{
}

// Picks the decoder form by render core and returns it holding one reference, which the caller
// gives back through Delete. Until decoding has succeeded, out stays null.
RETVAL SendMsgDescriptor::Create(CPool& pool, PLATFORM_STR platform, uint32_t descriptor, uint32_t extended,
                                 uint32_t messageRegister, SendMsgDescriptor*& out)
{
    out = nullptr;
    SendMsgDescriptor* d = nullptr;
    switch (platform.RenderCore)
    {
    case GHAL3D::GFXCORE_GEN5:
        // The extended word is passed as 0 because this form takes the shared function and the
        // end-of-thread mark from the descriptor itself.
        d = new (&pool) SendMsgDescriptor(pool, descriptor, 0, messageRegister);
        break;
    case GHAL3D::GFXCORE_GEN5_75:
    case GHAL3D::GFXCORE_GEN6:
        d = new (&pool) SendMsgDescriptorGen5_75(pool, descriptor, extended, messageRegister);
        break;
    case GHAL3D::GFXCORE_GEN7:
        // The message register is dropped here, whatever the caller passed: in this form the
        // payload is marked as coming from source 0.
        d = new (&pool) SendMsgDescriptorGen7(pool, descriptor, extended, 0);
        break;
    default:
        return RETVAL_OUT_OF_MEMORY;
    }
    if (d == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The reference is taken before Initialize so that the failure path can drop the object with a
    // plain ISRelease.
    d->AddRef();
    const RETVAL result = d->Initialize();
    if (Failed(result))
    {
        ISRelease(d);
        return result;
    }
    out = d;
    return result;
}

RETVAL SendMsgDescriptor::Initialize()
{
    const uint32_t w = m_Descriptor;
    // A zero word is not an error: the call succeeds but leaves m_IsDecoded unset, and the caller
    // must look at that flag, not only at the result.
    if (w == 0)
    {
        return RETVAL_SUCCESS;
    }
    // For example, 0x84120000 gives end of thread, shared function 4, message length 1 and
    // response length 2.
    m_EndOfThread = (w >> 31) != 0;
    m_SharedFunctionId = (w >> 24) & 0xF;
    m_ResponseLength = (w >> 16) & 0xF;
    m_MessageLength = (w >> 20) & 0xF;
    m_IsDecoded = true;
    return RETVAL_SUCCESS;
}

RETVAL SendMsgDescriptorGen5_75::Initialize()
{
    const uint32_t w = m_Descriptor;
    if (w == 0)
    {
        return RETVAL_SUCCESS;
    }
    // PlatformCreateSendDescriptor adds 0x20 for end of thread to the shared function number. An
    // extended word of 0x26 is thus function 6 with end of thread: 38 is above 31, and the low
    // four bits are 6.
    m_EndOfThread = m_ExtendedDescriptor > 31;
    m_SharedFunctionId = m_ExtendedDescriptor & 0xF;
    m_UrbMark = m_SharedFunctionId == 6 && (w & 1) != 0;
    m_ReadsMemory = false;
    m_WritesMemory = false;
    m_IsGateway = m_SharedFunctionId == 3;
    // The lengths sit higher than in the base form, and the response has five bits. For example,
    // 0x02100000 gives message length 1 and response length 1.
    m_ResponseLength = (w >> 20) & 0x1F;
    m_MessageLength = (w >> 25) & 0xF;
    m_IsDecoded = true;
    return RETVAL_SUCCESS;
}

RETVAL SendMsgDescriptorGen7::Initialize()
{
    // The base decode runs first because the tests below need m_SharedFunctionId. With a zero word
    // that has not been decoded, nothing is set, not even m_PayloadInSrc0.
    if (m_Descriptor != 0)
    {
        SendMsgDescriptorGen5_75::Initialize();
    }
    else if (!m_IsDecoded)
    {
        return RETVAL_SUCCESS;
    }
    m_PayloadInSrc0 = true;
    if (m_SharedFunctionId == 10)
    {
        const uint32_t type = (m_Descriptor >> 14) & 0xF;
        // The two ranges overlap on purpose of the encoding: type 3 only reads, 6 and 7 both read
        // and write, and 8 to 15 only write.
        m_ReadsMemory = type <= 7;
        m_WritesMemory = type >= 6;
    }
    else if (m_SharedFunctionId == 6)
    {
        // Unlike the form above, the mark does not depend on bit 0 of the descriptor.
        m_UrbMark = true;
    }
    return RETVAL_SUCCESS;
}

// ---- Instruction information ----

CInstInfo::CInstInfo(CPool& pool, SEUInstruction* instruction, CDependenceDAG& dag)
    : CISObject(pool), m_pInstruction(instruction), m_pDAG(&dag)
{
}

CInstInfo::~CInstInfo()
{
    SendMsgDescriptor::Delete(m_pSendDescriptor);
}

// Builds the form that matches the graph's render core and analyses the instruction at once. On
// success the caller owns one reference. Success does not mean the instruction was understood:
// m_Unanalysable tells that apart.
RETVAL CInstInfo::Create(CPool& pool, SEUInstruction* instruction, CDependenceDAG& dag, CInstInfo*& out)
{
    out = nullptr;
    CInstInfo* info = nullptr;
    switch (dag.GetPlatform().Platform.RenderCore)
    {
    case GHAL3D::GFXCORE_GEN5:
        info = new (&pool) CInstInfo(pool, instruction, dag);
        break;
    case GHAL3D::GFXCORE_GEN5_75:
        info = new (&pool) CInstInfoGen5_75(pool, instruction, dag);
        break;
    case GHAL3D::GFXCORE_GEN6:
        info = new (&pool) CInstInfoGen6(pool, instruction, dag);
        break;
    case GHAL3D::GFXCORE_GEN7:
        info = new (&pool) CInstInfoGen7(pool, instruction, dag);
        break;
    default:
        return RETVAL_OUT_OF_MEMORY;
    }
    if (info == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    out = info;
    info->AddRef();
    const RETVAL result = info->Initialize();
    if (Failed(result))
    {
        ISRelease(out);
    }
    return result;
}

const CISPlatform& CInstInfo::Platform() const
{
    return m_pDAG->GetPlatform();
}

// The decoder belongs to the graph and is shared by all its instructions. Whatever reads it sees
// the instruction last given to SetInstruction, which need not be this one.
CGen4EUInstructionDecoder& CInstInfo::Decoder() const
{
    return *m_pDAG->GetDecoder();
}

// The order matters: the decoder must hold this instruction and m_Opcode must be set before the
// Platform hooks run, since they read one or both, and the send descriptor is settled before any
// operand slot is filled.
RETVAL CInstInfo::Initialize()
{
    const OpndMapRow* map = PlatformOpndMap();
    CGen4EUInstructionDecoder& decoder = Decoder();
    decoder.SetInstruction(m_pInstruction);
    decoder.InitializeTernaryFlag();
    const SEUInstruction& inst = *m_pInstruction;
    m_Opcode = inst.Get(EUField::Opcode);
    m_IsSend = PlatformIsSend();
    m_IsFlowControl = PlatformIsFlowControl();
    m_IsCompressed = PlatformIsCompressed();
    m_AccWrEnable = PlatformGetAccWrEnable();
    const uint32_t code = inst.Get(EUField::ExecSize);
    // Codes 0 to 5 stand for 1 to 32 channels, so code 4 gives 1 << 4 = 16. A larger code fails
    // the whole analysis, unlike an operand that cannot be followed, which only sets
    // m_Unanalysable.
    if (code > 5)
    {
        m_ExecSize = 0;
        return RETVAL_FAILURE;
    }
    m_ExecSize = 1u << code;
    m_AccessMode = inst.GetBit(8) ? 16 : 1;
    m_IsPredicated = inst.Get(EUField::PredicateControl) != 0;
    m_WritesFlag = !m_IsSend && inst.Get(EUField::ConditionalModifier) != 0;

    const RETVAL result = UpdateSendInfo(decoder);
    // A send that could not be decoded leaves here, often with a success result and with no
    // operand slot filled, so its m_Opnds say nothing about the registers it touches.
    if (Failed(result) || m_Unanalysable)
    {
        return result;
    }
    // The opcode indexes the 128-row map directly, so it must be below 128.
    const OpndMapRow row = map[m_Opcode];
    const bool threeSource = (row & OPND_BIT(OPND_SRC2)) != 0 || decoder.IsTernary();
    for (uint32_t k = 0; k < OPND_COUNT; ++k)
    {
        if ((row & OPND_BIT(OpndRegType(k))) == 0)
        {
            continue;
        }
        m_Opnds[k].Use(this, OpndRegType(k), decoder);
        if (!threeSource)
        {
            // An immediate source is exempt because its value can occupy the tested bit: bit 111
            // lies in DW[3], which holds the literal when source 1 is immediate. The break leaves
            // the later slots unfilled.
            const bool notImm = m_Opnds[k].m_RegType != IMM;
            if ((k == OPND_DST && inst.GetBit(63)) || (k == OPND_SRC0 && inst.GetBit(79) && notImm) ||
                (k == OPND_SRC1 && inst.GetBit(111) && notImm))
            {
                m_Unanalysable = true;
                break;
            }
        }
    }
    // An opcode without operand row that is not operand-free by nature (min and max on render core
    // 8, rsr, rsl, dpa2, unknown opcodes) writes registers the map does not describe.
    if (row == 0 && !IsOperandFree(m_Opcode) && !m_IsSend && !m_IsFlowControl && m_Opcode != EU_OPCODE_WAIT)
    {
        m_Unanalysable = true;
    }
    if (!RegistersInRange())
    {
        m_Unanalysable = true;
    }
    return result;
}

// Every register an operand or flag names must lie inside the platform's tracking tables.
bool CInstInfo::RegistersInRange() const
{
    const CISPlatform& p = Platform();
    auto inRange = [&p](const CRegIterator& it)
    {
        // An empty range names no register and passes.
        if (it.m_Count == 0)
        {
            return true;
        }
        uint64_t limit = 0;
        switch (it.m_Type)
        {
        case GRF:
            limit = p.GrfCount;
            break;
        case MRF:
            limit = p.MrfCount;
            break;
        case ARF_ACC:
        case ARF_OTHER:
            limit = p.ArfCount;
            break;
        case ARF_FLAG:
            limit = p.FlagCount;
            break;
        default:
            return true;
        }
        // End is one past the last register, hence <=: with a limit of 128, a range ending in
        // register 127 has end 128 and passes.
        return it.End() <= limit;
    };
    for (uint32_t k = 0; k < OPND_COUNT; ++k)
    {
        const COpndInfo& o = m_Opnds[k];
        // Immediates have no register, and the two implicit accumulator slots are left out of the
        // check.
        if (o.m_Used && o.m_RegType != IMM && k != OPND_ACC_WRITE && k != OPND_ACC_READ &&
            !inRange(o.m_RegIterator))
        {
            return false;
        }
    }
    // A predicate reads the flag and a conditional modifier writes it; either way the flag
    // register indexes the tracking tables and must fit them.
    if (m_WritesFlag || m_IsPredicated)
    {
        if (!inRange(GetFlagRegIterator(true)))
        {
            return false;
        }
    }
    return true;
}

// Only a decoded send with a latency entry and a shared function other than 12 returns early;
// every other path falls through to m_Unanalysable, even when the result is a success.
RETVAL CInstInfo::UpdateSendInfo(CGen4EUInstructionDecoder& decoder)
{
    if (!m_IsSend)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t src1File = decoder.IsTernary() ? uint32_t(decoder.GetTernarySrcRegisterFile(1))
                                                  : m_pInstruction->Get(EUField::Src1RegFile);
    // A descriptor that is already set is kept. When source 1 is a register, the value is not in
    // the instruction, so m_MsgDescriptor stays 0 and the descriptor is created undecoded.
    if (m_MsgDescriptor == 0 && src1File == EU_REGISTER_FILE_IMM)
    {
        m_MsgDescriptor = m_pInstruction->DW[3];
    }
    const RETVAL result = PlatformCreateSendDescriptor();
    if (Succeeded(result) && IsSendDecoded())
    {
        const uint32_t sfid = m_pSendDescriptor->m_SharedFunctionId;
        // Shared functions 13 to 15 have no latency entry: such a send is not analysed.
        if (sfid < SEND_LATENCY_COUNT)
        {
            m_SendLatency = Platform().SendLatency[sfid];
            if (sfid != 12)
            {
                return result;
            }
        }
    }
    m_Unanalysable = true;
    return result;
}

// The implicit write from the opcode map is looked at first; failing that, an explicit accumulator
// destination counts.
bool CInstInfo::WritesAcc() const
{
    if (m_Opnds[OPND_ACC_WRITE].m_Used)
    {
        return true;
    }
    if (m_Opnds[OPND_DST].m_Used)
    {
        return m_Opnds[OPND_DST].m_RegType == ARF_ACC;
    }
    return false;
}

uint32_t CInstInfo::PlatformGetMsgRegNum() const
{
    return m_pInstruction->Get(EUField::MessageRegister);
}

uint32_t CInstInfo::PlatformGetFlagRegNum(uint32_t, uint32_t subReg) const
{
    return subReg;
}

const OpndMapRow* CInstInfo::PlatformOpndMap() const
{
    return g_cOpndMapGen4;
}

bool CInstInfo::PlatformIsSend() const
{
    return m_Opcode == EU_OPCODE_SEND;
}

bool CInstInfo::PlatformIsMath() const
{
    return false;
}

bool CInstInfo::PlatformIsFlowControl() const
{
    return m_Opcode == EU_OPCODE_JMPI || (m_Opcode >= EU_OPCODE_IF && m_Opcode <= EU_OPCODE_HALT);
}

bool CInstInfo::PlatformIsCompressed() const
{
    return m_pInstruction->Get(EUField::CompressionControl) == 2;
}

bool CInstInfo::PlatformGetAccWrEnable() const
{
    return true;
}

RETVAL CInstInfo::PlatformCreateSendDescriptor()
{
    // The old descriptor is released first, so calling this again does not leak its reference.
    SendMsgDescriptor::Delete(m_pSendDescriptor);
    return SendMsgDescriptor::Create(Pool(), Platform().Platform, m_MsgDescriptor, 0, PlatformGetMsgRegNum(),
                                     m_pSendDescriptor);
}

RETVAL CInstInfoGen5_75::PlatformCreateSendDescriptor()
{
    // Bit 127 becomes 0x20, above the four bits of the shared function, where the descriptor's
    // Initialize looks for end of thread.
    const uint32_t extended = Decoder().GetSharedFunctionId() + (m_pInstruction->GetBit(127) ? 0x20 : 0);
    SendMsgDescriptor::Delete(m_pSendDescriptor);
    return SendMsgDescriptor::Create(Pool(), Platform().Platform, m_MsgDescriptor, extended,
                                     PlatformGetMsgRegNum(), m_pSendDescriptor);
}

uint32_t CInstInfoGen6::PlatformGetMsgRegNum() const
{
    const CGen4EUInstructionDecoder& d = Decoder();
    // Three-source instructions lay out their registers differently, so the number then comes from
    // the decoder instead of from bits 69 to 76.
    return d.IsTernary() ? d.GetTernarySrcRegisterNumber(0) : m_pInstruction->Get(69, 76);
}

const OpndMapRow* CInstInfoGen6::PlatformOpndMap() const
{
    return g_cOpndMapGen6;
}

bool CInstInfoGen6::PlatformIsSend() const
{
    return m_Opcode == EU_OPCODE_SEND || m_Opcode == EU_OPCODE_SENDC;
}

bool CInstInfoGen6::PlatformIsMath() const
{
    return m_Opcode == EU_OPCODE_MATH;
}

bool CInstInfoGen6::PlatformIsFlowControl() const
{
    // Numbers between IF and ELSE are left out, unlike in the base form, which takes the whole
    // range from IF to HALT.
    return m_Opcode == EU_OPCODE_JMPI || m_Opcode == EU_OPCODE_IF ||
           (m_Opcode >= EU_OPCODE_ELSE && m_Opcode <= EU_OPCODE_HALT) || m_Opcode == EU_OPCODE_CALL ||
           m_Opcode == EU_OPCODE_RET || m_Opcode == EU_OPCODE_FORK;
}

bool CInstInfoGen6::PlatformIsCompressed() const
{
    return true;
}

bool CInstInfoGen6::PlatformGetAccWrEnable() const
{
    // Reads the shared decoder, so the answer is right only while the decoder holds this
    // instruction; Initialize stores it in m_AccWrEnable at that time.
    return Decoder().GetAccWrControl() == 1;
}

uint32_t CInstInfoGen7::PlatformGetFlagRegNum(uint32_t reg, uint32_t subReg) const
{
    // Flattens register and subregister into one index, two per register: register 1, subregister
    // 1 gives 3. RegistersInRange compares flag ranges with FlagCount.
    return 2 * reg + subReg;
}

const OpndMapRow* CInstInfoGen7::PlatformOpndMap() const
{
    return g_cOpndMapGen7;
}

bool CInstInfoGen7::PlatformIsFlowControl() const
{
    // Numbers between ENDIF and WHILE are not flow control here, and neither is FORK, which the
    // generation 6 form includes.
    return (m_Opcode >= EU_OPCODE_JMPI && m_Opcode <= EU_OPCODE_ENDIF) ||
           (m_Opcode >= EU_OPCODE_WHILE && m_Opcode <= EU_OPCODE_HALT) || m_Opcode == EU_OPCODE_CALL ||
           m_Opcode == EU_OPCODE_RET;
}

} // namespace ISAScheduler
} // namespace GHAL3D
