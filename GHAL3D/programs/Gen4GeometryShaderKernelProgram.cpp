// The generation 4 family's geometry kernel program: creation, the shader to compile, the build and
// the compile, the state queries and the binding-table count.
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

namespace
{

// The shift needs n below 32; the key queries below use it for single flag bits.
constexpr uint32_t kBit(unsigned int n)
{
    return 1u << n;
}

// Input primitives of the geometry shader.
enum : unsigned int
{
    // These values share the numbering the shader builders write into a shape's InputPrimitive,
    // such as 2 for triangles and 5 for quads. The rectangle has the highest value, so a test
    // against it tells a known primitive from the ~0u used when there is no shader.
    kPrimitivePoint = 0,
    kPrimitiveLine = 1,
    kPrimitiveTriangle = 2,
    kPrimitiveLineAdjacency = 3,
    kPrimitiveTriangleAdjacency = 4,
    kPrimitiveQuad = 5,
    kPrimitiveRectangle = 6,
};

// Takes a draw topology from the key, which is numbered apart from the input primitives above: 3
// is a line with adjacency here but a plain triangle strip of numbers must not be mixed with
// kPrimitiveLineAdjacency.
bool IsLineAdjacencyTopology(uint32_t topology)
{
    return topology == 3 || topology == 8;
}

bool IsTriangleAdjacencyTopology(uint32_t topology)
{
    return topology == 11 || topology == 13;
}

} // namespace

// Chooses the program class by render core and hands the new object to CompleteCreate. The output
// is cleared first, so a render core outside the listed cases returns RETVAL_OUT_OF_MEMORY with a
// null pointer.
RETVAL CGen4GeometryShaderKernelProgramNew::Create(const void* globalData, PLATFORM_STR platform, bool countingMode,
                                                   const S3DKernelHardwareCapabilities& caps,
                                                   const CVertexShader* vertexShader,
                                                   const CGeometryShader* geometryShader,
                                                   const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                                                   const SGen4GeometryShaderKernelProgramCacheKey* key,
                                                   CGen4GeometryShaderKernelProgram*& out)
{
    out = nullptr;
    CGen4GeometryShaderKernelProgramNew* program = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        program = new CGen4_0GeometryShaderKernelProgram(globalData, platform, countingMode, caps, vertexShader,
                                                         geometryShader, streamOutput, pixelShader, key);
        break;
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        program = new CGen4_5GeometryShaderKernelProgram(globalData, platform, countingMode, caps, vertexShader,
                                                         geometryShader, streamOutput, pixelShader, key);
        break;
    case GFXCORE_GEN5_75:
        program = new CGen5_75GeometryShaderKernelProgram(globalData, platform, countingMode, caps, vertexShader,
                                                          geometryShader, streamOutput, pixelShader, key);
        break;
    default:
        return RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(program, out);
}

CGen4GeometryShaderKernelProgramNew::CGen4GeometryShaderKernelProgramNew(
    const void* globalData, PLATFORM_STR platform, bool countingMode, const S3DKernelHardwareCapabilities& caps,
    const CVertexShader* vertexShader, const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
    const CPixelShader* pixelShader, const SGen4GeometryShaderKernelProgramCacheKey* key)
    : CGen4GeometryShaderKernelProgram(globalData, platform, caps), m_pVertexShader(vertexShader),
      m_pGeometryShader(geometryShader), m_pStreamOutput(streamOutput), m_pPixelShader(pixelShader),
      m_bCountingMode(countingMode)
{
    CopyKey(m_Key, key);
    // Stays all ones until a kept compile attempt stores the decomposer's step value.
    m_SVBIPostIncrementValue = 0xFFFFFFFFu;
}

CGen4GeometryShaderKernelProgramNew::~CGen4GeometryShaderKernelProgramNew()
{
    // The program owns its code generator context and the shader it built itself. The shaders and
    // stream output passed to the constructor are only referenced, so they have to outlive the
    // program.
    CGen4GeometryShaderCodeGeneratorContext::Delete(m_pContext);
    CGeometryShader::Delete(m_pBuiltShader);
}

const CGeometryShader* CGen4GeometryShaderKernelProgramNew::GeometryShader() const
{
    // The draw's own shader wins over the built one. The result is null until Initialize has built
    // a shader for a draw that has none, so callers that can run earlier test it.
    return m_pGeometryShader != nullptr ? m_pGeometryShader : m_pBuiltShader;
}

