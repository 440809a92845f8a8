// Copies of the read target into a texture level over the simulated driver: the refusals, the
// drawable and attachment sources, the copy tokens and their entries (read back from the submitted
// buffer), one slice per layer of a one-dimensional array, and what a depth texture keeps after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/CommandBuffer.h"
#include "platform/IOSurface.h"
#include "platform/sim/Driver.h"
#include "tests/gen6/support/PixelCopyFixture.h"

namespace gen6test
{
namespace
{

constexpr uint32_t kBGRA8 = 4, kNotAttachable = 2, kDepth16 = 22, kDepth32F = 24, kDepth24Stencil8 = 21,
                   kRed16 = 54, kDepth32FStencil8 = 60;
constexpr uint32_t kBack = kGLRAttrBackBuffer;

class CopyTexture : public PixelCopyTest
{
public:
    int Copy(AttachmentTexture& t, int32_t xoffset, int32_t yoffset, int32_t x, int32_t y, int32_t w, int32_t h,
             uint32_t level = 0)
    {
        return gldCopyTexSubImage(context, t.record, 0, level, xoffset, yoffset, 0, x, y, w, h);
    }
    std::vector<Token> SubmittedCopyTokens()
    {
        return SubmittedTokens({kGLRTokenCopyFromDrawable, kGLRTokenCopyFromTexture});
    }
    // An array attachment of 8 layers of 16 x 16 as the read framebuffer's colour attachment 0, read
    // from layer 1.
    AttachmentTexture& ReadArrayAttachment()
    {
        AttachmentTexture& source = MakeTexture(kBGRA8, 16, 16);
        source.T().dimensions = kGLDDimensionArray | kGLDDimensionHeight;
        source.T().levels[0][0].depth = 8;
        EXPECT_EQ(gldLoadTexture(shared, source.record), 1);
        FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
        fb.Attach(0, source.record);
        fb.state.placements[0].layer = 1;
        fb.state.readBuffer = kGLDColorAttachment0;
        Read(&fb);
        return source;
    }
    // The copy's depth resolve: one resolve of `view` when it has HiZ, none otherwise, and the
    // read-after-write hazard set with it.
    void ExpectResolveOf(const void* view, bool hiz)
    {
        const auto resolves = Clear()->Calls();
        if (hiz)
        {
            ASSERT_EQ(resolves.size(), 1u);
            EXPECT_EQ(resolves[0].rfind("DepthBufferResolve(" + CRecordingClearProcessor::Name(view) + ",", 0), 0u)
                << resolves[0];
        }
        else
            EXPECT_TRUE(resolves.empty());
        EXPECT_EQ(StateCalls("SetReadAfterWriteHazard").size(), hiz ? 1u : 0u);
    }
    // Takes the HiZ records given so far off their resources.
    void TakeHiZ()
    {
        for (auto& [resource, record] : hiz)
        {
            resource->m_pDepthStencilData = nullptr;
            GHAL3D::CAllocator::Free(record);
        }
        hiz.clear();
    }
};

// Refused copies write no token and add no user.
TEST_F(CopyTexture, RefusedCopiesWriteNothing)
{
    const struct
    {
        const char* name;
        uint32_t format;
        uint32_t level;
        uint32_t offset; // a pixel-transfer field set to `value`
        uint32_t value;
        uint32_t attr;
    } cases[] = {
        {"level the texture lacks", kBGRA8, 2, 0, 0, kBack | 4},
        {"pixel-transfer word", kBGRA8, 0, kGLDStatePixelTransferWord, 1, kBack | 4},
        {"a colour table on", kBGRA8, 0, kGLDStatePixelTransferOps, 0x100, kBack | 4},
        {"not colour-renderable", kNotAttachable, 0, 0, 0, kBack | 4},
        {"16-bit depth into 32-bit float depth", kDepth32F, 0, 0, 0, kBack | 4 | 0x1000000},
        {"24/8 depth into 16-bit depth", kDepth16, 0, 0, 0, kBack | 4 | 0x3000000},
        {"auxiliary buffers without their depth", kDepth16, 0, 0, 0, kBack | 4 | 0x1000000 | (1u << 8)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture& t = Loaded(c.format, 16, 16, 2);
        BindDrawable(c.attr);
        if (c.offset)
            Put<uint32_t>(c.offset, c.value);
        const int32_t users = t.record->header->useWord;
        EXPECT_EQ(Copy(t, 0, 0, 0, 0, 4, 4, c.level), 0);
        EXPECT_TRUE(EntriesOf(kGLRTokenCopyFromDrawable).empty());
        EXPECT_EQ(t.record->header->useWord, users);
        if (c.offset)
            Put<uint32_t>(c.offset, 0);
    }
}

// A drawable's depth format decides which depth textures it can be copied into.
TEST_F(CopyTexture, DepthFormatsOfTheDrawable)
{
    const struct
    {
        uint32_t code;
        uint32_t format;
        bool queued;
    } cases[] = {
        {0x1000000, kDepth16, true},          {0x1000000, kDepth24Stencil8, false},
        {0x2000000, kDepth32F, true},         {0x2000000, kDepth16, false},
        {0x3000000, kDepth24Stencil8, true},  {0x10000000, kDepth24Stencil8, true},
        {0x7000000, kDepth32FStencil8, true}, {0x7000000, kDepth24Stencil8, false},
        {0, kDepth32F, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.format);
        AttachmentTexture& t = Loaded(c.format, 16, 16);
        BindDrawable(kBack | 4 | c.code);
        const size_t before = EntriesOf(kGLRTokenCopyFromDrawable).size();
        EXPECT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), c.queued ? 1 : 0);
        const auto entries = EntriesOf(kGLRTokenCopyFromDrawable);
        ASSERT_EQ(entries.size(), before + (c.queued ? 1 : 0));
        if (c.queued)
        {
            EXPECT_EQ(entries.back()[13], uint32_t(kGLRBufferDrawableDepth));
            EXPECT_EQ(entries.back()[14], 1u);
        }
    }
}

// Format index 54 with a depth internal format also takes a 16-bit depth buffer.
TEST_F(CopyTexture, SixteenBitDepthIntoIndex54)
{
    AttachmentTexture& t = MakeTexture(kRed16, 16, 16);
    t.T().internalFormat = 0x81A5;
    t.T().baseFormat = 0x1902;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_EQ(t.record->formatIndex, kRed16);
    t.levelData.dirty = 0;
    BindDrawable(kBack | 4 | 0x1000000);
    EXPECT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), 1);
    EXPECT_EQ(EntriesOf(kGLRTokenCopyFromDrawable).size(), 1u);
}

