// The channel-serial decomposer object: the factory by render core, its lifetime, the forwards to the
// parent stage decomposer with and without a parent, and the slots that answer constants or create an
// instruction.
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Owns one pixel symbol table for the length of a test. The tests hand the same table to several
// decomposers one after another and delete each decomposer before this object leaves scope, so the
// table outlives its users.
struct SPixelTable
{
    CGen4PixelShaderSymbolTable* table = nullptr;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
    // cannot be used in a constructor. A failed Create is therefore recorded, but the test body
    // still runs.
    SPixelTable() { EXPECT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(1, 1, 2, 2, 2, 0, table)); }
    ~SPixelTable() { CGen4PixelShaderSymbolTable::Delete(table); }
};

// Checks the mapping from render core to concrete class and the state of a fresh object. The exact
// dynamic type is compared, so a class merely derived from the expected one would not pass.
TEST(ChannelSerialDecomposer, CreateMakesTheFormOfTheRenderCore)
{
    // Cores 4 and 6 share one form, while 3, 7 and 8 have their own. The refused values lie below
    // the range (0), in its gap (5) and above it (9).
    struct
    {
        uint32_t core;
        const std::type_info* form; // null: refused
    } const cases[] = {
        {3, &typeid(CGen4_0ChannelSerialShaderDecomposer)}, {4, &typeid(CGen4_5ChannelSerialShaderDecomposer)},
        {6, &typeid(CGen4_5ChannelSerialShaderDecomposer)}, {7, &typeid(CGen5_75ChannelSerialShaderDecomposer)},
        {8, &typeid(CGen6_0ChannelSerialShaderDecomposer)}, {0, nullptr},
        {5, nullptr},                                      {9, nullptr},
    };
    SPixelTable t;
    // The address of a plain int serves as both the global data and the parent. This works only
    // while creation and deletion store the pointers without following them; a constructor that
    // asked its parent anything would read an int as a decomposer.
    int parentStandIn = 0;
    auto* parent = reinterpret_cast<CGen4ShaderDecomposer*>(&parentStandIn);
    for (const auto& c : cases)
    {
        // Starts at a non-null marker, so the null expected after a refusal proves that Create
        // wrote the out-argument and did not just leave it alone.
        CGen4ChannelSerialShaderDecomposer* made = reinterpret_cast<CGen4ChannelSerialShaderDecomposer*>(1);
        const RETVAL result = CGen4ChannelSerialShaderDecomposer::Create(&parentStandIn, kerneltest::Platform(c.core),
                                                                         16, SHADER_TYPE_PIXEL, parent, t.table, made);
        if (c.form == nullptr)
        {
            EXPECT_EQ(RETVAL_FAILURE, result) << c.core;
            EXPECT_EQ(nullptr, made) << c.core;
            continue;
        }
        ASSERT_EQ(RETVAL_SUCCESS, result) << c.core;
        // Fatal, because the typeid below dereferences the pointer.
        ASSERT_NE(nullptr, made);
        EXPECT_TRUE(typeid(*made) == *c.form) << c.core << ": " << typeid(*made).name();
        EXPECT_EQ(1u, made->GetRefCount());
        EXPECT_EQ(16u, made->GetExecutionSize());
        EXPECT_EQ(c.core, made->GetPlatform().RenderCore);
        EXPECT_EQ(&parentStandIn, made->GlobalData());
        EXPECT_EQ(parent, made->GetParent());
        // Both getters must give the one table passed in: the channel-serial view and the general
        // view are the same object.
        EXPECT_EQ(t.table, made->GetChannelSerialSymbolTable());
        EXPECT_EQ(t.table, made->GetSymbolTable());
        EXPECT_EQ(0u, made->GetIfDepth());
        EXPECT_EQ(0u, made->GetLoopDepth());
        // Delete takes the pointer by reference and nulls it. It also ends this iteration's use of
        // the shared table before the next core is tried.
        CGen4ChannelSerialShaderDecomposer::Delete(made);
        EXPECT_EQ(nullptr, made);
    }
}

