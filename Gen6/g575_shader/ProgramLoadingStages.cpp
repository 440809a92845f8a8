// One stage's program made ready in a context: the shared update that re-linearises a changed GLSL
// stream, the key built from the context, the per-context update that finds or translates the
// variant of that key and has the state processor make its hardware shader, and the inline update
// that ties them to the program's serials.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/g575_shader/ProgramTranslation.h"
#include "Gen6/records/DrawState.h"
#include "kstd/GfxMem.h"
#include "platform/GLProgrammability.h"

using namespace GHAL3D;

namespace
{

// Makes one stage's program ready in a context, from its token stream to a hardware shader.
// UpdateInline drives the work: a changed program goes through UpdateShared once for the sharing
// group, then the record's serials are compared with the context's own entry, and a difference
// leads to UpdateContext. That function finds or inserts the variant for the key from
// glrBuildShaderKey, translates and compiles it, and returns the cache. The shared step has to
// come first, because the later ones read the stream it leaves in the record. The exported
// functions at the end bind these steps to a stage.
uint32_t GLSLTarget(uint32_t stage)
{
    switch (stage)
    {
    case kGLRStageFragment:
        return kPPStreamTargetGLSLFragment;
    case kGLRStageGeometry:
        return kPPStreamTargetGLSLGeometry;
    default:
        return kPPStreamTargetGLSLVertex;
    }
}

uint32_t UpdateShared(GLDPipelineProgramRec* record, uint32_t stage)
{
    // The earlier result is owned by the record and is freed here, before the stream pointer that
    // may refer to it is replaced below.
    if (record->linearised)
    {
        glpFreePPShaderLinearize(record->linearised);
        record->linearised = nullptr;
    }
    const GLDPipelineProgramObjectRec* object = record->object;
    record->stream = object ? object->stream : nullptr;
    // A changed program may come with a stream of another length: its extent is worked out again.
    glrOpenProgramStream(record->objectReader, record->stream);
    record->streamReader = record->objectReader;
    // A stream whose target is not the GLSL one of this stage is used as it is. The same happens
    // when the environment variable is set, and a record without an object also counts as ready.
    if (!object || getenv("__SHDR_LINEARIZER_OFF") || object->target != GLSLTarget(stage))
        return kGLRSharedReadyMarker;
    auto* linearised = static_cast<_PPStreamToken*>(glpPPShaderLinearize(object->stream, kGLRLinearizeMode));
    // A fragment record loses its stream and reader on failure, while the other stages keep the
    // object's own stream. The 0 returned becomes sharedReady, which makes UpdateInline give up
    // until the program changes again.
    if (!linearised)
    {
        if (stage == kGLRStageFragment)
        {
            record->stream = nullptr;
            record->streamReader = PPStreamReader();
        }
        return 0;
    }
    record->linearised = linearised;
    record->stream = linearised;
    // Just the working reader moves to the linearised stream; objectReader stays on the object's
    // original one.
    glrOpenProgramStream(record->streamReader, linearised);
    return kGLRSharedReadyMarker;
}

ShaderInfoRec* NewVariant(const GLDContextRec* context, GLDPipelineProgramRec* record)
{
    auto* variant = static_cast<ShaderInfoRec*>(gfxAllocMem(sizeof(ShaderInfoRec), __FILE__, __LINE__));
    if (!variant)
        return nullptr;
    memset(variant, 0, sizeof *variant);
    variant->program = record;
    // Until these fields are set otherwise, the variant claims every texture set and every effect.
    // A fragment variant in this state makes g575_CanUsePosOnlyVS answer no.
    variant->textureSets = 0xFFFF;
    variant->writesFrontColor = variant->writesDepth = variant->colorBuffersWritten = variant->discards = 0xFF;
    variant->version2 = context->programs.version2;
    return variant;
}

// A fresh variant under the key in the cache, made current; false (and GL's out-of-memory error) when
// no memory.
bool InsertVariant(GLDContextRec* context, GLDPipelineProgramRec* record, ShaderInfoCacheRec* cache,
                   const g575ShaderKey& key)
{
    ShaderInfoRec* variant = NewVariant(context, record);
    if (!variant)
    {
        glrSetError(context, kGLROutOfMemory);
        return false;
    }
    variant->key = key;
    try
    {
        // Callers get here with a new cache, after clearing one, or after the key was not found,
        // so the assignment is not meant to displace another variant.
        cache->variants.insert_or_assign(key, variant);
    }
    catch (const std::bad_alloc&)
    {
        // The map did not take the variant, so nothing else would free it.
        gfxFreeMem(variant, __FILE__, __LINE__);
        glrSetError(context, kGLROutOfMemory);
        return false;
    }
    // Set last, so a failed insertion leaves the cache's current pointer as it was.
    cache->current = variant;
    return true;
}

// The fog mode of a fragment stream's options; false for a mode the translation cannot sign.
bool ScanFogMode(const PPStreamReader& reader, uint16_t& mode)
{
    enum : uint32_t
    {
        kFogExp = 1,
        kFogExp2 = 2,
        kFogLinear = 3,
        kFogSigned = 6,
    };
    // A closed reader or a stream without options ends with mode 0 and a true result.
    mode = 0;
    bool isSigned = false;
    if (reader.IsOpen())
        for (uint32_t i = 0; i < reader.GetHeader().OptionCount; ++i)
        {
            uint32_t kind = 0;
            if (!reader.GetOption(i, kind))
                continue;
            // The last fog option wins. The signed option is kept apart, so it may come before or
            // after the mode it applies to.
            if (kind >= kFogExp && kind <= kFogLinear)
                mode = uint16_t(kind);
            else if (kind == kFogSigned)
                isSigned = true;
        }
    // Options 1 and 6 give a false result, as do 3 and 6. Options 2 and 6 give mode 2 and succeed,
    // and option 6 alone passes with mode 0.
    return !(isSigned && (mode == kFogExp || mode == kFogLinear));
}

// GL primitive of a geometry program's input, as the geometry shader declares it.
unsigned InputPrimitive(uint32_t gl)
{
    // Points and lines keep their GL values and the others are renumbered. A value outside this
    // list is declared like points.
    switch (gl)
    {
    case 0: // points
    case 1: // lines
        return gl;
    case 4: // triangles
        return 2;
    case 10: // lines with adjacency
        return 3;
    case 12: // triangles with adjacency
        return 4;
    default:
        return 0;
    }
}

unsigned OutputTopology(uint32_t gl)
{
    switch (gl)
    {
    case 3: // line strip
        return 4;
    case 5: // triangle strip
        return 12;
    default: // points
        return 0;
    }
}

HANDLE_TYPE CreateHardwareShader(CPrivateStateProcessor* sp, uint32_t stage, CShader* shader)
{
    // Without a state processor the result is null, which UpdateContext treats as a failure but
    // does not report as short memory.
    if (!sp)
        return nullptr;
    switch (stage)
    {
    case kGLRStageFragment:
        return sp->CreatePixelShader(static_cast<CPixelShader*>(shader));
    case kGLRStageGeometry:
        return sp->CreateGeometryShader(static_cast<CGeometryShader*>(shader));
    default:
        return sp->CreateVertexShader(static_cast<CVertexShader*>(shader));
    }
}

unsigned DeclCount(const CShaderDecl* decl)
{
    return decl ? decl->GetCount() : 0;
}

ShaderInfoCacheRec* UpdateContext(GLDContextRec* context, GLDProgramRec* glsl, GLDPipelineProgramRec* record,
                                  ShaderInfoCacheRec* cache, uint32_t bits, uint32_t stage)
{
    GLRProgramContextState& p = context->programs;
    // The key is built once, so the lookup, the insertion and the copy stored in the variant
    // agree.
    const g575ShaderKey key = glrBuildShaderKey(context, glsl, stage);
    if (stage == kGLRStageVertex)
    {
        GLRProgramTranslation& f = record->translation;
        // The drawable's three y-flip bits (attribute bits 20-22) and its height.
        f.flipWindowY = (context->drawableModeWord & kGLRModeYFlip) ? 1 : 0;
        // The height is refreshed only for a flipped drawable; otherwise the earlier value stays
        // in the record.
        if (f.flipWindowY)
            f.windowHeight = int32_t(context->drawableWords[1]);
    }

    // Remembers whether the cache was created in this call. The failure path may destroy just such
    // a cache, because one passed in is still referenced by the caller's entry.
    bool made = false;
    // A changed program makes its existing variants outdated, so they are all dropped. The cache
    // itself is reused when there is one, which keeps the pointer stable for UpdateInline and the
    // bound stage.
    if (bits & kGLRChangeProgram)
    {
        if (cache)
            clearShaderCache(context, cache);
        else
        {
            cache = glrCreateShaderCache(stage);
            if (!cache)
            {
                glrSetError(context, kGLROutOfMemory);
                return nullptr;
            }
            made = true;
        }
        if (!InsertVariant(context, record, cache, key))
            goto failed;
    }
    else
    {
        // A cache is created only for a program change, so the other changes have nothing to work
        // on without one.
        if (!cache)
            return nullptr;
        if (bits & kGLRChangeForced)
        {
            clearShaderCache(context, cache);
            if (!InsertVariant(context, record, cache, key))
                return nullptr;
        }
        else
        {
            // A context change alone keeps the variants and switches between them. A hit just
            // becomes current, while a miss inserts a blank variant and raises the program bit so
            // that it is translated below.
            auto found = cache->variants.find(key);
            if (found == cache->variants.end())
            {
                if (!InsertVariant(context, record, cache, key))
                    return nullptr;
                bits |= kGLRChangeProgram;
            }
            else
                cache->current = found->second;
        }
    }

    {
        ShaderInfoRec* variant = cache->current;
        // A variant found by its key can still be out of date, because the masks compared here are
        // kept beside the key and not in it.
        if (!(bits & (kGLRChangeProgram | kGLRChangeForced)))
        {
            if (p.rgbSnormUnitMask != variant->rgbSnormUnitMask)
                bits |= kGLRChangeProgram;
            // A depth difference matters only on units the variant uses for shadows. Masks 0b0101
            // and 0b0001 differ in unit 2: a shadow mask of 0b0100 leads to a new translation, and
            // 0b0001 does not.
            if (stage == kGLRStageFragment &&
                ((p.depthTextureUnitMask ^ variant->depthTextureUnitMask) & variant->shadowUnitMask) != 0)
                bits |= kGLRChangeProgram;
            // While the remap flag is set, the variant is translated again on each context change,
            // without comparing the remap tables.
            if (p.samplerRemapFlag)
                bits |= kGLRChangeProgram;
            if (!(bits & (kGLRChangeProgram | kGLRChangeForced)))
                return cache;
        }

        if (stage == kGLRStageFragment)
        {
            uint16_t fog = 0;
            // This runs before the old hardware shader is deleted, so a refused fog mode leaves
            // that shader in place.
            if (!ScanFogMode(record->streamReader, fog))
                goto failed;
            variant->fogMode = fog;
            // Clears the 0xFF of a new variant or the result of an earlier translation.
            variant->discards = 0;
        }

        CPrivateStateProcessor* sp = glrStateProcessor(context);
        glrDeleteHardwareShader(context, stage, variant->hardwareShader);
        // The pointer is cleared at once because the success test further down relies on it: a
        // failed translation must not be taken for a success through the deleted shader.
        variant->hardwareShader = nullptr;
        variant->key = key;
        // These copies record the state the translation is made for, and the checks above compare
        // against them on a later hit. They must be refreshed together with the shader.
        variant->depthTextureUnitMask = p.depthTextureUnitMask;
        variant->rgbSnormUnitMask = p.rgbSnormUnitMask;
        memcpy(variant->samplerRemap, stage == kGLRStageFragment ? p.fragmentSamplerRemap : p.vertexSamplerRemap,
               sizeof variant->samplerRemap);
        variant->samplerRemapFlag = p.samplerRemapFlag;
        variant->textureInstructions = 0;
        // The variant stays pending through any failure below and becomes valid once it has a
        // hardware shader.
        variant->state = kGLRVariantPending;

        const GLDProgramInfoRec* info = glrProgramInfo(glsl);
        // Without GLSL information the primitive is -1, which keeps it apart from 0, the value for
        // points.
        if (stage == kGLRStageGeometry)
            record->translation.geometryInputPrimitive = info ? int32_t(info->inputPrimitive) : -1;
        CShader* shader = PPStreamToGHAL(context, glsl, variant);
        if (shader && stage == kGLRStageGeometry)
        {
            // The translation starts its fields afresh; the uploads read the primitive from here.
            record->translation.geometryInputPrimitive = info ? int32_t(info->inputPrimitive) : -1;
            auto* geometry = static_cast<CGeometryShader*>(shader);
            geometry->DeclareInputPrimitive(InputPrimitive(info ? info->inputPrimitive : 0));
            geometry->DeclareOutputTopology(OutputTopology(info ? info->outputPrimitive : 0));
            geometry->DeclareMaxOutputVertexCount(info ? info->maxOutputVertices : 0);
        }
        if (shader && Succeeded(shader->Compile()))
        {
            variant->hardwareShader = CreateHardwareShader(sp, stage, shader);
            // The state processor makes the hardware shader of a compiled one unless memory is short.
            if (!variant->hardwareShader && sp)
                glrSetError(context, kGLROutOfMemory);
            // The counts are read from the compiled shader, so this has to happen before it is
            // deleted. They are filled in even when the hardware shader could not be made.
            variant->nativeInstructions = shader->GetInstructionCount();
            variant->nativeTemporaries = DeclCount(shader->GetTemporaryDeclarations());
            variant->nativeAttributes = DeclCount(shader->GetInputDeclarations());
            variant->nativeParameters = variant->constantEntries;
            const GLRProgramTranslation& f = record->translation;
            // Address registers are the temporaries from the base upward: a count of 10 with a
            // base of 8 gives 2.
            variant->nativeAddressRegisters = uint32_t(f.temporaryCount - f.addressRegisterBase);
        }
        // The translated shader is needed no further; the variant keeps the hardware shader and
        // the counts.
        ShaderObjectDelete(shader);
        if (stage == kGLRStageFragment)
            p.shadowUnitMask = variant->shadowUnitMask;
        if (variant->hardwareShader)
        {
            variant->state = kGLRVariantValid;
            return cache;
        }
    }

// A cache that was passed in survives this path, but the null result makes UpdateInline release it
// and empty the entry.
failed:
    if (made)
        destroyShaderCache(context, cache);
    return nullptr;
}

// The serial a stage's cached variant is checked against: the later of the context serial and the
// variant serial the dispatch update gave the stage (vertex and geometry follow the vertex one).
// Both come from the group's one counter; the comparison allows for its wrap.
uint32_t StageSerial(GLDContextRec* context, uint32_t stage)
{
    const GLRDrawState& d = glrDrawState(context);
    const uint32_t variant = stage == kGLRStageFragment ? d.fragmentVariantSerial : d.vertexVariantSerial;
    const uint32_t serial = context->programs.contextSerial;
    // The signed difference keeps the order across the wrap: a variant serial of 3 against a
    // context serial of 0xFFFFFFFE differs by 5, so 3 is the later one.
    return int32_t(variant - serial) > 0 ? variant : serial;
}

ShaderInfoCacheRec* UpdateInline(GLDContextRec* context, GLDProgramRec* glsl, GLDPipelineProgramRec* record,
                                 const uint32_t** identity, uint32_t stage)
{
    GLDSharedRec* shared = context->shared;
    *identity = kGLREmptyIdentity;
    if (!record)
        return nullptr;
    uint32_t flags = 0;
    // The flags are taken and cleared by whichever context gets here first. Other contexts learn
    // of the change from the serials drawn below.
    if (record->changeFlags)
    {
        flags = *record->changeFlags;
        *record->changeFlags = 0;
    }
    // The GLSL program's flags are read without clearing, since the other stage needs them too;
    // glrLoadCurrentPipelinePrograms clears them after both.
    if (const GLDProgramStateRec* state = glrProgramState(glsl))
        flags |= state->changeFlags;
    if (flags & kGLRProgramChanged)
    {
        // A changed program without a stream keeps marker 0 and so is not ready. Its serial still
        // advances, which makes the entry of each context outdated.
        uint32_t marker = 0;
        if (record->object && record->object->stream)
            marker = stage == kGLRStageFragment ? glrUpdateShrSysFragmentProgram(shared, glsl, record,
                                                                               record->sharedReady, flags)
                     : stage == kGLRStageGeometry
                         ? glrUpdateShrSysGeometryProgram(shared, glsl, record, record->sharedReady, flags)
                         : glrUpdateShrSysVertexProgram(shared, glsl, record, record->sharedReady, flags);
        record->sharedReady = marker;
        record->programSerial = glrNextSharedSerial(shared, kGLRCounterProgram);
    }
    if (flags & kGLRProgramForced)
        record->forcedSerial = glrNextSharedSerial(shared, kGLRCounterForced);
    // Leaving here keeps the zero triple in identity, and the context's entry is not touched.
    if (!record->sharedReady)
        return nullptr;

    GLRCtxPipelineProgramRec* entry = glrGetCachedProgram(context, record);
    if (!entry)
    {
        glrSetError(context, kGLROutOfMemory);
        return nullptr;
    }
    // The record is shared but this serial depends on the calling context, so it is worked out
    // again on each call before it is compared.
    record->contextSerial = StageSerial(context, stage);
    uint32_t bits = (record->programSerial != entry->programSerial ? kGLRChangeProgram : 0u) |
                    (record->forcedSerial != entry->forcedSerial ? kGLRChangeForced : 0u) |
                    (record->contextSerial != entry->contextSerial ? kGLRChangeContext : 0u);
    // With no cache there are no variants to switch between, so a context change alone leaves the
    // bits at 0 and does not repeat a failed translation.
    if (!entry->cache)
        bits &= kGLRChangeProgram | kGLRChangeForced;
    if (bits)
    {
        ShaderInfoCacheRec* cache =
            stage == kGLRStageFragment
                ? glrUpdateCtxSysFragmentProgram(context, glsl, record, record->sharedReady, entry->cache, bits)
            : stage == kGLRStageGeometry
                ? glrUpdateCtxSysGeometryProgram(context, glsl, record, record->sharedReady, entry->cache, bits)
                : glrUpdateCtxSysVertexProgram(context, glsl, record, record->sharedReady, entry->cache, bits);
        // The entry holds a reference of its own. When UpdateContext reuses the cache the pointer
        // is unchanged, and so is the count.
        if (cache != entry->cache)
        {
            glrRetainVendCtxPipeProg(context, cache);
            glrReleaseVendCtxPipeProg(context, entry->cache);
            entry->cache = cache;
        }
    }
    // The serials are stored after a failure as well, so the same failing translation is not tried
    // again on each draw.
    entry->programSerial = record->programSerial;
    entry->forcedSerial = record->forcedSerial;
    entry->contextSerial = record->contextSerial;
    // Callers read three words from this address, so the program, forced and context serials must
    // stay adjacent and in that order in the entry.
    if (entry->cache)
        *identity = &entry->programSerial;
    return entry->cache;
}

} // namespace

