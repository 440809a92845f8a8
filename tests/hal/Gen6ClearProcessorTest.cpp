// The generation 6 clear processor in a HAL context of render core 8 whose objects are all real: the scratch
// page and its prebuilt state, the command blocks of colour and depth/stencil clears as decoded from the
// command buffer, the packing of 8-bit targets, the four rings and their tag waits, and the failures that
// must leave nothing half-written. Expected words come from the hardware layouts, worked out by hand.
#include "GHAL3D/clear/Gen6ClearKernels.h"
#include "GHAL3D/clear/Gen6ClearProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "tests/hal/support/RealContext.h"
#include "tests/hal/support/TestClient.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;
using cmdDecode::SCommand;
using halTest::CTestClient;
using halTest::ECall;

uint32_t FloatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The bits of a stored float, read without passing through a floating-point register (which may quiet
// a signalling NaN on some hosts).
uint32_t StoredBits(const float& f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A 2D resource with a kernel object and a view over its first level.
struct STarget
{
    STarget(uint32_t format, uint32_t width, uint32_t height, uint32_t allocation = 0, uint32_t samples = 1,
            uint32_t identity = 1, uint32_t slices = 1)
    {
        EXPECT_EQ(RETVAL_SUCCESS,
                  CSurface2DResource::Create(nullptr, 0, width * height * 4 * slices, allocation, 0, width, height, 1,
                                             slices, samples, 0, RESOURCE_BINDING_RENDER_TARGET, resource));
        resource->m_Identity = identity;
        resource->m_pKernelObject = &kernelObject;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, width, height, 0, 0,
                                                          0, slices - 1, 0, 0, SSurfaceFlags(), resource, view));
    }
    ~STarget()
    {
        CSurface2DState::Delete(view);
        CSurface2DResource::Delete(resource);
    }
    HANDLE_TYPE Handle() const { return static_cast<HANDLE_TYPE>(static_cast<CSurfaceState*>(view)); }

    int kernelObject = 0;
    CSurface2DResource* resource = nullptr;
    CSurface2DState* view = nullptr;
};

class Gen6Clear : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
        ContextFactories().pClearProcessor = &CPrivateClearProcessor::Create;
        client.SetGeneration6(true);
        client.SetCommandBufferSize(1u << 20);
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                                   MEMORY_ALLOCATION_HINT_NONE, context));
        clear = dynamic_cast<CGen6ClearProcessor*>(context->GetClearProcessor());
        ASSERT_NE(nullptr, clear);
        clear->SetSleepFunction(&Gen6Clear::Sleep, this);
        transport = context->GetCommandTransport();
        sp = dynamic_cast<CGen6PrivateStateProcessor*>(context->GetStateProcessor());
        ASSERT_NE(nullptr, sp);
    }
    void TearDown() override { CContext::Delete(context); }

    static void Sleep(void* user, uint32_t microseconds)
    {
        Gen6Clear* self = static_cast<Gen6Clear*>(user);
        EXPECT_EQ(100u, microseconds);
        ++self->polls;
        if (self->polls == self->completeAtPoll)
        {
            self->CompleteTag(self->context->GetResourceManager()->GetIssuedTag());
        }
    }
    // The GPU reports the tag done.
    void CompleteTag(PIPETAG tag)
    {
        CPrivateResource* page = context->GetResourceManager()->GetTagPage();
        ASSERT_NE(nullptr, page);
        uint8_t* cpu = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(page->m_CpuAddress));
        std::memcpy(cpu + TAG_PAGE_COMPLETED_TAG, &tag, sizeof(tag));
    }

    // Submits the buffer; the test client completes its tag at the hand-over.
    void Flush() { ASSERT_EQ(RETVAL_SUCCESS, transport->FlushCommandBuffer(static_cast<FLUSH_TYPE>(0), 0)); }

    uint32_t PageWord(uint32_t offset) const
    {
        uint32_t w;
        std::memcpy(&w, clear->GetPageCpuAddress() + offset, 4);
        return w;
    }
    uint32_t Page(uint32_t offset) const { return static_cast<uint32_t>(clear->GetPageGpuAddress()) + offset; }
    uint32_t StateBase() const { return Page(512); }

    // The commands committed since 'from' (bytes of the buffer), with the client's tokens decoded as tokens.
    std::vector<SCommand> Since(uint32_t from) const
    {
        const uint8_t* base = transport->GetCmdBufPtr() + from;
        const uint32_t size = transport->GetUsedBytes() - from;
        std::vector<uint32_t> tokens;
        for (const halTest::SToken& t : client.m_Tokens)
        {
            if (t.cursor >= base && t.cursor < base + size)
            {
                tokens.push_back(static_cast<uint32_t>(t.cursor - base));
            }
        }
        return cmdDecode::Decode(base, size, cmdDecode::EGeneration::Gen6, tokens);
    }
    uint32_t Word(uint32_t from, uint32_t offset) const
    {
        uint32_t w;
        std::memcpy(&w, transport->GetCmdBufPtr() + from + offset, 4);
        return w;
    }
    std::vector<uint32_t> Words(uint32_t from, uint32_t offset, uint32_t count) const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i)
        {
            out.push_back(Word(from, offset + 4 * i));
        }
        return out;
    }
    static const SCommand* Find(const std::vector<SCommand>& commands, const std::string& name, int nth = 0)
    {
        for (const SCommand& c : commands)
        {
            if (c.name == name && nth-- == 0)
            {
                return &c;
            }
        }
        return nullptr;
    }
    static int Count(const std::vector<SCommand>& commands, const std::string& name)
    {
        int n = 0;
        for (const SCommand& c : commands)
        {
            n += c.name == name ? 1 : 0;
        }
        return n;
    }
    RETVAL ClearColor(const STarget& t, SRectangle<float> rect, SColor colour, unsigned flags = 0x0F,
                      float depth = 0.5f)
    {
        return clear->ClearRenderTarget(t.Handle(), rect, colour, depth, flags);
    }

    halTest::CRealContextFactories factories;
    CTestClient client;
    CContext* context = nullptr;
    CGen6ClearProcessor* clear = nullptr;
    CPrivateCommandTransport* transport = nullptr;
    CGen6PrivateStateProcessor* sp = nullptr;
    uint32_t polls = 0;
    uint32_t completeAtPoll = 0;
};

