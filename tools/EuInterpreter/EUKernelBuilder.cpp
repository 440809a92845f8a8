// The strict test kernel builder: instruction words through the landed encoders, with every value
// checked for a code before it is written.
#include "tools/EuInterpreter/EUKernelBuilder.h"

#include <cstring>
#include <stdexcept>
#include <string>

using namespace G4HDL;

namespace eutest
{

namespace
{
// Region, swizzle, write mask, stride and modifiers keep the SEUOperand defaults, so the caller
// adds them by chaining on the result. Nothing is range-checked here; that happens when an
// instruction takes the operand.
SEUOperand Operand(unsigned file, unsigned reg, unsigned type, unsigned sub)
{
    SEUOperand o;
    o.File = file;
    o.Reg = reg;
    o.Type = type;
    o.Sub = sub;
    return o;
}
} // namespace

SEUOperand R(unsigned reg, unsigned type, unsigned sub)
{
    return Operand(EU_REGISTER_FILE_GRF, reg, type, sub);
}
SEUOperand M(unsigned reg, unsigned type, unsigned sub)
{
    return Operand(EU_REGISTER_FILE_MRF, reg, type, sub);
}
SEUOperand Null(unsigned type)
{
    return Operand(EU_REGISTER_FILE_ARF, 0x00, type, 0);
}
// The number is OR'ed into the low bits of 0x20, so 1 gives 0x21. It has to stay below 16, since
// 16 would give 0x30, the number Flag uses.
SEUOperand Acc(unsigned type, unsigned number)
{
    return Operand(EU_REGISTER_FILE_ARF, 0x20 | number, type, 0);
}
SEUOperand Ip()
{
    return Operand(EU_REGISTER_FILE_ARF, 0xA0, EU_REGISTER_TYPE_D, 0);
}
SEUOperand Address(unsigned sub)
{
    return Operand(EU_REGISTER_FILE_ARF, 0x10, EU_REGISTER_TYPE_UW, sub);
}
SEUOperand Flag(unsigned sub, unsigned type)
{
    return Operand(EU_REGISTER_FILE_ARF, 0x30, type, sub);
}
SEUOperand Imm(unsigned type, uint32_t value)
{
    SEUOperand o = Operand(EU_REGISTER_FILE_IMM, 0, type, 0);
    o.Value = value;
    return o;
}
// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000.
SEUOperand ImmF(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Imm(EU_REGISTER_TYPE_F, bits);
}
SEUOperand ImmD(int32_t value)
{
    return Imm(EU_REGISTER_TYPE_D, uint32_t(value));
}
SEUOperand ImmUD(uint32_t value)
{
    return Imm(EU_REGISTER_TYPE_UD, value);
}
// Marks an absent source. Source returns on 0xFF without writing a field, Op tests for it to
// recognise one-source instructions, and Destination refuses it.
SEUOperand None()
{
    SEUOperand o;
    o.File = 0xFF;
    return o;
}

// Both encoders are made up front because the alignment is chosen per instruction. Throws
// std::invalid_argument directly, as there is no instruction to name yet.
CEUKernelBuilder::CEUKernelBuilder(uint32_t renderCore) : m_RenderCore(renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    if (GHAL3D::CGen4EUInstructionEncoder_Align1::Create(platform, m_pAlign1) != 1 ||
        GHAL3D::CGen4EUInstructionEncoder_Align16::Create(platform, m_pAlign16) != 1)
    {
        throw std::invalid_argument("render core " + std::to_string(renderCore) + " has no encoders");
    }
}

// The builder owns both encoders. Copying is deleted in the class, so no second builder can delete
// them again.
CEUKernelBuilder::~CEUKernelBuilder()
{
    GHAL3D::CGen4EUInstructionEncoder_Align1::Delete(m_pAlign1);
    GHAL3D::CGen4EUInstructionEncoder_Align16::Delete(m_pAlign16);
}

// An instruction under construction is not in m_Program yet, so the program size is its zero-based
// index: with two instructions pushed, an error while encoding the third reads "instruction 2:
// ...".
void CEUKernelBuilder::Reject(const char* what) const
{
    throw std::invalid_argument("instruction " + std::to_string(m_Program.size()) + ": " + what);
}

// Writes through m_pCurrent, so the caller must have selected and initialised the encoder first.
// Sizes above 16 are refused even where the code table knows them.
void CEUKernelBuilder::Exec(unsigned exec)
{
    const uint32_t code = EUExecSizeCode(exec);
    if (code == EU_NO_CODE || exec > 16)
    {
        Reject("execution size has no code");
    }
    m_pCurrent->Instruction().Set(EUField::ExecSize, code);
}

void CEUKernelBuilder::Destination(SEUInstruction& inst, const SEUOperand& dst, bool align16)
{
    // Immediates and the 0xFF of None() both lie above the message register file's code, so this
    // one comparison refuses them.
    if (dst.File > EU_REGISTER_FILE_MRF)
    {
        Reject("destination is not a register");
    }
    // GRF numbers run from 0 to 127 and message registers from 0 to 23. Architecture register
    // numbers pass unchecked.
    if ((dst.File == EU_REGISTER_FILE_GRF && dst.Reg >= 128) || (dst.File == EU_REGISTER_FILE_MRF && dst.Reg >= 24))
    {
        Reject("destination register out of range");
    }
    // Sub counts elements, while the checks and the Align1 field work in bytes: float Sub 3 is
    // byte 12. Float Sub 8 would be byte 32, already the next register, and is refused.
    const unsigned bytes = EUSubRegToBytes(dst.Sub, dst.Type);
    if (bytes >= 32 || EUElementSize(dst.Type) == 0)
    {
        Reject("destination sub-register or type out of range");
    }
    inst.Set(EUField::DstRegFile, dst.File);
    inst.Set(EUField::DstType, dst.Type);
    inst.Set(EUField::DstRegNum, dst.Reg);
    inst.Set(EUField::DstAddrMode, 0);
    if (align16)
    {
        // Align16 addresses only the two 16-byte halves of a register: float Sub 4 is byte 16 and
        // stores 1 in the half field, float Sub 2 is byte 8 and is refused. DstStride is not read
        // in this mode; the write mask selects the channels.
        if (bytes % 16 != 0)
        {
            Reject("Align16 destination sub-register is not 0 or 16 bytes");
        }
        inst.Set(EUField::DstWriteMask, dst.WriteMask);
        inst.Set(EUField::DstSubRegHalf, bytes / 16);
        inst.Set(EUField::DstHorzStride, 1);
    }
    else
    {
        // Code 0 stands for stride 0, which a source region may use to repeat a scalar but which
        // would send every channel of a destination to the same element.
        const uint32_t hs = EUHorzStrideCode(dst.DstStride);
        if (hs == EU_NO_CODE || hs == 0)
        {
            Reject("destination horizontal stride has no code");
        }
        inst.Set(EUField::DstSubReg, bytes);
        inst.Set(EUField::DstHorzStride, hs);
    }
}

// Sets fields both directly and through the Align1 or Align16 encoder, so align16 must match the
// encoder in m_pCurrent; otherwise the two kinds of write land in different instruction words.
void CEUKernelBuilder::Source(unsigned index, const SEUOperand& src, bool align16)
{
    SEUInstruction& inst = m_pCurrent->Instruction();
    if (src.File == 0xFF)
    {
        return;
    }
    // This branch returns before region, swizzle, Negate and Abs are looked at, so a negative
    // constant must be given as the immediate's value, not with the operand's minus.
    if (src.File == EU_REGISTER_FILE_IMM)
    {
        if (src.Type == 4)
        {
            Reject("type 4 is no immediate type");
        }
        inst.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
        inst.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, src.Type);
        // A 16-bit immediate is repeated in both halves of the dword: 0x1234 is stored as
        // 0x12341234. Bits above 15 of the value are dropped, so a sign-extended 0xFFFF8000
        // becomes 0x80008000.
        const bool word = src.Type == EU_REGISTER_TYPE_UW || src.Type == EU_REGISTER_TYPE_W;
        inst.Set(EUField::Immediate, word ? ((src.Value & 0xFFFF) | (src.Value << 16)) : src.Value);
        return;
    }
    if ((src.File == EU_REGISTER_FILE_GRF && src.Reg >= 128) || (src.File == EU_REGISTER_FILE_MRF && src.Reg >= 24))
    {
        Reject("source register out of range");
    }
    if (EUElementSize(src.Type) == 0 || EUSubRegToBytes(src.Sub, src.Type) >= 32)
    {
        Reject("source sub-register or type out of range");
    }
    if (align16)
    {
        m_pAlign16->SetSrc(index, EU_REGISTER_FILE(src.File), src.Reg, src.Sub, EU_REGISTER_TYPE(src.Type));
        if (EUSubRegToBytes(src.Sub, src.Type) % 16 != 0)
        {
            Reject("Align16 source sub-register is not 0 or 16 bytes");
        }
        // Without an explicit region the one left by the encoder stays in force. An Align16 region
        // consists of the vertical stride alone; Width and HorzStride are not read.
        if (src.HasRegion)
        {
            if (EUVertStrideCode(src.VertStride) == EU_NO_CODE)
            {
                Reject("source vertical stride has no code");
            }
            m_pAlign16->SetSrcRegion(index, src.VertStride);
        }
        // Written whether or not HasSwizzle is set; the operand's default 0, 1, 2, 3 is the
        // identity swizzle.
        inst.Set(EUField::SrcField(index, EUField::Src::ChanX), src.Swizzle[0]);
        inst.Set(EUField::SrcField(index, EUField::Src::ChanY), src.Swizzle[1]);
        inst.Set(EUField::SrcField(index, EUField::Src::ChanZ), src.Swizzle[2]);
        inst.Set(EUField::SrcField(index, EUField::Src::ChanW), src.Swizzle[3]);
    }
    else
    {
        // Align1 sources have no channel selects, so a swizzle is refused instead of being
        // silently lost.
        if (src.HasSwizzle)
        {
            Reject("swizzle on an Align1 source");
        }
        m_pAlign1->SetSrc(index, EU_REGISTER_FILE(src.File), src.Reg, src.Sub, EU_REGISTER_TYPE(src.Type));
        if (src.HasRegion)
        {
            if (EUVertStrideCode(src.VertStride) == EU_NO_CODE || EUWidthCode(src.Width) == EU_NO_CODE ||
                EUHorzStrideCode(src.HorzStride) == EU_NO_CODE)
            {
                Reject("source region has no code");
            }
            m_pAlign1->SetSrcRegion(index, src.VertStride, src.Width, src.HorzStride);
        }
    }
    inst.Set(EUField::SrcField(index, EUField::Src::Negate), src.Negate ? 1 : 0);
    inst.Set(EUField::SrcField(index, EUField::Src::Abs), src.Abs ? 1 : 0);
}

