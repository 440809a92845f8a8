// The vertex stage decomposer: the forms by render core, the prolog, the register moves, the
// pass-through kernel, the URB writes, and the vertex header (position, point size, clip and cull
// flags, default depth) listed and run in the EU interpreter with chosen values.
#include "GHAL3D/decomposer/Gen4VertexShaderDecomposer.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "kstd/GfxMem.h"
#include "tests/decomposer/support/ChannelParallelRun.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/PixelStageFixture.h"
#include "tests/decomposer/support/VertexStageFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Bits of the key's Flags byte, combined with OR: a state point size together with a default depth
// is 0x03.
constexpr uint8_t kDefaultDepth = 0x01, kStatePointSize = 0x02, kPrimitiveID = 0x10, kVertexHeader = 0x20,
                  kPositionSpace = 0x40;

// Table counts with a chosen number of outputs and the defaults for everything else, for the tests
// that declare many outputs or high output numbers.
STableCounts Outputs(unsigned int outputs)
{
    STableCounts counts;
    counts.outputs = outputs;
    return counts;
}

// Ends each line with a newline, the last one too, as the golden strings do; no lines give an
// empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
    {
        text.append(line).append("\n");
    }
    return text;
}

TEST(VertexStageDecomposer, CreateChoosesTheFormByRenderCore)
{
    for (uint32_t core : {3u, 4u, 5u, 6u, 7u, 8u, 9u})
    {
        CVertexStageFixture f(core);
        // The pointer starts at a non-null address that is no stage, so a refused core passes only
        // if Create clears it. The casts and the Delete below depend on that.
        CGen4VertexShaderDecomposer* stage = reinterpret_cast<CGen4VertexShaderDecomposer*>(&core);
        const RETVAL result = CGen4VertexShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(),
                                                                  &f.Key(), &f.Table(), stage);
        // Cores 5, 8 and 9 are refused by this Create; core 8 gets its stage by another way, used
        // by the flow tests at the end.
        const bool built = core == 3 || core == 4 || core == 6 || core == 7;
        EXPECT_EQ(built ? RETVAL_SUCCESS : RETVAL_FAILURE, result) << core;
        // A dynamic_cast of null gives null, so the refused cores go through the same three checks
        // as the built ones. Since core 7 must fail the check for the 4_5 class, its own class may
        // not derive from that one.
        EXPECT_EQ(core == 3, dynamic_cast<CGen4_0VertexShaderDecomposer*>(stage) != nullptr) << core;
        EXPECT_EQ(core == 4 || core == 6, dynamic_cast<CGen4_5VertexShaderDecomposer*>(stage) != nullptr) << core;
        EXPECT_EQ(core == 7, dynamic_cast<CGen5_75VertexShaderDecomposer*>(stage) != nullptr) << core;
        EXPECT_EQ(built, stage != nullptr && stage->GetChannelDecomposer() != nullptr) << core;
        CGen4VertexShaderDecomposer::Delete(stage);
        EXPECT_EQ(nullptr, stage);
    }
}

TEST(VertexStageDecomposer, AFailingAllocationIsTheResultAndLeavesNothing)
{
    // The object, the function label table and the channel decomposer fail in turn.
    bool succeeded = false;
    // n grows until Create gets through without meeting the failure, so each of its allocations
    // has failed once by then. The bound of 64 keeps a Create that never succeeds from looping
    // forever.
    for (uint64_t n = 1; n < 64 && !succeeded; ++n)
    {
        CVertexStageFixture f(7);
        CGen4VertexShaderDecomposer* stage = nullptr;
        // The count is taken after the fixture was built, so the comparison covers the blocks of
        // Create alone.
        const int64_t before = kSTD::GetLiveBlockCount();
        kSTD::SetAllocationFailure(n);
        const RETVAL result = CGen4VertexShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(),
                                                                  &f.Key(), &f.Table(), stage);
        // The failure is disarmed before anything else can allocate; otherwise a count not yet
        // used up could hit the checks or the fixture's teardown.
        kSTD::SetAllocationFailure(0);
        succeeded = result == RETVAL_SUCCESS;
        if (!succeeded)
        {
            EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result & 0xFFFFu) << n;
            EXPECT_EQ(nullptr, stage) << n;
            EXPECT_EQ(before, kSTD::GetLiveBlockCount()) << "allocation " << n << " failing leaks";
        }
        CGen4VertexShaderDecomposer::Delete(stage);
    }
    // Without this the test would also pass if the loop had run out before reaching a complete
    // Create.
    EXPECT_TRUE(succeeded);
}

TEST(VertexStageDecomposer, LabelsStartAtZeroAndDepthMaximaAreKept)
{
    CVertexStageFixture f;
    ASSERT_TRUE(f.Build(""));
    CGen4VertexShaderDecomposer& s = *f.Stage();
    // One push takes three labels in the order loop, continue, break. Function labels come from
    // the same counter, so function 5 gets 3.
    ASSERT_EQ(RETVAL_SUCCESS, s.PushLoopLabels());
    EXPECT_EQ(0u, s.GetLoopLabel());
    EXPECT_EQ(1u, s.GetContinueLabel());
    EXPECT_EQ(2u, s.GetBreakLabel());
    unsigned int label = 99;
    ASSERT_EQ(RETVAL_SUCCESS, s.GetFunctionLabel(5, label));
    EXPECT_EQ(3u, label);
    // The smaller depth comes second, so a plain assignment would leave 1 instead of the maximum,
    // 2.
    s.TrackMaxIfDepth(2);
    s.TrackMaxIfDepth(1);
    EXPECT_EQ(2u, s.GetMaxIfDepth());
}

TEST(VertexStageProlog, StartsTemporariesAndOutputsAtZeroZeroZeroOne)
{
    // The start value is put once into work group D0 and copied from there. Temporary 1 is not
    // declared and gets no copy.
    CVertexStageFixture f;
    f.Shader().DeclareTemporaryRegister(0);
    f.Shader().DeclareTemporaryRegister(2);
    f.Shader().DeclareOutput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // The prolog, then the epilog without a header: the outputs staged and written once.
    EXPECT_EQ(f.Expand("cp 1 r{D0} #0x30000000\n"
                       "dm 19 r{T0} <- r{D0}\n"
                       "dm 19 r{T2} <- r{D0}\n"
                       "dm 19 r{O0} <- r{D0}\n"
                       "dm 19 r{O1} <- r{D0}\n"
                       "dm 19 r{S0} <- r{O0}\n"
                       "dm 19 r{S1} <- r{O1}\n"
                       "urb 1 <- r{S0} r{S1} r{H} off=0 last\n"),
              f.Dump());
}

