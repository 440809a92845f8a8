// CGen4StateProcessorCache: the state-processor cache of the generation 4 family (render cores 3, 4, 6
// and 7). It owns the caches of the five stage kernels (VS, GS, CLIP, SF, WM), the system routine (SIP)
// and its scratch buffer, and the indirect-state memory their entries live in. When a draw binds the
// pipeline it builds each active unit's key from the current software context, finds or compiles the
// kernel, lays out the constant-URB regions, and later answers the units' thread counts.
// Implementation: Gen4StateProcessorCache.cpp (lifecycle, fetches, deletion, release, activation),
// Gen4StateProcessorCacheUnits.cpp (constant regions, thread counts, system routine, pixel facts),
// Gen4StateProcessorCacheKeys.cpp (vertex, geometry and clipper keys),
// Gen4StateProcessorCachePixelKeys.cpp (pixel and setup keys).
#pragma once

#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/state/Gen4KernelProgramCacheData.h"
#include "GHAL3D/state/StateCache.h"
#include "GHAL3D/state/StateProcessorCache.h"

#include <cstring>
#include <stddef.h>
#include <stdint.h>
#include <type_traits>

namespace GHAL3D
{

class CGen4PrivateStateProcessor;
struct SGen4StateProcessorContext;
class CShader;

enum GEN4_CACHE_UNIT : uint32_t
{
    GEN4_CACHE_UNIT_VS = 0,
    GEN4_CACHE_UNIT_GS = 1,
    GEN4_CACHE_UNIT_CLIP = 2,
    GEN4_CACHE_UNIT_SF = 3,
    GEN4_CACHE_UNIT_WM = 4,
    GEN4_CACHE_UNIT_COUNT = 5,
};

// The leading bytes of a kernel key that a program pair and a few state values alone decide, kept for
// the last Slots inputs seen (compared as raw bytes), so that pairs drawn in turn do not walk their
// declarations again.
template <class Inputs, size_t Bytes, uint32_t Slots = 4>
class CGen4KeptKeyPart
{
public:
    // The kept bytes of these inputs, or null.
    const uint8_t* Find(const Inputs& in) const
    {
        for (uint32_t i = 0; i < Slots; ++i)
        {
            if (m_Valid[i] && std::memcmp(&m_Inputs[i], &in, sizeof(Inputs)) == 0)
            {
                return m_Bytes[i];
            }
        }
        return nullptr;
    }
    void Keep(const Inputs& in, const void* bytes)
    {
        m_Inputs[m_Next] = in;
        std::memcpy(m_Bytes[m_Next], bytes, Bytes);
        m_Valid[m_Next] = true;
        m_Next = (m_Next + 1) % Slots;
    }
    void Clear()
    {
        for (bool& valid : m_Valid)
        {
            valid = false;
        }
    }

private:
    Inputs m_Inputs[Slots]{};
    uint8_t m_Bytes[Slots][Bytes]{};
    bool m_Valid[Slots]{};
    uint32_t m_Next = 0;
};

// What the setup key's output and input words are read from: the previous stage and the pixel shader.
struct SGen4SetupKeyPartInputs
{
    uint64_t Previous;
    uint64_t Pixel;
};

// What the clipper key's attribute words are read from, with both binding remaps off.
struct SGen4ClipperKeyPartInputs
{
    uint64_t Previous;
    uint64_t Pixel;
    uint32_t TextureCoordinateMode;
    uint32_t FogMode;
    uint32_t ColorMode;
    uint32_t Reserved;
};

// The URB partition a bind derived for a kernel key set: the constant length and the four units' entries
// it was derived from, the five region sizes in rows and the allocations (count, size; threads of GS, CLIP).
struct SGen4KeptUrbFigures
{
    bool Valid;
    uint32_t Constants;
    HANDLE_TYPE Entries[4]; // VS, GS, CLIP, SF
    uint32_t Rows[5];       // CS, VS, GS, CLIP, SF
    uint32_t Counts[5];
    uint32_t Sizes[5];
    uint32_t Threads[2];
};

// A unit image a bind derived with a kernel key set's entry, kept with the set: the set fixes every
// input the derivation gathers but the image it starts from, the unit's kernel and sampler bits, the
// fresh addresses (kernel, scratch, samplers) and the indirect-state bits, which the key holds.
template <uint32_t Dwords>
struct SGen4SetUnitImage
{
    struct Key
    {
        uint32_t Image[Dwords]; // before the derivation
        uint32_t Flags;         // kernel bit (with a kernel), sampler bit
        uint64_t Entry;
        uint64_t KernelAddress; // 0 without the kernel bit
        uint64_t Scratch;       // 0 without the kernel bit
        uint64_t Samplers;      // 0 without the sampler bit
        uint64_t IndirectDirty;
        uint64_t More; // the unit's own figures from outside the set (the vertex unit's URB entries)
    };
    bool Valid;
    Key In;
    uint32_t Image[Dwords];
    uint64_t IndirectDirty;
};
using SGen4SetWindowerImage = SGen4SetUnitImage<11>;
using SGen4SetVertexImage = SGen4SetUnitImage<7>;
static_assert(std::has_unique_object_representations_v<SGen4SetWindowerImage::Key>, "no padding");
static_assert(std::has_unique_object_representations_v<SGen4SetVertexImage::Key>, "no padding");

// The constant buffer a bind assembled with a kernel key set, kept with the set: the set fixes every
// section's length and contents but the geometry section's (stream-output figures read from memory),
// so a buffer is kept only without one.
struct SGen4SetConstants
{
    static constexpr uint32_t kCapacity = 2048;
    bool Valid;
    uint32_t Bytes;
    alignas(64) uint8_t Data[kCapacity];
};

// A kernel cache that also takes back an entry a kept key set found before, without the lookup: its copy
// made again when lost, the clock moved and the entry stamped, as a lookup that finds it does.
template <class Base, class Data>
class CGen4KernelCache : public Base
{
public:
    using Base::Base;
    RETVAL UseFound(HANDLE_TYPE found)
    {
        Data* entry = static_cast<Data*>(found);
        const RETVAL result = entry->IsLost() ? entry->Reallocate() : RETVAL_SUCCESS;
        if (Succeeded(result))
        {
            ++this->m_Clock;
            entry->SetStamp(this->m_Clock);
        }
        return result;
    }
};

class CGen4StateProcessorCache : public CStateProcessorCache
{
public:
    using CVertexCache = CGen4KernelCache<CKernelProgramStateCache<SGen4VertexShaderKernelProgramCacheKey,
                                                                   CGen4VertexShaderKernelProgramCacheData>,
                                          CGen4VertexShaderKernelProgramCacheData>;
    using CGeometryCache = CGen4KernelCache<CKernelProgramStateCache<SGen4GeometryShaderKernelProgramCacheKey,
                                                                     CGen4GeometryShaderKernelProgramCacheData>,
                                            CGen4GeometryShaderKernelProgramCacheData>;
    using CClipperCache =
        CGen4KernelCache<CStateCache<SGen4ClipperKernelProgramCacheKey, CGen4ClipperKernelProgramCacheData>,
                         CGen4ClipperKernelProgramCacheData>;
    using CSetupCache = CGen4KernelCache<
        CKernelProgramStateCache<SGen4SetupKernelProgramCacheKey, CGen4SetupKernelProgramCacheData>,
        CGen4SetupKernelProgramCacheData>;
    using CPixelCache = CGen4KernelCache<CKernelProgramStateCache<SGen4PixelShaderKernelProgramCacheKey,
                                                                  CGen4PixelShaderKernelProgramCacheData>,
                                         CGen4PixelShaderKernelProgramCacheData>;
    using CSystemInstructionCache =
        CStateCache<SGen4SystemInstructionKernelProgramCacheKey, CGen4SystemInstructionKernelProgramCacheData>;
    using CResourceCache = CStateCache<SResourceStateCacheKey, CResourceStateCacheData>;

