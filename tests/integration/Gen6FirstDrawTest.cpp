// The first draw of fixed state on render core 8: a HAL context of the simulated driver's render core 8
// device with the real generation 6 state processor, one triangle from a vertex buffer of position and
// colour without shaders, the depth test on, bound, synchronised in full through the transport; a second
// identical draw in the same buffer; the flush, then the decoded batch and the dynamic state it points at.
// Then a vertex and a pixel shader on the stand-in kernel programs, a software-context switch away and
// back, and the same draw, which finds every kernel and scratch entry in the state cache.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/DrawStateSync.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"
#include "tests/integration/support/HalOverGlContext.h"
#include "tests/state/support/FakeGen6KernelPrograms.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace integrationTest;

namespace
{

// The draw's client over the transport; it keeps the bytes each sync wrote.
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
        m_Written += used;
        m_Transport.PutSpace(m_Reserved - used);
    }
    uint32_t Written() const { return m_Written; }

private:
    CPrivateCommandTransport& m_Transport;
    uint32_t m_Reserved = 0;
    uint32_t m_Written = 0;
};

// A flushed batch, decoded with its chain's token offsets, and the bytes behind it.
struct SBatch
{
    std::vector<uint8_t> bytes;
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
    std::vector<const cmdDecode::SCommand*> Primitives() const
    {
        std::vector<const cmdDecode::SCommand*> out;
        for (const cmdDecode::SCommand& c : commands)
        {
            if ((Dw(c, 0) >> 16) == 0x7B00u)
            {
                out.push_back(&c);
            }
        }
        return out;
    }
    // The name of the command before c.
    std::string Before(const cmdDecode::SCommand* c) const
    {
        for (size_t i = 1; i < commands.size(); ++i)
        {
            if (&commands[i] == c)
            {
                return commands[i - 1].name;
            }
        }
        return std::string();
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
            std::printf("%6u %-30s %3u:", c.offset, c.name.c_str(), c.dwords);
            for (uint32_t i = 0; i < c.dwords && i < 8; ++i)
            {
                std::printf(" %08X", Dw(c, i));
            }
            std::printf("%s\n", c.dwords > 8 ? " ..." : "");
        }
    }
};

class Gen6FirstDraw : public CHalOverGlContextFixture
{
protected:
    Gen6FirstDraw()
        : CHalOverGlContextFixture(ksim::kDeviceGen6, GFXCORE_GEN6, &CPrivateStateProcessor::Create)
    {
    }

    CGen6_0StateProcessor& P() const
    {
        return *dynamic_cast<CGen6_0StateProcessor*>(m_Hal->GetStateProcessor());
    }

