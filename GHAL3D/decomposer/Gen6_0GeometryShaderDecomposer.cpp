// CGen6_0GeometryShaderDecomposer: lifetime, the table registers of the generation 6 geometry
// thread, the mode scan, the dispatch of the emission instructions, the prolog and the strip input
// reordering.
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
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

constexpr uint32_t kX = 1, kY = 2, kZ = 4;
constexpr uint32_t kSwizzleY = 0x55;
// Bit 3 of the LIR flags: the payload header copy into the URB header.
constexpr uint8_t kHeaderCopyFlag = 0x08;
constexpr unsigned int kUsageClipDistance = 19;
constexpr unsigned int kUsageCullDistance = 22;
constexpr unsigned int kUsageRenderTargetArrayIndex = 23;
constexpr unsigned int kUsageViewportIndex = 24;

bool IsEmission(unsigned int opcode)
{
    return opcode == SHADER_OPCODE_CUT || opcode == SHADER_OPCODE_EMIT || opcode == SHADER_OPCODE_EMIT_THEN_CUT;
}

} // namespace

CGen6_0GeometryShaderDecomposer::CGen6_0GeometryShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, const CGeometryShader* shader,
    const CStreamOutput* streamOutput, const SGen6GeometryShaderKernelProgramCacheKey* key,
    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader, bool countPrimitives, bool urbOutput)
    : Base(globalData, platform, executionSize, shader, streamOutput, key, symbols, copyShader, countPrimitives),
      m_bURBOutput(urbOutput)
{
    m_bVertexOutput = urbOutput;
}

CGen6_0GeometryShaderDecomposer::~CGen6_0GeometryShaderDecomposer() = default;

RETVAL CGen6_0GeometryShaderDecomposer::Initialize(unsigned int executionSize)
{
    // The generation 4 form: the 5.75 one sizes the cut bits for its own buffering.
    const RETVAL result = CGen4GeometryShaderDecomposer::Initialize(executionSize);
    m_StaticPrimitiveCount = 0;
    m_VerticesSinceCut = 1;
    m_bLastEmit = false;
    m_ScanIfDepth = 0;
    m_ScanLoopDepth = 0;
    m_ScanSwitchDepth = 0;
    m_ElseBaseDepth = 0;
    // The gen 4 form marks a main function that calls as dynamic; here the mode scan decides.
    m_bDynamic = false;
    return result;
}

// Questions.

template <class TMember>
unsigned int CGen6_0GeometryShaderDecomposer::GetDeclarationMember(unsigned int index, SHADER_REGISTER_FILE file,
                                                                   unsigned int member) const
{
    return CGen4StageDecomposerCommon::GetResourceDeclarationMember(m_pShader, index, file, member);
}

template unsigned int CGen6_0GeometryShaderDecomposer::GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(
    unsigned int, SHADER_REGISTER_FILE, unsigned int) const;

unsigned int CGen6_0GeometryShaderDecomposer::GetShaderResourceStride(unsigned int index,
                                                                      SHADER_REGISTER_FILE file) const
{
    return file == SHADER_FILE_RESOURCE ? GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(index, file, 1)
                                        : 0x7FFFFFFFu;
}

// Table registers.

uint32_t CGen6_0GeometryShaderDecomposer::VUEHeaderRegister(unsigned int k) const
{
    if (k < 2)
    {
        return VUEHeader(k);
    }
    return Table() != nullptr && k < 4 ? Table()->m_DistanceHeaderRegisters[k - 2] : 0;
}

uint32_t CGen6_0GeometryShaderDecomposer::Spare(unsigned int k) const
{
    return Table() != nullptr ? Table()->TemporaryPoolRegister(0, k) : 0;
}

uint32_t CGen6_0GeometryShaderDecomposer::SVBIPayload(unsigned int k) const
{
    return Table() != nullptr && k < 2 ? Table()->m_SVBIPayloadRegisters[k] : 0;
}

uint32_t CGen6_0GeometryShaderDecomposer::SVBILimit() const
{
    return Table() != nullptr ? Table()->m_MaxStreamBufferIndexRegister : 0;
}

uint32_t CGen6_0GeometryShaderDecomposer::StreamOutputTemporary() const
{
    return Table() != nullptr ? Table()->TemporaryPoolRegister(1, 0) : 0;
}

uint32_t CGen6_0GeometryShaderDecomposer::WriteCommit(unsigned int k) const
{
    return Table() != nullptr && k < 2 ? Table()->TemporaryPoolRegister(1, 1 + k) : 0;
}

