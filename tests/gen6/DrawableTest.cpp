// Drawable attach and release: the result codes, selector 11's inputs per drawable type, the retry
// through selector 4, the unbind on every failure, the surface connection's users and the
// accumulation buffer's size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Gen6/context/Drawable.h"
#include "Gen6/context/Integer.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// The tests attach drawables to a context made in SetUp, with ksim standing in for the driver, and
// check the result code, the calls ksim logged and the fields left in the context. A surface is
// described under its id with SetSurface before the attach that names it, and failures are armed
// beforehand with FailCall. AttachInput and UnboundLast read the log for two methods of connection
// type 1: selector 11, which binds, and selector 0 with four zeros, which unbinds. The log keeps
// growing, so a test clears it before a step whose calls it counts or whose unbind it checks.
class Drawable : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        ASSERT_EQ(Create(&context), kGLDNoError);
        // Indexes and counts in the tests then start at their own calls, not at those of the
        // context's creation.
        ksim::ClearCalls();
    }

    // nth counts selector 11 calls since the last clear, so 1 is the retry. With too few calls the
    // result is empty, and a caller that indexes it relies on the call having been made.
    std::vector<uint32_t> AttachInput(size_t nth = 0) const
    {
        const std::vector<ksim::Call> calls = ksim::CallsOf(CallKind::Method, 1, 11);
        if (nth >= calls.size())
            return {};
        std::vector<uint32_t> words(10);
        // Ten words of four bytes; the recorded input has to hold at least these 40 bytes.
        std::memcpy(words.data(), calls[nth].structIn.data(), 40);
        return words;
    }
    bool UnboundLast() const
    {
        // Only the newest selector 0 call counts. An unbind left over from an earlier step would
        // also match, hence the clears between cases.
        const std::vector<ksim::Call> calls = ksim::CallsOf(CallKind::Method, 1, 0);
        return !calls.empty() && calls.back().scalarIn == std::vector<uint64_t>(4, 0);
    }

    GLDContextRec* context = nullptr;
    // For type 80, words 0 to 2 reach the drawable function, and word 2 (0x500) is also the
    // surface id given to selector 11.
    uint32_t window[5] = {0x11, 0x22, 0x500, 0, 0};
};

TEST_F(Drawable, ResultCodesOfTheRefusedForms)
{
    EXPECT_EQ(gldAttachDrawable(nullptr, 80, window, 0), kGLDBadAddress);
    // Type 0 with a null record is the plain detach and has its own result code; type 0 with a
    // record, below, is an error. Both unbind.
    EXPECT_EQ(gldAttachDrawable(context, 0, nullptr, 0), kGLRAttachDetached);
    EXPECT_TRUE(UnboundLast());
    ksim::ClearCalls();
    EXPECT_EQ(gldAttachDrawable(context, 0, window, 0), kGLDBadDrawable);
    EXPECT_TRUE(UnboundLast());
    ksim::ClearCalls();
    EXPECT_EQ(gldAttachDrawable(context, 53, window, 0), kGLDBadDrawable);
    EXPECT_TRUE(UnboundLast());
    ksim::ClearCalls();
    // An unknown type such as 7 gets a different code from 53, which is refused as a bad drawable.
    EXPECT_EQ(gldAttachDrawable(context, 7, window, 0), kGLDBadEnumeration);
    EXPECT_TRUE(UnboundLast());
    for (uint32_t type : {54u, 80u, 90u})
        EXPECT_EQ(gldAttachDrawable(context, type, nullptr, 0), kGLDBadDrawable) << type;
    EXPECT_EQ(context->drawable, nullptr);
}

