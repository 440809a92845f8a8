// The generation 6 channel-serial buffer load (see Gen6CSLdInstruction.h).
#include "GHAL3D/lir/instructions/Gen6CSLdInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/LIRFamilyHashKey.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using KernelLibraryInstructions::SetImmediate;

namespace
{

// Builds a buffer load and turns it into machine instructions. Create runs Initialize, which fixes
// the source layout and register sizes that CreateHashKey and Convert later read. Convert then
// fills one shared encoder word again and again, appending a header move, a shift of the offsets
// and the send. An indirect load also computes its descriptor into a0.0 between the shift and the
// send. The resource file must be set before Convert, because the field starts as SHADER_FILE_NONE
// and conversion fails on that.
constexpr uint32_t kAcc0 = 0x20;
// On a SEL this condition keeps the smaller operand, which is how the run-time index is clamped.
constexpr uint32_t kConditionLess = 5;
// Byte position of the word a0.2: two words of two bytes. Fields that count in words use half of
// it.
constexpr uint32_t kA0_2Byte = 4;
// The largest byte offset the indirect operand's offset field holds.
constexpr uint32_t kIndirectOffsetReach = 511;

} // namespace

CGen6CSLdInstruction::CGen6CSLdInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int value,
                                           bool indirectResource, SHADER_TYPE shaderType)
    : CGen4LIRInstruction(GEN6_LIR_CS_LD, executionSize), m_Opcode(opcode), m_ShaderType(shaderType),
      m_IndirectResource(indirectResource), m_Value(value)
{
}

// The shader type is fixed to pixel here; a caller needing another type has to use the
// constructor. The lambda passes the operand size on to Initialize.
RETVAL CGen6CSLdInstruction::Create(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int operandSize,
                                    unsigned int value, bool indirectResource, CGen6CSLdInstruction*& out)
{
    out = nullptr;
    return FinishCreate(new CGen6CSLdInstruction(opcode, executionSize, value, indirectResource, SHADER_TYPE_PIXEL),
                        [operandSize](CGen6CSLdInstruction& i) { return i.Initialize(operandSize); }, out);
}

// The base delete works on a local copy of the pointer, so the caller's own pointer is cleared
// separately.
void CGen6CSLdInstruction::Delete(CGen6CSLdInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// An index out of range is dropped silently and the earlier one stays: after 5, a call with 128
// leaves 5.
void CGen6CSLdInstruction::SetResourceIndex(unsigned int index)
{
    if (IsLoadOpcode() ? index <= kLastResourceIndex : index == 0)
    {
        m_ResourceIndex = index;
    }
}

RETVAL CGen6CSLdInstruction::Initialize(unsigned int size)
{
    // One header register plus the offsets: size 2 gives 3, the message length that Convert uses
    // for 16 channels.
    m_MRFCount = size + 1;
    if (!IsLoadOpcode())
    {
        return RETVAL_FAILURE;
    }
    m_LocalValueNumbering = true;
    // Direct layout: offsets, header. Indirect layout: offsets, indices, selector, header. The
    // header is last in both, and the conversion code finds it by counting back from the end.
    m_RegSourceCount = m_IndirectResource ? 4 : 2;
    m_RegDestCount = 1;
    if (m_ImmediateCount < 2)
    {
        m_ImmediateCount = 2;
    }
    // The counts above have to be final before this call, and the sizes below are filled in before
    // AllocateOperandArrays runs.
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pSourceSize[RegSource(0)] = size;
    // Every source after the offsets takes one register, whatever the operand size.
    for (unsigned int i = 1; i < m_RegSourceCount; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    m_pDestSize[RegDest(0)] = size;
    return AllocateOperandArrays();
}

RETVAL CGen6CSLdInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen6CSLdValueNumberingHashKey;
    key = nullptr;
    // The key has arrays of fixed length, so an instruction with more slots or sources is refused
    // before the loops below could write past them.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
    const RETVAL result = CreateFamilyHashKey(*this, key, k);
    if (Failed(result))
    {
        return result;
    }
    k->Opcode = m_Opcode;
    k->ResourceIndex = m_ResourceIndex;
    k->ChannelMask = m_ChannelMask;
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    // Two loads reading the same slots still differ if one reads a replicated scalar or another
    // component, so these go into the key for each source.
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateScalar[i] = m_pReplicateScalar[i];
    }
    return result;
}

RETVAL CGen6CSLdInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    return IsLoadOpcode() ? Convert_LD_RAW_OR_STRUCTURED_UNTYPED(context) : RETVAL_FAILURE;
}

