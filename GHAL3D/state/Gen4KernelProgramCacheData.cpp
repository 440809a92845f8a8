// The generation 4 family's kernel entries: construction with the kernel alignment, the per-stage
// compilation through the factory table, the padding, and the shader tests of the deletion probes.
#include "GHAL3D/state/Gen4KernelProgramCacheData.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

namespace GHAL3D
{

namespace
{

// Compiles the kernels of the generation 4 cache entries, one Initialize per program kind. Each
// one gathers the common inputs from the owner's state processor, calls its factory from the
// shared table with the entry's key, and passes the result to Finish, which adds the padding and
// completes the program. Shader handles are kept in the keys as 64-bit integers and turned back
// into pointers only for the factory call. The UsesShaderHandle tests compare those same integers,
// so they never touch the shader objects.
template <class T>
const T* AsObject(uint64_t handle)
{
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(handle));
}

// The generation 4 processor of a cache owner, or null.
CGen4PrivateStateProcessor* Gen4Processor(CStateProcessorCache* owner)
{
    // The cast gives null when the owner's processor is of another kind, so callers have one null
    // test for both cases.
    return owner != nullptr ? dynamic_cast<CGen4PrivateStateProcessor*>(owner->GetStateProcessor()) : nullptr;
}

// What every factory is given first: the client as global data, the platform and the kernel block.
struct SFactoryInputs
{
    const void* globalData;
    PLATFORM_STR platform;
    const S3DKernelHardwareCapabilities* caps;
};

// Fails only without a processor. A processor without a context still succeeds, with null global
// data and a value-initialised platform.
bool Inputs(const CGen4PrivateStateProcessor* processor, SFactoryInputs& in)
{
    if (processor == nullptr)
    {
        return false;
    }
    const CContext* context = processor->GetContext();
    in.globalData = context != nullptr ? context->GetClient() : nullptr;
    in.platform = context != nullptr ? context->GetPlatform() : PLATFORM_STR{};
    // Points into the processor's own capabilities rather than at a copy, so the inputs are good
    // only while the processor lives.
    in.caps = &processor->GetHardwareCaps().Kernel;
    return true;
}

bool Matches(uint64_t probe, uint64_t field)
{
    // A zero probe handle matches nothing. Without that test, a handle left unset in the probe
    // would match every entry whose own handle is zero.
    return probe != 0 && probe == field;
}

} // namespace

template <class Key, class Program>
CGen4KernelProgramCacheData<Key, Program>::CGen4KernelProgramCacheData(CStateProcessorCache* owner, const Key& key)
    : Base(owner, key)
{
    const CGen4PrivateStateProcessor* processor = Gen4Processor(owner);
    this->m_StateType = STATE_CACHE_INDIRECT_GENERAL;
    // The alignment comes from the hardware capabilities and is 0 when the owner has no generation
    // 4 processor. Construction cannot report that case; Initialize does, by returning failure.
    this->m_Alignment =
        processor != nullptr ? processor->GetHardwareCaps().Words[G4HDL::HWCAPS_KERNEL_ALIGNMENT] : 0;
    this->m_UsesIndirectState = 1;
}

template <class Key, class Program>
CGen4PrivateStateProcessor* CGen4KernelProgramCacheData<Key, Program>::Processor() const
{
    // Looked up from the owner on each call, so the entry holds no processor pointer of its own.
    return Gen4Processor(this->m_pOwner);
}

template <class Key, class Program>
RETVAL CGen4KernelProgramCacheData<Key, Program>::Finish(RETVAL compiled)
{
    // Takes the factory's result as it is, failure included, and leaves its handling to
    // FinishProgram.
    const CGen4PrivateStateProcessor* processor = Processor();
    // The padding is twice the capability word: a word of 64 would give 128.
    const unsigned padding =
        processor != nullptr ? 2 * processor->GetHardwareCaps().Words[G4HDL::HWCAPS_KERNEL_PADDING] : 0;
    return this->FinishProgram(compiled, padding);
}

// The template's members are defined in this source file, so each key and program pair has to be
// instantiated here for other translation units to link against it.
template class CGen4KernelProgramCacheData<SGen4VertexShaderKernelProgramCacheKey, CGen4VertexShaderKernelProgram>;
template class CGen4KernelProgramCacheData<SGen4GeometryShaderKernelProgramCacheKey,
                                           CGen4GeometryShaderKernelProgram>;
