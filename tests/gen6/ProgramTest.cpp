// Pipeline programs over real contexts with the recording state processor: the per-context list of
// a program kept to four most recently used contexts, the variant caches' reference counts across
// unbinding, a destroyed context leaving every program, the query entry points and record
// allocation failures.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Gen6/g575_shader/Program.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

// Fixture that owns the pipeline programs of a test. The program objects live in objects for the
// whole test, records lists what TearDown must destroy, and changeFlags is the one flag word that
// the records made by NewProgram are created with. A test that destroys a record itself must also
// erase it from records, or TearDown would destroy it a second time.
class Programs : public GLContextTest
{
protected:
    void TearDown() override
    {
        // Runs before the base TearDown, while the shared group is still there. Destroying a
        // record can drop the last reference to a cache, and the shader is then deleted through
        // the state processor of the context that made it.
        for (GLDPipelineProgramRec* record : records)
            gldDestroyPipelineProgram(shared, record);
        records.clear();
        GLContextTest::TearDown();
    }

    // Hands out a program record for the given stage. The object is held by a unique_ptr, so its
    // address does not change when the vector grows; the record refers to it later, as Use does
    // when it reads record->object->stage.
    GLDPipelineProgramRec* NewProgram(uint8_t stage = kGLRStageVertex)
    {
        objects.push_back(std::make_unique<GLDPipelineProgramObjectRec>());
        objects.back()->stage = stage;
        GLDPipelineProgramRec* record = nullptr;
        // The record is given the address of changeFlags, not its value, so a test can alter the
        // flags after creation and have gldModifyPipelineProgram see them.
        EXPECT_EQ(gldCreatePipelineProgram(shared, &record, objects.back().get(), &changeFlags), kGLDNoError);
        records.push_back(record);
        return record;
    }

    std::vector<GLDContextRec*> NewContexts(size_t n)
    {
        // Sized before the loop, so each reference handed to Create points into storage that does
        // not move. Contexts are made in index order.
        std::vector<GLDContextRec*> out(n, nullptr);
        for (GLDContextRec*& c : out)
            EXPECT_EQ(Create(&c), kGLDNoError);
        return out;
    }

    static CRecordingStateProcessor* Recorder(GLDContextRec* context)
    {
        // Yields null when the context's state processor is not the recording one; the callers
        // dereference the result directly, so this is meant only for contexts made with the
        // recorder.
        return dynamic_cast<CRecordingStateProcessor*>(glrStateProcessor(context));
    }

    // What a translation leaves: the context's per-context record holding a cache with one variant
    // whose hardware shader the context's state processor made. Answers the shader's record name.
    std::string Use(GLDContextRec* context, GLDPipelineProgramRec* record, ShaderInfoRec** made = nullptr)
    {
        // The lookup makes the per-context entry if there is none and moves it to the head of the
        // list, so calling Use also makes this context the most recently used one, and may push
        // out the entry of another context.
        GLRCtxPipelineProgramRec* entry = glrGetCachedProgram(context, record);
        EXPECT_NE(entry, nullptr);
        // An entry that already holds a cache is left alone and the answer is an empty name, so a
        // second Use for the same pair never replaces a variant.
        if (!entry || entry->cache)
            return {};
        const uint32_t stage = record->object->stage;
        ShaderInfoCacheRec* cache = glrCreateShaderCache(stage);
        auto* variant = static_cast<ShaderInfoRec*>(gfxAllocMem(sizeof(ShaderInfoRec), __FILE__, __LINE__));
        // The memory comes as plain bytes with no constructor run, so clearing it gives a defined
        // value to the fields that are not set below.
        memset(variant, 0, sizeof *variant);
        variant->program = record;
        CRecordingStateProcessor* sp = Recorder(context);
        // The fragment stage gets a pixel shader; the others, geometry included, get a vertex
        // shader, so a geometry program's shader is logged under the vertex calls.
        variant->hardwareShader = stage == kGLRStageFragment ? sp->CreatePixelShader(nullptr)
                                                             : sp->CreateVertexShader(nullptr);
        variant->state = kGLRVariantValid;
        cache->variants[variant->key] = variant;
        cache->current = variant;
        // This is the reference held by the per-context entry and leaves the count at one. A test
        // that also binds the cache must retain it once more.
        glrRetainVendCtxPipeProg(context, cache);
        entry->cache = cache;
        if (made)
            *made = variant;
        // The name is the recorder's own text for the shader handle, so a test can build the exact
        // log line of its deletion from it.
        return sp->HandleName(variant->hardwareShader);
    }

