// Pixel draws and copies: the points and their vertices, the zoomed depth and stencil draws inside the
// converted image, the draw-pixels shaders per draw-buffer mask run by the IR interpreter, the state
// context and vertex layout given back, and the depth-stencil and stencil copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Gen6/context/Dispatch.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/PixelDraw.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gen6/support/PixelFixture.h"
#include "tests/shader/support/IRInterpreter.h"

namespace gen6test
{
namespace
{

// Fixture for draws and copies whose points are read back from the recorded vertices and state
// calls. The device number goes on to the base fixture, so a derived fixture can run the same
// helpers on another generation.
class PixelDraw : public PixelTest
{
public:
    explicit PixelDraw(uint64_t device = ksim::kDeviceGen6) : PixelTest(device) {}
    // Writes the zoom flags together with the two factors, x first and y four bytes after it. The
    // values stay in the GL state, so later draws of the same test are zoomed too until the next
    // call.
    void Zoom(float x, float y)
    {
        Put<uint8_t>(kGLDStateZoomFlags, 0xC0);
        Put<float>(kGLDStatePixelTransfer, x);
        Put<float>(kGLDStatePixelTransfer + 4, y);
    }
    // Draws client pixels (internal image 0) and expects the entry to return 1. That result does
    // not prove that anything was drawn: the unsupported format below returns 1 as well and sends
    // nothing.
    void Draw(float x, float y, int32_t width, int32_t height, uint32_t format, uint32_t type, const void* pixels)
    {
        const GLTCoord2 raster = {x, y};
        EXPECT_EQ(glrDrawPixels(context, &raster, width, height, format, type, pixels, 0), 1u);
    }
    // The depth-stencil points of the last draw: x, y, depth and the stencil reference of each.
    struct Point
    {
        float x, y, depth;
        std::string reference;
    };
    // Pairs vertices with stencil references by index. The mark limits the vertices, while the
    // references come from the recorded calls, which run back to the last ClearCalls. A test that
    // draws twice must therefore clear the calls between the draws, or the counts no longer match.
    std::vector<Point> Points(const Mark& m) const
    {
        // Four floats a vertex: x, y, depth and a w that must be 1.
        const auto vertices = VerticesSince(m, 4);
        const auto references = Calls("SetStencilReferenceValue");
        EXPECT_EQ(vertices.size(), references.size()) << "one reference a point";
        std::vector<Point> out;
        // Stops at the shorter list, so a count mismatch is reported by the expectation above
        // instead of reading past an end.
        for (size_t i = 0; i < vertices.size() && i < references.size(); ++i)
        {
            EXPECT_EQ(vertices[i][3], 1.0f);
            out.push_back({vertices[i][0], vertices[i][1], vertices[i][2], references[i]});
        }
        return out;
    }
};

// Packs a pixel of type 0x84FA: depth in the upper 24 bits, stencil in the low 8.
// DepthStencil(0x800000, 3) gives 0x80000003. Nothing is masked, so a stencil above 255 would run
// into the depth.
uint32_t DepthStencil(uint32_t depth24, uint32_t stencil)
{
    return depth24 << 8 | stencil;
}

// The text the state processor records for a reference value, in decimal: Reference(0x21) is
// "SetStencilReferenceValue(33)".
std::string Reference(uint32_t s)
{
    return "SetStencilReferenceValue(" + std::to_string(s) + ")";
}

// A colour vertex is eight floats: x, y, 0, 1, then red, green, blue, alpha. For the first pixel,
// red is the third byte, 204 / 255 = 0.8, and raster (10, 5) gives the centre (10.5, 5.5).
TEST_F(PixelDraw, ColourPointsCarryTheConvertedColour)
{
    // Bytes: blue, green, red, alpha; divided by 255 into red, green, blue, alpha.
    const uint8_t bytes[8] = {51, 102, 204, 255, 0, 1, 2, 3};
    Mark m = MarkVertices();
    Draw(10.0f, 5.0f, 2, 1, 0x80E1, 0x1401, bytes);
    auto v = VerticesSince(m, 8);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], (std::vector<float>{10.5f, 5.5f, 0, 1, float(204 / 255.0), float(102 / 255.0),
                                        float(51 / 255.0), 1.0f}));
    EXPECT_EQ(v[1], (std::vector<float>{11.5f, 5.5f, 0, 1, float(2 / 255.0), float(1 / 255.0), 0.0f,
                                        float(3 / 255.0)}));
    EXPECT_EQ(Calls("SetPrimitiveTopology"), (std::vector<std::string>{"SetPrimitiveTopology(0)"}))
        << "one point list a row";

