// CGen6PrivateStateProcessor: the vertex-shader, geometry-shader, clipper and windower unit states: the
// binding steps that fill them from the bound shaders, the cache's kernel fields and the API state, the
// field setters they and the clear processor write through, and the windower's colour, stencil and
// viewport queries.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/StateObjects.h"

#include <algorithm>
#include <cstring>

namespace GHAL3D
{

namespace
{

// The constant is 64 bits wide because the result is tested against the 64-bit
// BindPipelineDirtyFlags; shifting a plain int would be undefined from bit 31 or so upwards. The
// bit number must stay below 64.
constexpr uint64_t Bind(uint32_t bit)
{
    return 1ull << bit;
}

uint32_t Flag(bool value)
{
    return value ? 1u : 0u;
}

// Vertices of an input primitive kind of a geometry shader.
uint32_t InputPrimitiveVertices(uint32_t kind)
{
    // An unlisted kind counts as 0 vertices, so in SetGeometryShaderState any geometry shader that
    // can emit at least one vertex then passes the amplification test and gets the lower thread
    // limit.
    switch (kind)
    {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 6: return 3;
    case 3:
    case 5: return 4;
    case 4: return 6;
    default: return 0;
    }
}

// The callers test the result for null and then either skip the kernel fields or go on without a
// program, so a missing cache is an ordinary case here.
CGen6StateProcessorCache* Gen6Cache(CStateProcessorCache* cache)
{
    return AsGen6Cache(cache);
}

} // namespace

// Scratch sizes.

uint32_t CGen6PrivateStateProcessor::ScratchSpaceSizeFor(uint32_t bytes) const
{
    // Zero means that no scratch is used, and it must stay zero: ScratchBoundThreads and the
    // setters test for it to skip the budget and the range check.
    if (bytes == 0)
    {
        return 0;
    }
    // A size between two powers of two takes the larger one, so that no thread's scratch overlaps the next.
    uint64_t size = std::max<uint32_t>(Caps(G6HDL::HWCAPS_SCRATCH_PER_THREAD_MIN), 1u);
    // Doubling starts at the per-thread minimum, held at 1 or more so that the loop can't stay at
    // zero. With a minimum of 1024, a request of 3000 goes 1024, 2048, 4096 and returns 4096. The
    // 64-bit counter keeps a request above 2^31 from wrapping to zero, and the return saturates
    // instead.
    while (size < bytes)
    {
        size <<= 1;
    }
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// Expects a size already rounded by ScratchSpaceSizeFor. Rounding can carry a request past the
// per-thread maximum, and that is caught here. A granularity of zero means no alignment rule, and
// testing it first also avoids a division by zero. Callers let a size of zero pass without asking.
bool CGen6PrivateStateProcessor::ScratchSizeValid(uint32_t bytes) const
{
    const uint32_t granularity = Caps(G6HDL::HWCAPS_SCRATCH_ALIGNMENT);
    return bytes >= Caps(G6HDL::HWCAPS_SCRATCH_PER_THREAD_MIN) && bytes <= Caps(G6HDL::HWCAPS_SCRATCH_PER_THREAD_MAX) &&
           (granularity == 0 || bytes % granularity == 0);
}

// Encodes a size as the base-two logarithm of its number of alignment units. With 1024-byte units,
// 4096 bytes are 4 units, so the result is 2.
uint32_t CGen6PrivateStateProcessor::ScratchField(uint32_t bytes) const
{
    if (bytes == 0)
    {
        return 0;
    }
    const uint32_t granularity = std::max<uint32_t>(Caps(G6HDL::HWCAPS_SCRATCH_ALIGNMENT), 1u);
    const uint32_t units = bytes / granularity;
    // One unit is 2^0 and falls through to the final return of 0, which is its proper code. Counts
    // that are no power of two, or above 2^11 units, end there too, so the result alone doesn't
    // tell these cases from no scratch.
    for (uint32_t field = 1; field <= 11; ++field)
    {
        if (units == (1u << field))
        {
            return field;
        }
    }
    return 0;
}

// Lowers a thread count until all threads' scratch fits the budget. With a budget of 65536 bytes
// and 3000 bytes per thread rounded to 4096, 60 threads become 16. The three words are indices of
// capability entries, not values, so that each unit can pass its own limits.
uint32_t CGen6PrivateStateProcessor::ScratchBoundThreads(uint32_t threads, uint32_t perThread, uint32_t budgetWord,
                                                         uint32_t minimumWord, uint32_t maximumWord) const
{
    // The division must use the rounded size, since that is what the per-thread field tells the
    // hardware; dividing by the raw request would allow too many threads.
    const uint32_t s = ScratchSpaceSizeFor(perThread);
    if (s != 0)
    {
        threads = std::min(threads, Caps(budgetWord) / s);
        threads = std::min(threads, Caps(maximumWord));
    }
    // The minimum is applied last and so wins over the budget. It also lifts a result of zero,
    // which arises when one thread's scratch exceeds the whole budget.
    return std::max(threads, Caps(minimumWord));
}

// Picks the bound stage whose outputs reach the rasterizer: geometry before domain before vertex.
// The result is null when none of the three is bound, so callers have to test it.
const CShader* CGen6PrivateStateProcessor::LastPreRasterShader() const
{
    const SStateProcessorContext& api = ApiRecord();
    if (api.GeometryShader != nullptr)
    {
        return static_cast<const CShader*>(api.GeometryShader);
    }
    if (api.DomainShader != nullptr)
    {
        return static_cast<const CShader*>(api.DomainShader);
    }
    return static_cast<const CShader*>(api.VertexShader);
}

// The windower's kernel fields kept per input.

void CGen6PrivateStateProcessor::ApplyWindowerKernelFields()
{
    // Without a context there is no image to compare, and without a cache there are no fields to
    // use as a key, so the memo is bypassed.
    const CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    if (!HasContext() || cache == nullptr)
    {
        DeriveWindowerKernelFields();
        return;
    }
    G6HDL::S3DStateContext& image = Image();
    const SGen6WindowerKernelFields& fields = cache->GetWindowerKernelFields();
    // These two workarounds change what the setters encode: 12,4 selects the scratch encoding and
    // 45,5 forces the binding table count to zero. They are part of the key because the same
    // kernel fields would otherwise give a different image.
    const uint8_t workarounds = static_cast<uint8_t>((Workaround(12, 4) ? 1 : 0) | (Workaround(45, 5) ? 2 : 0));
    // Entries are compared and copied as raw bytes, so the sizes must match exactly or part of a
    // command would be left out of the key or the result. Differing padding bytes can only cause a
    // miss and a fresh derivation, not a wrong hit.
    static_assert(sizeof(SWindowerFieldMemo::Fields) == sizeof(SGen6WindowerKernelFields), "every kernel field");
    static_assert(sizeof(SWindowerFieldMemo::Windower) == sizeof(image.Windower.Dw), "every windower dword");
    static_assert(sizeof(SWindowerFieldMemo::Setup) == sizeof(image.StripsAndFans.Dw), "the whole setup command");
    // A hit needs the same inputs and also the same starting image and dirty word. The setters
    // change single bit fields and some mark only on change, so the outcome depends on what was
    // there before. The short comparisons come first to reject most entries before the memory
    // compares.
    for (const SWindowerFieldMemo& m : m_WindowerFieldMemos)
    {
        if (m.Valid != 0 && m.Workarounds == workarounds && m.Direct0Before == image.DirectStateDirtyFlags[0] &&
            std::memcmp(m.Fields, &fields, sizeof(m.Fields)) == 0 &&
            std::memcmp(m.WindowerBefore, image.Windower.Dw, sizeof(m.WindowerBefore)) == 0 &&
            std::memcmp(m.SetupBefore, image.StripsAndFans.Dw, sizeof(m.SetupBefore)) == 0)
        {
            // A hit replays the result of an earlier derivation, including its dirty bits.
            // Overwriting the whole dirty word loses nothing, because its earlier value was just
            // found equal to the one the entry started from.
            std::memcpy(image.Windower.Dw, m.Windower, sizeof(m.Windower));
            std::memcpy(image.StripsAndFans.Dw, m.Setup, sizeof(m.Setup));
            image.DirectStateDirtyFlags[0] = m.Direct0;
            ++m_KeptWindowerFields;
            return;
        }
    }
    // Entries are replaced in turn, whatever their age of last use. The reference is taken before
    // the index moves on, so the entry filled below is the one just given up.
    SWindowerFieldMemo& m = m_WindowerFieldMemos[m_WindowerFieldMemoNext];
    m_WindowerFieldMemoNext = (m_WindowerFieldMemoNext + 1) % kSetupMemoEntries;
    m.Workarounds = workarounds;
    std::memcpy(m.Fields, &fields, sizeof(m.Fields));
    std::memcpy(m.WindowerBefore, image.Windower.Dw, sizeof(m.WindowerBefore));
    std::memcpy(m.SetupBefore, image.StripsAndFans.Dw, sizeof(m.SetupBefore));
    m.Direct0Before = image.DirectStateDirtyFlags[0];
    // The starting state has to be saved above this call and the result below it. If
    // DeriveWindowerKernelFields comes to write outside the windower dwords, the setup dwords and
    // dirty word 0, or to depend on further changing state, the memo must cover that as well,
    // since a hit skips the call.
    DeriveWindowerKernelFields();
    std::memcpy(m.Windower, image.Windower.Dw, sizeof(m.Windower));
    std::memcpy(m.Setup, image.StripsAndFans.Dw, sizeof(m.Setup));
    m.Direct0 = image.DirectStateDirtyFlags[0];
    m.Valid = 1;
}

// Vertex-shader state.

void CGen6PrivateStateProcessor::ApplyVertexKernelFields()
{
    const CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    if (cache == nullptr)
    {
        return;
    }
    // Each setter checks its own value and leaves its field alone if the value is out of range, so
    // one rejected field doesn't stop the others. The sampler and thread counts are not among the
    // cached fields; SetVertexShaderState works them out.
    const SGen6StageKernelFields& f = cache->GetVertexKernelFields();
    SetVertexShaderKernelPointer(f.KernelPointer);
    SetVertexShaderKernelSingleProgramFlow(f.SingleProgramFlow);
    SetVertexShaderBindingTableEntryCount(f.BindingTableEntryCount);
    SetVertexShaderScratchSpacePerThread(f.ScratchSpacePerThread);
    SetVertexShaderURBPayloadStartRegister(f.URBPayloadStartRegister);
    SetVertexShaderVertexURBEntryReadLocation(f.URBReadOffset, f.URBReadLength);
}

// Fills the vertex unit, redoing the kernel, sampler and thread parts only when their bind flags
// are set. A failed kernel lookup returns before the unit's fields are touched here, leaving the
// state of the previous draw.
RETVAL CGen6PrivateStateProcessor::SetVertexShaderState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    const uint64_t bind = Soft().BindPipelineDirtyFlags;
    const bool kernel = (bind & Bind(G6_BIND_KERNEL_VS)) != 0;
    if (kernel && cache != nullptr)
    {
        // This lookup has to run first: the kernel fields applied next and the cache entry read
        // for the thread count both come from the cache it updates.
        const RETVAL r = cache->GetVertexShaderKernelState();
        if (Failed(r))
        {
            return r;
        }
        ApplyVertexKernelFields();
    }
    // The count comes from the shader's declarations, not from the samplers bound in the API. No
    // shader, or one without declarations, writes zero and so clears the count of an earlier
    // shader.
    if ((bind & Bind(G6_BIND_SAMPLERS_VS)) != 0)
    {
        const CShader* vs = static_cast<const CShader*>(ApiRecord().VertexShader);
        const CShaderDecl* samplers = vs != nullptr ? vs->GetSamplerDeclarations() : nullptr;
        SetVertexShaderSamplerCount(samplers != nullptr ? samplers->GetCount() : 0);
    }
    if (kernel)
    {
        // The full thread count applies unless the kernel spills to scratch memory, in which case
        // the budget bounds it. A missing cache, entry or program also leaves the maximum.
        uint32_t threads = Caps(G6HDL::HWCAPS_VS_THREADS_MAX);
        const CGen6VertexShaderKernelProgramCacheData* entry = cache != nullptr ? cache->GetVertexShaderEntry() : nullptr;
        const CGen6KernelProgram* program = entry != nullptr ? entry->GetKernelProgram() : nullptr;
        if (program != nullptr && program->GetPerThreadScratchSpaceSize() != 0)
        {
            threads = ScratchBoundThreads(threads, program->GetPerThreadScratchSpaceSize(), G6HDL::HWCAPS_VS_SCRATCH_BUDGET,
                                          G6HDL::HWCAPS_VS_THREADS_MIN, G6HDL::HWCAPS_VS_THREADS_MAX);
        }
        // The chosen count is kept in the software state apart from the image. The setter stores
        // it as count minus one and ignores values outside the capability range.
        Soft().VertexShaderThreads = threads;
        SetVertexShaderMaximumThreads(threads);
    }
    // This runs on every call, without a bind flag. It costs little, because the setter marks the
    // unit dirty only when the bit really changes.
    SetVertexShaderVertexCacheEnable(!Workaround(15, 5));
    return RETVAL_SUCCESS;
}

// Geometry-shader state.

void CGen6PrivateStateProcessor::ApplyGeometryKernelFields()
{
    // Applies the cached fields that don't depend on the draw. The address of a live kernel is
    // missing on purpose from this list: it varies with topology and rasterization, so
    // SetGeometryShaderState writes it afterwards.
    const CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    if (cache == nullptr)
    {
        return;
    }
    const SGen6StageKernelFields& f = cache->GetGeometryKernelFields();
    SetGeometryShaderKernelSingleProgramFlow(f.SingleProgramFlow);
    SetGeometryShaderBindingTableEntryCount(f.BindingTableEntryCount);
    SetGeometryShaderScratchSpacePerThread(f.ScratchSpacePerThread);
    SetGeometryShaderURBPayloadStartRegister(f.URBPayloadStartRegister);
    SetGeometryShaderReorderEnable(f.ReorderEnable);
    SetGeometryShaderDiscardAdjacencyEnable(f.DiscardAdjacencyEnable);
    SetGeometryShaderSVBIPayloadEnable(f.SVBIPayloadEnable);
    if (Soft().StageSummary.GeometryStageNeeded == 0 || cache->GetGeometryShaderEntry() == nullptr)
    {
        // Address zero also clears the unit's enable bit in dword 6, which turns the stage off.
        // The read location is set to offset 0 and length 1, provided that this lies within the
        // capability bounds.
        SetGeometryShaderKernelPointer(0);
        SetGeometryShaderVertexURBEntryReadLocation(0, 1);
    }
}

// Fills the geometry unit for both a bound geometry shader and a program that only streams out
// vertices. Unlike the vertex step, it asks the cache on every call, because the kernel depends on
// more than the bound shader. An unusable topology reports failure but still writes the remaining
// fields.
RETVAL CGen6PrivateStateProcessor::SetGeometryShaderState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    RETVAL r = RETVAL_SUCCESS;
    if (cache != nullptr)
    {
        r = cache->GetGeometryShaderKernelState();
        if (Failed(r))
        {
            return r;
        }
        ApplyGeometryKernelFields();
    }
    const SStateProcessorContext& api = ApiRecord();
    const CGeometryShader* gs = static_cast<const CGeometryShader*>(api.GeometryShader);
    const CGen6GeometryShaderKernelProgramCacheData* entry = cache != nullptr ? cache->GetGeometryShaderEntry() : nullptr;
    const CGen6GeometryShaderKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;
    const bool rasterization = IsRasterizationEnabled();