uint32_t CGen4GeometryShaderKernelProgramNew::KeyInputTopology() const
{
    return GeometryKeyDrawTopology(m_Key);
}

uint32_t CGen4GeometryShaderKernelProgramNew::KeyOutputTopology() const
{
    // The shift binds tighter than the mask, so this is bits 2 to 7 of the byte: 0x4C gives 19,
    // which the pass-through builder turns into triangles of 3 vertices.
    return uint32_t(m_Key.Byte174) >> 2 & 0x3Fu;
}

uint32_t CGen4GeometryShaderKernelProgramNew::KeyDefaultColorInterpolationMode() const
{
    // Bits 4 to 7 of the flags; bits 1 to 3 of the same field are the single switches read below.
    // IsInterpolationModeConstant uses this mode for colour inputs whose own mode is the default.
    return uint32_t(m_Key.Flags) >> 4 & 0xFu;
}

uint32_t CGen4GeometryShaderKernelProgramNew::KeyDefaultTextureInterpolationMode() const
{
    return uint32_t(m_Key.Byte173) & 0xFu;
}

bool CGen4GeometryShaderKernelProgramNew::KeyPrimitiveIDOutput() const
{
    // When set, SetBindingTableEntryCount reserves one more entry.
    return (m_Key.Flags & kBit(1)) != 0;
}

bool CGen4GeometryShaderKernelProgramNew::KeyPassThrough() const
{
    // When set, a draw without a geometry shader gets the pass-through even with no stream output.
    return (m_Key.Flags & kBit(2)) != 0;
}

bool CGen4GeometryShaderKernelProgramNew::KeyPixelShaderReadsPrimitiveID() const
{
    return (m_Key.Flags & kBit(3)) != 0;
}

bool CGen4GeometryShaderKernelProgramNew::WorkaroundSet(uint32_t byte, uint32_t bit) const
{
    // The cast from an untyped pointer is unchecked, so the global data given to Create has to be
    // a GhalInterface.
    return IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), byte, bit);
}

// Settles which shader to compile, then creates the context, then builds. The order matters: the
// context is created from the chosen shader, and Build uses the context without testing it.
RETVAL CGen4GeometryShaderKernelProgramNew::Initialize()
{
    RETVAL result = CGen4GeometryShaderKernelProgram::Initialize();
    // Counting mode takes precedence: a key that asks for the copy shader does not switch it on
    // there. CompileAttempt passes the flag to the decomposer.
    if (m_Key.GetupKernel != 0 && !m_bCountingMode)
    {
        m_bCopyShader = true;
    }
    if (Succeeded(result) && m_pGeometryShader == nullptr)
    {
        // The pass-through is tested before the conversions, so stream output with a quad list as
        // input still takes this path and not the quad conversion.
        if (m_pStreamOutput != nullptr || KeyPassThrough())
        {
            result = CreatePassThroughGeometryShader();
        }
        else if (KeyInputTopology() == KeyOutputTopology())
        {
            // Equal topologies leave nothing to convert, so there is no shader to write. The
            // success bits are cleared before the failure bits are set, so that the result cannot
            // still read as success.
            result = (result & ~uint32_t(RETVAL_SUCCESS)) | RETVAL_FAILURE;
        }
        else if (m_pVertexShader != nullptr)
        {
            result = CreatePrimitiveConversionGeometryShaderFromVertexShader();
        }
        else
        {
            result = CreatePrimitiveConversionGeometryShaderFromVertexElements();
        }
    }
    // Catches a builder that reports success without leaving a shader; the symbol table creation
    // further down dereferences the shader without a test.
    if (Succeeded(result) && GeometryShader() == nullptr)
    {
        result = RETVAL_FAILURE;
    }
    if (Succeeded(result))
    {
        result = CGen4GeometryShaderCodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities,
                                                                 GeometryShader(), m_pStreamOutput,
                                                                 GetSystemThreadBindingTableEntryCount(), m_pContext);
    }
    return Succeeded(result) ? Build() : result;
}

uint32_t CGen4GeometryShaderKernelProgramNew::GetResourceBindingTableIndex(unsigned int resource)
{
    // Index 0 is also the answer while no context exists, so it does not by itself prove that the
    // resource has a binding.
    return m_pContext != nullptr ? m_pContext->GetResourceBindingTableIndex(resource) : 0;
}

