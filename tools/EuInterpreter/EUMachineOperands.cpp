// EU interpreter: operands. Decoding source and destination fields into regions (Align1) or swizzles
// and write masks (Align16), element reads and writes in the register files with their types and
// modifiers, immediates (including the packed V and VF forms) and the conversion to a destination type.
#include "tools/EuInterpreter/EUMachine.h"

#include "GHAL3D/isa/EUInstructionDecoder.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace G4HDL;

namespace eutest
{

namespace
{
// Element bytes of the types the interpreter handles; DF is not one of them.
unsigned TypeSize(unsigned type)
{
    // The 0 marks a type as unusable: DecodeDestination faults on it, and DecodeSource turns DF
    // away by itself. A size of 0 must not get as far as ReadRaw or WriteRaw, whose alignment test
    // takes byte % size.
    return type == EU_REGISTER_TYPE_DF ? 0 : EUElementSize(type);
}

// The 8-bit restricted float of a VF immediate: sign, 3 exponent bits (bias 3), 4 mantissa bits.
float RestrictedFloat(uint32_t byte)
{
    const unsigned exponent = (byte >> 4) & 7, mantissa = byte & 15;
    // Zero exists only as the all-clear pattern; any other byte has the implied leading 1, even
    // with exponent 0. 0x48 has exponent 4 and mantissa 8, so 1.5 * 2 = 3.0; 0x01 gives 1.0625 /
    // 8, not a denormal.
    float v = (exponent == 0 && mantissa == 0) ? 0.0f
                                               : std::ldexp(1.0f + float(mantissa) / 16.0f, int(exponent) - 3);
    return (byte & 0x80) ? -v : v;
}
} // namespace

// Works out once per instruction what all channels share: file, type, modifiers, base byte and
// region or swizzle. SourceByte and ReadArf then add the channel's own element, so they rely on
// the width, strides and swizzle having been checked here.
bool CEUMachine::DecodeSource(const SExec& x, unsigned index, SOperand& op)
{
    const SEUInstruction& w = *x.W;
    op = SOperand();
    op.File = w.Get(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile);
    op.Type = w.Get(index == 0 ? EUField::Src0Type : EUField::Src1Type);
    if (op.File == EU_REGISTER_FILE_IMM)
    {
        op.Immediate = w.Get(EUField::Immediate);
        // Either source reads its constant from the same Immediate field, so two immediate sources
        // would both get one value.
        if (index == 0 && w.Get(EUField::Src1RegFile) == EU_REGISTER_FILE_IMM)
        {
            return Fault("two immediate sources");
        }
        if (op.Type == 4)
        {
            return Fault("immediate of type 4 has no meaning");
        }
        return true;
    }
    // Only register sources get here. Immediates have already returned, so their type codes are
    // never compared with DF.
    if (op.Type == EU_REGISTER_TYPE_DF)
    {
        return Fault("type DF is not supported");
    }
    const unsigned reg = w.Get(EUField::SrcField(index, EUField::Src::RegNum));
    op.Negate = w.Get(EUField::SrcField(index, EUField::Src::Negate)) != 0;
    op.Abs = w.Get(EUField::SrcField(index, EUField::Src::Abs)) != 0;
    op.Indirect = w.Get(EUField::SrcField(index, EUField::Src::AddrMode)) != 0;
    const unsigned vsCode = w.Get(EUField::SrcField(index, EUField::Src::VertStride));
    if (vsCode == 15 && op.Indirect && !x.Align16)
    {
        // <VxH;1,0>: element c at the address in a0.(sub + c) plus the immediate.
        const unsigned a = w.Get(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg));
        // Each channel uses up one address register: a = 0 with 8 channels just fits, a = 4 with 8
        // channels would need a0.11 and faults.
        if (a + x.ExecSize > 8)
        {
            return Fault("source " + std::to_string(index) + " needs " + std::to_string(x.ExecSize) +
                         " per-channel addresses from a0." + std::to_string(a) + "; a0 has 8");
        }
        op.PerChannelAddress = true;
        op.AddressSub = a;
        // Byte holds only the immediate here, because SourceByte adds the channel's address at
        // each read. Width and strides are left undecoded, which is why SourceByte tests
        // PerChannelAddress before it divides by Width.
        op.Byte = w.Get(EUField::SrcField(index, EUField::Src::IndirectImm));
        return true;
    }
    if (vsCode > 9)
    {
        return Fault("source " + std::to_string(index) + " vertical stride code " + std::to_string(vsCode) +
                     " has no stride");
    }
    // Code 0 is stride 0 and code n is 2^(n-1) elements: code 4 gives 8, and code 9, the highest
    // accepted, gives 256.
    op.VertStride = vsCode == 0 ? 0 : (1u << (vsCode - 1));
    if (x.Align16)
    {
        op.Swizzle[0] = w.Get(EUField::SrcField(index, EUField::Src::ChanX));
        op.Swizzle[1] = w.Get(EUField::SrcField(index, EUField::Src::ChanY));
        op.Swizzle[2] = w.Get(EUField::SrcField(index, EUField::Src::ChanZ));
        op.Swizzle[3] = w.Get(EUField::SrcField(index, EUField::Src::ChanW));
        if (op.Indirect)
        {
            const unsigned a = w.Get(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg));
            // The address register is read once, at decoding, so all channels share this base.
            // Align16 offsets count 16-byte units, unlike the byte offsets of Align1.
            op.Byte = m_Address[a] + 16 * w.Get(EUField::SrcField(index, EUField::Src::IndirectImm16));
        }
        else
        {
            op.Byte = reg * 32 + 16 * w.Get(EUField::SrcField(index, EUField::Src::SubRegHalf));
        }
    }
    else
    {
        const unsigned wCode = w.Get(EUField::SrcField(index, EUField::Src::Width));
        if (wCode > 4)
        {
            return Fault("source " + std::to_string(index) + " width code " + std::to_string(wCode) + " is reserved");
        }
        // Codes 0 to 4 give widths of 1 to 16, so Width is at least 1 and the divisions by it in
        // SourceByte and ReadArf are defined.
        op.Width = 1u << wCode;
        const unsigned hsCode = w.Get(EUField::SrcField(index, EUField::Src::HorzStride));
        op.HorzStride = hsCode == 0 ? 0 : (1u << (hsCode - 1));
        if (op.Indirect)
        {
            const unsigned a = w.Get(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg));
            op.Byte = m_Address[a] + w.Get(EUField::SrcField(index, EUField::Src::IndirectImm));
        }
        else
        {
            op.Byte = reg * 32 + w.Get(EUField::SrcField(index, EUField::Src::SubReg));
        }
    }
    // This comes after the region decoding because ReadArf still needs the width, strides and
    // swizzle. ReadArf locates the register by Arf and ArfSub (a byte offset) and does not use
    // Byte, so clearing Indirect drops any address taken above.
    if (op.File == EU_REGISTER_FILE_ARF)
    {
        op.Byte = reg;
        op.Indirect = false;
        op.Arf = reg;
        op.ArfSub = x.Align16 ? 16 * w.Get(EUField::SrcField(index, EUField::Src::SubRegHalf))
                              : w.Get(EUField::SrcField(index, EUField::Src::SubReg));
    }
    return true;
}

