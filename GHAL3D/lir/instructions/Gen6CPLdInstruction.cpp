// The generation 6 raw and structured buffer load (see Gen6CPLdInstruction.h).
#include "GHAL3D/lir/instructions/Gen6CPLdInstruction.h"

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

// The architecture register number that ConvertDynamicDescriptor uses as a temporary between its
// clamp and its final add.
constexpr uint32_t kAcc0 = 0x20;
// On a sel this condition keeps the smaller operand, which is how the resource index is clamped.
constexpr uint32_t kConditionLess = 5;
constexpr uint32_t kDwordScatteredControl = 2; // eight dwords
// Counted in bytes: a0.2 is the third 16-bit address word, so 2 * 2 = 4. The indirect source field
// counts words instead, hence the division by 2 where it is filled.
constexpr uint32_t kA0_2Byte = 4;
// The largest byte offset the indirect operand's offset field holds.
constexpr uint32_t kIndirectOffsetReach = 511;

} // namespace

RETVAL CGen6CPLdInstruction::Create(GEN4_CPIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                                    bool indirect, bool activeChannelUsed, CGen6CPLdInstruction*& out)
{
    out = nullptr;
    return FinishCreate(new CGen6CPLdInstruction(opcode, executionSize, indirect, activeChannelUsed),
                        [size](CGen6CPLdInstruction& i) { return i.Initialize(size); }, out);
}

// The base Delete takes a reference to a base pointer, which a derived pointer cannot bind to, so
// a local copy is passed. That call can change only the copy, so the caller's pointer is cleared
// here.
void CGen6CPLdInstruction::Delete(CGen6CPLdInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Sets up the layout in a fixed order: the counts come before AllocateSizeArrays, the sizes before
// AllocateOperandArrays, and the slot counts are read only once that has succeeded. Any opcode
// other than the two loads fails before a member is changed.
RETVAL CGen6CPLdInstruction::Initialize(unsigned int size)
{
    if (m_Opcode != GEN4_CPIL_LD_RAW && m_Opcode != GEN4_CPIL_LD_STRUCTURED)
    {
        return RETVAL_FAILURE;
    }
    m_RegSourceCount = 2;
    m_RegDestCount = 1;
    // Only raises the count: a larger value already set is kept.
    if (m_ImmediateCount < 2)
    {
        m_ImmediateCount = 2;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pSourceSize[RegSource(0)] = 1;
    m_pSourceSize[RegSource(1)] = 1;
    m_pDestSize[RegDest(0)] = size;
    result = AllocateOperandArrays();
    if (Succeeded(result))
    {
        // One message register for each source slot that is not a flag. The two sources of one
        // register each give 2, the header in m(P) and the offsets in m(P+1) that the lowering
        // fills.
        m_MRFCount = m_SourceSlotCount - m_FlagSourceCount;
    }
    return result;
}

// Builds the key by which local value numbering compares two loads. An operand property that
// changes the loaded value has to be copied here, or two different loads could compare equal.
RETVAL CGen6CPLdInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen6CPLdValueNumberingHashKey;
    key = nullptr;
    // The key holds fixed-size arrays, so an instruction with more slots or sources than they hold
    // is refused before anything is allocated, and key stays null.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
    // Gives back the same key twice, as the base pointer for the caller and as the derived pointer
    // k for filling in the fields below.
    const RETVAL result = CreateFamilyHashKey(*this, key, k);
    if (Failed(result))
    {
        return result;
    }
    k->Opcode = m_Opcode;
    k->ResourceIndex = m_ResourceIndex;
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // Sizes are indexed through RegSource(i), while the replication arrays take the plain
        // register source number i. Mixing the two would read the wrong entry once a flag source
        // is present.
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
    }
    return result;
}

RETVAL CGen6CPLdInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_CPIL_LD_RAW:
        return Convert_LD_RAW_OR_STRUCTURED_SRV(false, context);
    case GEN4_CPIL_LD_STRUCTURED:
        return Convert_LD_RAW_OR_STRUCTURED_SRV(true, context);
    default:
        return RETVAL_FAILURE;
    }
}

