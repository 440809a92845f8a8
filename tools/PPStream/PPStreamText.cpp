// The program-token-stream test assembler: line by line into a PPStreamWriter, labels resolved at
// the end.
#include "tools/PPStream/PPStreamText.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "Gen6/records/PPStreamToken.h"
#include "tools/PPStream/PPStreamWriter.h"

namespace shadertest
{
namespace
{

// Carries the reason from any depth of the parser up to AssemblePPStream, which catches it and
// adds the line number and text.
struct Failure
{
    std::string reason;
};

// Being noreturn, it can end a function such as Component that has no value to give on that path.
[[noreturn]] void Fail(const std::string& reason)
{
    throw Failure{reason};
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Base 0 accepts decimal and 0x forms. The value is parsed in 64 bits so that anything over 32
// bits is seen and refused rather than cut. Negative numbers are refused as well, so a caller that
// allows a sign, as Inside does, has to strip it first.
uint32_t Number(const std::string& text)
{
    if (text.empty())
        Fail("number expected");
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || v < 0 || v > 0xFFFFFFFFll)
        Fail("bad number '" + text + "'");
    return uint32_t(v);
}

// A literal component: a float ("1.5", "-2.0") or a raw 32-bit pattern ("0x3F800000").
uint32_t LiteralValue(const std::string& text)
{
    // The prefix is tested first because strtof also reads hexadecimal: "0x3F800000" would become
    // the number 1065353216 instead of the bit pattern of 1.0.
    if (text.rfind("0x", 0) == 0)
        return Number(text);
    char* end = nullptr;
    const float f = strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        Fail("bad literal value '" + text + "'");
    uint32_t bits;
    // Copies the bits unconverted, so "1.5" gives 0x3FC00000.
    memcpy(&bits, &f, 4);
    return bits;
}

// what names the kind of word in the error text only; the search is exact and case-sensitive.
int Lookup(const std::map<std::string, uint32_t>& table, const std::string& name, const char* what)
{
    const auto it = table.find(name);
    if (it == table.end())
        Fail(std::string("unknown ") + what + " '" + name + "'");
    return int(it->second);
}

// The numbers go straight into the kind bits of a declaration word: from bit 10 for inputs and
// from bit 8 for outputs, which have a table of their own because the same name can have another
// number there.
const std::map<std::string, uint32_t> kInputKinds = {
    {"empty", 0},        {"position", 1},     {"primary", 2},     {"secondary", 3},  {"normal", 4},
    {"fog", 5},          {"weight", 6},       {"texcoord", 7},    {"matrixindex", 8}, {"attrib", 9},
    {"material", 10},    {"frontfacing", 11}, {"pointcoord", 12}, {"clipvertex", 13}, {"pointsize", 14},
    {"primitiveid", 15}, {"varying", 16},     {"vertexid", 17},   {"instanceid", 18}, {"clipdistance", 19},
};
const std::map<std::string, uint32_t> kOutputKinds = {
    {"empty", 0},    {"position", 1},   {"fog", 2},          {"pointsize", 3}, {"color", 4},
    {"secondary", 5}, {"texcoord", 6},  {"depth", 7},        {"clipvertex", 8}, {"attrib", 9},
    {"primitiveid", 10}, {"layer", 11}, {"varying", 12},     {"clipdistance", 13},
};
const std::map<std::string, uint32_t> kTests = {{"TR", 0}, {"EQ", 1}, {"GE", 2}, {"GT", 3},
                                                {"LE", 4}, {"LT", 5}, {"NE", 6}, {"FL", 7}};
const std::map<std::string, uint32_t> kDataTypes = {{"F", 0}, {"X", 1}, {"I", 2}, {"B", 3}, {"U", 4}};
// These opcodes write no register, so their first operand may be a condition in parentheses. An
// opcode missing from this set must begin its operands with a destination.
const std::set<std::string> kNoDestination = {
    "BRA",   "CAL",     "RET",      "KIL",   "IF",      "ELSE",     "ENDIF",      "LOOP",         "REP",
    "ENDLOOP", "ENDREP", "BRK",     "CONT",  "PUSHA",   "WHILE",    "ENDWHILE",   "EMITVERTEX",   "ENDPRIMITIVE",
    "SWITCH", "CASE",   "DEFAULT",  "ENDSWITCH", "FUNC_START", "FUNC_END", "NOOP", "TARGBRA", "TARGCONT",
    "TARGBRK"};

int Component(char c)
{
    switch (c)
    {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    default: Fail(std::string("bad component '") + c + "'");
    }
}

// Swizzle selectors x..w packed 2 bits each; fewer than four letters repeat the last.
uint32_t Swizzle(const std::string& s)
{
    if (s.empty() || s.size() > 4)
        Fail("bad swizzle '" + s + "'");
    // "xy" selects x, y, y, y and packs to 0x54; "xyzw" packs to 0xE4, the value used where no
    // swizzle is written.
    uint32_t packed = 0;
    for (size_t i = 0; i < 4; ++i)
        packed |= uint32_t(Component(s[i < s.size() ? i : s.size() - 1])) << (2 * i);
    return packed;
}

// Write mask in the destination's bit order: bit 18 x, 17 y, 16 z, 15 w (as lo bits 15-18 value).
uint32_t WriteMask(const std::string& s)
{
    uint32_t m = 0;
    int last = -1;
    for (char c : s)
    {
        const int comp = Component(c);
        // Components must come in the order x, y, z, w without repeats, so "xz" gives 8 | 2 = 10
        // while "zx" and "xx" are refused.
        if (comp <= last)
            Fail("bad write mask '" + s + "'");
        last = comp;
        m |= 8u >> comp;
    }
    return m;
}

// What Register finds in one operand, before Destination or Source packs it into its own bit
// layout. index and offset are separate: "P[4+A0.y-2]" has index 4, address register 0, component
// 1 and offset -2.
struct Operand
{
    uint32_t kind = 0, index = 0;
    bool relative = false;
    uint32_t addressRegister = 0, addressComponent = 0;
    int32_t offset = 0;
    std::string suffix; // text after the register: ".xy", and a condition for destinations
};

// Works in two passes so that a branch may name a label further down. Line puts declarations
// straight into the writer but keeps instructions in m_Pending; Finish then checks that the labels
// exist, and Build emits the instructions with their targets. Call Line for each line, then
// Finish, then Build.
class Assembler
{
public:
    PPStreamWriter writer;

