// LIRText dumper: the line of an instruction's family, operands and labels, then the attributes of
// every field that differs from what that line alone assembles to; and the field-by-field comparison
// that checks the result reads back as the same instruction.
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
#include "tests/lir/support/LIRTextRealALU.h"
#include "tests/lir/support/TestLIRFamilies.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

// a then b, by appending (the optimiser warns wrongly about a literal put in front of a temporary).
std::string Joined(const std::string& a, const std::string& b)
{
    std::string s = a;
    s += b;
    return s;
}

// Gives each mask value one spelling. Letters come out in bit order, so 5 (bits 0 and 2) is "xz"
// and 15 is "xyzw"; 0 becomes "-", and a word above 15, which the four letters cannot hold,
// becomes "m" and its decimal value, such as "m16".
std::string Mask(uint32_t mask)
{
    if (mask == 0)
    {
        return "-";
    }
    if (mask > 15)
    {
        return Joined("m", std::to_string(mask));
    }
    std::string s;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            s += "xyzw"[c];
        }
    }
    return s;
}

// Reads two bits a component, the lowest pair first: 0xE4 holds 0, 1, 2, 3 from the bottom up and
// gives "xyzw", while 0 gives "xxxx". Bits above the lowest eight do not reach the text.
std::string Swizzle(uint32_t swizzle)
{
    std::string s;
    for (unsigned int c = 0; c < 4; ++c)
    {
        s += "xyzw"[(swizzle >> (2 * c)) & 3];
    }
    return s;
}

std::string Slots(char kind, const uint32_t* slots, unsigned int size)
{
    std::string s(1, kind);
    // An empty range starts as not consecutive, so it is written as "r[]" and slots[0] is not read
    // for it.
    bool consecutive = size != 0;
    for (unsigned int r = 1; r < size; ++r)
    {
        // A run must rise by exactly one from the first slot: 4, 5, 6 becomes "r4:3" and a lone 4
        // becomes "r4", but 4, 6 or 5, 4 needs the list form, "r[4 6]" or "r[5 4]", because the
        // order of the slots counts too.
        consecutive = consecutive && slots[r] == slots[0] + r;
    }
    if (consecutive)
    {
        s += std::to_string(slots[0]);
        return size == 1 ? s : s + ":" + std::to_string(size);
    }
    s += "[";
    for (unsigned int r = 0; r < size; ++r)
    {
        s += r == 0 ? "" : " ";
        s += std::to_string(slots[r]);
    }
    return s + "]";
}

// Writes source k in the operand grammar, where k runs through the flag sources first and then the
// register sources. The slot, size and swizzle arrays are indexed by k, but the modifier and
// replicate arrays hold register sources only and are indexed by r.
std::string Source(const CGen4LIRInstruction& i, unsigned int k)
{
    const bool flag = k < i.m_FlagSourceCount;
    // For a flag source this unsigned subtraction wraps to a huge number, so each use of r below
    // has to stay behind a test of `flag`.
    const unsigned int r = k - i.m_FlagSourceCount;
    // Added flag sources are the last m_PredicateSourceCount of the flag sources: with three flags
    // and a count of 1, only k = 2 gets the "+".
    const bool added = flag ? k >= i.m_FlagSourceCount - i.m_PredicateSourceCount : i.IsAddedRegSource(r);
    std::string s = added ? "+" : "";
    const bool negate = !flag && i.GetSourceNegate(r);
    const bool absolute = !flag && i.GetSourceAbsolute(r);
    s += negate ? "-" : "";
    s += absolute ? "|" : "";
    s += Slots(flag ? 'f' : 'r', i.m_pSourceSlots + i.m_pSourceFirstSlot[k], i.m_pSourceSize[k]);
    if (i.m_pSwizzle[k] != CGen4LIRInstruction::kIdentitySwizzle)
    {
        s += ".";
        s += Swizzle(i.m_pSwizzle[k]);
    }
    // The closing bar comes after the swizzle, so a negated absolute source reads "-|r4.xxxx|",
    // with its read mask and replicate part outside the bars.
    s += absolute ? "|" : "";
    if (added)
    {
        // The read masks are numbered from the first added source of each kind, so the sources
        // before it are subtracted: with four register sources of which one is added, r = 3 asks
        // for mask 0.
        const uint32_t read = flag ? i.AddedFlagReadMask(k - (i.m_FlagSourceCount - i.m_PredicateSourceCount))
                                   : i.AddedRegReadMask(r - (i.m_RegSourceCount - i.m_AddedSourceCount));
        // A full mask of 15 is the default and stays out of the line, so "+r4" reads all four
        // components and "+r4<xy>" only two.
        if (read != 15)
        {
            s += "<";
            s += Mask(read);
            s += ">";
        }
    }
    // One nonzero field out of the three is enough to print the suffix, and the component number
    // always ends it: a scalar replicate of component 0 is "^s0", and component 2 with neither
    // kind set is "^2".
    if (!flag && (i.m_pReplicateScalar[r] != 0 || i.m_pReplicateVector[r] != 0 || i.m_pReplicatedComponent[r] != 0))
    {
        s += "^";
        s += i.m_pReplicateScalar[r] != 0 ? "s" : "";
        s += i.m_pReplicateVector[r] != 0 ? "v" : "";
        s += std::to_string(i.m_pReplicatedComponent[r]);
    }
    return s;
}

