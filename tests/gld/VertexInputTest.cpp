// What a render core 8 vertex-array draw with a vertex program fetches: the pipeline programs are made
// by gldCreatePipelineProgram through the framework stand-in, the draw goes through the render entry
// (slot 28), and the submitted batch is decoded. Each input the program declares is one vertex
// element (the position element 0, the others from 1 upward in declaration order); an input with an
// enabled buffer-object array reads it through a vertex buffer from slot 2 upward, whose address the
// kernel driver patches in from the vertex-buffer token's payload; an input without one reads the
// current values of slot 1.
#include <string.h>

#include "platform/framework/DrawSession.h"
#include "platform/framework/FirstTriangle.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tools/DrawKernels/DrawKernels.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kRendererCore8 = 0x4301;
constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kVertexBufferToken = 0x32;
// Attributes in the framework's numbering.
constexpr uint32_t kPrimaryColour = 2, kTexCoord0 = 16, kGeneric0 = 24;

// Hardware surface formats of the fetched API formats: 4, 3 and 2 floats.
constexpr uint64_t kFourFloats = 0x000, kThreeFloats = 0x040, kTwoFloats = 0x085;
// Component controls: store the source, store 0, store 1.0.
constexpr uint64_t kSource = 1, kZero = 2, kOne = 3;

const char kFragmentColour[] = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

