// LIRText assembler: builds the instruction of a parsed line through its family's Create, checks the
// family's operand layout against the line, then writes the slot registers, masks, added sources and
// attributes. A line that does not fit its family fails; no field is left to a guess.
#include "tests/lir/support/LIRText.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "tests/lir/support/LIRTextParse.h"
#include "tests/lir/support/LIRTextRealALU.h"
#include "tests/lir/support/TestLIRFamilies.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <algorithm>
#include <set>
#include <type_traits>

using namespace GHAL3D;
using lirtest::lirtext::SError;
using lirtest::lirtext::SLine;
using lirtest::lirtext::SOperand;

namespace lirtest
{
namespace
{

// One row per plain ALU mnemonic. Build matches the name against the whole mnemonic, MakeALU
// checks the operand count against arity, and op goes unchanged into the layout the test
// instruction is created from.
struct SALUOp
{
    const char* name;
    ETestOp op;
    int arity; // register sources with immediates; -1: one or more
};

const SALUOp kALUOps[] = {
    {"mov", ETestOp::Mov, 1}, {"add", ETestOp::Add, 2}, {"mul", ETestOp::Mul, 2}, {"mad", ETestOp::Mad, 3},
    {"min", ETestOp::Min, 2}, {"max", ETestOp::Max, 2}, {"cmp", ETestOp::Cmp, 2}, {"out", ETestOp::Out, -1},
};

// One row per flow-control mnemonic. MakeFlow reads the two booleans as rules for the line: label
// means exactly one number, otherwise none, and flag means at most one flag source, otherwise
// none.
struct SFlowName
{
    const char* name;
    EFlowKind kind;
    bool label; // a target label (immediate 0) is required
    bool flag;  // a flag source is allowed
};

// A taken flag is optional, a label is not: "while" must carry one number and may also carry a
// flag, "if" may carry a flag but no number, and "else" accepts neither.
const SFlowName kFlowNames[] = {
    {"if", EFlowKind::If, false, true},          {"else", EFlowKind::Else, false, false},
    {"endif", EFlowKind::EndIf, false, false},   {"do", EFlowKind::Do, false, false},
    {"while", EFlowKind::While, true, true},     {"break", EFlowKind::Break, true, true},
    {"continue", EFlowKind::Continue, true, true}, {"jmpi", EFlowKind::Jmpi, true, true},
    {"case", EFlowKind::Case, true, true},       {"otherflow", EFlowKind::Other, false, false},
};

// The line's operands sorted by kind, with the predicate as flag source 0.
struct SOperands
{
    // Both source vectors keep the added operands at the tail, so the first BaseFlags() or
    // BaseRegs() entries are the operands the family itself lays out. The checks and index sums
    // further down rely on that.
    std::vector<SOperand> flagSources; // non-added first, then added
    std::vector<SOperand> regSources;
    unsigned int addedFlags = 0;
    unsigned int addedRegs = 0;
    std::vector<SOperand> flagDests;
    std::vector<SOperand> regDests;

