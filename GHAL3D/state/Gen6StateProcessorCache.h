// CGen6StateProcessorCache: the state-processor cache of generation 6 (render core 8). It owns the
// vertex, geometry and pixel kernel caches, the per-stage scratch-buffer cache, the system-routine and
// resource caches, and the indirect-state memory their entries live in. A vertex kernel is compiled
// when its shader is created; the bind fetches each bound stage's kernel by its key, the stages' scratch
// buffers, and works out the kernel fields of the vertex, geometry and windower unit states.
// Implementation: Gen6StateProcessorCache.cpp (lifecycle, fetches, scratch, deletion, release,
// activation), Gen6StateProcessorCacheKeys.cpp (the key builders and the fog search),
// Gen6StateProcessorCacheUnits.cpp (the unit-state kernel fields).
#pragma once

#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/state/Gen6KernelProgramCacheData.h"
#include "GHAL3D/state/StateCache.h"
#include "GHAL3D/state/StateProcessorCache.h"
#include "GHAL3D/state/StateTypes.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen6PrivateStateProcessor;
struct SGen6StateProcessorContext;

// The kernel fields of the vertex and geometry unit states as the cache last worked them out.
struct SGen6StageKernelFields
{
    uint64_t KernelPointer;
    bool SingleProgramFlow;
    uint32_t BindingTableEntryCount;
    uint32_t ScratchSpacePerThread;
    uint32_t URBPayloadStartRegister;
    uint32_t URBReadOffset;
    uint32_t URBReadLength;
    bool ReorderEnable;          // geometry only
    bool DiscardAdjacencyEnable; // geometry only
    bool SVBIPayloadEnable;      // geometry only
};

// The kernel fields of the windower (and the strips-and-fans attribute overrides they imply).
struct SGen6WindowerKernelFields
{
    static constexpr unsigned kKernelSlots = 3;
    static constexpr unsigned kAttributes = 32;

    uint32_t BindingTableEntryCount;
    uint32_t ScratchSpacePerThread;
    bool ComputesDepth;
    bool UsesSourceDepth;
    bool UsesSourceW;
    bool SingleProgramFlow;
    uint32_t NumberOfSFOutputAttributes; // windower and strips-and-fans
    uint32_t PositionXYOffset;
    uint32_t PositionZWInterpolationMode;
    bool BarycentricModes[6];
    bool OMaskPresent;
    uint64_t KernelPointers[kKernelSlots];
    uint32_t URBPayloadStartRegisters[kKernelSlots];
    uint32_t MultisampleDispatchMode;
    bool Dispatch8;
    bool Dispatch16;
    bool Dispatch32;
    uint32_t AttributeConstantSource[kAttributes]; // 3: constant source of the primitive ID
    uint32_t AttributeComponentOverrides[kAttributes];
};

class CGen6StateProcessorCache : public CStateProcessorCache
{
public:
    using CVertexCache = CKernelProgramStateCache<SGen6VertexShaderKernelProgramCacheKey,
                                                  CGen6VertexShaderKernelProgramCacheData>;
    using CGeometryCache = CKernelProgramStateCache<SGen6GeometryShaderKernelProgramCacheKey,
                                                    CGen6GeometryShaderKernelProgramCacheData>;
    using CPixelCache = CKernelProgramStateCache<SGen6PixelShaderKernelProgramCacheKey,
                                                 CGen6PixelShaderKernelProgramCacheData>;
    using CScratchCache = CStateCache<SGen6ScratchSpaceStateCacheKey, CGen6ScratchSpaceStateCacheData>;
    using CSystemInstructionCache =
        CStateCache<SGen6SystemInstructionKernelProgramCacheKey, CGen6SystemInstructionKernelProgramCacheData>;
    using CResourceCache = CStateCache<SResourceStateCacheKey, CResourceStateCacheData>;

    static constexpr unsigned kKernelCacheCapacity = 8192;
    static constexpr unsigned kSmallCacheCapacity = 128;

