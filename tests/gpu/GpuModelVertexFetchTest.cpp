// The GPU model's vertex fetch on hand-made batches: each element reads its buffer at the vertex's
// record (the vertex index, or for instance data the start instance plus the instance over the step
// rate) times the pitch plus its offset, and its four component controls fill one slot of the vertex
// shader's input; indices come from the index buffer in its width, with the base vertex added and the
// cut index restarting; each element format converts its components by its kind; a read the model
// does not implement or that leaves its buffer fails loudly.
#include "tests/gpu/HandBatch.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <limits>

#include <functional>
#include <utility>

namespace
{

using gpuModel::CGpuModel;
using gpuModel::CModelFault;
using gputest::CHandBatch;
using gputest::SObject;
using ::testing::HasSubstr;

// Both objects have this size. It gives 1024 dwords, so the floats 0 to 1023 that fill the vertex
// object are all exact, and no two dwords look alike.
constexpr uint32_t kBufferBytes = 4096;
// Component controls.
constexpr uint32_t kNo = 0, kSrc = 1, k0 = 2, k1 = 3, kVertexId = 5, kInstanceId = 6;
// Format numbers as they stand in an element's first dword; the table of the format test uses the
// same numbers.
constexpr uint32_t kR32G32B32A32 = 0x000, kR32G32B32 = 0x040, kR32G32 = 0x085, kR32 = 0x0D8;
constexpr uint32_t kTriangleList = 4;

// First dword of a vertex element: buffer index from bit 26, valid bit 25, format from bit 16,
// byte offset in the low bits. Nothing is masked, so a format must stay below 0x200 or it spills
// into the valid bit, and an offset must stay below bit 15, the edge flag. Element(3, kR32G32, 4)
// gives 0x0E850004.
uint32_t Element(uint32_t buffer, uint32_t format, uint32_t offset)
{
    return (buffer << 26) | (1u << 25) | (format << 16) | offset;
}
// Second dword of an element, one control per component in four-bit steps down from bit 28.
// Controls(kSrc, kSrc, k0, k1) gives 0x11230000: two components from the buffer, then the
// constants 0 and 1.
uint32_t Controls(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    return (c0 << 28) | (c1 << 24) | (c2 << 20) | (c3 << 16);
}

// One vertex buffer, a window onto the fixture's vertex object. The tests fill it by position, so
// the order of the fields matters: index, dw0, step rate, offset, size.
struct SBuffer
{
    // The slot that elements name as their buffer; it goes into the command's first dword from bit
    // 26 and into the token's payload.
    uint32_t index;
    uint32_t dw0; // pitch and access bits, without the index
    // Counts only when dw0 has the instance bit 20; the per-vertex buffers here leave it 0.
    uint32_t stepRate;
    // The window ends at offset + size, exclusive. A size of 0 makes what the model reports as a
    // null buffer.
    uint32_t offset, size; // size: the bytes from the offset
};

struct SIndices
{
    // A constructor, not aggregate initialisation: GCC's optimiser warns that a vector member of
    // an aggregate in an initialiser list may be used uninitialised.
    SIndices(uint32_t f = 0, bool c = false, std::vector<uint32_t> v = {}) : format(f), cut(c), values(std::move(v)) {}