std::string Dest(const CGen4LIRInstruction& i, unsigned int k)
{
    const bool flag = k < i.m_FlagDestCount;
    std::string s = Slots(flag ? 'f' : 'r', i.m_pDestSlots + i.m_pDestFirstSlot[k], i.m_pDestSize[k]);
    // The channel-enable mask can only follow a write mask, so a full write mask is spelled out
    // when the other is not full: 15 with 3 gives ".xyzw/xy". When both are 15 nothing is printed.
    if (i.m_pWriteMask[k] != 15 || i.m_pLiveChannelMask[k] != 15)
    {
        s += ".";
        s += Mask(i.m_pWriteMask[k]);
        if (i.m_pLiveChannelMask[k] != 15)
        {
            s += "/";
            s += Mask(i.m_pLiveChannelMask[k]);
        }
    }
    return s;
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (size_t k = 0; k < parts.size(); ++k)
    {
        s += (k == 0 ? "" : ", ") + parts[k];
    }
    return s;
}

// Starts at `from` so that a caller that has already written flag source 0 as the predicate can
// leave it out of the operands.
std::vector<std::string> Sources(const CGen4LIRInstruction& i, unsigned int from)
{
    std::vector<std::string> parts;
    for (unsigned int k = from; k < i.SourceCount(); ++k)
    {
        parts.push_back(Source(i, k));
    }
    return parts;
}

std::string Dests(const CGen4LIRInstruction& i)
{
    std::vector<std::string> parts;
    for (unsigned int k = 0; k < i.DestCount(); ++k)
    {
        parts.push_back(Dest(i, k));
    }
    // The " = " belongs to the destinations, so an instruction without any begins directly with
    // its mnemonic.
    return parts.empty() ? "" : Join(parts) + " = ";
}

// Adds the separating space only when operands follow, so a bare mnemonic such as "else" has no
// trailing blank.
std::string WithOperands(const std::string& mnemonic, const std::vector<std::string>& operands)
{
    return operands.empty() ? mnemonic : mnemonic + " " + Join(operands);
}

const char* ALUName(ETestOp op)
{
    switch (op)
    {
    case ETestOp::Mov: return "mov";
    case ETestOp::Add: return "add";
    case ETestOp::Mul: return "mul";
    case ETestOp::Mad: return "mad";
    case ETestOp::Min: return "min";
    case ETestOp::Max: return "max";
    case ETestOp::Cmp: return "cmp";
    case ETestOp::Out: return "out";
    // None has no spelling. The null result makes ShortForm return an empty line, which Dump
    // reports as a test failure.
    case ETestOp::None: break;
    }
    return nullptr;
}

