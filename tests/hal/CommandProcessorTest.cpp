// Command processors of the generation 4 family: class choice, size tables, the writers' words, the
// store-data-immediate placement rule, pipe controls and the handle forms with their tokens.
#include "GHAL3D/core/Gen4CommandProcessor.h"
#include "GHAL3D/core/Gen6CommandProcessor.h"
#include "GHAL3D/core/GraphicsHeapManager.h"
#include "tests/hal/support/TestTransport.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace GHAL3D;
using cmdDecode::SCommand;
using halTest::CHalContext;

namespace
{

// The index counts 32-bit words, not bytes: index 7 reads bytes 28 to 31. memcpy avoids reading a
// uint32_t through a uint8_t pointer, which the alignment and aliasing rules do not allow in
// general.
uint32_t Dword(const uint8_t* p, uint32_t index)
{
    uint32_t v = 0;
    memcpy(&v, p + 4 * index, 4);
    return v;
}

// Turns a plain number into the pointer type that the address overloads take. Going through
// uintptr_t first gives an integer of pointer width, so the cast itself changes no size.
const void* Gpu(uint32_t address)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
}

} // namespace

TEST(CommandProcessorTest, RenderCoreChoosesTheClassAndRefusesTheRest)
{
    // Result 1 must come with a live context and result 2 with none. Cores 0, 5 and 9 are the
    // refused ones, so the accepted range has a hole in the middle.
    struct Row
    {
        uint32_t core;
        RETVAL result;
    } rows[] = {{3, 1}, {4, 1}, {5, 2}, {6, 1}, {7, 1}, {8, 1}, {9, 2}, {0, 2}};
    for (const Row& r : rows)
    {
        CHalContext hal(r.core);
        EXPECT_EQ(r.result, hal.created) << "core " << r.core;
        EXPECT_EQ(r.result == 1, hal.context != nullptr);
    }
    CHalContext a(3), b(4), c(6), d(7), e(8);
    // A dynamic_cast to a base class also succeeds on a derived object, so a non-null result alone
    // does not pin the class. The two null checks narrow it: core 4 must stop short of
    // CGen5CommandProcessor and core 6 short of CGen5_75CommandProcessor.
    EXPECT_NE(nullptr, dynamic_cast<CGen4_0CommandProcessor*>(&a.Processor()));
    EXPECT_NE(nullptr, dynamic_cast<CGen4_5CommandProcessor*>(&b.Processor()));
    EXPECT_EQ(nullptr, dynamic_cast<CGen5CommandProcessor*>(&b.Processor()));
    EXPECT_NE(nullptr, dynamic_cast<CGen5CommandProcessor*>(&c.Processor()));
    EXPECT_EQ(nullptr, dynamic_cast<CGen5_75CommandProcessor*>(&c.Processor()));
    EXPECT_NE(nullptr, dynamic_cast<CGen5_75CommandProcessor*>(&d.Processor()));
    EXPECT_NE(nullptr, dynamic_cast<CGen6CommandProcessor*>(&e.Processor()));
}

