// The statistics common layer through the private gldGetInteger parameters: the parameter table,
// helper look-up, information and string replies, counter state, element helpers, the common
// groups' data and the forwarding of driver groups to glrInternal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/statistics/ProgramTextPrinter.h"
#include "Gen6/statistics/Statistics.h"
#include "Gen6/submission/Flush.h"
#include "tests/gen6/statistics/support/ParameterBlock.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace
{

using gsttest::Put32;
using gsttest::Put64;
using gsttest::Word;

// Driver table stand-in: twelve driver groups, records the group numbers it is handed.
uint32_t gLastGroup;
uint32_t gLastOperation;
uint32_t gForwardedNumber;

// Only selector 0x1001 writes anything; other selectors return 0 with the buffer untouched, so a
// value that changes under another selector came from the statistics layer itself.
uint32_t FakeInfo(GLDContextRec*, uint32_t selector, uint32_t, void* buffer, uint32_t*)
{
    if (selector == 0x1001 && buffer)
        *static_cast<uint32_t*>(buffer) = 12;
    return 0;
}

// The group is recorded before the selector is looked at, so gLastGroup holds the number after the
// statistics layer has translated it, whatever was asked.
uint32_t FakeGroupInfo(GLDContextRec*, uint32_t group, uint32_t selector, uint32_t, void* buffer, uint32_t*)
{
    gLastGroup = group;
    if (selector == 0x2002 && buffer)
        *static_cast<uint32_t*>(buffer) = gForwardedNumber;
    return 0;
}

// Both numbers are kept because a group of 0 alone could be left over from the initial state; the
// operation shows that the call arrived.
uint32_t FakeGroupOp(GLDContextRec*, uint32_t group, uint32_t operation, void*)
{
    gLastGroup = group;
    gLastOperation = operation;
    return 0;
}

class StatisticsCommonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dispatch record is global to the process, so it is copied before being overwritten
        // and put back by TearDown.
        saved_ = glrInternal;
        // Clearing the whole record first leaves the entries that are not replaced below empty,
        // rather than pointing at whatever was installed earlier.
        glrInternal = GLRInternalDispatchRec{};
        glrInternal.getInfo = &FakeInfo;
        glrInternal.getGroupInfo = &FakeGroupInfo;
        glrInternal.groupOp = &FakeGroupOp;
        glrDefineInternalFunctions(nullptr);
        gstInstall();
        context_ = std::make_unique<GLDContextRec>();
        // Word 0 is the input and word 1, at byte 4, receives the status. Presetting it to 0xFFFF
        // means that a 0 afterwards was really written by the call.
        uint32_t block[2] = {0, 0xFFFF};
        Call(0xDAD2, block);
        ASSERT_EQ(block[1], 0u);
    }
    void TearDown() override
    {
        uint32_t block[2] = {0, 0xFFFF};
        Call(0xDAD3, block);
        EXPECT_EQ(context_->sync.programTexts, nullptr);
        glrInternal = saved_;
    }
    // An empty vertex program made current, as the program-text reads print it.
    void BindEmptyVertexProgram()
    {
        // The context and object_ hold raw pointers into fixture members, so stream_, object_ and
        // program_ must stay alive and unmoved while the program is current. Tests that call this
        // reset vertexProgram before they end.
        shadertest::PPStreamWriter writer;
        stream_ = writer.Build();
        object_ = {};
        object_.target = kGLRTargetVertexProgram;
        object_.stream = reinterpret_cast<const _PPStreamToken*>(stream_.data());
        program_ = std::make_unique<GLDPipelineProgramRec>();
        program_->object = &object_;
        context_->programs.vertexProgram = program_.get();
    }
    void Call(int32_t parameter, void* block)
    {
        // The return value is 0 even for operations that fail; the outcome is found in the block
        // or through a status pointer, which is why the helpers below dig it out.
        EXPECT_EQ(gldGetInteger(context_.get(), parameter, static_cast<int32_t*>(block)), 0);
    }
    // Information 0xDAD4: selector into a buffer of size bytes; answers the status.
    uint32_t Info(uint32_t selector, uint32_t size, void* buffer, uint32_t* length)
    {
        // Layout: selector at 0, size at 4, buffer address at 8, length address at 16, status at
        // 24. The last offset is the one kGSTParameters gives for 0xDAD4.
        uint8_t b[28] = {};
        memcpy(b, &selector, 4);
        memcpy(b + 4, &size, 4);
        Put64(b + 8, buffer);
        Put64(b + 16, length);
        Call(0xDAD4, b);
        return Word(b + 24);
    }
    uint32_t GroupInfo(uint32_t group, uint32_t selector, uint32_t size, void* buffer, uint32_t* length)
    {
        // The leading group word moves everything 4 bytes on from the 0xDAD4 layout, so the two
        // addresses sit at 12 and 20, off 8-byte alignment, and have to be copied bytewise. The
        // status follows at 28.
        uint8_t b[32] = {};
        memcpy(b, &group, 4);
        memcpy(b + 4, &selector, 4);
        memcpy(b + 8, &size, 4);
        Put64(b + 12, buffer);
        Put64(b + 20, length);
        Call(0xDAD5, b);
        return Word(b + 28);
    }
    // Set (0xDADA) or clear (0xDADB) counter state; answers the state, status through status.
    uint32_t State(int32_t parameter, uint32_t group, uint32_t counter, uint32_t bits, uint32_t* status)
    {
        // Unlike the other helpers, the word at the table's offset, 20, is the resulting state;
        // the status travels through the address stored at 12.
        uint8_t b[24] = {};
        memcpy(b, &group, 4);
        memcpy(b + 4, &counter, 4);
        memcpy(b + 8, &bits, 4);
        Put64(b + 12, status);
        Call(parameter, b);
        return Word(b + 20);
    }
    uint32_t Data(uint32_t group, uint32_t count, const uint32_t* indices, uint32_t stride, uint64_t* output)
    {
        // Bytes 4 to 15 and 32 to 35 are not set and stay zero. The output word works in two
        // directions: for an element read it holds the destination address on entry, while a
        // program-text read with count 0 stores the address of a text slot in it.
        uint8_t b[48] = {};
        memcpy(b, &group, 4);
        memcpy(b + 16, &count, 4);
        Put64(b + 20, indices);
        memcpy(b + 28, &stride, 4);
        Put64(b + 36, output);
        Call(0xDAD8, b);
        return Word(b + 44);
    }
    uint32_t GroupOp(uint32_t group, uint32_t operation, void* argument)
    {
        // Layout: group at 0, operation at 4, argument address at 8, status at 16.
        uint8_t b[20] = {};
        memcpy(b, &group, 4);
        memcpy(b + 4, &operation, 4);
        Put64(b + 8, argument);
        Call(0xDAD7, b);
        return Word(b + 16);
    }

    GLRInternalDispatchRec saved_;
    std::unique_ptr<GLDContextRec> context_;
    std::vector<uint64_t> stream_;
    GLDPipelineProgramObjectRec object_ = {};
    std::unique_ptr<GLDPipelineProgramRec> program_;
};