// The flag parameter has no name and no effect: raw and structured loads emit the same sequence,
// so source 0 must already hold complete byte offsets. The sequence is shift, header move, offset
// move if needed, then send, and the first failing Append stops the rest.
RETVAL CGen6CPLdInstruction::Convert_LD_RAW_OR_STRUCTURED_SRV(bool, CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align16* encoder = context.m_pAlign16Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegSourceCount < 2 || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    // A reference to the encoder's one instruction word. Calls on encoder and on word therefore
    // edit the same instruction, which must be complete before each Append.
    SEUInstruction& word = encoder->Instruction();
    const uint32_t n = m_ExecutionSize;
    // P, the first payload register: the header goes to P and the offsets to P + 1.
    const uint32_t p = context.GetPhysicalRegister(m_FirstMRF);
    const uint32_t d = context.GetPhysicalRegister(m_pDestSlots[m_pDestFirstSlot[RegDest(0)]]);
    const auto source = [&](unsigned int i) { return m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)]]; };
    // Adds the replicated component to the subregister, so that a source which repeats one
    // component starts reading at that component.
    const auto grf = [&](unsigned int i, uint32_t type) {
        const uint32_t reg = source(i);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg),
                        context.GetPhysicalSubRegister(reg) + m_pReplicatedComponent[i],
                        static_cast<EU_REGISTER_TYPE>(type));
    };
    // Bit 0 stands for the offset source. When it is set, the producer wrote the offsets directly
    // to m(P+1), so the shift works in place there and the later move is skipped.
    const bool offsetsInPlace = (m_DirectMRFSlotMask[0] & 1u) != 0;

    // Byte offsets to dword offsets: in D, or in m(P+1) where the producer put them.
    LIRFlow::Begin(*encoder, EU_OPCODE_SHR, n);
    encoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    if (offsetsInPlace)
    {
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p + 1, 0, EU_REGISTER_TYPE_UD, true);
        encoder->SetSrc(0, EU_REGISTER_FILE_MRF, p + 1, 0, EU_REGISTER_TYPE_UD);
    }
    else
    {
        // D can serve as scratch space here because the read at the end delivers its result to the
        // same register.
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, d, 0, EU_REGISTER_TYPE_UD, true);
        grf(0, EU_REGISTER_TYPE_UD);
        encoder->SetSrcRegion(0, 4);
    }
    word.Set(EUField::DstWriteMask, kAllChannels);
    // A right shift by 2 divides by four: byte offset 20 becomes dword 5. The low two bits are
    // dropped, so 22 also gives 5.
    SetImmediate(word, 1, EU_REGISTER_TYPE_UD, 2);
    RETVAL result = LIRFlow::Append(context, *encoder);

    if (Succeeded(result))
    {
        // The header is one whole register, so it is moved eight dwords wide whatever the
        // execution size. Write enable makes the copy ignore the channel mask, otherwise header
        // dwords under disabled channels would be left stale.
        LIRFlow::Begin(*encoder, EU_OPCODE_MOV, 8);
        encoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p, 0, EU_REGISTER_TYPE_UD, true);
        word.Set(EUField::DstWriteMask, kAllChannels);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(source(1)), 0, EU_REGISTER_TYPE_UD);
        // A stride of 0 repeats the first four dwords in both halves of the header, while 4 steps
        // on to the next four.
        encoder->SetSrcRegion(0, m_pReplicateVector[1] != 0 ? 0 : 4);
        result = LIRFlow::Append(context, *encoder);
    }
    // Needed only when the shift went to D, since the send takes its payload from message
    // registers. It runs without a mask so that the whole offset register is filled.
    if (Succeeded(result) && !offsetsInPlace)
    {
        LIRFlow::Begin(*encoder, EU_OPCODE_MOV, n);
        SetCompressionOrQtrControl(*encoder, EU_COMPRESSION_CONTROL_NONE);
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p + 1, 0, EU_REGISTER_TYPE_D, true);
        word.Set(EUField::DstWriteMask, kAllChannels);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, d, 0, EU_REGISTER_TYPE_D);
        encoder->SetSrcRegion(0, m_pReplicateScalar[0] != 0 ? 0 : 4);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result))
    {
        const uint32_t table = context.GetResourceBindingTableIndex(m_ResourceIndex);
        // The lengths must match the payload built above: two message registers, header and
        // offsets, and one register returned into D. The true argument announces the header.
        const uint32_t descriptor =
            descriptors->DataPortRead(2, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED,
                                      kDwordScatteredControl, false, DATA_PORT_TARGET_RENDER_CACHE, table);
        // InitSend takes the place of LIRFlow::Begin here, so the execution size and mask control
        // have to be set by hand below.
        encoder->InitSend();
        word.Set(EUField::ExecSize, EUExecSizeCode(n));
        encoder->SetMessageDstRegisterNumber(p);
        encoder->SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_RENDER_CACHE);
        // Unlike the payload moves, the send obeys the channel mask, so the read changes D only
        // for enabled channels.
        encoder->SetMaskControl(EU_MASK_CONTROL_NORMAL);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, d, 0, EU_REGISTER_TYPE_UD, true);
        word.Set(EUField::DstWriteMask, kAllChannels);
        encoder->SetSendSrc0NoMove(p, EU_REGISTER_TYPE_UD);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

