// Hardware-counter queries: which types a generation takes, the register lists and their check, the
// generation 6 begin and end commands with the performance page, and the counter result maps.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/GraphicsHeapBlock.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "tests/hal/support/RealContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GHAL3D;
using halTest::CRealContext;
using halTest::ECall;

namespace
{

void Put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void Put64(uint8_t* p, uint64_t v)
{
    // Copying bytes lets callers write 64-bit values at offsets that are not multiples of 8, such
    // as page + 4 and page + 192 + 4 in the generation 6 result test.
    std::memcpy(p, &v, 8);
}

uint64_t Get64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The commands written since 'start', with the client's tokens among them.
std::vector<cmdDecode::SCommand> WrittenSince(CRealContext& ctx, uint8_t* start)
{
    CPrivateCommandTransport& t = *ctx.context->GetCommandTransport();
    std::vector<uint32_t> tokens;
    // The client records tokens as absolute cursor positions, while the decoder is given offsets
    // from the start of its range. Tokens before 'start' belong to earlier commands and are left
    // out; one exactly at the current cursor is left out too, as the range is half open.
    for (const halTest::SToken& tk : ctx.client.m_Tokens)
    {
        if (tk.cursor >= start && tk.cursor < t.GetCursor())
        {
            tokens.push_back(static_cast<uint32_t>(tk.cursor - start));
        }
    }
    // The generation is fixed, so 'start' must come from a core 8 context, and it must lie in the
    // same buffer as the current cursor for the length to mean anything.
    return cmdDecode::Decode(start, static_cast<uint32_t>(t.GetCursor() - start),
                             cmdDecode::EGeneration::Gen6, tokens);
}

// Marks the open buffer's tags complete, as if it had been submitted and had run.
void CompleteAll(CRealContext& ctx)
{
    // The flush has to come first: the dispatch tag read below is then the one that covers the
    // commands just closed. Without this step GetQueryData keeps answering 4 for a query ended in
    // the open buffer.
    ASSERT_EQ(1u, ctx.context->GetCommandTransport()->FlushCommandBuffer(0, 0));
    CPrivateResourceManager& m = *ctx.context->GetResourceManager();
    Put64(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m.GetTagPage()->m_CpuAddress)),
          m.GetDispatchTag());
}

} // namespace

// Every case gets its own context, because the core number is fixed when the context is created.
// The same processor is asked before and after the switch is set, which shows that the switch is
// read at each call and not once at creation.
TEST(HardwareCounters, TypesBySwitchAndGeneration)
{
    struct SCase
    {
        uint32_t core;
        uint32_t type;
        bool taken;
        // The size expected once the switch is on; it is 0 wherever 'taken' is false.
        uint32_t size;
    } cases[] = {{7, 17, true, 272}, {7, 18, false, 0},  {8, 17, false, 0},
                 {8, 18, true, 416}, {8, 19, true, 416}, {6, 17, false, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.core << " " << c.type);
        CRealContext ctx(c.core);
        ASSERT_EQ(1u, ctx.created);
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        EXPECT_FALSE(q.CheckHardwareCountersQuery(c.type)); // switched off
        EXPECT_EQ(0u, q.GetQuerySize(c.type));
        ctx.State().hardwareCounters = true;
        EXPECT_EQ(c.taken, q.CheckHardwareCountersQuery(c.type));
        EXPECT_EQ(c.size, q.GetQuerySize(c.type));
        // Not taken: begin and end do nothing and answer 1.
        HANDLE_TYPE query = q.CreateQuery(c.type);
        // A handle is expected even for a type the core does not take; refusal shows in the later
        // calls, not in creation.
        ASSERT_NE(nullptr, query);
        if (!c.taken)
        {
            uint8_t* before = ctx.context->GetCommandTransport()->GetCursor();
            EXPECT_EQ(1u, q.BeginQuery(query));
            EXPECT_EQ(1u, q.EndQuery(query));
            EXPECT_EQ(before, ctx.context->GetCommandTransport()->GetCursor());
            // 512 bytes, more than the largest result size in the table (416).
            uint64_t out[64] = {};
            EXPECT_EQ(2u, q.GetQueryData(query, 0, out));
        }
        q.DeleteQuery(query);
    }
    CRealContext gen575(7);
    // With this workaround value the block is 16 bytes shorter, 256 instead of 272. Those 16 bytes
    // are the two 64-bit words at offsets 256 and 264 that the generation 5.75 result test
    // compares.
    gen575.client.SetWorkaround(43, 6);
    gen575.State().hardwareCounters = true;
    EXPECT_EQ(256u, gen575.context->GetQueryProcessor()->GetQuerySize(17));
}

