// What the pass driver builds on and that stands alone: the kernel compiler controls (stored bytes, bits,
// indirect constant-buffer mode, colour reserve, the four defaults), the GRF budgets of the
// allocation rounds, the spill-set progress check, the step recorder and the walks over the functions.
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/lir/Gen4KernelFunctionWalk.h"
#include "GHAL3D/lir/Gen4PassDriverSteps.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;

// "A0 A1 .. B7 C0 .. C5 mode N reserve R": the set switches by name; byte 1 bits 3-5 as the mode.
std::string Describe(const SKernelCompilerControls& controls)
{
    // Walks the switch bits in byte order, so two control words with the same bits give the same
    // text. For example {0xBF, 0xD3, 0x1A} gives "A0 .. A5 A7 B0 B1 B6 B7 C1 C3 C4 mode 2".
    std::string text;
    const char letters[] = {'A', 'B', 'C'};
    for (unsigned int byte = 0; byte < 3; ++byte)
    {
        // Byte 2 is listed only up to bit 5, so bits 6 and 7 of that byte would not show in the
        // text.
        for (unsigned int bit = 0; bit < (byte == 2 ? 6u : 8u); ++bit)
        {
            // Bits 3-5 of byte 1 form one number, printed once at the end. Listing them as
            // switches too would report the same bits twice.
            const bool modeBit = byte == 1 && bit >= 3 && bit <= 5;
            if (!modeBit && IsKernelCompilerControlSet(controls, byte, bit))
            {
                text += std::string(1, letters[byte]) + std::to_string(bit) + " ";
            }
        }
    }
    return text + "mode " + std::to_string(GetIndirectCBOptimizationMode(controls)) + " reserve " +
           std::to_string(GetColourReserve(controls));
}

// The stored form is seven bytes: the three flag bytes in order, then the four bytes of the colour
// reserve with the lowest first.
std::vector<uint8_t> Stored(const SKernelCompilerControls& controls)
{
    std::vector<uint8_t> bytes(7);
    KernelCompilerControlsToBytes(controls, bytes.data());
    return bytes;
}

// Checks each default in both directions: the constant must store to the listed bytes, and those
// bytes must decode to the listed switches. In byte 1, 0xD3 has bit 4 set among the mode bits,
// which is mode 2, and 0xEB has bits 3 and 5, which is mode 5.
TEST(KernelCompilerControls, TheDefaultsDecodeToTheirSwitches)
{
    // The switches shared by all four defaults. A6 is missing because 0xBF has bit 6 clear, and
    // the rows of the table add only the C switches and the mode.
    const char* const common = "A0 A1 A2 A3 A4 A5 A7 B0 B1 B6 B7 ";
    struct SCase
    {
        const char* name;
        const SKernelCompilerControls& controls;
        std::vector<uint8_t> bytes;
        std::string switches;
    };
    const SCase cases[] = {
        {"generation 4", g_cGen4InitKernelCompilerControls, {0xBF, 0xC3, 0x1C, 0, 0, 0, 0}, "C2 C3 C4 mode 0"},
        {"generation 4 pixel", g_cGen4InitPSKernelCompilerControls, {0xBF, 0xD3, 0x1A, 0, 0, 0, 0}, "C1 C3 C4 mode 2"},
        {"generation 6", g_cGen6InitKernelCompilerControls, {0xBF, 0xC3, 0x3C, 0, 0, 0, 0}, "C2 C3 C4 C5 mode 0"},
        {"generation 6 pixel", g_cGen6InitPSKernelCompilerControls, {0xBF, 0xEB, 0x3A, 0, 0, 0, 0},
         "C1 C3 C4 C5 mode 5"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.bytes, Stored(c.controls)) << c.name;
        // Decodes the expected bytes rather than the constant, so an error in writing the bytes
        // cannot hide one in reading them.
        EXPECT_EQ(common + c.switches + " reserve 0", Describe(KernelCompilerControlsFromBytes(c.bytes.data())))
            << c.name;
    }
    EXPECT_EQ("mode 0 reserve 0", Describe(SKernelCompilerControls{}));
}

