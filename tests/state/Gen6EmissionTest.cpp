// The generation 6 sync and send passes on a real HAL context, read back through the command decoder:
// what each dirty bit writes and in which order, the vertex-buffer lists, the pipe controls and tags around
// register writes, the in-use gates and the URB workaround, the checks before a pass, and that no pass
// writes more than its size function reserved, which is the sum of its terms.
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6StateEmission.h"
#include "tests/state/support/Gen6StateFixture.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

using cmdDecode::SCommand;

// What one pass wrote.
struct SPass
{
    bool ok = false;
    // Distance the cursor moved. It counts what the pass wrote, padding included, not what its
    // size function reserved.
    uint32_t bytes = 0;
    std::vector<SCommand> commands; // no-operation dwords folded
    // Points into the fixture's memory, which the next Run overwrites, so Dword must be called
    // before another pass runs. The decoded commands are the pass's own copy and stay readable.
    const unsigned char* start = nullptr;

    std::vector<std::string> Names() const // without the no-operation runs
    {
        std::vector<std::string> names;
        for (const SCommand& c : commands)
        {
            if (c.name != "Noop")
            {
                names.push_back(c.name);
            }
        }
        return names;
    }
    // nth counts from zero among the commands of that name alone, because the decrement is reached
    // only when the name matches. Find("PipeControl", 1) therefore gives the second pipe control.
    // The pointer leads into commands and lives as long as this SPass.
    const SCommand* Find(const std::string& name, unsigned nth = 0) const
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
    // i counts dwords from the command's own header, so entry 0 is the header itself; it must stay
    // below c.dwords, as nothing checks it here. This reads raw bits that the decoder may not
    // offer as a named field.
    uint32_t Dword(const SCommand& c, uint32_t i) const
    {
        uint32_t v = 0;
        std::memcpy(&v, start + c.offset + 4 * i, 4);
        return v;
    }
};

// Kernel objects the test resources carry.
int g_KernelObjects[40];

// Fixture that runs a pass into an aligned buffer of its own and turns the bytes into an SPass.
// The tests set dirty bits on the current context, ask for the size, run the pass, then compare
// the commands, the client's tokens and the last-sent shadow.
class Gen6Emission : public Gen6StateFixture
{
protected:
    void TearDown() override
    {
        // The fixture's own buffer references are given up before the base TearDown runs; the
        // records in the context hold theirs separately through AddRef.
        for (CBufferResource*& buffer : buffers)
        {
            CBufferResource::Delete(buffer);
        }
        Gen6StateFixture::TearDown();
    }

    // Calls SendState when full is set and SyncState otherwise. Memory is zeroed first, so nothing
    // from an earlier pass can be decoded as part of this one.
    SPass Run(bool full)
    {
        memory.assign(kBufferBytes + 64, 0);
        unsigned char* start = memory.data();
        // The pass starts on a 64-byte boundary, so that token padding does not depend on where
        // the vector was allocated. A vector starting at an address ending in 0x10 skips 48 bytes;
        // the extra 64 bytes in the allocation cover this, leaving kBufferBytes usable.
        while ((reinterpret_cast<uintptr_t>(start) & 63) != 0)
        {
            ++start;
        }
        // Must be emptied for each pass: the passes share one buffer, so an old token's cursor
        // could fall inside the new range and be taken for a token of this pass.
        client.m_Tokens.clear();
        unsigned char* cursor = start;
        SPass pass;
        pass.ok = full ? processor->SendState(cursor) : processor->SyncState(cursor);
        pass.bytes = static_cast<uint32_t>(cursor - start);
        pass.start = start;
        std::vector<uint32_t> tokens;
        for (const halTest::SToken& t : client.m_Tokens)
        {
            // Turns token addresses into byte offsets from the start, the form handed to the
            // decoder. The range check leaves out tokens recorded at addresses this pass did not
            // write.
            if (t.cursor >= start && t.cursor < cursor)
            {
                tokens.push_back(static_cast<uint32_t>(t.cursor - start));
            }
        }
        pass.commands = cmdDecode::FoldNoops(cmdDecode::Decode(start, pass.bytes, cmdDecode::EGeneration::Gen6, tokens));
        return pass;
    }
    SPass Sync() { return Run(false); }
    SPass Send() { return Run(true); }

