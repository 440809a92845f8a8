// CGen4PrivateStateProcessor: the division of the unified return buffer among the command streamer
// (constants), VS, GS, CLIP and SF, a step of the pipeline binding run when the kernels or constant sizes
// change. It writes the URB fence image and the per-unit allocation records, which the unit-state
// builders of the stream turn into the URB entry fields of the unit states.
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Bind-pipeline unit bits the allocation records feed.
constexpr uint32_t kVertexShaderUnitState = B_UNIT + 0;
constexpr uint32_t kGeometryShaderUnitState = B_UNIT + 3;
constexpr uint32_t kClipperUnitState = B_UNIT + 6;
constexpr uint32_t kStripsFansUnitState = B_UNIT + 9;
constexpr uint32_t kFirstConstantsBit = B_UNIT + 17; // VS, GS, CLIP, SF, WM constants: 17 to 21

// Allocation record slots.
enum : uint32_t
{
    // These slots index both the allocation records and the region sizes. The figures that
    // ApplyUrbFigures takes put the command streamer first instead, so an index from one order
    // must not be used in the other.
    URB_VS = 0,
    URB_GS = 1,
    URB_CLIP = 2,
    URB_SF = 3,
    URB_CS = 4,
};

// Under workaround 31.5 this replaces the starting maximum of the GS and CLIP entry counts; the
// other units keep their usual limits.
constexpr uint32_t kWorkaroundCountCap = 14;

bool IsGen5_75(const CContext* context)
{
    // Without a context the answer is false, so the callers fall back to the limits and thread
    // ranges of the earlier generations.
    return context != nullptr && context->GetRenderCore() == GFXCORE_GEN5_75;
}

uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

uint32_t CeilDiv(uint32_t v, uint32_t d)
{
    // The divisor must not be zero. Zero stays zero, and with a divisor of 2, 5 gives 3; callers
    // that need a nonzero size raise the result to a minimum afterwards.
    return (v + d - 1) / d;
}

uint32_t Max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

bool IsTriangleTopology(uint32_t topology)
{
    return (topology >= 10 && topology <= 16) || topology == 19;
}

// A template because the cache entries of the stages are different types that share
// GetKernelProgram. A missing entry or program counts as size 0, which the callers then raise to
// the unit's minimum.
template <class Entry>
uint32_t AllocationOf(const Entry* entry)
{
    const CGen4KernelProgram* program = entry != nullptr ? entry->GetKernelProgram() : nullptr;
    return program != nullptr ? program->GetURBAllocationSize() : 0;
}

// One unit of the partition.
struct SPartUnit
{
    // Tells whether the stage has a program. The fitting loop reopens only GS and SF units for
    // which this is set.
    bool kernel = false;
    uint32_t count = 0;
    // Rows taken by one entry. It may stay zero for a unit without entries, so it has to be tested
    // before it is used as a divisor.
    uint32_t size = 0;
    uint32_t min = 0;
    uint32_t max = 0;
    // Set once the count can't go lower under the current minimum. It starts true so that a unit
    // which is never filled in is not asked to give up rows.
    bool locked = true;
    uint32_t Rows() const { return count * size; }
};

} // namespace

const CGen4PrivateStateProcessor::SUrbLimits& CGen4PrivateStateProcessor::UrbLimits() const
{
    // The values are matched by position, so their order must follow the declaration of
    // SUrbLimits. The tables are static, which keeps the returned reference valid after the call.
    static const SUrbLimits kGen4 = {16384, 0, 4, 1, 32, 1, 32, 1, 64, 2, 48, 1, 32, 1, 32, 2};
    static const SUrbLimits kGen5 = {24576, 0, 4, 1, 32, 1, 32, 1, 64, 2, 48, 1, 32, 1, 32, 2};
    static const SUrbLimits kGen5_75 = {65536, 0, 4, 0, 32, 0, 32, 1, 128, 48, 128, 1, 32, 1, 64, 2};
    if (IsGen5_75(m_pContext))
    {
        return kGen5_75;
    }
    // A missing context or a core not named here gets the smallest buffer, kGen4.
    return m_pContext != nullptr && m_pContext->GetRenderCore() == GFXCORE_GEN5 ? kGen5 : kGen4;
}

