// CGen4CommonDataMovementInstruction: the moves inside the EU without a message: register and flag
// copies, flag to register and back, the integer channel ramp and the replicates.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using KernelLibraryInstructions::SetDestination;
using KernelLibraryInstructions::SetImmediate;

namespace
{

// The widths that the register copy and the two flag conversions accept. They test this before
// starting an instruction, so any other width returns failure with nothing appended.
bool IsMoveExecutionSize(unsigned int n)
{
    return n == 4 || n == 8 || n == 16;
}

// A 16-wide dword move covers two GRFs of eight dwords each, so it has to be compressed. At 8 or 4
// channels one GRF is enough.
EU_COMPRESSION_CONTROL CompressedAt16(unsigned int n)
{
    return n == 16 ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
}


} // namespace

// Takes the mask control from the instruction's flags, where Start wants it spelled out. The
// result is the context's one encoder, so each instruction must be appended before the next Begin.
// It is null when the context has no encoder, and callers turn that into a failure.
CGen4EUInstructionEncoder_Align1* CGen4CommonDataMovementInstruction::Begin(CGen4CodeGeneratorContext& context,
                                                                            uint32_t opcode,
                                                                            unsigned int executionSize,
                                                                            EU_COMPRESSION_CONTROL compression) const
{
    return Start(context, opcode, executionSize, compression, MaskFromFlags());
}

// Emits one MOV for one register, or for a pair when compressed. Both operands are typed UD, so
// the bits pass through without conversion. The destination setter is given a byte offset, while
// SetSrc is given the subregister in dwords with the replicated component index added.
RETVAL CGen4CommonDataMovementInstruction::EmitCopy(CGen4CodeGeneratorContext& context, uint32_t dst, uint32_t src,
                                                    unsigned int n, EU_COMPRESSION_CONTROL compression) const
{
    CGen4EUInstructionEncoder_Align1* encoder = Begin(context, EU_OPCODE_MOV, n, compression);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(dst),
                   EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD), EU_REGISTER_TYPE_UD);
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(src),
                    context.GetPhysicalSubRegister(src) + m_pReplicatedComponent[0], EU_REGISTER_TYPE_UD);
    SetLIRSourceRegion(*encoder, 0, n);
    // Region 0;1,0 never advances, so every channel reads the single dword at the chosen
    // component.
    if (m_pReplicateScalar[0] != 0)
    {
        encoder->SetSrcRegion(0, 0, 1, 0);
    }
    // Region 0;4,1 reads four dwords and starts over: channels 0 to 3 and channels 4 to 7 see the
    // same four. It is set last, so it wins if both replicate marks are present.
    if (m_pReplicateVector[0] != 0)
    {
        encoder->SetSrcRegion(0, 0, 4, 1);
    }
    return AppendLIRInstruction(context, *encoder);
}

