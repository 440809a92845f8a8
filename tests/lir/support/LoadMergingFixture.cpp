// The load-listing fixture: its line forms, the decomposer that hands them to the list, and the
// block listing.
#include "tests/lir/support/LoadMergingFixture.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestLIRFamilies.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace GHAL3D;

namespace lirtest
{

namespace
{

// Thrown by Need for a line that breaks the listing syntax. It does not derive from
// std::exception, so AssembleLoadLine catches it in a handler of its own.
struct SBad
{
    std::string what;
};

// The message is an ordinary argument, so it is built on each call, even when the condition holds.
// Anything it reads must be valid in both cases.
void Need(bool condition, const std::string& what)
{
    if (!condition)
    {
        throw SBad{what};
    }
}

// "rN[:n]", "r[a,b]", with ".swz" or ".mask", "^c", "-" and "|..|".
struct SOperand
{
    // Slot numbers in operand order: "r12:4" expands to 12, 13, 14, 15, while "r[4,9]" keeps its
    // two numbers as written.
    std::vector<uint32_t> regs;
    bool flag = false;
    bool negate = false, absolute = false;
    // The identity swizzle with two bits per channel, x lowest: 0 | 1<<2 | 2<<4 | 3<<6 = 0xE4.
    uint32_t swizzle = 0xE4;
    uint32_t mask = 0xF;
    // Tells "^0" from no "^" at all; in the second case SetSource leaves the instruction's
    // component as the factory set it.
    bool hasComponent = false;
    uint32_t component = 0;
};

// Turns channel letters into one of two encodings: a swizzle packs four ordered two-bit channel
// numbers, a write mask sets one bit per channel named.
uint32_t Letters(const std::string& s, bool swizzle)
{
    static const std::string kXYZW = "xyzw";
    if (swizzle)
    {
        Need(s.size() == 4, "a swizzle has four letters: " + s);
        uint32_t value = 0;
        for (unsigned int k = 0; k < 4; ++k)
        {
            const size_t c = kXYZW.find(s[k]);
            Need(c != std::string::npos, "not a swizzle: " + s);
            // Letter k goes to bits 2k and 2k+1: "wzyx" gives 3 | 2<<2 | 1<<4 | 0<<6 = 0x1B.
            value |= uint32_t(c) << (2 * k);
        }
        return value;
    }
    uint32_t mask = 0;
    for (char ch : s)
    {
        const size_t c = kXYZW.find(ch);
        Need(c != std::string::npos, "not a write mask: " + s);
        // Order and repeats make no difference to a mask: "xz" and "zx" both give 1 | 4 = 5.
        mask |= 1u << c;
    }
    return mask;
}

// Peels the sign first, then the bars, and matches what remains against one pattern, so a negated
// absolute value is written "-|r4|". The string is taken by value because it is cut down on the
// way.
SOperand ParseOperand(std::string s, bool destination)
{
    SOperand o;
    if (!s.empty() && s[0] == '-')
    {
        o.negate = true;
        s = s.substr(1);
    }
    if (s.size() > 2 && s.front() == '|')
    {
        const size_t end = s.find('|', 1);
        Need(end != std::string::npos, "an absolute value is closed by '|': " + s);
        o.absolute = true;
        // The text after the closing bar is kept, so "|r4.wzyx|" and "|r4|.wzyx" both become
        // "r4.wzyx".
        s = s.substr(1, end - 1) + s.substr(end + 1);
    }
    // Groups: 1 the file letter, 2 the first number, 3 the count, 4 the bracketed list, 5 the
    // channel letters, 6 the component. The match results point into s, so s must stay unchanged
    // from here on.
    static const std::regex kOperand(R"(^([rf])(?:(\d+)(?::(\d+))?|\[([\d,]+)\])(?:\.([xyzw]+))?(?:\^(\d+))?$)");
    std::smatch m;
    Need(std::regex_match(s, m, kOperand), "not an operand: " + s);
    o.flag = m[1] == "f";
    if (m[2].matched)
    {
        const uint32_t first = uint32_t(std::stoul(m[2]));
        // Without ":n" the operand is a single register.
        const uint32_t n = m[3].matched ? uint32_t(std::stoul(m[3])) : 1;
        for (uint32_t k = 0; k < n; ++k)
        {
            o.regs.push_back(first + k);
        }
    }
    else
    {
        std::istringstream list(m[4]);
        for (std::string r; std::getline(list, r, ',');)
        {
            // An empty piece, as in "r[4,,9]", passes the pattern but makes stoul throw
            // std::invalid_argument, which AssembleLoadLine reports as an error of the line.
            o.regs.push_back(uint32_t(std::stoul(r)));
        }
    }
    if (m[5].matched)
    {
        // The same suffix means a mask on a destination and a swizzle on a source, so "r4.xy" is
        // accepted as a destination but rejected as a source, which needs four letters.
        if (destination)
        {
            o.mask = Letters(m[5], false);
        }
        else
        {
            o.swizzle = Letters(m[5], true);
        }
    }
    if (m[6].matched)
    {
        o.hasComponent = true;
        o.component = uint32_t(std::stoul(m[6]));
    }
    return o;
}

// The text of one line split up but not yet checked against an instruction; Build does the checks
// on operand counts and sizes, since only the made instruction knows them.
struct SParsed
{
    bool predicated = false;
    uint32_t predicate = 0;
    std::vector<SOperand> dests;
    std::string op;
    std::vector<SOperand> sources;
    // 64 bits wide, so that both "#-1" and "#0xFFFFFFFF" can be read before Build narrows them to
    // 32 bits.
    std::vector<int64_t> immediates;
    // A bare word such as "nomask" is stored with an empty value and tested by presence; a
    // repeated name keeps its last value.
    std::map<std::string, std::string> attributes;
};

// The words that select Build instead of CLIRText. A new entry needs a branch in Build, and one
// containing "load" enters the load branch, whose opcode choice must then name it, as the final
// alternative there is the replicate opcode.
const char* const kOwnOps[] = {"sloadi", "sload", "dloadi", "dload", "bloadi", "bload", "rep",  "shl",
                               "imul",   "iaddi", "uaddi",  "imov",  "fmov",   "ldbuf", "ld"};

// Compares whole words, so an operation that merely begins with one of these names still goes to
// CLIRText.
bool IsOwnOp(const std::string& op)
{
    for (const char* own : kOwnOps)
    {
        if (op == own)
        {
            return true;
        }
    }
    return false;
}

// The operation word of a line, or "" when it has none.
std::string OperationOf(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    std::string previous;
    while (in >> word)
    {
        // Only an "=" standing alone between spaces counts, so "cb=3" is passed over: "(f1) r8:8 =
        // sload r4:8, #0 cb=3" gives "sload".
        if (previous == "=")
        {
            return word;
        }
        previous = word;
    }
    return "";
}

// Reads from left to right: the optional predicate, the destinations up to " = ", the operation,
// then words told apart by their first character and by whether they contain "=".
SParsed Parse(const std::string& line)
{
    SParsed p;
    std::string rest = line;
    static const std::regex kPredicate(R"(^\s*\(f(\d+)\)\s*)");
    std::smatch m;
    if (std::regex_search(rest, m, kPredicate))
    {
        p.predicated = true;
        // The match points into rest, so the number has to be taken out before rest is replaced by
        // what follows the predicate.
        p.predicate = uint32_t(std::stoul(m[1]));
        rest = m.suffix();
    }
    // The spaces are part of the separator; they keep it apart from the "=" inside attributes.
    const size_t equals = rest.find(" = ");
    Need(equals != std::string::npos, "a load form has a destination");
    std::istringstream dests(rest.substr(0, equals));
    for (std::string d; std::getline(dests, d, ',');)
    {
        // Trims blanks on both sides, as ParseOperand accepts none. An all-blank piece becomes
        // empty and is then refused as an operand.
        d.erase(0, d.find_first_not_of(' '));
        d.erase(d.find_last_not_of(' ') + 1);
        p.dests.push_back(ParseOperand(d, true));
    }
    std::istringstream words(rest.substr(equals + 3));
    words >> p.op;
    for (std::string w; words >> w;)
    {
        // Operands are split at blanks, so the comma between them is still attached to the word. A
        // comma standing alone leaves an empty word, which is skipped.
        if (!w.empty() && w.back() == ',')
        {
            w.pop_back();
        }
        if (w.empty())
        {
            continue;
        }
        if (w[0] == '#')
        {
            // Base 0 lets the prefix choose the radix: "#16", "#0x10" and "#020" are all sixteen.
            p.immediates.push_back(std::stoll(w.substr(1), nullptr, 0));
        }
        else if (w.find('=') == std::string::npos && (w[0] == 'r' || w[0] == 'f' || w[0] == '-' || w[0] == '|'))
        {
            // The test for "=" keeps "res=3" from being read as a register. A bare attribute must
            // therefore not begin with 'r' or 'f', or it would land here.
            p.sources.push_back(ParseOperand(w, false));
        }
        else
        {
            const size_t eq = w.find('=');
            p.attributes[w.substr(0, eq)] = eq == std::string::npos ? "" : w.substr(eq + 1);
        }
    }
    return p;
}

// Gives the fallback only when the attribute is absent. One written without a value makes stoul
// throw, and the line fails.
uint32_t Number(const SParsed& p, const char* name, uint32_t fallback)
{
    const auto at = p.attributes.find(name);
    return at == p.attributes.end() ? fallback : uint32_t(std::stoul(at->second, nullptr, 0));
}

// Two indexes are in play: slots, sizes and swizzles go by operand, which RegSource derives from
// the source number, while components and modifiers go by the source number itself.
void SetSource(CGen4LIRInstruction& i, unsigned int source, const SOperand& o)
{
    const unsigned int operand = i.RegSource(source);
    Need(source < i.m_RegSourceCount, "too many sources");
    // The factory has already fixed the operand's size, so the listing must name exactly that many
    // registers; the copy below relies on it to stay within the operand's slots.
    Need(o.regs.size() == i.m_pSourceSize[operand],
         "source " + std::to_string(source) + " takes " + std::to_string(i.m_pSourceSize[operand]) + " registers");
    for (size_t k = 0; k < o.regs.size(); ++k)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + k] = o.regs[k];
    }
    // Written even when the line has no swizzle, since the parsed operand then holds the identity.
    i.m_pSwizzle[operand] = o.swizzle;
    if (o.hasComponent)
    {
        i.m_pReplicatedComponent[source] = o.component;
    }
    if (o.negate)
    {
        i.SetSourceNegate(source, true);
    }
    if (o.absolute)
    {
        i.SetSourceAbsolute(source, true);
    }
}