    // On a target of colour code 13 float pixels reach the vertices unchanged, past 0..1 too.
    SetDrawable(16, 8, 13);
    // In the same blue, green, red, alpha order: 2.0 is red and arrives first, 0.25 is blue and
    // arrives third. The values -0.5, 2.0 and 7.0 would show a clamp to 0..1.
    const float floats[4] = {0.25f, -0.5f, 2.0f, 7.0f};
    m = MarkVertices();
    Draw(0.0f, 0.0f, 1, 1, 0x80E1, 0x1406, floats);
    v = VerticesSince(m, 8);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], (std::vector<float>{0.5f, 0.5f, 0, 1, 2.0f, -0.5f, 0.25f, 7.0f}));
}

TEST_F(PixelDraw, ColourIgnoresZoomAndRowsFollowTheYInversion)
{
    // With factor 3 honoured, the 2 by 2 image would cover 6 by 6 pixels. Exactly four points one
    // pixel apart show that colour draws leave the zoom out.
    Zoom(3.0f, 3.0f);
    const uint8_t bytes[16] = {};
    Mark m = MarkVertices();
    Draw(2.0f, 3.0f, 2, 2, 0x80E1, 0x1401, bytes);
    auto v = VerticesSince(m, 8);
    ASSERT_EQ(v.size(), 4u);
    // Points come row by row, the first image row first, and left to right within a row.
    const float plain[4][2] = {{2.5f, 3.5f}, {3.5f, 3.5f}, {2.5f, 4.5f}, {3.5f, 4.5f}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((std::vector<float>{v[i][0], v[i][1]}), (std::vector<float>{plain[i][0], plain[i][1]})) << i;

    // Inverted (target height 8): y = 8 - 3 = 5, centre 5.5, then 8 - 5.5 = 2.5 and rows going down.
    Put<uint8_t>(kGLDStateRendererFlags, 0x2);
    m = MarkVertices();
    Draw(2.0f, 3.0f, 2, 2, 0x80E1, 0x1401, bytes);
    v = VerticesSince(m, 8);
    ASSERT_EQ(v.size(), 4u);
    const float inverted[4][2] = {{2.5f, 2.5f}, {3.5f, 2.5f}, {2.5f, 1.5f}, {3.5f, 1.5f}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((std::vector<float>{v[i][0], v[i][1]}), (std::vector<float>{inverted[i][0], inverted[i][1]})) << i;
}

TEST_F(PixelDraw, DepthStencilPixelsBecomeDepthAndReference)
{
    Put<uint8_t>(kGLDStateDepthMask, 1);
    // The first word has depth 0xFFFFFF, the largest 24-bit value, hence 1.0, with stencil 7. The
    // second, 256, is depth 1 with stencil 0, hence 1 / 16777215, the smallest step above zero.
    const uint32_t pixels[2] = {0xFFFFFF07u, 256u};
    const Mark m = MarkVertices();
    Draw(4.0f, 1.0f, 2, 1, 0x84F9, 0x84FA, pixels);
    const auto points = Points(m);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].depth, 1.0f);
    EXPECT_EQ(points[0].reference, Reference(7));
    EXPECT_EQ(points[1].depth, float(1.0 / 16777215.0));
    EXPECT_EQ(points[1].reference, Reference(0));
    // The stencil reference is state, not vertex data, so it can change only between primitives.
    // Two pixels therefore need two point lists, where a row of colour points shares one.
    EXPECT_EQ(Calls("SetPrimitiveTopology").size(), 2u) << "one point a primitive";
    EXPECT_EQ(Calls("SetDepthWriteEnable"), (std::vector<std::string>{"SetDepthWriteEnable(true)"}));
    EXPECT_EQ(Calls("SetStencilTestEnable"), (std::vector<std::string>{"SetStencilTestEnable(true)"}));

    // Stencil pixels: depth 0, the byte as reference, depth writes off.
    const uint8_t stencil[3] = {9, 0, 255};
    // Without this the two references of the first draw would still be listed, and Points would
    // pair them with the new vertices.
    State()->ClearCalls();
    const Mark n = MarkVertices();
    Draw(0.0f, 0.0f, 3, 1, 0x1901, 0x1401, stencil);
    const auto s = Points(n);
    ASSERT_EQ(s.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(s[i].depth, 0.0f);
        EXPECT_EQ(s[i].reference, Reference(stencil[i]));
    }
    // The depth mask set at the start is still 1 here, so it is the stencil format that turns
    // depth writes off.
    EXPECT_EQ(Calls("SetDepthWriteEnable"), (std::vector<std::string>{"SetDepthWriteEnable(false)"}));
}

