// CGen6_0ChannelSerialShaderDecomposer: the math of render core 8, one channel at a time and, within
// a channel, one dispatch half after the other. Every math function is one native MATH instruction,
// which takes no source modifiers: a modified source is first moved onto itself with them. Minimum,
// maximum, rounding and LRP are single native instructions that carry the modifiers themselves.
#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"

#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Lowers one math shader instruction into native steps, channel by channel and dispatch half by
// dispatch half. DecomposeMathInstruction routes by opcode, and the method it picks wraps the
// instruction and the output list in a CStepEmitter. One-result methods mostly hand a per-channel
// callback to the emitter's Frame, together with a flag telling whether the opcode is known; the
// two-result ones go through TwoResultFrame. The callbacks work on loaded copies in the source and
// destination groups, so a step may overwrite a source, and later steps rely on that. Failures
// gather in the emitter and come back as the return value.
constexpr uint32_t kLog2E = 0x3FB8AA3Bu;      // log2(e)
constexpr uint32_t kLn2 = 0x3F317218u;        // ln(2)
constexpr uint32_t kZero = 0x00000000u;       // 0.0
constexpr uint32_t kSmallAngle = 0x39800000u; // 2^-12
// Byte and bit handed to IsWorkaroundSet. When the bit is set, a power is built from logarithm,
// multiply and exponential instead of the native power instruction.
constexpr uint32_t kPowerWorkaroundByte = 23, kPowerWorkaroundBit = 6;
// When this bit is set, the two-result sine and cosine replaces the cosine of a tiny argument by
// 1.0 after computing it.
constexpr uint32_t kCosineWorkaroundByte = 23, kCosineWorkaroundBit = 4;

// Bit c of a write mask stands for channel c: a mask of 0x5 selects channels 0 and 2.
bool Selects(unsigned int mask, unsigned int c)
{
    return (mask & (1u << c)) != 0;
}

// A one-source step `to` <- `from`.
SStep Unary(uint32_t opcode, const SOperand& to, const SOperand& from)
{
    SStep step = Alu(opcode);
    step.dest[0] = to;
    step.source[0] = from;
    return step;
}

// The move of IR source `source` in group `source`.c onto itself with its negate and absolute (an
// integer move with `integer`); none for an unmodified source, and none under the integer-source
// workaround with `guarded`.
void ModifierMove(CStepEmitter& e, CGen4ChannelSerialShaderDecomposer& d,
                  const CShaderInstruction& instruction, unsigned int source, unsigned int c, unsigned int p,
                  bool guarded, bool integer = false)
{
    // The move overwrites the loaded source in place, so later steps of the same pass see the
    // modified value. It must therefore run once per source, channel and pass: with a negate, 3
    // becomes -3, and a second run would turn it back into 3.
    if (!e.Negate(source) && !e.Absolute(source))
    {
        return;
    }
    if (guarded && d.IsIntegerSourceWorkaroundRequired(instruction, source))
    {
        return;
    }
    // The type of the move decides what a negate does. For the bits of integer 5, the integer move
    // gives 0xFFFFFFFB, which is -5, while a float move would flip the top bit alone and give
    // 0x80000005. Integer division therefore asks for the integer form.
    e.Emit(Unary(integer ? GEN4_CSIL_MOV_D : GEN4_CSIL_MOV_F, Src(source, c),
                 e.AsStands(Src(source, c), source)),
           p);
}

// A step predicated like the IR instruction, with destination `d`'s saturate and the flag bit when
// asked.
SStep Marked(const CStepEmitter& e, SStep step, bool predicated, bool saturated, bool flagBit,
             unsigned int d = 0)
{
    if (predicated)
    {
        // LikeIR hands back a step that replaces the one passed in, so the saturate and the flag
        // bit are set afterwards, on the step that is returned.
        step = e.LikeIR(step);
    }
    // `d` names the IR destination whose saturate is looked up, while the native step has its
    // result in slot 0 whichever destination that is. The remainder, for example, passes d = 1 and
    // is still marked in slot 0.
    step.saturate[0] = saturated && e.Saturate(d);
    step.flagBit = flagBit && e.FlagBit();
    return step;
}

