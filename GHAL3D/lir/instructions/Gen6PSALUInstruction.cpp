// CGen6PSALUInstruction: the render core 8 layouts and conversions of the pixel ALU instruction.
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/lir/instructions/PSALUEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Architecture register number under which the flags are addressed; flag f is word f of it, so
// byte 2 * f.
constexpr uint32_t kFlagRegister = 0x30;

} // namespace

// Lays out the three opcodes this class converts with operands of its own and leaves the others to
// the base class. Counts must be set before AllocateSizeArrays, and sizes before
// AllocateOperandArrays.
RETVAL CGen6PSALUInstruction::Initialize(unsigned int size)
{
    const GEN4_PSIL_OPCODE op = GetOpcode();
    if (op != GEN4_PSIL_CLAMPNAN && op != GEN4_PSIL_COPYPIXELMASK && op != GEN4_PSIL_SAMPLEINDEX)
    {
        return CGen4PSALUInstruction::Initialize(size);
    }
    // As flag sources, register sources, register destinations and flag destinations: CLAMPNAN has
    // 1, 5, 4, 1; COPYPIXELMASK has 0, 1, 0, 1; SAMPLEINDEX has 0, 2, 1, 0. Convert_CLAMPNAN
    // relies on the mask being the last register source.
    m_FlagSourceCount = op == GEN4_PSIL_CLAMPNAN ? 1 : 0;
    m_RegSourceCount = op == GEN4_PSIL_CLAMPNAN ? 5 : op == GEN4_PSIL_COPYPIXELMASK ? 1 : 2;
    m_RegDestCount = op == GEN4_PSIL_CLAMPNAN ? 4 : op == GEN4_PSIL_COPYPIXELMASK ? 0 : 1;
    m_FlagDestCount = op == GEN4_PSIL_SAMPLEINDEX ? 0 : 1;
    if (m_ImmediateCount < m_RegSourceCount)
    {
        m_ImmediateCount = m_RegSourceCount;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    // Flag operands take the first indices; register operands are reached through RegSource and
    // RegDest.
    for (unsigned int i = 0; i < m_FlagSourceCount; ++i)
    {
        m_pSourceSize[i] = 1;
    }
    for (unsigned int j = 0; j < m_FlagDestCount; ++j)
    {
        m_pDestSize[j] = 1;
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // CLAMPNAN: four values of n registers and the mask word; the others read payload registers.
        m_pSourceSize[RegSource(i)] = op == GEN4_PSIL_CLAMPNAN && i < 4 ? size : 1;
    }
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        m_pDestSize[RegDest(j)] = size;
    }
    return AllocateOperandArrays();
}

bool CGen6PSALUInstruction::ExtendSourceLiveRanges() const
{
    // SAMPLEINDEX writes its destination before it has finished reading source 0. If both shared a
    // register, the later words would read a result in place of the sample bytes.
    return GetOpcode() == GEN4_PSIL_SAMPLEINDEX || CGen4PSALUInstruction::ExtendSourceLiveRanges();
}

RETVAL CGen6PSALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (GetOpcode())
    {
    case GEN4_PSIL_FLRP: return Convert_LRP(context);
    case GEN4_PSIL_CLAMPNAN: return Convert_CLAMPNAN(context);
    case GEN4_PSIL_COPYPIXELMASK: return Convert_COPYPIXELMASK(context);
    case GEN4_PSIL_SAMPLEINDEX: return Convert_SAMPLEINDEX(context);
    default: return CGen4PSALUInstruction::Convert(context);
    }
}