TEST(StatisticsParameterTable, OperationsAndStatusOffsets)
{
    const GSTParameter expected[] = {
        {0xDAD1, 16}, {0xDAD2, 4},  {0xDAD3, 4},  {0xDAD4, 24}, {0xDAD5, 28},  {0xDAD6, 32},  {0xDAD7, 16},
        {0xDAD8, 44}, {0xDAD9, 16}, {0xDADA, 20}, {0xDADB, 20}, {0xDAD72, 12}, {0xDAD82, 24},
    };
    // Rows are compared by position, so reordering kGSTParameters fails here even if its contents
    // are unchanged.
    for (size_t i = 0; i < 13; ++i)
    {
        EXPECT_EQ(kGSTParameters[i].parameter, expected[i].parameter) << i;
        EXPECT_EQ(kGSTParameters[i].statusOffset, expected[i].statusOffset) << i;
    }
}

TEST_F(StatisticsCommonTest, HelperLookUpComparesNamesExactly)
{
    uint8_t b[20] = {};
    Put64(b, "GetElement64d");
    Call(0xDAD1, b);
    uint64_t function;
    memcpy(&function, b + 8, 8);
    EXPECT_EQ(function, reinterpret_cast<uintptr_t>(&gstGetElement64d));
    EXPECT_EQ(Word(b + 16), 0u);

    uint8_t c[20] = {};
    Put64(c, "getelement64d");
    // The marker fills the result field beforehand: a failed look-up must leave it as the caller
    // had it and report only through the status word.
    const uint64_t marker = 0x5A5A5A5A;
    memcpy(c + 8, &marker, 8);
    Call(0xDAD1, c);
    memcpy(&function, c + 8, 8);
    EXPECT_EQ(function, marker);
    EXPECT_EQ(Word(c + 16), 0x10002u);
}

