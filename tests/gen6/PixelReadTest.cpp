// Pixel reads over the simulated driver: drawable buffers copied by context selector 5 from pixels
// placed in the simulated drawable, reads of texture attachments from texels loaded into the
// texture, the multisampled depth read from the single-sample depth surface, and reads into a pack
// buffer by a token read back from the submitted buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Gen6/buffers/BufferObject.h"
#include "Gen6/g575_texstate/AccumBuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/records/GhalRecords.h"
#include "kstd/GfxMem.h"
#include "platform/sim/Driver.h"
#include "tests/gen6/support/PixelCopyFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

constexpr uint32_t kBGRA8 = 4, kRGBA8UI = 117, kRGBA32F = 77;
constexpr uint32_t kBack = kGLRAttrBackBuffer;
constexpr uint32_t kBGRA = 0x80E1, kReversed = 0x8367;

// Client memory on its own page.
struct PageBuffer
{
    explicit PageBuffer(size_t bytes)
        : size(bytes),
          data(static_cast<uint8_t*>(std::aligned_alloc(4096, (2 * 4096 + bytes + 4095) / 4096 * 4096)))
    {
        std::memset(data, 0xEE, 2 * 4096 + bytes);
    }
    ~PageBuffer() { std::free(data); }
    size_t size;
    uint8_t* data;
};

class ReadPixels : public PixelCopyTest
{
public:
    void TearDown() override
    {
        ksim::RecordImageCalls(false);
        PixelCopyTest::TearDown();
    }
    // Buffer `buffer` of the simulated drawable, 64 x 32, pixel (x, y) of bpp bytes holding
    // bytes Byte(x, y, i).
    void PlaceDrawable(uint32_t buffer, uint32_t bpp)
    {
        ksim::DrawableBufferPixels p;
        p.width = 64;
        p.height = 32;
        p.bytesPerPixel = bpp;
        p.bytes.resize(64 * 32 * bpp);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (uint32_t i = 0; i < bpp; ++i)
                    p.bytes[(y * 64 + x) * bpp + i] = Byte(x, y, i);
        ksim::SetDrawableBuffer(context->connection, buffer, p);
    }
    static uint8_t Byte(uint32_t x, uint32_t y, uint32_t i)
    {
        return static_cast<uint8_t>(x * 7 + y * 31 + i * 3 + 1);
    }
    std::vector<ksim::Call> DrawableReads() const
    {
        return ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorReadDrawable);
    }
    static GLRDrawableReadRequest Request(const ksim::Call& call)
    {
        GLRDrawableReadRequest r = {};
        EXPECT_EQ(call.structIn.size(), sizeof r);
        std::memcpy(&r, call.structIn.data(), std::min(sizeof r, call.structIn.size()));
        return r;
    }
    int Read(int32_t x, int32_t y, int32_t w, int32_t h, void* pixels, uint32_t format = kBGRA,
             uint32_t type = kReversed, uint32_t mode = kGLRReadInternal, GLDBufferRec* pack = nullptr)
    {
        return gldReadPixels(context, x, y, w, h, format, type, pixels, mode, pack);
    }
};

// 3 x 2 BGRA pixels from the front buffer: the driver writes 16-byte rows into a temporary that the
// image library packs into the client's 12-byte rows.
TEST_F(ReadPixels, DrawableReadThroughATemporary)
{
    BindDrawable(kBack | 4, 0x404);
    PlaceDrawable(kGLRBufferFrontLeft, 4);
    std::vector<uint8_t> out(3 * 2 * 4, 0);
    ksim::ClearCalls();
    ASSERT_EQ(Read(5, 7, 3, 2, out.data()), 1);
    const auto calls = DrawableReads();
    ASSERT_EQ(calls.size(), 1u);
    const GLRDrawableReadRequest r = Request(calls[0]);
    EXPECT_EQ(r.x, 5u);
    EXPECT_EQ(r.y, 7u);
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    EXPECT_EQ(r.buffer, uint32_t(kGLRBufferFrontLeft));
    EXPECT_EQ(r.rowBytes, 16u); // (4 x 3 + 12) rounded down to 16
    EXPECT_NE(r.address, uint64_t(reinterpret_cast<uintptr_t>(out.data())));
    EXPECT_EQ(r.address % 4096, 0u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(out[(y * 3 + x) * 4 + i], Byte(5 + x, 7 + y, i)) << x << "," << y << "," << i;
}

// Matching layouts on a page boundary: the driver writes into the client's memory itself.
TEST_F(ReadPixels, DrawableReadStraightIntoClientMemory)
{
    BindDrawable(kBack | 4, 0x405);
    PlaceDrawable(kGLRBufferBackLeft, 4);
    PageBuffer page(4 * 4 * 3);
    ksim::ClearCalls();
    ASSERT_EQ(Read(1, 2, 4, 3, page.data), 1);
    const auto calls = DrawableReads();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Request(calls[0]).address, uint64_t(reinterpret_cast<uintptr_t>(page.data)));
    EXPECT_EQ(Request(calls[0]).rowBytes, 16u);
    EXPECT_EQ(page.data[0], Byte(1, 2, 0));
    EXPECT_EQ(page.data[2 * 16 + 3 * 4 + 3], Byte(4, 4, 3));
    EXPECT_EQ(page.data[3 * 16], 0xEE) << "nothing past the rectangle";
}