// Destination and source 0 the instruction pointer, source 1 an immediate: the operands of jumps.
void CEUKernelBuilder::IpOperands(SEUInstruction& inst, unsigned type)
{
    // The caller must pass the Align1 encoder's own word, because source 0 is set through
    // m_pAlign1 and the rest through inst. Register 0xA0 is the one Ip() names, read here as a
    // scalar with region 0;1,0. The jump distance itself is left for the caller to fill in.
    inst.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
    inst.Set(EUField::DstRegNum, 0xA0);
    inst.Set(EUField::DstType, type);
    inst.Set(EUField::DstHorzStride, 1);
    m_pAlign1->SetSrc(0, EU_REGISTER_FILE_ARF, 0xA0, 0, EU_REGISTER_TYPE(type));
    m_pAlign1->SetSrcRegion(0, 0, 1, 0);
    inst.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    inst.Set(EUField::Src1Type, EU_REGISTER_TYPE_D);
}

// Stores a copy of the encoder's word, which frees the encoder for the next instruction. The
// returned handle keeps an index, not a pointer, so it survives growth of the vector, but it must
// not outlive the builder.
CEUKernelBuilder::CInstruction CEUKernelBuilder::Push(const SEUInstruction& inst)
{
    m_Program.push_back(inst);
    return CInstruction(*this, m_Program.size() - 1);
}

