// The entries of the generation 6 state caches: one kernel entry per stage and the system routine, each
// compiling its kernel through the stage's factory (Gen6StageKernelPrograms.h) with the HAL context's
// client, platform and the processor's kernel capability block, padded with twice the kernel padding
// word of zero bytes and copied into general state at the kernel alignment; and the scratch entry, a
// zero-filled general-state block of one stage's threads x per-thread bytes at the scratch alignment.
// Implementation: Gen6KernelProgramCacheData.cpp.
#pragma once

#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/state/KernelProgramCacheData.h"

namespace GHAL3D
{

class CGen6PrivateStateProcessor;

template <class Key, class Program>
class CGen6KernelProgramCacheData : public CKernelProgramCacheDataT<CGen6StateCacheData<Key, Program*>, Program>
{
    using Base = CKernelProgramCacheDataT<CGen6StateCacheData<Key, Program*>, Program>;

public:
    CGen6KernelProgramCacheData(CStateProcessorCache* owner, const Key& key);

protected:
    // The owner's generation 6 processor, or null.
    CGen6PrivateStateProcessor* Processor() const;
    // The factories' first inputs; false without a processor or context.
    bool FactoryInputs(const void*& globalData, PLATFORM_STR& platform,
                       const S3DKernelHardwareCapabilities*& caps) const;
    // Pads what the factory made (Base::FinishProgram with the processor's padding).
    RETVAL Finish(RETVAL compiled);
};

// One concrete entry (Self): Create and Delete; Self adds its stage's Initialize.
template <class Self, class Key, class Program>
class CGen6KernelEntry : public CGen6KernelProgramCacheData<Key, Program>
{
public:
    static RETVAL Create(CStateProcessorCache* owner, const Key& key, Self*& out)
    {
        return CompleteCreate(new Self(owner, key), out);
    }
    static void Delete(Self*& entry) { DeleteObject(entry); }

    CGen6KernelEntry(CStateProcessorCache* owner, const Key& key) : CGen6KernelProgramCacheData<Key, Program>(owner, key)
    {
    }
};

class CGen6VertexShaderKernelProgramCacheData
    : public CGen6KernelEntry<CGen6VertexShaderKernelProgramCacheData, SGen6VertexShaderKernelProgramCacheKey,
                              CGen6VertexShaderKernelProgram>
{
public:
    using CGen6KernelEntry::CGen6KernelEntry;
    RETVAL Initialize() override;
    // The probe's shader is set and is this key's.
    bool UsesShaderHandle(const SGen6VertexShaderKernelProgramCacheKey& probe) const;
};

class CGen6GeometryShaderKernelProgramCacheData
    : public CGen6KernelEntry<CGen6GeometryShaderKernelProgramCacheData, SGen6GeometryShaderKernelProgramCacheKey,
                              CGen6GeometryShaderKernelProgram>
{
public:
    using CGen6KernelEntry::CGen6KernelEntry;
    RETVAL Initialize() override;
    // Any of the probe's vertex-shader, pixel-shader, geometry-shader and stream-output fields is set and
    // equals this key's.
    bool UsesShaderHandle(const SGen6GeometryShaderKernelProgramCacheKey& probe) const;
};

class CGen6PixelShaderKernelProgramCacheData
    : public CGen6KernelEntry<CGen6PixelShaderKernelProgramCacheData, SGen6PixelShaderKernelProgramCacheKey,
                              CGen6PixelShaderKernelProgram>
{
public:
    using CGen6KernelEntry::CGen6KernelEntry;
    RETVAL Initialize() override;
    bool UsesShaderHandle(const SGen6PixelShaderKernelProgramCacheKey& probe) const;
    // The CPU copy of the compiled program (null when none), its size and the program.
    const void* GetPixelShaderKernelProgramAddress(unsigned& size, CGen6PixelShaderKernelProgram*& program) const;
};

class CGen6SystemInstructionKernelProgramCacheData
    : public CGen6KernelEntry<CGen6SystemInstructionKernelProgramCacheData,
                              SGen6SystemInstructionKernelProgramCacheKey, CGen6SystemInstructionKernelProgram>
{
public:
    using CGen6KernelEntry::CGen6KernelEntry;
    RETVAL Initialize() override;
};

// A stage's scratch buffer: MaximumThreads x PerThreadSize zero bytes; its value stays null.
class CGen6ScratchSpaceStateCacheData : public CGen6StateCacheData<SGen6ScratchSpaceStateCacheKey, void*>
{
    using Base = CGen6StateCacheData<SGen6ScratchSpaceStateCacheKey, void*>;

public:
    static RETVAL Create(CStateProcessorCache* owner, const SGen6ScratchSpaceStateCacheKey& key,
                         CGen6ScratchSpaceStateCacheData*& out);
    static void Delete(CGen6ScratchSpaceStateCacheData*& entry) { DeleteObject(entry); }

    RETVAL Allocate() override { return CreateIndirectState(nullptr, m_Size); }
    RETVAL Reallocate() override;
    RETVAL Initialize() override;
    RETVAL Reinitialize() override { return RETVAL_SUCCESS; }
    void DebugIndirectState(const void*) override {}

private:
    CGen6ScratchSpaceStateCacheData(CStateProcessorCache* owner, const SGen6ScratchSpaceStateCacheKey& key);
};

} // namespace GHAL3D
