// CGen4PrivateStateProcessor: the pipeline binding. From the dirty words of the current context it decides
// which derived state is stale and recomputes it, has the cache select the kernels, partitions the URB, has
// the stream rebuild the unit states, binding tables and constants, applies the device's workarounds and
// records what it bound in the shadow. Also the stage questions the binding rules ask.
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4ConversionTables.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"
#include "GHAL3D/state/Gen4StateProcessorCacheState.h"
#include "GHAL3D/state/Gen4StateProcessorStream.h"

#include <cstring>

namespace GHAL3D
{

// The primitive class of each topology (0 points, 1 lines, 2 triangles, 3 and 4 the rest), kept with
// the clipper kernels.
extern const uint32_t g_cConvertGeometryType[64];

namespace
{

using namespace gen4keys;

// Bits lo..hi of a 64-bit word.
constexpr uint64_t Bits(uint32_t lo, uint32_t hi)
{
    // Bounds are inclusive. A hi of 63 takes the first branch because shifting a 64-bit value by
    // 64 is undefined, and lo must stay below 64 for the same reason. Bits(17, 28) gives
    // 0x1FFFFFFF with the low 17 bits cleared, which is 0x1FFE0000.
    return (hi >= 63 ? ~0ull : ((1ull << (hi + 1)) - 1)) & ~((1ull << lo) - 1);
}

// Unit bits of BindPipelineDirtyFlags, counted from B_UNIT.
enum : uint32_t
{
    // The order of these numbers is part of the logic. BindPipeline tests them as ranges: 0 to 16
    // rebuild the pipelined state pointers, 17 to 21 the constants, 22 the system instruction and
    // 23 to 27 the binding tables. A unit put in the wrong range would trigger the wrong rebuild.
    U_VS_UNIT = 0,
    U_VS_KERNEL = 1,
    U_VS_SAMPLERS = 2,
    U_GS_UNIT = 3,
    U_GS_KERNEL = 4,
    U_GS_SAMPLERS = 5,
    U_CLIP_UNIT = 6,
    U_CLIP_KERNEL = 7,
    U_CLIP_VIEWPORT = 8,
    U_SF_UNIT = 9,
    U_SF_KERNEL = 10,
    U_SF_VIEWPORT = 11,
    U_WM_UNIT = 12,
    U_WM_KERNEL = 13,
    U_WM_SAMPLERS = 14,
    U_CC_UNIT = 15,
    U_CC_VIEWPORT = 16,
    U_VS_CONSTANTS = 17,
    U_GS_CONSTANTS = 18,
    U_CLIP_CONSTANTS = 19,
    U_SF_CONSTANTS = 20,
    U_WM_CONSTANTS = 21,
    U_SYSTEM_INSTRUCTION = 22,
    U_VS_TABLE = 23,
    U_GS_TABLE = 24,
    U_CLIP_TABLE = 25,
    U_SF_TABLE = 26,
    U_WM_TABLE = 27,
};

constexpr uint64_t U(uint32_t unit)
{
    return Bit64(B_UNIT + unit);
}
// Used in two ways: as a value to mark the constants of all five stages at once, and as a test for
// whether some stage's constants are already marked, which makes the unit states stale too.
constexpr uint64_t kConstantBits = U(U_VS_CONSTANTS) | U(U_GS_CONSTANTS) | U(U_CLIP_CONSTANTS) |
                                   U(U_SF_CONSTANTS) | U(U_WM_CONSTANTS);
constexpr uint64_t kKernelBits =
    U(U_VS_KERNEL) | U(U_GS_KERNEL) | U(U_CLIP_KERNEL) | U(U_SF_KERNEL) | U(U_WM_KERNEL);
// The 27 is the highest unit number, U_WM_TABLE. A unit added after it needs this bound raised, or
// BindPipeline would skip its rebuild when it is the only bit set.
constexpr uint64_t kAllUnitBits = Bits(B_UNIT, B_UNIT + 27);

// Hardware blend factors that read the second source.
bool IsSecondSourceFactor(uint32_t factor)
{
    return factor == 9 || factor == 10 || factor == 25 || factor == 26;
}

// Only these topologies are subject to the fill modes, so GetEffectiveGeometryClass may turn them
// into lines or points. ValidateNonorthogonalState also uses it to limit the fan test.
bool IsTriangleTopology(uint32_t t)
{
    return (t >= 10 && t <= 16) || t == 19;
}

uint32_t GeometryClass(uint32_t topology)
{
    // The bound keeps an out-of-range topology from reading past the 64 entries. Class 4 is one of
    // the classes for which HasClipperKernelProgram answers no, leaving aside its workaround.
    return topology < 64 ? g_cConvertGeometryType[topology] : 4;
}

// The reallocation bit of a unit in the URB fence command's second byte.
constexpr uint32_t kUrbFenceReallocate[4] = {1u << 8, 1u << 9, 1u << 10, 1u << 11};

} // namespace

// Stage questions.

uint32_t CGen4PrivateStateProcessor::GetEffectiveTopology() const
{
    // Gives the topology that leaves the geometry stage. Callers compare it with the API topology:
    // a difference means the hardware needs a geometry kernel to convert the primitives, even if
    // the application bound no geometry shader.
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return 0;
    }
    const uint32_t t = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    if (const CGeometryShader* gs = GeometryShader(*c))
    {
        // A geometry shader decides its own output, so neither the input topology nor a stream
        // output declaration is looked at after this.
        return gs->GetOutputTopology();
    }
    if (c->Api.StreamOutput != nullptr)
    {
        // With stream output and no geometry shader, strips come out as their list forms: 3
        // becomes 2 and 11 becomes 10, for example. Topologies not named here pass through
        // unchanged.
        switch (t)
        {
        case 3: return 2;
        case 8: return 4;
        case 11: return 10;
        case 13: return 12;
        default: return t;
        }
    }
    // Without a shader or stream output only 9, 17 and 18 are converted. Topology 9 returns 4, so
    // ValidateIndirectState sees 9 differ from 4 and sets GeometryStageActive to 1. Topology 4
    // returns 4 and leaves the stage off.
    switch (t)
    {
    case 9: return 4;
    case 17:
    case 18: return 19;
    default: return t;
    }
}

uint32_t CGen4PrivateStateProcessor::GetEffectiveGeometryClass() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return 0;
    }
    // The class starts from the converted topology, so a geometry shader that outputs triangles is
    // subject to the fill modes even when its input is points.
    const uint32_t effective = GetEffectiveTopology();
    if (IsTriangleTopology(effective))
    {
        const uint32_t front = static_cast<uint32_t>(c->Api.FrontfaceFillMode);
        const uint32_t back = static_cast<uint32_t>(c->Api.BackfaceFillMode);
        // Points win over lines, and one face is enough. With front 1 and back 2 the result is 0,
        // not 1, so the point size rules apply as soon as either face can be drawn as points.
        if (front == 2 || back == 2)
        {
            return 0;
        }
        if (front == 1 || back == 1)
        {
            return 1;
        }
    }
    return GeometryClass(effective);
}

// Answers whether at least one colour buffer is bound and every bound one has a hardware format in
// 233 to 236. The state setters get the result through Sw.NoAlphaColorBuffer, which is also
// compared with the shadow.
bool CGen4PrivateStateProcessor::GetNoAlphaColorBuffer() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    uint32_t bound = 0;
    uint32_t noAlpha = 0;
    for (uint32_t i = 0; i < kGen4RenderTargetCount; ++i)
    {
        const CSurfaceState* target = static_cast<const CSurfaceState*>(c->Api.ColorBufferStates[i]);
        if (target == nullptr)
        {
            continue;
        }
        ++bound;
        // The API format is converted before the test. A format beyond the table becomes 0, which
        // lies outside 233 to 236, so that target counts as bound but not as lacking alpha.
        const uint32_t hw = target->m_Format < G4HDL::kApiSurfaceFormatCount
                                ? G4HDL::g_cConvertSurfaceFormat[target->m_Format]
                                : 0;
        noAlpha += hw >= 233 && hw <= 236 ? 1 : 0;
    }
    // Both counts are needed: with no target bound 0 equals 0, and the first test keeps that case
    // false. Two targets of which one is in the range give 1 against 2, also false.
    return noAlpha != 0 && noAlpha == bound;
}