TEST(HardwareCounters, RegisterListsAreCheckedAndCopied)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    ctx.State().hardwareCounters = true;
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    // Type 18 selects set 0 and type 19 set 1. Type 17 is not taken on core 8, so its query has
    // set -1 and no registers, and the null table keeps the comparison loop from running.
    struct SCase
    {
        uint32_t type;
        int32_t set;
        uint32_t oa, other;
        const SPmRegisterPair* table;
    } cases[] = {
        {18, 0, 19, 46, g_PmRegsCfgTRSet1}, {19, 1, 19, 36, g_PmRegsCfgTRSet2}, {17, -1, 0, 0, nullptr}};
    for (const SCase& c : cases)
    {
        CPrivateQuery* query = static_cast<CPrivateQuery*>(q.CreateQuery(c.type));
        ASSERT_NE(nullptr, query);
        EXPECT_EQ(c.set, query->GetRegisterSet());
        EXPECT_EQ(c.oa, query->GetOARegisterCount());
        EXPECT_EQ(c.other, query->GetOtherRegisterCount());
        for (uint32_t i = 0; c.table != nullptr && i < query->GetRegisterCount(); ++i)
        {
            EXPECT_EQ(c.table[i].Register, query->GetRegisterOffset(i));
            EXPECT_EQ(c.table[i].Value, query->GetRegisterValue(i));
        }
        HANDLE_TYPE h = query;
        q.DeleteQuery(h);
    }
    // Both lists begin with the same four registers of the 0x9400 block.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(0x9400u + 4 * i, g_PmRegsCfgTRSet1[i].Register);
        EXPECT_EQ(g_PmRegsCfgTRSet1[i].Register, g_PmRegsCfgTRSet2[i].Register);
    }

    struct SCopy
    {
        SPmRegisterPair pairs[3];
        bool ok;
        uint32_t oa, other;
    } copies[] = {
        {{{0x2360, 1}, {0x23B0, 2}, {0x93F0, 3}}, true, 2, 1},
        {{{0x2360, 1}, {0xA0A0, 2}, {0x9400, 3}}, true, 1, 2},
        {{{0x2360, 1}, {0x2362, 2}, {0x9400, 3}}, false, 0, 0}, // not a multiple of 4
        {{{0x23B4, 1}, {0x9400, 2}, {0x9404, 3}}, false, 0, 0}, // past the OA range
        {{{0x9400, 1}, {0xA0A4, 2}, {0x9404, 3}}, false, 0, 0}, // past the other range
    };
    // One bad pair refuses the whole list, wherever it stands: the second pair in the first and
    // third refused lists, the first pair in the second. The accepted lists use the limits
    // themselves, 0x23B0 for the OA range and 0xA0A0 for the other, and the refused ones go 4 past
    // them.
    for (const SCopy& c : copies)
    {
        // Cleared for each case, so that counts left by the previous copy cannot satisfy the
        // checks.
        SPmRegsCfg out = {};
        EXPECT_EQ(c.ok, PmRegsCfgCopy(5, c.pairs, 3, out));
        if (c.ok)
        {
            EXPECT_EQ(5u, out.SetId);
            EXPECT_EQ(c.oa, out.OACount);
            EXPECT_EQ(c.other, out.OtherCount);
            // Sorting into OA and other registers changes the counts alone; the third pair is
            // still at index 2.
            EXPECT_EQ(c.pairs[2].Register, out.Registers[2]);
            EXPECT_EQ(c.pairs[2].Value, out.Values[2]);
        }
    }
}