TEST(VertexStageProlog, IndexedRegistersGoToScratchAndCallsSetTheReturnStack)
{
    // Four scratch blocks for indexed inputs put the outputs behind them: input 3 lies in block 3
    // and output 2 in block 4 + 2 = 6.
    STableCounts counts;
    counts.ipStack = true;
    counts.indexedInputScratch = 4;
    CVertexStageFixture f(7, counts);
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    f.Shader().DeclareInput(3, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    // Input 3 is declared as indexed and input 1 is not, so the prolog copies V3 to scratch and
    // leaves V1 alone. The epilog makes the same distinction: output 0 is staged from its
    // register, output 2 from its scratch block.
    f.Shader().DeclareIndexedInput(3, 3);
    f.Shader().DeclareOutput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(2, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
    f.Shader().DeclareIndexedOutput(2, 2);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Input 3 to block 3; output 2 (block 4 + 2) starts in scratch as well, where it is read back.
    EXPECT_EQ(f.Expand("cp 1 r{D0} #0x30000000\n"
                       "dm 19 r{O0} <- r{D0}\n"
                       "dm 19 r{O2} <- r{D0}\n"
                       "dm 17 <- r{H} r{D0} #6\n"
                       "dm 17 <- r{H} r{V3} #3\n"
                       "fn 56 L0 <- r{R}\n"
                       "dm 19 r{S0} <- r{O0}\n"
                       "dm 8 r{S2} <- r{H} #6 ow=1\n"
                       "urb 1 <- r{S0} r{S2} r{H} off=0 last\n"),
              f.Dump());
}

TEST(VertexStageDecomposer, OnlyTheMainFunctionGetsPrologAndEpilog)
{
    CVertexStageFixture f;
    f.Shader().DeclareOutput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareTemporaryRegisters(2);
    ASSERT_TRUE(f.Build("mov r0, r1", "mov r1, r0"));
    // Function 1 is the second listing given to Build. The check for a non-empty listing below
    // proves that its body was lowered, since the two checks before it would also pass on nothing.
    ASSERT_EQ(RETVAL_SUCCESS, f.Run(1));
    const std::string listing = f.Dump();
    EXPECT_TRUE(LinesStarting(listing, "cp 1").empty()) << listing;
    EXPECT_TRUE(LinesStarting(listing, "urb").empty()) << listing;
    EXPECT_FALSE(listing.empty());
}

TEST(VertexStageDecomposer, AFailingInstructionEndsTheFunction)
{
    CVertexStageFixture f;
    f.Shader().DeclareOutput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareTemporaryRegisters(2);
    f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    // A geometry opcode, which the vertex lowering refuses.
    ASSERT_TRUE(f.Build("mov r0, v0\nmov r1, v1\nemit\nmov o0, r1"));
    // The result is compared in its low 16 bits.
    EXPECT_EQ(RETVAL_FAILURE, f.Run() & 0xFFFFu);
    const std::string listing = f.Dump();
    EXPECT_TRUE(LinesStarting(listing, "urb").empty()) << "no epilog\n" << listing;
    // Output 0 is written by the prolog only: the fourth instruction was not lowered.
    const std::string o0 = f.Expand(" r{O0}");
    unsigned int writes = 0;
    // The empty prefix matches each line, so the whole listing is searched. A register left of the
    // arrow is a destination. In a line without an arrow find gives npos, so a register there
    // counts as a destination as well, which suits the moves of an immediate.
    for (const std::string& line : LinesStarting(listing, ""))
    {
        const size_t arrow = line.find(" <- ");
        writes += line.find(o0) != std::string::npos && line.find(o0) < arrow ? 1 : 0;
    }
    EXPECT_EQ(1u, writes) << listing;
}

TEST(VertexStageDecomposer, RegisterMovesAndTheirScratchCopies)
{
    // Five input blocks come first, so input 1 is block 1 and output 2 is block 5 + 2 = 7.
    STableCounts counts;
    counts.indexedInputScratch = 5;
    // slot names a work group, D, for a store and a staging register, S, for a load.
    struct Case
    {
        const char* name;
        bool store;
        SHADER_REGISTER_FILE file;
        unsigned int index, slot;
        RETVAL result;
        const char* listing;
    };
    // A store to an indexed register writes both the register and its scratch block, so neither
    // copy goes stale. A load of an indexed output reads the scratch block, where an indexed write
    // may have landed; an indexed input is still read from its register. A slot out of range is
    // replaced by r0 and reported as success, while a temporary gives 2 and appends nothing.
    const Case cases[] = {
        {"store indexed output", true, SHADER_FILE_OUTPUT, 2, 1, 1, "dm 19 r{O2} <- r{D1}\ndm 17 <- r{H} r{D1} #7\n"},
        {"store output", true, SHADER_FILE_OUTPUT, 1, 0, 1, "dm 19 r{O1} <- r{D0}\n"},
        {"store indexed input", true, SHADER_FILE_INPUT, 1, 2, 1, "dm 19 r{V1} <- r{D2}\ndm 17 <- r{H} r{D2} #1\n"},
        {"store past the work groups", true, SHADER_FILE_OUTPUT, 1, 4, 1, "dm 19 r{O1} <- r0\n"},
        {"store temporary", true, SHADER_FILE_TEMPORARY, 1, 0, 2, ""},
        {"load indexed output", false, SHADER_FILE_OUTPUT, 2, 3, 1, "dm 8 r{S3} <- r{H} #7\n"},
        {"load output", false, SHADER_FILE_OUTPUT, 1, 3, 1, "dm 19 r{S3} <- r{O1}\n"},
        {"load input", false, SHADER_FILE_INPUT, 1, 5, 1, "dm 19 r{S5} <- r{V1}\n"},
        {"load past the staging registers", false, SHADER_FILE_INPUT, 1, 34, 1, "dm 19 r0 <- r{V1}\n"},
        {"load temporary", false, SHADER_FILE_TEMPORARY, 1, 0, 2, ""},
    };
    for (const Case& c : cases)
    {
        CVertexStageFixture f(7, counts);
        f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        f.Shader().DeclareIndexedInput(1, 1);
        f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(2, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
        f.Shader().DeclareIndexedOutput(2, 2);
        ASSERT_TRUE(f.Build(""));
        // The two calls take their arguments in different orders: the slot comes before the file
        // in a store and last in a load.
        const RETVAL result = c.store ? f.Stage()->StoreRegister(f.List(), c.slot, c.file, c.index)
                                      : f.Stage()->LoadRegister(f.List(), c.file, c.index, c.slot);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(f.Expand(c.listing), f.Dump()) << c.name;
    }
    // A read after the store is told of the output scratch write before it.
    CVertexStageFixture f(7, counts);
    f.Shader().DeclareOutput(2, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
    f.Shader().DeclareIndexedOutput(2, 2);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->StoreRegister(f.List(), 0, SHADER_FILE_OUTPUT, 2));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->LoadRegister(f.List(), SHADER_FILE_OUTPUT, 2, 0));
    // The store appended instructions 0 and 1, the register copy and the scratch write, so the
    // listing starts at 2, the read. Its ow=1 is absent from the same load in the table above,
    // where no store came first.
    EXPECT_EQ(f.Expand("dm 8 r{S0} <- r{H} #7 ow=1\n"), f.Dump(2));
}

TEST(VertexStagePassThrough, WritesThePayloadHeaderOnce)
{
    CVertexStageFixture f(7);
    // BuildNull makes a stage without a shader, so the kernel has no outputs of its own and passes
    // on the two payload registers U0 and U1.
    ASSERT_TRUE(f.BuildNull());
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->DecomposeNull(f.List()));
    EXPECT_EQ(f.Expand("urb 1 <- r{U0} r{U1} r{H} off=0 last\n"), f.Dump());
    // Without a shader the declaration questions answer false and 0.
    EXPECT_FALSE(f.Stage()->IsOutputRegisterIndexed(0));
    EXPECT_EQ(SHADER_RESOURCE_TYPE(0), f.Stage()->GetShaderResourceType(0));
    EXPECT_FALSE(f.Stage()->NeedsActiveChannel());
}

TEST(VertexStagePassThrough, PointSizeFromTheElementAndDefaultDepth)
{
    CVertexStageFixture f(4);
    f.Key().Flags = kStatePointSize | kDefaultDepth;
    // Elements is packed in fields of six bits. The point size is taken from the field at bit 12,
    // here 2, hence V2; the 34 and the 3 in the lower fields must not be picked up.
    f.Key().Elements = 2u << 12 | 34u << 6 | 3u;
    ASSERT_TRUE(f.BuildNull());
    // The first compare and select apply the lower bound K.x, the second pair the upper bound K.y.
    // The result is merged into U0.w, with U0 as a source, so the bits already there survive. The
    // depth part loads K into S1 again and does not depend on the point size part having run.
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->DecomposeNull(f.List()));
    // Element 2's x clamped to [K.x, K.y], to fixed point into U0.w; U1.z = U1.w x K.z. The partly
    // written registers read their earlier value.
    EXPECT_EQ(f.Expand("dm 19 r{S0} <- r{V2}\n"
                       "dm 27 r{S1} <- r{K}^0\n"
                       "cmp 41 f{F0} <- r{S0}.xxxx r{S1}.xxxx c=1\n"
                       "cp 81 r{D0} <- f{F0}.xxxx r{S0}.xxxx r{S1}.xxxx\n"
                       "cmp 41 f{F0} <- r{D0}.xxxx r{S1}.yyyy c=4\n"
                       "cp 81 r{D0} <- f{F0}.xxxx r{D0}.xxxx r{S1}.yyyy\n"
                       "vs 0 r{D0} <- r{D0}.xxxx\n"
                       "cp 46 r{U0}.w <- r{U0} r{D0}.xxxx r{U0}\n"
                       "dm 27 r{S1} <- r{K}^0\n"
                       "cp 52 r{U1}.z <- r{U1}.wwww r{S1} r{U1}\n"
                       "urb 1 <- r{U0} r{U1} r{H} off=0 last\n"),
              f.Dump());
}