    // A buffer resource whose kernel object is g_KernelObjects[i]; the record holds a reference of its own.
    CBufferResource* Buffer(uint32_t i)
    {
        CBufferResource* buffer = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, 256, 0, buffer));
        buffer->m_pKernelObject = &g_KernelObjects[i];
        buffers.push_back(buffer);
        return buffer;
    }
    void BindVertexBuffer(SGen6StateProcessorContext& c, uint32_t slot)
    {
        // The slot number doubles as the kernel-object index, so a test can tell from an object's
        // address which slot it was reported for.
        CBufferResource* buffer = Buffer(slot);
        // Two references now exist: one for the buffers list, dropped in TearDown, and this one
        // for the context record.
        buffer->AddRef();
        c.Api.VertexBuffers[slot] = buffer;
    }
    // Finds the first token with this opcode from the latest Run, or null when there was none. The
    // pointer goes stale at the next Run, which clears the list.
    const halTest::SToken* Token(uint8_t opcode) const
    {
        for (const halTest::SToken& t : client.m_Tokens)
        {
            if (t.opcode == opcode)
            {
                return &t;
            }
        }
        return nullptr;
    }
    void SetDirty(uint64_t d0, uint64_t d1 = 0, uint64_t d2 = 0)
    {
        // Replaces the three direct words outright instead of adding to them, so bits raised
        // earlier by setters are lost. The two indirect words are left alone.
        uint64_t* w = Current().Hw.DirectStateDirtyFlags;
        w[0] = d0;
        w[1] = d1;
        w[2] = d2;
    }
    // Chroma keys, polygon stipple and palettes through their setters, once.
    void UseEverySetterOnce()
    {
        for (unsigned k = 0; k < 4; ++k)
        {
            EXPECT_TRUE(processor->SetChromaKeyValue(k, SColor{0.5f, 0.5f, 0.5f, 1.0f}, SColor{1, 1, 1, 1}));
        }
        // Only the first element is given; the other 31 rows are zero. The contents do not matter
        // to the tests, which need only that the setter has been called.
        const uint32_t pattern[32] = {0xAAAAAAAAu};
        EXPECT_TRUE(processor->SetPolygonStipplePattern(pattern));
        const uint32_t colours[256] = {0x12345678u};
        EXPECT_TRUE(processor->SetPaletteColors(colours));
    }
    CPrivateResourceManager& Resources() const { return *context->GetResourceManager(); }

    // Must exceed the largest pass, since a pass receives a cursor and no limit. The sizes are
    // compared with the reservation only after the bytes have been written.
    static constexpr uint32_t kBufferBytes = 32768;
    std::vector<unsigned char> memory;
    std::vector<CBufferResource*> buffers;
};

// Indirect bits alone do not make a sync pass write, and a pass that writes nothing also skips the
// closing bookkeeping. The first half checks that nothing was consumed, the second that a single
// direct bit is enough to trigger it.
TEST_F(Gen6Emission, NothingDirtyWritesNothingAndLeavesTheRest)
{
    SGen6StateProcessorContext& c = FreshClean();
    c.Hw.IndirectStateDirtyFlags[0] = 0x5;
    c.Hw.IndirectStateDirtyFlags[1] = 0x30;
    // A stream-output target whose offset is still to be taken up.
    CBufferState* target = nullptr;
    CBufferResource* buffer = Buffer(0);
    ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(0, 0, 16, buffer, target));
    target->m_SurfaceType = SURFACE_TYPE_STREAM_OUTPUT;
    buffer->m_OffsetValid = 1;
    c.Api.StreamOutputBufferStates[0] = target;

    SPass pass = Sync();
    EXPECT_TRUE(pass.ok);
    EXPECT_EQ(0u, pass.bytes);
    EXPECT_EQ(0x5u, c.Hw.IndirectStateDirtyFlags[0]);
    EXPECT_EQ(0x30u, c.Hw.IndirectStateDirtyFlags[1]);
    EXPECT_EQ(1u, buffer->m_OffsetValid);
    EXPECT_EQ(0u, buffer->m_DataPending);

    // A pass that writes ends with the bookkeeping: the target counts as bound, its offset taken up.
    SetDirty(G6Bit(G6_D0_LINE_STIPPLE));
    pass = Sync();
    EXPECT_EQ(0u, buffer->m_OffsetValid);
    EXPECT_EQ(1u, buffer->m_DataPending);
    EXPECT_EQ(0u, c.Hw.IndirectStateDirtyFlags[0]) << "all five dirty words are cleared";
    // The record was given the bare pointer without AddRef, so it must be cleared before the
    // target is deleted or the context would keep a dangling pointer.
    c.Api.StreamOutputBufferStates[0] = nullptr;
    CBufferState::Delete(target);
}

