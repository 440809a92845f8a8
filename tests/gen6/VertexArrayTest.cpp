// Vertex arrays of generation 6: vertex buffers and elements from the vertex program's input
// declarations over buffer objects that already have their HAL resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/g575_state/VertexArrays.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/GLContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gen6test
{
namespace
{

// A buffer object as a load leaves it: memory-plug-in record with a resource record over a HAL resource.
struct FakeBuffer
{
    // Links the chain that the vertex-array code follows: buffer to plug-in record to resource
    // record to HAL resource. The links point into this same object, so a copy would still refer
    // to the original's records and both would delete one resource.
    FakeBuffer()
    {
        EXPECT_EQ(GHAL3D::CVertexBufferResource::Create(nullptr, 0, 4096, 0x4000, resource), GHAL3D::RETVAL_SUCCESS);
        record.resource = resource;
        plugin.resource = &record;
        buffer.plugin = &plugin;
    }
    ~FakeBuffer() { GHAL3D::CVertexBufferResource::Delete(resource); }
    GHAL3D::CVertexBufferResource* resource = nullptr;
    GLDBufferDataRec data = {};
    // Zero means that neither new storage nor new contents are waiting to be loaded.
    uint32_t flags = 0;
    ResourceBufferRec record = {};
    GLDMemoryPluginRec plugin = {};
    // Its data and flags pointers stay null until a test that runs a load or an indexed draw sets
    // what it needs.
    GLDBufferRec buffer = {};
};

// Builds the client's array state and bindings as raw bytes, points a record and a program variant
// at them, and compares the HAL calls that follow. Array describes the source of an attribute,
// Declare lists the inputs the program takes, and Update runs the translation; all three may be
// repeated within a test to check what is released between two updates.
class VertexArrays : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        // The old HAL set is destroyed before the new one is built; a plain assignment would
        // construct the second while the first still lives. The context is created afterwards so
        // that it runs on the real core.
        hal.reset();
        hal = std::make_unique<HalStandIns>(HalCore::Real);
        ASSERT_EQ(Create(&context), kGLDNoError);
        ASSERT_NE(context->hw.vertexArrayState, nullptr);
        // An attribute takes 24 bytes here and 8 bytes in the bindings. The highest index used by
        // these tests is 39, which ends at byte 960 of 984 and at byte 320 of 336. The record
        // keeps plain pointers to both vectors, so they must not be resized after this.
        arrayState.assign(0x3D8, 0);
        bindings.assign(0x150, 0);
        record.arrayState = arrayState.data();
        record.bindings = bindings.data();
        // The variant has no initialiser, so this also sets inputsRead to 0: an input without an
        // array counts as unread until a test sets its bit.
        std::memset(&variant, 0, sizeof variant);
        context->programs.vertexVariant = &variant;
        glrDrawState(context).currentVertexArray = &record;
    }
    void TearDown() override
    {
        // The context points at members of this fixture; both pointers are cleared before the base
        // class takes the context down.
        context->programs.vertexVariant = nullptr;
        glrDrawState(context).currentVertexArray = nullptr;
        GLContextTest::TearDown();
    }
    template <class T>
    void Put(uint32_t offset, T value)
    {
        // Copied bytewise, so the offset needs no alignment. T decides how many bytes change,
        // which is why callers name it: Put<uint8_t> touches one byte where a plain literal would
        // write four.
        std::memcpy(reinterpret_cast<uint8_t*>(frameworkA) + offset, &value, sizeof value);
    }
    // Attribute a: an enabled buffer-object array.
    void Array(uint32_t a, FakeBuffer& buffer, uint64_t offset, uint32_t stride, uint16_t type, uint8_t n,
               uint32_t divisor = 0)
    {
        // Layout of an entry: offset at 0, divisor at 8, stride at 16, type at 20, component count
        // at 22.
        uint8_t* at = arrayState.data() + 24 * a;
        std::memcpy(at, &offset, 8);
        std::memcpy(at + 8, &divisor, 4);
        std::memcpy(at + 16, &stride, 4);
        std::memcpy(at + 20, &type, 2);
        at[22] = n;
        for (uint32_t mask : {kGLDArrayEnabledMask, kGLDArrayBufferMask})
        {
            uint64_t m;
            std::memcpy(&m, arrayState.data() + mask, 8);
            // Attribute a is bit a + 8 in both masks, so attribute 3 sets bit 11. Bits are only
            // added: a second call for the same attribute changes its entry, and no call turns an
            // array off again.
            m |= uint64_t(1) << (a + 8);
            std::memcpy(arrayState.data() + mask, &m, 8);
        }
        // The binding holds the address of the buffer record, so the FakeBuffer must outlive each
        // update or load that uses the array.
        GLDBufferRec* p = &buffer.buffer;
        std::memcpy(bindings.data() + 8 * a, &p, sizeof p);
    }
    void Declare(std::vector<std::pair<uint32_t, uint32_t>> kinds)
    {
        declarations.clear();
        for (auto [kind, n] : kinds)
        {
            // An input is two words, the kind from bit 10 upwards and then its number: {9, 2}
            // becomes 9216 and 2.
            declarations.push_back(kind << 10);
            declarations.push_back(n);
        }
        // Set on each call because refilling the vector may move its storage. The count is in
        // inputs, half the number of words.
        variant.inputDeclarations = declarations.data();
        variant.inputDeclarationCount = static_cast<uint32_t>(kinds.size());
    }
    std::vector<std::string> Update()
    {
        // Clearing first limits both the returned list and later CallsOf queries to this one
        // update; what the device was told earlier still shows through the calls that release it.
        State()->ClearCalls();
        genxUpdateVertexArrayState(context);
        return State()->Calls();
    }

    GLDContextRec* context = nullptr;
    std::vector<uint8_t> arrayState, bindings;
    GLRVertexArrayRec record = {};
    ShaderInfoRec variant;
    std::vector<uint32_t> declarations;
};