// The counterpart of SetSource: the register count must equal the size the factory gave the
// destination. The write mask is set here because Build adds the old values of unwritten channels
// afterwards.
void SetDest(CGen4LIRInstruction& i, unsigned int destination, const SOperand& o)
{
    const unsigned int operand = i.RegDest(destination);
    Need(o.regs.size() == i.m_pDestSize[operand],
         "the destination takes " + std::to_string(i.m_pDestSize[operand]) + " registers");
    for (size_t k = 0; k < o.regs.size(); ++k)
    {
        i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k] = o.regs[k];
    }
    i.m_pWriteMask[operand] = o.mask;
}

// The factory's instruction, or a failure of the line; `create` runs first.
template <class T, class Create>
T* Made(Create create)
{
    // Starts null so that a factory reporting success without giving an instruction is caught too.
    T* made = nullptr;
    const RETVAL result = create(made);
    Need(Succeeded(result) && made != nullptr, "the instruction could not be made");
    return made;
}

// The factory call comes first, as it lays out the operands. Immediates and settings of the family
// follow, then predicate, sources and destinations, and last the carried sources, which depend on
// the write masks.
CGen4LIRInstruction* Build(const CLIRText& text, const SParsed& p)
{
    const PLATFORM_STR platform = kerneltest::Platform(text.RenderCore());
    const unsigned int simd = Number(p, "simd", 8);
    Need(!p.dests.empty() && !p.dests.back().flag, "register destinations");
    // Taken from the last destination because that is where the result stands: "r8:8 = sload ..."
    // gives 8. An integer multiply lists another destination before it.
    const unsigned int size = static_cast<unsigned int>(p.dests.back().regs.size());
    CGen4LIRInstruction* made = nullptr;
    const bool load = p.op.find("load") != std::string::npos;
    if (load || p.op == "rep")
    {
        const GEN4_COMMONIL_OPCODE opcode = p.op == "sloadi"   ? GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I
                                            : p.op == "sload"  ? GEN4_COMMONIL_LOADSCATTEREDCONSTANT
                                            : p.op == "dloadi" ? GEN4_COMMONIL_LOADDUALCONSTANT_I
                                            : p.op == "dload"  ? GEN4_COMMONIL_LOADDUALCONSTANT
                                            : p.op == "bloadi" ? GEN4_COMMONIL_LOADBLOCKCONSTANT_I
                                            : p.op == "bload"  ? GEN4_COMMONIL_LOADBLOCKCONSTANT
                                                               : GEN4_COMMONIL_REPLICATECOMPONENT;
        CGen4CommonDataMovementInstruction* move = Made<CGen4CommonDataMovementInstruction>(
            [&](CGen4CommonDataMovementInstruction*& out)
            { return CGen4CommonDataMovementInstruction::Create(platform, opcode, simd, size, out); });
        made = move;
        Need(p.sources.size() == move->m_RegSourceCount, "'" + p.op + "' takes " +
                                                             std::to_string(move->m_RegSourceCount) + " sources");
        // A load needs at least one immediate and takes no more than the instruction has room for;
        // "rep" takes none.
        Need(p.immediates.size() <= move->m_ImmediateCount && (load ? !p.immediates.empty() : p.immediates.empty()),
             "'" + p.op + "' immediates");
        for (size_t k = 0; k < p.immediates.size(); ++k)
        {
            // Narrowing keeps the two's complement bits: "#-16" is stored as 0xFFFFFFF0, and
            // OwnLine prints it as -16 again.
            move->m_pImmediates[k] = static_cast<uint32_t>(p.immediates[k]);
            // Marks the immediate as present. OwnLine prints only marked ones, so a value stored
            // without this would vanish from the listing.
            move->m_ImmediateSources.SetGrowing(static_cast<unsigned int>(k));
        }
        move->SetConstantBufferIndex(Number(p, "cb", 0));
        move->SetConstantBufferChannel(Number(p, "ch", 0));
        move->m_TwoOffsets = p.attributes.count("mark") != 0 ? 1 : 0;
        // The default 0xFF is also the value OwnLine leaves out, so a line without "cmask" is
        // listed without it.
        move->m_OptimizerByte = static_cast<uint8_t>(Number(p, "cmask", 0xFF));
    }
    else if (p.op == "shl" || p.op == "imul")
    {
        CGen4CSALUInstruction* alu = Made<CGen4CSALUInstruction>([&](CGen4CSALUInstruction*& out) {
            return CGen4CSALUInstruction::Create(platform, p.op == "shl" ? GEN4_CSIL_SHL_UD : GEN4_CSIL_INTMUL_D, simd,
                                                 size, p.predicated, out);
        });
        made = alu;
        Need(p.sources.size() == 1 && p.immediates.size() == 1, "'" + p.op + "' takes a register and an immediate");
        // The second source becomes the immediate before the common loop below fills in the one
        // register source left to the line.
        alu->ConvertRegSourceToImmediate(1, static_cast<uint32_t>(p.immediates[0]), 0);
    }
    else if (p.op == "iaddi" || p.op == "uaddi" || p.op == "imov" || p.op == "fmov")
    {
        const GEN4_CPIL_OPCODE opcode = p.op == "iaddi"   ? GEN4_CPIL_IADD_I
                                        : p.op == "uaddi" ? GEN4_CPIL_UADD_I
                                        : p.op == "imov"  ? GEN4_CPIL_IMOV
                                                          : GEN4_CPIL_FMOV;
        CGen4CPALUInstruction* alu = Made<CGen4CPALUInstruction>([&](CGen4CPALUInstruction*& out) {
            return CGen4CPALUInstruction::Create(platform, opcode, simd, size, p.predicated, out);
        });
        made = alu;
        const bool add = opcode == GEN4_CPIL_IADD_I || opcode == GEN4_CPIL_UADD_I;
        // The two adds need exactly one immediate and the two moves none.
        Need(p.sources.size() == 1 && p.immediates.size() == (add ? 1u : 0u), "'" + p.op + "' operands");
        if (add)
        {
            alu->m_pImmediates[0] = static_cast<uint32_t>(p.immediates[0]);
            alu->m_ImmediateSources.SetGrowing(0);
        }
    }
    else if (p.op == "ldbuf" || p.op == "ld")
    {
        CGen4CPSampleInstruction* sample = Made<CGen4CPSampleInstruction>([&](CGen4CPSampleInstruction*& out) {
            // For "ld" the destination is counted in groups of four registers, so sixteen listed
            // registers pass 4; "ldbuf" passes the count unchanged. SetDest later compares the
            // listed registers with the size that results.
            return CGen4CPSampleInstruction::Create(platform, p.op == "ld" ? GEN4_CPIL_LD_MERGED_SIMD8 : GEN4_CPIL_LD,
                                                    simd, p.op == "ld" ? size / 4 : size, out);
        });
        made = sample;
        sample->SetResourceIndex(Number(p, "res", 0));
        sample->SetAddressNegate(p.attributes.count("neg") != 0);
        sample->SetAddressAbsolute(p.attributes.count("abs") != 0);
        for (size_t k = 0; k < p.immediates.size() && k < sample->m_ImmediateCount; ++k)
        {
            sample->m_pImmediates[k] = static_cast<uint32_t>(p.immediates[k]);
            sample->m_ImmediateSources.SetGrowing(static_cast<unsigned int>(k));
        }
    }
    // Reached with null when an operation in kOwnOps has no branch above.
    Need(made != nullptr, "unknown load form '" + p.op + "'");
    if (p.predicated)
    {
        // The predicate needs a flag source to go into. Flag sources come before the register
        // sources, so the predicate is operand 0.
        Need(made->m_FlagSourceCount == 1, "'" + p.op + "' cannot be predicated");
        made->m_pSourceSlots[made->m_pSourceFirstSlot[0]] = p.predicate;
    }
    for (size_t k = 0; k < p.sources.size(); ++k)
    {
        SetSource(*made, static_cast<unsigned int>(k), p.sources[k]);
    }
    // The listing names every register destination (the integer multiply has two: the result last).
    Need(p.dests.size() == made->m_RegDestCount, "'" + p.op + "' has " + std::to_string(made->m_RegDestCount) +
                                                     " register destinations");
    for (size_t d = 0; d < p.dests.size(); ++d)
    {
        SetDest(*made, static_cast<unsigned int>(d), p.dests[d]);
    }
    // Must follow SetDest, which sets the masks that decide which channels stay unwritten, and
    // come before "carry", which needs the added source to exist.
    made->AddUnwrittenDestinationsAsSources();
    if (p.attributes.count("carry") != 0)
    {
        // With exactly one added source, it is the last register source, and that is how the next
        // line finds it.
        Need(made->m_AddedSourceCount == 1, "'carry' names the old value of a partial write");
        const unsigned int carried = made->RegSource(made->m_RegSourceCount - 1);
        made->m_pSourceSlots[made->m_pSourceFirstSlot[carried]] = Number(p, "carry", 0);
    }
    made->m_ScalarValue = Number(p, "scalar", 0);
    if (p.attributes.count("nomask") != 0)
    {
        // Or-ed in, so that flags already set by the factory survive.
        made->m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
    }
    return made;
}

