// CGen4PixelShaderDecomposer: factories and lifetime, the stage questions (through the shared stage
// machinery and the cache key), the per-function and per-instruction drivers, and the operand
// helpers of the prolog and epilog.
#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen6_0PixelShaderDecomposer.h"

#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

// Turns a pixel shader into low-level instructions for the Gen4 to Gen6 render cores. A factory
// picks the class by render core, and Initialize then creates the channel decomposer that handles
// ordinary instructions and register spills. DecomposeFunction records the current function in
// m_Stage, adds the prolog and epilog around the main function only, and Decompose routes single
// instructions. Key questions read one of two cache key layouts, told apart by m_bGen6Key. The
// operand helpers at the end look registers up in the pixel symbol table and emit one instruction
// per pass.
constexpr SStageDecomposerTraits kPixelTraits = {1, true, true};
// Stands in for a missing register entry, so operand helpers return a readable pointer instead of
// null. Its four entries bound how many registers may be read through it.
constexpr uint32_t kNoRegisters[4] = {0, 0, 0, 0};
// Workaround 20.1: computed depth switched off.
constexpr uint32_t kComputedDepthOffByte = 20;
constexpr uint32_t kComputedDepthOffBit = 1;

} // namespace

// The key type selects this overload, which accepts the cores before GFXCORE_GEN6. The output is
// nulled first, so an unsupported core returns failure with a null pointer and nothing allocated.
RETVAL CGen4PixelShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                          const CPixelShader* shader,
                                          const SGen4PixelShaderKernelProgramCacheKey* key,
                                          const CGen4PixelShaderSymbolTable* symbols,
                                          CGen4PixelShaderDecomposer*& out)
{
    out = nullptr;
    CGen4PixelShaderDecomposer* made = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        made = new CGen4_0PixelShaderDecomposer(globalData, platform, executionSize, shader, key, symbols);
        break;
    // These three cores share one class; differences between them have to be taken from the
    // platform passed along.
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
    case GFXCORE_GEN5_75:
        made = new CGen4_5PixelShaderDecomposer(globalData, platform, executionSize, shader, key, symbols);
        break;
    default:
        return RETVAL_FAILURE;
    }
    return CGen4StageDecomposerCommon::FinishCreate(made, out);
}

// Counterpart for the Gen6 key layout. It accepts GFXCORE_GEN6 alone, so a mismatch of key and
// core fails before anything is built.
RETVAL CGen4PixelShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                          const CPixelShader* shader,
                                          const SGen6PixelShaderKernelProgramCacheKey* key,
                                          const CGen4PixelShaderSymbolTable* symbols,
                                          CGen4PixelShaderDecomposer*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_FAILURE;
    }
    CGen4PixelShaderDecomposer* made =
        new CGen6_0PixelShaderDecomposer(globalData, platform, executionSize, shader, key, symbols);
    return CGen4StageDecomposerCommon::FinishCreate(made, out);
}

// Frees the channel decomposer before giving up the object that it was created with, then nulls
// the caller's pointer. A null object is accepted.
void CGen4PixelShaderDecomposer::Delete(CGen4PixelShaderDecomposer*& object)
{
    if (object != nullptr)
    {
        CGen4ChannelSerialShaderDecomposer::Delete(object->m_pChannel);
        object->Release();
    }
    object = nullptr;
}

// The key is kept as an untyped pointer, and m_bGen6Key records which structure it points to. Both
// constructors must set the pair together, since every key question casts on the strength of that
// flag.
CGen4PixelShaderDecomposer::CGen4PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                       unsigned int executionSize, const CPixelShader* shader,
                                                       const SGen4PixelShaderKernelProgramCacheKey* key,
                                                       const CGen4PixelShaderSymbolTable* symbols)
    : CGen4ShaderDecomposer(globalData, platform, executionSize, symbols), m_pShader(shader), m_pKey(key),
      m_bGen6Key(false), m_pPixelSymbols(symbols), m_Stage(kPixelTraits)
{
}