TEST_F(VertexArrays, OffsetAndStrideGiveBaseAndElementOffset)
{
    FakeBuffer buffer;
    // Offset 100 is split into a slot base of 96, eight strides of 12, and an element offset of 4.
    // The two must add up to the array's offset again.
    Array(0, buffer, 100, 12, 0x1406, 3);
    Declare({{1, 0}});
    const std::vector<std::string> calls = Update();
    const std::string res = State()->HandleName(buffer.resource);
    EXPECT_EQ(State()->CallsOf("SetVertexBufferPitch"), (std::vector<std::string>{"SetVertexBufferPitch(2, 12)"}));
    EXPECT_EQ(State()->CallsOf("SetVertexBufferAddressOffset"),
              (std::vector<std::string>{"SetVertexBufferAddressOffset(2, 96)"}));
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 13, 2, 4, 1})"}));
    // Arrays start at slot 2, hence bit 2. Slot 1 is used for current values and slot 0 for
    // immediate draws, as tests below show.
    EXPECT_EQ(glrDrawState(context).arraySlotMask, 0x4u);
    EXPECT_EQ(context->hw.elementsInUse, 1u);
}

TEST_F(VertexArrays, InterleavedArraysShareASlot)
{
    // Position and colour have the same buffer and stride, and their offsets 0 and 16 lie within
    // one stride of 32, so both elements read slot 2. The second buffer needs slot 3, which gives
    // the mask 0xC.
    FakeBuffer buffer, other;
    Array(0, buffer, 0, 32, 0x1406, 4);  // position
    Array(3, buffer, 16, 32, 0x9401, 4); // colour in the same vertex
    // Input {9, 2} is attribute 26; KindsAsTable checks this mapping.
    Array(24 + 2, other, 8, 16, 0x1406, 2);
    Declare({{1, 0}, {3, 0}, {9, 2}});
    Update();
    EXPECT_EQ(State()->CallsOf("SetVertexBufferPitch"),
              (std::vector<std::string>{"SetVertexBufferPitch(2, 32)", "SetVertexBufferPitch(3, 16)"}));
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 5, 2, 0, 1})",
                                        "SetVertexElement(1, {13, 0, 80, 2, 16, 1})",
                                        "SetVertexElement(2, {0, 0, 20, 3, 8, 1})"}));
    EXPECT_EQ(glrDrawState(context).arraySlotMask, 0xCu);
}

TEST_F(VertexArrays, AttributeWithoutArrayComesFromCurrentValues)
{
    FakeBuffer buffer;
    Array(0, buffer, 0, 16, 0x1406, 4);
    Declare({{1, 0}, {9, 2}});
    // Bit 34 is the mask bit of input {9, 2}. It says that the program reads the input, so a value
    // must come from somewhere even without an array.
    variant.inputsRead = uint64_t(1) << (32 + 2);
    Update();
    // The second element reads slot 1 at byte 160, the current-value offset of {9, 2} in
    // KindsAsTable. The mask 0x6 is slot 1 for current values plus slot 2 for the position array.
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 5, 2, 0, 1})",
                                        "SetVertexElement(1, {0, 0, 5, 1, 160, 1})"}));
    EXPECT_EQ(record.needsCurrentValues, 1u);
    EXPECT_EQ(glrDrawState(context).arraySlotMask, 0x6u);
    // Not read by the program: no element, the one set before is disabled, slot 1 is given back.
    variant.inputsRead = 0;
    Update();
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 5, 2, 0, 1})",
                                        "SetVertexElement(1, {0, 0, 0, 0, 0, 0})"}));
    // The slot still in use is bound before the unused one is cleared, and the order of the calls
    // is part of the comparison.
    EXPECT_EQ(State()->CallsOf("SetVertexBuffer"),
              (std::vector<std::string>{"SetVertexBuffer(2, " + State()->HandleName(buffer.resource) + ")",
                                        "SetVertexBuffer(1, 0)"}));
    EXPECT_EQ(record.needsCurrentValues, 0u);
}

