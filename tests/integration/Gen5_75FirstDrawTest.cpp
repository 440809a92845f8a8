// The first draw of fixed state on render core 7: a HAL context of the simulated driver's render core 7
// device, one triangle from a 36-byte vertex buffer without shaders and with the depth test on, bound,
// synchronised in full through the transport and flushed; then the decoded batch, a context switch and
// back, and an unchanged third draw.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/state/DrawStateSync.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"
#include "tests/gld/support/SurfaceEntries.h" // the patch-list walk
#include "tests/integration/support/HalOverGlContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace GHAL3D;
using namespace integrationTest;

namespace
{

class FirstDrawOnRenderCore7 : public CHalOverGlContextFixture
{
protected:
    FirstDrawOnRenderCore7()
        : CHalOverGlContextFixture(ksim::kDeviceGen575, GFXCORE_GEN5_75, &CPrivateStateProcessor::Create)
    {
    }
};

// The draw's client over the transport.
class CTransportSyncClient : public CDrawSyncClient
{
public:
    explicit CTransportSyncClient(CPrivateCommandTransport& transport) : m_Transport(transport) {}
    void FlushCommandBuffer() override { m_Transport.FlushCommandBuffer(FLUSH_TYPE(0), kGLRTokenEndClient); }
    bool FreeSystemMemory() override { return false; }
    bool FreeVideoMemory() override { return false; }
    unsigned char* ReserveCommandSpace(unsigned bytes) override
    {
        uint8_t* cursor = nullptr;
        m_Reserved = bytes;
        return Succeeded(m_Transport.GetSpace(bytes, cursor)) ? cursor : nullptr;
    }
    void CommitCommandSpace(unsigned char* start, unsigned char* end) override
    {
        const uint32_t used = static_cast<uint32_t>(end - start);
        EXPECT_LE(used, m_Reserved) << "beyond the reservation";
        m_Transport.PutSpace(m_Reserved - used);
    }

private:
    CPrivateCommandTransport& m_Transport;
    uint32_t m_Reserved = 0;
};

// Counts the setup programs made, passing every call to the real factory.
struct SSetupCounter
{
    static decltype(SGen4KernelProgramFactories::Setup)& Real()
    {
        static decltype(SGen4KernelProgramFactories::Setup) real = nullptr;
        return real;
    }
    static int& Made()
    {
        static int made = 0;
        return made;
    }
    static RETVAL Count(const void* globalData, PLATFORM_STR platform,
                        const S3DKernelHardwareCapabilities& caps, const CVertexShader* vs,
                        const CGeometryShader* gs, const CStreamOutput* so,
                        const SGen4SetupKernelProgramCacheKey* key,
                        const SGen4GeometryShaderKernelProgramCacheKey* gk, CGen4SetupKernelProgram*& out)
    {
        ++Made();
        return Real()(globalData, platform, caps, vs, gs, so, key, gk, out);
    }
};

// A flushed batch, decoded with its chain's token offsets, and the bytes behind it.
struct SBatch
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> patchList;
    std::vector<cmdDecode::SCommand> commands;

    const uint8_t* Area() const { return bytes.data() + kGLRBufferHeaderBytes; }
    uint32_t Dw(const cmdDecode::SCommand& c, uint32_t i) const
    {
        return kSTD::Load32(Area() + c.offset + 4 * i);
    }
    const cmdDecode::SCommand* Find(const char* name) const
    {
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == name)
            {
                return &c;
            }
        }
        return nullptr;
    }
    const cmdDecode::SCommand* Primitive() const
    {
        for (const cmdDecode::SCommand& c : commands)
        {
            if (Dw(c, 0) == 0x7B001004u)
            {
                return &c;
            }
        }
        return nullptr;
    }
    void Print(const char* title) const
    {
        std::printf("%s\n", title);
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == "Noop")
            {
                continue;
            }
            std::printf("%6u %-26s %2u:", c.offset, c.name.c_str(), c.dwords);
            for (uint32_t i = 0; i < c.dwords && i < 8; ++i)
            {
                std::printf(" %08X", Dw(c, i));
            }
            std::printf("%s\n", c.dwords > 8 ? " ..." : "");
        }
    }
};

} // namespace

class FirstDraw : public FirstDrawOnRenderCore7
{
protected:
    void SetUp() override
    {
        FirstDrawOnRenderCore7::SetUp();
        SSetupCounter::Made() = 0;
        SSetupCounter::Real() = Gen4KernelProgramFactories().Setup;
        Gen4KernelProgramFactories().Setup = &SSetupCounter::Count;
    }
    void TearDown() override
    {
        Gen4KernelProgramFactories().Setup = SSetupCounter::Real();
        FirstDrawOnRenderCore7::TearDown();
    }

