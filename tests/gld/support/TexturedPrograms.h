// Program streams of the GLD-level draw tests: the assembler's words of a program text, and the pair
// of programs that samples unit 0 at the position passed on as texture coordinate 0.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "tests/shader/support/PPStreamText.h"

namespace gldtest
{

inline std::vector<uint64_t> Assemble(const char* text)
{
    std::vector<uint64_t> words;
    std::string error;
    EXPECT_TRUE(shadertest::AssemblePPStream(text, &words, &error)) << error;
    return words;
}

// Makes current a vertex program passing the position on as texture coordinate 0 and a fragment
// program sampling unit 0 there.
inline void UseTexturedPrograms(framework::DrawSession& session)
{
    ASSERT_TRUE(session.Ready());
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\noutput t texcoord 0\n"
                                          "MOV.MAIN O[o], I[p]\nMOV O[t], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble("input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D")),
              kGLDNoError);
}

} // namespace gldtest
