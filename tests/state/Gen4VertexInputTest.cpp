// Generation 4 vertex-fetch state on render cores 3, 4 and 6: the hardware vertex elements, the
// vertex-buffer and index-buffer images with their patch records, the largest index a vertex buffer
// lets the fetcher read, the vertex size, the point-width choice and the stream-output companions.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/Gen4CacheFixture.h"

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

class Gen4VertexInput : public Gen4CacheFixture
{
protected:
    // One hardware element as the fetcher reads it.
    struct SElement
    {
        uint32_t valid, format, buffer, offset, destination;
        uint32_t controls[4]; // components 0 to 3
        bool operator==(const SElement&) const = default;
    };
    SElement Element(unsigned n) const
    {
        const uint32_t d0 = c->Hw.VertexElements.Dw[1 + 2 * n];
        const uint32_t d1 = c->Hw.VertexElements.Dw[2 + 2 * n];
        return {GetField(d0, 26, 26),
                GetField(d0, 16, 24),
                GetField(d0, 27, 31),
                GetField(d0, 0, 10),
                GetField(d1, 0, 7) * 4,
                {GetField(d1, 28, 30), GetField(d1, 24, 26), GetField(d1, 20, 22), GetField(d1, 16, 18)}};
    }
    void Present(unsigned i, uint32_t usage, uint32_t format, uint32_t buffer, uint32_t offset)
    {
        c->Api.VertexElements[i] = SVertexElement{usage, 0, format, buffer, offset, 1};
    }
    bool ElementsMarked() const { return IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_VERTEX_ELEMENTS); }
};

// Component controls.
constexpr uint32_t S = 1, Z = 2, O = 3, IID = 6, PID = 7;

TEST_F(Gen4VertexInput, FixedFunctionHeaderAndPosition)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        c->Hw.DirectStateDirtyFlags[0] = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        EXPECT_EQ((SElement{1, 0, 0, 0, 0, {Z, Z, Z, Z}}), Element(0));
        EXPECT_EQ(0u, Element(2).valid);
        EXPECT_EQ(2u, c->Api.VertexElementCount);
        EXPECT_EQ(32u, c->Api.VertexEntrySize);
        EXPECT_EQ(0u, c->Api.VertexSize);
        EXPECT_TRUE(ElementsMarked());

        // A position of three floats (hardware 0x40) from buffer 2 at byte 8: element 1 of the header
        // and element 2 of the element walk.
        Present(0, 1, 13, 2, 8);
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        EXPECT_EQ((SElement{1, 0x40, 2, 8, 16, {S, S, S, O}}), Element(1));
        EXPECT_EQ((SElement{1, 0x40, 2, 8, 32, {S, S, S, O}}), Element(2));
        EXPECT_EQ(0u, Element(3).valid);
        EXPECT_EQ(3u, c->Api.VertexElementCount);
        EXPECT_EQ(48u, c->Api.VertexEntrySize);
        EXPECT_EQ(12u, c->Api.VertexSize);
        EXPECT_EQ(12u, c->Api.VertexBufferElementSizes[2]);

        // The same again changes nothing.
        c->Hw.DirectStateDirtyFlags[0] = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        EXPECT_FALSE(ElementsMarked());
    }
}

