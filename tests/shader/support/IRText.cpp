// Test-only IR assembler and canonical dumper.
#include "tests/shader/support/IRText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace GHAL3D;

namespace shadertest
{
namespace
{
struct SFileName
{
    const char* Prefix;
    unsigned File;
    bool Bracketed;
};

const SFileName kFiles[] = {
    {"cb", SHADER_FILE_CONSTANT_BUFFER, true}, {"prim", SHADER_FILE_PRIMITIVE_ID, false},
    {"r", SHADER_FILE_TEMPORARY, false},       {"v", SHADER_FILE_INPUT, false},
    {"o", SHADER_FILE_OUTPUT, false},          {"s", SHADER_FILE_SAMPLER, false},
    {"t", SHADER_FILE_RESOURCE, false},        {"c", SHADER_FILE_CONSTANT_REGISTER, true},
    {"p", SHADER_FILE_PREDICATE, false},
};

const char* kComparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};

std::string Lower(std::string s)
{
    for (char& c : s)
    {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

int Channel(char c)
{
    switch (c)
    {
    case 'x':
        return 0;
    case 'y':
        return 1;
    case 'z':
        return 2;
    case 'w':
        return 3;
    default:
        return -1;
    }
}

bool Fail(std::string* error, const std::string& message)
{
    if (error)
    {
        *error = message;
    }
    return false;
}

// Splits the operand list at top-level commas.
std::vector<std::string> SplitOperands(const std::string& s)
{
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s)
    {
        if (c == '(' || c == '[')
            ++depth;
        if (c == ')' || c == ']')
            --depth;
        if (c == ',' && depth == 0)
        {
            out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!Trim(cur).empty())
        out.push_back(Trim(cur));
    return out;
}

struct SRegister
{
    unsigned File = 0;
    unsigned Number = 0;
    bool HasIndirectRegister = false;
    unsigned IndexFile = 0, IndexNumber = 0, IndexChannel = 0;
    bool HasIndirectOffset = false;
    long Offset = 0;
    std::string Rest; // after the register (".mask" / ".swizzle")
};

bool ParseRegister(const std::string& text, SRegister& r, std::string* error);

bool ParseIndex(const std::string& inside, SRegister& r, std::string* error)
{
    std::string s = Trim(inside);
    size_t plus = s.find_first_of("+-", 1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
    {
        plus = 0;
    }
    std::string reg = Trim(plus == std::string::npos ? s : s.substr(0, plus));
    if (!reg.empty())
    {
        SRegister idx;
        if (!ParseRegister(reg, idx, error) || idx.Rest.size() != 2 || Channel(idx.Rest[1]) < 0)
        {
            return Fail(error, "bad index register: " + reg);
        }
        r.HasIndirectRegister = true;
        r.IndexFile = idx.File;
        r.IndexNumber = idx.Number;
        r.IndexChannel = unsigned(Channel(idx.Rest[1]));
    }
    if (plus != std::string::npos)
    {
        r.HasIndirectOffset = true;
        r.Offset = std::strtol(s.c_str() + plus, nullptr, 0);
    }
    return true;
}

bool ParseRegister(const std::string& text, SRegister& r, std::string* error)
{
    std::string s = text;
    if (s.size() > 1 && s[0] == 'f' && std::isdigit(static_cast<unsigned char>(s[1])))
    {
        size_t colon = s.find(':');
        if (colon == std::string::npos)
            return Fail(error, "bad register: " + text);
        r.File = unsigned(std::strtoul(s.c_str() + 1, nullptr, 10));
        size_t end = colon + 1;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
            ++end;
        r.Number = unsigned(std::strtoul(s.c_str() + colon + 1, nullptr, 10));
        s = s.substr(end);
    }
    else
    {
        const SFileName* found = nullptr;
        for (const SFileName& f : kFiles)
        {
            if (s.compare(0, std::strlen(f.Prefix), f.Prefix) == 0)
            {
                found = &f;
                break;
            }
        }
        if (!found)
            return Fail(error, "bad register: " + text);
        r.File = found->File;
        s = s.substr(std::strlen(found->Prefix));
        if (found->File == SHADER_FILE_PRIMITIVE_ID)
        {
            r.Number = 0;
        }
        else if (found->Bracketed)
        {
            size_t close = s.find(']');
            if (s.empty() || s[0] != '[' || close == std::string::npos)
                return Fail(error, "bad register: " + text);
            r.Number = unsigned(std::strtoul(s.c_str() + 1, nullptr, 10));
            s = s.substr(close + 1);
        }
        else
        {
            size_t end = 0;
            while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
                ++end;
            if (end == 0)
                return Fail(error, "bad register: " + text);
            r.Number = unsigned(std::strtoul(s.c_str(), nullptr, 10));
            s = s.substr(end);
        }
    }
    if (!s.empty() && s[0] == '[')
    {
        size_t close = s.find(']');
        if (close == std::string::npos || !ParseIndex(s.substr(1, close - 1), r, error))
            return Fail(error, "bad index: " + text);
        s = s.substr(close + 1);
    }
    r.Rest = s;
    return true;
}

bool ParseSwizzle(const std::string& rest, SShaderSwizzle& sw, std::string* error)
{
    sw = g_cIdentityShaderSwizzle;
    if (rest.empty())
        return true;
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 5)
        return Fail(error, "bad swizzle: " + rest);
    unsigned sel[4];
    for (unsigned i = 0; i < 4; ++i)
    {
        const size_t k = i + 1 < rest.size() ? i + 1 : rest.size() - 1; // short forms repeat the last
        const int c = Channel(rest[k]);
        if (c < 0)
            return Fail(error, "bad swizzle: " + rest);
        sel[i] = unsigned(c);
    }
    sw = SShaderSwizzle::Make(sel[0], sel[1], sel[2], sel[3]);
    return true;
}

bool ParseMask(const std::string& rest, unsigned& mask, std::string* error)
{
    mask = 0xF;
    if (rest.empty())
        return true;
    if (rest[0] != '.')
        return Fail(error, "bad mask: " + rest);
    mask = 0;
    for (size_t i = 1; i < rest.size(); ++i)
    {
        const int c = Channel(rest[i]);
        if (c < 0)
            return Fail(error, "bad mask: " + rest);
        mask |= 1u << c;
    }
    return true;
}

SShaderSourceRegisterToken IndexToken(const SRegister& r)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetFile(r.IndexFile);
    t.SetRegister(r.IndexNumber);
    t.SetSwizzle(SShaderSwizzle::Make(r.IndexChannel, r.IndexChannel, r.IndexChannel, r.IndexChannel));
    return t;
}

uint32_t ParseValue(const std::string& text, bool isFloat)
{
    std::string s = Trim(text);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        return uint32_t(std::strtoul(s.c_str(), nullptr, 16));
    }
    if (isFloat)
    {
        float f = std::strtof(s.c_str(), nullptr);
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    }
    return uint32_t(std::strtoll(s.c_str(), nullptr, 10));
}

bool ParseSource(const std::string& textIn, unsigned s, CShaderInstruction& ins, std::string* error)
{
    std::string text = Trim(textIn);
    bool negate = false, absolute = false;
    if (!text.empty() && text[0] == '-')
    {
        negate = true;
        text = Trim(text.substr(1));
    }
    std::string after;
    if (!text.empty() && text[0] == '|')
    {
        size_t close = text.find('|', 1);
        if (close == std::string::npos)
            return Fail(error, "bad absolute: " + textIn);
        absolute = true;
        after = text.substr(close + 1);
        text = text.substr(1, close - 1) + after;
    }
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    if (text.compare(0, 2, "l(") == 0)
    {
        size_t close = text.find(')');
        if (close == std::string::npos)
            return Fail(error, "bad immediate: " + textIn);
        std::vector<std::string> vals = SplitOperands(text.substr(2, close - 2));
        if (vals.size() != 1 && vals.size() != 4)
            return Fail(error, "immediates take 1 or 4 values: " + textIn);
        const bool isFloat = ShaderOpcodeHasFloatSources(ins.GetOpcode());
        for (unsigned c = 0; c < vals.size(); ++c)
        {
            uint32_t v = ParseValue(vals[c], isFloat);
            ins.SetSourceImmediateValue(s, SHADER_CHANNEL(c), &v);
        }
        t.SetFile(SHADER_FILE_IMMEDIATE);
        t.SetRegister(unsigned(vals.size()));
        SShaderSwizzle sw;
        if (!ParseSwizzle(text.substr(close + 1), sw, error))
            return false;
        t.SetSwizzle(sw);
    }
    else
    {
        SRegister r;
        if (!ParseRegister(text, r, error))
            return false;
        SShaderSwizzle sw;
        if (!ParseSwizzle(r.Rest, sw, error))
            return false;
        t.SetFile(r.File);
        t.SetRegister(r.Number);
        t.SetSwizzle(sw);
        if (r.HasIndirectRegister)
        {
            t.SetIndirectRegister(true);
            ins.SetSourceIndirectRegister(s, IndexToken(r));
        }
        if (r.HasIndirectOffset)
        {
            t.SetIndirectOffset(true);
            ins.SetSourceIndirectOffset(s, r.Offset);
        }
    }
    t.SetNegate(negate);
    t.SetAbsolute(absolute);
    ins.SetSourceRegister(s, t);
    return true;
}

bool ParseDestination(const std::string& text, unsigned d, bool saturate, CShaderInstruction& ins,
                      std::string* error)
{
    SRegister r;
    if (!ParseRegister(Trim(text), r, error))
        return false;
    unsigned mask;
    if (!ParseMask(r.Rest, mask, error))
        return false;
    SShaderDestinationRegisterToken t = g_cInitShaderDestinationRegisterToken;
    t.SetFile(r.File);
    t.SetRegister(r.Number);
    t.SetWriteMask(mask);
    t.SetSaturate(saturate);
    if (r.HasIndirectRegister)
    {
        t.SetIndirectRegister(true);
        ins.SetDestinationIndirectRegister(d, IndexToken(r));
    }
    if (r.HasIndirectOffset)
    {
        t.SetIndirectOffset(true);
        ins.SetDestinationIndirectOffset(d, r.Offset);
    }
    ins.SetDestinationRegister(d, t);
    return true;
}

int FindOpcode(const std::string& name)
{
    const std::string up = Lower(name);
    if (up.compare(0, 2, "op") == 0 && up.size() > 2 && std::isdigit(static_cast<unsigned char>(up[2])))
    {
        return int(std::strtoul(up.c_str() + 2, nullptr, 10));
    }
    for (unsigned op = 0; op < kShaderOpcodeCount; ++op)
    {
        const char* n = GetShaderOpcodeName(op);
        if (n && Lower(n) == up)
            return int(op);
    }
    return -1;
}

const char kChannels[] = "xyzw";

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
            if (file == SHADER_FILE_PRIMITIVE_ID && number == 0)
                return "prim";
            std::snprintf(buf, sizeof(buf), f.Bracketed ? "%s[%u]" : "%s%u", f.Prefix, number);
            return buf;
        }
    }
    std::snprintf(buf, sizeof(buf), "f%u:%u", file, number);
    return buf;
}