TEST(CommandProcessorTest, SizeTablePerGeneration)
{
    // Sizes are in bytes. Between two rows of the same core the workaround changes one entry,
    // StoreDataImmediate, from 20 to 40: the 20-byte command plus 20 bytes of padding, as the
    // placement test below shows.
    struct Row
    {
        uint32_t core;
        bool wa15;
        SCommandSizes sizes;
    } rows[] = {
        {3, false, {4, 4, 4, 8, 12, 20, 24, 16, 28, 0, 24}},
        {4, false, {4, 4, 4, 8, 12, 20, 24, 16, 28, 0, 24}},
        {6, true, {4, 4, 4, 8, 12, 40, 24, 16, 28, 0, 24}},
        {7, false, {4, 4, 4, 8, 12, 20, 24, 16, 28, 0, 24}},
        {7, true, {4, 4, 4, 8, 12, 40, 24, 16, 28, 0, 24}},
        {8, false, {60, 4, 4, 8, 12, 20, 24, 60, 72, 0, 0}},
        {8, true, {60, 4, 4, 8, 12, 40, 24, 60, 72, 0, 0}},
    };
    for (const Row& r : rows)
    {
        CHalContext hal(r.core, GHAL3D_CONTEXT_NORMAL, r.wa15);
        const SCommandSizes& s = hal.Processor().GetSizes();
        // Comparing the raw bytes covers the entire table, including the entries that no getter
        // below reads. The getters are then checked against the same row, so table and accessors
        // cannot drift apart.
        EXPECT_EQ(0, memcmp(&s, &r.sizes, sizeof(s))) << "core " << r.core << " wa15 " << r.wa15;
        EXPECT_EQ(r.sizes.StoreDataImmediate, hal.Processor().GetStoreDataImmediateSize_MAC());
        EXPECT_EQ(r.sizes.PipeControl, hal.Processor().GetPipelineControlSize_MAC());
        EXPECT_EQ(r.sizes.PipeControlWithRelocation, hal.Processor().GetPipelineControlSizeQP_MAC());
        EXPECT_EQ(0u, hal.Processor().GetLoadRegisterFromMemorySize_MAC());
        EXPECT_EQ(0u, hal.Processor().GetPredicateSize());
    }
    // These sizes are not in the table and need the derived types. static_cast checks nothing at
    // run time, so it relies on core 7 making a CGen5_75CommandProcessor and core 8 a
    // CGen6CommandProcessor.
    CHalContext g575(7), g6(8);
    EXPECT_EQ(36u, static_cast<CGen5_75CommandProcessor&>(g575.Processor()).GetHardwareCountersSize_MAC());
    auto& p6 = static_cast<CGen6CommandProcessor&>(g6.Processor());
    EXPECT_EQ(24u, p6.GetHardwareCountersSize_MAC());
    EXPECT_EQ(276u, p6.GetOAControlSize_MAC());
    EXPECT_EQ(60u, p6.GetFlushSize_MAC());
}

