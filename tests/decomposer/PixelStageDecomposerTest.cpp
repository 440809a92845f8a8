// The pixel stage decomposer: the shared stage machinery (labels, counters, depth maxima), the key and
// declaration questions, Create and Delete, the instruction routing, the prolog and the epilog.
// Expected listings are worked out from the payload roles of the fixture's named table.
#include "GHAL3D/decomposer/Gen6_0PixelShaderDecomposer.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/PixelStageFixture.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Requires b below 32. Bit(21) is 0x200000; callers that fill one of the key's 16-bit masks narrow
// the result themselves, and Bit(15) = 0x8000 is the highest bit that still fits there.
constexpr uint32_t Bit(unsigned int b)
{
    return 1u << b;
}

// Pixels per kernel are passes x width x 8: (1, 1) is SIMD8, (1, 2) SIMD16, (2, 2) SIMD32. Core 7
// leads Create to the 4.5 form and core 3 to the 4.0 form, so a test that needs the older form
// must name the core.
SPixelStageOptions Simd(unsigned int passes, unsigned int width, uint32_t core = 7)
{
    SPixelStageOptions options;
    options.passes = passes;
    options.width = width;
    options.renderCore = core;
    return options;
}

// Instruction k of the fixture's list as a render-target write (null and a failure otherwise).
const CGen4PSWriteRTInstruction* WriteAt(const CPixelStageFixture& f, unsigned int k)
{
    const CGen4LIRInstruction* i = f.List()->GetInstruction(k);
    // The type tag has to be tested before the cast below, because static_cast checks nothing at
    // run time. The null test comes first so that a k past the end does not get dereferenced.
    if (i == nullptr || i->m_Type != GEN4_LIR_PS_WRITE_RT)
    {
        // ADD_FAILURE records the failure but does not leave the function, so null still travels
        // back and the caller has to assert on it before using the result.
        ADD_FAILURE() << "instruction " << k << " is no render-target write";
        return nullptr;
    }
    return static_cast<const CGen4PSWriteRTInstruction*>(i);
}

// Reduces the listing to its render-target writes, so that the epilog tests can compare operands
// and order without depending on the prolog and the loads around them.
std::vector<std::string> Writes(const CPixelStageFixture& f)
{
    return LinesStarting(f.Dump(), "rt.");
}

} // namespace

// Stage machinery.

TEST(StageDecomposerLabels, PixelLabelsStartAtOneAndFunctionsKeepTheirs)
{
    // The three values are the first label, whether the counter is bounded, and whether the depth
    // maxima are kept. The {0, false, depth} stages further down show the opposite settings.
    CGen4StageDecomposerCommon pixel({1, true, true});
    // One push takes three consecutive labels, loop, continue and break, here 1, 2 and 3, and
    // leaves the counter at 4.
    ASSERT_EQ(RETVAL_SUCCESS, pixel.PushLoopLabels());
    EXPECT_EQ(1u, pixel.GetLoopLabel());
    EXPECT_EQ(2u, pixel.GetContinueLabel());
    EXPECT_EQ(3u, pixel.GetBreakLabel());
    unsigned int label = 0;
    ASSERT_EQ(RETVAL_SUCCESS, pixel.GetFunctionLabel(9, label));
    EXPECT_EQ(4u, label);
    // Cleared so that the second request has to write the kept label itself; the 4 left from the
    // first call would otherwise satisfy the check without any lookup.
    label = 0;
    ASSERT_EQ(RETVAL_SUCCESS, pixel.GetFunctionLabel(9, label));
    EXPECT_EQ(4u, label);
    // NextLabel looks at the counter without consuming it: the loop pushed next starts at this
    // same 5.
    EXPECT_EQ(5u, pixel.NextLabel()) << "the second ask does not advance the counter";
    // Inner loop 5, 6, 7 over the outer 1, 2, 3.
    ASSERT_EQ(RETVAL_SUCCESS, pixel.PushLoopLabels());
    EXPECT_EQ(7u, pixel.GetBreakLabel());
    // Popping brings back the outer loop's own three labels. The counter does not go back, so
    // numbers given to the inner loop are not handed out again.
    ASSERT_EQ(RETVAL_SUCCESS, pixel.PopLoopLabels());
    EXPECT_EQ(3u, pixel.GetBreakLabel());
    EXPECT_EQ(1u, pixel.GetLoopLabel());
    ASSERT_EQ(RETVAL_SUCCESS, pixel.PopLoopLabels());
    // With no loop open the queries answer 0. In a pixel stage that cannot be mistaken for a real
    // label, since numbering starts at 1.
    EXPECT_EQ(0u, pixel.GetBreakLabel());
    EXPECT_EQ(0u, pixel.GetContinueLabel());
    // A pop without a matching push is reported as a failure and does not underflow the stack.
    EXPECT_EQ(RETVAL_FAILURE, pixel.PopLoopLabels());
}

// The bound applies to the counter after it has advanced, not to the label handed out. The last
// good loop takes 32764 to 32766 and moves the counter to 32767; anything that moves it to 32768
// or beyond fails.
TEST(StageDecomposerLabels, PixelCounterStaysBelow32768)
{
    // 1 + 3 x 10922 = 32767 after 10922 loops.
    const auto filled = [](CGen4StageDecomposerCommon& stage) {
        for (unsigned int k = 0; k < 10922; ++k)
        {
            // An ASSERT inside a lambda returns from the lambda alone, and the lambda must return
            // void for it to compile. After such a failure the test body would carry on with a
            // partly filled stage.
            ASSERT_EQ(RETVAL_SUCCESS, stage.PushLoopLabels()) << "loop " << k;
        }
        ASSERT_EQ(32767u, stage.NextLabel());
    };
    CGen4StageDecomposerCommon loops({1, true, true});
    filled(loops);
    // This push would take 32767, 32768 and 32769, moving the counter to 32770. It fails, yet the
    // counter keeps the advance.
    EXPECT_EQ(RETVAL_FAILURE, loops.PushLoopLabels());
    EXPECT_EQ(32764u, loops.GetLoopLabel()) << "nothing pushed";
    EXPECT_EQ(32770u, loops.NextLabel()) << "the counter advanced";

    // A second stage is needed because the refused push has already moved the first one's counter
    // past 32767.
    CGen4StageDecomposerCommon functions({1, true, true});
    filled(functions);
    unsigned int label = 0;
    // Even label 32767 is refused, because taking it moves the counter to 32768. The output
    // parameter is written all the same, so a caller must look at the result and not at the label.
    EXPECT_EQ(RETVAL_FAILURE, functions.GetFunctionLabel(3, label));
    EXPECT_EQ(32767u, label);
    label = 0;
    // Had the refused label been stored for function 3, this call would succeed and return 32767.
    // Instead it draws a new number, 32768, and fails again.
    EXPECT_EQ(RETVAL_FAILURE, functions.GetFunctionLabel(3, label)) << "not kept";
    EXPECT_EQ(32768u, label);
}

// The first push plus 11000 more take 33003 labels, from 0 to 33002, so the function label is
// 33003. That is well past the pixel stage's bound and shows that none applies here.
TEST(StageDecomposerLabels, VertexAndGeometryStartAtZeroUnbounded)
{
    for (const bool depth : {true, false})
    {
        CGen4StageDecomposerCommon stage({0, false, depth});
        ASSERT_EQ(RETVAL_SUCCESS, stage.PushLoopLabels());
        EXPECT_EQ(0u, stage.GetLoopLabel());
        EXPECT_EQ(2u, stage.GetBreakLabel());
        for (unsigned int k = 0; k < 11000; ++k)
        {
            ASSERT_EQ(RETVAL_SUCCESS, stage.PushLoopLabels());
        }
        unsigned int label = 0;
        EXPECT_EQ(RETVAL_SUCCESS, stage.GetFunctionLabel(1, label));
        EXPECT_EQ(33003u, label);
        // Tracking 2 and then 1 tells a maximum from a mere last value.
        stage.TrackMaxIfDepth(2);
        stage.TrackMaxIfDepth(1);
        stage.TrackMaxLoopDepth(4);
        // Without depth tracking the calls are accepted and ignored, so both maxima stay at 0.
        EXPECT_EQ(depth ? 2u : 0u, stage.GetMaxIfDepth());
        EXPECT_EQ(depth ? 4u : 0u, stage.GetMaxLoopDepth());
    }
}

TEST(StageDecomposerLabels, AllocationFailuresAreEight)
{
    // One trial for a given n, reporting whether the n-th allocation was reached. The stage is
    // built before the failure is armed, so that n counts the allocations of the push and of the
    // function label and not those of the constructor.
    const auto pushes = [](uint64_t n) {
        CGen4StageDecomposerCommon stage({1, true, true});
        kstd_test::FailNthAllocation fail(n);
        const RETVAL pushed = stage.PushLoopLabels();
        unsigned int label = 0;
        // The function label is requested only after a successful push. Otherwise its status stays
        // at success, and the check below then rests on the push result alone.
        const RETVAL function = Succeeded(pushed) ? stage.GetFunctionLabel(2, label) : RETVAL_SUCCESS;
        const bool fired = fail.Fired();
        // The conditional binds looser than ||, so this reads: if both calls succeeded, no failure
        // may have fired; if not, one of the two must report out of memory. A swallowed failure
        // and a wrong error code are both caught.
        EXPECT_TRUE(Succeeded(pushed) && Succeeded(function) ? !fired : pushed == RETVAL_OUT_OF_MEMORY ||
                                                                          function == RETVAL_OUT_OF_MEMORY);
        return fired;
    };
    // The lower bound keeps the test from passing vacuously, with no allocation failure ever
    // injected.
    EXPECT_GE(kstd_test::ForEachAllocationFailure(pushes), 3);
}

