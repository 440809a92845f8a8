// The instructions both system-routine generations emit alike: nop, control-register writes, moves,
// the thread's save-area offset and the message-header offset.
#include "GHAL3D/kernel/SystemRoutineInstructions.h"

namespace GHAL3D
{
namespace SystemRoutine
{

// Encodes short instruction sequences through a CBuilder, which appends them one at a time to the
// program stream of its context. The context must be attached to a stream first; without one the
// emitters return RETVAL_FAILURE and append nothing. A sequence of several instructions stops at
// the first failure, and those already appended stay in the stream. The thread's save-area offset
// lives in one GRF dword chosen by the capabilities: EmitThreadOffset computes it, EmitOffsetAdd
// moves it and EmitHeaderOffset puts it into a message header.
void AttachContext(CGen4CodeGeneratorContext* context, CKernelProgramStream* stream)
{
    if (context != nullptr)
    {
        context->SetProgramStream(stream);
        context->SetCurrentBlockEnds(nullptr);
        context->SetSchedulingParameter(0);
    }
}

RETVAL EmitNop(CBuilder& b)
{
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    b.Begin(EU_OPCODE_NOP, 1)
        .Dst(EU_REGISTER_FILE_ARF, kArfNull, 0, EU_REGISTER_TYPE_UD)
        .Imm(0, EU_REGISTER_TYPE_UD, 0);
    return b.Emit(false);
}

// Reads a dword of the control register, combines it with the immediate and writes it back, so OR
// sets bits and AND clears those that are 0 in value.
RETVAL EmitControlOp(CBuilder& b, uint32_t opcode, uint32_t dword, uint32_t value)
{
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    b.Begin(opcode, 1)
        .Dst(EU_REGISTER_FILE_ARF, kArfControl, dword, EU_REGISTER_TYPE_UD)
        .Scalar(0, EU_REGISTER_FILE_ARF, kArfControl, dword, EU_REGISTER_TYPE_UD)
        .Imm(1, EU_REGISTER_TYPE_UD, value);
    return b.Emit();
}

RETVAL EmitMove(CBuilder& b, uint32_t channels, uint32_t df, uint32_t dr, uint32_t sf, uint32_t sr,
                bool compressed)
{
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    b.Begin(EU_OPCODE_MOV, channels)
        .Dst(df, dr, 0, EU_REGISTER_TYPE_UD)
        .Src(0, sf, sr, 0, EU_REGISTER_TYPE_UD, 8, 8, 1);
    // Sixteen dword channels cover 64 bytes, which is two registers, so a move of that width needs
    // compression; eight channels fill just one.
    if (compressed)
    {
        b.Compressed();
    }
    return b.Emit();
}

RETVAL EmitReturnToFixedFunctionThread(CBuilder& b)
{
    // Sets bit 15, then clears bits 31 and 1: 0x80000002 becomes 0x80008002 and then 0x00008000.
    // The AND is not emitted if the OR fails.
    RETVAL result = EmitControlOp(b, EU_OPCODE_OR, 0, 0x8000u);
    if (Succeeded(result))
    {
        result = EmitControlOp(b, EU_OPCODE_AND, 0, 0x7FFFFFFDu);
    }
    return result;
}

RETVAL EmitThreadOffset(CBuilder& b, const S3DKernelHardwareCapabilities& caps, uint32_t factor)
{
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    // The low word of the offset dword holds the intermediate results, so no other register is
    // overwritten.
    const uint32_t reg = caps.SipOffsetRegister, word = caps.SipOffsetDword * 2;
    b.Begin(EU_OPCODE_MUL, 1)
        .Dst(EU_REGISTER_FILE_GRF, reg, word, EU_REGISTER_TYPE_UW)
        .Scalar(0, EU_REGISTER_FILE_ARF, kArfState, 1, EU_REGISTER_TYPE_UB)
        .Imm(1, EU_REGISTER_TYPE_UW, WordImmediate(caps.ThreadsPerEu));
    RETVAL result = b.Emit();
    if (Succeeded(result))
    {
        b.Begin(EU_OPCODE_ADD, 1)
            .Dst(EU_REGISTER_FILE_GRF, reg, word, EU_REGISTER_TYPE_UW)
            .Scalar(0, EU_REGISTER_FILE_ARF, kArfState, 0, EU_REGISTER_TYPE_UB)
            .Scalar(1, EU_REGISTER_FILE_GRF, reg, word, EU_REGISTER_TYPE_UW);
        result = b.Emit();
    }
    if (Succeeded(result))
    {
        // The product needs the full dword: with 4 threads per EU, state bytes 3 and 2 give 3 * 4
        // + 2 = 14, and 14 * 5280 = 73920 exceeds a word. The factor itself must fit in 16 bits,
        // because WordImmediate drops the rest.
        b.Begin(EU_OPCODE_MUL, 1)
            .Dst(EU_REGISTER_FILE_GRF, reg, caps.SipOffsetDword, EU_REGISTER_TYPE_UD)
            .Scalar(0, EU_REGISTER_FILE_GRF, reg, word, EU_REGISTER_TYPE_UW)
            .Imm(1, EU_REGISTER_TYPE_UW, WordImmediate(factor));
        result = b.Emit();
    }
    return result;
}

RETVAL EmitOffsetAdd(CBuilder& b, const S3DKernelHardwareCapabilities& caps, int32_t n)
{
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    b.Begin(EU_OPCODE_ADD, 1)
        .Dst(EU_REGISTER_FILE_GRF, caps.SipOffsetRegister, caps.SipOffsetDword, EU_REGISTER_TYPE_UD)
        .Scalar(0, EU_REGISTER_FILE_GRF, caps.SipOffsetRegister, caps.SipOffsetDword, EU_REGISTER_TYPE_UD)
        .Imm(1, EU_REGISTER_TYPE_D, uint32_t(n));
    return b.Emit();
}

RETVAL EmitHeaderOffset(CBuilder& b, const S3DKernelHardwareCapabilities& caps, uint32_t header,
                        uint32_t offset, bool asIs)
{
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    b.Begin(asIs ? EU_OPCODE_MOV : EU_OPCODE_ADD, 1)
        .Dst(EU_REGISTER_FILE_MRF, header, 2, EU_REGISTER_TYPE_UD)
        .Scalar(0, EU_REGISTER_FILE_GRF, caps.SipOffsetRegister, caps.SipOffsetDword, EU_REGISTER_TYPE_UD);
    if (!asIs)
    {
        b.Imm(1, EU_REGISTER_TYPE_UD, offset);
    }
    return b.Emit();
}

// An OWord is 16 bytes and a register 32, so 8 OWords take 4 registers: a write sends a header
// plus 4, hence 5, and a read returns 4. Unsupported counts give zeros, not an error, so callers
// must check.
SOWordMessage OWordMessage(uint32_t owords)
{
    switch (owords)
    {
    case 2:
        return {2, 1, 2};
    case 4:
        return {3, 2, 3};
    case 8:
        return {5, 4, 4};
    default:
        return {0, 0, 0};
    }
}

} // namespace SystemRoutine
} // namespace GHAL3D
