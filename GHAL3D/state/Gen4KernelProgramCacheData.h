// The kernel entries of the generation 4 family's state caches, one per stage and the system routine.
// Each compiles its kernel through the stage's factory (Gen4StageKernelPrograms.h) with the HAL
// context's client, platform and the processor's kernel capability block, pads it with twice the
// kernel padding word of zero bytes, and copies it into general state at the kernel alignment.
// Implementation: Gen4KernelProgramCacheData.cpp.
#pragma once

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/state/KernelProgramCacheData.h"

namespace GHAL3D
{

class CGen4PrivateStateProcessor;

// Every input the windower unit's image is derived from with this pixel kernel bound (its kernel
// fields are the entry's), packed so that equal inputs compare equal byte for byte.
struct SGen4WindowerUnitInputs
{
    uint32_t Image[11];     // the image before the derivation
    uint32_t Flags;         // the decisions' boolean inputs, a bit each
    uint32_t StatisticsMode;
    uint32_t RenderTargets;
    uint32_t SamplerCount;
    uint32_t Reserved;
    uint64_t KernelAddress; // 0 when the kernel bit is clear
    uint64_t Samplers;
    uint64_t Scratch;
    uint64_t IndirectDirty; // the indirect-state bits the setters may add to
};

// The windower image derived last with a pixel kernel, and what it was derived from.
struct SGen4WindowerUnitReuse
{
    SGen4WindowerUnitInputs Inputs;
    uint32_t Image[11];
    uint64_t IndirectDirty;
    bool Valid;
};

// Every input the clipper unit's image is derived from with this clipper kernel bound.
struct SGen4ClipperUnitInputs
{
    uint32_t Image[11]; // the image before the derivation
    uint32_t Flags;     // the decisions' boolean inputs, a bit each
    uint32_t UrbEntryCount;
    uint32_t UrbEntrySize;
    uint32_t Reserved;
    uint64_t KernelAddress; // 0 when the kernel bit is clear
    uint64_t Scratch;
    uint64_t Viewport; // 0 when the viewport bit is clear
    uint64_t IndirectDirty;
};

// The clipper image derived last with a clipper kernel, and what it was derived from.
struct SGen4ClipperUnitReuse
{
    SGen4ClipperUnitInputs Inputs;
    uint32_t Image[11];
    uint64_t IndirectDirty;
    bool Valid;
};

// Every input the strips-and-fans unit's image is derived from with this setup kernel bound.
struct SGen4StripsFansUnitInputs
{
    uint32_t Image[8]; // the image before the derivation
    uint32_t Flags;    // the decisions' boolean inputs, a bit each
    uint32_t PointWidth;
    uint32_t UrbEntryCount;
    uint32_t UrbEntrySize;
    uint64_t KernelAddress; // 0 when the kernel bit is clear
    uint64_t Scratch;
    uint64_t Viewport; // 0 when the viewport bit is clear
    uint64_t IndirectDirty;
};

// The strips-and-fans image derived last with a setup kernel, and what it was derived from.
struct SGen4StripsFansUnitReuse
{
    SGen4StripsFansUnitInputs Inputs;
    uint32_t Image[8];
    uint64_t IndirectDirty;
    bool Valid;
};

template <class Key, class Program>
class CGen4KernelProgramCacheData : public CKernelProgramCacheDataT<CGen4StateCacheData<Key, Program*>, Program>
{
    using Base = CKernelProgramCacheDataT<CGen4StateCacheData<Key, Program*>, Program>;

public:
    CGen4KernelProgramCacheData(CStateProcessorCache* owner, const Key& key);

protected:
    // The owner's generation 4 processor, or null.
    CGen4PrivateStateProcessor* Processor() const;
    // Pads what the factory made (Base::FinishProgram with the processor's padding).
    RETVAL Finish(RETVAL compiled);
};

// One concrete entry (Self): Create and Delete; Self adds its stage's Initialize.
template <class Self, class Key, class Program>
class CGen4KernelEntry : public CGen4KernelProgramCacheData<Key, Program>
{
public:
    static RETVAL Create(CStateProcessorCache* owner, const Key& key, Self*& out)
    {
        return CompleteCreate(new Self(owner, key), out);
    }
    static void Delete(Self*& entry) { DeleteObject(entry); }