// Points reach the rasteriser with a per-vertex size the override does not replace.
bool CGen4PrivateStateProcessor::PointSizeFromVertices() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    return c != nullptr && GetEffectiveGeometryClass() == 0 && c->Api.VertexPointSizeElement != 0 &&
           c->Sw.DefaultPointWidthOverrideEnable == 0;
}

// The depth and stencil tests and a depth resolve need the windower even when no pixel shader is
// bound. ValidateIndirectState uses this answer for the setup kernel as well as for the windower
// dispatch.
bool CGen4PrivateStateProcessor::IsWindowerDispatchNeeded() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    return c != nullptr && (c->Api.PixelShader != nullptr || c->Sw.DepthTestEnable != 0 ||
                            c->Sw.StencilTestEnable != 0 || c->DepthBufferResolveEnable != 0);
}

// Reads StageSummary.GeometryStageActive and HasGetupKernel from the context, so the answer
// depends on when it is asked. BindPipeline settles HasGetupKernel first, and
// ValidateIndirectState stores GeometryStageActive before it calls this.
bool CGen4PrivateStateProcessor::HasClipperKernelProgram() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || !IsWindowerDispatchNeeded())
    {
        return false;
    }
    const uint32_t topology = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    // Under this workaround an active geometry stage forces a clipper kernel, whatever the class
    // or fill mode, unless there is a getup kernel or the topology is 20 or 21. It has to come
    // before the class test, which would return false for classes 3 and 4.
    if (Workaround(31, 5) && c->Sw.StageSummary.GeometryStageActive != 0 && c->Sw.HasGetupKernel == 0 &&
        topology != 20 && topology != 21)
    {
        return true;
    }
    const uint32_t effective = GetEffectiveTopology();
    const uint32_t cls = GeometryClass(effective);
    if (cls == 3 || cls == 4)
    {
        return false;
    }
    const uint32_t front = static_cast<uint32_t>(c->Api.FrontfaceFillMode);
    // Filled triangles can go on without a kernel. Triangles whose front face is drawn as lines or
    // points cannot, because the kernel has to do the conversion.
    if (cls == 2 && (front == 1 || front == 2))
    {
        return true;
    }
    // For classes 0 to 2, bit 26 or bit 27 of dword 5 in the clipper unit state asks for the
    // kernel by itself. This reads the current hardware image, so the answer follows whatever was
    // last written there.
    const uint32_t clip = c->Hw.ClipperUnit.Dw[5];
    return (clip & (1u << 26)) != 0 || (clip & (1u << 27)) != 0;
}

bool CGen4PrivateStateProcessor::HasVertexShaderConstantURBBuffer() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    const CVertexShader* vs = VertexShader(*c);
    const bool override = c->Sw.DefaultDepthOverrideEnable != 0;
    const bool points = GetEffectiveGeometryClass() == 0;
    // With neither a shader nor the depth override, the only value a vertex constant could be
    // needed for is the size of points that comes from the vertices.
    if (vs == nullptr && !override)
    {
        return PointSizeFromVertices();
    }
    const CShaderDecl* constants = vs != nullptr ? vs->GetConstantRegisterDeclarations() : nullptr;
    // Declared constants or the depth override settle the question for every topology. Only past
    // this point does it matter whether points are drawn.
    if ((constants != nullptr && constants->GetCount() != 0) || override)
    {
        return true;
    }
    if (!points)
    {
        return false;
    }
    const CShaderOutputDecl* outputs = Outputs(vs);
    // A shader that writes the point size takes precedence over the vertex element. In both cases
    // the default point width override removes the need, since it replaces the size.
    if (outputs != nullptr && outputs->DeclaresUsage(USAGE_POINT_SIZE))
    {
        return c->Sw.DefaultPointWidthOverrideEnable == 0;
    }
    return c->Api.VertexPointSizeElement != 0 && c->Sw.DefaultPointWidthOverrideEnable == 0;
}

// The setup stage needs constants when a colour the pixel shader reads has to be supplied as a
// default. The walk stops at the first such input, but with none it visits every register up to
// the highest, which is why ValidateIndirectState asks it last.
bool CGen4PrivateStateProcessor::HasSetupConstantURBBuffer() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    const CPixelShader* ps = c != nullptr ? PixelShader(*c) : nullptr;
    const CShaderInputDecl* inputs = Inputs(ps);
    if (inputs == nullptr)
    {
        return false;
    }
    const CShader* previous = PreviousStage(*c);
    const CShaderOutputDecl* outputs = Outputs(previous);
    for (unsigned r = 0; r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType record = inputs->GetRecord(r);
        bool colour = false;
        // A register's four components can carry different usages, so each is checked. An enabled
        // override for a colour found here settles the answer at once; otherwise the register is
        // only noted as holding a colour.
        for (unsigned k = 0; k < 4; ++k)
        {
            const uint32_t usage = record.GetUsage(k);
            if ((usage == USAGE_COLOR && c->Sw.DefaultPrimaryColorOverrideEnable != 0) ||
                (usage == USAGE_COLOR_FOG && c->Sw.DefaultSecondaryColorOverrideEnable != 0))
            {
                return true;
            }
            colour = colour || usage == USAGE_COLOR || usage == USAGE_COLOR_FOG;
        }
        if (!colour)
        {
            continue;
        }
        if (previous != nullptr)
        {
            // With a stage in front, the colour must be among that stage's outputs at the same
            // register. The test against GetHighest comes before IsDeclared, so no register beyond
            // the declared range is queried.
            if (outputs == nullptr || r > outputs->GetHighest() || !outputs->IsDeclared(r))
            {
                return true;
            }
        }
        else if (r > 33 || r >= kVertexElementSlotCount || c->Api.VertexElements[r].Valid == 0)
        {
            // With no earlier stage the register is looked up directly among the vertex elements.
            // The two bounds are tested before the array is indexed: register 34 returns true
            // without VertexElements[34] being read.
            return true;
        }
    }
    return false;
}

bool CGen4PrivateStateProcessor::HasPixelShaderConstantURBBuffer() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    const CPixelShader* ps = c != nullptr ? PixelShader(*c) : nullptr;
    if (ps == nullptr)
    {
        return false;
    }
    const CShaderDecl* constants = ps->GetConstantRegisterDeclarations();
    // An input position, declared constants or fog each need constants regardless of the alpha
    // test. What follows concerns only the alpha test.
    if (ps->DeclaresInputPosition() || (constants != nullptr && constants->GetCount() != 0) ||
        c->Sw.FogEnable != 0)
    {
        return true;
    }
    if (c->Sw.AlphaTestEnable == 0)
    {
        return false;
    }
    // The blend factors are read from the colour calculator's hardware image, not from the API
    // state. Bit 12 of dword 3 gates the factors in dword 6, and bit 13 gates those in dword 5, so
    // factors behind a clear bit are ignored.
    const uint32_t* cc = c->Hw.ColorCalculatorUnit.Dw;
    if ((cc[3] & (1u << 12)) != 0 &&
        (IsSecondSourceFactor(GetField(cc[6], 24, 28)) || IsSecondSourceFactor(GetField(cc[6], 19, 23))))
    {
        return true;
    }
    if ((cc[3] & (1u << 13)) != 0 &&
        (IsSecondSourceFactor(GetField(cc[5], 7, 11)) || IsSecondSourceFactor(GetField(cc[5], 2, 6))))
    {
        return true;
    }
    // With the alpha test on and no second source factor in use, constants are still needed once
    // the shader writes two or more render targets.
    return ps->GetRenderTargetCount() > 1;
}

