// CGen6PrivateStateProcessor: the pipeline binding. From the dirty words of the current context it works out
// which unit states, kernels and indirect blocks are stale (BindPipelineDirtyFlags), recomputes the direct
// unit states into the image, summarises the bound stages, has the state cache fetch kernels and scratch
// space and the stream write the dynamic state, push constants and binding tables, and records the state
// as bound. The emission writes the image afterwards from the direct-state dirty words the steps set.
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/shader/Shader.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>
#include <vector>

namespace GHAL3D
{

namespace
{

// The literal is 64 bits wide because bind bits 32 and up have to be reachable; n must stay below
// 64, since a shift by the full width is undefined.
constexpr uint64_t Bit(uint32_t n)
{
    return 1ull << n;
}

// Bits lo..hi.
constexpr uint64_t Bits(uint32_t lo, uint32_t hi)
{
    // With hi at 63 the expression hi + 1 would shift by 64, which is undefined, so that case
    // takes all ones directly. Bits(32, 37) is (2^38 - 1) with the low 32 bits removed, that is
    // 0x3F00000000. Both ends are included.
    return (hi >= 63 ? ~0ull : ((1ull << (hi + 1)) - 1)) & ~((1ull << lo) - 1);
}

uint64_t Mask(std::initializer_list<uint32_t> bits)
{
    uint64_t m = 0;
    for (uint32_t b : bits)
    {
        m |= Bit(b);
    }
    return m;
}

bool Any(uint64_t word, uint64_t mask)
{
    return (word & mask) != 0;
}

// The bind word is split in two: direct unit steps sit in bits 0 to 12, indirect ones in 32 to 62.
// Each per-stage group of the upper half has six slots, in which the vertex stage is offset 0,
// geometry 3 and pixel 4. The kernels start at 32 and the binding tables at 57, so the last slot,
// 57 + 5, is bit 62.
constexpr uint64_t kDirectSteps = Bits(0, 12);
constexpr uint64_t kIndirectSteps = Bits(32, 62);
constexpr uint64_t kKernelSteps = Bits(32, 37);

// The declaration count of a set; 0 without one.
uint32_t DeclarationCount(const CShaderDecl* d)
{
    return d != nullptr && d->HasDeclarations() ? d->GetCount() : 0;
}

// The kept entry of a pair table whose key is `key` (its shaders compared first), or null.
template <class Entry, size_t N, class Key>
Entry* FindKeptEntry(Entry (&table)[N], const Key& key)
{
    for (Entry& e : table)
    {
        // The shader pointers are the part that differs most readily between swaps, so comparing
        // them first rejects a wrong entry before the long comparison. The second memcmp covers
        // the whole key, so it needs a key type without padding; both key builders assert that.
        if (e.Valid != 0 && std::memcmp(e.Key.Shaders, key.Shaders, sizeof(key.Shaders)) == 0 &&
            std::memcmp(&e.Key, &key, sizeof(key)) == 0)
        {
            return &e;
        }
    }
    return nullptr;
}

// The next entry of a pair table in turn, emptied for the derivation it will keep.
template <class Entry, size_t N>
Entry& NextEntry(Entry (&table)[N], uint32_t& next)
{
    // Entries are replaced round robin: with N entries the index runs 0 to N - 1 and wraps to 0.
    // Valid is cleared before the caller derives anything, so a derivation that fails leaves an
    // empty slot instead of an old key paired with half-written words.
    Entry& e = table[next];
    next = (next + 1) % N;
    e.Valid = 0;
    return e;
}

// A kept entry checked: the record with its words put back is held, the record as it was is given
// back and the steps run afresh; an answer the entry does not agree with, or another record, counts.
template <class Put, class Derive, class Agrees>
RETVAL DeriveAgainstKept(SGen6StateProcessorContext& record, uint64_t& mismatches, Put put, Derive derive,
                         Agrees agrees)
{
    // Two full copies of the record are held on the heap, one from before and one with the kept
    // words put back. Put may write only inside this record, because nothing else is restored
    // before the steps run again.
    std::vector<uint8_t> before(sizeof(record)), kept(sizeof(record));
    std::memcpy(before.data(), &record, sizeof(record));
    put();
    std::memcpy(kept.data(), &record, sizeof(record));
    std::memcpy(&record, before.data(), sizeof(record));
    // The fresh derivation is what stays in the record and what the caller gets back. The kept
    // answer is used only for the comparison, so verifying changes the mismatch counter but not
    // the state that is bound.
    const RETVAL r = derive();
    if (!agrees(r) || std::memcmp(kept.data(), &record, sizeof(record)) != 0)
    {
        ++mismatches;
    }
    return r;
}

} // namespace

// The rules that follow from the API and generation 6 words alone. Bits are only ever added.
void CGen6PrivateStateProcessor::SetDirectStateBindPipelineDirtyFlags()
{
    // Without a current context there are no dirty words to read, so the pass leaves without
    // marking anything.
    if (!HasContext())
    {
        return;
    }
    SGen6SoftwareState& s = Soft();
    const uint64_t a = ApiRecord().DirtyFlags;
    const uint64_t g = s.Gen6DirtyFlags;
    const uint64_t d0 = Image().DirectStateDirtyFlags[0];
    const uint64_t d1 = Image().DirectStateDirtyFlags[1];
    // This is a reference into the software state, so marks build up in the bind word itself.
    // Marks left by a bind that failed are still there and are joined by the new ones, which is
    // how unfinished steps get run again.
    uint64_t& c = s.BindPipelineDirtyFlags;
    // Both a sample count of 2 or more and a change of the multisample enable qualify, and either
    // counts only with the workaround active. A count of 1 with an unchanged enable therefore
    // gives false, and the extra marks below are not made.
    const bool multisampleRebind =
        (s.SampleCount >= 2 || Any(g, Bit(G6DIRTY_MULTISAMPLE_ENABLE))) && Workaround(26, 0);
    const uint64_t colorOrDepthBuffer = Mask({DIRTY_COLOR_BUFFERS, DIRTY_DEPTH_BUFFER});
    if (a != 0)
    {
        if (Any(a, Mask({DIRTY_VERTEX_ELEMENTS, DIRTY_VERTEX_SHADER, DIRTY_GEOMETRY_SHADER})))
        {
            c |= Bit(G6_BIND_UNIFIED_RETURN_BUFFER) | Bit(G6_BIND_VERTEX_ELEMENTS);
        }
        if (Any(a, Mask({DIRTY_VERTEX_BUFFER_STATES, DIRTY_VERTEX_BUFFERS, DIRTY_VERTEX_BUFFER_PITCH,
                         DIRTY_VERTEX_BUFFER_OFFSET})) ||
            d1 != 0)
        {
            // Vertex elements are marked along with the buffers, so a change of buffer, pitch or
            // offset also reruns the element step. Vertex elements are one of the two steps the
            // pair table keeps, but the vertex-buffer mark beside it makes BindDirectState bypass
            // the table.
            c |= Bit(G6_BIND_VERTEX_BUFFERS) | Bit(G6_BIND_VERTEX_ELEMENTS);
        }
        if (Any(a, Mask({DIRTY_INDEX_BUFFER_STATE, DIRTY_INDEX_BUFFER, DIRTY_INDEX_BUFFER_FORMAT,
                         DIRTY_INDEX_BUFFER_OFFSET, DIRTY_INDEX_BUFFER_CUT})))
        {
            c |= Bit(G6_BIND_INDEX_BUFFER);
        }
        if (Any(a, Bit(DIRTY_DEPTH_BUFFER)) || Any(d0, Bit(G6_D0_DEPTH_BUFFER)))
        {
            c |= Bit(G6_BIND_DEPTH_BUFFER);
        }
        // With this workaround the depth buffer step also follows pixel-stage, blend and
        // depth-stencil changes, although the buffer itself has not changed. The + 4 picks the
        // pixel stage's sampler bit, using the same stage offsets as the bind word.
        if (Workaround(20, 4) &&
            Any(a, Mask({DIRTY_PIXEL_SHADER, DIRTY_SAMPLER_STATES + 4, DIRTY_BLEND_STATE,
                         DIRTY_DEPTH_STENCIL_STATE, DIRTY_BLEND_STATE_DATA, DIRTY_DEPTH_STENCIL_STATE_DATA})))
        {
            c |= Bit(G6_BIND_DEPTH_BUFFER);
        }
        if (Workaround(20, 5) && Any(a, Mask({DIRTY_DEPTH_STENCIL_STATE, DIRTY_DEPTH_STENCIL_STATE_DATA})))
        {
            c |= Bit(G6_BIND_DEPTH_BUFFER);
        }
        if (Any(a, Mask({DIRTY_GEOMETRY_SHADER, DIRTY_PIXEL_SHADER, DIRTY_PRIMITIVE_TOPOLOGY,
                         DIRTY_STREAM_OUTPUT, DIRTY_DEPTH_STENCIL_STATE, DIRTY_DEPTH_STENCIL_STATE_DATA})))
        {
            c |= Bit(G6_BIND_GEOMETRY_SHADER);
        }
        if (Any(d0, Bit(G6_D0_CLIPPER)) ||
            Any(a, Mask({DIRTY_VERTEX_SHADER, DIRTY_GEOMETRY_SHADER, DIRTY_PIXEL_SHADER,
                         DIRTY_PRIMITIVE_TOPOLOGY, DIRTY_POINT_WIDTH, DIRTY_VERTEX_ELEMENTS,
                         DIRTY_DEPTH_STENCIL_STATE, DIRTY_DEPTH_STENCIL_STATE_DATA})) ||
            Any(g, Mask({G6DIRTY_CLIP_GUARD_BAND, G6DIRTY_VIEWPORT})))
        {
            c |= Bit(G6_BIND_CLIPPER);
        }
        if (Any(a, Mask({DIRTY_VERTEX_SHADER, DIRTY_GEOMETRY_SHADER, DIRTY_PIXEL_SHADER, DIRTY_COLOR_BUFFERS,
                         DIRTY_DEPTH_BUFFER, DIRTY_PRIMITIVE_TOPOLOGY, DIRTY_FRONTFACE_FILL_MODE,
                         DIRTY_BACKFACE_FILL_MODE, DIRTY_POINT_WIDTH, DIRTY_VERTEX_ELEMENTS,
                         DIRTY_VERTEX_ELEMENT_BINDING})) ||
            Any(g, Mask({G6DIRTY_TWO_SIDED_COLOR, G6DIRTY_FOG_ENABLE})))
        {
            c |= Bit(G6_BIND_STRIPS_FANS);
        }
        if (Any(a, colorOrDepthBuffer))
        {
            c |= Bit(G6_BIND_MULTISAMPLE);
            if (multisampleRebind)
            {
                // The scissor rectangle is an indirect step, yet it is marked in this first pass.
                // That works because both passes share one bind word and BindIndirectState reads
                // it later.
                c |= Bit(G6_BIND_DRAWING_RECTANGLE) | Bit(G6_BIND_SCISSOR_RECTANGLE);
            }
        }
        // The span from the first buffer bit to the fourth offset bit is taken as one range, so it
        // relies on the offset bits being numbered after the buffer bits. Renumbering either group
        // would make this test match other bits or miss some of its own.
        if (Any(a, Bit(DIRTY_GEOMETRY_SHADER) | Bit(DIRTY_STREAM_OUTPUT) |
                       Bits(DIRTY_STREAM_OUTPUT_BUFFER, DIRTY_STREAM_OUTPUT_OFFSET + 3)))
        {
            c |= Bit(G6_BIND_STREAM_OUTPUT_BUFFER);
        }
        if (Any(a, Bit(DIRTY_COLOR_BUFFERS)))
        {
            c |= Bit(G6_BIND_WINDOWER);
        }
        if (Any(a, colorOrDepthBuffer))
        {
            c |= Bit(G6_BIND_DRAWING_RECTANGLE);
            if (multisampleRebind)
            {
                c |= Bit(G6_BIND_DEPTH_BUFFER) | Bit(G6_BIND_DEPTH_STENCIL_STATE);
            }
        }
    }
    if (g != 0)
    {
        if (Any(g, Bit(G6DIRTY_DRAWING_RECTANGLE)))
        {
            c |= Bit(G6_BIND_DRAWING_RECTANGLE);
            if (multisampleRebind)
            {
                c |= Bit(G6_BIND_DEPTH_BUFFER) | Bit(G6_BIND_DEPTH_STENCIL_STATE);
            }
        }
        // The clipper rule above also looks at these two bits, but only when some API bit is set.
        // Testing them again here covers a bind in which nothing but generation 6 state changed.
        if (Any(g, Mask({G6DIRTY_CLIP_GUARD_BAND, G6DIRTY_VIEWPORT})))
        {
            c |= Bit(G6_BIND_CLIPPER);
        }
        if (Any(g, Bits(G6DIRTY_DEFAULT_COLOR_INTERPOLATION_MODE, G6DIRTY_DEFAULT_SECONDARY_COLOR_OVERRIDE) |
                       Bits(G6DIRTY_TEXTURE_COORDINATE_BINDING, G6DIRTY_MULTISAMPLE_ENABLE)))
        {
            c |= Bit(G6_BIND_STRIPS_FANS);
        }
        if (Any(g, Mask({G6DIRTY_COLOR_WRITE_ENABLE, G6DIRTY_MULTISAMPLE_ENABLE})))
        {
            c |= Bit(G6_BIND_WINDOWER);
        }
    }
}

// The rules that need the stage summary; later rules read the bits earlier ones set.
void CGen6PrivateStateProcessor::SetIndirectStateBindPipelineDirtyFlags()
{
    if (!HasContext())
    {
        return;
    }
    SStateProcessorContext& api = ApiRecord();
    SGen6SoftwareState& s = Soft();
    const G6HDL::S3DStateContext& image = Image();
    const uint64_t a = api.DirtyFlags;
    const uint64_t g = s.Gen6DirtyFlags;
    const uint64_t i0 = image.IndirectStateDirtyFlags[0];
    const uint64_t i1 = image.IndirectStateDirtyFlags[1];
    uint64_t& c = s.BindPipelineDirtyFlags;
    // The bind word is part of this test because the direct pass may have marked steps that the
    // rules below build on. The pass can be skipped only when it is zero along with the dirty
    // words.
    if (a == 0 && g == 0 && i0 == 0 && i1 == 0 && c == 0)
    {
        return;
    }
    // Each of the three masks is a 16-bit field cut out of the second indirect dirty word. The
    // rules below ask only whether a mask is zero, so one set bit marks the whole block for
    // rewriting.
    const uint32_t clipMask = static_cast<uint32_t>(i1 >> G6_ID1_CLIPPER_VIEWPORT) & 0xFFFFu;
    const uint32_t viewportMask = static_cast<uint32_t>(i1 >> G6_ID1_VIEWPORT) & 0xFFFFu;
    const uint32_t depthMask = static_cast<uint32_t>(i1 >> G6_ID1_DEPTH_RANGE) & 0xFFFFu;
    const bool colorCalculatorWorkaround = Workaround(22, 4) || Workaround(22, 5);
    const bool multisampleRebind =
        (s.SampleCount >= 2 || Any(g, Bit(G6DIRTY_MULTISAMPLE_ENABLE))) && Workaround(26, 0);
    // This summary must already describe the present context, so ValidateIndirectState has to run
    // before this pass. It is compared with m_LastStages, which holds the stages of the last bind
    // that succeeded.
    const SGen6StageSummary& now = s.StageSummary;

    // This rule comes before the colour calculator rule because that one reads the viewport bit
    // set here. A depth range change therefore marks both the viewport and the colour calculator
    // state.
    if (Any(a, Bit(DIRTY_PIXEL_SHADER)) || depthMask != 0)
    {
        c |= Bit(G6_BIND_COLOR_CALCULATOR_VIEWPORT);
    }
    if (Any(c, Bit(G6_BIND_COLOR_CALCULATOR_VIEWPORT)) || Any(i0, Bit(G6_ID0_COLOR_CALCULATOR_STATE)) ||
        Any(a, Mask({DIRTY_COLOR_BUFFERS, DIRTY_BLEND_STATE_DATA})) ||
        Any(g, Bit(G6DIRTY_ALPHA_REFERENCE_VALUE)) ||
        (colorCalculatorWorkaround && Any(c, Mask({G6_BIND_KERNEL_VS + 4, G6_BIND_MULTISAMPLE}))))
    {
        c |= Bit(G6_BIND_COLOR_CALCULATOR_STATE);
    }

    // Pixel stage: kernel 36, samplers 49, constants 55, binding table 61.
    if (now.PixelShaderBound != m_LastStages[2])
    {
        c |= Mask({G6_BIND_KERNEL_VS + 4, G6_BIND_SAMPLERS_VS + 4, G6_BIND_BINDING_TABLE_VS + 4,
                   G6_BIND_CONSTANTS_VS + 4});
    }
    else if (now.PixelShaderBound != 0)
    {
        if (Any(a, Mask({DIRTY_PIXEL_SHADER, DIRTY_SAMPLER_STATES + 4})))
        {
            c |= Mask({G6_BIND_KERNEL_VS + 4, G6_BIND_SAMPLERS_VS + 4, G6_BIND_CONSTANTS_VS + 4});
        }
        if (Any(g, Bit(G6DIRTY_FOG_ENABLE)))
        {
            c |= Mask({G6_BIND_KERNEL_VS + 4, G6_BIND_CONSTANTS_VS + 4});
        }
        if (Any(g, Bits(G6DIRTY_DEFAULT_COLOR_INTERPOLATION_MODE,
                        G6DIRTY_DEFAULT_TEXTURE_COORDINATE_INTERPOLATION_MODE)))
        {
            c |= Bit(G6_BIND_KERNEL_VS + 4);
        }
        // Render targets are reached through the pixel stage's binding table on this hardware.
        // That is why colour buffers, blend state and the colour write enables make this table
        // stale, along with the stage's own surfaces and constant buffers.
        if (Any(a, Mask({DIRTY_PIXEL_SHADER, DIRTY_SURFACE_STATES + 4, DIRTY_COLOR_BUFFERS,
                         DIRTY_CONSTANT_BUFFERS + 4, DIRTY_BLEND_STATE, DIRTY_BLEND_STATE_DATA})) ||
            Any(g, Bit(G6DIRTY_COLOR_WRITE_ENABLE)))
        {
            c |= Bit(G6_BIND_BINDING_TABLE_VS + 4);
        }
        // The multisample bit read here was set by the direct pass, so a colour or depth buffer
        // change reaches the pixel constants through it without being listed among the API bits.
        if (Any(a, Bit(DIRTY_PIXEL_SHADER)) ||
            Any(g, Mask({G6DIRTY_PIXEL_SHADER_CONSTANT_REGISTER, G6DIRTY_FOG_COLOR, G6DIRTY_FOG_DENSITY,
                         G6DIRTY_FOG_LINEAR_CONSTANTS})) ||
            Any(c, Bit(G6_BIND_MULTISAMPLE)))
        {
            c |= Bit(G6_BIND_CONSTANTS_VS + 4);
        }
    }

    // Geometry stage: kernel 35, samplers 48, constants 54, binding table 60.
    if (now.GeometryStageNeeded != m_LastStages[1])
    {
        c |= Mask({G6_BIND_KERNEL_VS + 3, G6_BIND_SAMPLERS_VS + 3, G6_BIND_BINDING_TABLE_VS + 3,
                   G6_BIND_CONSTANTS_VS + 3});
    }
    else if (now.GeometryStageNeeded != 0)
    {
        if (Any(a, Mask({DIRTY_GEOMETRY_SHADER, DIRTY_STREAM_OUTPUT})))
        {
            c |= Bit(G6_BIND_KERNEL_VS + 3);
        }
        if (Any(a, Mask({DIRTY_GEOMETRY_SHADER, DIRTY_SAMPLER_STATES + 3})))
        {
            c |= Bit(G6_BIND_SAMPLERS_VS + 3);
        }
        if (Any(a, Mask({DIRTY_GEOMETRY_SHADER, DIRTY_SURFACE_STATES + 3, DIRTY_CONSTANT_BUFFERS + 3,
                         DIRTY_STREAM_OUTPUT}) |
                       Bits(DIRTY_STREAM_OUTPUT_BUFFER, DIRTY_STREAM_OUTPUT_OFFSET + 3)))
        {
            c |= Bit(G6_BIND_BINDING_TABLE_VS + 3);
        }
        // Only the four stream-output buffer bits are in this range; the offsets are left out. A
        // change of offset alone marks the binding table above but not the constants.
        if (Any(a, Bit(DIRTY_GEOMETRY_SHADER) |
                       Bits(DIRTY_STREAM_OUTPUT_BUFFER, DIRTY_STREAM_OUTPUT_BUFFER + 3)) ||
            Any(g, Bit(G6DIRTY_GEOMETRY_SHADER_CONSTANT_REGISTER)))
        {
            c |= Bit(G6_BIND_CONSTANTS_VS + 3);
        }
    }

    // The vertex stage's binding-table high-water marks grow with the declarations of its shader.
    const CShader* vs = static_cast<const CShader*>(api.VertexShader);
    if (now.VertexShaderBound != 0 && vs != nullptr)
    {
        const uint32_t declared[2] = {DeclarationCount(vs->GetResourceDeclarations()),
                                      DeclarationCount(vs->GetConstantBufferDeclarations())};
        uint32_t* stored[2] = {&api.HighestSurfaceSlot[SHADER_TYPE_VERTEX],
                               &api.HighestConstantBufferSlot[SHADER_TYPE_VERTEX]};
        for (int k = 0; k < 2; ++k)
        {
            // 0xFFFFFFFF stands for a mark not yet set. It needs its own test because no count can
            // be greater than it. For example, 3 declarations replace 0xFFFFFFFF with 3, a later
            // shader with 2 leaves 3 in place, and one with 5 raises it to 5 and marks the table
            // again. A count of 0 changes nothing.
            if (declared[k] != 0 && (declared[k] > *stored[k] || *stored[k] == 0xFFFFFFFFu))
            {
                *stored[k] = declared[k];
                c |= Bit(G6_BIND_BINDING_TABLE_VS);
            }
        }
    }

    // Vertex stage: kernel 32, samplers 45, constants 51, binding table 57.
    if (now.VertexShaderBound != m_LastStages[0])
    {
        c |= Mask({G6_BIND_KERNEL_VS, G6_BIND_SAMPLERS_VS, G6_BIND_CONSTANTS_VS, G6_BIND_BINDING_TABLE_VS});
    }
    else if (now.VertexShaderBound != 0)
    {
        // A new vertex shader marks the kernel, samplers and constants here but not the binding
        // table. For that, the marks come from surface or constant buffer changes and from the
        // high-water rule above.
        if (Any(a, Bit(DIRTY_VERTEX_SHADER)))
        {
            c |= Bit(G6_BIND_KERNEL_VS);
        }
        if (Any(a, Mask({DIRTY_VERTEX_SHADER, DIRTY_SAMPLER_STATES})))
        {
            c |= Bit(G6_BIND_SAMPLERS_VS);
        }
        if (Any(a, Mask({DIRTY_SURFACE_STATES, DIRTY_CONSTANT_BUFFERS})))
        {
            c |= Bit(G6_BIND_BINDING_TABLE_VS);
        }
        if (Any(a, Bit(DIRTY_VERTEX_SHADER)) || Any(g, Bit(G6DIRTY_VERTEX_SHADER_CONSTANT_REGISTER)))
        {
            c |= Bit(G6_BIND_CONSTANTS_VS);
        }
    }

    // This rule reads the pixel kernel bit, so it has to stay below the pixel stage block that
    // sets it. Moved above, a change of pixel shader would no longer bring the blend state with
    // it.
    if (Any(a, Mask({DIRTY_BLEND_STATE, DIRTY_BLEND_STATE_DATA})) || Any(c, Bit(G6_BIND_KERNEL_VS + 4)) ||
        (colorCalculatorWorkaround && Any(c, Bit(G6_BIND_MULTISAMPLE))))
    {
        c |= Bit(G6_BIND_BLEND_STATE);
    }
    if (Any(a, Mask({DIRTY_DEPTH_STENCIL_STATE, DIRTY_DEPTH_STENCIL_STATE_DATA})))
    {
        c |= Bit(G6_BIND_DEPTH_STENCIL_STATE);
    }
    if (Any(a, Mask({DIRTY_PIXEL_SHADER, DIRTY_DEPTH_STENCIL_STATE, DIRTY_DEPTH_STENCIL_STATE_DATA})) ||
        Any(g, Mask({G6DIRTY_VIEWPORT, G6DIRTY_SCISSOR_RECTANGLES, G6DIRTY_CLIP_GUARD_BAND})))
    {
        c |= Bit(G6_BIND_SCISSOR_RECTANGLE);
        if (multisampleRebind)
        {
            // The depth buffer is a direct step, and the first round of direct steps is already
            // over when this bit is set. It still takes effect, because BindDependentDirectState
            // tests it after the indirect steps.
            c |= Bit(G6_BIND_DEPTH_BUFFER) | Bit(G6_BIND_DEPTH_STENCIL_STATE);
        }
    }
    if (Any(g, Mask({G6DIRTY_CLIP_GUARD_BAND, G6DIRTY_VIEWPORT, G6DIRTY_SCISSOR_RECTANGLES})) ||
        clipMask != 0)
    {
        c |= Bit(G6_BIND_CLIPPER_VIEWPORT);
    }
    if (viewportMask != 0)
    {
        c |= Bit(G6_BIND_STRIPS_FANS_VIEWPORT);
    }
}

// Collects which stages are in use and which constants go through the URB, for the rules of the
// indirect pass. It runs after the first direct steps, so the windower dirty bit tested below
// includes what those steps set.
void CGen6PrivateStateProcessor::ValidateIndirectState()
{
    if (!HasContext())
    {
        return;
    }
    const SStateProcessorContext& api = ApiRecord();
    SGen6StageSummary summary = {};
    summary.VertexShaderBound = api.VertexShader != nullptr ? 1 : 0;
    // The conditional operator binds more loosely than the or, so the whole test decides: a null
    // geometry shader with a stream output bound gives 1.
    summary.GeometryStageNeeded = api.GeometryShader != nullptr || api.StreamOutput != nullptr ? 1 : 0;
    summary.PixelShaderBound = api.PixelShader != nullptr ? 1 : 0;
    summary.VertexConstantUrbBuffer = HasVertexShaderConstantURBBuffer() ? 1 : 0;
    summary.GeometryConstantUrbBuffer = HasGeometryShaderConstantURBBuffer() ? 1 : 0;
    summary.PixelConstantUrbBuffer = HasPixelShaderConstantURBBuffer() ? 1 : 0;
    const G6HDL::S3DStateContext& image = Image();
    // With nothing dirty the earlier summary and rasterization flag are kept. The windower bit
    // belongs to the direct dirty words but is included, so a setup change that touched the
    // windower also refreshes both.
    if (api.DirtyFlags != 0 || Soft().Gen6DirtyFlags != 0 || image.IndirectStateDirtyFlags[0] != 0 ||
        image.IndirectStateDirtyFlags[1] != 0 || Any(image.DirectStateDirtyFlags[0], Bit(G6_D0_WINDOWER)))
    {
        Soft().StageSummary = summary;
        Soft().RasterizationEnabled = IsRasterizationEnabled() ? 1 : 0;
    }
}

// Runs the marked steps in a fixed order and stops at the first failure, which is returned. The
// bits of the steps are not cleared here, so after a failure BindPipeline leaves them set and the
// next bind tries again. Callers pass the bind word in, so the verification run uses the same
// marks as the first.
RETVAL CGen6PrivateStateProcessor::DerivePairDirectState(uint64_t c)
{
    RETVAL r = RETVAL_SUCCESS;
    if (Any(c, Bit(G6_BIND_VERTEX_ELEMENTS)))
    {
        r = SetVertexElementState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_VERTEX_BUFFERS)))
    {
        r = SetVertexBufferState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_INDEX_BUFFER)))
    {
        r = SetIndexBufferState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_MULTISAMPLE)))
    {
        r = SetMultisampleState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_STRIPS_FANS)))
    {
        r = SetStripsFansState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_STREAM_OUTPUT_BUFFER)))
    {
        r = SetStreamOutputBufferState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_DRAWING_RECTANGLE)))
    {
        r = SetDrawingRectangleState();
    }
    return r;
}