TEST(KernelCompilerControls, TheReserveIsLittleEndianAtAnyAlignment)
{
    // The 0xEE bytes on both sides must not reach the result. Read from offset 1, 0x38 sets all
    // three mode bits (7), 0x24 sets C2 and C5, and 78 56 34 12 is the reserve 0x12345678, or
    // 305419896 in decimal.
    const uint8_t buffer[] = {0xEE, 0x01, 0x38, 0x24, 0x78, 0x56, 0x34, 0x12, 0xEE};
    const SKernelCompilerControls read = KernelCompilerControlsFromBytes(buffer + 1);
    EXPECT_EQ(0x12345678u, GetColourReserve(read));
    EXPECT_EQ("A0 C2 C5 mode 7 reserve 305419896", Describe(read));
    uint8_t odd[8] = {};
    // Three separate bytes are set, at odd and even addresses: flag byte 0 at odd[1], and the
    // lowest and highest reserve bytes at odd[4] and odd[7].
    odd[1] = 0x80;
    odd[4] = 0xFF;
    odd[7] = 0x01;
    const SKernelCompilerControls shifted = KernelCompilerControlsFromBytes(odd + 1);
    EXPECT_EQ(0x010000FFu, GetColourReserve(shifted));
    EXPECT_EQ("A7 mode 0 reserve 16777471", Describe(shifted));

    // Works on a copy, so the shared default keeps its reserve of 0 for the other tests. The three
    // flag bytes must come out unchanged.
    SKernelCompilerControls controls = g_cGen6InitPSKernelCompilerControls;
    SetColourReserve(controls, 0x0A0B0C0Du);
    EXPECT_EQ((std::vector<uint8_t>{0xBF, 0xEB, 0x3A, 0x0D, 0x0C, 0x0B, 0x0A}), Stored(controls));
}