// The form depends on the core alone: with core 6 fixed, the shader type values 0 to 6 each give
// the same class. The null global data and null parent also show that creation needs neither.
TEST(ChannelSerialDecomposer, CreateDoesNotReadTheShaderType)
{
    SPixelTable t;
    for (uint32_t type = 0; type <= 6; ++type)
    {
        CGen4ChannelSerialShaderDecomposer* made = nullptr;
        // The type is cast from a plain number so that the loop can cover the range without naming
        // the enumerators.
        EXPECT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(6), 8,
                                                                             SHADER_TYPE(type), nullptr, t.table, made));
        ASSERT_NE(nullptr, made) << type;
        EXPECT_TRUE(typeid(*made) == typeid(CGen4_5ChannelSerialShaderDecomposer)) << type;
        EXPECT_EQ(8u, made->GetExecutionSize());
        EXPECT_EQ(nullptr, made->GetParent());
        EXPECT_EQ(t.table, made->GetChannelSerialSymbolTable());
        CGen4ChannelSerialShaderDecomposer::Delete(made);
    }
}

// Fails the allocations of Create one at a time on one core for each of the four forms. The lambda
// reports whether the armed failure was hit, and the helper's count of hits is the number of
// allocations Create makes.
TEST(ChannelSerialDecomposer, CreateWithoutMemoryAnswersEightAndLeavesNothing)
{
    SPixelTable t;
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
            // The marker makes the null check below meaningful: after a failed allocation Create
            // must have overwritten it, since a caller would otherwise go on to delete a bad
            // pointer.
            CGen4ChannelSerialShaderDecomposer* made = reinterpret_cast<CGen4ChannelSerialShaderDecomposer*>(1);
            kstd_test::FailNthAllocation fail(n);
            const RETVAL result = CGen4ChannelSerialShaderDecomposer::Create(
                nullptr, kerneltest::Platform(core), 8, SHADER_TYPE_PIXEL, nullptr, t.table, made);
            // Read once, directly after Create, so that both expectations and the return value
            // judge that call alone.
            const bool fired = fail.Fired();
            EXPECT_EQ(fired ? RETVAL_OUT_OF_MEMORY : RETVAL_SUCCESS, result) << core;
            // Holds in both directions: a hit failure must leave null, and a run without a hit
            // must leave an object.
            EXPECT_EQ(fired, made == nullptr) << core;
            // Runs on both paths. After a failure it receives null, which Delete accepts.
            CGen4ChannelSerialShaderDecomposer::Delete(made);
            return fired;
        });
        // The object is the one allocation: empty stacks take no node.
        EXPECT_EQ(1, failures) << core;
    }
}

// Delete releases one reference instead of destroying outright. The block count tells the two
// apart: it stays the same while another reference exists and drops by one with the last.
TEST(ChannelSerialDecomposer, DeleteDropsOneReferenceAndNullsThePointer)
{
    SPixelTable t;
    CGen4ChannelSerialShaderDecomposer* none = nullptr;
    CGen4ChannelSerialShaderDecomposer::Delete(none);
    EXPECT_EQ(nullptr, none);

    CGen4ChannelSerialShaderDecomposer* made = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(7), 8,
                                                                         SHADER_TYPE_PIXEL, nullptr, t.table, made));
    // Taken after Create, so the object itself is included in the count.
    const int64_t live = kSTD::GetLiveBlockCount();
    // The count goes from 1 to 2 here, back to 1 with the first Delete, and to 0 with the second,
    // which frees the block.
    made->AddRef();
    // A second variable is needed because Delete nulls only the one it is given; without it the
    // object could not be reached for the final release.
    CGen4ChannelSerialShaderDecomposer* second = made;
    CGen4ChannelSerialShaderDecomposer::Delete(made);
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(1u, second->GetRefCount());
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
    CGen4ChannelSerialShaderDecomposer::Delete(second);
    EXPECT_EQ(nullptr, second);
    // One block fewer than before, so the object was a single block and its release gave back
    // nothing else, such as the symbol table.
    EXPECT_EQ(live - 1, kSTD::GetLiveBlockCount());
}