    void Line(const std::string& raw)
    {
        std::string line = raw.substr(0, raw.find('#'));
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            return;
        // A label stands alone on its line and takes the number of the next instruction, so one
        // after the last instruction is valid too.
        if (w.size() == 1 && w[0].size() > 1 && w[0].back() == ':')
        {
            const std::string label = w[0].substr(0, w[0].size() - 1);
            if (!m_Labels.emplace(label, m_Instructions).second)
                Fail("label '" + label + "' defined twice");
            return;
        }
        // Declarations are tried first, and a line whose first word is not a declaration keyword
        // is parsed as an instruction.
        if (Declaration(w))
            return;
        Instruction(line);
    }

    void Finish()
    {
        // Build looks labels up with at(), which would throw something other than Failure for an
        // unknown one, so this check has to come first.
        for (const auto& [label, at] : m_Branches)
        {
            (void)at;
            if (!m_Labels.count(label))
                Fail("unknown label '" + label + "'");
        }
    }

    std::vector<uint64_t> Build()
    {
        // Labels known now: rebuild the code with the resolved targets.
        PPStreamWriter out = writer;
        // A target is passed as the instruction index plus 1, since 0 stands for no label: a label
        // before the first instruction gives 1.
        for (const Pending& p : m_Pending)
            out.Instruction(p.opcode, p.destination, p.sources, p.dataType,
                            p.label.empty() ? 0 : m_Labels.at(p.label) + 1, p.extraLo, p.extraHi);
        return out.Build();
    }

private:
    // An instruction fully encoded except for its branch target, which stays a name until all
    // labels are known.
    struct Pending
    {
        uint32_t opcode;
        uint64_t destination;
        std::vector<uint64_t> sources;
        uint32_t dataType, extraLo, extraHi;
        std::string label;
    };