TEST(CommandProcessorTest, FlushArbitrationBatchAndRegisterWords)
{
    CHalContext hal(7);
    auto& t = hal.Transport();
    CCommandProcessor& p = hal.Processor();
    // The render cache bit has inverted sense: it inhibits the flush. No flags therefore gives
    // 0x02000004 with bit 2 set, flags 7 clears it and sets the two invalidate bits (0x02000003),
    // and the render target flag alone leaves just the header, 0x02000000.
    p.SendFlush(t.Cursor(), 0);
    p.SendFlush(t.Cursor(), 7);
    p.SendFlush(t.Cursor(), FLUSH_RENDER_TARGET_CACHE);
    p.SendArbitration(t.Cursor(), true);
    p.SendArbitration(t.Cursor(), false);
    p.SendBatchBufferEnd(t.Cursor());
    // The address has low bits set on purpose, to show that the writer drops bits 5 to 0: 0x77
    // becomes 0x40 in the last byte.
    p.SendBatchBufferStart(t.Cursor(), Gpu(0x12345677));
    // Register 0x2187 is not dword aligned; it must come out as 0x2184, with the two low bits
    // cleared.
    p.SendLoadRegisterImmediate(t.Cursor(), 0x2187, 0xDEADBEEF);
    // Both arguments carry bits that do not fit their fields. Address 0x4003 is cut to 0x4000, and
    // register 0xFFF2358 loses everything above bit 18, which leaves 0x72358.
    p.SendStoreRegisterToMemory(t.Cursor(), Gpu(0x4003), 0xFFF2358);
    EXPECT_EQ(0x02000004u, Dword(t.Begin(), 0));
    EXPECT_EQ(0x02000003u, Dword(t.Begin(), 1));
    EXPECT_EQ(0x02000000u, Dword(t.Begin(), 2));
    EXPECT_EQ(0x04000001u, Dword(t.Begin(), 3));
    EXPECT_EQ(0x04000000u, Dword(t.Begin(), 4));
    EXPECT_EQ(0x05000000u, Dword(t.Begin(), 5));
    EXPECT_EQ(0x18800680u, Dword(t.Begin(), 6));
    EXPECT_EQ(0x12345640u, Dword(t.Begin(), 7)); // bits 5-0 are the image's
    // The eight single words are six one-word commands (three flushes, two arbitrations, one batch
    // end) and the two-word batch start. The two register commands take three words each, which
    // makes 56 bytes.
    EXPECT_EQ(4u * 8 + 12 + 12, t.Written() - 0);

    // The same bytes are read back through the decoder. One entry for each of the nine calls also
    // shows that the lengths in the headers are right, since a wrong length would shift each
    // command after it.
    const std::vector<SCommand> c = t.Decoded(hal.client);
    ASSERT_EQ(9u, c.size());
    EXPECT_EQ("Flush", c[0].name);
    EXPECT_EQ(1u, c[0].Get("inhibitRenderCacheFlush"));
    EXPECT_EQ(0u, c[1].Get("inhibitRenderCacheFlush"));
    EXPECT_EQ(1u, c[1].Get("invalidateStateCache"));
    EXPECT_EQ(1u, c[1].Get("invalidateTextureCache"));
    EXPECT_EQ("Arbitration", c[3].name);
    EXPECT_EQ("BatchBufferEnd", c[5].name);
    EXPECT_EQ("BatchBufferStart", c[6].name);
    EXPECT_EQ("LoadRegisterImmediate", c[7].name);
    EXPECT_EQ(0x2184u, c[7].Get("register"));
    EXPECT_EQ(0xDEADBEEFu, c[7].Get("value"));
    EXPECT_EQ("StoreRegisterToMemory", c[8].name);
    EXPECT_EQ(0x72358u, c[8].Get("register")); // bits 18-2
    EXPECT_EQ(0x4000u, c[8].Get("address"));
}

TEST(CommandProcessorTest, SourceCopyBlitFields)
{
    CHalContext hal(7);
    auto& t = hal.Transport();
    // The source pointer and pitch come before the destination pair. There is no height argument:
    // the writer copies a single row, so height decodes as 1. The width of 640 goes in unscaled,
    // and 2560 is 640 pixels of 4 bytes.
    hal.Processor().SendSrcCopyBlt(t.Cursor(), 640, Gpu(0x100000), 2560, Gpu(0x200000), 5120);
    const std::vector<SCommand> c = t.Decoded(hal.client);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ("SrcCopyBlt", c[0].name);
    EXPECT_EQ(24u, t.Written());
    EXPECT_EQ(3u, c[0].Get("colorDepth"));
    // 0xCC is the raster operation for a plain source copy.
    EXPECT_EQ(0xCCu, c[0].Get("rop"));
    EXPECT_EQ(5120u, c[0].Get("destinationPitch"));
    EXPECT_EQ(1u, c[0].Get("height"));
    EXPECT_EQ(640u, c[0].Get("width"));
    EXPECT_EQ(0x200000u, c[0].Get("destination"));
    EXPECT_EQ(2560u, c[0].Get("sourcePitch"));
    EXPECT_EQ(0x100000u, c[0].Get("source"));
}

