// Ranges and regions the framework hands the plug-in, checked against the bounds the plug-in holds,
// through the loaded plug-in: a buffer object's size for sub-data and copies, a texture level's
// extent for sub-image updates and copies into it, a level's client image for the load that reads
// it. What lies past the bound is refused with the entry's failure answer (a level the load cannot
// read is left unread) and nothing is written or read past it (objects and images are exactly the size
// they say, so that an access past them stops the run under the sanitizers); what lies inside is
// carried out, up to the last byte.
#include "tests/gld/GldTest.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "tests/gld/support/FrameworkTextures.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kBufferBytes = 32768; // above one processor copy (16384): large ranges go as tokens
constexpr uint32_t kBufferCopyToken = 0x25;

// A buffer object over framework memory of exactly its size, optionally with its kernel object
// (made as the framework makes it: loading a buffer texture over it).
struct Buffer
{
    std::unique_ptr<uint8_t[]> bytes;
    GLDBufferDataRec data = {};
    uint32_t flags = 0; // the framework asks for a kernel object with kGLDBufferRemake
    GLDBufferRec* record = nullptr;
    std::unique_ptr<uint8_t[]> textureState{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    GLDTextureRec* texture = nullptr;

    Buffer(const framework::Plugin& plugin, GLDSharedRec* shared, uint8_t fill, bool resident)
        : bytes(new uint8_t[kBufferBytes])
    {
        memset(bytes.get(), fill, kBufferBytes);
        data.address = reinterpret_cast<uintptr_t>(bytes.get());
        data.size = kBufferBytes;
        EXPECT_EQ(plugin.CreateBuffer(shared, &record, &data, &flags), kGLDNoError);
        if (!resident)
            return;
        flags = kGLDBufferRemake;
        auto& T = *reinterpret_cast<GLDTextureStateRec*>(textureState.get());
        T.flags = kGLDTargetBuffer;
        T.internalFormat = 0x8058;
        T.faceCount = 1;
        levelData.buffer = reinterpret_cast<uintptr_t>(record);
        levelData.dirty = 0x08;
        EXPECT_EQ(plugin.CreateTexture(shared, &texture, &T, &levelData), kGLDNoError);
        plugin.loadTexture(shared, texture);
        EXPECT_EQ(flags & kGLDBufferRemake, 0u) << "no kernel object";
    }

    void Destroy(const framework::Plugin& plugin, GLDSharedRec* shared)
    {
        if (texture)
        {
            EXPECT_EQ(plugin.destroyTexture(shared, texture), kGLDNoError);
        }
        EXPECT_EQ(plugin.DestroyBuffer(shared, record), kGLDNoError);
    }
};

struct Region;

// A refused range sends no copy token; a range too long for one processor copy into an object with
// a kernel object goes as tokens.
void ExpectCopyTokens(const std::vector<ksim::SubmittedBuffer>& submitted, bool inside, bool resident, uint32_t size)
{
    const unsigned tokens = PatchEntriesOf(submitted, kBufferCopyToken);
    if (!inside)
    {
        EXPECT_EQ(tokens, 0u);
    }
    else if (resident && size > 16384)
    {
        EXPECT_GT(tokens, 0u) << "the range went as tokens";
    }
}

class Bounds : public GldTest
{
protected:
    void SetUp() override
    {
        GldTest::SetUp();
        StartOne(ksim::kDeviceGen6);
        ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        session = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)),
                                                           shared);
        ASSERT_TRUE(session->Ready());
    }

    void TearDown() override
    {
        if (session)
            session->End();
        session.reset();
        if (shared)
        {
            EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
        }
        GldTest::TearDown();
    }

    // Hands over what the context holds; the buffers handed over.
    std::vector<ksim::SubmittedBuffer> Flush()
    {
        ksim::ClearSubmittedBuffers();
        EXPECT_TRUE(session->Flush());
        return ksim::SubmittedBuffers();
    }

    template <class Entry>
    void OnEachRegion(const std::vector<Region>& regions, uint32_t token, Entry entry);

    GLDSharedRec* shared = nullptr;
    std::unique_ptr<framework::DrawSession> session;
};