    void SetUp() override
    {
        CHalOverGlContextFixture::SetUp();
        ASSERT_NE(nullptr, dynamic_cast<CGen6_0StateProcessor*>(m_Hal->GetStateProcessor()));
        void* cpu = nullptr;
        uint32_t heapId = 0;
        ASSERT_TRUE(m_Client->allocateVertexHeap(96, &cpu, &m_Heap, &heapId));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(cpu, 0, 96, RESOURCE_BINDING_VERTEX, m_Buffer));
        m_Buffer->m_MemoryKind = 1;
        m_Buffer->m_pKernelObject = m_Heap;
    }
    void TearDown() override
    {
        if (m_Hal != nullptr && m_Buffer != nullptr)
        {
            P().SetVertexBuffer(0, nullptr);
        }
        CBufferResource::Delete(m_Buffer);
        if (m_Heap != nullptr)
        {
            m_Client->deallocateHeap(&m_Heap);
        }
        CHalOverGlContextFixture::TearDown();
    }

    // The fixed state of the draw, set through the interface.
    void SetState()
    {
        CGen6_0StateProcessor& p = P();
        ASSERT_TRUE(p.SetPrimitiveTopology(10));
        ASSERT_TRUE(p.SetVertexBuffer(0, m_Buffer));
        ASSERT_TRUE(p.SetVertexBufferPitch(0, 32));
        SVertexElement position = {};
        position.Usage = 1;
        position.Format = static_cast<SURFACE_FORMAT>(5);
        position.Valid = 1;
        ASSERT_TRUE(p.SetVertexElement(0, position));
        SVertexElement colour = position;
        colour.Usage = 12;
        colour.Offset = 16;
        ASSERT_TRUE(p.SetVertexElement(1, colour));
        SViewport viewport = {};
        viewport.Width = 640;
        viewport.Height = 480;
        viewport.MaxDepth = 1.0f;
        ASSERT_TRUE(p.SetViewport(0, viewport));
        ASSERT_TRUE(p.SetDepthTestEnable(true));
        ASSERT_TRUE(p.SetClipViewportXYTestEnable(true));
    }

    // One draw into the current buffer: the sync (whole or dirty), then the triangle. Returns the bytes
    // the sync wrote.
    uint32_t Draw(bool fullSend)
    {
        CPrivateCommandTransport& transport = *m_Hal->GetCommandTransport();
        CTransportSyncClient client(transport);
        EXPECT_EQ(RETVAL_SUCCESS, SyncStateForDraw(P(), client, fullSend, 0));
        uint8_t* cursor = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, transport.GetSpace(64, cursor));
        if (cursor == nullptr)
        {
            return client.Written();
        }
        uint8_t* start = cursor;
        m_Hal->GetPrimitiveProcessor()->SendPrimitive(cursor, 10, 0, 3, 0, 1, 0, 0);
        transport.PutSpace(64 - static_cast<uint32_t>(cursor - start));
        return client.Written();
    }
    // The flush and the batch the driver got.
    void Flush(SBatch& out)
    {
        CPrivateCommandTransport& transport = *m_Hal->GetCommandTransport();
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
        out.commands =
            cmdDecode::Decode(out.Area(), tokens.back().offset + 4, cmdDecode::EGeneration::Gen6, offsets);
        ksim::ClearSubmittedBuffers();
    }
    // The CPU bytes of the dynamic-state heap at a pointer's offset.
    const uint8_t* Dynamic(uint32_t offset) const
    {
        const CGen6StateProcessorCache* cache =
            dynamic_cast<const CGen6StateProcessorCache*>(P().GetStateProcessorCache());
        const CIndirectStateMemoryManager* manager =
            cache != nullptr
                ? dynamic_cast<const CIndirectStateMemoryManager*>(cache->GetIndirectStateMemory())
                : nullptr;
        const CIndirectStateHeap* heap =
            manager != nullptr ? manager->GetHeap(INDIRECT_STATE_DYNAMIC) : nullptr;
        return heap != nullptr && heap->m_CpuAddress != 0
                   ? reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(heap->m_CpuAddress + offset))
                   : nullptr;
    }
    static float Float(const uint8_t* p, uint32_t i)
    {
        float f;
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    }

    void* m_Heap = nullptr;
    CBufferResource* m_Buffer = nullptr;
};

} // namespace

