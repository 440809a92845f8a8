// The driver's statistics groups and operations through gldGetInteger's private parameters on a GL
// context with the real query processor: vocabulary, counter state and conflicts, starts and stops,
// query reads from blocks written as the GPU would, statistics-page and software snapshots, kernel
// register reads, initialize failures and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GHAL3D/core/GraphicsHeapBlock.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Integer.h"
#include "Gen6/statistics/DriverGroups.h"
#include "Gen6/statistics/DriverSampling.h"
#include "Gen6/statistics/Statistics.h"
#include "tests/gen6/statistics/support/ParameterBlock.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using gsttest::Put32;
using gsttest::Put64;
using gsttest::Word;

using ksim::CallKind;

class DriverStatistics : public GLContextTest
{
public:
    explicit DriverStatistics(uint64_t deviceFlags = ksim::kDeviceGen6) : GLContextTest(deviceFlags) {}
    void SetUp() override
    {
        GLContextTest::SetUp();
        gstdriver::ResetProcessState();
        hal.reset();
        hal = std::make_unique<HalStandIns>(HalCore::Real);
        ASSERT_EQ(Create(&context), kGLDNoError);
        ASSERT_NE(context->hw.hal->GetQueryProcessor(), nullptr);
    }
    void TearDown() override
    {
        gstdriver::ResetProcessState();
        GLContextTest::TearDown();
    }

    void Call(int32_t parameter, void* block)
    {
        EXPECT_EQ(gldGetInteger(context, parameter, static_cast<int32_t*>(block)), 0);
    }
    uint32_t Initialize()
    {
        uint32_t block[2] = {0, 0xFFFF};
        Call(0xDAD2, block);
        return block[1];
    }
    uint32_t Shutdown()
    {
        uint32_t block[2] = {0, 0xFFFF};
        Call(0xDAD3, block);
        return block[1];
    }
    uint32_t AllOp(uint32_t operation)
    {
        uint8_t b[16] = {};
        Put32(b, operation);
        Call(0xDAD72, b);
        return Word(b + 12);
    }
    uint32_t GroupOp(uint32_t group, uint32_t operation)
    {
        uint8_t b[20] = {};
        Put32(b, group);
        Put32(b + 4, operation);
        Call(0xDAD7, b);
        return Word(b + 16);
    }
    // Group information as the client sees it (driver group g is client group g + 6).
    uint32_t GroupWord(uint32_t group, uint32_t selector, uint32_t* status = nullptr)
    {
        uint32_t value = 0xFFFF;
        uint8_t b[32] = {};
        Put32(b, group + 6);
        Put32(b + 4, selector);
        Put32(b + 8, 4);
        Put64(b + 12, &value);
        Call(0xDAD5, b);
        if (status)
            *status = Word(b + 28);
        return value;
    }
    std::string GroupName(uint32_t group)
    {
        char text[64] = {};
        uint32_t length = 0;
        uint8_t b[32] = {};
        Put32(b, group + 6);
        Put32(b + 4, 0x2003);
        Put32(b + 8, sizeof text);
        Put64(b + 12, text);
        Put64(b + 20, &length);
        Call(0xDAD5, b);
        EXPECT_EQ(Word(b + 28), 0u);
        return text;
    }
    std::string CounterName(uint32_t group, uint32_t counter, uint32_t* status = nullptr)
    {
        char text[128] = {};
        uint32_t length = 0;
        uint8_t b[36] = {};
        Put32(b, group + 6);
        Put32(b + 4, counter);
        Put32(b + 8, 0x3003);
        Put32(b + 12, sizeof text);
        Put64(b + 16, text);
        Put64(b + 24, &length);
        Call(0xDAD6, b);
        if (status)
            *status = Word(b + 32);
        return text;
    }
    // Set (0xDADA) or clear (0xDADB) of a driver counter's bits; answers the state.
    uint32_t CounterState(int32_t parameter, uint32_t group, uint32_t counter, uint32_t bits, uint32_t* status)
    {
        uint8_t b[24] = {};
        Put32(b, group + 6);
        Put32(b + 4, counter);
        Put32(b + 8, bits);
        Put64(b + 12, status);
        Call(parameter, b);
        return Word(b + 20);
    }
    uint32_t Enable(uint32_t group, uint32_t counter)
    {
        uint32_t status = 0xFFFF;
        CounterState(0xDADA, group, counter, 1, &status);
        return status;
    }
    uint32_t Data(uint32_t group, uint32_t sample, uint32_t count, const uint32_t* indices, uint32_t stride,
                  uint64_t* output)
    {
        uint8_t b[48] = {};
        Put32(b, group + 6);
        Put32(b + 12, sample);
        Put32(b + 16, count);
        Put64(b + 20, indices);
        Put32(b + 28, stride);
        Put64(b + 36, output);
        Call(0xDAD8, b);
        return Word(b + 44);
    }
    // Counter data of count elements (stride 8) into values.
    uint32_t Read(uint32_t group, uint32_t sample, std::vector<int64_t>& values)
    {
        uint64_t out = reinterpret_cast<uintptr_t>(values.data());
        return Data(group, sample, static_cast<uint32_t>(values.size()), nullptr, 8, &out);
    }
    uint32_t DataPointer(uint32_t group, uint64_t* word)
    {
        uint8_t b[28] = {};
        Put32(b, group + 6);
        Put64(b + 16, word);
        Call(0xDAD82, b);
        return Word(b + 24);
    }
    GLRStatisticsState& Sampling() const { return *context->sync.statistics; }
    // The heap block of a query: where the GPU writes its values.
    static uint8_t* Block(GHAL3D::HANDLE_TYPE query)
    {
        return static_cast<GHAL3D::CPrivateQuery*>(query)->GetGraphicsHeapBlock()->GetCpuAddress();
    }