std::vector<uint8_t> Bytes(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(4 * values.size());
    memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// One vertex buffer as the batch binds it: the command's fields and its token payload entry.
struct BoundBuffer
{
    uint64_t pitch = 0, instanceData = 0, stepRate = 0, address = 0;
    bool hasPayload = false;
    uint32_t object = 0, offset = 0, type = 0, size = 0;
};

struct Element
{
    uint64_t buffer, valid, format, offset, c0, c1, c2, c3;
};

struct Fetch
{
    std::vector<BoundBuffer> buffers; // by buffer index, 33
    std::vector<Element> elements;
    unsigned primitives = 0;
};

// The vertex fetch of the one submitted batch: the first vertex-buffers and vertex-elements commands,
// and the vertex-buffer token in front of the first.
Fetch FetchOf(const std::vector<ksim::SubmittedBuffer>& submitted)
{
    Fetch out;
    EXPECT_EQ(submitted.size(), 1u);
    if (submitted.empty())
        return out;
    drawKernels::SBatch batch;
    EXPECT_TRUE(batch.Decode(submitted[0], cmdDecode::EGeneration::Gen6));
    const std::vector<cmdDecode::SCommand>& c = batch.commands;
    for (const cmdDecode::SCommand& command : c)
        out.primitives += command.name == "3DPrimitive" ? 1u : 0u;
    for (size_t i = 0; i < c.size(); ++i)
    {
        if (c[i].name != "VertexBuffers")
            continue;
        EXPECT_TRUE(i > 0 && c[i - 1].name == "Token") << "no token in front of the vertex buffers";
        const std::vector<uint32_t> entry = i > 0 ? batch.PatchEntry(c[i - 1].offset) : std::vector<uint32_t>{};
        EXPECT_GE(entry.size(), 5u) << "no patch entry for the vertex-buffer token";
        if (entry.size() >= 5)
        {
            EXPECT_EQ(entry[0] >> 24, kVertexBufferToken);
        }
        out.buffers.resize(33);
        for (uint32_t k = 0; k < c[i].Get("count"); ++k)
        {
            const std::string p = "vb" + std::to_string(k) + ".";
            const uint64_t index = c[i].Get(p + "index");
            if (index >= out.buffers.size())
                continue;
            BoundBuffer& b = out.buffers[index];
            b.pitch = c[i].Get(p + "pitch");
            b.instanceData = c[i].Get(p + "instanceData");
            b.stepRate = c[i].Get(p + "stepRate");
            b.address = c[i].Get(p + "address");
        }
        // Payload: a header dword, the count, then per buffer handle, offset, type, size, index.
        for (size_t at = 5; at + 5 <= entry.size(); at += 5)
        {
            const uint32_t index = entry[at + 4];
            if (index >= out.buffers.size())
                continue;
            BoundBuffer& b = out.buffers[index];
            b.hasPayload = true;
            b.object = entry[at];
            b.offset = entry[at + 1];
            b.type = entry[at + 2];
            b.size = entry[at + 3];
        }
        break;
    }
    for (const cmdDecode::SCommand& command : c)
    {
        if (command.name != "VertexElements")
            continue;
        for (uint32_t k = 0; k < command.Get("count"); ++k)
        {
            const std::string p = "ve" + std::to_string(k) + ".";
            out.elements.push_back({command.Get(p + "buffer"), command.Get(p + "valid"), command.Get(p + "format"),
                                    command.Get(p + "offset"), command.Get(p + "component0"),
                                    command.Get(p + "component1"), command.Get(p + "component2"),
                                    command.Get(p + "component3")});
        }
        break;
    }
    return out;
}

// The bytes of the live kernel object, from its GPU address on.
std::vector<uint8_t> ObjectBytes(uint32_t identifier, size_t size)
{
    for (const ksim::KernelObject& object : ksim::KernelObjects())
        if (object.identifier == identifier && !object.released)
            return ksim::ReadGpuMemory(object.gpuAddress, size);
    return {};
}

// A buffer-object array bound in slot k: its pitch, per-vertex data, and a payload naming the object
// that holds the array's bytes, from offset 0 over the whole buffer, with no address in the command
// (the kernel driver patches it in).
void ExpectArrayBuffer(const Fetch& fetch, uint32_t k, uint32_t pitch, const std::vector<uint8_t>& bytes)
{
    SCOPED_TRACE("vertex buffer " + std::to_string(k));
    ASSERT_GT(fetch.buffers.size(), k);
    const BoundBuffer& b = fetch.buffers[k];
    EXPECT_EQ(b.pitch, pitch);
    EXPECT_EQ(b.instanceData, 0u);
    EXPECT_EQ(b.address, 0u);
    ASSERT_TRUE(b.hasPayload);
    EXPECT_NE(b.object, 0u);
    EXPECT_EQ(b.offset, 0u);
    EXPECT_GE(b.type, 1u);
    EXPECT_LE(b.type, 3u);
    EXPECT_EQ(b.size, bytes.size());
    EXPECT_EQ(ObjectBytes(b.object, bytes.size()), bytes);
}

void ExpectElement(const Fetch& fetch, uint32_t e, const Element& expected)
{
    SCOPED_TRACE("vertex element " + std::to_string(e));
    ASSERT_GT(fetch.elements.size(), e);
    const Element& got = fetch.elements[e];
    EXPECT_EQ(got.buffer, expected.buffer);
    EXPECT_EQ(got.valid, expected.valid);
    EXPECT_EQ(got.format, expected.format);
    EXPECT_EQ(got.offset, expected.offset);
    EXPECT_EQ((std::vector<uint64_t>{got.c0, got.c1, got.c2, got.c3}),
              (std::vector<uint64_t>{expected.c0, expected.c1, expected.c2, expected.c3}));
}

// Slots no array took: no pitch and no object named.
void ExpectUnbound(const Fetch& fetch, uint32_t from)
{
    for (uint32_t k = from; k < fetch.buffers.size(); ++k)
    {
        EXPECT_EQ(fetch.buffers[k].pitch, 0u) << k;
        EXPECT_EQ(fetch.buffers[k].object, 0u) << k;
    }
}

const std::vector<uint8_t> kTriangleBytes =
    Bytes({-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f}); // the first triangle's position array
const std::vector<uint8_t> kColourBytes = Bytes({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}); // 4 floats a vertex
const std::vector<uint8_t> kCoordinateBytes = Bytes({0, 0, 1, 0, 0.5f, 1});             // 2 floats a vertex

class VertexInputs : public GldTest
{
protected:
    void SetUp() override
    {
        GldTest::SetUp();
        if (HasFatalFailure())
            return;
        StartOne(ksim::kDeviceGen6);
        session = std::make_unique<framework::DrawSession>(
            *plugin, framework::WindowPixelFormat(kRendererCore8 | (1u << 24)));
        ASSERT_TRUE(session->Ready());
    }
    void TearDown() override
    {
        session.reset();
        GldTest::TearDown();
    }

    // Makes the programs current and draws; the draw is the plug-in's (slot 28 answers 1).
    Fetch DrawWith(const char* vertexProgram)
    {
        EXPECT_EQ(session->SetProgram(framework::Stage::Vertex, Assemble(vertexProgram)), kGLDNoError);
        EXPECT_EQ(session->SetProgram(framework::Stage::Fragment, Assemble(kFragmentColour)), kGLDNoError);
        const framework::SessionDraw draw = session->Draw();
        EXPECT_EQ(draw.rendered, 1u);
        EXPECT_FALSE(draw.immediate);
        const Fetch fetch = FetchOf(draw.submitted);
        EXPECT_EQ(fetch.primitives, 1u);
        return fetch;
    }

    std::unique_ptr<framework::DrawSession> session;
};

// The host's program draw: a vertex program copying the position over the triangle's buffer object
// (three floats, 12 bytes apart). The position is fetched through slot 2 into element 0.
TEST_F(VertexInputs, TheFirstTrianglesProgramDrawFetchesItsBuffer)
{
    const std::vector<uint64_t> vertexWords = Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]");
    const std::vector<uint64_t> fragmentWords =
        Assemble("input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]");
    GLDPipelineProgramObjectRec vertex = ProgramObject(0, vertexWords);
    GLDPipelineProgramObjectRec fragment = ProgramObject(2, fragmentWords);
    session.reset(); // the first triangle makes its own context
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    bool flushed = false;
    // The buffer object's memory is read while the draw's context lives.
    const framework::TriangleDraw draw = framework::DrawFirstTriangle(
        *plugin, shared, framework::WindowPixelFormat(kRendererCore8 | (1u << 24)), &vertex, &fragment,
        [&](const framework::TriangleDraw& done)
        {
            flushed = true;
            const Fetch fetch = FetchOf(done.submitted);
            EXPECT_EQ(fetch.primitives, 1u);
            ExpectArrayBuffer(fetch, 2, 12, kTriangleBytes);
            ExpectUnbound(fetch, 3);
            ASSERT_EQ(fetch.elements.size(), 1u);
            ExpectElement(fetch, 0, {2, 1, kThreeFloats, 0, kSource, kSource, kSource, kOne});
        });
    EXPECT_TRUE(flushed);
    EXPECT_EQ(draw.program, kGLDNoError);
    EXPECT_EQ(draw.rendered, 1u);
    EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

// Three inputs from three buffer objects, declared texture coordinate, position, colour (and an empty
// slot, which is no input): the walk gives the slots in declaration order (2, 3, 4), the position
// element 0 and the others elements 1 and 2 in declaration order, each with its array's format.
TEST_F(VertexInputs, ThreeArraysBindThreeBuffersAndThreeElementsInDeclarationOrder)
{
    ASSERT_EQ(session->SetArray(kPrimaryColour, kColourBytes, kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(session->SetArray(kTexCoord0, kCoordinateBytes, kFloat, 2, 8), kGLDNoError);
    const Fetch fetch = DrawWith("input t texcoord 0\ninput e empty\ninput p position\ninput c primary\n"
                                 "output o position\noutput oc color\noutput ot texcoord 0\n"
                                 "MOV.MAIN O[o], I[p]\nMOV O[oc], I[c]\nMOV O[ot], I[t]");
    ExpectArrayBuffer(fetch, 2, 8, kCoordinateBytes);
    ExpectArrayBuffer(fetch, 3, 12, kTriangleBytes);
    ExpectArrayBuffer(fetch, 4, 16, kColourBytes);
    ExpectUnbound(fetch, 5);
    ASSERT_EQ(fetch.elements.size(), 3u);
    ExpectElement(fetch, 0, {3, 1, kThreeFloats, 0, kSource, kSource, kSource, kOne});
    ExpectElement(fetch, 1, {2, 1, kTwoFloats, 0, kSource, kSource, kZero, kOne});
    ExpectElement(fetch, 2, {4, 1, kFourFloats, 0, kSource, kSource, kSource, kSource});
}

// The colour is read but its array is not enabled: element 1 reads the current values (slot 1, the
// one 480-byte block for every vertex of every instance: per-vertex data of pitch 0) at the colour's
// place, 384, as four floats; the payload names at least the block from its offset on. The texture
// coordinate array is enabled, but the program does not read it: no buffer and no element for it.
TEST_F(VertexInputs, AnInputWithoutAnEnabledArrayReadsTheCurrentValues)
{
    ASSERT_EQ(session->SetArray(kTexCoord0, kCoordinateBytes, kFloat, 2, 8), kGLDNoError);
    ASSERT_EQ(session->SetArray(kPrimaryColour, kColourBytes, kFloat, 4, 16), kGLDNoError);
    session->DisableArray(kPrimaryColour);
    const Fetch fetch = DrawWith("input p position\ninput c primary\noutput o position\noutput oc color\n"
                                 "MOV.MAIN O[o], I[p]\nMOV O[oc], I[c]");
    ASSERT_GT(fetch.buffers.size(), 2u);
    const BoundBuffer& current = fetch.buffers[1];
    EXPECT_EQ(current.pitch, 0u);
    EXPECT_EQ(current.instanceData, 0u);
    EXPECT_EQ(current.stepRate, 0u);
    ASSERT_TRUE(current.hasPayload);
    EXPECT_NE(current.object, 0u);
    EXPECT_GE(current.size, 480u);
    ExpectArrayBuffer(fetch, 2, 12, kTriangleBytes);
    ExpectUnbound(fetch, 3);
    ASSERT_EQ(fetch.elements.size(), 2u);
    ExpectElement(fetch, 0, {2, 1, kThreeFloats, 0, kSource, kSource, kSource, kOne});
    ExpectElement(fetch, 1, {1, 1, kFourFloats, 384, kSource, kSource, kSource, kSource});
}

// The input's index chooses the array and the current value: texture coordinate n is attribute
// 16 + n with its current value at 16 x n, generic attribute n is attribute 24 + n at 128 + 16 x n.
// The array of index 0 is enabled beside it and is not the one read.
TEST_F(VertexInputs, TheInputsIndexChoosesItsArrayAndCurrentValue)
{
    struct Case
    {
        const char* input;
        uint32_t attribute, indexZero, currentValue;
    };
    const Case cases[] = {
        {"texcoord 2", kTexCoord0 + 2, kTexCoord0, 32},
        {"attrib 3", kGeneric0 + 3, kGeneric0, 128 + 48},
    };
    for (const Case& c : cases)
        for (const bool enabled : {true, false})
        {
            SCOPED_TRACE(std::string(c.input) + (enabled ? ", its array enabled" : ", no array of its own"));
            session.reset();
            session = std::make_unique<framework::DrawSession>(
                *plugin, framework::WindowPixelFormat(kRendererCore8 | (1u << 24)));
            ASSERT_TRUE(session->Ready());
            ASSERT_EQ(session->SetArray(c.indexZero, kColourBytes, kFloat, 4, 16), kGLDNoError);
            if (enabled)
            {
                ASSERT_EQ(session->SetArray(c.attribute, kCoordinateBytes, kFloat, 2, 8), kGLDNoError);
            }
            const std::string program = std::string("input p position\ninput a ") + c.input +
                                        "\noutput o position\noutput oc color\nMOV.MAIN O[o], I[p]\nMOV O[oc], I[a]";
            const Fetch fetch = DrawWith(program.c_str());
            ExpectArrayBuffer(fetch, 2, 12, kTriangleBytes);
            ASSERT_EQ(fetch.elements.size(), 2u);
            ExpectElement(fetch, 0, {2, 1, kThreeFloats, 0, kSource, kSource, kSource, kOne});
            if (enabled)
            {
                ExpectArrayBuffer(fetch, 3, 8, kCoordinateBytes);
                ExpectUnbound(fetch, 4);
                ExpectElement(fetch, 1, {3, 1, kTwoFloats, 0, kSource, kSource, kZero, kOne});
            }
            else
            {
                ExpectUnbound(fetch, 3);
                ExpectElement(fetch, 1, {1, 1, kFourFloats, c.currentValue, kSource, kSource, kSource, kSource});
            }
        }
}

// A position-invariant program reads the position through the fixed transform: it is fetched into
// element 0 after the colour the program declares.
TEST_F(VertexInputs, APositionInvariantProgramFetchesThePosition)
{
    ASSERT_EQ(session->SetArray(kPrimaryColour, kColourBytes, kFloat, 4, 16), kGLDNoError);
    const Fetch fetch = DrawWith("option ARB_position_invariant\ninput c primary\noutput oc color\n"
                                 "MOV.MAIN O[oc], I[c]");
    ExpectArrayBuffer(fetch, 2, 16, kColourBytes);
    ExpectArrayBuffer(fetch, 3, 12, kTriangleBytes);
    ExpectUnbound(fetch, 4);
    ASSERT_EQ(fetch.elements.size(), 2u);
    ExpectElement(fetch, 0, {3, 1, kThreeFloats, 0, kSource, kSource, kSource, kOne});
    ExpectElement(fetch, 1, {2, 1, kFourFloats, 0, kSource, kSource, kSource, kSource});
}

// An enabled array in client memory is one the hardware cannot fetch: beside the position's buffer
// object, or with every array in client memory under the client-storage hint, the render entry
// answers 0 and the framework draws the triangle through Begin and End. The colour read from the
// current values (its array disabled) is no such array, and the plug-in draws.
TEST_F(VertexInputs, AnEnabledArrayInClientMemoryLeavesTheDrawToTheFramework)
{
    const std::vector<float> colours = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    const std::vector<float> positions = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
    const char* const program = "input p position\ninput c primary\noutput o position\noutput oc color\n"
                                "MOV.MAIN O[o], I[p]\nMOV O[oc], I[c]";
    struct Case
    {
        const char* name;
        bool clientColour, clientPosition, clientStorage;
        bool plugin; // the render entry draws
    };
    const Case cases[] = {
        {"a client colour array beside the position's buffer object", true, false, false, false},
        {"the same under the client-storage hint", true, false, true, false},
        {"every array in client memory, client storage", true, true, true, false},
        {"the colour from the current values", false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        session.reset();
        session = std::make_unique<framework::DrawSession>(
            *plugin, framework::WindowPixelFormat(kRendererCore8 | (1u << 24)));
        ASSERT_TRUE(session->Ready());
        if (c.clientColour)
            session->SetClientArray(kPrimaryColour, colours.data(), kFloat, 4, 16);
        if (c.clientPosition)
            session->SetClientArray(0, positions.data(), kFloat, 3, 12);
        if (c.clientStorage)
            session->SetStorageHint(0x85B4);
        ASSERT_EQ(session->SetProgram(framework::Stage::Vertex, Assemble(program)), kGLDNoError);
        ASSERT_EQ(session->SetProgram(framework::Stage::Fragment, Assemble(kFragmentColour)), kGLDNoError);
        const framework::SessionDraw draw = session->Draw();
        EXPECT_EQ(draw.rendered, c.plugin ? 1u : 0u);
        EXPECT_EQ(draw.immediate, !c.plugin);
        if (!c.plugin)
        {
            EXPECT_TRUE(draw.beginRoom);
            EXPECT_EQ(draw.written, 3u);
        }
        unsigned primitives = 0;
        for (const ksim::SubmittedBuffer& b : draw.submitted)
        {
            drawKernels::SBatch batch;
            EXPECT_TRUE(batch.Decode(b, cmdDecode::EGeneration::Gen6));
            for (const cmdDecode::SCommand& command : batch.commands)
                primitives += command.name == "3DPrimitive" ? 1u : 0u;
        }
        EXPECT_EQ(primitives, 1u);
    }
}

} // namespace
} // namespace gldtest
