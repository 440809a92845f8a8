// The generation 4 family's vertex kernel program.
#include "GHAL3D/programs/Gen4VertexShaderKernelProgram.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/decomposer/Gen4VertexShaderDecomposer.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kBit(unsigned int n)
{
    return 1u << n;
}

} // namespace

// Picks the program class by render core. The out pointer is cleared first, so an unsupported core
// leaves it null along with the error.
RETVAL CGen4VertexShaderKernelProgramNew::Create(const void* globalData, PLATFORM_STR platform,
                                                 const S3DKernelHardwareCapabilities& caps,
                                                 const CVertexShader* shader,
                                                 const SGen4VertexShaderKernelProgramCacheKey* key,
                                                 CGen4VertexShaderKernelProgram*& out)
{
    out = nullptr;
    CGen4VertexShaderKernelProgramNew* program = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        program = new CGen4_0VertexShaderKernelProgramNew(globalData, platform, caps, shader, key);
        break;
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        program = new CGen4_5VertexShaderKernelProgramNew(globalData, platform, caps, shader, key);
        break;
    case GFXCORE_GEN5_75:
        program = new CGen5_75VertexShaderKernelProgramNew(globalData, platform, caps, shader, key);
        break;
    default:
        return RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(program, out);
}

CGen4VertexShaderKernelProgramNew::~CGen4VertexShaderKernelProgramNew()
{
    CGen4VertexShaderCodeGeneratorContext::Delete(m_pContext);
}

// The context must exist before Build, which uses it without a check. A failure in either earlier
// step is returned and nothing is compiled.
RETVAL CGen4VertexShaderKernelProgramNew::Initialize()
{
    RETVAL result = CGen4VertexShaderKernelProgram::Initialize();
    if (Succeeded(result))
    {
        result = CGen4VertexShaderCodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities, m_pShader,
                                                               GetSystemThreadBindingTableEntryCount(), m_pContext);
    }
    return Succeeded(result) ? Build() : result;
}

// Binding indices come from the code generator context, so the answer is 0 until Initialize has
// created it.
uint32_t CGen4VertexShaderKernelProgramNew::GetResourceBindingTableIndex(unsigned int resource)
{
    return m_pContext != nullptr ? m_pContext->GetResourceBindingTableIndex(resource) : 0;
}

uint32_t CGen4VertexShaderKernelProgramNew::GetConstantBufferBindingTableIndex(unsigned int buffer)
{
    return m_pContext != nullptr ? m_pContext->GetConstantBufferBindingTableIndex(buffer) : 0;
}

// Sums the extents of the constant buffer and resource declarations and the system thread's
// entries. Without a shader only the system thread's entries remain.
uint32_t CGen4VertexShaderKernelProgramNew::SetBindingTableEntryCount()
{
    const uint32_t buffers = m_pShader != nullptr ? DeclarationExtent(m_pShader->GetConstantBufferDeclarations()) : 0;
    const uint32_t resources = m_pShader != nullptr ? DeclarationExtent(m_pShader->GetResourceDeclarations()) : 0;
    m_BindingTableEntryCount = buffers + resources + GetSystemThreadBindingTableEntryCount();
    return m_BindingTableEntryCount;
}

// A spilled register takes 32 bytes, so 10 registers ask for 320 bytes before rounding. Zero skips
// the rounding and stays zero. Compile must have set m_ScratchRegisters.
void CGen4VertexShaderKernelProgramNew::SetPerThreadScratchSpaceSize()
{
    m_PerThreadScratchSpaceSize =
        m_ScratchRegisters != 0 ? AlignPerThreadScratchSpaceSize(32 * m_ScratchRegisters) : 0;
}