TEST(VertexStagePassThrough, RunsOnTheEU)
{
    CVertexStageFixture f(7);
    f.Key().Flags = kStatePointSize | kDefaultDepth;
    f.Key().Elements = 1u << 12;
    ASSERT_TRUE(f.BuildNull());
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->DecomposeNull(f.List()));
    const uint32_t u0 = f.Reg("{U0}"), u1 = f.Reg("{U1}");
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    // The run stops before the last instruction, the URB write, so that U0 and U1 can be read back
    // as registers.
    const unsigned int count = f.List()->GetInstructionCount();
    // K holds 7 for the second vertex as a decoy: its size of 0.5 must be raised to the 1.0 of the
    // first vertex's constant. U0 starts with small integers to show that the fixed-point size is
    // added to w and the other components stay as they were.
    ASSERT_TRUE(f.RunOnEU(0, count - 1,
                          {{f.Reg("{V1}"), {Floats(2.0f, 9, 9, 9), Floats(0.5f, 9, 9, 9)}},
                           {f.Reg("{K}"), {Floats(1.0f, 64.0f, 0.5f, 0), Floats(7, 7, 7, 7)}},
                           {u0, {SVec4Words{1, 2, 3, 4}, SVec4Words{5, 6, 7, 8}}},
                           {u1, {Floats(1, 2, 3, 4), Floats(5, 6, 7, 8)}}},
                          {u0, u1}, values));
    // Vertex 0: 2.0 -> 16 << 8; vertex 1: 0.5 clamped to the minimum 1.0 -> 8 << 8. z = w x 0.5.
    EXPECT_EQ((SVec4Words{1, 2, 3, 4 | 4096}), values[u0][0]);
    EXPECT_EQ((SVec4Words{5, 6, 7, 8 | 2048}), values[u0][1]);
    // For vertex 0 z is 4 x 0.5 = 2 and for vertex 1 it is 8 x 0.5 = 4; x, y and w pass through.
    EXPECT_EQ(Floats(1, 2, 2, 4), values[u1][0]);
    EXPECT_EQ(Floats(5, 6, 4, 8), values[u1][1]);
}

TEST(VertexStagePassThrough, APointSizeWithoutItsElementIsRefused)
{
    CVertexStageFixture f(7);
    f.Key().Flags = kStatePointSize;
    // A field value of 34 stands for no element, so the state asks for a point size that has no
    // source. The refusal comes before anything is appended.
    f.Key().Elements = 34u << 12;
    ASSERT_TRUE(f.BuildNull());
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->DecomposeNull(f.List()));
    EXPECT_EQ("", f.Dump());
}