// The fixed-function header element (usage 46) fills element 0 from its own bytes and is not fetched
// again; a primitive-ID element (usage 26) stands in for the primitive-ID filler.
TEST_F(Gen4VertexInput, FixedFunctionHeaderAndPrimitiveIdElements)
{
    Make(6, GHAL3D_DRIVER_MODEL_1);
    Present(4, 46, 5, 3, 16);
    EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
    EXPECT_EQ((SElement{1, 0, 3, 16, 0, {S, S, S, S}}), Element(0));
    EXPECT_EQ(1u, c->Api.VertexUsage46Element);
    EXPECT_EQ(2u, c->Api.VertexElementCount);
    EXPECT_EQ(0u, c->Api.VertexSize);

    CPixelShader* ps = NewPixelShader();
    DeclareInput(ps, 0, 26, 0);
    c->Api.PixelShader = ps;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
    EXPECT_EQ((SElement{1, 0, 0, 0, 32, {PID, PID, PID, PID}}), Element(2));
    EXPECT_EQ(3u, c->Api.VertexElementCount);

    Present(1, 26, 29, 0, 0); // one 32-bit integer
    EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
    EXPECT_EQ(1u, c->Api.VertexPrimitiveIdElement);
    EXPECT_EQ((SElement{1, 0xD7, 0, 0, 32, {S, Z, Z, O}}), Element(2));
    EXPECT_EQ(3u, c->Api.VertexElementCount);
    c->Api.PixelShader = nullptr;
}

TEST_F(Gen4VertexInput, ShaderInputsFillersAndSystemValues)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        CVertexShader* vs = NewVertexShader();
        DeclareInput(vs, 0, 1, 0);
        DeclareInput(vs, 3, 8, 0);
        DeclareInput(vs, 5, 27, 0); // instance ID
        c->Api.VertexShader = vs;
        Present(0, 1, 20, 1, 4); // two floats (hardware 0x85)
        Present(5, 1, 13, 0, 0); // never fetched: input 5 is the instance ID
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        EXPECT_EQ((SElement{1, 0x85, 1, 4, 0, {S, S, Z, O}}), Element(0));
        EXPECT_EQ((SElement{1, 0, 0, 0, 16, {Z, Z, Z, O}}), Element(1));
        EXPECT_EQ((SElement{1, 215, 0, 0, 32, {IID, Z, Z, Z}}), Element(2));
        EXPECT_EQ(0u, Element(3).valid);
        EXPECT_EQ(3u, c->Api.VertexElementCount);
        EXPECT_EQ(8u, c->Api.VertexSize);
        EXPECT_EQ(0u, c->Api.HighestVertexElement);

        // A pixel shader reading the primitive ID takes element 0; the inputs follow from element 1.
        CPixelShader* ps = NewPixelShader();
        DeclareInput(ps, 0, 26, 0);
        c->Api.PixelShader = ps;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        EXPECT_EQ((SElement{1, 0, 0, 0, 0, {PID, PID, PID, PID}}), Element(0));
        EXPECT_EQ((SElement{1, 0x85, 1, 4, 16, {S, S, Z, O}}), Element(1));
        EXPECT_EQ((SElement{1, 215, 0, 0, 48, {IID, Z, Z, Z}}), Element(3));
        EXPECT_EQ(4u, c->Api.VertexElementCount);
        c->Api.PixelShader = nullptr;
        c->Api.VertexShader = nullptr;
    }
}

// A refused part fails the step and is left as it was; the rest of the element is written.
TEST_F(Gen4VertexInput, RefusedFieldsAnswerFailure)
{
    struct Case
    {
        const char* name;
        uint32_t format, buffer, offset;
        SElement expected;
    };
    // The element starts as format 0x85 from buffer 1 at byte 4.
    const Case cases[] = {
        {"compressed format", 1, 2, 8, {1, 0x85, 2, 8, 0, {Z, Z, Z, Z}}},
        {"buffer 17", 13, 17, 8, {1, 0x40, 1, 4, 0, {S, S, S, O}}},
        {"offset 2048", 13, 2, 2048, {1, 0x40, 1, 4, 0, {S, S, S, O}}},
    };
    CVertexShader* vs = NewVertexShader();
    DeclareInput(vs, 0, 1, 0);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Make(4, GHAL3D_DRIVER_MODEL_1);
        c->Api.VertexShader = vs;
        Present(0, 1, 20, 1, 4);
        ASSERT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        Present(0, 1, k.format, k.buffer, k.offset);
        EXPECT_EQ(RETVAL_FAILURE, p->SetVertexElementState());
        EXPECT_EQ(k.expected, Element(0));
        EXPECT_EQ(1u, c->Api.VertexElementCount);
        c->Api.VertexShader = nullptr;
    }
}

