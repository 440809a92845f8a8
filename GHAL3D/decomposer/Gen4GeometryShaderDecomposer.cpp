// CGen4GeometryShaderDecomposer: factories and lifetime, the stage questions (through the shared stage
// machinery), the emission analysis (flow position, look-ahead, static primitive count), the
// per-function and per-instruction drivers, the copy shader, and the instruction builders of the
// prolog, emission, stream output and vertex header.
#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

#include <vector>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Both constructors hand this same value to m_Stage, so the two key variants start with identical
// stage settings.
constexpr SStageDecomposerTraits kGeometryTraits = {0, false, false};

// A cut counts as an emission here although it adds no vertex. Code that counts vertices therefore
// has to test the opcode again, as CalculateNumPrimitives and Decompose do.
bool IsEmission(unsigned int opcode)
{
    return opcode == SHADER_OPCODE_CUT || opcode == SHADER_OPCODE_EMIT || opcode == SHADER_OPCODE_EMIT_THEN_CUT;
}

// Instruction `index` of the list; absent (no array, past the count, a null token): empty and success.
RETVAL ReadAt(CShaderInstructionList* instructions, unsigned int index, CShaderInstruction& instruction)
{
    // The reset comes first, so a reused object never shows the previous instruction when nothing
    // is read. The result alone does not tell a missing token from a real one, which is why the
    // callers bound their index with Count.
    instruction = CShaderInstruction();
    const uint8_t* token = instructions != nullptr && index < instructions->GetInstructionCount()
                               ? instructions->GetInstructionPointer(index)
                               : nullptr;
    return token != nullptr ? instruction.ReadFromStream(token) : RETVAL_SUCCESS;
}

// A null list counts as empty, so the loops below run zero times on it and need no null test of
// their own.
unsigned int Count(CShaderInstructionList* instructions)
{
    return instructions != nullptr ? instructions->GetInstructionCount() : 0;
}

// Hardware topology and vertices per primitive of an output topology; false for one without.
bool OutputTopologyForm(unsigned int topology, uint32_t& hardware, unsigned int& vertices)
{
    // On false both outputs keep the values they came in with; Initialize passes zeros and then
    // fails. As an example, topology 12 gives hardware code 5 with 3 vertices, and topology 0
    // gives code 1 with 1 vertex. IsStrip has to stay in step with this table, since the primitive
    // count uses the vertex number from here and the strip rule from there.
    switch (topology)
    {
    case 0: hardware = 1; vertices = 1; return true;
    case 2: hardware = 2; vertices = 2; return true;
    case 4: hardware = 3; vertices = 2; return true;
    case 10: hardware = 4; vertices = 3; return true;
    case 12: hardware = 5; vertices = 3; return true;
    case 19: hardware = 14; vertices = 3; return true;
    case 20:
    case 21: hardware = 15; vertices = 3; return true;
    default: return false;
    }
}

// In these two topologies neighbouring primitives share vertices, so once the first primitive is
// complete each further vertex completes another. In the others a primitive needs its full set of
// new vertices.
bool IsStrip(unsigned int topology)
{
    return topology == 4 || topology == 12;
}

} // namespace

// The value is six bits wide and straddles two key bytes: the upper half of Byte173 gives bits 0
// to 3 and the low two bits of Byte174 give bits 4 and 5. With Byte173 = 0x30 and Byte174 = 0x01
// the result is 3 | 16 = 19.
uint32_t GeometryKeyDrawTopology(const SGen4GeometryShaderKernelProgramCacheKey& key)
{
    return (uint32_t(key.Byte173) >> 4 & 0xFu) | (uint32_t(key.Byte174) & 3u) << 4;
}

// The render core picks the class; a core outside the four listed fails here. out is cleared at
// the start and set only after Initialize has succeeded, so a caller never receives a half-built
// object. On success the caller owns one reference and gives it back through Delete.
RETVAL CGen4GeometryShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                             const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                             const SGen4GeometryShaderKernelProgramCacheKey* key,
                                             const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                             bool countPrimitives, CGen4GeometryShaderDecomposer*& out)
{
    out = nullptr;
    CGen4GeometryShaderDecomposer* made = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        made = new CGen4_0GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key,
                                                   symbols, copyShader, countPrimitives);
        break;
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        made = new CGen4_5GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key,
                                                   symbols, copyShader, countPrimitives);
        break;
    case GFXCORE_GEN5_75:
        made = new CGen5_75GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key,
                                                    symbols, copyShader, countPrimitives);
        break;
    default:
        return RETVAL_FAILURE;
    }
    if (made == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // This reference must exist before Initialize runs: it is the one Delete drops on the failure
    // path and the one the caller takes over on success.
    made->AddRef();
    const RETVAL result = made->Initialize(executionSize);
    if (!Succeeded(result))
    {
        Delete(made);
        return result;
    }
    out = made;
    return result;
}

// This overload takes the other key type and serves a single render core, so there is no class to
// choose. The ownership rules are those of the first overload: one reference for the caller on
// success, a null out on failure.
RETVAL CGen4GeometryShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                             const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                             const SGen6GeometryShaderKernelProgramCacheKey* key,
                                             const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                             bool countPrimitives, bool urbOutput, CGen4GeometryShaderDecomposer*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_FAILURE;
    }
    CGen4GeometryShaderDecomposer* made = new CGen6_0GeometryShaderDecomposer(
        globalData, platform, executionSize, shader, streamOutput, key, symbols, copyShader, countPrimitives, urbOutput);
    if (made == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    made->AddRef();
    const RETVAL result = made->Initialize(executionSize);
    if (!Succeeded(result))
    {
        Delete(made);
        return result;
    }
    out = made;
    return result;
}

// Gives up one reference instead of destroying the object outright, so other holders keep it
// alive. The caller's pointer is nulled in either case, and a null pointer is accepted.
void CGen4GeometryShaderDecomposer::Delete(CGen4GeometryShaderDecomposer*& object)
{
    if (object != nullptr)
    {
        object->Release();
    }
    object = nullptr;
}

// m_pKey can point to either key type, and m_bGen6Key is the only record of which one it is. The
// two constructors differ in that flag alone, and it has to be tested before m_pKey is cast, as
// Initialize does.
CGen4GeometryShaderDecomposer::CGen4GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                             unsigned int executionSize, const CGeometryShader* shader,
                                                             const CStreamOutput* streamOutput,
                                                             const SGen4GeometryShaderKernelProgramCacheKey* key,
                                                             const CGen4GeometryShaderSymbolTable* symbols,
                                                             bool copyShader, bool countPrimitives)
    : CGen4ShaderDecomposer(globalData, platform, executionSize, symbols), m_pShader(shader),
      m_pStreamOutput(streamOutput), m_pKey(key), m_bGen6Key(false), m_pGeometrySymbols(symbols),
      m_Stage(kGeometryTraits), m_bCopyShader(copyShader), m_bCountPrimitives(countPrimitives)
{
}

