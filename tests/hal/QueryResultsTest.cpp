// Results of pipeline-statistics and stream-output queries by generation: the differences of what the
// GPU wrote at the begin and end, the workaround sums, and the copy of the stream-output records, which
// must fit the query's block; timestamps and the disjoint frequency by generation.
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

namespace
{

void Put64(uint8_t* p, uint64_t v)
{
    // A byte copy, so p needs no 8-byte alignment.
    std::memcpy(p, &v, 8);
}

// Begins and ends the query, lets its buffer run, and answers its block.
uint8_t* RunQuery(CRealContext& ctx, CPrivateQuery* query)
{
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    EXPECT_EQ(1u, q.BeginQuery(query));
    EXPECT_EQ(1u, q.EndQuery(query));
    EXPECT_EQ(1u, ctx.context->GetCommandTransport()->FlushCommandBuffer(0, 0));
    CPrivateResourceManager& m = *ctx.context->GetResourceManager();
    // The test itself writes the current dispatch tag to the tag page, which marks the flushed
    // work as finished so that GetQueryData can deliver results. The tag is read after the flush.
    Put64(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m.GetTagPage()->m_CpuAddress)),
          m.GetDispatchTag());
    // The address points into the query's own block, so use it only until the query is deleted.
    // Callers fill in the counter values themselves after this returns.
    return query->GetGraphicsHeapBlock()->GetCpuAddress();
}

} // namespace

TEST(QueryResults, PipelineStatistics)
{
    // Core 3 appears with the workaround set as well, to pin down that the flag alone does not
    // switch on the sums there.
    struct SCase
    {
        uint32_t core;
        bool workaround;
        bool sums; // the workaround applies on this generation
    } cases[] = {{3, false, false}, {3, true, false},  {7, false, false},
                 {7, true, true},   {8, false, false}, {8, true, true}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.core << " " << c.workaround);
        CRealContext ctx(c.core, 16384);
        ASSERT_EQ(1u, ctx.created);
        if (c.workaround)
        {
            // Byte 31, bit 5 of the workaround flags.
            ctx.client.SetWorkaround(31, 5);
        }
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        CPrivateQuery* query = static_cast<CPrivateQuery*>(q.CreateQuery(6));
        ASSERT_NE(nullptr, query);
        uint8_t* b = RunQuery(ctx, query);
        // Eight begin counters at offset 0 and eight end counters at 64. Counter i grows by 3 * (i
        // + 1), so every difference is distinct: 3 for counter 0, 9 for counter 2, 24 for counter
        // 7. A result taken from the wrong slot shows.
        for (uint32_t i = 0; i < 8; ++i)
        {
            Put64(b + 8 * i, 100 * i);
            Put64(b + 64 + 8 * i, 100 * i + 3 * (i + 1));
        }
        // 24 records of 32 bytes start at 144, and the end copy follows 768 (24 * 32) bytes later.
        // In each record the first value grows by 1 and the second by 2, so the sums are 24 and
        // 48.
        for (uint32_t r = 0; r < 24; ++r)
        {
            uint8_t* record = b + 144 + 32 * r;
            Put64(record, r);
            Put64(record + 8, 2 * r);
            Put64(record + 768, r + 1);
            Put64(record + 8 + 768, 2 * r + 2);
        }
        uint64_t out[11];
        // A non-zero fill, so that the zeros expected in the last three entries must have been
        // written by GetQueryData.
        std::memset(out, 0xAB, sizeof(out));
        ASSERT_EQ(1u, q.GetQueryData(query, 0, out));
        EXPECT_EQ(3u, out[0]);
        EXPECT_EQ(c.sums ? 3u : 9u, out[2]);
        EXPECT_EQ(c.sums ? 48u : 12u, out[3]); // second u64 of each record
        EXPECT_EQ(c.sums ? 24u : 15u, out[4]); // first u64
        EXPECT_EQ(18u, out[5]);
        EXPECT_EQ(24u, out[7]);
        EXPECT_EQ(0u, out[8]);
        EXPECT_EQ(0u, out[9]);
        EXPECT_EQ(0u, out[10]);
        HANDLE_TYPE h = query;
        q.DeleteQuery(h);
    }
}

