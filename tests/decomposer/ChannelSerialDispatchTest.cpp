// The channel-serial instruction dispatch: the route of every IR opcode to its handler slot in every
// generation form, the math router's own table, the if and loop depths reported to the parent, the
// pairing of loop closers with their openers, and the reading of the instruction.
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/ChannelSerialRecorder.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Markers, not slots: the handler slots in the tables start at 55, so 0 and 1 cannot be mistaken
// for one.
constexpr unsigned int kNoHandler = 0; // answers 2
constexpr unsigned int kEnd = 1;       // answers 1 and appends nothing

// Both ends are included: Range(178, 186) gives nine opcodes.
std::vector<unsigned int> Range(unsigned int first, unsigned int last)
{
    std::vector<unsigned int> opcodes;
    for (unsigned int op = first; op <= last; ++op)
    {
        opcodes.push_back(op);
    }
    return opcodes;
}

std::vector<unsigned int> Joined(std::initializer_list<std::vector<unsigned int>> parts)
{
    std::vector<unsigned int> all;
    for (const auto& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The dispatch table: handler slot -> IR opcodes.
const std::map<unsigned int, std::vector<unsigned int>>& DispatchRows()
{
    // Slot 61 is the math router, so its 18 opcodes reach a second slot through the math tables.
    // Slots 64, 71 and 72 have rows here as well and can be reached either directly or through the
    // router.
    static const std::map<unsigned int, std::vector<unsigned int>> rows = {
        {61, {11, 12, 13, 15, 22, 23, 26, 27, 40, 41, 46, 48, 49, 50, 51, 52, 62, 68}},
        {62, {6}},
        {64, {1, 24, 43, 53, 54, 67, 85, 86, 87, 88, 92}},
        {68, {42, 44, 45}},
        {69, {25}},
        {70, {47}},
        {71, {10, 17, 36, 61, 91, 93, 94, 95, 96, 97, 98, 99, 100}},
        {72, {66, 72}},
        {74, {5, 33, 63, 69}},
        {75, {2, 3, 4}},
        {76, {37, 38, 39}},
        {77, {16, 18, 19, 20, 21}},
        {97, {34, 35, 64, 65, 70, 71}},
        {55, {106, 110, 112, 115, 117, 118, 107, 108, 126, 109}},
        {78, {111, 113, 119, 105, 127}},
        {79, {114, 102, 103, 104}},
        {80, {128}},
        {81, {129}},
        {82, {124}},
        {83, {125}},
        {84, {120}},
        {85, {121}},
        {86, {122}},
        {87, {123}},
        {88, {133, 154}},
        {89, {134, 135, 137, 138, 139, 143, 144, 145, 155, 156, 199, 200, 201}},
        {90, {136}},
        {91, {140, 141, 142, 146, 147}},
        {92, {148, 149, 150, 157}},
        {93, {151, 152}},
        {94, {153}},
        {95, {165}},
        {96, {162, 163, 164}},
        {98, {174, 175}},
        {99, {172}},
        {100, {176, 177}},
        {101, {173}},
        {102, Range(178, 186)},
        {104, {187, 188}},
        {103, Range(189, 198)},
        {kEnd, {207}},
        {kNoHandler, Joined({{0, 7, 8, 9, 14}, Range(28, 32), Range(55, 60), Range(73, 84), {89, 90, 101, 116},
                             Range(130, 132), Range(158, 161), Range(166, 171), Range(202, 206),
                             Range(208, 255)})},
    };
    return rows;
}

// The math router's table: handler slot -> IR opcodes.
const std::map<unsigned int, std::vector<unsigned int>>& MathRows()
{
    // Covers the same 18 opcodes as row 61 of the dispatch table. An opcode added to that row must
    // be added here too, or RouteEveryOpcode will expect the router's entry alone.
    static const std::map<unsigned int, std::vector<unsigned int>> rows = {
        {65, {11, 12}}, {66, {13}},     {64, {15, 22, 23, 26, 27, 41, 46, 48, 51}},
        {71, {40}},     {63, {49}},     {73, {50}},
        {67, {52}},     {72, {62, 68}},
    };
    return rows;
}

// Opcode -> slot of a table; every opcode 0-255 must stand in exactly one row.
std::map<unsigned int, unsigned int> ByOpcode(const std::map<unsigned int, std::vector<unsigned int>>& rows,
                                              bool complete)
{
    // Inverts the table. emplace keeps the first slot of a doubled opcode and the check reports
    // the second; with `complete` set, the count of 256 shows that no opcode was forgotten, which
    // the lookups with at() in RouteEveryOpcode rely on.
    std::map<unsigned int, unsigned int> slots;
    for (const auto& row : rows)
    {
        for (unsigned int op : row.second)
        {
            EXPECT_TRUE(slots.emplace(op, row.first).second) << "opcode " << op << " in two rows";
        }
    }
    if (complete)
    {
        EXPECT_EQ(256u, slots.size()) << "the dispatch rows cover every opcode once";
    }
    return slots;
}

std::string Reports(const CChannelSerialTestStage& stage)
{
    // Slot 47 carries the if depth and slot 48 the loop depth. Other stage calls are dropped and
    // the order is kept, so "48(1) 47(1)" says that a loop was reported before an if.
    std::vector<SStageCall> depth;
    for (const SStageCall& call : stage.calls)
    {
        if (call.slot == 47 || call.slot == 48)
        {
            depth.push_back(call);
        }
    }
    return ToString(depth);
}

// Source 0 of an instruction written as an immediate with a count of 2, which does not read.
void SpoilSource0(std::vector<uint8_t>& bytes, unsigned int opcode)
{
    // Source 0 starts after one header word and one word per destination, 4 bytes each; with one
    // destination that is byte 8. Overwriting its token in place leaves the opcode intact, so the
    // reader fails on the operand and not on the header.
    const size_t at = 4 + 4 * GetShaderOpcodeDestinationCount(opcode);
    ASSERT_LE(at + 8, bytes.size());
    const uint32_t word = 2u | (9u << 15);
    std::memcpy(&bytes[at], &word, sizeof word);
}

using CTokenListPtr = std::unique_ptr<CShaderInstructionList, SIRListDeleter>;

// The generation 6 form with its own math slots logged as 105 to 110, in their order.
class CGen6Recorder : public CChannelSerialRecorder<CGen6_0ChannelSerialShaderDecomposer>
{
public:
    using CChannelSerialRecorder<CGen6_0ChannelSerialShaderDecomposer>::CChannelSerialRecorder;
    // The numbers 105 to 110 continue after 104, the highest slot in the dispatch table, so a call
    // to a generation 6 override stays distinct from the base slot it replaces. The list parameter
    // goes unnamed because the overrides append nothing themselves.
    RETVAL DecomposeMathFSINCOSInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        return Record(105, i);
    }
    RETVAL DecomposeMathUnarySIMDInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        return Record(106, i);
    }
    RETVAL DecomposeMathUnaryFTANInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        return Record(107, i);
    }
    RETVAL DecomposeMathBinarySIMDInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        return Record(108, i);
    }
    RETVAL DecomposeMathBinaryTwoLValueInstruction(const CShaderInstruction& i,
                                                   CGen4LIRInstructionList*) override
    {
        return Record(109, i);
    }
    RETVAL DecomposeMathUnaryTwoLValueInstruction(const CShaderInstruction& i,
                                                  CGen4LIRInstructionList*) override
    {
        return Record(110, i);
    }
};