RETVAL CGen6PSALUInstruction::Convert_LRP(CGen4CodeGeneratorContext& context) const
{
    // The three-source form is set through the render core 8 Align16 encoder, so a missing encoder
    // or one of another type fails here.
    auto* encoder = dynamic_cast<CGen6EUInstructionEncoder_Align16*>(context.m_pAlign16Encoder);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // One group of eight channels: s0·s1 + (1 − s0)·s2, s2 from the fog component's element.
    encoder->InitTernary();
    SEUInstruction& word = encoder->Instruction();
    word.Set(EUField::Opcode, EU_OPCODE_LRP);
    word.Set(EUField::AccessMode, 1);
    word.Set(EUField::ExecSize, EUExecSizeCode(8));
    // The second slice of a 16-pixel value runs under the second half's channel enables.
    SetCompressionOrQtrControl(*encoder, (m_QuarterControl & 1u) != 0 ? EU_COMPRESSION_CONTROL_SECHALF
                                                                      : EU_COMPRESSION_CONTROL_NONE);
    // With a direct message register the result goes straight into the payload of the write that
    // follows, and no separate move is needed.
    if (DirectMRF())
    {
        encoder->SetTernaryDst(EU_REGISTER_FILE_MRF, m_FirstMRF, 0, EU_REGISTER_TYPE_F);
    }
    else
    {
        encoder->SetTernaryDst(EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(DestReg(0)), 0, EU_REGISTER_TYPE_F);
    }
    encoder->SetTernaryDstWriteMask(true, true, true, true);
    for (unsigned int k = 0; k < 3; ++k)
    {
        encoder->SetTernarySrc(k, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(SourceReg(k)),
                               k == 2 ? GetFogComponent() : 0, EU_REGISTER_TYPE_F);
        encoder->SetTernarySrcSwizzle(k, EU_CHANNEL_X, EU_CHANNEL_Y, EU_CHANNEL_Z, EU_CHANNEL_W);
    }
    // The fog-component element is one value for every channel.
    encoder->SetTernarySrcDataType(2, EU_MATHBOX_DATA_TYPE_SCALAR);
    return LIRFlow::Append(context, *encoder);
}

