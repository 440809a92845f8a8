// Test-only canonical dumper of the shader IR: every bit a pass may change is printed, in the
// syntax the assembler (IRText.cpp) reads back.
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/IRTextSyntax.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace GHAL3D;

namespace shadertest
{
using namespace irtext;

namespace
{
// Turns decoded shader instructions back into listing text, so that two streams can be compared as
// strings. The helpers each render one piece (a swizzle, register name, index, value or whole
// source operand) and return an empty string where the piece has its default form. DumpInstruction
// joins those pieces in a fixed order: predicate, opcode with suffixes, destinations, sources,
// trailing numbers, then attributes in braces. The stream, list and shader dumpers all end in
// DumpStream, which decodes packed bytes one instruction at a time. No state is kept between
// calls.
std::string SwizzleText(SShaderSwizzle sw)
{
    if (sw.IsIdentity())
        return "";
    std::string s = ".";
    for (unsigned c = 0; c < 4; ++c)
        s += kChannels[sw.Get(c)];
    return s;
}

std::string RegisterName(unsigned file, unsigned number)
{
    char buf[32];
    for (const SFileName& f : kFiles)
    {
        if (f.File == file)
        {
            // The bare name stands for number 0 only; any other number is printed after the prefix
            // so that it stays visible.
            if (file == SHADER_FILE_PRIMITIVE_ID && number == 0)
                return "prim";
            std::snprintf(buf, sizeof(buf), f.Bracketed ? "%s[%u]" : "%s%u", f.Prefix, number);
            return buf;
        }
    }
    std::snprintf(buf, sizeof(buf), "f%u:%u", file, number);
    return buf;
}

std::string SignedText(long long v)
{
    char buf[32];
    // The forced plus sign separates an offset from the register before it, as in [r1.x+2], and
    // zero prints as +0.
    std::snprintf(buf, sizeof(buf), "%+lld", v);
    return buf;
}

// Presence flags, not values, decide what is printed: an offset that is present but zero gives
// [+0], while no register and no offset gives nothing. Only the first swizzle channel of the
// indexing register is shown.
std::string IndexText(bool hasRegister, const SShaderSourceRegisterToken& reg, long long ownOffset, bool hasOffset,
                      long long offset)
{
    if (!hasRegister && !hasOffset)
        return "";
    std::string s = "[";
    if (hasRegister)
    {
        s += RegisterName(reg.GetFile(), reg.GetRegister());
        s += '.';
        s += kChannels[reg.GetSwizzle().Get(0)];
        if (reg.HasOwnOffset())
            s.append("(").append(SignedText(ownOffset)).append(")");
    }
    if (hasOffset)
        s += SignedText(offset);
    return s + "]";
}

std::string ValueText(uint32_t v, bool isFloat)
{
    char buf[48];
    if (isFloat)
    {
        float f;
        std::memcpy(&f, &v, 4);
        std::snprintf(buf, sizeof(buf), "%.9g", double(f));
        uint32_t back = 0;
        // The decimal form is used only if parsing it gives back the same 32 bits. 0x3fc00000
        // prints as 1.5, while infinities and NaNs go out as raw hex, which keeps a NaN's payload.
        if (ParseValue(buf, true, back) && back == v && std::isfinite(f))
            return buf;
        std::snprintf(buf, sizeof(buf), "0x%08x", v);
        return buf;
    }
    // Integers are shown as signed, so 0xffffffff becomes -1.
    std::snprintf(buf, sizeof(buf), "%d", int32_t(v));
    return buf;
}

std::string SourceText(const CShaderInstruction& ins, unsigned s, bool isFloat)
{
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
    std::string o;
    if (t.GetFile() == SHADER_FILE_IMMEDIATE)
    {
        o = "l(";
        // For an immediate, the register number holds the component count: 4 means four values,
        // and anything else is printed as one.
        const unsigned n = t.GetRegister() == 4 ? 4 : 1;
        for (unsigned c = 0; c < n; ++c)
            o += (c ? ", " : "") + ValueText(ins.GetSourceImmediateValue(s, c), isFloat);
        o += ")";
    }
    else
    {
        o = RegisterName(t.GetFile(), t.GetRegister());
        // The access index needs its @ marker because both indexes use the same bracket syntax and
        // either may appear alone.
        if (t.HasAccessRegister() || t.HasAccessOffset())
            o.append("@").append(IndexText(t.HasAccessRegister(), ins.GetSourceAccessRegister(s),
                                 ins.GetSourceAccessRegisterOffset(s), t.HasAccessOffset(),
                                 ins.GetSourceAccessOffset(s)));
        o += IndexText(t.HasIndirectRegister(), ins.GetSourceIndirectRegister(s), ins.GetSourceIndirectRegisterOffset(s),
                       t.HasIndirectOffset(), ins.GetSourceIndirectOffset(s));
        if (t.HasAddressOffsets())
        {
            // These offsets are fetched by component number, not by source number.
            o.append("<").append(std::to_string(ins.GetSourceAddressOffset(0))).append(",");
            o.append(std::to_string(ins.GetSourceAddressOffset(1))).append(",");
            o.append(std::to_string(ins.GetSourceAddressOffset(2))).append(">");
        }
    }
    // The order of wrapping matters: bars go on before the swizzle and the minus goes on last, so
    // a negated absolute r2 reads -|r2|.yyyy.
    if (t.GetAbsolute())
        o = "|" + o + "|";
    o += SwizzleText(t.GetSwizzle());
    if (t.GetNegate())
        o = "-" + o;
    return o;
}
} // namespace

std::string DumpInstruction(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    const SShaderOpcodeToken& h = ins.GetHeader();
    std::string s;
    if (h.IsPredicated())
    {
        const SShaderSourceRegisterToken& p = ins.GetPredicateRegister();
        s = std::string("(") + (p.GetNegate() ? "!" : "") + RegisterName(p.GetFile(), p.GetRegister()) +
            SwizzleText(p.GetSwizzle()) + ") ";
    }
    const char* name = GetShaderOpcodeName(op);
    if (name)
        s += name;
    else
        s.append("OP").append(std::to_string(op));
    const unsigned D = ins.GetDestinationCount();
    // Saturate is read from the first destination only, and the count is tested first because an
    // instruction may have none.
    if (D && ins.GetDestinationRegister(0).GetSaturate())
        s += "_SAT";
    // Zero means no comparison, and the upper bound keeps the index inside the seven entries of
    // kComparisons.
    if (h.GetComparison() && h.GetComparison() < 7)
        s += std::string(".") + kComparisons[h.GetComparison()];
    if (h.GetTest() == SHADER_TEST_ZERO)
        s += ".z";
    if (h.GetTest() == SHADER_TEST_NONZERO)
        s += ".nz";
    std::vector<std::string> ops;
    for (unsigned d = 0; d < D; ++d)
    {
        const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(d);
        std::string o = RegisterName(t.GetFile(), t.GetRegister());
        o += IndexText(t.HasIndirectRegister(), ins.GetDestinationIndirectRegister(d),
                       ins.GetDestinationIndirectRegisterOffset(d), t.HasIndirectOffset(),
                       ins.GetDestinationIndirectOffset(d));
        // A full mask is left out; a partial one lists its set bits from x upwards, so 0x5 becomes
        // .xz.
        if (t.GetWriteMask() != 0xF)
        {
            o += '.';
            for (unsigned c = 0; c < 4; ++c)
                if (t.GetWriteMask() & (1u << c))
                    o += kChannels[c];
        }
        ops.push_back(o);
    }
    // The opcode decides how immediates read: the bits 0x3f800000 print as 1 for a float opcode
    // but as 1065353216 for an integer one.
    const bool isFloat = ShaderOpcodeHasFloatSources(op);
    for (unsigned k = 0; k < ins.GetSourceCount(); ++k)
        ops.push_back(SourceText(ins, k, isFloat));
    if (ShaderOpcodeHasLabel(op))
        ops.push_back(std::to_string(ins.GetLabel()));
    if (ShaderOpcodeHasStream(op))
        ops.push_back(std::to_string(ins.GetAddressableStreamOutNo()));
    for (size_t i = 0; i < ops.size(); ++i)
        s += (i ? ", " : " ") + ops[i];
    if (h.GetInstructionFlag())
        s += " {flag}";
    if (h.IsTyped())
        s.append(" {type=").append(std::to_string(unsigned(ins.GetResourceType()))).append("}");
    if (h.IsCommented())
        s += std::string(" {comment=\"") + (ins.GetComment().GetText() ? ins.GetComment().GetText() : "") + "\"}";
    // Bits outside kNamedOpcodeBits are printed raw, so a change to one still shows in a
    // comparison. With only bit 16 set among them, the text is {bits=0x10000}.
    if (h.Value & ~kNamedOpcodeBits)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), " {bits=0x%x}", h.Value & ~kNamedOpcodeBits);
        s += buf;
    }
    return s;
}

// Text decoded before a bad instruction is kept and the marker ends it, since without a valid
// length the next instruction cannot be found. A null pointer with a nonzero length counts as
// malformed, while zero length gives an empty string.
std::string DumpStream(const uint8_t* bytes, size_t length)
{
    std::string out;
    CShaderInstruction ins;
    size_t at = 0;
    while (at < length)
    {
        if (bytes == nullptr || !Succeeded(ins.ReadFromStream(bytes + at, length - at)))
            return out + "<malformed>\n";
        out += DumpInstruction(ins) + "\n";
        at += ins.GetLength();
    }
    return out;
}

std::string DumpList(CShaderInstructionList& list)
{
    return DumpStream(list.GetLinearAddress(), list.GetByteCount());
}

std::string DumpShader(const CShader& shader)
{
    // A shader without an instruction list gives the same empty text as one whose list holds no
    // bytes.
    return shader.GetInstructionList() ? DumpList(*shader.GetInstructionList()) : std::string();
}

} // namespace shadertest