    uint32_t format; // 0 8-bit, 1 16-bit, 2 32-bit
    // Enables the cut index through bit 10 of the index-buffer command. Without it, an index of
    // all ones is an ordinary index.
    bool cut;
    // Written one after another in the chosen width; bits above that width are masked off.
    std::vector<uint32_t> values;
};

// GoogleTest builds a new fixture for each test, but the cases inside one test share this model
// and its memory. State set by one case therefore stays for the next, which makes the order of
// cases matter.
class GpuModelVertexFetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vertices = device.Object(kBufferBytes);
        indices = device.Object(kBufferBytes);
        // Comes after both objects are created and before the first write through the model's
        // memory.
        model.Memory().Refresh();
        // Dword j of the vertex object holds the float j.
        for (uint32_t j = 0; j < kBufferBytes / 4; ++j)
        {
            // A dword's value tells where it lies, so a wrong address shows up as a wrong number:
            // a fetched 68.0 can only have come from byte 272 of the object.
            model.Memory().Write32(vertices.gpu + 4 * j, gputest::FloatBits(float(j)), "vertex data");
        }
    }

    // The float at byte `offset` of buffer memory that starts `start` bytes into the vertex object.
    static uint32_t Data(uint32_t start, uint64_t offset) { return gputest::FloatBits(float((start + offset) / 4)); }

    // Builds a whole batch: the vertex buffers with their token, the elements, the index buffer if
    // one is given, then the primitive. With an index buffer it also writes the indices into the
    // model's memory at once, so the batch must be built before it is run and a later call
    // overwrites them. Without one, the batch says nothing about index state and the model keeps
    // what it had.
    ksim::SubmittedBuffer Batch(const std::vector<SBuffer>& buffers, const std::vector<uint32_t>& elements,
                                const std::vector<uint32_t>& primitive, const SIndices* ib = nullptr)
    {
        // The low bits hold the command's length less 2. One header dword and four per buffer make
        // 1 + 4n, hence 4n - 1: 3 for one buffer, 7 for two. An empty list would wrap to all ones
        // and spoil the header, so at least one buffer is needed.
        const uint32_t header = 0x78080000u | (4 * uint32_t(buffers.size()) - 1);
        std::vector<uint32_t> payload = {header, uint32_t(buffers.size())};
        std::vector<uint32_t> command = {header};
        for (const SBuffer& b : buffers)
        {
            // The token's payload names the object and the byte range, the end being exclusive,
            // while the command below carries zeros in its two middle dwords. The payload has five
            // dwords per buffer, the command four.
            payload.insert(payload.end(), {vertices.identifier, b.offset, 3, b.offset + b.size, b.index}); // the resource's size
            command.insert(command.end(), {(b.index << 26) | b.dw0, 0, 0, b.stepRate});
        }
        // Again the length less 2, but each element is already two dwords: one element gives 1,
        // three give 5. The list must not be empty.
        std::vector<uint32_t> elementCommand = {0x78090000u | uint32_t(elements.size() - 1)};
        elementCommand.insert(elementCommand.end(), elements.begin(), elements.end());
        CHandBatch batch;
        // The token goes ahead of the command that it describes and whose header it repeats.
        batch.Align().Token(0x32, payload).Dwords(command).Dwords(elementCommand);
        if (ib != nullptr)
        {
            const uint32_t width = 1u << ib->format;
            for (size_t i = 0; i < ib->values.size(); ++i)
            {
                // The indices start 0x40 bytes into their object. Memory is written in whole
                // dwords, so a narrower index is merged into the aligned dword around it and its
                // neighbours are kept. The second 16-bit index lies at byte 0x42: the dword at
                // 0x40 is read, the shift is 16 and the mask 0xFFFF0000.
                const uint64_t at = indices.gpu + 0x40 + i * width;
                const uint32_t word = model.Memory().Read32(at & ~3ull, "indices");
                const uint32_t shift = 8 * uint32_t(at & 3);
                // Width 4 is a case of its own because 1u << 32 is undefined. For the other widths
                // the mask is 0xFF or 0xFFFF before the shift.
                const uint32_t mask = (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
                model.Memory().Write32(at & ~3ull, (word & ~mask) | ((ib->values[i] << shift) & mask), "indices");
            }
            // The range ends right after the last index, so that reading one more must fail. In
            // the command, the width code sits from bit 8 and the cut enable in bit 10: 16-bit
            // indices with the cut give 0x780A0501.
            batch.Align()
                .Token(0x30, {0, indices.identifier, 0x40u, 0x40u + uint32_t(ib->values.size()) * width, 3})
                .Dwords({0x780A0001u | (ib->format << 8) | (ib->cut ? 1u << 10 : 0u), 0, 0});
        }
        return batch.Dwords(primitive).End();
    }


    // Six dwords, so the header's length field is 4. Bit 15 selects indexed access and the
    // topology starts at bit 10: a sequential triangle list has the header 0x7B001004, an indexed
    // one 0x7B009004. A negative base vertex is stored in two's complement, -2 as 0xFFFFFFFE.
    static std::vector<uint32_t> Primitive(bool random, uint32_t count, uint32_t start, uint32_t instances = 1,
                                           uint32_t startInstance = 0, int32_t baseVertex = 0)
    {
        return {0x7B000004u | (random ? 1u << 15 : 0u) | (kTriangleList << 10), count, start, instances,
                startInstance, uint32_t(baseVertex)};
    }

    // Declared before the model, so the device exists when the model is built and is destroyed
    // after it.
    gputest::CSimDevice device;
    CGpuModel model;
    // Tokens refer to these by identifier; the tests' own reads and writes go by the gpu address.
    SObject vertices, indices;
};

