// Command buffers, the token chain and the patch list: what getCommandBuffer hands the HAL, token
// links and alignment, segment exchange and its failures, the end of a buffer with a pending
// pipe-control info, the GL layer's submit and reservation, and the end of the client.
#include <cstring>

#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/records/GhalRecords.h"
#include "Gen6/submission/ShaderTally.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{
namespace
{

using kSTD::Load32;

using ksim::CallKind;

class CommandBuffer : public ContextTest
{
protected:
    uint8_t* Commands() const { return context->bufferHeader + kGLRBufferHeaderBytes; }
    // A token with an n-dword payload at the cursor.
    uint8_t* Token(uint8_t* cursor, uint8_t opcode, uint32_t n, bool aligned = false)
    {
        uint32_t* entry = nullptr;
        return glrWriteToken(context, cursor, opcode, n + 3, aligned, &entry);
    }
};

TEST_F(CommandBuffer, GetCommandBufferHandsOverAndLendsTheNext)
{
    ksim::SetCommandBufferDwords(1024);
    ksim::SetCommandBufferFill(0xAB);
    ksim::SetNextStamp(77);
    uint8_t* commands = nullptr;
    uint8_t* firstToken = nullptr;
    uint32_t stamp = 0, size = 123;
    ASSERT_EQ(ghal->getCommandBuffer(&commands, &firstToken, &stamp, &size), 0u);

    uint8_t* header = context->bufferHeader;
    EXPECT_EQ(commands, header + 64);
    EXPECT_EQ(firstToken, header + 60);
    EXPECT_EQ(stamp, 77u);
    EXPECT_EQ(stamp, Load32(header + 56));
    EXPECT_EQ(size, 4u * 1024 - 512);
    // The kept 512 bytes are zeroed; the lent part is left as the driver gave it.
    for (uint32_t i = 0; i < 512; ++i)
        ASSERT_EQ(commands[size + i], 0) << i;
    EXPECT_EQ(commands[size - 1], 0xAB);
    EXPECT_EQ(context->patchCursor, context->segment + 64);
    EXPECT_EQ(context->patchLimit, context->segment + 4 * Load32(context->segment + 48) - 64);

    const auto calls = ksim::CallsOf(CallKind::Method, 1, 16);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].scalarIn, std::vector<uint64_t>{0});
    const auto traces = ksim::TraceEvents();
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back().code, 0x06129064u);
    EXPECT_EQ(traces.back().args[0], 77u);
    EXPECT_EQ(traces.back().args[1], size);
}

TEST_F(CommandBuffer, RecordedShaderIdsAreSentWithTheStamp)
{
    g575TallyAddShaderId(context, 0x11);
    g575TallyAddShaderId(context, 0x22);
    g575TallyAddShaderId(context, 0x11);
    g575TallyAddShaderId(context, 0x33);
    context->hw.traceTag = 9;
    ksim::SetNextStamp(5);
    const size_t before = ksim::TraceEvents().size();
    uint8_t *commands, *first;
    uint32_t stamp, size;
    ASSERT_EQ(ghal->getCommandBuffer(&commands, &first, &stamp, &size), 0u);
    const auto traces = ksim::TraceEvents();
    ASSERT_EQ(traces.size(), before + 3);
    EXPECT_EQ(traces[before].args[2], 3u); // ids recorded since the last buffer
    // (id 0, id 1) and (id 2, 0xFFFFFFFF), tagged with the context's trace tag and the stamp.
    EXPECT_EQ(traces[before + 1].code, kGLRTraceShaderIds);
    EXPECT_EQ(traces[before + 1].args[0], 9u);
    EXPECT_EQ(traces[before + 1].args[1], 5u);
    EXPECT_EQ(traces[before + 1].args[2], 0x11u);
    EXPECT_EQ(traces[before + 1].args[3], 0x22u);
    EXPECT_EQ(traces[before + 2].args[2], 0x33u);
    EXPECT_EQ(traces[before + 2].args[3], 0xFFFFFFFFu);
    EXPECT_EQ(context->hw.shaderIdCount, 0u);
}