// Packs the state a translation depends on into word 0 and the texture state into words 1 to 4.
// Equal keys share a variant, so state that a stage ignores is left out, or needless variants
// would be made. State that alters the translation must be in here or be compared separately in
// UpdateContext.
g575ShaderKey glrBuildShaderKey(const GLDContextRec* context, const GLDProgramRec* glsl, uint32_t stage)
{
    const GLRProgramContextState& p = context->programs;
    const GLRProgramFrameworkState& fw = p.framework;
    const GLDProgramInfoRec* info = glrProgramInfo(glsl);
    const bool vertexUnused = info && (info->flags & kGLDProgramVertexShaderUnused);
    g575ShaderKey key = {};
    uint64_t& w = key.words[0];
    const uint64_t smoothing = p.pointSmoothing ? 1 : 0;
    const uint64_t clampMask = uint64_t(p.clampEmulationMask) << 11;
    if (stage == kGLRStageFragment)
    {
        w |= smoothing << 9;
        // The point size bit counts only while smoothing is on, so switching it otherwise leads to
        // the same variant.
        w |= uint64_t(smoothing && fw.programPointSize) << 10;
        w |= clampMask;
        // Nine bits from bit 27 upward hold the draw buffers. A mask of 0 is taken as 1 and gives
        // 0x08000000, the same key as a mask of 1.
        w |= uint64_t((p.drawBufferMask ? p.drawBufferMask : 1u) & 0x1FFu) << 27;
        if (fw.pointSprite)
            w |= uint64_t(fw.pointSpriteReplace) << 36;
        for (uint32_t i = 0; i < 4; ++i)
            key.words[1 + i] = g575KeyTextureWord(p.fragmentTextureWords[i]);
        return key;
    }
    const uint32_t planes = p.glClipPlaneMask ? *p.glClipPlaneMask : 0;
    // The six clip planes enter the key only while no disable bit is set and the vertex shader is
    // in use, so a fallback drops them.
    if (context->disableCode == 0 && !vertexUnused)
        w |= planes & 0x3Fu;
    if (!vertexUnused)
    {
        w |= uint64_t(fw.clampVertexColor ? 1 : 0) << 7;
        w |= uint64_t(fw.clampSecondaryColor ? 1 : 0) << 8;
    }
    w |= clampMask;
    // Geometry keys end here: point handling, the fragment stage's reads and the texture words
    // belong to the vertex key.
    if (stage == kGLRStageGeometry)
        return key;
    const uint64_t vertexSmoothing = vertexUnused ? 0 : smoothing;
    w |= vertexSmoothing << 9;
    w |= uint64_t(vertexSmoothing && fw.programPointSize) << 10;
    // The read sets take bits 44 to 59, so 0x0003 sets bits 44 and 45. The load functions must
    // store these three values before the vertex update, as they are read from the context here.
    w |= uint64_t(p.fragmentReadSets) << 44;
    w |= uint64_t(p.positionOnly ? 1 : 0) << 60;
    w |= uint64_t(p.primaryColor ? 1 : 0) << 61;
    for (uint32_t i = 0; i < 4; ++i)
        key.words[1 + i] = g575KeyTextureWord(p.vertexTextureWords[i]);
    return key;
}

