// Texture loading over the simulated driver: load outcomes, the standard object's tiled layout with
// its level records and slice tables, uploads checked in the object's memory, the other kinds of
// kernel object, failures and framework change reports, the HAL surfaces and hierarchical-depth
// users, zero textures and the antialiased-point texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/ResourceBufferManager.h"
#include "Gen6/records/BufferRec.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/g575_texstate/ZeroTexture.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/LinkedList.h"
#include "platform/IOSurface.h"
#include "tests/gen6/support/GLContext.h"

namespace
{

using ksim::CallKind;
using namespace GHAL3D;

// A framework texture state, its level-data record and the plug-in's record over them.
struct Texture
{
    std::unique_ptr<uint8_t[]> stateBytes{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    GLDTextureRec* record = nullptr;
    std::vector<std::vector<uint8_t>> images;

    GLDTextureStateRec& T() { return *reinterpret_cast<GLDTextureStateRec*>(stateBytes.get()); }
};

constexpr uint8_t kHeight2 = 0x04, kDepth2 = 0x10;

class TextureLoad : public gen6test::GLContextTest
{
public:
    void TearDown() override
    {
        for (auto& t : textures)
            Free(t->record);
        textures.clear();
        GLContextTest::TearDown();
    }

    // The record's HAL states and kernel object go, then the record.
    void Free(GLDTextureRec*& record)
    {
        if (!record)
            return;
        glrReleaseTextureSurfaces(shared, record);
        if (record->header)
            glrReleaseKernelObject(shared, record->header);
        gfxFreeMem(record, __FILE__, __LINE__);
        record = nullptr;
    }

    // A fixed-format texture of one face: target, dimension bits, format index, levels of
    // width x height x depth halving from level 0, each filled with a byte pattern of its level.
    Texture& Make(uint32_t formatIndex, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                  uint8_t dims = kHeight2, uint32_t faces = 1)
    {
        textures.push_back(std::make_unique<Texture>());
        Texture& t = *textures.back();
        GLDTextureStateRec& T = t.T();
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(formatIndex);
        T.flags = kGLDTextureFixedFormat | kGLDTarget2D;
        T.baseFormat = static_cast<uint16_t>(row->base);
        T.dimensions = dims;
        T.faceCount = static_cast<uint8_t>(faces);
        T.firstLevel = 0;
        T.lastLevel = static_cast<uint8_t>(levels - 1);
        T.levelCount = static_cast<uint8_t>(levels);
        T.depthMode = 0x1909;
        for (uint32_t f = 0; f < faces; ++f)
        {
            T.levelsPresent[f] = static_cast<uint16_t>((1u << levels) - 1);
            T.levelsNew[f] = T.levelsPresent[f];
            for (uint32_t l = 0; l < levels; ++l)
            {
                GLDTextureLevelRec& level = T.levels[f][l];
                level.width = static_cast<uint16_t>(std::max(1u, width >> l));
                level.height = static_cast<uint16_t>(std::max(1u, height >> l));
                level.depth = static_cast<uint16_t>(std::max(1u, (dims & 0x18) ? depth >> l : depth));
                level.format = static_cast<uint16_t>(row->format);
                level.type = static_cast<uint16_t>(row->type);
                std::vector<uint8_t> image(size_t(level.width) * level.height * level.depth * row->bpp);
                for (size_t i = 0; i < image.size(); ++i)
                    image[i] = static_cast<uint8_t>(i * 7 + l * 31 + f * 57 + 1);
                t.images.push_back(std::move(image));
                level.data = reinterpret_cast<uintptr_t>(t.images.back().data());
            }
        }
        t.levelData.dirty = 0x03;
        EXPECT_EQ(gldCreateTexture(shared, &t.record, &T, &t.levelData), kGLDNoError);
        t.record->formatIndex = static_cast<uint8_t>(formatIndex);
        return t;
    }

    size_t Creates() const { return ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5).size(); }

    std::vector<std::unique_ptr<Texture>> textures;
};

const uint8_t* DataBase(const GLDTextureRec* texture)
{
    uint32_t offset;
    std::memcpy(&offset, static_cast<const uint8_t*>(texture->layoutBlock) + kGLRLayoutDataOffset, 4);
    return static_cast<const uint8_t*>(texture->layoutBlock) + offset;
}

// Load outcomes, one case each.
TEST_F(TextureLoad, LoadOutcomes)
{
    {
        SCOPED_TRACE("clean dirty byte");
        Texture& t = Make(4, 8, 8, 1, 1);
        t.levelData.dirty = 0;
        ksim::ClearCalls();
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(Creates(), 0u);
        EXPECT_EQ(t.record->samplingState, nullptr);
        EXPECT_EQ(t.record->header, nullptr);
    }
    {
        SCOPED_TRACE("only bit 7");
        Texture& t = Make(4, 8, 8, 1, 1);
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        CSurfaceState* before = t.record->samplingState;
        ASSERT_NE(before, nullptr);
        CResource* resource = before->m_pResource;
        const uint64_t record = resource->m_ClientData[0];
        ASSERT_NE(record, 0u);
        EXPECT_EQ(reinterpret_cast<GLRSurfacePatchRecord*>(static_cast<uintptr_t>(record))->header, t.record->header);
        t.levelData.dirty = 0x80;
        ksim::ClearCalls();
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(Creates(), 0u);
        ASSERT_NE(t.record->samplingState, nullptr);
        EXPECT_EQ(t.record->samplingState->m_pResource, resource);
        EXPECT_EQ(resource->m_ClientData[0], record);
        EXPECT_EQ(resource->GetRefCount(), 1u) << "the state alone holds it";
        EXPECT_EQ(t.levelData.dirty, 0);
    }
    for (int which = 0; which < 3; ++which)
    {
        SCOPED_TRACE("a zero size");
        Texture& t = Make(4, 8, 8, 1, 1, kHeight2 | kDepth2);
        GLDTextureLevelRec& level = t.T().levels[0][0];
        (which == 0 ? level.width : which == 1 ? level.height : level.depth) = 0;
        EXPECT_EQ(gldLoadTexture(shared, t.record), 0);
    }
    {
        SCOPED_TRACE("bordered 3 x 3");
        Texture& t = Make(4, 3, 3, 1, 1);
        t.T().levels[0][0].border = 1;
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(t.record->descriptor.width, 1u);
        EXPECT_EQ(t.record->descriptor.height, 1u);
    }
    {
        SCOPED_TRACE("rectangle of a compressed row");
        Texture& t = Make(33, 16, 16, 1, 3, kHeight2 | kGLDDimensionRectangle);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(t.record->descriptor.levelCount, 1u);
        EXPECT_EQ(t.record->descriptor.width, 16u) << "pixels, not blocks";
        EXPECT_EQ(t.record->rectangle, 1);
        EXPECT_FLOAT_EQ(t.record->reciprocalWidth, 1.0f / 16);
    }
    {
        SCOPED_TRACE("1D array of 4 layers");
        Texture& t = Make(4, 16, 4, 1, 1, kGLDDimensionArray);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        const GLRLevelRecord* level = glrLayoutLevelRecord(t.record->layoutBlock, 0, 0);
        EXPECT_EQ(level->height, 1u) << "four slices of height 1";
        EXPECT_EQ(level->depth, 4u);
        auto* state = dynamic_cast<CSurface1DState*>(t.record->samplingState);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->m_pResource->m_Type, RESOURCE_TYPE_SURFACE_1D);
        EXPECT_EQ(static_cast<CSurface1DResource*>(state->m_pResource)->m_ArraySize, 4u);
        EXPECT_EQ(state->m_Width, 16u);
        EXPECT_EQ(state->m_FirstSlice, 0u);
        EXPECT_EQ(state->m_LastSlice, 3u);
    }
    {
        SCOPED_TRACE("multisampled on a row without multisample loads");
        ASSERT_EQ(g575GetKorvaTextureInfoEntry(33)->mst, 0);
        Texture& t = Make(33, 16, 16, 1, 1);
        t.T().multisampled = 1;
        EXPECT_EQ(gldLoadTexture(shared, t.record), 0);
    }
}