CGen4GeometryShaderDecomposer::CGen4GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                             unsigned int executionSize, const CGeometryShader* shader,
                                                             const CStreamOutput* streamOutput,
                                                             const SGen6GeometryShaderKernelProgramCacheKey* key,
                                                             const CGen4GeometryShaderSymbolTable* symbols,
                                                             bool copyShader, bool countPrimitives)
    : CGen4ShaderDecomposer(globalData, platform, executionSize, symbols), m_pShader(shader),
      m_pStreamOutput(streamOutput), m_pKey(key), m_bGen6Key(true), m_pGeometrySymbols(symbols),
      m_Stage(kGeometryTraits), m_bCopyShader(copyShader), m_bCountPrimitives(countPrimitives)
{
}

// The channel-parallel decomposer is created in Initialize with this object as its parent, and its
// reference is given back here. Delete accepts null, so an object whose Initialize failed early
// can be destroyed the same way.
CGen4GeometryShaderDecomposer::~CGen4GeometryShaderDecomposer()
{
    CGen4ChannelParallelShaderDecomposer::Delete(m_pChannel);
}

CGen4_5GeometryShaderDecomposer::CGen4_5GeometryShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, const CGeometryShader* shader,
    const CStreamOutput* streamOutput, const SGen4GeometryShaderKernelProgramCacheKey* key,
    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader, bool countPrimitives)
    : CGen4GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key, symbols,
                                    copyShader, countPrimitives)
{
    // The payload is expected only when there is stream output and the shader is not merely
    // counting primitives. The block below can take that back, never grant it.
    m_bSVBIPayload = !countPrimitives && streamOutput != nullptr;
    if (m_bSVBIPayload && key != nullptr && IsWorkaroundSet(19, 1))
    {
        const uint32_t draw = GeometryKeyDrawTopology(*key);
        const unsigned int input = shader != nullptr ? shader->GetInputPrimitive() : 0;
        // Both conditions have to hold for the payload to be dropped. With Byte173 = 0x30 and the
        // low bits of Byte174 clear, draw is 3: input primitive 2 then clears the flag, while
        // input primitive 3 leaves it set.
        if ((draw == 3 || draw == 8) && (input == 1 || input == 2 || input == 5 || input == 6))
        {
            m_bSVBIPayload = false;
        }
    }
}

RETVAL CGen4_0GeometryShaderDecomposer::Initialize(unsigned int executionSize)
{
    return CGen4GeometryShaderDecomposer::Initialize(executionSize);
}

RETVAL CGen4_5GeometryShaderDecomposer::Initialize(unsigned int executionSize)
{
    return CGen4GeometryShaderDecomposer::Initialize(executionSize);
}

// Builds in dependency order: base class, stage tables, channel-parallel decomposer, then the
// emission state that Decompose advances. The topology is checked last, so an unsupported one
// fails only after the channel decomposer exists; the destructor releases that.
RETVAL CGen4GeometryShaderDecomposer::Initialize(unsigned int)
{
    RETVAL result = CGen4ShaderDecomposer::Initialize();
    if (!Succeeded(result))
    {
        return result;
    }
    // m_Stage is constructed without a way to report failure, so its allocation is checked here
    // before anything relies on its labels or counters.
    if (!m_Stage.Ready())
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    result = CGen4ChannelParallelShaderDecomposer::Create(GlobalData(), GetPlatform(), GetExecutionSize(), this,
                                                          m_pGeometrySymbols, m_pChannel);
    if (!Succeeded(result))
    {
        return result;
    }
    m_UrbWriteControl = kComplete | kUsed | kAllocate;
    m_PrimitiveInfo = kPrimitiveStart;
    m_Flow = SGeometryFlowPosition();
    m_Snapshot = SGeometryFlowPosition();
    // A main function that calls a subroutine: boundaries are tracked at run time.
    const auto* functions = m_pShader != nullptr ? m_pShader->GetFunctions() : nullptr;
    // Only function 0, the main function, is scanned, and a missing function table or an empty
    // slot simply skips the scan. The first call found settles the question.
    if (functions != nullptr && functions->GetCount() != 0 && functions->GetElement(0) != nullptr)
    {
        CShaderInstructionList* main = functions->GetElement(0)->GetInstructionList();
        for (unsigned int i = 0; i < Count(main); ++i)
        {
            CShaderInstruction instruction;
            result = ReadAt(main, i, instruction);
            // A read failure ends the scan but not the method. The failing result stays in
            // `result`, the remaining fields are still filled in, and the failure is returned at
            // the end.
            if (!Succeeded(result))
            {
                break;
            }
            if (instruction.GetOpcode() == SHADER_OPCODE_CALL)
            {
                m_bDynamic = true;
                break;
            }
        }
    }
    m_bPreviousOpen = false;
    m_bCurrentOpen = false;
    m_EmittedVertices = 0;
    m_VerticesSinceCut = 0;
    // Bits 2 to 6 of m_PrimitiveInfo hold the hardware topology. The 5 is a placeholder: the whole
    // word is assigned again once the output topology is known, and the placeholder survives only
    // if that lookup fails.
    m_PrimitiveInfo = (m_PrimitiveInfo & ~0x7Cu) | 5u << 2;
    m_VerticesPerPrimitive = 0;
    // On these two cores the primitive ID flags are forced off and m_bVertexOutput is left as it
    // was. On the others the key decides, through bits 0, 1 and 3 of its Flags byte.
    if (RenderCore8Or9())
    {
        m_bPrimitiveIDWriteBack = false;
        m_bPrimitiveIDOutput = false;
    }
    else if (m_pKey != nullptr && !m_bGen6Key)
    {
        // The cast is valid only because the branch has already excluded the other key type
        // through m_bGen6Key.
        const uint8_t flags = static_cast<const SGen4GeometryShaderKernelProgramCacheKey*>(m_pKey)->Flags;
        m_bVertexOutput = (flags & 1u) != 0;
        m_bPrimitiveIDWriteBack = (flags & 2u) != 0;
        m_bPrimitiveIDOutput = (flags & 8u) != 0;
    }
    uint32_t hardware = 0;
    unsigned int vertices = 0;
    if (!OutputTopologyForm(OutputTopology(), hardware, vertices))
    {
        // The low two bits of the result are cleared before the failure code is merged in, so the
        // remaining bits of the earlier result are kept.
        return (result & ~3u) | RETVAL_FAILURE;
    }
    m_VerticesPerPrimitive = vertices;
    // With one vertex per primitive each vertex both starts and ends its primitive, so both marks
    // are set from the beginning. Otherwise only the start is marked. Topology 12, for instance,
    // gives kPrimitiveStart | 5 << 2, that is, the start mark plus 20.
    m_PrimitiveInfo = hardware == 1 ? kPrimitiveStart | kPrimitiveEnd | hardware << 2 : kPrimitiveStart | hardware << 2;
    return result;
}

// Stage questions.

SHADER_RESOURCE_TYPE CGen4GeometryShaderDecomposer::GetShaderResourceType(unsigned int resource) const
{
    return CGen4StageDecomposerCommon::GetShaderResourceType(m_pShader, resource);
}

bool CGen4GeometryShaderDecomposer::IsOutputRegisterIndexed(unsigned int output) const
{
    return CGen4StageDecomposerCommon::IsOutputRegisterIndexed(m_pShader, output);
}

// Both tests are needed: an execution size below 5 answers false even when operands are indexed.
bool CGen4GeometryShaderDecomposer::NeedsActiveChannel() const
{
    return GetExecutionSize() >= 5 && CGen4StageDecomposerCommon::UsesIndexedOperands(m_pShader);
}

