// The generation 6 vertex stage decomposer: the factory, the output declarations, the header of two
// or four registers, the URB write split, the refusal of outputs past the URB slots, and the URB entry
// of a position-only shader run in the EU interpreter.
#include "GHAL3D/decomposer/Gen6_0VertexShaderDecomposer.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "kstd/GfxMem.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/PixelStageFixture.h"
#include "tests/decomposer/support/VertexStageFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The render core number these tests build for, the one value of 7, 8 and 9 that the factory
// accepts.
constexpr uint32_t kGen6 = 8;

// Sets the size of the output table and leaves the other counts at their defaults. Tests that
// declare higher output registers ask for a larger table here.
STableCounts Outputs(unsigned int outputs)
{
    STableCounts counts;
    counts.outputs = outputs;
    return counts;
}

// " r{S<first>} ... r{S<last>}".
std::string Slots(unsigned int first, unsigned int last)
{
    // Both ends are included and each entry brings its own leading space, so the text can be
    // appended straight to a message's operands: Slots(0, 2) gives " r{S0} r{S1} r{S2}".
    std::string text;
    for (unsigned int k = first; k <= last; ++k)
    {
        text.append(" r{S").append(std::to_string(k)).append("}");
    }
    return text;
}

// The lines of the listing that start with one of the prefixes, in order.
std::string Lines(const std::string& listing, std::initializer_list<std::string> prefixes)
{
    std::string text;
    for (const std::string& line : LinesStarting(listing, ""))
    {
        for (const std::string& prefix : prefixes)
        {
            if (line.compare(0, prefix.size(), prefix) == 0)
            {
                text.append(line).append("\n");
                // Stops at the first match, so a line that fits two prefixes is listed once.
                break;
            }
        }
    }
    return text;
}

TEST(Gen6VertexStageDecomposer, CreateTakesRenderCoreEightOnlyAndTheCapacityFromTheCapabilities)
{
    for (uint32_t core : {7u, 8u, 9u})
    {
        CVertexStageFixture f(core);
        S3DKernelHardwareCapabilities caps{};
        caps.ClipCullCapacity = 8;
        // Starts as a pointer that is not null and not a stage. The refused cores 7 and 9 must
        // therefore set it to null themselves; a Create that returned early without touching it
        // would fail the null check below.
        CGen6_0VertexShaderDecomposer* stage = reinterpret_cast<CGen6_0VertexShaderDecomposer*>(&caps);
        SGen6VertexShaderKernelProgramCacheKey key{};
        const RETVAL result = CGen6_0VertexShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(),
                                                                    caps, &key, &f.Table(), stage);
        EXPECT_EQ(core == 8 ? RETVAL_SUCCESS : RETVAL_FAILURE, result) << core;
        EXPECT_EQ(core == 8, stage != nullptr) << core;
        if (stage != nullptr)
        {
            EXPECT_EQ(8u, stage->GetDistanceCapacity());
            EXPECT_NE(nullptr, stage->GetDistances());
            EXPECT_NE(nullptr, stage->GetChannelDecomposer());
            // No outputs have been parsed at this point. The marker has to differ from 0, since 0
            // is a valid register: the position-only shader further down reports its position
            // there.
            EXPECT_EQ(CGen6_0VertexShaderDecomposer::kNone, stage->GetPositionRegister());
            EXPECT_EQ(CGen6_0VertexShaderDecomposer::kNone, stage->GetPointSizeRegister());
            EXPECT_EQ(CGen6_0VertexShaderDecomposer::kNone, stage->GetPointSizeChannel());
            EXPECT_TRUE(stage->UsesIPBasedFlowControl());
        }
        // For the refused cores this is a Delete of null, which must be harmless.
        CGen6_0VertexShaderDecomposer::Delete(stage);
        EXPECT_EQ(nullptr, stage);
    }
    CGen6_0VertexShaderDecomposer* none = nullptr;
    CGen6_0VertexShaderDecomposer::Delete(none);
    EXPECT_EQ(nullptr, none);
}