TEST_F(Drawable, WindowAttachNewSameResized)
{
    ksim::SurfaceConfig surface;
    // Code 4 equals the context's own colour code, so the first selector 11 call is accepted and
    // no retry follows.
    surface.info[0] = 4;
    surface.width = 640;
    surface.height = 480;
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLRAttachNew);
    ASSERT_EQ(DrawableFunctionCalls().size(), 1u);
    EXPECT_EQ(DrawableFunctionCalls()[0].word0, 0x11u);
    EXPECT_EQ(DrawableFunctionCalls()[0].word1, 0x22u);
    EXPECT_EQ(DrawableFunctionCalls()[0].word2, 0x500u);
    const uint32_t mode = context->drawableModeWord;
    // The mode word is split between two calls: the drawable function gets bits 0 to 5 and 15, and
    // selector 11 gets bits 6 to 13 and 23 to 31. The two masks share no bit.
    EXPECT_EQ(DrawableFunctionCalls()[0].modeBits, mode & 0x803Fu);
    EXPECT_EQ(DrawableFunctionCalls()[0].service, service);
    const std::vector<uint32_t> in = AttachInput();
    ASSERT_EQ(in.size(), 10u);
    EXPECT_EQ(in[0], 0x500u);
    EXPECT_EQ(in[1], mode & 0xFF803FC0u);
    EXPECT_EQ(in[2], 4u);
    EXPECT_EQ(in[3], 0u);
    EXPECT_EQ(in[4], 0u);
    EXPECT_EQ(context->drawableWords[0], 640u);
    EXPECT_EQ(context->drawableWords[1], 480u);
    EXPECT_EQ(context->submittedDrawableWords[0], 640u);
    EXPECT_EQ(context->allowSwitch, 1);
    // The switch permission is mirrored in bit 0x2 of the configuration record's first word, so
    // the field and the record have to change together.
    EXPECT_EQ(ConfigWord(0) & 0x2u, 0x2u);
    EXPECT_EQ(mode & 0x20u, 0x20u);

    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLRAttachSame);
    // Only the width changes while the id stays 0x500, so the size has to be read again on a
    // repeated attach to tell Resized from Same.
    surface.width = 800;
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLRAttachResized);
    EXPECT_EQ(context->drawableWords[0], 800u);
}

TEST_F(Drawable, NamedSurfaceTakesTheSelectorsFromTheExtraWord)
{
    ksim::SurfaceConfig surface;
    surface.info[0] = 4;
    ksim::SetSurface(0x700, surface);
    uint32_t named[5] = {0, 0, 0x700, 0, 0};
    context->volatileFlag = 1;
    context->backingSizeFlag = 1;
    context->backingSize[0] = 10;
    context->backingSize[2] = 30;
    EXPECT_EQ(gldAttachDrawable(context, 90, named, 0x0305), kGLRAttachNew);
    const std::vector<uint32_t> in = AttachInput();
    // The extra word 0x0305 splits into 3 (high byte) in word 3 and 5 (low byte) in word 4, while
    // surfaceSelectors keeps them in the opposite order. Words 5 and 6 carry the two flags, and
    // words 7 to 9 the backing size 10, 0, 30.
    EXPECT_EQ(in, (std::vector<uint32_t>{0x700, context->drawableModeWord & 0xFF803FC0u, 4, 3, 5, 1, 1, 10, 0,
                                         30}));
    EXPECT_EQ(context->surfaceSelectors[0], 5u);
    EXPECT_EQ(context->surfaceSelectors[1], 3u);
    EXPECT_EQ(context->allowSwitch, 0);
    EXPECT_TRUE(DrawableFunctionCalls().empty());
    // A zero surface id is refused, and the refusal also drops the drawable attached just before.
    named[2] = 0;
    EXPECT_EQ(gldAttachDrawable(context, 90, named, 0), kGLDBadDrawable);
    EXPECT_EQ(context->drawable, nullptr);
}

