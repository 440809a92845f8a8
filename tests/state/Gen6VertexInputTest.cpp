// The generation 6 vertex input: vertex elements with the fixed-function header and the generated IDs,
// vertex buffers with their token payloads and failures, the index buffer, the vertex size and the null
// buffer.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{


class Gen6VertexInput : public Gen6DerivedStateFixture
{
protected:
    void TearDown() override
    {
        if (c != nullptr)
        {
            for (CBufferResource*& b : c->Api.VertexBuffers)
            {
                b = nullptr;
            }
            c->Api.IndexBuffer = nullptr;
        }
        for (CBufferResource* b : m_Buffers)
        {
            b->Release();
        }
        Gen6DerivedStateFixture::TearDown();
    }
    CBufferResource* Buffer(uint32_t size, uint32_t memoryKind)
    {
        CBufferResource* buffer = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, size, RESOURCE_BINDING(0), buffer));
        if (buffer != nullptr)
        {
            buffer->m_MemoryKind = memoryKind;
            m_Buffers.push_back(buffer);
        }
        return buffer;
    }
    void Element(unsigned i, uint32_t usage, SURFACE_FORMAT format, uint32_t buffer, uint32_t offset)
    {
        c->Api.VertexElements[i] = SVertexElement{usage, 0, format, buffer, offset, 1};
    }
    // The two dwords of hardware element e.
    const uint32_t* Hw(unsigned e) const { return &c->Hw.VertexElements.Dw[1 + 2 * e]; }
    static std::vector<uint32_t> Controls(const uint32_t* e)
    {
        return {DwordField(e[1], 30, 28), DwordField(e[1], 26, 24), DwordField(e[1], 22, 20), DwordField(e[1], 18, 16)};
    }
    const uint32_t* Payload(unsigned k) const { return &c->Hw.VertexBufferTokenPayload.Dw[2 + 5 * k]; }
    const uint32_t* Entry(unsigned k) const { return &c->Hw.VertexBuffers.Dw[1 + 4 * k]; }

private:
    std::vector<CBufferResource*> m_Buffers;
};

TEST_F(Gen6VertexInput, FixedFunctionPositionAndColourGetTheHeaderElementFirst)
{
    for (SVertexElement& e : c->Api.VertexElements)
    {
        e = SVertexElement{};
    }
    Element(0, 1, 13, 0, 0);  // position, three floats
    Element(1, 12, 5, 0, 12); // colour, four floats
    EXPECT_EQ(1u, processor->SetVertexElementState());
    const uint32_t* header = Hw(0);
    EXPECT_EQ(1u, DwordField(header[0], 25, 25));
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(5), DwordField(header[0], 24, 16));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0}), Controls(header)) << "no component stored";
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(13), DwordField(Hw(1)[0], 24, 16));
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 3}), Controls(Hw(1))) << "x, y, z and 1.0";
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(5), DwordField(Hw(2)[0], 24, 16));
    EXPECT_EQ(12u, DwordField(Hw(2)[0], 10, 0));
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), Controls(Hw(2)));
    EXPECT_EQ(0u, DwordField(Hw(3)[0], 25, 25));
    EXPECT_EQ(3u, c->Api.VertexElementCount);
    EXPECT_EQ(48u, c->Api.VertexEntrySize);
    EXPECT_EQ(28u, c->Api.VertexBufferElementSizes[0]);
    EXPECT_EQ(Bit(22), Direct0());
    EXPECT_EQ(28u, processor->GetVertexSize());
}