// The shared step needs just the record and the stage; the other parameters are accepted and
// ignored, as in the fragment and geometry forms.
uint32_t glrUpdateShrSysVertexProgram(GLDSharedRec*, GLDProgramRec*, GLDPipelineProgramRec* record, uint32_t,
                                      uint32_t)
{
    return UpdateShared(record, kGLRStageVertex);
}

uint32_t glrUpdateShrSysFragmentProgram(GLDSharedRec*, GLDProgramRec*, GLDPipelineProgramRec* record, uint32_t,
                                        uint32_t)
{
    return UpdateShared(record, kGLRStageFragment);
}

uint32_t glrUpdateShrSysGeometryProgram(GLDSharedRec*, GLDProgramRec*, GLDPipelineProgramRec* record, uint32_t,
                                        uint32_t)
{
    return UpdateShared(record, kGLRStageGeometry);
}

// The marker is not used, since UpdateInline has already turned away a record that is not ready.
ShaderInfoCacheRec* glrUpdateCtxSysVertexProgram(GLDContextRec* context, GLDProgramRec* glsl,
                                                 GLDPipelineProgramRec* record, uint32_t, ShaderInfoCacheRec* cache,
                                                 uint32_t changeBits)
{
    return UpdateContext(context, glsl, record, cache, changeBits, kGLRStageVertex);
}