// Finds the highest input register that the pass-through kernel needs, from two six-bit fields of
// the key, each counting only if its flag is set. With Elements 0x5083 the fields hold 2 and 5:
// both flags give 5, flag 0 alone gives 2. With neither flag it returns false and leaves highest
// untouched.
bool CGen4VertexShaderKernelProgramNew::PassThroughHighestInput(unsigned int& highest) const
{
    const uint32_t flags = m_Key.Flags;
    if ((flags & (kBit(0) | kBit(1))) == 0)
    {
        return false;
    }
    const unsigned int under0 = m_Key.Elements >> 6 & 0x3Fu;
    const unsigned int under1 = m_Key.Elements >> 12 & 0x3Fu;
    highest = 0;
    if ((flags & kBit(0)) != 0)
    {
        highest = under0;
    }
    if ((flags & kBit(1)) != 0 && under1 > highest)
    {
        highest = under1;
    }
    return true;
}

// Compiles the one 8-wide kernel straight into the program stream, then runs the later passes over
// it. Compaction comes last, after the passes that work on the full instructions, and a failed
// step skips those that follow.
RETVAL CGen4VertexShaderKernelProgramNew::Build()
{
    // The context borrows the stream and the block-end list for this build only, and they must be
    // in place before Compile emits code.
    m_pContext->SetCompiledExecutionSize(8);
    m_pContext->SetProgramStream(m_pProgram);
    m_pContext->SetSchedulingParameter(1);
    m_pContext->SetCurrentBlockEnds(&m_pContext->BlockEnds(8));
    m_pContext->SetSingleProgramFlow(false);
    RETVAL result = Compile(g_cGen4InitKernelCompilerControls);
    if (Succeeded(result))
    {
        // Both figures can be set only now, since the scratch size depends on the spilling that
        // Compile reported.
        SetBindingTableEntryCount();
        SetPerThreadScratchSpaceSize();
        result = m_pContext->OptimizeDependencies(false);
    }
    if (Succeeded(result))
    {
        result = m_pContext->LocalScheduling(m_pShader, EffectiveCompilerControls(g_cGen4InitKernelCompilerControls));
    }
    if (Succeeded(result))
    {
        result = m_pContext->InstructionCompaction();
    }
    // Reached on failure as well as success, so the context keeps no pointer to the program's
    // stream after the build.
    m_pContext->SetProgramStream(nullptr);
    m_pContext->SetSchedulingParameter(0);
    m_pContext->SetCurrentBlockEnds(nullptr);
    return result;
}

// Sizes a symbol table from the declarations, fills it, builds a decomposer on it and runs the
// shared kernel compiler. A null shader is valid and stands for the pass-through kernel, whose
// inputs come from the key.
RETVAL CGen4VertexShaderKernelProgramNew::Compile(const SKernelCompilerControls& controls)
{
    unsigned int temporaries = 0, inputs = 0, outputs = 0, arrays = 0;
    if (m_pShader != nullptr)
    {
        temporaries = DeclarationExtent(m_pShader->GetTemporaryDeclarations());
        inputs = DeclarationExtent(m_pShader->GetInputDeclarations());
        outputs = DeclarationExtent(m_pShader->GetOutputDeclarations());
        arrays = DeclarationExtent(m_pShader->GetIndexedTemporaryArrayDeclarations());
    }
    else
    {
        unsigned int highest = 0;
        // The highest index plus one is the count, so the table has room for every input that
        // LoadShaderSymbolTable maps.
        inputs = PassThroughHighestInput(highest) ? highest + 1 : 0;
    }
    CGen4VertexShaderSymbolTable* table = nullptr;
    RETVAL result = CGen4VertexShaderSymbolTable::Create(1, temporaries, inputs, outputs, arrays, table);
    if (!Succeeded(result))
    {
        return result;
    }
    // The table must be filled before the decomposer is created, because the decomposer works from
    // its register numbers.
    LoadShaderSymbolTable(table);
    CGen4VertexShaderDecomposer* decomposer = nullptr;
    result = CGen4VertexShaderDecomposer::Create(m_pGlobalData, m_Platform, 8, m_pShader, &m_Key, table, decomposer);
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
        // Stored even when compilation fails, unlike the scratch count and the system thread flag
        // below.
        m_GRFRegisterCount = figures.grfCount;
        if (Succeeded(result))
        {
            // The flag only ever turns on here; a compile that needs no system thread does not
            // clear an earlier request.
            m_bNeedsSystemThread = m_bNeedsSystemThread || m_pContext->NeedsSystemThread();
            m_ScratchRegisters = figures.scratchRegisters;
        }
    }
    // The decomposer was given the table, so it goes first.
    CGen4VertexShaderDecomposer::Delete(decomposer);
    CGen4VertexShaderSymbolTable::Delete(table);
    return result;
}