TEST(VertexStageEpilog, URBWritesSplitIntoEvenPiecesButTheLast)
{
    // outputs is the number of declared outputs, and smallWrites sets the workaround bit that
    // lowers the length of one write.
    struct Case
    {
        const char* name;
        uint32_t core;
        uint8_t flags;
        unsigned int outputs;
        bool smallWrites;
        const char* writes;
    };
    // The offset counts pairs of registers, so each piece but the last must have an even length.
    // Of 17 registers, 14 go first and the other 3 follow at offset 14 / 2 = 7. With a limit of 9
    // the first piece is cut to 8 and the last takes 9 at offset 4. The order within the entry is
    // header, then primitive ID, then outputs, and on core 7 the header also has the 4D position
    // twice.
    const Case cases[] = {
        {"17 registers on 4.5", 4, kVertexHeader, 15, false,
         "urb 1 <- r{U0} r{U1} r{S0} r{S1} r{S2} r{S3} r{S4} r{S5} r{S6} r{S7} r{S8} r{S9} r{S10} r{S11} r{H} off=0\n"
         "urb 1 <- r{S12} r{S13} r{S14} r{H} off=7 last\n"},
        {"17 registers, at most 9", 4, kVertexHeader, 15, true,
         "urb 1 <- r{U0} r{U1} r{S0} r{S1} r{S2} r{S3} r{S4} r{S5} r{H} off=0\n"
         "urb 1 <- r{S6} r{S7} r{S8} r{S9} r{S10} r{S11} r{S12} r{S13} r{S14} r{H} off=4 last\n"},
        {"5.75 header", 7, kVertexHeader, 2, false, "urb 1 <- r{U0} r{U1} r{N} r{N} r{S0} r{S1} r{H} off=0 last\n"},
        {"4.5 header", 6, kVertexHeader, 1, false, "urb 1 <- r{U0} r{U1} r{S0} r{H} off=0 last\n"},
        {"primitive ID", 7, kPrimitiveID, 2, false, "urb 1 <- r{Q} r{S0} r{S1} r{H} off=0 last\n"},
        {"header and primitive ID", 7, kVertexHeader | kPrimitiveID, 1, false,
         "urb 1 <- r{U0} r{U1} r{N} r{N} r{Q} r{S0} r{H} off=0 last\n"},
        {"header only", 3, kVertexHeader, 0, false, "urb 1 <- r{U0} r{U1} r{H} off=0 last\n"},
    };
    for (const Case& c : cases)
    {
        CVertexStageFixture f(c.core, Outputs(16));
        f.Key().Flags = c.flags;
        if (c.smallWrites)
        {
            // The workaround has to be set before Build and Run, which make the stage and the
            // writes that depend on it.
            f.GlobalData().SetWorkaround(41, 0);
        }
        for (unsigned int o = 0; o < c.outputs; ++o)
        {
            f.Shader().DeclareOutput(o, SHADER_USAGE_TEXCOORD, o, SHADER_MASK_XYZW);
        }
        ASSERT_TRUE(f.Build("")) << c.name;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.name;
        EXPECT_EQ(f.Expand(c.writes), Joined(LinesStarting(f.Dump(), "urb"))) << c.name;
    }
}

TEST(VertexStageEpilog, NothingToWriteIsRefused)
{
    CVertexStageFixture f(7);
    ASSERT_TRUE(f.Build(""));
    // With no header, no primitive ID and no outputs the URB entry would be empty. Run fails
    // instead of ending the kernel without a write.
    EXPECT_EQ(RETVAL_FAILURE, f.Run());
    EXPECT_TRUE(LinesStarting(f.Dump(), "urb").empty());
}

TEST(VertexStageEpilog, OutputsSkipUndeclaredIndices)
{
    CVertexStageFixture f(7, Outputs(8));
    // Staging registers keep the number of their output, S1 and S4, but the write packs them side
    // by side and leaves no gap for outputs 0, 2 and 3. Output 4 declares two components and is
    // still sent as a whole register.
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(4, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XY);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ(f.Expand("urb 1 <- r{S1} r{S4} r{H} off=0 last\n"), Joined(LinesStarting(f.Dump(), "urb")));
}

// The header of a shader whose output 0 is the position, built alone and run on both vertices.
struct SHeaderRun
{
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    std::string listing;
};

// p0 and p1 are the positions of the two vertices. If the header cannot be built, a failure is
// recorded and the run comes back empty, so the caller's lookups then yield zeros.
SHeaderRun RunPositionHeader(uint32_t core, uint8_t flags, const std::vector<std::pair<uint32_t, uint32_t>>& workarounds,
                             const SVec4Words& p0, const SVec4Words& p1)
{
    SHeaderRun run;
    CVertexStageFixture f(core);
    f.Key().Flags = flags;
    for (const auto& [byte, bit] : workarounds)
    {
        f.GlobalData().SetWorkaround(byte, bit);
    }
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    if (!f.Build("") || f.Stage()->CreateVertexHeader(f.List()) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "no header";
        return run;
    }
    run.listing = f.Dump();
    EXPECT_TRUE(f.RunOnEU(0, ~0u, {{f.Reg("{O0}"), {p0, p1}}}, {f.Reg("{U0}"), f.Reg("{U1}")}, run.values));
    // The keys 0 and 1 stand for header registers 0 and 1, which spares the callers the real
    // register numbers: run.values[1][0] is header 1 of the first vertex.
    run.values[0] = run.values[f.Reg("{U0}")];
    run.values[1] = run.values[f.Reg("{U1}")];
    return run;
}

TEST(VertexStageHeader, PositionInNormalizedDeviceCoordinatesPerVariant)
{
    // The first vertex has w = 2, so 1/w = 0.5 and the result is (0.5, 1, 1.5, 0.5) in all
    // variants. The second has w = -1, the case in which the variants differ.
    const SVec4Words in = Floats(1, 2, 3, 2), behind = Floats(1, 2, 3, -1);
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> workarounds;
        uint32_t mark;       // header 0.w of the second vertex
        SVec4Words behindNDC; // header 1 of the second vertex
    };
    // Plain division keeps the negative result. Marking leaves header 1 at zero and puts 128 into
    // header 0.w; it wins when both bits are set. Zeroing clears x, y and z but keeps 1/w = -1,
    // and sets no mark.
    const Case cases[] = {
        {"plain", {}, 0, Floats(-1, -2, -3, -1)},
        {"marking", {{16, 2}}, 128, Floats(0, 0, 0, 0)},
        {"marking over zeroing", {{16, 2}, {16, 3}}, 128, Floats(0, 0, 0, 0)},
        {"zeroing", {{16, 3}}, 0, Floats(0, 0, 0, -1)},
    };
    for (const Case& c : cases)
    {
        for (uint32_t core : {3u, 7u})
        {
            SHeaderRun run = RunPositionHeader(core, kVertexHeader, c.workarounds, in, behind);
            EXPECT_EQ(Floats(0.5f, 1, 1.5f, 0.5f), run.values[1][0]) << c.name << " on " << core;
            EXPECT_EQ((SVec4Words{0, 0, 0, 0}), run.values[0][0]) << c.name << " on " << core;
            EXPECT_EQ(c.behindNDC, run.values[1][1]) << c.name << " on " << core;
            EXPECT_EQ((SVec4Words{0, 0, 0, c.mark}), run.values[0][1]) << c.name << " on " << core;
        }
    }
}