TEST_F(Drawable, FullScreenThroughTheSurfaceConnection)
{
    uint32_t screen[5] = {0, 0, 0, 0, 0};
    const uint32_t before = context->drawableModeWord;
    EXPECT_EQ(gldAttachDrawable(context, 54, screen, 0), kGLRAttachNew);
    const std::vector<ksim::Call> prepare = ksim::CallsOf(CallKind::Method, 0, 7);
    ASSERT_EQ(prepare.size(), 1u);
    const uint32_t mode = context->drawableModeWord;
    EXPECT_EQ(mode & 0x8000u, 0x8000u); // the old mode was double-buffered
    EXPECT_EQ(mode & 0x20u, 0u);
    // On this path the low mode bits go to selector 7 of the surface connection instead of a
    // drawable function: bits 0 to 5 and 15 to 22.
    EXPECT_EQ(prepare[0].scalarIn, (std::vector<uint64_t>{0, mode & 0x7F803Fu}));
    const std::vector<uint32_t> in = AttachInput();
    EXPECT_EQ(in[0], 0xFFFFFFFFu); // the complement of the shared-accelerator byte 0
    // ~0x7FC03F is 0xFF803FC0, the same mask that the window and named surface paths apply for
    // selector 11.
    EXPECT_EQ(in[1], mode & ~0x7FC03Fu);
    EXPECT_EQ(in[2], 0xFFFFFFFFu);
    EXPECT_EQ(glr_io_data.surfaceUsers[0], 1u);
    EXPECT_NE(glr_io_data.surfaceConnections[0], 0u);
    (void)before;

    // Detaching gives the connection back.
    EXPECT_EQ(gldAttachDrawable(context, 0, nullptr, 0), kGLRAttachDetached);
    EXPECT_EQ(glr_io_data.surfaceUsers[0], 0u);
    EXPECT_EQ(glr_io_data.surfaceConnections[0], 0u);
}

TEST_F(Drawable, TwoContextsShareOneSurfaceConnection)
{
    GLDContextRec* second = nullptr;
    ASSERT_EQ(Create(&second), kGLDNoError);
    uint32_t screen[5] = {0, 0, 0, 0, 0};
    ASSERT_EQ(gldAttachDrawable(context, 54, screen, 0), kGLRAttachNew);
    ASSERT_EQ(gldAttachDrawable(second, 54, screen, 0), kGLRAttachNew);
    // Two attaches need one open: the second finds the connection in place and only raises its
    // user count to 2.
    EXPECT_EQ(ksim::CallsOf(CallKind::Open, ksim::kAnyType, 0).size(), 1u);
    EXPECT_EQ(glr_io_data.surfaceUsers[0], 2u);
    // The first release takes the count from 2 to 1 and must leave the connection open for the
    // other context; the second reaches 0 and closes it.
    glrReleaseDrawable(context);
    EXPECT_NE(glr_io_data.surfaceConnections[0], 0u);
    glrReleaseDrawable(second);
    EXPECT_EQ(glr_io_data.surfaceConnections[0], 0u);
    EXPECT_EQ(ksim::CallsOf(CallKind::Close).size(), 1u);
}

TEST_F(Drawable, FailuresUnbindAndLeaveNoDrawable)
{
    uint32_t screen[5] = {0, 0, 0, 0, 0};
    struct FailCase
    {
        const char* name;
        uint32_t type;
        CallKind kind;
        uint32_t connectionType, selector;
    } cases[] = {
        {"surface open", 54, CallKind::Open, ksim::kAnyType, 0},
        {"surface selector 7", 54, CallKind::Method, 0, 7},
        {"selector 11 full screen", 54, CallKind::Method, 1, 11},
    };
    for (const FailCase& c : cases)
    {
        ksim::ClearCalls();
        // One failed selector 11 call is enough to refuse a full-screen attach, whereas a window
        // attach tries a second time.
        ksim::FailCall(c.kind, c.connectionType, c.selector, 1, kIOReturnError);
        EXPECT_EQ(gldAttachDrawable(context, c.type, screen, 0), kGLDBadDrawable) << c.name;
        EXPECT_TRUE(UnboundLast()) << c.name;
        EXPECT_EQ(context->drawable, nullptr) << c.name;
        EXPECT_EQ(glr_io_data.surfaceUsers[0], 0u) << c.name;
        EXPECT_EQ(glr_io_data.surfaceConnections[0], 0u) << c.name;
        // An armed failure that was not used up would otherwise hit the next case.
        ksim::ClearFailures();
    }
    // A non-zero answer from the drawable function ends the attach before selector 11 is sent, as
    // the empty call list below confirms.
    DrawableAnswer() = 1;
    ksim::ClearCalls();
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLDBadDrawable);
    EXPECT_TRUE(UnboundLast());
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, 1, 11).empty());
}