    GLDContextRec* context = nullptr;
};

// A started group's counter after start all then stop all, for an enabled counter.
class Started : public DriverStatistics
{
public:
    void SetUp() override
    {
        DriverStatistics::SetUp();
        ASSERT_EQ(Initialize(), 0u);
    }
    void TearDown() override
    {
        EXPECT_EQ(Shutdown(), 0u);
        DriverStatistics::TearDown();
    }
    uint8_t* Page() const
    {
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(ksim::StatisticsPageAddress()));
    }
    void PageWord(uint32_t offset, int32_t value) const { memcpy(Page() + offset, &value, 4); }
};

TEST_F(Started, InformationNamesTheDeviceAndCountsTheGroups)
{
    struct Case
    {
        uint32_t selector;
        const char* text;
        uint32_t length;
    };
    const Case cases[] = {{0x1003, "KORVA_G6", 9}, {0x1004, "Korva g575 GPU", 15}};
    for (const Case& c : cases)
    {
        char text[32] = {};
        uint32_t length = 0;
        uint8_t b[28] = {};
        Put32(b, c.selector);
        Put32(b + 4, sizeof text);
        Put64(b + 8, text);
        Put64(b + 16, &length);
        Call(0xDAD4, b);
        EXPECT_EQ(Word(b + 24), 0u) << c.selector;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, c.length);
    }
    uint32_t groups = 0;
    uint8_t b[28] = {};
    Put32(b, 0x1001);
    Put32(b + 4, 4);
    Put64(b + 8, &groups);
    Call(0xDAD4, b);
    EXPECT_EQ(Word(b + 24), 0u);
    EXPECT_EQ(groups, 18u);
}

TEST_F(Started, GroupsHaveTheirCounterCountsAndNames)
{
    const uint32_t counts[kGSTDriverGroups] = {8, 2, 11, 45, 48, 1, 1, 11, 109, 30, 7, 2};
    for (uint32_t g = 0; g < kGSTDriverGroups; ++g)
    {
        EXPECT_EQ(GroupWord(g, 0x2001), counts[g]) << g;
        EXPECT_EQ(GroupWord(g, 0x2002), g + 6) << g;
        EXPECT_EQ(GroupWord(g, 0x2300), g == 0 ? 3u : 1u) << g;
    }
    EXPECT_EQ(GroupName(3), "KORVA_TR01_GPU");
    EXPECT_EQ(GroupName(8), "KORVA_GLK_STAT");
    EXPECT_EQ(CounterName(4, 40), "GPU2_C3_ZBufferReadsWrites");
    EXPECT_EQ(CounterName(3, 42), "GPU_C6_GPUCSCoreClocks");
    EXPECT_EQ(CounterName(8, 108), "GLKS_glKernelCallIndex");
    uint32_t status = 0;
    CounterName(8, 109, &status);
    EXPECT_EQ(status, kGSTNoCounter);
    // Group information of common group 0 is the driver's group 11.
    uint32_t value = 0;
    uint8_t b[32] = {};
    Put32(b + 4, 0x2001);
    Put64(b + 12, &value);
    Call(0xDAD5, b);
    EXPECT_EQ(value, 2u);
}