    // The limits are applied in order: the capability maximum, the fixed limits under
    // rasterization, the scratch budget, and last the minimum, which wins over them all.
    uint32_t threads = Caps(G6HDL::HWCAPS_GS_THREADS_MAX);
    if (rasterization)
    {
        if (Workaround(24, 2))
        {
            threads = 28;
        }
        // This covers shaders that can emit more vertices than they take in. Input kind 2 has 3
        // vertices, so a maximum output of 4 gives 20 threads and one of 3 doesn't. The test
        // follows the workaround so that 20 replaces 28 when both apply.
        if (gs != nullptr && gs->GetMaxOutputVertexCount() > InputPrimitiveVertices(gs->GetInputPrimitive()))
        {
            threads = 20;
        }
    }
    const uint32_t scratch = program != nullptr ? ScratchSpaceSizeFor(program->GetPerThreadScratchSpaceSize()) : 0;
    if (scratch != 0)
    {
        // The scratch size is already rounded and known to be nonzero, so the division can't fail.
        // A scratch of 8192 bytes in a budget of 131072 leaves at most 16 threads.
        threads = std::min(threads, Caps(G6HDL::HWCAPS_GS_SCRATCH_BUDGET) / scratch);
    }
    threads = std::max(threads, Caps(G6HDL::HWCAPS_GS_THREADS_MIN));
    Soft().GeometryShaderThreads = threads;
    SetGeometryShaderMaximumThreads(threads);

