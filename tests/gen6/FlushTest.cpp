// Flush, finish and swap: the submit type of each entry and which of them resolve a pending
// multisample buffer, the finish selector and hooks, the swap counter and hooks, the framework's
// surface flush after swap-type submits, and the automatic swap-mode switch and its revert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Drawable.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

// One log shared by the resolve service and the swap and finish hooks. These are plain function
// pointers with no user data, so they can report only through static storage. SetUp clears it, and
// tests clear it again between steps, because entries otherwise pile up in call order.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Takes the place of the resolveMSAADrawBuffer service. It checks that the second and third
// arguments are zero and null, then logs the draw buffer, so a resolve of buffer 3 appears as
// "resolve 3".
void RecordResolve(GLDContextRec*, uint32_t zero, void* none, uint32_t drawBuffer)
{
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(none, nullptr);
    Events().push_back("resolve " + std::to_string(drawBuffer));
}

// Each N makes a separate function with its own address, so the log tells a pre hook from a post
// hook. The suffix " inside" records insideSwapHook as it stood during the call, which can't be
// seen once the swap has returned.
template <int N>
void Hook(GLDContextRec* context)
{
    Events().push_back("hook " + std::to_string(N) + (context->sync.insideSwapHook ? " inside" : ""));
}

// The arguments of one surface flush. The rectangle is copied, so checking it doesn't depend on
// the caller's pointer still being valid, and hasRect keeps a null pointer apart from a rectangle
// of zeros.
struct SurfaceFlushRecord
{
    uint32_t words[3];
    bool hasRect;
    int32_t rect[4];
    uint32_t height;
    uint32_t flag;
};
std::vector<SurfaceFlushRecord>& SurfaceFlushes()
{
    static std::vector<SurfaceFlushRecord> calls;
    return calls;
}
int32_t RecordSurfaceFlush(uint32_t w0, uint32_t w1, uint32_t w2, const int32_t* rect, uint32_t height,
                           uint32_t flag)
{
    // The empty braces zero the rectangle, so a call with a null pointer leaves no indeterminate
    // values in the record.
    SurfaceFlushRecord r = {{w0, w1, w2}, rect != nullptr, {}, height, flag};
    if (rect)
        for (int i = 0; i < 4; ++i)
            r.rect[i] = rect[i];
    SurfaceFlushes().push_back(r);
    return 0;
}

// Puts recording functions into two global tables, the neighbour services and glr_io_data, around
// a freshly created context. Both tables outlive the test, so TearDown must put the saved values
// back or later tests would call these recorders.
class Flush : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        Events().clear();
        SurfaceFlushes().clear();
        savedServices = glrNeighbourServices();
        glrNeighbourServices().resolveMSAADrawBuffer = &RecordResolve;
        savedSurfaceFlush = glr_io_data.surfaceFlush;
        glr_io_data.surfaceFlush = &RecordSurfaceFlush;
        ASSERT_EQ(Create(&context), kGLDNoError);
    }
    void TearDown() override
    {
        // The context is still null when Create failed in SetUp, since TearDown runs after a fatal
        // failure there too.
        if (context)
            context->drawable = nullptr; // the test's own words, not an attached drawable
        glrNeighbourServices() = savedServices;
        glr_io_data.surfaceFlush = savedSurfaceFlush;
        GLContextTest::TearDown();
    }

    // Commits one flush command so that the buffer is not empty.
    void Dirty() { g575SendFlush(context); }
    // Answers 0 when nothing was submitted. The expected types in these tests run from 1 to 4, so
    // a missing submission fails the comparison instead of reading past an empty list.
    uint32_t LastEndType() const
    {
        const auto buffers = ksim::SubmittedBuffers();
        return buffers.empty() ? 0 : buffers.back().endType;
    }
    // Filters the simulated driver's call log, so the result covers what happened since the last
    // ClearCalls.
    std::vector<ksim::Call> Selector(uint32_t selector) const
    {
        return ksim::CallsOf(ksim::CallKind::Method, ksim::kConnectionContext, selector);
    }
    // A window drawable of the test's own words and the driver's flags for buffers from now on.
    void Window(uint8_t bufferFlags)
    {
        context->drawable = drawable;
        context->drawableType = kGLRDrawableWindow;
        // The order matters: a buffer takes its flags when it is handed out, so the open one must
        // be submitted after the flags are set. The logs are cleared last so that this extra
        // submit isn't counted by the test.
        ksim::SetCommandBufferFlags(bufferFlags);
        g575SubmitPacketsToken(context, kGLRTokenEndInternal); // the next buffer carries the flags
        ksim::ClearSubmittedBuffers();
        ksim::ClearCalls();
    }

    GLDContextRec* context = nullptr;
    GLRNeighbourServices savedServices = {};
    GLDSurfaceFlushFunc savedSurfaceFlush = nullptr;
    // The first three words reach the surface flush unchanged. The third has its top bit set,
    // which makes sign extension visible when it is sent as a 64-bit scalar. The fifth merely
    // lends its address as a non-null framebuffer pointer.
    uint32_t drawable[5] = {0x11, 0x22, 0xFFFFFF33u, 0, 0};
};