TEST(HardwareCounters, Generation6BeginAndEndCommands)
{
    CRealContext ctx(8, 16384);
    ASSERT_EQ(1u, ctx.created);
    ctx.State().hardwareCounters = true;
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    CPrivateCommandTransport& t = *ctx.context->GetCommandTransport();
    // Counted as a difference, since creating the context already takes a pipe-control page for
    // the tags.
    const uint32_t pagesBefore = ctx.client.Calls(ECall::AllocatePipeControlPage);
    CPrivateQuery* query = static_cast<CPrivateQuery*>(q.CreateQuery(19));
    ASSERT_NE(nullptr, query);

    uint8_t* start = t.GetCursor();
    ASSERT_EQ(1u, q.BeginQuery(query));
    EXPECT_EQ(pagesBefore + 1, ctx.client.Calls(ECall::AllocatePipeControlPage));
    ASSERT_NE(nullptr, q.GetPerformancePage());
    const uint64_t page = q.GetPerformancePageAddress();
    // What was reserved is what was written.
    EXPECT_EQ(q.GetHardwareCountersBeginSize(query), static_cast<uint32_t>(t.GetCursor() - start));

    // Every register load is collected in the order written, because the checks below go by
    // position: index 0 is the set, 1 to 36 the other registers, 37 to 57 the OA control words and
    // 58 to 66 the cache-counter words.
    std::vector<cmdDecode::SCommand> c = WrittenSince(ctx, start);
    std::vector<std::pair<uint64_t, uint64_t>> lri;
    for (const cmdDecode::SCommand& command : c)
    {
        if (command.name == "LoadRegisterImmediate")
        {
            lri.push_back({command.Get("register"), command.Get("value")});
        }
    }
    // The set first, the 36 other registers, the 21 OA control words, the 9 cache-counter words.
    ASSERT_EQ(1u + 36 + 21 + 9, lri.size());
    // Type 19 uses set 1, and the set number sits from bit 12 up, so the value is 0x1000.
    EXPECT_EQ(std::make_pair(uint64_t(0x2360), uint64_t(1u << 12)), lri[0]);
    EXPECT_EQ(0x9400u, lri[1].first);
    for (uint32_t i = 0; i < 21; ++i)
    {
        EXPECT_EQ(g_cIndexOAControlState[i], lri[37 + i].first);
    }
    // The OA value of the list, with the set in bits 12 and up on the last word.
    EXPECT_EQ(uint64_t((0x20 & 0xFFF) | (1u << 12)), lri[57].second);
    // The first and last of the nine cache-counter words, which fixes where that group begins and
    // ends. The OA word just before it is 0x20 with set 1 added, 0x1020.
    EXPECT_EQ(std::make_pair(uint64_t(0x9160), uint64_t(0x00F6FF03)), lri[58]);
    EXPECT_EQ(std::make_pair(uint64_t(0x91BC), uint64_t(0xE0400000)), lri[66]);
    bool pageReport = false;
    for (const cmdDecode::SCommand& command : c)
    {
        pageReport = pageReport || (command.name == "ReportPerfCount" && command.Get("address") == page);
    }
    EXPECT_TRUE(pageReport);

    // Moving the start on keeps the begin commands out of the second decode.
    start = t.GetCursor();
    // Taken before EndQuery, so that the checks do not depend on whether that call moves the
    // issued tag on.
    const PIPETAG tag = ctx.context->GetResourceManager()->GetIssuedTag();
    ASSERT_EQ(1u, q.EndQuery(query));
    EXPECT_EQ(tag, query->GetCompletionTag());
    c = WrittenSince(ctx, start);
    std::vector<uint64_t> stores;
    std::vector<uint64_t> registers;
    bool endReport = false;
    bool tagged = false;
    for (const cmdDecode::SCommand& command : c)
    {
        if (command.name == "StoreRegisterToMemory")
        {
            stores.push_back(command.Get("address"));
            registers.push_back(command.Get("register"));
        }
        // The end report goes 192 bytes after the begin report in the same page; the result map
        // subtracts the two at equal offsets.
        endReport = endReport || (command.name == "ReportPerfCount" && command.Get("address") == page + 192);
        tagged = tagged || (command.name == "PipeControl" && command.Get("value") == tag);
    }
    // The order matters as well as the addresses. Four 32-bit stores fill two 64-bit values:
    // 0x91C0 and 0x91C4 make the one at page + 400, 0x91B8 and 0x91BC the one at page + 408.
    EXPECT_EQ((std::vector<uint64_t>{page + 400, page + 404, page + 408, page + 412}), stores);
    EXPECT_EQ((std::vector<uint64_t>{0x91C0, 0x91C4, 0x91B8, 0x91BC}), registers);
    EXPECT_TRUE(endReport);
    EXPECT_TRUE(tagged);
    // The end size does not include the pipeline control that writes the tag, so a caller
    // reserving space has to add it.
    EXPECT_EQ(q.GetHardwareCountersEndSize() + t.GetCommandProcessor()->GetPipelineControlSize_MAC(),
              static_cast<uint32_t>(t.GetCursor() - start));

    // A second query uses the same page.
    HANDLE_TYPE other = q.CreateQuery(18);
    EXPECT_EQ(1u, q.BeginQuery(other));
    EXPECT_EQ(pagesBefore + 1, ctx.client.Calls(ECall::AllocatePipeControlPage));
    q.DeleteQuery(other);
    HANDLE_TYPE h = query;
    q.DeleteQuery(h);
}