CGen4PixelShaderDecomposer::CGen4PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                       unsigned int executionSize, const CPixelShader* shader,
                                                       const SGen6PixelShaderKernelProgramCacheKey* key,
                                                       const CGen4PixelShaderSymbolTable* symbols)
    : CGen4ShaderDecomposer(globalData, platform, executionSize, symbols), m_pShader(shader), m_pKey(key),
      m_bGen6Key(true), m_pPixelSymbols(symbols), m_Stage(kPixelTraits)
{
}

CGen4PixelShaderDecomposer::~CGen4PixelShaderDecomposer()
{
    CGen4ChannelSerialShaderDecomposer::Delete(m_pChannel);
}

RETVAL CGen4PixelShaderDecomposer::Initialize()
{
    // The base class is initialized first and its result goes through m_Stage, so a failure in
    // either ends the call before a channel decomposer exists.
    const RETVAL result = m_Stage.Prepare(CGen4ShaderDecomposer::Initialize());
    if (!Succeeded(result))
    {
        return result;
    }
    // This comes last because the channel decomposer receives this object. Until it succeeds,
    // Decompose and the spill and fill calls have no channel to forward to.
    return CGen4ChannelSerialShaderDecomposer::Create(GlobalData(), GetPlatform(), GetExecutionSize(),
                                                      SHADER_TYPE_PIXEL, this, m_pPixelSymbols, m_pChannel);
}

RETVAL CGen4_0PixelShaderDecomposer::Initialize()
{
    return CGen4PixelShaderDecomposer::Initialize();
}

RETVAL CGen4_5PixelShaderDecomposer::Initialize()
{
    return CGen4PixelShaderDecomposer::Initialize();
}

// Key questions.

uint32_t CGen4PixelShaderDecomposer::KeyFlags() const
{
    // A null key or a Gen6 key reads as zero, which makes the callers see every Gen4 flag as off.
    return m_pKey != nullptr && !m_bGen6Key ? static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->Flags
                                           : 0;
}

// Packs two key fields into one word, fog in the low byte and position from bit 8 up. Fog 3 and
// position 2 give 3 | 512 = 515. The packing holds as long as fog fits in eight bits.
uint32_t CGen4PixelShaderDecomposer::InputSelection() const
{
    if (m_pKey == nullptr || m_bGen6Key)
    {
        return 0;
    }
    const auto* key = static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey);
    return uint32_t(key->Fog) | uint32_t(key->Position) << 8;
}

// True for GFXCORE_GEN6 and GFXCORE_GEN7.
bool CGen4PixelShaderDecomposer::RenderCore8Or9() const
{
    return GetPlatform().RenderCore == GFXCORE_GEN6 || GetPlatform().RenderCore == GFXCORE_GEN7;
}

// The fog fields sit at different places in the two keys: the enable is bit 0 in the Gen6 flags
// and bit 6 in the Gen4 flags. A missing key means no fog.
bool CGen4PixelShaderDecomposer::FogEnabled() const
{
    if (m_pKey != nullptr && m_bGen6Key)
    {
        return (static_cast<const SGen6PixelShaderKernelProgramCacheKey*>(m_pKey)->Flags & 1u) != 0;
    }
    return (KeyFlags() >> 6 & 1u) != 0;
}

// Two bits, at 1 and 2 in the Gen6 flags and at 7 and 8 in the Gen4 flags. Gen4 flags of 0x100
// shift down to 2, so the mode is 2.
uint32_t CGen4PixelShaderDecomposer::FogMode() const
{
    if (m_pKey != nullptr && m_bGen6Key)
    {
        return static_cast<const SGen6PixelShaderKernelProgramCacheKey*>(m_pKey)->Flags >> 1 & 3u;
    }
    return KeyFlags() >> 7 & 3u;
}