// 64 x 64 RGBA8 of 7 levels: Y tiling, 2 tiles a row, the padded 64 x 96 extent, the object and data
// sizes, level records, slice tables, and every level's bytes in the object's memory.
TEST_F(TextureLoad, StandardObjectLayoutAndUploads)
{
    ASSERT_EQ(g575GetKorvaTextureInfoEntry(4)->hw, 0xC0u);
    Texture& t = Make(4, 64, 64, 1, 7);
    ksim::ClearCalls();
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    const GLRTextureDescriptor& d = t.record->descriptor;
    EXPECT_EQ(d.kind, 8u);
    EXPECT_EQ(d.tiling, 3u);
    EXPECT_EQ(d.tilesPerRow, 2u);
    EXPECT_EQ(d.rowPitch, 256u);
    EXPECT_EQ(d.pitch2, 256u);
    EXPECT_EQ(t.record->physicalWidth, 64u);
    EXPECT_EQ(t.record->physicalHeight, 96u);
    EXPECT_EQ(d.wordB, 24576u);
    EXPECT_EQ(d.wordA, 24576u + 64 + 8 * 7);
    ASSERT_EQ(Creates(), 1u);
    EXPECT_EQ(t.record->header->kind, 8);
    EXPECT_EQ(t.record->header->useWord, 0x10000);

    const uint8_t* block = static_cast<const uint8_t*>(t.record->layoutBlock);
    ASSERT_NE(block, nullptr);
    uint32_t dataOffset;
    std::memcpy(&dataOffset, block + 0xD20, 4);
    EXPECT_EQ(dataOffset, ((reinterpret_cast<uintptr_t>(block) + 0xD24 + 56 + 63) & ~uintptr_t(63)) -
                              reinterpret_cast<uintptr_t>(block));
    const uint8_t* base = DataBase(t.record);
    // Level 2 sits beside level 1, below level 0.
    EXPECT_EQ(glrLayoutLevelRecord(t.record->layoutBlock, 0, 2)->address,
              reinterpret_cast<uintptr_t>(base) + 32 * 4 + 64 * 256);
    for (uint32_t l = 0; l < 7; ++l)
    {
        SCOPED_TRACE(l);
        const GLRLevelRecord* r = glrLayoutLevelRecord(t.record->layoutBlock, 0, l);
        EXPECT_EQ(r->sliceOffset, 8 * l);
        EXPECT_EQ(r->width, 64u >> l);
        EXPECT_EQ(r->height, 64u >> l);
        EXPECT_EQ(r->depth, 1u);
        EXPECT_EQ(r->rowPitch, 256u);
        EXPECT_EQ(r->firstPitch, 256u);
        EXPECT_EQ(r->bytesPerPixel, 4u);
        EXPECT_EQ(r->hardwareFormat, 0xC0u);
        EXPECT_EQ(r->tiling, 3u);
        uint32_t slice[2];
        std::memcpy(slice, block + 0xD24 + r->sliceOffset, 8);
        EXPECT_EQ(r->address, reinterpret_cast<uintptr_t>(base) + slice[0] * 4 + uint64_t(slice[1]) * 256);
        const uint8_t* texels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r->address));
        const std::vector<uint8_t>& image = t.images[l];
        const uint32_t rowBytes = (64u >> l) * 4;
        for (uint32_t y = 0; y < (64u >> l); ++y)
            ASSERT_EQ(std::memcmp(texels + y * 256, image.data() + y * rowBytes, rowBytes), 0) << "row " << y;
    }
    EXPECT_EQ(t.record->header->currentFaces[0], 0x7F);
    EXPECT_EQ(t.record->header->gpuFaces[0], 0);
    EXPECT_EQ(t.levelData.dirty & 0x0F, 0);
}

// Row 77 (hardware code 0) is X tiled: 512-byte tiles of 8 rows.
TEST_F(TextureLoad, HardwareCodeZeroIsXTiled)
{
    ASSERT_EQ(g575GetKorvaTextureInfoEntry(77)->hw, 0u);
    Texture& t = Make(77, 64, 16, 1, 1);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(t.record->descriptor.tiling, 2u);
    EXPECT_EQ(t.record->descriptor.tilesPerRow, 2u); // 64 x 16 bytes
    EXPECT_EQ(t.record->descriptor.rowPitch, 1024u);
    EXPECT_EQ(t.record->descriptor.wordB, 2u * 2 * 4096);
}

// A second load of a standard object reuses it and copies only the levels the level mask names.
TEST_F(TextureLoad, ReloadCopiesTheMarkedLevels)
{
    Texture& t = Make(4, 16, 16, 1, 2);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    sIOClientShared* header = t.record->header;
    header->gpuFaces[0] = 0x3;
    t.images[1][0] ^= 0xFF;
    t.levelData.levelsToUpload[0] = 0x2;
    t.levelData.dirty = 0x04;
    header->stampKind29 = ksim::CompletedStamp() + 5; // the GPU still reads it
    ksim::ClearCalls();
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(Creates(), 0u);
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 4);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].scalarIn[0], header->stampKind29);
    EXPECT_EQ(header->held, 1);
    EXPECT_EQ(t.record->header, header);
    const auto* r = glrLayoutLevelRecord(t.record->layoutBlock, 0, 1);
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r->address)), t.images[1][0]);
    EXPECT_EQ(header->gpuFaces[0], 0x1) << "the copied level is no longer GPU-written";
    EXPECT_EQ(t.levelData.levelsToUpload[0], 0);
}

// Data of the row's format and type is copied row by row; other data and depth levels go through the
// image library with the row's codes and flags.
TEST_F(TextureLoad, ConversionsGoThroughTheImageLibrary)
{
    ksim::RecordImageCalls(true);
    Texture& same = Make(4, 8, 8, 1, 1);
    ASSERT_EQ(gldLoadTexture(shared, same.record), 1);
    EXPECT_TRUE(ksim::ImageCalls().empty());

    Texture& other = Make(4, 8, 8, 1, 1);
    other.T().levels[0][0].format = 0x1908; // RGBA bytes into a BGRA row
    other.T().levels[0][0].type = 0x1401;
    ASSERT_EQ(gldLoadTexture(shared, other.record), 1);
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(4);
    auto calls = ksim::ImageCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].processor, &shared->imageProcessor);
    EXPECT_EQ(calls[0].descriptor.destination.format, row->cf);
    EXPECT_EQ(calls[0].descriptor.destination.type, row->ct);
    EXPECT_EQ(calls[0].descriptor.destination.flags, row->flags);
    EXPECT_EQ(calls[0].descriptor.width, 8u);
    const uint8_t* texel = DataBase(other.record);
    // RGBA (1, 8, 15, 22) stored as BGRA.
    EXPECT_EQ(texel[0], other.images[0][2]);
    EXPECT_EQ(texel[2], other.images[0][0]);

    // A depth level converts even when it matches the row.
    Texture& depth = Make(22, 4, 4, 1, 1);
    ASSERT_EQ(depth.T().levels[0][0].format, 0x1902);
    ASSERT_EQ(gldLoadTexture(shared, depth.record), 1);
    calls = ksim::ImageCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].descriptor.destination.format, g575GetKorvaTextureInfoEntry(22)->cf);
    EXPECT_EQ(std::memcmp(DataBase(depth.record), depth.images[0].data(), 8), 0);
    EXPECT_EQ(depth.record->samplingState->m_Format, 0x86u) << "luminance mode of DEPTH16";
    ksim::RecordImageCalls(false);
}

