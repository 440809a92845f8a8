// Context creation and destruction: the kernel steps and their failures, the mode word and buffer
// mask from the pixel format, the display index, the configuration record and the HAL start-up
// failure that takes the context down again.
#include <gtest/gtest.h>

#include <cstring>

#include "Gen6/context/Context.h"
#include "Gen6/context/Drawable.h"
#include "kstd/GfxMem.h"
#include "platform/System.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// The tests drive creation and destruction through the fixture's Create and Destroy helpers, then
// check three things: the call log of the simulated kernel, the fields of the new context, and the
// share group's context list and count.
class ContextCreation : public GLContextTest
{
};

TEST_F(ContextCreation, KernelStepsInOrder)
{
    // Emptying the log here makes index 0 the first call of this creation, which the fixed indices
    // below rely on.
    ksim::ClearCalls();
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    ASSERT_NE(context, nullptr);
    const std::vector<ksim::Call> calls = ksim::Calls();
    // A lower bound, because only the first six calls are pinned. It is an ASSERT since the
    // indexing below would run past the end of a shorter log.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, CallKind::Open);
    EXPECT_EQ(calls[0].selector, 1u);
    EXPECT_EQ(calls[0].service, service);
    EXPECT_EQ(calls[1].selector, 16u);
    EXPECT_EQ(calls[1].scalarIn, std::vector<uint64_t>{0});
    EXPECT_EQ(calls[2].selector, 17u);
    EXPECT_EQ(calls[2].scalarIn, std::vector<uint64_t>{0});
    EXPECT_EQ(calls[3].kind, CallKind::MapMemory);
    EXPECT_EQ(calls[3].selector, 3u);
    EXPECT_EQ(calls[4].kind, CallKind::MapMemory);
    EXPECT_EQ(calls[4].selector, 4u);
    EXPECT_EQ(calls[5].kind, CallKind::AddClient);
    EXPECT_EQ(calls[5].connection, context->connection);
    EXPECT_EQ(calls[5].client, shared->connection);

    EXPECT_EQ(context->shared, shared);
    EXPECT_EQ(context->deviceFlags, shared->deviceFlags);
    EXPECT_EQ(context->textureMemory, 256u << 20);
    EXPECT_EQ(context->cacheLineSize, 64);
    EXPECT_EQ(context->aFlag, 1);
    EXPECT_EQ(context->allowSwitch, 1);
    EXPECT_EQ(context->submittedAllowSwitch, 1);
    EXPECT_EQ(context->glError, 0u);
    EXPECT_EQ(context->imageProcessor.defaults, &glg_processor_default_data);
    EXPECT_EQ(context->frameworkValueA, frameworkA);
    EXPECT_EQ(context->frameworkValueB, frameworkB.data());
    // 4096 bytes of fence slots: 32 bytes of bitmap.
    EXPECT_EQ(context->fenceBitmapBytes, context->fenceSlotsSize / 128);
    // The group's count stands at 1 before it has a context, as the failure test below also shows,
    // so the first context brings it to 2.
    EXPECT_EQ(shared->contextCount, 2u);
    ASSERT_NE(shared->contexts, nullptr);
    EXPECT_EQ(shared->contexts->context, context);
}

// One kernel step to refuse. The kind, type and selector go straight to ksim::FailCall, and the
// wildcards serve steps that are matched without a type or selector.
struct KernelStepCase
{
    const char* name;
    CallKind kind;
    uint32_t type;
    uint32_t selector;
};

