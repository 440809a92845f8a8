// Multisample surfaces and resolves: the padded shape and the kernel descriptor of a multisample
// allocation, the single-sample depth buffer, the colour and depth resolves of drawable buffers and
// of a multisampled texture, the hierarchical-depth resolve types, and the coverage mask.
#include <gtest/gtest.h>

#include <cstring>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_texstate/Clear.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/submission/KernelObject.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

using namespace GHAL3D;
using ksim::CallKind;

// Fixture with a 100 x 60 drawable and a four-sample renderer. It owns the hierarchical-depth
// records that tests hang on resources but not the resources themselves, so a record must come off
// while its resource still lives.
class Multisample : public FramebufferTest
{
public:
    void SetUp() override
    {
        // The base set-up runs first because the lines after it write through the context it
        // provides.
        FramebufferTest::SetUp();
        // Word 0 is the drawable's width: a later test sets it to 50 and then finds a buffer 50
        // wide.
        context->drawableWords[0] = 100;
        context->drawableWords[1] = 60;
        Put<uint8_t>(kGLDStateRendererSamples, 4);
    }
    void TearDown() override
    {
        // This runs before the base TearDown because it writes through the stored resource
        // pointers, which must still be alive. Detaching before freeing leaves no resource
        // pointing at freed memory.
        for (auto& [resource, records] : hiz)
        {
            resource->m_pDepthStencilData = nullptr;
            CAllocator::Free(records);
        }
        hiz.clear();
        FramebufferTest::TearDown();
    }
    // A multisampled drawable with depth code depthCode drawing into its back buffer.
    void BindDrawable(uint32_t depthCode)
    {
        // The depth code is or-ed into the mode word and picks the depth buffer's format at the
        // bind, for example 0x2000000 gives format 27 and 0x7000000 gives format 35.
        context->drawableModeWord = kGLRAttrBackBuffer | 4 | kGLRAttrMultisampled | depthCode;
        // 0x405 is GL_BACK. Both this and the mode word must be in place before the bind below
        // reads them.
        Put<uint16_t>(kGLDStateDrawBuffers, 0x405);
        g575BindLogicalFramebuffer(context);
    }
    CSurface2DResource* ResourceOf(uint32_t buffer) const
    {
        // A slot without a view gives null, so callers that expect a buffer check the result or
        // bind it beforehand.
        CSurface2DState* view = context->hw.renderSurfaces[buffer].view;
        return view ? static_cast<CSurface2DResource*>(view->m_pResource) : nullptr;
    }
    // Hangs a HiZ record on the resource.
    SDepthStencilResourceData* GiveHiZ(CResource* resource, bool valid = true)
    {
        // The record comes from CAllocator and must go back through CAllocator::Free, which
        // TakeHiZ and TearDown do.
        auto* records =
            static_cast<SDepthStencilResourceData*>(CAllocator::Allocate(sizeof(SDepthStencilResourceData)));
        // With the whole record zeroed, a fresh one has no separate stencil buffer and
        // StencilNewer at 0, so HiZValid alone decides the outcome until a test changes more.
        std::memset(static_cast<void*>(records), 0, sizeof *records);
        records->HiZValid = valid ? 1 : 0;
        resource->m_pDepthStencilData = records;
        // Remembered so that a test which stops early on a failed ASSERT still has its record
        // detached and freed by TearDown.
        hiz.push_back({resource, records});
        return records;
    }
    // Takes the record off again (before the resource goes).
    void TakeHiZ(CResource* resource)
    {
        for (auto it = hiz.begin(); it != hiz.end(); ++it)
            if (it->first == resource)
            {
                resource->m_pDepthStencilData = nullptr;
                CAllocator::Free(it->second);
                hiz.erase(it);
                // Returning at once matters, since erase has invalidated the iterator. A resource
                // with no remembered record falls through the loop unchanged.
                return;
            }
    }
    // Uses the recorder's own naming, so expected strings built here match the names inside
    // recorded calls.
    std::string Name(const void* p) const { return CRecordingClearProcessor::Name(p); }
    std::vector<std::pair<CResource*, SDepthStencilResourceData*>> hiz;
};

