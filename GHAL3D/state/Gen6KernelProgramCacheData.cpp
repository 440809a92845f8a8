// The generation 6 kernel and scratch entries: construction with the capability block's alignments, the
// per-stage compilation through the stage programs' Create, the padding, the shader tests of the deletion
// probes and the scratch block.
#include "GHAL3D/state/Gen6KernelProgramCacheData.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

namespace GHAL3D
{

namespace
{

// Cache keys hold shader objects as 64-bit integers. The step through uintptr_t narrows the handle
// to pointer width explicitly, and a zero handle becomes a null pointer. Nothing checks the type,
// so the caller must name the class whose pointer went into that key field.
template <class T>
const T* AsObject(uint64_t handle)
{
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(handle));
}

// Null comes back both for a missing owner and for a processor of another class, because
// dynamic_cast yields null on a mismatch. Callers have to test the result.
CGen6PrivateStateProcessor* Gen6Processor(CStateProcessorCache* owner)
{
    return owner != nullptr ? dynamic_cast<CGen6PrivateStateProcessor*>(owner->GetStateProcessor()) : nullptr;
}

// Falls back to 0 without a generation 6 processor, which lets the entry constructors below read
// their alignment without a check of their own.
uint32_t CapsWord(CStateProcessorCache* owner, uint32_t word)
{
    const CGen6PrivateStateProcessor* processor = Gen6Processor(owner);
    return processor != nullptr ? processor->HwCapsWord(word) : 0;
}

// A zero probe field means that the shader is not being asked about. Without the first test, a
// probe with no geometry shader would match each key that has none either, since 0 == 0.
bool Matches(uint64_t probe, uint64_t field)
{
    return probe != 0 && probe == field;
}

} // namespace

// The members are reached through this-> because the base depends on the template parameters, and
// an unqualified name would not be looked up there.
template <class Key, class Program>
CGen6KernelProgramCacheData<Key, Program>::CGen6KernelProgramCacheData(CStateProcessorCache* owner, const Key& key)
    : Base(owner, key)
{
    this->m_StateType = STATE_CACHE_INDIRECT_GENERAL;
    this->m_Alignment = CapsWord(owner, G6HDL::HWCAPS_KERNEL_ALIGNMENT);
    this->m_UsesIndirectState = 1;
}

template <class Key, class Program>
CGen6PrivateStateProcessor* CGen6KernelProgramCacheData<Key, Program>::Processor() const
{
    return Gen6Processor(this->m_pOwner);
}

// The outputs are written only on success. The capability pointer refers to the processor's own
// block rather than a copy, so it must not be kept longer than the processor.
template <class Key, class Program>
bool CGen6KernelProgramCacheData<Key, Program>::FactoryInputs(const void*& globalData, PLATFORM_STR& platform,
                                                              const S3DKernelHardwareCapabilities*& caps) const
{
    const CGen6PrivateStateProcessor* processor = Processor();
    const CContext* context = processor != nullptr ? processor->GetContext() : nullptr;
    if (context == nullptr)
    {
        return false;
    }
    globalData = context->GetClient();
    platform = context->GetPlatform();
    caps = &processor->HwCaps()->Kernel;
    return true;
}

// The creation result passes through here even when it is a failure. A padding word of 64, for
// example, asks for 128 bytes after the kernel.
template <class Key, class Program>
RETVAL CGen6KernelProgramCacheData<Key, Program>::Finish(RETVAL compiled)
{
    return this->FinishProgram(compiled, 2 * CapsWord(this->m_pOwner, G6HDL::HWCAPS_KERNEL_PADDING));
}

// The template's members are defined in this source file, so each key and program pair needs an
// explicit instantiation here. An entry class for a further stage would otherwise fail to link.
template class CGen6KernelProgramCacheData<SGen6VertexShaderKernelProgramCacheKey, CGen6VertexShaderKernelProgram>;
template class CGen6KernelProgramCacheData<SGen6GeometryShaderKernelProgramCacheKey,
                                           CGen6GeometryShaderKernelProgram>;
template class CGen6KernelProgramCacheData<SGen6PixelShaderKernelProgramCacheKey, CGen6PixelShaderKernelProgram>;
template class CGen6KernelProgramCacheData<SGen6SystemInstructionKernelProgramCacheKey,
                                           CGen6SystemInstructionKernelProgram>;

RETVAL CGen6VertexShaderKernelProgramCacheData::Initialize()
{
    const void* global = nullptr;
    PLATFORM_STR platform = {};
    const S3DKernelHardwareCapabilities* caps = nullptr;
    if (!FactoryInputs(global, platform, caps))
    {
        return RETVAL_FAILURE;
    }
    return Finish(CGen6VertexShaderKernelProgram::Create(global, platform, AsObject<CVertexShader>(m_Key.VertexShader),
                                                         *caps, m_Value));
}