    // These two parts go by the API's own dirty flags, while the kernel part below goes by the
    // bind flags. The two sets number their bits differently, so DirtyBit and Bind must not be
    // exchanged.
    const uint64_t dirty = api.DirtyFlags;
    if ((dirty & (DirtyBit(DIRTY_PIXEL_SHADER) | DirtyBit(DIRTY_DEPTH_STENCIL_STATE) |
                  DirtyBit(DIRTY_DEPTH_STENCIL_STATE_DATA))) != 0)
    {
        SetGeometryShaderRenderHintEnable(rasterization);
        SetGeometryShaderSVBIPostIncrementEnable(false);
    }
    if ((dirty & DirtyBit(DIRTY_GEOMETRY_SHADER)) != 0)
    {
        const CShaderDecl* samplers = gs != nullptr ? gs->GetSamplerDeclarations() : nullptr;
        SetGeometryShaderSamplerCount(samplers != nullptr ? samplers->GetCount() : 0);
    }

    const uint64_t bind = Soft().BindPipelineDirtyFlags;
    // Kernel flags are addressed relative to the vertex one: 3 further is geometry here, and
    // SetWindowerState uses 4 further for pixel, so the order of the enumeration matters. A
    // non-null program implies a non-null cache, which is why the cache is used below without
    // another test.
    if ((bind & (Bind(G6_BIND_GEOMETRY_SHADER) | Bind(G6_BIND_KERNEL_VS + 3))) != 0 && program != nullptr)
    {
        // With a geometry shader bound, its own stream output counts and the one set in the API is
        // ignored.
        const CStreamOutput* so = gs != nullptr ? gs->GetStreamOutput() : static_cast<const CStreamOutput*>(api.StreamOutput);
        uint32_t offset = program->GetURBEntryReadOffset();
        uint32_t length = program->GetURBEntryReadLength();
        const uint32_t t = api.PrimitiveTopology;
        // Without a geometry shader the program only streams out, and its read range depends on
        // the primitive type, so the general offset and length read above are replaced.
        if (gs == nullptr && so != nullptr)
        {
            // The stream-output-only program has a kernel per list type: points, lines, triangles.
            const int list = t <= 1 ? 0 : t <= 8 ? 1 : (t >= 10 && t <= 16) || t == 19 || t == 20 ? 2 : -1;
            // Topology 5 gives list 1 and topology 13 gives list 2, while 9, 17, 18 and anything
            // above 20 have no kernel. The failure is only recorded, and the zero range is raised
            // to the minimums further down.
            if (list < 0)
            {
                r = RETVAL_FAILURE;
                offset = 0;
                length = 0;
            }
            else
            {
                offset = program->GetStreamOutputURBEntryReadOffset(unsigned(list));
                length = program->GetStreamOutputURBEntryReadLength(unsigned(list));
            }
        }
        // The kernel lies in the geometry entry's block; without stream-output data there is none to name.
        // The program names the kernel and variant of the draw within it.
        const uint64_t kernel = cache->GetGeometryKernelAddress() + program->GetGSKernelProgramOffset(t, rasterization);
        // An ordinary geometry shader without stream output takes the kernel address, as only a
        // stream output object that lacks its data gives zero. The setter then clears the enable
        // bit together with the pointer.
        const uint64_t pointer = so != nullptr && so->GetPrivateData() == nullptr ? 0 : kernel;
        SetGeometryShaderKernelPointer(pointer);
        // Clamping is needed because the setter rejects an out-of-range pair as a whole instead of
        // adjusting it, which would leave the previous kernel's read range in place.
        offset = std::clamp(offset, Caps(G6HDL::HWCAPS_GS_URB_READ_OFFSET_MIN), Caps(G6HDL::HWCAPS_GS_URB_READ_OFFSET_MAX));
        length = std::clamp(length, Caps(G6HDL::HWCAPS_GS_URB_READ_LENGTH_MIN), Caps(G6HDL::HWCAPS_GS_URB_READ_LENGTH_MAX));
        SetGeometryShaderVertexURBEntryReadLocation(offset, length);
    }
    return r;
}

// Clipper state.

bool CGen6PrivateStateProcessor::GetClipperEnableAndMode(uint32_t& mode)
{
    // The mode is written first so that the caller gets a defined value on every path. The base
    // enable is bit 28 of the stored clipper dword 2; this method only reads the image and leaves
    // the writing to SetClipperState.
    mode = 0;
    if (!HasContext())
    {
        return false;
    }
    const uint32_t d2 = Image().Clipper.Dw[2];
    const bool enable = GetField(d2, 28, 28) != 0;
    // SetClipperState chooses fixed values when rasterization is off, so the topology doesn't
    // matter in that case.
    if (!IsRasterizationEnabled())
    {
        return enable;
    }
    const SStateProcessorContext& api = ApiRecord();
    uint32_t topology = api.PrimitiveTopology;
    // What counts is the topology that arrives at the clipper: a geometry shader's output if there
    // is one, otherwise the draw's topology brought to a plainer form.
    if (api.GeometryShader != nullptr)
    {
        topology = static_cast<const CGeometryShader*>(api.GeometryShader)->GetOutputTopology();
    }
    else if (api.StreamOutput != nullptr)
    {
        // These replacements keep the primitive kind worked out below: 3 and 2 are both kind 1,
        // and 11 and 10 are both kind 2.
        topology = topology == 3 ? 2 : topology == 8 ? 4 : topology == 11 ? 10 : topology == 13 ? 12 : topology;
    }
    else
    {
        // Here the replacement can change the kind: 17 and 18 would fall into kind 3, but as 19
        // they are handled as kind 2. Topology 9 stays in kind 1 when it becomes 4.
        topology = topology == 9 ? 4 : (topology == 17 || topology == 18) ? 19 : topology;
    }
    const uint32_t kind = topology <= 1 ? 0 : topology <= 9 ? 1 : (topology <= 16 || topology == 19) ? 2
                          : (topology <= 21) ? 3 : 4;
    // For kinds 0 to 2 the mode stays 0. Either of bits 26 and 27 forces clipping on when a vertex
    // shader is bound, even if bit 28 is clear; with both bits clear, bit 28 decides alone.
    if (kind < 3)
    {
        if (GetField(d2, 27, 27) == 0 && GetField(d2, 26, 26) == 0)
        {
            return enable;
        }
        return api.VertexShader != nullptr ? true : enable;
    }
    // Kinds 3 and 4 are not switched on by bits 26 and 27. They follow bit 28 and use mode 3 when
    // it is set.
    if (enable)
    {
        mode = 3;
    }
    return enable;
}

