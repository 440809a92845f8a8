// CGen4VertexShaderDecomposer: factories and lifetime, the stage questions, the per-function and
// per-instruction drivers, the prolog, the register moves, the pass-through kernel and the instruction
// builders the prolog and epilog share.
#include "GHAL3D/decomposer/Gen4VertexShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4LIRInstructionTables.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Both constructors hand this one value to m_Stage, so an object made with the generation 4 key
// and one made with the generation 6 key run the shared stage machinery with the same traits.
constexpr SStageDecomposerTraits kVertexTraits = {0, false, true};

} // namespace

RETVAL CGen4VertexShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                           const CVertexShader* shader,
                                           const SGen4VertexShaderKernelProgramCacheKey* key,
                                           const CGen4VertexShaderSymbolTable* symbols,
                                           CGen4VertexShaderDecomposer*& out)
{
    // Nulled before the switch so that the default case, which returns without touching it, still
    // leaves the caller with a null pointer.
    out = nullptr;
    CGen4VertexShaderDecomposer* made = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        made = new CGen4_0VertexShaderDecomposer(globalData, platform, executionSize, shader, key, symbols);
        break;
    // Two cores share one class here. GFXCORE_GEN6 and GFXCORE_GEN7 have no case and fail in
    // default: an object for the generation 6 key comes from the second constructor, not from this
    // factory.
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        made = new CGen4_5VertexShaderDecomposer(globalData, platform, executionSize, shader, key, symbols);
        break;
    case GFXCORE_GEN5_75:
        made = new CGen5_75VertexShaderDecomposer(globalData, platform, executionSize, shader, key, symbols);
        break;
    default:
        return RETVAL_FAILURE;
    }
    // The constructors do not make the channel decomposer; Initialize does. An object that skipped
    // this step would answer Decompose, InsertRegSpill and InsertRegFill with RETVAL_FAILURE.
    return CGen4StageDecomposerCommon::FinishCreate(made, out);
}

void CGen4VertexShaderDecomposer::Delete(CGen4VertexShaderDecomposer*& object)
{
    if (object != nullptr)
    {
        object->Release();
    }
    object = nullptr;
}

// Shader, key and symbol table are kept as plain pointers and the destructor of this class deletes
// none of them, so they must outlive the object. The table is passed to the base and also kept
// here under its vertex type, because the header and constant registers are read through that
// type.
CGen4VertexShaderDecomposer::CGen4VertexShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                         unsigned int executionSize, const CVertexShader* shader,
                                                         const SGen4VertexShaderKernelProgramCacheKey* key,
                                                         const CGen4VertexShaderSymbolTable* symbols)
    : CGen4ShaderDecomposer(globalData, platform, executionSize, symbols), m_pShader(shader), m_pKey(key),
      m_bGen6Key(false), m_pVertexSymbols(symbols), m_Stage(kVertexTraits)
{
}

// m_pKey is untyped, so m_bGen6Key is the one record of which key structure it points to. It has
// to match the constructor used, since KeyFlags and KeyElements cast on the strength of it.
CGen4VertexShaderDecomposer::CGen4VertexShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                         unsigned int executionSize, const CVertexShader* shader,
                                                         const SGen6VertexShaderKernelProgramCacheKey* key,
                                                         const CGen4VertexShaderSymbolTable* symbols)
    : CGen4ShaderDecomposer(globalData, platform, executionSize, symbols), m_pShader(shader), m_pKey(key),
      m_bGen6Key(true), m_pVertexSymbols(symbols), m_Stage(kVertexTraits)
{
}

CGen4VertexShaderDecomposer::~CGen4VertexShaderDecomposer()
{
    CGen4ChannelParallelShaderDecomposer::Delete(m_pChannel);
}

RETVAL CGen4VertexShaderDecomposer::Initialize()
{
    // The base Initialize runs first, as the argument, and Prepare receives its result. When the
    // combined result is a failure, m_pChannel stays null.
    const RETVAL result = m_Stage.Prepare(CGen4ShaderDecomposer::Initialize());
    if (!Succeeded(result))
    {
        return result;
    }
    // The channel decomposer is given this object, which owns it and deletes it in its destructor,
    // along with the same symbol table, so both resolve registers from one source.
    return CGen4ChannelParallelShaderDecomposer::Create(GlobalData(), GetPlatform(), GetExecutionSize(), this,
                                                        m_pVertexSymbols, m_pChannel);
}