TEST_F(Flush, EachEntrySubmitsWithItsTypeAndResolvesAsItShould)
{
    struct Case
    {
        const char* name;
        void (*call)(GLDContextRec*);
        uint32_t type;
        bool resolves;
    };
    // Entries that return a value are wrapped in lambdas, which fit them to the common pointer
    // type and check their zero result on the way.
    const Case cases[] = {
        {"gldFlush", [](GLDContextRec* c) { EXPECT_EQ(gldFlush(c), 0u); }, 2, true},
        {"gldFinish", [](GLDContextRec* c) { EXPECT_EQ(gldFinish(c), 0u); }, 2, false},
        {"glrSwapSwap", &glrSwapSwap, 3, true},
        {"glrSwapFlush", &glrSwapFlush, 4, true},
        {"glrSwapFinish", [](GLDContextRec* c) { EXPECT_EQ(glrSwapFinish(c), 0u); }, 4, false},
        {"glrFlushIfNeeded", &glrFlushIfNeeded, 1, false},
        {"glrFinishIfNeeded", [](GLDContextRec* c) { EXPECT_EQ(glrFinishIfNeeded(c), 0u); }, 1, false},
    };
    for (const Case& c : cases)
    {
        Events().clear();
        ksim::ClearSubmittedBuffers();
        // With both masks zero, an entry that resolves here does so without consulting them. That
        // separates gldFlush and the two swaps from glrFlushIfNeeded, which needs the buffer's bit
        // in both masks. The state is set again for each case because a resolve may change it.
        context->sync.resolve = {1, 0, 0, 3}; // pending, but no draw buffer in the masks
        // glrFinishIfNeeded submits nothing from an empty buffer, so there has to be a command for
        // the type and the count of one to be checked.
        Dirty();
        c.call(context);
        EXPECT_EQ(LastEndType(), c.type) << c.name;
        EXPECT_EQ(ksim::SubmittedBuffers().size(), 1u) << c.name;
        EXPECT_EQ(Events(), c.resolves ? std::vector<std::string>{"resolve 3"} : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(Flush, FlushIfNeededResolvesOnlyADrawBufferInBothMasks)
{
    // The draw buffer is a bit index into the masks: buffer 2 is 1 << 2 = 0x4. The last case has
    // equal masks of 0x2, which name buffer 1, so buffer 2 isn't resolved.
    const struct
    {
        uint32_t resolveMask, pendingMask;
        bool resolves;
    } cases[] = {{0x4, 0x4, true}, {0x4, 0x0, false}, {0x0, 0x4, false}, {0x2, 0x2, false}};
    for (const auto& c : cases)
    {
        Events().clear();
        context->sync.resolve = {1, c.resolveMask, c.pendingMask, 2};
        glrFlushIfNeeded(context);
        EXPECT_EQ(Events().size(), c.resolves ? 1u : 0u) << c.resolveMask << " " << c.pendingMask;
    }
    // Both masks name buffer 2, but the first word is zero, meaning nothing is pending, and that
    // alone prevents the resolve.
    context->sync.resolve = {0, 0x4, 0x4, 2};
    Events().clear();
    glrFlushIfNeeded(context);
    EXPECT_TRUE(Events().empty());
}

TEST_F(Flush, FinishIfNeededOnAnEmptyBufferStillFinishesAndCallsBothHooks)
{
    context->sync.hooks.preFinish = &Hook<1>;
    context->sync.hooks.postFinish = &Hook<2>;
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    glrFinishIfNeeded(context);
    // The empty buffer skips the submit but not the wait: the finish selector is still called
    // once, between no submitted buffers and both hooks. The hook entries lack " inside" because a
    // finish doesn't set insideSwapHook.
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    EXPECT_EQ(Selector(kGLRContextSelectorFinish).size(), 1u);
    EXPECT_EQ(Events(), (std::vector<std::string>{"hook 1", "hook 2"}));
}

TEST_F(Flush, FinishAnswersTheConnectionErrorWhenTheDriverFails)
{
    // The failure is armed anew before each of the three entries. The last gldFinish has none
    // armed and answers 0, so an earlier failure isn't remembered by the context.
    ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorFinish, 1, kIOReturnError);
    EXPECT_EQ(gldFinish(context), static_cast<uint32_t>(kGLDBadConnection));
    ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorFinish, 1, kIOReturnError);
    EXPECT_EQ(glrSwapFinish(context), static_cast<uint32_t>(kGLDBadConnection));
    ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorFinish, 1, kIOReturnError);
    EXPECT_EQ(glrFinishIfNeeded(context), static_cast<uint32_t>(kGLDBadConnection)); // also in the finish slot
    EXPECT_EQ(gldFinish(context), 0u);
}

