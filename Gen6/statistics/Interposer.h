// The interposer: when its switches ask for it, the plug-in loads the interposer library, hands it a
// context and gldGetInteger (its way into the statistics interface), and routes the context's swap
// and finish through the library's hooks. Runs at the end of each context's hardware start-up.
#pragma once

#include <stdint.h>

struct GLDContextRec;

// The value the library writes into the attach block's reply word to prove itself.
constexpr uint32_t kGSTInterposerAcceptance = 0x6B474C31;
constexpr uint32_t kGSTKnownContexts = 32;
extern const char kGSTInterposerPath[];
extern const char kGSTInterposerIdentification[]; // "Korva g575"

// Handed to the library's "poseInit" and "poseInit2" (four 64-bit fields).
struct GSTAttachBlock
{
    uint64_t context;
    uint64_t getInteger; // gldGetInteger
    uint64_t reply;      // a 32-bit word, 0 before the call
    uint64_t identification;
};
static_assert(sizeof(GSTAttachBlock) == 32, "attach block size");

typedef int32_t (*GSTPoseInitFunc)(int32_t version, GSTAttachBlock* block);
typedef void (*GSTPoseTriggerFunc)(void);
typedef int32_t (*GSTHookFunc)(GLDContextRec* context);

// How the library is found and loaded, and whether the process runs with privileges it did not get
// from its user (set-user-id or set-group-id): there the switches come from the preferences alone.
struct GSTInterposerLoader
{
    const char* path;
    void* (*open)(const char* path);                 // lazy binding; null when it failed
    void* (*symbol)(void* library, const char* name); // null when the library lacks it
    bool (*privileged)(void);
};
// The product's loader: kGSTInterposerPath through the dynamic loader.
GSTInterposerLoader gstDefaultInterposerLoader();
// Installs a loader; answers the previous one.
GSTInterposerLoader gstSetInterposerLoader(const GSTInterposerLoader& loader);

// 0: nothing to do, the library declined, or attached; 1 to 4 or the library's own answer: failed.
extern "C" uint32_t gstInitInterposer(GLDContextRec* context);

// One ctxKnown entry.
struct GSTKnownContext
{
    uint32_t index;
    GLDContextRec* context;
};
// findCtx: the context's entry, a new one while fewer than 32 are in use, else null.
GSTKnownContext* findCtx(GLDContextRec* context);
// The entries in use.
const GSTKnownContext* gstKnownContexts(uint32_t* count);
// The context whose hooks go to the library (ctx4gst), or null.
GLDContextRec* gstInterposedContext();

// The hook filters a context's hook fields receive: each hands the context to the library's hook
// when it is the interposed context.
extern "C" void preSwapCtxFilter(GLDContextRec* context);
extern "C" void postSwapCtxFilter(GLDContextRec* context);
extern "C" void preFinishCtxFilter(GLDContextRec* context);
extern "C" void postFinishCtxFilter(GLDContextRec* context);

// The process as it started: switches unread, nothing loaded or attached, no known contexts.
void gstResetInterposer();
