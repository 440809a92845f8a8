// The lane model's dot products and pixel discards on hand-made instructions, with values worked out
// from the instruction definitions: the pairs of a dot product with their modifiers, the mask word's
// place per render core, the bit of each lane by quarter, the kill's predicate inverse, and the loud
// failure on an undefined mask.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Lanes hold raw 32-bit words, so floats are compared by bit pattern. The copy through memcpy
// avoids reading a float through an integer pointer, which the language does not allow.
uint32_t Bits(float f)
{
    uint32_t w = 0;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Fills the operand slots of a freshly created instruction, whose counts and slot tables must
// already be set up. Entries beyond the instruction's own counts are ignored, and operands without
// an entry stay as they were.
void SetOperands(CGen4LIRInstruction& i, const std::vector<uint32_t>& flags, const std::vector<uint32_t>& sources,
                 uint32_t dest, uint32_t flagDest = 90)
{
    for (unsigned int k = 0; k < flags.size() && k < i.m_FlagSourceCount; ++k)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[k]] = flags[k];
    }
    for (unsigned int k = 0; k < sources.size() && k < i.m_RegSourceCount; ++k)
    {
        const unsigned int s = i.RegSource(k);
        for (unsigned int r = 0; r < i.m_pSourceSize[s]; ++r)
        {
            // A source of several registers takes consecutive numbers: 20 with size 2 fills its
            // slots with 20 and 21.
            i.m_pSourceSlots[i.m_pSourceFirstSlot[s] + r] = sources[k] + r;
        }
    }
    for (unsigned int k = 0; k < i.m_RegDestCount; ++k)
    {
        i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(k)]] = dest;
    }
    if (i.m_FlagDestCount != 0)
    {
        // When there is a flag destination it is destination 0, which is why register destinations
        // are looked up through RegDest instead of by k.
        i.m_pDestSlots[i.m_pDestFirstSlot[0]] = flagDest;
    }
}

// Holds one instruction list and the render core it is built for. The builders return references
// to instructions already in the list, so modifiers set afterwards still take part in the run.
struct SProgram
{
    explicit SProgram(uint32_t renderCore) : core(renderCore)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
    }
    ~SProgram() { CGen4LIRInstructionList::Delete(list); }
    SProgram(const SProgram&) = delete;
    SProgram& operator=(const SProgram&) = delete;

    // The size counts registers per operand and sets the lanes too: 1 makes an instruction of 8
    // lanes, 2 one of 16.
    CGen4CSComparisonInstruction& Compare(GEN4_CSIL_OPCODE op, unsigned int size, std::vector<uint32_t> flags,
                                          std::vector<uint32_t> sources, uint32_t dest = 0, uint32_t flagDest = 90)
    {
        CGen4CSComparisonInstruction* i = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CGen4CSComparisonInstruction::Create(kerneltest::Platform(core), op, 8 * size, size, i));
        SetOperands(*i, flags, sources, dest, flagDest);
        list->AddInstruction(i);
        return *i;
    }
    CGen4CSALUInstruction& ALU(GEN4_CSIL_OPCODE op, std::vector<uint32_t> sources, uint32_t dest)
    {
        CGen4CSALUInstruction* i = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CGen4CSALUInstruction::Create(kerneltest::Platform(core), op, 8, 1, false, i));
        SetOperands(*i, {}, sources, dest);
        list->AddInstruction(i);
        return *i;
    }
    // The preset is asked for a register and lane and returns true if it supplied the word. Where
    // it returns false the lane has no defined value, which the mask tests depend on.
    SLIRRun Run(std::function<bool(uint32_t, unsigned int, uint32_t&)> preset, unsigned int width = 16) const
    {
        SLIRRunSetup setup;
        setup.lanes = true;
        setup.dispatchWidth = width;
        setup.renderCore = core;
        setup.lanePreset = std::move(preset);
        return RunLIRLanes(*list, setup);
    }

    // Used both for creating instructions and for running them. The two must agree, because the
    // place of the mask word depends on the core.
    uint32_t core;
    CGen4LIRInstructionList* list = nullptr;
};