// Builds the clipper command in steps that each mark the unit when something changed: enable and
// mode, point widths, array index limits with the clip and cull masks, and the barycentric enable.
// A missing context counts as success here, while the other unit steps report failure.
RETVAL CGen6PrivateStateProcessor::SetClipperState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    const SStateProcessorContext& api = ApiRecord();
    uint32_t* d = image.Clipper.Dw;
    uint32_t mode = 0;
    bool enable = GetClipperEnableAndMode(mode);
    if (IsRasterizationEnabled())
    {
        // Bit 9 overrides whichever mode the topology gave, but only while clipping is enabled.
        if (enable && GetField(d[2], 9, 9) != 0)
        {
            mode = 4;
        }
        bool changed = SetField(d[2], 31, 31, Flag(enable));
        // SetField stands on the left of the or operator on purpose. With the operands exchanged,
        // a change already found would short-circuit the expression and this field would not be
        // written. The same order is kept wherever changes are gathered in this code.
        changed = SetField(d[2], 15, 13, mode) || changed;
        if (changed)
        {
            MarkDirect(0, G6_D0_CLIPPER);
        }
    }
    else
    {
        // Without rasterization the clipper is switched on in mode 3. This path marks the unit on
        // every call without comparing.
        SetField(d[1], 10, 10, 0);
        SetField(d[2], 31, 31, 1);
        SetField(d[2], 15, 13, 3);
        MarkDirect(0, G6_D0_CLIPPER);
    }

    if ((api.DirtyFlags & DirtyBit(DIRTY_POINT_WIDTH)) != 0)
    {
        // Converts a width to unsigned fixed point with 3 fraction bits, truncating: 1.0 becomes 8
        // and 1.3 becomes 10. The result is held to 0 through 2047, the range of the 11-bit
        // fields. Negative widths must be caught before the cast, because converting a negative
        // float to an unsigned type is undefined.
        const auto fixed = [](float width) {
            const float v = width * 8.0f;
            return v <= 0.0f ? 0u : v >= 2047.0f ? 2047u : static_cast<uint32_t>(v);
        };
        bool changed = SetField(d[3], 27, 17, fixed(api.PointWidthMin));
        changed = SetField(d[3], 16, 6, fixed(api.PointWidthMax)) || changed;
        if (changed)
        {
            MarkDirect(0, G6_D0_CLIPPER);
        }
    }

    // The defaults hold for a draw that selects neither an array slice nor a viewport: the render
    // target index is forced to zero and only viewport 0 can be reached.
    uint32_t forceZero = 1;
    uint32_t maximumIndex = 0;
    const CGeometryShader* gs = static_cast<const CGeometryShader*>(api.GeometryShader);
    if (gs != nullptr)
    {
        const SShaderPrivateBlock* info = gs->GetPrivateBlock();
        forceZero = Flag(info == nullptr || !info->DeclaresRenderTargetArrayIndex);
        // The field holds the highest index and not the count, so 16 viewports are stored as 15.
        // GetNumberActiveViewports returns at least 1, so the subtraction can't wrap.
        maximumIndex = info != nullptr && info->DeclaresViewportArrayIndex ? GetNumberActiveViewports() - 1 : 0;
    }
    else if (api.VertexUsage46Element != 0)
    {
        forceZero = 0;
        maximumIndex = GetNumberActiveViewports() - 1;
    }
    bool changed = SetField(d[3], 5, 5, forceZero);
    changed = SetField(d[3], 3, 0, maximumIndex) || changed;

    // User clip and cull distances take one bit each, in declaration order.
    uint32_t clip = 0;
    uint32_t cull = 0;
    // One counter serves both masks, so a bit position belongs to either clip or cull. The outputs
    // clip, clip, cull give a clip mask of binary 011 and a cull mask of binary 100.
    uint32_t next = 0;
    const auto take = [&](uint32_t usage) {
        // Each mask field has 8 bits, so further distances after the eighth are ignored.
        if ((usage == SHADER_USAGE_CLIP_DISTANCE || usage == SHADER_USAGE_CULL_DISTANCE) && next < 8)
        {
            (usage == SHADER_USAGE_CLIP_DISTANCE ? clip : cull) |= 1u << next;
            ++next;
        }
    };
    const CShader* last = api.GeometryShader != nullptr ? static_cast<const CShader*>(api.GeometryShader)
                                                        : static_cast<const CShader*>(api.VertexShader);
    const CShaderOutputDecl* outputs = last != nullptr ? last->GetOutputDeclarations() : nullptr;
    if (outputs != nullptr)
    {
        // The records read in place (a record past the array reads as zero, as GetRecord gives it).
        const auto* records = outputs->GetRecords();
        const SShaderOutputDeclType* data = records != nullptr ? records->GetData() : nullptr;
        const unsigned recordCount = data != nullptr ? records->GetCount() : 0;
        // The highest index is inclusive. The count test ends the loop before the first record
        // when nothing is declared, whatever GetHighest returns then.
        for (unsigned r = 0; r <= outputs->GetHighest() && outputs->GetCount() != 0; ++r)
        {
            if (outputs->IsDeclared(r))
            {
                // The record's bits as one word: usage k is bits 5 + 6k to 10 + 6k.
                static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte b holds bits 8b to 8b + 7");
                // The bytes are copied instead of read through a wider pointer, which avoids
                // alignment and aliasing trouble. They arrive in parts of 4, 2 and 1 bytes, so
                // that exactly 7 bytes are read and none beyond them.
                uint64_t bits = 0;
                if (r < recordCount)
                {
                    const uint8_t* b = data[r].Bytes;
                    uint32_t low = 0;
                    uint16_t middle = 0;
                    std::memcpy(&low, b, sizeof(low));
                    std::memcpy(&middle, b + 4, sizeof(middle));
                    bits = low | static_cast<uint64_t>(middle) << 32 | static_cast<uint64_t>(b[6]) << 48;
                }
                for (unsigned k = 0; k < 4; ++k)
                {
                    // Every record carries four usages, taken in ascending order because that
                    // order assigns the mask bits. For k = 2 the shift is 17, which yields bits 17
                    // to 22.
                    take(static_cast<uint32_t>(bits >> (5 + 6 * k)) & 0x3Fu);
                }
            }
        }
    }
    else if (last == nullptr)
    {
        // With neither shader bound, the usages come from the vertex elements. A bound shader
        // without output declarations doesn't get here and contributes no distances.
        for (uint32_t i = 0; i < kVertexElementSlotCount; ++i)
        {
            take(api.VertexElements[i].Usage);
        }
    }
    // The masks are written even when both are zero; otherwise the distances of an earlier shader
    // would stay enabled.
    changed = SetField(d[1], 7, 0, cull) || changed;
    changed = SetField(d[2], 23, 16, clip) || changed;
    if (changed)
    {
        MarkDirect(0, G6_D0_CLIPPER);
    }

    const CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    if (api.PixelShader == nullptr)
    {
        SetClipperNonPerspectiveBarycentricEnable(false);
    }
    else
    {
        const CGen6PixelShaderKernelProgramCacheData* entry = cache != nullptr ? cache->GetPixelShaderEntry() : nullptr;
        const CGen6PixelShaderKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;
        if (program != nullptr && (program->RequiresBarycentricNonPerspectiveCentroid() ||
                                   program->RequiresBarycentricNonPerspectivePixelLocation() ||
                                   program->RequiresBarycentricNonPerspectiveSample()))
        {
            SetClipperNonPerspectiveBarycentricEnable(true);
        }
    }
    return RETVAL_SUCCESS;
}

// Windower state.

void CGen6PrivateStateProcessor::DeriveWindowerKernelFields()
{
    // Sends the cached pixel kernel fields through the individual setters. It is normally reached
    // through ApplyWindowerKernelFields, which skips it when it remembers the result for the same
    // inputs.
    const CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    if (cache == nullptr)
    {
        return;
    }
    const SGen6WindowerKernelFields& f = cache->GetWindowerKernelFields();
    SetWindowerBindingTableEntryCount(f.BindingTableEntryCount);
    SetWindowerScratchSpacePerThread(f.ScratchSpacePerThread);
    SetWindowerKernelComputesDepth(f.ComputesDepth);
    SetWindowerKernelUsesSourceDepth(f.UsesSourceDepth);
    SetWindowerKernelSingleProgramFlow(f.SingleProgramFlow);
    SetWindowerKernelUsesSourceW(f.UsesSourceW);
    SetWindowerPositionXYOffsetSelect(f.PositionXYOffset);
    SetWindowerPositionZWInterpolationMode(f.PositionZWInterpolationMode);
    for (uint32_t m = 0; m < 6; ++m)
    {
        SetWindowerBarycentricInterpolationMode(m, f.BarycentricModes[m]);
    }
    SetWindowerOMaskPresentToRenderTarget(f.OMaskPresent);
    // The smaller of the hardware's kernel count and the array's slot count bounds the loop, so
    // that neither the cached arrays are overrun nor an absent kernel is programmed.
    const uint32_t slots = std::min<uint32_t>(Caps(G6HDL::HWCAPS_WINDOWER_KERNELS), SGen6WindowerKernelFields::kKernelSlots);
    for (uint32_t k = 0; k < slots; ++k)
    {
        SetWindowerKernelPointer(k, f.KernelPointers[k]);
        SetWindowerURBPayloadStartRegister(k, f.URBPayloadStartRegisters[k]);
    }
    SetWindowerMultisampleDispatchMode(f.MultisampleDispatchMode);
    SetWindowerPixelDispatchEnables(f.Dispatch8, f.Dispatch16, f.Dispatch32);
    for (uint32_t a = 0; a < SGen6WindowerKernelFields::kAttributes; ++a)
    {
        // A source of zero means there is nothing to set for this attribute, and then its
        // component overrides aren't applied either.
        if (f.AttributeConstantSource[a] != 0)
        {
            SetStripsFansAttributeConstantSource(a, f.AttributeConstantSource[a]);
            // Each of the low four bits selects one component: a value of 5 overrides the first
            // and the third.
            const uint32_t o = f.AttributeComponentOverrides[a];
            SetStripsFansAttributeComponentOverride(a, (o & 1u) != 0, (o & 2u) != 0, (o & 4u) != 0, (o & 8u) != 0);
        }
    }
}

