// The generation 6 command processor: pipe-control sequences over flags, operation and workaround bits,
// their fixed sizes in both forms, and the generation 6 forms of the other writers.
#include "GHAL3D/core/Gen6CommandProcessor.h"
#include "GHAL3D/core/GraphicsHeapManager.h"
#include "GHAL3D/hdl/G6StateTemplates.h"
#include "tests/hal/support/TestTransport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using cmdDecode::SCommand;
using halTest::CHalContext;

namespace
{

// Builds a pointer-typed GPU address from a plain number, widening through uintptr_t first. The
// tests compare such a pointer as a number and never read through it, so it need not point at
// memory of the process.
const void* Gpu(uint32_t address)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
}

// One workaround to switch on, as the byte and bit handed to SetWorkaround. Row titles write the
// pair with a dot, so "25.2" is {25, 2}.
struct SWa
{
    uint32_t byte, bit;
};

// One expected frame: the dword 1 bits set and where its post-sync write goes.
struct SFrameExpect
{
    // The post-sync operation is kept apart because the test rebuilds this mask from single
    // decoded flags and compares the two separately.
    uint32_t bits; // dword 1 without the post-sync field
    uint32_t postSync;
    bool scratch; // writes the issued tag to the dummy slot, else the caller's target
};

// Short names let a row spell a whole mask, such as CS | RT. The test folds the decoded flags back
// into the same nine constants, so a bit added here must also be added to that expression.
constexpr uint32_t CS = G6_PC_COMMAND_STREAMER_STALL;
constexpr uint32_t RT = G6_PC_RENDER_TARGET_CACHE_FLUSH;
constexpr uint32_t DC = G6_PC_DEPTH_CACHE_FLUSH;
constexpr uint32_t DS = G6_PC_DEPTH_STALL;
constexpr uint32_t SC = G6_PC_STATE_CACHE_INVALIDATE;
constexpr uint32_t IC = G6_PC_INSTRUCTION_CACHE_INVALIDATE;
constexpr uint32_t TC = G6_PC_TEXTURE_CACHE_INVALIDATE;
constexpr uint32_t CC = G6_PC_CONSTANT_CACHE_INVALIDATE;
constexpr uint32_t VF = G6_PC_VERTEX_FETCH_INVALIDATE;

// One call of SendPipelineControl and the frames it must produce, in stream order. The last frame
// is the main one, which carries the caller's write unless it is marked scratch; frames before it
// are lead-ins that a workaround or a combined flush and invalidate asks for.
struct SSequenceRow
{
    const char* what;
    FLUSH_TYPE flags;
    PIPELINE_OPERATION operation;
    std::vector<SWa> workarounds;
    std::vector<SFrameExpect> frames;
};

// The table is a function-local static because the suite instantiation below already needs its
// size while the globals of this file are being initialised. Building it on first use makes that
// independent of initialisation order.
const std::vector<SSequenceRow>& SequenceRows()
{
    static const std::vector<SSequenceRow> rows = {
        {"flush(0): nothing, scratch write", 0, PIPELINE_OPERATION_NONE, {}, {{0, 1, true}}},
        {"invalidate only", 0x1, PIPELINE_OPERATION_NONE, {}, {{SC | IC, 0, false}}},
        {"invalidate with 25.2",
         0x1,
         PIPELINE_OPERATION_NONE,
         {{25, 2}},
         {{CS, 1, true}, {SC | IC, 0, false}}},
        {"invalidate with 47.2: scratch instead", 0x2, PIPELINE_OPERATION_NONE, {{47, 2}}, {{TC, 1, true}}},
        {"flush and invalidate",
         0x5,
         PIPELINE_OPERATION_NONE,
         {},
         {{CS | RT, 0, false}, {SC | IC, 0, false}}},
        {"depth flush and constant invalidate",
         0x18,
         PIPELINE_OPERATION_NONE,
         {},
         {{CS | DC, 0, false}, {CC, 0, false}}},
        {"flush, invalidate, 25.7",
         0x24,
         PIPELINE_OPERATION_NONE,
         {{25, 7}},
         {{CS, 1, true}, {CS | RT, 0, false}, {VF, 0, false}}},
        {"render-target flush alone", 0x4, PIPELINE_OPERATION_NONE, {}, {{RT, 0, false}}},
        {"write immediate", 0, PIPELINE_OPERATION_WRITE_IMMEDIATE, {}, {{CS, 1, false}}},
        {"write immediate with flush", 0x4, PIPELINE_OPERATION_WRITE_IMMEDIATE, {}, {{RT | CS, 1, false}}},
        {"depth count", 0, PIPELINE_OPERATION_WRITE_DEPTH_COUNT, {}, {{0, 2, false}}},
        {"timestamp with 23.7", 0, PIPELINE_OPERATION_WRITE_TIMESTAMP, {{23, 7}}, {{CS, 3, false}}},
        {"streamer stall alone: scratch", 0x200000, PIPELINE_OPERATION_NONE, {}, {{CS, 1, true}}},
        {"depth stall", 0x100000, PIPELINE_OPERATION_NONE, {}, {{DS, 0, false}}},
        {"depth stall with 47.5",
         0x100000,
         PIPELINE_OPERATION_NONE,
         {{47, 5}},
         {{0, 1, true}, {DS, 0, false}}},
        {"depth stall with 47.5 and 51.5",
         0x100000,
         PIPELINE_OPERATION_NONE,
         {{47, 5}, {51, 5}},
         {{CS, 1, true}, {DS, 0, false}}},
        {"depth stall beside a flush", 0x100008, PIPELINE_OPERATION_NONE, {}, {{DC, 0, false}}},
        {"23.7 forces the stall beside a flush",
         0x4,
         PIPELINE_OPERATION_NONE,
         {{23, 7}},
         {{RT | CS, 0, false}}},
        {"23.7 with nothing", 0, PIPELINE_OPERATION_NONE, {{23, 7}}, {{CS, 1, true}}},
    };
    return rows;
}