template class CGen4KernelProgramCacheData<SGen4ClipperKernelProgramCacheKey, CGen4ClipperKernelProgram>;
template class CGen4KernelProgramCacheData<SGen4SetupKernelProgramCacheKey, CGen4SetupKernelProgram>;
template class CGen4KernelProgramCacheData<SGen4PixelShaderKernelProgramCacheKey, CGen4PixelShaderKernelProgram>;
template class CGen4KernelProgramCacheData<SGen4SystemInstructionKernelProgramCacheKey,
                                           CGen4SystemInstructionKernelProgram>;

RETVAL CGen4VertexShaderKernelProgramCacheData::Initialize()
{
    SFactoryInputs in;
    auto* create = Gen4KernelProgramFactories().Vertex;
    // A missing processor or an empty factory slot ends in failure before anything is compiled,
    // and Finish is not called.
    if (!Inputs(Processor(), in) || create == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result = create(in.globalData, in.platform, *in.caps,
                                 AsObject<CVertexShader>(m_Key.VertexShader), &m_Key, m_Value);
    return Finish(result);
}

RETVAL CGen4GeometryShaderKernelProgramCacheData::Initialize()
{
    SFactoryInputs in;
    auto* create = Gen4KernelProgramFactories().Geometry;
    if (!Inputs(Processor(), in) || create == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Takes the objects of four stages, so the key carries four handles and the entry depends on
    // each of them. A zero handle arrives at the factory as a null pointer.
    const RETVAL result =
        create(in.globalData, in.platform, false, *in.caps, AsObject<CVertexShader>(m_Key.VertexShader),
               AsObject<CGeometryShader>(m_Key.GeometryShader), AsObject<CStreamOutput>(m_Key.StreamOutput),
               AsObject<CPixelShader>(m_Key.PixelShader), &m_Key, m_Value);
    return Finish(result);
}

RETVAL CGen4ClipperKernelProgramCacheData::Initialize()
{
    SFactoryInputs in;
    auto* create = Gen4KernelProgramFactories().Clipper;
    if (!Inputs(Processor(), in) || create == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return Finish(create(in.globalData, in.platform, *in.caps, &m_Key, m_Value));
}

RETVAL CGen4SetupKernelProgramCacheData::Initialize()
{
    SFactoryInputs in;
    auto* create = Gen4KernelProgramFactories().Setup;
    if (!Inputs(Processor(), in) || create == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SGen4GeometryShaderKernelProgramCacheKey geometryKey;
    // This program is built without shader objects, and the factory still takes a geometry key, so
    // it gets one cleared to zero. The memset clears padding bytes too, leaving no indeterminate
    // bytes in the key.
    std::memset(&geometryKey, 0, sizeof(geometryKey));
    return Finish(create(in.globalData, in.platform, *in.caps, nullptr, nullptr, nullptr, &m_Key, &geometryKey,
                         m_Value));
}

RETVAL CGen4PixelShaderKernelProgramCacheData::Initialize()
{
    SFactoryInputs in;
    auto* create = Gen4KernelProgramFactories().Pixel;
    if (!Inputs(Processor(), in) || create == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return Finish(
        create(in.globalData, in.platform, *in.caps, AsObject<CPixelShader>(m_Key.PixelShader), &m_Key, m_Value));
}

RETVAL CGen4SystemInstructionKernelProgramCacheData::Initialize()
{
    SFactoryInputs in;
    auto* create = Gen4KernelProgramFactories().SystemInstruction;
    if (!Inputs(Processor(), in) || create == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The key holds no shader here; its handle, cast to the enumeration, selects the program.
    return Finish(create(in.globalData, in.platform, *in.caps, static_cast<GEN4_SIP_HANDLE>(m_Key.Handle), m_Value));
}

bool CGen4VertexShaderKernelProgramCacheData::UsesShaderHandle(const SGen4VertexShaderKernelProgramCacheKey& probe) const
{
    return Matches(probe.VertexShader, m_Key.VertexShader);
}

bool CGen4GeometryShaderKernelProgramCacheData::UsesShaderHandle(const SGen4GeometryShaderKernelProgramCacheKey& probe) const
{
    // One shared handle is enough. A probe with only PixelShader set finds the entries built with
    // that pixel shader, whatever their other three handles are, because its zero fields are
    // ignored.
    return Matches(probe.PixelShader, m_Key.PixelShader) || Matches(probe.VertexShader, m_Key.VertexShader) ||
           Matches(probe.GeometryShader, m_Key.GeometryShader) || Matches(probe.StreamOutput, m_Key.StreamOutput);
}

bool CGen4PixelShaderKernelProgramCacheData::UsesShaderHandle(const SGen4PixelShaderKernelProgramCacheKey& probe) const
{
    // Only the shader handle counts, so entries that differ in the rest of their key but share the
    // pixel shader all match.
    return Matches(probe.PixelShader, m_Key.PixelShader);
}

} // namespace GHAL3D