    static constexpr unsigned kKernelCacheCapacity = 8192;
    static constexpr unsigned kSmallCacheCapacity = 128;

    static RETVAL Create(CGen4PrivateStateProcessor* stateProcessor, CGen4StateProcessorCache*& out);

    explicit CGen4StateProcessorCache(CGen4PrivateStateProcessor* stateProcessor);
    ~CGen4StateProcessorCache() override;

    bool FreeSystemMemory() override { return false; }
    bool FreeVideoMemory() override { return false; }
    bool FreeGeneralStateMemory() override;
    RETVAL CreateVertexShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteVertexShader(HANDLE_TYPE shader) override;
    RETVAL CreateGeometryShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteGeometryShader(HANDLE_TYPE shader) override;
    RETVAL CreateStreamOutput(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteStreamOutput(HANDLE_TYPE streamOutput) override;
    RETVAL CreatePixelShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeletePixelShader(HANDLE_TYPE shader) override;
    RETVAL Initialize() override;

    // The binding: every active unit's kernel, then the constant regions; on exhausted general state
    // the release of all caches and of the stream's general state, the result returned unchanged.
    RETVAL GetKernelPrograms();
    RETVAL GetPixelShaderKernelProgram(HANDLE_TYPE& entry);
    RETVAL GetSetupKernelProgram(HANDLE_TYPE& entry);
    RETVAL GetClipperKernelProgram(HANDLE_TYPE& entry);
    RETVAL GetGeometryShaderKernelProgram(HANDLE_TYPE& entry);
    RETVAL GetVertexShaderKernelProgram(HANDLE_TYPE& entry);
    RETVAL GetConstantBufferRegions();
    RETVAL GetScratchSpaceSize();
    RETVAL GetSystemInstructionState();
    RETVAL GetSystemInstructionKernelProgram(HANDLE_TYPE& entry);
    RETVAL GetSystemInstructionResource(HANDLE_TYPE& buffer);
    RETVAL SetIndirectStateInactive();
    RETVAL SetIndirectStateActive();
    RETVAL SetKernelProgramsActive();
    RETVAL SetSystemInstructionStateActive();
    // The system routine's scratch buffer made the active one (the part of the activation outside the
    // indirect-state memory).
    void SetSystemThreadBufferActive();
    // The entries SetIndirectStateActive marks: the units' then the system routine's (null included).
    static constexpr uint32_t kMarkedEntryCount = GEN4_CACHE_UNIT_COUNT + 1;
    void GetMarkedEntries(HANDLE_TYPE (&entries)[kMarkedEntryCount]) const;
    bool KillsPixel(const CPixelShader* shader) const;
    bool ComputesDepth(const CPixelShader* shader) const;

    // The current entries (null: the unit runs no kernel) and what was computed for the units.
    CGen4VertexShaderKernelProgramCacheData* GetVertexShaderEntry() const;
    CGen4GeometryShaderKernelProgramCacheData* GetGeometryShaderEntry() const;
    CGen4ClipperKernelProgramCacheData* GetClipperEntry() const;
    CGen4SetupKernelProgramCacheData* GetSetupEntry() const;
    CGen4PixelShaderKernelProgramCacheData* GetPixelShaderEntry() const;
    CGen4SystemInstructionKernelProgramCacheData* GetSystemInstructionEntry() const;
    CResourceStateCacheData* GetSystemInstructionScratchEntry() const;
    // The start and length of a unit's constant-URB region.
    uint32_t GetConstantRegionStart(GEN4_CACHE_UNIT unit) const { return m_ConstantRegions[unit][0]; }
    uint32_t GetConstantRegionLength(GEN4_CACHE_UNIT unit) const { return m_ConstantRegions[unit][1]; }
    uint32_t GetMaximumThreads(GEN4_CACHE_UNIT unit) const { return m_MaximumThreads[unit]; }

    CVertexCache* GetVertexCache() const { return m_pVertexCache; }
    CGeometryCache* GetGeometryCache() const { return m_pGeometryCache; }
    CClipperCache* GetClipperCache() const { return m_pClipperCache; }
    CSetupCache* GetSetupCache() const { return m_pSetupCache; }
    CPixelCache* GetPixelCache() const { return m_pPixelCache; }
    CSystemInstructionCache* GetSystemInstructionCache() const { return m_pSystemInstructionCache; }
    CResourceCache* GetResourceCache() const { return m_pResourceCache; }

    // The working keys as the last builds left them.
    const SGen4VertexShaderKernelProgramCacheKey& GetVertexKey() const { return m_VertexKey; }
    const SGen4GeometryShaderKernelProgramCacheKey& GetGeometryKey() const { return m_GeometryKey; }
    const SGen4ClipperKernelProgramCacheKey& GetClipperKey() const { return m_ClipperKey; }
    const SGen4SetupKernelProgramCacheKey& GetSetupKey() const { return m_SetupKey; }
    const SGen4PixelShaderKernelProgramCacheKey& GetPixelKey() const { return m_PixelKey; }

    // The key builders: each clears its key and fills it from the current context. Only the pixel
    // builder can refuse (2).
    void PopulateVertexShaderKernelCacheKey();
    RETVAL PopulateGeometryShaderKernelCacheKey();
    RETVAL PopulateClipperKernelCacheKey();
    void PopulateSetupKernelCacheKey();
    RETVAL PopulatePixelShaderKernelCacheKey();

protected:
    // The memory the entries allocate from, made last by Initialize.
    virtual RETVAL CreateIndirectStateMemory();

    CGen4PrivateStateProcessor* Processor() const;
    // The processor's kept derivations dropped with the key parts.
    void ForgetKeptDerivations() const;
    SGen4StateProcessorContext* Context() const;
    bool HasGetupKernel() const;
    bool Workaround(uint32_t byte, uint32_t bit) const;
    uint32_t Caps(uint32_t word) const;

    // The frame of the five fetches: a clear kernel bit keeps (and stamps) the current entry and makes
    // its copy again when lost, marking the unit; a set bit rebuilds the key and looks it up.
    template <class Cache, class Key>
    RETVAL Fetch(GEN4_CACHE_UNIT unit, Cache* cache, Key& key, RETVAL (CGen4StateProcessorCache::*build)(),
                 HANDLE_TYPE& entry);
    RETVAL BuildVertexKey();
    RETVAL BuildGeometryKey();
    RETVAL BuildSetupKey();
    void FreeAllGeneralStateMemory();

    // The clipper attribute words of the previous stage's outputs or of the vertex elements; 2 when an
    // index would pass the key's 34 entries.
    RETVAL PutClipperAttributes();
    // The setup key's vertex-output and pixel-input words.
    void PutSetupShaderWords(const CShader* previous, const CPixelShader* ps);

    CVertexCache* m_pVertexCache;
    CGeometryCache* m_pGeometryCache;
    CClipperCache* m_pClipperCache;
    CSetupCache* m_pSetupCache;
    CPixelCache* m_pPixelCache;
    CSystemInstructionCache* m_pSystemInstructionCache;
    CResourceCache* m_pResourceCache;

    HANDLE_TYPE m_Entries[GEN4_CACHE_UNIT_COUNT]; // borrowed from the caches
    HANDLE_TYPE m_SystemInstructionEntry;
    HANDLE_TYPE m_SystemInstructionScratchEntry;

    uint32_t m_ConstantRegions[GEN4_CACHE_UNIT_COUNT][2];
    uint32_t m_MaximumThreads[GEN4_CACHE_UNIT_COUNT];

    SGen4VertexShaderKernelProgramCacheKey m_VertexKey;
    SGen4GeometryShaderKernelProgramCacheKey m_GeometryKey;
    SGen4ClipperKernelProgramCacheKey m_ClipperKey;
    SGen4SetupKernelProgramCacheKey m_SetupKey;
    SGen4PixelShaderKernelProgramCacheKey m_PixelKey;
    SGen4SystemInstructionKernelProgramCacheKey m_SystemInstructionKey;
    SResourceStateCacheKey m_ResourceKey;

    // Set unless _DISABLE_UNIT_STATE_REUSE is: the key parts below are used.
    bool m_KeepsKeyParts;
    // Whether the last shaders asked for declare a clip-distance output (a shader's declarations do not
    // change while it lives), dropped with the kept derivations at every deletion; unused without the
    // key parts.
    struct SClipDistanceAnswer
    {
        const void* Shader;
        bool Declares;
    };
    static constexpr uint32_t kClipDistanceAnswers = 4;
    mutable SClipDistanceAnswer m_ClipDistanceAnswers[kClipDistanceAnswers] = {};
    mutable uint32_t m_ClipDistanceNext = 0;
    bool DeclaresClipDistance(const CShader* shader) const;
    CGen4KeptKeyPart<SGen4SetupKeyPartInputs, offsetof(SGen4SetupKernelProgramCacheKey, InputRemap)> m_SetupKeyParts;
    CGen4KeptKeyPart<SGen4ClipperKeyPartInputs, offsetof(SGen4ClipperKernelProgramCacheKey, reserved0)>
        m_ClipperKeyParts;

    // The kernel keys built for the last program pairs (none under _DISABLE_UNIT_STATE_REUSE), each set
    // kept with the processor's input generation (which every other input the builds read moves: the
    // API record, the objects it names, the software record and the hardware images the setters write,
    // the context itself), the shaders and stream output, and the vertex elements with their summary. A
    // set that matches gives a unit's key instead of a build; only a bind, whose dirty words moved the
    // generation, looks for one.
    struct SKeptKernelKeySet;
    static constexpr uint32_t kKeptKernelKeySets = 4;
    void FindKeptKernelKeySet();
    void* KeptKernelKey(GEN4_CACHE_UNIT unit, bool& built) const;
    SKeptKernelKeySet* m_pKeptKeySets;
    SKeptKernelKeySet* m_pCurrentKeySet;
    uint32_t m_NextKeySet;
    SKeptKernelKeySet* m_pFetchedKeySet = nullptr;
    uint64_t m_KeptKeyCount;

public:
    // Keys taken from a kept set instead of being built.
    uint64_t GetKeptKernelKeyCount() const { return m_KeptKeyCount; }
    // The URB figures kept with the key set the last GetKernelPrograms used, when it succeeded with one;
    // null from the next fetch's start.
    SGen4KeptUrbFigures* GetFetchedUrbFigures() const;
    // The windower's and the vertex unit's images kept with that set, the same way; the set is forgotten
    // at the end of each bind (ForgetFetchedKeySet), so a bind without a fetch has none.
    SGen4SetWindowerImage* GetFetchedWindowerImage() const;
    SGen4SetVertexImage* GetFetchedVertexImage() const;
    SGen4SetConstants* GetFetchedConstants() const;
    void ForgetFetchedKeySet() { m_pFetchedKeySet = nullptr; }

protected:
    SGen4VertexShaderKernelProgramCacheKey m_VertexProbe;
    SGen4GeometryShaderKernelProgramCacheKey m_GeometryProbe;
    SGen4PixelShaderKernelProgramCacheKey m_PixelProbe;
};

} // namespace GHAL3D