// The vertex-fetch bit of the capability row decides: without it the format is refused.
TEST_F(Gen4VertexInput, CapabilityRowDecidesWhatIsFetched)
{
    CVertexShader* vs = NewVertexShader();
    DeclareInput(vs, 0, 1, 0);
    c->Api.VertexShader = vs;
    Present(0, 1, 13, 0, 0);
    EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
    G4HDL::S3DSurfaceCapabilities caps = p->GetSurfaceCaps();
    caps.Formats[0x40][0] &= static_cast<uint8_t>(~G4HDL::SURFACE_CAPS_VERTEX_FETCH);
    p->ReplaceSurfaceCaps(caps);
    EXPECT_EQ(RETVAL_FAILURE, p->SetVertexElementState());
    c->Api.VertexShader = nullptr;
}

// Without shaders the header takes elements 0 and 1; 17 present elements make 19.
TEST_F(Gen4VertexInput, MoreElementsThanTheHardwareHas)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        for (unsigned i = 0; i < 17; ++i)
        {
            Present(i, 8, 13, 0, 12 * i);
        }
        EXPECT_EQ(RETVAL_FAILURE, p->SetVertexElementState());
        EXPECT_EQ((SElement{1, 0x40, 0, 12 * 15, 16 * 17, {S, S, S, O}}), Element(17));
        EXPECT_EQ(18u, c->Api.VertexElementCount);
        EXPECT_EQ(18u * 16, c->Api.VertexEntrySize);
        EXPECT_EQ(17u * 12, c->Api.VertexSize);
        EXPECT_EQ(16u, c->Api.HighestVertexElement);

        // One fewer fits.
        c->Api.VertexElements[16].Valid = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementState());
        EXPECT_EQ(18u, c->Api.VertexElementCount);
    }
}

TEST_F(Gen4VertexInput, DestinationOutOfRangeWritesNothing)
{
    const uint32_t before = c->Hw.VertexElements.Dw[2];
    EXPECT_EQ(0u, p->SetVertexElementDestination(18, S, S, S, S, 0));
    EXPECT_EQ(0u, p->SetVertexElementDestination(0, S, S, S, S, 1024));
    EXPECT_EQ(before, c->Hw.VertexElements.Dw[2]);
    c->Hw.DirectStateDirtyFlags[0] = 0;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexElementDestination(0, S, Z, O, IID, 1020));
    EXPECT_EQ((SElement{Element(0).valid, Element(0).format, Element(0).buffer, Element(0).offset, 1020,
                        {S, Z, O, IID}}),
              Element(0));
    EXPECT_TRUE(ElementsMarked());
}

// The buffer's dword 2: from the state's element count, else from the API buffer; never wrapped.
TEST_F(Gen4VertexInput, VertexBufferLengthNeverWraps)
{
    CBufferResource* buffer = nullptr;
    static uint8_t memory[256];
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(memory, 0, 100, RESOURCE_BINDING(0), buffer));
    struct Case
    {
        uint32_t pitch, offset, expected;
    };
    const Case cases[] = {
        {12, 4, 7},   // 96 bytes behind the offset: 8 vertices
        {12, 90, 0},  // less than one vertex behind the offset
        {12, 120, 0}, // offset past the end
        {0, 0, 0},    // no pitch
    };
    for (uint32_t core : {3u, 4u, 6u})
    {
        Make(core, GHAL3D_DRIVER_MODEL_1);
        c->Api.VertexBuffers[3] = buffer;
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::to_string(core) + " " + std::to_string(k.pitch) + "/" + std::to_string(k.offset));
            c->Api.VertexBufferPitch[3] = k.pitch;
            c->Api.VertexBufferAddressOffset[3] = k.offset;
            c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2] = 0xFFFF;
            p->SetVertexBufferLength(3, nullptr);
            EXPECT_EQ(k.expected, c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2]);
        }
        // A vertex-buffer state's size is in bytes: 40 bytes of 12-byte vertices hold 3 of them.
        CVertexBufferState* state = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CVertexBufferState::Create(12, 0, 0, buffer, state));
        const Case sized[] = {{12, 0, 0}, {12, 11, 0}, {12, 40, 2}, {0, 40, 39}};
        for (const Case& k : sized)
        {
            SCOPED_TRACE("state " + std::to_string(k.pitch) + "/" + std::to_string(k.offset));
            state->m_Stride = k.pitch;
            state->m_ElementCount = k.offset;
            p->SetVertexBufferLength(3, state);
            EXPECT_EQ(k.expected, c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2]);
        }
        CVertexBufferState::Delete(state);
        c->Api.VertexBuffers[3] = nullptr;
    }
    CBufferResource::Delete(buffer);
}

