// Direct-state emission of the generation 4 leaves, read back through the command decoder: what a sync
// writes for a dirty set, the sizes reserved for a sync and a full send across render cores and
// workarounds, the padded URB fence, the pipeline-tag rule, the one-shot flush of the read-after-write
// hazard, the later generations' commands after the tag, and the token validation.
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/TestGen4Leaf.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{

using cmdDecode::SCommand;
using Workaround = std::pair<uint32_t, uint32_t>;

// The fixture installs this as the state processor factory, so the leaf follows the render core
// the context was created with. A core without a case of its own gets the last leaf.
RETVAL MakeLeafOfCore(CContext* context, CStateProcessorInterface*& out)
{
    switch (context->GetRenderCore())
    {
    case GFXCORE_GEN4_0:
        return MakeLeaf<CGen4_0StateProcessor>(context, out);
    case GFXCORE_GEN4_5:
        return MakeLeaf<CMarlowGAStateProcessor>(context, out);
    case GFXCORE_GEN5:
        return MakeLeaf<CGen5_5StateProcessor>(context, out);
    default:
        return MakeLeaf<CGen5_75StateProcessor>(context, out);
    }
}

// Opcodes of the test client's headers that start on a 64-byte boundary (their padding varies).
bool IsAlignedHeader(uint8_t opcode)
{
    // The vertex buffer token 0x32 and the drawing rectangle token 0x2E are not in the list: their
    // headers need no alignment, so they do not loosen an exact size check.
    return opcode == 0x2F || opcode == 0x38 || opcode == halTest::kBindingTableHeaderOpcode ||
           opcode == 0x3E || opcode == 0x3F;
}

// The outcome of one sync or send. Bytes and commands are copies, but the cursors inside the
// tokens point into the fixture's storage, which the next Write refills; use the commands' offsets
// into data instead.
struct SWritten
{
    bool ok = false;
    uint32_t bytes = 0;
    std::vector<uint8_t> data;
    std::vector<halTest::SToken> tokens;
    std::vector<SCommand> commands;

    std::vector<std::string> Names() const { return cmdDecode::Names(commands); }
    bool Has(const std::string& name) const
    {
        const std::vector<std::string> names = Names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Returns the first command of that name, or null if there is none. The pointer lies inside
    // this object and is valid only as long as it is.
    const SCommand* Find(const std::string& name) const
    {
        for (const SCommand& c : commands)
        {
            if (c.name == name)
            {
                return &c;
            }
        }
        return nullptr;
    }
    // Tells the size test whether the written bytes must equal the reserved size or may stay below
    // it.
    bool AlignedHeaderDue() const
    {
        return std::any_of(tokens.begin(), tokens.end(),
                           [](const halTest::SToken& t) { return IsAlignedHeader(t.opcode); });
    }
};

// A context of one render core with the real HAL objects and the core's leaf; direct dirt and the flush
// requests start clear, and the cursor sits 'offset' bytes past a 64-byte boundary.
struct EmissionFixture
{
    // The factories are global, so they are saved first and replaced before Create, which builds
    // the processors from them. Workarounds passed here are known to the client before the context
    // exists; a test that calls SetWorkaround later changes them on a finished context.
    explicit EmissionFixture(uint32_t core, std::initializer_list<Workaround> workarounds = {},
                             GHAL3D_DRIVER_MODEL_TYPE model = GHAL3D_DRIVER_MODEL_1)
        : saved(ContextFactories())
    {
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &MakeLeafOfCore;
        ContextFactories().pClearProcessor = &NoObject<CClearProcessorInterface>;
        for (const Workaround& w : workarounds)
        {
            client.SetWorkaround(w.first, w.second);
        }
        CContext::Create(&client, PLATFORM_STR{1, 0, 0, core}, GHAL3D_CLIENT_GL, model, GHAL3D_CONTEXT_NORMAL,
                         MEMORY_ALLOCATION_HINT_NONE, context);
        if (context != nullptr)
        {
            // Stays null when creation fails, which is why the tests assert p before using it. The
            // cast goes down step by step from the interface the context hands out.
            p = static_cast<CGen4PublicStateProcessor*>(
                static_cast<CPrivateStateProcessor*>(context->GetStateProcessor()));
        }
        if (p != nullptr)
        {
            // A new context may start with dirty state and flush requests. They are cleared so
            // that a sync writes just what the test marks, with no extra flush or tag.
            ClearDirect();
            Sw().ColorCalculatorFlushRequest = 0;
            Sw().DepthClearFlushRequest = 0;
            Sw().ClipperFlushRequest = 0;
            p->GetGen4Context()->Api.VertexCacheInvalidate = 0;
        }
    }
    // The context goes first, while the client it was created with still exists as a member; the
    // global factories are then given back for the next test.
    ~EmissionFixture()
    {
        CContext::Delete(context);
        ContextFactories() = saved;
    }

    G4HDL::S3DStateContext& Hw() const { return p->GetGen4Context()->Hw; }
    SGen4SoftwareState& Sw() const { return p->GetGen4Context()->Sw; }
    void ClearDirect() const
    {
        std::memset(Hw().DirectStateDirtyFlags, 0, sizeof(Hw().DirectStateDirtyFlags));
    }
    // Sets the mark directly in the hardware context, without going through a setter. Bit 49, for
    // example, is bit 49 of word 0, and bit 64 would be bit 0 of word 1.
    void Mark(std::initializer_list<uint32_t> bits) const
    {
        for (uint32_t bit : bits)
        {
            Hw().DirectStateDirtyFlags[bit / 64] |= 1ull << (bit % 64);
        }
    }
    uint64_t Word0() const { return Hw().DirectStateDirtyFlags[0]; }
    CPrivateResourceManager* Manager() const { return context->GetResourceManager(); }
    uint32_t TagSize() const
    {
        return context->GetCommandTransport()->GetCommandProcessor()->GetPipelineControlSize_MAC();
    }

    // A sync (or full send) into a fresh buffer, decoded with the tokens the client recorded on the way.
    SWritten Write(bool send, uint32_t offset = 0)
    {
        SWritten w;
        // The fill is not zero, so zero padding found later was really written by the processor.
        storage.assign(16384, 0xCD);
        // Moves up to the next 64-byte boundary, then adds the offset. An address 16 past a
        // boundary needs (64 - 16) % 64 = 48 more bytes; the outer remainder turns 64 into 0 for
        // an address already aligned.
        uint8_t* start =
            storage.data() + ((64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64) + offset;
        unsigned char* cursor = start;
        // The client's token list grows over its whole life, so only the entries from this index
        // on belong to this call.
        const size_t firstToken = client.m_Tokens.size();
        w.ok = send ? p->SendState(cursor) : p->SyncState(cursor);
        w.bytes = static_cast<uint32_t>(cursor - start);
        w.data.assign(start, start + w.bytes);
        w.tokens.assign(client.m_Tokens.begin() + static_cast<std::ptrdiff_t>(firstToken),
                        client.m_Tokens.end());
        // Token bytes belong to the client and are not commands, so the decoder must be told where
        // they lie. Offsets are used since it reads the copy in data and not the storage.
        std::vector<uint32_t> tokenOffsets;
        for (const halTest::SToken& t : w.tokens)
        {
            tokenOffsets.push_back(static_cast<uint32_t>(t.cursor - start));
        }
        // Runs of no-ops become one entry, so the expected names do not depend on the length of
        // the padding.
        w.commands = cmdDecode::FoldNoops(
            cmdDecode::Decode(w.data.data(), w.bytes, cmdDecode::EGeneration::Gen4, tokenOffsets));
        return w;
    }
    SWritten Sync(uint32_t offset = 0) { return Write(false, offset); }
    SWritten Send() { return Write(true); }

    halTest::CTestClient client;
    SContextFactories saved;
    CContext* context = nullptr;
    CGen4PublicStateProcessor* p = nullptr;
    std::vector<uint8_t> storage;
};

// Copies instead of casting, since the offset need not be aligned for a 32-bit read. The caller
// must keep offset + 4 within the bytes.
uint32_t Dword(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(Gen4Emission, OnlyVertexBufferThree)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    for (uint32_t k = 0; k < 5; ++k)
    {
        // The patch image has two leading dwords and then five for each buffer, so those of buffer
        // 3 are dwords 17 to 21.
        f.Hw().VertexBufferPatch.Dw[2 + 5 * 3 + k] = 0xA0 + k;
    }
    f.Mark({S_VERTEX_BUFFER + 3});
    const SWritten w = f.Sync();
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.Names(), (std::vector<std::string>{"Token", "VertexBuffers"}));
    ASSERT_EQ(w.tokens.size(), 1u);
    // A zero, the number of buffers, and the five patch dwords of buffer 3. The other sixteen must
    // not appear.
    const std::vector<uint32_t> payload = {0, 1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_EQ(w.tokens[0].payload, payload);
    const SCommand* vb = w.Find("VertexBuffers");
    ASSERT_NE(vb, nullptr);
    // The length field counts the dwords minus two: one header and four for the buffer make 5,
    // hence 3.
    EXPECT_EQ(Dword(w.data, vb->offset) & 0xFFu, 3u);
    EXPECT_EQ(vb->Get("count"), 1u);
    EXPECT_EQ(vb->Get("vb0.index"), 3u);
    // The command image has one header dword and four for each buffer, so buffer 3 starts at dword
    // 13 and fills 16 bytes.
    EXPECT_EQ(std::memcmp(w.data.data() + vb->offset + 4, &f.Hw().VertexBuffers.Dw[1 + 4 * 3], 16), 0);
    // Writing an element must also clear its mark, or the next sync would send it again.
    EXPECT_EQ(f.Word0(), 0u);
}

// Of the four-element arrays, a sync writes the one element whose bit is on, whichever it is.
TEST(Gen4Emission, OneDirtyElementOfAnArray)
{
    using Images = SCommandImage<4>(G4HDL::S3DStateContext::*)[4];
    struct Case
    {
        uint32_t firstBit;
        Images images;
        const char* name;
    };
    const Case cases[] = {
        {S_CHROMA_KEY, &G4HDL::S3DStateContext::ChromaKey, "ChromaKey"},
        {S_STREAM_VERTEX_BUFFER_INDEX, &G4HDL::S3DStateContext::PerIndex, "StreamVertexBufferIndex"},
    };
    for (const Case& c : cases)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(k));
            EmissionFixture f(7);
            ASSERT_NE(f.p, nullptr);
            // Each element carries its own number in dword 2, read back below at byte 8. With bit
            // 2 marked the list must be exactly 0xE2, which rules out a wrong element as well as
            // extra ones.
            for (uint32_t i = 0; i < 4; ++i)
            {
                (f.Hw().*c.images)[i].Dw[2] = 0xE0 + i;
            }
            f.Mark({c.firstBit + k});
            const SWritten w = f.Sync();
            ASSERT_TRUE(w.ok);
            std::vector<uint32_t> written;
            for (const SCommand& command : w.commands)
            {
                if (command.name == c.name)
                {
                    written.push_back(Dword(w.data, command.offset + 8));
                }
            }
            EXPECT_EQ(written, std::vector<uint32_t>{0xE0 + k});
        }
    }
}