// Three pixels of a 16-bit colour drawable: rows of (6 + 14) rounded down to 16 bytes.
TEST_F(ReadPixels, SixteenBitColourRows)
{
    BindDrawable(kBack | 5, 0x405);
    PlaceDrawable(kGLRBufferBackLeft, 2);
    std::vector<uint8_t> out(3 * 2, 0);
    ksim::ClearCalls();
    ASSERT_EQ(Read(0, 0, 3, 1, out.data(), kBGRA, 0x8366), 1);
    ASSERT_EQ(DrawableReads().size(), 1u);
    EXPECT_EQ(Request(DrawableReads()[0]).rowBytes, 16u);
    for (uint32_t x = 0; x < 3; ++x)
    {
        EXPECT_EQ(out[2 * x], Byte(x, 0, 0));
        EXPECT_EQ(out[2 * x + 1], Byte(x, 0, 1));
    }
}

// Read buffers that name nothing to read answer 1 and read nothing.
TEST_F(ReadPixels, ReadBuffersWithNothingToRead)
{
    const struct
    {
        const char* name;
        uint32_t attr;
        uint16_t readBuffer;
    } cases[] = {
        {"GL_LEFT", kBack | 4, 0x406},
        {"GL_FRONT_RIGHT", kBack | 4, 0x401},
        {"back of a single-buffered drawable", 4, 0x405},
        {"second auxiliary buffer of one", kBack | 4 | (1u << 8), 0x40A},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindDrawable(c.attr, c.readBuffer);
        std::vector<uint8_t> out(16, 0xAB);
        ksim::ClearCalls();
        EXPECT_EQ(Read(0, 0, 2, 2, out.data()), 1);
        EXPECT_TRUE(DrawableReads().empty());
        EXPECT_EQ(out[0], 0xAB);
    }
}

// A refused kernel copy answers 0: a failing selector, and a rectangle leaving the drawable.
TEST_F(ReadPixels, FailedKernelCopy)
{
    BindDrawable(kBack | 4, 0x404);
    PlaceDrawable(kGLRBufferFrontLeft, 4);
    std::vector<uint8_t> out(64 * 4, 0);
    ksim::FailCall(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorReadDrawable, 1,
                   kIOReturnError);
    EXPECT_EQ(Read(0, 0, 2, 2, out.data()), 0);
    EXPECT_EQ(Read(60, 0, 8, 1, out.data()), 0);
    EXPECT_EQ(Read(0, 0, 2, 2, out.data()), 1);
}

// A multisampled back buffer is resolved into its single-sample buffer before the driver copies it.
TEST_F(ReadPixels, MultisampledBufferIsResolvedFirst)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled, 0x405);
    PlaceDrawable(kGLRBufferBackLeft, 4);
    Clear()->ClearCalls();
    ksim::ClearCalls();
    std::vector<uint8_t> out(16, 0);
    ASSERT_EQ(Read(0, 0, 2, 2, out.data()), 1);
    const auto resolves = Clear()->CallsOf("MultisampleResolve");
    ASSERT_EQ(resolves.size(), 1u);
    const std::string back = CRecordingClearProcessor::Name(ResourceOf(context->hw.renderSurfaces[0].view));
    const std::string ms = CRecordingClearProcessor::Name(ResourceOf(context->hw.renderSurfaces[16].view));
    EXPECT_EQ(resolves[0].find("MultisampleResolve(" + back + ",0,0," + ms), 0u) << resolves[0];
    ASSERT_EQ(DrawableReads().size(), 1u);
    EXPECT_EQ(Request(DrawableReads()[0]).buffer, 0u);
}