    // Lists the contexts from most to least recently used. The list is walked by next from the
    // head and by previous from the tail; the reversed second walk must equal the first and the
    // length must equal ctxCount, so a caller that compares the order also checks the links.
    static std::vector<GLDContextRec*> Order(const GLDPipelineProgramRec* record)
    {
        std::vector<GLDContextRec*> out;
        for (const GLRCtxPipelineProgramRec* e = record->mostRecent; e; e = e->next)
            out.push_back(e->context);
        std::vector<GLDContextRec*> back;
        for (const GLRCtxPipelineProgramRec* e = record->leastRecent; e; e = e->previous)
            back.push_back(e->context);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(out, back) << "the list's two directions disagree";
        EXPECT_EQ(out.size(), record->ctxCount);
        return out;
    }

    static size_t Count(const std::vector<std::string>& calls, const std::string& call)
    {
        return size_t(std::count(calls.begin(), calls.end(), call));
    }

    uint32_t changeFlags = 0;
    std::vector<std::unique_ptr<GLDPipelineProgramObjectRec>> objects;
    std::vector<GLDPipelineProgramRec*> records;
};

// Each use puts its context at the head, so c[0] sinks to the tail and is dropped when c[4]
// arrives. The entry held the only reference to c[0]'s cache, so its shader is deleted, and on
// c[0]'s own state processor rather than on that of the context causing the eviction.
TEST_F(Programs, FiveContextsKeepFourRecordsAndDropTheFirstOnesCache)
{
    const std::vector<GLDContextRec*> c = NewContexts(5);
    GLDPipelineProgramRec* record = NewProgram();
    std::vector<std::string> shaders;
    for (GLDContextRec* context : c)
        shaders.push_back(Use(context, record));

    EXPECT_EQ(Order(record), (std::vector<GLDContextRec*>{c[4], c[3], c[2], c[1]}));
    EXPECT_EQ(Count(Recorder(c[0])->Calls(), "DeleteVertexShader(" + shaders[0] + ")"), 1u);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(Recorder(c[i])->CallsOf("DeleteVertexShader").empty()) << i;

    // The head again: nothing moves. A middle one and the tail move to the head.
    EXPECT_EQ(glrGetCachedProgram(c[4], record), record->mostRecent);
    EXPECT_EQ(Order(record), (std::vector<GLDContextRec*>{c[4], c[3], c[2], c[1]}));
    glrGetCachedProgram(c[2], record);
    // c[2] was third in c4, c3, c2, c1; it moves to the front and the rest keep their relative
    // order.
    EXPECT_EQ(Order(record), (std::vector<GLDContextRec*>{c[2], c[4], c[3], c[1]}));
    glrGetCachedProgram(c[1], record);
    // c[1] was the tail, so this move must also make c[3] the new leastRecent; the backward walk
    // in Order would show a stale tail.
    EXPECT_EQ(Order(record), (std::vector<GLDContextRec*>{c[1], c[2], c[4], c[3]}));
}

