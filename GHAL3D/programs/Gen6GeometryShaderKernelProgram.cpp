// The generation 6 geometry kernel program: kernels, variants, queries.
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/KernelLibrary.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

namespace
{

// Builds, lays out and answers queries about the generation 6 geometry kernels. Initialize runs
// one pass per kernel: BuildKernel makes the working streams, the pass-through shader where needed
// and a code generator context, Build compiles and joins the two variants, and the padded result
// is appended to the program. Compile widens the register, scratch and system-thread figures over
// every kernel and variant, so the scratch size is settled only after the loop. The binding table
// queries read the context of the last kernel built, while the offset queries read tables filled
// during the loop.
constexpr RETVAL kNoRoom = RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;

// Rounds up to a multiple of alignment, which need not be a power of two; zero alignment leaves
// the size as it is. With 200 bytes and an alignment of 64, 263 / 64 gives 4, so the result is
// 256.
uint32_t AlignTo(uint32_t bytes, uint32_t alignment)
{
    return alignment != 0 ? (bytes + alignment - 1) / alignment * alignment : bytes;
}

} // namespace

RETVAL CGen6_0GeometryShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                                  const S3DKernelHardwareCapabilities& caps,
                                                  const CVertexShader* vertexShader,
                                                  const CGeometryShader* geometryShader,
                                                  const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                                                  const SGen6GeometryShaderKernelProgramCacheKey* key,
                                                  CGen6GeometryShaderKernelProgram*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return kNoRoom;
    }
    return CompleteCreate(new CGen6_0GeometryShaderKernelProgram(globalData, platform, caps, vertexShader,
                                                                 geometryShader, streamOutput, pixelShader, key),
                          out);
}

CGen6_0GeometryShaderKernelProgram::CGen6_0GeometryShaderKernelProgram(
    const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& caps,
    const CVertexShader* vertexShader, const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
    const CPixelShader* pixelShader, const SGen6GeometryShaderKernelProgramCacheKey* key)
    : CGen6GeometryShaderKernelProgram(globalData, platform, caps), m_pVertexShader(vertexShader),
      m_pGeometryShader(geometryShader), m_pStreamOutput(streamOutput), m_pPixelShader(pixelShader), m_pKey(key),
      m_pControls(&g_cGen6InitKernelCompilerControls)
{
}

CGen6_0GeometryShaderKernelProgram::~CGen6_0GeometryShaderKernelProgram()
{
    // The context was created over the shader that GeometryShader() returns, which may be the
    // built one, so the context goes before that shader.
    ReleaseStreams();
    CGen4GeometryShaderCodeGeneratorContext::Delete(m_pContext);
    CGeometryShader::Delete(m_pBuiltShader);
}

const CGeometryShader* CGen6_0GeometryShaderKernelProgram::GeometryShader() const
{
    return m_pGeometryShader != nullptr ? m_pGeometryShader : m_pBuiltShader;
}

// Drops this object's reference on each working stream and clears the pointer, so it can run after
// a BuildKernel that stopped half way, after every kernel and again from the destructor.
void CGen6_0GeometryShaderKernelProgram::ReleaseStreams()
{
    for (CStreamType** stream : {&m_pFirstVariant, &m_pSecondVariant, &m_pKernelStream})
    {
        if (*stream != nullptr)
        {
            (*stream)->Release();
            *stream = nullptr;
        }
    }
}