TEST(QueryResults, StreamOutput)
{
    // The setup kernel has two settings because two decisions fall at different times: CreateQuery
    // fixes the block size, BeginQuery picks copy or registers. The sizes are 2 * 24 * 32 = 1536
    // bytes for begin and end records, or 32 bytes for two pairs of 64-bit counters.
    struct SCase
    {
        const char* what;
        uint32_t core;
        bool kernelAtCreation;
        bool kernelAtRun;
        uint32_t size;
        bool records; // the counts come as 24 copied records
    } cases[] = {
        {"generation 4 copies the records", 3, false, false, 1536, true},
        {"5.75 reads the registers", 7, false, false, 32, false},
        {"5.75 with the setup kernel copies the records", 7, true, true, 1536, true},
        // A 32-byte block cannot take the copy: the registers are read for it.
        {"5.75 block made before the setup kernel", 7, false, true, 32, false},
        {"generation 6 reads the registers", 8, false, false, 32, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRealContext ctx(c.core, 16384);
        ASSERT_EQ(1u, ctx.created);
        ctx.State().setupKernel = c.kernelAtCreation;
        ctx.State().soStatisticsAddress = 0x30000000;
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        CPrivateQuery* query = static_cast<CPrivateQuery*>(q.CreateQuery(7));
        ASSERT_NE(nullptr, query);
        EXPECT_EQ(c.size, query->GetSize());
        // Changed only after the query exists, so its block keeps the size chosen under the
        // earlier setting.
        ctx.State().setupKernel = c.kernelAtRun;

        CPrivateCommandTransport& t = *ctx.context->GetCommandTransport();
        // Taken before BeginQuery, so that only the commands it adds are decoded, not what context
        // creation left in the buffer.
        uint8_t* start = t.GetCursor();
        ASSERT_EQ(1u, q.BeginQuery(query));
        const std::vector<cmdDecode::SCommand> begin =
            cmdDecode::Decode(start, static_cast<uint32_t>(t.GetCursor() - start),
                              c.core == 8 ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4,
                              [&]
                              {
                                  std::vector<uint32_t> offsets;
                                  // The client's tokens cover more than this query. Those between
                                  // start and the cursor are kept and turned into byte offsets
                                  // from start, the base of the range being decoded.
                                  for (const halTest::SToken& tk : ctx.client.m_Tokens)
                                  {
                                      if (tk.cursor >= start && tk.cursor < t.GetCursor())
                                      {
                                          offsets.push_back(static_cast<uint32_t>(tk.cursor - start));
                                      }
                                  }
                                  return offsets;
                              }());
        bool blit = false;
        for (const cmdDecode::SCommand& command : begin)
        {
            blit = blit || command.name == "SrcCopyBlt";
        }
        // The blit is the copy of the records, so it must be there exactly when the results are
        // expected as records.
        EXPECT_EQ(c.records, blit);

        // The same sequence as in RunQuery, written out here because the commands had to be
        // decoded between begin and end.
        ASSERT_EQ(1u, q.EndQuery(query));
        ASSERT_EQ(1u, t.FlushCommandBuffer(0, 0));
        CPrivateResourceManager& m = *ctx.context->GetResourceManager();
        Put64(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m.GetTagPage()->m_CpuAddress)),
              m.GetDispatchTag());
        uint8_t* b = query->GetGraphicsHeapBlock()->GetCpuAddress();
        uint64_t expected[2];
        if (c.records)
        {
            // Each record's first value grows by 2 and its second by 5, which over 24 records
            // gives 48 and 120.
            for (uint32_t r = 0; r < 24; ++r)
            {
                Put64(b + 32 * r, 10 * r);
                Put64(b + 32 * r + 8, 20 * r);
                Put64(b + 32 * r + 768, 10 * r + 2);
                Put64(b + 32 * r + 8 + 768, 20 * r + 5);
            }
            expected[0] = 48;
            expected[1] = 120;
        }
        else
        {
            // Without records the block holds the begin pair at 0 and 8 and the end pair at 16 and
            // 24: 107 - 100 = 7 and 230 - 200 = 30.
            Put64(b, 100);
            Put64(b + 8, 200);
            Put64(b + 16, 107);
            Put64(b + 24, 230);
            expected[0] = 7;
            expected[1] = 30;
        }
        uint64_t out[2] = {};
        ASSERT_EQ(1u, q.GetQueryData(query, 0, out));
        EXPECT_EQ(expected[0], out[0]);
        EXPECT_EQ(expected[1], out[1]);
        HANDLE_TYPE h = query;
        q.DeleteQuery(h);
    }
}

