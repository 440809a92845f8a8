// CGen4StateProcessorStream: the six unit states with their samplers, scratch space and viewports, and
// the pipelined-state pointers to them. A unit whose state bit is clear keeps its last address.
#include "GHAL3D/state/Gen4StateProcessorStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"

#include <cstring>
#include <initializer_list>

namespace GHAL3D
{

namespace
{

// Unit bits of BindPipelineDirtyFlags, counted from B_UNIT.
enum : uint32_t
{
    // The position of each bit is what callers pass to IsBindDirty. A unit bit decides whether
    // that unit is written again, while the kernel, sampler and viewport bits decide which of its
    // fields are refreshed during that write. The kernel bit also governs the unit's scratch
    // space, because the size of that space comes from the kernel.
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
};

constexpr uint32_t kSamplerBytes = 16;
// Unit sizes are in bytes and must match the dword images they copy: 28 bytes are the 7 dwords of
// CSetUnitImage<7>, and 44 bytes are the 11 dwords the windower keeps in CSetUnitImage<11>. The
// geometry unit shares the vertex size.
constexpr uint32_t kVertexUnitBytes = 28;
constexpr uint32_t kClipperUnitBytes = 44;
constexpr uint32_t kStripsFansUnitBytes = 32;
constexpr uint32_t kWindowerUnitBytes = 44;
constexpr uint32_t kColorCalculatorUnitBytes = 32;
constexpr uint32_t kColorCalculatorAlignment = 64;
constexpr uint32_t kUsageViewportIndex = 24;
constexpr uint32_t kMonochromeFilter = 5;
constexpr uint32_t kClampToBorder = 3;

// The unit setters take pointers, while kept addresses and cache keys are 64-bit integers; this
// pair converts between them. The values are offsets to hand on, not memory to read through.
void* AsAddress(uint64_t offset)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
}
uint64_t AsOffset(const void* address)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
}

template <class Entry>
CGen4KernelProgram* KernelOf(Entry* entry)
{
    // A null entry yields a null kernel, so an inactive stage can run the same lines as an active
    // one and simply end up without a program.
    return entry != nullptr ? entry->GetKernelProgram() : nullptr;
}

template <class Entry>
CIndirectState* BlockOf(Entry* entry)
{
    return entry != nullptr ? entry->GetIndirectState() : nullptr;
}

// The result is an array length, not a number of declarations: gaps count too, so samplers
// declared at 0 and 3 give 4. A null shader or an empty declaration set gives 0, which callers
// read as "no sampler array".
uint32_t SamplerCount(const CShader* shader)
{
    const CShaderDecl* samplers = shader != nullptr ? shader->GetSamplerDeclarations() : nullptr;
    return samplers != nullptr && samplers->HasDeclarations() ? samplers->GetHighest() + 1 : 0;
}

// The decisions' boolean inputs, the first in bit 0.
uint32_t FlagBits(std::initializer_list<bool> values)
{
    uint32_t bits = 0;
    uint32_t at = 0;
    for (const bool value : values)
    {
        // Values are packed in list order, so {true, false, true} becomes 1 | 4 = 5. The order is
        // part of the reuse key: adding or moving an entry changes the meaning of later bits, and
        // a list may hold at most 32 values.
        bits |= (value ? 1u : 0u) << at++;
    }
    return bits;
}

// Records what a unit's derivation made with the inputs it was keyed by.
template <class Kept, class In>
void KeepUnitImage(Kept* kept, const In& in, const uint32_t* image, uint64_t dirty)
{
    // Callers run Keep without checking whether there is anywhere to keep the image, so a null
    // target has to be a quiet no-op.
    if (kept == nullptr)
    {
        return;
    }
    // The stored inputs contain the image as it was before the setters ran, and the next line
    // stores the image they produced. Together they record one before-and-after step, which can be
    // replayed only from the same starting point.
    kept->In = in;
    std::memcpy(kept->Image, image, sizeof(kept->Image));
    kept->IndirectDirty = dirty;
    kept->Valid = true;
}

// A unit's image kept in its kernel's cache entry (none: every field derived). The caller sets the
// unit's own inputs; Reuse adds the common ones and, when all equal the kept ones, puts the kept image
// and indirect-state bits back; Keep records what the derivation made.
template <class Kept>
class CKeptUnitImage
{
public:
    CKeptUnitImage(Kept* kept, uint32_t* image, uint64_t& dirty) : m_pKept(kept), m_pImage(image), m_Dirty(dirty) {}

    // This must be checked before Reuse, which reads through the kept pointer without testing it.
    // Keep may be called either way.
    bool Active() const { return m_pKept != nullptr; }
    typename Kept::Inputs& Inputs() { return m_In; }

    // Call this before the unit's setters run, and after the unit's own inputs have been filled
    // in. It captures the starting image and dirty bits for the key, and Keep later stores that
    // same key, so a late call would record an already modified image as the starting point.
    bool Reuse(uint32_t flags, uint64_t kernel, uint64_t scratch)
    {
        std::memcpy(m_In.Image, m_pImage, sizeof(m_pKept->Image));
        m_In.Flags = flags;
        m_In.KernelAddress = kernel;
        m_In.Scratch = scratch;
        m_In.IndirectDirty = m_Dirty;
        // The comparison is bytewise over the whole key. The starting image belongs in it because
        // setters change only some fields and the others pass through; two binds with equal
        // arguments but different starting images can therefore end with different results.
        if (!m_pKept->Valid || std::memcmp(&m_In, &m_pKept->In, sizeof(m_In)) != 0)
        {
            return false;
        }
        std::memcpy(m_pImage, m_pKept->Image, sizeof(m_pKept->Image));
        // The flags are replaced rather than merged. That loses nothing, because the key has just
        // proved that the incoming flags equal those the recorded derivation started with.
        m_Dirty = m_pKept->IndirectDirty;
        return true;
    }

    void Keep() { KeepUnitImage(m_pKept, m_In, m_pImage, m_Dirty); }

private:
    // The image and dirty flags belong to the context and are only referenced here, so Reuse
    // changes the live state directly. The object has to stay within the scope that owns them.
    Kept* m_pKept;
    uint32_t* m_pImage;
    uint64_t& m_Dirty;
    // Value initialisation gives inputs a caller does not set the same starting value on each
    // bind, which the bytewise comparison in Reuse relies on.
    typename Kept::Inputs m_In{};
};

// A unit's image kept with the bind's kernel key set (none: the derivation runs); Reuse puts the kept
// image and indirect-state bits back when the key the constructor took matches; Keep records what the
// derivation made.
template <uint32_t Dwords>
class CSetUnitImage
{
public:
    // The key is taken here, so the object must be constructed before the first setter touches the
    // image. The entry's address is part of the key because this image is not stored inside the
    // entry, and "more" carries whatever else the unit depends on. With nothing to keep into, the
    // copying is skipped.
    CSetUnitImage(SGen4SetUnitImage<Dwords>* kept, uint32_t* image, uint64_t& dirty, uint32_t flags, const void* entry,
                  uint64_t kernel, uint64_t scratch, uint64_t samplers, uint64_t more)
        : m_pKept(kept), m_pImage(image), m_Dirty(dirty)
    {
        if (m_pKept == nullptr)
        {
            return;
        }
        std::memcpy(m_In.Image, image, sizeof(m_In.Image));
        m_In.Flags = flags;
        m_In.Entry = AsOffset(entry);
        m_In.KernelAddress = kernel;
        m_In.Scratch = scratch;
        m_In.Samplers = samplers;
        m_In.IndirectDirty = dirty;
        m_In.More = more;
    }

    bool Reuse()
    {
        // Unlike CKeptUnitImage::Reuse, this one accepts a null kept image and reports a miss, so
        // callers need no separate check first.
        if (m_pKept == nullptr || !m_pKept->Valid || std::memcmp(&m_In, &m_pKept->In, sizeof(m_In)) != 0)
        {
            return false;
        }
        std::memcpy(m_pImage, m_pKept->Image, sizeof(m_pKept->Image));
        m_Dirty = m_pKept->IndirectDirty;
        return true;
    }

    void Keep() { KeepUnitImage(m_pKept, m_In, m_pImage, m_Dirty); }

private:
    SGen4SetUnitImage<Dwords>* m_pKept;
    uint32_t* m_pImage;
    uint64_t& m_Dirty;
    typename SGen4SetUnitImage<Dwords>::Key m_In{};
};

} // namespace