// GL: a sub-data range with offset + size past the buffer's size is an error and changes nothing.
TEST_F(Bounds, BufferSubDataRefusesARangePastTheObject)
{
    const struct
    {
        uint32_t offset, size;
        bool inside;
    } cases[] = {
        {0, kBufferBytes, true},                 // the whole object (tokens when it has a kernel object)
        {kBufferBytes - 4, 4, true},             // the last bytes
        {kBufferBytes, 0, true},                 // nothing, at the end
        {kBufferBytes - 4, 5, false},            // one byte past
        {kBufferBytes + 1, 0, false},            // starting past the end
        {16, kBufferBytes, false},               // tokens' worth, past the end
        {0xFFFFFFFFu, 2, false},                 // offset + size wraps to 1
        {4, 0xFFFFFFFFu, false},                 // size + offset wraps to 3
    };
    std::vector<uint8_t> source(kBufferBytes + 16, 0x5A);
    for (bool resident : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "resident " << resident << " offset " << c.offset << " size "
                                            << c.size);
            Buffer buffer(*plugin, shared, 0x11, resident);
            ASSERT_FALSE(HasFailure());
            EXPECT_EQ(plugin->BufferSubData(session->Context(), buffer.record, c.offset, c.size, source.data()),
                      c.inside ? 1u : 0u);
            ExpectCopyTokens(Flush(), c.inside, resident, c.size);
            for (uint32_t i = 0; i < kBufferBytes; ++i)
            {
                const bool written = c.inside && i >= c.offset && i - c.offset < c.size;
                if (buffer.bytes[i] != (written ? 0x5A : 0x11))
                {
                    ADD_FAILURE() << "byte " << i << " is " << int(buffer.bytes[i]);
                    break;
                }
            }
            buffer.Destroy(*plugin, shared);
        }
}

// GL: a copy whose read range passes the source's size or whose write range passes the
// destination's is an error and changes nothing.
TEST_F(Bounds, CopyBufferSubDataRefusesARangePastEitherObject)
{
    const struct
    {
        uint32_t from, to, size;
        bool inside;
    } cases[] = {
        {0, 0, kBufferBytes, true},
        {kBufferBytes - 8, 0, 8, true},
        {0, kBufferBytes - 8, 8, true},
        {kBufferBytes - 8, 0, 9, false},             // reads one byte past the source
        {0, kBufferBytes - 8, 9, false},             // writes one byte past the destination
        {0, 16, kBufferBytes, false},                // tokens' worth, past the destination
        {0xFFFFFFF0u, 0, 0x20, false},               // source offset + size wraps
        {0, 0x80000000u, 0x80000001u, false},        // destination offset + size wraps
    };
    for (bool resident : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "resident " << resident << " from " << c.from << " to " << c.to
                                            << " size " << c.size);
            Buffer source(*plugin, shared, 0x5A, resident);
            Buffer destination(*plugin, shared, 0x11, resident);
            ASSERT_FALSE(HasFailure());
            EXPECT_EQ(plugin->CopyBufferSubData(session->Context(), source.record, destination.record, c.from, c.to,
                                                c.size),
                      c.inside ? 1u : 0u);
            ExpectCopyTokens(Flush(), c.inside, resident, c.size);
            for (uint32_t i = 0; i < kBufferBytes; ++i)
            {
                const bool written = c.inside && i >= c.to && i - c.to < c.size;
                if (destination.bytes[i] != (written ? 0x5A : 0x11) || source.bytes[i] != 0x5A)
                {
                    ADD_FAILURE() << "byte " << i << " is " << int(destination.bytes[i]) << " from "
                                  << int(source.bytes[i]);
                    break;
                }
            }
            source.Destroy(*plugin, shared);
            destination.Destroy(*plugin, shared);
        }
}