bool CGen4GeometryShaderDecomposer::DecomposingMainFunction() const
{
    return m_Stage.DecomposingMainFunction(m_pShader);
}

unsigned int CGen4GeometryShaderDecomposer::CurrentShaderFunctionNumber() const
{
    return m_Stage.CurrentShaderFunctionNumber();
}

RETVAL CGen4GeometryShaderDecomposer::PushLoopLabels()
{
    return m_Stage.PushLoopLabels();
}

RETVAL CGen4GeometryShaderDecomposer::PopLoopLabels()
{
    return m_Stage.PopLoopLabels();
}

RETVAL CGen4GeometryShaderDecomposer::GetFunctionLabel(unsigned int function, unsigned int& label)
{
    return m_Stage.GetFunctionLabel(function, label);
}

unsigned int CGen4GeometryShaderDecomposer::GetLoopLabel() const
{
    return m_Stage.GetLoopLabel();
}

unsigned int CGen4GeometryShaderDecomposer::GetContinueLabel() const
{
    return m_Stage.GetContinueLabel();
}

unsigned int CGen4GeometryShaderDecomposer::GetBreakLabel() const
{
    return m_Stage.GetBreakLabel();
}

unsigned int CGen4GeometryShaderDecomposer::GetNumTemporaryScratchSpaceWrites() const
{
    return m_Stage.GetNumTemporaryScratchSpaceWrites();
}

unsigned int CGen4GeometryShaderDecomposer::GetNumOutputScratchSpaceWrites() const
{
    return m_Stage.GetNumOutputScratchSpaceWrites();
}

unsigned int CGen4GeometryShaderDecomposer::GetNumSpillFillScratchSpaceReadWrites() const
{
    return m_Stage.GetNumSpillFillScratchSpaceReadWrites();
}

void CGen4GeometryShaderDecomposer::AddTemporaryScratchSpaceWrite()
{
    m_Stage.AddTemporaryScratchSpaceWrite();
}

void CGen4GeometryShaderDecomposer::AddOutputScratchSpaceWrite()
{
    m_Stage.AddOutputScratchSpaceWrite();
}

void CGen4GeometryShaderDecomposer::AddSpillFillScratchSpaceReadWrite()
{
    m_Stage.AddSpillFillScratchSpaceReadWrite();
}

void CGen4GeometryShaderDecomposer::TrackMaxIfDepth(unsigned int depth)
{
    m_Stage.TrackMaxIfDepth(depth);
}

void CGen4GeometryShaderDecomposer::TrackMaxLoopDepth(unsigned int depth)
{
    m_Stage.TrackMaxLoopDepth(depth);
}

// Zero is returned both when nothing is declared and when register 0 is the highest one declared,
// so the value alone does not prove that an input exists.
unsigned int CGen4GeometryShaderDecomposer::GetMaxInputAttribute() const
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    return inputs != nullptr && inputs->HasDeclarations() ? inputs->GetHighest() : 0;
}

// Only forwards to the channel-parallel decomposer, which counts the access itself before it
// builds the code. Counting here as well would enter each access twice. Before Initialize has
// created m_pChannel the call fails.
RETVAL CGen4GeometryShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags& flags,
                                                     G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list,
                                                     CIterator& position, CInstructionList& block,
                                                     unsigned int firstRegister, unsigned int count,
                                                     unsigned int slot, CGen4ShaderSymbolTable* symbolTable)
{
    return m_pChannel != nullptr ? m_pChannel->InsertRegSpill(flags, quarter, list, position, block, firstRegister,
                                                              count, slot, symbolTable)
                                 : RETVAL_FAILURE;
}

RETVAL CGen4GeometryShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags& flags,
                                                    G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list,
                                                    CIterator& position, CInstructionList& block,
                                                    unsigned int firstRegister, unsigned int count,
                                                    unsigned int slot, bool blockRead,
                                                    CGen4ShaderSymbolTable* symbolTable)
{
    return m_pChannel != nullptr ? m_pChannel->InsertRegFill(flags, quarter, list, position, block, firstRegister,
                                                             count, slot, blockRead, symbolTable)
                                 : RETVAL_FAILURE;
}

unsigned int CGen4GeometryShaderDecomposer::GetSVBIPostIncrementStepValue() const
{
    return 0xFFFFFFFFu;
}

// The three position steps add no instruction here and report success, so a sequence that runs
// them simply goes on.
RETVAL CGen4GeometryShaderDecomposer::Initialize4DNDCSpacePosition(CGen4LIRInstructionList*)
{
    return RETVAL_SUCCESS;
}

RETVAL CGen4GeometryShaderDecomposer::Copy4DNDCSpacePosition(CGen4LIRInstructionList*)
{
    return RETVAL_SUCCESS;
}

RETVAL CGen4GeometryShaderDecomposer::Copy4DNDCSpacePosition(CGen4LIRInstructionList*, unsigned int)
{
    return RETVAL_SUCCESS;
}

// Shader facts.

bool CGen4GeometryShaderDecomposer::ReadsPrimitiveID() const
{
    const SShaderPrivateBlock* block = m_pShader != nullptr ? m_pShader->GetPrivateBlock() : nullptr;
    return block != nullptr && block->DeclaresPrimitiveID;
}

unsigned int CGen4GeometryShaderDecomposer::MaxOutputVertices() const
{
    return m_pShader != nullptr ? m_pShader->GetMaxOutputVertexCount() : 0;
}

// Without a shader the answer is 1, a value OutputTopologyForm does not accept. Initialize
// therefore fails for a null shader at the topology check rather than building something from
// defaults.
unsigned int CGen4GeometryShaderDecomposer::OutputTopology() const
{
    return m_pShader != nullptr ? m_pShader->GetOutputTopology() : 1;
}

unsigned int CGen4GeometryShaderDecomposer::InputPrimitive() const
{
    return m_pShader != nullptr ? m_pShader->GetInputPrimitive() : 0;
}

// The test is for GFXCORE_GEN6 and GFXCORE_GEN7, whatever the numbers in the name suggest.
// Initialize uses it to ignore the key's primitive ID flags, and DecomposeFunction uses it to
// decide whether a call found earlier still counts.
bool CGen4GeometryShaderDecomposer::RenderCore8Or9() const
{
    return GetPlatform().RenderCore == GFXCORE_GEN6 || GetPlatform().RenderCore == GFXCORE_GEN7;
}

bool CGen4GeometryShaderDecomposer::HasDeclaredOutputs() const
{
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    return outputs != nullptr && outputs->HasDeclarations();
}

bool CGen4GeometryShaderDecomposer::IsOutputDeclared(unsigned int r) const
{
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    return outputs != nullptr && outputs->IsDeclared(r);
}

// Zero can mean register 0 or no outputs at all; HasDeclaredOutputs tells the two apart.
unsigned int CGen4GeometryShaderDecomposer::HighestOutput() const
{
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    return outputs != nullptr ? outputs->GetHighest() : 0;
}