// The generation 6 math router's targets.
const std::map<unsigned int, std::vector<unsigned int>>& Gen6MathRows()
{
    // Compared with the base table, 64 becomes 106, 71 becomes 108, 63 becomes 105, 73 becomes
    // 110, 67 becomes 107 and 72 becomes 109, while 65 and 66 stay. The dispatch table is shared:
    // opcodes that go straight to 64, 71 or 72 still do.
    static const std::map<unsigned int, std::vector<unsigned int>> rows = {
        {65, {11, 12}}, {66, {13}},     {106, {15, 22, 23, 26, 27, 41, 46, 48, 51}},
        {108, {40}},    {105, {49}},    {110, {50}},
        {107, {52}},    {109, {62, 68}},
    };
    return rows;
}

template <class Form, class Recorder = CChannelSerialRecorder<Form>>
void RouteEveryOpcode(uint32_t core, const std::map<unsigned int, std::vector<unsigned int>>& mathRows = MathRows())
{
    SCOPED_TRACE(core);
    // Neither plain success (1) nor plain failure (2), so getting it back shows that the handler's
    // own result came through unaltered.
    const RETVAL answer = 0x00040002;
    const std::map<unsigned int, unsigned int> slots = ByOpcode(DispatchRows(), true);
    const std::map<unsigned int, unsigned int> math = ByOpcode(mathRows, false);
    CChannelSerialFixture f(OnCore(core));
    Recorder r(nullptr, f.Platform(), 8, &f.Stage(), f.Table());
    r.answer = answer;
    // A for and a while stay open for their closers; opcode k stands at index 2 + k.
    CTokenListPtr list(CTokenList::Make());
    auto* tokens = static_cast<CTokenList*>(list.get());
    tokens->Add(RawInstruction(SHADER_OPCODE_FOR));
    tokens->Add(RawInstruction(SHADER_OPCODE_WHILE));
    for (unsigned int op = 0; op < 256; ++op)
    {
        tokens->Add(RawInstruction(op));
    }
    for (unsigned int op = 0; op < 256; ++op)
    {
        const unsigned int slot = slots.at(op);
        // Closers need an open loop of their kind. Opening it right here puts its index on top of
        // its stack, above the one that opcode 128 or 124 left when its own turn came. The log is
        // cleared afterwards, so only the opcode under test is recorded.
        if (slot == 81 || slot == 83)
        {
            ASSERT_EQ(answer, r.Decompose(slot == 81 ? 0 : 1, list.get(), f.List()));
        }
        r.log.clear();
        const RETVAL result = r.Decompose(2 + op, list.get(), f.List());
        std::vector<unsigned int> expected;
        if (slot != kNoHandler && slot != kEnd)
        {
            expected.push_back(slot);
        }
        // The recorder logs slot 61 and still routes on, so a math opcode leaves two entries,
        // router first: opcode 40 gives 61 and 71, or 61 and 108 on generation 6.
        if (slot == 61 && math.count(op) != 0)
        {
            expected.push_back(math.at(op));
        }
        EXPECT_EQ(expected, r.Slots()) << "opcode " << op;
        EXPECT_EQ(slot == kNoHandler ? RETVAL(RETVAL_FAILURE) : slot == kEnd ? RETVAL(RETVAL_SUCCESS) : answer, result)
            << "opcode " << op;
        // Both entries of a routed call must carry the opcode, so the router may not hand on a
        // different instruction.
        for (const SHandlerCall& call : r.log)
        {
            EXPECT_EQ(op, call.opcode) << "opcode " << op;
        }
        if (slot == 81 || slot == 83)
        {
            ASSERT_EQ(1u, r.log.size());
            EXPECT_EQ(int(slot == 81 ? SHADER_OPCODE_FOR : SHADER_OPCODE_WHILE), r.log[0].openingOpcode);
        }
    }
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
}