TEST_F(Gen6FirstDraw, OneTriangleOfFixedStateDecodedWithItsDynamicState)
{
    CGen6_0StateProcessor& p = P();
    SetState();
    ASSERT_TRUE(p.IsPipelineDirty());
    EXPECT_NE(0u, Draw(true));
    // Nothing changed: the second draw in the same buffer writes no state.
    EXPECT_FALSE(p.IsPipelineDirty());
    EXPECT_EQ(0u, Draw(false));
    SBatch batch;
    Flush(batch);
    batch.Print("first generation 6 draw (full send), then an unchanged one:");
    ASSERT_FALSE(batch.commands.empty());

    // The state base address after its patch token.
    const cmdDecode::SCommand* sba = batch.Find("StateBaseAddress");
    ASSERT_NE(nullptr, sba);
    EXPECT_EQ("Token", batch.Before(sba));
    // Three valid elements: the first from the position element's defaults, element 1 the position
    // (format 0 from buffer 0 at 0, components 1, 1, 1, 1), element 2 the colour at offset 16.
    const cmdDecode::SCommand* elements = batch.Find("VertexElements");
    ASSERT_NE(nullptr, elements);
    EXPECT_EQ(7u, elements->dwords);
    for (uint32_t e = 0; e < 3; ++e)
    {
        EXPECT_NE(0u, batch.Dw(*elements, 1 + 2 * e) & (1u << 25)) << e; // valid
    }
    EXPECT_EQ(0x02000000u, batch.Dw(*elements, 3));
    EXPECT_EQ(0x11110000u, batch.Dw(*elements, 4));
    EXPECT_EQ(16u, batch.Dw(*elements, 5) & 0xFFFu);
    // Buffer 0 with pitch 32, not null; buffers 1 to 32 null.
    const cmdDecode::SCommand* buffers = batch.Find("VertexBuffers");
    ASSERT_NE(nullptr, buffers);
    ASSERT_EQ(1u + 4 * 33, buffers->dwords);
    EXPECT_EQ(32u, batch.Dw(*buffers, 1) & 0xFFFu);
    EXPECT_EQ(0u, batch.Dw(*buffers, 1) & (1u << 13));
    for (uint32_t b = 1; b <= 32; ++b)
    {
        EXPECT_EQ(b, batch.Dw(*buffers, 1 + 4 * b) >> 26) << b;
        EXPECT_NE(0u, batch.Dw(*buffers, 1 + 4 * b) & (1u << 13)) << b;
    }
    // The vertex shader passes vertices through (no function enable), reading one URB row; the clipper on
    // in mode 0; the windower dispatches no threads.
    const cmdDecode::SCommand* vs = batch.Find("VertexShader");
    ASSERT_NE(nullptr, vs);
    EXPECT_EQ(0u, batch.Dw(*vs, 5) & 1u);
    EXPECT_EQ(1u, (batch.Dw(*vs, 4) >> 11) & 0x3Fu);
    const cmdDecode::SCommand* clipper = batch.Find("Clipper");
    ASSERT_NE(nullptr, clipper);
    EXPECT_NE(0u, batch.Dw(*clipper, 2) & (1u << 31));
    EXPECT_EQ(0u, (batch.Dw(*clipper, 2) >> 13) & 7u);
    const cmdDecode::SCommand* windower = batch.Find("Windower");
    ASSERT_NE(nullptr, windower);
    EXPECT_EQ(0u, batch.Dw(*windower, 5) & (1u << 19));
    // URB: 256 vertex entries of size field 0, no geometry entries.
    const cmdDecode::SCommand* urb = batch.Find("URBState");
    ASSERT_NE(nullptr, urb);
    EXPECT_EQ(0x100u, batch.Dw(*urb, 1));
    EXPECT_EQ(0u, batch.Dw(*urb, 2));
    // Colour-calculator pointers: blend, depth-stencil and colour-calculator state, each marked changed.
    const cmdDecode::SCommand* cc = batch.Find("ColorCalculatorStatePointers");
    ASSERT_NE(nullptr, cc);
    for (uint32_t i = 1; i <= 3; ++i)
    {
        const uint32_t d = batch.Dw(*cc, i);
        EXPECT_EQ(1u, d & 1u) << i;
        EXPECT_NE(0u, d & ~63u) << i;
        EXPECT_EQ(0u, d & 62u) << i;
    }
    const cmdDecode::SCommand* viewports = batch.Find("ViewportStatePointers");
    ASSERT_NE(nullptr, viewports);
    EXPECT_EQ(7u << 10, batch.Dw(*viewports, 0) & (7u << 10));
    const cmdDecode::SCommand* scissor = batch.Find("ScissorStatePointers");
    ASSERT_NE(nullptr, scissor);
    // Both triangles: list topology 4, three vertices, one instance; no state between them.
    const std::vector<const cmdDecode::SCommand*> primitives = batch.Primitives();
    ASSERT_EQ(2u, primitives.size());
    for (const cmdDecode::SCommand* primitive : primitives)
    {
        EXPECT_EQ(4u, (batch.Dw(*primitive, 0) >> 10) & 0x1Fu);
        EXPECT_EQ(3u, batch.Dw(*primitive, 1));
        EXPECT_EQ(1u, batch.Dw(*primitive, 3));
    }
    EXPECT_EQ(primitives[0]->offset + 4 * primitives[0]->dwords, primitives[1]->offset);

    // The dynamic state behind the pointers.
    const uint8_t* sf = Dynamic(batch.Dw(*viewports, 2) & ~31u);
    ASSERT_NE(nullptr, sf);
    const float sfExpected[6] = {320.0f, 240.0f, 0.5f, 320.0f, 240.0f, 0.5f};
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(sfExpected[i], Float(sf, i)) << "strips-and-fans viewport " << i;
    }
    const uint8_t* clip = Dynamic(batch.Dw(*viewports, 1) & ~31u);
    const float clipExpected[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(clipExpected[i], Float(clip, i)) << "clipper viewport " << i;
    }
    // The clipper holds x and y to the viewport (its guard band is the viewport), so the scissor, with
    // GL's scissor test off, leaves the viewport out: only a wide point's square or a wide line's width
    // reaches past it.
    const uint8_t* rectangle = Dynamic(batch.Dw(*scissor, 1) & ~31u);
    EXPECT_EQ(0u, kSTD::Load32(rectangle));                            // x 0, y 0
    EXPECT_EQ((0xFFFFu << 16) | 0xFFFFu, kSTD::Load32(rectangle + 4)); // x 65535, y 65535
    const uint8_t* depthStencil = Dynamic(batch.Dw(*cc, 2) & ~63u);
    EXPECT_NE(0u, kSTD::Load32(depthStencil + 8) & (1u << 31));
}