// Elements and slots persist on the device between updates, so a shorter declaration list has to
// undo the rest explicitly: element 1 is written as zeros and slot 3 is bound to nothing, although
// array 24 is still enabled in the client's state.
TEST_F(VertexArrays, SlotsAndElementsNoLongerUsedAreReleased)
{
    FakeBuffer a, b;
    Array(0, a, 0, 16, 0x1406, 4);
    Array(24, b, 0, 8, 0x1406, 2);
    Declare({{1, 0}, {9, 0}});
    Update();
    EXPECT_EQ(glrDrawState(context).arraySlotMask, 0xCu);
    Declare({{1, 0}});
    const std::vector<std::string> calls = Update();
    EXPECT_EQ(State()->CallsOf("SetVertexElement"),
              (std::vector<std::string>{"SetVertexElement(0, {1, 0, 5, 2, 0, 1})",
                                        "SetVertexElement(1, {0, 0, 0, 0, 0, 0})"}));
    EXPECT_EQ(State()->CallsOf("SetVertexBuffer"), (std::vector<std::string>{
                                                       "SetVertexBuffer(2, " + State()->HandleName(a.resource) + ")",
                                                       "SetVertexBuffer(3, 0)"}));
    EXPECT_EQ(glrDrawState(context).arraySlotMask, 0x4u);
    // Without a current vertex array every slot goes and the index buffer is cleared.
    glrDrawState(context).currentVertexArray = nullptr;
    Update();
    // Only slot 2 is left to clear, because slot 3 was already given back by the update before.
    EXPECT_EQ(State()->CallsOf("SetVertexBuffer"), (std::vector<std::string>{"SetVertexBuffer(2, 0)"}));
    EXPECT_EQ(State()->CallsOf("SetIndexBuffer"), (std::vector<std::string>{"SetIndexBuffer(0)"}));
    EXPECT_EQ(glrDrawState(context).arraySlotMask, 0u);
}

TEST_F(VertexArrays, ElementsStopAtTheElementSet)
{
    FakeBuffer buffer;
    // Seventeen inputs for sixteen elements. Position takes element 0 and numbers 0 to 14 take
    // elements 1 to 15, so the last offset is 4 * 14 = 56; number 15 gets no element. All arrays
    // share the buffer and a stride of 64, so slots are not what runs out.
    std::vector<std::pair<uint32_t, uint32_t>> kinds = {{1, 0}};
    for (uint32_t n = 0; n < 16; ++n)
    {
        Array(24 + n, buffer, 4 * n, 64, 0x1406, 1);
        kinds.push_back({9, n});
    }
    Array(0, buffer, 0, 64, 0x1406, 4);
    Declare(kinds);
    Update();
    const std::vector<std::string> elements = State()->CallsOf("SetVertexElement");
    ASSERT_EQ(elements.size(), 16u);
    EXPECT_EQ(elements.back(), "SetVertexElement(15, {0, 0, 27, 2, 56, 1})");
    EXPECT_EQ(context->hw.elementsInUse, 16u);
}

TEST_F(VertexArrays, KindsAsTable)
{
    struct Case
    {
        uint32_t kind, n;
        bool known;
        GLRAttributeKind expected;
    };
    // The mask bit is the attribute plus 8 up to attribute 26, but attributes 53 and 55 both use
    // bit 63, so it cannot be derived by that sum. Kind 2 keeps attribute 2 for numbers 0 and 1
    // and changes only its usage, 12 or 17. Kind 9 accepts number 2 and refuses 16.
    const Case cases[] = {
        {1, 0, true, {0, 8, 1, 0, 0}},        {4, 0, true, {1, 9, 6, 0, 400}},
        {2, 0, true, {2, 10, 12, 0, 384}},    {2, 1, true, {2, 10, 17, 0, 384}},
        {3, 1, true, {3, 11, 18, 0, 416}},    {5, 0, true, {5, 13, 14, 0, 448}},
        {14, 0, true, {6, 14, 7, 0, 452}},    {7, 3, true, {19, 27, 8, 3, 48}},
        {9, 2, true, {26, 34, 0, 0, 160}},    {17, 0, true, {53, 63, 25, 0, 0}},
        {18, 0, true, {55, 63, 27, 0, 464}},  {6, 0, false, {}},
        {10, 0, false, {}},                   {9, 16, false, {}},
    };
    for (const Case& c : cases)
    {
        GLRAttributeKind k = {};
        ASSERT_EQ(glrAttributeKind(c.kind, c.n, &k), c.known) << c.kind << "/" << c.n;
        // For an unknown kind only the return value matters; the output is not compared.
        if (!c.known)
            continue;
        EXPECT_EQ(k.attribute, c.expected.attribute) << c.kind;
        EXPECT_EQ(k.maskBit, c.expected.maskBit) << c.kind;
        EXPECT_EQ(k.usage, c.expected.usage) << c.kind;
        EXPECT_EQ(k.usageIndex, c.expected.usageIndex) << c.kind;
        EXPECT_EQ(k.currentOffset, c.expected.currentOffset) << c.kind;
    }
}

} // namespace
} // namespace gen6test