TEST_F(CommandBuffer, RefusedBufferChangesNothing)
{
    uint8_t* header = context->bufferHeader;
    uint8_t* cursor = context->patchCursor;
    // Refused, and refused again when asked once more.
    ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
    ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
    uint8_t *commands = nullptr, *first = nullptr;
    uint32_t stamp = 0, size = 99;
    EXPECT_EQ(ghal->getCommandBuffer(&commands, &first, &stamp, &size), 2u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(commands, nullptr);
    EXPECT_EQ(context->bufferHeader, header);
    EXPECT_EQ(context->patchCursor, cursor);
    EXPECT_TRUE(Kills().empty());

    GhalInterface orphan{};
    EXPECT_EQ(orphan.getCommandBuffer(&commands, &first, &stamp, &size), 1u);
}

// A hand-over the driver refuses once leaves the buffer with the plug-in, whole: the second ask hands
// it over with its commands and entries, and the next buffer is lent.
TEST_F(CommandBuffer, ABufferRefusedOnceGoesWholeAtTheSecondAsk)
{
    uint8_t* const header = context->bufferHeader;
    transport->used = static_cast<uint32_t>(Token(transport->base, 0x2E, 1) - transport->base);
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
    Submit(kGLRTokenEndClient);
    const auto asks = ksim::CallsOf(CallKind::Method, 1, 16);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].result, kIOReturnError);
    EXPECT_EQ(asks[1].result, kIOReturnSuccess);
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    std::vector<ChainToken> tokens;
    ASSERT_TRUE(DecodeChain(buffers[0], &tokens));
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0].opcode, 0x2E);
    EXPECT_EQ(tokens[0].offset, 0u);
    const auto entries = DecodeEntries(buffers[0].patchList);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].Opcode(), 0x2E);
    EXPECT_EQ(entries[2].Opcode(), kGLRTokenEndClient);
    EXPECT_NE(context->bufferHeader, header);
    EXPECT_EQ(context->hw.bufferRefused, 0u);
    EXPECT_TRUE(Kills().empty());
}

// 0xE00002C2 to selector 16 or 17 ends the client; the same code elsewhere does not.
TEST_F(CommandBuffer, LostContextEndsTheClient)
{
    ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnKillClient);
    uint8_t *commands, *first;
    uint32_t stamp, size;
    EXPECT_EQ(ghal->getCommandBuffer(&commands, &first, &stamp, &size), 2u);
    ASSERT_EQ(Kills().size(), 1u);
    EXPECT_EQ(Kills()[0].routine, "glrReturnUnexpectedKillClient");
    EXPECT_EQ(Kills()[0].code, 0xE00002C2u);

    ksim::FailCall(CallKind::Method, 1, 17, 1, kIOReturnKillClient);
    EXPECT_FALSE(glrNextPatchSegment(context));
    ASSERT_EQ(Kills().size(), 2u);
    EXPECT_EQ(Kills()[1].code, 0xE00002C2u);

    ksim::FailCall(CallKind::Method, 1, 20, 1, kIOReturnKillClient);
    void* page = reinterpret_cast<void*>(1);
    uint64_t gpu;
    void* cpu;
    ASSERT_TRUE(ghal->allocatePipeControlPage(16, &gpu, &cpu, &page));
    EXPECT_FALSE(ghal->deallocatePipeControlPage(&page));
    EXPECT_EQ(Kills().size(), 2u);
    EXPECT_TRUE(ghal->deallocatePipeControlPage(&page));
}