// Zoomed depth draws: each drawn centre takes the source pixel whose zoomed area holds it, and
// reads inside the converted image whatever the zoom (below 1 too).
TEST_F(PixelDraw, ZoomedDepthDrawsReadTheSourcePixelUnderEachCentre)
{
    // One zoomed draw at raster (10, 2), with the points expected from it.
    struct Case
    {
        const char* name;
        float zx, zy;
        int32_t width, height;
        std::vector<float> xs; // centres of the first row
        float y;               // centre of the first row
        std::vector<uint32_t> sources; // source pixel index of each point, first row
        size_t rows;
    };
    // A source column is (centre - raster) / zoom, rounded down, and rows work likewise. Zoom -1:
    // (9.5 - 10) / -1 = 0.5, column 0. Zoom 2: centres 10.5 and 11.5 give 0.25 and 0.75, both
    // column 0. Zoom 0.5: 10.5 gives column 1, 11.5 gives column 3, and y 2.5 gives row 1, so in
    // an image 4 wide the indices are 4 + 1 = 5 and 4 + 3 = 7.
    const Case cases[] = {
        {"negative x zoom: right to left from one pixel left", -1.0f, 1.0f, 3, 1, {9.5f, 8.5f, 7.5f}, 2.5f, {0, 1, 2}, 1},
        {"zoom 2: each source pixel twice", 2.0f, 1.0f, 2, 1, {10.5f, 11.5f, 12.5f, 13.5f}, 2.5f, {0, 0, 1, 1}, 1},
        {"zoom 0.5: every other source pixel of the upper row", 0.5f, 0.5f, 4, 2, {10.5f, 11.5f}, 2.5f, {5, 7}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Zoom(c.zx, c.zy);
        // Each source pixel has its own depth and stencil, so a point tells which pixel it was
        // read from. Index 5 holds depth 6 << 16 and stencil 6. Counting from 1 keeps index 0
        // apart from a zeroed read.
        std::vector<uint32_t> pixels;
        for (int32_t i = 0; i < c.width * c.height; ++i)
            pixels.push_back(DepthStencil(uint32_t(i + 1) << 16, uint32_t(i + 1)));
        State()->ClearCalls();
        const Mark m = MarkVertices();
        Draw(10.0f, 2.0f, c.width, c.height, 0x84F9, 0x84FA, pixels.data());
        const auto points = Points(m);
        // The exact count also catches points drawn outside the zoomed area. At zoom 0.5 a 4 by 2
        // image leaves 2 by 1 points.
        ASSERT_EQ(points.size(), c.xs.size() * c.rows);
        for (size_t i = 0; i < c.xs.size(); ++i)
        {
            EXPECT_EQ(points[i].x, c.xs[i]) << i;
            EXPECT_EQ(points[i].y, c.y) << i;
            const uint32_t s = c.sources[i];
            EXPECT_EQ(points[i].depth, float(double((s + 1) << 16) / 16777215.0)) << i;
            EXPECT_EQ(points[i].reference, Reference(s + 1)) << i;
        }
    }
}

// The format is turned down before any state call is made, so there is no context switch to undo.
// The check has no ClearCalls before it and so also relies on the fixture starting with an empty
// call list.
TEST_F(PixelDraw, UnsupportedFormatSendsNothingAndKeepsTheState)
{
    const uint8_t luminance[4] = {1, 2, 3, 4};
    const Mark m = MarkVertices();
    Draw(0.0f, 0.0f, 2, 2, 0x1909, 0x1401, luminance);
    EXPECT_TRUE(State()->Calls().empty());
    EXPECT_TRUE(VerticesSince(m, 4).empty());
}

// A pixel draw replaces the vertex layout for its own points and must put back what the
// application's draws had set. The fields get recognisable values first, and those compared
// afterwards are nonzero, so a field that was merely cleared would show.
TEST_F(PixelDraw, DrawWorksInItsOwnContextAndGivesTheLayoutBack)
{
    GLRDrawState& d = glrDrawState(context);
    d.attributeMask = 0x200;
    d.attributeMaskUsed = 0x200;
    d.vertexSize[0] = 32;
    d.vertexSize[1] = 0;
    d.fromVertexDescriptor = 1;
    d.fromArrayDescriptor = 0;
    d.descriptorsIdentical = 1;
    d.vertexDescriptorChanged = 0;
    context->hw.elementsInUse = 2;
    const uint8_t bytes[4] = {};
    Draw(0.0f, 0.0f, 1, 1, 0x80E1, 0x1401, bytes);

    const auto contexts = Calls("SetSWStateContext");
    // One switch into the pixel context and one back to the default. Without the second, later
    // draws would run on the pixel draw's state.
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0], "SetSWStateContext(" + State()->HandleName(context->hw.swStateContexts[0]) + ")");
    EXPECT_EQ(contexts[1], "SetSWStateContext(#default)");
    const auto& calls = State()->Calls();
    const auto first = std::find(calls.begin(), calls.end(), contexts[0]);
    ASSERT_NE(first, calls.end());
    // Guards the read of first + 2 below, which must not reach the end of the list.
    ASSERT_GT(calls.end() - first, 2);
    EXPECT_EQ(*(first + 2), "CopySWStateContext(#default)") << "the pixel context starts from the default state";
    // Position and colour, eight floats, in the pixel context.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetVertexElement(2, {12, 0, 5, 0, 16, 1})"), calls.end());

    EXPECT_EQ(d.attributeMask, 0x200u);
    EXPECT_EQ(d.attributeMaskUsed, 0x200u);
    EXPECT_EQ(d.vertexSize[0], 32u);
    EXPECT_EQ(d.fromVertexDescriptor, 1u);
    EXPECT_EQ(d.descriptorsIdentical, 1u);
    EXPECT_EQ(context->hw.elementsInUse, 2u);
}