TEST(Gen6VertexStageDecomposer, AFailingAllocationIsTheResultAndLeavesNothing)
{
    // The object, the label table, the channel decomposer and the distance table fail in turn.
    bool succeeded = false;
    // Each round lets one more allocation through before the failure, until Create needs fewer
    // than n and succeeds. The bound of 64 ends the loop if that never happens, and the check
    // after the loop then reports it.
    for (uint64_t n = 1; n < 64 && !succeeded; ++n)
    {
        CVertexStageFixture f(kGen6);
        S3DKernelHardwareCapabilities caps{};
        caps.ClipCullCapacity = 8;
        SGen6VertexShaderKernelProgramCacheKey key{};
        CGen6_0VertexShaderDecomposer* stage = nullptr;
        // Taken after the fixture is built, so the fixture's own blocks are part of the baseline
        // and only what Create leaves behind can change the count.
        const int64_t before = kSTD::GetLiveBlockCount();
        kSTD::SetAllocationFailure(n);
        const RETVAL result = CGen6_0VertexShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(),
                                                                    caps, &key, &f.Table(), stage);
        // Disarmed before anything else runs, so the checks and the cleanup can't hit the pending
        // failure.
        kSTD::SetAllocationFailure(0);
        succeeded = result == RETVAL_SUCCESS;
        if (!succeeded)
        {
            // Only the low 16 bits are compared, so a result that carries more in its upper bits
            // still counts as out of memory.
            EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result & 0xFFFFu) << n;
            EXPECT_EQ(nullptr, stage) << n;
            EXPECT_EQ(before, kSTD::GetLiveBlockCount()) << "allocation " << n << " failing leaks";
        }
        CGen6_0VertexShaderDecomposer::Delete(stage);
    }
    EXPECT_TRUE(succeeded);
}

TEST(Gen6VertexStageDecomposer, JIPLabelsComeFromTheVertexCounter)
{
    CVertexStageFixture f(kGen6);
    ASSERT_TRUE(f.BuildGen6(""));
    CGen4VertexShaderDecomposer& s = *f.Stage();
    EXPECT_TRUE(s.NoJIPLabel());
    ASSERT_EQ(RETVAL_SUCCESS, s.PushLoopLabels());
    ASSERT_EQ(RETVAL_SUCCESS, s.PushOneJIPLabel());
    EXPECT_EQ(3u, s.GetJIPLabel()) << "the loop took 0, 1 and 2";
    ASSERT_EQ(RETVAL_SUCCESS, s.PushOneBreakLabel());
    // The break label is taken after the JIP label from the same counter, hence 4. It covers the
    // loop's own break label, which was 2.
    EXPECT_EQ(4u, s.GetBreakLabel());
    // The JIP label can go while the later break label is still pushed, because the two kinds sit
    // on separate stacks.
    EXPECT_EQ(RETVAL_SUCCESS, s.PopOneJIPLabel());
    EXPECT_TRUE(s.NoJIPLabel());
    EXPECT_EQ(RETVAL_FAILURE, s.PopOneJIPLabel());
}

TEST(Gen6VertexStageDecomposer, ResourceStrideOfStructuredResources)
{
    CVertexStageFixture f(kGen6);
    f.Shader().DeclareResourceStructured(2, 48);
    f.Shader().DeclareResource(3, SHADER_RESOURCE_TYPE(1), SHADER_RESOURCE_RETURN_TYPE(1));
    ASSERT_TRUE(f.BuildGen6(""));
    const CGen6_0VertexShaderDecomposer& s = *f.Gen6();
    struct Case
    {
        unsigned int index;
        SHADER_REGISTER_FILE file;
        unsigned int stride;
    };
    // Index 2 appears with three register files to show that the file is looked at before the
    // declaration. A resource without a structured stride answers 0, while a file that holds no
    // resources answers 0x7FFFFFFF, so a caller can tell the two apart.
    const Case cases[] = {
        {2, SHADER_FILE_RESOURCE, 48},
        {3, SHADER_FILE_RESOURCE, 0}, // declared, not structured
        {5, SHADER_FILE_RESOURCE, 0}, // not declared
        {2, SHADER_FILE_SAMPLER, 0x7FFFFFFF},
        {2, SHADER_FILE_INPUT, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.stride, s.GetShaderResourceStride(c.index, c.file)) << c.index << " file " << c.file;
    }
    // Resource 3 was declared with return type 1. Of these three calls only the one naming the
    // resource file with 3 as its last argument gets that value; the others get 0.
    EXPECT_EQ(1u, s.GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(3, SHADER_FILE_RESOURCE, 3));
    EXPECT_EQ(0u, s.GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(3, SHADER_FILE_RESOURCE, 2));
    EXPECT_EQ(0u, s.GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(3, SHADER_FILE_SAMPLER, 3));
}