TEST(VertexStageHeader, MarkingVariantListing)
{
    CVertexStageFixture f(3);
    f.Key().Flags = kVertexHeader;
    // Both header registers are cleared first because the later writes are predicated: where w <
    // 0, U1 is not written again and must already be zero. The position is worked on in its copy
    // S0, so adding 0.0 does not touch output 0 itself.
    f.GlobalData().SetWorkaround(16, 2);
    f.GlobalData().SetWorkaround(17, 1);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
    // 1/w into W.w, the sign of P into the flag, P + 0.0; where w < 0 the mark, elsewhere P x 1/w and
    // 1/w.
    EXPECT_EQ(f.Expand("cp 0 r{U1} #0x0\n"
                       "cp 0 r{U0} #0x0\n"
                       "dm 19 r{S0} <- r{O0}\n"
                       "cp 12 r{D0}.w <- r{S0}\n"
                       "cmp 41 f{F0} <- r{S0} #0x0 c=4\n"
                       "cp 24 r{S0} <- r{S0}\n"
                       "cp 36 r{U0}.w <- f{F0}.wwww r{U0} #0x80\n"
                       "cp 52 r{U1}.xyz <- f{F0}.wwww r{S0} r{D0}.wwww inv\n"
                       "cp 7 r{U1}.w <- f{F0}.wwww r{D0} inv\n"),
              f.Dump());
}

TEST(VertexStageHeader, NegativeZeroBecomesPositiveUnderTheWorkaround)
{
    // With w = 4 the factor is 0.25, and -0.0 x 0.25 stays -0.0, the word 0x80000000. Adding 0.0
    // first turns it into +0.0, and the products of 2 and 4 are not affected.
    const SVec4Words p = Floats(-0.0f, 2, -0.0f, 4);
    SHeaderRun without = RunPositionHeader(7, kVertexHeader, {}, p, p);
    EXPECT_EQ((SVec4Words{0x80000000u, FloatWord(0.5f), 0x80000000u, FloatWord(0.25f)}), without.values[1][0]);
    // The addition must be present in the plain, the marking and the zeroing variant alike, so the
    // bit is tried alone and with each of the other two.
    for (const auto& variant : {std::vector<std::pair<uint32_t, uint32_t>>{{17, 1}},
                                std::vector<std::pair<uint32_t, uint32_t>>{{17, 1}, {16, 2}},
                                std::vector<std::pair<uint32_t, uint32_t>>{{17, 1}, {16, 3}}})
    {
        SHeaderRun with = RunPositionHeader(7, kVertexHeader, variant, p, p);
        EXPECT_EQ(Floats(0, 0.5f, 0, 0.25f), with.values[1][0]) << variant.size();
    }
}

TEST(VertexStageHeader, PositionSpaceOneCopiesThePosition)
{
    // The marking bit is set as well, to show that it has no effect here: a position with w = -1
    // is copied as it is, without a mark and without a division.
    SHeaderRun run = RunPositionHeader(4, kVertexHeader | kPositionSpace, {{16, 2}}, Floats(1, 2, 3, 2),
                                       Floats(1, 2, 3, -1));
    EXPECT_EQ(Floats(1, 2, 3, 2), run.values[1][0]);
    EXPECT_EQ(Floats(1, 2, 3, -1), run.values[1][1]);
    EXPECT_EQ((SVec4Words{0, 0, 0, 0}), run.values[0][1]) << "no mark";
    EXPECT_TRUE(LinesStarting(run.listing, "cp 12").empty()) << "no reciprocal\n" << run.listing;
}

TEST(VertexStageHeader, APositionWithoutItsFourChannelsIsNoPosition)
{
    CVertexStageFixture f(7);
    f.Key().Flags = kVertexHeader | kDefaultDepth;
    // The mask lacks w, and without it there is no 1/w. The header registers and N are cleared and
    // nothing more; the default depth is not even loaded, as there is no position to put it in.
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZ);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
    EXPECT_EQ(f.Expand("cp 0 r{N} #0x0\ncp 0 r{U1} #0x0\ncp 0 r{U0} #0x0\n"), f.Dump());
}