// The shader of a draw-buffer mask, run: each enabled draw buffer gets the vertex colour.
TEST_F(PixelDraw, OneShaderPerDrawBufferMask)
{
    const uint8_t bytes[4] = {};
    struct Case
    {
        uint16_t mask;
        std::vector<unsigned> outputs;
    };
    // Outputs are the set bits of the low byte: 0x05 has bits 0 and 2, 0x80 has bit 7. Mask 0x100
    // has an empty low byte, so it uses table entry 0 and writes no colour. The repeated 0x05 must
    // find the shader of the first case.
    const Case cases[] = {{0x05, {0, 2}}, {0x100, {}}, {0x05, {0, 2}}, {0x80, {7}}};
    size_t made = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        glrDrawState(context).drawBufferMask = c.mask;
        State()->ClearCalls();
        Draw(0.0f, 0.0f, 1, 1, 0x80E1, 0x1401, bytes);
        // The calls are cleared for each case, so this adds up the shaders created over the whole
        // loop: 1 + 1 + 0 + 1.
        made += Calls("CreatePixelShader").size();
        const GHAL3D::HANDLE_TYPE handle = context->hw.pixelShaders[c.mask & 0xFF];
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Calls("SetPixelShader"),
                  (std::vector<std::string>{"SetPixelShader(" + State()->HandleName(handle) + ")"}));
        const GHAL3D::CShader* shader = State()->ShaderOf(handle);
        ASSERT_NE(shader, nullptr);
        shadertest::CIRInterpreter run(*shader);
        // Four different components, so a swapped or repeated one would show.
        const shadertest::SIRVec4 colour = shadertest::SIRVec4::Floats(0.25f, 0.5f, 0.75f, 1.0f);
        if (!c.outputs.empty())
            run.SetInput(2, colour);
        ASSERT_TRUE(run.Run());
        // Looks at all eight outputs, so a write to a draw buffer that is not enabled fails as
        // well as a missing one.
        for (unsigned r = 0; r < 8; ++r)
        {
            const bool expected = std::find(c.outputs.begin(), c.outputs.end(), r) != c.outputs.end();
            EXPECT_EQ(run.OutputWritten(r), expected) << r;
            if (expected)
            {
                for (unsigned k = 0; k < 4; ++k)
                    EXPECT_EQ(run.OutputComponent(r, k), colour.F(k)) << r;
            }
        }
        if (c.outputs.empty())
        {
            EXPECT_EQ(run.Temporary(0).F(0), 1.0f) << "no draw buffer: a shader writing no colour";
        }
    }
    EXPECT_EQ(made, 3u) << "the second draw with mask 5 takes the cached shader";
}