TEST_F(Gen6Clear, PageHoldsTheKernelsAndThePrebuiltState)
{
    const halTest::SBlock* block = client.Find(clear->GetPageHandle());
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(ECall::AllocatePipeControlPage, block->kind);
    EXPECT_EQ(20480u, block->size);
    EXPECT_EQ(0, std::memcmp(clear->GetPageCpuAddress(), CLEAR_PROCESSOR_PS_CODE, 256));
    EXPECT_EQ(0, std::memcmp(clear->GetPageCpuAddress() + 256, CLEAR_PROCESSOR_PS_NOREPDATA_CODE, 256));
    // Blend entries: which channels are written (bits 24-27 disable blue, green, red, alpha) and dithering.
    const struct
    {
        uint32_t entry, word1;
    } blends[] = {{0, 0x0F00000B}, {4, 0x0B00000B}, {15, 0x0000000B}, {16, 0x0F00100B}, {31, 0x0000100B}};
    for (const auto& b : blends)
    {
        EXPECT_EQ(0x00108021u, PageWord(512 + 64 * b.entry)) << b.entry;
        EXPECT_EQ(b.word1, PageWord(512 + 64 * b.entry + 4)) << b.entry;
        EXPECT_EQ(0u, PageWord(512 + 64 * b.entry + 8)) << b.entry;
    }
    const struct
    {
        uint32_t offset, w0, w1, w2;
    } images[] = {
        {2560, 0, 0, 0x08000000},                   // none
        {2624, 0x00100000, 0xFFFF0000, 0x0C000000}, // depth only
        {2688, 0x80140000, 0xFFFF0000, 0x08000000}, // stencil only
        {2752, 0x80140000, 0xFFFF0000, 0x0C000000}, // depth and stencil
        {3840, 0x80140000, 0xFFFF0000, 0x08000000}, // depth-stencil ring slot 0
        {3840 + 7 * 64, 0x80140000, 0xFFFF0000, 0x08000000},
        {2816, 0xFFFF0000, 0, 0x3F800000}, // colour-calculator ring slot 0: references 255, blend constant 1.0
        {2816 + 15 * 64, 0xFFFF0000, 0, 0x3F800000},
        {4352, 0xBF800000, 0x3F800000, 0xBF800000}, // clipper viewport -1, 1, -1 (, 1)
        {4416, 0, 0x3F800000, 0},                   // depth range 0 to 1
        {4448, 0, 0x1FFF1FFF, 0},                   // scissor, then the dummy-write target
    };
    for (const auto& i : images)
    {
        SCOPED_TRACE(i.offset);
        EXPECT_EQ(i.w0, PageWord(i.offset));
        EXPECT_EQ(i.w1, PageWord(i.offset + 4));
        EXPECT_EQ(i.w2, PageWord(i.offset + 8));
    }
    EXPECT_EQ(0x3F800000u, PageWord(2816 + 20));
    EXPECT_EQ(0x3F800000u, PageWord(4352 + 12));
    for (uint32_t o = 4384; o < 4416; o += 4)
    {
        EXPECT_EQ(0u, PageWord(o)) << o; // strips-fans viewport
    }
    EXPECT_EQ(Page(4464), clear->GetDummyWriteAddress());
    EXPECT_EQ(StateBase() + 2304, clear->GetColorCalcStateAddress());
    EXPECT_EQ(StateBase() + 3328, clear->GetDepthStencilStateAddress());
}

TEST_F(Gen6Clear, FastClearAlignmentBySampleCount)
{
    unsigned x = 0, y = 0;
    clear->GetFastClearAlignment(nullptr, x, y); // the inherited form
    EXPECT_EQ(8u, x);
    EXPECT_EQ(4u, y);
    const struct
    {
        uint32_t samples, x, y;
    } cases[] = {{1, 8, 4}, {2, 4, 2}, {4, 4, 2}, {8, 2, 2}};
    for (const auto& c : cases)
    {
        STarget t(37, 16, 16, 0, c.samples);
        const CGen6ClearProcessor* constant = clear;
        constant->GetFastClearAlignment(t.resource, x, y);
        EXPECT_EQ(c.x, x) << c.samples;
        EXPECT_EQ(c.y, y) << c.samples;
    }
}