// Store data immediate under workaround 15.0: never on or across a 64-byte line.
TEST(CommandProcessorTest, StoreDataImmediatePlacement)
{
    // The command is 20 bytes long. At 44 it ends exactly on the line end (44 + 20 = 64) and may
    // go first, with the padding after it. At 48 or 60 it would cross into the next line, and at 0
    // it would sit on a line start, so the padding goes first.
    struct Row
    {
        uint32_t core;
        bool wa15;
        uint32_t skew; // cursor position past a 64-byte line
        bool padFirst;
        uint32_t bytes;
    } rows[] = {
        {7, false, 0, false, 20}, {7, true, 44, false, 40}, {7, true, 48, true, 40},
        {7, true, 0, true, 40},   {8, true, 44, false, 40}, {8, true, 60, true, 40},
    };
    for (const Row& r : rows)
    {
        CHalContext hal(r.core, GHAL3D_CONTEXT_NORMAL, r.wa15);
        auto& t = hal.Transport();
        // The skew moves the starting position only; Written() counts from there, so the expected
        // byte counts do not include it.
        t.Reset(r.skew);
        hal.Processor().SendStoreDataImmediate(t.Cursor(), Gpu(0x3007), 0x1122334455667788ull);
        ASSERT_EQ(r.bytes, t.Written()) << r.skew;
        // Folding turns a run of padding words into one Noop entry with a count. Without it the
        // number of entries would depend on the amount of padding.
        const std::vector<SCommand> c = cmdDecode::FoldNoops(t.Decoded(hal.client));
        const size_t sdi = r.padFirst ? 1 : 0;
        ASSERT_EQ(r.wa15 ? 2u : 1u, c.size());
        EXPECT_EQ("StoreDataImmediate", c[sdi].name);
        EXPECT_EQ(0x3004u, c[sdi].Get("address"));
        EXPECT_EQ(0x1122334455667788ull, c[sdi].Get("value"));
        if (r.wa15)
        {
            // There are two entries here, so 1 - sdi is the index of the other one. Its count of 5
            // words is the 20 bytes of padding, and it is the same whether the padding comes
            // before or after.
            EXPECT_EQ("Noop", c[1 - sdi].name);
            EXPECT_EQ(5u, c[1 - sdi].Get("count"));
            // The command itself stays inside one line.
            const uint32_t start = (r.skew + c[sdi].offset) % 64;
            // For skew 48 the command has offset 20, so it starts at 68 % 64 = 4 and ends at 24. A
            // start of 0 would break the rule even though the command would fit.
            EXPECT_NE(0u, start);
            EXPECT_LE(start + 20, 64u);
        }
    }
}

TEST(CommandProcessorTest, StoreDataImmediateHandleFormWritesTokenAndPatchEntry)
{
    // Token and command together are 12 + 20 = 32 bytes, and the rows follow from placing them as
    // one unit. From 16 the pair ends at 48 and goes first. From 40 it would end at 72, and 0 is a
    // line start, so 32 bytes of padding go ahead of it.
    struct Row
    {
        bool wa15;
        uint32_t skew;
        bool padFirst;
        uint32_t bytes;
    } rows[] = {{false, 0, false, 32}, {true, 16, false, 64}, {true, 40, true, 64}, {true, 0, true, 64}};
    for (const Row& r : rows)
    {
        CHalContext hal(7, GHAL3D_CONTEXT_NORMAL, r.wa15);
        auto& t = hal.Transport();
        t.Reset(r.skew);
        hal.Processor().SendStoreDataImmediate(t.Cursor(), 0x55u, 0x18u, 0xAABBCCDD00000001ull);
        ASSERT_EQ(r.bytes, t.Written());
        const std::vector<SCommand> c = cmdDecode::FoldNoops(t.Decoded(hal.client));
        const size_t token = r.padFirst ? 1 : 0;
        ASSERT_EQ(r.wa15 ? 3u : 2u, c.size());
        EXPECT_EQ("Token", c[token].name);
        EXPECT_EQ(0x2Du, c[token].Get("opcode"));
        EXPECT_EQ(0x55u, c[token].Get("pageHandle"));
        EXPECT_EQ(0x18u, c[token].Get("pageOffset"));
        // The token must stand directly before its command, with the padding outside the pair on
        // either side.
        EXPECT_EQ("StoreDataImmediate", c[token + 1].name);
        // The command's own address field stays 0 in this form; the target is given by the page
        // handle and offset in the token.
        EXPECT_EQ(0u, c[token + 1].Get("address"));
        ASSERT_EQ(1u, hal.client.m_Tokens.size());
        const std::vector<uint32_t>& p = hal.client.m_Tokens[0].payload;
        ASSERT_EQ(7u, p.size());
        // The payload is the page handle and offset followed by a copy of the five command words.
        // The 64-bit value is split low half first: 0x00000001, then 0xAABBCCDD.
        EXPECT_EQ((std::vector<uint32_t>{0x55, 0x18, 0x10400003, 0, 0, 0x00000001, 0xAABBCCDD}), p);
    }
}