// Under driver models 1 and 3 the general-state offset of the block holding a kernel, else 0.
void* CGen4StateProcessorStream::KernelAddress(CIndirectState* block) const
{
    uint8_t* cpu = nullptr;
    uint64_t gpu = 0;
    // A null result is an ordinary outcome: it is what the kernel pointer setters receive when no
    // general-state offset applies or the block has no address. The CPU address is asked for only
    // because BlockAddress returns both.
    return HasSurfaceStreams() && BlockAddress(block, cpu, gpu) ? AsAddress(gpu) : nullptr;
}

bool CGen4StateProcessorStream::HasPixelWork() const
{
    // Depth or stencil testing and a depth resolve count as work even with no pixel shader bound.
    // The answer gates the statistics bits of several units, and its absence is one of the two
    // reasons the clipper unit gets enabled.
    const SGen4StateProcessorContext* c = Context();
    return c != nullptr && (c->Sw.StageSummary.PixelShaderBound != 0 || c->Sw.DepthTestEnable != 0 ||
                            c->Sw.StencilTestEnable != 0 || c->DepthBufferResolveEnable != 0);
}

uint32_t CGen4StateProcessorStream::ViewportCount() const
{
    const SGen4StateProcessorContext* c = Context();
    if (c == nullptr)
    {
        return 1;
    }
    // More than one viewport matters only if something can select an index: a geometry shader, or
    // a vertex element with the viewport-index usage. Otherwise one viewport is enough and
    // WriteViewports copies just the first.
    if (c->Api.GeometryShader != nullptr)
    {
        return kGen4ViewportCount;
    }
    // The highest element index is inclusive, hence "<=", and the slot count separately bounds the
    // walk to the array. Elements marked invalid are passed over even if their usage matches.
    for (uint32_t i = 0; i < kVertexElementSlotCount && i <= c->Api.HighestVertexElement; ++i)
    {
        if (c->Api.VertexElements[i].Valid != 0 && c->Api.VertexElements[i].Usage == kUsageViewportIndex)
        {
            return kGen4ViewportCount;
        }
    }
    return 1;
}

void CGen4StateProcessorStream::ClampReadLocation(uint32_t& offset, uint32_t& length, bool windower) const
{
    using namespace G4HDL;
    // Both arguments are changed in place. The offset has only an upper limit, while the length is
    // held between two; with limits of 1 and 15, a length of 0 becomes 1 and 20 becomes 15. The
    // windower uses the setup limits, the other units the vertex ones.
    const S3DHardwareCapabilities& caps = m_pGen4->GetHardwareCaps();
    const uint32_t maxOffset = caps.Words[HWCAPS_URB_READ_OFFSET_MAX];
    const uint32_t minLength = caps.Words[windower ? HWCAPS_SETUP_READ_LENGTH_MIN : HWCAPS_VERTEX_READ_LENGTH_MIN];
    const uint32_t maxLength = caps.Words[windower ? HWCAPS_SETUP_READ_LENGTH_MAX : HWCAPS_VERTEX_READ_LENGTH_MAX];
    offset = offset > maxOffset ? maxOffset : offset;
    length = length < minLength ? minLength : length > maxLength ? maxLength : length;
}

