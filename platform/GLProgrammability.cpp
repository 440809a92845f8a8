// The programmability library stand-in: a linearised stream is a plain heap copy of the stream it
// was given, as long as its header says; calls are recorded, and a failure switch and a hook let
// tests choose the answer.
#include "platform/GLProgrammability.h"

#include <stdlib.h>
#include <string.h>

namespace
{

uint32_t g_failures = 0;
ksim::LinearizeHook g_hook = nullptr;

uint32_t Field(const uint8_t* stream, uint32_t at)
{
    uint32_t v;
    memcpy(&v, stream + at, 4);
    return v;
}

// Words the stream spans: the header, every declaration list (count at c, offset at c + 4), the
// literal data its literal parameters name and the instructions (header, destination, sources).
uint64_t Extent(const uint8_t* s)
{
    uint64_t end = 0x90 / 8;
    auto cover = [&end](uint64_t e) {
        if (e > end)
            end = e;
    };
    for (uint32_t c : {0x20u, 0x28u, 0x30u, 0x38u, 0x40u, 0x48u, 0x50u, 0x60u})
        if (const uint32_t n = Field(s, c))
            cover(uint64_t(Field(s, c + 4)) + n);
    const uint32_t parameters = Field(s, 0x38), parameterAt = Field(s, 0x3C), literalAt = Field(s, 0x8C);
    for (uint32_t i = 0; i < parameters; ++i)
    {
        const uint8_t* p = s + 8 * (uint64_t(parameterAt) + i);
        if (((Field(p, 0) >> 8) & 0x1Fu) == 18)
            cover(literalAt + 2 * uint64_t(Field(p, 4)) + 2);
    }
    const uint32_t instructions = Field(s, 0x68);
    uint64_t w = Field(s, 0x6C);
    for (uint32_t i = 0; i < instructions; ++i)
        w += 2 + (Field(s + 8 * w, 0) & 7u);
    if (instructions)
        cover(w);
    return end;
}

} // namespace

namespace ksim
{

std::vector<LinearizeCall>& LinearizeCalls()
{
    static std::vector<LinearizeCall> calls;
    return calls;
}

void SetLinearizeFailures(uint32_t n)
{
    g_failures = n;
}

void SetLinearizeHook(LinearizeHook hook)
{
    g_hook = hook;
}

} // namespace ksim

void* glpPPShaderLinearize(const void* stream, uint32_t mode)
{
    void* answer = nullptr;
    if (g_failures != 0)
        --g_failures;
    else if (g_hook)
        answer = g_hook(stream, mode);
    else if (stream)
    {
        const size_t bytes = size_t(Extent(static_cast<const uint8_t*>(stream)) * 8);
        answer = malloc(bytes);
        if (answer)
            memcpy(answer, stream, bytes);
    }
    ksim::LinearizeCalls().push_back({stream, mode, answer});
    return answer;
}

void glpFreePPShaderLinearize(void* stream)
{
    free(stream);
}
