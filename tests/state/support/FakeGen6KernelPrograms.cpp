// The stand-in kernel programs of FakeGen6KernelPrograms.h: one class per stage over the real program
// base, filled in Initialize from the stage's configuration.
#include "tests/state/support/FakeGen6KernelPrograms.h"

#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"

#include <cstring>
#include <type_traits>

namespace stateTest
{

using namespace GHAL3D;

SFakeGen6Log& FakeGen6Log()
{
    static SFakeGen6Log log;
    return log;
}

namespace
{

// Callers pass four shader slots in the order vertex, geometry, stream output, pixel, with null
// where the stage was given none, so a test can index them alike for each stage.
template <class Key>
void Record(unsigned stage, const Key* key, std::vector<const void*> shaders)
{
    SFakeGen6Log& log = FakeGen6Log();
    ++log.creations[stage];
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(key);
    // A null key leaves an empty vector, so the creation still has its entry.
    log.keys[stage].emplace_back(bytes, bytes + (key != nullptr ? sizeof(Key) : 0));
    log.shaders[stage].push_back(std::move(shaders));
}

template <class Base>
class CFake : public Base
{
public:
    CFake(unsigned stage, const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps)
        : Base(g, p, caps), m_Stage(stage)
    {
    }
    ~CFake() override { ++FakeGen6Log().deletions; }

    RETVAL Initialize() override
    {
        const SFakeGen6Config& config = FakeGen6Log().config[m_Stage];
        // A configured failure returns before the program is touched, and Complete then drops it.
        // A value with the success bit lets the build go on, and the build's own result is
        // returned.
        if ((config.result & RETVAL_SUCCESS) == 0)
        {
            return config.result;
        }
        // Names the root class so that a stage base's Initialize is not run; the content comes
        // from the loop below alone.
        RETVAL result = CKernelProgram::Initialize();
        // Stops at the first byte that cannot be added. The figures are still filled in after
        // that, but the failed result is what the caller gets.
        for (unsigned i = 0; Succeeded(result) && i < config.programBytes; ++i)
        {
            const unsigned char byte = FakeGen6ProgramByte(m_Stage, i);
            result = this->AddInstruction(&byte, 1);
        }
        this->m_PerThreadScratchSpaceSize = config.perThreadScratch;
        this->m_URBEntryReadOffset = config.urbReadOffset;
        this->m_URBEntryReadLength = config.urbReadLength;
        this->m_URBAllocationSize = config.urbAllocationSize;
        this->m_BindingTableEntryCount = config.bindingTableEntries;
        this->m_SystemThreadBindingTableIndex = config.systemThreadEntry;
        this->m_ConstantNOSReadLength = config.nosLength;
        this->m_ConstantNOSReadMask = config.nosMask;
        this->m_ConstantRegisterReadLength = config.registerLength;
        this->m_ConstantRegisterReadMask = config.registerMask;
        for (unsigned k = 0; k < 2; ++k)
        {
            this->m_ConstantBufferReadLength[k] = config.bufferLength[k];
            this->m_ConstantBufferReadOffset[k] = config.bufferOffset[k];
            this->m_ConstantBufferIndex[k] = config.bufferIndex[k];
        }
        Fill(config);
        return result;
    }
    uint32_t GetResourceBindingTableIndex(unsigned int i) override
    {
        // Answered from the log at call time, not from a copy: with a base of 10, resource 3 is at
        // 13, and changing the base moves the answers of existing programs too. There is no upper
        // limit on i.
        return FakeGen6Log().config[m_Stage].resourceEntryBase + i;
    }
    uint32_t GetConstantBufferBindingTableIndex(unsigned int i) override
    {
        return FakeGen6Log().config[m_Stage].constantBufferEntryBase + i;
    }

private:
    void Fill(const SFakeGen6Config& config)
    {
        // Base is the exact template argument, also for CFakeGeometry, which derives from CFake of
        // the geometry base, so comparing for the same type is enough. The slot constants exist
        // only in the matching base, hence the compile-time branch.
        if constexpr (std::is_same_v<Base, CGen6GeometryShaderKernelProgram>)
        {
            for (unsigned k = 0; k < Base::kStreamOutputSlots; ++k)
            {
                // Consecutive positions from one base value: base 20 gives 20, 21, 22 and so on,
                // so each slot can be told apart in a table.
                this->m_StreamBufferIndexIndices[k] = config.bufferIndexEntryBase + k;
            }
            for (unsigned k = 0; k < Base::kStreamOutputDeclarations; ++k)
            {
                this->m_StreamOutputDeclarationIndices[k] = config.streamOutputEntryBase + k;
            }
        }
        if constexpr (std::is_same_v<Base, CGen6PixelShaderKernelProgram>)
        {
            for (unsigned k = 0; k < 3; ++k)
            {
                this->m_bCompiled[k] = config.compiled[k];
                this->m_ProgramOffsets[k] = config.offsets[k];
                this->m_PayloadRegisters[k] = config.payloadRegisters[k];
            }
            this->m_bComputesDepth = config.computesDepth;
            this->m_bPerSample = config.perSample;
            this->m_bPrimitiveIdInput = config.primitiveIdInput;
            this->m_PrimitiveIdAttribute = config.primitiveIdAttribute;
            this->m_bOMaskOutput = config.oMaskOutput;
            for (unsigned k = 0; k < Base::kColorBufferSlots; ++k)
            {
                this->m_ColorBufferIndices[k] = config.colorBufferEntryBase + k;
            }
            for (unsigned m = 0; m < 6; ++m)
            {
                this->m_bBarycentric[m] = config.barycentric[m];
            }
        }
    }