// The word is assembled in the encoder and reaches m_Program only in Push. An operand rejected
// halfway therefore leaves the program unchanged, and the next instruction starts from a fresh
// Init.
CEUKernelBuilder::CInstruction CEUKernelBuilder::Op(unsigned opcode, unsigned exec, const SEUOperand& dst,
                                                    const SEUOperand& src0, const SEUOperand& src1, bool align16)
{
    // Selected before anything else because Exec and Source reach the instruction through
    // m_pCurrent.
    m_pCurrent = align16 ? static_cast<GHAL3D::CGen4EUInstructionEncoder*>(m_pAlign16)
                         : static_cast<GHAL3D::CGen4EUInstructionEncoder*>(m_pAlign1);
    m_pCurrent->Init();
    SEUInstruction& inst = m_pCurrent->Instruction();
    inst.Set(EUField::Opcode, opcode);
    Exec(exec);
    Destination(inst, dst, align16);
    Source(0, src0, align16);
    Source(1, src1, align16);
    // Source wrote nothing for None(). With an immediate source 0 the source 1 fields are left as
    // they are.
    if (src1.File == 0xFF && src0.File != EU_REGISTER_FILE_IMM)
    {
        // One-source instructions: source 1 as the kernel library leaves it.
        inst.Set(EUField::Src1RegFile, 0);
        inst.Set(EUField::Src1Type, inst.Get(EUField::Src0Type));
    }
    return Push(inst);
}

