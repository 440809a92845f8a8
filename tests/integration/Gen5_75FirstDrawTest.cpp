// The first draw of fixed state on render core 7: a HAL context of the simulated driver's render core 7
// device, one triangle from a 36-byte vertex buffer without shaders and with the depth test on, bound,
// synchronised in full through the transport and flushed; then the decoded batch, a context switch and
// back, and an unchanged third draw.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/state/DrawStateSync.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"
#include "Gen6/GLDInterface.h"
#include "Gen6/context/ContextRec.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/context/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace GHAL3D;

namespace
{

using kSTD::Load32;

std::vector<std::string>& Kills()
{
    static std::vector<std::string> kills;
    return kills;
}

void RecordKill(const char* routine, uint32_t)
{
    Kills().push_back(routine);
}

RETVAL NoClearProcessor(CContext*, CClearProcessorInterface*& out)
{
    out = nullptr;
    return RETVAL_SUCCESS;
}

// One token of a submitted buffer's chain: offset in the command area and opcode.
struct SChainToken
{
    uint32_t offset;
    uint8_t opcode;
};

// Follows the chain from the header's anchor; false when a link leaves the buffer.
bool DecodeChain(const ksim::SubmittedBuffer& buffer, std::vector<SChainToken>& tokens)
{
    const uint8_t* bytes = buffer.bytes.data();
    size_t at = kGLRBufferFirstToken;
    tokens.clear();
    for (;;)
    {
        const uint32_t word = Load32(bytes + at);
        if (at != kGLRBufferFirstToken)
        {
            tokens.push_back(
                {static_cast<uint32_t>(at - kGLRBufferHeaderBytes), static_cast<uint8_t>(word >> 24)});
        }
        const uint32_t distance = word & kGLRTokenDistanceMask;
        if (distance == 0)
        {
            return true;
        }
        at += 4ull * distance;
        if (at + 4 > buffer.bytes.size())
        {
            return false;
        }
    }
}

// A GL context of a render core 7 device over the simulated driver, with its GhalInterface, and a HAL
// context whose objects are all real (the state processor from the factory table) but for the clear
// processor (none).
class FirstDrawOnRenderCore7 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksim::Reset();
        Kills().clear();
        m_PreviousHook = glrSetKillClientHook(&RecordKill);
        ksim::AcceleratorConfig config;
        config.deviceWords[0] = ksim::kDeviceGen575;
        config.deviceWords[2] = 256u << 20;
        m_Service = ksim::AddAccelerator(config);
        m_Services[0] = m_Service;
        gldInitializeLibrary(m_Services, m_SharedFlags, 0x1, nullptr, nullptr, 0);
        ASSERT_EQ(kGLDNoError, gldCreateShared(&m_Shared, 0x1, 0));