TEST(ChannelSerialDispatch, EveryOpcodeReachesTheSlotOfItsRowInEveryForm)
{
    // The first three forms share the default recorder and math table. Core 8 needs its own pair,
    // since its form has math handlers that the other forms lack.
    RouteEveryOpcode<CGen4_0ChannelSerialShaderDecomposer>(3);
    RouteEveryOpcode<CGen4_5ChannelSerialShaderDecomposer>(4);
    RouteEveryOpcode<CGen5_75ChannelSerialShaderDecomposer>(7);
    RouteEveryOpcode<CGen6_0ChannelSerialShaderDecomposer, CGen6Recorder>(8, Gen6MathRows());
}

TEST(ChannelSerialDispatch, TheMathRouterSendsItsOpcodesOnAndRefusesTheRest)
{
    const std::map<unsigned int, unsigned int> math = ByOpcode(MathRows(), false);
    CChannelSerialFixture f;
    CChannelSerialRecorder<CGen5_75ChannelSerialShaderDecomposer> r(nullptr, f.Platform(), 8, &f.Stage(), f.Table());
    r.answer = 0x00010001;
    // Calls the router directly, past the dispatch, so it also meets opcodes that the dispatch
    // would not send it. Those must fail after the router's own entry, with no target called.
    for (unsigned int op = 0; op < 256; ++op)
    {
        CShaderInstruction instruction;
        instruction.SetHeader(SShaderOpcodeToken{op});
        r.log.clear();
        const RETVAL result = r.DecomposeMathInstruction(instruction, f.List());
        const auto target = math.find(op);
        if (target == math.end())
        {
            EXPECT_EQ(std::vector<unsigned int>{61}, r.Slots()) << "opcode " << op;
            EXPECT_EQ(RETVAL(RETVAL_FAILURE), result) << "opcode " << op;
        }
        else
        {
            EXPECT_EQ((std::vector<unsigned int>{61, target->second}), r.Slots()) << "opcode " << op;
            EXPECT_EQ(0x00010001u, result) << "opcode " << op;
        }
    }
    EXPECT_TRUE(f.Stage().calls.empty());
}