// The parameter is a row index, not the row, so the test has to print the row title itself through
// SCOPED_TRACE.
class Gen6SequenceTest : public ::testing::TestWithParam<size_t>
{
};

} // namespace

TEST_P(Gen6SequenceTest, FramesOfTheAddressAndHandleForms)
{
    const SSequenceRow& row = SequenceRows()[GetParam()];
    SCOPED_TRACE(row.what);
    CHalContext hal(8);
    // Workarounds go in before the first call, so the address form and the handle form below
    // decide from the same set.
    for (const SWa& wa : row.workarounds)
    {
        hal.client.SetWorkaround(wa.byte, wa.bit);
    }
    // The tag needs more than 32 bits, so the value check on scratch frames also notices a lost
    // upper half.
    hal.Manager().SetIssuedTag(0x1234567890ull);
    // Scratch writes land 16 bytes into the tag page. The address is cut to 32 bits to match the
    // decoded address field.
    const uint32_t scratch = static_cast<uint32_t>(hal.Manager().GetTagPageAddress()) + 16;
    const uint32_t target = 0x30000000;
    auto& t = hal.Transport();

    // Address form: always 60 bytes, unused frames as no-operations.
    hal.Processor().SendPipelineControl(t.Cursor(), row.flags, row.operation, 0xABCD, Gpu(target), 0x20);
    // 60 bytes are room for three frames of 5 dwords each, the longest sequence in the table.
    ASSERT_EQ(60u, t.Written());
    std::vector<SCommand> c = cmdDecode::FoldNoops(t.Decoded(hal.client));
    // A run of no-operations folds into a single command, so fewer than three frames give one
    // extra entry. "invalidate only" has one frame and decodes to two commands, while three frames
    // fill the space and leave no padding.
    ASSERT_EQ(row.frames.size() + (row.frames.size() < 3 ? 1 : 0), c.size());
    for (size_t i = 0; i < row.frames.size(); ++i)
    {
        const SFrameExpect& f = row.frames[i];
        SCOPED_TRACE(i);
        ASSERT_EQ("PipeControl", c[i].name);
        EXPECT_EQ(5u, c[i].dwords);
        // Rebuilds the dword 1 mask from the decoded flags so that one comparison covers the set
        // bits and the clear ones alike.
        const uint32_t bits =
            (c[i].Get("depthCacheFlush") ? DC : 0) | (c[i].Get("stateCacheInvalidate") ? SC : 0) |
            (c[i].Get("constantCacheInvalidate") ? CC : 0) | (c[i].Get("vertexFetchInvalidate") ? VF : 0) |
            (c[i].Get("textureCacheInvalidate") ? TC : 0) |
            (c[i].Get("instructionCacheInvalidate") ? IC : 0) |
            (c[i].Get("renderTargetCacheFlush") ? RT : 0) | (c[i].Get("depthStall") ? DS : 0) |
            (c[i].Get("commandStreamerStall") ? CS : 0);
        EXPECT_EQ(f.bits, bits);
        EXPECT_EQ(f.postSync, c[i].Get("postSync"));
        EXPECT_EQ(1u, c[i].Get("globalAddress"));
        // Three kinds of frame differ in address and value. A scratch frame has the dummy slot and
        // the issued tag, the main frame has the caller's target and value, and a plain lead-in
        // has zeros. For "flush and invalidate" the first frame has address 0, the second
        // 0x30000020 with 0xABCD, even though its post-sync field is 0.
        const bool main = i + 1 == row.frames.size();
        if (f.scratch)
        {
            EXPECT_EQ(scratch, c[i].Get("address"));
            EXPECT_EQ(0x1234567890ull, c[i].Get("value"));
        }
        else if (main)
        {
            EXPECT_EQ(target + 0x20, c[i].Get("address"));
            EXPECT_EQ(0xABCDu, c[i].Get("value"));
        }
        else
        {
            EXPECT_EQ(0u, c[i].Get("address"));
            EXPECT_EQ(0u, c[i].Get("value"));
        }
    }
    if (row.frames.size() < 3)
    {
        EXPECT_EQ("Noop", c.back().name);
        // Counted in dwords: one frame leaves 5 * (3 - 1) = 10 no-operations, two leave 5.
        EXPECT_EQ(5 * (3 - row.frames.size()), c.back().Get("count"));
    }
    const bool callerWritten = !row.frames.back().scratch;
    // Only a main frame aimed at the caller's target reports its address to the client here. A
    // scratch lead-in does not replace it, and a sequence ending in a scratch frame leaves the
    // field at 0.
    EXPECT_EQ(callerWritten ? target + 0x20 : 0u, hal.client.m_PipeControlAddress);

    // Handle form: the same decisions, always 72 bytes.
    CGraphicsHeapManager* heap = nullptr;
    ASSERT_EQ(1u, CGraphicsHeapManager::Create(&hal.Manager(), PRIVATE_RESOURCE_TYPE_GENERAL, heap));
    CGraphicsHeapBlock* block = nullptr;
    ASSERT_EQ(1u, heap->Allocate(64, 64, block));
    // The tokens and the transport are cleared so that the counts below belong to the handle form
    // alone and do not include the 60 bytes already written.
    hal.client.m_Tokens.clear();
    t.Reset();
    hal.Processor().SendPipelineControl(t.Cursor(), row.flags, row.operation, 0xABCD, block, 8);
    // The reserved size is the worst case: two lead-ins of 20 bytes, then a 12-byte token and a
    // 20-byte main frame, 20 + 20 + 32 = 72.
    ASSERT_EQ(72u, t.Written());
    c = cmdDecode::FoldNoops(t.Decoded(hal.client));
    std::vector<std::string> expected;
    for (size_t i = 0; i + 1 < row.frames.size(); ++i)
    {
        expected.push_back("PipeControl");
    }
    // The token comes directly before the main frame, after the lead-ins. It is present only when
    // that frame writes to the caller's block, since a scratch write has no block to refer to.
    if (callerWritten)
    {
        expected.push_back("Token");
    }
    expected.push_back("PipeControl");
    // Padding appears when the real commands fall short of 72 bytes. One caller frame takes 32 and
    // leaves 40; two lead-ins plus token and main frame take exactly 72 and leave none.
    if ((row.frames.size() - 1) * 20 + (callerWritten ? 32 : 20) < 72)
    {
        expected.push_back("Noop");
    }
    EXPECT_EQ(expected, cmdDecode::Names(c));
    if (callerWritten)
    {
        ASSERT_EQ(1u, hal.client.m_Tokens.size());
        EXPECT_EQ(0x42u, hal.client.m_Tokens[0].opcode);
        EXPECT_EQ(8u, hal.client.m_Tokens[0].payload.size());
        // With n frames the n - 1 lead-ins come first, so the token sits at index n - 1 and the
        // main frame at n. For two frames that is c[0] lead-in, c[1] token, c[2] main.
        const SCommand& token = c[row.frames.size() - 1];
        EXPECT_EQ(heap->GetPage(0)->m_GraphicsOffset, token.Get("pageHandle"));
        EXPECT_EQ(8u, token.Get("pageOffset"));
        const SCommand& main = c[row.frames.size()];
        // The address stays 0 in the frame because the token names the place by page handle and
        // offset; the value is still written directly.
        EXPECT_EQ(0u, main.Get("address"));
        EXPECT_EQ(0xABCDu, main.Get("value"));
    }
    else
    {
        EXPECT_TRUE(hal.client.m_Tokens.empty());
    }
    // The block goes back before its heap is deleted, and both before the context, whose manager
    // the heap was created from.
    heap->Free(block);
    CGraphicsHeapManager::Delete(heap);
}