TEST_F(Flush, SwapCountsHooksAndMarksSurfaceStatesDirty)
{
    context->sync.hooks.preSwap = &Hook<1>;
    context->sync.hooks.postSwap = &Hook<2>;
    // The bit has to be clear for the swap to mark the surface states dirty; the second half sets
    // it and expects no such call.
    context->drawableModeWord &= ~kGLRModeSwitchedBacking;
    const uint64_t before = context->sync.swapCount;
    State()->ClearCalls();
    glrSwapSwap(context);
    EXPECT_EQ(context->sync.swapCount, before + 1);
    // Both hooks see the flag set, and it is back to 0 after the swap. This is what lets a swap
    // made from within a hook recognise that it is nested.
    EXPECT_EQ(Events(), (std::vector<std::string>{"hook 1 inside", "hook 2 inside"}));
    EXPECT_EQ(context->sync.insideSwapHook, 0);
    EXPECT_EQ(State()->Calls(), std::vector<std::string>{"SetSurfaceStatesDirty()"});

    // A swap from inside the pre-swap hook calls neither hook; bit 23 keeps the surface states.
    Events().clear();
    State()->ClearCalls();
    // Setting the flag by hand imitates a nested swap. It still counts, giving before + 2, but
    // must leave the flag at 1, since clearing it belongs to the outer swap.
    context->sync.insideSwapHook = 1;
    context->drawableModeWord |= kGLRModeSwitchedBacking;
    glrSwapSwap(context);
    EXPECT_EQ(context->sync.swapCount, before + 2);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(context->sync.insideSwapHook, 1);
    EXPECT_TRUE(State()->Calls().empty());
}

TEST_F(Flush, SwapFlushCallsTheSurfaceFlushOnlyForFlaggedBuffersOfItsDrawables)
{
    struct Case
    {
        uint32_t drawableType;
        uint8_t rectOn;
        uint8_t bufferFlags;
        bool called, withRect;
    };
    // Flag value 2 is needed; 0 and 1 don't cause the call. A rectangle is passed only for a
    // window with rectSwitch on: full screen gets a null one despite the switch, and the surface
    // drawable isn't flushed at all.
    const Case cases[] = {
        {kGLRDrawableWindow, 1, 2, true, true},       {kGLRDrawableWindow, 0, 2, true, false},
        {kGLRDrawableFullScreen, 1, 2, true, false}, {kGLRDrawableSurface, 1, 2, false, false},
        {kGLRDrawableWindow, 1, 0, false, false},     {kGLRDrawableWindow, 1, 1, false, false},
    };
    for (const Case& c : cases)
    {
        Window(c.bufferFlags);
        // Must follow Window, which sets the type to a window.
        context->drawableType = c.drawableType;
        context->rectSwitch = c.rectOn;
        context->swapRect[0] = 1, context->swapRect[1] = 2, context->swapRect[2] = 30, context->swapRect[3] = 40;
        // Expected as the height when a rectangle is passed; without one the height is 0, so this
        // word mustn't leak through.
        context->drawableWords[1] = 600;
        context->passThroughA = 5;
        SurfaceFlushes().clear();
        g575SwapFlush(context, kGLRTokenEndSwapFlush);
        ASSERT_EQ(SurfaceFlushes().size(), c.called ? 1u : 0u) << c.drawableType << " " << int(c.bufferFlags);
        if (!c.called)
            continue;
        const SurfaceFlushRecord& r = SurfaceFlushes()[0];
        EXPECT_EQ(r.words[0], 0x11u);
        EXPECT_EQ(r.words[1], 0x22u);
        EXPECT_EQ(r.words[2], 0xFFFFFF33u);
        EXPECT_EQ(r.hasRect, c.withRect);
        EXPECT_EQ(r.height, c.withRect ? 600u : 0u);
        EXPECT_EQ(r.flag, 1u);
        if (c.withRect)
        {
            EXPECT_EQ(r.rect[2], 30);
            EXPECT_EQ(r.rect[3], 40);
        }
    }
}