// Appends the instructions in the order the hardware needs them: the payload in P and up, then the
// descriptor if it is dynamic, then the send that uses both. The first failing append ends the
// conversion.
RETVAL CGen6CSLdInstruction::Convert_LD_RAW_OR_STRUCTURED_UNTYPED(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegSourceCount < 2 || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    uint32_t n = 0;
    uint32_t messageLength = 0;
    uint32_t responseLength = 0;
    uint32_t blockControl = 0;
    EU_COMPRESSION_CONTROL compression = EU_COMPRESSION_CONTROL_NONE;
    // The message length is the header plus n / 8 offset registers, and the reply is n / 8
    // registers: 16 channels give 3 and 2, 8 channels give 2 and 1. Width 32 is encoded as one
    // 16-channel message.
    switch (m_ExecutionSize)
    {
    case 16:
    case 32:
        n = 16;
        messageLength = 3;
        responseLength = 2;
        compression = EU_COMPRESSION_CONTROL_COMPRESSED;
        blockControl = 3;
        break;
    case 8:
        n = 8;
        messageLength = 2;
        responseLength = 1;
        blockControl = 2;
        break;
    default:
        return RETVAL_FAILURE;
    }
    // A reference to the encoder's current instruction, so field writes through it apply to
    // whatever Begin or InitSend last started and must come before the matching Append.
    SEUInstruction& word = encoder->Instruction();
    const uint32_t p = context.GetPhysicalRegister(GetSendPayloadFirstRegIndex());
    const uint32_t payloadFile = encoder->GetSendPayloadRegisterFile();
    const auto reg = [&](unsigned int i) { return m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)]]; };
    // A replicated scalar is read with region 0,1,0, which gives the same element to all channels;
    // other sources are read as consecutive dwords with 8,8,1.
    const auto region = [&](unsigned int index, unsigned int i) {
        if (m_pReplicateScalar[i] != 0)
        {
            LIRFlow::SetRegion(word, index, 0, 1, 0);
        }
        else
        {
            LIRFlow::SetRegion(word, index, 8, 8, 1);
        }
    };
    const unsigned int header = m_RegSourceCount - 1;

    // The header into P.
    unsigned int headerRegion[3] = {8, 8, 1};
    if (m_pReplicateScalar[header] != 0)
    {
        headerRegion[0] = 0;
        headerRegion[1] = 1;
        headerRegion[2] = 0;
    }
    // The header is a single register, so this move is 8 dwords wide even for a 16-channel load.
    // The replicated component is added to the subregister to pick the scalar's element.
    encoder->EncodeGen6SendMove(p, context.GetPhysicalRegister(reg(header)),
                                context.GetPhysicalSubRegister(reg(header)) + m_pReplicatedComponent[header], 8,
                                EU_REGISTER_TYPE_UD, false, false, headerRegion);
    RETVAL result = LIRFlow::Append(context, *encoder);

    // Byte offsets to dword offsets in P+1; the offset source itself is left as it is (other
    // instructions read it). Offsets the producer wrote into P+1 are shifted there.
    if (Succeeded(result))
    {
        const bool inPlace = (m_DirectMRFSlotMask[0] & 1u) != 0;
        LIRFlow::Begin(*encoder, EU_OPCODE_SHR, n);
        SetCompressionOrQtrControl(*encoder, compression);
        // The shift writes all channels of the payload, including those that are switched off at
        // this point.
        encoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
        LIRFlow::SetDestination(word, payloadFile, p + 1, 0, EU_REGISTER_TYPE_UD, false);
        if (inPlace)
        {
            LIRFlow::SetSource(word, 0, payloadFile, p + 1, 0, EU_REGISTER_TYPE_UD);
            LIRFlow::SetRegion(word, 0, 8, 8, 1);
        }
        else
        {
            const uint32_t a = reg(0);
            // The subregister and component count dwords while the operand field takes bytes:
            // component 3 of a register starting at 0 becomes byte 12.
            LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(a),
                               EUSubRegToBytes(context.GetPhysicalSubRegister(a) + m_pReplicatedComponent[0],
                                               EU_REGISTER_TYPE_UD),
                               EU_REGISTER_TYPE_UD);
            region(0, 0);
        }
        // Shifting right by 2 divides by four, so byte offset 20 becomes dword 5; the low two bits
        // are lost, so 22 also becomes 5.
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, 2);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Failed(result))
    {
        return result;
    }
    if (m_RegFile != SHADER_FILE_RESOURCE)
    {
        return RETVAL_FAILURE;
    }
    // For an indirect load this table index is the starting point to which the run-time index is
    // added.
    const uint32_t table = context.GetResourceBindingTableIndex(m_ResourceIndex);
    const uint32_t descriptor =
        descriptors->DataPortRead(messageLength, responseLength, true, EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED,
                                  blockControl, false, DATA_PORT_TARGET_RENDER_CACHE, table);
    // This has to come before InitSend, since it builds its own instructions in the same encoder
    // word.
    if (IsDynamicDescriptorNeeded())
    {
        result = ConvertDynamicDescriptor(context, descriptor, kLastResourceIndex);
        if (Failed(result))
        {
            return result;
        }
    }
    const uint32_t d = m_pDestSlots[m_pDestFirstSlot[RegDest(0)]];
    encoder->InitSend();
    word.Set(EUField::ExecSize, EUExecSizeCode(n));
    SetCompressionOrQtrControl(*encoder, compression);
    encoder->SetMessageDstRegisterNumber(p);
    encoder->SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_RENDER_CACHE);
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(d),
                            EUSubRegToBytes(context.GetPhysicalSubRegister(d), EU_REGISTER_TYPE_UD),
                            EU_REGISTER_TYPE_UD, false);
    // The payload already starts at P, so the send names it directly without an implied move.
    encoder->SetSendSrc0NoMove(p, EU_REGISTER_TYPE_UD);
    if (IsDynamicDescriptorNeeded())
    {
        // Reads the descriptor from a0.0 as one scalar dword, where ConvertDynamicDescriptor left
        // it.
        LIRFlow::SetSource(word, 1, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, 0, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(word, 1, 0, 1, 0);
    }
    else
    {
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
    }
    return LIRFlow::Append(context, *encoder);
}

