// GLD program entry points and the pipeline-program record's life: creation and linking into the
// group, change and destruction, the most-recently-used list of per-context records and the
// reference counts of their variant caches.
#include "Gen6/g575_shader/Program.h"

#include <new>
#include <string.h>
#include <type_traits>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "kstd/GfxMem.h"
#include "platform/GLProgrammability.h"

// Each assertion compares an entry point's type with the function-pointer type declared for it, so
// a changed parameter or return type stops the build instead of breaking a call made through that
// pointer.
static_assert(std::is_same_v<decltype(&gldCreateProgram), GLDCreateProgramFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyProgram), GLDDestroyProgramFunc>);
static_assert(std::is_same_v<decltype(&gldCreatePipelineProgram), GLDCreatePipelineProgramFunc>);
static_assert(std::is_same_v<decltype(&gldModifyPipelineProgram), GLDModifyPipelineProgramFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyPipelineProgram), GLDDestroyPipelineProgramFunc>);
static_assert(std::is_same_v<decltype(&gldUnbindPipelineProgram), GLDUnbindPipelineProgramFunc>);
static_assert(std::is_same_v<decltype(&gldGetPipelineProgramInfo), GLDGetPipelineProgramInfoFunc>);

// The counter is raised before it is read: one at 4 yields 5, and one that starts at 0 does not
// hand out 0 until it wraps. The index is not range-checked.
uint32_t glrNextSharedSerial(GLDSharedRec* shared, uint32_t counter)
{
    return ++shared->counters[counter];
}

GLDError gldCreateProgram(GLDContextRec*, GLDProgramRec** program, uint64_t info, uint64_t state)
{
    if (!program)
        return kGLDBadAddress;
    auto* object = static_cast<GLDProgramRec*>(gfxAllocMem(sizeof(GLDProgramRec), __FILE__, __LINE__));
    *program = object;
    // The null has already been stored through program, so the caller's pointer is defined on this
    // failure too.
    if (!object)
        return kGLDNoMemory;
    object->info = info;
    object->state = state;
    return kGLDNoError;
}

GLDError gldDestroyProgram(GLDContextRec*, GLDProgramRec* program)
{
    gfxFreeMem(program, __FILE__, __LINE__);
    return kGLDNoError;
}

GLDError gldCreatePipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec** out,
                                  GLDPipelineProgramObjectRec* object, uint32_t* changeFlags)
{
    if (!out)
        return kGLDBadAddress;
    *out = nullptr;
    void* block = gfxAllocMem(sizeof(GLDPipelineProgramRec), __FILE__, __LINE__);
    if (!block)
        return kGLDNoMemory;
    // The block is zeroed and then constructed in place because it comes from gfxAllocMem;
    // gldDestroyPipelineProgram pairs this with an explicit destructor call and gfxFreeMem.
    memset(block, 0, sizeof(GLDPipelineProgramRec));
    auto* record = new (block) GLDPipelineProgramRec();
    record->object = object;
    record->changeFlags = changeFlags;
    // A record without a stream is still created and linked. Its readers are not opened here, and
    // PPStreamToGHAL refuses a program whose streamReader is closed.
    if (object && object->stream)
    {
        record->stream = object->stream;
        glrOpenProgramStream(record->objectReader, object->stream);
        record->streamReader = record->objectReader;
    }
    {
        // The new record goes to the head of the group's list, its previous link still null from
        // the zeroing. The lock covers just the linking, since nobody else can reach the record
        // before that.
        GLRSharedListLock lock(shared);
        record->next = shared->pipelinePrograms;
        if (record->next)
            record->next->previous = record;
        shared->pipelinePrograms = record;
    }
    *out = record;
    return kGLDNoError;
}

void glrDeleteSysPipelineProgram(GLDSharedRec*, GLDPipelineProgramRec* record)
{
    if (record->linearised)
    {
        glpFreePPShaderLinearize(record->linearised);
        record->linearised = nullptr;
    }
}

void glrModifySysPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record)
{
    // All three conditions are needed: a change word to read, the program-changed bit set in it,
    // and a linearised form to drop. The bit is left set for other readers of the word.
    if (!record->changeFlags || !(*record->changeFlags & kGLRProgramChanged) || !record->linearised)
        return;
    // The lock is taken after the early return, so a modify with nothing to drop does not contend
    // for it.
    GLRSharedLock lock(shared);
    glpFreePPShaderLinearize(record->linearised);
    record->linearised = nullptr;
}

GLDError gldModifyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record)
{
    if (record)
        glrModifySysPipelineProgram(shared, record);
    return kGLDNoError;
}

GLDError gldDestroyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record)
{
    if (!record)
        return kGLDNoError;
    record->sharedReady = 0;
    {
        GLRSharedListLock lock(shared);
        // glrDeleteCachedProgram moves mostRecent on to the next entry, which ends this loop.
        // Dropping the last reference to a cache destroys it with the entry's context, so those
        // contexts must still exist here.
        while (record->mostRecent)
            glrDeleteCachedProgram(record, record->mostRecent);
        if (record->next)
            record->next->previous = record->previous;
        if (record->previous)
            record->previous->next = record->next;
        // The group's head pointer moves on when the record is first; otherwise the neighbour
        // links above are enough.
        if (shared->pipelinePrograms == record)
            shared->pipelinePrograms = record->next;
    }
    glrDeleteSysPipelineProgram(shared, record);
    record->~GLDPipelineProgramRec();
    gfxFreeMem(record, __FILE__, __LINE__);
    return kGLDNoError;
}

