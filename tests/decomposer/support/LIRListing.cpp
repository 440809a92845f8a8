// The golden-listing form: reads each family's fields through its own class.
#include "tests/decomposer/support/LIRListing.h"

#include "tests/lir/support/TestLIRInstruction.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSDataContainerInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSSvbWriteInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// Renders LIR instructions as one-line text for tests to compare. Line picks a family tag and
// opcode from the instruction's type, then adds destinations, sources, immediates, family-specific
// fields and raw flags, in that order. Mask, Swizzle and Slots format the operand parts, and an
// optional namer replaces register numbers with names. Listing joins the lines of a list from a
// chosen index. The wording is a contract: the geometry fixture searches this text for its URB
// writes and header moves, so a changed word or space can break tests.
std::string Mask(uint32_t mask)
{
    std::string text;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (mask & (1u << c))
        {
            text += "xyzw"[c];
        }
    }
    // Mask 0xA has bits 1 and 3 set and gives "yw". A mask with none of the low four bits set
    // prints as "-", so the dot before it is still followed by something.
    return text.empty() ? "-" : text;
}

// Each component takes two bits, with x in the lowest pair: 0xE4 reads 0, 1, 2, 3 and gives
// "xyzw", while 0 gives "xxxx". The result has four letters for any input.
std::string Swizzle(uint32_t swizzle)
{
    std::string text;
    for (unsigned int c = 0; c < 4; ++c)
    {
        text += "xyzw"[(swizzle >> (2 * c)) & 3];
    }
    return text;
}

// An operand is a run of size entries in an array shared by the instruction's operands. With slots
// 5, 6, 20, 21, first 2 and size 2, the text is "20,21", or the two names when a namer is set. An
// empty namer falls back to decimal numbers.
std::string Slots(const uint32_t* slots, unsigned int first, unsigned int size, const CRegisterNamer& name)
{
    std::string text;
    for (unsigned int k = 0; k < size; ++k)
    {
        if (k != 0)
        {
            text += ',';
        }
        text += name ? name(slots[first + k]) : std::to_string(slots[first + k]);
    }
    return text;
}

} // namespace

std::string Line(const CGen4LIRInstruction& i)
{
    return Line(i, CRegisterNamer());
}