// Fills the windower from the pixel shader, its kernel, and the blend, depth and multisample
// state. The kill result feeds the dispatch decision, so that order must stay. The multisample,
// sampler and thread steps at the end run even when an earlier step has failed.
RETVAL CGen6PrivateStateProcessor::SetWindowerState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    CGen6StateProcessorCache* cache = Gen6Cache(m_pCache);
    const SStateProcessorContext& api = ApiRecord();
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    const uint64_t bind = Soft().BindPipelineDirtyFlags;
    const uint64_t kernelBit = Bind(G6_BIND_KERNEL_VS + 4);
    const CGen6PixelShaderKernelProgramCacheData* entry = cache != nullptr ? cache->GetPixelShaderEntry() : nullptr;
    const CGen6PixelShaderKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;

    RETVAL r = RETVAL_SUCCESS;
    // Having no pixel shader is a valid state and not a failure. Only a bound shader for which the
    // cache holds no program counts as missing, and it skips the kernel, kill and dispatch steps.
    const bool missing = ps != nullptr && program == nullptr;
    if (missing)
    {
        r = RETVAL_FAILURE;
    }
    else
    {
        if ((bind & (kernelBit | Bind(G6_BIND_MULTISAMPLE))) != 0 && cache != nullptr)
        {
            r = cache->GetPixelShaderKernelState();
            if (Succeeded(r))
            {
                ApplyWindowerKernelFields();
            }
        }
        bool kill = false;
        if ((bind & (kernelBit | Bind(G6_BIND_BLEND_STATE) | Bind(G6_BIND_SAMPLERS_VS + 4))) != 0)
        {
            const CBlendState* blend = static_cast<const CBlendState*>(api.BlendState);
            // A bound blend object takes precedence over the separate blend values in the API
            // record.
            const SBlendStateStateData& data = blend != nullptr ? blend->m_Data : api.BlendStateData;
            kill = program != nullptr && ps != nullptr && (ps->KillsPixel() || program->HasOMaskOutput());
            const CShaderDecl* samplers = ps != nullptr ? ps->GetSamplerDeclarations() : nullptr;
            // The search ends at the first sampler that can discard a pixel. Slots the shader
            // doesn't declare are passed over, so a chroma-keyed sampler left bound there has no
            // effect.
            for (unsigned i = 0; samplers != nullptr && i < kSamplerSlotCount && !kill; ++i)
            {
                const CSamplerState* s =
                    samplers->IsDeclared(i) ? static_cast<const CSamplerState*>(api.SamplerStates[SHADER_TYPE_PIXEL][i])
                                            : nullptr;
                kill = s != nullptr && s->m_ChromaKeyEnable != 0 && s->m_ChromaKeyMode < 2;
            }
            // Alpha test and alpha to coverage can drop a pixel after the shader has run, so they
            // count as killing even if the shader itself never discards.
            kill = kill || IsAlphaTestEnabled(0, data) || IsAlphaToCoverageEnabled(data);
            SetWindowerKernelKillsPixel(kill);
        }
        if ((bind & (kernelBit | Bind(G6_BIND_BLEND_STATE) | Bind(G6_BIND_DEPTH_STENCIL_STATE) |
                     Bind(G6_BIND_SAMPLERS_VS + 4))) != 0 ||
            (Soft().Gen6DirtyFlags & (1u << G6DIRTY_COLOR_WRITE_ENABLE)) != 0 ||
            (api.DirtyFlags & DirtyBit(DIRTY_COLOR_BUFFERS)) != 0)
        {
            bool dispatch = false;
            if (ps != nullptr)
            {
                // Pixel threads run only if something can come of them. With colour writes
                // switched off, a shader that only outputs colour gives false here and isn't
                // dispatched. Computed depth counts only while depth or stencil can be written,
                // whereas stores and atomics count regardless of the render targets.
                dispatch = kill || (ps->ComputesDepth() && (IsEffectiveDepthWrite() || GetStencilBufferWriteEnable())) ||
                           IsColorWriteEnable(ps) || ps->HasStoreOrAtomicInstructions() || ps->KillsPixel() ||
                           ps->GetEarlyDepthStencilMode() == 1;
            }
            SetWindowerThreadDispatchEnable(dispatch);
            // The depth step runs even after a kernel failure, but its result is taken only if all
            // went well before, so the caller sees the first error.
            const RETVAL depth = SetWindowerDepthState();
            r = Succeeded(r) ? depth : r;
        }
    }

    // The final checks.
    if ((bind & (Bind(G6_BIND_WINDOWER) | Bind(G6_BIND_MULTISAMPLE))) != 0)
    {
        SetWindowerMultisampleRasterizationMode(GetMultisampleRasterizationMode());
    }
    // The pixel shader's declarations supply both values: the number of samplers, and the vector
    // mask, which is on as soon as there is at least one.
    if ((bind & Bind(G6_BIND_SAMPLERS_VS + 4)) != 0)
    {
        const CShaderDecl* samplers = ps != nullptr ? ps->GetSamplerDeclarations() : nullptr;
        const unsigned n = samplers != nullptr ? samplers->GetCount() : 0;
        SetWindowerSamplerCount(n);
        SetWindowerVectorMask(n != 0);
    }
    if ((bind & kernelBit) != 0)
    {
        // This unit starts from a default count and not from its maximum; the maximum is applied
        // only on the scratch path.
        uint32_t threads = Caps(G6HDL::HWCAPS_WM_THREADS_DEFAULT);
        if (program != nullptr && program->GetPerThreadScratchSpaceSize() != 0)
        {
            threads = ScratchBoundThreads(threads, program->GetPerThreadScratchSpaceSize(), G6HDL::HWCAPS_WM_SCRATCH_BUDGET,
                                          G6HDL::HWCAPS_WM_THREADS_MIN, G6HDL::HWCAPS_WM_THREADS_MAX);
        }
        // The software state keeps the count as chosen here. SetWindowerMaximumThreads rounds down
        // to the thread granularity, so the value in the command can be lower.
        Soft().WindowerThreads = threads;
        SetWindowerMaximumThreads(threads);
    }
    return r;
}

// Forms a two-bit mode in which the first enable adds 1 and the second adds 2.
uint32_t CGen6PrivateStateProcessor::GetMultisampleRasterizationMode() const
{
    if (!HasContext())
    {
        return 0;
    }
    const SGen6SoftwareState& sw = Soft();
    const bool first = sw.MultisampleEnable[0] != 0;
    const bool second = sw.MultisampleEnable[1] != 0;
    // With a single sample the first enable has no effect. If only the first is on, 4 samples give
    // mode 1 but 1 sample gives mode 0.
    if (sw.SampleCount == 1)
    {
        return second ? 2u : 0u;
    }
    if (first)
    {
        return second ? 3u : 1u;
    }
    return second ? 2u : 0u;
}

// Answers whether the shader's colour can reach any buffer; SetWindowerState uses it to decide on
// thread dispatch. The global colour write switch is tested first because it overrules all
// targets.
bool CGen6PrivateStateProcessor::IsColorWriteEnable(const CPixelShader* ps) const
{
    if (!HasContext() || Soft().ColorWriteEnable == 0 || ps == nullptr || ps->GetRenderTargetCount() == 0)
    {
        return false;
    }
    const unsigned highest = ps->GetMaxRenderTargetIndex();
    // A highest index of 0xFFFFFFFF stands for no target at all. It is tested in the loop
    // condition, since rt would otherwise start counting towards it. The scan also ends after
    // index 9.
    for (unsigned rt = 0; highest != 0xFFFFFFFFu && rt <= highest && rt <= 9; ++rt)
    {
        if (IsRenderTargetWritten(rt, ps))
        {
            return true;
        }
    }
    return false;
}

