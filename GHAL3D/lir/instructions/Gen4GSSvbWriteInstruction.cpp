// The geometry stream-output write (see Gen4GSSvbWriteInstruction.h).
#include "GHAL3D/lir/instructions/Gen4GSSvbWriteInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/lir/instructions/GSEmission.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"
#include "GHAL3D/lir/instructions/LIRSlotHashKey.h"

namespace GHAL3D
{

using namespace G4HDL;
using GSEmission::Map;
using GSEmission::SGrf;

namespace
{

constexpr uint32_t kDataPortWriteSharedFunction = 5;
// The index of a dummy write: 27 one-bits.
constexpr uint32_t kDummyIndex = 0x7FFFFFF;
// Dword 5 of the message register, byte 20, holds the index. The data vec4 fills dwords 0 to 3.
constexpr uint32_t kIndexDword = 5;

} // namespace

RETVAL CGen4GSSvbWriteInstruction::Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                                          unsigned int size, bool flag1, bool flag2, bool flag3,
                                          CGen4GSSvbWriteInstruction*& out)
{
    out = nullptr;
    // An unsupported render core is refused before anything is allocated, so this return code does
    // not mean that the heap ran out.
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4GSSvbWriteInstruction(opcode, executionSize, flag1, flag2, flag3),
                        [size](CGen4GSSvbWriteInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4GSSvbWriteInstruction::Delete(CGen4GSSvbWriteInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4GSSvbWriteInstruction::Initialize(unsigned int size)
{
    // Initialize clears the commit request even for the commit opcode, so it has to be set
    // afterwards.
    m_WriteCommit = false;
    if (!IsWriteOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    // The size counts registers, not pairs: even sources are indices and odd ones the data that
    // goes with them.
    m_RegSourceCount = size;
    m_RegDestCount = m_Opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT ? 1 : 0;
    if (m_ImmediateCount < size)
    {
        m_ImmediateCount = size;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < size; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    if (m_RegDestCount > 0)
    {
        // Two vec4 slots make one full GRF, which receives the reply to a committed write.
        m_pDestSize[RegDest(0)] = 2;
    }
    result = AllocateOperandArrays();
    if (Succeeded(result))
    {
        // One message register is reserved for each source, and one even without sources, because
        // the dummy write still needs a place for its index.
        m_MRFCount = size != 0 ? size : 1;
    }
    return result;
}

RETVAL CGen4GSSvbWriteInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    // The binding table index of a stream-output declaration comes from the geometry context, so
    // any other context fails here.
    auto* geometry = dynamic_cast<CGen4GeometryShaderCodeGeneratorContext*>(&context);
    if (geometry == nullptr)
    {
        return RETVAL_FAILURE;
    }
    switch (m_Opcode)
    {
    case GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE:
        return Convert_STREAMED_VERTEX_BUFFER_WRITE(*geometry);
    case GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP:
    case GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT:
        return Convert_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP(*geometry);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4GSSvbWriteInstruction::Convert_STREAMED_VERTEX_BUFFER_WRITE(
    CGen4GeometryShaderCodeGeneratorContext& context) const
{
    return ConvertWrites(context, false);
}

RETVAL CGen4GSSvbWriteInstruction::Convert_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP(
    CGen4GeometryShaderCodeGeneratorContext& context) const
{
    return ConvertWrites(context, true);
}

RETVAL CGen4GSSvbWriteInstruction::ConvertWrites(CGen4GeometryShaderCodeGeneratorContext& context, bool withBTP) const
{
    CGen4EUInstructionEncoder_Align1* a1 = context.m_pAlign1Encoder;
    CGen4EUInstructionEncoder_Align16* a16 = context.m_pAlign16Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    // All three helpers are checked up front, so a missing one fails before any instruction is
    // appended.
    if (a1 == nullptr || a16 == nullptr || descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The commit opcode alone is not enough: without the commit flag its writes go out as plain
    // ones.
    const bool commit = withBTP && m_WriteCommit && m_RegDestCount > 0;
    const uint32_t p = context.GetPhysicalRegister(m_FirstMRF);
    const uint32_t limit = context.KernelCapabilities().MrfCount;
    // The bits do not follow the flag numbers: flag 3 is worth 4, flag 1 is 2 and flag 2 is 1.
    // Flags 3 and 2 together give 5.
    const uint32_t flags = (m_ControlFlag3 ? 4u : 0u) + (m_ControlFlag1 ? 2u : 0u) + (m_ControlFlag2 ? 1u : 0u);

    // The closing move of a committed write: the thread waits for the reply.
    const auto selfMove = [&]() {
        const SGrf d = Map(context, GSEmission::DestReg(*this, 0));
        LIRFlow::Begin(*a16, EU_OPCODE_MOV, 4);
        SEUInstruction& word = a16->Instruction();
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, d.reg, d.byteSub, EU_REGISTER_TYPE_UD, true);
        word.Set(EUField::DstWriteMask, kAllChannels);
        // Source and destination are the same register, so the reply is unchanged; reading it is
        // what creates the dependency on the send. The source subregister is in dwords and the
        // destination's in bytes, so byte 16 becomes 4 here.
        a16->SetSrc(0, EU_REGISTER_FILE_GRF, d.reg, d.byteSub / 4, EU_REGISTER_TYPE_UD);
        a16->SetSrcRegion(0, 4);
        return LIRFlow::Append(context, *a16);
    };
    const auto send = [&](uint32_t mrf, unsigned int declaration, bool first, bool last) {
        // Only the last message of the whole instruction asks for a reply, not the last of each
        // batch.
        const bool committed = commit && last;
        // Each message is a single register holding one data vec4 and its index. The control flags
        // travel with the first message only; later ones carry 0. The declaration number, which is
        // the pair number, picks the binding table entry.
        const uint32_t descriptor =
            descriptors->DataPortWrite(1, committed ? 1 : 0, true, committed, false,
                                       EU_DATA_PORT_WRITE_MESSAGE_TYPE_STREAMED_VERTEX_BUFFER, first ? flags : 0,
                                       context.GetStreamOutputDeclarationBindingTableIndex(declaration));
        SEUInstruction& word = a1->Instruction();
        a1->InitSend();
        word.Set(EUField::ExecSize, EUExecSizeCode(8));
        a1->SetMessageDstRegisterNumber(mrf);
        a1->SetSharedFunctionID(kDataPortWriteSharedFunction);
        // The send obeys the execution mask, unlike the index moves that prepare it.
        a1->SetMaskControl(EU_MASK_CONTROL_NORMAL);
        if (committed)
        {
            const SGrf d = Map(context, GSEmission::DestReg(*this, 0));
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, d.reg, d.byteSub, EU_REGISTER_TYPE_UD, false);
        }
        else
        {
            // A plain write expects no reply, so its destination is the null register.
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD, false);
        }
        a1->SetSendSrc0NoMove(mrf, EU_REGISTER_TYPE_UD);
        KernelLibraryInstructions::SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
        RETVAL result = LIRFlow::Append(context, *a1);
        if (Succeeded(result) && committed)
        {
            result = selfMove();
        }
        return result;
    };

    // With no sources there is still one message, so the control flags, and a commit if requested,
    // are delivered. Only the index dword is written, with the dummy value; the other dwords keep
    // what they held.
    if (m_RegSourceCount == 0)
    {
        LIRFlow::Begin(*a1, EU_OPCODE_MOV, 1);
        SEUInstruction& word = a1->Instruction();
        a1->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p, 4 * kIndexDword, EU_REGISTER_TYPE_UD, false);
        KernelLibraryInstructions::SetImmediate(word, 0, EU_REGISTER_TYPE_UD, kDummyIndex);
        RETVAL result = LIRFlow::Append(context, *a1);
        return Succeeded(result) ? send(p, 0, true, true) : result;
    }
    // The division rounds down, so an odd source at the end is not written. A single source makes
    // no pair and sends no message.
    const unsigned int pairs = m_RegSourceCount / 2;
    if (pairs == 0)
    {
        return commit ? selfMove() : RETVAL_SUCCESS;
    }

    RETVAL result = RETVAL_SUCCESS;
    // Counts operands in emission order, first the data of a batch and then its indices, and is
    // not reset between batches. Batches of 2 and 1 pairs use bits 0 and 1 for data, 2 and 3 for
    // indices, then 4 and 5.
    unsigned int bit = 0;
    for (unsigned int b = 0; b < pairs && Succeeded(result);)
    {
        // The batch: consecutive pairs while the next message register stays below the limit.
        unsigned int count = 1;
        // With p = 13, a limit of 16 and 5 pairs, count stops at 3, using registers 13 to 15. The
        // next batch takes the other 2 pairs and starts again at 13.
        while (b + count < pairs && p + count < limit)
        {
            ++count;
        }
        for (unsigned int j = b; j < b + count && Succeeded(result); ++j, ++bit)
        {
            const unsigned int data = 2 * j + 1;
            const uint32_t swizzle = m_pSwizzle[RegSource(data)];
            // A direct operand gets no move, so its data must already be in the message register.
            // Only the X channel of the swizzle is tested. The skip still advances bit.
            if (GSEmission::DirectBit(*this, bit) && (swizzle & 3) == 0)
            {
                continue;
            }
            const SGrf s = Map(context, GSEmission::SourceReg(*this, data));
            LIRFlow::Begin(*a16, EU_OPCODE_MOV, 4);
            SEUInstruction& word = a16->Instruction();
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p + (j - b), 0, EU_REGISTER_TYPE_UD, true);
            word.Set(EUField::DstWriteMask, kAllChannels);
            a16->SetSrc(0, EU_REGISTER_FILE_GRF, s.reg, s.byteSub / 4, EU_REGISTER_TYPE_UD);
            a16->SetSrcRegion(0, 4);
            // Two bits select the source of each channel, X lowest: 0xE4 gives 0, 1, 2, 3, the
            // unchanged order.
            word.Set(EUField::SrcField(0, EUField::Src::ChanX), swizzle & 3);
            word.Set(EUField::SrcField(0, EUField::Src::ChanY), (swizzle >> 2) & 3);
            word.Set(EUField::SrcField(0, EUField::Src::ChanZ), (swizzle >> 4) & 3);
            word.Set(EUField::SrcField(0, EUField::Src::ChanW), (swizzle >> 6) & 3);
            result = LIRFlow::Append(context, *a16);
        }
        // The index is moved even when the data was direct. The bit is advanced here without being
        // tested, to keep the numbering right for the next batch.
        for (unsigned int j = b; j < b + count && Succeeded(result); ++j, ++bit)
        {
            const SGrf s = Map(context, GSEmission::SourceReg(*this, 2 * j));
            if (withBTP)
            {
                // The whole index vec4 into dwords 4 to 7.
                LIRFlow::Begin(*a16, EU_OPCODE_MOV, 4);
                SEUInstruction& word = a16->Instruction();
                a16->SetMaskControl(EU_MASK_CONTROL_NOMASK);
                // Byte 16 is dword 4, so the second element of the index vec4 lands in dword 5,
                // where the form without BTP puts its single index.
                LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p + (j - b), 16, EU_REGISTER_TYPE_UD, true);
                word.Set(EUField::DstWriteMask, kAllChannels);
                a16->SetSrc(0, EU_REGISTER_FILE_GRF, s.reg, s.byteSub / 4, EU_REGISTER_TYPE_UD);
                a16->SetSrcRegion(0, 4);
                result = LIRFlow::Append(context, *a16);
            }
            else
            {
                // Only the first dword of the index register is used, and the dwords around dword
                // 5 are left alone.
                LIRFlow::Begin(*a1, EU_OPCODE_MOV, 1);
                SEUInstruction& word = a1->Instruction();
                a1->SetMaskControl(EU_MASK_CONTROL_NOMASK);
                LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p + (j - b), 4 * kIndexDword,
                                        EU_REGISTER_TYPE_UD, false);
                LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, s.reg, s.byteSub, EU_REGISTER_TYPE_UD);
                LIRFlow::SetRegion(word, 0, 0, 1, 0);
                result = LIRFlow::Append(context, *a1);
            }
        }
        // The sends follow all moves of the batch and must come before the next batch, which fills
        // the same message registers again. The flags go with pair 0 and the commit with the final
        // pair, whichever batch holds them.
        for (unsigned int j = b; j < b + count && Succeeded(result); ++j)
        {
            result = send(p + (j - b), j, j == 0, j + 1 == pairs);
        }
        b += count;
    }
    return result;
}

RETVAL CGen4GSSvbWriteInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = CGen4GSSvbWriteValueNumberingHashKey;
    key = nullptr;
    const RETVAL result = CreateSlotHashKey<Key>(*this, m_Opcode, m_RegSourceCount, key);
    // A null key is also returned as it is, since there is then nothing to extend.
    if (Failed(result) || key == nullptr)
    {
        return result;
    }
    Key* k = static_cast<Key*>(key);
    // The flags and the commit request change the messages that Convert emits, so writes that
    // differ in them must not compare equal even with the same operands.
    k->StreamVertexBufferIndex = m_StreamVertexBufferIndex;
    k->ControlFlag1 = m_ControlFlag1;
    k->ControlFlag2 = m_ControlFlag2;
    k->ControlFlag3 = m_ControlFlag3;
    k->WriteCommit = m_WriteCommit;
    return result;
}

} // namespace GHAL3D