// Makes one test per row, so a row added to the table is run without further changes.
INSTANTIATE_TEST_SUITE_P(Rows, Gen6SequenceTest, ::testing::Range<size_t>(0, SequenceRows().size()));

// Both workarounds together turn the whole sequence into scratch writes: 25.2 adds the lead-in and
// 47.2 redirects the main frame. In this form the client does receive the dummy slot's address and
// the tag, whereas the address form above leaves its address field at 0. No token is expected, as
// the block is not written.
TEST(Gen6CommandProcessorTest, ScratchFrameOfTheHandleFormSetsPipeControlInfo)
{
    CHalContext hal(8);
    hal.client.SetWorkaround(25, 2);
    hal.client.SetWorkaround(47, 2);
    hal.Manager().SetIssuedTag(77);
    CGraphicsHeapManager* heap = nullptr;
    ASSERT_EQ(1u, CGraphicsHeapManager::Create(&hal.Manager(), PRIVATE_RESOURCE_TYPE_GENERAL, heap));
    CGraphicsHeapBlock* block = nullptr;
    ASSERT_EQ(1u, heap->Allocate(64, 64, block));
    auto& t = hal.Transport();
    hal.Processor().SendPipelineControl(t.Cursor(), FLUSH_TEXTURE_CACHE, PIPELINE_OPERATION_NONE, 0, block,
                                        0);
    EXPECT_EQ(72u, t.Written());
    EXPECT_EQ(static_cast<uint32_t>(hal.Manager().GetTagPageAddress()) + 16, hal.client.m_PipeControlAddress);
    EXPECT_EQ(77u, hal.client.m_PipeControlValue);
    // Scratch, scratch instead of the caller's write, then no-operations up to the reserved 72 bytes.
    EXPECT_EQ((std::vector<std::string>{"PipeControl", "PipeControl", "Noop"}),
              cmdDecode::Names(cmdDecode::FoldNoops(t.Decoded(hal.client))));
    heap->Free(block);
    CGraphicsHeapManager::Delete(heap);
}

