// The rendering dispatch: the slot table, the finish/flush/swap choice, gldInitDispatch's answers,
// the processing-mode change, the disable-code rule and the statistics table's defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

// The list is a function-local static because the markers are plain function pointers with no
// fixture to write to. It outlives a test, so SetUp empties it before use.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Each N gives an instantiation with its own address, so a slot that received the wrong entry
// compares unequal although the bodies are the same.
template <int N>
void Marker()
{
}
// Records its number, so a test can tell an entry that was called from one that was merely stored
// in a slot.
template <int N>
void ContextMarker(GLDContextRec*)
{
    Log().push_back("entry " + std::to_string(N));
}

template <int N>
uint32_t ResultMarker(GLDContextRec* context)
{
    ContextMarker<N>(context);
    return 0;
}

// The dispatch table holds 64-bit integers, so function pointers pass through uintptr_t before
// they are compared with a slot.
template <typename F>
uint64_t Slot(F f)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f));
}

// Every entry a distinct marker, for the duration of a test.
class Dispatch : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        // The entry table is reached without a context and outlives the test, so it is copied
        // before the markers go in. Create runs afterwards, with the markers already installed.
        saved = glrDispatchEntries();
        GLRDispatchEntries& e = glrDispatchEntries();
        // Numbers below 100 equal the slot the entry is expected in, for example 21 for
        // beginPrimitiveBuffer. Numbers from 100 up mark the finish, flush and swap candidates,
        // whose slot depends on the case.
        e.accum = &Marker<0>;
        e.clear = &Marker<1>;
        e.drawPixels = &Marker<2>;
        e.copyPixels = &Marker<3>;
        e.beginPrimitiveBuffer = &Marker<21>;
        e.endPrimitiveBuffer = &Marker<22>;
        e.renderVertexArray = &Marker<28>;
        e.blitFramebuffer = &Marker<29>;
        e.finish = &ResultMarker<100>;
        e.flush = &ContextMarker<101>;
        e.swapFinish = &ResultMarker<102>;
        e.swapFlush = &ContextMarker<103>;
        e.swapSwap = &ContextMarker<104>;
        e.swapSwapRevert = &ContextMarker<105>;
        e.finishIfNeeded = &ResultMarker<106>;
        e.flushIfNeeded = &ContextMarker<107>;
        Log().clear();
        ASSERT_EQ(Create(&context), kGLDNoError);
    }
    void TearDown() override
    {
        // Put back before the base class tears down, so whatever that runs finds the real entries
        // and not the markers.
        glrDispatchEntries() = saved;
        GLContextTest::TearDown();
    }

    GLRDispatchEntries saved;
    GLDContextRec* context = nullptr;
    uint64_t dispatch[kGLRDispatchSlots] = {};
    uint32_t words[4] = {};
};

TEST_F(Dispatch, SlotTable)
{
    // The array starts as zeros, so it is filled with a non-zero value first. The zero checks
    // below then prove that gldInitDispatch writes zeros to the slots without an entry.
    for (uint64_t& slot : dispatch)
        slot = 0xDEAD;
    context->drawableWords[0] = 640;
    context->drawableWords[1] = 480;
    context->drawableWords[2] = 7;
    context->drawableWords[3] = 9;
    gldInitDispatch(context, dispatch, words);
    EXPECT_EQ(dispatch[0], Slot(&Marker<0>));
    EXPECT_EQ(dispatch[1], Slot(&Marker<1>));
    EXPECT_EQ(dispatch[2], Slot(&Marker<2>));
    EXPECT_EQ(dispatch[3], Slot(&Marker<3>));
    for (uint32_t slot = 4; slot <= 20; ++slot)
        EXPECT_EQ(dispatch[slot], 0u) << slot;
    EXPECT_EQ(dispatch[21], Slot(&Marker<21>));
    EXPECT_EQ(dispatch[22], Slot(&Marker<22>));
    EXPECT_EQ(dispatch[23], 0u);
    EXPECT_EQ(dispatch[24], 0u);
    EXPECT_EQ(dispatch[28], Slot(&Marker<28>));
    EXPECT_EQ(dispatch[29], Slot(&Marker<29>));
    EXPECT_EQ(words[0], 640u);
    EXPECT_EQ(words[1], 480u);
    EXPECT_EQ(words[2], 7u);
    EXPECT_EQ(words[3], 9u);
    uint64_t a, b;
    // The configuration record is a byte buffer, so the two 64-bit entries are copied out of it,
    // which needs no alignment of the offsets.
    std::memcpy(&a, config.data() + 0x178, 8);
    std::memcpy(&b, config.data() + 0x180, 8);
    EXPECT_EQ(a, Slot(context->hw.vertexElementArrays[0]));
    EXPECT_EQ(b, Slot(context->hw.vertexElementArrays[1]));
}

