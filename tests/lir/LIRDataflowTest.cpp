// Kill sets, liveness with dead marks and channel masks, dead-instruction removal and init
// instructions, on small listings through kernel-function lists.
#include "GHAL3D/lir/LIRSetOps.h"
#include "tests/lir/support/LIRGraphText.h"
#include "tests/lir/support/TestFunctionList.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);
constexpr unsigned int kCount = 40;

CGen4LIRInstruction* At(const STestFunctionList& made, unsigned int function, unsigned int k)
{
    return made.Function(function).m_pInstructions->GetInstruction(k);
}

const char* const kKillListing = "func 0:\n"
                                 "r7 = mov r0\n"
                                 "call 1\n"
                                 "out r7\n"
                                 "r8 = mov r0\n"
                                 "call 1\n"
                                 "out r8\n"
                                 "func 1:\n"
                                 "func 1\n"
                                 "f30 = cmp r0, r1\n"
                                 "if f30\n"
                                 "r7 = mov r1\n"
                                 "r8 = mov r1\n"
                                 "else\n"
                                 "r7 = mov r2\n"
                                 "endif\n"
                                 "ret\n";

TEST(KillSets, ASubroutineKillsWhatEveryPathWritesAndACallKillsItsWriteBefore)
{
    STestFunctionList made(kText, Program(kKillListing, {0, 2}));
    ASSERT_EQ(1u, made.list->ComputeKillSets(kCount));
    EXPECT_EQ("[7 30]", SetText(made.Function(1).m_KillSet)) << "r8 is written in one arm only";
    EXPECT_EQ(0u, made.Function(0).m_KillSet.GetSize()) << "the main function gets no kill set";
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    EXPECT_EQ(1u, At(made, 0, 0)->m_Dead) << "the call writes r7 on every path";
    EXPECT_EQ(0u, At(made, 0, 3)->m_Dead) << "r8 can reach the out past the call";
}

TEST(DefUseSets, CallsBringTheCalleesSetsIntoTheirBlocksAndTheCallersSets)
{
    STestFunctionList made(kText, Program(kKillListing, {0, 2}));
    ASSERT_EQ(1u, made.list->ComputeDefUseSets(kCount));
    // The blocks' sets take the callee's at each call (the callee comes first, last to first), so the
    // function's own sets hold them as well.
    EXPECT_EQ("[7 8 30]", SetText(made.Function(0).m_StaticDefSet));
    EXPECT_EQ("[0 1 2 7 8 30]", SetText(made.Function(0).m_StaticUseSet));
    EXPECT_EQ("[7 8 30]", SetText(made.Function(0).m_DefSet));
    EXPECT_EQ("[0 1 2 7 8 30]", SetText(made.Function(0).m_UseSet));
    EXPECT_EQ("[7 8 30]", SetText(made.Graph(0).m_pEntry->m_DefSet)) << "the call adds the callee's definitions";
    EXPECT_EQ("[7 8 30]", SetText(made.Function(1).m_DefSet));
}

TEST(KillSets, TheFunctionSweepRaisesChangedOnlyWhileTheKillSetGrows)
{
    STestFunctionList made(kText, Program(kKillListing, {0, 2}));
    CLIRBitSet work;
    work.Create(kCount);
    ASSERT_EQ(1u, made.Function(1).ClearKillSets());
    bool first = false;
    ASSERT_EQ(1u, made.Graph(1).ComputeKillSets(work, kCount, first));
    bool second = false;
    ASSERT_EQ(1u, made.Graph(1).ComputeKillSets(work, kCount, second));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second) << "a second sweep that adds nothing ends the list loop";
}

TEST(Dataflow, NumbersPastTheCountEndTheSweeps)
{
    // Function 1 has no call sites and keeps the numbers it reads on entry, which may lie past the
    // value count; the function-level sets must not be cut back to the count between sweeps.
    STestFunctionList made(kText, Program("func 0:\nout r0\nfunc 1:\nfunc 1\nr20 = add r21, r0\nout r20\nret\n", {0, 0}));
    ASSERT_EQ(1u, made.list->ComputeKillSets(14));
    EXPECT_EQ("[20]", SetText(made.Function(1).m_KillSet));
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(14, false, false));
    EXPECT_EQ("[0 21]", SetText(made.Function(1).m_LiveInRegisterSet));
}

