// The draw path over a GL context with the real transport and primitive processor beside the
// recording state processor: which setters each change group sends, the dispatch update's answers
// and bookkeeping, Begin and End over the vertex area, and the primitive commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/Resource.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/ConstantBuffer.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_state/DispatchUpdate.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/submission/Query.h"
#include "tests/kstd/AllocTestSupport.h"
#include "Gen6/submission/Flush.h"
#include "platform/framework/ProgramInformation.h"
#include "tests/gen6/support/GLContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gen6test
{
namespace
{

// Runs draw calls on a real context while the state processor records the setters it receives as
// text. Tests write framework state with Put, raise change bits through Update or
// gldUpdateDispatch, and compare the recorded calls. The recording is cleared at the end of SetUp,
// so context creation leaves no trace in it.
class DrawPath : public GLContextTest
{
public:
    explicit DrawPath(uint64_t device = ksim::kDeviceGen6) : GLContextTest(device) {}
    void SetUp() override
    {
        GLContextTest::SetUp();
        hal.reset();
        hal = std::make_unique<HalStandIns>(HalCore::Real);
        ASSERT_EQ(Create(&context), kGLDNoError);
        ASSERT_NE(context->hw.hal, nullptr);
        ASSERT_NE(context->hw.dataBuffers, nullptr);
        // The expected rectangles below come from this size: a full scissor ends at 639 and 479,
        // and the viewport is flipped against a height of 480.
        context->drawableWords[0] = 640;
        context->drawableWords[1] = 480;
        State()->ClearCalls();
    }
    // T decides how many bytes are written, so callers name it. Put<uint16_t> writes two bytes,
    // while a plain integer literal would deduce int, write four and overwrite the neighbouring
    // field. The copy also needs no alignment of the offset.
    template <class T>
    void Put(uint32_t offset, T value)
    {
        std::memcpy(reinterpret_cast<uint8_t*>(frameworkA) + offset, &value, sizeof value);
    }
    // Sends the four change words through glrUpdateHardwareState and returns the calls recorded by
    // that update alone. The words are a local copy, so bits that the update writes back are lost;
    // tests that need them call gldUpdateDispatch with an array of their own.
    std::vector<std::string> Update(uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0)
    {
        State()->ClearCalls();
        uint32_t words[4] = {w0, w1, w2, w3};
        glrUpdateHardwareState(context, words, 0);
        return State()->Calls();
    }
    // One four-float position element, 16 bytes a vertex.
    void PositionLayout(uint32_t words = 4)
    {
        // The element count is in the low bits and the vertex size, in 32-bit words, starts at bit
        // 16. With 4 words this is 0x40001, a 16-byte vertex; with 5 words the vertex is 20 bytes.
        context->programs.vertexDescriptor[0] = 1 | words << 16;
        context->programs.vertexDescriptor[1] = 0;
        context->programs.vertexElements[0] = {1, 5, 0, 1, 0};
        // The descriptor is written by hand here, so the flag that announces a new layout has to
        // be set by hand too.
        glrDrawState(context).vertexDescriptorChanged = 1;
    }
    // Looks for an exact match of the recorded text, arguments included. Order and repetition are
    // not checked, so tests that care about them compare whole vectors.
    bool Has(const std::vector<std::string>& calls, const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    GLDContextRec* context = nullptr;
};

class DrawPath575 : public DrawPath
{
public:
    DrawPath575() : DrawPath(ksim::kDeviceGen575) {}
};

TEST_F(DrawPath, OneChangeBitSendsOnlyItsGroup)
{
    Put<uint8_t>(kGLDStateDither, 1);
    // Without a geometry program its stage is cleared with every update.
    EXPECT_EQ(Update(1u << 10), (std::vector<std::string>{"SetColorDitherEnable(true)", "SetGeometryShader(0)"}));
    // An update with no change bits still clears the geometry stage, which is why that call ends
    // each exact list in this test.
    EXPECT_EQ(Update(0), (std::vector<std::string>{"SetGeometryShader(0)"}));
    // The test sets no scissor box. The rectangle sent covers the whole drawable with inclusive
    // upper edges, so 640 by 480 ends at 639 and 479.
    const std::vector<std::string> scissor = Update(1u << 26);
    EXPECT_EQ(scissor, (std::vector<std::string>{"SetScissorRectangleEnable(true)",
                                                 "SetScissorRectangle(0, (0, 639, 0, 479))", "SetGeometryShader(0)"}));
}

TEST_F(DrawPath, MinAndMaxSendFactorsOne)
{
    // Four 16-bit factors lie side by side: source and destination for colour, then the same pair
    // for alpha. Both equations are GL_MIN, for which GL ignores the factors, so each must go out
    // as 1 in place of the stored values.
    Put<uint16_t>(kGLDStateBlendFactors, 0x302);
    Put<uint16_t>(kGLDStateBlendFactors + 2, 0x303);
    Put<uint16_t>(kGLDStateBlendFactors + 4, 0x302);
    Put<uint16_t>(kGLDStateBlendFactors + 6, 0x303);
    Put<uint16_t>(kGLDStateBlendEquations, 0x8007);
    Put<uint16_t>(kGLDStateBlendEquations + 2, 0x8007);
    std::vector<std::string> calls = Update(1u << 1);
    EXPECT_TRUE(Has(calls, "SetColorBlendFunction(3)"));
    EXPECT_TRUE(Has(calls, "SetColorBlendSourceFactor(1)"));
    EXPECT_TRUE(Has(calls, "SetColorBlendDestinationFactor(1)"));
    // Colour and alpha have the same equation and factors, so one setting covers both and the
    // independent alpha path stays off.
    EXPECT_TRUE(Has(calls, "SetIndependentAlphaBlendEnable(false)"));
    // An add equation keeps its factors; a different alpha side is independent, MAX giving ONE, ONE.
    Put<uint16_t>(kGLDStateBlendEquations, 0x8006);
    // Now colour adds and alpha takes the maximum. The stored factors 0x302 and 0x303 come back as
    // 4 and 5 on the colour side, while alpha goes out separately with function 4 and both factors
    // 1.
    Put<uint16_t>(kGLDStateBlendEquations + 2, 0x8008);
    calls = Update(1u << 1);
    EXPECT_TRUE(Has(calls, "SetColorBlendSourceFactor(4)"));
    EXPECT_TRUE(Has(calls, "SetColorBlendDestinationFactor(5)"));
    EXPECT_TRUE(Has(calls, "SetIndependentAlphaBlendEnable(true)"));
    EXPECT_TRUE(Has(calls, "SetIndependentAlphaBlendFunction(4)"));
    EXPECT_TRUE(Has(calls, "SetIndependentAlphaBlendSourceFactor(1)"));
    EXPECT_TRUE(Has(calls, "SetIndependentAlphaBlendDestinationFactor(1)"));
}

TEST_F(DrawPath, DepthTestWithoutDepthBufferStillSendsTheFunction)
{
    Put<uint8_t>(kGLDStateDepthTest, 1);
    Put<uint16_t>(kGLDStateDepthFunction, 0x201);
    // These mode bits tell the update whether the window has a depth buffer. With them cleared,
    // the enabled test must go out as false, but the function 0x201 is still sent as 2.
    context->drawableModeWord &= ~0x17000000u;
    std::vector<std::string> calls = Update(1u << 9);
    EXPECT_TRUE(Has(calls, "SetDepthTestEnable(false)"));
    EXPECT_TRUE(Has(calls, "SetDepthTestFunction(2)"));
    EXPECT_FALSE(Has(calls, "SetClipViewportZTestEnable(true)"));
    // One bit of the group is enough to bring the depth buffer back. The depth test and the clip
    // viewport Z test then go on together.
    context->drawableModeWord |= 0x01000000u;
    calls = Update(1u << 9);
    EXPECT_TRUE(Has(calls, "SetDepthTestEnable(true)"));
    EXPECT_TRUE(Has(calls, "SetClipViewportZTestEnable(true)"));
    EXPECT_TRUE(Has(calls, "SetDepthTestFunction(2)"));
}

TEST_F(DrawPath, ClearValuesAndStencilReferenceAreClamped)
{
    // The clear colour is packed as alpha, red, green, blue from the top byte down. 0.5 times 255
    // is 127.5, which is cut to 127, so the word is 0xFFFF7F00.
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        Put<float>(kGLDStateClearColor + 4 * i, colour[i]);
    Update(1u << 3);
    EXPECT_EQ(glrDrawState(context).clearColor, 0xFFFF7F00u);
    // Red 3.0 clamps to 1 and blue -2.0 clamps to 0. These are the values from before, so the
    // packed word must not change.
    Put<float>(kGLDStateClearColor, 3.0f);
    Put<float>(kGLDStateClearColor + 8, -2.0f);
    Update(1u << 3);
    EXPECT_EQ(glrDrawState(context).clearColor, 0xFFFF7F00u);

    GLDStencilTestRec rec = {};
    // Out-of-range values must be limited to 0..255: 0x1FF and 300 both arrive as 255 and the back
    // face's -4 as 0. Cutting to eight bits would have turned 300 into 44 and -4 into 252.
    rec.faces[0] = {0x1FF, 300, 0x203, 0x1E01, 0x1E02, 0x150A};
    rec.faces[1].reference = -4;
    State()->ClearCalls();
    SetGHALStencilState(context, &rec, 0);
    SetGHALStencilState(context, &rec, 1);
    // The full list fixes the order of the setters as well as the values. The last argument of
    // SetGHALStencilState picks the face, and face 1 uses the backface setters.
    EXPECT_EQ(State()->Calls(),
              (std::vector<std::string>{
                  "SetStencilTestMask(255)", "SetStencilPassDepthPassOperation(7)",
                  "SetStencilPassDepthFailOperation(3)", "SetStencilFailOperation(2)", "SetStencilTestFunction(4)",
                  "SetStencilReferenceValue(255)", "SetBackfaceStencilTestMask(0)",
                  "SetBackfaceStencilPassDepthPassOperation(1)", "SetBackfaceStencilPassDepthFailOperation(1)",
                  "SetBackfaceStencilFailOperation(1)", "SetBackfaceStencilTestFunction(0)",
                  "SetBackfaceStencilReferenceValue(0)"}));
}

TEST_F(DrawPath, ViewportAndGuardBand)
{
    Put<int32_t>(kGLDStateViewport, 10);
    Put<int32_t>(kGLDStateViewport + 4, 20);
    Put<uint32_t>(kGLDStateViewport + 8, 100);
    Put<uint32_t>(kGLDStateViewport + 12, 50);
    Put<float>(kGLDStateViewportScale + 8, 0.5f);
    Put<float>(kGLDStateViewportCentre + 8, 0.5f);
    // The depth range is given reversed, near 1 and far 0. The viewport keeps that direction,
    // while SetDepthRange must receive the bounds in increasing order, (0, 1).
    Put<double>(kGLDStateDepthRange, 1.0);
    Put<double>(kGLDStateDepthRange + 8, 0.0);
    const std::vector<std::string> calls = Update(0, 0, 1);
    // A window drawable is y-inverted: y = 480 - 50 - 20.
    EXPECT_TRUE(Has(calls, "SetViewport(0, (10, 410, 100, 50, 1, 0, 1))")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, "SetDepthRange(0, (0, 1))")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, "SetClipGuardBand((-7674, 8698, -7674, 8698))")) << ::testing::PrintToString(calls);
}

TEST_F(DrawPath, DispatchUpdateAnswersAndPrimitiveGroups)
{
    uint32_t zero[4] = {};
    // With nothing changed on the hardware path the answer is 5, the same value gldInitDispatch
    // gives for mode 0.
    EXPECT_EQ(gldUpdateDispatch(context, nullptr, zero), 5u);

    // Bit 22 of word 0 announces a primitive change. The answer then carries 0x20 because the
    // primitive groups in the framework's record were rewritten, and the update raises bit 31 of
    // word 1 in the caller's array.
    uint32_t points[4] = {1u << 22, 0, 0, 0};
    const uint32_t first = gldUpdateDispatch(context, nullptr, points);
    EXPECT_EQ(first & 0x20u, 0x20u);
    EXPECT_TRUE(points[1] & (1u << 31));
    uint32_t groups[4];
    std::memcpy(groups, frameworkB.data() + kGLDFrameworkPrimitiveGroups, sizeof groups);
    EXPECT_EQ(groups[0], 0x0CB983FFu);
    EXPECT_EQ(groups[1], 0x0CB9BC00u);
    EXPECT_EQ(groups[2], 0u);
    EXPECT_EQ(groups[3], 0u);
    // The same change bit again finds the same groups, so 0x20 must be absent from the answer.
    uint32_t again[4] = {1u << 22, 0, 0, 0};
    EXPECT_EQ(gldUpdateDispatch(context, nullptr, again) & 0x20u, 0u);
}

TEST_F(DrawPath, PathChangesResendTheirGroups)
{
    // This first update settles the context on the hardware path, so the later answers depend on
    // processingMode alone.
    uint32_t w[4] = {};
    gldUpdateDispatch(context, nullptr, w);
    context->processingMode = 0x10000; // framework-processed
    uint32_t toFramework[4] = {};
    // Going to the framework clears bits 0 and 2 of the answer and writes 0xC00001 into word 0,
    // which is bits 0, 22 and 23, so those groups are sent again.
    const uint32_t r = gldUpdateDispatch(context, nullptr, toFramework);
    EXPECT_EQ(r & 5u, 0u);
    EXPECT_EQ(toFramework[0] & 0xC00001u, 0xC00001u);
    // Staying on the same path must not raise any group again; otherwise each update would repeat
    // the work of the switch.
    uint32_t stay[4] = {};
    gldUpdateDispatch(context, nullptr, stay);
    EXPECT_EQ(stay[0], 0u);
    context->processingMode = 0;
    uint32_t back[4] = {};
    EXPECT_EQ(gldUpdateDispatch(context, nullptr, back) & 5u, 5u);
    EXPECT_EQ(back[0] & 0xC00001u, 0xC00001u);
    // Assisted (bits 0-15) from the hardware path: only the stencil and polygon bit.
    context->processingMode = 0x10;
    uint32_t assisted[4] = {};
    EXPECT_EQ(gldUpdateDispatch(context, nullptr, assisted) & 5u, 4u);
    EXPECT_EQ(assisted[0] & 0xC00001u, 0x800000u);
}

TEST_F(DrawPath, DrawBufferMaskWithoutColourBuffer)
{
    // With neither colour nor depth bits in the window's mode the mask is 0x100, a bit above the
    // eight targets, and there is no single target.
    context->drawableModeWord &= ~0x17000000u;
    uint32_t w[4] = {1u << 7, 0, 0, 0};
    gldUpdateDispatch(context, nullptr, w);
    EXPECT_EQ(glrDrawState(context).drawBufferMask, 0x100u);
    EXPECT_EQ(glrDrawState(context).singleTarget, 0u);
    // With this bit set, target 0 remains as the single target even though there is no colour draw
    // buffer. Since the number of targets affects the fragment program, bit 24 of word 3 is
    // raised.
    context->drawableModeWord |= 0x02000000u;
    uint32_t depth[4] = {1u << 7, 0, 0, 0};
    gldUpdateDispatch(context, nullptr, depth);
    EXPECT_EQ(glrDrawState(context).drawBufferMask, 0x1u);
    EXPECT_EQ(glrDrawState(context).singleTarget, 1u);
    EXPECT_TRUE(depth[3] & (1u << 24)); // a new fragment variant
    // The draw buffer names are 16 bits each, so offset 4 is entry 2. Entries 0 and 2 are filled,
    // which gives mask 0x5, and two targets mean singleTarget goes back to 0.
    Put<uint16_t>(kGLDStateDrawBuffers, 0x405);
    Put<uint16_t>(kGLDStateDrawBuffers + 4, 0x8CE2);
    uint32_t colour[4] = {1u << 7, 0, 0, 0};
    gldUpdateDispatch(context, nullptr, colour);
    EXPECT_EQ(glrDrawState(context).drawBufferMask, 0x5u);
    EXPECT_EQ(glrDrawState(context).singleTarget, 0u);
}

TEST_F(DrawPath, BeginRefusesWithoutLayoutAndTwiceWithoutEnd)
{
    // A zero descriptor has no elements, so there is no vertex size to measure the area with.
    // Begin returns null and the count stays 0.
    context->programs.vertexDescriptor[0] = 0; // no program: no layout
    int32_t count = 0;
    EXPECT_EQ(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
    EXPECT_EQ(count, 0);

    PositionLayout();
    count = 0;
    void* p = glrKorvaBeginPrimitiveBuffer(context, 4, &count);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(count, 0);
    // The offered room is a multiple of 12, which 2, 3 and 4 all divide. A full batch therefore
    // never cuts a line, triangle or quad of a list in two.
    EXPECT_EQ(count % 12, 0);
    // The area's resource carries the memory kind of the GL layer's vertex surfaces.
    ASSERT_NE(context->hw.dataBuffers->currentVertexBuffer->resource, nullptr);
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer->resource->m_MemoryKind, 1u);
    // A second Begin before the matching End is refused and leaves the count alone. An End with
    // zero vertices is enough to close the pair and allow the next Begin.
    int32_t second = 0;
    EXPECT_EQ(glrKorvaBeginPrimitiveBuffer(context, 4, &second), nullptr);
    EXPECT_EQ(second, 0);
    glrKorvaEndPrimitiveBuffer(context, 0, 4, 0);
    second = 0;
    EXPECT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &second), nullptr);
    glrKorvaEndPrimitiveBuffer(context, 0, 13, 3); // an adjacency mode draws nothing
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer->vertexCount, 0u);
}

