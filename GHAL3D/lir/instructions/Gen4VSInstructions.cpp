// The vertex-stage instructions (see Gen4VSInstructions.h).
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using KernelLibraryInstructions::SetImmediate;

namespace
{

// A register number in the architecture register file, so it has to be paired with
// EU_REGISTER_FILE_ARF.
constexpr uint32_t kAcc0 = 0x20;
// Float immediates are handed to the encoder as raw IEEE single-precision bits.
constexpr uint32_t kHalf = 0x3F000000;  // 0.5
constexpr uint32_t kEight = 0x41000000; // 8.0
constexpr uint32_t kUrbSharedFunction = 6;
// In registers, header included: a write with one data register would be 2 long and is sent as 3.
constexpr uint32_t kMinimumUrbMessage = 3;

// Byte offset of a vec4 inside its 32-byte register. Any non-zero subregister means the upper
// half, so the result is 0 or 16.
uint32_t HalfBit(const CGen4CodeGeneratorContext& context, uint32_t reg)
{
    return context.GetPhysicalSubRegister(reg) != 0 ? 16 : 0;
}

} // namespace

// The opcode is not checked here but in Initialize, so an unknown one fails after the object has
// been constructed.
RETVAL CGen4VSALUInstruction::Create(PLATFORM_STR platform, GEN4_VSIL_OPCODE opcode, unsigned int executionSize,
                                     CGen4VSALUInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4VSALUInstruction(opcode, executionSize),
                        [](CGen4VSALUInstruction& i) { return i.Initialize(); }, out);
}

void CGen4VSALUInstruction::Delete(CGen4VSALUInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// One register in, one register out. The counts must be set before the size arrays are allocated,
// and the sizes before the operand arrays.
RETVAL CGen4VSALUInstruction::Initialize()
{
    if (m_Opcode != GEN4_VSIL_POINTSIZEFLOATTOFIXED)
    {
        return RETVAL_FAILURE;
    }
    m_RegSourceCount = 1;
    m_RegDestCount = 1;
    if (m_ImmediateCount < 1)
    {
        m_ImmediateCount = 1;
    }
    const RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pSourceSize[RegSource(0)] = 1;
    m_pDestSize[RegDest(0)] = 1;
    return AllocateOperandArrays();
}

// Builds the key by which value numbering compares two instructions. It must hold whatever changes
// the result, so a new operand modifier that Convert reads belongs here too.
RETVAL CGen4VSALUInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4VSALUValueNumberingHashKey;
    key = nullptr;
    // The key has fixed arrays, so the counts are checked before anything is allocated; the copy
    // loops below rely on this bound.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    // The base class fills its common part into the key already allocated with the derived type,
    // which also makes the downcast below valid. A failure here frees the key.
    result = CGen4LIRInstruction::CreateHashKey(key);
    if (Failed(result))
    {
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    k->Opcode = m_Opcode;
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    // The same register read through another swizzle or replicated component is a different value,
    // so these are part of the key beside the slots.
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
        k->Swizzles[i] = m_pSwizzle[RegSource(i)];
    }
    return result;
}

RETVAL CGen4VSALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    return m_Opcode == GEN4_VSIL_POINTSIZEFLOATTOFIXED ? Convert_POINTSIZEFLOATTOFIXED(context) : RETVAL_FAILURE;
}

