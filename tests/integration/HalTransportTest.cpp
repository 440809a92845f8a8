// The HAL's command transport over the GL layer's GhalInterface and the simulated kernel driver: a GL
// context record as context creation leaves it, a HAL context on it, one flushed buffer, and what the
// driver saw of it (the buffer, its token chain, its patch entries and the tag the GPU wrote).
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"
#include "tests/integration/support/HalOverGlContext.h"
#include "tests/state/support/TestStateProcessor.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace GHAL3D;
using namespace integrationTest;

namespace
{

RETVAL MakeStateProcessor(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new stateTest::CTestStateProcessor(context)),
                          out);
}

class HalOverGhalInterface : public CHalOverGlContextFixture
{
protected:
    HalOverGhalInterface() : CHalOverGlContextFixture(ksim::kDeviceGen6, GFXCORE_GEN6, &MakeStateProcessor) {}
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