    // The subtraction cannot wrap, because SortOperands raises the added count only together with
    // a push into the same vector. Three flag sources of which one is added give 2.
    unsigned int BaseFlags() const { return static_cast<unsigned int>(flagSources.size()) - addedFlags; }
    unsigned int BaseRegs() const { return static_cast<unsigned int>(regSources.size()) - addedRegs; }
};

// Sorts the operands and enforces their order. With predicateIsSource false a predicate is left
// out of the sources, and the Make functions of those mnemonics then refuse the predicated line
// themselves. For f1, +f2, r3, +r4 the result is two flag sources with addedFlags 1 and two
// register sources with addedRegs 1.
SOperands SortOperands(const SLine& line, bool predicateIsSource)
{
    SOperands ops;
    if (line.predicated && line.predicateHasFlag && predicateIsSource)
    {
        // Pushed before the loop so that the predicate is flag source 0 whatever flags the line
        // lists. A predicate that names no flag adds nothing here.
        ops.flagSources.push_back(line.predicate);
    }
    for (const SOperand& s : line.sources)
    {
        // Added registers count too: once any register source has been seen, even a "+" flag is
        // refused. Operands are later numbered flags first, so the text has to follow the same
        // order.
        if (s.flag && !ops.regSources.empty())
        {
            throw SError(s.column, "flag sources come before register sources");
        }
        std::vector<SOperand>& kind = s.flag ? ops.flagSources : ops.regSources;
        unsigned int& added = s.flag ? ops.addedFlags : ops.addedRegs;
        // After the first added source of a kind, a plain one of that kind is an error. This keeps
        // the added ones at the tail, which BaseFlags() and BaseRegs() depend on; the two kinds
        // are counted apart, so an added flag may still be followed by a plain register.
        if (!s.added && added != 0)
        {
            throw SError(s.column, "added sources ('+') come last of their kind");
        }
        kind.push_back(s);
        added += s.added ? 1 : 0;
    }
    for (const SOperand& d : line.dests)
    {
        // Destinations have no added form, so the only order to keep is flags before registers,
        // matching InOperandOrder and the index split in CheckLayout.
        if (d.flag && !ops.regDests.empty())
        {
            throw SError(d.column, "flag destinations come before register destinations");
        }
        (d.flag ? ops.flagDests : ops.regDests).push_back(d);
    }
    return ops;
}

// The size of an operand is the number of slots the text lists for it. It can be 0 for a split
// part that was pruned.
unsigned int Size(const SOperand& operand)
{
    return static_cast<unsigned int>(operand.slots.size());
}

// Being a function, it has its arguments evaluated even when the condition holds. That is why
// callers guard the column and the message with tests such as empty() ? 0 : ..., since an
// unguarded [0] or back() would be read on correct lines too.
void Require(bool condition, unsigned int column, const std::string& what)
{
    if (!condition)
    {
        throw SError(column, what);
    }
}

// Takes the family's reference as a base pointer; a failed Create is an error at the mnemonic.
template <class T>
CGen4LIRInstruction* Made(RETVAL result, T* made, const SLine& line)
{
    // A null pointer counts as a failure even if the result reports success, so callers may use
    // what is returned without a test. Nothing is freed here: a caller that drops a half-made
    // instruction has to do so before the call.
    if (Failed(result) || made == nullptr)
    {
        throw SError(line.mnemonicColumn, "'" + line.mnemonic + "' could not be made (result " +
                                              std::to_string(result) + ")");
    }
    return made;
}

// Holds the reference while the line is applied; an error drops it.
class CHeld
{
public:
    // Takes over ownership of the instruction. Copying is deleted because two holders would each
    // delete the same instruction.
    explicit CHeld(CGen4LIRInstruction* instruction) : m_p(instruction) {}
    ~CHeld() { CGen4LIRInstruction::Delete(m_p); }
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;
    CGen4LIRInstruction* operator->() const { return m_p; }
    CGen4LIRInstruction& operator*() const { return *m_p; }
    CGen4LIRInstruction* Release()
    {
        // The member is cleared before the pointer is handed out. Without that the destructor
        // would delete the instruction the caller has just received.
        CGen4LIRInstruction* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    CGen4LIRInstruction* m_p;
};

// An attribute the line does not have gives the fallback, one it has is parsed as a number: with a
// fallback of 8, simd=16 gives 16 and a line without simd gives 8.
uint32_t Attribute(const SLine& line, const char* name, uint32_t fallback)
{
    const auto at = line.attributes.find(name);
    return at == line.attributes.end() ? fallback : lirtext::ParseNumber(at->second);
}

// Immediates with their bit set that the line's imm attribute names; count (if given) gets all its entries.
unsigned int StarredImmediates(const SLine& line, unsigned int* count)
{
    // Each list entry is a value paired with its star. For imm=5,*7 the count becomes 2 and the
    // return value 1. Without an imm attribute both are 0, so a caller's count variable is set on
    // either path.
    const auto at = line.attributes.find("imm");
    if (at == line.attributes.end())
    {
        if (count != nullptr)
        {
            *count = 0;
        }
        return 0;
    }
    const auto values = lirtext::ParseList(at->second, true);
    if (count != nullptr)
    {
        *count = static_cast<unsigned int>(values.size());
    }
    return static_cast<unsigned int>(std::count_if(values.begin(), values.end(), [](const auto& v) { return v.second; }));
}

// The checks shared by the families that are neither ALU nor flow control. The two booleans say
// which operand kinds the caller will check itself; a predicate, an arrow and '!' are refused in
// every case.
void NoOperands(const SLine& line, const SOperands& ops, bool sources, bool dests)
{
    if (!sources)
    {
        // line.sources holds flags and registers alike, so one test covers both kinds. The column
        // falls back to 0 only where the condition holds and no error is thrown.
        Require(line.sources.empty(), line.sources.empty() ? 0 : line.sources[0].column,
                "'" + line.mnemonic + "' takes no register or flag sources");
    }
    if (!dests)
    {
        Require(ops.flagDests.empty() && ops.regDests.empty(), line.dests.empty() ? 0 : line.dests[0].column,
                "'" + line.mnemonic + "' takes no destinations");
    }
    Require(!line.predicated, 1, "'" + line.mnemonic + "' cannot be predicated");
    Require(!line.hasArrow, line.mnemonicColumn, "'" + line.mnemonic + "' has no destination labels");
    Require(!line.flowInverse, line.mnemonicColumn, "'!' belongs to flow control");
}

// Families that read no number refuse one outright, with the error placed at the first number, so
// that a stray number is not silently dropped.
void NoNumbers(const SLine& line)
{
    Require(line.numbers.empty(), line.numbers.empty() ? 0 : line.numbers[0].second,
            "'" + line.mnemonic + "' takes no number");
}

// Counts the modifiers but does not look at their text, so a caller that allows one must have
// recognised it already. The message names the last modifier.
void NoModifiers(const SLine& line, size_t allowed = 0)
{
    Require(line.modifiers.size() <= allowed, line.mnemonicColumn, "unknown mnemonic '" + line.mnemonic + "." +
                                                                        (line.modifiers.empty() ? "" : line.modifiers.back()) + "'");
}

// Describes the plain ALU line in an STestLayout and lets Create size the instruction from it.
// Only the base operands enter the layout; added sources are written later by ApplySources into
// the room it checks for them.
CGen4LIRInstruction* MakeALU(const SLine& line, const SOperands& ops, const SALUOp& alu)
{
    const bool writeMasks = !line.modifiers.empty() && line.modifiers[0] == "wm";
    // One modifier is allowed only when the first is "wm". With "wm.x" the count is 2 and the line
    // fails; with a lone "x" none is allowed and it fails as well.
    NoModifiers(line, writeMasks ? 1 : 0);
    NoNumbers(line);
    Require(!line.hasArrow && !line.flowInverse, line.mnemonicColumn, "'" + line.mnemonic + "' is not flow control");
    unsigned int immediates = 0;
    const unsigned int starred = StarredImmediates(line, &immediates);
    // A starred immediate fills the place of a register source, an unstarred one does not. "add"
    // with one register and imm=*3 gives 1 + 1 = 2 and fits; with imm=3 it gives 1 and fails.
    const unsigned int values = ops.BaseRegs() + starred;
    if (alu.arity < 0)
    {
        Require(values >= 1, line.mnemonicColumn, "'out' takes one or more sources");
    }
    else
    {
        Require(values == static_cast<unsigned int>(alu.arity), line.mnemonicColumn,
                "'" + line.mnemonic + "' takes " + std::to_string(alu.arity) + " sources, not " +
                    std::to_string(values));
    }
    // Each op has one destination shape: "out" none, "cmp" one flag, the others one register
    // operand. A flag destination beside the register one is refused.
    if (alu.op == ETestOp::Out)
    {
        Require(line.dests.empty(), line.dests.empty() ? 0 : line.dests[0].column, "'out' takes no destinations");
    }
    else if (alu.op == ETestOp::Cmp)
    {
        Require(ops.flagDests.size() == 1 && ops.regDests.empty(), line.mnemonicColumn,
                "'cmp' takes one flag destination");
    }
    else
    {
        Require(ops.flagDests.empty() && ops.regDests.size() == 1, line.mnemonicColumn,
                "'" + line.mnemonic + "' takes one register destination");
        // The size rule applies only to ops that write a register: for a destination of two
        // registers a source may have one or two, while three fail. "out" and "cmp" do not pass
        // through here, having no register destination to compare with.
        for (unsigned int i = 0; i < ops.BaseRegs(); ++i)
        {
            const unsigned int size = Size(ops.regSources[i]);
            Require(size == 1 || size == Size(ops.regDests[0]), ops.regSources[i].column,
                    "a source has one register or as many as the destination");
        }
    }
    STestLayout layout;
    // A named predicate is among these flags, because SortOperands put it first. Its presence and
    // its sense are passed on separately below.
    layout.flagSources = ops.BaseFlags();
    for (unsigned int i = 0; i < ops.BaseRegs(); ++i)
    {
        layout.regSources.push_back(Size(ops.regSources[i]));
    }
    layout.flagDests = static_cast<unsigned int>(ops.flagDests.size());
    for (const SOperand& d : ops.regDests)
    {
        layout.regDests.push_back(Size(d));
    }
    // The count includes the unstarred entries, since ApplyAttributes later demands exactly as
    // many imm entries as the instruction holds.
    layout.immediates = immediates;
    layout.predicated = line.predicated;
    layout.predicateInverse = line.predicateInverse;
    layout.op = alu.op;
    layout.executionSize = Attribute(line, "simd", 8);
    layout.writeMasks = writeMasks;
    CTestLIRInstruction* made = nullptr;
    const RETVAL result = CTestLIRInstruction::Create(layout, made);
    return Made(result, made, line);
}

// A starred imm entry stands for the source at its place: the places of an op's sources only.
void RequireImmediateSources(const SLine& line, unsigned int arity)
{
    // Only starred entries are held to the range. With an arity of 2, imm=0,0,*5 fails on entry 2,
    // while an unstarred entry at that place passes this check. The message reads modifiers[0] on
    // every pass, so a caller must already know that the line has a modifier.
    const auto at = line.attributes.find("imm");
    if (at == line.attributes.end())
    {
        return;
    }
    const auto values = lirtext::ParseList(at->second, true);
    for (size_t k = 0; k < values.size(); ++k)
    {
        Require(!values[k].second || k < arity, at->second.column,
                "imm entry " + std::to_string(k) + " is no source of '" + line.mnemonic + "." + line.modifiers[0] + "'");
    }
}

// The sources at the starred places of imm become immediates, from the last place down.
void ConvertStarredSources(CGen4LIRInstruction& i, const SLine& line)
{
    // Works on an instruction fresh from Create, where each place is still a register source. It
    // has to run before CheckLayout, which expects only as many register sources as the line
    // names.
    const auto at = line.attributes.find("imm");
    if (at == line.attributes.end())
    {
        return;
    }
    const auto values = lirtext::ParseList(at->second, true);
    // The decrement sits in the condition so that the unsigned index can reach 0 and stop; an
    // empty list never enters. For imm=*1,0,*2 the places converted are 2 and then 0, so a lower
    // place is still a register source when its turn comes.
    for (size_t k = values.size(); k-- > 0;)
    {
        if (values[k].second)
        {
            // Success alone is not accepted: entry k must also exist and carry its bit.
            // ApplyAttributes writes the immediates by the same index, so a value that landed
            // elsewhere would be mixed up with another. The count is tested before the bit is
            // read.
            Require(Succeeded(i.ConvertRegSourceToImmediate(static_cast<unsigned int>(k), values[k].first, 0)) &&
                        k < i.m_ImmediateCount && i.m_ImmediateSources.Test(static_cast<unsigned int>(k)),
                    at->second.column, "source " + std::to_string(k) + " cannot be an immediate");
        }
    }
}

// Tells ApplySources which real instructions may carry negate and absolute marks. A channel-serial
// move of an immediate is excluded, even though it has the same class as the other channel-serial
// ops.
bool IsRealALU(const CGen4LIRInstruction& i)
{
    return dynamic_cast<const CGen4CPALUInstruction*>(&i) != nullptr ||
           (dynamic_cast<const CGen4CSALUInstruction*>(&i) != nullptr && !i.IsMoveImmediateInstruction());
}

// "cs.fcmp.<how>" and "cs.icmp.<how>": a channel-serial comparison into one flag. "cs.fdiscard.<how>",
// "cs.idiscard.<how>" and "cs.udiscard.<how>" (F, D, UD): a discard of the pixels where the comparison
// holds, the pixel-mask register a third source, the flag the pixels kept.
// The comparison of "<family>.<kind>.<how>", checked with what every comparison refuses.
unsigned int ComparisonHow(const SLine& line)
{
    // 0 means that no comparison was found, which is why the search starts at index 1. The index
    // found is the value callers cast to SHADER_COMPARISON, so the order of the names table
    // matters.
    unsigned int how = 0;
    // The size test stands in the loop condition so that modifiers[1] is read only when it exists.
    // "cs.fcmp" alone and a line with a third modifier both leave how at 0 and fail below.
    for (unsigned int k = 1; k < kCSComparisonCount && line.modifiers.size() == 2; ++k)
    {
        how = line.modifiers[1] == CSComparisonNames()[k] ? k : how;
    }
    Require(how != 0, line.mnemonicColumn,
            "'" + line.mnemonic + "." + line.modifiers[0] + "' takes one of .gt .eq .ge .lt .ne .le");
    NoNumbers(line);
    Require(!line.hasArrow && !line.flowInverse && !line.predicated, line.mnemonicColumn,
            "a comparison is neither flow control nor predicated");
    // The channel-parallel form always passes an execution size of 8 to Create, so a simd
    // attribute on it is refused here.
    Require(line.attributes.find("simd") == line.attributes.end() || line.mnemonic == "cs", line.mnemonicColumn,
            "a channel-parallel comparison has no simd");
    return how;
}

// Builds comparisons and discards alike. A discard differs in its opcode and in one more source,
// the mask, which must come last and has no say in the operand size.
CGen4LIRInstruction* MakeCSComparison(const SLine& line, const SOperands& ops, uint32_t core)
{
    const std::string& kind = line.modifiers[0];
    const bool discard = kind == "fdiscard" || kind == "idiscard" || kind == "udiscard";
    const unsigned int how = ComparisonHow(line);
    Require(ops.flagDests.size() == 1 && ops.regDests.empty(), line.mnemonicColumn,
            "a comparison takes one flag destination");
    const unsigned int sources = discard ? 3 : 2;
    RequireImmediateSources(line, sources);
    // Registers and starred immediates together must fill the source places: 2 for a comparison, 3
    // for a discard. Flag sources are not counted here; CheckLayout compares them with what Create
    // laid out.
    Require(ops.BaseRegs() + StarredImmediates(line, nullptr) == sources && ops.addedRegs == 0, line.mnemonicColumn,
            discard ? "a discard takes two sources and the pixel mask" : "a comparison takes two sources");
    // The test for a non-zero count comes first because a line with all three places starred has
    // no register source, and BaseRegs() - 1 would wrap round to a huge index.
    Require(!discard || (ops.BaseRegs() != 0 && Size(ops.regSources[ops.BaseRegs() - 1]) == 1), line.mnemonicColumn,
            "the pixel mask is one register");
    // The operand size is the largest of the compared sources, starting from 1 so that two
    // immediates still give a valid size. In a discard of a two-register source, a one-register
    // source and the mask, k takes 0 and 1 and size becomes 2. The 1 is added to k rather than
    // taken from the count, which may be 0.
    unsigned int size = 1;
    for (unsigned int k = 0; k + (discard ? 1 : 0) < ops.BaseRegs(); ++k)
    {
        size = std::max(size, Size(ops.regSources[k]));
    }
    // The last arm stands for "udiscard" without testing it. MakeRealALU sends only five kinds
    // here, so a sixth needs its own arm as well as an entry there.
    const GEN4_CSIL_OPCODE opcode = kind == "fcmp"       ? GEN4_CSIL_CMP_F
                                    : kind == "icmp"     ? GEN4_CSIL_CMP_D
                                    : kind == "fdiscard" ? GEN4_CSIL_DISCARD_CMP_F
                                    : kind == "idiscard" ? GEN4_CSIL_DISCARD_CMP_D
                                                         : GEN4_CSIL_DISCARD_CMP_UD;
    CGen4CSComparisonInstruction* made = nullptr;
    const RETVAL result = CGen4CSComparisonInstruction::Create(kerneltest::Platform(core), opcode,
                                                               Attribute(line, "simd", 8), size, made);
    // The instruction is finished only if it was really created. A failed Create skips this block
    // and reaches Made, which turns it into an error at the mnemonic.
    if (Succeeded(result) && made != nullptr)
    {
        made->SetComparison(static_cast<SHADER_COMPARISON>(how));
        ConvertStarredSources(*made, line);
    }
    return Made(result, made, line);
}

// "cp.fcmp.<how>", "cp.icmp.<how>" and "cp.ucmp.<how>" (F, D, UD): a channel-parallel comparison of
// two vec4 sources into the channels of one flag.
CGen4LIRInstruction* MakeCPComparison(const SLine& line, const SOperands& ops, uint32_t core)
{
    // Stricter than the channel-serial form: no flag sources, no added sources of either kind and
    // one register per source, because Create is given neither a size nor a simd taken from the
    // line.
    const std::string& kind = line.modifiers[0];
    const unsigned int how = ComparisonHow(line);
    Require(ops.flagDests.size() == 1 && ops.regDests.empty(), line.mnemonicColumn,
            "a comparison takes one flag destination");
    RequireImmediateSources(line, 2);
    Require(ops.BaseRegs() + StarredImmediates(line, nullptr) == 2 && ops.BaseFlags() == 0 && ops.addedRegs == 0 &&
                ops.addedFlags == 0,
            line.mnemonicColumn, "a comparison takes two register sources");
    for (unsigned int k = 0; k < ops.BaseRegs(); ++k)
    {
        Require(Size(ops.regSources[k]) == 1, ops.regSources[k].column, "a channel-parallel source is one register");
    }
    // The last arm is "ucmp", the one kind left of the three MakeRealALU passes on.
    const GEN4_CPIL_OPCODE opcode = kind == "fcmp" ? GEN4_CPIL_FCMP : kind == "icmp" ? GEN4_CPIL_ICMP : GEN4_CPIL_UCMP;
    CGen4CPComparisonInstruction* made = nullptr;
    const RETVAL result = CGen4CPComparisonInstruction::Create(kerneltest::Platform(core), opcode, 8, made);
    if (Succeeded(result) && made != nullptr)
    {
        made->SetComparison(static_cast<SHADER_COMPARISON>(how));
        ConvertStarredSources(*made, line);
    }
    return Made(result, made, line);
}

// "cp.<op>[.sat]" and "cs.<op>[.sat]": the real channel-parallel and channel-serial ALU families.
CGen4LIRInstruction* MakeRealALU(const SLine& line, const SOperands& ops, uint32_t core)
{
    // The mnemonic picks the family and modifiers[0] the op. Comparisons are routed away first
    // because they follow their own rules: a flag destination, a second modifier that names the
    // relation, and no predicate.
    const bool parallel = line.mnemonic == "cp";
    if (parallel && !line.modifiers.empty() &&
        (line.modifiers[0] == "fcmp" || line.modifiers[0] == "icmp" || line.modifiers[0] == "ucmp"))
    {
        return MakeCPComparison(line, ops, core);
    }
    if (!parallel && !line.modifiers.empty() &&
        (line.modifiers[0] == "fcmp" || line.modifiers[0] == "icmp" || line.modifiers[0] == "fdiscard" ||
         line.modifiers[0] == "idiscard" || line.modifiers[0] == "udiscard"))
    {
        return MakeCSComparison(line, ops, core);
    }
    // The lookup is done per family, so a name may be known to one and not to the other. An absent
    // modifier gives null and ends in the same error as an unknown one.
    const SRealALUOp* op = line.modifiers.empty() ? nullptr : FindRealALUOp(parallel, line.modifiers[0]);
    Require(op != nullptr, line.mnemonicColumn,
            "unknown mnemonic '" + line.mnemonic + (line.modifiers.empty() ? "" : "." + line.modifiers[0]) + "'");
    const bool saturate = line.modifiers.size() > 1 && line.modifiers[1] == "sat";
    // "sat" counts only as the second modifier. With it two modifiers are allowed, otherwise one,
    // so "sat.x" after the op name fails. Reading back() is fine here because an op was found,
    // which takes at least one modifier.
    Require(line.modifiers.size() <= (saturate ? 2u : 1u), line.mnemonicColumn,
            "unknown mnemonic '" + line.mnemonic + "." + line.modifiers.back() + "'");
    Require(!saturate || op->isFloat, line.mnemonicColumn, "only the F ops saturate");
    NoNumbers(line);
    // Both families keep their opcode in the same field, so the number alone does not identify the
    // op and the family has to be tested with it.
    const bool select = op->opcode == GHAL3D::GEN4_CSIL_SEL_F && !parallel;
    // '!' is normally a mark of flow control. An unpredicated channel-serial select may carry it
    // too, and it then sets the predicate inverse further down.
    Require(!line.hasArrow && (!line.flowInverse || (select && !line.predicated)), line.mnemonicColumn,
            "'" + line.mnemonic + "' is not flow control");
    Require(!line.predicated || line.predicateHasFlag, 1, "a predicated ALU op names its flag");
    Require(ops.flagDests.empty() && ops.regDests.size() == 1, line.mnemonicColumn,
            "'" + line.mnemonic + "." + op->name + "' takes one register destination");
    RequireImmediateSources(line, op->arity);
    // Starred immediates count as sources. An op of arity 2 therefore takes two registers, or one
    // register and one starred entry.
    Require(ops.BaseRegs() + StarredImmediates(line, nullptr) == op->arity, line.mnemonicColumn,
            "'" + line.mnemonic + "." + op->name + "' takes " + std::to_string(op->arity) + " sources");
    const PLATFORM_STR platform = kerneltest::Platform(core);
    const unsigned int simd = Attribute(line, "simd", 8);
    const unsigned int size = Size(ops.regDests[0]);
    // One body serves both families: the pointer type passed in selects the class whose Create is
    // called. The pointer arrives null and carries only its type until Create fills it in.
    const auto make = [&](auto opcode, auto* alu) {
        const RETVAL result = std::remove_pointer_t<decltype(alu)>::Create(platform, opcode, simd, size, line.predicated, alu);
        if (Succeeded(result) && alu != nullptr)
        {
            alu->SetDestinationSaturate(0, saturate);
            // There are two spellings of the inverse, one on the predicate and one as '!'. The
            // checks above let '!' through only on a select without a predicate, so the two never
            // meet on one line.
            alu->SetPredicateInverse(line.predicateInverse || line.flowInverse);
            if (parallel && op->opcode == GHAL3D::GEN4_CPIL_MOV_I)
            {
                // "cp.movi imm=*N": the immediate has no register source to replace.
                const auto values = lirtext::ParseList(line.attributes.find("imm")->second, true);
                alu->m_pImmediates[0] = values[0].first;
                alu->m_ImmediateSources.SetGrowing(0);
            }
            else
            {
                ConvertStarredSources(*alu, line);
            }
        }
        return Made(result, alu, line);
    };
    // The casts bring the shared opcode field back to the enum of its family. Only the chosen
    // branch runs, and both yield the base pointer returned by Made.
    return parallel ? make(static_cast<GEN4_CPIL_OPCODE>(op->opcode), static_cast<CGen4CPALUInstruction*>(nullptr))
                    : make(static_cast<GEN4_CSIL_OPCODE>(op->opcode), static_cast<CGen4CSALUInstruction*>(nullptr));
}

// The flag that steers the flow is an ordinary operand, so a predicate in brackets is refused.
// Unlike most other families this one accepts an arrow and hands the destination labels to Create.
CGen4LIRInstruction* MakeFlow(const SLine& line, const SOperands& ops, const SFlowName& flow)
{
    NoModifiers(line);
    Require(!line.predicated, 1, "flow control takes its flag as an operand");
    Require(line.dests.empty(), line.dests.empty() ? 0 : line.dests[0].column, "flow control has no destinations");
    Require(ops.regSources.empty(), ops.regSources.empty() ? 0 : ops.regSources[0].column,
            "flow control has no register sources");
    Require(ops.addedFlags == 0, line.mnemonicColumn, "flow control has no added sources");
    Require(ops.flagSources.size() <= (flow.flag ? 1u : 0u), line.mnemonicColumn,
            "'" + line.mnemonic + "' takes " + (flow.flag ? "at most one flag" : "no flag"));
    // A mark of inversion without a flag would have nothing to act on, so the line fails instead
    // of losing it.
    Require(!line.flowInverse || !ops.flagSources.empty(), line.mnemonicColumn, "'!' inverts a flag");
    Require(line.numbers.size() == (flow.label ? 1u : 0u), line.mnemonicColumn,
            "'" + line.mnemonic + "' takes " + (flow.label ? "one label" : "no label"));
    CTestFlowControlInstruction* made = nullptr;
    // numbers[0] is read only for kinds with a label, and the check above has made sure that it
    // exists. The others pass 0.
    const RETVAL result = CTestFlowControlInstruction::Create(flow.kind, !ops.flagSources.empty(),
                                                              flow.label ? line.numbers[0].first : 0,
                                                              line.destinationLabels, made);
    if (Succeeded(result) && made != nullptr)
    {
        made->SetPredicateInverse(line.flowInverse);
    }
    return Made(result, made, line);
}

// Builds the four function mnemonics, which differ in how many numbers they take. The starting
// values stand for "call": one label and the kind Call; "func" changes only the kind.
CGen4LIRInstruction* MakeFunction(const SLine& line, const SOperands& ops)
{
    NoModifiers(line);
    NoOperands(line, ops, false, false);
    EFunctionKind kind = EFunctionKind::Call;
    size_t numbers = 1;
    if (line.mnemonic == "func")
    {
        kind = EFunctionKind::Start;
    }
    else if (line.mnemonic == "ret")
    {
        kind = EFunctionKind::Return;
        // "ret" takes none or one. No number expects 0, one expects 1, and two also expect 1, so
        // that the comparison below fails.
        numbers = line.numbers.size() <= 1 ? line.numbers.size() : 1;
    }
    else if (line.mnemonic == "bodycall")
    {
        kind = EFunctionKind::BodyCall;
        // "bodycall" takes as many targets as the line lists, none included. Comparing the count
        // with itself always passes.
        numbers = line.numbers.size();
    }
    Require(line.numbers.size() == numbers, line.mnemonicColumn,
            "'" + line.mnemonic + "' takes " + (numbers == 1 ? "one label" : "its labels"));
    CTestFunctionInstruction* made = nullptr;
    // A "bodycall" gets label 0 because its numbers are targets, set after creation. A "ret"
    // without a number gets 0 too.
    const uint32_t label = kind != EFunctionKind::BodyCall && numbers == 1 ? line.numbers[0].first : 0;
    RETVAL result = CTestFunctionInstruction::Create(kind, label, made);
    if (Succeeded(result) && kind == EFunctionKind::BodyCall)
    {
        std::vector<unsigned int> targets;
        for (const auto& n : line.numbers)
        {
            targets.push_back(n.first);
        }
        made->SetFunctionBodyTargets(static_cast<unsigned int>(targets.size()), targets.data());
    }
    return Made(result, made, line);
}

// The constant loads the text names: block, dual and scattered, with an immediate offset.
bool IsConstantLoad(const std::string& mnemonic)
{
    // Build and MakeValueShaping both ask this function, so the mnemonics one sends are those the
    // other handles. A further load also needs an opcode arm in MakeValueShaping.
    return mnemonic == "bload" || mnemonic == "dload" || mnemonic == "sload";
}

// dest = repc r^N / repv r^N: a replicate of dword N (repc) or of the four dwords from N (repv) of one
// register into every channel of the destination.
CGen4LIRInstruction* MakeReplicate(const SLine& line, const SOperands& ops, uint32_t core)
{
    // Component N takes no part in the creation; ApplySources writes it into the replicate arrays
    // afterwards.
    NoModifiers(line);
    NoNumbers(line);
    NoOperands(line, ops, true, true);
    // The mnemonic alone decides between one dword and four, so a source that carries the vector
    // mark itself is refused. The source must be a single register, while the destination may be
    // larger and gives the size for Create.
    Require(ops.BaseFlags() == 0 && ops.flagDests.empty() && ops.BaseRegs() == 1 && Size(ops.regSources[0]) == 1 &&
                !ops.regSources[0].replicateVector && ops.regDests.size() == 1,
            line.mnemonicColumn, "'" + line.mnemonic + "' replicates dword ^N of one register into one destination");
    CGen4CommonDataMovementInstruction* made = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        kerneltest::Platform(core),
        line.mnemonic == "repc" ? GEN4_COMMONIL_REPLICATECOMPONENT : GEN4_COMMONIL_REPLICATEVECTOR,
        Attribute(line, "simd", 8), Size(ops.regDests[0]), made);
    return Made(result, made, line);
}

// urb data..., header: a vertex URB write of its data registers (one each) and the message header.
CGen4LIRInstruction* MakeUrbWrite(const SLine& line, const SOperands& ops, uint32_t core)
{
    // The header is the last register source and is not counted as data: four sources make a write
    // of three data registers, a single one a write of the header alone.
    NoModifiers(line);
    NoNumbers(line);
    NoOperands(line, ops, true, false);
    // Requiring at least one register source keeps the BaseRegs() - 1 below from wrapping round.
    Require(ops.BaseFlags() == 0 && ops.addedRegs == 0 && ops.BaseRegs() >= 1, line.mnemonicColumn,
            "'urb' takes its data registers and a header");
    for (const SOperand& s : ops.regSources)
    {
        Require(Size(s) == 1, s.column, "a URB write's sources are one register each");
    }
    CGen4VSWriteURBInstruction* made = nullptr;
    const RETVAL result = CGen4VSWriteURBInstruction::Create(kerneltest::Platform(core), GEN4_VSIL_WRITEURB,
                                                             Attribute(line, "simd", 8), ops.BaseRegs() - 1, made);
    return Made(result, made, line);
}

// Handles the mnemonics that Build groups together, one block for each family. The code after the
// last test is for "label" and does not check the name, so a mnemonic added to the group in Build
// needs its own block before the end.
CGen4LIRInstruction* MakeValueShaping(const SLine& line, const SOperands& ops, uint32_t core)
{
    const PLATFORM_STR platform = kerneltest::Platform(core);
    const uint32_t simd = Attribute(line, "simd", 8);
    if (line.mnemonic == "phi")
    {
        NoModifiers(line);
        NoNumbers(line);
        NoOperands(line, ops, true, true);
        Require(line.dests.size() == 1, line.mnemonicColumn, "'phi' takes one destination");
        // The destination decides whether the phi is of flags or registers, and only sources of
        // that kind are counted as incoming. A source of the other kind is caught by CheckLayout,
        // whose counts would then differ.
        const bool flag = line.dests[0].flag;
        const unsigned int incoming = flag ? ops.BaseFlags() : ops.BaseRegs();
        CGen4PhiInstruction* made = nullptr;
        const RETVAL result = CGen4PhiInstruction::Create(platform, flag ? GEN4_SSAIL_PHI_FLAG : GEN4_SSAIL_PHI_REG,
                                                          incoming, Attribute(line, "value", 0), made);
        return Made(result, made, line);
    }
    if (line.mnemonic == "split" || line.mnemonic == "split6")
    {
        const bool gen6 = line.mnemonic == "split6";
        bool fixed = false;
        bool noPrune = false;
        for (const std::string& m : line.modifiers)
        {
            // The reference is bound before the modifier is known to be valid, but Require throws
            // before the mark is set. Testing the mark also refuses a repeated modifier; "noprune"
            // is accepted for "split6" only.
            bool& mark = m == "fixed" ? fixed : noPrune;
            Require((m == "fixed" || (gen6 && m == "noprune")) && !mark, line.mnemonicColumn,
                    "unknown mnemonic '" + line.mnemonic + "." + m + "'");
            mark = true;
        }
        NoNumbers(line);
        NoOperands(line, ops, true, true);
        Require(ops.BaseRegs() == 1 && ops.BaseFlags() == 0, line.mnemonicColumn, "a split takes one register source");
        Require(ops.flagDests.empty() && !ops.regDests.empty(), line.mnemonicColumn,
                "a split takes register destinations");
        // Pruned parts have no registers left, and the source has lost theirs: the parts that remain
        // give the part size, the part count the total.
        unsigned int part = 0;
        // The largest destination gives the part size, since a pruned part has size 0.
        // Destinations of 2, 0 and 2 registers give a part of 2 and a total of 2 * 3 = 6, although
        // the source may now list only 4.
        for (const SOperand& d : ops.regDests)
        {
            part = std::max(part, Size(d));
        }
        const unsigned int total = part * static_cast<unsigned int>(ops.regDests.size());
        const GEN4_COMMONIL_OPCODE opcode = fixed ? GEN4_COMMONIL_SPLITREG_FIXED : GEN4_COMMONIL_SPLITREG;
        if (gen6)
        {
            CGen6CommonSplitInstruction* made = nullptr;
            const RETVAL result =
                CGen6CommonSplitInstruction::Create(platform, opcode, simd, total, part, !noPrune, made);
            return Made(result, made, line);
        }
        CGen4CommonSplitInstruction* made = nullptr;
        const RETVAL result = CGen4CommonSplitInstruction::Create(platform, opcode, simd, total, part, made);
        return Made(result, made, line);
    }
    if (line.mnemonic == "join")
    {
        NoModifiers(line);
        NoNumbers(line);
        NoOperands(line, ops, true, true);
        // A flag destination makes it a flag join, which needs a register destination besides. The
        // parts must then all be flags, and for a register join all registers.
        const bool flag = !ops.flagDests.empty();
        const std::vector<SOperand>& parts = flag ? ops.flagSources : ops.regSources;
        Require(!parts.empty() && (flag ? ops.BaseRegs() == 0 : ops.BaseFlags() == 0), line.mnemonicColumn,
                "a join takes parts of one kind");
        Require(flag ? ops.flagDests.size() == 1 && ops.regDests.size() == 1 : ops.regDests.size() == 1,
                line.mnemonicColumn, flag ? "a flag join writes one flag and one register destination"
                                          : "a join writes one register destination");
        // Only the first part is measured. The other parts and the destinations are compared with
        // the created sizes in CheckLayout, so parts of unequal size fail there.
        const unsigned int part = Size(parts[0]);
        const unsigned int total = Size(flag ? ops.flagDests[0] : ops.regDests[0]);
        CGen4CommonJoinInstruction* made = nullptr;
        const RETVAL result = CGen4CommonJoinInstruction::Create(
            platform, flag ? GEN4_COMMONIL_JOINFLAG : GEN4_COMMONIL_JOINREG, simd, part, total, made);
        return Made(result, made, line);
    }
    if (line.mnemonic == "copy")
    {
        NoModifiers(line);
        NoNumbers(line);
        NoOperands(line, ops, true, true);
        // Create takes a single size for both ends, so the source and the destination must agree
        // before it is taken from the destination.
        Require(ops.BaseRegs() == 1 && ops.BaseFlags() == 0 && ops.flagDests.empty() && ops.regDests.size() == 1 &&
                    Size(ops.regSources[0]) == Size(ops.regDests[0]),
                line.mnemonicColumn, "'copy' copies one register operand into one of its size");
        CGen4CommonDataMovementInstruction* made = nullptr;
        const RETVAL result = CGen4CommonDataMovementInstruction::Create(platform, GEN4_COMMONIL_COPYREG, simd,
                                                                         Size(ops.regDests[0]), made);
        return Made(result, made, line);
    }
    if (line.mnemonic == "spill" || line.mnemonic == "fill" || line.mnemonic == "sfill" || IsConstantLoad(line.mnemonic))
    {
        // spill header, data, N: the data registers to scratch registers N on (spill header, data,
        // kept, N: the channels off the mask stored from the kept registers);
        // dest = fill header, N: the destination registers back from them (sfill: by scattered reads);
        // dest = bload / dload / sload header, N: a block, dual or scattered load of constant buffer 0
        // from oword N; dest = bload header, offset, N: the block load at the offset register plus N.
        const bool spill = line.mnemonic == "spill";
        // A second register source turns "bload" into the load with an offset register, which has
        // its own opcode. The number is kept in both forms.
        const bool indirect = line.mnemonic == "bload" && ops.BaseRegs() == 2;
        NoModifiers(line);
        NoOperands(line, ops, true, !spill);
        // A third register source asks for the spill that also stores the channels off the mask.
        // "spill" thus takes two or three registers and "bload" one or two; the other mnemonics
        // take one.
        const bool kept = spill && ops.BaseRegs() == 3;
        Require(line.numbers.size() == 1 && ops.BaseFlags() == 0 && ops.flagDests.empty() &&
                    (ops.BaseRegs() == (spill || indirect ? 2u : 1u) || kept) &&
                    ops.regDests.size() == (spill ? 0u : 1u),
                line.mnemonicColumn,
                spill ? "'spill' takes a header, the data and a scratch register"
                      : "'" + line.mnemonic + "' takes a header (and for 'bload' an offset register) and a number "
                                              "into one register destination");
        // The size is that of the data: source 1 for a spill, the destination for the others. The
        // count check above guarantees that the entry exists.
        const unsigned int size = spill ? Size(ops.regSources[1]) : Size(ops.regDests[0]);
        Require(Size(ops.regSources[0]) == (simd == 4 ? 2u : 1u), line.mnemonicColumn,
                "the header is one register (two at simd=4)");
        CGen4CommonDataMovementInstruction* made = nullptr;
        const RETVAL result = CGen4CommonDataMovementInstruction::Create(
            platform,
            spill                        ? GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I
            : line.mnemonic == "sfill" ? GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I
            : indirect                 ? GEN4_COMMONIL_LOADBLOCKCONSTANT
            : line.mnemonic == "bload" ? GEN4_COMMONIL_LOADBLOCKCONSTANT_I
            : line.mnemonic == "dload" ? GEN4_COMMONIL_LOADDUALCONSTANT_I
            : line.mnemonic == "sload" ? GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I
                                       : GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I,
            simd, size, made);
        // Holds the result of creation and, for a spill with kept registers, that of the extra
        // step, so that Made reports whichever failed.
        RETVAL laid = result;
        if (Succeeded(result) && made != nullptr && kept)
        {
            Require(Size(ops.regSources[2]) == size, line.mnemonicColumn, "the kept registers are the data's size");
            // This must be done before CheckLayout, which compares the instruction's register
            // sources with all three the line names.
            laid = made->KeepChannelsOffTheMask(0);
        }
        if (Succeeded(laid) && made != nullptr)
        {
            made->m_pImmediates[0] = line.numbers[0].first;
        }
        else if (made != nullptr && Succeeded(result))
        {
            // Creation worked but the extra step did not. Made throws without freeing anything, so
            // the instruction is deleted here, through a copy of the base pointer type, and the
            // pointer cleared.
            CGen4LIRInstruction* dropped = made;
            CGen4LIRInstruction::Delete(dropped);
            made = nullptr;
        }
        return Made(laid, made, line);
    }
    if (line.mnemonic == "flagreg" || line.mnemonic == "regflag" || line.mnemonic == "copyflag")
    {
        // r = flagreg f (0/1 per channel), f = regflag r (set where non-zero), f = copyflag f.
        const bool toReg = line.mnemonic == "flagreg";
        const bool copy = line.mnemonic == "copyflag";
        NoModifiers(line);
        NoNumbers(line);
        NoOperands(line, ops, true, true);
        // Each form allows exactly one source and one destination of fixed kinds: flag to
        // register, flag to flag, or register to flag. Added sources are not counted here;
        // ApplySources checks their number.
        Require(toReg ? ops.BaseFlags() == 1 && ops.BaseRegs() == 0 && ops.flagDests.empty() && ops.regDests.size() == 1
                : copy ? ops.BaseFlags() == 1 && ops.BaseRegs() == 0 && ops.flagDests.size() == 1 && ops.regDests.empty()
                       : ops.BaseFlags() == 0 && ops.BaseRegs() == 1 && ops.flagDests.size() == 1 && ops.regDests.empty(),
                line.mnemonicColumn, "'" + line.mnemonic + "' takes one source and one destination of its kinds");
        // The size comes from whichever side is a register operand. A copy from flag to flag has
        // none and uses 1.
        const unsigned int size = toReg ? Size(ops.regDests[0]) : copy ? 1 : Size(ops.regSources[0]);
        CGen4CommonDataMovementInstruction* made = nullptr;
        const RETVAL result = CGen4CommonDataMovementInstruction::Create(
            platform, toReg ? GEN4_COMMONIL_FLAGTOREG : copy ? GEN4_COMMONIL_COPYFLAG : GEN4_COMMONIL_REGTOFLAG, simd,
            size, made);
        return Made(result, made, line);
    }
    if (line.mnemonic == "movi")
    {
        // "(f3) r5 = movi +r4, 7": under a flag, over the destination's previous value.
        NoModifiers(line);
        // A predicate that names no flag does not count, so such a line takes the path through
        // NoOperands and is refused there as predicated.
        const bool predicated = line.predicated && line.predicateHasFlag;
        if (!predicated)
        {
            NoOperands(line, ops, false, true);
        }
        Require(line.numbers.size() == 1 && ops.flagDests.empty() && ops.regDests.size() == 1, line.mnemonicColumn,
                "'movi' moves one number into one register destination");
        // In "(f3) r5 = movi +r4, 7" the flag f3 is the one base flag and r4 the one added
        // register, so BaseRegs() is 0. The arrow and '!' are tested here because this path skips
        // NoOperands.
        Require(!predicated || (ops.BaseRegs() == 0 && ops.BaseFlags() == 1 && ops.addedFlags == 0 &&
                                ops.addedRegs == 1 && !line.hasArrow && !line.flowInverse),
                line.mnemonicColumn, "a predicated 'movi' names its flag and the previous value ('+r') alone");
        CGen4CSALUInstruction* made = nullptr;
        const RETVAL result =
            CGen4CSALUInstruction::Create(platform, GEN4_CSIL_MOV_I, simd, Size(ops.regDests[0]), predicated, made);
        if (Succeeded(result) && made != nullptr)
        {
            // The number goes into immediate 0, and bit 0 marks that entry as a source. An imm
            // attribute on the same line would replace both in ApplyAttributes.
            made->m_pImmediates[0] = line.numbers[0].first;
            made->m_ImmediateSources.SetGrowing(0);
            made->SetPredicateInverse(line.predicateInverse);
        }
        return Made(result, made, line);
    }
    if (line.mnemonic == "init")
    {
        NoModifiers(line);
        NoNumbers(line);
        // "init" is written without '=', so its destination arrives as the single source. Build
        // leaves out ApplySources for it, and ApplyDests picks the operand up from there.
        Require(line.dests.empty() && line.sources.size() == 1 && !line.predicated, line.mnemonicColumn,
                "'init' names one destination");
        const SOperand& d = line.sources[0];
        // These marks have a meaning only for something that is read, and ApplyDests would drop
        // them, so they are refused.
        Require(!d.added && !d.negate && !d.absolute && !d.hasSwizzle && !d.hasReplicate, d.column,
                "'init' names a plain destination");
        CGen4InitInstruction* made = nullptr;
        const RETVAL result =
            CGen4InitInstruction::Create(platform, d.flag ? GEN4_INITIL_FLAG : GEN4_INITIL_REG, Size(d), made);
        return Made(result, made, line);
    }
    // label
    NoModifiers(line);
    // A label has no operands at all; its number becomes the label id once the instruction exists.
    NoOperands(line, ops, false, false);
    Require(line.numbers.size() == 1, line.mnemonicColumn, "'label' takes one label");
    CGen4LabelInstruction* made = nullptr;
    const RETVAL result = CGen4LabelInstruction::Create(platform, made);
    if (Succeeded(result) && made != nullptr)
    {
        made->SetLabelId(line.numbers[0].first);
    }
    return Made(result, made, line);
}

// The family's own operands must be the line's non-added ones, size for size.
// A split's pruned parts may stand with no registers, its source with fewer.
void CheckLayout(const CGen4LIRInstruction& i, const SLine& line, const SOperands& ops)
{
    // Compares what Create laid out with the line. It must run before ApplySources and ApplyDests,
    // which overwrite the counts and sizes it reads. Added sources are left out of the comparison
    // because Create knows nothing of them.
    const bool pruned = dynamic_cast<const CGen4CommonSplitInstruction*>(&i) != nullptr;
    const auto fail = [&](const std::string& what) {
        throw SError(line.mnemonicColumn, "the operands do not fit '" + line.mnemonic + "': " + what);
    };
    if (i.m_FlagSourceCount != ops.BaseFlags() || i.m_RegSourceCount != ops.BaseRegs())
    {
        fail("it has " + std::to_string(i.m_FlagSourceCount) + " flag and " + std::to_string(i.m_RegSourceCount) +
             " register sources");
    }
    if (i.m_FlagDestCount != ops.flagDests.size() || i.m_RegDestCount != ops.regDests.size())
    {
        fail("it has " + std::to_string(i.m_FlagDestCount) + " flag and " + std::to_string(i.m_RegDestCount) +
             " register destinations");
    }
    for (unsigned int k = 0; k < i.SourceCount(); ++k)
    {
        // Operands are numbered flags first and then registers, so a register's index in its own
        // vector is k less the flag count.
        const SOperand& s = k < i.m_FlagSourceCount ? ops.flagSources[k] : ops.regSources[k - i.m_FlagSourceCount];
        // A split's source may list fewer slots than were created: with three parts of 2 and one
        // pruned, 4 are accepted against 6. More slots than created fail for a split too.
        if (i.m_pSourceSize[k] != Size(s) && !(pruned && Size(s) < i.m_pSourceSize[k]))
        {
            fail("source " + std::to_string(k) + " has " + std::to_string(i.m_pSourceSize[k]) + " slots");
        }
    }
    for (unsigned int k = 0; k < i.DestCount(); ++k)
    {
        const SOperand& d = k < i.m_FlagDestCount ? ops.flagDests[k] : ops.regDests[k - i.m_FlagDestCount];
        // A split's destination may only be whole or empty. A part listed with some of its
        // registers is still an error.
        if (i.m_pDestSize[k] != Size(d) && !(pruned && Size(d) == 0))
        {
            fail("destination " + std::to_string(k) + " has " + std::to_string(i.m_pDestSize[k]) + " slots");
        }
    }
}

// Gives the first slot of each operand. Without the attribute they follow one another, so sizes of
// 1, 2 and 1 give 0, 1 and 3. With it the listed values are used as they stand, and there must be
// one for each operand, added sources included.
std::vector<uint32_t> FirstSlots(const SLine& line, const char* name, const std::vector<unsigned int>& sizes)
{
    std::vector<uint32_t> first;
    const auto at = line.attributes.find(name);
    if (at == line.attributes.end())
    {
        uint32_t total = 0;
        for (unsigned int size : sizes)
        {
            first.push_back(total);
            total += size;
        }
        return first;
    }
    for (const auto& v : lirtext::ParseList(at->second, false))
    {
        first.push_back(v.first);
    }
    Require(first.size() == sizes.size(), at->second.column,
            std::string(name) + " has " + std::to_string(first.size()) + " entries, the operands " +
                std::to_string(sizes.size()));
    return first;
}

// Flag operands, then register operands.
std::vector<const SOperand*> InOperandOrder(const std::vector<SOperand>& flags, const std::vector<SOperand>& regs)
{
    // The result points into the two vectors, so they must outlive it and must not grow while it
    // is in use.
    std::vector<const SOperand*> all;
    for (const std::vector<SOperand>* kind : {&flags, &regs})
    {
        for (const SOperand& operand : *kind)
        {
            all.push_back(&operand);
        }
    }
    return all;
}

// Writes the line's sources over those Create laid out and appends the added ones. The arrays are
// not enlarged, so the checks for room come before the first write.
void ApplySources(CGen4LIRInstruction& i, const SLine& line, const SOperands& ops)
{
    // Read before the counts are overwritten below, since the room is measured from the created
    // number of sources.
    const unsigned int created = i.SourceCount();
    const unsigned int total = static_cast<unsigned int>(ops.flagSources.size() + ops.regSources.size());
    if (total == 0)
    {
        return;
    }
    // There may be at most one added source for each destination. The bounds on operands and slots
    // that follow also allow only as much extra as the destinations account for.
    Require(ops.addedFlags + ops.addedRegs <= i.DestCount(), line.mnemonicColumn,
            "more added sources than destinations");
    Require(i.m_pSourceSize != nullptr && total <= created + i.DestCount(), line.mnemonicColumn,
            "no room for the added sources");
    const std::vector<const SOperand*> all = InOperandOrder(ops.flagSources, ops.regSources);
    std::vector<unsigned int> sizes;
    unsigned int slots = 0;
    for (const SOperand* s : all)
    {
        sizes.push_back(Size(*s));
        slots += Size(*s);
    }
    Require(slots <= i.m_SourceSlotCount + i.m_DestSlotCount, line.mnemonicColumn, "no room for the source slots");
    const std::vector<uint32_t> first = FirstSlots(line, "sfirst", sizes);
    i.m_FlagSourceCount = static_cast<uint32_t>(ops.flagSources.size());
    i.m_RegSourceCount = static_cast<uint32_t>(ops.regSources.size());
    // Despite its name this field receives the number of added flags. The line's own predicate is
    // a base flag source and is not counted in it.
    i.m_PredicateSourceCount = ops.addedFlags;
    i.m_AddedSourceCount = ops.addedRegs;
    i.m_SourceSlotCount = slots;
    unsigned int slot = 0;
    for (unsigned int k = 0; k < total; ++k)
    {
        const SOperand& s = *all[k];
        i.m_pSourceSize[k] = Size(s);
        i.m_pSourceFirstSlot[k] = first[k];
        i.m_pSwizzle[k] = s.swizzle;
        // The slot numbers of all sources are packed one after another: sizes of 1 and 2 fill
        // entry 0 and then entries 1 and 2. The first-slot values do not affect this packing.
        for (uint32_t reg : s.slots)
        {
            i.m_pSourceSlots[slot++] = reg;
        }
        const bool reg = k >= i.m_FlagSourceCount;
        // The index among the register sources: with two flags, k = 3 gives r = 1. For a flag
        // source the subtraction wraps round, so r is used only after reg has been tested.
        const unsigned int r = k - i.m_FlagSourceCount;
        if (s.negate || s.absolute)
        {
            const bool comparison = dynamic_cast<CGen4CSComparisonInstruction*>(&i) != nullptr ||
                                    dynamic_cast<CGen4CPComparisonInstruction*>(&i) != nullptr;
            Require(reg && (dynamic_cast<CTestLIRInstruction*>(&i) != nullptr || IsRealALU(i) || comparison), s.column,
                    "modifiers belong to the register sources of the ALU ops");
            // The limit depends on the family, and the comparisons are held to their two compared
            // sources. A modifier on a discard's pixel mask is therefore refused, since it would
            // be source 2 when all three sources are registers.
            const unsigned int most = dynamic_cast<CTestLIRInstruction*>(&i) != nullptr ? CTestLIRInstruction::kMaxSources
                                      : comparison ? 2
                                      : dynamic_cast<CGen4CPALUInstruction*>(&i) != nullptr
                                          ? CGen4CPALUInstruction::kMaxModifiedSources
                                          : CGen4CSALUInstruction::kMaxModifiedSources;
            Require(r < most, s.column, "too many sources for modifiers");
            i.SetSourceNegate(r, s.negate);
            i.SetSourceAbsolute(r, s.absolute);
        }
        if (s.hasReplicate)
        {
            // The replicate arrays are indexed by register source, not by operand, so a flag has
            // no entry in them.
            Require(reg, s.column, "only register sources replicate");
            i.m_pReplicateScalar[r] = s.replicateScalar;
            i.m_pReplicateVector[r] = s.replicateVector;
            i.m_pReplicatedComponent[r] = s.component;
        }
        if (s.added)
        {
            // The read masks of added sources stand behind the destinations' write masks, added
            // flags first and then added registers. With two destinations, one added flag and one
            // added register, the flag's mask goes to entry 2 and the register's to entry 3.
            const unsigned int index = reg ? ops.addedFlags + (r - ops.BaseRegs()) : k - ops.BaseFlags();
            i.m_pWriteMask[i.DestCount() + index] = s.readMask;
        }
    }
}

void ApplyDests(CGen4LIRInstruction& i, const SLine& line, const SOperands& ops)
{
    std::vector<const SOperand*> all = InOperandOrder(ops.flagDests, ops.regDests);
    std::vector<unsigned int> sizes;
    if (line.mnemonic == "init")
    {
        // For "init" the two destination vectors are empty, as its operand was parsed as a source.
        all.push_back(&line.sources[0]);
    }
    for (const SOperand* d : all)
    {
        sizes.push_back(Size(*d));
    }
    const std::vector<uint32_t> first = FirstSlots(line, "dfirst", sizes);
    unsigned int slot = 0;
    for (unsigned int size : sizes)
    {
        slot += size;
    }
    Require(slot <= i.m_DestSlotCount, line.mnemonicColumn, "no room for the destination slots");
    // The count shrinks to the slots the line lists. A split made with three parts of 2, one of
    // them pruned, goes from 6 to 4; the array keeps its place and its tail is no longer counted.
    i.m_DestSlotCount = slot;
    slot = 0;
    for (unsigned int k = 0; k < all.size(); ++k)
    {
        i.m_pDestSize[k] = sizes[k];
        i.m_pDestFirstSlot[k] = first[k];
        i.m_pWriteMask[k] = all[k]->mask;
        // Two masks are kept for each destination: the one above from the operand's mask, this one
        // from its enable value.
        i.m_pLiveChannelMask[k] = all[k]->enable;
        for (uint32_t reg : all[k]->slots)
        {
            i.m_pDestSlots[slot++] = reg;
        }
    }
}

// The limit itself is already out of range. The check matters because callers use the numbers
// directly as indexes or bit positions.
std::vector<uint32_t> SlotList(const lirtext::SAttribute& attribute, uint32_t limit, const char* what)
{
    std::vector<uint32_t> slots;
    for (const auto& v : lirtext::ParseList(attribute, false))
    {
        Require(v.first < limit, attribute.column, std::string(what) + " " + std::to_string(v.first) + " past the last");
        slots.push_back(v.first);
    }
    return slots;
}

void ApplyAttributes(CGen4LIRInstruction& i, const SLine& line)
{
    // Runs last, so an attribute overrides what Create or the operands set. A name handled earlier
    // still needs a branch here, or it would end in the unknown-attribute error; "value" has one
    // for "phi" only.
    for (const auto& [name, attribute] : line.attributes)
    {
        if (name == "simd")
        {
            // Several families have already passed simd to Create. Writing it again also makes it
            // take effect for those whose Create is given no simd, such as flow control.
            i.m_ExecutionSize = lirtext::ParseNumber(attribute);
        }
        else if (name == "value" && line.mnemonic == "phi")
        {
        }
        else if (name == "flags")
        {
            const uint32_t flags = lirtext::ParseNumber(attribute);
            Require(flags <= 0xFF, attribute.column, "the flags are one byte");
            i.m_Flags.Value = static_cast<uint8_t>(flags);
        }
        else if (name == "q")
        {
            i.m_QuarterControl = lirtext::ParseNumber(attribute);
        }
        else if (name == "dead")
        {
            // A bare "dead" stands for 1. An explicit 0 is refused, because a line that is not
            // dead simply leaves the attribute out.
            const uint32_t dead = attribute.value.empty() ? 1 : lirtext::ParseNumber(attribute);
            Require(dead != 0 && dead <= 0xFF, attribute.column, "the dead mark is a byte, not 0");
            i.m_Dead = static_cast<uint8_t>(dead);
        }
        else if (name == "id")
        {
            i.m_InstructionId = lirtext::ParseNumber(attribute);
        }
        else if (name == "type")
        {
            i.m_Type = static_cast<GEN4_LIR_INSTRUCTION_TYPE>(lirtext::ParseNumber(attribute));
        }
        else if (name == "form")
        {
            const uint32_t form = lirtext::ParseNumber(attribute);
            Require(form <= 0xFF, attribute.column, "the message form is one byte");
            i.m_Gen6MessageForm = static_cast<uint8_t>(form);
        }
        else if (name == "simdred")
        {
            i.m_SimdReductionState = lirtext::ParseNumber(attribute);
        }
        else if (name == "scalar")
        {
            i.m_ScalarValue = lirtext::ParseNumber(attribute);
        }
        else if (name == "imm")
        {
            const auto values = lirtext::ParseList(attribute, true);
            Require(values.size() == i.m_ImmediateCount, attribute.column,
                    "imm has " + std::to_string(values.size()) + " entries, the instruction holds " +
                        std::to_string(i.m_ImmediateCount));
            // Clearing first makes the stars on the line the only source of the bits, including
            // those set when sources were converted. The values are rewritten from the same list.
            i.m_ImmediateSources.ClearAll();
            for (unsigned int k = 0; k < values.size(); ++k)
            {
                i.m_pImmediates[k] = values[k].first;
                if (values[k].second)
                {
                    Require(i.m_ImmediateSources.SetGrowing(k), attribute.column, "the immediate bit set cannot grow");
                }
            }
        }
        else if (name == "sfirst" || name == "dfirst")
        {
            // applied with the operands
        }
        else if (name == "lastdef")
        {
            // The limit is the slot count after ApplyDests has reduced it, so this has to come
            // after the operands: a slot of a pruned part is refused.
            for (uint32_t s : SlotList(attribute, i.m_DestSlotCount, "destination slot"))
            {
                i.m_pLastDefinition[s] = 1;
            }
        }
        else if (name == "unused")
        {
            for (uint32_t s : SlotList(attribute, 64, "mask bit"))
            {
                // The 64 mask bits lie in two words of 32: bit 37 is bit 5 of word 1.
                i.m_DirectMRFSlotMask[s / 32] |= 1u << (s % 32);
            }
        }
        else if (name == "mrf")
        {
            const auto values = lirtext::ParseList(attribute, false);
            Require(values.size() == 4, attribute.column, "mrf is first,second,count,direct");
            i.m_FirstMRF = values[0].first;
            i.m_SecondMRF = values[1].first;
            i.m_MRFCount = values[2].first;
            i.m_DirectMRFSlotCount = values[3].first;
        }
        else
        {
            throw SError(attribute.nameColumn, "unknown attribute '" + name + "'");
        }
    }
}

// Turns one parsed line into a finished instruction owned by the caller. The order is fixed:
// create, compare the layout, write sources, write destinations, apply attributes. Each step reads
// counts or sizes that a later one changes.
CGen4LIRInstruction* Build(const SLine& line, uint32_t core)
{
    const SALUOp* alu = nullptr;
    for (const SALUOp& op : kALUOps)
    {
        alu = line.mnemonic == op.name ? &op : alu;
    }
    const SFlowName* flow = nullptr;
    for (const SFlowName& f : kFlowNames)
    {
        flow = line.mnemonic == f.name ? &f : flow;
    }
    const bool real = line.mnemonic == "cp" || line.mnemonic == "cs";
    // Only for these mnemonics does the predicate become flag source 0. "movi" is included for its
    // predicated form.
    const SOperands ops = SortOperands(line, alu != nullptr || real || line.mnemonic == "movi");
    for (const SOperand& s : line.sources)
    {
        // Refused this early because "init" skips ApplySources, where the finer check of these
        // marks is made.
        Require(alu != nullptr || real || (!s.negate && !s.absolute), s.column,
                "modifiers belong to the register sources of the ALU ops");
    }
    CGen4LIRInstruction* made = nullptr;
    if (alu != nullptr)
    {
        made = MakeALU(line, ops, *alu);
    }
    else if (real)
    {
        made = MakeRealALU(line, ops, core);
    }
    else if (flow != nullptr)
    {
        made = MakeFlow(line, ops, *flow);
    }
    else if (line.mnemonic == "call" || line.mnemonic == "func" || line.mnemonic == "ret" ||
             line.mnemonic == "bodycall")
    {
        made = MakeFunction(line, ops);
    }
    else if (line.mnemonic == "sync")
    {
        NoModifiers(line);
        NoNumbers(line);
        NoOperands(line, ops, false, false);
        CTestSyncInstruction* sync = nullptr;
        const RETVAL result = CTestSyncInstruction::Create(sync);
        made = Made(result, sync, line);
    }
    else if (line.mnemonic == "phi" || line.mnemonic == "split" || line.mnemonic == "split6" ||
             line.mnemonic == "join" || line.mnemonic == "init" || line.mnemonic == "label" ||
             line.mnemonic == "copy" || line.mnemonic == "movi" || line.mnemonic == "spill" ||
             line.mnemonic == "fill" || line.mnemonic == "flagreg" || line.mnemonic == "regflag" ||
             line.mnemonic == "copyflag" || line.mnemonic == "sfill" || IsConstantLoad(line.mnemonic))
    {
        made = MakeValueShaping(line, ops, core);
    }
    else if (line.mnemonic == "repc" || line.mnemonic == "repv")
    {
        made = MakeReplicate(line, ops, core);
    }
    else if (line.mnemonic == "urb")
    {
        made = MakeUrbWrite(line, ops, core);
    }
    else
    {
        throw SError(line.mnemonicColumn, "unknown mnemonic '" + line.mnemonic + "'");
    }
    // From here on an error thrown by a later step deletes the instruction on the way out.
    CHeld held(made);
    if (real)
    {
        // A replicated source of one register stands for a source of the op's size (SIMD16 reading
        // channel k of one register).
        for (unsigned int r = 0; r < ops.regSources.size() && r < held->m_RegSourceCount; ++r)
        {
            // Without this conversion CheckLayout would compare the one register on the line with
            // the op's full size and refuse it. The loop stops at the created register sources, so
            // added ones are not touched.
            const SOperand& s = ops.regSources[r];
            if (s.hasReplicate && Size(s) == 1 && held->m_pSourceSize[held->RegSource(r)] > 1)
            {
                held->ConvertSourceToReplicateScalar(r, 0, s.component);
            }
        }
    }
    if (line.mnemonic != "init")
    {
        CheckLayout(*held, line, ops);
    }
    else
    {
        // CheckLayout would look for this operand among the destinations and find none, so "init"
        // is compared by hand.
        const SOperand& d = line.sources[0];
        Require(held->DestCount() == 1 && held->m_pDestSize[0] == Size(d), line.mnemonicColumn,
                "the operand does not fit 'init'");
    }
    if (line.mnemonic != "init")
    {
        ApplySources(*held, line, ops);
    }
    // An instruction without destinations has nothing to write. A dfirst on such a line is then
    // not read.
    if (held->DestCount() != 0)
    {
        ApplyDests(*held, line, ops);
    }
    ApplyAttributes(*held, line);
    return held.Release();
}

std::string Located(unsigned int lineNumber, unsigned int column, const std::string& what)
{
    return "line " + std::to_string(lineNumber) + ", column " + std::to_string(column) + ": " + what;
}

} // namespace

// Returns an instruction the caller must delete, or null with the located error. Only SError is
// caught; other exceptions pass through. The line number serves the message alone.
CGen4LIRInstruction* CLIRText::AssembleLine(const std::string& text, std::string& error, unsigned int lineNumber) const
{
    error.clear();
    try
    {
        return Build(lirtext::ParseLine(text), m_Core);
    }
    catch (const SError& e)
    {
        error = Located(lineNumber, e.column, e.what());
        return nullptr;
    }
}

bool CLIRText::Assemble(const std::string& text, std::vector<CGen4LIRInstruction*>& out, std::string& error) const
{
    // This only forgets the old pointers and does not delete them, so instructions still owned by
    // the caller have to be released before the call.
    out.clear();
    error.clear();
    unsigned int number = 0;
    size_t start = 0;
    // The bound includes the end of the text so that a last line without a newline is read. In
    // "a\nb", of size 3, lines start at 0 and 2 and the next start, 4, ends the loop. Empty text
    // gives one blank line and succeeds with no instructions.
    while (start <= text.size())
    {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        // Counted before blank and comment lines are skipped, so error messages give the line as
        // it stands in the text.
        ++number;
        start = end + 1;
        const size_t comment = line.find("//");
        if (comment != std::string::npos)
        {
            line.erase(comment);
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos)
        {
            continue;
        }
        // Only the tail is trimmed. Leading blanks stay, so that the columns in errors match the
        // text as written.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        {
            line.pop_back();
        }
        CGen4LIRInstruction* instruction = AssembleLine(line, error, number);
        if (instruction == nullptr)
        {
            // One bad line discards the instructions already built; the caller gets an empty
            // vector and the error of that line.
            DropAll(out);
            return false;
        }
        out.push_back(instruction);
    }
    return true;
}