// The frame of the two-result operations: the channels either mask selects; per channel the sources
// and, when predicated, the destinations that select it; then `emit(c)`; then per channel the stores
// of destination 0 and 1 that select it.
template <class Emit>
RETVAL TwoResultFrame(CStepEmitter& e, unsigned int sources, Emit emit)
{
    // The masks may differ. With 0x1 and 0x3, `either` is 0x3: channel 1 is loaded and computed
    // once, and the last loop stores it to destination 1 alone.
    const unsigned int masks[2] = {e.Mask(0), e.Mask(1)};
    const unsigned int either = masks[0] | masks[1];
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (!Selects(either, c))
        {
            continue;
        }
        for (unsigned int s = 0; s < sources; ++s)
        {
            e.LoadSource(s, c);
        }
        // A predicated step leaves the lanes whose predicate is off untouched. Loading the old
        // destination first means the store at the end writes their old value back instead of
        // leftovers. Without a predicate the loop ends at once.
        for (unsigned int d = 0; d < 2 && e.Predicated(); ++d)
        {
            if (Selects(masks[d], c))
            {
                e.LoadDestination(d, c);
            }
        }
    }
    // Computing starts after the sources of all channels are loaded, and storing starts after all
    // channels are computed. A destination that shares a register with a source thus cannot change
    // what a later channel reads. A failure in one channel stops the ones after it.
    for (unsigned int c = 0; c < 4 && e.Ok(); ++c)
    {
        if (Selects(either, c))
        {
            emit(c);
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        for (unsigned int d = 0; d < 2; ++d)
        {
            if (Selects(masks[d], c))
            {
                e.Store(d, c);
            }
        }
    }
    return e.Result();
}

} // namespace

// Creates math as an ordinary ALU instruction for this platform. The status is the return value
// and the instruction itself comes back through `out`.
RETVAL CGen6_0ChannelSerialShaderDecomposer::CreateMathInstruction(GEN4_CSIL_OPCODE opcode,
                                                                   unsigned int executionSize,
                                                                   unsigned int size, bool predicated,
                                                                   CGen4CSALUInstruction*& out)
{
    return CGen4CSALUInstruction::Create(GetPlatform(), opcode, executionSize, size, predicated, out);
}

// Chooses the lowering by the shape of the operation: one source and one result, two sources, or
// two results. SCS and SINCOS part ways because SCS puts cosine, sine and two constants into the
// channels of one destination, while SINCOS fills two destinations. An opcode not listed fails
// before anything is added to the list.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeMathInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ACOS:
    case SHADER_OPCODE_ASIN:
        return DecomposeInverseSinCosInstruction(instruction, list);
    case SHADER_OPCODE_ATAN:
        return DecomposeInverseTanInstruction(instruction, list);
    case SHADER_OPCODE_COS:
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP:
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN:
    case SHADER_OPCODE_RCP:
    case SHADER_OPCODE_RSQ:
    case SHADER_OPCODE_SIN:
    case SHADER_OPCODE_SQRT:
        return DecomposeMathUnarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_POW:
        return DecomposeMathBinarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_SCS:
        return DecomposeMathFSINCOSInstruction(instruction, list);
    case SHADER_OPCODE_SINCOS:
        return DecomposeMathUnaryTwoLValueInstruction(instruction, list);
    case SHADER_OPCODE_TAN:
        return DecomposeMathUnaryFTANInstruction(instruction, list);
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        return DecomposeMathBinaryTwoLValueInstruction(instruction, list);
    default:
        return RETVAL_FAILURE;
    }
}