// The drawable copy's entry: 16 dwords, the user on the texture, the flush dwords after the token.
TEST_F(CopyTexture, DrawableCopyEntry)
{
    AttachmentTexture& t = Loaded(kBGRA8, 32, 32, 2);
    BindDrawable(kBack | 4, 0x404);
    const int32_t users = t.record->header->useWord;
    ASSERT_EQ(Copy(t, 3, 3, 7, 9, 11, 13, 1), 1); // inside level 1 (16 x 16)
    const auto entries = EntriesOf(kGLRTokenCopyFromDrawable);
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<uint32_t> expected = {0x26000000, 16, entries[0][2], t.record->header->identifier, 7, 9, 3, 3, 0,
                                            11, 13, 0, 1, kGLRBufferFrontLeft, 1, 1};
    EXPECT_EQ(entries[0], expected);
    EXPECT_EQ(t.record->header->useWord, users + 0x10000);
    EXPECT_TRUE(context->hw.syncWord & 0x08);
    EXPECT_EQ(glrTextureUnits(context).copyCount, 1u);
    const auto tokens = SubmittedCopyTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].after[0], 0x02000002u);
    EXPECT_EQ(tokens[0].after[1], 0u);
}

// The colour buffer a copy reads, by read-buffer enum and drawable.
TEST_F(CopyTexture, DrawableColourSource)
{
    const uint32_t stereoBack = kBack | kGLRAttrStereo | 4, twoAux = kBack | 4 | (2u << 8);
    const struct
    {
        uint16_t readBuffer;
        uint32_t attr;
        uint32_t buffer;
    } cases[] = {
        {0x400, kBack | 4, 1}, {0x404, kBack | 4, 1}, {0x406, kBack | 4, 1}, {0x401, stereoBack, 3},
        {0x401, kBack | 4, 0}, {0x403, stereoBack, 2}, {0x403, kBack | 4, 0}, {0x409, twoAux, 7},
        {0x40A, twoAux, 8},    {0x40A, kBack | 4 | (1u << 8), 0}, {0x405, kBack | 4, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.readBuffer << " " << c.attr);
        AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
        BindDrawable(c.attr, c.readBuffer);
        ASSERT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 1);
        EXPECT_EQ(EntriesOf(kGLRTokenCopyFromDrawable).back()[13], c.buffer);
    }
}