TEST(CommandProcessorTest, Gen4_0PipeControl)
{
    CHalContext hal(3);
    auto& t = hal.Transport();
    CCommandProcessor& p = hal.Processor();
    p.SendPipelineControl(t.Cursor(), FLUSH_RENDER_TARGET_CACHE, PIPELINE_OPERATION_WRITE_IMMEDIATE, 9,
                          Gpu(0x10000000), 0);
    // Address 0: nothing written.
    p.SendPipelineControl(t.Cursor(), 7, PIPELINE_OPERATION_NONE, 0, static_cast<const void*>(nullptr), 0);
    // The offset 0x43 is misaligned on purpose. The command gets 0x20000040 with the low bits
    // dropped, while the client is told the full sum, 0x20000043.
    p.SendPipelineControl(t.Cursor(), FLUSH_STATE_AND_INSTRUCTION_CACHE, PIPELINE_OPERATION_WRITE_DEPTH_COUNT,
                          0, Gpu(0x20000000), 0x43);
    // Two commands of 16 bytes each; the call with a null address in between adds nothing and
    // leaves no gap.
    ASSERT_EQ(32u, t.Written());
    const std::vector<SCommand> c = t.Decoded(hal.client);
    ASSERT_EQ(2u, c.size());
    EXPECT_EQ(0x7A000002u, Dword(t.Begin(), 0) & 0xFFFF00FFu); // header; the flag bits sit in 15-8
    EXPECT_EQ(1u, c[0].Get("postSync"));
    EXPECT_EQ(1u, c[0].Get("writeCacheFlush"));
    // The stall goes with the depth count write, not with a flush flag: it is 0 here for the
    // immediate write and 1 for the second command.
    EXPECT_EQ(0u, c[0].Get("depthStall"));
    EXPECT_EQ(0x10000000u, c[0].Get("address"));
    EXPECT_EQ(1u, c[0].Get("globalAddress"));
    EXPECT_EQ(9u, c[0].Get("value"));
    EXPECT_EQ(2u, c[1].Get("postSync"));
    EXPECT_EQ(1u, c[1].Get("depthStall"));
    EXPECT_EQ(1u, c[1].Get("instructionCacheInvalidate"));
    EXPECT_EQ(0u, c[1].Get("writeCacheFlush"));
    EXPECT_EQ(0x20000040u, c[1].Get("address"));
    EXPECT_EQ(0x20000043u, hal.client.m_PipeControlAddress);
}

TEST(CommandProcessorTest, Gen4_5AndGen5WriteNoPipeControl)
{
    // These two cores accept the call but write nothing through either overload, and the client is
    // not told of an address. A caller cannot count on the write having happened.
    for (uint32_t core : {4u, 6u})
    {
        CHalContext hal(core);
        auto& t = hal.Transport();
        hal.Processor().SendPipelineControl(t.Cursor(), 7, PIPELINE_OPERATION_WRITE_IMMEDIATE, 1,
                                            Gpu(0x10000000), 0);
        // A bare nullptr would fit both pointer overloads, so the cast picks the heap block form.
        hal.Processor().SendPipelineControl(t.Cursor(), 7, PIPELINE_OPERATION_WRITE_IMMEDIATE, 1,
                                            static_cast<CGraphicsHeapBlock*>(nullptr), 0);
        EXPECT_EQ(0u, t.Written()) << core;
        EXPECT_EQ(0u, hal.client.m_PipeControlAddress);
    }
}