// Two bits, following the mode in either key: 3 and 4 for Gen6, 9 and 10 for Gen4. Gen4 flags of
// 0x400 give source 2.
uint32_t CGen4PixelShaderDecomposer::FogSource() const
{
    if (m_pKey != nullptr && m_bGen6Key)
    {
        return static_cast<const SGen6PixelShaderKernelProgramCacheKey*>(m_pKey)->Flags >> 3 & 3u;
    }
    return KeyFlags() >> 9 & 3u;
}

// The per-sampler questions share one guard: samplers above 15, a missing key and a Gen6 key all
// answer off or zero. The bound also keeps the shift within the width of the field.
bool CGen4PixelShaderDecomposer::GetSamplerColorSpaceConversionEnable(unsigned int sampler) const
{
    if (sampler > 15 || m_pKey == nullptr || m_bGen6Key)
    {
        return false;
    }
    // One bit per sampler, so enables of 0x14 are on for samplers 2 and 4.
    return (static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->ColorSpaceConversionEnables >> sampler &
            1u) != 0;
}

unsigned int CGen4PixelShaderDecomposer::GetSamplerColorSpaceConversionMode(unsigned int sampler) const
{
    if (sampler > 15 || m_pKey == nullptr || m_bGen6Key)
    {
        return 0;
    }
    return static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->ColorSpaceConversionModes >> sampler & 1u;
}

bool CGen4PixelShaderDecomposer::GetSamplerChromaKeyEnable(unsigned int sampler) const
{
    if (sampler > 15 || m_pKey == nullptr || m_bGen6Key)
    {
        return false;
    }
    return (static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->ChromaKeyEnables >> sampler & 1u) != 0;
}

unsigned int CGen4PixelShaderDecomposer::GetSamplerChromaKeyMode(unsigned int sampler) const
{
    if (sampler > 15 || m_pKey == nullptr || m_bGen6Key)
    {
        return 0;
    }
    // Two bits per sampler, unlike the enables. Sampler 3 uses bits 6 and 7, so a field of 0x80
    // gives mode 2, and sampler 15 ends at bit 31.
    return static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->ChromaKeyModes >> (2 * sampler) & 3u;
}

bool CGen4PixelShaderDecomposer::GetForceSampleInstruction(unsigned int sampler) const
{
    if (sampler > 15 || m_pKey == nullptr || m_bGen6Key)
    {
        return false;
    }
    return (static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->ForcePlainSampling >> sampler & 1u) != 0;
}

// The cast doesn't consult m_bGen6Key, so callers must use the overload that matches the key given
// at construction. A null key comes back as null.
void CGen4PixelShaderDecomposer::GetCacheKey(const SGen4PixelShaderKernelProgramCacheKey*& key) const
{
    key = static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey);
}

void CGen4PixelShaderDecomposer::GetCacheKey(const SGen6PixelShaderKernelProgramCacheKey*& key) const
{
    key = static_cast<const SGen6PixelShaderKernelProgramCacheKey*>(m_pKey);
}

// Declaration questions.

SHADER_RESOURCE_TYPE CGen4PixelShaderDecomposer::GetShaderResourceType(unsigned int resource) const
{
    return CGen4StageDecomposerCommon::GetShaderResourceType(m_pShader, resource);
}

bool CGen4PixelShaderDecomposer::IsOutputRegisterIndexed(unsigned int output) const
{
    return CGen4StageDecomposerCommon::IsOutputRegisterIndexed(m_pShader, output);
}

bool CGen4PixelShaderDecomposer::IsInputRegisterIndexed(unsigned int input) const
{
    return CGen4StageDecomposerCommon::IsInputRegisterIndexed(m_pShader, input);
}

unsigned int CGen4PixelShaderDecomposer::GetMaxIndexedInputRegisterNum() const
{
    return CGen4StageDecomposerCommon::GetMaxIndexedInputRegisterNum(m_pShader);
}

