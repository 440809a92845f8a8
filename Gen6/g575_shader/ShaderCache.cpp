// A context's variant cache of one program: making and releasing it, freeing variants with their
// hardware shaders, binding a cache's current variant as the stage's current variant, and reporting
// the bound variants to the profiler.
#include <new>
#include <string.h>

#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/submission/ShaderTally.h"
#include "GHAL3D/state/StateProcessor.h"
#include "kstd/GfxMem.h"

namespace
{

// Bit 22 of change word 3 is one of the dispatch update's program load bits, and after the program
// load it also causes the vertex array to be loaded.
constexpr uint32_t kUpdateVertexProgram = 1u << 22;

void MarkVertexProgramToLoad(GLDContextRec* context)
{
    // gldUpdateDispatch sets updateWords on entry and clears it before returning, so a bind made
    // outside an update leaves no mark.
    if (uint32_t* words = context->programs.updateWords)
        words[3] |= kUpdateVertexProgram;
}

// The cache's current variant (none without a cache) becomes the stage's, with its state byte.
void BindVariant(GLDContextRec* context, ShaderInfoCacheRec* cache, ShaderInfoRec*& variant, uint8_t& state)
{
    // Both references name fields of the context, so these assignments are the bind itself. A
    // cache without a current variant gives null and state 0, the same as no cache.
    variant = cache ? cache->current : nullptr;
    state = variant ? variant->state : 0;
    MarkVertexProgramToLoad(context);
}

} // namespace

void glrDeleteHardwareShader(GLDContextRec* context, uint32_t stage, GHAL3D::HANDLE_TYPE shader)
{
    if (!shader)
        return;
    // The delete calls belong to the context's state processor, so without a context or a
    // processor nothing is deleted.
    GHAL3D::CPrivateStateProcessor* sp = context ? glrStateProcessor(context) : nullptr;
    if (!sp)
        return;
    switch (stage)
    {
    case kGLRStageVertex:
        sp->DeleteVertexShader(shader);
        break;
    case kGLRStageGeometry:
        sp->DeleteGeometryShader(shader);
        break;
    default:
        sp->DeletePixelShader(shader);
        break;
    }
}

// The cache is built by placement new in a gfxAllocMem block, so it must be released through
// destroyShaderCache and not by delete. Returns null when the allocation fails.
ShaderInfoCacheRec* glrCreateShaderCache(uint32_t stage)
{
    void* block = gfxAllocMem(sizeof(ShaderInfoCacheRec), __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* cache = new (block) ShaderInfoCacheRec();
    // clearShaderCache later picks the matching hardware delete call from this stage.
    cache->stage = stage;
    return cache;
}

// Frees the arrays a variant owns, then the record that points to them. The hardware shader is not
// touched, so its handle must be used before this call.
void freeShader(ShaderInfoRec* variant)
{
    if (!variant)
        return;
    gfxFreeMem(variant->constants, __FILE__, __LINE__);
    gfxFreeMem(variant->shadowUnits, __FILE__, __LINE__);
    gfxFreeMem(variant->integerTextureUnits, __FILE__, __LINE__);
    gfxFreeMem(variant->bufferSizeUnits, __FILE__, __LINE__);
    gfxFreeMem(variant->writtenTemporaries, __FILE__, __LINE__);
    gfxFreeMem(variant->writtenOutputs, __FILE__, __LINE__);
    gfxFreeMem(const_cast<uint32_t*>(variant->inputDeclarations), __FILE__, __LINE__);
    gfxFreeMem(variant, __FILE__, __LINE__);
}

// Empties the cache but leaves it usable. The entries must not be null, since each one is read
// without a check.
void clearShaderCache(GLDContextRec* context, ShaderInfoCacheRec* cache)
{
    for (auto& [key, variant] : cache->variants)
    {
        glrDeleteHardwareShader(context, cache->stage, variant->hardwareShader);
        // A freed variant stays no stage's current one (a query may re-translate between loads).
        if (context)
        {
            GLRProgramContextState& p = context->programs;
            ShaderInfoRec** bound[] = {&p.vertexVariant, &p.geometryVariant, &p.fragmentVariant};
            uint8_t* states[] = {&p.vertexVariantState, &p.geometryVariantState, &p.fragmentVariantState};
            // All three stages are compared whatever the cache's stage. The state byte is reset
            // with the pointer because BindVariant pairs a null variant with state 0.
            for (size_t i = 0; i < 3; ++i)
                if (*bound[i] == variant)
                {
                    *bound[i] = nullptr;
                    *states[i] = 0;
                }
        }
        freeShader(variant);
    }
    // The map and current still hold freed pointers until these two lines run.
    cache->variants.clear();
    cache->current = nullptr;
}

void destroyShaderCache(GLDContextRec* context, ShaderInfoCacheRec* cache)
{
    if (!cache)
        return;
    clearShaderCache(context, cache);
    // The block came from gfxAllocMem, so the destructor is run by hand before the memory is given
    // back.
    cache->~ShaderInfoCacheRec();
    gfxFreeMem(cache, __FILE__, __LINE__);
}

void glrBindSysVertexProgram(GLDContextRec* context, const void*, GLDPipelineProgramRec*, ShaderInfoCacheRec* cache)
{
    GLRProgramContextState& programs = context->programs;
    BindVariant(context, cache, programs.vertexVariant, programs.vertexVariantState);
    if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
    {
        // A nonzero disableCode selects position space 1 and turns off the guard band and Z tests.
        // With disableCode 0 and depth clamp on, the space is 0, the guard band test is on and the
        // Z test is off.
        const bool fallback = context->disableCode != 0;
        sp->SetVertexPositionSpace(fallback ? 1 : 0);
        sp->SetClipGuardBandTestEnable(!fallback);
        sp->SetClipViewportXYTestEnable(false);
        // The pointer leads into the framework's state and is set by gldUpdateDispatch; while it
        // is null, depth clamp counts as off.
        const bool depthClamp = programs.glDepthClamp && *programs.glDepthClamp;
        sp->SetClipViewportZTestEnable(!fallback && !depthClamp);
    }
}

void glrBindSysFragmentProgram(GLDContextRec* context, const void*, GLDPipelineProgramRec*,
                               ShaderInfoCacheRec* cache)
{
    GLRProgramContextState& programs = context->programs;
    BindVariant(context, cache, programs.fragmentVariant, programs.fragmentVariantState);
}

void glrBindSysGeometryProgram(GLDContextRec* context, const void*, GLDPipelineProgramRec*,
                               ShaderInfoCacheRec* cache)
{
    GLRProgramContextState& programs = context->programs;
    BindVariant(context, cache, programs.geometryVariant, programs.geometryVariantState);
}

void glrTallyBoundShaders(GLDContextRec* context)
{
    if (context->hw.traceStatus != 0)
        return;
    const GLRProgramContextState& programs = context->programs;
    for (const ShaderInfoRec* variant : {programs.vertexVariant, programs.geometryVariant, programs.fragmentVariant})
        if (variant)
            g575TallyAddShaderId(context, variant->opcodeHash);
}