TEST(CommandProcessorTest, Gen5_75PipeControlFields)
{
    struct Row
    {
        FLUSH_TYPE flags;
        PIPELINE_OPERATION operation;
        bool wa40;
        // Expected fields. Depth stall is 1 only for the depth count operation. The depth inhibit
        // is 1 unless the depth cache is flushed or workaround 40 meets a render target flush, as
        // the last two rows show. Flushing either cache sets the write cache bit.
        uint32_t postSync, depthStall, texture, isp, instruction, writeCache, depthInhibit;
    } rows[] = {
        {0, PIPELINE_OPERATION_WRITE_DEPTH_COUNT, false, 2, 1, 0, 0, 0, 0, 1},
        {0, PIPELINE_OPERATION_WRITE_IMMEDIATE, false, 1, 0, 0, 0, 0, 0, 1},
        {FLUSH_TEXTURE_CACHE | FLUSH_DISABLE_INDIRECT_STATE_POINTERS, PIPELINE_OPERATION_WRITE_IMMEDIATE,
         false, 1, 0, 1, 1, 0, 0, 1},
        {FLUSH_STATE_AND_INSTRUCTION_CACHE, PIPELINE_OPERATION_WRITE_TIMESTAMP, false, 3, 0, 0, 0, 1, 0, 1},
        {FLUSH_DEPTH_CACHE, PIPELINE_OPERATION_WRITE_IMMEDIATE, false, 1, 0, 0, 0, 0, 1, 0},
        {FLUSH_RENDER_TARGET_CACHE, PIPELINE_OPERATION_WRITE_IMMEDIATE, false, 1, 0, 0, 0, 0, 1, 1},
        {FLUSH_RENDER_TARGET_CACHE, PIPELINE_OPERATION_WRITE_IMMEDIATE, true, 1, 0, 0, 0, 0, 1, 0},
    };
    for (const Row& r : rows)
    {
        CHalContext hal(7);
        // The workaround is set after the context exists, so the last row passes only if the
        // processor asks for it when sending and does not keep an answer from its creation.
        hal.client.SetWorkaround(40, 0, r.wa40);
        auto& t = hal.Transport();
        // Base and offset are added: 0x10000010 + 8 gives 0x10000018, both in the command and in
        // what the client is told.
        hal.Processor().SendPipelineControl(t.Cursor(), r.flags, r.operation, 0x1234, Gpu(0x10000010), 8);
        ASSERT_EQ(16u, t.Written());
        const std::vector<SCommand> c = t.Decoded(hal.client);
        ASSERT_EQ(1u, c.size());
        EXPECT_EQ("PipeControl", c[0].name);
        EXPECT_EQ(r.postSync, c[0].Get("postSync")) << r.flags;
        EXPECT_EQ(r.depthStall, c[0].Get("depthStall")) << r.flags;
        EXPECT_EQ(r.texture, c[0].Get("textureCacheInvalidate")) << r.flags;
        EXPECT_EQ(r.isp, c[0].Get("indirectStatePointersDisable")) << r.flags;
        EXPECT_EQ(r.instruction, c[0].Get("instructionCacheInvalidate")) << r.flags;
        EXPECT_EQ(r.writeCache, c[0].Get("writeCacheFlush")) << r.flags;
        EXPECT_EQ(r.depthInhibit, c[0].Get("depthCacheFlushInhibit")) << r.flags;
        EXPECT_EQ(0x10000018u, c[0].Get("address"));
        EXPECT_EQ(1u, c[0].Get("globalAddress"));
        EXPECT_EQ(0x1234u, c[0].Get("value"));
        EXPECT_EQ(0x10000018u, hal.client.m_PipeControlAddress);
        EXPECT_EQ(0x1234u, hal.client.m_PipeControlValue);
    }
}