TEST_F(CommandBuffer, KillRoutinePerErrorClass)
{
    const struct
    {
        uint32_t code;
        const char* routine;
    } cases[] = {{1, "glrReturnContextErrorKillClient"},         {2, "glrReturnObjectErrorKillClient"},
                 {3, "glrReturnTextureErrorKillClient"},         {4, "glrReturnCmdBufferEror"},
                 {0xE00002C2u, "glrReturnUnexpectedKillClient"}, {7, "glrReturnUnexpectedKillClient"}};
    for (const auto& c : cases)
    {
        Kills().clear();
        glrKillClient(c.code);
        ASSERT_EQ(Kills().size(), 1u);
        EXPECT_EQ(Kills()[0].routine, c.routine);
        EXPECT_EQ(Kills()[0].code, c.code);
    }
}

TEST_F(CommandBuffer, TokensLinkByDwordDistance)
{
    uint8_t* a = Commands() + 8;
    Token(a, 0x2E, 1);
    Token(a + 400, 0x2E, 1);
    EXPECT_EQ(Load32(a) & 0xFFFFFF, 100u);
    EXPECT_EQ(Load32(a) >> 24, 0x2Eu);
    EXPECT_EQ(Load32(a + 400) & 0xFFFFFF, 0u);
    // The anchor links to the first token after the start.
    EXPECT_EQ(Load32(context->bufferHeader + 60) & 0xFFFFFF, (64u + 8 - 60) / 4);
    // Entries: start, then {opcode, length, token index}.
    const uint32_t* e = reinterpret_cast<const uint32_t*>(context->segment + 64);
    EXPECT_EQ(e[0], 0u);
    EXPECT_EQ(e[1], 3u);
    EXPECT_EQ(e[2], 0u);
    EXPECT_EQ(e[3], 0x2E000000u);
    EXPECT_EQ(e[4], 4u);
    EXPECT_EQ(e[5], 2u);
    EXPECT_EQ(e[9], 102u);
}

// Aligned tokens: two zero dwords, zero dwords to the next 64-byte boundary, the token there.
TEST_F(CommandBuffer, AlignedTokenPlacement)
{
    const struct
    {
        uint32_t cursor, token;
    } cases[] = {{0, 64},    {4, 64},    {8, 64},    {12, 64},  {16, 64},   {20, 64},   {24, 64},
                 {28, 64},   {32, 64},   {36, 64},   {40, 64},  {44, 64},   {48, 64},   {52, 64},
                 {56, 64},   {60, 128},  {64, 128},  {68, 128}, {72, 128},  {76, 128},  {80, 128},
                 {84, 128},  {88, 128},  {92, 128},  {96, 128}, {100, 128}, {104, 128}, {108, 128},
                 {112, 128}, {116, 128}, {120, 128}, {124, 192}};
    uint32_t region = 0;
    for (const auto& c : cases)
    {
        // Each case in its own region, past the token the case before linked to.
        uint8_t* base = Commands() + 256 * ++region;
        uint8_t* at = base + c.cursor;
        std::memset(at, 0xCD, 200);
        uint8_t* next = Token(at, 0x3E, 4, true);
        EXPECT_EQ(next, base + c.token + 4) << c.cursor;
        for (uint32_t i = c.cursor; i < c.token; i += 4)
            EXPECT_EQ(Load32(base + i), 0u) << c.cursor << " at " << i;
        EXPECT_EQ(Load32(base + c.token) >> 24, 0x3Eu) << c.cursor;
        EXPECT_LE(c.token + 4 - c.cursor, 72u);
        // Nothing past the token is written.
        for (uint32_t i = c.token + 4; i < c.cursor + 200; i += 4)
            EXPECT_EQ(Load32(base + i), 0xCDCDCDCDu) << c.cursor << " at " << i;
    }
}