TEST_F(Gen6Clear, ColourClearBlock)
{
    STarget target(80, 64, 32);
    const uint32_t from = transport->GetUsedBytes();
    sp->GetGen6Context()->Hw.DirectStateDirtyFlags[2] = 0;
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(target, {0, 64, 0, 32}, {0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(clear->IsClearCommandOpen());
    EXPECT_EQ(0u, transport->GetReservedBytes());
    // The close marked the overwritten state: pipe control, pipeline select and base addresses among it.
    EXPECT_EQ(7ull, sp->GetGen6Context()->Hw.DirectStateDirtyFlags[2]);

    const uint32_t dummy = Page(4464);
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ((std::vector<uint32_t>{0x10400003, 0, dummy, 0, 0}), Words(from, 20 * i, 5)) << i;
    }
    EXPECT_EQ((std::vector<uint32_t>{0x7A000003, 0x00101001, 4, 0, 0}), Words(from, 160, 5));
    EXPECT_EQ(0x69040000u, Word(from, 180));
    EXPECT_EQ((std::vector<uint32_t>{0x61010008, 1, 1, 1, 1, 1, 1, 1, 1, 1}), Words(from, 184, 10));
    EXPECT_EQ((std::vector<uint32_t>{0x7809000B, 0x02000000, 0x22220000, 0x02000000, 0x11110000, 0x02000000,
                                     0x11110000, 0x02000010, 0x11110000, 0x02D70020, 0x12230000, 0x02D70024,
                                     0x12230000}),
              Words(from, 224, 13));
    EXPECT_EQ((std::vector<uint32_t>{0x790D0001, 0, 0x88888888, 0, 0x78180000, 1}), Words(from, 276, 6));
    const uint32_t sb = StateBase();
    EXPECT_EQ((std::vector<uint32_t>{0x780E0002, (sb + 64 * 15) | 1, (sb + 2048) | 1, (sb + 2304) | 1}),
              Words(from, 300, 4));
    EXPECT_EQ((std::vector<uint32_t>{0x780F0000, sb + 3936, 0x780D1C02, sb + 3840, sb + 3872, sb + 3904, 0x11000001,
                                     0x2090, 0x00030001}),
              Words(from, 316, 9));
    EXPECT_EQ((std::vector<uint32_t>{0x78130012, 0x00800810, 0, 0x20000000, 0x4C000808}), Words(from, 352, 5));
    EXPECT_EQ((std::vector<uint32_t>{0x78100004, 0, 0, 0, 0, 0, 0x78110005, 0, 0, 0, 0, 0, 0x40000000, 0x78120002,
                                     0, 0x26, 0x20, 0}),
              Words(from, 432, 18));
    const uint32_t start = clear->GetVertexStart();
    EXPECT_EQ(Page(8192), start);
    EXPECT_EQ((std::vector<uint32_t>{0x78080003, 0x1028, start, start + 256, 0}), Words(from, 504, 5));

    const std::vector<SCommand> commands = cmdDecode::FoldNoops(Since(from));
    // After the vertex buffers: the surface's patch header, the binding table, then the rectangle.
    std::vector<std::string> tail;
    bool after = false;
    for (const SCommand& c : commands)
    {
        if (after)
        {
            tail.push_back(c.name == "Token" ? "Token" + std::to_string(c.Get("opcode")) : c.name);
        }
        after = after || c.name == "VertexBuffers";
    }
    EXPECT_EQ((std::vector<std::string>{"Noop", "Token55", "BindingTablePointers", "Token46", "DrawingRectangle",
                                        "Windower", "PixelPushConstants", "Noop", "URBState", "3DPrimitive", "Noop",
                                        "URBState", "3DPrimitive"}),
              tail);
    const SCommand* bt = Find(commands, "BindingTablePointers");
    ASSERT_NE(nullptr, bt);
    EXPECT_EQ(Page(12288), bt->Get("ps"));
    const SCommand* rect = Find(commands, "DrawingRectangle");
    EXPECT_EQ(63u, rect->Get("xMax"));
    EXPECT_EQ(31u, rect->Get("yMax"));
    const SCommand* wm = Find(commands, "Windower");
    ASSERT_NE(nullptr, wm);
    // Unpacked: the per-pixel kernels, two attributes, single-sample dispatch.
    EXPECT_EQ(Page(256), Word(from, wm->offset + 4));
    EXPECT_EQ(0x80040000u, Word(from, wm->offset + 8));
    EXPECT_EQ(0x00020002u, Word(from, wm->offset + 16));
    EXPECT_EQ(0x9E080003u, Word(from, wm->offset + 20));
    EXPECT_EQ(0x00200200u, Word(from, wm->offset + 24));
    EXPECT_EQ(Page(384), Word(from, wm->offset + 32));
    const SCommand* empty = Find(commands, "3DPrimitive", 0);
    EXPECT_EQ(0x7B001004u, Word(from, empty->offset));
    EXPECT_EQ(0x18u, Word(from, Find(commands, "URBState", 0)->offset + 4));
    EXPECT_EQ(0x100u, Word(from, Find(commands, "URBState", 1)->offset + 4));
    const SCommand* draw = Find(commands, "3DPrimitive", 1);
    EXPECT_EQ((std::vector<uint32_t>{0x7B003C05, 3, 0, 1, 0, 0, 0}), Words(from, draw->offset, 7));

    // The surface state of ring slot 0: format 80 unpacked is hardware format 0xC7.
    EXPECT_EQ(Page(12288 + 32), PageWord(12288));
    EXPECT_EQ((std::vector<uint32_t>{0x20000000 + (0xC7 << 18), 0, (31u << 19) + (63u << 6), 3}),
              (std::vector<uint32_t>{PageWord(12288 + 32), PageWord(12288 + 36), PageWord(12288 + 40),
                                     PageWord(12288 + 44)}));
    // The vertices: colour rectangle then depth rectangle, (right, bottom) first.
    const SClearVertex* v = reinterpret_cast<const SClearVertex*>(clear->GetPageCpuAddress() + 8192);
    EXPECT_EQ(64.0f, v[0].Position[0]);
    EXPECT_EQ(32.0f, v[0].Position[1]);
    EXPECT_EQ(1.0f, v[0].Position[2]);
    EXPECT_EQ(0.75f, v[0].Attribute[2]);
    EXPECT_EQ(0.5f, v[3].Position[2]);
    EXPECT_EQ(0.0f, v[5].Position[1]);
}

TEST_F(Gen6Clear, PackingByFormatAllocationWidthAndMask)
{
    const struct
    {
        uint32_t format, allocation, width, samples;
        float left;
        unsigned mask;
        uint32_t mode, hardware;
        float vertexRight;
        uint32_t blend;
        const char* what;
    } cases[] = {
        {88, 1, 64, 1, 0, 0x0F, 2, 2, 16, 15, "four pixels per texel"},
        {88, 1, 66, 1, 0, 0x0F, 1, 0x83, 33, 15, "width 2 mod 4"},
        {88, 2, 64, 1, 0, 0x0F, 1, 0x83, 32, 15, "allocation type 2"},
        {88, 0, 64, 1, 0, 0x0F, 0, 0xC0, 64, 15, "allocation type 0"},
        {88, 1, 64, 1, 0, 0x04, 0, 0xC0, 64, 4, "red only"},
        {90, 1, 64, 1, 0, 0x1B, 0, 0xC0, 64, 27, "no alpha, not all channels"},
        {88, 1, 64, 4, 0, 0x0F, 1, 0x83, 32, 15, "4 samples, aligned"},
        {88, 1, 66, 4, 0, 0x0F, 0, 0xC0, 66, 15, "4 samples, width 2 mod 4"},
        {88, 1, 64, 1, 1, 0x0F, 0, 0xC0, 64, 15, "odd left edge"},
        {80, 1, 64, 1, 0, 0x0F, 0, 0xC7, 64, 15, "other order"},
    };
    uint32_t identity = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        STarget t(c.format, c.width, 16, c.allocation, c.samples, ++identity);
        Flush(); // every case takes a new vertex slot; the finished buffers free them
        const uint32_t from = transport->GetUsedBytes();
        ASSERT_EQ(RETVAL_SUCCESS,
                  ClearColor(t, {c.left, static_cast<float>(c.width), 0, 16}, {1.0f, 0.5f, 0.0f, 1.0f}, c.mask));
        EXPECT_EQ(c.mode, clear->GetPackingMode());
        EXPECT_EQ(c.hardware, clear->GetHardwareSurfaceFormat());
        const uint32_t slot = clear->GetBindingTableAddress() - Page(0);
        EXPECT_EQ(0x20000000u + (c.hardware << 18), PageWord(slot + 32));
        EXPECT_EQ((15u << 19) + (((c.width >> c.mode) - 1) << 6), PageWord(slot + 40));
        const SClearVertex* v = reinterpret_cast<const SClearVertex*>(clear->GetPageCpuAddress() +
                                                                      (clear->GetVertexStart() - Page(0)));
        EXPECT_EQ(c.vertexRight, v[0].Position[0]);
        EXPECT_EQ(static_cast<float>(c.width), v[3].Position[0]);
        EXPECT_EQ(((StateBase() + 64 * c.blend) | 1), Word(from, 304));
        const std::vector<SCommand> commands = Since(from);
        const SCommand* wm = Find(commands, "Windower");
        ASSERT_NE(nullptr, wm);
        EXPECT_EQ(Page(c.mode != 0 ? 0 : 256), Word(from, wm->offset + 4));
        EXPECT_EQ(Page(c.mode != 0 ? 64 : 384), Word(from, wm->offset + 32));
        EXPECT_EQ(0x00200200u + (c.samples != 1 ? 1u : 0u), Word(from, wm->offset + 24));
        // The drawing-rectangle token carries the packing mode in its payload's last byte.
        EXPECT_EQ(0x2Eu, client.m_Tokens.back().opcode);
        EXPECT_EQ(c.mode << 24, client.m_Tokens.back().payload[0]);
        if (c.samples == 4)
        {
            EXPECT_EQ((std::vector<uint32_t>{0x790D0001, 4, 0xAE2AE662, 0, 0x78180000, 0xF}), Words(from, 276, 6));
        }
    }
}

TEST_F(Gen6Clear, PackedColourConversion)
{
    const struct
    {
        uint32_t format;
        SColor colour;
        uint32_t word;
    } cases[] = {
        {89, {0.5f, -1.0f, 2.0f, NAN}, 0x00BC00FF},          // sRGB red 188, green 0, blue 255, alpha 0
        {89, {0.003f, 0.0f, 0.0f, 0.5f}, 0x800A0000},        // the linear segment: 10
        {88, {0.5f, INFINITY, -INFINITY, 1.0f}, 0xFF80FF00}, // no sRGB: 0.5 gives 128
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        STarget t(c.format, 64, 16, 1, 1, c.format);
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 64, 0, 16}, c.colour));
        ASSERT_EQ(2u, clear->GetPackingMode());
        const SClearVertex* v = reinterpret_cast<const SClearVertex*>(clear->GetPageCpuAddress() +
                                                                      (clear->GetVertexStart() - Page(0)));
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(c.word, StoredBits(v[0].Attribute[k])) << k;
        }
        // The depth rectangle keeps the colour as given.
        EXPECT_EQ(FloatBits(c.colour.Red), StoredBits(v[3].Attribute[0]));
    }
    // Two pixels per texel: green-blue and alpha-red halves.
    STarget pair(88, 66, 16, 1, 1, 99);
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(pair, {0, 66, 0, 16}, {1.0f, 0.0f, 0.5f, 0.0f}));
    ASSERT_EQ(1u, clear->GetPackingMode());
    const SClearVertex* v =
        reinterpret_cast<const SClearVertex*>(clear->GetPageCpuAddress() + (clear->GetVertexStart() - Page(0)));
    EXPECT_EQ(0x0080u, StoredBits(v[0].Attribute[0]));
    EXPECT_EQ(0x00FFu, StoredBits(v[0].Attribute[1]));
    EXPECT_EQ(0x0080u, StoredBits(v[0].Attribute[2]));
    EXPECT_EQ(0x00FFu, StoredBits(v[0].Attribute[3]));
}