ShaderInfoCacheRec* glrUpdateCtxSysFragmentProgram(GLDContextRec* context, GLDProgramRec* glsl,
                                                   GLDPipelineProgramRec* record, uint32_t,
                                                   ShaderInfoCacheRec* cache, uint32_t changeBits)
{
    return UpdateContext(context, glsl, record, cache, changeBits, kGLRStageFragment);
}

ShaderInfoCacheRec* glrUpdateCtxSysGeometryProgram(GLDContextRec* context, GLDProgramRec* glsl,
                                                   GLDPipelineProgramRec* record, uint32_t,
                                                   ShaderInfoCacheRec* cache, uint32_t changeBits)
{
    return UpdateContext(context, glsl, record, cache, changeBits, kGLRStageGeometry);
}

// Matches InlineFunc, so that kVertexStage can hold it. It is also called directly for the fixed
// vertex program and for queries.
ShaderInfoCacheRec* glrUpdateVertexProgramInline(GLDContextRec* context, GLDProgramRec* glsl,
                                                 GLDPipelineProgramRec* record, const uint32_t** identity)
{
    return UpdateInline(context, glsl, record, identity, kGLRStageVertex);
}

ShaderInfoCacheRec* glrUpdateFragmentProgramInline(GLDContextRec* context, GLDProgramRec* glsl,
                                                   GLDPipelineProgramRec* record, const uint32_t** identity)
{
    return UpdateInline(context, glsl, record, identity, kGLRStageFragment);
}