TEST(Liveness, AWriteOfXReadOnlyThroughYIsDeadAndLeavesTheRegisterLive)
{
    STestFunctionList made(kText, Program("func 0:\nr5.x = mov r0\nout r5.yyyy\n", {0}));
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    EXPECT_EQ(1u, At(made, 0, 0)->m_Dead);
    EXPECT_EQ("[5]", SetText(made.Graph(0).m_pEntry->m_LiveInRegisters));

    STestFunctionList read(kText, Program("func 0:\nr5.x = mov r0\nout r5.xxxx\n", {0}));
    ASSERT_EQ(1u, read.list->ComputeLivenessSets(kCount, false, false));
    EXPECT_EQ(0u, At(read, 0, 0)->m_Dead);
}

TEST(Liveness, AnInstructionDeadInOneSweepIsUnmarkedWhenALaterSweepFindsItLive)
{
    STestFunctionList made(kText, Program("func 0:\n"
                                          "r6 = mov r0\n"
                                          "label 5\n"
                                          "do\n"
                                          "out r6\n"
                                          "r6 = add r6, r0\n"
                                          "f30 = cmp r0, r1\n"
                                          "while f30, 5\n"
                                          "label 6\n",
                                          {0}));
    CGen4LIRInstruction* add = At(made, 0, 4);
    SGen4LivenessSets sets;
    ASSERT_TRUE(sets.Create(kCount));
    bool changed = false;
    bool functionChanged = false;
    CGen4LIRBasicBlock* loop = made.Graph(0).GetBlock(1);
    ASSERT_EQ(1u, loop->ComputeLivenessSets(sets, false, false, false, true, false, &made.Graph(0), changed,
                                            functionChanged));
    EXPECT_EQ(1u, add->m_Dead) << "before the back edge carries r6";
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    EXPECT_EQ(0u, add->m_Dead);
}

// A diamond whose join block B3 starts with the phi; B3's predecessors are B2 (else arm), then B1.
std::string Diamond(const std::string& before, const std::string& phi, const std::string& after)
{
    return std::string("func 0:\n") + before + "f30 = cmp r0, r1\nif f30\nr5 = mov r0\nelse\nr6 = mov r1\nendif\n" + phi + "\n" +
           after;
}

void RegisterPhi(STestFunctionList& made, unsigned int block)
{
    CGen4LIRBasicBlock* b = made.Graph(0).GetBlock(block);
    ASSERT_NE(nullptr, b);
    ASSERT_TRUE((*b->Begin())->IsPhiInstruction());
    ASSERT_TRUE(b->m_Phis.AddTail(*b->Begin()));
}

TEST(Liveness, APhiSourceIsLiveOutOfItsOwnPredecessorOnly)
{
    STestFunctionList made(kText, Program(Diamond("", "r9 = phi r6, r5", "out r9\n"), {0}));
    ASSERT_EQ(4u, made.Graph(0).GetBlockCount());
    RegisterPhi(made, 3);
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    // B1 also falls to B2 (the else edge), which reads r1.
    EXPECT_EQ("[1 5]", SetText(made.Graph(0).GetBlock(1)->m_LiveOutRegisters));
    EXPECT_EQ("[6]", SetText(made.Graph(0).GetBlock(2)->m_LiveOutRegisters));
}

TEST(Liveness, APhiReadingOneValueFromBothPredecessorsKeepsItLiveOutOfBoth)
{
    STestFunctionList made(kText, Program(Diamond("r7 = mov r2\n", "r9 = phi r7, r7", "out r9\n"), {0}));
    RegisterPhi(made, 3);
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    EXPECT_EQ("[7]", SetText(made.Graph(0).GetBlock(1)->m_LiveOutRegisters));
    EXPECT_EQ("[7]", SetText(made.Graph(0).GetBlock(2)->m_LiveOutRegisters));
}

TEST(Liveness, AMainOnlyShaderRunsOneSweepThenTheFinalPass)
{
    STestFunctionList made(kText, Program("func 0:\nr5 = add r0, r1\nout r5\n", {0}));
    std::vector<char> log;
    auto* add = dynamic_cast<CTestLIRInstruction*>(At(made, 0, 0));
    ASSERT_NE(nullptr, add);
    add->m_pPruneLog = &log;
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    // One list sweep: two graph sweeps, the second seeing no change (the block's walk, which changed
    // no instruction, is not repeated), then the final pass; the entry-live growth of main asks for no
    // second list sweep, which would add one more 'f'.
    EXPECT_EQ((std::vector<char>{'f', 'p'}), log);
    EXPECT_EQ("[0 1]", SetText(made.Function(0).m_LiveInRegisterSet));
    ASSERT_EQ(1u, made.list->ComputeDefUseSets(kCount));
    EXPECT_EQ("B0 in [0 1] inf [] out [] outf [] kill [] def [5] use [0 1 5]\n", DumpSets(made.Graph(0)));
    EXPECT_EQ("[5]", SetText(made.Function(0).m_StaticDefSet));
    EXPECT_EQ("[0 1 5]", SetText(made.Function(0).m_UseSet));
}

