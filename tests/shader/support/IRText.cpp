// Test-only IR assembler: listings into instructions, a shader's stream or raw stream bytes;
// every line must assemble. The dumper is in IRTextDump.cpp.
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/IRTextSyntax.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace GHAL3D;

namespace shadertest
{
using namespace irtext;

namespace
{
// The cast is required: tolower is undefined for a negative char, which a byte above 127 can be.
std::string Lower(std::string s)
{
    for (char& c : s)
    {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Strips a carriage return too, so listings with CRLF line ends parse the same. A string of blanks
// only gives npos and becomes empty.
std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Returns -1 for any other character; callers must test for that before casting to unsigned or
// shifting by the result.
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

// Its constant false lets a parser report and leave in one statement. `error` may be null when the
// caller doesn't want the text.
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
    // Depth counts all three bracket kinds together, so the commas in l(1, 2, 3, 4) or <1, 0, 0>
    // don't split. An empty list gives no operands, while a trailing comma gives an empty last
    // one, which then fails the count or the parse.
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s)
    {
        if (c == '(' || c == '[' || c == '<')
            ++depth;
        if (c == ')' || c == ']' || c == '>')
            --depth;
        if (c == ',' && depth == 0)
        {
            out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!Trim(cur).empty() || !out.empty())
        out.push_back(Trim(cur));
    return out;
}

// The position of the bracket closing the one at `open`, or npos.
size_t MatchingClose(const std::string& s, size_t open)
{
    // The character at `open` must be an opening bracket. Only that kind is counted, so other
    // brackets inside are skipped over.
    const char o = s[open];
    const char c = o == '[' ? ']' : o == '(' ? ')' : '>';
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i)
    {
        if (s[i] == o)
            ++depth;
        else if (s[i] == c && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// A whole signed number (decimal or 0x hex); false when anything else is left.
bool ParseInteger(const std::string& text, long long& v)
{
    const std::string s = Trim(text);
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s.c_str(), &end, 0);
    // The end test refuses trailing text such as "12x", and also a string without digits; errno
    // catches values that don't fit a long long.
    return errno == 0 && end == s.c_str() + s.size();
}

// Parses wide first, so that a negative or too large number is refused rather than wrapped; `v` is
// not touched on failure.
bool ParseUnsigned(const std::string& text, unsigned& v)
{
    long long n;
    if (!ParseInteger(text, n) || n < 0 || n > 0xFFFFFFFFll)
        return false;
    v = unsigned(n);
    return true;
}

// An index: register [+offset], the register with its own offset in parentheses.
struct SIndex
{
    // The own offset belongs to the index register, the other one to the index as a whole:
    // "r0.x(4) +2" has OwnOffset 4 and Offset 2.
    bool HasRegister = false;
    unsigned File = 0, Number = 0, Channel = 0;
    bool HasOwnOffset = false;
    long long OwnOffset = 0;
    bool HasOffset = false;
    long long Offset = 0;
};

// ParseRegister fills this from the forms "@[...]" for Access, "[...]" for Index and "<a, b, c>"
// for Address, accepted in that order. Rest is left unparsed, because only the caller knows
// whether it is a mask or a swizzle.
struct SRegister
{
    unsigned File = 0;
    unsigned Number = 0;
    bool HasAccess = false;
    SIndex Access;
    bool HasIndex = false;
    SIndex Index;
    bool HasAddress = false;
    long long Address[3] = {0, 0, 0};
    std::string Rest; // after the register (".mask" / ".swizzle")
};

// Declared ahead because the two parsers call each other: a register may hold an index, and an
// index names a register.
bool ParseRegister(const std::string& text, SRegister& r, std::string* error);

// A plain offset needs its sign: "+4" is an offset, while "4" is taken for a register and fails.
// The number must follow the sign directly, since "+ 4" isn't a whole integer.
bool ParseIndex(const std::string& inside, SIndex& x, std::string* error)
{
    std::string s = Trim(inside);
    if (s.empty())
        return Fail(error, "empty index");
    if (s[0] != '+' && s[0] != '-')
    {
        // The register runs to its channel: the first ".c" after the register's own brackets.
        size_t at = 0;
        // The search for the channel has to start after the brackets, or a dot inside them would
        // be taken for the register's own.
        if (s.compare(0, 2, "cb") == 0 || (s[0] == 'c' && s.size() > 1 && s[1] == '['))
        {
            const size_t open = s.find('[');
            const size_t close = open == std::string::npos ? open : MatchingClose(s, open);
            if (close == std::string::npos)
                return Fail(error, "bad index register: " + inside);
            at = close + 1;
        }
        const size_t dot = s.find('.', at);
        if (dot == std::string::npos || dot + 1 >= s.size() || Channel(s[dot + 1]) < 0)
            return Fail(error, "index register needs a channel: " + inside);
        SRegister idx;
        // The register of an index must be plain: one with an index, access index or address
        // offsets of its own is refused, which limits the nesting to one level.
        if (!ParseRegister(s.substr(0, dot), idx, error) || !idx.Rest.empty() || idx.HasIndex || idx.HasAccess ||
            idx.HasAddress)
            return Fail(error, "bad index register: " + inside);
        x.HasRegister = true;
        x.File = idx.File;
        x.Number = idx.Number;
        x.Channel = unsigned(Channel(s[dot + 1]));
        // Skips the dot and the single channel letter; what follows can be an own offset, a signed
        // offset, both or nothing.
        s = s.substr(dot + 2);
        if (!s.empty() && s[0] == '(')
        {
            const size_t close = MatchingClose(s, 0);
            if (close == std::string::npos || !ParseInteger(s.substr(1, close - 1), x.OwnOffset))
                return Fail(error, "bad own offset: " + inside);
            x.HasOwnOffset = true;
            s = s.substr(close + 1);
        }
        s = Trim(s);
        if (s.empty())
            return true;
        if (s[0] != '+' && s[0] != '-')
            return Fail(error, "bad index: " + inside);
    }
    // Reached with the sign still at s[0], which ParseInteger takes as part of the number.
    if (!ParseInteger(s, x.Offset))
        return Fail(error, "bad index offset: " + inside);
    x.HasOffset = true;
    return true;
}

// Parses the bracketed group at s[0] into an index; s is left after it.
bool TakeIndex(std::string& s, SIndex& x, const std::string& text, std::string* error)
{
    const size_t close = MatchingClose(s, 0);
    // The detailed reason is wrapped into the new message, which is built before Fail overwrites
    // *error.
    if (close == std::string::npos || !ParseIndex(s.substr(1, close - 1), x, error))
        return Fail(error, "bad index: " + text + (error ? " (" + *error + ")" : ""));
    s = s.substr(close + 1);
    return true;
}

// Takes digits only, so "12[" leaves "[" in `s`. On failure `s` and `number` stay as they were.
bool TakeDigits(std::string& s, unsigned& number)
{
    size_t end = 0;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
        ++end;
    if (end == 0 || !ParseUnsigned(s.substr(0, end), number))
        return false;
    s = s.substr(end);
    return true;
}

bool ParseRegister(const std::string& text, SRegister& r, std::string* error)
{
    std::string s = Trim(text);
    if (s.size() > 1 && s[0] == 'f' && std::isdigit(static_cast<unsigned char>(s[1])))
    {
        s = s.substr(1);
        if (!TakeDigits(s, r.File) || r.File > 31 || s.empty() || s[0] != ':')
            return Fail(error, "bad register: " + text);
        s = s.substr(1);
        if (!TakeDigits(s, r.Number))
            return Fail(error, "bad register: " + text);
    }
    else
    {
        const SFileName* found = nullptr;
        // The first matching prefix wins, so in kFiles a longer prefix has to come before a
        // shorter one that it starts with.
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
        // This file has a single register and is written without a number.
        if (found->File == SHADER_FILE_PRIMITIVE_ID)
        {
            r.Number = 0;
        }
        else if (found->Bracketed)
        {
            // For these files the first bracket pair holds the register number; a second one would
            // be the index.
            if (s.empty() || s[0] != '[')
                return Fail(error, "bad register: " + text);
            const size_t close = s.find(']');
            if (close == std::string::npos || !ParseUnsigned(s.substr(1, close - 1), r.Number))
                return Fail(error, "bad register: " + text);
            s = s.substr(close + 1);
        }
        else if (!TakeDigits(s, r.Number))
        {
            return Fail(error, "bad register: " + text);
        }
    }
    // Applies to both ways of writing a register, so the number later given to the register token
    // is at most 0x7FFF.
    if (r.Number > 0x7FFF)
        return Fail(error, "register number out of range: " + text);
    if (s.compare(0, 2, "@[") == 0)
    {
        // Drops only the "@", since TakeIndex expects the bracket at s[0].
        s = s.substr(1);
        r.HasAccess = true;
        if (!TakeIndex(s, r.Access, text, error))
            return false;
    }
    if (!s.empty() && s[0] == '[')
    {
        r.HasIndex = true;
        if (!TakeIndex(s, r.Index, text, error))
            return false;
    }
    if (!s.empty() && s[0] == '<')
    {
        const size_t close = MatchingClose(s, 0);
        if (close == std::string::npos)
            return Fail(error, "bad address offsets: " + text);
        // The three values are stored as written, with no range check beyond that of a long long.
        std::vector<std::string> parts = SplitOperands(s.substr(1, close - 1));
        if (parts.size() != 3)
            return Fail(error, "address offsets take 3 values: " + text);
        for (unsigned k = 0; k < 3; ++k)
            if (!ParseInteger(parts[k], r.Address[k]))
                return Fail(error, "bad address offset: " + text);
        r.HasAddress = true;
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
        // ".x" gives xxxx and ".xy" gives xyyy.
        const size_t k = i + 1 < rest.size() ? i + 1 : rest.size() - 1; // short forms repeat the last
        const int c = Channel(rest[k]);
        if (c < 0)
            return Fail(error, "bad swizzle: " + rest);
        sel[i] = unsigned(c);
    }
    sw = SShaderSwizzle::Make(sel[0], sel[1], sel[2], sel[3]);
    return true;
}

// Letters may come in any order, ".zx" giving 5, but not twice. The empty text means all four
// channels, while a lone dot is an error.
bool ParseMask(const std::string& rest, unsigned& mask, std::string* error)
{
    mask = 0xF;
    if (rest.empty())
        return true;
    if (rest[0] != '.' || rest.size() < 2)
        return Fail(error, "bad mask: " + rest);
    mask = 0;
    for (size_t i = 1; i < rest.size(); ++i)
    {
        const int c = Channel(rest[i]);
        if (c < 0 || (mask & (1u << c)))
            return Fail(error, "bad mask: " + rest);
        mask |= 1u << c;
    }
    return true;
}

SShaderSourceRegisterToken IndexToken(const SIndex& x)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetFile(x.File);
    t.SetRegister(x.Number);
    // All four selectors name the one channel, so it doesn't matter which component of the index
    // register is read.
    t.SetSwizzle(SShaderSwizzle::Make(x.Channel, x.Channel, x.Channel, x.Channel));
    // Sets just the flag; the caller stores the offset's value through the matching setter on the
    // instruction.
    t.SetOwnOffset(x.HasOwnOffset);
    return t;
}

bool ParseSource(const std::string& textIn, unsigned s, CShaderInstruction& ins, std::string* error)
{
    std::string text = Trim(textIn);
    bool negate = false, absolute = false;
    // The sign is taken before the bars, so "-|r0.x|" is the negated absolute value. On an
    // immediate, "-l(1)" sets the negate modifier, while "l(-1)" puts the sign into the value.
    if (!text.empty() && text[0] == '-')
    {
        negate = true;
        text = Trim(text.substr(1));
    }
    if (!text.empty() && text[0] == '|')
    {
        size_t close = text.find('|', 1);
        if (close == std::string::npos)
            return Fail(error, "bad absolute: " + textIn);
        absolute = true;
        // Joins what lies inside the bars with what follows, so "|r0|.x" and "|r0.x|" parse alike.
        text = text.substr(1, close - 1) + text.substr(close + 1);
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
        // The opcode decides how a number is read: l(1) is stored as 0x3F800000 for float sources
        // and as 1 for the others. This is why the header must be in the instruction before its
        // sources are parsed.
        const bool isFloat = ShaderOpcodeHasFloatSources(ins.GetOpcode());
        for (unsigned c = 0; c < vals.size(); ++c)
        {
            uint32_t v;
            if (!ParseValue(vals[c], isFloat, v))
                return Fail(error, "bad immediate value: " + textIn);
            ins.SetSourceImmediateValue(s, SHADER_CHANNEL(c), &v);
        }
        t.SetFile(SHADER_FILE_IMMEDIATE);
        // For an immediate the register number holds the count of values, 1 or 4.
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
        // Register and offset have separate flags, so "[r0.x +2]" sets both and "[+2]" only the
        // offset. The same holds for the index below and for destinations.
        if (r.HasAccess && r.Access.HasRegister)
        {
            t.SetAccessRegister(true);
            ins.SetSourceAccessRegister(s, IndexToken(r.Access));
            ins.SetSourceAccessRegisterOffset(s, long(r.Access.OwnOffset));
        }
        if (r.HasAccess && r.Access.HasOffset)
        {
            t.SetAccessOffset(true);
            ins.SetSourceAccessOffset(s, long(r.Access.Offset));
        }
        if (r.HasIndex && r.Index.HasRegister)
        {
            t.SetIndirectRegister(true);
            ins.SetSourceIndirectRegister(s, IndexToken(r.Index));
            ins.SetSourceIndirectRegisterOffset(s, long(r.Index.OwnOffset));
        }
        if (r.HasIndex && r.Index.HasOffset)
        {
            t.SetIndirectOffset(true);
            ins.SetSourceIndirectOffset(s, long(r.Index.Offset));
        }
        if (r.HasAddress)
        {
            // The offsets are the instruction's; the flag is this source's.
            const SShaderSourceRegisterToken first = ins.GetSourceRegister(0);
            ins.SetSourceAddressOffset(long(r.Address[0]), long(r.Address[1]), long(r.Address[2]));
            // Puts source 0's token back as it was before the offsets were set, so the flag ends
            // up on source s alone. For s = 0 this isn't needed, as its token is written below.
            if (s != 0)
                ins.SetSourceRegister(0, first);
            t.SetAddressOffsets(true);
        }
    }
    t.SetNegate(negate);
    t.SetAbsolute(absolute);
    // Written last, after the flags and modifiers are complete; the token replaces the one held
    // for this source.
    ins.SetSourceRegister(s, t);
    return true;
}

bool ParseDestination(const std::string& text, unsigned d, bool saturate, CShaderInstruction& ins,
                      std::string* error)
{
    SRegister r;
    if (!ParseRegister(Trim(text), r, error))
        return false;
    // ParseRegister accepts the full syntax for both kinds of operand, so what a destination can't
    // have is refused here.
    if (r.HasAccess || r.HasAddress)
        return Fail(error, "a destination has no access index or address offsets: " + text);
    unsigned mask;
    if (!ParseMask(r.Rest, mask, error))
        return false;
    SShaderDestinationRegisterToken t = g_cInitShaderDestinationRegisterToken;
    t.SetFile(r.File);
    t.SetRegister(r.Number);
    t.SetWriteMask(mask);
    t.SetSaturate(saturate);
    if (r.HasIndex && r.Index.HasRegister)
    {
        t.SetIndirectRegister(true);
        ins.SetDestinationIndirectRegister(d, IndexToken(r.Index));
        ins.SetDestinationIndirectRegisterOffset(d, long(r.Index.OwnOffset));
    }
    // Like the index register above, the offset is stored in the instruction and the token carries
    // only the flag.
    if (r.HasIndex && r.Index.HasOffset)
    {
        t.SetIndirectOffset(true);
        ins.SetDestinationIndirectOffset(d, long(r.Index.Offset));
    }
    ins.SetDestinationRegister(d, t);
    return true;
}

// Trailing {attribute} groups: flag, type=N, comment="text", bits=0x...
bool ParseAttributes(const std::string& text, SShaderOpcodeToken& tok, CShaderInstruction& ins,
                     std::string* error)
{
    std::string s = Trim(text);
    while (!s.empty())
    {
        if (s[0] != '{')
            return Fail(error, "bad attribute: " + s);
        size_t close = std::string::npos;
        if (s.compare(0, 10, "{comment=\"") == 0)
        {
            // The text ends at the next quote, with no escapes, so it may contain '}' but not '"'.
            const size_t quote = s.find('"', 10);
            if (quote == std::string::npos || quote + 1 >= s.size() || s[quote + 1] != '}')
                return Fail(error, "bad comment: " + s);
            // SetCommentText changes the header inside the instruction. The pending token is
            // stored first and read back afterwards; otherwise the comment flag would be lost when
            // AssembleLine writes `tok` at the end, or earlier attributes would be missing.
            ins.SetHeader(tok);
            SetCommentText(ins, s.substr(10, quote - 10).c_str());
            tok = ins.GetHeader();
            close = quote + 1;
        }
        else
        {
            close = s.find('}');
            if (close == std::string::npos)
                return Fail(error, "bad attribute: " + s);
            const std::string a = s.substr(1, close - 1);
            unsigned v;
            if (a == "flag")
                tok.SetInstructionFlag(true);
            else if (a.compare(0, 5, "type=") == 0 && ParseUnsigned(a.substr(5), v))
            {
                // The type goes into the instruction, but its flag goes into `tok`, which is still
                // to be written as the final header.
                ins.SetResourceType(SHADER_RESOURCE_TYPE(v));
                tok.SetTyped(true);
            }
            else if (a.compare(0, 5, "bits=") == 0 && ParseUnsigned(a.substr(5), v) && (v & kNamedOpcodeBits) == 0)
                tok.Value |= v;
            else
                return Fail(error, "bad attribute: {" + a + "}");
        }
        s = Trim(s.substr(close + 1));
    }
    return true;
}

// The line without its ';' comment (a ';' inside a quoted comment attribute stays).
std::string StripComment(const std::string& line)
{
    // Each quote toggles the state, so with an unclosed quote the rest of the line is kept,
    // semicolons included.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

// Where the trailing attributes start (the first '{' outside quotes), or npos.
size_t AttributesAt(const std::string& line)
{
    return line.find('{');
}

int FindOpcode(const std::string& name)
{
    const std::string up = Lower(name);
    // "op" followed by a digit names an opcode by number, so "op148" works whether or not the
    // table has a name for it. The digit test keeps names that merely begin with these letters out
    // of this branch.
    if (up.compare(0, 2, "op") == 0 && up.size() > 2 && std::isdigit(static_cast<unsigned char>(up[2])))
    {
        unsigned op;
        return ParseUnsigned(up.substr(2), op) && op <= 255 ? int(op) : -1;
    }
    for (unsigned op = 0; op < kShaderOpcodeCount; ++op)
    {
        // A number without a name gives null and is skipped.
        const char* n = GetShaderOpcodeName(op);
        if (n && Lower(n) == up)
            return int(op);
    }
    return -1;
}

} // namespace

bool irtext::ParseValue(const std::string& text, bool isFloat, uint32_t& v)
{
    const std::string s = Trim(text);
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Hex gives the raw bits even for float sources, so 0x7FC00000 can write an exact NaN. It must
    // fit 32 bits and takes no sign.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        const unsigned long long n = std::strtoull(s.c_str(), &end, 16);
        v = uint32_t(n);
        return errno == 0 && end == s.c_str() + s.size() && n <= 0xFFFFFFFFull;
    }
    // Range errors are not refused here: a decimal too large for a float becomes infinity.
    if (isFloat)
    {
        const float f = std::strtof(s.c_str(), &end);
        std::memcpy(&v, &f, 4);
        return end == s.c_str() + s.size();
    }
    const long long n = std::strtoll(s.c_str(), &end, 10);
    v = uint32_t(n);
    // Accepts the signed and the unsigned range together, so -1 and 4294967295 both give
    // 0xFFFFFFFF.
    return errno == 0 && end == s.c_str() + s.size() && n >= -0x80000000ll && n <= 0xFFFFFFFFll;
}

// Works from the outside in: comment, attributes, predicate, opcode with its suffixes, then the
// operands by the opcode's counts. On failure `out` may be partly filled and must not be used.
bool AssembleLine(const std::string& lineIn, CShaderInstruction& out, std::string* error)
{
    // Callers reuse one instruction for every line, so what the previous line set has to be
    // cleared.
    out.Init();
    std::string line = Trim(StripComment(lineIn));
    if (line.empty())
        return Fail(error, "empty line");
    std::string attributes;
    // Cut off before anything else is parsed, so the attribute text can't be mistaken for
    // operands; it is applied last.
    const size_t brace = AttributesAt(line);
    if (brace != std::string::npos)
    {
        attributes = line.substr(brace);
        line = Trim(line.substr(0, brace));
    }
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
        // Any register syntax parses here, so the file and the lack of indices are checked
        // afterwards. An inverted predicate is stored through the negate flag.
        if (!ParseRegister(inverted ? text.substr(1) : text, r, error) || r.File != SHADER_FILE_PREDICATE ||
            r.HasIndex || r.HasAccess || r.HasAddress || !ParseSwizzle(r.Rest, sw, error))
            return Fail(error, "bad predicate: " + lineIn);
        predicate.SetFile(SHADER_FILE_PREDICATE);
        predicate.SetRegister(r.Number);
        predicate.SetSwizzle(sw);
        predicate.SetNegate(inverted);
        predicated = true;
        line = Trim(line.substr(close + 1));
    }
    // After the predicate is gone, the first blank ends the opcode word; an opcode without
    // operands has none.
    size_t sp = line.find_first_of(" \t");
    std::string head = Lower(line.substr(0, sp));
    std::string rest = sp == std::string::npos ? std::string() : Trim(line.substr(sp));

