// The channel-serial golden-listing lines, read through each family's own class.
#include "tests/decomposer/support/ChannelSerialListing.h"

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CSLdInstruction.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// Turns lowered LIR instructions into one-line texts and checks them against golden strings.
// ChannelSerialLine picks the form: sampler messages, buffer loads and splits have short forms of
// their own, channel-serial ALU and comparison instructions are written out in full, and the rest
// falls back to the common Line. ChannelSerialListing joins these lines over a fixture's list and
// lets the fixture rename the registers. ExpectListing calls one handler on a new fixture and
// compares its result and listing with the case.
std::string Registers(char kind, const uint32_t* slots, unsigned int first, unsigned int size)
{
    std::string text(1, kind);
    for (unsigned int k = 0; k < size; ++k)
    {
        text += k != 0 ? "," : "";
        text += std::to_string(slots[first + k]);
    }
    return text;
}

// Uppercase digits without leading zeros, so 255 gives #0xFF. The longest result, #0x and eight
// digits, takes 12 bytes with its terminator and fits the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "#0x%X", value);
    return text;
}

} // namespace

namespace
{

// The register operands of any family: "dests <- sources", without modifiers.
std::string PlainOperands(const CGen4LIRInstruction& i)
{
    std::string text;
    // Flag operands precede register operands in the operand arrays, so an index below
    // m_FlagDestCount is a flag. A flag and a two-register destination give " f3 r8,9"; the
    // leading space lets callers append the text straight after the execution size.
    for (unsigned int d = 0; d < i.DestCount(); ++d)
    {
        text += " ";
        text += Registers(d < i.m_FlagDestCount ? 'f' : 'r', i.m_pDestSlots, i.m_pDestFirstSlot[d], i.m_pDestSize[d]);
    }
    // The arrow is written even when a side is empty, unlike in the ALU form of ChannelSerialLine,
    // which leaves out an empty side.
    text += " <-";
    for (unsigned int s = 0; s < i.SourceCount(); ++s)
    {
        text += " ";
        text += Registers(s < i.m_FlagSourceCount ? 'f' : 'r', i.m_pSourceSlots, i.m_pSourceFirstSlot[s],
                          i.m_pSourceSize[s]);
    }
    return text;
}

std::string FlagsAndQuarter(const CGen4LIRInstruction& i)
{
    std::string text;
    if (i.m_Flags.Value != 0)
    {
        text += " flags=" + std::to_string(i.m_Flags.Value);
    }
    if (i.m_QuarterControl != 0)
    {
        text += " q=" + std::to_string(i.m_QuarterControl);
    }
    return text;
}

// A sampler message: opcode, execution size, the reply and the positional sources, then the address
// and reference modifiers, the texel offsets, resource and sampler.
std::string SampleLine(const CGen4CSSampleInstruction& i)
{
    std::string text = "smp " + std::to_string(unsigned(i.GetOpcode())) + " x" + std::to_string(i.m_ExecutionSize);
    text += PlainOperands(i);
    text += i.GetAddressNegate() ? " aneg" : "";
    text += i.GetAddressAbsolute() ? " aabs" : "";
    text += i.GetReferenceNegate() ? " rneg" : "";
    text += i.GetReferenceAbsolute() ? " rabs" : "";
    int64_t u = 0, v = 0, r = 0;
    i.GetAddressOffsetImmediate(u, v, r);
    // One nonzero offset prints all three, so u=0, v=-1, r=0 gives off=0,-1,0 and the position
    // tells them apart.
    if (u != 0 || v != 0 || r != 0)
    {
        text += " off=" + std::to_string(u) + "," + std::to_string(v) + "," + std::to_string(r);
    }
    text += " t" + std::to_string(i.GetResourceIndex()) + " s" + std::to_string(i.GetSamplerIndex());
    return text + FlagsAndQuarter(i);
}

// A buffer load: opcode, execution size, operands, buffer and register file.
std::string BufferLoadLine(const CGen6CSLdInstruction& i)
{
    return "ld " + std::to_string(unsigned(i.GetOpcode())) + " x" + std::to_string(i.m_ExecutionSize) +
           PlainOperands(i) + " t" + std::to_string(i.GetResourceIndex()) + " file=" +
           std::to_string(unsigned(i.GetRegFile())) + FlagsAndQuarter(i);
}

} // namespace

