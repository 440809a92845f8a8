// Program loading before a draw: which program each stage runs (GLSL, assembly or the framework's
// fixed-function programs), the inline update of each, the bind of the chosen cache, and the
// re-loads that match the vertex variant to what the fragment variant reads.
#include <string.h>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"

namespace
{

// Chooses the program that the vertex and fragment stages run before a draw, brings each to a
// variant and binds it. g575_LoadAndOptimizePipelinePrograms holds the shared lock and calls
// glrLoadCurrentPipelinePrograms up to three times: first with a wide vertex key, then again when
// the fragment variant shows that another vertex variant fits better. Each load passes through
// LoadVertexStage and LoadFragmentStage into FinishStage, which a StageForm adapts to the stage.
// The context's disable code carries the reasons for a fallback from step to step, and a reload
// takes effect through a new context serial.
constexpr uint32_t kVertexUpdateBits =
    kGLRUpdateVertexProgram | kGLRUpdateVertexProgramChanged | kGLRUpdateProgramObjects | kGLRUpdateAllPrograms;
constexpr uint32_t kFragmentUpdateBits = kGLRUpdateFragmentProgram | kGLRUpdateProgramObjects | kGLRUpdateAllPrograms;
constexpr uint32_t kProgramObjectBits = kGLRUpdateProgramObjects | kGLRUpdateAllPrograms;

// Disable bits that leave a stage without a program.
constexpr uint32_t kVertexNoProgram = 0x3F0u | (1u << 18) | (0xFu << 20);
// Bits 18 and 20 to 23 take the program from both stages; the vertex mask adds bits 4 to 9, which
// leave the fragment stage alone.
constexpr uint32_t kFragmentNoProgram = (1u << 18) | (0xFu << 20);
// The cleared masks hold the bits that a load works out afresh. They are dropped at its start, so
// a failure from an earlier load does not linger.
constexpr uint32_t kVertexCleared = 0xFu | kGLRDisableVertexNoStream;
constexpr uint32_t kFragmentCleared = kGLRDisableFragmentGLSL | kGLRDisableFragmentNoCache | kGLRDisableFragmentNoStream;
constexpr uint32_t kFragmentDisableBits = 0xFFu << 16;
constexpr uint32_t kInputsReadPrimaryColor = 1u << 10;

bool HasStream(const GLDPipelineProgramRec* record)
{
    return record && record->object && record->object->stream;
}

// Change bits between a stage's identity copy and the identity of its new cache; the copy follows.
uint32_t TakeIdentity(uint32_t (&copy)[3], const uint32_t* identity)
{
    // The order matches the serial triple. With a copy of {5, 2, 9} and an identity of {5, 2, 11}
    // the result is 16, and the copy ends as {5, 2, 11}.
    static const uint32_t kBits[3] = {kGLRChangeProgram, kGLRChangeForced, kGLRChangeContext};
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 3; ++i)
        if (copy[i] != identity[i])
        {
            bits |= kBits[i];
            copy[i] = identity[i];
        }
    return bits;
}

using InlineFunc = ShaderInfoCacheRec* (*)(GLDContextRec*, GLDProgramRec*, GLDPipelineProgramRec*, const uint32_t**);
using BindFunc = void (*)(GLDContextRec*, const void*, GLDPipelineProgramRec*, ShaderInfoCacheRec*);

// The chosen cache becomes the stage's bound one: bound, retained, the old one released.
void KeepStage(GLDContextRec* context, GLDProgramRec* glsl, GLDPipelineProgramRec* program,
               ShaderInfoCacheRec* cache, GLDPipelineProgramRec*& currentProgram, ShaderInfoCacheRec*& currentCache,
               BindFunc bind)
{
    // The bind runs even when the cache is the same, since a changed serial can mean new contents
    // behind the same pointer. The stage holds one reference to its bound cache, so the counts
    // move only when the pointer does.
    bind(context, glsl, program, cache);
    if (cache != currentCache)
    {
        glrRetainVendCtxPipeProg(context, cache);
        glrReleaseVendCtxPipeProg(context, currentCache);
        currentCache = cache;
    }
    currentProgram = program;
}

// Takes the disable code as it was before a step, so bits that are cleared and set again within
// that step cause no report.
void ReportDisableChange(GLDContextRec* context, uint32_t before)
{
    if (context->disableCode != before)
        glrUpdateForDisableCodeChange(context);
}