// Refuses the six steps of creation one at a time. Whichever step fails, the caller gets the same
// error, and the steps that had already succeeded must be undone.
TEST_F(ContextCreation, EachKernelStepFailureAnswers10015AndLeavesNothingOpen)
{
    const KernelStepCase cases[] = {
        {"open", CallKind::Open, ksim::kAnyType, 1},
        {"selector 16", CallKind::Method, 1, 16},
        {"selector 17", CallKind::Method, 1, 17},
        {"map type 3", CallKind::MapMemory, 1, 3},
        {"map type 4", CallKind::MapMemory, 1, 4},
        {"add client", CallKind::AddClient, ksim::kAnyType, ksim::kAnySelector},
    };
    // The baseline is taken after set-up, so connections that were already open are not counted as
    // leaks.
    const size_t before = ksim::OpenConnectionCount();
    for (const KernelStepCase& c : cases)
    {
        ksim::FailCall(c.kind, c.type, c.selector, 1, kIOReturnError);
        // The pointer starts as a non-null dummy, so finding null afterwards proves that the
        // failed creation cleared it.
        GLDContextRec* context = reinterpret_cast<GLDContextRec*>(0x1);
        EXPECT_EQ(Create(&context), kGLDBadConnection) << c.name;
        EXPECT_EQ(context, nullptr) << c.name;
        EXPECT_EQ(ksim::OpenConnectionCount(), before) << c.name;
        EXPECT_EQ(shared->contexts, nullptr) << c.name;
        // An ordinary error code must not be reported as a killed client; only the special code in
        // the next test does that.
        EXPECT_TRUE(Kills().empty()) << c.name;
        ksim::ClearFailures();
    }
    // Six failed creations leave the count at its starting value, so a failure must not use up a
    // number.
    EXPECT_EQ(shared->contextCount, 1u);
}

// Selectors 16 and 17 treat kIOReturnKillClient specially: the kill routine is called once with
// that code, and creation still answers kGLDBadConnection.
TEST_F(ContextCreation, LostContextCodeFromBufferOrSegmentEndsTheClient)
{
    for (uint32_t selector : {16u, 17u})
    {
        // Earlier kills are dropped so that the size of 1 checked below belongs to this selector
        // alone.
        Kills().clear();
        ksim::FailCall(CallKind::Method, 1, selector, 1, kIOReturnKillClient);
        GLDContextRec* context = nullptr;
        EXPECT_EQ(Create(&context), kGLDBadConnection);
        ASSERT_EQ(Kills().size(), 1u) << selector;
        EXPECT_EQ(Kills()[0].routine, "glrReturnUnexpectedKillClient");
        EXPECT_EQ(Kills()[0].code, static_cast<uint32_t>(kIOReturnKillClient));
    }
    // The same code from the mapping is an ordinary failure.
    Kills().clear();
    ksim::FailCall(CallKind::MapMemory, 1, 3, 1, kIOReturnKillClient);
    GLDContextRec* context = nullptr;
    EXPECT_EQ(Create(&context), kGLDBadConnection);
    EXPECT_TRUE(Kills().empty());
}

// One pixel format and the words expected from it. The rows fill the members by position, so
// reordering members silently shifts the table.
struct ModeCase
{
    const char* name;
    uint32_t flags, bufferModes, color, accum, depth, stencil;
    uint16_t aux, sampleBuffers, samples;
    uint32_t mode, mask;
    uint8_t accumKind;
};

