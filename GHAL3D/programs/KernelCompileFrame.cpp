// The compile frame shared by the stage kernel programs.
#include "GHAL3D/programs/KernelCompileFrame.h"

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/LIRArena.h"
#include "GHAL3D/shader/ShaderFunction.h"

namespace GHAL3D
{

// Takes one compile request through the whole path to EU code: checks, kernel-function list,
// register allocation, mask-stack flags, conversion and label resolution. The order matters, as
// allocation works on the list's virtual registers and conversion needs the registers it settled.
// The list and the LIR arena last for one call, so a caller is left with the context's state, the
// figures and the result. The two globals are read again on each compile and can lower the GRF
// limit or replace the controls.
uint32_t g_MaxGRFRegisterCount = 0xFFFFFFFFu;
const SKernelCompilerControls* g_pKernelCompilerControlsOverride = nullptr;


const SKernelCompilerControls& EffectiveCompilerControls(const SKernelCompilerControls& controls)
{
    return g_pKernelCompilerControlsOverride != nullptr ? *g_pKernelCompilerControlsOverride : controls;
}

unsigned int MainFunctionCallDepth(const CShader* shader)
{
    constexpr unsigned int kDeepest = 32;
    const auto* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    const CShaderFunction* main = functions != nullptr && functions->GetCount() != 0 ? functions->GetElement(0) : nullptr;
    if (main == nullptr)
    {
        return 0;
    }
    // Recursion has no fixed depth, so it counts as the limit even where m_DepthBelow is small: a
    // depth of 5 gives 5, 40 gives 32, and a recursive main function gives 32.
    return main->m_Recursion || main->m_DepthBelow > kDeepest ? kDeepest : main->m_DepthBelow;
}

namespace
{

struct SListOwner
{
    CGen4KernelFunctionList* list = nullptr;
    ~SListOwner() { CGen4KernelFunctionList::Delete(list); }
};

} // namespace

RETVAL CompileKernel(const SKernelCompileRequest& request, SKernelCompileFigures& figures)
{
    // Reset first, so that a call that fails early leaves the defaults and not the figures of an
    // earlier compile.
    figures = SKernelCompileFigures{};
    // A null shader is the pass-through kernel of a vertex key.
    if (request.decomposer == nullptr || request.symbols == nullptr || request.context == nullptr ||
        request.capabilities == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const S3DKernelHardwareCapabilities& caps = *request.capabilities;
    const SKernelCompilerControls& controls = EffectiveCompilerControls(request.controls);
    // Every LIR record, block and list node of this compile, released when it returns.
    CLIRArenaScope arena;
    // Declared after the arena and so destroyed before it: the list is deleted while the arena's
    // records still exist.
    SListOwner owner;
    RETVAL result =
        CGen4KernelFunctionList::Create(request.platform, request.shader, controls, request.decomposer, owner.list);
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int maxGrf = caps.GrfCount < g_MaxGRFRegisterCount ? caps.GrfCount : g_MaxGRFRegisterCount;
    // Zero counts as 1, which keeps the division of the GRF count below defined.
    const unsigned int units = request.unitsPerRegister != 0 ? request.unitsPerRegister : 1;
    if (request.mrfCount != 0 && request.context->RegisterAllocator() != nullptr)
    {
        request.context->RegisterAllocator()->SetNumMRFRegisters(request.mrfCount);
        request.context->RegisterAllocator()->SetMinMRFRegister(request.firstMRF);
    }
    unsigned int grfCount = 0, flagsUsed = 0, pressure = 0;
    bool spilled = false;
    // The limits go in as units: with 2 units per register a limit of 128 GRFs is passed as 256,
    // and 40 units used are reported as 20 registers.
    result = owner.list->VirtualRegistersToRegisters(request.context->RegisterAllocator(), request.spillingAllowed,
                                                     request.decomposer, request.symbols, caps, units * maxGrf,
                                                     units * caps.GrfAllocationGranule, caps.FlagRegisterCount,
                                                     spilled, grfCount, flagsUsed, pressure, request.shaderType);
    if (!Succeeded(result))
    {
        return result;
    }
    figures.spilled = spilled;
    figures.grfCount = grfCount / units;
    const uint64_t depth = MainFunctionCallDepth(request.shader);
    // If depth 3 at call depth 4 counts as 12 against the granule; loops count double, so loop
    // depth 3 gives 24. At call depth 0 both products are 0 and neither flag is raised, however
    // deep the nesting.
    request.context->SetFuncIStackOverflow(uint64_t(request.decomposer->GetMaxIfDepth()) * depth >
                                           caps.MaskStackGranule);
    request.context->SetFuncLStackOverflow(2 * uint64_t(request.decomposer->GetMaxLoopDepth()) * depth >
                                           caps.MaskStackGranule);
    // The result is a success here although no code was made, so a caller that forbids spilling
    // must read figures.spilled as well.
    if (!request.spillingAllowed && spilled)
    {
        return result;
    }
    owner.list->Print();
    const auto& functions = owner.list->m_Functions;
    const CGen4KernelFunction* single = functions.GetUsedExtent() == 1 ? functions.GetElement(0) : nullptr;
    figures.singleProgramFlow =
        single != nullptr && single->m_pGraph != nullptr && single->m_pGraph->GetBlockCount() == 1;
    result = owner.list->Convert(*request.context);
    if (Succeeded(result))
    {
        result = request.context->ResolveLabels(request.context);
    }
    if (Succeeded(result))
    {
        const CGen4ShaderSymbolTable& t = *request.symbols;
        figures.scratchRegisters = t.m_ReservedScratchCounts[0] + t.m_ReservedScratchCounts[1] +
                                   t.m_ReservedScratchCounts[2] + t.m_ReservedScratchCounts[3] + t.m_SpillSlotCounter;
    }
    return result;
}

} // namespace GHAL3D
