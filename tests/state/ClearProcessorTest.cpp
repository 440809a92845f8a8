// The clear-processor base: the factory's choice by render core, initialisation with two own software
// state contexts, their release, the vertex order of the rectangle helpers, the clear vertex layout, and
// the command stream's reset.
#include "GHAL3D/clear/ClearProcessor.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/TestClearProcessor.h"
#include "tests/state/support/TestContext.h"
#include "tests/state/support/TestStateProcessor.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

// Records which table entry ran last. A test sets it to NONE before each creation, so a value left
// by an earlier one cannot pass for a new call.
CLEAR_PROCESSOR_CLASS g_Constructed = CLEAR_PROCESSOR_CLASS::NONE;

// Each class gets an instantiation of its own and so a distinct address for the constructor table.
// All of them build the same test processor; only the recorded class tells them apart.
template <CLEAR_PROCESSOR_CLASS C>
CPrivateClearProcessor* Construct(CContext* context)
{
    g_Constructed = C;
    return new CTestClearProcessor(context);
}

int g_PrimitiveCreates = 0;
// Succeeds but hands out a null processor. Creation of a clear processor is expected to succeed
// all the same, so the tests can count the calls without needing a real primitive processor.
RETVAL CountPrimitive(CContext*, CPrivatePrimitiveProcessor*& out)
{
    ++g_PrimitiveCreates;
    out = nullptr;
    return RETVAL_SUCCESS;
}

// The context's state processor is a test processor.
RETVAL MakeStateProcessor(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new CTestStateProcessor(context)), out);
}

// Swaps the entries of the shared constructor table for recording ones and owns at most one
// context at a time. A test calls Context() before State(), and deletes its clear processors
// before the context they were made on goes away.
class ClearProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table outlives the test, so the whole of it is saved here and put back in TearDown;
        // otherwise later tests would build processors through these constructors.
        for (uint32_t i = 0; i < static_cast<uint32_t>(CLEAR_PROCESSOR_CLASS::COUNT); ++i)
        {
            m_Saved[i] = ClearProcessorConstructors()[i];
        }
        // The slots are addressed by plain number, and each must hold the constructor of the class
        // that the factory looks up there, or the core-to-class test would record the wrong class.
        ClearProcessorConstructors()[1] = &Construct<CLEAR_PROCESSOR_CLASS::GEN4>;
        ClearProcessorConstructors()[2] = &Construct<CLEAR_PROCESSOR_CLASS::GEN5_75>;
        ClearProcessorConstructors()[3] = &Construct<CLEAR_PROCESSOR_CLASS::GEN6>;
        ContextFactories().pStateProcessor = &MakeStateProcessor;
        ContextFactories().pPrimitiveProcessor = &CountPrimitive;
        g_PrimitiveCreates = 0;
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < static_cast<uint32_t>(CLEAR_PROCESSOR_CLASS::COUNT); ++i)
        {
            ClearProcessorConstructors()[i] = m_Saved[i];
        }
        // A test that never asked for a context leaves the pointer null, and then there is nothing
        // to delete.
        if (m_pContext != nullptr)
        {
            CContext::Delete(m_pContext);
        }
        // Counted after the context is gone, so a clear processor that a test or a failed creation
        // left behind fails the test that caused it.
        EXPECT_EQ(LiveClearProcessors(), 0);
    }
    // Replaces the current context. Pointers taken from the previous one, such as the result of
    // State(), are stale after this call.
    CContext* Context(uint32_t core)
    {
        if (m_pContext != nullptr)
        {
            CContext::Delete(m_pContext);
        }
        m_pContext = m_Factory.Make(core);
        return m_pContext;
    }
    // The downcast holds because SetUp installs MakeStateProcessor, which builds a
    // CTestStateProcessor for each context. It needs a context to exist already.
    CTestStateProcessor* State()
    {
        return static_cast<CTestStateProcessor*>(m_pContext->GetStateProcessor());
    }

    CTestContextFactory m_Factory;
    CContext* m_pContext = nullptr;
    CLEAR_PROCESSOR_CONSTRUCTOR m_Saved[static_cast<uint32_t>(CLEAR_PROCESSOR_CLASS::COUNT)] = {};
};