// The multisampled depth buffer is read from its single-sample surface (stored top row first). A
// rectangle in the top rows with x > 0 writes past row bytes x buffer height of the temporary.
TEST_F(ReadPixels, MultisampledDepthReadFromTheSingleSampleSurface)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled | 0x1000000, 0x405);
    ASSERT_TRUE(context->sync.resolve.resolveMask & (1u << kGLRBufferDrawableDepth));
    ASSERT_NE(Get1XLogicalDepthBuffer(context, kGLRBufferDrawableDepth), nullptr);
    const GLRRenderSurface& single = context->hw.renderSurfaces[kGLRBufferSingleSampleDepth];
    auto* data = static_cast<RenderTargetPatchHeaderData*>(single.relocation);
    ASSERT_NE(data, nullptr);
    uint8_t* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(data->layoutBlock));
    const GLRLevelRecord* record = glrLayoutLevelRecord(block, 0, 0);
    ASSERT_EQ(record->bytesPerPixel, 2u);
    ASSERT_EQ(record->height, 32u);
    uint32_t offset;
    std::memcpy(&offset, block + kGLRLayoutDataOffset, 4);
    // Surface row r (from the top), column c: depth 1000 r + c.
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 64; ++c)
        {
            const uint16_t v = static_cast<uint16_t>(1000 * r + c);
            std::memcpy(block + offset + r * record->rowPitch + 2 * c, &v, 2);
        }
    // Rows 30 and 31 of 32, 3 pixels from x 10: the last byte written lies at 31 x 16 + 13 x 2 = 522.
    std::vector<uint16_t> out(3 * 2, 0);
    ASSERT_EQ(Read(10, 30, 3, 2, out.data(), 0x1902, 0x1403), 1);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(out[y * 3 + x], 1000 * (31 - (30 + y)) + 10 + x) << x << "," << y;
    EXPECT_EQ(Clear()->CallsOf("MultisampleDepthResolve").size(), 1u);
}

// The single-sample depth surface made in memory that held other bytes (as reused memory would) is read
// at its own slice 0: its placement at (0, 0) is written, not left to what the memory held.
TEST_F(ReadPixels, MultisampledDepthReadFromASingleSampleSurfaceInReusedMemory)
{
    ksim::SetKernelObjectFill(0xA5);
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled | 0x1000000, 0x405);
    ASSERT_NE(Get1XLogicalDepthBuffer(context, kGLRBufferDrawableDepth), nullptr);
    ksim::SetKernelObjectFill(0);
    auto* data =
        static_cast<RenderTargetPatchHeaderData*>(context->hw.renderSurfaces[kGLRBufferSingleSampleDepth].relocation);
    ASSERT_NE(data, nullptr);
    uint8_t* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(data->layoutBlock));
    const GLRLevelRecord* record = glrLayoutLevelRecord(block, 0, 0);
    ASSERT_EQ(record->bytesPerPixel, 2u);
    ASSERT_EQ(record->height, 32u);
    // Slice 0 sits at (0, 0) of the surface; a read at a placement the memory left would run wild.
    uint32_t slice[2];
    std::memcpy(slice, block + kGLRLayoutSliceTable + record->sliceOffset, sizeof slice);
    ASSERT_EQ(slice[0], 0u);
    ASSERT_EQ(slice[1], 0u);
    uint32_t offset;
    std::memcpy(&offset, block + kGLRLayoutDataOffset, 4);
    // Surface row r (from the top), column c: depth 1000 r + c.
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 64; ++c)
        {
            const uint16_t v = static_cast<uint16_t>(1000 * r + c);
            std::memcpy(block + offset + r * record->rowPitch + 2 * c, &v, 2);
        }
    const struct
    {
        uint32_t x, y;
    } corners[] = {{0, 0}, {10, 30}, {0, 30}, {20, 0}};
    for (const auto& at : corners)
    {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        std::vector<uint16_t> out(3 * 2, 0);
        ASSERT_EQ(Read(at.x, at.y, 3, 2, out.data(), 0x1902, 0x1403), 1);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(out[y * 3 + x], 1000 * (31 - (at.y + y)) + at.x + x) << x << "," << y;
    }
}