    CGen5_75StateProcessor& P() const
    {
        return *static_cast<CGen5_75StateProcessor*>(PrivateStateProcessorOf(m_Hal));
    }

    // The fixed state of the draw, set through the interface.
    void SetState(CBufferResource* buffer)
    {
        CGen5_75StateProcessor& p = P();
        ASSERT_TRUE(p.SetPrimitiveTopology(10));
        ASSERT_TRUE(p.SetVertexBuffer(0, buffer));
        ASSERT_TRUE(p.SetVertexBufferPitch(0, 12));
        SVertexElement element = {};
        element.Usage = 1;
        element.Format = 13;
        element.BufferIndex = 0;
        element.Offset = 0;
        element.Valid = 1;
        ASSERT_TRUE(p.SetVertexElement(0, element));
        SViewport viewport = {};
        viewport.Width = 640;
        viewport.Height = 480;
        viewport.MaxDepth = 1.0f;
        ASSERT_TRUE(p.SetViewport(0, viewport));
        ASSERT_TRUE(p.SetDrawingRectangle(SRectangle<unsigned>{0, 639, 0, 479}));
        ASSERT_TRUE(p.SetDepthTestEnable(true));
        ASSERT_TRUE(p.SetClipGuardBandTestEnable(false));
        ASSERT_TRUE(p.SetClipViewportZTestEnable(false));
    }

    // Sync (in full or the dirty part), the triangle, the flush; the batch the driver got.
    void Draw(bool fullSend, SBatch& out)
    {
        CPrivateCommandTransport& transport = *m_Hal->GetCommandTransport();
        CTransportSyncClient client(transport);
        ksim::ClearSubmittedBuffers();
        ASSERT_EQ(RETVAL_SUCCESS, SyncStateForDraw(P(), client, fullSend, 0));
        uint8_t* cursor = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, transport.GetSpace(64, cursor));
        uint8_t* start = cursor;
        m_Hal->GetPrimitiveProcessor()->SendPrimitive(cursor, 10, 0, 3, 0, 1, 0, 0);
        transport.PutSpace(64 - static_cast<uint32_t>(cursor - start));
        ASSERT_EQ(RETVAL_SUCCESS, transport.FlushCommandBuffer(FLUSH_TYPE(0), kGLRTokenEndClient));
        g575InitPackets(m_Gl); // the next buffer's chain and patch list, as after every submission
        const std::vector<ksim::SubmittedBuffer> submitted = ksim::SubmittedBuffers();
        ASSERT_EQ(1u, submitted.size());
        std::vector<SChainToken> tokens;
        ASSERT_TRUE(DecodeChain(submitted[0], tokens));
        ASSERT_FALSE(tokens.empty());
        std::vector<uint32_t> offsets;
        for (const SChainToken& t : tokens)
        {
            offsets.push_back(t.offset);
        }
        out.bytes = submitted[0].bytes;
        out.patchList = submitted[0].patchList;
        out.commands =
            cmdDecode::Decode(out.Area(), tokens.back().offset + 4, cmdDecode::EGeneration::Gen4, offsets);
    }
};