// A multisampled drawable's back buffer is read from the multisample buffer, four samples.
TEST_F(CopyTexture, MultisampledBackBufferReadsTheMultisampleBuffer)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled, 0x405);
    ASSERT_TRUE(context->sync.resolve.resolveMask & 1u);
    ASSERT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 1);
    const auto e = EntriesOf(kGLRTokenCopyFromDrawable).back();
    EXPECT_EQ(e[13], uint32_t(kGLRBufferMultisample));
    EXPECT_EQ(e[14], 4u);
    EXPECT_EQ(e[15], 1u) << "the destination has one sample";
}

// A one-dimensional array (of 8 layers: its level's height) copied with height 3 takes three rows into
// three layers, one token each; the flush dwords follow the last token only. Height 0 writes nothing.
TEST_F(CopyTexture, OneDimensionalArrayCopiesOneRowPerLayer)
{
    AttachmentTexture& t = MakeTexture(kBGRA8, 16, 8);
    t.T().dimensions = kGLDDimensionArray;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    t.levelData.dirty = 0;
    BindDrawable(kBack | 4);
    const int32_t users = t.record->header->useWord;
    ASSERT_EQ(Copy(t, 2, 4, 5, 6, 10, 3), 1);
    const auto entries = EntriesOf(kGLRTokenCopyFromDrawable);
    ASSERT_EQ(entries.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i][4], 5u);      // x
        EXPECT_EQ(entries[i][5], 6 + i);   // source row
        EXPECT_EQ(entries[i][6], 2u);      // xoffset
        EXPECT_EQ(entries[i][7], 0u);      // yoffset
        EXPECT_EQ(entries[i][8], 4 + i);   // layer
        EXPECT_EQ(entries[i][9], 10u);
        EXPECT_EQ(entries[i][10], 1u);     // one row
    }
    EXPECT_EQ(t.record->header->useWord, users + 3 * 0x10000) << "a user per token";
    auto tokens = SubmittedCopyTokens();
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_NE(tokens[0].after[0], 0x02000002u);
    EXPECT_NE(tokens[1].after[0], 0x02000002u);
    EXPECT_EQ(tokens[2].after[0], 0x02000002u);
    EXPECT_EQ(tokens[2].after[1], 0u);

    ksim::ClearSubmittedBuffers();
    const uint32_t syncBefore = context->hw.syncWord &= ~0x08u;
    EXPECT_EQ(Copy(t, 0, 0, 0, 0, 10, 0), 1);
    EXPECT_TRUE(EntriesOf(kGLRTokenCopyFromDrawable).empty());
    EXPECT_EQ(context->hw.syncWord, syncBefore);
    EXPECT_TRUE(glrCommandBufferEmpty(context)) << "no token and no flush dwords";
}

