// The kernel entries of the generation 4 family's state caches, one per stage and the system routine.
// Each compiles its kernel through the stage's factory (Gen4StageKernelPrograms.h) with the HAL
// context's client, platform and the processor's kernel capability block, pads it with twice the
// kernel padding word of zero bytes, and copies it into general state at the kernel alignment.
// Implementation: Gen4KernelProgramCacheData.cpp.
#pragma once

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/state/KernelProgramCacheData.h"

#include <type_traits>

namespace GHAL3D
{

class CGen4PrivateStateProcessor;

// Every input a unit's image is derived from with one kernel bound (its kernel fields are the entry's),
// packed without padding so that equal inputs compare equal byte for byte. More holds the unit's own
// counts, choices and addresses; the image is rounded up to whole 64-bit words, the last word zero.
template <uint32_t Words, class More>
struct SGen4UnitInputs
{
    uint64_t KernelAddress; // 0 when the kernel bit is clear
    uint64_t Scratch;       // 0 when the kernel bit is clear
    uint64_t IndirectDirty; // the indirect-state bits the setters may add to
    uint32_t Flags;         // the decisions' boolean inputs, a bit each
    uint32_t Reserved;
    uint32_t Image[(Words + 1) & ~1u]; // the image before the derivation
    More Unit;
};

// A unit's image derived last with a kernel, and what it was derived from.
template <uint32_t Words, class More>
struct SGen4KeptUnitImage
{
    static constexpr uint32_t kWords = Words;
    using Inputs = SGen4UnitInputs<Words, More>;
    Inputs In;
    uint32_t Image[Words];
    uint64_t IndirectDirty;
    bool Valid;
};

struct SGen4VertexUnitMore
{
    uint64_t Samplers; // 0 when the sampler bit is clear
    uint32_t SamplerCount;
    uint32_t UrbEntryCount;
    uint32_t UrbEntrySize;
    uint32_t Reserved;
};

struct SGen4WindowerUnitMore
{
    uint64_t Samplers; // 0 when the sampler bit is clear
    uint32_t StatisticsMode;
    uint32_t RenderTargets;
    uint32_t SamplerCount;
    uint32_t Reserved;
};

struct SGen4ClipperUnitMore
{
    uint64_t Viewport; // 0 when the viewport bit is clear
    uint32_t UrbEntryCount;
    uint32_t UrbEntrySize;
};

struct SGen4StripsFansUnitMore
{
    uint64_t Viewport; // 0 when the viewport bit is clear
    uint32_t PointWidth;
    uint32_t UrbEntryCount;
    uint32_t UrbEntrySize;
    uint32_t Reserved;
};

using SGen4VertexUnitReuse = SGen4KeptUnitImage<7, SGen4VertexUnitMore>;
using SGen4WindowerUnitReuse = SGen4KeptUnitImage<11, SGen4WindowerUnitMore>;

// A stage's binding-table walk with the entry's kernel bound: the surfaces its entries take, in the order
// they are written, with what the walk read besides the kernel and the shader (both the entry's): the
// system routine's and the dual-source decisions. Kept with the kernel's entry, so it goes with it.
enum EGen4TableStep : uint8_t
{
    GEN4_TABLE_STEP_SYSTEM = 0,     // the system routine's scratch buffer
    GEN4_TABLE_STEP_RESOURCE = 1,   // shader resource Slot
    GEN4_TABLE_STEP_CONSTANTS = 2,  // constant buffer Slot
    GEN4_TABLE_STEP_TARGET = 3,     // the Slot-th active target, colour buffer Usage
    GEN4_TABLE_STEP_NULL_TARGET = 4 // the null colour target
};
struct SGen4TablePlanStep
{
    uint8_t Kind;
    uint8_t Taken; // written: within the table and not left out by dual-source blending
    uint16_t Slot;
    uint32_t Usage;
    uint32_t Entry;
};
struct SGen4TablePlan
{
    static constexpr uint32_t kSteps = 48;
    uint8_t Valid;
    uint8_t Overflow;   // a stage's stack overflowed: the system routine's entry is walked
    uint8_t DualSource; // dual-source blending
    uint32_t Steps;
    SGen4TablePlanStep Step[kSteps];
};
using SGen4ClipperUnitReuse = SGen4KeptUnitImage<11, SGen4ClipperUnitMore>;
using SGen4StripsFansUnitReuse = SGen4KeptUnitImage<8, SGen4StripsFansUnitMore>;

static_assert(std::has_unique_object_representations_v<SGen4VertexUnitReuse::Inputs>, "no padding");
static_assert(std::has_unique_object_representations_v<SGen4WindowerUnitReuse::Inputs>, "no padding");
static_assert(std::has_unique_object_representations_v<SGen4ClipperUnitReuse::Inputs>, "no padding");
static_assert(std::has_unique_object_representations_v<SGen4StripsFansUnitReuse::Inputs>, "no padding");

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
    SGen4VertexUnitReuse& VertexReuse() { return m_VertexReuse; }
    SGen4TablePlan& TablePlan() { return m_TablePlan; }

private:
    SGen4VertexUnitReuse m_VertexReuse{};
    SGen4TablePlan m_TablePlan{};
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
    SGen4TablePlan& TablePlan() { return m_TablePlan; }

private:
    SGen4WindowerUnitReuse m_WindowerReuse{};
    SGen4TablePlan m_TablePlan{};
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