TEST_F(Started, ValueArrayHoldsTheQueryGroupsAndGroup11)
{
    EXPECT_EQ(Sampling().start[1], 24u);
    EXPECT_EQ(Sampling().start[3] - Sampling().start[2], 11u);
    EXPECT_EQ(Sampling().start[11] + 2, 134u);
    EXPECT_EQ(context->sync.statisticsActive, 1);
}

TEST_F(Started, ModeBitOfAVendorPagerCounterCannotBeCleared)
{
    uint32_t status = 0;
    EXPECT_EQ(CounterState(0xDADB, 9, 10, 0x10, &status), 0u);
    EXPECT_EQ(status, kGSTBadArgument);
    EXPECT_EQ(CounterState(0xDADA, 9, 10, 1, &status), 0x51u);
    EXPECT_EQ(status, 0u);
}

TEST_F(Started, StartingAllTwiceIsRefused)
{
    EXPECT_EQ(AllOp(0x1002), 0u);
    EXPECT_EQ(AllOp(0x1002), kGSTFailed);
    EXPECT_EQ(AllOp(0x1003), 0u);
    EXPECT_EQ(AllOp(0x1003), kGSTFailed);
}

TEST_F(Started, ARunningGroupIsNotReadUntilStopped)
{
    ASSERT_EQ(Enable(2, 0), 0u);
    ASSERT_EQ(AllOp(0x1002), 0u);
    std::vector<int64_t> values(11);
    EXPECT_EQ(Read(2, 0, values), kGSTFailed);
    ASSERT_EQ(AllOp(0x1003), 0u);
    EXPECT_EQ(Read(2, 0, values), 0u);
    // Counter state does not change while a group runs.
    ASSERT_EQ(GroupOp(2 + 6, 0x3002), kGSTNotApplicable);
    uint32_t status = 0;
    EXPECT_EQ(CounterState(0xDADA, 2, 1, 1, &status), 0u);
    EXPECT_EQ(status, kGSTFailed);
    EXPECT_EQ(GroupOp(2 + 6, 0x3003), kGSTNotApplicable);
}

TEST_F(Started, TheTwoHardwareCounterGroupsExcludeEachOther)
{
    ASSERT_EQ(Enable(3, 5), 0u);
    uint32_t status = 0;
    EXPECT_EQ(CounterState(0xDADA, 4, 7, 1, &status), 0u);
    EXPECT_EQ(status, kGSTConflict);
    EXPECT_EQ(gstdriver::GroupOf(4).states[7], 0x60);
}

TEST_F(Started, Group11EnablesCountOnGroup3sSourceCounter)
{
    ASSERT_EQ(Enable(11, 0), 0u);
    EXPECT_EQ(gstdriver::EnableCount(11, 0), 1);
    EXPECT_EQ(gstdriver::EnableCount(3, 42), 1);
    EXPECT_EQ(gstdriver::EnableCount(3, 41), 0);
    for (uint32_t c = 0; c < 45; ++c)
        EXPECT_EQ(gstdriver::GroupOf(3).states[c], 0x60) << c;
    uint32_t status = 0;
    EXPECT_EQ(CounterState(0xDADB, 11, 0, 1, &status), 0x60u);
    EXPECT_EQ(gstdriver::EnableCount(3, 42), 0);
}

TEST_F(Started, TimestampCounterGivesElapsedStartAndStop)
{
    ASSERT_EQ(Enable(0, 3), 0u);
    ASSERT_EQ(AllOp(0x1002), 0u);
    const uint32_t begin = 1000, end = 1600;
    memcpy(Block(Sampling().timestamps[3][0]), &begin, 4);
    ASSERT_EQ(AllOp(0x1003), 0u);
    memcpy(Block(Sampling().timestamps[3][1]), &end, 4);
    const uint32_t index = 3;
    struct Case
    {
        uint32_t sample;
        int64_t value;
    };
    for (const Case& c : {Case{0, (1600 - 1000) * 80}, Case{1, 1000}, Case{2, 1600}, Case{3, 0}})
    {
        int64_t value = -1;
        uint64_t out = reinterpret_cast<uintptr_t>(&value);
        EXPECT_EQ(Data(0, c.sample, 1, &index, 8, &out), 0u) << c.sample;
        EXPECT_EQ(value, c.value) << c.sample;
    }
    int64_t value = 0;
    uint64_t out = reinterpret_cast<uintptr_t>(&value);
    EXPECT_EQ(Data(0, 4, 1, &index, 8, &out), kGSTBadArgument);
}