// The counterpart of DecodeSource for the one written operand. It settles the base, stride and
// write mask that WriteDestination applies to each channel, and rejects unusable types first,
// before any size is relied on.
bool CEUMachine::DecodeDestination(const SExec& x, SOperand& op)
{
    const SEUInstruction& w = *x.W;
    op = SOperand();
    op.File = w.Get(EUField::DstRegFile);
    op.Type = w.Get(EUField::DstType);
    if (op.File == EU_REGISTER_FILE_IMM)
    {
        return Fault("immediate destination");
    }
    if (TypeSize(op.Type) == 0)
    {
        return Fault("destination type " + std::to_string(op.Type) + " is not supported");
    }
    const unsigned reg = w.Get(EUField::DstRegNum);
    op.Indirect = w.Get(EUField::DstAddrMode) != 0;
    const unsigned hsCode = w.Get(EUField::DstHorzStride);
    op.HorzStride = hsCode == 0 ? 0 : (1u << (hsCode - 1));
    if (x.Align16)
    {
        op.WriteMask = w.Get(EUField::DstWriteMask);
        op.Byte = op.Indirect ? m_Address[w.Get(EUField::DstIndirectAddrSubReg)] + 16 * w.Get(EUField::DstIndirectImm16)
                              : reg * 32 + 16 * w.Get(EUField::DstSubRegHalf);
        // Align16 elements are always adjacent, whatever the stride field says; WriteDestination
        // leaves out components through WriteMask instead.
        op.HorzStride = 1;
    }
    else
    {
        op.Byte = op.Indirect ? m_Address[w.Get(EUField::DstIndirectAddrSubReg)] + w.Get(EUField::DstIndirectImm)
                              : reg * 32 + w.Get(EUField::DstSubReg);
        // A stride of 0 would put every channel on the same element, so it is accepted only for a
        // single channel. That channel has index 0, so replacing the stride by 1 does not move it.
        if (op.HorzStride == 0)
        {
            if (x.ExecSize > 1)
            {
                return Fault("destination horizontal stride 0 with more than one channel");
            }
            op.HorzStride = 1;
        }
    }
    if (op.File == EU_REGISTER_FILE_MRF && !Gen6() && w.Get(EUField::CompressionControl) == 2 &&
        (reg & 0x80) != 0 && !x.Align16 && !op.Indirect)
    {
        // Compr4: the second half of the compressed instruction lands four message registers after
        // the first half's register (render cores 4 to 7).
        if (m_RenderCore == 3)
        {
            return Fault("Compr4 destinations do not exist on render core 3");
        }
        // The shift in WriteDestination assumes that eight channels fill exactly one register,
        // which holds only for dwords at stride 1.
        if (TypeSize(op.Type) != 4 || op.HorzStride != 1)
        {
            return Fault("Compr4 destination of other than dwords at stride 1");
        }
        op.Compr4 = true;
        // Bit 7 of the register number is the Compr4 flag, so the base computed above is far too
        // high and is replaced. Register field 0x82 means m2, byte 64 plus the sub-register.
        op.Byte = (reg & 0x7F) * 32 + w.Get(EUField::DstSubReg);
    }
    if (op.File == EU_REGISTER_FILE_ARF)
    {
        op.Arf = reg;
        op.ArfSub = x.Align16 ? 16 * w.Get(EUField::DstSubRegHalf) : w.Get(EUField::DstSubReg);
        op.Indirect = false;
    }
    return true;
}