// Maps the opcode to one native function and adds a multiply where the base is e instead of 2. EXP
// shares the exponential with EXP2 and LN shares the logarithm with LOG2, so `opcode` is tested
// again inside the callback. An unknown opcode leaves `math` at 0, which tells Frame that the
// instruction is not supported.
RETVAL
CGen6_0ChannelSerialShaderDecomposer::DecomposeMathUnarySIMDInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int opcode = e.Opcode();
    uint32_t math = 0;
    switch (opcode)
    {
    case SHADER_OPCODE_COS:
        math = GEN4_CSIL_FCOS;
        break;
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP:
        math = GEN4_CSIL_FEXP;
        break;
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN:
        math = GEN4_CSIL_FLOG;
        break;
    case SHADER_OPCODE_RCP:
        math = GEN4_CSIL_FINV;
        break;
    case SHADER_OPCODE_RSQ:
        math = GEN4_CSIL_FRSQ;
        break;
    case SHADER_OPCODE_SIN:
        math = GEN4_CSIL_FSIN;
        break;
    case SHADER_OPCODE_SQRT:
        math = GEN4_CSIL_FSQRT;
        break;
    default:
        break;
    }
    return e.Frame(
        1, math != 0,
        [&](unsigned int c)
        {
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                if (e.Predicated())
                {
                    e.LoadPredicate(c);
                }
                // Scaling before the modifiers are applied is correct because the factor is
                // positive, so negate and absolute commute with it. For |x| with x = -2, the
                // product is about -2.885 and the move turns it into 2.885, the same as 2 times
                // 1.4427.
                if (opcode == SHADER_OPCODE_EXP)
                {
                    // e^x = 2^(x log2 e).
                    e.Emit(Binary(GEN4_CSIL_MUL_F, Src(0, c), Src(0, c), Imm(kLog2E)), p);
                }
                ModifierMove(e, *this, instruction, 0, c, p, true);
                // LN must not clamp here, since the logarithm is still an intermediate value. For
                // x = 4 the base 2 logarithm is 2; clamped to 1 it would end as 0.693, whereas 2
                // times 0.693 is 1.386, which the final clamp turns into 1.
                e.Emit(Marked(e, Unary(math, Dst(0, c), Src(0, c)), true, opcode != SHADER_OPCODE_LN, true),
                       p);
                // The flag bit stays on the logarithm and is not repeated on this product. The
                // multiply is predicated like the logarithm; otherwise it would also scale the old
                // destination value in lanes the predicate turns off.
                if (opcode == SHADER_OPCODE_LN)
                {
                    // ln x = log2(x) ln 2, saturated on the product only.
                    e.Emit(Marked(e, Binary(GEN4_CSIL_MUL_F, Dst(0, c), Dst(0, c), Imm(kLn2)), true, true,
                                  false),
                           p);
                }
            }
        });
}

// Writes cosine, sine, 0.0 and 1.0 to channels x, y, z and w, each if the mask selects it. It has
// a loop of its own instead of Frame because one loaded source channel serves the whole result and
// each channel needs a different step.
RETVAL
CGen6_0ChannelSerialShaderDecomposer::DecomposeMathFSINCOSInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const unsigned int mask = e.Mask(0);
    // Every result comes from channel x of the source.
    e.LoadSource(0, 0);
    if (e.Ok() && e.Opcode() != SHADER_OPCODE_SCS)
    {
        e.Refuse();
    }
    // The ascending channel order matters. Channel 1 applies the modifiers to the shared source in
    // place, so both halves of channel 0 have to be done by then.
    for (unsigned int c = 0; c < 4 && e.Ok(); ++c)
    {
        if (!Selects(mask, c))
        {
            continue;
        }
        if (e.Predicated())
        {
            e.LoadDestination(0, c);
            e.LoadPredicate(c);
        }
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            switch (c)
            {
            // Cosine is an even function, so a negate or absolute on the source can be ignored
            // here: cos(-2) equals cos(2). Sine is odd and needs the modifiers.
            case 0:
                e.Emit(Marked(e, Unary(GEN4_CSIL_FCOS, Dst(0, 0), Src(0, 0)), true, true, true), p);
                break;
            case 1:
                // The move follows the cosine, which so reads the unmodified value.
                ModifierMove(e, *this, instruction, 0, 0, p, false);
                e.Emit(Marked(e, Unary(GEN4_CSIL_FSIN, Dst(0, 1), Src(0, 0)), true, true, true), p);
                break;
            default:
                // Both constants already lie between 0 and 1, so the saturate is left off. The
                // move is still predicated, which keeps the old value in lanes that are turned
                // off.
                e.Emit(Marked(e, MoveImmediate(Dst(0, c), c == 2 ? kZero : kOne), true, false, false), p);
                break;
            }
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Selects(mask, c))
        {
            e.Store(0, c);
        }
    }
    return e.Result();
}