// With room left in the area for 37 whole vertices and part of another, Begin answers the whole
// groups of twelve among them (36), for vertex sizes of a power of two bytes and others.
TEST_F(DrawPath, BeginAnswersTheWholeGroupsOfVerticesLeftInTheArea)
{
    // The sizes give strides of 12, 16, 20, 32 and 48 bytes, so a calculation that holds just for
    // powers of two fails in this loop.
    for (const uint32_t words : {3u, 4u, 5u, 8u, 12u})
    {
        SCOPED_TRACE(std::to_string(words) + " words a vertex");
        PositionLayout(words);
        int32_t count = 0;
        // This empty Begin and End pair gives the area the new stride before the write offset is
        // moved by hand.
        ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
        glrKorvaEndPrimitiveBuffer(context, 0, 4, 0);
        VertexBuffer* area = context->hw.dataBuffers->currentVertexBuffer;
        const uint32_t stride = 4 * words;
        ASSERT_EQ(area->stride, stride);
        // Leaves 37 vertices plus all but four bytes of another. With a 12-byte stride that is 37
        // * 12 + 8 = 452 bytes; 452 / 12 rounds down to 37, and the largest multiple of 12 in 37
        // is 36.
        area->writeOffset = area->available - (37 * stride + stride - 4);
        count = 0;
        ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
        EXPECT_EQ(count, 36);
        glrKorvaEndPrimitiveBuffer(context, 0, 4, 0);
        // Rewinds the area so the next vertex size starts with the whole area free.
        area->writeOffset = 0;
    }
}