// With a null parent every query must still answer instead of following the pointer. Flags are
// false, numbers are zero, and calls that would have to change or look up stage state return
// failure.
TEST(ChannelSerialDecomposer, WithoutAParentTheStageQuestionsGetTheirFixedAnswers)
{
    SPixelTable t;
    CGen4ChannelSerialShaderDecomposer* c = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(7), 8,
                                                                         SHADER_TYPE_PIXEL, nullptr, t.table, c));
    EXPECT_FALSE(c->GetSamplerColorSpaceConversionEnable(1));
    EXPECT_FALSE(c->GetSamplerChromaKeyEnable(1));
    EXPECT_FALSE(c->GetForceSampleInstruction(1));
    EXPECT_FALSE(c->IsOutputRegisterIndexed(0));
    EXPECT_FALSE(c->IsInputRegisterIndexed(0));
    EXPECT_FALSE(c->UsesScratchSpaceIndirectInputs());
    // The one flag that answers true: a decomposer without a stage counts as being in the main
    // function.
    EXPECT_TRUE(c->DecomposingMainFunction());
    // The enumerated resource type is cast to unsigned so that one loop can check the whole group.
    // A failure prints the index into this array; index 2, for example, is the resource type.
    const unsigned int values[] = {
        c->GetSamplerColorSpaceConversionMode(1),
        c->GetSamplerChromaKeyMode(1),
        unsigned(c->GetShaderResourceType(1)),
        c->GetMaxIndexedInputRegisterNum(),
        c->GetNumIndexedInputRegisters(),
        c->CurrentShaderFunctionNumber(),
        c->GetLoopLabel(),
        c->GetContinueLabel(),
        c->GetBreakLabel(),
        c->GetNumTemporaryScratchSpaceWrites(),
        c->GetNumOutputScratchSpaceWrites(),
        c->GetNumSpillFillScratchSpaceReadWrites(),
        c->GetMaxIfDepth(),
        c->GetMaxLoopDepth(),
    };
    for (unsigned int k = 0; k < sizeof values / sizeof values[0]; ++k)
    {
        EXPECT_EQ(0u, values[k]) << "value query " << k;
    }
    EXPECT_EQ(RETVAL_FAILURE, c->PushLoopLabels());
    EXPECT_EQ(RETVAL_FAILURE, c->PopLoopLabels());
    // An arbitrary value that must survive the failed call: the label is not written unless the
    // call succeeds.
    unsigned int label = 77;
    EXPECT_EQ(RETVAL_FAILURE, c->GetFunctionLabel(3, label));
    EXPECT_EQ(77u, label);
    EXPECT_EQ(RETVAL_FAILURE, c->SetKillsPixel());
    // Nothing to count into and nothing to report to.
    c->AddTemporaryScratchSpaceWrite();
    c->AddOutputScratchSpaceWrite();
    c->AddSpillFillScratchSpaceReadWrite();
    c->TrackMaxIfDepth(4);
    c->TrackMaxLoopDepth(5);
    // The counts stay at zero after the calls above. The decomposer keeps no private copy of them,
    // so TrackMaxIfDepth(4) without a parent is dropped and does not turn up in GetMaxIfDepth.
    EXPECT_EQ(0u, c->GetNumTemporaryScratchSpaceWrites());
    EXPECT_EQ(0u, c->GetMaxIfDepth());
    EXPECT_EQ(0u, c->GetMaxLoopDepth());
    CGen4ChannelSerialShaderDecomposer::Delete(c);
}