const char* FlowName(EFlowKind kind)
{
    switch (kind)
    {
    case EFlowKind::If: return "if";
    case EFlowKind::Else: return "else";
    case EFlowKind::EndIf: return "endif";
    case EFlowKind::Do: return "do";
    case EFlowKind::While: return "while";
    case EFlowKind::Break: return "break";
    case EFlowKind::Continue: return "continue";
    case EFlowKind::Jmpi: return "jmpi";
    case EFlowKind::Case: return "case";
    case EFlowKind::Other: return "otherflow";
    }
    return "?";
}

// Picks the kinds whose line ends in immediate 0 as a plain number. For the other kinds the
// immediates are not part of the line and show up only through the "imm" attribute, when they
// differ from what the line assembles to.
bool FlowHasLabel(EFlowKind kind)
{
    return kind == EFlowKind::While || kind == EFlowKind::Break || kind == EFlowKind::Continue ||
           kind == EFlowKind::Jmpi || kind == EFlowKind::Case;
}

// The predicate of an ALU line ("(f3) ", "(!f3) ", "(-) ", or "") and the first source after it.
std::string PredicatePrefix(const CGen4LIRInstruction& i, unsigned int& from)
{
    from = 0;
    if (!i.IsPredicateInstruction())
    {
        return "";
    }
    // Added flag sources are not the predicate, so a flag must be left over after them. Two flags
    // with one added give "(f3) " and from = 1; one flag that is itself added gives "(-) " and
    // from = 0, and that flag is then listed as a "+" operand.
    const bool hasFlag = i.m_FlagSourceCount > i.m_PredicateSourceCount;
    from = hasFlag ? 1 : 0;
    if (!hasFlag)
    {
        return "(-) ";
    }
    std::string prefix = i.GetPredicateInverse() ? "(!" : "(";
    prefix += Slots('f', i.m_pSourceSlots + i.m_pSourceFirstSlot[0], i.m_pSourceSize[0]);
    if (i.m_pSwizzle[0] != CGen4LIRInstruction::kIdentitySwizzle)
    {
        prefix += ".";
        prefix += Swizzle(i.m_pSwizzle[0]);
    }
    prefix += ") ";
    return prefix;
}