// The formats GL vertex arrays of bytes, shorts, ints and half floats (scaled, normalised and integer)
// are fetched as: a position array of each stores its channels and fills the rest with 0 and a w of 1,
// and the vertex is as large as its channels. A format vertex fetch does not read is refused.
TEST_F(Gen6VertexInput, EveryAttributeArrayFormatStoresItsChannels)
{
    struct Row
    {
        const char* type;
        uint32_t channelBytes;
        SURFACE_FORMAT formats[4]; // one to four channels
    };
    const Row rows[] = {
        {"byte", 1, {107, 101, 95, 84}},
        {"unsigned byte", 1, {106, 100, 94, 83}},
        {"short", 2, {67, 60, 52, 46}},
        {"unsigned short", 2, {66, 59, 51, 45}},
        {"int", 4, {33, 26, 19, 11}},
        {"unsigned int", 4, {32, 25, 18, 10}},
        {"half float", 2, {61, 54, 53, 40}},
        {"normalized byte", 1, {105, 99, 93, 82}},
        {"normalized unsigned byte", 1, {104, 98, 92, 80}},
        {"normalized short", 2, {65, 58, 50, 44}},
        {"normalized unsigned short", 2, {64, 57, 49, 43}},
        {"normalized int", 4, {31, 24, 17, 9}},
        {"normalized unsigned int", 4, {30, 23, 16, 8}},
        {"integer int", 4, {28, 21, 14, 6}},
        {"integer unsigned int", 4, {29, 22, 15, 7}},
    };
    const std::vector<uint32_t> controls[4] = {{1, 2, 2, 3}, {1, 1, 2, 3}, {1, 1, 1, 3}, {1, 1, 1, 1}};
    for (const Row& row : rows)
    {
        for (uint32_t n = 1; n <= 4; ++n)
        {
            SCOPED_TRACE(std::string(row.type) + " x" + std::to_string(n));
            for (SVertexElement& e : c->Api.VertexElements)
            {
                e = SVertexElement{};
            }
            Element(0, 1, row.formats[n - 1], 0, 0);
            const uint32_t hardware = G6HDL::HardwareSurfaceFormat(row.formats[n - 1]);
            if ((G6HDL::g_cSurfaceCaps.Formats[hardware][0] & G6HDL::SURFCAPS0_VERTEX_FETCH) == 0)
            {
                // Three 8- or 16-bit channels: not a format vertex fetch reads.
                EXPECT_EQ(3u, n);
                EXPECT_LE(row.channelBytes, 2u);
                EXPECT_EQ(2u, processor->SetVertexElementState());
                continue;
            }
            EXPECT_EQ(1u, processor->SetVertexElementState());
            EXPECT_EQ(G6HDL::HardwareSurfaceFormat(row.formats[n - 1]), DwordField(Hw(1)[0], 24, 16));
            EXPECT_EQ(controls[n - 1], Controls(Hw(1)));
            EXPECT_EQ(n * row.channelBytes, processor->GetVertexSize());
        }
    }
}

TEST_F(Gen6VertexInput, PointSizeMovesIntoTheHeaderAndRaisesItsFlag)
{
    for (SVertexElement& e : c->Api.VertexElements)
    {
        e = SVertexElement{};
    }
    Element(0, 1, 13, 0, 0);
    Element(1, 7, 27, 1, 4); // point size in buffer 1
    EXPECT_EQ(1u, processor->SetVertexElementState());
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(27), DwordField(Hw(0)[0], 24, 16));
    EXPECT_EQ(1u, DwordField(Hw(0)[0], 31, 26));
    EXPECT_EQ(4u, DwordField(Hw(0)[0], 10, 0));
    EXPECT_EQ((std::vector<uint32_t>{2, 2, 2, 1}), Controls(Hw(0))) << "the size in w";
    EXPECT_EQ(1u, c->Api.VertexPointSizeElement);
}

TEST_F(Gen6VertexInput, AVertexShaderReadingTheVertexIdGetsAGeneratedElement)
{
    for (SVertexElement& e : c->Api.VertexElements)
    {
        e = SVertexElement{};
    }
    Element(0, 1, 5, 0, 0);
    CVertexShader* vs = NewShader<CVertexShader>();
    DeclareInput(vs, 0, SHADER_USAGE_POSITION, 0);
    DeclareInput(vs, 1, SHADER_USAGE_VERTEX_ID, 0, 0x1);
    c->Api.VertexShader = vs;
    EXPECT_EQ(1u, processor->SetVertexElementState());
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(5), DwordField(Hw(0)[0], 24, 16)) << "register 0 from the API element";
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(29), DwordField(Hw(1)[0], 24, 16));
    EXPECT_EQ(5u, Controls(Hw(1))[0]);
    EXPECT_EQ(2u, c->Api.VertexElementCount);
}