TEST(TextureKinds, DrawableBufferCodes)
{
    const struct
    {
        uint32_t buffer;
        bool depth, auxiliary;
        uint32_t code;
    } cases[] = {
        {0x401, false, false, 3},  {0x402, false, false, 0}, {0x405, false, false, 0}, {0x403, false, false, 2},
        {0x409, false, false, 7},  {0x40A, false, false, 8}, {0x1100, false, false, 17}, {0x404, false, false, 1},
        {0x409, true, true, 10},   {0x409, true, false, 4},  {0x40A, true, true, 11},  {0x40A, true, false, 4},
        {0x401, true, true, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glrDrawableBufferCode(c.buffer, c.depth, c.auxiliary), c.code)
            << std::hex << c.buffer << " depth " << c.depth << " aux " << c.auxiliary;
}

// A drawable-bound texture names its surface and buffer code, and is reused while they match.
TEST_F(TextureLoad, DrawableObjectIsNamedAndReused)
{
    ksim::SetSurface(0x77, ksim::SurfaceConfig{});
    Texture& t = Make(4, 16, 16, 1, 1);
    t.T().flags |= kGLDTextureDrawable;
    t.T().surfaceId = 0x77;
    t.T().drawableBuffer = 0x403;
    ksim::ClearCalls();
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(t.record->header->kind, 1);
    EXPECT_EQ(t.record->descriptor.wordA, 0x77u);
    EXPECT_EQ(t.record->descriptor.wordB, 2u);
    EXPECT_EQ(t.record->descriptor.tiling, 2u);
    EXPECT_EQ(t.record->layoutBlock, nullptr);
    t.levelData.dirty = 0x03;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(Creates(), 1u) << "same descriptor: reused";
    t.T().drawableBuffer = 0x401;
    t.levelData.dirty = 0x03;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(Creates(), 2u);
    EXPECT_EQ(t.record->descriptor.wordB, 3u);
}

// IOSurfaces: 16 bytes per element give tiling 2, others 3; the object is reused while its descriptor
// words match.
TEST_F(TextureLoad, IOSurfaceTilingAndReuse)
{
    for (uint32_t bytes : {16u, 4u})
    {
        SCOPED_TRACE(bytes);
        const uint32_t id = 0x100 + bytes;
        IOSurfaceRef surface = ksim::CreateIOSurface({id, {{bytes, 16, 16}}});
        Texture& t = Make(4, 16, 16, 1, 1);
        t.T().flags |= kGLDTextureIOSurface;
        t.T().ioSurface = reinterpret_cast<uintptr_t>(surface);
        t.T().surfaceId = id;
        ksim::ClearCalls();
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(t.record->descriptor.tiling, bytes == 16 ? 2u : 3u);
        EXPECT_EQ(t.record->header->kind, 2);
        EXPECT_EQ(t.record->descriptor.word34, 9u);
        EXPECT_EQ(t.record->kernelSize, bytes * 16 * 16);
        t.levelData.dirty = 0x03;
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(Creates(), 1u);
        t.T().surfaceWord = 5;
        t.levelData.dirty = 0x03;
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(Creates(), 2u) << "a changed descriptor word makes a new object";
    }
}

// Client memory: a reference whose data lies inside the texture range references the whole range;
// data not 32-byte aligned goes to a standard object.
TEST_F(TextureLoad, ClientMemoryReference)
{
    alignas(64) static uint8_t range[8192];
    for (uint32_t misalign : {0u, 4u})
    {
        SCOPED_TRACE(misalign);
        Texture& t = Make(4, 8, 8, 1, 1, kHeight2 | kGLDDimensionRectangle);
        GLDTextureStateRec& T = t.T();
        T.storageHint = 0x85BF;
        T.rangeBase = reinterpret_cast<uintptr_t>(range);
        T.rangeLength = sizeof range;
        T.levels[0][0].data = reinterpret_cast<uintptr_t>(range + 1024 + misalign);
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        if (misalign)
        {
            EXPECT_EQ(t.record->descriptor.kind, 8u);
            continue;
        }
        EXPECT_EQ(t.record->header->kind, 6);
        EXPECT_EQ(t.record->descriptor.address, reinterpret_cast<uintptr_t>(range));
        EXPECT_EQ(t.record->descriptor.wordA, sizeof range);
        EXPECT_EQ(t.record->descriptor.word30, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(range + 1024)));
        EXPECT_EQ(t.record->descriptor.tiling, 0u);
        EXPECT_EQ(t.record->clientRowBytes, 32u);
        EXPECT_EQ(t.record->header->held, 1);
    }
}

// Out-of-line objects: rows 18, 56 and 73 get tiled flag 0 and, with client storage, the no-mipmap flag;
// the layout block's first record points at the client data.
TEST_F(TextureLoad, OutOfLineRows)
{
    alignas(4096) static uint8_t client[64 * 64 * 16];
    for (uint32_t index : {18u, 56u, 73u, 4u})
    {
        SCOPED_TRACE(index);
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(index);
        Texture& t = Make(index, 32, 32, 1, 1);
        GLDTextureStateRec& T = t.T();
        T.storageHint = 0x85BE;
        T.clientFlags = 0x08;
        T.levels[0][0].data = reinterpret_cast<uintptr_t>(client);
        ksim::ClearCalls();
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        ASSERT_EQ(t.record->header->kind, 9);
        const GLRTextureDescriptor& d = t.record->descriptor;
        if (index != 4)
        {
            EXPECT_EQ(d.tiledClientStore, 0u);
            EXPECT_EQ(d.noMipmap, 1u);
        }
        else
            EXPECT_EQ(d.tiledClientStore, row->mip ? 1u : 0u);
        EXPECT_EQ(d.address, reinterpret_cast<uintptr_t>(client));
        EXPECT_EQ(t.record->header->held & 3, 3);
        EXPECT_EQ(t.record->header->dataSize, d.wordB);
        const GLRLevelRecord* r = glrLayoutLevelRecord(t.record->layoutBlock, 0, 0);
        EXPECT_EQ(r->address, reinterpret_cast<uintptr_t>(client));
        EXPECT_EQ(r->width, 32u);
        EXPECT_EQ(r->firstPitch, 32u * glrPixelBytes(row->format, row->type));
        EXPECT_EQ(t.record->header->currentFaces[0], 1);
        EXPECT_FALSE(ksim::DcacheFlushes().empty()) << "client rows are flushed";
    }
}