// The line of the family, operands and labels; empty for a family the text does not know.
std::string ShortForm(const CGen4LIRInstruction& i)
{
    // The families are tried in turn and the first match writes the line. A matching family that
    // meets a state without a spelling returns an empty string at once, which callers must treat
    // as a failure and not as a valid line.
    if (const auto* alu = dynamic_cast<const CTestLIRInstruction*>(&i))
    {
        const char* name = ALUName(alu->Op());
        if (name == nullptr)
        {
            return "";
        }
        unsigned int from = 0;
        const std::string prefix = PredicatePrefix(i, from);
        // Write-mask support has no attribute of its own, so the mnemonic carries it as ".wm";
        // Fields compares it only through this line.
        return prefix + Dests(i) + WithOperands(std::string(name) + (i.SupportsWriteMasks() ? ".wm" : ""), Sources(i, from));
    }
    const auto* cp = dynamic_cast<const CGen4CPALUInstruction*>(&i);
    const auto* cs = dynamic_cast<const CGen4CSALUInstruction*>(&i);
    // Move-immediate instructions share the channel-serial class but have a different operand
    // layout, so they are let through here and written as "movi" near the end of the function.
    if (cp != nullptr || (cs != nullptr && !cs->IsMoveImmediateInstruction()))
    {
        // The two families number their opcodes in separate enums, so the bool picks the family in
        // which the number is looked up. An opcode without an entry yields an empty line.
        const SRealALUOp* op = cp != nullptr ? FindRealALUOp(true, static_cast<uint32_t>(cp->GetOpcode()))
                                             : FindRealALUOp(false, static_cast<uint32_t>(cs->GetOpcode()));
        if (op == nullptr)
        {
            return "";
        }
        unsigned int from = 0;
        const std::string prefix = PredicatePrefix(i, from);
        std::vector<std::string> operands = Sources(i, from);
        // An unpredicated select names its flag first, "!" for the inverted one.
        if (cs != nullptr && cs->GetOpcode() == GEN4_CSIL_SEL_F && !i.IsPredicateInstruction() &&
            i.GetPredicateInverse() && !operands.empty())
        {
            // Without a predicate prefix there is no "(!f3)" to hold the inversion, so it moves to
            // the first operand, as in "!f3".
            operands[0] = "!" + operands[0];
        }
        return prefix + Dests(i) +
               WithOperands(std::string(cp != nullptr ? "cp." : "cs.") + op->name +
                                (i.GetDestinationSaturate(0) ? ".sat" : ""),
                            operands);
    }
    if (const auto* compare = dynamic_cast<const CGen4CPComparisonInstruction*>(&i))
    {
        const unsigned int how = static_cast<unsigned int>(compare->GetComparison());
        const GEN4_CPIL_OPCODE op = compare->GetOpcode();
        const char* kind = op == GEN4_CPIL_FCMP   ? "cp.fcmp."
                           : op == GEN4_CPIL_ICMP ? "cp.icmp."
                           : op == GEN4_CPIL_UCMP ? "cp.ucmp."
                                                  : nullptr;
        // The comparison number indexes the name table below, so 0 and numbers from
        // kCSComparisonCount up are turned away before the lookup. A predicate, flag sources or
        // the infinity workaround have no spelling in this form either, and would otherwise be
        // lost from the line.
        if (kind == nullptr || how == 0 || how >= kCSComparisonCount || i.IsPredicateInstruction() ||
            i.m_FlagSourceCount != 0 || compare->GetInfinityWorkaroundEnable())
        {
            return "";
        }
        std::string name = kind;
        name += CSComparisonNames()[how];
        return Dests(i) + WithOperands(name, Sources(i, 0));
    }
    if (const auto* compare = dynamic_cast<const CGen4CSComparisonInstruction*>(&i))
    {
        const unsigned int how = static_cast<unsigned int>(compare->GetComparison());
        const GEN4_CSIL_OPCODE op = compare->GetOpcode();
        const char* kind = op == GEN4_CSIL_CMP_F           ? "cs.fcmp."
                           : op == GEN4_CSIL_CMP_D         ? "cs.icmp."
                           : op == GEN4_CSIL_DISCARD_CMP_F  ? "cs.fdiscard."
                           : op == GEN4_CSIL_DISCARD_CMP_D  ? "cs.idiscard."
                           : op == GEN4_CSIL_DISCARD_CMP_UD ? "cs.udiscard."
                                                            : nullptr;
        // The same bounds protect the name lookup here. Flag sources are accepted in this family,
        // because Sources writes them as ordinary operands.
        if (kind == nullptr || how == 0 || how >= kCSComparisonCount || i.IsPredicateInstruction())
        {
            return "";
        }
        std::string name = kind;
        name += CSComparisonNames()[how];
        return Dests(i) + WithOperands(name, Sources(i, 0));
    }
    if (const auto* flow = dynamic_cast<const CTestFlowControlInstruction*>(&i))
    {
        std::vector<std::string> operands = Sources(i, 0);
        // Flow control has no predicate prefix: its flag is the first operand, and inversion is a
        // "!" on that operand. This has to happen before the label is appended, or an instruction
        // without sources would have its label marked instead.
        if (flow->GetPredicateInverse() && !operands.empty())
        {
            operands[0] = "!" + operands[0];
        }
        if (FlowHasLabel(flow->Kind()))
        {
            // The label goes last, after the sources: a while on inverted flag 2 with immediate 7
            // reads "while !f2, 7".
            operands.push_back(std::to_string(i.m_pImmediates[0]));
        }
        std::string s = WithOperands(FlowName(flow->Kind()), operands);
        std::vector<std::string> labels;
        // Destination labels are a separate set from the immediate above and follow an arrow, as
        // in " -> 3, 4"; without any, the arrow is dropped too.
        for (unsigned int k = 0; k < flow->GetNumDestinationLabels(); ++k)
        {
            labels.push_back(std::to_string(flow->GetDestinationLabel(k)));
        }
        return labels.empty() ? s : s + " -> " + Join(labels);
    }
    if (const auto* function = dynamic_cast<const CTestFunctionInstruction*>(&i))
    {
        const uint32_t label = i.m_pImmediates[0];
        switch (function->Kind())
        {
        case EFunctionKind::Call: return "call " + std::to_string(label);
        case EFunctionKind::Start: return "func " + std::to_string(label);
        // Label 0 is expressed by leaving the number out, so "ret" and "ret 5" are the two shapes
        // of a return.
        case EFunctionKind::Return: return label == 0 ? "ret" : "ret " + std::to_string(label);
        case EFunctionKind::BodyCall:
        {
            unsigned int count = 0;
            const unsigned int* targets = nullptr;
            function->GetFunctionBodyTargets(count, targets);
            std::vector<std::string> parts;
            for (unsigned int k = 0; k < count; ++k)
            {
                parts.push_back(std::to_string(targets[k]));
            }
            return WithOperands("bodycall", parts);
        }
        }
    }
    if (dynamic_cast<const CTestSyncInstruction*>(&i) != nullptr)
    {
        return "sync";
    }
    if (dynamic_cast<const CGen4VSWriteURBInstruction*>(&i) != nullptr)
    {
        return WithOperands("urb", Sources(i, 0));
    }
    if (dynamic_cast<const CGen4PhiInstruction*>(&i) != nullptr)
    {
        return Dests(i) + WithOperands("phi", Sources(i, 0));
    }
    if (const auto* split = dynamic_cast<const CGen4CommonSplitInstruction*>(&i))
    {
        const auto* gen6 = dynamic_cast<const CGen6CommonSplitInstruction*>(&i);
        // The generation 6 class is also matched by the cast to the common split, so a second cast
        // tells them apart. Pruning exists only on that class and is its unmarked state; only its
        // absence is written, as in "split6.fixed.noprune".
        std::string name = gen6 != nullptr ? "split6" : "split";
        name += split->GetOpcode() == GEN4_COMMONIL_SPLITREG_FIXED ? ".fixed" : "";
        name += gen6 != nullptr && !gen6->PruneEnable() ? ".noprune" : "";
        return Dests(i) + WithOperands(name, Sources(i, 0));
    }
    if (dynamic_cast<const CGen4CommonJoinInstruction*>(&i) != nullptr)
    {
        return Dests(i) + WithOperands("join", Sources(i, 0));
    }
    if (const auto* move = dynamic_cast<const CGen4CommonDataMovementInstruction*>(&i))
    {
        std::vector<std::string> operands = Sources(i, 0);
        switch (move->GetOpcode())
        {
        case GEN4_COMMONIL_COPYREG: return Dests(i) + WithOperands("copy", operands);
        case GEN4_COMMONIL_COPYFLAG: return Dests(i) + WithOperands("copyflag", operands);
        case GEN4_COMMONIL_FLAGTOREG: return Dests(i) + WithOperands("flagreg", operands);
        case GEN4_COMMONIL_REGTOFLAG: return Dests(i) + WithOperands("regflag", operands);
        case GEN4_COMMONIL_REPLICATECOMPONENT:
        case GEN4_COMMONIL_REPLICATEVECTOR:
            return Dests(i) +
                   WithOperands(move->GetOpcode() == GEN4_COMMONIL_REPLICATECOMPONENT ? "repc" : "repv", operands);
        case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I:
        case GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I:
        case GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I:
        case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
        case GEN4_COMMONIL_LOADBLOCKCONSTANT:
        case GEN4_COMMONIL_LOADDUALCONSTANT_I:
        case GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I:
            // Immediate 0, for a spill or fill the first scratch register, follows the sources as
            // the last operand, so these opcodes need at least one immediate. Two sources r0 and
            // r5 with immediate 8 give "spill r0, r5, 8".
            operands.push_back(std::to_string(i.m_pImmediates[0]));
            // The header's size follows the execution size, so a SIMD4x2 line says it.
            return Dests(i) +
                   WithOperands(move->GetOpcode() == GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I         ? "fill"
                                : move->GetOpcode() == GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I ? "sfill"
                                : move->GetOpcode() == GEN4_COMMONIL_LOADBLOCKCONSTANT_I ||
                                          move->GetOpcode() == GEN4_COMMONIL_LOADBLOCKCONSTANT
                                    ? "bload"
                                : move->GetOpcode() == GEN4_COMMONIL_LOADDUALCONSTANT_I             ? "dload"
                                : move->GetOpcode() == GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I        ? "sload"
                                                                                                    : "spill",
                                operands) +
                   (i.m_ExecutionSize == 4 ? " simd=4" : "");
        default: return "";
        }
    }
    if (const auto* alu = dynamic_cast<const CGen4CSALUInstruction*>(&i))
    {
        // The immediate count is checked because the line below ends in immediate 0 and cannot be
        // formed without it.
        if (!alu->IsMoveImmediateInstruction() || i.m_ImmediateCount == 0)
        {
            return "";
        }
        unsigned int from = 0;
        const std::string prefix = PredicatePrefix(i, from);
        std::string text = prefix + Dests(i) + "movi ";
        // Each source brings its own comma because the immediate always follows: no sources gives
        // "r5 = movi 3", and one added source gives "r5 = movi +r4, 3".
        for (const std::string& source : Sources(i, from))
        {
            text += source;
            text += ", ";
        }
        text += std::to_string(i.m_pImmediates[0]);
        return text;
    }
    if (dynamic_cast<const CGen4InitInstruction*>(&i) != nullptr)
    {
        // The destination stands after the mnemonic, without "=" and without its masks, and only a
        // single destination can be written. Being the only one, its slots start at the front of
        // the slot array. Masks that differ from those the line assembles to are caught by the
        // comparison in Fields.
        return i.DestCount() == 1 ? "init " + Slots(i.m_FlagDestCount != 0 ? 'f' : 'r', i.m_pDestSlots, i.m_pDestSize[0])
                                  : "";
    }
    if (const auto* label = dynamic_cast<const CGen4LabelInstruction*>(&i))
    {
        return "label " + std::to_string(label->GetLabelId());
    }
    return "";
}