// Gathers the words that the vertex-element and setup steps work on. It is used twice for each
// derivation: before it as part of the key, and after it as the answer to keep. If one of those
// steps came to write another word, it would have to be added here and in PutPairDirectWords, or a
// match would leave that word out of date.
void CGen6PrivateStateProcessor::TakePairDirectWords(SPairDirectWords& w) const
{
    const G6HDL::S3DStateContext& image = Image();
    const SGen6SoftwareState& s = Soft();
    static_assert(sizeof(w.Elements) == sizeof(image.VertexElements.Dw), "every element dword");
    static_assert(sizeof(w.Setup) == sizeof(image.StripsAndFans.Dw), "the whole setup command");
    std::memcpy(w.Elements, image.VertexElements.Dw, sizeof(w.Elements));
    std::memcpy(w.Setup, image.StripsAndFans.Dw, sizeof(w.Setup));
    w.WindowerDw6 = image.Windower.Dw[6];
    w.PendingFlush = s.PendingFlush;
    w.DummyTag = s.DummyTag;
    std::memcpy(w.Summary, reinterpret_cast<const uint8_t*>(&ApiRecord()) + kElementSummaryBegin, sizeof(w.Summary));
    std::memcpy(w.Direct, image.DirectStateDirtyFlags, sizeof(w.Direct));
    // The padding is compared along with the rest of the key, so it must have a fixed value.
    std::memset(w.Pad, 0, sizeof(w.Pad));
}