TEST(LIRLaneCSVectorDiscard, DotProductsSumTheirPairsWithTheirModifiers)
{
    // Registers 10 + k hold lane + k + 1 as floats.
    const auto preset = [](uint32_t reg, unsigned int lane, uint32_t& word) {
        if (reg < 10 || reg > 17)
        {
            return false;
        }
        word = Bits(float(lane + (reg - 10) + 1));
        return true;
    };
    SProgram p(7);
    // Lane 0: (1 x 2) + (3 x 4) + (5 x 6) = 44; the negated first factor of pair 1 gives 20.
    p.ALU(GEN4_CSIL_FDP3, {10, 11, 12, 13, 14, 15}, 30);
    // Source 2 is register 12, the first factor of the second pair. In lane 0 the sum becomes 2 -
    // 12 + 30 = 20.
    p.ALU(GEN4_CSIL_FDP3, {10, 11, 12, 13, 14, 15}, 31).SetSourceNegate(2, true);
    // Lane 0 with w: 44 + 7 x 8 = 100; saturated: 1.
    p.ALU(GEN4_CSIL_FDP4, {10, 11, 12, 13, 14, 15, 16, 17}, 32);
    p.ALU(GEN4_CSIL_FDP4, {10, 11, 12, 13, 14, 15, 16, 17}, 33).SetDestinationSaturate(0, true);
    const SLIRRun run = p.Run(preset, 8);
    ASSERT_TRUE(run.ok) << run.error;
    // The sums are small whole numbers that a float holds exactly, so comparing bits needs no
    // tolerance.
    EXPECT_EQ(Bits(44.0f), run.lanes.at(30)[0].value);
    EXPECT_EQ(Bits(20.0f), run.lanes.at(31)[0].value);
    EXPECT_EQ(Bits(100.0f), run.lanes.at(32)[0].value);
    EXPECT_EQ(Bits(1.0f), run.lanes.at(33)[0].value);
    // Lane 3: (4 x 5) + (6 x 7) + (8 x 9) = 134.
    EXPECT_EQ(Bits(134.0f), run.lanes.at(30)[3].value);
}

TEST(LIRLaneCSVectorDiscard, TheMaskWordSitsInDwordZeroOrSevenAndEachQuarterClearsItsOwnBits)
{
    // Register 20-21: lane l of the pair holds l; 5 is the mask register, 0xABCD0000 above the word.
    for (const uint32_t core : {7u, 8u})
    {
        const unsigned int maskLane = core == 8 ? 7 : 0;
        const auto preset = [maskLane](uint32_t reg, unsigned int lane, uint32_t& word) {
            if (reg == 20 || reg == 21)
            {
                word = lane + (reg == 21 ? 8 : 0);
                return true;
            }
            if (reg == 5 && lane == maskLane)
            {
                // Only the low 16 bits are pixel bits. The pattern above them has to come through
                // both discards unchanged.
                word = 0xABCDFFFFu;
                return true;
            }
            return false;
        };
        SProgram p(core);
        // Unsigned less than 3 clears lanes 0-2 (bits 0-2).
        CGen4CSComparisonInstruction& first = p.Compare(GEN4_CSIL_DISCARD_CMP_UD, 2, {}, {20, 0, 5});
        // The immediate takes the place of register source 1, so the register number given for it
        // in the Compare call does not matter.
        first.ConvertRegSourceToImmediate(1, 3, 0);
        first.SetComparison(SHADER_COMPARISON_LT);
        // Signed greater than 13 in a quarter-1 instruction of eight lanes over register 21 (8 to 15):
        // its lanes 6 and 7 are pixels 14 and 15, bits 14 and 15.
        CGen4CSComparisonInstruction& second = p.Compare(GEN4_CSIL_DISCARD_CMP_D, 1, {}, {21, 21, 5});
        second.ConvertRegSourceToImmediate(1, 13, 0);
        second.SetComparison(SHADER_COMPARISON_GT);
        // Shifts the instruction's lanes to pixels 8 to 15. Left at quarter 0, lanes 6 and 7 would
        // clear bits 6 and 7, and the word would end in FF38 instead of 3FF8.
        second.m_QuarterControl = 1;
        const SLIRRun run = p.Run(preset, 32);
        ASSERT_TRUE(run.ok) << run.error;
        // The discards add up in register 5, their third source: FFFF becomes FFF8 after the first
        // and 3FF8 after the second.
        EXPECT_EQ(0xABCD3FF8u, run.lanes.at(5)[maskLane].value) << core;
    }
}

TEST(LIRLaneCSVectorDiscard, APredicatedKillClearsWhereItsFlagAndItsPredicateHold)
{
    // Flag 40: lanes 0-3; flag 41 (the predicate): lanes 0, 1, 4 and 5; each set by an unsigned
    // compare of a register against 0.
    const auto preset = [](uint32_t reg, unsigned int lane, uint32_t& word) {
        switch (reg)
        {
        case 20: word = lane < 4 ? 1 : 0; return true;
        case 21: word = (lane / 2) % 2 == 0 ? 1 : 0; return true;
        // The word is assigned for every lane but reported only for lane 0, so the rest of the
        // mask register stays undefined.
        case 5: word = 0xFFFF; return lane == 0;
        default: return false;
        }
    };
    for (const bool inverse : {false, true})
    {
        SProgram p(7);
        for (const uint32_t reg : {20u, 21u})
        {
            // The flag number is the register number plus 20, so registers 20 and 21 set flags 40
            // and 41.
            CGen4CSComparisonInstruction& set = p.Compare(GEN4_CSIL_CMP_UD, 1, {}, {reg, reg}, 0, reg + 20);
            set.ConvertRegSourceToImmediate(1, 0, 0);
            set.SetComparison(SHADER_COMPARISON_NE);
        }
        CGen4CSComparisonInstruction& kill = p.Compare(GEN4_CSIL_DISCARD_KILLPIX_PREDICATED, 1, {40, 41}, {5}, 9);
        // The inverse applies to the predicate and not to the kill flag. Normally lanes 0 and 1
        // satisfy both, giving FFFC. Inverted, the predicate holds in lanes 2, 3, 6 and 7, of
        // which the kill flag covers 2 and 3, giving FFF3.
        kill.SetPredicateInverse(inverse);
        const SLIRRun run = p.Run(preset, 8);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(inverse ? 0xFFF3u : 0xFFFCu, run.lanes.at(5)[0].value) << inverse;
        // Register 9 is the kill's destination. The model leaves it undefined, so a program that
        // read it later would not get a plausible value.
        EXPECT_FALSE(run.lanes.at(9)[0].defined) << "the scratch word";
    }
}