// Joins with a bare comma, unlike Join: attributes are separated by spaces, so a value must not
// contain one.
std::string List(const std::vector<std::string>& values)
{
    std::string s;
    for (size_t k = 0; k < values.size(); ++k)
    {
        s += (k == 0 ? "" : ",") + values[k];
    }
    return s;
}

std::string Numbers(const uint32_t* values, unsigned int count)
{
    std::vector<std::string> parts;
    for (unsigned int k = 0; k < count; ++k)
    {
        parts.push_back(std::to_string(values[k]));
    }
    return List(parts);
}

std::string Immediates(const CGen4LIRInstruction& i)
{
    std::vector<std::string> parts;
    for (unsigned int k = 0; k < i.m_ImmediateCount; ++k)
    {
        // The star marks an immediate that stands in for a source, so values 5 and 7 with only bit
        // 0 set read "*5,7". No immediates give an empty string.
        parts.push_back(Joined(i.m_ImmediateSources.Test(k) ? "*" : "", std::to_string(i.m_pImmediates[k])));
    }
    return List(parts);
}

std::string LastDefinitions(const CGen4LIRInstruction& i)
{
    std::vector<std::string> parts;
    for (unsigned int s = 0; s < i.m_DestSlotCount; ++s)
    {
        // Lists positions in the destination slot array, not register numbers, and records only
        // whether an entry is nonzero: entries 1, 0, 1 give "0,2".
        if (i.m_pLastDefinition[s] != 0)
        {
            parts.push_back(std::to_string(s));
        }
    }
    return List(parts);
}