// Computes trunc(size * 8 + 0.5) << 8, that is, the size rounded to three fractional bits and
// placed from bit 8 up. For 2.5: 20 + 0.5 = 20.5, truncated to 20, shifted to 5120.
RETVAL CGen4VSALUInstruction::Convert_POINTSIZEFLOATTOFIXED(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align16* encoder = context.m_pAlign16Encoder;
    if (encoder == nullptr || m_RegDestCount == 0 || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t d = m_pDestSlots[m_pDestFirstSlot[RegDest(0)]];
    const uint32_t s = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    const uint32_t mask = CombinedMask(RegDest(0));
    // The lowest two bits of the swizzle pick the single component that holds the point size, 0
    // for x to 3 for w.
    const uint32_t channel = m_pSwizzle[RegSource(0)] & 3;
    // Before GEN6 the multiply-add writes the integer directly; from GEN6 on it writes a float and
    // a separate move converts it, so the sequence is three or four instructions long.
    const bool gen6 = context.Platform().RenderCore >= GFXCORE_GEN6;
    SEUInstruction& word = encoder->Instruction();
    // `word` refers to the encoder's current instruction: begin starts it, the lambdas and Set
    // calls fill it in, and Append emits it. The width is fixed at 8 here, whatever
    // m_ExecutionSize holds.
    const auto begin = [&](uint32_t opcode) {
        LIRFlow::Begin(*encoder, opcode, 8);
        encoder->SetMaskControl(EU_MASK_CONTROL_NORMAL);
    };
    const auto dst = [&](uint32_t type) {
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(d), HalfBit(context, d), type,
                                true);
        word.Set(EUField::DstWriteMask, mask);
    };
    const auto src = [&](uint32_t reg, uint32_t type) {
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg), HalfBit(context, reg),
                           type);
        encoder->SetSrcRegion(0, 4);
    };

    // The rounding bias goes into the accumulator, which the MAC adds to its product, so nothing
    // that writes the accumulator may come between the two. All channels are loaded because the
    // MAC may write any of them.
    begin(EU_OPCODE_MOV);
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, kAcc0, 0, EU_REGISTER_TYPE_F, true);
    word.Set(EUField::DstWriteMask, kAllChannels);
    SetImmediate(word, 0, EU_REGISTER_TYPE_F, kHalf);
    RETVAL result = LIRFlow::Append(context, *encoder);
    if (Succeeded(result))
    {
        begin(EU_OPCODE_MAC);
        dst(gen6 ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD);
        src(s, EU_REGISTER_TYPE_F);
        // All four selectors name the same component, so each channel enabled in the write mask
        // receives the point size.
        word.Set(EUField::SrcField(0, EUField::Src::ChanX), channel);
        word.Set(EUField::SrcField(0, EUField::Src::ChanY), channel);
        word.Set(EUField::SrcField(0, EUField::Src::ChanZ), channel);
        word.Set(EUField::SrcField(0, EUField::Src::ChanW), channel);
        SetImmediate(word, 1, EU_REGISTER_TYPE_F, kEight);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result) && gen6)
    {
        // Converts in place: the same register is read as float and written as unsigned integer,
        // which drops the fraction.
        begin(EU_OPCODE_MOV);
        dst(EU_REGISTER_TYPE_UD);
        src(d, EU_REGISTER_TYPE_F);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result))
    {
        // The shift must follow the conversion, since it works on the integer bits; shifting the
        // float pattern would give a meaningless value.
        begin(EU_OPCODE_SHL);
        dst(EU_REGISTER_TYPE_UD);
        src(d, EU_REGISTER_TYPE_UD);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, 8);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

