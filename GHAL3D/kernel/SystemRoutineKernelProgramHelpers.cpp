// CGen4SystemInstructionKernelProgram instruction helpers: the control-register writes, offsets,
// moves, tests and jumps, loops, scratch messages and mask-stack arithmetic from which the mask-stack
// and debug routines are assembled. Fixed registers: O = g0.4, Ow = g0.8, g4-g7 temporaries, m0 the
// message header, f0 the test flags, a0 the indirect addresses and loop counter.
#include "GHAL3D/kernel/SystemRoutineInstructions.h"
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace SystemRoutine;

namespace
{
// Appends the instructions of the generation 4 mask-stack and debug routines, one small step per
// method. Callers chain the methods, and the results pass between them in fixed registers rather
// than in C++ variables: a test leaves its answer in the flags for the following jump, Do and
// While count in a0, and the mask-stack methods keep per-channel counters in g4 and g7 and a stack
// of depths in g5:g6. The underflow methods depend on their order, since
// ResetHardwareMaskFromUnderflow computes the g7 that ResetHardwareMaskStackFromUnderflow then
// consumes.
constexpr uint32_t GRF = EU_REGISTER_FILE_GRF, ARF = EU_REGISTER_FILE_ARF, MRF = EU_REGISTER_FILE_MRF;
constexpr uint32_t UD = EU_REGISTER_TYPE_UD, D = EU_REGISTER_TYPE_D, UW = EU_REGISTER_TYPE_UW,
                   W = EU_REGISTER_TYPE_W, UB = EU_REGISTER_TYPE_UB;
// The exception reasons are read from g0.6 as a dword. IsException and IsExceptionEqual test them,
// and DisableExceptions clears the handled ones.
constexpr uint32_t kReasonRegister = 0, kReasonDword = 6;

// The mask0 word of a mask name.
uint32_t MaskWord(GEN4_SIP_MASK_NAME k)
{
    // IncrementSoftwareMaskStackRegister computes the same word numbers from the stack index, so
    // the two must agree.
    switch (k)
    {
    case GEN4_SIP_MASK_IF:
        return 1;
    case GEN4_SIP_MASK_LOOP0:
        return 2;
    case GEN4_SIP_MASK_LOOP1:
        return 3;
    default:
        return 0;
    }
}

// One word move of the software depth stack: mov (channels) g(dr).ds:uw, g(sr).ss:uw.
struct SWordMove
{
    uint32_t channels, dr, ds, sr, ss;
};

RETVAL MoveWords(CBuilder& b, const SWordMove (&moves)[5])
{
    // The moves run in table order, and that order matters because their source and destination
    // ranges overlap.
    for (const SWordMove& m : moves)
    {
        b.Begin(EU_OPCODE_MOV, m.channels).Dst(GRF, m.dr, m.ds, UW);
        // A single word is read as a scalar; otherwise eight consecutive words are read starting
        // at ss, which may run into the next register.
        if (m.channels == 1)
        {
            b.Scalar(0, GRF, m.sr, m.ss, UW);
        }
        else
        {
            b.Src(0, GRF, m.sr, m.ss, UW, 8, 8, 1);
        }
        SR_CHECK(b.Emit());
    }
    return RETVAL_SUCCESS;
}
} // namespace

// Declares the builder and leaves the method when the context has no instruction stream. It is
// meant for methods that build instructions directly; the plain wrappers around an Emit helper do
// without it. The declaration must stay visible to the code after it, so the macro cannot be
// wrapped in a block of its own.
#define SR_BEGIN(b)                                                                                          \
    CBuilder b(m_pContext);                                                                                  \
    if (!b.HasStream())                                                                                      \
    {                                                                                                        \
        return RETVAL_FAILURE;                                                                               \
    }

RETVAL CGen4SystemInstructionKernelProgram::Nop()
{
    CBuilder b(m_pContext);
    return EmitNop(b);
}

RETVAL CGen4SystemInstructionKernelProgram::DisableAccumulator()
{
    CBuilder b(m_pContext);
    return EmitControlOp(b, EU_OPCODE_OR, 0, 0x2u);
}

RETVAL CGen4SystemInstructionKernelProgram::EnableSingleProgramFlow()
{
    CBuilder b(m_pContext);
    return EmitControlOp(b, EU_OPCODE_OR, 0, 0x4u);
}