// Attachment 0 is present but its mask bit is clear, attachment 2 is enabled. The code must come
// from the mask, not from the first texture pointer that is set.
TEST_F(PixelDraw, ColourCodeOfAFramebufferObjectIsItsFirstEnabledColourAttachment)
{
    struct Case
    {
        uint16_t internalFormat;
        uint32_t code;
    };
    const Case cases[] = {{0x8814, 13}, {0x8815, 13}, {0x881A, 12}, {0x881B, 12}, {0x8058, 0}};
    for (const Case& c : cases)
    {
        // Zeroed storage of the record's size; the vectors own it and must outlive the call that
        // reads through the pointers.
        std::vector<uint8_t> stateBytes(sizeof(GLDTextureStateRec), 0);
        std::vector<uint8_t> otherBytes(sizeof(GLDTextureStateRec), 0);
        auto* state = reinterpret_cast<GLDTextureStateRec*>(stateBytes.data());
        auto* other = reinterpret_cast<GLDTextureStateRec*>(otherBytes.data());
        state->internalFormat = c.internalFormat;
        // Format 0x8814 has code 13, so taking the disabled attachment by mistake would fail the
        // rows that expect 12 or 0.
        other->internalFormat = 0x8814;
        GLDTextureRec texture = {}, disabled = {};
        texture.state = state;
        disabled.state = other;
        GLDFramebufferStateRec fbState = {};
        GLDFramebufferAttachmentsRec table = {};
        table.textures[0].texture = &disabled; // present but not enabled
        table.textures[2].texture = &texture;
        fbState.attachmentMask = 1u << 2;
        GLDFramebufferRec fb = {&fbState, &table, 0};
        context->drawFramebuffer = &fb;
        EXPECT_EQ(glrTargetColorCode(context), c.code) << std::hex << c.internalFormat;
        // The framebuffer record lives in this loop body, so the context must let go of it before
        // the body ends.
        context->drawFramebuffer = nullptr;
    }
}

// Compares addresses as void pointers, which leaves out differences between the slot's function
// type and the entry's.
TEST_F(PixelDraw, DispatchSlotsTakeTheAccumulationDrawAndCopyEntries)
{
    const GLRDispatchEntries& e = glrDispatchEntries();
    EXPECT_EQ(reinterpret_cast<void*>(e.drawPixels), reinterpret_cast<void*>(&glrDrawPixels));
    EXPECT_EQ(reinterpret_cast<void*>(e.copyPixels), reinterpret_cast<void*>(&g575CopyPixels));
}

class PixelDraw575 : public PixelDraw
{
public:
    PixelDraw575() : PixelDraw(ksim::kDeviceGen575) {}
};

TEST_F(PixelDraw575, PointsAreSentOnGeneration575Too)
{
    // Depth 0x800000 is 8388608, and 8388608 / 16777215 is just over one half.
    const uint32_t pixels[2] = {DepthStencil(0x800000, 3), DepthStencil(0x400000, 4)};
    const Mark m = MarkVertices();
    Draw(1.0f, 1.0f, 2, 1, 0x84F9, 0x84FA, pixels);
    const auto points = Points(m);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].depth, float(double(0x800000) / 16777215.0));
    EXPECT_EQ(points[1].reference, Reference(4));
    const uint8_t bytes[4] = {0, 0, 255, 255};
    const Mark n = MarkVertices();
    Draw(1.0f, 1.0f, 1, 1, 0x80E1, 0x1401, bytes);
    const auto v = VerticesSince(n, 8);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], (std::vector<float>{1.5f, 1.5f, 0, 1, 1.0f, 0.0f, 0.0f, 1.0f}));
}

// Copies use the same helpers as draws, since a copied image also ends up as points. The pixels
// come from the fixture's source, which notes each read in its requests.
class PixelCopy : public PixelDraw
{
};

