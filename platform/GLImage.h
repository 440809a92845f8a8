// The host framework's image library: the default pixel-processor data and the processor state
// that shared groups and contexts keep for pixel conversions.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GLGProcessorData
{
    uint32_t version;
    uint32_t flags;
    uint64_t reserved[3];
};

struct GLGProcessorState
{
    uint64_t reserved[3];             // zero
    const GLGProcessorData* defaults; // &glg_processor_default_data
};
static_assert(sizeof(GLGProcessorState) == 24 + sizeof(void*), "GLGProcessorState layout");
static_assert(offsetof(GLGProcessorState, defaults) == 24, "GLGProcessorState layout");

#ifdef __cplusplus
extern "C"
{
#endif

    extern const GLGProcessorData glg_processor_default_data;
    // Ends a processor state; it may be set up again afterwards.
    void glgTerminateProcessor(GLGProcessorState* state);

#ifdef __cplusplus
}
#endif