TEST_F(CommandBuffer, FullSegmentIsExchanged)
{
    ksim::SetPatchSegmentDwords(64); // 256 bytes: entries may use 128 bytes below the limit
    ASSERT_TRUE(glrNextPatchSegment(context));
    uint8_t* first = context->segment;
    EXPECT_EQ(context->patchLimit, first + 192);
    EXPECT_EQ(context->patchCursor, first + 64);
    // 31 dwords leave one dword below the limit; an entry that would end exactly at it moves on.
    uint8_t* cursor = Token(Commands(), 0x2D, 28);
    EXPECT_EQ(context->patchCursor, first + 64 + 124);
    cursor = Token(cursor, 0x2D, 0);
    ASSERT_NE(context->segment, first);
    const auto handed = ksim::HandedOverSegments();
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed.back().entries.size(), 31u);
    EXPECT_EQ(handed.back().entries[0], 0x2D000000u);
    EXPECT_EQ(context->patchCursor, context->segment + 64 + 12);
    const uint32_t* e = reinterpret_cast<const uint32_t*>(context->segment + 64);
    EXPECT_EQ(e[0], 0x2D000000u);
    EXPECT_EQ(e[2], 1u); // token index of the second token

    const auto calls = ksim::CallsOf(CallKind::Method, 1, 17);
    EXPECT_EQ(calls.back().scalarIn, std::vector<uint64_t>{1});
}

// Without a segment nothing is written past the segment's end: the token becomes a zero dword.
TEST_F(CommandBuffer, NoSegmentStopsWritingEntries)
{
    ksim::SetPatchSegmentDwords(64);
    ASSERT_TRUE(glrNextPatchSegment(context));
    uint8_t* segment = context->segment;
    uint8_t* cursor = Token(Commands(), 0x2D, 25);
    std::memset(segment + 64 + 112, 0xEE, 256 - 112 - 64);
    ksim::FailCall(CallKind::Method, 1, 17, 1, kIOReturnNoMemory);
    uint32_t* entry = nullptr;
    uint32_t* last = context->lastToken;
    uint8_t* next = glrWriteToken(context, cursor, 0x2D, 10, false, &entry);
    EXPECT_EQ(next, cursor + 4);
    EXPECT_EQ(Load32(cursor), 0u);
    EXPECT_EQ(context->lastToken, last);
    EXPECT_EQ(context->hw.patchListLost, 1);
    EXPECT_EQ(entry, context->patchDiscard);
    EXPECT_EQ(context->segment, segment);
    for (uint32_t i = 64 + 112; i < 256; ++i)
        ASSERT_EQ(segment[i], 0xEE) << i;
    EXPECT_TRUE(Kills().empty());

    // An entry larger than a whole segment never fits, even in a fresh one.
    context->hw.patchListLost = 0;
    next = glrWriteToken(context, next, 0x2D, 100, false, &entry);
    EXPECT_EQ(context->hw.patchListLost, 1);
    EXPECT_EQ(entry, context->patchDiscard);
}

TEST_F(CommandBuffer, EndWithPendingPipeControlInfo)
{
    uint64_t gpu = 0;
    void* cpu = nullptr;
    void* page = nullptr;
    ASSERT_TRUE(ghal->allocatePipeControlPage(64, &gpu, &cpu, &page));
    ghal->setPipeControlInfo(static_cast<uint32_t>(gpu + 8), 0x1122334455667788ull);
    const uint32_t stamp = Submit(kGLRTokenEndSwap);

    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].stamp, stamp);
    EXPECT_EQ(buffers[0].endType, 3u);
    std::vector<ChainToken> tokens;
    ASSERT_TRUE(DecodeChain(buffers[0], &tokens));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].opcode, 0x2B);
    EXPECT_EQ(tokens[0].offset, 0u);
    EXPECT_EQ(tokens[1].opcode, 0x03);
    EXPECT_EQ(tokens[1].offset, 4u);
    const auto entries = DecodeEntries(buffers[0].patchList);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].words, (std::vector<uint32_t>{0, 3, 0}));
    EXPECT_EQ(entries[1].words, (std::vector<uint32_t>{0x2B000000, 6, 0, static_cast<uint32_t>(gpu + 8),
                                                       0x55667788, 0x11223344}));
    EXPECT_EQ(entries[2].words, (std::vector<uint32_t>{0x03000000, 0, 1}));
    // The driver wrote the value when the buffer completed.
    uint64_t value;
    std::memcpy(&value, static_cast<uint8_t*>(cpu) + 8, 8);
    EXPECT_EQ(value, 0x1122334455667788ull);

    // Taking the new buffer cleared the info: the next end carries no 0x2B.
    EXPECT_EQ(ghal->m_PipeControlAddress, 0u);
    Submit(kGLRTokenEndInternal);
    ASSERT_TRUE(DecodeChain(ksim::SubmittedBuffers()[1], &tokens));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].opcode, 0x01);
    EXPECT_TRUE(ghal->deallocatePipeControlPage(&page));
}