namespace
{

// The thread ranges of GS (without and with a stream-output declaration) and CLIP.
struct SThreadRange
{
    // Equal bounds mean that the thread count is fixed, and the partition then can't save entries
    // by dropping to one thread.
    uint32_t min;
    uint32_t max;
};

SThreadRange GsThreadRange(bool gen5_75, bool streamOutput)
{
    if (gen5_75)
    {
        return {1, 32};
    }
    // With stream output the earlier generations run a single GS thread. That also keeps the GS
    // minimum from being multiplied in the partition.
    return streamOutput ? SThreadRange{1, 1} : SThreadRange{1, 2};
}

SThreadRange ClipThreadRange(bool gen5_75)
{
    return gen5_75 ? SThreadRange{1, 16} : SThreadRange{1, 2};
}

} // namespace

// Starts the units at their largest counts, takes entries away in a fixed order until the rows
// fit, and hands the rest to SF or VS. A caller may pass kept to reuse the figures of an earlier
// call; null is allowed. Without a context or cache there is nothing to divide and the call
// succeeds.
RETVAL CGen4PrivateStateProcessor::SetUnifiedReturnBufferState(SGen4KeptUrbFigures* kept)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    CGen4StateProcessorCache* cache = static_cast<CGen4StateProcessorCache*>(m_pCache);
    if (c == nullptr || cache == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const SUrbLimits& lim = UrbLimits();
    const bool gen5_75 = IsGen5_75(m_pContext);
    const uint32_t rowsAvailable = lim.UrbBytes / kUrbRowBytes;
    // Registers in one row. Dividing a register count by it, rounded up, gives the entry size in
    // rows.
    const uint32_t p = kUrbRowBytes / kRegisterBytes;
    const uint32_t topology = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    const bool capCounts = Workaround(31, 5);

    // Constants.
    SPartUnit cs;
    uint32_t constants = 0;
    for (uint32_t unit = 0; unit < GEN4_CACHE_UNIT_COUNT; ++unit)
    {
        // The units' constants share the command streamer's region, so their lengths are added
        // before one entry is sized.
        constants += cache->GetConstantRegionLength(static_cast<GEN4_CACHE_UNIT>(unit));
    }
    // The rest reads the units' entries and inputs the key set fixes (its generation, shaders and elements).
    const HANDLE_TYPE entries[4] = {cache->GetVertexShaderEntry(), cache->GetGeometryShaderEntry(),
                                    cache->GetClipperEntry(), cache->GetSetupEntry()};
    // The figures are reused only if the constant total and the four entry handles are the same as
    // when they were computed. The handles are compared as raw values, not by the programs behind
    // them.
    if (kept != nullptr && kept->Valid && kept->Constants == constants &&
        std::memcmp(kept->Entries, entries, sizeof(entries)) == 0)
    {
        // The kept figures are still applied, since the fence image and the records may have been
        // written for another partition in between.
        return ApplyUrbFigures(*kept);
    }
    // The minimum can reserve space even when no unit has constants, so a is tested below rather
    // than the total.
    const uint32_t a = Clamp(constants, c->Sw.ConstantUrbMinimum, c->Sw.ConstantUrbMaximum);
    if (a != 0)
    {
        cs.kernel = true;
        cs.size = Max(CeilDiv(a, p), lim.SizeMin);
        // Space reserved only by the minimum gets one entry, and real constants start at CsMax.
        // The single entry is locked at once because min is 1.
        cs.count = constants == 0 ? 1 : lim.CsMax;
        cs.min = 1;
        cs.max = cs.count;
        cs.locked = cs.count <= 1;
    }
    else
    {
        // The size stays zero here, so the command streamer takes no rows whatever this count is.
        cs.count = lim.CsMin;
    }

    // VS: counts from the capability list.
    uint32_t listLength = Caps(HWCAPS_VS_URB_ENTRY_LIST_LENGTH);
    // The length comes from the capabilities. At least 1 keeps listLength - 1 from wrapping, and
    // the capacity keeps the index inside the list.
    listLength = Clamp(listLength, 1, HWCAPS_VS_URB_ENTRY_LIST_CAPACITY);
    const uint32_t* list = &m_HwCaps.Words[HWCAPS_VS_URB_ENTRY_LIST];
    // VS steps through a list of permitted counts, so its min and max stay zero and it must not be
    // passed to shrink or reopen.
    SPartUnit vs;
    const uint32_t vsAllocation = AllocationOf(cache->GetVertexShaderEntry());
    vs.kernel = cache->GetVertexShaderEntry() != nullptr && cache->GetVertexShaderEntry()->GetKernelProgram();
    // Without a kernel the entry holds what vertex fetch writes: four dwords for every element.
    vs.size = vs.kernel ? CeilDiv(vsAllocation, p) : CeilDiv(c->Api.VertexEntrySize, kUrbRowBytes);
    vs.size = Max(vs.size, lim.SizeMin);
    // Starts at the last list entry and moves down. The code relies on ascending counts, both here
    // and when VS grows at the end.
    uint32_t vsIndex = listLength - 1;
    // Topology 13 may not use the smallest count, unless it is the only one in the list.
    const uint32_t vsMinIndex = (topology == 13 && listLength > 1) ? 1 : 0;
    vs.count = list[vsIndex];
    vs.locked = vsIndex <= vsMinIndex;

    // GS.
    SPartUnit gs;
    uint32_t gsThreads = 0;
    SThreadRange gsRange = GsThreadRange(gen5_75, c->Api.StreamOutput != nullptr);
    const CGen4GeometryShaderKernelProgramCacheData* gsEntry = cache->GetGeometryShaderEntry();
    if (gsEntry != nullptr && gsEntry->GetKernelProgram() != nullptr)
    {
        gs.kernel = true;
        if (Workaround(18, 7) && topology == 8)
        {
            // Pins the range to one value, so GS starts with that thread count, its minimum isn't
            // multiplied, and the thread reduction below doesn't apply.
            const uint32_t low = GsThreadRange(gen5_75, false).min;
            gsRange = {low, low};
        }
        // The minimum follows what the stage puts out: the shader's topology, or triangles for quads.
        gs.min = IsTriangleTopology(GetEffectiveTopology()) ? 5 : 3;
        if (gsRange.max > 1)
        {
            // More than one thread needs proportionally more entries. With a multiplier of 2, the
            // minimum of 5 becomes 10. If space runs out, the loop below drops to one thread and
            // divides again.
            gs.min *= lim.EntryMultiplier;
        }
        gs.size = Max(CeilDiv(AllocationOf(gsEntry), p), lim.SizeMin);
        gs.max = capCounts ? kWorkaroundCountCap : lim.GsMax;
        gs.count = gs.max;
        gs.locked = gs.count <= gs.min;
        gsThreads = gsRange.max;
    }

    // CLIP.
    SPartUnit clip;
    uint32_t clipThreads = 0;
    const SThreadRange clipRange = ClipThreadRange(gen5_75);
    constexpr uint32_t kClipBaseMinimum = 3;
    const CGen4ClipperKernelProgramCacheData* clipEntry = cache->GetClipperEntry();
    if (clipEntry != nullptr && clipEntry->GetKernelProgram() != nullptr)
    {
        clip.kernel = true;
        // Follows the GS rule from a base of 3, and is divided again below if the clipper is
        // reduced to one thread.
        clip.min = kClipBaseMinimum * (clipRange.max > 1 ? lim.EntryMultiplier : 1);
        clip.size = Max(CeilDiv(AllocationOf(clipEntry), p), lim.SizeMin);
        clip.max = capCounts ? kWorkaroundCountCap : lim.ClipMax;
        clip.count = clip.max;
        clip.locked = clip.count <= clip.min;
        clipThreads = clipRange.max;
    }
    else
    {
        const bool pixelWork = c->Api.PixelShader != nullptr || c->Sw.DepthTestEnable != 0 ||
                               c->Sw.StencilTestEnable != 0 || c->DepthBufferResolveEnable != 0 ||
                               c->Sw.HasGetupKernel != 0;
        // Without a clip kernel, CLIP gets three one-row entries only when no pixel work is
        // pending; otherwise its count and size stay zero. It is locked in both cases, so the
        // fitting loop leaves it alone.
        if (!pixelWork)
        {
            clip.count = kClipBaseMinimum;
            clip.min = kClipBaseMinimum;
            clip.size = 1;
        }
    }

    // SF.
    SPartUnit sf;
    const CGen4SetupKernelProgramCacheData* sfEntry = cache->GetSetupEntry();
    if (sfEntry != nullptr && sfEntry->GetKernelProgram() != nullptr)
    {
        sf.kernel = true;
        sf.size = Max(CeilDiv(AllocationOf(sfEntry), p), lim.SfSizeMin);
        sf.max = lim.SfPreferredMax;
        // SF starts with the preferred minimum, which is higher than the hardware floor where the
        // limits say so. The floor SfMin is used only when the rest of the fitting has failed.
        sf.min = lim.SfPreferredMin;
        sf.count = sf.max;
        sf.locked = sf.count <= sf.min;
    }
    else
    {
        // Without a setup kernel the count is fixed: min equals max and locked keeps its initial
        // true.
        sf.count = lim.SfMin;
        sf.size = lim.SfSizeMin;
        sf.min = sf.count;
        sf.max = sf.count;
    }

    // Captures by reference, so each call sees the counts as they are at that moment.
    const auto total = [&] { return cs.Rows() + vs.Rows() + gs.Rows() + clip.Rows() + sf.Rows(); };
    // The count that fits the rows the other units leave, clamped to the unit's range.
    const auto shrink = [&](SPartUnit& u) {
        // Needs a nonzero size. With 256 rows, 200 used by the others and 3 rows an entry, 18
        // entries fit. The result either makes the total fit or, when the minimum is above what
        // fits, locks the unit, so repeated calls make progress.
        const uint32_t others = total() - u.Rows();
        const uint32_t fit = rowsAvailable > others ? (rowsAvailable - others) / u.size : 0;
        u.count = Clamp(fit, u.min, u.max);
        u.locked = u.count <= u.min;
    };
    // Puts a unit back to its maximum after another has given up rows. If the total is then too
    // large again, the loop shrinks this unit to what really fits.
    const auto reopen = [](SPartUnit& u) {
        u.count = u.max;
        u.locked = u.max == u.min;
    };

    // The inner loop lowers counts under the current minimums. When the locked units still don't
    // fit, one minimum is relaxed and the inner loop runs again.
    for (;;)
    {
        while (total() > rowsAvailable)
        {
            // The order of these branches is the order of sacrifice: SF, VS, GS, CLIP, then
            // constants. Changing it changes which stage loses entries first.
            if (!sf.locked)
            {
                shrink(sf);
            }
            else if (!vs.locked)
            {
                const uint32_t current = vs.count;
                // Skips repeated counts, so a step always lowers the count if a smaller one is
                // allowed. From the end of 8, 16, 16 it goes straight to 8.
                while (vsIndex > vsMinIndex && list[vsIndex] == current)
                {
                    --vsIndex;
                }
                vs.count = list[vsIndex];
                vs.locked = vsIndex <= vsMinIndex;
                // Once VS has given up a step, SF may take the freed rows. At the last VS step SF
                // stays low, so that GS and CLIP get their turn next.
                if (!vs.locked && sf.kernel)
                {
                    reopen(sf);
                }
            }
            else if (!gs.locked && gs.size != 0)
            {
                shrink(gs);
            }
            else if (!clip.locked && clip.size != 0)
            {
                shrink(clip);
                // CLIP stays unlocked only if the rows now fit, so GS can try its maximum again
                // and be cut back to what CLIP leaves.
                if (!clip.locked && gs.kernel)
                {
                    reopen(gs);
                }
            }
            else if (!cs.locked && cs.size != 0)
            {
                shrink(cs);
            }
            else
            {
                // No unit can give more under its present minimum; the total is checked again
                // outside.
                break;
            }
        }
        if (total() <= rowsAvailable)
        {
            break;
        }
        // The test for more than one thread makes this a single step. Dividing the minimum usually
        // unlocks GS, which the next pass can then shrink further.
        if (gs.kernel && gsRange.max > gsRange.min && gsRange.min == 1 && gsThreads > 1)
        {
            gsThreads = 1;
            gs.min /= lim.EntryMultiplier;
            gs.locked = gs.count <= gs.min;
        }
        else if (clip.kernel && clipRange.max > clipRange.min && clipRange.min == 1 && clipThreads > 1)
        {
            clipThreads = 1;
            clip.min /= lim.EntryMultiplier;
            clip.locked = clip.count <= clip.min;
        }
        else if (sf.min > lim.SfMin)
        {
            sf.min = lim.SfMin;
            sf.locked = sf.count <= sf.min;
        }
        else
        {
            // Even the lowest minimums need more rows than there are. Nothing has been written
            // yet, so the context and the kept figures are unchanged.
            return RETVAL_FAILURE;
        }
    }

    // The rows left over grow SF (with a kernel) or VS.
    const uint32_t left = rowsAvailable - total();
    // The regions are tracked apart from the counts, because spare rows can belong to a region
    // without filling another entry.
    uint32_t vsRows = vs.Rows();
    uint32_t sfRows = sf.Rows();
    if (sf.kernel)
    {
        sfRows += left;
        // With 25 rows and 2 rows an entry, SF gets 12 entries while its region keeps the 25 rows.
        sf.count = Clamp(sfRows / sf.size, lim.SfMin, lim.SfMax);
    }
    else
    {
        vsRows += left;
        const uint32_t fit = vsRows / vs.size;
        // Ends with the largest listed count that fits, which again needs the list in ascending
        // order.
        for (uint32_t i = 0; i < listLength && list[i] <= fit; ++i)
        {
            vs.count = list[i];
        }
    }

    SGen4KeptUrbFigures figures{};
    figures.Valid = true;
    figures.Constants = constants;
    std::memcpy(figures.Entries, entries, sizeof(entries));
    // VS and SF use their enlarged regions, the others exactly count times size. The order is CS,
    // VS, GS, CLIP, SF, as ApplyUrbFigures expects.
    const uint32_t rows[5] = {cs.Rows(), vsRows, gs.Rows(), clip.Rows(), sfRows};
    const SPartUnit* units[5] = {&cs, &vs, &gs, &clip, &sf};
    for (uint32_t u = 0; u < 5; ++u)
    {
        figures.Rows[u] = rows[u];
        figures.Counts[u] = units[u]->count;
        figures.Sizes[u] = units[u]->size;
    }
    figures.Threads[0] = gsThreads;
    figures.Threads[1] = clipThreads;
    const RETVAL applied = ApplyUrbFigures(figures);
    if (kept != nullptr)
    {
        *kept = figures;
        // Figures that could not be applied are stored as invalid, so the next call computes them
        // again.
        kept->Valid = Succeeded(applied);
    }
    return applied;
}