// Splits the copy into EmitCopy calls, choosing their width, order and half control so that each
// destination register gets its own channels and an overlapping source survives.
RETVAL CGen4CommonDataMovementInstruction::Convert_COPYREG(CGen4CodeGeneratorContext& context) const
{
    const unsigned int n = m_ExecutionSize;
    if (!IsMoveExecutionSize(n) || m_RegSourceCount == 0 || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t dst = DestReg(0);
    const uint32_t src = SourceReg(0);
    if (dst == src)
    {
        return RETVAL_SUCCESS;
    }
    // Every destination register, and nothing beyond: register pairs at SIMD16, one register at a
    // time otherwise; a replicated source reads its one register for each of them.
    const unsigned int count = m_pDestSize[RegDest(0)];
    const unsigned int sourceCount = m_pSourceSize[RegSource(0)];
    // A source with fewer registers than the destination is handled like a replicated one, so
    // SourceReg is not asked for a register past the end of the source. With one source and two
    // destination registers, both moves read src.
    const bool replicated = m_pReplicateScalar[0] != 0 || m_pReplicateVector[0] != 0 || sourceCount < count;
    // A run that overlaps its source from above is moved from its last register down, one register
    // at a time, so no register is read after it was written.
    const bool downward = !replicated && dst > src && dst < src + count;
    const unsigned int step = n == 16 && !downward ? 2 : 1;
    const auto sourceAt = [&](unsigned int r) { return replicated ? src : SourceReg(0, r); };
    RETVAL result = RETVAL_SUCCESS;
    if (downward)
    {
        // The decrement sits in the condition, so the body sees count - 1 down to 0, and a count
        // of 0 runs nothing without wrapping the unsigned index.
        for (unsigned int r = count; r-- > 0 && Succeeded(result);)
        {
            // At SIMD16 the pairs are broken into 8-wide moves. Odd registers hold channels 8 to
            // 15 and need the second-half control to be masked by those channels. For count 4 the
            // order is 3 (second half), 2, 1 (second half), 0.
            const unsigned int width = n == 16 ? 8 : n;
            const EU_COMPRESSION_CONTROL half =
                n == 16 && (r % 2) == 1 ? EU_COMPRESSION_CONTROL_SECHALF : EU_COMPRESSION_CONTROL_NONE;
            result = EmitCopy(context, DestReg(0, r), sourceAt(r), width, half);
        }
        return result;
    }
    for (unsigned int r = 0; r < count && Succeeded(result); r += step)
    {
        // An odd count leaves one register over. With count 3 at SIMD16, registers 0 and 1 go as
        // one compressed move and register 2 as a single 8-wide move, so nothing past the
        // destination is written.
        const bool pair = step == 2 && r + 1 < count;
        result = EmitCopy(context, DestReg(0, r), sourceAt(r), pair ? 16 : (n == 16 ? 8 : n),
                          pair ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE);
    }
    return result;
}

// Copies one 16-bit flag subregister in a single one-channel move. It fills in the instruction
// word itself instead of calling Begin, because the width is fixed at 1 and the mask does not come
// from the flags.
RETVAL CGen4CommonDataMovementInstruction::Convert_COPYFLAG(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr || m_SourceSlotCount == 0 || m_DestSlotCount == 0)
    {
        return RETVAL_FAILURE;
    }
    encoder->Init();
    SEUInstruction& word = encoder->Instruction();
    word.Set(EUField::Opcode, EU_OPCODE_MOV);
    word.Set(EUField::ExecSize, EUExecSizeCode(1));
    // A one-channel move would otherwise run only if channel 0 were enabled, and the flag holds
    // bits for the other channels too.
    encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    // The slot number serves as the word subregister of the flag register. The destination needs
    // it in bytes, so slot 1 becomes byte 2, while the source takes it as it is.
    SetDestination(word, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag, EUSubRegToBytes(m_pDestSlots[0], EU_REGISTER_TYPE_UW),
                   EU_REGISTER_TYPE_UW);
    encoder->SetSrc(0, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag, m_pSourceSlots[0], EU_REGISTER_TYPE_UW);
    encoder->SetSrcRegion(0, 0, 1, 0);
    return AppendLIRInstruction(context, *encoder);
}

// Turns each flag bit into a dword of 0 or 1, using two MOVs for each flag. A second flag goes to
// the second destination register under the second-half control.
RETVAL CGen4CommonDataMovementInstruction::Convert_FLAGTOREG(CGen4CodeGeneratorContext& context) const
{
    const unsigned int n = m_ExecutionSize;
    if (!IsMoveExecutionSize(n))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    // Without a flag source the count is 0, so nothing is emitted and the result is success. The
    // loop also stops at the number of destination operands.
    const unsigned int flags = m_FlagSourceCount == 0 ? 0 : m_pSourceSize[0];
    for (unsigned int k = 0; k < flags && k < m_RegDestCount && Succeeded(result); ++k)
    {
        const uint32_t flag = m_pSourceSlots[m_pSourceFirstSlot[0] + k];
        const uint32_t dst = DestReg(k);
        const EU_COMPRESSION_CONTROL compression =
            k == 0 ? CompressedAt16(n) : EU_COMPRESSION_CONTROL_SECHALF;
        // The order matters: the first pass writes 0 without a predicate, the second writes 1 only
        // where the flag bit is set. With flag bits 0101, channels 0 and 2 end as 1 and channels 1
        // and 3 as 0. Reversed, the zeros would wipe out the ones.
        for (uint32_t value = 0; value < 2 && Succeeded(result); ++value)
        {
            CGen4EUInstructionEncoder_Align1* encoder = Begin(context, EU_OPCODE_MOV, n, compression);
            if (encoder == nullptr)
            {
                return RETVAL_FAILURE;
            }
            SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(dst),
                           EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD),
                           EU_REGISTER_TYPE_UD);
            SetImmediate(encoder->Instruction(), 0, EU_REGISTER_TYPE_UD, value);
            if (value == 1)
            {
                encoder->Instruction().Set(EUField::PredicateControl, EU_PREDICATE_CONTROL_ALIGN1_NORMAL);
                encoder->SetFlagRegisterNumber(flag);
            }
            result = AppendLIRInstruction(context, *encoder);
        }
    }
    return result;
}