RETVAL CGen4_0VertexShaderDecomposer::Initialize()
{
    return CGen4VertexShaderDecomposer::Initialize();
}

RETVAL CGen4_5VertexShaderDecomposer::Initialize()
{
    return CGen4VertexShaderDecomposer::Initialize();
}

RETVAL CGen5_75VertexShaderDecomposer::Initialize()
{
    return CGen4VertexShaderDecomposer::Initialize();
}

// Questions.

SHADER_RESOURCE_TYPE CGen4VertexShaderDecomposer::GetShaderResourceType(unsigned int resource) const
{
    return CGen4StageDecomposerCommon::GetShaderResourceType(m_pShader, resource);
}

bool CGen4VertexShaderDecomposer::IsOutputRegisterIndexed(unsigned int output) const
{
    return CGen4StageDecomposerCommon::IsOutputRegisterIndexed(m_pShader, output);
}

bool CGen4VertexShaderDecomposer::NeedsActiveChannel() const
{
    // The size is tested first: at execution size 4 the answer is false whatever the shader
    // indexes, at 8 it depends on the shader's indexed operands.
    return GetExecutionSize() >= 5 && CGen4StageDecomposerCommon::UsesIndexedOperands(m_pShader);
}

bool CGen4VertexShaderDecomposer::DecomposingMainFunction() const
{
    return m_Stage.DecomposingMainFunction(m_pShader);
}

unsigned int CGen4VertexShaderDecomposer::CurrentShaderFunctionNumber() const
{
    return m_Stage.CurrentShaderFunctionNumber();
}

RETVAL CGen4VertexShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags& flags,
                                                   G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list,
                                                   CIterator& position, CInstructionList& block,
                                                   unsigned int firstRegister, unsigned int count, unsigned int slot,
                                                   CGen4ShaderSymbolTable* symbolTable)
{
    // m_pChannel is null until Initialize has succeeded, so a spill requested earlier is a failure
    // and not a null call.
    return m_pChannel != nullptr ? m_pChannel->InsertRegSpill(flags, quarter, list, position, block, firstRegister,
                                                              count, slot, symbolTable)
                                 : RETVAL_FAILURE;
}

RETVAL CGen4VertexShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags& flags,
                                                  G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list,
                                                  CIterator& position, CInstructionList& block,
                                                  unsigned int firstRegister, unsigned int count, unsigned int slot,
                                                  bool blockRead, CGen4ShaderSymbolTable* symbolTable)
{
    return m_pChannel != nullptr ? m_pChannel->InsertRegFill(flags, quarter, list, position, block, firstRegister,
                                                             count, slot, blockRead, symbolTable)
                                 : RETVAL_FAILURE;
}

uint32_t CGen4VertexShaderDecomposer::KeyFlags() const
{
    // The cast holds only for the generation 4 key. With a generation 6 key, or none, the result
    // is 0, which callers see as every flag unset; a derived class using the other key has to read
    // its own structure.
    return m_pKey != nullptr && !m_bGen6Key ? static_cast<const SGen4VertexShaderKernelProgramCacheKey*>(m_pKey)->Flags
                                           : 0;
}

uint32_t CGen4VertexShaderDecomposer::KeyElements() const
{
    return m_pKey != nullptr && !m_bGen6Key
               ? static_cast<const SGen4VertexShaderKernelProgramCacheKey*>(m_pKey)->Elements
               : 0;
}

bool CGen4VertexShaderDecomposer::RenderCore8Or9() const
{
    // Neither of these cores is built by Create. DecomposeNull uses the answer to apply the
    // default depth without consulting the key flags, which read as 0 under the generation 6 key.
    return GetPlatform().RenderCore == GFXCORE_GEN6 || GetPlatform().RenderCore == GFXCORE_GEN7;
}