// The inputs are deliberately misaligned to show which low bits each writer drops. 0x12345677
// becomes 0x12345674 and 0x5003 becomes 0x5000, both multiples of 4, while the counter address
// 0x100007F becomes 0x1000040, a multiple of 64.
TEST(Gen6CommandProcessorTest, OtherWriters)
{
    CHalContext hal(8);
    auto& t = hal.Transport();
    auto& p = static_cast<CGen6CommandProcessor&>(hal.Processor());
    p.SendBatchBufferStart(t.Cursor(), Gpu(0x12345677));
    p.SendStoreRegisterToMemory(t.Cursor(), Gpu(0x5003), 0xFFFFFFFF);
    p.SendHardwareCounters(t.Cursor(), Gpu(0x100007F));
    // The copy and the ring tag flush must emit nothing on this generation, so the cursor is
    // compared across both calls.
    uint8_t* before = t.Cursor();
    p.SendSrcCopyBlt(t.Cursor(), 4, Gpu(0), 4, Gpu(0), 4);
    EXPECT_EQ(0u, p.SendRingTagFlush(t.Cursor(), 1, 0));
    EXPECT_EQ(before, t.Cursor());
    EXPECT_EQ(32u, t.Written());
    const std::vector<SCommand> c = t.Decoded(hal.client);
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ("BatchBufferStart", c[0].name);
    EXPECT_EQ(0x12345674u, c[0].Get("address"));
    EXPECT_EQ("StoreRegisterToMemory", c[1].name);
    EXPECT_EQ(0u, c[1].Get("globalAddress")); // 0x12000001
    // An all-ones register offset shows the width of the field: bits 2 to 25 survive.
    EXPECT_EQ(0x3FFFFFCu, c[1].Get("register"));
    EXPECT_EQ(0x5000u, c[1].Get("address"));
    EXPECT_EQ("ReportPerfCount", c[2].name);
    EXPECT_EQ(0x1000040u, c[2].Get("address"));
    EXPECT_EQ(0u, c[2].Get("reportId"));
}

// Checks the first dwords of the global templates without going through a context, then checks
// that the processor's own images begin with the same values for the two commands sampled.
TEST(Gen6CommandProcessorTest, LoadTimeTemplatesAreSwitchedOn)
{
    EXPECT_EQ(0x18800000u, G6HDL::g_cInitMIBatchBufferStart.Get(0));
    EXPECT_EQ(0x10400003u, G6HDL::g_cInitMIStoreDataImm.Get(0));
    EXPECT_EQ(0x12000001u, G6HDL::g_cInitMIStoreRegisterMem.Get(0));
    EXPECT_EQ(0x14800001u, G6HDL::g_cInitMILoadRegisterMem.Get(0));
    EXPECT_EQ(0x14000001u, G6HDL::g_cInitMIReportPerfCount.Get(0));
    EXPECT_EQ(0x7A000003u, G6HDL::g_cInit3DPipeControl.Get(0));
    EXPECT_EQ(4u, G6HDL::g_cInit3DPipeControl.Get(2));
    CHalContext hal(8);
    const SGen6CommandProcessorContext& images =
        static_cast<CGen6CommandProcessor&>(hal.Processor()).GetImages();
    EXPECT_EQ(0x14800001u, images.LoadRegisterMem[0]);
    EXPECT_EQ(0x7A000003u, images.PipeControl[0]);
}