TEST_F(Gen6FirstDraw, AfterAContextSwitchTheSameDrawFindsEveryKernelAndScratchEntry)
{
    stateTest::CFakeGen6KernelPrograms fakes;
    stateTest::SFakeGen6Log& log = stateTest::FakeGen6Log();
    log.config[stateTest::FAKE6_VS].urbAllocationSize = 4;
    log.config[stateTest::FAKE6_VS].perThreadScratch = 2048;
    log.config[stateTest::FAKE6_PS].perThreadScratch = 4096;
    CGen6_0StateProcessor& p = P();
    CVertexShader* vs = nullptr;
    CPixelShader* ps = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_1, vs));
    ASSERT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_1, ps));
    const HANDLE_TYPE vsHandle = p.CreateVertexShader(vs);
    const HANDLE_TYPE psHandle = p.CreatePixelShader(ps);
    ASSERT_NE(nullptr, vsHandle);
    ASSERT_NE(nullptr, psHandle);
    ASSERT_TRUE(p.SetVertexShader(vsHandle));
    ASSERT_TRUE(p.SetPixelShader(psHandle));
    SetState();
    EXPECT_NE(0u, Draw(true));
    SBatch first;
    Flush(first);
    const CGen6StateProcessorCache* cache =
        dynamic_cast<const CGen6StateProcessorCache*>(p.GetStateProcessorCache());
    ASSERT_NE(nullptr, cache);
    const void* entries[4] = {cache->GetVertexShaderEntry(), cache->GetPixelShaderEntry(),
                              cache->GetScratchEntry(SHADER_TYPE_VERTEX),
                              cache->GetScratchEntry(SHADER_TYPE_PIXEL)};
    for (const void* e : entries)
    {
        ASSERT_NE(nullptr, e);
    }
    const uint64_t scratch[2] = {cache->GetScratchSpacePointer(SHADER_TYPE_VERTEX),
                                 cache->GetScratchSpacePointer(SHADER_TYPE_PIXEL)};
    EXPECT_NE(0u, scratch[0]);
    EXPECT_NE(0u, scratch[1]);
    const int made[3] = {log.creations[stateTest::FAKE6_VS], log.creations[stateTest::FAKE6_GS],
                         log.creations[stateTest::FAKE6_PS]};
    EXPECT_EQ(1, made[0]);
    EXPECT_EQ(1, made[2]);
    const cmdDecode::SCommand* firstVs = first.Find("VertexShader");
    const cmdDecode::SCommand* firstWm = first.Find("Windower");
    ASSERT_NE(nullptr, firstVs);
    ASSERT_NE(nullptr, firstWm);
    // The vertex kernel runs (function enable); both units point at their kernels and scratch space.
    EXPECT_EQ(1u, first.Dw(*firstVs, 5) & 1u);
    EXPECT_NE(0u, first.Dw(*firstVs, 1));
    EXPECT_NE(0u, first.Dw(*firstWm, 1));
    EXPECT_NE(0u, first.Dw(*firstVs, 3) & ~0x3FFu);
    EXPECT_NE(0u, first.Dw(*firstWm, 3) & ~0x3FFu);

    const HANDLE_TYPE own = p.GetCurrentSWStateHandle();
    const HANDLE_TYPE other = p.CreateSWStateContext();
    ASSERT_NE(nullptr, other);
    ASSERT_TRUE(p.SetSWStateContext(other));
    ASSERT_TRUE(p.SetSWStateContext(own));
    ASSERT_TRUE(p.IsPipelineDirty());
    EXPECT_NE(0u, Draw(true));
    SBatch second;
    Flush(second);
    // No factory call; the same entries, scratch addresses and kernel and scratch pointers.
    EXPECT_EQ(made[0], log.creations[stateTest::FAKE6_VS]);
    EXPECT_EQ(made[1], log.creations[stateTest::FAKE6_GS]);
    EXPECT_EQ(made[2], log.creations[stateTest::FAKE6_PS]);
    const void* again[4] = {cache->GetVertexShaderEntry(), cache->GetPixelShaderEntry(),
                            cache->GetScratchEntry(SHADER_TYPE_VERTEX),
                            cache->GetScratchEntry(SHADER_TYPE_PIXEL)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(entries[i], again[i]) << i;
    }
    EXPECT_EQ(scratch[0], cache->GetScratchSpacePointer(SHADER_TYPE_VERTEX));
    EXPECT_EQ(scratch[1], cache->GetScratchSpacePointer(SHADER_TYPE_PIXEL));
    const cmdDecode::SCommand* secondVs = second.Find("VertexShader");
    const cmdDecode::SCommand* secondWm = second.Find("Windower");
    ASSERT_NE(nullptr, secondVs);
    ASSERT_NE(nullptr, secondWm);
    for (uint32_t d : {1u, 3u})
    {
        EXPECT_EQ(first.Dw(*firstVs, d), second.Dw(*secondVs, d)) << "vertex shader dword " << d;
        EXPECT_EQ(first.Dw(*firstWm, d), second.Dw(*secondWm, d)) << "windower dword " << d;
    }

    p.DeleteSWStateContext(other);
    p.SetVertexShader(nullptr);
    p.SetPixelShader(nullptr);
    p.DeleteVertexShader(vsHandle);
    p.DeletePixelShader(psHandle);
    vs->Release();
    ps->Release();
}