// The reverse of the register part of ParseOperand: {8,9,10} gives "r8:3", {8} gives "r8", and
// {8,10} gives "r[8,10]".
std::string Regs(const uint32_t* slots, unsigned int n)
{
    bool consecutive = true;
    for (unsigned int k = 1; k < n; ++k)
    {
        // Each slot is compared with the first plus its distance, so repeated or descending slots
        // take the bracket form.
        consecutive = consecutive && slots[k] == slots[0] + k;
    }
    if (n == 0)
    {
        return "r[]";
    }
    if (consecutive)
    {
        return "r" + std::to_string(slots[0]) + (n > 1 ? ":" + std::to_string(n) : "");
    }
    std::string s = "r[";
    for (unsigned int k = 0; k < n; ++k)
    {
        s += (k == 0 ? "" : ",") + std::to_string(slots[k]);
    }
    return s + "]";
}

// The inverse of Letters for a swizzle: 0x1B gives "wzyx".
std::string SwizzleText(uint32_t swizzle)
{
    std::string s;
    for (unsigned int k = 0; k < 4; ++k)
    {
        s += "xyzw"[(swizzle >> (2 * k)) & 3u];
    }
    return s;
}

// The letters come out in xyzw order, whatever order the mask was written in: 5 gives "xz".
std::string MaskText(uint32_t mask)
{
    std::string s;
    for (unsigned int k = 0; k < 4; ++k)
    {
        s += (mask & (1u << k)) != 0 ? std::string(1, "xyzw"[k]) : "";
    }
    return s;
}

