// The generation 6 vertex kernel program.
#include "GHAL3D/programs/Gen6VertexShaderKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/decomposer/Gen6_0VertexShaderDecomposer.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

RETVAL CGen6_0VertexShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                                const CVertexShader* shader,
                                                const S3DKernelHardwareCapabilities& caps,
                                                CGen6VertexShaderKernelProgram*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6 || shader == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(new CGen6_0VertexShaderKernelProgram(globalData, platform, caps, shader), out);
}

CGen6_0VertexShaderKernelProgram::~CGen6_0VertexShaderKernelProgram()
{
    CGen6VertexShaderCodeGeneratorContext::Delete(m_pContext);
}

RETVAL CGen6_0VertexShaderKernelProgram::Initialize()
{
    RETVAL result = CGen6VertexShaderKernelProgram::Initialize();
    if (Succeeded(result))
    {
        result = CGen6VertexShaderCodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities, m_pShader,
                                                               GetSystemThreadBindingTableEntryCount(), m_pContext);
    }
    return Succeeded(result) ? Build() : result;
}

uint32_t CGen6_0VertexShaderKernelProgram::GetResourceBindingTableIndex(unsigned int resource)
{
    return m_pContext != nullptr ? m_pContext->GetResourceBindingTableIndex(resource) : 0;
}

uint32_t CGen6_0VertexShaderKernelProgram::GetConstantBufferBindingTableIndex(unsigned int buffer)
{
    return m_pContext != nullptr ? m_pContext->GetConstantBufferBindingTableIndex(buffer) : 0;
}

uint32_t CGen6_0VertexShaderKernelProgram::SetBindingTableEntryCount()
{
    const SShaderPrivateBlock* block = m_pShader != nullptr ? m_pShader->GetPrivateBlock() : nullptr;
    const uint32_t resources = block != nullptr && block->HasIndexedResource ? 33 : DeclarationExtent(m_pShader->GetResourceDeclarations());
    const uint32_t buffers = block != nullptr && block->HasIndexedConstantBuffer ? 17 : 16;
    m_BindingTableEntryCount = resources + buffers + GetSystemThreadBindingTableEntryCount();
    return buffers;
}

void CGen6_0VertexShaderKernelProgram::SetPerThreadScratchSpaceSize()
{
    m_PerThreadScratchSpaceSize =
        m_ScratchRegisters != 0 ? AlignPerThreadScratchSpaceSize(32 * m_ScratchRegisters) : 0;
}

RETVAL CGen6_0VertexShaderKernelProgram::Build()
{
    m_pContext->SetCompiledExecutionSize(8);
    m_pContext->SetProgramStream(m_pProgram);
    m_pContext->SetSchedulingParameter(1);
    m_pContext->SetCurrentBlockEnds(&m_pContext->BlockEnds(8));
    m_pContext->SetSingleProgramFlow(false);
    RETVAL result = Compile(g_cGen6InitKernelCompilerControls);
    if (Succeeded(result))
    {
        SetBindingTableEntryCount();
        SetPerThreadScratchSpaceSize();
        result = m_pContext->OptimizeDependencies(false);
    }
    if (Succeeded(result))
    {
        result = m_pContext->LocalScheduling(m_pShader, EffectiveCompilerControls(g_cGen6InitKernelCompilerControls));
    }
    if (Succeeded(result))
    {
        result = m_pContext->InstructionCompaction();
    }
    m_pContext->SetProgramStream(nullptr);
    m_pContext->SetSchedulingParameter(0);
    m_pContext->SetCurrentBlockEnds(nullptr);
    return result;
}

RETVAL CGen6_0VertexShaderKernelProgram::Compile(const SKernelCompilerControls& controls)
{
    CGen4VertexShaderSymbolTable* table = nullptr;
    RETVAL result = CGen4VertexShaderSymbolTable::Create(
        1, DeclarationExtent(m_pShader->GetTemporaryDeclarations()), DeclarationExtent(m_pShader->GetInputDeclarations()),
        DeclarationExtent(m_pShader->GetOutputDeclarations()), DeclarationExtent(m_pShader->GetIndexedTemporaryArrayDeclarations()), table);
    if (!Succeeded(result))
    {
        return result;
    }
    result = LoadShaderSymbolTable(table);
    CGen6_0VertexShaderDecomposer* decomposer = nullptr;
    if (Succeeded(result))
    {
        result = CGen6_0VertexShaderDecomposer::Create(m_pGlobalData, m_Platform, 8, m_pShader, *m_pCapabilities,
                                                       nullptr, table, decomposer);
    }
    if (Succeeded(result))
    {
        SKernelCompileRequest request;
        request.platform = m_Platform;
        request.shader = m_pShader;
        request.controls = controls;
        request.decomposer = decomposer;
        request.symbols = table;
        request.context = m_pContext;
        request.capabilities = m_pCapabilities;
        request.spillingAllowed = true;
        request.shaderType = SHADER_TYPE_VERTEX;
        SKernelCompileFigures figures;
        result = CompileKernel(request, figures);
        m_GRFRegisterCount = figures.grfCount;
        if (Succeeded(result))
        {
            m_bNeedsSystemThread = m_bNeedsSystemThread || m_pContext->NeedsSystemThread();
            m_ScratchRegisters = figures.scratchRegisters;
        }
    }
    CGen6_0VertexShaderDecomposer::Delete(decomposer);
    CGen4VertexShaderSymbolTable::Delete(table);
    return result;
}