// What differs between the vertex and the fragment stage when their program is updated and bound.
struct StageForm
{
    InlineFunc update;
    BindFunc bind;
    uint32_t noCacheBit, noStreamBit;
    uint32_t fallbackShift, fallbackValue; // (disable code >> shift) & mask == value: use the fallback
    uint32_t fallbackMask;
    // Pointers to members let FinishStage reach the fallback, identity copy, bound program and
    // bound cache of either stage in the context it is given.
    GLDPipelineProgramRec* GLRProgramFrameworkState::*fallback;
    uint32_t (GLRProgramContextState::*identity)[3];
    GLDPipelineProgramRec* GLRProgramContextState::*program;
    ShaderInfoCacheRec* GLRProgramContextState::*cache;
};

// The vertex fallback is forced when the low 16 bits of the disable code are exactly 0x400. That
// bit is outside kVertexNoProgram, so it overrides a program that was already chosen.
const StageForm kVertexStage = {glrUpdateVertexProgramInline,
                                glrBindSysVertexProgram,
                                kGLRDisableVertexNoCache,
                                kGLRDisableVertexNoStream,
                                0,
                                0x400u,
                                0xFFFFu,
                                &GLRProgramFrameworkState::defaultVertexProgram,
                                &GLRProgramContextState::vertexIdentity,
                                &GLRProgramContextState::vertexProgram,
                                &GLRProgramContextState::vertexCache};
// The fragment test looks at bits 16 to 23 and wants exactly 0x08, which is bit 19 alone: 0x080000
// matches and 0x0A0000 does not.
const StageForm kFragmentStage = {glrUpdateFragmentProgramInline,
                                  glrBindSysFragmentProgram,
                                  kGLRDisableFragmentNoCache,
                                  kGLRDisableFragmentNoStream,
                                  16,
                                  0x08u,
                                  0xFFu,
                                  &GLRProgramFrameworkState::fixedFragmentProgram,
                                  &GLRProgramContextState::fragmentIdentity,
                                  &GLRProgramContextState::fragmentProgram,
                                  &GLRProgramContextState::fragmentCache};

// The chosen program's inline update; without a cache the stage's disable bit and the fallback
// program; the bind when the identity changed.
void FinishStage(GLDContextRec* context, GLDPipelineProgramRec* program, GLDProgramRec* from, const StageForm& form)
{
    GLRProgramContextState& p = context->programs;
    ShaderInfoCacheRec* cache = nullptr;
    const uint32_t* identity = kGLREmptyIdentity;
    if (program)
    {
        cache = form.update(context, from, program, &identity);
        if (!cache)
        {
            // The snapshot is taken after the caller has reported its own changes, so this report
            // covers just the failure bit. That bit tells a program whose stream gave no variant
            // from one that has no stream at all.
            const uint32_t failed = context->disableCode;
            context->disableCode |= HasStream(program) ? form.noCacheBit : form.noStreamBit;
            ReportDisableChange(context, failed);
            program = nullptr;
        }
    }
    if (((context->disableCode >> form.fallbackShift) & form.fallbackMask) == form.fallbackValue || !program)
    {
        program = p.framework.*form.fallback;
        from = nullptr;
        // The fallback belongs to the framework, so it is updated without the GLSL program;
        // otherwise that program's change flags would be applied to it.
        cache = program ? form.update(context, nullptr, program, &identity) : nullptr;
    }
    // The identity points into the cache's per-context entry or at the zero triple, so its values
    // are copied here for the next load to compare.
    uint32_t bits = TakeIdentity(p.*form.identity, identity);
    // Without a program, any difference counts as a full change. If the copy was already the zero
    // triple the bits stay 0, and an empty stage is not bound again.
    if (!program && bits)
        bits = 127;
    if (bits & (kGLRChangeProgram | kGLRChangeForced | kGLRChangeContext))
        KeepStage(context, from, program, cache, p.*form.program, p.*form.cache, form.bind);
}

void LoadVertexStage(GLDContextRec* context, GLDProgramRec* glsl, bool glslUnusable)
{
    GLRProgramContextState& p = context->programs;
    const GLRProgramFrameworkState& fw = p.framework;
    const GLDProgramInfoRec* info = glrProgramInfo(glsl);
    const GLDProgramStateRec* state = glrProgramState(glsl);

    const uint32_t before = context->disableCode;
    // The snapshot above comes before this clearing, so ReportDisableChange sees the net effect of
    // the whole choice.
    context->disableCode &= ~kVertexCleared;
    GLDPipelineProgramRec* program = nullptr;
    GLDProgramRec* from = nullptr;
    // The no-program bits win over a GLSL vertex shader, which wins over the framework's vertex
    // program. A null program is not an error here: FinishStage puts the default program in its
    // place.
    if (context->disableCode & kVertexNoProgram)
        program = nullptr;
    else if (info && (info->flags & kGLDProgramHasVertexShader))
    {
        if (glslUnusable)
            context->disableCode |= kGLRDisableGLSLUnusable;
        else if (info->flags & kGLDProgramVertexShaderUnused)
            context->disableCode |= kGLRDisableVertexUnused;
        else
        {
            program = state ? state->vertexProgram : nullptr;
            from = glsl;
        }
    }
    else
        program = fw.vertexProgram;
    ReportDisableChange(context, before);

    FinishStage(context, program, from, kVertexStage);
}