TEST_F(CommandBuffer, SubmitRestartsChainAndPatchList)
{
    context->hw.syncWord = 5;
    DataBufferManager manager;
    g575InitDataBufferManager(context, &manager, nullptr);
    manager.constantListsSinceSubmit = 3;
    context->hw.dataBuffers = &manager;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 8, 0, &start, &end, 0), 1u);
    uint8_t* cursor = Token(start, 0x2E, 2);
    transport->PutSpace(static_cast<uint32_t>(end - cursor));
    Submit(kGLRTokenEndClient);

    EXPECT_EQ(context->submitCount, 1u);
    EXPECT_EQ(context->hw.syncWord, 0x80000000u);
    EXPECT_EQ(manager.constantListsSinceSubmit, 0u);
    context->hw.dataBuffers = nullptr;
    EXPECT_EQ(context->lastToken, reinterpret_cast<uint32_t*>(context->bufferHeader + 60));
    EXPECT_EQ(Load32(context->bufferHeader + 60), 0u);
    EXPECT_EQ(context->patchCursor, context->segment + 64 + 12);
    EXPECT_TRUE(glrCommandBufferEmpty(context));

    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    std::vector<ChainToken> tokens;
    ASSERT_TRUE(DecodeChain(buffers[0], &tokens));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].opcode, 0x2E);
    EXPECT_EQ(tokens[1].opcode, 0x02);
    EXPECT_EQ(tokens[1].offset, 4u);
    const auto entries = DecodeEntries(buffers[0].patchList);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].words, (std::vector<uint32_t>{0x02000000, 0, 1}));
}

TEST_F(CommandBuffer, ReservationRoundsToSixtyFour)
{
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 4, 0, &start, &end, 0x55), 1u);
    EXPECT_EQ(end - start, 64);
    EXPECT_EQ(context->hw.reservationMark, 0x55u);
    EXPECT_EQ(start, transport->Cursor());
    transport->PutSpace(60);
    EXPECT_EQ(transport->used, 4u);
    EXPECT_FALSE(glrCommandBufferEmpty(context));
}

TEST_F(CommandBuffer, NoRoomSubmitsAndRetries)
{
    ksim::SetCommandBufferDwords(256); // 512 bytes lent, 440 usable
    Submit(kGLRTokenEndInternal);
    ksim::ClearSubmittedBuffers();
    int syncs = 0;
    static int* syncCount;
    syncCount = &syncs;
    context->hw.services.syncState = [](GLDContextRec*, uint32_t full)
    {
        EXPECT_EQ(full, 1u);
        ++*syncCount;
    };
    uint8_t *start, *end;
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 256, 0, &start, &end, 0), 1u);
    transport->PutSpace(0);
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 200, 1, &start, &end, 0), 0u);
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 200, 0, &start, &end, 0), 1u);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), 1u);
    EXPECT_EQ(ksim::SubmittedBuffers()[0].endType, 1u);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(start, transport->base);
    transport->PutSpace(0);
}