// A depth target with a level record that has hierarchical depth (and optionally a separate stencil).
struct SDepthTarget
{
    SDepthTarget(CPrivateResourceManager* manager, uint32_t format, uint32_t width, uint32_t height,
                 bool withHiZ, bool stencilBuffer)
        : target(format, width, height, 0, 1, 500)
    {
        std::memset(&record, 0, sizeof(record));
        if (withHiZ)
        {
            EXPECT_EQ(RETVAL_SUCCESS, CPrivate2DResource::Create(manager, PRIVATE_2D_RESOURCE_HIER_DEPTH, width, height,
                                                                 1, 1, RESOURCE_BINDING_DEPTH_STENCIL, hiz));
            record.HiZBuffer = hiz;
        }
        if (stencilBuffer)
        {
            EXPECT_EQ(RETVAL_SUCCESS, CPrivate2DResource::Create(manager, PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, width,
                                                                 height, 1, 1, RESOURCE_BINDING_DEPTH_STENCIL, stencil));
            record.SeparateStencilBuffer = stencil;
        }
        record.Width = width;
        record.Height = height;
        record.ClearDepth = kNoClearDepth;
        target.resource->m_pDepthStencilData = &record;
    }
    ~SDepthTarget()
    {
        target.resource->m_pDepthStencilData = nullptr;
        CPrivate2DResource::Delete(hiz);
        CPrivate2DResource::Delete(stencil);
    }

    STarget target;
    SDepthStencilResourceData record;
    CPrivate2DResource* hiz = nullptr;
    CPrivate2DResource* stencil = nullptr;
};

TEST_F(Gen6Clear, DepthClearValuesFastAndNot)
{
    const struct
    {
        uint32_t format;
        bool hiz;
        uint32_t header, clearValue, depthWord1;
    } cases[] = {
        {37, true, 0x79108000, 0x800000, 0x24000000 + 0x00600000 + (3 << 18)},
        {64, true, 0x79108000, 32768, 0x24000000 + 0x00600000 + (5 << 18)},
        {37, false, 0x79100000, 0, 0x24000000 + (2 << 18)},
        {27, false, 0x79100000, 0, 0x24000000 + (1 << 18)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + (c.hiz ? " hiz" : ""));
        SDepthTarget depth(context->GetResourceManager(), c.format, 64, 32, c.hiz, false);
        // A depth-stencil format uses its hierarchical depth only once the stencil is newer.
        depth.record.StencilNewer = 1;
        const uint32_t from = transport->GetUsedBytes();
        const uint64_t fastBefore = sp->m_FastClearedPixels;
        const uint64_t hizBefore = sp->m_HiZClearedPixels;
        ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 64, 0, 32}, 0.5f, 0, 255, true,
                                                          false));
        EXPECT_FALSE(clear->IsClearCommandOpen());
        const std::vector<SCommand> commands = Since(from);
        const SCommand* params = Find(commands, "ClearParameters");
        ASSERT_NE(nullptr, params);
        EXPECT_EQ((std::vector<uint32_t>{c.header, c.clearValue, 0}), Words(from, params->offset, 3));
        const SCommand* buffer = Find(commands, "DepthBuffer");
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(c.depthWord1, Word(from, buffer->offset + 4));
        EXPECT_EQ((31u << 19) + (63u << 6), Word(from, buffer->offset + 12));
        EXPECT_EQ(c.hiz ? 1 : 0, Count(commands, "HierDepthBuffer"));
        EXPECT_EQ(fastBefore + (c.hiz ? 2048 : 0), sp->m_FastClearedPixels);
        EXPECT_EQ(hizBefore + (c.hiz ? 2048 : 0), sp->m_HiZClearedPixels);
        // Depth only: the fixed state; blend entry 0 writes no channel.
        const SCommand* pointers = Find(commands, "ColorCalculatorStatePointers", 1);
        ASSERT_NE(nullptr, pointers);
        EXPECT_EQ((std::vector<uint32_t>{StateBase() | 1, (StateBase() + 2112) | 1}), Words(from, pointers->offset + 4, 2));
        const SCommand* wm = Find(commands, "Windower");
        EXPECT_EQ(0x00020002u + (c.hiz ? 0x40000000u : 0u), Word(from, wm->offset + 16));
        EXPECT_EQ(0x9E000003u, Word(from, wm->offset + 20));
        // This clear opened the block: the URB pair and then the depth rectangle from vertex 3.
        EXPECT_EQ(2, Count(commands, "URBState"));
        const SCommand* draw = Find(commands, "3DPrimitive", 1);
        ASSERT_NE(nullptr, draw);
        EXPECT_EQ(3u, draw->Get("startVertex"));
        if (c.hiz)
        {
            EXPECT_EQ(1u, depth.record.HiZValid);
            EXPECT_EQ(1u, depth.record.DepthResolvePending);
            EXPECT_EQ(0.5f, depth.record.ClearDepth);
        }
    }
}

TEST_F(Gen6Clear, StencilStateFixedOrFromTheRing)
{
    SDepthTarget depth(context->GetResourceManager(), 36, 32, 32, false, false);
    uint32_t from = transport->GetUsedBytes();
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 32, 0, 32}, 1.0f, 7, 255, false, true));
    std::vector<SCommand> commands = Since(from);
    const SCommand* p = Find(commands, "ColorCalculatorStatePointers", 1);
    EXPECT_EQ((StateBase() + 2176) | 1, Word(from, p->offset + 8));
    EXPECT_EQ(0u, clear->GetDepthStencilRingIndex());
    // The reference 7 takes colour-calculator slot 1.
    EXPECT_EQ(1u, clear->GetColorCalcRingIndex());
    EXPECT_EQ((StateBase() + 2304 + 64) | 1, Word(from, p->offset + 12));
    EXPECT_EQ(7u, PageWord(2816 + 64) >> 24);
    EXPECT_EQ(0x00FF0000u, PageWord(2816 + 64) & 0x00FF0000u);

    from = transport->GetUsedBytes();
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 32, 0, 32}, 1.0f, 7, 0x0F, false, true));
    commands = Since(from);
    p = Find(commands, "ColorCalculatorStatePointers", 1);
    EXPECT_EQ(1u, clear->GetDepthStencilRingIndex());
    EXPECT_EQ((StateBase() + 3328 + 64) | 1, Word(from, p->offset + 8));
        EXPECT_EQ(0x0Fu, (PageWord(3840 + 64 + 4) >> 16) & 0xFF);
    EXPECT_EQ(0x08000000u, PageWord(3840 + 64 + 8));
    EXPECT_EQ(1u, clear->GetColorCalcRingIndex()); // the reference is unchanged
    // Depth and stencil with the same mask takes another slot: depth writes on.
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 32, 0, 32}, 1.0f, 7, 0x0F, true, true));
    EXPECT_EQ(2u, clear->GetDepthStencilRingIndex());
    EXPECT_EQ(0x0C000000u, PageWord(3840 + 128 + 8));
}

TEST_F(Gen6Clear, ColourThenDepthShareOneBlock)
{
    STarget colour(80, 32, 32);
    SDepthTarget depth(context->GetResourceManager(), 37, 32, 32, false, false);
    const uint32_t from = transport->GetUsedBytes();
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(colour, {0, 32, 0, 32}, {1, 0, 0, 1}, 0x2F, 0.25f));
    EXPECT_TRUE(clear->IsClearCommandOpen());
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 32, 0, 32}, 0.25f, 0, 255, true, false));
    EXPECT_FALSE(clear->IsClearCommandOpen());
    const std::vector<SCommand> commands = Since(from);
    EXPECT_EQ(1, Count(commands, "PipelineSelect"));
    EXPECT_EQ(2, Count(commands, "URBState"));
    EXPECT_EQ(3, Count(commands, "3DPrimitive"));
    EXPECT_EQ(0u, Find(commands, "3DPrimitive", 1)->Get("startVertex"));
    EXPECT_EQ(3u, Find(commands, "3DPrimitive", 2)->Get("startVertex"));
    EXPECT_EQ(0u, transport->GetReservedBytes());

    // A null depth view closes a block left open and answers 1.
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(colour, {0, 32, 0, 32}, {1, 0, 0, 1}, 0x4F));
    EXPECT_TRUE(clear->IsClearCommandOpen());
    EXPECT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(nullptr, {0, 32, 0, 32}, 0.0f, 0, 255, true, false));
    EXPECT_FALSE(clear->IsClearCommandOpen());
    EXPECT_EQ(0u, transport->GetReservedBytes());
}