    bool Declaration(const std::vector<std::string>& w)
    {
        const std::string& d = w[0];
        // The limits count the keyword itself, so need(3, 7) allows two to six arguments, and the
        // message subtracts 1.
        auto need = [&](size_t min, size_t max) {
            if (w.size() < min || w.size() > max)
                Fail("'" + d + "' takes " + std::to_string(min - 1) + " to " + std::to_string(max - 1) +
                     " arguments");
        };
        if (d == "target")
            need(2, 2), writer.Target = Number(w[1]);
        else if (d == "flags")
            need(2, 2), writer.Flags = Number(w[1]);
        else if (d == "option")
        {
            need(2, 2);
            // The position in the string table is the option's number, stored from bit 24. Null
            // entries are skipped, as a string cannot be compared with null.
            for (uint32_t k = 0; k < kPPStreamOptionKindCount; ++k)
                if (ppstreamOptionString[k] && w[1] == ppstreamOptionString[k])
                {
                    writer.Options.push_back(PPWord(k << 24, 0));
                    return true;
                }
            Fail("unknown option '" + w[1] + "'");
        }
        else if (d == "input" || d == "output")
        {
            need(3, 7);
            const bool input = d == "input";
            const uint32_t kind = uint32_t(Lookup(input ? kInputKinds : kOutputKinds, w[2], d.c_str()));
            // The kind starts the low word and modifiers are added as bits: "input uv texcoord 0
            // flat" gives 7 << 10 | 1 << 15 = 0x9C00, with index 0 in the high word.
            uint32_t index = 0, lo = input ? (kind << 10) : (kind << 8);
            // The index may stand only right after the kind. Left out, it is 0; written after a
            // modifier, it is refused as an unknown modifier.
            for (size_t i = 3; i < w.size(); ++i)
            {
                if (input && w[i] == "flat")
                    lo |= 1u << 15;
                else if (input && w[i] == "centroid")
                    lo |= 1u << 9;
                else if (input && w[i] == "noperspective")
                    lo |= 1u << 8;
                else if (!input && w[i] == "invariant")
                    lo |= 1u << 12;
                else if (i == 3)
                    index = Number(w[i]);
                else
                    Fail("unknown " + d + " modifier '" + w[i] + "'");
            }
            // The varying kinds keep their index in the upper half of the word, so varying 3 is
            // stored as 0x30000.
            if ((input && kind == 16) || (!input && kind == 12))
                index <<= 16;
            auto& names = input ? m_InputNames : m_OutputNames;
            auto& list = input ? writer.Inputs : writer.Outputs;
            // The name maps to the entry's place in the list, which I[name] or O[name] later uses
            // as the register index. It must be taken before the push_back below, while the list's
            // size is still the new entry's place.
            if (!names.emplace(w[1], uint32_t(list.size())).second)
                Fail(d + " '" + w[1] + "' declared twice");
            list.push_back(PPWord(lo, index));
        }
        else if (d == "local")
        {
            need(2, 3);
            // The parameter's value type, lo bits 3-5: 2 signed, 3 unsigned, 4 boolean.
            static const std::map<std::string, uint32_t> kValueTypes = {{"int", 2}, {"uint", 3}, {"bool", 4}};
            const uint32_t type = w.size() > 2 ? uint32_t(Lookup(kValueTypes, w[2], "value type")) : 0;
            // "local 4 int" gives the low word 1 << 8 | 2 << 3 = 0x110 and the high word 4.
            writer.Parameters.push_back(PPWord((1u << 8) | (type << 3), Number(w[1])));
        }
        else if (d == "literal")
        {
            need(5, 5);
            // The parameter refers to a group of four values, not to a single one, so the second
            // literal line gets number 1. It must be computed before the values are appended.
            const uint32_t number = uint32_t(writer.Literals.size() / 4);
            for (size_t i = 1; i < 5; ++i)
                writer.Literals.push_back(LiteralValue(w[i]));
            writer.Parameters.push_back(PPWord(18u << 8, number));
        }
        else if (d == "state")
        {
            need(2, 3);
            const uint32_t position = Number(w[1]), stride = w.size() > 2 ? Number(w[2]) : 1;
            // The position has the 16 bits from bit 16 up, and a larger one would be shifted out
            // of the word. The stride is 1 when left out.
            if (position > 0xFFFF || stride > 7)
                Fail("state position or stride out of range");
            writer.Parameters.push_back(PPWord((21u << 8) | (position << 16), stride));
        }
        else if (d == "matrix")
        {
            need(3, 4);
            const uint32_t matrix = Number(w[1]), row = Number(w[2]), modifier = w.size() > 3 ? Number(w[3]) : 0;
            // The limits keep each value out of its neighbour's bits: "matrix 2 3 1" packs to 2 <<
            // 12 | 3 << 10 | 1 << 8 = 0x2D00.
            if (matrix > 6 || row > 3 || modifier > 3)
                Fail("matrix, row or modifier out of range");
            writer.Parameters.push_back(PPWord(17u << 8, (matrix << 12) | (row << 10) | (modifier << 8)));
        }
        else if (d == "param")
        {
            need(3, 3);
            const uint32_t kind = Number(w[1]), data = Number(w[2]);
            // The general form for parameter kinds without a keyword of their own; the data word
            // is passed on as written.
            if (kind == 0 || kind > 31)
                Fail("parameter kind out of range");
            writer.Parameters.push_back(PPWord(kind << 8, data));
        }
        else if (d == "uniform")
        {
            need(3, 3);
            const uint32_t buffer = Number(w[1]), offset = Number(w[2]);
            // The buffer takes the low 8 bits and the offset the 20 above them: "uniform 1 16"
            // gives 0x1001.
            if (buffer > 0xFF || offset > 0xFFFFF)
                Fail("uniform buffer or offset out of range");
            writer.Parameters.push_back(PPWord(2u << 8, buffer | (offset << 8)));
        }
        else if (d == "temps")
            need(2, 2), writer.Temporaries.resize(writer.Temporaries.size() + Number(w[1]), 0);
        else if (d == "address")
            need(2, 2), writer.Addresses.resize(writer.Addresses.size() + Number(w[1]), 0);
        else if (d == "paramarray" || d == "temparray")
        {
            need(3, 3);
            // Both bounds go into upper halves, first in the low word and last in the high word:
            // "temparray 2 5" gives 0x20000 and 0x50000.
            const uint32_t first = Number(w[1]), last = Number(w[2]);
            if (first > 0xFFFF || last > 0xFFFF)
                Fail("array bounds out of range");
            (d == "paramarray" ? writer.ParameterArrays : writer.TemporaryArrays)
                .push_back(PPWord(first << 16, last << 16));
        }
        else
            return false;
        return true;
    }