unsigned int CGen6_0GeometryShaderDecomposer::BufferedVertexSize() const
{
    return (m_bURBOutput ? VUEHeaderCount() : 0) + DeclaredOutputCount();
}

unsigned int CGen6_0GeometryShaderDecomposer::HistoryHeaderOffset() const
{
    return !m_bURBOutput || m_bDirectStreamOutput ? 0 : VUEHeaderCount();
}

bool CGen6_0GeometryShaderDecomposer::HistoryIndexOf(unsigned int r, unsigned int& entry) const
{
    entry = 0;
    if (!IsOutputDeclared(r))
    {
        return false;
    }
    unsigned int c = 0;
    for (unsigned int k = 0; k <= r; ++k)
    {
        c += IsOutputDeclared(k) ? 1 : 0;
    }
    entry = c + HistoryHeaderOffset() - 1;
    return entry < kHistoryEntries;
}

unsigned int CGen6_0GeometryShaderDecomposer::PositionRegister() const
{
    const unsigned int r = PositionOutput();
    return r == kNoRegister ? 0 : r;
}

// The mode scan.

void CGen6_0GeometryShaderDecomposer::FlowControlDecode(const CShaderInstruction& instruction, unsigned int& ifDepth,
                                                        unsigned int& loopDepth, unsigned int& switchDepth,
                                                        bool& afterBreak, bool& afterCall, bool& afterContinue,
                                                        bool& inFunctionBody, bool& elseAtBase) const
{
    switch (instruction.GetOpcode())
    {
    case 102: case 103: case 104: case 105:
        ++ifDepth;
        break;
    case 106:
        if (ifDepth <= m_ElseBaseDepth)
        {
            elseAtBase = true;
        }
        break;
    case 107:
        --ifDepth;
        break;
    case 108: case 124: case 126: case 128:
        ++loopDepth;
        break;
    case 109: case 125: case 127: case 129:
        --loopDepth;
        afterBreak = false;
        afterContinue = false;
        break;
    case 110: case 111:
        afterContinue = true;
        break;
    case 112: case 113: case 114:
        afterBreak = true;
        break;
    case 115: case 116:
        afterCall = true;
        break;
    case 117:
        inFunctionBody = true;
        break;
    case 118: case 119:
        inFunctionBody = false;
        break;
    case 120:
        ++switchDepth;
        break;
    case 123:
        --switchDepth;
        afterBreak = false;
        break;
    default:
        break;
    }
}

bool CGen6_0GeometryShaderDecomposer::DetermineHasFlowControl(CShaderInstructionList* instructions)
{
    const SShaderPrivateBlock* block = m_pShader != nullptr ? m_pShader->GetPrivateBlock() : nullptr;
    const bool scanFlow = block != nullptr && block->HasFlowControl;
    unsigned int ifDepth = m_ScanIfDepth;
    unsigned int loopDepth = m_ScanLoopDepth;
    unsigned int switchDepth = m_ScanSwitchDepth;
    bool afterBreak = false, afterCall = false, afterContinue = false, inFunctionBody = false, elseAtBase = false;
    unsigned int v = 0;
    bool found = false;
    const unsigned int count = instructions != nullptr ? instructions->GetInstructionCount() : 0;
    for (unsigned int i = 0; i < count && !found; ++i)
    {
        CShaderInstruction instruction;
        if (!Succeeded(CGen4StageDecomposerCommon::ReadInstruction(i, instructions, instruction)))
        {
            break;
        }
        const unsigned int opcode = instruction.GetOpcode();
        const bool under = ifDepth != 0 || loopDepth != 0 || switchDepth != 0 || afterBreak || afterCall ||
                           afterContinue || inFunctionBody;
        if (!IsEmission(opcode))
        {
            if (scanFlow)
            {
                FlowControlDecode(instruction, ifDepth, loopDepth, switchDepth, afterBreak, afterCall, afterContinue,
                                  inFunctionBody, elseAtBase);
            }
            continue;
        }
        if (scanFlow && under)
        {
            // The counts cover only the instructions before this one.
            found = true;
            break;
        }
        if (opcode == SHADER_OPCODE_EMIT || opcode == SHADER_OPCODE_EMIT_THEN_CUT)
        {
            ++m_StaticEmitCount;
            if (v + 1 >= m_VerticesPerPrimitive)
            {
                ++m_StaticPrimitiveCount;
            }
            ++v;
        }
        if (opcode == SHADER_OPCODE_CUT || opcode == SHADER_OPCODE_EMIT_THEN_CUT)
        {
            if (!m_CutBits.SetGrowing(m_StaticEmitCount))
            {
                break;
            }
            v = 0;
        }
    }
    const auto* functions = m_pShader != nullptr ? m_pShader->GetFunctions() : nullptr;
    if (functions != nullptr && functions->GetCount() > 1)
    {
        found = true;
    }
    m_bDynamic = found;
    if (!found)
    {
        m_bFlowControlledEmission = false;
        m_bDirectURB = m_bURBOutput;
        m_bDirectStreamOutput = HasStreamOutput();
    }
    else if (HasStreamOutput())
    {
        m_bFlowControlledEmission = true;
    }
    else if (m_bURBOutput)
    {
        m_bDeferredURB = true;
    }
    return found;
}