// A refused selector 5 answers 0; the old object is gone before the request for kinds 1, 2 and 8 and
// after it for kinds 6 and 9.
TEST_F(TextureLoad, FailedRequestDropsTheOldObject)
{
    alignas(4096) static uint8_t client[16 * 16 * 4];
    ksim::SetSurface(0x78, ksim::SurfaceConfig{});
    IOSurfaceRef surface = ksim::CreateIOSurface({0x79, {{4, 16, 16}}});
    const struct
    {
        const char* name;
        uint8_t kind;
        bool droppedBefore;
    } cases[] = {
        {"standard", 8, true}, {"drawable", 1, true}, {"IOSurface", 2, true},
        {"client-memory reference", 6, false}, {"out-of-line", 9, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture& t = Make(4, 16, 16, 1, 1, c.kind == 6 ? kHeight2 | kGLDDimensionRectangle : kHeight2);
        GLDTextureStateRec& T = t.T();
        if (c.kind == 1)
        {
            T.flags |= kGLDTextureDrawable;
            T.surfaceId = 0x78;
            T.drawableBuffer = 0x402;
        }
        if (c.kind == 2)
        {
            T.flags |= kGLDTextureIOSurface;
            T.ioSurface = reinterpret_cast<uintptr_t>(surface);
            T.surfaceId = 0x79;
        }
        if (c.kind == 6 || c.kind == 9)
        {
            T.storageHint = c.kind == 6 ? 0x85BF : 0x85BE;
            T.clientFlags = c.kind == 9 ? 0x08 : 0;
            T.levels[0][0].data = reinterpret_cast<uintptr_t>(client);
        }
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        ASSERT_EQ(t.record->header->kind, c.kind);
        const uint32_t old = t.record->header->identifier;
        // A new object is asked for: the descriptor no longer matches.
        T.surfaceWord = 1;
        T.drawableBuffer = 0x401;
        t.levelData.dirty = 0x03;
        ksim::ClearCalls();
        ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 0);
        EXPECT_EQ(t.record->header, nullptr);
        const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[c.droppedBefore ? 0 : 1].selector, 6u);
        EXPECT_EQ(calls[c.droppedBefore ? 0 : 1].scalarIn[0], old);
        EXPECT_EQ(calls[c.droppedBefore ? 1 : 0].selector, 5u);
    }
}

TEST_F(TextureLoad, ModifyTexture)
{
    alignas(64) static uint8_t memory[8 * 8 * 4];
    Texture& standard = Make(4, 8, 8, 1, 1);
    ASSERT_EQ(gldLoadTexture(shared, standard.record), 1);
    sIOClientShared* header = standard.record->header;
    EXPECT_EQ(gldModifyTexture(shared, standard.record, 0), 0);
    EXPECT_EQ(standard.record->formatIndex, 4);
    EXPECT_EQ(gldModifyTexture(shared, standard.record, 1), 0);
    EXPECT_EQ(standard.record->formatIndex, 0);
    EXPECT_EQ(standard.record->header, header);

    // A client-memory reference or an out-of-line object over the application's memory is let go.
    for (const uint32_t kind : {6u, 9u})
    {
        SCOPED_TRACE(kind);
        Texture& client = Make(4, 8, 8, 1, 1, kind == 6 ? kHeight2 | kGLDDimensionRectangle : kHeight2);
        client.T().storageHint = kind == 6 ? 0x85BF : 0x85BE;
        client.T().clientFlags = kind == 9 ? 0x08 : 0;
        client.T().levels[0][0].data = reinterpret_cast<uintptr_t>(memory);
        ASSERT_EQ(gldLoadTexture(shared, client.record), 1);
        ASSERT_EQ(client.record->header->kind, kind);
        const size_t live = ksim::LiveKernelObjects();
        EXPECT_EQ(gldModifyTexture(shared, client.record, 1), 0);
        EXPECT_EQ(client.record->header, nullptr);
        EXPECT_EQ(ksim::LiveKernelObjects(), live - 1);
    }
}

// A buffer texture takes its width from the texel width the framework gives the buffer's data record
// and its texel count from the buffer's 64-bit size (4 bytes a texel here); without a HAL resource it
// samples nothing. The data record holds no texel count; a width of 0 is no texture.
TEST_F(TextureLoad, BufferTextureWithoutAResource)
{
    const struct
    {
        uint32_t texelWidth;
        uint64_t size;
        int loaded;
        uint64_t texels;
    } cases[] = {
        {64, 256, 1, 64},
        {16, 256, 1, 64}, // the framework's width, not size / 4
        {0x40000000, uint64_t(5) << 30, 1, (uint64_t(5) << 30) / 4}, // above 4 GiB
        {0, 256, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.texelWidth);
        GLDBufferDataRec data = {};
        data.texelWidth = c.texelWidth;
        data.size = c.size;
        uint32_t flags = 0;
        GLDBufferRec buffer = {};
        buffer.data = &data;
        buffer.flags = &flags;
        Texture& t = Make(4, 1, 1, 1, 1, 0);
        t.T().flags = kGLDTextureFixedFormat | kGLDTargetBuffer;
        t.levelData.buffer = reinterpret_cast<uintptr_t>(&buffer);
        t.levelData.dirty = 0x08;
        ksim::ClearCalls();
        ASSERT_EQ(gldLoadTexture(shared, t.record), c.loaded);
        EXPECT_EQ(Creates(), 0u);
        if (!c.loaded)
            continue;
        EXPECT_EQ(t.record->physicalWidth, c.texelWidth);
        EXPECT_EQ(t.record->physicalHeight, 1u);
        EXPECT_EQ(t.record->bufferTexels, c.texels);
        EXPECT_EQ(t.record->clientRowBytes, 4u);
        EXPECT_EQ(t.record->descriptor.tiling, 3u);
        EXPECT_EQ(t.record->samplingState, nullptr);
        EXPECT_EQ(t.levelData.dirty & 0x0F, 0);
    }
}

// A buffer object that is a vertex array's and a buffer texture's: the texture's load gives the
// sampler patch writers their record through the HAL resource's client data (the buffer's kernel object
// and 4 bytes a texel) and leaves the buffer's heap record, which the vertex paths read, as the
// buffer's load made it.
TEST_F(TextureLoad, BufferTextureKeepsTheBufferHeap)
{
    std::vector<uint8_t> bytes(4096, 0x5A);
    GLDBufferDataRec data = {};
    data.address = reinterpret_cast<uintptr_t>(bytes.data());
    data.size = bytes.size();
    data.texelWidth = 1024;
    uint32_t flags = kGLDBufferRemake;
    GLDBufferRec* buffer = nullptr;
    ASSERT_EQ(gldCreateBuffer(shared, &buffer, &data, &flags), kGLDNoError);
    ASSERT_EQ(glrLoadSysBufferObject(shared, buffer), 1u);
    sIOClientShared* header = buffer->plugin->header;
    ResourceBufferRec* held = buffer->plugin->resource;
    ASSERT_NE(held, nullptr);
    const GLRHeapRecord heap = held->heap;
    ASSERT_EQ(heap.header, header);

    Texture& t = Make(4, 1, 1, 1, 1, 0);
    t.T().flags = kGLDTextureFixedFormat | kGLDTargetBuffer;
    t.levelData.buffer = reinterpret_cast<uintptr_t>(buffer);
    t.levelData.dirty = 0x08;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_NE(t.record->samplingState, nullptr);
    EXPECT_EQ(t.record->samplingState->m_pResource, held->resource);
    const auto* sampling =
        static_cast<const GLRSurfacePatchRecord*>(t.record->samplingState->m_pResource->GetClientDataPointer());
    ASSERT_NE(sampling, nullptr);
    EXPECT_EQ(sampling->header, header);
    EXPECT_EQ(sampling->clientRowBytes, 4u);
    EXPECT_EQ(held->heap.header, header);
    EXPECT_EQ(held->heap.newFlag, heap.newFlag);
    EXPECT_EQ(held->heap.cpuAddress, heap.cpuAddress);
    EXPECT_EQ(held->heap.mappedSize, heap.mappedSize);
    EXPECT_EQ(held->heap.port, heap.port);

    glrReleaseTextureSurfaces(shared, t.record);
    EXPECT_EQ(gldDestroyBuffer(shared, buffer), kGLDNoError);
}