RETVAL CGen6_0GeometryShaderKernelProgram::Initialize()
{
    RETVAL result = CGen6GeometryShaderKernelProgram::Initialize();
    m_KernelCount = 1;
    if (Succeeded(result))
    {
        // Without an application shader, stream output is what gives the pass-through kernels
        // their registers; with neither there is nothing to compile and initialization fails.
        if (m_pGeometryShader == nullptr && m_pStreamOutput != nullptr)
        {
            m_KernelCount = kListKernels;
        }
        else if (m_pGeometryShader == nullptr)
        {
            result = RETVAL_FAILURE;
        }
    }
    uint32_t start = 0;
    for (unsigned int kernel = 0; kernel < m_KernelCount && Succeeded(result); ++kernel)
    {
        result = BuildKernel(kernel);
        if (Succeeded(result))
        {
            const uint32_t bytes = m_pKernelStream->GetTotal();
            // Each kernel is padded so that the next one starts aligned. With an alignment of 64,
            // a first variant of 200 bytes and a second of 240, the variant offset is 256, the
            // kernel holds 496 bytes, and it is padded to 512, where the next kernel starts.
            const uint32_t padded = AlignTo(bytes, m_pCapabilities->KernelAlignment);
            m_KernelOffsets[kernel][0] = start;
            m_KernelOffsets[kernel][1] = start + m_VariantOffset;
            // An empty kernel counts as a failure, and any append failure is reported as the same
            // out-of-memory result.
            result = bytes != 0 ? AppendPaddedKernel(*this, m_pKernelStream, padded) : kNoRoom;
            result = Succeeded(result) ? result : kNoRoom;
            start += padded;
        }
        // Runs on failure too: BuildKernel allocates three new streams for each kernel and would
        // overwrite pointers still held here.
        ReleaseStreams();
    }
    if (Succeeded(result))
    {
        // Needs the context left by the last kernel and the scratch maximum over all of them,
        // hence after the loop.
        SetBindingTableEntryCount();
        SetPerThreadScratchSpaceSize();
    }
    return result;
}

// Leaves the joined variants of one kernel in m_pKernelStream for Initialize to append. The
// streams stay allocated whatever the result, since the caller releases them.
RETVAL CGen6_0GeometryShaderKernelProgram::BuildKernel(unsigned int kernel)
{
    for (CStreamType** stream : {&m_pFirstVariant, &m_pSecondVariant, &m_pKernelStream})
    {
        *stream = new CStreamType();
        if (*stream == nullptr)
        {
            return kNoRoom;
        }
        (*stream)->AddRef();
    }
    RETVAL result = RETVAL_SUCCESS;
    if (m_pGeometryShader == nullptr)
    {
        // Kernel index 0, 1 or 2 becomes 1, 2 or 3 vertices: points, lines, triangles. This must
        // precede the context, which is created from the shader built here.
        result = CreatePassThroughGeometryShader(kernel + 1);
    }
    if (Succeeded(result))
    {
        CGen4GeometryShaderCodeGeneratorContext::Delete(m_pContext);
        result = CGen4GeometryShaderCodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities,
                                                                 GeometryShader(), m_pStreamOutput,
                                                                 GetSystemThreadBindingTableEntryCount(), m_pContext);
    }
    if (Succeeded(result))
    {
        result = Build();
    }
    if (Succeeded(result) && m_pGeometryShader == nullptr)
    {
        // The read length and offset members describe one kernel at a time, so they are copied out
        // per list before the next kernel is built.
        m_StreamOutputReadLengths[kernel] = m_URBEntryReadLength;
        m_StreamOutputReadOffsets[kernel] = m_URBEntryReadOffset;
    }
    return result;
}

// Compiles one variant into the given stream. The context is shared by both variants, so its
// execution size, stream, scheduling parameter and block ends are set anew each time, and it is
// reset even when compilation fails.
RETVAL CGen6_0GeometryShaderKernelProgram::CompileVariant(CStreamType* stream, bool rasterization)
{
    m_pContext->SetCompiledExecutionSize(4);
    m_pContext->SetProgramStream(stream);
    m_pContext->SetSchedulingParameter(4);
    m_pContext->SetCurrentBlockEnds(&m_pContext->BlockEnds(8));
    m_pContext->SetSingleProgramFlow(true);
    const RETVAL result = Compile(*m_pControls, rasterization);
    m_pContext->Reset();
    return result;
}