// On success the instructions pass to the list, and the caller owns the list. On failure null is
// returned and error says why.
CGen4LIRInstructionList* CLIRText::AssembleList(const std::string& text, std::string& error) const
{
    std::vector<CGen4LIRInstruction*> instructions;
    if (!Assemble(text, instructions, error))
    {
        return nullptr;
    }
    CGen4LIRInstructionList* list = nullptr;
    if (Failed(CGen4LIRInstructionList::Create(list)))
    {
        // No list exists yet at this point, so the instructions are still held here and have to be
        // dropped here.
        DropAll(instructions);
        error = "the list could not be made";
        return nullptr;
    }
    for (size_t k = 0; k < instructions.size(); ++k)
    {
        if (Failed(list->AddInstruction(instructions[k])))
        {
            // The first k + 1 entries leave the vector without being deleted, as they were already
            // handed to the list, which is deleted below. With a failure at k = 2 of five, entries
            // 0 to 2 are taken out and entries 3 and 4 dropped; deleting the whole vector would
            // free the list's instructions twice.
            instructions.erase(instructions.begin(), instructions.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            DropAll(instructions);
            CGen4LIRInstructionList::Delete(list);
            error = "the list could not hold line " + std::to_string(k + 1);
            return nullptr;
        }
    }
    return list;
}

// Deletes the instructions and empties the vector, so that no stale pointer is left in it and it
// can be filled again.
void DropAll(std::vector<CGen4LIRInstruction*>& instructions)
{
    for (CGen4LIRInstruction*& instruction : instructions)
    {
        CGen4LIRInstruction::Delete(instruction);
    }
    instructions.clear();
}

} // namespace lirtest