// Needs no context or simulated kernel, because glrPixelFormatWords is given nothing but the
// format record.
TEST(ContextModeWord, FromPixelFormat)
{
    constexpr uint32_t W = kGLDFlagWindow, F = kGLDFlagFullScreen, D = kGLDBufferDouble;
    // Expected words are spelled as OR-ed parts to show what a format field adds. Depth 24 with
    // stencil 8 gives 0x400 | 4 | 0xC0 | 0x3000000 = 0x30004C4 and mask 0x4000 | 0x100 | 0x400 =
    // 0x4500. A depth or stencil mode of 1 adds nothing. Accumulation changes only the mask and
    // accumKind, auxiliary buffers add their count shifted left by 8, and the 0x8000000 of the
    // multisampled 32-bit row is absent for 128-bit float colour.
    const ModeCase cases[] = {
        {"single-buffered window", W, 0, kGLDColor32A8, 0, 1, 1, 0, 0, 0, 0x800 | 4, 0x4000, 0},
        {"single-buffered full screen", F, 0, kGLDColor32A8, 0, 1, 1, 0, 0, 0, 4, 0x4000, 0},
        {"double-buffered", W, D, kGLDColor32A8, 0, 1, 1, 0, 0, 0, 0x400 | 4, 0x4000, 0},
        {"depth 24 stencil 8", W, D, kGLDColor32A8, 0, kGLDSize24, kGLDSize8, 0, 0, 0,
         0x400 | 4 | 0xC0 | 0x3000000, 0x4500, 0},
        {"depth 24 alone", W, D, kGLDColor32A8, 0, kGLDSize24, 1, 0, 0, 0, 0x400 | 4 | 0x40 | 0x10000000,
         0x4100, 0},
        {"depth 16", W, D, kGLDColor32A8, 0, kGLDSize16, 1, 0, 0, 0, 0x400 | 4 | 0x40 | 0x1000000, 0x4100, 0},
        {"depth 32", W, D, kGLDColor32A8, 0, kGLDSize32, 1, 0, 0, 0, 0x400 | 4 | 0x40 | 0x2000000, 0x4100, 0},
        {"accumulation 0x8000", W, D, kGLDColor32A8, kGLDColor32A8, 1, 1, 0, 0, 0, 0x400 | 4, 0x4200, 1},
        {"accumulation 0x800000", W, D, kGLDColor32A8, kGLDColor16PerChannel, 1, 1, 0, 0, 0, 0x400 | 4,
         0x4200, 2},
        {"16-bit colour", W, D, kGLDColor16A1, 0, 1, 1, 0, 0, 0, 0x400 | 3, 0x4000, 0},
        {"64-bit float colour", W, D, kGLDColorFloat64, 0, 1, 1, 0, 0, 0, 0x400 | 0xC, 0x4000, 0},
        {"128-bit float colour", W, D, kGLDColorFloat128, 0, 1, 1, 0, 0, 0, 0x400 | 0xD, 0x4000, 0},
        {"one aux buffer", W, D, kGLDColor32A8, 0, 1, 1, 1, 0, 0, 0x400 | 4 | 0x100, 0x4000, 0},
        {"two aux buffers", W, D, kGLDColor32A8, 0, 1, 1, 2, 0, 0, 0x400 | 4 | 0x200, 0x4000, 0},
        {"multisampled", W, D, kGLDColor32A8, 0, 1, 1, 0, 1, 4, 0x400 | 4 | 0x1000 | 0x8000000, 0x4000, 0},
        {"multisampled float 128", W, D, kGLDColorFloat128, 0, 1, 1, 0, 1, 4, 0x400 | 0xD | 0x1000, 0x4000,
         0},
        {"aux depth-stencil", W | kGLDFlagAuxDepthStencil, D, kGLDColor32A8, 0, kGLDSize24, 1, 0, 0, 0,
         0x400 | 4 | 0x40 | 0x2000 | 0x10000000, 0x4100, 0},
        {"backing store", W | kGLDFlagBackingStore, D, kGLDColor32A8, 0, 1, 1, 0, 0, 0, 0x400 | 4 | 0x800000,
         0x4000, 0},
    };
    for (const ModeCase& c : cases)
    {
        // A fresh zeroed record for each row keeps fields outside the table from influencing the
        // result or carrying over from the row before.
        GLDPixelFormatRec f = {};
        f.flags = c.flags;
        f.bufferModes = c.bufferModes;
        f.colorMode = c.color;
        f.accumMode = c.accum;
        f.depthMode = c.depth;
        f.stencilMode = c.stencil;
        f.auxBuffers = c.aux;
        f.sampleBuffers = c.sampleBuffers;
        f.samples = c.samples;
        const GLRPixelFormatWords words = glrPixelFormatWords(&f);
        EXPECT_EQ(words.modeWord, c.mode) << c.name;
        EXPECT_EQ(words.bufferMask, c.mask) << c.name;
        EXPECT_EQ(words.accumKind, c.accumKind) << c.name;
        EXPECT_EQ(words.backingStore, (c.flags & kGLDFlagBackingStore) ? 1 : 0) << c.name;
    }
}

// Repeats the depth 24 stencil 8 row of the table through a real creation. The submitted copies
// must start equal to the current words.
TEST_F(ContextCreation, ContextKeepsTheFormatWords)
{
    GLDPixelFormatRec f = Format();
    f.depthMode = kGLDSize24;
    f.stencilMode = kGLDSize8;
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(f, &context), kGLDNoError);
    EXPECT_EQ(context->drawableModeWord, 0x400u | 4 | 0xC0 | 0x3000000);
    EXPECT_EQ(context->submittedModeWord, context->drawableModeWord);
    EXPECT_EQ(context->bufferMask, 0x4500u);
    EXPECT_EQ(context->submittedBufferMask, 0x4500u);
    EXPECT_EQ(context->doubleBuffered, 1);
    EXPECT_EQ(context->hw.depthBufferFlag, 1);
}

