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

// One concrete entry: Create, Delete and the stage's Initialize.
template <class Key, class Program>
class CGen4KernelEntry : public CGen4KernelProgramCacheData<Key, Program>
{
    using Base = CGen4KernelProgramCacheData<Key, Program>;

public:
    template <class Entry>
    static RETVAL CreateEntry(CStateProcessorCache* owner, const Key& key, Entry*& out)
    {
        return CompleteCreate(new Entry(owner, key), out);
    }

protected:
    using Base::Base;
};

class CGen4VertexShaderKernelProgramCacheData
    : public CGen4KernelEntry<SGen4VertexShaderKernelProgramCacheKey, CGen4VertexShaderKernelProgram>
{
public:
    using Key = SGen4VertexShaderKernelProgramCacheKey;
    static RETVAL Create(CStateProcessorCache* owner, const Key& key, CGen4VertexShaderKernelProgramCacheData*& out)
    {
        return CreateEntry(owner, key, out);
    }
    static void Delete(CGen4VertexShaderKernelProgramCacheData*& entry) { DeleteObject(entry); }
    RETVAL Initialize() override;
    // The probe's shader is set and is this key's.
    bool UsesShaderHandle(const Key& probe) const;
    CGen4VertexShaderKernelProgramCacheData(CStateProcessorCache* owner, const Key& key) : CGen4KernelEntry(owner, key)
    {
    }
};

class CGen4GeometryShaderKernelProgramCacheData
    : public CGen4KernelEntry<SGen4GeometryShaderKernelProgramCacheKey, CGen4GeometryShaderKernelProgram>
{
public:
    using Key = SGen4GeometryShaderKernelProgramCacheKey;
    static RETVAL Create(CStateProcessorCache* owner, const Key& key,
                         CGen4GeometryShaderKernelProgramCacheData*& out)
    {
        return CreateEntry(owner, key, out);
    }
    static void Delete(CGen4GeometryShaderKernelProgramCacheData*& entry) { DeleteObject(entry); }
    RETVAL Initialize() override;
    // Any of the probe's pixel-shader, vertex-shader, geometry-shader and stream-output fields is set and
    // equals this key's.
    bool UsesShaderHandle(const Key& probe) const;
    CGen4GeometryShaderKernelProgramCacheData(CStateProcessorCache* owner, const Key& key)
        : CGen4KernelEntry(owner, key)
    {
    }
};

class CGen4ClipperKernelProgramCacheData
    : public CGen4KernelEntry<SGen4ClipperKernelProgramCacheKey, CGen4ClipperKernelProgram>
{
public:
    using Key = SGen4ClipperKernelProgramCacheKey;
    static RETVAL Create(CStateProcessorCache* owner, const Key& key, CGen4ClipperKernelProgramCacheData*& out)
    {
        return CreateEntry(owner, key, out);
    }
    static void Delete(CGen4ClipperKernelProgramCacheData*& entry) { DeleteObject(entry); }
    RETVAL Initialize() override;
    CGen4ClipperKernelProgramCacheData(CStateProcessorCache* owner, const Key& key) : CGen4KernelEntry(owner, key) {}
};

class CGen4SetupKernelProgramCacheData
    : public CGen4KernelEntry<SGen4SetupKernelProgramCacheKey, CGen4SetupKernelProgram>
{
public:
    using Key = SGen4SetupKernelProgramCacheKey;
    static RETVAL Create(CStateProcessorCache* owner, const Key& key, CGen4SetupKernelProgramCacheData*& out)
    {
        return CreateEntry(owner, key, out);
    }
    static void Delete(CGen4SetupKernelProgramCacheData*& entry) { DeleteObject(entry); }
    RETVAL Initialize() override;
    // Setup kernels are built from no shader.
    bool UsesShaderHandle(const Key&) const { return false; }
    CGen4SetupKernelProgramCacheData(CStateProcessorCache* owner, const Key& key) : CGen4KernelEntry(owner, key) {}
};

class CGen4PixelShaderKernelProgramCacheData
    : public CGen4KernelEntry<SGen4PixelShaderKernelProgramCacheKey, CGen4PixelShaderKernelProgram>
{
public:
    using Key = SGen4PixelShaderKernelProgramCacheKey;
    static RETVAL Create(CStateProcessorCache* owner, const Key& key, CGen4PixelShaderKernelProgramCacheData*& out)
    {
        return CreateEntry(owner, key, out);
    }
    static void Delete(CGen4PixelShaderKernelProgramCacheData*& entry) { DeleteObject(entry); }
    RETVAL Initialize() override;
    bool UsesShaderHandle(const Key& probe) const;
    CGen4PixelShaderKernelProgramCacheData(CStateProcessorCache* owner, const Key& key) : CGen4KernelEntry(owner, key)
    {
    }
};

class CGen4SystemInstructionKernelProgramCacheData
    : public CGen4KernelEntry<SGen4SystemInstructionKernelProgramCacheKey, CGen4SystemInstructionKernelProgram>
{
public:
    using Key = SGen4SystemInstructionKernelProgramCacheKey;
    static RETVAL Create(CStateProcessorCache* owner, const Key& key,
                         CGen4SystemInstructionKernelProgramCacheData*& out)
    {
        return CreateEntry(owner, key, out);
    }
    static void Delete(CGen4SystemInstructionKernelProgramCacheData*& entry) { DeleteObject(entry); }
    RETVAL Initialize() override;
    CGen4SystemInstructionKernelProgramCacheData(CStateProcessorCache* owner, const Key& key)
        : CGen4KernelEntry(owner, key)
    {
    }
};

} // namespace GHAL3D