void CGen6PrivateStateProcessor::PutPairDirectWords(const SPairDirectWords& w)
{
    G6HDL::S3DStateContext& image = Image();
    SGen6SoftwareState& s = Soft();
    std::memcpy(image.VertexElements.Dw, w.Elements, sizeof(w.Elements));
    std::memcpy(image.StripsAndFans.Dw, w.Setup, sizeof(w.Setup));
    image.Windower.Dw[6] = w.WindowerDw6;
    s.PendingFlush = w.PendingFlush;
    s.DummyTag = w.DummyTag;
    std::memcpy(reinterpret_cast<uint8_t*>(&ApiRecord()) + kElementSummaryBegin, w.Summary, sizeof(w.Summary));
    // The dirty words are overwritten rather than merged. No earlier mark is lost, because the key
    // matched on the same dirty words from before the steps, and the kept copy was taken with
    // those marks already in it.
    std::memcpy(image.DirectStateDirtyFlags, w.Direct, sizeof(w.Direct));
}

// A swap's direct steps through the pair table: only the vertex-element and setup steps are kept.
RETVAL CGen6PrivateStateProcessor::BindDirectState()
{
    const uint64_t c = Soft().BindPipelineDirtyFlags;
    const uint64_t kept = Bit(G6_BIND_VERTEX_ELEMENTS) | Bit(G6_BIND_STRIPS_FANS);
    const uint64_t others = Bit(G6_BIND_VERTEX_BUFFERS) | Bit(G6_BIND_INDEX_BUFFER) | Bit(G6_BIND_MULTISAMPLE) |
                            Bit(G6_BIND_STREAM_OUTPUT_BUFFER) | Bit(G6_BIND_DRAWING_RECTANGLE);
    // The table is used only if every direct step due in this round is one it keeps. A mark for
    // vertex buffers, index buffer, multisample, stream output or drawing rectangle sends the
    // whole round through the plain steps, since their words are not in the entry.
    if (!HasContext() || m_PairStateMode == EPairStateMode::Off || m_PairInputsChanged || Any(c, others) ||
        !Any(c, kept))
    {
        return DerivePairDirectState(c);
    }
    // Every byte of the key is a field written here (no padding), so the key is not cleared first.
    static_assert(std::has_unique_object_representations_v<SPairDirectKey>, "a key without padding");
    // The key is a member reused from bind to bind and still holds the last values. A field added
    // to the type must also be written here, or leftover bytes would take part in the comparison.
    SPairDirectKey& key = m_PairDirectKey;
    const SStateProcessorContext& api = ApiRecord();
    key.Context = &api;
    // Inputs that are not listed in the key are covered by this number. When one changes the
    // generation moves on, and entries made earlier stop matching without having to be cleared.
    key.Generation = m_PairInputGeneration;
    key.Shaders[0] = api.VertexShader;
    key.Shaders[1] = api.DomainShader;
    key.Shaders[2] = api.GeometryShader;
    key.Shaders[3] = api.PixelShader;
    key.Shaders[4] = api.StreamOutput;
    // Only the two kept bits go into the key, so indirect marks already present in the bind word
    // do not prevent a match.
    key.Bind = c & kept;
    key.ApiDirty = api.DirtyFlags;
    key.Gen6Dirty = Soft().Gen6DirtyFlags;
    TakeWorkarounds(key.Workarounds);
    TakePairDirectWords(key.Before);
    if (SPairDirectEntry* e = FindKeptEntry(m_PairDirect, key))
    {
        ++m_KeptPairStates;
        if (m_PairStateMode != EPairStateMode::Verify)
        {
            PutPairDirectWords(e->After);
            return e->Result;
        }
        // The cast treats the address of the API record as that of the whole generation 6 context,
        // so it depends on the API record lying at its start. The whole context is needed because
        // the kept words are spread over the API record, the software state and the image.
        return DeriveAgainstKept(
            *reinterpret_cast<SGen6StateProcessorContext*>(&ApiRecord()), m_PairStateMismatches,
            [&] { PutPairDirectWords(e->After); }, [&] { return DerivePairDirectState(c); },
            [&](RETVAL r) { return r == e->Result; });
    }
    SPairDirectEntry& e = NextEntry(m_PairDirect, m_PairDirectNext);
    const RETVAL r = DerivePairDirectState(c);
    if (Succeeded(r))
    {
        // The key was filled before the steps ran and must not be rebuilt here: its Before words
        // are the input, and the steps have since overwritten them in the image. Valid is set
        // last, after key, result and words are all in place.
        std::memcpy(&e.Key, &key, sizeof(key));
        e.Result = r;
        TakePairDirectWords(e.After);
        e.Valid = 1;
    }
    return r;
}