TEST_F(Gen6Emission, NullCursorWritesNothing)
{
    SGen6StateProcessorContext& c = FreshClean();
    // Everything is marked dirty so that each pass would have work to do; the false results then
    // come from the null cursor and not from an empty pass.
    SetDirty(~0ull, ~0ull, 0xF);
    unsigned char* none = nullptr;
    EXPECT_FALSE(processor->SyncState(none));
    EXPECT_FALSE(processor->SendState(none));
    EXPECT_FALSE(processor->WASendURBFencesAndDummyPrimitive(none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(~0ull, c.Hw.DirectStateDirtyFlags[0]) << "nothing is consumed";
}

TEST_F(Gen6Emission, LineStippleAloneIsTheOnlyCommandOfItsGroup)
{
    FreshClean();
    // The setters open the gates of the other commands in the group, and Clean then removes the
    // dirty bits. What keeps those commands out of the pass is thus the missing bit, not an unused
    // setter.
    UseEverySetterOnce();
    Clean();
    SetDirty(G6Bit(G6_D0_LINE_STIPPLE));
    // The size must be asked before the pass, because a pass that writes clears the dirty words
    // from which the size is worked out.
    const unsigned size = processor->GetSyncStateSize();
    SPass pass = Sync();
    EXPECT_EQ(std::vector<std::string>{"LineStipple"}, pass.Names());
    // Three dwords with no pipe control or tag after them, so the line stipple brings no overhead
    // of its own.
    EXPECT_EQ(12u, pass.bytes);
    EXPECT_GE(size, pass.bytes);
}

TEST_F(Gen6Emission, OnlyTheChangedVertexBuffersAreListed)
{
    SGen6StateProcessorContext& c = FreshClean();
    for (uint32_t k : {3u, 7u})
    {
        BindVertexBuffer(c, k);
        // The token payload has two leading dwords, then five per slot: slot 3 starts at dword 17
        // and slot 7 at 37. The values carry the slot number, so a misplaced entry shows at once.
        for (uint32_t i = 0; i < 5; ++i)
        {
            c.Hw.VertexBufferTokenPayload.Dw[2 + 5 * k + i] = 0x100 * k + i;
        }
        // The command image has one header dword, then four per slot: slot 3 starts at dword 13
        // and slot 7 at 29.
        for (uint32_t i = 0; i < 4; ++i)
        {
            c.Hw.VertexBuffers.Dw[1 + 4 * k + i] = 0x1000 * k + i + 1;
        }
    }
    // Word 1 has one bit per vertex-buffer slot.
    SetDirty(0, G6Bit(3) | G6Bit(7));
    const unsigned size = processor->GetSyncStateSize();
    SPass pass = Sync();
    EXPECT_GE(size, pass.bytes);

    const halTest::SToken* token = Token(0x32);
    ASSERT_NE(nullptr, token);
    // Two leading dwords and five for each of the two changed buffers. The second leading dword is
    // the buffer count.
    ASSERT_EQ(12u, token->payload.size());
    EXPECT_EQ(c.Hw.VertexBufferTokenPayload.Dw[0], token->payload[0]);
    EXPECT_EQ(2u, token->payload[1]);
    // The entries are packed in rising slot order without gaps: slot 3 occupies payload dwords 2
    // to 6 and slot 7 follows at 7 to 11, although the source image holds them far apart.
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(0x300u + i, token->payload[2 + i]);
        EXPECT_EQ(0x700u + i, token->payload[7 + i]);
    }

    const SCommand* list = pass.Find("VertexBuffers");
    ASSERT_NE(nullptr, list);
    // The length field holds the total dword count less two: 9 - 2 = 7. It has to be written for
    // the shortened list, not copied from the full image.
    EXPECT_EQ(7u, pass.Dword(*list, 0) & 0xFFu);
    EXPECT_EQ(9u, list->dwords) << "the header and 8 entry dwords";
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(0x3000u + i + 1, pass.Dword(*list, 1 + i));
        EXPECT_EQ(0x7000u + i + 1, pass.Dword(*list, 5 + i));
    }
    // Only the listed buffers are reported to the client, in the same order as their entries.
    EXPECT_EQ(client.m_VertexBufferReferences, (std::vector<void*>{&g_KernelObjects[3], &g_KernelObjects[7]}));

    // The shadow holds each buffer at its own slot.
    const G6HDL::S3DStateContext& shadow = processor->GetLastSent().Hw;
    for (uint32_t k : {3u, 7u})
    {
        EXPECT_EQ(0, std::memcmp(&shadow.VertexBuffers.Dw[1 + 4 * k], &c.Hw.VertexBuffers.Dw[1 + 4 * k], 16));
        EXPECT_EQ(0, std::memcmp(&shadow.VertexBufferTokenPayload.Dw[2 + 5 * k],
                                 &c.Hw.VertexBufferTokenPayload.Dw[2 + 5 * k], 20));
    }
    EXPECT_EQ(0u, shadow.VertexBuffers.Dw[1 + 4 * 5]) << "an unchanged buffer's slot is not touched";
}

// A send pass ignores the per-slot bits and lists all 33 slots, bound or not. The element list, by
// contrast, is left out entirely when its count is zero.
TEST_F(Gen6Emission, SendWritesEveryVertexBufferAndNoEmptyElementList)
{
    SGen6StateProcessorContext& c = FreshClean();
    BindVertexBuffer(c, 3);
    c.Api.VertexElementCount = 0;
    const unsigned size = processor->GetSendStateSize();
    SPass pass = Send();
    EXPECT_TRUE(pass.ok);
    EXPECT_GE(size, pass.bytes);
    EXPECT_EQ(nullptr, pass.Find("VertexElements"));
    const SCommand* list = pass.Find("VertexBuffers");
    ASSERT_NE(nullptr, list);
    // The low byte is again the length less two: 1 + 4 * 33 = 133 dwords, and 133 - 2 = 131 =
    // 0x83.
    EXPECT_EQ(0x78080083u, pass.Dword(*list, 0));
    EXPECT_EQ(1u + 4 * 33, list->dwords);
    const halTest::SToken* token = Token(0x32);
    ASSERT_NE(nullptr, token);
    // Two leading dwords and five for each of the 33 slots, 165 in all.
    EXPECT_EQ(2u + 165, token->payload.size());
    EXPECT_EQ(33u, token->payload[1]);
    const auto& refs = client.m_VertexBufferReferences;
    EXPECT_EQ(1, std::count(refs.begin(), refs.end(), &g_KernelObjects[3]));
    EXPECT_EQ(32, std::count(refs.begin(), refs.end(), nullptr)) << "every empty slot is counted with no object";
    EXPECT_EQ(0, std::memcmp(&processor->GetLastSent().Hw.VertexBuffers, &c.Hw.VertexBuffers,
                             sizeof(c.Hw.VertexBuffers)));
}