TEST_F(Dispatch, NoConfigurationRecordIsNotWritten)
{
    context->configRecord = nullptr;
    // Without a record the call must still return its usual answer for mode 0, which is 5, and
    // must not write through the null pointer.
    EXPECT_EQ(gldInitDispatch(context, dispatch, words), 5u);
}

TEST_F(Dispatch, Answers)
{
    const struct
    {
        // The cases share one context, so the flag has to be rewritten by each call. Mode 0x10
        // gives answer 4 with flag 0, while 0x1000000 leaves the answer of mode 0 unchanged.
        uint32_t mode, answer;
        uint8_t flag;
    } cases[] = {{0, 5, 1}, {0x1000000, 5, 1}, {0x10000, 0, 0}, {0x10, 4, 0}, {0x800000, 0, 0}};
    for (const auto& c : cases)
    {
        context->processingMode = c.mode;
        EXPECT_EQ(gldInitDispatch(context, dispatch, words), c.answer) << c.mode;
        EXPECT_EQ(context->processingFlag, c.flag) << c.mode;
    }
}

// One row of the choice table: the inputs the update reads, then the markers expected in slots 25,
// 26 and 27. By the row names, mode bit 0x400 goes with double and 0x800 with single, so 0xC20 has
// both, plus the 0x20 of the window rows.
struct SwapCase
{
    const char* name;
    bool framebuffer;
    uint32_t mode;
    int32_t drawBuffer;
    uint8_t switched;
    int finish, flush, swap; // marker numbers; -1 glrNoop
    bool flushNow;
};

TEST_F(Dispatch, FinishFlushSwapChoice)
{
    const SwapCase cases[] = {
        {"no drawable, single", false, 0x800, 0, 0, 100, 101, -1, false},
        {"no drawable, double", false, 0x400, 0, 0, 100, 101, 104, false},
        {"framebuffer bound", true, 0x420, 1, 0, 106, 107, -1, false},
        {"window, double+single, back", false, 0xC20, 1, 0, 102, 103, 104, false},
        {"window, double+single, front, switched", false, 0xC20, 0, 1, 106, 107, 105, true},
        {"window, double+single, front", false, 0xC20, 2, 0, 106, 107, 104, false},
        {"window, double", false, 0x420, 1, 0, 106, 107, 104, false},
        {"window, single, W", false, 0x820, 3, 0, 102, 103, 103, false},
        {"window, single", false, 0x820, 0, 0, 100, 101, 103, false},
    };
    GLDFramebufferRec framebuffer = {};
    for (const SwapCase& c : cases)
    {
        // The update may call an entry itself, so the log is emptied for each row and compared
        // afterwards.
        Log().clear();
        context->drawFramebuffer = c.framebuffer ? &framebuffer : nullptr;
        context->submittedModeWord = c.mode;
        context->logicalFramebufferSwitched = c.switched;
        glrUpdateSwapFlushFinishFuncs(context, c.drawBuffer, dispatch);
        // A template argument must be a compile-time constant, so the run-time marker number is
        // mapped to its instantiation by a switch. The default branch stands for 107.
        auto expect = [](int n) -> uint64_t
        {
            if (n < 0)
                return Slot(&glrNoop);
            switch (n)
            {
            case 100:
                return Slot(&ResultMarker<100>);
            case 101:
                return Slot(&ContextMarker<101>);
            case 102:
                return Slot(&ResultMarker<102>);
            case 103:
                return Slot(&ContextMarker<103>);
            case 104:
                return Slot(&ContextMarker<104>);
            case 105:
                return Slot(&ContextMarker<105>);
            case 106:
                return Slot(&ResultMarker<106>);
            default:
                return Slot(&ContextMarker<107>);
            }
        };
        EXPECT_EQ(dispatch[25], expect(c.finish)) << c.name;
        EXPECT_EQ(dispatch[26], expect(c.flush)) << c.name;
        EXPECT_EQ(dispatch[27], expect(c.swap)) << c.name;
        // In the switched row the update must run swapFlush once, during the call. In the other
        // rows it must fill the slots without running an entry.
        EXPECT_EQ(Log(), c.flushNow ? std::vector<std::string>{"entry 103"} : std::vector<std::string>{})
            << c.name;
    }
    // The framebuffer is a local, so the context lets go of it before it goes out of scope.
    context->drawFramebuffer = nullptr;
}