// Overwrites a0.0, a0.2 and acc0. With the indices in r20 and a selector of 3, the shift gives 12,
// the add gives 652, and the indirect read fetches dword 3 of r20; the result is clamped and added
// to the descriptor.
RETVAL CGen6CSLdInstruction::ConvertDynamicDescriptor(CGen4CodeGeneratorContext& context, unsigned int descriptor,
                                                      unsigned int lastIndex) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    // Only the indirect layout carries the resource indices and their selector.
    if (encoder == nullptr || !m_IndirectResource || m_RegSourceCount < 4)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const auto reg = [&](unsigned int i) {
        return context.GetPhysicalRegister(m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)]]);
    };
    // Counting from the end, the selector sits just before the header and the index register just
    // before the selector: sources 2 and 1 of four.
    const uint32_t selector = reg(m_RegSourceCount - 2);
    const uint32_t base = reg(m_RegSourceCount - 3);
    // These steps run on one channel with masking off, so the descriptor is computed even when the
    // first channel is inactive.
    const auto begin = [&](uint32_t opcode) {
        LIRFlow::Begin(*encoder, opcode, 1);
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        encoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    };
    // a0.2 = the byte offset of the selected dword in the index register; an index register beyond
    // the reach of the indirect offset field has its byte address added to a0.2.
    begin(EU_OPCODE_SHL);
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, kA0_2Byte, EU_REGISTER_TYPE_UW, false);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, selector, 0, EU_REGISTER_TYPE_UW);
    LIRFlow::SetRegion(word, 0, 0, 1, 0);
    // A word immediate is repeated in both halves of the 32-bit field. The shift by 2 turns a
    // dword number into bytes.
    SetImmediate(word, 1, EU_REGISTER_TYPE_UW, 0x00020002);
    RETVAL result = LIRFlow::Append(context, *encoder);
    // A register is 32 bytes. Register 15 starts at 480 and fits the offset field; register 16
    // starts at 512 and needs the extra add.
    uint32_t address = 32 * base;
    if (Succeeded(result) && address > kIndirectOffsetReach)
    {
        begin(EU_OPCODE_ADD);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, kA0_2Byte, EU_REGISTER_TYPE_UW, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, kA0_2Byte, EU_REGISTER_TYPE_UW);
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UW, (address & 0xFFFF) | ((address & 0xFFFF) << 16));
        result = LIRFlow::Append(context, *encoder);
        // The base is now part of a0.2, so leaving it in the offset field too would count it
        // twice.
        address = 0;
    }
    if (Succeeded(result))
    {
        begin(EU_OPCODE_SEL);
        // The comparison is unsigned, so an index such as 0xFFFFFFFF also ends up as lastIndex.
        word.Set(EUField::ConditionalModifier, kConditionLess);
        encoder->SetFlagRegisterNumber(0);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_UD, false);
        word.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
        word.Set(EUField::Src0Type, EU_REGISTER_TYPE_UD);
        word.Set(EUField::SrcField(0, EUField::Src::AddrMode), 1);
        // This field counts words, so byte 4 becomes subregister 2.
        word.Set(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg), kA0_2Byte / 2);
        word.Set(EUField::SrcField(0, EUField::Src::IndirectImm), address);
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_UD, lastIndex);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result))
    {
        begin(EU_OPCODE_ADD);
        // The dword at a0.0 covers bytes 0 to 3 and so does not overlap a0.2. The clamped index is
        // added at the bottom of the descriptor, where the binding table index lies.
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, 0, EU_REGISTER_TYPE_UD, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_UD, descriptor);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D