TEST_F(FirstDraw, OneTriangleOfFixedStateThenASwitchAndAnUnchangedDraw)
{
    CGen5_75StateProcessor& p = P();
    // The vertex buffer lives in a vertex heap of the client, as the GL layer's buffers do.
    void* cpu = nullptr;
    void* heap = nullptr;
    uint32_t heapId = 0;
    ASSERT_TRUE(m_Client->allocateVertexHeap(36, &cpu, &heap, &heapId));
    CBufferResource* buffer = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(cpu, 0, 36, RESOURCE_BINDING_VERTEX, buffer));
    buffer->m_MemoryKind = 1;
    buffer->m_pKernelObject = heap;
    SetState(buffer);
    ASSERT_TRUE(p.IsPipelineDirty());

    SBatch first;
    Draw(true, first);
    first.Print("first draw (full send):");
    EXPECT_EQ(1, SSetupCounter::Made());

    // 4.121's order: the flush and pipeline select lead, the primitive closes the state.
    ASSERT_FALSE(first.commands.empty());
    const cmdDecode::SCommand* select = first.Find("PipelineSelect");
    ASSERT_NE(nullptr, select);
    EXPECT_EQ(0x69040000u, first.Dw(*select, 0));
    const char* order[] = {"PipelineSelect", "StateBaseAddress", "SystemInstructionPointer",
                           "DepthBuffer",    "IndexBuffer",      "VertexBuffers",
                           "VertexElements", "DrawingRectangle", "PipelinedStatePointers",
                           "URBFence",       "ConstantBuffer"};
    uint32_t last = 0;
    for (const char* name : order)
    {
        const cmdDecode::SCommand* c = first.Find(name);
        ASSERT_NE(nullptr, c) << name;
        EXPECT_GE(c->offset, last) << name;
        last = c->offset;
    }
    // The state base address after its patch token: the general-state heap's address / 4,096.
    const cmdDecode::SCommand* sba = first.Find("StateBaseAddress");
    ASSERT_NE(nullptr, p.GetGeneralStateHeap());
    EXPECT_EQ(static_cast<uint32_t>(p.GetGeneralStateHeap()->m_MemoryAddress >> 12), first.Dw(*sba, 1) >> 12);
    const auto before = [&](const cmdDecode::SCommand* c)
    {
        for (size_t i = 1; i < first.commands.size(); ++i)
        {
            if (&first.commands[i] == c)
            {
                return first.commands[i - 1].name;
            }
        }
        return std::string();
    };
    EXPECT_EQ("Token", before(sba));
    // Buffer 0: pitch 12, last byte 35, not null; its token stands before it.
    const cmdDecode::SCommand* vbs = first.Find("VertexBuffers");
    EXPECT_EQ("Token", before(vbs));
    EXPECT_EQ(0u, first.Dw(*vbs, 1) >> 27);
    EXPECT_EQ(12u, first.Dw(*vbs, 1) & 0xFFFu);
    EXPECT_EQ(0u, first.Dw(*vbs, 1) & (1u << 13));
    EXPECT_EQ(35u, first.Dw(*vbs, 3));
    // The elements: the 37 dwords, elements 1 and 2 both from the position element.
    const cmdDecode::SCommand* elements = first.Find("VertexElements");
    EXPECT_EQ(37u, elements->dwords);
    EXPECT_EQ(0x78090023u, first.Dw(*elements, 0));
    for (uint32_t e : {1u, 2u})
    {
        const uint32_t d0 = first.Dw(*elements, 1 + 2 * e);
        const uint32_t d1 = first.Dw(*elements, 2 + 2 * e);
        EXPECT_NE(0u, d0 & (1u << 26)) << e;           // valid
        EXPECT_EQ(0u, d0 >> 27) << e;                  // buffer 0
        EXPECT_EQ(0u, d0 & 0x7FFu) << e;               // offset 0
        EXPECT_EQ(0x11130000u, d1 & 0x777F0000u) << e; // controls 1, 1, 1, 3
    }
    const cmdDecode::SCommand* rectangle = first.Find("DrawingRectangle");
    EXPECT_EQ("Token", before(rectangle));
    EXPECT_EQ(0x01DF027Fu, first.Dw(*rectangle, 2));
    // Pipelined pointers: GS and CLIP off, the others distinct and aligned (CC to 64 bytes).
    const cmdDecode::SCommand* pointers = first.Find("PipelinedStatePointers");
    EXPECT_EQ(0u, first.Dw(*pointers, 2));
    EXPECT_EQ(0u, first.Dw(*pointers, 3));
    const uint32_t vs = first.Dw(*pointers, 1), sf = first.Dw(*pointers, 4), wm = first.Dw(*pointers, 5),
                   cc = first.Dw(*pointers, 6);
    EXPECT_TRUE(vs != sf && vs != wm && vs != cc && sf != wm && sf != cc && wm != cc);
    EXPECT_EQ(0u, vs % 32);
    EXPECT_EQ(0u, sf % 32);
    EXPECT_EQ(0u, wm % 32);
    EXPECT_EQ(0u, cc % 64);
    // The URB fence on a 64-byte boundary: VS, GS and CLIP end at 256, SF and VFE at 1,023, CS at 1,024.
    const cmdDecode::SCommand* fence = first.Find("URBFence");
    EXPECT_EQ(0u, fence->offset % 64);
    EXPECT_EQ(0x10040100u, first.Dw(*fence, 1));
    EXPECT_EQ(0x400FFFFFu, first.Dw(*fence, 2));
    const cmdDecode::SCommand* constants = first.Find("ConstantBuffer");
    EXPECT_EQ(0u, first.Dw(*constants, 0) & (1u << 8)); // not valid
    const cmdDecode::SCommand* primitive = first.Primitive();
    ASSERT_NE(nullptr, primitive);
    for (uint32_t i = 1; i < 6; ++i)
    {
        const uint32_t expected[6] = {0x7B001004u, 3, 0, 1, 0, 0};
        EXPECT_EQ(expected[i], first.Dw(*primitive, i)) << i;
    }
    EXPECT_GT(primitive->offset, constants->offset);

    // Away to a second software context and back: the whole context is dirty again, the setup program
    // comes from its cache, and what equals the last-sent state is not sent again.
    const HANDLE_TYPE own = p.GetCurrentSWStateHandle();
    const HANDLE_TYPE other = p.CreateSWStateContext();
    ASSERT_NE(nullptr, other);
    ASSERT_TRUE(p.SetSWStateContext(other));
    ASSERT_TRUE(p.SetSWStateContext(own));
    ASSERT_TRUE(p.IsPipelineDirty());
    SBatch second;
    Draw(false, second);
    second.Print("after a context switch:");
    EXPECT_EQ(1, SSetupCounter::Made());
    EXPECT_LT(second.commands.size(), first.commands.size());
    for (const char* name :
         {"PipelineSelect", "SystemInstructionPointer", "ChromaKey", "ConstantColor", "LineStipple",
          "PolygonStippleOffset", "PolygonStipplePattern", "SamplerPaletteLoad"})
    {
        EXPECT_EQ(nullptr, second.Find(name)) << name;
    }
    ASSERT_NE(nullptr, second.Primitive());

    // Nothing changed: nothing before the primitive.
    EXPECT_FALSE(p.IsPipelineDirty());
    SBatch third;
    Draw(false, third);
    third.Print("unchanged:");
    const cmdDecode::SCommand* lone = third.Primitive();
    ASSERT_NE(nullptr, lone);
    for (const cmdDecode::SCommand& c : third.commands)
    {
        if (c.offset < lone->offset)
        {
            EXPECT_TRUE(c.name == "Noop" || c.name == "Token") << c.name << " at " << c.offset;
        }
    }

    p.DeleteSWStateContext(other);
    p.SetVertexBuffer(0, nullptr);
    CBufferResource::Delete(buffer);
    m_Client->deallocateHeap(&heap);
}