// Sync sizes are exact unless an aligned header's padding is due; send sizes are upper bounds.
TEST(Gen4Emission, SizesCoverWhatIsWritten)
{
    // Groups of direct-state bits, some given by number. Several sets combine commands that bring
    // padding, a token or other commands with them.
    const std::vector<std::vector<uint32_t>> dirtySets = {
        {S_VERTEX_BUFFER + 3},
        {S_CONSTANT_COLOR},
        {S_STATE_BASE_ADDRESS},
        {S_DEPTH_BUFFER, S_BINDING_TABLE_POINTERS},
        {S_URB_FENCE},
        {S_CS_URB_STATE, S_PIPELINE_SELECT},
        {S_PIPELINE_FLUSH, S_VERTEX_ELEMENTS, S_INDEX_BUFFER, S_DRAWING_RECTANGLE},
        {S_AA_LINE_PARAMETERS, S_STREAM_VERTEX_BUFFER_INDEX + 2, 47, 48, 49, 50, 51, 52},
        {S_CHROMA_KEY, S_CHROMA_KEY + 3, S_LINE_STIPPLE, S_POLYGON_STIPPLE_PATTERN, S_SAMPLER_PALETTE,
         S_CONSTANT_BUFFER},
    };
    const std::vector<std::vector<Workaround>> workaroundSets = {
        {}, {{12, 7}}, {{17, 0}}, {{21, 3}}, {{31, 0}}, {{31, 5}}, {{41, 3}}, {{46, 4}},
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const std::vector<Workaround>& was : workaroundSets)
        {
            // The index one past the last set stands for everything dirty, so the loop runs once
            // more than there are sets.
            for (size_t set = 0; set <= dirtySets.size(); ++set)
            {
                const bool everything = set == dirtySets.size();
                SCOPED_TRACE("core " + std::to_string(core) + ", workaround " +
                             (was.empty()
                                  ? std::string("none")
                                  : std::to_string(was[0].first) + "." + std::to_string(was[0].second)) +
                             ", dirty set " + std::to_string(set));
                EmissionFixture f(core);
                ASSERT_NE(f.p, nullptr);
                for (const Workaround& w : was)
                {
                    // Set on the finished context, so the size calls and the writes below must
                    // agree on workarounds looked up as they run.
                    f.client.SetWorkaround(w.first, w.second);
                }
                // With a count of 0 the vertex elements would produce no command, and that dirty
                // set would not test their size.
                f.p->GetGen4Context()->Api.VertexElementCount = 3;
                if (everything)
                {
                    // Bits 0 to 52, all in word 0.
                    f.Hw().DirectStateDirtyFlags[0] = (1ull << 53) - 1;
                }
                for (uint32_t bit : everything ? std::vector<uint32_t>{} : dirtySets[set])
                {
                    f.Mark({bit});
                }
                // Validation can mark further commands that depend on the dirty ones. It has to
                // run before the size is asked for, so that the reservation includes them.
                f.p->ValidateState();
                const uint32_t syncSize = f.p->GetSyncStateSize();
                // Starts 8 bytes past a boundary, so an aligned header really needs padding.
                const SWritten sync = f.Sync(8);
                ASSERT_TRUE(sync.ok);
                if (sync.AlignedHeaderDue())
                {
                    EXPECT_LE(sync.bytes, syncSize);
                }
                else
                {
                    EXPECT_EQ(sync.bytes, syncSize);
                }
                const uint32_t sendSize = f.p->GetSendStateSize();
                const SWritten send = f.Send();
                ASSERT_TRUE(send.ok);
                EXPECT_LE(send.bytes, sendSize);
                // A full send leaves nothing marked, whatever was dirty before it.
                EXPECT_EQ(f.p->GetSyncStateSize(), 0u);
            }
        }
    }
}

