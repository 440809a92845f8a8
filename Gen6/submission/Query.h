// Queries and conditional rendering: the query buffer the context registers with the driver as a GPU
// page (a 32-byte header, then 48-byte slots the GPU writes begin and end values and sequences
// into), the query records, their begin and end through the command transport, their results, and
// the conditional-render decision.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;

namespace GHAL3D
{
class CBufferResource;
class CBufferState;
} // namespace GHAL3D

enum : uint32_t
{
    kGLRQueryHeaderBytes = 32,
    kGLRQuerySlotBytes = 48,
    kGLRQueryFirstBufferBytes = 4096,
    kGLRQueryTargetUnset = 0xFFFFFFFFu,
    kGLRQueryIdle = 6,
    kGLRQuerySamplesPassed = 0x8914,
    kGLRQueryTimeElapsed = 0x88BF,
    kGLRQueryTimeStamp = 0x8E28,
    kGLRQueryResult = 0x8866,
    kGLRQueryResultAvailable = 0x8867,
    kGLRConditionalNoWait = 0x8E14,
    kGLRConditionalByRegionNoWait = 0x8E16,
    kGLRQueryBufferError = 0xE00002BC,
    kGLRNanosecondsPerTick = 80,
};

// Query kinds of begin and end.
enum : uint32_t
{
    kGLRQueryKindSamples = 0,
    kGLRQueryKindElapsed = 1,
    kGLRQueryKindConditional = 4,
    kGLRQueryKindTimeStamp = 5,
    kGLRQueryKinds = 6,
};

// Header of the query buffer.
enum : uint32_t
{
    kGLRQueryOwnAddress = 0,
    kGLRQueryGpuAddress = 8,
    kGLRQueryHandle = 16,
    kGLRQuerySize = 24,
};

// A slot of the query buffer (six u64).
struct GLRQuerySlot
{
    uint64_t beginValue;
    uint64_t beginWritten;
    uint64_t beginExpected;
    uint64_t endValue;
    uint64_t endWritten;
    uint64_t endExpected;
};
static_assert(sizeof(GLRQuerySlot) == kGLRQuerySlotBytes, "query slot size");

struct GLDQueryRec
{
    uint32_t target;
    uint32_t state; // the kind while active, 6 when idle
    uint32_t slot;
};

struct GLRQueryState
{
    uint8_t* buffer; // null: none (none made yet, or lost in a failed growth)
    uint32_t size;
    uint32_t* bitmap;
    uint32_t bitmapBytes;
    uint32_t slotCount;
    uint32_t sequence;
    GHAL3D::CBufferResource* resource;
    GHAL3D::CBufferState* state;
    GHAL3D::HANDLE_TYPE handle; // the state processor's query buffer
    GLDQueryRec* conditional;
    uint16_t conditionalMode; // the framework's conditional-render mode, set by the dispatch update
    uint16_t activeMode;      // the mode of the conditional-render query
    uint8_t resultKnown;
    uint8_t result;
    GLDQueryRec* active[kGLRQueryKinds];
};

// size 0: a new buffer of 4096 bytes; else the buffer twice as large with the old contents. A
// failure leaves no buffer (*buffer null, *size 0) and answers 0xE00002BC.
extern "C" uint32_t glkern_get_query_buffer(uint32_t connection, uint8_t** buffer, uint32_t* size);
// The HAL buffer resource, buffer state and state-processor query buffer over the query buffer;
// false when they could not be made (none is kept then).
extern "C" bool glrInitQueryBufferHeader(GLDContextRec* context);
extern "C" void g575DestroyQueryBuffer(GLDContextRec* context);

extern "C" GLD_EXPORT GLDError gldCreateQuery(GLDContextRec* context, GLDQueryRec** query);
extern "C" GLD_EXPORT GLDError gldDestroyQuery(GLDContextRec* context, GLDQueryRec* query);
extern "C" GLD_EXPORT GLDError gldGetQueryInfo(GLDContextRec* context, GLDQueryRec* query, uint32_t pname,
                                               uint64_t* out);
extern "C" GLD_EXPORT GLDError gldModifyQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t operation,
                                              uint32_t value);
extern "C" void glrBeginQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t kind);
extern "C" void glrEndQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t kind);
extern "C" GLDError glrGetQueryInfo(GLDContextRec* context, GLDQueryRec* query, uint32_t pname, uint64_t* out);
// 1: draw, 0: skip.
extern "C" uint32_t glrCheckConditionalRenderState(GLDContextRec* context);

// Slots a buffer of this size holds: whole groups of 32.
uint32_t glrQuerySlotCount(uint32_t size);