    bool saturate = false;
    unsigned comparison = 0, test = 0;
    size_t dot = head.find('.');
    std::string suffix = dot == std::string::npos ? "" : head.substr(dot + 1);
    head = head.substr(0, dot);
    // The dot suffix is already removed, so "_sat" has to stand before it, as in "name_sat.lt".
    if (head.size() > 4 && head.compare(head.size() - 4, 4, "_sat") == 0)
    {
        saturate = true;
        head = head.substr(0, head.size() - 4);
    }
    if (dot != std::string::npos)
    {
        // A suffix is either a test, z or nz, or one of the comparisons 1 to 6. Index 0 stands for
        // no comparison, so it also serves to detect an unknown suffix.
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
    // The header is set first: the immediates read its opcode.
    out.SetHeader(tok);
    if (predicated)
        out.SetPredicateRegister(predicate);

    std::vector<std::string> operands = SplitOperands(rest);
    const unsigned D = GetShaderOpcodeDestinationCount(unsigned(op));
    const unsigned S = GetShaderOpcodeSourceCount(unsigned(op));
    const bool extra = ShaderOpcodeHasLabel(unsigned(op)) || ShaderOpcodeHasStream(unsigned(op));
    // This check is what makes the indexing below valid. Operands come in a fixed order:
    // destinations, sources, then the label or stream number if the opcode has one.
    if (operands.size() != D + S + (extra ? 1 : 0))
        return Fail(error, "operand count: " + lineIn);
    // Saturation is a flag of the destination token, so without a destination it would be dropped
    // silently.
    if (saturate && D == 0)
        return Fail(error, "_sat without a destination: " + lineIn);
    unsigned k = 0;
    for (unsigned d = 0; d < D; ++d)
        if (!ParseDestination(operands[k++], d, saturate, out, error))
            return false;
    for (unsigned s = 0; s < S; ++s)
        if (!ParseSource(operands[k++], s, out, error))
            return false;
    if (extra)
    {
        unsigned v;
        if (!ParseUnsigned(operands[k], v))
            return Fail(error, "bad number: " + operands[k]);
        if (ShaderOpcodeHasLabel(unsigned(op)))
            out.SetLabel(v);
        else
            out.SetAddressableStreamOutNo(v);
    }
    if (!ParseAttributes(attributes, tok, out, error))
        return false;
    // Written a second time because the attributes may have changed the token since the first.
    out.SetHeader(tok);
    return true;
}

// Stops at the first line that fails and leaves the instructions already added in the shader.
// `error` may be null and is not changed on success.
RETVAL AssembleInto(CShader& shader, const std::string& listing, std::string* error)
{
    std::istringstream in(listing);
    std::string line;
    CShaderInstruction ins;
    unsigned number = 0;
    while (std::getline(in, line))
    {
        // Blank and comment lines count as well, so the number in a message matches the listing.
        ++number;
        if (Trim(StripComment(line)).empty())
            continue;
        std::string why;
        if (!AssembleLine(line, ins, &why))
        {
            if (error)
                *error = std::string("line ").append(std::to_string(number)).append(" \"").append(line).append("\": ").append(why);
            return RETVAL_FAILURE;
        }
        // The shader may refuse a line that assembles; its own code is returned then, to tell this
        // from a syntax error.
        const RETVAL r = shader.AddInstruction(ins);
        if (!Succeeded(r))
        {
            if (error)
                *error = std::string("AddInstruction refused line ").append(std::to_string(number)).append(" \"").append(line).append("\"");
            return r;
        }
    }
    return RETVAL_SUCCESS;
}

// Unlike AssembleInto it goes on after a bad line: each one is recorded as a non-fatal test
// failure and left out of the bytes, so one run reports them all.
std::vector<uint8_t> AssembleBytes(const std::string& listing)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(listing);
    std::string line;
    CShaderInstruction ins;
    unsigned number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (Trim(StripComment(line)).empty())
            continue;
        std::string why;
        if (!AssembleLine(line, ins, &why))
        {
            ADD_FAILURE() << "IR listing line " << number << " \"" << line << "\" does not assemble: " << why;
            continue;
        }
        // An invalid form may still be packed (tests of the validation write such streams);
        // only a form that cannot be written is refused.
        ins.Compile();
        // The resize may move the buffer, so the write position is kept as an index and the
        // pointer is formed afterwards.
        size_t at = bytes.size();
        bytes.resize(at + ins.GetLength());
        if (!Succeeded(ins.WriteToStream(bytes.data() + at)))
        {
            ADD_FAILURE() << "IR listing line " << number << " \"" << line << "\" cannot be written";
            // Takes back the space reserved for the failed instruction, so the next one follows
            // directly on the last good one.
            bytes.resize(at);
        }
    }
    return bytes;
}

void SetCommentText(CShaderInstruction& ins, const char* text)
{
    kSTD::CString<CAllocator> comment;
    comment.Set(text);
    ins.SetComment(comment);
    // The header is read, changed and written back, so its other fields keep their values. A
    // caller holding its own copy of the header must read it again afterwards.
    SShaderOpcodeToken h = ins.GetHeader();
    h.SetCommented(true);
    ins.SetHeader(h);
}

// Sends the listing through stream bytes and back to text, so what the stream doesn't hold, such
// as spacing and ';' comments, can't make two listings differ.
std::string Canonical(const std::string& listing)
{
    std::vector<uint8_t> b = AssembleBytes(listing);
    return DumpStream(b.data(), b.size());
}

} // namespace shadertest
