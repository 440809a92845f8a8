// The host framework's programmability library: re-linearisation of a program token stream and
// the release of the copy it makes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // A re-linearised copy of the stream (a heap block the caller frees with
    // glpFreePPShaderLinearize), or null when the stream cannot be re-linearised.
    void* glpPPShaderLinearize(const void* stream, uint32_t mode);
    // Frees a stream that the framework's linearizer made (a heap block); null does nothing.
    void glpFreePPShaderLinearize(void* stream);

#ifdef __cplusplus
}

#include <vector>

namespace ksim
{

// One call of glpPPShaderLinearize: the stream it was given, the mode and the copy it answered.
struct LinearizeCall
{
    const void* stream;
    uint32_t mode;
    const void* answer;
};
std::vector<LinearizeCall>& LinearizeCalls();
// The next n calls answer null (the stand-in's failure switch).
void SetLinearizeFailures(uint32_t n);
// Replaces the stand-in's copy: the hook's answer is returned instead (null hook: the copy again).
using LinearizeHook = void* (*)(const void* stream, uint32_t mode);
void SetLinearizeHook(LinearizeHook hook);

} // namespace ksim
#endif