// Once the sample, load, split and common forms have returned, at least one of alu and compare is
// non-null. The code after that relies on it: it reads compare wherever alu is null.
std::string ChannelSerialLine(const CGen4LIRInstruction& i)
{
    const auto* alu = dynamic_cast<const CGen4CSALUInstruction*>(&i);
    const auto* compare = dynamic_cast<const CGen4CSComparisonInstruction*>(&i);
    if (const auto* sample = dynamic_cast<const CGen4CSSampleInstruction*>(&i))
    {
        return SampleLine(*sample);
    }
    if (const auto* load = dynamic_cast<const CGen6CSLdInstruction*>(&i))
    {
        return BufferLoadLine(*load);
    }
    // Splits are told by the type field and not by a cast, so the static_cast holds only while
    // GEN4_LIR_SPLIT marks CGen4CommonSplitInstruction objects alone.
    if (i.m_Type == GEN4_LIR_SPLIT)
    {
        // The opcode (32 or 33) and the execution size with the operands.
        return "split " + std::to_string(unsigned(static_cast<const CGen4CommonSplitInstruction&>(i).GetOpcode())) +
               " x" + std::to_string(i.m_ExecutionSize) + PlainOperands(i) + FlagsAndQuarter(i);
    }
    if (alu == nullptr && compare == nullptr)
    {
        std::string line = Line(i);
        if (i.m_QuarterControl != 0)
        {
            line += " q=" + std::to_string(i.m_QuarterControl);
        }
        return line;
    }
    std::ostringstream out;
    out << (alu != nullptr ? "cs " : "csc ")
        << unsigned(alu != nullptr ? uint32_t(alu->GetOpcode()) : uint32_t(compare->GetOpcode()));
    std::string dests;
    for (unsigned int d = 0; d < i.DestCount(); ++d)
    {
        dests += dests.empty() ? "" : " ";
        dests += Registers(d < i.m_FlagDestCount ? 'f' : 'r', i.m_pDestSlots, i.m_pDestFirstSlot[d],
                           i.m_pDestSize[d]);
        // A mask equal to kAllChannels is left out. Any other follows its operand in decimal, so a
        // mask of 3 on r8 prints r8.m3.
        if (i.m_pWriteMask[d] != CGen4LIRInstruction::kAllChannels)
        {
            dests += ".m" + std::to_string(i.m_pWriteMask[d]);
        }
    }
    if (!dests.empty())
    {
        out << " " << dests;
    }
    std::string sources;
    for (unsigned int s = 0; s < i.SourceCount(); ++s)
    {
        const bool flag = s < i.m_FlagSourceCount;
        // The modifier getters count register sources only, so the flag sources are subtracted:
        // with one flag, operand 2 is register source 1. For a flag the 0 is never used, because
        // the tests below stop at !flag.
        const unsigned int reg = flag ? 0 : s - i.m_FlagSourceCount;
        const bool negate = !flag && i.GetSourceNegate(reg);
        const bool absolute = !flag && i.GetSourceAbsolute(reg);
        sources += sources.empty() ? "" : " ";
        sources += negate ? "-" : "";
        sources += absolute ? "|" : "";
        sources += Registers(flag ? 'f' : 'r', i.m_pSourceSlots, i.m_pSourceFirstSlot[s], i.m_pSourceSize[s]);
        sources += absolute ? "|" : "";
        // Swizzles are indexed by the full operand number, flags included, unlike the modifiers
        // above.
        if (i.m_pSwizzle[s] != CGen4LIRInstruction::kIdentitySwizzle)
        {
            sources += ".s" + std::to_string(i.m_pSwizzle[s]);
        }
    }
    const bool moveImmediate = alu != nullptr && alu->GetOpcode() == GEN4_CSIL_MOV_I;
    for (unsigned int k = 0; k < i.m_ImmediateCount; ++k)
    {
        // The size test must come first, because it keeps Test from being asked for an index
        // beyond the set's end. An immediate move shows its value at index 0 whether or not that
        // immediate is marked.
        const bool marked = k < i.m_ImmediateSources.GetSize() && i.m_ImmediateSources.Test(k);
        if (marked || (moveImmediate && k == 0))
        {
            sources += sources.empty() ? "" : " ";
            sources += Hex(i.m_pImmediates[k]);
        }
    }
    if (!sources.empty())
    {
        out << " <- " << sources;
    }
    if (compare != nullptr)
    {
        out << " c=" << unsigned(compare->GetComparison()) << (compare->GetInfinityWorkaroundEnable() ? " inf" : "");
    }
    // Saturation is asked per register destination, so the number in sat=D does not count flag
    // destinations.
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        if (i.GetDestinationSaturate(d))
        {
            out << " sat=" << d;
        }
    }
    if ((i.IsPredicateInstruction() || compare != nullptr) && i.GetPredicateInverse())
    {
        out << " inv";
    }
    if (i.m_Flags.Value != 0)
    {
        out << " flags=" << unsigned(i.m_Flags.Value);
    }
    if (i.m_QuarterControl != 0)
    {
        out << " q=" << i.m_QuarterControl;
    }
    return out.str();
}

std::string ChannelSerialListing(const CChannelSerialFixture& fixture, unsigned int first)
{
    std::string text;
    const CGen4LIRInstructionList& list = *fixture.List();
    // With first at or past the instruction count the loop does not run and the text is empty.
    for (unsigned int k = first; k < list.GetInstructionCount(); ++k)
    {
        text += fixture.Rename(ChannelSerialLine(*list.GetInstruction(k)));
        text += "\n";
    }
    return text;
}

CShaderInstruction AssembleInstruction(const std::string& line)
{
    CShaderInstruction instruction;
    std::string error;
    // The expectation is not fatal: after a failed assembly the test goes on with whatever the
    // instruction then holds.
    EXPECT_TRUE(shadertest::AssembleLine(line, instruction, &error)) << line << ": " << error;
    return instruction;
}

void SetWriteMask(CShaderInstruction& instruction, unsigned int destination, unsigned int mask)
{
    // The token is a local copy, so the new mask takes effect only through SetDestinationRegister.
    SShaderDestinationRegisterToken token = instruction.GetDestinationRegister(destination);
    token.SetWriteMask(mask);
    instruction.SetDestinationRegister(destination, token);
}

void ExpectListing(ChannelSerialHandler handler, const SListingCase& t, const SChannelSerialOptions& options)
{
    // A new fixture for each case keeps the instructions of one case out of the listing of the
    // next.
    CChannelSerialFixture f(options);
    const RETVAL result = (f.Channel()->*handler)(AssembleInstruction(t.line), f.List());
    EXPECT_EQ(t.result, result) << t.line;
    EXPECT_EQ(t.listing, ChannelSerialListing(f)) << t.line;
}

} // namespace decomposertest
