// The stand-in interposer library: poseInit, poseInit2, poseInitTrigger and the four hooks, each
// recording its call in the library's state and answering as the test set it up.
#include <string.h>

#include "Gen6/statistics/Interposer.h"
#include "tests/support/interposer/TestInterposer.h"

// Both attach entry points share one helper, and every export works on a single global state. A
// test sets answers and reads records in place through testInterposerState. Nothing here locks or
// resets that state, so counts and lists keep growing.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

TestInterposerState gState;

int32_t Attach(int32_t version, GSTAttachBlock* block, uint32_t& calls, int32_t answer)
{
    ++calls;
    gState.version = version;
    // Copies 32 bytes, the size of the record's four words, so the caller's block must be at least
    // that long.
    memcpy(gState.block, block, sizeof gState.block);
    uint32_t* reply = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(block->reply));
    // Read before the acceptance below overwrites it; the address must be valid even when accept
    // is false.
    gState.replyOnEntry = *reply;
    if (gState.accept)
        *reply = kGSTInterposerAcceptance;
    return answer;
}

} // namespace

EXPORT TestInterposerState* testInterposerState(void)
{
    return &gState;
}

EXPORT int32_t poseInit(int32_t version, GSTAttachBlock* block)
{
    return Attach(version, block, gState.poseInitCalls, gState.poseInitAnswer);
}

EXPORT int32_t poseInit2(int32_t version, GSTAttachBlock* block)
{
    return Attach(version, block, gState.poseInit2Calls, gState.poseInit2Answer);
}

EXPORT void poseInitTrigger(void)
{
    ++gState.triggerCalls;
}

EXPORT int32_t glipPre_CGLFlushDrawable(GLDContextRec* context)
{
    // Keeps only the pointer, in call order with repeats.
    gState.preSwaps.push_back(context);
    return 0;
}

EXPORT int32_t glipPost_CGLFlushDrawable(GLDContextRec* context)
{
    gState.postSwaps.push_back(context);
    return 0;
}

EXPORT int32_t glipPre_glFinish(GLDContextRec* context)
{
    gState.preFinishes.push_back(context);
    return 0;
}

EXPORT int32_t glipPost_glFinish(GLDContextRec* context)
{
    gState.postFinishes.push_back(context);
    return 0;
}