// A recording generation 4.5 form under the fixture's stage, fed one listing line at a time.
struct SRecorded
{
    // Declaration order matters: r is built from the platform, stage and table of f, so f has to
    // come first, and it is destroyed after r.
    CChannelSerialFixture f;
    CChannelSerialRecorder<CGen4_5ChannelSerialShaderDecomposer> r{nullptr, f.Platform(), 8, &f.Stage(), f.Table()};
    CIRList ir;
    std::vector<RETVAL> results;
    // "if,loop" depths after each instruction.
    std::string trail;

    std::vector<RETVAL> Run(const std::string& listing)
    {
        ir = AssembleIR(listing);
        results.clear();
        trail.clear();
        // A listing that does not assemble gives no results and an empty trail, which the callers'
        // later checks notice. Failures do not stop the loop, so instructions after a refused one
        // are decomposed too. Depths and open loops carry over from one Run to the next.
        for (unsigned int k = 0; ir && k < ir->GetInstructionCount(); ++k)
        {
            results.push_back(r.Decompose(k, ir.get(), f.List()));
            trail += trail.empty() ? "" : " ";
            trail += std::to_string(r.GetIfDepth()) + "," + std::to_string(r.GetLoopDepth());
        }
        return results;
    }
};

// Openers report their new depth and closers report nothing: for loop, do, enddo, endloop the
// stage sees 48(1) and 48(2) while the trail reads 0,1 0,2 0,1 0,0. A gradient sample inside two
// ifs reports 3 and leaves the depth at 2.
TEST(ChannelSerialDispatch, IfAndLoopDepthsAreKeptAndReportedBeforeTheHandler)
{
    struct
    {
        const char* listing;
        const char* reports;
        const char* trail;
    } const cases[] = {
        {"if.nz r0.x\nendif", "47(1)", "1,0 0,0"},
        {"if_cmp.gt r0.x, r1.x\nendif", "47(1)", "1,0 0,0"},
        {"if_icmp.eq r0.x, r1.x\nendif", "47(1)", "1,0 0,0"},
        {"if_ucmp.lt r0.x, r1.x\nendif", "47(1)", "1,0 0,0"},
        {"if.z r0.x\nif.nz r1.x\nendif\nif.nz r2.x\nendif\nendif", "47(1) 47(2) 47(2)", "1,0 2,0 1,0 2,0 1,0 0,0"},
        // A gradient sample reports one level more and changes nothing.
        {"sample_d r0, r1, t0, s0, r2, r3", "47(1)", "0,0"},
        {"if.nz r0.x\nif_cmp.gt r0.x, r1.x\nsample_d r0, r1, t0, s0, r2, r3\nendif\nendif",
         "47(1) 47(2) 47(3)", "1,0 2,0 2,0 1,0 0,0"},
        {"loop\ndo\nenddo.nz r0.x\nendloop", "48(1) 48(2)", "0,1 0,2 0,1 0,0"},
        {"for r3, r1, r2, r4\nwhile r1.x\nendwhile\nendfor", "48(1) 48(2)", "0,1 0,2 0,1 0,0"},
        // Else, break and continue change no depth.
        {"loop\nif.nz r0.x\nbreak\nelse\ncontinue\nendif\nendloop", "48(1) 47(1)", "0,1 1,1 1,1 1,1 1,1 0,1 0,0"},
    };
    for (const auto& c : cases)
    {
        SRecorded d;
        for (RETVAL result : d.Run(c.listing))
        {
            EXPECT_EQ(RETVAL_SUCCESS, result) << c.listing;
        }
        EXPECT_EQ(c.reports, Reports(d.f.Stage())) << c.listing;
        EXPECT_EQ(c.trail, d.trail) << c.listing;
    }
}