// Sets the fences first. If they are refused, the allocation records stay as they were, so the
// records and the fences don't describe different partitions.
RETVAL CGen4PrivateStateProcessor::ApplyUrbFigures(const SGen4KeptUrbFigures& f)
{
    const RETVAL fenced = SetURBFenceRegions(f.Rows[0], f.Rows[1], f.Rows[2], f.Rows[3], f.Rows[4]);
    // A refusal is returned as 0, which lacks the success bit.
    if ((fenced & RETVAL_SUCCESS) == 0)
    {
        return fenced;
    }
    SetCommandStreamerURBAllocationInfo(f.Counts[0], f.Sizes[0]);
    SetVertexShaderURBAllocationInfo(f.Counts[1], f.Sizes[1]);
    SetGeometryShaderURBAllocationInfo(f.Counts[2], f.Sizes[2], f.Threads[0]);
    SetClipperURBAllocationInfo(f.Counts[3], f.Sizes[3], f.Threads[1]);
    SetStripsFansURBAllocationInfo(f.Counts[4], f.Sizes[4]);
    return RETVAL_SUCCESS;
}

RETVAL CGen4PrivateStateProcessor::SetURBFenceRegions(unsigned cs, unsigned vs, unsigned gs, unsigned clip,
                                                      unsigned sf)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return 0;
    }
    // Added in 64 bits so that large arguments can't wrap to a sum that seems to fit. The test
    // comes before the first write.
    const uint64_t sum = uint64_t(cs) + vs + gs + clip + sf;
    if (sum > UrbLimits().UrbBytes / kUrbRowBytes)
    {
        return 0;
    }
    uint32_t* regions = c->Sw.UrbFenceEnds; // region sizes: VS, GS, CLIP, SF, CS
    regions[URB_VS] = vs;
    regions[URB_GS] = gs;
    regions[URB_CLIP] = clip;
    regions[URB_SF] = sf;
    regions[URB_CS] = cs;
    uint32_t* image = c->Hw.UrbFence.Dw;
    // Clears the six per-fence flags of the last call; the loop below sets them again only for
    // fences that need sending.
    PutField(image[0], 8, 13, 0);

    const SGen4StateProcessorContext& shadow = GetLastSent();
    // A fence is the end of its region, so the sizes are added up. Sizes of VS 16, GS 8, CLIP 6,
    // SF 20 and CS 4 give fences 16, 24, 30, 50 and 54.
    const uint32_t clipFence = vs + gs + clip;
    const uint32_t sfFence = clipFence + sf;
    const uint32_t csHigh = GetCommandStreamerFenceHighBit();
    // Every field as the image and the shadow hold it and every region as last sent: nothing to mark.
    // Values their fields cannot hold go the field-by-field way, which marks them.
    if (sfFence < 1024 && sfFence + cs < (2u << (csHigh - 20)) &&
        regions[URB_VS] == shadow.Sw.UrbFenceEnds[URB_VS] &&
        regions[URB_GS] == shadow.Sw.UrbFenceEnds[URB_GS] &&
        regions[URB_CLIP] == shadow.Sw.UrbFenceEnds[URB_CLIP] &&
        regions[URB_SF] == shadow.Sw.UrbFenceEnds[URB_SF] &&
        regions[URB_CS] == shadow.Sw.UrbFenceEnds[URB_CS])
    {
        const uint32_t mask1 = (1u << 30) - 1;
        const uint32_t mask2 = csHigh >= 31 ? ~0u : (2u << csHigh) - 1;
        // Packs the fences as the image holds them, three ten-bit values to a dword, so one masked
        // comparison replaces the separate field reads.
        const uint32_t words1 = vs | (vs + gs) << 10 | clipFence << 20;
        const uint32_t words2 = sfFence | sfFence << 10 | (sfFence + cs) << 20;
        const uint32_t* last = shadow.Hw.UrbFence.Dw;
        if ((image[1] & mask1) == words1 && (last[1] & mask1) == words1 && (image[2] & mask2) == words2 &&
            (last[2] & mask2) == words2)
        {
            return RETVAL_SUCCESS;
        }
    }
    struct SFence
    {
        uint32_t dword;
        uint32_t lo;
        uint32_t value;
        int region; // slot of the region size compared with the shadow's; -1 for VFE
    };
    // The VFE fence repeats the SF fence, which makes its region empty. The row order is tied to
    // the flags in dword 0: row k sets bit 8 + k.
    const SFence fences[6] = {
        {1, 0, vs, URB_VS},          {1, 10, vs + gs, URB_GS}, {1, 20, clipFence, URB_CLIP},
        {2, 0, sfFence, URB_SF},     {2, 10, sfFence, -1},     {2, 20, sfFence + cs, URB_CS},
    };
    for (uint32_t k = 0; k < 6; ++k)
    {
        const SFence& f = fences[k];
        const uint32_t hi = k == 5 ? csHigh : f.lo + 9;
        const bool imageDiffers = GetField(image[f.dword], f.lo, hi) != f.value;
        const bool shadowDiffers = GetField(shadow.Hw.UrbFence.Dw[f.dword], f.lo, hi) != f.value;
        // A fence can stay put while its region changes. Going from VS 16 and GS 8 to VS 8 and GS
        // 16 leaves the GS fence at 24, yet GS now starts elsewhere and must be sent.
        const bool regionDiffers = f.region >= 0 && regions[f.region] != shadow.Sw.UrbFenceEnds[f.region];
        if (imageDiffers || shadowDiffers || regionDiffers)
        {
            PutField(image[f.dword], f.lo, hi, f.value);
            PutBit(image[0], 8 + k, true);
            MarkDirect(c, S_URB_FENCE);
        }
    }
    return RETVAL_SUCCESS;
}