// Turns a sparse slot number into a dense index. If slots 0 and 2 are declared, slot 2 gives 1,
// because only slot 0 lies below it. The slot itself is not tested, so an undeclared slot 1 gives
// 1 as well. Without stream output the loop does not run and the result is 0.
unsigned int CGen4GeometryShaderDecomposer::DeclaredSlotsBelow(unsigned int slot) const
{
    unsigned int k = 0;
    for (unsigned int b = 0; b < slot && m_pStreamOutput != nullptr; ++b)
    {
        k += m_pStreamOutput->IsSlotDeclared(b) ? 1 : 0;
    }
    return k;
}

// Entries that name no register, and null entries, are left out, so the result can be smaller than
// GetNumEntries. Three entries of which one carries kNoRegister give 2.
unsigned int CGen4GeometryShaderDecomposer::StreamedEntries() const
{
    unsigned int e = 0;
    for (unsigned int i = 0; m_pStreamOutput != nullptr && i < m_pStreamOutput->GetNumEntries(); ++i)
    {
        const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
        e += entry != nullptr && entry->Register != kNoRegister ? 1 : 0;
    }
    return e;
}

// A register qualifies only if all four components carry the position usage; one that shares its
// register with another usage is passed over. The lowest qualifying register wins, and kNoRegister
// means there is none, so test for that value before using the result as an index.
unsigned int CGen4GeometryShaderDecomposer::PositionOutput() const
{
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        bool position = true;
        for (unsigned int c = 0; c < 4; ++c)
        {
            position = position && record.GetUsage(c) == SHADER_USAGE_POSITION;
        }
        if (position)
        {
            return r;
        }
    }
    return kNoRegister;
}

// Registers of the table.

uint32_t CGen4GeometryShaderDecomposer::PayloadHeader() const
{
    return Table() != nullptr ? Table()->m_HeaderRegister : 0;
}

uint32_t CGen4GeometryShaderDecomposer::Staging(unsigned int slot, unsigned int part) const
{
    return Table() != nullptr ? Table()->OperandRegister(slot, part) : 0;
}

// Like the other register getters here, this returns 0 without a table or for an index out of
// range and reports no error, so a wrong index shows up only as register 0 in the generated code.
uint32_t CGen4GeometryShaderDecomposer::Work(unsigned int k) const
{
    return Table() != nullptr && k < 2 ? Table()->TemporaryPoolRegister(0, k) : 0;
}

uint32_t CGen4GeometryShaderDecomposer::WorkGroup1() const
{
    return Table() != nullptr ? Table()->TemporaryPoolRegister(1, 0) : 0;
}

uint32_t CGen4GeometryShaderDecomposer::Flag(unsigned int k) const
{
    return Table() != nullptr ? Table()->FlagRegister(k) : 0;
}

uint32_t CGen4GeometryShaderDecomposer::OutputRegister(unsigned int r) const
{
    // The lookup's own result is dropped. Starting from 0 means that a lookup that leaves reg
    // alone yields the same answer as a missing table.
    uint32_t reg = 0;
    if (Table() != nullptr)
    {
        Table()->GetOutputRegister(r, reg);
    }
    return reg;
}

uint32_t CGen4GeometryShaderDecomposer::InputRegister(unsigned int r) const
{
    uint32_t reg = 0;
    if (Table() != nullptr)
    {
        Table()->GetInputRegister(r, reg);
    }
    return reg;
}

uint32_t CGen4GeometryShaderDecomposer::History(unsigned int slot, unsigned int r) const
{
    const CGen4GeometryShaderSymbolTable* t = Table();
    // Three separate conditions guard the access: the slot must exist, r must lie within the size
    // shared by all pools, and that slot's pool must have been allocated. A failure of any of them
    // gives 0.
    if (t == nullptr || slot >= CGen4GeometryShaderSymbolTable::kVertexDataPools || r >= t->m_VertexDataPoolSize ||
        t->m_pVertexDataPools[slot] == nullptr)
    {
        return 0;
    }
    return t->m_pVertexDataPools[slot][r];
}

uint32_t CGen4GeometryShaderDecomposer::URBHeader() const
{
    return Table() != nullptr ? Table()->m_URBWriteHeaderRegister : 0;
}

uint32_t CGen4GeometryShaderDecomposer::PrimitiveInfoRegister() const
{
    return Table() != nullptr ? Table()->m_PrimitiveControlRegister : 0;
}

uint32_t CGen4GeometryShaderDecomposer::VUEHeader(unsigned int k) const
{
    return Table() != nullptr && k < 2 ? Table()->m_VertexHeaderRegisters[k] : 0;
}

uint32_t CGen4GeometryShaderDecomposer::ReciprocalW() const
{
    return Table() != nullptr ? Table()->m_InverseWRegister : 0;
}

uint32_t CGen4GeometryShaderDecomposer::PrimitiveIDRegister() const
{
    return Table() != nullptr ? Table()->m_PrimitiveIDRegisters[0] : 0;
}

uint32_t CGen4GeometryShaderDecomposer::InputPrimitiveID(unsigned int vertex) const
{
    return Table() != nullptr && vertex < 6 ? Table()->m_InputPrimitiveIDRegisters[vertex] : 0;
}

uint32_t CGen4GeometryShaderDecomposer::SVBIRegister(unsigned int slot) const
{
    return Table() != nullptr && slot < 4 ? Table()->m_StreamBufferIndexRegisters[slot] : 0;
}

// Emission analysis.

void CGen4GeometryShaderDecomposer::FlowControlDecode(const CShaderInstruction& instruction,
                                                      SGeometryFlowPosition& position) const
{
    // Moves a flow position past one instruction. Decompose applies it to m_Flow for real progress
    // and to a copy for its look-ahead, so it may change nothing but the position passed in.
    // m_Snapshot, the position at the last finished emission, is only read.
    switch (instruction.GetOpcode())
    {
    case 102:
    case 103:
    case 104:
    case 105:
        ++position.ifDepth;
        break;
    case 106:
        // An else matters when it belongs to an if that was already open at the last finished
        // emission, because code after it then lies in the alternative branch. With a snapshot
        // depth of 1, an else at depth 1 sets the flag; one at depth 2 belongs to an if opened
        // since and does not.
        if (position.ifDepth <= m_Snapshot.ifDepth)
        {
            position.elseFlag = true;
        }
        break;
    case 107:
        --position.ifDepth;
        break;
    case 108:
    case 124:
    case 126:
    case 128:
        ++position.loopDepth;
        break;
    case 109:
    case 125:
    case 127:
    case 129:
        --position.loopDepth;
        // A break or continue affects only the rest of its loop, so both marks end where the loop
        // ends. They are plain flags, not counters, so leaving an inner loop also clears a mark
        // set in an outer one.
        position.breakFlag = false;
        position.continueFlag = false;
        break;
    case 110:
    case 111:
        position.continueFlag = true;
        break;
    case 112:
    case 113:
    case 114:
        position.breakFlag = true;
        break;
    case 115:
    case 116:
        // No case here clears this flag again. Code that wants to know about calls from a given
        // point on has to reset its own copy first, as DetermineHasFlowControl does.
        position.callFlag = true;
        break;
    case 117:
        position.returnFlag = true;
        break;
    case 118:
    case 119:
        position.returnFlag = false;
        break;
    default:
        break;
    }
}