// A buffer resource the patch records can name: its kernel object and memory kind set.
struct SBuffer
{
    explicit SBuffer(uint32_t size, uint32_t kind = 2)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(memory, 0, size, RESOURCE_BINDING(0), resource));
        resource->m_pKernelObject = reinterpret_cast<void*>(uintptr_t(0x5A5A0));
        resource->m_GraphicsOffset = 0x5A5A0; // a vertex heap's object identifier: the same name
        resource->m_MemoryKind = kind;
    }
    ~SBuffer() { CBufferResource::Delete(resource); }
    uint8_t memory[256] = {};
    CBufferResource* resource = nullptr;
};

TEST_F(Gen4VertexInput, IndexBufferFormatsAndPatchRecord)
{
    SBuffer index(200);
    struct Case
    {
        uint32_t format;
        RETVAL result;
        uint32_t bits;
    };
    // An unknown format leaves the bits as the case before left them (0).
    const Case cases[] = {{29, RETVAL_SUCCESS, 2}, {63, RETVAL_SUCCESS, 1}, {103, RETVAL_SUCCESS, 0}, {5, RETVAL_FAILURE, 0}};
    for (uint32_t core : {3u, 4u, 6u})
    {
        Make(core, GHAL3D_DRIVER_MODEL_1);
        c->Api.IndexBuffer = index.resource;
        c->Api.IndexBufferAddressOffset = 24;
        c->Api.IndexBufferCutEnable = 1;
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::to_string(core) + " format " + std::to_string(k.format));
            c->Api.IndexBufferFormat = k.format;
            c->Hw.IndexBuffer.Dw[1] = 0xDEAD;
            c->Hw.DirectStateDirtyFlags[0] = 0;
            EXPECT_EQ(k.result, p->SetIndexBufferState());
            EXPECT_TRUE(IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_INDEX_BUFFER));
            EXPECT_EQ(k.bits, GetField(c->Hw.IndexBuffer.Dw[0], 8, 9));
            EXPECT_EQ(1u, GetField(c->Hw.IndexBuffer.Dw[0], 10, 10));
            EXPECT_EQ(0u, c->Hw.IndexBuffer.Dw[1]);
            const uint32_t* record = c->Hw.IndexBufferPatch.Dw;
            EXPECT_EQ(0x5A5A0u, record[1]);
            EXPECT_EQ(24u, record[2]);
            EXPECT_EQ(200u, record[3]);
            EXPECT_EQ(2u, record[4]);
        }
        // A memory kind the kernel driver does not know fails the step.
        c->Api.IndexBufferFormat = 29;
        index.resource->m_MemoryKind = 4;
        EXPECT_EQ(RETVAL_FAILURE, p->SetIndexBufferState());
        index.resource->m_MemoryKind = 2;

        // Without a buffer the template comes back and the record is cleared.
        c->Api.IndexBuffer = nullptr;
        c->Hw.DirectStateDirtyFlags[0] = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetIndexBufferState());
        EXPECT_TRUE(IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_INDEX_BUFFER));
        for (unsigned k = 0; k < 3; ++k)
        {
            EXPECT_EQ(p->GetHardwareTemplate()->Hw.IndexBuffer.Dw[k], c->Hw.IndexBuffer.Dw[k]) << k;
        }
        for (unsigned k = 1; k < 5; ++k)
        {
            EXPECT_EQ(0u, c->Hw.IndexBufferPatch.Dw[k]) << k;
        }
    }
}