// The unit's thread count times the per-thread size its scratch field encodes, so that every thread's
// share lies inside the block.
uint32_t CGen4StateProcessorStream::ScratchRequest(uint32_t unit, const CGen4KernelProgram* kernel) const
{
    const CGen4StateProcessorCache* cache = Cache();
    // The product is formed in 64 bits because threads times size can exceed 32: 32 threads at
    // 2048 bytes need 65536, but larger pairs would wrap to a small request. An oversized result
    // is held at 0xFFFFFFFF instead. A kernel without scratch gives 0, which GetScratchSpace takes
    // as "allocate nothing".
    const uint64_t bytes =
        cache != nullptr ? static_cast<uint64_t>(cache->GetMaximumThreads(static_cast<GEN4_CACHE_UNIT>(unit))) *
                               ScratchPerThread(kernel)
                         : 0;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// The per-thread size as the unit field encodes it: the kernel's size raised to a power-of-two number of
// kilobytes; 0 without scratch or for a size the field cannot hold.
uint32_t CGen4StateProcessorStream::ScratchPerThread(const CGen4KernelProgram* kernel)
{
    const uint32_t perThread = kernel != nullptr ? kernel->GetPerThreadScratchSpaceSize() : 0;
    uint32_t code = 0;
    // The size is first rounded up to whole kilobytes: 1500 becomes (1500 + 1023) / 1024 * 1024 =
    // 2048. Testing the 2 MB limit before that keeps the addition from overflowing.
    if (perThread == 0 || perThread > (2u << 20) ||
        !CGen4PrivateStateProcessor::EncodeScratchSpace((perThread + 1023) / 1024 * 1024, code))
    {
        return 0;
    }
    // Decoding the code back to bytes gives the size the hardware field really stands for.
    // ScratchRequest and the per-thread setters both use this value, so the allocated block and
    // the programmed size agree.
    return CGen4PrivateStateProcessor::ScratchSpaceSize(code);
}

bool CGen4StateProcessorStream::UsesDualSourceBlending() const
{
    const SGen4StateProcessorContext* c = Context();
    if (c == nullptr)
    {
        return false;
    }
    // The answer is read from the colour calculator's hardware image rather than from API state,
    // so the blend fields must already be in that image when the windower asks.
    const uint32_t* cc = c->Hw.ColorCalculatorUnit.Dw;
    if (GetField(cc[3], 12, 12) == 0)
    {
        return false;
    }
    // Only these four factor codes count as dual-source. The pair in dword 6 is examined first.
    auto dual = [](uint32_t factor) { return factor == 9 || factor == 10 || factor == 25 || factor == 26; };
    if (dual(GetField(cc[6], 24, 28)) || dual(GetField(cc[6], 19, 23)))
    {
        return true;
    }
    // The second pair of factors, in dword 5, counts only while bit 13 of dword 3 is set;
    // otherwise leftover values there are ignored.
    return GetField(cc[3], 13, 13) != 0 && (dual(GetField(cc[5], 7, 11)) || dual(GetField(cc[5], 2, 6)));
}

// A unit, array or scratch space whose bit is clear answers its last address.
bool CGen4StateProcessorStream::KeepsLastAddress(GENERAL_STATE_STREAM_TYPE type, uint32_t dirtyBit,
                                                 void*& address) const
{
    if (IsBindDirty(dirtyBit))
    {
        return false;
    }
    // A remembered 0 comes back as null, which is how a unit that was last written as disabled
    // stays disabled while its bit is clear.
    address = AsAddress(m_LastGeneralAddresses[type]);
    return true;
}

// The unit's image copied into its space, whose address is returned and kept.
void CGen4StateProcessorStream::FinishUnit(GENERAL_STATE_STREAM_TYPE type, const uint32_t* image, uint32_t bytes,
                                           uint8_t* cpu, uint8_t* gpu, void*& address)
{
    // This has to be the last step for a unit, because a setter called afterwards would change
    // only the context's image and not the copy at the returned address. cpu and gpu are the two
    // addresses of the same space, so both must come from one successful allocation.
    std::memcpy(cpu, image, bytes);
    address = gpu;
    m_LastGeneralAddresses[type] = AsOffset(gpu);
}

RETVAL CGen4StateProcessorStream::GetPipelineStatePointers()
{
    // Slots follow the pipeline, from the vertex unit at 0 to the colour calculator at 5, although
    // the units are produced in the opposite order. Null is a valid entry for a disabled geometry
    // or clipper unit.
    void* addresses[6] = {};
    CGen4StateProcessorCache* cache = Cache();
    if (m_pGen4 == nullptr || Context() == nullptr || cache == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Only the status is used here. A failure skips the six units, just as a failure in one unit
    // skips those that follow.
    RETVAL r = cache->GetScratchSpaceSize();
    if (Succeeded(r))
    {
        r = GetColorCalculatorUnitState(addresses[5]);
    }
    if (Succeeded(r))
    {
        r = GetWindowerUnitState(addresses[4]);
    }
    if (Succeeded(r))
    {
        r = GetStripsFansUnitState(addresses[3]);
    }
    if (Succeeded(r))
    {
        r = GetClipperUnitState(addresses[2]);
    }
    if (Succeeded(r))
    {
        r = GetGeometryShaderUnitState(addresses[1]);
    }
    if (Succeeded(r))
    {
        r = GetVertexShaderUnitState(addresses[0]);
    }
    if (Succeeded(r))
    {
        // The pointers are handed over only once all six units have succeeded, so a failure midway
        // cannot leave a mixture of new and previous units selected.
        m_pGen4->SetPipelinedStateVertexShaderPointer(addresses[0]);
        m_pGen4->SetPipelinedStateGeometryShaderPointer(addresses[1]);
        m_pGen4->SetPipelinedStateClipperPointer(addresses[2]);
        m_pGen4->SetPipelinedStateStripsFansPointer(addresses[3]);
        m_pGen4->SetPipelinedStateWindowerPointer(addresses[4]);
        m_pGen4->SetPipelinedStateColorCalculatorPointer(addresses[5]);
    }
    // Recovery does not repeat the work. The failing code is still returned after it, so it is for
    // the caller to decide whether to try again.
    if ((r & RETVAL_CODE_HEAP_FULL) != 0)
    {
        RecoverGeneralStateMemory();
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetVertexShaderUnitState(void*& address)
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_VS_UNIT;
    // The stream is marked before the early return below, so a unit that keeps its last address
    // still counts as in use. The mark does not depend on the stage being active, because an
    // inactive vertex stage still gets a unit, only one without a kernel.
    m_GeneralInUse[s] = 1;
    if (KeepsLastAddress(s, U_VS_UNIT, address))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = GetGeneralStateStreamSpace(s, kVertexUnitBytes, p->GetHardwareCaps().Words[G4HDL::HWCAPS_UNIT_POINTER_GRANULARITY],
                                          cpu, gpu);
    // An inactive stage leaves entry, kernel and shader null. The sampler and scratch calls below
    // still run and then ask for nothing, which updates their in-use marks and remembered
    // addresses.
    const bool active = c->Sw.StageSummary.VertexStageActive != 0;
    CGen4VertexShaderKernelProgramCacheData* entry = active ? Cache()->GetVertexShaderEntry() : nullptr;
    CGen4KernelProgram* kernel = KernelOf(entry);
    CShader* shader = active ? static_cast<CShader*>(c->Api.VertexShader) : nullptr;
    void* samplers = nullptr;
    void* scratch = nullptr;
    if (Succeeded(r))
    {
        r = GetSamplerState(SHADER_TYPE_VERTEX, U_VS_SAMPLERS, shader, samplers);
    }
    if (Succeeded(r))
    {
        r = GetScratchSpace(GEN4_UNIT_VS, U_VS_KERNEL, active ? ScratchRequest(GEN4_UNIT_VS, kernel) : 0, scratch);
    }
    // Returning before FinishUnit leaves the remembered unit address as it was, even though space
    // for the new unit may already have been taken from the stream.
    if (Failed(r))
    {
        return r;
    }
    // The allocations are indexed by unit: 0 for vertex, 1 for geometry, 2 for the clipper and 3
    // for strips and fans.
    const SGen4UrbAllocation& urb = c->Sw.UrbAllocations[0];
    if (active)
    {
        // A set kernel bit without a program is treated as clean, so the kernel fields keep what
        // the image already holds and the null kernel is not read.
        const bool kernelDirty = IsBindDirty(U_VS_KERNEL) && kernel != nullptr;
        const bool samplersDirty = IsBindDirty(U_VS_SAMPLERS);
        void* const kernelAddress = kernelDirty ? KernelAddress(BlockOf(entry)) : nullptr;
        // The image is looked for in two places, first with the bound kernel set and then in the
        // kernel's own entry, before it is derived. Addresses whose dirty bit is clear enter the
        // key as 0, since they are not written and must not spoil a match. The last argument packs
        // both URB values: 64 entries of size 2 give 0x0000004000000002.
        CSetUnitImage<7> setKept(m_ReusesUnitStates && entry != nullptr ? Cache()->GetFetchedVertexImage() : nullptr,
                                 c->Hw.VertexShaderUnit.Dw, c->Hw.IndirectStateDirtyFlags,
                                 FlagBits({kernelDirty, samplersDirty}), entry, AsOffset(kernelAddress),
                                 kernelDirty ? AsOffset(scratch) : 0, samplersDirty ? AsOffset(samplers) : 0,
                                 (uint64_t(urb.EntryCount) << 32) | urb.EntrySize);
        if (setKept.Reuse())
        {
            // Restoring the image does not run the setters, so the stack overflow need has to be
            // passed on separately here.
            if (kernelDirty)
            {
                p->SetVertexShaderStackOverflow(kernel->GetNeedsSystemThread());
            }
            FinishUnit(s, c->Hw.VertexShaderUnit.Dw, kVertexUnitBytes, cpu, gpu, address);
            return r;
        }
        CKeptUnitImage<SGen4VertexUnitReuse> kept(m_ReusesUnitStates && entry != nullptr ? &entry->VertexReuse()
                                                                                  : nullptr,
                                                  c->Hw.VertexShaderUnit.Dw, c->Hw.IndirectStateDirtyFlags);
        if (kept.Active())
        {
            SGen4VertexUnitMore& more = kept.Inputs().Unit;
            // These inputs are zeroed when the sampler bit is clear, as the fields they feed are
            // then left alone. The flag bits tell such a 0 apart from a refreshed array that is
            // really empty.
            more.Samplers = samplersDirty ? AsOffset(samplers) : 0;
            more.SamplerCount = samplersDirty ? SamplerCount(shader) : 0;
            more.UrbEntryCount = urb.EntryCount;
            more.UrbEntrySize = urb.EntrySize;
            if (kept.Reuse(FlagBits({kernelDirty, samplersDirty}), AsOffset(kernelAddress),
                           kernelDirty ? AsOffset(scratch) : 0))
            {
                if (kernelDirty)
                {
                    // Outside the image: the routine's need the binding step reads.
                    p->SetVertexShaderStackOverflow(kernel->GetNeedsSystemThread());
                }
                // The setters were skipped, but the image and dirty bits now hold the final
                // result, so they can be recorded with the kernel set as well. The next bind with
                // the same key is then answered by the first lookup.
                setKept.Keep();
                FinishUnit(s, c->Hw.VertexShaderUnit.Dw, kVertexUnitBytes, cpu, gpu, address);
                return r;
            }
        }
        if (kernelDirty)
        {
            uint32_t offset = kernel->GetURBEntryReadOffset();
            uint32_t length = kernel->GetURBEntryReadLength();
            // Clamping comes before the setter so that the kernel's values lie within the vertex
            // read limits; a length of 0, for example, is raised to the minimum.
            ClampReadLocation(offset, length, false);
            p->SetVertexShaderKernelPointer(kernelAddress);
            p->SetVertexShaderVertexURBEntryReadLocation(offset, length);
            p->SetVertexShaderBindingTableEntryCount(kernel->GetBindingTableEntryCount());
            p->SetVertexShaderGRFRegisterCount(kernel->GetGRFRegisterCount());
            p->SetVertexShaderURBPayloadStartRegister(kernel->GetURBPayloadStartRegister());
            p->SetVertexShaderStackOverflow(kernel->GetNeedsSystemThread());
            p->SetVertexShaderSoftwareExceptionEnable(kernel->GetNeedsSystemThread());
            p->SetVertexShaderScratchSpacePointer(scratch);
            // This must be the same rounded size that ScratchRequest multiplied by the thread
            // count. Programming the kernel's raw size instead could disagree with how the block
            // was divided.
            p->SetVertexShaderScratchSpacePerThread(ScratchPerThread(kernel));
        }
        if (samplersDirty)
        {
            p->SetVertexShaderSamplerStatePointer(samplers);
            p->SetVertexShaderSamplerCount(SamplerCount(shader));
        }
        p->SetVertexShaderURBEntryInfo(urb.EntryCount, urb.EntrySize);
        p->SetVertexShaderVertexCacheEnable(true);
        // Both snapshots come after the last setter. A field set below this point would be missing
        // from the image the next reuse restores.
        kept.Keep();
        setKept.Keep();
        FinishUnit(s, c->Hw.VertexShaderUnit.Dw, kVertexUnitBytes, cpu, gpu, address);
        return r;
    }
    else
    {
        // Without a vertex kernel, the pointers and counts are cleared explicitly, because the
        // context's image persists and would otherwise still name the previous kernel, samplers
        // and scratch space. The URB values and vertex cache are set on this path too.
        p->SetVertexShaderKernelPointer(nullptr);
        p->SetVertexShaderBindingTableEntryCount(0);
        p->SetVertexShaderSamplerStatePointer(nullptr);
        p->SetVertexShaderSamplerCount(0);
        p->SetVertexShaderScratchSpacePointer(nullptr);
        p->SetVertexShaderScratchSpacePerThread(0);
    }
    p->SetVertexShaderURBEntryInfo(urb.EntryCount, urb.EntrySize);
    p->SetVertexShaderVertexCacheEnable(true);
    FinishUnit(s, c->Hw.VertexShaderUnit.Dw, kVertexUnitBytes, cpu, gpu, address);
    return r;
}

RETVAL CGen4StateProcessorStream::GetGeometryShaderUnitState(void*& address)
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_GS_UNIT;
    const bool active = c->Sw.StageSummary.GeometryStageActive != 0;
    // Unlike the vertex unit, this one exists only while its stage is active, so the mark follows
    // the stage.
    m_GeneralInUse[s] = active ? 1 : 0;
    if (KeepsLastAddress(s, U_GS_UNIT, address))
    {
        return RETVAL_SUCCESS;
    }
    // Recording 0 along with the null address matters: later binds with the unit bit clear answer
    // from the remembered value and must also get null.
    if (!active)
    {
        address = nullptr;
        m_LastGeneralAddresses[s] = 0;
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = GetGeneralStateStreamSpace(s, kVertexUnitBytes, p->GetHardwareCaps().Words[G4HDL::HWCAPS_UNIT_POINTER_GRANULARITY],
                                          cpu, gpu);
    CGen4GeometryShaderKernelProgramCacheData* entry = Cache()->GetGeometryShaderEntry();
    CGen4GeometryShaderKernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    CShader* shader = static_cast<CShader*>(c->Api.GeometryShader);
    void* samplers = nullptr;
    void* scratch = nullptr;
    if (Succeeded(r))
    {
        r = GetSamplerState(SHADER_TYPE_GEOMETRY, U_GS_SAMPLERS, shader, samplers);
    }
    if (Succeeded(r))
    {
        r = GetScratchSpace(GEN4_UNIT_GS, U_GS_KERNEL, ScratchRequest(GEN4_UNIT_GS, kernel), scratch);
    }
    if (Failed(r))
    {
        return r;
    }
    // No kept image is consulted for this unit. Kernel fields are refreshed only when the kernel
    // bit is set, and otherwise stay as the context's image has them.
    if (IsBindDirty(U_GS_KERNEL) && kernel != nullptr)
    {
        uint32_t offset = kernel->GetURBEntryReadOffset();
        uint32_t length = kernel->GetURBEntryReadLength();
        ClampReadLocation(offset, length, false);
        p->SetGeometryShaderKernelPointer(KernelAddress(BlockOf(entry)));
        p->SetGeometryShaderVertexURBEntryReadLocation(offset, length);
        p->SetGeometryShaderBindingTableEntryCount(kernel->GetBindingTableEntryCount());
        p->SetGeometryShaderDiscardAdjacency(kernel->GetDiscardAdjacency());
        p->SetGeometryShaderReorderEnable(kernel->GetReorderEnable());
        p->SetGeometryShaderGRFRegisterCount(kernel->GetGRFRegisterCount());
        p->SetGeometryShaderURBPayloadStartRegister(kernel->GetURBPayloadStartRegister());
        // Both settings are fixed to off here, whereas the vertex and windower units take them
        // from the kernel's need for a system thread.
        p->SetGeometryShaderStackOverflow(false);
        p->SetGeometryShaderSoftwareExceptionEnable(false);
        p->SetGeometryShaderSVBIPayloadEnable(kernel->GetSVBIPayloadEnable());
        p->SetGeometryShaderPostIncrementSVBIState(kernel->GetSVBIPostIncrementValue());
        p->SetGeometryShaderScratchSpacePointer(scratch);
        p->SetGeometryShaderScratchSpacePerThread(ScratchPerThread(kernel));
    }
    // Rendering normally follows whether there is pixel work. When this workaround applies and the
    // kernel's post-increment value is 0xFFFFFFFF, it is turned on regardless.
    const bool rendering = Workaround(45, 1) && kernel != nullptr && kernel->GetSVBIPostIncrementValue() == 0xFFFFFFFFu
                               ? true
                               : HasPixelWork();
    // This lies outside the kernel block because its inputs, such as depth and stencil testing,
    // can change while the kernel stays the same.
    p->SetGeometryShaderRenderingEnabled(rendering);
    if (IsBindDirty(U_GS_SAMPLERS))
    {
        p->SetGeometryShaderSamplerStatePointer(samplers);
        p->SetGeometryShaderSamplerCount(SamplerCount(shader));
    }
    p->SetGeometryShaderMaximumVPIndex(15);
    const SGen4UrbAllocation& urb = c->Sw.UrbAllocations[1];
    p->SetGeometryShaderURBEntryInfo(urb.EntryCount, urb.EntrySize);
    FinishUnit(s, c->Hw.GeometryShaderUnit.Dw, kVertexUnitBytes, cpu, gpu, address);
    return r;
}

RETVAL CGen4StateProcessorStream::GetClipperUnitState(void*& address)
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_CLIP_UNIT;
    const bool needed = c->Sw.StageSummary.ClipperKernelNeeded != 0;
    const bool pixelWork = HasPixelWork();
    // There are three outcomes. With a clipper kernel needed, the full unit is written. With none
    // needed and no pixel work, a unit without a kernel is written. With none needed but pixel
    // work present, there is no unit and the pointer is null.
    const bool enabled = needed || !pixelWork;
    m_GeneralInUse[s] = enabled ? 1 : 0;
    if (KeepsLastAddress(s, U_CLIP_UNIT, address))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = RETVAL_SUCCESS;
    // Space is taken only for a unit that will be written. For a disabled one cpu and gpu stay
    // null, and the return further down comes before they would be used.
    if (enabled)
    {
        r = GetGeneralStateStreamSpace(s, kClipperUnitBytes,
                                       p->GetHardwareCaps().Words[G4HDL::HWCAPS_UNIT_POINTER_GRANULARITY], cpu, gpu);
    }
    CGen4ClipperKernelProgramCacheData* entry = needed ? Cache()->GetClipperEntry() : nullptr;
    CGen4ClipperKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;
    CGen4KernelProgram* kernel = KernelOf(entry);
    void* scratch = nullptr;
    void* viewport = nullptr;
    if (Succeeded(r))
    {
        // Scratch space and viewports are visited even when the unit is disabled, so that their
        // streams are marked unused and, where dirty, their remembered addresses drop to 0. The
        // disabled return therefore has to stay below both calls.
        r = GetScratchSpace(GEN4_UNIT_CLIP, U_CLIP_KERNEL, needed ? ScratchRequest(GEN4_UNIT_CLIP, kernel) : 0,
                            scratch);
    }
    if (Succeeded(r))
    {
        r = GetClipperViewport(enabled, viewport);
    }
    if (Failed(r))
    {
        return r;
    }
    if (!enabled)
    {
        address = nullptr;
        m_LastGeneralAddresses[s] = 0;
        return r;
    }
    // With statistics off the mode reads as 0, so the single bit tests below need no second check
    // of the enable.
    const uint32_t statistics = c->Sw.StatisticsEnable != 0 ? c->Sw.StatisticsMode : 0;
    const SGen4UrbAllocation& urb = c->Sw.UrbAllocations[2];
    if (needed)
    {
        const bool kernelDirty = IsBindDirty(U_CLIP_KERNEL) && kernel != nullptr;
        const bool viewportDirty = IsBindDirty(U_CLIP_VIEWPORT);
        const uint32_t topology = static_cast<uint32_t>(c->Api.PrimitiveTopology);
        // This override applies only with the workaround, an active geometry stage and a topology
        // other than 20 or 21. It is part of the reuse key because it changes the clip mode
        // without the kernel changing.
        const bool geometryMode =
            Workaround(31, 5) && c->Sw.StageSummary.GeometryStageActive != 0 && topology != 20 && topology != 21;
        const bool clipped = (statistics & 0x40) != 0 && pixelWork;
        const bool invocations = (statistics & 0x10) != 0 && pixelWork;
        void* const kernelAddress = kernelDirty ? KernelAddress(BlockOf(entry)) : nullptr;
        // The clipper has just the one lookup, in its kernel's entry; there is no image kept with
        // the kernel set as for the vertex and windower units.
        CKeptUnitImage<SGen4ClipperUnitReuse> kept(m_ReusesUnitStates && entry != nullptr ? &entry->ClipperReuse()
                                                                                   : nullptr,
                                                    c->Hw.ClipperUnit.Dw, c->Hw.IndirectStateDirtyFlags);
        if (kept.Active())
        {
            SGen4ClipperUnitMore& more = kept.Inputs().Unit;
            more.UrbEntryCount = urb.EntryCount;
            more.UrbEntrySize = urb.EntrySize;
            more.Viewport = viewportDirty ? AsOffset(viewport) : 0;
            if (kept.Reuse(FlagBits({kernelDirty, viewportDirty, geometryMode, clipped, invocations}),
                           AsOffset(kernelAddress), kernelDirty ? AsOffset(scratch) : 0))
            {
                FinishUnit(s, c->Hw.ClipperUnit.Dw, kClipperUnitBytes, cpu, gpu, address);
                return r;
            }
        }
        if (kernelDirty)
        {
            uint32_t offset = kernel->GetURBEntryReadOffset();
            uint32_t length = kernel->GetURBEntryReadLength();
            ClampReadLocation(offset, length, false);
            p->SetClipperKernelPointer(kernelAddress);
            p->SetClipperVertexURBEntryReadLocation(offset, length);
            p->SetClipperBindingTableEntryCount(kernel->GetBindingTableEntryCount());
            p->SetClipperGRFRegisterCount(kernel->GetGRFRegisterCount());
            p->SetClipperURBPayloadStartRegister(kernel->GetURBPayloadStartRegister());
            p->SetClipperClipMode(ClipperClipStateMode(program));
            p->SetClipperScratchSpacePointer(scratch);
            p->SetClipperScratchSpacePerThread(ScratchPerThread(kernel));
        }
        if (viewportDirty)
        {
            p->SetClipperViewportStatePointer(viewport);
        }
        // This must follow the kernel block, which sets the clip mode from the program; in the
        // reverse order a dirty kernel would undo the override.
        if (geometryMode)
        {
            p->SetClipperClipMode(1);
        }
        p->SetClipperStatisticsEnable(clipped, invocations);
        p->SetClipperURBEntryInfo(urb.EntryCount, urb.EntrySize);
        kept.Keep();
        FinishUnit(s, c->Hw.ClipperUnit.Dw, kClipperUnitBytes, cpu, gpu, address);
        return r;
    }
    else
    {
        // This branch is reached only when there is no pixel work and no clipper kernel. The
        // fields get fixed values in place of those a kernel would supply, and the read length
        // takes the hardware minimum because 0 could lie below the permitted range.
        const uint32_t minLength = p->GetHardwareCaps().Words[G4HDL::HWCAPS_VERTEX_READ_LENGTH_MIN];
        p->SetClipperKernelPointer(nullptr);
        p->SetClipperVertexURBEntryReadLocation(0, minLength);
        p->SetClipperBindingTableEntryCount(0);
        p->SetClipperGRFRegisterCount(1);
        p->SetClipperURBPayloadStartRegister(0);
        p->SetClipperClipMode(3);
        p->SetClipperStatisticsEnable(false, false);
        p->SetClipperScratchSpacePointer(nullptr);
        p->SetClipperScratchSpacePerThread(0);
        p->SetClipperViewportStatePointer(nullptr);
    }
    p->SetClipperURBEntryInfo(urb.EntryCount, urb.EntrySize);
    FinishUnit(s, c->Hw.ClipperUnit.Dw, kClipperUnitBytes, cpu, gpu, address);
    return r;
}

RETVAL CGen4StateProcessorStream::GetStripsFansUnitState(void*& address)
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_SF_UNIT;
    m_GeneralInUse[s] = 1;
    if (KeepsLastAddress(s, U_SF_UNIT, address))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = GetGeneralStateStreamSpace(s, kStripsFansUnitBytes,
                                          p->GetHardwareCaps().Words[G4HDL::HWCAPS_UNIT_POINTER_GRANULARITY], cpu, gpu);
    const bool active = c->Sw.StageSummary.SetupKernelNeeded != 0;
    CGen4SetupKernelProgramCacheData* entry = active ? Cache()->GetSetupEntry() : nullptr;
    CGen4KernelProgram* kernel = KernelOf(entry);
    void* scratch = nullptr;
    void* viewport = nullptr;
    if (Succeeded(r))
    {
        r = GetScratchSpace(GEN4_UNIT_SF, U_SF_KERNEL, active ? ScratchRequest(GEN4_UNIT_SF, kernel) : 0, scratch);
    }
    if (Succeeded(r))
    {
        r = GetStripsFansViewport(viewport);
    }
    if (Failed(r))
    {
        return r;
    }
    const uint32_t statistics = c->Sw.StatisticsEnable != 0 ? c->Sw.StatisticsMode : 0;
    if (active)
    {
        const bool kernelDirty = IsBindDirty(U_SF_KERNEL) && kernel != nullptr;
        const bool viewportDirty = IsBindDirty(U_SF_VIEWPORT);
        // On this core the read offset moves on by one when the vertices come from a vertex shader
        // or geometry stage and the windower dispatches. These conditions can change without the
        // kernel changing, so the result is also one of the key's flags.
        const bool nextOffset =
            m_pGen4->GetContext() != nullptr && m_pGen4->GetContext()->GetRenderCore() == GFXCORE_GEN5_75 &&
            (c->Sw.StageSummary.VertexShaderBound != 0 || c->Sw.StageSummary.GeometryStageActive != 0) &&
            c->Sw.StageSummary.WindowerDispatchNeeded != 0;
        const bool statisticsOn = (statistics & 0x40) != 0 && HasPixelWork();
        void* const kernelAddress = kernelDirty ? KernelAddress(BlockOf(entry)) : nullptr;
        const SGen4UrbAllocation& urb = c->Sw.UrbAllocations[3];
        CKeptUnitImage<SGen4StripsFansUnitReuse> kept(
            m_ReusesUnitStates && entry != nullptr ? &entry->StripsFansReuse() : nullptr, c->Hw.StripsFansUnit.Dw,
            c->Hw.IndirectStateDirtyFlags);
        if (kept.Active())
        {
            SGen4StripsFansUnitMore& more = kept.Inputs().Unit;
            // The point width is copied bit for bit into the key, so it is matched by its exact
            // representation rather than by a numeric comparison.
            std::memcpy(&more.PointWidth, &c->Sw.DefaultPointWidth, sizeof(more.PointWidth));
            more.UrbEntryCount = urb.EntryCount;
            more.UrbEntrySize = urb.EntrySize;
            more.Viewport = viewportDirty ? AsOffset(viewport) : 0;
            // SetStripsFansGetupState takes no arguments, so a context value it depends on has to
            // be represented in this key. A new dependency there needs an entry here too, or an
            // outdated image would be restored.
            if (kept.Reuse(FlagBits({kernelDirty, viewportDirty, nextOffset, statisticsOn, c->Sw.VertexPositionSpace == 0,
                                     c->Sw.PointWidthStateEnable != 0}),
                           AsOffset(kernelAddress), kernelDirty ? AsOffset(scratch) : 0))
            {
                FinishUnit(s, c->Hw.StripsFansUnit.Dw, kStripsFansUnitBytes, cpu, gpu, address);
                return r;
            }
        }
        if (kernelDirty)
        {
            uint32_t offset = kernel->GetURBEntryReadOffset();
            // The step comes before ClampReadLocation so that the limit applies to the final
            // offset: 0 becomes 1, while an offset already at the maximum is brought back to it.
            if (nextOffset)
            {
                ++offset;
            }
            uint32_t length = kernel->GetURBEntryReadLength();
            ClampReadLocation(offset, length, false);
            p->SetStripsFansKernelPointer(kernelAddress);
            p->SetStripsFansVertexURBEntryReadLocation(offset, length);
            p->SetStripsFansBindingTableEntryCount(kernel->GetBindingTableEntryCount());
            p->SetStripsFansGRFRegisterCount(kernel->GetGRFRegisterCount());
            p->SetStripsFansURBPayloadStartRegister(kernel->GetURBPayloadStartRegister());
            p->SetStripsFansScratchSpacePointer(scratch);
            p->SetStripsFansScratchSpacePerThread(ScratchPerThread(kernel));
        }
        if (viewportDirty)
        {
            p->SetStripsFansViewportStatePointer(viewport);
        }
        p->SetStripsFansStatisticsEnable(statisticsOn);
        p->SetStripsFansSingleProgramFlow(false);
        p->SetStripsFansURBEntryInfo(urb.EntryCount, urb.EntrySize);
        p->SetStripsFansGetupState();
        kept.Keep();
        FinishUnit(s, c->Hw.StripsFansUnit.Dw, kStripsFansUnitBytes, cpu, gpu, address);
        return r;
    }
    else
    {
        // With no setup kernel, the kernel-related fields are replaced so that nothing from an
        // earlier kernel survives in the persistent image. The URB entry info is a fixed 1 and 1
        // here instead of the unit's allocation.
        const uint32_t minLength = p->GetHardwareCaps().Words[G4HDL::HWCAPS_VERTEX_READ_LENGTH_MIN];
        p->SetStripsFansKernelPointer(nullptr);
        p->SetStripsFansVertexURBEntryReadLocation(0, minLength);
        p->SetStripsFansBindingTableEntryCount(0);
        p->SetStripsFansGRFRegisterCount(1);
        p->SetStripsFansURBPayloadStartRegister(0);
        p->SetStripsFansScratchSpacePointer(nullptr);
        p->SetStripsFansScratchSpacePerThread(0);
        p->SetStripsFansViewportStatePointer(nullptr);
        p->SetStripsFansStatisticsEnable(false);
        p->SetStripsFansURBEntryInfo(1, 1);
    }
    // The setup state is applied on this path as well, since it is needed whether or not a kernel
    // runs.
    p->SetStripsFansGetupState();
    FinishUnit(s, c->Hw.StripsFansUnit.Dw, kStripsFansUnitBytes, cpu, gpu, address);
    return r;
}

RETVAL CGen4StateProcessorStream::GetWindowerUnitState(void*& address)
{
    using namespace G4HDL;
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_WM_UNIT;
    m_GeneralInUse[s] = 1;
    if (KeepsLastAddress(s, U_WM_UNIT, address))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = GetGeneralStateStreamSpace(s, kWindowerUnitBytes, p->GetHardwareCaps().Words[HWCAPS_UNIT_POINTER_GRANULARITY],
                                          cpu, gpu);
    const bool bound = c->Sw.StageSummary.PixelShaderBound != 0;
    CGen4PixelShaderKernelProgramCacheData* entry = bound ? Cache()->GetPixelShaderEntry() : nullptr;
    CGen4PixelShaderKernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    CPixelShader* shader = bound ? static_cast<CPixelShader*>(c->Api.PixelShader) : nullptr;
    void* samplers = nullptr;
    void* scratch = nullptr;
    if (Succeeded(r))
    {
        r = GetSamplerState(SHADER_TYPE_PIXEL, U_WM_SAMPLERS, shader, samplers);
    }
    if (Succeeded(r))
    {
        r = GetScratchSpace(GEN4_UNIT_WM, U_WM_KERNEL, bound ? ScratchRequest(GEN4_UNIT_WM, kernel) : 0, scratch);
    }
    if (Failed(r))
    {
        return r;
    }
    const S3DHardwareCapabilities& caps = p->GetHardwareCaps();
    const uint32_t statistics = c->Sw.StatisticsEnable != 0 ? c->Sw.StatisticsMode : 0;
    if (bound)
    {
        const CGen4StateProcessorCache* cache = Cache();
        const bool kernelDirty = IsBindDirty(U_WM_KERNEL) && kernel != nullptr;
        const bool samplersDirty = IsBindDirty(U_WM_SAMPLERS);
        // The kernel address is held as an integer because a program's offset within the block may
        // have to be added to it. It is 0 when the kernel is clean or no general-state offset
        // applies.
        const uint64_t a = kernelDirty ? AsOffset(KernelAddress(BlockOf(entry))) : 0;
        CSetUnitImage<11> setKept(m_ReusesUnitStates && entry != nullptr ? cache->GetFetchedWindowerImage() : nullptr,
                                  c->Hw.WindowerUnit.Dw, c->Hw.IndirectStateDirtyFlags,
                                  FlagBits({kernelDirty, samplersDirty}), entry, a, kernelDirty ? AsOffset(scratch) : 0,
                                  samplersDirty ? AsOffset(samplers) : 0, 0);
        if (setKept.Reuse())
        {
            if (kernelDirty)
            {
                p->SetWindowerStackOverflow(kernel->GetNeedsSystemThread());
            }
            FinishUnit(s, c->Hw.WindowerUnit.Dw, kWindowerUnitBytes, cpu, gpu, address);
            return r;
        }
        const bool shaderKills = cache->KillsPixel(shader);
        const bool computesDepth = cache->ComputesDepth(shader);
        // Render targets count only if alpha testing or colour writing can make use of them;
        // otherwise the shader's own count is ignored. The result feeds both the kill decision and
        // the dispatch decision below.
        const uint32_t targets =
            (c->Sw.AlphaTestEnable != 0 || c->Sw.ColorWriteEnable != 0) && shader != nullptr
                ? shader->GetRenderTargetCount()
                : 0;
        // These values are read once, ahead of the key, and used again in the derivation. Reading
        // them a second time after setters had run could let the key and the image describe
        // different states.
        const bool dualSource = UsesDualSourceBlending();
        const bool depthWrite = p->GetDepthBufferWriteEnable();
        const bool stencilWrite = p->GetStencilBufferWriteEnable();
        const bool pixelWork = HasPixelWork();
        CKeptUnitImage<SGen4WindowerUnitReuse> kept(m_ReusesUnitStates && entry != nullptr ? &entry->WindowerReuse()
                                                                                    : nullptr,
                                                     c->Hw.WindowerUnit.Dw, c->Hw.IndirectStateDirtyFlags);
        if (kept.Active())
        {
            SGen4WindowerUnitMore& more = kept.Inputs().Unit;
            more.StatisticsMode = statistics;
            more.RenderTargets = targets;
            more.SamplerCount = samplersDirty ? SamplerCount(shader) : 0;
            more.Samplers = samplersDirty ? AsOffset(samplers) : 0;
            // Fifteen decisions are packed here, from kernelDirty in bit 0 to pixelWork in bit 14.
            // A new condition that affects the derivation below must be added to this list, or a
            // kept image would be restored although the condition had changed.
            const uint32_t flags =
                FlagBits({kernelDirty, samplersDirty, shaderKills, computesDepth, dualSource, c->Sw.AlphaTestEnable != 0,
                          c->Sw.SamplerKill != 0, depthWrite, stencilWrite, c->Sw.EarlyDepthTestEnable != 0,
                          c->Sw.StencilTestEnable != 0, c->Sw.StencilWriteEnable != 0, c->Sw.DepthTestEnable != 0,
                          c->Sw.DepthWriteEnable != 0, pixelWork});
            if (kept.Reuse(flags, a, kernelDirty ? AsOffset(scratch) : 0))
            {
                if (kernelDirty)
                {
                    // Outside the image: the routine's need the binding step reads.
                    p->SetWindowerStackOverflow(kernel->GetNeedsSystemThread());
                }
                setKept.Keep();
                FinishUnit(s, c->Hw.WindowerUnit.Dw, kWindowerUnitBytes, cpu, gpu, address);
                return r;
            }
        }
        if (kernelDirty)
        {
            const bool d8 = kernel->CompiledFor8PixelDispatch();
            const bool d16 = kernel->CompiledFor16PixelDispatch();
            const bool d32 = kernel->CompiledFor32PixelDispatch();
            // A non-zero common register count means one program at the start of the block, placed
            // in slot 0. Otherwise each dispatch width has its own program offset and register
            // count.
            if (kernel->GetGRFRegisterCount() != 0)
            {
                p->SetWindowerKernelPointer(0, AsAddress(a));
                p->SetWindowerGRFRegisterCount(0, kernel->GetGRFRegisterCount());
            }
            else if (!d8 && !d16)
            {
                p->SetWindowerKernelPointer(0, AsAddress(a + kernel->GetSIMD32ProgramOffset()));
                p->SetWindowerGRFRegisterCount(0, kernel->GetSIMD32GRFRegisterCount());
            }
            else if (!d8 && !d32)
            {
                p->SetWindowerKernelPointer(0, AsAddress(a + kernel->GetSIMD16ProgramOffset()));
                p->SetWindowerGRFRegisterCount(0, kernel->GetSIMD16GRFRegisterCount());
            }
            else
            {
                // With several widths, the slots are fixed: 8 pixels in 0, 32 in 1 and 16 in 2. A
                // kernel built for 8 and 16 fills slots 0 and 2, and slot 1 keeps what the image
                // held; the dispatch enables set below say which widths count.
                if (d8)
                {
                    p->SetWindowerKernelPointer(0, AsAddress(a + kernel->GetSIMD8ProgramOffset()));
                    p->SetWindowerGRFRegisterCount(0, kernel->GetSIMD8GRFRegisterCount());
                }
                if (d32)
                {
                    p->SetWindowerKernelPointer(1, AsAddress(a + kernel->GetSIMD32ProgramOffset()));
                    p->SetWindowerGRFRegisterCount(1, kernel->GetSIMD32GRFRegisterCount());
                }
                if (d16)
                {
                    p->SetWindowerKernelPointer(2, AsAddress(a + kernel->GetSIMD16ProgramOffset()));
                    p->SetWindowerGRFRegisterCount(2, kernel->GetSIMD16GRFRegisterCount());
                }
            }
            uint32_t offset = kernel->GetURBEntryReadOffset();
            uint32_t length = kernel->GetURBEntryReadLength();
            // The windower reads setup output, so it is clamped to the setup length limits rather
            // than the vertex ones.
            ClampReadLocation(offset, length, true);
            p->SetWindowerSetupURBEntryReadLocation(offset, length);
            p->SetWindowerBindingTableEntryCount(kernel->GetBindingTableEntryCount());
            p->SetWindowerDepthCoefficientURBReadOffset(kernel->GetDepthCoefficientURBReadOffset());
            p->SetWindowerURBPayloadStartRegister(kernel->GetURBPayloadStartRegister());
            p->SetWindowerKernelComputesDepth(kernel->ComputesDepth());
            p->SetWindowerKernelUsesSourceDepth(kernel->UsesSourceDepth());
            p->SetWindowerPixelDispatchEnables(d8, d16, d32);
            p->SetWindowerStackOverflow(kernel->GetNeedsSystemThread());
            p->SetWindowerSoftwareExceptionEnable(kernel->GetNeedsSystemThread());
            p->SetWindowerScratchSpacePointer(scratch);
            p->SetWindowerScratchSpacePerThread(ScratchPerThread(kernel));
        }
        // Alpha testing makes the kernel kill pixels only with dual-source blending or at least
        // two render targets. With one target and ordinary blending it does not, even when the
        // test is enabled.
        const bool alphaKill = (dualSource || targets >= 2) && c->Sw.AlphaTestEnable != 0;
        const bool samplerKill = c->Sw.SamplerKill != 0;
        p->SetWindowerKernelKillsPixel(alphaKill || shaderKills || samplerKill);
        // Threads stay off unless a reason is found. Under the workaround the search is skipped,
        // and dispatch is left disabled here.
        bool dispatch = false;
        if (!Workaround(13, 4))
        {
            if (targets > 0 || shaderKills || alphaKill || samplerKill)
            {
                dispatch = true;
            }
            else if (depthWrite || stencilWrite)
            {
                // With no colour output and nothing killing pixels, the decision comes from a
                // table of 128 combinations. Depth test, depth write and a computed depth give 8 +
                // 4 + 2 = 14, and dispatch follows if either of the low two bits of that entry is
                // set. The shader-kill bit is 0 here, as that case was taken above.
                const uint32_t index = (c->Sw.EarlyDepthTestEnable != 0 ? 64u : 0u) |
                                       (c->Sw.StencilTestEnable != 0 ? 32u : 0u) |
                                       (c->Sw.StencilWriteEnable != 0 ? 16u : 0u) |
                                       (c->Sw.DepthTestEnable != 0 ? 8u : 0u) | (c->Sw.DepthWriteEnable != 0 ? 4u : 0u) |
                                       (computesDepth ? 2u : 0u) | (shaderKills ? 1u : 0u);
                dispatch = (p->GetIzTable().Entries[index] & 3u) != 0;
            }
        }
        p->SetWindowerThreadDispatchEnable(dispatch);
        if (samplersDirty)
        {
            p->SetWindowerSamplerStatePointer(samplers);
            p->SetWindowerSamplerCount(SamplerCount(shader));
        }
        p->SetWindowerStatisticsEnable((statistics & 0x80) != 0 && pixelWork);
        kept.Keep();
        setKept.Keep();
        FinishUnit(s, c->Hw.WindowerUnit.Dw, kWindowerUnitBytes, cpu, gpu, address);
        return r;
    }
    else
    {
        const uint32_t programs = caps.Words[HWCAPS_WINDOWER_KERNEL_COUNT];
        // Each kernel slot is cleared, not just slot 0, because an earlier multi-width kernel may
        // have filled the others.
        for (uint32_t i = 0; i < programs; ++i)
        {
            p->SetWindowerKernelPointer(i, nullptr);
            p->SetWindowerGRFRegisterCount(i, 1);
        }
        p->SetWindowerSetupURBEntryReadLocation(0, caps.Words[HWCAPS_SETUP_READ_LENGTH_MIN]);
        p->SetWindowerBindingTableEntryCount(0);
        p->SetWindowerDepthCoefficientURBReadOffset(1);
        p->SetWindowerURBPayloadStartRegister(0);
        p->SetWindowerKernelComputesDepth(false);
        p->SetWindowerKernelKillsPixel(false);
        p->SetWindowerKernelUsesSourceDepth(false);
        // One width stays enabled although no kernel exists; thread dispatch is turned off on the
        // next line, so no pixel threads are started.
        p->SetWindowerPixelDispatchEnables(false, true, false);
        p->SetWindowerThreadDispatchEnable(false);
        p->SetWindowerStackOverflow(false);
        p->SetWindowerSoftwareExceptionEnable(false);
        p->SetWindowerScratchSpacePointer(nullptr);
        p->SetWindowerScratchSpacePerThread(0);
        p->SetWindowerSamplerStatePointer(nullptr);
        p->SetWindowerSamplerCount(0);
    }
    // Statistics can still be on without a pixel shader, because depth or stencil testing or a
    // depth resolve also counts as pixel work.
    p->SetWindowerStatisticsEnable((statistics & 0x80) != 0 && HasPixelWork());
    FinishUnit(s, c->Hw.WindowerUnit.Dw, kWindowerUnitBytes, cpu, gpu, address);
    return r;
}

RETVAL CGen4StateProcessorStream::GetColorCalculatorUnitState(void*& address)
{
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_CC_UNIT;
    m_GeneralInUse[s] = 1;
    if (KeepsLastAddress(s, U_CC_UNIT, address))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    void* viewport = nullptr;
    // The alignment is a constant here, whereas the other units take theirs from the hardware
    // capabilities.
    RETVAL r = GetGeneralStateStreamSpace(s, kColorCalculatorUnitBytes, kColorCalculatorAlignment, cpu, gpu);
    if (Succeeded(r))
    {
        r = GetColorCalculatorViewport(viewport);
    }
    if (Failed(r))
    {
        return r;
    }
    // Only the statistics bit and the viewport pointer are set by this method. The rest of the
    // image, including the blend fields UsesDualSourceBlending reads, is copied as it already
    // stands in the context.
    p->SetColorCalculatorStatisticsEnable(c->Sw.StatisticsEnable != 0 && HasPixelWork());
    p->SetColorCalculatorViewportStatePointer(viewport);
    FinishUnit(s, c->Hw.ColorCalculatorUnit.Dw, kColorCalculatorUnitBytes, cpu, gpu, address);
    return r;
}

// Viewports.

RETVAL CGen4StateProcessorStream::GetClipperViewport(bool enabled, void*& address)
{
    const GENERAL_STATE_STREAM_TYPE s = GENERAL_STREAM_CLIP_VIEWPORTS;
    m_GeneralInUse[s] = enabled ? 1 : 0;
    // A disabled clipper with a dirty viewport forgets its address and leaves the caller's null in
    // place. With a clean bit, control goes on to WriteViewports, which returns the remembered
    // address without writing.
    if (IsBindDirty(U_CLIP_VIEWPORT) && !enabled)
    {
        m_LastGeneralAddresses[s] = 0;
        return RETVAL_SUCCESS;
    }
    return WriteViewports(s, U_CLIP_VIEWPORT, Context()->Hw.ClipperViewport, sizeof(Context()->Hw.ClipperViewport[0]),
                          address);
}

RETVAL CGen4StateProcessorStream::GetStripsFansViewport(void*& address)
{
    m_GeneralInUse[GENERAL_STREAM_SF_VIEWPORTS] = 1;
    return WriteViewports(GENERAL_STREAM_SF_VIEWPORTS, U_SF_VIEWPORT, Context()->Hw.StripsFansViewport,
                          sizeof(Context()->Hw.StripsFansViewport[0]), address);
}

RETVAL CGen4StateProcessorStream::GetColorCalculatorViewport(void*& address)
{
    m_GeneralInUse[GENERAL_STREAM_CC_VIEWPORTS] = 1;
    return WriteViewports(GENERAL_STREAM_CC_VIEWPORTS, U_CC_VIEWPORT, Context()->Hw.ColorCalculatorViewport,
                          sizeof(Context()->Hw.ColorCalculatorViewport[0]), address);
}

// The images must lie back to back and number at least as many as ViewportCount can return,
// because the copy below takes them as one block.
RETVAL CGen4StateProcessorStream::WriteViewports(GENERAL_STATE_STREAM_TYPE type, uint32_t dirtyBit, const void* images,
                                                 uint32_t bytes, void*& address)
{
    if (KeepsLastAddress(type, dirtyBit, address))
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t total = ViewportCount() * bytes;
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = GetGeneralStateStreamSpace(
        type, total, m_pGen4->GetHardwareCaps().Words[G4HDL::HWCAPS_VIEWPORT_POINTER_GRANULARITY], cpu, gpu);
    // The address is published only after the copy. On failure both the caller's pointer and the
    // remembered address stay unchanged.
    if (Succeeded(r))
    {
        std::memcpy(cpu, images, total);
        address = gpu;
        m_LastGeneralAddresses[type] = AsOffset(gpu);
    }
    return r;
}

// Samplers: 16 bytes each up to the highest declared one, undeclared or unbound ones zero; border
// addressing (or a cube resource) adds a default colour in the same stream.
RETVAL CGen4StateProcessorStream::GetSamplerState(SHADER_TYPE type, uint32_t dirtyBit, CShader* shader,
                                                  void*& address)
{
    // The type is used as an index into the stream table and the sampler slots, so it is checked
    // before either is read.
    if (type > SHADER_TYPE_PIXEL)
    {
        return RETVAL_FAILURE;
    }
    SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    const GENERAL_STATE_STREAM_TYPE s = static_cast<GENERAL_STATE_STREAM_TYPE>(g_ConvertShaderToSamplerStream[type]);
    const uint32_t count = SamplerCount(shader);
    m_GeneralInUse[s] = count > 0 ? 1 : 0;
    if (KeepsLastAddress(s, dirtyBit, address))
    {
        return RETVAL_SUCCESS;
    }
    // No array is needed, so whatever address the caller came in with is recorded. The unit
    // methods pass null, which makes the remembered address 0.
    if (count == 0)
    {
        m_LastGeneralAddresses[s] = AsOffset(address);
        return RETVAL_SUCCESS;
    }
    const uint32_t alignment = p->GetHardwareCaps().Words[G4HDL::HWCAPS_SAMPLER_POINTER_GRANULARITY];
    const uint32_t colourAlignment = p->GetHardwareCaps().Words[G4HDL::HWCAPS_DEFAULT_COLOR_GRANULARITY];
    uint8_t* array = nullptr;
    uint8_t* gpu = nullptr;
    // The space covers the full index range: a highest declared sampler of 4 gives a count of 5
    // and 80 bytes. A count above 0 also guarantees that shader and its declarations are not null
    // in the lines that follow.
    RETVAL r = GetGeneralStateStreamSpace(s, count * kSamplerBytes, alignment, array, gpu);
    const CShaderDecl* declared = shader->GetSamplerDeclarations();
    // Testing the status in the loop condition means a failed array allocation never enters the
    // body, where slots are written, and a failed border colour ends the walk.
    for (uint32_t i = 0; i < count && Succeeded(r); ++i)
    {
        uint8_t* slot = array + i * kSamplerBytes;
        CSamplerState* sampler =
            i < kSamplerSlotCount ? static_cast<CSamplerState*>(c->Api.SamplerStates[type][i]) : nullptr;
        // An unused slot is still written, as zeros, so that each sampler stays at the position
        // matching its index and old stream contents do not show through.
        if (!declared->IsDeclared(i) || sampler == nullptr)
        {
            std::memset(slot, 0, kSamplerBytes);
            continue;
        }
        const bool cube = i < 16 && shader->IsCubeSampler(i);
        // The monochrome filter size is passed on only if both the minifying and magnifying
        // filters are monochrome; one alone gives width and height 0.
        const bool mono = sampler->m_MinFilter == kMonochromeFilter && sampler->m_MagFilter == kMonochromeFilter;
        p->SetSamplerStateCommand(sampler, Workaround(17, 5) && cube, mono ? c->Sw.MonochromeFilterWidth : 0,
                                  mono ? c->Sw.MonochromeFilterHeight : 0);
        const bool border = sampler->m_AddressModeU == kClampToBorder || sampler->m_AddressModeV == kClampToBorder ||
                            sampler->m_AddressModeW == kClampToBorder || cube;
        if (border)
        {
            uint8_t* colour = nullptr;
            uint8_t* colourGpu = nullptr;
            // The colour is taken from the same stream after the array, so the array's space is
            // already settled and the two do not share bytes. Its alignment is a separate hardware
            // value.
            r = GetGeneralStateStreamSpace(s, p->GetDefaultColorSize(), colourAlignment, colour, colourGpu);
            if (Succeeded(r))
            {
                SColor value;
                std::memcpy(&value, sampler->m_BorderColor, sizeof(value));
                p->GetDefaultColor(value, colour);
                p->SetSamplerStateDefaultColorPointer(colourGpu);
            }
            else
            {
                p->SetSamplerStateDefaultColorPointer(nullptr);
            }
        }
        else
        {
            // The context holds a single sampler image that serves one sampler after another. The
            // pointer is therefore written on each path, so that a sampler without a border colour
            // does not carry the address set for an earlier one.
            p->SetSamplerStateDefaultColorPointer(nullptr);
        }
        // The copy comes last for each sampler, after the colour pointer is in the image and
        // before the next round overwrites that image.
        std::memcpy(slot, c->Hw.SamplerState.Dw, kSamplerBytes);
    }
    // The array becomes visible to the caller and to later binds only if every slot was completed;
    // a partly filled array is not remembered.
    if (Succeeded(r))
    {
        address = gpu;
        m_LastGeneralAddresses[s] = AsOffset(gpu);
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetScratchSpace(GEN4_FIXED_FUNCTION_UNIT unit, uint32_t dirtyBit, uint32_t size,
                                                  void*& address)
{
    // The windower is the highest unit accepted, which keeps the table lookup below within the
    // units it is meant for.
    if (unit > GEN4_UNIT_WM)
    {
        return RETVAL_FAILURE;
    }
    const GENERAL_STATE_STREAM_TYPE s = g_cConvertUnitToScratchStream[unit];
    m_GeneralInUse[s] = size > 0 ? 1 : 0;
    if (KeepsLastAddress(s, dirtyBit, address))
    {
        return RETVAL_SUCCESS;
    }
    RETVAL r = RETVAL_SUCCESS;
    // A size of 0 takes no space and leaves the caller's address alone. The unit methods start
    // with null, so 0 is then remembered and a clean kernel bit later returns null as well.
    if (size > 0)
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        // Nothing is written through the CPU address: the method reserves the space and passes on
        // its GPU address, leaving the contents undefined as far as this code goes.
        r = GetScratchStreamSpace(s, size, m_pGen4->GetHardwareCaps().Words[G4HDL::HWCAPS_SCRATCH_GRANULARITY], cpu,
                                  gpu);
        if (Succeeded(r))
        {
            address = gpu;
        }
    }
    if (Succeeded(r))
    {
        m_LastGeneralAddresses[s] = AsOffset(address);
    }
    return r;
}

} // namespace GHAL3D