std::string IndexText(bool hasRegister, const SShaderSourceRegisterToken& reg, bool hasOffset,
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
    }
    if (hasOffset)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%+lld", offset);
        s += buf;
    }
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
        uint32_t back = ParseValue(buf, true);
        if (back == v && std::isfinite(f))
            return buf;
        std::snprintf(buf, sizeof(buf), "0x%08x", v);
        return buf;
    }
    std::snprintf(buf, sizeof(buf), "%d", int32_t(v));
    return buf;
}
} // namespace

bool AssembleLine(const std::string& lineIn, CShaderInstruction& out, std::string* error)
{
    out.Init();
    std::string line = lineIn.substr(0, lineIn.find(';'));
    line = Trim(line);
    if (line.empty())
        return Fail(error, "empty line");
    // Predicate prefix: (p0), (!p0), (p0.x).
    bool predicated = false;
    SShaderSourceRegisterToken predicate = g_cInitShaderSourceRegisterToken;
    if (line[0] == '(')
    {
        size_t close = line.find(')');
        if (close == std::string::npos)
            return Fail(error, "bad predicate: " + lineIn);
        std::string text = Trim(line.substr(1, close - 1));
        const bool inverted = !text.empty() && text[0] == '!';
        SRegister r;
        SShaderSwizzle sw;
        if (!ParseRegister(inverted ? text.substr(1) : text, r, error) || r.File != SHADER_FILE_PREDICATE ||
            !ParseSwizzle(r.Rest, sw, error))
            return Fail(error, "bad predicate: " + lineIn);
        predicate.SetFile(SHADER_FILE_PREDICATE);
        predicate.SetRegister(r.Number);
        predicate.SetSwizzle(sw);
        predicate.SetNegate(inverted);
        predicated = true;
        line = Trim(line.substr(close + 1));
    }
    size_t sp = line.find_first_of(" \t");
    std::string head = Lower(line.substr(0, sp));
    std::string rest = sp == std::string::npos ? std::string() : Trim(line.substr(sp));

    bool saturate = false;
    unsigned comparison = 0, test = 0;
    size_t dot = head.find('.');
    std::string suffix = dot == std::string::npos ? "" : head.substr(dot + 1);
    head = head.substr(0, dot);
    if (head.size() > 4 && head.compare(head.size() - 4, 4, "_sat") == 0)
    {
        saturate = true;
        head = head.substr(0, head.size() - 4);
    }
    if (!suffix.empty())
    {
        if (suffix == "z")
            test = SHADER_TEST_ZERO;
        else if (suffix == "nz")
            test = SHADER_TEST_NONZERO;
        else
        {
            for (unsigned c = 1; c < 7; ++c)
                if (suffix == kComparisons[c])
                    comparison = c;
            if (comparison == 0)
                return Fail(error, "bad suffix: " + suffix);
        }
    }
    const int op = FindOpcode(head);
    if (op < 0 || op > 255)
        return Fail(error, "unknown opcode: " + head);
    SShaderOpcodeToken tok = {0};
    tok.SetOpcode(unsigned(op));
    tok.SetComparison(comparison);
    tok.SetTest(test);
    tok.SetPredicated(predicated);
    out.SetHeader(tok);
    if (predicated)
        out.SetPredicateRegister(predicate);

    std::vector<std::string> operands = SplitOperands(rest);
    const unsigned D = GetShaderOpcodeDestinationCount(unsigned(op));
    const unsigned S = GetShaderOpcodeSourceCount(unsigned(op));
    const bool extra = ShaderOpcodeHasLabel(unsigned(op)) || ShaderOpcodeHasStream(unsigned(op));
    if (operands.size() != D + S + (extra ? 1 : 0))
        return Fail(error, "operand count: " + lineIn);
    unsigned k = 0;
    for (unsigned d = 0; d < D; ++d)
        if (!ParseDestination(operands[k++], d, saturate, out, error))
            return false;
    for (unsigned s = 0; s < S; ++s)
        if (!ParseSource(operands[k++], s, out, error))
            return false;
    if (extra)
    {
        const unsigned v = unsigned(std::strtoul(operands[k].c_str(), nullptr, 0));
        if (ShaderOpcodeHasLabel(unsigned(op)))
            out.SetLabel(v);
        else
            out.SetAddressableStreamOutNo(v);
    }
    return true;
}