unsigned int CGen4PixelShaderDecomposer::GetNumIndexedInputRegisters() const
{
    return CGen4StageDecomposerCommon::GetNumIndexedInputRegisters(m_pShader);
}

bool CGen4PixelShaderDecomposer::UsesScratchSpaceIndirectInputs() const
{
    // Only the eight-wide, single-pass layout with one register per channel can avoid scratch
    // space, and then only while the indexed inputs fit in 16 registers. A highest register of 15
    // gives 16 and stays out of scratch; 16 gives 17 and needs it. Every other layout, or a
    // missing symbol table, answers true.
    if (m_pPixelSymbols != nullptr && m_pPixelSymbols->m_RegistersPerChannel == 1 &&
        m_pPixelSymbols->m_PassCount == 1 && GetExecutionSize() == 8)
    {
        return GetMaxIndexedInputRegisterNum() + 1 > 16;
    }
    return true;
}

bool CGen4PixelShaderDecomposer::NeedsActiveChannel() const
{
    return CGen4StageDecomposerCommon::UsesIndexedOperands(m_pShader);
}

// Labels, counters and maxima.

bool CGen4PixelShaderDecomposer::DecomposingMainFunction() const
{
    // The answer depends on the function last handed to SetCurrentFunction, so it has meaning only
    // once DecomposeFunction has started.
    return m_Stage.DecomposingMainFunction(m_pShader);
}

unsigned int CGen4PixelShaderDecomposer::CurrentShaderFunctionNumber() const
{
    return m_Stage.CurrentShaderFunctionNumber();
}

// Loop, continue and break labels are held in m_Stage. Each push needs a matching pop, or the
// label getters would go on answering for the wrong loop.
RETVAL CGen4PixelShaderDecomposer::PushLoopLabels()
{
    return m_Stage.PushLoopLabels();
}

RETVAL CGen4PixelShaderDecomposer::PopLoopLabels()
{
    return m_Stage.PopLoopLabels();
}