TEST_F(Gen6Clear, LongestBlockFitsTheReservation)
{
    client.SetWorkaround(47, 3);
    STarget colour(80, 64, 64);
    SDepthTarget depth(context->GetResourceManager(), 35, 64, 64, true, true);
    depth.record.StencilNewer = 1;
    const uint32_t from = transport->GetUsedBytes();
    const size_t tokensBefore = client.m_Tokens.size();
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(colour, {0, 64, 0, 64}, {1, 1, 1, 1}, 0x6F));
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 64, 0, 64}, 1.0f, 3, 0x0F, true, true));
    const uint32_t written = transport->GetUsedBytes() - from;
    // Four aligned patch headers (colour, depth, hierarchical depth, stencil); the test client pads each to its
    // 64-byte boundary after 8 bytes. At the worst alignment each takes 8 + 60 + 4 bytes.
    uint32_t headers = 0;
    uint32_t padding = 0;
    for (size_t i = tokensBefore; i < client.m_Tokens.size(); ++i)
    {
        const uint8_t op = client.m_Tokens[i].opcode;
        if (op == 0x37 || op == 0x38 || op == 0x3E || op == 0x3F)
        {
            ++headers;
        }
    }
    EXPECT_EQ(4u, headers);
    const std::vector<SCommand> commands = cmdDecode::FoldNoops(Since(from));
    for (const SCommand& c : commands)
    {
        if (c.name == "Noop")
        {
            padding += 4 * c.dwords;
        }
    }
    // Without the header padding the block is fixed; with four worst-case headers it still fits.
    const uint32_t fixed = written - padding;
    EXPECT_LE(fixed + 4 * (8 + 60), kGen6ClearReservation) << written << " written, " << padding << " padding";
    EXPECT_EQ(1, Count(commands, "SeparateStencilBuffer"));
    EXPECT_EQ(1, Count(commands, "HierDepthBuffer"));
    EXPECT_EQ(2, Count(commands, "LoadRegisterImmediate"));
}

