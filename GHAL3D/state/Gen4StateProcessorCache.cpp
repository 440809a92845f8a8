// CGen4StateProcessorCache: creation of the seven caches and the memory, the kernel fetches of a bind,
// shader deletion, the least-recently-used release and the activation of the bound entries.
#include "GHAL3D/state/Gen4StateProcessorCache.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorContext.h"
#include "GHAL3D/state/StateProcessorCacheParts.h"
#include "GHAL3D/state/StateProcessorStream.h"

#include <cstdlib>
#include <cstring>
#include <stddef.h>

namespace GHAL3D
{

using namespace StateProcessorCacheParts;

namespace
{

// Unit u's unit-state and kernel bits of BindPipelineDirtyFlags.
uint64_t UnitStateBit(GEN4_CACHE_UNIT unit)
{
    // Each unit owns three consecutive bits from B_UNIT: unit state first, kernel second. The
    // clipper, unit 2, has its unit-state bit at B_UNIT + 6 and its kernel bit at B_UNIT + 7.
    return Bit64(B_UNIT + 3 * unit);
}
uint64_t KernelBit(GEN4_CACHE_UNIT unit)
{
    return Bit64(B_UNIT + 3 * unit + 1);
}

// Set and not "0": every key is built whole, no part taken from an earlier build.
bool KeyPartsDisabledByEnvironment()
{
    // getenv gives null for an unset variable, which leaves reuse on. Only the first character is
    // tested, so "01" also leaves it on, while "1" or "yes" turns it off.
    const char* value = std::getenv("_DISABLE_UNIT_STATE_REUSE");
    return value != nullptr && value[0] != '0';
}

} // namespace

// The kept kernel keys.

namespace
{

// The vertex elements with the summary the element step writes: the bits of a program swap include
// the element bit, so the elements are compared instead of moving the generation.
constexpr size_t kElementsStart = offsetof(SStateProcessorContext, VertexElements);
// The compared range is whatever lies between the two members, so a field inserted there joins the
// comparison by itself. IndexBuffer must stay behind VertexElements, or this unsigned subtraction
// wraps.
constexpr size_t kElementsBytes = offsetof(SStateProcessorContext, IndexBuffer) - kElementsStart;

} // namespace

// What one combination of inputs produced: the unit keys, the entries they found and the results
// derived from them. Valid, Generation, Shaders and Elements decide whether a set matches; the
// rest is payload with its own marks of what is filled.
struct CGen4StateProcessorCache::SKeptKernelKeySet
{
    bool Valid;
    // Bit 1 << unit says that the unit's key below holds a finished build. With only the VS (0)
    // and WM (4) keys built the value is 0x11. KeptKernelKey sets the bit before the build runs,
    // so a failed build has to invalidate the whole set.
    uint32_t Built; // a bit a unit
    uint64_t Generation;
    // Vertex, geometry and pixel shader, then stream output. FindKeptKernelKeySet compares them as
    // one block, so the order must be the one it gathers them in.
    HANDLE_TYPE Shaders[4];
    uint8_t Elements[kElementsBytes];
    SGen4VertexShaderKernelProgramCacheKey Vertex;
    SGen4GeometryShaderKernelProgramCacheKey Geometry;
    SGen4ClipperKernelProgramCacheKey Clipper;
    SGen4SetupKernelProgramCacheKey Setup;
    SGen4PixelShaderKernelProgramCacheKey Pixel;
    // Borrowed from the caches, never freed through this array. Null while no lookup has succeeded
    // for the key, even when the key itself is already built.
    HANDLE_TYPE Found[GEN4_CACHE_UNIT_COUNT]; // the entry each built key found, once found
    // These four results carry their own Valid flags, since a set can match before any of them has
    // been derived.
    SGen4KeptUrbFigures Urb;
    SGen4SetWindowerImage WindowerImage;
    SGen4SetVertexImage VertexImage;
    SGen4SetConstants Constants;
};

RETVAL CGen4StateProcessorCache::Create(CGen4PrivateStateProcessor* stateProcessor, CGen4StateProcessorCache*& out)
{
    // Done before the cache object exists, so the factories are in place before a fetch can ask
    // for a kernel.
    InstallStageKernelProgramFactories();
    return CompleteCreate(new CGen4StateProcessorCache(stateProcessor), out);
}

CGen4StateProcessorCache::CGen4StateProcessorCache(CGen4PrivateStateProcessor* stateProcessor)
    : CStateProcessorCache(stateProcessor), m_pVertexCache(nullptr), m_pGeometryCache(nullptr),
      m_pClipperCache(nullptr), m_pSetupCache(nullptr), m_pPixelCache(nullptr), m_pSystemInstructionCache(nullptr),
      m_pResourceCache(nullptr), m_Entries{}, m_SystemInstructionEntry(nullptr),
      m_SystemInstructionScratchEntry(nullptr), m_ConstantRegions{}, m_MaximumThreads{},
      m_KeepsKeyParts(!KeyPartsDisabledByEnvironment()), m_pKeptKeySets(nullptr), m_pCurrentKeySet(nullptr),
      m_NextKeySet(0), m_KeptKeyCount(0)
{
    // Without reuse the pointer stays null. FindKeptKernelKeySet then never selects a set, and
    // each fetch with a set kernel bit builds its key.
    if (m_KeepsKeyParts)
    {
        // The trailing parentheses zero the array, so each set starts with Valid false and cannot
        // match leftover memory.
        m_pKeptKeySets = new SKeptKernelKeySet[kKeptKernelKeySets]();
    }
    // The working keys and the three probes start cleared. The probes depend on it: a deletion
    // fills in one field and expects the others to be empty.
    Clear(m_VertexKey);
    Clear(m_GeometryKey);
    Clear(m_ClipperKey);
    Clear(m_SetupKey);
    Clear(m_PixelKey);
    Clear(m_SystemInstructionKey);
    Clear(m_ResourceKey);
    Clear(m_VertexProbe);
    Clear(m_GeometryProbe);
    Clear(m_PixelProbe);
}

// The caches go first, in the order VS, CLIP, SF, GS, WM, SIP, resource; the base then deletes the memory.
CGen4StateProcessorCache::~CGen4StateProcessorCache()
{
    // The sets only borrow entries, so dropping them before the caches releases nothing twice.
    delete[] m_pKeptKeySets;
    DeleteObject(m_pVertexCache);
    DeleteObject(m_pClipperCache);
    DeleteObject(m_pSetupCache);
    DeleteObject(m_pGeometryCache);
    DeleteObject(m_pPixelCache);
    DeleteObject(m_pSystemInstructionCache);
    DeleteObject(m_pResourceCache);
}

RETVAL CGen4StateProcessorCache::Initialize()
{
    RETVAL result = CStateProcessorCache::Initialize();
    if (Failed(result))
    {
        return result;
    }
    // The chain stops at the first failure. Caches already made stay in their members, where the
    // destructor deletes them; the others are still null from the constructor.
    if (Failed(result = MakeCache(m_pVertexCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pGeometryCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pClipperCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pSetupCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pPixelCache, kKernelCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pSystemInstructionCache, kSmallCacheCapacity, this)) ||
        Failed(result = MakeCache(m_pResourceCache, kSmallCacheCapacity, this)))
    {
        return result;
    }
    return CreateIndirectStateMemory();
}

RETVAL CGen4StateProcessorCache::CreateIndirectStateMemory()
{
    CGen4PrivateStateProcessor* processor = Processor();
    // The namespace must be spelled out: inside the class the plain name finds this member
    // function, which hides the helper of the same name.
    return StateProcessorCacheParts::CreateIndirectStateMemory(
        processor != nullptr ? processor->GetContext() : nullptr, m_pIndirectStateMemory);
}

CGen4PrivateStateProcessor* CGen4StateProcessorCache::Processor() const
{
    // The cast is unchecked and holds because the constructor accepts no other processor type. A
    // null processor stays null, which the callers test for.
    return static_cast<CGen4PrivateStateProcessor*>(m_pStateProcessor);
}

void CGen4StateProcessorCache::ForgetKeptDerivations() const
{
    // The answers are found by shader address. A new shader may be created at the address of a
    // deleted one, so an answer that outlived its shader could be given for the wrong program.
    for (SClipDistanceAnswer& a : m_ClipDistanceAnswers)
    {
        a = SClipDistanceAnswer{};
    }
    if (CGen4PrivateStateProcessor* processor = Processor())
    {
        processor->ForgetKeptDerivations();
    }
}

// Null when there is no processor; the fetches turn that into RETVAL_FAILURE.
SGen4StateProcessorContext* CGen4StateProcessorCache::Context() const
{
    const CGen4PrivateStateProcessor* processor = Processor();
    return processor != nullptr ? processor->GetGen4Context() : nullptr;
}

bool CGen4StateProcessorCache::HasGetupKernel() const
{
    const SGen4StateProcessorContext* c = Context();
    return c != nullptr && c->Sw.HasGetupKernel != 0;
}

// Without a processor or a device context each workaround reads as not set.
bool CGen4StateProcessorCache::Workaround(uint32_t byte, uint32_t bit) const
{
    const CGen4PrivateStateProcessor* processor = Processor();
    const CContext* context = processor != nullptr ? processor->GetContext() : nullptr;
    return context != nullptr && IsWorkaroundSet(context->GetClient(), byte, bit);
}

// Reads as 0 without a processor. The word index is not checked here, so the caller must stay
// within the Words array.
uint32_t CGen4StateProcessorCache::Caps(uint32_t word) const
{
    const CGen4PrivateStateProcessor* processor = Processor();
    return processor != nullptr ? processor->GetHardwareCaps().Words[word] : 0;
}

// m_Entries holds untyped handles, and the slot alone tells the entry's type. The casts in these
// getters are right only while each fetch stores into its own unit's slot.
CGen4VertexShaderKernelProgramCacheData* CGen4StateProcessorCache::GetVertexShaderEntry() const
{
    return static_cast<CGen4VertexShaderKernelProgramCacheData*>(m_Entries[GEN4_CACHE_UNIT_VS]);
}
CGen4GeometryShaderKernelProgramCacheData* CGen4StateProcessorCache::GetGeometryShaderEntry() const
{
    return static_cast<CGen4GeometryShaderKernelProgramCacheData*>(m_Entries[GEN4_CACHE_UNIT_GS]);
}
CGen4ClipperKernelProgramCacheData* CGen4StateProcessorCache::GetClipperEntry() const
{
    return static_cast<CGen4ClipperKernelProgramCacheData*>(m_Entries[GEN4_CACHE_UNIT_CLIP]);
}
CGen4SetupKernelProgramCacheData* CGen4StateProcessorCache::GetSetupEntry() const
{
    return static_cast<CGen4SetupKernelProgramCacheData*>(m_Entries[GEN4_CACHE_UNIT_SF]);
}
CGen4PixelShaderKernelProgramCacheData* CGen4StateProcessorCache::GetPixelShaderEntry() const
{
    return static_cast<CGen4PixelShaderKernelProgramCacheData*>(m_Entries[GEN4_CACHE_UNIT_WM]);
}
CGen4SystemInstructionKernelProgramCacheData* CGen4StateProcessorCache::GetSystemInstructionEntry() const
{
    return static_cast<CGen4SystemInstructionKernelProgramCacheData*>(m_SystemInstructionEntry);
}
CResourceStateCacheData* CGen4StateProcessorCache::GetSystemInstructionScratchEntry() const
{
    return static_cast<CResourceStateCacheData*>(m_SystemInstructionScratchEntry);
}

// The set kept for what the current context holds now, else a fresh one recording it.
void CGen4StateProcessorCache::FindKeptKernelKeySet()
{
    // Both pointers are dropped before any early return, so neither a fetch nor a reader of the
    // last bind's results can pick up a set belonging to older state.
    m_pCurrentKeySet = nullptr;
    m_pFetchedKeySet = nullptr;
    const SGen4StateProcessorContext* c = Context();
    const CGen4PrivateStateProcessor* processor = Processor();
    // A set is matched by its generation, so when the processor does not report the generation as
    // checked, the bind runs without a set and builds its keys.
    if (m_pKeptKeySets == nullptr || c == nullptr || processor == nullptr || !processor->IsInputGenerationChecked())
    {
        return;
    }
    const uint64_t generation = processor->GetInputGeneration();
    const HANDLE_TYPE shaders[4] = {c->Api.VertexShader, c->Api.GeometryShader, c->Api.PixelShader,
                                    c->Api.StreamOutput};
    // The offset was computed within SStateProcessorContext, so it is applied to the Api part and
    // not to the start of the generation 4 context.
    const uint8_t* elements = reinterpret_cast<const uint8_t*>(&c->Api) + kElementsStart;
    for (uint32_t i = 0; i < kKeptKernelKeySets; ++i)
    {
        SKeptKernelKeySet& set = m_pKeptKeySets[i];
        // The elements are compared as raw bytes, padding included. A difference in padding costs
        // a new build but cannot yield a wrong match.
        if (set.Valid && set.Generation == generation && std::memcmp(set.Shaders, shaders, sizeof(shaders)) == 0 &&
            std::memcmp(set.Elements, elements, kElementsBytes) == 0)
        {
            // A match does not touch m_NextKeySet, so replacement follows the order of creation
            // and not of use. With four sets filled in the order 0 to 3, the next new combination
            // overwrites set 0 even if it matched a moment ago.
            m_pCurrentKeySet = &set;
            return;
        }
    }
    SKeptKernelKeySet& fresh = m_pKeptKeySets[m_NextKeySet];
    m_NextKeySet = (m_NextKeySet + 1) % kKeptKernelKeySets;
    // The set counts as valid before it holds a key. Built = 0 makes the first fetch of each unit
    // build, and the old key bytes stay unread until then.
    fresh.Valid = true;
    fresh.Built = 0;
    // Entries and results of the slot's former inputs are dropped with them; clearing the Valid
    // flags is enough for the results, whose bytes are left in place.
    std::memset(fresh.Found, 0, sizeof(fresh.Found));
    fresh.Urb.Valid = false;
    fresh.WindowerImage.Valid = false;
    fresh.VertexImage.Valid = false;
    fresh.Constants.Valid = false;
    fresh.Generation = generation;
    std::memcpy(fresh.Shaders, shaders, sizeof(shaders));
    std::memcpy(fresh.Elements, elements, kElementsBytes);
    m_pCurrentKeySet = &fresh;
}

// A non-null result only means that the last bind succeeded with a set. The figures' own Valid
// still tells whether they were filled. The pointer leads into the set, whose slot a later bind
// may reuse.
SGen4KeptUrbFigures* CGen4StateProcessorCache::GetFetchedUrbFigures() const
{
    return m_pFetchedKeySet != nullptr && m_pFetchedKeySet->Valid ? &m_pFetchedKeySet->Urb : nullptr;
}

// As with the URB figures, the caller fills the image through this pointer and must test its own
// Valid before reading it.
SGen4SetWindowerImage* CGen4StateProcessorCache::GetFetchedWindowerImage() const
{
    return m_pFetchedKeySet != nullptr && m_pFetchedKeySet->Valid ? &m_pFetchedKeySet->WindowerImage : nullptr;
}

SGen4SetVertexImage* CGen4StateProcessorCache::GetFetchedVertexImage() const
{
    return m_pFetchedKeySet != nullptr && m_pFetchedKeySet->Valid ? &m_pFetchedKeySet->VertexImage : nullptr;
}

SGen4SetConstants* CGen4StateProcessorCache::GetFetchedConstants() const
{
    return m_pFetchedKeySet != nullptr && m_pFetchedKeySet->Valid ? &m_pFetchedKeySet->Constants : nullptr;
}

// The current set's key of a unit (null without a set) and whether a build filled it.
void* CGen4StateProcessorCache::KeptKernelKey(GEN4_CACHE_UNIT unit, bool& built) const
{
    SKeptKernelKeySet* set = m_pCurrentKeySet;
    if (set == nullptr)
    {
        built = false;
        return nullptr;
    }
    built = (set->Built & (1u << unit)) != 0;
    // Marked on request, before the caller has built anything: the first request returns built =
    // false and the next returns true. Fetch must therefore either store the key or invalidate the
    // set. The method is const only towards the cache object; the set it points to changes.
    set->Built |= 1u << unit;
    switch (unit)
    {
    case GEN4_CACHE_UNIT_VS: return &set->Vertex;
    case GEN4_CACHE_UNIT_GS: return &set->Geometry;
    case GEN4_CACHE_UNIT_CLIP: return &set->Clipper;
    case GEN4_CACHE_UNIT_SF: return &set->Setup;
    // Stands for the windower; GEN4_CACHE_UNIT_COUNT is not a valid argument.
    default: return &set->Pixel;
    }
}

// Fetches.

template <class Cache, class Key>
RETVAL CGen4StateProcessorCache::Fetch(GEN4_CACHE_UNIT unit, Cache* cache, Key& key,
                                       RETVAL (CGen4StateProcessorCache::*build)(), HANDLE_TYPE& entry)
{
    SGen4StateProcessorContext* c = Context();
    if (cache == nullptr || c == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // A clear bit means that nothing the kernel depends on has changed, so neither a key nor a
    // lookup is needed.
    if ((c->Sw.BindPipelineDirtyFlags & KernelBit(unit)) == 0)
    {
        // The unit had no kernel and still has none, which is a success and not a missing entry.
        if (entry == nullptr)
        {
            return RETVAL_SUCCESS;
        }
        // The bound pipeline still runs this kernel: stamp it so that a release keeps its copy, and when
        // its copy was taken, make it again and have the unit state rewritten with the new address.
        CPublicStateCacheData* current = static_cast<CPublicStateCacheData*>(entry);
        // The clock is read and not advanced, so the entry becomes as recent as the cache's latest
        // use.
        current->SetStamp(cache->GetClock());
        if (!current->IsLost())
        {
            return RETVAL_SUCCESS;
        }
        const RETVAL result = current->Reallocate();
        if (Succeeded(result))
        {
            // The bits are set only after success. On failure the entry remains current and lost,
            // so the next fetch tries the reallocation again.
            c->Sw.BindPipelineDirtyFlags |= KernelBit(unit) | UnitStateBit(unit);
        }
        return result;
    }
    // Cleared first, so a failed key build leaves the unit without an entry instead of with the
    // previous pipeline's.
    entry = nullptr;
    bool kept = false;
    void* keptKey = KeptKernelKey(unit, kept);
    // Points into the set and is null when the bind runs without one, which the store after the
    // lookup checks.
    HANDLE_TYPE* found = m_pCurrentKeySet != nullptr ? &m_pCurrentKeySet->Found[unit] : nullptr;
    if (kept)
    {
        // The working key is refreshed even when the lookup is skipped, so the key getters show
        // the same bytes as after a build.
        std::memcpy(static_cast<void*>(&key), keptKey, sizeof(Key));
        ++m_KeptKeyCount;
        // The set's entry is the one its key finds: entries leave the caches only with a deletion,
        // which moves the input generation.
        if (*found != nullptr)
        {
            // When Found is null the copied key goes on to the lookup below. This happens when the
            // key was built but AllocateData then failed: a later bind that matches the set saves
            // the build and repeats only the lookup.
            entry = *found;
            return cache->UseFound(entry);
        }
    }
    else
    {
        Clear(key);
        const RETVAL built = (this->*build)();
        if (Failed(built))
        {
            // The Built bit is already set although no key was stored. Left valid, the set would
            // hand those bytes out as a finished key on the next match.
            if (m_pCurrentKeySet != nullptr)
            {
                m_pCurrentKeySet->Valid = false;
                m_pCurrentKeySet = nullptr;
            }
            return built;
        }
        if (keptKey != nullptr)
        {
            // Stored before the lookup, because the key is right whether or not an entry can be
            // allocated for it.
            std::memcpy(keptKey, static_cast<const void*>(&key), sizeof(Key));
        }
    }
    const RETVAL result = cache->AllocateData(key, entry);
    if (found != nullptr)
    {
        *found = Succeeded(result) ? entry : nullptr;
    }
    return result;
}

RETVAL CGen4StateProcessorCache::BuildVertexKey()
{
    // Wraps a builder that returns nothing, since Fetch takes a member function returning RETVAL.
    PopulateVertexShaderKernelCacheKey();
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorCache::BuildGeometryKey()
{
    return PopulateGeometryShaderKernelCacheKey();
}

RETVAL CGen4StateProcessorCache::BuildSetupKey()
{
    PopulateSetupKernelCacheKey();
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorCache::GetVertexShaderKernelProgram(HANDLE_TYPE& entry)
{
    return Fetch(GEN4_CACHE_UNIT_VS, m_pVertexCache, m_VertexKey, &CGen4StateProcessorCache::BuildVertexKey, entry);
}

RETVAL CGen4StateProcessorCache::GetGeometryShaderKernelProgram(HANDLE_TYPE& entry)
{
    return Fetch(GEN4_CACHE_UNIT_GS, m_pGeometryCache, m_GeometryKey, &CGen4StateProcessorCache::BuildGeometryKey,
                 entry);
}

RETVAL CGen4StateProcessorCache::GetClipperKernelProgram(HANDLE_TYPE& entry)
{
    // The clipper's builder already has the signature Fetch expects, so it is passed without a
    // wrapper; the pixel builder is passed the same way.
    return Fetch(GEN4_CACHE_UNIT_CLIP, m_pClipperCache, m_ClipperKey,
                 &CGen4StateProcessorCache::PopulateClipperKernelCacheKey, entry);
}

RETVAL CGen4StateProcessorCache::GetSetupKernelProgram(HANDLE_TYPE& entry)
{
    return Fetch(GEN4_CACHE_UNIT_SF, m_pSetupCache, m_SetupKey, &CGen4StateProcessorCache::BuildSetupKey, entry);
}

RETVAL CGen4StateProcessorCache::GetPixelShaderKernelProgram(HANDLE_TYPE& entry)
{
    return Fetch(GEN4_CACHE_UNIT_WM, m_pPixelCache, m_PixelKey,
                 &CGen4StateProcessorCache::PopulatePixelShaderKernelCacheKey, entry);
}

// Fetches run in a fixed order. With a getup kernel it is WM, GS, SF, CLIP, VS; without one it is
// WM, SF, CLIP, GS, VS. The first failure skips the remaining units, whose slots then keep what an
// earlier bind left in them.
RETVAL CGen4StateProcessorCache::GetKernelPrograms()
{
    const SGen4StateProcessorContext* c = Context();
    if (c == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SGen4StageSummary& stages = c->Sw.StageSummary;
    const bool getup = c->Sw.HasGetupKernel != 0;
    RETVAL result = RETVAL_SUCCESS;
    // Must come before the first fetch, since each fetch takes its kept key from the set chosen
    // here.
    FindKeptKernelKeySet();
    // Shared by the two places where the geometry stage can be fetched; exactly one of them
    // applies, depending on getup.
    auto geometry = [&] {
        if (stages.GeometryStageActive != 0)
        {
            result = GetGeometryShaderKernelProgram(m_Entries[GEN4_CACHE_UNIT_GS]);
        }
        else
        {
            // An inactive unit's slot is nulled so that activation and the entry getters do not
            // see the kernel of an earlier pipeline.
            m_Entries[GEN4_CACHE_UNIT_GS] = nullptr;
        }
    };

    if (stages.PixelShaderBound != 0)
    {
        result = GetPixelShaderKernelProgram(m_Entries[GEN4_CACHE_UNIT_WM]);
    }
    else
    {
        m_Entries[GEN4_CACHE_UNIT_WM] = nullptr;
    }
    if (Succeeded(result) && getup)
    {
        geometry();
    }
    if (Succeeded(result))
    {
        // A getup kernel brings in the setup kernel even when the stage summary does not ask for
        // it.
        if (stages.SetupKernelNeeded != 0 || getup)
        {
            result = GetSetupKernelProgram(m_Entries[GEN4_CACHE_UNIT_SF]);
        }
        else
        {
            m_Entries[GEN4_CACHE_UNIT_SF] = nullptr;
        }
    }
    if (Succeeded(result))
    {
        if (stages.ClipperKernelNeeded != 0)
        {
            result = GetClipperKernelProgram(m_Entries[GEN4_CACHE_UNIT_CLIP]);
        }
        else
        {
            m_Entries[GEN4_CACHE_UNIT_CLIP] = nullptr;
        }
    }
    if (Succeeded(result) && !getup)
    {
        geometry();
    }
    if (Succeeded(result))
    {
        if (stages.VertexStageActive != 0)
        {
            result = GetVertexShaderKernelProgram(m_Entries[GEN4_CACHE_UNIT_VS]);
        }
        else
        {
            m_Entries[GEN4_CACHE_UNIT_VS] = nullptr;
        }
    }
    if (Succeeded(result))
    {
        // Runs last because only now are all five slots settled, whether with an entry or with
        // null.
        GetConstantBufferRegions();
        result = RETVAL_SUCCESS;
        // Published only after every fetch succeeded, so results are never attached to a set whose
        // bind stopped halfway.
        m_pFetchedKeySet = m_pCurrentKeySet;
    }
    // The set serves this bind alone. A unit fetch called on its own afterwards finds no set and
    // builds its key.
    m_pCurrentKeySet = nullptr;
    // Only the upper half of the result is compared, so the code is recognised whatever its low 16
    // bits carry.
    if ((result & 0xFFFF0000u) == RETVAL_CODE_HEAP_FULL)
    {
        // Nothing is fetched again here. The caller still receives the failure and has to bind
        // once more to use the memory released.
        FreeAllGeneralStateMemory();
    }
    return result;
}

// The caches' release, then the stream's.
void CGen4StateProcessorCache::FreeAllGeneralStateMemory()
{
    FreeGeneralStateMemory();
    CGen4PrivateStateProcessor* processor = Processor();
    CStateProcessorStream* stream = processor != nullptr ? processor->GetStream() : nullptr;
    if (stream != nullptr)
    {
        stream->FreeGeneralStateMemory();
    }
}

bool CGen4StateProcessorCache::FreeGeneralStateMemory()
{
    return FreeLeastRecentlyUsed(m_pVertexCache, m_pGeometryCache, m_pClipperCache, m_pSetupCache,
                                 m_pPixelCache, m_pSystemInstructionCache, m_pResourceCache);
}

// Deletion: probes with only the deleted object's field set; a dropped current entry is nulled.

void CGen4StateProcessorCache::DeleteVertexShader(HANDLE_TYPE shader)
{
    ForgetKeptDerivations();
    // The kept key parts are found by the programs they were read from, so a later shader with the
    // same handle could match them. They are cleared whole instead of being searched for this
    // shader.
    m_SetupKeyParts.Clear();
    m_ClipperKeyParts.Clear();
    FreeByProbe(m_pVertexCache, m_VertexProbe, &m_Entries[GEN4_CACHE_UNIT_VS],
                [shader](auto& key) { key.VertexShader = Handle(shader); });
    // Geometry keys also name the vertex shader they were built with, so entries of that cache
    // must go too, even though the geometry shader itself lives on.
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_Entries[GEN4_CACHE_UNIT_GS],
                [shader](auto& key) { key.VertexShader = Handle(shader); });
}

void CGen4StateProcessorCache::DeleteGeometryShader(HANDLE_TYPE shader)
{
    ForgetKeptDerivations();
    m_SetupKeyParts.Clear();
    m_ClipperKeyParts.Clear();
    // Only geometry keys are probed for a geometry shader; vertex and pixel entries stay.
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_Entries[GEN4_CACHE_UNIT_GS],
                [shader](auto& key) { key.GeometryShader = Handle(shader); });
}

void CGen4StateProcessorCache::DeleteStreamOutput(HANDLE_TYPE streamOutput)
{
    ForgetKeptDerivations();
    // A pass-through geometry shader goes with its stream output.
    m_SetupKeyParts.Clear();
    m_ClipperKeyParts.Clear();
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_Entries[GEN4_CACHE_UNIT_GS],
                [streamOutput](auto& key) { key.StreamOutput = Handle(streamOutput); });
}

void CGen4StateProcessorCache::DeletePixelShader(HANDLE_TYPE shader)
{
    ForgetKeptDerivations();
    m_SetupKeyParts.Clear();
    m_ClipperKeyParts.Clear();
    // The geometry key has a pixel shader field as well, so both caches are probed, and either
    // unit's current entry may be dropped.
    FreeByProbe(m_pGeometryCache, m_GeometryProbe, &m_Entries[GEN4_CACHE_UNIT_GS],
                [shader](auto& key) { key.PixelShader = Handle(shader); });
    FreeByProbe(m_pPixelCache, m_PixelProbe, &m_Entries[GEN4_CACHE_UNIT_WM],
                [shader](auto& key) { key.PixelShader = Handle(shader); });
}

// Activation.

RETVAL CGen4StateProcessorCache::SetIndirectStateInactive()
{
    // Qualified for the same reason as in CreateIndirectStateMemory: the unqualified name would
    // call this method again.
    StateProcessorCacheParts::SetIndirectStateInactive(m_pIndirectStateMemory);
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorCache::SetIndirectStateActive()
{
    // The result can be ignored because SetKernelProgramsActive has no failing path.
    // GetMarkedEntries lists the same entries, so a change to what is marked here belongs there
    // too.
    SetKernelProgramsActive();
    return SetSystemInstructionStateActive();
}

RETVAL CGen4StateProcessorCache::SetKernelProgramsActive()
{
    for (HANDLE_TYPE entry : m_Entries)
    {
        if (entry != nullptr)
        {
            // Marking goes through the common entry type, so the five kinds of kernel need no
            // separate handling.
            static_cast<CPublicStateCacheData*>(entry)->SetIndirectStateActive();
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4StateProcessorCache::SetSystemInstructionStateActive()
{
    if (CGen4SystemInstructionKernelProgramCacheData* routine = GetSystemInstructionEntry())
    {
        routine->SetIndirectStateActive();
    }
    // Done even without a system routine; the scratch entry is passed on as it stands, null
    // included.
    SetSystemThreadBufferActive();
    return RETVAL_SUCCESS;
}

void CGen4StateProcessorCache::SetSystemThreadBufferActive()
{
    CGen4PrivateStateProcessor* processor = Processor();
    SetActiveSystemThreadBuffer(processor != nullptr ? processor->GetContext() : nullptr,
                                GetSystemInstructionScratchEntry());
}

void CGen4StateProcessorCache::GetMarkedEntries(HANDLE_TYPE (&entries)[kMarkedEntryCount]) const
{
    // Nulls are copied too, so a position always names its unit: 0 to 4 are VS, GS, CLIP, SF and
    // WM, and 5 is the system routine.
    for (uint32_t u = 0; u < GEN4_CACHE_UNIT_COUNT; ++u)
    {
        entries[u] = m_Entries[u];
    }
    entries[GEN4_CACHE_UNIT_COUNT] = m_SystemInstructionEntry;
}

} // namespace GHAL3D
