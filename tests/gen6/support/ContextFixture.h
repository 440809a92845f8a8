// A GL context as context creation and hardware start-up leave it, over the simulated driver: the
// library started on one accelerator, a shared group, the context connection with its first buffer
// and segment, joined to the group, a GhalInterface and a command transport that takes buffers and
// ends them the way the HAL's transport does. Helpers decode submitted buffers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/sim/Driver.h"

namespace gen6test
{

// Reserve, commit and flush as the HAL's command transport: 72 bytes kept for the end of a buffer,
// the end token written through the client, the next buffer taken from it.
class TestTransport : public GLRCommandTransport
{
public:
    explicit TestTransport(GhalInterface* client);
    bool GetSpace(uint32_t bytes, uint8_t** cursor) override;
    void PutSpace(uint32_t unused) override;
    uint32_t FlushCommandBuffer(uint32_t flushKind, uint8_t endType) override;
    bool IsCmdBufEmpty() override { return used == 0; }
    // Query writes: recorded ("occlusion 3", "timer 4") and answered from queryAnswers in order,
    // success once they run out.
    uint32_t SendOcclusionQuery(uint64_t value) override { return Query("occlusion", value); }
    uint32_t SendTimerQuery(uint64_t value) override { return Query("timer", value); }
    uint32_t Query(const char* kind, uint64_t value);

    uint8_t* Cursor() const { return base + used; }

    GhalInterface* client;
    uint8_t* base = nullptr;
    uint8_t* firstToken = nullptr;
    uint32_t stamp = 0;
    uint32_t freeBytes = 0;
    uint32_t used = 0;
    uint32_t requested = 0;
    bool reserved = false;
    uint32_t flushes = 0;
    std::vector<std::string> queries;
    std::vector<uint32_t> queryAnswers;
};

// A token of a buffer's chain: byte offset in the command area and opcode.
struct ChainToken
{
    uint32_t offset;
    uint8_t opcode;
};

// One patch-list entry.
struct Entry
{
    std::vector<uint32_t> words;
    uint8_t Opcode() const { return static_cast<uint8_t>(words[0] >> 24); }
};

// The chain of a submitted buffer from its anchor; false when a link leaves the buffer.
bool DecodeChain(const ksim::SubmittedBuffer& buffer, std::vector<ChainToken>* tokens);
std::vector<Entry> DecodeEntries(const std::vector<uint32_t>& patchList);
uint32_t CommandWord(const ksim::SubmittedBuffer& buffer, uint32_t offset);

// The outputs of g575CreateTempTexture.
struct TempTexture
{
    sIOClientShared* header = nullptr;
    unsigned long long identifier = 0, address = 0, mappedSize = 0;
    unsigned int port = 0;
};

// Kill-client calls seen by the test hook.
struct KillRecord
{
    std::string routine;
    uint32_t code;
};
std::vector<KillRecord>& Kills();

class ContextTest : public ::testing::Test
{
public:
    explicit ContextTest(uint64_t deviceFlags = ksim::kDeviceGen6) : flags(deviceFlags) {}
    void SetUp() override;
    void TearDown() override;

    // Submits the current buffer; answers the stamp of the buffer handed over.
    uint32_t Submit(uint32_t type = kGLRTokenEndClient);
    uint32_t UseWord(const sIOClientShared* header) const;

    uint64_t flags;
    io_service_t service = 0;
    uint32_t services[kGLRMaxDisplays] = {};
    uint8_t sharedFlags[kGLRMaxDisplays] = {};
    GLDSharedRec* shared = nullptr;
    GLDContextRec* context = nullptr;
    std::unique_ptr<GhalInterface> ghal;
    std::unique_ptr<TestTransport> transport;
    GLRKillClientHook previousHook = nullptr;
};

} // namespace gen6test