// With no texture passed, the bytes per pixel have to come from the format: 88 gives 4, 64 gives
// 2, and 35 and 5 give 8.
TEST(MultisampleShape, PaddedSizesWithoutATexture)
{
    const struct
    {
        const char* name;
        uint32_t width, height, faces, levels, format, samples;
        bool yTiled, accepted;
        // The expected numbers build on one another: padded width times bytes per pixel, rounded
        // up to whole tiles, gives the pitch, and tiles per row times tile rows times 4096 gives
        // the size. For "1 sample, odd width", 104 x 2 = 208 bytes need 2 Y tiles, so the pitch is
        // 256, and 62 rows need 2 tile rows of 32. For "6 faces", 6 x 46 = 276 rows need 9 tile
        // rows.
        uint32_t paddedWidth, paddedHeight, bytesPerPixel, tilesPerRow, pitch, dataSize;
    } cases[] = {
        // 200 x 4 bytes = 800: 7 Y tiles of 128 bytes a row, 120 rows in 4 tile rows.
        {"4 samples, Y", 100, 60, 1, 1, 88, 4, true, true, 200, 120, 4, 7, 896, 7 * 4 * 4096},
        // 2 X tiles of 512 bytes, 120 rows in 15 tile rows of 8.
        {"4 samples, X", 100, 60, 1, 1, 88, 4, false, true, 200, 120, 4, 2, 1024, 2 * 15 * 4096},
        {"1 sample", 100, 60, 1, 1, 88, 1, true, true, 100, 60, 4, 4, 512, 4 * 2 * 4096},
        {"1 sample, odd width", 101, 61, 1, 1, 64, 1, true, true, 104, 62, 2, 2, 256, 2 * 2 * 4096},
        // 8 + max(4, 2) rows.
        {"3 levels", 8, 8, 1, 3, 88, 1, true, true, 8, 12, 4, 1, 128, 4096},
        // 4 samples of 1 x 1: at least 4 x 4.
        {"1 x 1, 4 samples", 1, 1, 1, 1, 35, 4, true, true, 4, 4, 8, 1, 128, 4096},
        // 6 faces of 16 + 8 + 22 rows.
        {"6 faces", 16, 16, 6, 2, 5, 1, true, true, 16, 6 * 46, 8, 1, 128, 9 * 4096},
        {"8192 square", 8192, 8192, 1, 1, 88, 1, true, true, 8192, 8192, 4, 256, 32768, 256 * 256 * 4096u},
        {"8193 wide", 8193, 8, 1, 1, 88, 1, true, false, 0, 0, 0, 0, 0, 0},
        {"8193 high", 8, 8193, 1, 1, 88, 1, true, false, 0, 0, 0, 0, 0, 0},
        {"0 wide", 0, 8, 1, 1, 88, 1, true, false, 0, 0, 0, 0, 0, 0},
        {"0 high", 8, 0, 1, 1, 88, 1, true, false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLRMultisampleShape s = {};
        // The limits are inclusive: 8192 is accepted in both directions, while 8193 or 0 in either
        // one is refused.
        ASSERT_EQ(glrMultisampleShape(nullptr, c.width, c.height, c.faces, c.levels, c.format, c.samples,
                                      c.yTiled, &s),
                  c.accepted);
        // A refused row has zeros as placeholders in its expected columns; the shape's contents
        // after a refusal are not compared.
        if (!c.accepted)
            continue;
        EXPECT_EQ(s.width, c.paddedWidth);
        EXPECT_EQ(s.height, c.paddedHeight);
        EXPECT_EQ(s.bytesPerPixel, c.bytesPerPixel);
        // Tiling code 3 stands for Y tiles and 2 for X tiles, the same codes the texture
        // descriptor and the layout record use.
        EXPECT_EQ(s.tiling, c.yTiled ? 3u : 2u);
        EXPECT_EQ(s.tilesPerRow, c.tilesPerRow);
        EXPECT_EQ(s.pitch, c.pitch);
        EXPECT_EQ(s.dataSize, c.dataSize);
    }
}

// A texture's shape takes its descriptor's bytes per pixel (not pitch / width) and X tiles for a
// linear texture.
TEST(MultisampleShape, TextureBytesPerPixelAndLinearTiling)
{
    GLDTextureRec texture = {};
    texture.descriptor.bytesPerPixel = 4;
    texture.descriptor.width = 100;
    texture.descriptor.rowPitch = 512; // tile-padded: 512 / 100 would give 5
    texture.descriptor.tiling = 0;
    GLRMultisampleShape s = {};
    // The tiling argument is false in both calls of this test, so the change from 2 to 3 can come
    // from the texture's descriptor alone.
    ASSERT_TRUE(glrMultisampleShape(&texture, 100, 60, 1, 1, 88, 1, false, &s));
    EXPECT_EQ(s.bytesPerPixel, 4u);
    EXPECT_EQ(s.tiling, 2u);
    texture.descriptor.tiling = 3;
    ASSERT_TRUE(glrMultisampleShape(&texture, 100, 60, 1, 1, 88, 1, false, &s));
    EXPECT_EQ(s.tiling, 3u);
}

// The descriptor of shared selector 5, the user added and the layout block filled.
TEST_F(Multisample, AllocationDescriptorAndLayoutBlock)
{
    // Dropping earlier calls lets the test insist on exactly one selector 5 call and read its
    // input as calls[0].
    ksim::ClearCalls();
    sIOClientShared* header = nullptr;
    void* block = nullptr;
    ASSERT_EQ(allocateMSAAVideoMemory(context, nullptr, 100, 60, 1, 1, 1, 27, 4, true, &header, &block), 1u);
    ASSERT_NE(header, nullptr);
    const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5);
    ASSERT_EQ(calls.size(), 1u);
    // A reference into calls, which therefore has to stay alive and unchanged while the two
    // readers below use it.
    const std::vector<uint8_t>& d = calls[0].structIn;
    ASSERT_EQ(d.size(), 108u);
    // Copies the bytes out instead of casting the pointer, so reading a field by byte offset needs
    // no alignment and breaks no aliasing rule.
    auto u32 = [&](size_t o)
    {
        uint32_t v;
        std::memcpy(&v, d.data() + o, 4);
        return v;
    };
    auto u16 = [&](size_t o)
    {
        uint16_t v;
        std::memcpy(&v, d.data() + o, 2);
        return v;
    };
    // Four samples double both sides to 200 x 120. 200 x 4 = 800 bytes need 7 Y tiles, and 120
    // rows need 4 tile rows, which makes 114688 bytes.
    const uint32_t data = 7 * 4 * 4096;
    EXPECT_EQ(u32(0x00), 8u);
    EXPECT_EQ(d[0x04], 1);
    EXPECT_EQ(d[0x05], 1);
    EXPECT_EQ(d[0x06], 0);
    EXPECT_EQ(d[0x07], 4);
    // The descriptor keeps the requested 100 x 60, while the pitch and size fields below follow
    // from the padded 200 x 120. The two must not be mixed up.
    EXPECT_EQ(u32(0x08), 100u);
    EXPECT_EQ(u16(0x0C), 60u);
    EXPECT_EQ(u16(0x0E), 1u);
    // 7 tiles of 128 bytes; the same pitch is expected in two neighbouring fields.
    EXPECT_EQ(u32(0x10), 896u);
    EXPECT_EQ(u32(0x14), 896u);
    // 114688 + 72 = 114760, so this total is larger than the plain data size in the next field.
    EXPECT_EQ(u32(0x28), data + 64 + 8); // one transfer
    EXPECT_EQ(u32(0x2C), data);
    EXPECT_EQ(u32(0x40), 7u);
    EXPECT_EQ(u32(0x44), 3u);
    EXPECT_EQ(u32(0x48), 0xD8u); // format 27
    EXPECT_EQ(u32(0x4C), 4u);
    for (size_t o : {0x18u, 0x30u, 0x50u})
        EXPECT_EQ(u32(o), 0u) << o;
    // The upper half of the use word counts users. The new object starts with one, which the
    // release at the end of the test gives back.
    EXPECT_EQ(static_cast<uint32_t>(header->useWord) >> 16, 1u);

    uint32_t offset;
    std::memcpy(&offset, static_cast<uint8_t*>(block) + kGLRLayoutDataOffset, 4);
    // The data begins at 0xD2C or less than 64 bytes after it, moved up as far as alignment needs.
    // The exact offset depends on where the block lies, hence a range and not one value.
    EXPECT_GE(offset, 0xD2Cu);
    EXPECT_LT(offset, 0xD2Cu + 64);
    // The absolute address is aligned, not the offset. If the block's address is 16 past a
    // multiple of 64, the offset is 0xD30: 3376 + 16 = 3392 = 53 x 64.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + offset) % 64, 0u);
    const GLRLevelRecord* record = glrLayoutLevelRecord(block, 0, 0);
    EXPECT_EQ(record->address, reinterpret_cast<uintptr_t>(block) + offset);
    // As in the descriptor, the row pitch covers the padded width while the record's width and
    // height stay as requested.
    EXPECT_EQ(record->rowPitch, 896u);
    EXPECT_EQ(record->width, 100u);
    EXPECT_EQ(record->height, 60u);
    EXPECT_EQ(record->bytesPerPixel, 4u);
    EXPECT_EQ(record->hardwareFormat, 0xD8u);
    EXPECT_EQ(record->tiling, 3u);
    glrReleaseKernelObject(shared, header);
}