// Labels pushed one at a time, for JIP or for break, are not tracked at this level, so these four
// calls fail and change nothing.
RETVAL CGen4PixelShaderDecomposer::PushOneJIPLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::PopOneJIPLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::PushOneBreakLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::PopOneBreakLabel()
{
    return RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::GetFunctionLabel(unsigned int function, unsigned int& label)
{
    return m_Stage.GetFunctionLabel(function, label);
}

unsigned int CGen4PixelShaderDecomposer::GetLoopLabel() const
{
    return m_Stage.GetLoopLabel();
}

unsigned int CGen4PixelShaderDecomposer::GetContinueLabel() const
{
    return m_Stage.GetContinueLabel();
}

unsigned int CGen4PixelShaderDecomposer::GetBreakLabel() const
{
    return m_Stage.GetBreakLabel();
}

// With no JIP label tracked here, the answer is a constant and not a label to branch to.
unsigned int CGen4PixelShaderDecomposer::GetJIPLabel() const
{
    return 0;
}

bool CGen4PixelShaderDecomposer::NoJIPLabel() const
{
    return false;
}

unsigned int CGen4PixelShaderDecomposer::GetNumTemporaryScratchSpaceWrites() const
{
    return m_Stage.GetNumTemporaryScratchSpaceWrites();
}

unsigned int CGen4PixelShaderDecomposer::GetNumOutputScratchSpaceWrites() const
{
    return m_Stage.GetNumOutputScratchSpaceWrites();
}

unsigned int CGen4PixelShaderDecomposer::GetNumSpillFillScratchSpaceReadWrites() const
{
    return m_Stage.GetNumSpillFillScratchSpaceReadWrites();
}

void CGen4PixelShaderDecomposer::AddTemporaryScratchSpaceWrite()
{
    m_Stage.AddTemporaryScratchSpaceWrite();
}

void CGen4PixelShaderDecomposer::AddOutputScratchSpaceWrite()
{
    m_Stage.AddOutputScratchSpaceWrite();
}

void CGen4PixelShaderDecomposer::AddSpillFillScratchSpaceReadWrite()
{
    m_Stage.AddSpillFillScratchSpaceReadWrite();
}

unsigned int CGen4PixelShaderDecomposer::GetMaxIfDepth() const
{
    return m_Stage.GetMaxIfDepth();
}

unsigned int CGen4PixelShaderDecomposer::GetMaxLoopDepth() const
{
    return m_Stage.GetMaxLoopDepth();
}

void CGen4PixelShaderDecomposer::TrackMaxIfDepth(unsigned int depth)
{
    m_Stage.TrackMaxIfDepth(depth);
}

void CGen4PixelShaderDecomposer::TrackMaxLoopDepth(unsigned int depth)
{
    m_Stage.TrackMaxLoopDepth(depth);
}

// Records the fact on the decomposer, not on the shader. Without a shader the call fails and the
// flag stays as it was.
RETVAL CGen4PixelShaderDecomposer::SetKillsPixel()
{
    if (m_pShader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    m_bKillsPixel = true;
    return RETVAL_SUCCESS;
}

// Spills and fills are forwarded to the channel decomposer, so they fail until Initialize has
// created it.
RETVAL CGen4PixelShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                                  CGen4LIRInstructionList* list, CIterator& position,
                                                  CInstructionList& block, unsigned int firstRegister,
                                                  unsigned int count, unsigned int slot,
                                                  CGen4ShaderSymbolTable* symbolTable)
{
    return m_pChannel != nullptr ? m_pChannel->InsertRegSpill(flags, quarter, list, position, block, firstRegister,
                                                              count, slot, symbolTable)
                                 : RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                                 CGen4LIRInstructionList* list, CIterator& position,
                                                 CInstructionList& block, unsigned int firstRegister,
                                                 unsigned int count, unsigned int slot, bool blockRead,
                                                 CGen4ShaderSymbolTable* symbolTable)
{
    return m_pChannel != nullptr ? m_pChannel->InsertRegFill(flags, quarter, list, position, block, firstRegister,
                                                             count, slot, blockRead, symbolTable)
                                 : RETVAL_FAILURE;
}

// Works on the shader passed in, which need not be the one being decomposed. The workaround wins
// over the shader: when it is set, the answer is false even for a shader that writes depth.
bool CGen4PixelShaderDecomposer::ComputesDepth(const CPixelShader* shader) const
{
    return shader != nullptr && shader->ComputesDepth() && !IsWorkaroundSet(kComputedDepthOffByte, kComputedDepthOffBit);
}

// Functions and instructions.

RETVAL CGen4PixelShaderDecomposer::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    // Has to come before the question on the next line, which is answered from the current
    // function.
    m_Stage.SetCurrentFunction(function);
    const bool main = DecomposingMainFunction();
    // The prolog is an argument of this call, so its instructions are in the list before the first
    // shader instruction is decomposed. Its result travels along, and for other functions success
    // is passed in its place.
    RETVAL result = CGen4StageDecomposerCommon::DecomposeInstructions(*this, function, list,
                                                                      main ? AddProlog(list) : RETVAL_SUCCESS);
    // The epilog is added only to the main function and only after all its instructions have been
    // decomposed without failure.
    if (Succeeded(result) && main)
    {
        result = AddEpilog(list);
    }
    // Runs once the list is complete, so prolog and epilog instructions are treated like the rest.
    // A null list or an earlier failure skips the pass.
    for (unsigned int k = 0; Succeeded(result) && list != nullptr && k < list->GetInstructionCount(); ++k)
    {
        list->GetInstruction(k)->AddUnwrittenDestinationsAsSources();
    }
    return result;
}

