// CGen4ChannelParallelShaderDecomposer: the factory and lifetime, the operations forwarded to the
// parent stage decomposer, the generation classes' Initialize and the handlers whose lowering is not
// built yet (they answer 2 and append nothing).
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

// On success the caller holds one reference and gives it back through Delete. The class is chosen
// by render core alone, before anything is allocated.
RETVAL CGen4ChannelParallelShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform,
                                                    unsigned int executionSize, CGen4ShaderDecomposer* parent,
                                                    const CGen4ChannelParallelShaderSymbolTable* symbolTable,
                                                    CGen4ChannelParallelShaderDecomposer*& out)
{
    // Cleared first, so every failing return leaves the caller with null and not a stale pointer.
    out = nullptr;
    CGen4ChannelParallelShaderDecomposer* made = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        made = new CGen4_0ChannelParallelShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    // Two render cores share the 4_5 form, so a change to that class affects both of them.
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        made = new CGen4_5ChannelParallelShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    case GFXCORE_GEN5_75:
        made = new CGen5_75ChannelParallelShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    case GFXCORE_GEN6:
        made = new CGen6_0ChannelParallelShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    // A render core not listed above is a failure, not a fall back to the nearest form; a new core
    // needs its own case.
    default:
        return RETVAL_FAILURE;
    }
    if (made == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The reference is taken before Initialize so that the Release on the failing path has one to
    // give back.
    made->AddRef();
    const RETVAL result = made->Initialize();
    if (!Succeeded(result))
    {
        made->Release();
        return result;
    }
    // The object is handed out only once Initialize has succeeded, and the reference taken above
    // goes with it.
    out = made;
    return result;
}

// Drops the caller's reference, so an object that others still hold lives on. The caller's pointer
// is nulled either way, which makes a second call on the same variable do nothing.
void CGen4ChannelParallelShaderDecomposer::Delete(CGen4ChannelParallelShaderDecomposer*& object)
{
    if (object != nullptr)
    {
        object->Release();
    }
    object = nullptr;
}

// The symbol table is passed to the base as the general type and also kept under its
// channel-parallel type, so this class can reach the channel-parallel members without a cast. Both
// pointers name the same table.
CGen4ChannelParallelShaderDecomposer::CGen4ChannelParallelShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, CGen4ShaderDecomposer* parent,
    const CGen4ChannelParallelShaderSymbolTable* symbolTable)
    : CGen4ChildShaderDecomposer(globalData, platform, executionSize, symbolTable, parent),
      m_pCPSymbolTable(symbolTable)
{
}

// The two stacks free every node, kept ones included, as they are destroyed.
CGen4ChannelParallelShaderDecomposer::~CGen4ChannelParallelShaderDecomposer() {}

RETVAL CGen4ChannelParallelShaderDecomposer::Initialize()
{
    return CGen4ShaderDecomposer::Initialize();
}

RETVAL CGen4_0ChannelParallelShaderDecomposer::Initialize()
{
    return CGen4ChannelParallelShaderDecomposer::Initialize();
}

RETVAL CGen4_5ChannelParallelShaderDecomposer::Initialize()
{
    return CGen4ChannelParallelShaderDecomposer::Initialize();
}

// This form goes through the 4_5 Initialize and not straight to the common one, so any set-up
// added to 4_5 reaches it too.
RETVAL CGen5_75ChannelParallelShaderDecomposer::Initialize()
{
    return CGen4_5ChannelParallelShaderDecomposer::Initialize();
}

// Forwards to the parent.





















// Handlers whose lowering is not built: 2, nothing appended.

#define KORVA_CP_UNSUPPORTED_HANDLER(Name)                                                                            \
    RETVAL CGen4ChannelParallelShaderDecomposer::Name(const CShaderInstruction&, CGen4LIRInstructionList*)            \
    {                                                                                                                 \
        return RETVAL_FAILURE;                                                                                        \
    }

// Neither parameter is read, so the answer is the same for any instruction and a null list does no
// harm. Giving one of these a real lowering means removing its line here, or the member would be
// defined twice.
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeForFlowControlInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeWhileFlowControlInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeSwitchFlowControlInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeCaseFlowControlInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeDefaultFlowControlInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeEndSwitchFlowControlInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeResinfoInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeSampleinfoInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeSampleposInstruction)
KORVA_CP_UNSUPPORTED_HANDLER(DecomposeLdRawOrStructuredInstruction)

#undef KORVA_CP_UNSUPPORTED_HANDLER

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeEndForFlowControlInstruction(const CShaderInstruction&,
                                                                                   const CShaderInstruction&,
                                                                                   CGen4LIRInstructionList*)
{
    // This handler and the one for the end of a while loop take two instructions, so the macro's
    // signature does not fit and they are written out.
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeEndWhileFlowControlInstruction(const CShaderInstruction&,
                                                                                     const CShaderInstruction&,
                                                                                     CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

// Flow-control building blocks: only the generation 6 form makes them.

RETVAL CGen4ChannelParallelShaderDecomposer::CreateIf_FInstruction(SShaderSwizzle, bool, CGen4LIRInstructionList*)
{
    // The building blocks below likewise leave the list as it was, so a caller that gets a failure
    // has nothing of theirs to undo.
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateIf_UCMP_I_Instruction(SHADER_COMPARISON, SShaderSwizzle,
                                                                         unsigned int, unsigned int,
                                                                         CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateElseInstruction(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateEndifInstruction(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

// The loop, break and continue makers refuse in the same way, so code that opens a loop through
// them must stop at the first failure and not go on to emit a body.
RETVAL CGen4ChannelParallelShaderDecomposer::CreateLoopInstruction(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateEndLoopInstruction(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateLoopBreakInstruction(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateLoopBreakOnFlagInstruction(CGen4LIRInstructionList*, unsigned int)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateLoopBreakOnLabelInstruction(CGen4LIRInstructionList*,
                                                                               unsigned int, bool)
{
    return RETVAL_FAILURE;
}

// This question has no failure value: false is the answer for every argument and does not mean
// that a loop was looked up and found to be an inner one.
bool CGen4ChannelParallelShaderDecomposer::IsILOutermostLoop(unsigned int)
{
    return false;
}

RETVAL CGen4ChannelParallelShaderDecomposer::CreateContinueInstruction(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

// Adds only this decomposer's platform; the other arguments go to the factory unchanged, and both
// the result and `out` are the factory's.
RETVAL CGen4ChannelParallelShaderDecomposer::CreateMathInstruction(GEN4_CPIL_OPCODE opcode,
                                                                   unsigned int executionSize,
                                                                   unsigned int destinationSize, bool predicated,
                                                                   CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), opcode, executionSize, destinationSize, predicated, out);
}

// Success here comes with a null instruction, unlike the failures above. A caller has to test
// `out` as well as the result before it fills in operands.
RETVAL CGen4ChannelParallelShaderDecomposer::CreateMoveInstruction(GEN4_CPIL_OPCODE, unsigned int, unsigned int,
                                                                   CGen4CPALUInstruction*& out)
{
    out = nullptr;
    return RETVAL_SUCCESS;
}


} // namespace GHAL3D