// The for stands at index 10 and the endfor at index 30, with 19 adds between them, so the opener
// cannot be found by looking at a neighbour. The operand l(1) and the {flag} mark exactly these
// two instructions, and the dumps must show them.
TEST(ChannelSerialDispatch, ALoopCloserGetsItselfAndItsOpenerReadAgainFromTheList)
{
    std::string listing;
    for (unsigned int k = 0; k < 10; ++k)
    {
        listing += "mov r0, r1\n";
    }
    listing += "for r3, r1, r2, l(1)\n";
    for (unsigned int k = 11; k < 30; ++k)
    {
        listing += "add r0, r1, r2\n";
    }
    listing += "endfor {flag}\n";
    SRecorded d;
    d.r.answer = 0x00050001;
    const std::vector<RETVAL> results = d.Run(listing);
    ASSERT_EQ(31u, results.size());
    EXPECT_EQ(0x00050001u, results[30]);
    // One handler call per instruction, so positions in the log equal positions in the listing.
    ASSERT_EQ(31u, d.r.log.size());
    EXPECT_EQ(80u, d.r.log[10].slot);
    const SHandlerCall& end = d.r.log[30];
    EXPECT_EQ(81u, end.slot);
    EXPECT_EQ(shadertest::DumpInstruction(IR("endfor {flag}")), end.closing);
    EXPECT_EQ(shadertest::DumpInstruction(IR("for r3, r1, r2, l(1)")), end.opening);
    EXPECT_EQ("48(1)", Reports(d.f.Stage()));
    EXPECT_EQ(0u, d.r.GetLoopDepth());
}

// Openers are matched per kind, innermost first. In the first case endwhile takes the while
// although the for was opened later and is still open; in the third, the first endfor takes the
// inner for of r5 and the last one the outer for of r3.
TEST(ChannelSerialDispatch, ForAndWhileLoopsPairUpIndependently)
{
    struct
    {
        const char* listing;
        std::vector<std::string> openers; // the closers' openers, in closing order
    } const cases[] = {
        {"while r7.x\nfor r3, r1, r2, r4\nendwhile\nendfor", {"while r7.x", "for r3, r1, r2, r4"}},
        {"for r5, r1, r2, r4\nwhile r8.y\nendfor\nendwhile", {"for r5, r1, r2, r4", "while r8.y"}},
        {"for r3, r1, r2, r4\nwhile r8.y\nfor r5, r1, r2, r4\nendfor\nendwhile\nendfor",
         {"for r5, r1, r2, r4", "while r8.y", "for r3, r1, r2, r4"}},
    };
    for (const auto& c : cases)
    {
        SRecorded d;
        for (RETVAL result : d.Run(c.listing))
        {
            EXPECT_EQ(RETVAL_SUCCESS, result) << c.listing;
        }
        std::vector<std::string> openers;
        for (const SHandlerCall& call : d.r.log)
        {
            if (call.slot == 81 || call.slot == 83)
            {
                openers.push_back(call.opening);
                EXPECT_EQ(call.slot == 81 ? SHADER_OPCODE_ENDFOR : SHADER_OPCODE_ENDWHILE, call.opcode);
            }
        }
        std::vector<std::string> expected;
        for (const std::string& line : c.openers)
        {
            expected.push_back(shadertest::DumpInstruction(IR(line)));
        }
        EXPECT_EQ(expected, openers) << c.listing;
        EXPECT_EQ(0u, d.r.GetLoopDepth()) << c.listing;
    }
}