// Instructions.

RETVAL CGen6_0GeometryShaderDecomposer::Decompose(unsigned int index, CShaderInstructionList* instructions,
                                                  CGen4LIRInstructionList* list)
{
    CShaderInstruction instruction;
    const RETVAL read = CGen4StageDecomposerCommon::ReadInstruction(index, instructions, instruction);
    return Succeeded(read) ? DispatchInstruction(instruction, index, instructions, list) : read;
}

// Builders.

RETVAL CGen6_0GeometryShaderDecomposer::MoveImmediate(uint32_t destination, uint32_t mask, uint32_t immediate,
                                                      CGen4LIRInstructionList* list)
{
    SCPStep move = CP(GEN4_CPIL_MOV_I, destination, mask);
    move.immediate = immediate;
    move.executionSize = 4;
    return EmitCP(move, list);
}

RETVAL CGen6_0GeometryShaderDecomposer::AddImmediate(GEN4_CPIL_OPCODE opcode, uint32_t destination, uint32_t mask,
                                                     uint32_t source, uint32_t swizzle, uint32_t immediate,
                                                     CGen4LIRInstructionList* list)
{
    SCPStep add = CP(opcode, destination, mask, source, swizzle, immediate);
    add.executionSize = 4;
    return EmitCP(add, list);
}