TEST_F(Multisample, HardwareFormatCodes)
{
    // Pairs of surface format and the code expected at descriptor offset 0x48. Formats 37 and 38
    // share 0xD9, so the code cannot be turned back into a format.
    const uint32_t formats[][2] = {{5, 0x00},  {27, 0xD8},  {35, 0x88},   {37, 0xD9},   {38, 0xD9},
                                   {40, 0x84}, {64, 0x10A}, {108, 0x100}, {110, 0x102}, {88, 0xC0}};
    for (const auto& f : formats)
    {
        // Cleared for each format, otherwise calls[0] would still be the first format's
        // allocation.
        ksim::ClearCalls();
        sIOClientShared* header = nullptr;
        void* block = nullptr;
        ASSERT_EQ(allocateMSAAVideoMemory(context, nullptr, 8, 8, 1, 1, 1, f[0], 1, true, &header, &block),
                  1u);
        const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5);
        ASSERT_EQ(calls.size(), 1u);
        uint32_t code;
        // Read as 32 bits because some codes, such as 0x10A, do not fit in a byte.
        std::memcpy(&code, calls[0].structIn.data() + 0x48, 4);
        EXPECT_EQ(code, f[1]) << f[0];
        glrReleaseKernelObject(shared, header);
    }
}

TEST_F(Multisample, RefusedAllocation)
{
    sIOClientShared* header = nullptr;
    void* block = nullptr;
    // First way to fail: the size is fine but the kernel call reports no memory, and the function
    // passes that on as 0.
    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
    EXPECT_EQ(allocateMSAAVideoMemory(context, nullptr, 8, 8, 1, 1, 1, 88, 1, true, &header, &block), 0u);
    // The injected failure is lifted before the second case, so that its 0 is due to the width of
    // 8193 alone.
    ksim::ClearFailures();
    EXPECT_EQ(allocateMSAAVideoMemory(context, nullptr, 8193, 8, 1, 1, 1, 88, 1, true, &header, &block), 0u);
}