namespace
{

// Stores the values; true when any changed.
bool Store(SGen4UrbAllocation& record, uint32_t count, uint32_t size, uint32_t threads)
{
    // Compared before the record is overwritten, since the setters mark their unit only on a real
    // change.
    const bool changed = record.EntryCount != count || record.EntrySize != size || record.Threads != threads;
    record.EntryCount = count;
    record.EntrySize = size;
    record.Threads = threads;
    return changed;
}

} // namespace

void CGen4PrivateStateProcessor::SetCommandStreamerURBAllocationInfo(unsigned count, unsigned size)
{
    if (m_pGen4Context == nullptr)
    {
        return;
    }
    const SUrbLimits& lim = UrbLimits();
    if (Store(m_pGen4Context->Sw.UrbAllocations[URB_CS], Clamp(count, lim.CsMin, lim.CsMax),
              Clamp(size, lim.SizeMin, lim.SizeMax), 0))
    {
        // The constants of five units share this allocation, so a change marks VS, GS, CLIP, SF
        // and WM together.
        for (uint32_t bit = 0; bit < 5; ++bit)
        {
            m_pGen4Context->Sw.BindPipelineDirtyFlags |= Bit64(kFirstConstantsBit + bit);
        }
    }
}

void CGen4PrivateStateProcessor::SetVertexShaderURBAllocationInfo(unsigned count, unsigned size)
{
    if (m_pGen4Context == nullptr)
    {
        return;
    }
    const SUrbLimits& lim = UrbLimits();
    const uint32_t n = Clamp(Caps(HWCAPS_VS_URB_ENTRY_LIST_LENGTH), 1, HWCAPS_VS_URB_ENTRY_LIST_CAPACITY);
    const uint32_t* list = &m_HwCaps.Words[HWCAPS_VS_URB_ENTRY_LIST];
    // Limits the count to the ends of the list but doesn't check that it is a listed value; the
    // partition takes its counts from the list.
    if (Store(m_pGen4Context->Sw.UrbAllocations[URB_VS], Clamp(count, list[0], list[n - 1]),
              Clamp(size, lim.SizeMin, lim.SizeMax), 0))
    {
        m_pGen4Context->Sw.BindPipelineDirtyFlags |= Bit64(kVertexShaderUnitState);
    }
}