TEST_F(DrawPath, VertexAreaReservesTwelveAndMovesToTheNextWholeVertex)
{
    PositionLayout();
    glrDrawState(context).fromVertexDescriptor = 0;
    SetGHALVertexFormatFromVertexDescriptor(context);
    ASSERT_EQ(g575GetVertexSizeInBytes(context), 16u);
    uint32_t offset = 99;
    ASSERT_NE(g575GetVertexBuffer(context->hw.dataBuffers, context, 5, &offset), nullptr);
    VertexBuffer* area = context->hw.dataBuffers->currentVertexBuffer;
    // Room for 11 vertices left: a request for 5 still needs 12, so a new area is taken.
    area->writeOffset = area->available - 11 * 16;
    // The vertex count and the write offset describe the same position in the area, so both are
    // moved together.
    area->vertexCount = area->writeOffset / 16;
    const uint64_t before = area->start;
    const uint32_t handleBefore = area->areaHandle;
    ASSERT_NE(g575GetVertexBuffer(context->hw.dataBuffers, context, 5, &offset), nullptr);
    // The manager may have switched to another area object, so the pointer is read again before it
    // is used.
    area = context->hw.dataBuffers->currentVertexBuffer;
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(area->writeOffset, 0u);
    (void)before, (void)handleBefore;

    // Three vertices of 16 bytes, then a 20-byte layout: ceil(48 / 20) = 3 vertices, offset 60.
    UpdateVertexLocationOffset(context->hw.dataBuffers, context, 3);
    EXPECT_EQ(area->writeOffset, 48u);
    // The control record is optional here. When it is present, the word at byte 40 must be 12,
    // which is the 48 written bytes counted in 32-bit words.
    if (context->vertexControl)
    {
        uint32_t word = 0;
        std::memcpy(&word, context->vertexControl + 40, 4);
        EXPECT_EQ(word, 12u);
    }
    PositionLayout(5);
    SetGHALVertexFormatFromVertexDescriptor(context);
    ASSERT_NE(g575GetVertexBuffer(context->hw.dataBuffers, context, 1, &offset), nullptr);
    // Draws name their vertices by index, so a new layout must start on a multiple of its own
    // stride. With 20 bytes, vertex 2 starts at 40, inside the 48 used bytes, so vertex 3 at 60 is
    // the first free one and 12 bytes are skipped.
    EXPECT_EQ(offset, 60u);
    EXPECT_EQ(area->vertexCount, 3u);
    EXPECT_EQ(area->stride, 20u);
}

// A new vertex size in the same area whose surface cannot be made: the area gives no room (a draw
// through it would read the old size's surface), and the next request makes the surface.
TEST_F(DrawPath, AVertexSizeChangeWithoutItsSurfaceGivesNoRoom)
{
    PositionLayout();
    glrDrawState(context).fromVertexDescriptor = 0;
    SetGHALVertexFormatFromVertexDescriptor(context);
    uint32_t offset = 0;
    ASSERT_NE(g575GetVertexBuffer(context->hw.dataBuffers, context, 5, &offset), nullptr);
    // Three vertices are marked as used so that the size change below happens in a partly filled
    // area that still has room.
    UpdateVertexLocationOffset(context->hw.dataBuffers, context, 3);
    VertexBuffer* area = context->hw.dataBuffers->currentVertexBuffer;
    const HANDLE_TYPE oldSurface = area->surfaceState;
    ASSERT_NE(oldSurface, nullptr);
    PositionLayout(5);
    SetGHALVertexFormatFromVertexDescriptor(context);
    {
        // The failure is limited to this block, so the retry below can allocate. Fired proves that
        // the request really reached an allocation; without that check a null result might have
        // another cause.
        kstd_test::FailNthAllocation fail(1);
        void* room = g575GetVertexBuffer(context->hw.dataBuffers, context, 1, &offset);
        ASSERT_TRUE(fail.Fired());
        EXPECT_EQ(room, nullptr);
    }
    // The area itself is kept and just its surface is dropped. A kept surface would still describe
    // 16-byte vertices while the data is written with 20.
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer, area);
    EXPECT_EQ(area->surfaceState, nullptr) << "the old vertex size's surface kept";
    ASSERT_NE(g575GetVertexBuffer(context->hw.dataBuffers, context, 1, &offset), nullptr);
    EXPECT_NE(area->surfaceState, nullptr);
    EXPECT_EQ(area->stride, 20u);
}

TEST_F(DrawPath, FiveElementsSwitchedToTwoDisableAllFiveFirst)
{
    // Five elements of 16 bytes each fill a vertex of 20 words, or 80 bytes. The first has kind 1
    // and the others kind 12.
    context->programs.vertexDescriptor[0] = 5 | 20u << 16;
    for (uint32_t i = 0; i < 5; ++i)
        context->programs.vertexElements[i] = {i == 0 ? 1u : 12u, 5, 16 * i, 1, 0};
    SetGHALVertexFormatFromVertexDescriptor(context);
    EXPECT_EQ(context->hw.elementsInUse, 5u);
    // The element table still holds all five entries; the descriptor alone now says that two are
    // in use and that a vertex has 8 words, or 32 bytes.
    context->programs.vertexDescriptor[0] = 2 | 8u << 16;
    State()->ClearCalls();
    SetGHALVertexFormatFromVertexDescriptor(context);
    // The old elements are disabled up to the previous count before the new ones are set. Without
    // that, elements 2 to 4 would stay enabled with offsets from the old layout.
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{
                  "SetVertexElement(0, {0, 0, 0, 0, 0, 0})", "SetVertexElement(1, {0, 0, 0, 0, 0, 0})",
                  "SetVertexElement(2, {0, 0, 0, 0, 0, 0})", "SetVertexElement(3, {0, 0, 0, 0, 0, 0})",
                  "SetVertexElement(4, {0, 0, 0, 0, 0, 0})", "SetVertexElement(0, {1, 0, 5, 0, 0, 1})",
                  "SetVertexElement(1, {12, 0, 5, 0, 16, 1})"}));
    EXPECT_EQ(context->hw.elementsInUse, 2u);
    EXPECT_EQ(g575GetVertexSizeInBytes(context), 32u);
}

TEST_F(DrawPath, CleanTriangleListsMergeIntoOneCommand)
{
    PositionLayout();
    State()->SetAnswer("IsPipelineDirty", false);
    // An ASSERT inside a lambda leaves the lambda and not the test, so the checks after the draws
    // also guard against a failed Begin.
    auto draw = [this](uint32_t n)
    {
        int32_t count = 0; // from the vertex descriptor
        ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
        glrKorvaEndPrimitiveBuffer(context, 0, 4, n);
    };
    // The first draw of the buffer follows the state (a sync is pending after start-up); the next
    // clean list starts a command that the one after it extends.
    draw(3);
    draw(3);
    draw(6);
    // The three draws use 3 + 3 + 6 = 12 vertices. lastVertexEnd holds the same value, because a
    // list that starts exactly there can be joined to the last command.
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer->vertexCount, 12u);
    EXPECT_EQ(context->hw.lastVertexEnd, 12u);
    std::vector<std::pair<uint64_t, uint64_t>> draws;
    // Emptied just before the flush, so the loop below decodes what this flush handed over and not
    // buffers from start-up.
    ksim::ClearSubmittedBuffers();
    glrFlushIfNeeded(context);
    for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
    {
        std::vector<cmdDecode::SCommand> commands;
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
            if (c.name == "3DPrimitive")
                draws.push_back({c.Get("startVertex"), c.Get("vertexCount")});
    }
    // The first draw stands alone as start 0, count 3. The second opens a command at 3, and the
    // third adds its 6 vertices to it, giving count 9.
    EXPECT_EQ(draws, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {3, 9}}));
    // The next buffer holds a command of its own: nothing extends a command of a buffer handed over.
    draw(3);
    draws.clear();
    ksim::ClearSubmittedBuffers();
    glrFlushIfNeeded(context);
    for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
    {
        std::vector<cmdDecode::SCommand> commands;
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
            if (c.name == "3DPrimitive")
                draws.push_back({c.Get("startVertex"), c.Get("vertexCount")});
    }
    // The vertex area continues at 12 although the command buffer is new, so the draw starts there
    // and has its own command.
    EXPECT_EQ(draws, (std::vector<std::pair<uint64_t, uint64_t>>{{12, 3}}));
    // A sync resets the link: the next list is a command of its own.
    ASSERT_TRUE(glrOstraSyncState(context, 0));
    EXPECT_EQ(context->hw.lastVertexEnd, kGLRNoVertexEnd);
}

TEST_F(DrawPath, ScissorBoxCoveringNothingDrawsNothing)
{
    PositionLayout();
    Put<uint8_t>(kGLDStateScissorTest, 1);
    // The box is x, y, width, height. Its width of 0 makes it empty although its height is 20.
    const int32_t box[4] = {10, 10, 0, 20};
    for (int i = 0; i < 4; ++i)
        Put<int32_t>(kGLDStateScissorBox + 4 * i, box[i]);
    Update(1u << 26);
    EXPECT_EQ(glrDrawState(context).scissorEmpty, 1u);
    int32_t count = 0;
    // Begin still offers room, so the caller can write its vertices as usual. The draw is dropped
    // in End, and the area's vertex count stays at 0.
    ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
    glrKorvaEndPrimitiveBuffer(context, 0, 4, 3);
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer->vertexCount, 0u);
}

TEST_F(DrawPath, FailedBindingWritesNoPrimitive)
{
    PositionLayout();
    // The draw has to stop at the first failing step. The state is neither sent nor synchronised,
    // the failure is kept in syncFailed, and the vertices are not counted as used.
    State()->SetResult("BindPipeline", GHAL3D::RETVAL_FAILURE);
    int32_t count = 0;
    ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
    glrKorvaEndPrimitiveBuffer(context, 0, 4, 3);
    EXPECT_EQ(glrDrawState(context).syncFailed, 1u);
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer->vertexCount, 0u);
    EXPECT_TRUE(State()->CallsOf("SendState").empty());
    EXPECT_TRUE(State()->CallsOf("SyncState").empty());
}