TEST(LIRLaneCSVectorDiscard, AnUndefinedMaskWordFailsTheRunNamingTheDiscard)
{
    SProgram p(7);
    CGen4CSComparisonInstruction& d = p.Compare(GEN4_CSIL_DISCARD_CMP_F, 1, {}, {20, 20, 5});
    d.SetComparison(SHADER_COMPARISON_EQ);
    const SLIRRun run = p.Run([](uint32_t reg, unsigned int, uint32_t& word) {
        word = 0;
        // Only the compared register has values. The mask register 5 has none in any lane, so the
        // run must stop with an error instead of inventing a mask.
        return reg == 20;
    });
    EXPECT_FALSE(run.ok);
    EXPECT_NE(std::string::npos, run.error.find("undefined pixel mask")) << run.error;
}

TEST(LIRLaneCSVectorDiscard, UnderFlowControlOnlyThePixelsOnTheActiveMaskAreDiscarded)
{
    // The odd pixels take the if (r13 holds p % 2); a discard there whose comparison holds in every
    // lane clears their bits only.
    static const CLIRText text(7);
    STestFunctionList made(text, Program("func 0:\nf36 = regflag r13:2 simd=16\nif f36\n"
                                         "r20:2 = cs.iadd r5:2, r5:2 simd=16\nendif\nout r3:2 simd=16\n",
                                         {0}));
    ASSERT_NE(nullptr, made.list);
    CGen4CSComparisonInstruction* discard = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4CSComparisonInstruction::Create(kerneltest::Platform(7), GEN4_CSIL_DISCARD_CMP_UD,
                                                                   16, 2, discard));
    SetOperands(*discard, {}, {5, 5, 40}, 0);
    // Every unsigned value is at least 0, so the comparison holds in all sixteen lanes and only
    // the flow control can spare a pixel.
    discard->ConvertRegSourceToImmediate(1, 0, 0);
    discard->SetComparison(SHADER_COMPARISON_GE);
    bool placed = false;
    CGen4LIRControlFlowGraph& graph = made.Graph(0);
    for (unsigned int b = 0; b < graph.GetBlockCount() && !placed; ++b)
    {
        CGen4LIRBasicBlock& block = *graph.GetBlock(b);
        for (auto at = block.Begin(); at != block.End() && !placed; ++at)
        {
            // The integer add serves as a landmark: the first instruction of this class in block
            // order is taken to be the one inside the if, and the discard goes in at that
            // position.
            if (dynamic_cast<const CGen4CSALUInstruction*>(*at) != nullptr)
            {
                placed = block.m_Instructions.Add(at, discard);
            }
        }
    }
    ASSERT_TRUE(placed) << "the if's block";
    SLIRRunSetup setup;
    setup.lanes = true;
    setup.dispatchWidth = 16;
    setup.renderCore = 7;
    setup.lanePreset = [](uint32_t reg, unsigned int lane, uint32_t& word) {
        // The register pairs here start at an odd number, so the even register of a pair holds
        // pixels 8 to 15. Lane 3 of r14 is pixel 11 and gets 1.
        const unsigned int p = lane + (reg % 2 == 0 ? 8 : 0);
        switch (reg)
        {
        case 3:
        case 4: word = 1; return true;
        case 5:
        case 6: word = 100 + p; return true;
        case 13:
        case 14: word = p % 2; return true;
        case 40: word = 0xFFFF; return lane == 0;
        default: return false;
        }
    };
    const SLIRRun run = RunLIRLanes(*made.list, setup);
    // The test keeps its own reference until the run is over. The release stands before the
    // assertion, which would leave the function early on a failed run.
    discard->Release();
    ASSERT_TRUE(run.ok) << run.error;
    // Clearing the odd bits, AAAA, from FFFF leaves 5555. A discard that ignored the active mask
    // would leave 0.
    EXPECT_EQ(0x5555u, run.lanes.at(40)[0].value);
}

} // namespace