// The fixture's stage records each call as a slot number with its arguments. Checking the record
// beside the returned value catches a forward that reaches the wrong slot yet happens to return a
// plausible number.
TEST(ChannelSerialDecomposer, EachForwardReachesTheSameSlotOfTheParentWithItsArguments)
{
    CChannelSerialFixture f;
    CChannelSerialTestStage& s = f.Stage();
    CGen4ChannelSerialShaderDecomposer& c = *f.Channel();
    // The seeded answers differ from the ones given without a parent, so a forward that fell back
    // to its fixed answer would be seen. The keys 3 to 10 differ too, which shows that each
    // argument is passed on unchanged.
    s.colorSpaceConversionEnable[3] = true;
    s.colorSpaceConversionMode[4] = 0xC5Cu;
    s.chromaKeyEnable[5] = true;
    s.chromaKeyMode[6] = 2;
    s.forceSample.insert(7);
    s.resourceTypes[8] = SHADER_RESOURCE_TYPE(6);
    s.indexedOutputs.insert(9);
    s.indexedInputs.insert(10);
    s.maxIndexedInputRegister = 11;
    s.indexedInputRegisterCount = 12;
    s.scratchIndirectInputs = true;
    // False here, because true is the answer without a parent.
    s.mainFunction = false;
    s.functionNumber = 13;
    // The labels of an open loop, in the order loop, continue, break.
    s.loops.push_back({21, 22, 23});
    s.temporaryWrites = 31;
    s.outputWrites = 32;
    s.spillFills = 33;
    s.maxIfDepth = 41;
    s.maxLoopDepth = 42;
    // Captured by reference in the function-label cases, which return it only when the call
    // succeeds.
    unsigned int label = 0;
    // The rows run in order and some change the stage, so they cannot be reordered freely. Slot 39
    // must read 31 temporary writes before slot 42 raises them to 32, and the depth queries must
    // precede the two Track calls.
    struct
    {
        unsigned int slot;
        std::vector<unsigned int> args;
        // Deferred so that the call happens inside the loop, after the record has been cleared.
        std::function<unsigned int()> call;
        unsigned int expected;
    } const cases[] = {
        {2, {3}, [&] { return unsigned(c.GetSamplerColorSpaceConversionEnable(3)); }, 1},
        {3, {4}, [&] { return c.GetSamplerColorSpaceConversionMode(4); }, 0xC5C},
        {4, {5}, [&] { return unsigned(c.GetSamplerChromaKeyEnable(5)); }, 1},
        {5, {6}, [&] { return c.GetSamplerChromaKeyMode(6); }, 2},
        {6, {7}, [&] { return unsigned(c.GetForceSampleInstruction(7)); }, 1},
        {7, {8}, [&] { return unsigned(c.GetShaderResourceType(8)); }, 6},
        {15, {9}, [&] { return unsigned(c.IsOutputRegisterIndexed(9)); }, 1},
        {16, {10}, [&] { return unsigned(c.IsInputRegisterIndexed(10)); }, 1},
        {17, {}, [&] { return c.GetMaxIndexedInputRegisterNum(); }, 11},
        {18, {}, [&] { return c.GetNumIndexedInputRegisters(); }, 12},
        {19, {}, [&] { return unsigned(c.UsesScratchSpaceIndirectInputs()); }, 1},
        {22, {}, [&] { return unsigned(c.DecomposingMainFunction()); }, 0},
        {23, {}, [&] { return c.CurrentShaderFunctionNumber(); }, 13},
        {31, {}, [&] { return c.GetLoopLabel(); }, 21},
        {32, {}, [&] { return c.GetContinueLabel(); }, 22},
        {33, {}, [&] { return c.GetBreakLabel(); }, 23},
        {39, {}, [&] { return c.GetNumTemporaryScratchSpaceWrites(); }, 31},
        {40, {}, [&] { return c.GetNumOutputScratchSpaceWrites(); }, 32},
        {41, {}, [&] { return c.GetNumSpillFillScratchSpaceReadWrites(); }, 33},
        {42, {}, [&] { c.AddTemporaryScratchSpaceWrite(); return s.temporaryWrites; }, 32},
        {43, {}, [&] { c.AddOutputScratchSpaceWrite(); return s.outputWrites; }, 33},
        {44, {}, [&] { c.AddSpillFillScratchSpaceReadWrite(); return s.spillFills; }, 34},
        {45, {}, [&] { return c.GetMaxIfDepth(); }, 41},
        {46, {}, [&] { return c.GetMaxLoopDepth(); }, 42},
        {47, {50}, [&] { c.TrackMaxIfDepth(50); return s.maxIfDepth; }, 50},
        {48, {51}, [&] { c.TrackMaxLoopDepth(51); return s.maxLoopDepth; }, 51},
        // The stage's own label machinery: a loop takes labels 1-3, the function then gets 4 and keeps it.
        {24, {}, [&] { return c.PushLoopLabels(); }, RETVAL_SUCCESS},
        {31, {}, [&] { return c.GetLoopLabel(); }, 1},
        {33, {}, [&] { return c.GetBreakLabel(); }, 3},
        {25, {}, [&] { return c.PopLoopLabels(); }, RETVAL_SUCCESS},
        {30, {5}, [&] { const RETVAL r = c.GetFunctionLabel(5, label); return r == RETVAL_SUCCESS ? label : 0; }, 4},
        {30, {5}, [&] { const RETVAL r = c.GetFunctionLabel(5, label); return r == RETVAL_SUCCESS ? label : 0; }, 4},
        {52, {}, [&] { return c.SetKillsPixel(); }, RETVAL_SUCCESS},
    };
    for (const auto& k : cases)
    {
        // Clearing first means the comparison below also proves that the forward made exactly one
        // call to the stage.
        s.calls.clear();
        EXPECT_EQ(k.expected, k.call()) << "slot " << k.slot;
        // Compared as text so that a mismatch prints readable calls, in the form 30(2) for slot 30
        // with argument 2.
        EXPECT_EQ(ToString(std::vector<SStageCall>{{k.slot, k.args}}), ToString(s.calls)) << "slot " << k.slot;
    }
    EXPECT_TRUE(s.killsPixel);
    // The pushed loop was popped again, which leaves only the one seeded above.
    EXPECT_EQ(1u, s.loops.size());
    // The loop used labels 1 to 3 and the function label 4. The second request for function 5 got
    // 4 again, so the next free label is 5 and not 6.
    EXPECT_EQ(5u, s.nextLabel);
}