// 648 bytes of fixed commands, 17 vertex buffers of 16 bytes and 64 bytes of fence padding.
TEST(Gen4Emission, SendSizeOnRenderCore3)
{
    EmissionFixture f(3);
    ASSERT_NE(f.p, nullptr);
    GhalInterface& c = f.client;
    // The state cache's memory manager has made both heaps, so the base-address header is due.
    const auto* priv = static_cast<const CGen4PrivateStateProcessor*>(f.p);
    ASSERT_NE(priv->GetGeneralStateHeap(), nullptr);
    ASSERT_NE(priv->GetSurfaceStateHeap(), nullptr);
    // Header sizes belong to the client, so they are asked for and not written as numbers. Only
    // the base-address header is given real memory; the others get null where they take a handle.
    const uint32_t headers = c.getIndirectStateBaseAddressPatchHeaderSize(
                                 priv->GetGeneralStateHeap()->GetKernelObject(),
                                 priv->GetSurfaceStateHeap()->GetKernelObject()) +
                             c.getDepthBufferPatchHeaderSize(nullptr) +
                             c.getBindingTablePatchHeaderSize(nullptr) +
                             c.getDrawingRectanglePatchHeaderSize() +
                             c.getIndexBufferPatchHeaderSize(nullptr) + c.getVertexBufferPatchHeaderSize();
    // If the tag size were 0, the sum below could not show that the tag is included.
    ASSERT_GT(f.TagSize(), 0u);
    // 648 + 17 * 16 + 64 = 984, plus what the client and the tag add.
    EXPECT_EQ(f.p->GetSendStateSize(), 984u + headers + f.TagSize());
}