TEST(Gen6VertexStageEpilog, APositionOnlyShaderWritesOneMessageOfFourRegisters)
{
    CVertexStageFixture f(kGen6);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.BuildGen6(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ(0u, f.Gen6()->GetPositionRegister());
    // The prolog; the epilog: both header registers cleared, the position into header 1 through URB
    // slot 0, the output into its slot, the spare cleared for the odd count of three.
    EXPECT_EQ(f.Expand("cp 1 r{D0} #0x30000000\n"
                       "dm 19 r{O0} <- r{D0}\n"
                       "cp 0 r{U0} #0x0\n"
                       "cp 0 r{U1} #0x0\n"
                       "dm 19 r{S0} <- r{O0}\n"
                       "cp 7 r{U1} <- r{S0}\n"
                       "dm 19 r{S0} <- r{O0}\n"
                       "cp 0 r{D1} #0x0\n"
                       "urb 1 <- r{U0} r{U1} r{S0} r{D1} r{H} off=0 last\n"),
              f.Dump());

    // One register holds a vector for each of two vertices. The first has a w of 2, so a division
    // by w on the way to the URB would show up as changed values.
    const std::array<SVec4Words, 2> position = {Floats(2, 4, 6, 2), Floats(-1, 0.5f, 8, 1)};
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    std::vector<eutest::SEUSend> sends;
    // The run starts at instruction 2, past the prolog's constant and its copy into O0. Starting
    // at 0 would overwrite the position given here with the prolog's value.
    ASSERT_TRUE(f.RunOnEU(2, ~0u, {{f.Reg("{O0}"), position}}, {}, values, &sends));
    sends = URBWrites(sends);
    ASSERT_EQ(1u, sends.size());
    const eutest::SEUSend& write = sends[0];
    EXPECT_TRUE(write.EndOfThread);
    EXPECT_EQ(0u, URBOffset(write));
    // Payload register 0 is the message header, so U0, U1, S0 and the padding follow at 1 to 4.
    ASSERT_EQ(5u, write.MessageLength) << "the message header, then four registers";
    const std::array<SVec4Words, 2> zero{};
    EXPECT_EQ(zero, PayloadRegister(write, 1)) << "header 0";
    EXPECT_EQ(position, PayloadRegister(write, 2)) << "header 1: the position as it stands";
    EXPECT_EQ(position, PayloadRegister(write, 3)) << "output 0";
    EXPECT_EQ(zero, PayloadRegister(write, 4)) << "the padding";
}

// The registers to send are the two of the header plus one for each output, cut into messages of
// up to 14. An odd remainder is filled up with the cleared D1, and only the last message carries
// the end mark. With 13 outputs there are 15 registers: 14 go first, then S12 and D1. With 15
// outputs there are 17: 14, then S12 to S14 and D1.
TEST(Gen6VertexStageEpilog, WritesOfAtMostFourteenRegistersTheLastOneEven)
{
    struct Case
    {
        unsigned int outputs; // the header adds two registers
        const char* writes;
    };
    // U0, U1 and S0 to S11 make 14. The line is left open at its end because it closes with the
    // end mark when it is the only message and without it when another follows.
    const std::string fourteen = std::string("urb 1 <- r{U0} r{U1}") + Slots(0, 11) + " r{H} off=0";
    const std::string one = fourteen + " last\n";
    const std::string firstOfTwo = fourteen + "\n";
    // The offset counts pairs of registers, so the 14 already written put the second message at 7.
    const std::string fifteen = firstOfTwo + "cp 0 r{D1} #0x0\nurb 1 <- r{S12} r{D1} r{H} off=7 last\n";
    const std::string seventeen =
        firstOfTwo + "cp 0 r{D1} #0x0\nurb 1 <- r{S12} r{S13} r{S14} r{D1} r{H} off=7 last\n";
    // The cases keep bare pointers into the strings above, so those strings must be named
    // variables that live as long as the loop; a temporary would leave the pointers dangling. With
    // no outputs the header alone goes out, and being two registers it needs no padding.
    const Case cases[] = {
        {12, one.c_str()},
        {13, fifteen.c_str()},
        {15, seventeen.c_str()},
        {0, "urb 1 <- r{U0} r{U1} r{H} off=0 last\n"},
        {1, "cp 0 r{D1} #0x0\nurb 1 <- r{U0} r{U1} r{S0} r{D1} r{H} off=0 last\n"},
    };
    for (const Case& c : cases)
    {
        CVertexStageFixture f(kGen6, Outputs(16));
        for (unsigned int o = 0; o < c.outputs; ++o)
        {
            f.Shader().DeclareOutput(o, SHADER_USAGE_TEXCOORD, o, SHADER_MASK_XYZW);
        }
        ASSERT_TRUE(f.BuildGen6(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.outputs;
        // Keeps the messages and the clearing of the padding register, so the expected text also
        // fixes where that clearing stands: after the first message and before the one that uses
        // it.
        EXPECT_EQ(f.Expand(c.writes), Lines(f.Dump(), {"urb", "cp 0 r" + f.Expand("{D1}")})) << c.outputs;
    }
}

TEST(Gen6VertexStageEpilog, SeventeenRegistersReachTheURBInTwoMessagesOnTheEU)
{
    CVertexStageFixture f(kGen6, Outputs(16));
    for (unsigned int o = 0; o < 15; ++o)
    {
        f.Shader().DeclareOutput(o, SHADER_USAGE_TEXCOORD, o, SHADER_MASK_XYZW);
    }
    ASSERT_TRUE(f.BuildGen6(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Every output its own words; the prolog's 15 copies run first, so the run starts after them.
    std::map<uint32_t, std::array<SVec4Words, 2>> in;
    std::array<std::array<SVec4Words, 2>, 15> outputs;
    for (unsigned int o = 0; o < 15; ++o)
    {
        // Each word is unique across outputs, vertices and channels. Output 12 holds 0xC00 to
        // 0xC03 for the first vertex and 0xC04 to 0xC07 for the second, so a swapped slot or half
        // can't go unnoticed.
        outputs[o] = {SVec4Words{0x100 * o, 0x100 * o + 1, 0x100 * o + 2, 0x100 * o + 3},
                      SVec4Words{0x100 * o + 4, 0x100 * o + 5, 0x100 * o + 6, 0x100 * o + 7}};
        in[f.Reg("{O" + std::to_string(o) + "}")] = outputs[o];
    }
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    std::vector<eutest::SEUSend> sends;
    // The prolog is one constant and 15 copies, which makes 16 the first instruction of the
    // epilog.
    ASSERT_TRUE(f.RunOnEU(16, ~0u, in, {}, values, &sends));
    sends = URBWrites(sends);
    ASSERT_EQ(2u, sends.size());
    const std::array<SVec4Words, 2> zero{};
    // Header 0 and 1 (no position, no point size) and outputs 0 to 11 at offset 0.
    ASSERT_EQ(15u, sends[0].MessageLength);
    EXPECT_FALSE(sends[0].EndOfThread);
    EXPECT_EQ(0u, URBOffset(sends[0]));
    EXPECT_EQ(zero, PayloadRegister(sends[0], 1));
    EXPECT_EQ(zero, PayloadRegister(sends[0], 2));
    for (unsigned int o = 0; o < 12; ++o)
    {
        EXPECT_EQ(outputs[o], PayloadRegister(sends[0], 3 + o)) << "output " << o;
    }
    // Outputs 12 to 14 and the padding at offset 7 (seven rows of two registers), ending the thread.
    ASSERT_EQ(5u, sends[1].MessageLength);
    EXPECT_TRUE(sends[1].EndOfThread);
    EXPECT_EQ(7u, URBOffset(sends[1]));
    // This message has no vertex header in front, so output 12 comes directly after the message
    // header at place 1 and output 14 at place 3.
    for (unsigned int o = 12; o < 15; ++o)
    {
        EXPECT_EQ(outputs[o], PayloadRegister(sends[1], 1 + o - 12)) << "output " << o;
    }
    EXPECT_EQ(zero, PayloadRegister(sends[1], 4));
}

TEST(Gen6VertexStageEpilog, TheURBSlotOfAnOutputIsItsRegisterNumber)
{
    // Outputs 1 and 3 only: slots 1 and 3, taken in register order.
    CVertexStageFixture f(kGen6);
    // The usage indices are 0 and 1 while the registers are 1 and 3, which shows that the slot
    // follows the register. The undeclared 0 and 2 leave no gap in the message: U0, U1, S1 and S3
    // are four registers, so no padding is added.
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(3, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.BuildGen6(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ(f.Expand("dm 19 r{S1} <- r{O1}\ndm 19 r{S3} <- r{O3}\nurb 1 <- r{U0} r{U1} r{S1} r{S3} r{H} off=0 last\n"),
              Lines(f.Dump(), {"urb", f.Expand("dm 19 r{S1} <-"), f.Expand("dm 19 r{S3} <-")}));
}

TEST(Gen6VertexStageEpilog, AnOutputPastTheURBSlotsIsRefused)
{
    // The values lie on both sides of the limit: 33 is the last output with a slot, 34 the first
    // without one, and 40 is well past it.
    for (unsigned int highest : {33u, 34u, 40u})
    {
        CVertexStageFixture f(kGen6, Outputs(41));
        ASSERT_TRUE(f.BuildGen6(""));
        // The vertex shader's own declarations stop at 33: a larger set stands in for a shader that
        // reaches past them.
        SShaderPrivateBlock* block = f.Shader().GetPrivateBlock();
        // The old set is deleted before Create stores the new one in the same pointer; otherwise
        // nothing would refer to the old one any more. A size of 41 gives registers 0 to 40, just
        // enough for the highest case.
        CShaderOutputDecl::Delete(block->pOutputs);
        ASSERT_EQ(RETVAL_SUCCESS, CShaderOutputDecl::Create(41, block->pOutputs));
        f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(highest, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        const RETVAL result = f.Run();
        if (highest < CGen4VertexShaderDecomposer::kStagingRegisters)
        {
            EXPECT_EQ(RETVAL_SUCCESS, result) << highest;
            // The expected line names slot 33 outright, so this branch fits only the case of 33.
            EXPECT_EQ(f.Expand("dm 19 r{S33} <- r{O33}\n"), Lines(f.Dump(), {f.Expand("dm 19 r{S33}")}));
        }
        else
        {
            EXPECT_EQ(RETVAL_FAILURE, result) << highest;
            // The list stays empty although output 0 is a valid position: the refusal comes before
            // the first instruction is added, so a caller never gets half a program.
            EXPECT_EQ("", f.Dump()) << highest;
            // Called directly, the epilog refuses too and adds nothing, so the limit does not
            // depend on going through Run.
            EXPECT_EQ(RETVAL_FAILURE, f.Gen6()->AddEpilog(f.List())) << highest;
            EXPECT_EQ("", f.Dump()) << highest;
        }
    }
}

// The epilog's header part (everything before the first output load into its own slot), the
// header of a shader with the given outputs.
struct SHeaderCase
{
    const char* name;
    // Register, usage and component mask of each output. The usage index isn't part of the case,
    // as the test declares every output with index 0.
    std::vector<std::tuple<unsigned int, SHADER_USAGE, SHADER_MASK>> outputs;
    // Still holds the placeholders such as {U0}, which the fixture's Expand turns into register
    // numbers before the comparison.
    const char* header;
};

TEST(Gen6VertexStageHeader, PositionPointSizeAndDistances)
{
    // Distances are numbered across the outputs in register order. Entry k goes to channel k % 4
    // of U2, or of U3 from entry 4 on, and neighbouring entries from one output share a copy. In
    // "r5.x r6.x r6.y" the entries of r6 are 1 and 2, so they land in .yz, and the swizzle .xxyw
    // gives y the source x and z the source y. In "r1.zw r2.xyzw" r2 has entries 2 to 5; U2 is
    // full after 3, so r2 is loaded a second time for U3.xy.
    const SHeaderCase cases[] = {
        {"position masked xyz is no position", {{0, SHADER_USAGE_POSITION, SHADER_MASK_XYZ}},
         "cp 0 r{U0} #0x0\ncp 0 r{U1} #0x0\n"},
        {"point size in y",
         {{0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW}, {1, SHADER_USAGE_POINT_SIZE, SHADER_MASK_Y}},
         "cp 0 r{U0} #0x0\ncp 0 r{U1} #0x0\n"
         "dm 19 r{S0} <- r{O0}\ncp 7 r{U1} <- r{S0}\n"
         "dm 19 r{S0} <- r{O1}\ncp 7 r{U0}.w <- r{S0}.yyyy\n"},
        {"distances r5.x r6.x r6.y",
         {{5, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK_X}, {6, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK_XY}},
         "cp 0 r{U0} #0x0\ncp 0 r{U1} #0x0\ncp 0 r{U2} #0x0\ncp 0 r{U3} #0x0\n"
         "dm 19 r{S0} <- r{O5}\ncp 7 r{U2}.x <- r{S0}\n"
         "dm 19 r{S0} <- r{O6}\ncp 7 r{U2}.yz <- r{S0}.xxyw\n"},
        {"distances r3.xyzw r4.x",
         {{3, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK_XYZW}, {4, SHADER_USAGE_CULL_DISTANCE, SHADER_MASK_X}},
         "cp 0 r{U0} #0x0\ncp 0 r{U1} #0x0\ncp 0 r{U2} #0x0\ncp 0 r{U3} #0x0\n"
         "dm 19 r{S0} <- r{O3}\ncp 7 r{U2} <- r{S0}\n"
         "dm 19 r{S0} <- r{O4}\ncp 7 r{U3}.x <- r{S0}\n"},
        {"r1.zw r2.xyzw: the run of r2 breaks at entry 4",
         {{1, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK(0xC)}, {2, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK_XYZW}},
         "cp 0 r{U0} #0x0\ncp 0 r{U1} #0x0\ncp 0 r{U2} #0x0\ncp 0 r{U3} #0x0\n"
         "dm 19 r{S0} <- r{O1}\ncp 7 r{U2}.xy <- r{S0}.zwzw\n"
         "dm 19 r{S0} <- r{O2}\ncp 7 r{U2}.zw <- r{S0}.xyxy\n"
         "dm 19 r{S0} <- r{O2}\ncp 7 r{U3}.xy <- r{S0}.zwzw\n"},
        {"a ninth distance component is dropped",
         {{1, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK_XYZW},
          {2, SHADER_USAGE_CLIP_DISTANCE, SHADER_MASK_XYZW},
          {3, SHADER_USAGE_CULL_DISTANCE, SHADER_MASK_X}},
         "cp 0 r{U0} #0x0\ncp 0 r{U1} #0x0\ncp 0 r{U2} #0x0\ncp 0 r{U3} #0x0\n"
         "dm 19 r{S0} <- r{O1}\ncp 7 r{U2} <- r{S0}\n"
         "dm 19 r{S0} <- r{O2}\ncp 7 r{U3} <- r{S0}\n"},
    };
    for (const SHeaderCase& c : cases)
    {
        CVertexStageFixture f(kGen6, Outputs(8));
        for (const auto& [r, usage, mask] : c.outputs)
        {
            f.Shader().DeclareOutput(r, usage, 0, mask);
        }
        ASSERT_TRUE(f.BuildGen6(""));
        // Must run before the header is created, which relies on the position, point size and
        // distances found here. Calling the two steps directly instead of Run keeps prolog and
        // messages out of the list, so the whole dump can be compared.
        ASSERT_EQ(RETVAL_SUCCESS, f.Gen6()->ParseOutputDecl());
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List())) << c.name;
        EXPECT_EQ(f.Expand(c.header), f.Dump()) << c.name;
    }
}

TEST(Gen6VertexStageHeader, TheDistanceTableHoldsNoMoreThanItsCapacity)
{
    CVertexStageFixture f(kGen6, Outputs(8));
    f.Shader().DeclareOutput(2, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(4, SHADER_USAGE_CULL_DISTANCE, 0, SHADER_MASK_Y);
    // The second argument is the distance capacity. The shader declares five components, r2.xyzw
    // and r4.y, so the table ends with r2.z and the last two are dropped.
    ASSERT_TRUE(f.BuildGen6("", 3));
    // Parsed twice: the count starts again.
    for (unsigned int pass = 0; pass < 2; ++pass)
    {
        // A count that carried on from the first pass would find the table already full or run
        // beyond its three entries.
        ASSERT_EQ(RETVAL_SUCCESS, f.Gen6()->ParseOutputDecl());
        ASSERT_EQ(3u, f.Gen6()->GetDistanceCount());
        for (unsigned int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(2u, f.Gen6()->GetDistances()[k].outputRegister);
            EXPECT_EQ(k, f.Gen6()->GetDistances()[k].channel);
        }
    }
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
    // The copy writes .xyz only and O4 is never loaded, since no entry refers to it.
    EXPECT_EQ(f.Expand("dm 19 r{S0} <- r{O2}\ncp 7 r{U2}.xyz <- r{S0}\n"), Lines(f.Dump(), {"dm", "cp 7"}));
}

TEST(Gen6VertexStageHeader, TheHeaderRegistersHoldPointSizeAndDistancesOnTheEU)
{
    CVertexStageFixture f(kGen6, Outputs(8));
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_POINT_SIZE, 0, SHADER_MASK_Y);
    f.Shader().DeclareOutput(5, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_X);
    f.Shader().DeclareOutput(6, SHADER_USAGE_CLIP_DISTANCE, 1, SHADER_MASK_XY);
    ASSERT_TRUE(f.BuildGen6(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Gen6()->ParseOutputDecl());
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->CreateVertexHeader(f.List()));
    const std::array<SVec4Words, 2> position = {Floats(1, 2, 3, 4), Floats(5, 6, 7, 8)};
    // The channels that must not be used hold 9 here and 7 in the distance registers, so reading
    // the wrong one gives a visible value.
    const std::array<SVec4Words, 2> size = {Floats(9, 2.5f, 9, 9), Floats(9, 0.75f, 9, 9)};
    const std::array<SVec4Words, 2> r5 = {Floats(-1, 7, 7, 7), Floats(-2, 7, 7, 7)};
    const std::array<SVec4Words, 2> r6 = {Floats(3, 4, 7, 7), Floats(5, 6, 7, 7)};
    std::map<uint32_t, std::array<SVec4Words, 2>> values;
    // Starts at instruction 0, because the list holds the header code alone and no prolog would
    // overwrite the inputs. The second register list names what to read back into values.
    ASSERT_TRUE(f.RunOnEU(0, ~0u,
                          {{f.Reg("{O0}"), position}, {f.Reg("{O1}"), size}, {f.Reg("{O5}"), r5}, {f.Reg("{O6}"), r6}},
                          {f.Reg("{U0}"), f.Reg("{U1}"), f.Reg("{U2}"), f.Reg("{U3}")}, values));
    // Point size comes from the y of O1 and lands in w, separately for each vertex: 2.5 and 0.75.
    // The other three channels keep the 0 from the clearing.
    EXPECT_EQ((std::array<SVec4Words, 2>{Floats(0, 0, 0, 2.5f), Floats(0, 0, 0, 0.75f)}), values[f.Reg("{U0}")]);
    EXPECT_EQ(position, values[f.Reg("{U1}")]);
    // For the first vertex r5.x gives -1 and r6.xy gives 3 and 4, filling x, y and z. The fourth
    // channel has no entry and stays 0.
    EXPECT_EQ((std::array<SVec4Words, 2>{Floats(-1, 3, 4, 0), Floats(-2, 5, 6, 0)}), values[f.Reg("{U2}")]);
    const std::array<SVec4Words, 2> zero{};
    // Three distances don't reach U3, but it is part of the longer header and must still be
    // cleared rather than hold leftover register contents.
    EXPECT_EQ(zero, values[f.Reg("{U3}")]);
}

} // namespace