TEST_F(Dispatch, ProcessingModeChange)
{
    // 0x400 is a bit this function does not own; it has to survive each change below.
    context->processingMode = 0x400;
    frameworkA[2] = 2;
    // The return value says whether the mode changed. Value 2 adds 0x40010, a repeat answers 0,
    // value 1 leaves just 0x10 of those bits and value 0 removes them.
    EXPECT_EQ(glrHandleProcessingModeChange(context), 1u);
    EXPECT_EQ(context->processingMode, 0x400u | 0x40010u);
    EXPECT_EQ(glrHandleProcessingModeChange(context), 0u);
    frameworkA[2] = 1;
    EXPECT_EQ(glrHandleProcessingModeChange(context), 1u);
    EXPECT_EQ(context->processingMode, 0x400u | 0x10u);
    frameworkA[2] = 0;
    EXPECT_EQ(glrHandleProcessingModeChange(context), 1u);
    EXPECT_EQ(context->processingMode, 0x400u);
    // The base mode is merged in even while the framework value is 0, giving 0x400 | 0x100020.
    context->baseProcessingMode = 0x100020;
    EXPECT_EQ(glrHandleProcessingModeChange(context), 1u);
    EXPECT_EQ(context->processingMode, 0x400u | 0x100020u);
}

// The answer depends on code and mode together: code 0x1 re-evaluates in mode 0 but not in mode
// 0x10000.
TEST(DisableCode, ReevaluationRule)
{
    const struct
    {
        uint32_t code, mode;
        bool reevaluates;
    } cases[] = {
        {0x1F0, 0x1, true}, {0x2, 0x1, false},     {0xE, 0x0, true},       {0x10, 0x0, false},
        {0x1, 0x0, true},   {0x1, 0x10000, false}, {0x1FE, 0x10000, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glrDisableCodeReevaluates(c.code, c.mode), c.reevaluates) << c.code << " " << c.mode;
}

void* g_initTable = nullptr;
// Keeps the table it was given and returns a recognisable pointer that is compared but not
// dereferenced.
void* RecordInit(GLRInternalDispatchRec* table)
{
    g_initTable = table;
    return reinterpret_cast<void*>(0x1234);
}
uint32_t OwnInitialize(GLDContextRec*, uint32_t)
{
    return 99;
}

TEST(InternalFunctions, DefaultsFillOnlyEmptySlots)
{
    // glrInternal is a global, so it is copied here and restored at the end. Emptying it lets the
    // defaults show, apart from the one slot filled by hand.
    const GLRInternalDispatchRec saved = glrInternal;
    glrInternal = {};
    glrInternal.initialize = &OwnInitialize;
    // With no initialiser the result is null, yet the empty slots are still filled and
    // OwnInitialize is kept.
    EXPECT_EQ(glrDefineInternalFunctions(nullptr), nullptr);
    EXPECT_EQ(glrInternal.initialize, &OwnInitialize);
    EXPECT_EQ(glrInternal.shutdown, &nopctxShutdown);
    EXPECT_EQ(glrInternal.getCtrDataPtr, &nopctxGetCtrDataPtr);
    EXPECT_EQ(glrDefineInternalFunctions(&RecordInit), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(g_initTable, &glrInternal);
    // The defaults are called with null contexts and pointers, so for these selectors they must
    // answer from the selector alone: 0 for 0x1001 and 0x10040 for 0x1002.
    EXPECT_EQ(glrInternal.getInfo(nullptr, 0x1001, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(glrInternal.getInfo(nullptr, 0x1002, 0, nullptr, nullptr), 0x10040u);
    EXPECT_EQ(glrInternal.allOp(nullptr, 0x1003, nullptr), 0u);
    EXPECT_EQ(glrInternal.groupOp(nullptr, 1, 0x1005, nullptr), 0x10040u);
    glrInternal = saved;
}

} // namespace
} // namespace gen6test