// The line of one of the fixture's own forms; "" for any other instruction.
std::string OwnLine(const CGen4LIRInstruction& i)
{
    // Stays empty for a class or opcode outside the fixture's forms, which makes the function
    // return "" and lets DescribeLoadLine try the other ways.
    std::string op;
    bool swizzles = false;
    bool component = false;
    std::vector<std::string> extra;
    if (const auto* move = dynamic_cast<const CGen4CommonDataMovementInstruction*>(&i))
    {
        const auto& m = *move;
        static const char* const kNames[] = {"sloadi", "sload", "dloadi", "dload", "bloadi", "bload"};
        // The opcode is used directly as an index into kNames, so the names must stand in the
        // order of the enumerators, from the scattered load with immediate offset up to the block
        // load.
        if (m.GetOpcode() <= GEN4_COMMONIL_LOADBLOCKCONSTANT)
        {
            op = kNames[m.GetOpcode()];
            // Of the loads, only the dual load with a register offset shows its source swizzle.
            swizzles = m.GetOpcode() == GEN4_COMMONIL_LOADDUALCONSTANT;
            extra.push_back("cb=" + std::to_string(m.GetConstantBufferIndex()));
            // The channel is listed for the two scattered loads alone.
            if (m.GetOpcode() <= GEN4_COMMONIL_LOADSCATTEREDCONSTANT)
            {
                extra.push_back("ch=" + std::to_string(m.GetConstantBufferChannel()));
            }
            if (m.m_TwoOffsets != 0)
            {
                extra.push_back("mark");
            }
            if (m.m_OptimizerByte != 0xFF)
            {
                extra.push_back("cmask=" + std::to_string(m.m_OptimizerByte));
            }
        }
        else if (m.GetOpcode() == GEN4_COMMONIL_REPLICATECOMPONENT)
        {
            op = "rep";
            component = true;
        }
    }
    else if (const auto* cs = dynamic_cast<const CGen4CSALUInstruction*>(&i))
    {
        const auto opcode = cs->GetOpcode();
        op = opcode == GEN4_CSIL_SHL_UD ? "shl" : opcode == GEN4_CSIL_INTMUL_D ? "imul" : "";
    }
    else if (const auto* cp = dynamic_cast<const CGen4CPALUInstruction*>(&i))
    {
        const auto opcode = cp->GetOpcode();
        op = opcode == GEN4_CPIL_IADD_I ? "iaddi" : opcode == GEN4_CPIL_UADD_I ? "uaddi"
             : opcode == GEN4_CPIL_IMOV ? "imov" : opcode == GEN4_CPIL_FMOV ? "fmov" : "";
        swizzles = true;
    }
    else if (const auto* sample = dynamic_cast<const CGen4CPSampleInstruction*>(&i))
    {
        const auto& s = *sample;
        op = s.GetOpcode() == GEN4_CPIL_LD ? "ldbuf" : s.GetOpcode() == GEN4_CPIL_LD_MERGED_SIMD8 ? "ld" : "";
        swizzles = true;
        extra.push_back("res=" + std::to_string(s.GetResourceIndex()));
        if (s.GetAddressNegate())
        {
            extra.push_back("neg");
        }
        if (s.GetAddressAbsolute())
        {
            extra.push_back("abs");
        }
    }
    // Also turns away an instruction that has no register destination or writes a flag, since the
    // line format has no place for either.
    if (op.empty() || i.m_RegDestCount == 0 || i.m_FlagDestCount != 0)
    {
        return "";
    }
    // The flag source lies in front of the register sources, so the predicate's number is in slot
    // 0.
    std::string line = i.m_FlagSourceCount != 0 ? "(f" + std::to_string(i.m_pSourceSlots[0]) + ") " : "";
    for (unsigned int j = 0; j < i.m_RegDestCount; ++j)
    {
        const unsigned int d = i.RegDest(j);
        line += (j == 0 ? "" : ", ") + Regs(i.m_pDestSlots + i.m_pDestFirstSlot[d], i.m_pDestSize[d]);
        if (i.m_pWriteMask[d] != 0xF)
        {
            line += "." + MaskText(i.m_pWriteMask[d]);
        }
    }
    line += " = " + op;
    // Carried sources stand at the end of the register sources. They are left out here and printed
    // separately, so they do not look like operands written in the line.
    const unsigned int own = i.m_RegSourceCount - i.m_AddedSourceCount;
    for (unsigned int s = 0; s < own; ++s)
    {
        const unsigned int operand = i.RegSource(s);
        line += s == 0 ? " " : ", ";
        line += i.GetSourceNegate(s) ? "-" : "";
        line += i.GetSourceAbsolute(s) ? "|" : "";
        line += Regs(i.m_pSourceSlots + i.m_pSourceFirstSlot[operand], i.m_pSourceSize[operand]);
        // The identity swizzle is omitted, and a sample instruction shows a swizzle on source 0
        // only. The swizzle is placed inside the bars, which ParseOperand reads back.
        if (swizzles && i.m_pSwizzle[operand] != 0xE4 && (dynamic_cast<const CGen4CPSampleInstruction*>(&i) == nullptr || s == 0))
        {
            line += "." + SwizzleText(i.m_pSwizzle[operand]);
        }
        line += i.GetSourceAbsolute(s) ? "|" : "";
        if (component)
        {
            line += "^" + std::to_string(i.m_pReplicatedComponent[s]);
        }
    }
    // The carried sources: "+r<channels kept>".
    for (unsigned int k = 0; k < i.m_AddedSourceCount; ++k)
    {
        const unsigned int operand = i.RegSource(own + k);
        line += ", +" + Regs(i.m_pSourceSlots + i.m_pSourceFirstSlot[operand], i.m_pSourceSize[operand]) + "<" +
                MaskText(i.AddedRegReadMask(k)) + ">";
    }
    for (unsigned int k = 0; k < i.m_ImmediateCount; ++k)
    {
        if (i.m_ImmediateSources.Test(k))
        {
            // Without register sources the first immediate follows the operation after a blank,
            // not a comma: "sloadi #16".
            line += (k == 0 && own == 0 ? " #" : ", #") + std::to_string(static_cast<int32_t>(i.m_pImmediates[k]));
        }
    }
    for (const std::string& e : extra)
    {
        line += " " + e;
    }
    // Omitted at 8, the value Build assumes when "simd" is absent; the same goes for a scalar
    // value of 0 below.
    if (i.m_ExecutionSize != 8)
    {
        line += " simd=" + std::to_string(i.m_ExecutionSize);
    }
    if (i.m_ScalarValue != 0)
    {
        line += " scalar=" + std::to_string(i.m_ScalarValue);
    }
    if (i.NoMask())
    {
        line += " nomask";
    }
    return line;
}

} // namespace