TEST_F(Gen6FirstDraw, AfterTheIndirectStateIsResetTheNextDrawRebuildsIt)
{
    CGen6_0StateProcessor& p = P();
    SetState();
    EXPECT_NE(0u, Draw(true));
    SBatch first;
    Flush(first);
    // The transport gives the heaps up when it cannot keep them locked: everything is dirty, and the next
    // draw's dirty sync writes the state again, its dynamic state in space taken anew.
    p.ResetIndirectState();
    ASSERT_TRUE(p.IsPipelineDirty());
    EXPECT_NE(0u, Draw(false));
    EXPECT_FALSE(p.IsPipelineDirty());
    SBatch second;
    Flush(second);
    for (const char* name : {"StateBaseAddress", "VertexBuffers", "VertexElements", "VertexShader", "Clipper",
                             "StripsFans", "Windower", "ColorCalculatorStatePointers",
                             "ViewportStatePointers", "ScissorStatePointers", "URBState"})
    {
        EXPECT_NE(nullptr, second.Find(name)) << name;
    }
    ASSERT_EQ(1u, second.Primitives().size());
    const cmdDecode::SCommand* viewports = second.Find("ViewportStatePointers");
    ASSERT_NE(nullptr, viewports);
    const uint8_t* sf = Dynamic(second.Dw(*viewports, 2) & ~31u);
    ASSERT_NE(nullptr, sf);
    const float sfExpected[6] = {320.0f, 240.0f, 0.5f, 320.0f, 240.0f, 0.5f};
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(sfExpected[i], Float(sf, i)) << "strips-and-fans viewport " << i;
    }
    const cmdDecode::SCommand* scissor = second.Find("ScissorStatePointers");
    ASSERT_NE(nullptr, scissor);
    const uint8_t* rectangle = Dynamic(second.Dw(*scissor, 1) & ~31u);
    EXPECT_EQ((0xFFFFu << 16) | 0xFFFFu, kSTD::Load32(rectangle + 4)); // the viewport left out, as above
}