TEST_F(Programs, BoundCacheOutlivesItsRecordUntilUnbound)
{
    const std::vector<GLDContextRec*> c = NewContexts(5);
    GLDPipelineProgramRec* record = NewProgram();
    const std::string shader = Use(c[0], record);
    GLRProgramContextState& bound = c[0]->programs;
    bound.vertexProgram = record;
    bound.vertexCache = record->mostRecent->cache;
    // The binding takes its own reference beside the entry's, so the count is two here. Without it
    // the eviction below would free a cache that the context still has bound.
    glrRetainVendCtxPipeProg(c[0], bound.vertexCache);
    glrBindSysVertexProgram(c[0], nullptr, record, bound.vertexCache);
    // Any value but zero will do: the check for zero after the unbinding then proves that the
    // identity was cleared.
    bound.vertexIdentity[0] = 7;
    for (size_t i = 1; i < 5; ++i)
        Use(c[i], record);

    // The fifth use evicted c[0]'s entry and its reference, taking the count from two to one; the
    // binding alone keeps the shader alive.
    EXPECT_EQ(record->ctxCount, 4u);
    EXPECT_TRUE(Recorder(c[0])->CallsOf("DeleteVertexShader").empty());
    EXPECT_EQ(bound.vertexCache->refCount, 1u);
    Recorder(c[0])->ClearCalls();

    uint32_t update[4] = {};
    // The update words are a local array, so the pointer must be put back to null before the test
    // returns.
    bound.updateWords = update;
    EXPECT_EQ(gldUnbindPipelineProgram(c[0], record), kGLDNoError);
    // The whole log is compared, so order counts: the clip state for no vertex program is set
    // first, and only then is the last reference dropped and the shader deleted.
    EXPECT_EQ(Recorder(c[0])->Calls(),
              (std::vector<std::string>{"SetVertexPositionSpace(0)", "SetClipGuardBandTestEnable(true)",
                                        "SetClipViewportXYTestEnable(false)", "SetClipViewportZTestEnable(true)",
                                        "DeleteVertexShader(" + shader + ")"}));
    // Unbinding marks bit 22 of the fourth update word; comparing the whole word shows that no
    // other bit in it was set.
    EXPECT_EQ(update[3], 1u << 22);
    EXPECT_EQ(bound.vertexCache, nullptr);
    EXPECT_EQ(bound.vertexProgram, nullptr);
    EXPECT_EQ(bound.vertexVariant, nullptr);
    EXPECT_EQ(bound.vertexIdentity[0], 0u);
    bound.updateWords = nullptr;
}

TEST_F(Programs, VertexBindSetsTheClipStateForTheFallbackAndDepthClamp)
{
    GLDContextRec* context = NewContexts(1)[0];
    uint8_t depthClamp = 0;
    // The context keeps a pointer to the flag, so changing the local between binds is enough to
    // change what the next bind sees.
    context->programs.glDepthClamp = &depthClamp;
    // With disableCode 0 only the Z clip test follows the depth clamp: clamp 0 turns it on, clamp
    // 1 turns it off. With bit 0x4 set the position space becomes 1 and the guard band and both
    // viewport tests are off, although the clamp is 0.
    const struct
    {
        uint32_t disableCode;
        uint8_t depthClamp;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, {"SetVertexPositionSpace(0)", "SetClipGuardBandTestEnable(true)", "SetClipViewportXYTestEnable(false)",
                "SetClipViewportZTestEnable(true)"}},
        {0, 1, {"SetVertexPositionSpace(0)", "SetClipGuardBandTestEnable(true)", "SetClipViewportXYTestEnable(false)",
                "SetClipViewportZTestEnable(false)"}},
        {0x4, 0, {"SetVertexPositionSpace(1)", "SetClipGuardBandTestEnable(false)",
                  "SetClipViewportXYTestEnable(false)", "SetClipViewportZTestEnable(false)"}},
    };
    for (const auto& c : cases)
    {
        context->disableCode = c.disableCode;
        depthClamp = c.depthClamp;
        Recorder(context)->ClearCalls();
        glrBindSysVertexProgram(context, nullptr, nullptr, nullptr);
        EXPECT_EQ(Recorder(context)->Calls(), c.calls) << c.disableCode << " " << int(c.depthClamp);
        EXPECT_EQ(vertexShaderState(context), 0u);
    }
    // Takes the last case's bit away again, so teardown runs with the code at zero.
    context->disableCode = 0;
}

TEST_F(Programs, UnbindingAFragmentOrGeometryProgram)
{
    GLDContextRec* context = NewContexts(1)[0];
    GLDPipelineProgramRec* fragment = NewProgram(kGLRStageFragment);
    GLDPipelineProgramRec* geometry = NewProgram(kGLRStageGeometry);
    const std::string shader = Use(context, fragment);
    GLRProgramContextState& p = context->programs;
    p.fragmentProgram = fragment;
    p.fragmentCache = fragment->mostRecent->cache;
    glrRetainVendCtxPipeProg(context, p.fragmentCache);
    glrBindSysFragmentProgram(context, nullptr, fragment, p.fragmentCache);
    // The bind copies the state of the cache's current variant, which Use marked as valid.
    EXPECT_EQ(p.fragmentVariantState, kGLRVariantValid);
    EXPECT_EQ(pixelShaderState(context), kGLRVariantValid);

    // The geometry program was never bound. Unbinding it succeeds and must leave the fragment
    // binding as it is.
    EXPECT_EQ(gldUnbindPipelineProgram(context, geometry), kGLDNoError);
    EXPECT_EQ(p.fragmentProgram, fragment);
    EXPECT_EQ(gldUnbindPipelineProgram(context, fragment), kGLDNoError);
    EXPECT_EQ(p.fragmentCache, nullptr);
    EXPECT_EQ(p.fragmentVariant, nullptr);
    // The per-context record still holds the cache: no shader is deleted yet.
    EXPECT_TRUE(Recorder(context)->CallsOf("DeletePixelShader").empty());
    // The binding's reference is gone, two down to one; what is left belongs to the per-context
    // entry.
    EXPECT_EQ(fragment->mostRecent->cache->refCount, 1u);
    // Destroying the program drops that last reference, so the deletion appears now, while the
    // context and its recorder still exist.
    gldDestroyPipelineProgram(shared, fragment);
    records.erase(std::find(records.begin(), records.end(), fragment));
    EXPECT_EQ(Recorder(context)->CallsOf("DeletePixelShader"), std::vector<std::string>{"DeletePixelShader(" + shader + ")"});
}