TEST_F(GpuModelVertexFetch, ElementsFillOneSlotEachFromTheirFormatAndComponentControls)
{
    const uint32_t one = gputest::FloatBits(1.0f);
    struct SCase
    {
        const char* name;
        std::vector<SBuffer> buffers;
        std::vector<uint32_t> elements;
        std::vector<uint32_t> primitive;
        // Vertex v's slots: data read at `start` + record * pitch + offset, or the controls' constants.
        std::function<std::vector<std::array<uint32_t, 4>>(uint32_t v)> expected;
        // Also gives the number of vertices expected from the draw.
        std::vector<uint32_t> records; // the vertex index of each vertex, checked as read
    };
    const std::vector<SCase> cases = {
        {"four floats",
         {{0, 16, 0, 0x100, 256}},
         {Element(0, kR32G32B32A32, 0), Controls(kSrc, kSrc, kSrc, kSrc)},
         Primitive(false, 3, 1),
         [](uint32_t v)
         {
             // The draw starts at vertex 1, so vertex 0 reads record 1: byte 0x100 + 16 is 272,
             // which holds 68.0.
             const uint32_t r = v + 1;
             return std::vector<std::array<uint32_t, 4>>{
                 {Data(0x100, r * 16), Data(0x100, r * 16 + 4), Data(0x100, r * 16 + 8), Data(0x100, r * 16 + 12)}};
         },
         {1, 2, 3}},
        {"a header of zeros, then three floats and 1.0 at an offset",
         {{0, 20, 0, 0x40, 200}},
         {Element(0, kR32G32B32A32, 0), Controls(k0, k0, k0, k0), Element(0, kR32G32B32, 8),
          Controls(kSrc, kSrc, kSrc, k1)},
         Primitive(false, 2, 0),
         [=](uint32_t v)
         {
             // Vertex 1 reads at 20 + 8 = 28 bytes into the buffer, byte 92 of the object, so its
             // first component is 23.0. The first element takes nothing from the buffer, yet it
             // still fills a slot.
             const uint64_t at = v * 20 + 8;
             return std::vector<std::array<uint32_t, 4>>{
                 {0, 0, 0, 0}, {Data(0x40, at), Data(0x40, at + 4), Data(0x40, at + 8), one}};
         },
         {0, 1}},
        {"two floats, one float with the vertex and instance IDs, an invalid element between",
         {{3, 12, 0, 0, 120}},
         {Element(3, kR32G32, 4), Controls(kSrc, kSrc, k0, k1), Element(3, kR32, 0) & ~(1u << 25),
          Controls(kSrc, kSrc, kSrc, kSrc), Element(3, kR32, 0), Controls(kSrc, kVertexId, kInstanceId, kNo)},
         Primitive(false, 2, 5),
         [=](uint32_t v)
         {
             // Vertex 0 is record 5 at byte 60, and its element at offset 4 gives 16.0 and 17.0.
             // The vertex ID includes the start vertex, so it is 5 here. Three elements give only
             // two slots, because the one without its valid bit takes none; the component that is
             // not stored is expected as 0.
             const uint64_t at = (v + 5) * 12;
             return std::vector<std::array<uint32_t, 4>>{{Data(0, at + 4), Data(0, at + 8), 0, one},
                                                         {Data(0, at), v + 5, 0, 0}};
         },
         {5, 6}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This fault means success. The batches set up no vertex shader, so the model stops there,
        // after the vertices were fetched and recorded. A fault in the fetch itself has another
        // text and fails the check.
        EXPECT_THAT(gputest::RunFault(model, Batch(c.buffers, c.elements, c.primitive)),
                    HasSubstr("vertex shader: no vertex-shader state"));
        // Must be an assertion that ends the test, since back() on an empty list is undefined. The
        // size check below likewise guards the indexing by v.
        ASSERT_FALSE(model.Draws().empty());
        const std::vector<gpuModel::SFetchedVertex>& got = model.Draws().back().vertices;
        ASSERT_EQ(got.size(), c.records.size());
        for (uint32_t v = 0; v < got.size(); ++v)
        {
            SCOPED_TRACE("vertex " + std::to_string(v));
            EXPECT_FALSE(got[v].cut);
            EXPECT_EQ(got[v].index, c.records[v]);
            EXPECT_EQ(got[v].slots, c.expected(v));
        }
    }
}

// The bytes of little-endian values of `width` bytes each.
std::vector<uint8_t> Le(uint32_t width, const std::vector<uint64_t>& values)
{
    std::vector<uint8_t> out;
    // Lowest byte first, so Le(2, {0x3C00}) gives 00 3C. Bits above the width are dropped, which
    // lets 32-bit values pass through the 64-bit list; the width must not exceed 8.
    for (uint64_t v : values)
        for (uint32_t b = 0; b < width; ++b)
            out.push_back(uint8_t(v >> (8 * b)));
    return out;
}
// Goes through the bit patterns, so 1.5 becomes the bytes 00 00 C0 3F whatever the byte order of
// the host.
std::vector<uint8_t> Floats(const std::vector<float>& values)
{
    std::vector<uint64_t> bits;
    for (float f : values)
        bits.push_back(gputest::FloatBits(f));
    return Le(4, bits);
}
// Expected quotients are worked out in double and rounded to float at the end. The results are
// compared as bits, without tolerance, so a last-place difference fails and -0.0 differs from 0.0.
uint32_t F(double value) { return gputest::FloatBits(float(value)); }

// One vertex of each element format, its buffer ending at the element's last byte, with the component
// controls a format of its component count gets (the missing ones 0, 0 and 1). Each lane is GL's
// conversion of its component: UNORM c / (2^b - 1); SNORM c / (2^(b-1) - 1), at least -1; SCALED the
// integer as a float; UINT and SINT the integer (sign-extended); half floats widened exactly. The 1 of
// a missing component is the integer 1 for UINT and SINT formats, else 1.0.
TEST_F(GpuModelVertexFetch, EachElementFormatConvertsItsComponentsByItsKind)
{
    const uint32_t one = F(1.0), int1 = 1;
    struct SCase
    {
        uint32_t format;
        const char* name;
        // Picks the row of component controls, so it must be 1 to 4.
        uint32_t components;
        // One element exactly as it lies in memory; its length also serves as the buffer's pitch
        // and size.
        std::vector<uint8_t> bytes;
        std::array<uint32_t, 4> lanes;
    };
    // The values sit mostly at the edges: zero, one step, the sign bit, the maximum. The same byte
    // reads differently by kind: 0xFF is 1.0 as UNORM, -1/127 as SNORM, -1.0 as SSCALED and
    // 0xFFFFFFFF as SINT. Mixed values within a row also show a swapped component order.
    const std::vector<SCase> cases = {
        {0x000, "R32G32B32A32_FLOAT", 4, Floats({1.5f, -2.0f, 0.25f, 8.0f}), {F(1.5), F(-2), F(0.25), F(8)}},
        {0x040, "R32G32B32_FLOAT", 3, Floats({3.0f, -0.5f, 1e-3f}), {F(3), F(-0.5), F(1e-3f), one}},
        {0x085, "R32G32_FLOAT", 2, Floats({-7.0f, 0.125f}), {F(-7), F(0.125), 0, one}},
        {0x0D8, "R32_FLOAT", 1, Floats({42.0f}), {F(42), 0, 0, one}},
        // Halves: 1, -2, the smallest denormal 2^-24, infinity; 1365/4096 and the largest, -65504;
        // negative zero.
        {0x084, "R16G16B16A16_FLOAT", 4, Le(2, {0x3C00, 0xC000, 0x0001, 0x7C00}),
         {F(1), F(-2), F(std::ldexp(1.0, -24)), F(std::numeric_limits<float>::infinity())}},
        {0x0D0, "R16G16_FLOAT", 2, Le(2, {0x3555, 0xFBFF}), {F(1365.0 / 4096), F(-65504), 0, one}},
        {0x10E, "R16_FLOAT", 1, Le(2, {0x8000}), {F(-0.0), 0, 0, one}},

        {0x0C7, "R8G8B8A8_UNORM", 4, {0, 1, 128, 255}, {F(0), F(1 / 255.0), F(128 / 255.0), F(1)}},
        {0x106, "R8G8_UNORM", 2, {51, 204}, {F(51 / 255.0), F(204 / 255.0), 0, one}},
        {0x140, "R8_UNORM", 1, {77}, {F(77 / 255.0), 0, 0, one}},
        // Blue, green, red, alpha in memory; red first in the lanes.
        {0x0C0, "B8G8R8A8_UNORM", 4, {10, 20, 30, 40}, {F(30 / 255.0), F(20 / 255.0), F(10 / 255.0), F(40 / 255.0)}},
        {0x0C9, "R8G8B8A8_SNORM", 4, {0x7F, 0x81, 0x80, 0x40}, {F(1), F(-1), F(-1), F(64 / 127.0)}},
        {0x107, "R8G8_SNORM", 2, {0xFF, 0x01}, {F(-1 / 127.0), F(1 / 127.0), 0, one}},
        {0x141, "R8_SNORM", 1, {0xC0}, {F(-64 / 127.0), 0, 0, one}},
        {0x0F5, "R8G8B8A8_USCALED", 4, {0, 7, 200, 255}, {F(0), F(7), F(200), F(255)}},
        {0x11D, "R8G8_USCALED", 2, {3, 250}, {F(3), F(250), 0, one}},
        {0x14A, "R8_USCALED", 1, {128}, {F(128), 0, 0, one}},
        {0x0F4, "R8G8B8A8_SSCALED", 4, {0x80, 0xFF, 5, 0x7F}, {F(-128), F(-1), F(5), F(127)}},
        {0x11C, "R8G8_SSCALED", 2, {0xFE, 0x02}, {F(-2), F(2), 0, one}},
        {0x149, "R8_SSCALED", 1, {0x9C}, {F(-100), 0, 0, one}},
        {0x0CB, "R8G8B8A8_UINT", 4, {0, 7, 200, 255}, {0, 7, 200, 255}},
        {0x109, "R8G8_UINT", 2, {9, 0xF0}, {9, 240, 0, int1}},
        {0x143, "R8_UINT", 1, {0x80}, {128, 0, 0, int1}},
        {0x0CA, "R8G8B8A8_SINT", 4, {0x80, 0xFF, 5, 0x7F}, {uint32_t(-128), uint32_t(-1), 5, 127}},
        {0x108, "R8G8_SINT", 2, {0x81, 0x01}, {uint32_t(-127), 1, 0, int1}},
        {0x142, "R8_SINT", 1, {0xFF}, {uint32_t(-1), 0, 0, int1}},

        {0x080, "R16G16B16A16_UNORM", 4, Le(2, {0, 1, 0x8000, 0xFFFF}),
         {F(0), F(1 / 65535.0), F(32768 / 65535.0), F(1)}},
        {0x0CC, "R16G16_UNORM", 2, Le(2, {0x1234, 0xFFFF}), {F(0x1234 / 65535.0), F(1), 0, one}},
        {0x10A, "R16_UNORM", 1, Le(2, {0x00FF}), {F(255 / 65535.0), 0, 0, one}},
        {0x081, "R16G16B16A16_SNORM", 4, Le(2, {0x7FFF, 0x8001, 0x8000, 0x4000}),
         {F(1), F(-1), F(-1), F(16384 / 32767.0)}},
        {0x0CD, "R16G16_SNORM", 2, Le(2, {0xFFFF, 0x0100}), {F(-1 / 32767.0), F(256 / 32767.0), 0, one}},
        {0x10B, "R16_SNORM", 1, Le(2, {0xC000}), {F(-16384 / 32767.0), 0, 0, one}},
        {0x094, "R16G16B16A16_USCALED", 4, Le(2, {65535, 2, 0x8000, 40000}), {F(65535), F(2), F(32768), F(40000)}},
        {0x0F7, "R16G16_USCALED", 2, Le(2, {300, 1}), {F(300), F(1), 0, one}},
        {0x11F, "R16_USCALED", 1, Le(2, {0xABCD}), {F(0xABCD), 0, 0, one}},
        {0x093, "R16G16B16A16_SSCALED", 4, Le(2, {0x8000, 0xFFFF, 0x7FFF, 12}), {F(-32768), F(-1), F(32767), F(12)}},
        {0x0F6, "R16G16_SSCALED", 2, Le(2, {0xFF00, 0x0100}), {F(-256), F(256), 0, one}},
        {0x11E, "R16_SSCALED", 1, Le(2, {0x8001}), {F(-32767), 0, 0, one}},
        {0x083, "R16G16B16A16_UINT", 4, Le(2, {65535, 2, 0x8000, 40000}), {65535, 2, 0x8000, 40000}},
        {0x0CF, "R16G16_UINT", 2, Le(2, {0xFFFE, 3}), {0xFFFE, 3, 0, int1}},
        {0x10D, "R16_UINT", 1, Le(2, {0x8000}), {0x8000, 0, 0, int1}},
        {0x082, "R16G16B16A16_SINT", 4, Le(2, {0x8000, 0xFFFF, 0x7FFF, 12}), {uint32_t(-32768), uint32_t(-1), 32767, 12}},
        {0x0CE, "R16G16_SINT", 2, Le(2, {0xFFFE, 3}), {uint32_t(-2), 3, 0, int1}},
        {0x10C, "R16_SINT", 1, Le(2, {0x8000}), {uint32_t(-32768), 0, 0, int1}},

        {0x003, "R32G32B32A32_UNORM", 4, Le(4, {0, 1, 0x80000000u, 0xFFFFFFFFu}),
         {F(0), F(1 / 4294967295.0), F(2147483648.0 / 4294967295.0), F(1)}},
        {0x043, "R32G32B32_UNORM", 3, Le(4, {0x40000000u, 0, 0xFFFFFFFFu}), {F(1073741824.0 / 4294967295.0), F(0), F(1), one}},
        {0x08B, "R32G32_UNORM", 2, Le(4, {3, 0xFFFFFFFFu}), {F(3 / 4294967295.0), F(1), 0, one}},
        {0x0F1, "R32_UNORM", 1, Le(4, {0xC0000000u}), {F(3221225472.0 / 4294967295.0), 0, 0, one}},
        {0x004, "R32G32B32A32_SNORM", 4, Le(4, {0x7FFFFFFFu, 0x80000001u, 0x80000000u, 0x40000000u}),
         {F(1), F(-1), F(-1), F(1073741824.0 / 2147483647.0)}},
        {0x044, "R32G32B32_SNORM", 3, Le(4, {0xFFFFFFFFu, 1, 0xC0000000u}),
         {F(-1 / 2147483647.0), F(1 / 2147483647.0), F(-1073741824.0 / 2147483647.0), one}},
        {0x08C, "R32G32_SNORM", 2, Le(4, {0x80000000u, 0x7FFFFFFFu}), {F(-1), F(1), 0, one}},
        {0x0F2, "R32_SNORM", 1, Le(4, {0xFFFF0000u}), {F(-65536 / 2147483647.0), 0, 0, one}},
        // 2^32 - 1 and 2^24 + 1 become the nearest float, ties to even.
        {0x008, "R32G32B32A32_USCALED", 4, Le(4, {0xFFFFFFFFu, 16777217, 3, 0x80000000u}),
         {F(4294967296.0), F(16777216), F(3), F(2147483648.0)}},
        {0x046, "R32G32B32_USCALED", 3, Le(4, {1, 2, 3}), {F(1), F(2), F(3), one}},
        {0x096, "R32G32_USCALED", 2, Le(4, {1000000, 16777219}), {F(1000000), F(16777220), 0, one}},
        {0x0F9, "R32_USCALED", 1, Le(4, {7}), {F(7), 0, 0, one}},
        {0x007, "R32G32B32A32_SSCALED", 4, Le(4, {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 5}),
         {F(-2147483648.0), F(-1), F(2147483648.0), F(5)}},
        {0x045, "R32G32B32_SSCALED", 3, Le(4, {0xFFFFFFFBu, 0, 9}), {F(-5), F(0), F(9), one}},
        {0x095, "R32G32_SSCALED", 2, Le(4, {0xFF000000u, 100}), {F(-16777216), F(100), 0, one}},
        {0x0F8, "R32_SSCALED", 1, Le(4, {0xFFFFFFFEu}), {F(-2), 0, 0, one}},
        {0x002, "R32G32B32A32_UINT", 4, Le(4, {0xFFFFFFFFu, 1, 0x80000000u, 0xDEADBEEFu}),
         {0xFFFFFFFFu, 1, 0x80000000u, 0xDEADBEEFu}},
        {0x042, "R32G32B32_UINT", 3, Le(4, {4, 5, 6}), {4, 5, 6, int1}},
        {0x086, "R32G32_UINT", 2, Le(4, {0x12345678u, 0}), {0x12345678u, 0, 0, int1}},
        {0x0D7, "R32_UINT", 1, Le(4, {0xCAFEF00Du}), {0xCAFEF00Du, 0, 0, int1}},
        {0x001, "R32G32B32A32_SINT", 4, Le(4, {0xFFFFFFFFu, 0x80000000u, 0, 7}), {0xFFFFFFFFu, 0x80000000u, 0, 7}},
        {0x041, "R32G32B32_SINT", 3, Le(4, {0xFFFFFFF0u, 2, 3}), {0xFFFFFFF0u, 2, 3, int1}},
        {0x087, "R32G32_SINT", 2, Le(4, {0x80000001u, 1}), {0x80000001u, 1, 0, int1}},
        {0x0D6, "R32_SINT", 1, Le(4, {0xFFFFFF00u}), {0xFFFFFF00u, 0, 0, int1}},
    };
    // The element's bytes overwrite the fixture's floats from here on. A shorter element leaves
    // bytes of the previous case behind it, but they lie outside its buffer.
    constexpr uint32_t kStart = 0x300;
    // Indexed by the component count; row 0 is only there so that the count needs no adjusting.
    // The same control k1 yields 1.0 or the integer 1, depending on the element's format.
    const uint32_t byComponents[5][4] = {
        {}, {kSrc, k0, k0, k1}, {kSrc, kSrc, k0, k1}, {kSrc, kSrc, kSrc, k1}, {kSrc, kSrc, kSrc, kSrc}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        memcpy(model.Memory().Bytes(vertices.gpu + kStart, c.bytes.size(), "element"), c.bytes.data(), c.bytes.size());
        const uint32_t* controls = byComponents[c.components];
        // The buffer's last byte is the element's: a read of more bytes fails.
        EXPECT_THAT(gputest::RunFault(model, Batch({{0, uint32_t(c.bytes.size()), 0, kStart, uint32_t(c.bytes.size())}},
                                                   {Element(0, c.format, 0),
                                                    Controls(controls[0], controls[1], controls[2], controls[3])},
                                                   Primitive(false, 1, 0))),
                    HasSubstr("vertex shader: no vertex-shader state"));
        ASSERT_FALSE(model.Draws().empty());
        const std::vector<gpuModel::SFetchedVertex>& got = model.Draws().back().vertices;
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].slots.size(), 1u);
        // One comparison of all four lanes, so the constants for missing components are checked
        // together with the converted ones.
        EXPECT_EQ(got[0].slots[0], c.lanes);
    }
}