RETVAL CGen6_0GeometryShaderKernelProgram::Build()
{
    // Compile multiplies the input registers by the vertices per primitive, so the queries must be
    // set first.
    SetGeometryShaderStateDescriptorQueries();
    RETVAL result = CompileVariant(m_pFirstVariant, false);
    if (Succeeded(result))
    {
        result = CompileVariant(m_pSecondVariant, true);
    }
    if (Succeeded(result))
    {
        // CompileVariant left the context reset, so the stream to compact has to be attached
        // again.
        m_pContext->SetProgramStream(m_pFirstVariant);
        result = m_pContext->InstructionCompaction();
    }
    if (Succeeded(result))
    {
        // Measured after compaction, because the offset must match the code as finally stored. The
        // first variant is padded to this offset, so the second begins exactly there.
        m_VariantOffset = AlignTo(m_pFirstVariant->GetTotal(), m_pCapabilities->KernelAlignment);
        result = AppendPaddedStream(m_pKernelStream, m_pFirstVariant, m_VariantOffset);
        result = Succeeded(result) ? result : kNoRoom;
    }
    if (Succeeded(result))
    {
        m_pContext->SetProgramStream(m_pSecondVariant);
        result = m_pContext->InstructionCompaction();
    }
    if (Succeeded(result))
    {
        // No padding is asked for here; Initialize pads the whole kernel when it appends it.
        result = AppendPaddedStream(m_pKernelStream, m_pSecondVariant, 0);
        result = Succeeded(result) && m_pKernelStream->GetTotal() != 0 ? result : kNoRoom;
    }
    // The context outlives the streams, which Initialize releases next, so it must not keep
    // pointing at one of them.
    m_pContext->SetProgramStream(nullptr);
    m_pContext->SetSchedulingParameter(0);
    m_pContext->SetCurrentBlockEnds(nullptr);
    return result;
}

RETVAL CGen6_0GeometryShaderKernelProgram::Compile(const SKernelCompilerControls& controls, bool rasterization)
{
    const CGeometryShader* shader = GeometryShader();
    // Without vertices per primitive (an input primitive the queries do not know) the URB read
    // length has nothing to divide by: no kernel.
    if (shader == nullptr || m_VerticesPerInputPrimitive == 0)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t maxVertices = shader->GetMaxOutputVertexCount();
    // Room for each vertex's declared outputs plus two more, times the vertex limit. Above 128
    // both counts drop to zero: 4 outputs and 20 vertices give 120 with a control count of 40,
    // while 22 vertices give 132 and so 0 and 0.
    uint32_t buffered = (DeclaredCount(shader->GetOutputDeclarations()) + 2) * maxVertices;
    uint32_t control = 2 * maxVertices;
    if (buffered > 128)
    {
        buffered = 0;
        control = 0;
    }
    CGen4GeometryShaderSymbolTable* table = nullptr;
    // Inputs are counted per vertex: an extent of 5 registers on a triangle asks for 15.
    RETVAL result = CGen4GeometryShaderSymbolTable::Create(
        2, DeclarationExtent(shader->GetTemporaryDeclarations()),
        DeclarationExtent(shader->GetInputDeclarations()) * m_VerticesPerInputPrimitive,
        DeclarationExtent(shader->GetOutputDeclarations()),
        DeclarationExtent(shader->GetIndexedTemporaryArrayDeclarations()), buffered, control, 34, table);
    if (!Succeeded(result))
    {
        return result;
    }
    // The decomposer is created on this table, so the registers are laid out beforehand.
    LoadShaderSymbolTable(table);
    CGen4GeometryShaderDecomposer* decomposer = nullptr;
    result = CGen4GeometryShaderDecomposer::Create(m_pGlobalData, m_Platform, 4, shader, m_pStreamOutput, m_pKey,
                                                   table, false, false, rasterization, decomposer);
    if (Succeeded(result))
    {
        SKernelCompileRequest request;
        request.platform = m_Platform;
        request.shader = shader;
        request.controls = controls;
        request.decomposer = decomposer;
        request.symbols = table;
        request.context = m_pContext;
        request.capabilities = m_pCapabilities;
        request.spillingAllowed = true;
        request.shaderType = SHADER_TYPE_GEOMETRY;
        request.unitsPerRegister = 2;
        // Message registers are counted in the same half-register units as unitsPerRegister, so a
        // capability of 16 is passed as 32.
        request.mrfCount = 2 * m_pCapabilities->MrfCount;
        request.firstMRF = 2;
        SKernelCompileFigures figures;
        result = CompileKernel(request, figures);
        if (Succeeded(result))
        {
            result = m_pContext->OptimizeDependencies(false);
        }
        if (Succeeded(result))
        {
            result = m_pContext->LocalScheduling(m_pGeometryShader,
                                                 EffectiveCompilerControls(g_cGen6InitKernelCompilerControls));
        }
        if (Succeeded(result))
        {
            // These figures cover the whole program: a need for the system thread sticks, and the
            // register and scratch counts keep the largest value of any variant.
            m_bNeedsSystemThread = m_bNeedsSystemThread || m_pContext->NeedsSystemThread();
            m_GRFRegisterCount = figures.grfCount > m_GRFRegisterCount ? figures.grfCount : m_GRFRegisterCount;
            m_ScratchRows = figures.scratchRegisters > m_ScratchRows ? figures.scratchRegisters : m_ScratchRows;
        }
    }
    // Success and failure both end here; the decomposer refers to the table, so it is deleted
    // first.
    CGen4GeometryShaderDecomposer::Delete(decomposer);
    CGen4GeometryShaderSymbolTable::Delete(table);
    return result;
}