// `size` is the number of data registers without the header; Initialize refuses more than
// kMaxDataRegisters.
RETVAL CGen4VSWriteURBInstruction::Create(PLATFORM_STR platform, GEN4_VSIL_OPCODE opcode, unsigned int executionSize,
                                          unsigned int size, CGen4VSWriteURBInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4VSWriteURBInstruction(opcode, executionSize),
                        [size](CGen4VSWriteURBInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4VSWriteURBInstruction::Delete(CGen4VSWriteURBInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4VSWriteURBInstruction::Initialize(unsigned int size)
{
    if (m_Opcode != GEN4_VSIL_WRITEURB || size > kMaxDataRegisters)
    {
        return RETVAL_FAILURE;
    }
    // The extra source is the header, which sits last, at index `size`, although it goes into the
    // first message register.
    m_RegSourceCount = size + 1;
    if (m_ImmediateCount < size + 1)
    {
        m_ImmediateCount = size + 1;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i <= size; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    result = AllocateOperandArrays();
    if (Succeeded(result))
    {
        // One message register per source: five data registers and the header make 6.
        m_MRFCount = size + 1;
    }
    return result;
}

RETVAL CGen4VSWriteURBInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    return m_Opcode == GEN4_VSIL_WRITEURB ? Convert_WRITEURB(context) : RETVAL_FAILURE;
}

// Moves the header to message register p and data source i to p + 1 + i, then sends them as one
// interleaved URB write. Sources already written in place need no move.
RETVAL CGen4VSWriteURBInstruction::Convert_WRITEURB(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align16* encoder = context.m_pAlign16Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (m_ExecutionSize != 8 || encoder == nullptr || descriptors == nullptr || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    // The header is source n, behind n data sources. The check above for zero sources keeps this
    // subtraction from wrapping.
    const unsigned int n = m_RegSourceCount - 1;
    const uint32_t p = m_FirstMRF;
    // No-mask wins over no-channel-mask when both flags are set. The choice applies to the data
    // moves; the header move and the send set their own control.
    const EU_MASK_CONTROL mask = m_Flags.NoMask()    ? EU_MASK_CONTROL_NOMASK
                                 : m_Flags.NoCMask() ? EU_MASK_CONTROL_NOCMASK
                                                     : EU_MASK_CONTROL_NORMAL;
    // Bit i stands for source i, with the header at bit n; bit 37, for example, is bit 5 of the
    // second word. Indices from 64 up have no bit and count as not in place, so they are moved.
    const auto directBit = [&](unsigned int bit) {
        return bit < 64 && (m_DirectMRFSlotMask[bit / 32] & (1u << (bit % 32))) != 0;
    };
    SEUInstruction& word = encoder->Instruction();
    const auto move = [&](uint32_t mrf, uint32_t reg, uint32_t byteSubReg, bool replicate, EU_MASK_CONTROL control) {
        LIRFlow::Begin(*encoder, EU_OPCODE_MOV, 8);
        encoder->SetMaskControl(control);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, mrf, 0, EU_REGISTER_TYPE_F, true);
        word.Set(EUField::DstWriteMask, kAllChannels);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, reg, byteSubReg, EU_REGISTER_TYPE_F);
        // A vertical stride of 0 reads the same vec4 for both halves of the 8-wide move; 4 goes on
        // to the next vec4.
        encoder->SetSrcRegion(0, replicate ? 0 : 4);
        return LIRFlow::Append(context, *encoder);
    };
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < n && Succeeded(result); ++i)
    {
        if (directBit(i))
        {
            continue;
        }
        const uint32_t reg = m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)]];
        // A replicated vector starts at its component (4: the second vec4 of a constant pair).
        const bool replicate = m_pReplicateVector[i] != 0;
        // Components are four bytes each, so component 4 adds 16 bytes and selects the upper vec4
        // of the register.
        const uint32_t byte = HalfBit(context, reg) + (replicate ? 4 * m_pReplicatedComponent[i] : 0);
        result = move(p + 1 + i, context.GetPhysicalRegister(reg), byte, replicate, mask);
    }
    if (Succeeded(result) && !directBit(n))
    {
        // The header is copied without a mask, so it arrives whole even when some channels are
        // disabled. Its slot serves directly as the register number, unlike the data slots, which
        // go through GetPhysicalRegister.
        result = move(p, m_pSourceSlots[m_pSourceFirstSlot[RegSource(n)]], 0, false, EU_MASK_CONTROL_NOMASK);
    }
    if (Succeeded(result))
    {
        const uint32_t length = n + 1 > kMinimumUrbMessage ? n + 1 : kMinimumUrbMessage;
        // m_LastWrite fills two descriptor arguments, so both change together on the final write.
        const uint32_t descriptor =
            descriptors->UrbWrite(length, 0, m_URBOffset, m_LastWrite, m_LastWrite, true, false,
                                  EU_URB_SWIZZLE_CONTROL_INTERLEAVE, EU_URB_OPCODE_WRITE);
        // The send is not started through LIRFlow::Begin as the moves are, so its width and mask
        // control are set explicitly.
        encoder->InitSend();
        word.Set(EUField::ExecSize, EUExecSizeCode(8));
        encoder->SetMessageDstRegisterNumber(p);
        encoder->SetSharedFunctionID(kUrbSharedFunction);
        encoder->SetMaskControl(EU_MASK_CONTROL_NORMAL);
        // Architecture register 0 is the null register: the write returns no data.
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_UD, true);
        word.Set(EUField::DstWriteMask, kAllChannels);
        // The send takes the payload where it lies and copies no header itself, which is why the
        // header needed its own move above.
        encoder->SetSendSrc0NoMove(p, EU_REGISTER_TYPE_UD);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D