// Compares each dword with 0 for "not equal", so any non-zero value sets the channel's flag bit.
// The 0 and 1 written by Convert_FLAGTOREG therefore turn back into the same bits.
RETVAL CGen4CommonDataMovementInstruction::Convert_REGTOFLAG(CGen4CodeGeneratorContext& context) const
{
    const unsigned int n = m_ExecutionSize;
    if (!IsMoveExecutionSize(n))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int flags = m_FlagDestCount == 0 ? 0 : m_pDestSize[0];
    for (unsigned int k = 0; k < flags && k < m_RegSourceCount && Succeeded(result); ++k)
    {
        const uint32_t flag = m_pDestSlots[m_pDestFirstSlot[0] + k];
        const uint32_t src = SourceReg(k);
        CGen4EUInstructionEncoder_Align1* encoder =
            Begin(context, EU_OPCODE_CMP, n, k == 0 ? CompressedAt16(n) : EU_COMPRESSION_CONTROL_SECHALF);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        SEUInstruction& word = encoder->Instruction();
        word.Set(EUField::ConditionalModifier, EU_CONDITIONAL_MODIFIER_NZ);
        encoder->SetFlagRegisterNumber(flag);
        // Register 0 of the architecture file is the null register: only the flag result of the
        // compare is kept.
        SetDestination(word, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_UD);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(src), context.GetPhysicalSubRegister(src),
                        EU_REGISTER_TYPE_UD);
        SetLIRSourceRegion(*encoder, 0, n);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, 0);
        result = AppendLIRInstruction(context, *encoder);
    }
    return result;
}

// Writes each channel's own index: 0 to 7 in the first register and, for a destination of two, 8
// to 15 in the second. Other sizes are refused before anything is emitted.
RETVAL CGen4CommonDataMovementInstruction::Convert_IRAMP_I(CGen4CodeGeneratorContext& context) const
{
    if (m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int size = m_pDestSize[RegDest(0)];
    if (size != 1 && size != 2)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t dst = DestReg(0);
    const uint32_t reg = context.GetPhysicalRegister(dst);
    const uint32_t sub = EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int r = 0; r < size && Succeeded(result); ++r)
    {
        const EU_COMPRESSION_CONTROL compression = r == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF;
        // The dword indices 0 to 7 (element i of the packed vector in bits 4i to 4i + 3).
        CGen4EUInstructionEncoder_Align1* encoder = Begin(context, EU_OPCODE_MOV, 8, compression);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, reg + r, sub, EU_REGISTER_TYPE_UD);
        SetImmediate(encoder->Instruction(), 0, EU_REGISTER_TYPE_V, 0x76543210u);
        result = AppendLIRInstruction(context, *encoder);
        if (Failed(result))
        {
            return result;
        }
        // Elements of a packed vector immediate are signed 4-bit values, so 8 to 15 do not fit in
        // one. The second register gets the same 0 to 7 and then has 8 added in place: element 3
        // becomes 11. The ADD uses the MOV's half control, so both act on the same channels.
        if (r == 1)
        {
            CGen4EUInstructionEncoder_Align1* encoder = Begin(context, EU_OPCODE_ADD, 8, compression);
            if (encoder == nullptr)
            {
                return RETVAL_FAILURE;
            }
            SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, reg + 1, sub, EU_REGISTER_TYPE_UD);
            encoder->SetSrc(0, EU_REGISTER_FILE_GRF, reg + 1, context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD);
            encoder->SetSrcRegion(0, 8, 8, 1);
            SetImmediate(encoder->Instruction(), 1, EU_REGISTER_TYPE_UD, 8);
            result = AppendLIRInstruction(context, *encoder);
        }
    }
    return result;
}