TEST_F(Started, PipelineStatisticsAreTheQuerysRecordWords)
{
    ASSERT_EQ(Enable(2, 0), 0u);
    ASSERT_EQ(Enable(2, 7), 0u);
    ASSERT_EQ(AllOp(0x1002), 0u);
    ASSERT_EQ(AllOp(0x1003), 0u);
    // The GPU's begin and end counts of each statistic, 64 bytes apart.
    uint8_t* block = Block(Sampling().queries[1]);
    const uint64_t begins[8] = {10, 0, 0, 0, 0, 0, 0, 20};
    const uint64_t ends[8] = {25, 9, 9, 9, 9, 9, 9, 70};
    memcpy(block, begins, sizeof begins);
    memcpy(block + 64, ends, sizeof ends);
    std::vector<int64_t> values(11, -1);
    ASSERT_EQ(Read(2, 0, values), 0u);
    EXPECT_EQ(values[0], 15);
    EXPECT_EQ(values[7], 50);
    EXPECT_EQ(values[1], 0); // disabled
    uint64_t word = 0;
    EXPECT_EQ(DataPointer(2, &word), 0u);
    EXPECT_EQ(word, reinterpret_cast<uintptr_t>(&Sampling().values[Sampling().start[2]]));
}

// Hardware-counter records as the query processor hands them over (the HAL behind these tests offers
// no hardware counters, so the records are applied as a read would apply them).
TEST_F(Started, DeltaCounterIsEndMinusBeginUnlessEitherIsBelowTwo)
{
    ASSERT_EQ(Enable(3, 0), 0u);
    ASSERT_EQ(Enable(3, 1), 0u);
    ASSERT_EQ(Enable(3, 3), 0u);
    ASSERT_EQ(Enable(3, 30), 0u);
    struct Case
    {
        uint64_t begin, end;
        int64_t delta;
    };
    const Case cases[] = {{100, 250, 150}, {1, 250, 0}, {100, 1, 0}};
    for (const Case& c : cases)
    {
        uint64_t record[kGSTRecordWords] = {c.begin, c.end, 5, 0, 0};
        record[47] = 0xFF01; // the split flag's byte, then padding
        glrApplyQueryRecord(Sampling(), 3, record);
        const int64_t* values = Sampling().values + Sampling().start[3];
        EXPECT_EQ(values[0], static_cast<int64_t>(c.begin));
        EXPECT_EQ(values[1], static_cast<int64_t>(c.end));
        EXPECT_EQ(values[2], c.delta) << c.begin << " " << c.end;
        EXPECT_EQ(values[3], 1);  // record word 47
        EXPECT_EQ(values[30], 5); // record word 2
    }
}

TEST_F(Started, StatisticsPageSnapshotsAreStopMinusStart)
{
    for (uint32_t c : {0u, 62u, 63u, 108u})
        ASSERT_EQ(Enable(8, c), 0u);
    ASSERT_EQ(Enable(9, 1), 0u);
    struct Word
    {
        uint32_t offset;
        int32_t start, stop;
    };
    // Group 8 counters 0, 62, 63 (one word further on) and 108; group 9 counter 1.
    const Word words[] = {{0, 10, 15}, {248, -5, 5}, {256, 20, 27}, {512, 30, 100}, {516, 7, 9}};
    for (const Word& w : words)
        PageWord(w.offset, w.start);
    ASSERT_EQ(AllOp(0x1002), 0u);
    for (const Word& w : words)
        PageWord(w.offset, w.stop);
    PageWord(252, 999); // counter 63 skips this word
    ASSERT_EQ(AllOp(0x1003), 0u);
    const uint32_t indices[4] = {0, 62, 63, 108};
    int64_t values[4] = {};
    uint64_t out = reinterpret_cast<uintptr_t>(values);
    ASSERT_EQ(Data(8, 0, 4, indices, 8, &out), 0u);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1], 10);
    EXPECT_EQ(values[2], 7);
    EXPECT_EQ(values[3], 70);
    const uint32_t one = 1;
    ASSERT_EQ(Data(9, 0, 1, &one, 8, &out), 0u);
    EXPECT_EQ(values[0], 2);
    // Group 8 has no internal data: a pointer request leaves the word 0.
    uint64_t word = 0;
    EXPECT_EQ(DataPointer(8, &word), 0u);
    EXPECT_EQ(word, 0u);
}