TEST_F(ClearProcessor, RenderCoreChoosesTheGenerationClass)
{
    // Several cores share a class: 3, 4 and 6 all give GEN4, whereas 7 and 8 each have one of
    // their own.
    const struct
    {
        uint32_t core;
        CLEAR_PROCESSOR_CLASS cls;
    } cases[] = {{3, CLEAR_PROCESSOR_CLASS::GEN4},
                 {4, CLEAR_PROCESSOR_CLASS::GEN4},
                 {6, CLEAR_PROCESSOR_CLASS::GEN4},
                 {7, CLEAR_PROCESSOR_CLASS::GEN5_75},
                 {8, CLEAR_PROCESSOR_CLASS::GEN6}};
    for (const auto& c : cases)
    {
        ASSERT_NE(Context(c.core), nullptr);
        g_Constructed = CLEAR_PROCESSOR_CLASS::NONE;
        CPrivateClearProcessor* p = nullptr;
        EXPECT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_SUCCESS) << c.core;
        EXPECT_EQ(g_Constructed, c.cls) << c.core;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetRefCount(), 1u);
        CPrivateClearProcessor::Delete(p);
        EXPECT_EQ(p, nullptr);
    }
    // Cores without a class, including 5, which lies between supported ones, are reported as
    // RETVAL_OUT_OF_MEMORY.
    for (uint32_t core : {0u, 5u, 9u})
    {
        ASSERT_NE(Context(core), nullptr);
        // Starts as a non-null pointer that the test never dereferences, so the null check below
        // proves that Create clears its output on failure.
        CPrivateClearProcessor* p = reinterpret_cast<CPrivateClearProcessor*>(this);
        EXPECT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_OUT_OF_MEMORY) << core;
        EXPECT_EQ(p, nullptr);
    }
    // Deleting a null processor is allowed and leaves the pointer null.
    CPrivateClearProcessor* none = nullptr;
    CPrivateClearProcessor::Delete(none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ClearProcessor, InitializeMakesTwoContextsAndItsOwnPrimitiveProcessor)
{
    ASSERT_NE(Context(7), nullptr);
    ASSERT_NE(State(), nullptr);
    // The state processor may already hold contexts of its own, so the test compares counts before
    // and after: two more once the clear processor exists, and the old number again after its
    // deletion.
    const unsigned contexts = State()->GetContextCount();
    const int primitives = g_PrimitiveCreates;
    CPrivateClearProcessor* p = nullptr;
    ASSERT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_SUCCESS);
    EXPECT_NE(p->GetStateContext(0), nullptr);
    EXPECT_NE(p->GetStateContext(1), nullptr);
    // The two contexts must be distinct objects, or state set in one would show up in the other.
    EXPECT_NE(p->GetStateContext(0), p->GetStateContext(1));
    EXPECT_EQ(State()->GetContextCount(), contexts + 2);
    EXPECT_EQ(p->GetClient(), m_pContext->GetClient());
    EXPECT_EQ(p->StateProcessor(), State());
    EXPECT_EQ(g_PrimitiveCreates, primitives + 1);
    p->ResetCommandStream(); // nothing written yet
    EXPECT_EQ(p->SyncState(), RETVAL_SUCCESS);
    // SyncState ends in the client, and the count of exactly one also shows that creation itself
    // did not synchronise.
    EXPECT_EQ(m_Factory.client.m_SyncStateCalls, 1u);
    CPrivateClearProcessor::Delete(p);
    EXPECT_EQ(State()->GetContextCount(), contexts);
}

// The failure is set relative to the calls made so far. If constructCalls is 1, constructFailAt
// becomes 3: call 2 makes the first context and call 3, for the second, fails.
TEST_F(ClearProcessor, InitializeFailsWithZeroWithoutItsContexts)
{
    ASSERT_NE(Context(8), nullptr);
    const unsigned contexts = State()->GetContextCount();
    const int primitives = g_PrimitiveCreates;
    // The second context's record cannot be had.
    State()->constructFailAt = State()->constructCalls + 2;
    CPrivateClearProcessor* p = reinterpret_cast<CPrivateClearProcessor*>(this);
    // The result here is 0, which is not the RETVAL_OUT_OF_MEMORY that an unsupported core gives,
    // so callers have to compare with RETVAL_SUCCESS and not with one particular error.
    EXPECT_EQ(CPrivateClearProcessor::Create(m_pContext, p), 0u);
    EXPECT_EQ(p, nullptr);
    // An unchanged count shows the order inside initialisation: the primitive processor is not
    // asked for until both contexts exist.
    EXPECT_EQ(g_PrimitiveCreates, primitives);
    EXPECT_EQ(State()->GetContextCount(), contexts); // the first one went with the object
}