void CGen6_0GeometryShaderKernelProgram::SetGeometryShaderStateDescriptorQueries()
{
    const CGeometryShader* shader = GeometryShader();
    const unsigned int primitive = shader != nullptr ? shader->GetInputPrimitive() : ~0u;
    static const uint32_t kVertices[] = {1, 2, 3, 4, 6, 4, 3};
    static const bool kDiscard[] = {false, true, true, false, false, true, true};
    // A missing shader gives ~0u and fails this test as well. For an application shader the vertex
    // count then stays at its initial 0, which makes Compile refuse the kernel.
    if (primitive < sizeof(kVertices) / sizeof(kVertices[0]))
    {
        m_VerticesPerInputPrimitive = kVertices[primitive];
        m_bDiscardAdjacency = kDiscard[primitive];
    }
    else
    {
        m_bDiscardAdjacency = false;
    }
    m_bReorderEnable = true;
    m_bSVBIPayloadEnable = m_pStreamOutput != nullptr;
}

uint32_t CGen6_0GeometryShaderKernelProgram::SetBindingTableEntryCount()
{
    const CGeometryShader* shader = GeometryShader();
    const uint32_t buffers = shader != nullptr ? DeclarationExtent(shader->GetConstantBufferDeclarations()) : 0;
    const uint32_t resources = shader != nullptr ? DeclarationExtent(shader->GetResourceDeclarations()) : 0;
    const uint32_t slots = m_pStreamOutput != nullptr ? m_pStreamOutput->GetNumDeclaredSlots() : 0;
    const uint32_t surfaces = m_pStreamOutput != nullptr ? m_pStreamOutput->GetNumSurfaceStates() : 0;
    // With constant buffers up to 2, resources up to 3 and no stream output, this is 3 + 1 + 4 = 8
    // plus the system-thread entries.
    m_BindingTableEntryCount = buffers + 1 + resources + slots + surfaces + GetSystemThreadBindingTableEntryCount();
    for (unsigned int k = 0; k < kStreamOutputSlots; ++k)
    {
        m_StreamBufferIndexIndices[k] = m_pContext != nullptr ? m_pContext->GetStreamBufferIndexBindingTableIndex(k) : 0;
    }
    for (unsigned int k = 0; k < kStreamOutputDeclarations; ++k)
    {
        m_StreamOutputDeclarationIndices[k] =
            m_pContext != nullptr ? m_pContext->GetStreamOutputDeclarationBindingTableIndex(k) : 0;
    }
    return m_BindingTableEntryCount;
}