void CGen4PrivateStateProcessor::SetGeometryShaderURBAllocationInfo(unsigned count, unsigned size,
                                                                    unsigned threads)
{
    if (m_pGen4Context == nullptr)
    {
        return;
    }
    const SUrbLimits& lim = UrbLimits();
    const bool gen5_75 = IsGen5_75(m_pContext);
    const SThreadRange range = GsThreadRange(gen5_75, m_pGen4Context->Api.StreamOutput != nullptr);
    // The thread count is limited too: the 0 that the partition passes without a GS kernel is
    // stored as 1.
    if (Store(m_pGen4Context->Sw.UrbAllocations[URB_GS], Clamp(count, lim.GsMin, lim.GsMax),
              Clamp(size, lim.SizeMin, lim.SizeMax), Clamp(threads, range.min, range.max)))
    {
        m_pGen4Context->Sw.BindPipelineDirtyFlags |= Bit64(kGeometryShaderUnitState);
    }
}

void CGen4PrivateStateProcessor::SetClipperURBAllocationInfo(unsigned count, unsigned size, unsigned threads)
{
    if (m_pGen4Context == nullptr)
    {
        return;
    }
    const SUrbLimits& lim = UrbLimits();
    const bool gen5_75 = IsGen5_75(m_pContext);
    const SThreadRange range = ClipThreadRange(gen5_75);
    // The clipper's thread range depends on the generation alone, so stream output doesn't enter
    // here.
    if (Store(m_pGen4Context->Sw.UrbAllocations[URB_CLIP], Clamp(count, lim.ClipMin, lim.ClipMax),
              Clamp(size, lim.SizeMin, lim.SizeMax), Clamp(threads, range.min, range.max)))
    {
        m_pGen4Context->Sw.BindPipelineDirtyFlags |= Bit64(kClipperUnitState);
    }
}