TEST_F(Started, VendorCounterSevenIsTheSwapCount)
{
    for (uint32_t c = 0; c < 30; ++c)
        ASSERT_EQ(Enable(9, c), 0u);
    ASSERT_EQ(AllOp(0x1002), 0u);
    ASSERT_EQ(AllOp(0x1003), 0u);
    context->sync.swapCount = 77;
    std::vector<int64_t> values(30, -1);
    ASSERT_EQ(Read(9, 0, values), 0u);
    EXPECT_EQ(values[7], 77);
    EXPECT_EQ(values[6], 0);
}

TEST_F(Started, SoftwareCountersAreTheStateProcessorsDepthPixelCounts)
{
    ASSERT_EQ(Enable(10, 5), 0u);
    ASSERT_EQ(Enable(10, 6), 0u);
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    sp->m_HiZClearedPixels = 100;
    sp->m_FastClearedPixels = 40;
    ASSERT_EQ(AllOp(0x1002), 0u);
    sp->m_HiZClearedPixels += 4096;
    sp->m_FastClearedPixels += 512;
    ASSERT_EQ(AllOp(0x1003), 0u);
    std::vector<int64_t> values(7, -1);
    ASSERT_EQ(Read(10, 0, values), 0u);
    EXPECT_EQ(values[5], 4096);
    EXPECT_EQ(values[6], 512);
    EXPECT_EQ(values[0], 0);
}

TEST_F(Started, KernelRegistersAreReadLiveAndAFailedReadGivesOne)
{
    ksim::SetRegisterCounter(4, 0x123456789ull);
    const uint32_t index = 4;
    int64_t value = 0;
    uint64_t out = reinterpret_cast<uintptr_t>(&value);
    ASSERT_EQ(Data(7, 0, 1, &index, 8, &out), 0u);
    EXPECT_EQ(value, 0x123456789ll);
    ksim::FailCall(CallKind::Method, ksim::kConnectionContext, kGSTContextSelectorRegister, 1, kIOReturnError);
    ASSERT_EQ(Data(7, 0, 1, &index, 8, &out), 0u);
    EXPECT_EQ(value, 1);
    const uint32_t beyond = 11;
    EXPECT_EQ(Data(7, 0, 1, &beyond, 8, &out), kGSTNoCounter);
}

TEST_F(DriverStatistics, AFailedStatisticsPageLeavesTheGroupsUnavailableUntilInitialized)
{
    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, kGSTSharedSelectorStatisticsPage, 1, kIOReturnError);
    EXPECT_EQ(Initialize(), kGSTFailed);
    EXPECT_EQ(AllOp(0x1002), kGSTFailed);
    EXPECT_EQ(GroupOp(2 + 6, 0x3002), kGSTFailed);
    EXPECT_EQ(Initialize(), 0u);
    EXPECT_EQ(AllOp(0x1002), 0u);
    EXPECT_EQ(AllOp(0x1003), 0u);
    EXPECT_EQ(Shutdown(), 0u);
}

TEST_F(DriverStatistics, ShutdownEndsTheStatisticsAndALaterInitializeAnswersZero)
{
    ASSERT_EQ(Initialize(), 0u);
    ksim::ClearCalls();
    State()->ClearCalls();
    EXPECT_EQ(Shutdown(), 0u);
    EXPECT_EQ(context->sync.statisticsActive, 0);
    const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, kGSTSharedSelectorCounterControl);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].structIn.size(), 4u);
    EXPECT_EQ(calls[0].structIn[0], kGSTCounterStop);
    const std::vector<std::string>& sp = State()->Calls();
    EXPECT_NE(std::find(sp.begin(), sp.end(), "SetStatisticsEnable(false)"), sp.end());
    EXPECT_EQ(Initialize(), 0u);
    EXPECT_EQ(Shutdown(), 0u);
}

// A client that never shuts down: the context's teardown releases its queries, sampling state and
// program texts (the leak checker watches).
TEST_F(DriverStatistics, TeardownReleasesWhatInitializeMade)
{
    ASSERT_EQ(Initialize(), 0u);
    uint64_t output = 0;
    uint8_t b[48] = {};
    Put32(b, 1);
    Put64(b + 36, &output);
    Call(0xDAD8, b);
    ASSERT_EQ(Word(b + 44), 0u);
    ASSERT_NE(context->sync.programTexts, nullptr);
    ASSERT_NE(context->sync.statistics, nullptr);
}