TEST(QueryResults, TimestampsAndTheirFrequencyPerGeneration)
{
    // The hex digits differ from one another, so each expected value shows which bits were kept:
    // core 7 takes the upper 32, core 8 the lower 32, and core 6 drops the lowest 20 before
    // scaling by 250.
    const uint64_t raw = 0x123456789ABCDEF0ull;
    struct SCase
    {
        uint32_t core;
        bool workaround; // byte 26 bit 1
        uint64_t timestamp;
        uint64_t frequency; // of a disjoint query, with device frequencies 400 and 0
    } cases[] = {
        {3, false, raw, 400ull * 1000000 / 4},
        {6, false, ((raw >> 20) * 250) & 0xFFFFFFFFFFEull, 77}, // generation 5 leaves the frequency
        {7, false, 0x12345678, 1000000},
        {8, false, 0x9ABCDEF0, 12500000},
        {8, true, 0x9ABCDEF0 % 0x20000000, 12500000},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.core << " " << c.workaround);
        CRealContext ctx(c.core, 16384);
        ASSERT_EQ(1u, ctx.created);
        if (c.workaround)
        {
            ctx.client.SetWorkaround(26, 1);
        }
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        // Of the expected frequencies only core 3's follows from this 400, as 400 * 1000000 / 4 =
        // 100000000; those of cores 7 and 8 are fixed.
        q.SetDeviceFrequency(400, 0);
        CPrivateQuery* stamp = static_cast<CPrivateQuery*>(q.CreateQuery(4));
        ASSERT_NE(nullptr, stamp);
        // A timestamp has no begin: the call reports failure, and EndQuery alone still records it.
        EXPECT_EQ(2u, q.BeginQuery(stamp));
        ASSERT_EQ(1u, q.EndQuery(stamp));
        CPrivateQuery* disjoint = static_cast<CPrivateQuery*>(q.CreateQuery(5));
        ASSERT_NE(nullptr, disjoint);
        // The flush in here also submits the timestamp's end, issued earlier into the same buffer,
        // so one tag write completes both queries.
        uint8_t* block = RunQuery(ctx, disjoint);
        ASSERT_NE(nullptr, block);
        uint8_t* b = stamp->GetGraphicsHeapBlock()->GetCpuAddress();
        // Written after the run and before the first GetQueryData, which converts whatever the
        // block holds at that moment.
        Put64(b, raw);

        uint64_t value = 0;
        ASSERT_EQ(1u, q.GetQueryData(stamp, 0, &value));
        EXPECT_EQ(c.timestamp, value);
        if (c.workaround)
        {
            // The modulo keeps the low 29 bits, turning 0x9ABCDEF0 into 0x1ABCDEF0. Reducing that
            // again changes nothing, so a repeated read would give the same value.
            uint32_t low = 0;
            std::memcpy(&low, b, 4);
            EXPECT_EQ(0x9ABCDEF0u % 0x20000000u, low); // reduced in the block as well
        }
        // Marker values: 77 must survive on core 6, where the frequency is left alone, and the 9
        // must become 0 in every case.
        STimestampDisjointData data = {77, 9};
        ASSERT_EQ(1u, q.GetQueryData(disjoint, 0, &data));
        EXPECT_EQ(c.frequency, data.Frequency);
        EXPECT_EQ(0u, data.Disjoint);
        HANDLE_TYPE h = stamp;
        q.DeleteQuery(h);
        h = disjoint;
        q.DeleteQuery(h);
    }
}