// Computes min(index, limit) + descriptor with single-channel instructions. The limit is
// inclusive: with limit 7, index 7 stays 7 and index 9 becomes 7 before descriptor is added.
// Depending on the index source this takes two, three or four instructions.
RETVAL CGen6CPLdInstruction::ConvertDynamicDescriptor(CGen4CodeGeneratorContext& context, unsigned int descriptor,
                                                      unsigned int limit) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    // The active-channel form reads the second-to-last source as well as the last, so it needs at
    // least two.
    if (encoder == nullptr || m_RegSourceCount == 0 || (m_ActiveChannelUsed && m_RegSourceCount < 2))
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const uint32_t last = m_pSourceSlots[m_pSourceFirstSlot[RegSource(m_RegSourceCount - 1)]];
    // These instructions compute one scalar for the whole thread. Without the mask override
    // nothing would be written to the address register or the accumulator whenever channel 0 is
    // disabled.
    const auto begin = [&](uint32_t opcode) {
        LIRFlow::Begin(*encoder, opcode, 1);
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        encoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    };
    RETVAL result = RETVAL_SUCCESS;
    // With the active channel: a0.2 = its byte offset in the index register R, which is read
    // indirectly; a register beyond the reach of the indirect offset field is added to a0.2 first.
    uint32_t indexByte = 0;
    if (m_ActiveChannelUsed)
    {
        const uint32_t r = context.GetPhysicalRegister(
            m_pSourceSlots[m_pSourceFirstSlot[RegSource(m_RegSourceCount - 2)]]);
        // Turns a channel number into the byte offset of its dword, times four: channel 3 gives
        // 12.
        begin(EU_OPCODE_SHL);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, kA0_2Byte, EU_REGISTER_TYPE_UW, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(last), 0, EU_REGISTER_TYPE_UW);
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
        // A word immediate has to be repeated in both halves of its dword, so this is a shift
        // count of 2 written twice.
        SetImmediate(word, 1, EU_REGISTER_TYPE_UW, 0x00020002);
        result = LIRFlow::Append(context, *encoder);
        // Registers are 32 bytes long, so this is the byte address of R. Register 15 gives 480 and
        // fits the offset field, while register 16 gives 512 and takes the extra add.
        indexByte = 32 * r;
        if (Succeeded(result) && indexByte > kIndirectOffsetReach)
        {
            begin(EU_OPCODE_ADD);
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, kA0_2Byte, EU_REGISTER_TYPE_UW,
                                    false);
            LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, kA0_2Byte, EU_REGISTER_TYPE_UW);
            LIRFlow::SetRegion(word, 0, 0, 1, 0);
            SetImmediate(word, 1, EU_REGISTER_TYPE_UW, (indexByte & 0xFFFF) | ((indexByte & 0xFFFF) << 16));
            result = LIRFlow::Append(context, *encoder);
            // The base is now part of a0.2, and leaving it in the offset field as well would count
            // it twice.
            indexByte = 0;
        }
    }
    // The index clamped to the limit.
    if (Succeeded(result))
    {
        begin(EU_OPCODE_SEL);
        // The comparison is unsigned, so an index with its top bit set counts as very large and is
        // clamped to the limit too.
        word.Set(EUField::ConditionalModifier, kConditionLess);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_UD, false);
        if (m_ActiveChannelUsed)
        {
            word.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
            word.Set(EUField::Src0Type, EU_REGISTER_TYPE_UD);
            // Mode 1 selects register-indirect addressing, where the byte read is a0.2 plus the
            // offset field. For R = 10 and channel 3 that is 12 + 320 = 332, which is dword 3 of
            // register 10.
            word.Set(EUField::SrcField(0, EUField::Src::AddrMode), 1);
            word.Set(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg), kA0_2Byte / 2);
            word.Set(EUField::SrcField(0, EUField::Src::IndirectImm), indexByte);
        }
        else
        {
            LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(last), 0,
                               EU_REGISTER_TYPE_UD);
        }
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_UD, limit);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result))
    {
        begin(EU_OPCODE_ADD);
        // Written as one dword, a0.0 covers the first two address words and leaves a0.2 alone.
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, 0, EU_REGISTER_TYPE_UD, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_UD, descriptor);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D