TEST(CommandProcessorTest, Gen5_75DepthStallFollowsEachCallAndAddressZeroWritesNothing)
{
    CHalContext hal(7);
    auto& t = hal.Transport();
    CCommandProcessor& p = hal.Processor();
    p.SendPipelineControl(t.Cursor(), 0, PIPELINE_OPERATION_WRITE_DEPTH_COUNT, 0, Gpu(0x10000000), 0);
    // Sent right after a depth count write to show that the stall bit is worked out anew for each
    // call and does not stick in the processor.
    p.SendPipelineControl(t.Cursor(), 0, PIPELINE_OPERATION_WRITE_IMMEDIATE, 0, Gpu(0x10000000), 0);
    // This is a copy of the pointer, so it keeps the old position if the next call moves the
    // cursor.
    uint8_t* before = t.Cursor();
    p.SendPipelineControl(t.Cursor(), 0, PIPELINE_OPERATION_WRITE_IMMEDIATE, 5,
                          static_cast<const void*>(nullptr), 0);
    EXPECT_EQ(before, t.Cursor());
    const std::vector<SCommand> c = t.Decoded(hal.client);
    ASSERT_EQ(2u, c.size());
    EXPECT_EQ(1u, c[0].Get("depthStall"));
    EXPECT_EQ(2u, c[0].Get("postSync"));
    EXPECT_EQ(0u, c[1].Get("depthStall"));
    EXPECT_EQ(1u, c[1].Get("postSync"));
}

// Handle forms need a heap block: the query heap's pages.
class HandleFormTest : public ::testing::Test
{
protected:
    // The block under test is put at 4096 so that its offset in the heap differs from its offset
    // in the page. A writer that used page 0 or the heap offset would then fail the checks. Its
    // place depends on the first allocation, hence the assertion.
    void SetUp() override
    {
        ASSERT_EQ(1u, CGraphicsHeapManager::Create(&m_Hal.Manager(), PRIVATE_RESOURCE_TYPE_GENERAL, m_pHeap));
        ASSERT_EQ(1u, m_pHeap->Allocate(4032, 64, m_pFirst));
        ASSERT_EQ(1u, m_pHeap->Allocate(64, 64, m_pBlock)); // at 4096: the second page
        ASSERT_EQ(4096u, m_pBlock->GetOffset());
        // Drops tokens recorded during the set-up, so that a test can index and count just its
        // own.
        m_Hal.client.m_Tokens.clear();
    }
    // Both blocks go back before their heap is deleted. m_Hal is a member and is destroyed after
    // TearDown, so the manager the heap was created with is still there.
    void TearDown() override
    {
        m_pHeap->Free(m_pFirst);
        m_pHeap->Free(m_pBlock);
        CGraphicsHeapManager::Delete(m_pHeap);
    }
    // Page indices start at 0, so 1 is the page that holds m_pBlock.
    uint32_t PageHandle() const { return m_pHeap->GetPage(1)->m_GraphicsOffset; }

    // Core 7 is what makes the static_cast to CGen5_75CommandProcessor in the first test valid.
    CHalContext m_Hal{7};
    CGraphicsHeapManager* m_pHeap = nullptr;
    CGraphicsHeapBlock* m_pFirst = nullptr;
    CGraphicsHeapBlock* m_pBlock = nullptr;
};

