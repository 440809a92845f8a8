// CGen5_75GeometryShaderDecomposer: lifetime, the table registers of the buffered-vertex form, the
// emission and cut instructions, the prolog and epilog, the URB write of a replayed vertex, the 4D
// NDC-space position and the epilog label.
#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSDataContainerInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Write-mask bits for x, y and z. They combine by OR, so kY | kZ writes two channels in one
// instruction, which the emit path uses to step both of its counters at once.
constexpr uint32_t kX = 1, kY = 2, kZ = 4;
// Two bits select the source of each channel: 0x55 is 01 01 01 01 and replicates y, 0xAA is 10 10
// 10 10 and replicates z. With these a single counter channel can be compared or copied as if it
// filled the whole register.
constexpr uint32_t kSwizzleY = 0x55, kSwizzleZ = 0xAA;
// Workaround 41.0: URB writes of at most 18 registers.
constexpr uint32_t kShortURBWriteByte = 41;
constexpr uint32_t kShortURBWriteBit = 0;
// The limit includes the two header registers that go with each message, so a message of 18
// carries at most 16 data registers.
constexpr unsigned int kShortURBWriteRegisters = 18;
// Workaround 45.2: the entry of a non-allocating FF_SYNC comes from a header-only write.
constexpr uint32_t kLateAllocationByte = 45;
constexpr uint32_t kLateAllocationBit = 2;
// The streamed-primitive count of the primitive-info word.
constexpr uint32_t kStreamedPrimitiveBits = 0x07FF0000u;

} // namespace

CGen5_75GeometryShaderDecomposer::CGen5_75GeometryShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, const CGeometryShader* shader,
    const CStreamOutput* streamOutput, const SGen4GeometryShaderKernelProgramCacheKey* key,
    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader, bool countPrimitives)
    : CGen4GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key, symbols,
                                    copyShader, countPrimitives)
{
}

// Differs from the constructor above only in the type of the key. Neither body sets anything;
// Initialize sizes the cut bits and resets the buffer indices.
CGen5_75GeometryShaderDecomposer::CGen5_75GeometryShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, const CGeometryShader* shader,
    const CStreamOutput* streamOutput, const SGen6GeometryShaderKernelProgramCacheKey* key,
    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader, bool countPrimitives)
    : CGen4GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key, symbols,
                                    copyShader, countPrimitives)
{
}

CGen5_75GeometryShaderDecomposer::~CGen5_75GeometryShaderDecomposer()
{
    m_CutBits.Create(0);
}

RETVAL CGen5_75GeometryShaderDecomposer::Initialize(unsigned int executionSize)
{
    // A failure of the base class does not stop the set-up below: the members still get defined
    // values, and the base result is returned at the end unless the cut bits cannot be allocated.
    const RETVAL result = CGen4GeometryShaderDecomposer::Initialize(executionSize);
    const unsigned int m = MaxOutputVertices();
    m_CutBits.Create(m);
    // The size is compared after Create because that is how a failed allocation shows here.
    if (m_CutBits.GetSize() != m)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    m_CutBits.ClearAll();
    m_EmittedPrimitives = 0;
    m_BufferedOutputWriteIndex = 0;
    m_BufferedHeaderWriteIndex = 0;
    m_BufferedOutputReadIndex = 0;
    m_BufferedHeaderReadIndex = 0;
    m_bBufferedInScratch = Table() != nullptr && Table()->m_OutputVerticesInScratch != 0;
    m_bURBAllocationPending = false;
    return result;
}

// Table registers and shader facts.

uint32_t CGen5_75GeometryShaderDecomposer::NDCPosition() const
{
    // Without a symbol table the register is 0. The other table accessors below use the same
    // fallback, so a caller cannot tell a missing entry from register 0.
    return Table() != nullptr ? Table()->m_NDCPositionRegister : 0;
}

// The index runs over all buffered vertices, three registers each: vertex v owns 3v to 3v + 2, so
// vertex 2 owns 6, 7 and 8. An index past the table gives 0.
uint32_t CGen5_75GeometryShaderDecomposer::BufferedHeader(unsigned int k) const
{
    const CGen4GeometryShaderSymbolTable* t = Table();
    return t != nullptr && t->m_pVertexControlRegisters != nullptr && k < t->m_VertexControlRegisterCount
               ? t->m_pVertexControlRegisters[k]
               : 0;
}