    // The pixel-stage conversion of the program's position offset and ZW interpolation mode.
    static const uint32_t g_cConvertPositionXYOffset[3];

    static RETVAL Create(CGen6PrivateStateProcessor* stateProcessor, CGen6StateProcessorCache*& out);

    explicit CGen6StateProcessorCache(CGen6PrivateStateProcessor* stateProcessor);
    ~CGen6StateProcessorCache() override;

    bool FreeSystemMemory() override { return false; }
    bool FreeVideoMemory() override { return false; }
    bool FreeGeneralStateMemory() override;
    CGen6StateProcessorCache* AsGen6Cache() final { return this; }
    const CGen6StateProcessorCache* AsGen6Cache() const final { return this; }
    RETVAL CreateVertexShader(HANDLE_TYPE shader) override;
    void DeleteVertexShader(HANDLE_TYPE shader) override;
    RETVAL CreateGeometryShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteGeometryShader(HANDLE_TYPE shader) override;
    RETVAL CreateStreamOutput(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeleteStreamOutput(HANDLE_TYPE streamOutput) override;
    RETVAL CreatePixelShader(HANDLE_TYPE) override { return RETVAL_SUCCESS; }
    void DeletePixelShader(HANDLE_TYPE shader) override;
    RETVAL Initialize() override;
    virtual RETVAL GetScratchSpace();
    virtual RETVAL SetIndirectStateActive();
    virtual RETVAL GetVertexShaderKernelState();
    virtual RETVAL GetGeometryShaderKernelState();
    virtual RETVAL GetPixelShaderKernelState();
    virtual RETVAL PopulateGeometryShaderKernelCacheKey();

    // The kernel fetches of a bind, each called only when its stage's kernel bit is set.
    RETVAL GetVertexShaderKernelProgram();
    RETVAL GetGeometryShaderKernelProgram();
    RETVAL GetPixelShaderKernelProgram();
    void PopulateVertexShaderKernelCacheKey();
    RETVAL PopulatePixelShaderKernelCacheKey();
    RETVAL GetPixelShaderKernelFogData(bool& found, bool& usesDefault, unsigned int& reg, SHADER_CHANNEL& component);
    RETVAL GetShaderScratchSpace(unsigned maxThreads, unsigned perThreadSize, SHADER_TYPE type, bool dirty,
                                 HANDLE_TYPE& entry, uint64_t& address);
    RETVAL GetSystemInstructionState() { return RETVAL_SUCCESS; }
    RETVAL GetSystemInstructionResource(HANDLE_TYPE& buffer);
    RETVAL SetIndirectStateInactive();
    RETVAL SetSystemInstructionStateActive();
    // The system routine's scratch buffer made the context's active system thread buffer.
    void SetSystemThreadBufferActive();
    // The entries SetIndirectStateActive marks: vertex, geometry, pixel, the system routine and its scratch.
    static constexpr uint32_t kMarkedEntryCount = 5;
    void GetMarkedEntries(HANDLE_TYPE (&entries)[kMarkedEntryCount]) const;
    RETVAL SetVertexShaderKernelProgramActive();
    RETVAL SetGeometryShaderKernelProgramActive();
    RETVAL SetPixelShaderKernelProgramActive();

    // Marks the kernel bit of every stage whose current entry has lost its copy, so that the next bind
    // fetches it again and rewrites the unit's kernel pointer.
    void MarkLostCurrentEntries();

    CGen6VertexShaderKernelProgramCacheData* GetVertexShaderEntry() const;
    CGen6GeometryShaderKernelProgramCacheData* GetGeometryShaderEntry() const;
    CGen6PixelShaderKernelProgramCacheData* GetPixelShaderEntry() const;
    CGen6ScratchSpaceStateCacheData* GetScratchEntry(SHADER_TYPE type) const;
    // The scratch addresses GetScratchSpace last wrote (vertex, geometry, pixel).
    uint64_t GetScratchSpacePointer(SHADER_TYPE type) const;
    const SGen6StageKernelFields& GetVertexKernelFields() const { return m_VertexFields; }
    const SGen6StageKernelFields& GetGeometryKernelFields() const { return m_GeometryFields; }
    const SGen6WindowerKernelFields& GetWindowerKernelFields() const { return m_WindowerFields; }
    // The GPU address of the current geometry kernel's block (0 without one or outside driver models 1 and 3).
    uint64_t GetGeometryKernelAddress() const { return BlockAddress(GetGeometryShaderEntry()); }
    // The GPU address of an entry's block (0 without one), as the kernel fields take it.
    uint64_t GetEntryAddress(const CPublicStateCacheData* entry) const { return entry != nullptr ? BlockAddress(entry) : 0; }

    CVertexCache* GetVertexCache() const { return m_pVertexCache; }
    CGeometryCache* GetGeometryCache() const { return m_pGeometryCache; }
    CPixelCache* GetPixelCache() const { return m_pPixelCache; }
    CScratchCache* GetScratchCache() const { return m_pScratchCache; }
    CSystemInstructionCache* GetSystemInstructionCache() const { return m_pSystemInstructionCache; }
    CResourceCache* GetResourceCache() const { return m_pResourceCache; }

    const SGen6VertexShaderKernelProgramCacheKey& GetVertexKey() const { return m_VertexKey; }
    const SGen6GeometryShaderKernelProgramCacheKey& GetGeometryKey() const { return m_GeometryKey; }
    const SGen6PixelShaderKernelProgramCacheKey& GetPixelKey() const { return m_PixelKey; }

protected:
    virtual RETVAL CreateIndirectStateMemory();

    CGen6PrivateStateProcessor* Processor() const;
    SGen6StateProcessorContext* Context() const;
    uint32_t Caps(uint32_t word) const;
    // The GPU address of an entry's block when the driver model is 1 or 3, else 0.
    uint64_t BlockAddress(const CPublicStateCacheData* entry) const;
    // Step 3 of a fetch: a clear kernel bit keeps the current entry, making its copy again when lost.
    RETVAL KeepCurrent(HANDLE_TYPE& entry);

    CVertexCache* m_pVertexCache;
    CGeometryCache* m_pGeometryCache;
    CPixelCache* m_pPixelCache;
    CScratchCache* m_pScratchCache;
    CSystemInstructionCache* m_pSystemInstructionCache;
    CResourceCache* m_pResourceCache;

    HANDLE_TYPE m_VertexEntry; // borrowed from the caches
    HANDLE_TYPE m_GeometryEntry;
    HANDLE_TYPE m_PixelEntry;
    HANDLE_TYPE m_SystemInstructionEntry; // never set on generation 6
    HANDLE_TYPE m_SystemInstructionScratchEntry;
    HANDLE_TYPE m_ScratchEntries[3];
    uint64_t m_ScratchPointers[3];

    SGen6VertexShaderKernelProgramCacheKey m_VertexKey;
    SGen6GeometryShaderKernelProgramCacheKey m_GeometryKey;
    SGen6PixelShaderKernelProgramCacheKey m_PixelKey;
    SGen6ScratchSpaceStateCacheKey m_ScratchKey;
    SGen6SystemInstructionKernelProgramCacheKey m_SystemInstructionKey;
    SResourceStateCacheKey m_ResourceKey;

    SGen6VertexShaderKernelProgramCacheKey m_VertexProbe;
    SGen6GeometryShaderKernelProgramCacheKey m_GeometryProbe;
    SGen6PixelShaderKernelProgramCacheKey m_PixelProbe;

    SGen6StageKernelFields m_VertexFields;
    SGen6StageKernelFields m_GeometryFields;
    SGen6WindowerKernelFields m_WindowerFields;
};

} // namespace GHAL3D