TEST_F(StatisticsCommonTest, InformationAddsTheCommonGroups)
{
    uint32_t value = 0;
    EXPECT_EQ(Info(0x1001, 4, &value, nullptr), 0u);
    // Twelve groups from FakeInfo plus the six common ones give 18.
    EXPECT_EQ(value, 18u);
    EXPECT_EQ(Info(0x1005, 4, &value, nullptr), 0u);
    EXPECT_EQ(value, 0x4001u);
    // value still holds 0x4001 from the read before, so the 0 checked next proves that an unknown
    // selector clears the buffer as well as failing.
    EXPECT_EQ(Info(0x1234, 4, &value, nullptr), 0x10004u);
    EXPECT_EQ(value, 0u);
}

TEST_F(StatisticsCommonTest, StringReplies)
{
    struct Case
    {
        uint32_t selector;
        uint32_t size;
        bool buffer;
        const char* text;
        uint32_t length;
        uint32_t status;
    };
    const Case cases[] = {
        {0x2003, 4, true, "COMG", 4, 0x10080},
        {0x2003, 0, true, "", 8, 0x10080},
        {0x2003, 8, true, "COMG_VP", 8, 0},
        {0x2004, 64, true, "Common Vertex Program counters", 31, 0},
        {0x7777, 0, false, "", 0, 0x10084},
    };
    // Lengths include the terminator: COMG_VP needs 7 + 1 = 8 bytes. With size 4 the reply is cut
    // to COMG and the length is the 4 bytes written, but with size 0 it is the full 8 needed. The
    // unknown selector with no room combines two statuses: 0x10080 | 0x10004 = 0x10084.
    for (const Case& c : cases)
    {
        char buffer[64] = {};
        uint32_t length = 0xFFFF;
        EXPECT_EQ(GroupInfo(2, c.selector, c.size, c.buffer ? buffer : nullptr, &length), c.status) << c.selector;
        EXPECT_EQ(length, c.length) << c.selector;
        // A cut reply may fill its space without a terminator, so the text is measured with a
        // bound instead of being read as a C string.
        EXPECT_EQ(std::string(buffer, strnlen(buffer, sizeof buffer)), c.text) << c.selector;
    }
}

TEST_F(StatisticsCommonTest, GroupNumbersForwardLessSix)
{
    uint32_t value = 0;
    gForwardedNumber = 3;
    // The translation runs both ways: group 9 reaches the driver as 9 - 6 = 3, and the driver's
    // answer 3 comes back as 3 + 6 = 9.
    EXPECT_EQ(GroupInfo(9, 0x2002, 4, &value, nullptr), 0u);
    EXPECT_EQ(gLastGroup, 3u);
    EXPECT_EQ(value, 9u);
    // Group 0 is the driver's common group.
    gForwardedNumber = 0x10000000;
    // The number 0x10000000 replaces 0 on the way down and is not raised by 6 on the way back.
    EXPECT_EQ(GroupInfo(0, 0x2002, 4, &value, nullptr), 0u);
    EXPECT_EQ(gLastGroup, 0x10000000u);
    EXPECT_EQ(value, 0x10000000u);
    // Group 3 is a common group, so its number comes from the statistics layer; had the call been
    // forwarded, value would hold 0x10000000.
    EXPECT_EQ(GroupInfo(3, 0x2002, 4, &value, nullptr), 0u);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(GroupInfo(3, 0x2100, 4, &value, nullptr), 0u);
    EXPECT_EQ(value, 0x108u);
}

