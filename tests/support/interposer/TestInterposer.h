// The stand-in interposer library's record of its calls and the answers a test gives it; reached
// through its exported testInterposerState.
#pragma once

#include <stdint.h>

#include <vector>

struct GLDContextRec;

struct TestInterposerState
{
    // Answers.
    bool accept = true;      // write the acceptance value into the reply word
    int32_t poseInitAnswer = 0;
    int32_t poseInit2Answer = 0;
    // Record.
    uint32_t poseInitCalls = 0;
    uint32_t poseInit2Calls = 0;
    uint32_t triggerCalls = 0;
    int32_t version = 0;
    uint64_t block[4] = {};
    uint32_t replyOnEntry = 0xFFFFFFFF;
    std::vector<GLDContextRec*> preSwaps, postSwaps, preFinishes, postFinishes;
};

typedef TestInterposerState* (*TestInterposerStateFunc)(void);
