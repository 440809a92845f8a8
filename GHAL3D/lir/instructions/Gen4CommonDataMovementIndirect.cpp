// CGen4CommonDataMovementInstruction: the indexed input read. The lookup table holds the GRF byte
// address of every indexable input register, 16 entries of 16 bits per register; the read looks each
// channel's index up in it through the address register and reads the input it names.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"

#include <vector>

namespace GHAL3D
{

using namespace G4HDL;
using KernelLibraryInstructions::SetDestination;
using KernelLibraryInstructions::SetImmediate;

namespace
{

constexpr uint32_t kAddressRegister = 0x10; // a0
constexpr uint32_t kVertStrideVxH = 15;      // one address register per channel

// Source `index` indirect through a0.0 with offset 0 and the region <VxH;1,0>.
void SetPerChannelIndirectSource(SEUInstruction& word, unsigned int index, EU_REGISTER_TYPE type)
{
    word.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_GRF);
    word.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    word.Set(EUField::SrcField(index, EUField::Src::AddrMode), 1);
    word.Set(EUField::SrcField(index, EUField::Src::IndirectAddrSubReg), 0);
    word.Set(EUField::SrcField(index, EUField::Src::IndirectImm), 0);
    word.Set(EUField::SrcField(index, EUField::Src::VertStride), kVertStrideVxH);
    word.Set(EUField::SrcField(index, EUField::Src::Width), 0);
    word.Set(EUField::SrcField(index, EUField::Src::HorzStride), 0);
}

} // namespace

RETVAL CGen4CommonDataMovementInstruction::Convert_LOOKUPTABLE(CGen4CodeGeneratorContext& context) const
{
    if (m_ExecutionSize != 8 || m_RegDestCount == 0 || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int registers = m_pDestSize[RegDest(0)];
    const auto address = [&](uint32_t reg) {
        return (context.GetPhysicalRegister(reg) * 8 + context.GetPhysicalSubRegister(reg)) * 4;
    };
    const uint32_t fallback = address(SourceReg(0));
    const uint32_t fallbackDword = fallback | (fallback << 16);
    // Entry i: the address of the next source for every declared indexable input i; the inputs past
    // the last source keep the default.
    std::vector<uint32_t> entries(16 * registers, fallback);
    const uint32_t highest = context.GetMaxDeclaredInputRegister();
    unsigned int next = 0;
    for (unsigned int i = 0; i < entries.size() && next < m_RegSourceCount; ++i)
    {
        if (highest >= i && context.IsInputRegisterIndexed(i))
        {
            entries[i] = address(SourceReg(next++));
        }
    }
    RETVAL result = RETVAL_SUCCESS;
    const auto move = [&](unsigned int r, unsigned int width, unsigned int dword, uint32_t value) {
        const uint32_t dst = DestReg(0, r);
        SAluOperand to = Grf(context, dst, EU_REGISTER_TYPE_UD, dword);
        return EmitAlu(context, EU_OPCODE_MOV, width, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK, to,
                       Immediate(value, EU_REGISTER_TYPE_UD), nullptr);
    };
    for (unsigned int r = 0; r < registers && Succeeded(result); ++r)
    {
        result = move(r, 8, 0, fallbackDword);
    }
    for (unsigned int r = 0; r < registers && Succeeded(result); ++r)
    {
        for (unsigned int j = 0; j < 8 && Succeeded(result); ++j)
        {
            const uint32_t dword = entries[16 * r + 2 * j] | (entries[16 * r + 2 * j + 1] << 16);
            if (dword != fallbackDword)
            {
                result = move(r, 1, j, dword);
            }
        }
    }
    return result;
}

RETVAL CGen4CommonDataMovementInstruction::Convert_LOADINDIRECTINPUT(CGen4CodeGeneratorContext& context) const
{
    const unsigned int n = m_ExecutionSize;
    if (m_RegSourceCount < 3 || (m_DirectMRFSlotCount == 0 && m_RegDestCount == 0))
    {
        return RETVAL_FAILURE;
    }
    const EU_MASK_CONTROL mask = MaskFromFlags();
    const auto words = [&](unsigned int i) {
        // The low word of each dword of register source i.
        const uint32_t reg = SourceReg(i);
        SAluOperand op;
        op.reg = context.GetPhysicalRegister(reg);
        op.sub = context.GetPhysicalSubRegister(reg) * 2;
        op.type = EU_REGISTER_TYPE_UW;
        return Region(op, 8, 4, 2);
    };
    SAluOperand a0;
    a0.file = EU_REGISTER_FILE_ARF;
    a0.reg = kAddressRegister;
    a0.type = EU_REGISTER_TYPE_UW;
    // The address of each channel's table entry.
    const SAluOperand table = Immediate(context.GetPhysicalRegister(SourceReg(1)) * 32, EU_REGISTER_TYPE_UW);
    RETVAL result = EmitAlu(context, EU_OPCODE_ADD, n, EU_COMPRESSION_CONTROL_NONE, mask, a0, words(0), &table);
    if (Failed(result))
    {
        return result;
    }
    // The entry's input address plus the channel's offset.
    CGen4EUInstructionEncoder_Align1* encoder = Start(context, EU_OPCODE_ADD, n, EU_COMPRESSION_CONTROL_NONE, mask);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SetDestination(encoder->Instruction(), EU_REGISTER_FILE_ARF, kAddressRegister, 0, EU_REGISTER_TYPE_UW);
    SetPerChannelIndirectSource(encoder->Instruction(), 0, EU_REGISTER_TYPE_UW);
    const SAluOperand offset = words(2);
    encoder->SetSrc(1, EU_REGISTER_FILE_GRF, offset.reg, offset.sub, EU_REGISTER_TYPE_UW);
    encoder->SetSrcRegion(1, 8, 4, 2);
    result = AppendLIRInstruction(context, *encoder);
    if (Failed(result))
    {
        return result;
    }
    // Each channel's dword of its input.
    encoder = Start(context, EU_OPCODE_MOV, n, EU_COMPRESSION_CONTROL_NONE, mask);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (m_DirectMRFSlotCount != 0)
    {
        SetDestination(encoder->Instruction(), EU_REGISTER_FILE_MRF, m_FirstMRF,
                       EUSubRegToBytes(context.GetPhysicalSubRegister(m_FirstMRF), EU_REGISTER_TYPE_UD),
                       EU_REGISTER_TYPE_UD);
    }
    else
    {
        const uint32_t dst = DestReg(0);
        SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(dst),
                       EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD), EU_REGISTER_TYPE_UD);
    }
    SetPerChannelIndirectSource(encoder->Instruction(), 0, EU_REGISTER_TYPE_UD);
    return AppendLIRInstruction(context, *encoder);
}

} // namespace GHAL3D