TEST_F(StatisticsCommonTest, CounterStateChanges)
{
    struct Case
    {
        int32_t parameter;
        uint32_t group;
        uint32_t counter;
        uint32_t bits;
        uint32_t state;
        uint32_t status;
    };
    // Group 2 counters start at 0x20; group 5 counters at 0x70.
    const Case cases[] = {
        {0xDADA, 2, 0, 0x10, 0, 0x10002}, {0xDADA, 2, 0, 0x01, 0x21, 0}, {0xDADB, 2, 0, 0x60, 0x21, 0},
        {0xDADB, 2, 0, 0x01, 0x20, 0},    {0xDADB, 5, 1, 0x10, 0x60, 0}, {0xDADA, 2, 9, 0x01, 0, 0x10200},
    };
    // The rows run in order on one context and build on each other. Counter 0 of group 2 goes 0x20
    // | 0x01 = 0x21, keeps 0x21 when 0x60 is cleared, and returns to 0x20 when 0x01 is cleared.
    // Clearing 0x10 in group 5 does take effect: 0x70 becomes 0x60. Setting 0x10 is refused, and
    // counter 9 is out of range; both answer state 0.
    for (const Case& c : cases)
    {
        uint32_t status = 0xFFFF;
        EXPECT_EQ(State(c.parameter, c.group, c.counter, c.bits, &status), c.state) << c.bits;
        EXPECT_EQ(status, c.status) << c.bits;
    }
    uint8_t b[20] = {};
    const uint32_t group = 2;
    memcpy(b, &group, 4);
    Call(0xDAD9, b);
    // The word at 16 is counter 0's state, back at its starting value after the set and clear
    // above.
    EXPECT_EQ(Word(b + 16), 0x20u);
}

TEST_F(StatisticsCommonTest, TestCountersCountTheirReads)
{
    const uint32_t index = 2;
    int64_t value = 0;
    // Data takes the address of a word that itself holds the destination address, so the counter
    // value lands in value and output is not the result.
    uint64_t output = reinterpret_cast<uintptr_t>(&value);
    // Only this test reads counter 2, and the read counts live for the process.
    for (int64_t expected : {201, 202, 203})
    {
        // The expected value rises by one per read, because reading the counter is itself what it
        // counts.
        EXPECT_EQ(Data(5, 1, &index, 8, &output), 0u);
        EXPECT_EQ(value, expected);
    }
    // Index 5 lies past the end of group 5, which is reported through the status word as 0x10200.
    const uint32_t beyond = 5;
    EXPECT_EQ(Data(5, 1, &beyond, 8, &output), 0x10200u);
}

TEST_F(StatisticsCommonTest, ProgramTextWithoutACurrentProgram)
{
    uint64_t output = 0;
    EXPECT_EQ(Data(1, 0, nullptr, 0, &output), 0u);
    ASSERT_NE(output, 0u);
    // With count 0 the answer is the address of the slot, not of the text, so one more load is
    // needed to reach the characters.
    const char* text = *reinterpret_cast<char**>(static_cast<uintptr_t>(output));
    EXPECT_STREQ(text, "// NO CURRENT PROGRAM;\n");
    // The text is 23 characters with its newline, and the terminator makes 24.
    EXPECT_EQ(strlen(text) + 1, 24u);
    // A second read replaces the fixed text without freeing it (the sanitizers watch the free).
    uint64_t element = 0;
    uint64_t into = reinterpret_cast<uintptr_t>(&element);
    // With count 1 the text's address is written straight into element, so a single cast reaches
    // the characters. No index array is needed for this read.
    EXPECT_EQ(Data(3, 1, nullptr, 8, &into), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(element)), "// NO CURRENT PROGRAM;\n");
}