// Answers whether some emission in the list lies under flow control, in which case primitive
// boundaries have to be tracked at run time. It works on a copy of m_Flow, so the real position
// does not move. The shader's own flag gives a quick exit, and an unreadable instruction ends the
// scan with false.
bool CGen4GeometryShaderDecomposer::DetermineHasFlowControl(CShaderInstructionList* instructions)
{
    const SShaderPrivateBlock* block = m_pShader != nullptr ? m_pShader->GetPrivateBlock() : nullptr;
    if (block == nullptr || !block->HasFlowControl)
    {
        return false;
    }
    SGeometryFlowPosition position = m_Flow;
    position.callFlag = false;
    position.elseFlag = false;
    for (unsigned int i = 0; i < Count(instructions); ++i)
    {
        CShaderInstruction instruction;
        if (!Succeeded(ReadAt(instructions, i, instruction)))
        {
            return false;
        }
        if (IsEmission(instruction.GetOpcode()))
        {
            // IF, EMIT reaches the emission at ifDepth 1 and gives true. IF, ENDIF, EMIT is back
            // at depth 0 and scans on. elseFlag needs no test, since an else lies inside an open
            // if, whose depth is already counted.
            if (position.ifDepth != 0 || position.loopDepth != 0 || position.continueFlag || position.breakFlag ||
                position.returnFlag || position.callFlag)
            {
                return true;
            }
            continue;
        }
        FlowControlDecode(instruction, position);
    }
    return false;
}

// Walks the instructions once and counts the primitives they complete, which works only if every
// emission lies at the top level. The count goes into m_StaticPrimitiveCount, which is zeroed
// first. If the vertex limit is zero or too small for a single primitive, the answer is 0 with
// success.
RETVAL CGen4GeometryShaderDecomposer::CalculateNumPrimitives(CShaderInstructionList* instructions)
{
    m_StaticPrimitiveCount = 0;
    const unsigned int v = m_VerticesPerPrimitive;
    if (MaxOutputVertices() == 0 || MaxOutputVertices() < v || v == 0)
    {
        return RETVAL_SUCCESS;
    }
    const bool strip = IsStrip(OutputTopology());
    // Stack of the opcodes whose constructs are still open. Keeping the opcode, not just a depth,
    // lets a closing instruction pop only its own kind of opener.
    std::vector<unsigned int> open;
    unsigned int c = 0;
    unsigned int count = 0;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < Count(instructions); ++i)
    {
        CShaderInstruction instruction;
        const RETVAL read = ReadAt(instructions, i, instruction);
        if (!Succeeded(read))
        {
            result = read;
            break;
        }
        const unsigned int opcode = instruction.GetOpcode();
        const unsigned int top = open.empty() ? 0 : open.back();
        switch (opcode)
        {
        case 102: case 103: case 104: case 105: case 108: case 120: case 124: case 126: case 128:
            open.push_back(opcode);
            continue;
        case 107:
            // Any of the four if forms is closed by the same endif, hence a range test instead of
            // the exact match used for the loop forms.
            if (top >= 102 && top <= 105)
            {
                open.pop_back();
            }
            continue;
        case 109: case 123: case 125: case 127: case 129:
        {
            // The later pairs are numbered so that the closer follows its opener: 125 closes 124.
            // The pairs 108/109 and 120/123 are named explicitly, the latter because its numbers
            // are not adjacent. A closer that does not match the top leaves the stack alone.
            const unsigned int opener = opcode == 109 ? 108 : opcode == 123 ? 120 : opcode - 1;
            if (!open.empty() && top == opener)
            {
                open.pop_back();
            }
            continue;
        }
        default:
            break;
        }
        if (!IsEmission(opcode))
        {
            continue;
        }
        // Inside an open construct the number of executions is not known here, so a static count
        // would be meaningless. The partial count is discarded, and the failure makes
        // DecomposeFunction stop before the prolog.
        if (!open.empty())
        {
            m_StaticPrimitiveCount = 0;
            return RETVAL_FAILURE;
        }
        if (opcode == SHADER_OPCODE_EMIT)
        {
            ++c;
            // For a strip each vertex from the v-th on completes a primitive. With v = 3, five
            // emits in a row give 3 primitives. Other topologies are counted at the cut instead.
            count += strip && c >= v ? 1 : 0;
        }
        else if (opcode == SHADER_OPCODE_CUT)
        {
            // Vertices that do not fill a primitive are dropped by the integer division: seven
            // vertices with v = 3 give 2. Strips add nothing here because their primitives were
            // counted emit by emit.
            count += strip ? 0 : c / v;
            c = 0;
        }
        else
        {
            // This instruction's own vertex belongs to the primitive being closed, so it is added
            // before c is reset. With v = 3 and c = 2 it completes one primitive in either kind of
            // topology.
            const unsigned int emitted = c + 1;
            count += strip ? (emitted >= v ? 1 : 0) : emitted / v;
            c = 0;
        }
    }
    // The end of the code acts as a final cut, so vertices emitted since the last one still count.
    // Strips need no such step.
    if (!strip)
    {
        count += c / v;
    }
    m_StaticPrimitiveCount = count;
    if (!open.empty())
    {
        return (result & ~3u) | RETVAL_FAILURE;
    }
    return result;
}

// Functions and instructions.

RETVAL CGen4GeometryShaderDecomposer::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    // The stage must know the current function first, because DecomposingMainFunction answers from
    // it. The prolog, copy shader and epilog all hang on that answer.
    m_Stage.SetCurrentFunction(function);
    CShaderInstructionList* instructions = function != nullptr ? function->GetInstructionList() : nullptr;
    const bool main = DecomposingMainFunction();
    RETVAL result = RETVAL_SUCCESS;
    if (main)
    {
        // A call found by Initialize stays decisive on most cores. On the two cores RenderCore8Or9
        // names, the scan decides afresh and may also set the flag back to false. This has to
        // precede decomposition, since Decompose reads m_bDynamic for each emission.
        if (!(m_bDynamic && !RenderCore8Or9()))
        {
            m_bDynamic = DetermineHasFlowControl(instructions);
        }
        // The count is taken before the prolog is added, so it is in place when the prolog is
        // built, and a shader that cannot be counted fails without one.
        if (m_bCountPrimitives)
        {
            result = CalculateNumPrimitives(instructions);
        }
        if (Succeeded(result))
        {
            result = AddProlog(list);
        }
    }
    if (Succeeded(result))
    {
        if (!m_bCopyShader)
        {
            const unsigned int m = MaxOutputVertices();
            // A shader that may not emit enough vertices for one primitive produces no output, so
            // its body is skipped: with 3 vertices per primitive, a limit of 2 decomposes nothing.
            // The prolog and epilog are still added.
            if (m != 0 && m >= m_VerticesPerPrimitive)
            {
                for (unsigned int i = 0; i < Count(instructions) && Succeeded(result); ++i)
                {
                    result = Decompose(i, instructions, list);
                }
            }
        }
        else if (main)
        {
            result = CreateCopyShader(instructions, list);
        }
    }
    if (Succeeded(result) && main && !m_bCopyShader && !m_bEpilogSuppressed)
    {
        result = AddEpilog(list);
    }
    // The finishing pass starts at index 0 after everything has been appended, so prolog and
    // epilog instructions go through it too. Sources are completed before intermediate registers
    // are assigned, and the first failure stops the pass.
    for (unsigned int k = 0; Succeeded(result) && list != nullptr && k < list->GetInstructionCount(); ++k)
    {
        CGen4LIRInstruction* instruction = list->GetInstruction(k);
        instruction->AddUnwrittenDestinationsAsSources();
        result = instruction->OptimizePayloadHeader();
        if (Succeeded(result))
        {
            result = instruction->AssignIntermediateDestinationRegisters(
                static_cast<const CGen4ChannelParallelShaderSymbolTable*>(m_pGeometrySymbols));
        }
    }
    return result;
}