TEST_F(ClearProcessor, CommandStreamResetKeepsItsMemory)
{
    ASSERT_NE(Context(8), nullptr);
    CPrivateClearProcessor* p = nullptr;
    ASSERT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_SUCCESS);
    ASSERT_NE(p->GetCommandStream().GetSpace(100), nullptr);
    EXPECT_EQ(p->GetCommandStream().GetTotal(), 100u);
    // Taken after the stream has grown, so a reset that freed the stream's memory would lower the
    // count.
    const int64_t blocks = kSTD::GetLiveBlockCount();
    p->ResetCommandStream();
    EXPECT_EQ(p->GetCommandStream().GetTotal(), 0u);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
    CPrivateClearProcessor::Delete(p);
}

TEST_F(ClearProcessor, ClearVertexElementsGoToTheCurrentContext)
{
    ASSERT_NE(Context(8), nullptr);
    EXPECT_TRUE(CPrivateClearProcessor::SetClearVertexElements(State()));
    const SVertexElement* e = State()->GetStateContext()->VertexElements;
    // The columns are Usage, UsageIndex, Format, BufferIndex, Offset and Valid. The offsets follow
    // SClearVertex: four position floats from 0, four attribute floats from 16, then the slice
    // words at 32 and 36, which makes 40 bytes a vertex.
    const uint32_t expected[4][6] = {
        {1, 0, 5, 0, 0, 1}, {12, 0, 5, 0, 16, 1}, {0, 0, 29, 0, 32, 1}, {0, 0, 29, 0, 36, 1}};
    for (int i = 0; i < 4; ++i)
    {
        // Copied out: the packed elements are not word-aligned.
        const uint32_t got[6] = {e[i].Usage,       e[i].UsageIndex, e[i].Format,
                                 e[i].BufferIndex, e[i].Offset,     e[i].Valid};
        for (int f = 0; f < 6; ++f)
        {
            EXPECT_EQ(got[f], expected[i][f]) << i << " " << f;
        }
    }
    // Read into locals because EXPECT_EQ takes its arguments by reference, and a reference cannot
    // be bound to a field of a packed structure.
    const uint32_t copyA2Valid = g_cCopyVertexElementsA[2].Valid;
    const uint32_t copyB1Usage = g_cCopyVertexElementsB[1].Usage;
    EXPECT_EQ(copyA2Valid, 0u);
    EXPECT_EQ(copyB1Usage, 8u);
}

// The services of the drawn operations, with the failures a test chooses.
class CFakeDrawServices : public CClearDrawServices
{
public:
    // Keeps the byte count, not the data: three vertices of 40 bytes are recorded as 120.
    RETVAL UploadVertices(const void*, unsigned stride, unsigned count) override
    {
        calls.push_back("upload");
        uploaded = stride * count;
        return uploadResult;
    }
    RETVAL SyncState() override
    {
        calls.push_back("sync");
        return syncResult;
    }
    // Must agree with the number of bytes WriteRectangleList writes, since the command stream
    // takes this much space for each rectangle.
    unsigned GetPrimitiveSize() const override { return 24; }
    // The first byte carries the vertex count, so a test can find each packet in the sent buffer.
    // The cursor advances even when the chosen result is a failure.
    RETVAL WriteRectangleList(unsigned char*& cursor, unsigned count) override
    {
        calls.push_back("primitive");
        std::memset(cursor, 0x7B, 24);
        cursor[0] = static_cast<unsigned char>(count);
        cursor += 24;
        return primitiveResult;
    }
    unsigned GetPipelineControlSize() const override { return 16; }
    // Every byte of the packet is the low byte of the flush type, so checking the last byte proves
    // that the whole packet arrived.
    RETVAL WritePipelineControl(unsigned char*& cursor, uint32_t flushType) override
    {
        calls.push_back("pipe-control");
        std::memset(cursor, static_cast<int>(flushType), 16);
        cursor += 16;
        return RETVAL_SUCCESS;
    }
    void ActivateTransport() override { calls.push_back("activate"); }
    // The request is recorded even when it is refused. Each granted reservation begins at the
    // front of the buffer again, so a later send overwrites an earlier one.
    RETVAL GetTransportSpace(unsigned bytes, unsigned char*& cursor) override
    {
        calls.push_back("get-space");
        reserved = bytes;
        cursor = spaceResult == RETVAL_SUCCESS ? buffer : nullptr;
        return spaceResult;
    }
    void PutTransportSpace(unsigned unused) override
    {
        calls.push_back("put-space");
        givenBack = unused;
    }

    std::vector<std::string> calls;
    RETVAL uploadResult = RETVAL_SUCCESS;
    RETVAL syncResult = RETVAL_SUCCESS;
    RETVAL primitiveResult = RETVAL_SUCCESS;
    RETVAL spaceResult = RETVAL_SUCCESS;
    unsigned uploaded = 0;
    unsigned reserved = 0;
    // Starts at a value no test expects, so finding 0 later proves that PutTransportSpace was
    // really called.
    unsigned givenBack = 0xFFFF;
    unsigned char buffer[256] = {};
};