// The GPU's part is played by hand: the query is begun, ended and marked complete, then reports
// are written into the performance page and the query's own block. The values are chosen so that
// each result can be traced to its offset.
TEST(HardwareCounters, Generation6ResultMap)
{
    for (bool wrap : {false, true})
    {
        SCOPED_TRACE(wrap);
        CRealContext ctx(8, 16384);
        ASSERT_EQ(1u, ctx.created);
        ctx.State().hardwareCounters = true;
        if (wrap)
        {
            ctx.client.SetWorkaround(26, 1);
        }
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        CPrivateQuery* query = static_cast<CPrivateQuery*>(q.CreateQuery(18));
        ASSERT_EQ(1u, q.BeginQuery(query));
        ASSERT_EQ(1u, q.EndQuery(query));
        SHardwareCountersResultGen6 out = {};
        EXPECT_EQ(4u, q.GetQueryData(query, 2, &out)); // the end is still in the open buffer
        CompleteAll(ctx);

        uint8_t* page = q.GetPerformancePage();
        // Timestamps: with the workaround, bits 26-32 go and the end wraps past the begin.
        const uint64_t begin = wrap ? (1ull << 30) | (1ull << 26) | 0x03FFFF00 : 1000;
        const uint64_t end = wrap ? 0x00000100 : 1500;
        Put64(page + 4, begin);
        Put64(page + 192 + 4, end);
        Put32(page + 0x68, 10);
        Put32(page + 192 + 0x68, 25);
        Put32(page + 0x6C, 0xFFFFFFF0u);
        Put32(page + 192 + 0x6C, 0x10); // a counter that wrapped
        Put32(page + 0x80, 7);
        Put32(page + 192 + 0x80, 9);
        Put32(page + 0x80 + 60, 100);
        Put32(page + 192 + 0x80 + 60, 164);
        Put64(page + 400, 0xFFFF123456789ABCull);
        Put64(page + 408, 0x0000000000000042ull);
        uint8_t* block = query->GetGraphicsHeapBlock()->GetCpuAddress();
        // The two words behind ReportsDiffer lie in the query's block, unlike the counters, which
        // come from the shared page.
        Put64(block + 384, 1);
        Put64(block + 392, 2);

        ASSERT_EQ(1u, q.GetQueryData(query, 0, &out));
        if (wrap)
        {
            // Clearing bits 26 to 32 turns the begin into 0x03FFFF00. The end, 0x100, is now
            // smaller, so 0x10000000 is added to keep it after the begin. Both are then scaled by
            // 64 / 100.
            const uint64_t b = 0x03FFFF00, e = 0x00000100 + 0x10000000;
            EXPECT_EQ(b * 64 / 100, out.Counters[0]);
            EXPECT_EQ(e * 64 / 100, out.Counters[1]);
            EXPECT_EQ(b, Get64(page + 4)); // cleared in the page as well
        }
        else
        {
            // 1000 * 64 / 100 is 640 and 1500 * 64 / 100 is 960.
            EXPECT_EQ(640u, out.Counters[0]);
            EXPECT_EQ(960u, out.Counters[1]);
        }
        EXPECT_EQ(15u, out.Counters[2]);    // offset 0x68
        // The subtraction has to stay in 32 bits: 0x10 - 0xFFFFFFF0 is then 0x20, where a 64-bit
        // difference would be huge.
        EXPECT_EQ(0x20u, out.Counters[28]); // offset 0x6C, wrapped
        // The result takes the value at page + 408 before the one at page + 400. Both are copied
        // as they are, not as differences, and the high 0xFFFF of the second must not reach the
        // result.
        EXPECT_EQ(0x42u, out.Counters[29]);
        EXPECT_EQ(0x123456789ABCull & 0xFFFFFFFFFFFull, out.Counters[30]);
        // The counters from offset 0x80 start at index 31, so the one 60 bytes further, 15 dwords
        // on, is index 46: 164 - 100 = 64.
        EXPECT_EQ(2u, out.Counters[31]);
        EXPECT_EQ(64u, out.Counters[46]);
        EXPECT_EQ(1u, out.ReportsDiffer);
        // With both words equal the flag must fall back to 0, which also shows that a second read
        // looks at the memory again.
        Put64(block + 392, 1);
        ASSERT_EQ(1u, q.GetQueryData(query, 0, &out));
        EXPECT_EQ(0u, out.ReportsDiffer);
        HANDLE_TYPE h = query;
        q.DeleteQuery(h);
    }
}