// What follows the pipeline tag of a full send.
TEST(Gen4Emission, LaterGenerationsAppendAfterTheTag)
{
    struct Row
    {
        uint32_t core;
        std::vector<Workaround> workarounds;
        uint32_t bytesAfterTag;
        std::vector<std::string> names;
    };
    // The two longer lists are built from this one, as each later set only appends to it.
    const std::vector<std::string> gen4_5 = {"AALineParameters", "StreamVertexBufferIndex",
                                             "StreamVertexBufferIndex", "StreamVertexBufferIndex",
                                             "StreamVertexBufferIndex"};
    std::vector<std::string> withLoad = gen4_5;
    withLoad.push_back("LoadRegisterImmediate");
    std::vector<std::string> gen5_75 = gen4_5;
    for (const char* n : {"SeparateStencilBuffer", "HierDepthBuffer", "ClearParameters", "MonoFilterSize",
                          "LoadRegisterImmediate", "LoadRegisterImmediate"})
    {
        gen5_75.push_back(n);
    }
    // Core 4 gives 76 bytes. The register load of workaround 31.5 adds 12 to make 88, and the six
    // further commands of core 7 add 64 to make 140. The plain core 4 row must stay ahead of core
    // 7, whose size check uses its result.
    const Row rows[] = {
        {3, {}, 0, {}},
        {4, {}, 76, gen4_5},
        {4, {{31, 5}}, 88, withLoad},
        {7, {}, 140, gen5_75},
    };
    uint32_t sendSize4 = 0;
    for (const Row& r : rows)
    {
        SCOPED_TRACE("core " + std::to_string(r.core) + (r.workarounds.empty() ? "" : " with 31.5"));
        EmissionFixture f(r.core, {});
        ASSERT_NE(f.p, nullptr);
        for (const Workaround& w : r.workarounds)
        {
            f.client.SetWorkaround(w.first, w.second);
        }
        const uint32_t size = f.p->GetSendStateSize();
        const SWritten w = f.Send();
        ASSERT_TRUE(w.ok);
        // The base state ends with the constant buffer and the tag (which render core 4 does not write).
        const std::vector<std::string> names = w.Names();
        auto end = std::find(names.begin(), names.end(), "ConstantBuffer");
        ASSERT_NE(end, names.end());
        // Moves on to the tag only if it follows directly. Without one, the constant buffer itself
        // is the end of the base state.
        if (end + 1 != names.end() && *(end + 1) == "PipeControl")
        {
            ++end;
        }
        // Names are taken from the commands one for one, so an index into the names is valid for
        // the commands too.
        const SCommand& last = w.commands[static_cast<size_t>(end - names.begin())];
        // Offset plus four bytes for each dword is the end of the last base command; everything
        // after it is the generation's own part.
        EXPECT_EQ(w.bytes - (last.offset + 4 * last.dwords), r.bytesAfterTag);
        EXPECT_EQ(std::vector<std::string>(end + 1, names.end()), r.names);
        if (r.core == 4 && r.workarounds.empty())
        {
            sendSize4 = size;
        }
        if (r.core == 7)
        {
            // The reserved size exceeds that of core 4 by the same 64 bytes and by two patch
            // headers. The headers are reserved although no token shows up in the expected names,
            // one reason why a send size is an upper bound.
            EXPECT_EQ(size, sendSize4 + 64 + f.client.getStencilBufferPatchHeaderSize(nullptr) +
                                f.client.getHeirDepthBufferPatchHeaderSize(nullptr));
        }
    }
}