namespace gen6test
{
namespace
{

// The vertex descriptor counts four words for each attribute, but four half floats need only two.
// The array descriptor therefore shrinks the colour and moves what follows it: the vertex goes
// from 12 words to 10, and the texture coordinate from word 8 to word 6, byte 24. Position keeps
// its place.
TEST_F(VertexArrays, FourHalfFloatsKeepTheirFormInTheArrayDescriptor)
{
    FakeBuffer buffer;
    Array(0, buffer, 0, 16, 0x1406, 4);
    Array(3, buffer, 0, 8, 0x140B, 4); // colour: four half floats
    GLRVertexArrayRec* current = &record;
    // This update takes the current vertex array from the framework, so the record's address is
    // written there, and cleared at the end because the record belongs to the fixture.
    std::memcpy(frameworkB.data() + kGLDFrameworkCurrentVertexArray, &current, sizeof current);
    // Position (attribute 0) at word 0, colour (attribute 3) at word 4, texture coordinate at word 8.
    context->programs.vertexDescriptor[0] = 3 | 12u << 16;
    context->programs.vertexDescriptor[1] = 0;
    // Start word in the low bits, attribute number from bit 14: colour is attribute 3 at word 4.
    context->programs.vertexDescriptor[2] = 4 | 3u << 14;
    context->programs.vertexDescriptor[3] = 8 | 16u << 14;
    context->programs.vertexElements[0] = {1, 5, 0, 1, 0};
    context->programs.vertexElements[1] = {13, 5, 16, 1, 0};
    context->programs.vertexElements[2] = {8, 5, 32, 1, 0};
    updateArrayDescriptorFromVertexDescriptor(context);
    // A reference, so the checks after the second update below see the new state.
    const GLRDrawState& d = glrDrawState(context);
    EXPECT_EQ(d.descriptorsIdentical, 0u);
    EXPECT_EQ(d.arrayDescriptorChanged, 1u);
    EXPECT_EQ((d.arrayDescriptor[0] >> 16) & 0xFF, 10u); // 4 + 2 + 4 words
    // The colour still starts at word 4 because only the position comes before it; the other
    // fields differ from the vertex descriptor's entry.
    EXPECT_EQ(d.arrayDescriptor[2], 4u | 2u << 8 | 3u << 11 | 3u << 14);
    EXPECT_EQ(d.arrayDescriptor[3] & 0xFF, 6u);
    // The format changes from 5 to 40 for the half-float colour alone; the texture coordinate
    // after it keeps 5 and only moves.
    EXPECT_EQ(d.arrayTable[1].format, 40u);
    EXPECT_EQ(d.arrayTable[1].offset, 16u);
    EXPECT_EQ(d.arrayTable[2].format, 5u);
    EXPECT_EQ(d.arrayTable[2].offset, 24u);
    // The array layout is what the array draws use: 40 bytes a vertex.
    SetGHALVertexFormatFromArrayDescriptor(context);
    // Ten words of 4 bytes. The size follows the format set by the call before, so the order of
    // the two matters.
    EXPECT_EQ(g575GetVertexSizeInBytes(context), 40u);
    // Without a half-float array both layouts are the same again.
    Array(3, buffer, 0, 16, 0x1406, 4);
    updateArrayDescriptorFromVertexDescriptor(context);
    EXPECT_EQ(d.descriptorsIdentical, 1u);
    // Back to 4 + 4 + 4 words, as in the vertex descriptor.
    EXPECT_EQ((d.arrayDescriptor[0] >> 16) & 0xFF, 12u);
    GLRVertexArrayRec* none = nullptr;
    std::memcpy(frameworkB.data() + kGLDFrameworkCurrentVertexArray, &none, sizeof none);
}

TEST_F(VertexArrays, ImmediateDrawAfterAnArrayDrawRebindsSlotZero)
{
    Declare({{1, 0}});
    // One element and four words a vertex, written by hand; the changed flag below makes the first
    // Begin take it up.
    context->programs.vertexDescriptor[0] = 1 | 4u << 16;
    context->programs.vertexElements[0] = {1, 5, 0, 1, 0};
    glrDrawState(context).vertexDescriptorChanged = 1;
    int32_t count = 0;
    // The first pair only establishes the binding of slot 0. Its calls are cleared, so the second
    // pair shows whether the binding is remembered.
    ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
    glrKorvaEndPrimitiveBuffer(context, 0, 4, 0);
    // Generation 6 binds the area to slot 0 only when it changes: nothing more for an unchanged area.
    State()->ClearCalls();
    count = 0;
    ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
    glrKorvaEndPrimitiveBuffer(context, 0, 4, 0);
    EXPECT_TRUE(State()->CallsOf("SetVertexBufferState").empty());
    // A vertex-array draw in between: the next Begin binds slot 0 again.
    FakeBuffer buffer;
    Array(0, buffer, 0, 16, 0x1406, 4);
    // Uses slot 2 for its array, yet the remembered binding of slot 0 must not survive it.
    EXPECT_EQ(glrRenderVertexArray(context, 0, 4, 0, 3, kGLRNoIndexData, nullptr, nullptr, 0), 1u);
    State()->ClearCalls();
    count = 0;
    ASSERT_NE(glrKorvaBeginPrimitiveBuffer(context, 4, &count), nullptr);
    glrKorvaEndPrimitiveBuffer(context, 0, 4, 0);
    const std::vector<std::string> binds = State()->CallsOf("SetVertexBufferState");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_NE(binds[0].find(", 0)"), std::string::npos) << binds[0];
}

} // namespace
} // namespace gen6test

