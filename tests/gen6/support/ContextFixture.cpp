// The context fixture: library, group and context over the simulated driver; the test transport;
// decoding of submitted buffers.
#include "tests/gen6/support/ContextFixture.h"

#include <cstring>

#include "Gen6/records/GhalRecords.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

namespace gen6test
{

namespace
{

using kSTD::Load32;

// Bytes GetSpace holds back from every request, so room remains at the end when the flush writes
// its end token. With 100 bytes free, a request for 28 succeeds and one for 29 is refused.
constexpr uint32_t kReserve = 72;

void RecordKill(const char* routine, uint32_t code)
{
    Kills().push_back({routine, code});
}

} // namespace

// The list outlives a single test, so SetUp empties it.
std::vector<KillRecord>& Kills()
{
    static std::vector<KillRecord> kills;
    return kills;
}

TestTransport::TestTransport(GhalInterface* c) : client(c)
{
    uint32_t size = 0;
    if (client->getCommandBuffer(&base, &firstToken, &stamp, &size) == 0)
        freeBytes = size;
}

// Each query is logged as its kind and value, then answered from the front of queryAnswers; once
// that queue is empty the answer is 1.
uint32_t TestTransport::Query(const char* kind, uint64_t value)
{
    queries.push_back(std::string(kind) + " " + std::to_string(value));
    if (queryAnswers.empty())
        return 1;
    const uint32_t answer = queryAnswers.front();
    queryAnswers.erase(queryAnswers.begin());
    return answer;
}

bool TestTransport::GetSpace(uint32_t bytes, uint8_t** cursor)
{
    // The sum is formed in 64 bits because a 32-bit one could wrap: 0xFFFFFFFF + 72 would come out
    // as 71 and pass.
    if (uint64_t(bytes) + kReserve > freeBytes)
        return false;
    *cursor = base + used;
    requested = bytes;
    reserved = true;
    return true;
}

void TestTransport::PutSpace(uint32_t unused)
{
    // Only here does the write position move: 64 bytes requested with 16 unused commit 48. An
    // unused count above the request commits nothing, but the reservation ends either way.
    if (reserved && unused <= requested)
    {
        const uint32_t committed = requested - unused;
        used += committed;
        freeBytes -= committed;
    }
    reserved = false;
    requested = 0;
}

uint32_t TestTransport::FlushCommandBuffer(uint32_t, uint8_t endType)
{
    // A reservation still open means that commands are half written, so the flush is refused
    // before anything changes.
    if (reserved)
        return 2;
    if (!base)
        return 1;
    ++flushes;
    // The end token must go in before getCommandBuffer, which replaces base with the next buffer.
    client->writeEndToken(base + used, endType);
    uint32_t size = 0;
    uint32_t result = 1;
    if (client->getCommandBuffer(&base, &firstToken, &stamp, &size) != 0)
    {
        // With no new buffer, zero free bytes make later GetSpace calls fail instead of writing
        // through a stale base.
        freeBytes = 0;
        result = 8;
    }
    else
        freeBytes = size;
    used = 0;
    return result;
}

// Walks the chain from the first token, adding each token's distance, counted in 32-bit words,
// until a distance of 0. The first token itself is not listed. A step leaving the buffer answers
// false, with the tokens found so far kept.
bool DecodeChain(const ksim::SubmittedBuffer& buffer, std::vector<ChainToken>* tokens)
{
    const uint8_t* bytes = buffer.bytes.data();
    const size_t size = buffer.bytes.size();
    size_t at = kGLRBufferFirstToken;
    tokens->clear();
    for (;;)
    {
        const uint32_t word = Load32(bytes + at);
        if (at != kGLRBufferFirstToken)
            tokens->push_back(
                {static_cast<uint32_t>(at - kGLRBufferHeaderBytes), static_cast<uint8_t>(word >> 24)});
        const uint32_t distance = word & kGLRTokenDistanceMask;
        if (distance == 0)
            return true;
        at += 4ull * distance;
        if (at + 4 > size)
            return false;
    }
}

// Word 1 of an entry is its length in words, and 0 marks a final entry of three words. Lengths 4
// then 0 therefore give entries of four and three words. A length of 1 or 2, or one running past
// the list, stops decoding and keeps the earlier entries.
std::vector<Entry> DecodeEntries(const std::vector<uint32_t>& patchList)
{
    std::vector<Entry> out;
    size_t i = 0;
    while (i + 3 <= patchList.size())
    {
        const uint32_t length = patchList[i + 1];
        const size_t step = length == 0 ? 3 : length;
        if (step < 3 || i + step > patchList.size())
            break;
        out.push_back({std::vector<uint32_t>(patchList.begin() + i, patchList.begin() + i + step)});
        if (length == 0)
            break;
        i += step;
    }
    return out;
}

// The offset counts from the end of the buffer header, the same base as the offsets from
// DecodeChain.
uint32_t CommandWord(const ksim::SubmittedBuffer& buffer, uint32_t offset)
{
    return Load32(buffer.bytes.data() + kGLRBufferHeaderBytes + offset);
}

void ContextTest::SetUp()
{
    ksim::Reset();
    Kills().clear();
    previousHook = glrSetKillClientHook(&RecordKill);
    ksim::AcceleratorConfig config;
    config.deviceWords[0] = flags;
    config.deviceWords[2] = 256u << 20;
    service = ksim::AddAccelerator(config);
    services[0] = service;
    gldInitializeLibrary(services, sharedFlags, 0x1, nullptr, nullptr, 0);
    ASSERT_EQ(gldCreateShared(&shared, 0x1, 0), kGLDNoError);

    context = static_cast<GLDContextRec*>(gfxAllocMem(sizeof(GLDContextRec), __FILE__, __LINE__));
    ASSERT_NE(context, nullptr);
    // The block is cleared because later code relies on unset fields being zero or null.
    std::memset(context, 0, sizeof *context);
    context->shared = shared;
    context->deviceFlags = shared->deviceFlags;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self(), kGLRConnectionContext, &context->connection),
              kIOReturnSuccess);

    uint64_t zero = 0;
    uint8_t out[24] = {};
    size_t outSize = 24;
    ASSERT_EQ(
        IOConnectCallMethod(context->connection, 16, &zero, 1, nullptr, 0, nullptr, nullptr, out, &outSize),
        kIOReturnSuccess);
    uint64_t header;
    // The reply carries the buffer header's address at byte 8.
    std::memcpy(&header, out + 8, 8);
    context->bufferHeader = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(header));
    outSize = 12;
    ASSERT_EQ(
        IOConnectCallMethod(context->connection, 17, &zero, 1, nullptr, 0, nullptr, nullptr, out, &outSize),
        kIOReturnSuccess);
    uint64_t segment;
    // This 12-byte reply has the segment id at 0 and its address at 4, which is not 8-byte
    // aligned, hence the memcpy.
    std::memcpy(&segment, out + 4, 8);
    context->segment = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(segment));
    context->segmentId = Load32(out);
    context->patchCursor = context->segment + kGLRSegmentHeaderBytes;
    // The segment size is in 32-bit words, and the limit stops 64 bytes short of the end: 1024
    // words give 4096 - 64 = 4032.
    context->patchLimit = context->segment + 4ull * Load32(context->segment + kGLRSegmentSize) - 64;
    ASSERT_EQ(glrJoinSharedGroup(shared, context->connection), kIOReturnSuccess);

    ghal = std::make_unique<GhalInterface>();
    ghal->m_pWaTable = context->hw.waTable;
    ghal->m_pContext = context;
    ghal->m_PipeControlAddress = 0;
    ghal->m_PipeControlValue = 0;
    context->hw.ghal = ghal.get();
    // The transport's constructor already asks ghal for a command buffer, so ghal and the
    // context's buffer fields must be ready by now.
    transport = std::make_unique<TestTransport>(ghal.get());
    context->hw.transport = transport.get();
    g575InitPackets(context);
    // Clearing last leaves the tests with only their own calls and submissions.
    ksim::ClearCalls();
    ksim::ClearSubmittedBuffers();
}

void ContextTest::TearDown()
{
    // A failed assertion makes SetUp return early and TearDown still runs, so context and shared
    // may be null.
    if (context)
    {
        IOServiceClose(context->connection);
        glrFreeKeptPages(context);
        glrFreeBufferUsers(context);
        gfxFreeMem(context, __FILE__, __LINE__);
    }
    // The transport keeps a raw pointer to ghal and is therefore destroyed before it.
    transport.reset();
    ghal.reset();
    if (shared)
        gldDestroyShared(shared);
    gldTerminateLibrary();
    glrSetKillClientHook(previousHook);
    ksim::Reset();
}

uint32_t ContextTest::Submit(uint32_t type)
{
    g575SubmitPacketsToken(context, type);
    return ksim::LastSubmittedStamp();
}

uint32_t ContextTest::UseWord(const sIOClientShared* header) const
{
    return static_cast<uint32_t>(header->useWord);
}

} // namespace gen6test