TEST_F(Gen6Clear, SurfaceRingCachesAndAdvances)
{
    STarget a(80, 16, 16, 0, 1, 11);
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(a, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(1u, clear->GetSurfaceRingIndex());
    const size_t tokens = client.m_Tokens.size();
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(a, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(1u, clear->GetSurfaceRingIndex());
    // No colour patch header for a cached surface state.
    for (size_t i = tokens; i < client.m_Tokens.size(); ++i)
    {
        EXPECT_NE(0x37, client.m_Tokens[i].opcode);
    }
    clear->NotifyFlush();
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(a, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(2u, clear->GetSurfaceRingIndex());
    EXPECT_EQ(Page(12288 + 64), clear->GetBindingTableAddress());
    client.m_NonZeroOffset = true;
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(a, {0, 16, 0, 16}, {1, 0, 0, 1}));
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(a, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(4u, clear->GetSurfaceRingIndex());
}

TEST_F(Gen6Clear, SurfaceRingWrapsAndWaitsForTheGroup)
{
    client.SetDeliverTags(false);
    std::vector<std::unique_ptr<STarget>> targets;
    for (uint32_t i = 0; i < 128; ++i)
    {
        targets.push_back(std::make_unique<STarget>(80, 16, 16, 0, 1, 100 + i));
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(*targets.back(), {0, 16, 0, 16}, {1, 0, 0, 1}));
    }
    EXPECT_EQ(0u, clear->GetSurfaceRingIndex());
    EXPECT_EQ(0u, polls);
    // Slot 0's group was used by the buffer being filled; the GPU reports it done while the 129th target
    // polls: no flush, no kernel wait.
    STarget last(80, 16, 16, 0, 1, 999);
    completeAtPoll = 500;
    const uint32_t flushes = client.m_FlushCalls;
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(last, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(500u, polls);
    EXPECT_EQ(flushes, client.m_FlushCalls);
    EXPECT_TRUE(client.m_WaitedStamps.empty());
    EXPECT_EQ(Page(12288), clear->GetBindingTableAddress());
    EXPECT_EQ(1u, clear->GetSurfaceRingIndex());
}

// The GPU lags behind: a slot whose tag stays pending past the polls has its buffer submitted and is
// waited for in the kernel driver, for the stamp of the buffer that used it; the clear then happens.
TEST_F(Gen6Clear, BusySlotIsWaitedForInTheKernelDriverAndCleared)
{
    client.SetDeliverTags(false);
    std::vector<std::unique_ptr<STarget>> targets;
    for (uint32_t i = 0; i < 128; ++i)
    {
        targets.push_back(std::make_unique<STarget>(80, 16, 16, 0, 1, 100 + i));
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(*targets.back(), {0, 16, 0, 16}, {1, 0, 0, 1}));
    }
    const uint32_t stamp = transport->GetLastTagValue();
    const PIPETAG tag = context->GetResourceManager()->GetIssuedTag();
    uint32_t flushesAtWait = 0;
    client.m_OnWaitStamp = [&](uint32_t waited)
    {
        flushesAtWait = client.m_FlushCalls;
        // The driver's wait returns once the buffer has run: its pipe-control write has landed.
        if (waited == stamp)
        {
            CompleteTag(tag);
        }
        return waited == stamp;
    };
    STarget last(88, 32, 16, 0, 1, 999);
    const uint32_t flushes = client.m_FlushCalls;
    const uint32_t from = transport->GetUsedBytes();
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(last, {0, 32, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(999u, polls);
    EXPECT_EQ((std::vector<uint32_t>{stamp}), client.m_WaitedStamps);
    EXPECT_EQ(flushes + 1, flushesAtWait) << "the buffer is submitted before the wait";
    // Slot 0 holds the new target's surface state and the block draws the clear.
    EXPECT_EQ(Page(12288), clear->GetBindingTableAddress());
    EXPECT_EQ(Page(12288 + 32), PageWord(12288));
    EXPECT_EQ(0x20000000u + (clear->GetHardwareSurfaceFormat() << 18), PageWord(12288 + 32));
    const std::vector<SCommand> commands = Since(from);
    EXPECT_EQ(2, Count(commands, "3DPrimitive"));
    EXPECT_EQ(1u, clear->GetSurfaceRingIndex());
}

TEST_F(Gen6Clear, PendingSlotIsNeverRewritten)
{
    client.SetDeliverTags(false);
    std::vector<std::unique_ptr<STarget>> targets;
    for (uint32_t i = 0; i < 128; ++i)
    {
        targets.push_back(std::make_unique<STarget>(80, 16, 16, 0, 1, 100 + i));
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(*targets.back(), {0, 16, 0, 16}, {1, 0, 0, 1}));
    }
    std::vector<uint8_t> slot0(clear->GetPageCpuAddress() + 12288, clear->GetPageCpuAddress() + 12288 + 64);
    STarget other(88, 32, 16, 0, 1, 999);
    const uint32_t used = transport->GetUsedBytes();
    // The kernel driver's wait fails (the GPU stays busy past its time-out): the clear is refused.
    client.m_OnWaitStamp = [](uint32_t) { return false; };
    EXPECT_EQ(RETVAL_FAILURE, ClearColor(other, {0, 32, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(999u, polls);
    EXPECT_EQ(1u, client.m_WaitedStamps.size());
    EXPECT_EQ(0, std::memcmp(slot0.data(), clear->GetPageCpuAddress() + 12288, 64));
    EXPECT_FALSE(clear->IsClearCommandOpen());
    EXPECT_EQ(used, transport->GetUsedBytes());
    EXPECT_EQ(0u, transport->GetReservedBytes());
    // A wait that returns with the tag still pending refuses the clear as well.
    client.m_OnWaitStamp = [](uint32_t) { return true; };
    polls = 0;
    EXPECT_EQ(RETVAL_FAILURE, ClearColor(other, {0, 32, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(0, std::memcmp(slot0.data(), clear->GetPageCpuAddress() + 12288, 64));
    EXPECT_EQ(used, transport->GetUsedBytes());
}

TEST_F(Gen6Clear, StencilRingWaitClosesTheOpenBlockBeforeFlushing)
{
    client.SetDeliverTags(false);
    STarget colour(80, 16, 16);
    SDepthTarget depth(context->GetResourceManager(), 36, 16, 16, false, false);
    // Depth clears without a colour clear before them take a new vertex set each; past the ring's slots the
    // vertices come from the GL side.
    client.m_ClearVertexMemory.assign(240, 0);
    // Sixteen references in one buffer come back to slot 0, whose tag is pending.
    for (uint32_t v = 1; v < 16; ++v)
    {
        ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 16, 0, 16}, 0, v, 255, false, true));
    }
    EXPECT_EQ(15u, clear->GetColorCalcRingIndex());
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(colour, {0, 16, 0, 16}, {1, 0, 0, 1}, 0x4F));
    ASSERT_TRUE(clear->IsClearCommandOpen());
    bool openAtFlush = true;
    client.m_OnFlush = [&] { openAtFlush = clear->IsClearCommandOpen(); };
    // The slot's buffer runs once the kernel driver is asked to wait for it.
    const PIPETAG pending = context->GetResourceManager()->GetIssuedTag();
    client.m_OnWaitStamp = [&](uint32_t)
    {
        CompleteTag(pending);
        return true;
    };
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 16, 0, 16}, 0, 200, 255, false, true));
    EXPECT_FALSE(openAtFlush);
    EXPECT_EQ(0u, clear->GetColorCalcRingIndex());
    EXPECT_EQ(200u, PageWord(2816) >> 24);
    EXPECT_FALSE(clear->IsClearCommandOpen());
    EXPECT_EQ(0u, transport->GetReservedBytes());
}

TEST_F(Gen6Clear, VertexRingHalvesSlotsAndTheGlSide)
{
    STarget t(80, 64, 64);
    const SColor red = {1, 0, 0, 1};
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 16, 0, 16}, red));
    EXPECT_EQ(Page(8192), clear->GetVertexStart());
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 16, 0, 16}, red));
    EXPECT_EQ(Page(8192), clear->GetVertexStart());
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 32, 0, 16}, red));
    EXPECT_EQ(Page(8192 + 256), clear->GetVertexStart());
    const SClearVertex* second = reinterpret_cast<const SClearVertex*>(clear->GetPageCpuAddress() + 8192 + 256);
    EXPECT_EQ(32.0f, second[0].Position[0]);
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 16, 0, 16}, red));
    EXPECT_EQ(Page(8192), clear->GetVertexStart()); // the first half again
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 48, 0, 16}, red));
    EXPECT_EQ(Page(8192 + 512), clear->GetVertexStart());
    EXPECT_EQ(1u, clear->GetVertexSlot());
    // Another depth is another vertex set.
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 48, 0, 16}, red, 0x0F, 0.75f));
    EXPECT_EQ(Page(8192 + 1024), clear->GetVertexStart());

    // Slots used by the buffer being filled are busy: after a full turn the vertices come from the GL side.
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 48, 0, 16}, red, 0x0F, 0.1f * i));
    }
    EXPECT_EQ(7u, clear->GetVertexSlot());
    client.m_ClearVertexMemory.assign(240, 0);
    const uint32_t from = transport->GetUsedBytes();
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 48, 0, 16}, red, 0x0F, 0.9f));
    ASSERT_FALSE(client.m_ClearVertexRequests.empty());
    EXPECT_EQ(std::make_pair(6u, 40u), client.m_ClearVertexRequests.back());
    EXPECT_EQ(0x77u, clear->GetVertexBufferHandle());
    const SClearVertex* gl = reinterpret_cast<const SClearVertex*>(client.m_ClearVertexMemory.data());
    EXPECT_EQ(48.0f, gl[0].Position[0]);
    EXPECT_EQ(0.9f, gl[3].Position[2]);
    EXPECT_EQ(0x31u, Word(from, 500) >> 24);
    bool found = false;
    for (const halTest::SToken& token : client.m_Tokens)
    {
        if (token.cursor == transport->GetCmdBufPtr() + from + 500)
        {
            found = true;
            EXPECT_EQ((std::vector<uint32_t>{0, 1, 0x77, 0x400}), token.payload);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ((std::vector<uint32_t>{0x78080003, 0x1028, 0, 0, 0}), Words(from, 504, 5));

    // Without vertex memory the clear writes nothing and answers 2.
    client.m_ClearVertexMemory.clear();
    const uint32_t used = transport->GetUsedBytes();
    EXPECT_EQ(RETVAL_FAILURE, ClearColor(t, {0, 40, 0, 16}, red, 0x0F, 0.3f));
    EXPECT_EQ(used, transport->GetUsedBytes());
    EXPECT_FALSE(clear->IsClearCommandOpen());
}

TEST_F(Gen6Clear, RefusedSpaceFlushesOnceAndSecondRefusalWritesNothing)
{
    STarget t(80, 16, 16);
    // Fill the buffer so that the reservation does not fit.
    uint8_t* cursor = nullptr;
    const uint32_t room = transport->GetAvailableSpace();
    ASSERT_EQ(RETVAL_SUCCESS, transport->GetSpace(room - 100, cursor));
    ASSERT_EQ(RETVAL_SUCCESS, transport->PutSpace(0));
    const uint32_t used = transport->GetUsedBytes();
    EXPECT_EQ(RETVAL_FAILURE, ClearColor(t, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(1u, client.m_FlushCalls);
    EXPECT_EQ(used, transport->GetUsedBytes());
    EXPECT_FALSE(clear->IsClearCommandOpen());
    EXPECT_EQ(0u, transport->GetReservedBytes());
    // When the flush makes room the clear goes into the new buffer.
    client.m_OnFlush = [&] { transport->FlushCommandBuffer(static_cast<FLUSH_TYPE>(0), 0); };
    ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 16, 0, 16}, {1, 0, 0, 1}));
    EXPECT_EQ(2u, client.m_FlushCalls);
    EXPECT_LT(transport->GetUsedBytes(), used);
}

TEST(Gen6ClearCreate, RefusedPageFailsCreateAndLeaksNothing)
{
    halTest::CRealContextFactories factories;
    ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
    ContextFactories().pClearProcessor = &CPrivateClearProcessor::Create;
    CTestClient client;
    client.SetGeneration6(true);
    client.Refuse(ECall::AllocatePipeControlPage, 2); // the first is the resource manager's tag page
    CContext* context = nullptr;
    EXPECT_FALSE(Succeeded(CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                            GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE,
                                            context)));
    EXPECT_EQ(nullptr, context);
    EXPECT_EQ(0u, client.Outstanding());

    client.ClearRefusals();
    ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                               GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                               MEMORY_ALLOCATION_HINT_NONE, context));
    CGen6ClearProcessor* clear = dynamic_cast<CGen6ClearProcessor*>(context->GetClearProcessor());
    ASSERT_NE(nullptr, clear);
    ASSERT_NE(nullptr, client.Find(clear->GetPageHandle()));
    const uint32_t released = client.Calls(ECall::DeallocatePipeControlPage);
    CContext::Delete(context);
    EXPECT_EQ(released + 2, client.Calls(ECall::DeallocatePipeControlPage)); // the page and the tag page
    EXPECT_EQ(0u, client.Outstanding());
}

} // namespace