void CGen6_0GeometryShaderKernelProgram::SetPerThreadScratchSpaceSize()
{
    // A scratch row is 32 bytes, so 10 rows ask for 320 bytes before alignment; no rows means no
    // scratch space.
    m_PerThreadScratchSpaceSize = m_ScratchRows != 0 ? AlignPerThreadScratchSpaceSize(32 * m_ScratchRows) : 0;
}

uint32_t CGen6_0GeometryShaderKernelProgram::GetGSKernelProgramOffset(uint32_t topology, bool rasterization) const
{
    // The single application kernel starts at 0, so its second variant lies at the variant offset
    // whatever the topology.
    if (m_pGeometryShader != nullptr)
    {
        return rasterization ? m_VariantOffset : 0;
    }
    if (m_pStreamOutput == nullptr || topology > 20)
    {
        return 0;
    }
    // Topologies 0 and 1 keep the point kernel, 2 to 8 take lines, and 10 to 16, 19 and 20 take
    // triangles. The remaining 9, 17 and 18 return 0.
    unsigned int kernel = 0;
    if ((topology >= 10 && topology <= 16) || topology == 19 || topology == 20)
    {
        kernel = 2;
    }
    else if (topology >= 2 && topology <= 8)
    {
        kernel = 1;
    }
    else if (topology > 1)
    {
        return 0;
    }
    return m_KernelOffsets[kernel][rasterization ? 1 : 0];
}

uint32_t CGen6_0GeometryShaderKernelProgram::GetResourceBindingTableIndex(unsigned int resource)
{
    return m_pContext != nullptr ? m_pContext->GetResourceBindingTableIndex(resource) : 0;
}

uint32_t CGen6_0GeometryShaderKernelProgram::GetConstantBufferBindingTableIndex(unsigned int buffer)
{
    return m_pContext != nullptr ? m_pContext->GetConstantBufferBindingTableIndex(buffer) : 0;
}

uint32_t CGen6_0GeometryShaderKernelProgram::GetStreamOutputStatisticsBindingTableIndex() const
{
    return m_pContext != nullptr ? m_pContext->GetStreamOutputStatisticsBindingTableIndex() : 0;
}

uint32_t CGen6_0GeometryShaderKernelProgram::GetPrimitiveIDBindingTableIndex() const
{
    return m_pContext != nullptr ? m_pContext->GetPrimitiveIDBindingTableIndex() : 0;
}

uint32_t CGen6_0GeometryShaderKernelProgram::GetFunctionCount() const
{
    // Only an application shader's functions are counted; the pass-through kernels report 0.
    const auto* functions = m_pGeometryShader != nullptr ? m_pGeometryShader->GetFunctions() : nullptr;
    return functions != nullptr ? functions->GetCount() : 0;
}

bool CGen6_0GeometryShaderKernelProgram::FunctionIsRecursive(unsigned int function, unsigned int& label) const
{
    label = 0;
    if (m_pGeometryShader == nullptr)
    {
        return true;
    }
    const auto* functions = m_pGeometryShader->GetFunctions();
    // An index past the last function yields null, which answers false with the label left at 0.
    const CShaderFunction* f =
        functions != nullptr && function < functions->GetCount() ? functions->GetElement(function) : nullptr;
    if (f == nullptr)
    {
        return false;
    }
    label = f->GetLabel();
    return f->m_Recursion;
}

} // namespace GHAL3D