// Returns the instruction with error empty, or null with a message for one of the fixture's own
// forms. The operation word alone decides between Build and CLIRText, and exceptions from parsing
// or building an own form end here.
CGen4LIRInstruction* AssembleLoadLine(const CLIRText& text, const std::string& line, unsigned int lineNumber,
                                      std::string& error)
{
    error.clear();
    if (!IsOwnOp(OperationOf(line)))
    {
        return text.AssembleLine(line, error, lineNumber);
    }
    try
    {
        return Build(text, Parse(line));
    }
    catch (const SBad& bad)
    {
        error = "line " + std::to_string(lineNumber) + ": " + bad.what + " (" + line + ")";
        return nullptr;
    }
    catch (const std::exception& e)
    {
        // Covers what the standard library throws during parsing, such as stoul on a number out of
        // range.
        error = "line " + std::to_string(lineNumber) + ": " + e.what() + " (" + line + ")";
        return nullptr;
    }
}

// Tries the fixture's own form first, then a bare kind for real flow control, then the CLIRText
// form. The order matters, as the last step is reached by whatever the first two leave.
std::string DescribeLoadLine(const CLIRText& text, const CGen4LIRInstruction& instruction)
{
    const std::string own = OwnLine(instruction);
    if (!own.empty())
    {
        return own;
    }
    // The real flow-control families have no text form: their kind.
    if (instruction.IsFlowControlInstruction() && dynamic_cast<const CTestFlowControlInstruction*>(&instruction) == nullptr)
    {
        // The test classes were excluded by the condition above, so only the real flow-control
        // instructions are cast here.
        const auto& flow = static_cast<const CGen4LIRFlowControlInstruction&>(instruction);
        return flow.IsLoopStartInstruction() ? "do" : flow.IsLoopEndInstruction() ? "while" : "flow";
    }
    // The text form's flag byte of a no-mask instruction reads as the fixture's mark.
    std::string line = text.Dump(instruction);
    const size_t flags = line.find(" flags=8");
    // The match must end the line or be followed by a blank; otherwise " flags=80" would lose its
    // first eight characters and leave a stray "0".
    if (flags != std::string::npos && (flags + 8 == line.size() || line[flags + 8] == ' '))
    {
        line.erase(flags, 8);
        line += " nomask";
    }
    return line;
}