namespace gen6test
{
namespace
{

// Indexed draws with primitive restart through the render entry, read back from the submitted buffer.
class RestartDraws : public VertexArrays
{
public:
    // Sends one indexed draw through the whole path and returns the start and count of each
    // primitive found in the submitted commands. It sets up arrays, declarations and the element
    // buffer itself, but leaves the restart state alone, so Put calls made before it hold for
    // later draws until changed.
    std::vector<std::pair<uint64_t, uint64_t>> Draw(uint32_t mode, const std::vector<uint16_t>& indices)
    {
        // Copied into a member because the element buffer stores the address of the data, which
        // must stay valid after this call's argument is gone.
        index = indices;
        indexData.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(index.data()));
        // Two bytes an index, matching the index type 0x1403, unsigned short, given to the draw.
        indexData.size = static_cast<uint32_t>(2 * index.size());
        elements.buffer.data = &indexData;
        GLDBufferRec* p = &elements.buffer;
        std::memcpy(bindings.data() + kGLDBindingElementBuffer, &p, sizeof p);
        Array(0, vertices, 0, 16, 0x1406, 4);
        Declare({{1, 0}});
        ksim::ClearSubmittedBuffers();
        State()->ClearCalls();
        EXPECT_EQ(glrRenderVertexArray(context, 0, mode, 0, static_cast<int32_t>(index.size()), 0x1403, nullptr,
                                       nullptr, 0),
                  1u);
        // Read before the flush, so the list covers just what the draw itself did to the cut
        // setting.
        cuts = State()->CallsOf("SetIndexBufferCutEnable");
        // The commands become visible in the submitted buffers once they are flushed; the list was
        // emptied before the draw.
        glrFlushIfNeeded(context);
        std::vector<std::pair<uint64_t, uint64_t>> draws;
        for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
        {
            std::vector<cmdDecode::SCommand> commands;
            EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
            for (const cmdDecode::SCommand& c : commands)
                if (c.name == "3DPrimitive")
                {
                    EXPECT_EQ(c.Get("indexed"), 1u);
                    draws.push_back({c.Get("startVertex"), c.Get("vertexCount")});
                }
        }
        return draws;
    }
    FakeBuffer vertices, elements;
    GLDBufferDataRec indexData = {};
    std::vector<uint16_t> index;
    std::vector<std::string> cuts;
};

TEST_F(RestartDraws, HardwareCutOrSplitByTopology)
{
    Put<uint8_t>(kGLDStatePrimitiveRestart, 1);
    // For 16-bit indices this is the all-ones value, the one a strip can leave to the hardware.
    Put<uint32_t>(kGLDStateRestartIndex, 0xFFFF);
    using Draws = std::vector<std::pair<uint64_t, uint64_t>>;
    // A strip cuts in the hardware: one draw of all eight indices.
    EXPECT_EQ(Draw(5, {0, 1, 2, 3, 0xFFFF, 4, 5, 6}), (Draws{{0, 8}}));
    // The setting is not touched for a strip. It is on between draws, since a split draw turns it
    // off and then on again.
    EXPECT_TRUE(cuts.empty());
    // A fan is split at each restart index, the hardware cut off meanwhile.
    EXPECT_EQ(Draw(6, {0, 1, 2, 3, 0xFFFF, 4, 5, 6}), (Draws{{0, 4}, {5, 3}}));
    EXPECT_EQ(cuts, (std::vector<std::string>{"SetIndexBufferCutEnable(false)", "SetIndexBufferCutEnable(true)"}));
    // Two restarts in a row: an empty primitive between them.
    EXPECT_EQ(Draw(6, {0, 1, 2, 0xFFFF, 0xFFFF, 3, 4, 5}), (Draws{{0, 3}, {4, 0}, {5, 3}}));
    // Another restart index splits a strip too.
    Put<uint32_t>(kGLDStateRestartIndex, 7);
    // Index value 7 sits at position 3, so the ranges are positions 0 to 2 and 4 to 6. The ranges
    // name positions in the index buffer, not index values.
    EXPECT_EQ(Draw(5, {0, 1, 2, 7, 4, 5, 6}), (Draws{{0, 3}, {4, 3}}));
    // Without restart enabled: one draw.
    Put<uint8_t>(kGLDStatePrimitiveRestart, 0);
    // The 0xFFFF is counted as an ordinary index: seven indices in one draw, even for a fan.
    EXPECT_EQ(Draw(6, {0, 1, 2, 0xFFFF, 4, 5, 6}), (Draws{{0, 7}}));
}

TEST_F(RestartDraws, NonIndexedDrawWithRestartDrawsOnce)
{
    Put<uint8_t>(kGLDStatePrimitiveRestart, 1);
    Put<uint32_t>(kGLDStateRestartIndex, 0xFFFF);
    Array(0, vertices, 0, 16, 0x1406, 4);
    Declare({{1, 0}});
    ksim::ClearSubmittedBuffers();
    // Mode 6 is the fan that an indexed draw would split. Without indices there is nothing to
    // compare with the restart index, so the range 2, 5 arrives whole and is not marked as
    // indexed.
    EXPECT_EQ(glrRenderVertexArray(context, 0, 6, 2, 5, kGLRNoIndexData, nullptr, nullptr, 0), 1u);
    glrFlushIfNeeded(context);
    uint32_t primitives = 0;
    for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
    {
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
            if (c.name == "3DPrimitive")
            {
                ++primitives;
                EXPECT_EQ(c.Get("indexed"), 0u);
                EXPECT_EQ(c.Get("startVertex"), 2u);
                EXPECT_EQ(c.Get("vertexCount"), 5u);
            }
    }
    EXPECT_EQ(primitives, 1u);
}

} // namespace
} // namespace gen6test