bool CGen4VertexShaderDecomposer::IsDeclaredOutput(unsigned int r) const
{
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    // GetHighest is inclusive, hence the <=. The tests run from left to right, so IsDeclared is
    // asked only for an index within the declared range: with a highest output of 3, r = 3 is
    // looked up and r = 4 is false at once.
    return outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest() && outputs->IsDeclared(r);
}

bool CGen4VertexShaderDecomposer::IsIndexedInput(unsigned int r) const
{
    return CGen4StageDecomposerCommon::IsInputRegisterIndexed(m_pShader, r);
}

// Registers.

uint32_t CGen4VertexShaderDecomposer::Staging(unsigned int k) const
{
    // Valid k runs from 0 to 33; k = 34 gives 0 without asking the table.
    return m_pVertexSymbols != nullptr && k < kStagingRegisters ? m_pVertexSymbols->OperandRegister(k, 0) : 0;
}

uint32_t CGen4VertexShaderDecomposer::Work(unsigned int g) const
{
    // No range test on g is made at this level. StoreRegister, whose slot comes from its caller,
    // compares it with kTemporaryPools before asking.
    return m_pVertexSymbols != nullptr ? m_pVertexSymbols->TemporaryPoolRegister(g, 0) : 0;
}

uint32_t CGen4VertexShaderDecomposer::Flag() const
{
    return m_pVertexSymbols != nullptr ? m_pVertexSymbols->FlagRegister(0) : 0;
}

uint32_t CGen4VertexShaderDecomposer::Header(unsigned int h) const
{
    return m_pVertexSymbols != nullptr && h < 2 ? m_pVertexSymbols->m_VertexHeaderRegisters[h] : 0;
}

uint32_t CGen4VertexShaderDecomposer::Payload() const
{
    return m_pVertexSymbols != nullptr ? m_pVertexSymbols->m_HeaderRegister : 0;
}

uint32_t CGen4VertexShaderDecomposer::PointSizeDepthConstant() const
{
    return m_pVertexSymbols != nullptr ? m_pVertexSymbols->m_KeyPayloadRegister : 0;
}

uint32_t CGen4VertexShaderDecomposer::OutputScratchBlock(unsigned int index) const
{
    // Indexed inputs use their own index as the scratch block, so outputs are placed behind the
    // blocks reserved for them. With 4 blocks reserved, input 2 is block 2 and output 2 is block
    // 6; changing one scheme without the other would make the two overlap.
    const uint32_t base =
        m_pVertexSymbols != nullptr ? m_pVertexSymbols->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch]
                                    : 0;
    return base + index;
}

// Builders.

RETVAL CGen4VertexShaderDecomposer::Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list)
{
    // The builders give up the instruction here: it goes to the list or is released. Every operand
    // must therefore be filled in before the call, and the caller must not use its pointer
    // afterwards.
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

CGen4VertexShaderDecomposer::SOperation CGen4VertexShaderDecomposer::Operation(GEN4_CPIL_OPCODE opcode,
                                                                               uint32_t destination, uint32_t mask)
{
    // Value initialization leaves no sources, no immediate, no predicate and a size of one
    // register; the chained calls of SOperation then add what an instruction needs. The swizzles
    // are set apart because their default is the identity and not zero.
    SOperation operation{};
    operation.opcode = opcode;
    operation.destination = destination;
    operation.mask = mask;
    operation.swizzles[0] = kIdentity;
    operation.swizzles[1] = kIdentity;
    operation.flagSwizzle = kIdentity;
    return operation;
}

RETVAL CGen4VertexShaderDecomposer::EmitOperation(const SOperation& operation, CGen4LIRInstructionList* list)
{
    // The table's register size applies when the operation asks for it and the table gives a
    // nonzero one; otherwise operands are one register wide.
    const unsigned int size =
        operation.tableSize && m_pVertexSymbols != nullptr && m_pVertexSymbols->m_RegistersPerChannel != 0
            ? m_pVertexSymbols->m_RegistersPerChannel
            : 1;
    CGen4CPALUInstruction* alu = nullptr;
    const RETVAL result =
        CGen4CPALUInstruction::Create(GetPlatform(), operation.opcode, GetExecutionSize(), size, operation.predicated, alu);
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*alu, 0, operation.destination, operation.mask);
    // Bounded by both counts: the operation may hold fewer sources than the opcode has slots, and
    // a source beyond the opcode's slots is dropped instead of written past its operands.
    for (unsigned int s = 0; s < operation.sourceCount && s < alu->m_RegSourceCount; ++s)
    {
        SetSource(*alu, s, operation.sources[s], operation.swizzles[s]);
    }
    // Precondition for callers: give an immediate only with an opcode that has an immediate
    // operand, because slot 0 is written on the strength of hasImmediate alone.
    if (operation.hasImmediate)
    {
        alu->m_pImmediates[0] = operation.immediate;
    }
    // Tests the instruction's own flag source and not operation.predicated, because a select reads
    // the flag without being predicated. That is why Selector sets the swizzle and leaves
    // predicated false.
    if (alu->m_FlagSourceCount != 0)
    {
        FlagSrc(*alu) = Flag();
        alu->m_pSwizzle[0] = operation.flagSwizzle;
        alu->SetPredicateInverse(operation.inverse);
    }
    return Append(alu, list);
}