// Byte offset of element 'channel' of a source.
uint32_t CEUMachine::SourceByte(const SExec& x, const SOperand& op, unsigned channel) const
{
    const unsigned size = TypeSize(op.Type);
    if (op.PerChannelAddress)
    {
        return m_Address[(op.AddressSub + channel) & 7] + op.Byte;
    }
    if (x.Align16)
    {
        // Channels go in groups of four: VertStride moves from group to group and the swizzle
        // picks within one. With stride 4 and Swizzle[1] = 0, channel 5 reads element 4, byte 16
        // for dwords.
        return op.Byte + ((channel / 4) * op.VertStride + op.Swizzle[channel % 4]) * size;
    }
    // The region is walked row by row. For <8;4,2> dwords, channel 5 is row 1, column 1: element 8
    // + 2 = 10, byte 40. For <0;1,0> every channel reads element 0, which broadcasts a scalar.
    return op.Byte + ((channel / op.Width) * op.VertStride + (channel % op.Width) * op.HorzStride) * size;
}

// Assembles one little-endian element, with the bits above its size left 0; FromRaw does the sign
// extension. Any file other than GRF is taken as the message registers. m_ReadUnwritten is only
// ever set here, so a caller that defers must clear it before the read.
bool CEUMachine::ReadRaw(unsigned file, uint32_t byte, unsigned size, uint32_t& raw)
{
    uint8_t* base;
    bool* written;
    uint32_t limit;
    const char* name;
    if (file == EU_REGISTER_FILE_GRF)
    {
        base = m_Grf;
        written = m_GrfWritten;
        limit = EU_GRF_COUNT * 32;
        name = "r";
    }
    else
    {
        base = m_Mrf;
        written = m_MrfWritten;
        limit = MrfCount() * 32;
        name = "m";
    }
    // The range test must precede the loop, which indexes both the register bytes and their
    // written flags without further checks.
    if (byte + size > limit)
    {
        return Fault(std::string("read past the last register (") + name + std::to_string(byte / 32) + ")");
    }
    if (byte % size != 0)
    {
        return Fault("misaligned element at byte " + std::to_string(byte));
    }
    raw = 0;
    for (unsigned i = 0; i < size; ++i)
    {
        if (m_FaultOnUnwritten && !written[byte + i])
        {
            if (m_DeferUnwritten)
            {
                // Carried as undefined; the caller faults only where it would be kept.
                m_ReadUnwritten = true;
            }
            else
            {
                return Fault(std::string("read of unwritten ") + name + std::to_string(byte / 32) + "." +
                             std::to_string((byte % 32) / size));
            }
        }
        raw |= uint32_t(base[byte + i]) << (8 * i);
    }
    return true;
}