void LoadFragmentStage(GLDContextRec* context, GLDProgramRec* glsl, bool glslUnusable)
{
    GLRProgramContextState& p = context->programs;
    const GLRProgramFrameworkState& fw = p.framework;
    const GLDProgramInfoRec* info = glrProgramInfo(glsl);
    const GLDProgramStateRec* state = glrProgramState(glsl);

    const uint32_t before = context->disableCode;
    context->disableCode &= ~kFragmentCleared;
    GLDPipelineProgramRec* program = nullptr;
    GLDProgramRec* from = nullptr;
    if (context->disableCode & kFragmentNoProgram)
        program = nullptr;
    else if (info && (info->flags & kGLDProgramHasFragmentShader))
    {
        if (glslUnusable)
            context->disableCode |= kGLRDisableFragmentGLSL;
        else
        {
            program = state ? state->fragmentProgram : nullptr;
            from = glsl;
        }
    }
    else
    {
        program = fw.fragmentProgram;
        // A framework program without a stream gives way to the fixed-function one at this point,
        // so no failure bit is set and the vertex stage is not switched below.
        if (!HasStream(program))
            program = fw.fixedFragmentProgram;
    }
    ReportDisableChange(context, before);

    FinishStage(context, program, from, kFragmentStage);

    // A falling-back fragment stage runs with the framework's vertex program for that case.
    GLDPipelineProgramRec* fixedVertex = fw.fixedVertexProgram;
    // The mask covers bits 16 to 23, so the no-cache bit 17 leads here while the no-stream bit 28
    // alone does not. The vertex stage must have been loaded before this, or its load would
    // replace the program bound here.
    if ((context->disableCode & kFragmentDisableBits) && fixedVertex && p.vertexProgram != fixedVertex)
    {
        const uint32_t* vertexIdentity = kGLREmptyIdentity;
        ShaderInfoCacheRec* vertexCache = glrUpdateVertexProgramInline(context, nullptr, fixedVertex, &vertexIdentity);
        // The changed bits are not needed because the bind follows in any case, but the copy must
        // match what is bound, or the next vertex load would compare against the wrong serials.
        TakeIdentity(p.vertexIdentity, vertexIdentity);
        KeepStage(context, nullptr, fixedVertex, vertexCache, p.vertexProgram, p.vertexCache,
                  glrBindSysVertexProgram);
    }
}

// Fragment variant's reads that the vertex key follows.
void FollowFragmentVariant(GLRProgramContextState& p, const ShaderInfoRec* fragment)
{
    // Both values go into the vertex key, so they must be set before the reload that is meant to
    // use them.
    p.fragmentReadSets = fragment->textureSets;
    p.primaryColor = (fragment->inputsRead & kInputsReadPrimaryColor) ? 1 : 0;
}

void NewContextSerial(GLDContextRec* context, uint32_t* updateFlags)
{
    // The new serial makes UpdateInline see a context change and look the key up again. The flag
    // added to the caller's word makes sure the vertex stage is visited, and it stays set after
    // the load.
    context->programs.contextSerial = glrNextSharedSerial(context->shared, kGLRCounterContext);
    updateFlags[3] |= kGLRUpdateVertexProgram;
}

} // namespace

bool g575_CanUsePosOnlyVS(GLDContextRec* context)
{
    const GLRProgramContextState& p = context->programs;
    const ShaderInfoRec* fragment = p.fragmentVariant;
    // Without a fragment variant nothing is known about its outputs, so the answer is no. Depth
    // writes and discards also rule the position-only form out.
    if (!fragment || fragment->writesDepth || fragment->discards)
        return false;
    const GLRProgramFrameworkState& fw = p.framework;
    if (fw.positionOnlyBlocks[0] || fw.positionOnlyBlocks[1])
        return false;
    // One shared bit is enough to refuse: a variant that writes 0x01 is refused by a mask of 0x0F
    // and accepted when each mask is 0.
    for (uint8_t mask : fw.bufferMasks)
        if (mask & fragment->colorBuffersWritten)
            return false;
    return true;
}