TEST(KernelCompilerControls, TheModeTakesOnlyItsThreeBits)
{
    struct SCase
    {
        uint8_t byte1;
        uint32_t mode;
        uint8_t expected;
        INDIRECTCBOPTIMIZATION_MODE read;
    };
    // The old mode bits are cleared before the new ones go in: 0xC3 with mode 6 gains 6 << 3 =
    // 0x30 and becomes 0xF3, while 0xFF with mode 0 drops to 0xC7. A mode above 7 keeps its low
    // three bits, so 9 acts as 1 and gives 0x08.
    const SCase cases[] = {
        {0xC3, 6, 0xF3, INDIRECTCBOPTIMIZATION_INVALID_6},
        {0xFF, 0, 0xC7, INDIRECTCBOPTIMIZATION_OFF},
        {0x00, 9, 0x08, INDIRECTCBOPTIMIZATION_MODE_1},
        {0xEB, 2, 0xD3, INDIRECTCBOPTIMIZATION_MODE_2},
    };
    for (const SCase& c : cases)
    {
        // The neighbouring bytes hold mixed bit patterns, so a write that strays outside byte 1
        // shows up below.
        SKernelCompilerControls controls = {{0x5A, c.byte1, 0xA5}, 0};
        SetIndirectCBOptimizationMode(controls, c.mode);
        EXPECT_EQ(c.expected, controls.Flags[1]) << unsigned(c.byte1) << " " << c.mode;
        EXPECT_EQ(c.read, GetIndirectCBOptimizationMode(controls));
        EXPECT_EQ(0x5A, controls.Flags[0]);
        EXPECT_EQ(0xA5, controls.Flags[2]);
    }
    // With every stored bit set, a false answer can only come from the range check on the byte or
    // bit number.
    const SKernelCompilerControls all = {{0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu};
    EXPECT_FALSE(IsKernelCompilerControlSet(all, 3, 0));
    EXPECT_FALSE(IsKernelCompilerControlSet(all, 0, 8));
}

TEST(PassDriverBudgets, FirstNextAndAllocatedCounts)
{
    struct SFirst
    {
        uint32_t pressure, fixed, granule, maximum, budget;
    };
    // The first budget is rounded up to whole granules, is at least one granule and never exceeds
    // the maximum. Either the pressure or the fixed count can raise it: 33 gives 48, and 97 would
    // give 112 but is capped at 100. A granule of 0 leaves 5 as it is, and a pressure near the top
    // of uint32_t must end at the maximum instead of wrapping to a small budget.
    const SFirst first[] = {
        {0, 0, 16, 128, 16},   {20, 0, 16, 128, 32},  {0, 20, 16, 128, 32}, {32, 0, 16, 128, 32},
        {33, 0, 16, 128, 48},  {200, 0, 16, 128, 128}, {0, 0, 128, 128, 128}, {90, 0, 16, 100, 96},
        {97, 0, 16, 100, 100}, {5, 0, 0, 128, 5},     {0xFFFFFFF0u, 0, 16, 128, 128},
    };
    for (const SFirst& c : first)
    {
        EXPECT_EQ(c.budget, Gen4FirstGrfBudget(c.pressure, c.fixed, c.granule, c.maximum))
            << c.pressure << " " << c.fixed << " " << c.granule << " " << c.maximum;
    }
    // Each further budget adds one granule and is capped: 120 + 16 = 136 becomes 128. The cap need
    // not be a multiple of the granule, as 100 shows.
    EXPECT_EQ(48u, Gen4NextGrfBudget(32, 16, 128));
    EXPECT_EQ(128u, Gen4NextGrfBudget(120, 16, 128));
    EXPECT_EQ(100u, Gen4NextGrfBudget(96, 16, 100));

    struct SAllocated
    {
        uint32_t end, fixed, granule, count;
    };
    // The larger of the end and the fixed count is rounded up, with one granule as the least. An
    // end of 16 still fits in 16, so it counts registers rather than naming the last one. No
    // maximum applies here: 129 gives 144.
    const SAllocated allocated[] = {
        {17, 0, 16, 32}, {3, 20, 16, 32}, {0, 0, 16, 16}, {16, 0, 16, 16}, {129, 0, 16, 144}, {1, 0, 128, 128},
    };
    for (const SAllocated& c : allocated)
    {
        EXPECT_EQ(c.count, Gen4AllocatedGrfCount(c.end, c.fixed, c.granule)) << c.end << " " << c.fixed;
    }
}

TEST(PassDriverBudgets, ColouringGrowsTheBudgetUntilItFitsOrSetsTheSpillFlag)
{
    struct SCase
    {
        const char* name;
        uint32_t pressure, granule, fits; // fits: the smallest budget that colours (0: none)
        RETVAL status;                    // of every colouring
        bool spillNeeded;
        std::vector<uint32_t> tried;
        uint32_t grfCount;
        bool spillFlag;
    };
    // A pressure of 20 starts at 32, and each request for more registers adds 16. The spill flag
    // is set only when the budget of 128 is also too small. In the failing row the callback asks
    // for more as well, so the count has already moved to 48 when status 8 ends the loop, although
    // 48 was never tried.
    const SCase cases[] = {
        {"never fits", 20, 16, 0, 1, false, {32, 48, 64, 80, 96, 112, 128}, 128, true},
        {"fits at 64", 20, 16, 64, 1, false, {32, 48, 64}, 64, false},
        {"first budget fits", 0, 16, 16, 1, false, {16}, 16, false},
        {"one budget on core 8", 20, 128, 0, 1, false, {128}, 128, true},
        {"a failed colouring ends the loop", 20, 16, 0, 8, false, {32}, 48, false},
        {"spilling needed without more registers", 20, 16, 0, 1, true, {32}, 32, false},
    };
    for (const SCase& c : cases)
    {
        std::vector<uint32_t> tried;
        uint32_t grfCount = 0;
        bool spillFlag = false;
        // Both flags start true so that the check in the callback proves they are cleared before
        // the first colouring too, not just between rounds.
        bool needsMore = true;
        bool spillNeeded = true;
        const RETVAL result = Gen4ColourOverBudgets(
            c.pressure, 0, c.granule, 128, grfCount, spillFlag, needsMore, spillNeeded,
            [&](uint32_t budget, bool& more, bool& spill) {
                EXPECT_FALSE(more || spill) << c.name << ": flags not cleared";
                tried.push_back(budget);
                // A request to spill leaves the request for more registers false, so the loop
                // stops after one try with its budget unchanged and the caller's spill flag unset.
                if (c.spillNeeded)
                {
                    spill = true;
                }
                else
                {
                    more = c.fits == 0 || budget < c.fits;
                }
                return c.status;
            });
        EXPECT_EQ(c.status, result) << c.name;
        EXPECT_EQ(c.tried, tried) << c.name;
        EXPECT_EQ(c.grfCount, grfCount) << c.name;
        EXPECT_EQ(c.spillFlag, spillFlag) << c.name;
    }
}

TEST(PassDriverBudgets, ASpillSetOfNoSpillRangesCannotMakeProgress)
{
    // The set takes values up to 7 while only six flags are stored, which lets a range without a
    // flag be tested below.
    kSTD::CSparseSet<CAllocator> spills(8);
    kSTD::CArray<bool, CAllocator> noSpill;
    for (unsigned int r = 0; r < 6; ++r)
    {
        // Odd ranges are marked as not to be spilled, so among the first six only 0, 2 and 4 can
        // bring progress.
        ASSERT_TRUE(noSpill.SetElement(r, r % 2 == 1));
    }
    EXPECT_FALSE(Gen4SpillSetHasSpillableRange(spills, noSpill));
    ASSERT_TRUE(spills.Insert(1));
    ASSERT_TRUE(spills.Insert(5));
    EXPECT_FALSE(Gen4SpillSetHasSpillableRange(spills, noSpill));
    ASSERT_TRUE(spills.Insert(4));
    EXPECT_TRUE(Gen4SpillSetHasSpillableRange(spills, noSpill));
    // With 4 gone, only 7 can make the answer true: a range without a stored flag counts as
    // spillable.
    spills.Remove(4);
    ASSERT_TRUE(spills.Insert(7)); // beyond the flags
    EXPECT_TRUE(Gen4SpillSetHasSpillableRange(spills, noSpill));
    noSpill.Delete();
}

} // namespace