namespace gen6test
{
namespace
{

// Loads over buffer objects that need no new storage object (their data stays as loaded).
class ArrayLoads : public VertexArrays
{
public:
    void Loadable(FakeBuffer& b)
    {
        // The non-zero address says that there is data; together with flags of 0 the load has
        // nothing to create or write back.
        b.data.address = 0x1000;
        b.data.size = 4096;
        b.buffer.data = &b.data;
        b.buffer.flags = &b.flags;
    }
};

TEST_F(ArrayLoads, RefusedWhenTheHardwareCannotFetchThem)
{
    // Starts from a setup that loads, then breaks one condition at a time and restores it, so each
    // refusal has a single cause.
    FakeBuffer buffer;
    Loadable(buffer);
    Array(0, buffer, 0, 16, 0x1406, 4);
    Declare({{1, 0}});
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 1u);

    // A stride past the hardware's pitch.
    Array(0, buffer, 0, 4096, 0x1406, 4);
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 0u);
    Array(0, buffer, 0, 16, 0x1406, 4);

    // Sixteen inputs besides the position: seventeen elements.
    std::vector<std::pair<uint32_t, uint32_t>> kinds = {{1, 0}};
    for (uint32_t n = 0; n < 16; ++n)
        kinds.push_back({9, n});
    Declare(kinds);
    // The count takes only the variant, so it includes inputs that have no array and are not read.
    EXPECT_EQ(glrVertexElementsNeeded(&variant), 17u);
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 0u);
    kinds.pop_back();
    Declare(kinds);
    // Sixteen is still accepted: the limit is inclusive. A refusal here keeps such a program away
    // from Update, which would drop the seventeenth element.
    EXPECT_EQ(glrVertexElementsNeeded(&variant), 16u);
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 1u);

    // An element buffer that cannot be loaded (no data).
    FakeBuffer elements;
    // The arrays are loadable again at this point, so the element buffer alone decides the result.
    GLDBufferRec* p = &elements.buffer;
    GLDBufferDataRec empty = {};
    elements.buffer.data = &empty;
    elements.buffer.flags = &elements.flags;
    std::memcpy(bindings.data() + kGLDBindingElementBuffer, &p, sizeof p);
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 0u);
}

TEST_F(ArrayLoads, MoreArraysThanSlotsAreRefused)
{
    FakeBuffer buffer;
    Loadable(buffer);
    // Only the position is declared, and all arrays have the same buffer, offset and stride. They
    // are still counted one by one: the load neither skips arrays the program does not read nor
    // allows for slots that an update could share.
    Declare({{1, 0}});
    // Attributes 0-8 and 16-38: 32 arrays, one more than slots 2 to 32.
    for (uint32_t a : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        Array(a, buffer, 0, 16, 0x1406, 4);
    // Nine arrays from above and the 22 from 16 to 37 make 31, the number of slots from 2 to 32.
    for (uint32_t a = 16; a < 38; ++a)
        Array(a, buffer, 0, 16, 0x1406, 4);
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 1u); // 31 arrays
    Array(38, buffer, 0, 16, 0x1406, 4);
    EXPECT_EQ(glrLoadSysVertexBufferObjects(context, &record), 0u);
}

TEST_F(ArrayLoads, ANewRecordIsLoadedAndNeverGetsSerialZero)
{
    FakeBuffer buffer;
    Loadable(buffer);
    Array(0, buffer, 0, 16, 0x1406, 4);
    Declare({{1, 0}});
    GLRVertexArrayRec* current = &record;
    std::memcpy(frameworkB.data() + kGLDFrameworkCurrentVertexArray, &current, sizeof current);
    // SetUp made this record current; clearing it makes the record new to the context.
    glrDrawState(context).currentVertexArray = nullptr;
    glrDrawState(context).lastArraySerial = 0; // equal to a new record's serial
    // Serial 0 is what a record has before its first load. If the wrapped value were handed out, a
    // loaded record would look like a new one, so the counter has to step past 0.
    shared->counters[kGLRCounterVertexArray] = 0xFFFFFFFFu; // the next value wraps to 0
    glrLoadCurrentVertexArray(context);
    EXPECT_EQ(glrDrawState(context).currentVertexArray, &record);
    EXPECT_NE(record.loadSerial, 0u);
    EXPECT_EQ(glrDrawState(context).lastArraySerial, record.loadSerial);
    GLRVertexArrayRec* none = nullptr;
    std::memcpy(frameworkB.data() + kGLDFrameworkCurrentVertexArray, &none, sizeof none);
    // With no record in the framework the context drops its own pointer too.
    glrLoadCurrentVertexArray(context);
    EXPECT_EQ(glrDrawState(context).currentVertexArray, nullptr);
}

// The storage object of a vertex-array record: made through shared selector 5 in either form, let go
// of on reclaim (after the GPU is done), kept or dropped over a modification, and the unbind and flush
// entries.
using ksim::CallKind;