RETVAL CGen4SystemInstructionKernelProgram::DisableSingleProgramFlow()
{
    CBuilder b(m_pContext);
    // The exact inverse of EnableSingleProgramFlow: bit 2 is cleared and the other bits keep their
    // values.
    return EmitControlOp(b, EU_OPCODE_AND, 0, ~0x4u);
}

RETVAL CGen4SystemInstructionKernelProgram::DisableExceptions()
{
    SR_BEGIN(b);
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    // Just the five reasons named here are removed from g0.6; other reason bits survive the AND.
    const uint32_t reasons =
        c.OverflowMask | c.UnderflowMask | c.IfStackMask | c.LoopStackMask | c.FunctionBoundaryMask;
    b.Begin(EU_OPCODE_AND, 1)
        .Dst(GRF, kReasonRegister, kReasonDword, UD)
        .Scalar(0, GRF, kReasonRegister, kReasonDword, UD)
        .Imm(1, UD, ~reasons);
    SR_CHECK(b.Emit());
    // Clears bits 24-31 and keeps the lower 24.
    return EmitControlOp(b, EU_OPCODE_AND, 1, 0x00FFFFFFu);
}

RETVAL CGen4SystemInstructionKernelProgram::ReturnToFixedFunctionThread()
{
    CBuilder b(m_pContext);
    return EmitReturnToFixedFunctionThread(b);
}

RETVAL CGen4SystemInstructionKernelProgram::CalculateEuThreadIDOffset(unsigned int size)
{
    CBuilder b(m_pContext);
    // O counts in bytes in this class, so the size is passed on undivided, unlike in the
    // generation 6 class.
    return EmitThreadOffset(b, *m_pCapabilities, size);
}

RETVAL CGen4SystemInstructionKernelProgram::IncrementByteOffset(int n)
{
    CBuilder b(m_pContext);
    return EmitOffsetAdd(b, *m_pCapabilities, n);
}

RETVAL CGen4SystemInstructionKernelProgram::CopyOneRegister(EU_REGISTER_FILE df, unsigned int dr,
                                                            EU_REGISTER_FILE sf, unsigned int sr)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 8, df, dr, sf, sr, false);
}

RETVAL CGen4SystemInstructionKernelProgram::CopyTwoRegisters(EU_REGISTER_FILE df, unsigned int dr,
                                                             EU_REGISTER_FILE sf, unsigned int sr)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 16, df, dr, sf, sr, true);
}

RETVAL CGen4SystemInstructionKernelProgram::CopyOneRegisterToNull(EU_REGISTER_FILE f, unsigned int r,
                                                                  bool indirect)
{
    SR_BEGIN(b);
    // The value is thrown away; what counts is the read, which has to wait for a pending message
    // result in that register. With indirect set, the register is found through the address
    // register and r is ignored.
    b.Begin(EU_OPCODE_MOV, 8).Dst(ARF, kArfNull, 0, UD);
    if (indirect)
    {
        b.SrcIndirect(0, f, 0, UD);
    }
    else
    {
        b.Src(0, f, r, 0, UD, 8, 8, 1);
    }
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::CopyArchRegisterToMrf(unsigned int m, uint32_t type,
                                                                  unsigned int n)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 8, MRF, m, ARF, ArchitectureRegister(type, n), false);
}

RETVAL CGen4SystemInstructionKernelProgram::CopyGrfToArchRegister(unsigned int g, uint32_t type,
                                                                  unsigned int n)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 8, ARF, ArchitectureRegister(type, n), GRF, g, false);
}