TEST(HardwareCounters, Generation5_75ReportsAndResultMap)
{
    for (bool shortBlock : {false, true})
    {
        CRealContext ctx(7, 16384);
        ASSERT_EQ(1u, ctx.created);
        ctx.State().hardwareCounters = true;
        if (shortBlock)
        {
            ctx.client.SetWorkaround(43, 6);
        }
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        CPrivateQuery* query = static_cast<CPrivateQuery*>(q.CreateQuery(17));
        ASSERT_NE(nullptr, query);
        ASSERT_EQ(1u, q.BeginQuery(query));
        ASSERT_EQ(1u, q.EndQuery(query));
        CompleteAll(ctx);
        uint8_t* b = query->GetGraphicsHeapBlock()->GetCpuAddress();
        // Begin dword d holds 100 + d and end dword d holds 100 + 3 * d, so each difference is 2 *
        // d and names its source: dword 18 gives 154 - 118 = 36.
        for (uint32_t d = 0; d < 32; ++d)
        {
            Put32(b + 4 * d, 100 + d);
            Put32(b + 4 * (d + 32), 100 + 3 * d);
        }
        Put64(b + 256, 1);
        Put64(b + 264, 2); // past a 256-byte block: not this query's memory
        SHardwareCountersResultGen5_75 out = {};
        ASSERT_EQ(1u, q.GetQueryData(query, 0, &out));
        // The first two results are the raw begin and end values of dword 2; the ones checked
        // after them are differences.
        EXPECT_EQ(102u, out.Counters[0]);     // begin dword 2
        EXPECT_EQ(100u + 6, out.Counters[1]); // end dword 34
        EXPECT_EQ(2u * 18, out.Counters[2]);  // dword 18
        EXPECT_EQ(2u * 28, out.Counters[30]); // dword 28
        // The words differ in both runs, but with the 256-byte block they must not be compared and
        // the answer stays 0.
        EXPECT_EQ(shortBlock ? 0u : 1u, out.ReportsDiffer);
        HANDLE_TYPE h = query;
        q.DeleteQuery(h);
    }
}

TEST(HardwareCounters, ThePerformancePageGoesBackWithTheProcessor)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    ctx.State().hardwareCounters = true;
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    HANDLE_TYPE query = q.CreateQuery(18);
    // Taken after CreateQuery, so that the one more counted below is the page BeginQuery obtains
    // and not something of the query.
    const size_t before = ctx.client.Outstanding();
    ASSERT_EQ(1u, q.BeginQuery(query));
    EXPECT_EQ(before + 1, ctx.client.Outstanding());
    q.DeleteQuery(query);
    // Read after the query is gone, so the two further releases belong to deleting the context.
    // The client is a member of ctx and can still be asked afterwards, whereas q must not be used
    // again.
    const uint32_t released = ctx.client.Calls(ECall::DeallocatePipeControlPage);
    CContext::Delete(ctx.context);
    EXPECT_EQ(released + 2, ctx.client.Calls(ECall::DeallocatePipeControlPage)); // the page and the tag page
    EXPECT_EQ(0u, ctx.client.Outstanding());
}