RETVAL CGen6PrivateStateProcessor::BindKernelPrograms()
{
    CGen6StateProcessorCache* cache = AsGen6Cache(m_pCache);
    if (cache == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint64_t c = Soft().BindPipelineDirtyFlags;
    // The system instruction state is fetched ahead of the stage kernels whenever any kernel bit
    // is set, and a failure there stops the stage fetches.
    RETVAL r = cache->GetSystemInstructionState();
    if (Succeeded(r) && Any(c, Bit(G6_BIND_KERNEL_VS)))
    {
        r = cache->GetVertexShaderKernelProgram();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_KERNEL_VS + 3)))
    {
        r = cache->GetGeometryShaderKernelProgram();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_KERNEL_VS + 4)))
    {
        r = cache->GetPixelShaderKernelProgram();
    }
    return r;
}

RETVAL CGen6PrivateStateProcessor::BindShaderConstantState()
{
    CGen6StateProcessorStream* stream = AsGen6Stream(m_pStream);
    if (stream == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint64_t c = Soft().BindPipelineDirtyFlags;
    RETVAL r = RETVAL_SUCCESS;
    if (Any(c, Bit(G6_BIND_CONSTANTS_VS)))
    {
        r = stream->GetVertexShaderConstantState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_CONSTANTS_VS + 3)))
    {
        r = stream->GetGeometryShaderConstantState();
    }
    if (Succeeded(r) && Any(c, Bit(G6_BIND_CONSTANTS_VS + 4)))
    {
        r = stream->GetPixelShaderConstantState();
    }
    return r;
}

