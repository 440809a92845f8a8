// Flush bits, post-sync operations and predicate operands that the command processors take, and the
// table that turns a post-sync operation into the pipe control's field.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

// A bit set of caches to flush or invalidate and stalls to make.
typedef uint32_t FLUSH_TYPE;
enum : uint32_t
{
    FLUSH_NONE = 0,
    FLUSH_STATE_AND_INSTRUCTION_CACHE = 0x1, // invalidate
    FLUSH_TEXTURE_CACHE = 0x2,               // invalidate
    FLUSH_RENDER_TARGET_CACHE = 0x4,         // write back
    FLUSH_DEPTH_CACHE = 0x8,                 // write back
    FLUSH_CONSTANT_CACHE = 0x10,             // invalidate (generation 6)
    FLUSH_VERTEX_FETCH_CACHE = 0x20,         // invalidate (generation 6)
    FLUSH_DISABLE_INDIRECT_STATE_POINTERS = 0x4000,
    FLUSH_QUERY_MARKER = 0x10000, // no effect in the command processors
    FLUSH_COMPLETION_QUERY_MASK = 0x1003F,
    FLUSH_DEPTH_STALL = 0x100000,            // generation 6
    FLUSH_COMMAND_STREAMER_STALL = 0x200000, // generation 6
};

// What a pipe control writes once the pipeline has drained.
enum PIPELINE_OPERATION : uint32_t
{
    PIPELINE_OPERATION_NONE = 0,
    PIPELINE_OPERATION_WRITE_IMMEDIATE = 1,
    PIPELINE_OPERATION_WRITE_DEPTH_COUNT = 2,
    PIPELINE_OPERATION_WRITE_TIMESTAMP = 3,
};

// Post-sync field of the pipe control for each operation.
extern const uint32_t g_cConvertPipelineOperation[4];

inline uint32_t ConvertPipelineOperation(PIPELINE_OPERATION operation)
{
    return g_cConvertPipelineOperation[static_cast<uint32_t>(operation) & 3u];
}

enum PREDICATE_LOADOP : uint32_t
{
    PREDICATE_LOADOP_KEEP = 0,
};
enum PREDICATE_COMBINEOP : uint32_t
{
    PREDICATE_COMBINEOP_SET = 0,
};
enum PREDICATE_COMPAREOP : uint32_t
{
    PREDICATE_COMPAREOP_TRUE = 0,
};

} // namespace GHAL3D