// A texture attachment is read on the CPU: an integer row in its own base format and type, with the
// integer flag; a float row with the read-clamp byte set clamps, an 8-bit row does not.
TEST_F(ReadPixels, TextureAttachmentReads)
{
    const struct
    {
        const char* name;
        uint32_t formatIndex;
        uint32_t format, type;             // asked for
        uint32_t sourceFormat, sourceType; // library codes of what is read
        bool clamp;                        // read-clamp byte
        uint32_t flagsSet, flagsClear;
    } cases[] = {
        {"integer row", kRGBA8UI, 0x8D99, 0x1405, kGLGFormatRGBA, kGLGTypeUByte, false, kGLGFlagInteger, 0},
        {"float row, clamped", kRGBA32F, 0x1908, 0x1406, kGLGFormatRGBA, kGLGTypeFloat, true, 0x880000, 0},
        {"float row, not clamped", kRGBA32F, 0x1908, 0x1406, kGLGFormatRGBA, kGLGTypeFloat, false, 0,
         0x880000},
        {"8-bit row", kBGRA8, kBGRA, kReversed, kGLGFormatBGRA, kGLGType8888Rev, true, 0, 0x880000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture& t = MakeTexture(c.formatIndex, 8, 8);
        for (size_t i = 0; i < t.image.size(); ++i)
            t.image[i] = static_cast<uint8_t>(i * 5 + 3);
        if (c.formatIndex == kRGBA32F)
            for (size_t i = 0; i < t.image.size() / 4; ++i)
            {
                const float f = 0.125f * float(i % 9);
                std::memcpy(t.image.data() + 4 * i, &f, 4);
            }
        t.T().levelsNew[0] = 1;
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
        fb.Attach(0, t.record);
        fb.state.readBuffer = kGLDColorAttachment0;
        PixelCopyTest::Read(&fb);
        Put<uint8_t>(kGLDStateReadClamp, c.clamp ? 1 : 0);
        ksim::RecordImageCalls(true);
        const size_t before = ksim::ImageCalls().size();
        const uint32_t bpp = c.formatIndex == kRGBA32F ? 16 : 4;  // texel bytes
        const uint32_t outBpp = c.formatIndex == kBGRA8 ? 4 : 16; // read pixel bytes
        std::vector<uint8_t> out(2 * 2 * outBpp, 0);
        ASSERT_EQ(Read(3, 4, 2, 2, out.data(), c.format, c.type), 1);
        const auto calls = ksim::ImageCalls();
        ASSERT_GT(calls.size(), before);
        const GLGProcessDescriptor& d = calls.back().descriptor;
        EXPECT_EQ(d.source.format, c.sourceFormat);
        EXPECT_EQ(d.source.type, c.sourceType);
        EXPECT_EQ(d.destination.flags & c.flagsSet, c.flagsSet);
        EXPECT_EQ(d.destination.flags & c.flagsClear, 0u);
        EXPECT_EQ(d.destination.pointer, uint64_t(reinterpret_cast<uintptr_t>(out.data())));
        EXPECT_EQ(d.width, 2u);
        EXPECT_EQ(d.height, 2u);
        // The pixels read are the texels at (3, 4) and on; integers keep their values.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
            {
                const uint8_t* texel = t.image.data() + ((4 + y) * 8 + 3 + x) * bpp;
                const uint8_t* pixel = out.data() + (y * 2 + x) * outBpp;
                if (c.formatIndex == kRGBA8UI)
                    for (uint32_t i = 0; i < 4; ++i)
                    {
                        uint32_t v;
                        std::memcpy(&v, pixel + 4 * i, 4);
                        EXPECT_EQ(v, texel[i]) << x << "," << y << "," << i;
                    }
                else
                    EXPECT_EQ(0, std::memcmp(pixel, texel, bpp)) << x << "," << y;
            }
        ksim::RecordImageCalls(false);
        PixelCopyTest::Read(nullptr);
    }
}

// A texture read whose temporary cannot be had answers 0.
TEST_F(ReadPixels, TextureReadWithoutItsTemporary)
{
    AttachmentTexture& t = Loaded(kBGRA8, 8, 8);
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    fb.Attach(0, t.record);
    fb.state.readBuffer = kGLDColorAttachment0;
    PixelCopyTest::Read(&fb);
    std::vector<uint8_t> out(16, 0xAB);
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(Read(0, 0, 2, 2, out.data()), 0);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(Read(0, 0, 2, 2, out.data()), 1);
}

// Reads into a pack buffer: only BGRA 8888-reversed, the destination on a page boundary unless a
// client read has pixel-transfer words set; one read token naming the buffer, with a user on it.
class PackBufferRead : public ReadPixels
{
public:
    void SetUp() override
    {
        ReadPixels::SetUp();
        data.address = reinterpret_cast<uintptr_t>(memory.data);
        data.size = 3 * 4096;
        ASSERT_EQ(gldCreateBuffer(shared, &record, &data, &flags), kGLDNoError);
        BindDrawable(kBack | 4, 0x405);
    }
    void TearDown() override
    {
        gldDestroyBuffer(shared, record);
        ReadPixels::TearDown();
    }
    PageBuffer memory{4096};
    GLDBufferDataRec data = {};
    uint32_t flags = kGLDBufferRemake;
    GLDBufferRec* record = nullptr;
};

TEST_F(PackBufferRead, Refusals)
{
    const struct
    {
        const char* name;
        uint32_t format, type;
        uint32_t offset;
        uint32_t mode;
        uint32_t transferField; // set to 1 when non-zero
        int answer;
    } cases[] = {
        {"RGBA", 0x1908, kReversed, 4096, 0, 0, 0},
        {"BGRA bytes", kBGRA, 0x1401, 4096, 0, 0, 0},
        {"not page aligned", kBGRA, kReversed, 4100, 0, 0, 0},
        {"not aligned, internal with transfer words", kBGRA, kReversed, 4100, 2, kGLDStatePixelTransferWord,
         0},
        {"not aligned, client read with the word at 0x4248", kBGRA, kReversed, 4100, 0,
         kGLDStatePixelTransferWord, 1},
        {"not aligned, packed read with the word at 0x4240", kBGRA, kReversed, 4100, 1,
         kGLDStatePixelTransferOps, 1},
        {"page aligned", kBGRA, kReversed, 4096, 2, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.transferField)
            Put<uint32_t>(c.transferField, 1);
        EXPECT_EQ(Read(0, 0, 4, 2, memory.data + c.offset, c.format, c.type, c.mode, record), c.answer);
        if (c.transferField)
            Put<uint32_t>(c.transferField, 0);
    }
}

TEST_F(PackBufferRead, OneReadTokenNamingTheBuffer)
{
    ksim::ClearSubmittedBuffers();
    ASSERT_EQ(Read(2, 3, 4, 5, memory.data + 4096, kBGRA, kReversed, kGLRReadInternal, record), 1);
    sIOClientShared* header = record->plugin ? record->plugin->header : nullptr;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->useWord >> 16, 2) << "the buffer's own user and the token's";
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u) << "the read is submitted at once";
    std::vector<Entry> reads;
    for (const Entry& e : DecodeEntries(buffers[0].patchList))
        if (e.Opcode() == kGLRTokenReadPixels)
            reads.push_back(e);
    ASSERT_EQ(reads.size(), 1u);
    const std::vector<uint32_t> expected = {
        0x29000000, 14, reads[0].words[2], header->identifier, 2, 3, 4, 5, kGLRBufferBackLeft, 16, 4096, 0,
        64,         32};
    EXPECT_EQ(reads[0].words, expected);
    std::vector<ChainToken> chain;
    ASSERT_TRUE(DecodeChain(buffers[0], &chain));
    size_t tokens = 0;
    for (const ChainToken& t : chain)
        tokens += t.opcode == kGLRTokenReadPixels;
    EXPECT_EQ(tokens, 1u);
}

} // namespace
} // namespace gen6test