// Format 35 is never resolved; 37 and 38 resolve as 88; the single-sample depth buffer is made
// once per size and format.
TEST_F(Multisample, DepthResolveFormats)
{
    // Columns are the mode word's depth code, the format it binds, whether a resolve is expected
    // and the format handed to it. Format 27 has to stay last, because the reuse check after the
    // loop relies on its buffer.
    const struct
    {
        uint32_t code, format;
        bool resolved;
        uint32_t as;
    } cases[] = {{0x7000000, 35, false, 0},
                 {0x10000000, 37, true, 88},
                 {0x3000000, 38, true, 88},
                 {0x2000000, 27, true, 27}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        BindDrawable(c.code);
        ASSERT_EQ(context->hw.renderSurfaces[kGLRBufferDrawableDepth].format, c.format);
        // The recorders are emptied after the bind, so what they hold afterwards was caused by the
        // resolve.
        Clear()->ClearCalls();
        State()->ClearCalls();
        resolveMSAADepthBuffer(context, false, nullptr, kGLRBufferDrawableDepth);
        const auto calls = Clear()->CallsOf("MultisampleDepthResolve");
        if (!c.resolved)
        {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        // The single-sample buffer is the destination and comes first, followed by the four-sample
        // source and the format used for the resolve.
        EXPECT_EQ(calls[0], "MultisampleDepthResolve(" + Name(ResourceOf(kGLRBufferSingleSampleDepth)) + "," +
                                Name(ResourceOf(kGLRBufferDrawableDepth)) + "," + std::to_string(c.as) + ")");
        EXPECT_EQ(StateCalls("SetReadAfterWriteHazard").size(), 1u);
        const GLRRenderSurface& single = context->hw.renderSurfaces[kGLRBufferSingleSampleDepth];
        // The destination keeps the source's own format: for 37 and 38 it is the resolve call that
        // uses 88, not the surface.
        EXPECT_EQ(single.format, c.format);
        EXPECT_EQ(ResourceOf(kGLRBufferSingleSampleDepth)->m_SampleCount, 1u);
        auto* data = static_cast<const RenderTargetPatchHeaderData*>(single.relocation);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->depth, 1);
        EXPECT_EQ(data->ownObject, 1);
    }
    // The same size and format again: no new allocation.
    ksim::ClearCalls();
    // The drawable is still bound with format 27 at 100 wide, which matches the buffer left by the
    // last row.
    resolveMSAADepthBuffer(context, false, nullptr, kGLRBufferDrawableDepth);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5).empty());
    // A new size: a new buffer 18, the old object released.
    context->drawableWords[0] = 50;
    BindDrawable(0x2000000);
    resolveMSAADepthBuffer(context, false, nullptr, kGLRBufferDrawableDepth);
    // The calls were last cleared before the resize, so this count takes in the bind as well as
    // the resolve: one allocation and one release for both together.
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5).size(), 1u);
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6).size(), 1u);
    EXPECT_EQ(context->hw.renderSurfaces[kGLRBufferSingleSampleDepth].width, 50u);
}