// Repeats four consecutive dwords across eight channels. A message register takes precedence over
// a register destination, and having neither is a failure. The encoder has been started by then,
// but nothing is appended on that path.
RETVAL CGen4CommonDataMovementInstruction::Convert_REPLICATEVECTOR(CGen4CodeGeneratorContext& context) const
{
    if (m_ExecutionSize != 8 || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    CGen4EUInstructionEncoder_Align1* encoder = Begin(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t src = SourceReg(0);
    if (m_DirectMRFSlotCount != 0)
    {
        SetDestination(encoder->Instruction(), EU_REGISTER_FILE_MRF, m_FirstMRF, 0, EU_REGISTER_TYPE_UD);
    }
    else if (m_RegDestCount != 0)
    {
        const uint32_t dst = DestReg(0);
        SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(dst),
                       EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD), EU_REGISTER_TYPE_UD);
    }
    else
    {
        return RETVAL_FAILURE;
    }
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(src),
                    context.GetPhysicalSubRegister(src) + m_pReplicatedComponent[0], EU_REGISTER_TYPE_UD);
    encoder->SetSrcRegion(0, 0, 4, 1);
    return AppendLIRInstruction(context, *encoder);
}

// Spreads one dword over 8 or 16 channels. The destinations are worked out first as a list of one
// or two moves, because two message registers need not be neighbours, and one loop then emits
// them.
RETVAL CGen4CommonDataMovementInstruction::Convert_REPLICATECOMPONENT(CGen4CodeGeneratorContext& context) const
{
    const unsigned int n = m_ExecutionSize;
    if ((n != 8 && n != 16) || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    // Destination and shape of one MOV; sub is in bytes, as SetDestination expects.
    struct Move
    {
        uint32_t file;
        uint32_t reg;
        uint32_t sub;
        unsigned int width;
        EU_COMPRESSION_CONTROL compression;
    };
    Move moves[2];
    unsigned int count = 1;
    if (m_DirectMRFSlotCount == 0)
    {
        if (m_RegDestCount == 0)
        {
            return RETVAL_FAILURE;
        }
        const uint32_t dst = DestReg(0);
        moves[0] = {EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(dst),
                    EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD), n, CompressedAt16(n)};
    }
    else if (n == 8)
    {
        moves[0] = {EU_REGISTER_FILE_MRF, m_FirstMRF, 0, 8, EU_COMPRESSION_CONTROL_NONE};
    }
    else if (m_SecondMRF == m_FirstMRF + 1)
    {
        moves[0] = {EU_REGISTER_FILE_MRF, m_FirstMRF, 0, 16, EU_COMPRESSION_CONTROL_COMPRESSED};
    }
    else
    {
        moves[0] = {EU_REGISTER_FILE_MRF, m_FirstMRF, 0, 8, EU_COMPRESSION_CONTROL_NONE};
        moves[1] = {EU_REGISTER_FILE_MRF, m_SecondMRF, 0, 8, EU_COMPRESSION_CONTROL_SECHALF};
        count = 2;
    }
    const uint32_t src = SourceReg(0);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int m = 0; m < count && Succeeded(result); ++m)
    {
        CGen4EUInstructionEncoder_Align1* encoder = Begin(context, EU_OPCODE_MOV, moves[m].width, moves[m].compression);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        SetDestination(encoder->Instruction(), moves[m].file, moves[m].reg, moves[m].sub, EU_REGISTER_TYPE_UD);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(src),
                        context.GetPhysicalSubRegister(src) + m_pReplicatedComponent[0], EU_REGISTER_TYPE_UD);
        // The scalar region stays on one dword, so both moves of a split pair read the same source
        // position and need no offset between them.
        encoder->SetSrcRegion(0, 0, 1, 0);
        result = AppendLIRInstruction(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D