// The binding.

void CGen4PrivateStateProcessor::ResetIndirectState()
{
    // The heaps are reset only when there is a cache and its memory converts to the manager type.
    // The dirty flags are reset either way.
    if (m_pCache != nullptr)
    {
        if (auto* manager = AsIndirectStateMemoryManager(m_pCache->GetIndirectStateMemory()))
        {
            manager->ResetAllHeaps();
        }
    }
    ResetDirtyFlags();
}

// Filters the topology's dirty bit. Many topology changes leave the bound kernels and units valid,
// so the bit survives only if the new topology differs from the last bound one in a way that the
// later steps must act on.
void CGen4PrivateStateProcessor::ValidateNonorthogonalState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || c->Api.DirtyFlags == 0)
    {
        return;
    }
    // These two are refreshed whenever some API state is dirty, before the early return for an
    // unchanged topology. Fill modes, shaders and colour buffers can change them too, and the next
    // step compares them with the shadow.
    c->Sw.EffectiveGeometryClass = GetEffectiveGeometryClass();
    c->Sw.NoAlphaColorBuffer = GetNoAlphaColorBuffer() ? 1 : 0;
    uint64_t& d = c->Api.DirtyFlags;
    if ((d & Bit64(DIRTY_PRIMITIVE_TOPOLOGY)) == 0)
    {
        return;
    }
    // The bit is cleared first and set again at the end if needed. Each return in between
    // therefore leaves the topology counted as unchanged.
    d &= ~Bit64(DIRTY_PRIMITIVE_TOPOLOGY);
    const SGen4StateProcessorContext& shadow = GetLastSent();
    const uint32_t now = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    const uint32_t last = static_cast<uint32_t>(shadow.Api.PrimitiveTopology);
    if (now == last)
    {
        return;
    }
    const auto inAdjacentStrips = [](uint32_t t) { return t >= 12 && t <= 14; };
    // Under this workaround, entering or leaving topologies 12 to 14 makes the clip tests stale.
    // This is marked separately, because the topology bit itself may still end up cleared.
    if (Workaround(16, 5) && inAdjacentStrips(now) != inAdjacentStrips(last))
    {
        MarkGen4(c, G4_CLIP_TESTS);
    }
    bool set = GeometryClass(now) != GeometryClass(last);
    if (!set)
    {
        const bool vertexStage =
            c->Api.VertexShader != nullptr || c->Sw.DefaultDepthOverrideEnable != 0 || PointSizeFromVertices();
        // With a vertex stage both entering and leaving topology 13 count. Without one only
        // leaving it does: going from 12 to 13 gives false here, while 13 to 12 gives true.
        set = vertexStage ? (now == 13) != (last == 13) : (last == 13 && now != 13);
    }
    // At this point the summary still holds the geometry stage answer of the last validation,
    // since ValidateIndirectState runs later. Fans and topology 19 are told apart only when a
    // clipper kernel is in use.
    if (!set && HasClipperKernelProgram() && IsTriangleTopology(now))
    {
        const auto fan = [](uint32_t t) { return t == 15 || t == 16; };
        set = fan(now) != fan(last) || (now == 19) != (last == 19);
    }
    // The geometry conversion.
    const bool declared = c->Api.GeometryShader != nullptr || c->Api.StreamOutput != nullptr;
    // Compares the need for a geometry stage with what was last bound. Going from 17 to 18 without
    // a shader keeps the conversion at 1 on both sides, yet same is false because both topologies
    // are in loopOrQuads, so the bit is set and the kernel is chosen anew.
    const uint32_t effective = GetEffectiveTopology();
    const uint32_t conversion = declared ? 1 : (now != effective ? 1 : 0);
    const auto loopOrQuads = [](uint32_t t) { return t == 9 || t == 17 || t == 18; };
    const bool same = conversion == shadow.Sw.StageSummary.GeometryStageActive &&
                      ((!declared && now == effective) || (!loopOrQuads(now) && !loopOrQuads(last)));
    if (set || !same)
    {
        d |= Bit64(DIRTY_PRIMITIVE_TOPOLOGY);
    }
}

void CGen4PrivateStateProcessor::SetBindPipelineNonorthogonalStateDirtyFlags()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    const uint64_t d = c->Api.DirtyFlags;
    const uint64_t g = c->Sw.Gen4DirtyFlags;
    const uint64_t i = c->Hw.IndirectStateDirtyFlags;
    const uint64_t x = c->Hw.DirectStateDirtyFlags[0];
    // Bits are only ever added here. BindPipeline clears the word after a successful bind, so work
    // left by a failed one is still marked when the next bind starts.
    uint64_t& b = c->Sw.BindPipelineDirtyFlags;
    const SGen4StateProcessorContext& shadow = GetLastSent();
    const auto D = [d](uint32_t bit) { return (d & Bit64(bit)) != 0; };
    const auto G = [g](uint32_t bit) { return (g & Bit64(bit)) != 0; };
    const uint64_t directBits = Bit64(S_DEPTH_BUFFER) | Bit64(S_DRAWING_RECTANGLE) | Bits(S_VERTEX_BUFFER, 29);
    // Skips the tests when no source word changed. The direct state word is masked to the bits
    // examined below, so unrelated direct state does not start the walk.
    if (d != 0 || g != 0 || i != 0 || (x & directBits) != 0 || c->Api.VertexBufferDirtyMask != 0)
    {
        if (D(DIRTY_VERTEX_ELEMENTS) || D(DIRTY_VERTEX_SHADER) || D(DIRTY_GEOMETRY_SHADER))
        {
            b |= Bit64(B_VERTEX_ELEMENTS);
        }
        // A buffer whose fetch cache must be invalidated is rebuilt too.
        if (D(DIRTY_VERTEX_BUFFER_STATES) || D(DIRTY_VERTEX_BUFFERS) || D(DIRTY_VERTEX_BUFFER_PITCH) ||
            D(DIRTY_VERTEX_BUFFER_OFFSET) || (x & Bits(S_VERTEX_BUFFER, 29)) != 0 ||
            c->Api.VertexBufferDirtyMask != 0)
        {
            b |= Bit64(B_VERTEX_BUFFERS);
        }
        if (D(DIRTY_INDEX_BUFFER_STATE) || (d & Bits(DIRTY_INDEX_BUFFER, DIRTY_INDEX_BUFFER_CUT)) != 0)
        {
            b |= Bit64(B_INDEX_BUFFER);
        }
        // Under the workaround the depth buffer is also rebuilt on changes to the depth, stencil,
        // alpha or statistics state and to the pixel shader, although none of these alter the
        // buffer itself.
        if (D(DIRTY_DEPTH_BUFFER) || (x & Bit64(S_DEPTH_BUFFER)) != 0 ||
            (Workaround(48, 3) && (G(G4_STENCIL_TEST_ENABLE) || G(G4_STENCIL_WRITE_ENABLE) ||
                                   G(G4_DEPTH_TEST_ENABLE) || G(G4_DEPTH_WRITE_ENABLE) ||
                                   G(G4_ALPHA_TEST_ENABLE) || G(G4_STATISTICS_ENABLE) || G(44) ||
                                   D(DIRTY_PIXEL_SHADER))))
        {
            b |= Bit64(B_DEPTH_BUFFER);
        }
        if (G(G4_CLIP_GUARD_BAND) || G(G4_CLIP_TESTS) || G(G4_VERTEX_POSITION_SPACE) || G(G4_SCISSOR))
        {
            b |= Bit64(B_GUARDBAND_EXTENTS);
        }
        // The windower answer is asked afresh because this context's StageSummary is not updated
        // until ValidateIndirectState. It is compared with the shadow, which holds what the last
        // successful bind used.
        if ((IsWindowerDispatchNeeded() ? 1 : 0) != shadow.Sw.StageSummary.WindowerDispatchNeeded ||
            D(DIRTY_GEOMETRY_SHADER) || G(G4_SCISSOR) || G(G4_CLIP_TESTS) ||
            c->Sw.EffectiveGeometryClass != shadow.Sw.EffectiveGeometryClass ||
            (i & Bits(I_VIEWPORT, I_VIEWPORT + 15)) != 0)
        {
            b |= Bit64(B_SCISSOR_RECTANGLE);
        }
        if (c->Sw.EffectiveGeometryClass != shadow.Sw.EffectiveGeometryClass || D(DIRTY_VERTEX_SHADER) ||
            D(DIRTY_VERTEX_ELEMENTS) || G(G4_DEFAULT_POINT_WIDTH_OVERRIDE))
        {
            b |= Bit64(B_POINT_WIDTH);
        }
        // A change of colour buffers matters to the colour calculator only if the old or the new
        // set lacks alpha. Swapping between sets that both have it leaves the state as it is.
        if (D(DIRTY_PIXEL_SHADER) || D(DIRTY_SAMPLER_STATES + 4) || (g & Bits(17, 28)) != 0 ||
            G(G4_COLOR_BLEND_ENABLE) || G(G4_RT_WRITE_ENABLES) || G(44) || G(G4_DEPTH_TEST_ENABLE) ||
            (i & Bit64(I_CC_UNIT)) != 0 || (i & Bits(I_DEPTH_RANGE, 63)) != 0 ||
            (D(DIRTY_COLOR_BUFFERS) && (c->Sw.NoAlphaColorBuffer != 0 || shadow.Sw.NoAlphaColorBuffer != 0)))
        {
            b |= Bit64(B_COLOR_CALCULATOR);
        }
        if (D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_STREAM_OUTPUT) ||
            (d & Bits(DIRTY_STREAM_OUTPUT_BUFFER, DIRTY_STREAM_OUTPUT_OFFSET + 3)) != 0)
        {
            b |= Bit64(B_STREAM_OUTPUT_BUFFER);
        }
        if (G(G4_STATISTICS_ENABLE) || G(G4_STATISTICS_MODE))
        {
            b |= Bit64(B_STATISTICS);
        }
    }
    if (Workaround(40, 5) && D(DIRTY_PIXEL_SHADER))
    {
        b |= Bit64(B_DEPTH_BUFFER);
    }
}