    unsigned m_Stage;
};

// Adds the overrides that only the geometry base has; in CFake itself they would not compile for
// the vertex and pixel bases.
class CFakeGeometry final : public CFake<CGen6GeometryShaderKernelProgram>
{
public:
    using CFake<CGen6GeometryShaderKernelProgram>::CFake;

    uint32_t GetGSKernelProgramOffset(uint32_t topology, bool rasterization) const override
    {
        const SFakeGen6Config& config = FakeGen6Log().config[FAKE6_GS];
        // Gives each topology its own offset when the step is not zero: topology 4 with a step of
        // 64 and a rasterization offset of 32 yields 4 * 64 + 32 = 288, or 256 without
        // rasterization.
        return topology * config.kernelOffsetPerTopology + (rasterization ? config.rasterizationKernelOffset : 0);
    }
    uint32_t GetStreamOutputURBEntryReadOffset(unsigned list) const override
    {
        // Only lists 0 to 2 are configured; a higher number answers 0 and does not index the
        // array.
        return list < 3 ? FakeGen6Log().config[FAKE6_GS].listReadOffsets[list] : 0;
    }
    uint32_t GetStreamOutputURBEntryReadLength(unsigned list) const override
    {
        return list < 3 ? FakeGen6Log().config[FAKE6_GS].listReadLengths[list] : 0;
    }
};

// Ownership follows the result: on success the caller holds the single reference, on failure it
// has been released and out is null, even though out was set before Initialize ran.
template <class Program, class Out>
RETVAL Complete(Program* program, Out*& out)
{
    out = program;
    program->AddRef();
    const RETVAL result = program->Initialize();
    if (Failed(result))
    {
        program->Release();
        out = nullptr;
    }
    return result;
}

RETVAL FakeVertex(const void* g, PLATFORM_STR p, const CVertexShader* vs, const S3DKernelHardwareCapabilities& caps,
                  CGen6VertexShaderKernelProgram*& out)
{
    // This factory receives no key, so the shader's address serves as one. Widening it to 64 bits
    // makes the logged key eight bytes on 32-bit and 64-bit builds alike.
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vs));
    Record(FAKE6_VS, &key, {vs, nullptr, nullptr, nullptr});
    return Complete(new CFake<CGen6VertexShaderKernelProgram>(FAKE6_VS, g, p, caps), out);
}

RETVAL FakeGeometry(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps, const CVertexShader* vs,
                    const CGeometryShader* gs, const CStreamOutput* so, const CPixelShader* ps,
                    const SGen6GeometryShaderKernelProgramCacheKey* key, CGen6GeometryShaderKernelProgram*& out)
{
    Record(FAKE6_GS, key, {vs, gs, so, ps});
    return Complete(new CFakeGeometry(FAKE6_GS, g, p, caps), out);
}

RETVAL FakePixel(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps, const CPixelShader* ps,
                 const SGen6PixelShaderKernelProgramCacheKey* key, CGen6PixelShaderKernelProgram*& out)
{
    Record(FAKE6_PS, key, {nullptr, nullptr, nullptr, ps});
    return Complete(new CFake<CGen6PixelShaderKernelProgram>(FAKE6_PS, g, p, caps), out);
}

} // namespace

CFakeGen6KernelPrograms::CFakeGen6KernelPrograms()
{
    static_assert(sizeof(m_Saved) == sizeof(SGen6KernelProgramFactories), "four factory pointers");
    std::memcpy(m_Saved, &Gen6KernelProgramFactories(), sizeof(m_Saved));
    // Configurations go back to their defaults here together with the counts, keys and shaders.
    FakeGen6Log() = SFakeGen6Log{};
    // The system routine stays the real one: it needs no shader.
    Gen6KernelProgramFactories().Vertex = &FakeVertex;
    Gen6KernelProgramFactories().Geometry = &FakeGeometry;
    Gen6KernelProgramFactories().Pixel = &FakePixel;
}

CFakeGen6KernelPrograms::~CFakeGen6KernelPrograms()
{
    // Restores the table as this object found it and leaves the log readable. Objects that overlap
    // must be destroyed in reverse order of construction.
    std::memcpy(&Gen6KernelProgramFactories(), m_Saved, sizeof(m_Saved));
}

} // namespace stateTest