// A query processor whose queries never leave the open command buffer: every read answers flag 4.
class StuckQueries : public GHAL3D::CPrivateQueryProcessor
{
public:
    explicit StuckQueries(GHAL3D::CContext* context) : CPrivateQueryProcessor(context, EGeneration::GEN6) {}
    GHAL3D::RETVAL GetQueryData(GHAL3D::HANDLE_TYPE, GHAL3D::QUERY_GETDATA_TYPE, void*) override
    {
        ++reads;
        return GHAL3D::RETVAL_NO_ROOM;
    }
    static inline uint32_t reads = 0;
};

GHAL3D::RETVAL MakeStuckQueries(GHAL3D::CContext* context, GHAL3D::CPrivateQueryProcessor*& out)
{
    out = new StuckQueries(context);
    return out->Initialize();
}

class StuckStatistics : public DriverStatistics
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        gstdriver::ResetProcessState();
        hal.reset();
        hal = std::make_unique<HalStandIns>(HalCore::Real);
        GHAL3D::ContextFactories().pQueryProcessor = &MakeStuckQueries;
        ASSERT_EQ(Create(&context), kGLDNoError);
    }
};

TEST_F(StuckStatistics, AReadThatNeverCompletesGivesUp)
{
    ASSERT_EQ(Initialize(), 0u);
    ASSERT_EQ(Enable(2, 0), 0u);
    ASSERT_EQ(AllOp(0x1002), 0u);
    ASSERT_EQ(AllOp(0x1003), 0u);
    StuckQueries::reads = 0;
    std::vector<int64_t> values(11, -1);
    EXPECT_EQ(Read(2, 0, values), kGSTFailed);
    EXPECT_EQ(StuckQueries::reads, kGSTQueryReadLimit + 1);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(Shutdown(), 0u);
}

// A device without the generation 6 flag: group 3 in its generation 5.75 form.
class Gen575Statistics : public DriverStatistics
{
public:
    Gen575Statistics() : DriverStatistics(ksim::kDeviceGen575) {}
};

TEST_F(Gen575Statistics, Group3IsTheTBXGroupWithItsOwnRecordMap)
{
    Initialize();
    EXPECT_EQ(GroupName(3), "KORVA_TBX_GPU");
    EXPECT_EQ(GroupWord(3, 0x2001), 32u);
    EXPECT_EQ(static_cast<GHAL3D::CPrivateQuery*>(Sampling().queries[2])->GetQueryType(), 17u);
    EXPECT_EQ(Sampling().start[11] + 2, 121u);
    char text[16] = {};
    uint8_t b[28] = {};
    Put32(b, 0x1003);
    Put32(b + 4, sizeof text);
    Put64(b + 8, text);
    Call(0xDAD4, b);
    EXPECT_STREQ(text, "KORVA_G575");
    // Counters 0 and 1 from words 0 and 1, the split flag from word 31, the counts from words 2 to 30.
    EXPECT_EQ(gstdriver::RecordWord(3, 0), 0u);
    EXPECT_EQ(gstdriver::RecordWord(3, 1), 1u);
    EXPECT_EQ(gstdriver::RecordWord(3, 2), 31u);
    EXPECT_EQ(gstdriver::RecordWord(3, 3), 2u);
    EXPECT_EQ(gstdriver::RecordWord(3, 31), 30u);
    EXPECT_FALSE(gstdriver::HasDeltaRule(3));
    for (uint32_t c : {0u, 1u, 2u, 3u})
        gstdriver::GroupOf(3).states[c] |= 1;
    uint64_t record[kGSTRecordWords] = {100, 250, 7, 8};
    record[31] = 1; // the split flag
    glrApplyQueryRecord(Sampling(), 3, record);
    const int64_t* group3 = Sampling().values + Sampling().start[3];
    EXPECT_EQ(group3[0], 100);
    EXPECT_EQ(group3[1], 250);
    EXPECT_EQ(group3[2], 1);
    EXPECT_EQ(group3[3], 7);
    for (uint32_t c : {0u, 1u, 2u, 3u})
        gstdriver::GroupOf(3).states[c] &= ~1u;
    // Group 11 has no source counters here: enabling it leaves every enable count of group 3 alone.
    ASSERT_EQ(Enable(11, 0), 0u);
    EXPECT_EQ(gstdriver::EnableCount(3, 42), 0);
    ASSERT_EQ(AllOp(0x1002), 0u);
    ASSERT_EQ(AllOp(0x1003), 0u);
    std::vector<int64_t> values(2, -1);
    ASSERT_EQ(Read(11, 0, values), 0u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    Shutdown();
}

} // namespace
} // namespace gen6test