void CGen4PrivateStateProcessor::ValidateIndirectState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // When nothing is dirty the earlier summary still holds and is kept. The walks through the
    // shader declarations are then avoided.
    if (c == nullptr ||
        (c->Api.DirtyFlags == 0 && c->Sw.Gen4DirtyFlags == 0 && c->Hw.IndirectStateDirtyFlags == 0))
    {
        return;
    }
    SGen4StageSummary& s = c->Sw.StageSummary;
    const uint32_t topology = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    s.VertexShaderBound = c->Api.VertexShader != nullptr ? 1 : 0;
    s.VertexStageActive =
        (c->Api.VertexShader != nullptr || c->Sw.DefaultDepthOverrideEnable != 0 || PointSizeFromVertices()) ? 1
                                                                                                              : 0;
    // The stage is active for a bound shader, for stream output, or because the topology must be
    // converted. Topology 17 with nothing bound has the effective topology 19, so the stage is on.
    s.GeometryStageActive = (c->Api.GeometryShader != nullptr || c->Api.StreamOutput != nullptr ||
                             topology != GetEffectiveTopology())
                                ? 1
                                : 0;
    // Must come after GeometryStageActive is stored, because HasClipperKernelProgram reads that
    // field for its workaround. Asked earlier, it would answer for the previous bind's geometry
    // stage.
    s.ClipperKernelNeeded = HasClipperKernelProgram() ? 1 : 0;
    s.SetupKernelNeeded = IsWindowerDispatchNeeded() ? 1 : 0;
    s.PixelShaderBound = c->Api.PixelShader != nullptr ? 1 : 0;
    // The clipper's answer is known; the setup's walk of the pixel inputs comes last.
    s.ConstantUrbNeeded = (s.ClipperKernelNeeded != 0 || HasPixelShaderConstantURBBuffer() ||
                           HasVertexShaderConstantURBBuffer() || HasSetupConstantURBBuffer())
                              ? 1
                              : 0;
    s.WindowerDispatchNeeded = s.SetupKernelNeeded;
}

// The blocks the last bind used are released and those the pipeline uses now marked active; the memory
// only re-tags them when the bind would mark what the last one marked, and pushes back the blocks an
// earlier bind left active when it would mark what that one marked (GHAL3D/state/KeptActivation.h).
RETVAL CGen4PrivateStateProcessor::ActivateIndirectState()
{
    return m_KeptActivation.Activate(static_cast<CGen4StateProcessorCache*>(m_pCache),
                                     static_cast<CGen4StateProcessorStream*>(m_pStream));
}