// Three refusals with distinct codes: a display mask that does not fit the group, an unknown
// renderer ID, and a null format.
TEST_F(ContextCreation, DisplayMaskOutsideTheGroupsDeviceIs10006)
{
    GLDPixelFormatRec f = Format();
    f.displayMask = 0x2;
    GLDContextRec* context = nullptr;
    EXPECT_EQ(Create(f, &context), kGLDBadDisplay);
    GLDPixelFormatRec bad = Format();
    bad.rendererID = 0x1234;
    EXPECT_EQ(Create(bad, &context), kGLDBadPixelFormat);
    // Calls the entry point directly because the Create helper is handed a format record and
    // cannot pass a null one.
    EXPECT_EQ(gldCreateContext(&context, nullptr, shared, nullptr, nullptr, nullptr), kGLDBadAddress);
}

// The 64-byte capability wins when 64 and 128 are both set, and 32 is the fallback when no size
// bit is set.
TEST_F(ContextCreation, CacheLineSizeFromTheCpuCapabilities)
{
    const struct
    {
        uint32_t word;
        uint8_t size;
    } cases[] = {{kCache64, 64}, {kCache64 | kCache128, 64}, {kCache128, 128}, {kCache32, 32}, {0, 32}};
    for (const auto& c : cases)
    {
        // Set before creation, since the size is checked on a context created after the change;
        // hence a new context for each row.
        ksim::SetCpuCapabilities(c.word);
        GLDContextRec* context = nullptr;
        ASSERT_EQ(Create(&context), kGLDNoError);
        EXPECT_EQ(context->cacheLineSize, c.size) << c.word;
        Destroy(context);
    }
}

// Starts the fixture with display mask 0x3, so that a format may ask for display 0, display 1 or
// both.
class TwoDisplayContext : public GLContextTest
{
public:
    TwoDisplayContext() : GLContextTest(ksim::kDeviceGen6, 0x3) {}
};

// The index also picks the service that is opened: mask 0x2 gives index 1 and services[1], while
// 0x3 has bit 0 set and gives index 0.
TEST_F(TwoDisplayContext, DisplayIndexIsTheLowestSetBit)
{
    const struct
    {
        uint32_t mask, index;
    } cases[] = {{0x2, 1}, {0x3, 0}, {0x1, 0}};
    for (const auto& c : cases)
    {
        GLDPixelFormatRec f = Format();
        f.displayMask = c.mask;
        // Without this, Calls()[0] would be the open of an earlier row's context.
        ksim::ClearCalls();
        GLDContextRec* context = nullptr;
        ASSERT_EQ(Create(f, &context), kGLDNoError) << c.mask;
        EXPECT_EQ(context->displayIndex, c.index) << c.mask;
        EXPECT_EQ(ksim::Calls()[0].service, services[c.index]);
        Destroy(context);
    }
}

TEST_F(ContextCreation, ConfigurationRecordIsFilledOnlyWhenGiven)
{
    GLDContextRec* context = nullptr;
    // The false argument withholds the configuration record. Creation must still succeed and keep
    // a null pointer.
    ASSERT_EQ(Create(Format(), &context, false), kGLDNoError);
    EXPECT_EQ(context->configRecord, nullptr);
    GLDContextRec* second = nullptr;
    ASSERT_EQ(Create(&second), kGLDNoError);
    EXPECT_EQ(second->configRecord, config.data());
    // Bit 1 of the device flags is clear: 3.
    EXPECT_EQ(ConfigWord(0x74), 3u);
    EXPECT_EQ(ConfigWord(0x00), 10u);
}