TEST(Gen4Emission, FullSendWritesEveryCommandInOrder)
{
    EmissionFixture f(3);
    ASSERT_NE(f.p, nullptr);
    const SWritten w = f.Send();
    ASSERT_TRUE(w.ok);
    std::vector<std::string> names;
    for (const std::string& n : w.Names())
    {
        // Tokens and padding depend on the client and on the cursor; leaving them out keeps the
        // check to the order of the commands.
        if (n != "Token" && n != "Noop")
        {
            names.push_back(n);
        }
    }
    const std::vector<std::string> expected = {"Flush",
                                               "PipelineSelect",
                                               "CSURBState",
                                               "StateBaseAddress",
                                               "SystemInstructionPointer",
                                               "ChromaKey",
                                               "ChromaKey",
                                               "ChromaKey",
                                               "ChromaKey",
                                               "ConstantColor",
                                               "DepthBuffer",
                                               "GlobalDepthOffsetClamp",
                                               "LineStipple",
                                               "PolygonStippleOffset",
                                               "PolygonStipplePattern",
                                               "SamplerPaletteLoad",
                                               "IndexBuffer",
                                               "VertexBuffers",
                                               "VertexElements",
                                               "VertexFetchStatistics",
                                               "BindingTablePointers",
                                               "DrawingRectangle",
                                               "PipelinedStatePointers",
                                               "URBFence",
                                               "ConstantBuffer",
                                               "PipeControl"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(w.Find("VertexBuffers")->Get("count"), 17u);
    const auto token = std::find_if(w.tokens.begin(), w.tokens.end(),
                                    [](const halTest::SToken& t) { return t.opcode == 0x32; });
    ASSERT_NE(token, w.tokens.end());
    // Two leading dwords and five for each of the 17 buffers: 2 + 17 * 5 = 87.
    EXPECT_EQ(token->payload.size(), 87u);
    EXPECT_EQ(token->payload[1], 17u);
    // One header and two dwords for each of 18 elements: 1 + 18 * 2 = 37. A full send writes the
    // whole image, whatever the element count of the API record.
    EXPECT_EQ(w.Find("VertexElements")->dwords, 37u);
    EXPECT_EQ(w.Find("URBFence")->Get("reallocate"), 0x3Fu);
    // The six reallocate bits are written once and then removed from the image, so that a later
    // fence does not reallocate what has not changed.
    EXPECT_EQ(f.Hw().UrbFence.Dw[0] & (0x3Fu << 8), 0u);
    EXPECT_EQ(f.Word0(), 0u);
    // The shadow must hold what was last written, because later validation compares against it to
    // drop unchanged commands.
    EXPECT_EQ(std::memcmp(&f.p->GetShadow().LineStipple, &f.Hw().LineStipple, sizeof(f.Hw().LineStipple)), 0);
}

TEST(Gen4Emission, PaddedFenceEightBytesPastABoundary)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    f.Hw().UrbFence.Dw[0] |= 0x3Fu << 8;
    f.Mark({S_URB_FENCE});
    // 12 bytes of fence and 64 of padding.
    EXPECT_EQ(f.p->GetSyncStateSize(), 76u);
    const SWritten w = f.Sync(8);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.bytes, 76u);
    // From 8 bytes past a boundary, 56 bytes of padding lead to the next one. The fence takes 12
    // there and the remaining 8 follow it: 56 + 12 + 8 = 76, so the total is the same for any
    // starting point.
    EXPECT_TRUE(std::all_of(w.data.begin(), w.data.begin() + 56, [](uint8_t b) { return b == 0; }));
    // Compared with the shadow and not with the image, whose reallocate bits have been cleared by
    // now.
    EXPECT_EQ(std::memcmp(w.data.data() + 56, f.p->GetShadow().UrbFence.Dw, 12), 0);
    // The mask hides the byte with the reallocate bits. The low byte is the length, 3 dwords minus
    // 2 = 1.
    EXPECT_EQ(Dword(w.data, 56) & 0xFFFF00FFu, 0x60000001u);
    EXPECT_TRUE(std::all_of(w.data.begin() + 68, w.data.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(f.Hw().UrbFence.Dw[0] & (0x3Fu << 8), 0u);
}

TEST(Gen4Emission, UnpaddedFenceAndTheDummyPrimitive)
{
    {
        EmissionFixture f(4, {}, GHAL3D_DRIVER_MODEL_2);
        ASSERT_NE(f.p, nullptr);
        f.Mark({S_URB_FENCE});
        // Under this driver model the fence goes out bare, even at a cursor 8 bytes past a
        // boundary.
        EXPECT_EQ(f.p->GetSyncStateSize(), 12u);
        const SWritten w = f.Sync(8);
        EXPECT_EQ(w.Names(), (std::vector<std::string>{"URBFence"}));
    }
    {
        EmissionFixture f(4, {{41, 3}});
        ASSERT_NE(f.p, nullptr);
        f.Mark({S_URB_FENCE});
        // Two padded fences of 76 bytes around a primitive of 24: 76 + 24 + 76 = 176.
        EXPECT_EQ(f.p->GetSyncStateSize(), 176u);
        const SWritten w = f.Sync();
        EXPECT_EQ(w.bytes, 176u);
        // The cursor starts on a boundary, so no padding comes before the first fence. The
        // primitive ends 100 bytes in, and 28 more bring the second fence to 128.
        EXPECT_EQ(w.Names(),
                  (std::vector<std::string>{"URBFence", "Noop", "3DPrimitive", "Noop", "URBFence", "Noop"}));
    }
}

TEST(Gen4Emission, NothingDirtyOrNoCursorWritesNothing)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    EXPECT_EQ(f.p->GetSyncStateSize(), 0u);
    SWritten w = f.Sync();
    // The result says whether anything was written, so false with nothing dirty is not an error.
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.bytes, 0u);

    f.Mark({S_CONSTANT_COLOR, S_BINDING_TABLE_POINTERS});
    f.Sw().ClipperFlushRequest = 1;
    // A null cursor must leave marks and requests alone; if they were consumed, the state would
    // never reach the hardware in a later sync.
    unsigned char* none = nullptr;
    EXPECT_FALSE(f.p->SyncState(none));
    EXPECT_FALSE(f.p->SendState(none));
    EXPECT_EQ(f.Word0(), (1ull << S_CONSTANT_COLOR) | (1ull << S_BINDING_TABLE_POINTERS));
    EXPECT_EQ(f.Sw().ClipperFlushRequest, 1u);
}

// A value set back to what was last written before the next sync produces no command.
TEST(Gen4Emission, LineStippleChangedAndChangedBack)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    // Fills the shadow with the values that the later changes are compared with.
    ASSERT_TRUE(f.Send().ok);
    const uint32_t pattern = f.Hw().LineStipple.Dw[1] & 0xFFFFu;
    // The first call changes the pattern and the second restores it. A mark left by either must be
    // gone once validation has run, or the size would not be 0.
    f.p->SetLineStipplePattern(pattern ^ 0x0F0Fu);
    f.p->SetLineStipplePattern(pattern);
    f.p->ValidateState();
    EXPECT_EQ(f.p->GetSyncStateSize(), 0u);
    const SWritten w = f.Sync();
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.bytes, 0u);
}