// Translates one instruction. An emission first looks ahead to learn whether a cut or another
// emission follows, since its builder needs to know; everything else goes to the channel-parallel
// decomposer. The method also moves m_Flow and m_Snapshot on, so a function's instructions must be
// passed in program order, once each.
RETVAL CGen4GeometryShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                                CGen4LIRInstructionList* list)
{
    CShaderInstruction instruction;
    RETVAL result = ReadAt(instructions, index, instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int opcode = instruction.GetOpcode();
    const bool emission = IsEmission(opcode);
    // The look-ahead moves this copy; m_Flow stays at the current instruction so the two can be
    // compared.
    SGeometryFlowPosition s = m_Flow;
    bool cutFollows = false;
    bool emitFollows = false;
    bool leftIf = false;
    bool leftLoop = false;
    unsigned int end = Count(instructions);
    if (emission)
    {
        // What follows this emission, up to the next cut or emission.
        for (unsigned int j = index + 1; j < Count(instructions); ++j)
        {
            CShaderInstruction next;
            if (!Succeeded(ReadAt(instructions, j, next)))
            {
                end = j;
                break;
            }
            // The code has entered a deeper loop than the one at the last finished emission, so
            // what preceded this emission may differ from one iteration to the next. The previous
            // boundary is therefore marked open.
            if (m_Snapshot.loopDepth < s.loopDepth)
            {
                m_bPreviousOpen = true;
            }
            const unsigned int following = next.GetOpcode();
            if (following == SHADER_OPCODE_CUT)
            {
                // A cut in the alternative branch cannot follow this emission, so it counts only
                // if no such else was crossed or the if has been left again. Take IF, EMIT, EMIT,
                // ELSE, CUT, ENDIF, EMIT and the second EMIT: the else sets elseFlag, the CUT is
                // passed over, ENDIF sets leftIf, and the last EMIT sets emitFollows.
                cutFollows = cutFollows || !s.elseFlag || leftIf;
            }
            else if (following == SHADER_OPCODE_EMIT || following == SHADER_OPCODE_EMIT_THEN_CUT)
            {
                emitFollows = emitFollows || !s.elseFlag || leftIf;
            }
            else
            {
                FlowControlDecode(next, s);
            }
            // Updated after the tests above, so leaving the if takes effect from the next
            // instruction on. Both marks stay set even if another if or loop is entered later.
            leftIf = leftIf || m_Flow.ifDepth > s.ifDepth;
            leftLoop = leftLoop || m_Flow.loopDepth > s.loopDepth;
            if (cutFollows || emitFollows)
            {
                end = j;
                break;
            }
        }
        // The end of the code closes the primitive, so a last emit is treated as if a cut
        // followed. For code without run-time tracking the next steps take this back, because
        // nothing is emitted afterwards.
        if (opcode == SHADER_OPCODE_EMIT && !cutFollows && !emitFollows && OutputTopology() != 0)
        {
            cutFollows = true;
        }
        // A follower was found, but flow control lies between it and this emission, so whether it
        // is reached is known only at run time. The boundary is marked open, and the flag becomes
        // m_bPreviousOpen for the next emission. One-vertex primitives are left out, as each
        // vertex is complete by itself.
        if ((cutFollows || emitFollows) && m_VerticesPerPrimitive >= 2 &&
            (m_Flow.ifDepth < s.ifDepth || m_Snapshot.loopDepth != s.loopDepth ||
             m_Snapshot.continueFlag != s.continueFlag || m_Snapshot.breakFlag != s.breakFlag || leftIf || leftLoop ||
             s.callFlag || s.returnFlag || s.elseFlag))
        {
            m_bCurrentOpen = true;
        }
        // A cut matters only if something comes after it. EMIT, CUT at the end of the list clears
        // the flag, while EMIT, CUT, EMIT keeps it. The search is coarse: a second cut also counts
        // as something further.
        if (cutFollows && !m_bDynamic && opcode != SHADER_OPCODE_EMIT_THEN_CUT)
        {
            bool further = false;
            for (unsigned int j = end + 1; j < Count(instructions) && !further; ++j)
            {
                CShaderInstruction next;
                if (!Succeeded(ReadAt(instructions, j, next)))
                {
                    break;
                }
                further = IsEmission(next.GetOpcode());
            }
            cutFollows = further;
        }
        if (!m_bDynamic && opcode != SHADER_OPCODE_CUT)
        {
            const unsigned int n = m_EmittedVertices;
            const unsigned int m = MaxOutputVertices();
            const unsigned int v = m_VerticesPerPrimitive;
            // Once the vertex limit is reached nothing can follow, whatever the instructions say.
            // With a limit of 4 and m_EmittedVertices at 3, 3 + 1 >= 4 clears both flags. This
            // needs a static vertex count, which is why dynamic code is excluded.
            if (n + 1 >= m || (v != 0 && m_VerticesSinceCut < v && n > m - m % v))
            {
                cutFollows = false;
                emitFollows = false;
            }
        }
    }
    switch (opcode)
    {
    case SHADER_OPCODE_CUT:
        result = DecomposeCutInstruction(instruction, list);
        break;
    case SHADER_OPCODE_EMIT:
        result = DecomposeEmitInstruction(cutFollows, emitFollows, instruction, list);
        break;
    case SHADER_OPCODE_EMIT_THEN_CUT:
        // The separate cut is built only if something may come after it, which with run-time
        // tracking is always assumed. The vertex goes first and is told that a cut follows. As the
        // last emission of static code it becomes a plain emit with nothing following.
        if (cutFollows || emitFollows || m_bDynamic)
        {
            result = DecomposeEmitInstruction(true, false, instruction, list);
            if (Succeeded(result))
            {
                result = DecomposeCutInstruction(instruction, list);
            }
        }
        else
        {
            result = DecomposeEmitInstruction(false, false, instruction, list);
        }
        break;
    default:
        // The channel-parallel decomposer gets the index and the list, not the decoded
        // instruction, and reads it again itself.
        result = m_pChannel != nullptr ? m_pChannel->Decompose(index, instructions, list) : RETVAL_FAILURE;
        break;
    }
    if (Succeeded(result))
    {
        if (!emission)
        {
            FlowControlDecode(instruction, m_Flow);
        }
        else
        {
            // An emission does not move the flow position; it becomes the new reference point
            // instead. Its open mark is passed to the next emission, and elseFlag is cleared in
            // both positions because an else crossed before this point says nothing about what
            // follows.
            m_bPreviousOpen = m_bCurrentOpen;
            m_bCurrentOpen = false;
            m_Snapshot = m_Flow;
            m_Snapshot.elseFlag = false;
            m_Flow.elseFlag = false;
        }
    }
    // Reset only now, so the look-ahead and the builders still had the count from before the cut.
    // It happens on failure too.
    if (opcode == SHADER_OPCODE_CUT || opcode == SHADER_OPCODE_EMIT_THEN_CUT)
    {
        m_VerticesSinceCut = 0;
    }
    return result;
}

// The copy shader ignores the instruction list. It does the stream output write, sets the
// primitive information and ends with the URB write. That order is required, because the last
// write ends the thread.
RETVAL CGen4GeometryShaderDecomposer::CreateCopyShader(CShaderInstructionList*, CGen4LIRInstructionList* list)
{
    RETVAL result = StreamOutputBufferWrite(0, 0, false, false, true, list);
    if (Succeeded(result))
    {
        // One vertex that is a whole primitive: start and end marks with hardware topology 1, the
        // same word Initialize builds for topology 0. It must be set before WriteUrbPrimitiveInfo
        // is called.
        m_PrimitiveInfo = kPrimitiveStart | kPrimitiveEnd | 1u << 2;
        result = WriteUrbPrimitiveInfo(list);
    }
    if (Succeeded(result))
    {
        // Unlike the initial control value this one leaves out kAllocate and carries kEndOfThread,
        // as no further entry is needed after the last write.
        m_UrbWriteControl = kComplete | kUsed | kEndOfThread;
        result = UrbWrite(true, list);
    }
    return result;
}

// Builders.

RETVAL CGen4GeometryShaderDecomposer::Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list)
{
    // The builders hand their instruction over for good. With no list to take it, it is released
    // here, so they need no cleanup after a failed Append.
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

RETVAL CGen4GeometryShaderDecomposer::EmitCopy(uint32_t to, uint32_t from, CGen4LIRInstructionList* list)
{
    return EmitCopy({{to, 0}}, {{from, 0}}, 0, 0, list);
}

// An execution size of 0 means the shader's own size and copies one register; any other value
// copies both registers of the pair at that size. That is why the two-register overload above can
// fill the second member with 0: it is never read.
RETVAL CGen4GeometryShaderDecomposer::EmitCopy(const SPair& to, const SPair& from, unsigned int executionSize,
                                               uint8_t flags, CGen4LIRInstructionList* list)
{
    const unsigned int size = executionSize == 0 ? 1 : 2;
    CGen4CommonDataMovementInstruction* copy = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        GetPlatform(), GEN4_COMMONIL_COPYREG, executionSize == 0 ? GetExecutionSize() : executionSize, size, copy);
    if (!Succeeded(result))
    {
        return result;
    }
    copy->m_Flags.Value = flags;
    for (unsigned int p = 0; p < size; ++p)
    {
        Src(*copy, 0, p) = from.r[p];
        Dst(*copy, 0, p) = to.r[p];
    }
    return Append(copy, list);
}