TEST(VertexStageHeader, DefaultDepthReachesTheHeaderTheURBSlotAndThe4DPosition)
{
    CVertexStageFixture f(7);
    f.Key().Flags = kVertexHeader | kDefaultDepth;
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build("mov o0, v0"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const unsigned int count = f.List()->GetInstructionCount();
    ASSERT_EQ(f.Expand("urb 1 <- r{U0} r{U1} r{N} r{N} r{S0} r{H} off=0 last"),
              decomposertest::Line(*f.List()->GetInstruction(count - 1)));
    const uint32_t u1 = f.Reg("{U1}"), s0 = f.Reg("{S0}"), n = f.Reg("{N}");
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    // K.z = 0.25 replaces the z of both vertices, so the 6 and the 1 given as input must appear
    // nowhere. Replacing comes before the division: header 1.z is 0.25 x 0.5 = 0.125 for w = 2 and
    // 0.25 x 0.25 = 0.0625 for w = 4. The 9s for the second vertex are a decoy.
    ASSERT_TRUE(f.RunOnEU(0, count - 1,
                          {{f.Reg("{V0}"), {Floats(2, 4, 6, 2), Floats(-1, 1, 1, 4)}},
                           {f.Reg("{K}"), {Floats(0, 0, 0.25f, 0), Floats(9, 9, 9, 9)}}},
                          {u1, s0, n}, values));
    EXPECT_EQ(Floats(1, 2, 0.125f, 0.5f), values[u1][0]);
    EXPECT_EQ(Floats(-0.25f, 0.25f, 0.0625f, 0.25f), values[u1][1]);
    EXPECT_EQ(Floats(2, 4, 0.25f, 2), values[s0][0]) << "the URB slot of the position";
    EXPECT_EQ(Floats(-1, 1, 0.25f, 4), values[s0][1]);
    EXPECT_EQ(Floats(2, 4, 0.25f, 2), values[n][0]) << "the 4D position";
}

TEST(VertexStageHeader, DefaultDepthOfAnIndexedPositionReachesItsScratchCopy)
{
    // Two input blocks put output 1 at block 2 + 1 = 3.
    STableCounts counts;
    counts.indexedInputScratch = 2;
    CVertexStageFixture f(4, counts);
    f.Key().Flags = kVertexHeader | kDefaultDepth | kPositionSpace;
    f.Shader().DeclareOutput(1, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareIndexedOutput(1, 1);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
    // The position is read from scratch, gets its new z, and goes back to both the register and
    // the block. It passes through D0 because a store takes its value from a work group. Without
    // the scratch write, the epilog, which stages indexed outputs from scratch, would send the old
    // depth. The second read carries ow=1 because a write now precedes it.
    EXPECT_EQ(f.Expand("cp 0 r{U1} #0x0\n"
                       "cp 0 r{U0} #0x0\n"
                       "dm 8 r{S0} <- r{H} #3\n"
                       "dm 27 r{S1} <- r{K}^0\n"
                       "cp 7 r{S0}.z <- r{S1}\n"
                       "dm 19 r{D0} <- r{S0}\n"
                       "dm 19 r{O1} <- r{D0}\n"
                       "dm 17 <- r{H} r{D0} #3\n"
                       "dm 8 r{S0} <- r{H} #3 ow=1\n"
                       "cp 7 r{U1} <- r{S0}\n"),
              f.Dump());
}

TEST(VertexStageHeader, PointSizeIsClampedAndTheLastDeclarationCounts)
{
    // size holds the point size of each vertex and field the word expected in header 0.w. For
    // example 0.25 x 8 + 0.5 = 2.5, cut to 2 and shifted by 8 gives 512; 300 is first lowered to
    // 255, and 2040 shifted by 8 is 522240.
    struct Case
    {
        float size[2];
        uint32_t field[2];
    };
    // x 8 + 0.5, truncated, from bit 8; clamped to [0, 255] first (NaN takes the minimum).
    const Case cases[] = {{{1.0f, 300.0f}, {2048, 522240}},
                          {{-3.0f, 0.25f}, {0, 512}},
                          {{std::numeric_limits<float>::quiet_NaN(), 255.0f}, {0, 522240}}};
    for (const Case& c : cases)
    {
        CVertexStageFixture f(7);
        f.Key().Flags = kVertexHeader;
        f.Shader().DeclareOutput(1, SHADER_USAGE_POINT_SIZE, 0, SHADER_MASK_X);
        // A second declaration of the same usage replaces the first, and the two-component mask
        // makes the test tell w from z.
        f.Shader().DeclareOutput(3, SHADER_USAGE_POINT_SIZE, 0, SHADER_MASK(SHADER_MASK_Z | SHADER_MASK_W));
        ASSERT_TRUE(f.Build(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
        const uint32_t u0 = f.Reg("{U0}");
        std::map<uint32_t, std::array<SVec4Words, 2>> values;
        // Output 1 is not read and output 3's z is a decoy: only output 3's w is the point size. The
        // constant is delivered for the first vertex and replicated.
        ASSERT_TRUE(f.RunOnEU(0, ~0u,
                              {{f.Reg("{O3}"), {Floats(0, 0, 50, c.size[0]), Floats(0, 0, 50, c.size[1])}},
                               {f.Reg("{K}"), {Floats(0, 255, 0, 0), Floats(1, 2, 3, 4)}}},
                              {u0}, values));
        EXPECT_EQ((SVec4Words{0, 0, 0, c.field[0]}), values[u0][0]) << c.size[0];
        EXPECT_EQ((SVec4Words{0, 0, 0, c.field[1]}), values[u0][1]) << c.size[1];
    }
}

TEST(VertexStageHeader, ClipAndCullFlagsFollowTheDistanceComponents)
{
    CVertexStageFixture f(7, Outputs(8));
    f.Key().Flags = kVertexHeader;
    // Bits are given out by declared component, clip distances first: o5.xyz take bits 0 to 2 and
    // o6.xy bits 3 and 4. The undeclared components take no bit, whatever they hold.
    f.Shader().DeclareOutput(5, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZ);
    f.Shader().DeclareOutput(6, SHADER_USAGE_CULL_DISTANCE, 0, SHADER_MASK_XY);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
    // NaN must set its flag as a negative distance does, while 0 and -0.0 must not, so the test
    // behaves as "not greater than or equal to zero".
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t u0 = f.Reg("{U0}");
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    ASSERT_TRUE(f.RunOnEU(0, ~0u,
                          {{f.Reg("{O5}"), {Floats(-1, 0, nan, 7), Floats(1, -2, 3, -9)}},
                           {f.Reg("{O6}"), {Floats(2, -0.5f, -1, -1), Floats(nan, -0.0f, -1, -1)}}},
                          {u0}, values));
    // Vertex 0: bits 0 (-1), 2 (NaN), 4 (-0.5); vertex 1: bits 1 (-2), 3 (NaN). -0.0 and o5.w set none.
    EXPECT_EQ((SVec4Words{0, 0, 0, 0x15}), values[u0][0]);
    EXPECT_EQ((SVec4Words{0, 0, 0, 0x0A}), values[u0][1]);
}

TEST(VertexStageHeader, MoreThanEightDistancesAreRefused)
{
    // Eight components fill bits 0-7; a ninth would land in the point size.
    for (unsigned int extra : {0u, 1u})
    {
        CVertexStageFixture f(7, Outputs(8));
        f.Key().Flags = kVertexHeader;
        f.Shader().DeclareOutput(2, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(3, SHADER_USAGE_CULL_DISTANCE, 0, SHADER_MASK_XYZW);
        if (extra != 0)
        {
            f.Shader().DeclareOutput(4, SHADER_USAGE_CLIP_DISTANCE, 1, SHADER_MASK_X);
        }
        ASSERT_TRUE(f.Build(""));
        // The step is called on its own, not through CreateVertexHeader, so the listing has just
        // its instructions.
        const RETVAL result = f.Stage()->ClipCullDistanceVertexHeader(f.List());
        const std::string listing = f.Dump();
        if (extra == 0)
        {
            EXPECT_EQ(RETVAL_SUCCESS, result);
            // One predicated instruction per component; the eighth sets bit 7, which is 0x80.
            EXPECT_EQ(8u, LinesStarting(listing, "cp 36").size()) << listing;
            EXPECT_NE(std::string::npos, listing.find("#0x80")) << listing;
        }
        else
        {
            // The components are counted before anything is appended, so a refusal leaves the list
            // empty and not half filled.
            EXPECT_EQ(RETVAL_FAILURE, result);
            EXPECT_EQ("", listing);
        }
    }
}

} // namespace

namespace
{

TEST(VertexStageKernel, TheURBEntryHoldsTheHeaderThenTheOutputs)
{
    CVertexStageFixture f(7);
    f.Key().Flags = kVertexHeader;
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build("mov o0, v0\nmov o1, v1"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Dividing by w gives (1, 2, 3) for both vertices and leaves 1/w, 0.5 and 0.25, to tell them
    // apart.
    const std::array<SVec4Words, 2> position = {Floats(2, 4, 6, 2), Floats(4, 8, 12, 4)};
    const std::array<SVec4Words, 2> colour = {Floats(0.5f, 1.5f, 2.5f, 3.5f), Floats(-1, -2, -3, -4)};
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    std::vector<eutest::SEUSend> sends;
    ASSERT_TRUE(f.RunOnEU(0, ~0u, {{f.Reg("{V0}"), position}, {f.Reg("{V1}"), colour}}, {}, values, &sends));
    EXPECT_TRUE(sends.back().EndOfThread);
    // The thread end is checked on the last message of the whole run first; then the list is
    // reduced to the URB writes.
    sends = URBWrites(sends);
    ASSERT_EQ(1u, sends.size());
    const eutest::SEUSend& write = sends[0];
    EXPECT_TRUE(write.EndOfThread) << "the last write ends the thread";
    EXPECT_EQ(0u, URBOffset(write));
    // The count is 1 for the message header, 2 for the vertex header, 2 for the 4D position and 2
    // for the outputs. Payload register 0 is the message header, so the entry itself starts at
    // index 1.
    ASSERT_EQ(7u, write.MessageLength) << "the message header, then six registers";
    const std::array<SVec4Words, 2> zero{};
    EXPECT_EQ(zero, PayloadRegister(write, 1)) << "header 0";
    EXPECT_EQ((std::array<SVec4Words, 2>{Floats(1, 2, 3, 0.5f), Floats(1, 2, 3, 0.25f)}), PayloadRegister(write, 2))
        << "header 1: x/w, y/w, z/w, 1/w";
    EXPECT_EQ(position, PayloadRegister(write, 3)) << "the 4D position";
    EXPECT_EQ(position, PayloadRegister(write, 4)) << "the 4D position again";
    EXPECT_EQ(position, PayloadRegister(write, 5)) << "output 0";
    EXPECT_EQ(colour, PayloadRegister(write, 6)) << "output 1";
}

TEST(VertexStageKernel, SeventeenRegistersGoInTwoWrites)
{
    CVertexStageFixture f(4, Outputs(16));
    f.Key().Flags = kVertexHeader;
    std::string listing;
    for (unsigned int i = 0; i < 4; ++i)
    {
        f.Shader().DeclareInput(i, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    }
    // Fifteen outputs and two header registers make the 17 that do not fit one write. Output o
    // copies input o % 4, so neighbouring outputs differ and a swapped or shifted register shows.
    for (unsigned int o = 0; o < 15; ++o)
    {
        f.Shader().DeclareOutput(o, SHADER_USAGE_TEXCOORD, o, SHADER_MASK_XYZW);
        listing.append("mov o").append(std::to_string(o)).append(", v").append(std::to_string(o % 4)).append("\n");
    }
    ASSERT_TRUE(f.Build(listing));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    std::map<uint32_t, std::array<SVec4Words, 2>> in;
    std::array<std::array<SVec4Words, 2>, 4> inputs;
    for (unsigned int i = 0; i < 4; ++i)
    {
        // The words are distinct by input, vertex and component and are compared as raw bits.
        // Input 1 holds 0x100 to 0x103 for the first vertex and 0x1004 to 0x1007 for the second.
        inputs[i] = {SVec4Words{0x100 * i, 0x100 * i + 1, 0x100 * i + 2, 0x100 * i + 3},
                     SVec4Words{0x1000 * i + 4, 0x1000 * i + 5, 0x1000 * i + 6, 0x1000 * i + 7}};
        std::string name = "{V";
        name.append(std::to_string(i)).append("}");
        in[f.Reg(name)] = inputs[i];
    }
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    std::vector<eutest::SEUSend> sends;
    ASSERT_TRUE(f.RunOnEU(0, ~0u, in, {}, values, &sends));
    sends = URBWrites(sends);
    ASSERT_EQ(2u, sends.size());
    // Header 0 and 1 (no position, no point size: 0), outputs 0-11 at offset 0; outputs 12-14 at 7.
    ASSERT_EQ(15u, sends[0].MessageLength);
    EXPECT_FALSE(sends[0].EndOfThread);
    EXPECT_EQ(0u, URBOffset(sends[0]));
    const std::array<SVec4Words, 2> zero{};
    EXPECT_EQ(zero, PayloadRegister(sends[0], 1));
    EXPECT_EQ(zero, PayloadRegister(sends[0], 2));
    for (unsigned int o = 0; o < 12; ++o)
    {
        // Message header and vertex header take payload registers 0 to 2, so output 0 is at 3 and
        // output 11 at 14, the last of the 15.
        EXPECT_EQ(inputs[o % 4], PayloadRegister(sends[0], 3 + o)) << "output " << o;
    }
    // The second write repeats the message header but not the vertex header, so it is 1 + 3
    // registers long and output 12 is at 12 - 11 = 1.
    ASSERT_EQ(4u, sends[1].MessageLength);
    EXPECT_TRUE(sends[1].EndOfThread);
    // The first write covered 14 registers and the offset counts pairs, hence 7.
    EXPECT_EQ(7u, URBOffset(sends[1]));
    for (unsigned int o = 12; o < 15; ++o)
    {
        EXPECT_EQ(inputs[o % 4], PayloadRegister(sends[1], o - 11)) << "output " << o;
    }
}

} // namespace

namespace
{

// The stage of the render core: the generation 6 one on render core 8.
bool BuildOn(CVertexStageFixture& f, uint32_t core, const std::string& listing)
{
    // A stage for core 8 has to come from BuildGen6, as the vertex Create used elsewhere refuses
    // that core.
    return core == 8 ? f.BuildGen6(listing) : f.Build(listing);
}

// A for loop (counter 0 to 3) in which vertex 0 continues and vertex 1 then leaves by a break of each
// form, in the same iteration: the break finds no vertex running, and must not take vertex 0 out of
// the loop with it. Vertex 0 runs the four iterations, vertex 1 one, its counter left at 0.
TEST(VertexStageFlowEURun, ABreakAfterAContinueInAForLoopMeetsTheContinuedVertex)
{
    // v0.y is 1 in vertex 0 and 0 in vertex 1, so the conditional forms hold for vertex 1. The
    // plain break needs no condition because vertex 0 has already continued when it is reached.
    const char* const leaves[] = {
        "break\n",
        "breakc.z v0.y\n",
        "break_cmp.eq v0.y, l(0)\n",
        "if.z v0.y\nbreak\nendif\n",
    };
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        for (const char* leave : leaves)
        {
            CVertexStageFixture f(core);
            f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
            f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
            f.Shader().DeclareTemporaryRegisters(4);
            // r2.x counts the iterations that a vertex enters, and r2.y receives the loop counter
            // after the loop. Both go out through output 1, which is where the checks read them.
            const std::string listing = std::string("mov r2, l(0, 0, 0, 0)\nfor r1.x, l(0x0), l(0x4), l(0x1)\n") +
                                        "iadd r2.x, r2.x, l(1)\ncontinuec.nz v0.y\n" + leave +
                                        "endfor\nmov r2.y, r1.x\nmov o1, r2\n";
            ASSERT_TRUE(BuildOn(f, core, listing)) << listing;
            ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << listing << "core " << core;
            const uint32_t o1 = f.Reg("{O1}");
            std::map<uint32_t, std::array<SVec4Words, 2>> values;
            // Both vertices run at once in the interpreter, which is what lets the continue of one
            // meet the break of the other.
            ASSERT_TRUE(f.RunOnEU(0, ~0u, {{f.Reg("{V0}"), {SVec4Words{0, 1, 0, 0}, SVec4Words{1, 0, 0, 0}}}}, {o1},
                                  values))
                << listing << "core " << core;
            // The first index after the register is the vertex, the second the component.
            EXPECT_EQ(4u, values[o1][0][0]) << leave << "core " << core << ", vertex 0 continued";
            EXPECT_EQ(1u, values[o1][1][0]) << leave << "core " << core << ", vertex 1 left";
            EXPECT_EQ(4u, values[o1][0][1]) << leave << "core " << core << ", the counter of vertex 0";
            // The break leaves before the loop adds its step, so the counter of vertex 1 is still
            // the start value 0. Vertex 0 ends at 4, the value at which the loop stops.
            EXPECT_EQ(0u, values[o1][1][1]) << leave << "core " << core << ", the counter of vertex 1";
        }
    }
}

// A while loop and a do loop (r1.x counting the passes to four) whose body continues in vertex 0 only:
// the end test after the continue label meets vertex 0 too, which runs the four passes like vertex 1.
TEST(VertexStageFlowEURun, AWhileOrDoWhoseBodyContinuesTestsTheContinuedVertexToo)
{
    // open starts the loop, step computes the end condition inside the body, and close ends it.
    // The while form needs the condition before the loop as well, since it is tested on entry.
    const struct
    {
        const char* open;
        const char* step;
        const char* close;
    } loops[] = {
        {"isetp.lt r0.x, r1.x, l(4)\nwhile.nz r0.xxxx\n", "isetp.lt r0.x, r1.x, l(4)\n", "endwhile\n"},
        {"do\n", "isetp.ge r0.x, r1.x, l(4)\n", "enddo.nz r0.x\n"},
    };
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        for (const auto& loop : loops)
        {
            CVertexStageFixture f(core);
            f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
            f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
            f.Shader().DeclareTemporaryRegisters(4);
            // step has to stand before the continue. Vertex 0 skips what follows the continue, so
            // a condition computed there would be stale when the end test reads r0.x. The add to
            // r2.x stands after it on purpose and counts the passes that did not continue.
            const std::string listing = std::string("mov r2, l(0, 0, 0, 0)\nmov r1, l(0, 0, 0, 0)\n") + loop.open +
                                        "iadd r1.x, r1.x, l(1)\n" + loop.step + "continuec.nz v0.y\n" +
                                        "iadd r2.x, r2.x, l(1)\n" + loop.close + "mov r2.y, r1.x\nmov o1, r2\n";
            ASSERT_TRUE(BuildOn(f, core, listing)) << listing;
            ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << listing << "core " << core;
            const uint32_t o1 = f.Reg("{O1}");
            std::map<uint32_t, std::array<SVec4Words, 2>> values;
            ASSERT_TRUE(f.RunOnEU(0, ~0u, {{f.Reg("{V0}"), {SVec4Words{0, 1, 0, 0}, SVec4Words{1, 0, 0, 0}}}}, {o1},
                                  values))
                << listing << "core " << core;
            // Vertex 0 skips every add after the continue; both count four passes.
            EXPECT_EQ(0u, values[o1][0][0]) << loop.close << "core " << core;
            EXPECT_EQ(4u, values[o1][1][0]) << loop.close << "core " << core;
            EXPECT_EQ(4u, values[o1][0][1]) << loop.close << "core " << core << ", vertex 0 continued";
            EXPECT_EQ(4u, values[o1][1][1]) << loop.close << "core " << core;
        }
    }
}

// The same in loops without a counter (while, loop and do), r1.x counting the passes: vertex 0 runs
// the four passes, vertex 1 one; alone, and inside a for loop of two passes, which runs them twice.
TEST(VertexStageFlowEURun, ABreakAfterAContinueInALoopWithoutACounterMeetsTheContinuedVertex)
{
    // The loop form has no condition at its end; it computes the condition and breaks at the top,
    // so its step is empty and a continued vertex reaches the test through the jump back.
    const struct
    {
        const char* open;
        const char* step;
        const char* close;
    } loops[] = {
        {"isetp.lt r0.x, r1.x, l(4)\nwhile.nz r0.xxxx\n", "isetp.lt r0.x, r1.x, l(4)\n", "endwhile\n"},
        {"loop\nisetp.ge r0.x, r1.x, l(4)\nbreakc.nz r0.x\n", "", "endloop\n"},
        {"do\n", "isetp.ge r0.x, r1.x, l(4)\n", "enddo.nz r0.x\n"},
    };
    // The four forms of the for loop test above, with v0.y again selecting vertex 1.
    const char* const leaves[] = {
        "break\n",
        "breakc.z v0.y\n",
        "break_cmp.eq v0.y, l(0)\n",
        "if.z v0.y\nbreak\nendif\n",
    };
    // Two passes put the loop inside another one, where leaving the inner loop must not take
    // vertex 1 out of the outer loop.
    for (unsigned int passes : {1u, 2u})
    {
        for (uint32_t core : {3u, 4u, 7u, 8u})
        {
            for (const auto& loop : loops)
            {
                for (const char* leave : leaves)
                {
                    CVertexStageFixture f(core);
                    f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
                    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
                    f.Shader().DeclareTemporaryRegisters(4);
                    // r1.x is cleared at the start of the body, so each outer pass counts afresh,
                    // while r2.x is cleared once before everything and adds up over the passes.
                    const std::string body = std::string("mov r1, l(0, 0, 0, 0)\n") + loop.open +
                                             "iadd r2.x, r2.x, l(1)\niadd r1.x, r1.x, l(1)\n" + loop.step +
                                             "continuec.nz v0.y\n" + leave + loop.close + "mov r2.y, r1.x\n";
                    const std::string listing =
                        std::string("mov r2, l(0, 0, 0, 0)\n") +
                        (passes == 2 ? "for r3.x, l(0x0), l(0x2), l(0x1)\n" + body + "endfor\n" : body) +
                        "mov o1, r2\n";
                    // The listing is printed on failure because it differs with each combination
                    // of passes, loop and leave.
                    ASSERT_TRUE(BuildOn(f, core, listing)) << listing;
                    ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << listing << "core " << core;
                    const uint32_t o1 = f.Reg("{O1}");
                    std::map<uint32_t, std::array<SVec4Words, 2>> values;
                    ASSERT_TRUE(f.RunOnEU(0, ~0u,
                                          {{f.Reg("{V0}"), {SVec4Words{0, 1, 0, 0}, SVec4Words{1, 0, 0, 0}}}},
                                          {o1}, values))
                        << listing << "core " << core;
                    const std::string where = listing + "core " + std::to_string(core);
                    // Vertex 0 adds four per outer pass, so r2.x is 4 or 8; vertex 1 adds one,
                    // giving 1 or 2. A vertex 1 lost from the outer loop would show 1 where 2 is
                    // expected.
                    EXPECT_EQ(passes * 4, values[o1][0][0]) << where << ", vertex 0 continued";
                    EXPECT_EQ(passes * 1, values[o1][1][0]) << where << ", vertex 1 left";
                    // r1.x holds the count of the last outer pass alone, so these two values do
                    // not depend on passes.
                    EXPECT_EQ(4u, values[o1][0][1]) << where << ", vertex 0 continued";
                    EXPECT_EQ(1u, values[o1][1][1]) << where << ", vertex 1 left";
                }
            }
        }
    }
}

} // namespace