// Takes over the caller's reference to each instruction, to be released in the destructor.
CLoadListingDecomposer::CLoadListingDecomposer(PLATFORM_STR platform, unsigned int executionSize,
                                               std::vector<CGen4LIRInstruction*> instructions)
    : CGen4ShaderDecomposer(nullptr, platform, executionSize, nullptr), m_Instructions(std::move(instructions))
{
}

CLoadListingDecomposer::~CLoadListingDecomposer()
{
    for (CGen4LIRInstruction* i : m_Instructions)
    {
        i->Release();
    }
}

// Ignores the function it is given and feeds the prepared instructions to the list in listing
// order, stopping at the first one refused.
RETVAL CLoadListingDecomposer::DecomposeFunction(CShaderFunction*, CGen4LIRInstructionList* list)
{
    for (CGen4LIRInstruction* i : m_Instructions)
    {
        // The list gets a reference of its own, because the destructor gives up the one held here.
        i->AddRef();
        const RETVAL result = list->AddInstruction(i);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// A resource the test has not entered in resourceTypes reads as SHADER_RESOURCE_NONE.
SHADER_RESOURCE_TYPE CLoadListingDecomposer::GetShaderResourceType(unsigned int resource) const
{
    const auto at = resourceTypes.find(resource);
    return at == resourceTypes.end() ? SHADER_RESOURCE_NONE : at->second;
}

CLoadListing::CLoadListing(uint32_t core, const std::string& listing, unsigned int executionSize, unsigned int fixed)
    : text(core), shader(Program("", {0}))
{
    Make(core, listing, executionSize, fixed, false);
}

// The SSA route is fixed to core 7, execution size 8 and 8 fixed registers.
CLoadListing::CLoadListing(const std::string& listing, SThroughSSA) : text(7), shader(Program("", {0}))
{
    Make(7, listing, 8, 8, true);
}

// Assembles the listing, builds the function list through the decomposer, then either runs the
// steps up to SSA construction or computes dominance and fills the mapping table directly. A
// failure leaves its message in error and ends the work early.
void CLoadListing::Make(uint32_t core, const std::string& listing, unsigned int executionSize, unsigned int fixed,
                        bool ssa)
{
    std::vector<CGen4LIRInstruction*> instructions;
    std::istringstream in(listing);
    unsigned int number = 0;
    // One past the highest slot seen. Starting at the fixed count keeps the subtraction below from
    // going under zero when a listing uses fixed registers only.
    uint32_t highest = fixed;
    for (std::string line; std::getline(in, line);)
    {
        // Blank lines are counted too, so that the number in a message matches the listing.
        ++number;
        if (line.find_first_not_of(' ') == std::string::npos)
        {
            continue;
        }
        std::string lineError;
        CGen4LIRInstruction* i = AssembleLoadLine(text, line, number, lineError);
        if (i == nullptr)
        {
            error = lineError;
            // The instructions assembled so far stay in the vector; the decomposer created below
            // takes them over and releases them.
            break;
        }
        // Build has already done this for the fixture's own forms. It comes before the scan so
        // that the slots of carried sources are counted as well.
        i->AddUnwrittenDestinationsAsSources();
        for (unsigned int s = 0; s < i->m_DestSlotCount; ++s)
        {
            highest = i->m_pDestSlots[s] + 1 > highest ? i->m_pDestSlots[s] + 1 : highest;
        }
        for (unsigned int s = 0; s < i->m_SourceSlotCount; ++s)
        {
            highest = i->m_pSourceSlots[s] + 1 > highest ? i->m_pSourceSlots[s] + 1 : highest;
        }
        instructions.push_back(i);
    }
    // With 8 fixed registers and r20 as the highest slot, highest is 21 and the counter gets 13.
    // The SSA route counts them as virtual registers, the other as values.
    symbols.m_FixedRegisterCount = fixed;
    (ssa ? symbols.m_VirtualRegisterCounter : symbols.m_ValueCounter) = highest - fixed;
    if (ssa && error.empty())
    {
        SRealFlowOptions options;
        options.core = core;
        std::vector<CGen4LIRInstruction*> real;
        std::string flowError;
        // The real instructions replace the test ones. The originals are released below whether or
        // not this succeeds, and the decomposer then owns whatever is in real.
        if (!MakeRealFlow(instructions, options, real, flowError))
        {
            error = flowError;
        }
        for (CGen4LIRInstruction* i : instructions)
        {
            i->Release();
        }
        instructions = real;
    }
    // Created before error is checked, so that the instructions have an owner even when the
    // listing failed.
    decomposer = new CLoadListingDecomposer(kerneltest::Platform(core), executionSize, instructions);
    decomposer->AddRef();
    if (!error.empty())
    {
        return;
    }
    if (CGen4KernelFunctionList::Create(kerneltest::Platform(core), shader.Get(), SKernelCompilerControls{}, decomposer,
                                        list) != RETVAL_SUCCESS ||
        list == nullptr)
    {
        error = "the function list could not be made";
        return;
    }
    if (ssa)
    {
        CGen4SSAMappingTable::Create(table);
        if (table == nullptr)
        {
            error = "no SSA table";
            return;
        }
        DriverThroughSSA(*list, *table, symbols);
        // A fatal gtest assertion only returns from the function it is in and does not throw, so
        // the failure has to be asked for here. A fatal failure earlier in the same test counts as
        // well.
        if (::testing::Test::HasFatalFailure())
        {
            error = "the steps up to SSA construction failed";
        }
        return;
    }
    CGen4LIRControlFlowGraph& graph = Graph();
    // Both dominance results are computed before the table is refreshed at the end of this
    // function.
    if (graph.ComputeDominance() != RETVAL_SUCCESS || graph.ComputeReverseDominance() != RETVAL_SUCCESS)
    {
        error = "no dominance";
        return;
    }
    CGen4SSAMappingTable::Create(table);
    // The mapping's size grows with the listing: 10 instructions ask for 4 * 10 + 64 = 104. The
    // null test comes first, so the call is made only on a table that exists.
    if (table == nullptr || table->CreateRegInstMapping(4 * static_cast<unsigned int>(instructions.size()) + 64) !=
                                RETVAL_SUCCESS)
    {
        error = "no SSA table";
        return;
    }
    list->RefreshSSAMappingTable(table);
}

// Takes things down in the reverse of the order Make creates them: table, function list, then the
// decomposer's reference.
CLoadListing::~CLoadListing()
{
    CGen4SSAMappingTable::Delete(table);
    CGen4KernelFunctionList::Delete(list);
    if (decomposer != nullptr)
    {
        decomposer->Release();
    }
}

// One heading per block, followed by its instructions in order; empty when the listing failed, so
// a test should check Ok() before it reads meaning into missing lines.
std::vector<std::string> CLoadListing::Lines() const
{
    std::vector<std::string> lines;
    if (!Ok())
    {
        return lines;
    }
    const CGen4LIRControlFlowGraph& graph = Graph();
    for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
    {
        lines.push_back("block " + std::to_string(id) + ":");
        CGen4LIRBasicBlock* block = graph.GetBlock(id);
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            // The text form says "dead" itself; the fixture's own forms get it here.
            const std::string line = DescribeLoadLine(text, **it);
            // Matches " dead" or " dead=3" as a whole word, so a line that already says it does
            // not get a second one.
            const bool said = std::regex_search(line, std::regex(" dead(=\\d+)?( |$)"));
            lines.push_back(line + ((*it)->m_Dead != 0 && !said ? " dead" : ""));
        }
    }
    return lines;
}

std::string CLoadListing::Text() const
{
    std::string s;
    for (const std::string& line : Lines())
    {
        s += line + "\n";
    }
    return s;
}

CGen4LIRInstruction* CLoadListing::Instruction(unsigned int k) const
{
    const CGen4LIRControlFlowGraph& graph = Graph();
    for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(id);
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            // Compares before it decrements, so k = 0 picks the first instruction. A k past the
            // end leaves the loops and gives null.
            if (k-- == 0)
            {
                return *it;
            }
        }
    }
    return nullptr;
}

// The pattern may match anywhere in a line, and block headings are searched too; "^" and "$"
// narrow it. A malformed pattern throws std::regex_error.
std::vector<std::string> CLoadListing::Matching(const std::string& pattern) const
{
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (const std::string& line : Lines())
    {
        if (std::regex_search(line, re))
        {
            out.push_back(line);
        }
    }
    return out;
}

} // namespace lirtest
