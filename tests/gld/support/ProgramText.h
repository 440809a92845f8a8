// Programs of the GLD-level tests: program text assembled into a token stream, and the framework's
// program object over it.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Gen6/records/GLDRecords.h"
#include "tests/shader/support/PPStreamText.h"

namespace gldtest
{

// The text's token stream; text the assembler refuses fails the test.
inline std::vector<uint64_t> Assemble(const char* text)
{
    std::vector<uint64_t> words;
    std::string error;
    EXPECT_TRUE(shadertest::AssemblePPStream(text, &words, &error)) << error;
    return words;
}

// A program object of the stage (0 vertex, 2 fragment) over the words, which must outlive it.
inline GLDPipelineProgramObjectRec ProgramObject(uint8_t stage, const std::vector<uint64_t>& words)
{
    GLDPipelineProgramObjectRec object = {};
    object.stage = stage;
    object.stream = reinterpret_cast<const _PPStreamToken*>(words.data());
    return object;
}

} // namespace gldtest