        m_Gl = static_cast<GLDContextRec*>(gfxAllocMem(sizeof(GLDContextRec), __FILE__, __LINE__));
        ASSERT_NE(nullptr, m_Gl);
        std::memset(m_Gl, 0, sizeof *m_Gl);
        m_Gl->shared = m_Shared;
        m_Gl->deviceFlags = m_Shared->deviceFlags;
        ASSERT_EQ(kIOReturnSuccess,
                  IOServiceOpen(m_Service, mach_task_self(), kGLRConnectionContext, &m_Gl->connection));
        // The first patch segment, as context creation takes it.
        uint64_t zero = 0;
        uint8_t out[24] = {};
        size_t outSize = 12;
        ASSERT_EQ(kIOReturnSuccess, IOConnectCallMethod(m_Gl->connection, 17, &zero, 1, nullptr, 0, nullptr,
                                                        nullptr, out, &outSize));
        uint64_t segment;
        std::memcpy(&segment, out + 4, 8);
        m_Gl->segment = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(segment));
        m_Gl->segmentId = Load32(out);
        m_Gl->patchCursor = m_Gl->segment + kGLRSegmentHeaderBytes;
        m_Gl->patchLimit = m_Gl->segment + 4ull * Load32(m_Gl->segment + kGLRSegmentSize) - 64;
        ASSERT_EQ(kIOReturnSuccess, glrJoinSharedGroup(m_Shared, m_Gl->connection));

        m_Client = std::make_unique<GhalInterface>();
        m_Client->m_pWaTable = m_Gl->hw.waTable;
        m_Client->m_pContext = m_Gl;
        m_Client->m_PipeControlAddress = 0;
        m_Client->m_PipeControlValue = 0;
        m_Gl->hw.ghal = m_Client.get();

        m_SavedFactories = ContextFactories();
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
        ContextFactories().pClearProcessor = &NoClearProcessor;
        ASSERT_EQ(RETVAL_SUCCESS,
                  CContext::Create(m_Client.get(), PLATFORM_STR{1, 0, 0, GFXCORE_GEN5_75}, GHAL3D_CLIENT_GL,
                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE,
                                   m_Hal));
        // The transport took the context's first buffer; its chain and patch list start here, as after
        // every submission of the GL layer.
        ASSERT_NE(nullptr, m_Gl->bufferHeader);
        g575InitPackets(m_Gl);
        ksim::ClearSubmittedBuffers();
        ksim::ClearCalls();
    }

    void TearDown() override
    {
        CContext::Delete(m_Hal);
        ContextFactories() = m_SavedFactories;
        if (m_Gl != nullptr)
        {
            IOServiceClose(m_Gl->connection);
            gfxFreeMem(m_Gl, __FILE__, __LINE__);
        }
        m_Client.reset();
        if (m_Shared != nullptr)
        {
            gldDestroyShared(m_Shared);
        }
        gldTerminateLibrary();
        glrSetKillClientHook(m_PreviousHook);
        ksim::Reset();
    }

    io_service_t m_Service = 0;
    uint32_t m_Services[kGLRMaxDisplays] = {};
    uint8_t m_SharedFlags[kGLRMaxDisplays] = {};
    GLDSharedRec* m_Shared = nullptr;
    GLDContextRec* m_Gl = nullptr;
    std::unique_ptr<GhalInterface> m_Client;
    SContextFactories m_SavedFactories = {};
    CContext* m_Hal = nullptr;
    GLRKillClientHook m_PreviousHook = nullptr;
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
    static RETVAL Count(const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
                        const CVertexShader* vs, const CGeometryShader* gs, const CStreamOutput* so,
                        const SGen4SetupKernelProgramCacheKey* key, const SGen4GeometryShaderKernelProgramCacheKey* gk,
                        CGen4SetupKernelProgram*& out)
    {
        ++Made();
        return Real()(globalData, platform, caps, vs, gs, so, key, gk, out);
    }
};

// A flushed batch, decoded with its chain's token offsets, and the bytes behind it.
struct SBatch
{
    std::vector<uint8_t> bytes;
    std::vector<cmdDecode::SCommand> commands;

    const uint8_t* Area() const { return bytes.data() + kGLRBufferHeaderBytes; }
    uint32_t Dw(const cmdDecode::SCommand& c, uint32_t i) const { return kSTD::Load32(Area() + c.offset + 4 * i); }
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

    CGen5_75StateProcessor& P() const { return *static_cast<CGen5_75StateProcessor*>(PrivateStateProcessorOf(m_Hal)); }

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
        out.commands = cmdDecode::Decode(out.Area(), tokens.back().offset + 4, cmdDecode::EGeneration::Gen4, offsets);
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
    const char* order[] = {"PipelineSelect", "StateBaseAddress", "SystemInstructionPointer", "DepthBuffer",
                           "IndexBuffer", "VertexBuffers", "VertexElements", "DrawingRectangle",
                           "PipelinedStatePointers", "URBFence", "ConstantBuffer"};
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
    const auto before = [&](const cmdDecode::SCommand* c) {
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
        EXPECT_NE(0u, d0 & (1u << 26)) << e;            // valid
        EXPECT_EQ(0u, d0 >> 27) << e;                   // buffer 0
        EXPECT_EQ(0u, d0 & 0x7FFu) << e;                // offset 0
        EXPECT_EQ(0x11130000u, d1 & 0x777F0000u) << e;  // controls 1, 1, 1, 3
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
    for (const char* name : {"PipelineSelect", "SystemInstructionPointer", "ChromaKey", "ConstantColor",
                             "LineStipple", "PolygonStippleOffset", "PolygonStipplePattern", "SamplerPaletteLoad"})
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