TEST_F(DrawPath, QueryMovedToAnotherTargetEndsThereFirst)
{
    GLDQueryRec* query = nullptr;
    ASSERT_EQ(gldCreateQuery(context, &query), kGLDNoError);
    ASSERT_NE(context->sync.query, nullptr);
    // The framework keeps one 8-byte query pointer for each target. Changing a pointer has no
    // effect until an update sees bit 15 of word 3.
    auto current = [this](uint32_t target, GLDQueryRec* q) { Put<GLDQueryRec*>(kGLDStateCurrentQueries + 8 * target, q); };
    current(0, query);
    uint32_t first[4] = {0, 0, 0, 1u << 15};
    gldUpdateDispatch(context, nullptr, first);
    EXPECT_EQ(query->state, 0u);
    EXPECT_EQ(context->sync.query->active[0], query);
    const uint32_t begun = context->sync.query->sequence;

    // The same record moves from target 0 to target 2 in one update. It has to be ended on the old
    // target before it begins on the new one, because a single record holds the state of both
    // steps.
    current(0, nullptr);
    current(2, query);
    uint32_t moved[4] = {0, 0, 0, 1u << 15};
    gldUpdateDispatch(context, nullptr, moved);
    EXPECT_EQ(query->state, 2u);
    EXPECT_EQ(context->sync.query->active[0], nullptr);
    EXPECT_EQ(context->sync.query->active[2], query);
    // The end on target 0 wrote its stamp (one more sequence value) before the begin on target 2.
    EXPECT_GT(context->sync.query->sequence, begun);

    // Without the change bit nothing moves.
    current(2, nullptr);
    // The current pointer of target 2 is now null, but without the change bit the query stays
    // active there.
    uint32_t none[4] = {};
    gldUpdateDispatch(context, nullptr, none);
    EXPECT_EQ(context->sync.query->active[2], query);
    // With the bit the query ends and becomes idle. It is destroyed after that, once no active
    // entry refers to it.
    uint32_t off[4] = {0, 0, 0, 1u << 15};
    gldUpdateDispatch(context, nullptr, off);
    EXPECT_EQ(context->sync.query->active[2], nullptr);
    EXPECT_EQ(query->state, uint32_t(kGLRQueryIdle));
    EXPECT_EQ(gldDestroyQuery(context, query), kGLDNoError);
}

TEST_F(DrawPath575, RenderEntryLeavesVertexArraysToTheFramework)
{
    // On this device the entry answers 0 for an array draw, even one with no index data, which
    // leaves the draw to its caller.
    EXPECT_EQ(glrRenderVertexArray(context, 0, 4, 0, 3, kGLRNoIndexData, nullptr, nullptr, 0), 0u);
}

TEST_F(DrawPath575, QuadsGoOutInCommandsOfUpTo256)
{
    context->programs.vertexDescriptor[0] = 1 | 4u << 16;
    // The same 16-byte position layout as PositionLayout makes with 4 words.
    context->programs.vertexElements[0] = {1, 5, 0, 1, 0};
    glrDrawState(context).vertexDescriptorChanged = 1;
    Put<uint32_t>(kGLDStateShadeModel, 0x1D01);
    // Front and back polygon modes are two 16-bit values side by side; both are set to fill.
    Put<uint16_t>(kGLDStatePolygonModes, 0x1B02);
    Put<uint16_t>(kGLDStatePolygonModes + 2, 0x1B02);
    int32_t count = 0;
    ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 7, &count), nullptr);
    // The offered room has to hold the 1030 vertices that End is told about.
    ASSERT_GE(count, 1030);
    State()->ClearCalls();
    glrKorvaEndPrimitiveBuffer(context, 0, 7, 1030);
    // The topology is set once, although many primitives follow it.
    EXPECT_EQ(State()->CallsOf("SetPrimitiveTopology"), (std::vector<std::string>{"SetPrimitiveTopology(19)"}));
    // 256 quads (1024 vertices), then the last 6 vertices give one quad.
    EXPECT_EQ(context->hw.dataBuffers->currentVertexBuffer->vertexCount, 1030u);
    ksim::ClearSubmittedBuffers();
    glrFlushIfNeeded(context);
    std::vector<uint64_t> starts;
    for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
    {
        std::vector<cmdDecode::SCommand> commands;
        // This device's buffers are decoded as Gen4, unlike the Gen6 ones in the merging test
        // above.
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen4, commands));
        for (const cmdDecode::SCommand& c : commands)
            if (c.name == "3DPrimitive")
            {
                EXPECT_EQ(c.Get("vertexCount"), 4u);
                starts.push_back(c.Get("startVertex"));
            }
    }
    // 1030 / 4 gives 257 whole quads. Each becomes a primitive of 4 vertices starting at 4 times
    // its index, so number 255 starts at 1020 and number 256 at 1024.
    ASSERT_EQ(starts.size(), 257u);
    EXPECT_EQ(starts[1], 4u);
    EXPECT_EQ(starts[255], 1020u);
    EXPECT_EQ(starts[256], 1024u);
}

} // namespace
} // namespace gen6test

namespace gen6test
{
namespace
{

TEST_F(DrawPath, FixedAndProgramLayouts)
{
    GLRDrawState& d = glrDrawState(context);
    d.attributeMask = (1u << 14) | (1u << 9) | (1u << 13);
    d.fromVertexDescriptor = 1;
    State()->ClearCalls();
    SetGHALVertexFormat(context);
    // Position, then bits 9, 13, 14 in increasing order at 16, 32, 48.
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 5, 0, 0, 1})", "SetVertexElement(3, {6, 0, 5, 0, 16, 1})",
                                        "SetVertexElement(6, {14, 0, 5, 0, 32, 1})",
                                        "SetVertexElement(1, {7, 0, 5, 0, 48, 1})"}));
    // The count is the highest element number plus one, not the number of elements set, so that a
    // later layout disables number 6 as well.
    EXPECT_EQ(context->hw.elementsInUse, 7u);
    EXPECT_EQ(g575GetVertexSizeInBytes(context), 64u);
    // Unchanged mask and no descriptor format: nothing to do.
    State()->ClearCalls();
    SetGHALVertexFormat(context);
    EXPECT_TRUE(State()->Calls().empty());

    ShaderInfoRec variant;
    std::memset(&variant, 0, sizeof variant);
    // Each declaration is two words, with the kind from bit 10 up and then an index. Kind 7 with
    // index 3 becomes element {8, 3}, and kind 9 with index 1 becomes {0, 0}.
    const uint32_t declarations[] = {1u << 10, 0, 11u << 10, 0, 7u << 10, 3, 9u << 10, 1};
    variant.inputDeclarations = declarations;
    variant.inputDeclarationCount = 4;
    context->programs.vertexVariant = &variant;
    State()->ClearCalls();
    SetGHALVertexFormatFromVertexProgram(context);
    // The variant is a local of this test, so the context must not keep a pointer to it.
    context->programs.vertexVariant = nullptr;
    // Kind 11 takes no element and no room; the seven elements before are disabled first.
    const std::vector<std::string> calls = State()->CallsOf("SetVertexElement");
    // Seven disabling calls for the old layout come first, then three that set the new elements.
    // Kind 11 uses no space, so the offsets run 0, 16, 32 and a vertex has 48 bytes.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 7, calls.end()),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 5, 0, 0, 1})", "SetVertexElement(1, {8, 3, 5, 0, 16, 1})",
                                        "SetVertexElement(2, {0, 0, 5, 0, 32, 1})"}));
    EXPECT_EQ(g575GetVertexSizeInBytes(context), 48u);
    EXPECT_EQ(context->hw.elementsInUse, 3u);
}

// A buffer object with a kernel object of the identifier and data of the size.
struct KernelBuffer
{
    KernelBuffer(uint32_t identifier, uint32_t size)
    {
        header.identifier = identifier;
        plugin.header = &header;
        data.size = size;
        buffer.data = &data;
        buffer.plugin = &plugin;
    }
    // The members point at each other inside the object. A copy would still point into the
    // original, so copying is ruled out.
    KernelBuffer(const KernelBuffer&) = delete;
    KernelBuffer& operator=(const KernelBuffer&) = delete;
    sIOClientShared header = {};
    GLDMemoryPluginRec plugin = {};
    GLDBufferDataRec data = {};
    GLDBufferRec buffer = {};
};

// The bound programs and their constants: each stage's change bits, and the profiler's tally.
class DrawPrograms : public DrawPath
{
public:
    void SetUp() override
    {
        DrawPath::SetUp();
        // Index 0 is the vertex stage, 1 geometry and 2 fragment. The shader handles are addresses
        // of distinct bytes, so they are non-null and differ between stages, and the hashes 0x100
        // to 0x102 identify the stages in the tally test.
        for (uint32_t stage = 0; stage < 3; ++stage)
        {
            ShaderInfoRec& v = variants[stage];
            std::memset(&v, 0, sizeof v);
            v.hardwareShader = &handles[stage];
            v.opcodeHash = 0x100 + stage;
            constants[stage] = {0, 7, 0, 1, 1, 0, 0}; // register 7 from the context's (zero) vectors
            v.constants = &constants[stage];
            v.constantEntries = 1;
        }
        context->programs.vertexVariant = &variants[0];
        context->programs.geometryVariant = &variants[1];
        context->programs.fragmentVariant = &variants[2];
    }
    void TearDown() override
    {
        // The variants are members of this fixture and were not made by the context, so they are
        // taken out before the base class tears it down.
        context->programs.vertexVariant = context->programs.geometryVariant = context->programs.fragmentVariant =
            nullptr;
        DrawPath::TearDown();
    }
    ShaderInfoRec variants[3];
    GLRConstantEntry constants[3];
    uint8_t handles[3] = {};
};