// A copy out of the read framebuffer's attachment names its object, face, level above the base and
// layer; the entry has 19 dwords.
TEST_F(CopyTexture, AttachmentCopyEntry)
{
    AttachmentTexture& source = Loaded(kBGRA8, 32, 32, 3);
    source.T().baseLevel = 1;
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.Attach(0, source.record);
    fb.state.placements[0].level = 2;
    fb.state.readBuffer = kGLDColorAttachment0;
    Read(&fb);
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
    ASSERT_EQ(Copy(t, 1, 2, 3, 4, 5, 6), 1);
    const auto entries = EntriesOf(kGLRTokenCopyFromTexture);
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<uint32_t> expected = {0x27000000, 19, entries[0][2], t.record->header->identifier, 3, 4, 1, 2, 0,
                                            5, 6, 0, 0, source.record->header->identifier, 0, 1, 0, 1, 1};
    EXPECT_EQ(entries[0], expected);
    const auto tokens = SubmittedCopyTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].opcode, kGLRTokenCopyFromTexture);
    EXPECT_EQ(tokens[0].after[0], 0x02000002u);
}

// From an array attachment into a one-dimensional array, the source layer advances, not the row.
TEST_F(CopyTexture, ArraySourceAdvancesItsLayer)
{
    ReadArrayAttachment();
    AttachmentTexture& t = MakeTexture(kBGRA8, 16, 4); // a one-dimensional array of 4 layers
    t.T().dimensions = kGLDDimensionArray;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_EQ(Copy(t, 0, 1, 0, 2, 16, 2), 1);
    const auto entries = EntriesOf(kGLRTokenCopyFromTexture);
    ASSERT_EQ(entries.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(entries[i][5], 0u);        // y
        EXPECT_EQ(entries[i][8], 1 + i);     // destination layer
        EXPECT_EQ(entries[i][16], 3 + i);    // source layer 1 + y 2
    }
}

// A read framebuffer without the attachment the copy needs refuses it.
TEST_F(CopyTexture, MissingAttachmentRefuses)
{
    AttachmentTexture& colour = Loaded(kBGRA8, 16, 16);
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.Attach(0, colour.record);
    fb.state.readBuffer = kGLDColorAttachment0 + 1;
    Read(&fb);
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
    EXPECT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 0);
    AttachmentTexture& depth = Loaded(kDepth16, 16, 16);
    EXPECT_EQ(Copy(depth, 0, 0, 0, 0, 4, 4), 0) << "no depth or stencil attachment";
    EXPECT_TRUE(EntriesOf(kGLRTokenCopyFromTexture).empty());
}

// A depth texture without HiZ is marked uploaded for its next bind; the answer reports level data
// that was pending.
TEST_F(CopyTexture, DepthTextureKeepsItsUploadedByte)
{
    AttachmentTexture& t = Loaded(kDepth16, 16, 16);
    t.record->uploaded = 0;
    BindDrawable(kBack | 4 | 0x1000000);
    EXPECT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), 1);
    EXPECT_EQ(t.record->uploaded, 1);
    t.levelData.dirty = 0x04;
    EXPECT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), 1);
    EXPECT_EQ(t.levelData.dirty & 0x04, 0);
}

// With HiZ on its render view, the depth texture gets its HiZ resolve instead.
TEST_F(CopyTexture, DepthTextureWithHiZIsResolved)
{
    AttachmentTexture& t = Loaded(kDepth16, 16, 16);
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.state.drawBuffers[0] = 0;
    fb.Attach(kGLDAttachmentDepth, t.record);
    MakeCurrent(&fb);
    MakeCurrent(nullptr);
    ASSERT_NE(t.record->renderView, nullptr);
    GiveHiZ(ResourceOf(t.record->renderView));
    BindDrawable(kBack | 4 | 0x1000000);
    t.record->uploaded = 0;
    Clear()->ClearCalls();
    EXPECT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), 1);
    const std::string view = CRecordingClearProcessor::Name(t.record->renderView);
    const std::vector<std::string> expected = {"DepthBufferResolveRequired(" + view + ",2)",
                                               "DepthBufferResolve(" + view + ",2)"};
    EXPECT_EQ(Clear()->Calls(), expected);
    EXPECT_EQ(t.record->uploaded, 0);
}