TEST_F(Gen6VertexInput, AFormatWithoutTheVertexFetchBitIsRefused)
{
    // A format whose hardware row lacks the vertex-fetch capability (the block-compressed ones).
    SURFACE_FORMAT refused = 0;
    for (SURFACE_FORMAT f = 1; f < kSurfaceFormatCount && refused == 0; ++f)
    {
        const uint32_t h = G6HDL::HardwareSurfaceFormat(f);
        if (h < 512 && h != G6HDL::kHardwareFormatNone &&
            (G6HDL::g_cSurfaceCaps.Formats[h][0] & G6HDL::SURFCAPS0_VERTEX_FETCH) == 0)
        {
            refused = f;
        }
    }
    ASSERT_NE(0u, refused);
    ASSERT_TRUE(processor->SetVertexElementFormat(0, 5));
    Clean();
    EXPECT_FALSE(processor->SetVertexElementFormat(0, refused));
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(5), DwordField(Hw(0)[0], 24, 16));
    EXPECT_EQ(0u, Direct0());
    // The other element setters refuse out-of-range values likewise; the edge flag answers true.
    EXPECT_FALSE(processor->SetVertexElementSource(0, 33, 0));
    EXPECT_FALSE(processor->SetVertexElementSource(0, 0, 2048));
    EXPECT_FALSE(processor->SetVertexElementEnable(34, true));
    EXPECT_TRUE(processor->SetVertexElementEdgeFlagEnable(34, true));
    EXPECT_EQ(0u, Direct0());
}

TEST_F(Gen6VertexInput, BuffersAfterAFailureGetPayloadsOnlyAndTheMaskIsKept)
{
    c->Api.VertexBuffers[0] = Buffer(0, 1);  // empty
    c->Api.VertexBuffers[1] = Buffer(64, 0); // memory type 0
    c->Api.VertexBuffers[2] = Buffer(64, 2);
    for (unsigned k = 0; k < 3; ++k)
    {
        c->Api.VertexBufferPitch[k] = 16;
        c->Api.VertexBufferAddressOffset[k] = 8;
        c->Hw.VertexBuffers.Dw[1 + 4 * k] = 0xABC00000u; // what a failed buffer keeps
    }
    c->Api.VertexBufferDirtyMask = 0x7;
    EXPECT_EQ(RETVAL_FAILURE, processor->SetVertexBufferState());
    EXPECT_EQ(1u, DwordField(Entry(0)[0], 13, 13)) << "a buffer of size 0 is the null vertex buffer";
    EXPECT_EQ(16u, DwordField(Entry(0)[0], 11, 0));
    EXPECT_EQ((std::vector<uint32_t>{8, 1, 0, 0}), (std::vector<uint32_t>(Payload(0) + 1, Payload(0) + 5)));
    EXPECT_EQ((std::vector<uint32_t>{8, 0, 64, 1}), (std::vector<uint32_t>(Payload(1) + 1, Payload(1) + 5)))
        << "the failing buffer's own payload is written whole";
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 0, 2}), (std::vector<uint32_t>(Payload(2) + 1, Payload(2) + 5)))
        << "after the failure: offset and size 0";
    EXPECT_EQ(0xABC00000u, Entry(1)[0]);
    EXPECT_EQ(0xABC00000u, Entry(2)[0]);
    EXPECT_EQ(0x7u, c->Api.VertexBufferDirtyMask) << "still to bind";
    EXPECT_EQ(0x7u, c->Hw.DirectStateDirtyFlags[1]);
}