// The forwards must return the stage's value whole. Reducing it to plain success or failure would
// lose the upper half, here 0x0004 above 0x0002.
TEST(ChannelSerialDecomposer, AParentResultComesBackWithBothHalves)
{
    const RETVAL coded = 0x00040002;
    CChannelSerialFixture f;
    CChannelSerialTestStage& s = f.Stage();
    CGen4ChannelSerialShaderDecomposer& c = *f.Channel();
    s.pushResult = s.popResult = s.functionLabelResult = s.killsPixelResult = coded;
    unsigned int label = 9;
    EXPECT_EQ(coded, c.PushLoopLabels());
    EXPECT_EQ(coded, c.PopLoopLabels());
    EXPECT_EQ(coded, c.GetFunctionLabel(2, label));
    EXPECT_EQ(coded, c.SetKillsPixel());
    // Each call reached the stage once. The record for slot 30 holds the function number but not
    // the label, which is an output.
    EXPECT_EQ("24() 25() 30(2) 52()", ToString(s.calls));
    // A success with a code passes as well.
    s.pushResult = 0x00010001;
    EXPECT_EQ(0x00010001u, c.PushLoopLabels());
}

TEST(ChannelSerialDecomposer, TheJumpTargetLabelsAndTheBufferSlotsAnswerWithoutTheParent)
{
    SPixelTable t;
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        // A real parent is present, so the failures below cannot be put down to a missing one. The
        // empty call record at the end shows that it was never asked.
        CChannelSerialTestStage stage(kerneltest::Platform(core), 8, t.table);
        CGen4ChannelSerialShaderDecomposer* c = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(core), 8,
                                                                             SHADER_TYPE_PIXEL, &stage, t.table, c));
        CGen4LIRInstructionList* list = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
        CShaderInstruction instruction;
        using Handler = RETVAL (CGen4ChannelSerialShaderDecomposer::*)(const CShaderInstruction&,
                                                                       CGen4LIRInstructionList*);
        // The six handlers share one signature, so one loop can run them through member pointers
        // with a default-constructed instruction.
        const Handler buffers[] = {
            &CGen4ChannelSerialShaderDecomposer::DecomposeLdUAVTypedInstruction,
            &CGen4ChannelSerialShaderDecomposer::DecomposeStoreRawOrStructuredInstruction,
            &CGen4ChannelSerialShaderDecomposer::DecomposeStoreUAVTypedInstruction,
            &CGen4ChannelSerialShaderDecomposer::DecomposeAtomicInstruction,
            &CGen4ChannelSerialShaderDecomposer::DecomposeImmAtomicInstruction,
            &CGen4ChannelSerialShaderDecomposer::DecomposeImmAtomicAllocOrConsumeInstruction,
        };
        for (Handler h : buffers)
        {
            EXPECT_EQ(RETVAL_FAILURE, (c->*h)(instruction, list)) << core;
        }
        // A refusal must come before anything is appended, or the caller would be left with part
        // of a lowering.
        EXPECT_EQ(0u, list->GetInstructionCount());
        // The label answers are checked only for the forms below core 8. There the label reads 0
        // while NoJIPLabel is still false, so callers on these cores cannot use NoJIPLabel to
        // learn that no label exists.
        if (core != 8)
        {
            EXPECT_EQ(RETVAL_FAILURE, c->PushOneJIPLabel()) << core;
            EXPECT_EQ(RETVAL_FAILURE, c->PopOneJIPLabel()) << core;
            EXPECT_EQ(RETVAL_FAILURE, c->PushOneBreakLabel()) << core;
            EXPECT_EQ(RETVAL_FAILURE, c->PopOneBreakLabel()) << core;
            EXPECT_EQ(0u, c->GetJIPLabel()) << core;
            EXPECT_FALSE(c->NoJIPLabel()) << core;
        }
        EXPECT_TRUE(stage.calls.empty()) << core << ": " << ToString(stage.calls);
        CGen4LIRInstructionList::Delete(list);
        // Must happen inside the iteration, because the parent is a local that is destroyed at its
        // end.
        CGen4ChannelSerialShaderDecomposer::Delete(c);
    }
}

