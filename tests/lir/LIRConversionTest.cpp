// Conversion of the value-shaping instructions into EU code, read back through the kernel listing on
// render cores 3 and 8: split and join moves only for parts out of place, the flag join's three
// instructions, and labels and inits that emit nothing.
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using kerneltest::Platform;
using lirtest::Drop;

namespace
{

// The compression field of an instruction as read back: on core 8 it is the quarter control.
uint32_t Control(const kerneltest::SListedInstruction& instruction)
{
    return instruction.Get(G4HDL::EUField::CompressionControl);
}

// The parameter is the render core number. The suite at the end of the file gives 3 and 8, so each
// test body runs once per core and has to branch on Core() where the two encodings differ.
class LIRConversionTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Core() const { return GetParam(); }
};

TEST_P(LIRConversionTest, SplitMovesOnlyThePartOutOfPlace)
{
    struct Case
    {
        // Register given to destination slot 1. The source of that slot is g11, so 12 asks for a
        // move and 11 means the value already lies in place.
        uint32_t second;
        size_t moves;
    };
    for (const Case& c : {Case{12, 1}, Case{11, 0}})
    {
        // Each case gets a holder of its own, because conversions append to the holder's code and
        // the listing must show this split alone.
        lirtest::CContextHolder holder(Core());
        CGen4CommonSplitInstruction* split = nullptr;
        ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(Core()), GEN4_COMMONIL_SPLITREG, 16, 2, 1, split));
        split->m_pSourceSlots[0] = 10;
        split->m_pSourceSlots[1] = 11;
        split->m_pDestSlots[0] = 10;
        split->m_pDestSlots[1] = c.second;
        EXPECT_EQ(1u, split->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_TRUE(listing.error.empty()) << listing.error;
        // A fatal check: the next block indexes listing[0], which exists only when the one
        // expected move was emitted.
        ASSERT_EQ(c.moves, listing.size()) << "into g10 and g" << c.second;
        if (c.moves == 1)
        {
            // The upper register of the pair holds pixels 8 to 15: it moves under their channel
            // enables, as the join's second part does.
            EXPECT_EQ(0u, listing[0].Line().find("mov (8) r12.0<1>:ud r11.0<8;8,1>:ud {")) << listing[0].Line();
            // Code 1 is the second half on core 3 and quarter 2 on core 8, so one expectation
            // serves both cores.
            EXPECT_EQ(1u, Control(listing[0]));
        }
        Drop(split);
    }
}

TEST_P(LIRConversionTest, AnEightPixelSplitMovesUnderTheHalfItBelongsTo)
{
    struct Case
    {
        unsigned int quarter;
        bool secondHalf;
        uint32_t control; // of every move
    };
    // The expected control is the low bit of the quarter: 1 and 3 give 1, 0 and 2 give 0. Case {1,
    // false, 1} shows that quarter 1 alone is enough, without the second-half flag.
    for (const Case& c : {Case{0, false, 0}, Case{1, true, 1}, Case{1, false, 1}, Case{2, false, 0}, Case{3, true, 1}})
    {
        lirtest::CContextHolder holder(Core());
        CGen4CommonSplitInstruction* split = nullptr;
        ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(Core()), GEN4_COMMONIL_SPLITREG, 8, 2, 1, split));
        split->m_pSourceSlots[0] = 10;
        split->m_pSourceSlots[1] = 11;
        split->m_pDestSlots[0] = 20;
        split->m_pDestSlots[1] = 21;
        split->m_QuarterControl = c.quarter;
        // The whole flag word is assigned, so no other flag from creation can influence the
        // control under test.
        split->m_Flags.Value = c.secondHalf ? SGen4LIRInstructionFlags::kSecondHalf : 0;
        EXPECT_EQ(1u, split->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_TRUE(listing.error.empty()) << listing.error;
        ASSERT_EQ(2u, listing.size()) << "quarter " << c.quarter;
        for (unsigned int k = 0; k < 2; ++k)
        {
            // Both registers of an 8-wide split belong to the same eight channels, so both moves
            // carry the same control. The 16-wide split differs: its second register holds
            // channels 8 to 15.
            EXPECT_EQ(c.control, Control(listing[k])) << "quarter " << c.quarter << ", move " << k;
        }
        Drop(split);
    }
}