// The endwhile lowers the shared loop depth from 1 to 0 although no while is open, and its handler
// is not called. The for is untouched, so endfor still reaches slot 81 with its opener.
TEST(ChannelSerialDispatch, ACloserWithoutAnOpenLoopOfItsKindAnswersTwoAfterLoweringTheDepth)
{
    SRecorded d;
    const std::vector<RETVAL> results = d.Run("for r3, r1, r2, r4\nendwhile\nendfor");
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), results[1]);
    EXPECT_EQ("0,1 0,0", d.trail.substr(0, 7));
    // The for stays open for its own closer.
    EXPECT_EQ((std::vector<unsigned int>{80, 81}), d.r.Slots());
    EXPECT_EQ(shadertest::DumpInstruction(IR("for r3, r1, r2, r4")), d.r.log[1].opening);
    EXPECT_EQ(RETVAL_SUCCESS, results[2]);
}

// An opener raises the depth and reports it before it keeps its index and calls the handler. When
// keeping the index fails, the first two stay done, so the depth reads 1 and then 2; the closers
// lower it again even though they find no opener.
TEST(ChannelSerialDispatch, AnOpenerWhoseIndexCannotBeKeptAnswersEightWithoutItsHandler)
{
    SRecorded d;
    CIRList ir = AssembleIR("for r3, r1, r2, r4\nwhile r1.x\nendwhile\nendfor");
    for (unsigned int k = 0; k < 2; ++k)
    {
        // The failure is armed for the one Decompose call alone, so allocations made by the test's
        // own checks are not hit. Fired shows that an allocation was really tried.
        RETVAL result = RETVAL_SUCCESS;
        {
            // The instruction reads without allocating; the first allocation is the stack's node.
            kstd_test::FailNthAllocation fail(1);
            result = d.r.Decompose(k, ir.get(), d.f.List());
            EXPECT_TRUE(fail.Fired()) << k;
        }
        EXPECT_EQ(RETVAL(RETVAL_OUT_OF_MEMORY), result) << k;
        EXPECT_EQ(k + 1, d.r.GetLoopDepth()) << k;
    }
    EXPECT_TRUE(d.r.log.empty());
    EXPECT_EQ("48(1) 48(2)", Reports(d.f.Stage()));
    // Neither loop is open: their closers find empty stacks.
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(2, ir.get(), d.f.List()));
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(3, ir.get(), d.f.List()));
    EXPECT_TRUE(d.r.log.empty());
    EXPECT_EQ(0u, d.r.GetLoopDepth());
}

// Four ways to have no instruction: an index past the end, no list, a null entry and a token that
// does not parse. The real ones are ifs, whose depth and report would give them away if they were
// handled before the read succeeded.
TEST(ChannelSerialDispatch, AnInstructionThatIsNotThereOrDoesNotReadRunsNoHandler)
{
    SRecorded d;
    CIRList one = AssembleIR("if.nz r0.x");
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(1, one.get(), d.f.List()));
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(0, nullptr, d.f.List()));
    CTokenListPtr list(CTokenList::Make());
    auto* tokens = static_cast<CTokenList*>(list.get());
    tokens->AddNull();
    std::vector<uint8_t> spoiled = RawInstruction(SHADER_OPCODE_IF);
    SpoilSource0(spoiled, SHADER_OPCODE_IF);
    tokens->Add(spoiled);
    // The refused token reads as refused on its own too.
    CShaderInstruction check;
    EXPECT_FALSE(Succeeded(check.ReadFromStream(spoiled.data(), spoiled.size())));
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(0, list.get(), d.f.List()));
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(1, list.get(), d.f.List()));
    EXPECT_TRUE(d.r.log.empty());
    EXPECT_EQ("", Reports(d.f.Stage()));
    EXPECT_EQ(0u, d.r.GetIfDepth());
    EXPECT_EQ(0u, d.f.List()->GetInstructionCount());
}