namespace
{

// The view of a depth target over the given slices (the target's own view covers them all).
void ViewSlices(SDepthTarget& depth, uint32_t format, uint32_t width, uint32_t height, uint32_t first, uint32_t last)
{
    CSurface2DState::Delete(depth.target.view);
    ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, width, height, 0, 0,
                                                      first, last, 0, 0, SSurfaceFlags(), depth.target.resource,
                                                      depth.target.view));
}

const SCommand* FindRegisterLoad(const std::vector<SCommand>& commands, uint32_t reg)
{
    for (const SCommand& c : commands)
    {
        if (c.name == "LoadRegisterImmediate" && c.Get("register") == reg)
        {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

// The depth buffer's format code (bits 18 to 20 of word 1, with bits 21 and 22 for the hierarchical depth
// and separate stencil) and register 0x2124's load under workaround 47: 0x00080008 only for a 24-bit depth
// buffer without hierarchical depth.
TEST_F(Gen6Clear, DepthFormatCodeAndRegister2124)
{
    const struct
    {
        uint32_t format;
        bool hizBuffer;
        bool stencilNewer; // a depth-stencil format uses its hierarchical depth only when the stencil is newer
        bool workaround47;
        uint32_t code;
        bool hiz;
        uint32_t registerValue; // 0: no load of 0x2124
    } cases[] = {
        {37, false, false, true, 2, false, 0x00080008}, {38, false, false, true, 2, false, 0x00080008},
        {37, true, true, true, 3, true, 0x00080000},    {37, true, false, true, 2, false, 0x00080008},
        {35, false, false, true, 0, false, 0x00080000}, {35, true, true, true, 1, true, 0x00080000},
        {35, true, false, true, 0, false, 0x00080000},  {27, false, false, true, 1, false, 0x00080000},
        {64, false, false, true, 5, false, 0x00080000}, {37, false, false, false, 2, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + (c.hizBuffer ? " hiz buffer" : "") +
                     (c.stencilNewer ? " stencil newer" : "") + (c.workaround47 ? " wa47" : ""));
        client.SetWorkaround(47, 3, c.workaround47);
        Flush(); // each case in a buffer of its own: the vertex ring's slots are free again
        SDepthTarget depth(context->GetResourceManager(), c.format, 64, 32, c.hizBuffer, false);
        depth.record.StencilNewer = c.stencilNewer ? 1 : 0;
        const uint32_t from = transport->GetUsedBytes();
        ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 64, 0, 32}, 0.5f, 0, 255, true,
                                                          false));
        const std::vector<SCommand> commands = Since(from);
        const SCommand* buffer = Find(commands, "DepthBuffer");
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(0x24000000u + (c.hiz ? 0x00600000u : 0u) + (c.code << 18), Word(from, buffer->offset + 4));
        const SCommand* load = FindRegisterLoad(commands, 0x2124);
        if (c.registerValue == 0)
        {
            EXPECT_EQ(nullptr, load);
        }
        else
        {
            ASSERT_NE(nullptr, load);
            EXPECT_EQ(c.registerValue, load->Get("value"));
        }
    }
}

// What a clear that covers the level does to its record: a depth clear turns the hierarchical depth off
// (cancelling a pending resolve) while a separate stencil holds older contents, else on with no resolve
// pending; a stencil clear with the hierarchical depth on makes the separate stencil the newer. A view
// that leaves out a slice does not cover the level and changes nothing.
TEST_F(Gen6Clear, CoveringClearsSwitchTheHierarchicalDepth)
{
    const struct
    {
        const char* name;
        bool separateStencil;
        uint32_t slices, firstSlice, lastSlice;
        bool clearDepth, clearStencil;
        uint8_t valid, pending, newer;            // the record before
        uint8_t validAfter, pendingAfter, newerAfter;
        std::vector<std::pair<bool, bool>> switches; // (HiZ on, cancel)
    } cases[] = {
        {"depth over an older separate stencil", true, 1, 0, 0, true, false, 1, 1, 0, 0, 1, 0, {{false, true}}},
        {"depth without a separate stencil", false, 1, 0, 0, true, false, 0, 1, 0, 1, 0, 0, {{true, false}}},
        {"depth over a newer separate stencil", true, 1, 0, 0, true, false, 0, 1, 1, 1, 0, 1, {{true, false}}},
        {"depth and stencil", true, 1, 0, 0, true, true, 0, 1, 0, 1, 0, 1, {{true, false}}},
        {"stencil with hiz on", true, 1, 0, 0, false, true, 1, 1, 0, 1, 1, 1, {}},
        {"stencil with hiz off", true, 1, 0, 0, false, true, 0, 1, 0, 0, 1, 0, {}},
        {"all slices", false, 2, 0, 1, true, false, 0, 1, 0, 1, 0, 0, {{true, false}}},
        {"first slice only", false, 2, 0, 0, true, false, 0, 1, 0, 0, 1, 0, {}},
        {"last slice only", false, 2, 1, 1, true, false, 0, 1, 0, 0, 1, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Flush();
        SDepthTarget depth(context->GetResourceManager(), 37, 64, 32, true, c.separateStencil);
        if (c.slices != 1 || c.lastSlice != 0)
        {
            depth.target.resource->m_ArraySize = c.slices;
            ViewSlices(depth, 37, 64, 32, c.firstSlice, c.lastSlice);
        }
        depth.record.HiZValid = c.valid;
        depth.record.HiZResolvePending = c.pending;
        depth.record.StencilNewer = c.newer;
        client.m_HiZSwitches.clear();
        ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(depth.target.Handle(), {0, 64, 0, 32}, 0.5f, 3, 255,
                                                          c.clearDepth, c.clearStencil));
        EXPECT_EQ(c.validAfter, depth.record.HiZValid);
        EXPECT_EQ(c.pendingAfter, depth.record.HiZResolvePending);
        EXPECT_EQ(c.newerAfter, depth.record.StencilNewer);
        EXPECT_EQ(c.switches, client.m_HiZSwitches);
    }
}

// The record's clear depth: a level never fast-cleared (999) takes the depth of its first clear, later
// clears that are not fast leave it; a fast stencil-only clear writes the depth the record holds, so that
// clearing the stencil does not change the depth.
TEST_F(Gen6Clear, RecordClearDepthStoredOnceAndKeptByStencilClears)
{
    SDepthTarget plain(context->GetResourceManager(), 37, 64, 32, false, false);
    ASSERT_EQ(kNoClearDepth, plain.record.ClearDepth);
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(plain.target.Handle(), {0, 64, 0, 32}, 0.25f, 0, 255, true,
                                                      false));
    EXPECT_EQ(0.25f, plain.record.ClearDepth);
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(plain.target.Handle(), {0, 64, 0, 32}, 0.75f, 0, 255, true,
                                                      false));
    EXPECT_EQ(0.25f, plain.record.ClearDepth);

    SDepthTarget hiz(context->GetResourceManager(), 37, 64, 32, true, true);
    hiz.record.HiZValid = 1;
    hiz.record.StencilNewer = 1;
    hiz.record.ClearDepth = 0.5f;
    const uint32_t from = transport->GetUsedBytes();
    ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(hiz.target.Handle(), {0, 64, 0, 32}, 1.0f, 9, 255, false, true));
    const std::vector<SCommand> commands = Since(from);
    const SCommand* params = Find(commands, "ClearParameters");
    ASSERT_NE(nullptr, params);
    // 0.5 of the 24-bit range: 0.5 x 16777215 + 0.5, truncated.
    const uint32_t half = static_cast<uint32_t>(0.5 * 16777215.0 + 0.5);
    EXPECT_EQ((std::vector<uint32_t>{0x79108000, half, 0}), Words(from, params->offset, 3));
    EXPECT_EQ(0.5f, hiz.record.ClearDepth);
}