RETVAL CGen4PixelShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                             CGen4LIRInstructionList* list)
{
    // This is a local copy, so the change made to its destination further down doesn't alter the
    // shader's instruction list.
    CShaderInstruction instruction;
    const RETVAL read = CGen4StageDecomposerCommon::ReadInstruction(index, instructions, instruction);
    if (!Succeeded(read))
    {
        return read;
    }
    const unsigned int opcode = instruction.GetOpcode();
    // Opcodes 203 to 205 and 206 are taken out before the channel check, so they work without a
    // channel decomposer.
    if (opcode >= 203 && opcode <= 205)
    {
        return DecomposeEvalInstruction(instruction, list);
    }
    if (opcode == 206)
    {
        return DecomposeSyncInstruction(instruction, list);
    }
    if (m_pChannel == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SShaderPrivateBlock* block = m_pShader != nullptr ? m_pShader->GetPrivateBlock() : nullptr;
    // A missing private block counts as having no flow control.
    const bool flowControl = block != nullptr && block->HasFlowControl;
    // The saturate step may be dropped only for a move straight to an output that saturates on
    // write, and only in a shader without flow control. Any other case keeps its modifier and goes
    // through the general path.
    if (opcode == SHADER_OPCODE_MOV && !flowControl &&
        instruction.GetDestinationRegister(0).GetFile() == SHADER_FILE_OUTPUT && m_pShader != nullptr &&
        m_pShader->GetOutputSaturate(instruction.GetDestinationRegister(0).GetRegister()))
    {
        // The render-target write saturates the output.
        SShaderDestinationRegisterToken destination = instruction.GetDestinationRegister(0);
        destination.SetSaturate(false);
        instruction.SetDestinationRegister(0, destination);
        // The edited copy is passed directly. Going through Decompose with the index would read
        // the unedited instruction from the list, and the modifier would be back.
        return m_pChannel->DecomposeUnarySIMDInstruction(instruction, list);
    }
    return m_pChannel->Decompose(index, instructions, list);
}

// This version rejects opcodes 203 to 205, and the failure is handed back through Decompose.
RETVAL CGen4PixelShaderDecomposer::DecomposeEvalInstruction(const CShaderInstruction&, CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::DecomposeSyncInstruction(const CShaderInstruction&, CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

// This version emits nothing and fails, which makes DecomposeFunction fail for the main function;
// a decomposer for a given core has to supply its own epilog.
RETVAL CGen4PixelShaderDecomposer::AddEpilog(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderDecomposer::LineAntiAliasing(CGen4LIRInstructionList*, unsigned int)
{
    return RETVAL_FAILURE;
}

// Operand helpers.

unsigned int CGen4PixelShaderDecomposer::Passes() const
{
    // Capped at two because the register pairs used by the helpers hold an entry for two passes.
    // Without a symbol table there are no passes, so loops over them do nothing.
    const unsigned int passes = m_pPixelSymbols != nullptr ? m_pPixelSymbols->m_PassCount : 0;
    return passes > 2 ? 2 : passes;
}

// Registers per channel for an operand. Any stored value other than 2 is treated as 1.
unsigned int CGen4PixelShaderDecomposer::Width() const
{
    return m_pPixelSymbols != nullptr && m_pPixelSymbols->m_RegistersPerChannel == 2 ? 2 : 1;
}

uint32_t CGen4PixelShaderDecomposer::PassHeader(unsigned int p) const
{
    if (m_pPixelSymbols == nullptr)
    {
        return 0;
    }
    // The first pass uses the common header, and so do all passes when the SIMD32 control-flow
    // flag is set. Otherwise any later pass reads entry 1.
    return p == 0 || m_pPixelSymbols->m_Gen6SIMD32WithControlFlow != 0 ? m_pPixelSymbols->m_HeaderRegister
                                                                       : m_pPixelSymbols->m_PassHeaderRegisters[1];
}

// Returns pointers into the symbol table, not copies, one per pass. They stay valid only as long
// as the table does. An index outside the 9 by 4 pool gives the zero registers.
CGen4PixelShaderDecomposer::SValue CGen4PixelShaderDecomposer::SourceSlot(unsigned int s, unsigned int c) const
{
    if (m_pPixelSymbols == nullptr || s >= 9 || c >= 4)
    {
        return {{kNoRegisters, kNoRegisters}};
    }
    const auto& entry = m_pPixelSymbols->m_ConstantBroadcastPool[s][c];
    return {{entry[0], entry[1]}};
}

// Same scheme as SourceSlot over another pool, with five slots instead of nine.
CGen4PixelShaderDecomposer::SValue CGen4PixelShaderDecomposer::DestinationSlot(unsigned int s, unsigned int c) const
{
    if (m_pPixelSymbols == nullptr || s >= 5 || c >= 4)
    {
        return {{kNoRegisters, kNoRegisters}};
    }
    const auto& entry = m_pPixelSymbols->m_SystemValuePool[s][c];
    return {{entry[0], entry[1]}};
}

CGen4PixelShaderDecomposer::SValue CGen4PixelShaderDecomposer::Interpolation(unsigned int k) const
{
    if (m_pPixelSymbols == nullptr || k >= 5)
    {
        return {{kNoRegisters, kNoRegisters}};
    }
    const auto& entry = m_pPixelSymbols->m_InterpolationRegisters[k];
    // The result is ordered by payload, not by pass. If payload 0 belongs to pass 1, the first
    // pointer is the table's entry 1. The mask keeps the index inside the two entries.
    return {{entry[m_pPixelSymbols->GetPassForPayload(0) & 1], entry[m_pPixelSymbols->GetPassForPayload(1) & 1]}};
}

const uint32_t* CGen4PixelShaderDecomposer::Payload(const uint32_t (&perPass)[2][2], unsigned int p) const
{
    // Maps the payload to its pass before indexing. Without a symbol table the payload number
    // itself is used, reduced to 0 or 1.
    return perPass[(m_pPixelSymbols != nullptr ? m_pPixelSymbols->GetPassForPayload(p) : p) & 1];
}

// Finds the registers of one component of a shader register for both passes. A file with no map, a
// register past its count or a component above 3 ends in the zero registers, so the caller sees no
// error.
CGen4PixelShaderDecomposer::SValue CGen4PixelShaderDecomposer::ArrayEntry(SHADER_REGISTER_FILE file, unsigned int r,
                                                                          unsigned int c) const
{
    const CGen4PixelShaderSymbolTable* t = m_pPixelSymbols;
    if (t == nullptr || c >= 4)
    {
        return {{kNoRegisters, kNoRegisters}};
    }
    const uint32_t* map = nullptr;
    unsigned int count = 0;
    switch (file)
    {
    case SHADER_FILE_TEMPORARY:
        map = t->m_pTemporaryRegisterMap;
        count = t->m_TemporaryRegisterCount;
        break;
    case SHADER_FILE_INPUT:
        map = t->m_pInputRegisterMap;
        count = t->m_InputRegisterCount;
        break;
    case SHADER_FILE_OUTPUT:
        map = t->m_pOutputRegisterMap;
        count = t->m_OutputRegisterCount;
        break;
    // Other register files leave the map null, and the test below turns that into the fallback.
    default:
        break;
    }
    if (map == nullptr || r >= count)
    {
        return {{kNoRegisters, kNoRegisters}};
    }
    // Each pointer addresses the first register of the component in its pass. For two-register
    // operands the setters read the next element too, so entries that differ only in the last
    // index must be neighbours.
    return {{&map[t->MapIndex(r, c, 0, 0)], &map[t->MapIndex(r, c, 1, 0)]}};
}

// Finishes an instruction for pass p and hands it to the list. The caller gives up its reference:
// with a null list the instruction is released here, so it must not be touched after a failure.
RETVAL CGen4PixelShaderDecomposer::Emit(CGen4LIRInstruction* instruction, unsigned int p,
                                        CGen4LIRInstructionList* list) const
{
    // Resets all flags, so any flags set before this call are lost.
    instruction->m_Flags = g_cInitGen4LIRInstructionFlags;
    // The second pass of an instruction up to 16 wide gets quarter control 2; a 32-wide one covers
    // both halves and keeps 0, as does the first pass.
    instruction->m_QuarterControl = p == 0 ? 0 : (instruction->m_ExecutionSize <= 16 ? 2 : 0);
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

void CGen4PixelShaderDecomposer::SetSource(CGen4LIRInstruction& instruction, unsigned int k, const uint32_t* registers)
{
    // Here k counts register operands, and RegSource turns it into the operand's real index.
    const unsigned int source = instruction.RegSource(k);
    // Copies as many registers as the operand holds, so the array passed in must have at least
    // that many.
    for (unsigned int r = 0; r < instruction.m_pSourceSize[source]; ++r)
    {
        instruction.m_pSourceSlots[instruction.m_pSourceFirstSlot[source] + r] = registers[r];
    }
}

// Destination twin of SetSource. The operand sizes must already be set up, as they decide how many
// slots are written.
void CGen4PixelShaderDecomposer::SetDest(CGen4LIRInstruction& instruction, unsigned int k, const uint32_t* registers)
{
    const unsigned int dest = instruction.RegDest(k);
    for (unsigned int r = 0; r < instruction.m_pDestSize[dest]; ++r)
    {
        instruction.m_pDestSlots[instruction.m_pDestFirstSlot[dest] + r] = registers[r];
    }
}

// Unlike SetSource, k is the operand's own index and isn't passed through RegSource. A single slot
// is written.
void CGen4PixelShaderDecomposer::SetFlagSource(CGen4LIRInstruction& instruction, unsigned int k, uint32_t flag)
{
    instruction.m_pSourceSlots[instruction.m_pSourceFirstSlot[k]] = flag;
}

void CGen4PixelShaderDecomposer::SetFlagDest(CGen4LIRInstruction& instruction, unsigned int k, uint32_t flag)
{
    instruction.m_pDestSlots[instruction.m_pDestFirstSlot[k]] = flag;
}

// Emits one copy per pass, each as wide as the registers per channel. It stops at the first
// failure, so a copy for the first pass may already be in the list. With no passes it succeeds and
// emits nothing.
RETVAL CGen4PixelShaderDecomposer::EmitCopy(CGen4LIRInstructionList* list, const SValue& to, const SValue& from) const
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* copy = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYREG, GetExecutionSize(),
                                                            Width(), copy);
        if (Succeeded(result))
        {
            SetDest(*copy, 0, to.pass[p]);
            SetSource(*copy, 0, from.pass[p]);
            // Emit takes over the copy, so nothing is released here on failure.
            result = Emit(copy, p, list);
        }
    }
    return result;
}

CGen4PixelShaderDecomposer::SOutputRoles CGen4PixelShaderDecomposer::ScanOutputs() const
{
    // All roles start as zero. Register 0 is also a real register, so the has flags must be
    // checked before a register number is used.
    SOutputRoles roles{};
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    // GetHighest is inclusive, and the test for declarations comes first so that an empty set
    // never enters the loop.
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        for (unsigned int c = 0; c < 4; ++c)
        {
            const unsigned int usage = record.GetUsage(c);
            // All three depth usages fill the same role. If several components declare depth, the
            // last one scanned is kept.
            if (usage == SHADER_USAGE_DEPTH || usage == SHADER_USAGE_DEPTH_GREATER_EQUAL ||
                usage == SHADER_USAGE_DEPTH_LESS_EQUAL)
            {
                roles.hasDepth = true;
                roles.depthRegister = r;
                roles.depthComponent = c;
            }
            else if (usage == SHADER_USAGE_COLOR && record.GetUsageIndex(c) < 2)
            {
                roles.hasColor[record.GetUsageIndex(c)] = true;
                roles.colorRegister[record.GetUsageIndex(c)] = r;
            }
        }
    }
    return roles;
}

} // namespace GHAL3D