// The payload names a buffer by the kernel driver's handle: a vertex heap's block (memory kind 2, the
// clear processor's uploaded rectangles) by the object identifier the client returned (its graphics
// offset), not by the low word of its kernel object, which is the client's heap record in CPU memory; a
// buffer with a kernel object by that object's word; one without by its graphics offset.
TEST_F(Gen6VertexInput, ThePayloadNamesAVertexHeapByItsObjectIdentifier)
{
    static int heapRecord = 0;
    CBufferResource* heap = Buffer(4096, 2);
    CBufferResource* object = Buffer(4096, 1);
    CBufferResource* plain = Buffer(4096, 3);
    ASSERT_TRUE(heap && object && plain);
    heap->m_GraphicsOffset = 154;
    heap->m_pKernelObject = &heapRecord;
    object->m_pKernelObject = reinterpret_cast<void*>(uintptr_t(0x1234));
    plain->m_GraphicsOffset = 77;
    CBufferResource* buffers[3] = {heap, object, plain};
    for (unsigned k = 0; k < 3; ++k)
    {
        c->Api.VertexBuffers[k] = buffers[k];
        c->Api.VertexBufferPitch[k] = 16;
    }
    c->Api.VertexBufferDirtyMask = 0x7;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetVertexBufferState());
    EXPECT_EQ(154u, Payload(0)[0]);
    EXPECT_EQ(2u, Payload(0)[2]);
    EXPECT_EQ(0x1234u, Payload(1)[0]);
    EXPECT_EQ(77u, Payload(2)[0]);
    heap->m_pKernelObject = nullptr;
    object->m_pKernelObject = nullptr;
}

TEST_F(Gen6VertexInput, APitchAboveTheMaximumFailsWithAnEmptyPayload)
{
    c->Api.VertexBuffers[0] = Buffer(4096, 1);
    c->Api.VertexBufferPitch[0] = 2049;
    c->Api.VertexBufferAddressOffset[0] = 4;
    c->Api.VertexBufferDirtyMask = 0x1;
    EXPECT_EQ(RETVAL_FAILURE, processor->SetVertexBufferState());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0, 0}), (std::vector<uint32_t>(Payload(0) + 1, Payload(0) + 5)));
    EXPECT_EQ(0x1u, c->Api.VertexBufferDirtyMask);
}

TEST_F(Gen6VertexInput, APendingVertexFetchFlushInvalidatesTheFirstRebuiltBufferOnly)
{
    for (unsigned k : {3u, 5u})
    {
        c->Api.VertexBuffers[k] = Buffer(256, 1);
        c->Api.VertexBufferPitch[k] = 32;
    }
    c->Api.VertexBufferDirtyMask = (1u << 3) | (1u << 5);
    c->Gen6.PendingFlush = 1u << G6_PENDING_FLUSH_VERTEX_FETCH_CACHE;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetVertexBufferState());
    EXPECT_EQ(1u, DwordField(Entry(3)[0], 12, 12));
    EXPECT_EQ(0u, DwordField(Entry(5)[0], 12, 12));
    EXPECT_EQ(0u, DwordField(Entry(3)[0], 13, 13));
    EXPECT_EQ(256u, Payload(5)[3]);
    EXPECT_EQ(5u, Payload(5)[4]);
    EXPECT_EQ(0u, c->Api.VertexBufferDirtyMask);
    EXPECT_EQ((1ull << 3) | (1ull << 5), c->Hw.DirectStateDirtyFlags[1]);

    // An unchanged rebuild equal to what was sent marks nothing.
    processor->GetLastSent().Hw = c->Hw;
    c->Hw.DirectStateDirtyFlags[1] = 0;
    c->Api.VertexBufferDirtyMask = 1u << 3;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetVertexBufferState());
    EXPECT_EQ(0u, c->Hw.DirectStateDirtyFlags[1]);
}

// The payloads name the kernel driver's handle: a buffer made over a handle with no kernel object of
// its own (the client's buffer objects and vertex areas) names that handle, and so does a copy of it;
// a buffer with a kernel object names that object's word.
TEST_F(Gen6VertexInput, PayloadsNameTheHandleABufferWasMadeOver)
{
    CBufferResource* made = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0x1234, 64, RESOURCE_BINDING(0x4000), made));
    made->m_MemoryKind = 3;
    CBufferResource* copy = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(made, copy));
    copy->m_MemoryKind = 3;
    CBufferResource* own = Buffer(64, 1); // not a vertex heap (kind 2: ThePayloadNamesAVertexHeapByItsObjectIdentifier)
    own->m_pKernelObject = reinterpret_cast<void*>(uintptr_t(0x5670));
    c->Api.VertexBuffers[0] = made;
    c->Api.VertexBuffers[1] = copy;
    c->Api.VertexBuffers[2] = own;
    for (unsigned k = 0; k < 3; ++k)
    {
        c->Api.VertexBufferPitch[k] = 16;
    }
    c->Api.VertexBufferDirtyMask = 0x7;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetVertexBufferState());
    EXPECT_EQ(0x1234u, Payload(0)[0]);
    EXPECT_EQ(0x1234u, Payload(1)[0]);
    EXPECT_EQ(0x5670u, Payload(2)[0]);
    c->Api.IndexBuffer = copy;
    c->Api.IndexBufferFormat = 63;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetIndexBufferState());
    EXPECT_EQ(0x1234u, c->Hw.IndexBufferTokenPayload.Dw[1]);
    c->Api.VertexBuffers[0] = c->Api.VertexBuffers[1] = nullptr;
    c->Api.IndexBuffer = nullptr;
    copy->Release();
    made->Release();
}