// Queries.

TEST(PixelStageQueries, SamplerStateComesFromTheKey)
{
    CPixelStageFixture f;
    // Chroma key modes take two bits per sampler: sampler 3 owns bits 6 and 7, so 0xC0 gives it
    // mode 3, while sampler 2 in bits 4 and 5 reads 0.
    f.Key().ChromaKeyModes = 0xC0;
    // Conversion modes take one bit per sampler, unlike the chroma key modes: bit 4 belongs to
    // sampler 4.
    f.Key().ColorSpaceConversionModes = Bit(4);
    // The two enable masks get different bits, 2 and 5, and each query is also asked for the
    // other's sampler, so that swapped masks would show.
    f.Key().ColorSpaceConversionEnables = uint16_t(Bit(2));
    f.Key().ChromaKeyEnables = uint16_t(Bit(5));
    f.Key().ForcePlainSampling = uint16_t(Bit(15));
    ASSERT_TRUE(f.Build(""));
    CGen4PixelShaderDecomposer& s = *f.Stage();
    EXPECT_EQ(3u, s.GetSamplerChromaKeyMode(3));
    EXPECT_EQ(0u, s.GetSamplerChromaKeyMode(2));
    // Sampler 16 is one past what a 16-bit mask can describe. The queries answer 0 or false for it
    // instead of shifting beyond the field.
    EXPECT_EQ(0u, s.GetSamplerChromaKeyMode(16));
    EXPECT_EQ(1u, s.GetSamplerColorSpaceConversionMode(4));
    EXPECT_TRUE(s.GetSamplerColorSpaceConversionEnable(2));
    EXPECT_FALSE(s.GetSamplerColorSpaceConversionEnable(5));
    EXPECT_TRUE(s.GetSamplerChromaKeyEnable(5));
    EXPECT_FALSE(s.GetSamplerChromaKeyEnable(2));
    EXPECT_TRUE(s.GetForceSampleInstruction(15));
    EXPECT_FALSE(s.GetForceSampleInstruction(16));
    const SGen4PixelShaderKernelProgramCacheKey* key = nullptr;
    s.GetCacheKey(key);
    // The stage hands out the address of the key it was built with, not of a copy, so the key has
    // to outlive the stage.
    EXPECT_EQ(&f.Key(), key);
    // The channel decomposer asks its parent.
    EXPECT_EQ(3u, s.GetChannelDecomposer()->GetSamplerChromaKeyMode(3));
}

TEST(PixelStageQueries, DepthMaximaAndCounters)
{
    CPixelStageFixture f;
    ASSERT_TRUE(f.Build(""));
    CGen4PixelShaderDecomposer& s = *f.Stage();
    // A smaller depth after a larger one must leave the maximum at 2.
    s.TrackMaxIfDepth(2);
    s.TrackMaxIfDepth(1);
    EXPECT_EQ(2u, s.GetMaxIfDepth());
    // Tracked through the channel decomposer but read from the stage: the child passes the depth
    // to its parent, and the maxima exist once per kernel.
    s.GetChannelDecomposer()->TrackMaxLoopDepth(3);
    EXPECT_EQ(3u, s.GetMaxLoopDepth());
    s.AddOutputScratchSpaceWrite();
    s.AddOutputScratchSpaceWrite();
    s.AddSpillFillScratchSpaceReadWrite();
    // The three scratch counters are independent: two output writes and one spill or fill leave
    // the temporary count at 0.
    EXPECT_EQ(0u, s.GetNumTemporaryScratchSpaceWrites());
    EXPECT_EQ(2u, s.GetNumOutputScratchSpaceWrites());
    EXPECT_EQ(1u, s.GetNumSpillFillScratchSpaceReadWrites());
    // This stage refuses to push a JIP label, and the query then answers 0.
    EXPECT_EQ(RETVAL_FAILURE, s.PushOneJIPLabel());
    EXPECT_EQ(0u, s.GetJIPLabel());
    EXPECT_EQ(RETVAL_SUCCESS, s.SetKillsPixel());
    EXPECT_TRUE(s.GetKillsPixel());
}

// Indirectly indexed inputs stay in registers when there is one pass, width 1 and a highest
// indexed register of at most 15. Register 16, or a wider or second pass even with register 3,
// moves them to scratch.
TEST(PixelStageQueries, IndirectInputsStayInRegistersOnlyInNarrowSingleKernels)
{
    const struct
    {
        unsigned int passes, width, highest;
        bool scratch;
    } cases[] = {
        {1, 1, 15, false},
        {1, 1, 16, true},
        {1, 2, 3, true},
        {2, 2, 3, true},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f(Simd(t.passes, t.width));
        f.Shader().GetInputDeclarations()->SetMaxIndexedInputRegisterNum(t.highest);
        ASSERT_TRUE(f.Build(""));
        EXPECT_EQ(t.scratch, f.Stage()->UsesScratchSpaceIndirectInputs())
            << "passes " << t.passes << " width " << t.width << " highest " << t.highest;
        // The highest indexed register is reported as declared, whichever storage was chosen.
        EXPECT_EQ(t.highest, f.Stage()->GetMaxIndexedInputRegisterNum());
    }
}

TEST(PixelStageQueries, DeclarationsAnswerOutOfRangeWithFalse)
{
    CPixelStageFixture f;
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_COLOR, 1, SHADER_MASK_XYZW);
    // Marks output 1 alone as indexed; output 0 is declared as well, so the queries must tell a
    // declared register from an indexed one.
    f.Shader().DeclareIndexedOutput(1, 1);
    f.Shader().DeclareResource(2, SHADER_RESOURCE_TYPE(5), SHADER_RESOURCE_RETURN_TYPE(0));
    ASSERT_TRUE(f.Build(""));
    EXPECT_FALSE(f.Stage()->IsOutputRegisterIndexed(0));
    EXPECT_TRUE(f.Stage()->IsOutputRegisterIndexed(1));
    // 400 and the 100000 below lie far beyond the declarations. Such numbers get a neutral answer,
    // false or resource type 0, and must not be used to index a table.
    EXPECT_FALSE(f.Stage()->IsOutputRegisterIndexed(400));
    EXPECT_FALSE(f.Stage()->IsInputRegisterIndexed(400));
    EXPECT_EQ(SHADER_RESOURCE_TYPE(5), f.Stage()->GetShaderResourceType(2));
    EXPECT_EQ(SHADER_RESOURCE_TYPE(0), f.Stage()->GetShaderResourceType(100000));
}

// Create and Delete.

TEST(PixelStageCreate, RenderCoreChoosesTheForm)
{
    // Core 3 gives the 4.0 form and cores 4, 6 and 7 the 4.5 form. With this key type the others
    // listed, including 5 and 8, are refused.
    const struct
    {
        uint32_t core;
        int form; // 0: 4.0, 1: 4.5, -1: refused
    } cases[] = {{3, 0}, {4, 1}, {6, 1}, {7, 1}, {5, -1}, {8, -1}, {9, -1}, {2, -1}};
    for (const auto& t : cases)
    {
        CPixelStageFixture f(Simd(1, 1, t.core));
        ASSERT_TRUE(f.MakeTable());
        SGen4PixelShaderKernelProgramCacheKey key{};
        // The out pointer starts as a non-null address that is no stage, so that a refusal has to
        // store null itself. Starting from null would hide a Create that leaves it untouched.
        CGen4PixelShaderDecomposer* stage = reinterpret_cast<CGen4PixelShaderDecomposer*>(&key);
        const RETVAL result = CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(),
                                                                 &key, f.Table(), stage);
        if (t.form < 0)
        {
            EXPECT_EQ(RETVAL_FAILURE, result) << "core " << t.core;
            EXPECT_EQ(nullptr, stage) << "core " << t.core;
            // Nothing was created, so the form checks and Delete are skipped.
            continue;
        }
        ASSERT_EQ(RETVAL_SUCCESS, result) << "core " << t.core;
        // The two casts are checked separately and must give opposite answers, which pins down the
        // exact form and not just success.
        EXPECT_EQ(t.form == 0, dynamic_cast<CGen4_0PixelShaderDecomposer*>(stage) != nullptr) << "core " << t.core;
        EXPECT_EQ(t.form == 1, dynamic_cast<CGen4_5PixelShaderDecomposer*>(stage) != nullptr) << "core " << t.core;
        EXPECT_NE(nullptr, stage->GetChannelDecomposer());
        // The link goes both ways: the stage owns a channel decomposer whose parent is that same
        // stage, the route by which the channel's queries reach the key.
        EXPECT_EQ(stage, stage->GetChannelDecomposer()->GetParent());
        // Delete takes the pointer by reference and sets it to null.
        CGen4PixelShaderDecomposer::Delete(stage);
        EXPECT_EQ(nullptr, stage);
    }
    // The generation 6 key makes the generation 6 form on render core 8 only.
    for (uint32_t core : {7u, 8u, 9u})
    {
        CPixelStageFixture f(Simd(1, 1, core));
        ASSERT_TRUE(f.MakeTable());
        SGen6PixelShaderKernelProgramCacheKey key6{};
        CGen4PixelShaderDecomposer* stage = reinterpret_cast<CGen4PixelShaderDecomposer*>(&key6);
        // The type of the key selects the overload of Create. With a generation 6 key, core 7 is
        // refused although it is valid for the older key.
        EXPECT_EQ(core == 8 ? RETVAL_SUCCESS : RETVAL_FAILURE,
                  CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(), &key6,
                                                     f.Table(), stage))
            << "core " << core;
        EXPECT_EQ(core == 8, dynamic_cast<CGen6_0PixelShaderDecomposer*>(stage) != nullptr) << "core " << core;
        // The null test guards the member call, as stage is null for cores 7 and 9.
        EXPECT_EQ(core == 8, stage != nullptr && stage->GetChannelDecomposer() != nullptr) << "core " << core;
        // For the refused cores this passes a null pointer, which Delete accepts and leaves null.
        CGen4PixelShaderDecomposer::Delete(stage);
        EXPECT_EQ(nullptr, stage);
    }
}