class VertexArrayObjects : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        ASSERT_EQ(Create(&context), kGLDNoError);
        // The record refers to the two vectors, so tests can change their bytes afterwards and the
        // entries see the change.
        ASSERT_EQ(gldCreateVertexArray(shared, &record, arrayState.data(), bindings.data()), kGLDNoError);
        ASSERT_NE(record, nullptr);
    }
    void TearDown() override
    {
        // Null after a test has destroyed the record itself, which prevents a second destroy.
        if (record)
            gldDestroyVertexArray(shared, record);
        GLContextTest::TearDown();
    }
    // Object creations since the last ClearCalls, so a test clears the log before the step it
    // wants to count.
    std::vector<ksim::Call> Made() const { return ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5); }
    std::vector<ksim::Call> Released() const
    {
        return ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, kGLRSharedSelectorReleaseObject);
    }
    // The same arguments each time, for tests that need an object but not its details.
    bool OutOfLine() { return glrGetKernelVertexArrayOutOfLine(context, record, 4096, 300, Address(), 200) == 1; }
    uint64_t Address() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(memory)); }

    // Page aligned, so Address() is the start of a page and Address() + 16 lies inside it. Static,
    // so it outlives each fixture object.
    alignas(4096) static inline uint8_t memory[8192];
    GLDContextRec* context = nullptr;
    GLRVertexArrayRec* record = nullptr;
    std::vector<uint8_t> arrayState = std::vector<uint8_t>(kGLDArrayStateBytes, 0);
    std::vector<uint8_t> bindings = std::vector<uint8_t>(kGLDBindingBytes, 0);
};

TEST_F(VertexArrayObjects, DescriptorsOfBothForms)
{
    // The words are named after their byte offset in the 108-byte descriptor. Both forms share the
    // layout but fill it differently: the referenced form repeats its size 64 at 8, 20, 40, while
    // the out-of-line form puts 4096, 300 and 200 from byte 40 on.
    struct Case
    {
        const char* name;
        bool outOfLine;
        uint32_t kind, word8, word16, word20, word40, word44;
        uint64_t word48;
        bool keepsValue;
    };
    // Out of line (a 4096, size 300, b 200); referenced (a: data 16 bytes into the range, size 64).
    const Case cases[] = {
        {"out of line", true, 9, 200, 300, 200, 4096, 300, 200, true},
        {"referenced", false, 6, 64, 0, 64, 64, 0, 16, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ksim::ClearCalls();
        // The out-of-line case leaves a value here; cleared so that the 0 expected from the
        // referenced form is not hidden by it.
        record->objectValue = 0;
        const uint32_t made = c.outOfLine ? glrGetKernelVertexArrayOutOfLine(context, record, 4096, 300, Address(), 200)
                                          : glrGetKernelVertexArrayAGPRef(context, record, Address() + 16, Address(), 64);
        ASSERT_EQ(made, 1u);
        const auto calls = Made();
        ASSERT_EQ(calls.size(), 1u);
        const uint8_t* d = calls[0].structIn.data();
        ASSERT_EQ(calls[0].structIn.size(), 108u);
        EXPECT_EQ(kSTD::Load32(d), c.kind);
        EXPECT_EQ(std::vector<uint8_t>(d + 4, d + 8), (std::vector<uint8_t>{1, 1, 0, 1}));
        EXPECT_EQ(kSTD::Load32(d, 8), c.word8);
        EXPECT_EQ(kSTD::Load16(d, 12), 1u);
        EXPECT_EQ(kSTD::Load16(d, 14), 1u);
        EXPECT_EQ(kSTD::Load32(d, 16), c.word16);
        EXPECT_EQ(kSTD::Load32(d, 20), c.word20);
        EXPECT_EQ(kSTD::Load32(d, 40), c.word40);
        EXPECT_EQ(kSTD::Load32(d, 44), c.word44);
        // At 48 the forms differ in width: a 32-bit 200 out of line, but a 64-bit address when
        // referenced, compared as its distance of 16 from the start of the range.
        EXPECT_EQ(c.outOfLine ? uint64_t(kSTD::Load32(d, 48)) : kSTD::Load64(d, 48) - Address(), c.word48);
        EXPECT_EQ(kSTD::Load64(d, 56), Address());
        // The record keeps a copy of the descriptor it sent.
        EXPECT_EQ(std::memcmp(record->descriptor, d, 108), 0);
        ASSERT_NE(record->header, nullptr);
        // One user, counted in the upper 16 bits; two users would read 0x20000.
        EXPECT_EQ(record->header->useWord, 0x10000);
        EXPECT_EQ(record->header->held, 1u);
        // Only the out-of-line form keeps the value returned at byte 4 of the reply.
        EXPECT_EQ(record->objectValue, c.keepsValue ? kSTD::Load64(calls[0].structOut.data(), 4) : 0u);
    }
}

TEST_F(VertexArrayObjects, ANewObjectReplacesTheOldOneAndAFailedOneKeepsIt)
{
    ASSERT_TRUE(OutOfLine());
    sIOClientShared* first = record->header;
    // Read now because the first object is released by the next creation.
    const uint32_t firstId = first->identifier;
    const size_t live = ksim::LiveKernelObjects();
    ksim::ClearCalls();
    ASSERT_EQ(glrGetKernelVertexArrayAGPRef(context, record, Address(), Address(), 64), 1u);
    ASSERT_EQ(Released().size(), 1u);
    EXPECT_EQ(Released()[0].scalarIn[0], firstId);
    // One made and one released leaves the number of live objects as it was.
    EXPECT_EQ(ksim::LiveKernelObjects(), live);
    sIOClientShared* second = record->header;
    ASSERT_NE(second, nullptr);

    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
    ksim::ClearCalls();
    EXPECT_FALSE(OutOfLine());
    EXPECT_EQ(record->header, second);
    EXPECT_EQ(second->useWord, 0x10000);
    // The old object is still held after the failure, so it may be released only once its
    // successor exists.
    EXPECT_TRUE(Released().empty());
}

TEST_F(VertexArrayObjects, ReclaimWaitsForTheGPUThenReleases)
{
    ksim::ClearCalls();
    EXPECT_EQ(gldReclaimVertexArray(shared, record), kGLDNoError); // nothing held: nothing asked
    EXPECT_TRUE(ksim::Calls().empty());

    ASSERT_TRUE(OutOfLine());
    const uint32_t id = record->header->identifier;
    // Five past the last completed stamp, so the release must be preceded by a wait. Releasing
    // first would take the storage away from work still running.
    record->header->stampKind29 = ksim::CompletedStamp() + 5; // still in use by the GPU
    ksim::ClearCalls();
    EXPECT_EQ(gldReclaimVertexArray(shared, record), kGLDNoError);
    const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].selector, uint32_t(kGLRSharedSelectorWaitStamp));
    EXPECT_EQ(calls[1].selector, uint32_t(kGLRSharedSelectorReleaseObject));
    EXPECT_EQ(calls[1].scalarIn[0], id);
    EXPECT_EQ(record->header, nullptr);
    EXPECT_EQ(record->objectValue, 0u);

    // A destroy reclaims first.
    ASSERT_EQ(glrGetKernelVertexArrayAGPRef(context, record, Address(), Address(), 64), 1u);
    const size_t live = ksim::LiveKernelObjects();
    EXPECT_EQ(gldDestroyVertexArray(shared, record), kGLDNoError);
    // Keeps TearDown from destroying the record again.
    record = nullptr;
    EXPECT_EQ(ksim::LiveKernelObjects(), live - 1);
}