// Op pushes an ordinary Align1 instruction first; its word is then loaded back into the encoder to
// add the function and stored over the pushed copy. The handle stays valid because the index does
// not change.
CEUKernelBuilder::CInstruction CEUKernelBuilder::Math(unsigned function, unsigned exec, const SEUOperand& dst,
                                                      const SEUOperand& src0, const SEUOperand& src1)
{
    if (m_RenderCore != 8)
    {
        Reject("the math instruction exists on generation 6 only");
    }
    CInstruction i = Op(56, exec, dst, src0, src1);
    m_pAlign1->Instruction() = m_Program.back();
    m_pAlign1->SetFunctionControl(EU_MATHBOX_FUNCTION(function));
    m_Program.back() = m_pAlign1->Instruction();
    return i;
}

CEUKernelBuilder::CInstruction CEUKernelBuilder::Ternary(unsigned opcode, unsigned exec, const SEUOperand& dst,
                                                         const SEUOperand& s0, const SEUOperand& s1,
                                                         const SEUOperand& s2)
{
    if (m_RenderCore != 8)
    {
        Reject("three-source instructions exist on generation 6 only");
    }
    // The cast holds only for the encoder made for render core 8, so the core check has to come
    // before it.
    auto* e = static_cast<GHAL3D::CGen6EUInstructionEncoder_Align16*>(m_pAlign16);
    m_pCurrent = e;
    e->InitTernary();
    SEUInstruction& inst = e->Instruction();
    inst.Set(EUField::Opcode, opcode);
    inst.Set(EUField::AccessMode, 1);
    Exec(exec);
    // Narrower than Destination: architecture registers, the null register among them, are refused
    // here.
    if (dst.File != EU_REGISTER_FILE_GRF && dst.File != EU_REGISTER_FILE_MRF)
    {
        Reject("three-source destination is not a register");
    }
    e->SetTernaryDst(EU_REGISTER_FILE(dst.File), dst.Reg, dst.Sub, EU_REGISTER_TYPE(dst.Type));
    // One flag per channel, x in bit 0: a mask of 0x5 writes x and z.
    e->SetTernaryDstWriteMask(dst.WriteMask & 1, dst.WriteMask & 2, dst.WriteMask & 4, dst.WriteMask & 8);
    const SEUOperand* s[3] = {&s0, &s1, &s2};
    for (unsigned i = 0; i < 3; ++i)
    {
        if (s[i]->File != EU_REGISTER_FILE_GRF || s[i]->Type != EU_REGISTER_TYPE_F)
        {
            Reject("three-source operands are float registers");
        }
        e->SetTernarySrc(i, EU_REGISTER_FILE_GRF, s[i]->Reg, s[i]->Sub, EU_REGISTER_TYPE_F);
        e->SetTernarySrcSwizzle(i, EU_CHANNEL(s[i]->Swizzle[0]), EU_CHANNEL(s[i]->Swizzle[1]),
                                EU_CHANNEL(s[i]->Swizzle[2]), EU_CHANNEL(s[i]->Swizzle[3]));
        e->SetTernarySrcNegate(i, s[i]->Negate);
        e->SetTernarySrcAbsolute(i, s[i]->Abs);
    }
    return Push(inst);
}