// The index counts declared outputs, vertex after vertex, and not shader register numbers. With
// four declared outputs, the first output of vertex 2 is index 8.
uint32_t CGen5_75GeometryShaderDecomposer::BufferedOutput(unsigned int k) const
{
    const CGen4GeometryShaderSymbolTable* t = Table();
    return t != nullptr && t->m_pOutputVertexRegisters != nullptr && k < t->m_OutputVertexRegisterCount
               ? t->m_pOutputVertexRegisters[k]
               : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::HeaderOffset() const
{
    return Table() != nullptr ? Table()->m_HeaderOffsetRegister : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::OutputOffset() const
{
    return Table() != nullptr ? Table()->m_OutputOffsetRegister : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::ControlData(unsigned int k) const
{
    return Table() != nullptr && k < 8 ? Table()->m_ControlDataRegisters[k] : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::BitMask() const
{
    return Table() != nullptr ? Table()->m_BitMaskRegister : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::ReplayVertexIndex() const
{
    return Table() != nullptr ? Table()->m_ReplayVertexIndexRegister : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::PrimitiveCount() const
{
    return Table() != nullptr ? Table()->m_PrimitiveCountRegister : 0;
}

uint32_t CGen5_75GeometryShaderDecomposer::StreamOutputPrimitiveCount() const
{
    return Table() != nullptr ? Table()->m_StreamOutputPrimitiveCountRegister : 0;
}

// The indexed input and indexed output reservations come first, so their sum is the block that
// follows them: counts of 2 and 3 give 5.
uint32_t CGen5_75GeometryShaderDecomposer::VertexBufferBlock() const
{
    const CGen4GeometryShaderSymbolTable* t = Table();
    return t != nullptr ? t->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] +
                              t->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch]
                        : 0;
}

std::vector<unsigned int> CGen5_75GeometryShaderDecomposer::DeclaredOutputs() const
{
    std::vector<unsigned int> outputs;
    // HighestOutput is itself a valid register, hence the inclusive bound. The declaration test
    // sits in the condition so that a shader without outputs does not even test register 0. The
    // result is in ascending order and may have gaps.
    for (unsigned int r = 0; HasDeclaredOutputs() && r <= HighestOutput(); ++r)
    {
        if (IsOutputDeclared(r))
        {
            outputs.push_back(r);
        }
    }
    return outputs;
}

// UrbWrite computes its message length from this count but collects the registers through
// IsOutputDeclared. The two must agree, or UrbWrite returns a failure.
unsigned int CGen5_75GeometryShaderDecomposer::DeclaredOutputCount() const
{
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    return outputs != nullptr ? outputs->GetCount() : 0;
}

// The 3 stands for the header registers of a vertex, present only when vertices are output: four
// outputs give a record of 7 registers with them and 4 without.
unsigned int CGen5_75GeometryShaderDecomposer::RecordSize() const
{
    return DeclaredOutputCount() + (m_bVertexOutput ? 3 : 0);
}

// Function 0 is taken as the main function. The count decides whether the epilog is reached by a
// jump or placed inline, so the emit that jumps and the epilog that places the label must see the
// same value. A missing list counts as 0.
unsigned int CGen5_75GeometryShaderDecomposer::MainInstructionCount() const
{
    const auto* functions = m_pShader != nullptr ? m_pShader->GetFunctions() : nullptr;
    const CShaderFunction* main =
        functions != nullptr && functions->GetCount() != 0 ? functions->GetElement(0) : nullptr;
    const CShaderInstructionList* instructions = main != nullptr ? main->GetInstructionList() : nullptr;
    return instructions != nullptr ? instructions->GetInstructionCount() : 0;
}

bool CGen5_75GeometryShaderDecomposer::IsPassThroughShader() const
{
    return m_pShader != nullptr && m_pShader->IsPassThrough();
}

// Vertices streamed by the whole thread, for example 3 per primitive times 2 primitives gives 6.
// The primitive count grows as emits are decomposed, so the product is complete only after the
// last one. When the thread does more than stream output, all ones is returned instead.
unsigned int CGen5_75GeometryShaderDecomposer::GetSVBIPostIncrementStepValue() const
{
    return m_bStreamOutputOnly ? m_VerticesPerPrimitive * m_EmittedPrimitives : 0xFFFFFFFFu;
}

RETVAL CGen5_75GeometryShaderDecomposer::ReadStatistics(CGen4LIRInstructionList*)
{
    // This form adds no instruction here; success lets the caller carry on.
    return RETVAL_SUCCESS;
}

// Builders of this form.

RETVAL CGen5_75GeometryShaderDecomposer::CreateJmpiInstruction(CGen4LIRInstructionList* list, unsigned int label)
{
    CGen4CommonFlowControlInstruction* jump = nullptr;
    const RETVAL result = CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_JMPI, 4, 1, jump);
    if (!Succeeded(result))
    {
        return result;
    }
    // The target is a label id, not a distance. It matches the id given to SetLabelId, so the jump
    // may be added before its label exists.
    jump->m_pImmediates[0] = label;
    return Append(jump, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::CreateLabelInstruction(CGen4LIRInstructionList* list, unsigned int label)
{
    CGen4LabelInstruction* instruction = nullptr;
    const RETVAL result = CGen4LabelInstruction::Create(GetPlatform(), instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    instruction->SetLabelId(label);
    return Append(instruction, list);
}

// Source 0 is the bit index, source 1 the control-data registers and source 2 the table of
// single-bit masks that AddProlog loads. The control data must have been cleared and the masks
// loaded before the first use.
RETVAL CGen5_75GeometryShaderDecomposer::EmitBitSet(GEN4_GSIL_OPCODE opcode, uint32_t destination, uint32_t index,
                                                    uint32_t indexSwizzle, CGen4LIRInstructionList* list)
{
    CGen4GSDataContainerInstruction* bits = nullptr;
    const RETVAL result = CGen4GSDataContainerInstruction::Create(GetPlatform(), opcode, 4, 1, bits);
    if (!Succeeded(result))
    {
        return result;
    }
    SetSource(*bits, 0, index, indexSwizzle);
    for (unsigned int p = 0; p < bits->m_pSourceSize[bits->RegSource(1)] && p < 8; ++p)
    {
        Src(*bits, 1, p) = ControlData(p);
    }
    Src(*bits, 2) = BitMask();
    for (unsigned int p = 0; p < DstSize(*bits, 0); ++p)
    {
        // Setting a bit updates the control data in place, so the destination argument is ignored
        // for that opcode and callers pass 0. Other opcodes write to consecutive registers from
        // destination on.
        Dst(*bits, 0, p) = opcode == GEN4_GSIL_SETBITSET ? ControlData(p) : destination + p;
    }
    bits->m_pWriteMask[bits->RegDest(0)] = kAll;
    return Append(bits, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::ClearAndJoin(const std::vector<uint32_t>& registers,
                                                      CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    for (const uint32_t reg : registers)
    {
        result = EmitCP(CP(GEN4_CPIL_VFMOV_I, reg), list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    // An empty list, such as the outputs of a shader that declares none, succeeds without a join,
    // so EmitJoin is not called with zero registers.
    return registers.empty() ? result
                             : EmitJoin(registers.data(), static_cast<unsigned int>(registers.size()), list);
}

// The multiply has two destinations, while the step describes just one. It is therefore built with
// the low half and patched afterwards: destination 0 receives the high half and destination 1 the
// low half.
RETVAL CGen5_75GeometryShaderDecomposer::EmitWideMultiply(uint32_t high, uint32_t low, uint32_t source,
                                                          uint32_t swizzle, uint32_t immediate,
                                                          CGen4LIRInstructionList* list)
{
    SCPStep step = CP(GEN4_CPIL_IMUL_I, low, kAll, source, swizzle, immediate);
    step.executionSize = 4;
    CGen4CPALUInstruction* multiply = nullptr;
    RETVAL result = MakeCP(step, multiply);
    if (!Succeeded(result))
    {
        return result;
    }
    Dst(*multiply, 0) = high;
    Dst(*multiply, 1) = low;
    if (!multiply->m_ImmediateSources.SetGrowing(0))
    {
        // The instruction has not been handed to the list yet, so this path has to release it
        // itself.
        multiply->Release();
        return RETVAL_OUT_OF_MEMORY;
    }
    return Append(multiply, list);
}

std::vector<uint32_t> CGen5_75GeometryShaderDecomposer::BufferedHeaders() const
{
    // Three header registers for each vertex the shader may emit: a maximum of 4 vertices gives
    // 12. The order is that of BufferedHeader, vertex after vertex.
    std::vector<uint32_t> registers(3 * MaxOutputVertices());
    for (unsigned int k = 0; k < registers.size(); ++k)
    {
        registers[k] = BufferedHeader(k);
    }
    return registers;
}

std::vector<uint32_t> CGen5_75GeometryShaderDecomposer::BufferedOutputs() const
{
    std::vector<uint32_t> registers(DeclaredOutputCount() * MaxOutputVertices());
    for (unsigned int k = 0; k < registers.size(); ++k)
    {
        registers[k] = BufferedOutput(k);
    }
    return registers;
}

// Instructions.

RETVAL CGen5_75GeometryShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                                   CGen4LIRInstructionList* list)
{
    CShaderInstruction instruction;
    RETVAL result = CGen4StageDecomposerCommon::ReadInstruction(index, instructions, instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    result = DispatchInstruction(instruction, index, instructions, list);
    const unsigned int opcode = instruction.GetOpcode();
    if (opcode == SHADER_OPCODE_CUT || opcode == SHADER_OPCODE_EMIT_THEN_CUT)
    {
        // The reset waits until after dispatch because the emit half of EMIT_THEN_CUT still needs
        // the count to decide whether its vertex completes a primitive. Resetting earlier would
        // lose that primitive.
        m_VerticesSinceCut = 0;
    }
    return result;
}

RETVAL CGen5_75GeometryShaderDecomposer::DispatchInstruction(const CShaderInstruction& instruction, unsigned int index,
                                                            CShaderInstructionList* instructions,
                                                            CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_EMIT_THEN_CUT:
        // The emit comes first so that the cut marks the vertex just emitted. In the other order
        // the cut would fall on the vertex before it.
        result = DecomposeEmitInstruction(true, false, instruction, list);
        if (Succeeded(result))
        {
            result = DecomposeCutInstruction(instruction, list);
        }
        break;
    case SHADER_OPCODE_EMIT:
        result = DecomposeEmitInstruction(false, false, instruction, list);
        break;
    case SHADER_OPCODE_CUT:
        result = DecomposeCutInstruction(instruction, list);
        break;
    default:
        result = m_pChannel != nullptr ? m_pChannel->Decompose(index, instructions, list) : RETVAL_FAILURE;
        break;
    }
    return result;
}

RETVAL CGen5_75GeometryShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    // Decided before the base prolog runs, since later steps depend on it: such a thread skips
    // FFSync in the epilog and leaves kComplete out of its final write.
    m_bStreamOutputOnly = IsPassThroughShader() && !m_bVertexOutput && HasStreamOutput();
    RETVAL result = CGen4GeometryShaderDecomposer::AddProlog(list);
    if (Succeeded(result) && m_bDynamic)
    {
        // Vertex counts of a dynamic shader are known only at run time, so cuts are recorded in
        // registers. All eight start at zero because bits are only ever set later, one per cut.
        std::vector<uint32_t> control(8);
        for (unsigned int k = 0; k < 8; ++k)
        {
            control[k] = ControlData(k);
        }
        result = ClearAndJoin(control, list);
        SCPStep masks = CP(GEN4_CPIL_MOV_I, BitMask(), kX);
        masks.executionSize = 4;
        // Together with the next immediate, this builds a byte table in x and y where byte k holds
        // 1 << k: the bytes of x are 01, 02, 04, 08 and those of y are 10, 20, 40, 80. Byte 5, for
        // example, is 0x20.
        masks.immediate = 0x08040201u;
        if (Succeeded(result))
        {
            result = EmitCP(masks, list);
        }
        masks.mask = kY;
        masks.immediate = 0x80402010u;
        if (Succeeded(result))
        {
            result = EmitCP(masks, list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(CP(GEN4_CPIL_VFMOV_I, PrimitiveCount()), list);
        }
    }
    if (Succeeded(result))
    {
        result = EmitCP(CP(GEN4_CPIL_VFMOV_I, StreamOutputPrimitiveCount()), list);
    }
    // With the output vertices in scratch there are no buffer registers or register offsets to
    // prepare, so the prolog ends here.
    if (!Succeeded(result) || (Table() != nullptr && Table()->m_OutputVerticesInScratch != 0))
    {
        return result;
    }
    // Register buffering: the buffers start cleared.
    SCPStep offset = CP(GEN4_CPIL_VFMOV_I, HeaderOffset());
    offset.executionSize = 4;
    result = ClearAndJoin(BufferedHeaders(), list);
    if (Succeeded(result) && m_bDynamic)
    {
        result = EmitCP(offset, list);
    }
    if (Succeeded(result))
    {
        result = ClearAndJoin(BufferedOutputs(), list);
    }
    // The same step is reused for the second offset register. Static mode needs neither offset,
    // since its positions in the buffer are known while decomposing.
    offset.destination = OutputOffset();
    return Succeeded(result) && m_bDynamic ? EmitCP(offset, list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::DecomposeEmitInstruction(bool, bool, const CShaderInstruction&,
                                                                  CGen4LIRInstructionList* list)
{
    ++m_EmittedVertices;
    ++m_VerticesSinceCut;
    const unsigned int found = PositionOutput();
    // Without a position output there is no w to invert, and the header is built with output 0 as
    // its position index.
    const unsigned int position = found == kNoRegister ? 0 : found;
    RETVAL result = found != kNoRegister ? InverseW(list, position) : RETVAL_SUCCESS;
    if (Succeeded(result) && m_bVertexOutput)
    {
        result = CreateVertexHeader(list, position);
    }
    if (Succeeded(result))
    {
        result = StoreOutputVertices(list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int vpp = m_VerticesPerPrimitive;
    const unsigned int m = MaxOutputVertices();
    if (!m_bDynamic)
    {
        // Once the strip is long enough, each further vertex completes one more primitive. With 3
        // vertices per primitive, 5 emits without a cut count primitives at the third, fourth and
        // fifth, so 3 in all.
        if (m_VerticesSinceCut >= vpp)
        {
            ++m_EmittedPrimitives;
        }
        if (m_EmittedVertices != m)
        {
            return result;
        }
        // The thread's last vertex: the replay follows it, none at the end of the main function.
        result = AddEpilog(list);
        m_bEpilogSuppressed = true;
        return result;
    }
    const uint32_t info = PrimitiveInfoRegister();
    const bool pointList = OutputTopology() == 0;
    // The y channel counts all vertices of the thread and z those since the last cut. A cut clears
    // only z, so y remains usable as the index of the vertex's control bit.
    result = EmitCP(CP(GEN4_CPIL_UADD_I, info, kY | kZ, info, kIdentity, 1), list);
    // In a point list each vertex is a primitive, so the count is raised without a test. For other
    // topologies the increment sits inside an IF on z, and the matching ENDIF below has the same
    // condition.
    if (Succeeded(result) && !pointList)
    {
        result = IfPrimitiveInfo(kSwizzleZ, SHADER_COMPARISON_GE, vpp, list);
    }
    if (Succeeded(result))
    {
        result = EmitCP(CP(GEN4_CPIL_UADD_I, PrimitiveCount(), kX, PrimitiveCount(), kIdentity, 1), list);
    }
    if (Succeeded(result) && !pointList)
    {
        result = EmitEndif(list);
    }
    // The run-time end of the thread: the last vertex closes its primitive.
    if (Succeeded(result))
    {
        result = IfPrimitiveInfo(kSwizzleY, SHADER_COMPARISON_GE, m, list);
    }
    if (Succeeded(result))
    {
        // The index is zero-based while y has already been raised: with a maximum of 4, the last
        // vertex has y = 4 and sets bit 3.
        result = EmitCP(CP(GEN4_CPIL_IADD_I, Work(0), kAll, info, kSwizzleY, uint32_t(-1)), list);
    }
    if (Succeeded(result))
    {
        result = EmitBitSet(GEN4_GSIL_SETBITSET, 0, Work(0), kIdentity, list);
    }
    if (Succeeded(result))
    {
        // Below the limit the emits share one epilog by jumping to its label; otherwise each emit
        // carries its own copy. AddEpilogSteps applies the same test when it creates the label, so
        // the two must change together.
        result = MainInstructionCount() < kEpilogLabelInstructionLimit ? CreateJmpiInstruction(list, kEpilogLabel)
                                                                        : AddEpilog(list);
    }
    return Succeeded(result) ? EmitEndif(list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::DecomposeCutInstruction(const CShaderInstruction&,
                                                                 CGen4LIRInstructionList* list)
{
    if (!m_bDynamic)
    {
        const unsigned int n = m_EmittedVertices;
        // A cut before the first vertex has no strip to close, and n - 1 would wrap around.
        if (n == 0)
        {
            return RETVAL_SUCCESS;
        }
        // The cut belongs to the vertex before it: after the third emit, bit 2 is set. A second
        // cut in a row sets the same bit again and changes nothing.
        return m_CutBits.SetGrowing(n - 1) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
    const uint32_t info = PrimitiveInfoRegister();
    RETVAL result = EmitCP(CP(GEN4_CPIL_MOV_I, info, kZ), list);
    if (Succeeded(result))
    {
        // The guard keeps a cut before any vertex from using y - 1 = -1 as a bit index. The strip
        // count in z is cleared outside the IF, which does no harm when it is already zero.
        result = IfPrimitiveInfo(kSwizzleY, SHADER_COMPARISON_GT, 0, list);
    }
    if (Succeeded(result))
    {
        result = EmitCP(CP(GEN4_CPIL_IADD_I, Work(0), kAll, info, kSwizzleY, uint32_t(-1)), list);
    }
    if (Succeeded(result))
    {
        result = EmitBitSet(GEN4_GSIL_SETBITSET, 0, Work(0), kIdentity, list);
    }
    return Succeeded(result) ? EmitEndif(list) : result;
}

// Epilog.

RETVAL CGen5_75GeometryShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    const RETVAL result = AddEpilogSteps(list);
    // These resets happen even when a step failed. A long dynamic shader gets an epilog at each
    // emit, and each one has to start from the same state.
    m_BufferedOutputWriteIndex = 0;
    m_BufferedHeaderWriteIndex = 0;
    m_bURBAllocationPending = false;
    return result;
}

RETVAL CGen5_75GeometryShaderDecomposer::AddEpilogSteps(CGen4LIRInstructionList* list)
{
    RETVAL result = MainInstructionCount() < kEpilogLabelInstructionLimit ? CreateLabelInstruction(list, kEpilogLabel)
                                                                          : RETVAL_SUCCESS;
    bool done = false;
    m_UrbWriteControl = kComplete | kUsed | kAllocate;
    // Restarts the decompose-time state for the replay: the streamed-primitive count is emptied,
    // the start flag set and the end flag cleared, and both read indices return to the first
    // buffered vertex.
    m_PrimitiveInfo = ((m_PrimitiveInfo & ~kStreamedPrimitiveBits) | kPrimitiveStart) & ~kPrimitiveEnd;
    m_VerticesSinceCut = 1;
    m_BufferedOutputReadIndex = 0;
    m_BufferedHeaderReadIndex = 0;
    if (Succeeded(result) && !m_bStreamOutputOnly)
    {
        result = FFSync(list);
    }
    if (Succeeded(result) && m_bDynamic)
    {
        const uint32_t info = PrimitiveInfoRegister();
        SCPStep strip = CP(GEN4_CPIL_MOV_I, info, kZ);
        // The run-time counterpart of setting m_VerticesSinceCut to 1 above: z counts the strip
        // again during the replay, and the replay index starts at vertex 0.
        strip.immediate = 1;
        result = EmitCP(strip, list);
        if (Succeeded(result))
        {
            result = EmitCP(CP(GEN4_CPIL_MOV_I, ReplayVertexIndex()), list);
        }
        if (Succeeded(result))
        {
            result = MaxOutputVertices() == 1 && OutputTopology() == 0 ? SendStaticControlDataToURB(list)
                                                                       : SendDynamicControlDataToURB(list);
        }
    }
    // Static replay is unrolled, with one call per emitted vertex in emission order. A call can
    // set done, in which case the final message below is skipped. The loop itself ends early only
    // on failure.
    for (unsigned int v = 0; Succeeded(result) && !m_bDynamic && v < m_EmittedVertices; ++v)
    {
        result = SendStaticControlDataToURB(done, v, list);
    }
    if (Succeeded(result) && IsWorkaroundSet(kLateAllocationByte, kLateAllocationBit) && m_bURBAllocationPending)
    {
        // Complete and used are removed so that this header-only write does nothing but obtain the
        // entry that is still pending.
        m_UrbWriteControl = (m_UrbWriteControl & ~(kComplete | kUsed)) | kAllocate;
        result = UrbWrite(false, list);
    }
    if (!Succeeded(result) || done)
    {
        return result;
    }
    if (HasStreamOutput())
    {
        if (m_bDynamic && !m_bStreamOutputOnly)
        {
            result = SetNumSOPrimsWritten(list);
        }
        if (Succeeded(result))
        {
            result = WriteSVBI(true, list);
        }
    }
    // The end flag is added here when no vertex is written, either because vertex output is off or
    // because no emit was decomposed. It has to be set before WriteUrbPrimitiveInfo copies the
    // word into the header.
    if (!(m_bVertexOutput && m_EmittedVertices != 0))
    {
        m_PrimitiveInfo |= kPrimitiveEnd;
    }
    if (Succeeded(result))
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    if (Succeeded(result) && !m_bDynamic && HasStreamOutput() && !m_bStreamOutputOnly)
    {
        // After the header got the primitive-info word, so that the final message carries the count.
        result = SetNumSOPrimsWritten(list);
    }
    // The final message has only a header and requests no new entry. A thread that only streams
    // output never ran FFSync, so it has no entry to complete.
    m_UrbWriteControl = kEndOfThread | (m_bStreamOutputOnly ? 0 : kComplete);
    return Succeeded(result) ? UrbWrite(false, list) : result;
}

// URB write.

RETVAL CGen5_75GeometryShaderDecomposer::UrbWrite(bool withData, CGen4LIRInstructionList* list)
{
    // The copy shader forwards its payload registers as they are; otherwise the declared outputs
    // are sent.
    const unsigned int d = withData ? (m_bCopyShader && Table() != nullptr ? Table()->m_PayloadRegisterCount
                                                                           : DeclaredOutputCount())
                                    : 0;
    // This bounds register numbers, not their count, because declarations may have gaps: outputs
    // 0, 2 and 5 give d = 3 but bound = 6.
    const unsigned int bound = m_bCopyShader ? d : HasDeclaredOutputs() ? HighestOutput() + 1 : 0;
    const unsigned int most =
        IsWorkaroundSet(kShortURBWriteByte, kShortURBWriteBit) ? kShortURBWriteRegisters : kMaxURBWriteRegisters;
    // Register buffering of static mode without stream output reads the buffer itself.
    const bool direct = !m_bDynamic && !m_bBufferedInScratch && !HasStreamOutput();
    // The slot of the latest vertex in the primitive's history, for example slot 2 for triangles.
    const unsigned int newest = m_VerticesPerPrimitive == 0 ? 3 : m_VerticesPerPrimitive - 1;
    // Six registers are added to the outputs: four for the vertex header, whose third register is
    // sent twice, and two for the URB header. Four outputs make a length of 10.
    unsigned int length = withData ? d + 6 : 2;
    unsigned int offset = 0;
    unsigned int cursor = 0;
    unsigned int history = 3;
    RETVAL result = RETVAL_SUCCESS;
    while (length != 0 && Succeeded(result))
    {
        // A write that is too long is split. With 20 outputs and a limit of 18 the length is 26:
        // the first message takes 18, of which 16 are data, and the remaining 8 travel in a second
        // message of 10 with its own header.
        const unsigned int n = length < most ? length : most;
        const unsigned int rest = length - n;
        const bool last = rest == 0;
        std::vector<uint32_t> data;
        if (n > 2)
        {
            if (offset == 0)
            {
                if (direct)
                {
                    const unsigned int h = m_BufferedHeaderReadIndex;
                    data = {BufferedHeader(h), BufferedHeader(h + 1), BufferedHeader(h + 2), BufferedHeader(h + 2)};
                    m_BufferedHeaderReadIndex += 3;
                }
                else
                {
                    data = {History(newest, 0), History(newest, 1), History(newest, 2), History(newest, 2)};
                }
            }
            // The cursor and the read indices live outside the message loop, so the next message
            // continues where this one filled up.
            while (cursor < bound && data.size() < most - 2)
            {
                const unsigned int r = cursor++;
                if (m_bCopyShader)
                {
                    data.push_back(r);
                }
                else if (IsOutputDeclared(r))
                {
                    data.push_back(direct ? BufferedOutput(m_BufferedOutputReadIndex++) : History(newest, history++));
                }
            }
        }
        if (data.size() != n - 2)
        {
            // The declarations do not give the registers the message length counts.
            return RETVAL_FAILURE;
        }
        // Allocation, completion and end of thread apply to the entry or thread as a whole, so
        // they wait for the last message of a split write. The used flag goes on every message.
        const bool allocate = last && (m_UrbWriteControl & kAllocate) != 0;
        CGen4GSURBInstruction* write = nullptr;
        result = CGen4GSURBInstruction::Create(GetPlatform(), GEN4_GSIL_URB_WRITE, 8, n - 1, allocate ? 1 : 0, offset,
                                               last && (m_UrbWriteControl & kEndOfThread) != 0,
                                               last && (m_UrbWriteControl & kComplete) != 0,
                                               (m_UrbWriteControl & kUsed) != 0, allocate,
                                               G4HDL::EU_URB_SWIZZLE_CONTROL_NONE, write);
        if (!Succeeded(result))
        {
            return result;
        }
        for (unsigned int k = 0; k < data.size(); ++k)
        {
            Src(*write, k) = data[k];
        }
        Src(*write, n - 2, 0) = URBHeader();
        Src(*write, n - 2, 1) = URBHeader() + 1;
        if (allocate)
        {
            // The new entry's handle replaces the old one in the header, so the next write goes to
            // the new entry. Only x is written, which preserves the rest of the header.
            Dst(*write, 0, 0) = URBHeader();
            Dst(*write, 0, 1) = URBHeader() + 1;
            write->m_pWriteMask[write->RegDest(0)] = kX;
        }
        result = Append(write, list);
        // The offset advances by one for every two data registers: 16 registers move the next
        // message to offset 8.
        offset += (n - 2) / 2;
        length = rest != 0 ? rest + 2 : 0;
    }
    return result;
}

// The 4D NDC-space position.

RETVAL CGen5_75GeometryShaderDecomposer::Initialize4DNDCSpacePosition(CGen4LIRInstructionList* list)
{
    SCPStep clear = CP(GEN4_CPIL_MOV_I, NDCPosition());
    clear.executionSize = 4;
    return EmitCP(clear, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::Copy4DNDCSpacePosition(CGen4LIRInstructionList* list, unsigned int position)
{
    // LoadRegister leaves the output in the staging registers, which the copy then reads, so the
    // load has to come first.
    const RETVAL result = LoadRegister(list, SHADER_FILE_OUTPUT, position, 0);
    return Succeeded(result) ? EmitCopy(NDCPosition(), Staging(0), list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::Copy4DNDCSpacePosition(CGen4LIRInstructionList* list)
{
    // The vertex stage wrote the position twice after its two header registers.
    const unsigned int vertex = m_EmittedVertices - 1;
    // The vertex is the one emitted last, so the first emit reads input vertex 0. Indices from 6
    // on, including the wrapped value when nothing was emitted, do not reach the table.
    const uint32_t header = vertex < 6 && Table() != nullptr ? Table()->m_InputVertexHeaderRegisters[vertex] : 0;
    const RETVAL result = EmitCopy(NDCPosition(), header + 2, list);
    return Succeeded(result) ? EmitCopy(NDCPosition(), header + 3, list) : result;
}

} // namespace GHAL3D