TEST_F(Drawable, RetryAdoptsTheSurfacesColourWithoutDepth)
{
    ksim::SurfaceConfig surface;
    surface.info[0] = 3; // the context's code is 4
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLRAttachNew);
    const std::vector<ksim::Call> info = ksim::CallsOf(CallKind::Method, 1, 4);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].scalarIn, std::vector<uint64_t>{0x500});
    // The first bind offers code 4 and is refused, selector 4 then reads the surface's code 3, and
    // the second bind passes all ones in place of a code. The low four bits of both mode words
    // become 3.
    ASSERT_EQ(ksim::CallsOf(CallKind::Method, 1, 11).size(), 2u);
    EXPECT_EQ(AttachInput(0)[2], 4u);
    EXPECT_EQ(AttachInput(1)[2], 0xFFFFFFFFu);
    EXPECT_EQ(context->drawableModeWord & 0xFu, 3u);
    EXPECT_EQ(context->submittedModeWord & 0xFu, 3u);
}

TEST_F(Drawable, DifferentColourWithDepthIsRefused)
{
    GLDPixelFormatRec f = Format();
    // The mismatch is again 4 against 3, but with a depth buffer the colour is not adopted: there
    // is no second bind and the mode word keeps 4.
    f.depthMode = kGLDSize24;
    GLDContextRec* deep = nullptr;
    ASSERT_EQ(Create(f, &deep), kGLDNoError);
    ksim::SurfaceConfig surface;
    surface.info[0] = 3;
    ksim::SetSurface(0x500, surface);
    ksim::ClearCalls();
    EXPECT_EQ(gldAttachDrawable(deep, 80, window, 0), kGLDBadDrawable);
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, 1, 11).size(), 1u);
    EXPECT_TRUE(UnboundLast());
    EXPECT_EQ(deep->drawableModeWord & 0xFu, 4u);
}

TEST_F(Drawable, RetryAfterAFailedFormatReadAndSecondFailure)
{
    ksim::FailCall(CallKind::Method, 1, 11, 1, kIOReturnError);
    ksim::FailCall(CallKind::Method, 1, 4, 1, kIOReturnError);
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLRAttachNew);
    // The retry goes out even though selector 4 failed, since its all-ones word needs no colour
    // code from the surface.
    EXPECT_EQ(AttachInput(1)[2], 0xFFFFFFFFu);
    ksim::ClearCalls();
    // Each arming refuses one call, so these two cover the first bind and the retry. There is no
    // third attempt.
    ksim::FailCall(CallKind::Method, 1, 11, 1, kIOReturnError);
    ksim::FailCall(CallKind::Method, 1, 11, 1, kIOReturnError);
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLDBadDrawable);
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, 1, 11).size(), 2u);
    EXPECT_TRUE(UnboundLast());
}

TEST_F(Drawable, NoBuffersMadeAnswers10016)
{
    ksim::SurfaceConfig surface;
    surface.info[0] = 4;
    // The colour code matches, so no retry is involved and the result comes from the missing
    // buffers alone.
    surface.buffersMade = false;
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(context, 80, window, 0), kGLDNoMemory);
}

class AccumulationDrawable : public Drawable
{
};