TEST(Gen4Emission, ChangedStreamerUrbStateResendsTheFenceAndConstants)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    ASSERT_TRUE(f.Send().ok);
    // Changes the image itself. A mark alone would not do, as validation may drop a command equal
    // to its shadow.
    f.Hw().UrbState.Dw[1] ^= 0x10;
    f.Mark({S_CS_URB_STATE});
    f.p->ValidateState();
    const SWritten w = f.Sync();
    std::vector<std::string> commands;
    for (const std::string& n : w.Names())
    {
        // Padding follows the cursor position and the tag follows the issued tag number; neither
        // is the subject here.
        if (n != "Noop" && n != "PipeControl")
        {
            commands.push_back(n);
        }
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"CSURBState", "URBFence", "ConstantBuffer"}));
    ASSERT_NE(w.Find("URBFence"), nullptr);
    EXPECT_EQ(w.Find("URBFence")->Get("reallocate"), 0x20u); // the command streamer's bit only
}

TEST(Gen4Emission, DepthBufferResendsFencePointersAndConstants)
{
    for (uint32_t core : {3u, 7u})
    {
        SCOPED_TRACE(core);
        EmissionFixture f(core);
        ASSERT_NE(f.p, nullptr);
        // Only the depth buffer is marked; the other commands must come from validation, which
        // knows what depends on it.
        f.Mark({S_DEPTH_BUFFER});
        f.p->ValidateState();
        const SWritten w = f.Sync();
        for (const char* n : {"DepthBuffer", "PipelinedStatePointers", "URBFence", "ConstantBuffer"})
        {
            EXPECT_TRUE(w.Has(n)) << n;
        }
        EXPECT_EQ(w.Has("ClearParameters"), core == 7);
    }
}

// The tag follows pointer and constant commands, on every sixteenth issued tag or with a request.
TEST(Gen4Emission, PipelineTagRule)
{
    struct Row
    {
        const char* name;
        uint32_t bit;
        PIPETAG issued;
        bool request;
        bool tag;
    };
    // 32 is a multiple of 16 and 33 is not. The first row shows that the right number alone is not
    // enough without a pointer or constant command, the last that a request needs neither.
    const Row rows[] = {
        {"constant colour, tag 32", S_CONSTANT_COLOR, 32, false, false},
        {"binding table, tag 32", S_BINDING_TABLE_POINTERS, 32, false, true},
        {"binding table, tag 33", S_BINDING_TABLE_POINTERS, 33, false, false},
        {"binding table, tag 33, request", S_BINDING_TABLE_POINTERS, 33, true, true},
        {"constant colour, tag 33, request", S_CONSTANT_COLOR, 33, true, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        EmissionFixture f(7);
        ASSERT_NE(f.p, nullptr);
        f.Manager()->SetIssuedTag(r.issued);
        f.Sw().ColorCalculatorFlushRequest = r.request ? 1 : 0;
        f.Mark({r.bit});
        // Asked for before the sync, which clears both the mark and the request that the size
        // depends on.
        const uint32_t size = f.p->GetSyncStateSize();
        const SWritten w = f.Sync();
        EXPECT_EQ(w.Has("PipeControl"), r.tag);
        EXPECT_EQ(w.bytes, size);
        // A request ends only when a tag has carried it out. Each row with a request does get its
        // tag, so 0 is expected throughout.
        EXPECT_EQ(f.Sw().ColorCalculatorFlushRequest, r.request && !r.tag ? 1u : 0u);
        if (r.tag && r.request)
        {
            EXPECT_EQ(w.Find("PipeControl")->Get("writeCacheFlush"), 1u);
        }
    }
}

TEST(Gen4Emission, ReadAfterWriteHazardFlushesOnce)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    // Sets no mark that the test could see as dirty state; the request alone must produce a flush.
    f.p->SetReadAfterWriteHazard();
    SWritten w = f.Sync();
    ASSERT_EQ(w.Names(), (std::vector<std::string>{"Flush"}));
    // Bit 2 is clear for the hazard only. The ordinary flush below has it set again, so the
    // request was used up by the first sync and the image was not altered for good.
    EXPECT_EQ(Dword(w.data, 0), 0x02000000u);

    f.Mark({S_PIPELINE_FLUSH});
    w = f.Sync();
    ASSERT_EQ(w.Names(), (std::vector<std::string>{"Flush"}));
    EXPECT_EQ(Dword(w.data, 0), 0x02000004u);
}

TEST(Gen4Emission, StateBaseAddressUnderTwelveSevenInAFullSend)
{
    EmissionFixture f(4, {{12, 7}});
    ASSERT_NE(f.p, nullptr);
    const SWritten w = f.Send();
    ASSERT_NE(w.Find("Flush"), nullptr);
    EXPECT_EQ(w.Find("Flush")->Get("invalidateStateCache"), 1u);
    // The state cache bit appears in the written command only; the image keeps the value of an
    // ordinary flush, or each later one would invalidate the cache too.
    EXPECT_EQ(f.Hw().Flush.Dw[0], 0x02000004u);
}