void glrLoadCurrentPipelinePrograms(GLDContextRec* context, uint32_t* updateFlags)
{
    const uint32_t w3 = updateFlags[3];
    GLDProgramRec* glsl = context->programs.framework.glslProgram;
    const GLDProgramInfoRec* info = glrProgramInfo(glsl);
    GLDProgramStateRec* state = glrProgramState(glsl);
    bool glslUnusable = false;
    // A nonzero second word makes the program unusable outright. Otherwise the uniform buffers are
    // loaded when their change flag is set, and one that cannot be made ready has the same effect
    // on both stages.
    if ((w3 & kProgramObjectBits) && info && info->uniformBlockWords[0])
    {
        if (info->uniformBlockWords[1])
            glslUnusable = true;
        else if (state && (state->changeFlags & kGLRProgramUniformBuffersChanged))
            glslUnusable = !glrLoadSysUniformBufferObjects(context, glsl);
    }
    // The vertex stage goes first because a fragment stage that falls back may replace the vertex
    // program just bound.
    if (w3 & kVertexUpdateBits)
        LoadVertexStage(context, glsl, glslUnusable);
    if (w3 & kFragmentUpdateBits)
        LoadFragmentStage(context, glsl, glslUnusable);
    // Both inline updates read these flags, so clearing them before the fragment stage has run
    // would hide the change from it.
    if ((w3 & kProgramObjectBits) && state)
        state->changeFlags = 0;
}

void g575_LoadAndOptimizePipelinePrograms(GLDContextRec* context, uint32_t* updateFlags)
{
    GLRSharedLock lock(context->shared);
    GLRProgramContextState& p = context->programs;
    // The earlier pointer is put back on both ways out, so the words are published just for the
    // length of this call.
    uint32_t* const outer = p.updateWords;
    p.updateWords = updateFlags;
    const uint32_t w3 = updateFlags[3];
    // When bit 22 is set without bits 23 and 24, the bound fragment variant already tells what the
    // vertex key needs, and one load is enough. With bits 22 and 24 both set the full path is
    // taken.
    if ((w3 & kGLRUpdateVertexProgram) && !(w3 & (kGLRUpdateVertexProgramChanged | kGLRUpdateFragmentProgram)) &&
        p.fragmentVariant)
    {
        p.fragmentReadSets = p.fragmentVariant->textureSets;
        p.positionOnly = g575_CanUsePosOnlyVS(context) ? 1 : 0;
        p.primaryColor = (p.fragmentVariant->inputsRead & kInputsReadPrimaryColor) ? 1 : 0;
        glrLoadCurrentPipelinePrograms(context, updateFlags);
        p.updateWords = outer;
        return;
    }

    // The first load assumes that all 16 texture sets are read and that position alone is not
    // enough, because the fragment variant may change during it.
    p.fragmentReadSets = 0xFFFF;
    p.positionOnly = 0;
    p.primaryColor = 0;
    glrLoadCurrentPipelinePrograms(context, updateFlags);
    if (p.vertexVariant && p.fragmentVariant)
    {
        p.primaryColor = (p.fragmentVariant->inputsRead & kInputsReadPrimaryColor) ? 1 : 0;
        // The fragment variant reads a primary color that this vertex variant does not write. The
        // flag set above is part of the vertex key, so the reload selects another variant.
        if (!p.vertexVariant->writesFrontColor && p.primaryColor)
        {
            NewContextSerial(context, updateFlags);
            glrLoadCurrentPipelinePrograms(context, updateFlags);
        }
        // The reload may have changed or removed either variant, so both are tested again before
        // use.
        if (p.vertexVariant && p.fragmentVariant)
        {
            const uint8_t positionOnly = g575_CanUsePosOnlyVS(context) ? 1 : 0;
            // A vertex variant with sets 0xFFFF beside a fragment variant with 0x0003 leads to a
            // reload under a key that carries 0x0003. Equal sets and an unchanged position-only
            // answer save that load.
            if (positionOnly != p.positionOnly || p.vertexVariant->textureSets != p.fragmentVariant->textureSets)
            {
                FollowFragmentVariant(p, p.fragmentVariant);
                p.positionOnly = positionOnly;
                NewContextSerial(context, updateFlags);
                glrLoadCurrentPipelinePrograms(context, updateFlags);
            }
        }
    }
    p.updateWords = outer;
}