TEST_F(Gen4VertexInput, VertexBuffersAndTheirPatchRecords)
{
    SBuffer vertices(100);
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        SStateProcessorContext& api = c->Api;
        for (unsigned i = 0; i < 17; ++i)
        {
            api.VertexBuffers[i] = vertices.resource;
            api.VertexBufferPitch[i] = 12;
            api.VertexBufferAddressOffset[i] = 4;
        }
        api.VertexBuffers[9] = nullptr;
        api.VertexBufferPitch[5] = 4096;
        api.VertexBufferDirtyMask = 0x1FFFF;
        EXPECT_EQ(RETVAL_FAILURE, p->SetVertexBufferState());
        EXPECT_EQ(0x1FFFFull, api.VertexBufferDirtyMask);

        api.VertexBufferPitch[5] = 2048;
        c->Hw.DirectStateDirtyFlags[0] = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexBufferState());
        EXPECT_EQ(0ull, api.VertexBufferDirtyMask);
        const uint32_t* entry = &c->Hw.VertexBuffers.Dw[1 + 4 * 3];
        const uint32_t* record = &c->Hw.VertexBufferPatch.Dw[2 + 5 * 3];
        EXPECT_EQ(12u, GetField(entry[0], 0, 11));
        EXPECT_EQ(0u, entry[1]);
        EXPECT_EQ(7u, entry[2]); // 96 bytes behind the offset: 8 vertices
        EXPECT_EQ(0x5A5A0u, record[0]);
        EXPECT_EQ(4u, record[1]);
        EXPECT_EQ(2u, record[2]);
        EXPECT_EQ(2048u, GetField(c->Hw.VertexBuffers.Dw[1 + 4 * 5], 0, 11));
        // The unbound buffer is the template's, with an empty record.
        for (unsigned k = 0; k < 4; ++k)
        {
            EXPECT_EQ(p->GetHardwareTemplate()->Hw.VertexBuffers.Dw[1 + 4 * 9 + k], c->Hw.VertexBuffers.Dw[1 + 4 * 9 + k]);
            EXPECT_EQ(0u, c->Hw.VertexBufferPatch.Dw[2 + 5 * 9 + k]);
        }
        // Every bound buffer differs from the shadow: each one is marked.
        for (unsigned i = 0; i < 17; ++i)
        {
            EXPECT_TRUE(i == 9 || IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_VERTEX_BUFFER + i)) << i;
        }

        // A memory kind outside 1 to 3 fails and keeps the mask.
        vertices.resource->m_MemoryKind = 0;
        api.VertexBufferDirtyMask = 1u << 3;
        EXPECT_EQ(RETVAL_FAILURE, p->SetVertexBufferState());
        EXPECT_EQ(1ull << 3, api.VertexBufferDirtyMask);
        vertices.resource->m_MemoryKind = 2;
        for (CBufferResource*& b : api.VertexBuffers)
        {
            b = nullptr;
        }
    }
}