RETVAL CGen4SystemInstructionKernelProgram::IsException(unsigned int mask, bool control)
{
    SR_BEGIN(b);
    b.Begin(EU_OPCODE_AND, 1).Dst(ARF, kArfNull, 0, UD);
    if (control)
    {
        b.Scalar(0, ARF, kArfControl, 1, UD);
    }
    else
    {
        b.Scalar(0, GRF, kReasonRegister, kReasonDword, UD);
    }
    // The flag is set when none of the masked bits are present. With reasons 0x30 and mask 0x10
    // the AND gives 0x10, so the flag stays clear; a jump without invert therefore skips the
    // handler when the exception is absent.
    b.Imm(1, UD, mask).Condition(EU_CONDITIONAL_MODIFIER_Z);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::IsExceptionEqual(unsigned int value, unsigned int mask)
{
    SR_BEGIN(b);
    // The masked reasons pass through g7, so whatever g7 held is lost.
    b.Begin(EU_OPCODE_AND, 1)
        .Dst(GRF, 7, 0, UD)
        .Scalar(0, GRF, kReasonRegister, kReasonDword, UD)
        .Imm(1, UD, mask);
    SR_CHECK(b.Emit());
    // Comparing for inequality keeps the sense of IsException: a set flag means no match.
    b.Begin(EU_OPCODE_CMP, 1)
        .Dst(ARF, kArfNull, 0, UD)
        .Scalar(0, GRF, 7, 0, UD)
        .Imm(1, UD, value)
        .Condition(EU_CONDITIONAL_MODIFIER_NZ);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::PredicatedJump(unsigned int n, bool invert)
{
    SR_BEGIN(b);
    b.BeginAlign16(EU_OPCODE_JMPI, 1).Predicate(2, invert);
    // The operand fields are set one by one because this instruction uses Align16 mode, with a
    // write mask and channel selects instead of Align1 regions. The selects 0, 1, 2, 3 leave the
    // channels in their normal order.
    SEUInstruction& i = b.Instruction();
    i.Set(EUField::DstRegFile, ARF);
    i.Set(EUField::DstType, D);
    i.Set(EUField::DstRegNum, kArfIp);
    i.Set(EUField::DstWriteMask, 0xF);
    i.Set(EUField::DstHorzStride, 0);
    i.Set(EUField::Src0RegFile, ARF);
    i.Set(EUField::Src0Type, D);
    i.Set(EUField::SrcField(0, EUField::Src::RegNum), kArfIp);
    i.Set(EUField::SrcField(0, EUField::Src::ChanX), 0);
    i.Set(EUField::SrcField(0, EUField::Src::ChanY), 1);
    i.Set(EUField::SrcField(0, EUField::Src::ChanZ), 2);
    i.Set(EUField::SrcField(0, EUField::Src::ChanW), 3);
    i.Set(EUField::SrcField(0, EUField::Src::VertStride), 0);
    // n counts instructions, and the capability converts it to the hardware's jump unit. With a
    // unit of 2, n = 3 is encoded as 6.
    b.Imm(1, D, n * m_pCapabilities->JumpCountUnit);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::PredicatedIpIncrement()
{
    SR_BEGIN(b);
    // The inverted predicate suits the tests above, whose flag is clear when the exception is
    // present: then the instruction pointer held in the control register moves forward by 16
    // bytes.
    b.Begin(EU_OPCODE_ADD, 1)
        .Dst(ARF, kArfControl, 2, D)
        .Scalar(0, ARF, kArfControl, 2, D)
        .Imm(1, UD, 16)
        .Predicate(4, true);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::Wait()
{
    SR_BEGIN(b);
    b.Begin(EU_OPCODE_WAIT, 1)
        .Dst(ARF, kArfNotification | 1u, 0, UD)
        .Scalar(0, ARF, kArfNotification | 1u, 0, UD);
    return b.Emit(false);
}

RETVAL CGen4SystemInstructionKernelProgram::InitializeLoopCounter(bool fromState, unsigned int count)
{
    SR_BEGIN(b);
    b.Begin(EU_OPCODE_MOV, 1).Dst(ARF, kArfAddress, 2, UW);
    // The counter is the word a0.2. In the fromState case count is not used, and the state byte is
    // divided by four instead, so a byte of 40 gives 10 passes.
    if (!fromState)
    {
        b.Imm(0, UW, WordImmediate(count));
        return b.Emit();
    }
    b.Scalar(0, ARF, kArfState, 6, UB);
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_SHR, 1)
        .Dst(ARF, kArfAddress, 2, UW)
        .Scalar(0, ARF, kArfAddress, 2, UW)
        .Imm(1, UW, WordImmediate(2));
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::Do(unsigned int base)
{
    SR_BEGIN(b);
    // A loop that starts at byte address base skips base / 128 passes of 128 bytes, or four
    // registers, each. The counter must be set before this call. With base = 256 it drops by 2,
    // and a0.0 and a0.1 become 256 and 288.
    if (base != 0)
    {
        b.Begin(EU_OPCODE_ADD, 1)
            .Dst(ARF, kArfAddress, 2, UW)
            .Scalar(0, ARF, kArfAddress, 2, UW)
            .Imm(1, W, WordImmediate(uint32_t(-int32_t(base / 128))));
        SR_CHECK(b.Emit());
    }
    b.Begin(EU_OPCODE_MOV, 1).Dst(ARF, kArfAddress, 0, UW).Imm(0, UW, WordImmediate(base));
    SR_CHECK(b.Emit());
    // The second address stays one register ahead of the first; IncrementIndexedRegisters moves
    // both by the same amount to keep that distance.
    b.Begin(EU_OPCODE_MOV, 1)
        .Dst(ARF, kArfAddress, 1, UW)
        .Imm(0, UW, WordImmediate(base + m_pCapabilities->GrfRegisterSize));
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_DO, 8)
        .Dst(ARF, kArfNull, 0, D)
        .Src(0, ARF, kArfNull, 0, D, 8, 8, 1)
        .Src(1, ARF, kArfNull, 0, D, 8, 8, 1)
        .Predicate(1);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::While(int n)
{
    SR_BEGIN(b);
    // The immediate is -1 in both of its 16-bit halves. The test comes at the end, so the body
    // runs at least once and the counter must be at least 1 on entry; 0 would wrap to 65535.
    b.Begin(EU_OPCODE_ADD, 1)
        .Dst(ARF, kArfAddress, 2, UW)
        .Scalar(0, ARF, kArfAddress, 2, UW)
        .Imm(1, W, 0xFFFFFFFFu);
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_CMP, 1)
        .Dst(ARF, kArfNull, 0, UW)
        .Scalar(0, ARF, kArfAddress, 2, UW)
        .Imm(1, UW, 0)
        .Condition(EU_CONDITIONAL_MODIFIER_NZ);
    SR_CHECK(b.Emit());
    // n is negative for a backward jump and counts instructions. The add and the compare emitted
    // just above belong to that distance.
    b.Begin(EU_OPCODE_WHILE, 1)
        .Dst(ARF, kArfIp, 0, D)
        .Scalar(0, ARF, kArfIp, 0, D)
        .Imm(1, D, uint32_t(n * int32_t(m_pCapabilities->JumpCountUnit)))
        .Predicate(1);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::IncrementIndexedRegisters(int n)
{
    SR_BEGIN(b);
    // Two channels cover a0.0 and a0.1 and leave the loop counter in a0.2 alone.
    b.Begin(EU_OPCODE_ADD, 2)
        .Dst(ARF, kArfAddress, 0, UW)
        .Src(0, ARF, kArfAddress, 0, UW, 2, 2, 1)
        .Imm(1, UW, WordImmediate(uint32_t(n)));
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::ScratchSpaceWrite(unsigned int owords, unsigned int header,
                                                              unsigned int offset, bool asIs)
{
    SR_BEGIN(b);
    SR_CHECK(EmitHeaderOffset(b, *m_pCapabilities, header, offset, asIs));
    const SOWordMessage m = OWordMessage(owords);
    const uint32_t descriptor = m_pContext->m_pMessageDescriptorLibrary->DataPortWrite(
        m.writeLength, 0, true, false, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE(0), m.control,
        GetSystemThreadBindingTableIndex());
    // The null source means the send copies nothing into the header, so the header register must
    // be complete beforehand. Its number is set separately, and the data follows it in the next
    // message registers.
    b.BeginSend(16).Dst(ARF, kArfNull, 0, UW).Src(0, ARF, kArfNull, 0, UW, 8, 8, 1);
    b.Encoder().SetMessageDstRegisterNumber(header);
    b.Encoder().SetSharedFunctionID(5);
    b.Imm(1, UD, descriptor);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::ScratchSpaceRead(unsigned int owords, unsigned int header,
                                                             EU_REGISTER_FILE df, unsigned int dr,
                                                             unsigned int offset, bool indirect)
{
    SR_BEGIN(b);
    SR_CHECK(EmitHeaderOffset(b, *m_pCapabilities, header, offset, indirect));
    const SOWordMessage m = OWordMessage(owords);
    const uint32_t descriptor = m_pContext->m_pMessageDescriptorLibrary->DataPortRead(
        1, m.readLength, true, EU_DATA_PORT_READ_MESSAGE_TYPE(0), m.control, false, DATA_PORT_TARGET_CACHE(1),
        GetSystemThreadBindingTableIndex());
    b.BeginSend(16).Dst(df, dr, 0, UW).Src(0, ARF, kArfNull, 0, UW, 8, 8, 1);
    b.Encoder().SetMessageDstRegisterNumber(header);
    b.Encoder().SetSharedFunctionID(4);
    b.Encoder().SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE(1));
    b.Imm(1, UD, descriptor);
    SR_CHECK(b.Emit());
    // The response first lands in dr and the registers after it, which therefore act as
    // temporaries. It is then moved to the indirect address, one 32-byte register per two OWords:
    // 8 OWords give four moves, at +0, +32, +64 and +96.
    if (indirect && owords != 0)
    {
        for (unsigned int k = 0; k < owords / 2; ++k)
        {
            b.Begin(EU_OPCODE_MOV, 8).DstIndirect(df, 32 * k, UD).Src(0, df, dr + k, 0, UD, 8, 8, 1);
            SR_CHECK(b.Emit());
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4SystemInstructionKernelProgram::IncrementSoftwareMaskStackRegister(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    // Adds the 16 hardware counters, one byte per channel, to the word counters in g4. Each stack
    // takes 16 bytes, hence the start at 16 * s.
    b.Begin(EU_OPCODE_ADD, 16)
        .Dst(GRF, 4, 0, UW)
        .Src(0, ARF, kArfMaskStack, 16 * s, UB, 8, 8, 1)
        .Src(1, GRF, 4, 0, UW, 8, 8, 1);
    SR_CHECK(b.Emit());
    // For s = 0 this visits mask word 1, for s = 1 words 2 and 3.
    for (uint32_t word = 1 + s; word <= 1 + 2 * s; ++word)
    {
        b.Begin(EU_OPCODE_MOV, 1).Dst(ARF, kArfFlag, 0, UW).Scalar(0, ARF, kArfMask, word, UW);
        SR_CHECK(b.Emit());
        // The inverted predicate adds one level in the channels whose mask bit is clear, so a
        // disabled channel is counted once for each mask that disables it.
        b.Begin(EU_OPCODE_ADD, 16)
            .Dst(GRF, 4, 0, UW)
            .Src(0, GRF, 4, 0, UW, 8, 8, 1)
            .Imm(1, UW, WordImmediate(1))
            .Predicate(1, true);
        SR_CHECK(b.Emit());
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4SystemInstructionKernelProgram::PushDepthOntoSoftwareDepthStack(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    // g5:g6 as one 32-word stack, shifted up one word; the depth goes on top.
    static const SWordMove moves[5] = {
        {8, 6, 8, 6, 7}, {8, 6, 1, 6, 0}, {1, 6, 0, 5, 15}, {8, 5, 8, 5, 7}, {8, 5, 1, 5, 0}};
    // The moves start at the far end so that no word is overwritten before it has been copied.
    // g6.8-15 take g6.7-14 first, then g6.1-8 take g6.0-7, and g5.15 crosses into g6.0 before g5
    // itself is shifted. The old g6.15 drops out, so a 33rd entry loses the oldest one.
    SR_CHECK(MoveWords(b, moves));
    b.Begin(EU_OPCODE_MOV, 1).Dst(GRF, 5, 0, UW).Scalar(0, ARF, kArfMaskStackDepth, s, UW);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::PopDepthOffSoftwareDepthStack(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    b.Begin(EU_OPCODE_CMP, 16)
        .Dst(ARF, kArfNull, 0, W)
        .Src(0, GRF, 7, 0, W, 16, 16, 1)
        .Scalar(1, GRF, 5, 0, W)
        .Condition(EU_CONDITIONAL_MODIFIER_L, 1);
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_SEL, 16)
        .Dst(GRF, 4, 0, UW)
        .Src(0, GRF, 7, 0, W, 16, 16, 1)
        .Scalar(1, GRF, 5, 0, W)
        .Predicate(1, false, 1);
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_ADD, 16)
        .Dst(GRF, 4, 0, UW)
        .Src(0, GRF, 7, 0, UW, 16, 16, 1)
        .Scalar(1, GRF, 5, 0, UW)
        .Negate(1)
        .Saturate();
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_MOV, 16).Dst(ARF, kArfMaskStack, 16 * s, UB).Src(0, GRF, 7, 0, UB, 32, 16, 2);
    SR_CHECK(b.Emit());
    // Must precede the shift below, which replaces the top entry in g5.0.
    b.Begin(EU_OPCODE_MOV, 1).Dst(ARF, kArfMaskStackDepth, s, UW).Scalar(0, GRF, 5, 0, UW);
    SR_CHECK(b.Emit());
    // g5:g6 shifted down one word.
    static const SWordMove moves[5] = {
        {8, 5, 0, 5, 1}, {8, 5, 7, 5, 8}, {1, 5, 15, 6, 0}, {8, 6, 0, 6, 1}, {8, 6, 7, 6, 8}};
    // Runs from the near end, the reverse of the push: g5.0-7 take g5.1-8, and g6.0 moves into
    // g5.15 before g6 is shifted. g6.15 keeps its old value.
    return MoveWords(b, moves);
}

RETVAL CGen4SystemInstructionKernelProgram::ResetHardwareMaskStackDepth(unsigned int value,
                                                                        GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    b.Begin(EU_OPCODE_MOV, 1).Dst(ARF, kArfMaskStackDepth, s, UW).Imm(0, UW, WordImmediate(value));
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::ResetHardwareMaskStackFromOverflow(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    // Zeroes the 16 counters of this stack. Their values have to be added to g4 first, or the
    // nesting they record is lost.
    b.Begin(EU_OPCODE_MOV, 16).Dst(ARF, kArfMaskStack, 16 * s, UB).Imm(0, UW, 0);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::ResetHardwareMask(GEN4_SIP_MASK_NAME k)
{
    SR_BEGIN(b);
    // Sets the flag in each channel whose g7 counter is zero; the next instruction copies those 16
    // bits into the mask word. A channel is thus enabled exactly when no level disables it. The
    // flag's former content is lost.
    b.Begin(EU_OPCODE_CMP, 16)
        .Dst(ARF, kArfNull, 0, W)
        .Src(0, GRF, 7, 0, W, 16, 16, 1)
        .Imm(1, UW, 0)
        .Condition(EU_CONDITIONAL_MODIFIER_Z);
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_MOV, 1).Dst(ARF, kArfMask, MaskWord(k), UW).Scalar(0, ARF, kArfFlag, 0, UW);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::ResetHardwareMaskFromUnderflow(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    // Computes g7 = g4 - depth for each channel. Saturation stops the unsigned result at zero, so
    // a channel below the depth does not wrap to a large count.
    b.Begin(EU_OPCODE_ADD, 16)
        .Dst(GRF, 7, 0, UW)
        .Scalar(0, ARF, kArfMaskStackDepth, s, W)
        .Negate(0)
        .Src(1, GRF, 4, 0, W, 16, 16, 1)
        .Saturate();
    SR_CHECK(b.Emit());
    const GEN4_SIP_MASK_NAME ifMasks[1] = {GEN4_SIP_MASK_IF};
    const GEN4_SIP_MASK_NAME loopMasks[2] = {GEN4_SIP_MASK_LOOP1, GEN4_SIP_MASK_LOOP0};
    const GEN4_SIP_MASK_NAME* masks = s == GEN4_SIP_STACK_IF ? ifMasks : loopMasks;
    const unsigned int count = s == GEN4_SIP_STACK_IF ? 1 : 2;
    // Each mask uses up one level of g7. For the loop stack, a counter of 1 clears LOOP1 and,
    // after the decrement, sets LOOP0; 0 sets both and 2 clears both. This mirrors the counting in
    // IncrementSoftwareMaskStackRegister, so the order LOOP1, LOOP0 must stay.
    for (unsigned int k = 0; k < count; ++k)
    {
        SR_CHECK(ResetHardwareMask(masks[k]));
        b.Begin(EU_OPCODE_ADD, 16)
            .Dst(GRF, 7, 0, UW)
            .Src(0, GRF, 7, 0, UW, 16, 16, 1)
            .Imm(1, W, 0xFFFFFFFFu)
            .Saturate();
        SR_CHECK(b.Emit());
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4SystemInstructionKernelProgram::ResetHardwareMaskStackFromUnderflow(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    const uint32_t g = WordImmediate(m_pCapabilities->MaskStackGranule);
    // Together with the select below this limits g7 to the granule. Both instructions name the
    // same flag through their last argument, so the two must be changed together.
    b.Begin(EU_OPCODE_CMP, 16)
        .Dst(ARF, kArfNull, 0, W)
        .Src(0, GRF, 7, 0, W, 16, 16, 1)
        .Imm(1, UW, g)
        .Condition(EU_CONDITIONAL_MODIFIER_L, 1);
    SR_CHECK(b.Emit());
    b.Begin(EU_OPCODE_SEL, 16)
        .Dst(GRF, 7, 0, UW)
        .Src(0, GRF, 7, 0, UW, 16, 16, 1)
        .Imm(1, UW, g)
        .Predicate(1, false, 1);
    SR_CHECK(b.Emit());
    // The source region takes every second byte, the low byte of each word counter. The limit
    // above keeps the values small enough for that when the granule fits in a byte.
    b.Begin(EU_OPCODE_MOV, 16).Dst(ARF, kArfMaskStack, 16 * s, UB).Src(0, GRF, 7, 0, UB, 32, 16, 2);
    SR_CHECK(b.Emit());
    // The old depth is negated, so the new one is the granule minus the old depth.
    b.Begin(EU_OPCODE_ADD, 1)
        .Dst(ARF, kArfMaskStackDepth, s, W)
        .Scalar(0, ARF, kArfMaskStackDepth, s, W)
        .Negate(0)
        .Imm(1, W, g);
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::ResetSoftwareMaskStackFromUnderflow(GEN4_SIP_STACK_NAME s)
{
    SR_BEGIN(b);
    // The granule went to the hardware stack, and 1 + s levels went into the masks: one for the IF
    // stack, two for the loop stack. With a granule of 8 that removes 9 or 10 levels from g4,
    // stopping at zero.
    const int32_t levels = int32_t(m_pCapabilities->MaskStackGranule + 1 + s);
    b.Begin(EU_OPCODE_ADD, 16)
        .Dst(GRF, 4, 0, UW)
        .Src(0, GRF, 4, 0, UW, 16, 16, 1)
        .Imm(1, W, WordImmediate(uint32_t(-levels)))
        .Saturate();
    return b.Emit();
}

RETVAL CGen4SystemInstructionKernelProgram::FlushRenderCache()
{
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    SR_CHECK(CalculateEuThreadIDOffset(kFlushAreaSize));
    SR_CHECK(InitializeLoopCounter(false, 64));
    // Moves O past the save areas of all threads, so the dummy writes leave saved registers alone.
    SR_CHECK(IncrementByteOffset(int(c.EuCount * c.ThreadsPerEu * cSIPScratchSizeInBytes[0])));
    // Base 0 leaves the counter at 64. The loop takes over a0.0-a0.2, so nothing needed later may
    // be kept there.
    SR_CHECK(Do(0));
    // The offset argument stays 0 because O itself advances by 128 on each pass; 64 passes cover
    // 8192 bytes.
    SR_CHECK(ScratchSpaceWrite(8, 0, 0, true));
    SR_CHECK(IncrementIndexedRegisters(128));
    SR_CHECK(IncrementByteOffset(128));
    // The -6 includes the add and compare that While emits before its jump. It has to be adjusted
    // whenever an instruction is added to or taken from the body.
    SR_CHECK(While(-6));
    // The last pass moved O beyond the final block, so this steps back to the start of that block.
    SR_CHECK(IncrementByteOffset(-128));
    // Reads 32 bytes of the last block into g4, which gives the caller a register to wait on. g4
    // must not hold live mask-stack counters at this point.
    return ScratchSpaceRead(2, 0, EU_REGISTER_FILE_GRF, 4, 0, false);
}

} // namespace GHAL3D
