// The HAL's command transport over the GL layer's GhalInterface and the simulated kernel driver: a GL
// context record as context creation leaves it, a HAL context on it, one flushed buffer, and what the
// driver saw of it (the buffer, its token chain, its patch entries and the tag the GPU wrote).
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "Gen6/GLDInterface.h"
#include "Gen6/context/ContextRec.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/context/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"
#include "tests/state/support/TestStateProcessor.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace GHAL3D;

namespace
{

using kSTD::Load32;

std::vector<std::string>& Kills()
{
    static std::vector<std::string> kills;
    return kills;
}

void RecordKill(const char* routine, uint32_t)
{
    Kills().push_back(routine);
}

RETVAL MakeStateProcessor(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new stateTest::CTestStateProcessor(context)),
                          out);
}

RETVAL NoClearProcessor(CContext*, CClearProcessorInterface*& out)
{
    out = nullptr;
    return RETVAL_SUCCESS;
}

// One token of a submitted buffer's chain: offset in the command area and opcode.
struct SChainToken
{
    uint32_t offset;
    uint8_t opcode;
};

// Follows the chain from the header's anchor; false when a link leaves the buffer.
bool DecodeChain(const ksim::SubmittedBuffer& buffer, std::vector<SChainToken>& tokens)
{
    const uint8_t* bytes = buffer.bytes.data();
    size_t at = kGLRBufferFirstToken;
    tokens.clear();
    for (;;)
    {
        const uint32_t word = Load32(bytes + at);
        if (at != kGLRBufferFirstToken)
        {
            tokens.push_back(
                {static_cast<uint32_t>(at - kGLRBufferHeaderBytes), static_cast<uint8_t>(word >> 24)});
        }
        const uint32_t distance = word & kGLRTokenDistanceMask;
        if (distance == 0)
        {
            return true;
        }
        at += 4ull * distance;
        if (at + 4 > buffer.bytes.size())
        {
            return false;
        }
    }
}

// A GL context of a generation 6 device over the simulated driver, with its GhalInterface, and a HAL
// context whose objects are real but for the state processor (a neutral stand-in) and the clear
// processor (none).
class HalOverGhalInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksim::Reset();
        Kills().clear();
        m_PreviousHook = glrSetKillClientHook(&RecordKill);
        ksim::AcceleratorConfig config;
        config.deviceWords[0] = ksim::kDeviceGen6;
        config.deviceWords[2] = 256u << 20;
        m_Service = ksim::AddAccelerator(config);
        m_Services[0] = m_Service;
        gldInitializeLibrary(m_Services, m_SharedFlags, 0x1, nullptr, nullptr, 0);
        ASSERT_EQ(kGLDNoError, gldCreateShared(&m_Shared, 0x1, 0));

        m_Gl = static_cast<GLDContextRec*>(gfxAllocMem(sizeof(GLDContextRec), __FILE__, __LINE__));
        ASSERT_NE(nullptr, m_Gl);
        std::memset(m_Gl, 0, sizeof *m_Gl);
        m_Gl->shared = m_Shared;
        m_Gl->deviceFlags = m_Shared->deviceFlags;
        ASSERT_EQ(kIOReturnSuccess,
                  IOServiceOpen(m_Service, mach_task_self(), kGLRConnectionContext, &m_Gl->connection));
        // The first patch segment, as context creation takes it.
        uint64_t zero = 0;
        uint8_t out[24] = {};
        size_t outSize = 12;
        ASSERT_EQ(kIOReturnSuccess, IOConnectCallMethod(m_Gl->connection, 17, &zero, 1, nullptr, 0, nullptr,
                                                        nullptr, out, &outSize));
        uint64_t segment;
        std::memcpy(&segment, out + 4, 8);
        m_Gl->segment = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(segment));
        m_Gl->segmentId = Load32(out);
        m_Gl->patchCursor = m_Gl->segment + kGLRSegmentHeaderBytes;
        m_Gl->patchLimit = m_Gl->segment + 4ull * Load32(m_Gl->segment + kGLRSegmentSize) - 64;
        ASSERT_EQ(kIOReturnSuccess, glrJoinSharedGroup(m_Shared, m_Gl->connection));

        m_Client = std::make_unique<GhalInterface>();
        m_Client->m_pWaTable = m_Gl->hw.waTable;
        m_Client->m_pContext = m_Gl;
        m_Client->m_PipeControlAddress = 0;
        m_Client->m_PipeControlValue = 0;
        m_Gl->hw.ghal = m_Client.get();

        m_SavedFactories = ContextFactories();
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &MakeStateProcessor;
        ContextFactories().pClearProcessor = &NoClearProcessor;
        ASSERT_EQ(RETVAL_SUCCESS,
                  CContext::Create(m_Client.get(), PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE,
                                   m_Hal));
        // The transport took the context's first buffer; its chain and patch list start here, as after
        // every submission of the GL layer.
        ASSERT_NE(nullptr, m_Gl->bufferHeader);
        g575InitPackets(m_Gl);
        ksim::ClearSubmittedBuffers();
        ksim::ClearCalls();
    }

    void TearDown() override
    {
        CContext::Delete(m_Hal);
        ContextFactories() = m_SavedFactories;
        if (m_Gl != nullptr)
        {
            IOServiceClose(m_Gl->connection);
            gfxFreeMem(m_Gl, __FILE__, __LINE__);
        }
        m_Client.reset();
        if (m_Shared != nullptr)
        {
            gldDestroyShared(m_Shared);
        }
        gldTerminateLibrary();
        glrSetKillClientHook(m_PreviousHook);
        ksim::Reset();
    }

    io_service_t m_Service = 0;
    uint32_t m_Services[kGLRMaxDisplays] = {};
    uint8_t m_SharedFlags[kGLRMaxDisplays] = {};
    GLDSharedRec* m_Shared = nullptr;
    GLDContextRec* m_Gl = nullptr;
    std::unique_ptr<GhalInterface> m_Client;
    SContextFactories m_SavedFactories = {};
    CContext* m_Hal = nullptr;
    GLRKillClientHook m_PreviousHook = nullptr;
};

} // namespace