TEST_F(AccumulationDrawable, BufferSizedIn64Bits)
{
    GLDPixelFormatRec f = Format();
    f.accumMode = kGLDColor16PerChannel;
    GLDContextRec* accum = nullptr;
    ASSERT_EQ(Create(f, &accum), kGLDNoError);
    ksim::SurfaceConfig surface;
    surface.info[0] = 4;
    surface.width = 641;
    surface.height = 480;
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(accum, 80, window, 0), kGLRAttachNew);
    // Eight bytes a pixel, with the width 641 rounded up to 648, the next multiple of 8, and the
    // height left as it is: 8 x 648 x 480 = 2488320.
    EXPECT_EQ(accum->accumBytes, 8u * 648 * 480);
    EXPECT_NE(accum->accumBuffer, nullptr);
    // 8 x 65536 x 65536 does not fit 32 bits: refused, not wrapped to 0.
    surface.width = 65536;
    surface.height = 65536;
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(accum, 80, window, 0), kGLDNoMemory);
    EXPECT_EQ(accum->drawable, nullptr);
}

// A context made without a configuration record: the attach paths that set its bits skip it.
TEST_F(Drawable, WithoutConfigurationRecord)
{
    GLDContextRec* bare = nullptr;
    ASSERT_EQ(Create(Format(), &bare, false), kGLDNoError);
    ASSERT_EQ(bare->configRecord, nullptr);
    // A copy of the fixture's whole record, compared at the end to show that no step wrote to it.
    const std::vector<uint8_t> before = config;
    ksim::SurfaceConfig surface;
    surface.info[0] = 4;
    surface.width = 64;
    surface.height = 32;
    ksim::SetSurface(0x500, surface);
    EXPECT_EQ(gldAttachDrawable(bare, 80, window, 0), kGLRAttachNew);
    EXPECT_EQ(bare->submittedAllowSwitch, 1);
    EXPECT_EQ(bare->submittedDrawableWords[0], 64u);
    EXPECT_EQ(gldAttachDrawable(bare, 91, nullptr, 0), kGLDNoError);
    uint16_t table[91] = {};
    uint32_t record[6] = {};
    const uintptr_t pointer = reinterpret_cast<uintptr_t>(table);
    // The record starts with the table's address; memcpy stores it without assuming that the word
    // array is aligned for a pointer.
    std::memcpy(record, &pointer, sizeof pointer);
    EXPECT_EQ(gldAttachDrawable(bare, 91, record, 0), kGLDNoError);
    const int32_t stereo[2] = {1, 0};
    // Setting parameter 9613 to 1 turns on bit 0x10 of the mode word, another path that must cope
    // with a null record.
    EXPECT_EQ(gldSetInteger(bare, 9613, stereo), kGLDNoError);
    EXPECT_EQ(bare->drawableModeWord & 0x10u, 0x10u);
    EXPECT_EQ(gldAttachDrawable(bare, 0, nullptr, 0), kGLRAttachDetached);
    // The other context's record was not written for it.
    EXPECT_EQ(config, before);
}

TEST_F(Drawable, OfflineDrawable)
{
    // An arbitrary pattern, so that finding it in submittedModeWord proves a plain copy; clearing
    // allowSwitch must likewise clear bit 0x2 of the record.
    context->drawableModeWord = 0x1234;
    context->allowSwitch = 0;
    EXPECT_EQ(gldAttachDrawable(context, 91, nullptr, 0), kGLDNoError);
    EXPECT_EQ(context->submittedModeWord, 0x1234u);
    EXPECT_EQ(ConfigWord(0) & 0x2u, 0u);
    uint16_t table[91] = {};
    // The last two of the 91 entries supply the width and height, while word 4 of the record
    // supplies the buffer mask.
    table[89] = 320;
    table[90] = 200;
    uint32_t record[6] = {};
    const uintptr_t pointer = reinterpret_cast<uintptr_t>(table);
    std::memcpy(record, &pointer, sizeof pointer);
    record[4] = 0x4100;
    EXPECT_EQ(gldAttachDrawable(context, 91, record, 0), kGLDNoError);
    EXPECT_EQ(context->submittedBufferMask, 0x4100u);
    EXPECT_EQ(context->submittedDrawableWords[0], 320u);
    EXPECT_EQ(context->submittedDrawableWords[1], 200u);
    // Type 91 answers kGLDNoError rather than an attach code and leaves no drawable in the
    // context.
    EXPECT_EQ(context->drawable, nullptr);
}

} // namespace
} // namespace gen6test