// Buffer 17 writes the resolve token and nothing else; a drawable buffer resolves from buffer 16.
TEST_F(Multisample, ColourResolveOfDrawableBuffers)
{
    BindDrawable(0);
    Clear()->ClearCalls();
    // Entries are counted from here because the bind may already have written some.
    const size_t before = Entries().size();
    resolveMSAADrawBuffer(context, false, nullptr, kGLRBufferNone);
    EXPECT_TRUE(Clear()->Calls().empty());
    ASSERT_EQ(Entries().size(), before + 1);
    // The token entry is three words, the last being the index of the context's latest token. It
    // is read after the resolve, so it names the token the resolve left behind.
    EXPECT_EQ(Entries().back(),
              (std::vector<uint32_t>{0x39000000u, 3, glrTokenIndex(context, context->lastToken)}));

    GLRMultisampleResolve& ms = context->sync.resolve;
    // Marks the back-left buffer as drawn to, so that the check for 0 below shows the resolve
    // cleared the bit.
    ms.pendingMask = 1;
    resolveMSAADrawBuffer(context, false, nullptr, kGLRBufferBackLeft);
    // Destination and its two zeros come first, then the multisample buffer as source with its
    // zeros, then format 88.
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{"MultisampleResolve(" + Name(ResourceOf(0)) + ",0,0," +
                                        Name(ResourceOf(kGLRBufferMultisample)) + ",0,0,88)"}));
    EXPECT_EQ(ms.pendingMask, 0u) << "resolved: no longer drawn since";
    // A buffer without a surface: the token only.
    Clear()->ClearCalls();
    resolveMSAADrawBuffer(context, false, nullptr, 3);
    EXPECT_TRUE(Clear()->Calls().empty());
}