TEST(PixelStageCreate, AFailingAllocationIsReportedAndLeavesNothing)
{
    CPixelStageFixture f;
    // The symbol table is built before any failure is armed, so that the allocation numbers refer
    // to Create alone.
    ASSERT_TRUE(f.MakeTable());
    unsigned int refused = 0;
    const auto trial = [&](uint64_t n) {
        CGen4PixelShaderDecomposer* stage = nullptr;
        RETVAL result = 0;
        bool fired = false;
        {
            // The inner block limits the guard to Create; the checks, their messages and Delete
            // run after its lifetime has ended.
            kstd_test::FailNthAllocation fail(n);
            result = CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 8, &f.Shader(), &f.Key(),
                                                        f.Table(), stage);
            fired = fail.Fired();
        }
        // A failing allocation has two permitted outcomes: Create refuses, with out of memory and
        // a null stage, or it succeeds with a stage that really works. Success on paper with a
        // part absent is caught by the checks in the other branch.
        if (!Succeeded(result))
        {
            ++refused;
            EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << "allocation " << n;
            EXPECT_EQ(nullptr, stage) << "allocation " << n;
        }
        else
        {
            // A failure the containers absorb leaves a working stage.
            unsigned int label = 0;
            EXPECT_NE(nullptr, stage) << "allocation " << n;
            // Asking for a function label exercises the label table, which the stage needs but
            // which a look at the pointer alone would not test.
            EXPECT_EQ(RETVAL_SUCCESS, stage->GetFunctionLabel(1, label)) << "allocation " << n;
            EXPECT_NE(nullptr, stage->GetChannelDecomposer()) << "allocation " << n;
        }
        CGen4PixelShaderDecomposer::Delete(stage);
        return fired;
    };
    EXPECT_GE(kstd_test::ForEachAllocationFailure(trial), 3);
    // The stage, its function label table and the channel decomposer.
    EXPECT_GE(refused, 3u);
}

// Instruction routing.

namespace
{

// The words separated by spaces (appended one by one: a chain of + draws a false warning at -O3).
std::string Words(std::initializer_list<std::string> words)
{
    // Empty words are skipped together with their separator, so an absent option leaves no
    // trailing space: the five words "fill", "50", "1", "9" and "" give "fill 50 1 9".
    std::string text;
    for (const std::string& word : words)
    {
        if (!word.empty())
        {
            text += text.empty() ? "" : " ";
            text += word;
        }
    }
    return text;
}

// A channel decomposer that records the route an instruction takes. Decompose logs and then runs
// the real dispatch, which lands in the overridden handlers; these log and emit nothing, so
// whatever reaches the LIR list comes from the stage itself.
class CRoutingChannel : public CGen5_75ChannelSerialShaderDecomposer
{
public:
    using CGen5_75ChannelSerialShaderDecomposer::CGen5_75ChannelSerialShaderDecomposer;

    std::vector<std::string> log;
    // The unary call that is to fail, counted from 1. Since calls is raised before the comparison,
    // the default 0 matches no call.
    unsigned int failAt = 0;
    unsigned int calls = 0;

    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override
    {
        // Logged before the base class runs, so that the handler's line follows the "decompose"
        // line it belongs to. A handler line without one means that the stage called the handler
        // directly.
        log.push_back("decompose " + std::to_string(index));
        return CGen5_75ChannelSerialShaderDecomposer::Decompose(index, instructions, list);
    }
    RETVAL DecomposeUnarySIMDInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        ++calls;
        // Records the saturate flag as it arrives here, which shows whether the stage removed it
        // on the way.
        log.push_back(std::string("unary sat=") + (i.GetDestinationRegister(0).GetSaturate() ? "1" : "0"));
        return calls == failAt ? RETVAL_FAILURE : RETVAL_SUCCESS;
    }
    RETVAL DecomposeSimpleFlowControlInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        log.push_back("flow " + std::to_string(i.GetOpcode()));
        return RETVAL_SUCCESS;
    }
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags&, G4HDL::EU_QTR_CONTROL, CGen4LIRInstructionList*,
                          CIterator&, CInstructionList&, unsigned int first, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable*) override
    {
        log.push_back(Words({"spill", std::to_string(first), std::to_string(count), std::to_string(slot)}));
        // A value that differs from the plain success and failure codes, so that the spill test
        // can see the stage return the channel's result unaltered.
        return 0x00040002;
    }
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags&, G4HDL::EU_QTR_CONTROL, CGen4LIRInstructionList*, CIterator&,
                         CInstructionList&, unsigned int first, unsigned int count, unsigned int slot, bool block,
                         CGen4ShaderSymbolTable*) override
    {
        log.push_back(Words({"fill", std::to_string(first), std::to_string(count), std::to_string(slot),
                             block ? "block" : ""}));
        return RETVAL_SUCCESS;
    }
};

// A 4.5 stage whose Initialize installs the recording channel in place of the regular one. All
// other behaviour is that of the real stage, which is what the routing tests measure.
class CRoutingStage : public CGen4_5PixelShaderDecomposer
{
public:
    using CGen4_5PixelShaderDecomposer::CGen4_5PixelShaderDecomposer;
    CRoutingChannel* routing = nullptr;

    RETVAL Initialize() override
    {
        routing = new CRoutingChannel(GlobalData(), GetPlatform(), GetExecutionSize(), this, Table());
        // The reference is taken for the pointer stored in m_pChannel. The routing member is a
        // second, uncounted view of the same object with its concrete type, for reading the log.
        routing->AddRef();
        m_pChannel = routing;
        return RETVAL_SUCCESS;
    }
};

// Builds shader and table through the fixture, then puts a CRoutingStage in the place of the
// regular stage. It returns null if the listing does not build, so callers assert on the result;
// the stage is handed to the fixture, and the returned pointer is merely borrowed.
CRoutingStage* Routing(CPixelStageFixture& f, const std::string& main, const std::string& function = "")
{
    // The final false keeps Build from making its own stage, since the one created below is to be
    // adopted instead.
    if (!f.Build(main, function, false))
    {
        return nullptr;
    }
    // Constructed directly because Create selects the class from the render core. That also means
    // Initialize has to be called here by hand, or the stage would have no channel.
    auto* stage = new CRoutingStage(f.GlobalData().Get(), f.Platform(), f.ExecutionSize(), &f.Shader(), &f.Key(),
                                    f.Table());
    stage->AddRef();
    EXPECT_EQ(RETVAL_SUCCESS, stage->Initialize());
    f.Adopt(stage);
    return stage;
}