// Turns dirty state into rebuild bits for each unit. The order of the steps matters, since later
// ones read bits set by earlier ones: a new pixel shader marks the URB in step 1 and the windower
// kernel in step 5, which marks the setup kernel in step 7, and each unit state follows.
void CGen4PrivateStateProcessor::SetBindPipelineIndirectStateDirtyFlags()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    const uint64_t d = c->Api.DirtyFlags;
    const uint64_t g = c->Sw.Gen4DirtyFlags;
    const uint64_t i = c->Hw.IndirectStateDirtyFlags;
    uint64_t& b = c->Sw.BindPipelineDirtyFlags;
    const auto B = [&b](uint32_t bit) { return (b & Bit64(bit)) != 0; };
    // Four bits are named because units below depend on them. If VertexBufferDirtyMask is the only
    // change, B_VERTEX_BUFFERS is set but none of these, so the method leaves without marking a
    // unit.
    if (d == 0 && g == 0 && i == 0 && !B(B_VERTEX_ELEMENTS) && !B(B_GUARDBAND_EXTENTS) && !B(B_POINT_WIDTH) &&
        !B(B_COLOR_CALCULATOR))
    {
        return;
    }
    const auto D = [d](uint32_t bit) { return (d & Bit64(bit)) != 0; };
    const auto G = [g](uint32_t bit) { return (g & Bit64(bit)) != 0; };
    const auto Un = [&b](uint32_t unit) { return (b & U(unit)) != 0; };
    const auto set = [&b](uint64_t bits) { b |= bits; };
    // Here s is what this bind needs and p what the last successful one had. A difference means a
    // stage was switched on or off, so its state is marked as a whole without looking at single
    // dirty bits.
    const SGen4StageSummary& s = c->Sw.StageSummary;
    const SGen4StageSummary& p = GetLastSent().Sw.StageSummary;
    const bool stages0to6 = (d & Bits(0, 6)) != 0;
    const uint64_t viewports = Bits(I_VIEWPORT, I_VIEWPORT + 15);
    const uint64_t depthRanges = Bits(I_DEPTH_RANGE, 63);
    const bool streamOutputBuffers = (d & Bits(DIRTY_STREAM_OUTPUT_BUFFER, DIRTY_STREAM_OUTPUT_OFFSET + 3)) != 0;
    const bool pixelShader = c->Api.PixelShader != nullptr;

    // 1. URB.
    if (s.ClipperKernelNeeded != p.ClipperKernelNeeded || s.ConstantUrbNeeded != p.ConstantUrbNeeded ||
        D(DIRTY_VERTEX_SHADER) || D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_PIXEL_SHADER) ||
        D(DIRTY_PRIMITIVE_TOPOLOGY) || G(G4_FOG_ENABLE) || G(G4_FOG_FUNCTION) || G(G4_ALPHA_TEST_ENABLE) ||
        B(B_VERTEX_ELEMENTS))
    {
        set(Bit64(B_UNIFIED_RETURN_BUFFER));
    }
    // 2. Constants.
    if (s.ConstantUrbNeeded != p.ConstantUrbNeeded)
    {
        set(kConstantBits);
    }
    else if (s.ConstantUrbNeeded != 0)
    {
        // Reached only when the need for constants did not change and exists. A new shader then
        // makes just its own stage's constants stale.
        if (s.VertexStageActive != 0 && D(DIRTY_VERTEX_SHADER))
        {
            set(U(U_VS_CONSTANTS));
        }
        if (s.GeometryStageActive != 0 && (D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_STREAM_OUTPUT)))
        {
            set(U(U_GS_CONSTANTS));
        }
        if (s.PixelShaderBound != 0 && D(DIRTY_PIXEL_SHADER))
        {
            set(U(U_WM_CONSTANTS));
        }
    }
    // 3, 4. Colour calculator.
    if (D(DIRTY_GEOMETRY_SHADER) || (i & depthRanges) != 0)
    {
        set(U(U_CC_VIEWPORT));
    }
    // Must follow the viewport test above, since a rebuilt viewport also needs the colour
    // calculator unit rebuilt.
    if (B(B_COLOR_CALCULATOR) || Un(U_CC_VIEWPORT) || (i & Bit64(I_CC_UNIT)) != 0 ||
        s.PixelShaderBound != p.PixelShaderBound)
    {
        set(U(U_CC_UNIT));
    }
    // 5. Windower.
    if (s.PixelShaderBound != p.PixelShaderBound)
    {
        set(U(U_WM_KERNEL) | U(U_WM_SAMPLERS) | U(U_WM_TABLE));
        // The kernel, samplers and table are marked whether the shader was bound or unbound, but
        // the constants only if the new state uses them.
        if (HasPixelShaderConstantURBBuffer())
        {
            set(U(U_WM_CONSTANTS));
        }
    }
    else if (pixelShader)
    {
        // Each mask lists the dirty bits that the windower kernel depends on, by bit number. A
        // change to the dirty bit numbering must be carried over here, because these numbers are
        // not tied to the enumerators.
        const uint64_t kernelD = Bits(0, 6) | Bit64(11) | Bit64(19) | Bit64(32) | Bit64(34) | Bit64(35) | Bit64(38);
        const uint64_t kernelG = Bits(0, 2) | Bits(11, 16) | Bit64(18) | Bit64(20) | Bit64(21) | Bits(23, 26) |
                                 Bit64(28) | Bit64(29) | Bit64(42) | Bit64(44) | Bits(52, 58) | Bit64(60);
        if ((d & kernelD) != 0 || (g & kernelG) != 0)
        {
            set(U(U_WM_KERNEL) | U(U_WM_CONSTANTS));
        }
        // Samplers and tables are tracked apart from the kernel, so a changed sampler or render
        // target does not by itself mark the kernel here.
        if (D(DIRTY_PIXEL_SHADER) || D(DIRTY_SAMPLER_STATES + 4) || G(G4_MONOCHROME_FILTER))
        {
            set(U(U_WM_SAMPLERS));
        }
        if (D(DIRTY_PIXEL_SHADER) || D(17) || D(DIRTY_COLOR_BUFFERS) || D(27) || G(G4_COLOR_WRITE_ENABLE) ||
            G(G4_COLOR_BLEND_ENABLE) || G(G4_RT_WRITE_ENABLES))
        {
            set(U(U_WM_TABLE));
        }
    }
    // 6. Windower unit state.
    if (Un(U_WM_KERNEL) || Un(U_WM_SAMPLERS) || B(B_UNIFIED_RETURN_BUFFER) || (b & kConstantBits) != 0 ||
        G(G4_DEPTH_TEST_FUNCTION) || (i & Bit64(I_WM_UNIT)) != 0)
    {
        set(U(U_WM_UNIT));
    }
    // 7. Setup.
    if (s.SetupKernelNeeded != p.SetupKernelNeeded)
    {
        set(U(U_SF_KERNEL) | U(U_SF_VIEWPORT));
        if (HasSetupConstantURBBuffer())
        {
            set(U(U_SF_CONSTANTS));
        }
    }
    else if (s.SetupKernelNeeded != 0)
    {
        const uint64_t kernelD = Bits(0, 6) | Bits(32, 36) | Bit64(38) | Bit64(55);
        const uint64_t kernelG = Bits(0, 2) | Bit64(9) | Bit64(10) | Bits(38, 41);
        // The test of U_WM_KERNEL links the two stages: whenever the windower kernel is marked,
        // the setup kernel that feeds it is marked too. That is why the windower step has to run
        // first.
        if ((d & kernelD) != 0 || (g & kernelG) != 0 || Un(U_WM_KERNEL))
        {
            set(U(U_SF_KERNEL) | U(U_SF_CONSTANTS));
        }
    }
    if (D(DIRTY_GEOMETRY_SHADER) || (i & viewports) != 0)
    {
        set(U(U_SF_VIEWPORT));
    }
    // With a getup kernel the setup program also depends on the stages before it, so their changes
    // mark it even when the setup kernel is otherwise not needed.
    if (c->Sw.HasGetupKernel != 0 && (D(DIRTY_VERTEX_SHADER) || D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_STREAM_OUTPUT)))
    {
        set(U(U_SF_KERNEL));
    }
    // 8. Setup unit state.
    if (Un(U_SF_KERNEL) || Un(U_SF_VIEWPORT) || B(B_UNIFIED_RETURN_BUFFER) || (b & kConstantBits) != 0 ||
        (i & Bit64(I_SF_UNIT)) != 0)
    {
        set(U(U_SF_UNIT));
    }
    // 9. Clipper.
    if (s.ClipperKernelNeeded != p.ClipperKernelNeeded)
    {
        set(U(U_CLIP_KERNEL) | U(U_CLIP_VIEWPORT) | U(U_CLIP_UNIT));
        // The kernel, viewport and unit are marked in both directions of the switch, the constants
        // only when the kernel is now in use.
        if (HasClipperKernelProgram())
        {
            set(U(U_CLIP_CONSTANTS));
        }
    }
    else
    {
        const uint64_t kernelD = Bits(0, 6) | Bits(32, 36) | Bit64(38);
        const uint64_t kernelG = Bits(0, 2) | Bit64(G4_PROVOKING_VERTEX) | Bit64(50) | Bit64(51) | Bit64(61);
        if (s.ClipperKernelNeeded != 0 && ((d & kernelD) != 0 || (g & kernelG) != 0))
        {
            set(U(U_CLIP_KERNEL) | U(U_CLIP_CONSTANTS));
        }
        // The viewport is kept up to date even without a clipper kernel. B_GUARDBAND_EXTENTS was
        // set by the earlier non-orthogonal pass, so that pass must already have run.
        if (D(DIRTY_GEOMETRY_SHADER) || G(G4_VERTEX_POSITION_SPACE) || (i & depthRanges) != 0 ||
            B(B_GUARDBAND_EXTENTS))
        {
            set(U(U_CLIP_VIEWPORT));
        }
        if (Un(U_CLIP_KERNEL) || Un(U_CLIP_VIEWPORT) || B(B_UNIFIED_RETURN_BUFFER) || (b & kConstantBits) != 0 ||
            (i & Bit64(I_CLIP_UNIT)) != 0)
        {
            set(U(U_CLIP_UNIT));
        }
        // These changes reach the clipper unit although they touch neither its kernel nor its
        // viewport, so the test above would miss them.
        if (D(DIRTY_PIXEL_SHADER) || G(G4_STENCIL_TEST_ENABLE) || G(G4_DEPTH_TEST_ENABLE))
        {
            set(U(U_CLIP_UNIT));
        }
    }
    // 10. Geometry.
    const bool declaration = c->Api.StreamOutput != nullptr;
    const bool geometryShader = c->Api.GeometryShader != nullptr;
    if (s.GeometryStageActive != p.GeometryStageActive)
    {
        set(U(U_GS_KERNEL) | U(U_GS_CONSTANTS) | U(U_GS_SAMPLERS) | U(U_GS_UNIT) | U(U_GS_TABLE));
        // The clipper step has already run, so its kernel and unit are both marked by hand here.
        // S_REGISTER_LOAD_1 is also what makes BindPipeline write the register value that goes
        // with the new geometry stage state.
        if (Workaround(31, 5))
        {
            set(U(U_CLIP_UNIT) | U(U_CLIP_KERNEL));
            MarkDirect(c, S_PIPELINE_FLUSH);
            MarkDirect(c, S_REGISTER_LOAD_1);
        }
    }
    else if (s.GeometryStageActive != 0)
    {
        if (D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_STREAM_OUTPUT))
        {
            set(U(U_GS_KERNEL) | U(U_GS_CONSTANTS));
        }
        if (s.WindowerDispatchNeeded != p.WindowerDispatchNeeded)
        {
            set(U(U_GS_KERNEL));
        }
        // With stream output but no geometry shader, the geometry kernel passes on the vertex
        // shader's outputs, so a new vertex shader changes it.
        if (!geometryShader && declaration && D(DIRTY_VERTEX_SHADER))
        {
            set(U(U_GS_KERNEL));
        }
        if (Workaround(19, 1) && declaration && D(DIRTY_PRIMITIVE_TOPOLOGY))
        {
            set(U(U_GS_KERNEL) | U(U_GS_UNIT));
        }
        if (Workaround(31, 5) && !geometryShader && !declaration &&
            (D(DIRTY_PRIMITIVE_TOPOLOGY) || D(DIRTY_VERTEX_SHADER)))
        {
            set(U(U_GS_KERNEL) | U(U_GS_UNIT));
        }
        if (D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_SAMPLER_STATES + 3) || G(G4_MONOCHROME_FILTER))
        {
            set(U(U_GS_SAMPLERS));
        }
        // Stream output buffers go through the geometry table, so they make it stale along with
        // the stage's surfaces and constant buffers.
        if (D(DIRTY_GEOMETRY_SHADER) || D(DIRTY_SURFACE_STATES + 3) || D(DIRTY_CONSTANT_BUFFERS + 3) ||
            D(DIRTY_STREAM_OUTPUT) || streamOutputBuffers)
        {
            set(U(U_GS_TABLE));
        }
        if (Un(U_GS_KERNEL) || Un(U_GS_SAMPLERS) || B(B_UNIFIED_RETURN_BUFFER) || (b & kConstantBits) != 0 ||
            (i & Bit64(I_GS_UNIT)) != 0)
        {
            set(U(U_GS_UNIT));
        }
        // The topology is being converted, so the kernel depends on its neighbours. With a vertex
        // stage it follows the vertex shader, without one the vertex elements, and in both cases
        // the topology, the pixel shader and Gen4 bits 0 to 2.
        if (static_cast<uint32_t>(c->Api.PrimitiveTopology) != GetEffectiveTopology())
        {
            if (s.VertexStageActive != p.VertexStageActive || (s.VertexStageActive != 0 && D(DIRTY_VERTEX_SHADER)))
            {
                set(U(U_GS_KERNEL));
            }
            if (s.VertexStageActive == 0 && D(DIRTY_VERTEX_ELEMENTS))
            {
                set(U(U_GS_KERNEL));
            }
            else if (D(DIRTY_PRIMITIVE_TOPOLOGY) || D(DIRTY_PIXEL_SHADER) || (g & Bits(0, 2)) != 0)
            {
                set(U(U_GS_KERNEL));
            }
        }
    }
    // 11, 12. Vertex.
    if (s.VertexStageActive != p.VertexStageActive)
    {
        set(U(U_VS_KERNEL) | U(U_VS_SAMPLERS) | U(U_VS_TABLE));
        if (HasVertexShaderConstantURBBuffer())
        {
            set(U(U_VS_CONSTANTS));
        }
    }
    else if (s.VertexStageActive != 0)
    {
        // The fill modes belong here because they can turn triangles into points, which changes
        // whether the vertex kernel must deliver a point size.
        if (D(DIRTY_VERTEX_SHADER) || D(DIRTY_VERTEX_ELEMENTS) || D(DIRTY_PRIMITIVE_TOPOLOGY) ||
            D(DIRTY_FRONTFACE_FILL_MODE) || D(DIRTY_BACKFACE_FILL_MODE) || G(G4_DEFAULT_DEPTH_OVERRIDE) ||
            G(G4_DEFAULT_POINT_WIDTH_OVERRIDE) || B(B_POINT_WIDTH))
        {
            set(U(U_VS_KERNEL) | U(U_VS_CONSTANTS));
        }
        if (D(DIRTY_VERTEX_SHADER) || D(DIRTY_SAMPLER_STATES) || G(G4_MONOCHROME_FILTER))
        {
            set(U(U_VS_SAMPLERS));
        }
        if (D(DIRTY_VERTEX_SHADER) || D(DIRTY_SURFACE_STATES) || D(DIRTY_CONSTANT_BUFFERS))
        {
            set(U(U_VS_TABLE));
        }
    }
    // Not tied to an active vertex stage: the unit state is rebuilt for new vertex elements or a
    // new URB partition even when no vertex kernel runs.
    if (D(DIRTY_VERTEX_ELEMENTS) || Un(U_VS_KERNEL) || Un(U_VS_SAMPLERS) || B(B_UNIFIED_RETURN_BUFFER) ||
        (b & kConstantBits) != 0 || D(DIRTY_PIXEL_SHADER) || (i & Bit64(I_VS_UNIT)) != 0)
    {
        set(U(U_VS_UNIT));
    }
    // 13. System routine.
    if (stages0to6)
    {
        set(U(U_SYSTEM_INSTRUCTION));
    }
    // 14. Units the statistics and the depth and stencil tests reach.
    if (G(G4_STATISTICS_ENABLE) || s.PixelShaderBound != p.PixelShaderBound || G(G4_STENCIL_TEST_ENABLE) ||
        G(G4_DEPTH_TEST_ENABLE))
    {
        set(U(U_CLIP_UNIT) | U(U_SF_UNIT) | U(U_WM_UNIT) | U(U_CC_UNIT));
    }
    // 15. Constant values.
    if (s.ConstantUrbNeeded != 0)
    {
        // Changed values are marked last on purpose of order: the unit tests above read
        // kConstantBits, so a new value marked here uploads constants without also rebuilding the
        // unit states.
        if (s.VertexStageActive != 0 && (D(DIRTY_POINT_WIDTH) || G(G4_VS_CONSTANTS) || G(G4_DEFAULT_DEPTH)))
        {
            set(U(U_VS_CONSTANTS));
        }
        if (s.GeometryStageActive != 0 && (streamOutputBuffers || G(G4_GS_CONSTANTS)))
        {
            set(U(U_GS_CONSTANTS));
        }
        // The clipper's constants follow the depth offset, the guard band and the viewports, and
        // are marked only while its kernel is in use.
        if (s.ClipperKernelNeeded != 0 &&
            (G(G4_DEPTH_OFFSET_VALUES) || B(B_GUARDBAND_EXTENTS) || (i & viewports) != 0))
        {
            set(U(U_CLIP_CONSTANTS));
        }
        if (s.SetupKernelNeeded != 0 && (G(G4_DEFAULT_PRIMARY_COLOR) || G(G4_DEFAULT_SECONDARY_COLOR)))
        {
            set(U(U_SF_CONSTANTS));
        }
        if (pixelShader && (D(DIRTY_COLOR_BUFFERS) || G(G4_PS_CONSTANTS) || G(G4_FOG_COLOR) || G(G4_FOG_LINEAR) ||
                            G(G4_FOG_DENSITY) || G(G4_ALPHA_REFERENCE)))
        {
            set(U(U_WM_CONSTANTS));
        }
    }
}