// Stores the low bytes of raw, little-endian. Both checks come before the loop, so a faulting
// write leaves the registers and their written flags as they were.
bool CEUMachine::WriteRaw(unsigned file, uint32_t byte, unsigned size, uint32_t raw)
{
    uint8_t* base;
    bool* written;
    uint32_t limit;
    if (file == EU_REGISTER_FILE_GRF)
    {
        base = m_Grf;
        written = m_GrfWritten;
        limit = EU_GRF_COUNT * 32;
    }
    else
    {
        base = m_Mrf;
        written = m_MrfWritten;
        limit = MrfCount() * 32;
    }
    if (byte + size > limit)
    {
        return Fault(std::string("write past the last register (") + (file == EU_REGISTER_FILE_GRF ? "r" : "m") +
                     std::to_string(byte / 32) + ")");
    }
    if (byte % size != 0)
    {
        return Fault("misaligned destination element at byte " + std::to_string(byte));
    }
    for (unsigned i = 0; i < size; ++i)
    {
        base[byte + i] = uint8_t(raw >> (8 * i));
        // Storing an undefined result clears the flag even on bytes that were written earlier, so
        // a later read treats them as unwritten instead of using a meaningless value.
        written[byte + i] = !m_WriteUndefined;
    }
    return true;
}

// Widens an element to int64 or double so that later arithmetic and modifiers have headroom:
// 0xFFFFFFFF is -1 as D and 4294967295 as UD. Bits above the type's size are ignored. Types not
// listed are read as a 32-bit float.
CEUMachine::SValue CEUMachine::FromRaw(uint32_t raw, unsigned type)
{
    SValue v;
    switch (type)
    {
    case EU_REGISTER_TYPE_UD:
        v.I = int64_t(raw);
        break;
    case EU_REGISTER_TYPE_D:
        v.I = int64_t(int32_t(raw));
        break;
    case EU_REGISTER_TYPE_UW:
        v.I = int64_t(raw & 0xFFFF);
        break;
    case EU_REGISTER_TYPE_W:
        v.I = int64_t(int16_t(uint16_t(raw)));
        break;
    case EU_REGISTER_TYPE_UB:
        v.I = int64_t(raw & 0xFF);
        break;
    case EU_REGISTER_TYPE_B:
        v.I = int64_t(int8_t(uint8_t(raw)));
        break;
    default:
    {
        float f;
        std::memcpy(&f, &raw, 4);
        v.IsFloat = true;
        v.F = f;
        break;
    }
    }
    return v;
}