RETVAL CGen6GeometryShaderKernelProgramCacheData::Initialize()
{
    const void* global = nullptr;
    PLATFORM_STR platform = {};
    const S3DKernelHardwareCapabilities* caps = nullptr;
    if (!FactoryInputs(global, platform, caps))
    {
        return RETVAL_FAILURE;
    }
    const auto* gs = AsObject<CGeometryShader>(m_Key.GeometryShader);
    const CStreamOutput* so = AsObject<CStreamOutput>(m_Key.StreamOutput);
    // A stream-output object named by the key wins, and the geometry shader's own is used only
    // when the key has none. With neither, the factory receives null.
    if (so == nullptr && gs != nullptr)
    {
        so = gs->GetStreamOutput();
    }
    return Finish(CGen6GeometryShaderKernelProgram::Create(global, platform, *caps,
                                                           AsObject<CVertexShader>(m_Key.VertexShader), gs, so,
                                                           AsObject<CPixelShader>(m_Key.PixelShader), &m_Key, m_Value));
}

RETVAL CGen6PixelShaderKernelProgramCacheData::Initialize()
{
    // This test comes first, so a key without a pixel shader fails before the context is looked up
    // or anything is compiled.
    if (m_Key.PixelShader == 0)
    {
        return RETVAL_FAILURE;
    }
    const void* global = nullptr;
    PLATFORM_STR platform = {};
    const S3DKernelHardwareCapabilities* caps = nullptr;
    if (!FactoryInputs(global, platform, caps))
    {
        return RETVAL_FAILURE;
    }
    return Finish(CGen6PixelShaderKernelProgram::Create(global, platform, *caps,
                                                        AsObject<CPixelShader>(m_Key.PixelShader), &m_Key, m_Value));
}

RETVAL CGen6SystemInstructionKernelProgramCacheData::Initialize()
{
    const void* global = nullptr;
    PLATFORM_STR platform = {};
    const S3DKernelHardwareCapabilities* caps = nullptr;
    if (!FactoryInputs(global, platform, caps))
    {
        return RETVAL_FAILURE;
    }
    // The creator is taken from a table of function pointers and may be absent. That case is
    // handed to Finish as a failure, the same path a failed compilation takes.
    auto* create = Gen6KernelProgramFactories().SystemInstruction;
    return Finish(create != nullptr ? create(global, platform, *caps, m_Value) : RETVAL_FAILURE);
}

bool CGen6VertexShaderKernelProgramCacheData::UsesShaderHandle(const SGen6VertexShaderKernelProgramCacheKey& probe) const
{
    return Matches(probe.VertexShader, m_Key.VertexShader);
}

// One matching field is enough, because the kernel was compiled from all of these objects
// together. The stream-output test compares the key's field as given, not the object Initialize
// may have taken from the geometry shader.
bool CGen6GeometryShaderKernelProgramCacheData::UsesShaderHandle(const SGen6GeometryShaderKernelProgramCacheKey& probe) const
{
    return Matches(probe.VertexShader, m_Key.VertexShader) || Matches(probe.PixelShader, m_Key.PixelShader) ||
           Matches(probe.GeometryShader, m_Key.GeometryShader) || Matches(probe.StreamOutput, m_Key.StreamOutput);
}

bool CGen6PixelShaderKernelProgramCacheData::UsesShaderHandle(const SGen6PixelShaderKernelProgramCacheKey& probe) const
{
    return Matches(probe.PixelShader, m_Key.PixelShader);
}

const void* CGen6PixelShaderKernelProgramCacheData::GetPixelShaderKernelProgramAddress(
    unsigned& size, CGen6PixelShaderKernelProgram*& program) const
{
    size = m_Size;
    program = m_Value;
    return ProgramAddress();
}

// Scratch.

CGen6ScratchSpaceStateCacheData::CGen6ScratchSpaceStateCacheData(CStateProcessorCache* owner,
                                                                 const SGen6ScratchSpaceStateCacheKey& key)
    : Base(owner, key)
{
    // Scratch has its own alignment word, separate from the kernels' one.
    m_StateType = STATE_CACHE_INDIRECT_GENERAL;
    m_Alignment = CapsWord(owner, G6HDL::HWCAPS_SCRATCH_ALIGNMENT);
    m_UsesIndirectState = 1;
}

RETVAL CGen6ScratchSpaceStateCacheData::Create(CStateProcessorCache* owner, const SGen6ScratchSpaceStateCacheKey& key,
                                               CGen6ScratchSpaceStateCacheData*& out)
{
    return CompleteCreate(new CGen6ScratchSpaceStateCacheData(owner, key), out);
}

RETVAL CGen6ScratchSpaceStateCacheData::Initialize()
{
    // The block serves all threads of the stage at once: 60 threads at 2048 bytes each need 122880
    // bytes. If either factor is zero, the size is zero.
    m_Size = m_Key.MaximumThreads * m_Key.PerThreadSize;
    return RETVAL_SUCCESS;
}

// Reinitialize does nothing for this class, so the size computed by Initialize is used again. The
// null data pointer means that no earlier scratch contents are carried over.
RETVAL CGen6ScratchSpaceStateCacheData::Reallocate()
{
    const RETVAL result = Reinitialize();
    if (Failed(result))
    {
        return result;
    }
    return RecreateIndirectState(nullptr, m_Size);
}

} // namespace GHAL3D