TEST_F(Gen6VertexInput, IndexFormatsAndTheUnknownOne)
{
    struct Case
    {
        SURFACE_FORMAT format;
        uint32_t memoryKind;
        RETVAL result;
        uint32_t field;
    };
    const Case cases[] = {
        {103, 1, RETVAL_SUCCESS, 0}, {63, 1, RETVAL_SUCCESS, 1}, {29, 3, RETVAL_SUCCESS, 2},
        {5, 1, RETVAL_FAILURE, 3},   {63, 0, RETVAL_FAILURE, 3},
    };
    CBufferResource* buffer = Buffer(100, 1);
    c->Api.IndexBuffer = buffer;
    c->Api.IndexBufferAddressOffset = 140; // clamped to the size in the payload
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.format);
        buffer->m_MemoryKind = k.memoryKind;
        c->Api.IndexBufferFormat = k.format;
        c->Hw.IndexBuffer.Dw[0] = (c->Hw.IndexBuffer.Dw[0] & ~(3u << 8)) | (3u << 8);
        Clean();
        EXPECT_EQ(k.result, processor->SetIndexBufferState());
        EXPECT_EQ(k.field, DwordField(c->Hw.IndexBuffer.Dw[0], 9, 8));
        EXPECT_EQ(Bit(21), Direct0());
        EXPECT_EQ(100u, c->Hw.IndexBufferTokenPayload.Dw[2]);
        EXPECT_EQ(100u, c->Hw.IndexBufferTokenPayload.Dw[3]);
        EXPECT_EQ(k.memoryKind, c->Hw.IndexBufferTokenPayload.Dw[4]);
    }
}

TEST_F(Gen6VertexInput, TheNullBufferIsMadeOnceAndHoldsZero)
{
    const HANDLE_TYPE handle = processor->GetNullBufferHandle();
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, processor->GetNullBufferHandle());
    const CSurfaceState* state = static_cast<const CSurfaceState*>(handle);
    EXPECT_EQ(27u, state->m_Format);
    ASSERT_NE(nullptr, state->m_pResource);
    EXPECT_EQ(4u, static_cast<const CBufferResource*>(state->m_pResource)->m_Size);
    EXPECT_EQ(3u, state->m_pResource->m_UsageState);
}