RETVAL AssembleInto(CShader& shader, const std::string& listing, std::string* error)
{
    std::istringstream in(listing);
    std::string line;
    CShaderInstruction ins;
    while (std::getline(in, line))
    {
        if (Trim(line.substr(0, line.find(';'))).empty())
            continue;
        if (!AssembleLine(line, ins, error))
            return RETVAL_FAILURE;
        const RETVAL r = shader.AddInstruction(ins);
        if (!Succeeded(r))
        {
            if (error)
                *error = "AddInstruction refused: " + line;
            return r;
        }
    }
    return RETVAL_SUCCESS;
}

std::vector<uint8_t> AssembleBytes(const std::string& listing)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(listing);
    std::string line;
    CShaderInstruction ins;
    while (std::getline(in, line))
    {
        if (Trim(line.substr(0, line.find(';'))).empty())
            continue;
        if (!AssembleLine(line, ins))
            continue;
        ins.Compile();
        size_t at = bytes.size();
        bytes.resize(at + ins.GetLength());
        if (!Succeeded(ins.WriteToStream(bytes.data() + at)))
            bytes.resize(at);
    }
    return bytes;
}

std::string DumpInstruction(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    std::string s;
    if (ins.GetHeader().IsPredicated())
    {
        const SShaderSourceRegisterToken& p = ins.GetPredicateRegister();
        s = std::string("(") + (p.GetNegate() ? "!" : "") + RegisterName(p.GetFile(), p.GetRegister()) +
            SwizzleText(p.GetSwizzle()) + ") ";
    }
    const char* name = GetShaderOpcodeName(op);
    if (name)
        s += name;
    else
        s += "OP" + std::to_string(op);
    const unsigned D = ins.GetDestinationCount();
    if (D && ins.GetDestinationRegister(0).GetSaturate())
        s += "_SAT";
    const SShaderOpcodeToken& h = ins.GetHeader();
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
        o += IndexText(t.HasIndirectRegister(), ins.GetDestinationIndirectRegister(d), t.HasIndirectOffset(),
                       ins.GetDestinationIndirectOffset(d));
        if (t.GetWriteMask() != 0xF)
        {
            o += '.';
            for (unsigned c = 0; c < 4; ++c)
                if (t.GetWriteMask() & (1u << c))
                    o += kChannels[c];
        }
        ops.push_back(o);
    }
    const bool isFloat = ShaderOpcodeHasFloatSources(op);
    for (unsigned s2 = 0; s2 < ins.GetSourceCount(); ++s2)
    {
        const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s2);
        std::string o;
        if (t.GetFile() == SHADER_FILE_IMMEDIATE)
        {
            o = "l(";
            const unsigned n = t.GetRegister() == 4 ? 4 : 1;
            for (unsigned c = 0; c < n; ++c)
                o += (c ? ", " : "") + ValueText(ins.GetSourceImmediateValue(s2, c), isFloat);
            o += ")";
        }
        else
        {
            o = RegisterName(t.GetFile(), t.GetRegister());
            o += IndexText(t.HasIndirectRegister(), ins.GetSourceIndirectRegister(s2), t.HasIndirectOffset(),
                           ins.GetSourceIndirectOffset(s2));
        }
        if (t.GetAbsolute())
            o = "|" + o + "|";
        o += SwizzleText(t.GetSwizzle());
        if (t.GetNegate())
            o = "-" + o;
        ops.push_back(o);
    }
    if (ShaderOpcodeHasLabel(op))
        ops.push_back(std::to_string(ins.GetLabel()));
    if (ShaderOpcodeHasStream(op))
        ops.push_back(std::to_string(ins.GetAddressableStreamOutNo()));
    for (size_t i = 0; i < ops.size(); ++i)
        s += (i ? ", " : " ") + ops[i];
    return s;
}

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
    return shader.GetInstructionList() ? DumpList(*shader.GetInstructionList()) : std::string();
}

std::string Canonical(const std::string& listing)
{
    std::vector<uint8_t> b = AssembleBytes(listing);
    return DumpStream(b.data(), b.size());
}

} // namespace shadertest
