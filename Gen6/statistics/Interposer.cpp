// The interposer: the two switches, the library's loading and attach, the known contexts and the hook
// filters the swap and finish paths call.
#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Integer.h"
#include "Gen6/statistics/Interposer.h"
#include "Gen6/statistics/Statistics.h"

const char kGSTInterposerPath[] = "/System/Library/Extensions/glInterposer/Contents/MacOS/libkGL.dylib";
const char kGSTInterposerIdentification[] = "Korva g575";

namespace
{

void* OpenLibrary(const char* path)
{
    return dlopen(path, RTLD_LAZY);
}

void* LookUp(void* library, const char* name)
{
    return dlsym(library, name);
}

// True when the real and effective user or group differ, as in a set-id process. ReadSwitch then
// takes the switches from glpReadControlPreference in place of glpReadControlInt.
bool Privileged()
{
    return getuid() != geteuid() || getgid() != getegid();
}

// The library is opened, searched and checked through this table, so gstSetInterposerLoader can
// replace every one of these steps.
GSTInterposerLoader gLoader = {kGSTInterposerPath, &OpenLibrary, &LookUp, &Privileged};

// Process-wide state: contexts are made on any thread, so every use takes this lock (recursive: the
// attach reaches the known-context table and the library may call back into the plug-in).
std::recursive_mutex gInterposerLock;
bool gSwitchesRead = false;
uint32_t ictlLoad = 0;
int32_t ictl = 0;
uint32_t gAttachCount = 0;
void* hdlib = nullptr;
bool gAttached = false;
GLDContextRec* ctx4gst = nullptr;
GSTHookFunc gpf_PreSwap = nullptr;
GSTHookFunc gpf_PostSwap = nullptr;
GSTHookFunc gpf_PreFinish = nullptr;
GSTHookFunc gpf_PostFinish = nullptr;
GSTKnownContext ctxKnown[kGSTKnownContexts];
uint32_t nKnown = 0;

int32_t ReadSwitch(const char* name)
{
    return gLoader.privileged && gLoader.privileged() ? glpReadControlPreference(name, 0)
                                                      : glpReadControlInt(name, 0);
}

template <typename F>
F Symbol(const char* name)
{
    return reinterpret_cast<F>(gLoader.symbol(hdlib, name));
}

// The hook comes by reference so that the pointer is read under the lock and not when the argument
// is passed. The call itself is made after the lock is released, so a slow hook does not hold up
// other threads. Contexts other than the interposed one make no call.
void Filter(GSTHookFunc const& hook, GLDContextRec* context)
{
    GSTHookFunc call = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
        if (context == ctx4gst)
            call = hook;
    }
    if (call)
        call(context);
}

} // namespace

GSTInterposerLoader gstDefaultInterposerLoader()
{
    return {kGSTInterposerPath, &OpenLibrary, &LookUp, &Privileged};
}

GSTInterposerLoader gstSetInterposerLoader(const GSTInterposerLoader& loader)
{
    std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
    // The earlier loader is handed back so that the caller can restore it.
    const GSTInterposerLoader previous = gLoader;
    gLoader = loader;
    return previous;
}

GSTKnownContext* findCtx(GLDContextRec* context)
{
    std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
    for (uint32_t i = 0; i < nKnown; ++i)
        if (ctxKnown[i].context == context)
            return &ctxKnown[i];
    // A full table answers null for a new context, while known ones are still found above.
    if (nKnown == kGSTKnownContexts)
        return nullptr;
    // An entry's number is its index: the third context gets number 2. The pointer stays good
    // because the table is a fixed array.
    ctxKnown[nKnown] = {nKnown, context};
    return &ctxKnown[nKnown++];
}

const GSTKnownContext* gstKnownContexts(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
    *count = nKnown;
    return ctxKnown;
}

GLDContextRec* gstInterposedContext()
{
    std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
    return ctx4gst;
}

void preSwapCtxFilter(GLDContextRec* context)
{
    Filter(gpf_PreSwap, context);
}

void postSwapCtxFilter(GLDContextRec* context)
{
    Filter(gpf_PostSwap, context);
}

void preFinishCtxFilter(GLDContextRec* context)
{
    Filter(gpf_PreFinish, context);
}

void postFinishCtxFilter(GLDContextRec* context)
{
    Filter(gpf_PostFinish, context);
}