RETVAL CGen6_0GeometryShaderDecomposer::IfCompare(SHADER_COMPARISON comparison, uint32_t swizzle, uint32_t reg,
                                                  uint32_t immediate, CGen4LIRInstructionList* list)
{
    SShaderSwizzle replicate{};
    replicate.Value = uint8_t(swizzle);
    return m_pChannel != nullptr ? m_pChannel->CreateIf_UCMP_I_Instruction(comparison, replicate, reg, immediate, list)
                                 : RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::Else(CGen4LIRInstructionList* list)
{
    return m_pChannel != nullptr ? m_pChannel->CreateElseInstruction(list) : RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::Endif(CGen4LIRInstructionList* list)
{
    return m_pChannel != nullptr ? m_pChannel->CreateEndifInstruction(list) : RETVAL_FAILURE;
}

// Prolog.

RETVAL CGen6_0GeometryShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    // 1. The output scan.
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; HasDeclaredOutputs() && r <= HighestOutput(); ++r)
    {
        if (!IsOutputDeclared(r))
        {
            continue;
        }
        // Every output passes through a URB slot register.
        if (r >= kURBSlots)
        {
            return RETVAL_FAILURE;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        bool distance = false;
        for (unsigned int c = 0; c < 4; ++c)
        {
            const unsigned int usage = record.GetUsage(c);
            if (usage == kUsageClipDistance || usage == kUsageCullDistance)
            {
                if (m_ClipDistanceCount >= 2)
                {
                    return RETVAL_FAILURE;
                }
                m_ClipDistanceRegisters[m_ClipDistanceCount] = r;
                m_ClipDistanceMasks[m_ClipDistanceCount] |= 1u << c;
                distance = true;
            }
            else if (usage == kUsageRenderTargetArrayIndex)
            {
                m_bRenderTargetArrayIndex = true;
                m_RenderTargetArrayIndexRegister = r;
                m_RenderTargetArrayIndexComponent = c;
            }
            else if (usage == kUsageViewportIndex)
            {
                m_bViewportIndex = true;
                m_ViewportIndexRegister = r;
                m_ViewportIndexComponent = c;
            }
        }
        m_ClipDistanceCount += distance ? 1 : 0;
    }
    // A buffered vertex passes through the URB slot registers and one history row.
    if (IsBufferedMode() && BufferedVertexSize() > kHistoryEntries)
    {
        return RETVAL_FAILURE;
    }
    // 2. (0, 0, 0, 1).
    unsigned int packed = 0;
    if (m_pChannel == nullptr || !m_pChannel->MakeRestrictedVec4f(0.0f, 0.0f, 0.0f, 1.0f, packed))
    {
        return RETVAL_FAILURE;
    }
    const SCPStep defaultValue = CP(GEN4_CPIL_VFMOV_I, Spare(0), 0xF, 0, kIdentity, packed);
    RETVAL result = MoveImmediate(PrimitiveCounter(), 0xF, 0, list);
    if (Succeeded(result) && !m_bDynamic && HasStreamOutput())
    {
        result = EmitCP(CP(GEN4_CPIL_VFMOV_I, StreamedPrimitiveCounter(), 0xF, 0, kIdentity, 0), list);
    }
    if (Succeeded(result))
    {
        result = EmitCP(defaultValue, list);
    }
    const CShaderDecl* temporaries = m_pShader != nullptr ? m_pShader->GetTemporaryDeclarations() : nullptr;
    for (unsigned int t = 0; Succeeded(result) && temporaries != nullptr && temporaries->HasDeclarations() &&
                             t <= temporaries->GetHighest();
         ++t)
    {
        if (temporaries->IsDeclared(t))
        {
            uint32_t reg = 0;
            if (Table() != nullptr)
            {
                Table()->GetTemporaryRegister(t, reg);
            }
            result = EmitCopy(reg, Spare(0), list);
        }
    }
    if (Succeeded(result))
    {
        SCPStep second = defaultValue;
        second.destination = Spare(1);
        result = EmitCP(second, list);
    }
    for (unsigned int r = 0; Succeeded(result) && HasDeclaredOutputs() && r <= HighestOutput(); ++r)
    {
        if (IsOutputDeclared(r))
        {
            result = EmitCopy(OutputRegister(r), Spare(0), list);
        }
    }
    if (Succeeded(result) && ReadsPrimitiveID())
    {
        SCPStep id = CP(GEN4_CPIL_FMOV, PrimitiveIDRegister(), 0xF, PayloadHeader(), kSwizzleY, 0);
        id.executionSize = 4;
        result = EmitCP(id, list);
    }
    if (Succeeded(result))
    {
        result = EmitJoin(Pair(URBHeader()), list);
    }
    if (Succeeded(result))
    {
        result = EmitCopy(Pair(URBHeader()), Pair(PayloadHeader()), 8, kHeaderCopyFlag, list);
    }
    if (Succeeded(result))
    {
        SGSStep clear = GS(GEN4_GSIL_MOV_IMMEDIATE, 0, kZ, 0, 0);
        clear.size = 2;
        clear.executionSize = 4;
        clear.destination = Pair(PayloadHeader());
        result = EmitGS(clear, list);
    }
    if (Succeeded(result))
    {
        result = CopyIndexedInputsToScratch(list);
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        result = ReadSVBI(list);
    }
    for (unsigned int k = 0; Succeeded(result) && m_bURBOutput && k < 4; ++k)
    {
        result = MoveImmediate(VUEHeaderRegister(k), 0xF, 0, list);
    }
    if (Succeeded(result) && m_bDynamic)
    {
        result = MoveImmediate(VertexCounter(), 0xF, 0, list);
        if (Succeeded(result))
        {
            result = SetPrimEnd(false, list);
        }
        if (Succeeded(result))
        {
            result = SetPrimStart(true, list);
        }
        if (Succeeded(result))
        {
            result = SetPrimType(m_PrimitiveInfo >> 2 & 0x1Fu, list);
        }
        if (Succeeded(result))
        {
            result = SetUrbWriteComplete(true, list);
        }
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        ClearHandled();
        for (unsigned int i = 0; Succeeded(result) && i < m_pStreamOutput->GetNumEntries(); ++i)
        {
            const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
            unsigned int h = 0;
            if (entry == nullptr || entry->Register == kNoRegister || m_Handled.Test(entry->Register) ||
                !HistoryIndexOf(entry->Register, h))
            {
                continue;
            }
            if (!m_Handled.SetGrowing(entry->Register))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            for (unsigned int row = 0; Succeeded(result) && row < 3; ++row)
            {
                result = EmitCP(CP(GEN4_CPIL_VFMOV_I, HistoryEntry(row, h), 0xF, 0, kIdentity, packed), list);
            }
        }
        for (unsigned int i = 0; Succeeded(result) && i < 4; ++i)
        {
            result = MoveImmediate(SVBIRegister(i), 0xF, 0, list);
        }
    }
    if (Succeeded(result))
    {
        result = SetUpIPStack(list);
    }
    if (Succeeded(result) && m_bDynamic && m_bFlowControlledEmission)
    {
        std::vector<uint32_t> bits;
        for (unsigned int k = 0; k < 8; ++k)
        {
            bits.push_back(CutBits(k));
        }
        result = ClearAndJoin(bits, list);
        if (Succeeded(result))
        {
            result = MoveImmediate(BitMask(), kX, kCutMasksLow, list);
        }
        if (Succeeded(result))
        {
            result = MoveImmediate(BitMask(), kY, kCutMasksHigh, list);
        }
    }
    if (Succeeded(result) && IsDirectMode() && m_StaticEmitCount != 0)
    {
        result = FFSync(list);
        if (Succeeded(result))
        {
            m_UrbWriteControl = kComplete | kUsed | kAllocate;
            m_PrimitiveInfo = (m_PrimitiveInfo | kPrimitiveStart) & ~kPrimitiveEnd;
        }
    }
    if (Succeeded(result) && m_bDeferredURB)
    {
        result = UrbAllocate(list);
        if (Succeeded(result))
        {
            m_UrbWriteControl = kUsed | kAllocate;
            m_PrimitiveInfo = (m_PrimitiveInfo | kPrimitiveStart) & ~kPrimitiveEnd;
        }
    }
    if (Succeeded(result) && m_bFlowControlledEmission)
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    return result;
}

// Strip input reordering.

RETVAL CGen6_0GeometryShaderDecomposer::PayloadDwordAnd(uint32_t destination, unsigned int dword, uint32_t bits,
                                                        CGen4LIRInstructionList* list)
{
    CGen4CSALUInstruction* masked = nullptr;
    RETVAL result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_AND_UD, 8, 1, false, masked);
    if (!Succeeded(result))
    {
        return result;
    }
    Dst(*masked, 0) = destination;
    result = masked->ConvertSourceToReplicateScalar(0, PayloadHeader(), dword);
    if (Succeeded(result))
    {
        result = masked->ConvertRegSourceToImmediate(1, bits, 0);
    }
    if (!Succeeded(result))
    {
        masked->Release();
        return result;
    }
    return Append(masked, list);
}