TEST_F(StatisticsCommonTest, ProgramTextOfTheCurrentPrograms)
{
    BindEmptyVertexProgram();
    // Each read replaces the slot's printed text, freeing the one before (the sanitizers watch).
    for (int read = 0; read < 2; ++read)
    {
        uint64_t output = 0;
        EXPECT_EQ(Data(1, 0, nullptr, 0, &output), 0u);
        // The address returned is that of the context's own slot 0, not of a copy, so it stays the
        // same across reads while the text behind it is replaced.
        ASSERT_EQ(output, reinterpret_cast<uintptr_t>(&context_->sync.programTexts[0]));
        EXPECT_STREQ(context_->sync.programTexts[0], "!!ARBvp1.0\n\nEND\n");
    }
    // The fragment slot: no current fragment program.
    uint64_t element = 0;
    uint64_t into = reinterpret_cast<uintptr_t>(&element);
    EXPECT_EQ(Data(3, 1, nullptr, 8, &into), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(element)), kGSTNoCurrentProgram);
    // A program whose record has no description reads as none.
    program_->object = nullptr;
    uint64_t output = 0;
    EXPECT_EQ(Data(1, 0, nullptr, 0, &output), 0u);
    // The pointers are compared, not the characters: the slot refers to the shared constant
    // itself, which must never be passed to the allocator's free.
    EXPECT_EQ(context_->sync.programTexts[0], kGSTNoCurrentProgram);
    program_->object = &object_;
    EXPECT_EQ(Data(1, 0, nullptr, 0, &output), 0u); // printed again; shutdown frees it
    // Drops the context's raw pointer to program_ before the fixture shuts down.
    context_->programs.vertexProgram = nullptr;
}

// glrGetIntDD as the program translation answers it: index 0 the value, else 10 + index.
struct IntDDCall
{
    GLDContextRec* context;
    uint32_t value;
    const ShaderInfoCacheRec* record;
    uint32_t index;
};
std::vector<IntDDCall> gIntDDCalls;

uint32_t RecordingGetIntDD(GLDContextRec* context, uint32_t value, const ShaderInfoCacheRec* record, uint32_t index,
                           uint32_t*)
{
    gIntDDCalls.push_back({context, value, record, index});
    return index == 0 ? value : 10 + index;
}

// The program-text slots and texts are blocks of the counted allocator: start-up and a program-text
// read with each of their allocations failing in turn leave nothing after shutdown, and a start-up
// that got no slots answers the read kGSTFailed.
TEST_F(StatisticsCommonTest, ProgramTextWithEachAllocationFailingLeavesNothing)
{
    uint32_t stop[2] = {0, 0xFFFF};
    // Each round below needs to begin with no slots, otherwise the first allocation to fail would
    // not be the one for the slots.
    Call(0xDAD3, stop); // the fixture's start-up
    BindEmptyVertexProgram();
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            bool fired = false;
            {
                // The injected failure covers start-up and the read but ends with this scope, so
                // shutdown and the restart run with a working allocator.
                kstd_test::FailNthAllocation fail(n);
                uint32_t start[2] = {0, 0xFFFF};
                Call(0xDAD2, start);
                const bool slots = context_->sync.programTexts != nullptr;
                // The slots are start-up's first block.
                if (n == 1)
                {
                    EXPECT_FALSE(slots);
                }
                uint64_t output = 0;
                const uint32_t status = Data(1, 0, nullptr, 0, &output);
                if (!slots)
                {
                    EXPECT_EQ(status, kGSTFailed) << "allocation " << n;
                }
                // Fired has to be read while the injector is still alive. It tells whether the nth
                // allocation was reached, and the callback passes that on as its answer.
                fired = fail.Fired();
            }
            uint32_t end[2] = {0, 0xFFFF};
            // Shutdown must cope with every state the failure can leave behind, including a
            // start-up that never got its slots.
            Call(0xDAD3, end);
            EXPECT_EQ(context_->sync.programTexts, nullptr);
            return fired;
        });
    EXPECT_GE(failures, 1); // the slots at least
    context_->programs.vertexProgram = nullptr;
    uint32_t start[2] = {0, 0xFFFF};
    Call(0xDAD2, start); // for the fixture's shutdown
}