// Emits either the native power or its three-step expansion, as the workaround bit decides. Source
// 0 has its modifiers applied up front in both cases; those of source 1 are handled inside each
// branch.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeMathBinarySIMDInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const bool expand = IsWorkaroundSet(kPowerWorkaroundByte, kPowerWorkaroundBit);
    const bool toPredicate = instruction.GetDestinationRegister(0).GetFile() == SHADER_FILE_PREDICATE;
    return e.Frame(
        2, e.Opcode() == SHADER_OPCODE_POW,
        [&](unsigned int c)
        {
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                ModifierMove(e, *this, instruction, 0, c, p, true);
                if (e.Predicated())
                {
                    e.LoadPredicate(c);
                }
                // Example with x = 8 and y = 2: the logarithm puts 3 into the scratch register,
                // the product is 6, and the exponential gives 64.
                if (expand)
                {
                    // x^y = 2^(y log2 x), saturated on the exponential only.
                    e.Emit(Marked(e, Unary(GEN4_CSIL_FLOG, Scratch(), Src(0, c)), true, false, true), p);
                    // The product may overwrite the base, because its logarithm is already in the
                    // scratch register. A multiply accepts source modifiers, so y carries its own
                    // here and needs no separate move.
                    e.Emit(
                        Marked(e,
                               Binary(GEN4_CSIL_MUL_F, Src(0, c), Scratch(), e.WithModifiers(Src(1, c), 1)),
                               true, false, true),
                        p);
                    e.Emit(Marked(e, Unary(GEN4_CSIL_FEXP, Dst(0, c), Src(0, c)), true, true, true), p);
                }
                else
                {
                    // The native power takes no modifiers, so the exponent gets the same move as
                    // the base. Doing this ahead of the branch would apply a negate twice in the
                    // expansion, whose multiply carries it as well.
                    ModifierMove(e, *this, instruction, 1, c, p, true);
                    e.Emit(
                        Marked(e, Binary(GEN4_CSIL_FPOW, Dst(0, c), Src(0, c), Src(1, c)), true, true, true),
                        p);
                }
            }
        },
        !toPredicate);
}

// Destination 0 receives the quotient and destination 1 the remainder, from two separate
// instructions. Both are emitted for a channel that either mask selects, and TwoResultFrame then
// stores what each mask asks for. With 17 in source 0 and 5 in source 1, the results are 3 and 2.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeMathBinaryTwoLValueInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const bool isSigned = e.Opcode() == SHADER_OPCODE_IDIV;
    const bool known = isSigned || e.Opcode() == SHADER_OPCODE_UDIV;
    return TwoResultFrame(e, 2,
                          [&](unsigned int c)
                          {
                              for (unsigned int p = 0; p < e.Passes() && e.Ok(); ++p)
                              {
                                  if (e.Predicated())
                                  {
                                      e.LoadPredicate(c);
                                  }
                                  // TwoResultFrame takes no flag for an unknown opcode, unlike
                                  // Frame, so the test sits in the callback. The return leaves
                                  // just this channel; the Ok test in the frame's loop ends the
                                  // rest.
                                  if (!known)
                                  {
                                      e.Refuse();
                                      return;
                                  }
                                  // Both moves come before the quotient because the remainder
                                  // reads the same two registers. Repeating them between the two
                                  // instructions would undo a negate.
                                  ModifierMove(e, *this, instruction, 0, c, p, true, true);
                                  ModifierMove(e, *this, instruction, 1, c, p, true, true);
                                  // The divisor (IR source 1) first.
                                  e.Emit(Marked(e,
                                                Binary(isSigned ? GEN4_CSIL_QUOT_D : GEN4_CSIL_QUOT_UD,
                                                       Dst(0, c), Src(1, c), Src(0, c)),
                                                true, true, false, 0),
                                         p);
                                  e.Emit(Marked(e,
                                                Binary(isSigned ? GEN4_CSIL_REM_D : GEN4_CSIL_REM_UD,
                                                       Dst(1, c), Src(1, c), Src(0, c)),
                                                true, true, false, 1),
                                         p);
                              }
                          });
}