// A framework texture of RGBA8 texels (BGRA bytes), or of DXT3 blocks (16 bytes a 4 x 4 block), with its
// level images, each exactly as large as GL's unpack rules make it from the level record: images of the
// image height (or height) rows of the row length (or width) pixels, the last row as long as the
// width; compressed images of whole block rows.
struct Texture
{
    std::unique_ptr<uint8_t[]> stateBytes{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    std::vector<std::unique_ptr<uint8_t[]>> images;
    GLDTextureRec* record = nullptr;

    GLDTextureStateRec& T() { return *reinterpret_cast<GLDTextureStateRec*>(stateBytes.get()); }

    // Level 0 of width x height x depth (for a one-dimensional array, height counts its layers) and
    // the halved levels below it, each with its image.
    Texture(uint8_t dimensions, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels = 1,
            uint16_t rowLength = 0, uint16_t imageHeight = 0, bool compressed = false, bool rgb = false)
    {
        GLDTextureStateRec& t = T();
        DescribeRGBA8(t);
        if (compressed)
        {
            t.internalFormat = t.format = 0x83F2;
            t.type = 0;
        }
        t.dimensions = dimensions;
        t.levelCount = static_cast<uint8_t>(levels);
        t.lastLevel = static_cast<uint8_t>(levels - 1);
        t.levelsPresent[0] = t.levelsNew[0] = static_cast<uint16_t>((1u << levels) - 1);
        levelData.levelsToUpload[0] = t.levelsPresent[0];
        const bool hasHeight = (dimensions & kGLDDimensionHeight) != 0, hasDepth = (dimensions & kGLDDimensionDepth) != 0;
        const bool layers = (dimensions & kGLDDimensionArray) != 0;
        for (uint32_t l = 0; l < levels; ++l)
        {
            GLDTextureLevelRec& level = t.levels[0][l];
            level.width = static_cast<uint16_t>(std::max(1u, width >> l));
            level.height = static_cast<uint16_t>(hasHeight ? std::max(1u, height >> l) : height);
            level.depth = static_cast<uint16_t>(hasDepth ? std::max(1u, depth >> l) : depth);
            level.rowLength = l == 0 ? rowLength : 0;
            level.imageHeight = l == 0 ? imageHeight : 0;
            // RGB bytes are converted into the RGBA8 storage.
            level.format = rgb ? 0x1907 : t.format;
            level.type = rgb ? 0x1401 : t.type;
            const uint64_t pixel = rgb ? 3 : 4;
            const uint64_t images = hasDepth || (layers && hasHeight) ? level.depth : 1;
            uint64_t bytes;
            if (compressed)
                bytes = images * ((level.height + 3) / 4) * ((level.width + 3) / 4) * 16;
            else
            {
                const uint64_t row = pixel * (level.rowLength ? level.rowLength : level.width);
                const uint64_t imageRows = level.imageHeight ? level.imageHeight : level.height;
                bytes = ((images - 1) * imageRows + level.height - 1) * row + pixel * level.width;
            }
            this->images.emplace_back(new uint8_t[bytes]);
            memset(this->images.back().get(), 0x40 + l, bytes);
            level.data = reinterpret_cast<uintptr_t>(this->images.back().get());
        }
        levelData.dirty = 0x03;
    }
};

constexpr uint8_t k2D = 0x04, k3D = 0x04 | 0x10, k1DArray = kGLDDimensionArray, k2DArray = kGLDDimensionArray | 0x04;
constexpr uint8_t kBordered2D = 0xFE; // a 2D level of 6 x 6 with a border of 1: 4 x 4 inside it
constexpr uint8_t kBordered3D = 0xFF; // a volume of 6 x 6 x 6 with a border of 1: 4 x 4 x 4 inside it

struct Region
{
    const char* name;
    uint8_t dimensions;
    uint32_t level;
    int32_t x, y, z, width, height, depth; // a one-dimensional array's layers in y and height
    bool inside;
};

// A 4 x 4 texture with a 2 x 2 level 1, a 4 x 4 x 4 volume, a one-dimensional array of 4 layers 4
// wide, a 4 x 4 array of 3 layers, a bordered 4 x 4 level and volume.
Texture MakeRegionTexture(uint8_t dimensions)
{
    if (dimensions == k3D)
        return Texture(k3D, 4, 4, 4);
    if (dimensions == k1DArray)
        return Texture(k1DArray, 4, 4, 1);
    if (dimensions == k2DArray)
        return Texture(k2DArray, 4, 4, 3);
    if (dimensions == kBordered2D || dimensions == kBordered3D)
    {
        Texture t(dimensions == kBordered2D ? k2D : k3D, 6, 6, dimensions == kBordered2D ? 1 : 6);
        t.T().levels[0][0].border = 1;
        return t;
    }
    return Texture(k2D, 4, 4, 1, 2);
}

// GL: a sub-image region must lie inside the level (offset + size at most its extent, offsets not
// negative); otherwise the update is an error and changes nothing.
const Region kRegions[] = {
    {"whole level", k2D, 0, 0, 0, 0, 4, 4, 1, true},
    {"last texel", k2D, 0, 3, 3, 0, 1, 1, 1, true},
    {"width 100 on a 4-wide level", k2D, 0, 0, 0, 0, 100, 4, 1, false},
    {"x 0x7FFFFFFF", k2D, 0, 0x7FFFFFFF, 0, 0, 1, 1, 1, false},
    {"one column past", k2D, 0, 3, 0, 0, 2, 1, 1, false},
    {"one row past", k2D, 0, 0, 3, 0, 1, 2, 1, false},
    {"a second slice of a 2D level", k2D, 0, 0, 0, 1, 1, 1, 1, false},
    {"level 1 whole", k2D, 1, 0, 0, 0, 2, 2, 1, true},
    {"level 1 as large as level 0", k2D, 1, 0, 0, 0, 4, 4, 1, false},
    {"last slice of a volume", k3D, 0, 0, 0, 3, 4, 4, 1, true},
    {"two slices from the last", k3D, 0, 0, 0, 3, 4, 4, 2, false},
    {"slice 0x7FFFFFFF", k3D, 0, 0, 0, 0x7FFFFFFF, 1, 1, 1, false},
    {"last layer of a 1D array", k1DArray, 0, 0, 3, 0, 4, 1, 1, true},
    {"two layers from the last of a 1D array", k1DArray, 0, 0, 3, 0, 4, 2, 1, false},
    {"last layer of a 2D array", k2DArray, 0, 0, 0, 2, 4, 4, 1, true},
    {"two layers from the last of a 2D array", k2DArray, 0, 0, 0, 2, 4, 4, 2, false},
    {"inside a border", kBordered2D, 0, 0, 0, 0, 4, 4, 1, true},
    {"as wide as the bordered level", kBordered2D, 0, 0, 0, 0, 6, 4, 1, false},
    {"as high as the bordered level", kBordered2D, 0, 0, 0, 0, 4, 6, 1, false},
    {"last slice inside a border", kBordered3D, 0, 0, 0, 3, 4, 4, 1, true},
    {"a slice in the far border", kBordered3D, 0, 0, 0, 4, 4, 4, 1, false},
};

// Each region's texture made and loaded, the entry called on it (answering), then the entries of its
// token in what the context hands over: some when the region is inside, none when it is refused.
template <class Entry>
void Bounds::OnEachRegion(const std::vector<Region>& regions, uint32_t token, Entry entry)
{
    for (const Region& c : regions)
    {
        SCOPED_TRACE(c.name);
        Texture texture = MakeRegionTexture(c.dimensions);
        ASSERT_EQ(plugin->CreateTexture(shared, &texture.record, &texture.T(), &texture.levelData), kGLDNoError);
        ASSERT_EQ(plugin->loadTexture(shared, texture.record), 1);
        Flush();
        EXPECT_EQ(entry(c, texture.record), c.inside ? 1 : 0);
        const unsigned written = PatchEntriesOf(Flush(), token);
        EXPECT_EQ(written > 0, c.inside) << written << " entries";
        EXPECT_EQ(plugin->destroyTexture(shared, texture.record), kGLDNoError);
    }
}

TEST_F(Bounds, ModifyTexSubImageRefusesARegionPastTheLevel)
{
    const std::vector<Region> regions(std::begin(kRegions), std::end(kRegions));
    OnEachRegion(regions, 0x24, [this](const Region& c, GLDTextureRec* texture) {
        // The source holds the region's texels whatever its place.
        std::vector<uint32_t> pixels(size_t(c.width) * c.height * c.depth, 0xFF8040C0u);
        return plugin->modifyTexSubImage(session->Context(), texture, 0, c.level, c.x, c.y, c.z, c.width, c.height,
                                         c.depth, 0x80E1, 0x8367, pixels.data(), 1, 0);
    });
}

// GL: a copy's destination region must lie inside the level; otherwise nothing is copied. The
// source is the window (1024 x 768), its corner.
TEST_F(Bounds, CopyTexSubImageRefusesARegionPastTheLevel)
{
    std::vector<Region> regions(std::begin(kRegions), std::end(kRegions));
    const Region negative[] = {
        {"negative x offset", k2D, 0, -1, 0, 0, 2, 2, 1, false},
        {"negative y offset", k2D, 0, 0, -1, 0, 2, 2, 1, false},
        {"negative slice", k3D, 0, 0, 0, -1, 2, 2, 1, false},
        {"negative width", k2D, 0, 0, 0, 0, -1, 2, 1, false},
        {"negative height", k2D, 0, 0, 0, 0, 2, -1, 1, false},
        {"negative layer count of a 1D array", k1DArray, 0, 0, 0, 0, 4, -1, 1, false},
    };
    regions.insert(regions.end(), std::begin(negative), std::end(negative));
    // The copy takes one slice (z) of a volume; a one-dimensional array's layers from y and height.
    regions.erase(std::remove_if(regions.begin(), regions.end(), [](const Region& c) { return c.depth != 1; }),
                  regions.end());
    OnEachRegion(regions, 0x26, [this](const Region& c, GLDTextureRec* texture) {
        return plugin->copyTexSubImage(session->Context(), texture, 0, c.level, c.x, c.y, c.z, 0, 0, c.width,
                                       c.height);
    });
}

// A level is read from its client image only as far as the image reaches: a level whose image ends
// before the level's slices do (its image height below its height) is left unread, the others are
// uploaded.
TEST_F(Bounds, LoadTextureReadsNoClientImagePastItsEnd)
{
    const struct
    {
        const char* name;
        uint8_t dimensions;
        uint32_t width, height, depth;
        uint16_t rowLength, imageHeight;
        bool read;
        bool compressed = false, rgb = false;
        uint8_t border = 0;
    } cases[] = {
        {"packed volume", k3D, 4, 4, 4, 0, 0, true},
        {"volume of 2-row images, 4 rows high", k3D, 4, 4, 4, 0, 2, false},
        {"volume of 6-row images", k3D, 4, 4, 4, 0, 6, true},
        {"rows of 6 texels", k2D, 4, 4, 1, 6, 0, true},
        {"array of 2-row images, 4 rows high", k2DArray, 4, 4, 3, 0, 2, false},
        {"packed array", k2DArray, 4, 4, 3, 0, 0, true},
        {"one-dimensional array", k1DArray, 4, 4, 1, 0, 0, true},
        {"compressed blocks", k2D, 8, 8, 1, 0, 0, true, true},
        {"compressed array", k2DArray, 8, 8, 3, 0, 0, true, true},
        {"converted volume", k3D, 4, 4, 4, 0, 0, true, false, true},
        {"converted volume of 2-row images", k3D, 4, 4, 4, 0, 2, false, false, true},
        // The border is skipped: a pixel, a row and an image of the image height.
        {"bordered volume", k3D, 6, 6, 6, 0, 0, true, false, false, 1},
        {"bordered volume of 4-row images, 6 rows high", k3D, 6, 6, 6, 0, 4, false, false, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture texture(c.dimensions, c.width, c.height, c.depth, 1, c.rowLength, c.imageHeight, c.compressed, c.rgb);
        texture.T().levels[0][0].border = c.border;
        ASSERT_EQ(plugin->CreateTexture(shared, &texture.record, &texture.T(), &texture.levelData), kGLDNoError);
        EXPECT_EQ(plugin->loadTexture(shared, texture.record), 1);
        // The framework's record of levels still to upload keeps the level that was not read.
        EXPECT_EQ(texture.levelData.levelsToUpload[0], c.read ? 0 : 1);
        EXPECT_EQ(plugin->destroyTexture(shared, texture.record), kGLDNoError);
    }
}

} // namespace
} // namespace gldtest