// No dirty bit is set by hand here: the setters themselves must raise what the pass needs. The
// stall before the register write goes to the dummy slot, and the one after it writes the issued
// tag.
TEST_F(Gen6Emission, HashModeChangeStallsAroundItsRegisterWrite)
{
    SGen6StateProcessorContext& c = FreshClean();
    EXPECT_TRUE(processor->SetWizHashMode(0x2800080));
    processor->SetTextureCacheFlushEnable(true);
    const unsigned size = processor->GetSyncStateSize();
    SPass pass = Sync();
    EXPECT_GE(size, pass.bytes);
    ASSERT_EQ((std::vector<std::string>{"PipeControl", "LoadRegisterImmediate", "PipeControl"}), pass.Names());
    const SCommand& flush = *pass.Find("PipeControl", 0);
    EXPECT_EQ(1u, flush.Get("commandStreamerStall"));
    // The texture flush request is merged into the pipe control that stalls, so no separate
    // command appears for it.
    EXPECT_EQ(1u, flush.Get("textureCacheInvalidate"));
    EXPECT_EQ(Resources().GetTagPageAddress() + TAG_PAGE_DUMMY_SLOT, flush.Get("address"));
    const SCommand& write = *pass.Find("LoadRegisterImmediate");
    EXPECT_EQ(0x20D0u, write.Get("register"));
    EXPECT_EQ(0x2800080u, write.Get("value"));
    const SCommand& tag = *pass.Find("PipeControl", 1);
    EXPECT_EQ(1u, tag.Get("commandStreamerStall"));
    EXPECT_EQ(Resources().GetTagPageAddress() + TAG_PAGE_COMPLETED_TAG, tag.Get("address"));
    EXPECT_EQ(Resources().GetIssuedTag(), tag.Get("value"));
    // Both requests are used up by the pass; left standing, they would make the next pass stall
    // again.
    EXPECT_EQ(0u, c.Gen6.PendingFlush);
    EXPECT_EQ(0u, c.Gen6.DummyTag);
}

TEST_F(Gen6Emission, UnitAndPointerChangesEndWithATagEverySixteenth)
{
    // A tag is due only when the issued tag is a multiple of 16: 32, 48 and 16 qualify, while 33,
    // 47 and 15 do not. The last row has tag 16 but still gets none, because the line stipple is
    // neither a unit nor a pointer change.
    const struct
    {
        uint32_t bit;
        uint64_t tag;
        bool tagged;
    } rows[] = {{G6_D0_VERTEX_SHADER, 32, true},      {G6_D0_VERTEX_SHADER, 33, false},
                {G6_D0_SAMPLER_POINTERS, 48, true},   {G6_D0_SAMPLER_POINTERS, 47, false},
                {G6_D0_WINDOWER, 16, true},           {G6_D0_CLIPPER, 15, false},
                {G6_D0_LINE_STIPPLE, 16, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "bit " << row.bit << " tag " << row.tag);
        FreshClean();
        Resources().SetIssuedTag(row.tag);
        SetDirty(G6Bit(row.bit));
        SPass pass = Sync();
        const std::vector<std::string> names = pass.Names();
        // An empty list must stop the row here, since back() on an empty vector is undefined.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(row.tagged, names.back() == "PipeControl");
        if (row.tagged)
        {
            // Find returns the first pipe control, so this also requires that no other one comes
            // before the tag.
            EXPECT_EQ(Resources().GetTagPageAddress() + TAG_PAGE_COMPLETED_TAG, pass.Find("PipeControl")->Get("address"));
            EXPECT_EQ(row.tag, pass.Find("PipeControl")->Get("value"));
        }
    }
}

TEST_F(Gen6Emission, ChromaKeysStipplesAndPalettesWaitForTheirSetters)
{
    FreshClean();
    // Bits 3 to 6 are the four chroma keys, 15 and 16 the polygon stipple offset and pattern, 19
    // and 20 the two palettes. Until its setter has been called, a dirty bit alone writes nothing.
    const uint64_t gated = G6Bit(3) | G6Bit(4) | G6Bit(5) | G6Bit(6) | G6Bit(15) | G6Bit(16) | G6Bit(19) | G6Bit(20);
    SetDirty(gated);
    EXPECT_EQ(0u, Sync().bytes);

    UseEverySetterOnce();
    SetDirty(gated);
    EXPECT_EQ((std::vector<std::string>{"ChromaKey", "ChromaKey", "ChromaKey", "ChromaKey", "PolygonStippleOffset",
                                        "PolygonStipplePattern", "SamplerPaletteLoad", "SamplerPaletteLoad1"}),
              Sync().Names());
    // The sync pass before has cleared the dirty bits, so the keys appear here because a send pass
    // needs only the setter to have been used.
    SPass pass = Send();
    EXPECT_NE(nullptr, pass.Find("ChromaKey", 3));
    EXPECT_EQ(3u, pass.Find("ChromaKey", 3)->Get("key"));
}