// The static casts below rely on m_Type naming the instruction's real class, so a new family needs
// its own case before its fields can be read. A geometry move might read "gs 10 rU0,U1.z <- r7
// #0x24": family, opcode, destination with mask, source, immediate.
std::string Line(const CGen4LIRInstruction& i, const CRegisterNamer& name)
{
    std::ostringstream out;
    bool hexImmediate = false;
    // The test-only Out instruction is recognised by its class before the switch, so its m_Type is
    // not consulted. Other test instructions go through the switch like real ones.
    const auto* test = dynamic_cast<const lirtest::CTestLIRInstruction*>(&i);
    if (test != nullptr && test->Op() == lirtest::ETestOp::Out)
    {
        out << "out";
    }
    else switch (i.m_Type)
    {
    case GEN4_LIR_DATA_MOVEMENT:
        out << "dm " << static_cast<const CGen4CommonDataMovementInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_CP_ALU:
        out << "cp " << static_cast<const CGen4CPALUInstruction&>(i).GetOpcode();
        // The ALU families cp, gs and cs print their immediate in hex; the others that reach the
        // shared print below use decimal.
        hexImmediate = true;
        break;
    case GEN4_LIR_INIT:
        out << "init";
        break;
    case GEN4_LIR_CP_COMPARISON:
        out << "cmp " << static_cast<const CGen4CPComparisonInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_JOIN:
        out << "join " << static_cast<const CGen4CommonJoinInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_SPLIT:
        out << "split";
        break;
    case GEN4_LIR_FLOW_CONTROL:
        out << "fc " << static_cast<const CGen4CommonFlowControlInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_FUNCTION:
        out << "fn " << static_cast<const CGen4CommonFunctionInstruction&>(i).GetOpcode() << " L"
            << static_cast<const CGen4CommonFunctionInstruction&>(i).GetLabel();
        break;
    case GEN4_LIR_LABEL:
        // A label line ends here, so no operands or flags are added to it.
        return "label " + std::to_string(static_cast<const CGen4LabelInstruction&>(i).GetLabelId());
    case GEN4_LIR_CP_SAMPLE:
        out << "smp " << static_cast<const CGen4CPSampleInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_VS_ALU:
        out << "vs " << static_cast<const CGen4VSALUInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_VS_WRITE_URB:
        out << "urb " << static_cast<const CGen4VSWriteURBInstruction&>(i).GetOpcode();
        break;
    // The tags fc6 and fn6 keep these families apart from fc and fn, whose opcodes are numbered by
    // different classes.
    case GEN6_LIR_FLOW_CONTROL:
        out << "fc6 " << static_cast<const CGen6CommonFlowControlInstruction&>(i).GetOpcode();
        break;
    case GEN6_LIR_FUNCTION:
        out << "fn6 " << static_cast<const CGen6CommonFunctionInstruction&>(i).GetOpcode() << " L"
            << static_cast<const CGen6CommonFunctionInstruction&>(i).GetLabel();
        break;
    case GEN4_LIR_GS_ALU:
        out << "gs " << static_cast<const CGen4GSALUInstruction&>(i).GetOpcode();
        hexImmediate = true;
        break;
    case GEN4_LIR_GS_URB:
        out << "urb " << static_cast<const CGen4GSURBInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_GS_SVB_WRITE:
        out << "svb " << static_cast<const CGen4GSSvbWriteInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_GS_DATA_CONTAINER:
        out << "gsd " << static_cast<const CGen4GSDataContainerInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_CS_ALU:
        out << "cs " << static_cast<const CGen4CSALUInstruction&>(i).GetOpcode();
        hexImmediate = true;
        break;
    default:
        // An unlisted family fails the test instead of passing with a vague line; the "?" only
        // fills the place in the listing.
        ADD_FAILURE() << "no listing form for family " << i.m_Type;
        return "?";
    }
    std::string dests;
    for (unsigned int d = 0; d < i.DestCount(); ++d)
    {
        // Flag operands come first in the shared operand arrays, so the index alone tells an f
        // operand from an r operand. The sources follow the same rule.
        const bool flag = d < i.m_FlagDestCount;
        if (!dests.empty())
        {
            dests += ' ';
        }
        dests += flag ? 'f' : 'r';
        dests += Slots(i.m_pDestSlots, i.m_pDestFirstSlot[d], i.m_pDestSize[d], name);
        // A full write mask is left out, so a destination without a suffix writes all channels.
        if (i.m_pWriteMask[d] != CGen4LIRInstruction::kAllChannels)
        {
            dests += '.';
            dests += Mask(i.m_pWriteMask[d]);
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
        // Negate and absolute are indexed over the register sources alone. With one flag source,
        // operand 1 is register source 0. Flag sources have no such modifiers, so the 0 used for
        // them is never looked up.
        const unsigned int regSource = flag ? 0 : s - i.m_FlagSourceCount;
        const bool negate = !flag && i.GetSourceNegate(regSource);
        const bool absolute = !flag && i.GetSourceAbsolute(regSource);
        std::ostringstream text;
        // The absolute bars enclose the swizzle and the minus stands outside them, as in
        // "-|r5.xxxx|". An identity swizzle is omitted.
        text << (negate ? "-" : "") << (absolute ? "|" : "") << (flag ? "f" : "r")
             << Slots(i.m_pSourceSlots, i.m_pSourceFirstSlot[s], i.m_pSourceSize[s], name);
        if (i.m_pSwizzle[s] != CGen4LIRInstruction::kIdentitySwizzle)
        {
            text << '.' << Swizzle(i.m_pSwizzle[s]);
        }
        text << (absolute ? "|" : "");
        if (i.m_Type == GEN4_LIR_DATA_MOVEMENT &&
            static_cast<const CGen4CommonDataMovementInstruction&>(i).GetOpcode() == GEN4_COMMONIL_REPLICATEVECTOR)
        {
            text << '^' << i.m_pReplicatedComponent[s];
        }
        if (!sources.empty())
        {
            sources += ' ';
        }
        sources += text.str();
    }
    // The immediate sources of a comparison (made from register sources) after its register ones.
    for (unsigned int k = 0; i.m_Type == GEN4_LIR_CP_COMPARISON && k < i.m_ImmediateSources.GetSize() &&
                             k < i.m_ImmediateCount;
         ++k)
    {
        if (i.m_ImmediateSources.Test(k))
        {
            char immediate[16];
            std::snprintf(immediate, sizeof immediate, "#0x%X", i.m_pImmediates[k]);
            sources += sources.empty() ? "" : " ";
            sources += immediate;
        }
    }
    if (!sources.empty())
    {
        out << " <- " << sources;
    }
    // Immediate 0 where the form reads it (scratch slots, constant offsets, jump targets, immediate
    // moves), and wherever it is not 0.
    bool showImmediate = i.m_ImmediateCount != 0 && i.m_pImmediates[0] != 0;
    if (i.m_ImmediateCount != 0)
    {
        switch (i.m_Type)
        {
        case GEN4_LIR_DATA_MOVEMENT:
            // The opcode ranges here and below depend on the order of the enums. An opcode
            // inserted before the named limit would change whether a zero immediate is printed.
            showImmediate = showImmediate || static_cast<const CGen4CommonDataMovementInstruction&>(i).GetOpcode() <=
                                                 GEN4_COMMONIL_WRITEBLOCKSCRATCHREG;
            break;
        case GEN4_LIR_CP_ALU:
            showImmediate = showImmediate || static_cast<const CGen4CPALUInstruction&>(i).GetOpcode() <= GEN4_CPIL_VFMOV_I;
            break;
        case GEN4_LIR_FLOW_CONTROL:
        case GEN4_LIR_GS_DATA_CONTAINER:
            showImmediate = true;
            break;
        case GEN4_LIR_GS_ALU:
            showImmediate = showImmediate || static_cast<const CGen4GSALUInstruction&>(i).GetOpcode() >=
                                                 GEN4_GSIL_MOV_IMMEDIATE;
            break;
        default:
            break;
        }
    }
    // Every immediate of the instruction-pointer families: values and label ids.
    if (i.m_Type == GEN6_LIR_FLOW_CONTROL || i.m_Type == GEN6_LIR_FUNCTION)
    {
        // Switches off the shared print below, which would otherwise repeat the first immediate.
        // Immediates 3 and 8 come out here as " #3,8", zeros included.
        showImmediate = false;
        if (i.m_Type == GEN6_LIR_FLOW_CONTROL)
        {
            const auto comparison = static_cast<const CGen6CommonFlowControlInstruction&>(i).GetComparison();
            if (comparison != SHADER_COMPARISON_NONE)
            {
                out << " c=" << unsigned(comparison);
            }
        }
        for (unsigned int k = 0; k < i.m_ImmediateCount; ++k)
        {
            out << (k == 0 ? " #" : ",") << i.m_pImmediates[k];
        }
    }
    // Shows the first immediate only: 255 prints as "#0xFF" in the hex families and as "#255"
    // elsewhere. The gen 4 function family is excluded because its CALL prints the value itself
    // just below, even when it is 0.
    if (showImmediate && i.m_Type != GEN4_LIR_FUNCTION)
    {
        char text[16];
        std::snprintf(text, sizeof text, hexImmediate ? "0x%X" : "%u", i.m_pImmediates[0]);
        out << " #" << text;
    }
    if (i.m_Type == GEN4_LIR_FUNCTION && i.m_ImmediateCount != 0 &&
        static_cast<const CGen4CommonFunctionInstruction&>(i).GetOpcode() == GEN4_COMMONIL_CALL)
    {
        out << " #" << i.m_pImmediates[0];
    }
    if (i.m_Type == GEN4_LIR_DATA_MOVEMENT)
    {
        const auto& dm = static_cast<const CGen4CommonDataMovementInstruction&>(i);
        // The constant buffer index is printed even when it is 0, unlike the scratch write counts
        // after it, which appear only when they are not 0.
        if (dm.GetOpcode() <= GEN4_COMMONIL_LOADBLOCKCONSTANT)
        {
            out << " cb=" << dm.GetConstantBufferIndex();
        }
        if (dm.GetNumTemporaryScratchSpaceWrites() != 0)
        {
            out << " tw=" << dm.GetNumTemporaryScratchSpaceWrites();
        }
        if (dm.GetNumOutputScratchSpaceWrites() != 0)
        {
            out << " ow=" << dm.GetNumOutputScratchSpaceWrites();
        }
        if (dm.GetNumSpillFillScratchSpaceReadWrites() != 0)
        {
            out << " sf=" << dm.GetNumSpillFillScratchSpaceReadWrites();
        }
        if (dm.IsRegSpillFillInstruction())
        {
            out << " mrf=" << dm.m_FirstMRF;
        }
    }
    // d counts register destinations without the flag ones, so " sat=0" after one flag destination
    // refers to the second destination in the line.
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        if (i.GetDestinationSaturate(d))
        {
            out << " sat=" << d;
        }
    }
    if (i.m_Type == GEN4_LIR_CP_COMPARISON)
    {
        const auto& cmp = static_cast<const CGen4CPComparisonInstruction&>(i);
        out << " c=" << unsigned(cmp.GetComparison()) << (cmp.GetInfinityWorkaroundEnable() ? " inf" : "");
    }
    // The inverse setting is shown only where a predicate is in use: on predicate instructions, or
    // on cp ALU and flow control instructions that have a flag source. Elsewhere a set bit leaves
    // no trace in the line.
    if ((i.IsPredicateInstruction() ||
         (i.m_FlagSourceCount != 0 && (i.m_Type == GEN4_LIR_CP_ALU || i.m_Type == GEN4_LIR_FLOW_CONTROL ||
                                     i.m_Type == GEN6_LIR_FLOW_CONTROL))) &&
        i.GetPredicateInverse())
    {
        out << " inv";
    }
    if (i.m_Type == GEN4_LIR_CP_SAMPLE)
    {
        // The message fields: resource, sampler, texel offsets and the address and reference modifiers.
        const auto& sample = static_cast<const CGen4CPSampleInstruction&>(i);
        out << " res=" << sample.GetResourceIndex() << " smp=" << sample.GetSamplerIndex();
        // One nonzero texel offset is enough to print all three, so offsets 0, 1, 0 give "
        // off=0,1,0".
        if (sample.GetOffsetU() != 0 || sample.GetOffsetV() != 0 || sample.GetOffsetR() != 0)
        {
            out << " off=" << sample.GetOffsetU() << ',' << sample.GetOffsetV() << ',' << sample.GetOffsetR();
        }
        out << (sample.GetAddressNegate() ? " aneg" : "") << (sample.GetAddressAbsolute() ? " aabs" : "")
            << (sample.GetReferenceNegate() ? " rneg" : "") << (sample.GetReferenceAbsolute() ? " rabs" : "");
    }
    if (i.m_Type == GEN4_LIR_VS_WRITE_URB)
    {
        const auto& write = static_cast<const CGen4VSWriteURBInstruction&>(i);
        out << " off=" << write.GetURBOffset() << (write.GetLastWrite() ? " last" : "");
    }
    if (i.m_Type == GEN4_LIR_GS_ALU)
    {
        // The data-port fields: buffer index, addressing by thread id, dword count.
        const auto& gs = static_cast<const CGen4GSALUInstruction&>(i);
        // Later opcodes of this family print none of these fields. The test relies on the enum
        // order, like the immediate ranges above.
        if (gs.GetOpcode() <= GEN4_GSIL_WRITE_PRIMITIVE_ID)
        {
            out << " svbi=" << gs.GetStreamVertexBufferIndex() << (gs.GetDataPortIndexedByThreadid() ? " tid" : "")
                << " dw=" << gs.GetDataPortDwordCount();
        }
    }
    if (i.m_Type == GEN4_LIR_GS_URB)
    {
        const auto& urb = static_cast<const CGen4GSURBInstruction&>(i);
        // WriteFlags searches for these words with their leading space, so their spelling must
        // match there.
        out << " off=" << urb.GetURBOffset() << (urb.GetComplete() ? " complete" : "") << (urb.GetUsed() ? " used" : "")
            << (urb.GetAllocate() ? " allocate" : "") << (urb.IsEndOfThreadInstruction() ? " eot" : "");
    }
    if (i.m_Type == GEN4_LIR_GS_SVB_WRITE)
    {
        const auto& svb = static_cast<const CGen4GSSvbWriteInstruction&>(i);
        // Flags 0, 1 and 2 are printed in that order with nothing between them.
        out << " ctl=" << svb.GetControlFlag(0) << svb.GetControlFlag(1) << svb.GetControlFlag(2);
    }
    // The raw flag word is printed in decimal and only when set, so lines without flags stay
    // short.
    if (i.m_Flags.Value != 0)
    {
        out << " flags=" << unsigned(i.m_Flags.Value);
    }
    return out.str();
}

std::string Listing(const CGen4LIRInstructionList& list, unsigned int first)
{
    return Listing(list, first, CRegisterNamer());
}

// Each instruction ends in a line break, the last one included. A first index at or past the count
// gives an empty string. Passing the count taken before a step limits the text to what that step
// appended.
std::string Listing(const CGen4LIRInstructionList& list, unsigned int first, const CRegisterNamer& name)
{
    std::string text;
    for (unsigned int k = first; k < list.GetInstructionCount(); ++k)
    {
        text += Line(*list.GetInstruction(k), name) + "\n";
    }
    return text;
}

} // namespace decomposertest
