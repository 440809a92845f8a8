// What the generation 4 key builders read of the current software context and the bound shaders:
// the shaders behind the context's handles, the declaration records, and the values the keys share
// (previous stage, effective primitive type, usages and interpolation modes). Used by the
// Gen4StateProcessorCache*.cpp files only.
#pragma once

#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4StateProcessorContext.h"
#include "GHAL3D/state/StateProcessorCacheParts.h"

#include <stdint.h>

namespace GHAL3D
{
namespace gen4keys
{

// Usages and interpolation modes the builders compare.
enum : uint32_t
{
    USAGE_POSITION = 1,
    USAGE_POINT_SIZE = 7,
    USAGE_TEXCOORD = 8,
    USAGE_COLOR = 12,
    USAGE_COLOR_FOG = 13,
    USAGE_FOG_COORDINATE = 14,
    USAGE_FOG = 15,
    USAGE_CLIP_DISTANCE = 19,
    USAGE_21 = 21,
    USAGE_PRIMITIVE_ID = 26,
};
enum : uint32_t
{
    MODE_DEFAULT = 1,
    MODE_CONSTANT = 2,
    MODE_PERSPECTIVE = 3,
    MODE_PERSPECTIVE_CENTROID = 4,
    MODE_LINEAR = 5,
    MODE_LINEAR_CENTROID = 6,
};

constexpr uint32_t kKeyEntries = 34; // room of the geometry, clipper and setup element arrays
constexpr uint32_t kNoIndex = 34;

inline const CVertexShader* VertexShader(const SGen4StateProcessorContext& c)
{
    return static_cast<const CVertexShader*>(c.Api.VertexShader);
}
inline const CGeometryShader* GeometryShader(const SGen4StateProcessorContext& c)
{
    return static_cast<const CGeometryShader*>(c.Api.GeometryShader);
}
inline const CPixelShader* PixelShader(const SGen4StateProcessorContext& c)
{
    return static_cast<const CPixelShader*>(c.Api.PixelShader);
}
// A bound geometry shader that is not a pass-through.
inline const CGeometryShader* ExecutableGeometryShader(const SGen4StateProcessorContext& c)
{
    const CGeometryShader* gs = GeometryShader(c);
    return gs != nullptr && !gs->IsPassThrough() ? gs : nullptr;
}
inline const CShader* PreviousStage(const SGen4StateProcessorContext& c)
{
    const CGeometryShader* gs = GeometryShader(c);
    return gs != nullptr ? static_cast<const CShader*>(gs) : static_cast<const CShader*>(VertexShader(c));
}
inline const CStreamOutput* StreamOutput(const SGen4StateProcessorContext& c)
{
    const CGeometryShader* gs = GeometryShader(c);
    return gs != nullptr ? gs->GetStreamOutput() : nullptr;
}
using StateProcessorCacheParts::Handle;

// With an executable geometry shader its input primitive; otherwise the topology, converted.
inline uint32_t EffectivePrimitiveType(const SGen4StateProcessorContext& c)
{
    if (const CGeometryShader* gs = ExecutableGeometryShader(c))
    {
        return gs->GetInputPrimitive();
    }
    const uint32_t t = static_cast<uint32_t>(c.Api.PrimitiveTopology);
    return StateProcessorCacheParts::KeyTopology(t,
                                                 StreamOutput(c) != nullptr || c.Api.StreamOutput != nullptr);
}

inline const CShaderOutputDecl* Outputs(const CShader* shader)
{
    const CShaderOutputDecl* d = shader != nullptr ? shader->GetOutputDeclarations() : nullptr;
    return d != nullptr && d->HasDeclarations() ? d : nullptr;
}
inline const CShaderInputDecl* Inputs(const CShader* shader)
{
    const CShaderInputDecl* d = shader != nullptr ? shader->GetInputDeclarations() : nullptr;
    return d != nullptr && d->HasDeclarations() ? d : nullptr;
}

// A shader input of the primitive ID.
inline bool ReadsPrimitiveId(const CShader* shader)
{
    const CShaderInputDecl* inputs = Inputs(shader);
    if (inputs == nullptr)
    {
        return false;
    }
    for (unsigned r = 0; r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType record = inputs->GetRecord(r);
        for (unsigned k = 0; k < 4; ++k)
        {
            if (record.GetUsage(k) == USAGE_PRIMITIVE_ID)
            {
                return true;
            }
        }
    }
    return false;
}

// Components (mask) of an output whose usage is the given one.
inline uint32_t ComponentsOfUsage(const SShaderOutputDeclType& record, uint32_t usage)
{
    uint32_t mask = 0;
    for (unsigned k = 0; k < 4; ++k)
    {
        if (((record.GetMask() >> k) & 1u) != 0 && record.GetUsage(k) == usage)
        {
            mask |= 1u << k;
        }
    }
    return mask;
}

} // namespace gen4keys
} // namespace GHAL3D
