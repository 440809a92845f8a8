// A GL context made through gldCreateContext over the simulated driver (HAL stand-ins, recording
// state processor) for the data-buffer manager, constant buffers and buffer objects, with helpers
// that fill the open command buffer, submit it and read what the driver saw.
#pragma once

#include <vector>

#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/submission/KernelObject.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{

class BufferTest : public GLContextTest
{
public:
    void SetUp() override;

    DataBufferManager& Manager() const { return *context->hw.dataBuffers; }
    // Commits 8 bytes of commands so that the open buffer is not empty.
    void PutCommand();
    // Submits the open buffer; answers its stamp.
    uint32_t Submit();
    uint32_t OpenStamp() const;
    // Method calls of one connection type and selector since the last ClearCalls.
    static size_t CallCount(uint32_t connectionType, uint32_t selector);
    static std::vector<uint32_t> SubmittedEntryWords(uint8_t opcode);

    GLDContextRec* context = nullptr;
};

} // namespace gen6test