// The parameter b has two meanings: a register number, or the 32-bit immediate when `immediate` is
// true. The result goes to the first flag register, the same one EmitOperation reads, so a compare
// must precede the predicated operations or selects that depend on it, and a second compare
// replaces the first result.
RETVAL CGen4VertexShaderDecomposer::EmitCompare(SHADER_COMPARISON comparison, uint32_t a, uint32_t swizzle,
                                                bool immediate, uint32_t b, uint32_t bSwizzle,
                                                CGen4LIRInstructionList* list)
{
    CGen4CPComparisonInstruction* compare = nullptr;
    RETVAL result = CGen4CPComparisonInstruction::Create(GetPlatform(), GEN4_CPIL_FCMP, GetExecutionSize(), compare);
    if (!Succeeded(result))
    {
        return result;
    }
    compare->SetComparison(comparison);
    FlagDst(*compare) = Flag();
    SetSource(*compare, 0, a, swizzle);
    // Source 1 is filled as a register in both cases; for an immediate, the conversion below then
    // replaces that operand.
    SetSource(*compare, 1, b, bSwizzle);
    if (immediate)
    {
        result = compare->ConvertRegSourceToImmediate(1, b, 0);
        if (!Succeeded(result))
        {
            // The instruction is not in a list yet, so this failure path has to release it itself.
            compare->Release();
            return result;
        }
    }
    return Append(compare, list);
}

namespace
{

// One-register common data movement: destination 0 and source 0 (and source 1 when given).
struct SMove
{
    GEN4_COMMONIL_OPCODE opcode;
    bool hasDestination;
    uint32_t destination;
    uint32_t source0;
    bool hasSource1;
    uint32_t source1;
    // The scratch block number for the two scratch opcodes; copy and replicate pass 0.
    uint32_t immediate;
};

} // namespace

// Builds the instruction but does not append it, so that callers can still add details, such as
// the replicated component or the scratch write count. On success the caller holds the instruction
// until it passes it to Append; on failure there is nothing to append.
static RETVAL EmitMove(PLATFORM_STR platform, unsigned int executionSize, const SMove& move,
                       CGen4CommonDataMovementInstruction*& made)
{
    made = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(platform, move.opcode, executionSize, 1, made);
    if (!Succeeded(result))
    {
        return result;
    }
    // A scratch write has no destination register, so destination 0 must be left alone for it.
    if (move.hasDestination)
    {
        Dst(*made, 0) = move.destination;
    }
    Src(*made, 0) = move.source0;
    if (move.hasSource1)
    {
        Src(*made, 1) = move.source1;
    }
    made->m_pImmediates[0] = move.immediate;
    return result;
}

RETVAL CGen4VertexShaderDecomposer::EmitCopy(uint32_t destination, uint32_t source, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* copy = nullptr;
    const RETVAL result =
        EmitMove(GetPlatform(), GetExecutionSize(), {GEN4_COMMONIL_COPYREG, true, destination, source, false, 0, 0}, copy);
    return Succeeded(result) ? Append(copy, list) : result;
}