// Into a destination without height the source row y of an array attachment is its layer (layer + y)
// read from row 0; a destination with height, or a source that is no array, keeps row y of its layer.
TEST_F(CopyTexture, OneDimensionalDestinationReadsAnArraySourcesLayers)
{
    const struct
    {
        const char* name;
        bool arraySource;
        uint32_t height; // of the destination; 1 with no height dimension
        uint32_t rowRead, layerRead;
    } cases[] = {
        {"array into one-dimensional", true, 1, 0, 1 + 2},
        {"array into two-dimensional", true, 16, 2, 1},
        {"two-dimensional into one-dimensional", false, 1, 2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint32_t sourceId;
        if (c.arraySource)
            sourceId = ReadArrayAttachment().record->header->identifier;
        else
        {
            AttachmentTexture& source = Loaded(kBGRA8, 16, 16);
            FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
            fb.Attach(0, source.record);
            fb.state.readBuffer = kGLDColorAttachment0;
            Read(&fb);
            sourceId = source.record->header->identifier;
        }
        AttachmentTexture& t = MakeTexture(kBGRA8, 16, c.height);
        if (c.height == 1)
            t.T().dimensions = 0; // one-dimensional
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        t.levelData.dirty = 0;
        const size_t before = EntriesOf(kGLRTokenCopyFromTexture).size();
        ASSERT_EQ(Copy(t, 3, 0, 1, 2, 8, 1), 1);
        const auto entries = EntriesOf(kGLRTokenCopyFromTexture);
        ASSERT_EQ(entries.size(), before + 1) << "one slice";
        const std::vector<uint32_t> expected = {0x27000000, 19, entries.back()[2], t.record->header->identifier,
                                                1, c.rowRead, 3, 0, 0, 8, 1, 0, 0, sourceId, 0, 0, c.layerRead, 1, 1};
        EXPECT_EQ(entries.back(), expected);
    }
}

// The answer is 2 when level data other than bit 2 was pending when the copy began (the copy made the
// texture resident first), else 1; bit 2 is cleared either way.
TEST_F(CopyTexture, AnswerReportsPendingLevelData)
{
    const struct
    {
        const char* name;
        bool loaded;
        uint8_t dirty; // set after the load
        int answer;
    } cases[] = {
        {"nothing pending", true, 0, 1},
        {"bit 2 only", true, 0x04, 1},
        {"storage to make", false, 0, 2},
        {"storage to make again and bit 2", true, 0x04 | 0x02, 2},
    };
    BindDrawable(kBack | 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture& t = MakeTexture(kBGRA8, 16, 16);
        if (c.loaded)
        {
            ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
            t.levelData.dirty = c.dirty;
        }
        ASSERT_EQ((t.levelData.dirty & ~0x04) != 0, c.answer == 2) << "pending as the case says";
        const size_t before = EntriesOf(kGLRTokenCopyFromDrawable).size();
        EXPECT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), c.answer);
        const auto entries = EntriesOf(kGLRTokenCopyFromDrawable);
        ASSERT_EQ(entries.size(), before + 1);
        ASSERT_NE(t.record->header, nullptr) << "made resident";
        EXPECT_EQ(entries.back()[3], t.record->header->identifier);
        EXPECT_EQ(t.levelData.dirty & 0x04, 0);
    }
}

// A texture that cannot be made resident refuses the copy: no token, no user added.
TEST_F(CopyTexture, TextureThatCannotBeMadeResidentRefuses)
{
    BindDrawable(kBack | 4);
    {
        SCOPED_TRACE("the kernel refuses the object");
        AttachmentTexture& t = MakeTexture(kBGRA8, 16, 16);
        ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
        EXPECT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 0);
        ksim::ClearFailures();
    }
    {
        // Its old object stays while the new image cannot be laid out.
        SCOPED_TRACE("level 0 respecified past the largest surface");
        AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
        sIOClientShared* header = t.record->header;
        const int32_t users = header->useWord;
        t.T().levels[0][0].width = 2 * kGLRTextureMaxSize;
        t.levelData.dirty = 0x03;
        EXPECT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 0);
        ASSERT_EQ(t.record->header, header);
        EXPECT_EQ(header->useWord, users);
    }
    EXPECT_TRUE(EntriesOf(kGLRTokenCopyFromDrawable).empty());
}

