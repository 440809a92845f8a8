// CGen4ChannelSerialShaderDecomposer: the factory and lifetime, the operations forwarded to the parent
// stage decomposer, the generation classes' Initialize, the instruction factories, and the handlers
// whose lowering is not built yet (they answer 2 and append nothing).
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

// Builds the channel-serial shader decomposer that fits the render core and supplies the
// operations that need no lowering of their own. Create picks the generation class, takes the
// caller's reference and runs Initialize, whose overrides call down to the base version; Delete
// gives that reference back. Questions about samplers and indexed inputs go to the parent stage
// decomposer and get a fixed answer when there is none. The label operations and the handlers
// without a lowering report failure and leave the instruction list alone, so a generation class
// has to override those it supports.
RETVAL CGen4ChannelSerialShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform,
                                                  unsigned int executionSize, SHADER_TYPE,
                                                  CGen4ShaderDecomposer* parent,
                                                  const CGen4ChannelSerialShaderSymbolTable* symbolTable,
                                                  CGen4ChannelSerialShaderDecomposer*& out)
{
    // Cleared first, so that the unknown-core and out-of-memory returns leave the caller with null
    // and not with an old pointer.
    out = nullptr;
    CGen4ChannelSerialShaderDecomposer* made = nullptr;
    // The storage comes through the allocator policy and is not constructed when it cannot be had.
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        made = new CGen4_0ChannelSerialShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    case GFXCORE_GEN4_5:
    // Shares the 4.5 class with the case above; behaviour that should differ between these two
    // cores has to test the platform inside that class.
    case GFXCORE_GEN5:
        made = new CGen4_5ChannelSerialShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    case GFXCORE_GEN5_75:
        // This class derives from the 4.5 one, so a handler it does not override behaves as on
        // 4.5.
        made = new CGen5_75ChannelSerialShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    case GFXCORE_GEN6:
        made = new CGen6_0ChannelSerialShaderDecomposer(globalData, platform, executionSize, parent, symbolTable);
        break;
    default:
        return RETVAL_FAILURE;
    }
    // Has to come before AddRef, the first use of the object.
    if (made == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Published before Initialize so that the failure path can hand out to Delete, which both
    // drops the reference taken on the next line and nulls the caller's pointer.
    out = made;
    made->AddRef();
    const RETVAL result = made->Initialize();
    if (!Succeeded(result))
    {
        Delete(out);
    }
    // After a failure this is still the code from Initialize; the clean-up does not replace it.
    return result;
}

void CGen4ChannelSerialShaderDecomposer::Delete(CGen4ChannelSerialShaderDecomposer*& object)
{
    if (object != nullptr)
    {
        object->Release();
    }
    // Nulled even when other references keep the object alive, so the caller cannot use it through
    // this pointer after giving its reference up.
    object = nullptr;
}

// The symbol table goes to the base and is also kept under its channel-serial type, which spares a
// cast at each use. It is held as a plain pointer, so it has to stay valid for as long as the
// decomposer reads it.
CGen4ChannelSerialShaderDecomposer::CGen4ChannelSerialShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, CGen4ShaderDecomposer* parent,
    const CGen4ChannelSerialShaderSymbolTable* symbolTable)
    : CGen4ChildShaderDecomposer(globalData, platform, executionSize, symbolTable, parent),
      m_pCSSymbolTable(symbolTable)
{
}

// The while stack, then the for stack, free every node, kept ones included, as they are destroyed.
CGen4ChannelSerialShaderDecomposer::~CGen4ChannelSerialShaderDecomposer() {}

RETVAL CGen4ChannelSerialShaderDecomposer::Initialize()
{
    // Names the class on purpose: a qualified call is not dispatched virtually, while a plain
    // Initialize() would land in the most derived override again and recurse without end.
    return CGen4ShaderDecomposer::Initialize();
}

RETVAL CGen4_0ChannelSerialShaderDecomposer::Initialize()
{
    return CGen4ChannelSerialShaderDecomposer::Initialize();
}

RETVAL CGen4_5ChannelSerialShaderDecomposer::Initialize()
{
    return CGen4ChannelSerialShaderDecomposer::Initialize();
}

RETVAL CGen5_75ChannelSerialShaderDecomposer::Initialize()
{
    // Goes through the 4.5 version, not straight to the common one, so that set-up added for 4.5
    // also runs here.
    return CGen4_5ChannelSerialShaderDecomposer::Initialize();
}

// Forwards to the parent.

bool CGen4ChannelSerialShaderDecomposer::GetSamplerColorSpaceConversionEnable(unsigned int sampler) const
{
    // The null test comes first and && stops there, so a missing parent reads as disabled.
    return m_pParent != nullptr && m_pParent->GetSamplerColorSpaceConversionEnable(sampler);
}

unsigned int CGen4ChannelSerialShaderDecomposer::GetSamplerColorSpaceConversionMode(unsigned int sampler) const
{
    // The 0 given without a parent is also the value of SAMPLER_COLOR_SPACE_CONVERSION_MODE_BT601,
    // so ask for the enable first and read the mode only when that is true.
    return m_pParent != nullptr ? m_pParent->GetSamplerColorSpaceConversionMode(sampler) : 0;
}

bool CGen4ChannelSerialShaderDecomposer::GetSamplerChromaKeyEnable(unsigned int sampler) const
{
    return m_pParent != nullptr && m_pParent->GetSamplerChromaKeyEnable(sampler);
}