namespace
{

class CStepLog final : public GHAL3D::CGen4PassDriverStepRecorder
{
public:
    void Step(GHAL3D::GEN4_PASS_DRIVER_STEP step, uint32_t detail) override
    {
        text += std::string(GHAL3D::Gen4PassDriverStepName(step)) + "(" + std::to_string(detail) + ") ";
    }
    std::string text;
};

TEST(PassDriverSteps, TheListReportsToItsRecorderWhenItHasOne)
{
    const lirtest::CLIRText text(3);
    lirtest::STestFunctionList made(text, lirtest::Program("func 0:\n", {0}));
    ASSERT_NE(nullptr, made.list);
    EXPECT_EQ(nullptr, made.list->m_pStepRecorder);
    // Reported while no recorder is attached, so it must do nothing. The expected text below
    // therefore starts with the peephole step.
    made.list->ReportStep(GHAL3D::GEN4_DRIVER_STEP_DOMINANCE);
    CStepLog log;
    made.list->m_pStepRecorder = &log;
    made.list->ReportStep(GHAL3D::GEN4_DRIVER_STEP_PEEPHOLE);
    made.list->ReportStep(GHAL3D::GEN4_DRIVER_ROUND_COLOURING, 48);
    EXPECT_EQ("peephole(0) colouring(48) ", log.text);
}

TEST(PassDriverSteps, EveryStepHasItsOwnName)
{
    std::set<std::string> names;
    unsigned int steps = 0;
    // The scan runs well past the defined steps. Values without a step share the name "unknown
    // step" and are not counted, and a failed insert reveals two steps with the same name.
    for (uint32_t value = 0; value < 200; ++value)
    {
        const std::string name = GHAL3D::Gen4PassDriverStepName(static_cast<GHAL3D::GEN4_PASS_DRIVER_STEP>(value));
        if (name != "unknown step")
        {
            ++steps;
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    // Steps 2 to 29 of the driver and the twelve round steps.
    EXPECT_EQ(28u + 12u, steps);
}

} // namespace

namespace
{

TEST(PassDriverWalks, FunctionsInEitherOrderSkippingEmptyPositionsUntilAFailure)
{
    const lirtest::CLIRText text(3);
    lirtest::STestFunctionList made(text, lirtest::Program("func 0:\nfunc 1:\nfunc 2:\nfunc 3:\n", {0, 1, 1, 1}));
    ASSERT_NE(nullptr, made.list);
    GHAL3D::CGen4KernelFunctionList& list = *made.list;
    // Kept so that the function can be put back after its position has been emptied.
    GHAL3D::CGen4KernelFunction* third = list.m_Functions.GetElement(2);
    ASSERT_TRUE(list.m_Functions.SetElement(2, nullptr));
    // Finds a function's position by its address. The 99u matches the type of k, since all returns
    // of the lambda must deduce the same type, and it lies outside the four positions.
    const auto index = [&](const GHAL3D::CGen4KernelFunction& f) {
        for (unsigned int k = 0; k < 4; ++k)
        {
            if (list.m_Functions.GetElement(k) == &f)
            {
                return k;
            }
        }
        return 99u;
    };
    struct SCase
    {
        bool lastFirst;
        unsigned int failAt; // the function whose step fails (99: none)
        GHAL3D::RETVAL result;
        std::vector<unsigned int> visited;
    };
    // Position 2 is empty, so it is skipped in both directions. The failing function still appears
    // in the visited list because it is recorded before its status is returned, and nothing after
    // it is visited.
    const SCase cases[] = {
        {false, 99, 1, {0, 1, 3}},
        {true, 99, 1, {3, 1, 0}},
        {false, 1, 8, {0, 1}},
        {true, 3, 8, {3}},
    };
    for (const SCase& c : cases)
    {
        std::vector<unsigned int> visited;
        const GHAL3D::RETVAL result =
            GHAL3D::ForEachKernelFunction(list, c.lastFirst, [&](GHAL3D::CGen4KernelFunction& f) {
                visited.push_back(index(f));
                return index(f) == c.failAt ? GHAL3D::RETVAL_OUT_OF_MEMORY : GHAL3D::RETVAL_SUCCESS;
            });
        EXPECT_EQ(c.result, result) << c.lastFirst << " " << c.failAt;
        EXPECT_EQ(c.visited, visited) << c.lastFirst << " " << c.failAt;
    }
    EXPECT_EQ(3u, GHAL3D::CountKernelFunctions(list));
    // Refilling the position raises the count from 3 to 4, which shows that the count follows the
    // filled positions and not the length of the array.
    ASSERT_TRUE(list.m_Functions.SetElement(2, third));
    EXPECT_EQ(4u, GHAL3D::CountKernelFunctions(list));
}

} // namespace