// Numbers the registers in two stretches: the physical payload first, in the order of the
// increments of next, then the virtual registers above it. On the way it sets the program's URB
// read and allocation sizes, which must agree with the registers handed out.
RETVAL CGen4VertexShaderKernelProgramNew::LoadShaderSymbolTable(CGen4VertexShaderSymbolTable* table)
{
    if (table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CGen4VertexShaderSymbolTable& t = *table;
    const uint32_t flags = m_Key.Flags;
    uint32_t next = 0;
    // 1. The header.
    t.m_HeaderRegister = next++;
    m_URBPayloadStartRegister = 1;
    // 2. The fixed-function constant row.
    m_ConstantURBEntryReadOffset = 0;
    m_ConstantURBEntryReadLength = 0;
    if ((flags & (kBit(0) | kBit(1))) != 0)
    {
        t.m_KeyPayloadRegister = next++;
        m_ConstantURBEntryReadLength = 1;
    }
    else
    {
        // The first constant row is not needed, so reading starts at the second one.
        m_ConstantURBEntryReadOffset = 1;
    }
    if (m_pShader == nullptr)
    {
        // 3. The pass-through form.
        t.m_VertexHeaderRegisters[0] = next++;
        t.m_VertexHeaderRegisters[1] = next++;
        const unsigned int count = m_Key.Elements & 0x3Fu;
        unsigned int highest = 0;
        if (PassThroughHighestInput(highest))
        {
            // The kernel copies inputs by position, so every register up to the highest is mapped,
            // including those between the ones the key names.
            for (unsigned int r = 0; r <= highest && r < t.m_InputRegisterCount; ++r)
            {
                t.m_pInputRegisterMap[r] = next++;
            }
            // The highest + 1 inputs and the two header registers are read in pairs, rounded up.
            // With highest = 2 that is 5 registers and a length of (2 + 4) / 2 = 3.
            m_URBEntryReadLength = (highest + 4) / 2;
        }
        else
        {
            m_URBEntryReadLength = 1;
        }
        // The same rounding for the output: count elements plus two header registers, so 4
        // elements give (4 + 3) / 2 = 3. The allocation is then raised to the read length if that
        // is larger.
        const uint32_t allocation = (count + 3) / 2;
        m_URBAllocationSize = allocation > m_URBEntryReadLength ? allocation : m_URBEntryReadLength;
    }
    else
    {
        // 4. Constant registers, two per row.
        LayOutConstantPairs(m_pShader->GetConstantRegisterDeclarations(), t, next, m_ConstantURBEntryReadOffset,
                            m_ConstantURBEntryReadLength);
        // If no constants are read at all, the offset of 1 set above has no meaning and goes back
        // to 0.
        if (m_ConstantURBEntryReadLength == 0)
        {
            m_ConstantURBEntryReadOffset = 0;
        }
        // 5, 6. The primitive ID, then the inputs.
        m_URBEntryReadOffset = 0;
        // The primitive ID comes ahead of the inputs, so it shifts each of their registers up by
        // one.
        if ((flags & kBit(4)) != 0)
        {
            t.m_PrimitiveIDRegister = t.m_StagePayloadRegister = next++;
        }
        const CShaderDecl* inputs = m_pShader->GetInputDeclarations();
        for (unsigned int r = 0; r < t.m_InputRegisterCount; ++r)
        {
            // Declared inputs are packed: with only inputs 0 and 3 declared, input 3 takes the
            // register right after input 0.
            if (inputs != nullptr && inputs->IsDeclared(r))
            {
                t.m_pInputRegisterMap[r] = next++;
            }
        }
        // 7. URB figures.
        unsigned int n = DeclaredCount(inputs);
        unsigned int m = DeclaredCount(m_pShader->GetOutputDeclarations());
        if ((flags & kBit(5)) != 0)
        {
            // Counts the two vertex header registers, which are taken as virtual registers further
            // down under the same flag.
            m += 2;
            UpdateOutputRegisterCount(m);
        }
        if ((flags & kBit(4)) != 0)
        {
            // The primitive ID counts once as input and once as output.
            ++m;
            ++n;
        }
        // Input data arrive in pairs, so an odd count also fills one unused register. Skipping it
        // keeps that register from being handed out as a return address or virtual register. Three
        // inputs make n 4 and the read length 2.
        if (n % 2 != 0)
        {
            ++next;
            ++n;
        }
        if (m % 14 == 1)
        {
            ++m;
        }
        m_URBEntryReadLength = (n + 1) / 2;
        const uint32_t allocation = (m + 1) / 2;
        m_URBAllocationSize = allocation > m_URBEntryReadLength ? allocation : m_URBEntryReadLength;
    }
    // 8. Return addresses.
    const uint32_t returns = ReturnAddressRegisterCount(m_pShader, *m_pCapabilities, 4);
    if (returns != 0)
    {
        t.m_FirstCallRegister = t.m_FirstFunctionIPRegister = next;
        next += returns;
    }
    t.m_CallRegisterCount = t.m_FunctionIPRegisterCount = returns;
    t.m_FixedRegisterCount = next;
    // 9. Virtual registers.
    m_NextVirtual = next;
    const auto take = [this]() { return m_NextVirtual++; };
    if (m_pShader != nullptr)
    {
        const CShaderDecl* temporaries = m_pShader->GetTemporaryDeclarations();
        for (unsigned int r = 0; r < t.m_TemporaryRegisterCount; ++r)
        {
            if (temporaries != nullptr && temporaries->IsDeclared(r))
            {
                t.m_pTemporaryRegisterMap[r] = take();
            }
        }
        const CShaderDecl* outputs = m_pShader->GetOutputDeclarations();
        for (unsigned int r = 0; r < t.m_OutputRegisterCount; ++r)
        {
            if (outputs != nullptr && outputs->IsDeclared(r))
            {
                t.m_pOutputRegisterMap[r] = take();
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
                // Indexed temporary arrays get no virtual registers; their sizes are added to the
                // reserved scratch instead. Arrays of 4 and 6 reserve 10.
                t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] += arrays->GetSize(a);
            }
        }
        if ((flags & kBit(5)) != 0)
        {
            t.m_VertexHeaderRegisters[0] = take();
            t.m_VertexHeaderRegisters[1] = take();
            URBHeader4DCoordinatesVirtRegAllocation(table);
        }
    }
    NumberVertexWorkingRegisters(t, m_NextVirtual);
    // Counts only the virtual registers: with 9 fixed registers and a counter at 30 there are 21.
    // It must follow the last number taken.
    t.m_VirtualRegisterCounter = m_NextVirtual - t.m_FixedRegisterCount;
    return RETVAL_SUCCESS;
}

// Takes the number right after the two header registers, since it is called straight after them
// and before the working registers are numbered. Moving the call would change the numbering of all
// that follow.
void CGen5_75VertexShaderKernelProgramNew::URBHeader4DCoordinatesVirtRegAllocation(CGen4VertexShaderSymbolTable* table)
{
    if (table != nullptr)
    {
        table->m_NDCPositionRegister = m_NextVirtual++;
    }
}

} // namespace GHAL3D