TEST(Gen4Emission, StreamerUrbStateTwiceUnderSeventeenZero)
{
    EmissionFixture f(4, {{17, 0}});
    ASSERT_NE(f.p, nullptr);
    f.Mark({S_CS_URB_STATE});
    // One mark gives two equal commands in a row under this workaround.
    EXPECT_EQ(f.Sync().Names(), (std::vector<std::string>{"CSURBState", "CSURBState"}));
}

TEST(Gen4Emission, SyncedVertexElementsOfTheApiRecord)
{
    EmissionFixture f(4);
    ASSERT_NE(f.p, nullptr);
    f.p->GetGen4Context()->Api.VertexElementCount = 3;
    f.Mark({S_VERTEX_ELEMENTS});
    SWritten w = f.Sync();
    ASSERT_NE(w.Find("VertexElements"), nullptr);
    // A sync takes the count from the API record, unlike the full send, which writes the whole
    // image.
    EXPECT_EQ(w.Find("VertexElements")->Get("count"), 3u);

    // No element: no command whose length could be right.
    f.p->GetGen4Context()->Api.VertexElementCount = 0;
    f.Mark({S_VERTEX_ELEMENTS});
    // The size must agree with the write: both treat a marked command with no elements as nothing
    // to do.
    EXPECT_EQ(f.p->GetSyncStateSize(), 0u);
    w = f.Sync();
    EXPECT_EQ(w.bytes, 0u);
}

// The drawing rectangle comes from the hardware template while a getup kernel runs.
TEST(Gen4Emission, DrawingRectangleTokenAndSource)
{
    EmissionFixture f(4);
    ASSERT_NE(f.p, nullptr);
    f.p->SetDrawingRectangle(SRectangle<unsigned>{10, 20, 30, 40});
    // Remembers the context's own rectangle, to tell below which source was written.
    const uint32_t own = f.Hw().DrawingRectangle.Dw[2];
    // The setter may leave its own mark; each pass should start from the mark it sets itself.
    f.ClearDirect();
    for (bool getup : {false, true})
    {
        SCOPED_TRACE(getup);
        f.Sw().HasGetupKernel = getup ? 1 : 0;
        f.Mark({S_DRAWING_RECTANGLE});
        const SWritten w = f.Sync();
        ASSERT_EQ(w.Names(), (std::vector<std::string>{"Token", "DrawingRectangle"}));
        EXPECT_EQ(w.tokens[0].opcode, 0x2E);
        EXPECT_EQ(w.tokens[0].payload, std::vector<uint32_t>{0});
        // The token takes 4 bytes and dword 2 of the command lies 8 further on. It equals the
        // context's value without a getup kernel and must differ from it with one.
        EXPECT_EQ(Dword(w.data, 4 + 8) == own, !getup);
    }
}

TEST(Gen4Emission, TokenValidationDropsUnchangedAddressCommands)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    // Brings the shadow level with the image, so all the commands marked next count as unchanged.
    ASSERT_TRUE(f.Send().ok);
    f.Mark({S_STATE_BASE_ADDRESS, S_DEPTH_BUFFER, S_SEPARATE_STENCIL, S_HIER_DEPTH_BUFFER});
    EXPECT_TRUE(f.p->ValidateTokenState());
    // The depth buffer is unchanged, so its companions stay as marked.
    EXPECT_EQ(f.Word0(), (1ull << S_SEPARATE_STENCIL) | (1ull << S_HIER_DEPTH_BUFFER));

    // Now the depth buffer differs, and so its companions are compared as well: the stencil buffer
    // was changed and stays, the hierarchical buffer equals its shadow and loses its mark.
    f.Hw().DepthBuffer.Dw[4] ^= 1;
    f.Hw().StencilBuffer.Dw[1] ^= 1;
    // The companions are still marked from the first validation, so only the depth buffer needs a
    // new mark.
    f.Mark({S_DEPTH_BUFFER});
    EXPECT_TRUE(f.p->ValidateTokenState());
    EXPECT_EQ(f.Word0(), (1ull << S_DEPTH_BUFFER) | (1ull << S_SEPARATE_STENCIL));
    const SWritten w = f.Sync();
    EXPECT_TRUE(w.Has("SeparateStencilBuffer"));
    EXPECT_FALSE(w.Has("HierDepthBuffer"));
}

// Workaround 18.4: a pixel shader that reads the source depth without depth testing flushes the colour
// calculator through the next tag.
TEST(Gen4Emission, SourceDepthWithoutDepthTestRequestsTheColorCalculatorFlush)
{
    for (bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        EmissionFixture f(4);
        ASSERT_NE(f.p, nullptr);
        f.client.SetWorkaround(18, 4, workaround);
        // Bit 20 makes the pixel shader use the source depth. The test binds no depth buffer, so
        // no depth test can take place.
        f.Hw().WindowerUnit.Dw[5] |= 1u << 20;
        f.Hw().ConstantBuffer.Dw[0] |= 1u << 8;
        f.p->ValidateState();
        EXPECT_EQ(f.Sw().ColorCalculatorFlushRequest, workaround ? 1u : 0u);
    }
}