// All three binds are called, in this order, as soon as any bit from the blend state to the colour
// calculator state is marked; the caller's range test does not tell them apart. The stream writes
// the pointers only after all three have succeeded.
RETVAL CGen6PrivateStateProcessor::BindColorCalculatorStatePointers()
{
    RETVAL r = BindBlendState();
    if (Succeeded(r))
    {
        r = BindDepthStencilState();
    }
    if (Succeeded(r))
    {
        r = BindColorCalculatorState();
    }
    return r;
}

RETVAL CGen6PrivateStateProcessor::BindIndirectState()
{
    CGen6StateProcessorCache* cache = AsGen6Cache(m_pCache);
    CGen6StateProcessorStream* stream = AsGen6Stream(m_pStream);
    if (cache == nullptr || stream == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint64_t c = Soft().BindPipelineDirtyFlags;
    RETVAL r = RETVAL_SUCCESS;
    // Kernels come first. The unit states derived after the indirect steps are keyed by the
    // cache's current entries and their addresses, so these must be up to date by then.
    if (Any(c, kKernelSteps))
    {
        r = BindKernelPrograms();
    }
    // This range runs from the scissor rectangle to the last constants slot, bit 56. The binding
    // tables start at 57 and are tested separately below, so a bind that changes only surfaces
    // skips this whole block.
    if (Succeeded(r) && Any(c, Bits(G6_BIND_SCISSOR_RECTANGLE, G6_BIND_CONSTANTS_VS + 5)))
    {
        if (Any(c, Bits(G6_BIND_BLEND_STATE, G6_BIND_COLOR_CALCULATOR_STATE)))
        {
            r = BindColorCalculatorStatePointers();
            if (Succeeded(r))
            {
                r = stream->GetColorCalculatorStatePointers();
            }
        }
        if (Succeeded(r) && Any(c, Bits(G6_BIND_SCISSOR_RECTANGLE, G6_BIND_COLOR_CALCULATOR_VIEWPORT)))
        {
            // The guard band extents and the scissor rectangles are set before the stream writes
            // the viewport blocks. The two have separate tests because a mark for one does not
            // imply the other, while the pointers are written for any mark in the range.
            if (Any(c, Bit(G6_BIND_CLIPPER_VIEWPORT)))
            {
                r = SetGuardbandExtentsState();
            }
            if (Succeeded(r) && Any(c, Bit(G6_BIND_SCISSOR_RECTANGLE)))
            {
                SetScissorRectangleState();
            }
            if (Succeeded(r))
            {
                r = stream->GetViewportStatePointers();
            }
        }
        if (Succeeded(r) && Any(c, Bits(G6_BIND_SAMPLERS_VS, G6_BIND_SAMPLERS_VS + 5)))
        {
            r = stream->GetSamplerStatePointers();
        }
        if (Succeeded(r))
        {
            r = BindShaderConstantState();
        }
    }
    if (Succeeded(r) && Any(c, Bits(G6_BIND_BINDING_TABLE_VS, G6_BIND_BINDING_TABLE_VS + 5)))
    {
        r = stream->GetBindingTablePointers();
    }
    // Activation is not tied to a particular bit: it follows whenever the steps before it
    // succeeded, even if only one kind of block was rewritten. After a failure it is skipped and
    // the earlier activation stands.
    if (Succeeded(r))
    {
        r = ActivateIndirectState();
    }
    return r;
}

// The blocks the last bind used are released and those the pipeline uses now marked active; the memory
// only re-tags them when the bind would mark what the last one marked (GHAL3D/state/KeptActivation.h).
RETVAL CGen6PrivateStateProcessor::ActivateIndirectState()
{
    CGen6StateProcessorCache* cache = AsGen6Cache(m_pCache);
    CGen6StateProcessorStream* stream = AsGen6Stream(m_pStream);
    if (cache == nullptr || stream == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return m_KeptActivation.Activate(cache, stream);
}

RETVAL CGen6PrivateStateProcessor::BindDependentDirectState()
{
    // The bind word is read again here because the indirect pass has added kernel, sampler, blend
    // and depth bits since the first direct steps. The depth buffer step stays outside the pair
    // table and runs whenever it is marked.
    const uint64_t c = Soft().BindPipelineDirtyFlags;
    RETVAL r = m_PairInputsChanged ? DerivePairUnitStates(c) : BindPairUnitStates(c);
    if (Succeeded(r) && Any(c, Bit(G6_BIND_DEPTH_BUFFER)))
    {
        r = SetDepthBufferState();
    }
    return r;
}

namespace
{

// The bind bits that run one of the kept unit steps.
constexpr uint64_t kPairUnitSteps =
    Bit(G6_BIND_UNIFIED_RETURN_BUFFER) | Bit(G6_BIND_KERNEL_VS) | Bit(G6_BIND_SAMPLERS_VS) |
    Bit(G6_BIND_GEOMETRY_SHADER) | Bit(G6_BIND_KERNEL_VS + 3) | Bit(G6_BIND_CLIPPER) | Bit(G6_BIND_KERNEL_VS + 4) |
    Bit(G6_BIND_WINDOWER) | Bit(G6_BIND_MULTISAMPLE) | Bit(G6_BIND_BLEND_STATE) | Bit(G6_BIND_DEPTH_STENCIL_STATE) |
    Bit(G6_BIND_SAMPLERS_VS + 4);
// The windower step depends on more than its own bit: a change of multisampling, pixel kernel,
// blend, depth-stencil or pixel samplers reruns it as well. The same bits appear in
// kPairUnitSteps, and a bit added only here would make binds with that bit alone skip the table.
constexpr uint64_t kWindowerStep = Bit(G6_BIND_WINDOWER) | Bit(G6_BIND_MULTISAMPLE) | Bit(G6_BIND_KERNEL_VS + 4) |
                                   Bit(G6_BIND_BLEND_STATE) | Bit(G6_BIND_DEPTH_STENCIL_STATE) |
                                   Bit(G6_BIND_SAMPLERS_VS + 4);
// The API dirty bits a program-pair swap may hold without moving the input generation: the shaders are in
// the key.
constexpr uint64_t kPairShaderBits = Bit(DIRTY_VERTEX_SHADER) | Bit(DIRTY_HULL_SHADER) | Bit(DIRTY_DOMAIN_SHADER) |
                                     Bit(DIRTY_GEOMETRY_SHADER) | Bit(DIRTY_PIXEL_SHADER);

} // namespace

RETVAL CGen6PrivateStateProcessor::DerivePairUnitStates(uint64_t c)
{
    RETVAL r = RETVAL_SUCCESS;
    if (Any(c, Bit(G6_BIND_UNIFIED_RETURN_BUFFER)))
    {
        r = SetUnifiedReturnBufferState();
    }
    if (Succeeded(r) && Any(c, Mask({G6_BIND_KERNEL_VS, G6_BIND_SAMPLERS_VS})))
    {
        r = SetVertexShaderState();
    }
    if (Succeeded(r) && Any(c, Mask({G6_BIND_GEOMETRY_SHADER, G6_BIND_KERNEL_VS + 3})))
    {
        r = SetGeometryShaderState();
    }
    // The clipper also follows the pixel kernel. Its step returns nothing, so it cannot stop the
    // sequence, and the result of the step before it is carried on to the windower.
    if (Succeeded(r) && Any(c, Mask({G6_BIND_CLIPPER, G6_BIND_KERNEL_VS + 4})))
    {
        SetClipperState();
    }
    if (Succeeded(r) && Any(c, kWindowerStep))
    {
        r = SetWindowerState();
    }
    return r;
}

// Copies whole commands rather than single fields, together with the flush request, the dummy tag
// and the three thread counts in the software state. The asserts tie each array to its command, so
// a command that grows breaks the build instead of being cut short. PutPairStateWords must list
// the same members.
void CGen6PrivateStateProcessor::TakePairStateWords(SPairStateWords& w) const
{
    const G6HDL::S3DStateContext& image = Image();
    const SGen6SoftwareState& s = Soft();
    static_assert(sizeof(w.Urb) == sizeof(image.UrbState.Dw), "the whole URB command");
    static_assert(sizeof(w.VertexShader) == sizeof(image.VertexShader.Dw), "the whole vertex-shader command");
    static_assert(sizeof(w.GeometryShader) == sizeof(image.GeometryShader.Dw), "the whole geometry command");
    static_assert(sizeof(w.Clipper) == sizeof(image.Clipper.Dw), "the whole clipper command");
    static_assert(sizeof(w.Windower) == sizeof(image.Windower.Dw), "the whole windower command");
    static_assert(sizeof(w.Setup) == sizeof(image.StripsAndFans.Dw), "the whole setup command");
    static_assert(sizeof(w.Direct) == sizeof(image.DirectStateDirtyFlags), "every direct dirty word");
    std::memcpy(w.Urb, image.UrbState.Dw, sizeof(w.Urb));
    std::memcpy(w.VertexShader, image.VertexShader.Dw, sizeof(w.VertexShader));
    std::memcpy(w.GeometryShader, image.GeometryShader.Dw, sizeof(w.GeometryShader));
    std::memcpy(w.Clipper, image.Clipper.Dw, sizeof(w.Clipper));
    std::memcpy(w.Windower, image.Windower.Dw, sizeof(w.Windower));
    std::memcpy(w.Setup, image.StripsAndFans.Dw, sizeof(w.Setup));
    std::memcpy(w.Direct, image.DirectStateDirtyFlags, sizeof(w.Direct));
    w.PendingFlush = s.PendingFlush;
    w.DummyTag = s.DummyTag;
    w.Threads[0] = s.VertexShaderThreads;
    w.Threads[1] = s.GeometryShaderThreads;
    w.Threads[2] = s.WindowerThreads;
}

void CGen6PrivateStateProcessor::PutPairStateWords(const SPairStateWords& w)
{
    G6HDL::S3DStateContext& image = Image();
    SGen6SoftwareState& s = Soft();
    std::memcpy(image.UrbState.Dw, w.Urb, sizeof(w.Urb));
    std::memcpy(image.VertexShader.Dw, w.VertexShader, sizeof(w.VertexShader));
    std::memcpy(image.GeometryShader.Dw, w.GeometryShader, sizeof(w.GeometryShader));
    std::memcpy(image.Clipper.Dw, w.Clipper, sizeof(w.Clipper));
    std::memcpy(image.Windower.Dw, w.Windower, sizeof(w.Windower));
    std::memcpy(image.StripsAndFans.Dw, w.Setup, sizeof(w.Setup));
    std::memcpy(image.DirectStateDirtyFlags, w.Direct, sizeof(w.Direct));
    s.PendingFlush = w.PendingFlush;
    s.DummyTag = w.DummyTag;
    s.VertexShaderThreads = w.Threads[0];
    s.GeometryShaderThreads = w.Threads[1];
    s.WindowerThreads = w.Threads[2];
}

// Lists what the unit steps depend on, so that equal keys mean equal results. It has to be built
// after the kernel fetches, because it reads the cache's current entries, and before the steps
// run, because it takes the words they are about to change.
void CGen6PrivateStateProcessor::BuildPairStateKey(uint64_t c, SPairStateKey& key) const
{
    // Every byte of the key is a field written here (no padding), so the key is not cleared first.
    static_assert(std::has_unique_object_representations_v<SPairStateKey>, "a key without padding");
    const SStateProcessorContext& api = ApiRecord();
    const SGen6SoftwareState& s = Soft();
    const CGen6StateProcessorCache* cache = AsGen6Cache(m_pCache);
    key.Context = &api;
    key.Generation = m_PairInputGeneration;
    key.Shaders[0] = api.VertexShader;
    key.Shaders[1] = api.DomainShader;
    key.Shaders[2] = api.GeometryShader;
    key.Shaders[3] = api.PixelShader;
    key.Shaders[4] = api.StreamOutput;
    if (cache != nullptr)
    {
        const CGen6VertexShaderKernelProgramCacheData* vs = cache->GetVertexShaderEntry();
        const CGen6GeometryShaderKernelProgramCacheData* gs = cache->GetGeometryShaderEntry();
        const CGen6PixelShaderKernelProgramCacheData* ps = cache->GetPixelShaderEntry();
        key.Entries[0] = vs;
        key.Entries[1] = gs;
        key.Entries[2] = ps;
        // An entry, its program and its address are recorded separately. The same entry may come
        // to hold another program or lie at another address, and either must count as a different
        // key because the unit states depend on them.
        key.Programs[0] = vs != nullptr ? vs->GetKernelProgram() : nullptr;
        key.Programs[1] = gs != nullptr ? gs->GetProgram() : nullptr;
        key.Programs[2] = ps != nullptr ? ps->GetProgram() : nullptr;
        key.Addresses[0] = cache->GetEntryAddress(vs);
        key.Addresses[1] = cache->GetEntryAddress(gs);
        key.Addresses[2] = cache->GetEntryAddress(ps);
    }
    else
    {
        // The key is a reused member, so without a cache these arrays must be zeroed; otherwise
        // they would keep pointers from an earlier bind.
        std::memset(key.Entries, 0, sizeof(key.Entries));
        std::memset(key.Programs, 0, sizeof(key.Programs));
        std::memset(key.Addresses, 0, sizeof(key.Addresses));
    }
    // The whole bind word is stored here, unlike in BindDirectState. Two binds that differ only in
    // a constants or binding table bit therefore get separate entries.
    key.Bind = c;
    key.ApiDirty = api.DirtyFlags;
    key.Gen6Dirty = s.Gen6DirtyFlags;
    TakeWorkarounds(key.Workarounds);
    std::memcpy(key.Summary, &s.StageSummary, sizeof(key.Summary));
    key.Rasterization = IsRasterizationEnabled() ? 1 : 0;
    // Like every other byte of the key this one is compared, so it is given a fixed value.
    key.Pad[0] = 0;
    static_assert(sizeof(key.Blend) == sizeof(Image().BlendState), "every blend entry");
    // The blend entries are not among the words the unit steps write back, but they are an input,
    // so a different blend block has to miss.
    std::memcpy(key.Blend, Image().BlendState, sizeof(key.Blend));
    TakePairStateWords(key.Before);
}

void CGen6PrivateStateProcessor::TakeWorkarounds(uint8_t (&table)[kPairWorkaroundBytes]) const
{
    const GhalInterface* client = m_pContext != nullptr ? m_pContext->GetClient() : nullptr;
    // The bytes after the table are zeroed first, then the first of them is set to 1 if a table
    // exists. This keeps a client whose table is all zero apart from having no table at all, which
    // would otherwise give the same key. kPairWorkaroundBytes must be larger than
    // kWorkaroundTableSize for that byte to exist.
    std::memset(table + kWorkaroundTableSize, 0, kPairWorkaroundBytes - kWorkaroundTableSize);
    if (client != nullptr && client->m_pWaTable != nullptr)
    {
        std::memcpy(table, client->m_pWaTable, kWorkaroundTableSize);
        table[kWorkaroundTableSize] = 1;
    }
    else
    {
        std::memset(table, 0, kWorkaroundTableSize);
    }
}

// Empties both tables at once. The match and mismatch counters and the two next-entry indexes are
// left as they are, so filling goes on from the slot that was due.
void CGen6PrivateStateProcessor::ForgetPairStates()
{
    for (SPairStateEntry& e : m_PairStates)
    {
        e.Valid = 0;
    }
    for (SPairDirectEntry& e : m_PairDirect)
    {
        e.Valid = 0;
    }
    MovePairInputGeneration();
}

RETVAL CGen6PrivateStateProcessor::BindPairUnitStates(uint64_t c)
{
    // A match skips the cache's kernel-field fetches too: the steps run afresh fetch them again first.
    if (!HasContext() || m_PairStateMode == EPairStateMode::Off || m_PairInputsChanged || !Any(c, kPairUnitSteps))
    {
        return DerivePairUnitStates(c);
    }
    BuildPairStateKey(c, m_PairKey);
    if (SPairStateEntry* e = FindKeptEntry(m_PairStates, m_PairKey))
    {
        ++m_KeptPairStates;
        if (m_PairStateMode != EPairStateMode::Verify)
        {
            PutPairStateWords(e->After);
            // A kept entry exists only after a successful derivation, so success can be returned
            // without storing the code. BindDirectState differs here and hands back the stored
            // result.
            return RETVAL_SUCCESS;
        }
        // The kept words against the steps run afresh on the same context.
        return DeriveAgainstKept(
            *reinterpret_cast<SGen6StateProcessorContext*>(&ApiRecord()), m_PairStateMismatches,
            [&] { PutPairStateWords(e->After); }, [&] { return DerivePairUnitStates(c); },
            [](RETVAL r) { return Succeeded(r); });
    }
    // The slot is taken before the steps run, so a failed derivation still uses up a turn and
    // leaves that slot empty.
    SPairStateEntry& e = NextEntry(m_PairStates, m_PairStateNext);
    const RETVAL r = DerivePairUnitStates(c);
    if (Succeeded(r))
    {
        std::memcpy(&e.Key, &m_PairKey, sizeof(m_PairKey));
        TakePairStateWords(e.After);
        e.Valid = 1;
    }
    return r;
}

// Records the stages as bound. It is called only when the whole bind succeeded: if a failed bind
// updated these values, the next one would see no change of stage and would not mark that stage's
// blocks again.
void CGen6PrivateStateProcessor::SyncIndirectState()
{
    if (!HasContext())
    {
        return;
    }
    const SGen6StageSummary& s = Soft().StageSummary;
    m_LastStages[0] = s.VertexShaderBound;
    m_LastStages[1] = s.GeometryStageNeeded;
    m_LastStages[2] = s.PixelShaderBound;
    m_LastConstantUrb[0] = s.VertexConstantUrbBuffer;
    m_LastConstantUrb[1] = s.GeometryConstantUrbBuffer;
    m_LastConstantUrb[2] = s.PixelConstantUrbBuffer;
    m_LastRasterizationEnabled = Soft().RasterizationEnabled;
}

// Rebuilds a summary from the values SyncIndirectState stored, so it describes the last successful
// bind even if the context's own summary has been refreshed since.
SGen6StageSummary CGen6PrivateStateProcessor::GetLastBoundStageSummary() const
{
    SGen6StageSummary s = {};
    s.VertexShaderBound = m_LastStages[0];
    s.GeometryStageNeeded = m_LastStages[1];
    s.PixelShaderBound = m_LastStages[2];
    s.VertexConstantUrbBuffer = m_LastConstantUrb[0];
    s.GeometryConstantUrbBuffer = m_LastConstantUrb[1];
    s.PixelConstantUrbBuffer = m_LastConstantUrb[2];
    return s;
}

RETVAL CGen6PrivateStateProcessor::BindPipeline()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    // A bind that moves the generation neither takes nor keeps pair state: only swaps do.
    m_PairInputsChanged = (ApiRecord().DirtyFlags & ~kPairShaderBits) != 0 || Soft().Gen6DirtyFlags != 0;
    // Only shader bits may be dirty for a swap. With just the vertex and pixel shader bits set,
    // masking leaves 0 and the generation stays; one more bit, such as the colour buffers, or any
    // generation 6 bit, moves it on.
    if (m_PairInputsChanged)
    {
        MovePairInputGeneration();
    }
    SetDirectStateBindPipelineDirtyFlags();
    RETVAL r = RETVAL_SUCCESS;
    if (Any(Soft().BindPipelineDirtyFlags, kDirectSteps))
    {
        r = BindDirectState();
    }
    if (Succeeded(r))
    {
        // The order matters: the summary is refreshed after the direct steps, and the indirect
        // rules then read both that summary and the marks of the direct pass. A failure in the
        // direct steps skips all of this.
        ValidateIndirectState();
        SetIndirectStateBindPipelineDirtyFlags();
        if (Any(Soft().BindPipelineDirtyFlags, kIndirectSteps))
        {
            r = BindIndirectState();
        }
    }
    // Taken only now, because the indirect pass may have added bits, including direct ones such as
    // the depth buffer.
    const uint64_t c = Soft().BindPipelineDirtyFlags;
    if (Succeeded(r) && Any(c, kDirectSteps | kIndirectSteps))
    {
        r = BindDependentDirectState();
    }
    // Scratch space is fetched after the unit states, and only if a kernel or the geometry step
    // was marked.
    if (Succeeded(r) && Any(c, kKernelSteps | Bit(G6_BIND_GEOMETRY_SHADER)))
    {
        CGen6StateProcessorCache* cache = AsGen6Cache(m_pCache);
        r = cache != nullptr ? cache->GetScratchSpace() : RETVAL_FAILURE;
    }
    SGen6SoftwareState& s = Soft();
    if (Succeeded(r))
    {
        SyncIndirectState();
        G6HDL::S3DStateContext& image = Image();
        const G6HDL::S3DStateContext& shadow = GetLastSent().Hw;
        // If bits 31 to 25 of the geometry command's dword 5 differ from what was last sent, the
        // URB command is marked to go out again as well. Comparing with the last sent image rather
        // than the last bound one keeps this right when several binds happen between two
        // emissions.
        if (Any(image.DirectStateDirtyFlags[0], Bit(G6_D0_GEOMETRY_SHADER)) &&
            GetField(image.GeometryShader.Dw[5], 31, 25) != GetField(shadow.GeometryShader.Dw[5], 31, 25))
        {
            MarkDirect(0, G6_D0_URB);
        }
        if (Workaround(42, 0))
        {
            // Only a change from off to on counts. If bit 1 is set now and was clear in the last
            // sent image, a state cache flush is requested; on to on and on to off request none.
            // The scissor bit below follows the same rule.
            const bool viewTransformOn = GetField(image.StripsAndFans.Dw[2], 1, 1) != 0 &&
                                         GetField(shadow.StripsAndFans.Dw[2], 1, 1) == 0;
            const bool scissorOn = GetField(image.StripsAndFans.Dw[3], 11, 11) != 0 &&
                                   GetField(shadow.StripsAndFans.Dw[3], 11, 11) == 0;
            if (viewTransformOn || scissorOn)
            {
                SetIndirectStateCacheFlushEnable(true);
            }
        }
        // The dirty words are cleared only after success, so a failed bind keeps them and is
        // repeated in full. The direct dirty words are left set, because the emission still needs
        // them to know which commands to write.
        ApiRecord().DirtyFlags = 0;
        s.Gen6DirtyFlags = 0;
        s.BindPipelineDirtyFlags = 0;
        image.IndirectStateDirtyFlags[0] = 0;
        image.IndirectStateDirtyFlags[1] = 0;
    }
    else
    {
        // A failed bind may have changed part of the image, so the generation moves on and earlier
        // kept entries no longer match.
        MovePairInputGeneration();
    }
    s.BindSucceeded = Succeeded(r) ? 1 : 0;
    return r;
}

void CGen6PrivateStateProcessor::ResetIndirectState()
{
    if (m_pCache != nullptr)
    {
        // The heaps are reset only if the cache's memory is of the expected kind; the two steps
        // after this run in either case.
        if (auto* manager = AsIndirectStateMemoryManager(m_pCache->GetIndirectStateMemory()))
        {
            manager->ResetAllHeaps();
        }
    }
    // Kept unit words can refer to kernel addresses from before the reset, so they must not match
    // again afterwards.
    MovePairInputGeneration();
    ResetDirtyFlags();
}

} // namespace GHAL3D