// A driver that keeps refusing the next buffer: a bounded number of submits, then failure.
TEST_F(CommandBuffer, RefusedBuffersEndTheRetries)
{
    for (int i = 0; i < 20; ++i)
        ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
    transport->freeBytes = 0;
    uint8_t *start = nullptr, *end = nullptr;
    EXPECT_EQ(g575GetCommandBufferSpaceInByte(context, 64, 0, &start, &end, 0), 0u);
    // Three submits, each asking twice.
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, 1, 16).size(), 6u);
    EXPECT_EQ(start, nullptr);
    EXPECT_TRUE(Kills().empty());
    ksim::ClearFailures();
}

// Submits whose buffer the driver keeps refusing restart the patch list in the segment they have;
// however often that happens, nothing is written past the segment's limit.
TEST_F(CommandBuffer, RefusedSubmitsStayInsideTheSegment)
{
    ksim::SetPatchSegmentDwords(64);
    ASSERT_TRUE(glrNextPatchSegment(context));
    Submit(kGLRTokenEndInternal);
    uint8_t* segment = context->segment;
    uint8_t* limit = context->patchLimit;
    std::memset(limit, 0xEE, 64);
    for (int i = 0; i < 40; ++i)
        ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
    ksim::ClearCalls();
    for (int i = 0; i < 20; ++i)
        Submit(kGLRTokenEndInternal);
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, 1, 16).size(), 40u);
    EXPECT_EQ(context->segment, segment);
    EXPECT_EQ(context->patchCursor, segment + 64 + 12);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(limit[i], 0xEE) << i;
    ksim::ClearFailures();

    // The next buffer taken starts with one start entry and carries only what was written for it.
    transport->used = static_cast<uint32_t>(Token(transport->base, 0x2E, 1) - transport->base);
    Submit(kGLRTokenEndClient);
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_FALSE(buffers.empty());
    const auto entries = DecodeEntries(buffers.back().patchList);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].words, (std::vector<uint32_t>{0, 3, 0}));
    EXPECT_EQ(entries[1].Opcode(), 0x2E);
    EXPECT_EQ(entries[2].Opcode(), kGLRTokenEndClient);
}

class RefusedHandOver : public CommandBuffer
{
protected:
    void SetUp() override
    {
        CommandBuffer::SetUp();
        ASSERT_EQ(g575CreateTempTexture(context, 64, &object.header, &object.identifier, &object.port,
                                        &object.address, &object.mappedSize),
                  1);
        glrAddKernelUser(object.header);
    }
    void TearDown() override
    {
        if (ksim::LiveKernelObjects() != 0)
        {
            EXPECT_EQ(glrReleaseKernelObject(shared, object.header), 1);
        }
        glrFreeTempTextureMemory(object.address, object.mappedSize, object.port);
        CommandBuffer::TearDown();
    }
    // A purge token naming the object, with the user its entry holds.
    void Name()
    {
        const uint32_t payload[2] = {static_cast<uint32_t>(object.identifier), 0};
        sIOClientShared* const users[2] = {object.header, nullptr};
        ASSERT_TRUE(glrWriteObjectToken(context, 4, kGLRTokenPurge, false, payload, 2, users));
    }
    // Refused, and refused again when asked once more.
    void RefuseNextBuffer()
    {
        ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
        ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
        Submit(kGLRTokenEndInternal);
        ASSERT_EQ(ksim::CallsOf(CallKind::Method, 1, 16).back().result, kIOReturnError);
    }
    // Held by the plug-in (use word 0x10000); the driver takes the users of its entries off when
    // their buffer completes.
    TempTexture object;
};

// The entries of a refused buffer never reach the driver: the users they held are taken off again,
// and a later buffer that does reach it takes off only its own.
TEST_F(RefusedHandOver, GivesBackTheUsersOfItsEntries)
{
    Name();
    Name();
    EXPECT_EQ(UseWord(object.header), 0x30000u);
    RefuseNextBuffer();
    EXPECT_EQ(UseWord(object.header), 0x10000u);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, 4, 6).empty());

    Name();
    Submit();
    EXPECT_EQ(UseWord(object.header), 0x10000u);
    EXPECT_EQ(ksim::LiveKernelObjects(), 1u);
}