TEST_F(ClearProcessor, SendRectangleStopsAtTheFirstFailure)
{
    ASSERT_NE(Context(7), nullptr);
    CPrivateClearProcessor* p = nullptr;
    ASSERT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_SUCCESS);
    SClearVertex v[3] = {};
    // Without draw services the call fails at once, before any step that would need them.
    EXPECT_EQ(p->SendRectangle(v, sizeof(SClearVertex), 3), RETVAL_FAILURE); // no services
    // The middle three numbers are the results of upload, sync and primitive, and the fourth is
    // what SendRectangle must return: the first non-success code, unchanged. The last column is
    // the stream's size. It is 24 even when the primitive write fails, because the space taken for
    // the packet stays in the stream.
    const struct
    {
        const char* name;
        RETVAL upload;
        RETVAL sync;
        RETVAL primitive;
        RETVAL expected;
        std::vector<std::string> calls;
        unsigned collected;
    } cases[] = {
        {"all well", 1, 1, 1, 1, {"upload", "sync", "primitive"}, 24},
        {"upload fails", 8, 1, 1, 8, {"upload"}, 0},
        {"sync fails", 1, 0x10, 1, 0x10, {"upload", "sync"}, 0},
        {"primitive fails", 1, 1, 2, 2, {"upload", "sync", "primitive"}, 24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFakeDrawServices services;
        services.uploadResult = c.upload;
        services.syncResult = c.sync;
        services.primitiveResult = c.primitive;
        // The services live for one pass of the loop only, so each pass installs its own before
        // using the processor, and the pointer is cleared after the loop.
        p->SetDrawServices(&services);
        p->ResetCommandStream();
        EXPECT_EQ(p->SendRectangle(v, sizeof(SClearVertex), 3), c.expected);
        EXPECT_EQ(services.calls, c.calls);
        EXPECT_EQ(p->GetCommandStream().GetTotal(), c.collected);
        if (!services.calls.empty())
        {
            EXPECT_EQ(services.uploaded, 3u * 40u);
        }
    }
    p->SetDrawServices(nullptr);
    CPrivateClearProcessor::Delete(p);
}

TEST_F(ClearProcessor, CommandStreamReachesTheBufferInOneCopy)
{
    ASSERT_NE(Context(8), nullptr);
    CPrivateClearProcessor* p = nullptr;
    ASSERT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_SUCCESS);
    CFakeDrawServices services;
    p->SetDrawServices(&services);
    SClearVertex v[3] = {};
    p->ResetCommandStream();
    ASSERT_EQ(p->SendRectangle(v, sizeof(SClearVertex), 3), RETVAL_SUCCESS);
    ASSERT_EQ(p->SendRectangle(v, sizeof(SClearVertex), 6), RETVAL_SUCCESS);
    // Drops the upload, sync and primitive entries, leaving the list to show what sending the
    // stream does on its own.
    services.calls.clear();
    EXPECT_EQ(p->SendCommandStream(), RETVAL_SUCCESS);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"activate", "get-space", "put-space"}));
    // Two packets of 24 bytes go out under a single reservation, the first at byte 0 with count 3
    // and the second at byte 24 with count 6.
    EXPECT_EQ(services.reserved, 48u);
    EXPECT_EQ(services.givenBack, 0u);
    EXPECT_EQ(services.buffer[0], 3u);
    EXPECT_EQ(services.buffer[24], 6u);
    // A refused reservation is passed on; nothing is copied.
    services.spaceResult = RETVAL_NO_ROOM;
    // Cleared so that a copy made in spite of the refusal would bring the 3 back.
    services.buffer[0] = 0;
    EXPECT_EQ(p->SendCommandStream(), RETVAL_NO_ROOM);
    EXPECT_EQ(services.buffer[0], 0u);
    // An emptied stream sends nothing and succeeds.
    services.spaceResult = RETVAL_SUCCESS;
    p->ResetCommandStream();
    EXPECT_EQ(p->SendCommandStream(), RETVAL_SUCCESS);
    EXPECT_EQ(services.reserved, 0u);
    // A pipe control on its own.
    services.calls.clear();
    // A pipe control does not wait in the stream for a later send: the call synchronises, writes
    // the 16-byte packet and submits it at once.
    EXPECT_EQ(p->SendPipelineControl(0x5), RETVAL_SUCCESS);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"sync", "pipe-control", "activate", "get-space", "put-space"}));
    EXPECT_EQ(services.reserved, 16u);
    EXPECT_EQ(services.buffer[15], 0x5u);
    p->SetDrawServices(nullptr);
    CPrivateClearProcessor::Delete(p);

    // A stream that never held anything cannot be joined: the reservation goes back whole.
    ASSERT_EQ(CPrivateClearProcessor::Create(m_pContext, p), RETVAL_SUCCESS);
    p->SetDrawServices(&services);
    // Set back to 0xFFFF because the earlier sends left a 0 here. The 0 checked below must then
    // come from the failed send, which closes its reservation despite the error.
    services.givenBack = 0xFFFF;
    EXPECT_EQ(p->SendCommandStream(), RETVAL_OUT_OF_MEMORY);
    EXPECT_EQ(services.givenBack, 0u);
    CPrivateClearProcessor::Delete(p);
}