// A multisampled texture resolves into its single-sample companion, made once.
TEST_F(Multisample, TextureResolveMakesTheCompanionOnce)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    // The final true asks for a multisampled texture; the resolve further down needs a four-sample
    // source.
    AttachmentTexture& t = MakeTexture(4, 16, 16, 1, true);
    fb.Attach(0, t.record);
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    glrBindCurrentDrawFramebuffer(context);
    // Cleared after the bind, so the allocations counted below belong to the companion.
    ksim::ClearCalls();
    Clear()->ClearCalls();
    // With the flag true, the source is the texture record passed in and not a buffer of the
    // drawable.
    resolveMSAADrawBuffer(context, true, t.record, 0);
    CResource* resource = t.record->renderView->m_pResource;
    CSurface2DState* companion = resource->GetSingleSampleView();
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(static_cast<CSurface2DResource*>(companion->m_pResource)->m_SampleCount, 1u);
    EXPECT_EQ(static_cast<CSurface2DResource*>(companion->m_pResource)->m_Width, 16u);
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{"MultisampleResolve(" + Name(companion->m_pResource) + ",0,0," +
                                        Name(resource) + ",0,0,88)"}));
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5).size(), 1u);
    resolveMSAADrawBuffer(context, true, t.record, 0);
    // The call list was not cleared in between, so a count still at 1 means the second resolve
    // allocated nothing.
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5).size(), 1u);
    EXPECT_EQ(resource->GetSingleSampleView(), companion);
    // The companion is reused but its contents are not taken as current: the resolve itself runs
    // both times.
    EXPECT_EQ(Clear()->CallsOf("MultisampleResolve").size(), 2u);
}

// HiZ resolve of the bound drawable depth buffer: type 2 for a HiZ resolve, 3 for formats 35 and 38,
// else 1; the mark only with markFirst; nothing without HiZ.
TEST_F(Multisample, HiZResolveTypes)
{
    // Format 27 appears twice to show that the HiZ flag alone moves the type from 1 to 2. Format
    // 37 gets type 1 although 38 gets 3, even though both are resolved as 88 elsewhere.
    const struct
    {
        uint32_t code;
        bool hiz, mark;
        int type;
    } cases[] = {{0x2000000, true, true, 2},
                 {0x2000000, false, false, 1},
                 {0x7000000, false, true, 3},
                 {0x3000000, false, false, 3},
                 {0x10000000, false, false, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.hiz << c.mark);
        context->drawableModeWord = kGLRAttrBackBuffer | 4 | c.code;
        Put<uint16_t>(kGLDStateDrawBuffers, 0x405);
        g575BindLogicalFramebuffer(context);
        CSurface2DResource* depth = ResourceOf(kGLRBufferDrawableDepth);
        ASSERT_NE(depth, nullptr);
        Clear()->ClearCalls();
        // The same call is made before and after the record is attached, so the record is the one
        // difference between silence and a resolve.
        resolveCurrentDepthBuffer(context, c.hiz, c.mark);
        EXPECT_TRUE(Clear()->Calls().empty()) << "no HiZ record";
        GiveHiZ(depth);
        resolveCurrentDepthBuffer(context, c.hiz, c.mark);
        // These calls name the registered surface state, unlike the multisample resolves, which
        // name resources.
        const std::string view = Name(context->hw.renderSurfaces[kGLRBufferDrawableDepth].surfaceState);
        std::vector<std::string> expected;
        // The mark has to come ahead of the resolve and carry the same type; the vector comparison
        // checks the order too.
        if (c.mark)
            expected.push_back("DepthBufferResolveRequired(" + view + "," + std::to_string(c.type) + ")");
        expected.push_back("DepthBufferResolve(" + view + "," + std::to_string(c.type) + ")");
        EXPECT_EQ(Clear()->Calls(), expected);
        // Taken off before the next row binds another depth format, since that bind may release
        // this resource and leave a dangling pointer in the list.
        TakeHiZ(depth);
    }
}

// A separate stencil buffer needs its newer byte for HiZ to count; only the first record counts.
TEST_F(Multisample, HiZTestWithSeparateStencil)
{
    context->drawableModeWord = kGLRAttrBackBuffer | 4 | 0x3000000;
    Put<uint16_t>(kGLDStateDrawBuffers, 0x405);
    g575BindLogicalFramebuffer(context);
    SDepthStencilResourceData* record = GiveHiZ(ResourceOf(kGLRBufferDrawableDepth));
    // The record's own address serves as the marker, so it must never be followed as a resource.
    record->SeparateStencilBuffer = reinterpret_cast<CPrivate2DResource*>(record); // a non-null marker only
    // Valid HiZ is not enough here: a separate stencil buffer is present and StencilNewer is still
    // 0.
    EXPECT_FALSE(glrSurfaceHasHiZ(context->hw.renderSurfaces[kGLRBufferDrawableDepth].view));
    record->StencilNewer = 1;
    EXPECT_TRUE(glrSurfaceHasHiZ(context->hw.renderSurfaces[kGLRBufferDrawableDepth].view));
    // HiZValid is required as well, since StencilNewer stays at 1 and the answer still becomes
    // false.
    record->HiZValid = 0;
    EXPECT_FALSE(glrSurfaceHasHiZ(context->hw.renderSurfaces[kGLRBufferDrawableDepth].view));
    // The marker goes before teardown, so that nothing later can mistake it for a real stencil
    // resource.
    record->SeparateStencilBuffer = nullptr;
}

