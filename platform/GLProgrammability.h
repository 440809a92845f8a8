// The host framework's programmability library: release of a re-linearised program token stream.
#pragma once

#ifdef __cplusplus
extern "C"
{
#endif

    // Frees a stream that the framework's linearizer made (a heap block); null does nothing.
    void glpFreePPShaderLinearize(void* stream);

#ifdef __cplusplus
}
#endif