// Three contexts each use two programs, which gives c[1] an entry in the middle of both lists.
// Destroying it must join its neighbours in each list and release its two caches, one with a
// vertex and one with a pixel shader.
TEST_F(Programs, DestroyedContextLeavesEveryProgramAndNoOtherContextsRecord)
{
    const std::vector<GLDContextRec*> c = NewContexts(3);
    GLDPipelineProgramRec* a = NewProgram();
    GLDPipelineProgramRec* b = NewProgram(kGLRStageFragment);
    for (GLDContextRec* context : c)
    {
        Use(context, a);
        Use(context, b);
    }
    // c[2] used the program last, so this is c[2]'s cache; it must come through the destruction
    // with the same address and one reference.
    ShaderInfoCacheRec* keptA = a->mostRecent->cache;
    Destroy(c[1]);
    EXPECT_EQ(Order(a), (std::vector<GLDContextRec*>{c[2], c[0]}));
    EXPECT_EQ(Order(b), (std::vector<GLDContextRec*>{c[2], c[0]}));
    EXPECT_EQ(a->mostRecent->cache, keptA);
    EXPECT_EQ(keptA->refCount, 1u);
    // c[1]'s recorder went with its context, so its log can only be read from the calls kept for
    // destroyed recorders.
    const std::vector<std::string>& gone = CRecordingStateProcessor::CallsOfDestroyed();
    EXPECT_EQ(std::count_if(gone.begin(), gone.end(),
                            [](const std::string& s) { return s.rfind("DeleteVertexShader(", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(gone.begin(), gone.end(),
                            [](const std::string& s) { return s.rfind("DeletePixelShader(", 0) == 0; }),
              1);
    for (GLDContextRec* context : {c[0], c[2]})
    {
        EXPECT_TRUE(Recorder(context)->CallsOf("DeleteVertexShader").empty());
        EXPECT_TRUE(Recorder(context)->CallsOf("DeletePixelShader").empty());
    }
}

// The cache has two references here, the entry's and the binding's, and destroying the context
// must give back both for the shader to be deleted.
TEST_F(Programs, DestroyedContextReleasesTheCacheItStillBinds)
{
    GLDContextRec* context = NewContexts(1)[0];
    GLDPipelineProgramRec* record = NewProgram();
    Use(context, record);
    context->programs.vertexProgram = record;
    context->programs.vertexCache = record->mostRecent->cache;
    glrRetainVendCtxPipeProg(context, context->programs.vertexCache);
    Destroy(context);
    EXPECT_EQ(record->ctxCount, 0u);
    // Deleted before the state processor went: otherwise the cache would leak.
    const std::vector<std::string>& gone = CRecordingStateProcessor::CallsOfDestroyed();
    // Exactly one deletion: none would mean that a reference was kept.
    EXPECT_EQ(std::count_if(gone.begin(), gone.end(),
                            [](const std::string& s) { return s.rfind("DeleteVertexShader(", 0) == 0; }),
              1);
}

TEST_F(Programs, GroupListKeepsTheNewestAtTheHead)
{
    GLDPipelineProgramRec* a = NewProgram();
    GLDPipelineProgramRec* b = NewProgram();
    GLDPipelineProgramRec* d = NewProgram();
    EXPECT_EQ(shared->pipelinePrograms, d);
    gldDestroyPipelineProgram(shared, b);
    records.erase(std::find(records.begin(), records.end(), b));
    // The list was d, b, a. Taking out the middle record must link d and a in both directions.
    EXPECT_EQ(d->next, a);
    EXPECT_EQ(a->previous, d);
    gldDestroyPipelineProgram(shared, d);
    records.erase(std::find(records.begin(), records.end(), d));
    // Removing the head moves the group's pointer to the next record, which then has no previous
    // one.
    EXPECT_EQ(shared->pipelinePrograms, a);
    EXPECT_EQ(a->previous, nullptr);
}

TEST_F(Programs, LinearisedStreamIsDroppedOnlyWhenTheProgramChanged)
{
    GLDPipelineProgramRec* record = NewProgram();
    // The record takes ownership of this memory; the test never frees it.
    record->linearised = static_cast<_PPStreamToken*>(malloc(64));
    // The forced flag alone must not drop the stream; only the changed flag, set next, does.
    changeFlags = kGLRProgramForced;
    EXPECT_EQ(gldModifyPipelineProgram(shared, record), kGLDNoError);
    EXPECT_NE(record->linearised, nullptr);
    changeFlags = kGLRProgramChanged;
    EXPECT_EQ(gldModifyPipelineProgram(shared, record), kGLDNoError);
    EXPECT_EQ(record->linearised, nullptr);
    // Destruction frees a linearised stream it still holds (the sanitizer sees a leak otherwise).
    record->linearised = static_cast<_PPStreamToken*>(malloc(64));
}

TEST_F(Programs, RecordsThatCannotBeAllocated)
{
    GLDPipelineProgramObjectRec object{};
    // Starts as a non-null value that is never dereferenced, so the null check proves that the
    // failing call writes the pointer.
    GLDPipelineProgramRec* record = reinterpret_cast<GLDPipelineProgramRec*>(1);
    // Arms one failure for the next allocation. It is used up when it fires, which is why the
    // later retry of gldCreateProgram succeeds without a reset.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(gldCreatePipelineProgram(shared, &record, &object, &changeFlags), kGLDNoMemory);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(shared->pipelinePrograms, nullptr);

    GLDProgramRec* program = reinterpret_cast<GLDProgramRec*>(1);
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(gldCreateProgram(nullptr, &program, 1, 2), kGLDNoMemory);
    EXPECT_EQ(program, nullptr);
    ASSERT_EQ(gldCreateProgram(nullptr, &program, 1, 2), kGLDNoError);
    EXPECT_EQ(program->info, 1u);
    EXPECT_EQ(program->state, 2u);
    EXPECT_EQ(gldDestroyProgram(nullptr, program), kGLDNoError);

    // A per-context record that cannot be made is no cache; the list stays as it was.
    GLDContextRec* context = NewContexts(1)[0];
    GLDPipelineProgramRec* used = NewProgram();
    // Armed only after the context and the program exist, so the failure hits the per-context
    // entry.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(glrGetCachedProgram(context, used), nullptr);
    EXPECT_EQ(used->ctxCount, 0u);
    EXPECT_EQ(used->mostRecent, nullptr);
    EXPECT_EQ(used->leastRecent, nullptr);
}

TEST_F(Programs, InfoQueryAnswersFromTheContextsCacheButNotForGeometry)
{
    GLDContextRec* context = NewContexts(1)[0];
    uint32_t value = 99;
    for (uint8_t stage : {kGLRStageVertex, kGLRStageGeometry})
    {
        GLDPipelineProgramRec* record = NewProgram(stage);
        // A value that no right answer has here, so reading zero shows that the query wrote it.
        value = 99;
        EXPECT_EQ(gldGetPipelineProgramInfo(context, record, 0x88A2, &value), kGLDNoError);
        EXPECT_EQ(value, 0u) << "no per-context record yet";
        ShaderInfoRec* variant = nullptr;
        Use(context, record, &variant);
        record->sharedReady = kGLRSharedReadyMarker; // the inline update finds the serials unchanged
        // For the vertex program the answer to 0x8808 is 20 - 6 = 14. The geometry program holds
        // the same counts and still answers 0.
        variant->nativeInstructions = 20;
        variant->textureInstructions = 6;
        value = 99;
        EXPECT_EQ(gldGetPipelineProgramInfo(context, record, 0x8808, &value), kGLDNoError);
        EXPECT_EQ(value, stage == kGLRStageGeometry ? 0u : 14u) << int(stage);
    }
}

} // namespace
} // namespace gen6test