RETVAL CGen4VertexShaderDecomposer::EmitReplicate(uint32_t destination, uint32_t source, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* replicate = nullptr;
    const RETVAL result = EmitMove(GetPlatform(), GetExecutionSize(),
                                   {GEN4_COMMONIL_REPLICATEVECTOR, true, destination, source, false, 0, 0}, replicate);
    if (!Succeeded(result))
    {
        return result;
    }
    // The component array is indexed by operand position, hence RegSource(0) and not a literal 0.
    // The value 0 selects the first component, which is spread over the destination.
    replicate->m_pReplicatedComponent[replicate->RegSource(0)] = 0;
    return Append(replicate, list);
}

// The payload header is source 0 and the data source 1. This builder does not count the write: for
// an output block the caller calls AddOutputScratchSpaceWrite first, while writes of input blocks
// go uncounted.
RETVAL CGen4VertexShaderDecomposer::EmitScratchWrite(uint32_t source, uint32_t block, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* write = nullptr;
    const RETVAL result = EmitMove(GetPlatform(), GetExecutionSize(),
                                   {GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, false, 0, Payload(), true, source, block}, write);
    return Succeeded(result) ? Append(write, list) : result;
}

RETVAL CGen4VertexShaderDecomposer::EmitScratchRead(uint32_t destination, uint32_t block,
                                                    CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* read = nullptr;
    const RETVAL result = EmitMove(GetPlatform(), GetExecutionSize(),
                                   {GEN4_COMMONIL_READDUALSCRATCHREG_I, true, destination, Payload(), false, 0, block},
                                   read);
    if (!Succeeded(result))
    {
        return result;
    }
    // Stamps the read with the number of output scratch writes counted so far. If the prolog wrote
    // two indexed outputs and one StoreRegister followed, with nothing else counted, the read
    // carries 3. This is why the count is raised along with every output block write made here,
    // and why this builder suits output blocks and not input ones.
    read->SetNumOutputScratchSpaceWrites(GetNumOutputScratchSpaceWrites());
    return Append(read, list);
}

// Functions and instructions.

RETVAL CGen4VertexShaderDecomposer::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    // Has to come first: DecomposingMainFunction asks m_Stage, which answers for the function set
    // here.
    m_Stage.SetCurrentFunction(function);
    const bool main = DecomposingMainFunction();
    // AddProlog is evaluated as an argument, so its instructions are already in the list when
    // DecomposeInstructions starts, and its result is passed along. A function other than main
    // gets no prolog and passes success.
    RETVAL result = CGen4StageDecomposerCommon::DecomposeInstructions(*this, function, list,
                                                                      main ? AddProlog(list) : RETVAL_SUCCESS);
    if (Succeeded(result) && main)
    {
        result = AddEpilog(list);
    }
    // Runs after the epilog so that prolog and epilog instructions are covered as well as the
    // shader's own. It starts at index 0, so anything the list held on entry is visited too, and
    // it stops at the first failure.
    for (unsigned int k = 0; Succeeded(result) && list != nullptr && k < list->GetInstructionCount(); ++k)
    {
        CGen4LIRInstruction* instruction = list->GetInstruction(k);
        instruction->AddUnwrittenDestinationsAsSources();
        result = instruction->OptimizePayloadHeader();
        if (Succeeded(result) && m_pVertexSymbols != nullptr)
        {
            result = instruction->AssignIntermediateDestinationRegisters(m_pVertexSymbols);
        }
    }
    return result;
}

RETVAL CGen4VertexShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                              CGen4LIRInstructionList* list)
{
    {
        // A trial read in its own scope: the decoded instruction is dropped, and the channel
        // decomposer receives the index and the list, not this copy. Its purpose is to return the
        // read's own error code before any lowering starts.
        CShaderInstruction instruction;
        const RETVAL read = CGen4StageDecomposerCommon::ReadInstruction(index, instructions, instruction);
        if (!Succeeded(read))
        {
            return read;
        }
    }
    return m_pChannel != nullptr ? m_pChannel->Decompose(index, instructions, list) : RETVAL_FAILURE;
}

