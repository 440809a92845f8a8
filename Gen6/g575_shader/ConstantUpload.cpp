// The per-draw constant upload of the bound variants: each constant-table entry read in place from
// its source (GL state, the context's constant vectors, the program's locals, the stream's literal
// data, or the geometry input's vertex count) and set as a constant register or written into a fresh
// constant buffer that is then bound at the stage's slot. Also the context's constant vectors.
#include <string.h>

#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "kstd/GfxMem.h"

using namespace GHAL3D;

namespace
{

enum : uint8_t
{
    kSourceGLState = 0,
    kSourceContext = 1,
    kSourceLocals = 2,
    kSourceLiterals = 3,
    kSourceVertexCount = 4,
    // Value types: the stream's 2 signed, 3 unsigned and 4 boolean; the generated context vectors
    // give their unsigned words type 4, so 4 converts as unsigned.
    kValueTypeStreamUnsigned = 3,
    kValueTypeUnsigned = 4,
};

const GLRContextConstantVectors g_ZeroVectors = {};

// Vertices of the geometry program's input primitive (GL enum).
float VerticesPerPrimitive(int32_t primitive)
{
    switch (primitive)
    {
    case 0: // points
        return 1.0f;
    case 1: // lines
        return 2.0f;
    case 4: // triangles
        return 3.0f;
    case 10: // lines with adjacency
        return 4.0f;
    case 12: // triangles with adjacency
        return 6.0f;
    default:
        return 0.0f;
    }
}

const uint8_t* SourceBase(const GLDContextRec* context, const ShaderInfoRec* variant, uint8_t source)
{
    const GLDPipelineProgramRec* program = variant->program;
    switch (source)
    {
    case kSourceGLState:
        return context->programs.framework.stateRecord;
    case kSourceContext:
        return reinterpret_cast<const uint8_t*>(context->programs.constantVectors ? context->programs.constantVectors
                                                                                  : &g_ZeroVectors);
    case kSourceLocals:
        return program && program->object ? reinterpret_cast<const uint8_t*>(program->object->locals) : nullptr;
    case kSourceLiterals:
        return program ? reinterpret_cast<const uint8_t*>(program->stream) : nullptr;
    default:
        return nullptr;
    }
}

// The entry's four components; false when its source is not there.
bool ReadEntry(const GLDContextRec* context, const ShaderInfoRec* variant, const GLRConstantEntry& e, float out[4])
{
    if (e.source == kSourceVertexCount)
    {
        const GLDPipelineProgramRec* program = variant->program;
        out[0] = program ? VerticesPerPrimitive(program->translation.geometryInputPrimitive) : 0.0f;
        out[1] = out[2] = out[3] = 0.0f;
        return true;
    }
    const uint8_t* base = SourceBase(context, variant, e.source);
    if (!base)
        return false;
    uint32_t words[4];
    for (uint32_t k = 0; k < 4; ++k)
        memcpy(&words[k], base + e.offset + 4ull * k * e.stride, 4);
    for (uint32_t k = 0; k < 4; ++k)
    {
        if (e.valueType == 0 || variant->version2)
            memcpy(&out[k], &words[k], 4);
        else if (e.valueType == kValueTypeStreamUnsigned || e.valueType == kValueTypeUnsigned)
            out[k] = float(words[k]);
        else
            out[k] = float(int32_t(words[k]));
    }
    return true;
}

void Upload(GLDContextRec* context, const ShaderInfoRec* variant, SHADER_TYPE stage)
{
    if (!variant || !variant->constants || variant->constantEntries == 0)
        return;
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return;
    void* cpu = nullptr;
    HANDLE_TYPE buffer = nullptr;
    if (variant->bufferElements != 0 && context->hw.dataBuffers)
        g575GetConstantBuffer(context->hw.dataBuffers, context, uint32_t(stage), 16u * variant->bufferElements, &cpu,
                              &buffer);
    // A refused buffer gets no element and is not bound.
    auto* elements = static_cast<float*>(buffer ? cpu : nullptr);
    for (uint32_t i = 0; i < variant->constantEntries; ++i)
    {
        const GLRConstantEntry& e = variant->constants[i];
        if (e.kind == 2)
            continue;
        float v[4];
        if (!ReadEntry(context, variant, e, v))
            continue;
        if (e.kind == 0)
        {
            const SVector4<float> value = {v[0], v[1], v[2], v[3]};
            if (stage == SHADER_TYPE_VERTEX)
                sp->SetVertexShaderConstantRegister(e.index, value);
            else if (stage == SHADER_TYPE_GEOMETRY)
                sp->SetGeometryShaderConstantRegister(e.index, value);
            else
                sp->SetPixelShaderConstantRegister(e.index, value);
        }
        else if (e.kind == 1 && elements && uint32_t(e.bufferBase) + e.index < variant->bufferElements)
            memcpy(elements + 4 * (uint32_t(e.bufferBase) + e.index), v, sizeof v);
    }
    if (elements)
        sp->SetConstantBufferState(buffer, stage, unsigned(stage));
}

} // namespace

void updateVertexShaderConstants(GLDContextRec* context)
{
    Upload(context, context->programs.vertexVariant, SHADER_TYPE_VERTEX);
}

void updatePixelShaderConstants(GLDContextRec* context)
{
    Upload(context, context->programs.fragmentVariant, SHADER_TYPE_PIXEL);
}

void updateGeometryShaderConstants(GLDContextRec* context)
{
    Upload(context, context->programs.geometryVariant, SHADER_TYPE_GEOMETRY);
}

GLRContextConstantVectors* glrContextConstantVectors(GLDContextRec* context)
{
    GLRProgramContextState& p = context->programs;
    if (!p.constantVectors)
    {
        p.constantVectors =
            static_cast<GLRContextConstantVectors*>(gfxAllocMem(sizeof(GLRContextConstantVectors), __FILE__, __LINE__));
        if (p.constantVectors)
            memset(p.constantVectors, 0, sizeof *p.constantVectors);
    }
    return p.constantVectors;
}

void glrFreeContextConstantVectors(GLDContextRec* context)
{
    gfxFreeMem(context->programs.constantVectors, __FILE__, __LINE__);
    context->programs.constantVectors = nullptr;
}
