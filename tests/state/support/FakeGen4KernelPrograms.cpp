// The stand-in kernel programs of FakeGen4KernelPrograms.h: one class per stage over the real program
// base, filled in Initialize from the stage's configuration.
#include "tests/state/support/FakeGen4KernelPrograms.h"

#include "GHAL3D/kernel/ClipperKernelProgram.h"
#include "GHAL3D/kernel/Gen4SetupKernelProgram.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"

#include <cstring>
#include <type_traits>

namespace stateTest
{

using namespace GHAL3D;

SFakeKernelLog& FakeKernelLog()
{
    static SFakeKernelLog log;
    return log;
}

namespace
{

template <class Key>
void Record(unsigned stage, const Key* key, const void* shader)
{
    SFakeKernelLog& log = FakeKernelLog();
    // The factories record before they build anything, so creations that then fail are in the log
    // too.
    ++log.creations[stage];
    log.order.push_back(stage);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(key);
    // A null key is stored as an empty vector, which keeps keys and shaders of a stage in step:
    // entry n of both belongs to creation n.
    log.keys[stage].emplace_back(bytes, bytes + (key != nullptr ? sizeof(Key) : 0));
    log.shaders[stage].push_back(shader);
}

// What every stand-in does on top of its base: the configured figures and program bytes.
template <class Base>
class CFake : public Base
{
public:
    // Everything after the stage is forwarded unchanged, because the bases take different
    // arguments: the clipper wants the key by reference, the geometry program takes none.
    template <class... A>
    CFake(unsigned stage, A&&... a) : Base(static_cast<A&&>(a)...), m_Stage(stage)
    {
    }
    ~CFake() override { ++FakeKernelLog().deletions; }

    RETVAL Initialize() override
    {
        const SFakeStageConfig& config = FakeKernelLog().config[m_Stage];
        // Without the success bit the configured result is returned before any byte or figure is
        // set. With it, the value itself goes no further, and the caller sees the result of
        // building the program.
        if ((config.result & RETVAL_SUCCESS) == 0)
        {
            return config.result;
        }
        // The qualified call goes straight to the common root and passes over any Initialize of
        // the stage's own base, so the program holds just the bytes added below.
        RETVAL result = CKernelProgram::Initialize();
        for (unsigned i = 0; Succeeded(result) && i < config.programBytes; ++i)
        {
            // The bytes depend on stage and position, so a test can tell whose program it reads:
            // stage 1 at offset 2 gives 0x22 + 6 = 0x28. They are added one at a time, and the
            // first failure ends the loop.
            const unsigned char byte = FakeProgramByte(m_Stage, i);
            result = this->AddInstruction(&byte, 1);
        }
        this->m_PerThreadScratchSpaceSize = config.perThreadScratch;
        this->m_ConstantURBEntryReadLength = config.constantLength;
        this->m_URBAllocationSize = config.urbAllocationSize;
        this->m_BindingTableEntryCount = config.bindingTableEntryCount;
        this->m_GRFRegisterCount = config.grfRegisterCount;
        this->m_URBEntryReadOffset = config.urbReadOffset;
        this->m_URBEntryReadLength = config.urbReadLength;
        this->m_ConstantURBEntryReadOffset = config.constantReadOffset;
        this->m_bNeedsSystemThread = config.needsSystemThread;
        this->m_SystemThreadBindingTableIndex = config.systemThreadIndex;
        // Both lists are copied, so changing the configuration later does not alter a program that
        // already exists.
        m_ResourceIndices = config.resourceIndices;
        m_ConstantBufferIndices = config.constantBufferIndices;
        // The members named in this branch belong to the pixel base. For other bases the compiler
        // discards the branch, where a plain if would fail to compile. The geometry and clipper
        // branches work the same way.
        if constexpr (std::is_base_of_v<CGen4PixelShaderKernelProgram, Base>)
        {
            for (unsigned k = 0; k < 8; ++k)
            {
                this->m_ColorBufferIndices[k] = config.colorBufferIndices[k];
            }
            for (unsigned d = 0; d < 3; ++d)
            {
                this->m_bCompiled[d] = config.compiled[d];
                this->m_ProgramOffsets[d] = config.programOffsets[d];
                this->m_RegisterCounts[d] = config.registerCounts[d];
            }
        }
        if constexpr (std::is_base_of_v<CGen4GeometryShaderKernelProgram, Base>)
        {
            this->m_StreamOutputStatisticsIndex = config.statisticsIndex;
            this->m_PrimitiveIDBindingTableIndex = config.primitiveIdIndex;
            for (unsigned k = 0; k < 4; ++k)
            {
                this->m_StreamBufferIndexIndices[k] = config.bufferIndexIndices[k];
                this->m_StreamOutputDeclarationIndices[k] = config.declarationIndices[k];
            }
        }
        if constexpr (std::is_base_of_v<CGen4ClipperKernelProgram, Base>)
        {
            this->m_ClipStateMode = config.clipMode;
        }
        return result;
    }