uint32_t CGen4GeometryShaderKernelProgramNew::GetConstantBufferBindingTableIndex(unsigned int buffer)
{
    return m_pContext != nullptr ? m_pContext->GetConstantBufferBindingTableIndex(buffer) : 0;
}

// Derives the fixed state from the shader's input primitive and the draw topology. It has to run
// before Compile, because the symbol table multiplies the input registers by the vertex count set
// here. A missing shader reads as ~0u, which matches no case and leaves the vertex count as it
// was.
void CGen4GeometryShaderKernelProgramNew::SetGeometryShaderStateDescriptorQueries()
{
    const CGeometryShader* shader = GeometryShader();
    const unsigned int primitive = shader != nullptr ? shader->GetInputPrimitive() : ~0u;
    const bool dropAdjacency = WorkaroundSet(45, 3);
    const uint32_t topology = KeyInputTopology();
    // With the workaround the discard flag stays off and the vertex counts below grow instead: a
    // line shader drawn with topology 3 or 8 takes 4 vertices per primitive, not 2, and a triangle
    // shader with topology 11 or 13 takes 6, not 3.
    if (dropAdjacency)
    {
        m_bDiscardAdjacency = false;
    }
    else if (primitive <= kPrimitiveRectangle)
    {
        // True for the primitives that have no use for adjacent vertices. Points and the two
        // adjacency primitives get false.
        m_bDiscardAdjacency = primitive == kPrimitiveLine || primitive == kPrimitiveTriangle ||
                              primitive == kPrimitiveQuad || primitive == kPrimitiveRectangle;
    }
    switch (primitive)
    {
    case kPrimitivePoint:
        m_VerticesPerInputPrimitive = 1;
        break;
    case kPrimitiveLine:
        m_VerticesPerInputPrimitive = dropAdjacency && IsLineAdjacencyTopology(topology) ? 4 : 2;
        break;
    case kPrimitiveTriangle:
        m_VerticesPerInputPrimitive = dropAdjacency && IsTriangleAdjacencyTopology(topology) ? 6 : 3;
        break;
    case kPrimitiveLineAdjacency:
    case kPrimitiveQuad:
        m_VerticesPerInputPrimitive = 4;
        break;
    case kPrimitiveTriangleAdjacency:
        m_VerticesPerInputPrimitive = 6;
        break;
    case kPrimitiveRectangle:
        m_VerticesPerInputPrimitive = 3;
        break;
    default:
        break;
    }
    m_bReorderEnable = true;
    SetSVBIPayloadEnable();
}

void CGen4_5GeometryShaderKernelProgram::SetSVBIPayloadEnable()
{
    // Counting mode needs no payload even when a stream output is bound. The workaround below can
    // only turn the payload off, never on.
    m_bSVBIPayloadEnable = m_pStreamOutput != nullptr && !m_bCountingMode;
    const CGeometryShader* shader = GeometryShader();
    const unsigned int primitive = shader != nullptr ? shader->GetInputPrimitive() : ~0u;
    const bool adjacencyPrimitive = primitive == kPrimitiveLine || primitive == kPrimitiveTriangle ||
                                    primitive == kPrimitiveQuad || primitive == kPrimitiveRectangle;
    if (WorkaroundSet(19, 1) && IsLineAdjacencyTopology(KeyInputTopology()) && adjacencyPrimitive)
    {
        m_bSVBIPayloadEnable = false;
    }
}

// Sums the entries of all users of the table. With highest constant buffer 3, a resource extent of
// 10, one system thread entry and neither stream output nor primitive ID, the count is 5 + 10 + 1
// = 16.
uint32_t CGen4GeometryShaderKernelProgramNew::SetBindingTableEntryCount()
{
    const CGeometryShader* shader = GeometryShader();
    const CShaderDecl* buffers = shader != nullptr ? shader->GetConstantBufferDeclarations() : nullptr;
    const CShaderDecl* resources = shader != nullptr ? shader->GetResourceDeclarations() : nullptr;
    // A highest index h means h + 1 buffer slots, and one further entry is counted whether or not
    // any buffer is declared.
    uint32_t count = buffers != nullptr && buffers->HasDeclarations() ? buffers->GetHighest() + 2 : 1;
    count += DeclarationExtent(resources);
    if (m_pStreamOutput != nullptr)
    {
        count += m_pStreamOutput->GetNumDeclaredSlots() + m_pStreamOutput->GetNumSurfaceStates();
    }
    count += GetSystemThreadBindingTableEntryCount();
    count += KeyPrimitiveIDOutput() ? 1 : 0;
    if (WorkaroundSet(45, 0))
    {
        // Adds one entry for each full 16 and one more, so it has to follow all the other
        // additions: 15 becomes 16, and 16 becomes 18.
        count += count / 16 + 1;
    }
    m_BindingTableEntryCount = count;
    return count;
}