// An open loop is held as an index, not as a decoded instruction, so the closer sees the token as
// it stands at that moment. An unreadable opener fails the closer, though the depth still drops;
// an index outside the list does not fail it, and the handler gets an instruction with opcode 0.
TEST(ChannelSerialDispatch, AnOpenerIsReadAgainWhenItsLoopCloses)
{
    SRecorded d;
    CTokenListPtr list(CTokenList::Make());
    auto* tokens = static_cast<CTokenList*>(list.get());
    tokens->Add(RawInstruction(SHADER_OPCODE_FOR));
    tokens->Add(RawInstruction(SHADER_OPCODE_ENDFOR));
    tokens->Add(RawInstruction(SHADER_OPCODE_WHILE));
    ASSERT_EQ(RETVAL_SUCCESS, d.r.Decompose(0, list.get(), d.f.List()));
    // The opener no longer reads when its closer comes: the read's result, no handler.
    SpoilSource0(tokens->Token(0), SHADER_OPCODE_FOR);
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), d.r.Decompose(1, list.get(), d.f.List()));
    EXPECT_EQ(std::vector<unsigned int>{80}, d.r.Slots());
    EXPECT_EQ(0u, d.r.GetLoopDepth());
    // An opener index the closer's list does not hold reads as the empty instruction.
    ASSERT_EQ(RETVAL_SUCCESS, d.r.Decompose(2, list.get(), d.f.List()));
    // The while was opened at index 2, and this list holds one instruction.
    CIRList shorter = AssembleIR("endwhile");
    EXPECT_EQ(RETVAL_SUCCESS, d.r.Decompose(0, shorter.get(), d.f.List()));
    ASSERT_EQ((std::vector<unsigned int>{80, 82, 83}), d.r.Slots());
    EXPECT_EQ(0, d.r.log.back().openingOpcode);
}

// Runs the real form instead of a recorder. Each loop takes three labels when it opens, in the
// order loop, continue, break. The inner break therefore goes to 6, while the continue after the
// inner endloop belongs to the outer loop again and goes to 2.
TEST(ChannelSerialDispatch, AFunctionLowersItsSimpleLoopsWithTheStageLabels)
{
    for (uint32_t core : {3u, 4u, 7u})
    {
        CChannelSerialFixture f(OnCore(core));
        EXPECT_EQ(RETVAL_SUCCESS, f.Run("loop\nloop\nbreak\nendloop\ncontinue\nendloop\nend")) << core;
        // Outer loop labels 1, 2, 3; inner 4, 5, 6. Loop: 43 and the loop label; break: 47 to the break
        // label; continue: 45 to the continue label; end of loop: the continue label, 44 to the loop
        // label, the break label.
        EXPECT_EQ("fc 43\nlabel 1\nfc 43\nlabel 4\nfc 47 #6\nlabel 5\nfc 44 #4\nlabel 6\nfc 45 #2\n"
                  "label 2\nfc 44 #1\nlabel 3\n",
                  f.Dump())
            << core;
        EXPECT_EQ(2u, f.Stage().maxLoopDepth);
        EXPECT_EQ(0u, f.Channel()->GetLoopDepth());
        EXPECT_TRUE(f.Stage().loops.empty());
    }
}

// Work done before the failure is not undone: the loop's instruction and label stay in the list,
// the depth stays 1 and the stage still holds the loop's entry.
TEST(ChannelSerialDispatch, AFunctionStopsAtTheFirstInstructionWithoutAForm)
{
    CChannelSerialFixture f;
    // CLAMP has no channel-serial form; the end after it is not reached.
    EXPECT_EQ(RETVAL(RETVAL_FAILURE), f.Run("loop\nclamp r0, r1, r2, r3\nendloop"));
    EXPECT_EQ("fc 43\nlabel 1\n", f.Dump());
    EXPECT_EQ(1u, f.Channel()->GetLoopDepth());
    EXPECT_EQ(1u, f.Stage().loops.size());
}

} // namespace