void CGen4PrivateStateProcessor::SetStripsFansURBAllocationInfo(unsigned count, unsigned size)
{
    if (m_pGen4Context == nullptr)
    {
        return;
    }
    const SUrbLimits& lim = UrbLimits();
    // SF is checked against its own size limits instead of the shared SizeMin and SizeMax.
    if (Store(m_pGen4Context->Sw.UrbAllocations[URB_SF], Clamp(count, lim.SfMin, lim.SfMax),
              Clamp(size, lim.SfSizeMin, lim.SfSizeMax), 0))
    {
        m_pGen4Context->Sw.BindPipelineDirtyFlags |= Bit64(kStripsFansUnitState);
    }
}

// Entry fields: out-of-range values write nothing.

void CGen4PrivateStateProcessor::SetCommandStreamerURBEntryInfo(unsigned count, unsigned size)
{
    const SUrbLimits& lim = UrbLimits();
    if (m_pGen4Context == nullptr || count < lim.CsMin || count > lim.CsMax || size < lim.SizeMin ||
        size > lim.SizeMax)
    {
        return;
    }
    uint32_t& dw = m_pGen4Context->Hw.UrbState.Dw[1];
    PutField(dw, 0, 2, count);
    // The size is stored less one, so an entry of 1 row is 0. A size of zero would wrap if the
    // minimum didn't exclude it.
    PutField(dw, 4, 8, size - 1);
    MarkDirect(m_pGen4Context, S_CS_URB_STATE);
}