TEST_P(LIRConversionTest, JoinMovesTheSecondHalfWithSecondHalfControl)
{
    lirtest::CContextHolder holder(Core());
    CGen4CommonJoinInstruction* join = nullptr;
    ASSERT_EQ(1u, CGen4CommonJoinInstruction::Create(Platform(Core()), GEN4_COMMONIL_JOINREG, 16, 1, 2, join));
    // Slot 0 reads and writes g20 and needs no move. Slot 1 goes from g31 to g21, so exactly one
    // move remains, and it is the one for the upper half.
    join->m_pSourceSlots[0] = 20;
    join->m_pSourceSlots[1] = 31;
    join->m_pDestSlots[0] = 20;
    join->m_pDestSlots[1] = 21;
    EXPECT_EQ(1u, join->Convert(holder.Context()));
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    ASSERT_EQ(1u, listing.size());
    const std::string line = listing[0].Line();
    EXPECT_EQ(0u, line.find("mov (8) r21.0<1>:ud r31.0<8;8,1>:ud {")) << line;
    // The listing prints the same field under two names, "Q2" on core 8 and "SecHalf" on core 3,
    // so the text is chosen by core while the raw code below is not.
    EXPECT_NE(std::string::npos, line.find(Core() == 8 ? "Q2" : "SecHalf")) << line;
    // Second half on cores 3 to 7; on core 8 the encoder makes it quarter 2 (code 1).
    EXPECT_EQ(1u, Control(listing[0]));
    Drop(join);
}

TEST_P(LIRConversionTest, FlagJoinAtSimd8Answers2AndEmitsNothing)
{
    lirtest::CContextHolder holder(Core());
    CGen4CommonJoinInstruction* join = nullptr;
    ASSERT_EQ(1u, CGen4CommonJoinInstruction::Create(Platform(Core()), GEN4_COMMONIL_JOINFLAG, 8, 1, 2, join));
    // Convert answers 1 when it has done its work and 2 when it refuses. An 8-wide flag join is
    // refused before any instruction reaches the stream.
    EXPECT_EQ(2u, join->Convert(holder.Context()));
    EXPECT_EQ(0u, holder.Listing().size());
    Drop(join);
}

TEST_P(LIRConversionTest, FlagJoinRebuildsTheDifferingFlagThroughTheScratchRegister)
{
    lirtest::CContextHolder holder(Core());
    CGen4CommonJoinInstruction* join = nullptr;
    ASSERT_EQ(1u, CGen4CommonJoinInstruction::Create(Platform(Core()), GEN4_COMMONIL_JOINFLAG, 16, 1, 2, join));
    // Flag sources f0.0 and f0.0; the destination f0.0, f0.1: only slot 1 differs.
    join->m_pSourceSlots[0] = 0;
    join->m_pSourceSlots[1] = 0;
    // m_pDestFirstSlot gives the index at which each destination operand starts in the shared slot
    // array. Operand 0 is the flag pair, with slots for f0.0 and f0.1, and operand 1 is the
    // scratch register, g40.
    join->m_pDestSlots[join->m_pDestFirstSlot[0]] = 0;
    join->m_pDestSlots[join->m_pDestFirstSlot[0] + 1] = 1;
    join->m_pDestSlots[join->m_pDestFirstSlot[1]] = 40;
    EXPECT_EQ(1u, join->Convert(holder.Context()));
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    ASSERT_EQ(3u, listing.size()) << listing.Text();
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_MOV), listing[0].Opcode());
    // The first move carries no predicate and clears g40 in the enabled channels. It has to come
    // before the predicated move, which writes 1 where the source flag is set and leaves the zeros
    // elsewhere.
    EXPECT_EQ(0u, listing[0].Get(G4HDL::EUField::PredicateControl));
    EXPECT_EQ(0u, listing[0].native.DW[3]);
    EXPECT_EQ(40u, listing[0].Get(G4HDL::EUField::DstRegNum));
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_MOV), listing[1].Opcode());
    EXPECT_EQ(1u, listing[1].Get(G4HDL::EUField::PredicateControl));
    EXPECT_EQ(0u, listing[1].Get(G4HDL::EUField::FlagSubRegNum)) << "predicated on source 1's flag";
    EXPECT_EQ(1u, listing[1].native.DW[3]);
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_CMP), listing[2].Opcode());
    // Comparing g40 with "not zero" turns the 0 and 1 values back into flag bits, this time in
    // f0.1.
    EXPECT_EQ(uint32_t(G4HDL::EU_CONDITIONAL_MODIFIER_NZ), listing[2].Get(G4HDL::EUField::ConditionalModifier));
    EXPECT_EQ(1u, listing[2].Get(G4HDL::EUField::FlagSubRegNum)) << "the destination's flag slot 1";
    // The compare writes its register result to the null register, which belongs to the
    // architecture file; the flag is the result that counts.
    EXPECT_EQ(uint32_t(G4HDL::EU_REGISTER_FILE_ARF), listing[2].Get(G4HDL::EUField::DstRegFile));
    for (size_t k = 0; k < 3; ++k)
    {
        // The field holds the base-2 logarithm of the width, so 4 stands for 16 channels.
        EXPECT_EQ(4u, listing[k].Get(G4HDL::EUField::ExecSize)) << k;
        // Compression 1 given for SIMD16: kept on cores 3 to 7; core 8's encoder answers quarter 1.
        EXPECT_EQ(Core() == 8 ? 0u : 1u, Control(listing[k])) << k;
    }
    Drop(join);
}