TEST_F(StatisticsCommonTest, ProgramCountsOfEnabledCountersComeFromTheProgramRecord)
{
    const auto saved = glrNeighbourServices().getIntDD;
    // The service table is shared by the process, so the entry is saved first and restored at the
    // end of the test.
    glrNeighbourServices().getIntDD = &RecordingGetIntDD;
    gIntDDCalls.clear();
    uint32_t status = 0;
    for (uint32_t counter : {0u, 6u})
        ASSERT_EQ(State(0xDADA, 4, counter, 1, &status), 0x21u);
    const uint32_t indices[3] = {0, 1, 6};
    // The -1 values make a written 0 distinguishable from an element that was skipped.
    int64_t values[3] = {-1, -1, -1};
    uint64_t output = reinterpret_cast<uintptr_t>(values);
    // No current fragment program record: enabled counters read 0.
    EXPECT_EQ(Data(4, 3, indices, 8, &output), 0u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], 0);
    // Without a program the zeros are produced without asking getIntDD.
    EXPECT_TRUE(gIntDDCalls.empty());

    auto program = std::make_unique<GLDPipelineProgramRec>();
    auto record = std::make_unique<ShaderInfoCacheRec>();
    context_->programs.fragmentProgram = program.get();
    context_->programs.fragmentCache = record.get();
    EXPECT_EQ(Data(4, 3, indices, 8, &output), 0u);
    // The identifier is the low 32 bits of the program record's address.
    const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(program.get()));
    // The 32-bit answer is sign-extended into the 64-bit element: 0x80000010 would read as
    // 0xFFFFFFFF80000010.
    EXPECT_EQ(values[0], static_cast<int64_t>(static_cast<int32_t>(id)));
    EXPECT_EQ(values[1], 0); // counter 1 is not enabled
    EXPECT_EQ(values[2], 16);
    // Two calls for three indices: the counter that is not enabled gets its 0 without a call.
    ASSERT_EQ(gIntDDCalls.size(), 2u);
    EXPECT_EQ(gIntDDCalls[1].context, context_.get());
    EXPECT_EQ(gIntDDCalls[1].value, id);
    EXPECT_EQ(gIntDDCalls[1].record, record.get());
    EXPECT_EQ(gIntDDCalls[1].index, 6u);
    // A valid first index does not rescue the request; the bad second one decides the status.
    const uint32_t beyond[2] = {6, 9};
    EXPECT_EQ(Data(4, 2, beyond, 8, &output), 0x10200u);

    // These pointers refer to locals of this test, so they are cleared before the records are
    // destroyed.
    context_->programs.fragmentProgram = nullptr;
    context_->programs.fragmentCache = nullptr;
    for (uint32_t counter : {0u, 6u})
        State(0xDADB, 4, counter, 1, &status);
    glrNeighbourServices().getIntDD = saved;
}