// resolveDepthBuffer of a named buffer resolves and writes the resolve token.
TEST_F(Multisample, NamedDepthResolveWritesTheToken)
{
    context->drawableModeWord = kGLRAttrBackBuffer | 4 | 0x2000000;
    Put<uint16_t>(kGLDStateDrawBuffers, 0x405);
    g575BindLogicalFramebuffer(context);
    GiveHiZ(ResourceOf(kGLRBufferDrawableDepth));
    const size_t before = Entries().size();
    resolveDepthBuffer(context, false, nullptr, kGLRBufferDrawableDepth, false, false);
    EXPECT_EQ(Clear()->CallsOf("DepthBufferResolve").size(), 1u);
    // One entry beyond the earlier count: the hierarchical-depth resolve goes to the clear
    // processor, and the token is the single thing added to the stream.
    ASSERT_EQ(Entries().size(), before + 1);
    EXPECT_EQ(Entries().back()[0], 0x39000000u);
}

// While multisampling is off (as after a bind whose multisampled attachment could not be given its
// view), the contents of a four-sample depth attachment are in its single-sample companion: the HiZ
// resolve of the bound depth buffer and a depth clear both go to the companion, not to the four-sample
// surface.
TEST_F(Multisample, MultisampledDepthAttachmentUsesItsCompanionWhileMultisamplingIsOff)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.Attach(0, MakeTexture(4, 16, 16, 1, true).record);
    AttachmentTexture& depth = MakeTexture(22, 16, 16, 1, true);
    fb.Attach(kGLDAttachmentDepth, depth.record);
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    glrBindCurrentDrawFramebuffer(context);
    ASSERT_NE(context->hw.boundDepthState, nullptr);
    CResource* resource = depth.record->renderView->m_pResource;
    ASSERT_EQ(static_cast<CSurface2DResource*>(resource)->m_SampleCount, 4u);
    // Obtains the single-sample view up front, so that its name can be compared in both passes
    // below.
    CSurface2DState* companion = Get1XDrawFramebuffer(
        context, depth.record, 16, 16, static_cast<uint32_t>(depth.record->renderView->m_Format), true);
    ASSERT_NE(companion, nullptr);
    ASSERT_NE(static_cast<const void*>(companion), static_cast<const void*>(context->hw.boundDepthState));
    // The record hangs on the four-sample resource. The companion is given none, yet it is
    // expected as the target when multisampling is off.
    GiveHiZ(resource);

    for (const uint8_t pending : {1, 0})
    {
        SCOPED_TRACE(testing::Message() << "multisample on " << int(pending));
        // Set by hand to reach the off state without a failing bind. Everything else stays bound,
        // so the choice of target depends on this switch alone.
        context->sync.resolve.pending = pending;
        const std::string target = Name(pending ? context->hw.boundDepthState : companion);
        Clear()->ClearCalls();
        // HiZ resolve without the mark, hence type 2 and a single recorded call.
        resolveCurrentDepthBuffer(context, true, false);
        EXPECT_EQ(Clear()->Calls(), (std::vector<std::string>{"DepthBufferResolve(" + target + ",2)"}));
        Clear()->ClearCalls();
        // 0x100 is GL_DEPTH_BUFFER_BIT, so exactly one clear is expected and no colour clear
        // beside it.
        glrClear(context, 0x100);
        ASSERT_EQ(Clear()->Calls().size(), 1u);
        // rfind with position 0 tests for a prefix: the target has to match while the remaining
        // arguments may be anything.
        EXPECT_EQ(Clear()->Calls()[0].rfind("ClearDepthBuffer(" + target + ",", 0), 0u) << Clear()->Calls()[0];
    }
    TakeHiZ(resource);
}