TEST_F(TextureLoad, CubeMapSurface)
{
    Texture& t = Make(4, 16, 16, 1, 1, kHeight2, 6);
    t.T().flags = kGLDTextureFixedFormat | kGLDTargetCube;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    auto* state = dynamic_cast<CSurfaceCubeState*>(t.record->samplingState);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->m_FaceMask, 0x3Fu);
    EXPECT_EQ(state->m_FirstSlice, 0u);
    EXPECT_EQ(state->m_LastSlice, 5u);
    EXPECT_EQ(static_cast<CSurfaceCubeResource*>(state->m_pResource)->m_ArraySize, 6u);
    EXPECT_EQ(state->m_pResource->m_GraphicsOffset, t.record->header->identifier);
}

// Gives level l of face f an image of its own size; the old image stays owned by the texture.
void Reshape(Texture& t, uint32_t f, uint32_t l, uint32_t width, uint32_t height, uint32_t depth, uint32_t bpp)
{
    GLDTextureLevelRec& level = t.T().levels[f][l];
    level.width = static_cast<uint16_t>(width);
    level.height = static_cast<uint16_t>(height);
    level.depth = static_cast<uint16_t>(depth);
    t.images.emplace_back(size_t(width) * height * depth * bpp, uint8_t(0xA5));
    level.data = width && height && depth ? reinterpret_cast<uintptr_t>(t.images.back().data()) : 0;
}

// The slot of (face, level) holds the 2D image rows given.
void ExpectSlotHolds(const Texture& t, uint32_t f, uint32_t l, const std::vector<uint8_t>& image, uint32_t bpp)
{
    const GLRLevelRecord* r = glrLayoutLevelRecord(t.record->layoutBlock, f, l);
    const uint8_t* texels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r->address));
    const uint32_t rowBytes = r->width * bpp;
    ASSERT_EQ(image.size(), size_t(rowBytes) * r->height);
    for (uint32_t y = 0; y < r->height; ++y)
        ASSERT_EQ(std::memcmp(texels + uint64_t(y) * r->rowPitch, image.data() + y * rowBytes, rowBytes), 0)
            << "face " << f << " level " << l << " row " << y;
}