TEST_F(HandleFormTest, Gen5_75PipeControlAndRegisterStoreAndCounters)
{
    auto& t = m_Hal.Transport();
    auto& p = static_cast<CGen5_75CommandProcessor&>(m_Hal.Processor());
    // Byte totals build up from here. A token is 12 bytes, so the handle forms take 12 + 16 = 28,
    // then 12 + 12 = 24 twice, and the last call by address takes 12 with no token: 28, 52, 76,
    // 88.
    p.SendPipelineControl(t.Cursor(), FLUSH_RENDER_TARGET_CACHE, PIPELINE_OPERATION_WRITE_IMMEDIATE, 0x77,
                          m_pBlock, 16);
    EXPECT_EQ(28u, t.Written());
    p.SendStoreRegisterToMemory(t.Cursor(), m_pBlock, 8, 0x2358);
    EXPECT_EQ(52u, t.Written());
    p.SendHardwareCounters(t.Cursor(), m_pBlock, 0, 1);
    EXPECT_EQ(76u, t.Written());
    p.SendHardwareCounters(t.Cursor(), Gpu(0x10000047), 0);
    EXPECT_EQ(88u, t.Written());

    const std::vector<SCommand> c = t.Decoded(m_Hal.client);
    ASSERT_EQ(7u, c.size());
    EXPECT_EQ("Token", c[0].name);
    EXPECT_EQ(0x42u, c[0].Get("opcode"));
    EXPECT_EQ(PageHandle(), c[0].Get("pageHandle"));
    // The offset is relative to the page, not the heap: block offset 4096 plus 16 becomes page 1
    // and offset 16.
    EXPECT_EQ(16u, c[0].Get("pageOffset"));
    EXPECT_EQ("PipeControl", c[1].name);
    EXPECT_EQ(0u, c[1].Get("address"));
    EXPECT_EQ(1u, c[1].Get("globalAddress"));
    EXPECT_EQ(0x77u, c[1].Get("value"));
    EXPECT_EQ(0x2Cu, c[2].Get("opcode"));
    EXPECT_EQ(8u, c[2].Get("pageOffset"));
    EXPECT_EQ("StoreRegisterToMemory", c[3].name);
    EXPECT_EQ(0x2358u, c[3].Get("register"));
    EXPECT_EQ(0x43u, c[4].Get("opcode"));
    EXPECT_EQ("HardwareCounterReport", c[5].name);
    EXPECT_EQ(1u, c[5].Get("flag"));
    EXPECT_EQ(1u, c[5].Get("globalAddress"));
    EXPECT_EQ("HardwareCounterReport", c[6].name);
    // The address form drops the low bits, so 0x10000047 becomes 0x10000040.
    EXPECT_EQ(0x10000040u, c[6].Get("address"));

    // Three tokens for four calls, as the address form needs none. In these payloads the page
    // handle is at index 1 and the command starts at index 3, unlike the store-data-immediate
    // token, where they are at 0 and 2.
    ASSERT_EQ(3u, m_Hal.client.m_Tokens.size());
    EXPECT_EQ(7u, m_Hal.client.m_Tokens[0].payload.size());
    EXPECT_EQ(PageHandle(), m_Hal.client.m_Tokens[0].payload[1]);
    // The copied header holds the flag bits too: bit 14 is the immediate write and bit 12 the
    // write cache flush.
    EXPECT_EQ(0x7A000002u | (1u << 14) | (1u << 12), m_Hal.client.m_Tokens[0].payload[3]);
    EXPECT_EQ(6u, m_Hal.client.m_Tokens[1].payload.size());
    EXPECT_EQ(0x12400001u, m_Hal.client.m_Tokens[1].payload[3]);
    EXPECT_EQ(6u, m_Hal.client.m_Tokens[2].payload.size());
}

TEST_F(HandleFormTest, Gen4_0HasNoHandleFormPipeControl)
{
    // The block is a real one from the fixture's heap, so the empty output comes from the core 3
    // processor and not from a null block.
    CHalContext hal(3);
    auto& t = hal.Transport();
    hal.Processor().SendPipelineControl(t.Cursor(), 0, PIPELINE_OPERATION_WRITE_IMMEDIATE, 1, m_pBlock, 0);
    EXPECT_EQ(0u, t.Written());
}