// A block's walk runs again in the next graph sweep unless its last walk changed nothing it reads
// and its live-out is the same. Logged: 'f' per walk of the logged instruction's block in the list
// sweeps before the last, 'p' per walk in the final pass. Without flow the confirming sweep does not
// walk again. A block with a call walks again in every sweep (the callee's sets join there): in the
// first list sweep the call grows the callee's exit-live set, so the list sweeps again (the callee's
// entry-live set then takes r5), and that sweep's graph sweep changes no live-in. In the loop the
// add is dead in the first walk (nothing carries r6 round yet: no log) and live in the second, whose
// live-out grew through the back edge; the sweeps that widen math writes, which a graph with a loop
// adds to the first list sweep and to the final pass, walk again.
TEST(Liveness, AWalkRunsAgainOnlyAfterAChangeItReads)
{
    const char* const straight = "func 0:\nr5 = add r0, r1\nout r5\n";
    const char* const call = "func 0:\nr5 = add r0, r1\ncall 1\nout r5\nfunc 1:\nfunc 1\nr7 = mov r1\nret\n";
    const char* const loop = "func 0:\nr6 = mov r0\nlabel 5\ndo\nout r6\nr6 = add r6, r0\nf30 = cmp r0, r1\n"
                             "while f30, 5\nlabel 6\n";
    const struct
    {
        const char* listing;
        std::vector<unsigned int> functions;
        unsigned int at;
        bool masks;
        std::vector<char> log;
    } cases[] = {
        {straight, {0}, 0, false, {'f', 'p'}},
        {straight, {0}, 0, true, {'f', 'p'}},
        {call, {0, 1}, 0, false, {'f', 'f', 'f', 'p'}},
        {loop, {0}, 4, false, {'f', 'f', 'p', 'p'}},
    };
    for (const auto& c : cases)
    {
        STestFunctionList made(kText, Program(c.listing, c.functions));
        std::vector<char> log;
        auto* logged = dynamic_cast<CTestLIRInstruction*>(At(made, 0, c.at));
        ASSERT_NE(nullptr, logged) << c.listing;
        logged->m_pPruneLog = &log;
        ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, c.masks, false)) << c.listing;
        EXPECT_EQ(c.log, log) << c.listing << (c.masks ? " with" : " without") << " masks";
        EXPECT_EQ(0u, logged->m_Dead) << c.listing;
    }
}

// A lone main function with no loop, no call and no split of parts wider than one register needs only
// the final pass, in one sweep: the pass before it would find the same live sets. Each walk of an
// instruction logs 'f' where it marks a split's pruneable slots and 'p' where it prunes; two adds
// share one log. Alone, the one walk marks then prunes each add in turn (the later one first):
// "fpfp". Beside another function (uncalled here), or with a split of two-register parts, the
// earlier pass marks both before the final pass prunes either: "ff", then only prunes.
TEST(Liveness, ALoneMainFunctionWithoutLoopsCallsOrWideSplitsRunsOnlyTheFinalPass)
{
    const std::string body = "r5 = add r0, r1\nr6 = add r5, r1\nout r6\n";
    const struct
    {
        const char* name;
        std::string listing;
        std::vector<unsigned int> callSites;
        bool alone;
    } cases[] = {
        {"lone main", "func 0:\n" + body, {0}, true},
        {"one-register parts", "func 0:\n" + body + "r12, r13 = split r10:2\nout r13\n", {0}, true},
        {"beside another function", "func 0:\n" + body + "func 1:\nfunc 1\nret\n", {0, 0}, false},
        {"two-register parts", "func 0:\n" + body + "r12:2, r14:2 = split r10:4\nout r14:2\n", {0}, false},
    };
    for (bool masks : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (masks ? " with masks" : ""));
            STestFunctionList made(kText, Program(c.listing, c.callSites));
            std::string log;
            std::vector<char> entries;
            for (unsigned int k : {0u, 1u})
            {
                auto* add = dynamic_cast<CTestLIRInstruction*>(At(made, 0, k));
                ASSERT_NE(nullptr, add);
                add->m_pPruneLog = &entries;
            }
            ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, masks, false));
            log.assign(entries.begin(), entries.end());
            if (c.alone)
            {
                EXPECT_EQ("fpfp", log);
            }
            else
            {
                EXPECT_EQ("ff", log.substr(0, 2));
                EXPECT_LE(4u, log.size());
                EXPECT_EQ(std::string::npos, log.find('f', 2)) << log;
            }
            EXPECT_EQ(0u, At(made, 0, 0)->m_Dead);
            EXPECT_EQ(0u, At(made, 0, 1)->m_Dead);
        }
    }
}