// A chain with a level that is missing or not of its slot's size loads the other levels and reads
// nothing of that one (the images are exact allocations: a read past one stops the sanitised run).
TEST_F(TextureLoad, IncompleteChainLoadsOnlyTheLevelsItHas)
{
    const struct
    {
        const char* name;
        uint32_t level;
        void (*spoil)(Texture&);
    } cases[] = {
        {"level not present, stale data", 2,
         [](Texture& t) {
             Reshape(t, 0, 2, 1, 1, 1, 4);
             t.T().levelsPresent[0] &= static_cast<uint16_t>(~0x4);
         }},
        {"level present without data", 2, [](Texture& t) { t.T().levels[0][2].data = 0; }},
        {"level smaller than its slot", 2, [](Texture& t) { Reshape(t, 0, 2, 2, 2, 1, 4); }},
        {"level larger than its slot", 2, [](Texture& t) { Reshape(t, 0, 2, 8, 8, 1, 4); }},
        {"level of another height", 1, [](Texture& t) { Reshape(t, 0, 1, 8, 4, 1, 4); }},
        {"rows shorter than the width", 1,
         [](Texture& t) {
             Reshape(t, 0, 1, 4, 8, 1, 4);
             t.T().levels[0][1].width = 8;
             t.T().levels[0][1].rowLength = 4;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture& t = Make(4, 16, 16, 1, 5);
        c.spoil(t);
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(t.record->header->currentFaces[0], 0x1F & ~(1u << c.level));
        for (uint32_t l = 0; l < 5; ++l)
            if (l != c.level)
                ExpectSlotHolds(t, 0, l, t.images[l], 4);
        EXPECT_EQ(glrLayoutLevelRecord(t.record->layoutBlock, 0, c.level)->width, 16u >> c.level)
            << "the slot keeps the chain's size";
    }
}

// A 3D level with fewer slices than its slot is not read.
TEST_F(TextureLoad, VolumeLevelWithTooFewSlices)
{
    Texture& t = Make(4, 8, 8, 8, 4, kHeight2 | kDepth2);
    Reshape(t, 0, 1, 4, 4, 2, 4);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(t.record->header->currentFaces[0], 0xD);
    EXPECT_EQ(glrLayoutLevelRecord(t.record->layoutBlock, 0, 1)->depth, 4u);
}

// A cube map with a face missing and a face whose first image is of another size loads the rest.
TEST_F(TextureLoad, CubeMapWithMissingAndMismatchedFaces)
{
    Texture& t = Make(4, 16, 16, 1, 2, kHeight2, 6);
    t.T().flags = kGLDTextureFixedFormat | kGLDTargetCube;
    for (uint32_t l = 0; l < 2; ++l)
        Reshape(t, 3, l, 1, 1, 1, 4); // stale records of a face the framework does not hold
    t.T().levelsPresent[3] = 0;
    Reshape(t, 4, 0, 8, 8, 1, 4);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    const uint16_t expected[6] = {0x3, 0x3, 0x3, 0x0, 0x2, 0x3};
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(t.record->header->currentFaces[f], expected[f]) << "face " << f;
    ExpectSlotHolds(t, 5, 0, t.images[10], 4);
    ExpectSlotHolds(t, 4, 1, t.images[9], 4);
}

// Every slice slot of the loaded levels lies inside a row of the object and inside its data: a base
// level above 0 keeps the slots where they sit counted from level 0, and the narrow levels of a deep
// 3D texture spread their slices wider than level 0.
TEST_F(TextureLoad, EverySlotLiesInsideTheObject)
{
    const struct
    {
        const char* name;
        uint32_t width, height, depth, levels, first;
        uint8_t dims;
    } cases[] = {
        {"3D from level 3", 8, 8, 4, 4, 3, kHeight2 | kDepth2},
        {"2D from level 2", 16, 16, 1, 5, 2, kHeight2},
        {"narrow deep 3D", 4, 4, 256, 9, 0, kHeight2 | kDepth2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture& t = Make(4, c.width, c.height, c.depth, c.levels, c.dims);
        t.T().firstLevel = static_cast<uint8_t>(c.first);
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        const GLRTextureDescriptor& d = t.record->descriptor;
        const uint8_t* block = static_cast<const uint8_t*>(t.record->layoutBlock);
        for (uint32_t l = c.first; l < c.levels; ++l)
        {
            const GLRLevelRecord* r = glrLayoutLevelRecord(t.record->layoutBlock, 0, l);
            for (uint32_t slice = 0; slice < r->depth; ++slice)
            {
                uint32_t xy[2];
                std::memcpy(xy, block + 0xD24 + r->sliceOffset + 8 * slice, 8);
                EXPECT_LE((xy[0] + r->width) * r->bytesPerPixel, d.rowPitch) << "level " << l << " slice " << slice;
                EXPECT_LE(uint64_t(xy[1] + r->height) * d.rowPitch, d.wordB) << "level " << l << " slice " << slice;
            }
        }
        if (c.depth == 1)
            for (uint32_t l = c.first; l < c.levels; ++l)
                ExpectSlotHolds(t, 0, l, t.images[l], 4);
    }
}

// Face counts and level ranges the layout block cannot hold are refused before any object is made.
TEST_F(TextureLoad, LayoutBlockBoundsAreRefused)
{
    const struct
    {
        const char* name;
        uint32_t faces, lastLevel;
    } cases[] = {{"seven faces", 7, 0}, {"level 14", 6, 14}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture& t = Make(4, 16, 16, 1, 1, kHeight2, 6);
        t.T().faceCount = static_cast<uint8_t>(c.faces);
        t.T().lastLevel = static_cast<uint8_t>(c.lastLevel);
        t.T().levelCount = static_cast<uint8_t>(c.lastLevel + 1);
        ksim::ClearCalls();
        EXPECT_EQ(gldLoadTexture(shared, t.record), 0);
        EXPECT_EQ(Creates(), 0u);
    }
    {
        SCOPED_TRACE("level 13 fits");
        Texture& t = Make(4, 8192, 1, 1, 14);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
    }
}

// Flushes of the CPU cache after the first `after` that fall inside [begin, begin + bytes).
std::vector<ksim::Flush> FlushesWithin(size_t after, const void* begin, size_t bytes)
{
    std::vector<ksim::Flush> out;
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    const std::vector<ksim::Flush> all = ksim::DcacheFlushes();
    for (size_t i = after; i < all.size(); ++i)
        if (all[i].address >= from && all[i].address < from + bytes)
            out.push_back(all[i]);
    return out;
}

// A bordered level is read from inside its border: one row and one pixel in, and for a 3D texture one
// image in, each slice a whole image of the bordered level after the last.
TEST_F(TextureLoad, BorderedUploadSkipsTheBorder)
{
    for (const bool volume : {false, true})
    {
        SCOPED_TRACE(volume ? "3D" : "2D");
        Texture& t = Make(4, 6, 6, volume ? 6 : 1, 1, volume ? kHeight2 | kDepth2 : kHeight2);
        t.T().levels[0][0].border = 1;
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        const uint8_t* block = static_cast<const uint8_t*>(t.record->layoutBlock);
        const GLRLevelRecord* r = glrLayoutLevelRecord(t.record->layoutBlock, 0, 0);
        ASSERT_EQ(r->width, 4u);
        ASSERT_EQ(r->height, 4u);
        ASSERT_EQ(r->depth, volume ? 4u : 1u);
        const std::vector<uint8_t>& image = t.images[0];
        for (uint32_t s = 0; s < r->depth; ++s)
        {
            uint32_t xy[2];
            std::memcpy(xy, block + 0xD24 + r->sliceOffset + 8 * s, 8);
            EXPECT_EQ(xy[0], 0u);
            EXPECT_EQ(xy[1], 4 * s) << "3D slices of one level stack by the aligned height";
            const uint8_t* slice = DataBase(t.record) + uint64_t(xy[1]) * r->rowPitch + xy[0] * 4;
            const size_t first = volume ? size_t(s + 1) * 6 * 6 : 0; // the bordered image of the slice
            for (uint32_t y = 0; y < 4; ++y)
                EXPECT_EQ(std::memcmp(slice + y * r->rowPitch, image.data() + (first + (y + 1) * 6 + 1) * 4, 16), 0)
                    << "slice " << s << " row " << y;
        }
    }
}

// A compressed level given as blocks (type 0) is read one block row (four pixel rows) at a time.
TEST_F(TextureLoad, CompressedLevelIsReadByBlockRows)
{
    Texture& t = Make(36, 8, 8, 1, 1);
    t.T().levels[0][0].type = 0;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    const GLRLevelRecord* r = glrLayoutLevelRecord(t.record->layoutBlock, 0, 0);
    ASSERT_EQ(r->width, 2u);
    ASSERT_EQ(r->height, 2u);
    const uint8_t* texels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r->address));
    // 8 x 8 DXT5 texels: two block rows of two 16-byte blocks.
    for (uint32_t row = 0; row < 2; ++row)
        EXPECT_EQ(std::memcmp(texels + row * r->rowPitch, t.images[0].data() + row * 32, 32), 0) << "block row " << row;
}

// A 3D texture of one level whose object is 100 MiB or more is brought back by the short request: its
// header's big-3D word is set; 256 x 256 RGBA8 slices are 256 KiB each.
TEST_F(TextureLoad, LargeVolumeSetsTheBig3DWord)
{
    const struct
    {
        uint32_t slices, levels, word;
    } cases[] = {{400, 1, 1}, {399, 1, 0}, {400, 2, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.slices * 10 + c.levels);
        Texture& t = Make(4, 256, 256, 1, c.levels, kHeight2 | kDepth2);
        for (uint32_t l = 0; l < c.levels; ++l)
        {
            t.T().levels[0][l].depth = static_cast<uint16_t>(std::max(1u, c.slices >> l));
            t.T().levels[0][l].data = 0; // storage only: no texels to read
        }
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        EXPECT_EQ(t.record->header->writeBackShort, c.word);
        Free(t.record);
    }
}

// Application memory read by the GPU is flushed row by row: the width's bytes of each row, stepping
// by the client pitch (row length 16 texels for a width of 8); not when the framework says no flush is
// needed.
TEST_F(TextureLoad, ClientRowsAreFlushedOneByOne)
{
    alignas(64) static uint8_t client[8 * 64];
    for (const uint32_t kind : {6u, 9u})
        for (const bool noFlush : {false, true})
        {
            SCOPED_TRACE(kind * 10 + noFlush);
            Texture& t = Make(4, 8, 8, 1, 1, kind == 6 ? kHeight2 | kGLDDimensionRectangle : kHeight2);
            GLDTextureStateRec& T = t.T();
            T.storageHint = kind == 6 ? 0x85BF : 0x85BE;
            T.clientFlags = static_cast<uint8_t>((kind == 9 ? 0x08 : 0) | (noFlush ? 0x04 : 0));
            T.levels[0][0].rowLength = 16;
            T.levels[0][0].data = reinterpret_cast<uintptr_t>(client);
            const size_t before = ksim::DcacheFlushes().size();
            ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
            ASSERT_EQ(t.record->header->kind, kind);
            const auto flushes = FlushesWithin(before, client, sizeof client);
            if (noFlush)
            {
                EXPECT_TRUE(flushes.empty());
                continue;
            }
            ASSERT_EQ(flushes.size(), 8u);
            for (uint32_t r = 0; r < 8; ++r)
            {
                EXPECT_EQ(flushes[r].address, reinterpret_cast<uintptr_t>(client) + 64 * r);
                EXPECT_EQ(flushes[r].length, 32u);
            }
        }
}

// Rows 37 and 38 store pixel pairs: an odd width over the application's memory counts one more pixel,
// in the level record, the object's length and the rows flushed; an even width is kept.
TEST_F(TextureLoad, PairedRowsRoundAnOddWidthUp)
{
    alignas(64) static uint8_t client[4 * 32];
    const struct
    {
        uint32_t index, width, stored;
    } cases[] = {{37, 7, 8}, {38, 7, 8}, {37, 6, 6}, {38, 6, 6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index * 100 + c.width);
        Texture& t = Make(c.index, c.width, 4, 1, 1);
        GLDTextureStateRec& T = t.T();
        ASSERT_EQ(glrPixelBytes(T.levels[0][0].format, T.levels[0][0].type), 2u);
        T.storageHint = 0x85BE;
        T.clientFlags = 0x08;
        T.levels[0][0].rowLength = 16; // 32-byte rows
        T.levels[0][0].data = reinterpret_cast<uintptr_t>(client);
        const size_t before = ksim::DcacheFlushes().size();
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        ASSERT_EQ(t.record->header->kind, 9);
        EXPECT_EQ(glrLayoutLevelRecord(t.record->layoutBlock, 0, 0)->width, c.stored);
        EXPECT_EQ(t.record->descriptor.word30, 3 * 32 + 2 * c.stored) << "three rows and the last row's pixels";
        const auto flushes = FlushesWithin(before, client, sizeof client);
        ASSERT_EQ(flushes.size(), 4u);
        for (const ksim::Flush& f : flushes)
            EXPECT_EQ(f.length, 2 * c.stored);
    }
}

// Reusing a standard object writes all it holds again: the header's state byte, where the driver
// reports lost or discarded contents, is cleared with the flag byte set to 1.
TEST_F(TextureLoad, ReuseClearsTheHeaderStateByte)
{
    Texture& t = Make(4, 16, 16, 1, 1);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    sIOClientShared* header = t.record->header;
    header->stateBits = 0x22; // as the driver leaves it after a purge
    header->held = 3;
    t.levelData.levelsToUpload[0] = 1;
    t.levelData.dirty = 0x04;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_EQ(t.record->header, header) << "reused";
    EXPECT_EQ(header->stateBits, 0);
    EXPECT_EQ(header->held, 1);
}

// Making a client-memory reference or an out-of-line object marks new storage (dirty bit 0) when the
// header it gets is not the one the texture had.
TEST_F(TextureLoad, NewClientObjectMarksNewStorage)
{
    alignas(64) static uint8_t client[8 * 8 * 4];
    for (const uint32_t kind : {6u, 9u})
    {
        SCOPED_TRACE(kind);
        Texture& t = Make(4, 8, 8, 1, 1, kind == 6 ? kHeight2 | kGLDDimensionRectangle : kHeight2);
        t.T().levels[0][0].data = reinterpret_cast<uintptr_t>(client);
        t.levelData.dirty = 0;
        const uint64_t data = reinterpret_cast<uintptr_t>(client);
        const bool made = kind == 6 ? glrGetKernelTextureAGPRef(shared, t.record, data, data, sizeof client)
                                    : glrGetKernelTextureOutOfLine(shared, t.record, 8, 4096, 512, 4, data,
                                                                   sizeof client);
        ASSERT_TRUE(made);
        ASSERT_NE(t.record->header, nullptr);
        EXPECT_EQ(t.levelData.dirty & 1, 1);
    }
}

TEST(DepthTextureFormats, ModesAndInternalFormats)
{
    GLDTextureStateRec T = {};
    KorvaTextureInfo row = {};
    row.sfmt = 0x55;
    const struct
    {
        uint32_t mode, internal, compare, format;
    } cases[] = {
        {0x8049, 0x81A6, 0, 0x7B}, {0x1906, 0x8CAD, 0, 0x7A}, {0x1906, 0x8CAD, 0x884E, 0x22},
        {0x1903, 0x81A5, 0, 0x40}, {0x1909, 0x88F0, 0, 0x7C}, {0x1909, 0x8058, 0, 0x8C},
        {0x8049, 0x8CAC, 0, 0x7E}, {0x1906, 0x81A7, 0, 0x80},
    };
    for (const auto& c : cases)
    {
        T.depthMode = static_cast<uint16_t>(c.mode);
        T.compareMode = static_cast<uint16_t>(c.compare);
        row.internal = c.internal;
        EXPECT_EQ(glrDepthTextureFormat(&T, &row), c.format) << std::hex << c.mode << " " << c.internal;
    }
    T.depthMode = 0x1234;
    row.internal = 0x81A6;
    testing::internal::CaptureStderr();
    EXPECT_EQ(glrDepthTextureFormat(&T, &row), 0x55u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported depth texture mode: 1234\n");
    T.depthMode = 0x1909;
    row.internal = 0x1902;
    testing::internal::CaptureStderr();
    EXPECT_EQ(glrDepthTextureFormat(&T, &row), 0x55u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported internal format: 1902\n");
}

TEST_F(TextureLoad, MultisampledRenderView)
{
    ASSERT_NE(g575GetKorvaTextureInfoEntry(4)->mst, 0);
    Texture& t = Make(4, 63, 40, 1, 1);
    t.T().multisampled = 1;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_NE(t.record->renderView, nullptr);
    auto* resource = static_cast<CSurface2DResource*>(t.record->renderView->m_pResource);
    EXPECT_EQ(resource->m_Width, 64u);
    EXPECT_EQ(resource->m_Height, 40u); // 63 x 40 rounded up to even
    EXPECT_EQ(resource->m_SampleCount, 4u);
    auto* view = static_cast<CSurface2DState*>(t.record->renderView);
    EXPECT_EQ(view->m_Width, 63u);
    auto* record = reinterpret_cast<RenderTargetPatchHeaderData*>(static_cast<uintptr_t>(resource->m_ClientData[0]));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->header, t.record->header);
    EXPECT_EQ(record->ownObject, 1);
    EXPECT_EQ(record->width, 63u);
    EXPECT_EQ(record->height, 40u);
}

// A companion buffer that counts its destruction.
struct CountedCompanion : CPrivate2DResource
{
    explicit CountedCompanion(PRIVATE_2D_RESOURCE_TYPE kind, int& destroyed)
        : CPrivate2DResource(nullptr, kind, 8, 8, 1, 1, 0), m_Destroyed(destroyed)
    {
        AddRef();
    }
    ~CountedCompanion() override { ++m_Destroyed; }
    int& m_Destroyed;
};

// A state referenced elsewhere keeps its client record; the last user's release of a render view
// frees the HiZ and stencil buffers, the depth view, the user list and the depth record.
TEST_F(TextureLoad, SafeReleaseAndHiZUsers)
{
    Texture& t = Make(4, 8, 8, 1, 1);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    CSurfaceState* sampling = t.record->samplingState;
    CResource* resource = sampling->m_pResource;
    sampling->AddRef();
    const uint64_t record = resource->m_ClientData[0];
    g575SafeReleaseGHALSurface(shared, t.record, false);
    EXPECT_EQ(resource->m_ClientData[0], record) << "still referenced: no record freed";
    EXPECT_EQ(sampling->GetRefCount(), 1u);
    t.record->samplingState = sampling; // the other reference is now the record's again

    // A depth record on the render view's resource, with the depth view and the sampling state as users.
    CResource* viewResource = t.record->renderView->m_pResource;
    auto* records = static_cast<SDepthStencilResourceData*>(CAllocator::Allocate(sizeof(SDepthStencilResourceData)));
    std::memset(static_cast<void*>(records), 0, sizeof *records);
    CSurface2DState* depthView = nullptr;
    ASSERT_TRUE(Succeeded(CSurface2DState::Create(static_cast<SURFACE_FORMAT>(0x58), 0, 8, 8, 0, 0, 0, 0, 0, 0,
                                                  SSurfaceFlags(),
                                                  static_cast<CSurface2DResource*>(viewResource), depthView)));
    depthView->AddRef(); // the test's own reference shows the release
    auto* users = new kSTD::CLinkedList<HANDLE_TYPE, CAllocator>();
    users->Add(depthView);
    records->Users = users;
    records->DepthView = depthView;
    int destroyed = 0;
    records->HiZBuffer = new CountedCompanion(PRIVATE_2D_RESOURCE_HIER_DEPTH, destroyed);
    records->SeparateStencilBuffer = new CountedCompanion(PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, destroyed);
    viewResource->m_pDepthStencilData = records;
    EXPECT_EQ(g575AddRemoveHiZResources(t.record, false, false), 2u);
    EXPECT_EQ(g575AddRemoveHiZResources(t.record, false, false), 2u) << "added once";
    EXPECT_EQ(g575AddRemoveHiZResources(t.record, true, false), 0u) << "no companion";

    // A rebuild keeps the sampling state on the list.
    t.levelData.dirty = 0x80;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    EXPECT_EQ(users->GetCount(), 2u);
    EXPECT_EQ(*users->Begin(), static_cast<HANDLE_TYPE>(t.record->samplingState));

    g575SafeReleaseGHALSurface(shared, t.record, true);
    t.record->renderView = nullptr;
    EXPECT_EQ(depthView->GetRefCount(), 1u) << "the depth view was deleted";
    EXPECT_EQ(destroyed, 2) << "both companion buffers";
    EXPECT_EQ(viewResource->m_pDepthStencilData, nullptr) << "the record is freed and its field cleared";
    CSurface2DState::Delete(depthView);
}

// Without an old sampling state a rebuild with bit 7 makes a fresh state with its own record.
TEST_F(TextureLoad, RebuildWithoutAnOldStateMakesAFreshOne)
{
    Texture& t = Make(4, 8, 8, 1, 1);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    g575SafeReleaseGHALSurface(shared, t.record, false);
    t.record->samplingState = nullptr;
    t.levelData.dirty = 0x80;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_NE(t.record->samplingState, nullptr);
    auto* record = reinterpret_cast<GLRSurfacePatchRecord*>(
        static_cast<uintptr_t>(t.record->samplingState->m_pResource->m_ClientData[0]));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->header, t.record->header);
}

TEST_F(TextureLoad, ZeroTextures)
{
    GLDTextureRec* cube = glrCreateZeroTexture(shared, 0, 0);
    ASSERT_NE(cube, nullptr);
    const GLDTextureStateRec* T = cube->state;
    EXPECT_EQ(T->faceCount, 6);
    const uint64_t texel = T->levels[0][0].data;
    for (uint32_t f = 0; f < 6; ++f)
    {
        const uint64_t data = T->levels[f][0].data; // packed field: read by value
        EXPECT_EQ(data, texel) << f;
        EXPECT_EQ(T->levels[f][0].width, 1);
        EXPECT_EQ(T->levelsPresent[f], 1);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(texel));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(cube->levelData), reinterpret_cast<const uint8_t*>(T) + 6 * 480 + 0xD8);
    EXPECT_EQ(cube->levelData->dirty, 7);
    glrDestroyZeroTexture(shared, cube);

    GLDTextureRec* depth = glrCreateZeroTexture(shared, 1, 2);
    ASSERT_NE(depth, nullptr);
    T = depth->state;
    EXPECT_EQ(T->dimensions, kGLDDimensionRectangle | kHeight2 | 0x40);
    EXPECT_EQ(T->baseFormat, 0x1902);
    EXPECT_EQ(T->flags, 0x1002);
    EXPECT_EQ(depth->levelData->dirty, 7);
    EXPECT_EQ(glrLoadShrSysTexture(shared, depth), 1);
    EXPECT_NE(depth->header, nullptr);
    // Kept by the group, it goes with the group.
    shared->zeroTextures[1][2] = depth;
}