// Ends each line with a newline, so an empty log gives an empty string and the expected texts can
// be written as one literal.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
    {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace

// A saturating move to an output in a shader without flow control skips the channel's Decompose
// and reaches the unary handler with the flag cleared. A move to a temporary, or any move once the
// shader has a loop, takes the normal route and keeps the flag.
TEST(PixelStageDecompose, AnOutputMoveWithoutFlowControlLeavesSaturationToTheWrite)
{
    const struct
    {
        const char* listing;
        const char* log;
    } cases[] = {
        {"mov_sat o0, r1", "unary sat=0\n"},
        {"mov_sat r0, r1", "decompose 0\nunary sat=1\n"},
        {"loop\nmov_sat o0, r1\nendloop", "decompose 0\nflow 108\ndecompose 1\nunary sat=1\ndecompose 2\nflow 109\n"},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f;
        f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareTemporaryRegisters(2);
        CRoutingStage* stage = Routing(f, t.listing);
        ASSERT_NE(nullptr, stage);
        EXPECT_EQ(RETVAL_SUCCESS, f.Run()) << t.listing;
        EXPECT_EQ(t.log, Joined(stage->routing->log)) << t.listing;
    }
}

TEST(PixelStageDecompose, AFailureStopsTheFunctionBeforeTheEpilog)
{
    CPixelStageFixture f;
    // With bit 21 a completed run ends in a colour write, so the empty list of writes at the end
    // proves that the epilog was not reached.
    f.Key().Flags = Bit(21);
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareTemporaryRegisters(2);
    CRoutingStage* stage = Routing(f, "mov r0, r1\nmov r1, r0\nmov r0, r1\nmov r1, r0");
    ASSERT_NE(nullptr, stage);
    // The third of four moves fails: three unary calls are logged, the fourth instruction is not
    // even looked at, and the failure becomes the result of the run.
    stage->routing->failAt = 3;
    EXPECT_EQ(RETVAL_FAILURE, f.Run());
    EXPECT_EQ(3u, stage->routing->calls);
    EXPECT_EQ("decompose 0\nunary sat=0\ndecompose 1\nunary sat=0\ndecompose 2\nunary sat=0\n",
              Joined(stage->routing->log))
        << "the fourth is not decomposed";
    EXPECT_TRUE(Writes(f).empty()) << f.Dump();
}

TEST(PixelStageDecompose, OtherFunctionsGetNoPrologAndNoEpilog)
{
    CPixelStageFixture f;
    f.Key().Flags = Bit(21);
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareTemporaryRegisters(2);
    // The second listing becomes a function of its own, run below by index 1, while index 0 is the
    // main function.
    CRoutingStage* stage = Routing(f, "mov r0, r1", "mov r1, r0");
    ASSERT_NE(nullptr, stage);
    // The other function runs first, so that the later run of the main function also shows the
    // stage switching its notion of the current function back.
    ASSERT_EQ(RETVAL_SUCCESS, f.Run(1));
    // The recording channel emits nothing, so a single instruction here could only stem from a
    // prolog or an epilog.
    EXPECT_EQ(0u, f.List()->GetInstructionCount()) << f.Dump();
    // The stage reports the function's number, 7 in this fixture, and not its index 1 in the run.
    EXPECT_EQ(7u, stage->CurrentShaderFunctionNumber());
    EXPECT_FALSE(stage->DecomposingMainFunction());
    ASSERT_EQ(RETVAL_SUCCESS, f.Run(0));
    EXPECT_TRUE(stage->DecomposingMainFunction());
    EXPECT_FALSE(LinesStarting(f.Dump(), "ps.2 ").empty()) << "the prolog";
    EXPECT_EQ(1u, Writes(f).size()) << "the epilog";
}

TEST(PixelStageDecompose, SpillAndFillGoToTheChannelUnchanged)
{
    CPixelStageFixture f;
    CRoutingStage* stage = Routing(f, "");
    ASSERT_NE(nullptr, stage);
    // An empty block and its start position are enough, as the recording channel ignores both and
    // logs the three numbers.
    CGen4ShaderDecomposer::CInstructionList block;
    CGen4ShaderDecomposer::CIterator position = block.Begin();
    // The unusual result of the recording channel must come back through the stage exactly, not
    // folded into success or failure.
    EXPECT_EQ(0x00040002u, stage->InsertRegSpill(g_cInitGen4LIRInstructionFlags, G4HDL::EU_QTR_CONTROL(0), f.List(),
                                                 position, block, 40, 2, 7, f.Table()));
    EXPECT_EQ(RETVAL_SUCCESS, stage->InsertRegFill(g_cInitGen4LIRInstructionFlags, G4HDL::EU_QTR_CONTROL(0), f.List(),
                                                   position, block, 50, 1, 9, true, f.Table()));
    EXPECT_EQ("spill 40 2 7\nfill 50 1 9 block\n", Joined(stage->routing->log));
}

// Opcodes 203 to 206 are refused by the stage. The instruction is put into the list as raw tokens
// instead of a listing, and Decompose is called directly, so without a prolog the empty list shows
// that nothing was emitted before the refusal.
TEST(PixelStageDecompose, EvalAndSyncAreRefused)
{
    for (unsigned int opcode : {203u, 204u, 205u, 206u})
    {
        CPixelStageFixture f;
        ASSERT_TRUE(f.Build(""));
        std::unique_ptr<CShaderInstructionList, SIRListDeleter> list(CTokenList::Make());
        static_cast<CTokenList*>(list.get())->Add(RawInstruction(opcode));
        EXPECT_EQ(RETVAL_FAILURE, f.Stage()->Decompose(0, list.get(), f.List())) << opcode;
        EXPECT_EQ(0u, f.List()->GetInstructionCount()) << opcode;
    }
}

// The prolog.

TEST(PixelStageProlog, Simd8PayloadStepsOncePerStepWithOneRegister)
{
    CPixelStageFixture f;
    f.Key().Flags = Bit(21);
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build(""));
    // A listing line reads as destination <- sources, with /p0 for the pass. 0x3f800000 is 1.0f,
    // so an output starts as (0, 0, 0, 1) and has defined contents even where the shader does not
    // write it. The write marked last ends the listing.
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Deltas, 1/w by the plane form, w, the constant vector, the output start values, then the
    // epilog's loads and its one write.
    EXPECT_EQ("ps.2 S0.x/p0 <- X/p0\n"
              "ps.3 S1.x/p0 <- X/p0\n"
              "ps.6 DX/p0 <- S0.x/p0, X/p0\n"
              "ps.7 DY/p0 <- S1.x/p0, X/p0\n"
              "ps.8 DXY/p0 <- S0.x/p0, S1.x/p0, X/p0\n"
              "cs.307 IW/p0 <- SU3, DXY/p0\n"
              "cs.11 W/p0 <- IW/p0\n"
              "cs.0 D0.x/p0 imm=0x0\n"
              "cs.0 D0.y/p0 imm=0x0\n"
              "cs.0 D0.z/p0 imm=0x0\n"
              "cs.0 D0.w/p0 imm=0x3f800000\n"
              "dm.19 o0.x/p0 <- D0.x/p0\n"
              "dm.19 o0.y/p0 <- D0.y/p0\n"
              "dm.19 o0.z/p0 <- D0.z/p0\n"
              "dm.19 o0.w/p0 <- D0.w/p0\n"
              "dm.19 S0.x/p0 <- o0.x/p0\n"
              "dm.19 S0.y/p0 <- o0.y/p0\n"
              "dm.19 S0.z/p0 <- o0.z/p0\n"
              "dm.19 S0.w/p0 <- o0.w/p0\n"
              "rt.57 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, H, X/p0 cb=0 sb last\n",
              f.Dump());
}

TEST(PixelStageProlog, Simd32JoinsOddDepthPairsAndBuildsTheSecondHalf)
{
    // Core 3 selects the 4.0 form; two passes of width 2 make SIMD32.
    CPixelStageFixture f(Simd(2, 2, 3));
    // Built without a stage because the payload registers have to be changed in the table first;
    // Create follows once they are in place.
    ASSERT_TRUE(f.Build("", "", false));
    // Pass 0's source depth at an odd register, pass 1's at an even one; destination depth odd in pass 1.
    f.Table()->m_DepthPayload[0][0] = 901;
    // A depth pair is joined when it starts at an odd register. Here 901,902 and 909,910 need a
    // join, while 904,905 and 906,907 start even and are used as they are.
    f.Table()->m_DepthPayload[0][1] = 902;
    f.Table()->m_DepthPayload[1][0] = 904;
    f.Table()->m_DepthPayload[1][1] = 905;
    f.Table()->m_SecondPayload[0][0] = 906;
    f.Table()->m_SecondPayload[0][1] = 907;
    f.Table()->m_SecondPayload[1][0] = 909;
    f.Table()->m_SecondPayload[1][1] = 910;
    CGen4PixelShaderDecomposer* stage = nullptr;
    // The execution size is that of one pass, 16 for width 2, and not the 32 pixels of the whole
    // kernel.
    ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 16, &f.Shader(),
                                                                 &f.Key(), f.Table(), stage));
    f.Adopt(stage);
    ASSERT_EQ(RETVAL_SUCCESS, stage->AddProlog(f.List()));
    const std::string dump = f.Dump();
    // The join for pass 1 carries q=2: instructions of the second pass run under the quarter
    // control of the upper 16 pixels, as do the other /p1 lines below.
    EXPECT_EQ((std::vector<std::string>{"join.30 901,902 <- 901, 902", "join.30 909,910 <- 909, 910 q=2"}),
              LinesStarting(dump, "join."));
    EXPECT_EQ((std::vector<std::string>{"ps.1 X/p1 <- X/p1, X/p0 q=2"}), LinesStarting(dump, "ps.1 "));
    // The second pass gets a header of its own, built from the first and the positions of pass 1.
    // It must exist before the epilog, whose second-pass writes name H/p1.
    EXPECT_EQ((std::vector<std::string>{"ps.0 H/p1 <- X/p1, H q=2"}), LinesStarting(dump, "ps.0 "));
    // Pass 1's deltas are taken from pass 0's positions; the generation 4.0 form interpolates 1/w
    // linearly from the pixel deltas.
    EXPECT_EQ((std::vector<std::string>{"ps.6 DX/p0 <- S0.x/p0[0], X/p0", "ps.6 DX/p1 <- S0.x/p1[0], X/p0 q=2"}),
              LinesStarting(dump, "ps.6 "));
    EXPECT_EQ((std::vector<std::string>{"ps.12 IW/p0 <- DX/p0, DY/p0, SU3", "ps.12 IW/p1 <- DX/p1, DY/p1, SU3 q=2"}),
              LinesStarting(dump, "ps.12 "));
    EXPECT_EQ((std::vector<std::string>{"ps.8 DXY/p0 <- S0.x/p0[0], S1.x/p0[0], X/p0",
                                        "ps.8 DXY/p1 <- S0.x/p1[0], S1.x/p1[0], X/p0 q=2"}),
              LinesStarting(dump, "ps.8 "));
}

TEST(PixelStageProlog, Simd16EvenDepthNeedsNoJoin)
{
    CPixelStageFixture f(Simd(1, 2));
    ASSERT_TRUE(f.Build("", "", false));
    // Both depth pairs start at even registers, 900 and 902, so they can be used without a copy.
    f.Table()->m_DepthPayload[0][0] = 900;
    f.Table()->m_DepthPayload[0][1] = 901;
    f.Table()->m_SecondPayload[0][0] = 902;
    f.Table()->m_SecondPayload[0][1] = 903;
    CGen4PixelShaderDecomposer* stage = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 16, &f.Shader(),
                                                                 &f.Key(), f.Table(), stage));
    f.Adopt(stage);
    ASSERT_EQ(RETVAL_SUCCESS, stage->AddProlog(f.List()));
    EXPECT_TRUE(LinesStarting(f.Dump(), "join.").empty()) << f.Dump();
    // Second-half positions and a second header belong to a second pass; one SIMD16 pass must emit
    // neither.
    EXPECT_TRUE(LinesStarting(f.Dump(), "ps.1 ").empty());
    EXPECT_TRUE(LinesStarting(f.Dump(), "ps.0 ").empty());
}