namespace
{

// The count and size of a unit state's dword 4 when both lie in their ranges; marks the unit.
void PutUnitEntry(SGen4StateProcessorContext* c, uint32_t* unit, uint32_t countHi, uint32_t sizeHi,
                  unsigned count, unsigned size, uint32_t countMin, uint32_t countMax, uint32_t sizeMin,
                  uint32_t sizeMax, uint32_t dirtyBit)
{
    // The context is tested first, because unit is null whenever c is.
    if (c == nullptr || count < countMin || count > countMax || size < sizeMin || size > sizeMax)
    {
        return;
    }
    PutField(unit[4], 11, countHi, count);
    PutField(unit[4], 19, sizeHi, size - 1);
    // Marks the unit after an accepted write even if the values are the same as before.
    c->Hw.IndirectStateDirtyFlags |= Bit64(dirtyBit);
}

} // namespace

// Expands to two arguments, the context and its image, and passes a null image instead of
// dereferencing a missing context.
#define GEN4_URB_UNIT(image) m_pGen4Context, m_pGen4Context != nullptr ? m_pGen4Context->Hw.image.Dw : nullptr

void CGen4PrivateStateProcessor::SetVertexShaderURBEntryInfo(unsigned count, unsigned size)
{
    const SUrbLimits& lim = UrbLimits();
    const uint32_t n = Clamp(Caps(HWCAPS_VS_URB_ENTRY_LIST_LENGTH), 1, HWCAPS_VS_URB_ENTRY_LIST_CAPACITY);
    const uint32_t* list = &m_HwCaps.Words[HWCAPS_VS_URB_ENTRY_LIST];
    PutUnitEntry(GEN4_URB_UNIT(VertexShaderUnit), 17, 23, count, size, list[0], list[n - 1], lim.SizeMin,
                 lim.SizeMax, I_VS_UNIT);
}