// The bits come from the read framebuffer's depth attachment if one is bound, otherwise from the
// drawable's depth code. In the third case the drawable has no depth code, so only the attachment
// can allow the copy.
TEST_F(PixelCopy, StencilCopiesNeedAStencilOfEightBits)
{
    struct Case
    {
        const char* name;
        uint32_t attributes;
        uint16_t readDepthFormat; // 0: no read framebuffer
        bool copies;
    };
    const Case cases[] = {
        {"drawable depth code 0x3000000", 4 | 0x3000000, 0, true},
        {"drawable depth code 0x1000000", 4 | 0x1000000, 0, false},
        {"read framebuffer with a 24/8 depth attachment", 4, 0x88F0, true},
        {"read framebuffer with a float depth attachment", 4 | 0x1000000, 0x8CAD, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetDrawable(16, 8, c.attributes);
        source.Fill(16, 8, 1, 0x1901, 0x1401, 0);
        // The two pixels lie at (3, 2) and (4, 2), exactly the 2 by 1 rectangle copied below; the
        // rest of the source is 0, so a shifted read would show.
        source.Set(3, 2, 0x21);
        source.Set(4, 2, 0x42);
        std::vector<uint8_t> depthBytes(sizeof(GLDTextureStateRec), 0);
        reinterpret_cast<GLDTextureStateRec*>(depthBytes.data())->internalFormat = c.readDepthFormat;
        GLDTextureRec depth = {};
        depth.state = reinterpret_cast<GLDTextureStateRec*>(depthBytes.data());
        GLDFramebufferStateRec fbState = {};
        GLDFramebufferAttachmentsRec table = {};
        table.textures[kGLDAttachmentDepth].texture = &depth;
        fbState.attachmentMask = 1u << kGLDAttachmentDepth;
        GLDFramebufferRec fb = {&fbState, &table, 0};
        context->framebuffers.readFramebuffer = c.readDepthFormat ? &fb : nullptr;
        State()->ClearCalls();
        const Mark m = MarkVertices();
        const GLTCoord2 raster = {1.0f, 1.0f};
        g575CopyPixels(context, &raster, 3, 2, 2, 1, 0x1802);
        // Reset before the checks: the record is local to the loop, and a failing ASSERT leaves
        // the test at once.
        context->framebuffers.readFramebuffer = nullptr;
        if (!c.copies)
        {
            // A refused copy must stop before the read, not just before the draw.
            EXPECT_TRUE(source.requests.empty());
            EXPECT_TRUE(State()->Calls().empty());
            continue;
        }
        ASSERT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(source.requests[0].format, 0x1901u);
        // Requests pile up over the cases, while each copying case expects exactly one.
        source.requests.clear();
        const auto points = Points(m);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].reference, Reference(0x21));
        EXPECT_EQ(points[1].reference, Reference(0x42));
        EXPECT_EQ(points[0].x, 1.5f);
    }
}

TEST_F(PixelCopy, DepthStencilCopiesReadEightBytesAPixelFromAFloatDepthDrawable)
{
    // Float depth, then a word with the stencil in its low byte.
    SetDrawable(16, 8, 4 | 0x7000000);
    source.Fill(16, 8, 8, 0x84F9, 0x8DAD, 0);
    const float depths[2] = {0.25f, 0.75f};
    for (uint32_t i = 0; i < 2; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &depths[i], 4);
        // Eight bytes a pixel: the float's bits in the low word, the stencil in the word above it,
        // 0x10 for the first pixel and 0x11 for the second.
        source.Set(5 + i, 0, uint64_t(bits) | uint64_t(0x10 + i) << 32);
    }
    const Mark m = MarkVertices();
    const GLTCoord2 raster = {0.0f, 0.0f};
    g575CopyPixels(context, &raster, 5, 0, 2, 1, 0x84F9);
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].type, 0x8DADu);
    const auto points = Points(m);
    ASSERT_EQ(points.size(), 2u);
    // The float depth is rounded to 24 bits on the way: 0.25 * 16777215 = 4194303.75 becomes
    // 4194304, which divided by 16777215 is slightly more than 0.25. Comparing with 0.25 itself
    // would fail.
    EXPECT_EQ(points[0].depth, float(double(llround(0.25 * 16777215)) / 16777215.0));
    EXPECT_EQ(points[0].reference, Reference(0x10));
    EXPECT_EQ(points[1].reference, Reference(0x11));

    // Without a depth code and without a read framebuffer nothing is read or drawn.
    SetDrawable(16, 8, 4);
    // Drops the request of the first copy, which would otherwise make the emptiness check below
    // fail.
    source.requests.clear();
    State()->ClearCalls();
    g575CopyPixels(context, &raster, 5, 0, 2, 1, 0x84F9);
    EXPECT_TRUE(source.requests.empty());
    EXPECT_TRUE(State()->Calls().empty());
}

} // namespace
} // namespace gen6test