TEST(PixelStageProlog, TextureCoordinatesComeFirstAndDefaultsComeFromTheKey)
{
    CPixelStageFixture f;
    // Default texture-coordinate mode 5 (linear without perspective), colour mode 3.
    f.Key().Flags = 5u << 15 | 3u << 11;
    f.Shader().DeclareInput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_X, SHADER_INTERPOLATION_DEFAULT);
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_X, SHADER_INTERPOLATION_DEFAULT);
    // An input without a usage has no default in the key and ends up constant, so its two channels
    // are copied from the setup data without any interpolation.
    f.Shader().DeclareInput(2, SHADER_USAGE_NONE, 0, SHADER_MASK_XY, SHADER_INTERPOLATION_DEFAULT);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
    const std::string dump = f.Dump();
    // The compared text runs from just after the line that computes w up to the first output start
    // value. That makes the comparison exact: an additional instruction among the inputs fails the
    // test.
    const size_t w = dump.find("cs.11 W/p0");
    // Required before the offsets below are formed; with npos the arithmetic would wrap round and
    // substr would cut at a meaningless place.
    ASSERT_NE(std::string::npos, w);
    // Register 1 (mode 5: no correction), register 0 (mode 3: times w), register 2 (constant: the
    // setup's component 3 for x, 7 for y).
    EXPECT_EQ("ps.11 D0.x/p0 <- DX/p0, DY/p0, A1.x\n"
              "dm.19 v1.x/p0 <- D0.x/p0\n"
              "ps.11 D0.x/p0 <- DX/p0, DY/p0, A0.x\n"
              "cs.41 D0.x/p0 <- D0.x/p0, W/p0\n"
              "dm.19 v0.x/p0 <- D0.x/p0\n"
              "dm.26 D0.x/p0 <- A2.x^3\n"
              "dm.26 D0.y/p0 <- A2.y^7\n"
              "dm.19 v2.x/p0 <- D0.x/p0\n"
              "dm.19 v2.y/p0 <- D0.y/p0\n",
              dump.substr(w + std::string("cs.11 W/p0 <- IW/p0\n").size(),
                          dump.find("cs.0 D0.x/p0") - w - std::string("cs.11 W/p0 <- IW/p0\n").size()));
}

// Bit 1 of the mode provides the perspective set and bit 0 the linear one. An input uses the plane
// form when the set that fits its interpolation is there; interpolation 3 with mode 1 finds no
// match and falls back to the pixel deltas.
TEST(PixelStageProlog, BarycentricModesChooseThePlaneForms)
{
    const struct
    {
        unsigned int mode; // the key's barycentric bits
        unsigned int interpolation;
        const char* barycentrics;
        const char* component;
    } cases[] = {
        {2, 3, "cs.306 S2.x/p0 <- B0S, DXY/p0\ncs.307 S3.x/p0 <- B1S, DXY/p0\nps.9 PB/p0 <- S2.x/p0, S3.x/p0, W/p0\n",
         "cs.306 D0.x/p0 <- A0.x, PB/p0\n"},
        {1, 5, "ps.10 LB/p0 <- LBS, DXY/p0\n", "cs.306 D0.x/p0 <- A0.x, LB/p0\n"},
        {1, 3, "ps.10 LB/p0 <- LBS, DXY/p0\n", "ps.11 D0.x/p0 <- DX/p0, DY/p0, A0.x\n"},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f;
        // The key splits the mode over two bytes: its low bit is bit 7 of Fog, the rest goes to
        // Position. Mode 2 gives Fog 0 and Position 1, mode 1 gives Fog 0x80 and Position 0.
        f.Key().Fog = uint8_t((t.mode & 1) << 7);
        f.Key().Position = uint8_t(t.mode >> 1);
        f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_X, SHADER_INTERPOLATION_MODE(t.interpolation));
        ASSERT_TRUE(f.Build(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
        const std::string dump = f.Dump();
        // With barycentrics no perspective correction follows.
        const std::string expected = std::string("cs.11 W/p0 <- IW/p0\n") + t.barycentrics + t.component +
                                     "dm.19 v0.x/p0 <- D0.x/p0\n";
        EXPECT_NE(std::string::npos, dump.find(expected)) << "mode " << t.mode << "\n" << dump;
    }
}

// 0x3f000000 is 0.5, added to x and y to move from the pixel's corner to its centre. With the
// flip, y is first subtracted from a constant: with a constant of 99 and y = 30 the result is 69
// and then 69.5. z and w are copied from values that exist by then, w being the interpolated 1/w.
TEST(PixelStageProlog, PositionAndFace)
{
    const struct
    {
        unsigned int usage;
        unsigned int mask;
        bool flip;
        const char* lines;
    } cases[] = {
        {SHADER_USAGE_POSITION, SHADER_MASK_X, false,
         "ps.4 D0.x/p0 <- X/p0\ncs.40 D0.x/p0 <- D0.x/p0, #0x3f000000\n"},
        {SHADER_USAGE_POSITION, SHADER_MASK_Y, false,
         "ps.5 D0.y/p0 <- X/p0\ncs.40 D0.y/p0 <- D0.y/p0, #0x3f000000\n"},
        {SHADER_USAGE_POSITION, SHADER_MASK_Y, true,
         "ps.5 D0.y/p0 <- X/p0\ndm.26 S0.y/p0 <- PC^0\ncs.40 D0.y/p0 <- S0.y/p0, -D0.y/p0\n"
         "cs.40 D0.y/p0 <- D0.y/p0, #0x3f000000\n"},
        {SHADER_USAGE_POSITION, SHADER_MASK_Z, false, "dm.19 D0.z/p0 <- SD/p0\n"},
        {SHADER_USAGE_POSITION, SHADER_MASK_W, false, "dm.19 D0.w/p0 <- IW/p0\n"},
        // Front facing: -1 under the flag, else 0.
        {SHADER_USAGE_FRONT_FACE, SHADER_MASK_X, false,
         "ps.18 F/p0 <- X/p0\ncs.0 D0.x/p0 imm=0xffffffff\ncs.58 D0.x/p0 <- F/p0, D0.x/p0, #0x0\n"},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f;
        f.Key().SurfaceFlag = t.flip ? 1 : 0;
        f.Shader().DeclareInput(3, SHADER_USAGE(t.usage), 0, SHADER_MASK(t.mask), SHADER_INTERPOLATION_LINEAR);
        ASSERT_TRUE(f.Build(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
        // Turns the single-bit mask into the channel index that selects the letter of the expected
        // store line.
        const unsigned int c = t.mask == SHADER_MASK_X ? 0 : t.mask == SHADER_MASK_Y ? 1 : t.mask == SHADER_MASK_Z ? 2 : 3;
        std::string store = "dm.19 v3.";
        store += "xyzw"[c];
        store += "/p0 <- D0.";
        store += "xyzw"[c];
        store += "/p0\n";
        // The expected text includes the line before and the store after the case's own lines, so
        // nothing can slip in between them unnoticed.
        EXPECT_NE(std::string::npos, f.Dump().find(std::string("cs.11 W/p0 <- IW/p0\n") + t.lines + store))
            << t.lines << "\n" << f.Dump();
    }
    // A position channel above w is refused.
    CPixelStageFixture f;
    ASSERT_TRUE(f.Build(""));
    // Called directly, since a declaration mask cannot express a fifth channel.
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->PositionInput(f.List(), 0, SHADER_CHANNEL(4)));
}

// The word holds four bits per clip register, lowest first. 0x0013 selects x and y of register 0
// and x of register 1. 0x0300 selects channels of register 2, but group 0 is empty, so the walk
// ends at once and emits nothing. Each selected distance is interpolated and compared with zero.
TEST(PixelStageProlog, UserClipPlanesStopAtTheFirstEmptyGroup)
{
    const struct
    {
        uint32_t word;
        unsigned int position; // 0, or the key's barycentric mode
        const char* lines;
    } cases[] = {
        {0x0013, 0,
         "ps.11 D0.x/p0 <- DX/p0, DY/p0, CL0.x\ncs.41 D0.x/p0 <- D0.x/p0, W/p0\n"
         "cmp.26 F/p0 <- D0.x/p0, #0x0, H cmp=4\n"
         "ps.12 D0.y/p0 <- DX/p0, DY/p0, CL0.y\ncs.41 D0.y/p0 <- D0.y/p0, W/p0\n"
         "cmp.26 F/p0 <- D0.y/p0, #0x0, H cmp=4\n"
         "ps.11 D0.x/p0 <- DX/p0, DY/p0, CL1.x\ncs.41 D0.x/p0 <- D0.x/p0, W/p0\n"
         "cmp.26 F/p0 <- D0.x/p0, #0x0, H cmp=4\n"},
        {0x0300, 0, ""},
        // Barycentric mode 3: still the pixel-delta form, and no correction.
        {0x0004, 3, "ps.11 D0.z/p0 <- DX/p0, DY/p0, CL0.z\ncmp.26 F/p0 <- D0.z/p0, #0x0, H cmp=4\n"},
        {0x0004, 2, "cs.306 D0.z/p0 <- CL0.z, PB/p0\ncmp.26 F/p0 <- D0.z/p0, #0x0, H cmp=4\n"},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f;
        f.Key().ClipDistanceMasks = t.word;
        f.Key().Fog = uint8_t((t.position & 1) << 7);
        f.Key().Position = uint8_t(t.position >> 1);
        ASSERT_TRUE(f.Build(""));
        // Calling the step alone keeps the prolog out of the listing, so the dump can be compared
        // whole. Operands such as PB/p0 are then just named and not computed beforehand.
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->UserClipPlanes(f.List()));
        EXPECT_EQ(t.lines, f.Dump()) << std::hex << t.word;
    }
}

TEST(PixelStageProlog, TemporariesAndTheReturnStack)
{
    SPixelStageOptions options;
    // Reserves the return stack register in the table; it is what makes the prolog emit the fn
    // line checked below.
    options.ipStack = true;
    CPixelStageFixture f(options);
    f.Shader().DeclareTemporaryRegister(1);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
    const std::string dump = f.Dump();
    // Just the declared register 1 is initialised, one line per channel; register 0 was not
    // declared and gets none.
    EXPECT_EQ((std::vector<std::string>{"init.0 r1.x/p0", "init.0 r1.y/p0", "init.0 r1.z/p0", "init.0 r1.w/p0"}),
              LinesStarting(dump, "init."));
    // The stack register both as the register and as the immediate.
    char stack[32];
    // The register number depends on how the fixture numbers its table, so it is looked up here
    // and not written as a literal.
    std::snprintf(stack, sizeof(stack), "fn.56 <- #0x%x, IP", f.Reg("IP"));
    EXPECT_EQ((std::vector<std::string>{stack}), LinesStarting(dump, "fn."));
}

TEST(PixelStageProlog, IndexedOutputsLiveInScratch)
{
    CPixelStageFixture f(Simd(2, 2));
    f.Shader().DeclareOutput(1, SHADER_USAGE_COLOR, 1, SHADER_MASK_XYZW);
    f.Shader().DeclareIndexedOutput(1, 1);
    ASSERT_TRUE(f.Build("", "", false));
    // Output scratch begins after the space reserved for indexed inputs, so this count of 40
    // becomes the base. It must be set before the stage is used, hence the separate Build and
    // Create.
    f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 40;
    CGen4PixelShaderDecomposer* stage = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 16, &f.Shader(),
                                                                 &f.Key(), f.Table(), stage));
    f.Adopt(stage);
    // One write is counted beforehand, so that the load has a non-zero number to record.
    stage->AddOutputScratchSpaceWrite();
    // Reads channel z of output 1 into channel x of temporary 0. The load goes to scratch because
    // the register is indexed: 40 + 24 = 64 = 0x40 for pass 0 and 0x42 for pass 1.
    ASSERT_EQ(RETVAL_SUCCESS, stage->LoadRegister(f.List(), SHADER_FILE_OUTPUT, 1, SHADER_CHANNEL_Z, 0, SHADER_CHANNEL_X));
    // (z + 4 x 1) x 2 passes x 2 registers = 24 past the base, and 2 more in pass 1.
    EXPECT_EQ("dm.25 S0.x/p0\n"
              "cs.37 S0.x/p0 <- S0.x/p0, #0x2\n"
              "dm.7 S0.x/p0 <- H, S0.x/p0 imm=0x40\n"
              "dm.25 S0.x/p1 q=2\n"
              "cs.37 S0.x/p1 <- S0.x/p1, #0x2 q=2\n"
              "dm.7 S0.x/p1 <- H/p1, S0.x/p1 q=2 imm=0x42\n",
              f.Dump());
    // Instruction 2 is the first scratch read. It stores how many output scratch writes had been
    // counted when it was made, which ties the read to the writes before it.
    EXPECT_EQ(1u, static_cast<const CGen4CommonDataMovementInstruction*>(f.List()->GetInstruction(2))
                      ->GetNumOutputScratchSpaceWrites());
}