bool CGen6PrivateStateProcessor::IsRenderTargetWritten(unsigned int rt, const CPixelShader* ps) const
{
    if (!HasContext() || Soft().ColorWriteEnable == 0 || ps == nullptr || !ps->GetRenderTargetActive(rt))
    {
        return false;
    }
    // The shader's output number and the colour buffer slot can differ, and buffer and write mask
    // belong to the slot. Output 0 with usage index 2 is checked against slot 2.
    const unsigned u = ps->GetRenderTargetUsageIndex(rt);
    const SStateProcessorContext& api = ApiRecord();
    if (u >= kColorBufferSlotCount || api.ColorBufferStates[u] == nullptr)
    {
        return false;
    }
    const CBlendState* blend = static_cast<const CBlendState*>(api.BlendState);
    // A blend object answers through its four channel enables, any one of which is enough. Without
    // one, the blend image is read, whose four bits work the other way round: they disable
    // channels, so only 0xF means that nothing is written.
    if (blend != nullptr)
    {
        const uint8_t* w = blend->m_Data.ColorWriteEnable[u];
        return w[0] != 0 || w[1] != 0 || w[2] != 0 || w[3] != 0;
    }
    return GetField(Image().BlendState[u].Dw[1], 27, 24) != 0xFu;
}

// Decides from the encoded depth-stencil command, so that a bound object and separate API values
// go through the same test.
bool CGen6PrivateStateProcessor::GetStencilBufferWriteEnable() const
{
    if (!HasContext())
    {
        return false;
    }
    uint32_t image[3] = {};
    const SStateProcessorContext& api = ApiRecord();
    const CDepthStencilState* object = static_cast<const CDepthStencilState*>(api.DepthStencilState);
    if (object != nullptr)
    {
        // An object whose hardware block hasn't been created has nothing to decode and counts as
        // not writing.
        if (object->m_pHardwareBlock == nullptr)
        {
            return false;
        }
        std::copy_n(static_cast<const uint32_t*>(object->m_pHardwareBlock), 3, image);
    }
    else
    {
        // The command is built in the local array only for decoding, so asking this question
        // leaves the state image unchanged.
        CreateDepthStencilStateCommand(image, api.DepthStencilStateData);
    }
    // A stencil operation other than keep (0) changes the buffer.
    const uint32_t d0 = image[0];
    // Bit 18 governs both faces. If it is clear, the operations don't matter.
    if (GetField(d0, 18, 18) == 0)
    {
        return false;
    }
    if (GetField(d0, 27, 19) != 0)
    {
        return true;
    }
    // Bits 3 to 11 hold the second set of operations, which applies only while bit 15 is set.
    // Without that test, leftover values there would count as writes.
    return GetField(d0, 15, 15) != 0 && GetField(d0, 11, 3) != 0;
}

// More than one viewport is reachable only if a geometry shader or the usage 46 element can choose
// one. The result is at least 1, even if the capability word is zero, because SetClipperState
// subtracts 1 from it.
unsigned CGen6PrivateStateProcessor::GetNumberActiveViewports() const
{
    if (!HasContext() || (ApiRecord().GeometryShader == nullptr && ApiRecord().VertexUsage46Element == 0))
    {
        return 1;
    }
    return std::max<uint32_t>(Caps(G6HDL::HWCAPS_VIEWPORTS), 1u);
}

// Field setters. Kernel and scratch pointers keep the address bits above their granularity.

namespace
{

// Address zero passes for every granularity, which lets the pointer setters be used to clear a
// pointer.
bool Aligned(uint64_t address, uint32_t granularity)
{
    if (granularity == 0)
    {
        return true;
    }
    // A power of two needs no division.
    return (granularity & (granularity - 1)) == 0 ? (address & (granularity - 1)) == 0 : address % granularity == 0;
}

} // namespace

// The macro returns from the function around it, so it fits only functions returning void. The
// context is tested first, and the condition isn't evaluated without one. It leaves the field
// unchanged when a value is refused.
#define G6_UNIT_GUARD(cond)                                                                                             \
    if (!HasContext() || !(cond))                                                                                       \
    {                                                                                                                   \
        return;                                                                                                         \
    }

// Fields the vertex, geometry and windower units share: each answers whether it stored the value (or, for
// the compared fields, whether the field changed).

bool CGen6PrivateStateProcessor::PutScratchPerThread(uint32_t& d3, unsigned bytes) const
{
    // The dword belongs to the caller, which also marks its own unit, so one helper serves several
    // commands. A refused size leaves the old field standing. The result is true even if the
    // stored bits were already the same.
    const uint32_t size = ScratchSpaceSizeFor(bytes);
    if (size != 0 && !ScratchSizeValid(size))
    {
        return false;
    }
    SetField(d3, 3, 0, ScratchField(size));
    return true;
}

bool CGen6PrivateStateProcessor::PutSamplerCount(uint32_t& d2, unsigned count) const
{
    // The field counts groups of samplers, rounded up: with a granularity of 4, 5 samplers give 2.
    // A false result means either that the count was refused or that the field already held the
    // value; in both cases there is nothing to mark.
    const uint32_t g = std::max<uint32_t>(Caps(G6HDL::HWCAPS_SAMPLER_GRANULARITY), 1u);
    return count <= Caps(G6HDL::HWCAPS_SAMPLER_MAX) &&
           SetField(d2, 29, 27, Workaround(45, 5) ? 0u : (count + g - 1) / g);
}

bool CGen6PrivateStateProcessor::PutBindingTableEntryCount(uint32_t& d2, unsigned count) const
{
    // The stored value is clamped to the field's maximum, but the surface limit is tested with the
    // requested count and leaves room for one more surface. That test applies even when the
    // workaround stores zero.
    const uint32_t n = Workaround(45, 5) ? 0u : std::min(count, Caps(G6HDL::HWCAPS_BINDING_TABLE_ENTRY_MAX));
    return count + 1 <= Caps(G6HDL::HWCAPS_SURFACE_COUNT) && SetField(d2, 25, 18, n);
}

bool CGen6PrivateStateProcessor::PutMaximumThreads(uint32_t& d5, unsigned count, uint32_t minimumWord,
                                                   uint32_t maximumWord) const
{
    // The field holds the count minus one, so 60 threads are stored as 59. Zero is excluded
    // explicitly because a capability minimum of zero would let it through and the subtraction
    // would wrap.
    return count != 0 && count >= Caps(minimumWord) && count <= Caps(maximumWord) && SetField(d5, 31, 25, count - 1);
}

bool CGen6PrivateStateProcessor::PutReadLocation(uint32_t& d4, unsigned offset, unsigned length, uint32_t firstWord) const
{
    // The four bound words in the order offset minimum, offset maximum, length minimum, length maximum.
    if (offset < Caps(firstWord) || offset > Caps(firstWord + 1) || length < Caps(firstWord + 2) ||
        length > Caps(firstWord + 3))
    {
        return false;
    }
    SetField(d4, 16, 11, length);
    SetField(d4, 9, 4, offset);
    return true;
}

void CGen6PrivateStateProcessor::SetVertexShaderKernelPointer(uint64_t address)
{
    G6_UNIT_GUARD(Aligned(address, Caps(G6HDL::HWCAPS_KERNEL_ALIGNMENT)));
    uint32_t* d = Image().VertexShader.Dw;
    // SetField expects the value moved down to bit 0, hence the shift: address 0x1240 is passed as
    // 0x49. Only the low 32 bits of the address are kept. The enable bit in dword 5 follows the
    // pointer, so address zero turns the unit off.
    SetField(d[1], 31, 6, static_cast<uint32_t>(address) >> 6);
    SetField(d[5], 0, 0, Flag(address != 0));
    MarkDirect(0, G6_D0_VERTEX_SHADER);
}

void CGen6PrivateStateProcessor::SetVertexShaderScratchSpacePointer(uint64_t address)
{
    G6_UNIT_GUARD(Aligned(address, Caps(G6HDL::HWCAPS_SCRATCH_ALIGNMENT)));
    // Only bits 10 and up are written, because the low four bits of this dword hold the per-thread
    // scratch size.
    SetField(Image().VertexShader.Dw[3], 31, 10, static_cast<uint32_t>(address) >> 10);
    MarkDirect(0, G6_D0_VERTEX_SHADER);
}