// Records the units just bound in the shadow and finds out which of them changed their URB use.
// BindPipeline calls it only after everything succeeded, so the shadow never describes a failed
// bind.
void CGen4PrivateStateProcessor::SyncIndirectState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    SGen4StateProcessorContext& shadow = GetLastSent();
    SGen4StageSummary& p = shadow.Sw.StageSummary;
    const SGen4StageSummary& s = c->Sw.StageSummary;
    p.VertexStageActive = s.VertexStageActive;
    // Must precede the copy below, which overwrites the previous geometry stage answer. Switching
    // the stage from on to off needs a pipeline flush under this workaround; the other direction
    // does not.
    if (Workaround(40, 4) && p.GeometryStageActive != 0 && s.GeometryStageActive == 0)
    {
        MarkDirect(c, S_PIPELINE_FLUSH);
    }
    // Copies six bytes starting at GeometryStageActive, so it relies on the order and size of the
    // fields in SGen4StageSummary. Moving or resizing a field there changes what reaches the
    // shadow.
    std::memcpy(&p.GeometryStageActive, &s.GeometryStageActive, 6);
    std::memcpy(shadow.Sw.UrbFenceEnds, c->Sw.UrbFenceEnds, sizeof(c->Sw.UrbFenceEnds));
    shadow.Sw.DepthTestEnable = c->Sw.DepthTestEnable;

    G4HDL::S3DStateContext& hw = c->Hw;
    G4HDL::S3DStateContext& last = shadow.Hw;
    const uint64_t i = hw.IndirectStateDirtyFlags;
    // The parts of dword 4 that concern a unit's URB entries. A difference in them means the
    // unit's URB section must be reallocated, while other changes to the unit need no new fence.
    const uint32_t entryFields = FieldMask(11, 17) | FieldMask(19, 23);
    struct SUnit
    {
        uint32_t bit;
        uint32_t* now;
        uint32_t* before;
        uint32_t dwords;
        uint32_t fields;
    };
    // The order must match kUrbFenceReallocate, as both are indexed by u. The clipper is entry 2,
    // so a change in its entries sets 1u << 10 in the fence command.
    const SUnit units[4] = {
        {I_VS_UNIT, hw.VertexShaderUnit.Dw, last.VertexShaderUnit.Dw, 7, entryFields},
        {I_GS_UNIT, hw.GeometryShaderUnit.Dw, last.GeometryShaderUnit.Dw, 7, entryFields | (1u << 25)},
        {I_CLIP_UNIT, hw.ClipperUnit.Dw, last.ClipperUnit.Dw, 11, entryFields | (1u << 25)},
        {I_SF_UNIT, hw.StripsFansUnit.Dw, last.StripsFansUnit.Dw, 8, FieldMask(11, 18) | FieldMask(19, 24)},
    };
    for (uint32_t u = 0; u < 4; ++u)
    {
        const SUnit& unit = units[u];
        if ((i & Bit64(unit.bit)) == 0)
        {
            continue;
        }
        // The comparison has to come before the copy into the shadow below, after which both sides
        // would be equal and the reallocation would be missed.
        if ((unit.now[4] & unit.fields) != (unit.before[4] & unit.fields))
        {
            hw.UrbFence.Dw[0] |= kUrbFenceReallocate[u];
            MarkDirect(c, S_URB_FENCE);
        }
        std::memcpy(unit.before, unit.now, unit.dwords * 4);
    }
    if ((i & Bit64(I_WM_UNIT)) != 0)
    {
        // The windower and the colour calculator have no reallocation bit in the table, so their
        // images are copied without a comparison.
        last.WindowerUnit = hw.WindowerUnit;
    }
    if ((i & Bit64(I_CC_UNIT)) != 0)
    {
        last.ColorCalculatorUnit = hw.ColorCalculatorUnit;
    }
    // Cleared only here, after the loop and the two copies have used the bits to choose which
    // units to record.
    hw.IndirectStateDirtyFlags = 0;
}

