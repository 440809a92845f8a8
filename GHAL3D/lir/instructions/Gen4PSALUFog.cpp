// CGen4PSALUInstruction: the linear fog factor, the fog blend, the linear interpolation, the
// front-facing flag, the float to unsigned conversion and the NaN clean-up.
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/PSALUEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kAcc0 = 0x20;
constexpr uint32_t kAcc1 = 0x21;
constexpr uint32_t kMathboxSharedFunction = 1;

bool Simd8Or16(unsigned int n)
{
    return n == 8 || n == 16;
}

} // namespace

RETVAL CGen4PSALUInstruction::Convert_PIXELFOGLINEAR(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (!Simd8Or16(m_ExecutionSize) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = CompressionOf(n);
    const uint32_t fog = SourceReg(1);
    // acc = e4; d = sat(acc + |z|·(−e5)).
    e.Begin(EU_OPCODE_ADD, n, c, false);
    e.Arf(kAcc0, EU_REGISTER_TYPE_F);
    e.Scalar(0, fog, 4, EU_REGISTER_TYPE_F);
    e.Immediate(1, EU_REGISTER_TYPE_F, 0);
    RETVAL result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    e.Begin(EU_OPCODE_MAC, n, c, false);
    e.Saturate();
    e.Grf(DestReg(0), EU_REGISTER_TYPE_F);
    if (m_pReplicateScalar[0] != 0)
    {
        e.Scalar(0, SourceReg(0), m_pReplicatedComponent[0], EU_REGISTER_TYPE_F);
    }
    else
    {
        e.Rows(0, SourceReg(0), EU_REGISTER_TYPE_F);
    }
    e.Abs(0);
    e.Scalar(1, fog, 5, EU_REGISTER_TYPE_F, true);
    return e.Append();
}

RETVAL CGen4PSALUInstruction::Convert_PIXELFOGEXP(bool squared, CGen4CodeGeneratorContext& context) const
{
    if (LaterCore())
    {
        return Convert_Gen6PIXELFOGEXP(squared, context);
    }
    CPSEmitter e(*this, context);
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (!Simd8Or16(m_ExecutionSize) || !e.Ready() || descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = CompressionOf(n);
    const uint32_t m = GetSendPayloadFirstRegIndex();
    const uint32_t d = DestReg(0);
    auto fogCoordinate = [&]() {
        if (m_pReplicateScalar[0] != 0)
        {
            e.Scalar(0, SourceReg(0), m_pReplicatedComponent[0], EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Rows(0, SourceReg(0), EU_REGISTER_TYPE_F);
        }
        e.Abs(0);
    };
    RETVAL result = RETVAL_SUCCESS;
    e.Begin(EU_OPCODE_MUL, n, c, false);
    if (squared)
    {
        e.Grf(d, EU_REGISTER_TYPE_F);
        fogCoordinate();
        e.Scalar(1, SourceReg(1), 7, EU_REGISTER_TYPE_F);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
        e.Begin(EU_OPCODE_MUL, n, c, false);
        e.Mrf(m, EU_REGISTER_TYPE_F);
        e.Rows(0, d, EU_REGISTER_TYPE_F);
        e.Src(1, d, 0, EU_REGISTER_TYPE_F, 8, 8, 1, true);
    }
    else
    {
        e.Mrf(m, EU_REGISTER_TYPE_F);
        fogCoordinate();
        e.Scalar(1, SourceReg(1), 6, EU_REGISTER_TYPE_F, true);
    }
    result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    // Base-2 exponential, saturated, one SIMD8 message per half.
    const uint32_t descriptor =
        descriptors->Mathbox(1, 1, EU_MATHBOX_FUNCTION_EXP, static_cast<EU_MATHBOX_INTEGER_TYPE>(1),
                             static_cast<EU_MATHBOX_PRECISION>(0), static_cast<EU_MATHBOX_SATURATE_CONTROL>(1),
                             static_cast<EU_MATHBOX_DATA_TYPE>(0));
    for (unsigned int h = 0; h < n / 8; ++h)
    {
        e.Encoder().InitSend();
        e.Word().Set(EUField::Opcode, EU_OPCODE_SEND);
        e.Word().Set(EUField::ExecSize, EUExecSizeCode(8));
        if (h == 1)
        {
            SetCompressionOrQtrControl(e.Encoder(), EU_COMPRESSION_CONTROL_SECHALF);
        }
        e.Encoder().SetMessageDstRegisterNumber(m + h);
        e.Encoder().SetSharedFunctionID(kMathboxSharedFunction);
        e.Grf(d + h, EU_REGISTER_TYPE_F);
        e.ArfSrc(0, 0, EU_REGISTER_TYPE_F, 8, 8, 1);
        e.Immediate(1, EU_REGISTER_TYPE_UD, descriptor);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4PSALUInstruction::Convert_Gen6PIXELFOGEXP(bool squared, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (!Simd8Or16(m_ExecutionSize) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = CompressionOf(n);
    const uint32_t d = DestReg(0);
    e.Begin(EU_OPCODE_MUL, n, c, false);
    e.Grf(d, EU_REGISTER_TYPE_F);
    if (m_pReplicateScalar[0] != 0)
    {
        e.Scalar(0, SourceReg(0), m_pReplicatedComponent[0], EU_REGISTER_TYPE_F);
    }
    else
    {
        e.Rows(0, SourceReg(0), EU_REGISTER_TYPE_F);
    }
    e.Abs(0);
    e.Scalar(1, SourceReg(1), squared ? 7 : 6, EU_REGISTER_TYPE_F, !squared);
    RETVAL result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    if (squared)
    {
        e.Begin(EU_OPCODE_MUL, n, c, false);
        e.Grf(d, EU_REGISTER_TYPE_F);
        e.Rows(0, d, EU_REGISTER_TYPE_F);
        e.Src(1, d, 0, EU_REGISTER_TYPE_F, 8, 8, 1, true);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    e.Begin(EU_OPCODE_MATH, n, c, false);
    e.Encoder().SetFunctionControl(EU_MATHBOX_FUNCTION_EXP);
    e.Saturate();
    e.Grf(d, EU_REGISTER_TYPE_F);
    e.Rows(0, d, EU_REGISTER_TYPE_F);
    e.ArfSrc(1, 0, EU_REGISTER_TYPE_F, 8, 8, 1);
    return e.Append();
}

RETVAL CGen4PSALUInstruction::Convert_APPLYFOG(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlend(static_cast<int>(m_FogComponent), context);
}

RETVAL CGen4PSALUInstruction::Convert_LRP(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlend(-1, context);
}

RETVAL CGen4PSALUInstruction::ConvertBlend(int element, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (!Simd8Or16(m_ExecutionSize) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = CompressionOf(n);
    // APPLYFOG: source 0 the colour, 1 the factor; FLRP: source 0 the factor a, 1 the value b.
    const bool fog = element >= 0;
    const uint32_t factor = SourceReg(fog ? 1 : 0);
    const uint32_t third = SourceReg(2);
    auto thirdSource = [&](unsigned int p, unsigned int half, bool negate) {
        if (fog)
        {
            e.Scalar(p, third, static_cast<uint32_t>(element), EU_REGISTER_TYPE_F, negate);
        }
        else
        {
            e.Src(p, third + half, 0, EU_REGISTER_TYPE_F, 8, 8, 1, negate);
        }
    };
    e.Begin(EU_OPCODE_MUL, n, c, false);
    e.Null();
    e.Rows(0, SourceReg(1), EU_REGISTER_TYPE_F);
    e.Rows(1, SourceReg(0), EU_REGISTER_TYPE_F);
    RETVAL result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    e.Begin(EU_OPCODE_MAC, n, c, false);
    e.Null();
    thirdSource(0, 0, true);
    e.Rows(1, factor, EU_REGISTER_TYPE_F);
    result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    const bool split = DirectMRF() && !(n == 16 && m_SecondMRF == m_FirstMRF + 1);
    if (!split)
    {
        e.Begin(EU_OPCODE_ADD, n, c, false);
        if (DirectMRF())
        {
            e.Mrf(m_FirstMRF, EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Grf(DestReg(0), EU_REGISTER_TYPE_F);
        }
        e.ArfSrc(0, kAcc0, EU_REGISTER_TYPE_F, 8, 8, 1);
        thirdSource(1, 0, false);
        return e.Append();
    }
    for (unsigned int h = 0; h < n / 8; ++h)
    {
        e.Begin(EU_OPCODE_ADD, 8, h == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF, false);
        e.Mrf(h == 0 ? m_FirstMRF : m_SecondMRF, EU_REGISTER_TYPE_F);
        e.ArfSrc(0, h == 0 ? kAcc0 : kAcc1, EU_REGISTER_TYPE_F, 8, 8, 1);
        thirdSource(1, h, false);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4PSALUInstruction::Convert_FRONTFACING(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || !Simd8Or16(m_ExecutionSize) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    // The facing field's sign bit: dword 6 before render core 8, word 0 from it on.
    const uint32_t type = LaterCore() ? EU_REGISTER_TYPE_W : EU_REGISTER_TYPE_D;
    e.Begin(EU_OPCODE_CMP, m_ExecutionSize, CompressionOf(m_ExecutionSize), false);
    e.Condition(EU_CONDITIONAL_MODIFIER_GE, FlagDestReg());
    LIRFlow::SetDestination(e.Word(), EU_REGISTER_FILE_ARF, 0, 0, type, false);
    e.Scalar(0, SourceReg(0), LaterCore() ? 0 : 6, type);
    e.Immediate(1, type, 0);
    return e.Append();
}

RETVAL CGen4PSALUInstruction::Convert_FANTIALIASALPHA(bool eightBit, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || !Simd8Or16(m_ExecutionSize) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const uint32_t d0 = DestReg(0);
    const uint32_t d1 = DestReg(1);
    const uint32_t s0 = SourceReg(0);
    RETVAL result = RETVAL_SUCCESS;
    auto append = [&]() {
        result = e.Append();
        return Succeeded(result);
    };
    if (eightBit)
    {
        e.Begin(EU_OPCODE_MOV, n, -1, true);
        e.Grf(d1, EU_REGISTER_TYPE_UW);
        e.Src(0, s0, 16, EU_REGISTER_TYPE_UB, 16, 16, 1);
        if (!append())
        {
            return result;
        }
    }
    else
    {
        // Each byte to two channels, then its low nibble to the even and its high nibble to the odd word.
        e.Begin(EU_OPCODE_MOV, n, -1, true);
        e.Grf(d0, EU_REGISTER_TYPE_UW);
        e.Src(0, s0, 24, EU_REGISTER_TYPE_UB, 1, 2, 0);
        if (!append())
        {
            return result;
        }
        e.Begin(EU_OPCODE_AND, 8, -1, true);
        e.Grf(d1, EU_REGISTER_TYPE_UW);
        e.Word().Set(EUField::DstHorzStride, 2);
        e.Src(0, d0, 0, EU_REGISTER_TYPE_UW, 16, 8, 2);
        e.Immediate(1, EU_REGISTER_TYPE_UW, 0xF);
        if (!append())
        {
            return result;
        }
        e.Begin(EU_OPCODE_SHR, 8, -1, true);
        e.Grf(d1, EU_REGISTER_TYPE_UW, 2);
        e.Word().Set(EUField::DstHorzStride, 2);
        e.Src(0, d0, 1, EU_REGISTER_TYPE_UW, 16, 8, 2);
        e.Immediate(1, EU_REGISTER_TYPE_UW, 4);
        if (!append())
        {
            return result;
        }
    }
    e.Begin(EU_OPCODE_MUL, n, -1, false);
    e.Encoder().SetCompressionControl(static_cast<EU_COMPRESSION_CONTROL>(CompressionOf(n)));
    e.Grf(d0, EU_REGISTER_TYPE_F);
    LIRFlow::SetRegionBySize(e.Word(), 0, n);
    e.Encoder().SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(d1), 0, EU_REGISTER_TYPE_UW);
    LIRFlow::SetRegionBySize(e.Word(), 0, n);
    // 1/255 or 1/15.
    e.Immediate(1, EU_REGISTER_TYPE_F, eightBit ? 0x3B808081u : 0x3D888889u);
    if (!append())
    {
        return result;
    }
    const uint32_t s1 = SourceReg(1);
    e.Begin(EU_OPCODE_AND, 1, -1, true);
    e.Grf(s1, EU_REGISTER_TYPE_UD, 24);
    e.Scalar(0, s1, 6, EU_REGISTER_TYPE_UD);
    e.Immediate(1, EU_REGISTER_TYPE_UD, 0xFBFFFFFFu);
    return e.Append();
}

RETVAL CGen4PSALUInstruction::Convert_FTOUD(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (!Simd8Or16(m_ExecutionSize) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const bool scalar = m_pReplicateScalar[0] != 0;
    const uint32_t k0 = scalar ? m_pReplicatedComponent[0] : 0;
    auto source = [&](uint32_t reg) {
        if (scalar)
        {
            e.Scalar(0, SourceReg(0), k0, EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Rows(0, reg, EU_REGISTER_TYPE_F);
        }
    };
    const bool split = DirectMRF() && n == 16 && m_SecondMRF != m_FirstMRF + 1;
    if (!split)
    {
        e.Begin(EU_OPCODE_MOV, n, -1, false);
        e.Encoder().SetCompressionControl(static_cast<EU_COMPRESSION_CONTROL>(CompressionOf(n)));
        if (DirectMRF())
        {
            e.Mrf(m_FirstMRF, EU_REGISTER_TYPE_UD);
        }
        else
        {
            e.Grf(DestReg(0), EU_REGISTER_TYPE_UD);
        }
        source(SourceReg(0));
        return e.Append();
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < 2; ++h)
    {
        e.Begin(EU_OPCODE_MOV, 8, -1, false);
        e.Encoder().SetCompressionControl(h == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF);
        e.Mrf(h == 0 ? m_FirstMRF : m_SecondMRF, EU_REGISTER_TYPE_UD);
        source(SourceReg(0) + h);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4PSALUInstruction::Convert_CLAMPNAN(CGen4CodeGeneratorContext& context) const
{
    if (m_RegSourceCount == 0)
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
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < m_RegSourceCount && i < m_RegDestCount; ++i)
    {
        const bool scalar = m_pReplicateScalar[i] != 0;
        auto source = [&](unsigned int p, uint32_t type) {
            if (scalar)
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
        // The flag marks the channels that compare unordered with themselves: the NaNs.
        e.Begin(EU_OPCODE_MOV, n, c, false);
        e.Condition(EU_CONDITIONAL_MODIFIER_U, flag);
        e.Null();
        source(0, EU_REGISTER_TYPE_F);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
        e.Begin(EU_OPCODE_SEL, n, c, false);
        e.PredicateInverted(flag);
        e.Grf(DestReg(i), EU_REGISTER_TYPE_UD);
        source(0, EU_REGISTER_TYPE_UD);
        e.Immediate(1, EU_REGISTER_TYPE_UD, 0);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

} // namespace GHAL3D