// Handles behind the patch headers: the two heaps of the base address, the depth buffer's resource, and
// the vertex buffers whose references the client counts.
TEST(Gen4Emission, PatchHeadersNameTheBoundMemory)
{
    EmissionFixture f(7);
    ASSERT_NE(f.p, nullptr);
    // Two separate heaps, so the base address has real memory for both of its handles. They
    // replace the context's own heaps until the end of the test.
    CPrivateResource* heaps[2] = {};
    for (CPrivateResource*& heap : heaps)
    {
        ASSERT_EQ(
            CPrivateResource::Create(f.Manager(), PRIVATE_RESOURCE_TYPE_INDIRECT_STATE_HEAP, 4096, 0, heap),
            RETVAL_SUCCESS);
    }
    CGen4PrivateStateProcessor* processor = static_cast<CGen4PrivateStateProcessor*>(f.p);
    processor->SetGeneralStateHeap(heaps[0]);
    processor->SetSurfaceStateHeap(heaps[1]);
    CSurface2DResource* depth = nullptr;
    ASSERT_EQ(CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, 32, 32, 1, 1, 1, 0,
                                         RESOURCE_BINDING_DEPTH_STENCIL, depth),
              RETVAL_SUCCESS);
    // The address of a local variable serves as a distinct kernel handle; it is only passed on and
    // compared.
    int depthMemory = 0;
    depth->m_pKernelObject = &depthMemory;
    CSurface2DState* depthState = nullptr;
    ASSERT_EQ(CSurface2DState::Create(0, 0, 32, 32, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), depth, depthState),
              RETVAL_SUCCESS);
    CBufferResource* vertices = nullptr;
    ASSERT_EQ(CBufferResource::Create(nullptr, 0, 256, RESOURCE_BINDING_VERTEX, vertices), RETVAL_SUCCESS);
    int vertexMemory = 0;
    vertices->m_pKernelObject = &vertexMemory;
    SStateProcessorContext& api = f.p->GetGen4Context()->Api;
    api.DepthBufferState = depthState;
    // Buffer 3 is bound and buffer 4 is not, though both are marked below. The command therefore
    // holds two buffers while the client counts one reference.
    api.VertexBuffers[3] = vertices;

    // Drops marks that the setup above may have left, so the token list below comes from the four
    // marked bits.
    f.ClearDirect();
    f.Mark({S_STATE_BASE_ADDRESS, S_DEPTH_BUFFER, S_VERTEX_BUFFER + 3, S_VERTEX_BUFFER + 4});
    const uint32_t size = f.p->GetSyncStateSize();
    const SWritten w = f.Sync(8);
    EXPECT_TRUE(w.AlignedHeaderDue());
    EXPECT_LE(w.bytes, size);
    std::vector<uint8_t> opcodes;
    for (const halTest::SToken& t : w.tokens)
    {
        opcodes.push_back(t.opcode);
    }
    // Base address, depth buffer, vertex buffers: the tokens come in the order of the commands,
    // and the two buffers share one.
    EXPECT_EQ(opcodes, (std::vector<uint8_t>{0x2F, 0x38, 0x32}));
    ASSERT_EQ(w.tokens[0].payload.size(), 8u);
    // The payload is the whole base-address image, 8 dwords or 32 bytes.
    EXPECT_EQ(std::memcmp(w.tokens[0].payload.data(), f.Hw().StateBaseAddress.Dw, 32), 0);
    EXPECT_EQ(f.client.m_VertexBufferReferences, std::vector<void*>{&vertexMemory});
    EXPECT_EQ(w.Find("VertexBuffers")->Get("count"), 2u);

    // The context holds plain pointers, so it must let go of each object before that is deleted;
    // the depth state likewise goes before the resource it was created on.
    api.DepthBufferState = nullptr;
    api.VertexBuffers[3] = nullptr;
    processor->SetGeneralStateHeap(nullptr);
    processor->SetSurfaceStateHeap(nullptr);
    CSurface2DState::Delete(depthState);
    CSurface2DResource::Delete(depth);
    CBufferResource::Delete(vertices);
    for (CPrivateResource*& heap : heaps)
    {
        CPrivateResource::Delete(heap);
    }
}

// With a depth buffer that is tested or written, the source depth needs no flush.
TEST(Gen4Emission, SourceDepthWithDepthTestNeedsNoFlush)
{
    struct Row
    {
        bool bound;
        uint32_t ccBits;
        bool request;
    };
    // Bits 15 and 11 of the colour calculator's dword 2 are the depth test and the depth write.
    // The first row has the test on but no buffer bound, and still needs the flush; with a buffer
    // bound, either bit alone makes it unnecessary.
    const Row rows[] = {
        {false, 1u << 15, true}, {true, 0, true}, {true, 1u << 15, false}, {true, 1u << 11, false}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.bound) + " " + std::to_string(r.ccBits));
        EmissionFixture f(4, {{18, 4}});
        ASSERT_NE(f.p, nullptr);
        CSurface2DState* depthState = nullptr;
        ASSERT_EQ(
            CSurface2DState::Create(0, 0, 32, 32, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), nullptr, depthState),
            RETVAL_SUCCESS);
        f.p->GetGen4Context()->Api.DepthBufferState = r.bound ? depthState : nullptr;
        f.Hw().WindowerUnit.Dw[5] |= 1u << 20;
        f.Hw().ConstantBuffer.Dw[0] |= 1u << 8;
        f.Hw().ColorCalculatorUnit.Dw[2] |= r.ccBits;
        f.p->ValidateState();
        EXPECT_EQ(f.Sw().ColorCalculatorFlushRequest, r.request ? 1u : 0u);
        // Unbinds before the surface is deleted, as the fixture destroys the context only at the
        // end of the pass.
        f.p->GetGen4Context()->Api.DepthBufferState = nullptr;
        CSurface2DState::Delete(depthState);
    }
}

} // namespace
} // namespace stateTest