// A copy into the base level of a texture with automatic mipmaps generates its other levels after
// the copy; into any other level, or without automatic mipmaps, it does not.
TEST_F(CopyTexture, CopyIntoTheBaseLevelGeneratesMipmaps)
{
    const struct
    {
        uint8_t automatic;
        uint32_t level;
        bool generated;
    } cases[] = {
        {0x01, 1, true},
        {0x01, 0, false},
        {0x01, 2, false},
        {0x00, 1, false},
    };
    BindDrawable(kBack | 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "automatic " << int(c.automatic) << " level " << c.level);
        ksim::ClearSubmittedBuffers();
        AttachmentTexture& t = Loaded(kBGRA8, 32, 32, 4);
        t.T().baseLevel = 1;
        t.T().effectiveBase = 1;
        t.T().clientFlags = c.automatic;
        ASSERT_EQ(Copy(t, 0, 0, 0, 0, 4, 4, c.level), 1);
        std::vector<std::vector<uint32_t>> ours;
        for (const auto& e : Entries())
            if (e.size() > 3 && e[3] == t.record->header->identifier)
                ours.push_back(e);
        ASSERT_EQ(ours.size(), c.generated ? 2u : 1u);
        EXPECT_EQ(ours[0][0], 0x26000000u);
        if (c.generated)
        {
            EXPECT_EQ(ours[1][0], 0x46000000u) << "after the copy";
            EXPECT_EQ(ours[1][4], 0u); // face
            EXPECT_EQ(ours[1][5], 1u); // from the base level
            EXPECT_EQ(ours[1][6], 3u); // to the last stored level
        }
    }
}

// An IOSurface destination is bound to the device on its own plane before its copy.
TEST_F(CopyTexture, SurfaceDestinationIsBoundOnItsPlane)
{
    IOSurfaceRef surface = ksim::CreateIOSurface({0x93, {{4, 16, 16}, {4, 16, 16}}});
    AttachmentTexture& t = MakeTexture(kBGRA8, 16, 16);
    t.T().flags |= kGLDTextureIOSurface;
    t.T().ioSurface = reinterpret_cast<uintptr_t>(surface);
    t.T().surfaceId = 0x93;
    t.T().surfacePlane = 1;
    t.T().surfaceWord = 5;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    t.levelData.dirty = 0;
    ASSERT_EQ(t.record->header->kind, kGLRKernelKindIOSurface);
    BindDrawable(kBack | 4);
    const size_t before = ksim::IOSurfaceBinds().size();
    ASSERT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 1);
    const auto binds = ksim::IOSurfaceBinds();
    ASSERT_EQ(binds.size(), before + 1);
    EXPECT_EQ(binds.back().surface, surface);
    EXPECT_EQ(binds.back().accelerator, shared->device->service);
    EXPECT_EQ(binds.back().word, 0u);
    EXPECT_EQ(binds.back().plane, 1);
    EXPECT_EQ(EntriesOf(kGLRTokenCopyFromDrawable).size(), 1u);
}