// Each case starts from a state in which the switch happens and spoils one condition, so a missing
// bind call can be traced to that condition. The first case spoils nothing and proves the starting
// state.
TEST_F(Flush, SwapModeSwitchNeedsEveryCondition)
{
    // No framebuffer record lives at this address; the case needs a non-null drawFramebuffer. It
    // is reset at the end of each pass so that the pointer doesn't reach the next case or the
    // teardown.
    GLDFramebufferRec* framebuffer = reinterpret_cast<GLDFramebufferRec*>(&drawable[4]);
    struct Case
    {
        const char* name;
        void (*spoil)(GLDContextRec*, uint32_t& type, GLDFramebufferRec* framebuffer);
    };
    const Case cases[] = {
        {"allowed", [](GLDContextRec*, uint32_t&, GLDFramebufferRec*) {}},
        {"not allowed", [](GLDContextRec* c, uint32_t&, GLDFramebufferRec*) { c->allowSwitch = 0; }},
        {"no drawable", [](GLDContextRec* c, uint32_t&, GLDFramebufferRec*) { c->drawable = nullptr; }},
        {"full screen",
         [](GLDContextRec* c, uint32_t&, GLDFramebufferRec*) { c->drawableType = kGLRDrawableFullScreen; }},
        {"bit 5 clear", [](GLDContextRec* c, uint32_t&, GLDFramebufferRec*) { c->submittedModeWord = 0; }},
        {"already switched",
         [](GLDContextRec* c, uint32_t&, GLDFramebufferRec*) { c->submittedModeWord |= kGLRModeSwitched; }},
        {"swap", [](GLDContextRec*, uint32_t& type, GLDFramebufferRec*) { type = kGLRTokenEndSwap; }},
        {"framebuffer",
         [](GLDContextRec* c, uint32_t&, GLDFramebufferRec* f) { c->drawFramebuffer = f; }},
        {"flag clear", [](GLDContextRec*, uint32_t&, GLDFramebufferRec*) { ksim::SetCommandBufferFlags(0); }},
    };
    for (const Case& c : cases)
    {
        Window(2);
        context->allowSwitch = 1;
        // Values from 5 up leave bit 23 alone; the next test covers 4, which sets it too.
        context->modeByte = 7;
        // The top byte is set here but not in submittedModeWord. After the switch both words must
        // be equal, which shows that the submitted word is taken from this one and not just given
        // the extra bit.
        context->drawableModeWord = kGLRModeSwitchAllowed | 0x400 | 0xFF000000u;
        context->submittedModeWord = kGLRModeSwitchAllowed | 0x400;
        context->drawFramebuffer = nullptr;
        context->surfaceSelectors[0] = 5;
        context->surfaceSelectors[1] = 6;
        uint32_t type = kGLRTokenEndClient;
        c.spoil(context, type, framebuffer);
        // The open buffer already carries flag 2 from Window, so clearing the driver's flags has
        // no effect until another buffer is handed out.
        if (std::string(c.name) == "flag clear")
            g575SubmitPacketsToken(context, kGLRTokenEndInternal), ksim::ClearCalls();
        Dirty();
        const uint32_t mode = context->drawableModeWord;
        g575SubmitPacketsToken(context, type);
        const auto binds = Selector(kGLRContextSelectorBind);
        if (std::string(c.name) != "allowed")
        {
            EXPECT_TRUE(binds.empty()) << c.name;
            EXPECT_EQ(context->drawableModeWord, mode) << c.name;
        }
        else
        {
            const uint32_t switched = mode | kGLRModeSwitched;
            EXPECT_EQ(context->drawableModeWord, switched);
            EXPECT_EQ(context->submittedModeWord, switched);
            ASSERT_EQ(binds.size(), 1u);
            // The mode is 0xFF000420, and 0xFF000C20 with bit 11 added. Keeping the bits in
            // 0xFF803FC0 gives 0xFF000C00, which is sign-extended to 64 bits like the drawable's
            // third word. The surface selectors follow as they are.
            EXPECT_EQ(binds[0].scalarIn, (std::vector<uint64_t>{0xFFFFFFFFFFFFFF33ull,
                                                                0xFFFFFFFFFF000C00ull,
                                                                5, 6}));
        }
        context->drawFramebuffer = nullptr;
    }
}