const SRectangle<float> kRect = {10.0f, 50.0f, 20.0f, 80.0f}; // left, right, top, bottom
// In the order right bottom, left bottom, left top. Three corners fix the rectangle, and the
// fourth, (50, 20), is never written.
const float kCorners[3][2] = {{50.0f, 80.0f}, {10.0f, 80.0f}, {10.0f, 20.0f}};

TEST(ClearVertices, ClearVerticesRunRightBottomLeftBottomLeftTop)
{
    SClearVertex v[3];
    // Filled with ones so that the zero slice numbers checked below must have been written by the
    // setup.
    std::memset(v, 0xFF, sizeof(v));
    CPrivateClearProcessor::SetupClearVertices(kRect, SColor{0.1f, 0.2f, 0.3f, 0.4f}, 0.75f, v);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(v[k].Position[0], kCorners[k][0]) << k;
        EXPECT_EQ(v[k].Position[1], kCorners[k][1]) << k;
        EXPECT_EQ(v[k].Position[2], 0.75f);
        EXPECT_EQ(v[k].Position[3], 1.0f);
        EXPECT_EQ(v[k].Attribute[0], 0.1f);
        EXPECT_EQ(v[k].Attribute[3], 0.4f);
        EXPECT_EQ(v[k].FirstSlice, 0u);
        EXPECT_EQ(v[k].LastSlice, 0u);
    }
}

TEST(ClearVertices, CopyVerticesAddressTexelsAndOneDimensionalDropsY)
{
    // The attribute repeats the position in pixels, without dividing by a texture size. In one
    // dimension y becomes 0 while the position keeps its y, so vertex 0 is drawn at (50, 80) but
    // addressed at (50, 0).
    for (bool oneDimensional : {false, true})
    {
        SClearVertex v[3];
        CPrivateClearProcessor::SetupCopyVertices(kRect, v, oneDimensional);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(v[k].Position[0], kCorners[k][0]);
            EXPECT_EQ(v[k].Position[1], kCorners[k][1]);
            EXPECT_EQ(v[k].Position[2], 1.0f);
            EXPECT_EQ(v[k].Position[3], 1.0f);
            EXPECT_EQ(v[k].Attribute[0], kCorners[k][0]);
            EXPECT_EQ(v[k].Attribute[1], oneDimensional ? 0.0f : kCorners[k][1]);
            EXPECT_EQ(v[k].Attribute[2], 0.0f);
            EXPECT_EQ(v[k].Attribute[3], 0.0f);
        }
    }
}

// On each face one coordinate stays fixed, at 0.5 or -0.5, while the other two flip between the
// opposite corners v0 and v2; for face 0 it is x at 0.5. Faces 6 and 7 repeat the rows of 0 and 1.
TEST(ClearVertices, CubeCoordinatesPerFaceAndFaceModuloSix)
{
    const struct
    {
        unsigned face;
        float v0[3];
        float v2[3];
    } cases[] = {
        {0, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {1, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
        {2, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}}, {3, {0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}},
        {4, {0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}}, {5, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
        {6, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {7, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}}};
    for (const auto& c : cases)
    {
        SClearVertex v[3];
        CPrivateClearProcessor::SetupCopyVerticesWithCubeCoords(kRect, v, c.face);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(v[0].Attribute[i], c.v0[i]) << c.face;
            EXPECT_EQ(v[2].Attribute[i], c.v2[i]) << c.face;
        }
        EXPECT_EQ(v[1].Attribute[3], 0.0f);
        EXPECT_EQ(v[2].Position[0], 10.0f);
        EXPECT_EQ(v[2].Position[1], 20.0f);
    }
}

} // namespace
} // namespace stateTest
