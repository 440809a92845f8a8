// The compile frame of every stage kernel program: from a filled symbol table and a stage decomposer
// to EU code in the code-generator context's current stream. The stage program makes the table and
// the decomposer; the frame makes the kernel-function list (decomposition), allocates registers, sets
// the mask-stack guards, converts the LIR, resolves labels and reports the figures the program keeps.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/shader/Shader.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4CodeGeneratorContext;
class CGen4KernelLibrary;
class CGen4ShaderDecomposer;
class CGen4ShaderSymbolTable;
class CGen4EURegisterAllocator;

// The largest GRF count any compile may use (no limit unless changed); read without a lock.
extern uint32_t g_MaxGRFRegisterCount;

// Tests only (null in the plug-in): when set, every compile uses these controls in place of its own.
extern const SKernelCompilerControls* g_pKernelCompilerControlsOverride;

// The controls a compile runs with: the override when one is set, else `controls`.
const SKernelCompilerControls& EffectiveCompilerControls(const SKernelCompilerControls& controls);

// The call depth the mask-stack guards count with: the main function's depth below it, 32 when it
// recurses or is deeper than 32.
unsigned int MainFunctionCallDepth(const CShader* shader);

struct SKernelCompileRequest
{
    PLATFORM_STR platform{};
    const CShader* shader = nullptr;
    SKernelCompilerControls controls{};
    CGen4ShaderDecomposer* decomposer = nullptr;
    CGen4ShaderSymbolTable* symbols = nullptr;
    CGen4CodeGeneratorContext* context = nullptr;
    const S3DKernelHardwareCapabilities* capabilities = nullptr;
    bool spillingAllowed = false;
    SHADER_TYPE shaderType = SHADER_TYPE_PIXEL;
    // Register units per GRF the allocator counts in (2: 16-byte halves): the GRF limit and granule
    // are multiplied by it, the reported GRF count divided.
    uint32_t unitsPerRegister = 1;
    // With a non-zero count the allocator gets `mrfCount` MRFs from `firstMRF` on.
    uint32_t mrfCount = 0;
    uint32_t firstMRF = 0;
};

struct SKernelCompileFigures
{
    bool spilled = false;
    uint32_t grfCount = 0;
    // The sum of the symbol table's scratch counters (the spill space among them).
    uint32_t scratchRegisters = 0;
    // One kernel function whose control-flow graph is one basic block (read before conversion).
    bool singleProgramFlow = false;
};

// The result of an optional width's compile as a build takes it: a refusal (bit 1) is no failure of
// the build, but a result with the out-of-memory bit is never taken for a refusal.
inline RETVAL OptionalWidthResult(RETVAL result)
{
    return (result & RETVAL_OUT_OF_MEMORY) == 0 && (result & RETVAL_FAILURE) != 0 ? RETVAL_SUCCESS : result;
}

// A build's result as the factory answers it: out of memory (8) whenever that bit is set.
inline RETVAL BuildResult(RETVAL result)
{
    return (result & RETVAL_OUT_OF_MEMORY) != 0 ? RETVAL_OUT_OF_MEMORY : result;
}

// Decomposition, allocation, guards, conversion and label resolution; the context's stream gets the
// code only when spilling was allowed or nothing spilled. Needs-system-thread is raised on the
// context's library flag (read by the caller through NeedsSystemThread). 2 for a missing piece, 8
// without memory, else the first failing step's result.
RETVAL CompileKernel(const SKernelCompileRequest& request, SKernelCompileFigures& figures);

} // namespace GHAL3D