// The accumulator keeps 16 channels, acc0 channels 0-7 and acc1 channels 8-15. acc0 and the implicit
// accumulator follow the instruction's channels (a second-half instruction reaches 8-15 through
// them, a 16-wide region runs from acc0 on into acc1); acc1 names channels 8-15 whatever the
// instruction's half, so the second half of a split 16-wide result is read from acc1.
// Sub-registers name the same channels as the destination and are not applied.
bool CEUMachine::AccumulatorElement(const SExec& x, unsigned number, unsigned element, unsigned& index)
{
    if (number > 1)
    {
        return Fault("accumulator acc" + std::to_string(number) + " does not exist");
    }
    if (number == 0)
    {
        // In a second-half instruction with ChannelOffset 8, element 3 is channel 11; in a 16-wide
        // one starting at 0, element 8 is channel 8, the first of acc1.
        index = (x.ChannelOffset + element) % EU_ACCUMULATOR_CHANNELS;
        return true;
    }
    index = 8 + element;
    if (index >= EU_ACCUMULATOR_CHANNELS)
    {
        return Fault("element " + std::to_string(element) +
                     " of acc1 lies past the accumulator's 16 channels");
    }
    return true;
}

bool CEUMachine::ReadArf(const SExec& x, const SOperand& op, unsigned channel, SValue& v)
{
    // The register number packs the kind into its high four bits and the instance into the low
    // four: 0x21 is kind 2, number 1.
    const unsigned kind = op.Arf >> 4, number = op.Arf & 15;
    // Element of the region (Align1) or of the swizzle (Align16) in the register.
    const unsigned element = x.Align16 ? (channel / 4) * op.VertStride + op.Swizzle[channel % 4]
                                       : (channel / op.Width) * op.VertStride + (channel % op.Width) * op.HorzStride;
    uint32_t raw = 0;
    switch (kind)
    {
    case EU_ARCHITECTURE_REGISTER_NULL:
        v = FromRaw(0, op.Type);
        return true;
    case EU_ARCHITECTURE_REGISTER_ACCUMULATOR:
    {
        unsigned index;
        if (!AccumulatorElement(x, number, element, index))
        {
            return false;
        }
        if (m_AccUndefined[index])
        {
            if (!m_DeferUnwritten)
            {
                return Fault("read of an accumulator channel computed from an unwritten register");
            }
            m_ReadUnwritten = true;
        }
        v = m_Acc[index];
        // The accumulator stores values, not register bits, so only a change between float and
        // integer converts. An integer wider than the operand's type comes back whole.
        if (op.Type != EU_REGISTER_TYPE_F && v.IsFloat)
        {
            v.IsFloat = false;
            v.I = int64_t(v.F);
        }
        else if (op.Type == EU_REGISTER_TYPE_F && !v.IsFloat)
        {
            v.IsFloat = true;
            v.F = double(float(v.I));
        }
        return true;
    }
    case EU_ARCHITECTURE_REGISTER_ADDRESS:
        // ArfSub is in bytes and address registers are words: offset 4 with element 1 is a0.3. The
        // index wraps at 8.
        raw = m_Address[(op.ArfSub / 2 + element) & 7];
        break;
    case EU_ARCHITECTURE_REGISTER_FLAG:
        // The two 16-bit flags are read as one dword only by a 4-byte type at offset 0; an offset
        // of 2 or more selects the second flag alone.
        raw = op.ArfSub >= 2 ? m_Flag[1] : (TypeSize(op.Type) == 4 ? (m_Flag[0] | uint32_t(m_Flag[1]) << 16) : m_Flag[0]);
        break;
    // A byte or word sub-register reads from its byte within the dword.
    case EU_ARCHITECTURE_REGISTER_STATE:
        raw = m_State[(op.ArfSub / 4) & 3] >> (8 * (op.ArfSub % 4));
        break;
    case EU_ARCHITECTURE_REGISTER_CONTROL:
        raw = m_Control[(op.ArfSub / 4) & 3] >> (8 * (op.ArfSub % 4));
        break;
    case EU_ARCHITECTURE_REGISTER_IP:
        raw = m_Kernel->Program[m_Current].Address;
        break;
    case EU_ARCHITECTURE_REGISTER_MASK:
        raw = m_DispatchMask;
        break;
    default:
        return Fault("architecture register " + Hex(op.Arf) + " cannot be read here");
    }
    v = FromRaw(raw, op.Type);
    return true;
}