void CGen4PrivateStateProcessor::SyncNonorthogonalState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    SGen4StateProcessorContext& shadow = GetLastSent();
    shadow.Api.PrimitiveTopology = c->Api.PrimitiveTopology;
    shadow.Sw.EffectiveGeometryClass = c->Sw.EffectiveGeometryClass;
    shadow.Sw.NoAlphaColorBuffer = c->Sw.NoAlphaColorBuffer;
    // The write enables are copied only when marked dirty. This test reads Gen4DirtyFlags, so the
    // dirty words must be cleared after it.
    if ((c->Sw.Gen4DirtyFlags & Bit64(G4_RT_WRITE_ENABLES)) != 0)
    {
        std::memcpy(shadow.Sw.RenderTargetWriteEnables, c->Sw.RenderTargetWriteEnables,
                    sizeof(c->Sw.RenderTargetWriteEnables));
    }
    c->Api.DirtyFlags = 0;
    c->Sw.Gen4DirtyFlags = 0;
}

// Runs the whole bind in a fixed order: derived state, stage summary, unit marks, kernels, URB,
// unit states, tables, activation and shadow. After the first failure the remaining steps are
// skipped through r, but the cleanup at the end still runs.
RETVAL CGen4PrivateStateProcessor::BindPipeline()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL r = RETVAL_SUCCESS;
    uint64_t& b = c->Sw.BindPipelineDirtyFlags;

    // 1. The getup kernel answer.
    const uint8_t getup = HasGetupKernelProgram() ? 1 : 0;
    // The stored answer is updated before the validation, because HasClipperKernelProgram reads
    // it. The units that depend on it are marked directly in the rebuild word instead of being
    // derived from dirty state.
    if (getup != c->Sw.HasGetupKernel)
    {
        MarkGen4(c, G4_GETUP_KERNEL);
        c->Sw.HasGetupKernel = getup;
        b |= Bit64(B_SCISSOR_RECTANGLE) | Bit64(B_UNIFIED_RETURN_BUFFER) | U(U_GS_UNIT) | U(U_GS_KERNEL) |
             U(U_CLIP_UNIT) | U(U_SF_UNIT) | U(U_SF_KERNEL) | U(U_GS_TABLE) | U(U_SF_TABLE);
        MarkDirect(c, S_DRAWING_RECTANGLE);
    }
    else
    {
        // When the answer is unchanged, a mark left over from an earlier bind is dropped so that
        // it does not count as a change.
        c->Sw.Gen4DirtyFlags &= ~Bit64(G4_GETUP_KERNEL);
    }

    MoveInputGenerationFor(c);
    // Holds for the duration of this bind. The only earlier return comes before this line, so each
    // path that sets the flag also clears it at the end.
    m_GenerationChecked = true;

    // 2 to 4. The derived state.
    ValidateNonorthogonalState();
    SetBindPipelineNonorthogonalStateDirtyFlags();
    if (b != 0)
    {
        // Runs a setter if its bit is set and nothing has failed so far. With keepResult false the
        // result is replaced by success, so a failing scissor setter does not stop the bind, while
        // a failing vertex buffer setter does. As b is a reference, bits that an earlier setter
        // adds are seen.
        const auto step = [&](uint32_t bit, auto&& run, bool keepResult) {
            if ((b & Bit64(bit)) != 0 && Succeeded(r))
            {
                const RETVAL result = run();
                r = keepResult ? result : RETVAL_SUCCESS;
            }
        };
        // Each mask skips a group of setters at once. The bits named inside must therefore lie
        // within the byte tested, 0 to 7 here and 8 to 15 below, or their step would be skipped
        // when it is alone.
        if ((b & 0xFFu) != 0)
        {
            step(B_VERTEX_ELEMENTS, [&] { return SetVertexElementState(); }, true);
            step(B_VERTEX_BUFFERS, [&] { return SetVertexBufferState(); }, true);
            step(B_INDEX_BUFFER, [&] { return SetIndexBufferState(); }, true);
            step(B_DEPTH_BUFFER, [&] { return SetDepthBufferState(); }, true);
        }
        if ((b & 0xFF00u) != 0)
        {
            step(B_SCISSOR_RECTANGLE, [&] { return SetScissorRectangleState(); }, false);
            step(B_GUARDBAND_EXTENTS, [&] { return SetGuardbandExtentsState(); }, false);
            step(B_POINT_WIDTH, [&] { return SetPointWidthState(); }, false);
            step(B_COLOR_CALCULATOR, [&] { return SetColorCalculatorState(); }, false);
            step(B_STREAM_OUTPUT_BUFFER, [&] { return SetStreamOutputBufferState(); }, true);
            step(B_STATISTICS, [&] { return SetStatisticsState(); }, true);
        }
    }

    // 5, 6. The indirect state.
    ValidateIndirectState();
    // Follows the setters and the new summary: it reads the dirty words that the setters may have
    // added to, and compares the fresh stage answers with the shadow.
    SetBindPipelineIndirectStateDirtyFlags();
    CGen4StateProcessorCache* cache = static_cast<CGen4StateProcessorCache*>(m_pCache);
    CGen4StateProcessorStream* stream = static_cast<CGen4StateProcessorStream*>(m_pStream);
    const SGen4StateProcessorContext* pristine = GetHardwareTemplate();
    // Tested again because the step above may have set unit bits in a word that was zero before.
    if (b != 0)
    {
        SGen4KeptUrbFigures* keptUrb = nullptr; // with the key set of this bind's fetch alone
        // Kernels are selected before the URB is partitioned, so that the figures kept with the
        // fetched key set can be handed on. When no kernel was marked, or the fetch failed,
        // keptUrb stays null.
        if ((b & kKernelBits) != 0 && Succeeded(r))
        {
            r = cache != nullptr ? cache->GetKernelPrograms() : RETVAL_FAILURE;
            keptUrb = Succeeded(r) ? cache->GetFetchedUrbFigures() : nullptr;
        }
        if ((b & Bit64(B_UNIFIED_RETURN_BUFFER)) != 0 && Succeeded(r))
        {
            r = SetUnifiedReturnBufferState(keptUrb);
        }
        if ((b & kAllUnitBits) != 0)
        {
            if ((b & Bits(B_UNIT, B_UNIT + 22)) != 0)
            {
                if ((b & Bits(B_UNIT, B_UNIT + 16)) != 0 && Succeeded(r))
                {
                    // The command goes back to its template form before the stream is asked for
                    // the state, so nothing from the previous bind remains in it. The constants,
                    // system instruction and binding tables below follow the same pattern.
                    if (pristine != nullptr)
                    {
                        c->Hw.PipelinedStatePointers = pristine->Hw.PipelinedStatePointers;
                    }
                    MarkDirect(c, S_PIPELINED_STATE_POINTERS);
                    r = stream != nullptr ? stream->GetPipelineStatePointers() : RETVAL_FAILURE;
                }
                // The URB state and the constant buffer are reset and marked together, since one
                // request to the stream covers both.
                if ((b & Bits(B_UNIT + 17, B_UNIT + 21)) != 0 && Succeeded(r))
                {
                    if (pristine != nullptr)
                    {
                        c->Hw.UrbState = pristine->Hw.UrbState;
                        c->Hw.ConstantBuffer = pristine->Hw.ConstantBuffer;
                    }
                    MarkDirect(c, S_CS_URB_STATE);
                    MarkDirect(c, S_CONSTANT_BUFFER);
                    r = stream != nullptr ? stream->GetCommandStreamerUnitState() : RETVAL_FAILURE;
                }
                if ((b & U(U_SYSTEM_INSTRUCTION)) != 0 && Succeeded(r))
                {
                    if (pristine != nullptr)
                    {
                        c->Hw.SystemInstructionPointer = pristine->Hw.SystemInstructionPointer;
                    }
                    MarkDirect(c, S_SYSTEM_INSTRUCTION_POINTER);
                    r = cache != nullptr ? cache->GetSystemInstructionState() : RETVAL_FAILURE;
                }
            }
            // Outside the 0 to 22 block, so a change of surfaces alone reaches the tables without
            // touching the pipelined state pointers or the constants.
            if ((b & Bits(B_UNIT + 23, B_UNIT + 27)) != 0 && Succeeded(r))
            {
                if (pristine != nullptr)
                {
                    c->Hw.BindingTablePointers = pristine->Hw.BindingTablePointers;
                }
                MarkDirect(c, S_BINDING_TABLE_POINTERS);
                r = stream != nullptr ? stream->GetBindingTablePointers() : RETVAL_FAILURE;
            }
        }
        if (Succeeded(r))
        {
            // Comes last, after the kernels, units and tables have been settled, and is skipped if
            // one of them failed.
            r = ActivateIndirectState();
        }
    }

    // 7, 8. Workaround registers.
    if (Workaround(31, 5) && IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_REGISTER_LOAD_1))
    {
        // The value is written only in a bind where the register load is marked: 0 while the
        // geometry stage is active, 16 while it is not.
        c->Hw.LoadRegisterImmediate[0].Dw[2] = c->Sw.StageSummary.GeometryStageActive != 0 ? 0 : 16;
    }
    if (Workaround(48, 1))
    {
        // One stage's stack overflow is enough to select 0xF000D000. The load is marked only if
        // the value differs from the shadow, so an unchanged state does not send the register
        // again.
        const bool overflow = c->Sw.VertexShaderStackOverflow != 0 || c->Sw.GeometryShaderStackOverflow != 0 ||
                              c->Sw.WindowerStackOverflow != 0;
        c->Hw.LoadRegisterImmediate[2].Dw[2] = overflow ? 0xF000D000u : 0xF0000000u;
        if (c->Hw.LoadRegisterImmediate[2].Dw[2] != Shadow().LoadRegisterImmediate[2].Dw[2])
        {
            MarkDirect(c, S_REGISTER_LOAD_3);
        }
    }

    // 9. The shadow.
    if (b != 0 && Succeeded(r))
    {
        // Reached only when something was marked and all of it succeeded. After a failure the
        // shadow, the dirty words and b stay as they are, so the next bind finds the same work
        // still to do.
        SyncIndirectState();
        SyncNonorthogonalState();
        b = 0;
    }
    if (cache != nullptr)
    {
        cache->ForgetFetchedKeySet(); // what was kept with the set is this bind's alone
    }
    m_GenerationChecked = false;
    return r;
}

} // namespace GHAL3D
