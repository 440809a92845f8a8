// The vertex and pixel binding tables written from the walk kept with their kernel's entry: after any
// change between two binds, the tables, the surface states they point to, the slot table and the
// streamed-resource list must be those a processor without kept derivations writes for the same binds.
#include "tests/state/support/Gen4StreamFixture.h"

#include "GHAL3D/core/SurfaceState.h"

#include <functional>
#include <vector>

namespace stateTest
{
namespace
{

class Gen4TablePlan : public Gen4StreamFixture
{
protected:
    void TearDown() override
    {
        Gen4StreamFixture::TearDown();
        DropSurfaces();
    }
    void DropSurfaces()
    {
        for (CSurfaceState* s : surfaces)
        {
            CSurfaceState::Delete(s);
        }
        for (CBufferResource* r : resources)
        {
            CBufferResource::Delete(r);
        }
        surfaces.clear();
        resources.clear();
    }

    CSurfaceState* Surface(uint32_t w, uint32_t h)
    {
        CSurface2DState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CSurface2DState::Create(2, 0, w, h, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), nullptr, s));
        surfaces.push_back(s);
        return s;
    }
    // A buffer surface of 'elements' elements over a resource whose allocation handle is 'handle'.
    CSurfaceState* Backed(uintptr_t handle, uint32_t elements = 64)
    {
        CBufferResource* r = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0x10000, 4096, 0, r));
        r->m_pKernelObject = reinterpret_cast<void*>(handle);
        resources.push_back(r);
        CBufferState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferState::Create(2, 0, elements, r, s));
        surfaces.push_back(s);
        return s;
    }
    // The context holds a reference on its colour buffers.
    void BindColor(unsigned u, CSurfaceState* surface)
    {
        surface->AddRef();
        if (c->Api.ColorBufferStates[u] != nullptr)
        {
            static_cast<CSurfaceState*>(c->Api.ColorBufferStates[u])->Release();
        }
        c->Api.ColorBufferStates[u] = surface;
    }
    CPixelShader* TwoTargetPixelShader(std::initializer_list<unsigned> resources)
    {
        CPixelShader* ps = NewPixelShader();
        for (unsigned r : resources)
        {
            ps->DeclareResource(r, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        }
        ps->DeclareConstantBuffer(1);
        ps->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK(0xF));
        ps->DeclareOutput(1, SHADER_USAGE_COLOR, 1, SHADER_MASK(0xF));
        ps->PostCompile();
        return ps;
    }

    // Vertex resource 1 and constant buffer 0; pixel resources 0 and 2, constant buffer 1 and two
    // targets; both kernels place the system routine's scratch buffer too.
    void BindAll()
    {
        CVertexShader* vs = NewVertexShader();
        vs->DeclareResource(1, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        vs->DeclareConstantBuffer(0);
        c->Api.VertexShader = vs;
        c->Api.SurfaceStates[SHADER_TYPE_VERTEX][1] = Backed(0x1000);
        c->Api.ConstantBufferStates[SHADER_TYPE_VERTEX][0] = Backed(0x1100, 16);
        c->Api.PixelShader = TwoTargetPixelShader({0, 2});
        c->Api.SurfaceStates[SHADER_TYPE_PIXEL][0] = Surface(64, 64);
        c->Api.SurfaceStates[SHADER_TYPE_PIXEL][2] = Backed(0x2000);
        c->Api.ConstantBufferStates[SHADER_TYPE_PIXEL][1] = Backed(0x2100, 32);
        BindColor(0, Backed(0x3000));
        BindColor(1, Backed(0x4000));
        c->Sw.ColorWriteEnable = 1;
        FakeKernelLog().config[FAKE_SIP].perThreadScratch = 1024;
        SFakeStageConfig& v = FakeKernelLog().config[FAKE_VS];
        v.bindingTableEntryCount = 4;
        v.resourceIndices = {0, 2};
        v.constantBufferIndices = {1};
        v.systemThreadIndex = 3;
        SFakeStageConfig& w = FakeKernelLog().config[FAKE_WM];
        w.bindingTableEntryCount = 8;
        w.resourceIndices = {1, 7, 3};
        w.constantBufferIndices = {6, 2};
        w.colorBufferIndices[0] = 0;
        w.colorBufferIndices[1] = 4;
        w.systemThreadIndex = 5;
        Stages(true, false, false, true, true);
    }

    // One bind's tables built: the kernels fetched for the bound shaders, every table bit set.
    void Build()
    {
        FetchKernels();
        ASSERT_TRUE(Succeeded(cache->GetSystemInstructionState()));
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    }

    // The position of a surface state among the vertex (0) and pixel (4) tables' entries, as stage * 256 +
    // entry; ~0 for none.
    uint32_t EntryOf(uint32_t offset) const
    {
        for (uint32_t stage : {0u, 4u})
        {
            const SURFACE_STATE_STREAM_TYPE s = stage == 0 ? SURFACE_STREAM_VS : SURFACE_STREAM_WM;
            const uint32_t count = stream->GetLastBindingTableCount(stage);
            if (count == 0)
            {
                continue;
            }
            const uint32_t* table = reinterpret_cast<const uint32_t*>(
                At(stream->GetSurfaceBlock(s),
                   reinterpret_cast<void*>(uintptr_t(stream->GetLastBindingTableAddress(stage)))));
            for (uint32_t e = 0; e < count; ++e)
            {
                if (table[e] != 0 && (table[e] & ~0x1Fu) == offset)
                {
                    return stage * 256 + e;
                }
            }
        }
        return ~0u;
    }

    // The surface stream and offset within its block of a surface state (the system routine's lies in the
    // vertex stream whatever table names it), and its six dwords; false when no block holds it.
    bool StateAt(uint32_t offset, uint64_t& place, const uint32_t*& dw) const
    {
        for (uint32_t s = 0; s < SURFACE_STREAM_COUNT; ++s)
        {
            const SURFACE_STATE_STREAM_TYPE t = static_cast<SURFACE_STATE_STREAM_TYPE>(s);
            for (CIndirectState* block : {stream->GetSurfaceBlock(t), stream->GetPreviousSurfaceBlock(t)})
            {
                const SFakeBlock* b = block != nullptr ? Block(block) : nullptr;
                if (b != nullptr && offset >= b->gpuOffset && offset + 24 <= b->gpuOffset + b->bytes.size())
                {
                    place = (uint64_t(s) << 32) | (offset - b->gpuOffset);
                    dw = reinterpret_cast<const uint32_t*>(b->bytes.data() + (offset - b->gpuOffset));
                    return true;
                }
            }
        }
        return false;
    }

    // What the last bind wrote: per table its count and per entry where its surface state lies and its six
    // dwords (0xFFFFFFFF for an empty entry), the slot table, and the list's records with the entry each
    // names and its resource (the test's handles as they are, any other as 1).
    std::vector<uint64_t> Written() const
    {
        std::vector<uint64_t> out;
        for (uint32_t stage : {0u, 4u})
        {
            const SURFACE_STATE_STREAM_TYPE s = stage == 0 ? SURFACE_STREAM_VS : SURFACE_STREAM_WM;
            const uint32_t count = stream->GetLastBindingTableCount(stage);
            out.push_back(count);
            if (count == 0)
            {
                continue;
            }
            const uint64_t at = stream->GetLastBindingTableAddress(stage);
            const uint32_t* table = reinterpret_cast<const uint32_t*>(
                At(stream->GetSurfaceBlock(s), reinterpret_cast<void*>(uintptr_t(at))));
            for (uint32_t e = 0; e < count; ++e)
            {
                uint64_t place = 0;
                const uint32_t* dw = nullptr;
                if (table[e] == 0)
                {
                    out.push_back(0xFFFFFFFFu);
                    continue;
                }
                EXPECT_TRUE(StateAt(table[e] & ~0x1Fu, place, dw)) << "stage " << stage << " entry " << e;
                if (dw == nullptr)
                {
                    continue;
                }
                out.push_back(place);
                out.insert(out.end(), dw, dw + 6);
            }
        }
        for (uint32_t i = 0; i < 7; ++i)
        {
            const SSHSlots slot = stream->GetStreamedResourceSlots()->GetData()[i];
            out.push_back(slot.count);
            out.push_back(slot.mask);
        }
        const CStreamedResourceList* list = stream->GetStreamedResourceList();
        const uint8_t* records = list->GetBaseAddress();
        for (uint32_t r = 0; r < list->GetUsed() / 16; ++r)
        {
            out.push_back(EntryOf(Read<uint32_t>(records + 16 * r, 0)));
            const uint64_t handle = Read<uint64_t>(records + 16 * r + 8, 0);
            out.push_back(handle <= 0xFFFFu ? handle : 1);
        }
        return out;
    }

    // Two binds with the change between them, by a processor keeping derivations or not: what the second
    // wrote, and how many tables it wrote from a kept walk.
    std::vector<uint64_t> Run(bool keep, const std::function<void()>& change, uint64_t& replays)
    {
        Drop();
        DropSurfaces();
        MakeWithReuse(7, keep);
        BindAll();
        Build();
        const uint64_t before = stream->GetTablePlanReplays();
        change();
        Build();
        replays = stream->GetTablePlanReplays() - before;
        return Written();
    }

    std::vector<CSurfaceState*> surfaces;
    std::vector<CBufferResource*> resources;
};