// Destination 0 receives the sine and destination 1 the cosine of the same source channel. Each is
// emitted if its own mask selects the channel, so a channel may need one of the two or both.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeMathUnaryTwoLValueInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const bool fixUp = IsWorkaroundSet(kCosineWorkaroundByte, kCosineWorkaroundBit);
    return TwoResultFrame(
        e, 1,
        [&](unsigned int c)
        {
            for (unsigned int p = 0; p < e.Passes() && e.Ok(); ++p)
            {
                if (e.Predicated())
                {
                    e.LoadPredicate(c);
                }
                if (e.Opcode() != SHADER_OPCODE_SINCOS)
                {
                    e.Refuse();
                    return;
                }
                if (Selects(e.Mask(0), c))
                {
                    // The modifiers are applied for the sine alone. A cosine that follows reads
                    // the modified value, and one without a sine reads the plain value; the result
                    // is the same since cosine is even.
                    ModifierMove(e, *this, instruction, 0, c, p, false);
                    e.Emit(Marked(e, Unary(GEN4_CSIL_FSIN, Dst(0, c), Src(0, c)), true, true, false, 0), p);
                }
                if (!Selects(e.Mask(1), c))
                {
                    continue;
                }
                if (fixUp)
                {
                    // The scratch register receives the magnitude, since the later test is a plain
                    // less-than. Without the absolute, an argument of -5 would count as below
                    // 2^-12 and its cosine would be replaced by 1.0.
                    e.Emit(Unary(GEN4_CSIL_MOV_F, Scratch(), Modified(Src(0, c), false, true)), p);
                }
                e.Emit(Marked(e, Unary(GEN4_CSIL_FCOS, Dst(1, c), Src(0, c)), true, true, false, 1), p);
                if (fixUp && e.Ok())
                {
                    // The cosine of an argument below 2^-12 in magnitude is exactly 1.0.
                    e.Absorb(AppendSmallArgumentIf(e.OperandRegisters(Scratch(), p), p, list));
                    // Runs under the IF, so it reaches the lanes with a small argument, and it is
                    // predicated as well, so lanes the instruction leaves alone keep their old
                    // value. A saturate would not change 1.0.
                    e.Emit(Marked(e, MoveImmediate(Dst(1, c), kOne), true, false, false), p);
                    if (e.Ok())
                    {
                        // Closes the IF that AppendSmallArgumentIf opened for this half, before
                        // the next pass opens its own.
                        e.Absorb(CreateEndifInstruction(list));
                    }
                }
            }
        });
}

// The instruction has one source, so source groups 1 and 2 are free to hold the sine and the
// cosine. The intermediate steps run unpredicated on these temporaries; the last multiply alone
// carries predicate, saturate and flag bit. For x = 1 the values are 0.8415, 0.5403, its
// reciprocal 1.8508, and the product 1.5574.
RETVAL
CGen6_0ChannelSerialShaderDecomposer::DecomposeMathUnaryFTANInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    return e.Frame(
        1, e.Opcode() == SHADER_OPCODE_TAN,
        [&](unsigned int c)
        {
            if (e.Predicated())
            {
                e.LoadPredicate(c);
            }
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                // tan x = sin x (1 / cos x); a cosine of 0 gets no special case.
                ModifierMove(e, *this, instruction, 0, c, p, false);
                e.Emit(Unary(GEN4_CSIL_FSIN, Src(1, c), Src(0, c)), p);
                // Sine and cosine both need the source, so it must stay intact up to this step.
                // The reciprocal after it may replace the cosine in place, as nothing else reads
                // that.
                e.Emit(Unary(GEN4_CSIL_FCOS, Src(2, c), Src(0, c)), p);
                e.Emit(Unary(GEN4_CSIL_FINV, Src(2, c), Src(2, c)), p);
                e.Emit(Marked(e, Binary(GEN4_CSIL_MUL_F, Dst(0, c), Src(1, c), Src(2, c)), true, true, true),
                       p);
            }
        });
}

// Passes the three sources in IR order, each with its own modifiers. No opcode is tested, as the
// constant true shows: whatever is sent here becomes an interpolation, so the caller has to choose
// correctly.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeFLERPInstruction(const CShaderInstruction& instruction,
                                                                       CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    return e.Frame(3, true,
                   [&](unsigned int c)
                   {
                       if (e.Predicated())
                       {
                           e.LoadPredicate(c);
                       }
                       for (unsigned int p = 0; p < e.Passes(); ++p)
                       {
                           SStep lerp = Alu(GEN4_CSIL_LRP_F);
                           lerp.dest[0] = Dst(0, c);
                           for (unsigned int k = 0; k < 3; ++k)
                           {
                               lerp.source[k] = e.AsStands(Src(k, c), k);
                           }
                           e.Emit(Marked(e, lerp, true, true, true), p);
                       }
                   });
}