TEST_P(LIRConversionTest, InitAndLabelsEmitNothingAndLabelsInARowShareAPosition)
{
    lirtest::CContextHolder holder(Core());
    CGen4InitInstruction* init = nullptr;
    ASSERT_EQ(1u, CGen4InitInstruction::Create(Platform(Core()), GEN4_INITIL_REG, 1, init));
    CGen4LabelInstruction* first = nullptr;
    CGen4LabelInstruction* second = nullptr;
    ASSERT_EQ(1u, CGen4LabelInstruction::Create(Platform(Core()), first));
    ASSERT_EQ(1u, CGen4LabelInstruction::Create(Platform(Core()), second));
    first->SetLabelId(4);
    second->SetLabelId(5);
    EXPECT_EQ(1u, first->m_ImmediateCount);
    EXPECT_EQ(0u, first->SourceCount() + first->DestCount());

    lirtest::CTestLIRInstruction* filler = nullptr;
    ASSERT_EQ(1u, lirtest::CTestLIRInstruction::Create({}, filler));
    const G4HDL::SEUInstruction nop = G4HDL::g_cInitEUInstruction_Align1;
    // One 16-byte instruction goes in first. Label positions are byte offsets into the code, so
    // both labels must read 16; at the very start they would read 0, which could not be told from
    // the initial values below.
    ASSERT_EQ(1u, holder.Context().AddInstruction(&nop, G4HDL::EU_INSTRUCTION_SIZE));
    EXPECT_EQ(1u, init->Convert(holder.Context()));
    EXPECT_EQ(1u, first->Convert(holder.Context()));
    // An init between the two labels must not part them, since it adds no code.
    EXPECT_EQ(1u, init->Convert(holder.Context()));
    EXPECT_EQ(1u, second->Convert(holder.Context()));
    EXPECT_EQ(1u, holder.Listing().size()) << "neither init nor label adds an instruction";
    uint32_t at4 = 0, at5 = 0;
    EXPECT_TRUE(holder.Context().GetLabelPosition(4, at4));
    EXPECT_TRUE(holder.Context().GetLabelPosition(5, at5));
    EXPECT_EQ(16u, at4);
    EXPECT_EQ(at4, at5);

    lirtest::CContextHolder withoutLabels(Core());
    withoutLabels.Context().DropLabels();
    // Without a label store in the context there is nowhere to record the position, and the label
    // answers 2 instead of 1.
    EXPECT_EQ(2u, first->Convert(withoutLabels.Context()));
    Drop(filler);
    Drop(init);
    Drop(first);
    Drop(second);
}

// (NoCMask alone makes the kernel library treat the move as a loop's continue target; that needs a
// loop around it and belongs to the flow-control tests.)
TEST_P(LIRConversionTest, MaskControlComesFromTheFlagsNoMaskFirst)
{
    struct Case
    {
        uint8_t flags;
        const char* mark; // in the printed line; null: neither
    };
    // With both flags set the move must print NoMask alone, so NoMask takes precedence over
    // NoCMask.
    for (const Case& c : {Case{0, nullptr}, Case{SGen4LIRInstructionFlags::kNoMask, "NoMask"},
                          Case{SGen4LIRInstructionFlags::kNoMask | SGen4LIRInstructionFlags::kNoCMask, "NoMask"}})
    {
        lirtest::CContextHolder holder(Core());
        CGen4CommonSplitInstruction* split = nullptr;
        ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(Core()), GEN4_COMMONIL_SPLITREG, 16, 2, 1, split));
        split->m_Flags.Value = c.flags;
        split->m_pSourceSlots[1] = 11;
        split->m_pDestSlots[1] = 12;
        EXPECT_EQ(1u, split->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        EXPECT_EQ(1u, listing.size()) << listing.Text();
        const std::string line = listing.size() != 0 ? listing[0].Line() : std::string();
        if (c.mark == nullptr)
        {
            EXPECT_EQ(std::string::npos, line.find("Mask")) << line;
        }
        else
        {
            // The added space makes the mark match as a complete word in the option list.
            EXPECT_NE(std::string::npos, line.find(std::string(c.mark) + " ")) << line;
            EXPECT_EQ(std::string(c.mark) == "NoMask", line.find("NoCMask") == std::string::npos) << line;
        }
        Drop(split);
    }
}

TEST_P(LIRConversionTest, ContextWithoutCodeStreamAnswers2)
{
    // The second argument leaves the context without a code stream. The slots below need a real
    // move, g11 to g12, so the conversion cannot succeed by having nothing to write.
    lirtest::CContextHolder holder(Core(), false);
    CGen4CommonSplitInstruction* split = nullptr;
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(Core()), GEN4_COMMONIL_SPLITREG, 16, 2, 1, split));
    split->m_pDestSlots[1] = 12;
    split->m_pSourceSlots[1] = 11;
    EXPECT_EQ(2u, split->Convert(holder.Context()));
    Drop(split);
}

// The name generator yields Core3 and Core8 as suffixes, so a failing test names its core instead
// of a parameter index.
INSTANTIATE_TEST_SUITE_P(Cores, LIRConversionTest, ::testing::Values(3u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Core" + std::to_string(info.param);
                         });

} // namespace