// Replaces NaNs by 0 in up to four values, with three words per value: a move that flags the NaN
// channels, an AND that limits the flag to the mask, and a select. With NaNs in channels 1 and 2
// (0b0110) and a mask of 0b0011, the flag becomes 0b0010: channel 1 turns into 0 and channel 2
// keeps its NaN.
RETVAL CGen6PSALUInstruction::Convert_CLAMPNAN(CGen4CodeGeneratorContext& context) const
{
    // With at most the mask left there is no value to clamp, so no code is a success.
    if (m_RegSourceCount <= 1)
    {
        return RETVAL_SUCCESS;
    }
    CPSEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = n == 16 ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
    const uint32_t flag = FlagDestReg();
    const unsigned int maskSource = m_RegSourceCount - 1;
    // Reads value i as EU source p, either as one replicated component or as n channels. It is
    // called twice per value, as float for the test and as UD for the copy.
    auto source = [&](unsigned int p, unsigned int i, uint32_t type) {
        if (m_pReplicateScalar[i] != 0)
        {
            e.Scalar(p, SourceReg(i), m_pReplicatedComponent[i], type);
        }
        else
        {
            e.Encoder().SetSrc(p, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(SourceReg(i)), 0,
                               static_cast<EU_REGISTER_TYPE>(type));
            LIRFlow::SetRegionBySize(e.Word(), p, n);
        }
    };
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < maskSource && i < m_RegDestCount; ++i)
    {
        // The move goes to the null register and exists for its condition alone. It must read
        // floats, because the unordered condition is what recognises a NaN.
        e.Begin(EU_OPCODE_MOV, n, c, false);
        e.Condition(EU_CONDITIONAL_MODIFIER_U, flag);
        e.Null();
        source(0, i, EU_REGISTER_TYPE_F);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
        // Only the pixels of the mask word count as NaNs. No conditional modifier: its flag update
        // would overwrite channel 0 of the flag this instruction writes.
        e.Begin(EU_OPCODE_AND, 1, c, false);
        // The destination takes a byte offset and the source an element index, so flag 1 is byte 2
        // in one and word 1 in the other.
        LIRFlow::SetDestination(e.Word(), EU_REGISTER_FILE_ARF, kFlagRegister, 2 * flag, EU_REGISTER_TYPE_UW, false);
        e.Encoder().SetSrc(0, EU_REGISTER_FILE_ARF, kFlagRegister, flag, EU_REGISTER_TYPE_UW);
        LIRFlow::SetRegion(e.Word(), 0, 0, 1, 0);
        e.Scalar(1, SourceReg(maskSource), m_pReplicateScalar[maskSource] != 0 ? m_pReplicatedComponent[maskSource] : 0,
                 EU_REGISTER_TYPE_UW);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
        // The predicate is inverted: a clear flag bit takes the value and a set bit takes the
        // immediate 0. The UD type copies the bits of the value unchanged.
        e.Begin(EU_OPCODE_SEL, n, c, false);
        e.PredicateInverted(flag);
        e.Grf(DestReg(i), EU_REGISTER_TYPE_UD);
        source(0, i, EU_REGISTER_TYPE_UD);
        e.Immediate(1, EU_REGISTER_TYPE_UD, 0);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen6PSALUInstruction::Convert_COPYPIXELMASK(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t flag = FlagDestReg();
    // One word is moved with the channel mask off, so the flag is loaded even when channel 0 is
    // disabled. The -1 asks for no compression control.
    e.Begin(EU_OPCODE_MOV, 1, -1, true);
    LIRFlow::SetDestination(e.Word(), EU_REGISTER_FILE_ARF, kFlagRegister, 2 * flag, EU_REGISTER_TYPE_UW, false);
    e.Scalar(0, SourceReg(0), 14, EU_REGISTER_TYPE_UW);
    return e.Append();
}

// Gives each pixel its sample index. The wide form reads one byte per group of four pixels; the
// 8-wide form builds a base from a bit of source 1 and adds to it for the upper four channels.
RETVAL CGen6PSALUInstruction::Convert_SAMPLEINDEX(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t d = DestReg(0);
    const uint32_t s0 = SourceReg(0);
    RETVAL result = RETVAL_SUCCESS;
    if (m_ExecutionSize != 8)
    {
        // Each group of four pixels takes one sample byte.
        for (unsigned int k = 0; k < 2; ++k)
        {
            // Region <1;4,0> repeats a byte over four channels and then moves on by one. Starting
            // at byte 2 * k, channels 0-3 take byte 0, 4-7 byte 1, 8-11 byte 2 and 12-15 byte 3.
            e.Begin(EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, true);
            e.Grf(d + k, EU_REGISTER_TYPE_UD);
            e.Src(0, s0, 2 * k, EU_REGISTER_TYPE_UB, 1, 4, 0);
            result = e.Append();
            if (Failed(result))
            {
                return result;
            }
        }
        return result;
    }
    // Bit 0x40 becomes 0 or 2 in all eight channels: 0x40 shifted right by 5 is 2.
    e.Begin(EU_OPCODE_AND, 8, EU_COMPRESSION_CONTROL_NONE, true);
    e.Grf(d, EU_REGISTER_TYPE_UD);
    e.Scalar(0, SourceReg(1), 0, EU_REGISTER_TYPE_UD);
    e.Immediate(1, EU_REGISTER_TYPE_UD, 0x40);
    result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    e.Begin(EU_OPCODE_SHR, 8, EU_COMPRESSION_CONTROL_NONE, true);
    e.Grf(d, EU_REGISTER_TYPE_UD);
    e.Rows(0, d, EU_REGISTER_TYPE_UD);
    e.Immediate(1, EU_REGISTER_TYPE_UD, 5);
    result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    // Writes from byte 16, so only channels 4-7 change: each is the base from channels 0-3 plus
    // byte 1 of source 0. With a base of 2 and a byte of 1, channels 0-3 hold 2 and channels 4-7
    // hold 3.
    e.Begin(EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, true);
    e.Grf(d, EU_REGISTER_TYPE_UD, 16);
    e.Src(0, d, 0, EU_REGISTER_TYPE_UD, 4, 4, 1);
    e.Src(1, s0, 1, EU_REGISTER_TYPE_UB, 4, 4, 0);
    return e.Append();
}

} // namespace GHAL3D