    CGen4KernelEntry(CStateProcessorCache* owner, const Key& key) : CGen4KernelProgramCacheData<Key, Program>(owner, key)
    {
    }
};

class CGen4VertexShaderKernelProgramCacheData
    : public CGen4KernelEntry<CGen4VertexShaderKernelProgramCacheData, SGen4VertexShaderKernelProgramCacheKey,
                              CGen4VertexShaderKernelProgram>
{
public:
    using CGen4KernelEntry::CGen4KernelEntry;
    RETVAL Initialize() override;
    // The probe's shader is set and is this key's.
    bool UsesShaderHandle(const SGen4VertexShaderKernelProgramCacheKey& probe) const;
};

class CGen4GeometryShaderKernelProgramCacheData
    : public CGen4KernelEntry<CGen4GeometryShaderKernelProgramCacheData, SGen4GeometryShaderKernelProgramCacheKey,
                              CGen4GeometryShaderKernelProgram>
{
public:
    using CGen4KernelEntry::CGen4KernelEntry;
    RETVAL Initialize() override;
    // Any of the probe's pixel-shader, vertex-shader, geometry-shader and stream-output fields is set and
    // equals this key's.
    bool UsesShaderHandle(const SGen4GeometryShaderKernelProgramCacheKey& probe) const;
};

class CGen4ClipperKernelProgramCacheData
    : public CGen4KernelEntry<CGen4ClipperKernelProgramCacheData, SGen4ClipperKernelProgramCacheKey,
                              CGen4ClipperKernelProgram>
{
public:
    using CGen4KernelEntry::CGen4KernelEntry;
    RETVAL Initialize() override;
    SGen4ClipperUnitReuse& ClipperReuse() { return m_ClipperReuse; }

private:
    SGen4ClipperUnitReuse m_ClipperReuse{};
};

class CGen4SetupKernelProgramCacheData
    : public CGen4KernelEntry<CGen4SetupKernelProgramCacheData, SGen4SetupKernelProgramCacheKey,
                              CGen4SetupKernelProgram>
{
public:
    using CGen4KernelEntry::CGen4KernelEntry;
    RETVAL Initialize() override;
    // Setup kernels are built from no shader.
    bool UsesShaderHandle(const SGen4SetupKernelProgramCacheKey&) const { return false; }
    SGen4StripsFansUnitReuse& StripsFansReuse() { return m_StripsFansReuse; }

private:
    SGen4StripsFansUnitReuse m_StripsFansReuse{};
};

class CGen4PixelShaderKernelProgramCacheData
    : public CGen4KernelEntry<CGen4PixelShaderKernelProgramCacheData, SGen4PixelShaderKernelProgramCacheKey,
                              CGen4PixelShaderKernelProgram>
{
public:
    using CGen4KernelEntry::CGen4KernelEntry;
    RETVAL Initialize() override;
    bool UsesShaderHandle(const SGen4PixelShaderKernelProgramCacheKey& probe) const;
    SGen4WindowerUnitReuse& WindowerReuse() { return m_WindowerReuse; }

private:
    SGen4WindowerUnitReuse m_WindowerReuse{};
};

class CGen4SystemInstructionKernelProgramCacheData
    : public CGen4KernelEntry<CGen4SystemInstructionKernelProgramCacheData,
                              SGen4SystemInstructionKernelProgramCacheKey, CGen4SystemInstructionKernelProgram>
{
public:
    using CGen4KernelEntry::CGen4KernelEntry;
    RETVAL Initialize() override;
};

} // namespace GHAL3D