// With workaround 41.3 a URB change is written as a fence: a minimal URB state, a one-vertex
// primitive, then the wanted state. The minimum is temporary and must reach neither the context
// nor the shadow.
TEST_F(Gen6Emission, UrbWorkaroundFencesWithTheLeastVertexEntries)
{
    client.SetWorkaround(41, 3);
    SGen6StateProcessorContext& c = FreshClean();
    // Vertex size 3 with 64 entries here, and 32 geometry entries of size 2 in the next dword. All
    // four differ from the fence's 24, 0, 0 and 0, so the two URB commands cannot be confused.
    c.Hw.UrbState.Dw[1] = (3u << 16) | 64;
    c.Hw.UrbState.Dw[2] = (32u << 8) | 2;
    const G6HDL::S3DStateContext before = c.Hw;
    SetDirty(G6Bit(G6_D0_URB));
    const unsigned size = processor->GetSyncStateSize();
    SPass pass = Sync();
    EXPECT_GE(size, pass.bytes);
    ASSERT_EQ((std::vector<std::string>{"URBState", "3DPrimitive", "URBState"}), pass.Names());
    const SCommand& fence = *pass.Find("URBState", 0);
    EXPECT_EQ(24u, fence.Get("vsCount"));
    EXPECT_EQ(0u, fence.Get("vsSize"));
    EXPECT_EQ(0u, fence.Get("gsCount"));
    EXPECT_EQ(0u, fence.Get("gsSize"));
    const SCommand& primitive = *pass.Find("3DPrimitive");
    EXPECT_EQ(1u, primitive.Get("vertexCount"));
    EXPECT_EQ(1u, primitive.Get("instanceCount"));
    // This indexes the folded list, where no-operations still count: URB state, primitive, then
    // the zero dword. Names() would hide it.
    EXPECT_EQ("Noop", pass.commands[2].name) << "the dummy primitive ends with a zero dword";
    const SCommand& urb = *pass.Find("URBState", 1);
    EXPECT_EQ(64u, urb.Get("vsCount"));
    EXPECT_EQ(3u, urb.Get("vsSize"));
    EXPECT_EQ(32u, urb.Get("gsCount"));
    EXPECT_EQ(2u, urb.Get("gsSize"));
    EXPECT_EQ(0, std::memcmp(&before.UrbState, &c.Hw.UrbState, sizeof(c.Hw.UrbState)));
    EXPECT_EQ(0, std::memcmp(&c.Hw.UrbState, &processor->GetLastSent().Hw.UrbState, sizeof(c.Hw.UrbState)));
}

// Each row sets a single bit and checks whether validation asks for a stall. Rows next to each
// other, such as bits 17 and 18 or 36 and 37, pin down the edges of the non-pipelined set.
TEST_F(Gen6Emission, ValidateAsksForAStallForNonPipelinedState)
{
    const struct
    {
        uint32_t word;
        uint32_t bit;
        bool stall;
    } rows[] = {{0, 0, true},   {0, 7, true},   {0, 17, true},  {0, 18, false}, {0, 19, true},
                {0, 20, true},  {0, 21, false}, {0, 36, false}, {0, 37, true},  {0, 38, true},
                {0, 39, false}, {0, 40, false}, {2, 0, false},  {2, 1, true},   {2, 2, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "word " << row.word << " bit " << row.bit);
        SGen6StateProcessorContext& c = FreshClean();
        c.Hw.DirectStateDirtyFlags[row.word] = G6Bit(row.bit);
        EXPECT_TRUE(processor->ValidateState());
        EXPECT_EQ(row.stall, (c.Gen6.PendingFlush & FLUSH_COMMAND_STREAMER_STALL) != 0);
        EXPECT_EQ(row.stall ? 1u : 0u, c.Gen6.DummyTag);
        // A requested stall also raises bit 0 of word 2. The row that sets that very bit is the
        // exception: it stays set although no stall was asked for.
        EXPECT_EQ(row.stall || (row.word == 2 && row.bit == 0), G6Has(c.Hw.DirectStateDirtyFlags[2], 0));
    }
}