// The index buffer's start as the kernel driver gets it (the offset word of the index-buffer patch
// entry; the driver places the start at the object's address plus it) stays inside the 64-byte buffer:
// offsets up to its size are kept, larger ones, however large, become its size. With an index-buffer
// state the offset is the API offset plus the state's, which no 32-bit wrap brings back inside.
TEST_F(FirstDraw, TheIndexBufferStartStaysInsideItsBuffer)
{
    CGen5_75StateProcessor& p = P();
    void* cpu[2] = {};
    void* heap[2] = {};
    uint32_t heapId = 0;
    CBufferResource* buffers[2] = {};
    const uint32_t sizes[2] = {36, 64}; // vertices, indices
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE(m_Client->allocateVertexHeap(sizes[k], &cpu[k], &heap[k], &heapId));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(cpu[k], 0, sizes[k], RESOURCE_BINDING_VERTEX, buffers[k]));
        buffers[k]->m_MemoryKind = 1;
        buffers[k]->m_pKernelObject = heap[k];
    }
    CBufferState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(63, 16, 24, buffers[1], state)); // 16-bit, from byte 16
    SetState(buffers[0]);
    ASSERT_TRUE(p.SetIndexBuffer(buffers[1]));
    ASSERT_TRUE(p.SetIndexBufferFormat(63)); // 16-bit indices
    const struct
    {
        bool state;
        uint32_t offset, start;
    } cases[] = {{false, 0, 0},           {false, 62, 62},       {false, 64, 64}, {false, 66, 64},
                 {false, 0x10000, 64},    {false, 0xFFFFFFFEu, 64}, {true, 0, 16},  {true, 48, 64},
                 {true, 50, 64},          {true, 0xFFFFFFF8u, 64}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << k.state << " " << k.offset);
        ASSERT_TRUE(p.SetIndexBufferState(k.state ? static_cast<HANDLE_TYPE>(state) : nullptr));
        ASSERT_TRUE(p.SetIndexBufferAddressOffset(k.offset));
        SBatch batch;
        Draw(true, batch);
        const cmdDecode::SCommand* command = batch.Find("IndexBuffer");
        ASSERT_NE(nullptr, command);
        EXPECT_EQ(1u, (batch.Dw(*command, 0) >> 8) & 3u); // 16-bit
        // The entry: its head (opcode, length, token index), then the patch record's words 0 to 4: not
        // written, the object, the offset, the size, the memory kind.
        const std::vector<std::vector<uint32_t>> entries = gldtest::PatchEntries(batch.patchList, kGLRTokenIndexBuffer);
        ASSERT_EQ(1u, entries.size());
        ASSERT_EQ(8u, entries[0].size());
        EXPECT_EQ(k.start, entries[0][5]);
        EXPECT_EQ(64u, entries[0][6]);
    }
    p.SetIndexBufferState(nullptr);
    p.SetIndexBuffer(nullptr);
    p.SetVertexBuffer(0, nullptr);
    CBufferState::Delete(state);
    for (int k = 0; k < 2; ++k)
    {
        CBufferResource::Delete(buffers[k]);
        m_Client->deallocateHeap(&heap[k]);
    }
}