// What the final pass alone leaves is what both passes leave: the same listing as a lone main function
// and beside an uncalled one (which makes both passes run) gives the same instructions (dead marks,
// masks, added sources, pruned slots), live channels, block sets and entry-live set, with and
// without channel masks: a predicated write over the value it keeps, a split of one-register parts
// with a dead part, a phi after a diamond, a dead add.
TEST(Liveness, TheFinalPassAloneLeavesWhatBothPassesLeave)
{
    const struct
    {
        const char* name;
        std::string body;
        bool phi;
    } cases[] = {
        {"predicated partial write", "f30 = cmp r0, r1\nr5 = mov r2\n(f30) r5.x = add.wm r0, r1\nout r5.xyyy\n", false},
        {"split with a dead part", "r12, r13 = split r10:2\nout r13\n", false},
        {"phi after a diamond",
         "r7 = add.wm r2, r3\nf30 = cmp r0, r1\nif f30\nr5 = mov r0\nelse\nr6 = mov r1\nendif\nr9 = phi r6, r5\n"
         "out r9, r7.xxxx\n",
         true},
        {"dead add", "r5 = add r0, r1\nr6 = add r0, r2\nout r6.zzzz\n", false},
    };
    const auto run = [](const std::string& listing, std::vector<unsigned int> callSites, bool phi, bool masks,
                        std::string& out) {
        STestFunctionList made(kText, Program(listing, callSites));
        if (phi)
        {
            RegisterPhi(made, 3);
        }
        ASSERT_EQ(1u, made.list->ComputeKillSets(kCount));
        ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, masks, false));
        const CGen4LIRInstructionList& list = *made.Function(0).m_pInstructions;
        out = kText.Dump(list);
        for (unsigned int k = 0; k < list.GetInstructionCount(); ++k)
        {
            const CGen4LIRInstruction* i = list.GetInstruction(k);
            for (unsigned int d = 0; i->m_pDestSize != nullptr && d < i->DestCount(); ++d)
            {
                out += ' ';
                out += std::to_string(i->m_pLiveChannelMask[d]);
            }
        }
        out += '\n';
        out += DumpSets(made.Graph(0));
        out += SetText(made.Function(0).m_LiveInRegisterSet);
    };
    for (bool masks : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(masks ? "with masks" : "without masks");
            const std::string main = "func 0:\n" + c.body;
            std::string alone;
            std::string both;
            run(main, {0}, c.phi, masks, alone);
            run(main + "func 1:\nfunc 1\nret\n", {0, 0}, c.phi, masks, both);
            EXPECT_EQ(both, alone);
        }
    }
}

TEST(Liveness, ChannelMasksNarrowAReducibleDestinationToTheChannelsReadLater)
{
    for (bool masks : {true, false})
    {
        STestFunctionList made(kText, Program("func 0:\nr5 = add.wm r0, r1\nout r5.xxxx\n", {0}));
        ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, masks, false));
        EXPECT_EQ(masks ? 1u : 15u, At(made, 0, 0)->m_pLiveChannelMask[0]) << (masks ? "with" : "without") << " masks";
    }
}

// The live channels of a register gather every read after its definition: x by one read, y by a
// later one; and a call makes every channel of what the callee reads live (the function's live-in
// set is kept per register), over a read of x alone after the call.
TEST(Liveness, ChannelMasksKeepEveryChannelReadLaterAndEveryChannelACalleeReads)
{
    const struct
    {
        const char* listing;
        std::vector<unsigned int> callSites;
        uint32_t liveChannels;
    } cases[] = {
        {"func 0:\nr5 = add.wm r0, r1\nout r5.xxxx\nout r5.yyyy\n", {0}, 3},
        {"func 0:\nr5 = add.wm r0, r1\nout r5.yyyy\nout r5.xxxx\nout r5.yyyy\n", {0}, 3},
        {"func 0:\nr5 = add.wm r0, r1\ncall 1\nout r5.xxxx\nfunc 1:\nfunc 1\nr6 = mov r5\nout r6\nret\n", {0, 1}, 15},
    };
    for (const auto& c : cases)
    {
        STestFunctionList made(kText, Program(c.listing, c.callSites));
        ASSERT_EQ(1u, made.list->ComputeKillSets(kCount)) << c.listing;
        ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, true, false)) << c.listing;
        EXPECT_EQ(c.liveChannels, At(made, 0, 0)->m_pLiveChannelMask[0]) << c.listing;
    }
}

