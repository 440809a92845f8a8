// CGen4ChannelParallelShaderDecomposer: the operand registers of the symbol table and the builders of
// the common and channel-parallel instructions that the operand operations append. Every instruction
// takes the decomposer's platform and execution size and the caller's flag byte; a failing factory or
// list append ends the operation with its result.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"

namespace GHAL3D
{

uint32_t CGen4ChannelParallelShaderDecomposer::S(unsigned int slot, unsigned int part) const
{
    return m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->OperandRegister(slot, part) : 0;
}

uint32_t CGen4ChannelParallelShaderDecomposer::D(unsigned int destination, unsigned int part) const
{
    return m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->TemporaryPoolRegister(destination, part) : 0;
}

uint32_t CGen4ChannelParallelShaderDecomposer::I(unsigned int k, unsigned int part) const
{
    return m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->IndexRegister(k, part) : 0;
}

uint32_t CGen4ChannelParallelShaderDecomposer::F(unsigned int k) const
{
    return m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->FlagRegister(k) : 0;
}

uint32_t CGen4ChannelParallelShaderDecomposer::H() const
{
    return m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->m_HeaderRegister : 0;
}

unsigned int CGen4ChannelParallelShaderDecomposer::Width() const
{
    const unsigned int width = m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->m_RegistersPerChannel : 1;
    return width == 0 ? 1 : width;
}

namespace
{

unsigned int Log2(unsigned int value)
{
    unsigned int shift = 0;
    while (value > 1)
    {
        value >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

unsigned int CGen4ChannelParallelShaderDecomposer::ScratchShift() const
{
    const unsigned int registerBytes = GetExecutionSize() == 4 ? 16 : 32;
    return Log2(registerBytes / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_OWORD));
}

unsigned int CGen4ChannelParallelShaderDecomposer::ConstantShift() const
{
    return Log2(16 / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_OWORD));
}

RETVAL CGen4ChannelParallelShaderDecomposer::AddToList(CGen4LIRInstruction* instruction,
                                                       CGen4LIRInstructionList* list)
{
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

namespace
{

bool IsHeaderMessage(GEN4_COMMONIL_OPCODE opcode)
{
    switch (opcode)
    {
    case GEN4_COMMONIL_LOADDUALCONSTANT_I:
    case GEN4_COMMONIL_LOADDUALCONSTANT:
    case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
    case GEN4_COMMONIL_READDUALSCRATCHREG_I:
    case GEN4_COMMONIL_READDUALSCRATCHREG:
    case GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I:
    case GEN4_COMMONIL_WRITEDUALSCRATCHREG_I:
    case GEN4_COMMONIL_WRITEDUALSCRATCHREG:
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I:
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I:
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG:
        return true;
    default:
        return false;
    }
}

} // namespace

RETVAL CGen4ChannelParallelShaderDecomposer::NewDataMovement(GEN4_COMMONIL_OPCODE opcode, unsigned int size,
                                                             const SGen4LIRInstructionFlags& flags,
                                                             CGen4CommonDataMovementInstruction*& out)
{
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), size, out);
    if (Succeeded(result))
    {
        out->m_Flags = flags;
        // The header parts of the constant and scratch messages (source 0).
        if (IsHeaderMessage(opcode) && out->IsHeaderRequired() && out->m_RegSourceCount != 0)
        {
            const unsigned int header = out->RegSource(0);
            for (unsigned int p = 0; p < out->m_pSourceSize[header]; ++p)
            {
                out->m_pSourceSlots[out->m_pSourceFirstSlot[header] + p] = H() + p;
            }
        }
    }
    return result;
}

RETVAL CGen4ChannelParallelShaderDecomposer::NewALU(GEN4_CPIL_OPCODE opcode, const SGen4LIRInstructionFlags& flags,
                                                    CGen4CPALUInstruction*& out)
{
    const RETVAL result = CGen4CPALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), 1, false, out);
    if (Succeeded(result))
    {
        out->m_Flags = flags;
    }
    return result;
}

namespace
{

uint32_t& SourceSlot(CGen4LIRInstruction& i, unsigned int source, unsigned int part = 0)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(source)] + part];
}

uint32_t& DestSlot(CGen4LIRInstruction& i, unsigned int destination, unsigned int part = 0)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(destination)] + part];
}

} // namespace