void CGen4PrivateStateProcessor::SetGeometryShaderURBEntryInfo(unsigned count, unsigned size)
{
    const SUrbLimits& lim = UrbLimits();
    PutUnitEntry(GEN4_URB_UNIT(GeometryShaderUnit), 17, 23, count, size, lim.GsMin, lim.GsMax, lim.SizeMin,
                 lim.SizeMax, I_GS_UNIT);
}

void CGen4PrivateStateProcessor::SetClipperURBEntryInfo(unsigned count, unsigned size)
{
    const SUrbLimits& lim = UrbLimits();
    PutUnitEntry(GEN4_URB_UNIT(ClipperUnit), 17, 23, count, size, lim.ClipMin, lim.ClipMax, lim.SizeMin,
                 lim.SizeMax, I_CLIP_UNIT);
}

void CGen4PrivateStateProcessor::SetStripsFansURBEntryInfo(unsigned count, unsigned size)
{
    const SUrbLimits& lim = UrbLimits();
    // The SF fields end one bit higher than those of the other units, at 18 and 24, giving an
    // eight-bit count and a six-bit size.
    PutUnitEntry(GEN4_URB_UNIT(StripsFansUnit), 18, 24, count, size, lim.SfMin, lim.SfMax, lim.SfSizeMin,
                 lim.SfSizeMax, I_SF_UNIT);
}

#undef GEN4_URB_UNIT

} // namespace GHAL3D