struct Change
{
    const char* what;
    std::function<void()> apply;
    uint64_t replays; // tables the kept run writes from its kept walks
};

TEST_F(Gen4TablePlan, EveryChangeBetweenBindsWritesWhatAProcessorWithoutKeptWalksWrites)
{
    const Change changes[] = {
        {"nothing", [] {}, 2},
        {"another texture", [this] { c->Api.SurfaceStates[SHADER_TYPE_PIXEL][0] = Surface(32, 16); }, 2},
        {"a resource unbound", [this] { c->Api.SurfaceStates[SHADER_TYPE_VERTEX][1] = nullptr; }, 2},
        {"another constant buffer",
         [this] { c->Api.ConstantBufferStates[SHADER_TYPE_PIXEL][1] = Backed(0x2200, 8); }, 2},
        {"another colour buffer", [this] { BindColor(1, Backed(0x5000, 12)); }, 2},
        {"colour writes off (in the pixel kernel's key)", [this] { c->Sw.ColorWriteEnable = 0; }, 1},
        {"target 1 blended", [this] { c->Sw.ColorBlendEnable[1] = 1; }, 2},
        {"target 0 without green", [this] { c->Sw.RenderTargetWriteEnables[0][1] = 0; }, 2},
        {"dual-source blending on",
         [this]
         {
             uint32_t* cc = c->Hw.ColorCalculatorUnit.Dw;
             PutBit(cc[3], 12, true);
             PutField(cc[6], 24, 28, 9);
         },
         1},
        {"the vertex stage's stack overflowed", [this] { c->Sw.VertexShaderStackOverflow = 1; }, 0},
        {"the pixel stage's stack overflowed", [this] { c->Sw.WindowerStackOverflow = 1; }, 0},
        {"another pixel shader",
         [this]
         {
             c->Api.PixelShader = TwoTargetPixelShader({2});
             FakeKernelLog().config[FAKE_WM].resourceIndices = {7, 7, 1};
         },
         1},
    };
    for (const Change& k : changes)
    {
        SCOPED_TRACE(k.what);
        uint64_t kept = 0, afresh = 0;
        const std::vector<uint64_t> withKept = Run(true, k.apply, kept);
        const std::vector<uint64_t> without = Run(false, k.apply, afresh);
        EXPECT_EQ(k.replays, kept);
        EXPECT_EQ(0u, afresh);
        EXPECT_EQ(without, withKept);
    }
}

// A kept walk is the entry's: one pixel shader's walk does not serve another's kernel, and going back to
// the first gives its own again.
TEST_F(Gen4TablePlan, ShadersSwappedBackAndForthKeepEachTheirWalk)
{
    uint64_t replays[2] = {};
    std::vector<uint64_t> written[2][3];
    for (bool keep : {true, false})
    {
        Drop();
        DropSurfaces();
        MakeWithReuse(7, keep);
        BindAll();
        CPixelShader* first = static_cast<CPixelShader*>(c->Api.PixelShader);
        CPixelShader* second = TwoTargetPixelShader({2});
        Build();
        const uint64_t before = stream->GetTablePlanReplays();
        for (uint32_t i = 0; i < 3; ++i)
        {
            c->Api.PixelShader = i % 2 == 0 ? second : first;
            Build();
            written[keep ? 0 : 1][i] = Written();
        }
        replays[keep ? 0 : 1] = stream->GetTablePlanReplays() - before;
    }
    // The vertex table every time; the pixel table from the first shader's walk, then the second's.
    EXPECT_EQ(5u, replays[0]);
    EXPECT_EQ(0u, replays[1]);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(written[1][i], written[0][i]) << "bind " << i;
    }
}

} // namespace
} // namespace stateTest