bool CEUMachine::ReadSource(const SExec& x, const SOperand& op, unsigned channel, SValue& v)
{
    if (op.File == EU_REGISTER_FILE_IMM)
    {
        switch (op.Type)
        {
        case EU_REGISTER_TYPE_V:
        {
            const uint32_t nibble = (op.Immediate >> (4 * (channel % 8))) & 15;
            v.IsFloat = false;
            // Each nibble is a signed 4-bit integer: 0xF is 15 - 16 = -1. The eight nibbles repeat
            // from channel 8 on.
            v.I = int64_t(nibble) - ((nibble & 8) ? 16 : 0);
            break;
        }
        case EU_REGISTER_TYPE_VF:
            v.IsFloat = true;
            v.F = RestrictedFloat((op.Immediate >> (8 * (channel % 4))) & 0xFF);
            break;
        default:
            v = FromRaw(op.Immediate, op.Type);
            break;
        }
        // Immediates return before the modifiers below, so Abs and Negate affect register sources
        // only.
        return true;
    }
    if (op.File == EU_REGISTER_FILE_ARF)
    {
        if (!ReadArf(x, op, channel, v))
        {
            return false;
        }
    }
    else
    {
        uint32_t raw;
        if (!ReadRaw(op.File, SourceByte(x, op, channel), TypeSize(op.Type), raw))
        {
            return false;
        }
        v = FromRaw(raw, op.Type);
    }
    // Abs must come before Negate, so that both together give -|x|: -3 becomes 3, then -3. For a D
    // element of -2147483648 the result 2147483648 still fits, since integers are held in 64 bits.
    if (op.Abs)
    {
        if (v.IsFloat)
        {
            v.F = std::fabs(v.F);
        }
        else
        {
            v.I = v.I < 0 ? -v.I : v.I;
        }
    }
    if (op.Negate)
    {
        if (v.IsFloat)
        {
            v.F = -v.F;
        }
        else
        {
            v.I = -v.I;
        }
    }
    return true;
}

// The raw bits of a value converted to a destination type: float to integer rounds toward zero and
// clamps to the type's range (NaN gives 0); integer to a narrower integer keeps the low bits unless
// saturated; saturated floats clamp to [0, 1].
uint32_t CEUMachine::ToRaw(const SValue& value, unsigned type, bool saturate)
{
    if (type == EU_REGISTER_TYPE_F)
    {
        float f = value.IsFloat ? float(value.F) : float(value.I);
        if (saturate)
        {
            // NaN is tested first because both comparisons are false for it and it would otherwise
            // pass through unclamped.
            f = std::isnan(f) ? 0.0f : (f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f));
        }
        uint32_t raw;
        std::memcpy(&raw, &f, 4);
        return raw;
    }
    int64_t lo = 0, hi = 0;
    switch (type)
    {
    case EU_REGISTER_TYPE_UD:
        hi = 0xFFFFFFFFll;
        break;
    case EU_REGISTER_TYPE_D:
        lo = -0x80000000ll;
        hi = 0x7FFFFFFFll;
        break;
    case EU_REGISTER_TYPE_UW:
        hi = 0xFFFF;
        break;
    case EU_REGISTER_TYPE_W:
        lo = -0x8000;
        hi = 0x7FFF;
        break;
    case EU_REGISTER_TYPE_UB:
        hi = 0xFF;
        break;
    default:
        lo = -0x80;
        hi = 0x7F;
        break;
    }
    int64_t i;
    if (value.IsFloat)
    {
        // The value is rounded to single precision first, as a float register would hold it. The
        // range comparisons then keep out-of-range values away from the int64 conversion, which is
        // undefined for them; -2.7 truncates to -2.
        const double f = float(value.F);
        if (std::isnan(f))
        {
            i = 0;
        }
        else if (f <= double(lo))
        {
            i = lo;
        }
        else if (f >= double(hi))
        {
            i = hi;
        }
        else
        {
            i = int64_t(std::trunc(f));
        }
    }
    else
    {
        i = value.I;
        if (saturate)
        {
            i = i < lo ? lo : (i > hi ? hi : i);
        }
    }
    // Yields 32 bits even for narrow types; WriteRaw keeps the low bytes. An unsaturated 300
    // written as UB is 0x12C here and stored as 0x2C (44), while a saturated one is stored as 255.
    return uint32_t(uint64_t(i));
}