    uint32_t GetResourceBindingTableIndex(unsigned int i) override
    {
        // With the list {5, 9}, resource 1 answers 9 and resource 2 falls through to the base. An
        // empty list leaves the base in charge of all of them.
        return i < m_ResourceIndices.size() ? m_ResourceIndices[i] : Base::GetResourceBindingTableIndex(i);
    }
    uint32_t GetConstantBufferBindingTableIndex(unsigned int i) override
    {
        return i < m_ConstantBufferIndices.size() ? m_ConstantBufferIndices[i]
                                                  : Base::GetConstantBufferBindingTableIndex(i);
    }

private:
    unsigned m_Stage;
    std::vector<uint32_t> m_ResourceIndices;
    std::vector<uint32_t> m_ConstantBufferIndices;
};

// The caller owns the one reference taken here. If Initialize fails it is given back and out
// becomes null, so a caller has nothing to release after a failure.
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

RETVAL FakeVertex(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps, const CVertexShader* vs,
                  const SGen4VertexShaderKernelProgramCacheKey* key, CGen4VertexShaderKernelProgram*& out)
{
    Record(FAKE_VS, key, vs);
    return Complete(new CFake<CGen4VertexShaderKernelProgram>(FAKE_VS, g, p, caps, key), out);
}

RETVAL FakeGeometry(const void* g, PLATFORM_STR p, bool, const S3DKernelHardwareCapabilities& caps,
                    const CVertexShader* vs, const CGeometryShader*, const CStreamOutput*, const CPixelShader*,
                    const SGen4GeometryShaderKernelProgramCacheKey* key, CGen4GeometryShaderKernelProgram*& out)
{
    // Logs the vertex shader as this stage's shader, not the geometry shader. The key is only
    // recorded; the program is built without it.
    Record(FAKE_GS, key, vs);
    return Complete(new CFake<CGen4GeometryShaderKernelProgram>(FAKE_GS, g, p, caps), out);
}

RETVAL FakeClipper(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps,
                   const SGen4ClipperKernelProgramCacheKey* key, CGen4ClipperKernelProgram*& out)
{
    Record(FAKE_CLIP, key, nullptr);
    // The key is dereferenced here, so it must not be null, although Record would accept that.
    return Complete(new CFake<CGen4ClipperKernelProgram>(FAKE_CLIP, g, p, caps, *key), out);
}

RETVAL FakeSetup(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps, const CVertexShader*,
                 const CGeometryShader*, const CStreamOutput*, const SGen4SetupKernelProgramCacheKey* key,
                 const SGen4GeometryShaderKernelProgramCacheKey*, CGen4SetupKernelProgram*& out)
{
    Record(FAKE_SF, key, nullptr);
    return Complete(new CFake<CGen4SetupKernelProgram>(FAKE_SF, g, p, caps, key), out);
}

RETVAL FakePixel(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps, const CPixelShader* ps,
                 const SGen4PixelShaderKernelProgramCacheKey* key, CGen4PixelShaderKernelProgram*& out)
{
    Record(FAKE_WM, key, ps);
    return Complete(new CFake<CGen4PixelShaderKernelProgram>(FAKE_WM, g, p, caps, key), out);
}

RETVAL FakeSystemInstruction(const void* g, PLATFORM_STR p, const S3DKernelHardwareCapabilities& caps,
                             GEN4_SIP_HANDLE handle, CGen4SystemInstructionKernelProgram*& out)
{
    // The copy gives the log a key of exactly four bytes, whatever the size of the handle type.
    const uint32_t key = handle;
    Record(FAKE_SIP, &key, nullptr);
    return Complete(new CFake<CGen4SystemInstructionKernelProgram>(FAKE_SIP, g, p, caps, handle), out);
}

} // namespace

CFakeKernelPrograms::CFakeKernelPrograms()
{
    static_assert(sizeof(m_Saved) == sizeof(SGen4KernelProgramFactories), "six factory pointers");
    // Must run before the table is overwritten below. The pointers are kept as raw bytes because
    // the header does not see the factory table's type; the assertion above keeps the copy within
    // both objects.
    std::memcpy(m_Saved, &Gen4KernelProgramFactories(), sizeof(m_Saved));
    // Resets the configurations along with the counts, so settings made earlier are lost.
    FakeKernelLog() = SFakeKernelLog{};
    Gen4KernelProgramFactories() = {&FakeVertex, &FakeGeometry, &FakeClipper, &FakeSetup, &FakePixel,
                                    &FakeSystemInstruction};
}

CFakeKernelPrograms::~CFakeKernelPrograms()
{
    std::memcpy(&Gen4KernelProgramFactories(), m_Saved, sizeof(m_Saved));
}

} // namespace stateTest