// The jump count is a signed and the pop count an unsigned 16-bit value, hence the different
// limits.
CEUKernelBuilder::CInstruction CEUKernelBuilder::Flow(unsigned opcode, unsigned exec, int jumpCount,
                                                      unsigned popCount)
{
    if (m_RenderCore == 8)
    {
        Reject("generation 6 flow control takes JIP and UIP");
    }
    if (jumpCount < -32768 || jumpCount > 32767 || popCount > 0xFFFF)
    {
        Reject("jump or pop count out of range");
    }
    m_pCurrent = m_pAlign1;
    m_pAlign1->Init();
    SEUInstruction& inst = m_pAlign1->Instruction();
    inst.Set(EUField::Opcode, opcode);
    Exec(exec);
    // These two opcodes carry no instruction pointer operands and no jump: jumpCount is
    // range-checked but not encoded. The pop count goes into the upper half of the immediate, so 1
    // is stored as 0x00010000.
    if (opcode == EU_OPCODE_ENDIF || opcode == EU_OPCODE_DO)
    {
        inst.Set(EUField::DstRegFile, 0);
        inst.Set(Field(37, 46), 0);
        inst.Set(EUField::Immediate, popCount << 16);
        return Push(inst);
    }
    IpOperands(inst, EU_REGISTER_TYPE_UD);
    // Cuts the sign extension down to the field's 16 bits: -2 becomes 0xFFFE.
    inst.Set(EUField::JumpCount, uint32_t(jumpCount) & 0xFFFF);
    inst.Set(EUField::PopCount, popCount);
    return Push(inst);
}

// Distances are in 8-byte units, so a full 16-byte instruction counts as 2. The opcodes outside
// the break, cont and halt group encode jip alone; their uip is only range-checked.
CEUKernelBuilder::CInstruction CEUKernelBuilder::Flow6(unsigned opcode, unsigned exec, int jip, int uip)
{
    if (m_RenderCore != 8)
    {
        Reject("JIP and UIP exist on generation 6 only");
    }
    if (jip < -32768 || jip > 32767 || uip < -32768 || uip > 32767)
    {
        Reject("JIP or UIP out of range");
    }
    m_pCurrent = m_pAlign1;
    m_pAlign1->Init();
    SEUInstruction& inst = m_pAlign1->Instruction();
    inst.Set(EUField::Opcode, opcode);
    Exec(exec);
    if (opcode == EU_OPCODE_BREAK || opcode == EU_OPCODE_CONT || opcode == EU_OPCODE_HALT)
    {
        IpOperands(inst, EU_REGISTER_TYPE_UD);
        m_pAlign1->SetBreakJIP(unsigned(jip));
        m_pAlign1->SetBreakUIP(unsigned(uip));
    }
    else
    {
        m_pAlign1->SetSrc(0, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_D);
        m_pAlign1->SetSrc(1, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_D);
        m_pAlign1->SetConditionalBranchJIP(unsigned(jip));
    }
    return Push(inst);
}

// Runs at execution size 1 with the mask off, so the jump does not depend on which channels are
// enabled. The count fills the whole 32-bit immediate, which is why it needs no range check, and
// the method works on every render core.
CEUKernelBuilder::CInstruction CEUKernelBuilder::Jmpi(int count)
{
    m_pCurrent = m_pAlign1;
    m_pAlign1->Init();
    SEUInstruction& inst = m_pAlign1->Instruction();
    inst.Set(EUField::Opcode, EU_OPCODE_JMPI);
    Exec(1);
    m_pAlign1->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    IpOperands(inst, EU_REGISTER_TYPE_D);
    inst.Set(EUField::Immediate, uint32_t(count));
    return Push(inst);
}