// A depth attachment that leaves the depth slot unbound (its placement names no level) takes the
// hierarchical-depth switch off with it: smoothed lines drawn then owe no depth resolve, though the
// attachment keeps a four-sample view with HiZ and a single-sample companion a resolve would find.
TEST_F(Multisample, UnboundDepthSlotLeavesSmoothedLinesNoDepthResolve)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.Attach(0, MakeTexture(4, 16, 16).record);
    AttachmentTexture& depth = MakeTexture(22, 16, 16, 1, true);
    fb.Attach(kGLDAttachmentDepth, depth.record);
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    glrBindCurrentDrawFramebuffer(context);
    ASSERT_NE(depth.record->renderView, nullptr);
    CResource* resource = depth.record->renderView->m_pResource;
    ASSERT_EQ(static_cast<CSurface2DResource*>(resource)->m_SampleCount, 4u);
    // Makes sure the companion exists. Without it, the missing resolve at the end could simply
    // mean that there was nothing to resolve.
    ASSERT_NE(Get1XDrawFramebuffer(context, depth.record, 16, 16,
                                   static_cast<uint32_t>(depth.record->renderView->m_Format), true),
              nullptr);
    GiveHiZ(resource);
    // This and the line state below stay the same for both halves of the test, so the depth
    // placement is what separates them.
    context->hw.waTable[20] = 0x20;
    Put<uint8_t>(kGLDStateLineStipple + 1, 1);
    uint32_t lines[4] = {1u << 14, 0, 0, 0};

    // Bound with HiZ: smoothed lines owe the resolve.
    glrBindCurrentDrawFramebuffer(context);
    ASSERT_NE(context->hw.boundDepthState, nullptr);
    glrUpdateHardwareState(context, lines, 0);
    // The control case: if no resolve were owed even with depth bound, the expected 0 further down
    // would prove nothing.
    ASSERT_EQ(context->hw.depthResolvePending, 1);

    // The level count is one past the last valid level index, so the placement names no level and
    // the next bind leaves the depth slot empty.
    fb.state.placements[kGLDAttachmentDepth].level = kGLDTextureLevels;
    glrBindCurrentDrawFramebuffer(context);
    ASSERT_EQ(context->hw.boundDepthState, nullptr);
    ASSERT_EQ(context->sync.resolve.pending, 0);
    // The flag was 1 before this update, so the 0 below shows that it is actively taken back and
    // not merely left unset.
    glrUpdateHardwareState(context, lines, 0);
    EXPECT_EQ(context->hw.depthResolvePending, 0);
    Clear()->ClearCalls();
    // Resolves only when the flag asks for it. A stale 1 would lead to a recorded call, because
    // the attachment still has its HiZ record.
    if (context->hw.depthResolvePending)
        resolveCurrentDepthBuffer(context, false, false);
    // The streamed text is evaluated only when the check fails, so Calls()[0] is not read from an
    // empty list.
    EXPECT_TRUE(Clear()->Calls().empty()) << Clear()->Calls()[0];
    // Puts back a valid level before the framebuffer is torn down.
    fb.state.placements[kGLDAttachmentDepth].level = 0;
}

// Zero or less covers no sample. Above that, the expected masks have floor(4 x value) + 1 low bits
// set, up to four: 0.3 gives 1 + 1 = 2 bits, which is 3, and 0.75 gives 4 bits, which is 15.
// Values past 1 stay at 15.
TEST(CoverageMask, Conversion)
{
    const struct
    {
        float value;
        uint32_t mask;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.1f, 1},   {0.25f, 3}, {0.3f, 3},
                 {0.5f, 7},  {0.7f, 7}, {0.75f, 15}, {1.0f, 15}, {1.5f, 15}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CoverageMaskConvert(c.value, false), c.mask) << c.value;
        // Inverting flips all 32 bits and not just the four sample bits, so full coverage becomes
        // 0xFFFFFFF0 and not 0.
        EXPECT_EQ(CoverageMaskConvert(c.value, true), ~c.mask) << c.value;
    }
    EXPECT_EQ(CoverageMaskConvert(0.3f, true), 0xFFFFFFFCu);
    EXPECT_EQ(CoverageMaskConvert(-1.0f, true), 0xFFFFFFFFu);
}

} // namespace
} // namespace gen6test