// Answers 0 when the interposer is off, still waiting, refused by poseInit or attached. Other
// answers are 1 for a missing library, entry point or acceptance, 1 to 4 for a missing hook, or
// poseInit2's own value.
uint32_t gstInitInterposer(GLDContextRec* context)
{
    std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
    if (!gSwitchesRead)
    {
        ictlLoad = static_cast<uint32_t>(ReadSwitch("__GL_INTERPOSER_LOADER"));
        ictl = ReadSwitch("__GL_INTERPOSER_GST");
        gSwitchesRead = true;
    }
    if (ictlLoad == 0)
        return 0;
    findCtx(context);
    ++gAttachCount;
    // A positive switch delays the attach: with 3, the first two calls return here and the third
    // goes on. Zero or a negative value does not wait.
    if (ictl > 0 && gAttachCount < static_cast<uint32_t>(ictl))
        return 0;
    if (!hdlib)
        hdlib = gLoader.open(gLoader.path);
    if (!hdlib)
        return 1;

    // The block carries the address of this local, so the library has to write its acceptance
    // before the pose call returns.
    uint32_t reply = 0;
    GSTAttachBlock block = {reinterpret_cast<uintptr_t>(context), reinterpret_cast<uintptr_t>(&gldGetInteger),
                            reinterpret_cast<uintptr_t>(&reply),
                            reinterpret_cast<uintptr_t>(kGSTInterposerIdentification)};
    int32_t answer = 0;
    if (!gAttached)
    {
        GSTPoseInitFunc poseInit = Symbol<GSTPoseInitFunc>("poseInit");
        if (!poseInit)
            return 1;
        // A refusal by the library is no error for the context, which goes on without hooks.
        if (poseInit(1, &block) != 0)
            return 0;
    }
    else
    {
        gstctxInitialize(context, 0);
        // Once attached, the library is asked about a further context only when the switch is -1;
        // with other values reply keeps its 0.
        if (ictl == -1)
        {
            // Set before the call so that gstInterposedContext already answers the new context if
            // the library asks during poseInit2.
            ctx4gst = context;
            GSTPoseInitFunc poseInit2 = Symbol<GSTPoseInitFunc>("poseInit2");
            if (!poseInit2)
                return 1;
            answer = poseInit2(1, &block);
        }
    }
    if (reply != kGSTInterposerAcceptance)
        return 1;
    if (answer != 0)
        return static_cast<uint32_t>(answer);

    if (!gAttached)
    {
        GSTPoseTriggerFunc trigger = Symbol<GSTPoseTriggerFunc>("poseInitTrigger");
        if (!trigger)
            return 1;
        trigger();
        GSTHookFunc* const hooks[4] = {&gpf_PreSwap, &gpf_PostSwap, &gpf_PreFinish, &gpf_PostFinish};
        const char* const names[4] = {"glipPre_CGLFlushDrawable", "glipPost_CGLFlushDrawable", "glipPre_glFinish",
                                      "glipPost_glFinish"};
        for (uint32_t i = 0; i < 4; ++i)
        {
            *hooks[i] = Symbol<GSTHookFunc>(names[i]);
            // The number tells which hook is missing, for example 2 for glipPost_CGLFlushDrawable.
            // gAttached is still false then, so the next context begins again with poseInit.
            if (!*hooks[i])
                return i + 1;
        }
    }
    else
        gstctxAllOp(ctx4gst, 0x1002, nullptr);

    // From here the filters pass this context's calls on. A context attached earlier keeps its
    // filter pointers, but Filter no longer matches it.
    ctx4gst = context;
    GLRInterposerHooks& fields = context->sync.hooks;
    fields.preSwap = &preSwapCtxFilter;
    fields.postSwap = &postSwapCtxFilter;
    fields.preFinish = &preFinishCtxFilter;
    fields.postFinish = &postFinishCtxFilter;
    gAttached = true;
    return 0;
}

void gstResetInterposer()
{
    std::lock_guard<std::recursive_mutex> guard(gInterposerLock);
    gSwitchesRead = false;
    ictlLoad = 0;
    ictl = 0;
    gAttachCount = 0;
    // The handle is dropped without closing the library. The loader table is kept, and the next
    // attach reads the switches again.
    hdlib = nullptr;
    gAttached = false;
    ctx4gst = nullptr;
    gpf_PreSwap = gpf_PostSwap = gpf_PreFinish = gpf_PostFinish = nullptr;
    nKnown = 0;
}