std::string UnusedSlots(const CGen4LIRInstruction& i)
{
    std::vector<std::string> parts;
    for (unsigned int s = 0; s < 64; ++s)
    {
        // The mask covers 64 slots in two 32-bit words, so slot 37 is bit 5 of word 1.
        if ((i.m_DirectMRFSlotMask[s / 32] & (1u << (s % 32))) != 0)
        {
            parts.push_back(std::to_string(s));
        }
    }
    return List(parts);
}

// One named attribute and the function that turns it into text. Comparing texts rather than fields
// lets Dump and Fields treat numbers, lists and phi-only values alike.
struct SAttributeField
{
    const char* name;
    std::string (*value)(const CGen4LIRInstruction&);
};

// Dump prints attributes in this order and Fields compares the same entries, so an entry added
// here takes part in both. AssembleLine must be able to read its name and value, or the read-back
// in Dump fails as soon as it is printed.
const SAttributeField kAttributes[] = {
    {"simd", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_ExecutionSize); }},
    {"type", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_Type); }},
    {"flags", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_Flags.Value); }},
    {"q", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_QuarterControl); }},
    {"id", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_InstructionId); }},
    {"imm", Immediates},
    {"sfirst", [](const CGen4LIRInstruction& i) { return Numbers(i.m_pSourceFirstSlot, i.SourceCount()); }},
    {"dfirst", [](const CGen4LIRInstruction& i) { return Numbers(i.m_pDestFirstSlot, i.DestCount()); }},
    {"lastdef", LastDefinitions},
    {"unused", UnusedSlots},
    {"mrf",
     [](const CGen4LIRInstruction& i) {
         // The four numbers form one attribute, so a difference in any of them prints all four, in
         // this fixed order.
         return List({std::to_string(i.m_FirstMRF), std::to_string(i.m_SecondMRF), std::to_string(i.m_MRFCount),
                      std::to_string(i.m_DirectMRFSlotCount)});
     }},
    {"form", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_Gen6MessageForm); }},
    {"simdred", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_SimdReductionState); }},
    {"scalar", [](const CGen4LIRInstruction& i) { return std::to_string(i.m_ScalarValue); }},
    {"value",
     [](const CGen4LIRInstruction& i) {
         const auto* phi = dynamic_cast<const CGen4PhiInstruction*>(&i);
         // Instructions of other families give an empty value, which equals that of a reference of
         // the same family, so no "value=" is printed for them.
         return phi != nullptr ? std::to_string(phi->GetPhiVirtualRegister()) : std::string();
     }},
};