// The epilog.

namespace
{

// One epilog setup and the writes expected from it, in order. RunEpilog takes the flags and the
// declarations from here, whereas core, passes and width must already have gone into the fixture
// by way of Simd.
struct SEpilogCase
{
    const char* name;
    uint32_t core;
    unsigned int passes, width;
    uint32_t flags;
    // Output declarations: colour targets by usage index, -1 none; a depth output register, -1 none.
    int colours[2];
    int depth;
    std::vector<std::string> writes;
};

// Applies the case's flags and declarations, runs the main function with prolog and epilog, and
// returns the render-target writes. If the build fails the result is an empty list, which a caller
// expecting writes reports as a mismatch.
std::vector<std::string> RunEpilog(const SEpilogCase& t, CPixelStageFixture& f)
{
    f.Key().Flags = t.flags;
    for (unsigned int k = 0; k < 2; ++k)
    {
        if (t.colours[k] >= 0)
        {
            // k is the output register and the case's number is the usage index, which selects the
            // render target; the two are independent.
            f.Shader().DeclareOutput(k, SHADER_USAGE_COLOR, unsigned(t.colours[k]), SHADER_MASK_XYZW);
        }
    }
    if (t.depth >= 0)
    {
        f.Shader().DeclareOutput(unsigned(t.depth), SHADER_USAGE_DEPTH, 0, SHADER_MASK_X);
    }
    if (!f.Build(""))
    {
        return {};
    }
    EXPECT_EQ(RETVAL_SUCCESS, f.Run()) << t.name;
    return Writes(f);
}

} // namespace

// Operands come in a fixed order: coverage, colour, depth, then H and X. With several targets the
// passes of one target stay together before the next begins, and the final write alone carries
// "last". Even a shader without any output gets one write to target 0, because the thread has to
// end with one.
TEST(PixelStageEpilog, WriteOpcodesOperandsAndTheEndOfThread)
{
    // The four loaded colour channels of pass 0, and below of pass 1, shared by the expected lines
    // so that the cases show just what differs.
    const std::string c0 = "S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0";
    const std::string c1 = "S0.x/p1, S0.y/p1, S0.z/p1, S0.w/p1";
    const SEpilogCase cases[] = {
        {"one colour target", 7, 1, 1, Bit(21), {0, -1}, -1, {"rt.57 <- " + c0 + ", H, X/p0 cb=0 sb last"}},
        {"one colour target, 4.0", 3, 1, 1, Bit(21), {0, -1}, -1, {"rt.28 <- " + c0 + ", H, X/p0 cb=0 sb last"}},
        {"both depths, no colour", 7, 1, 1, Bit(1) | Bit(2), {0, -1}, -1,
         {"rt.27 <- SD/p0, DD/p0, H, X/p0 cb=0 sb last"}},
        {"colour and hardware coverage", 7, 1, 1, Bit(21) | Bit(5), {0, -1}, -1,
         {"rt.62 <- AA/p0, " + c0 + ", H, X/p0 cb=0 sb last"}},
        {"colour and hardware coverage, 4.0", 3, 1, 1, Bit(21) | Bit(5), {0, -1}, -1,
         {"rt.37 <- AA/p0, " + c0 + ", H, X/p0 cb=0 sb last"}},
        {"two targets", 7, 1, 1, Bit(21), {0, 1}, -1,
         {"rt.57 <- " + c0 + ", H, X/p0 cb=0", "rt.57 <- " + c0 + ", H, X/p0 cb=1 sb last"}},
        {"two targets, SIMD32", 7, 2, 2, Bit(21), {0, 1}, -1,
         {"rt.57 <- " + c0 + ", H, X/p0 cb=0", "rt.57 <- " + c1 + ", H/p1, X/p1 q=2 cb=0",
          "rt.57 <- " + c0 + ", H, X/p0 cb=1", "rt.57 <- " + c1 + ", H/p1, X/p1 q=2 cb=1 sb last"}},
        {"computed depth", 7, 1, 1, Bit(21) | Bit(1), {0, -1}, 1,
         {"rt.60 <- " + c0 + ", S1.x/p0, H, X/p0 cb=0 sb last"}},
        // Without colour writes from the shader both targets are written without colour: one ends.
        {"two active targets, loop count 0", 7, 1, 1, 0, {0, 1}, -1,
         {"rt.24 <- H, X/p0 cb=0", "rt.24 <- H, X/p0 cb=1 sb last"}},
        {"no output at all", 7, 1, 1, Bit(3), {-1, -1}, -1, {"rt.33 <- AA/p0, H, X/p0 cb=0 sb last"}},
        {"depth only, computed", 7, 1, 1, Bit(1), {-1, -1}, 2, {"rt.26 <- S1.x/p0, H, X/p0 cb=0 sb last"}},
    };
    for (const SEpilogCase& t : cases)
    {
        CPixelStageFixture f(Simd(t.passes, t.width, t.core));
        // The message is evaluated after the comparison and only on a mismatch, so Dump already
        // sees the list that RunEpilog has filled.
        EXPECT_EQ(t.writes, RunEpilog(t, f)) << t.name << "\n" << f.Dump();
    }
}

// With workaround 20 set, the shader's depth is not loaded and SD/p0 takes its place. Opcode and
// operand count stay the same, so the layout of the message does not change.
TEST(PixelStageEpilog, ComputedDepthIsLoadedUnlessSwitchedOff)
{
    for (const bool off : {false, true})
    {
        CPixelStageFixture f;
        if (off)
        {
            f.GlobalData().SetWorkaround(20, 1);
        }
        const SEpilogCase t{"depth", 7, 1, 1, Bit(21) | Bit(1), {0, -1}, 1, {}};
        const std::vector<std::string> writes = RunEpilog(t, f);
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(off ? "rt.60 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, SD/p0, H, X/p0 cb=0 sb last"
                      : "rt.60 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, S1.x/p0, H, X/p0 cb=0 sb last",
                  writes[0]);
        // Checks the load itself and not just the operand: with the switch on, the copy from o1.x
        // must be gone, not merely unused.
        EXPECT_EQ(off ? 0u : 1u, LinesStarting(f.Dump(), "dm.19 S1.x/p0 <- o1.x/p0").size());
    }
}