// A vertex shader swapped back in takes the elements it derived before while nothing the step reads
// changed; each input changed alone while the other shader is bound gives, on the swap back, what the
// step derives afresh from a copy of the same context, and so does every swap before it.
TEST_F(Gen6VertexInput, SwappedBackShaderFollowsEveryInputOfTheElements)
{
    CVertexShader* vsA = NewShader<CVertexShader>();
    DeclareInput(vsA, 0, SHADER_USAGE_POSITION, 0);
    DeclareInput(vsA, 1, SHADER_USAGE_COLOR, 0);
    CVertexShader* vsB = NewShader<CVertexShader>();
    DeclareInput(vsB, 0, SHADER_USAGE_POSITION, 0);
    CVertexShader* vsC = NewShader<CVertexShader>();
    DeclareInput(vsC, 0, SHADER_USAGE_POSITION, 0);
    DeclareInput(vsC, 1, SHADER_USAGE_VERTEX_ID, 0, 0x1);
    struct SOutputs
    {
        std::vector<uint32_t> words;
        bool operator==(const SOutputs& o) const { return words == o.words; }
    };
    // The element dwords, the dirty word, the summary in the API record and the answer.
    const auto read = [&](uint32_t answer) {
        SOutputs o;
        o.words.assign(std::begin(c->Hw.VertexElements.Dw), std::end(c->Hw.VertexElements.Dw));
        const SStateProcessorContext& a = c->Api;
        for (uint32_t v : {uint32_t(Direct0()), uint32_t(Direct0() >> 32), a.VertexElementCount, a.HighestVertexElement,
                           a.VertexEntrySize, uint32_t(a.VertexPointSizeElement), uint32_t(a.VertexUsage8Element),
                           uint32_t(a.VertexPrimitiveIdElement), uint32_t(a.VertexUsage46Element), answer})
        {
            o.words.push_back(v);
        }
        o.words.insert(o.words.end(), std::begin(a.VertexBufferElementSizes), std::end(a.VertexBufferElementSizes));
        return o;
    };
    const auto step = [&] {
        std::vector<uint8_t> saved(sizeof(*c));
        std::memcpy(saved.data(), c, sizeof(*c));
        const SOutputs taken = read(processor->SetVertexElementState());
        std::vector<uint8_t> after(sizeof(*c));
        std::memcpy(after.data(), c, sizeof(*c));
        std::memcpy(c, saved.data(), sizeof(*c));
        const SOutputs fresh = read(derived->DeriveElementsAfresh());
        std::memcpy(c, after.data(), sizeof(*c));
        return std::make_pair(taken, fresh);
    };
    const auto warm = [&] {
        const auto [taken, fresh] = step();
        EXPECT_TRUE(taken == fresh) << "a swap with nothing changed";
        return taken;
    };
    const auto base = [&] {
        for (SVertexElement& e : c->Api.VertexElements)
        {
            e = SVertexElement{};
        }
        Element(0, 1, 13, 0, 0);  // position, three floats
        Element(1, 12, 5, 0, 12); // colour, four floats
        c->Api.SpecialVertexElement = kNoSlot;
        std::memset(c->Hw.VertexElements.Dw, 0, sizeof(c->Hw.VertexElements.Dw));
        Clean();
    };
    struct Case
    {
        const char* what;
        std::function<void()> change; // while the other shader is bound
    };
    const Case cases[] = {
        {"an element's format", [&] { c->Api.VertexElements[1].Format = 13; }},
        {"an element's offset", [&] { c->Api.VertexElements[1].Offset = 16; }},
        {"an element's buffer", [&] { c->Api.VertexElements[1].BufferIndex = 1; }},
        {"an element no longer valid", [&] { c->Api.VertexElements[1].Valid = 0; }},
        {"the edge-flag element", [&] { c->Api.SpecialVertexElement = 1; }},
        {"another vertex shader", [&] { vsA = vsC; }},
        {"an input declared in the vertex shader", [&] { DeclareInput(vsA, 2, SHADER_USAGE_TEXCOORD, 0); }},
        {"an element dword written in between", [&] { c->Hw.VertexElements.Dw[12] = 0xFFFFFFFFu; }},
        {"another command marked", [&] { c->Hw.DirectStateDirtyFlags[0] = Bit(G6_D0_VERTEX_SHADER); }},
    };
    CVertexShader* const firstVs = vsA;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        vsA = firstVs;
        processor->ForgetSetupDerivations();
        base();
        SOutputs before;
        for (int swap = 0; swap < 2; ++swap)
        {
            c->Hw.DirectStateDirtyFlags[0] = 0;
            c->Api.VertexShader = vsA;
            before = warm();
            c->Hw.DirectStateDirtyFlags[0] = 0;
            c->Api.VertexShader = vsB;
            warm();
        }
        c->Hw.DirectStateDirtyFlags[0] = 0;
        k.change();
        c->Api.VertexShader = vsA;
        const auto [taken, fresh] = step();
        EXPECT_TRUE(taken == fresh) << "the swap back kept what the changed input no longer gives";
        EXPECT_FALSE(fresh == before) << "the change moves the elements";
    }
}

} // namespace
} // namespace stateTest