TEST_F(Gen6Emission, TokenValidationDropsAnUnneededBaseAddress)
{
    const struct
    {
        const char* what;
        bool sameAsShadow;
        bool heapMoved;
        bool kept;
    } rows[] = {{"same and no heap moved", true, false, false},
                {"a heap moved", true, true, true},
                {"the image differs", false, false, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        SGen6StateProcessorContext& c = FreshClean();
        client.m_IndirectStateBaseAddressDirty = row.heapMoved;
        // Makes the shadow equal to the current image, so a row that needs a difference can create
        // one by flipping a single bit.
        std::memcpy(&processor->GetLastSent().Hw.StateBaseAddress, &c.Hw.StateBaseAddress,
                    sizeof(c.Hw.StateBaseAddress));
        if (!row.sameAsShadow)
        {
            processor->GetLastSent().Hw.StateBaseAddress.Dw[2] ^= 0x1000;
        }
        // Pipeline select is dirtied as well, to show that validation clears the base-address bit
        // alone and not the whole word.
        SetDirty(0, 0, G6Bit(G6_D2_STATE_BASE_ADDRESS) | G6Bit(G6_D2_PIPELINE_SELECT));
        EXPECT_TRUE(processor->ValidateTokenState());
        EXPECT_EQ(row.kept, G6Has(c.Hw.DirectStateDirtyFlags[2], G6_D2_STATE_BASE_ADDRESS));
        EXPECT_TRUE(G6Has(c.Hw.DirectStateDirtyFlags[2], G6_D2_PIPELINE_SELECT));
    }
}

// Every part of the passes with the workarounds that lengthen them: each size function gives the sum of
// its terms, neither pass writes more than that, and every byte it wrote decodes.
class Gen6EmissionSizes : public Gen6Emission
{
protected:
    // A fresh context with everything the patch headers and tokens name, and every gated setter used.
    SGen6StateProcessorContext& Populated()
    {
        SGen6StateProcessorContext& c = FreshClean();
        UseEverySetterOnce();
        // Binds slots 0, 4 and so on up to 32, nine of the 33, so that passes meet both bound and
        // empty slots. Kernel objects from 34 upwards are left for the other buffers.
        for (uint32_t k = 0; k < 33; k += 4)
        {
            BindVertexBuffer(c, k);
        }
        CBufferResource* index = Buffer(34);
        index->AddRef();
        c.Api.IndexBuffer = index;
        c.Hw.IndexBufferTokenPayload.Dw[1] = 1;
        c.Api.VertexElementCount = kVertexElementSlotCount;
        c.Hw.StripsAndFans.Dw[1] = 20u << 22; // 20 outputs
        c.Hw.DepthBuffer.Dw[1] = 2u << 18;
        c.Hw.DepthBuffer.Dw[3] = (31u << 19) | (63u << 6);
        // A depth surface whose level 0 names separate-stencil and hierarchical-depth buffers.
        companion = SGen6DepthCompanion{Buffer(35), Buffer(36), 1, 1, {}};
        return c;
    }

    // The reservation of a pass summed from the terms of the definition, with the patch-header and token
    // sizes the client answers. A pipe control and a pipeline tag take 60 bytes, a store 20 (40 under
    // workaround 15.0), a register write 12. The sync terms leave out register write 1 and the 0x2090
    // write, and the send terms count two register writes: the reservation adds register write 1 (sync,
    // when bit 40 is set; send, always) and the 0x2090 write (under workaround 25.1; in the sync pass with
    // bits 29 and 42).
    unsigned Reservation(bool full, bool depth, bool longStores, bool write2090)
    {
        // Reads the live dirty words, so it must be called after they are set and before the pass
        // clears them.
        const uint64_t* w = Current().Hw.DirectStateDirtyFlags;
        const auto any = [](uint64_t word, std::initializer_list<unsigned> bits) {
            for (unsigned b : bits)
            {
                if ((word >> b) & 1)
                {
                    return true;
                }
            }
            return false;
        };
        void* object = &g_KernelObjects[38];
        const unsigned baseHeader = client.getIndirectStateBaseAddressPatchHeaderSize(object, object, object);
        const unsigned depthHeaders = depth ? client.getDepthBufferPatchHeaderSize(&g_KernelObjects[37]) +
                                                  client.getStencilBufferPatchHeaderSize(&g_KernelObjects[35]) +
                                                  client.getHeirDepthBufferPatchHeaderSize(&g_KernelObjects[36])
                                            : 0;
        const unsigned indexHeader = client.getIndexBufferPatchHeaderSize(&g_KernelObjects[34]);
        const unsigned tableHeader = client.getBindingTablePatchHeaderSize(processor->GetStreamedResourceSlots());
        const unsigned rectangleHeader = client.getDrawingRectanglePatchHeaderSize();
        const unsigned elements = kVertexElementSlotCount;
        // Reserved even when no group is dirty: one pipe control, eight stores and one tag. That
        // is 60 + 160 + 60 = 280 bytes, or 440 with the 40-byte stores.
        unsigned size = 60 + 8 * (longStores ? 40 : 20) + 60;
        if (full)
        {
            // The sync terms with every group present. 48 is 44 + 4 from the base-address and
            // vertex-buffer terms, 644 is 76 + 40 + 172 + 224 + 88 + 44, and 2196 is 140 + 1028 +
            // 1028. A changed sync term must be changed here too.
            return size + baseHeader + client.getVertexBufferPatchHeaderSize() + depthHeaders + indexHeader +
                   tableHeader + rectangleHeader + 48 + 16 * 33 + 8 * elements + 644 + 16 * 4 + 2196 + 12 +
                   (write2090 ? 12 : 0);
        }
        if (any(w[2], {1, 2}))
        {
            size += 44 + baseHeader;
        }
        unsigned buffers = 0;
        for (unsigned k = 0; k < 33; ++k)
        {
            buffers += (w[1] >> k) & 1;
        }
        if (buffers != 0)
        {
            // The header dword is reserved once and each set bit adds 16 bytes: slots 3 and 7 give
            // 4 + 32 = 36, the nine dwords of that list. With no bit set, even the patch header is
            // left out.
            size += client.getVertexBufferPatchHeaderSize() + 4 + 16 * buffers;
        }
        if (any(w[0], {1, 7, 37, 38}))
        {
            size += depthHeaders + 76;
        }
        if (any(w[0], {13, 18, 22, 41}))
        {
            size += 8 * elements + 40;
        }
        if (any(w[0], {9, 10, 11, 12, 24, 25, 26, 27}))
        {
            size += 172;
        }
        if (any(w[0], {21, 28, 29, 30, 31, 39}))
        {
            // Bits 29 and 42 must both be set for the extra 12 bytes. Bit 42 is not in the list
            // above, so by itself it reserves nothing.
            size += indexHeader + 224 + (write2090 && any(w[0], {29}) && any(w[0], {42}) ? 12 : 0);
        }
        if (any(w[0], {8, 32, 33, 34, 35, 36}))
        {
            size += tableHeader + rectangleHeader + 88;
        }
        if (any(w[0], {0, 2, 3, 4, 5, 6, 14, 15, 16, 17, 19, 20, 23, 40}))
        {
            size += 44 + (any(w[0], {40}) ? 12 : 0);
            for (unsigned k = 0; k < 4; ++k)
            {
                size += any(w[0], {3 + k}) ? 16 : 0;
            }
            // Either stipple bit reserves the full 140 bytes for both stipple commands, while each
            // palette is reserved by its own bit.
            size += (any(w[0], {15, 16}) ? 140 : 0) + (any(w[0], {19}) ? 1028 : 0) + (any(w[0], {20}) ? 1028 : 0);
        }
        return size;
    }

    // Bytes of the pass's aligned tokens reserved and not written: each reserves the client's 76 bytes
    // for its padding, zeros and word; an unaligned token writes the 4 bytes it reserves.
    unsigned UnusedTokenBytes(const SPass& pass) const
    {
        unsigned unused = 0;
        for (const halTest::SToken& t : client.m_Tokens)
        {
            // The token's last dword sits at cursor, hence the 4. A token that begins at offset 8
            // with its cursor at 60 wrote 56 bytes and left 20 of its 76 unused.
            const unsigned written = static_cast<unsigned>(t.cursor + 4 - t.begin);
            if (t.begin >= pass.start && t.cursor < pass.start + pass.bytes && written != 4)
            {
                // Keeps the unsigned subtraction below meaningful: a longer token would wrap to a
                // huge count.
                EXPECT_LE(written, 76u);
                unused += 76 - written;
            }
        }
        return unused;
    }

    // A member and not a local, because the depth surface keeps a bare pointer to it that is read
    // while the passes run.
    SGen6DepthCompanion companion = {};
};

// Runs each of the 7 workaround settings with 9 dirty groups, with and without bit 40, through
// both passes: 252 passes. Testing groups singly catches a missing term that the slack of a larger
// reservation could hide.
TEST_F(Gen6EmissionSizes, NoPassWritesMoreThanItsSize)
{
    const struct
    {
        const char* what;
        uint64_t d0, d1, d2;
    } groups[] = {
        {"group 1", kGen6Group1, 0, 0},
        {"group 2", kGen6Group2, 0, 0},
        {"group 4", kGen6Group4 | G6Bit(43), 0, 0},
        {"vertex buffers", 0, kGen6VertexBufferBits, 0},
        {"stream indices and units", 0xF000E00ull, 0, 0},
        {"index, clipper to URB", G6Bit(21) | G6Bit(22) | 0xF0000000ull | G6Bit(39) | G6Bit(42), 0, 0},
        {"pointers and rectangle", G6Bit(8) | 0x1F00000000ull, 0, 0},
        {"select and base address", 0, 0, 0x7},
        {"everything", ~0ull, ~0ull, 0xF},
    };
    const struct
    {
        const char* what;
        uint32_t byte, bit;
    } workarounds[] = {{"none", 0, 0}, {"15.0", 15, 0}, {"24.6", 24, 6}, {"25.1", 25, 1},
                       {"41.3", 41, 3}, {"47.3", 47, 3}, {"53.2", 53, 2}};
    for (const auto& wa : workarounds)
    {
        // The command processor takes its store size at start-up, so each workaround gets its own context.
        CContext::Delete(context);
        // Workarounds from the previous round are removed, and the new one is set before Create,
        // since it has to be in place when the context starts.
        client.ClearWorkarounds();
        if (wa.byte != 0)
        {
            client.SetWorkaround(wa.byte, wa.bit);
        }
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                                   MEMORY_ALLOCATION_HINT_NONE, context));
        // The old processor went with the deleted context, so the fixture's pointer has to be
        // fetched again before anything uses it.
        processor = dynamic_cast<CGen6_0StateProcessor*>(context->GetStateProcessor());
        ASSERT_NE(nullptr, processor);
        for (const auto& group : groups)
        {
            for (bool hashMode : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "workaround " << wa.what << ", " << group.what
                                                << (hashMode ? ", bit 40" : ""));
                SGen6StateProcessorContext& c = Populated();
                c.Api.DepthBufferState = nullptr;
                CSurface2DState* depth = nullptr;
                CSurface2DResource* surface = nullptr;
                ASSERT_EQ(RETVAL_SUCCESS,
                          CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, 64, 32, 1, 1, 1, 0, 0x2000, surface));
                // The same object that Reservation passes when it asks for the depth-buffer header
                // size, just as 35 and 36 stand for the stencil and hierarchical-depth buffers.
                surface->m_pKernelObject = &g_KernelObjects[37];
                surface->m_pDepthStencilData = &companion;
                ASSERT_EQ(RETVAL_SUCCESS,
                          CSurface2DState::Create(27, 0, 64, 32, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), surface, depth));
                CSurface2DResource::Delete(surface);
                c.Api.DepthBufferState = depth;

                for (bool full : {false, true})
                {
                    SCOPED_TRACE(full ? "send" : "sync");
                    Clean();
                    processor->SetReadAfterWriteHazard();
                    uint64_t* w = c.Hw.DirectStateDirtyFlags;
                    w[0] = group.d0 | (hashMode ? G6Bit(40) : 0);
                    w[1] = group.d1;
                    // Words 0 and 1 are replaced but word 2 is added to, so a bit raised there
                    // since Clean is kept for both the size and the pass.
                    w[2] |= group.d2;
                    const unsigned size = full ? processor->GetSendStateSize() : processor->GetSyncStateSize();
                    EXPECT_EQ(Reservation(full, true, wa.byte == 15, wa.byte == 25), size);
                    SPass pass = Run(full);
                    EXPECT_TRUE(pass.ok);
                    // An upper bound only: token padding and commands whose conditions are not met
                    // may leave part of the reservation unused.
                    EXPECT_LE(pass.bytes, size);
                    for (const SCommand& command : pass.commands)
                    {
                        EXPECT_TRUE(command.name != "Unknown" && command.name != "Malformed" &&
                                    command.name != "Truncated")
                            << command.name << " at byte " << command.offset;
                    }
                }
                // The record holds the bare pointer without a reference of its own, so it is
                // cleared before the state is released.
                c.Api.DepthBufferState = nullptr;
                depth->Release();
            }
        }
    }
}