// Zero initialisation carries meaning: an executionSize of 0 makes MakeCP use the shader's size,
// and a sourceCount of 0 means no source is set. Callers adjust the returned step before emitting
// it.
CGen4GeometryShaderDecomposer::SCPStep CGen4GeometryShaderDecomposer::CP(GEN4_CPIL_OPCODE opcode,
                                                                          uint32_t destination, uint32_t mask)
{
    SCPStep step{};
    step.opcode = opcode;
    step.destination = destination;
    step.mask = mask;
    step.swizzle[0] = kIdentity;
    step.swizzle[1] = kIdentity;
    step.predicateSwizzle = kIdentity;
    step.size = 1;
    return step;
}

CGen4GeometryShaderDecomposer::SCPStep CGen4GeometryShaderDecomposer::CP(GEN4_CPIL_OPCODE opcode,
                                                                          uint32_t destination, uint32_t mask,
                                                                          uint32_t source, uint32_t swizzle,
                                                                          uint32_t immediate)
{
    SCPStep step = CP(opcode, destination, mask);
    step.sourceCount = 1;
    step.source[0] = source;
    step.swizzle[0] = swizzle;
    step.immediate = immediate;
    return step;
}

// Creates the instruction and fills only the operands its opcode really has, so a step may carry
// values that are not used. The instruction is returned without being added to a list, and the
// caller then owns it.
RETVAL CGen4GeometryShaderDecomposer::MakeCP(const SCPStep& step, CGen4CPALUInstruction*& out) const
{
    const unsigned int executionSize = step.executionSize == 0 ? GetExecutionSize() : step.executionSize;
    RETVAL result =
        CGen4CPALUInstruction::Create(GetPlatform(), step.opcode, executionSize, step.size, step.predicated, out);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen4CPALUInstruction& i = *out;
    if (i.m_FlagSourceCount != 0)
    {
        // A predicate comes from flag 0, the same flag the compare builders write. When there is a
        // flag source, entry 0 of the swizzles belongs to it.
        FlagSrc(i) = Flag(0);
        i.m_pSwizzle[0] = step.predicateSwizzle;
    }
    i.SetPredicateInverse(step.inverse);
    // The loop stops at the smaller of the two counts: surplus sources in the step are ignored,
    // and sources the step does not supply stay as Create left them.
    for (unsigned int k = 0; k < step.sourceCount && k < i.m_RegSourceCount; ++k)
    {
        SetSource(i, k, step.source[k], step.swizzle[k]);
    }
    if (i.m_ImmediateCount != 0)
    {
        i.m_pImmediates[0] = step.immediate;
    }
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        for (unsigned int p = 0; p < DstSize(i, d); ++p)
        {
            // Wide destinations use consecutive registers: destination 40 with size 2 writes 40
            // and 41. The caller must have registers that lie next to each other; MakeGS takes an
            // explicit pair instead.
            Dst(i, d, p) = step.destination + p;
        }
        i.m_pWriteMask[i.RegDest(d)] = step.mask;
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::EmitCP(const SCPStep& step, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* instruction = nullptr;
    const RETVAL result = MakeCP(step, instruction);
    return Succeeded(result) ? Append(instruction, list) : result;
}

// Compares a register with a constant and leaves the outcome in flag 0, overwriting the previous
// compare. Whatever depends on the result, such as EmitIf, has to be emitted before the next
// compare.
RETVAL CGen4GeometryShaderDecomposer::EmitCompare(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison,
                                                  uint32_t source, uint32_t swizzle, uint32_t immediate,
                                                  CGen4LIRInstructionList* list, uint32_t flagMask)
{
    CGen4CPComparisonInstruction* compare = nullptr;
    RETVAL result = CGen4CPComparisonInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), compare);
    if (!Succeeded(result))
    {
        return result;
    }
    FlagDst(*compare) = Flag(0);
    compare->m_pWriteMask[0] = flagMask;
    SetSource(*compare, 0, source, swizzle);
    result = compare->ConvertRegSourceToImmediate(1, immediate, 0);
    if (!Succeeded(result))
    {
        // The instruction has not been handed to Append yet, so this path has to release it
        // itself.
        compare->Release();
        return result;
    }
    compare->SetComparison(comparison);
    return Append(compare, list);
}