// A depth copy out of the drawable reads buffer 4, or auxiliary depth buffer 10 when the drawable has
// auxiliary buffers with depth; with HiZ on that buffer it is resolved first and the read-after-write
// hazard is set.
TEST_F(CopyTexture, DrawableDepthSourceBufferAndItsHiZResolve)
{
    const uint32_t auxDepth = (1u << kGLRAttrAuxShift) | kGLRAttrAuxDepth;
    const struct
    {
        uint32_t attr;
        uint32_t buffer;
        bool hiz;
    } cases[] = {
        {0, kGLRBufferDrawableDepth, false},
        {0, kGLRBufferDrawableDepth, true},
        {auxDepth, kGLRBufferAuxDepth0, false},
        {auxDepth, kGLRBufferAuxDepth0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << " hiz " << c.hiz);
        AttachmentTexture& t = Loaded(kDepth16, 16, 16);
        // Drawing into the first auxiliary buffer gives its depth buffer a surface.
        const uint16_t drawBuffer = c.attr ? 0x409 : 0x405;
        BindDrawable(kBack | 4 | 0x1000000 | c.attr, drawBuffer, drawBuffer);
        const GLRRenderSurface& source = context->hw.renderSurfaces[c.buffer];
        ASSERT_NE(source.view, nullptr);
        if (c.hiz)
            GiveHiZ(ResourceOf(source.view));
        Clear()->ClearCalls();
        State()->ClearCalls();
        ASSERT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), 1);
        EXPECT_EQ(EntriesOf(kGLRTokenCopyFromDrawable).back()[13], c.buffer);
        ExpectResolveOf(source.surfaceState, c.hiz);
        TakeHiZ();
    }
}

// A depth copy out of the read framebuffer reads its depth attachment; with HiZ on the attachment it
// is resolved first and the read-after-write hazard is set.
TEST_F(CopyTexture, AttachmentDepthSourceHiZResolve)
{
    for (const bool withHiZ : {false, true})
    {
        SCOPED_TRACE(withHiZ ? "HiZ" : "no HiZ");
        Read(nullptr);
        AttachmentTexture& depth = Loaded(kDepth16, 16, 16);
        FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
        fb.state.drawBuffers[0] = 0;
        fb.Attach(kGLDAttachmentDepth, depth.record);
        MakeCurrent(&fb);
        MakeCurrent(nullptr);
        ASSERT_NE(depth.record->renderView, nullptr);
        if (withHiZ)
            GiveHiZ(ResourceOf(depth.record->renderView));
        Read(&fb);
        AttachmentTexture& t = Loaded(kDepth16, 16, 16);
        Clear()->ClearCalls();
        State()->ClearCalls();
        ASSERT_EQ(Copy(t, 0, 0, 0, 0, 8, 8), 1);
        EXPECT_EQ(EntriesOf(kGLRTokenCopyFromTexture).back()[13], depth.record->header->identifier);
        ExpectResolveOf(depth.record->renderView, withHiZ);
        TakeHiZ();
    }
}

// The colour attachment read: the one the read buffer names, or with read buffer 0 the first enabled
// one; its placement's level (above its base) and its sample count go into the entry.
TEST_F(CopyTexture, AttachmentColourSourceAndSampleCount)
{
    const struct
    {
        const char* name;
        uint16_t readBuffer;
        uint32_t slot; // expected
    } cases[] = {
        {"read buffer 0", 0, 2},
        {"colour attachment 5", kGLDColorAttachment0 + 5, 5},
        {"colour attachment 2", kGLDColorAttachment0 + 2, 2},
    };
    for (const bool multisampled : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (multisampled ? ", multisampled" : ""));
            AttachmentTexture* sources[8] = {};
            FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
            for (const uint32_t slot : {2u, 5u})
            {
                sources[slot] = &MakeTexture(kBGRA8, 32, 32, multisampled ? 1 : 3, multisampled);
                ASSERT_EQ(gldLoadTexture(shared, sources[slot]->record), 1);
                fb.Attach(slot, sources[slot]->record);
                fb.state.placements[slot].level = multisampled ? 0 : slot == 2 ? 1 : 2;
            }
            fb.state.readBuffer = c.readBuffer;
            Read(&fb);
            AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
            ASSERT_EQ(Copy(t, 0, 0, 0, 0, 4, 4), 1);
            const auto e = EntriesOf(kGLRTokenCopyFromTexture).back();
            EXPECT_EQ(e[13], sources[c.slot]->record->header->identifier);
            EXPECT_EQ(e[15], multisampled ? 0u : c.slot == 2 ? 1u : 2u); // level
            EXPECT_EQ(e[17], multisampled ? 4u : 1u);                     // source samples
            EXPECT_EQ(e[18], 1u);                                         // destination samples
        }
}

} // namespace
} // namespace gen6test