// A dual-source write carries two colours for eight pixels. SIMD16 therefore splits every colour
// register into two halves and writes twice, SIMD32 four times, and SIMD8 once without a split.
TEST(PixelStageEpilog, DualSourceWritesEightPixelSlices)
{
    const SEpilogCase simd16{"dual source", 7, 1, 2, Bit(21) | Bit(19), {0, 1}, -1, {}};
    CPixelStageFixture f(Simd(1, 2));
    const std::vector<std::string> writes = RunEpilog(simd16, f);
    std::string slice[2];
    for (unsigned int k = 0; k < 2; ++k)
    {
        // The colours are loaded into S0 and S2; S1 is passed over, the register that receives the
        // computed depth in the depth tests.
        for (unsigned int s : {0u, 2u})
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Appended piece by piece (a chain of + draws a false overlap warning at -O3).
                slice[k] += 'S';
                // For k = 1 the pieces give "S0.x/p0[1], " and so on up to "S2.w/p0[1], ": first
                // all of colour 0, then all of colour 1, every operand from the same half.
                slice[k] += std::to_string(s);
                slice[k] += '.';
                slice[k] += "xyzw"[c];
                slice[k] += "/p0[";
                slice[k] += std::to_string(k);
                slice[k] += "], ";
            }
        }
    }
    // Both writes go to target 0, since the second colour is a blend input and not a target of its
    // own. The second slice differs by its quarter, q=1, and flags=2.
    EXPECT_EQ((std::vector<std::string>{"rt.49 <- " + slice[0] + "H, X/p0 cb=0",
                                        "rt.49 <- " + slice[1] + "H, X/p0 q=1 flags=2 cb=0 sb last"}),
              writes);
    const std::vector<std::string> splits = LinesStarting(f.Dump(), "split.");
    // Two colours of four channels in a single pass make eight splits.
    ASSERT_EQ(8u, splits.size());
    EXPECT_EQ("split.33 S0.x/p0[0], S0.x/p0[1] <- S0.x/p0", splits[0]);
    EXPECT_EQ("split.33 S2.w/p0[0], S2.w/p0[1] <- S2.w/p0", splits[7]);
    // Colour 1 comes from the output with usage index 1.
    EXPECT_EQ(1u, LinesStarting(f.Dump(), "dm.19 S2.w/p0 <- o1.w/p0").size());

    CPixelStageFixture f32(Simd(2, 2));
    // Reusing the SIMD16 case is fine, because RunEpilog ignores its passes and width; the fixture
    // decides.
    const std::vector<std::string> writes32 = RunEpilog(simd16, f32);
    // Two passes of two slices give four writes. The quarter is 2 x pass + slice, so q runs
    // through 0 (not printed), 1, 2 and 3, and flags=2 marks the upper slice of each pass.
    ASSERT_EQ(4u, writes32.size());
    EXPECT_NE(std::string::npos, writes32[0].find("X/p0 cb=0"));
    EXPECT_NE(std::string::npos, writes32[1].find("X/p0 q=1 flags=2 cb=0"));
    EXPECT_NE(std::string::npos, writes32[2].find("X/p1 q=2 cb=0"));
    EXPECT_NE(std::string::npos, writes32[3].find("X/p1 q=3 flags=2 cb=0 sb last"));

    CPixelStageFixture f8;
    const std::vector<std::string> writes8 = RunEpilog(simd16, f8);
    EXPECT_EQ((std::vector<std::string>{"rt.49 <- S0.x/p0, S0.y/p0, S0.z/p0, S0.w/p0, S2.x/p0, S2.y/p0, S2.z/p0, "
                                        "S2.w/p0, H, X/p0 cb=0 sb last"}),
              writes8);
    EXPECT_TRUE(LinesStarting(f8.Dump(), "split.").empty());
}

// A clear, bit 22, takes its colour straight from the setup data of a colour input. It is refused
// without such an input, with destination depth (bit 2) or with dual source (bit 19); coverage
// joins the operands when bit 3 asks for it.
TEST(PixelStageEpilog, ClearWritesMatchTheirOpcodes)
{
    const struct
    {
        uint32_t flags;
        bool colourInput;
        RETVAL result;
        const char* write;
    } cases[] = {
        {Bit(22) | Bit(21), true, RETVAL_SUCCESS, "rt.43 <- A0.x,A0.z, H, X/p0 cb=0 sb last"},
        // Hardware coverage alone is no operand of a clear.
        {Bit(22) | Bit(21) | Bit(5), true, RETVAL_SUCCESS, "rt.43 <- A0.x,A0.z, H, X/p0 cb=0 sb last"},
        {Bit(22) | Bit(21) | Bit(3), true, RETVAL_SUCCESS, "rt.47 <- AA/p0, A0.x,A0.z, H, X/p0 cb=0 sb last"},
        {Bit(22) | Bit(21), false, RETVAL_FAILURE, ""},
        {Bit(22) | Bit(2), true, RETVAL_FAILURE, ""},
        {Bit(22) | Bit(19) | Bit(21), true, RETVAL_FAILURE, ""},
        // Fog coordinate source 3.
        {Bit(6) | 1u << 7 | 3u << 9, true, RETVAL_FAILURE, ""},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f;
        f.Key().Flags = t.flags;
        f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        if (t.colourInput)
        {
            // The clear reads the colour as one value for all pixels, so the input is declared
            // constant.
            f.Shader().DeclareInput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_CONSTANT);
        }
        ASSERT_TRUE(f.Build(""));
        // AddEpilog is called without the prolog, so the list holds the epilog's instructions
        // alone, which makes both the count of 0 below and the position of the write meaningful.
        EXPECT_EQ(t.result, f.Stage()->AddEpilog(f.List())) << std::hex << t.flags;
        if (!Succeeded(t.result))
        {
            // A refusal must come before the first instruction is appended; a half-built epilog in
            // the list would be as wrong as a false success.
            EXPECT_EQ(0u, f.List()->GetInstructionCount()) << std::hex << t.flags;
            continue;
        }
        const std::vector<std::string> writes = Writes(f);
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(t.write, writes[0]);
        const CGen4PSWriteRTInstruction* rt = WriteAt(f, f.List()->GetInstructionCount() - 1);
        ASSERT_NE(nullptr, rt);
        // The opcode's own layout: as many operands as were given.
        EXPECT_EQ(t.flags & Bit(3) ? 4u : 3u, rt->m_RegSourceCount);
    }
}

TEST(PixelStageEpilog, FogBlendsColourButNotAlpha)
{
    CPixelStageFixture f;
    // Bit 6 switches fog on, the two bits from 7 hold the mode and the two from 9 the source of
    // the coordinate: mode 3 with source 1, which is w. Sources 0 and 2 below read SD and the fog
    // register.
    f.Key().Flags = Bit(21) | Bit(6) | 3u << 7 | 1u << 9;
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddEpilog(f.List()));
    const std::string dump = f.Dump();
    // The factor is computed once and saturated into D0.y, then x, y and z are each loaded,
    // blended and stored back to the output. w has no blend line. The cut-off text needs its
    // second line, because fog's own load of o0.x looks the same as the first load of the write.
    EXPECT_EQ("ps.13 FOG/p0 <- W/p0, KC\n"
              "cs.6 D0.y/p0 <- FOG/p0 sat\n"
              "dm.19 S0.x/p0 <- o0.x/p0\n"
              "ps.16 D0.x/p0 <- S0.x/p0, D0.y/p0, KC fog=0\n"
              "dm.19 o0.x/p0 <- D0.x/p0\n"
              "dm.19 S0.x/p0 <- o0.y/p0\n"
              "ps.16 D0.x/p0 <- S0.x/p0, D0.y/p0, KC fog=1\n"
              "dm.19 o0.y/p0 <- D0.x/p0\n"
              "dm.19 S0.x/p0 <- o0.z/p0\n"
              "ps.16 D0.x/p0 <- S0.x/p0, D0.y/p0, KC fog=2\n"
              "dm.19 o0.z/p0 <- D0.x/p0\n",
              dump.substr(0, dump.find("dm.19 S0.x/p0 <- o0.x/p0\ndm.19 S0.y")));
    // The other modes and sources.
    const struct
    {
        uint32_t mode, source;
        const char* line;
    } cases[] = {
        {1, 0, "ps.14 FOG/p0 <- SD/p0, KC"},
        {2, 2, "ps.15 FOG/p0 <- FOG/p0, KC"},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture g;
        g.Key().Flags = Bit(6) | t.mode << 7 | t.source << 9;
        ASSERT_TRUE(g.Build(""));
        // Calls the factor step alone, so the listing is the single instruction chosen by mode and
        // source.
        ASSERT_EQ(RETVAL_SUCCESS, g.Stage()->ComputeFogFactor(g.List(), 0, 0));
        EXPECT_EQ(std::string(t.line) + "\n", g.Dump());
    }
}