// Lends the program stream to the context, compiles into it, copies the results out, and then runs
// dependency optimization, scheduling and compaction, each only if the step before it succeeded.
RETVAL CGen4GeometryShaderKernelProgramNew::Build()
{
    SetGeometryShaderStateDescriptorQueries();
    if (m_VerticesPerInputPrimitive == 0)
    {
        // An input primitive without a vertex count has no payload to lay out.
        return RETVAL_FAILURE;
    }
    m_pContext->SetCompiledExecutionSize(4);
    m_pContext->SetProgramStream(m_pProgram);
    m_pContext->SetSchedulingParameter(4);
    m_pContext->SetCurrentBlockEnds(&m_pContext->BlockEnds(8));
    m_pContext->SetSingleProgramFlow(true);
    RETVAL result = Compile(g_cGen4InitKernelCompilerControls);
    if (Succeeded(result))
    {
        SetBindingTableEntryCount();
        // Scratch rows count 32 units each, so 3 rows ask for 96 before alignment. Zero rows
        // bypass the alignment and stay zero.
        m_PerThreadScratchSpaceSize = m_ScratchRows != 0 ? AlignPerThreadScratchSpaceSize(32 * m_ScratchRows) : 0;
        m_PrimitiveIDBindingTableIndex = m_pContext->GetPrimitiveIDBindingTableIndex();
        m_StreamOutputStatisticsIndex = m_pContext->GetStreamOutputStatisticsBindingTableIndex();
        for (unsigned int k = 0; k < kStreamOutputSlots; ++k)
        {
            m_StreamBufferIndexIndices[k] = m_pContext->GetStreamBufferIndexBindingTableIndex(k);
            m_StreamOutputDeclarationIndices[k] = m_pContext->GetStreamOutputDeclarationBindingTableIndex(k);
        }
        result = m_pContext->OptimizeDependencies(false);
    }
    if (Succeeded(result))
    {
        result = m_pContext->LocalScheduling(m_pGeometryShader,
                                             EffectiveCompilerControls(g_cGen4InitKernelCompilerControls));
    }
    if (Succeeded(result))
    {
        result = m_pContext->InstructionCompaction();
    }
    // Reached after failure as well as success, so the context does not keep pointers lent for
    // this build. The early return above comes before anything is lent.
    m_pContext->SetProgramStream(nullptr);
    m_pContext->SetSchedulingParameter(0);
    m_pContext->SetCurrentBlockEnds(nullptr);
    return result;
}

RETVAL CGen4GeometryShaderKernelProgramNew::CreateGeometryShaderSymbolTable(CGen4GeometryShaderSymbolTable*& table)
{
    const CGeometryShader* shader = GeometryShader();
    // Each vertex of the primitive has its own copy of the input registers: an input extent of 5
    // on a triangle gives 15. The two zeros are the buffered output and control counts, which the
    // override below fills in.
    return CGen4GeometryShaderSymbolTable::Create(
        2, DeclarationExtent(shader->GetTemporaryDeclarations()),
        DeclarationExtent(shader->GetInputDeclarations()) * m_VerticesPerInputPrimitive,
        DeclarationExtent(shader->GetOutputDeclarations()),
        DeclarationExtent(shader->GetIndexedTemporaryArrayDeclarations()), 0, 0, kVertexDataPoolSize, table);
}

RETVAL CGen5_75GeometryShaderKernelProgram::CreateGeometryShaderSymbolTable(CGen4GeometryShaderSymbolTable*& table)
{
    const CGeometryShader* shader = GeometryShader();
    const uint64_t m = shader->GetMaxOutputVertexCount();
    uint64_t buffered = DeclaredCount(shader->GetOutputDeclarations()) * m;
    uint64_t control = 3 * m;
    // Buffered outputs and their control data, three per vertex, fit together or are both dropped.
    // With 5 declared outputs, 16 vertices give 80 + 48 = 128 and are kept; 17 give 85 + 51 = 136
    // and both become 0. The sums are 64-bit, and after this test the casts to 32 bits lose
    // nothing.
    if (buffered + control > 128)
    {
        buffered = control = 0;
    }
    return CGen4GeometryShaderSymbolTable::Create(
        2, DeclarationExtent(shader->GetTemporaryDeclarations()),
        DeclarationExtent(shader->GetInputDeclarations()) * m_VerticesPerInputPrimitive,
        DeclarationExtent(shader->GetOutputDeclarations()),
        DeclarationExtent(shader->GetIndexedTemporaryArrayDeclarations()), uint32_t(buffered), uint32_t(control),
        kVertexDataPoolSize5_75, table);
}