// r5.z = r4 + r2 carries x, y and w over from r6. Read later through x alone, it writes nothing that
// is read, but stays for the channel it carries over (r6 is not r5): it still runs its add, so r4
// must keep its definition. With the carried value in r5 itself, or nothing of r5 read, the add goes
// and r4's move with it. Each case gives the dead marks of its instructions in order (1: dead).
TEST(DeadCode, AnInstructionKeptForTheChannelsItCarriesOverKeepsWhatItReads)
{
    const struct
    {
        const char* name;
        const char* listing;
        const char* dead;
    } cases[] = {
        {"only a carried channel read", "r4 = cp.fmov r0\nr6 = cp.fmov r1\nr5.z = cp.fadd r4, r2, +r6<xyw>\nout r5.xxxx\n",
         "0000"},
        {"the written channel read", "r4 = cp.fmov r0\nr6 = cp.fmov r1\nr5.z = cp.fadd r4, r2, +r6<xyw>\nout r5.zzzz\n",
         "0100"},
        {"carried in place", "r4 = cp.fmov r0\nr5 = cp.fmov r1\nr5.z = cp.fadd r4, r2, +r5<xyw>\nout r5.xxxx\n",
         "1010"},
        {"nothing read", "r4 = cp.fmov r0\nr6 = cp.fmov r1\nr5.z = cp.fadd r4, r2, +r6<xyw>\nout r0\n", "1110"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        STestFunctionList made(kText, Program(std::string("func 0:\n") + c.listing, {0}));
        ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, true, false));
        std::string dead;
        for (unsigned int k = 0; k < 4; ++k)
        {
            dead += At(made, 0, k)->m_Dead != 0 ? '1' : '0';
        }
        EXPECT_EQ(c.dead, dead);
    }
}

TEST(Liveness, ACallGrowsTheCalleeExitLiveSetAndSaysSoOnlyWhenItGrew)
{
    STestFunctionList made(kText, Program("func 0:\nr5 = mov r0\ncall 1\nout r5\nfunc 1:\nfunc 1\nret\n", {0, 1}));
    ASSERT_EQ(1u, made.list->ComputeKillSets(kCount));
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    EXPECT_EQ("[5]", SetText(made.Function(1).m_LiveOutRegisterSet));
    SGen4LivenessSets sets;
    ASSERT_TRUE(sets.Create(kCount));
    bool changed = false;
    bool grew = false;
    CGen4LIRBasicBlock* block = made.Graph(0).m_pEntry;
    ASSERT_EQ(1u, block->ComputeLivenessSets(sets, false, false, false, true, true, &made.Graph(0), changed, grew));
    EXPECT_FALSE(grew) << "r5 was already live out of the callee";
    made.Function(1).m_LiveOutRegisterSet.ClearAll();
    ASSERT_EQ(1u, block->ComputeLivenessSets(sets, false, false, false, true, true, &made.Graph(0), changed, grew));
    EXPECT_TRUE(grew);
}

TEST(DeadCode, ADeadPhiLeavesTheInstructionsAndThePhisAndOutStays)
{
    STestFunctionList made(kText, Program(Diamond("", "r9 = phi r6, r5", "out r0\n"), {0}));
    RegisterPhi(made, 3);
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    ASSERT_EQ(1u, made.list->RemoveDeadInstructions());
    const CGen4LIRBasicBlock* join = made.Graph(0).GetBlock(3);
    EXPECT_TRUE(join->m_Phis.IsEmpty());
    ASSERT_EQ(1u, join->GetInstructionCount());
    EXPECT_EQ("out r0", kText.Dump(**join->m_Instructions.Begin()));
    EXPECT_EQ(1u, At(made, 0, 6)->m_Dead) << "the list keeps the phi";
}

