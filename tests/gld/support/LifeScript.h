// The context life's script as the gld tests run it: a vertex program copying the position, and
// passing it on as texture coordinate 0, and a fragment program sampling the texture bound to unit 0
// there; each context's viewport the whole window.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "Gen6/records/GLDRecords.h"
#include "platform/framework/ContextLife.h"
#include "platform/framework/DrawSession.h"
#include "tests/shader/support/PPStreamText.h"

namespace gldtest
{

// Sets the framework's viewport of the session to x, y, width, height over depths 0 to 1, with the
// scale and centre GL derives from them, and reports it changed.
inline void SetViewport(framework::DrawSession& session, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    uint8_t* state = reinterpret_cast<uint8_t*>(session.Records().valueA.data());
    const float scale[4] = {width / 2.0f, height / 2.0f, 0.5f, 1.0f};
    const float centre[4] = {x + width / 2.0f, y + height / 2.0f, 0.5f, 0.0f};
    const double range[2] = {0.0, 1.0};
    const int32_t origin[2] = {x, y};
    const uint32_t size[2] = {width, height};
    memcpy(state + kGLDStateViewportScale, scale, sizeof scale);
    memcpy(state + kGLDStateViewportCentre, centre, sizeof centre);
    memcpy(state + 0x1A30, range, sizeof range);
    memcpy(state + kGLDStateViewport, origin, sizeof origin);
    memcpy(state + kGLDStateViewport + 8, size, sizeof size);
    session.MarkChanged(2, 1u); // the viewport
}

inline ::testing::AssertionResult MakeLifeScript(uint32_t renderer, framework::LifeScript* script,
                                                 uint32_t width = 64, uint32_t height = 64)
{
    script->renderer = renderer;
    std::string error;
    if (!shadertest::AssemblePPStream("input p position\noutput o position\noutput t texcoord 0\n"
                                      "MOV.MAIN O[o], I[p]\nMOV O[t], I[p]",
                                      &script->vertexProgram, &error) ||
        !shadertest::AssemblePPStream("input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D",
                                      &script->fragmentProgram, &error))
        return ::testing::AssertionFailure() << error;
    script->prepare = [width, height](framework::DrawSession& session) { SetViewport(session, 0, 0, width, height); };
    return ::testing::AssertionSuccess();
}

} // namespace gldtest