TEST_F(StatisticsCommonTest, GroupOperations)
{
    EXPECT_EQ(GroupOp(2, 0x3002, nullptr), 0x10001u);
    EXPECT_EQ(GroupOp(2, 0x2002, nullptr), 0x10002u);
    int32_t argument = 0;
    EXPECT_EQ(GroupOp(2, 0x2003, &argument), 0u);
    // Group 4 is a common group, yet operation 0x1002 still reaches the driver, and as group 0
    // rather than 4.
    EXPECT_EQ(GroupOp(4, 0x1002, nullptr), 0u);
    EXPECT_EQ(gLastGroup, 0u);
    EXPECT_EQ(gLastOperation, 0x1002u);
    // For a driver group the usual shift applies: 8 - 6 = 2.
    EXPECT_EQ(GroupOp(8, 0x3003, nullptr), 0u);
    EXPECT_EQ(gLastGroup, 2u);
}

TEST(StatisticsElements, Readers)
{
    float f = -2.75f;
    GSTCtrInfoRec record{0x44, 1, 8, reinterpret_cast<uintptr_t>(&f), 1, 1, 8, 1, 3};
    uint32_t status = 0xFFFF;
    // Conversion to an integer drops the fraction, so -2.75 becomes -2, not -3.
    EXPECT_EQ(gstGetElement64i(&record, 0, &status), -2);
    EXPECT_EQ(status, 0u);
    // The size check runs last and overrides: index = count within the size is 0x10200, beyond it
    // 0x10002.
    record.size = 16;
    EXPECT_EQ(gstGetElement64i(&record, 1, &status), 0);
    EXPECT_EQ(status, 0x10200u);
    record.size = 8;
    EXPECT_EQ(gstGetElement64i(&record, 1, &status), 0);
    EXPECT_EQ(status, 0x10002u);
    record.data = 0;
    EXPECT_EQ(gstGetElement64i(&record, 0, &status), 0);
    EXPECT_EQ(status, 0x10002u);

    uint64_t elements[2] = {};
    GSTCtrInfoRec text{0x108, 1, 8, reinterpret_cast<uintptr_t>(elements), 2, 1, 16, 2, 3};
    // For type 0x108 the reader answers the element's address instead of loading its contents.
    EXPECT_EQ(gstGetElement64i(&text, 1, &status), static_cast<int64_t>(reinterpret_cast<uintptr_t>(&elements[1])));
    int8_t small = -5;
    GSTCtrInfoRec bytes{0x21, 1, 8, reinterpret_cast<uintptr_t>(&small), 1, 1, 8, 1, 3};
    // Type 0x21 reads the byte as unsigned, 256 - 5 = 251, while 0x11 below reads the same byte as
    // signed.
    EXPECT_EQ(gstGetElement64i(&bytes, 0, &status), 251);
    bytes.type = 0x11;
    EXPECT_EQ(gstGetElement64d(&bytes, 0, &status), -5.0);
    bytes.type = 0x99;
    // An unknown type yields 0 with status 0x10004, even though index, size and data are all
    // valid.
    EXPECT_EQ(gstGetElement64i(&bytes, 0, &status), 0);
    EXPECT_EQ(status, 0x10004u);
}

TEST(StatisticsElements, Writers)
{
    uint64_t word = 0;
    GSTCtrInfoRec record{0x24, 1, 8, reinterpret_cast<uintptr_t>(&word), 1, 1, 8, 1, 3};
    EXPECT_EQ(gstSetElement64d(&record, 0, -3.9), 0u);
    // -3.9 is cut to -3 and stored as 32 bits, 0xFFFFFFFD. The upper half of word stays 0, which
    // shows that the write did not sign-extend into 8 bytes.
    EXPECT_EQ(word, 0xFFFFFFFDu);
    record.type = 0x28;
    EXPECT_EQ(gstSetElement64d(&record, 0, 1.8446744073709550e19), 0u);
    // This is 2^64 - 2048, the largest double below 2^64. It lies above the signed 64-bit range,
    // so the conversion has to be an unsigned one.
    EXPECT_EQ(word, 18446744073709549568ull);
    EXPECT_EQ(gstSetElement64i(&record, 1, 7), 0x10200u);
    record.size = 0;
    EXPECT_EQ(gstSetElement64i(&record, 0, 7), 0x10002u);
}

} // namespace