TEST_F(Flush, SwapModeSwitchBelowModeByteFiveAlsoSetsBit23)
{
    Window(2);
    context->allowSwitch = 1;
    context->modeByte = 4;
    context->drawableModeWord = kGLRModeSwitchAllowed;
    context->submittedModeWord = kGLRModeSwitchAllowed;
    gldFlush(context);
    EXPECT_EQ(context->drawableModeWord, kGLRModeSwitchAllowed | kGLRModeSwitched | kGLRModeSwitchedBacking);
    const auto binds = Selector(kGLRContextSelectorBind);
    ASSERT_EQ(binds.size(), 1u);
    // Bit 5 is not among the bits sent (0xFF803FC0); bits 11 and 23 are.
    EXPECT_EQ(binds[0].scalarIn[1], 0x800800ull);
}

TEST_F(Flush, SwapRevertClearsTheSwitchAndSendsTheOldMode)
{
    Window(0);
    context->drawableModeWord = 0x00FFFFFFu;
    context->submittedModeWord = 0x00FFFFFFu;
    // Draw buffer 2 makes the revert take place; the second half of the test uses 1, which leaves
    // the switch on.
    context->framebuffers.selectedColor[0] = 2;
    context->logicalFramebufferSwitched = 1;
    context->surfaceSelectors[0] = 8;
    context->surfaceSelectors[1] = 9;
    Dirty();
    glrSwapSwapRevert(context);
    EXPECT_EQ(context->drawableModeWord, 0x00FFF7FFu);
    EXPECT_EQ(context->submittedModeWord, 0x00FFF7FFu);
    EXPECT_EQ(context->logicalFramebufferSwitched, 0);
    const auto binds = Selector(kGLRContextSelectorBind);
    ASSERT_EQ(binds.size(), 1u);
    // The mode sent has bit 11 cleared already: 0x00FFFFFF without 0x7FC83F is 0x008037C0. Its top
    // bit is clear, so sign extension changes nothing here.
    EXPECT_EQ(binds[0].scalarIn, (std::vector<uint64_t>{0xFFFFFFFFFFFFFF33ull, 0x00FFFFFFull & ~0x7FC83Full, 8, 9}));
    const auto buffers = ksim::SubmittedBuffers();
    // Pending work goes out in a buffer of its own before the swap, so the revert takes two
    // submits.
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].endType, kGLRTokenEndInternal);
    EXPECT_EQ(buffers[1].endType, kGLRTokenEndSwap);

    // Draw buffer 1 keeps the switch; the swap alone follows.
    ksim::ClearCalls();
    // The first revert cleared this bit and logicalFramebufferSwitched. Both are set again so that
    // the draw buffer is what holds the second revert back.
    context->submittedModeWord |= kGLRModeSwitched;
    context->logicalFramebufferSwitched = 1;
    context->framebuffers.selectedColor[0] = 1;
    glrSwapSwapRevert(context);
    EXPECT_TRUE(Selector(kGLRContextSelectorBind).empty());
    EXPECT_EQ(context->logicalFramebufferSwitched, 1);
}

TEST_F(Flush, SendFlushWritesTheFlushAndANoop)
{
    ksim::ClearSubmittedBuffers();
    g575SendFlush(context);
    // g575SendFlush only writes into the open buffer; this flush submits it so that its bytes can
    // be read.
    gldFlush(context);
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    const std::vector<uint8_t>& b = buffers[0].bytes;
    // The commands start after the header and the submit may append more, so the size is checked
    // as a minimum before eight bytes are copied.
    ASSERT_GE(b.size(), kGLRBufferHeaderBytes + 8u);
    uint32_t words[2];
    memcpy(words, b.data() + kGLRBufferHeaderBytes, 8);
    EXPECT_EQ(words[0], 0x02000002u);
    EXPECT_EQ(words[1], 0u);
}

// The driver lends buffers whose command area holds what it held before: both dwords are written, so that
// the GPU finds the no-op after the flush and not a stale command.
TEST_F(Flush, SendFlushWritesItsNoopOverWhatTheBufferHeld)
{
    ksim::SetCommandBufferFill(0xEE);
    gldFlush(context); // the next buffer comes filled
    // The buffer now open was filled when it was handed out, so the fill can be turned off at once
    // and later buffers don't inherit it.
    ksim::SetCommandBufferFill(0);
    ksim::ClearSubmittedBuffers();
    g575SendFlush(context);
    gldFlush(context);
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    const std::vector<uint8_t>& b = buffers[0].bytes;
    ASSERT_GE(b.size(), kGLRBufferHeaderBytes + 8u);
    uint32_t words[2];
    memcpy(words, b.data() + kGLRBufferHeaderBytes, 8);
    EXPECT_EQ(words[0], 0x02000002u);
    // In a zeroed buffer this check would pass even if the second dword were left unwritten; here
    // it would read 0xEEEEEEEE.
    EXPECT_EQ(words[1], 0u);
}

} // namespace
} // namespace gen6test