// Unlinks the entry, drops its reference to the cache and frees it. An end without a neighbour
// moves the record's own pointer instead, so removing the sole entry leaves mostRecent and
// leastRecent both null.
void glrDeleteCachedProgram(GLDPipelineProgramRec* record, GLRCtxPipelineProgramRec* entry)
{
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        record->mostRecent = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        record->leastRecent = entry->previous;
    --record->ctxCount;
    if (entry->cache)
        glrReleaseVendCtxPipeProg(entry->context, entry->cache);
    gfxFreeMem(entry, __FILE__, __LINE__);
}

void glrCleanContextFromProgram(GLDContextRec* context, GLDPipelineProgramRec* record)
{
    for (GLRCtxPipelineProgramRec* entry = record->mostRecent; entry; entry = entry->next)
        if (entry->context == context)
        {
            glrDeleteCachedProgram(record, entry);
            // The entry has just been freed, so the loop must not go on to read its next link.
            // glrGetCachedProgram makes at most one entry per context, so there is no second one
            // to look for.
            return;
        }
}

GLRCtxPipelineProgramRec* glrGetCachedProgram(GLDContextRec* context, GLDPipelineProgramRec* record)
{
    for (GLRCtxPipelineProgramRec* entry = record->mostRecent; entry; entry = entry->next)
    {
        if (entry->context != context)
            continue;
        // A hit is moved to the front to keep the list in order of use. With entries A, B, C and a
        // hit on C, the list becomes C, A, B and leastRecent becomes B.
        if (entry != record->mostRecent)
        {
            // An entry that is not the head has a previous neighbour, so this link needs no null
            // test.
            entry->previous->next = entry->next;
            if (entry->next)
                entry->next->previous = entry->previous;
            else
                record->leastRecent = entry->previous;
            entry->previous = nullptr;
            entry->next = record->mostRecent;
            record->mostRecent->previous = entry;
            record->mostRecent = entry;
        }
        return entry;
    }

    auto* entry =
        static_cast<GLRCtxPipelineProgramRec*>(gfxAllocMem(sizeof(GLRCtxPipelineProgramRec), __FILE__, __LINE__));
    if (!entry)
        return nullptr;
    memset(entry, 0, sizeof *entry);
    entry->context = context;
    entry->next = record->mostRecent;
    if (record->mostRecent)
        record->mostRecent->previous = entry;
    record->mostRecent = entry;
    if (!record->leastRecent)
        record->leastRecent = entry;
    // The new entry is already at the head, so going one over the limit evicts the tail, the
    // context that used the program longest ago.
    if (++record->ctxCount > kGLRMaxCtxPrograms)
        glrDeleteCachedProgram(record, record->leastRecent);
    return entry;
}

void glrRetainVendCtxPipeProg(GLDContextRec*, ShaderInfoCacheRec* cache)
{
    if (cache)
        ++cache->refCount;
}

void glrReleaseVendCtxPipeProg(GLDContextRec* context, ShaderInfoCacheRec* cache)
{
    // Each holder owns one reference, and the cache is destroyed when the last is dropped. A null
    // cache is accepted, as in the retain.
    if (cache && --cache->refCount == 0)
        destroyShaderCache(context, cache);
}

void glrRetainVendShrPipeProg(GLDSharedRec*, uint32_t) {}
void glrReleaseVendShrPipeProg(GLDSharedRec*, uint32_t) {}

namespace
{

using GLRBindFunc = void (*)(GLDContextRec*, const void*, GLDPipelineProgramRec*, ShaderInfoCacheRec*);

// Unbinds the stage when the record is its current program: no variant, the cache released, the
// identity forgotten.
void UnbindStage(GLDContextRec* context, GLDPipelineProgramRec* record, GLDPipelineProgramRec*& current,
                 ShaderInfoCacheRec*& cache, uint32_t (&identity)[3], GLRBindFunc bind)
{
    if (current != record)
        return;
    if (cache)
    {
        GLRSharedLock lock(context->shared);
        // The stage is bound to no cache before the reference is dropped, because the release may
        // destroy the cache the stage was using.
        bind(context, nullptr, record, nullptr);
        glrReleaseVendCtxPipeProg(context, cache);
        memset(identity, 0, sizeof identity);
        cache = nullptr;
    }
    // This also runs when the stage had no cache, so the context does not keep a pointer to the
    // record.
    current = nullptr;
}

} // namespace

GLDError gldUnbindPipelineProgram(GLDContextRec* context, GLDPipelineProgramRec* record)
{
    if (!context || !record)
        return kGLDNoError;
    GLRProgramContextState& programs = context->programs;
    const uint32_t stage = record->object ? uint32_t(record->object->stage) : uint32_t(kGLRStageVertex);
    if (stage == kGLRStageGeometry)
        return kGLDNoError; // the context keeps no current geometry program
    // Both stages are tried whatever the record's own stage is; UnbindStage does nothing where the
    // record is not current.
    UnbindStage(context, record, programs.vertexProgram, programs.vertexCache, programs.vertexIdentity,
                glrBindSysVertexProgram);
    UnbindStage(context, record, programs.fragmentProgram, programs.fragmentCache, programs.fragmentIdentity,
                glrBindSysFragmentProgram);
    return kGLDNoError;
}