// Success with no instruction is a valid answer on these cores. A caller must look at the pointer,
// set to null beforehand, and not at the result alone.
TEST(ChannelSerialDecomposer, CreateMoveInstructionMakesNothingBeforeGenerationSix)
{
    SPixelTable t;
    for (uint32_t core : {3u, 4u, 7u})
    {
        CGen4ChannelSerialShaderDecomposer* c = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(core), 8,
                                                                             SHADER_TYPE_PIXEL, nullptr, t.table, c));
        CGen4CSALUInstruction* move = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, c->CreateMoveInstruction(GEN4_CSIL_OPCODE(6), 8, 1, move)) << core;
        EXPECT_EQ(nullptr, move) << core;
        // The out-argument is not touched at all.
        auto* untouched = reinterpret_cast<CGen4CSALUInstruction*>(&move);
        move = untouched;
        EXPECT_EQ(RETVAL_SUCCESS, c->CreateMoveInstruction(GEN4_CSIL_OPCODE(0), 16, 2, move)) << core;
        EXPECT_EQ(untouched, move) << core;
        CGen4ChannelSerialShaderDecomposer::Delete(c);
    }
}

// The caller's execution size and width must win over the decomposer's own size of 8, and the
// class of the instruction must follow the core.
TEST(ChannelSerialDecomposer, CreateMathInstructionMakesTheInstructionOfItsOwnPlatform)
{
    SPixelTable t;
    struct
    {
        uint32_t core;
        bool generation6;
    } const cases[] = {{3, false}, {7, false}, {8, true}};
    for (const auto& k : cases)
    {
        CGen4ChannelSerialShaderDecomposer* c = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(k.core), 8,
                                                                             SHADER_TYPE_PIXEL, nullptr, t.table, c));
        // Reciprocal (11), execution size and width other than the decomposer's, predicated.
        CGen4CSALUInstruction* math = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, c->CreateMathInstruction(GEN4_CSIL_OPCODE(11), 16, 2, true, math)) << k.core;
        ASSERT_NE(nullptr, math);
        // The cast succeeds only for the generation 6 class, so one expression checks both the
        // presence and the absence of it.
        EXPECT_EQ(k.generation6, dynamic_cast<CGen6CSALUInstruction*>(math) != nullptr) << k.core;
        EXPECT_EQ(GEN4_CSIL_OPCODE(11), math->GetOpcode());
        EXPECT_EQ(16u, math->m_ExecutionSize);
        // One flag source (the predicate) ahead of the one register source of two registers.
        EXPECT_EQ(1u, math->m_FlagSourceCount);
        EXPECT_EQ(1u, math->m_RegSourceCount);
        // The size array covers flag sources and register sources together, flags first. With one
        // predicate the register source is entry 1; entry 0 would be the predicate's.
        EXPECT_EQ(2u, math->m_pSourceSize[math->m_FlagSourceCount]);
        EXPECT_EQ(1u, math->GetRefCount());
        // The new instruction was put into no list, so its single reference belongs to the caller
        // and has to be released here.
        CGen4CSALUInstruction::Delete(math);
        CGen4ChannelSerialShaderDecomposer::Delete(c);
    }
}

} // namespace