// Prolog.

RETVAL CGen4VertexShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    unsigned int packed = 0;
    // The four floats have to fit one packed immediate; a failed packing ends the prolog before
    // anything is emitted.
    if (m_pChannel == nullptr || m_pVertexSymbols == nullptr ||
        !m_pChannel->MakeRestrictedVec4f(0.0f, 0.0f, 0.0f, 1.0f, packed))
    {
        return RETVAL_FAILURE;
    }
    // Work(0) holds the start value for every copy and scratch write of the two loops below, so
    // nothing emitted between here and the end of the output loop may overwrite it.
    RETVAL result = EmitOperation(Operation(GEN4_CPIL_VFMOV_I, Work(0)).Immediate(packed), list);
    // Every declared temporary, then every declared output, starts as (0, 0, 0, 1).
    const CShaderDecl* temporaries = m_pShader != nullptr ? m_pShader->GetTemporaryDeclarations() : nullptr;
    // Walks up to and including the highest declared index and skips gaps: with r0 and r2
    // declared, two copies are emitted and none for r1.
    for (unsigned int r = 0; temporaries != nullptr && temporaries->HasDeclarations() &&
                             r <= temporaries->GetHighest() && Succeeded(result);
         ++r)
    {
        uint32_t reg = 0;
        if (temporaries->IsDeclared(r))
        {
            m_pVertexSymbols->GetTemporaryRegister(r, reg);
            result = EmitCopy(reg, Work(0), list);
        }
    }
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    // There is no HasDeclarations test in this loop condition; IsDeclaredOutput makes it for each
    // index.
    for (unsigned int r = 0; outputs != nullptr && Succeeded(result) && r <= outputs->GetHighest(); ++r)
    {
        uint32_t reg = 0;
        if (IsDeclaredOutput(r))
        {
            m_pVertexSymbols->GetOutputRegister(r, reg);
            result = EmitCopy(reg, Work(0), list);
        }
        // An indexed output is read and written in its scratch block: it starts there too.
        if (Succeeded(result) && IsDeclaredOutput(r) && IsOutputRegisterIndexed(r))
        {
            // Counted before the write is emitted, so that a later EmitScratchRead carries a
            // number that includes it.
            AddOutputScratchSpaceWrite();
            result = EmitScratchWrite(Work(0), OutputScratchBlock(r), list);
        }
    }
    // Indexed inputs live in scratch, block = input index.
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    // Without indexed inputs the scan is skipped and inputs stay in their registers alone.
    if (inputs != nullptr && inputs->HasIndexed())
    {
        for (unsigned int r = 0; inputs->HasDeclarations() && r <= inputs->GetHighest() && Succeeded(result); ++r)
        {
            uint32_t reg = 0;
            if (IsIndexedInput(r))
            {
                m_pVertexSymbols->GetInputRegister(r, reg);
                // Saves the value the input register holds at kernel start, so this must precede
                // any shader instruction that reads the input through an index. The register keeps
                // its value, and LoadRegister goes on reading it.
                result = EmitScratchWrite(reg, r, list);
            }
        }
    }
    // The return stack is set up last, and only if every earlier step succeeded; otherwise the
    // first failure is returned.
    return Succeeded(result)
               ? CGen4StageDecomposerCommon::AppendIPStackSetup(GetPlatform(), GetExecutionSize(), m_pVertexSymbols, list)
               : result;
}

// Register moves.