// Fast clears the hardware cannot do: a 16-bit depth buffer whose width is not a multiple of 16 (workaround
// 46), a first level of 3 or more, and a level or slice that starts on a row that is not a multiple of 4
// (workaround 20), rows counted with the level's offset below level 0.
TEST_F(Gen6Clear, FastClearRefusedWhereTheHardwareCannot)
{
    const struct
    {
        const char* name;
        uint32_t format, width, height, firstMip;
        bool workaround46, workaround20;
        bool fast;
    } cases[] = {
        {"16-bit, width 40", 64, 40, 32, 0, true, false, false},
        {"16-bit, width 40, no workaround", 64, 40, 32, 0, false, false, true},
        {"16-bit, width 48", 64, 48, 32, 0, true, false, true},
        {"24-bit, width 40", 37, 40, 32, 0, true, false, true},
        {"level 3", 37, 64, 8, 3, false, true, false},
        {"level 3, no workaround", 37, 64, 8, 3, false, false, true},
        {"level 2 on row 8", 37, 64, 8, 2, false, true, true},
        {"level 1 on row 6", 37, 64, 6, 1, false, true, false},
        {"level 1 on row 6, no workaround", 37, 64, 6, 1, false, false, true},
        {"level 1 on row 12", 37, 64, 12, 1, false, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        client.SetWorkaround(46, 6, c.workaround46);
        client.SetWorkaround(20, 7, c.workaround20);
        CSurface2DResource* resource = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, c.width * c.height * 8, 0, 0, c.width,
                                                             c.height, 4, 1, 1, 0, RESOURCE_BINDING_DEPTH_STENCIL,
                                                             resource));
        CSurface2DState* view = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(c.format), 0, c.width, c.height,
                                                          c.firstMip, c.firstMip, 0, 0, 0, 0, SSurfaceFlags(),
                                                          resource, view));
        SDepthStencilResourceData record;
        std::memset(&record, 0, sizeof(record));
        record.HiZValid = 1;
        EXPECT_EQ(c.fast, clear->CanEnableFastClear({0, 8, 0, 4}, true, false, 0, 255, view, &record));
        CSurface2DState::Delete(view);
        CSurface2DResource::Delete(resource);
    }
}

// Sample positions of the colour clear's multisample state: two samples take the standard positions only
// with sample pattern 0.
TEST_F(Gen6Clear, MultisamplePositionsBySampleCountAndPattern)
{
    const struct
    {
        uint32_t samples, pattern;
        uint32_t word1, positions;
    } cases[] = {
        {1, 0, 0, 0x88888888}, {2, 0, 4, 0x44CC44CC}, {2, 1, 4, 0}, {4, 0, 4, 0xAE2AE662}, {4, 1, 4, 0xAE2AE662},
    };
    uint32_t identity = 300;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.samples) + " samples, pattern " + std::to_string(c.pattern));
        STarget t(80, 32, 32, 0, c.samples, ++identity);
        t.resource->m_SamplePattern = c.pattern;
        const uint32_t from = transport->GetUsedBytes();
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 32, 0, 32}, {1, 0, 0, 1}));
        const std::vector<SCommand> commands = Since(from);
        const SCommand* ms = Find(commands, "MultisampleState");
        ASSERT_NE(nullptr, ms);
        EXPECT_EQ((std::vector<uint32_t>{0x790D0001, c.word1, c.positions}), Words(from, ms->offset, 3));
    }
}

// A packed sRGB target encodes each colour component by the sRGB rule, including the linear segment below
// its knee, where the power curve gives other bytes.
TEST_F(Gen6Clear, PackedSrgbLinearSegment)
{
    auto encode = [](float linear)
    {
        const double c = linear;
        const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
        return static_cast<uint32_t>(std::floor(s * 255.0 + 0.5));
    };
    const SColor cases[] = {{0.001f, 0.0002f, 0.0025f, 1.0f}, {0.0005f, 0.003f, 0.0015f, 0.25f}};
    for (const SColor& colour : cases)
    {
        const uint32_t r = encode(colour.Red);
        const uint32_t g = encode(colour.Green);
        const uint32_t b = encode(colour.Blue);
        const uint32_t a = static_cast<uint32_t>(std::floor(colour.Alpha * 255.0 + 0.5)); // alpha stays linear
        STarget t(89, 64, 16, 1, 1, 400);
        ASSERT_EQ(RETVAL_SUCCESS, ClearColor(t, {0, 64, 0, 16}, colour));
        ASSERT_EQ(2u, clear->GetPackingMode());
        const SClearVertex* v = reinterpret_cast<const SClearVertex*>(clear->GetPageCpuAddress() +
                                                                      (clear->GetVertexStart() - Page(0)));
        EXPECT_EQ((a << 24) | (r << 16) | (g << 8) | b, StoredBits(v[0].Attribute[0]))
            << colour.Red << " " << colour.Green << " " << colour.Blue;
    }
}

namespace
{

// The generation 6 state processor with its sample-mask and depth-clear-enable calls noted in order.
class CSampleMaskNotes : public CGen6_0StateProcessor
{
public:
    explicit CSampleMaskNotes(CContext* context) : CGen6_0StateProcessor(context) {}
    bool SetSampleMask(unsigned mask) override
    {
        notes.push_back("SetSampleMask(" + std::to_string(mask) + ")");
        return CGen6_0StateProcessor::SetSampleMask(mask);
    }
    static std::vector<std::string> notes;
};
std::vector<std::string> CSampleMaskNotes::notes;

CPrivateStateProcessor* ConstructSampleMaskNotes(CContext* context)
{
    return new CSampleMaskNotes(context);
}

} // namespace

// A fast clear drawn through the state processor writes every sample: the sample mask is opened before the
// windower's depth-clear enable; a clear that is not fast leaves the mask.
TEST(Gen6ClearState, FastClearOpensTheSampleMask)
{
    halTest::CRealContextFactories factories;
    ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
    ContextFactories().pClearProcessor = &CPrivateClearProcessor::Create;
    STATE_PROCESSOR_CONSTRUCTOR* table = StateProcessorConstructors();
    const uint32_t gen6 = static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0);
    const STATE_PROCESSOR_CONSTRUCTOR saved = table[gen6];
    table[gen6] = &ConstructSampleMaskNotes;
    CTestClient client;
    client.SetGeneration6(true);
    CContext* context = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                               GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                               MEMORY_ALLOCATION_HINT_NONE, context));
    table[gen6] = saved;
    CGen6ClearProcessor* clear = dynamic_cast<CGen6ClearProcessor*>(context->GetClearProcessor());
    ASSERT_NE(nullptr, clear);
    ASSERT_NE(nullptr, dynamic_cast<CSampleMaskNotes*>(context->GetStateProcessor()));
    CSampleMaskNotes::notes.clear();
    clear->SetDeviceSpecificClearState(false, {0, 8, 0, 8}, false, 0.5f, false, nullptr);
    EXPECT_TRUE(CSampleMaskNotes::notes.empty());
    clear->SetDeviceSpecificClearState(true, {0, 8, 0, 8}, false, 0.5f, false, nullptr);
    EXPECT_EQ((std::vector<std::string>{"SetSampleMask(4294967295)"}), CSampleMaskNotes::notes);
    CContext::Delete(context);
}