// The patch records name a buffer as the kernel driver knows it: a vertex heap (memory kind 2) by the
// object identifier its allocation returned (the graphics offset), never by the client's record of it;
// other kinds by their kernel object's word.
TEST_F(Gen4VertexInput, PatchRecordsNameAVertexHeapByItsObjectIdentifier)
{
    struct Case
    {
        uint32_t kind;
        uint32_t name;
    };
    const Case cases[] = {{2, 0x1234}, {1, 0x5A5A0}, {3, 0x5A5A0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE("memory kind " + std::to_string(k.kind));
        SBuffer buffer(96, k.kind);
        buffer.resource->m_GraphicsOffset = 0x1234;
        Make(6, GHAL3D_DRIVER_MODEL_1);
        c->Api.VertexBuffers[0] = buffer.resource;
        c->Api.VertexBufferPitch[0] = 16;
        c->Api.VertexBufferDirtyMask = 1;
        c->Api.IndexBuffer = buffer.resource;
        c->Api.IndexBufferFormat = 29;
        ASSERT_EQ(RETVAL_SUCCESS, p->SetVertexBufferState());
        ASSERT_EQ(RETVAL_SUCCESS, p->SetIndexBufferState());
        EXPECT_EQ(k.name, c->Hw.VertexBufferPatch.Dw[2]);
        EXPECT_EQ(k.name, c->Hw.IndexBufferPatch.Dw[1]);
        c->Api.VertexBuffers[0] = nullptr;
        c->Api.IndexBuffer = nullptr;
    }
}

// A vertex-buffer state brings its own resource, offset and stride.
TEST_F(Gen4VertexInput, VertexBufferStateWinsOverTheApiBuffer)
{
    SBuffer vertices(100);
    SBuffer other(64, 3);
    CVertexBufferState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CVertexBufferState::Create(16, 8, 80, vertices.resource, state));
    c->Api.VertexBufferStates[2] = state;
    c->Api.VertexBuffers[2] = other.resource;
    c->Api.VertexBufferPitch[2] = 4;
    c->Api.VertexBufferAddressOffset[2] = 4;
    c->Api.VertexBufferDirtyMask = 1u << 2;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetVertexBufferState());
    EXPECT_EQ(16u, GetField(c->Hw.VertexBuffers.Dw[1 + 4 * 2], 0, 11));
    EXPECT_EQ(12u, c->Hw.VertexBufferPatch.Dw[2 + 5 * 2 + 1]);
    EXPECT_EQ(2u, c->Hw.VertexBufferPatch.Dw[2 + 5 * 2 + 2]);
    c->Api.VertexBufferStates[2] = nullptr;
    c->Api.VertexBuffers[2] = nullptr;
    CVertexBufferState::Delete(state);
}

TEST_F(Gen4VertexInput, VertexSizeOfThePresentElements)
{
    Make(6, GHAL3D_DRIVER_MODEL_1);
    Present(0, 1, 13, 0, 0); // 12 bytes
    Present(2, 8, 20, 1, 0); // 8 bytes
    c->Api.VertexElements[3] = SVertexElement{8, 0, 5, 0, 0, 0}; // absent
    Present(20, 8, 5, 0, 0); // beyond the hardware's 18 elements
    EXPECT_EQ(20u, p->GetVertexSize());
}

TEST_F(Gen4VertexInput, PointWidthFromTheStateUnlessPointsCarryTheirSize)
{
    struct Case
    {
        const char* name;
        uint32_t geometryClass;
        bool shaderPointSize, elementPointSize, overrideWidth;
        uint8_t expected;
    };
    const Case cases[] = {
        {"lines", 1, true, true, false, 1},
        {"points", 0, false, false, false, 1},
        {"points sized by the shader", 0, true, false, false, 0},
        {"points sized by an element", 0, false, true, false, 0},
        {"sized points, width overridden", 0, true, true, true, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Make(3, GHAL3D_DRIVER_MODEL_1);
        CVertexShader* vs = NewVertexShader();
        DeclareOutput(vs, 0, 1);
        if (k.shaderPointSize)
        {
            DeclareOutput(vs, 1, 7, 1);
        }
        c->Api.VertexShader = vs;
        c->Sw.EffectiveGeometryClass = k.geometryClass;
        c->Api.VertexPointSizeElement = k.elementPointSize ? 1 : 0;
        c->Sw.DefaultPointWidthOverrideEnable = k.overrideWidth ? 1 : 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetPointWidthState());
        EXPECT_EQ(k.expected, c->Sw.PointWidthStateEnable);
        EXPECT_EQ(k.expected, GetField(c->Hw.StripsFansUnit.Dw[7], 11, 11));
        c->Api.VertexShader = nullptr;
    }
}