// Every field the text carries, in one string per field, for the comparison of two instructions.
std::vector<std::pair<std::string, std::string>> Fields(const CGen4LIRInstruction& i)
{
    // The order decides what DifferingField reports first: the class, then the operand line, then
    // the raw arrays and attributes. The raw entries repeat some of the line on purpose-built
    // terms of position and count, so a difference the line does not show is still found.
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("family", typeid(i).name());
    fields.emplace_back("line", ShortForm(i));
    fields.emplace_back("dead", std::to_string(i.m_Dead));
    fields.emplace_back("counts", List({std::to_string(i.m_FlagSourceCount), std::to_string(i.m_RegSourceCount),
                                        std::to_string(i.m_FlagDestCount), std::to_string(i.m_RegDestCount),
                                        std::to_string(i.m_PredicateSourceCount), std::to_string(i.m_AddedSourceCount),
                                        std::to_string(i.m_SourceSlotCount), std::to_string(i.m_DestSlotCount)}));
    fields.emplace_back("swizzles", i.m_pSwizzle == nullptr ? "" : Numbers(i.m_pSwizzle, i.SourceCount()));
    // The slot and size arrays are read only when present, so instructions with and without them
    // yield lists of different lengths.
    if (i.m_pSourceSize != nullptr)
    {
        fields.emplace_back("source slots", Numbers(i.m_pSourceSlots, i.m_SourceSlotCount));
        fields.emplace_back("source sizes", Numbers(i.m_pSourceSize, i.SourceCount()));
    }
    if (i.m_pDestSize != nullptr)
    {
        fields.emplace_back("dest slots", Numbers(i.m_pDestSlots, i.m_DestSlotCount));
        fields.emplace_back("dest sizes", Numbers(i.m_pDestSize, i.DestCount()));
        // The write-mask array goes on past the destinations with one entry for each added flag
        // and register source, while the channel-enable array stops at the destinations. One
        // destination and one added register therefore give two numbers before the slash and one
        // after it.
        fields.emplace_back("masks", Numbers(i.m_pWriteMask, i.DestCount() + i.m_PredicateSourceCount +
                                                                 i.m_AddedSourceCount) +
                                         "/" + Numbers(i.m_pLiveChannelMask, i.DestCount()));
    }
    for (const SAttributeField& a : kAttributes)
    {
        fields.emplace_back(a.name, a.value(i));
    }
    return fields;
}

} // namespace