RETVAL CGen4VertexShaderDecomposer::LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                 unsigned int index, unsigned int slot)
{
    if (m_pVertexSymbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint32_t reg = 0;
    switch (file)
    {
    // Inputs are read from their register even when indexed: the prolog copies the register to
    // scratch, and StoreRegister updates both places.
    case SHADER_FILE_INPUT:
        m_pVertexSymbols->GetInputRegister(index, reg);
        return EmitCopy(Staging(slot), reg, list);
    case SHADER_FILE_OUTPUT:
        // Tested before the register lookup because the scratch block is the valid copy of an
        // indexed output; a value written through an index would be missed in the register.
        if (IsOutputRegisterIndexed(index))
        {
            return EmitScratchRead(Staging(slot), OutputScratchBlock(index), list);
        }
        m_pVertexSymbols->GetOutputRegister(index, reg);
        return EmitCopy(Staging(slot), reg, list);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4VertexShaderDecomposer::StoreRegister(CGen4LIRInstructionList* list, unsigned int slot,
                                                  SHADER_REGISTER_FILE file, unsigned int index)
{
    // Both files are checked up front, so the code below can treat anything that is not an output
    // as an input.
    if (m_pVertexSymbols == nullptr || (file != SHADER_FILE_INPUT && file != SHADER_FILE_OUTPUT))
    {
        return RETVAL_FAILURE;
    }
    const bool output = file == SHADER_FILE_OUTPUT;
    const uint32_t work = slot < CGen4ChannelParallelShaderSymbolTable::kTemporaryPools ? Work(slot) : 0;
    uint32_t reg = 0;
    if (output)
    {
        m_pVertexSymbols->GetOutputRegister(index, reg);
    }
    else
    {
        m_pVertexSymbols->GetInputRegister(index, reg);
    }
    // The register is written in every case. For an indexed one the scratch write below repeats
    // the value, so direct and indexed reads agree.
    const RETVAL result = EmitCopy(reg, work, list);
    const bool indexed = output ? IsOutputRegisterIndexed(index) : IsIndexedInput(index);
    if (!Succeeded(result) || !indexed)
    {
        return result;
    }
    if (output)
    {
        AddOutputScratchSpaceWrite();
    }
    // Input 3 goes to block 3; output 3 goes to block 7 when 4 blocks are reserved for indexed
    // inputs.
    return EmitScratchWrite(work, output ? OutputScratchBlock(index) : index, list);
}

// The pass-through kernel.

RETVAL CGen4VertexShaderDecomposer::DecomposeNull(CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    if (RenderCore8Or9())
    {
        result = DefaultDepthNull(list);
    }
    else
    {
        // Point size comes before default depth, and a failure here skips the depth step and the
        // URB write.
        if ((KeyFlags() & kKeyStatePointSize) != 0)
        {
            // 34 (or any element past the inputs) names no point-size element: nothing to read.
            const unsigned int element = KeyElements() >> 12 & 0x3Fu;
            // The element is bits 12 to 17 of the key word, as the shift binds tighter than the
            // mask: 0x5000 gives 5 and 0x22000 gives 34. With 8 input registers, 5 is accepted and
            // its x channel becomes the point size, while 34 ends the kernel with a failure.
            result = m_pVertexSymbols != nullptr && element < m_pVertexSymbols->m_InputRegisterCount
                         ? PointSizeVertexHeader(list, SHADER_FILE_INPUT, element, SHADER_CHANNEL_X)
                         : RETVAL_FAILURE;
        }
        if (Succeeded(result) && (KeyFlags() & kKeyDefaultDepth) != 0)
        {
            result = DefaultDepthNull(list);
        }
    }
    if (!Succeeded(result))
    {
        return result;
    }
    CGen4VSWriteURBInstruction* write = nullptr;
    result = CGen4VSWriteURBInstruction::Create(GetPlatform(), GEN4_VSIL_WRITEURB, 8, 2, write);
    if (!Succeeded(result))
    {
        return result;
    }
    // The steps above change the header registers in place, so the write that sends them must come
    // after. The payload header takes the third source slot, behind the two header registers.
    Src(*write, 0) = Header(0);
    Src(*write, 1) = Header(1);
    Src(*write, 2) = Payload();
    write->SetLastWrite(true);
    result = Append(write, list);
    // With no list, Append has already failed and the loop condition stops before the list is
    // used. Of the three closing steps in DecomposeFunction, this kernel takes just the first.
    for (unsigned int k = 0; Succeeded(result) && k < list->GetInstructionCount(); ++k)
    {
        list->GetInstruction(k)->AddUnwrittenDestinationsAsSources();
    }
    return result;
}

} // namespace GHAL3D