namespace gen6test
{
namespace
{

// An accumulation load reads the colour buffer through the read path's kernel copy: each channel
// of the placed back-buffer pixels lands in the 16-bit buffer as (c << 7) | (c >> 1).
TEST_F(ReadPixels, AccumulationLoadReadsTheDrawableThroughTheKernel)
{
    BindDrawable(kBack | 4, 0x405, 0x405);
    PlaceDrawable(kGLRBufferBackLeft, 4);
    for (uint32_t k = 0; k < 4; ++k)
        Put<uint8_t>(kGLDStateColorMasks + k, 0xFF);
    const uint32_t bytes = 8 * 64 * 32;
    gfxFreeMem(context->accumBuffer, __FILE__, __LINE__);
    context->accumKind = 2;
    context->accumBytes = bytes;
    context->accumBuffer = gfxAllocMem(bytes, __FILE__, __LINE__);
    std::memset(context->accumBuffer, 0, bytes);
    ksim::ClearCalls();
    glrAccum(context, kGLRAccumLoad, 1.0f);
    ASSERT_EQ(DrawableReads().size(), 1u);
    const auto* acc = static_cast<const int16_t*>(context->accumBuffer);
    const auto expand = [](uint8_t c) { return int16_t((c << 7) | (c >> 1)); };
    for (uint32_t y : {0u, 5u, 31u})
        for (uint32_t x : {0u, 9u, 63u})
        {
            // Bytes 0..3 of a pixel are blue, green, red, alpha; the buffer holds red, green, blue, alpha.
            const uint8_t rgba[4] = {Byte(x, y, 2), Byte(x, y, 1), Byte(x, y, 0), Byte(x, y, 3)};
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(acc[(y * 64 + x) * 4 + k], expand(rgba[k])) << x << "," << y << "," << k;
        }
}

} // namespace
} // namespace gen6test