// Takes the result in two forms: the accumulator keeps value with its full width, the other
// registers take the converted bits in raw.
bool CEUMachine::WriteArf(const SExec& x, const SOperand& op, unsigned channel, const SValue& value, uint32_t raw)
{
    const unsigned kind = op.Arf >> 4, number = op.Arf & 15;
    switch (kind)
    {
    case EU_ARCHITECTURE_REGISTER_NULL:
        return true;
    case EU_ARCHITECTURE_REGISTER_ACCUMULATOR:
    {
        unsigned index;
        if (!AccumulatorElement(x, number, channel * op.HorzStride, index))
        {
            return false;
        }
        m_Acc[index] = value;
        // The accumulator has its own undefined marks, as it lies outside the register files whose
        // written flags WriteRaw keeps. ReadArf checks them.
        m_AccUndefined[index] = m_WriteUndefined;
        return true;
    }
    case EU_ARCHITECTURE_REGISTER_ADDRESS:
        m_Address[(op.ArfSub / 2 + channel * op.HorzStride) & 7] = uint16_t(raw);
        return true;
    case EU_ARCHITECTURE_REGISTER_FLAG:
        if (TypeSize(op.Type) == 4 && op.ArfSub == 0)
        {
            m_Flag[0] = uint16_t(raw);
            m_Flag[1] = uint16_t(raw >> 16);
        }
        else
        {
            m_Flag[op.ArfSub >= 2 ? 1 : 0] = uint16_t(raw);
        }
        return true;
    case EU_ARCHITECTURE_REGISTER_STATE:
        m_State[(op.ArfSub / 4) & 3] = raw;
        return true;
    case EU_ARCHITECTURE_REGISTER_CONTROL:
        m_Control[(op.ArfSub / 4) & 3] = raw;
        return true;
    case EU_ARCHITECTURE_REGISTER_IP:
        // There is a single next instruction pointer, so channel 0 supplies it and the other
        // channels succeed without effect.
        if (channel == 0)
        {
            m_NextIp = raw;
        }
        return true;
    case EU_ARCHITECTURE_REGISTER_MASK_STACK:
    case EU_ARCHITECTURE_REGISTER_MASK_STACK_DEPTH:
    case EU_ARCHITECTURE_REGISTER_MASK:
        return Fault("writes of mask registers are not supported");
    default:
        return Fault("architecture register " + Hex(op.Arf) + " cannot be written");
    }
}

bool CEUMachine::WriteDestination(const SExec& x, const SOperand& op, unsigned channel, const SValue& value,
                                  bool saturate)
{
    // A masked-off component returns before anything is converted or stored, so it keeps both its
    // old value and its written state. A mask of 1 lets only channels 0, 4, 8 and 12 through.
    if (x.Align16 && ((op.WriteMask >> (channel % 4)) & 1) == 0)
    {
        return true;
    }
    const uint32_t raw = ToRaw(value, op.Type, saturate);
    if (op.File == EU_REGISTER_FILE_ARF)
    {
        SValue v = value;
        // The accumulator gets the unconverted value where it can, so an integer product keeps its
        // bits above 32. Saturation, or a change between float and integer, needs the converted
        // result instead, which is rebuilt from raw.
        if (saturate || v.IsFloat != (op.Type == EU_REGISTER_TYPE_F))
        {
            v = FromRaw(raw, op.Type);
        }
        return WriteArf(x, op, channel, v, raw);
    }
    const unsigned size = TypeSize(op.Type);
    // Channel 8 on would be one register on; Compr4 puts it four on.
    const uint32_t compr4 = op.Compr4 && channel >= 8 ? 3 * EU_REGISTER_BYTES : 0;
    // For a Compr4 dword destination at m2, channel 8 goes to byte 64 + 32 + 96 = 192, the start
    // of m6, while channel 7 ends m2.
    return WriteRaw(op.File, op.Byte + channel * op.HorzStride * size + compr4, size, raw);
}

} // namespace eutest