// Each stream-output target's counter companion is kept by the resource manager's stream slot.
TEST_F(Gen4VertexInput, StreamOutputCompanionsBecomeActive)
{
    Make(4, GHAL3D_DRIVER_MODEL_1);
    SBuffer target(128);
    CBufferState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 32, target.resource, state));
    ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(state));
    CResource* companion = p->GetStreamVertexBufferIndexResource(target.resource);
    ASSERT_NE(nullptr, companion);
    auto* manager = dynamic_cast<CGen4PrivateResourceManager*>(context->GetResourceManager());
    ASSERT_NE(nullptr, manager);
    c->Api.StreamOutputBufferStates[2] = state;
    p->SetStreamVertexBufferIndicesActive();
    EXPECT_EQ(companion, manager->GetSlot(SGen4ResourceSlots::SLOT_STREAM_BUFFER_0 + 2));
    EXPECT_EQ(nullptr, manager->GetSlot(SGen4ResourceSlots::SLOT_STREAM_BUFFER_0 + 1));
    manager->SetActiveStreamBufferIndex(2, nullptr);
    c->Api.StreamOutputBufferStates[2] = nullptr;
    p->DeleteStreamVertexBufferIndexResource(state);
    CBufferState::Delete(state);
}

// Two vertex programs with their pixel programs bound in turn until the step keeps their elements, then
// one input changed alone and the two bound in turn again: every bind leaves the image, dirty bit,
// element summary and answer the step gives with nothing kept (_DISABLE_UNIT_STATE_REUSE).
TEST_F(Gen4VertexInput, KeptElementsFollowEachInputAlone)
{
    struct SBinds
    {
        CVertexShader* vs[2];
        CPixelShader* ps[2];
        CVertexShader* other;
        CPixelShader* otherPixel;
        CGen4StateProcessorCache* cache;
        uint64_t dirty = 0; // set in the dirty word before each bind
    };
    struct SChange
    {
        const char* name;
        std::function<void(SGen4StateProcessorContext&, SBinds&)> apply;
    };
    const SChange changes[] = {
        {"element format", [](SGen4StateProcessorContext& g, SBinds&)
         { g.Api.VertexElements[0] = SVertexElement{1, 0, 20, 2, 8, 1}; }},
        {"element offset", [](SGen4StateProcessorContext& g, SBinds&)
         { g.Api.VertexElements[0] = SVertexElement{1, 0, 13, 2, 12, 1}; }},
        {"element buffer", [](SGen4StateProcessorContext& g, SBinds&)
         { g.Api.VertexElements[0] = SVertexElement{1, 0, 13, 3, 8, 1}; }},
        {"element usage", [](SGen4StateProcessorContext& g, SBinds&)
         { g.Api.VertexElements[3] = SVertexElement{7, 0, 20, 1, 0, 1}; }},
        {"element made invalid",
         [](SGen4StateProcessorContext& g, SBinds&) { g.Api.VertexElements[3].Valid = 0; }},
        {"vertex inputs", [](SGen4StateProcessorContext&, SBinds& b) { DeclareInput(b.vs[0], 2, 12, 0); }},
        {"vertex program",
         [](SGen4StateProcessorContext&, SBinds& b)
         {
             // The same count of inputs, the second one the vertex ID.
             b.vs[0] = b.other;
             DeclareInput(b.vs[0], 0, 1, 0);
             DeclareInput(b.vs[0], 3, 25, 0);
         }},
        {"vertex program deleted, another in its place",
         [](SGen4StateProcessorContext&, SBinds& b)
         {
             // The same object and count: only the deletion tells the kept elements apart.
             b.cache->DeleteVertexShader(b.vs[0]);
             DeclareInput(b.vs[0], 3, 25, 0);
         }},
        {"pixel inputs", [](SGen4StateProcessorContext&, SBinds& b) { DeclareInput(b.ps[0], 1, 26, 0); }},
        {"pixel program",
         [](SGen4StateProcessorContext&, SBinds& b)
         {
             // The same count of inputs, the one a primitive ID.
             b.ps[0] = b.otherPixel;
             DeclareInput(b.ps[0], 0, 26, 0);
         }},
        {"pixel program's primitive-ID flag",
         [](SGen4StateProcessorContext&, SBinds& b)
         {
             ASSERT_NE(b.ps[0]->GetPrivateBlock(), nullptr);
             b.ps[0]->GetPrivateBlock()->DeclaresPrimitiveID = true;
         }},
        {"vertex program gone", [](SGen4StateProcessorContext&, SBinds& b) { b.vs[0] = nullptr; }},
        // A bit of element 1 that no field covers: the step keeps it.
        {"element image",
         [](SGen4StateProcessorContext& g, SBinds&) { g.Hw.VertexElements.Dw[1 + 2 * 1] ^= 1u << 12; }},
        {"dirty word", [](SGen4StateProcessorContext&, SBinds& b) { b.dirty = 1ull << 5; }},
    };
    const auto run = [this](uint32_t core, const SChange& change, bool keep)
    {
        if (keep)
            unsetenv("_DISABLE_UNIT_STATE_REUSE");
        else
            setenv("_DISABLE_UNIT_STATE_REUSE", "1", 1);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        unsetenv("_DISABLE_UNIT_STATE_REUSE");
        SBinds b{};
        for (int k = 0; k < 2; ++k)
        {
            b.vs[k] = NewVertexShader();
            b.ps[k] = NewPixelShader();
            DeclareInput(b.vs[k], 0, 1, 0);
            DeclareInput(b.vs[k], 3, 8, 0);
            DeclareInput(b.ps[k], 0, 12, 0);
        }
        b.cache = cache;
        b.other = NewVertexShader();
        b.otherPixel = NewPixelShader();
        DeclareInput(b.vs[1], 1, 12, 0);
        Present(0, 1, 13, 2, 8);
        Present(3, 8, 20, 1, 0);
        std::vector<std::vector<uint32_t>> records;
        for (int bind = 0; bind < 12; ++bind)
        {
            if (bind == 6)
                change.apply(*c, b);
            c->Api.VertexShader = b.vs[bind % 2];
            c->Api.PixelShader = b.ps[bind % 2];
            c->Hw.DirectStateDirtyFlags[S_VERTEX_ELEMENTS / 64] = b.dirty;
            const RETVAL answer = p->SetVertexElementState();
            const SStateProcessorContext& api = c->Api;
            std::vector<uint32_t> r(std::begin(c->Hw.VertexElements.Dw), std::end(c->Hw.VertexElements.Dw));
            r.insert(r.end(), std::begin(api.VertexBufferElementSizes),
                     std::end(api.VertexBufferElementSizes));
            const uint64_t word = c->Hw.DirectStateDirtyFlags[S_VERTEX_ELEMENTS / 64];
            r.insert(r.end(), {answer, static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32),
                               api.VertexElementCount, api.HighestVertexElement, api.VertexSize,
                               api.VertexEntrySize, api.VertexPointSizeElement, api.VertexUsage8Element,
                               api.VertexPrimitiveIdElement, api.VertexUsage46Element});
            records.push_back(r);
        }
        c->Api.VertexShader = nullptr;
        c->Api.PixelShader = nullptr;
        return records;
    };
    for (uint32_t core : {6u, 7u})
    {
        for (const SChange& change : changes)
        {
            SCOPED_TRACE(::testing::Message() << "core " << core << ", " << change.name);
            const std::vector<std::vector<uint32_t>> derived = run(core, change, false);
            const std::vector<std::vector<uint32_t>> kept = run(core, change, true);
            // The change shows in what the step derives for the first pair.
            EXPECT_NE(derived[4], derived[6]);
            EXPECT_EQ(derived, kept);
        }
    }
}

} // namespace
} // namespace stateTest