// Same flag 0 as EmitCompare, but with two register operands and no flag mask: the write mask
// stays as Create set it.
RETVAL CGen4GeometryShaderDecomposer::EmitCompareRegisters(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison,
                                                           uint32_t a, uint32_t aSwizzle, uint32_t b,
                                                           uint32_t bSwizzle, CGen4LIRInstructionList* list)
{
    CGen4CPComparisonInstruction* compare = nullptr;
    const RETVAL result = CGen4CPComparisonInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), compare);
    if (!Succeeded(result))
    {
        return result;
    }
    FlagDst(*compare) = Flag(0);
    SetSource(*compare, 0, a, aSwizzle);
    SetSource(*compare, 1, b, bSwizzle);
    compare->SetComparison(comparison);
    return Append(compare, list);
}

// Flag 0 is filled in as both flag destination and flag source. MakeGS uses each only if the
// opcode has such an operand, so the defaults do no harm to opcodes without flags.
CGen4GeometryShaderDecomposer::SGSStep CGen4GeometryShaderDecomposer::GS(GEN4_GSIL_OPCODE opcode,
                                                                          uint32_t destination, uint32_t mask,
                                                                          uint32_t source, uint32_t immediate) const
{
    SGSStep step{};
    step.opcode = opcode;
    step.executionSize = GetExecutionSize();
    step.size = 1;
    step.destination = Pair(destination);
    step.mask = mask;
    step.source = Pair(source);
    step.swizzle = kIdentity;
    step.immediate = immediate;
    step.flagDestination = Flag(0);
    step.flagSource = Flag(0);
    step.flagSwizzle = kIdentity;
    return step;
}

RETVAL CGen4GeometryShaderDecomposer::MakeGS(const SGSStep& step, CGen4GSALUInstruction*& out) const
{
    const RETVAL result = CGen4GSALUInstruction::Create(GetPlatform(), step.opcode, step.executionSize, step.size, out);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen4GSALUInstruction& i = *out;
    if (i.m_FlagDestCount != 0)
    {
        FlagDst(i) = step.flagDestination;
    }
    if (i.m_FlagSourceCount != 0)
    {
        FlagSrc(i) = step.flagSource;
        i.m_pSwizzle[0] = step.flagSwizzle;
    }
    for (unsigned int k = 0; k < i.m_RegSourceCount; ++k)
    {
        // Only the first source takes the step's swizzle. Later ones read the second pair with the
        // identity swizzle, and a third source would read that same pair again.
        const SPair& from = k == 0 ? step.source : step.second;
        // A pair holds two registers, so the extra bound keeps a wider operand from reading past
        // it.
        for (unsigned int p = 0; p < i.m_pSourceSize[i.RegSource(k)] && p < 2; ++p)
        {
            Src(i, k, p) = from.r[p];
        }
        i.m_pSwizzle[i.RegSource(k)] = k == 0 ? step.swizzle : kIdentity;
    }
    if (i.m_RegDestCount != 0)
    {
        for (unsigned int p = 0; p < DstSize(i, 0) && p < 2; ++p)
        {
            Dst(i, 0, p) = step.destination.r[p];
        }
        i.m_pWriteMask[i.RegDest(0)] = step.mask;
    }
    if (i.m_ImmediateCount != 0)
    {
        i.m_pImmediates[0] = step.immediate;
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::EmitGS(const SGSStep& step, CGen4LIRInstructionList* list)
{
    CGen4GSALUInstruction* instruction = nullptr;
    const RETVAL result = MakeGS(step, instruction);
    return Succeeded(result) ? Append(instruction, list) : result;
}

// Groups `count` single registers into one operand of `count` parts. Without `into` the register
// numbers stay the same and only the grouping changes; with it, the array must hold `count`
// entries too. EmitSplit is the reverse.
RETVAL CGen4GeometryShaderDecomposer::EmitJoin(const uint32_t* registers, unsigned int count,
                                               CGen4LIRInstructionList* list, unsigned int executionSize,
                                               const uint32_t* into)
{
    CGen4CommonJoinInstruction* join = nullptr;
    const RETVAL result = CGen4CommonJoinInstruction::Create(
        GetPlatform(), GEN4_COMMONIL_JOINREG, executionSize == 0 ? GetExecutionSize() : executionSize, 1, count, join);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < count; ++p)
    {
        Src(*join, p) = registers[p];
        Dst(*join, 0, p) = into != nullptr ? into[p] : registers[p];
    }
    return Append(join, list);
}

RETVAL CGen4GeometryShaderDecomposer::EmitSplit(const uint32_t* registers, unsigned int count,
                                                CGen4LIRInstructionList* list, unsigned int executionSize)
{
    CGen4CommonSplitInstruction* split = nullptr;
    const RETVAL result = CGen4CommonSplitInstruction::Create(GetPlatform(), GEN4_COMMONIL_SPLITREG_FIXED,
                                                              executionSize == 0 ? GetExecutionSize() : executionSize,
                                                              count, 1, split);
    if (!Succeeded(result))
    {
        return result;
    }
    // One source of `count` parts becomes `count` separate destinations under the same register
    // numbers, which undoes an in-place EmitJoin of the same array.
    for (unsigned int p = 0; p < count; ++p)
    {
        Src(*split, 0, p) = registers[p];
        Dst(*split, p) = registers[p];
    }
    return Append(split, list);
}

// The condition is flag 0 as the last compare left it, and the swizzle picks its components. Each
// if needs its own EmitEndif from the caller; the nesting is not checked here.
RETVAL CGen4GeometryShaderDecomposer::EmitIf(CGen4LIRInstructionList* list, uint32_t swizzle)
{
    CGen4CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result =
        CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_IF_F, GetExecutionSize(), 1, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    FlagSrc(*flow) = Flag(0);
    flow->m_pSwizzle[0] = swizzle;
    return Append(flow, list);
}

RETVAL CGen4GeometryShaderDecomposer::EmitElse(CGen4LIRInstructionList* list)
{
    CGen4CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result =
        CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_ELSE, GetExecutionSize(), 1, flow);
    return Succeeded(result) ? Append(flow, list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::EmitEndif(CGen4LIRInstructionList* list)
{
    CGen4CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result =
        CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_ENDIF, GetExecutionSize(), 1, flow);
    return Succeeded(result) ? Append(flow, list) : result;
}

// Tests a field of the primitive information register and opens an if on the outcome. The caller
// adds the body and closes it with EmitEndif.
RETVAL CGen4GeometryShaderDecomposer::IfPrimitiveInfo(uint32_t swizzle, SHADER_COMPARISON comparison,
                                                      uint32_t immediate, CGen4LIRInstructionList* list)
{
    const RETVAL result = EmitCompare(GEN4_CPIL_UCMP, comparison, PrimitiveInfoRegister(), swizzle, immediate, list);
    return Succeeded(result) ? EmitIf(list) : result;
}

// Takes the ID from the given input vertex. Vertices 0 to 5 have a register; from 6 on
// InputPrimitiveID gives 0 and the copy would read register 0, so the caller has to keep the
// vertex in range.
RETVAL CGen4GeometryShaderDecomposer::CopyPrimitiveID(unsigned int vertex, CGen4LIRInstructionList* list)
{
    return EmitCopy(PrimitiveIDRegister(), InputPrimitiveID(vertex), list);
}

} // namespace GHAL3D