RETVAL CGen4GeometryShaderKernelProgramNew::Compile(const SKernelCompilerControls& controls)
{
    bool spilled = false;
    // One attempt is enough here, since spilling is allowed from the start; the spilled result is
    // not needed.
    return CompileAttempt(controls, false, true, spilled);
}

RETVAL CGen5_75GeometryShaderKernelProgram::Compile(const SKernelCompilerControls& controls)
{
    bool spilled = false;
    // The first attempt converts nothing when it spills; the repeated one, with the buffered vertices
    // in scratch, is the program's code.
    RETVAL result = CompileAttempt(controls, false, false, spilled);
    // Only a successful attempt that spilled is repeated; a failed one returns its error at once.
    if (Succeeded(result) && spilled)
    {
        result = CompileAttempt(controls, true, true, spilled);
    }
    return result;
}

// Runs one compile with a fresh symbol table and decomposer, so a repeated attempt inherits no
// allocation state from the first. Both are deleted before returning, and what outlasts the
// attempt is held by the program and its context.
RETVAL CGen4GeometryShaderKernelProgramNew::CompileAttempt(const SKernelCompilerControls& controls,
                                                          bool verticesToScratch, bool spillingAllowed,
                                                          bool& spilled)
{
    spilled = false;
    CGen4GeometryShaderSymbolTable* table = nullptr;
    RETVAL result = CreateGeometryShaderSymbolTable(table);
    if (!Succeeded(result))
    {
        CGen4GeometryShaderSymbolTable::Delete(table);
        return result;
    }
    // Set before the table is loaded and before the decomposer receives it, so both work from the
    // same choice.
    table->m_OutputVerticesInScratch = verticesToScratch ? 1 : 0;
    result = LoadShaderSymbolTable(table);
    CGen4GeometryShaderDecomposer* decomposer = nullptr;
    if (Succeeded(result))
    {
        result = CGen4GeometryShaderDecomposer::Create(m_pGlobalData, m_Platform, 4, GeometryShader(),
                                                       m_pStreamOutput, &m_Key, table, m_bCopyShader, m_bCountingMode,
                                                       decomposer);
    }
    if (Succeeded(result))
    {
        SKernelCompileRequest request;
        request.platform = m_Platform;
        request.shader = GeometryShader();
        request.controls = controls;
        request.decomposer = decomposer;
        request.symbols = table;
        request.context = m_pContext;
        request.capabilities = m_pCapabilities;
        request.spillingAllowed = spillingAllowed;
        request.shaderType = SHADER_TYPE_GEOMETRY;
        request.unitsPerRegister = 2;
        // Counted in the half-register units set above: 16 message registers become 32.
        request.mrfCount = 2 * m_pCapabilities->MrfCount;
        request.firstMRF = 2;
        SKernelCompileFigures figures;
        result = CompileKernel(request, figures);
        // The register count and the spilled flag are taken whatever the outcome, because the
        // caller decides from the flag whether to try again.
        m_GRFRegisterCount = figures.grfCount;
        spilled = figures.spilled;
        // A spilled attempt that was not allowed to spill is not the final code, so its figures
        // are not recorded; the repeated attempt supplies them.
        if (Succeeded(result) && (spillingAllowed || !spilled))
        {
            m_bNeedsSystemThread = m_pContext->NeedsSystemThread();
            m_ScratchRows = figures.scratchRegisters;
            m_SVBIPostIncrementValue = decomposer->GetSVBIPostIncrementStepValue();
        }
    }
    // The decomposer was given the table, so it goes first. It is still null here when loading the
    // symbol table failed.
    CGen4GeometryShaderDecomposer::Delete(decomposer);
    CGen4GeometryShaderSymbolTable::Delete(table);
    return result;
}

} // namespace GHAL3D