std::string DifferingField(const CGen4LIRInstruction& a, const CGen4LIRInstruction& b)
{
    const auto fa = Fields(a);
    const auto fb = Fields(b);
    // Fields are paired by position and named after `a`. If only one instruction has the optional
    // arrays, the pairs shift and the reported name may belong to a later mismatch; equal pairs
    // with unequal lengths end as "field count".
    for (size_t k = 0; k < fa.size() && k < fb.size(); ++k)
    {
        if (fa[k].second != fb[k].second)
        {
            return fa[k].first + " (" + fa[k].second + " against " + fb[k].second + ")";
        }
    }
    return fa.size() == fb.size() ? "" : "field count";
}

// Works by difference: the operand line is assembled into a reference instruction, only attributes
// in which the reference differs are appended, and the finished text is assembled again and
// compared with the original. Failures are recorded without stopping the test, so a string is
// returned in every case.
std::string CLIRText::Dump(const CGen4LIRInstruction& instruction) const
{
    const std::string line = ShortForm(instruction);
    if (line.empty())
    {
        ADD_FAILURE() << "LIRText cannot write an instruction of " << typeid(instruction).name();
        return "<unknown family>";
    }
    // Sources turned into immediates count among an op's operands: such a line needs its immediates.
    std::string base = line;
    std::string error;
    CGen4LIRInstruction* reference = AssembleLine(base, error);
    if (reference == nullptr && instruction.m_ImmediateCount != 0)
    {
        // The immediates become part of the base text, so the reference already has them and the
        // loop below does not print "imm" twice.
        base = line + " imm=" + Immediates(instruction);
        reference = AssembleLine(base, error);
    }
    if (reference == nullptr)
    {
        ADD_FAILURE() << "LIRText cannot read back its own line '" << line << "': " << error;
        return line;
    }
    std::string dump = base;
    for (const SAttributeField& a : kAttributes)
    {
        const std::string value = a.value(instruction);
        // If the line alone gives id 0 and the instruction has 7, " id=7" is added; equal values
        // stay out. The same rule keeps "simd" from being repeated when ShortForm has already
        // written " simd=4".
        if (value != a.value(*reference))
        {
            dump += std::string(" ") + a.name + "=" + value;
        }
    }
    // Kept out of the table because the value 1 has a short form, a bare "dead"; other nonzero
    // values are written as "dead=2". Fields lists it separately for the same reason.
    if (instruction.m_Dead != 0)
    {
        dump += instruction.m_Dead == 1 ? " dead" : " dead=" + std::to_string(instruction.m_Dead);
    }
    // AssembleLine hands over an instruction that this function must delete. The reference is
    // needed up to the end of the attribute loop, and the earlier return is taken only when it is
    // null.
    CGen4LIRInstruction::Delete(reference);
    CGen4LIRInstruction* back = AssembleLine(dump, error);
    if (back == nullptr)
    {
        ADD_FAILURE() << "LIRText cannot read back '" << dump << "': " << error;
        return dump;
    }
    // The result is a string of its own, so the second instruction can be deleted before the
    // message is built.
    const std::string differing = DifferingField(instruction, *back);
    CGen4LIRInstruction::Delete(back);
    if (!differing.empty())
    {
        ADD_FAILURE() << "LIRText cannot express the " << differing << " of '" << dump << "'";
    }
    return dump;
}

std::string CLIRText::Dump(const CGen4LIRInstructionList& list) const
{
    std::string text;
    for (unsigned int k = 0; k < list.GetInstructionCount(); ++k)
    {
        // An instruction that cannot be written still takes up one line, "<unknown family>", and
        // the ones after it are dumped as usual. An empty list gives an empty string.
        text += Dump(*list.GetInstruction(k)) + "\n";
    }
    return text;
}

} // namespace lirtest