// The plug-in let the object go while a buffer still named it: the refusal drops the last user, so
// the plug-in ends the object.
TEST_F(RefusedHandOver, EndsAnObjectOnlyItsEntriesHeld)
{
    Name();
    ASSERT_EQ(glrReleaseKernelObject(shared, object.header), 1);
    EXPECT_EQ(UseWord(object.header), 0x10000u);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, 4, 6).empty());
    RefuseNextBuffer();
    const auto releases = ksim::CallsOf(CallKind::Method, 4, 6);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].scalarIn, std::vector<uint64_t>{object.identifier});
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

// Entries of a segment already handed over go to the driver with the next buffer it takes, which
// takes their users off; only the open segment's entries are the plug-in's to give back.
TEST_F(RefusedHandOver, LeavesTheUsersOfASegmentHandedOverToTheDriver)
{
    Name();
    ASSERT_TRUE(glrNextPatchSegment(context));
    Name();
    EXPECT_EQ(UseWord(object.header), 0x30000u);
    RefuseNextBuffer();
    EXPECT_EQ(UseWord(object.header), 0x20000u);
    Submit();
    EXPECT_EQ(UseWord(object.header), 0x10000u);
    EXPECT_EQ(ksim::LiveKernelObjects(), 1u);
}

// A hand-over the driver refuses once is asked for again: the buffer reaches the driver with what it
// holds (its entries, their users), as when nothing was refused.
TEST_F(RefusedHandOver, ARefusalOnceHandsOverTheBufferOnTheSecondAsk)
{
    Name();
    ksim::ClearCalls();
    ksim::ClearSubmittedBuffers();
    ksim::FailCall(CallKind::Method, 1, 16, 1, kIOReturnError);
    const uint32_t stamp = Submit(kGLRTokenEndClient);
    const auto asks = ksim::CallsOf(CallKind::Method, 1, 16);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].result, kIOReturnError);
    EXPECT_EQ(asks[1].result, kIOReturnSuccess);
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].stamp, stamp);
    EXPECT_EQ(buffers[0].endType, uint32_t(kGLRTokenEndClient));
    const auto entries = DecodeEntries(buffers[0].patchList);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].words, (std::vector<uint32_t>{0, 3, 0}));
    EXPECT_EQ(entries[1].Opcode(), uint32_t(kGLRTokenPurge));
    EXPECT_EQ(entries[1].words.at(3), static_cast<uint32_t>(object.identifier));
    EXPECT_EQ(entries[2].Opcode(), uint32_t(kGLRTokenEndClient));
    // The driver took the entry's user off with the buffer it completed.
    EXPECT_EQ(UseWord(object.header), 0x10000u);
    EXPECT_TRUE(Kills().empty());
}

// An entry for which no room to record its users can be had is not written (as when no segment can
// be had), so no user is added that nothing would give back.
TEST_F(RefusedHandOver, NoRoomForTheUsersWritesNoEntry)
{
    ASSERT_EQ(context->hw.bufferUserRoom, 0u);
    uint8_t* cursor = context->patchCursor;
    const uint32_t payload[2] = {static_cast<uint32_t>(object.identifier), 0};
    sIOClientShared* const users[2] = {object.header, nullptr};
    kSTD::SetAllocationFailure(1);
    const bool written = glrWriteObjectToken(context, 4, kGLRTokenPurge, false, payload, 2, users);
    kSTD::SetAllocationFailure(0);
    EXPECT_FALSE(written);
    EXPECT_EQ(context->patchCursor, cursor);
    EXPECT_EQ(UseWord(object.header), 0x10000u);
}

} // namespace
} // namespace gen6test