// Indices in each width, the base vertex added, the cut index (all ones of the width) restarting
// only where the index buffer enables it. The buffer's pitch is 0, so that every index reads its first
// float and the vertex ID shows the index.
TEST_F(GpuModelVertexFetch, IndexedVerticesReadTheIndexBufferInItsWidth)
{
    struct SCase
    {
        const char* name;
        SIndices ib;
        // Counts indices from the start of the index buffer, not vertices.
        uint32_t start;
        int32_t baseVertex;
        // 64 bits wide so that -1 stays apart from every 32-bit vertex index. Its length is the
        // draw's vertex count, which may be less than the number of indices written.
        std::vector<int64_t> ids; // -1: a cut
    };
    // The cut is decided on the index as read, before the base vertex is added: with base 1,
    // 0xFFFE becomes the vertex 0xFFFF and is no cut, while 0xFFFF cuts. A cut still takes a place
    // among the vertices. With base -2, index 40 gives vertex 38.
    const std::vector<SCase> cases = {
        {"8-bit from the second", {0, false, {9, 3, 7, 0xFF}}, 1, 0, {3, 7, 0xFF}},
        {"8-bit with the cut", {0, true, {1, 0xFF, 4}}, 0, 0, {1, -1, 4}},
        {"16-bit with the cut and a base vertex", {1, true, {2, 0xFFFF, 0, 5}}, 0, 1, {3, -1, 1, 6}},
        {"16-bit, the cut index disabled", {1, false, {2, 0xFFFF}}, 0, 0, {2, 0xFFFF}},
        {"16-bit, all ones of 32 bits is no cut", {1, true, {0xFFFE}}, 0, 1, {0xFFFF}},
        {"32-bit with a negative base vertex", {2, true, {40, 0xFFFFFFFFu, 12}}, 0, -2, {38, -1, 10}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(gputest::RunFault(model, Batch({{0, 0, 0, 0x80, 4}}, {Element(0, kR32, 0), Controls(kSrc, kVertexId, k0, k0)},
                                Primitive(true, uint32_t(c.ids.size()), c.start, 1, 0, c.baseVertex), &c.ib)),
                    HasSubstr("vertex shader: no vertex-shader state"));
        ASSERT_FALSE(model.Draws().empty());
        const std::vector<gpuModel::SFetchedVertex>& got = model.Draws().back().vertices;
        ASSERT_EQ(got.size(), c.ids.size());
        for (size_t v = 0; v < got.size(); ++v)
        {
            SCOPED_TRACE("vertex " + std::to_string(v));
            // For a cut only the flag is checked, since it stands for no vertex data.
            EXPECT_EQ(got[v].cut, c.ids[v] < 0);
            if (c.ids[v] >= 0)
            {
                // The float at byte 0x80 is 32.0 for each vertex, as the pitch of 0 cancels the
                // index; only the ID in the second component changes.
                const std::array<uint32_t, 4> slot = {Data(0x80, 0), uint32_t(c.ids[v]), 0, 0};
                ASSERT_EQ(got[v].slots.size(), 1u);
                EXPECT_EQ(got[v].slots[0], slot);
            }
        }
    }
}

// Instance data: the record is the start instance plus the instance over the step rate; per-vertex
// data beside it reads by the vertex index in every instance.
TEST_F(GpuModelVertexFetch, InstanceDataStepsByTheStepRateFromTheStartInstance)
{
    // Bit 20 of a buffer's first dword marks it as stepping per instance; the pitch stays in the
    // low bits.
    const uint32_t instanceData = 1u << 20;
    // Both buffers end at the last byte read: 2 vertices of 8 bytes, records 3 to 5 of 4 bytes.
    EXPECT_THAT(gputest::RunFault(model, Batch({{0, 8, 0, 0, 16}, {1, instanceData | 4, 2, 0x200, 24}},
                            {Element(0, kR32G32, 0), Controls(kSrc, kSrc, kInstanceId, kVertexId),
                             Element(1, kR32, 0), Controls(kSrc, k0, k0, k0)},
                            Primitive(false, 2, 0, 5, 3))),
                HasSubstr("vertex shader: no vertex-shader state"));
    ASSERT_FALSE(model.Draws().empty());
    const std::vector<gpuModel::SFetchedVertex>& got = model.Draws().back().vertices;
    // Two vertices times five instances, all in one list, instance after instance.
    ASSERT_EQ(got.size(), 10u);
    for (uint32_t k = 0; k < 10; ++k)
    {
        SCOPED_TRACE("vertex " + std::to_string(k));
        // Undoes that order: entry 5 is vertex 1 of instance 2.
        const uint32_t v = k % 2, instance = k / 2;
        // With start instance 3 and step rate 2, instances 0 and 1 read record 3, 2 and 3 read
        // record 4, and 4 reads record 5. Instance 2 thus gets byte 0x200 + 16, which holds 132.0.
        // The instance ID in the first slot counts from 0, without the start instance.
        const std::vector<std::array<uint32_t, 4>> slots = {
            {Data(0, v * 8), Data(0, v * 8 + 4), instance, v}, {Data(0x200, (3 + instance / 2) * 4), 0, 0, 0}};
        EXPECT_EQ(got[k].instance, instance);
        EXPECT_EQ(got[k].slots, slots);
    }
}

TEST_F(GpuModelVertexFetch, FailsLoudlyOnWhatItDoesNotFetch)
{
    // Reads 16 bytes per vertex. With a buffer of 47 bytes, vertex 2 needs bytes 32 to 47 and
    // misses just the last one.
    const std::vector<uint32_t> four = {Element(0, kR32G32B32A32, 0), Controls(kSrc, kSrc, kSrc, kSrc)};
    // Two 16-bit indices; a draw of three asks for index 2, which begins exactly at the end of the
    // range.
    const SIndices past = {1, false, {0, 1}};
    // The index-buffer state stays with the context: the case without one runs first.
    const std::vector<gputest::SFaultCase> cases = {
        {"an indexed draw without an index buffer",
         [&] { return Batch({{0, 16, 0, 0, 64}}, four, Primitive(true, 1, 0)); },
         {"random access without index-buffer state"}},
        {"a format it does not read",
         [&] { return Batch({{0, 16, 0, 0, 64}}, {Element(0, 0x0C2, 0), Controls(kSrc, kSrc, kSrc, kSrc)},
                            Primitive(false, 1, 0)); },
         {"vertex fetch: element 0 format 0xc2 is not modelled"}},
        {"the last vertex one byte past the buffer",
         [&] { return Batch({{0, 16, 0, 0, 47}}, four, Primitive(false, 3, 0)); },
         {"16 bytes at", "for vertex 2 run past vertex buffer 0's last byte"}},
        {"an index past the index buffer",
         [&]
         {
             // The pointer to this local copy is good for the call, as Batch writes the indices
             // out before it returns and does not keep it.
             SIndices ib = past;
             return Batch({{0, 16, 0, 0, 64}}, four, Primitive(true, 3, 0), &ib);
         },
         {"index 2 at", "past the index buffer's last byte"}},
        {"a buffer never set",
         [&] { return Batch({{0, 16, 0, 0, 64}}, {Element(4, kR32, 0), Controls(kSrc, k0, k0, k0)},
                            Primitive(false, 1, 0)); },
         {"element 0 reads vertex buffer 4, which was never set"}},
        {"a null buffer",
         [&] { return Batch({{0, 16, 0, 0, 0}}, four, Primitive(false, 1, 0)); },
         {"a null buffer or one without an address"}},
        {"a source component the format lacks",
         [&] { return Batch({{0, 16, 0, 0, 64}}, {Element(0, kR32G32, 0), Controls(kSrc, kSrc, kSrc, k1)},
                            Primitive(false, 1, 0)); },
         {"stores source component 2 of R32G32_FLOAT"}},
        {"a store after no store",
         [&] { return Batch({{0, 16, 0, 0, 64}}, {Element(0, kR32G32, 0), Controls(kSrc, kNo, kSrc, k1)},
                            Primitive(false, 1, 0)); },
         {"stores component 2 after one it does not store"}},
        {"the edge flag",
         [&] { return Batch({{0, 16, 0, 0, 64}}, {Element(0, kR32, 0) | (1u << 15), Controls(kSrc, kNo, kNo, kNo)},
                            Primitive(false, 1, 0)); },
         {"the edge flag and reserved bits are not modelled"}},
        {"step rate 0",
         [&] { return Batch({{0, (1u << 20) | 16, 0, 0, 64}}, four, Primitive(false, 1, 0)); },
         {"instance step rate 0 is not modelled"}},
        {"an indirect primitive",
         [&]
         {
             std::vector<uint32_t> p = Primitive(false, 1, 0);
             // Turns the header 0x7B001004 into the 0x7B001204 that the message must quote.
             p[0] |= 1u << 9;
             return Batch({{0, 16, 0, 0, 64}}, four, p);
         },
         {"3DPrimitive header 0x7b001204"}},
        {"a seven-dword primitive whose last dword is not 0",
         [&]
         {
             std::vector<uint32_t> p = Primitive(false, 1, 0);
             // Raises the length field from 4 to 5 to match the dword added next; otherwise the
             // extra dword would lie outside the command. It is dword 6, counting the header as 0.
             p[0] += 1;
             p.push_back(1);
             return Batch({{0, 16, 0, 0, 64}}, four, p);
         },
         {"3DPrimitive dword 6 0x1 is not modelled"}},
    };
    gputest::ExpectFaults(model, cases, "offset 0x");
}

} // namespace
