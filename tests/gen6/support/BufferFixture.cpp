// The buffer fixture.
#include "tests/gen6/support/BufferFixture.h"

#include <cstring>

#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{

void BufferTest::SetUp()
{
    GLContextTest::SetUp();
    // The base fixture comes first, since creating the context depends on what it sets up.
    // Clearing the recorded calls last keeps those made by creation out of CallCount.
    ASSERT_EQ(Create(&context), kGLDNoError);
    ASSERT_NE(context->hw.dataBuffers, nullptr);
    ksim::ClearCalls();
}

void BufferTest::PutCommand()
{
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    ASSERT_EQ(g575GetCommandBufferSpaceInByte(context, 8, 0, &start, &end, 0), 1u);
    std::memset(start, 0, 8);
    // The space returned may exceed the 8 bytes asked for, so everything past them is handed back
    // and exactly 8 are committed.
    context->hw.transport->PutSpace(static_cast<uint32_t>(end - start - 8));
}

uint32_t BufferTest::Submit()
{
    // The stamp is read first, because after submission the header may describe the next buffer.
    const uint32_t stamp = OpenStamp();
    g575SubmitPacketsToken(context, kGLRTokenEndInternal);
    return stamp;
}

uint32_t BufferTest::OpenStamp() const
{
    uint32_t stamp;
    std::memcpy(&stamp, context->bufferHeader + kGLRBufferStamp, 4);
    return stamp;
}

size_t BufferTest::CallCount(uint32_t connectionType, uint32_t selector)
{
    return ksim::CallsOf(ksim::CallKind::Method, connectionType, selector).size();
}

std::vector<uint32_t> BufferTest::SubmittedEntryWords(uint8_t opcode)
{
    std::vector<uint32_t> words;
    for (const ksim::SubmittedBuffer& buffer : ksim::SubmittedBuffers())
        for (const Entry& entry : DecodeEntries(buffer.patchList))
            if (entry.Opcode() == opcode)
                words.insert(words.end(), entry.words.begin() + 3, entry.words.end());
    return words;
}

} // namespace gen6test