    // Register part of an operand ("T0", "T[A0.x+1]", "I[name]", "P[A0.x+2]", "A1"), the rest left in suffix.
    Operand Register(const std::string& text) const
    {
        Operand op;
        if (text.empty())
            Fail("operand expected");
        const char file = text[0];
        const bool bracket = text.size() > 1 && text[1] == '[';
        size_t end;
        // Temporaries have two spellings, "T3" and "T[...]", but an address register is written
        // without brackets. In "T3.xy" the digits end before the dot, and ".xy" is left as the
        // suffix.
        if ((file == 'T' && !bracket) || file == 'A')
        {
            op.kind = file == 'T' ? kPPStreamRegisterTemporary : kPPStreamRegisterAddress;
            end = 1;
            while (end < text.size() && isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            op.index = Number(text.substr(1, end - 1));
        }
        else if ((file == 'I' || file == 'P' || file == 'O' || file == 'T') && bracket)
        {
            op.kind = file == 'I'   ? kPPStreamRegisterInput
                      : file == 'P' ? kPPStreamRegisterParameter
                      : file == 'T' ? kPPStreamRegisterTemporary
                                    : kPPStreamRegisterOutput;
            end = text.find(']');
            if (end == std::string::npos)
                Fail("missing ']' in '" + text + "'");
            Inside(text.substr(2, end - 2), op);
            ++end;
        }
        else
            Fail("unknown register '" + text + "'");
        // The index is packed into the upper 16 bits of the high word, so a larger one would lose
        // bits.
        if (op.index > 0xFFFF)
            Fail("register index out of range in '" + text + "'");
        op.suffix = text.substr(end);
        return op;
    }

    // Bracket contents: a name, or terms "N", "A0.x", "+N", "-N" (a number after the address is the offset).
    void Inside(const std::string& s, Operand& op) const
    {
        if (s.empty())
            Fail("empty brackets");
        // A leading capital A marks an address register, so an input or output whose name begins
        // with it cannot be reached here.
        if (isalpha(static_cast<unsigned char>(s[0])) && s[0] != 'A')
        {
            const auto& names = op.kind == kPPStreamRegisterInput ? m_InputNames : m_OutputNames;
            // Parameters and temporaries are declared without names, so there is no table to
            // search for them.
            if (op.kind == kPPStreamRegisterParameter || op.kind == kPPStreamRegisterTemporary)
                Fail("parameters and temporaries are named by number");
            op.index = uint32_t(Lookup(names, s, op.kind == kPPStreamRegisterInput ? "input" : "output"));
            return;
        }
        size_t i = 0;
        bool first = true;
        while (i < s.size())
        {
            int sign = 1;
            // The first term has no sign and each later one needs one. In "[-1]" the first term
            // comes out empty and fails as a missing number.
            if (!first)
            {
                if (s[i] != '+' && s[i] != '-')
                    Fail("bad relative address '" + s + "'");
                sign = s[i] == '-' ? -1 : 1;
                ++i;
            }
            size_t j = i;
            while (j < s.size() && s[j] != '+' && s[j] != '-')
                ++j;
            const std::string term = s.substr(i, j - i);
            if (!term.empty() && term[0] == 'A')
            {
                // One address register is allowed, A0 or A1 with a single component, and it can be
                // added but not subtracted.
                if (op.relative || sign < 0 || term.size() != 4 || term[2] != '.' || (term[1] != '0' && term[1] != '1'))
                    Fail("bad address register '" + term + "'");
                op.relative = true;
                op.addressRegister = uint32_t(term[1] - '0');
                op.addressComponent = uint32_t(Component(term[3]));
            }
            else if (op.relative)
            {
                const int32_t v = sign * int32_t(Number(term));
                // The offset has eight bits in the operand words, as a signed value: -1 is stored
                // as 0xFF.
                if (v < -128 || v > 127)
                    Fail("relative offset out of range");
                op.offset = v;
            }
            else if (first)
                op.index = Number(term);
            else
                Fail("bad relative address '" + s + "'");
            first = false;
            i = j;
        }
    }

    static uint32_t Condition(const std::string& text)
    {
        // "(GT0.xyzw)" → lo bits 0-11 of the destination word.
        if (text.size() < 4 || text.front() != '(' || text.back() != ')')
            Fail("bad condition '" + text + "'");
        // The test takes two letters; the register digit and the swizzle may be left out and
        // default to 0 and xyzw. "(GT0.xyzw)" packs to 3 << 1 | 0xE4 << 4 = 0xE46, and "(EQ1.x)"
        // to 3.
        const std::string inner = text.substr(1, text.size() - 2);
        const uint32_t test = uint32_t(Lookup(kTests, inner.substr(0, 2), "condition test"));
        size_t at = 2;
        uint32_t reg = 0;
        if (at < inner.size() && (inner[at] == '0' || inner[at] == '1'))
            reg = uint32_t(inner[at++] - '0');
        uint32_t swizzle = 0xE4;
        if (at < inner.size())
        {
            if (inner[at] != '.')
                Fail("bad condition '" + text + "'");
            swizzle = Swizzle(inner.substr(at + 1));
        }
        return reg | (test << 1) | (swizzle << 4);
    }

    uint64_t Destination(const std::string& text) const
    {
        Operand op = Register(text);
        if (op.kind == kPPStreamRegisterInput || op.kind == kPPStreamRegisterParameter)
            Fail("'" + text + "' cannot be written");
        uint32_t mask = 0xF, condition = 0;
        std::string rest = op.suffix;
        // The condition comes last, as in "T2.xy(GT0)", so it is cut off first and what remains is
        // the write mask. Without a mask all four components are written.
        const size_t paren = rest.find('(');
        if (paren != std::string::npos)
        {
            condition = Condition(rest.substr(paren));
            rest = rest.substr(0, paren);
        }
        if (!rest.empty())
        {
            if (rest[0] != '.')
                Fail("bad destination '" + text + "'");
            mask = WriteMask(rest.substr(1));
        }
        // For "T2.xy(GT0)" the mask 8 | 4 = 12 becomes 0x60000 here, and the index 2 becomes
        // 0x20000 in the high word.
        const uint32_t lo = condition | (op.kind << 12) | (mask << 15);
        const uint32_t hi = (op.relative ? 1u : 0u) | (op.addressRegister << 1) | (op.addressComponent << 2) |
                            ((uint32_t(op.offset) & 0xFF) << 4) | (op.index << 16);
        return PPWord(lo, hi);
    }

    uint64_t Source(std::string text) const
    {
        // The minus has to stand outside the bars, as in "-|T0|.x". The bars are taken out and the
        // two pieces joined to "T0.x", so Register sees a plain operand; "|T0.x|" gives the same
        // text.
        bool negate = false, absolute = false;
        if (!text.empty() && text[0] == '-')
            negate = true, text = text.substr(1);
        if (!text.empty() && text[0] == '|')
        {
            const size_t close = text.find('|', 1);
            if (close == std::string::npos)
                Fail("missing '|' in '" + text + "'");
            absolute = true;
            text = text.substr(1, close - 1) + text.substr(close + 1);
        }
        Operand op = Register(text);
        uint32_t swizzle = 0xE4;
        if (!op.suffix.empty())
        {
            if (op.suffix[0] != '.')
                Fail("bad source '" + text + "'");
            swizzle = Swizzle(op.suffix.substr(1));
        }
        // The layout is not the destination's: the address bits and the offset sit in the low word
        // here, and the high word holds just the index.
        const uint32_t lo = (op.relative ? 1u : 0u) | (op.addressRegister << 1) | (op.addressComponent << 2) |
                            (negate ? 16u : 0u) | (absolute ? 32u : 0u) | (op.kind << 6) | (swizzle << 9) |
                            ((uint32_t(op.offset) & 0xFF) << 24);
        return PPWord(lo, op.index << 16);
    }

    static uint64_t Selectors(const std::vector<std::string>& s)
    {
        static const std::map<std::string, uint32_t> kSelectors = {
            {"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}, {"-x", 4}, {"-y", 5},
            {"-z", 6}, {"-w", 7}, {"1", 8}, {"0", 9}, {"-0", 9}, {"-1", 10}};
        // Each component has four bits from bit 16 up: "x, y, z, 1" gives 0x82100000. The caller
        // has already made sure that there are four selectors.
        uint32_t lo = 0;
        for (size_t c = 0; c < 4; ++c)
            lo |= uint32_t(Lookup(kSelectors, s[c], "selector")) << (16 + 4 * c);
        return PPWord(lo, 0);
    }

    static uint64_t Texture(const std::string& unitText, const std::string& targetText)
    {
        if (unitText.rfind("texture[", 0) != 0 || unitText.back() != ']')
            Fail("texture unit expected, not '" + unitText + "'");
        // Takes off the 8 characters of "texture[" and the closing bracket: the 10 characters of
        // "texture[3]" leave "3".
        const uint32_t unit = Number(unitText.substr(8, unitText.size() - 9));
        if (unit > 0x7F)
            Fail("texture unit out of range");
        // The target's place in the string table is its number; it goes into the low word and the
        // unit into the high word.
        for (uint32_t t = 0; t < kPPStreamTextureTargetCount; ++t)
            if (targetText == ppstreamTextureTargetString[t])
                return PPWord(t, unit);
        Fail("unknown texture target '" + targetText + "'");
    }

    // Splits the operands at commas and the mnemonic at dots, encodes what is known, and leaves a
    // branch target by name. Nothing is stored until the whole line has been accepted, so a
    // failing line adds no instruction.
    void Instruction(const std::string& line)
    {
        std::istringstream in(line);
        std::string mnemonic;
        in >> mnemonic;
        std::string rest;
        std::getline(in, rest);

        std::vector<std::string> parts;
        {
            std::string cur;
            // The added comma closes the last operand, so it needs no code after the loop.
            for (char c : rest + ",")
            {
                if (c == ',')
                {
                    std::string t;
                    // Blanks inside an operand are dropped, which lets "T[A0.x + 1]" reach
                    // Register as "T[A0.x+1]".
                    for (char k : cur)
                        if (!isspace(static_cast<unsigned char>(k)))
                            t += k;
                    parts.push_back(t);
                    cur.clear();
                }
                else
                    cur += c;
            }
            // An instruction without operands yields a single empty part, which is not an error.
            // Any other empty part comes from a doubled, leading or trailing comma and is refused.
            if (parts.size() == 1 && parts[0].empty())
                parts.clear();
            for (const std::string& p : parts)
                if (p.empty())
                    Fail("empty operand");
        }

        std::vector<std::string> pieces;
        std::stringstream ms(mnemonic);
        for (std::string piece; std::getline(ms, piece, '.');)
            pieces.push_back(piece);
        if (pieces.empty())
            Fail("opcode expected");
        uint32_t opcode = kPPStreamOpcodeCount;
        // The opcode's number is its place in the string table; kPPStreamOpcodeCount stands for
        // not found.
        for (uint32_t op = 0; op < kPPStreamOpcodeCount; ++op)
            if (pieces[0] == ppstreamOpString[op])
                opcode = op;
        if (opcode == kPPStreamOpcodeCount)
            Fail("unknown opcode '" + pieces[0] + "'");
        Pending p{opcode, 0, {}, 0, 0, 0, {}};
        std::set<std::string> seen;
        // Suffixes may come in any order, as each sets its own field. CC and CC0 both set bit 9 of
        // the high extra word, and CC1 sets bit 10 as well.
        for (size_t i = 1; i < pieces.size(); ++i)
        {
            const std::string& s = pieces[i];
            if (!seen.insert(s).second)
                Fail("suffix '" + s + "' given twice");
            if (kDataTypes.count(s))
                p.dataType = kDataTypes.at(s);
            else if (s == "SAT")
                p.extraHi |= 1u << 11;
            else if (s == "CC" || s == "CC0")
                p.extraHi |= 1u << 9;
            else if (s == "CC1")
                p.extraHi |= (1u << 9) | (1u << 10);
            else if (s == "R")
                p.extraLo |= 1u << 19;
            else if (s == "H")
                p.extraLo |= 2u << 19;
            else if (s == "MAIN")
                p.extraLo |= 1u << 14;
            else
                Fail("unknown suffix '" + s + "'");
        }

        // next is the first operand not yet used. It moves on past a destination or condition, and
        // the counts below start from it.
        size_t next = 0;
        const std::string name = pieces[0];
        if (kNoDestination.count(name))
        {
            // The condition is optional: "BRA (GT0.x), done" uses two operands and "BRA done" one.
            if (!parts.empty() && parts[0].front() == '(')
                p.destination = PPWord(Condition(parts[next++]), 0);
        }
        else
        {
            if (parts.empty())
                Fail("destination expected");
            p.destination = Destination(parts[next++]);
        }
        if (ppstreamHasTarget(opcode))
        {
            if (parts.size() != next + 1)
                Fail("one branch target expected");
            // The label may not be defined yet, so just its name is kept here; m_Branches gives
            // Finish the names to check.
            p.label = parts[next];
            m_Branches.emplace(p.label, m_Instructions);
        }
        else if (opcode == PPSTREAM_SWZ)
        {
            // The four selectors share one source word, so "SWZ T0, T1, x, y, z, 1" ends up with
            // two sources.
            if (parts.size() != next + 5)
                Fail("SWZ takes a source and four selectors");
            p.sources.push_back(Source(parts[next]));
            p.sources.push_back(Selectors({parts.begin() + long(next) + 1, parts.end()}));
        }
        else
        {
            const bool texture = ppstreamIsTextureOpcode(opcode);
            // The unsigned subtraction wraps when a texture opcode has fewer than two operands
            // left, but the next check fails before the count is used.
            const size_t registers = parts.size() - next - (texture ? 2 : 0);
            if (texture && parts.size() < next + 2)
                Fail("texture unit and target expected");
            for (size_t i = 0; i < registers; ++i)
                p.sources.push_back(Source(parts[next + i]));
            if (texture)
                p.sources.push_back(Texture(parts[parts.size() - 2], parts.back()));
        }
        // Counted after selector and texture words are added, since they take up source slots too.
        if (p.sources.size() > 7)
            Fail("more than 7 source words");
        m_Pending.push_back(p);
        // Keeps the counter equal to the size of m_Pending, which is what makes a label's number
        // the index of the instruction after it.
        ++m_Instructions;
    }

    std::map<std::string, uint32_t> m_InputNames, m_OutputNames, m_Labels;
    // A multimap, because several branches may go to the same label.
    std::multimap<std::string, uint32_t> m_Branches;
    std::vector<Pending> m_Pending;
    uint32_t m_Instructions = 0;
};

} // namespace

// Stops at the first failure and leaves *words untouched then. error may be null, but words must
// point to a vector.
bool AssemblePPStream(const std::string& text, std::vector<uint64_t>* words, std::string* error)
{
    Assembler a;
    std::istringstream in(text);
    std::string line;
    uint32_t number = 0;
    try
    {
        while (std::getline(in, line))
        {
            ++number;
            a.Line(line);
        }
        // Label errors belong to no single line, and 0 makes the handler leave out the line number
        // and text.
        number = 0;
        a.Finish();
    }
    catch (const Failure& f)
    {
        if (error)
            *error = number ? "line " + std::to_string(number) + ": '" + line + "': " + f.reason : f.reason;
        return false;
    }
    *words = a.Build();
    return true;
}

} // namespace shadertest