uint32_t CGen6_0VertexShaderKernelProgram::GetFunctionCount() const
{
    return ShaderFunctionCount(m_pShader);
}

bool CGen6_0VertexShaderKernelProgram::FunctionIsRecursive(unsigned int function, unsigned int& label) const
{
    return ShaderFunctionIsRecursive(m_pShader, function, label);
}

RETVAL CGen6_0VertexShaderKernelProgram::LoadShaderSymbolTable(CGen4VertexShaderSymbolTable* table)
{
    if (table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CGen4VertexShaderSymbolTable& t = *table;
    m_ConstantRegisterReadLength = 0;
    m_ConstantRegisterReadMask = 0;
    m_ConstantNOSReadLength = 0;
    m_ConstantNOSReadMask = 0;
    uint32_t next = 0;
    // 1. The header.
    t.m_HeaderRegister = next++;
    m_URBPayloadStartRegister = 1;
    // 2. Pushed constants: every pair with a declared member.
    const CShaderDecl* constants = m_pShader->GetConstantRegisterDeclarations();
    if (constants != nullptr && constants->HasDeclarations())
    {
        for (unsigned int pair = 0; 2 * pair <= constants->GetHighest(); ++pair)
        {
            if (!constants->IsDeclared(2 * pair) && !constants->IsDeclared(2 * pair + 1))
            {
                continue;
            }
            const uint32_t reg = next++;
            ++m_ConstantRegisterReadLength;
            m_ConstantRegisterReadMask |= pair < 32 ? 1u << pair : 0;
            for (unsigned int k = 2 * pair; k < 2 * pair + 2 && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
            {
                t.m_ConstantRegisterMap[k] = reg;
                t.m_PushedConstants.SetGrowing(k);
            }
        }
        const unsigned int after = constants->GetHighest() / 2 + 1;
        if (IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), 23, 2) &&
            m_ConstantRegisterReadLength % 2 != 0 && after < 32)
        {
            next++;
            ++m_ConstantRegisterReadLength;
            m_ConstantRegisterReadMask |= 1u << after;
        }
    }
    // 3, 4. The inputs, padded to an even count of at least two.
    m_URBEntryReadOffset = 0;
    const CShaderDecl* inputs = m_pShader->GetInputDeclarations();
    for (unsigned int r = 0; r < t.m_InputRegisterCount; ++r)
    {
        if (inputs != nullptr && inputs->IsDeclared(r))
        {
            t.m_pInputRegisterMap[r] = next++;
        }
    }
    unsigned int n = DeclaredCount(inputs);
    if (n == 0)
    {
        ++next;
        n = 1;
    }
    if (n % 2 != 0)
    {
        ++next;
        ++n;
    }
    m_URBEntryReadLength = n / 2;
    const SShaderPrivateBlock* block = m_pShader->GetPrivateBlock();
    const unsigned int distances = block != nullptr && block->DeclaresClipOrCullUsage ? 1 : 0;
    const uint32_t allocation = (DeclaredCount(m_pShader->GetOutputDeclarations()) + 2 + 2 * distances + 1) / 2;
    m_URBAllocationSize = allocation > m_URBEntryReadLength ? allocation : m_URBEntryReadLength;
    // 5. The return stack and the functions' return-address slots, from the payload.
    const auto* functions = m_pShader->GetFunctions();
    SRegisterCounter physical{next};
    const RETVAL result = AllocateGen6IPRegistersForCall(
        *this, functions != nullptr && functions->GetCount() != 0 ? functions->GetElement(0) : nullptr,
        t.m_RegistersPerChannel, *m_pCapabilities, t, physical);
    next = physical.next;
    t.m_FixedRegisterCount = next;
    // 6. Virtual registers.
    const CShaderDecl* temporaries = m_pShader->GetTemporaryDeclarations();
    for (unsigned int r = 0; r < t.m_TemporaryRegisterCount; ++r)
    {
        if (temporaries != nullptr && temporaries->IsDeclared(r))
        {
            t.m_pTemporaryRegisterMap[r] = next++;
        }
    }
    const CShaderDecl* outputs = m_pShader->GetOutputDeclarations();
    for (unsigned int r = 0; r < t.m_OutputRegisterCount; ++r)
    {
        if (outputs != nullptr && outputs->IsDeclared(r))
        {
            t.m_pOutputRegisterMap[r] = next++;
        }
    }
    const CShaderIndexedTemporaryArrayDecl* arrays = m_pShader->GetIndexedTemporaryArrayDeclarations();
    for (unsigned int a = 0; arrays != nullptr && t.m_pIndexedTemporaryArraySizes != nullptr &&
                             a < t.m_IndexedTemporaryArrayCount;
         ++a)
    {
        if (arrays->IsDeclared(a))
        {
            t.m_pIndexedTemporaryArraySizes[a] = arrays->GetSize(a);
            t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] += arrays->GetSize(a);
        }
    }
    // The four vertex-header registers.
    t.m_VertexHeaderRegisters[0] = next++;
    t.m_VertexHeaderRegisters[1] = next++;
    t.m_DistanceHeaderRegisters[0] = next++;
    t.m_DistanceHeaderRegisters[1] = next++;
    NumberVertexWorkingRegisters(t, next);
    t.m_VirtualRegisterCounter = next - t.m_FixedRegisterCount;
    return result;
}

} // namespace GHAL3D