void CGen6PrivateStateProcessor::SetVertexShaderScratchSpacePerThread(unsigned bytes)
{
    if (HasContext() && PutScratchPerThread(Image().VertexShader.Dw[3], bytes))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetVertexShaderSamplerCount(unsigned count)
{
    if (HasContext() && PutSamplerCount(Image().VertexShader.Dw[2], count))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetVertexShaderBindingTableEntryCount(unsigned count)
{
    if (HasContext() && PutBindingTableEntryCount(Image().VertexShader.Dw[2], count))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetVertexShaderMaximumThreads(unsigned count)
{
    if (HasContext() && PutMaximumThreads(Image().VertexShader.Dw[5], count, G6HDL::HWCAPS_VS_THREADS_MIN, G6HDL::HWCAPS_VS_THREADS_MAX))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetVertexShaderKernelSingleProgramFlow(bool enable)
{
    G6_UNIT_GUARD(true);
    if (SetField(Image().VertexShader.Dw[2], 31, 31, Flag(enable)))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetVertexShaderMaskStackExceptionEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    SetField(Image().VertexShader.Dw[2], 11, 11, Flag(enable));
}

void CGen6PrivateStateProcessor::SetVertexShaderSoftwareExceptionEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    SetField(Image().VertexShader.Dw[2], 7, 7, Flag(enable));
}

void CGen6PrivateStateProcessor::SetVertexShaderVertexURBEntryReadLocation(unsigned offset, unsigned length)
{
    if (HasContext() && PutReadLocation(Image().VertexShader.Dw[4], offset, length, G6HDL::HWCAPS_VS_URB_READ_OFFSET_MIN))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetVertexShaderURBPayloadStartRegister(unsigned reg)
{
    G6_UNIT_GUARD(reg <= Caps(G6HDL::HWCAPS_DISPATCH_REGISTER_MAX));
    SetField(Image().VertexShader.Dw[4], 24, 20, reg);
    MarkDirect(0, G6_D0_VERTEX_SHADER);
}

void CGen6PrivateStateProcessor::SetVertexShaderVertexCacheEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    // The hardware bit disables the cache, so the argument is inverted.
    if (SetField(Image().VertexShader.Dw[5], 1, 1, Flag(!enable)))
    {
        MarkDirect(0, G6_D0_VERTEX_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderKernelPointer(uint64_t address)
{
    G6_UNIT_GUARD(Aligned(address, Caps(G6HDL::HWCAPS_KERNEL_ALIGNMENT)));
    uint32_t* d = Image().GeometryShader.Dw;
    // Both fields are compared before marking, so setting the same kernel again doesn't cause the
    // command to be sent again. The enable bit of this unit is in dword 6.
    bool changed = SetField(d[1], 31, 6, static_cast<uint32_t>(address) >> 6);
    changed = SetField(d[6], 15, 15, Flag(address != 0)) || changed;
    if (changed)
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderScratchSpacePointer(uint64_t address)
{
    G6_UNIT_GUARD(Aligned(address, Caps(G6HDL::HWCAPS_SCRATCH_ALIGNMENT)));
    SetField(Image().GeometryShader.Dw[3], 31, 10, static_cast<uint32_t>(address) >> 10);
    MarkDirect(0, G6_D0_GEOMETRY_SHADER);
}

void CGen6PrivateStateProcessor::SetGeometryShaderScratchSpacePerThread(unsigned bytes)
{
    if (HasContext() && PutScratchPerThread(Image().GeometryShader.Dw[3], bytes))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderSamplerCount(unsigned count)
{
    if (HasContext() && PutSamplerCount(Image().GeometryShader.Dw[2], count))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderBindingTableEntryCount(unsigned count)
{
    if (HasContext() && PutBindingTableEntryCount(Image().GeometryShader.Dw[2], count))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderMaximumThreads(unsigned count)
{
    if (HasContext() && PutMaximumThreads(Image().GeometryShader.Dw[5], count, G6HDL::HWCAPS_GS_THREADS_MIN, G6HDL::HWCAPS_GS_THREADS_MAX))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderKernelSingleProgramFlow(bool enable)
{
    G6_UNIT_GUARD(true);
    if (SetField(Image().GeometryShader.Dw[2], 31, 31, Flag(enable)))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderMaskStackExceptionEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    if (SetField(Image().GeometryShader.Dw[2], 11, 11, Flag(enable)))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderSoftwareExceptionEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    SetField(Image().GeometryShader.Dw[2], 7, 7, Flag(enable));
    MarkDirect(0, G6_D0_GEOMETRY_SHADER);
}

void CGen6PrivateStateProcessor::SetGeometryShaderVertexURBEntryReadLocation(unsigned offset, unsigned length)
{
    if (HasContext() && PutReadLocation(Image().GeometryShader.Dw[4], offset, length, G6HDL::HWCAPS_GS_URB_READ_OFFSET_MIN))
    {
        MarkDirect(0, G6_D0_GEOMETRY_SHADER);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderURBPayloadStartRegister(unsigned reg)
{
    G6_UNIT_GUARD(reg <= Caps(G6HDL::HWCAPS_DISPATCH_REGISTER_MAX));
    SetField(Image().GeometryShader.Dw[4], 3, 0, reg);
    MarkDirect(0, G6_D0_GEOMETRY_SHADER);
}

// Defines a setter for a one-bit field of the geometry command that marks the unit only on a
// change. The bit number serves as both the high and the low end of the field.
#define G6_GS_BIT(Name, dword, bit)                                                                                     \
    void CGen6PrivateStateProcessor::Name(bool enable)                                                                  \
    {                                                                                                                   \
        G6_UNIT_GUARD(true);                                                                                            \
        if (SetField(Image().GeometryShader.Dw[dword], bit, bit, Flag(enable)))                                         \
        {                                                                                                               \
            MarkDirect(0, G6_D0_GEOMETRY_SHADER);                                                                       \
        }                                                                                                               \
    }

G6_GS_BIT(SetGeometryShaderDiscardAdjacencyEnable, 6, 29)
G6_GS_BIT(SetGeometryShaderReorderEnable, 6, 30)
G6_GS_BIT(SetGeometryShaderSVBIPayloadEnable, 6, 28)
G6_GS_BIT(SetGeometryShaderSVBIPostIncrementEnable, 6, 27)
G6_GS_BIT(SetGeometryShaderRenderHintEnable, 5, 8)

void CGen6PrivateStateProcessor::SetClipperNonPerspectiveBarycentricEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    if (SetField(Image().Clipper.Dw[2], 8, 8, Flag(enable)))
    {
        MarkDirect(0, G6_D0_CLIPPER);
    }
}

void CGen6PrivateStateProcessor::SetWindowerKernelPointer(unsigned index, uint64_t address)
{
    // The fixed limit of 3 protects the small table below, whatever the capability word says.
    G6_UNIT_GUARD(index < 3 && index < Caps(G6HDL::HWCAPS_WINDOWER_KERNELS) &&
                  Aligned(address, Caps(G6HDL::HWCAPS_KERNEL_ALIGNMENT)));
    // The three pointers aren't adjacent in the command: kernel 0 is in dword 1, kernels 1 and 2
    // in dwords 7 and 8. Unlike the vertex and geometry setters, this one touches no enable bit;
    // SetWindowerThreadDispatchEnable controls that separately.
    static const uint32_t kDwords[3] = {1, 7, 8};
    SetField(Image().Windower.Dw[kDwords[index]], 31, 6, static_cast<uint32_t>(address) >> 6);
    MarkDirect(0, G6_D0_WINDOWER);
}

void CGen6PrivateStateProcessor::SetWindowerScratchSpacePointer(uint64_t address)
{
    G6_UNIT_GUARD(Aligned(address, Caps(G6HDL::HWCAPS_SCRATCH_ALIGNMENT)));
    SetField(Image().Windower.Dw[3], 31, 10, static_cast<uint32_t>(address) >> 10);
    MarkDirect(0, G6_D0_WINDOWER);
}

void CGen6PrivateStateProcessor::SetWindowerScratchSpacePerThread(unsigned bytes)
{
    G6_UNIT_GUARD(true);
    uint32_t& d3 = Image().Windower.Dw[3];
    // The field is cleared first, so a refused size leaves zero here, whereas the vertex and
    // geometry units keep their previous value.
    SetField(d3, 3, 0, 0);
    const uint32_t size = ScratchSpaceSizeFor(bytes);
    if (size == 0 || ScratchSizeValid(size))
    {
        // The workaround uses a linear code, the number of 1024-byte blocks minus one, where
        // adding 15 modulo 16 does the subtraction within the four bits. 4096 bytes give 3 this
        // way, while ScratchField with 1024-byte units gives 2.
        const uint32_t field = Workaround(12, 4) ? ((size / 1024) + 15) % 16 : ScratchField(size);
        SetField(d3, 3, 0, field);
    }
    MarkDirect(0, G6_D0_WINDOWER);
}

void CGen6PrivateStateProcessor::SetWindowerSamplerCount(unsigned count)
{
    if (HasContext() && PutSamplerCount(Image().Windower.Dw[2], count))
    {
        MarkDirect(0, G6_D0_WINDOWER);
    }
}

void CGen6PrivateStateProcessor::SetWindowerBindingTableEntryCount(unsigned count)
{
    if (HasContext() && PutBindingTableEntryCount(Image().Windower.Dw[2], count))
    {
        MarkDirect(0, G6_D0_WINDOWER);
    }
}

void CGen6PrivateStateProcessor::SetWindowerMaximumThreads(unsigned count)
{
    G6_UNIT_GUARD(count >= Caps(G6HDL::HWCAPS_WM_THREADS_MIN) && count <= Caps(G6HDL::HWCAPS_WM_THREADS_MAX));
    const uint32_t g = std::max<uint32_t>(Caps(G6HDL::HWCAPS_WM_THREAD_GRANULARITY), 1u);
    // Rounds down to a full multiple: with a granularity of 4, a count of 30 becomes 28 and is
    // stored as 27. A result of zero is dropped below, as subtracting 1 would wrap.
    const uint32_t rounded = count / g * g;
    if (rounded == 0)
    {
        return;
    }
    if (SetField(Image().Windower.Dw[5], 31, 25, rounded - 1))
    {
        MarkDirect(0, G6_D0_WINDOWER);
        // The stall is requested only when the thread count really changes, so repeating the same
        // count adds none.
        if (Workaround(49, 5))
        {
            SetDepthStallEnable(true);
        }
    }
}

// Windower fields marked on change.
#define G6_WM_COMPARE(Name, dword, hi, lo, Type, convert)                                                               \
    void CGen6PrivateStateProcessor::Name(Type value)                                                                   \
    {                                                                                                                   \
        G6_UNIT_GUARD(true);                                                                                            \
        if (SetField(Image().Windower.Dw[dword], hi, lo, convert))                                                      \
        {                                                                                                               \
            MarkDirect(0, G6_D0_WINDOWER);                                                                              \
        }                                                                                                               \
    }
// Windower fields marked on every call.
#define G6_WM_ALWAYS(Name, dword, hi, lo, Type, convert)                                                                \
    void CGen6PrivateStateProcessor::Name(Type value)                                                                   \
    {                                                                                                                   \
        G6_UNIT_GUARD(true);                                                                                            \
        SetField(Image().Windower.Dw[dword], hi, lo, convert);                                                          \
        MarkDirect(0, G6_D0_WINDOWER);                                                                                  \
    }

// The last argument is pasted into the generated body, where value is the setter's parameter.
// One-bit fields pass it through Flag, and wider ones take it as it is.
G6_WM_COMPARE(SetWindowerKernelSingleProgramFlow, 2, 31, 31, bool, Flag(value))
G6_WM_COMPARE(SetWindowerKernelKillsPixel, 5, 22, 22, bool, Flag(value))
G6_WM_COMPARE(SetWindowerDualSourceBlendingEnable, 5, 7, 7, bool, Flag(value))
G6_WM_COMPARE(SetWindowerOMaskPresentToRenderTarget, 5, 9, 9, bool, Flag(value))
G6_WM_COMPARE(SetWindowerMultisampleRasterizationMode, 6, 2, 1, uint32_t, value)
G6_WM_ALWAYS(SetWindowerDepthBufferResolveEnable, 4, 28, 28, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerHierDepthBufferResolveEnable, 4, 27, 27, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerKernelComputesDepth, 5, 21, 21, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerKernelUsesSourceDepth, 5, 20, 20, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerKernelUsesSourceW, 5, 8, 8, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerThreadDispatchEnable, 5, 19, 19, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerVectorMask, 2, 30, 30, bool, Flag(value))
G6_WM_ALWAYS(SetWindowerMultisampleDispatchMode, 6, 0, 0, uint32_t, value)
G6_WM_ALWAYS(SetWindowerPositionXYOffsetSelect, 6, 19, 18, uint32_t, value)
G6_WM_ALWAYS(SetWindowerPositionZWInterpolationMode, 6, 17, 16, uint32_t, value)

void CGen6PrivateStateProcessor::SetWindowerSoftwareExceptionEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    SetField(Image().Windower.Dw[2], 7, 7, Flag(enable));
}

void CGen6PrivateStateProcessor::SetWindowerURBPayloadStartRegister(unsigned index, unsigned reg)
{
    G6_UNIT_GUARD(index < 3 && index < Caps(G6HDL::HWCAPS_WINDOWER_KERNELS) &&
                  reg <= Caps(G6HDL::HWCAPS_DISPATCH_REGISTER_MAX));
    // The three 7-bit registers share dword 4 in descending order: index 0 takes bits 22 to 16,
    // index 1 bits 14 to 8 and index 2 bits 6 to 0.
    static const uint32_t kLow[3] = {16, 8, 0};
    SetField(Image().Windower.Dw[4], kLow[index] + 6, kLow[index], reg);
    MarkDirect(0, G6_D0_WINDOWER);
}

void CGen6PrivateStateProcessor::SetWindowerDepthBufferClearEnable(bool enable)
{
    G6_UNIT_GUARD(true);
    if (SetField(Image().Windower.Dw[4], 30, 30, Flag(enable)))
    {
        MarkDirect(0, G6_D0_WINDOWER);
        // Turning the clear on also requests a depth cache flush. This happens only on the change
        // from off to on, not when it is set again or turned off.
        if (enable)
        {
            SetPipelinedDepthCacheFlushEnable(true);
        }
    }
}

void CGen6PrivateStateProcessor::SetWindowerPixelDispatchEnables(bool dispatch8, bool dispatch16, bool dispatch32)
{
    G6_UNIT_GUARD(true);
    uint32_t& d5 = Image().Windower.Dw[5];
    // The three dispatch widths are independent bits, so several can be on together, and a width
    // no longer wanted is cleared by the same call.
    SetField(d5, 0, 0, Flag(dispatch8));
    SetField(d5, 1, 1, Flag(dispatch16));
    SetField(d5, 2, 2, Flag(dispatch32));
    MarkDirect(0, G6_D0_WINDOWER);
}

void CGen6PrivateStateProcessor::SetWindowerBarycentricInterpolationMode(uint32_t mode, bool enable)
{
    // Modes 0 to 5 use bits 10 to 15. A larger mode would reach bits 16 and 17, which hold the
    // position ZW interpolation mode.
    G6_UNIT_GUARD(mode < 6);
    if (SetField(Image().Windower.Dw[6], 10 + mode, 10 + mode, Flag(enable)))
    {
        MarkDirect(0, G6_D0_WINDOWER);
    }
}

void CGen6PrivateStateProcessor::SetWindowerNumberOfSFOutputAttributes(unsigned count)
{
    G6_UNIT_GUARD(count >= Caps(G6HDL::HWCAPS_SETUP_OUTPUTS_MIN) && count <= Caps(G6HDL::HWCAPS_SETUP_OUTPUTS_MAX));
    // This count is stored as it is, without the subtraction used for thread counts.
    SetField(Image().Windower.Dw[6], 25, 20, count);
    MarkDirect(0, G6_D0_WINDOWER);
}

#undef G6_WM_COMPARE
#undef G6_WM_ALWAYS
#undef G6_GS_BIT
#undef G6_UNIT_GUARD

} // namespace GHAL3D