TEST(InitInstructions, FlagInitsThenRegisterInitsAscendingThenTheOldFirstInstruction)
{
    STestFunctionList made(kText, Program("func 0:\nout r0\n", {0}));
    CGen4LIRBasicBlock* entry = made.Graph(0).m_pEntry;
    ASSERT_TRUE(entry->m_LiveInRegisters.SetGrowing(7) && entry->m_LiveInRegisters.SetGrowing(9) &&
                entry->m_LiveInRegisters.SetGrowing(3) && entry->m_LiveInFlags.SetGrowing(2));
    ASSERT_EQ(1u, made.list->InsertInitInstructions(4, 0));
    std::string text;
    for (auto it = entry->Begin(); it != entry->End(); ++it)
    {
        text += kText.Dump(**it) + "\n";
    }
    EXPECT_EQ("init f2\ninit r7\ninit r9\nout r0\n", text) << "r3 is below the register limit";
    EXPECT_EQ("[3]", SetText(entry->m_LiveInRegisters));
    EXPECT_EQ("[]", SetText(entry->m_LiveInFlags));
    EXPECT_EQ("[2 7 9]", SetText(entry->m_DefSet));
    EXPECT_EQ(4u, made.Function(0).m_pInstructions->GetInstructionCount()) << "the list holds the inits";

    STestFunctionList below(kText, Program("func 0:\nout r0\n", {0}));
    CGen4LIRBasicBlock* other = below.Graph(0).m_pEntry;
    ASSERT_TRUE(other->m_LiveInRegisters.SetGrowing(7) && other->m_LiveInFlags.SetGrowing(2));
    ASSERT_EQ(1u, below.list->InsertInitInstructions(8, 3));
    EXPECT_EQ(1u, other->GetInstructionCount());
}

TEST(RegisterSizes, ReadSizesAndPhiPropagation)
{
    STestFunctionList made(kText, Program(Diamond("r10:2 = join r0, r1\nout r10:2\n", "r9 = phi r6, r5",
                                                  "out r9\nr12, r13 = split r9:2\n"),
                                          {0}));
    RegisterPhi(made, 3);
    CGen4RegisterSizeTable sizes;
    for (unsigned int id = 0; id < made.Graph(0).GetBlockCount(); ++id)
    {
        ASSERT_EQ(1u, made.Graph(0).GetBlock(id)->FindRegisterSizes(sizes));
    }
    EXPECT_EQ(2u, sizes.GetElement(10));
    EXPECT_EQ(2u, sizes.GetElement(11));
    EXPECT_EQ(2u, sizes.GetElement(9)) << "the split reads r9 as a pair";
    EXPECT_EQ(1u, sizes.GetElement(0));
    bool changed = false;
    ASSERT_EQ(1u, made.Graph(0).GetBlock(3)->PropagateRegisterSizes(sizes, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(2u, sizes.GetElement(5));
    EXPECT_EQ(2u, sizes.GetElement(6));
    changed = false;
    ASSERT_EQ(1u, made.Graph(0).GetBlock(3)->PropagateRegisterSizes(sizes, changed));
    EXPECT_FALSE(changed);
}

TEST(RegisterSizes, OnlyARunOfTheNeighbouringOneRegisterCopiesIsMerged)
{
    struct SCase
    {
        const char* listing;
        const char* merged;
    };
    const SCase cases[] = {
        {"r20 = copy r10\nr21 = copy r11\nout r20:2\n", "r20:2 = copy r10:2\nout r20:2\n"},
        {"r20 = copy r10\nr21 = copy r15\nout r20:2\n", "r20 = copy r10\nr21 = copy r15\nout r20:2\n"},
        {"r20 = copy r10\nout r20:2\n", "r20 = copy r10\nout r20:2\n"},
        {"r20 = copy r10\nr22 = copy r11\nout r20:2\n", "r20 = copy r10\nr22 = copy r11\nout r20:2\n"},
    };
    for (const SCase& c : cases)
    {
        STestFunctionList made(kText, Program(std::string("func 0:\n") + c.listing, {0}));
        CGen4LIRBasicBlock* block = made.Graph(0).m_pEntry;
        CGen4RegisterSizeTable sizes;
        ASSERT_EQ(1u, block->FindRegisterSizes(sizes));
        bool changed = false;
        ASSERT_EQ(1u, block->MergeRegisterCopies(8, sizes, made.Function(0).m_pInstructions, changed));
        std::string text;
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            text += kText.Dump(**it) + "\n";
        }
        EXPECT_EQ(c.merged, text) << c.listing;
        EXPECT_EQ(std::string(c.listing) != c.merged, changed) << c.listing;
    }
}

} // namespace
