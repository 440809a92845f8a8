// The context life's script as the gld tests run it: a vertex program copying the position and a
// fragment program copying the primary colour.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/framework/ContextLife.h"
#include "tests/shader/support/PPStreamText.h"

namespace gldtest
{

inline ::testing::AssertionResult MakeLifeScript(uint32_t renderer, framework::LifeScript* script)
{
    script->renderer = renderer;
    std::string error;
    if (!shadertest::AssemblePPStream("input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                      &script->vertexProgram, &error) ||
        !shadertest::AssemblePPStream("input c primary\noutput o color\nMOV.MAIN O[o], I[c]",
                                      &script->fragmentProgram, &error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

} // namespace gldtest
