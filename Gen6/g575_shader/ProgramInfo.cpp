// Queries of a pipeline program: the native counts of the current variant (the ARB program query
// names and the statistics index), the variant state bytes, and the per-context texture update that
// comes before a query.
#include <string.h>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"

namespace
{

// Answers queries for the native resource counts of a pipeline program from the current variant in
// its cache. gldGetPipelineProgramInfo is the path that first brings the program up to date: under
// the shared group's lock it refreshes the clip and draw buffer masks, runs the inline update of
// the program's stage, and hands the resulting cache to glrGetSysPipelineProgramInfo. glrGetIntDD
// reports the same counts by index from a cache its caller supplies, and updates nothing.
enum : uint32_t
{
    kNativeAluInstructions = 0x8808,
    kNativeTexInstructions = 0x8809,
    kNativeInstructions = 0x88A2,
    kNativeTemporaries = 0x88A6,
    kNativeParameters = 0x88AA,
    kNativeAttributes = 0x88AE,
    kNativeAddressRegisters = 0x88B2,
};

// ALU instructions are derived as the native total less the texture ones: 40 native with 6 texture
// instructions answer 34. An unknown name answers 0 rather than an error.
uint32_t NativeCount(const ShaderInfoRec& v, uint32_t name)
{
    switch (name)
    {
    case kNativeAluInstructions:
        return v.nativeInstructions - v.textureInstructions;
    case kNativeTexInstructions:
        return v.textureInstructions;
    case kNativeInstructions:
        return v.nativeInstructions;
    case kNativeTemporaries:
        return v.nativeTemporaries;
    case kNativeParameters:
        return v.nativeParameters;
    case kNativeAttributes:
        return v.nativeAttributes;
    case kNativeAddressRegisters:
        return v.nativeAddressRegisters;
    default: // texture indirections (0x880A) are not counted
        return 0;
    }
}

} // namespace

// A changed clip mask draws a new context serial, which makes the next inline update look for the
// variant under a newly built key. An unchanged mask keeps the serial, so repeated queries do not
// force a lookup. A null mask pointer counts as no planes.
void glrUpdateSysTexturesForCtxProgram(GLDContextRec* context, GLDPipelineProgramRec*)
{
    GLRProgramContextState& programs = context->programs;
    const uint32_t mask = programs.glClipPlaneMask ? *programs.glClipPlaneMask : 0;
    if (mask != programs.clipPlaneMask)
    {
        programs.clipPlaneMask = mask;
        programs.contextSerial = glrNextSharedSerial(context->shared, kGLRCounterContext);
    }
    // glrBuildShaderKey makes the same substitution of 1 for 0, so this does not alter the
    // fragment key.
    if (programs.drawBufferMask == 0)
        programs.drawBufferMask = 1;
}

void glrGetSysPipelineProgramInfo(GLDContextRec*, GLDPipelineProgramRec*, const ShaderInfoCacheRec* cache,
                                  uint32_t name, uint32_t* value)
{
    const ShaderInfoRec* variant = cache ? cache->current : nullptr;
    *value = variant ? NativeCount(*variant, name) : 0;
}

uint32_t glrGetIntDD(void*, uint32_t value, const ShaderInfoCacheRec* cache, uint32_t index, uint32_t* out)
{
    uint32_t answer = 0;
    const ShaderInfoRec* v = cache ? cache->current : nullptr;
    // Index 0 hands back the caller's own value and needs no variant; the other indices answer 0
    // without one.
    if (index == 0)
        answer = value;
    else if (v)
    {
        switch (index)
        {
        case 1: answer = v->nativeInstructions; break;
        case 2: answer = v->nativeTemporaries; break;
        case 3: answer = v->nativeParameters; break;
        case 4: answer = v->nativeAttributes; break;
        case 5: answer = v->nativeAddressRegisters; break;
        case 6: answer = v->nativeInstructions - v->textureInstructions; break;
        case 7: answer = v->textureInstructions; break;
        default: break; // 8: texture indirections, not counted
        }
    }
    if (out)
        *out = answer;
    return answer;
}

GLDError gldGetPipelineProgramInfo(GLDContextRec* context, GLDPipelineProgramRec* record, uint32_t name,
                                   uint32_t* value)
{
    if (!value)
        return kGLDBadAddress;
    *value = 0;
    // The answer is already 0 here, so a null context or record, a geometry program and a failed
    // update all report zero without an error.
    if (!context || !record)
        return kGLDNoError;
    GLRSharedLock lock(context->shared);
    glrUpdateSysTexturesForCtxProgram(context, record);
    const uint32_t stage = record->object ? uint32_t(record->object->stage) : uint32_t(kGLRStageVertex);
    if (stage == kGLRStageGeometry)
        return kGLDNoError;
    // The GLSL program's change flags count when the record is one of its stages.
    GLDProgramRec* glsl = context->programs.framework.glslProgram;
    const GLDProgramStateRec* state = glrProgramState(glsl);
    if (!state || (state->vertexProgram != record && state->fragmentProgram != record))
        glsl = nullptr;
    const uint32_t* identity = nullptr;
    // The update consumes the record's change flags, but a later draw still notices the change,
    // because FinishStage compares serials and not flags.
    const ShaderInfoCacheRec* cache = stage == kGLRStageFragment
                                          ? glrUpdateFragmentProgramInline(context, glsl, record, &identity)
                                          : glrUpdateVertexProgramInline(context, glsl, record, &identity);
    if (cache)
        glrGetSysPipelineProgramInfo(context, record, cache, name, value);
    return kGLDNoError;
}

uint8_t vertexShaderState(const GLDContextRec* context)
{
    return context->programs.vertexVariantState;
}

uint8_t pixelShaderState(const GLDContextRec* context)
{
    return context->programs.fragmentVariantState;
}