CEUKernelBuilder::CInstruction CEUKernelBuilder::Send(unsigned exec, const SEUOperand& dst, unsigned msgReg,
                                                      unsigned sfid, uint32_t descriptor, const SEUOperand& src,
                                                      unsigned opcode)
{
    // Render core 8 has 24 message registers, the earlier ones 16.
    if (msgReg >= (m_RenderCore == 8 ? 24u : 16u))
    {
        Reject("message register out of range");
    }
    m_pCurrent = m_pAlign1;
    m_pAlign1->InitSend();
    SEUInstruction& inst = m_pAlign1->Instruction();
    inst.Set(EUField::Opcode, opcode);
    Exec(exec);
    Destination(inst, dst, false);
    // Here src contributes only its type; the payload is read from msgReg, and a register number
    // in src is ignored.
    if (m_RenderCore == 8)
    {
        m_pAlign1->SetSharedFunctionID(sfid);
        m_pAlign1->SetSendSrc0NoMove(msgReg, EU_REGISTER_TYPE(src.Type));
    }
    else
    {
        m_pAlign1->SetMessageDstRegisterNumber(msgReg);
        m_pAlign1->SetSharedFunctionID(sfid);
        // A GRF source is encoded as source 0 and moved to msgReg by the send itself. For another
        // file only the type of src is used, and the message must already be in place.
        if (src.File == EU_REGISTER_FILE_GRF)
        {
            m_pAlign1->SetSrc(0, EU_REGISTER_FILE_GRF, src.Reg, 0, EU_REGISTER_TYPE(src.Type));
        }
        else
        {
            m_pAlign1->SetSendSrc0NoMove(msgReg, EU_REGISTER_TYPE(src.Type));
        }
    }
    // On these cores the function id sits in bits 24 to 27 of the descriptor, which is written
    // last, so the two arguments must agree: sfid 3 needs a descriptor of the form 0x03xxxxxx.
    if (m_RenderCore == 3 || m_RenderCore == 4 || m_RenderCore == 6)
    {
        if (((descriptor >> 24) & 15) != sfid)
        {
            Reject("generation 4.0 descriptor does not carry the shared function id");
        }
    }
    inst.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    inst.Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
    inst.Set(EUField::MessageDescriptor, descriptor);
    return Push(inst);
}

// An instruction with bit 29 set is in the 8-byte compact form and contributes only its first
// half. Offsets are therefore not always index times 16: three instructions, one of them compact,
// give 40 bytes.
std::vector<unsigned char> CEUKernelBuilder::Bytes() const
{
    std::vector<unsigned char> out;
    for (const SEUInstruction& inst : m_Program)
    {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(inst.DW);
        out.insert(out.end(), b, b + (inst.GetBit(29) ? 8 : 16));
    }
    return out;
}

CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::Pred(unsigned flagSub, unsigned control, bool inverse)
{
    SEUInstruction& w = Word();
    w.Set(EUField::PredicateControl, control);
    w.Set(EUField::PredicateInverse, inverse ? 1 : 0);
    w.Set(EUField::FlagSubRegNum, flagSub);
    return *this;
}

// Shares the flag sub-register field with Pred, so the later call decides it for both:
// Pred(1).Cond(m) ends with flag 0 because of the default argument.
CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::Cond(unsigned modifier, unsigned flagSub)
{
    SEUInstruction& w = Word();
    w.Set(EUField::ConditionalModifier, modifier);
    w.Set(EUField::FlagSubRegNum, flagSub);
    return *this;
}

CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::Sat()
{
    Word().Set(EUField::Saturate, 1);
    return *this;
}

// The mask is set by an encoder method, so the stored word makes a round trip through the Align1
// encoder. That overwrites the encoder's working word, which does no harm because each new
// instruction initialises it again.
CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::NoMask()
{
    m_B.m_pAlign1->Instruction() = Word();
    m_B.m_pAlign1->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    Word() = m_B.m_pAlign1->Instruction();
    return *this;
}

CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::NoCMask()
{
    if (m_B.m_RenderCore == 8)
    {
        m_B.Reject("NoCMask exists on generations 4 to 5.75 only");
    }
    m_B.m_pAlign1->Instruction() = Word();
    m_B.m_pAlign1->SetMaskControl(EU_MASK_CONTROL_NOCMASK);
    Word() = m_B.m_pAlign1->Instruction();
    return *this;
}

CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::AccWr()
{
    if (m_B.m_RenderCore != 8)
    {
        m_B.Reject("accumulator write control exists on generation 6 only");
    }
    m_B.m_pAlign1->Instruction() = Word();
    m_B.m_pAlign1->SetAccWrControl(G6HDL::EU_ACCWR_CONTROL_ON);
    Word() = m_B.m_pAlign1->Instruction();
    return *this;
}

// The control value is written as given; its meaning depends on the generation, and no code check
// is made.
CEUKernelBuilder::CInstruction& CEUKernelBuilder::CInstruction::Compr(unsigned control)
{
    Word().Set(EUField::CompressionControl, control);
    return *this;
}

// Looks the word up anew on each call. The reference must not be kept across the next added
// instruction, since the vector may move its storage.
SEUInstruction& CEUKernelBuilder::CInstruction::Word()
{
    return m_B.m_Program.at(m_Index);
}

} // namespace eutest