// The opcode selects the rounding mode: to nearest even, up, or toward zero. A value of 2.5 gives
// 2, 3 and 2, and -1.5 gives -2, -1 and -1. An opcode outside these three leaves `round` at 0 and
// Frame is told so.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeFRNDInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    uint32_t round = 0;
    switch (e.Opcode())
    {
    case SHADER_OPCODE_ROUND_NE:
        round = GEN4_CSIL_FRNDE;
        break;
    case SHADER_OPCODE_ROUND_PI:
        round = GEN4_CSIL_FRNDU;
        break;
    case SHADER_OPCODE_ROUND_Z:
        round = GEN4_CSIL_FRNDZ;
        break;
    default:
        break;
    }
    return e.Frame(
        1, round != 0,
        [&](unsigned int c)
        {
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                if (e.Predicated())
                {
                    e.LoadPredicate(c);
                }
                e.Emit(Marked(e, Unary(round, Dst(0, c), e.AsStands(Src(0, c), 0)), true, true, true), p);
            }
        });
}

// The opcode fixes the type of the comparison as well as its direction. For the bits 0xFFFFFFFF
// against 1, the signed maximum is 1 because the first is -1, while the unsigned maximum is
// 0xFFFFFFFF.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeMinMaxInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    uint32_t select = 0;
    switch (e.Opcode())
    {
    case SHADER_OPCODE_MAX:
        select = GEN4_CSIL_MAX_F;
        break;
    case SHADER_OPCODE_MIN:
        select = GEN4_CSIL_MIN_F;
        break;
    case SHADER_OPCODE_IMAX:
        select = GEN4_CSIL_MAX_D;
        break;
    case SHADER_OPCODE_IMIN:
        select = GEN4_CSIL_MIN_D;
        break;
    case SHADER_OPCODE_UMAX:
        select = GEN4_CSIL_MAX_UD;
        break;
    case SHADER_OPCODE_UMIN:
        select = GEN4_CSIL_MIN_UD;
        break;
    default:
        break;
    }
    return e.Frame(
        2, select != 0,
        [&](unsigned int c)
        {
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                if (e.Predicated())
                {
                    e.LoadPredicate(c);
                }
                // Unpredicated: a predicated selection is made whole in source group 2 and merged by a move.
                const SOperand to = e.Predicated() ? Src(2, c) : Dst(0, c);
                // Saturate and flag bit belong to the selection, which is where the value is made.
                // The step is marked as not predicated even for a predicated instruction.
                e.Emit(Marked(e, Binary(select, to, e.AsStands(Src(0, c), 0), e.AsStands(Src(1, c), 1)),
                              false, true, true),
                       p);
                if (e.Predicated())
                {
                    // Copies the finished, already clamped value, so neither saturate nor flag bit
                    // is repeated. The predicate acts here and leaves the turned-off lanes of the
                    // destination as they were loaded.
                    e.Emit(Marked(e, Unary(GEN4_CSIL_MOV_F, Dst(0, c), Src(2, c)), true, false, false), p);
                }
            }
        });
}

// Opens an IF taken by the lanes whose value in `regs` is below 2^-12. The caller passes a
// magnitude, since the comparison uses no absolute, and must append the matching ENDIF.
RETVAL CGen6_0ChannelSerialShaderDecomposer::AppendSmallArgumentIf(const uint32_t* regs, unsigned int half,
                                                                   CGen4LIRInstructionList* list)
{
    // The label has to be pushed first, because GetJIPLabel supplies the jump target for the
    // second immediate below.
    RETVAL result = PushOneJIPLabel();
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = m_Flow.NewFlow(GEN4_COMMONIL_IF_F_CMP_IMM, flow);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6FlowControlBuilder::SetRegisterSource(*flow, 0, regs, 0xE4, false, false);
    flow->SetComparison(SHADER_COMPARISON_LT);
    // Selects the lanes the IF applies to. At execution size 16, half 0 gives 0 and half 1 gives
    // 2; above 16 both halves give 0.
    flow->m_QuarterControl = half == 0 ? 0 : (GetExecutionSize() <= 16 ? 2 : 0);
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, kSmallAngle);
    if (Succeeded(result))
    {
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, GetJIPLabel());
    }
    // On success the instruction goes to Append along with the list. If an immediate could not be
    // set it never reaches the list, so it is released here and the failure is returned.
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
}

} // namespace GHAL3D