RETVAL CGen6_0GeometryShaderDecomposer::MoveInputVertices(const SVertexMove* moves, unsigned int count,
                                                          CGen4LIRInstructionList* list)
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    const unsigned int n = inputs != nullptr ? inputs->GetCount() : 0;
    const auto reg = [&](unsigned int k, unsigned int vertex) {
        return vertex >= kSavedVertex ? URBSlot(vertex - kSavedVertex) : InputRegister(k + vertex * n);
    };
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < n && Succeeded(result); ++k)
    {
        for (unsigned int m = 0; m < count && Succeeded(result); ++m)
        {
            result = EmitCopy(reg(k, moves[m].to), reg(k, moves[m].from), list);
        }
    }
    return result;
}

RETVAL CGen6_0GeometryShaderDecomposer::ReorderTriStripInputs(CGen4LIRInstructionList* list)
{
    // Topology 13 of the payload: the vertices become (2, 0, 1).
    RETVAL result = PayloadDwordAnd(URBSlot(0), 2, 31, list);
    if (Succeeded(result))
    {
        result = IfCompare(SHADER_COMPARISON_EQ, 0x00, URBSlot(0), 13, list);
    }
    static const SVertexMove kMoves[4] = {{kSavedVertex, 0}, {0, 2}, {2, 1}, {1, kSavedVertex}};
    if (Succeeded(result))
    {
        result = MoveInputVertices(kMoves, 4, list);
    }
    return Succeeded(result) ? Endif(list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::ReorderTriStripAdjInputs(CGen4LIRInstructionList* list)
{
    // Topology 12 with bit 0 of payload dword 1 set: the vertices become (4, 5, 0, 1, 2, 3).
    RETVAL result = PayloadDwordAnd(URBSlot(0), 2, 31, list);
    if (Succeeded(result))
    {
        result = IfCompare(SHADER_COMPARISON_EQ, 0x00, URBSlot(0), 12, list);
    }
    if (Succeeded(result))
    {
        result = PayloadDwordAnd(URBSlot(1), 1, 1, list);
    }
    if (Succeeded(result))
    {
        result = IfCompare(SHADER_COMPARISON_EQ, 0x00, URBSlot(1), 1, list);
    }
    static const SVertexMove kMoves[8] = {{kSavedVertex, 0}, {kSavedVertex + 1, 1}, {0, 4}, {1, 5},
                                          {4, 2},            {5, 3},                {2, kSavedVertex},
                                          {3, kSavedVertex + 1}};
    if (Succeeded(result))
    {
        result = MoveInputVertices(kMoves, 8, list);
    }
    if (Succeeded(result))
    {
        result = Endif(list);
    }
    return Succeeded(result) ? Endif(list) : result;
}

} // namespace GHAL3D