unsigned int CGen4ChannelSerialShaderDecomposer::GetSamplerChromaKeyMode(unsigned int sampler) const
{
    return m_pParent != nullptr ? m_pParent->GetSamplerChromaKeyMode(sampler) : 0;
}

bool CGen4ChannelSerialShaderDecomposer::GetForceSampleInstruction(unsigned int sampler) const
{
    return m_pParent != nullptr && m_pParent->GetForceSampleInstruction(sampler);
}



bool CGen4ChannelSerialShaderDecomposer::IsInputRegisterIndexed(unsigned int input) const
{
    return m_pParent != nullptr && m_pParent->IsInputRegisterIndexed(input);
}

unsigned int CGen4ChannelSerialShaderDecomposer::GetMaxIndexedInputRegisterNum() const
{
    // The 0 without a parent agrees with its neighbours: no register is reported as indexed and
    // the count is 0 too.
    return m_pParent != nullptr ? m_pParent->GetMaxIndexedInputRegisterNum() : 0;
}

unsigned int CGen4ChannelSerialShaderDecomposer::GetNumIndexedInputRegisters() const
{
    return m_pParent != nullptr ? m_pParent->GetNumIndexedInputRegisters() : 0;
}

bool CGen4ChannelSerialShaderDecomposer::UsesScratchSpaceIndirectInputs() const
{
    return m_pParent != nullptr && m_pParent->UsesScratchSpaceIndirectInputs();
}





// Nothing is stored, so callers have to check the result before relying on a label being there.
// The pop fails in the same way, which keeps the pair consistent.
RETVAL CGen4ChannelSerialShaderDecomposer::PushOneJIPLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelSerialShaderDecomposer::PopOneJIPLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelSerialShaderDecomposer::PushOneBreakLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelSerialShaderDecomposer::PopOneBreakLabel()
{
    return RETVAL_FAILURE;
}





// A placeholder value, since PushOneJIPLabel stores no label in this class that could be returned.
unsigned int CGen4ChannelSerialShaderDecomposer::GetJIPLabel() const
{
    return 0;
}

bool CGen4ChannelSerialShaderDecomposer::NoJIPLabel() const
{
    return false;
}











RETVAL CGen4ChannelSerialShaderDecomposer::SetKillsPixel()
{
    // A missing parent is a failure here and not a quiet default, because this call changes stage
    // state and the request would otherwise be lost unnoticed.
    return m_pParent != nullptr ? m_pParent->SetKillsPixel() : RETVAL_FAILURE;
}

// Instruction factories.

RETVAL CGen4ChannelSerialShaderDecomposer::CreateMathInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                                                 unsigned int registersPerOperand, bool predicated,
                                                                 CGen4CSALUInstruction*& out)
{
    return CGen4CSALUInstruction::Create(GetPlatform(), opcode, executionSize, registersPerOperand, predicated, out);
}

RETVAL CGen4ChannelSerialShaderDecomposer::CreateMoveInstruction(GEN4_CSIL_OPCODE, unsigned int, unsigned int,
                                                                 CGen4CSALUInstruction*&)
{
    // Success does not mean that an instruction was made: callers have to set the pointer to null
    // beforehand and then test the pointer, not the result.
    return RETVAL_SUCCESS;
}

// Operations whose lowering is not built: 2, nothing appended.

#define KORVA_CS_UNSUPPORTED_HANDLER(Name)                                                                            \
    RETVAL CGen4ChannelSerialShaderDecomposer::Name(const CShaderInstruction&, CGen4LIRInstructionList*)              \
    {                                                                                                                 \
        return RETVAL_FAILURE;                                                                                        \
    }

// Each line expands to a whole member function, so no semicolon follows and the name must match a
// declaration in the class. To give an opcode family a common lowering, remove its line and write
// the function, or the two definitions collide. The 4.0 and 4.5 classes already override the for,
// while and resinfo handlers.
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeForFlowControlInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeWhileFlowControlInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeSwitchFlowControlInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeCaseFlowControlInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeDefaultFlowControlInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeEndSwitchFlowControlInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeResinfoInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeSampleinfoInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeSampleposInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeLdRawOrStructuredInstruction)
// Typed, raw and structured buffer access and the atomics have no channel-serial form in any generation.
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeLdUAVTypedInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeStoreRawOrStructuredInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeStoreUAVTypedInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeAtomicInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeImmAtomicInstruction)
KORVA_CS_UNSUPPORTED_HANDLER(DecomposeImmAtomicAllocOrConsumeInstruction)

#undef KORVA_CS_UNSUPPORTED_HANDLER

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeEndForFlowControlInstruction(const CShaderInstruction&,
                                                                                 const CShaderInstruction&,
                                                                                 CGen4LIRInstructionList*)
{
    // Written out because the macro covers handlers with one instruction parameter, while closing
    // a loop takes the opening instruction as well.
    return RETVAL_FAILURE;
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeEndWhileFlowControlInstruction(const CShaderInstruction&,
                                                                                   const CShaderInstruction&,
                                                                                   CGen4LIRInstructionList*)
{
    // Fails like DecomposeWhileFlowControlInstruction, so this class neither opens nor closes a
    // while loop. A class that overrides one of the two needs the other as well, or it would open
    // loops it cannot close.
    return RETVAL_FAILURE;
}

} // namespace GHAL3D