TEST_F(HalOverGhalInterface, AFlushedBufferReachesTheDriverWithItsTokensAndWritesTheTag)
{
    CPrivateCommandTransport& transport = *m_Hal->GetCommandTransport();
    CPrivateResourceManager& resources = *m_Hal->GetResourceManager();
    ASSERT_NE(nullptr, resources.GetTagPage());
    const uint64_t tagPage = resources.GetTagPageAddress();
    ASSERT_NE(0u, tagPage);
    const uint32_t stamp = Load32(m_Gl->bufferHeader + kGLRBufferStamp);

    // Two no-operation dwords of our own, then the flush.
    uint8_t* cursor = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, transport.GetSpace(8, cursor));
    const uint32_t noops[2] = {0, 0};
    std::memcpy(cursor, noops, sizeof noops);
    transport.PutSpace(0);
    const PIPETAG tag = resources.GetIssuedTag();
    ASSERT_EQ(RETVAL_SUCCESS, transport.FlushCommandBuffer(FLUSH_TYPE(0), kGLRTokenEndClient));
    EXPECT_EQ(tag + 1, resources.GetIssuedTag());
    EXPECT_EQ(tag, resources.GetDispatchTag());
    EXPECT_TRUE(Kills().empty());

    const std::vector<ksim::SubmittedBuffer> submitted = ksim::SubmittedBuffers();
    ASSERT_EQ(1u, submitted.size());
    const ksim::SubmittedBuffer& buffer = submitted[0];
    EXPECT_EQ(m_Gl->connection, buffer.connection);
    EXPECT_EQ(stamp, buffer.stamp);
    EXPECT_EQ(static_cast<uint32_t>(kGLRTokenEndClient), buffer.endType);

    // The chain runs from the anchor to the end token, which closes the buffer.
    std::vector<SChainToken> tokens;
    ASSERT_TRUE(DecodeChain(buffer, tokens));
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(static_cast<uint8_t>(kGLRTokenEndClient), tokens.back().opcode);
    const uint32_t end = tokens.back().offset;

    // Our dwords, then the tag: a pipe control writing the issued tag into the tag page.
    std::vector<uint32_t> tokenOffsets;
    for (const SChainToken& t : tokens)
    {
        tokenOffsets.push_back(t.offset);
    }
    const std::vector<cmdDecode::SCommand> commands = cmdDecode::Decode(
        buffer.bytes.data() + kGLRBufferHeaderBytes, end + 4, cmdDecode::EGeneration::Gen6, tokenOffsets);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ("Noop", commands[0].name);
    EXPECT_EQ("Noop", commands[1].name);
    const cmdDecode::SCommand* tagWrite = nullptr;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "PipeControl" && c.Get("postSync") == 1 && c.Get("address") == tagPage)
        {
            EXPECT_EQ(nullptr, tagWrite) << "one tag write";
            tagWrite = &c;
        }
    }
    ASSERT_NE(nullptr, tagWrite) << "no pipe control writes the tag page";
    EXPECT_EQ(tag, tagWrite->Get("value"));
    EXPECT_EQ(1u, tagWrite->Get("commandStreamerStall"));
    EXPECT_GT(tagWrite->offset, commands[1].offset);
    // Only no-operation padding lies between the tag write and the tokens that close the buffer.
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.offset > tagWrite->offset)
        {
            EXPECT_TRUE(c.name == "Noop" || c.name == "Token") << c.name << " at " << c.offset;
        }
    }
    // The tokens: the pipe-control information the client adds for the tag write, then the end.
    ASSERT_EQ(2u, tokens.size());
    EXPECT_EQ(static_cast<uint8_t>(kGLRTokenPipeControlInfo), tokens[0].opcode);
    EXPECT_EQ("Token", commands.back().name);
    EXPECT_EQ(end, commands.back().offset);

    // The patch list: the head entry, the pipe-control information naming the tag page and the tag,
    // and the end entry.
    const std::vector<uint32_t>& entries = buffer.patchList;
    ASSERT_EQ(12u, entries.size());
    EXPECT_EQ(0u, entries[0]);
    EXPECT_EQ(static_cast<uint32_t>(kGLRTokenPipeControlInfo) << 24, entries[3]);
    EXPECT_EQ(6u, entries[4]);
    EXPECT_EQ(tagPage, entries[6]);
    EXPECT_EQ(static_cast<uint32_t>(tag), entries[7]);
    EXPECT_EQ(static_cast<uint32_t>(tag >> 32), entries[8]);
    EXPECT_EQ(static_cast<uint32_t>(kGLRTokenEndClient) << 24, entries[9]);
    EXPECT_EQ(entries[5] + 1, entries[11]); // the end token follows the information token

    // The tag page now holds the tag, written as the buffer completed.
    ksim::CompleteAll();
    uint64_t completed = ~0ull;
    std::memcpy(&completed,
                reinterpret_cast<const void*>(static_cast<uintptr_t>(resources.GetTagPage()->m_CpuAddress)),
                8);
    EXPECT_EQ(tag, completed);
    EXPECT_TRUE(resources.IsTagComplete(tag));

    // The next buffer is the transport's, with room for commands again.
    EXPECT_GT(transport.GetAvailableSpace(), 0u);
}