TEST(PointTextureTable, DiscCoverageAndItsMipChain)
{
    const uint8_t* table = z840aaPointTexture();
    EXPECT_EQ(table[31 * 64 + 31], 255);
    EXPECT_EQ(table[32 * 64 + 32], 255);
    for (int corner : {0, 63, 63 * 64, 63 * 64 + 63})
        EXPECT_EQ(table[corner], 0) << corner;
    // Pixel (0, 31) covers 0.9948 of its area (worked out by hand).
    EXPECT_NEAR(table[31 * 64 + 0], 254, 3);
    EXPECT_NEAR(table[32 * 64 + 63], 254, 3);
    // Each level holds the 2 x 2 averages of the one above, within one unit.
    const uint8_t* above = table;
    int size = 64;
    for (int k = 1; k <= 4; ++k)
    {
        const uint8_t* level = above + size * size;
        const int half = size / 2;
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
            {
                const double mean = (above[2 * y * size + 2 * x] + above[2 * y * size + 2 * x + 1] +
                                     above[(2 * y + 1) * size + 2 * x] + above[(2 * y + 1) * size + 2 * x + 1]) /
                                    4.0;
                ASSERT_NEAR(level[y * half + x], mean, 1.0) << k << " " << x << " " << y;
            }
        above = level;
        size = half;
    }
    const uint8_t* two = table + 4096 + 1024 + 256 + 64 + 16;
    EXPECT_EQ(std::vector<uint8_t>(two, two + 5), (std::vector<uint8_t>{200, 200, 200, 200, 200}));
}