TEST_F(VertexArrayObjects, ModificationKeepsTheObjectOnlyWhileItStillFits)
{
    struct Case
    {
        const char* name;
        bool outOfLine;
        uint16_t hint;
        uint64_t changed;
        bool kept;
    };
    // An object survives if its form suits the storage hint: out of line for cached, referenced
    // for client or no hint. Bit 0 of the changed mask drops it even when the hint fits, bit 1
    // does not.
    const Case cases[] = {
        {"out of line, cached storage", true, 0x85BE, 0, true},
        {"referenced, client storage", false, 0x85B4, 0, true},
        {"referenced, no hint", false, 0, 0, true},
        {"out of line, client storage", true, 0x85B4, 0, false},
        {"referenced, cached storage", false, 0x85BE, 0, false},
        {"bindings changed", true, 0x85BE, 1, false},
        {"another binding changed", true, 0x85BE, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made afresh for each case, since an earlier one may have dropped the object.
        ASSERT_TRUE(c.outOfLine ? OutOfLine() : glrGetKernelVertexArrayAGPRef(context, record, Address(), Address(), 64) == 1);
        std::memcpy(arrayState.data() + kGLDArrayStorageHint, &c.hint, 2);
        std::memcpy(bindings.data() + kGLDBindingChangedMask, &c.changed, 8);
        EXPECT_EQ(gldModifyVertexArray(shared, record), kGLDNoError);
        EXPECT_EQ(record->header != nullptr, c.kept);
    }
}

TEST_F(VertexArrayObjects, UnbindSubmitsWhenAnotherUserHoldsTheStorage)
{
    ASSERT_TRUE(OutOfLine());
    // Set only once: the second pass starts with no current array and still submits, because the
    // decision rests on the record passed in.
    glrDrawState(context).currentVertexArray = record;
    for (int32_t users : {1, 2})
    {
        SCOPED_TRACE(users);
        // Without a pending command an empty list of submitted buffers would prove nothing for the
        // single user.
        g575SendFlush(context); // something to submit
        record->header->useWord = users * 0x10000;
        ksim::ClearSubmittedBuffers();
        EXPECT_EQ(gldUnbindVertexArray(context, record), kGLDNoError);
        EXPECT_EQ(glrDrawState(context).currentVertexArray, nullptr);
        EXPECT_EQ(ksim::SubmittedBuffers().size(), users == 2 ? 1u : 0u);
    }
    // Back to one user, so that the destroy in TearDown meets the count the object was created
    // with.
    record->header->useWord = 0x10000;
}

TEST_F(VertexArrayObjects, FlushOfAWrittenRange)
{
    const uint32_t saved = shared->deviceFlags;
    // The answer follows the flag alone; the write-back needs the flag and the device's 0x80
    // together.
    for (const auto& [flag, deviceFlags, answer, flushed] :
         {std::tuple{0u, 0x80u, 0, false}, std::tuple{1u, 0u, 1, false}, std::tuple{1u, 0x80u, 1, true}})
    {
        shared->deviceFlags = (saved & ~0x80u) | deviceFlags;
        const size_t before = ksim::DcacheFlushes().size();
        EXPECT_EQ(gldFlushVertexArray(shared, record, memory + 16, 96, flag), answer);
        const auto flushes = ksim::DcacheFlushes();
        ASSERT_EQ(flushes.size(), before + (flushed ? 1 : 0));
        if (flushed)
        {
            // Start and length are passed on as given, 16 bytes into the page and 96 long, without
            // rounding.
            EXPECT_EQ(flushes.back().address, reinterpret_cast<uintptr_t>(memory + 16));
            EXPECT_EQ(flushes.back().length, 96u);
        }
    }
    shared->deviceFlags = saved;
}

} // namespace
} // namespace gen6test