// The test needs bit 23, a non-zero function from bit 25 up, and bit 20 or 19; the last three
// cases each leave one of these out and emit nothing. Function 1 does without reading alpha.
TEST(PixelStageEpilog, AlphaTestOnTheFirstTargetOnly)
{
    const std::string alpha = "cs.6 D0.x/p0 <- o0.w/p0 sat";
    // Alpha is saturated before any comparison. Without bit 24 it is then scaled by 0x437f0000 =
    // 255.0 with 0x3f000000 = 0.5 added before the conversion, so alpha 0.5 becomes 127.5 + 0.5 =
    // 128.
    const struct
    {
        uint32_t flags;
        std::vector<std::string> lines; // the lines before the first load of the write
    } cases[] = {
        {Bit(23) | Bit(20) | Bit(24) | 5u << 25, {alpha, "cmp.33 F/p0 <- D0.x/p0, KC, H cmp=1"}},
        {Bit(23) | Bit(19) | 1u << 25, {"cmp.31 <- H cmp=5"}},
        {Bit(23) | Bit(20) | 2u << 25,
         {alpha, "cs.51 D0.y/p0 <- D0.x/p0, #0x437f0000, #0x3f000000", "ps.21 D0.z/p0 <- D0.y/p0",
          "cmp.32 F/p0 <- D0.z/p0, KC, H cmp=4"}},
        {Bit(23) | 5u << 25, {}},
        {Bit(20) | 5u << 25, {}},
        {Bit(23) | Bit(20), {}},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f;
        f.Key().Flags = t.flags | Bit(21);
        f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(1, SHADER_USAGE_COLOR, 1, SHADER_MASK_XYZW);
        ASSERT_TRUE(f.Build(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddEpilog(f.List())) << std::hex << t.flags;
        std::vector<std::string> lines;
        // The whole epilog is listed line by line, because both the start of the list and the
        // total number of tests are checked.
        for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
        {
            lines.push_back(f.Line(*f.List()->GetInstruction(k)));
        }
        // Target 0's test, its loads and write (or the dual-source group), then target 1 without one.
        std::vector<std::string> before(lines.begin(), lines.begin() + long(t.lines.size()));
        // For the cases that expect no test this compares two empty lists and says nothing; the
        // count below is what decides them.
        EXPECT_EQ(t.lines, before) << std::hex << t.flags << "\n" << f.Dump();
        size_t tests = 0;
        for (const std::string& line : lines)
        {
            tests += line.compare(0, 4, "cmp.") == 0 ? 1 : 0;
        }
        // Two colour targets are declared, yet at most one comparison may appear: a second would
        // belong to target 1.
        EXPECT_EQ(t.lines.empty() ? 0u : 1u, tests) << std::hex << t.flags;
    }
}

// The two forms react to bit 5 in opposite ways: core 7 computes coverage when it is clear, core 3
// when it is set, each with its own opcode. In the other combination the step succeeds and emits
// nothing.
TEST(PixelStageEpilog, LineAntiAliasingFormsAndTheBase)
{
    const struct
    {
        uint32_t core;
        uint32_t flags;
        const char* coverage; // "" when the form does nothing
    } cases[] = {
        {7, Bit(4) | Bit(19), "ps.20 D0.x/p0, D0.y/p0 <- AA/p0, X/p0"},
        {7, Bit(4) | Bit(19) | Bit(5), ""},
        {3, Bit(4) | Bit(19) | Bit(5), "ps.19 D0.x/p0, D0.y/p0 <- AA/p0, X/p0"},
        {3, Bit(4) | Bit(19), ""},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f(Simd(1, 1, t.core));
        f.Key().Flags = t.flags;
        ASSERT_TRUE(f.Build(""));
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->LineAntiAliasing(f.List(), 0));
        // The coverage lands in D0.x and is multiplied into the output's alpha, so the colour
        // channels stay as the shader wrote them.
        const std::string expected =
            *t.coverage == 0 ? "" : std::string(t.coverage) + "\ncs.41 o0.w/p0 <- o0.w/p0, D0.x/p0\n";
        EXPECT_EQ(expected, f.Dump()) << t.core << " " << std::hex << t.flags;
    }
    CPixelStageFixture f;
    ASSERT_TRUE(f.Build(""));
    // The qualified name bypasses virtual dispatch and reaches the base class version, which
    // fails. A new form therefore has to override this step and AddEpilog.
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->CGen4PixelShaderDecomposer::LineAntiAliasing(f.List(), 0));
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->CGen4PixelShaderDecomposer::AddEpilog(f.List()));
}

// A store to an indexed register writes the register for direct access and then the scratch copy
// for indexed access, each for both passes; dropping either would leave the two copies different.
TEST(PixelStageProlog, IndexedStoresAlsoWriteScratch)
{
    const struct
    {
        SHADER_REGISTER_FILE file;
        unsigned int highestIndexedInput;
        const char* listing;
    } cases[] = {
        // Outputs: ((z + 4 x 1) x 2 passes + p) x 2 registers past the output base 40.
        {SHADER_FILE_OUTPUT, 0,
         "dm.19 o1.z/p0 <- D1.y/p0\ndm.19 o1.z/p1 <- D1.y/p1 q=2\n"
         "dm.17 <- H, D1.y/p0 imm=0x40\ndm.17 <- H/p1, D1.y/p1 q=2 imm=0x42\n"},
        // Inputs go to scratch in SIMD32 whatever their number, from offset 0.
        {SHADER_FILE_INPUT, 1,
         "dm.19 v1.z/p0 <- D1.y/p0\ndm.19 v1.z/p1 <- D1.y/p1 q=2\n"
         "dm.17 <- H, D1.y/p0 imm=0x18\ndm.17 <- H/p1, D1.y/p1 q=2 imm=0x1a\n"},
    };
    for (const auto& t : cases)
    {
        CPixelStageFixture f(Simd(2, 2));
        f.Shader().DeclareOutput(1, SHADER_USAGE_COLOR, 1, SHADER_MASK_XYZW);
        f.Shader().DeclareIndexedOutput(1, 1);
        f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR);
        f.Shader().DeclareIndexedInput(1, 1);
        ASSERT_TRUE(f.Build("", "", false));
        // This base of 40 applies to outputs alone. Channel z of output 1 lands at 40 + (2 + 4) x
        // 2 x 2 = 64 = 0x40, while the same channel of an input lands at 24 = 0x18, counted from
        // 0.
        f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 40;
        CGen4PixelShaderDecomposer* stage = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderDecomposer::Create(f.GlobalData().Get(), f.Platform(), 16,
                                                                     &f.Shader(), &f.Key(), f.Table(), stage));
        f.Adopt(stage);
        // Makes sure that the input case really tests an indexed register; otherwise the store
        // would have no reason to touch scratch.
        ASSERT_TRUE(t.file == SHADER_FILE_OUTPUT || stage->IsInputRegisterIndexed(1));
        ASSERT_EQ(RETVAL_SUCCESS, stage->StoreRegister(f.List(), 1, SHADER_CHANNEL_Y, t.file, 1, SHADER_CHANNEL_Z));
        EXPECT_EQ(t.listing, f.Dump()) << t.file;
        // One write per pass is counted for outputs, 2 in all. Writes to the input area are not
        // part of this counter.
        EXPECT_EQ(t.file == SHADER_FILE_OUTPUT ? 2u : 0u, stage->GetNumOutputScratchSpaceWrites());
    }
    // Other files, and registers past the table's counts, are refused.
    CPixelStageFixture f;
    ASSERT_TRUE(f.Build(""));
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->StoreRegister(f.List(), 0, SHADER_CHANNEL_X, SHADER_FILE_TEMPORARY, 0,
                                                       SHADER_CHANNEL_X));
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->LoadRegister(f.List(), SHADER_FILE_CONSTANT_REGISTER, 0, SHADER_CHANNEL_X, 0,
                                                      SHADER_CHANNEL_X));
    // The shader of this fixture declares no outputs, so register 4 has no entry to load from and
    // must be refused.
    EXPECT_EQ(RETVAL_FAILURE, f.Stage()->LoadRegister(f.List(), SHADER_FILE_OUTPUT, 4, SHADER_CHANNEL_X, 0,
                                                      SHADER_CHANNEL_X));
    // One check for all three refused calls: none may have left an instruction behind.
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
}

TEST(PixelStageProlog, SecondaryColourAndTheFogCoordinate)
{
    // Colour default 5 (no perspective), fog default 2 (constant): w of a secondary colour is fog.
    CPixelStageFixture f;
    // The colour default sits at bit 11 and the fog default at bit 28. Channel x follows the first
    // and is interpolated without correction, while w follows the second and is copied from setup
    // component 7.
    f.Key().Flags = 5u << 11 | 2u << 28;
    f.Shader().DeclareInput(1, SHADER_USAGE_SECONDARY_COLOR, 0, SHADER_MASK(SHADER_MASK_X | SHADER_MASK_W),
                            SHADER_INTERPOLATION_DEFAULT);
    ASSERT_TRUE(f.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->AddProlog(f.List()));
    EXPECT_NE(std::string::npos, f.Dump().find("cs.11 W/p0 <- IW/p0\n"
                                               "ps.11 D0.x/p0 <- DX/p0, DY/p0, A1.x\n"
                                               "dm.26 D0.w/p0 <- A1.w^7\n"
                                               "dm.19 v1.x/p0 <- D0.x/p0\n"
                                               "dm.19 v1.w/p0 <- D0.w/p0\n"
                                               "cs.0 D0.x/p0"))
        << f.Dump();

    // Fog mode 0 interpolates the key's fog input (register 2, channel y) by the key's fog default
    // (3, perspective) into the fog register.
    CPixelStageFixture g;
    g.Key().Flags = Bit(6) | 3u << 28;
    // The byte packs the fog input: register 2 in the low bits and channel 1, y, from bit 5, which
    // gives 0x22. Bit 7 stays clear because it is the low bit of the barycentric mode.
    g.Key().Fog = uint8_t(2 | 1u << 5);
    ASSERT_TRUE(g.Build(""));
    ASSERT_EQ(RETVAL_SUCCESS, g.Stage()->AddProlog(g.List()));
    // Although it is interpolated like an input, the value goes to the fog register and not to v2.
    // It has to be there before the epilog, where fog source 2 reads it.
    EXPECT_NE(std::string::npos, g.Dump().find("cs.11 W/p0 <- IW/p0\n"
                                               "ps.12 D0.y/p0 <- DX/p0, DY/p0, A2.y\n"
                                               "cs.41 D0.y/p0 <- D0.y/p0, W/p0\n"
                                               "dm.19 FOG/p0 <- D0.y/p0\n"
                                               "cs.0 D0.x/p0"))
        << g.Dump();
}