// The kernel side can be set up and the HAL still fail. The answer is then kGLDNoMemory, not
// kGLDBadConnection, and the connection, list node and transport must all be gone.
TEST_F(ContextCreation, FailedHalStartupTakesTheContextDown)
{
    const size_t before = ksim::OpenConnectionCount();
    for (HalStep step : {HalStep::Transport, HalStep::StateProcessor})
    {
        HalStandIns::FailStep(step);
        GLDContextRec* context = reinterpret_cast<GLDContextRec*>(0x1);
        EXPECT_EQ(Create(&context), kGLDNoMemory);
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(shared->contexts, nullptr);
        EXPECT_EQ(ksim::OpenConnectionCount(), before);
        EXPECT_EQ(HalStandIns::LiveTransports(), 0);
    }
    // The step failure is switched off first, so that the refused binding is the only cause of the
    // next failure.
    HalStandIns::FailStep(HalStep::None);
    HalStandIns::RefuseBinding(true);
    GLDContextRec* context = nullptr;
    EXPECT_EQ(Create(&context), kGLDNoMemory);
    EXPECT_EQ(ksim::OpenConnectionCount(), before);
    EXPECT_EQ(State(), nullptr);
    HalStandIns::RefuseBinding(false);
    // Succeeding on the same group shows that the failures before it left nothing behind that
    // blocks a new context.
    EXPECT_EQ(Create(&context), kGLDNoError);
}

// New contexts go to the head of the list, so destroying the first one removes the tail: the
// second stays at the head with no successor.
TEST_F(ContextCreation, DestroyClosesTheConnectionAndUnlinks)
{
    GLDContextRec* first = nullptr;
    GLDContextRec* second = nullptr;
    ASSERT_EQ(Create(&first), kGLDNoError);
    ASSERT_EQ(Create(&second), kGLDNoError);
    const size_t open = ksim::OpenConnectionCount();
    Destroy(first);
    EXPECT_EQ(ksim::OpenConnectionCount(), open - 1);
    ASSERT_NE(shared->contexts, nullptr);
    EXPECT_EQ(shared->contexts->context, second);
    EXPECT_EQ(shared->contexts->next, nullptr);
    // The count is not lowered.
    EXPECT_EQ(shared->contextCount, 3u);
    // Destroying null is accepted and answers no error.
    EXPECT_EQ(gldDestroyContext(nullptr), kGLDNoError);
}

TEST_F(ContextCreation, DestroyOfAContextAlreadyUnlinkedLeavesTheListAlone)
{
    GLDContextRec* first = nullptr;
    GLDContextRec* second = nullptr;
    ASSERT_EQ(Create(&first), kGLDNoError);
    ASSERT_EQ(Create(&second), kGLDNoError);
    // Unlink the second context's node by hand (it is the head).
    GLRContextNode* head = shared->contexts;
    ASSERT_EQ(head->context, second);
    shared->contexts = head->next;
    // Once unlinked, the node can no longer be reached through the list, so the test frees it
    // itself.
    gfxFreeMem(head, __FILE__, __LINE__);
    // Destroy finds no node for this context here. It must neither fail on that nor remove the
    // first context's node instead.
    Destroy(second);
    ASSERT_NE(shared->contexts, nullptr);
    EXPECT_EQ(shared->contexts->context, first);
}

// Reclaiming still makes the selector 12 call exactly once and drops the buffer header, even with
// nothing to submit.
TEST_F(ContextCreation, ReclaimOfAnIdleContextSendsNothing)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    EXPECT_EQ(gldReclaimContext(context), kGLDNoError);
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    ASSERT_EQ(ksim::CallsOf(CallKind::Method, 1, 12).size(), 1u);
    EXPECT_EQ(context->bufferHeader, nullptr);
}

TEST_F(ContextCreation, ReclaimSubmitsPendingWork)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    uint8_t* cursor = nullptr;
    // Takes 64 bytes of command space and fills them, so the buffer is no longer empty when the
    // context is reclaimed.
    ASSERT_TRUE(context->hw.transport->GetSpace(64, &cursor));
    std::memset(cursor, 0, 64);
    context->hw.transport->PutSpace(0);
    // Cleared after the write, so the one buffer counted below is the one that reclaiming
    // submitted.
    ksim::ClearSubmittedBuffers();
    EXPECT_EQ(gldReclaimContext(context), kGLDNoError);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), 1u);
}

TEST_F(ContextCreation, FailedReclaimKeepsTheRecord)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    // Refuses the same selector 12 call that a successful reclaim makes. The buffer header must
    // then survive, whereas success leaves it null.
    ksim::FailCall(CallKind::Method, 1, 12, 1, kIOReturnError);
    EXPECT_EQ(gldReclaimContext(context), kGLDBadConnection);
    // The record is still the context's: it can be used and destroyed.
    EXPECT_EQ(context->shared, shared);
    EXPECT_NE(context->bufferHeader, nullptr);
}

} // namespace
} // namespace gen6test