RETVAL CGen4ChannelParallelShaderDecomposer::EmitCopy(const SGen4LIRInstructionFlags& flags, uint32_t destination,
                                                      uint32_t source, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* copy = nullptr;
    const RETVAL result = NewDataMovement(GEN4_COMMONIL_COPYREG, 1, flags, copy);
    if (!Succeeded(result))
    {
        return result;
    }
    SourceSlot(*copy, 0) = source;
    DestSlot(*copy, 0) = destination;
    return AddToList(copy, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitFlagCopy(const SGen4LIRInstructionFlags& flags,
                                                          uint32_t destination, uint32_t source,
                                                          CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* copy = nullptr;
    const RETVAL result = NewDataMovement(GEN4_COMMONIL_COPYFLAG, 1, flags, copy);
    if (!Succeeded(result))
    {
        return result;
    }
    copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0]] = source;
    copy->m_pDestSlots[copy->m_pDestFirstSlot[0]] = destination;
    return AddToList(copy, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitReplicate(const SGen4LIRInstructionFlags& flags,
                                                           uint32_t destination, uint32_t source,
                                                           unsigned int component, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* replicate = nullptr;
    const RETVAL result = NewDataMovement(GEN4_COMMONIL_REPLICATEVECTOR, 1, flags, replicate);
    if (!Succeeded(result))
    {
        return result;
    }
    SourceSlot(*replicate, 0) = source;
    replicate->m_pReplicatedComponent[0] = component;
    DestSlot(*replicate, 0) = destination;
    return AddToList(replicate, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitMoveImmediate(const SGen4LIRInstructionFlags& flags,
                                                               bool vectorFloat, uint32_t destination, uint32_t value,
                                                               uint32_t mask, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* move = nullptr;
    const RETVAL result = NewALU(vectorFloat ? GEN4_CPIL_VFMOV_I : GEN4_CPIL_MOV_I, flags, move);
    if (!Succeeded(result))
    {
        return result;
    }
    move->m_pImmediates[0] = value;
    DestSlot(*move, 0) = destination;
    move->m_pWriteMask[move->RegDest(0)] = mask;
    return AddToList(move, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitFloatMove(const SGen4LIRInstructionFlags& flags,
                                                           uint32_t destination, uint32_t source, uint32_t swizzle,
                                                           uint32_t mask, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* move = nullptr;
    const RETVAL result = NewALU(GEN4_CPIL_FMOV, flags, move);
    if (!Succeeded(result))
    {
        return result;
    }
    SourceSlot(*move, 0) = source;
    move->m_pSwizzle[move->RegSource(0)] = swizzle;
    DestSlot(*move, 0) = destination;
    move->m_pWriteMask[move->RegDest(0)] = mask;
    return AddToList(move, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitIntegerMove(const SGen4LIRInstructionFlags& flags,
                                                             uint32_t destination, uint32_t source, uint32_t swizzle,
                                                             bool negate, bool absolute, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* move = nullptr;
    const RETVAL result = NewALU(GEN4_CPIL_IMOV, flags, move);
    if (!Succeeded(result))
    {
        return result;
    }
    SourceSlot(*move, 0) = source;
    move->m_pSwizzle[move->RegSource(0)] = swizzle;
    move->SetSourceNegate(0, negate);
    move->SetSourceAbsolute(0, absolute);
    DestSlot(*move, 0) = destination;
    return AddToList(move, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitShiftLeft(const SGen4LIRInstructionFlags& flags,
                                                           uint32_t destination, uint32_t source, uint32_t swizzle,
                                                           unsigned int shift, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* shl = nullptr;
    const RETVAL result = NewALU(GEN4_CPIL_SHL_I, flags, shl);
    if (!Succeeded(result))
    {
        return result;
    }
    SourceSlot(*shl, 0) = source;
    shl->m_pSwizzle[shl->RegSource(0)] = swizzle;
    shl->m_pImmediates[0] = shift;
    DestSlot(*shl, 0) = destination;
    return AddToList(shl, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitJoin(const uint32_t* sources, const uint32_t* destinations,
                                                      CGen4LIRInstructionList* list)
{
    const unsigned int n = Width();
    CGen4CommonJoinInstruction* join = nullptr;
    const RETVAL result =
        CGen4CommonJoinInstruction::Create(GetPlatform(), GEN4_COMMONIL_JOINREG, GetExecutionSize(), 1, n, join);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        SourceSlot(*join, p) = sources[p];
        DestSlot(*join, 0, p) = destinations[p];
    }
    return AddToList(join, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitSplit(const uint32_t* sources, const uint32_t* destinations,
                                                       CGen4LIRInstructionList* list)
{
    const unsigned int n = Width();
    CGen4CommonSplitInstruction* split = nullptr;
    const RETVAL result = CGen4CommonSplitInstruction::Create(GetPlatform(), GEN4_COMMONIL_SPLITREG_FIXED,
                                                              GetExecutionSize(), n, 1, split);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < n; ++p)
    {
        SourceSlot(*split, 0, p) = sources[p];
        DestSlot(*split, p) = destinations[p];
    }
    return AddToList(split, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitMessageRead(const SGen4LIRInstructionFlags& flags,
                                                             GEN4_COMMONIL_OPCODE opcode, const uint32_t* target,
                                                             const uint32_t* staging, uint32_t offset, uint32_t swizzle,
                                                             uint32_t immediate, EScratchCount count,
                                                             unsigned int constantBuffer, CGen4LIRInstructionList* list)
{
    const bool framed = GetExecutionSize() != 8;
    const uint32_t* into = framed ? staging : target;
    RETVAL result = framed ? EmitJoin(staging, staging, list) : RETVAL_SUCCESS;
    if (!Succeeded(result))
    {
        return result;
    }
    CGen4CommonDataMovementInstruction* read = nullptr;
    result = NewDataMovement(opcode, framed ? 2 : 1, flags, read);
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int parts = read->m_pDestSize[read->RegDest(0)];
    for (unsigned int p = 0; p < parts; ++p)
    {
        DestSlot(*read, 0, p) = into[p < Width() ? p : 0];
    }
    if (opcode == GEN4_COMMONIL_LOADDUALCONSTANT || opcode == GEN4_COMMONIL_READDUALSCRATCHREG)
    {
        SourceSlot(*read, 1) = offset;
        read->m_pSwizzle[read->RegSource(1)] = swizzle;
    }
    read->m_pImmediates[0] = immediate;
    // The register-offset scratch read adds its base slot only where immediate 0 is marked.
    if (opcode == GEN4_COMMONIL_READDUALSCRATCHREG && immediate != 0)
    {
        read->m_ImmediateSources.Create(read->m_ImmediateCount);
        if (read->m_ImmediateSources.GetSize() < read->m_ImmediateCount)
        {
            read->Release();
            return RETVAL_OUT_OF_MEMORY;
        }
        read->m_ImmediateSources.Set(0);
    }
    switch (opcode)
    {
    case GEN4_COMMONIL_LOADDUALCONSTANT_I:
    case GEN4_COMMONIL_LOADDUALCONSTANT:
    case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
        read->SetConstantBufferIndex(constantBuffer);
        break;
    default:
        break;
    }
    if (count == kTemporaryCount)
    {
        read->SetNumTemporaryScratchSpaceWrites(GetNumTemporaryScratchSpaceWrites());
    }
    else if (count == kOutputCount)
    {
        read->SetNumOutputScratchSpaceWrites(GetNumOutputScratchSpaceWrites());
    }
    result = AddToList(read, list);
    return Succeeded(result) && framed ? EmitSplit(staging, target, list) : result;
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitScratchWrite(const SGen4LIRInstructionFlags& flags,
                                                              GEN4_COMMONIL_OPCODE opcode, unsigned int size,
                                                              uint32_t data, uint32_t offset, uint32_t slot,
                                                              CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* write = nullptr;
    const RETVAL result = NewDataMovement(opcode, size, flags, write);
    if (!Succeeded(result))
    {
        return result;
    }
    // Dual register-offset form: header, offset, data; block register-offset form: header, data, offset;
    // immediate-slot forms: header, data. The forms used here carry one data register.
    const unsigned int dataSource = opcode == GEN4_COMMONIL_WRITEDUALSCRATCHREG ? 2 : 1;
    SourceSlot(*write, dataSource) = data;
    if (opcode == GEN4_COMMONIL_WRITEDUALSCRATCHREG)
    {
        SourceSlot(*write, 1) = offset;
    }
    else if (opcode == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG)
    {
        SourceSlot(*write, 2) = offset;
    }
    write->m_pImmediates[0] = slot;
    return AddToList(write, list);
}

} // namespace GHAL3D