class PointTexture : public gen6test::GLContextTest
{
};
// A context's registered surface state: its last user frees the client record and clears the
// resource's client data; a state referenced elsewhere keeps it; a buffer state's record is the
// buffer's, so only the client data is cleared. The registration goes either way.
TEST_F(PointTexture, ContextDeletesARegisteredSurfaceState)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE(which);
        GHALSurfaceStateInfo info = {};
        info.resourceWidth = info.viewWidth = 4;
        info.resourceHeight = info.viewHeight = 4;
        info.arraySize = info.levelCount = info.samples = 1;
        info.format = 0x58;
        CreateGHAL2DSurface(&info, glrAllocSamplingRecord(nullptr));
        CSurfaceState* state = info.state;
        ASSERT_NE(state, nullptr);
        CResource* resource = state->m_pResource;
        const bool shared = which == 1;
        if (shared)
            state->AddRef();
        State()->ClearCalls();
        g575ContextDeleteGHALSurfaceState(context, state);
        const auto deletions = State()->CallsOf("DeleteSurfaceStateWithMask");
        ASSERT_EQ(deletions.size(), 1u);
        EXPECT_NE(deletions[0].find(", 1)"), std::string::npos) << deletions[0];
        if (shared)
        {
            EXPECT_NE(resource->m_ClientData[0], 0u);
            glrFreeClientRecord(reinterpret_cast<void*>(static_cast<uintptr_t>(resource->m_ClientData[0])));
            resource->m_ClientData[0] = 0;
            state->Release();
        }
        else
            EXPECT_EQ(resource->m_ClientData[0], 0u);
        // The recording state processor keeps no reference of its own.
        CSurfaceState::Delete(state);
    }
    g575ContextDeleteGHALSurfaceState(context, nullptr);
}


TEST_F(PointTexture, MadeOnceAndLoadedLikeAnyTexture)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    glrKorvaGenerateAAPointTexture(context);
    GLDTextureRec* texture = context->pointTexture;
    ASSERT_NE(texture, nullptr);
    glrKorvaGenerateAAPointTexture(context);
    EXPECT_EQ(context->pointTexture, texture);
    EXPECT_EQ(texture->formatIndex, 25);
    EXPECT_EQ(texture->levelData->dirty & 0x0F, 0x0F);
    EXPECT_EQ(texture->state->levelCount, 7);
    ASSERT_EQ(gldLoadTexture(shared, texture), 1);
    // Level 0's bytes in the object's memory.
    const GLRLevelRecord* r = glrLayoutLevelRecord(texture->layoutBlock, 0, 0);
    const uint8_t* texels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r->address));
    for (int y = 0; y < 64; ++y)
        ASSERT_EQ(std::memcmp(texels + y * r->rowPitch, z840aaPointTexture() + y * 64, 64), 0) << y;
    EXPECT_EQ(texture->header->currentFaces[0], 0x7F);
    // The context's teardown releases its surfaces and object (the sanitizers check nothing is left).
}

} // namespace