TEST_F(DrawPrograms, EachStageBindsAndUploadsOnItsBits)
{
    // The change words of one update and the calls each stage must make for them. Word 1 is left
    // at 0 throughout.
    struct Case
    {
        const char* name;
        uint32_t w0, w2, w3;
        bool emulation;
        // Vertex bind, vertex constants, geometry bind, geometry constants, pixel bind, pixel constants.
        bool vs, vc, gs, gc, ps, pc;
    };
    // In each row a stage that binds its program also uploads its constants, while the constants
    // can go alone. Clip planes reach the vertex and geometry constants but not the pixel ones.
    // Viewport and point changes need point emulation to matter, and then they reach the vertex
    // and pixel constants.
    const Case cases[] = {
        {"nothing", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
        {"vertex program", 0, 0, 1u << 22, false, 1, 1, 0, 0, 0, 0},
        {"vertex texture constants", 0, 0, 1u << 25, false, 0, 1, 0, 0, 0, 0},
        {"two-sided colour or point size", 0, 0, 1u << 29, false, 0, 1, 0, 0, 0, 0},
        {"programs", 0, 0, 1u << 28, false, 1, 1, 1, 1, 1, 1},
        {"processing mode", 0, 0, 1u << 31, false, 1, 1, 1, 1, 1, 1},
        {"geometry program", 0, 0, 1u << 23, false, 0, 0, 1, 1, 0, 0},
        {"geometry constants", 0, 0, 1u << 26, false, 0, 0, 0, 1, 0, 0},
        {"fragment program", 0, 0, 1u << 24, false, 0, 0, 0, 0, 1, 1},
        {"fragment texture constants", 0, 0, 1u << 27, false, 0, 0, 0, 0, 0, 1},
        {"clip planes", 0, 1u << 24, 0, false, 0, 1, 0, 1, 0, 0},
        {"transform state alone", 0, (1u << 3) | (1u << 4), 0, false, 0, 0, 0, 0, 0, 0},
        {"viewport with point emulation", 0, 1u << 0, 0, true, 0, 1, 0, 0, 0, 1},
        {"viewport without", 0, 1u << 0, 0, false, 0, 0, 0, 0, 0, 0},
        {"points with point emulation", 1u << 22, 0, 0, true, 0, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        glrDrawState(context).pointEmulation = c.emulation;
        Update(c.w0, 0, c.w2, c.w3);
        EXPECT_EQ(State()->CallsOf("SetVertexShader").size(), c.vs ? 1u : 0u);
        EXPECT_EQ(State()->CallsOf("SetVertexShaderConstantRegister"),
                  c.vc ? std::vector<std::string>{"SetVertexShaderConstantRegister(7, (0, 0, 0, 0))"}
                       : std::vector<std::string>{});
        // With a geometry variant in place the stage is not cleared on each update, so this count
        // depends on the change bits alone.
        EXPECT_EQ(State()->CallsOf("SetGeometryShader").size(), c.gs ? 1u : 0u);
        EXPECT_EQ(State()->CallsOf("SetGeometryShaderConstantRegister").size(), c.gc ? 1u : 0u);
        EXPECT_EQ(State()->CallsOf("SetPixelShader").size(), c.ps ? 1u : 0u);
        EXPECT_EQ(State()->CallsOf("SetPixelShaderConstantRegister").size(), c.pc ? 1u : 0u);
    }
    glrDrawState(context).pointEmulation = 0;
}

// The tally runs while the last command-buffer trace event found a consumer (its result is 0),
// whatever trace identifier the context has.
TEST_F(DrawPrograms, BoundShadersAreTalliedWhileTheTraceEventFindsAConsumer)
{
    context->hw.shaderIdCount = 0;
    // The tag is non-zero in both halves of the test while just the status changes, which shows
    // that the tag does not decide.
    context->hw.traceTag = 7;
    context->hw.traceStatus = 1;
    Update(0, 0, 0, 1u << 28);
    EXPECT_EQ(context->hw.shaderIdCount, 0u);
    context->hw.traceStatus = 0;
    Update(0, 0, 0, 1u << 28);
    ASSERT_EQ(context->hw.shaderIdCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(context->hw.shaderIds, context->hw.shaderIds + 3),
              (std::vector<uint32_t>{0x100, 0x101, 0x102}));
    // Bit 24 binds the fragment program again. Its hash 0x102 is already in the list, so the count
    // stays at 3.
    Update(0, 0, 0, 1u << 24); // a repeated id is kept once
    EXPECT_EQ(context->hw.shaderIdCount, 3u);
}

TEST_F(DrawPath, RenderedToTextureIsAHazardUntilNoLongerATarget)
{
    GLDTextureRec texture = {};
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec framebuffer = {&state, &attachments, 0};
    // Draw buffer 0 names colour attachment 0, which is enabled in the mask. While this
    // framebuffer is bound, the texture counts as a render target.
    state.attachmentMask = 1;
    state.drawBuffers[0] = 0x8CE0;
    attachments.textures[0].texture = &texture;
    GLRDrawState& d = glrDrawState(context);
    // Whichever unit holds it, and only while a unit holds it.
    for (uint32_t unit : {0u, 5u, 47u})
    {
        SCOPED_TRACE(unit);
        texture.renderTarget = 1;
        context->drawFramebuffer = nullptr;
        glrSetBoundTexture(d, unit, &texture);
        Update(0);
        EXPECT_EQ(State()->CallsOf("SetReadAfterWriteHazard").size(), 1u);
        // An update takes the flag away once the texture is no longer a target, so it is set
        // again. Even with the flag set, a texture held by no unit must not raise a hazard.
        texture.renderTarget = 1;
        glrSetBoundTexture(d, unit, nullptr);
        Update(0);
        EXPECT_EQ(State()->CallsOf("SetReadAfterWriteHazard").size(), 0u);
        EXPECT_EQ(d.boundUnits, 0u);
    }
    glrSetBoundTexture(d, 5, &texture);
    texture.renderTarget = 1;
    context->drawFramebuffer = &framebuffer; // still attached: the flag stays
    // The recording still belongs to the last update, which raised no hazard; binding a texture
    // sends nothing by itself.
    EXPECT_EQ(State()->CallsOf("SetReadAfterWriteHazard").size(), 0u);
    // While the texture is both sampled and attached, the hazard is raised and the flag stays, so
    // each further update would raise it again.
    Update(0);
    EXPECT_EQ(State()->CallsOf("SetReadAfterWriteHazard").size(), 1u);
    EXPECT_EQ(texture.renderTarget, 1u);
    context->drawFramebuffer = nullptr; // no longer a target: a hazard this once
    Update(0);
    EXPECT_EQ(State()->CallsOf("SetReadAfterWriteHazard").size(), 1u);
    EXPECT_EQ(texture.renderTarget, 0u);
    Update(0);
    EXPECT_EQ(State()->CallsOf("SetReadAfterWriteHazard").size(), 0u);
    // The hazard follows the cut enable.
    texture.renderTarget = 1;
    // Comparing the first two entries by position fixes their order, which a search for the calls
    // would not show.
    const std::vector<std::string> calls = Update(0, 1u << 19);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SetIndexBufferCutEnable(false)");
    EXPECT_EQ(calls[1], "SetReadAfterWriteHazard()");
    glrSetBoundTexture(d, 5, nullptr);
}

TEST_F(DrawPath, ClipPlaneChangeMakesANewVertexVariant)
{
    // New variants take their serial from this shared counter, so the number read here lets the
    // test demand exactly one step.
    const uint32_t serial = shared->counters[kGLRCounterContext];
    Put<uint32_t>(kGLDStateClipPlaneMask, 0x5);
    uint32_t unrelated[4] = {};
    gldUpdateDispatch(context, nullptr, unrelated); // no clip-plane change bit: not looked at
    EXPECT_EQ(unrelated[3] & (1u << 22), 0u);
    uint32_t changed[4] = {0, 0, 1u << 24, 0};
    gldUpdateDispatch(context, nullptr, changed);
    // The changed mask raises bit 22 of word 3 in the caller's array, which makes the vertex
    // program get chosen again in the same pass.
    EXPECT_TRUE(changed[3] & (1u << 22));
    EXPECT_EQ(context->programs.clipPlaneMask, 0x5u);
    EXPECT_EQ(glrDrawState(context).vertexVariantSerial, serial + 1);
    EXPECT_EQ(shared->counters[kGLRCounterContext], serial + 1);
    // Bit 31 of word 2 also makes the update look at the clip planes. The mask is still 0x5, so no
    // variant is requested.
    uint32_t same[4] = {0, 0, 1u << 31, 0};
    gldUpdateDispatch(context, nullptr, same);
    EXPECT_EQ(same[3] & (1u << 22), 0u);
}

TEST_F(DrawPath, PositionOnlyDecisionChangeMakesANewVertexVariant)
{
    ShaderInfoRec fragment;
    std::memset(&fragment, 0, sizeof fragment);
    context->programs.fragmentVariant = &fragment;
    context->programs.positionOnly = 0; // the position-only shader could now be used
    // No change bit is given here. The decision is compared on each update, and a difference from
    // positionOnly in either direction raises bit 22 of word 3.
    uint32_t w[4] = {};
    gldUpdateDispatch(context, nullptr, w);
    EXPECT_TRUE(w[3] & (1u << 22));
    context->programs.positionOnly = 1; // the program load took it
    uint32_t again[4] = {};
    gldUpdateDispatch(context, nullptr, again);
    EXPECT_EQ(again[3] & (1u << 22), 0u);
    fragment.discards = 1; // no longer usable
    uint32_t discards[4] = {};
    gldUpdateDispatch(context, nullptr, discards);
    EXPECT_TRUE(discards[3] & (1u << 22));
    context->programs.fragmentVariant = nullptr;
    context->programs.positionOnly = 0;
}

TEST_F(DrawPath, UniformBuffersLoadOnTheirChangeOrTheProgramsFlag)
{
    GLDProgramInfoRec info = {};
    GLDProgramStateRec state = {};
    // The program record keeps the addresses of its parts as integers, so info and state must stay
    // in place while the context refers to it.
    GLDProgramRec glsl = {reinterpret_cast<uintptr_t>(&info), reinterpret_cast<uintptr_t>(&state)};
    context->programs.framework.glslProgram = &glsl;
    // A fragment block over a bound buffer: the load is seen in its constant buffer's bind.
    KernelBuffer bound(0, 64);
    context->programs.framework.uniformBuffers[0] = &bound.buffer;
    // Entry 2 is the fragment stage. Its one block refers to block 0 of the program, whose binding
    // 0 holds the buffer above.
    context->programs.uniformBlocks[2].count = 1;
    context->programs.uniformBlocks[2].blocks[0] = {0, 0, nullptr, nullptr};
    struct Case
    {
        const char* name;
        uint32_t blocks, flags, w1;
        bool loaded;
    };
    // A load needs two things: a program with uniform blocks, and either the program's own flag or
    // bit 17 of word 1. The first row has both signs of change but no block, so it must not load.
    const Case cases[] = {
        {"no uniform blocks", 0, kGLRProgramUniformBuffersChanged, 1u << 17, false},
        {"nothing changed", 1, 0, 0, false},
        {"the program's buffers changed", 1, kGLRProgramUniformBuffersChanged, 0, true},
        {"bindings changed", 1, 0, 1u << 17, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fragment shader whose blocks (if any) use binding 0.
        framework::LinkedProgram linked;
        linked.fragmentShader = true;
        linked.uniformBlockBindings.assign(c.blocks, 0);
        // The information is replaced in place, because the program record points at this object.
        info = framework::ProgramInformation(linked);
        state.changeFlags = c.flags;
        uint32_t w[4] = {0, c.w1, 0, 0};
        State()->ClearCalls();
        gldUpdateDispatch(context, nullptr, w);
        EXPECT_EQ(State()->CallsOf("SetConstantBufferState").size(), c.loaded ? 1u : 0u);
        EXPECT_EQ(context->programs.uniformBuffersLoaded, 0u); // taken by the same update
        if (c.loaded)
        {
            // The load has to consume the flag; left set, it would cause the same load with each
            // later update.
            EXPECT_EQ(state.changeFlags & kGLRProgramUniformBuffersChanged, 0u);
        }
    }
    context->programs.framework.glslProgram = nullptr;
    // The links to the locals are removed first. The release then frees what the loads made, which
    // also works with the block count already at 0.
    context->programs.framework.uniformBuffers[0] = nullptr;
    context->programs.uniformBlocks[2].count = 0;
    glrReleaseUniformBlocks(context);
}

TEST_F(DrawPath, ProgramTwoSidedColourAndPointSize)
{
    struct Case
    {
        uint8_t twoSided, pointSize, emulation;
        const char* twoSidedCall;
        const char* pointWidthCall;
    };
    // Sending the point width as state is the opposite of the program's point size: with the
    // program size on, the width state must be off.
    const Case cases[] = {
        {1, 0, 0, "SetTwoSidedColorEnable(true)", "SetUsePointWidthState(true)"},
        {0, 1, 1, "SetTwoSidedColorEnable(false)", "SetUsePointWidthState(false)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.twoSidedCall);
        Put<uint8_t>(kGLDStateTwoSidedColor, c.twoSided);
        Put<uint8_t>(kGLDStateProgramPointSize, c.pointSize);
        glrDrawState(context).pointEmulation = c.emulation;
        State()->ClearCalls();
        uint32_t w[4] = {0, 0, 0, 1u << 29};
        gldUpdateDispatch(context, nullptr, w);
        EXPECT_EQ(State()->CallsOf("SetTwoSidedColorEnable"), std::vector<std::string>{c.twoSidedCall});
        EXPECT_EQ(State()->CallsOf("SetUsePointWidthState"), std::vector<std::string>{c.pointWidthCall});
        // With point emulation both programs are chosen again.
        EXPECT_EQ((w[3] >> 24) & 1u, c.emulation);
    }
    glrDrawState(context).pointEmulation = 0;
}

// A bound draw framebuffer object: the framework's draw buffers and attachment mask, the attachment
// table and the buffer mask of the last load, against the window drawable.
class DrawFramebuffer : public DrawPath
{
public:
    void SetUp() override
    {
        DrawPath::SetUp();
        // Format rows with and without logical operations, and one with a depth-stencil format.
        for (uint32_t index = 1; index <= 133; ++index)
        {
            const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(index);
            if (!row)
                continue;
            if (row->lop && !withLop.formatIndex)
                withLop.formatIndex = static_cast<uint8_t>(index);
            // The depth-stencil formats 35 and 38 are left out, so this texture can also stand for
            // a source that has no stencil part.
            if (!row->lop && row->sfmt != 35 && row->sfmt != 38 && !withoutLop.formatIndex)
                withoutLop.formatIndex = static_cast<uint8_t>(index);
            if ((row->sfmt == 35 || row->sfmt == 38) && !depthStencil.formatIndex)
                depthStencil.formatIndex = static_cast<uint8_t>(index);
        }
        ASSERT_NE(withLop.formatIndex, 0u);
        ASSERT_NE(withoutLop.formatIndex, 0u);
        ASSERT_NE(depthStencil.formatIndex, 0u);
        // The framework's current draw framebuffer, which a draw-target change loads.
        Put<uint64_t>(kGLDStateDrawFramebuffer, reinterpret_cast<uintptr_t>(&framebuffer));
    }
    void TearDown() override
    {
        // The framebuffer belongs to the fixture, so the context releases it before the base class
        // tears down.
        context->drawFramebuffer = nullptr;
        DrawPath::TearDown();
    }
    // Slot 0..7 colour, 8 depth, 9 stencil; a slot counts only with its attachment-mask bit.
    void Attach(uint32_t slot, GLDTextureRec* texture, bool enabled = true)
    {
        attachments.textures[slot].texture = texture;
        if (enabled)
            state.attachmentMask |= 1u << slot;
        else
            state.attachmentMask &= ~(1u << slot);
    }
    // The records are emptied in place because the framebuffer holds their addresses. The buffer
    // mask is reset too, so a test sets it after this call.
    void Clear()
    {
        state = {};
        attachments = {};
        framebuffer.bufferMask = 0;
    }

    GLDTextureRec withLop = {}, withoutLop = {}, depthStencil = {};
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec framebuffer = {&state, &attachments, 0};
};

TEST_F(DrawFramebuffer, LogicOpPerAttachmentFormat)
{
    Put<uint8_t>(kGLDStateLogicOpEnable, 1);
    Put<uint16_t>(kGLDStateLogicOp, 0x1506); // XOR
    // Window: every target, off for colour format codes 12 and 13.
    for (uint32_t code : {0u, 12u, 13u})
    {
        // The colour format code is the low four bits of the mode word; the other bits are kept so
        // that just the code differs between rounds.
        context->drawableModeWord = (context->drawableModeWord & ~0xFu) | code;
        Update(1u << 17);
        const std::string on = code == 0 ? "true" : "false";
        std::vector<std::string> expect;
        // A window sends the setting for each of the eight targets, also when the answer is false.
        for (int i = 0; i < 8; ++i)
            expect.push_back("SetLogicOpEnable(" + std::to_string(i) + ", " + on + ")");
        EXPECT_EQ(State()->CallsOf("SetLogicOpEnable"), expect) << code;
    }
    EXPECT_EQ(State()->CallsOf("SetLogicOpFunction"), std::vector<std::string>{"SetLogicOpFunction(6)"});

    // A framebuffer object: the targets with a draw buffer, by their attachment's format.
    context->drawFramebuffer = &framebuffer;
    // Target 0 draws to attachment 1, whose format has no logic operations, so it is off. Target 2
    // draws to attachment 0 and is on. Targets 3 and 5 name no usable attachment and are off, and
    // the targets without a draw buffer get no call.
    Attach(0, &withLop);
    Attach(1, &withoutLop);
    Attach(2, &withLop, false); // attached but not in the mask
    state.drawBuffers[0] = 0x8CE1;
    state.drawBuffers[2] = 0x8CE0;
    state.drawBuffers[3] = 0x8CE2; // not enabled there
    state.drawBuffers[5] = 0x0405; // not a colour attachment
    Update(1u << 17);
    EXPECT_EQ(State()->CallsOf("SetLogicOpEnable"),
              (std::vector<std::string>{"SetLogicOpEnable(0, false)", "SetLogicOpEnable(2, true)",
                                        "SetLogicOpEnable(3, false)", "SetLogicOpEnable(5, false)"}));

    // One draw buffer on colour attachment 0.
    Clear();
    Attach(0, &withLop);
    state.drawBuffers[0] = 0x8CE0;
    Update(1u << 17);
    EXPECT_EQ(State()->CallsOf("SetLogicOpEnable"), std::vector<std::string>{"SetLogicOpEnable(0, true)"});
    // Logic op off: copy, disabled, whatever the target.
    Put<uint8_t>(kGLDStateLogicOpEnable, 0);
    Update(1u << 17);
    EXPECT_TRUE(State()->CallsOf("SetLogicOpEnable").empty());
    EXPECT_EQ(State()->CallsOf("SetLogicOpFunction"), std::vector<std::string>{"SetLogicOpFunction(12)"});
    EXPECT_EQ(State()->CallsOf("DisableLogicOp").size(), 1u);
}

TEST_F(DrawFramebuffer, DepthAndStencilOfTheFramebufferObject)
{
    context->drawableModeWord &= ~0x17000000u; // the window has neither
    context->drawFramebuffer = &framebuffer;
    Put<uint8_t>(kGLDStateDepthTest, 1);
    Put<uint32_t>(kGLDStateStencilFlags, 1);
    Put<uint32_t>(kGLDStateStencilWriteMasks, 0xFF);
    struct Case
    {
        const char* name;
        uint32_t flags;
        uint8_t attachmentFlags;
        bool depthTexture, stencilTexture, depthStencilFormat;
        bool depthTest, stencilTest;
    };
    // The depth test is on in each row with a non-zero buffer mask, even when no depth texture is
    // attached. The stencil test needs its enabled attachment and a source of a depth-stencil
    // format, so it is off in the last two rows and in the depth-only one.
    const Case cases[] = {
        {"no attachment", 0, 0, false, false, false, false, false},
        {"depth attachment", kGLRTargetDepthAttached, kGLRAttachmentDepthEnabled, true, false, false, true, false},
        {"depth-stencil in the depth attachment", kGLRTargetDepthAttached | kGLRTargetStencilAttached,
         kGLRAttachmentDepthEnabled | kGLRAttachmentStencilEnabled, true, false, true, true, true},
        {"stencil attachment of a depth-stencil format", kGLRTargetStencilAttached, kGLRAttachmentStencilEnabled,
         false, true, true, true, true},
        {"stencil not enabled", kGLRTargetStencilAttached, 0, false, true, true, true, false},
        {"stencil source of another format", kGLRTargetStencilAttached, kGLRAttachmentStencilEnabled, false, true,
         false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clear also resets the buffer mask and the attachment mask, so it has to run before the
        // row's values are filled in.
        Clear();
        framebuffer.bufferMask = c.flags;
        GLDTextureRec* source = c.depthStencilFormat ? &depthStencil : &withoutLop;
        Attach(kGLDAttachmentDepth, c.depthTexture ? source : nullptr,
               (c.attachmentFlags & kGLRAttachmentDepthEnabled) != 0);
        Attach(kGLDAttachmentStencil, c.stencilTexture ? source : nullptr,
               (c.attachmentFlags & kGLRAttachmentStencilEnabled) != 0);
        Update((1u << 9) | (1u << 28));
        EXPECT_EQ(State()->CallsOf("SetDepthTestEnable"),
                  std::vector<std::string>{c.depthTest ? "SetDepthTestEnable(true)" : "SetDepthTestEnable(false)"});
        // Write masks send the stencil test first; the stencil group decides last.
        const std::vector<std::string> stencil = State()->CallsOf("SetStencilTestEnable");
        ASSERT_FALSE(stencil.empty());
        // The test enable can be sent more than once in an update, and the last call is the one
        // that stays in effect.
        EXPECT_EQ(stencil.back(), c.stencilTest ? "SetStencilTestEnable(true)" : "SetStencilTestEnable(false)");
    }
}

TEST_F(DrawFramebuffer, DrawBufferMaskFromTheFramebufferObject)
{
    context->drawableModeWord &= ~0x17000000u;
    context->drawFramebuffer = &framebuffer;
    // No texture is attached for these two draw buffers, so the colour part of the mask comes from
    // the names alone: entries 1 and 4 give 0x12.
    state.drawBuffers[1] = 0x8CE0;
    state.drawBuffers[4] = 0x8CE3;
    uint32_t colour[4] = {1u << 30, 0, 0, 0};
    gldUpdateDispatch(context, nullptr, colour);
    EXPECT_EQ(glrDrawState(context).drawBufferMask, 0x12u);
    // No colour draw buffer but an enabled depth attachment: target 0 stays, as the single target.
    Clear();
    Attach(kGLDAttachmentDepth, &depthStencil);
    uint32_t depth[4] = {1u << 30, 0, 0, 0};
    gldUpdateDispatch(context, nullptr, depth);
    EXPECT_EQ(glrDrawState(context).drawBufferMask, 0x1u);
    EXPECT_EQ(glrDrawState(context).singleTarget, 1u);
    // Attached but not enabled: nothing to draw into.
    Attach(kGLDAttachmentDepth, &depthStencil, false);
    uint32_t none[4] = {1u << 30, 0, 0, 0};
    gldUpdateDispatch(context, nullptr, none);
    EXPECT_EQ(glrDrawState(context).drawBufferMask, 0x100u);
    EXPECT_EQ(glrDrawState(context).singleTarget, 0u);
}

TEST_F(DrawPath, UniformBlocksGetConstantBuffersOverTheBoundBuffers)
{
    // Block 0 of the GLSL program has binding 2, where a buffer with a kernel object is bound at
    // offset 64 for 128 bytes; the fragment stage lists it in block slot 1, the vertex stage lists a
    // block whose binding holds nothing.
    KernelBuffer bound(0x4D, 256);
    sIOClientShared& header = bound.header;
    GLDBufferRec& buffer = bound.buffer;
    framework::LinkedProgram linked;
    linked.vertexShader = linked.fragmentShader = true;
    // Block 0 has binding 2 and block 1 has binding 5. No buffer is bound at 5, so the vertex
    // stage, which lists block 1, must end up without a resource.
    linked.uniformBlockBindings = {2, 5};
    const GLDProgramInfoRec info = framework::ProgramInformation(linked);
    GLDProgramStateRec programState = {};
    GLDProgramRec glsl = {reinterpret_cast<uintptr_t>(&info), reinterpret_cast<uintptr_t>(&programState)};
    GLRProgramContextState& p = context->programs;
    p.framework.glslProgram = &glsl;
    p.framework.uniformBuffers[2] = &buffer;
    // Each binding has a 16-byte entry with the offset at byte 0 and the size at byte 8, so
    // binding 2 begins at byte 32.
    Put<uint32_t>(kGLDStateUniformBindings + 16 * 2, 64);
    Put<uint32_t>(kGLDStateUniformBindings + 16 * 2 + 8, 128);
    p.uniformBlocks[0].count = 1;
    p.uniformBlocks[0].blocks[0] = {1, 0, nullptr, nullptr};
    p.uniformBlocks[2].count = 1;
    p.uniformBlocks[2].blocks[0] = {0, 1, nullptr, nullptr};
    GLRUniformBlockRec& block = p.uniformBlocks[2].blocks[0];

    // The blocks are listed and the buffer is bound, but without the loaded flag an update must
    // not build or set constant buffers.
    Update(0); // nothing pending
    EXPECT_TRUE(State()->CallsOf("SetConstantBufferState").empty());

    p.uniformBuffersLoaded = 1;
    Update(0);
    EXPECT_EQ(p.uniformBuffersLoaded, 0u);
    ASSERT_NE(block.resource, nullptr);
    ASSERT_NE(block.surfaceState, nullptr);
    // The resource takes its graphics offset from the kernel object's identifier and its size from
    // the whole buffer, 256 bytes, not from the 128 bytes of the bound range.
    EXPECT_EQ(block.resource->m_GraphicsOffset, 0x4Du);
    EXPECT_EQ(block.resource->m_Size, 256u);
    EXPECT_EQ(block.resource->m_Binding, uint32_t(kGLRConstantBufferBinding));
    // The resource's first client data word leads to an owner record, through which the buffer's
    // header can be found again. The offset in it is 0 although the range is bound at 64.
    const auto* owner = reinterpret_cast<const GLRConstantBufferOwner*>(block.resource->m_ClientData[0]);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->offset, 0u);
    EXPECT_EQ(owner->zero, 0u);
    EXPECT_EQ(owner->header, &header);
    const std::string first = State()->HandleName(block.surfaceState);
    EXPECT_EQ(State()->CallsOf("SetConstantBufferState"),
              std::vector<std::string>{"SetConstantBufferState(" + first + ", 2, 4)"});
    EXPECT_EQ(p.uniformBlocks[0].blocks[0].resource, nullptr); // nothing bound at binding 5

    // Again: the previous surface state goes before the new one is made, the old resource with it.
    p.uniformBuffersLoaded = 1;
    const std::vector<std::string> calls = Update(0);
    const std::string second = State()->HandleName(block.surfaceState);
    EXPECT_NE(second, first);
    // Returns the position of a call, or the size of the list when the call is missing. The
    // deletion is therefore first shown to be present and then to come before the new buffer is
    // set.
    const auto at = [&calls](const std::string& call)
    { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("DeleteSurfaceState(" + first + ")"), static_cast<std::ptrdiff_t>(calls.size()));
    EXPECT_LT(at("DeleteSurfaceState(" + first + ")"), at("SetConstantBufferState(" + second + ", 2, 4)"));

    p.framework.glslProgram = nullptr;
    p.framework.uniformBuffers[2] = nullptr;
    p.uniformBlocks[0].count = p.uniformBlocks[2].count = 0;
    // Both block counts are already 0 here, and the release must still drop the resource and the
    // surface state that the block holds.
    glrReleaseUniformBlocks(context);
    EXPECT_EQ(block.resource, nullptr);
    EXPECT_EQ(block.surfaceState, nullptr);
}

// The changed texture units of the dispatch update over a stand-in texture load that makes every
// unit resident; the textures are put in the bound-texture table directly.
class DrawTextures : public DrawPath
{
public:
    void SetUp() override
    {
        DrawPath::SetUp();
        // The service table is shared by the process, so it is saved here and restored in
        // TearDown. The empty load replaces the real one, and the tests bind their textures
        // directly.
        saved = glrNeighbourServices();
        glrNeighbourServices().loadCurrentTextures = [](GLDContextRec*, uint32_t, const uint64_t*) {};
        glrNeighbourServices().updateIntegerTexture = &Integer;
        Integer(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0); // clear the requests
    }
    void TearDown() override
    {
        glrNeighbourServices() = saved;
        // The texture records are locals of the tests, so each unit is emptied before the base
        // class tears the context down.
        for (uint32_t unit = 0; unit < kGLRTextureUnits; ++unit)
            glrSetBoundTexture(glrDrawState(context), unit, nullptr);
        DrawPath::TearDown();
    }
    template <class T>
    void PutB(uint32_t offset, T value)
    {
        std::memcpy(frameworkB.data() + offset, &value, sizeof value);
    }
    // The integer-texture stand-in asks for the variants the test set.
    static uint8_t& AskVertex()
    {
        static uint8_t ask;
        return ask;
    }
    static void Integer(GLDContextRec*, GLDTextureRec*, uint32_t*, uint32_t, uint8_t* v, uint8_t*, uint32_t, uint32_t,
                        uint32_t, uint32_t)
    {
        // A null output pointer serves as the reset call from SetUp. Otherwise the request is
        // merged with OR, so a variant already asked for by earlier code is kept.
        if (!v)
        {
            AskVertex() = 0;
            return;
        }
        *v |= AskVertex();
    }
    // Runs an update with the given mask of changed units in word 1 and returns word 3 as the
    // update left it, where requests for new programs and constants can be read.
    uint32_t Units(uint32_t mask, uint32_t w3 = 0)
    {
        uint32_t w[4] = {0, mask, 0, w3};
        gldUpdateDispatch(context, nullptr, w);
        return w[3];
    }
    // Binds after the state pointer is in place and returns the record, so a caller can set
    // further fields before the next update reads them.
    GLDTextureRec* Texture(uint32_t unit, GLDTextureRec& t, GLDTextureStateRec& state)
    {
        t.state = &state;
        glrSetBoundTexture(glrDrawState(context), unit, &t);
        return &t;
    }
    GLRNeighbourServices saved = {};
};

TEST_F(DrawTextures, RemappedSlotsOverAtMostThreeUnitGroups)
{
    GLRProgramContextState& p = context->programs;
    // Vertex stage: group 0 units 0 and 2 sampled, unit 1 not (code 15); fragment stage: every unit.
    PutB<uint64_t>(kGLDFrameworkVertexTargets, 0xFFFFFFFFFFFFF0F3ull);
    for (uint32_t g = 1; g < 3; ++g)
        PutB<uint64_t>(kGLDFrameworkVertexTargets + 8 * g, ~0ull);
    for (uint32_t g = 0; g < 3; ++g)
        PutB<uint64_t>(kGLDFrameworkFragmentTargets + 8 * g, 0);
    PutB<uint8_t>(kGLDFrameworkUnitGroups, 200); // a byte the 48-unit tables cannot follow
    // More than one group turns the remap on. The count of 200 has to be limited to three groups
    // of 16 units, which is what the 48-entry tables can hold.
    Units(0xFFFF);
    EXPECT_EQ(p.samplerRemapFlag, 1u);
    EXPECT_EQ(p.vertexSamplerRemap[0], 0u);
    EXPECT_EQ(p.vertexSamplerRemap[1], 255u);
    EXPECT_EQ(p.vertexSamplerRemap[2], 1u);
    EXPECT_EQ(p.vertexSamplerRemap[3], 255u);
    for (uint32_t unit = 0; unit < 48; ++unit)
        EXPECT_EQ(p.fragmentSamplerRemap[unit], unit) << unit; // three groups, 48 slots, no more
    // One group: no remap; only units up to the mask's highest bit are visited.
    PutB<uint8_t>(kGLDFrameworkUnitGroups, 1);
    // A marker value: the highest bit of mask 0x5 is unit 2, so unit 5 must not be visited and
    // keeps its 9, while units 0 and 2 are set to 255.
    p.fragmentSamplerRemap[5] = 9;
    Units(0x5);
    EXPECT_EQ(p.samplerRemapFlag, 0u);
    EXPECT_EQ(p.fragmentSamplerRemap[0], 255u);
    EXPECT_EQ(p.fragmentSamplerRemap[2], 255u);
    EXPECT_EQ(p.fragmentSamplerRemap[5], 9u);
}

TEST_F(DrawTextures, UnitStateTakenFromTheBoundTextures)
{
    GLRProgramContextState& p = context->programs;
    GLRDrawState& d = glrDrawState(context);
    PutB<uint8_t>(kGLDFrameworkUnitGroups, 1);
    PutB<uint64_t>(kGLDFrameworkVertexTargets, 0x3);
    PutB<uint64_t>(kGLDFrameworkFragmentTargets, 0x3);
    GLDTextureRec keyed = {}, paired = {}, depth = {}, snorm = {};
    GLDTextureStateRec keyedState = {}, pairedState = {}, depthState = {}, snormState = {};
    // Each of the four units exercises one property: a key flag, a rectangle scale, a depth
    // comparison and a signed RGB format.
    Texture(0, keyed, keyedState)->clampRectangle = 1;
    Texture(1, paired, pairedState)->rectangle = 1;
    paired.reciprocalWidth = 0.5f;
    paired.reciprocalHeight = 2.0f;
    depthState.baseFormat = 0x1902;
    depthState.compareMode = 0x884E;
    depthState.compareFunc = 0x0203;
    Texture(2, depth, depthState);
    snormState.internalFormat = 0x8F96;
    Texture(3, snorm, snormState);
    const uint32_t serial = shared->counters[kGLRCounterContext];
    const uint32_t w3 = Units(0xF);
    EXPECT_EQ(d.keyFlagUnits, 0x1u);
    EXPECT_TRUE(w3 & (1u << 27)); // the constant pair changed
    // The scale vector of unit 1 holds the two reciprocals, and its remaining components are 1 so
    // that they leave other coordinates unchanged.
    const float* scale = glrContextConstantVectors(context)->rectangleScale[1];
    EXPECT_EQ(std::vector<float>(scale, scale + 4), (std::vector<float>{0.5f, 2.0f, 1.0f, 1.0f}));
    EXPECT_EQ(p.depthTextureUnitMask, 0x4u);
    // The comparison function is in the upper half and the mode in the lower half, so 0x0203 and
    // 0x884E make 0x0203884E.
    EXPECT_EQ(d.depthCompare[2][0], 0x0203884Eu);
    EXPECT_EQ(p.rgbSnormUnitMask, 0x8u);
    EXPECT_TRUE(w3 & (1u << 22));
    EXPECT_TRUE(w3 & (1u << 24));
    EXPECT_GT(shared->counters[kGLRCounterContext], serial);
    EXPECT_EQ(context->processingMode & 0x200000u, 0u); // all resident

    // Nothing changed: no new variant, no constant change.
    EXPECT_EQ(Units(0xF) & ((1u << 22) | (1u << 24) | (1u << 27)), 0u);
    // A depth unit the fragment program depends on stops being one.
    p.shadowUnitMask = 0x4;
    depthState.baseFormat = 0x1903;
    EXPECT_TRUE(Units(0x4) & (1u << 24));
    EXPECT_EQ(p.depthTextureUnitMask, 0u);
    // The integer-texture code asks for a vertex variant.
    AskVertex() = 1;
    const uint32_t asked = Units(0x1);
    EXPECT_TRUE(asked & (1u << 22));
    EXPECT_EQ(asked & (1u << 24), 0u);
}

TEST_F(DrawTextures, WithoutTheTextureLoadChangedUnitsAreNotResident)
{
    glrNeighbourServices().loadCurrentTextures = nullptr;
    const uint32_t w3 = Units(0x1);
    // Without a load service a changed unit cannot become resident. That sets 0x200000 in the
    // processing mode, and the next update answers as on the framework path.
    EXPECT_EQ(context->processingMode & 0x200000u, 0x200000u);
    EXPECT_TRUE(w3 & (1u << 24));
    EXPECT_EQ(gldUpdateDispatch(context, nullptr, std::array<uint32_t, 4>{}.data()) & 5u, 0u); // framework-processed
    glrNeighbourServices().loadCurrentTextures = [](GLDContextRec*, uint32_t, const uint64_t*) {};
    // With a load available the unit has to be reported as changed again; that pass clears the
    // bit.
    Units(0x1);
    EXPECT_EQ(context->processingMode & 0x200000u, 0u);
}

TEST_F(DrawTextures, SamplerStatesOfTheChangedUnitsRemappedWhenTheGroupsAre)
{
    // Lambdas without captures are needed for the function pointers, so the list is static. It is
    // cleared because it outlives a single run of the test.
    static std::vector<std::string> calls;
    calls.clear();
    glrNeighbourServices().updateTextureState = [](GLDContextRec*, uint32_t mask)
    { calls.push_back("units " + std::to_string(mask)); };
    glrNeighbourServices().updateTextureStateRemap = [](GLDContextRec*) { calls.push_back("remap"); };
    PutB<uint8_t>(kGLDFrameworkUnitGroups, 1);
    Units(0x9);
    PutB<uint8_t>(kGLDFrameworkUnitGroups, 2);
    Units(0x9);
    // With one group the changed units are passed as a mask, 0x9 being 9. With two groups the
    // remapping service, which takes no mask, is called in its place and not in addition.
    EXPECT_EQ(calls, (std::vector<std::string>{"units 9", "remap"}));
}

} // namespace
} // namespace gen6test