// With headers whose reserved size is exactly what they write (all but the line-aligned base-address
// header), a pass that writes everything fills its reservation up to the padding that header did not
// use: register write 1 and the 0x2090 write are counted with the rest.
TEST_F(Gen6EmissionSizes, EverythingDirtyFillsTheReservationExactly)
{
    // These add up on the one client instead of being tried in turn. 25.1 brings in the 0x2090
    // write, and 15.0 is left out, so the stores stay at 20 bytes.
    for (auto [byte, bit] : {std::pair{24u, 6u}, {25u, 1u}, {41u, 3u}, {41u, 6u}, {47u, 3u}, {53u, 2u}})
    {
        client.SetWorkaround(byte, bit);
    }
    client.SetGeneration6(false); // tokens without the line alignment: their sizes are exact
    for (bool full : {false, true})
    {
        SCOPED_TRACE(full ? "send" : "sync");
        SGen6StateProcessorContext& c = Populated();
        processor->SetReadAfterWriteHazard();
        SetDirty(~0ull, ~0ull, 0xF);
        const unsigned size = full ? processor->GetSendStateSize() : processor->GetSyncStateSize();
        // No depth buffer is bound in this test, so its three patch headers are left out of the
        // sum.
        EXPECT_EQ(Reservation(full, false, false, true), size);
        SPass pass = Run(full);
        // The state cache's memory manager has made the heaps, so the base-address header is due: the one
        // token that is always line-aligned, reserved with its worst-case padding.
        ASSERT_NE(nullptr, Token(0x2F));
        // Equality is stricter than the bound in the previous test: a term that is reserved but
        // never written fails here, as does a command written without being counted.
        EXPECT_EQ(size, pass.bytes + UnusedTokenBytes(pass));
        const std::vector<std::string> names = pass.Names();
        // Although everything is dirty, the strips-and-fans state must be written once only.
        EXPECT_EQ(1, std::count(names.begin(), names.end(), "StripsFans"));
        unsigned writes = 0;
        for (const SCommand& command : pass.commands)
        {
            writes += command.name == "LoadRegisterImmediate" ? 1 : 0;
        }
        EXPECT_EQ(4u, writes) << "0x20D0, 0x208C, 0x2090 and 0x2124";
        EXPECT_EQ(0, std::memcmp(&processor->GetLastSent().Hw.StripsAndFans, &c.Hw.StripsAndFans,
                                 sizeof(c.Hw.StripsAndFans)));
    }
}

} // namespace
} // namespace stateTest
